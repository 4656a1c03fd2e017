/* The remote-participant component's remote operations
 * (RemoteParticipantOperations.h). The table is constant; installing it
 * writes one pointer of a participant that is not enabled yet. */
#include "disc/remoteParticipant/RemoteParticipantOperations.h"

#include <string.h>

#include "disc/builtin/ParticipantBuiltinData.h"
#include "disc/builtin/RemoteParticipantParameterCopy.h"

#include "disc/remoteParticipant/RemoteParticipantHandshake.h"
#include "disc/remoteParticipant/RemoteParticipantKeyRevision.h"
#include "disc/remoteParticipant/RemoteParticipantPurge.h"
#include "disc/remoteParticipant/RemoteParticipantRemoval.h"
#include "disc/remoteParticipant/RemoteParticipantTokens.h"
#include "pres/participant/Participant.h"
#include "pres/participant/ParticipantEvents.h"
#include "pres/participant/RemoteParticipantAuthorization.h"
#include "pres/participant/RemoteParticipantRecord.h"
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

/* ---- Admission of a participant whose authentication timed out ---- */

/* The data the admission asserts the participant from, kept per thread
 * until that thread's next copy (the time-out check admits on the event
 * thread, one participant at a time). */
struct TimedOutData {
    PRESParticipantParameter data;
    char partition[256];
};

int32_t copyTimedOutData(PRESParticipant *participant, const void **property, const PRESRemoteParticipantRW *remote,
                         VRAKWorker *worker) noexcept
{
    thread_local TimedOutData kept;
    memset(&kept, 0, sizeof(kept));
    PRESParticipantParameter_setPartitionBuffer(&kept.data, kept.partition);
    if (!PRESParticipant_copyRemoteParticipantPropertyFromRw(participant, &kept.data, remote, 1, 1, worker)) return 0;
    *property = &kept.data;
    return 1;
}

void checkTimedOutAuthentication(PRESParticipant *participant, const PRESRemoteParticipantSecurityRW *security,
                                 const MIGRtpsGuidPrefix *prefix, VRAKWorker *worker) noexcept
{
    PRESRemoteParticipant_checkAuthenticationTimeBasedLogging(participant, &security->authenticationStartTime, prefix,
                                                              worker);
}

/* Unauthenticated: no crypto tokens are sent; called with no area held. */
int32_t admitTimedOut(PRESParticipant *participant, PRESReturnCode_t *failReason, const MIGRtpsGuidPrefix *prefix,
                      const void *property, VRAKWorker *worker) noexcept
{
    return PRESParticipant_onAfterExistingRemoteParticipantAuthorized(
        participant, failReason, prefix, static_cast<const PRESParticipantParameter *>(property), 0, 0, worker);
}

const PRESParticipantRemoteOperations REMOTE_PARTICIPANT_OPERATIONS = {
    .writeToSecurityChannel = PRESParticipant_writeToSecurityChannel,
    .removeRemoteParticipant = PRESParticipant_removeRemoteParticipantOperation,
    .removeRemoteParticipantSecurityRecord = removeSecurityRecord,
    .createAndSendKeyRevision = PRESParticipant_createAndSendKeyRevisionOperation,
    .removePendingForRemovalRemoteEndpointsFromService = nullptr,
    .copyRemoteParticipantPropertyFromRw = copyTimedOutData,
    .checkAuthenticationTimeBasedLogging = checkTimedOutAuthentication,
    .onAfterExistingRemoteParticipantAuthorized = admitTimedOut,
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
