/* The reader-queue listener and the reader's acknowledgement-send and
 * retry-commit events.
 *
 * The listener's operations run on the thread that changed the queue, with
 * the queue's reader row held: they only read the clock and post an event
 * (the generator takes its own lock). The events run on the facade's event
 * thread: the send event holds the reader's row while it sends; the retry
 * event holds the reader's row for the whole walk (reader row first, then
 * nothing else: the collator's own retry list names the writers to
 * commit). */
#include "pres/psService/records/PsReaderQueueEvents.h"

#include <stddef.h>
#include <string.h>

#include "clock/Clock.h"
#include "commend/facade/ProtocolService.h"
#include "event/generator/Generator.h"
#include "mig/rtps/AppAck.h"
#include "osapi/memory/Heap.h"
#include "pres/collator/CollatorAppAck.h"
#include "pres/collator/CollatorRemoteWriterQueue.h"
#include "pres/psService/protocol/PsAvailabilityEvents.h"
#include "pres/psService/records/PsReaderListeners_impl.h"
#include "pres/readerQueue/UnkeyedReaderQueueAppAck.h"
#include "pres/readerQueue/VirtualWriterList.h"

namespace detail = zeph::pres::detail;
using detail::IntakeOutcome;
using detail::ReaderAccess;

namespace {

// These names are passed to PSR_LOG as the reporting method, so a log line carries them rather
// than the names of the functions below.
constexpr const char *RQE_POST_APP_ACK = "PRESPsService_postReaderImmediateAppAckSendEvent";
constexpr const char *RQE_ON_SEND_APP_ACK = "PRESPsService_readerQueueListenerOnSendAppAck";
constexpr const char *RQE_APP_ACK_EVENT = "PRESPsService_onReaderAppAckSendEvent";
constexpr const char *RQE_RETRY_EVENT = "PRESPsService_onReaderRetryCommitEvent";
constexpr const char *RQE_AVAILABILITY = "PRESPsService_readerQueueListenerOnAvailability";

/* ---- The reader-queue listener ---- */

/* An event on the facade's generator at fireTime with a cookie whose first
 * compared bytes identify it; activity: the text the event thread shows. */
bool rqePost(PRESPsService *service, const ORXEventListener *listener, const ORXNtpTime &fireTime,
             const ORXEventCookie &cookie, int32_t compared, const char *activity) noexcept
{
    if (service->facadeEventGenerator == nullptr || listener->onEvent == nullptr) return false;
    ORXEventActivityInfo info;
    // Zeroed first because only the kind and the text are set below.
    memset(&info, 0, sizeof(info));
    info.activityResource.resource.kind = ORX_OSAPI_ACTIVITY_KIND_FIXED_TEXT;
    info.activityResource.resource.format = activity;
    const ORXNtpTime zero = {0, 0};
    return ORXEventGenerator_postEvent(service->facadeEventGenerator, &fireTime, &zero,
                                       const_cast<ORXEventListener *>(listener), &cookie, compared, &info) != 0;
}

/* Which availability wait an operation schedules. */
struct RqeAvailability {
    // The slot has two uses: it picks the listener that is posted, and it is written into the
    // cookie so that the event can tell which list it was posted for.
    int32_t slot; /* in the service's availabilityTimeoutListeners */
    const char *activity;
};

constexpr RqeAvailability RQE_LOST_GROUPS = {0, "ON LOST MATCHED ENPOINT"};
constexpr RqeAvailability RQE_DISCOVERED_GROUPS = {1, "ON DISCOVERY MATCHED ENPOINT"};
constexpr RqeAvailability RQE_NEW_VIRTUAL_SAMPLE = {2, "ON NEW VIRTUAL SAMPLE"};

/* entry heads its list (or is not in one): an event for it. Already set
 * flag, or a list with an earlier entry: nothing to do. */
int32_t rqeScheduleAvailability(void *param, const RqeAvailability &kind, bool flagSet, bool first,
                                const ORXNtpTime &timeout) noexcept
{
    auto *context = static_cast<PRESReaderQueueListenerContext *>(param);
    // Tested before the context, so an entry that needs no wait succeeds even when param is null.
    if (flagSet || !first) return 1;
    if (context == nullptr || context->service == nullptr) return 0;
    PRESPsService *service = context->service;
    const ORXEventListener *listener = &service->availabilityTimeoutListeners[kind.slot];
    if (listener->onEvent == nullptr) return 0; /* nobody would end the wait: stop it now */
    // Stays zero when the service has no internal clock; the fire time is then the timeout alone.
    // With a clock at 100 s and a timeout of 5 s the event fires at 105 s.
    ORXNtpTime now = {0, 0};
    if (service->internalClock != nullptr) (void)service->internalClock->getTime(service->internalClock, &now);
    ORXNtpTime fire;
    ORXNtpTime_add(&fire, &now, &timeout);
    ORXEventCookie cookie;
    // The cookie is cleared whole because some of its bytes may not be written below: without an
    // availabilityRef the first 16 stay zero.
    memset(&cookie, 0, sizeof(cookie));
    if (context->availabilityRef != nullptr) memcpy(cookie.u.bytes, context->availabilityRef, 16);
    // Both values are widened to 64 bits so that each fills its eight cookie bytes: the group
    // scope at 16 to 23, the queue kind at 24 to 31. The list number follows at its own offset.
    // The event's reader must use the same layout and widths.
    const int64_t group = context->groupScope, queueKind = context->queueKind;
    memcpy(cookie.u.bytes + 16, &group, sizeof(group));
    memcpy(cookie.u.bytes + 24, &queueKind, sizeof(queueKind));
    const int32_t list = kind.slot;
    memcpy(cookie.u.bytes + PRES_PS_AVAILABILITY_COOKIE_LIST_OFFSET, &list, sizeof(list));
    // Only the 16 bytes of the reference are compared, so the group, queue kind and list number do
    // not take part in identifying the event.
    if (rqePost(service, listener, fire, cookie, 16, kind.activity)) return 1;
    PSR_LOG(ORX_LOG_BIT_ERROR, nullptr, RQE_AVAILABILITY, ORX_LOG_ADD_FAILURE_s, "event");
    return 0;
}

// An empty list also counts as "first". With A and B queued, A gives true and B false; with
// nothing queued, any node gives true.
bool rqeFirstOf(const VRAKInlineList &list, const VRAKInlineListNode *node) noexcept
{
    const VRAKInlineListNode *first = VRAKInlineList_getFirst(&list);
    return first == nullptr || first == node;
}

// The wait for a virtual writer's endpoints, ended by endpointsReady. A virtual writer that is
// null or in no list has nothing to wait for and counts as success.
int32_t rqeOnLostGroups(const PRESReaderQueueListener *, void *param, PRESReaderQueueVirtualWriter *vw) noexcept
{
    if (vw == nullptr || vw->list == nullptr) return 1;
    return rqeScheduleAvailability(param, RQE_LOST_GROUPS, vw->endpointsReady != 0,
                                   rqeFirstOf(vw->list->endpointAvailabilityList, &vw->node),
                                   vw->list->property.endpointAvailabilityTimeout);
}

// The wait for initial data. It is timed by dataAvailabilityTimeout, the same property the
// new-sample wait uses, and not by the endpoint timeout.
int32_t rqeOnDiscoveredGroups(const PRESReaderQueueListener *, void *param, PRESReaderQueueVirtualWriter *vw) noexcept
{
    if (vw == nullptr || vw->list == nullptr) return 1;
    return rqeScheduleAvailability(param, RQE_DISCOVERED_GROUPS, vw->initialDataReady != 0,
                                   rqeFirstOf(vw->list->initialDataAvailabilityList, &vw->node),
                                   vw->list->property.dataAvailabilityTimeout);
}

// Here the queued entry is the sample and not its virtual writer, so it is the sample's node that
// is compared with the head of the list. Any state other than WAITING means that no wait is
// needed.
int32_t rqeOnNewVirtualSample(const PRESReaderQueueListener *, void *param, PRESReaderQueueVirtualWriter *vw,
                              PRESReaderQueueVirtualSample *sample) noexcept
{
    if (vw == nullptr || vw->list == nullptr || sample == nullptr) return 1;
    return rqeScheduleAvailability(param, RQE_NEW_VIRTUAL_SAMPLE, sample->ready != PRES_VIRTUAL_SAMPLE_WAITING,
                                   rqeFirstOf(vw->list->dataAvailabilityList, &sample->node),
                                   vw->list->property.dataAvailabilityTimeout);
}

int32_t rqeOnSendAppAck(const PRESReaderQueueListener *, void *param, PRESReaderQueueVirtualWriter *) noexcept
{
    auto *context = static_cast<PRESReaderQueueListenerContext *>(param);
    // A missing context, service or reader reference returns 0 without a log line; only a failed
    // post is logged.
    if (context == nullptr || context->service == nullptr || context->readerRef == nullptr) return 0;
    PRESPsService *service = context->service;
    ORXEventCookie cookie;
    memset(&cookie, 0, sizeof(cookie));
    memcpy(cookie.u.bytes, context->readerRef, sizeof(VRAKWeakReference));
    // A zero fire time is already in the past, so the send is due at once and no clock has to be
    // read. The send itself is left to the event thread.
    const ORXNtpTime zero = {0, 0};
    if (rqePost(service, &service->readerAppAckSendListener, zero, cookie, 16, "SEND ACK")) return 1;
    PSR_LOG(ORX_LOG_BIT_ERROR, nullptr, RQE_POST_APP_ACK, ORX_LOG_ADD_FAILURE_s, "event");
    PSR_LOG(ORX_LOG_BIT_ERROR, nullptr, RQE_ON_SEND_APP_ACK, ORX_LOG_ANY_FAILURE_s, "post app ack event");
    return 0;
}

// The entries are positional and must follow the field order of PRESReaderQueueListener. The table
// is constant and shared by all readers; what differs per reader arrives through param.
const PRESReaderQueueListener RQE_LISTENER = {rqeOnLostGroups, rqeOnDiscoveredGroups, rqeOnNewVirtualSample,
                                              rqeOnSendAppAck};

/* ---- Acknowledgement messages ---- */

/* The entries and intervals of the APP_ACK messages a thread builds, one
 * message at a time: valid until the thread builds the next. */
struct RqeAppAckStorage {
    // One pool shared by all writers of a message, not a quota for each writer.
    MIGRtpsAppAckInterval intervals[PRES_PS_READER_APP_ACK_INTERVAL_MAX];
    // One list head per entry, at the same index; its nodes lie inside `intervals`. The three
    // arrays therefore have to stay unchanged until the message has been sent.
    VRAKInlineList intervalLists[PRES_PS_READER_APP_ACK_WRITER_MAX];
    MIGRtpsAppAckPerVirtualWriter entries[PRES_PS_READER_APP_ACK_WRITER_MAX];
};

/* A thread's storage (35 KiB), made by its first APP_ACK message and
 * released when it ends. Kept as a pointer: a thread-local datum lies in
 * every thread's static TLS block, which each thread of the process fills
 * with zeros as it starts, so a record held in place cost every thread its
 * pages whether or not it ever acknowledged. */
struct RqeAppAckSlot {
    RqeAppAckStorage *storage = nullptr;
    ~RqeAppAckSlot() { ORXOsapiHeap_freeStructure(storage); }
};

// Being per thread, the storage needs no lock, even when several event threads build messages at
// the same time.
thread_local RqeAppAckSlot rqeAppAckSlot;

/* One pending writer's message to the reliable reader service. */
void rqeSendOne(PRESPsService *service, const PRESPsServiceReaderRW *rw, MIGRtpsGuid writerGuid,
                PRESReaderRemoteWriterQueueAppAckState *state, VRAKWorker *worker) noexcept
{
    // The list head lives on this stack frame and the entries in the thread's storage, so the
    // message may be used only within this call and before the next one is built.
    VRAKInlineList writers;
    VRAKInlineList_init(&writers);
    MIGRtpsAppAck appAck;
    memset(&appAck, 0, sizeof(appAck));
    // The message is tied to the empty list before fillReaderAppAck adds entries to it.
    MIGRtpsAppAck_setFromList(&appAck, &writers);
    int32_t failure = 0;
    if (!detail::fillReaderAppAck(state, &appAck)) {
        PSR_LOG(ORX_LOG_BIT_ERROR, worker, RQE_APP_ACK_EVENT, ORX_LOG_ANY_FAILURE_s, "send acknowledgment");
        return;
    }
    COMMENDReaderService *reliable = service->reliableReaderService;
    // A failed send shows in either of two ways, a zero return or a nonzero `failure`, so both are
    // tested. A missing service or operation takes the same path and is logged alike.
    if (reliable == nullptr || reliable->sendAppAck == nullptr ||
        !reliable->sendAppAck(reliable, &failure, &rw->reliableReaderRef, &writerGuid, &appAck, worker) ||
        failure != 0) {
        PSR_LOG(ORX_LOG_BIT_ERROR, worker, RQE_APP_ACK_EVENT, ORX_LOG_ANY_FAILURE_s, "send acknowledgment");
    }
}

/* The pending list's writers, first to last, each sent and taken off. */
void rqeSendPending(PRESPsService *service, PRESPsServiceReaderRW *rw, VRAKWorker *worker) noexcept
{
    // The reader queue is tried first and the collator only when there is none. A reader with
    // neither has nothing to send.
    if (rw->readerQueue != nullptr) {
        VRAKInlineList *pending = &rw->readerQueue->appAckPendingList;
        while (VRAKInlineListNode *n = VRAKInlineList_getFirst(pending)) {
            // Taken off before the send, so every pass shortens the list and the loop ends even if
            // a send fails. With three writers pending and the second one failing, the third is
            // still sent.
            VRAKInlineList_removeNodeEA(pending, n);
            // The list links a node embedded in the writer queue; subtracting the member's offset
            // gives back the record that holds it.
            auto *rwq = reinterpret_cast<PRESPsReaderQueueRemoteWriterQueue *>(
                reinterpret_cast<char *>(n) - offsetof(PRESPsReaderQueueRemoteWriterQueue, appAckPendingNode));
            PRESReaderRemoteWriterQueueAppAckState state;
            // Cleared for each writer, so nothing of the previous writer's state carries over into
            // this message.
            memset(&state, 0, sizeof(state));
            (void)PRESPsReaderQueueRemoteWriterQueue_getAcknowledgementState(rwq, &state);
            rqeSendOne(service, rw, rwq->writerGuid, &state, worker);
        }
        return;
    }
    if (rw->collator == nullptr) return;
    VRAKInlineList *pending = &rw->collator->appAckPendingList;
    // The same drain as above, for the collator's own type of writer queue, whose node lies at its
    // own offset.
    while (VRAKInlineListNode *n = VRAKInlineList_getFirst(pending)) {
        VRAKInlineList_removeNodeEA(pending, n);
        auto *rwq = reinterpret_cast<PRESCstReaderCollatorRemoteWriterQueue *>(
            reinterpret_cast<char *>(n) - offsetof(PRESCstReaderCollatorRemoteWriterQueue, appAckPendingNode));
        PRESReaderRemoteWriterQueueAppAckState state;
        memset(&state, 0, sizeof(state));
        (void)PRESCstReaderCollatorRemoteWriterQueue_getAcknowledgementState(rwq, &state);
        rqeSendOne(service, rw, rwq->writerGuid, &state, worker);
    }
}

// Gets the service from a listener embedded in it. The offset must be that of the very field the
// event was posted with: the send event and the retry event use different listeners and so pass
// different offsets.
PRESPsService *rqeServiceOf(const ORXEventListener *listener, size_t offset) noexcept
{
    return reinterpret_cast<PRESPsService *>(reinterpret_cast<char *>(const_cast<ORXEventListener *>(listener)) -
                                             offset);
}

} // namespace

bool zeph::pres::detail::fillReaderAppAck(PRESReaderRemoteWriterQueueAppAckState *state, MIGRtpsAppAck *appAck) noexcept
{
    // Allocated on the thread's first message and reused afterwards. If the allocation fails, the
    // message is given up and the pointer is tested again at the next one.
    if (rqeAppAckSlot.storage == nullptr && !ORXOsapiHeap_allocateStructure(&rqeAppAckSlot.storage, RqeAppAckStorage)) {
        return false;
    }
    RqeAppAckStorage &out = *rqeAppAckSlot.storage;
    // `intervals` is not reset between records. Two records with 2 and 3 intervals use list 0 with
    // intervals 0 and 1, then list 1 with intervals 2 to 4.
    int32_t writers = 0, intervals = 0;
    for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&state->message.records); n != nullptr;
         n = VRAKInlineListNode_getNext(n)) {
        // Tested before anything is written: exactly the maximum number of writers fits, and one
        // more fails the whole message, so it is not sent truncated. The interval limit below
        // works the same way.
        if (writers == PRES_PS_READER_APP_ACK_WRITER_MAX) return false;
        // The cast needs the list node to be the first member of the record.
        auto *record = reinterpret_cast<PRESReaderQueueAppAckRecord *>(n);
        VRAKInlineList *list = &out.intervalLists[writers];
        VRAKInlineList_init(list);
        for (VRAKSequenceNumberInterval *i = VRAKSequenceNumberIntervalList_getFirstInterval(record->acknowledgedList);
             i != nullptr; i = VRAKSequenceNumberIntervalList_getNextInterval(record->acknowledgedList)) {
            if (intervals == PRES_PS_READER_APP_ACK_INTERVAL_MAX) return false;
            // The interval is copied because a node can be linked into one list at a time; the
            // record's acknowledgedList keeps its own nodes untouched.
            MIGRtpsAppAckInterval *copy = &out.intervals[intervals++];
            memset(copy, 0, sizeof(*copy));
            copy->interval.firstSn = i->firstSn;
            copy->interval.lastSn = i->lastSn;
            VRAKInlineList_addNodeToBackEA(list, &copy->interval.node);
        }
        // The index advances only here, after the list at the same index has been filled, so entry
        // and list stay paired.
        MIGRtpsAppAckPerVirtualWriter *entry = &out.entries[writers++];
        memset(entry, 0, sizeof(*entry));
        MIGRtpsAppAckPerVirtualWriter_initialize(entry, &record->virtualGuid, list, nullptr,
                                                 static_cast<uint32_t>(record->epoch));
        (void)MIGRtpsAppAck_assertVirtualWriter(appAck, entry);
    }
    return true;
}

const struct PRESReaderQueueListener *PRESPsService_getReaderQueueListener(void) noexcept { return &RQE_LISTENER; }

int32_t PRESPsService_onReaderAppAckSendEvent(const struct ORXEventListener *listener, struct ORXNtpTime *,
                                              struct ORXNtpTime *, const struct ORXNtpTime *, const struct ORXNtpTime *,
                                              const struct ORXNtpTime *, const struct ORXEventCookie *cookie,
                                              struct VRAKWorker *worker) noexcept
{
    PRESPsService *service = rqeServiceOf(listener, offsetof(PRESPsService, readerAppAckSendListener));
    // A service that is not enabled drops the event. Every path of this function returns 0,
    // whether or not anything was sent.
    if (!service->core.enabled || cookie == nullptr) return 0;
    VRAKWeakReference ref;
    memcpy(&ref, cookie->u.bytes, sizeof(ref));
    ReaderAccess reader;
    if (service->readerCursor == nullptr ||
        !VRAKCursorPerWorker_assertAndStartCursorFnc(service->readerCursor, &reader.cursor, nullptr, worker)) {
        // Leaves no cursor in `reader` when starting one failed.
        reader.cursor = nullptr;
        PSR_LOG(ORX_LOG_BIT_ERROR, worker, RQE_APP_ACK_EVENT, VRAK_LOG_CURSOR_START_FAILURE_s,
                PRES_PS_SERVICE_READER_TABLE);
        return 0;
    }
    if (!VRAKCursor_gotoWeakReference(reader.cursor, nullptr, &ref)) {
        // Logged at a lower level than the other failures: the reference is weak, and the reader
        // may have gone between the post and this event.
        PSR_LOG(ORX_LOG_BIT_LOCAL, worker, RQE_APP_ACK_EVENT, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s,
                PRES_PS_SERVICE_READER_TABLE);
        return 0;
    }
    reader.rw = static_cast<PRESPsServiceReaderRW *>(VRAKCursor_modifyReadWriteArea(reader.cursor, nullptr));
    if (reader.rw == nullptr) {
        PSR_LOG(ORX_LOG_BIT_ERROR, worker, RQE_APP_ACK_EVENT, VRAK_LOG_CURSOR_MODIFY_FAILURE_s,
                PRES_PS_SERVICE_READER_TABLE);
        return 0;
    }
    PRESPsServiceReaderRW *rw = reader.rw;
    // The reader may have changed state since the post, so it is checked again now that its row is
    // held.
    if (rw->entity == nullptr || rw->entity->state != PRES_PS_ENTITY_STATE_ENABLED) return 0;
    // Under the protocol acknowledgement kind no application acknowledgement is sent; the event is
    // logged as an error and the pending list is left as it is.
    if (rw->acknowledgmentKind == PRES_ACK_KIND_PROTOCOL) {
        PSR_LOG(ORX_LOG_BIT_ERROR, worker, RQE_APP_ACK_EVENT, ORX_LOG_ANY_FAILURE_s, "acknowledgment mode is protocol");
        return 0;
    }
    rqeSendPending(service, rw, worker);
    return 0;
}

namespace {

/* The collator the cookie names: the reader's own, or its topic query's
 * (null: the topic query is gone, logged). */
PRESCstReaderCollator *rqeRetryCollator(PRESPsServiceReaderRW *rw, const ORXEventCookie &cookie, bool *topicQuery,
                                        VRAKWorker *worker) noexcept
{
    uint32_t words[4];
    // Bytes 16 to 31 of the cookie hold the topic query's GUID; all zero stands for the reader's
    // own collator. That one may be null too, without a log line, so the caller has to test the
    // result.
    memcpy(words, cookie.u.bytes + 16, sizeof(words));
    *topicQuery = (words[0] | words[1] | words[2] | words[3]) != 0;
    if (!*topicQuery) return rw->collator;
    // The cookie keeps each word in the opposite byte order to the GUID in memory: a word read as
    // 0x01020304 becomes 0x04030201 before it is compared.
    const MIGRtpsGuid guid = {__builtin_bswap32(words[0]), __builtin_bswap32(words[1]), __builtin_bswap32(words[2]),
                              __builtin_bswap32(words[3])};
    for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&rw->topicQueryList); n != nullptr;
         n = VRAKInlineListNode_getNext(n)) {
        auto *query = reinterpret_cast<PRESTopicQuery *>(n);
        // A query with the right GUID but no collator is passed over, and so ends in the same
        // warning as a query that is not there.
        if (memcmp(&query->guid, &guid, sizeof(guid)) == 0 && query->collator != nullptr) {
            return query->collator;
        }
    }
    PSR_LOG(ORX_LOG_BIT_WARNING, worker, RQE_RETRY_EVENT, ORX_LOG_ALREADY_DESTROYED_s, "TopicQuery");
    return nullptr;
}

} // namespace

int32_t PRESPsService_onReaderRetryCommitEvent(const struct ORXEventListener *listener, struct ORXNtpTime *,
                                               struct ORXNtpTime *, const struct ORXNtpTime *now,
                                               const struct ORXNtpTime *, const struct ORXNtpTime *,
                                               const struct ORXEventCookie *cookie, struct VRAKWorker *worker) noexcept
{
    PRESPsService *service = rqeServiceOf(listener, offsetof(PRESPsService, readerRetryCommitListener));
    // `now` is dereferenced further down, so the event cannot run without it.
    if (cookie == nullptr || now == nullptr) return 0;
    VRAKWeakReference ref;
    memcpy(&ref, cookie->u.bytes, sizeof(ref));
    ReaderAccess reader;
    if (!detail::openReaderRow(service, ref, RQE_RETRY_EVENT, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, &reader, worker)) {
        return 0;
    }
    PRESPsServiceReaderRW *rw = reader.rw;
    bool topicQuery = false;
    PRESCstReaderCollator *collator = rqeRetryCollator(rw, *cookie, &topicQuery, worker);
    // A zero retryRejectedSamples means there is nothing to retry, as when an earlier event has
    // already done the work.
    if (collator == nullptr || detail::readerIsUnkeyed(rw) || collator->retryRejectedSamples == 0) return 0;
    // Cleared before the walk, not after it, so that a request set while the retry runs is kept
    // for a later event.
    collator->retryRejectedSamples = 0;
    const ORXNtpTime intakeNow = detail::readerIntakeNow(service, *now);
    PRESCstReaderCollatorCommittalOutcome o;
    memset(&o, 0, sizeof(o));
    o.rejectedInstance.length = 16;
    // Both times are passed on: the event's own time and the reader's intake time derived from it.
    const PRESCstReaderCollatorCommitTimes times = {*now, intakeNow};
    uint32_t queryStates[PRES_PS_READER_QUERY_STATE_WORDS] = {};
    const int32_t dataAvailable = PRESCstReaderCollator_retryCommittal(collator, &o, &times, queryStates, worker);
    // The outcome is built whole here, so the query states have to be copied in after it and
    // before the notification that reads them.
    IntakeOutcome notice = detail::outcomeOfCommittal(o, dataAvailable, collator->readConditionStateMask);
    memcpy(notice.queryStates, queryStates, sizeof(queryStates));
    bool marked = false;
    detail::notifyReaderChange(rw, &notice, collator, *now, intakeNow, topicQuery, true, &marked, worker);
    // Conditions are fired only when the notification marked some, and after it has finished with
    // the reader's state.
    if (marked) detail::fireConditions(rw, worker);
    return 0;
}
