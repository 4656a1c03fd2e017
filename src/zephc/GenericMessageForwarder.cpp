/* The library's builtin channel forwarder for participant generic
 * messages; see genericMessageForwarder in GenericMessage.h. */
#include <string.h>

#include <new>

#include "pres/common/BuiltinChannelForwarder.h"
#include "pres/psService/PsBuiltinChannelDispatch.h"
#include "pres/securityChannel/SecurityChannel.h"
#include "zephc/GenericMessage.h"

namespace zephc {
namespace {

bool isMessageChannel(const char *topicName) noexcept
{
    return topicName != nullptr && strcmp(topicName, PRES_SECURITY_CHANNEL_TYPE_LABEL) == 0;
}

int64_t toInt64(const VRAKSequenceNumber &sn) noexcept
{
    return (int64_t)(((uint64_t)(uint32_t)sn.high << 32) | sn.low);
}

VRAKSequenceNumber toSequenceNumber(int64_t value) noexcept
{
    return VRAKSequenceNumber{(int32_t)(uint32_t)((uint64_t)value >> 32), (uint32_t)value};
}

MIGRtpsGuidPrefix prefixOf(const MIGRtpsGuid &guid) noexcept { return {guid.hostId, guid.appId, guid.instanceId}; }

void *fwCreate(const PRESPsServiceBuiltinChannelForwarder *, const char *topicName, int32_t,
               const MIGRtpsGuidPrefix *context, VRAKWorker *) noexcept
{
    if (!isMessageChannel(topicName)) return nullptr;
    /* The security channel hands its create context in the prefix slot. */
    const auto *create = reinterpret_cast<const PRESSecurityChannelCreateContext *>(context);
    try {
        if (create != nullptr && create->source != nullptr)
            return new GenericMessage(*static_cast<const GenericMessage *>(create->source));
        return new GenericMessage();
    } catch (...) {
        return nullptr;
    }
}

void fwDelete(const PRESPsServiceBuiltinChannelForwarder *, const char *topicName, int32_t, void *, void *sample,
              VRAKWorker *) noexcept
{
    if (isMessageChannel(topicName)) delete static_cast<GenericMessage *>(sample);
}

/* The header of an outgoing message, and its class id from its kind. */
int32_t fwFromPres(const PRESPsServiceBuiltinChannelForwarder *, const char *topicName, int32_t kind,
                   const MIGRtpsGuid *, void *sample, const void *request) noexcept
{
    const char *classId = genericMessageClassIdOf(kind);
    if (!isMessageChannel(topicName) || sample == nullptr || request == nullptr || classId[0] == '\0') return 0;
    const auto *h = static_cast<const PRESSecurityChannelSampleMetaData *>(request);
    auto *m = static_cast<GenericMessage *>(sample);
    m->messageIdentity = {h->sourceGuid, toInt64(h->sequenceNumber)};
    m->relatedMessageIdentity = {h->relatedSourceGuid, toInt64(h->relatedSequenceNumber)};
    m->sourceEndpoint = h->sourceEndpointGuid;
    m->destinationParticipant = h->destinationParticipantGuid;
    m->destinationEndpoint = h->destinationEndpointGuid;
    try {
        m->messageClassId = classId;
    } catch (...) {
        return 0;
    }
    return 1;
}

void fwReturnLoan(const PRESPsServiceBuiltinChannelForwarder *, const char *, int32_t, void *) noexcept {}

/* The hash that tells a repeated message: its identity (a resent message
 * keeps it). */
PRESSampleHash identityHash(const MessageIdentity &identity) noexcept
{
    PRESSampleHash hash;
    memset(&hash, 0, sizeof(hash));
    static_assert(sizeof(identity.source) + sizeof(identity.sequenceNumber) <= PRES_SAMPLE_HASH_MAX_LENGTH);
    memcpy(hash.value, &identity.source, sizeof(identity.source));
    memcpy(hash.value + sizeof(identity.source), &identity.sequenceNumber, sizeof(identity.sequenceNumber));
    hash.length = (uint8_t)(sizeof(identity.source) + sizeof(identity.sequenceNumber));
    hash.flags = PRES_SAMPLE_HASH_FLAG_PRESENT;
    return hash;
}

/* A received message as the service's dispatch takes it; the body is the
 * message itself, which the security plug-ins read. */
int32_t fwToPres(const PRESPsServiceBuiltinChannelForwarder *, const char *topicName, int32_t, const void *,
                 void *messageOut, const void *sample) noexcept
{
    if (!isMessageChannel(topicName) || sample == nullptr || messageOut == nullptr) return 0;
    const auto *m = static_cast<const GenericMessage *>(sample);
    auto *out = static_cast<PRESPsServiceGenericMessage *>(messageOut);
    out->sourceParticipant = prefixOf(m->messageIdentity.source);
    out->destinationParticipant = prefixOf(m->destinationParticipant);
    out->sourceEndpoint = m->sourceEndpoint;
    out->destinationEndpoint = m->destinationEndpoint;
    out->body = const_cast<GenericMessage *>(m);
    out->identityGuid = m->messageIdentity.source;
    out->identitySequenceNumber = toSequenceNumber(m->messageIdentity.sequenceNumber);
    out->sampleHash = identityHash(m->messageIdentity);
    return 1;
}

int32_t fwReturnPresLoan(const PRESPsServiceBuiltinChannelForwarder *, const char *, int32_t, void *, void *) noexcept
{
    return 1;
}

const PRESPsServiceBuiltinChannelForwarder FORWARDER = {
    fwCreate, fwDelete, fwFromPres, fwReturnLoan, fwToPres, fwReturnPresLoan, nullptr,
};

} // namespace

const PRESPsServiceBuiltinChannelForwarder *genericMessageForwarder() noexcept { return &FORWARDER; }

} // namespace zephc
