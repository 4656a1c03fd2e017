/* Purge of the instances of anonymous keyed readers: the built-in readers
 * whose samples come through the anonymous reader service rather than from
 * matched remote writers (the participant announcement reader, the
 * locator-ping reader).
 *
 *     PRESPsReader_postOnPurgeAnonReaderNoWritersInstancesEvent(reader, worker); // once, at enable
 *     ... every purge period, on the facade's event thread:
 *         instances unchanged for longer than the reader's anonInstancePurgeDelay
 *         that hold no sample and have no writer are removed
 *     PRESPsReader_purgeAnonReaderInstance(reader, &handle, worker);             // one at once
 *
 * The purge period is the one of the table database (its clean-up period)
 * that the reader's participant was created with; a participant on the
 * passive facade has none, and then no purge event exists.
 */
#ifndef pres_psService_PsReaderAnonymousPurge_h
#define pres_psService_PsReaderAnonymousPurge_h

#include <stdint.h>

#include "log/Export.h"
#include "osapi/utility/Time.h"

/* The record of the service's event listeners that runs the periodic
 * purge (PRESPsReader_onPurgeAnonReaderNoWritersInstances). */
#define PRES_PS_SERVICE_PURGE_ANON_READER_RECORD 37

ORX_EXTERN_C_BEGIN

struct ORXEventCookie;
struct ORXEventListener;
struct PRESInstanceHandle;
struct PRESPsReader;
struct VRAKWorker;

/* Posts the reader's periodic purge on the protocol facade's event
 * generator, first due one purge period from now (saturating: an infinite
 * period never fires). Each call posts a new event. 1 when posted, and also
 * when the participant has no purge period (the passive facade: nothing is
 * posted); 0 when the generator refuses it (logged). */
ORXDllExport int32_t PRESPsReader_postOnPurgeAnonReaderNoWritersInstancesEvent(struct PRESPsReader *reader,
                                                                               struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The purge event's listener (its record is the service's). Removes every
 * registered instance of the reader's collator whose state changed longer
 * than the reader's anonInstancePurgeDelay before now (exactly the delay is
 * kept) and that holds no sample and has no writer; then asks to fire again
 * one period later (1). A reader that is gone or no longer alive ends the
 * event (0). */
ORXDllExport int32_t PRESPsReader_onPurgeAnonReaderNoWritersInstances(
    const struct ORXEventListener *listener, struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
    const struct ORXNtpTime *now, const struct ORXNtpTime *time, const struct ORXNtpTime *snooze,
    const struct ORXEventCookie *cookie, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Removes one instance of the reader's collator completely, whatever the
 * reader's state. 1 when removed; 0 when the reader is gone, the instance is
 * unknown or cannot be removed (a WARNING). */
ORXDllExport int32_t PRESPsReader_purgeAnonReaderInstance(struct PRESPsReader *reader,
                                                          const struct PRESInstanceHandle *handle,
                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;

/* 1 when the handle names a registered instance of the reader's collator
 * (a keyed reader); 0 otherwise, and for a reader that is gone or not
 * alive (logged). */
ORXDllExport int32_t PRESPsReader_isInstanceRegistered(struct PRESPsReader *reader,
                                                       const struct PRESInstanceHandle *handle,
                                                       struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsReaderAnonymousPurge_h */
