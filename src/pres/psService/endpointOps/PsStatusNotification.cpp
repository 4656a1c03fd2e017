/* Delivery of pending statuses after a listener change: the routines that
 * deliver one endpoint's or one group's pending statuses, the handlers of
 * the "SET LISTENER", "SET GROUP LISTENER" and "SET SERVICE LISTENER"
 * events, and the listener query of a writer's chain. */
#include "pres/psService/endpointOps/PsStatusNotification.h"

#include <string.h>

#include "pres/psService/records/PsReader_impl.h"
#include "pres/psService/records/PsServiceEntity_impl.h"
#include "pres/psService/records/PsWriter_impl.h"

using namespace zeph::pres::detail;

namespace {

// These names go to the log calls as the method. A group walk started straight from
// PRESPsService_onNotifyPsWriterGroup or its reader counterpart logs under a NOTIFY name, while
// one started by a group listener event logs under that handler's ON name, so a log line tells
// which way the walk was entered.
const char *const NOTIFY_WRITER_GROUP = "PRESPsService_onNotifyPsWriterGroup";
const char *const NOTIFY_READER_GROUP = "PRESPsService_onNotifyPsReaderGroup";
const char *const ON_SERVICE_LISTENER = "PRESPsService_onNotifyPsServiceListener";
const char *const ON_WRITER_GROUP_LISTENER = "PRESPsService_onNotifyPsWriterGroupListener";
const char *const ON_READER_GROUP_LISTENER = "PRESPsService_onNotifyPsReaderGroupListener";
const char *const ON_WRITER_ENDPOINT_LISTENER = "PRESPsService_onNotifyPsWriterEndPointListener";
const char *const ON_READER_ENDPOINT_LISTENER = "PRESPsService_onNotifyPsReaderEndPointListener";

/* Cursor handles of the notification walks: they run on the event thread,
 * never inside another operation of the same tables, and the listeners
 * they call may use the operations' handles. */
const int32_t STATUS_NOTIFY_ENDPOINT_HANDLE = 7;
const int32_t STATUS_NOTIFY_GROUP_HANDLE = GROUP_HANDLE_ITERATOR;

// Holds the same seven bits that PRESPsServiceWriterRW_getPendingStatuses can set.
// PRESPsService_notifyLocalWriterListeners ANDs the two, so a new writer status has to be added in
// both places or it is not delivered after a listener change.
const uint32_t STATUS_NOTIFY_WRITER_BITS =
    PRES_PS_STATUS_LIVELINESS_LOST | PRES_PS_STATUS_OFFERED_DEADLINE_MISSED | PRES_PS_STATUS_OFFERED_INCOMPATIBLE_QOS |
    PRES_PS_STATUS_WRITER_LIVELINESS_CHANGED | PRES_PS_STATUS_PUBLICATION_MATCHED | PRES_PS_STATUS_RELIABLE_QUEUE |
    PRES_PS_STATUS_SERVICE_REQUEST_ACCEPTED;

// Gives 0 for an unchanged status so that the results can simply be ORed together.
uint32_t statusNotifyBitIf(bool changed, uint32_t bit) noexcept { return changed ? bit : 0u; }

bool statusNotifyLivelinessChanged(const PRESLivelinessChangedStatus &s) noexcept
{
    // The two counters are tested one by one, against 0 and not for being positive, because
    // changes can be negative. A peer that goes from alive to not alive gives -1 and +1, whose sum
    // of 0 would hide the change.
    return s.alive_count_change != 0 || s.not_alive_count_change != 0;
}

// Returns a view into the cookie's own bytes, not a copy, so the reference is good for as long as
// the caller's cookie is. The handlers use it within their own call.
const PRESPsServiceNotifyEvent &statusNotifyEventOf(const ORXEventCookie *cookie) noexcept
{
    static_assert(sizeof(PRESPsServiceNotifyEvent) <= sizeof(cookie->u.bytes), "notification cookie too long");
    // statusNotifyGotoRow copies sizeof(VRAKWeakReference) bytes out of rowRef, so the two sizes
    // must stay equal or the copy would run into the neighbouring fields or leave part of the
    // reference behind.
    static_assert(sizeof(VRAKWeakReference) == sizeof(PRESPsServiceNotifyEvent::rowRef), "row reference size");
    return *reinterpret_cast<const PRESPsServiceNotifyEvent *>(cookie->u.bytes);
}

// Works for listener records that are embedded at the start of a PRESPsServiceEventListener, since
// the pointer is cast without an offset. The result can be null, which the handlers test before
// using it.
PRESPsService *statusNotifyServiceOf(const ORXEventListener *listener) noexcept
{
    return reinterpret_cast<const PRESPsServiceEventListener *>(listener)->service;
}

/* Walks one group table, running visit(groupObjectId) on every row of an
 * enabled group, the table locked for the walk. */
template <typename Visit>
void statusNotifyWalkGroups(PRESPsService *service, int32_t kind, VRAKWorker *worker, Visit visit) noexcept
{
    const int32_t table = groupTableOfKind(kind);
    ScopedCursor c;
    // A cursor that cannot be started ends the walk for this group kind alone; the service handler
    // still goes on to the other kind.
    if (!c.start(service, table, STATUS_NOTIFY_GROUP_HANDLE, true, ON_SERVICE_LISTENER, worker)) return;
    (void)VRAKCursor_gotoTopFnc(c.cursor);
    // Going to the top does not yet stand on a row: the first gotoNext leads to the first one, and
    // on an empty table it gives 0 and the body is not entered.
    for (bool more = VRAKCursor_gotoNextFnc(c.cursor) != 0; more; more = VRAKCursor_gotoNextFnc(c.cursor) != 0) {
        const auto *key = static_cast<const uint32_t *>(VRAKCursor_getKeyFnc(c.cursor));
        // Without a key the row cannot be named, and the walk stops here instead of passing over
        // it: groups already visited keep their deliveries, and the rest of the table is not
        // visited.
        if (key == nullptr) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, ON_SERVICE_LISTENER, ORX_LOG_GET_FAILURE_s,
                                  PS_SERVICE_TABLE_NAMES[table]);
            return;
        }
        // The row's key is passed on without a look at the group's state; the endpoint state test
        // in statusNotifyGroup decides who is notified. The visit runs while this cursor still
        // stands on its row, so the endpoint walk inside it must use a cursor of its own.
        visit(*key);
    }
}

/* Goes to the row named by the cookie's weak reference; a row that is
 * gone is a warning (it was destroyed after the posting). */
bool statusNotifyGotoRow(ScopedCursor &c, PRESPsService *service, int32_t table, int32_t handle,
                         const PRESPsServiceNotifyEvent &e, const char *method, VRAKWorker *worker) noexcept
{
    // The cursor belongs to the caller, so on success the row stays open after the return, and how
    // long it is held depends on the scope in which the caller declared c.
    if (!c.start(service, table, handle, false, method, worker)) return false;
    VRAKWeakReference ref;
    // The cookie holds the reference as plain bytes; copying it into a local gives the cursor call
    // a properly typed and aligned object and leaves the cookie as it was.
    memcpy(&ref, e.rowRef, sizeof(ref));
    if (!VRAKCursor_gotoWeakReference(c.cursor, nullptr, &ref)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_WARNING, worker, method, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s,
                              PS_SERVICE_TABLE_NAMES[table]);
        return false;
    }
    // Opening the row is what gives the callers c.rw, so true is returned after this step and not
    // as soon as the row is found.
    if (c.open() == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_MODIFY_FAILURE_s,
                              PS_SERVICE_TABLE_NAMES[table]);
        return false;
    }
    return true;
}

// Common body of the direct group routines and the group listener events. The result is 1 even
// when the walk ended early, so callers cannot learn from it whether each endpoint was reached.
int32_t statusNotifyGroup(PRESPsService *service, int32_t kind, uint32_t groupObjectId, uint32_t mask,
                          const char *method, VRAKWorker *worker) noexcept
{
    const bool publisher = kind == PRES_PS_GROUP_KIND_PUBLISHER;
    (void)forEachEndpointOfGroup(
        service, kind, groupObjectId, STATUS_NOTIFY_ENDPOINT_HANDLE, method, worker,
        [&](ScopedCursor &e, void *endpoint) {
            // Returning true without a delivery passes over this endpoint and lets the walk go on.
            // Its change counters are not touched, so its statuses stay pending.
            if (endpointState(classOfGroupKind(kind), endpoint) != PRES_PS_ENTITY_STATE_ENABLED) {
                return true;
            }
            // The group kind also fixes the type of the endpoint rows: publishers lead to writer
            // rows and subscribers to reader rows. The casts below rely on this pairing.
            if (publisher) {
                PRESPsService_notifyLocalWriterListeners(service, static_cast<PRESPsServiceWriterRW *>(e.rw), mask,
                                                         worker);
            } else {
                PRESPsService_notifyLocalReaderListeners(service, static_cast<PRESPsServiceReaderRW *>(e.rw), mask,
                                                         worker);
            }
            return true;
        });
    return 1;
}

/* The group handlers: the group row through the cookie, then its
 * endpoints when the group is enabled. */
int32_t statusNotifyOnGroupEvent(const ORXEventListener *listener, const ORXEventCookie *cookie, int32_t kind,
                                 const char *method, VRAKWorker *worker) noexcept
{
    PRESPsService *service = statusNotifyServiceOf(listener);
    // Returning 0 here drops the event instead of repeating it. No counter has been touched, so
    // the statuses remain pending for a later notification.
    if (service == nullptr || !service->core.enabled) return 0;
    const PRESPsServiceNotifyEvent &e = statusNotifyEventOf(cookie);
    uint32_t groupObjectId = 0;
    bool enabled = false;
    {
        // This block limits the life of the group cursor: it is gone before the endpoint walk
        // starts. The enabled flag and the object id are copied out as plain values, so no pointer
        // into the group row is used afterwards.
        ScopedCursor c;
        if (!statusNotifyGotoRow(c, service, groupTableOfKind(kind), STATUS_NOTIFY_GROUP_HANDLE, e, method, worker)) {
            return 0;
        }
        // The two row types keep their group record under different names, entity for publishers
        // and group for subscribers. Both are brought to const void pointers so that the helpers
        // below can take either together with kind.
        const void *group = kind == PRES_PS_GROUP_KIND_PUBLISHER
                                ? static_cast<const void *>(static_cast<PRESPsServiceWriterGroupRW *>(c.rw)->entity)
                                : static_cast<const void *>(static_cast<PRESPsServiceReaderGroupRW *>(c.rw)->group);
        if (group == nullptr) return 0;
        enabled = groupState(kind, group) == PRES_PS_ENTITY_STATE_ENABLED;
        groupObjectId = groupGuid(kind, group)->objectId;
    }
    if (enabled) statusNotifyGroup(service, kind, groupObjectId, e.mask, method, worker);
    return 0;
}

/* The endpoint handlers: the row through the cookie, the routine when the
 * endpoint is enabled. */
int32_t statusNotifyOnEndpointEvent(const ORXEventListener *listener, const ORXEventCookie *cookie,
                                    int32_t endpointClass, const char *method, VRAKWorker *worker) noexcept
{
    PRESPsService *service = statusNotifyServiceOf(listener);
    if (service == nullptr || !service->core.enabled) return 0;
    const PRESPsServiceNotifyEvent &e = statusNotifyEventOf(cookie);
    // Unlike the group handler's cursor, this one lives to the end of the function, because the
    // notification routines need the row's area held while they call the listeners.
    ScopedCursor c;
    if (!statusNotifyGotoRow(c, service, endpointTableOfClass(endpointClass), STATUS_NOTIFY_ENDPOINT_HANDLE, e, method,
                             worker)) {
        return 0;
    }
    void *endpoint = endpointOfRow(endpointClass, c.rw);
    // The state is read after the row has been opened, so it is the state at delivery and not the
    // one at posting; an endpoint that is not enabled by now gets nothing.
    if (endpoint == nullptr || endpointState(endpointClass, endpoint) != PRES_PS_ENTITY_STATE_ENABLED) return 0;
    if (endpointClass == PRES_PS_ENDPOINT_CLASS_WRITER) {
        PRESPsService_notifyLocalWriterListeners(service, static_cast<PRESPsServiceWriterRW *>(c.rw), e.mask, worker);
    } else {
        PRESPsService_notifyLocalReaderListeners(service, static_cast<PRESPsServiceReaderRW *>(c.rw), e.mask, worker);
    }
    return 0;
}

} // namespace

// Reads the counters without resetting them, so asking twice gives the same answer until a
// delivery or another operation changes the row. For matches both counts are tested: a lost match
// can leave the total change at 0 with a current change of -1. One changed counter of the four
// cache counts is enough for the reliable queue bit.
uint32_t PRESPsServiceWriterRW_getPendingStatuses(const struct PRESPsServiceWriterRW *rw) noexcept
{
    const PRESReliableQueueStatus &q = rw->reliableQueueStatus;
    return statusNotifyBitIf(rw->livelinessLostStatus.total_count_change != 0, PRES_PS_STATUS_LIVELINESS_LOST) |
           statusNotifyBitIf(rw->offeredDeadlineMissedStatus.total_count_change != 0,
                             PRES_PS_STATUS_OFFERED_DEADLINE_MISSED) |
           statusNotifyBitIf(rw->offeredIncompatibleQosStatus.total_count_change != 0,
                             PRES_PS_STATUS_OFFERED_INCOMPATIBLE_QOS) |
           statusNotifyBitIf(statusNotifyLivelinessChanged(rw->livelinessChangedStatus),
                             PRES_PS_STATUS_WRITER_LIVELINESS_CHANGED) |
           statusNotifyBitIf(rw->publicationMatchStatus.total_count_change != 0 ||
                                 rw->publicationMatchStatus.current_count_change != 0,
                             PRES_PS_STATUS_PUBLICATION_MATCHED) |
           statusNotifyBitIf(q.empty_reliable_writer_cache_count.total_count_change != 0 ||
                                 q.full_reliable_writer_cache_count.total_count_change != 0 ||
                                 q.low_watermark_reliable_writer_cache_count.total_count_change != 0 ||
                                 q.high_watermark_reliable_writer_cache_count.total_count_change != 0,
                             PRES_PS_STATUS_RELIABLE_QUEUE) |
           statusNotifyBitIf(rw->serviceRequestAcceptedStatus.total_count_change != 0 ||
                                 rw->serviceRequestAcceptedStatus.current_count_change != 0,
                             PRES_PS_STATUS_SERVICE_REQUEST_ACCEPTED);
}

// Data available comes from an atomic flag on the reader and not from a counter in the row, hence
// the test for a null entity. The relaxed load takes just the flag's value and orders no other
// memory. Data on readers is not reported here, since its flag belongs to the subscriber.
uint32_t PRESPsServiceReaderRW_getPendingStatuses(const struct PRESPsServiceReaderRW *rw) noexcept
{
    return statusNotifyBitIf(rw->sampleLostStatus.total_count_change != 0, PRES_PS_STATUS_SAMPLE_LOST) |
           statusNotifyBitIf(rw->sampleRejectedStatus.total_count_change != 0, PRES_PS_STATUS_SAMPLE_REJECTED) |
           statusNotifyBitIf(statusNotifyLivelinessChanged(rw->livelinessChangedStatus),
                             PRES_PS_STATUS_READER_LIVELINESS_CHANGED) |
           statusNotifyBitIf(rw->requestedDeadlineMissedStatus.total_count_change != 0,
                             PRES_PS_STATUS_REQUESTED_DEADLINE_MISSED) |
           statusNotifyBitIf(rw->requestedIncompatibleQosStatus.total_count_change != 0,
                             PRES_PS_STATUS_REQUESTED_INCOMPATIBLE_QOS) |
           statusNotifyBitIf(rw->entity != nullptr &&
                                 __atomic_load_n(&rw->entity->dataAvailablePending, __ATOMIC_RELAXED) != 0,
                             PRES_PS_STATUS_DATA_AVAILABLE) |
           statusNotifyBitIf(rw->subscriptionMatchStatus.total_count_change != 0 ||
                                 rw->subscriptionMatchStatus.current_count_change != 0,
                             PRES_PS_STATUS_SUBSCRIPTION_MATCHED);
}

int32_t PRESPsService_notifyLocalWriterListeners(struct PRESPsService *, struct PRESPsServiceWriterRW *rw,
                                                 uint32_t mask, struct VRAKWorker *worker) noexcept
{
    // A status must be both asked for and changed. With a mask of deadline missed and publication
    // matched, and a change in the matched counts alone, due holds just publication matched.
    const uint32_t due = mask & STATUS_NOTIFY_WRITER_BITS & PRESPsServiceWriterRW_getPendingStatuses(rw);
    // A row without its writer is left alone: nothing is delivered and its counters stay as they
    // are.
    if (due != 0 && rw->entity != nullptr) deliverWriterStatuses(rw, due, worker);
    return 1;
}

int32_t PRESPsService_notifyLocalReaderListeners(struct PRESPsService *, struct PRESPsServiceReaderRW *rw,
                                                 uint32_t mask, struct VRAKWorker *worker) noexcept
{
    PRESPsReader *reader = rw->entity;
    if (reader == nullptr) return 1;
    const uint32_t pending = PRESPsServiceReaderRW_getPendingStatuses(rw);
    // Data available is taken out here because it is decided below together with data on readers,
    // which can call for it even when the reader's own flag is clear.
    uint32_t due = mask & pending & ~PRES_PS_STATUS_DATA_AVAILABLE;
    const bool dataAvailable = (mask & PRES_PS_STATUS_DATA_AVAILABLE) != 0 &&
                               __atomic_load_n(&reader->dataAvailablePending, __ATOMIC_RELAXED) != 0;
    // This flag is shared by the subscriber's readers, so it can be set while the reader at hand
    // has no new data; a reader without a group cannot have it.
    const bool dataOnReaders = (mask & PRES_PS_STATUS_DATA_ON_READERS) != 0 && reader->group != nullptr &&
                               __atomic_load_n(&reader->group->dataOnReadersPending, __ATOMIC_RELAXED) != 0;
    due &= ~PRES_PS_STATUS_DATA_ON_READERS;
    // Both data statuses travel to deliverReaderStatuses as the one data available bit. With a
    // mask of data on readers alone, the subscriber's flag set and the reader's flag clear, due
    // becomes data available.
    if (dataAvailable || dataOnReaders) due |= PRES_PS_STATUS_DATA_AVAILABLE;
    if (due != 0) deliverReaderStatuses(rw, due, worker);
    return 1;
}

// Direct entry by object id, also used for each publisher by the service listener event. It tests
// neither the service's nor the group's state, just that of each endpoint.
int32_t PRESPsService_onNotifyPsWriterGroup(struct PRESPsService *service, uint32_t groupObjectId, uint32_t mask,
                                            struct VRAKWorker *worker) noexcept
{
    return statusNotifyGroup(service, PRES_PS_GROUP_KIND_PUBLISHER, groupObjectId, mask, NOTIFY_WRITER_GROUP, worker);
}

int32_t PRESPsService_onNotifyPsReaderGroup(struct PRESPsService *service, uint32_t groupObjectId, uint32_t mask,
                                            struct VRAKWorker *worker) noexcept
{
    return statusNotifyGroup(service, PRES_PS_GROUP_KIND_SUBSCRIBER, groupObjectId, mask, NOTIFY_READER_GROUP, worker);
}

// The event names no row, so just the mask is taken from the cookie. Publishers are walked first,
// then subscribers, each group through the direct group routine. The lambdas capture by reference,
// which holds because both walks finish before this function returns.
int32_t PRESPsService_onNotifyPsServiceListener(const struct ORXEventListener *listener, struct ORXNtpTime *,
                                                struct ORXNtpTime *, const struct ORXNtpTime *,
                                                const struct ORXNtpTime *, const struct ORXNtpTime *,
                                                const struct ORXEventCookie *cookie, struct VRAKWorker *worker) noexcept
{
    PRESPsService *service = statusNotifyServiceOf(listener);
    if (service == nullptr) return 0;
    const uint32_t mask = statusNotifyEventOf(cookie).mask;
    statusNotifyWalkGroups(service, PRES_PS_GROUP_KIND_PUBLISHER, worker, [&](uint32_t groupObjectId) {
        PRESPsService_onNotifyPsWriterGroup(service, groupObjectId, mask, worker);
    });
    statusNotifyWalkGroups(service, PRES_PS_GROUP_KIND_SUBSCRIBER, worker, [&](uint32_t groupObjectId) {
        PRESPsService_onNotifyPsReaderGroup(service, groupObjectId, mask, worker);
    });
    return 0;
}

// The time arguments stay unnamed: the handler returns 0, so there is no next time or snooze to
// fill in.
int32_t PRESPsService_onNotifyPsWriterGroupListener(const struct ORXEventListener *listener, struct ORXNtpTime *,
                                                    struct ORXNtpTime *, const struct ORXNtpTime *,
                                                    const struct ORXNtpTime *, const struct ORXNtpTime *,
                                                    const struct ORXEventCookie *cookie,
                                                    struct VRAKWorker *worker) noexcept
{
    return statusNotifyOnGroupEvent(listener, cookie, PRES_PS_GROUP_KIND_PUBLISHER, ON_WRITER_GROUP_LISTENER, worker);
}

int32_t PRESPsService_onNotifyPsReaderGroupListener(const struct ORXEventListener *listener, struct ORXNtpTime *,
                                                    struct ORXNtpTime *, const struct ORXNtpTime *,
                                                    const struct ORXNtpTime *, const struct ORXNtpTime *,
                                                    const struct ORXEventCookie *cookie,
                                                    struct VRAKWorker *worker) noexcept
{
    return statusNotifyOnGroupEvent(listener, cookie, PRES_PS_GROUP_KIND_SUBSCRIBER, ON_READER_GROUP_LISTENER, worker);
}

int32_t PRESPsService_onNotifyPsWriterEndPointListener(const struct ORXEventListener *listener, struct ORXNtpTime *,
                                                       struct ORXNtpTime *, const struct ORXNtpTime *,
                                                       const struct ORXNtpTime *, const struct ORXNtpTime *,
                                                       const struct ORXEventCookie *cookie,
                                                       struct VRAKWorker *worker) noexcept
{
    return statusNotifyOnEndpointEvent(listener, cookie, PRES_PS_ENDPOINT_CLASS_WRITER, ON_WRITER_ENDPOINT_LISTENER,
                                       worker);
}

int32_t PRESPsService_onNotifyPsReaderEndPointListener(const struct ORXEventListener *listener, struct ORXNtpTime *,
                                                       struct ORXNtpTime *, const struct ORXNtpTime *,
                                                       const struct ORXNtpTime *, const struct ORXNtpTime *,
                                                       const struct ORXEventCookie *cookie,
                                                       struct VRAKWorker *worker) noexcept
{
    return statusNotifyOnEndpointEvent(listener, cookie, PRES_PS_ENDPOINT_CLASS_READER, ON_READER_ENDPOINT_LISTENER,
                                       worker);
}

// Answers for the three levels of a writer's chain without calling a listener. If statusBit
// carries several bits, one of them in the mask of a level that has a listener is enough for 1.
int32_t PRESPsService_hasListenerForStatus(const struct PRESPsServiceWriterRW *rw, const struct PRESPsService *service,
                                           uint32_t statusBit) noexcept
{
    // The stored masks are signed, so they are cast before the AND to keep the bit test unsigned.
    // A mask without a listener does not count.
    const bool own = rw->writerListener != nullptr && (static_cast<uint32_t>(rw->writerListenerMask) & statusBit);
    const bool group = rw->groupListener != nullptr && (static_cast<uint32_t>(rw->groupListenerMask) & statusBit);
    // A null service leaves out this level, and the answer then rests on the writer's and the
    // group's listeners.
    const bool atService = service != nullptr && serviceListenerOf(service) != nullptr &&
                           (serviceListenerMaskOf(service) & statusBit) != 0;
    // The conditional operator binds more loosely than the ORs, so it applies to all three results
    // together.
    return own || group || atService ? 1 : 0;
}
