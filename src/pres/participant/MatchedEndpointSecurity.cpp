/* Security of a match with a remote endpoint. See MatchedEndpointSecurity.h.
 *
 * One call: the remote participant's handles are read (the local ones for
 * a local-to-local match; else from its MAIN security record, whose area
 * stays held through the plug-in calls), the match permission is checked
 * when the local endpoint's mask asks for it, and the remote endpoint is
 * registered once per match; its handle and the participant crypto handle
 * fill count + 1 pairs of the match's interceptor handle state. The state
 * belongs to the match (the caller's location); this call only fills it.
 *
 * Pools: the participant's pool serves readers and one-session writers; a
 * writer of several sessions brings its own (PRESInterceptorHandleStatePool),
 * counted by shares (std::atomic: the writer's destruction and the
 * finalizers of its match records run on different threads), so a state
 * freed after its writer still has a pool to go back to.
 */
#include "pres/participant/MatchedEndpointSecurity.h"

#include <stddef.h>
#include <string.h>

#include <atomic>
#include <new>

#include "pres/participant/EndpointSecurityAttributes.h"
#include "pres/participant/Participant_impl.h"
#include "pres/participant/RemoteParticipantQueries.h"
#include "pres/participant/RemoteParticipantRecord.h"
#include "pres/participant/SecurityPluginOperations_impl.h"
#include "osapi/memory/Heap.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/table/Cursor.h"

using zeph::pres::detail::securityCall;

/* A writer's own pool and its shares (MatchedEndpointSecurity.h). */
struct PRESInterceptorHandleStatePool {
    // The pool from which VRAK buffers are taken and to which they return; it is deleted only by
    // the release that gives back the last share.
    VRAKFastBufferPool *pool;
    // One share belongs to the writer and one to every handle state taken from the pool. A writer
    // with two live states therefore stands at 3, and the pool survives the writer's own release
    // until both states have been returned.
    std::atomic<int32_t> shares;
    // A count of states only, without the writer's share. It feeds
    // PRESInterceptorHandleStatePool_getOutstanding and plays no part in deciding when the pool is
    // deleted.
    std::atomic<int32_t> outstanding;
};

namespace {

// Called once for each buffer that becomes a state with an own pool;
// PRESInterceptorHandleState_return undoes both increments. Relaxed order is enough here because
// taking a share publishes no data. The ordering that matters is in the release.
void holdShare(PRESInterceptorHandleStatePool *pool) noexcept
{
    pool->shares.fetch_add(1, std::memory_order_relaxed);
    pool->outstanding.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

PRESInterceptorHandleStatePool *PRESInterceptorHandleStatePool_new(int32_t sessions) noexcept
{
    PRESInterceptorHandleStatePool *p = nullptr;
    // The upper bound keeps sessions + 1 and the buffer size computed from it small. A zero or
    // negative session count is refused in the same way as a failed allocation, with a log entry
    // and null.
    if (sessions < 1 || sessions > 0xFFFF || !ORXOsapiHeap_allocateStructure(&p, PRESInterceptorHandleStatePool)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, "PRESInterceptorHandleStatePool_new",
                                    ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s", "Writer interceptor state buffer pool.");
        return nullptr;
    }
    // The heap hands out raw memory, so the atomics must be constructed before use. The empty
    // braces also set pool to null and both counts to 0.
    new (p) PRESInterceptorHandleStatePool{};
    VRAKFastBufferPoolProperty growth = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
    growth.growth = {2, -1, -1};
    // One pair more than there are sessions, because a match writes count + 1 pairs. With 3
    // sessions a buffer holds pairs 0 to 3, which is just enough for a call with count 3.
    p->pool = VRAKFastBufferPool_newWithParams(PRES_INTERCEPTOR_HANDLE_STATE_SIZE(sessions + 1), 8, nullptr, nullptr,
                                               nullptr, nullptr, &growth, "Writer interceptor state buffer pool.", 0);
    if (p->pool == nullptr) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, "PRESInterceptorHandleStatePool_new",
                                    ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s", "Writer interceptor state buffer pool.");
        // Placement new has no matching delete, so the destructor is run by hand before the memory
        // goes back to the heap. The release function ends the same way.
        p->~PRESInterceptorHandleStatePool();
        ORXOsapiHeap_freeStructure(p);
        return nullptr;
    }
    // This first share is the writer's, and the creator gives it back through
    // PRESInterceptorHandleStatePool_release.
    p->shares.store(1, std::memory_order_relaxed);
    return p;
}

void PRESInterceptorHandleStatePool_release(struct PRESInterceptorHandleStatePool *pool) noexcept
{
    /* acq_rel: the last share sees every buffer return before it deletes. */
    if (pool == nullptr || pool->shares.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    VRAKFastBufferPool_delete(pool->pool);
    pool->~PRESInterceptorHandleStatePool();
    ORXOsapiHeap_freeStructure(pool);
}

int32_t PRESInterceptorHandleStatePool_getOutstanding(const struct PRESInterceptorHandleStatePool *pool) noexcept
{
    // A relaxed snapshot: while other threads take or return states the number may be out of date
    // as soon as it is read, so no lifetime decision can rest on it.
    return pool != nullptr ? pool->outstanding.load(std::memory_order_relaxed) : 0;
}

struct PRESInterceptorHandleStatePoolChoice
PRESInterceptorHandleStatePool_choice(struct PRESInterceptorHandleStatePool *pool) noexcept
{
    return {pool != nullptr ? pool->pool : nullptr, pool};
}

void PRESInterceptorHandleState_return(struct PRESInterceptorHandleState *state,
                                       struct VRAKFastBufferPool *participantPool) noexcept
{
    if (state == nullptr) return;
    // ownPool is read before the buffer goes back, because the state lives inside that buffer and
    // must not be touched afterwards.
    PRESInterceptorHandleStatePool *own = state->ownPool;
    if (own == nullptr) {
        if (participantPool != nullptr) VRAKFastBufferPool_returnBuffer(participantPool, state);
        return;
    }
    VRAKFastBufferPool_returnBuffer(own->pool, state);
    own->outstanding.fetch_sub(1, std::memory_order_relaxed);
    // The release comes last. It may delete the pool and free the structure, so both the buffer
    // return and the outstanding count have to be finished before it.
    PRESInterceptorHandleStatePool_release(own);
}

namespace {

const char *const MES_METHOD = "PRESParticipant_processMatchedRemoteEndpointSecurity";
const char *const MES_TABLE = "remoteParticipantSecurity";
#define MES_GUID "(GUID: 0x%08X,0x%08X,0x%08X:0x%08X)"

/* The handles of the remote endpoint's participant. */
struct MesHandles {
    void *crypto;
    void *permissions;
    void *sharedSecret;
};

/* Everything one call works with. */
struct MesCall {
    // The pointers are borrowed from the caller for the length of one call. Only kind and handles
    // are worked out here: kind from the remote object id, handles from either the participant
    // itself or its security record.
    PRESParticipant *participant;
    PRESReturnCode_t *failReason;
    PRESInterceptorHandleState **state;
    const PRESInterceptorHandleStatePoolChoice *pool;
    const MIGRtpsGuid *remote;
    const PRESMatchedEndpointSecurityAttributes *local;
    const PRESMatchedEndpointSecurityAttributes *remoteAttributes;
    bool force;
    uint32_t count;
    int32_t kind; /* PRES_ENDPOINT_SECURITY_CLASS_* of the remote endpoint */
    MesHandles handles;
    VRAKWorker *worker;
};

const char *mesLabel(int32_t kind) noexcept
{
    return kind == PRES_ENDPOINT_SECURITY_CLASS_WRITER   ? "DW"
           : kind == PRES_ENDPOINT_SECURITY_CLASS_READER ? "DR"
                                                         : "DP";
}

// Expands to five arguments, the label and the four GUID words, so a format using it needs "%s "
// directly before MES_GUID. Further arguments go before or after the whole group, as in the
// capacity message of mesMatch.
#define MES_GUID_ARGS(c)                                                                                               \
    mesLabel((c).kind), (c).remote->hostId, (c).remote->appId, (c).remote->instanceId, (c).remote->objectId

bool mesIsLocal(const MesCall &c) noexcept
{
    // Only the three prefix words are compared. The object id names the endpoint inside the
    // participant, so it does not matter for telling whether both ends share one participant.
    const MIGRtpsGuid &own = c.participant->guid;
    return c.remote->hostId == own.hostId && c.remote->appId == own.appId && c.remote->instanceId == own.instanceId;
}

/* The match permission, when the local mask asks for it. */
bool mesPermitted(MesCall &c) noexcept
{
    // The bit follows the kind of the remote endpoint: a remote reader looks at READ_PROTECTED, a
    // remote writer at WRITE_PROTECTED. A kind that is neither has no bit and passes without a
    // check.
    const uint32_t protectedBit =
        c.kind == PRES_ENDPOINT_SECURITY_CLASS_READER   ? PRES_ENDPOINT_SECURITY_MASK_READ_PROTECTED
        : c.kind == PRES_ENDPOINT_SECURITY_CLASS_WRITER ? PRES_ENDPOINT_SECURITY_MASK_WRITE_PROTECTED
                                                        : 0u;
    const uint32_t wanted = PRES_ENDPOINT_SECURITY_MASK_VALID | protectedBit;
    // Both bits must be set. For a remote reader wanted is 0x80000001: a mask of 0x80000003 leads
    // to the check, while 0x80000002 (other direction) and 0x00000001 (not marked valid) pass
    // without one.
    if (protectedBit == 0 || (c.local->mask & wanted) != wanted) return true;
    if (c.handles.permissions == nullptr) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, MES_METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                    "Missing remote %s " MES_GUID " permissions handle for check_local_endpoint_match.",
                                    MES_GUID_ARGS(c));
        return false;
    }
    if (!securityCall(c.participant, &PRESSecurityPluginOperations::checkLocalEndpointMatch, 0,
                      c.participant->security.localPermissionsHandle, c.handles.permissions, c.kind, c.worker)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, MES_METHOD, ORX_LOG_FAILED_TO_VALIDATE_TEMPLATE,
                                    "Local %s " MES_GUID " permission match.", MES_GUID_ARGS(c));
        return false;
    }
    return true;
}

/* The match's state, taken from the pool when it has none yet; null on
 * failure (logged). */
PRESInterceptorHandleState *mesState(MesCall &c) noexcept
{
    // A state kept from an earlier call for the same match is reused as it is, so no second buffer
    // or share is taken. Its capacity is then the one of the pool it first came from, which is why
    // mesMatch compares count again.
    if (*c.state != nullptr) return *c.state;
    VRAKFastBufferPool *pool = c.pool != nullptr ? c.pool->pool : nullptr;
    // A missing pool gives size 0, and so does not reach getBuffer. It ends in the same logged
    // failure as an exhausted pool or a buffer too small for the header.
    const int32_t size = pool != nullptr ? VRAKFastBufferPool_getBufferSize(pool) : 0;
    void *buffer = size >= (int32_t)sizeof(PRESInterceptorHandleState) ? VRAKFastBufferPool_getBuffer(pool) : nullptr;
    if (buffer == nullptr) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, MES_METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                    "Interceptor handle state buffer.");
        return nullptr;
    }
    auto *state = static_cast<PRESInterceptorHandleState *>(buffer);
    memset(buffer, 0, (size_t)size); /* every pair's node in no list */
    // The capacity comes from the real buffer size and not from count. The division rounds down,
    // so spare bytes at the end that do not fill a whole pair are never counted.
    state->pairCapacity =
        (uint32_t)(((size_t)size - sizeof(PRESInterceptorHandleState)) / sizeof(PRESInterceptorHandlePair));
    // The pairs start right behind the header in the same buffer. Since this pointer refers into
    // the buffer itself, a state cannot be moved or copied byte by byte to another place.
    state->pairs = reinterpret_cast<PRESInterceptorHandlePair *>(state + 1);
    state->ownPool = c.pool->ownPool;
    if (state->ownPool != nullptr) holdShare(state->ownPool);
    *c.state = state;
    return state;
}

/* Registers the remote endpoint once per match and fills the pairs. */
bool mesRegister(MesCall &c, PRESInterceptorHandleState *state) noexcept
{
    const bool localHandle = c.local->cryptoHandle != nullptr;
    // With neither a local crypto handle nor force, registration is skipped but the call still
    // succeeds, and the participant handles below are filled in when there are any.
    if (state->remoteEndpointHandle == nullptr && (localHandle || c.force)) {
        if (c.handles.crypto == nullptr) {
            PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, MES_METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                        "Remote %s " MES_GUID " interceptor handle.", MES_GUID_ARGS(c));
            return false;
        }
        PRESSecurityMatchedEndpointRequest request;
        request.localEndpointCryptoHandle = c.local->cryptoHandle;
        request.remoteParticipantCryptoHandle = c.handles.crypto;
        request.remoteEndpointAttributesHandle =
            c.remoteAttributes != nullptr ? c.remoteAttributes->cryptoHandle : nullptr;
        request.sharedSecretHandle = c.handles.sharedSecret;
        request.endpointKind = c.kind;
        void *registered = securityCall(c.participant, &PRESSecurityPluginOperations::registerMatchedRemoteEndpoint,
                                        static_cast<void *>(nullptr),
                                        static_cast<const PRESSecurityMatchedEndpointRequest *>(&request), c.worker);
        if (registered == nullptr) {
            PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, MES_METHOD, ORX_LOG_FAILED_TO_REGISTER_TEMPLATE,
                                        "Matched remote %s " MES_GUID ".", MES_GUID_ARGS(c));
            return false;
        }
        // Stored only after the plug-in returned a handle. A failed registration leaves it null,
        // so a later call with the same state tries again.
        state->remoteEndpointHandle = registered;
        // The bound is inclusive: count 1 fills pairs 0 and 1. All pairs share the one registered
        // handle, and the node gets it too because the protocol endpoint lists the receiver
        // through that node.
        for (uint32_t i = 0; i <= c.count; ++i) {
            state->pairs[i].endpointHandle = registered;
            state->pairs[i].submessageNode.handle = registered;
        }
    }
    if (c.handles.crypto != nullptr) {
        for (uint32_t i = 0; i <= c.count; ++i) state->pairs[i].participantHandle = c.handles.crypto;
    }
    state->pairCount = c.count + 1;
    return true;
}

/* The steps after the handles are known. */
bool mesMatch(MesCall &c) noexcept
{
    // The permission check comes first, so a refused match fails before a buffer is taken or
    // anything is registered, even when there is no crypto handle to store.
    if (!mesPermitted(c)) return false;
    // Nothing could be written into a state here, so the match succeeds and no pool buffer is used
    // up; *state keeps whatever it held before.
    if (c.handles.crypto == nullptr && c.local->cryptoHandle == nullptr && !c.force) return true;
    PRESInterceptorHandleState *state = mesState(c);
    if (state == nullptr) return false;
    // Pairs 0 to count are written, so count itself must be a valid index. With a capacity of 4,
    // count 3 passes and count 4 is refused, before any pair is touched.
    if (c.count >= state->pairCapacity) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, MES_METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                    "Interceptor handle state of %u pairs for remote %s " MES_GUID " (%u wanted).",
                                    state->pairCapacity, MES_GUID_ARGS(c), c.count + 1);
        return false;
    }
    return mesRegister(c, state);
}

/* The steps with the remote participant's MAIN security record held. */
int32_t mesWithRemoteRecord(MesCall &c) noexcept
{
    VRAKCursor *cursor =
        PRESParticipant_startCursor(c.participant->remoteParticipantSecurityCursor, MES_TABLE, 0, MES_METHOD, c.worker);
    if (cursor == nullptr) return 0;
    int32_t result = 0;
    const MIGRtpsGuidPrefix prefix = {c.remote->hostId, c.remote->appId, c.remote->instanceId};
    if (!PRESParticipant_gotoRemoteParticipant(cursor, &prefix, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN, 1)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_REMOTE, MES_METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                    "Remote %s (GUID: 0x%08X,0x%08X,0x%08X) key has been removed from \"%s\" table.",
                                    "DP", prefix.hostId, prefix.appId, prefix.instanceId, MES_TABLE);
        if (c.failReason != nullptr) *c.failReason = PRES_RETURN_NOT_FOUND;
    } else {
        auto *rw = static_cast<PRESRemoteParticipantSecurityRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
        if (rw == nullptr) {
            PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, MES_METHOD, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE,
                                        "Remote %s (GUID: 0x%08X,0x%08X,0x%08X) record in \"%s\" table.", "DP",
                                        prefix.hostId, prefix.appId, prefix.instanceId, MES_TABLE);
        } else {
            c.handles = {rw->cryptoHandle, rw->remotePermissionsHandle, rw->sharedSecretHandle};
            // The handles were copied as plain pointers, so the read-write area is finished only
            // after mesMatch returns. Finishing it earlier would let go of the record while the
            // plug-in still works with them.
            result = mesMatch(c) ? 1 : 0;
            VRAKCursor_finishReadWriteArea(cursor);
        }
    }
    // Reached with or without a record, so the worker's cursor is given back on every path after a
    // successful start.
    VRAKCursor_finish(cursor);
    return result;
}

} // namespace

int32_t PRESParticipant_processMatchedRemoteEndpointSecurity(
    struct PRESParticipant *participant, PRESReturnCode_t *failReason, struct PRESInterceptorHandleState **state,
    const struct PRESInterceptorHandleStatePoolChoice *pool, const struct MIGRtpsGuid *remoteGuid,
    const struct PRESMatchedEndpointSecurityAttributes *localAttributes,
    const struct PRESMatchedEndpointSecurityAttributes *remoteAttributes, int32_t force, uint32_t count,
    struct VRAKWorker *worker) noexcept
{
    // Set before any step can fail, so the other functions only have to overwrite it for the
    // not-found case. It is not reset on success: the value means something only when the call
    // returns 0.
    if (failReason != nullptr) *failReason = PRES_RETURN_ERROR;
    if (PRESParticipant_getSecurityPluginOperations(participant) == nullptr) return 1;
    MesCall c = {participant,
                 failReason,
                 state,
                 pool,
                 remoteGuid,
                 localAttributes,
                 remoteAttributes,
                 force != 0,
                 count,
                 PRESParticipant_getEndpointSecurityClass(remoteGuid->objectId),
                 {nullptr, nullptr, nullptr},
                 worker};
    // For this value count + 1 would wrap to 0 and a loop running while i <= count would never
    // end.
    if (count == UINT32_MAX) return 0;
    if (mesIsLocal(c)) {
        // A participant has no security record of itself to look up, so its own handles stand in
        // for the remote ones. There is no shared secret in this case, and the registration
        // request carries null for it.
        c.handles = {participant->security.localCryptoHandle, participant->security.localPermissionsHandle, nullptr};
        return mesMatch(c) ? 1 : 0;
    }
    return mesWithRemoteRecord(c);
}
