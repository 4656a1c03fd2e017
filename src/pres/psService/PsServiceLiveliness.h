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
#include "pres/psService/PsServiceRecords.h"

ORX_EXTERN_C_BEGIN

struct VRAKWorker;

/* The service's liveliness bookkeeping (PRESPsServiceCore): the places of
 * the durations and of the epochs. */
#define PRES_PS_LIVELINESS_DURATION_AUTOMATIC_ASSERT 0            /* two: not protected, protected */
#define PRES_PS_LIVELINESS_DURATION_MANUAL_BY_PARTICIPANT_LEASE 2 /* the shortest such writer lease */
#define PRES_PS_LIVELINESS_EPOCH_MANUAL_BY_PARTICIPANT 0
#define PRES_PS_LIVELINESS_EPOCH_MANUAL_BY_TOPIC 1
#define PRES_PS_LIVELINESS_EPOCH_READER 2

/* The writer liveliness event's cookie. */
struct PRESPsServiceWriterLivelinessCookie {
    int32_t epoch;
    int32_t kind; /* PRES_PS_LIVELINESS_MANUAL_BY_PARTICIPANT or _BY_TOPIC */
};

/* The find-minimum event's cookie. */
struct PRESPsServiceFindMinCookie {
    int32_t endpointKind; /* 2: writers (readers: 1, nothing to do yet) */
    int32_t livelinessKind;
    int32_t protectedLiveliness;
};

/* Walks the enabled writers of livelinessKind with a finite lease:
 * AUTOMATIC (those of the given protection only): the shortest automatic
 * assert period becomes the service's and the participant's automatic
 * liveliness rate of that protection (PRESParticipant_setLivelinessUpdateRate);
 * MANUAL_BY_PARTICIPANT: the shortest lease becomes the service's; both
 * manual kinds then post their writer liveliness event at the earliest
 * check (at once for a writer already past its lease). Other endpoint
 * kinds: 1, nothing done. 0 (logged) on failure. */
ORXDllExport int32_t PRESPsService_findMinAssertPeriodOrLeaseDuration(struct PRESPsService *service,
                                                                      int32_t endpointKind, int32_t livelinessKind,
                                                                      int32_t protectedLiveliness,
                                                                      struct VRAKWorker *worker) ORX_NOEXCEPT;

/* A writer's liveliness QoS changed (old values infinite: enabled; new
 * infinite: destroyed): posts the find-minimum event at once when the
 * minimum of its kind may change. 0 (logged) for an unknown kind or a
 * refused post. */
ORXDllExport int32_t PRESPsService_updateWriterMinAssertPeriodOrLeaseDuration(
    struct PRESPsService *service, const struct ORXNtpTime *oldAssertPeriod, const struct ORXNtpTime *newAssertPeriod,
    const struct ORXNtpTime *oldLease, const struct ORXNtpTime *newLease, int32_t livelinessKind,
    int32_t protectedLiveliness, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The find-minimum event: runs the walk of its cookie, never re-arms. */
ORXDllExport int32_t PRESPsService_onFindMinAssertPeriodOrLeaseDurationListener(
    const struct ORXEventListener *listener, struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
    const struct ORXNtpTime *now, const struct ORXNtpTime *time, const struct ORXNtpTime *snooze,
    const struct ORXEventCookie *cookie, struct VRAKWorker *worker) ORX_NOEXCEPT;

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
