/* The purge of remote participants whose lease ran out: a periodic event
 * on the facade's event generator ("DP PURGE") walks "remoteParticipant"
 * and acts on every record whose lease has run out.
 *
 * What unregisters a silent peer: discovery unregisters a participant that
 * said goodbye (its dispose/unregister sample); a participant that simply
 * goes silent is unregistered here, by the walk, only when the participant
 * runs the stateless participant discovery reader (property
 * "dds.participant.discovery_config.use_stateless_participant_discovery_reader").
 * Without that reader the walk removes only participants that were already
 * unregistered, and only when the participant purges unregistered
 * participants (remoteParticipantLivelinessCheck); a registered silent peer
 * stays until discovery unregisters it. The walk removes an unregistered
 * participant whose lease ran out with the log line "Remote participant
 * 0x%08X,0x%08X,0x%08X due to lost liveliness." and every match of its
 * endpoints goes with it.
 *
 * The period follows the shortest lease among the records not acted on,
 * never longer than the participant-loss detection period
 * (remoteParticipantLivelinessCheckPeriod); a bootstrap announcement with
 * a shorter lease shortens it at once.
 *
 * Concurrency: the period and the started flag are written by the
 * assertion thread (under the participant's exclusive area) and by the
 * event thread (without it): both are atomics, the period one 64-bit word
 * (seconds in the high half, fraction in the low half) that the assertion
 * only ever lowers with a compare-and-swap. The walk reads each record
 * without taking its lock when the record is not being changed, and takes
 * the participant's exclusive area only around a removal or
 * unregistration.
 */
#ifndef disc_remoteParticipant_RemoteParticipantPurge_h
#define disc_remoteParticipant_RemoteParticipantPurge_h

#include <stdint.h>

#include "event/generator/Generator.h"
#include "log/Export.h"
#include "osapi/utility/Time.h"

ORX_EXTERN_C_BEGIN

struct PRESParticipant;
struct PRESRemoteParticipantPurgeListener;
struct VRAKWorker;

/* The listener of participant, its period the participant-loss detection
 * period, not started; null (logged) when it cannot be allocated. */
ORXDllExport struct PRESRemoteParticipantPurgeListener *
PRESRemoteParticipantPurgeListener_new(struct PRESParticipant *participant) ORX_NOEXCEPT;

/* Frees the listener. The caller makes sure its event can no longer fire
 * (the facade's event thread stopped). Null is accepted. */
ORXDllExport void
PRESRemoteParticipantPurgeListener_delete(struct PRESRemoteParticipantPurgeListener *listener) ORX_NOEXCEPT;

/* Posts (or re-times) the event due at now plus the current period. 1 and
 * started on success; 0 (logged) when it cannot be posted, started left as
 * it was. */
ORXDllExport int32_t PRESRemoteParticipantPurgeListener_start(struct PRESRemoteParticipantPurgeListener *listener)
    ORX_NOEXCEPT;

/* Lowers the period to period when it is strictly shorter; a started
 * listener's event is re-timed to now plus the new period (when that post
 * fails, logged, the new period applies from the next firing). An equal or
 * longer period changes nothing. */
ORXDllExport void
PRESRemoteParticipantPurgeListener_updateDetectionPeriod(struct PRESRemoteParticipantPurgeListener *listener,
                                                         const struct ORXNtpTime *period) ORX_NOEXCEPT;

/* The event: walks the table, acts on expired leases, recomputes the
 * period and re-arms at now plus it. Always 1. */
ORXDllExport int32_t PRESRemoteParticipantPurgeListener_onEvent(
    const struct ORXEventListener *listener, struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
    const struct ORXNtpTime *now, const struct ORXNtpTime *time, const struct ORXNtpTime *snooze,
    const struct ORXEventCookie *cookie, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The current period and whether the event was posted once. */
ORXDllExport void
PRESRemoteParticipantPurgeListener_getDetectionPeriod(const struct PRESRemoteParticipantPurgeListener *listener,
                                                      struct ORXNtpTime *period) ORX_NOEXCEPT;
ORXDllExport int32_t
PRESRemoteParticipantPurgeListener_isStarted(const struct PRESRemoteParticipantPurgeListener *listener) ORX_NOEXCEPT;

/* The participant's purge, as its remote operations' startPurge: makes the
 * participant's listener (participant->purgeListener) when it has none and
 * starts it. 1 on success; 0 (logged) otherwise. A listener made here is
 * stopped with the facade's event thread at the participant's shutdown
 * and freed by its deletion (participant->purgeListenerDelete). */
ORXDllExport int32_t PRESParticipant_startRemoteParticipantPurge(struct PRESParticipant *participant,
                                                                 struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* disc_remoteParticipant_RemoteParticipantPurge_h */
