/* The rate at which a participant asserts the liveliness of its AUTOMATIC
 * writers, one for writers without and one for writers with protected
 * liveliness.
 *
 * PRESParticipant_setLivelinessUpdateRate stores period (the shortest
 * automatic assert period of the writers, infinite: none) as the requested
 * period of its kind. The rate is the period when it is finite (seconds
 * below 0xFFFFFFFF, or 0xFFFFFFFF with a fraction below 0xFFFFFFFF) and
 * infinite otherwise; when it differs from the current rate of its kind it
 * becomes the current rate and the participant's liveliness channel, when
 * one is installed (onRateChange), is told. Runs under the participant's
 * exclusive area; a failure to enter or leave it is logged and the call
 * still returns 1.
 */
#ifndef pres_participant_ParticipantLivelinessRate_h
#define pres_participant_ParticipantLivelinessRate_h

#include <stdint.h>

#include "log/Export.h"
#include "osapi/utility/Time.h"

ORX_EXTERN_C_BEGIN

struct PRESParticipant;
struct VRAKWorker;

#define PRES_PARTICIPANT_LIVELINESS_UNPROTECTED 0
#define PRES_PARTICIPANT_LIVELINESS_PROTECTED 1

/* Told of a new automatic rate (the liveliness channel's hook). */
typedef int32_t (*PRESParticipantLivelinessRateChangeFunction)(void *param, const struct ORXNtpTime *rate,
                                                               int32_t protectedLiveliness, struct VRAKWorker *worker);

/* Zero-filled with the participant: both rates zero until first set. */
struct PRESParticipantAutomaticLiveliness {
    struct ORXNtpTime requestedPeriod[2];
    struct ORXNtpTime rate[2];
    PRESParticipantLivelinessRateChangeFunction onRateChange; /* null: no channel */
    void *onRateChangeParam;
};

ORXDllExport int32_t PRESParticipant_setLivelinessUpdateRate(struct PRESParticipant *participant,
                                                             const struct ORXNtpTime *period,
                                                             int32_t protectedLiveliness,
                                                             struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_participant_ParticipantLivelinessRate_h */
