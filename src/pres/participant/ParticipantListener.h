/* The participant's listeners: the local-participant configuration listener
 * the discovery plug-in manager installs.
 *
 * The participant calls the configuration listener's operations, each with
 * the listener record itself first:
 *   - onAfterLocalParticipantEnabled once the participant is enabled;
 *   - onAfterLocalParticipantPropertyChanged after a property change took
 *     effect (out cell cleared to 0 before the call);
 *   - onBeforeLocalParticipantShutdown at the first pre-shutdown;
 *   - onAfterLocalParticipantShutdown whenever a shutdown returns, also a
 *     refused or failed one.
 * Their results are not used; a null operation is skipped. The record stays
 * the caller's and must outlive the participant or be replaced first.
 *
 * Locking: the listener is stored under the participant exclusive area, which
 * is also held where the pre-shutdown operation is called.
 */
#ifndef pres_participant_ParticipantListener_h
#define pres_participant_ParticipantListener_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "pres/participant/Participant.h"

ORX_EXTERN_C_BEGIN

struct VRAKWorker;

struct PRESLocalParticipantConfigListener {
    int32_t (*onAfterLocalParticipantEnabled)(const struct PRESLocalParticipantConfigListener *listener,
                                              const struct MIGRtpsGuid *guid,
                                              const struct PRESParticipantProperty *property,
                                              struct VRAKWorker *worker);
    int32_t (*onAfterLocalParticipantPropertyChanged)(const struct PRESLocalParticipantConfigListener *listener,
                                                      uint64_t *cell, const struct MIGRtpsGuid *guid,
                                                      const struct PRESParticipantProperty *property,
                                                      struct VRAKWorker *worker);
    int32_t (*onBeforeLocalParticipantShutdown)(const struct PRESLocalParticipantConfigListener *listener,
                                                const struct MIGRtpsGuid *guid, struct VRAKWorker *worker);
    int32_t (*onAfterLocalParticipantShutdown)(const struct PRESLocalParticipantConfigListener *listener,
                                               const struct MIGRtpsGuid *guid, struct VRAKWorker *worker);
    void *parameter; /* the installer's */
};

/* Stores the configuration listener (null removes it) under the participant
 * exclusive area. 0 when the area cannot be entered (logged, nothing
 * stored); a failure to leave it is logged and the result stays 1. */
ORXDllExport int32_t PRESParticipant_setLocalParticipantConfigListener(
    struct PRESParticipant *participant, const struct PRESLocalParticipantConfigListener *listener,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_participant_ParticipantListener_h */
