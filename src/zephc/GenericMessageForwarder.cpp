/* The library's builtin channel forwarder for participant generic
 * messages; see genericMessageForwarder in GenericMessage.h. */
#include <string.h>

#include <new>

#include "pres/common/BuiltinChannelForwarder.h"
#include "pres/psService/records/PsBuiltinChannelDispatch.h"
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

bool isZeroGuid(const MIGRtpsGuid &g) noexcept
{
    return g.hostId == 0 && g.appId == 0 && g.instanceId == 0 && g.objectId == 0;
}

bool isEndpointTokenKind(int32_t kind) noexcept
{
    return kind == PRES_PS_GENERIC_MESSAGE_WRITER_CRYPTO_TOKENS || kind == PRES_PS_GENERIC_MESSAGE_READER_CRYPTO_TOKENS;
}

/* The header of an outgoing message, and its class id from its kind. An
 * endpoint crypto token message keeps the endpoints the interceptor named
 * in it when the header names none (the channel's header has no endpoint
 * of its own). */
int32_t fwFromPres(const PRESPsServiceBuiltinChannelForwarder *, const char *topicName, int32_t kind,
                   const MIGRtpsGuid *, void *sample, const void *request) noexcept
{
    const char *classId = genericMessageClassIdOf(kind);
    if (!isMessageChannel(topicName) || sample == nullptr || request == nullptr || classId[0] == '\0') return 0;
    const auto *h = static_cast<const PRESSecurityChannelSampleMetaData *>(request);
    auto *m = static_cast<GenericMessage *>(sample);
    m->messageIdentity = {h->sourceGuid, toInt64(h->sequenceNumber)};
    m->relatedMessageIdentity = {h->relatedSourceGuid, toInt64(h->relatedSequenceNumber)};
    const bool keepEndpoints =
        isEndpointTokenKind(kind) && isZeroGuid(h->sourceEndpointGuid) && isZeroGuid(h->destinationEndpointGuid);
    if (!keepEndpoints) {
        m->sourceEndpoint = h->sourceEndpointGuid;
        m->destinationEndpoint = h->destinationEndpointGuid;
    }
    m->destinationParticipant = h->destinationParticipantGuid;
    try {
        m->messageClassId = classId;
    } catch (...) {
        return 0;
    }
    return 1;
}

void fwReturnLoan(const PRESPsServiceBuiltinChannelForwarder *, const char *, int32_t, void *) noexcept {}

/* FNV-1a over bytes, continuing from h. */
uint64_t fwDigest(uint64_t h, const void *bytes, size_t length) noexcept
{
    const auto *b = static_cast<const uint8_t *>(bytes);
    for (size_t i = 0; i < length; ++i) {
        h ^= b[i];
        h *= 1099511628211ull;
    }
    return h;
}

/* A text or byte string with its length, so that neighbours cannot run
 * into each other. */
uint64_t fwDigestSized(uint64_t h, const void *bytes, size_t length) noexcept
{
    const uint64_t size = length;
    return fwDigest(fwDigest(h, &size, sizeof(size)), bytes, length);
}

uint64_t fwBodyDigest(const GenericMessage &m) noexcept
{
    uint64_t h = fwDigestSized(1469598103934665603ull, m.messageClassId.data(), m.messageClassId.size());
    for (const DataHolder &d : m.messageData) {
        h = fwDigestSized(h, d.classId.data(), d.classId.size());
        for (const MessageProperty &p : d.properties) {
            h = fwDigestSized(fwDigestSized(h, p.name.data(), p.name.size()), p.value.data(), p.value.size());
        }
        for (const BinaryMessageProperty &p : d.binaryProperties) {
            h = fwDigestSized(fwDigestSized(h, p.name.data(), p.name.size()), p.value.data(), p.value.size());
        }
    }
    return h;
}

/* The hash that tells a repeated message: its identity and a digest of
 * its body. A resent message keeps both; a participant started again
 * under the same GUID prefix numbers its messages from 1 again, so the
 * identity alone would take its first messages for repeats of its
 * earlier life's. */
PRESSampleHash messageHash(const GenericMessage &m) noexcept
{
    PRESSampleHash hash;
    memset(&hash, 0, sizeof(hash));
    const MessageIdentity &identity = m.messageIdentity;
    const uint64_t body = fwBodyDigest(m);
    static_assert(sizeof(identity.source) + sizeof(identity.sequenceNumber) + sizeof(body) <=
                  PRES_SAMPLE_HASH_MAX_LENGTH);
    uint8_t *at = hash.value;
    memcpy(at, &identity.source, sizeof(identity.source));
    at += sizeof(identity.source);
    memcpy(at, &identity.sequenceNumber, sizeof(identity.sequenceNumber));
    at += sizeof(identity.sequenceNumber);
    memcpy(at, &body, sizeof(body));
    hash.length = (uint8_t)(sizeof(identity.source) + sizeof(identity.sequenceNumber) + sizeof(body));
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
    out->sampleHash = messageHash(*m);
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
