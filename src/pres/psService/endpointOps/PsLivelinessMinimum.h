/* The service-wide shortest liveliness periods of the local endpoints:
 * the automatic assert period of automatic writers (one minimum for
 * liveliness-protected writers, one for the others; it sets the
 * participant's automatic liveliness rate), the shortest lease of
 * manual-by-participant writers, and the shortest reader lease with the
 * reader liveliness check period it gives.
 *
 * Enabling, a liveliness change and destruction report an endpoint's old
 * and new values (infinite for "none"). A value that lowers a minimum, or
 * the removal of the value that was the minimum, posts the find-minimum
 * event ("SET DW LEASE DURATION" / "SET DR LEASE DURATION", at once), whose
 * handler walks the endpoint table under the service exclusive area and
 * stores the new minimum:
 *
 *     enable writer  -> update(inf, period, inf, lease) -> post find-min
 *     destroy writer -> update(period, inf, lease, inf) -> post find-min
 *     event thread   -> findMin: walk "pres psWriter", store the minimum,
 *                       PRESParticipant_setLivelinessUpdateRate
 *
 * The minima are read without a lock by the updates, which run under the
 * service exclusive area, and written by the find-minimum handler under
 * it. Posting never fails the caller's enabling or destruction.
 */
#ifndef pres_psService_PsLivelinessMinimum_h
#define pres_psService_PsLivelinessMinimum_h

#include <stdint.h>

#include "log/Export.h"
#include "osapi/utility/Time.h"

ORX_EXTERN_C_BEGIN

struct ORXEventCookie;
struct ORXEventListener;
struct PRESPsService;
struct VRAKWorker;

/* Position of the find-minimum listener among the service's event
 * listener records. */
#define PRES_PS_SERVICE_FIND_MIN_LIVELINESS_RECORD 18

/* Slots of the service core's livelinessDurations: the automatic assert
 * minimum of the writers that are not liveliness-protected, of those that
 * are, the manual-by-participant lease minimum, the reader lease minimum. */
#define PRES_PS_LIVELINESS_MIN_AUTOMATIC 0
#define PRES_PS_LIVELINESS_MIN_AUTOMATIC_PROTECTED 1
#define PRES_PS_LIVELINESS_MIN_MANUAL_BY_PARTICIPANT 2
#define PRES_PS_LIVELINESS_MIN_READER_LEASE 3
/* Slots of livelinessChangeCounters (the epochs of the liveliness
 * events): manual-by-participant writers, manual-by-topic writers,
 * readers. */
#define PRES_PS_LIVELINESS_EPOCH_MANUAL_BY_PARTICIPANT 0
#define PRES_PS_LIVELINESS_EPOCH_MANUAL_BY_TOPIC 1
#define PRES_PS_LIVELINESS_EPOCH_READER 2

/* A writer's assert period and lease went from old to new (infinite: the
 * writer was not there / is gone). Automatic kind: posts the find-minimum
 * event when the new period is below the minimum, or the old one was the
 * (finite) minimum. Manual kinds: posts it when the lease changed. 0
 * (logged) for an unknown kind or a failed post, 1 otherwise. */
ORXDllExport int32_t PRESPsService_updateWriterMinAssertPeriodOrLeaseDuration(
    struct PRESPsService *service, const struct ORXNtpTime *oldAssertPeriod, const struct ORXNtpTime *newAssertPeriod,
    const struct ORXNtpTime *oldLeaseDuration, const struct ORXNtpTime *newLeaseDuration, int32_t livelinessKind,
    int32_t livelinessProtected, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* A reader's lease went from old to new: a shorter lease becomes the
 * minimum at once (new reader liveliness epoch and check period, the reader
 * liveliness event posted); the removal of the minimum posts the
 * find-minimum event. 0 (logged) when a post failed. */
ORXDllExport int32_t PRESPsService_updateReaderMinLeaseDuration(struct PRESPsService *service,
                                                                const struct ORXNtpTime *oldLeaseDuration,
                                                                const struct ORXNtpTime *newLeaseDuration,
                                                                int32_t livelinessKind, int32_t livelinessProtected,
                                                                struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Walks the readers (endpointKind 1) or the enabled writers of
 * livelinessKind (endpointKind 2) under the service exclusive area and
 * stores the minimum; for automatic writers it also sets the
 * participant's automatic liveliness rate. Manual writers get a new epoch
 * and their liveliness event at the shortest lease from now. 0 (logged) on
 * a failure. */
ORXDllExport int32_t PRESPsService_findMinAssertPeriodOrLeaseDuration(struct PRESPsService *service,
                                                                      int32_t endpointKind, int32_t livelinessKind,
                                                                      int32_t livelinessProtected,
                                                                      struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The find-minimum event's handler: findMin with the cookie's three
 * values; a failure is logged. Always drops the event (0). */
ORXDllExport int32_t PRESPsService_onFindMinAssertPeriodOrLeaseDurationListener(
    const struct ORXEventListener *listener, struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
    const struct ORXNtpTime *now, const struct ORXNtpTime *time, const struct ORXNtpTime *snooze,
    const struct ORXEventCookie *cookie, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* 1 when the endpoint security mask marks liveliness as protected (valid
 * and liveliness-protected bits both set). */
ORXDllExport int32_t PRESPsService_isLivelinessProtected(uint32_t endpointSecurityMask) ORX_NOEXCEPT;

/* The reader liveliness event waits for the next writer it must judge
 * again: a walk takes the generation before it starts and ends in rearm
 * with the time it found (due: the earliest end of an alive writer's
 * finite lease, or now + the check period for a writer only a walk can
 * bring back; infinite when every writer is alive with an infinite lease).
 * Inside the service area, rearm sets *newTime and gives 1 to re-arm, or
 * marks the event lapsed and gives 0 for an infinite due; when a writer of
 * finite lease was asserted since the walk began (the generation moved) it
 * re-arms at now + the check period instead, as that writer may have
 * matched behind the walk. Under the service area, the assertion of a
 * remote writer of finite lease calls wake, which moves the generation and
 * posts the event at now + the check period when it lapsed or is armed
 * for later (0 when that posting failed, logged). A new check period posts
 * its own event. */
ORXDllExport uint32_t PRESPsService_readerLivelinessGeneration(const struct PRESPsService *service) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsService_rearmReaderLiveliness(struct PRESPsService *service, uint32_t generation,
                                                         const struct ORXNtpTime *now, const struct ORXNtpTime *due,
                                                         struct ORXNtpTime *newTime,
                                                         struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t PRESPsService_wakeReaderLiveliness(struct PRESPsService *service,
                                                        struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsLivelinessMinimum_h */
