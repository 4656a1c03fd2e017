/* Content-filtered topics of a participant, the "contentFilteredTopic"
 * table: a named topic description binding a related topic, a filter class
 * (ContentFilterType.h), an expression and its parameters. Creation
 * compiles the expression once; the record keeps the compiled filter in
 * its policy (ContentFilterPolicy.h) until destruction finalizes it.
 *
 * While it exists a content-filtered topic holds one reference on its name
 * string, one on its filter class and one local-endpoint count on its
 * related topic; destruction gives all three back. The record's memory
 * (expression, parameter block, handle, user object) is released by the
 * table's clean-up hook when the removed record is purged.
 *
 * Result-code out-parameters may be null; they are set to PRES_RETURN_ERROR
 * on entry. Creation and destruction lock the table; lookups, accessors and
 * iteration use the worker's cursor without the table lock. The calling
 * thread's worker is the last argument.
 */
#ifndef pres_participant_ContentFilteredTopic_h
#define pres_participant_ContentFilteredTopic_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/common/ReturnCode.h"
#include "pres/participant/ContentFilterPolicy.h"
#include "pres/participant/ContentFilterType.h"
#include "vrak/table/WeakReference.h"

ORX_EXTERN_C_BEGIN

struct PRESParticipant;
struct PRESTopic;
struct VRAKCursor;
struct VRAKWorker;

/* The handle callers hold; it lives in the record's read-write area. */
struct PRESContentFilteredTopic {
    void *userObject; /* the API layer's extra area, or null */
    struct PRESTopic *relatedTopic;
    struct PRESParticipant *participant;
    struct VRAKWeakReference self;
};

struct PRESContentFilteredTopicProperty {
    PRESContentFilterCompileFunction compile;
    PRESContentFilterEvaluateFunction evaluate;
    PRESContentFilterEvaluateFunction evaluateOnSerialized;
    PRESContentFilterGetFilterInfoFunction getFilterInfo;
    PRESContentFilterFinalizeFunction finalize;
    void *filterObject;
    int32_t builtin; /* non-zero: the participant's destroy-all leaves it alone */
    struct PRESContentFilteredTopicPolicy filterPolicy;
};

/* The table's read-only area, ordered by relatedTopic, then filterObject,
 * as unsigned addresses. */
struct PRESContentFilteredTopicRO {
    void *filterObject;
    struct VRAKWeakReference filterClass;
    struct PRESTopic *relatedTopic;
};

/* The table's read-write area; the user-object area follows it. */
struct PRESContentFilteredTopicRW {
    struct PRESContentFilteredTopic *topic; /* &handle below */
    char *filterExpression;                 /* heap string, owned */
    void *parameterBlock;                   /* aligned heap block starting with the parameter pointers, owned */
    int32_t parameterCount;
    struct PRESContentFilteredTopicProperty property;
    int32_t numLocalEndpoint; /* readers associated with the topic */
    struct PRESContentFilteredTopic handle;
};

ORXDllExport struct PRESContentFilteredTopicProperty *
PRESParticipant_getDefaultContentFilteredTopicProperty(struct PRESContentFilteredTopicProperty *property) ORX_NOEXCEPT;

/* Creates the topic and compiles its expression. The expression is copied;
 * the parameter block is handed over in every case (kept on success, freed
 * on failure). filterClassName null: "ORXSQLFILTER"; property null: the
 * default. PRES_RETURN_ALREADY_EXISTS for a taken name; a compile error
 * gives PRES_RETURN_BAD_PARAMETER (the class's number is logged). A failed
 * creation leaves no record, no name or class reference and no endpoint
 * count behind. */
ORXDllExport struct PRESContentFilteredTopic *PRESParticipant_createContentFilteredTopic(
    struct PRESParticipant *participant, PRESReturnCode_t *resultCode, const char *name, struct PRESTopic *relatedTopic,
    const char *expression, void *parameterBlock, int32_t parameterCount, const char *filterClassName,
    const struct PRESContentFilteredTopicProperty *property, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* PRES_RETURN_ENTITY_NOT_EMPTY while readers are associated. */
ORXDllExport int32_t PRESParticipant_destroyContentFilteredTopic(struct PRESParticipant *participant,
                                                                 PRESReturnCode_t *resultCode,
                                                                 struct PRESContentFilteredTopic *handle,
                                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Destroys the record the cursor (table locked) stands on, its read-write
 * area open. */
ORXDllExport int32_t PRESParticipant_destroyOneContentFilteredTopicWithCursor(
    struct PRESParticipant *participant, PRESReturnCode_t *resultCode, struct VRAKCursor *cursor,
    struct PRESContentFilteredTopicRW *readWriteArea, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport struct PRESContentFilteredTopic *
PRESParticipant_lookupContentFilteredTopic(struct PRESParticipant *participant, const char *name,
                                           struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Accessors: the strings and the array belong to the record (or the string
 * table) and stay valid while the record exists. */
ORXDllExport const char *PRESContentFilteredTopic_getFilterExpression(struct PRESContentFilteredTopic *handle,
                                                                      struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport const char **PRESContentFilteredTopic_getFilterParameters(struct PRESContentFilteredTopic *handle,
                                                                       int32_t *countOut, PRESReturnCode_t *resultCode,
                                                                       struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport const char *PRESContentFilteredTopic_getTopicName(struct PRESContentFilteredTopic *handle,
                                                               struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport const char *PRESContentFilteredTopic_getFilterName(struct PRESContentFilteredTopic *handle,
                                                                struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport const char *PRESContentFilteredTopic_getTypeName(struct PRESContentFilteredTopic *handle,
                                                              struct VRAKWorker *worker) ORX_NOEXCEPT;

ORXDllExport int32_t PRESParticipant_getCFTCount(struct PRESParticipant *participant,
                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport struct VRAKCursor *PRESParticipant_getCFTIterator(struct PRESParticipant *participant,
                                                               PRESReturnCode_t *resultCode,
                                                               struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport struct PRESContentFilteredTopic *PRESParticipant_getNextCFT(struct PRESParticipant *participant,
                                                                         PRESReturnCode_t *resultCode,
                                                                         struct VRAKCursor *iterator) ORX_NOEXCEPT;
/* Finishes any iterator cursor of the participant's tables. */
ORXDllExport void PRESParticipant_returnCFTIterator(struct PRESParticipant *participant,
                                                    struct VRAKCursor *iterator) ORX_NOEXCEPT;

/* Table callbacks. */
ORXDllExport int PRESParticipant_compareContentFilteredTopicRO(const void *a, const void *b) ORX_NOEXCEPT;
ORXDllExport void PRESParticipant_printContentFilteredTopicRO(const void *area, const char *description,
                                                              int32_t indent) ORX_NOEXCEPT;
ORXDllExport void PRESParticipant_printContentFilteredTopicRW(const void *area, const char *description,
                                                              int32_t indent) ORX_NOEXCEPT;
ORXDllExport void PRESParticipant_cleanupContentFilteredTopicRecord(void *participant, const void *key,
                                                                    const void *readOnlyArea, void *readWriteArea,
                                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_participant_ContentFilteredTopic_h */
