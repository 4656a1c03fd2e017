/* The command manager's life, its capped pools, destinations, the common
 * fields of a handler and its cleaning.
 *
 * Records: the manager owns a table of ORX_MONITORING_FORWARDER_COMMAND_HANDLERS_MAX
 * handler records and one of ORX_MONITORING_FORWARDER_COMMAND_DESTINATIONS_MAX
 * destination records, both made at creation and kept for its whole
 * life, so a token, a guard condition or a late detach report never
 * names freed memory. A handler is "out" from takeHandler to
 * releaseHandlerRecord; its generation changes at each release.
 *
 * Locks: the destination mutex guards the destination records, the
 * active index and every handler's destination list; the pool mutex the
 * handler free list; the sequence-number mutex the request numbers.
 *
 * Lifecycle: new (initialize, then the wait set starts), commands, then
 * delete: disabled, the wait set stopped, its conditions detached, the
 * handlers still out awaited up to the response timeout, then freed. */
#include "monitoring/forwarder/CommandManager.h"

#include <stdio.h>
#include <string.h>

#include <atomic>

#include "monitoring/forwarder/CommandManager_impl.h"
#include "osapi/concurrency/Semaphore.h"
#include "osapi/hash/Hash.h"
#include "osapi/memory/Heap.h"
#include "osapi/thread/Thread.h"
#include "osapi/utility/Time.h"
#include "zephc/Zephc.h"

namespace zeph::monitoring::detail {

int32_t loadInt(const int32_t &v) noexcept { return std::atomic_ref<const int32_t>(v).load(std::memory_order_acquire); }

void storeInt(int32_t &v, int32_t value) noexcept
{
    std::atomic_ref<int32_t>(v).store(value, std::memory_order_release);
}

void countUp(uint64_t &counter) noexcept { std::atomic_ref<uint64_t>(counter).fetch_add(1, std::memory_order_relaxed); }

bool managerEnabled(const CommandManager *m) noexcept { return loadInt(m->enabled) != 0; }

RouteScope::RouteScope(CommandManager *m) noexcept : manager(m)
{
    std::atomic_ref<int32_t>(m->routes_in_flight).fetch_add(1, std::memory_order_acq_rel);
}

RouteScope::~RouteScope()
{
    std::atomic_ref<int32_t>(manager->routes_in_flight).fetch_sub(1, std::memory_order_acq_rel);
}

namespace {

constexpr const char *SN_MUTEX = "Sequence number mutex for the monitoring forwarder command manager";

void sleepNs(uint64_t ns)
{
    ORXNtpTime t{(int64_t)(ns / 1000000000ull), (uint32_t)(((ns % 1000000000ull) << 32) / 1000000000ull)};
    (void)ORXOsapiThread_sleep(&t);
}

/* The 24 bytes of a destination handle as they are hashed: key hash,
 * length and validity word, little-endian. */
void handleBytes(uint8_t out[24], const DDS_InstanceHandle_t &h)
{
    memcpy(out, h.keyHash, 16);
    for (int i = 0; i < 4; ++i) out[16 + i] = (uint8_t)(h.length >> (8 * i));
    out[20] = h.isValid;
    out[21] = out[22] = out[23] = 0;
}

void destinationGuidOf(DDS_GUID_t *out, const DDS_GUID_t &uuid, const DDS_InstanceHandle_t &handle)
{
    uint8_t bytes[40];
    memcpy(bytes, uuid.value, 16);
    handleBytes(bytes + 16, handle);
    ORXOsapiMD5_computeMD5(out->value, bytes, sizeof(bytes));
}

/* ---- The active-destination index: sorted by GUID, binary search ---- */

int32_t lowerBound(const CommandManager *m, const DDS_GUID_t &guid)
{
    int32_t lo = 0;
    int32_t hi = m->index_count;
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (memcmp(m->index[mid]->guid.value, guid.value, 16) < 0) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo;
}

/* 1 inserted, 0 already there, -1 full. */
int32_t indexInsert(CommandManager *m, CommandDestination *d)
{
    const int32_t at = lowerBound(m, d->guid);
    if (at < m->index_count && memcmp(m->index[at]->guid.value, d->guid.value, 16) == 0) return 0;
    if (m->index_count >= ORX_MONITORING_FORWARDER_COMMAND_DESTINATIONS_MAX) return -1;
    memmove(&m->index[at + 1], &m->index[at], (size_t)(m->index_count - at) * sizeof(m->index[0]));
    m->index[at] = d;
    ++m->index_count;
    return 1;
}

void indexRemove(CommandManager *m, const CommandDestination *d)
{
    const int32_t at = lowerBound(m, d->guid);
    if (at >= m->index_count || m->index[at] != d) return;
    memmove(&m->index[at], &m->index[at + 1], (size_t)(m->index_count - at - 1) * sizeof(m->index[0]));
    --m->index_count;
}

void freeReplyBody(CommandDestination *d)
{
    if (d->reply_body != nullptr) ORXOsapiHeap_freeArray(d->reply_body);
    d->reply_body = nullptr;
    d->reply_length = 0;
    d->reply_queued = 0;
}

/* Destination mutex held. */
void releaseDestinations(CommandManager *m, CommandHandler *h)
{
    CommandDestination *d = h->first;
    while (d != nullptr) {
        CommandDestination *next = d->next;
        indexRemove(m, d);
        freeReplyBody(d);
        memset(d, 0, sizeof(*d));
        d->next = m->free_destinations;
        m->free_destinations = d;
        d = next;
    }
    h->first = h->last = nullptr;
    h->expected_replies = 0;
}

/* Everything of a handler but its slot, condition, manager, generation
 * and initialised request goes back to its empty state. */
void cleanupHandler(CommandManager *m, CommandHandler *h)
{
    static const char *const METHOD = "ORX_MonitoringForwarderCommandHandler_cleanupCommand";
    if (lockDestinations(m, METHOD)) {
        releaseDestinations(m, h);
        unlockDestinations(m, METHOD);
    }
    clearCallMember(h);
    if (h->self_managed && h->exception != nullptr) {
        DDS_Monitoring_MonitoringCommandError_finalize(h->exception);
        ORXOsapiHeap_freeStructure(h->exception);
    }
    h->exception = nullptr;
    h->handler.handler_data = h;
    h->handler.on_condition_triggered = onCommandTriggered;
    h->command_uuid = DDS_GUID_UNKNOWN;
    h->timestamp_ns = 0;
    storeInt(h->attached, 0);
    storeInt(h->status, ORX_MONITORING_FORWARDER_COMMAND_HANDLER_IDLE);
    memset(&h->upstream, 0, sizeof(h->upstream));
    h->upstream.reply_target = DDS_HANDLE_NIL;
    h->has_upstream = h->counted_replies = h->any_success = 0;
    h->hash = h->blocking = 0;
    /* Read by finalisation while a blocking sender releases its handler. */
    storeInt(h->self_managed, 0);
    h->queued = h->release_on_detach = 0;
}

bool createHandlers(CommandManager *m)
{
    if (!ORXOsapiHeap_allocateArray(&m->handlers, ORX_MONITORING_FORWARDER_COMMAND_HANDLERS_MAX, CommandHandler)) {
        return false;
    }
    memset(m->handlers, 0, sizeof(CommandHandler) * ORX_MONITORING_FORWARDER_COMMAND_HANDLERS_MAX);
    for (int32_t i = ORX_MONITORING_FORWARDER_COMMAND_HANDLERS_MAX - 1; i >= 0; --i) {
        CommandHandler *h = &m->handlers[i];
        h->manager = m;
        h->slot = (uint32_t)i;
        h->handler.handler_data = h;
        h->handler.on_condition_triggered = onCommandTriggered;
        if (!DDS_Monitoring_MonitoringService_Request_initialize(&h->request)) return false;
        h->condition = DDS_GuardCondition_new();
        if (h->condition == nullptr ||
            DDS_Condition_set_handler(DDS_GuardCondition_as_condition(h->condition), &h->handler) != DDS_RETCODE_OK) {
            return false;
        }
        h->upstream.reply_target = DDS_HANDLE_NIL;
        h->next_free = m->free_handlers;
        m->free_handlers = h;
    }
    return true;
}

bool createDestinations(CommandManager *m)
{
    if (!ORXOsapiHeap_allocateArray(&m->destinations, ORX_MONITORING_FORWARDER_COMMAND_DESTINATIONS_MAX,
                                    CommandDestination) ||
        !ORXOsapiHeap_allocateArray(&m->index, ORX_MONITORING_FORWARDER_COMMAND_DESTINATIONS_MAX,
                                    CommandDestination *)) {
        return false;
    }
    memset(m->destinations, 0, sizeof(CommandDestination) * ORX_MONITORING_FORWARDER_COMMAND_DESTINATIONS_MAX);
    for (int32_t i = ORX_MONITORING_FORWARDER_COMMAND_DESTINATIONS_MAX - 1; i >= 0; --i) {
        m->destinations[i].next = m->free_destinations;
        m->free_destinations = &m->destinations[i];
    }
    return true;
}

bool createMutexes(CommandManager *m)
{
    m->sn_mutex = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_MUTEX, nullptr);
    m->destination_mutex = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_MUTEX, nullptr);
    m->pool_mutex = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_MUTEX, nullptr);
    m->queue_mutex = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_MUTEX, nullptr);
    return m->sn_mutex != nullptr && m->destination_mutex != nullptr && m->pool_mutex != nullptr &&
           m->queue_mutex != nullptr;
}

bool createWaitSet(CommandManager *m)
{
    static const char *const METHOD = "ORX_MonitoringForwarderCommandManager_initialize";
    m->listener = DDS_AsyncWaitSetListener_INITIALIZER;
    m->listener.listener_data = m;
    m->listener.on_wait_timeout = onWaitTimeout;
    m->listener.on_condition_detached = onConditionDetached;
    DDS_AsyncWaitSetProperty_t property = DDS_ASYNC_WAITSET_PROPERTY_DEFAULT;
    property.thread_name = DDS_String_dup("qMoComMa");
    property.wait_timeout = DDS_Duration_t{0, 500000000u};
    m->wait_set =
        property.thread_name != nullptr ? DDS_AsyncWaitSet_new_with_listener(&property, &m->listener) : nullptr;
    (void)DDS_AsyncWaitSetProperty_t_finalize(&property);
    if (m->wait_set == nullptr) {
        COMMAND_LOG(ERROR, METHOD, FAILED_TO_CREATE, "%s", "AsyncWaitSet for the monitoring forwarder command manager");
        return false;
    }
    m->forward.handler.handler_data = &m->forward;
    m->forward.handler.on_condition_triggered = onForwardTriggered;
    m->forward.manager = m;
    m->forward.condition = DDS_GuardCondition_new();
    DDS_Condition *c = DDS_GuardCondition_as_condition(m->forward.condition);
    if (c == nullptr || DDS_Condition_set_handler(c, &m->forward.handler) != DDS_RETCODE_OK) {
        COMMAND_LOG(ERROR, METHOD, FAILED_TO_CREATE, "%s", "Query condition to forward commands");
        return false;
    }
    if (DDS_AsyncWaitSet_attach_condition(m->wait_set, c) != DDS_RETCODE_OK) {
        COMMAND_LOG(ERROR, METHOD, FAILED_TO_SET, "%s", "Forward command condition to manager async waitset");
        return false;
    }
    return true;
}

/* The routes of the forwarder's participant: replies to the manager,
 * requests to the dropping route. */
bool installRoutes(CommandManager *m)
{
    m->reply_route.on_sample = onReplySample;
    m->reply_route.listener_data = m;
    m->own_route.head.ops.dispatchCommand = onOwnRequest;
    m->own_route.manager = m;
    return DDS_DomainParticipant_set_service_request_listenerI(m->participant, &m->reply_route) == DDS_RETCODE_OK &&
           DDS_DomainParticipant_set_monitoring_classI(m->participant, &m->own_route) == DDS_RETCODE_OK;
}

void writerGuidOf(CommandManager *m)
{
    const ::zephc::GuidPrefix p = DDS_DomainParticipant_participant(m->participant)->guidPrefix();
    const uint32_t words[4] = {p.hostId, p.appId, p.instanceId,
                               ORX_MONITORING_FORWARDER_SERVICE_REQUEST_WRITER_ENTITY_ID};
    for (int w = 0; w < 4; ++w) {
        for (int b = 0; b < 4; ++b) m->writer_guid.value[4 * w + b] = (uint8_t)(words[w] >> (24 - 8 * b));
    }
}

bool initialize(CommandManager *m, DDS_DomainParticipant *participant,
                ORX_MonitoringForwarderApplicationRegistry *registry, const DDS_Duration_t &timeout)
{
    static const char *const METHOD = "ORX_MonitoringForwarderCommandManager_initialize";
    m->participant = participant;
    m->registry = registry;
    m->response_timeout = timeout;
    m->drop_limiter = ORX_OSAPI_RATE_LIMITER_INITIALIZER(ORX_OSAPI_RATE_LIMITER_MALFORMED_INPUT_BURST,
                                                         ORX_OSAPI_RATE_LIMITER_MALFORMED_INPUT_PERIOD_NS);
    m->writer = DDS_DomainParticipant_get_builtin_datawriterI(participant, DDS_SERVICE_REQUEST_TOPIC_NAME, 0);
    if (m->writer == nullptr) {
        COMMAND_LOG(ERROR, METHOD, FAILED_TO_GET, "%s", "Service request writer");
        return false;
    }
    writerGuidOf(m);
    if (!createMutexes(m)) {
        COMMAND_LOG(ERROR, METHOD, FAILED_TO_CREATE, "%s",
                    "Destination mutex for the monitoring forwarder command manager");
        return false;
    }
    if (!createDestinations(m)) {
        COMMAND_LOG(ERROR, METHOD, FAILED_TO_INITIALIZE, "%s", "command destination fast buffer pool");
        return false;
    }
    if (!createHandlers(m)) {
        COMMAND_LOG(ERROR, METHOD, FAILED_TO_INITIALIZE, "%s", "command handler fast buffer pool");
        return false;
    }
    if (!createWaitSet(m)) return false;
    storeInt(m->enabled, 1);
    if (!installRoutes(m)) {
        COMMAND_LOG(ERROR, METHOD, FAILED_TO_SET, "%s", "Service request routes of the forwarder participant");
        return false;
    }
    (void)DDS_AsyncWaitSet_start(m->wait_set);
    return true;
}

/* Detaches every condition at once; commands still pending for a
 * blocking sender end TIMEDOUT. */
void detachAll(CommandManager *m)
{
    static const char *const METHOD = "ORX_MonitoringForwarderCommandManager_finalize";
    if (DDS_AsyncWaitSet_stop(m->wait_set) != DDS_RETCODE_OK) {
        COMMAND_LOG(WARNING, METHOD, FAILED_TO_FINALIZE, "%s", "Command Manager AsyncWaitSet");
    }
    for (int32_t i = 0; i < ORX_MONITORING_FORWARDER_COMMAND_HANDLERS_MAX; ++i) {
        CommandHandler *h = &m->handlers[i];
        if (!loadInt(h->attached)) continue;
        if (!loadInt(h->self_managed) && loadInt(h->status) == ORX_MONITORING_FORWARDER_COMMAND_HANDLER_PENDING) {
            setHandlerError(h, "Timedout");
            storeInt(h->status, ORX_MONITORING_FORWARDER_COMMAND_HANDLER_TIMEDOUT);
        }
        const DDS_ReturnCode_t rc =
            DDS_AsyncWaitSet_detach_condition(m->wait_set, DDS_GuardCondition_as_condition(h->condition));
        if (rc != DDS_RETCODE_OK && rc != DDS_RETCODE_PRECONDITION_NOT_MET) {
            COMMAND_LOG(ERROR, METHOD, FAILED_TO_REMOVE, "%s",
                        "Condition from asynchronous waitset in the command manager\n");
        }
    }
}

bool waitForAllHandlers(CommandManager *m)
{
    static const char *const METHOD = "ORX_MonitoringForwarderCommandManager_waitForAllHandlers";
    const uint64_t start = ORXOsapiUtility_gethrtime();
    for (;;) {
        if (ORX_MonitoringForwarderCommandManager_getHandlersInUse(m) == 0) return true;
        if (ORXOsapiUtility_gethrtime() - start > durationNs(m->response_timeout)) {
            COMMAND_LOG(ERROR, METHOD, FAILED_TO_RETURN, "%s", "All Command Handlers. Timeout");
            return false;
        }
        sleepNs(100000000ull);
    }
}

/* Releases the self-managed handlers still out: their commands cannot
 * end any more once the wait set is stopped. */
void releaseSelfManaged(CommandManager *m)
{
    for (int32_t i = 0; i < ORX_MONITORING_FORWARDER_COMMAND_HANDLERS_MAX; ++i) {
        CommandHandler *h = &m->handlers[i];
        if (ORXOsapiSemaphore_take(m->pool_mutex, nullptr) != ORX_OSAPI_SEMAPHORE_STATUS_OK) return;
        const bool out = h->in_use != 0;
        (void)ORXOsapiSemaphore_give(m->pool_mutex);
        if (out && loadInt(h->self_managed)) releaseHandlerRecord(m, h);
    }
}

void freeHandlers(CommandManager *m)
{
    if (m->handlers == nullptr) return;
    for (int32_t i = 0; i < ORX_MONITORING_FORWARDER_COMMAND_HANDLERS_MAX; ++i) {
        CommandHandler *h = &m->handlers[i];
        if (h->condition != nullptr) (void)DDS_GuardCondition_delete(h->condition);
        DDS_Monitoring_MonitoringService_Request_finalize(&h->request);
    }
    ORXOsapiHeap_freeArray(m->handlers);
    m->handlers = nullptr;
}

/* false: handlers are still out, nothing was freed. */
bool finalize(CommandManager *m)
{
    static const char *const METHOD = "ORX_MonitoringForwarderCommandManager_finalize";
    storeInt(m->enabled, 0);
    if (m->participant != nullptr && m->reply_route.on_sample != nullptr) {
        (void)DDS_DomainParticipant_set_service_request_listenerI(m->participant, nullptr);
        (void)DDS_DomainParticipant_set_monitoring_classI(m->participant, nullptr);
    }
    if (m->output_participant != nullptr)
        (void)DDS_DomainParticipant_set_monitoring_classI(m->output_participant, nullptr);
    /* A receive thread that read a route before it was cleared finishes
     * its copy first (bounded: a route only copies). */
    for (int i = 0; i < 1000 && loadInt(m->routes_in_flight) != 0; ++i) sleepNs(1000000ull);
    if (m->wait_set != nullptr && m->handlers != nullptr) {
        detachAll(m);
        releaseSelfManaged(m);
        if (!waitForAllHandlers(m)) {
            COMMAND_LOG(ERROR, METHOD, FAILED_TO_RETURN, "%s",
                        "All buffers to the command handler pool. At least a command was running while disabling the "
                        "CommandManager and it has failed to return its command handler before the timeout");
            return false;
        }
    }
    if (m->wait_set != nullptr) (void)DDS_AsyncWaitSet_delete(m->wait_set);
    m->wait_set = nullptr;
    if (m->forward.condition != nullptr) (void)DDS_GuardCondition_delete(m->forward.condition);
    drainForwardQueue(m);
    freeHandlers(m);
    if (m->destinations != nullptr) {
        for (int32_t i = 0; i < ORX_MONITORING_FORWARDER_COMMAND_DESTINATIONS_MAX; ++i)
            freeReplyBody(&m->destinations[i]);
        ORXOsapiHeap_freeArray(m->destinations);
    }
    if (m->index != nullptr) ORXOsapiHeap_freeArray(m->index);
    ORXOsapiSemaphore_delete(m->sn_mutex);
    ORXOsapiSemaphore_delete(m->destination_mutex);
    ORXOsapiSemaphore_delete(m->pool_mutex);
    ORXOsapiSemaphore_delete(m->queue_mutex);
    return true;
}

bool takeSequenceNumber(CommandManager *m, CommandHandler *h)
{
    static const char *const METHOD = "ORX_MonitoringForwarderCommandManager_getNextSN";
    if (ORXOsapiSemaphore_take(m->sn_mutex, nullptr) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        COMMAND_LOG(ERROR, METHOD, FAILED_TO_LOCK, "%s", SN_MUTEX);
        return false;
    }
    if (++m->sn_low == 0) ++m->sn_high;
    h->request.header.requestId.sequence_number.high = m->sn_high;
    h->request.header.requestId.sequence_number.low = m->sn_low;
    if (ORXOsapiSemaphore_give(m->sn_mutex) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        COMMAND_LOG(ERROR, METHOD, FAILED_TO_UNLOCK, "%s", SN_MUTEX);
        return false;
    }
    return true;
}

/* MD5 of the writer GUID, the sequence number (high, low, each
 * little-endian), the hash (little-endian) and the clock time (64-bit
 * seconds, 32-bit fraction, 4 zero octets). */
bool computeCommandKey(CommandManager *m, CommandHandler *h)
{
    ORXNtpTime now{0, 0};
    if (!ORXOsapiUtility_getTime(&now)) return false;
    uint8_t bytes[44] = {};
    memcpy(bytes, m->writer_guid.value, 16);
    const uint32_t words[3] = {(uint32_t)h->request.header.requestId.sequence_number.high,
                               h->request.header.requestId.sequence_number.low, (uint32_t)h->hash};
    for (int w = 0; w < 3; ++w) {
        for (int b = 0; b < 4; ++b) bytes[16 + 4 * w + b] = (uint8_t)(words[w] >> (8 * b));
    }
    for (int b = 0; b < 8; ++b) bytes[28 + b] = (uint8_t)((uint64_t)now.sec >> (8 * b));
    for (int b = 0; b < 4; ++b) bytes[36 + b] = (uint8_t)(now.frac >> (8 * b));
    ORXOsapiMD5_computeMD5(h->command_uuid.value, bytes, sizeof(bytes));
    return true;
}

bool useException(CommandHandler *h, DDS_Monitoring_MonitoringCommandError *exception)
{
    if (exception != nullptr && !h->self_managed) {
        h->exception = exception;
        return true;
    }
    DDS_Monitoring_MonitoringCommandError *own = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&own, DDS_Monitoring_MonitoringCommandError)) return false;
    memset(own, 0, sizeof(*own));
    if (!DDS_Monitoring_MonitoringCommandError_initialize(own)) {
        ORXOsapiHeap_freeStructure(own);
        return false;
    }
    h->exception = own;
    return true;
}

} // namespace

bool lockDestinations(CommandManager *m, const char *method) noexcept
{
    if (ORXOsapiSemaphore_take(m->destination_mutex, nullptr) == ORX_OSAPI_SEMAPHORE_STATUS_OK) return true;
    COMMAND_LOG(ERROR, method, FAILED_TO_LOCK, "%s", "Command destination mutex");
    return false;
}

void unlockDestinations(CommandManager *m, const char *method) noexcept
{
    if (ORXOsapiSemaphore_give(m->destination_mutex) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        ORXOsapiSemaphore_logGiveFailure(method);
    }
}

CommandDestination *findActiveDestination(CommandManager *m, const DDS_GUID_t &guid) noexcept
{
    const int32_t at = lowerBound(m, guid);
    if (at < m->index_count && memcmp(m->index[at]->guid.value, guid.value, 16) == 0) return m->index[at];
    return nullptr;
}

void setError(DDS_Monitoring_MonitoringCommandError *exception, int32_t code, const char *message) noexcept
{
    static const char *const METHOD = "ORX_MonitoringForwarderCommandManager_setError";
    if (exception == nullptr) return;
    exception->ret_code = (DDS_Monitoring_ReturnCode_t)code;
    if (DDS_String_replace(&exception->error_message, message != nullptr ? message : "") == nullptr) {
        COMMAND_LOG(ERROR, METHOD, FAILED_TO_COPY, "Error message: '%s'", message != nullptr ? message : "");
    }
}

void setHandlerError(CommandHandler *h, const char *message) noexcept
{
    setError(h->exception, DDS_MONITORING_COMMAND_INTERNAL_ERROR, message);
}

CommandHandler *takeHandler(CommandManager *m) noexcept
{
    static const char *const METHOD = "ORX_MonitoringForwarderCommandManager_getCommandHandler";
    CommandHandler *h = nullptr;
    if (ORXOsapiSemaphore_take(m->pool_mutex, nullptr) != ORX_OSAPI_SEMAPHORE_STATUS_OK) return nullptr;
    h = m->free_handlers;
    if (h != nullptr) {
        m->free_handlers = h->next_free;
        h->next_free = nullptr;
        h->in_use = 1;
        ++m->handlers_out;
    }
    (void)ORXOsapiSemaphore_give(m->pool_mutex);
    if (h == nullptr) {
        countUp(m->counts.handlers_refused);
        if (ORXOsapiRateLimiter_admit(&m->drop_limiter, nullptr)) {
            COMMAND_LOG(ERROR, METHOD, FAILED_TO_GET, "handler for the command (all %d in use)",
                        ORX_MONITORING_FORWARDER_COMMAND_HANDLERS_MAX);
        }
    }
    return h;
}

void releaseHandlerRecord(CommandManager *m, CommandHandler *h) noexcept
{
    cleanupHandler(m, h);
    if (ORXOsapiSemaphore_take(m->pool_mutex, nullptr) != ORX_OSAPI_SEMAPHORE_STATUS_OK) return;
    if (h->in_use) {
        h->in_use = 0;
        ++h->generation;
        h->next_free = m->free_handlers;
        m->free_handlers = h;
        --m->handlers_out;
    }
    (void)ORXOsapiSemaphore_give(m->pool_mutex);
}

CommandHandler *handlerOfToken(CommandManager *m, uint32_t slot, uint32_t generation) noexcept
{
    if (slot >= (uint32_t)ORX_MONITORING_FORWARDER_COMMAND_HANDLERS_MAX) return nullptr;
    CommandHandler *h = &m->handlers[slot];
    CommandHandler *found = nullptr;
    if (ORXOsapiSemaphore_take(m->pool_mutex, nullptr) != ORX_OSAPI_SEMAPHORE_STATUS_OK) return nullptr;
    if (h->in_use && h->generation == generation) found = h;
    (void)ORXOsapiSemaphore_give(m->pool_mutex);
    return found;
}

bool populateCommonFields(CommandManager *m, CommandHandler *h, int32_t hash,
                          DDS_Monitoring_MonitoringCommandError *exception, int32_t blocking, int32_t selfManaged,
                          const ORX_MonitoringForwarderUpstreamIdentity *upstream) noexcept
{
    static const char *const METHOD = "ORX_MonitoringForwarderCommandManager_populateCommonCommandHandlerFields";
    if (!managerEnabled(m)) return false;
    h->hash = hash;
    h->request.data._d = hash;
    h->blocking = blocking ? 1 : 0;
    storeInt(h->self_managed, selfManaged ? 1 : 0);
    if (upstream != nullptr) {
        h->has_upstream = 1;
        h->upstream = *upstream;
    }
    if (!useException(h, exception)) {
        COMMAND_LOG(ERROR, METHOD, FAILED_TO_ALLOCATE, "%s", "command exception");
        return false;
    }
    if (!takeSequenceNumber(m, h)) {
        COMMAND_LOG(ERROR, METHOD, FAILED_TO_GET, "%s", "Command next SN");
        setHandlerError(h, "Failed to get the sequence number for the command sample");
        return false;
    }
    if (upstream != nullptr) {
        h->command_uuid = upstream->command_uuid;
    } else if (!computeCommandKey(m, h)) {
        COMMAND_LOG(ERROR, METHOD, FAILED_TO_GET, "%s", "Timestamp for command\n");
        setHandlerError(h, "Failed to get a timestamp for the command");
        return false;
    }
    memcpy(h->request.header.requestId.writer_guid.guidPrefix, m->writer_guid.value, 12);
    memcpy(h->request.header.requestId.writer_guid.entityId.entityKey, m->writer_guid.value + 12, 3);
    h->request.header.requestId.writer_guid.entityId.entityKind = m->writer_guid.value[15];
    h->timestamp_ns = ORXOsapiUtility_gethrtime();
    return true;
}

} // namespace zeph::monitoring::detail

using namespace zeph::monitoring::detail;

ORX_MonitoringForwarderCommandManager *
ORX_MonitoringForwarderCommandManager_new(DDS_DomainParticipant *participant,
                                          ORX_MonitoringForwarderApplicationRegistry *registry,
                                          const DDS_Duration_t *response_timeout) noexcept
{
    static const char *const METHOD = "ORX_MonitoringForwarderCommandManager_new";
    if (participant == nullptr || registry == nullptr || response_timeout == nullptr ||
        (response_timeout->sec <= 0 && response_timeout->nanosec == 0)) {
        COMMAND_LOG(ERROR, METHOD, BAD_PARAMETER_FAILURE, "%s", "participant, registry or response timeout");
        return nullptr;
    }
    CommandManager *m = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&m, CommandManager)) {
        COMMAND_LOG(ERROR, METHOD, FAILED_TO_ALLOCATE, "'struct ORX_MonitoringForwarderCommandManager' with size %u\n",
                    (unsigned)sizeof(CommandManager));
        return nullptr;
    }
    memset(m, 0, sizeof(*m));
    if (!initialize(m, participant, registry, *response_timeout)) {
        COMMAND_LOG(ERROR, METHOD, FAILED_TO_INITIALIZE, "%s", "Monitoring forwarder command manager\n");
        if (finalize(m)) ORXOsapiHeap_freeStructure(m);
        return nullptr;
    }
    return m;
}

void ORX_MonitoringForwarderCommandManager_delete(ORX_MonitoringForwarderCommandManager *m) noexcept
{
    if (m != nullptr && finalize(m)) ORXOsapiHeap_freeStructure(m);
}

int32_t ORX_MonitoringForwarderCommandHandler_assertDestination(ORX_MonitoringForwarderCommandHandler *h,
                                                                const DDS_InstanceHandle_t *destination) noexcept
{
    static const char *const METHOD = "ORX_MonitoringForwarderCommandHandler_assertDestination";
    if (h == nullptr || destination == nullptr || !destination->isValid) return 0;
    CommandManager *m = h->manager;
    if (!lockDestinations(m, METHOD)) return 0;
    int32_t ok = 1;
    CommandDestination *d = m->free_destinations;
    if (d == nullptr) {
        countUp(m->counts.destinations_refused);
        COMMAND_LOG(ERROR, METHOD, FAILED_TO_GET, "%s", "Command destination from the command destination pool");
        ok = 0;
    } else {
        m->free_destinations = d->next;
        memset(d, 0, sizeof(*d));
        d->handle = *destination;
        d->owner = h;
        destinationGuidOf(&d->guid, h->command_uuid, *destination);
        const int32_t inserted = indexInsert(m, d);
        if (inserted == 1) {
            if (h->last != nullptr) {
                h->last->next = d;
            } else {
                h->first = d;
            }
            h->last = d;
            ++h->expected_replies;
        } else {
            if (inserted < 0) {
                COMMAND_LOG(ERROR, METHOD, FAILED_TO_ASSERT, "%s",
                            "command destination to the active command destination index");
                ok = 0;
            }
            d->next = m->free_destinations;
            m->free_destinations = d;
        }
    }
    unlockDestinations(m, METHOD);
    return ok;
}

int32_t
ORX_MonitoringForwarderCommandHandler_getExpectedReplies(const ORX_MonitoringForwarderCommandHandler *h) noexcept
{
    return h != nullptr ? h->expected_replies : 0;
}

void ORX_MonitoringForwarderCommandManager_releaseHandler(ORX_MonitoringForwarderCommandManager *m,
                                                          ORX_MonitoringForwarderCommandHandler *h) noexcept
{
    if (m == nullptr || h == nullptr || h->self_managed) return;
    releaseHandlerRecord(m, h);
}

int32_t
ORX_MonitoringForwarderCommandHandlerStatus_populateCommandException(ORX_MonitoringForwarderCommandHandlerStatus status,
                                                                     DDS_Monitoring_MonitoringCommandError *exception,
                                                                     const char *message) noexcept
{
    static const char *const METHOD = "ORX_MonitoringForwarderCommandHandlerStatus_populateCommandException";
    switch (status) {
    case ORX_MONITORING_FORWARDER_COMMAND_HANDLER_SUCCEEDED:
        setError(exception, DDS_MONITORING_COMMAND_NO_ERROR, "");
        return 1;
    case ORX_MONITORING_FORWARDER_COMMAND_HANDLER_TIMEDOUT:
        setError(exception, DDS_MONITORING_COMMAND_INTERNAL_ERROR, "Timedout");
        return 1;
    case ORX_MONITORING_FORWARDER_COMMAND_HANDLER_RESPONSE_TIMEDOUT:
        setError(exception, DDS_MONITORING_COMMAND_RESPONSE_TIMEOUT_ERROR, "Response timedout");
        return 1;
    case ORX_MONITORING_FORWARDER_COMMAND_HANDLER_FAILED:
        setError(exception, DDS_MONITORING_COMMAND_INTERNAL_ERROR,
                 message != nullptr && message[0] != '\0' ? message : "Unspecified error");
        return 1;
    case ORX_MONITORING_FORWARDER_COMMAND_HANDLER_NO_RESOURCE_FOUND:
        setError(exception, DDS_MONITORING_COMMAND_NO_RESOURCE_FOUND_ERROR, "");
        return 1;
    default:
        COMMAND_LOG(LOCAL, METHOD, FAILED_TO_GET, "%s", "Command return code. The command may not be completed yet");
        return 0;
    }
}

void ORX_MonitoringForwarderCommandManager_getCounts(const ORX_MonitoringForwarderCommandManager *m,
                                                     struct ORX_MonitoringForwarderCommandCounts *out) noexcept
{
    if (m == nullptr || out == nullptr) return;
    const uint64_t *from = &m->counts.requests_dropped;
    uint64_t *to = &out->requests_dropped;
    for (size_t i = 0; i < sizeof(*out) / sizeof(uint64_t); ++i) {
        to[i] = std::atomic_ref<const uint64_t>(from[i]).load(std::memory_order_relaxed);
    }
}

int32_t ORX_MonitoringForwarderCommandManager_getHandlersInUse(const ORX_MonitoringForwarderCommandManager *m) noexcept
{
    if (m == nullptr) return 0;
    auto *mm = const_cast<CommandManager *>(m);
    if (ORXOsapiSemaphore_take(mm->pool_mutex, nullptr) != ORX_OSAPI_SEMAPHORE_STATUS_OK) return -1;
    const int32_t n = mm->handlers_out;
    (void)ORXOsapiSemaphore_give(mm->pool_mutex);
    return n;
}

void ORX_MonitoringForwarderCommandManager_setNextSequenceNumber(ORX_MonitoringForwarderCommandManager *m, int32_t high,
                                                                 uint32_t low) noexcept
{
    if (m == nullptr || ORXOsapiSemaphore_take(m->sn_mutex, nullptr) != ORX_OSAPI_SEMAPHORE_STATUS_OK) return;
    /* The stored number is the last one given. */
    m->sn_high = low == 0 ? high - 1 : high;
    m->sn_low = low - 1;
    (void)ORXOsapiSemaphore_give(m->sn_mutex);
}

void ORX_MonitoringForwarderCommandHandler_getSequenceNumber(const ORX_MonitoringForwarderCommandHandler *h,
                                                             int32_t *high, uint32_t *low) noexcept
{
    if (h == nullptr || high == nullptr || low == nullptr) return;
    *high = h->request.header.requestId.sequence_number.high;
    *low = h->request.header.requestId.sequence_number.low;
}
