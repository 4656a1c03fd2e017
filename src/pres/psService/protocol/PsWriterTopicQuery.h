/* A writer's answers to remote topic queries: its active queries, each a
 * walk over the writer's history through the query's filter, and the paced
 * publication passes that send what the walks find, as historical samples
 * directed at the querying reader.
 *
 *     beginTopicQueryPublication (PsRemoteTopicQuery.h)
 *         -> PRESPsWriter_addTopicQuery           active list += query
 *         -> PRESPsWriter_postTopicQueryPublicationEventI   due at once
 *     "TQP" thread of the publisher
 *         -> PRESPsWriter_onDispatchActiveTopicQueriesEvent
 *             -> PRESPsWriter_publishActiveTopicQueries   one pass
 *                 -> PRESPsWriter_publishActiveTopicQuery  per query
 *     write / dispose / unregister with continuous queries
 *         -> post the event one publication period after the write
 *     cancel / writer release
 *         -> PRESPsWriter_removeActiveTopicQuery
 *
 * A pass shares the writer's samples-per-period budget among at most the
 * per-pass limit of queries (the writer resource limits' maximum of active
 * topic queries; not positive: every query); each query it served moves to
 * the back of the list (PRESPsWriter_runTopicQueryPass), so every query is
 * served within ceil(n / limit) passes. While any query has samples left,
 * the event comes back one publication period later.
 *
 * The query's filter is compiled by the participant's content-filter class
 * and evaluated in memory against each stored sample; its expression and
 * parameters never become text of a statement of a database-backed
 * history (such a history does not offer the sample walk: queries against
 * it find nothing to iterate and end).
 *
 * Thread: everything here runs with the writer's row area held for change
 * (the event opens it itself).
 */
#ifndef pres_psService_PsWriterTopicQuery_h
#define pres_psService_PsWriterTopicQuery_h

#include <stdint.h>

#include "event/generator/Generator.h"
#include "log/Export.h"
#include "pres/common/ReturnCode.h"
#include "pres/participant/ContentFilterPolicy.h"
#include "pres/psService/endpointOps/PsRemoteTopicQuery.h"
#include "pres/psService/records/PsServiceRecords.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverFilter.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverHistorical.h"

ORX_EXTERN_C_BEGIN

struct PRESPsService;
struct VRAKCursor;
struct VRAKWorker;

/* One query a writer answers, from the writer's active-query pool. */
struct PRESPsWriterActiveTopicQuery {
    struct PRESTopicQueryPassEntry entry; /* list node and continuous flag; first member */
    struct MIGRtpsGuid topicQueryGuid;
    int32_t kind;                     /* PRES_TOPIC_QUERY_SELECTION_KIND_* */
    uint8_t readerInstanceHandle[24]; /* the querying reader's GUID, network order */
    struct PRESWriterHistoryQueryIterator iterator;
    struct PRESContentFilteredTopicPolicy policy; /* owned; doFilter 0: every sample */
    struct PRESWriterHistoryDriverReaderFilter historyFilter;
};

/* Adds a query to the writer's active list (at its back). policy (may be
 * null: no filter) is taken over on success and finalized by the removal;
 * on failure the caller keeps it. A snapshot query ends at the writer's
 * last sample at this moment and is registered with the history so that
 * its last sample carries the answer's sample count. 0 (logged, nothing
 * changed) when the pool is empty, the history cannot give its last
 * sequence number or cannot register the snapshot. */
ORXDllExport int32_t PRESPsWriter_addTopicQuery(struct PRESPsServiceWriterRW *writerRW,
                                                const struct MIGRtpsGuid *topicQueryGuid,
                                                const struct PRESContentFilteredTopicPolicy *policy, int32_t aliveOnly,
                                                int32_t kind, const uint8_t readerInstanceHandle[24],
                                                struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Removes query from the writer's active list and gives it back; returns
 * the query that followed it (null: none). */
ORXDllExport struct PRESPsWriterActiveTopicQuery *
PRESPsWriter_removeActiveTopicQuery(struct PRESPsServiceWriterRW *writerRW, struct PRESPsWriterActiveTopicQuery *query,
                                    struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Removes the active query topicQueryGuid; 1 when there was one. */
ORXDllExport int32_t PRESPsWriter_removeActiveTopicQueryByGuid(struct PRESPsServiceWriterRW *writerRW,
                                                               const struct MIGRtpsGuid *topicQueryGuid,
                                                               struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Removes every active query (the writer's release). */
ORXDllExport void PRESPsWriter_removeAllActiveTopicQueries(struct PRESPsServiceWriterRW *writerRW,
                                                           struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Sends up to maxSamples (< 0: no bound) of query's samples with
 * writerRW's row open on writerCursor. *published counts them; *more is 1
 * when a sample was found but not sent (the next call starts at it). A
 * write the history cannot take now (full) stops the call early with
 * success. 0 with *failReason PRES_RETURN_ERROR when the walk failed. */
ORXDllExport int32_t PRESPsWriter_publishActiveTopicQuery(struct PRESPsService *service,
                                                          struct VRAKCursor *writerCursor,
                                                          struct PRESPsServiceWriterRW *writerRW,
                                                          PRESReturnCode_t *failReason, int32_t *published,
                                                          int32_t *more, struct PRESPsWriterActiveTopicQuery *query,
                                                          int32_t maxSamples, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* One publication pass over the writer's active queries; *more is 1 when a
 * query still has samples or was not taken. *sent (optional) counts the
 * samples of the pass. */
ORXDllExport int32_t PRESPsWriter_publishActiveTopicQueries(struct PRESPsService *service,
                                                            struct VRAKCursor *writerCursor,
                                                            struct PRESPsServiceWriterRW *writerRW,
                                                            PRESReturnCode_t *failReason, int32_t *more, int32_t *sent,
                                                            struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Posts the writer's publication event on its publisher's "TQP" thread:
 * one publication period after baseTime, or at once (baseTime null). A
 * pending event of the writer is re-timed, not doubled. 0 (logged) when
 * the writer has no such thread or the post fails. The service slot
 * postTopicQueryPublicationEvent (writes with continuous queries) is
 * PRESPsService_postTopicQueryPublicationEvent. */
ORXDllExport int32_t PRESPsWriter_postTopicQueryPublicationEventI(struct PRESPsService *service,
                                                                  struct PRESPsServiceWriterRW *writerRW,
                                                                  const struct ORXNtpTime *baseTime,
                                                                  struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsService_postTopicQueryPublicationEvent(struct PRESPsService *service,
                                                                  struct PRESPsServiceWriterRW *writerRW,
                                                                  const struct ORXNtpTime *now,
                                                                  struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The "TQP" thread's event: one pass for the writer the cookie names
 * (service and the writer row's weak reference); while samples are left
 * it comes back one publication period later. A writer gone drops it. */
ORXDllExport int32_t PRESPsWriter_onDispatchActiveTopicQueriesEvent(
    const struct ORXEventListener *listener, struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
    const struct ORXNtpTime *now, const struct ORXNtpTime *time, const struct ORXNtpTime *snooze,
    const struct ORXEventCookie *cookie, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The flat content-filter property of a remote query's selection, as the
 * participant's filter classes take it: one heap block (*block, freed with
 * PRESTopicQuery_freeFilterProperty) holding the names, the expression
 * without a leading alive-instance condition (*aliveOnly 1 then; the rest,
 * or "1 = 1" when nothing is left), the filter class ("DDSSQL" when none)
 * and the selection's parameters (counted as PRESTopicQuerySelection_
 * getParameters counts them; more than PRES_CONTENT_FILTER_MAX_PARAMETERS
 * refuse the selection). 0 (nothing allocated) when refused. */
ORXDllExport int32_t PRESTopicQuery_makeFilterProperty(const struct PRESTopicQuerySelection *selection,
                                                       struct PRESContentFilterProperty *property, char **block,
                                                       int32_t *aliveOnly) ORX_NOEXCEPT;
ORXDllExport void PRESTopicQuery_freeFilterProperty(char *block) ORX_NOEXCEPT;

/* Compiles the filter of a remote query for the writer: the expression
 * without a leading alive-instance condition (*aliveOnly 1 then; the rest,
 * or "1 = 1" when nothing is left), the parameters of the selection, the
 * selection's filter class ("DDSSQL" when none). 0 (policy untouched) when
 * the class is unknown or the filter does not compile. */
ORXDllExport int32_t PRESPsWriter_compileTopicQueryFilter(struct PRESPsService *service,
                                                          const struct PRESPsServiceWriterRW *writerRW,
                                                          const struct PRESTopicQuerySelection *selection,
                                                          struct PRESContentFilteredTopicPolicy *policy,
                                                          int32_t *aliveOnly, struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsWriterTopicQuery_h */
