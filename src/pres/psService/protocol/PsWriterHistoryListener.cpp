/* The writer-history driver's listener and the writer's two timed events
 * (PsWriterHistoryListener.h). */
#include "pres/psService/protocol/PsWriterHistoryListener.h"

#include <string.h>

#include "advlog/logger/Logger.h"
#include "pres/common/CommonLogTemplates.h"
#include "pres/psService/localEndpoint/PsMatchStatus.h"
#include "pres/psService/endpointOps/PsStatusNotification.h"
#include "pres/psService/protocol/PsWriterSampleListener.h"
#include "pres/psService/records/PsWriter_impl.h"
#include "pres/writerHistoryDriver/WriterHistoryDriver.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverAck.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverFilter.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverInstance.h"

namespace detail = zeph::pres::detail;
using detail::WriterAccess;

namespace {

// Turns the calls of a writer's history driver into calls on the application's writer listeners,
// and runs the two timed events that go with them. The fill function installs the callbacks and
// packs the service, the entity, the listener and the row area into the context words, from which
// the callbacks get everything they work on. The reports of a removed sample, a replaced instance
// and an application acknowledgement reopen the writer's row through its weak reference; data
// request, data return and notification use the row area stored in the context. A replaced
// instance on a thread without a worker goes through an event, and both routes end in the same
// delivery helper. The delay event keeps re-arming itself until the writer leaves keep-duration
// mode, is no longer enabled or is gone.
constexpr const char *WHL_REMOVED = "PRESPsService_writerHistoryDriverListenerOnSampleRemoved";
constexpr const char *WHL_REPLACED = "PRESPsService_writerHistoryDriverListenerOnInstanceReplaced";
constexpr const char *WHL_APP_ACK = "PRESPsService_writerHistoryDriverListenerOnApplicationAcknowledgement";
constexpr const char *WHL_DATA_REQUEST = "PRESPsService_writerHistoryDriverListenerOnDataRequest";
constexpr const char *WHL_DATA_RETURN = "PRESPsService_writerHistoryDriverListenerOnDataReturn";
constexpr const char *WHL_REPLACED_EVENT = "PRESPsService_onInstanceReplacedEvent";
constexpr const char *WHL_AUTO_ACK_EVENT = "PRESPsService_onWriterAutoAckDelayUpdateEvent";

/* Words of the listener context. */
constexpr int32_t WHL_SERVICE = 0;
// Read before the row is open, for the weak reference that opens it and, in the instance-replaced
// report, for the object id.
constexpr int32_t WHL_ENTITY = 1;
// Index 2 is skipped: the fill zeroes the context and writes nothing there.
constexpr int32_t WHL_LISTENER = 3;
// A raw pointer to the row area, usable without opening the row as long as the history's caller
// holds that area.
constexpr int32_t WHL_RW = 4;

/* The security mask of a writer whose keys are protected. */
constexpr uint32_t WHL_KEY_PROTECTED = 0x80000020u;

/* The instance-replaced event's cookie: the writer row's weak reference,
 * eight bytes not read, the key hash and its length. */
struct WhlReplacedCookie {
    // A weak reference and not a pointer, because the writer may be destroyed between posting and
    // firing; opening the row then fails and the event ends.
    VRAKWeakReference writerRef;
    uint8_t unused[8];
    uint8_t keyHash[16];
    // Never above 16, since the posting function cuts the length before it stores it.
    uint32_t keyHashLength;
};
// The cookie travels as raw bytes: the event copies sizeof(c) bytes back out of the fixed cookie
// storage, so a larger struct would read past its end.
static_assert(sizeof(WhlReplacedCookie) <= ORX_EVENT_COOKIE_SIZE, "one event cookie");

/* The auto-acknowledgement delay event's cookie. */
struct WhlAutoAckCookie {
    VRAKWeakReference writerRef;
    // One event serves one session; the index is handed to the keep-duration check when the event
    // fires.
    int32_t sessionIndex;
};
static_assert(sizeof(WhlAutoAckCookie) <= ORX_EVENT_COOKIE_SIZE, "one event cookie");

PRESPsService *whlService(const PRESWriterHistoryDriverListenerContext *c) noexcept
{
    return static_cast<PRESPsService *>(c->words[WHL_SERVICE]);
}
PRESPsWriter *whlEntity(const PRESWriterHistoryDriverListenerContext *c) noexcept
{
    return static_cast<PRESPsWriter *>(c->words[WHL_ENTITY]);
}
PRESPsServiceWriterRW *whlRW(const PRESWriterHistoryDriverListenerContext *c) noexcept
{
    return static_cast<PRESPsServiceWriterRW *>(c->words[WHL_RW]);
}

/* The worker the history passed, else the thread's; null is logged. */
VRAKWorker *whlWorker(VRAKWorker *given, const char *method, bool getTemplate) noexcept
{
    // The worker given by the history wins; the logger's per-thread worker is asked for only when
    // none was given.
    VRAKWorker *worker = given != nullptr ? given : ADVLOGLogger_getWorker();
    if (worker == nullptr) {
        // getTemplate picks the log template and nothing else; both ways return null, and the
        // caller must stop there.
        if (getTemplate) {
            PSW_LOG(ORX_LOG_BIT_ERROR, nullptr, method, ORX_LOG_GET_FAILURE_s, "worker");
        } else {
            PSW_LOG(ORX_LOG_BIT_ERROR, nullptr, method, ORX_LOG_ANY_FAILURE_s, "get worker");
        }
    }
    return worker;
}

/* One of the writer table's handles, or the second one in a service that
 * has not created it. */
VRAKCursorPerWorker *whlHandle(PRESPsService *service, int32_t handle) noexcept
{
    VRAKCursorPerWorker *perWorker = service->core.cursors[PRES_PS_SERVICE_TABLE_WRITER][handle];
    return perWorker != nullptr ? perWorker : service->writerSecondCursor;
}

// A row whose entity is null counts as not enabled, so the state is never read through a null
// pointer.
bool whlEnabled(const PRESPsServiceWriterRW *rw) noexcept
{
    return rw->entity != nullptr && rw->entity->state == PRES_PS_ENTITY_STATE_ENABLED;
}

// Wraps the buffer without copying: the result points into the history's bytes, so a listener that
// wants the cookie after its call must copy it. A null buffer, a length of zero or a null pointer
// gives the all-zero cookie. A 12-byte buffer gives length 12 and maximum 12.
PRESPsWriterSampleCookie whlCookieOf(const VRAKBuffer *b) noexcept
{
    PRESPsWriterSampleCookie c{};
    if (b != nullptr && b->length > 0 && b->pointer != nullptr) {
        c.length = b->length;
        c.maximum = b->length;
        c.pointer = reinterpret_cast<uint8_t *>(b->pointer);
    }
    return c;
}

/* The replaced instance's handle: the key hash as given (at most 16
 * bytes), valid 2 for a writer whose keys are protected, else 1. */
void whlInstanceHandle(PRESInstanceHandle *h, const uint8_t *keyHash, uint32_t length,
                       const PRESPsServiceWriterRW *rw) noexcept
{
    // Clearing first pads a short key hash with zeros: a 4-byte hash leaves bytes 4 to 15 zero and
    // sets length 4.
    memset(h, 0, sizeof(*h));
    // Bounds the copy by the handle's array: a length of 20 copies 16 bytes and is reported as 16.
    const uint32_t n = length > sizeof(h->keyHash) ? (uint32_t)sizeof(h->keyHash) : length;
    memcpy(h->keyHash, keyHash, n);
    h->length = (int32_t)n;
    const uint32_t mask = rw->settings.endpointSecurityAttributes.endpointMask;
    // Both bits of the constant must be set, hence the comparison with the whole constant and not
    // with zero. A mask of 0x800000A0 gives 2, while 0x80000000 or 0x20 alone gives 1.
    h->kind = (mask & WHL_KEY_PROTECTED) == WHL_KEY_PROTECTED ? 2 : 1;
}

/* Offers a replaced instance to the chain and triggers the writer's
 * status condition (taken when a listener was called). */
void whlDeliverReplaced(PRESPsServiceWriterRW *rw, const PRESInstanceHandle &h, VRAKWorker *worker) noexcept
{
    PRESPsWriterListener *l = detail::chooseWriterListener(rw, PRES_PS_STATUS_INSTANCE_REPLACED);
    // A listener may be chosen by its mask and still have no function in this slot; that counts as
    // not called.
    const bool called = l != nullptr && l->onInstanceReplaced != nullptr;
    if (called) l->onInstanceReplaced(l, rw->entity, &h, worker);
    // Runs after the listener has returned and also when there was none, so the status condition
    // learns of every replacement delivered here.
    PRESStatusCondition_trigger(&rw->entity->statusCondition, PRES_PS_STATUS_INSTANCE_REPLACED, called ? 1 : 0, worker);
}

/* Opens the writer row an event cookie names on the first handle; false
 * when it is gone or the writer is not enabled (then silent). */
bool whlOpenEventWriter(PRESPsService *service, const VRAKWeakReference &ref, const char *method, WriterAccess *access,
                        VRAKWorker *worker) noexcept
{
    // The false leaves the enabled test to the next line, which fails without logging. The caller
    // owns access because it goes on using access->rw after this returns true.
    if (!access->openRow(service->writerCursor, ref, false, method, worker)) return false;
    return whlEnabled(access->rw);
}

} // namespace

void PRESPsService_fillWriterHistoryDriverListener(struct PRESPsService *service, struct PRESPsServiceWriterRW *rw,
                                                   struct PRESWriterHistoryDriverListener *listener,
                                                   struct PRESWriterHistoryDriverListenerContext *context) noexcept
{
    using Op = PRESWriterHistoryDriverListenerOperation;
    // Slots not filled below stay null, whatever the caller's storage held before.
    memset(listener, 0, sizeof(*listener));
    memset(context, 0, sizeof(*context));
    // Asks the whole listener chain of the writer for one status bit, at the moment of the fill.
    const auto has = [&](uint32_t bit) { return PRESPsService_hasListenerForStatus(rw, service, bit) != 0; };
    if (has(PRES_PS_STATUS_SAMPLE_REMOVED)) {
        // The slots share one generic function type, so the compiler does not compare signatures.
        // Changing a callback's parameters means changing the driver's call of that slot as well.
        listener->onSampleRemoved = reinterpret_cast<Op>(PRESPsService_writerHistoryDriverListenerOnSampleRemoved);
    }
    if (has(PRES_PS_STATUS_INSTANCE_REPLACED)) {
        listener->onInstanceReplaced =
            reinterpret_cast<Op>(PRESPsService_writerHistoryDriverListenerOnInstanceReplaced);
    }
    if (has(PRES_PS_STATUS_APPLICATION_ACKNOWLEDGMENT)) {
        listener->onApplicationAcknowledgement =
            reinterpret_cast<Op>(PRESPsService_writerHistoryDriverListenerOnApplicationAcknowledgement);
    }
    // Installed without asking the chain; a missing listener or slot is dealt with when the call
    // comes, for a request by warnings and a null sample.
    listener->onDataRequest = reinterpret_cast<Op>(PRESPsService_writerHistoryDriverListenerOnDataRequest);
    listener->onDataReturn = reinterpret_cast<Op>(PRESPsService_writerHistoryDriverListenerOnDataReturn);
    if (has(PRES_PS_STATUS_WRITER_HISTORY_NOTIFICATION)) {
        listener->onNotify = reinterpret_cast<Op>(PRESPsService_writerHistoryDriverListenerOnStatusNotification);
    }
    // The words are plain pointers that keep nothing alive: the context must not be used once the
    // entity or the row area is gone.
    context->words[WHL_SERVICE] = service;
    context->words[WHL_ENTITY] = rw->entity;
    context->words[WHL_LISTENER] = rw->writerListener;
    context->words[WHL_RW] = rw;
}

int32_t PRESPsService_writerHistoryDriverListenerOnSampleRemoved(struct PRESWriterHistoryDriverListener *,
                                                                 const void *cookie,
                                                                 struct PRESWriterHistoryDriverListenerContext *context,
                                                                 struct VRAKWorker *given) noexcept
{
    const auto *buffer = static_cast<const VRAKBuffer *>(cookie);
    // Tested before the worker and the row are looked up, so a sample without a cookie costs
    // neither and cannot fail for lack of them.
    if (buffer == nullptr || buffer->length == 0) return 1;
    VRAKWorker *worker = whlWorker(given, WHL_REMOVED, false);
    if (worker == nullptr) return 0;
    PRESPsService *service = whlService(context);
    WriterAccess access;
    // The row is opened through the entity's weak reference instead of using the area in the
    // context, so a writer that is gone ends in 0 and its area is not touched.
    if (!access.openRow(whlHandle(service, PRES_PS_WRITER_HISTORY_SAMPLE_REMOVED_HANDLE), whlEntity(context)->writerRef,
                        true, WHL_REMOVED, worker)) {
        return 0;
    }
    const PRESPsWriterSampleCookie c = whlCookieOf(buffer);
    PRESPsWriterListener *l = detail::chooseWriterListener(access.rw, PRES_PS_STATUS_SAMPLE_REMOVED);
    // Having no listener for the status is no failure: the function still returns 1.
    if (l != nullptr && l->onSampleRemoved != nullptr) l->onSampleRemoved(l, access.rw->entity, &c, worker);
    return 1;
}

int32_t PRESPsService_writerHistoryDriverListenerOnInstanceReplaced(
    struct PRESWriterHistoryDriverListener *, const struct MIGRtpsKeyHash *keyHash,
    struct PRESWriterHistoryDriverListenerContext *context, struct VRAKWorker *given) noexcept
{
    if (keyHash == nullptr) return 0;
    PRESPsService *service = whlService(context);
    // Does not use whlWorker, because that would log an error, while a missing worker is an
    // expected case here with a route of its own.
    VRAKWorker *worker = given != nullptr ? given : ADVLOGLogger_getWorker();
    if (worker == nullptr) {
        /* A thread without a worker cannot open the writer's row: the
         * report goes through the instance-replaced event instead, and
         * reaches the listener from the event thread. */
        const PRESPsWriter *entity = whlEntity(context);
        // Needs nothing but the entity's weak reference and object id, both read without opening
        // the row. The error below is logged only when this post fails too.
        if (PRESPsService_postInstanceReplacedEvent(service, &entity->writerRef, entity->guid.objectId, keyHash)) {
            return 1;
        }
        PSW_LOG(ORX_LOG_BIT_ERROR, nullptr, WHL_REPLACED, ORX_LOG_ANY_FAILURE_s, "get worker");
        return 0;
    }
    WriterAccess access;
    if (!access.openRow(whlHandle(service, PRES_PS_WRITER_HISTORY_INSTANCE_REPLACED_HANDLE),
                        whlEntity(context)->writerRef, false, WHL_REPLACED, worker)) {
        return 0;
    }
    if (!whlEnabled(access.rw)) return 0;
    PRESInstanceHandle h;
    // Must follow the opening of the row: the handle's kind depends on the security mask in the
    // writer's settings.
    whlInstanceHandle(&h, keyHash->value, keyHash->length, access.rw);
    whlDeliverReplaced(access.rw, h, worker);
    return 1;
}

int32_t PRESPsService_writerHistoryDriverListenerOnApplicationAcknowledgement(
    struct PRESWriterHistoryDriverListener *, const struct MIGRtpsGuid *writerGuid, const struct VRAKSequenceNumber *sn,
    const struct VRAKBuffer *sampleCookie, const struct VRAKBuffer *response, int32_t validResponse,
    const struct MIGRtpsGuid *readerGuid, int32_t, struct ZEPH_WriterHistory_Sample *,
    struct PRESWriterHistoryDriverListenerContext *context, struct VRAKWorker *worker) noexcept
{
    PRESPsService *service = whlService(context);
    WriterAccess access;
    // The worker is used as given here, with no fallback to the thread's own.
    if (!access.openRow(whlHandle(service, PRES_PS_WRITER_HISTORY_APP_ACK_HANDLE), whlEntity(context)->writerRef, true,
                        WHL_APP_ACK, worker)) {
        return 0;
    }
    PRESPsWriterApplicationAck ack;
    // A reader GUID, writer GUID or sequence number that was not passed leaves its field zero and
    // does not stop the report.
    memset(&ack, 0, sizeof(ack));
    if (readerGuid != nullptr) PRESInstanceHandle_fromRemoteGuid(&ack.subscriptionHandle, readerGuid);
    if (writerGuid != nullptr) ack.writerGuid = *writerGuid;
    if (sn != nullptr) ack.sn = *sn;
    ack.cookie = whlCookieOf(sampleCookie);
    ack.validResponse = validResponse;
    // The response is wrapped like the sample cookie: it points into the history's buffer, and a
    // missing response has length 0.
    ack.responseData = whlCookieOf(response);
    PRESPsWriterListener *l = detail::chooseWriterListener(access.rw, PRES_PS_STATUS_APPLICATION_ACKNOWLEDGMENT);
    if (l != nullptr && l->onApplicationAcknowledgement != nullptr) {
        l->onApplicationAcknowledgement(l, access.rw->entity, &ack, worker);
    }
    return 1;
}

void *PRESPsService_writerHistoryDriverListenerOnDataRequest(struct PRESWriterHistoryDriverListener *,
                                                             const struct VRAKBuffer *cookie,
                                                             struct PRESWriterHistoryDriverListenerContext *context,
                                                             const struct PRESWriterHistoryDriverReaderFilter *,
                                                             struct VRAKWorker *given) noexcept
{
    VRAKWorker *worker = whlWorker(given, WHL_DATA_REQUEST, true);
    if (worker == nullptr) return nullptr;
    // Without cookie bytes the application could not tell which sample is wanted, so the listener
    // is not asked.
    if (cookie == nullptr || cookie->length == 0) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, WHL_DATA_REQUEST, PRES_LOG_PS_SERVICE_ZERO_LENGTH_COOKIE);
        return nullptr;
    }
    /* The writer's area is held by the history's caller: its listener is
     * read as it stands now. */
    PRESPsServiceWriterRW *rw = whlRW(context);
    // Only the writer's own listener is asked; the publisher's and the service's are not consulted
    // for data requests.
    PRESPsWriterListener *l = rw->writerListener;
    const PRESPsWriterSampleCookie c = whlCookieOf(cookie);
    // Kept apart from the result so the log can tell two cases: a listener that returned null
    // gives one warning, a missing listener or slot gives two.
    const bool implemented = l != nullptr && l->onSampleRequest != nullptr;
    void *data = implemented ? l->onSampleRequest(l, rw->entity, &c, worker) : nullptr;
    if (data != nullptr) return data;
    PSW_LOG(ORX_LOG_BIT_WARNING, worker, WHL_DATA_REQUEST, PRES_LOG_PS_SERVICE_NULL_DATA_REPLIED);
    if (!implemented) {
        PSW_LOG(ORX_LOG_BIT_WARNING, worker, WHL_DATA_REQUEST, ORX_LOG_ANY_s, "on_data_request is not implemented");
    }
    return nullptr;
}

void PRESPsService_writerHistoryDriverListenerOnDataReturn(struct PRESWriterHistoryDriverListener *, void *sample,
                                                           const struct VRAKBuffer *cookie,
                                                           struct PRESWriterHistoryDriverListenerContext *context,
                                                           struct VRAKWorker *given) noexcept
{
    VRAKWorker *worker = whlWorker(given, WHL_DATA_RETURN, true);
    if (worker == nullptr) return;
    PRESPsServiceWriterRW *rw = whlRW(context);
    PRESPsWriterListener *l = rw->writerListener;
    // Unlike a data request, a return accepts a null or empty cookie; the listener then gets the
    // all-zero cookie together with the sample.
    const PRESPsWriterSampleCookie c = whlCookieOf(cookie);
    if (l != nullptr && l->onSampleReturn != nullptr) l->onSampleReturn(l, rw->entity, sample, &c, worker);
}

void PRESPsService_writerHistoryDriverListenerOnStatusNotification(
    struct PRESWriterHistoryDriverListener *, void *first, struct PRESWriterHistoryDriverListenerContext *context,
    void *second) noexcept
{
    PRESPsServiceWriterRW *rw = whlRW(context);
    // This callback gets no worker and opens no row. A notification that arrives before the writer
    // is marked enabled is dropped here.
    if (!whlEnabled(rw)) return;
    PRESPsWriterListener *l = detail::chooseWriterListener(rw, PRES_PS_STATUS_WRITER_HISTORY_NOTIFICATION);
    // The two pointers are passed through unread; their meaning is a matter between the history
    // and the listener.
    if (l != nullptr && l->onHistoryNotification != nullptr) l->onHistoryNotification(l, rw->entity, first, second);
}

/* ---- Events ------------------------------------------------------------------------------------- */

int32_t PRESPsService_postInstanceReplacedEvent(struct PRESPsService *service,
                                                const struct VRAKWeakReference *writerRef, uint32_t writerObjectId,
                                                const struct MIGRtpsKeyHash *keyHash) noexcept
{
    WhlReplacedCookie c;
    // Zeroes the padding, the unread bytes and the tail of a short key hash, so no stray stack
    // bytes enter the event.
    memset(&c, 0, sizeof(c));
    c.writerRef = *writerRef;
    // The same 16-byte limit as in whlInstanceHandle, applied here so the copy stays inside the
    // cookie's array.
    const uint32_t n = keyHash->length > sizeof(c.keyHash) ? (uint32_t)sizeof(c.keyHash) : keyHash->length;
    memcpy(c.keyHash, keyHash->value, n);
    c.keyHashLength = n;
    // A due time of zero has already passed, which makes the event due at once.
    const ORXNtpTime zero = {0, 0};
    return detail::postServiceEvent(service, PRES_PS_SERVICE_INSTANCE_REPLACED_RECORD, &zero, &c, sizeof(c),
                                    writerObjectId, "INSTANCE REPLACED")
               ? 1
               : 0;
}

int32_t PRESPsService_postWriterAutoAckDelayEvent(struct PRESPsService *service, const struct PRESPsServiceWriterRW *rw,
                                                  int32_t sessionIndex) noexcept
{
    WhlAutoAckCookie c;
    memset(&c, 0, sizeof(c));
    c.writerRef = rw->entity->writerRef;
    c.sessionIndex = sessionIndex;
    ORXNtpTime now;
    detail::serviceNow(service, &now);
    ORXNtpTime at;
    // With now at 100 s and a keep duration of 5 s the first check is due at 105 s. An infinite
    // result is caught below and answered with 1, so the caller does not take it for a failed
    // post.
    ORXNtpTime_add(&at, &now, &rw->settings.reliableProtocol.minSampleKeepDuration);
    /* No keep duration, or a service without an event thread (a test
     * rig): nothing to re-check. */
    if (ORXNtpTime_isInfinite(&at) || service->facadeEventGenerator == nullptr) return 1;
    return detail::postServiceEvent(service, PRES_PS_SERVICE_WRITER_AUTO_ACK_DELAY_RECORD, &at, &c, sizeof(c),
                                    rw->entity->guid.objectId, "AUTO ACK DELAY")
               ? 1
               : 0;
}

int32_t PRESPsService_onInstanceReplacedEvent(const struct ORXEventListener *listener, struct ORXNtpTime *,
                                              struct ORXNtpTime *, const struct ORXNtpTime *, const struct ORXNtpTime *,
                                              const struct ORXNtpTime *, const struct ORXEventCookie *cookie,
                                              struct VRAKWorker *worker) noexcept
{
    // The cast relies on the generic listener lying at the start of the service's own listener
    // record, which carries the service pointer.
    PRESPsService *service = reinterpret_cast<const PRESPsServiceEventListener *>(listener)->service;
    WhlReplacedCookie c;
    // Copied out because the cookie is a byte array; reading it through a struct pointer would
    // depend on its alignment.
    memcpy(&c, cookie->u.bytes, sizeof(c));
    WriterAccess access;
    if (!whlOpenEventWriter(service, c.writerRef, WHL_REPLACED_EVENT, &access, worker)) return 0;
    PRESInstanceHandle h;
    // Whether keys are protected is read from the writer's settings now, at delivery; the cookie
    // carries just the hash and its length.
    whlInstanceHandle(&h, c.keyHash, c.keyHashLength, access.rw);
    whlDeliverReplaced(access.rw, h, worker);
    // 0 ends the event after a delivery too; each replacement posts an event of its own.
    return 0;
}

int32_t PRESPsService_onWriterAutoAckDelayUpdateEvent(const struct ORXEventListener *listener,
                                                      struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
                                                      const struct ORXNtpTime *now, const struct ORXNtpTime *,
                                                      const struct ORXNtpTime *, const struct ORXEventCookie *cookie,
                                                      struct VRAKWorker *worker) noexcept
{
    PRESPsService *service = reinterpret_cast<const PRESPsServiceEventListener *>(listener)->service;
    WhlAutoAckCookie c;
    memcpy(&c, cookie->u.bytes, sizeof(c));
    WriterAccess access;
    if (!whlOpenEventWriter(service, c.writerRef, WHL_AUTO_ACK_EVENT, &access, worker)) return 0;
    PRESPsServiceWriterRW *rw = access.rw;
    // Ends the chain of events once the mode is off. Nothing here starts it again, so switching
    // the mode back on needs a new post.
    if (!rw->keepDurationMode) return 0;
    // A reference into the row area, valid only while access holds the row; it is used again for
    // the re-arm below.
    const ORXNtpTime &keep = rw->settings.reliableProtocol.minSampleKeepDuration;
    // Before now reaches one keep duration no sample can be that old, and now minus keep would
    // fall below zero. With a keep duration of 5 s, a run at 3 s skips the check and still re-arms
    // for 8 s.
    if (ORXNtpTime_compare(now, &keep) >= 0) {
        VRAKSequenceNumber firstNonElapsed{};
        ORXNtpTime next{};
        if (!PRESPsService_checkWriterSampleKeepDuration(service, rw, &firstNonElapsed, &next, now, c.sessionIndex,
                                                         worker)) {
            // A failed check is logged and does not end the event, so the session is looked at
            // again one keep duration later.
            PSW_LOG(ORX_LOG_BIT_ERROR, worker, WHL_AUTO_ACK_EVENT, ORX_LOG_ANY_FAILURE_s, "checkSampleKeepDuration");
        }
    }
    // Counts from the actual run time and not from the scheduled one: an event due at 105 s that
    // runs at 106 s with a keep duration of 5 s is next due at 111 s, so late runs do not pile up.
    ORXNtpTime_add(newTime, now, &keep);
    newSnooze->sec = 0;
    newSnooze->frac = 0;
    return 1;
}
