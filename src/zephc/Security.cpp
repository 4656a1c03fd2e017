/* Security of the library's participants: the security channel and what
 * hangs on it, made only when the options carry a security block with a
 * plug-in suite (SecurityOptions in Zephc.h).
 *
 * Records (all the Runtime's):
 *   - securityChannel: the participant's channel for participant generic
 *     messages; created after the service, over the caller's forwarder
 *     (the service's builtin channel forwarder from its creation on);
 *   - securityOperations: the remote-participant component's operations
 *     with the slots that lend and take back the channel's samples filled
 *     (the handshake's messages, credential tokens) and those that keep a
 *     copy of each remote participant's announced identity token in its
 *     record (an authentication request from a participant authenticated
 *     before starts its authentication anew from that copy); installed as
 *     the participant's remote operations;
 *   - cryptoTokenChannel: how the service gets, returns and writes endpoint
 *     crypto token messages, through the same channel; with the library's
 *     forwarder, how it keeps copies of received ones (a constant table);
 *   - the service's security operations: the permissions and protection
 *     of remote user endpoints (a constant table), without which the
 *     service refuses every remote user endpoint of a secure participant,
 *     with the caller's registration of local endpoints; and the caller's
 *     interceptor (SecurityOptions::endpointCrypto and interceptor).
 *
 * The lending slots receive only the participant, and must reach the
 * channel after the participant's own reference to it is cleared (record
 * finalizers hand samples back while the tables empty): a small registry
 * maps each secure participant to its channel, from the channel's creation
 * to its deletion. It is guarded by its own mutex, the innermost lock.
 *
 * Lifecycle (Runtime::start and stop drive it):
 *     startSecurity       after the service: forwarder, channel, registry,
 *                         operations, handlers, token channel
 *     enableSecurityChannel after discovery: once the builtin stateless and
 *                         volatile secure message writers exist
 *     detachSecurity      before discovery stops: handlers out, channel out
 *                         of the participant (under its area)
 *     deleteSecurityChannel after the participant is deleted: registry entry
 *                         out, channel deleted (its tracked samples back)
 * The token channel and the operations stay installed while the service
 * and participant live: matches and records give their messages back
 * through them up to their deletion. */
#include <string.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "disc/builtin/DataHolderParameters.h"
#include "disc/remoteParticipant/RemoteParticipantOperations.h"
#include "disc/remoteParticipant/SecurityMessageHandlers.h"
#include "pres/participant/EndpointSecurityAttributes.h"
#include "pres/participant/Participant.h"
#include "pres/participant/ParticipantLookup.h"
#include "pres/participant/ParticipantProperty.h"
#include "pres/participant/RemoteEndpointPermissions.h"
#include "pres/psService/records/PsBuiltinChannelDispatch.h"
#include "pres/psService/matching/PsMatchTokens.h"
#include "pres/psService/endpointOps/PsPendingMatch.h"
#include "pres/psService/records/PsService.h"
#include "pres/psService/records/PsServiceSecurity.h"
#include "pres/securityChannel/SecurityChannel.h"
#include "vrak/worker/Worker.h"
#include "zephc/GenericMessage.h"
#include "zephc/Runtime.h"

namespace zeph::zephc::detail {
namespace {

/* Secure participants and their channels. */
struct ChannelRegistry {
    std::mutex lock;
    std::vector<std::pair<const PRESParticipant *, PRESSecurityChannel *>> entries;
};

ChannelRegistry &registry()
{
    static ChannelRegistry r;
    return r;
}

void registerChannel(const PRESParticipant *participant, PRESSecurityChannel *channel)
{
    ChannelRegistry &r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    r.entries.emplace_back(participant, channel);
}

void unregisterChannel(PRESSecurityChannel *channel)
{
    ChannelRegistry &r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    r.entries.erase(std::remove_if(r.entries.begin(), r.entries.end(),
                                   [&](const std::pair<const PRESParticipant *, PRESSecurityChannel *> &e) {
                                       return e.second == channel;
                                   }),
                    r.entries.end());
}

PRESSecurityChannel *channelOf(const PRESParticipant *participant)
{
    ChannelRegistry &r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    for (const auto &e : r.entries) {
        if (e.first == participant) return e.second;
    }
    return nullptr;
}

/* ---- The remote operations' lending slots ---- */

void *lendSample(PRESParticipant *participant, uint32_t serviceId, VRAKWorker *worker) noexcept
{
    PRESSecurityChannel *channel = channelOf(participant);
    return channel != nullptr ? PRESSecurityChannel_getSample(channel, serviceId, nullptr, worker) : nullptr;
}

/* ---- Identity tokens of remote participant records ---- */

/* A record's own copy of the identity token its participant announced
 * (the announced data does not outlive the assertion): the token view
 * points into the holder's storage, which does not move once made. */
struct IdentityTokenHolder {
    DISCBuiltinDataHolder view;
    std::string classId;
    std::vector<std::string> texts; /* property names and values, binary property names */
    std::vector<DISCBuiltinProperty> properties;
    std::vector<std::vector<uint8_t>> bytes;
    std::vector<DISCBuiltinBinaryProperty> binaryProperties;
};

/* The elements of a sequence, wherever its buffer is. */
template <typename Seq, typename T>
const T *elementOf(const Seq &sequence, uint32_t i) noexcept
{
    if (sequence.contiguous_buffer != nullptr) return &sequence.contiguous_buffer[i];
    return sequence.discontiguous_buffer != nullptr ? sequence.discontiguous_buffer[i] : nullptr;
}

/* Copies token into holder; the texts are reserved first, so the views
 * into them stay put. */
void copyToken(IdentityTokenHolder &holder, const DISCBuiltinDataHolder &token)
{
    const uint32_t properties = token.properties.length;
    const uint32_t binaries = token.binaryProperties.length;
    holder.classId = token.classId;
    holder.texts.reserve(2 * (size_t)properties + binaries);
    holder.bytes.reserve(binaries);
    auto text = [&](const char *value) { return holder.texts.emplace_back(value != nullptr ? value : "").data(); };
    for (uint32_t i = 0; i < properties; ++i) {
        const DISCBuiltinProperty *p = elementOf<DISCBuiltinPropertySeq, DISCBuiltinProperty>(token.properties, i);
        if (p == nullptr) continue;
        char *name = text(p->name);
        holder.properties.push_back({name, text(p->value), p->propagate});
    }
    for (uint32_t i = 0; i < binaries; ++i) {
        const DISCBuiltinBinaryProperty *p =
            elementOf<DISCBuiltinBinaryPropertySeq, DISCBuiltinBinaryProperty>(token.binaryProperties, i);
        if (p == nullptr) continue;
        std::vector<uint8_t> &value = holder.bytes.emplace_back();
        for (uint32_t b = 0; b < p->value.length; ++b) {
            const uint8_t *byte = elementOf<DISCBuiltinOctetSeq, uint8_t>(p->value, b);
            value.push_back(byte != nullptr ? *byte : 0);
        }
        DISCBuiltinBinaryProperty copy{};
        copy.name = text(p->name);
        copy.value.contiguous_buffer = value.data();
        copy.value.length = copy.value.maximum = (uint32_t)value.size();
        copy.propagate = p->propagate;
        holder.binaryProperties.push_back(copy);
    }
    DISCBuiltinDataHolder_initialize(&holder.view);
    holder.view.classId = holder.classId.data();
    holder.view.properties.contiguous_buffer = holder.properties.data();
    holder.view.properties.length = holder.view.properties.maximum = (uint32_t)holder.properties.size();
    holder.view.properties.owned = 0;
    holder.view.binaryProperties.contiguous_buffer = holder.binaryProperties.data();
    holder.view.binaryProperties.length = holder.view.binaryProperties.maximum =
        (uint32_t)holder.binaryProperties.size();
    holder.view.binaryProperties.owned = 0;
}

void *identityTokenSample(PRESParticipant *, const void *token, VRAKWorker *) noexcept
{
    const auto *announced = static_cast<const DISCBuiltinDataHolder *>(token);
    if (announced == nullptr || announced->classId == nullptr) return nullptr;
    try {
        auto holder = std::make_unique<IdentityTokenHolder>();
        copyToken(*holder, *announced);
        return holder.release();
    } catch (...) {
        return nullptr;
    }
}

const void *tokenOfIdentityTokenSample(PRESParticipant *, const void *sample) noexcept
{
    return sample != nullptr ? &static_cast<const IdentityTokenHolder *>(sample)->view : nullptr;
}

void takeSampleBack(PRESParticipant *participant, void *sample, uint32_t serviceId, VRAKWorker *worker) noexcept
{
    if (serviceId == PRES_PARTICIPANT_IDENTITY_TOKEN_SERVICE_ID) {
        delete static_cast<IdentityTokenHolder *>(sample);
        return;
    }
    PRESSecurityChannel *channel = channelOf(participant);
    /* A sample was always lent by the channel, which lives until the
     * participant is deleted. */
    if (channel != nullptr && sample != nullptr)
        (void)PRESSecurityChannel_returnSample(channel, sample, serviceId, worker);
}

void *dataHolderPool(PRESParticipant *participant) noexcept
{
    PRESSecurityChannel *channel = channelOf(participant);
    return channel != nullptr ? PRESSecurityChannel_getDataHolderPool(channel) : nullptr;
}

/* The protection of a builtin endpoint, as access control gives it
 * (participant enabling caches the builtin channels'). */
int32_t endpointSecurityInfo(PRESParticipant *participant, uint32_t *attributes, uint32_t *algorithmInfo,
                             const char *topicName, uint32_t entityId, VRAKWorker *worker) noexcept
{
    uint64_t algorithms = 0;
    if (!PRESParticipant_getEndpointSecProtectionAndAlgorithmInfo(participant, attributes, nullptr, &algorithms,
                                                                  topicName, nullptr, entityId, worker)) {
        return 0;
    }
    if (algorithmInfo != nullptr) *algorithmInfo = (uint32_t)algorithms;
    return 1;
}

/* ---- The service's crypto token channel ---- */

void *tokenSample(void *context, uint32_t kind, VRAKWorker *worker) noexcept
{
    return PRESSecurityChannel_getSample(static_cast<PRESSecurityChannel *>(context), kind, nullptr, worker);
}

void tokenReturn(void *context, void *sample, uint32_t kind, VRAKWorker *worker) noexcept
{
    (void)PRESSecurityChannel_returnSample(static_cast<PRESSecurityChannel *>(context), sample, kind, worker);
}

/* Each token message is a message of its own: stamped with the next
 * identity of the volatile secure writer, then written. */
int32_t tokenWrite(void *context, VRAKSequenceNumber *sn, uint32_t kind, const MIGRtpsGuidPrefix *destination,
                   void *sample, VRAKWorker *worker) noexcept
{
    auto *channel = static_cast<PRESSecurityChannel *>(context);
    return PRESSecurityChannel_generateSampleMetaData(channel, kind, sample, nullptr, destination, worker) &&
                   PRESSecurityChannel_write(channel, sn, kind, destination, nullptr, sample, worker)
               ? 1
               : 0;
}

/* Received endpoint crypto token messages, kept past their sample's loan
 * (the event thread applies them, or a pending match holds them until the
 * match exists): copies of the library's generic messages. */
void *copyTokenMessage(void *, int32_t, const void *message, VRAKWorker *) noexcept
{
    if (message == nullptr) return nullptr;
    try {
        return new ::zephc::GenericMessage(*static_cast<const ::zephc::GenericMessage *>(message));
    } catch (...) {
        return nullptr;
    }
}

void deleteTokenMessage(void *, void *copy, VRAKWorker *) noexcept
{
    delete static_cast<::zephc::GenericMessage *>(copy);
}

const PRESPsServicePendingTokenOperations TOKEN_MESSAGE_COPIES = {copyTokenMessage, deleteTokenMessage, nullptr};

/* Access control rules on user endpoints: a builtin endpoint (the top bit
 * of its entity kind set, as the service tells them) is the protocol's own
 * and needs no permission. */
int32_t checkRemoteUserEndpoint(PRESParticipant *participant, int32_t *consistent, const MIGRtpsGuid *guid,
                                const void *parameter, VRAKWorker *worker) noexcept
{
    if ((guid->objectId & 0x80u) != 0) return 1;
    return PRESParticipant_checkRemoteEndpoint(participant, consistent, guid, parameter, worker);
}

/* What the service asks the plug-ins about remote user endpoints: their
 * permissions, and the protection the governance gives their topic when
 * they announce none. No per-participant cipher masks: that slot stays
 * empty, which the service takes as nothing to do (the announced masks
 * stand). The registration slots come from the caller's crypto plug-in
 * (startSecurity); empty, no local endpoint gets a crypto handle. */
const PRESPsServiceSecurityOperations SERVICE_SECURITY_OPERATIONS = {
    .registerLocalReader = nullptr,
    .registerLocalWriter = nullptr,
    .adjustGroupDigest = nullptr,
    .checkRemoteEndpoint = checkRemoteUserEndpoint,
    .getEndpointSecProtectionAndAlgorithmInfo = PRESParticipant_getEndpointSecProtectionAndAlgorithmInfo,
    .getRemoteParticipantSymmetricCipherMasks = nullptr,
};

bool hasWriter(PRESParticipant *participant, uint32_t objectId, VRAKWorker *worker)
{
    MIGRtpsGuid guid = participant->guid;
    guid.objectId = objectId;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    return PRESParticipant_lookupEntity(participant, &reason, &guid, worker) != nullptr;
}

} // namespace
} // namespace zeph::zephc::detail

namespace zephc {

bool Runtime::securityWanted() const
{
    return options.security.block != nullptr && options.security.block->pluginSuite != nullptr;
}

bool Runtime::startSecurity()
{
    namespace d = zeph::zephc::detail;
    if (!securityWanted()) return true;
    /* The service was created with the library's forwarder, which hands
     * this one every channel but the service requests (startService). */
    if (!PRESPsServiceBuiltinChannelForwarder_isValid(options.security.messageForwarder, mainWorker)) return false;
    PRESSecurityChannelProperty property;
    memset(&property, 0, sizeof(property));
    securityChannel = PRESSecurityChannel_new(participant, &property, mainWorker);
    if (securityChannel == nullptr) return false;
    d::registerChannel(participant, securityChannel);

    securityOperations = *PRESParticipant_getRemoteParticipantOperations();
    securityOperations.getSecurityChannelSample = d::lendSample;
    securityOperations.returnSecurityChannelSample = d::takeSampleBack;
    securityOperations.getSecurityChannelDataHolderPool = d::dataHolderPool;
    securityOperations.getEndpointSecurityInfo = d::endpointSecurityInfo;
    securityOperations.getIdentityTokenSample = d::identityTokenSample;
    securityOperations.getTokenOfIdentityTokenSample = d::tokenOfIdentityTokenSample;
    participant->remoteOperations = &securityOperations;

    cryptoTokenChannel = {securityChannel, d::tokenSample, d::tokenReturn, d::tokenWrite};
    PRESPsService_setCryptoTokenChannel(service, &cryptoTokenChannel);
    /* Before any endpoint exists. */
    serviceSecurityOperations = d::SERVICE_SECURITY_OPERATIONS;
    if (const PRESPsServiceSecurityOperations *crypto = options.security.endpointCrypto) {
        serviceSecurityOperations.registerLocalReader = crypto->registerLocalReader;
        serviceSecurityOperations.registerLocalWriter = crypto->registerLocalWriter;
        serviceSecurityOperations.adjustGroupDigest = crypto->adjustGroupDigest;
    }
    PRESPsService_setSecurityPlugins(service, &serviceSecurityOperations, options.security.interceptor);
    /* Token messages are the library's own only with its forwarder. */
    if (options.security.messageForwarder == genericMessageForwarder()) {
        PRESPsService_setPendingTokenOperations(service, &d::TOKEN_MESSAGE_COPIES);
    }
    PRESParticipant_installSecurityMessageHandlers(service);
    return true;
}

void Runtime::enableSecurityChannel()
{
    namespace d = zeph::zephc::detail;
    if (securityChannel == nullptr) return;
    /* Without both writers the participant sends no security message; the
     * core refuses (and logs) each write then. */
    if (!d::hasWriter(participant, PRES_SECURITY_CHANNEL_STATELESS_WRITER_OBJECT_ID, mainWorker) ||
        !d::hasWriter(participant, PRES_SECURITY_CHANNEL_VOLATILE_SECURE_WRITER_OBJECT_ID, mainWorker)) {
        return;
    }
    if (!VRAKWorker_enterExclusiveArea(mainWorker, nullptr, participant->exclusiveArea)) return;
    (void)PRESSecurityChannel_enable(securityChannel, mainWorker);
    (void)VRAKWorker_leaveExclusiveArea(mainWorker, nullptr, participant->exclusiveArea);
}

void Runtime::detachSecurity()
{
    if (securityChannel == nullptr) return;
    /* No received message reaches the handlers any more. */
    if (service != nullptr) PRESPsService_setBuiltinChannelHandlers(service, nullptr);
    /* Users read the participant's reference under its area. */
    const bool entered = VRAKWorker_enterExclusiveArea(mainWorker, nullptr, participant->exclusiveArea) != 0;
    PRESSecurityChannel_detach(securityChannel, mainWorker);
    if (entered) (void)VRAKWorker_leaveExclusiveArea(mainWorker, nullptr, participant->exclusiveArea);
}

void Runtime::deleteSecurityChannel()
{
    /* The participant, whose type table pointed at it, is gone. */
    deleteGenericMessageTypePlugin(messagePlugin);
    messagePlugin = nullptr;
    if (securityChannel == nullptr) return;
    zeph::zephc::detail::unregisterChannel(securityChannel);
    /* The participant is gone: the channel does not touch it. */
    PRESSecurityChannel_delete(securityChannel, mainWorker);
    securityChannel = nullptr;
}

void *Participant::coreSecurityChannel() const { return runtime_->securityChannel; }

} // namespace zephc
