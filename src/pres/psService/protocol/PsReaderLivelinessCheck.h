/* Liveliness of remote writers as local readers see it.
 *
 * PRESPsService_onReaderLivelinessEvent walks every match between a local
 * reader and a remote writer that is linked, compatible and asserted in a
 * protocol reader. It judges the writer alive when the time since its last
 * sign of life is not larger than its lease: automatic writers by their
 * participant's automatic liveliness time, manual-by-participant writers
 * by the later of their last sample and the participant's manual time,
 * manual-by-topic writers by their last sample only (a lease ending
 * exactly at now still counts as alive). A writer with an infinite lease
 * is never declared NOT_ALIVE. Each change is stored in the match first,
 * then applied to the reader: BECAME_INACTIVE inactivates the match's
 * queues (instances lose the writer; data availability and the conditions
 * follow), ends the reader's wait for historical data from that writer and
 * schedules the purge of not-alive writers for a keyed reader
 * (PsNotAliveWriterPurge.h); BECAME_ACTIVE makes the queues active again
 * and counts the writer in the historical-data wait again.
 * Only the match through which the writer counts in the reader's statuses
 * reports the liveliness-changed status (once per writer). While its
 * epoch (the service's reader liveliness epoch) is current the event
 * re-arms for the next moment a writer must be judged again: the earliest
 * end of an alive writer's finite lease, or now + the check period while a
 * writer is not alive or not yet readable (a walk brings it back); it
 * lapses while every writer is alive with an infinite lease, and the
 * assertion of a remote writer of finite lease posts it again
 * (PsLivelinessMinimum.h). A stale event does its walk and drops itself. A remote participant whose liveliness times cannot be read
 * skips its matches (logged) instead of ending the walk, so one vanished
 * participant does not stop the check for every other writer.
 *
 * Threads: the event runs on the facade's event thread. The walk reads a
 * match inside its reader's area (which guards the match rows), reads the
 * remote writer and the participant's times with no area held, and
 * applies a change inside the reader's area again, only when the match is
 * still there in the state it was judged from; the match's change is
 * finished before the listeners run.
 */
#ifndef pres_psService_PsReaderLivelinessCheck_h
#define pres_psService_PsReaderLivelinessCheck_h

#include <stdint.h>

#include "event/generator/Generator.h"
#include "log/Export.h"
#include "pres/psService/records/PsServiceRecords.h"

ORX_EXTERN_C_BEGIN

struct VRAKWorker;

/* The reader liveliness event's cookie: the epoch at post time. */
struct PRESPsServiceReaderLivelinessCookie {
    int32_t epoch;
};

ORXDllExport int32_t PRESPsService_onReaderLivelinessEvent(const struct ORXEventListener *listener,
                                                           struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
                                                           const struct ORXNtpTime *now, const struct ORXNtpTime *time,
                                                           const struct ORXNtpTime *snooze,
                                                           const struct ORXEventCookie *cookie,
                                                           struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsReaderLivelinessCheck_h */
