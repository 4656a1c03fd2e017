/* Removal and unregistration of one remote participant; see
 * RemoteParticipantRemovalStep.h. */
#include "disc/remoteParticipant/RemoteParticipantRemovalStep.h"

#include "disc/remoteParticipant/RemoteParticipantRemoval.h"
#include "pres/participant/Participant.h"
#include "pres/participant/ParticipantEvents.h"

namespace zeph::disc::detail {

// Both functions take the outcome from a reason code instead of the called function's own result,
// and removal first tries the operation installed on the participant.
PRESReturnCode_t removeRemoteParticipant(PRESParticipant *participant, const MIGRtpsGuidPrefix *prefix,
                                         VRAKWorker *worker) noexcept
{
    const PRESParticipantRemoteOperations *operations = participant->remoteOperations;
    // The operations table may be there without this entry, so both pointers are tested before the
    // call.
    if (operations != nullptr && operations->removeRemoteParticipant != nullptr) {
        return (PRESReturnCode_t)operations->removeRemoteParticipant(participant, prefix, worker);
    }
    // The reason starts as an error, so a call that leaves it unwritten is reported as failed, not
    // as removed.
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    (void)PRESParticipant_removeRemoteParticipant(participant, &reason, prefix, worker);
    return reason;
}

PRESReturnCode_t unregisterRemoteParticipant(PRESParticipant *participant, const MIGRtpsGuidPrefix *prefix,
                                             VRAKWorker *worker) noexcept
{
    // Unregistration does not consult the installed operations; it goes straight to the
    // participant function.
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    (void)PRESParticipant_unregisterRemoteParticipant(participant, &reason, prefix, worker);
    return reason;
}

} // namespace zeph::disc::detail
