/* Handlers of received security messages. See SecurityMessageHandlers.h.
 *
 * A handler builds, on its own stack, the header and the received message
 * record the remote-participant handlers read (ReceivedMessage) and calls
 * the handler of its kind. Nothing is kept between calls; the handlers run
 * on the dispatch's thread under the participant exclusive area the
 * participant's dispatch holds.
 */
#include "disc/remoteParticipant/SecurityMessageHandlers.h"

#include <string.h>

#include "disc/remoteParticipant/RemoteParticipantHandshake.h"
#include "disc/remoteParticipant/RemoteParticipantTokens.h"
#include "pres/psService/records/PsBuiltinChannelDispatch.h"
#include "pres/psService/matching/PsEndpointCryptoTokens.h"
#include "pres/securityChannel/SecurityChannel.h"

namespace {

/* The participant object id: the identity of a message whose carrying
 * writer is not known. */
const uint32_t PARTICIPANT_OBJECT_ID = 0x000001C1u;

MIGRtpsGuid guidOf(const MIGRtpsGuidPrefix &prefix, uint32_t objectId) noexcept
{
    return MIGRtpsGuid{prefix.hostId, prefix.appId, prefix.instanceId, objectId};
}

/* The message identity's source: the forwarder's, else the source prefix
 * with the carrying writer's object id. */
MIGRtpsGuid identitySourceOf(const PRESPsServiceGenericMessage &m) noexcept
{
    if (m.identityGuid.hostId != 0 || m.identityGuid.appId != 0 || m.identityGuid.instanceId != 0) {
        return m.identityGuid;
    }
    return guidOf(m.sourceParticipant, m.writer.objectId != 0 ? m.writer.objectId : PARTICIPANT_OBJECT_ID);
}

/* The received message as the remote-participant handlers take it. */
struct ReceivedMessage {
    PRESSecurityChannelSampleMetaData header;
    PRESParticipantReceivedSecurityMessage message;

    ReceivedMessage(const PRESPsServiceGenericMessage &m, const void *sample) noexcept
    {
        memset(&header, 0, sizeof(header));
        header.sourceGuid = identitySourceOf(m);
        header.sequenceNumber = m.identitySequenceNumber;
        header.sourceEndpointGuid = m.sourceEndpoint;
        const bool anyDestination = m.destinationParticipant.hostId == 0 && m.destinationParticipant.appId == 0 &&
                                    m.destinationParticipant.instanceId == 0;
        header.destinationParticipantGuid =
            anyDestination ? MIGRtpsGuid{0, 0, 0, 0} : guidOf(m.destinationParticipant, PARTICIPANT_OBJECT_ID);
        header.destinationEndpointGuid = m.destinationEndpoint;
        memset(&message, 0, sizeof(message));
        message.header = &header;
        message.sample = sample;
        message.hash = m.sampleHash;
        message.writerGuid = m.writer;
    }
};

using Handle = void (*)(PRESParticipant *, const PRESParticipantReceivedSecurityMessage *, VRAKWorker *) noexcept;

/* Identity credential (kind 0) and identity status (kind 2) tokens. */
void processIdentityCredential(PRESParticipant *participant, const PRESParticipantReceivedSecurityMessage *message,
                               VRAKWorker *worker) noexcept
{
    PRESParticipant_processIdentityToken(participant, message, 0, worker);
}

void processIdentityStatus(PRESParticipant *participant, const PRESParticipantReceivedSecurityMessage *message,
                           VRAKWorker *worker) noexcept
{
    PRESParticipant_processIdentityToken(participant, message, 2, worker);
}

/* The dispatch's handler of one kind: the message rebuilt and handed to
 * handle. */
template <Handle handle>
int32_t deliver(PRESPsService *service, int32_t, const PRESPsServiceGenericMessage *m, const void *sample,
                const uint8_t *, VRAKWorker *worker) noexcept
{
    PRESParticipant *participant = PRESPsService_getParticipant(service);
    if (participant == nullptr || m == nullptr) return 1;
    const ReceivedMessage received(*m, sample);
    handle(participant, &received.message, worker);
    return 1;
}

const PRESPsServiceBuiltinChannelHandlers HANDLERS = {
    .topicQuery = nullptr,
    .handshake = deliver<PRESParticipant_processHandshake>,
    .authRequest = deliver<PRESParticipant_processAuthRequest>,
    .participantCryptoTokens = deliver<PRESParticipant_processParticipantCryptoTokens>,
    .endpointCryptoTokens = PRESPsService_postEndpointCryptoTokens,
    .keyRevisionTokens = deliver<PRESParticipant_processKeyRevisionInfoTokens>,
    .credentialToken = deliver<processIdentityCredential>,
    .statusToken = deliver<processIdentityStatus>,
    .permissionsCredentialToken = deliver<PRESParticipant_processPermissionsCredentialToken>,
};

} // namespace

void PRESParticipant_fillSecurityMessageHandlers(struct PRESPsServiceBuiltinChannelHandlers *handlers) noexcept
{
    if (handlers == nullptr) return;
    handlers->handshake = HANDLERS.handshake;
    handlers->authRequest = HANDLERS.authRequest;
    handlers->participantCryptoTokens = HANDLERS.participantCryptoTokens;
    handlers->endpointCryptoTokens = HANDLERS.endpointCryptoTokens;
    handlers->keyRevisionTokens = HANDLERS.keyRevisionTokens;
    handlers->credentialToken = HANDLERS.credentialToken;
    handlers->statusToken = HANDLERS.statusToken;
    handlers->permissionsCredentialToken = HANDLERS.permissionsCredentialToken;
}

const struct PRESPsServiceBuiltinChannelHandlers *PRESParticipant_getSecurityMessageHandlers(void) noexcept
{
    return &HANDLERS;
}

void PRESParticipant_installSecurityMessageHandlers(struct PRESPsService *service) noexcept
{
    PRESPsService_setBuiltinChannelHandlers(service, &HANDLERS);
}
