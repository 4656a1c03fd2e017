/* Reception, dispatch and cancellation of remote topic queries
 * (PsRemoteTopicQuery.h).
 *
 * Runs on the thread that delivers the "DDSServiceRequest" sample (the
 * builtin channel dispatch) or on the matching thread
 * (dispatchMatchingTopicQueries). Every table involved is guarded by the
 * service's exclusive area, so a query record may stay open while the
 * writers matched with its reader are entered. A writer's skiplist of
 * accepted queries and its accepted status are changed only with the
 * writer's row open for change.
 *
 * What a peer sends is checked whole before anything is stored: the
 * request's reader must belong to the sending participant, and a
 * cancellation removes a query only for the participant of the stored
 * reader. */
#include <string.h>

#include "osapi/utility/RateLimiter.h"
#include "pres/common/BuiltinChannelForwarder.h"
#include "pres/common/CommonLogTemplates.h"
#include "pres/psService/endpointOps/PsRemoteTopicQuery.h"
#include "pres/psService/records/PsServiceCore.h"
#include "pres/psService/localEndpoint/PsServiceRequestAccepted.h"
#include "pres/psService/records/PsService_impl.h"
#include "pres/psService/records/PsServiceEntity_impl.h"
#include "pres/psService/localEndpoint/PsWriterMatchingIterator.h"
#include "pres/psService/protocol/PsWriterTopicQuery.h"
#include "pres/topicType/TypeLookupService.h"
#include "vrak/database/Database.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/skiplist/Skiplist.h"
#include "vrak/table/Cursor.h"

using namespace zeph::pres::detail;

// Used for input from a peer that acceptRequest drops, while the other failures in these functions
// go through PRESPsServiceCore_log. The ## before __VA_ARGS__ lets a call end with the template
// when there are no further arguments.
#define RTQ_MALFORMED_LOG(WORKER, METHOD, TMPL, ...)                                                                   \
    ORXLog_malformedInputMsg(PRESLog, ORX_LOG_MODULE_PRES, ORX_LOG_BIT_WARNING, PRES_SUBMODULE_MASK_PS_SERVICE,        \
                             (WORKER), (METHOD), (TMPL), ##__VA_ARGS__)

namespace {

// The helpers log under the name of the operation they serve, not their own: remoteReaderStamp
// reports as kRtqReception, keepAcceptedGuid and startAnswering as kRtqBegin.
const char *const kRtqReceive = "PRESPsService_dispatchReceivedTopicQuerySample";
const char *const kRtqReception = "PRESPsService_dispatchTopicQueryOnReception";
const char *const kRtqCancel = "PRESPsService_cancelTopicQuery";
const char *const kRtqDispatch = "PRESPsService_dispatchTopicQueryI";
const char *const kRtqMatching = "PRESPsService_dispatchMatchingTopicQueries";
const char *const kRtqBegin = "PRESPsWriter_beginTopicQueryPublication";

// Tells the writer's accepted-request status which kind of request was accepted; beginOnOpenWriter
// passes it along with the request's handle.
#define PRES_TOPIC_QUERY_SERVICE_ID 1

// Handles are copied with memcpy between this struct and plain 24-byte arrays in
// readerInstanceHandle, beginOnOpenWriter and cancelOnWriter. With another size those copies would
// overrun the array or leave part of the handle unset.
static_assert(sizeof(PRESInstanceHandle) == 24, "an instance handle is the 24 bytes requests carry");

// Reads byte by byte, so the result is the same on any host and p needs no alignment. The bytes 01
// 02 03 04 give 0x01020304.
uint32_t readBigEndian32(const uint8_t *p) noexcept
{
    // Each byte is widened to uint32_t before the shift; as a promoted int, a first byte of 0x80
    // or more would be shifted into the sign bit.
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | (uint32_t)p[3];
}

/* What the sample information says about a received request. */
struct ReceivedRequestInfo {
    bool alive;     /* bit 0 of the flags: not a disposed (cancelling) sample */
    bool validData; /* the sample carries data */
    // The participant part of the sample writer's GUID. A new query's reader is checked against it
    // in acceptRequest, a cancellation against the reader stored with the query.
    MIGRtpsGuidPrefix sender;
};

// Reads the sample information as raw bytes at fixed offsets and does not test the pointer;
// PRESPsService_dispatchReceivedTopicQuerySample rejects a null one first.
ReceivedRequestInfo readRequestInfo(const void *sampleInfo) noexcept
{
    const auto *info = static_cast<const uint8_t *>(sampleInfo);
    ReceivedRequestInfo r = {};
    // Only bit 0 counts: flags of 0x3 mean alive, flags of 0x2 mean a cancellation.
    r.alive = (info[PRES_TYPE_LOOKUP_SAMPLE_INFO_FLAGS_OFFSET] & 0x1u) != 0;
    r.validData = info[PRES_TYPE_LOOKUP_SAMPLE_INFO_VALID_DATA_OFFSET] != 0;
    // Only the first 12 of the GUID's 16 bytes are read. The last word names the writer within its
    // participant and plays no part in the ownership check.
    const uint8_t *w = info + PRES_TYPE_LOOKUP_SAMPLE_INFO_WRITER_GUID_OFFSET;
    r.sender = MIGRtpsGuidPrefix{readBigEndian32(w), readBigEndian32(w + 4), readBigEndian32(w + 8)};
    return r;
}

/* The reader's GUID as the destination handle of its answers: network
 * byte order, length 16, valid. */
void readerInstanceHandle(uint8_t out[24], const MIGRtpsGuid &reader) noexcept
{
    // Cleared first because the whole struct is copied out: bytes that no assignment below sets
    // are then zero instead of stack contents.
    PRESInstanceHandle h;
    memset(&h, 0, sizeof(h));
    const uint32_t words[4] = {reader.hostId, reader.appId, reader.instanceId, reader.objectId};
    for (int i = 0; i < 4; ++i) {
        // Word i fills bytes 4*i to 4*i+3, highest byte first: a hostId of 0x0A0B0C0D gives 0A 0B
        // 0C 0D in keyHash[0..3], and objectId ends up in keyHash[12..15].
        h.keyHash[4 * i] = (uint8_t)(words[i] >> 24);
        h.keyHash[4 * i + 1] = (uint8_t)(words[i] >> 16);
        h.keyHash[4 * i + 2] = (uint8_t)(words[i] >> 8);
        h.keyHash[4 * i + 3] = (uint8_t)words[i];
    }
    h.length = 16;
    h.kind = 1;
    memcpy(out, &h, sizeof(h));
}

/* The dispatch stamp of a known remote reader: true with *stamp, false
 * when the reader is not (yet) known or its row cannot be read (logged). */
bool remoteReaderStamp(PRESPsService *service, const MIGRtpsGuid &reader, int64_t *stamp, bool *failed,
                       VRAKWorker *worker) noexcept
{
    *failed = false;
    VRAKCursor *cursor =
        startServiceCursor(service, PRES_PS_SERVICE_TABLE_REMOTE_READER, 0, false, kRtqReception, worker);
    // *failed separates the two false results: here the table could not be entered, whereas an
    // unknown reader leaves it false and the caller simply waits for the match.
    if (cursor == nullptr) {
        *failed = true;
        return false;
    }
    bool found = false;
    if (VRAKCursor_gotoKeyEqual(cursor, nullptr, &reader)) {
        // The row is opened for change although the stamp is only read, so it must be finished
        // again before the cursor is.
        const auto *rw =
            static_cast<const PRESPsServiceRemoteReaderRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
        if (rw == nullptr) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, kRtqReception, VRAK_LOG_CURSOR_MODIFY_FAILURE_s,
                                  PRES_PS_SERVICE_REMOTE_READER_TABLE);
            *failed = true;
        } else {
            *stamp = rw->dispatchStamp;
            found = true;
            VRAKCursor_finishReadWriteArea(cursor);
        }
    }
    // The cursor is finished before the return on both outcomes of the lookup, so the caller no
    // longer holds the reader table when it enters the query table.
    VRAKCursor_finish(cursor);
    return found;
}

/* ---- One writer ---- */

/* Keeps topicQueryGuid among the writer's accepted queries: 1 when newly
 * kept, 0 when it already was, -1 (logged) when it cannot be kept. */
int32_t keepAcceptedGuid(PRESPsServiceWriterRW *rw, const MIGRtpsGuid &topicQueryGuid, VRAKWorker *worker) noexcept
{
    // The skiplist node refers to this buffer through its userData, so the GUID must live in pool
    // memory and not on the stack. The buffer stays out of the pool until forgetAcceptedGuid
    // returns it.
    auto *node = static_cast<MIGRtpsGuid *>(VRAKFastBufferPool_getBuffer(rw->matchedTopicQueryGuidPool));
    if (node == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_LOCAL, worker, kRtqBegin, ORX_LOG_GET_FAILURE_s, "guid from buffer pool");
        return -1;
    }
    *node = topicQueryGuid;
    int32_t existed = 0;
    // Finds or inserts in one step: with an equal GUID in the list, existed is set and the list
    // goes on using the older buffer.
    if (VRAKSkiplist_assertNodeEA(&rw->matchedTopicQueryList, &existed, node, 0, 0) == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_LOCAL, worker, kRtqBegin, ORX_LOG_ANY_FAILURE_s, "assert matched TopicQuery");
        // The list did not take the buffer, so it goes back here; otherwise each failed attempt
        // would cost the pool one buffer.
        VRAKFastBufferPool_returnBuffer(rw->matchedTopicQueryGuidPool, node);
        return -1;
    }
    // A repeated query, for instance one dispatched on reception and again on a match. The new
    // buffer is surplus, and the 0 tells beginOnOpenWriter to do nothing more.
    if (existed) {
        VRAKFastBufferPool_returnBuffer(rw->matchedTopicQueryGuidPool, node);
        return 0;
    }
    return 1;
}

/* Forgets topicQueryGuid among the writer's accepted queries; true when it
 * was there. */
bool forgetAcceptedGuid(PRESPsServiceWriterRW *rw, const MIGRtpsGuid &topicQueryGuid) noexcept
{
    // beginOnOpenWriter accepts no query for a writer without this pool, so there is nothing to
    // look up.
    if (rw->matchedTopicQueryGuidPool == nullptr) return false;
    // Removal only unlinks the node. Its userData is still needed to return the GUID's buffer, so
    // the node itself is deleted last.
    VRAKSkiplistNode *node = VRAKSkiplist_removeNodeEA(&rw->matchedTopicQueryList, &topicQueryGuid);
    if (node == nullptr) return false;
    VRAKFastBufferPool_returnBuffer(rw->matchedTopicQueryGuidPool, node->userData);
    VRAKSkiplist_deleteNode(&rw->matchedTopicQueryList, node);
    return true;
}

/* A durable writer starts answering the query: its filter compiled, the
 * query added to the writer's active list and the first pass due at once.
 * false (logged) when the filter or the active query cannot be made. */
bool startAnswering(PRESPsService *service, PRESPsServiceWriterRW *rw, PRESReturnCode_t *failReason,
                    const PRESPsServiceRemoteTopicQueryRW *query, const MIGRtpsGuid &topicQueryGuid,
                    const uint8_t readerHandle[24], VRAKWorker *worker) noexcept
{
    // Starts zeroed so that a selection for which no filter is compiled leaves doFilter and
    // finalize unset, which the clean-up below tests.
    PRESContentFilteredTopicPolicy policy;
    memset(&policy, 0, sizeof(policy));
    int32_t aliveOnly = 0;
    // A filter that cannot be compiled is blamed on the request (BAD_PARAMETER), a query that
    // cannot be added on this side (OUT_OF_RESOURCES).
    if (!PRESPsWriter_compileTopicQueryFilter(service, rw, &query->selection, &policy, &aliveOnly, worker)) {
        setReason(failReason, PRES_RETURN_BAD_PARAMETER);
        return false;
    }
    if (!PRESPsWriter_addTopicQuery(rw, &topicQueryGuid, &policy, aliveOnly, query->selection.kind, readerHandle,
                                    worker)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, kRtqBegin, ORX_LOG_CREATION_FAILURE_s, "topic query iterator");
        // The compiled filter is released here only because no active query took it over. Once
        // PRESPsWriter_addTopicQuery has succeeded, this function must not finalize it.
        if (policy.doFilter && policy.finalize != nullptr) {
            policy.finalize((int32_t)policy.context, policy.filterObject, policy.handle);
        }
        setReason(failReason, PRES_RETURN_OUT_OF_RESOURCES);
        return false;
    }
    /* A failed post leaves the query for the next write's or pass's event. */
    (void)PRESPsWriter_postTopicQueryPublicationEventI(service, rw, nullptr, worker);
    return true;
}

/* Steps of beginning, with the writer's row open. */
int32_t beginOnOpenWriter(PRESPsService *service, PRESPsServiceWriterRW *rw, PRESReturnCode_t *failReason,
                          const PRESPsServiceRemoteTopicQueryRW *query, const MIGRtpsGuid &topicQueryGuid,
                          const uint8_t readerHandle[24], const uint8_t requestInstanceHandle[24],
                          VRAKWorker *worker) noexcept
{
    // A writer that is no longer enabled is passed over, not failed: the result is 1 with
    // PRES_RETURN_OK, so PRESPsService_dispatchTopicQueryI goes on to the next matched writer.
    if (rw->entity == nullptr || rw->entity->state != 1) {
        PRESPsServiceCore_log(ORX_LOG_BIT_LOCAL, worker, kRtqBegin, ORX_LOG_ALREADY_DESTROYED_s,
                              PRES_PS_SERVICE_WRITER_TABLE);
        setReason(failReason, PRES_RETURN_OK);
        return 1;
    }
    // Passed over in the same way. The pool test also protects keepAcceptedGuid, which takes its
    // buffer from the pool without testing it.
    if (!rw->topicQueryDispatchEnabled || rw->matchedTopicQueryGuidPool == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_LOCAL, worker, kRtqBegin, ORX_LOG_ANY_s,
                              "ignoring TopicQuery for this DataWriter because it doesn't enable them");
        setReason(failReason, PRES_RETURN_OK);
        return 1;
    }
    // A volatile writer (kind 0) still keeps the GUID and reports the request as accepted; it only
    // gets no active query, since startAnswering is skipped.
    const bool isVolatile = rw->settings.durabilityQosPolicy.kind == 0;
    // The GUID is kept before a filter is compiled, so a second dispatch of the same query ends
    // here without compiling or reporting anything again.
    const int32_t kept = keepAcceptedGuid(rw, topicQueryGuid, worker);
    // The reason is left alone, so the PRES_RETURN_ERROR set by
    // PRESPsWriter_beginTopicQueryPublication stands.
    if (kept < 0) return 0;
    // Set before startAnswering, which replaces it with its own reason when it fails.
    setReason(failReason, PRES_RETURN_OK);
    if (kept == 0) return 1; /* already served by this writer */
    if (!isVolatile && !startAnswering(service, rw, failReason, query, topicQueryGuid, readerHandle, worker)) {
        /* Nothing of the query stays with the writer: a later dispatch may
         * try again. */
        (void)forgetAcceptedGuid(rw, topicQueryGuid);
        return 0;
    }
    // Reached once per accepted query, as a repeat has returned above, so the writer's accepted
    // status counts a request only once. The bytes are copied because a plain array need not have
    // the struct's alignment.
    PRESInstanceHandle request;
    memcpy(&request, requestInstanceHandle, sizeof(request));
    (void)PRESPsService_postWriterServiceRequestAccepted(service, rw, &request, PRES_TOPIC_QUERY_SERVICE_ID, worker);
    if (isVolatile) {
        PRESPsServiceCore_log(ORX_LOG_BIT_WARNING, worker, kRtqBegin, ORX_LOG_ANY_s,
                              "TopicQuery will not be dispatched since DataWriter has volatile durability");
    }
    return 1;
}

/* ---- Cancelling on every writer ---- */

/* The writer forgets the query and reports one request less. */
void cancelOnWriter(PRESPsService *service, PRESPsServiceWriterRW *rw, const PRESTopicQueryRequest &request,
                    VRAKWorker *worker) noexcept
{
    // The same conditions under which beginOnOpenWriter accepts a query; a writer that fails them
    // is left unchanged.
    if (rw->entity == nullptr || rw->entity->state != 1 || !rw->topicQueryDispatchEnabled) return;
    // Only a writer that had accepted the query goes on, so every reported cancellation answers
    // one reported acceptance, and a second cancellation changes nothing. A volatile writer passes
    // here too but has no active query to remove, which is why that result is ignored.
    if (!forgetAcceptedGuid(rw, request.topicQueryGuid)) return;
    (void)PRESPsWriter_removeActiveTopicQueryByGuid(rw, &request.topicQueryGuid, worker);
    PRESInstanceHandle handle;
    memcpy(&handle, request.requestInstanceHandle, sizeof(handle));
    (void)PRESPsService_postWriterServiceRequestCancelled(service, rw, &handle, worker);
    PRESPsServiceCore_log(ORX_LOG_BIT_LOCAL, worker, kRtqCancel, ORX_LOG_ANY_s,
                          "an active topic query has been cancelled");
}

// Walks the whole writer table instead of the reader's current matches. The accepted GUID in each
// writer's row decides, so a writer whose match has ended since is reached as well.
bool cancelOnWriters(PRESPsService *service, const PRESTopicQueryRequest &request, VRAKWorker *worker) noexcept
{
    VRAKCursor *cursor = startServiceCursor(service, PRES_PS_SERVICE_TABLE_WRITER, 0, false, kRtqCancel, worker);
    if (cursor == nullptr) return false;
    bool ok = true;
    VRAKCursor_gotoTopFnc(cursor);
    while (VRAKCursor_gotoNextFnc(cursor)) {
        auto *rw = static_cast<PRESPsServiceWriterRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
        if (rw == nullptr) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, kRtqCancel, ORX_LOG_GET_FAILURE_s, "current writer");
            ok = false;
            break;
        }
        cancelOnWriter(service, rw, request, worker);
        // Each row is finished before the cursor moves on, so no more than one writer is open at a
        // time.
        VRAKCursor_finishReadWriteArea(cursor);
    }
    VRAKCursor_finish(cursor);
    return ok;
}

/* ---- Reception ---- */

/* A received sample's request, checked; false (rate-limited log) when it
 * is dropped. */
bool acceptRequest(const PRESTopicQueryRequest &request, const ReceivedRequestInfo &info, VRAKWorker *worker) noexcept
{
    // The full request check is skipped for a cancellation, whose selection and reader are not
    // used; the GUID is all that is needed to find the query.
    if (!info.alive) {
        /* A cancellation carries the query's GUID; its owner is checked
         * against the stored reader. */
        const MIGRtpsGuid zero = {};
        // The request is zeroed before it is filled, so an all-zero GUID means that none arrived.
        // It could not name a query to remove.
        if (memcmp(&request.topicQueryGuid, &zero, sizeof(zero)) != 0) return true;
        RTQ_MALFORMED_LOG(worker, kRtqReceive, ORX_LOG_ANY_s, "TopicQuery cancellation without a GUID dropped");
        return false;
    }
    switch (PRESTopicQueryRequest_check(&request, &info.sender)) {
    case PRES_TOPIC_QUERY_REQUEST_ACCEPTED: return true;
    case PRES_TOPIC_QUERY_REQUEST_IMPERSONATED:
        RTQ_MALFORMED_LOG(worker, kRtqReceive, ORX_LOG_ANY_s,
                          "TopicQuery dropped: its reader does not belong to the sending participant");
        return false;
    // Every result other than accepted or impersonated is dropped as malformed, including any
    // value added to the check later.
    default: RTQ_MALFORMED_LOG(worker, kRtqReceive, ORX_LOG_ANY_s, "malformed TopicQuery dropped"); return false;
    }
}

// Returns 0 only when an accepted request could not be carried out. A dropped request counts as
// handled: it returns 1, with PRES_RETURN_BAD_PARAMETER as the only sign.
int32_t handleRequest(PRESPsService *service, PRESReturnCode_t *failReason, const PRESTopicQueryRequest &request,
                      const ReceivedRequestInfo &info, VRAKWorker *worker) noexcept
{
    if (!acceptRequest(request, info, worker)) {
        setReason(failReason, PRES_RETURN_BAD_PARAMETER);
        return 1;
    }
    // The alive flag picks the path: an alive sample with data is stored and dispatched, one
    // without data is ignored with PRES_RETURN_OK. A cancellation does not look at validData.
    if (info.alive) {
        if (!info.validData) {
            setReason(failReason, PRES_RETURN_OK);
            return 1;
        }
        PRESPsServiceCore_log(0x80u, worker, kRtqReceive, ORX_LOG_ANY_s, "participant received a Topic Query");
        if (!PRESPsService_dispatchTopicQueryOnReception(service, failReason, &request, worker)) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, kRtqReceive, ORX_LOG_ANY_FAILURE_s, "dispatch");
            return 0;
        }
        return 1;
    }
    PRESPsServiceCore_log(0x80u, worker, kRtqReceive, ORX_LOG_ANY_s, "participant received a Topic Query cancellation");
    // The sender goes along because only the stored record tells whose reader the query belongs
    // to.
    if (!PRESPsService_cancelTopicQuery(service, failReason, &request, &info.sender, worker)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, kRtqReceive, ORX_LOG_ANY_FAILURE_s, "cancel TopicQuery");
        return 0;
    }
    return 1;
}

} // namespace

// Shared by both paths, reception and matching. The state is written on either outcome, so a query
// refused now can become dispatched when a later call brings a newer reader stamp.
int32_t PRESRemoteTopicQuery_applyDispatchDecision(PRESPsServiceRemoteTopicQueryRW *query, int64_t readerDispatchStamp,
                                                   int32_t) noexcept
{
    // A reader stamp of 0 sets no limit. Otherwise the reader's stamp must have reached the
    // query's: for a query stamped 5, readers at 5 or 7 are allowed and one at 3 is not.
    const bool allowed = readerDispatchStamp == 0 || readerDispatchStamp >= query->dispatchStamp;
    query->state = allowed ? PRES_REMOTE_TOPIC_QUERY_STATE_DISPATCHED : PRES_REMOTE_TOPIC_QUERY_STATE_NOT_DISPATCHED;
    return allowed ? 1 : 0;
}

// Works in two modes. With writerRW null, the row under writerCursor is opened and finished here;
// otherwise the caller has it open already and keeps it open.
int32_t PRESPsWriter_beginTopicQueryPublication(PRESPsService *service, VRAKCursor *writerCursor,
                                                PRESPsServiceWriterRW *writerRW, PRESReturnCode_t *failReason,
                                                const PRESPsServiceRemoteTopicQueryRW *query,
                                                const MIGRtpsGuid *topicQueryGuid, const uint8_t *readerInstanceHandle,
                                                const uint8_t requestInstanceHandle[24], VRAKWorker *worker) noexcept
{
    // The default for the early failures; beginOnOpenWriter overwrites it once it knows the
    // outcome.
    setReason(failReason, PRES_RETURN_ERROR);
    PRESPsServiceWriterRW *rw = writerRW;
    if (rw == nullptr) {
        rw = static_cast<PRESPsServiceWriterRW *>(VRAKCursor_modifyReadWriteArea(writerCursor, nullptr));
        if (rw == nullptr) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, kRtqBegin, ORX_LOG_GET_FAILURE_s, "current writer");
            return 0;
        }
    }
    const int32_t ok = beginOnOpenWriter(service, rw, failReason, query, *topicQueryGuid, readerInstanceHandle,
                                         requestInstanceHandle, worker);
    // Finishes only a row opened here. PRESPsService_dispatchMatchingTopicQueries uses its open
    // row again for the next query.
    if (writerRW == nullptr) VRAKCursor_finishReadWriteArea(writerCursor);
    return ok;
}

// Offers one query to every writer matched with its reader. The caller holds the query's row open
// throughout, because the writers read the selection from it.
int32_t PRESPsService_dispatchTopicQueryI(PRESPsService *service, PRESReturnCode_t *failReason,
                                          const PRESPsServiceRemoteTopicQueryRW *query,
                                          const MIGRtpsGuid *topicQueryGuid, const MIGRtpsGuid *readerGuid,
                                          const uint8_t requestInstanceHandle[24], VRAKWorker *worker) noexcept
{
    PRESPsServiceWriterMatchingRemoteReaderIterator it;
    if (!PRESPsService_getWriterMatchingRemoteReaderIterator(service, &it, readerGuid, worker)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, kRtqDispatch, ORX_LOG_GET_FAILURE_s, "writer match iterator");
        // Released even though the iterator could not be set up, so whatever it had already
        // entered is left again.
        PRESPsServiceIterator_releaseExclusiveAreas(&it);
        return 0;
    }
    uint8_t readerHandle[24];
    readerInstanceHandle(readerHandle, *readerGuid);
    // Stands as the result when no writer matches the reader: the loop does not run and the call
    // succeeds.
    setReason(failReason, PRES_RETURN_OK);
    int32_t ok = 1;
    // Stops at the first writer that fails. Those served before it keep the query's GUID, so a
    // repeated dispatch passes over them and reaches the rest.
    while (ok && PRESPsServiceWriterMatchingRemoteReaderIterator_findNext(&it)) {
        ok = PRESPsWriter_beginTopicQueryPublication(service, it.writerCursor, nullptr, failReason, query,
                                                     topicQueryGuid, readerHandle, requestInstanceHandle, worker);
        if (!ok) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, kRtqDispatch, ORX_LOG_ANY_FAILURE_s,
                                  "dispatch topic query to writer");
        }
    }
    PRESPsServiceIterator_releaseExclusiveAreas(&it);
    return ok;
}

// Stores the query first and only then looks for its reader. If the reader is still unknown, the
// stored record is what PRESPsService_dispatchMatchingTopicQueries finds once the reader matches.
int32_t PRESPsService_dispatchTopicQueryOnReception(PRESPsService *service, PRESReturnCode_t *failReason,
                                                    const PRESTopicQueryRequest *request, VRAKWorker *worker) noexcept
{
    // Filled in when the query is stored and used below to go straight back to its row.
    VRAKWeakReference ref = VRAK_WEAK_REFERENCE_INITIALIZER;
    if (!PRESPsService_assertRemoteTopicQuery(service, failReason, &ref, nullptr, &request->selection,
                                              &request->topicQueryGuid, &request->readerGuid,
                                              request->requestInstanceHandle, request->dispatchStamp, worker)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, kRtqReception, ORX_LOG_ADD_FAILURE_s, "remote topic query");
        return 0;
    }
    int64_t readerStamp = 0;
    bool failed = false;
    if (!remoteReaderStamp(service, request->readerGuid, &readerStamp, &failed, worker)) {
        setReason(failReason, failed ? PRES_RETURN_ERROR : PRES_RETURN_OK);
        return failed ? 0 : 1; /* waits for the reader's match */
    }
    VRAKCursor *cursor =
        startServiceCursor(service, PRES_PS_SERVICE_TABLE_REMOTE_TOPIC_QUERY, 0, false, kRtqReception, worker);
    if (cursor == nullptr) return 0;
    int32_t ok = 0;
    PRESPsServiceRemoteTopicQueryRW *rw = nullptr;
    if (!VRAKCursor_gotoWeakReference(cursor, nullptr, &ref)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, kRtqReception, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s,
                              PRES_PS_SERVICE_REMOTE_TOPIC_QUERY_TABLE);
    } else if ((rw = static_cast<PRESPsServiceRemoteTopicQueryRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr))) ==
               nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, kRtqReception, VRAK_LOG_CURSOR_MODIFY_FAILURE_s,
                              PRES_PS_SERVICE_REMOTE_TOPIC_QUERY_TABLE);
    } else {
        setReason(failReason, PRES_RETURN_OK);
        // A query refused by the stamps is not an error: it stays stored as not dispatched and the
        // reason remains PRES_RETURN_OK.
        if (PRESRemoteTopicQuery_applyDispatchDecision(rw, readerStamp, 0) &&
            !PRESPsService_dispatchTopicQueryI(service, failReason, rw, &request->topicQueryGuid, &request->readerGuid,
                                               request->requestInstanceHandle, worker)) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, kRtqReception, ORX_LOG_ANY_FAILURE_s,
                                  "dispatch topic query");
        }
        // Finished only after the dispatch, which reads the selection through rw.
        VRAKCursor_finishReadWriteArea(cursor);
        ok = failReason == nullptr || *failReason == PRES_RETURN_OK;
    }
    VRAKCursor_finish(cursor);
    return ok;
}

int32_t PRESPsService_cancelTopicQuery(PRESPsService *service, PRESReturnCode_t *failReason,
                                       const PRESTopicQueryRequest *request, const MIGRtpsGuidPrefix *senderPrefix,
                                       VRAKWorker *worker) noexcept
{
    setReason(failReason, PRES_RETURN_ERROR);
    int32_t found = 0;
    // The service's record goes first, since it holds the reader that proves ownership; no writer
    // is touched before that check.
    if (!PRESPsService_removeRemoteTopicQuery(service, &found, &request->topicQueryGuid, senderPrefix, worker)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, kRtqCancel, ORX_LOG_REMOVE_FAILURE_s, "remote topic query");
        return 0;
    }
    // A query that was not found, such as one cancelled twice, skips the writers and still ends
    // with PRES_RETURN_OK.
    if (found && !cancelOnWriters(service, *request, worker)) return 0;
    setReason(failReason, PRES_RETURN_OK);
    return 1;
}

// The counterpart of dispatch on reception: there one query goes to many writers, here one writer
// gets every stored query of one reader. The caller has the writer's row open, and it stays open
// on return.
void PRESPsService_dispatchMatchingTopicQueries(PRESPsService *service, VRAKCursor *writerCursor,
                                                PRESPsServiceWriterRW *writerRW, const MIGRtpsGuid *remoteReaderGuid,
                                                int64_t dispatchStamp, int32_t event, VRAKWorker *worker) noexcept
{
    if (!writerRW->topicQueryDispatchEnabled) return;
    VRAKCursor *cursor =
        startServiceCursor(service, PRES_PS_SERVICE_TABLE_REMOTE_TOPIC_QUERY, 0, false, kRtqMatching, worker);
    if (cursor == nullptr) return;
    uint8_t readerHandle[24];
    // Built once before the walk, as every query that passes the filter below has this same
    // reader.
    readerInstanceHandle(readerHandle, *remoteReaderGuid);
    VRAKCursor_gotoTopFnc(cursor);
    while (VRAKCursor_gotoNextFnc(cursor)) {
        const auto *key = static_cast<const MIGRtpsGuid *>(VRAKCursor_getKeyFnc(cursor));
        const auto *ro = static_cast<const PRESPsServiceRemoteTopicQueryRO *>(VRAKCursor_getReadOnlyAreaFnc(cursor));
        // The reader is compared through the read-only area, so rows of other readers are skipped
        // without being opened for change.
        if (key == nullptr || ro == nullptr || memcmp(&ro->readerGuid, remoteReaderGuid, sizeof(MIGRtpsGuid)) != 0) {
            continue;
        }
        auto *rw = static_cast<PRESPsServiceRemoteTopicQueryRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
        if (rw == nullptr) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, kRtqMatching, ORX_LOG_ANY_FAILURE_s,
                                  "get query from table");
            // One unreadable query does not hold up the others. The function returns nothing, so
            // the log is the only trace of it.
            continue;
        }
        // Local to each query: a failure is logged and the walk goes on, unlike
        // PRESPsService_dispatchTopicQueryI, which stops.
        PRESReturnCode_t reason = PRES_RETURN_OK;
        if (PRESRemoteTopicQuery_applyDispatchDecision(rw, dispatchStamp, event) &&
            !PRESPsWriter_beginTopicQueryPublication(service, writerCursor, writerRW, &reason, rw, key, readerHandle,
                                                     ro->requestInstanceHandle, worker)) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, kRtqMatching, ORX_LOG_ANY_FAILURE_s, "begin publication");
        }
        VRAKCursor_finishReadWriteArea(cursor);
    }
    VRAKCursor_finish(cursor);
}

// The entry point for a received sample: it is transformed into a PRESTopicQueryRequest, handled,
// and its loan returned.
int32_t PRESPsService_dispatchReceivedTopicQuerySample(PRESPsService *service, PRESReturnCode_t *failReason,
                                                       const char *topicName, int32_t serviceKind, const void *sample,
                                                       const void *sampleInfo, VRAKWorker *worker) noexcept
{
    setReason(failReason, PRES_RETURN_ERROR);
    const PRESPsServiceBuiltinChannelForwarder *f = service->core.builtinChannelForwarder;
    // Both functions are required before either is called, so a sample is not transformed when its
    // loan could not be given back.
    if (f == nullptr || f->transformSampleToPres == nullptr || f->returnPresSampleLoan == nullptr ||
        sampleInfo == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, kRtqReceive, ORX_LOG_ANY_FAILURE_s,
                              "transform sample to presentation form");
        return 0;
    }
    PRESTopicQueryRequest request;
    // acceptRequest relies on this clearing: a GUID the transformation does not fill in stays zero
    // and is recognised as missing.
    memset(&request, 0, sizeof(request));
    PRESTopicQuerySelection_initialize(&request.selection);
    if (!f->transformSampleToPres(f, topicName, serviceKind, sampleInfo, &request, sample)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, kRtqReceive, ORX_LOG_ANY_FAILURE_s,
                              "transform sample to presentation form");
        return 0;
    }
    int32_t ok = handleRequest(service, failReason, request, readRequestInfo(sampleInfo), worker);
    // Runs whatever handleRequest returned, so a dropped or failed request does not keep the loan.
    // It must stay after the handling, which still reads the request.
    if (!f->returnPresSampleLoan(f, topicName, serviceKind, nullptr, &request)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, kRtqReceive, ORX_LOG_ANY_FAILURE_s,
                              "return presentation sample loan");
        ok = 0;
    }
    return ok;
}
