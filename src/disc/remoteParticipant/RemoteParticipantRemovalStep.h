/* The removal and unregistration of one remote participant as the purge
 * and the bootstrap assertion need them.
 *
 * Removal goes through the participant's remote operations
 * (removeRemoteParticipant, pres/participant/ParticipantEvents.h) when the
 * discovery component installed them, else through
 * PRESParticipant_removeRemoteParticipant and
 * PRESParticipant_unregisterRemoteParticipant
 * (RemoteParticipantRemoval.h), whose results they pass on as reasons.
 *
 * Locking: the caller holds the participant's exclusive area and no cursor
 * of the worker on "remoteParticipant" (a started second cursor is fine).
 */
#ifndef disc_remoteParticipant_RemoteParticipantRemovalStep_h
#define disc_remoteParticipant_RemoteParticipantRemovalStep_h

#ifndef __cplusplus
#error "disc/remoteParticipant/RemoteParticipantRemovalStep.h is C++ only: a helper of the library's own code"
#endif

#include <stdint.h>

#include "mig/rtps/Rtps.h"
#include "pres/common/ReturnCode.h"

struct PRESParticipant;
struct VRAKWorker;

namespace zeph::disc::detail {

/* Removes the remote participant of prefix. PRES_RETURN_OK when removed,
 * PRES_RETURN_NOT_FOUND when there is no such record, PRES_RETURN_ERROR
 * (logged) otherwise. */
PRESReturnCode_t removeRemoteParticipant(PRESParticipant *participant, const MIGRtpsGuidPrefix *prefix,
                                         VRAKWorker *worker) noexcept;

/* Marks the remote participant of prefix unregistered; when its lease has
 * run out and the participant purges unregistered participants, removes
 * it at once. PRES_RETURN_OK, PRES_RETURN_NOT_FOUND or PRES_RETURN_ERROR
 * (logged). */
PRESReturnCode_t unregisterRemoteParticipant(PRESParticipant *participant, const MIGRtpsGuidPrefix *prefix,
                                             VRAKWorker *worker) noexcept;

} // namespace zeph::disc::detail

#endif /* disc_remoteParticipant_RemoteParticipantRemovalStep_h */
