/* The moving side of the command manager: a command's requests to its
 * destinations, the replies copied off the receive threads and counted on
 * "qMoComMa", the end of a command (complete, failed, timed out), the
 * forward queue of self-managed tokens and upstream requests, and the
 * combined reply upstream.
 *
 * Threads: sendCommandI of a blocking command on the caller's thread,
 * everything else of a command on "qMoComMa" (one thread: the callbacks
 * run one at a time). The receive threads run onReplySample,
 * onOwnRequest and onUpstreamRequest: they copy what arrived under the
 * destination or queue mutex and set a guard condition, nothing more.
 *
 * A command ends in one order: outcome written, upstream answered, the
 * requests disposed, the status stored, and last the detach of its
 * condition; the detach report then clears the attached flag (a blocking
 * sender returns once it sees that) or releases a self-managed handler,
 * so nothing touches a handler after it went back to the pool. */
#include <stdio.h>
#include <string.h>

#include "monitoring/forwarder/CommandManager_impl.h"
#include "monitoring/remoteAdmin/MonitoringCommandHelper.h"
#include "osapi/concurrency/Semaphore.h"
#include "osapi/memory/Heap.h"
#include "osapi/thread/Thread.h"
#include "osapi/utility/Time.h"
#include "pres/serviceRequest/ServiceRequestSample.h"

namespace zeph::monitoring::detail {
namespace {

/* The longest wait for the acknowledgement of an upstream reply: the
 * manager's thread waits there, and every other command with it. */
constexpr uint64_t UPSTREAM_ACK_WAIT_MAX_NS = 1000000000ull;
constexpr uint64_t BLOCKING_POLL_NS = 300000000ull;

void pollSleep()
{
    const ORXNtpTime t{0, 0x4CCC8C00u};
    (void)ORXOsapiThread_sleep(&t);
}

DDS_Condition *conditionOf(CommandHandler *h) { return DDS_GuardCondition_as_condition(h->condition); }

bool samePrefix(const DDS_InstanceHandle_t &a, const DDS_InstanceHandle_t &b)
{
    return memcmp(a.keyHash, b.keyHash, 12) == 0;
}

/* The requester's service-request reader: the prefix of the writer that
 * sent the request, with the reader's entity id. */
DDS_InstanceHandle_t replyTargetOf(const DDS_InstanceHandle_t &publication)
{
    DDS_InstanceHandle_t h = publication;
    const uint32_t id = DDS_SERVICE_REQUEST_READER_ENTITY_ID;
    for (int b = 0; b < 4; ++b) h.keyHash[12 + b] = (uint8_t)(id >> (24 - 8 * b));
    h.length = 16;
    h.isValid = 1;
    return h;
}

bool copyBody(uint8_t **out, int32_t *outLength, const DDS_UInt8Seq &body)
{
    auto &seq = const_cast<DDS_UInt8Seq &>(body);
    const int32_t n = DDS_UInt8Seq_get_length(&seq);
    *out = nullptr;
    *outLength = 0;
    if (n < 0 || (uint32_t)n > PRES_SERVICE_REQUEST_BODY_MAX) return false;
    if (n == 0) return true;
    const uint8_t *bytes = DDS_UInt8Seq_get_contiguous_buffer(&seq);
    if (bytes == nullptr || !ORXOsapiHeap_allocateArray(out, n, uint8_t)) return false;
    memcpy(*out, bytes, (size_t)n);
    *outLength = n;
    return true;
}

/* ---- Writing requests -------------------------------------------------- */

/* Disposes and unregisters the request instance at every destination
 * (to every matched reader: a change directed to one is acknowledged by
 * it alone, and the instance's room in the writer would never come
 * back). */
bool disposeCommand(CommandManager *m, CommandHandler *h)
{
    static const char *const METHOD = "ORX_MonitoringForwarderCommandManager_disposeCommand";
    DDS_ServiceRequest sample = DDS_SERVICE_REQUEST_DEFAULT;
    sample.service_id = DDS_MONITORING_SERVICE_REQUEST_ID;
    DDS_WriteParams_t params = DDS_WRITEPARAMS_DEFAULT;
    params.related_source_guid = h->command_uuid;
    bool ok = true;
    for (CommandDestination *d = h->first; d != nullptr; d = d->next) {
        sample.instance_id = d->guid;
        if (DDS_DataWriter_dispose_w_params_untyped_generalI(m->writer, &DDS_HANDLE_NIL, &sample, &params) !=
            DDS_RETCODE_OK) {
            COMMAND_LOG(ERROR, METHOD, FAILED_TO_SEND, "%s", "Monitoring Service Request dispose");
            ok = false;
            break;
        }
        (void)DDS_DataWriter_unregister_instance_w_params_untyped_generalI(m->writer, &DDS_HANDLE_NIL, &sample,
                                                                           &params);
    }
    return ok;
}

/* Writes the request to each destination; the number written. */
int32_t writeRequests(CommandManager *m, CommandHandler *h, DDS_ServiceRequest &sample, bool *failed)
{
    static const char *const METHOD = "ORX_MonitoringForwarderCommandManager_sendCommandI";
    DDS_WriteParams_t params = DDS_WRITEPARAMS_DEFAULT;
    params.related_source_guid = h->command_uuid;
    int32_t written = 0;
    *failed = false;
    for (CommandDestination *d = h->first; d != nullptr; d = d->next) {
        sample.instance_id = d->guid;
        if (DDS_DataWriter_write_w_params_untyped_generalI(m->writer, &d->handle, &sample, &params) != DDS_RETCODE_OK) {
            COMMAND_LOG(ERROR, METHOD, FAILED_TO_SEND, "%s", "monitoring request");
            setHandlerError(h, "Failed to send the command to a destination");
            *failed = true;
            break;
        }
        ++written;
    }
    return written;
}

/* A send that failed after the attach: undone, the status back to IDLE
 * and the detach requested; the detach report releases a self-managed
 * handler. */
void undoSend(CommandManager *m, CommandHandler *h, int32_t written)
{
    static const char *const METHOD = "ORX_MonitoringForwarderCommandManager_sendCommandI";
    if (written > 0 && !disposeCommand(m, h)) {
        COMMAND_LOG(ERROR, METHOD, FAILED_TO_SEND, "%s", "Dispose message for command");
    }
    storeInt(h->status, ORX_MONITORING_FORWARDER_COMMAND_HANDLER_IDLE);
    if (h->self_managed) h->release_on_detach = 1;
    if (DDS_AsyncWaitSet_detach_condition_with_completion_token(
            m->wait_set, conditionOf(h), DDS_ASYNC_WAITSET_COMPLETION_TOKEN_IGNORE) != DDS_RETCODE_OK) {
        COMMAND_LOG(ERROR, METHOD, FAILED_TO_REMOVE, "%s",
                    "Condition from asynchronous waitset in the command manager");
        h->release_on_detach = 0;
        storeInt(h->attached, 0);
    }
}

/* ---- Ending a command -------------------------------------------------- */

void detachEnded(CommandManager *m, CommandHandler *h)
{
    static const char *const METHOD = "ORX_MonitoringForwarderCommandManager_endCommand";
    if (DDS_AsyncWaitSet_detach_condition_with_completion_token(
            m->wait_set, conditionOf(h), DDS_ASYNC_WAITSET_COMPLETION_TOKEN_IGNORE) == DDS_RETCODE_OK) {
        return;
    }
    COMMAND_LOG(ERROR, METHOD, FAILED_TO_REMOVE, "%s", "Condition from asynchronous waitset in the command manager");
    if (h->self_managed) {
        releaseHandlerRecord(m, h);
    } else {
        storeInt(h->attached, 0);
    }
}

bool propagateResponse(CommandManager *m, int32_t hash, const ORX_MonitoringForwarderUpstreamIdentity &upstream,
                       const DDS_Monitoring_MonitoringCommandError *exception)
{
    static const char *const METHOD = "ORX_MonitoringForwarderCommandManager_propagateResponseToOutputAdapter";
    const uint8_t *g = upstream.command_uuid.value;
    if (!isAnswerableCommand(hash)) {
        COMMAND_LOG(ERROR, METHOD, FAILED_TO_PROCESS,
                    "Invalid Monitoring Command with hash: '%d' and UUID: (" COMMAND_GUID_FMT ")", (int)hash,
                    COMMAND_GUID_ARGS(g));
        return false;
    }
    if (m->output_writer == nullptr) return false;
    DDS_Monitoring_MonitoringService_Reply reply;
    if (!DDS_Monitoring_MonitoringService_Reply_initialize(&reply)) {
        COMMAND_LOG(ERROR, METHOD, FAILED_TO_INITIALIZE, "Reply for command with hash: '%d'", (int)hash);
        return false;
    }
    reply.data._d = hash;
    auto *result = resultOf(&reply.data, hash);
    result->_d = DDS_Monitoring_MONITORING_COMMAND_ERROR_LABEL;
    result->_u.monitoringcommanderror_ex.ret_code = exception->ret_code;
    bool ok = DDS_String_replace(&result->_u.monitoringcommanderror_ex.error_message,
                                 exception->error_message != nullptr ? exception->error_message : "") != nullptr;
    if (!ok) COMMAND_LOG(ERROR, METHOD, FAILED_TO_COPY, "%s", "commandException->error_message");
    const uint64_t waitNs = std::min(durationNs(m->response_timeout), UPSTREAM_ACK_WAIT_MAX_NS);
    const DDS_Duration_t wait{(int32_t)(waitNs / 1000000000ull), (uint32_t)(waitNs % 1000000000ull)};
    if (ok && !ORX_MonitoringCommandDispatcher_sendReplyAndDispose(m->output_writer, &upstream, &reply, &wait)) {
        COMMAND_LOG(ERROR, METHOD, FAILED_TO_SEND, "Reply for command with hash: '%d' and UUID: (" COMMAND_GUID_FMT ")",
                    (int)hash, COMMAND_GUID_ARGS(g));
        ok = false;
    }
    if (ok) countUp(m->counts.upstream_answered);
    DDS_Monitoring_MonitoringService_Reply_finalize(&reply);
    return ok;
}

/* "No resources found" upstream, under the request_resource_registry
 * hash whatever the request was. */
void propagateErrorResponse(CommandManager *m, const ORX_MonitoringForwarderUpstreamIdentity &upstream)
{
    static const char *const METHOD = "ORX_MonitoringForwarderCommandManager_propagateErrorResponseToOutputAdapter";
    DDS_Monitoring_MonitoringCommandError error;
    if (!DDS_Monitoring_MonitoringCommandError_initialize(&error)) {
        COMMAND_LOG(ERROR, METHOD, FAILED_TO_INITIALIZE, "%s", "command exception");
        return;
    }
    setError(&error, DDS_MONITORING_COMMAND_NO_RESOURCE_FOUND_ERROR, "No resources found");
    if (!propagateResponse(m, DDS_Monitoring_MonitoringService_request_resource_registry_Hash, upstream, &error)) {
        COMMAND_LOG(ERROR, METHOD, FAILED_TO_SEND, "%s", "Propagated error for command");
    }
    DDS_Monitoring_MonitoringCommandError_finalize(&error);
}

/* The end of a command on "qMoComMa", in the order of the file's head. */
void endCommand(CommandManager *m, CommandHandler *h, int32_t status, const char *message, bool answerUpstream)
{
    static const char *const METHOD = "ORX_MonitoringForwarderCommandManager_onConditionTriggered";
    (void)ORX_MonitoringForwarderCommandHandlerStatus_populateCommandException(
        (ORX_MonitoringForwarderCommandHandlerStatus)status, h->exception, message);
    if (answerUpstream && h->has_upstream && h->exception != nullptr &&
        !propagateResponse(m, h->hash, h->upstream, h->exception)) {
        const uint8_t *g = h->command_uuid.value;
        COMMAND_LOG(ERROR, METHOD, FAILED_TO_SEND,
                    "Propagated reply for command with hash: '%d' and UUID: (" COMMAND_GUID_FMT ")", (int)h->hash,
                    COMMAND_GUID_ARGS(g));
    }
    if (!disposeCommand(m, h)) {
        COMMAND_LOG(ERROR, METHOD, FAILED_TO_SEND, "%s", "Dispose message for command");
        if (status != ORX_MONITORING_FORWARDER_COMMAND_HANDLER_FAILED) {
            status = ORX_MONITORING_FORWARDER_COMMAND_HANDLER_FAILED;
            setHandlerError(h, "Unable to dispose command");
        }
    }
    storeInt(h->status, status);
    detachEnded(m, h);
}

/* ---- Replies -------------------------------------------------------------- */

/* The next queued reply from cursor on (its body handed over), or null. */
CommandDestination *nextQueuedReply(CommandManager *m, CommandDestination *from, uint8_t **body, int32_t *length)
{
    static const char *const METHOD = "ORX_MonitoringForwarderCommandManager_onConditionTriggered";
    if (!lockDestinations(m, METHOD)) return nullptr;
    CommandDestination *d = from;
    while (d != nullptr && !d->reply_queued) d = d->next;
    if (d != nullptr) {
        *body = d->reply_body;
        *length = d->reply_length;
        d->reply_body = nullptr;
        d->reply_length = 0;
        d->reply_queued = 0;
    }
    unlockDestinations(m, METHOD);
    return d;
}

/* ---- The forward queue ----------------------------------------------------- */

bool pushEntry(CommandManager *m, const ORX_MonitoringForwarderForwardEntry &entry)
{
    if (ORXOsapiSemaphore_take(m->queue_mutex, nullptr) != ORX_OSAPI_SEMAPHORE_STATUS_OK) return false;
    const bool room = m->queue_count < ORX_MONITORING_FORWARDER_COMMAND_QUEUE_MAX;
    if (room) {
        m->queue[(m->queue_head + m->queue_count) % ORX_MONITORING_FORWARDER_COMMAND_QUEUE_MAX] = entry;
        ++m->queue_count;
    }
    (void)ORXOsapiSemaphore_give(m->queue_mutex);
    if (room) (void)DDS_GuardCondition_set_trigger_value(m->forward.condition, 1);
    return room;
}

/* Whether the upstream request was taken already; remembered when not. */
bool seenUpstream(CommandManager *m, const DDS_ServiceRequestSampleInfo &info)
{
    const uint64_t sn =
        (uint64_t)(uint32_t)info.publication_sequence_number_high << 32 | info.publication_sequence_number_low;
    if (ORXOsapiSemaphore_take(m->queue_mutex, nullptr) != ORX_OSAPI_SEMAPHORE_STATUS_OK) return true;
    bool seen = false;
    for (const auto &s : m->upstream_seen) {
        if (s.sequence_number == sn && memcmp(s.writer, info.publication_handle.keyHash, 16) == 0) seen = true;
    }
    if (!seen) {
        auto &slot = m->upstream_seen[m->upstream_seen_next];
        memcpy(slot.writer, info.publication_handle.keyHash, 16);
        slot.sequence_number = sn;
        m->upstream_seen_next = (m->upstream_seen_next + 1) % ORX_MONITORING_FORWARDER_COMMAND_QUEUE_MAX;
    }
    (void)ORXOsapiSemaphore_give(m->queue_mutex);
    return seen;
}

bool popEntry(CommandManager *m, ORX_MonitoringForwarderForwardEntry *entry)
{
    if (ORXOsapiSemaphore_take(m->queue_mutex, nullptr) != ORX_OSAPI_SEMAPHORE_STATUS_OK) return false;
    const bool any = m->queue_count > 0;
    if (any) {
        *entry = m->queue[m->queue_head];
        memset(&m->queue[m->queue_head], 0, sizeof(*entry));
        m->queue_head = (m->queue_head + 1) % ORX_MONITORING_FORWARDER_COMMAND_QUEUE_MAX;
        --m->queue_count;
    }
    (void)ORXOsapiSemaphore_give(m->queue_mutex);
    return any;
}

/* Sends a self-managed handler on "qMoComMa"; on failure it is released
 * now, or by the detach report when its condition was attached. */
void sendOnManagerThread(CommandManager *m, CommandHandler *h)
{
    static const char *const METHOD = "ORX_MonitoringForwarderCommandManager_onForwardCommandTriggered";
    if (!managerEnabled(m)) {
        releaseHandlerRecord(m, h);
        return;
    }
    if (sendCommandI(m, h)) return;
    if (managerEnabled(m)) {
        COMMAND_LOG(ERROR, METHOD, FAILED_TO_SEND, "%s", "Command");
    } else {
        COMMAND_LOG(LOCAL, METHOD, FAILED_TO_SEND, "%s",
                    "Command, the forwarder was disabled before the command was sent");
    }
    if (!h->release_on_detach) releaseHandlerRecord(m, h);
}

void forwardToken(CommandManager *m, const ORX_MonitoringForwarderForwardEntry &e)
{
    static const char *const METHOD = "ORX_MonitoringForwarderCommandManager_onForwardCommandTriggered";
    CommandHandler *h = handlerOfToken(m, e.slot, e.generation);
    if (h == nullptr || !h->queued || !h->self_managed) {
        countUp(m->counts.tokens_refused);
        COMMAND_LOG(ERROR, METHOD, FAILED_TO_GET, "%s", "Command handler from command request");
        return;
    }
    h->queued = 0;
    sendOnManagerThread(m, h);
}

void forwardUpstream(CommandManager *m, const ORX_MonitoringForwarderForwardEntry &e)
{
    ORX_MonitoringForwarderUpstreamIdentity upstream;
    memset(&upstream, 0, sizeof(upstream));
    /* A request without related source GUID is named by its instance id,
     * as the application side names it. */
    upstream.command_uuid =
        DDS_GUID_equals(&e.related_source_guid, &DDS_GUID_UNKNOWN) ? e.instance_id : e.related_source_guid;
    upstream.reply_target = replyTargetOf(e.publication);
    upstream.instance_id = e.instance_id;
    CommandHandler *h = parseSampleForForwarding(m, e, upstream);
    if (h == nullptr) {
        propagateErrorResponse(m, upstream);
        return;
    }
    sendOnManagerThread(m, h);
}

bool admitLog(CommandManager *m) { return ORXOsapiRateLimiter_admit(&m->drop_limiter, nullptr) != 0; }

/* The time-out scan also runs after a callback when the wait set has not
 * been idle for a scan period: a steady flow of triggers would otherwise
 * keep every command from timing out. */
constexpr uint64_t SCAN_PERIOD_NS = 500000000ull;

void scanIfDue(CommandManager *m)
{
    if (ORXOsapiUtility_gethrtime() - m->last_scan_ns >= SCAN_PERIOD_NS) onWaitTimeout(m);
}

} // namespace

namespace {

void failReply(ReplyVerdict &v, const char *message)
{
    v.status = ORX_MONITORING_FORWARDER_COMMAND_HANDLER_FAILED;
    (void)snprintf(v.message, sizeof(v.message), "%s", message != nullptr ? message : "");
}

} // namespace

/* One reply body: counted, or the command failed. */
void processReplyBody(CommandHandler *h, const uint8_t *body, int32_t length, ReplyVerdict &v) noexcept
{
    static const char *const METHOD = "ORX_MonitoringForwarderCommandManager_onConditionTriggered";
    DDS_Monitoring_MonitoringService_Reply reply;
    if (!DDS_Monitoring_MonitoringService_Reply_initialize(&reply)) {
        COMMAND_LOG(ERROR, METHOD, FAILED_TO_INITIALIZE, "%s", "Monitoring Command reply sample\n");
        failReply(v, "Unable to initialize reply object");
        return;
    }
    DDS_UInt8Seq octets;
    (void)DDS_UInt8Seq_initialize(&octets);
    const bool loaned =
        length == 0 || DDS_UInt8Seq_loan_contiguous(&octets, const_cast<uint8_t *>(body), length, length);
    if (!loaned || !ORX_MonitoringCommandHelper_octetSeqToReply(&reply, &octets)) {
        COMMAND_LOG(ERROR, METHOD, FAILED_TO_DESERIALIZE, "%s", "Monitoring Command reply sample\n");
        failReply(v, "Unable to deserialize reply");
    } else if (!isForwardedCommand(reply.data._d)) {
        COMMAND_LOG(ERROR, METHOD, FAILED_TO_PROCESS, "Unsupported Monitoring Command reply with hash %d",
                    (int)reply.data._d);
        failReply(v, "Unable to parse reply");
    } else {
        const DDS_Monitoring_MonitoringCommandError &e =
            resultOf(&reply.data, reply.data._d)->_u.monitoringcommanderror_ex;
        if (e.ret_code == DDS_MONITORING_COMMAND_NO_ERROR) {
            h->any_success = 1;
            ++h->counted_replies;
        } else if (e.ret_code == DDS_MONITORING_COMMAND_NO_RESOURCE_FOUND_ERROR) {
            ++h->counted_replies;
        } else {
            failReply(v, e.error_message);
        }
    }
    if (loaned && length > 0) (void)DDS_UInt8Seq_unloan(&octets);
    DDS_Monitoring_MonitoringService_Reply_finalize(&reply);
}

/* Entered with nothing held; on return the condition is attached and the
 * requests written (true), or the send undone (false, the reason in the
 * handler's record). */
bool sendCommandI(CommandManager *m, CommandHandler *h) noexcept
{
    static const char *const METHOD = "ORX_MonitoringForwarderCommandManager_sendCommandI";
    DDS_ServiceRequest sample = DDS_SERVICE_REQUEST_DEFAULT;
    sample.service_id = DDS_MONITORING_SERVICE_REQUEST_ID;
    if (!ORX_MonitoringCommandHelper_requestToOctetSeq(&h->request, &sample.request_body)) {
        COMMAND_LOG(ERROR, METHOD, FAILED_TO_SERIALIZE, "%s",
                    "the monitoring request sample was not converted into a service request sample");
        setHandlerError(h, "Failed to serialize the command into a sequence of octet");
        DDS_ServiceRequest_finalize(&sample);
        return false;
    }
    bool ok = managerEnabled(m);
    if (!ok) setHandlerError(h, "Timedout");
    if (ok) {
        (void)DDS_GuardCondition_set_trigger_value(h->condition, 0);
        ok = DDS_AsyncWaitSet_attach_condition_with_completion_token(
                 m->wait_set, conditionOf(h), DDS_ASYNC_WAITSET_COMPLETION_TOKEN_IGNORE) == DDS_RETCODE_OK;
        if (!ok) {
            COMMAND_LOG(ERROR, METHOD, FAILED_TO_SET, "%s", "Condition for command to manager async waitset");
            setHandlerError(h, "Failed to attach condition for the command to the waitset");
        }
    }
    if (ok) {
        storeInt(h->status, ORX_MONITORING_FORWARDER_COMMAND_HANDLER_PENDING);
        storeInt(h->attached, 1);
        bool failed = false;
        const int32_t written = writeRequests(m, h, sample, &failed);
        if (failed) {
            undoSend(m, h, written);
            ok = false;
        }
    }
    DDS_ServiceRequest_finalize(&sample);
    return ok;
}

void onCommandTriggered(void *handlerData, DDS_Condition *) noexcept
{
    auto *h = static_cast<CommandHandler *>(handlerData);
    CommandManager *m = h->manager;
    (void)DDS_GuardCondition_set_trigger_value(h->condition, 0);
    if (loadInt(h->status) != ORX_MONITORING_FORWARDER_COMMAND_HANDLER_PENDING) return;
    ReplyVerdict v;
    v.status = ORX_MONITORING_FORWARDER_COMMAND_HANDLER_PENDING;
    v.message[0] = '\0';
    CommandDestination *cursor = h->first;
    uint8_t *body = nullptr;
    int32_t length = 0;
    while (v.status == ORX_MONITORING_FORWARDER_COMMAND_HANDLER_PENDING &&
           (cursor = nextQueuedReply(m, cursor, &body, &length)) != nullptr) {
        processReplyBody(h, body, length, v);
        if (body != nullptr) ORXOsapiHeap_freeArray(body);
        body = nullptr;
        cursor = cursor->next;
    }
    if (v.status == ORX_MONITORING_FORWARDER_COMMAND_HANDLER_FAILED) {
        endCommand(m, h, v.status, v.message, true);
    } else if (h->counted_replies >= h->expected_replies) {
        endCommand(m, h,
                   h->any_success ? ORX_MONITORING_FORWARDER_COMMAND_HANDLER_SUCCEEDED
                                  : ORX_MONITORING_FORWARDER_COMMAND_HANDLER_NO_RESOURCE_FOUND,
                   nullptr, true);
    }
    scanIfDue(m);
}

void onWaitTimeout(void *listenerData) noexcept
{
    auto *m = static_cast<CommandManager *>(listenerData);
    const uint64_t now = ORXOsapiUtility_gethrtime();
    const uint64_t limit = durationNs(m->response_timeout);
    m->last_scan_ns = now;
    for (int32_t i = ORX_MONITORING_FORWARDER_COMMAND_HANDLERS_MAX - 1; i >= 0; --i) {
        CommandHandler *h = &m->handlers[i];
        if (!loadInt(h->attached) || loadInt(h->status) != ORX_MONITORING_FORWARDER_COMMAND_HANDLER_PENDING) continue;
        if (now <= h->timestamp_ns || now - h->timestamp_ns <= limit) continue;
        /* A forwarded command that timed out is not answered upstream. */
        endCommand(m, h, ORX_MONITORING_FORWARDER_COMMAND_HANDLER_RESPONSE_TIMEDOUT, nullptr, false);
    }
}

void onConditionDetached(void *listenerData, DDS_Condition *condition) noexcept
{
    static const char *const METHOD = "ORXMonitoringForwarderCommandManager_onConditionDetachedCallback";
    auto *m = static_cast<CommandManager *>(listenerData);
    DDS_ConditionHandler words{nullptr, nullptr};
    if (DDS_Condition_get_handler(condition, &words) != DDS_RETCODE_OK || words.handler_data == nullptr) {
        COMMAND_LOG(ERROR, METHOD, FAILED_TO_GET, "%s", "Handler of the condition in the command manager\n");
        return;
    }
    if (words.handler_data == &m->forward) return;
    auto *h = static_cast<CommandHandler *>(words.handler_data);
    if (h->self_managed) {
        if (h->release_on_detach || loadInt(h->status) != ORX_MONITORING_FORWARDER_COMMAND_HANDLER_IDLE) {
            releaseHandlerRecord(m, h);
        } else {
            storeInt(h->attached, 0);
        }
        return;
    }
    /* Last: once it is 0 the blocking sender may release the handler. */
    storeInt(h->attached, 0);
}

void onForwardTriggered(void *handlerData, DDS_Condition *) noexcept
{
    auto *listener = static_cast<ORX_MonitoringForwarderForwardListener *>(handlerData);
    CommandManager *m = listener->manager;
    (void)DDS_GuardCondition_set_trigger_value(listener->condition, 0);
    ORX_MonitoringForwarderForwardEntry e;
    while (popEntry(m, &e)) {
        if (e.kind == 1) {
            forwardToken(m, e);
        } else if (m->output_writer != nullptr) {
            forwardUpstream(m, e);
        }
        if (e.body != nullptr) ORXOsapiHeap_freeArray(e.body);
    }
    scanIfDue(m);
}

void drainForwardQueue(CommandManager *m) noexcept
{
    ORX_MonitoringForwarderForwardEntry e;
    while (m->queue_mutex != nullptr && popEntry(m, &e)) {
        if (e.body != nullptr) ORXOsapiHeap_freeArray(e.body);
    }
}

/* Receive thread: a reply (or its dispose) on the forwarder's participant. */
void onReplySample(void *listenerData, const DDS_ServiceRequest *sample,
                   const DDS_ServiceRequestSampleInfo *info) noexcept
{
    static const char *const METHOD = "ORX_MonitoringForwarderCommandManager_onReplySample";
    auto *m = static_cast<CommandManager *>(listenerData);
    const RouteScope inside(m);
    if (sample->service_id != DDS_MONITORING_SERVICE_REPLY_ID || !info->valid_data) return;
    const bool olderForm = DDS_GUID_equals(&info->related_source_guid, &DDS_GUID_UNKNOWN) != 0;
    if (olderForm) {
        const uint8_t *g = sample->instance_id.value;
        COMMAND_LOG(LOCAL, METHOD, PROCESSING,
                    "Command response without command UUID, using instance_id (" COMMAND_GUID_FMT
                    ") to retrieve the command UUID",
                    COMMAND_GUID_ARGS(g));
    }
    DDS_GuardCondition *wake = nullptr;
    if (!lockDestinations(m, METHOD)) return;
    CommandDestination *d = findActiveDestination(m, sample->instance_id);
    const bool pending = d != nullptr && !d->replied && !d->reply_queued &&
                         loadInt(d->owner->status) == ORX_MONITORING_FORWARDER_COMMAND_HANDLER_PENDING &&
                         (olderForm || DDS_GUID_equals(&info->related_source_guid, &d->owner->command_uuid)) &&
                         samePrefix(d->handle, info->publication_handle);
    if (pending && copyBody(&d->reply_body, &d->reply_length, sample->request_body)) {
        d->replied = 1;
        d->reply_queued = 1;
        wake = d->owner->condition;
    }
    unlockDestinations(m, METHOD);
    if (wake != nullptr) {
        (void)DDS_GuardCondition_set_trigger_value(wake, 1);
        return;
    }
    countUp(m->counts.replies_dropped);
}

/* Receive thread: a request that reached the forwarder's own participant
 * (from any source) is not forwarded. */
int32_t onOwnRequest(ORX_MonitoringClassImpl *self, const void *, const void *info) noexcept
{
    static const char *const METHOD = "ORX_MonitoringForwarderCommandManager_onServiceRequest";
    auto *route = reinterpret_cast<ORX_MonitoringForwarderRequestRoute *>(self);
    CommandManager *m = route->manager;
    const RouteScope inside(m);
    countUp(m->counts.requests_dropped);
    if (admitLog(m)) {
        const uint8_t *g = static_cast<const DDS_ServiceRequestSampleInfo *>(info)->publication_handle.keyHash;
        COMMAND_LOG(WARNING, METHOD, PROCESSING,
                    "Service request of writer (" COMMAND_GUID_FMT
                    ") dropped: only the forwarding queue's are forwarded",
                    COMMAND_GUID_ARGS(g));
    }
    return 1;
}

/* Receive thread: an upstream request of the output participant. */
int32_t onUpstreamRequest(ORX_MonitoringClassImpl *self, const void *sampleIn, const void *infoIn) noexcept
{
    static const char *const METHOD = "ORX_MonitoringForwarderCommandManager_onUpstreamCommandTriggered";
    auto *route = reinterpret_cast<ORX_MonitoringForwarderRequestRoute *>(self);
    CommandManager *m = route->manager;
    const RouteScope inside(m);
    const auto *sample = static_cast<const DDS_ServiceRequest *>(sampleIn);
    const auto *info = static_cast<const DDS_ServiceRequestSampleInfo *>(infoIn);
    /* The forwarder's own requests to its applications are never taken
     * back as upstream ones (no loop through a shared domain). */
    const bool own = memcmp(info->publication_handle.keyHash, m->writer_guid.value, 12) == 0;
    if (!info->valid_data || !info->publication_handle.isValid || own || !managerEnabled(m) || seenUpstream(m, *info)) {
        return 1;
    }
    countUp(m->counts.upstream_received);
    ORX_MonitoringForwarderForwardEntry e;
    memset(&e, 0, sizeof(e));
    e.kind = 2;
    e.related_source_guid = info->related_source_guid;
    e.instance_id = sample->instance_id;
    e.publication = info->publication_handle;
    if (!copyBody(&e.body, &e.length, sample->request_body) || !pushEntry(m, e)) {
        if (e.body != nullptr) ORXOsapiHeap_freeArray(e.body);
        countUp(m->counts.upstream_dropped);
        if (admitLog(m)) COMMAND_LOG(ERROR, METHOD, FAILED_TO_ADD, "%s", "Service request reader queue");
        return 0;
    }
    return 1;
}

} // namespace zeph::monitoring::detail

using namespace zeph::monitoring::detail;

namespace {

bool queueSelfManaged(CommandManager *m, CommandHandler *h)
{
    static const char *const METHOD = "ORX_MonitoringForwarderCommandManager_sendNonBlockingSelfManagedCommand";
    if (h->blocking) {
        COMMAND_LOG(ERROR, METHOD, FAILED_TO_SEND, "%s", "Command handler is blocking");
        setHandlerError(h, "Trying to send a blocking command in a self managed way");
        return false;
    }
    if (!managerEnabled(m)) {
        setHandlerError(h, "Timedout");
        return false;
    }
    ORX_MonitoringForwarderForwardEntry e;
    memset(&e, 0, sizeof(e));
    e.kind = 1;
    e.slot = h->slot;
    e.generation = h->generation;
    h->queued = 1;
    if (!pushEntry(m, e)) {
        h->queued = 0;
        COMMAND_LOG(ERROR, METHOD, FAILED_TO_ADD, "%s", "Command sample to cache reader");
        return false;
    }
    return true;
}

} // namespace

int32_t ORX_MonitoringForwarderCommandManager_sendCommand(ORX_MonitoringForwarderCommandManager *m,
                                                          ORX_MonitoringForwarderCommandHandler *h) noexcept
{
    static const char *const METHOD = "ORX_MonitoringForwarderCommandManager_sendCommand";
    if (m == nullptr || h == nullptr) return 0;
    bool ok = false;
    if (!managerEnabled(m)) {
        setHandlerError(h, "Timedout");
    } else if (h->self_managed) {
        ok = queueSelfManaged(m, h);
        if (!ok) COMMAND_LOG(ERROR, METHOD, FAILED_TO_SEND, "%s", "self managed non-blocking command sample");
    } else if (!h->blocking) {
        COMMAND_LOG(ERROR, METHOD, FAILED_TO_SEND, "%s", "Command handler is not self managed");
        setHandlerError(h, "Expected self managed command but received a non self managed one");
    } else {
        ok = sendCommandI(m, h);
        if (!ok) COMMAND_LOG(ERROR, METHOD, FAILED_TO_SEND, "%s", "Command sample");
        /* Polled without lock: the end and the detach report come from
         * "qMoComMa"; after a failed send the detach is still awaited, so
         * the caller may release the handler on return. */
        while (loadInt(h->status) == ORX_MONITORING_FORWARDER_COMMAND_HANDLER_PENDING || loadInt(h->attached)) {
            pollSleep();
        }
    }
    if (!ok && h->self_managed) releaseHandlerRecord(m, h);
    return ok ? 1 : 0;
}

int32_t ORX_MonitoringForwarderCommandManager_configureOutputServiceRequestHandler(
    ORX_MonitoringForwarderCommandManager *m, DDS_DomainParticipant *output_participant) noexcept
{
    static const char *const METHOD = "ORX_MonitoringForwarderCommandManager_configureOutputServiceRequestHandler";
    if (m == nullptr || output_participant == nullptr || output_participant == m->participant ||
        m->output_participant != nullptr) {
        COMMAND_LOG(ERROR, METHOD, BAD_PARAMETER_FAILURE, "%s", "Output participant");
        return 0;
    }
    DDS_DataWriter *writer =
        DDS_DomainParticipant_get_builtin_datawriterI(output_participant, DDS_SERVICE_REQUEST_TOPIC_NAME, 0);
    if (writer == nullptr) {
        COMMAND_LOG(ERROR, METHOD, FAILED_TO_GET, "%s", "Output service request writer");
        return 0;
    }
    m->output_writer = writer;
    m->output_route.head.ops.dispatchCommand = onUpstreamRequest;
    m->output_route.manager = m;
    m->output_participant = output_participant;
    if (DDS_DomainParticipant_set_monitoring_classI(output_participant, &m->output_route) != DDS_RETCODE_OK) {
        COMMAND_LOG(ERROR, METHOD, FAILED_TO_SET, "%s",
                    "Output Service Request Handler to query condition to forward commands");
        m->output_participant = nullptr;
        m->output_writer = nullptr;
        return 0;
    }
    return 1;
}
