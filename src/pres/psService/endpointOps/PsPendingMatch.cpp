/* Pending matches of early crypto tokens. See PsPendingMatch.h.
 *
 * Records: the pending tables' RW (PRESPsServicePendingMatchRW) owns its
 * token nodes (buffers of the service's token pool) and the message copy
 * each holds; the record's finalizer gives back whatever is left.
 */
#include <string.h>

#include "pres/psService/endpointOps/PsPendingMatch.h"
#include "pres/psService/records/PsRemoteEndpointRecords.h"
#include "pres/psService/records/PsServiceEntity_impl.h"
#include "pres/psService/records/PsServiceSecurity.h"
#include "pres/psService/records/PsService_impl.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/table/Cursor.h"

using namespace zeph::pres::detail;

namespace {

const char *const ASSERT_PENDING = "PRESPsService_assertPendingMatch";
const char *const REMOVE_PENDING = "PRESPsService_removePendingMatch";
const char *const REMOVE_REMOTE = "PRESPsService_removeRemoteEndpointPendingMatches";

/* Cursor handle 0 of the pending tables (their only one). */
const int32_t PENDING_HANDLE = 0;

// Hands a message copy back through the service's operations record. A null copy is skipped, so
// callers need not test userData first. The operations must stay installed for as long as copies
// are held, since the copies go back through them.
void giveBack(PRESPsService *service, void *copy, VRAKWorker *worker) noexcept
{
    const PRESPsServicePendingTokenOperations *ops = service->core.pendingTokenOperations;
    if (copy != nullptr && ops != nullptr && ops->giveBack != nullptr) ops->giveBack(ops->param, copy, worker);
}

/* Unlinks a node, gives its message back (a node whose copy failed holds
 * none) and returns it to the pool. */
void dropNode(PRESPsService *service, VRAKInlineList *list, VRAKInlineListUserDataNode *node,
              VRAKWorker *worker) noexcept
{
    // The link lives inside the pool buffer, so the node must be off the list before the buffer is
    // returned; the message goes back while userData still names it.
    VRAKInlineList_removeNodeEA(list, &node->node);
    giveBack(service, node->userData, worker);
    node->userData = nullptr;
    VRAKFastBufferPool_returnBuffer(service->core.pendingMatchCryptoTokenPool, node);
}

// The list hands out the embedded link, and the cast to the whole node holds only while that link
// is its first member. An empty list gives null, which ends the loop in dropAll.
VRAKInlineListUserDataNode *firstNode(const VRAKInlineList *list) noexcept
{
    return reinterpret_cast<VRAKInlineListUserDataNode *>(VRAKInlineList_getFirst(list));
}

// Asks for the first node again on each pass instead of following next, because dropNode has
// already returned the buffer that held the link.
void dropAll(PRESPsService *service, PRESPsServicePendingMatchRW *rw, VRAKWorker *worker) noexcept
{
    while (VRAKInlineListUserDataNode *node = firstNode(&rw->tokens)) dropNode(service, &rw->tokens, node, worker);
}

/* Before a new record of key's remote participant: when that participant
 * holds the maximum already, its oldest record goes (with its messages).
 * The cursor is locked; it is left unpositioned. */
bool makeRoomForParticipant(VRAKCursor *cursor, const PRESPsServiceMatchingKey &key, VRAKWorker *worker) noexcept
{
    // A token for a pair already on record joins that record and adds none, so the participant's
    // limit does not apply and nothing is evicted.
    if (VRAKCursor_gotoKeyEqual(cursor, nullptr, &key)) return true; /* not a new record */
    int32_t count = 0;
    // Starts at the largest value so that the first record opened becomes the candidate, whatever
    // its serial.
    uint64_t oldestSerial = UINT64_MAX;
    PRESPsServiceMatchingKey oldest;
    memset(&oldest, 0, sizeof(oldest));
    // The walk covers the whole table, records of other participants included, so its cost grows
    // with the table and not with this participant's share.
    VRAKCursor_gotoTopFnc(cursor);
    while (VRAKCursor_gotoNextFnc(cursor)) {
        const auto *k = static_cast<const PRESPsServiceMatchingKey *>(VRAKCursor_getKeyFnc(cursor));
        if (k == nullptr || !samePrefix(k->remoteGuid, key.remoteGuid)) continue;
        // Counted before the area is opened: a record whose area cannot be opened still uses up
        // the limit, though it cannot be picked as the oldest.
        ++count;
        auto *rw = static_cast<PRESPsServicePendingMatchRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
        if (rw == nullptr) continue;
        if (rw->serial < oldestSerial) {
            oldestSerial = rw->serial;
            // The key is copied by value because k points at the record under the cursor, which
            // moves on before the key is used.
            oldest = *k;
        }
        // Each area is closed before the cursor moves to the next record.
        VRAKCursor_finishReadWriteArea(cursor);
    }
    // With 63 records the new one becomes the 64th and nothing goes; with 64 the oldest is
    // removed, leaving 63, and the new one brings the count back to 64.
    if (count < PRES_PS_PENDING_MATCHES_PER_PARTICIPANT_MAX) return true;
    PRESPsServiceCore_logParam(ORX_LOG_BIT_REMOTE, worker, ASSERT_PENDING, ORX_LOG_REMOVE_TEMPLATE, "%s",
                               "Oldest pending match of a remote participant to make room for a new one.");
    // The walk has run past the last record, so the oldest is looked up again by its saved key
    // before it can be removed.
    if (!VRAKCursor_gotoKeyEqual(cursor, nullptr, &oldest) || !VRAKCursor_removeRecord(cursor, nullptr, nullptr)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, ASSERT_PENDING, VRAK_LOG_CURSOR_REMOVE_RECORD_FAILURE_s,
                              PS_SERVICE_TABLE_NAMES[PRESPsService_isWriterObjectId(key.localObjectId)
                                                         ? PRES_PS_SERVICE_TABLE_WRITER_MATCHING_PENDING
                                                         : PRES_PS_SERVICE_TABLE_READER_MATCHING_PENDING]);
        // The caller then refuses the new token, so a failed removal does not let the participant
        // grow beyond its limit.
        return false;
    }
    return true;
}

/* Room in the record for one more token: a writer's pending match keeps
 * the newest only, a reader's the newest 9. */
void makeRoomInRecord(PRESPsService *service, PRESPsServicePendingMatchRW *rw, bool writer, VRAKWorker *worker) noexcept
{
    // Room is made before the append, so the limit includes the token to come: a reader's record
    // with 9 nodes drops one to 8 and ends at 9 again, a writer's goes from 1 to 0 to 1. Replacing
    // a writer's token is the normal course and is not logged.
    const int32_t max = writer ? PRES_PS_PENDING_MATCH_WRITER_TOKENS_MAX : PRES_PS_PENDING_MATCH_READER_TOKENS_MAX;
    while (VRAKInlineList_getSize(&rw->tokens) >= max) {
        if (!writer) {
            PRESPsServiceCore_logParam(ORX_LOG_BIT_REMOTE, worker, ASSERT_PENDING, ORX_LOG_REMOVE_TEMPLATE, "%s",
                                       "Oldest pending match CryptoToken node to make room for the new one. You may "
                                       "get decode errors later because the writer has sent you more CryptoTokens "
                                       "than you can store.");
        }
        dropNode(service, &rw->tokens, firstNode(&rw->tokens), worker);
    }
}

/* The record is open: a node at the end holding a copy of message. */
bool appendToken(PRESPsService *service, PRESPsServicePendingMatchRW *rw, bool writer, const void *message,
                 VRAKWorker *worker) noexcept
{
    // Done before a buffer is requested, so a node dropped here is back in the pool when the next
    // line takes one.
    makeRoomInRecord(service, rw, writer, worker);
    auto *node = static_cast<VRAKInlineListUserDataNode *>(
        VRAKFastBufferPool_getBuffer(service->core.pendingMatchCryptoTokenPool));
    if (node == nullptr) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, ASSERT_PENDING, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                   "InlineList node from pendingMatchCryptoTokenBufferPool.");
        return false;
    }
    // Clears whatever the buffer held from earlier use, the link fields as well as userData,
    // before the list writes its own links.
    memset(node, 0, sizeof(*node));
    // Linked before the copy is made, so the record owns the node from here on and its finalizer
    // returns the buffer even when the copy fails. Adding at the back keeps the list in arrival
    // order, on which both eviction and applying rely.
    VRAKInlineList_addNodeToBackEA(&rw->tokens, &node->node);
    // Used without a test: PRESPsService_assertPendingMatch has already refused a missing record
    // or a missing copy function.
    const PRESPsServicePendingTokenOperations *ops = service->core.pendingTokenOperations;
    /* 5: kept for a local writer, 4: for a local reader. */
    node->userData = ops->copy(ops->param, writer ? 5 : 4, message, worker);
    // The node stays in the list with null userData. It still counts towards the record's limit,
    // is skipped when tokens are applied, and has no message to give back.
    if (node->userData == nullptr) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, ASSERT_PENDING, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s",
                                   "Crypto tokens sample.\n");
        return false;
    }
    return true;
}

} // namespace

// Only the pointer is stored, so the record must outlive its use by the service.
void PRESPsService_setPendingTokenOperations(struct PRESPsService *service,
                                             const struct PRESPsServicePendingTokenOperations *operations) noexcept
{
    service->core.pendingTokenOperations = operations;
}

int32_t PRESPsService_assertPendingMatch(struct PRESPsService *service, const struct PRESPsServiceMatchingKey *key,
                                         const void *message, struct VRAKWorker *worker) noexcept
{
    const PRESPsServicePendingTokenOperations *ops = service->core.pendingTokenOperations;
    // Checked before the table is touched, so a token that could not be copied evicts no older
    // one.
    if (ops == nullptr || ops->copy == nullptr || message == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, ASSERT_PENDING, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    // The local endpoint's kind picks the table, the token limit and the sample kind, so all three
    // come from this one test.
    const bool writer = PRESPsService_isWriterObjectId(key->localObjectId);
    const int32_t table =
        writer ? PRES_PS_SERVICE_TABLE_WRITER_MATCHING_PENDING : PRES_PS_SERVICE_TABLE_READER_MATCHING_PENDING;
    ScopedCursor c;
    if (!c.start(service, table, PENDING_HANDLE, true, ASSERT_PENDING, worker)) return 0;
    // Counting, eviction and the insertion below share one cursor on the locked table, so no other
    // thread can add a record in between.
    if (!makeRoomForParticipant(c.cursor, *key, worker)) return 0;
    int32_t existed = 0;
    auto *rw = static_cast<PRESPsServicePendingMatchRW *>(
        VRAKCursor_assertAndModifyReadWriteArea(c.cursor, nullptr, &existed, nullptr, key, nullptr, nullptr));
    if (rw == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, ASSERT_PENDING, ORX_LOG_ASSERT_FAILURE_s,
                              PS_SERVICE_TABLE_NAMES[table]);
        return 0;
    }
    // The area was opened by the assert call and not by c.open(), so the scoped cursor has to be
    // told of it.
    c.rw = rw;
    // Only a new record is set up. Initialising the list of an existing one would lose the nodes
    // already queued, and a new serial would make an old record look young; a later token
    // therefore does not delay its eviction.
    if (!existed) {
        VRAKInlineList_init(&rw->tokens);
        rw->serial = ++service->core.pendingMatchSerial;
    }
    return appendToken(service, rw, writer, message, worker) ? 1 : 0;
}

int32_t PRESPsService_removePendingMatch(struct PRESPsService *service, const struct PRESPsServiceMatchingKey *key,
                                         void *localCryptoHandle, void *remoteCryptoHandle,
                                         PRESReturnCode_t *failReason, struct VRAKWorker *worker) noexcept
{
    // Set first so that every early return below reports an error unless it names another reason.
    setReason(failReason, PRES_RETURN_ERROR);
    const bool writer = PRESPsService_isWriterObjectId(key->localObjectId);
    const int32_t table =
        writer ? PRES_PS_SERVICE_TABLE_WRITER_MATCHING_PENDING : PRES_PS_SERVICE_TABLE_READER_MATCHING_PENDING;
    ScopedCursor c;
    if (!c.start(service, table, PENDING_HANDLE, true, REMOVE_PENDING, worker)) return 0;
    if (!VRAKCursor_gotoKeyEqual(c.cursor, nullptr, key)) {
        setReason(failReason, PRES_RETURN_NOT_FOUND);
        return 0;
    }
    auto *rw = static_cast<PRESPsServicePendingMatchRW *>(c.open());
    if (rw == nullptr) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, REMOVE_PENDING,
                                   ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE, "%s table\n",
                                   PS_SERVICE_TABLE_NAMES[table]);
        return 0;
    }
    // Refers to the caller's key and not to the record's, so it can still be logged after the
    // record is removed.
    const MIGRtpsGuid &g = key->remoteGuid;
    // Without a remote handle no token can be applied; the walk is skipped, but the record is
    // still removed below.
    if (remoteCryptoHandle != nullptr) {
        for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&rw->tokens); n != nullptr; n = n->next) {
            void *message = reinterpret_cast<VRAKInlineListUserDataNode *>(n)->userData;
            if (message == nullptr) continue; /* its copy failed */
            /* The remote endpoint of a local writer is a reader, and the
             * other way round. */
            if (!PRESPsService_setRemoteCryptoTokens(service, writer ? 0 : 1, remoteCryptoHandle, localCryptoHandle,
                                                     message, worker)) {
                PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, REMOVE_PENDING, ORX_LOG_FAILED_TO_SET_TEMPLATE,
                                           "Remote %s (GUID: 0x%08X,0x%08X,0x%08X:0x%08X) crypto tokens.\n",
                                           writer ? "DR" : "DW", g.hostId, g.appId, g.instanceId, g.objectId);
                // No node has been unlinked, so a retry starts again from the oldest token,
                // including those accepted in this pass.
                return 0;
            }
        }
    }
    // The area is closed before its record is removed. Applied tokens are not dropped one by one
    // here: the record's finalizer gives back the messages and nodes.
    c.close();
    if (!VRAKCursor_removeRecord(c.cursor, nullptr, nullptr)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, REMOVE_PENDING, VRAK_LOG_CURSOR_REMOVE_RECORD_FAILURE_s,
                              PS_SERVICE_TABLE_NAMES[table]);
        return 0;
    }
    if (remoteCryptoHandle == nullptr) {
        // Reported only after the removal, so the tokens do not stay queued for a match that
        // cannot take them.
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, REMOVE_PENDING, ORX_LOG_FAILED_TO_VALIDATE_TEMPLATE,
                                   "Crypto tokens received from remote %s (GUID: 0x%08X,0x%08X,0x%08X:0x%08X) are not "
                                   "compatible with local %s (OID: 0x%08X).\n",
                                   writer ? "DR" : "DW", g.hostId, g.appId, g.instanceId, g.objectId,
                                   writer ? "DW" : "DR", key->localObjectId);
        return 0;
    }
    setReason(failReason, PRES_RETURN_OK);
    return 1;
}

int32_t PRESPsService_removeRemoteEndpointPendingMatches(struct PRESPsService *service,
                                                         const struct MIGRtpsGuid *remoteGuid,
                                                         struct VRAKWorker *worker) noexcept
{
    // Here only the remote side is known, so the table follows from its kind: a remote reader's
    // tokens wait for local writers, and the other way round.
    const int32_t table = PRESPsService_remoteEndpointKind(remoteGuid->objectId) == PRES_PS_REMOTE_KIND_READER
                              ? PRES_PS_SERVICE_TABLE_WRITER_MATCHING_PENDING
                              : PRES_PS_SERVICE_TABLE_READER_MATCHING_PENDING;
    ScopedCursor c;
    if (!c.start(service, table, PENDING_HANDLE, true, REMOVE_REMOTE, worker)) return 0;
    /* The pending tables hash on the remote GUID: its records lie together
     * in key order. */
    const PRESPsServiceMatchingKey first = {*remoteGuid, 0};
    // Local object id 0 is the lowest for this GUID, so the search lands on its first record
    // whichever local endpoint that belongs to, or on a later GUID when it has none.
    bool positioned = VRAKCursor_gotoKeyLargerOrEqual(c.cursor, nullptr, &first) != 0;
    while (positioned) {
        const auto *k = static_cast<const PRESPsServiceMatchingKey *>(VRAKCursor_getKeyFnc(c.cursor));
        // The first key with another GUID ends the run. A remote endpoint without pending matches
        // stops here at once, and the result is still 1.
        if (k == nullptr || memcmp(&k->remoteGuid, remoteGuid, sizeof(*remoteGuid)) != 0) break;
        if (!VRAKCursor_removeRecord(c.cursor, nullptr, nullptr)) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, REMOVE_REMOTE, VRAK_LOG_CURSOR_REMOVE_RECORD_FAILURE_s,
                                  PS_SERVICE_TABLE_NAMES[table]);
            return 0;
        }
        // Steps on from the place of the removed record, so the search need not be repeated for
        // each one.
        positioned = VRAKCursor_gotoNextFnc(c.cursor) != 0;
    }
    return 1;
}

/* Gives back every message and node the record still holds. */
void PRESPsService_pendingMatchingTableRecordFinalize(void *param, const void *, const void *, void *readWriteArea,
                                                      struct VRAKWorker *worker) noexcept
{
    // param is the service, through which the token pool and the operations are reached; both must
    // still exist when the pending tables let go of their records.
    if (param == nullptr || readWriteArea == nullptr) return;
    dropAll(static_cast<PRESPsService *>(param), static_cast<PRESPsServicePendingMatchRW *>(readWriteArea), worker);
}
