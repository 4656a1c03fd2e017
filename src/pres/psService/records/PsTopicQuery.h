/* Topic queries: what a reader asks the matched writers of its topic for,
 * and the parts of a query's text that both sides read.
 *
 * A PRESTopicQuerySelection is the query itself: the content filter's
 * class name and expression (owned heap strings, either may be null), the
 * filter parameters (an owned PRESSequenceString: NUL-terminated strings
 * one after another) and the kind (history snapshot or continuous).
 *
 *     PRESTopicQuerySelection_initialize(&s);
 *     PRESTopicQuerySelection_copy(&s, &received);   // 0: s keeps no copy
 *     ...
 *     PRESTopicQuerySelection_finalize(&s);
 *
 * The selections of remote queries come from peers: the expression and the
 * parameters are only ever handed to a content filter that evaluates them
 * in memory (PRESParticipant_createContentFilteredTopicPolicy); a history
 * kept in a database never receives them as text of a statement.
 */
#ifndef pres_psService_PsTopicQuery_h
#define pres_psService_PsTopicQuery_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "pres/common/ReturnCode.h"
#include "pres/common/StringSequence.h"

ORX_EXTERN_C_BEGIN

struct VRAKWorker;

#define PRES_TOPIC_QUERY_SELECTION_KIND_HISTORY_SNAPSHOT 0
#define PRES_TOPIC_QUERY_SELECTION_KIND_CONTINUOUS 1

struct PRESTopicQuerySelection {
    char *filterClassName;                      /* owned; null: none */
    char *filterExpression;                     /* owned; null: none */
    struct PRESSequenceString filterParameters; /* owned buffer */
    int32_t kind;                               /* PRES_TOPIC_QUERY_SELECTION_KIND_* */
};

/* Both strings null, the parameters empty, the kind a history snapshot. */
ORXDllExport void PRESTopicQuerySelection_initialize(struct PRESTopicQuerySelection *selection) ORX_NOEXCEPT;

/* Makes destination an owned copy of source (null strings stay null). 0
 * (logged) when the heap refuses or source's parameters are not well
 * formed; destination is then left initialized and empty, never half
 * copied. */
ORXDllExport int32_t PRESTopicQuerySelection_copy(struct PRESTopicQuerySelection *destination,
                                                  const struct PRESTopicQuerySelection *source) ORX_NOEXCEPT;

/* Frees the strings and the parameter buffer; the selection is left
 * initialized. Accepts a zero-filled record. */
ORXDllExport void PRESTopicQuerySelection_finalize(struct PRESTopicQuerySelection *selection) ORX_NOEXCEPT;

/* The rest of expression when it begins with the alive-instance condition
 * ("@instance_state = alive", letter case and blanks free), followed by
 * nothing (the empty remainder) or by "and" (the text after it); null when
 * it does not begin so (the expression is used as it is). */
ORXDllExport const char *PRESTopicQuery_stripAliveInstanceStateCondition(const char *expression) ORX_NOEXCEPT;

/* The parameter strings of a selection: consecutive NUL-terminated strings,
 * counted up to the first empty one, the end of the used length, or a
 * string without its NUL (never read past). At most max are stored in
 * parameters (may be null with max 0); the count found is returned. */
ORXDllExport int32_t PRESTopicQuerySelection_getParameters(const struct PRESTopicQuerySelection *selection,
                                                           const char **parameters, int32_t max) ORX_NOEXCEPT;

/* ---- A reader's topic queries (PsTopicQueryReader.cpp) -------------------------------- */

struct PRESPsReader;
struct PRESPsService;
struct PRESPsServiceReaderRW;
struct PRESTopicQuery;
struct VRAKCursor;

/* What the API library hears of its topic queries: the service
 * description's topicQueryEnableNotification points at one of these (null
 * or a null slot: not told). onEnable's 0 fails the enable; onDelete's
 * result is not read. Both run with the reader's row open. */
typedef int32_t (*PRESTopicQueryEnableNotifyFunction)(void *data, void *userObject, struct VRAKWorker *worker);
typedef void (*PRESTopicQueryDeleteNotifyFunction)(void *data, void *userObject, struct PRESPsServiceReaderRW *readerRW,
                                                   struct VRAKWorker *worker);
struct PRESTopicQueryNotifications {
    PRESTopicQueryEnableNotifyFunction onEnable;
    void *enableData;
    PRESTopicQueryDeleteNotifyFunction onDelete;
    void *deleteData;
};

ORXDllExport void PRESTopicQuery_setUserObject(struct PRESTopicQuery *topicQuery, void *value) ORX_NOEXCEPT;
ORXDllExport void *PRESTopicQuery_getUserObject(const struct PRESTopicQuery *topicQuery) ORX_NOEXCEPT;
ORXDllExport const struct MIGRtpsGuid *PRESTopicQuery_getGuid(const struct PRESTopicQuery *topicQuery) ORX_NOEXCEPT;
ORXDllExport const struct PRESTopicQuerySelection *
PRESTopicQuery_getSelection(const struct PRESTopicQuery *topicQuery) ORX_NOEXCEPT;

/* A new, disabled topic query at the end of the reader's list, or null
 * (logged; the reader unchanged) when the reader is gone or the record or
 * the selection's copy cannot be made. */
ORXDllExport struct PRESTopicQuery *PRESPsReader_createTopicQuery(struct PRESPsReader *reader,
                                                                  const struct MIGRtpsGuid *guid,
                                                                  const struct PRESTopicQuerySelection *selection,
                                                                  struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Gives the topic query its reader queue (of the reader's kind, appended
 * to the reader's topic-query queues), a remote-writer queue in it for
 * every compatible match with a writer's topic-query session
 * (PRESService_createTopicQueryRemoteWriterQueues), and tells the API
 * library. A topic query already enabled is left as it is: 1, no second
 * queue. A failure leaves the query disabled with what it made attached
 * (an enable tried again makes only what is missing); deleting it gives
 * that back. 0 on failure. */
ORXDllExport int32_t PRESTopicQuery_enable(struct PRESTopicQuery *topicQuery, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Deletes the topic query: the remote-writer queues of the reader's
 * matches that feed its queue are given back, its queue is deleted (or,
 * while samples of it are on loan, marked to go with the last loan), the
 * API library is told, and the record is freed. 0 (the reader unchanged)
 * when the reader has no topic queries or is gone. */
ORXDllExport int32_t PRESPsReader_deleteTopicQuery(struct PRESPsReader *reader, PRESReturnCode_t *failReason,
                                                   struct PRESTopicQuery *topicQuery,
                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Deletes every topic query of the reader, first to last; stops at the
 * first failure. */
ORXDllExport int32_t PRESPsReader_destroyAllTopicQueries(struct PRESPsReader *reader, PRESReturnCode_t *failReason,
                                                         struct VRAKWorker *worker) ORX_NOEXCEPT;

ORXDllExport struct PRESTopicQuery *PRESPsReader_getFirstTopicQuery(struct PRESPsReader *reader,
                                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport struct PRESTopicQuery *PRESPsReader_getNextTopicQuery(struct PRESPsReader *reader,
                                                                   const struct PRESTopicQuery *topicQuery,
                                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport struct PRESTopicQuery *PRESPsReader_lookupTopicQueryByGuid(struct PRESPsReader *reader,
                                                                        const struct MIGRtpsGuid *guid,
                                                                        struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsReader_getTopicQueryCount(struct PRESPsReader *reader,
                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The same with the reader's row already open (readerRW on readerCursor). */
ORXDllExport int32_t PRESPsService_enableTopicQueryWithCursor(
    struct PRESPsService *service, PRESReturnCode_t *failReason, struct PRESTopicQuery *topicQuery,
    struct VRAKCursor *readerCursor, struct PRESPsServiceReaderRW *readerRW, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsService_enableAllTopicQueriesWithCursor(struct PRESPsService *service,
                                                                   PRESReturnCode_t *failReason,
                                                                   struct VRAKCursor *readerCursor,
                                                                   struct PRESPsServiceReaderRW *readerRW,
                                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsService_deleteTopicQueryWithCursor(struct PRESPsService *service,
                                                              PRESReturnCode_t *failReason,
                                                              struct PRESTopicQuery *topicQuery,
                                                              struct PRESPsServiceReaderRW *readerRW,
                                                              struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Enabling's step for the matches already there: the topic query's queue
 * gets a remote-writer queue for every compatible match of the reader
 * (readerObjectId, its row readerRW open) with a remote writer's
 * topic-query session, appended to that match's list and committed up to
 * what the protocol reader has already committed (only later answers are
 * delivered). A queue refused by a resource limit is skipped with a
 * warning. 0 (logged) on any other failure; the queues made before it stay
 * in their matches' lists, where deleting the query finds them. */
ORXDllExport int32_t PRESService_createTopicQueryRemoteWriterQueues(struct PRESPsService *service,
                                                                    uint32_t readerObjectId,
                                                                    struct PRESPsServiceReaderRW *readerRW,
                                                                    struct PRESTopicQuery *topicQuery,
                                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsTopicQuery_h */
