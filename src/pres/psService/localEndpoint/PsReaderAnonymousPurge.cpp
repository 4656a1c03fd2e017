/* Purge of anonymous readers' instances (see PsReaderAnonymousPurge.h).
 *
 * The periodic purge and the single removal run inside the reader row's
 * exclusive area, entered through the calling worker's cursor of the
 * reader table, as read and take do; the periodic one runs on the facade's
 * event thread with the event's worker.
 */
#include "pres/psService/localEndpoint/PsReaderAnonymousPurge.h"

#include <string.h>

#include "clock/Clock.h"
#include "commend/facade/ProtocolService.h"
#include "event/activeDatabase/ActiveDatabase.h"
#include "event/generator/Generator.h"
#include "log/common/LogTemplates.h"
#include "pres/collator/CollatorInstance.h"
#include "pres/collator/CollatorInstanceStateResponse.h"
#include "pres/collator/CollatorPolicy.h"
#include "pres/participant/Participant.h"
#include "pres/psService/records/PsReader_impl.h"
#include "pres/psService/records/PsServiceCore.h"
#include "vrak/worker/Worker.h"

namespace {

constexpr const char *kPurgePost = "PRESPsReader_postOnPurgeAnonReaderNoWritersInstancesEvent";
constexpr const char *kPurgeEvent = "PRESPsReader_onPurgeAnonReaderNoWritersInstances";
constexpr const char *kPurgeOne = "PRESPsReader_purgeAnonReaderInstance";
constexpr const char *kPurgeRegistered = "PRESPsReader_isInstanceRegistered";

/* The activity the event thread shows while the purge runs: the RTPS
 * entity id of a participant and the event's name. */
constexpr uint32_t kPurgeActivityEntity = 0x1C1;
constexpr const char *kPurgeActivityName = "PURGE NO WRITERS INSTANCES FROM DATAREADER";

// Fixes the submodule to the PS reader, so callers give only level, worker, method, template and
// arguments.
#define APURGE_PLOG(LEVEL, WORKER, METHOD, TMPL, FORMAT, ...)                                                          \
    PRESLog_workerParamMsg((LEVEL), PRES_SUBMODULE_MASK_PS_READER, (WORKER), (METHOD), (TMPL), (FORMAT), ##__VA_ARGS__)

/* The event's storage: the reader's row and the purge period. */
struct PurgeCookie {
    // Resolved anew at each firing, so the event may outlive the reader without holding a dangling
    // pointer.
    VRAKWeakReference readerRef;
    // Copied when the event is posted; each re-arm uses this copy and does not go back to the
    // participant.
    ORXNtpTime period;
};
static_assert(sizeof(PurgeCookie) <= ORX_EVENT_COOKIE_SIZE, "the cookie holds the row and the period");

/* The purge period of the reader's participant: the clean-up period of the
 * table database it was created with. A participant on the passive facade
 * hands out no such record, so it has no period (false). */
bool purgePeriodOf(const PRESPsReader *reader, ORXNtpTime *period) noexcept
{
    // The reader's own participant comes first, and the service's is the fallback when the reader
    // names none. On false the caller's period is left untouched.
    const PRESParticipant *participant = reader->participant;
    if (participant == nullptr && reader->service != nullptr) participant = reader->service->core.participant;
    if (participant == nullptr || participant->property.passiveFacade != 0 || participant->activeDatabase == nullptr) {
        return false;
    }
    *period = participant->activeDatabase->cleanupPeriod;
    return true;
}

/* Now by the protocol facade's clock (the service's own clock without a
 * facade). */
bool purgeNow(const PRESPsService *service, ORXNtpTime *now) noexcept
{
    // The facade's clock is preferred because the event is posted on the facade's generator, and
    // its due time must be measured on the same time line. With neither clock, or when the clock
    // fails, the result is false and now must not be used.
    ORXClock *clock = service->core.facade != nullptr ? service->core.facade->participantClock : nullptr;
    if (clock == nullptr) clock = service->internalClock;
    return clock != nullptr && ORXClock_getTime(clock, now);
}

/* Starts the worker's cursor of the reader table and goes to the row: the
 * cursor, or null (a start failure logged; a removed row not). */
VRAKCursor *purgeGotoRow(PRESPsService *service, const VRAKWeakReference *ref, int32_t *gotoReason, const char *method,
                         VRAKWorker *worker) noexcept
{
    VRAKCursor *cursor = nullptr;
    // A missing service, a missing cursor source and a failed start share one log entry and the
    // null result.
    if (service == nullptr || service->readerCursor == nullptr ||
        !VRAKCursorPerWorker_assertAndStartCursorFnc(service->readerCursor, &cursor, nullptr, worker)) {
        PSR_LOG(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_START_FAILURE_s, PRES_PS_SERVICE_READER_TABLE);
        return nullptr;
    }
    *gotoReason = 0;
    // The cursor is already started here, so it is finished before null is returned. A caller
    // therefore owns a cursor only when the result is not null.
    if (!VRAKCursor_gotoWeakReference(cursor, gotoReason, ref)) {
        VRAKCursor_finish(cursor);
        return nullptr;
    }
    // The cursor stands on the row, but the row's area is not entered yet: the caller enters it
    // and then closes both with purgeCloseRow.
    return cursor;
}

// Leaves the area before finishing the cursor that entered it. Use it only after the area was
// entered; where entering failed, the callers finish the cursor alone.
void purgeCloseRow(VRAKCursor *cursor) noexcept
{
    VRAKCursor_finishReadWriteArea(cursor);
    VRAKCursor_finish(cursor);
}

} // namespace

// Builds the cookie, works out the first due time and posts the event. It needs to run only once
// per reader, since the handler re-arms itself, and a second call would add a second chain of
// purges.
int32_t PRESPsReader_postOnPurgeAnonReaderNoWritersInstancesEvent(struct PRESPsReader *reader,
                                                                  struct VRAKWorker *worker) noexcept
{
    PurgeCookie stored;
    // Cleared first because the struct is later copied as raw bytes, padding included.
    memset(&stored, 0, sizeof(stored));
    if (!purgePeriodOf(reader, &stored.period)) return 1; /* no purge period: no event */
    PRESPsService *service = reader->service;
    ORXNtpTime now = {0, 0};
    ORXNtpTime first;
    // All three are needed to post: the service for its listener record, the generator to queue
    // the event and a clock for the due time. This is a failure, unlike the missing period above.
    if (service == nullptr || service->facadeEventGenerator == nullptr || !purgeNow(service, &now)) {
        APURGE_PLOG(ORX_LOG_BIT_ERROR, worker, kPurgePost, ORX_LOG_FAILED_TO_POST_TEMPLATE, "%s",
                    "purge remote participant instance event");
        return 0;
    }
    // With now at 50 s and a period of 30 s the first purge is due at 80 s, so nothing is purged
    // at the moment of the post.
    ORXNtpTime_add(&first, &now, &stored.period);
    stored.readerRef = reader->readerRef;
    ORXEventCookie cookie;
    // The event cookie may be larger than the stored struct, so the bytes behind the copy are
    // zeroed too.
    memset(&cookie, 0, sizeof(cookie));
    memcpy(cookie.u.bytes, &stored, sizeof(stored));
    ORXEventActivityInfo tracking;
    memset(&tracking, 0, sizeof(tracking));
    tracking.entityWord = kPurgeActivityEntity;
    tracking.activityResource.resource.kind = ORX_OSAPI_ACTIVITY_KIND_FIXED_TEXT;
    tracking.activityResource.resource.format = kPurgeActivityName;
    const ORXNtpTime zero = {0, 0};
    // The listener is embedded in a record of the service, which is how the handler gets from the
    // bare listener pointer back to the service.
    struct ORXEventListener *listener = &service->core.eventListeners[PRES_PS_SERVICE_PURGE_ANON_READER_RECORD].parent;
    if (!ORXEventGenerator_postEvent(service->facadeEventGenerator, &first, &zero, listener, &cookie, 0, &tracking)) {
        APURGE_PLOG(ORX_LOG_BIT_ERROR, worker, kPurgePost, ORX_LOG_FAILED_TO_POST_TEMPLATE, "%s",
                    "purge remote participant instance event");
        return 0;
    }
    return 1;
}

// Goes to the reader's row from the cookie, purges under its exclusive area and re-arms. Each
// return of 0 ends the chain for good, as this handler does not post a new event.
int32_t PRESPsReader_onPurgeAnonReaderNoWritersInstances(const struct ORXEventListener *listener,
                                                         struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
                                                         const struct ORXNtpTime *now, const struct ORXNtpTime *,
                                                         const struct ORXNtpTime *, const struct ORXEventCookie *cookie,
                                                         struct VRAKWorker *worker) noexcept
{
    PRESPsService *service = reinterpret_cast<const PRESPsServiceEventListener *>(listener)->service;
    PurgeCookie stored;
    memcpy(&stored, cookie->u.bytes, sizeof(stored));
    int32_t reason = 0;
    VRAKCursor *cursor = purgeGotoRow(service, &stored.readerRef, &reason, kPurgeEvent, worker);
    if (cursor == nullptr) return 0; /* the reader is gone: the event ends */
    auto *rw = static_cast<PRESPsServiceReaderRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
    // The area was not entered, so only the cursor is finished here.
    if (rw == nullptr) {
        APURGE_PLOG(ORX_LOG_BIT_ERROR, worker, kPurgeEvent, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE,
                    "Reader record in \"%s\" table", PRES_PS_SERVICE_READER_TABLE);
        VRAKCursor_finish(cursor);
        return 0;
    }
    // The entity is checked inside the area, so its state cannot change under the purge by another
    // holder of the area. A reader in another state ends the event.
    if (rw->entity == nullptr || rw->entity->state != PRES_PS_ENTITY_STATE_ENABLED) {
        purgeCloseRow(cursor);
        return 0;
    }
    // A reader without a collator has nothing to purge but still re-arms. For the delay, take 60 s
    // and now at 100 s: an empty instance without writers that last changed at 30 s goes (70 s),
    // one that changed at 40 s stays (exactly 60 s).
    if (rw->collator != nullptr) {
        (void)PRESCstReaderCollator_purgeAnonymousNoWritersInstances(rw->collator, now, &rw->anonInstancePurgeDelay,
                                                                     worker);
    }
    purgeCloseRow(cursor);
    // The next time counts from now, not from the planned time: planned for 80 s but run at 83 s,
    // with a period of 30 s, it is next due at 113 s. The period comes from the local copy, so the
    // row can be closed before this.
    ORXNtpTime_add(newTime, now, &stored.period);
    newSnooze->sec = 0;
    newSnooze->frac = 0;
    return 1;
}

// Looks up and removes the instance under one hold of the row's area. It waits for no delay and
// does not look at the entity's state.
int32_t PRESPsReader_purgeAnonReaderInstance(struct PRESPsReader *reader, const struct PRESInstanceHandle *handle,
                                             struct VRAKWorker *worker) noexcept
{
    int32_t reason = 0;
    VRAKCursor *cursor = purgeGotoRow(reader->service, &reader->readerRef, &reason, kPurgeOne, worker);
    if (cursor == nullptr) return 0;
    // Cleared again because the same variable already served the goto, and the level below is
    // chosen from the value the area call leaves.
    reason = 0;
    auto *rw = static_cast<PRESPsServiceReaderRW *>(VRAKCursor_modifyReadWriteAreaSafe(cursor, &reason));
    if (rw == nullptr) {
        /* A row removed meanwhile is a normal end, not an error. */
        const int32_t level = reason == VRAK_CURSOR_FAIL_REASON_RECORD_REMOVED ? ORX_LOG_BIT_LOCAL : ORX_LOG_BIT_ERROR;
        APURGE_PLOG(level, worker, kPurgeOne, ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE, "in \"%s\" table",
                    PRES_PS_SERVICE_READER_TABLE);
        VRAKCursor_finish(cursor);
        return 0;
    }
    // Null covers both a reader without a collator and an unknown handle; either way removed
    // becomes 0 and the warning is logged.
    PRESCstReaderCollatorKeyedEntry *k =
        rw->collator != nullptr ? PRESCstReaderCollator_findInstance(rw->collator, handle) : nullptr;
    // The entry belongs to the collator, so the pointer found above may be used only while the
    // area is held.
    const int32_t removed = k != nullptr && PRESCstReaderCollator_removeInstance(rw->collator, k, 1, nullptr, worker);
    // The row is closed before the warning is logged, which keeps the exclusive area short;
    // removed is a local copy by then.
    purgeCloseRow(cursor);
    if (!removed) {
        APURGE_PLOG(ORX_LOG_BIT_WARNING, worker, kPurgeOne, ORX_LOG_FAILED_TO_REMOVE_TEMPLATE, "%s", "Instance");
    }
    return removed;
}

// Starts the cursor and goes to the row step by step because, unlike in purgeGotoRow, a row that
// cannot be found is logged as an error here. A result of 0 can thus mean either not registered or
// a failure, and only the log tells them apart.
int32_t PRESPsReader_isInstanceRegistered(struct PRESPsReader *reader, const struct PRESInstanceHandle *handle,
                                          struct VRAKWorker *worker) noexcept
{
    int32_t reason = 0;
    if (reader->service == nullptr || reader->service->readerCursor == nullptr) {
        PSR_LOG(ORX_LOG_BIT_ERROR, worker, kPurgeRegistered, VRAK_LOG_CURSOR_START_FAILURE_s,
                PRES_PS_SERVICE_READER_TABLE);
        return 0;
    }
    VRAKCursor *cursor = nullptr;
    if (!VRAKCursorPerWorker_assertAndStartCursorFnc(reader->service->readerCursor, &cursor, nullptr, worker)) {
        PSR_LOG(ORX_LOG_BIT_ERROR, worker, kPurgeRegistered, VRAK_LOG_CURSOR_START_FAILURE_s,
                PRES_PS_SERVICE_READER_TABLE);
        return 0;
    }
    if (!VRAKCursor_gotoWeakReference(cursor, &reason, &reader->readerRef)) {
        APURGE_PLOG(ORX_LOG_BIT_ERROR, worker, kPurgeRegistered, ORX_LOG_FAILED_TO_FIND_TEMPLATE, "%s",
                    "weak reference");
        VRAKCursor_finish(cursor);
        return 0;
    }
    // The query changes nothing itself, but it enters the exclusive area so that the collator
    // cannot be altered by another holder while it is searched.
    auto *rw = static_cast<PRESPsServiceReaderRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
    if (rw == nullptr) {
        APURGE_PLOG(ORX_LOG_BIT_ERROR, worker, kPurgeRegistered, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "rwReader");
        VRAKCursor_finish(cursor);
        return 0;
    }
    // Stays 0 when the entity is not enabled, which is logged, and when there is no collator,
    // which is not.
    int32_t registered = 0;
    if (rw->entity == nullptr || rw->entity->state != PRES_PS_ENTITY_STATE_ENABLED) {
        APURGE_PLOG(ORX_LOG_BIT_ERROR, worker, kPurgeRegistered, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                    "instance, endpoint not enabled");
    } else if (rw->collator != nullptr) {
        registered = PRESCstReaderCollator_isInstanceRegistered(rw->collator, handle);
    }
    purgeCloseRow(cursor);
    return registered;
}
