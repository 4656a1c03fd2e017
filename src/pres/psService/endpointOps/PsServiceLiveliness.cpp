/* Liveliness of local writers whose liveliness is asserted by hand
 * (PsServiceLiveliness.h). */
#include "pres/psService/endpointOps/PsServiceLiveliness.h"

#include <string.h>

#include "osapi/context/ActivityContext.h"
#include "pres/common/CommonLogTemplates.h"
#include "pres/participant/Participant.h"
#include "pres/participant/ParticipantLiveliness.h"
#include "pres/psService/records/PsReader_impl.h"
#include "pres/psService/records/PsServiceCore.h"
#include "pres/psService/localEndpoint/PsWriterLiveliness.h"
#include "pres/psService/records/PsWriter_impl.h"
#include "vrak/database/Database.h"
#include "vrak/worker/Worker.h"

using namespace zeph::pres::detail;

namespace {

constexpr const char *kLvEvent = "PRESPsService_onWriterLivelinessEvent";
constexpr const char *kLvPost = "PRESPsService_postWriterLivelinessEvent";
/* The writer liveliness event among the service's listener records. */
constexpr int32_t kLvWriterRecord = 2;
/* The participant's object id, the entity of the event's activity. */
constexpr uint32_t kLvParticipantObjectId = 0x1C1;

static_assert(sizeof(PRESPsServiceWriterLivelinessCookie) <= ORX_EVENT_COOKIE_SIZE, "one event cookie");

int32_t lvEpochIndex(int32_t kind) noexcept
{
    return kind == PRES_PS_LIVELINESS_MANUAL_BY_TOPIC ? PRES_PS_LIVELINESS_EPOCH_MANUAL_BY_TOPIC
                                                      : PRES_PS_LIVELINESS_EPOCH_MANUAL_BY_PARTICIPANT;
}

void lvReportLost(PRESPsServiceWriterRW *rw, VRAKWorker *worker) noexcept
{
    ++rw->livelinessLostStatus.total_count;
    ++rw->livelinessLostStatus.total_count_change;
    (void)deliverLivelinessLost(rw, worker);
}

void lvEarliest(ORXNtpTime *earliest, const ORXNtpTime &candidate) noexcept
{
    if (ORXNtpTime_compare(&candidate, earliest) < 0) *earliest = candidate;
}

/* One MANUAL_BY_TOPIC writer: lost when a whole lease passed since its
 * last assertion; the candidate is its next check. */
ORXNtpTime lvCheckByTopic(PRESPsServiceWriterRW *rw, const ORXNtpTime *now, VRAKWorker *worker) noexcept
{
    const ORXNtpTime &lease = rw->settings.livelinessQosPolicy.leaseDuration;
    ORXNtpTime candidate;
    if (ORXNtpTime_compare(&rw->lastWriteTime, &rw->livelinessReferenceTime) < 0) {
        /* Nothing asserted since the last loss: wait one lease from now. */
        rw->livelinessReferenceTime = *now;
        ORXNtpTime_add(&candidate, now, &lease);
        return candidate;
    }
    ORXNtpTime end;
    ORXNtpTime_add(&end, &rw->lastWriteTime, &lease);
    if (ORXNtpTime_compare(now, &end) < 0) return end;
    rw->livelinessReferenceTime = *now;
    lvReportLost(rw, worker);
    ORXNtpTime_add(&candidate, now, &lease);
    return candidate;
}

/* One MANUAL_BY_PARTICIPANT writer against the participant's last update
 * (checked at half and at the whole lease). */
ORXNtpTime lvCheckByParticipant(PRESPsServiceWriterRW *rw, const ORXNtpTime *lastUpdate, const ORXNtpTime *now,
                                VRAKWorker *worker) noexcept
{
    const ORXNtpTime &lease = rw->settings.livelinessQosPolicy.leaseDuration;
    ORXNtpTime half;
    ORXNtpTime_half(&half, &lease);
    ORXNtpTime candidate;
    if (ORXNtpTime_compare(lastUpdate, &rw->livelinessReferenceTime) < 0) {
        rw->livelinessReferenceTime = *now;
        ORXNtpTime_add(&candidate, now, &half);
        return candidate;
    }
    ORXNtpTime t1;
    ORXNtpTime t2;
    ORXNtpTime_add(&t1, lastUpdate, &half);
    ORXNtpTime_add(&t2, lastUpdate, &lease);
    if (ORXNtpTime_compare(now, &t2) >= 0) {
        rw->livelinessReferenceTime = *now;
        lvReportLost(rw, worker);
        ORXNtpTime_add(&candidate, now, &half);
        return candidate;
    }
    return ORXNtpTime_compare(now, &t1) < 0 ? t1 : t2;
}

/* Runs f on the read-write area of every enabled writer of kind with a
 * finite lease, one writer's area at a time. false (logged) when the walk
 * cannot be made. */
template <typename F>
bool lvForEachWriter(PRESPsService *service, int32_t kind, const char *method, VRAKWorker *worker, F f) noexcept
{
    VRAKCursor *cursor = nullptr;
    if (!startCursor(service->writerCursor, &cursor, PRES_PS_SERVICE_WRITER_TABLE, method, worker)) return false;
    (void)VRAKCursor_gotoTopFnc(cursor);
    while (VRAKCursor_gotoNextFnc(cursor)) {
        auto *rw = static_cast<PRESPsServiceWriterRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
        if (rw == nullptr) {
            PSW_LOG(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, PRES_PS_SERVICE_WRITER_TABLE);
            VRAKCursor_finish(cursor);
            return false;
        }
        const PRESLivelinessQosPolicy &qos = rw->settings.livelinessQosPolicy;
        if (qos.kind == kind && !ORXNtpTime_isInfinite(&qos.leaseDuration) && rw->entity != nullptr &&
            rw->entity->state == PRES_PS_ENTITY_STATE_ENABLED) {
            f(rw);
        }
        VRAKCursor_finishReadWriteArea(cursor);
    }
    VRAKCursor_finish(cursor);
    return true;
}

/* Walks the writers of kind; *next the earliest check (infinite: none). */
bool lvWalkWriters(PRESPsService *service, int32_t kind, const ORXNtpTime *lastUpdate, const ORXNtpTime *now,
                   ORXNtpTime *next, VRAKWorker *worker) noexcept
{
    ORXNtpTime_setInfinite(next);
    return lvForEachWriter(service, kind, kLvEvent, worker, [&](PRESPsServiceWriterRW *rw) {
        lvEarliest(next, kind == PRES_PS_LIVELINESS_MANUAL_BY_TOPIC
                             ? lvCheckByTopic(rw, now, worker)
                             : lvCheckByParticipant(rw, lastUpdate, now, worker));
    });
}

/* The participant's part of a MANUAL_BY_PARTICIPANT event: a pending
 * refresh is sent, and the walk is needed only once a whole shortest lease
 * passed since the last update (else *next is the next check). 0: failed;
 * 1: walk; 2: no walk. */
int32_t lvParticipantStep(PRESPsService *service, ORXNtpTime *lastUpdate, const ORXNtpTime *now, ORXNtpTime *next,
                          VRAKWorker *worker) noexcept
{
    PRESParticipant *participant = service->core.participant;
    if (participant == nullptr) return 0;
    if (PRESParticipant_isLivelinessAsserted(participant) &&
        !PRESParticipant_refreshInternal(participant, nullptr, worker)) {
        return 0;
    }
    ORXNtpTime minLease;
    ORXNtpTime_setInfinite(&minLease);
    if (!runUnderServiceArea(service, kLvEvent, worker, [&] {
            minLease = service->core.livelinessDurations[PRES_PS_LIVELINESS_MIN_MANUAL_BY_PARTICIPANT];
        })) {
        return 0;
    }
    if (!PRESParticipant_getLastLivelinessUpdate(participant, lastUpdate)) return 0;
    if (ORXNtpTime_isInfinite(&minLease)) return 0;
    ORXNtpTime half;
    ORXNtpTime_half(&half, &minLease);
    ORXNtpTime t1;
    ORXNtpTime t2;
    ORXNtpTime_add(&t1, lastUpdate, &half);
    ORXNtpTime_add(&t2, lastUpdate, &minLease);
    if (ORXNtpTime_compare(now, &t2) < 0) {
        *next = ORXNtpTime_compare(now, &t1) < 0 ? t1 : t2;
        return 2;
    }
    return 1;
}

} // namespace

int32_t PRESPsService_postWriterLivelinessEvent(struct PRESPsService *service, int32_t kind,
                                                const struct ORXNtpTime *time, struct VRAKWorker *worker) noexcept
{
    PRESPsServiceWriterLivelinessCookie stored = {0, kind};
    if (!runUnderServiceArea(service, kLvPost, worker,
                             [&] { stored.epoch = ++service->core.livelinessChangeCounters[lvEpochIndex(kind)]; })) {
        return 0;
    }
    if (!postServiceEvent(service, kLvWriterRecord, time, &stored, sizeof(stored), kLvParticipantObjectId,
                          "FIND MIN DW LEASE DURATION")) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, kLvPost, ORX_LOG_ADD_FAILURE_s, "event");
        return 0;
    }
    return 1;
}

int32_t PRESPsService_onWriterLivelinessEvent(const struct ORXEventListener *listener, struct ORXNtpTime *newTime,
                                              struct ORXNtpTime *, const struct ORXNtpTime *now,
                                              const struct ORXNtpTime *, const struct ORXNtpTime *,
                                              const struct ORXEventCookie *cookie, struct VRAKWorker *worker) noexcept
{
    PRESPsService *service = reinterpret_cast<const PRESPsServiceEventListener *>(listener)->service;
    if (!service->core.enabled) return 0;
    PRESPsServiceWriterLivelinessCookie stored;
    memcpy(&stored, cookie->u.bytes, sizeof(stored));
    ORXNtpTime next;
    ORXNtpTime_setInfinite(&next);
    ORXNtpTime lastUpdate = {0, 0};
    bool walk = true;
    if (stored.kind == PRES_PS_LIVELINESS_MANUAL_BY_PARTICIPANT) {
        PSW_LOG(ORX_LOG_BIT_DEBUG, worker, kLvEvent, PRES_LOG_PS_SERVICE_LIVELINESS_EVENT_s,
                "MANUAL_BY_PARTICIPANT writers");
        const int32_t step = lvParticipantStep(service, &lastUpdate, now, &next, worker);
        if (step == 0) return 0;
        walk = step == 1;
    } else if (stored.kind == PRES_PS_LIVELINESS_MANUAL_BY_TOPIC) {
        PSW_LOG(ORX_LOG_BIT_DEBUG, worker, kLvEvent, PRES_LOG_PS_SERVICE_LIVELINESS_EVENT_s, "MANUAL_BY_TOPIC writers");
    } else {
        PSW_LOG(ORX_LOG_BIT_FATAL, worker, kLvEvent, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    if (walk && !lvWalkWriters(service, stored.kind, &lastUpdate, now, &next, worker)) return 0;
    int32_t epoch = 0;
    if (!runUnderServiceArea(service, kLvEvent, worker,
                             [&] { epoch = service->core.livelinessChangeCounters[lvEpochIndex(stored.kind)]; })) {
        return 0;
    }
    if (epoch != stored.epoch || ORXNtpTime_isInfinite(&next)) return 0;
    *newTime = next;
    return 1;
}
