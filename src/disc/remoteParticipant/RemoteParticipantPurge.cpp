/* The purge of remote participants whose lease ran out; see
 * RemoteParticipantPurge.h. */
#include "disc/remoteParticipant/RemoteParticipantPurge.h"

#include <stddef.h>
#include <string.h>

#include <atomic>

#include "clock/Clock.h"
#include "commend/facade/ProtocolService.h"
#include "disc/remoteParticipant/RemoteParticipantRemovalStep.h"
#include "log/common/LogTemplates.h"
#include "osapi/memory/Heap.h"
#include "pres/PresLog.h"
#include "pres/participant/ParticipantLogTemplates.h"
#include "pres/participant/Participant.h"
#include "pres/participant/RemoteParticipantLease.h"
#include "pres/participant/RemoteParticipantRecord.h"
#include "vrak/database/Database.h"
#include "vrak/table/Cursor.h"
#include "vrak/worker/Worker.h"

// Runs a self-repeating event that walks the remote participant records, hands those with a
// run-out lease to removal or unregistration, and takes its next due time from the leases that
// remain. The start function makes the listener once and posts the event; after that onEvent
// re-arms itself through newTime. The event hands back a pointer to the listener member, which is
// cast to the whole record, so that member must stay first. The detection period is one atomic
// word, converted by rppPack and rppUnpack, because the walk and callers that shorten it may write
// it concurrently.
struct PRESRemoteParticipantPurgeListener {
    struct ORXEventListener listener; /* first: the record is the event's listener */
    struct PRESParticipant *participant;
    std::atomic<uint64_t> detectionPeriod; /* seconds << 32 | fraction */
    std::atomic<int32_t> started;
};

namespace {

const char *const RPP_EVENT = "PRESRemoteParticipantPurgeListener_onEvent";

/* A period as one ordered word: negative seconds count as zero, seconds at
 * or above 0xFFFFFFFF as infinite. */
uint64_t rppPack(const ORXNtpTime &t) noexcept
{
    // Seconds fill the high half and the fraction the low half, so comparing two words as integers
    // compares the times: five and a half seconds, {5, 0x80000000}, becomes 0x0000000580000000 and
    // sorts below {6, 0}. updateDetectionPeriod relies on this order.
    if (t.sec < 0) return 0;
    // Exactly 0xFFFFFFFF seconds still fits the high half and keeps its fraction. A larger value
    // such as 0x100000000 would lose its top bit in the shift and come out as zero seconds, so it
    // saturates to all ones instead.
    if (t.sec >= 0xFFFFFFFFLL) return t.sec == 0xFFFFFFFFLL ? (0xFFFFFFFFull << 32) | t.frac : ~0ull;
    return ((uint64_t)t.sec << 32) | t.frac;
}

// The inverse of rppPack for seconds from 0 to 0xFFFFFFFF. A negative time comes back as {0, 0}
// and a saturated one as {0xFFFFFFFF, 0xFFFFFFFF}.
ORXNtpTime rppUnpack(uint64_t word) noexcept
{
    ORXNtpTime t = {(int64_t)(word >> 32), (uint32_t)word};
    return t;
}

// Serves twice: as the period a new listener starts with and as the upper bound that onEvent
// applies after a walk.
ORXNtpTime rppParticipantPeriod(const PRESParticipant *participant) noexcept
{
    return participant->property.remoteParticipantLivelinessCheckPeriod;
}

// The facade's clock goes before the participant's own, since the due time computed from it is
// handed to the event generator of the same facade. The result can be null; rppPost checks for it.
ORXClock *rppClock(const PRESParticipant *participant) noexcept
{
    if (participant->facade != nullptr && participant->facade->participantClock != nullptr) {
        return participant->facade->participantClock;
    }
    return participant->clock;
}

/* What the walk needs of one record. */
struct RppLease {
    ORXNtpTime autoLivelinessTs;
    int32_t unregistered;
    ORXNtpTime leaseDuration;
};

/* The stamp and the unregistered flag in one consistent copy (lock-free
 * unless the record is being changed); the lease is part of the announced
 * group, written once when the record is inserted. */
bool rppRead(VRAKCursor *cursor, RppLease *out) noexcept
{
    // Stamp and flag are copied as one span, from the first byte of autoLivelinessTs to the last
    // byte of unregistered, so that both belong to the same state of the record. This needs
    // unregistered to lie behind autoLivelinessTs in PRESRemoteParticipantRW; whatever lies
    // between them is copied along and ignored.
    const int32_t first = (int32_t)offsetof(PRESRemoteParticipantRW, autoLivelinessTs);
    const int32_t last = (int32_t)(offsetof(PRESRemoteParticipantRW, unregistered) + sizeof(int32_t));
    unsigned char span[offsetof(PRESRemoteParticipantRW, unregistered) + sizeof(int32_t) -
                       offsetof(PRESRemoteParticipantRW, autoLivelinessTs)];
    const int32_t leaseOffset = (int32_t)(offsetof(PRESRemoteParticipantRW, announced) +
                                          offsetof(PRESRemoteParticipantAnnounced, leaseDuration));
    if (!VRAKCursor_copyReadWriteArea(cursor, nullptr, span, last - first, first, 0) ||
        !VRAKCursor_copyReadWriteArea(cursor, nullptr, &out->leaseDuration, (int32_t)sizeof(ORXNtpTime), leaseOffset,
                                      0)) {
        return false;
    }
    // The span is a plain byte array with no alignment for the types in it, so the values are
    // taken out with memcpy and not through a cast pointer.
    memcpy(&out->autoLivelinessTs, span, sizeof(ORXNtpTime));
    memcpy(&out->unregistered, span + (offsetof(PRESRemoteParticipantRW, unregistered) - first), sizeof(int32_t));
    return true;
}

/* Removes (already unregistered) or unregisters the record's participant
 * under the participant's exclusive area. */
void rppAct(PRESParticipant *participant, const MIGRtpsGuidPrefix &prefix, bool unregistered,
            VRAKWorker *worker) noexcept
{
    // With the purge of unregistered participants switched off such a record stays. The test comes
    // before the area is entered, so these records cost no lock on each walk.
    if (unregistered && participant->property.remoteParticipantLivelinessCheck == 0) return;
    if (!VRAKWorker_enterExclusiveArea(worker, nullptr, participant->exclusiveArea)) {
        PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, worker, RPP_EVENT,
                          ORX_LOG_SEMAPHORE_TAKE_FAILURE);
        return;
    }
    if (unregistered) {
        const PRESReturnCode_t code = zeph::disc::detail::removeRemoteParticipant(participant, &prefix, worker);
        if (code == PRES_RETURN_OK) {
            PRESLog_workerParamMsg(ORX_LOG_BIT_REMOTE, PRES_SUBMODULE_MASK_PARTICIPANT, worker, RPP_EVENT,
                                   ORX_LOG_DELETE_TEMPLATE,
                                   "Remote participant 0x%08X,0x%08X,0x%08X due to lost liveliness.\n", prefix.hostId,
                                   prefix.appId, prefix.instanceId);
        } else if (code != PRES_RETURN_NOT_FOUND) {
            // A record that is gone already is no error: the walk read it before entering the
            // area, and another thread may have removed it in between.
            PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, worker, RPP_EVENT,
                              PRES_LOG_PARTICIPANT_REMOVE_REMOTE_PARTICIPANT_ERROR_xxx, prefix.hostId, prefix.appId,
                              prefix.instanceId);
        }
    } else {
        const PRESReturnCode_t code = zeph::disc::detail::unregisterRemoteParticipant(participant, &prefix, worker);
        if (code != PRES_RETURN_OK && code != PRES_RETURN_NOT_FOUND) {
            PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, worker, RPP_EVENT,
                              PRES_LOG_PARTICIPANT_UNREGISTER_REMOTE_PARTICIPANT_ERROR_xxx, prefix.hostId, prefix.appId,
                              prefix.instanceId);
        }
    }
    if (!VRAKWorker_leaveExclusiveArea(worker, nullptr, participant->exclusiveArea)) {
        PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, worker, RPP_EVENT,
                          ORX_LOG_SEMAPHORE_TAKE_FAILURE);
    }
}

/* One record of the walk: acted on when its lease ran out, else its lease
 * counts for the shortest. */
void rppVisit(PRESParticipant *participant, VRAKCursor *cursor, ORXNtpTime *shortest, VRAKWorker *worker) noexcept
{
    RppLease lease;
    if (!rppRead(cursor, &lease)) {
        PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, worker, RPP_EVENT,
                          VRAK_LOG_CURSOR_MODIFY_FAILURE_s, "remoteParticipant");
        return;
    }
    // A registered participant is tested for expiry just when the stateless discovery reader runs.
    // Otherwise expired stays false without a look at the stamp, and the lease still counts for
    // the period.
    const bool tested = lease.unregistered != 0 || participant->statelessDiscoveryReader != 0;
    const bool expired = tested && PRESParticipant_isRemoteParticipantLeaseExpired(participant, &lease.autoLivelinessTs,
                                                                                   &lease.leaseDuration) != 0;
    if (!expired) {
        // An expired record never gets here, even when rppAct then leaves it in place. Otherwise a
        // dead participant with a short lease would keep the walk running at that short period.
        if (ORXNtpTime_compare(&lease.leaseDuration, shortest) < 0) *shortest = lease.leaseDuration;
        return;
    }
    const auto *key = static_cast<const MIGRtpsGuidPrefix *>(VRAKCursor_getKeyFnc(cursor));
    if (key == nullptr) {
        PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, worker, RPP_EVENT, ORX_LOG_GET_FAILURE_s,
                          "remote participant key");
        return;
    }
    // Copied by value because the action below can remove the record that the key pointer belongs
    // to.
    const MIGRtpsGuidPrefix prefix = *key;
    rppAct(participant, prefix, lease.unregistered != 0, worker);
}

bool rppPost(PRESRemoteParticipantPurgeListener *listener) noexcept
{
    PRESParticipant *participant = listener->participant;
    ORXEventGenerator *generator = participant->facade != nullptr ? participant->facade->eventGenerator : nullptr;
    ORXClock *clock = rppClock(participant);
    ORXNtpTime now = {0, 0};
    // Without a generator, a clock or a readable time nothing is posted. The callers log the
    // failure, each with its own severity: an error at the start, a warning when a running event
    // cannot be re-timed.
    if (generator == nullptr || clock == nullptr || !ORXClock_getTime(clock, &now)) return false;
    const ORXNtpTime period = rppUnpack(listener->detectionPeriod.load(std::memory_order_relaxed));
    ORXNtpTime due;
    ORXNtpTime_add(&due, &now, &period);
    ORXEventCookie cookie;
    memset(&cookie, 0, sizeof(cookie));
    cookie.u.pointers[0] = listener;
    ORXEventActivityInfo activity;
    memset(&activity, 0, sizeof(activity));
    activity.entityWord = 0x000001C1u;
    activity.activityResource.resource.kind = ORX_OSAPI_ACTIVITY_KIND_FIXED_TEXT;
    activity.activityResource.resource.format = "DP PURGE";
    const ORXNtpTime zero = {0, 0};
    return ORXEventGenerator_postEvent(generator, &due, &zero, &listener->listener, &cookie, 8, &activity) == 1;
}

} // namespace

struct PRESRemoteParticipantPurgeListener *
PRESRemoteParticipantPurgeListener_new(struct PRESParticipant *participant) noexcept
{
    PRESRemoteParticipantPurgeListener *listener = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&listener, struct PRESRemoteParticipantPurgeListener)) {
        PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, nullptr,
                          "PRESRemoteParticipantPurgeListener_new", ORX_LOG_CREATION_FAILURE_s,
                          "participant liveliness check listener");
        return nullptr;
    }
    /* The block is zero-filled storage: the atomics are constructed in it. */
    new (listener) PRESRemoteParticipantPurgeListener{
        {PRESRemoteParticipantPurgeListener_onEvent}, participant, {rppPack(rppParticipantPeriod(participant))}, {0}};
    return listener;
}

void PRESRemoteParticipantPurgeListener_delete(struct PRESRemoteParticipantPurgeListener *listener) noexcept
{
    if (listener == nullptr) return;
    // The counterpart of the placement new: the destructor is run by hand, because the heap
    // function is given back plain storage.
    listener->~PRESRemoteParticipantPurgeListener();
    ORXOsapiHeap_freeStructure(listener);
}

int32_t PRESRemoteParticipantPurgeListener_start(struct PRESRemoteParticipantPurgeListener *listener) noexcept
{
    if (!rppPost(listener)) {
        PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, nullptr,
                          "PRESRemoteParticipantPurgeListener_start", ORX_LOG_ADD_FAILURE_s,
                          "remote participant liveliness check event");
        return 0;
    }
    // Raised after the post has succeeded, so a listener whose start failed is not re-timed by
    // updateDetectionPeriod. Nothing lowers the flag again.
    listener->started.store(1, std::memory_order_release);
    return 1;
}

void PRESRemoteParticipantPurgeListener_updateDetectionPeriod(struct PRESRemoteParticipantPurgeListener *listener,
                                                              const struct ORXNtpTime *period) noexcept
{
    const uint64_t wanted = rppPack(*period);
    uint64_t current = listener->detectionPeriod.load(std::memory_order_relaxed);
    // A failed exchange reloads current, and the comparison is made again with the value the other
    // thread wrote. With 30 s stored, a request for 10 s is written; if another thread gets 5 s in
    // first, the second pass sees 10 >= 5 and returns without a post.
    do {
        if (wanted >= current) return;
    } while (!listener->detectionPeriod.compare_exchange_weak(current, wanted, std::memory_order_relaxed));
    if (listener->started.load(std::memory_order_acquire) == 1 && !rppPost(listener)) {
        PRESLog_workerMsg(ORX_LOG_BIT_WARNING, PRES_SUBMODULE_MASK_PARTICIPANT, nullptr,
                          "PRESRemoteParticipantPurgeListener_updateDetectionPeriod", ORX_LOG_ANY_s,
                          "participant loss detection period update will be delayed");
    }
}

int32_t PRESRemoteParticipantPurgeListener_onEvent(const struct ORXEventListener *eventListener,
                                                   struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
                                                   const struct ORXNtpTime *now, const struct ORXNtpTime *,
                                                   const struct ORXNtpTime *snooze, const struct ORXEventCookie *,
                                                   struct VRAKWorker *worker) noexcept
{
    auto *listener =
        reinterpret_cast<PRESRemoteParticipantPurgeListener *>(const_cast<ORXEventListener *>(eventListener));
    PRESParticipant *participant = listener->participant;
    VRAKCursor *cursor = nullptr;
    // When the walk cannot start, the stored period stays as it was and the event is still
    // re-armed below, so the next firing tries again.
    if (participant->remoteParticipantSecondCursor == nullptr ||
        !VRAKCursorPerWorker_assertAndStartCursorFnc(participant->remoteParticipantSecondCursor, &cursor, nullptr,
                                                     worker)) {
        PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, worker, RPP_EVENT,
                          VRAK_LOG_CURSOR_START_FAILURE_s, "remoteParticipant");
    } else {
        ORXNtpTime shortest;
        // Infinite is the neutral start for a minimum: with no record counted, the participant's
        // bound decides the period.
        ORXNtpTime_setInfinite(&shortest);
        (void)VRAKCursor_gotoTopFnc(cursor);
        while (VRAKCursor_gotoNextFnc(cursor)) rppVisit(participant, cursor, &shortest, worker);
        const ORXNtpTime bound = rppParticipantPeriod(participant);
        // A plain store, so unlike updateDetectionPeriod the walk can also lengthen the period
        // once a short lease is gone. Leases of 100 s and 20 s under a bound of 60 s give 20 s;
        // after the second participant has left, the next walk gives 60 s.
        listener->detectionPeriod.store(rppPack(ORXNtpTime_compare(&shortest, &bound) < 0 ? shortest : bound),
                                        std::memory_order_relaxed);
        VRAKCursor_finish(cursor);
    }
    if (newTime != nullptr && now != nullptr) {
        const ORXNtpTime period = rppUnpack(listener->detectionPeriod.load(std::memory_order_relaxed));
        ORXNtpTime_add(newTime, now, &period);
    }
    if (newSnooze != nullptr && snooze != nullptr) *newSnooze = *snooze;
    return 1;
}

// One atomic load, so seconds and fraction belong to the same period even while another thread
// changes it.
void PRESRemoteParticipantPurgeListener_getDetectionPeriod(const struct PRESRemoteParticipantPurgeListener *listener,
                                                           struct ORXNtpTime *period) noexcept
{
    *period = rppUnpack(listener->detectionPeriod.load(std::memory_order_relaxed));
}

int32_t PRESRemoteParticipantPurgeListener_isStarted(const struct PRESRemoteParticipantPurgeListener *listener) noexcept
{
    return listener->started.load(std::memory_order_acquire);
}

int32_t PRESParticipant_startRemoteParticipantPurge(struct PRESParticipant *participant, struct VRAKWorker *) noexcept
{
    // A second call reuses the listener and posts its event again. A listener whose start failed
    // also stays attached, so a later call can try once more without allocating.
    if (participant->purgeListener == nullptr) {
        participant->purgeListener = PRESRemoteParticipantPurgeListener_new(participant);
        if (participant->purgeListener == nullptr) return 0;
        participant->purgeListenerDelete = PRESRemoteParticipantPurgeListener_delete;
    }
    return PRESRemoteParticipantPurgeListener_start(participant->purgeListener);
}
