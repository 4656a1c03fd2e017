/* The removal and unregistration of one remote participant as the purge
 * and the bootstrap assertion need them.
 *
 * Removal goes through the participant's remote operations
 * (removeRemoteParticipant, pres/participant/ParticipantEvents.h) when the
 * remote-participant component installed them: that is the complete
 * teardown. Without them a minimal teardown runs here: every remote
 * endpoint of the prefix leaves the publication/subscription service (its
 * matches and statuses with them), the liveliness channel forgets the
 * participant, its security records are posted for removal, and the record
 * leaves "remoteParticipant".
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
