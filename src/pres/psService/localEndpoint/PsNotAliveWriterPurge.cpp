/* The purge of not-alive writers' queues (PsNotAliveWriterPurge.h). */
#include "pres/psService/localEndpoint/PsNotAliveWriterPurge.h"

#include <string.h>

#include "pres/collator/CollatorRemoteWriter.h"
#include "pres/psService/records/PsReader_impl.h"
#include "pres/psService/records/PsServiceCore.h"
#include "pres/psService/records/PsWriter_impl.h"
#include "vrak/database/Database.h"
#include "vrak/table/Cursor.h"

namespace detail = zeph::pres::detail;

namespace {

constexpr const char *kNawPurge = "PRESPsService_onPurgeNotAliveWritersEvent";
constexpr const char *kNawSchedule = "PRESPsService_schedulePurgeNotAliveWriters";

// The handler copies this many bytes out of the event's fixed cookie storage with memcpy, so a
// struct grown past that storage would read beyond its end.
static_assert(sizeof(PRESPsServicePurgeNotAliveWritersCookie) <= ORX_EVENT_COOKIE_SIZE, "one event cookie");

} // namespace

// The flag on the collator keeps a second event from being posted while one is pending. This
// function sets it and the event handler rewrites it, both inside the reader row's area, so a
// change to one side must be matched in the other.
int32_t PRESPsService_schedulePurgeNotAliveWriters(struct PRESPsService *service,
                                                   const struct PRESPsServiceReaderRW *readerRW,
                                                   struct VRAKWorker *worker) noexcept
{
    PRESCstReaderCollator *collator = readerRW->collator;
    // The null tests come first because the later calls need the collator and the entity. Each of
    // these cases means there is nothing to post, which counts as success.
    if (collator == nullptr || readerRW->entity == nullptr || !PRESCstReaderCollator_keepsRemoteWriterState(collator) ||
        PRESCstReaderCollator_isPurgeRemoteNotAliveWriterEventScheduled(collator)) {
        return 1;
    }
    ORXNtpTime now = {0, 0};
    detail::serviceNow(service, &now);
    ORXNtpTime delay;
    (void)PRESCstReaderCollator_getAutopurgeRemoteNotAliveWriterDelay(collator, &delay);
    // An infinite delay means the queues are never purged by time. The flag stays clear, so a
    // later call looks at the delay afresh.
    if (ORXNtpTime_isInfinite(&delay)) return 1;
    ORXNtpTime due;
    // With now at 100 s and a delay of 10 s the event is due at 110 s.
    ORXNtpTime_add(&due, &now, &delay);
    PRESPsServicePurgeNotAliveWritersCookie stored;
    memset(&stored, 0, sizeof(stored));
    // A weak reference is stored, not a pointer, since the reader may be removed before the event
    // is due.
    stored.readerRef = readerRW->entity->readerRef;
    if (!detail::postServiceEvent(service, PRES_PS_SERVICE_PURGE_NOT_ALIVE_WRITERS_RECORD, &due, &stored,
                                  sizeof(stored), readerRW->entity->guid.objectId, "PURGE NOT ALIVE WRITERS")) {
        PSR_LOG(ORX_LOG_BIT_ERROR, worker, kNawSchedule, ORX_LOG_ADD_FAILURE_s, "event");
        return 0;
    }
    // Set only after the post succeeded; set earlier, a refused post would make every later call
    // return at the top with no event pending.
    PRESCstReaderCollator_setIsPurgeRemoteNotAliveWriterEventScheduled(collator, 1);
    return 1;
}

// Finds the reader through the cookie, purges inside its row's area and returns whether to fire
// again at newTime. Zero ends the event, and the next purge then needs a new schedule call.
int32_t PRESPsService_onPurgeNotAliveWritersEvent(const struct ORXEventListener *listener, struct ORXNtpTime *newTime,
                                                  struct ORXNtpTime *, const struct ORXNtpTime *now,
                                                  const struct ORXNtpTime *, const struct ORXNtpTime *,
                                                  const struct ORXEventCookie *cookie,
                                                  struct VRAKWorker *worker) noexcept
{
    // The cast relies on the generic listener standing at the start of the service's own listener
    // record.
    PRESPsService *service = reinterpret_cast<const PRESPsServiceEventListener *>(listener)->service;
    if (!service->core.enabled) return 0;
    const char *table = PRES_PS_SERVICE_READER_TABLE;
    VRAKCursor *c = nullptr;
    if (service->readerCursor == nullptr ||
        !VRAKCursorPerWorker_assertAndStartCursorFnc(service->readerCursor, &c, nullptr, worker)) {
        PSR_LOG(ORX_LOG_BIT_ERROR, worker, kNawPurge, VRAK_LOG_CURSOR_START_FAILURE_s, table);
        return 0;
    }
    PRESPsServicePurgeNotAliveWritersCookie stored;
    memcpy(&stored, cookie->u.bytes, sizeof(stored));
    int32_t again = 0;
    // A row that is gone is no error: again stays 0 and the event ends without a log.
    if (VRAKCursor_gotoWeakReference(c, nullptr, &stored.readerRef)) {
        auto *rw = static_cast<PRESPsServiceReaderRW *>(VRAKCursor_modifyReadWriteArea(c, nullptr));
        if (rw == nullptr) {
            PSR_LOG(ORX_LOG_BIT_ERROR, worker, kNawPurge, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, table);
        } else {
            PRESCstReaderCollator *collator = rw->collator;
            if (rw->entity != nullptr && rw->entity->state == PRES_PS_ENTITY_STATE_ENABLED && collator != nullptr) {
                // The result is nonzero while inactive queues remain, and it drives both the new
                // due time and the flag.
                again = PRESCstReaderCollator_returnExpiredInactiveRemoteWriterQueues(collator, now, 0, worker);
                if (again) {
                    // The delay is read again from the collator and counted from this firing: at
                    // 110 s with 10 s the next is due at 120 s.
                    ORXNtpTime delay;
                    (void)PRESCstReaderCollator_getAutopurgeRemoteNotAliveWriterDelay(collator, &delay);
                    ORXNtpTime_add(newTime, now, &delay);
                }
                // The flag follows the result: 0 lets the next schedule call post again, nonzero
                // keeps it from adding a second event beside the re-armed one.
                PRESCstReaderCollator_setIsPurgeRemoteNotAliveWriterEventScheduled(collator, again);
            }
            VRAKCursor_finishReadWriteArea(c);
        }
    }
    VRAKCursor_finish(c);
    return again;
}
