/* The reliable-queue status of a local writer (PsWriterReliableQueue.h).
 *
 * Records: the writer row's PRESPsServiceWriterRW holds the status
 * (reliableQueueStatus), the count the write path reads
 * (unackedSampleCount) and the watermark state with the fast-heartbeat
 * flag. All of them change inside the writer row's exclusive area only:
 * the check runs inside it on the caller's thread (a write, an
 * acknowledgement, a keep-duration check), the status event enters it on
 * the service's event thread.
 *
 * Lifecycle: check (counts, kind) -> post (keyed on the writer row's weak
 * reference: a pending event of the writer is updated, never doubled) ->
 * event (heartbeat switch, then the status to the listener chain). Two
 * crossings before the event fires reach the listener as one status with
 * both counter changes; the heartbeat switch follows the watermark state
 * of the last post. A crossing with no listener to take the status and no
 * heartbeat period to change is settled in the check instead (counts in
 * place, condition triggered): the write and acknowledgement paths then
 * never wake the event thread to contend for the writer row's area. */
#include "pres/psService/protocol/PsWriterReliableQueue.h"

#include <string.h>

#include "commend/facade/ProtocolService.h"
#include "commend/facade/WriterServiceProperty.h"
#include "event/generator/Generator.h"
#include "pres/psService/records/PsReader_impl.h"
#include "pres/psService/records/PsServiceCore.h"
#include "pres/psService/protocol/PsWriterEnable.h"
#include "pres/psService/records/PsWriter_impl.h"

namespace {

namespace detail = zeph::pres::detail;

constexpr const char *RQS_CHECK = "PRESPsService_checkReliableQueueStatus";
constexpr const char *RQS_EVENT = "PRESPsService_onWriterCallReliableQueueStatusEvent";

/* The event's cookie: the writer row (the posting key), then the watermark
 * state at post time. */
struct RqsCookie {
    VRAKWeakReference writerRef;
    uint8_t reserved[8];
    int32_t watermarkState;
};
static_assert(sizeof(VRAKWeakReference) == 16, "the posting key is the 16-byte weak reference");
static_assert(sizeof(RqsCookie) <= ORX_EVENT_COOKIE_SIZE, "cookie fits");

void rqsCount(PRESReliableQueueEventCount *c) noexcept
{
    ++c->total_count;
    ++c->total_count_change;
}

/* Whether the queue filled or emptied: the event kind, -1 for neither. */
int32_t rqsFullOrEmpty(PRESReliableQueueStatus *s, const PRESPsServiceWriterRW *rw, int32_t before,
                       int32_t after) noexcept
{
    const bool becameFull = rw->batchEnabled ? rw->batchFlushFull != 0 && rw->previousBatchFlushFull == 0
                                             : after > before && rw->sendWindowSize > 0 && after == rw->sendWindowSize;
    if (becameFull) {
        rqsCount(&s->full_reliable_writer_cache_count);
        return PRES_RELIABLE_QUEUE_EVENT_KIND_FULL;
    }
    if (after < before && after == 0) {
        rqsCount(&s->empty_reliable_writer_cache_count);
        return PRES_RELIABLE_QUEUE_EVENT_KIND_EMPTY;
    }
    return -1;
}

/* Whether the largest session count crossed a watermark: the event kind,
 * -1 for no crossing. */
int32_t rqsWatermark(PRESReliableQueueStatus *s, PRESPsServiceWriterRW *rw, int32_t before, int32_t after) noexcept
{
    const int32_t high = rw->settings.reliableProtocol.highWatermark;
    const int32_t low = rw->settings.reliableProtocol.lowWatermark;
    if (after > before && before < high && high <= after) {
        rw->watermarkState = PRES_PS_WRITER_WATERMARK_HIGH;
        rqsCount(&s->high_watermark_reliable_writer_cache_count);
        return PRES_RELIABLE_QUEUE_EVENT_KIND_HIGH_WATERMARK;
    }
    if (after < before && after <= low && low < before) {
        rw->watermarkState = PRES_PS_WRITER_WATERMARK_LOW;
        rqsCount(&s->low_watermark_reliable_writer_cache_count);
        return PRES_RELIABLE_QUEUE_EVENT_KIND_LOW_WATERMARK;
    }
    return -1;
}

bool rqsPost(PRESPsService *service, const PRESPsServiceWriterRW *rw, const char *activity, const char *method,
             VRAKWorker *worker) noexcept
{
    ORXEventCookie cookie;
    memset(&cookie, 0, sizeof(cookie));
    RqsCookie c{};
    c.writerRef = rw->entity->writerRef;
    c.watermarkState = rw->watermarkState;
    memcpy(cookie.u.bytes, &c, sizeof(c));
    ORXEventActivityInfo info;
    memset(&info, 0, sizeof(info));
    info.entityWord = rw->entity->guid.objectId;
    info.activityResource.resource.kind = ORX_OSAPI_ACTIVITY_KIND_FIXED_TEXT;
    info.activityResource.resource.format = activity;
    const ORXNtpTime zero = {0, 0};
    if (ORXEventGenerator_postEvent(service->eventGenerator, &zero, &zero,
                                    &service->core.eventListeners[PRES_PS_SERVICE_WRITER_RELIABLE_QUEUE_RECORD].parent,
                                    &cookie, (int32_t)sizeof(VRAKWeakReference), &info) == 0) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ADD_FAILURE_s, "event");
        return false;
    }
    return true;
}

/* Which heartbeat period the posted watermark state asks for: the reliable
 * protocol writer of session 0 runs at its fast period while the largest
 * session stands at or above the high watermark, at its normal one from the
 * low watermark down; the protocol writer is left alone when the two periods
 * are alike. */
int32_t rqsHeartbeatTarget(const PRESPsServiceWriterRW *rw, int32_t state) noexcept
{
    if (state == PRES_PS_WRITER_WATERMARK_LOW && rw->fastHeartbeat) return 0;
    if (state == PRES_PS_WRITER_WATERMARK_HIGH && !rw->fastHeartbeat) return 1;
    return -1;
}

void rqsSwitchHeartbeat(PRESPsService *service, PRESPsServiceWriterRW *rw, int32_t postedState,
                        VRAKWorker *worker) noexcept
{
    const int32_t fast = rqsHeartbeatTarget(rw, postedState);
    if (fast < 0) return;
    COMMENDWriterService *sr = service->reliableWriterService;
    COMMENDSrWriterServiceWriterProperty p;
    COMMENDSrWriterServiceWriterProperty_setDefault(&p);
    PRESPsService_fillReliableWriterProperty(&p, rw);
    p.writerDuration = rw->settings.livelinessQosPolicy.leaseDuration;
    p.entryPortLocatorCount = COMMEND_WRITER_PROPERTY_ENTRY_PORTS_UNCHANGED;
    p.useFastHeartbeat = fast;
    /* Periods alike (the default): the protocol writer's rate would not
     * change, and the switch would only cost it a property change on
     * every crossing (twice a sample when the queue goes from empty to
     * one sample and back). */
    const bool alike =
        p.fastHeartbeatPeriod.sec == p.heartbeatPeriod.sec && p.fastHeartbeatPeriod.frac == p.heartbeatPeriod.frac;
    if (alike) {
        rw->fastHeartbeat = fast;
        rw->watermarkState = postedState;
        return;
    }
    if (sr == nullptr || sr->setWriterProperty == nullptr || rw->commendWriterRefCount <= 0 ||
        rw->commendWriterRefs == nullptr ||
        !sr->setWriterProperty(sr, &rw->commendWriterRefs[0].reliable, &p, worker)) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, RQS_EVENT, ORX_LOG_ANY_FAILURE_s, "srw->setWriterProperty");
    }
    /* The state follows the watermark even when the protocol writer
     * refused: the next crossing tries again. */
    rw->fastHeartbeat = fast;
    rw->watermarkState = postedState;
}

/* Whether a crossing needs the status event: a listener of the chain
 * takes the status, or the protocol writer's heartbeat period is to
 * change. Reads the listener masks and pointers the setters keep on the
 * writer row and the service (no allocation, no lock); false leaves the
 * crossing to rqsSettleInPlace. */
bool rqsNeedsEvent(const PRESPsServiceWriterRW *rw) noexcept
{
    const PRESPsWriterListener *l = detail::chooseWriterListener(rw, PRES_PS_STATUS_RELIABLE_QUEUE);
    if (l != nullptr && l->onPublicationReliableQueue != nullptr) return true;
    return rqsHeartbeatTarget(rw, rw->watermarkState) >= 0 && !PRESPsService_reliableWriterHeartbeatPeriodsAlike(rw);
}

/* A crossing nothing listens for, settled on the caller's thread as the
 * event would settle it: the counts stay in the status (the getter reads
 * and clears them), the heartbeat flag follows the watermark (the periods
 * are alike, so the protocol writer is left alone) and the writer's
 * status condition is triggered unless the status is active and the
 * condition triggered already, so a wait set or a later read of the
 * trigger value sees it. */
void rqsSettleInPlace(PRESPsServiceWriterRW *rw, VRAKWorker *worker) noexcept
{
    const int32_t fast = rqsHeartbeatTarget(rw, rw->watermarkState);
    if (fast >= 0) rw->fastHeartbeat = fast;
    PRESStatusCondition *condition = &rw->entity->statusCondition;
    const bool active =
        (__atomic_load_n(&condition->activeStatuses, __ATOMIC_ACQUIRE) & PRES_PS_STATUS_RELIABLE_QUEUE) != 0 &&
        __atomic_load_n(&condition->parent.triggerValue, __ATOMIC_ACQUIRE) != 0;
    if (!active) PRESStatusCondition_trigger(condition, PRES_PS_STATUS_RELIABLE_QUEUE, 0, worker);
}

bool rqsHasChanges(const PRESReliableQueueStatus &s) noexcept
{
    return s.empty_reliable_writer_cache_count.total_count_change != 0 ||
           s.full_reliable_writer_cache_count.total_count_change != 0 ||
           s.low_watermark_reliable_writer_cache_count.total_count_change != 0 ||
           s.high_watermark_reliable_writer_cache_count.total_count_change != 0;
}

} // namespace

void PRESPsService_checkReliableQueueStatus(struct PRESPsService *service, struct PRESPsServiceWriterRW *writerRW,
                                            int32_t totalBefore, int32_t totalAfter, int32_t largestBefore,
                                            int32_t largestAfter, struct VRAKWorker *worker) noexcept
{
    PRESPsServiceWriterRW *rw = writerRW;
    PRESReliableQueueStatus *s = &rw->reliableQueueStatus;
    rw->unackedSampleCount = totalAfter;
    int32_t kind = rqsFullOrEmpty(s, rw, totalBefore, totalAfter);
    const int32_t watermark = rqsWatermark(s, rw, largestBefore, largestAfter);
    if (kind < 0) kind = watermark;
    s->unacknowledged_sample_count = totalAfter;
    if (totalAfter > s->unacknowledged_sample_count_peak) s->unacknowledged_sample_count_peak = totalAfter;
    if (kind < 0) return;
    s->last_event_kind = kind;
    if (!rqsNeedsEvent(rw)) {
        rqsSettleInPlace(rw, worker);
        return;
    }
    (void)rqsPost(service, rw, "CHECK WRITER QUEUE", RQS_CHECK, worker);
}

int32_t PRESPsService_postWatermarkChange(struct PRESPsService *service, struct PRESPsServiceWriterRW *writerRW,
                                          int32_t kind, const char *activity, const char *method,
                                          struct VRAKWorker *worker) noexcept
{
    PRESPsServiceWriterRW *rw = writerRW;
    PRESReliableQueueStatus *s = &rw->reliableQueueStatus;
    if (kind == PRES_RELIABLE_QUEUE_EVENT_KIND_HIGH_WATERMARK) {
        rw->watermarkState = PRES_PS_WRITER_WATERMARK_HIGH;
        rqsCount(&s->high_watermark_reliable_writer_cache_count);
    } else if (kind == PRES_RELIABLE_QUEUE_EVENT_KIND_LOW_WATERMARK) {
        rw->watermarkState = PRES_PS_WRITER_WATERMARK_LOW;
        rqsCount(&s->low_watermark_reliable_writer_cache_count);
    } else {
        return 1;
    }
    s->last_event_kind = kind;
    return rqsPost(service, rw, activity, method, worker) ? 1 : 0;
}

int32_t PRESPsService_onWriterCallReliableQueueStatusEvent(const struct ORXEventListener *listener, struct ORXNtpTime *,
                                                           struct ORXNtpTime *, const struct ORXNtpTime *,
                                                           const struct ORXNtpTime *, const struct ORXNtpTime *,
                                                           const struct ORXEventCookie *cookie,
                                                           struct VRAKWorker *worker) noexcept
{
    PRESPsService *service = reinterpret_cast<const PRESPsServiceEventListener *>(listener)->service;
    if (!service->core.enabled) return 0;
    RqsCookie c;
    memcpy(&c, cookie->u.bytes, sizeof(c));
    detail::WriterAccess access;
    if (!access.position(service->writerCursor, c.writerRef, RQS_EVENT, worker)) return 0;
    if (!access.modify(RQS_EVENT, worker)) return 0;
    PRESPsServiceWriterRW *rw = access.rw;
    if (rw->entity == nullptr || rw->entity->state != PRES_PS_ENTITY_STATE_ENABLED) return 0;
    rqsSwitchHeartbeat(service, rw, c.watermarkState, worker);
    if (!rqsHasChanges(rw->reliableQueueStatus)) return 0;
    (void)detail::deliverReliableQueueStatus(rw, worker);
    return 0;
}
