/* The receive path: choosing a receive resource, the plug-in receive, the
 * loan and the disown, binding, and the processing-time measurement.
 *
 * Ownership: a receive resource's `worker` is set and cleared only under
 * the receiver's record area (receiver->resourceEA), so at most one thread
 * owns a resource. Shared mode owns it from the selection in receiveFast to
 * the disown; bound mode from bindResource to the disown after the loop.
 * An owned resource is never destroyed by an entry-port removal (which only
 * wakes the owner), so the plug-in handle copied out of the row stays valid
 * while the owner blocks in the plug-in with no cursor started: a blocked
 * thread holds up neither the table nor the database's clean-up.
 *
 * Bound mode keeps, per worker, the resource row its last receive read
 * (reference, read-only area, the receiver's count of resource changes read
 * before the row): the next receive on that reference uses it without a
 * cursor while the count is unchanged. Binding, unbinding, entry ports
 * added or removed, disowning, removing a row and the table's removal all
 * step the count after they are done.
 *
 * Threads: any number of receive threads, each with its own worker, message
 * and receive buffer. The per-worker cache (processing time, kept row) is
 * touched only by its worker. The receiver's state is read here while shutdown writes
 * it, so both sides use atomic accesses.
 */
#include <stddef.h>
#include <string.h>

#include "clock/Clock.h"
#include "netio/receiver/Receiver_impl.h"
#include "osapi/thread/Thread.h"
#include "osapi/utility/RateLimiter.h"
#include "vrak/worker/Worker.h"

namespace {

using namespace zeph::netio::detail;

const char *const RECEIVE_METHOD = "ORXNetioReceiver_receiveFast";
/* The sleep of first-free selection when every resource is taken: 93.75 ms. */
const ORXNtpTime ALL_TAKEN_SLEEP = {0, 0x18000000u};

bool isNullReference(const VRAKWeakReference *wr) noexcept
{
    return wr->manager == nullptr || wr->slot == VRAK_WEAK_REFERENCE_SLOT_NONE;
}

void clearReference(VRAKWeakReference *wr) noexcept
{
    const VRAKWeakReference none = VRAK_WEAK_REFERENCE_INITIALIZER;
    *wr = none;
}

void clearMessage(ORXNetioReceivedMessage *m) noexcept
{
    m->message.buffer.length = 0;
    m->message.buffer.pointer = nullptr;
    m->message.loan_handle = ZEPH_TRANSPORT_MESSAGE_LOAN_NONE;
    m->message.source_tag = nullptr;
}

bool isFree(const ORXNetioReceiverResourceTableRecordRW *rw) noexcept
{
    return rw->refCount > 0 && rw->worker == nullptr;
}

/* Opens the read-write area of the row the cursor is on; a row being
 * removed costs a LOCAL line, any other failure an ERROR line. */
ORXNetioReceiverResourceTableRecordRW *openResource(VRAKCursor *cursor, bool *removed, const char *method) noexcept
{
    int32_t reason = VRAK_CURSOR_FAIL_REASON_NONE;
    auto *rw =
        static_cast<ORXNetioReceiverResourceTableRecordRW *>(VRAKCursor_modifyReadWriteAreaSafe(cursor, &reason));
    *removed = rw == nullptr && reason == VRAK_CURSOR_FAIL_REASON_RECORD_REMOVED;
    if (rw == nullptr) {
        ORXNetioLog_paramMsg(*removed ? ORX_LOG_BIT_LOCAL : ORX_LOG_BIT_ERROR, RECEIVER_SUB, method,
                             ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE, "in \"%s\" table", RESOURCE_TABLE);
    }
    return rw;
}

enum class Selection { Taken, NoneFree, Failed };

/* Claims the first row that `wanted` accepts (read under the row's area):
 * Taken, NoneFree when no row is accepted, Failed when a row cannot be
 * opened. A claimed row gets the worker and, with `stamp`, the next
 * service stamp. */
template <typename Wanted>
Selection claimFirst(VRAKCursor *cursor, VRAKWorker *worker, uint32_t *stamp, Wanted wanted) noexcept
{
    VRAKCursor_gotoTopFnc(cursor);
    while (VRAKCursor_gotoNextFnc(cursor)) {
        bool removed = false;
        ORXNetioReceiverResourceTableRecordRW *rw = openResource(cursor, &removed, RECEIVE_METHOD);
        if (rw == nullptr) {
            if (removed) {
                continue;
            }
            return Selection::Failed;
        }
        const bool take = wanted(rw);
        if (take) {
            rw->worker = worker;
            if (stamp != nullptr) {
                rw->serviced = __atomic_add_fetch(stamp, 1u, __ATOMIC_RELAXED);
            }
        }
        VRAKCursor_finishReadWriteArea(cursor);
        if (take) {
            return Selection::Taken;
        }
    }
    return Selection::NoneFree;
}

/* First-free: the first row with entry ports and no owner. */
Selection takeFirstFree(VRAKCursor *cursor, VRAKWorker *worker) noexcept
{
    return claimFirst(cursor, worker, nullptr,
                      [](const ORXNetioReceiverResourceTableRecordRW *rw) { return isFree(rw); });
}

/* Least-recently-serviced: the free row with the smallest `serviced`. The
 * stamps come from a 32-bit counter that wraps, so they compare in serial
 * order: a is older than b when a - b, as unsigned, is 2^31 or more. That
 * holds while no two free resources were stamped 2^31 takes apart, far more
 * than a participant ever performs between two services of one resource. */
Selection takeLeastRecentlyServiced(ORXNetioReceiver *r, VRAKCursor *cursor, VRAKWorker *worker) noexcept
{
    bool found = false;
    uint32_t oldest = 0;
    VRAKCursor_gotoTopFnc(cursor);
    while (VRAKCursor_gotoNextFnc(cursor)) {
        ORXNetioReceiverResourceTableRecordRW rw;
        if (!VRAKCursor_copyReadWriteArea(cursor, nullptr, &rw, (int32_t)sizeof(rw), 0, 0) || !isFree(&rw)) {
            continue;
        }
        if (!found || rw.serviced - oldest >= 0x80000000u) {
            oldest = rw.serviced;
            found = true;
        }
    }
    if (!found) {
        return Selection::NoneFree;
    }
    const Selection taken =
        claimFirst(cursor, worker, &r->serviceCounter, [oldest](const ORXNetioReceiverResourceTableRecordRW *rw) {
            return isFree(rw) && rw->serviced == oldest;
        });
    if (taken != Selection::NoneFree) {
        return taken;
    }
    ORXNetioLog_msg(ORX_LOG_BIT_ERROR, RECEIVER_SUB, RECEIVE_METHOD, ORX_NETIO_LOG_RECEIVER_NO_SERVICEABLE_ENTRYPORT);
    return Selection::Failed;
}

/* Gives back a claim made by the selection when the call cannot go on. */
void releaseClaim(VRAKCursor *cursor) noexcept
{
    bool removed = false;
    ORXNetioReceiverResourceTableRecordRW *rw = openResource(cursor, &removed, RECEIVE_METHOD);
    if (rw != nullptr) {
        rw->worker = nullptr;
        VRAKCursor_finishReadWriteArea(cursor);
    }
}

/* later - earlier, seconds clamped to the signed 32-bit range. */
ORXNtpTime elapsedSince(const ORXNtpTime &later, const ORXNtpTime &earlier) noexcept
{
    ORXNtpTime d;
    ORXNtpTime_subtract(&d, &later, &earlier);
    if (d.sec > INT32_MAX) {
        d.sec = INT32_MAX;
    } else if (d.sec < INT32_MIN) {
        d.sec = INT32_MIN;
    }
    return d;
}

/* Logs the processing of the worker's previous message when it took longer
 * than this resource's threshold; the cache is then consumed. */
void checkProcessingTime(ORXNetioReceiver *r, ORXNetioReceiverWorkerCache *cache,
                         const ORXNetioReceiverResourceTableRecordRO &ro) noexcept
{
    if (!cache->pending) {
        return;
    }
    ORXNtpTime now = {0, 0};
    if (r->clock == nullptr || !ORXClock_getTime(r->clock, &now)) {
        ORXNetioLog_msg(ORX_LOG_BIT_WARNING, RECEIVER_SUB, RECEIVE_METHOD, ORX_CLOCK_LOG_GET_TIME_FAILURE);
    }
    const ORXNtpTime elapsed = elapsedSince(now, cache->receptionTime);
    if (ORXNtpTime_compare(&elapsed, &ro.processMessageTimeBasedLoggingThreshold) > 0) {
        ORXNetioLog_msg(ORX_LOG_BIT_WARNING, RECEIVER_SUB, RECEIVE_METHOD,
                        ORX_NETIO_LOG_PROCESS_MESSAGE_TIME_BASED_LOGGING_fdds, ORXNtpTime_toDouble(&elapsed),
                        cache->bytes, cache->port, ORX_NETIO_RECEIVER_PROCESS_MESSAGE_TIMEOUT_PROPERTY);
    }
    cache->pending = 0;
}

/* The plug-in's report checked before anything reads the bytes: in the
 * caller's buffer it must fit that buffer; a loaned buffer must exist and
 * stay within the plug-in's largest message. */
bool messageFits(const ZEPH_Transport_Message &m, const VRAKBuffer *receiveBuffer,
                 const ZEPH_Transport_Plugin *plugin) noexcept
{
    if (m.buffer.pointer == nullptr || m.buffer.length <= 0) {
        return false;
    }
    if (m.loan_handle == ZEPH_TRANSPORT_MESSAGE_LOAN_NONE) {
        return receiveBuffer != nullptr && m.buffer.length <= receiveBuffer->length;
    }
    const int32_t largest = plugin->property != nullptr ? plugin->property->message_size_max : 0;
    return largest <= 0 || m.buffer.length <= largest;
}

/* Starts the scope's cursor (locking the table when asked) on the resource
 * of the reference and returns its read-only area; null when the cursor
 * cannot start, when the reference no longer resolves (no log: the row is
 * gone) or when the row has no read-only area. */
const ORXNetioReceiverResourceTableRecordRO *gotoResource(CursorScope &scope, ORXNetioReceiver *r,
                                                          const VRAKWeakReference *resourceWR, bool lock,
                                                          const char *method, VRAKWorker *worker) noexcept
{
    scope.cursor = startCursor(r->receiveResourceCursors, RESOURCE_TABLE, lock, method, worker);
    if (scope.cursor == nullptr || !VRAKCursor_gotoWeakReference(scope.cursor, nullptr, resourceWR)) {
        return nullptr;
    }
    const auto *ro =
        static_cast<const ORXNetioReceiverResourceTableRecordRO *>(VRAKCursor_getReadOnlyAreaFnc(scope.cursor));
    if (ro == nullptr) {
        ORXNetioLog_msg(ORX_LOG_BIT_ERROR, RECEIVER_SUB, method, VRAK_LOG_CURSOR_GET_READ_ONLY_AREA_FAILURE_s,
                        RESOURCE_TABLE);
    }
    return ro;
}

/* The worker's cache record, or null after its allocation failed. */
ORXNetioReceiverWorkerCache *workerCacheOf(ORXNetioReceiver *r, VRAKWorker *worker) noexcept
{
    return static_cast<ORXNetioReceiverWorkerCache *>(VRAKWorker_assertObject(worker, r->workerCache));
}

/* Bound mode: points *ro at the read-only area of the reference's resource
 * when this worker owns it and it has entry ports (RECEIVED), or gives the
 * code to return. The worker's kept row answers while the receiver's count
 * of resource changes reads as when the row was read: the count is read
 * before the row, and every change steps it once complete, so a change made
 * meanwhile leaves the kept row stale for the next receive. *ro is then the
 * kept row itself (only this worker changes it, and not before its next
 * receive); a row read now is copied to *copy, and *ro points there. */
int32_t findBoundResource(ORXNetioReceiver *r, const VRAKWeakReference *resourceWR, VRAKWorker *worker,
                          ORXNetioReceiverWorkerCache *wc, ORXNetioReceiverResourceTableRecordRO *copy,
                          const ORXNetioReceiverResourceTableRecordRO **ro) noexcept
{
    const uint32_t changes = __atomic_load_n(&r->resourceChanges, __ATOMIC_ACQUIRE);
    if (wc != nullptr && wc->keptValid && wc->keptChanges == changes &&
        VRAKWeakReference_isSameInline(&wc->keptWR, resourceWR)) {
        *ro = &wc->keptRO;
        return ORX_NETIO_RECEIVER_RECEIVED;
    }
    *ro = copy;
    CursorScope scope{startCursor(r->receiveResourceCursors, RESOURCE_TABLE, false, RECEIVE_METHOD, worker)};
    VRAKCursor *cursor = scope.cursor;
    if (cursor == nullptr) {
        return ORX_NETIO_RECEIVER_NOTHING;
    }
    if (isNullReference(resourceWR)) {
        ORXNetioLog_msg(ORX_LOG_BIT_ERROR, RECEIVER_SUB, RECEIVE_METHOD, ORX_LOG_ANY_FAILURE_s, "invalid WR");
        return ORX_NETIO_RECEIVER_NOTHING;
    }
    if (!VRAKCursor_gotoWeakReference(cursor, nullptr, resourceWR)) {
        return ORX_NETIO_RECEIVER_BOUND_RESOURCE_GONE;
    }
    struct {
        VRAKWorker *worker;
        uint32_t refCount;
    } state = {nullptr, 0};
    static_assert(offsetof(ORXNetioReceiverResourceTableRecordRW, refCount) ==
                      offsetof(ORXNetioReceiverResourceTableRecordRW, worker) + sizeof(VRAKWorker *),
                  "worker and refCount are copied as one run");
    if (!VRAKCursor_copyReadWriteArea(cursor, nullptr, &state, (int32_t)(sizeof(VRAKWorker *) + sizeof(uint32_t)),
                                      (int32_t)offsetof(ORXNetioReceiverResourceTableRecordRW, worker), 0)) {
        ORXNetioLog_msg(ORX_LOG_BIT_ERROR, RECEIVER_SUB, RECEIVE_METHOD, VRAK_LOG_CURSOR_COPY_FAILURE_s,
                        RESOURCE_TABLE);
        return ORX_NETIO_RECEIVER_BOUND_RESOURCE_GONE;
    }
    if (state.worker != worker) {
        /* Only the owner may block in it: a resource nobody owns is
         * destroyed when its last entry port goes. */
        ORXNetioLog_msg(ORX_LOG_BIT_ERROR, RECEIVER_SUB, RECEIVE_METHOD, ORX_LOG_ANY_FAILURE_s,
                        "receive on a resource not bound to this worker");
        return ORX_NETIO_RECEIVER_BOUND_RESOURCE_GONE;
    }
    if (state.refCount == 0) {
        return ORX_NETIO_RECEIVER_BOUND_RESOURCE_IDLE;
    }
    const auto *area =
        static_cast<const ORXNetioReceiverResourceTableRecordRO *>(VRAKCursor_getReadOnlyAreaFnc(cursor));
    if (area == nullptr) {
        ORXNetioLog_msg(ORX_LOG_BIT_ERROR, RECEIVER_SUB, RECEIVE_METHOD, ORX_LOG_GET_FAILURE_s, RESOURCE_TABLE);
        return ORX_NETIO_RECEIVER_NOTHING;
    }
    /* The resource is bound to us: its row stays while we own it, and the
     * copy lets the cursor go before the receive blocks. */
    *copy = *area;
    if (wc != nullptr) {
        wc->keptValid = 1;
        wc->keptChanges = changes;
        wc->keptWR = *resourceWR;
        wc->keptRO = *copy;
    }
    return ORX_NETIO_RECEIVER_RECEIVED;
}

/* Shared mode: claims a resource by the receiver's selection, sets the
 * reference to it and copies its read-only area to *ro (RECEIVED), or
 * gives the code to return with the reference cleared and no claim held. */
int32_t claimSharedResource(ORXNetioReceiver *r, VRAKWeakReference *resourceWR, VRAKWorker *worker,
                            ORXNetioReceiverResourceTableRecordRO *ro) noexcept
{
    CursorScope scope{startCursor(r->receiveResourceCursors, RESOURCE_TABLE, false, RECEIVE_METHOD, worker)};
    VRAKCursor *cursor = scope.cursor;
    if (cursor == nullptr) {
        return ORX_NETIO_RECEIVER_NOTHING;
    }
    const bool leastRecentlyServiced = (r->property.flags & ORX_NETIO_RECEIVER_FLAG_LEAST_RECENTLY_SERVICED) != 0;
    const Selection s =
        leastRecentlyServiced ? takeLeastRecentlyServiced(r, cursor, worker) : takeFirstFree(cursor, worker);
    if (s == Selection::NoneFree) {
        clearReference(resourceWR);
        if (!leastRecentlyServiced) {
            VRAKCursor_finish(cursor);
            scope.cursor = nullptr;
            ORXOsapiThread_sleep(&ALL_TAKEN_SLEEP);
        }
        return ORX_NETIO_RECEIVER_NOTHING;
    }
    if (s == Selection::Failed) {
        return ORX_NETIO_RECEIVER_NOTHING;
    }
    if (!VRAKCursor_lookupWeakReference(cursor, nullptr, resourceWR)) {
        ORXNetioLog_msg(ORX_LOG_BIT_ERROR, RECEIVER_SUB, RECEIVE_METHOD, VRAK_LOG_CURSOR_CREATE_WR_FAILURE_s,
                        RESOURCE_TABLE);
        /* Without a reference the caller could never give it back. */
        releaseClaim(cursor);
        clearReference(resourceWR);
        return ORX_NETIO_RECEIVER_NOTHING;
    }
    const auto *area =
        static_cast<const ORXNetioReceiverResourceTableRecordRO *>(VRAKCursor_getReadOnlyAreaFnc(cursor));
    if (area == nullptr) {
        ORXNetioLog_msg(ORX_LOG_BIT_ERROR, RECEIVER_SUB, RECEIVE_METHOD, ORX_LOG_GET_FAILURE_s, RESOURCE_TABLE);
        releaseClaim(cursor);
        clearReference(resourceWR);
        return ORX_NETIO_RECEIVER_NOTHING;
    }
    /* The resource is ours: its row stays while we own it. */
    *ro = *area;
    return ORX_NETIO_RECEIVER_RECEIVED;
}

/* Shared mode: records a loaned message on its resource, so that the
 * resource outlives the loan should its last entry port go meanwhile.
 * RECEIVED, or NOTHING when the row cannot be reached for a reason other
 * than its removal. */
int32_t recordLoan(ORXNetioReceiver *r, const VRAKWeakReference *resourceWR, const ZEPH_Transport_Message *loaned,
                   VRAKWorker *worker) noexcept
{
    CursorScope scope{startCursor(r->receiveResourceCursors, RESOURCE_TABLE, false, RECEIVE_METHOD, worker)};
    if (scope.cursor == nullptr) {
        return ORX_NETIO_RECEIVER_NOTHING;
    }
    if (!VRAKCursor_gotoWeakReference(scope.cursor, nullptr, resourceWR)) {
        ORXNetioLog_msg(ORX_LOG_BIT_LOCAL, RECEIVER_SUB, RECEIVE_METHOD, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s,
                        RESOURCE_TABLE);
        return ORX_NETIO_RECEIVER_RECEIVED;
    }
    bool removed = false;
    ORXNetioReceiverResourceTableRecordRW *rw = openResource(scope.cursor, &removed, RECEIVE_METHOD);
    if (rw == nullptr) {
        return removed ? ORX_NETIO_RECEIVER_RECEIVED : ORX_NETIO_RECEIVER_NOTHING;
    }
    rw->loanedMessage = *loaned;
    VRAKCursor_finishReadWriteArea(scope.cursor);
    return ORX_NETIO_RECEIVER_RECEIVED;
}

} // namespace

extern "C" {

int32_t ORXNetioReceiver_receiveFast(struct ORXNetioReceiver *receiver, struct ORXNetioReceivedMessage *message,
                                     struct VRAKWeakReference *resourceWR, const struct VRAKBuffer *receiveBuffer,
                                     struct VRAKWorker *worker) noexcept
{
    const char *const METHOD_NAME = RECEIVE_METHOD;
    if ((__atomic_load_n(&receiver->state, __ATOMIC_ACQUIRE) & ORX_NETIO_RECEIVER_STATE_ENABLED) == 0) {
        return ORX_NETIO_RECEIVER_NOT_ENABLED;
    }
    clearMessage(message);
    const bool bound = (receiver->property.flags & ORX_NETIO_RECEIVER_FLAG_BOUND_RESOURCE) != 0;
    ORXNetioReceiverWorkerCache *wc = bound ? workerCacheOf(receiver, worker) : nullptr;
    ORXNetioReceiverResourceTableRecordRO copy;
    const ORXNetioReceiverResourceTableRecordRO *resource = &copy;
    const int32_t found = bound ? findBoundResource(receiver, resourceWR, worker, wc, &copy, &resource)
                                : claimSharedResource(receiver, resourceWR, worker, &copy);
    if (found != ORX_NETIO_RECEIVER_RECEIVED) {
        return found;
    }
    const ORXNetioReceiverResourceTableRecordRO &ro = *resource;

    ORXNetioReceiverWorkerCache *cache = nullptr;
    if (ro.enableTimeBasedLogging && ORXLog_isOn(ORXNetioLog_g_instrumentationMask, ORXNetioLog_g_submoduleMask,
                                                 ORX_LOG_BIT_WARNING, RECEIVER_SUB, nullptr)) {
        cache = wc != nullptr ? wc : workerCacheOf(receiver, worker);
        if (cache != nullptr) {
            checkProcessingTime(receiver, cache, ro);
        }
    }

    const int32_t result =
        ZEPH_Transport_Plugin_receive(ro.transport, &message->message, receiveBuffer, &ro.resourceStorage, worker);
    bool received = result > 0 && message->message.buffer.length > 0;
    if (received && !messageFits(message->message, receiveBuffer, ro.transport)) {
        ORXLog_malformedInputParamMsg(ORXNetioLog, ORX_LOG_MODULE_NETIO, ORX_LOG_BIT_WARNING, RECEIVER_SUB, nullptr,
                                      METHOD_NAME, ORX_LOG_FAILURE_TEMPLATE,
                                      "dropped a message of %d bytes that the transport reported on port %u\n",
                                      (int)message->message.buffer.length, (unsigned)ro.port);
        received = false;
    }
    if (!received) {
        if (message->message.loan_handle != ZEPH_TRANSPORT_MESSAGE_LOAN_NONE) {
            ZEPH_Transport_Plugin_returnLoan(ro.transport, &ro.resourceStorage, &message->message, worker);
        }
        clearMessage(message);
        if (bound) {
            return ORX_NETIO_RECEIVER_BOUND_RESOURCE_IDLE;
        }
        ORXNetioReceiver_returnLoanAndDisownResource(receiver, resourceWR, nullptr, worker);
        clearReference(resourceWR);
        return ORX_NETIO_RECEIVER_NOTHING;
    }

    ORXNtpTime now = {0, 0};
    if (receiver->clock == nullptr || !ORXClock_getTime(receiver->clock, &now)) {
        ORXNetioLog_msg(ORX_LOG_BIT_WARNING, RECEIVER_SUB, METHOD_NAME, ORX_CLOCK_LOG_GET_TIME_FAILURE);
    }
    message->receptionTime = now;
    /* Filled for every message, capture or not: the interpreter and the
     * protocol services compare the source address with the peers'
     * (heard locators, counts that only a peer's own address may jump). */
    {
        memset(&message->captureInfo, 0, sizeof(message->captureInfo));
        message->captureInfo.transport_classid = ro.transport->property->classid;
        ZEPH_Transport_Plugin_getReceiveResourceCaptureInfo(ro.transport, &message->captureInfo, &ro.resourceStorage,
                                                            message->message.source_tag);
    }
    if (cache != nullptr && ro.processMessageTimeBasedLoggingThreshold.sec < (int64_t)0xFFFFFFFF) {
        cache->pending = 1;
        cache->bytes = message->message.buffer.length;
        cache->port = (int32_t)ro.port;
        cache->receptionTime = now;
    }
    if (ORXLog_isOn(ORXNetioLog_g_instrumentationMask, ORXNetioLog_g_submoduleMask, ORX_LOG_BIT_DEBUG, RECEIVER_SUB,
                    nullptr)) {
        ORXNetioLog_paramMsg(ORX_LOG_BIT_DEBUG, RECEIVER_SUB, METHOD_NAME, ORX_LOG_MESSAGE_RECEIVED_TEMPLATE,
                             "%s received %d bytes", worker->name != nullptr ? worker->name : "worker",
                             (int)message->message.buffer.length);
    }
    if (!bound && message->message.loan_handle != ZEPH_TRANSPORT_MESSAGE_LOAN_NONE) {
        return recordLoan(receiver, resourceWR, &message->message, worker);
    }
    return ORX_NETIO_RECEIVER_RECEIVED;
}

void ORXNetioReceiver_returnLoan(struct ORXNetioReceiver *receiver, const struct VRAKWeakReference *resourceWR,
                                 struct ORXNetioReceivedMessage *message, struct VRAKWorker *worker) noexcept
{
    const char *const METHOD_NAME = "ORXNetioReceiver_returnLoan";
    if (message->message.loan_handle == ZEPH_TRANSPORT_MESSAGE_LOAN_NONE) {
        return;
    }
    CursorScope scope{nullptr};
    const ORXNetioReceiverResourceTableRecordRO *ro =
        gotoResource(scope, receiver, resourceWR, false, METHOD_NAME, worker);
    if (ro == nullptr) {
        return;
    }
    ZEPH_Transport_Plugin_returnLoan(ro->transport, &ro->resourceStorage, &message->message, worker);
}

void ORXNetioReceiver_returnLoanAndDisownResource(struct ORXNetioReceiver *receiver,
                                                  const struct VRAKWeakReference *resourceWR,
                                                  struct ORXNetioReceivedMessage *message,
                                                  struct VRAKWorker *worker) noexcept
{
    const char *const METHOD_NAME = "ORXNetioReceiver_returnLoanAndDisownResource";
    CursorScope scope{nullptr};
    const ORXNetioReceiverResourceTableRecordRO *ro =
        gotoResource(scope, receiver, resourceWR, true, METHOD_NAME, worker);
    if (ro == nullptr) {
        return;
    }
    auto *rw =
        static_cast<ORXNetioReceiverResourceTableRecordRW *>(VRAKCursor_modifyReadWriteArea(scope.cursor, nullptr));
    if (rw == nullptr) {
        ORXNetioLog_paramMsg(ORX_LOG_BIT_ERROR, RECEIVER_SUB, METHOD_NAME,
                             ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE, "in \"%s\" table", RESOURCE_TABLE);
        return;
    }
    const bool bound = (receiver->property.flags & ORX_NETIO_RECEIVER_FLAG_BOUND_RESOURCE) != 0;
    const bool loaned = message != nullptr && message->message.loan_handle != ZEPH_TRANSPORT_MESSAGE_LOAN_NONE;
    if (loaned && !bound) {
        memset(&rw->loanedMessage, 0, sizeof(rw->loanedMessage));
    }
    const bool unused = rw->refCount == 0;
    if (unused || !bound) {
        rw->worker = nullptr;
    }
    VRAKCursor_finishReadWriteArea(scope.cursor);
    if (bound && unused) {
        noteResourceChange(receiver);
    }
    ZEPH_Transport_Plugin *plugin = ro->transport;
    ZEPH_Transport_RecvResource handle = ro->resourceStorage;
    if (loaned) {
        ZEPH_Transport_Plugin_returnLoan(plugin, &handle, &message->message, worker);
    }
    if (unused && removeCurrentRow(scope.cursor, RESOURCE_TABLE, METHOD_NAME)) {
        noteResourceChange(receiver);
        ZEPH_Transport_Plugin_destroyRecvResource(plugin, &handle);
    }
}

int32_t ORXNetioReceiver_bindResource(struct ORXNetioReceiver *receiver, const struct VRAKWeakReference *resourceWR,
                                      struct VRAKWorker *threadWorker, struct VRAKWorker *worker) noexcept
{
    const char *const METHOD_NAME = "ORXNetioReceiver_bindResource";
    CursorScope scope{startCursor(receiver->receiveResourceCursors, RESOURCE_TABLE, false, METHOD_NAME, worker)};
    if (scope.cursor == nullptr) {
        return 0;
    }
    if (!VRAKCursor_gotoWeakReference(scope.cursor, nullptr, resourceWR)) {
        ORXNetioLog_msg(ORX_LOG_BIT_ERROR, RECEIVER_SUB, METHOD_NAME, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s,
                        RESOURCE_TABLE);
        return 0;
    }
    bool removed = false;
    ORXNetioReceiverResourceTableRecordRW *rw = openResource(scope.cursor, &removed, METHOD_NAME);
    if (rw == nullptr) {
        return 0;
    }
    rw->worker = threadWorker;
    VRAKCursor_finishReadWriteArea(scope.cursor);
    noteResourceChange(receiver);
    return 1;
}

} // extern "C"
