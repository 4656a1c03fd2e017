/* The inter-participant liveliness channel's decisions that need neither
 * endpoints nor the service: what one received liveliness sample refreshes,
 * the automatic assertion period of a writer, and the schedule of the
 * automatic liveliness messages of the two channel variants (non-secure 0,
 * secure 1).
 *
 * The schedule follows the channel's events by generation: each variant
 * has an epoch; a rate change or a retirement advances it, and an event
 * whose cookie carries an older epoch (signed 32-bit difference below 0) is
 * dropped when it comes due. No posted event is ever searched for or
 * cancelled.
 *
 * Locking: the schedule is used under the channel's exclusive area; sample
 * processing holds no lock of its own (the refresh takes the participant's
 * table locks).
 */
#ifndef pres_participant_InterParticipantLiveliness_h
#define pres_participant_InterParticipantLiveliness_h

#include <stdint.h>

#include "log/Export.h"
#include "osapi/utility/Time.h"

#define PRES_INTER_PARTICIPANT_VARIANT_NON_SECURE 0u
#define PRES_INTER_PARTICIPANT_VARIANT_SECURE 1u
#define PRES_INTER_PARTICIPANT_VARIANT_COUNT 2u

/* Results of PRESInterParticipantReader_processSample. */
#define PRES_INTER_PARTICIPANT_SAMPLE_REFRESHED 1
#define PRES_INTER_PARTICIPANT_SAMPLE_SKIPPED 0
#define PRES_INTER_PARTICIPANT_SAMPLE_FAILED (-1)

ORX_EXTERN_C_BEGIN

struct PRESInterParticipantData;
struct PRESParticipant;
struct PRESSampleInfo;
struct VRAKWorker;

/* ---- Received samples ------------------------------------------------------ */
/* One sample taken from a liveliness reader (secure: the secure reader).
 * Alive samples of kind 1 (automatic) or 2 (manual) refresh the remote
 * participant named by the sample's key; disposed and no-writers samples
 * and other kinds are skipped silently, other instance states are logged.
 * A sample whose key names a participant other than the one whose writer
 * sent it (the GUID prefix of the sample information's publication handle)
 * refreshes nothing: it is dropped with a rate-limited warning, so that no
 * participant can keep another alive. A failed refresh (also an unknown
 * participant) is logged as "Updating liveliness failed". */
ORXDllExport int32_t PRESInterParticipantReader_processSample(struct PRESParticipant *participant,
                                                              const struct PRESInterParticipantData *sample,
                                                              const struct PRESSampleInfo *info, int32_t secure,
                                                              struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Each of count samples (samples[i] with infos[i]) in order; a failure does
 * not stop the rest. */
ORXDllExport void PRESInterParticipantReader_processSamples(struct PRESParticipant *participant, void **samples,
                                                            void **infos, int32_t count, int32_t secure,
                                                            struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Assertion period ------------------------------------------------------ */
/* lease / assertionCount in 16.16 fixed point, computed with 64-bit
 * operands: q = ((low 32 bits of the lease seconds) << 16 | the upper 16
 * bits of the fraction) / count, seconds q >> 16, fraction the low 16 bits
 * of q << 16 (truncating). An infinite lease gives an infinite period; a
 * count of 0 or below counts as 1. */
ORXDllExport void PRESInterParticipant_getAssertionPeriod(struct ORXNtpTime *period, const struct ORXNtpTime *lease,
                                                          int32_t assertionCount) ORX_NOEXCEPT;

/* ---- Schedule of automatic messages -------------------------------------- */
/* The cookie posted with an automatic event. */
struct PRESInterParticipantEventCookie {
    uint32_t epoch;
    uint32_t variant; /* PRES_INTER_PARTICIPANT_VARIANT_* */
};

struct PRESInterParticipantSchedule {
    struct ORXNtpTime automaticPeriod[PRES_INTER_PARTICIPANT_VARIANT_COUNT];
    uint32_t epoch[PRES_INTER_PARTICIPANT_VARIANT_COUNT];
    struct ORXNtpTime lastManualAssertTime;
    /* 1: no automatic message while a manual assertion is younger than the
     * period. Only ever goes from 1 to 0. */
    int32_t skipAutomaticAfterManual;
};

/* Infinite periods, epochs 0, no manual assertion yet. */
ORXDllExport void PRESInterParticipantSchedule_init(struct PRESInterParticipantSchedule *schedule,
                                                    int32_t skipAutomaticAfterManual) ORX_NOEXCEPT;
/* Stores the variant's period and advances its epoch (the pending event
 * turns stale). 1 with *cookie and *time (now + period, saturating) when an
 * event is to be posted; 0 for an infinite period. A variant outside 0..1
 * changes nothing and gives 0. */
ORXDllExport int32_t PRESInterParticipantSchedule_changeRate(struct PRESInterParticipantSchedule *schedule,
                                                             struct PRESInterParticipantEventCookie *cookie,
                                                             struct ORXNtpTime *time, const struct ORXNtpTime *period,
                                                             uint32_t variant,
                                                             const struct ORXNtpTime *now) ORX_NOEXCEPT;
/* Retires the pending event of one variant (variant 0 or 1), or of both
 * (PRES_INTER_PARTICIPANT_VARIANT_COUNT). */
ORXDllExport void PRESInterParticipantSchedule_retire(struct PRESInterParticipantSchedule *schedule,
                                                      uint32_t variant) ORX_NOEXCEPT;
ORXDllExport void PRESInterParticipantSchedule_manualAsserted(struct PRESInterParticipantSchedule *schedule,
                                                              const struct ORXNtpTime *now) ORX_NOEXCEPT;
/* Clears skipAutomaticAfterManual for good when vendorId is neither this
 * system's nor its sibling product's: such peers expect the automatic
 * messages whatever the manual ones. */
ORXDllExport void PRESInterParticipantSchedule_remoteVendorSeen(struct PRESInterParticipantSchedule *schedule,
                                                                uint16_t vendorId) ORX_NOEXCEPT;
/* An automatic event come due at now. 0: stale (older epoch, or a cookie
 * naming no variant), drop it. 1: re-arm at *newTime, and *write says
 * whether one automatic message is to be written on the cookie's variant
 * now. With skipAutomaticAfterManual and a manual assertion no older than
 * the period, nothing is written and the event moves to
 * lastManualAssertTime + period; when that is not after now (the manual
 * assertion is exactly one period old) it moves to the next clock tick,
 * now plus one fraction unit, so that the event does not fire again at the
 * same instant. */
ORXDllExport int32_t PRESInterParticipantSchedule_onEvent(struct PRESInterParticipantSchedule *schedule, int32_t *write,
                                                          struct ORXNtpTime *newTime,
                                                          const struct PRESInterParticipantEventCookie *cookie,
                                                          const struct ORXNtpTime *now) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_participant_InterParticipantLiveliness_h */
