/* Remote topic queries: what a peer's reader asked this participant's
 * writers for, kept in the service's "pres remote topicQuery" table, and
 * the paced passes in which a writer answers its active queries.
 *
 * Records
 *   table key        the topic query GUID (16 bytes)
 *   RO area          the querying reader's GUID and the instance of the
 *                    request sample (PRESPsServiceRemoteTopicQueryRO)
 *   RW area          the owned selection, the dispatch stamp and the
 *                    dispatch state (PRESPsServiceRemoteTopicQueryRW); the
 *                    table's record finalizer frees the selection.
 *
 * Who may change what: a query is only ever stored, or cancelled, in the
 * name of the participant that sent it. A received request is accepted
 * only when its reader GUID lies in the sending participant (same GUID
 * prefix); a cancellation removes a stored query only when it comes from
 * the participant of the stored reader. A third participant can neither
 * plant a query in another reader's name nor cancel one.
 *
 * Pass order (PRESPsWriter_runTopicQueryPass): the writer's active list is
 * served from the front, at most the per-pass limit of queries at a time,
 * and every query a pass served goes to the BACK of the list, so with a
 * per-pass limit the next pass takes the queries that waited: every query
 * is served within ceil(n / limit) passes.
 *
 * Thread: the table is changed with its lock held (per-worker cursors);
 * a writer's active list only with the writer's row open for change.
 */
#ifndef pres_psService_PsRemoteTopicQuery_h
#define pres_psService_PsRemoteTopicQuery_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "pres/common/ReturnCode.h"
#include "pres/psService/records/PsTopicQuery.h"
#include "vrak/inlineList/InlineList.h"

ORX_EXTERN_C_BEGIN

struct PRESPsService;
struct VRAKWeakReference;
struct VRAKWorker;

#define PRES_PS_SERVICE_REMOTE_TOPIC_QUERY_TABLE "pres remote topicQuery"

/* A received topic query as the builtin channel forwarder hands it over. */
struct PRESTopicQueryRequest {
    struct PRESTopicQuerySelection selection;
    struct MIGRtpsGuid topicQueryGuid;
    struct MIGRtpsGuid readerGuid;
    uint8_t requestInstanceHandle[24]; /* key hash, length 16, valid flag */
    int64_t dispatchStamp;
};

struct PRESPsServiceRemoteTopicQueryRO {
    struct MIGRtpsGuid readerGuid;
    uint8_t requestInstanceHandle[24];
};

#define PRES_REMOTE_TOPIC_QUERY_STATE_NOT_DISPATCHED 0
#define PRES_REMOTE_TOPIC_QUERY_STATE_DISPATCHED 1

struct PRESPsServiceRemoteTopicQueryRW {
    struct PRESTopicQuerySelection selection; /* owned */
    int64_t dispatchStamp;
    int32_t state; /* PRES_REMOTE_TOPIC_QUERY_STATE_* */
};

/* The table's record finalizer: frees the selection of the RW area. */
ORXDllExport void PRESPsService_remoteTopicQueryTableRecordFinalize(void *userData, const void *key,
                                                                    const void *readOnlyArea, void *readWriteArea,
                                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Verdict on a received request, decided before anything is stored. */
#define PRES_TOPIC_QUERY_REQUEST_ACCEPTED 0
#define PRES_TOPIC_QUERY_REQUEST_MALFORMED 1    /* a field out of range */
#define PRES_TOPIC_QUERY_REQUEST_IMPERSONATED 2 /* the reader is not the sender's */

/* Checks a received request whole: the reader GUID's prefix must be the
 * sending participant's (sourcePrefix, 12 bytes), the kind 0 or 1, the
 * parameter sequence well formed with used length within its maximum, and
 * the topic query GUID not all zero. */
ORXDllExport int32_t PRESTopicQueryRequest_check(const struct PRESTopicQueryRequest *request,
                                                 const struct MIGRtpsGuidPrefix *sourcePrefix) ORX_NOEXCEPT;

/* Stores a received query. Returns 1 when stored or when a query with that
 * GUID already was (then left as it was, logged at the local level, and
 * *alreadyExisted 1). 0 on failure (failReason PRES_RETURN_OUT_OF_RESOURCES
 * at the table's maximum). A new record whose selection cannot be copied
 * is removed again: nothing of a failed store stays in the table (callers
 * that expected the half-made record to remain see it gone). reference
 * (may be null) receives the record's weak reference. */
ORXDllExport int32_t PRESPsService_assertRemoteTopicQuery(
    struct PRESPsService *service, PRESReturnCode_t *failReason, struct VRAKWeakReference *reference,
    int32_t *alreadyExisted, const struct PRESTopicQuerySelection *selection, const struct MIGRtpsGuid *topicQueryGuid,
    const struct MIGRtpsGuid *readerGuid, const uint8_t requestInstanceHandle[24], int64_t dispatchStamp,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Removes the query topicQueryGuid. With senderPrefix set the record is
 * removed only when its reader belongs to that participant; a query of
 * another participant's reader counts as not found and stays (logged at
 * the remote level). *found is 1 when a record was removed (or was already
 * being removed). 0 on a table failure. */
ORXDllExport int32_t PRESPsService_removeRemoteTopicQuery(struct PRESPsService *service, int32_t *found,
                                                          const struct MIGRtpsGuid *topicQueryGuid,
                                                          const struct MIGRtpsGuidPrefix *senderPrefix,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Reception and dispatch (PsRemoteTopicQueryDispatch.cpp) ---------------------- */

struct PRESPsServiceWriterRW;
struct VRAKCursor;

/* The dispatch decision on a stored query: allowed when the reader's
 * stamp is 0 or not below the query's; the record's state becomes 1
 * (dispatched) when allowed, else 0. event (0 reception, 1 new match, 2
 * updated match) does not change the outcome. 1: hand the query to the
 * writers. */
ORXDllExport int32_t PRESRemoteTopicQuery_applyDispatchDecision(struct PRESPsServiceRemoteTopicQueryRW *query,
                                                                int64_t readerDispatchStamp,
                                                                int32_t event) ORX_NOEXCEPT;

/* A "DDSServiceRequest" sample of service kind 1 from the builtin channel:
 * converted by the service's forwarder, checked whole (a request in the
 * name of a reader of another participant than the sending one, or with a
 * field out of range, is dropped with a rate-limited log and changes
 * nothing: 1 with *failReason PRES_RETURN_BAD_PARAMETER), then stored and
 * dispatched (bit 0 of the sample information's flags set, with valid
 * data) or cancelled (bit 0 clear). sampleInfo is the API library's sample
 * information (the offsets of PRES_TYPE_LOOKUP_SAMPLE_INFO_*); the sender
 * is its writer GUID. The request is always given back to the forwarder.
 * 0 on a failure of the forwarder, of storing or of cancelling. */
ORXDllExport int32_t PRESPsService_dispatchReceivedTopicQuerySample(struct PRESPsService *service,
                                                                    PRESReturnCode_t *failReason, const char *topicName,
                                                                    int32_t serviceKind, const void *sample,
                                                                    const void *sampleInfo,
                                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Stores a checked request and, when its reader is known, hands it to the
 * writers matched with that reader. 1 when *failReason is PRES_RETURN_OK. */
ORXDllExport int32_t PRESPsService_dispatchTopicQueryOnReception(struct PRESPsService *service,
                                                                 PRESReturnCode_t *failReason,
                                                                 const struct PRESTopicQueryRequest *request,
                                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Cancels the stored query of the request when senderPrefix's participant
 * owns its reader (see PRESPsService_removeRemoteTopicQuery): every writer
 * that accepted it forgets it and reports one current request less. An
 * unknown query, or one of another participant's reader, is 1 with
 * nothing changed. */
ORXDllExport int32_t PRESPsService_cancelTopicQuery(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                                    const struct PRESTopicQueryRequest *request,
                                                    const struct MIGRtpsGuidPrefix *senderPrefix,
                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Hands the query to every writer alive and compatible with readerGuid;
 * stops at the first writer that fails. */
ORXDllExport int32_t PRESPsService_dispatchTopicQueryI(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                                       const struct PRESPsServiceRemoteTopicQueryRW *query,
                                                       const struct MIGRtpsGuid *topicQueryGuid,
                                                       const struct MIGRtpsGuid *readerGuid,
                                                       const uint8_t requestInstanceHandle[24],
                                                       struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The service slot dispatchMatchingTopicQueries: the stored queries of the
 * remote reader, decided with its stamp, handed to the writer (row open
 * through writerCursor). */
ORXDllExport void PRESPsService_dispatchMatchingTopicQueries(struct PRESPsService *service,
                                                             struct VRAKCursor *writerCursor,
                                                             struct PRESPsServiceWriterRW *writerRW,
                                                             const struct MIGRtpsGuid *remoteReaderGuid,
                                                             int64_t dispatchStamp, int32_t event,
                                                             struct VRAKWorker *worker) ORX_NOEXCEPT;

/* One writer takes the query (writerRW null: opened through writerCursor
 * here). A writer gone, not enabled, or without topic-query dispatch is 1
 * with nothing done; a query the writer already accepted is 1 with nothing
 * done. A volatile writer accepts it (its GUID kept, its accepted status
 * counted and reported) and answers nothing (warning). A durable writer
 * accepts it, adds it to its active queries and posts its publication
 * event at once (PsWriterTopicQuery.h). When the filter does not compile
 * (PRES_RETURN_BAD_PARAMETER) or the active query cannot be made
 * (PRES_RETURN_OUT_OF_RESOURCES) the result is 0 and the writer keeps
 * nothing of the query, not even its GUID: a later dispatch of the same
 * query (a new match) tries again. */
ORXDllExport int32_t PRESPsWriter_beginTopicQueryPublication(
    struct PRESPsService *service, struct VRAKCursor *writerCursor, struct PRESPsServiceWriterRW *writerRW,
    PRESReturnCode_t *failReason, const struct PRESPsServiceRemoteTopicQueryRW *query,
    const struct MIGRtpsGuid *topicQueryGuid, const uint8_t readerInstanceHandle[24],
    const uint8_t requestInstanceHandle[24], struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Publication passes ---------------------------------------------------------------- */

/* One active query in a writer's list, as the pass sees it: the list node
 * first, then what the pass reads. Writers embed it first in their own
 * record of an active query. */
struct PRESTopicQueryPassEntry {
    struct VRAKInlineListNode node;
    int32_t continuous; /* 1: stays after its samples are out */
};

/* Publishes up to share samples of entry (share < 0: no bound); sets
 * *published and *more (samples left). 0 on failure. */
typedef int32_t (*PRESTopicQueryPassPublishFunction)(void *context, struct PRESTopicQueryPassEntry *entry,
                                                     int32_t share, int32_t *published, int32_t *more);
/* Ends a history-snapshot query whose samples are all out: entry is
 * already unlinked; the function frees it. */
typedef void (*PRESTopicQueryPassRemoveFunction)(void *context, struct PRESTopicQueryPassEntry *entry);

struct PRESTopicQueryPass {
    struct VRAKInlineList *activeList; /* the writer's list */
    int32_t samplesPerPeriod;          /* < 0: no budget */
    int32_t perPassLimit;              /* <= 0: every active query */
    PRESTopicQueryPassPublishFunction publish;
    PRESTopicQueryPassRemoveFunction remove;
    void *context;
};

/* Runs one pass: the first min(n, limit) queries share the budget evenly
 * (each share at least one sample), in rounds while budget is left. Each
 * query the pass took goes back to the back of the list (waiting ones,
 * then idle continuous ones, then those still owed samples) unless it was
 * a completed history snapshot. *more is 1 when a query still has samples
 * or was not taken; *sent counts the samples. 0 when a publish failed: the
 * taken queries are put back all the same. */
ORXDllExport int32_t PRESPsWriter_runTopicQueryPass(const struct PRESTopicQueryPass *pass, int32_t *more,
                                                    int32_t *sent) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsRemoteTopicQuery_h */
