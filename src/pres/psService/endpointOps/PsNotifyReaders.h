/* Data available on the readers of a subscriber, on request of the
 * application: an application's data-on-readers listener that does not
 * read the readers itself asks the subscriber to notify them
 * (PRESPsReaderGroup_notifyPsReaders posts the "Notify Readers event."),
 * and on the facade's event thread every enabled reader of the group that
 * still has unread data hears data available through its listener chain
 * (reader, subscriber, service; the service never for reader kinds 0x3C
 * and 0x3D).
 *
 * Threads: the walk runs on the facade's event thread with the group's
 * exclusive area held (the area every reader row of the group shares), so
 * the readers' listeners run inside it, as every reader listener does.
 */
#ifndef pres_psService_PsNotifyReaders_h
#define pres_psService_PsNotifyReaders_h

#include <stdint.h>

#include "log/Export.h"

ORX_EXTERN_C_BEGIN

struct ORXEventCookie;
struct ORXEventListener;
struct ORXNtpTime;
struct PRESPsService;
struct VRAKWeakReference;
struct VRAKWorker;

/* The event listener record of the notify-readers event. */
#define PRES_PS_SERVICE_NOTIFY_READERS_RECORD 17

/* For every enabled reader of the group named by groupRef whose
 * data-available flag is set: offers data available to the first
 * listener of its chain whose mask has the bit; when a listener was
 * called, the reader's data-available flag and the group's
 * data-on-readers flag drop. Either way the data-available bit leaves the
 * reader's status condition and the data-on-readers bit the group's (a
 * condition left with no active status is cleared). A group that is gone
 * or not enabled: 1, nothing done. 0 (logged) when a table cannot be
 * walked; readers handled before that keep their changes. */
ORXDllExport int32_t PRESPsService_notifyPsReaders(struct PRESPsService *service,
                                                   const struct VRAKWeakReference *groupRef,
                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The handler of the notify-readers event: the cookie holds the group's
 * weak reference; nothing while the service is not enabled. Returns 0
 * (the event does not repeat). */
ORXDllExport int32_t PRESPsService_onNotifyPsReadersListener(
    const struct ORXEventListener *listener, struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
    const struct ORXNtpTime *now, const struct ORXNtpTime *time, const struct ORXNtpTime *snooze,
    const struct ORXEventCookie *cookie, struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsNotifyReaders_h */
