/* The availability time-out events of readers whose samples wait per
 * virtual writer (reader queues in virtual-writer mode): the end of a
 * virtual writer's wait for its endpoint groups or for its first data, and
 * the end of a virtual sample's wait behind a gap. The reader-queue
 * listener (PsReaderQueueEvents.h) posts them when an entry enters an
 * empty time-out list; each event handles the entries whose time ran out,
 * commits what became committable, notifies the reader and re-arms at the
 * next entry's time (or drops itself when its list is empty).
 *
 * Cookie (one layout for the three lists): the 16-byte weak reference of
 * the reader's row (its queue owns the list), the 64-bit group-scope flag
 * at byte 16, the 64-bit queue kind at byte 24 and, at byte
 * PRES_PS_AVAILABILITY_COOKIE_LIST_OFFSET, the 32-bit list the event
 * serves: 0 endpoint availability, 1 initial data availability, 2 data
 * availability (the index of the service's availabilityTimeoutListeners
 * the event was posted on).
 *
 * Both handlers run on the facade's event thread and hold the reader's row
 * (its exclusive area, which also guards the queue and its list) for the
 * whole run: commit, notification and listener calls.
 *
 * A sample whose data wait ends is committed together with whatever of its
 * virtual writer became committable, whatever the writer's own waits went
 * through: only committable samples are ever committed, and a sample given
 * up on must not wait for a later arrival to be delivered.
 */
#ifndef pres_psService_PsAvailabilityEvents_h
#define pres_psService_PsAvailabilityEvents_h

#include <stdint.h>

#include "log/Export.h"

ORX_EXTERN_C_BEGIN

struct ORXEventCookie;
struct ORXEventListener;
struct ORXNtpTime;
struct VRAKWorker;

#define PRES_PS_AVAILABILITY_COOKIE_LIST_OFFSET 32
#define PRES_PS_AVAILABILITY_LIST_ENDPOINT 0
#define PRES_PS_AVAILABILITY_LIST_INITIAL_DATA 1
#define PRES_PS_AVAILABILITY_LIST_DATA 2

/* Event function of availabilityTimeoutListeners[0] and [1] (the cookie's
 * list says which): the first virtual writer of that list whose entry time
 * plus the list's waiting time (max endpoint availability waiting time,
 * max data availability waiting time) is not later than now stops waiting
 * and its committable samples are committed and notified. Re-arms (1) at
 * the next writer's time, 0 when the list is empty, the reader is gone or
 * not enabled, or the cookie names another list (logged). */
ORXDllExport int32_t PRESPsService_onVirtualWriterAvailabilityTimeoutListener(
    const struct ORXEventListener *listener, struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
    const struct ORXNtpTime *now, const struct ORXNtpTime *time, const struct ORXNtpTime *snooze,
    const struct ORXEventCookie *cookie, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Event function of availabilityTimeoutListeners[2]: every virtual sample
 * of the data availability list whose time ran out is made ready (its gap
 * given up), leaves the list, and its virtual writer's committable samples
 * are committed and notified. Re-arms (1) at the first sample still
 * waiting, else 0. */
ORXDllExport int32_t PRESPsService_onDataAvailabilityTimeoutListener(
    const struct ORXEventListener *listener, struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
    const struct ORXNtpTime *now, const struct ORXNtpTime *time, const struct ORXNtpTime *snooze,
    const struct ORXEventCookie *cookie, struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsAvailabilityEvents_h */
