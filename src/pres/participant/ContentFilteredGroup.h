/* Readers associated with content-filtered topics, the participant's
 * "contentFilteredGroup" table, and the changes of a topic's expression or
 * parameters that reach those readers.
 *
 * On association, and whenever the expression or parameters change, the
 * participant builds the topic's flat content filter property (a buffer of
 * the contentFilterPropertyPool) and hands it, with the topic's policy, to
 * the reader's service, which installs it in the reader and announces it.
 * An expression change recompiles the filter and rolls everything back
 * when any step fails.
 *
 * Association, disassociation, the push to readers and the expression
 * change lock the "contentFilteredGroup" table; the expression change also
 * holds the topic record's read-write area while compiling and notifying.
 * The reader lookup takes no table lock. Result codes (may be null) are set
 * to PRES_RETURN_ERROR on entry.
 */
#ifndef pres_participant_ContentFilteredGroup_h
#define pres_participant_ContentFilteredGroup_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/common/ContentFilterProperty.h"
#include "pres/common/ReturnCode.h"
#include "pres/participant/ContentFilterPolicy.h"
#include "pres/participant/ContentFilteredTopic.h"
#include "vrak/table/WeakReference.h"

ORX_EXTERN_C_BEGIN

struct PRESParticipant;
struct VRAKCursor;
struct VRAKWorker;

/* A reader's service as the association sees it. notify installs policy
 * and property (both the caller's; copy what is kept) in reader; 1 ok. */
struct PRESContentFilteredReaderService {
    void *service;
    int32_t (*notifyOfContentFilterPolicyChange)(void *service, void *reader, int32_t changed,
                                                 const struct PRESContentFilteredTopicPolicy *policy,
                                                 const struct PRESContentFilterProperty *property,
                                                 struct VRAKWorker *worker);
};

/* The head of a local reader of the service: the reader records its
 * service. */
struct PRESContentFilteredReader {
    const struct PRESContentFilteredReaderService *service;
};

/* The group table's key: all associations of one topic are adjacent, and
 * {name, topic, null} sorts before them. */
struct PRESContentFilteredGroupKey {
    struct VRAKWeakReference topicName;
    struct VRAKWeakReference topic;
    struct PRESContentFilteredReader *reader;
};

/* Builds the flat property of a content-filtered topic record in a pool
 * buffer; on failure the buffer is returned and propertyOut's buffer is
 * null. Give the buffer back with PRESContentFilteredTopic_returnFilterProperty. */
ORXDllExport int32_t PRESContentFilteredTopic_createFilterProperty(
    struct PRESParticipant *participant, struct PRESContentFilterProperty *propertyOut,
    const struct VRAKWeakReference *topicKey, const struct PRESContentFilteredTopicRO *topicReadOnlyArea,
    const struct PRESContentFilteredTopicRW *topicReadWriteArea, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void
PRESContentFilteredTopic_returnFilterProperty(struct PRESParticipant *participant,
                                              struct PRESContentFilterProperty *property) ORX_NOEXCEPT;

/* The result code is never set to PRES_RETURN_OK: the boolean tells
 * success. When the service refuses the policy the association stays
 * recorded and the result is 0. */
ORXDllExport int32_t PRESContentFilteredTopic_associateReader(struct PRESContentFilteredTopic *handle,
                                                              struct PRESContentFilteredReader *reader,
                                                              PRESReturnCode_t *resultCode,
                                                              struct VRAKWorker *worker) ORX_NOEXCEPT;
/* 1 also for a reader never associated. */
ORXDllExport int32_t PRESContentFilteredTopic_disassociateReader(struct PRESParticipant *participant,
                                                                 struct PRESContentFilteredReader *reader,
                                                                 PRESReturnCode_t *resultCode,
                                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The first reader of the content-filtered topic of that name; else the
 * first reader of a content-filtered topic whose related topic has that
 * name, with *isRelatedTopicOut 1. */
ORXDllExport struct PRESContentFilteredReader *
PRESContentFilteredTopic_lookupDataReader(struct PRESParticipant *participant, const char *name,
                                          int32_t *isRelatedTopicOut, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* expression null keeps the current one. The new expression (heap string)
 * and parameter block (aligned heap block) are handed over in every case.
 * Any failure restores the previous expression, parameters and compiled
 * filter; a compile error gives PRES_RETURN_BAD_PARAMETER. */
ORXDllExport int32_t PRESContentFilteredTopic_updateFilterExpression(struct PRESContentFilteredTopic *handle,
                                                                     PRESReturnCode_t *resultCode, char *expression,
                                                                     void *parameterBlock, int32_t parameterCount,
                                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESContentFilteredTopic_updateFilterParameters(struct PRESContentFilteredTopic *handle,
                                                                     PRESReturnCode_t *resultCode, void *parameterBlock,
                                                                     int32_t parameterCount,
                                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Pushes a topic's current policy to all its readers; groupCursor is the
 * started group cursor (table locked). A reader's refusal is a warning and
 * the walk goes on. */
ORXDllExport int32_t PRESContentFilteredTopic_updateContentFilteredGroup(
    struct PRESContentFilteredTopic *handle, struct VRAKCursor *groupCursor,
    const struct PRESContentFilteredGroupKey *groupSearchKey, const struct VRAKWeakReference *topicKey,
    const struct PRESContentFilteredTopicRO *topicReadOnlyArea, struct PRESContentFilteredTopicRW *topicReadWriteArea,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

ORXDllExport int PRESParticipant_compareContentFilteredGroupKey(const void *a, const void *b) ORX_NOEXCEPT;
/* The read-only area (the reader's service): "<description>: <pointer>". */
ORXDllExport void PRESParticipant_printContentFilteredGroupRO(const void *area, const char *description,
                                                              int32_t indent) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_participant_ContentFilteredGroup_h */
