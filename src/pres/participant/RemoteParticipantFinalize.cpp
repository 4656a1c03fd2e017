/* Release of what a remote participant record holds. See
 * RemoteParticipantFinalize.h. Every buffer goes back to the participant
 * pool it came from; a pool that was never created (its limit 0) has
 * lent nothing. */
#include "pres/participant/RemoteParticipantFinalize.h"

#include "pres/participant/Participant.h"
#include "pres/participant/ParticipantEvents.h"
#include "pres/participant/PartitionTable.h"
#include "pres/participant/RemoteParticipantRecord.h"
#include "pres/participant/StringTable.h"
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

/* Drops the record's reference on its domain tag in the string table and
 * leaves it invalid. When the participant is being destroyed its tables
 * go before the records are finalized: with the string table's cursor
 * gone there is nothing left to release. */
void rpfReleaseDomainTag(PRESParticipant *participant, VRAKWeakReference *tag, VRAKWorker *worker) noexcept
{
    if (tag->manager != nullptr && participant->stringCursor != nullptr) {
        (void)PRESParticipant_removeStringWeakReference(participant, tag, worker);
    }
    *tag = VRAK_WEAK_REFERENCE_INITIALIZER;
}

/* The same for the record's partition in the QoS table. */
void rpfReleasePartition(PRESParticipant *participant, VRAKWeakReference *partition, VRAKWorker *worker) noexcept
{
    if (partition->manager != nullptr && partition->slot != VRAK_WEAK_REFERENCE_SLOT_NONE &&
        participant->partitionCursor != nullptr) {
        (void)PRESQosTable_removePartition(participant, partition, worker);
    }
    *partition = VRAK_WEAK_REFERENCE_INITIALIZER;
}

} // namespace

void PRESParticipant_returnIdentityTokenSample(struct PRESParticipant *participant, void **sample,
                                               struct VRAKWorker *worker) noexcept
{
    const PRESParticipantRemoteOperations *operations = participant->remoteOperations;
    if (*sample != nullptr && operations != nullptr && operations->returnSecurityChannelSample != nullptr) {
        operations->returnSecurityChannelSample(participant, *sample, PRES_PARTICIPANT_IDENTITY_TOKEN_SERVICE_ID,
                                                worker);
    }
    *sample = nullptr;
}

void PRESParticipant_finalizeRemoteParticipantImmutableBootstrapRW(struct PRESParticipant *participant,
                                                                   struct PRESRemoteParticipantRW *rw,
                                                                   struct VRAKWorker *worker) noexcept
{
    PRESRemoteParticipantAnnounced &a = rw->announced;
    PRESParticipant_returnIdentityTokenSample(participant, &a.identityTokenSample, worker);
    rpfGiveBack(participant->remoteParticipantTransportInfoPool, &a.transportInfo.items);
    a.transportInfo.maximum = 0;
    a.transportInfo.length = 0;
    rpfReleaseDomainTag(participant, &a.domainTag, worker);
}

void PRESParticipant_finalizeRemoteParticipantRW(struct PRESParticipant *participant,
                                                 struct PRESRemoteParticipantRW *rw, struct VRAKWorker *worker) noexcept
{
    rpfGiveBack(participant->remoteParticipantUserDataPool, &rw->userData.buffer);
    rw->userData.maximum = 0;
    rw->userData.length = 0;
    PRESParticipant_finalizeRemoteParticipantImmutableBootstrapRW(participant, rw, worker);
    rpfReleasePartition(participant, &rw->partition, worker);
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
