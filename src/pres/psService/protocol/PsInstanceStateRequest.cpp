/* Instance-state requests and responses. See PsInstanceStateRequest.h.
 *
 * Records: the PRESInstanceStateRequestService (heap, owned by the
 * publication/subscription service, which deletes it), the request sample
 * it owns (the forwarder's), and the response nodes (heap) queued on
 * readers' RW records, each owning its response copy.
 *
 * Threads: the send, process-request and process-response events run on
 * the facade's event thread, one at a time; only they use the request
 * sample. The two dispatch functions run on the receiving threads; a
 * reader's response queue is changed only inside the reader row's area.
 * A process-request event that must be retried posts its successor (due
 * 100 ms later, retry count one higher) instead of re-arming, since an
 * event's record cannot change.
 */
#include "pres/psService/protocol/PsInstanceStateRequest.h"

#include <string.h>

#include "clock/Clock.h"
#include "osapi/context/ActivityContext.h"
#include "osapi/memory/Heap.h"
#include "pres/collator/CollatorInstanceStateResponse.h"
#include "pres/collator/CollatorRemoteWriter.h"
#include "pres/common/BuiltinChannelForwarder.h"
#include "pres/participant/ParticipantLookup.h"
#include "pres/psService/records/PsBuiltinChannelDispatch_impl.h"
#include "pres/psService/matching/PsRemoteEndpoint.h"
#include "pres/psService/records/PsRemoteEndpointQuery.h"
#include "pres/psService/records/PsReaderListeners_impl.h"
#include "pres/psService/records/PsReader_impl.h"
#include "pres/psService/records/PsServiceEntity.h"
#include "pres/psService/records/PsService_impl.h"
#include "pres/psService/records/PsWriter.h"
#include "pres/psService/endpointOps/PsWriterInstance.h"
#include "pres/psService/records/PsWriter_impl.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverHistorical.h"
#include "writer_history/common/InstanceStateData.h"

using namespace zeph::pres::detail;

// post() copies a record byte for byte into the fixed cookie of an event, and the handler copies
// it out again with the same size. A record larger than the cookie would write past its end, so
// the build stops here first. A field added to the record has to stay within this bound.
static_assert(sizeof(PRESIstSendEventInfo) <= ORX_EVENT_COOKIE_SIZE, "a send event's record fits an event");
// The same bound for the record of a received request. That record also carries the retry count
// from one attempt to the next, because the handler keeps nothing between events.
static_assert(sizeof(PRESIstProcessEventInfo) <= ORX_EVENT_COOKIE_SIZE, "a process event's record fits an event");

namespace {

// Given to the forwarder when the request sample is created, filled and deleted. On the receiving
// side the topic name comes from the caller instead.
const char *const REQUEST_CHANNEL = "DDSServiceRequest";
// The forwarder gets this same kind for creating, filling, reading and deleting a sample, so the
// four calls have to change together.
const int32_t INSTANCE_STATE_KIND = 3;
// The protection bits count only when this bit is set too: a mask of 0x80000004 reads as discovery
// protected, while 0x00000004 reads as unprotected.
const uint32_t MASK_VALID = 0x80000000u;
// Tested on the reader's mask, where it decides whether requests and disposes go through the
// secure service request writer.
const uint32_t MASK_DISCOVERY_PROTECTED = 0x4u;
// Tested on the user writer's mask, where either of the two bits is enough. It decides which
// companion endpoints carry the response, so a request and its response pick their channels from
// different bits.
const uint32_t MASK_DATA_PROTECTED = 0x8u | 0x10u;
/* Bytes of a process-response event's record that identify the reader. */
const int32_t RESPONSE_COOKIE_LENGTH = 8;

// The event generator hands back the address of the parent member that post() gave it. The cast
// back to the full listener holds only while parent is the first member of PRESIstEventListener.
PRESPsService *serviceOf(const ORXEventListener *listener) noexcept
{
    return reinterpret_cast<const PRESIstEventListener *>(listener)->service;
}

// Compares the whole GUID. The prefix alone would match every endpoint of the same participant.
bool sameGuid(const MIGRtpsGuid &a, const MIGRtpsGuid &b) noexcept
{
    return samePrefix(a, b) && a.objectId == b.objectId;
}

/* The companion (instance-state) endpoint of a group: same prefix as
 * owner, kind 0x8C for a publisher and 0x8D for a subscriber. */
MIGRtpsGuid companionOf(const MIGRtpsGuid &owner, uint32_t groupId, bool secure) noexcept
{
    // processRequest asks this twice: with our writer's GUID for the endpoint to write with, and
    // with the remote reader's GUID for the endpoint to write to. Both calls must pass the same
    // secure flag, or the two companions would not be a pair.
    MIGRtpsGuid out;
    PRESPsService_getRemoteIscEndpointGuid(&out, &owner, groupId, secure ? 1 : 0);
    return out;
}

// Posts one event that carries a copy of record, so the caller's record may be a local variable.
// It returns false when the service has no event generator or the generator refuses the event, and
// leaves the logging to the caller. The label is handed on by pointer, which is why the callers
// pass string literals.
bool post(PRESPsService *service, PRESIstEventListener *listener, const ORXNtpTime &due, const void *record,
          size_t size, int32_t matchLength, const char *label) noexcept
{
    ORXEventGenerator *generator = service->facadeEventGenerator;
    if (generator == nullptr) return false;
    ORXEventCookie cookie;
    // A record may be shorter than the cookie. The response record, for one, fills 8 bytes, and
    // the rest stays zero instead of holding stack contents.
    memset(&cookie, 0, sizeof(cookie));
    memcpy(cookie.u.bytes, record, size);
    ORXEventActivityInfo info;
    memset(&info, 0, sizeof(info));
    info.activityResource.resource.kind = ORX_OSAPI_ACTIVITY_KIND_FIXED_TEXT;
    info.activityResource.resource.format = label;
    const ORXNtpTime zero = {0, 0};
    return ORXEventGenerator_postEvent(generator, &due, &zero, &listener->parent, &cookie, matchLength, &info) != 0;
}

/* ---- The service record ------------------------------------------------------------------ */

void deleteRecord(PRESInstanceStateRequestService *ist, VRAKWorker *worker) noexcept
{
    // This also runs on a record that enableRecord left half built. The zeroed fields tell how far
    // it got: without a sample there is nothing to give back, and a sample can be given back only
    // through the forwarder that created it, so this comes before the record is cleared.
    if (ist->requestSample != nullptr && ist->forwarder != nullptr) {
        ist->forwarder->deleteSample(ist->forwarder, REQUEST_CHANNEL, INSTANCE_STATE_KIND, nullptr, ist->requestSample,
                                     worker);
    }
    memset(ist, 0, sizeof(*ist));
    ORXOsapiHeap_freeStructureFunc(ist);
}

// Finds one of our own service request writers. The log line names the enable step, since that is
// the only caller, and what tells the plain writer from the secure one. Null means the caller has
// to give up.
PRESPsWriter *findRequestWriter(PRESPsService *service, uint32_t objectId, const char *what,
                                VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESInstanceStateRequestService_enable";
    PRESPsWriter *writer = PRESPsService_findLocalWriterByObjectId(service, objectId, worker);
    if (writer == nullptr) {
        const MIGRtpsGuid &p = service->core.participant->guid;
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                   "%s %s (guid: 0x%08X,0x%08X,0x%08X:0x%08X).", what,
                                   PRESPsService_endpointKindLabel(objectId), p.hostId, p.appId, p.instanceId,
                                   objectId);
    }
    return writer;
}

// Fills a zeroed record step by step and stops at the first thing it cannot get. It releases
// nothing itself: on false the caller passes the record to deleteRecord. The request sample is
// created last, so no failure before it leaves a sample behind.
bool enableRecord(PRESPsService *service, PRESInstanceStateRequestService *ist, VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESInstanceStateRequestService_enable";
    // Each listener pairs its callback with the service, which is how serviceOf finds the service
    // when the event fires. Events refer to these listeners by address inside the record, so the
    // record must not move while events are pending.
    ist->sendListener = {{PRESInstanceStateEventListener_onSendRequestOrDisposeEvent}, service};
    ist->processRequestListener = {{PRESInstanceStateEventListener_onProcessRequestEvent}, service};
    ist->processResponseListener = {{PRESInstanceStateEventListener_onProcessResponseEvent}, service};
    ist->forwarder = service->core.builtinChannelForwarder;
    if (ist->forwarder == nullptr) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                   "builtin channel forwarder.");
        return false;
    }
    ist->serviceRequestWriter =
        findRequestWriter(service, PRES_IST_SERVICE_REQUEST_WRITER_OBJECT_ID, "Service request", worker);
    if (ist->serviceRequestWriter == nullptr) return false;
    PRESParticipant *participant = service->core.participant;
    // The secure writer is looked up only when the participant authenticates; otherwise the field
    // stays null. With authentication on, a missing secure writer fails the whole step rather than
    // falling back to the plain one.
    if (PRESParticipant_isAuthenticationEnabled(participant)) {
        ist->secureServiceRequestWriter = findRequestWriter(service, PRES_IST_SERVICE_REQUEST_SECURE_WRITER_OBJECT_ID,
                                                            "Service request secure", worker);
        if (ist->secureServiceRequestWriter == nullptr) return false;
    }
    const MIGRtpsGuidPrefix prefix = {participant->guid.hostId, participant->guid.appId, participant->guid.instanceId};
    // One sample serves all outgoing requests and disposes. sendRequestOrDispose overwrites it
    // each time, which works because the send events run one after another.
    ist->requestSample =
        ist->forwarder->createSample(ist->forwarder, REQUEST_CHANNEL, INSTANCE_STATE_KIND, &prefix, worker);
    if (ist->requestSample == nullptr) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s",
                                   "service request sample.");
        return false;
    }
    return true;
}

/* ---- Responses --------------------------------------------------------------------------- */

void freeNode(PRESIstResponseNode *node) noexcept
{
    // The response is missing when its allocation failed in copyResponse; then just the node is
    // freed. Otherwise finalize releases what the copy holds inside before its own block goes. The
    // node must already be off the reader's queue, as nothing here unlinks it.
    if (node->response != nullptr) {
        const TypeDeallocationParams params = {1, 1};
        ZEPH_WriterHistory_InstanceStateDataResponse_finalize_w_params(node->response, &params);
        ORXOsapiHeap_freeStructureFunc(node->response);
    }
    ORXOsapiHeap_freeStructureFunc(node);
}

/* A node holding a deep copy of response; null (logged) on failure. */
PRESIstResponseNode *copyResponse(const ZEPH_WriterHistory_InstanceStateDataResponse *response,
                                  const MIGRtpsGuid &writer, VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsService_dispatchInstanceStateResponse";
    auto *node = static_cast<PRESIstResponseNode *>(ORXOsapiHeap_allocateStructureFunc(sizeof(PRESIstResponseNode)));
    if (node == nullptr) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "%s",
                                   "PRESIstResponseNode");
        return nullptr;
    }
    // Zeroing sets the response pointer to null, and freeNode relies on that if the next
    // allocation fails.
    memset(node, 0, sizeof(*node));
    node->writerGuid = writer;
    node->response = static_cast<ZEPH_WriterHistory_InstanceStateDataResponse *>(
        ORXOsapiHeap_allocateStructureFunc(sizeof(ZEPH_WriterHistory_InstanceStateDataResponse)));
    if (node->response == nullptr) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "%s",
                                   "WriterHistory_InstanceStateDataResponse");
        freeNode(node);
        return nullptr;
    }
    // Cleared before initialize so that freeNode can finalize the response even when initialize
    // stops partway and leaves some members untouched.
    memset(node->response, 0, sizeof(*node->response));
    const TypeAllocationParams params = {1, 1, 1};
    // Initialize must come before copy, which needs a valid target. Either failure takes the same
    // way out, and freeNode releases whatever had been built by then.
    if (!ZEPH_WriterHistory_InstanceStateDataResponse_initialize_w_params(node->response, &params) ||
        !ZEPH_WriterHistory_InstanceStateDataResponse_copy(node->response, response)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s",
                                   "WriterHistory_InstanceStateDataResponse");
        freeNode(node);
        return nullptr;
    }
    return node;
}

/* What a response must satisfy before anything is kept: the writer of
 * the participant that wrote the sample, named by the response together
 * with one of our readers. */
bool responseIsConsistent(const PRESPsService *service, const ZEPH_WriterHistory_InstanceStateDataResponse &response,
                          const MIGRtpsGuid &reader, const MIGRtpsGuid &writer, const MIGRtpsGuidPrefix &source,
                          VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsService_dispatchInstanceStateResponse";
    // The response carries the writer's GUID as two 8-byte halves. They are joined as raw bytes
    // and only then decoded from network order; reading the halves as integers would make the
    // result depend on the host's byte order.
    uint8_t writerBytes[16];
    memcpy(writerBytes, &response.driverValue1, 8);
    memcpy(writerBytes + 8, &response.driverValue2, 8);
    const char *why = nullptr;
    // The tests go from the sender to the content, and the first that fails gives the logged
    // reason. For example, a response sent by participant A that names a writer of participant B
    // stops at the first test, even if the reader is ours.
    if (!samePrefix(source, writer)) {
        why = "the writer is not of the participant that sent the response";
    } else if (!samePrefix(reader, service->core.participant->guid)) {
        why = "the reader is not of this participant";
    } else if (!sameGuid(guidFromNetworkBytes(writerBytes), writer) ||
               !sameGuid(guidFromNetworkBytes(response.driverValue128), reader)) {
        why = "the response names another writer or reader";
    }
    if (why == nullptr) return true;
    // A warning and not an error, because the cause lies in what a remote participant sent. The
    // caller drops the response and this service goes on unchanged.
    PRESPsServiceCore_logParam(ORX_LOG_BIT_WARNING, worker, METHOD, ORX_LOG_INCONSISTENT_FAILURE_TEMPLATE,
                               "instance state response from writer 0x%08X,0x%08X,0x%08X:0x%08X to reader "
                               "0x%08X,0x%08X,0x%08X:0x%08X dropped: %s",
                               writer.hostId, writer.appId, writer.instanceId, writer.objectId, reader.hostId,
                               reader.appId, reader.instanceId, reader.objectId, why);
    return false;
}

/* Queues a response node on the reader's row and posts its event; the
 * dispose of the request follows. false (logged; nothing kept). */
bool queueResponse(PRESPsService *service, PRESInstanceStateRequestService *ist, PRESPsReader *reader,
                   PRESIstResponseNode *node, VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsService_dispatchInstanceStateResponse";
    // The row is held until this function returns, so the append, the posting of the event and the
    // scheduling of the dispose form one step for anyone else who enters the row.
    ReaderAccess access;
    if (!access.enter(reader, true, METHOD, worker)) return false;
    // Responses are applied to the collator, so a reader without one has no use for the node. It
    // is refused before it is queued and stays with the caller, which frees it.
    if (access.rw->collator == nullptr) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_FIND_TEMPLATE,
                                   "keyed reader with GUID 0x%08X,0x%08X,0x%08X:0x%08X to process instance state "
                                   "response",
                                   reader->guid.hostId, reader->guid.appId, reader->guid.instanceId,
                                   reader->guid.objectId);
        return false;
    }
    VRAKInlineList *queue = &access.rw->instanceStateResponses;
    // Appended at the back while applyResponses takes from the front, so responses are applied in
    // the order they arrived.
    VRAKInlineList_addNodeToBackEA(queue, &node->node);
    // The record names the reader by object ids and holds no pointer, so a reader that is gone
    // when the event fires is simply not found. The handler looks the reader up by the second
    // word; the first is the group's id, or 0 without a group.
    const uint32_t cookie[2] = {reader->group != nullptr ? reader->group->guid.objectId : 0u, reader->guid.objectId};
    const ORXNtpTime due = {0, 0};
    if (!post(service, &ist->processResponseListener, due, cookie, sizeof(cookie), RESPONSE_COOKIE_LENGTH,
              "PROCESS INSTANCE STATE RESPONSE")) {
        // Without an event, nothing would prompt the handling of this node. Unlinking it restores
        // the queue and leaves the caller as the node's owner, so the caller can free it without
        // the row still pointing at it.
        VRAKInlineList_removeNodeEA(queue, &node->node);
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_POST_TEMPLATE, "%s",
                                   "PRESInstanceStateEventListener event.");
        return false;
    }
    // The response has arrived, so the request is withdrawn at its writer. The GUID is read from
    // the node while the row is still held; once the row is released, the event thread may apply
    // and free the node. A dispose that cannot be posted is logged but does not undo the queued
    // response.
    PRESInstanceStateRequestService_scheduleIstRequestOrDispose(service, access.rw, 0, &node->writerGuid, 0, nullptr, 0,
                                                                worker);
    return true;
}

/* Applies every queued response of the reader, oldest first, and tells
 * the reader's listeners and conditions of each as of a received sample:
 * instances disposed or unregistered meanwhile read so, and the reader
 * hears of the samples that say it. */
void applyResponses(PRESPsService *service, PRESPsServiceReaderRW *rw, const ORXNtpTime &now,
                    VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESInstanceStateEventListener_onProcessResponseEvent";
    // Starts as the event's time and is replaced by the internal clock's reading if the service
    // has one. It is read once, so all responses handled in this run share one reception time.
    ORXNtpTime reception = now;
    if (service->internalClock != nullptr) (void)ORXClock_getTime(service->internalClock, &reception);
    bool marked = false;
    VRAKInlineListNode *first = nullptr;
    // Empties the whole queue, not just one node. If three responses each posted an event, the
    // first event may apply all three, and the later two then find the queue empty and do nothing.
    while ((first = VRAKInlineList_getFirst(&rw->instanceStateResponses)) != nullptr) {
        auto *node = reinterpret_cast<PRESIstResponseNode *>(first);
        // Unlinked before it is used, so the loop moves on even if applying the response fails. A
        // failed response is logged and dropped, not tried again.
        VRAKInlineList_removeNodeEA(&rw->instanceStateResponses, first);
        // Built afresh for each response, so that flags set by one do not show up in the notice of
        // the next.
        IntakeOutcome notice;
        memset(&notice, 0, sizeof(notice));
        notice.rejectedInstance.length = 16;
        // The missing collator is tested again here, because the row was released between the
        // queueing and this event.
        if (rw->collator == nullptr || !PRESCstReaderCollator_processInstanceStateResponse(
                                           rw->collator, &notice.dataAvailable, &notice.readState, notice.queryStates,
                                           node->response, &node->writerGuid, &now, worker)) {
            PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILURE_TEMPLATE, "%s",
                                       "process instance state response");
        }
        freeNode(node);
        // Listeners are told even when applying the response failed, with whatever the collator
        // had put in the notice by then. The node is already freed at this point; the notice does
        // not come from it.
        if (rw->collator != nullptr) {
            notifyReaderChange(rw, &notice, rw->collator, reception, now, false, true, &marked, worker);
        }
    }
    // The marked flag gathers over all responses, so the conditions are fired at most once per
    // run, after the last response is in place.
    if (marked) fireConditions(rw, worker);
}

/* ---- Requests on the writer side --------------------------------------------------------- */

/* Whether the match of our writer with the remote reader is alive: 1
 * yes, 0 not yet (retry), -1 failed (logged). */
int32_t readerReady(PRESPsService *service, const MIGRtpsGuid &writer, const MIGRtpsGuid &reader, const char *what,
                    VRAKWorker *worker) noexcept
{
    // The result has two layers: the call may fail, and when it succeeds the reader may still be
    // inactive. Both an inactive reader and a failure for one of the two reasons below give 0.
    int32_t active = 0;
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    if (PRESPsService_remoteReaderIsActive(service, &active, &reason, &writer, &reader, 0, worker)) {
        return active ? 1 : 0;
    }
    // Not found and incompatible are taken as a match that has not come about yet, since a request
    // can arrive before discovery has finished on this side. Other reasons will not be cured by
    // waiting and give -1.
    if (reason == PRES_RETURN_NOT_FOUND || reason == PRES_RETURN_INCOMPATIBLE) return 0;
    PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, "PRESInstanceStateRequestService_processRequest",
                               ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", what);
    return -1;
}

/* What answering a request needs of the user writer's row, read while it
 * is open. */
struct UserWriter {
    PRESPsWriter *writer = nullptr;
    PRESWriterHistoryDriver *driver = nullptr;
    // Carries the protection choice out of the row, where processRequest uses it for the
    // companions on both sides.
    bool protectedData = false;
};

// Fails without a log line of its own when the writer is of another participant, unknown, not
// enabled or without a history driver. The request event then logs one general failure and does
// not retry, as the retry flag is left at 0.
bool readUserWriter(PRESPsService *service, const PRESIstProcessEventInfo &info, UserWriter *out,
                    VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESInstanceStateRequestService_processRequest";
    // The lookup below goes by object id alone, and another participant may use the same id.
    // Without this test a request meant for a different participant's writer could be answered by
    // ours.
    if (!samePrefix(info.writerGuid, service->core.participant->guid)) return false;
    out->writer = PRESPsService_findLocalWriterByObjectId(service, info.writerGuid.objectId, worker);
    if (out->writer == nullptr || out->writer->state != PRES_PS_ENTITY_STATE_ENABLED) return false;
    WriterAccess access;
    if (!access.openRow(service->writerCursor, out->writer, true, METHOD, worker)) return false;
    const uint32_t mask = access.rw->settings.endpointSecurityAttributes.endpointMask;
    // With the valid bit, one data bit is enough: 0x80000010 gives true, while 0x80000004 has no
    // data bit and 0x00000018 lacks the valid bit, so both give false.
    out->protectedData = (mask & MASK_VALID) != 0 && (mask & MASK_DATA_PROTECTED) != 0;
    out->driver = access.rw->writerHistoryDriver;
    return out->driver != nullptr;
}

/* Writes the response; *retry on a write time-out. */
bool writeResponse(const UserWriter &user, PRESPsWriter *istWriter, const MIGRtpsGuid &istReader,
                   const PRESIstProcessEventInfo &info, int32_t *retry, VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESInstanceStateRequestService_processRequest";
    ZEPH_WriterHistory_InstanceStateDataResponse *response = nullptr;
    PRESReturnCode_t code = PRES_RETURN_ERROR;
    // The driver builds the response from the request's sequence number, GUIDs, group and session.
    // A retried request comes through here again, so its response is built anew at each attempt
    // and no old one is kept.
    if (!PRESWriterHistoryDriver_createInstanceStateResponseSample(user.driver, &code, &response, &info.sequenceNumber,
                                                                   &info.readerGuid, (int32_t)info.readerGroupId,
                                                                   &info.writerGuid, info.session, worker)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s",
                                   "instance state response sample");
        return false;
    }
    PRESWriteParams params;
    memset(&params, 0, sizeof(params));
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    // The write is directed at the one companion reader given as destination, so other matched
    // readers are not addressed with this response.
    const bool written =
        PRESPsWriter_writeInternal(istWriter, nullptr, &reason, &istReader, nullptr, response, &params, worker) != 0;
    // The sample belongs to the driver and goes back right after the write, whether that worked or
    // not. Everything below uses info alone, so no later return can leave the sample out on loan.
    PRESWriterHistoryDriver_returnInstanceStateResponseSample(user.driver, response, worker);
    const MIGRtpsGuid &w = info.writerGuid;
    const MIGRtpsGuid &r = info.readerGuid;
    if (written) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_REMOTE, worker, METHOD, ORX_LOG_SENDING_TEMPLATE,
                                   "instance state response from writer 0x%08X,0x%08X,0x%08X:0x%08X to reader "
                                   "0x%08X,0x%08X,0x%08X:0x%08X",
                                   w.hostId, w.appId, w.instanceId, w.objectId, r.hostId, r.appId, r.instanceId,
                                   r.objectId);
        return true;
    }
    // A time-out is reported as success plus a retry, which keeps the event handler from logging a
    // failure for each attempt. Any other reason returns false with the retry flag untouched, and
    // the request is given up.
    if (reason == PRES_RETURN_TIMEOUT) {
        *retry = 1;
        return true;
    }
    PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_SEND_TEMPLATE, "%s",
                               "instance state transition response");
    return false;
}

/* ---- Requests on the reader side --------------------------------------------------------- */

bool writeRequestOrDispose(PRESPsService *service, PRESPsWriter *writer, const PRESIstSendEventInfo &info, void *sample,
                           VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESInstanceStateRequestService_sendRequestOrDispose";
    // The service request reader of the writer's participant: the prefix is the writer's, and the
    // object id is the fixed one of the chosen channel. For a writer {1, 2, 3 : id} the
    // destination is {1, 2, 3 : service request reader}. The channel must match the writer that
    // sendRequestOrDispose picked.
    const MIGRtpsGuid destination = {info.writerGuid.hostId, info.writerGuid.appId, info.writerGuid.instanceId,
                                     info.secure ? PRES_IST_SERVICE_REQUEST_SECURE_READER_OBJECT_ID
                                                 : PRES_IST_SERVICE_REQUEST_READER_OBJECT_ID};
    PRESWriteParams params;
    memset(&params, 0, sizeof(params));
    PRESInstanceHandle handle;
    memset(&handle, 0, sizeof(handle));
    // A request registers its instance first, because the write below is given the resulting
    // handle through params. A dispose passes params without a handle, so the sample itself has to
    // identify the instance.
    if (info.isRequest) {
        if (service->registerInstance == nullptr ||
            !service->registerInstance(service, writer, &handle, sample, nullptr, worker)) {
            PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_REGISTER_TEMPLATE, "%s",
                                       "service request instance.");
            return false;
        }
        params.instanceHandle = &handle;
    }
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    // Both outcomes are logged below from the same place, so the result is kept rather than
    // returned at once. A failure here is final: the send event has no retry.
    const bool ok =
        info.isRequest
            ? PRESPsWriter_writeInternal(writer, nullptr, &reason, &destination, nullptr, sample, &params, worker) != 0
            : PRESPsWriter_disposeInternal(writer, &reason, &destination, nullptr, sample, &params, worker) != 0;
    const MIGRtpsGuid &r = info.readerGuid;
    const MIGRtpsGuid &w = info.writerGuid;
    const char *channel = info.secure ? "secure" : "non-secure";
    if (info.isRequest) {
        PRESPsServiceCore_logParam(ok ? ORX_LOG_BIT_LOCAL : ORX_LOG_BIT_ERROR, worker, METHOD,
                                   ok ? ORX_LOG_SENDING_TEMPLATE : ORX_LOG_FAILED_TO_SEND_TEMPLATE,
                                   "instance state request from reader 0x%08X,0x%08X,0x%08X:0x%08X to writer "
                                   "0x%08X,0x%08X,0x%08X:0x%08X with SN (%d, %u) using the %s channel.",
                                   r.hostId, r.appId, r.instanceId, r.objectId, w.hostId, w.appId, w.instanceId,
                                   w.objectId, info.sequenceNumber.high, info.sequenceNumber.low, channel);
    } else {
        PRESPsServiceCore_logParam(ok ? ORX_LOG_BIT_LOCAL : ORX_LOG_BIT_ERROR, worker, METHOD,
                                   ok ? ORX_LOG_SENDING_TEMPLATE : ORX_LOG_FAILED_TO_SEND_TEMPLATE,
                                   "dispose instance state request from reader 0x%08X,0x%08X,0x%08X:0x%08X to writer "
                                   "0x%08X,0x%08X,0x%08X:0x%08X using the %s channel.",
                                   r.hostId, r.appId, r.instanceId, r.objectId, w.hostId, w.appId, w.instanceId,
                                   w.objectId, channel);
    }
    return ok;
}

} // namespace

/* ---- Service record ---------------------------------------------------------------------- */

int32_t PRESInstanceStateRequestService_assert(struct PRESPsService *service, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESInstanceStateRequestService_assert";
    if (service == nullptr) return 0;
    // A repeated call finds the record and succeeds without building a second one, so callers may
    // assert before each use.
    if (service->instanceStateRequestService != nullptr) return 1;
    auto *ist = static_cast<PRESInstanceStateRequestService *>(
        ORXOsapiHeap_allocateStructureFunc(sizeof(PRESInstanceStateRequestService)));
    if (ist == nullptr) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                                   "Instance State Request Service (%zu bytes).",
                                   sizeof(PRESInstanceStateRequestService));
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s",
                                   "Instance State Request Service.");
        return 0;
    }
    memset(ist, 0, sizeof(*ist));
    // The record is attached to the service only after it is fully enabled. Until then other code
    // sees a null pointer and refuses to work, and a failure here can delete the record without
    // detaching anything.
    if (!enableRecord(service, ist, worker)) {
        deleteRecord(ist, worker);
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_ENABLE_TEMPLATE, "%s",
                                   "Instance State Request Service.");
        return 0;
    }
    service->instanceStateRequestService = ist;
    return 1;
}

// Does nothing if there is no record, so a second call is harmless. Afterwards the pointer is
// null, and the dispatch functions log and refuse until a new assert.
void PRESInstanceStateRequestService_delete(struct PRESPsService *service, struct VRAKWorker *worker) noexcept
{
    if (service == nullptr || service->instanceStateRequestService == nullptr) return;
    deleteRecord(service->instanceStateRequestService, worker);
    service->instanceStateRequestService = nullptr;
}

// Frees the responses that were queued but not applied, without touching the collator or the
// listeners. The caller must hold the reader's row. A process-response event still pending for
// this reader will find the queue empty.
void PRESInstanceStateRequestService_dropResponses(struct PRESPsServiceReaderRW *readerRW) noexcept
{
    if (readerRW == nullptr) return;
    VRAKInlineListNode *first = nullptr;
    while ((first = VRAKInlineList_getFirst(&readerRW->instanceStateResponses)) != nullptr) {
        VRAKInlineList_removeNodeEA(&readerRW->instanceStateResponses, first);
        freeNode(reinterpret_cast<PRESIstResponseNode *>(first));
    }
}

/* ---- Reader side ------------------------------------------------------------------------- */

void PRESInstanceStateRequestService_scheduleIstRequestOrDispose(
    struct PRESPsService *service, struct PRESPsServiceReaderRW *readerRW, int32_t isRequest,
    const struct MIGRtpsGuid *writerGuid, uint32_t writerGroupId, const struct VRAKSequenceNumber *sequenceNumber,
    int32_t session, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESInstanceStateRequestService_scheduleIstRequestOrDispose";
    // A null service is turned into a null record, so one test covers both. The function returns
    // nothing: a broken precondition or a failed post shows up only in the log.
    PRESInstanceStateRequestService *ist = service != nullptr ? service->instanceStateRequestService : nullptr;
    if (ist == nullptr || readerRW == nullptr || readerRW->entity == nullptr || writerGuid == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_PRECONDITION_FAILURE);
        return;
    }
    const PRESPsReader *reader = readerRW->entity;
    const uint32_t mask = readerRW->settings.endpointSecurityAttributes.endpointMask;
    // Zeroed first, since a dispose sets just the endpoints and the channel. Its sequence number,
    // group ids and session stay 0.
    PRESIstSendEventInfo info;
    memset(&info, 0, sizeof(info));
    // Both bits are required, so the masked value is compared with the full pair and not merely
    // with zero: 0x80000004 passes, 0x80000000 does not.
    info.secure = (mask & (MASK_VALID | MASK_DISCOVERY_PROTECTED)) == (MASK_VALID | MASK_DISCOVERY_PROTECTED);
    const PRESPsWriter *requestWriter = info.secure ? ist->secureServiceRequestWriter : ist->serviceRequestWriter;
    info.requestWriterGroupId =
        requestWriter != nullptr && requestWriter->group != nullptr ? requestWriter->group->guid.objectId : 0u;
    info.readerGuid = reader->guid;
    info.writerGuid = *writerGuid;
    if (isRequest) {
        info.isRequest = 1;
        // A caller without a sequence number gets {0, 0} in the record.
        info.sequenceNumber = sequenceNumber != nullptr ? *sequenceNumber : VRAKSequenceNumber{0, 0};
        info.readerGroupId = reader->group != nullptr ? reader->group->guid.objectId : 0u;
        info.writerGroupId = writerGroupId;
        info.session = session;
        // The collator hears of the request here, when it is scheduled, not when the event thread
        // sends it. Disposes are not noted.
        if (readerRW->collator != nullptr) {
            (void)PRESCstReaderCollator_noteInstanceStateRequest(readerRW->collator, writerGuid);
        }
    }
    const ORXNtpTime due = {0, 0};
    const char *label = isRequest ? "SEND REQUEST FOR INSTANCE STATE" : "SEND DISPOSE FOR INSTANCE STATE";
    // Due at time zero, so there is no wanted delay. The sending is still left to the event
    // thread, because it needs the shared request sample, which the calling thread must not touch.
    if (!post(service, &ist->sendListener, due, &info, sizeof(info), 0, label)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_POST_TEMPLATE, "%s",
                                   "PRESSendInstanceStateRequest event.");
    }
}

// Asks a writer for the instance states that follow the last sample received through the given
// queue. It quietly does nothing when the feature is not set up, the collator does not keep the
// state of remote writers, or nothing was received yet.
void PRESInstanceStateRequestService_requestMissedStates(struct PRESPsService *service,
                                                         struct PRESPsServiceReaderRW *readerRW,
                                                         const struct PRESCstReaderCollatorRemoteWriterQueue *queue,
                                                         const struct MIGRtpsGuid *writerGuid,
                                                         struct VRAKWorker *worker) noexcept
{
    if (service == nullptr || service->instanceStateRequestService == nullptr || queue == nullptr ||
        queue->collator == nullptr || !PRESCstReaderCollator_keepsRemoteWriterState(queue->collator)) {
        return;
    }
    const VRAKSequenceNumber &sn = queue->lastReceivedSn;
    // With {0, 0} there is no earlier sample to continue from, so there are no missed states to
    // ask for.
    if (sn.high == 0 && sn.low == 0) return;
    // A queue's writer id lies a multiple of 0x100 above the id of the writer itself, and that
    // multiple is the session. With a writer id of 0x102 and a queue id of 0x302, the difference
    // is 0x200 and the session is 2. The low byte is equal in both and cancels out.
    const int32_t session = (int32_t)((queue->writerGuid.objectId - writerGuid->objectId) >> 8);
    PRESInstanceStateRequestService_scheduleIstRequestOrDispose(service, readerRW, 1, writerGuid, queue->groupEntityId,
                                                                &sn, session, worker);
}

// Runs on the event thread for both kinds of send event: it fills the shared sample from the
// event's record and writes it. Returns 0 if the writer for the channel is missing or not enabled;
// the event handler then logs it and the request is lost.
int32_t PRESInstanceStateRequestService_sendRequestOrDispose(struct PRESPsService *service,
                                                             const struct PRESIstSendEventInfo *info,
                                                             struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESInstanceStateRequestService_sendRequestOrDispose";
    PRESInstanceStateRequestService *ist = service->instanceStateRequestService;
    if (ist == nullptr || info == nullptr) return 0;
    // A reader that needs the secure channel gets no plain substitute. If the secure writer was
    // never set, the send fails on the next line.
    PRESPsWriter *writer = info->secure ? ist->secureServiceRequestWriter : ist->serviceRequestWriter;
    if (writer == nullptr || writer->state != PRES_PS_ENTITY_STATE_ENABLED) return 0;
    // For a dispose this stays all zero. The forwarder gets the reader's GUID as a separate
    // argument for both kinds, so that GUID ties a dispose to the request it withdraws.
    PRESInstanceStateRequest request;
    memset(&request, 0, sizeof(request));
    if (info->isRequest) {
        request.sequenceNumber = info->sequenceNumber;
        request.writerGuid = info->writerGuid;
        request.writerGroupId = info->writerGroupId;
        request.readerGroupId = info->readerGroupId;
        request.session = info->session;
    }
    if (!ist->forwarder->transformSampleFromPres(ist->forwarder, REQUEST_CHANNEL, INSTANCE_STATE_KIND,
                                                 &info->readerGuid, ist->requestSample, &request)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_TRANSFORM_TEMPLATE, "%s",
                                   "Instance state request sample from pres sample.");
        return 0;
    }
    return writeRequestOrDispose(service, writer, *info, ist->requestSample, worker) ? 1 : 0;
}

// Checks a received response and hands a copy to the event thread; nothing is applied here. The
// checks that need only the arguments come first, then the endpoint lookups, then the allocation,
// so a stray response costs little. Returns 1 once the copy is queued.
int32_t PRESPsService_dispatchInstanceStateResponse(struct PRESPsService *service,
                                                    const struct ZEPH_WriterHistory_InstanceStateDataResponse *response,
                                                    const struct MIGRtpsGuid *readerGuid,
                                                    const struct MIGRtpsGuid *writerGuid,
                                                    const struct MIGRtpsGuidPrefix *sourcePrefix,
                                                    struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsService_dispatchInstanceStateResponse";
    if (service == nullptr || response == nullptr || readerGuid == nullptr || writerGuid == nullptr ||
        sourcePrefix == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_FATAL, worker, METHOD, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    PRESInstanceStateRequestService *ist = service->instanceStateRequestService;
    if (ist == nullptr) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                   "Instance state request service");
        return 0;
    }
    if (!responseIsConsistent(service, *response, *readerGuid, *writerGuid, *sourcePrefix, worker)) return 0;
    PRESPsReader *reader = PRESPsService_findLocalReaderByObjectId(service, readerGuid->objectId, worker);
    int32_t alive = 0;
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    // A response from a writer that is no longer alive is dropped: applying its view of the
    // instances after the writer was lost would bring back outdated states.
    if (reader == nullptr ||
        !PRESPsService_remoteWriterIsAliveInSessions(service, &alive, &reason, readerGuid, writerGuid, 1, worker) ||
        !alive) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_WARNING, worker, METHOD, ORX_LOG_FAILED_TO_FIND_TEMPLATE,
                                   "reader with GUID 0x%08X,0x%08X,0x%08X:0x%08X matched with an alive writer "
                                   "0x%08X,0x%08X,0x%08X:0x%08X to process instance state response",
                                   readerGuid->hostId, readerGuid->appId, readerGuid->instanceId, readerGuid->objectId,
                                   writerGuid->hostId, writerGuid->appId, writerGuid->instanceId, writerGuid->objectId);
        return 0;
    }
    // The event runs after this call has returned, when the caller's response may be gone, so the
    // queue needs a deep copy.
    PRESIstResponseNode *node = copyResponse(response, *writerGuid, worker);
    if (node == nullptr) return 0;
    // On false the node is still ours and is freed here. On true it belongs to the reader's queue
    // and may already have been applied and freed, so it must not be used after this point.
    if (!queueResponse(service, ist, reader, node, worker)) {
        freeNode(node);
        return 0;
    }
    return 1;
}

/* ---- Writer side ------------------------------------------------------------------------- */

int32_t PRESPsService_dispatchReceivedInstanceStateRequest(struct PRESPsService *service, const char *topicName,
                                                           int32_t, const void *sample, const uint8_t *sampleInfo,
                                                           struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsService_dispatchReceivedInstanceStateRequest";
    const BuiltinSampleInfo sampleFrom = readBuiltinSampleInfo(sampleInfo);
    // A sample without valid data, such as the notice of a disposed request, asks for nothing. It
    // counts as handled, hence the 1.
    if (!sampleFrom.valid) return 1;
    PRESInstanceStateRequestService *ist = service->instanceStateRequestService;
    if (ist == nullptr) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE, "%s",
                                   "Instance state request service");
        return 0;
    }
    PRESInstanceStateRequest request;
    memset(&request, 0, sizeof(request));
    // The request is filled from the received sample by the forwarder; a sample it cannot convert
    // is refused before any of its fields are read.
    if (!ist->forwarder->transformSampleToPres(ist->forwarder, topicName, INSTANCE_STATE_KIND, nullptr, &request,
                                               sample)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_TRANSFORM_TEMPLATE, "%s",
                                   "Instance state request sample to pres format");
        return 0;
    }
    const MIGRtpsGuid &r = request.readerGuid;
    // The response will be sent to the participant in the reader's GUID, so this must be the
    // participant that wrote the request. Otherwise one participant could cause responses to be
    // sent to another that asked for nothing.
    if (!samePrefix(r, sampleFrom.writer)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_INCONSISTENT_FAILURE_TEMPLATE,
                                   "Reader GUID sent in instance state response: 0x%08X,0x%08X,0x%08X:0x%08X is not "
                                   "associated with the DomainParticipant that sent the request",
                                   r.hostId, r.appId, r.instanceId, r.objectId);
        return 0;
    }
    // The zeroing also sets the retry count to 0, which marks this as the first attempt.
    PRESIstProcessEventInfo info;
    memset(&info, 0, sizeof(info));
    info.sequenceNumber = request.sequenceNumber;
    info.readerGuid = request.readerGuid;
    info.writerGuid = request.writerGuid;
    info.readerGroupId = request.readerGroupId;
    info.writerGroupId = request.writerGroupId;
    info.session = request.session;
    const ORXNtpTime due = {0, 0};
    if (!post(service, &ist->processRequestListener, due, &info, sizeof(info), 0, "PROCESS INSTANCE STATE REQUEST")) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_POST_TEMPLATE, "%s",
                                   "PRESInstanceStateEventListener event");
        return 0;
    }
    return 1;
}

// Answers one request, or says why it cannot yet. Three results are possible: 1 with retry 0 means
// answered, 1 with retry 1 means try again later, and 0 means given up. It looks up everything
// afresh on each attempt, as endpoints may have come or gone in between.
int32_t PRESInstanceStateRequestService_processRequest(struct PRESPsService *service, int32_t *retry,
                                                       const struct PRESIstProcessEventInfo *info,
                                                       struct VRAKWorker *worker) noexcept
{
    *retry = 0;
    UserWriter user;
    if (!readUserWriter(service, *info, &user, worker)) return 0;
    // The response is not written by the user's writer but by the companion writer of its group,
    // which has to exist and be enabled already; its absence is a failure, not a reason to retry.
    const MIGRtpsGuid istWriterGuid = companionOf(user.writer->guid, info->writerGroupId, user.protectedData);
    PRESPsWriter *istWriter = PRESPsService_findLocalWriterByObjectId(service, istWriterGuid.objectId, worker);
    if (istWriter == nullptr || istWriter->state != PRES_PS_ENTITY_STATE_ENABLED) return 0;
    const MIGRtpsGuid istReader = companionOf(info->readerGuid, info->readerGroupId, user.protectedData);
    // Two matches must be alive: companion writer with companion reader, which carries the
    // response, and user writer with user reader, which the response is about. The second is
    // checked only if the first is ready, and a result of 0 or -1 from either one decides.
    int32_t ready = readerReady(service, istWriter->guid, istReader, "Remote instance state reader activity", worker);
    if (ready > 0) {
        ready = readerReady(service, user.writer->guid, info->readerGuid, "Remote user reader activity", worker);
    }
    if (ready < 0) return 0;
    if (ready == 0) {
        *retry = 1;
        return 1;
    }
    // The last step may still set retry, on a write time-out, and so leads to the same delayed new
    // attempt as a reader that is not ready.
    return writeResponse(user, istWriter, istReader, *info, retry, worker) ? 1 : 0;
}

/* ---- Events ------------------------------------------------------------------------------ */

int32_t PRESInstanceStateEventListener_onSendRequestOrDisposeEvent(const struct ORXEventListener *listener,
                                                                   struct ORXNtpTime *, struct ORXNtpTime *,
                                                                   const struct ORXNtpTime *, const struct ORXNtpTime *,
                                                                   const struct ORXNtpTime *,
                                                                   const struct ORXEventCookie *cookie,
                                                                   struct VRAKWorker *worker) noexcept
{
    // Copied out instead of used in place, so the record is properly aligned and typed whatever
    // the cookie's storage looks like.
    PRESIstSendEventInfo info;
    memcpy(&info, cookie->u.bytes, sizeof(info));
    if (!PRESInstanceStateRequestService_sendRequestOrDispose(serviceOf(listener), &info, worker)) {
        const MIGRtpsGuid &w = info.writerGuid;
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker,
                                   "PRESInstanceStateEventListener_onSendRequestOrDisposeEvent",
                                   ORX_LOG_FAILED_TO_SEND_TEMPLATE,
                                   "InstanceStateRequest to %s (guid: 0x%08X,0x%08X,0x%08X:0x%08X for SN (%d, %u).",
                                   PRESPsService_endpointKindLabel(w.objectId), w.hostId, w.appId, w.instanceId,
                                   w.objectId, info.sequenceNumber.high, info.sequenceNumber.low);
    }
    // Zero here ends the event whether or not the send worked.
    return 0;
}

// Drives the attempts for one received request. Each event stands for one attempt; when
// processRequest asks for another, a new event with a later time and a higher count takes over,
// and this one ends.
int32_t PRESInstanceStateEventListener_onProcessRequestEvent(const struct ORXEventListener *listener,
                                                             struct ORXNtpTime *, struct ORXNtpTime *,
                                                             const struct ORXNtpTime *now, const struct ORXNtpTime *,
                                                             const struct ORXNtpTime *,
                                                             const struct ORXEventCookie *cookie,
                                                             struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESInstanceStateEventListener_onProcessRequestEvent";
    PRESPsService *service = serviceOf(listener);
    PRESIstProcessEventInfo info;
    memcpy(&info, cookie->u.bytes, sizeof(info));
    int32_t retry = 0;
    if (!PRESInstanceStateRequestService_processRequest(service, &retry, &info, worker)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILURE_TEMPLATE, "%s",
                                   "process instance state request");
    }
    if (!retry) return 0;
    // The count starts at 0 and is tested before it is raised, so a request gets the first attempt
    // plus PRES_IST_MAX_RETRIES more. With a limit of 3, the attempts would carry the counts 0, 1,
    // 2 and 3, and the last would stop here.
    if (info.retryCount >= PRES_IST_MAX_RETRIES) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILURE_TEMPLATE, "%s",
                                   "Exceeded maximum number of retries for processing instance state request event");
        return 0;
    }
    // The delay is all fraction and no whole seconds, and it is added to the time given to this
    // event. ORXNtpTime_add carries into the seconds when the fractions overflow, which adding the
    // fields by hand would miss.
    const ORXNtpTime delay = {0, PRES_IST_RETRY_FRACTION};
    ORXNtpTime due;
    ORXNtpTime_add(&due, now, &delay);
    // Logged only on the first retry, so that a request that waits long for its match leaves one
    // line instead of one per attempt.
    if (info.retryCount == 0) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_LOCAL, worker, METHOD, ORX_LOG_EMPTY_TEMPLATE,
                                   "Rescheduling process instance state event for time {%lld, %u} (current time "
                                   "{%lld %u}). Will reschedule a maximum of %d times",
                                   (long long)due.sec, due.frac, (long long)now->sec, now->frac, PRES_IST_MAX_RETRIES);
    }
    // Raised in the local copy, which then becomes the record of the new event. Without this the
    // limit above would never be reached.
    ++info.retryCount;
    // If this post fails, the request is dropped for good: no other event carries it.
    if (!post(service, &service->instanceStateRequestService->processRequestListener, due, &info, sizeof(info), 0,
              "PROCESS INSTANCE STATE REQUEST")) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_POST_TEMPLATE, "%s",
                                   "PRESInstanceStateEventListener event");
    }
    return 0;
}

// Applies what queueResponse left on the reader's row. The event itself says only which reader to
// look at; the responses stay in the queue until the row is entered.
int32_t PRESInstanceStateEventListener_onProcessResponseEvent(const struct ORXEventListener *listener,
                                                              struct ORXNtpTime *, struct ORXNtpTime *,
                                                              const struct ORXNtpTime *now, const struct ORXNtpTime *,
                                                              const struct ORXNtpTime *,
                                                              const struct ORXEventCookie *cookie,
                                                              struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESInstanceStateEventListener_onProcessResponseEvent";
    PRESPsService *service = serviceOf(listener);
    uint32_t key[2];
    memcpy(key, cookie->u.bytes, sizeof(key));
    PRESPsReader *reader = PRESPsService_findLocalReaderByObjectId(service, key[1], worker);
    // The reader may have been deleted or disabled since the event was posted. That is not an
    // error, and queued nodes of a disabled reader stay on its row until dropResponses frees them.
    if (reader == nullptr || reader->state != PRES_PS_ENTITY_STATE_ENABLED) return 0;
    ReaderAccess access;
    // Entering the row keeps the receiving threads from appending while the queue is emptied. The
    // row is held during the listener notices too, until this function returns.
    if (!access.enter(reader, true, METHOD, worker)) return 0;
    applyResponses(service, access.rw, *now, worker);
    return 0;
}
