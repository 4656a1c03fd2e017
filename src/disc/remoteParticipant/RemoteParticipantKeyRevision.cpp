/* The key revision cycle over the security channel and the service. See
 * RemoteParticipantKeyRevision.h. The table's context is the participant;
 * its channel and service are read under the participant's exclusive
 * area, which the cycle holds. */
#include "disc/remoteParticipant/RemoteParticipantKeyRevision.h"

#include "pres/participant/Participant.h"
#include "pres/participant/ParticipantEnable.h"
#include "pres/participant/RemoteParticipantKeyRevision.h"
#include "pres/psService/records/PsBuiltinChannelDispatch.h"
#include "pres/psService/matching/PsRemoteEndpoint.h"
#include "pres/psService/records/PsServiceCore.h"
#include "pres/securityChannel/SecurityChannel.h"

namespace {

// Binds the generic key revision cycle to a real participant through a table of small callbacks.
// Each callback receives the participant as an untyped context, looks up its service or security
// channel afresh and forwards the call, so no pointer to either is cached between steps. A missing
// service counts as success where there is nothing to re-protect or resend, while a missing
// channel fails the steps that stamp or write. The entry point fills the table and hands it to the
// cycle, whose result it returns unchanged.
PRESParticipant *krParticipant(void *context) noexcept { return static_cast<PRESParticipant *>(context); }

PRESPsService *krService(void *context) noexcept
{
    // Two levels can be absent: the operations table itself, or the service inside it. Both come
    // out as null, so callers test just the result.
    const PRESParticipantServiceOperations *ops = krParticipant(context)->serviceOperations;
    return ops != nullptr ? static_cast<PRESPsService *>(ops->service) : nullptr;
}

PRESSecurityChannel *krChannel(void *context) noexcept
{
    return static_cast<PRESSecurityChannel *>(krParticipant(context)->securityChannel);
}

int32_t krIsMatched(void *context, const MIGRtpsGuidPrefix *prefix, VRAKWorker *worker) noexcept
{
    PRESPsService *service = krService(context);
    // The remote reader's GUID is not looked up but composed: the remote prefix followed by the
    // fixed object id of the secure volatile reader.
    const MIGRtpsGuid reader = {prefix->hostId, prefix->appId, prefix->instanceId,
                                PRES_SECURE_VOLATILE_READER_OBJECT_ID};
    // Without a service the test short-circuits to 0, so the remote participant counts as not
    // matched.
    return service != nullptr &&
           PRESPsService_isRemoteEndpointMatched(service, PRES_SECURE_VOLATILE_WRITER_OBJECT_ID, &reader, 1, worker);
}

int32_t krRetransform(void *context, uint32_t keyRevision, VRAKWorker *worker) noexcept
{
    PRESPsService *service = krService(context);
    // With no service the left side already yields 1 and the call is skipped; a 0 can come only
    // from the service's own failure.
    return service == nullptr || PRESPsService_retransformSamples(service, keyRevision, worker);
}

int32_t krStoreTokens(void *context, VRAKWorker *worker) noexcept
{
    PRESPsService *service = krService(context);
    return service == nullptr || PRESPsService_storeKeyRevisionCryptoTokens(service, worker);
}

void *krGetSample(void *context, uint32_t serviceId, VRAKWorker *worker) noexcept
{
    PRESSecurityChannel *channel = krChannel(context);
    return channel != nullptr ? PRESSecurityChannel_getSample(channel, serviceId, nullptr, worker) : nullptr;
}

void krReturnSample(void *context, void *sample, uint32_t serviceId, VRAKWorker *worker) noexcept
{
    PRESSecurityChannel *channel = krChannel(context);
    // The slot returns nothing, so the channel's result is dropped on purpose. Without a channel
    // krGetSample handed out null, and there is nothing to give back.
    if (channel != nullptr) (void)PRESSecurityChannel_returnSample(channel, sample, serviceId, worker);
}

int32_t krStamp(void *context, uint32_t serviceId, const MIGRtpsGuidPrefix *prefix, void *sample,
                VRAKWorker *worker) noexcept
{
    PRESSecurityChannel *channel = krChannel(context);
    // Unlike the service steps, a missing channel is a failure here: a sample that was not stamped
    // must not be reported as ready.
    return channel != nullptr &&
           PRESSecurityChannel_generateSampleMetaData(channel, serviceId, sample, nullptr, prefix, worker);
}

int32_t krWrite(void *context, VRAKSequenceNumber *sn, uint32_t serviceId, const MIGRtpsGuidPrefix *prefix,
                void *sample, VRAKWorker *worker) noexcept
{
    PRESSecurityChannel *channel = krChannel(context);
    // The null argument follows the prefix here but precedes it in krStamp; keep the two orders
    // apart when editing.
    return channel != nullptr && PRESSecurityChannel_write(channel, sn, serviceId, prefix, nullptr, sample, worker);
}

/* The service re-sends the tokens of every secure match with the remote
 * participant (of another vendor) at the new revision, through its
 * table's slot. Without a service there is no match to revise. */
int32_t krSendRevisedState(void *context, const MIGRtpsGuidPrefix *prefix, VRAKWorker *worker) noexcept
{
    PRESPsService *service = krService(context);
    const PRESService *table = krParticipant(context)->service;
    // The service object and its function table come from two separate participant fields, so both
    // are tested before the indirect call.
    if (service == nullptr || table == nullptr) return 1;
    return table->sendRevisedInterceptorStateToNonOrxSecureRemoteEndpoints(service, prefix, worker);
}

} // namespace

int32_t PRESParticipant_createAndSendKeyRevisionOperation(struct PRESParticipant *participant,
                                                          struct VRAKWorker *worker) noexcept
{
    // The context must be the participant itself, because krParticipant casts it back without a
    // check.
    const PRESKeyRevisionChannel channel = {
        .context = participant,
        .isSecureVolatileReaderMatched = krIsMatched,
        .retransformSamples = krRetransform,
        .storeKeyRevisionCryptoTokens = krStoreTokens,
        .getSample = krGetSample,
        .returnSample = krReturnSample,
        .stamp = krStamp,
        .write = krWrite,
        .sendRevisedInterceptorState = krSendRevisedState,
    };
    return PRESParticipant_createAndSendKeyRevision(participant, &channel, worker);
}
