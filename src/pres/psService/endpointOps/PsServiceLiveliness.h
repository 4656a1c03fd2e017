/* Liveliness of local writers whose liveliness is asserted by hand.
 *
 * PRESPsService_onWriterLivelinessEvent checks the writers of one manual
 * kind (the cookie's): MANUAL_BY_TOPIC writers lose their liveliness when
 * a whole lease passed since their last assertion (a write or an explicit
 * assertion, lastWriteTime) and MANUAL_BY_PARTICIPANT writers when a whole
 * lease passed since the participant's last liveliness update. A lease
 * that ends exactly at now counts as passed. A loss is reported once: the
 * writer's reference time moves to now and the writer is not judged again
 * until it asserts after that. The report adds one to the liveliness lost
 * status and goes through the listener chain (writer, publisher, service),
 * the status condition and the monitoring hook; the change counter is put
 * back when no listener took it. A writer that asserted since its
 * reference time is checked again one lease (MANUAL_BY_TOPIC) or half a
 * lease (MANUAL_BY_PARTICIPANT) after now. The event re-arms at the
 * earliest check of the writers of its kind and drops itself when none
 * qualifies, when the service is disabled, or when its epoch (the
 * service's writer liveliness epoch of its kind, which every new posting
 * of the kind moves on) is stale, after doing its walk.
 *
 * PRESPsService_postWriterLivelinessEvent moves the kind's epoch on and
 * posts the event at time on the facade's generator (0 when refused).
 *
 * Threads: the event runs on the facade's event thread and enters one
 * writer row's area at a time; the epochs and the minimum lease are read
 * and changed under the service's exclusive area.
 */
#ifndef pres_psService_PsServiceLiveliness_h
#define pres_psService_PsServiceLiveliness_h

#include <stdint.h>

#include "event/generator/Generator.h"
#include "log/Export.h"
#include "pres/psService/endpointOps/PsLivelinessMinimum.h"
#include "pres/psService/records/PsServiceRecords.h"

ORX_EXTERN_C_BEGIN

struct VRAKWorker;

/* The writer liveliness event's cookie. */
struct PRESPsServiceWriterLivelinessCookie {
    int32_t epoch;
    int32_t kind; /* PRES_PS_LIVELINESS_MANUAL_BY_PARTICIPANT or _BY_TOPIC */
};

ORXDllExport int32_t PRESPsService_postWriterLivelinessEvent(struct PRESPsService *service, int32_t kind,
                                                             const struct ORXNtpTime *time,
                                                             struct VRAKWorker *worker) ORX_NOEXCEPT;

ORXDllExport int32_t PRESPsService_onWriterLivelinessEvent(const struct ORXEventListener *listener,
                                                           struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
                                                           const struct ORXNtpTime *now, const struct ORXNtpTime *time,
                                                           const struct ORXNtpTime *snooze,
                                                           const struct ORXEventCookie *cookie,
                                                           struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsServiceLiveliness_h */
