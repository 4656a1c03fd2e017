/* Release of what a remote participant record holds. See
 * RemoteParticipantFinalize.h. Every buffer goes back to the participant
 * pool it came from; a pool that was never created (its limit 0) has
 * lent nothing. */
#include "pres/participant/RemoteParticipantFinalize.h"

#include "pres/participant/Participant.h"
#include "pres/participant/RemoteParticipantRecord.h"
#include "pres/security/SampleHashList.h"
#include "vrak/fastBuffer/FastBufferPool.h"

namespace {

/* Gives *buffer back to pool and clears it. */
template <typename T>
void rpfGiveBack(VRAKFastBufferPool *pool, T **buffer) noexcept
{
    if (*buffer != nullptr && pool != nullptr) VRAKFastBufferPool_returnBuffer(pool, (void *)*buffer);
    *buffer = nullptr;
}

} // namespace

void PRESParticipant_finalizeRemoteParticipantImmutableBootstrapRW(struct PRESParticipant *participant,
                                                                   struct PRESRemoteParticipantRW *rw,
                                                                   struct VRAKWorker *worker) noexcept
{
    (void)worker;
    PRESRemoteParticipantAnnounced &a = rw->announced;
    /* Samples come from the security channel; until it lends them no
     * record holds one, so there is nothing to hand back. */
    a.identityTokenSample = nullptr;
    rpfGiveBack(participant->remoteParticipantTransportInfoPool, &a.transportInfo.items);
    a.transportInfo.maximum = 0;
    a.transportInfo.length = 0;
    a.domainTag = VRAK_WEAK_REFERENCE_INITIALIZER;
}

void PRESParticipant_finalizeRemoteParticipantRW(struct PRESParticipant *participant,
                                                 struct PRESRemoteParticipantRW *rw, struct VRAKWorker *worker) noexcept
{
    rpfGiveBack(participant->remoteParticipantUserDataPool, &rw->userData.buffer);
    rw->userData.maximum = 0;
    rw->userData.length = 0;
    PRESParticipant_finalizeRemoteParticipantImmutableBootstrapRW(participant, rw, worker);
    rpfGiveBack(participant->remoteParticipantNamePool, &rw->config.participantName.name);
    rpfGiveBack(participant->remoteParticipantNamePool, &rw->config.participantName.roleName);
    /* Items and strings share one buffer that starts with the items. */
    rpfGiveBack(participant->remoteParticipantPropertyListPool, &rw->property.items);
    rw->property = PRESSequenceProperty{};
    if (rw->sampleHashList.size > 0 && participant->sampleHashPool != nullptr) {
        PRESSampleHashList_clear(&rw->sampleHashList, participant->sampleHashPool);
    }
}

void PRESParticipant_finalizeRemoteParticipantRecord(void *participant, const void *key, const void *readOnlyArea,
                                                     void *readWriteArea, struct VRAKWorker *worker) noexcept
{
    (void)key;
    (void)readOnlyArea;
    if (participant == nullptr || readWriteArea == nullptr) return;
    PRESParticipant_finalizeRemoteParticipantRW(static_cast<PRESParticipant *>(participant),
                                                static_cast<PRESRemoteParticipantRW *>(readWriteArea), worker);
}
