/* The purge of the queues a keyed reader's collator keeps of remote
 * writers no longer alive.
 *
 * PRESPsService_schedulePurgeNotAliveWriters posts the purge for a keyed
 * reader whose collator keeps the queues of writers no longer alive, at
 * now + the collator's autopurge delay, unless one is already scheduled
 * (1; 0 when the post was refused). It is called where a writer stops
 * counting for the reader: a match removed, a writer found not alive.
 * PRESPsService_onPurgeNotAliveWritersEvent deletes the expired inactive
 * queues that no match names any more and re-arms while inactive queues
 * remain.
 *
 * Threads: the event runs on the facade's event thread and enters only
 * the reader's area.
 */
#ifndef pres_psService_PsNotAliveWriterPurge_h
#define pres_psService_PsNotAliveWriterPurge_h

#include <stdint.h>

#include "event/generator/Generator.h"
#include "log/Export.h"
#include "pres/psService/records/PsServiceRecords.h"

/* The record of the service's event listeners that runs the purge
 * (PRESPsService_onPurgeNotAliveWritersEvent). */
#define PRES_PS_SERVICE_PURGE_NOT_ALIVE_WRITERS_RECORD 38

ORX_EXTERN_C_BEGIN

struct VRAKWorker;

/* The purge event's cookie: the reader's row. */
struct PRESPsServicePurgeNotAliveWritersCookie {
    struct VRAKWeakReference readerRef;
};

/* Runs inside the reader row's area. */
ORXDllExport int32_t PRESPsService_schedulePurgeNotAliveWriters(struct PRESPsService *service,
                                                                const struct PRESPsServiceReaderRW *readerRW,
                                                                struct VRAKWorker *worker) ORX_NOEXCEPT;

ORXDllExport int32_t PRESPsService_onPurgeNotAliveWritersEvent(
    const struct ORXEventListener *listener, struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
    const struct ORXNtpTime *now, const struct ORXNtpTime *time, const struct ORXNtpTime *snooze,
    const struct ORXEventCookie *cookie, struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsNotAliveWriterPurge_h */
