/* The shortest liveliness periods of the local endpoints (see the header).
 *
 * The writer liveliness event and the reader liveliness event that the
 * manual-writer and reader minima drive are handled by their own records
 * of the service's listeners; this file posts them with the epoch that
 * makes older posts stale.
 */
#include "pres/psService/endpointOps/PsLivelinessMinimum.h"

#include <string.h>

#include "clock/Clock.h"
#include "event/generator/Generator.h"
#include "pres/participant/ParticipantLiveliness.h"
#include "pres/psService/records/PsEndpointPropertyCopy.h"
#include "pres/psService/records/PsServiceEntity_impl.h"
#include "pres/psService/records/PsService_impl.h"
#include "pres/psService/localEndpoint/PsWriterLiveliness.h"
#include "vrak/table/Cursor.h"

using namespace zeph::pres::detail;

namespace {

const char *const LIVMIN_WRITER_UPDATE = "PRESPsService_updateWriterMinAssertPeriodOrLeaseDuration";
const char *const LIVMIN_READER_UPDATE = "PRESPsService_updateReaderMinLeaseDuration";
const char *const LIVMIN_FIND = "PRESPsService_findMinAssertPeriodOrLeaseDuration";
const char *const LIVMIN_LISTENER = "PRESPsService_onFindMinAssertPeriodOrLeaseDurationListener";

/* The participant's object id: the entity the events are filed under. */
const uint32_t LIVMIN_ACTIVITY_ENTITY = 0x1C1;
// These values travel in the find-minimum cookie; PRESPsService_findMinAssertPeriodOrLeaseDuration
// ignores any other kind.
const int32_t LIVMIN_ENDPOINT_READER = 1;
const int32_t LIVMIN_ENDPOINT_WRITER = 2;
/* Listener records of the writer and reader liveliness events. */
const int32_t LIVMIN_WRITER_LIVELINESS_RECORD = 2;
// Both record numbers are indexes into the service core's eventListeners array.
const int32_t LIVMIN_READER_LIVELINESS_RECORD = 3;
/* The endpoint tables' handle of the service core's walks. */
const int32_t LIVMIN_WALK_HANDLE = 0;

/* The find-minimum event's cookie. */
struct LivMinCookie {
    // postFindMin writes this struct into the event cookie byte for byte and the listener at the
    // end of the file copies it back, so both sides depend on the same layout.
    int32_t endpointKind;
    int32_t livelinessKind;
    int32_t livelinessProtected;
};

/* The reader liveliness and writer liveliness events' cookies. */
struct LivMinReaderCookie {
    // The reader epoch at the time of posting. Once the counter has moved on, the event belongs to
    // an older plan.
    int32_t epoch;
};
struct LivMinWriterCookie {
    // The two manual kinds count their epochs separately, so the epoch means something only
    // together with the kind stored beside it.
    int32_t epoch;
    int32_t livelinessKind;
};

bool livMinEqual(const ORXNtpTime *a, const ORXNtpTime *b) noexcept { return ORXNtpTime_compare(a, b) == 0; }

bool livMinPost(PRESPsService *service, int32_t record, const ORXNtpTime &time, const void *stored, size_t size,
                const char *label) noexcept
{
    // Without an event generator nothing can be scheduled, and the caller sees a failed post.
    if (service->facadeEventGenerator == nullptr) return false;
    ORXEventCookie cookie;
    memset(&cookie, 0, sizeof(cookie));
    // The copy is unchecked, so a cookie must fit into the event cookie's bytes. The largest one
    // here has three 32-bit members, 12 bytes.
    memcpy(cookie.u.bytes, stored, size);
    ORXEventActivityInfo info;
    memset(&info, 0, sizeof(info));
    info.entityWord = LIVMIN_ACTIVITY_ENTITY;
    info.activityResource.resource.kind = ORX_OSAPI_ACTIVITY_KIND_FIXED_TEXT;
    // Only the pointer is stored here, and the event may run long after this call returns. Labels
    // should therefore be string literals, as the callers in this file pass.
    info.activityResource.resource.format = label;
    const ORXNtpTime zero = {0, 0};
    return ORXEventGenerator_postEvent(service->facadeEventGenerator, &time, &zero,
                                       &service->core.eventListeners[record].parent, &cookie, 0, &info) != 0;
}

bool postFindMin(PRESPsService *service, int32_t endpointKind, int32_t livelinessKind, int32_t livelinessProtected,
                 const char *label) noexcept
{
    // The protection flag is reduced to 0 or 1, so any non-zero argument selects the same minimum.
    const LivMinCookie stored = {endpointKind, livelinessKind, livelinessProtected != 0 ? 1 : 0};
    // Time zero has already passed, so the event is due at once. The table walk then happens on
    // the event thread and not in the caller that changed a setting.
    const ORXNtpTime zero = {0, 0};
    return livMinPost(service, PRES_PS_SERVICE_FIND_MIN_LIVELINESS_RECORD, zero, &stored, sizeof(stored), label);
}

bool livMinNow(PRESPsService *service, ORXNtpTime *now) noexcept
{
    // False both when the service has no clock and when reading it fails; now is not to be used
    // then.
    return service->internalClock != nullptr && ORXClock_getTime(service->internalClock, now) != 0;
}

/* The reader liveliness event at now + the check period (finite only). */
bool postReaderLiveliness(PRESPsService *service, const char *label) noexcept
{
    PRESPsServiceCore &core = service->core;
    // An infinite period means there is nothing to check, which counts as success without an
    // event. The lapsed flag and the due time keep their values.
    if (ORXNtpTime_isInfinite(&core.readerLivelinessCheckPeriod)) return true;
    ORXNtpTime now = {0, 0};
    if (!livMinNow(service, &now)) return false;
    ORXNtpTime due;
    ORXNtpTime_add(&due, &now, &core.readerLivelinessCheckPeriod);
    // The cookie takes the current counter value, so a caller that wants to outdate earlier events
    // has to raise the counter before it calls.
    const LivMinReaderCookie stored = {core.livelinessChangeCounters[PRES_PS_LIVELINESS_EPOCH_READER]};
    if (!livMinPost(service, LIVMIN_READER_LIVELINESS_RECORD, due, &stored, sizeof(stored), label)) return false;
    // The plan is recorded only after the post has succeeded. PRESPsService_wakeReaderLiveliness
    // relies on these two fields to judge whether a pending event comes soon enough.
    core.readerLivelinessLapsed = 0;
    core.readerLivelinessDue = due;
    return true;
}

/* The smaller of the minimum reader lease and the bound of the service's
 * property. */
void setReaderCheckPeriod(PRESPsServiceCore &core) noexcept
{
    const ORXNtpTime &minimum = core.livelinessDurations[PRES_PS_LIVELINESS_MIN_READER_LEASE];
    const ORXNtpTime &bound = core.property.readerLivelinessCheckPeriodBound;
    // With a shortest lease of 3 s and a bound of 1 s the period is 1 s; with an infinite lease
    // and a bound of 10 s it is 10 s. It becomes infinite only when both are. The minimum must be
    // stored before this is called.
    core.readerLivelinessCheckPeriod = ORXNtpTime_compare(&minimum, &bound) < 0 ? minimum : bound;
}

void logUnexpectedKind(VRAKWorker *worker, const char *method, int32_t kind) noexcept
{
    PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_PROCESSING_TEMPLATE,
                               "PRESLivelinessQosPolicyKind. Unexpected value: %d", kind);
}

/* ---- the walks ---- */

/* What one writer row gives the walk: its liveliness and whether it
 * counts (enabled). */
struct LivMinWriterView {
    // Holds copies, so the row's read-write area can be given back before the walk weighs the
    // values.
    PRESLivelinessQosPolicy liveliness;
    ORXNtpTime assertPeriod;
    bool livelinessProtected;
    bool enabled;
};

bool readWriterRow(VRAKCursor *cursor, LivMinWriterView *view, VRAKWorker *worker) noexcept
{
    // The area is opened for modification but only read. It must be finished before the cursor
    // moves on, which is why everything needed is copied first.
    auto *rw = static_cast<PRESPsServiceWriterRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
    if (rw == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, LIVMIN_FIND, VRAK_LOG_CURSOR_MODIFY_FAILURE_s,
                              PRES_PS_SERVICE_WRITER_TABLE);
        return false;
    }
    view->liveliness = rw->settings.livelinessQosPolicy;
    view->assertPeriod = rw->settings.livelinessAssertPeriod;
    view->livelinessProtected =
        PRESPsService_isLivelinessProtected(rw->settings.endpointSecurityAttributes.endpointMask) != 0;
    // A row without an entity, or with one that is not enabled, still fills the view but does not
    // count towards a minimum.
    view->enabled = rw->entity != nullptr && rw->entity->state == PRES_PS_ENTITY_STATE_ENABLED;
    VRAKCursor_finishReadWriteArea(cursor);
    return true;
}

/* The smallest value of the writers of livelinessKind (automatic: their
 * assert period, of the given protection; manual: their lease). */
bool walkWriters(PRESPsService *service, int32_t livelinessKind, bool livelinessProtected, ORXNtpTime *minimum,
                 VRAKWorker *worker) noexcept
{
    ScopedCursor walk;
    if (!walk.start(service, PRES_PS_SERVICE_TABLE_WRITER, LIVMIN_WALK_HANDLE, false, LIVMIN_FIND, worker)) {
        return false;
    }
    // Starting from infinity gives an infinite minimum for an empty table or when no writer
    // matches. Callers take that as "nothing to assert or check".
    ORXNtpTime_setInfinite(minimum);
    VRAKCursor_gotoTopFnc(walk.cursor);
    while (VRAKCursor_gotoNextFnc(walk.cursor)) {
        LivMinWriterView view;
        if (!readWriterRow(walk.cursor, &view, worker)) return false;
        // An infinite lease excludes an automatic writer as well, although its assert period is
        // the value that would be compared.
        if (!view.enabled || view.liveliness.kind != livelinessKind ||
            ORXNtpTime_isInfinite(&view.liveliness.leaseDuration)) {
            continue;
        }
        const bool automatic = livelinessKind == PRES_PS_LIVELINESS_AUTOMATIC;
        // Protection separates only the automatic writers; manual writers of one kind are taken
        // together whatever their protection.
        if (automatic && view.livelinessProtected != livelinessProtected) continue;
        const ORXNtpTime &value = automatic ? view.assertPeriod : view.liveliness.leaseDuration;
        // For enabled manual writers of the wanted kind with leases of 5 s, 2 s and infinite, and
        // a disabled one with 1 s, the result is 2 s.
        if (ORXNtpTime_compare(&value, minimum) < 0) *minimum = value;
    }
    return true;
}

bool walkReaders(PRESPsService *service, ORXNtpTime *minimum, VRAKWorker *worker) noexcept
{
    ScopedCursor walk;
    if (!walk.start(service, PRES_PS_SERVICE_TABLE_READER, LIVMIN_WALK_HANDLE, false, LIVMIN_FIND, worker)) {
        return false;
    }
    ORXNtpTime_setInfinite(minimum);
    VRAKCursor_gotoTopFnc(walk.cursor);
    // Readers are not filtered by liveliness kind or protection: one minimum serves them all.
    while (VRAKCursor_gotoNextFnc(walk.cursor)) {
        auto *rw = static_cast<PRESPsServiceReaderRW *>(VRAKCursor_modifyReadWriteArea(walk.cursor, nullptr));
        if (rw == nullptr) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, LIVMIN_FIND, VRAK_LOG_CURSOR_MODIFY_FAILURE_s,
                                  PRES_PS_SERVICE_READER_TABLE);
            return false;
        }
        const bool counts = rw->entity != nullptr && rw->entity->state == PRES_PS_ENTITY_STATE_ENABLED;
        // Copied because rw must not be used once the area is finished. An infinite lease needs no
        // test of its own, as it never compares below the minimum.
        const ORXNtpTime lease = rw->settings.livelinessQosPolicy.leaseDuration;
        VRAKCursor_finishReadWriteArea(walk.cursor);
        if (counts && ORXNtpTime_compare(&lease, minimum) < 0) *minimum = lease;
    }
    return true;
}

/* The writers' part of findMin, under the service exclusive area. */
/* *rateOut: the automatic minimum the participant's rate must follow
 * (set after the service's area is left: the participant's ranks below). */
bool findWriterMinimum(PRESPsService *service, int32_t livelinessKind, bool livelinessProtected, ORXNtpTime *rateOut,
                       bool *setRate, VRAKWorker *worker) noexcept
{
    PRESPsServiceCore &core = service->core;
    // The kind is checked before the walk, so an unexpected one changes neither a stored minimum
    // nor an epoch.
    if (livelinessKind != PRES_PS_LIVELINESS_AUTOMATIC && livelinessKind != PRES_PS_LIVELINESS_MANUAL_BY_PARTICIPANT &&
        livelinessKind != PRES_PS_LIVELINESS_MANUAL_BY_TOPIC) {
        logUnexpectedKind(worker, LIVMIN_FIND, livelinessKind);
        return false;
    }
    ORXNtpTime minimum;
    // A failed walk may leave a partial minimum behind, so it is dropped and the stored durations
    // keep their old values.
    if (!walkWriters(service, livelinessKind, livelinessProtected, &minimum, worker)) return false;
    if (livelinessKind == PRES_PS_LIVELINESS_AUTOMATIC) {
        core.livelinessDurations[livelinessProtected ? PRES_PS_LIVELINESS_MIN_AUTOMATIC_PROTECTED
                                                     : PRES_PS_LIVELINESS_MIN_AUTOMATIC] = minimum;
        *rateOut = minimum;
        *setRate = true;
        // Automatic writers need no event and no epoch here: the caller passes their minimum on as
        // the participant's update rate.
        return true;
    }
    const int32_t epochSlot = livelinessKind == PRES_PS_LIVELINESS_MANUAL_BY_PARTICIPANT
                                  ? PRES_PS_LIVELINESS_EPOCH_MANUAL_BY_PARTICIPANT
                                  : PRES_PS_LIVELINESS_EPOCH_MANUAL_BY_TOPIC;
    // Raised before the test for an infinite minimum, so that an event posted for an earlier
    // minimum turns stale even when no writer with a finite lease is left and no new event
    // follows.
    const int32_t epoch = ++core.livelinessChangeCounters[epochSlot];
    if (livelinessKind == PRES_PS_LIVELINESS_MANUAL_BY_PARTICIPANT) {
        // Only the by-participant minimum is kept. For the by-topic kind the value does no more
        // than time the event below.
        core.livelinessDurations[PRES_PS_LIVELINESS_MIN_MANUAL_BY_PARTICIPANT] = minimum;
    }
    if (ORXNtpTime_isInfinite(&minimum)) return true;
    /* The first check of the new epoch: the shortest lease from now; the
     * writer liveliness event plans its later checks itself. */
    ORXNtpTime now = {0, 0};
    if (!livMinNow(service, &now)) return false;
    ORXNtpTime due;
    // With the clock at 100 s and a shortest lease of 2 s the event is due at 102 s.
    ORXNtpTime_add(&due, &now, &minimum);
    const LivMinWriterCookie stored = {epoch, livelinessKind};
    if (!livMinPost(service, LIVMIN_WRITER_LIVELINESS_RECORD, due, &stored, sizeof(stored),
                    "FIND MIN DW LEASE DURATION")) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, LIVMIN_FIND, ORX_LOG_ADD_FAILURE_s, "event");
        return false;
    }
    return true;
}

bool findReaderMinimum(PRESPsService *service, VRAKWorker *worker) noexcept
{
    PRESPsServiceCore &core = service->core;
    ORXNtpTime minimum;
    if (!walkReaders(service, &minimum, worker)) return false;
    // The order matters: the new epoch goes into the cookie of the post below, and the check
    // period is derived from the minimum just stored. If the post fails, the new minimum and
    // period stay.
    ++core.livelinessChangeCounters[PRES_PS_LIVELINESS_EPOCH_READER];
    core.livelinessDurations[PRES_PS_LIVELINESS_MIN_READER_LEASE] = minimum;
    setReaderCheckPeriod(core);
    if (!postReaderLiveliness(service, "FIND MIN DR LEASE DURATION")) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, LIVMIN_FIND, ORX_LOG_ADD_FAILURE_s, "event");
        return false;
    }
    return true;
}

} // namespace

uint32_t PRESPsService_readerLivelinessGeneration(const struct PRESPsService *service) noexcept
{
    // Pairs with the release increment in PRESPsService_wakeReaderLiveliness. The value is meant
    // to be read before the next due time is worked out and then handed to
    // PRESPsService_rearmReaderLiveliness, which can tell from it whether a wake came in between.
    return __atomic_load_n(&service->core.readerLivelinessGeneration, __ATOMIC_ACQUIRE);
}

int32_t PRESPsService_rearmReaderLiveliness(struct PRESPsService *service, uint32_t generation,
                                            const struct ORXNtpTime *now, const struct ORXNtpTime *due,
                                            struct ORXNtpTime *newTime, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsService_rearmReaderLiveliness";
    // Chooses when the reader liveliness event runs next. A result of 1 comes with the time in
    // newTime; 0 means that it need not run again until something posts it.
    PRESPsServiceCore &core = service->core;
    VRAKExclusiveArea *ea = core.serviceExclusiveArea;
    if (!VRAKWorker_enterExclusiveArea(worker, nullptr, ea)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_SEMAPHORE_TAKE_FAILURE);
        // Without the area the shared plan must not be written, so the event just repeats after
        // one check period and due is disregarded.
        ORXNtpTime_add(newTime, now, &core.readerLivelinessCheckPeriod);
        return 1;
    }
    ORXNtpTime next;
    ORXNtpTime_add(&next, now, &core.readerLivelinessCheckPeriod);
    // The caller's due time counts only if no wake has happened since generation was read. With
    // now 50 s and a period of 1 s, a due time of 58 s gives 58 s; if the generation has moved on,
    // the result is 51 s. A due time that has already passed also gives 51 s.
    if (core.readerLivelinessGeneration == generation) {
        if (ORXNtpTime_isInfinite(due))
            ORXNtpTime_setInfinite(&next);
        else if (ORXNtpTime_compare(due, now) > 0)
            next = *due;
    }
    const bool lapsed = ORXNtpTime_isInfinite(&next);
    // Stored while the area is held, so that a later wake finds either a valid due time or the
    // mark that no event is pending.
    core.readerLivelinessLapsed = lapsed ? 1 : 0;
    core.readerLivelinessDue = next;
    if (!VRAKWorker_leaveExclusiveArea(worker, nullptr, ea)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_SEMAPHORE_GIVE_FAILURE);
    }
    // newTime is left unwritten when the event lapses.
    if (lapsed) return 0;
    *newTime = next;
    return 1;
}

int32_t PRESPsService_wakeReaderLiveliness(struct PRESPsService *service, struct VRAKWorker *worker) noexcept
{
    PRESPsServiceCore &core = service->core;
    // Comes before the early returns, so that a check already in progress learns of the wake even
    // when nothing is posted here, and does not settle on a due time worked out before it.
    __atomic_add_fetch(&core.readerLivelinessGeneration, 1u, __ATOMIC_RELEASE);
    if (ORXNtpTime_isInfinite(&core.readerLivelinessCheckPeriod)) return 1;
    ORXNtpTime now = {0, 0};
    // A pending event is good enough if it runs within one check period. With now 50 s and a
    // period of 1 s, one due at 50.5 s is kept, while one due at 58 s leads to a new post for 51
    // s. If the clock cannot be read, the post below tries it again and reports the failure.
    if (!core.readerLivelinessLapsed && livMinNow(service, &now)) {
        ORXNtpTime soonest;
        ORXNtpTime_add(&soonest, &now, &core.readerLivelinessCheckPeriod);
        if (ORXNtpTime_compare(&soonest, &core.readerLivelinessDue) >= 0) return 1;
    }
    if (!postReaderLiveliness(service, "ASSERT REMOTE DW LEASE")) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, "PRESPsService_wakeReaderLiveliness", ORX_LOG_ADD_FAILURE_s,
                              "event");
        return 0;
    }
    return 1;
}

int32_t PRESPsService_isLivelinessProtected(uint32_t endpointSecurityMask) noexcept
{
    const uint32_t bits = 0x80000040u;
    // Both bits have to be set: 0x80000000 alone gives 0, while 0x800000C0 gives 1, as further
    // bits do not matter.
    return (endpointSecurityMask & bits) == bits ? 1 : 0;
}

int32_t PRESPsService_updateWriterMinAssertPeriodOrLeaseDuration(
    struct PRESPsService *service, const struct ORXNtpTime *oldAssertPeriod, const struct ORXNtpTime *newAssertPeriod,
    const struct ORXNtpTime *oldLeaseDuration, const struct ORXNtpTime *newLeaseDuration, int32_t livelinessKind,
    int32_t livelinessProtected, struct VRAKWorker *worker) noexcept
{
    // Decides only whether a walk is needed. The stored minimum is left alone, because the walk
    // that the event starts works it out from the table.
    bool post = false;
    switch (livelinessKind) {
    case PRES_PS_LIVELINESS_AUTOMATIC: {
        if (livMinEqual(oldAssertPeriod, newAssertPeriod)) return 1;
        const ORXNtpTime &minimum =
            service->core.livelinessDurations[livelinessProtected != 0 ? PRES_PS_LIVELINESS_MIN_AUTOMATIC_PROTECTED
                                                                       : PRES_PS_LIVELINESS_MIN_AUTOMATIC];
        // A walk is needed when the new period undercuts the minimum or when the old one was the
        // minimum and may have held it down. With a minimum of 4 s, changes from 10 s to 3 s and
        // from 4 s to 9 s post, but 10 s to 6 s does not. An infinite old period held nothing
        // down, so matching an infinite minimum does not count.
        post = ORXNtpTime_compare(newAssertPeriod, &minimum) < 0 ||
               (livMinEqual(oldAssertPeriod, &minimum) && !ORXNtpTime_isInfinite(oldAssertPeriod));
        break;
    }
    case PRES_PS_LIVELINESS_MANUAL_BY_PARTICIPANT:
    // For manual writers every change of lease posts, without a look at a minimum; their assert
    // periods are ignored.
    case PRES_PS_LIVELINESS_MANUAL_BY_TOPIC: post = !livMinEqual(oldLeaseDuration, newLeaseDuration); break;
    default: logUnexpectedKind(worker, LIVMIN_WRITER_UPDATE, livelinessKind); return 0;
    }
    if (post &&
        !postFindMin(service, LIVMIN_ENDPOINT_WRITER, livelinessKind, livelinessProtected, "SET DW LEASE DURATION")) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, LIVMIN_WRITER_UPDATE, ORX_LOG_ADD_FAILURE_s, "event");
        return 0;
    }
    return 1;
}

int32_t PRESPsService_updateReaderMinLeaseDuration(struct PRESPsService *service,
                                                   const struct ORXNtpTime *oldLeaseDuration,
                                                   const struct ORXNtpTime *newLeaseDuration, int32_t livelinessKind,
                                                   int32_t livelinessProtected, struct VRAKWorker *worker) noexcept
{
    PRESPsServiceCore &core = service->core;
    ORXNtpTime &minimum = core.livelinessDurations[PRES_PS_LIVELINESS_MIN_READER_LEASE];
    bool postLiveliness = false;
    bool postFind = false;
    // A shorter lease is the new minimum without a walk. With a minimum of 2 s, a change from 5 s
    // to 1 s stores 1 s at once, 2 s to 6 s needs a walk to find the next shortest, and 5 s to 3 s
    // changes nothing.
    if (ORXNtpTime_compare(newLeaseDuration, &minimum) < 0) {
        // Raised before the post further down, whose cookie carries the new value; reader events
        // posted earlier become stale.
        ++core.livelinessChangeCounters[PRES_PS_LIVELINESS_EPOCH_READER];
        minimum = *newLeaseDuration;
        setReaderCheckPeriod(core);
        postLiveliness = true;
    } else if (livMinEqual(oldLeaseDuration, &minimum) && !ORXNtpTime_isInfinite(oldLeaseDuration) &&
               !livMinEqual(oldLeaseDuration, newLeaseDuration)) {
        postFind = true;
    }
    // This can apply only when the period was not derived anew above, since setReaderCheckPeriod
    // never gives more than the bound.
    if (ORXNtpTime_compare(&core.readerLivelinessCheckPeriod, &core.property.readerLivelinessCheckPeriodBound) > 0) {
        core.readerLivelinessCheckPeriod = core.property.readerLivelinessCheckPeriodBound;
        postLiveliness = true;
    }
    bool ok = !postLiveliness || postReaderLiveliness(service, "SET DR LEASE DURATION");
    // The walk is requested only if the liveliness event, where one was needed, could be posted.
    if (ok && postFind) {
        ok = postFindMin(service, LIVMIN_ENDPOINT_READER, livelinessKind, livelinessProtected, "SET DR LEASE DURATION");
    }
    if (!ok) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, LIVMIN_READER_UPDATE, ORX_LOG_ADD_FAILURE_s, "event");
        return 0;
    }
    return 1;
}

int32_t PRESPsService_findMinAssertPeriodOrLeaseDuration(struct PRESPsService *service, int32_t endpointKind,
                                                         int32_t livelinessKind, int32_t livelinessProtected,
                                                         struct VRAKWorker *worker) noexcept
{
    // Other endpoint kinds have no minimum and count as success.
    if (endpointKind != LIVMIN_ENDPOINT_READER && endpointKind != LIVMIN_ENDPOINT_WRITER) return 1;
    // The walk, the stored minima and the epochs are all handled while this area is held.
    VRAKExclusiveArea *ea = service->core.serviceExclusiveArea;
    if (!VRAKWorker_enterExclusiveArea(worker, nullptr, ea)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, LIVMIN_FIND, ORX_LOG_SEMAPHORE_TAKE_FAILURE);
        return 0;
    }
    // The rate is carried out of the locked part through these two variables; setRate stays false
    // for readers, for manual writers and after a failed walk.
    ORXNtpTime rate = ORX_NTP_TIME_INFINITE_INITIALIZER;
    bool setRate = false;
    const bool ok = endpointKind == LIVMIN_ENDPOINT_READER
                        ? findReaderMinimum(service, worker)
                        : findWriterMinimum(service, livelinessKind, livelinessProtected != 0, &rate, &setRate, worker);
    if (!VRAKWorker_leaveExclusiveArea(worker, nullptr, ea)) {
        // A failed leave is logged but does not change the result, which tells only how the search
        // went.
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, LIVMIN_FIND, ORX_LOG_SEMAPHORE_GIVE_FAILURE);
    }
    /* The participant's area ranks below the service's: entered after it
     * was left. The walks run one after the other on the event thread, so
     * the last walk's minimum is the last rate set. */
    if (setRate) {
        (void)PRESParticipant_setLivelinessUpdateRate(service->core.participant, &rate,
                                                      livelinessProtected != 0 ? 1 : 0, worker);
    }
    return ok ? 1 : 0;
}

int32_t PRESPsService_onFindMinAssertPeriodOrLeaseDurationListener(const struct ORXEventListener *listener,
                                                                   struct ORXNtpTime *, struct ORXNtpTime *,
                                                                   const struct ORXNtpTime *, const struct ORXNtpTime *,
                                                                   const struct ORXNtpTime *,
                                                                   const struct ORXEventCookie *cookie,
                                                                   struct VRAKWorker *worker) noexcept
{
    // The events are posted with the address of the parent member, so this cast holds only while
    // parent is the first member of PRESPsServiceEventListener.
    PRESPsService *service = reinterpret_cast<const PRESPsServiceEventListener *>(listener)->service;
    LivMinCookie stored;
    // Copied out rather than read through a cast pointer, which avoids any demand on the alignment
    // of the cookie's bytes.
    memcpy(&stored, cookie->u.bytes, sizeof(stored));
    if (!PRESPsService_findMinAssertPeriodOrLeaseDuration(service, stored.endpointKind, stored.livelinessKind,
                                                          stored.livelinessProtected, worker)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, LIVMIN_LISTENER, ORX_LOG_ANY_FAILURE_s,
                              "PRESPsService_findMinAssertPeriodOrLeaseDurationEvent");
    }
    // One post stands for one walk: the event asks for no repeat, even after a failure, and the
    // next change of a setting posts a new one.
    return 0;
}
