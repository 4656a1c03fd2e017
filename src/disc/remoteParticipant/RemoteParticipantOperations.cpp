/* The remote-participant component's remote operations
 * (RemoteParticipantOperations.h). The table is constant; installing it
 * writes one pointer of a participant that is not enabled yet. */
#include "disc/remoteParticipant/RemoteParticipantOperations.h"

#include "disc/remoteParticipant/RemoteParticipantPurge.h"
#include "disc/remoteParticipant/RemoteParticipantRemoval.h"
#include "pres/participant/Participant.h"
#include "pres/participant/ParticipantEvents.h"

namespace {

const PRESParticipantRemoteOperations REMOTE_PARTICIPANT_OPERATIONS = {
    .writeToSecurityChannel = nullptr,
    .removeRemoteParticipant = PRESParticipant_removeRemoteParticipantOperation,
    .removeRemoteParticipantSecurityRecord = nullptr,
    .createAndSendKeyRevision = nullptr,
    .removePendingForRemovalRemoteEndpointsFromService = nullptr,
    .copyRemoteParticipantPropertyFromRw = nullptr,
    .checkAuthenticationTimeBasedLogging = nullptr,
    .onAfterExistingRemoteParticipantAuthorized = nullptr,
    .getEndpointSecurityInfo = nullptr,
    .startPurge = PRESParticipant_startRemoteParticipantPurge,
    .getSecurityChannelSample = nullptr,
    .getSecurityChannelDataHolderPool = nullptr,
    .returnSecurityChannelSample = nullptr,
    .ignoreRemoteParticipantBySubjectName = nullptr,
    .getIdentityTokenSample = nullptr,
    .getTokenOfIdentityTokenSample = nullptr,
};

} // namespace

const struct PRESParticipantRemoteOperations *PRESParticipant_getRemoteParticipantOperations(void) noexcept
{
    return &REMOTE_PARTICIPANT_OPERATIONS;
}

int32_t PRESParticipant_attachRemoteParticipantOperations(struct PRESParticipant *participant) noexcept
{
    if (participant->remoteOperations != nullptr) return 0;
    participant->remoteOperations = &REMOTE_PARTICIPANT_OPERATIONS;
    return 1;
}
