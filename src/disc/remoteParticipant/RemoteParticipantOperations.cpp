/* The remote-participant component's remote operations
 * (RemoteParticipantOperations.h). The table is constant; installing it
 * writes one pointer of a participant that is not enabled yet. */
#include "disc/remoteParticipant/RemoteParticipantOperations.h"

#include "disc/remoteParticipant/RemoteParticipantHandshake.h"
#include "disc/remoteParticipant/RemoteParticipantKeyRevision.h"
#include "disc/remoteParticipant/RemoteParticipantPurge.h"
#include "disc/remoteParticipant/RemoteParticipantRemoval.h"
#include "disc/remoteParticipant/RemoteParticipantTokens.h"
#include "pres/participant/Participant.h"
#include "pres/participant/ParticipantEvents.h"
#include "pres/participant/RemoteParticipantSecurityFinalize.h"

namespace {

/* The queued removal of a security record (the main record a graceful
 * removal left behind): the event hands its own copy of the reference. */
int32_t removeSecurityRecord(PRESParticipant *participant, const VRAKWeakReference *securityRecord,
                             VRAKWorker *worker) noexcept
{
    VRAKWeakReference record = *securityRecord;
    return PRESParticipant_removeRemoteParticipantSecurityRecord(participant, &record, worker);
}

const PRESParticipantRemoteOperations REMOTE_PARTICIPANT_OPERATIONS = {
    .writeToSecurityChannel = PRESParticipant_writeToSecurityChannel,
    .removeRemoteParticipant = PRESParticipant_removeRemoteParticipantOperation,
    .removeRemoteParticipantSecurityRecord = removeSecurityRecord,
    .createAndSendKeyRevision = PRESParticipant_createAndSendKeyRevisionOperation,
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
    .writeParticipantTokenIfNeeded = PRESParticipant_writeParticipantTokenIfNeeded,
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
