/* Exact serialized sizes of the bootstrap and full participant views, and
 * the two operations that write a participant given as a GUID and a
 * parameter record into a caller's buffer.
 *
 * The sizes are computed from the sample alone, parameter by parameter,
 * with the writers' own conditions (ParticipantParameterList_impl.h) and
 * the value-size functions that sit next to each value writer, so that a
 * size and the bytes written agree for every sample the writers accept.
 * Nothing is kept between calls (no working field in the endpoint), so
 * size computations for one endpoint may run on several threads at once.
 */
#include <string.h>

#include "cdr/stream/Stream.h"
#include "disc/builtin/BuiltinLogTemplates.h"
#include "disc/builtin/DataHolderParameters.h"
#include "disc/builtin/ParameterCodec_impl.h"
#include "disc/builtin/ParticipantParameterList.h"
#include "disc/builtin/ParticipantParameterList_impl.h"
#include "disc/builtin/PropertyParameters.h"
#include "disc/builtin/QosParameters.h"
#include "disc/builtin/SecurityParameters.h"
#include "log/common/LogTemplates.h"
#include "pres/typePlugin/ParameterList.h"

using namespace zeph::disc::detail;

namespace {

/* Bytes of the fixed values. */
constexpr uint64_t kSizeGuid = 16u;
constexpr uint64_t kSizeLocator = 24u;
constexpr uint64_t kSizeWord = 4u;
constexpr uint64_t kSizeOctetPair = 2u;
constexpr uint64_t kSizeDuration = 8u;
constexpr uint64_t kSizeProductVersion = 4u;
constexpr uint64_t kSizeProtectionInfo = 8u;
constexpr uint64_t kSizeTransportInfo = 8u;
/* A parameter header: id and length; the extended one adds the 32-bit id
 * and the 32-bit length behind a PID_EXTENDED header. */
constexpr uint64_t kSizeHeader = 4u;
constexpr uint64_t kSizeExtendedHeader = 12u;
/* The property list budget of a participant written outside an endpoint. */
constexpr int32_t kSizeUnboundedPropertyBudget = 0x7FFFFFFF;

uint64_t sizeRoundUp4(uint64_t v) { return (v + 3u) & ~(uint64_t)3u; }

/* The running size: each parameter's header starts on a multiple of 4
 * counted from the alignment the count started at; values are padded to 4. */
struct SizeCount {
    uint64_t at;
    void parameter(uint64_t valueBytes) { at = sizeRoundUp4(at) + kSizeHeader + sizeRoundUp4(valueBytes); }
    void extendedParameter(uint64_t valueBytes)
    {
        at = sizeRoundUp4(at) + kSizeExtendedHeader + sizeRoundUp4(valueBytes);
    }
    void parameters(uint32_t count, uint64_t valueBytes)
    {
        for (uint32_t i = 0; i < count; ++i) {
            parameter(valueBytes);
        }
    }
};

/* A CDR string value: length word, characters, NUL. */
uint64_t sizeString(const char *text) { return kSizeWord + strlen(text) + 1u; }

uint64_t sizePropertyList(const struct PRESSequenceProperty *list)
{
    uint64_t at = kSizeWord;
    for (uint32_t i = 0; i < list->length; ++i) {
        at += DISCBuiltin_getPropertySerializedSize(nullptr, 0, 0, (uint32_t)at, &list->items[i]);
    }
    return at;
}

uint32_t sizeLocatorCount(uint32_t count, uint32_t slots) { return count < slots ? count : slots; }

void sizeCommon(SizeCount &n, const struct PRESParticipantParameter *p, bool withDefaultUnicast)
{
    n.parameters(sizeLocatorCount(p->metatrafficUnicastLocators.count, DISC_BUILTIN_PARTICIPANT_UNICAST_LOCATOR_MAX),
                 kSizeLocator);
    n.parameters(
        sizeLocatorCount(p->metatrafficMulticastLocators.count, DISC_BUILTIN_PARTICIPANT_MULTICAST_LOCATOR_MAX),
        kSizeLocator);
    if (withDefaultUnicast) {
        n.parameters(sizeLocatorCount(p->defaultUnicastLocators.count, DISC_BUILTIN_PARTICIPANT_UNICAST_LOCATOR_MAX),
                     kSizeLocator);
    }
    if (p->partition.length != 0) {
        n.parameter(DISCBuiltin_getStringSequenceSerializedSize(&p->partition, ','));
    }
    n.parameter(kSizeWord); /* vendor builtin endpoint mask */
}

void sizeSecurityTokens(SizeCount &n, const struct PRESParticipantParameter *p)
{
    const struct DISCBuiltinDataHolder &identity = p->securityTokens.identityToken;
    const struct DISCBuiltinDataHolder &permissions = p->securityTokens.permissionsToken;
    const uint32_t *algo = p->securityAlgorithmInfo.value;
    if (plistDataHolderEmpty(identity)) {
        return;
    }
    n.parameter(DISCBuiltinDataHolder_getSerializedSize(&identity));
    if (!plistDataHolderEmpty(permissions)) {
        n.parameter(DISCBuiltinDataHolder_getSerializedSize(&permissions));
    }
    if (!plistAlgorithmsAre(&algo[DISC_BUILTIN_ALGO_TRUST_CHAIN], kPlistSignatureDefaults, 4)) {
        n.parameter(DISCBuiltin_getSignatureAlgorithmsSerializedSize(&p->securityAlgorithmInfo));
    }
    if (!plistAlgorithmsAre(&algo[DISC_BUILTIN_ALGO_SHARED_SECRET], kPlistKeyEstablishmentDefaults, 2)) {
        n.parameter(DISCBuiltin_getKeyEstablishmentAlgorithmsSerializedSize(&p->securityAlgorithmInfo));
    }
    if (!plistAlgorithmsAre(&algo[DISC_BUILTIN_ALGO_CIPHER_SUPPORTED], kPlistCipherDefaults, 4)) {
        n.parameter(DISCBuiltin_getParticipantCipherAlgorithmsSerializedSize(&p->securityAlgorithmInfo));
    }
}

void sizeBootstrap(SizeCount &n, const struct PRESParticipantParameter *p)
{
    if (p->domainId != -1) {
        n.parameter(kSizeWord);
    }
    if (p->domainTag != nullptr && p->domainTag[0] != '\0') {
        n.parameter(sizeString(p->domainTag));
    }
    n.parameter(kSizeProductVersion);
    n.parameter(kSizeDuration); /* lease */
    if (p->transportInfo.length != 0 && p->transportInfo.items != nullptr) {
        n.parameter(kSizeWord + kSizeTransportInfo * p->transportInfo.length);
    }
    if (p->serviceQosPolicy.kind != 0) {
        n.parameter(kSizeWord);
    }
    if (p->securityProtectionInfo.bitmask != 0 || p->securityProtectionInfo.pluginBitmask != 0) {
        n.parameter(kSizeProtectionInfo);
    }
    sizeSecurityTokens(n, p);
    if (p->securityVendorProtectionInfo.nonDerivedBitmask != 0) {
        n.parameter(kSizeWord);
    }
}

void sizeConfig(SizeCount &n, const struct PRESParticipantParameter *p)
{
    if (p->entityName.name != nullptr) {
        n.parameter(sizeString(p->entityName.name));
    }
    if (p->entityName.roleName != nullptr) {
        n.parameter(sizeString(p->entityName.roleName));
    }
    if (p->property.value.length != 0 && p->property.value.items != nullptr) {
        n.parameter(sizePropertyList(&p->property.value));
    }
    n.parameters(sizeLocatorCount(p->defaultMulticastLocators.count, DISC_BUILTIN_PARTICIPANT_MULTICAST_LOCATOR_MAX),
                 kSizeLocator);
    n.parameters(3, kSizeWord); /* builtin endpoint mask, extended mask, QoS */
    n.parameter(kSizeDuration); /* reachability lease */
    if (p->userData.length != 0 && p->userData.buffer != nullptr) {
        const uint64_t value = kSizeWord + p->userData.length;
        if (plistUserDataExtended(p->userData.length)) {
            n.extendedParameter(value);
        } else {
            n.parameter(value);
        }
    }
}

void sizeFullHead(SizeCount &n, const struct DISCBuiltinTopicParticipantDataPluginEndpointData *ed,
                  const struct DISCBuiltinTopicParticipantData *s)
{
    if (plistWritesGuid(ed, s)) {
        n.parameter(kSizeGuid);
    }
    if (s->parameter->domainId != -1) {
        n.parameter(kSizeWord); /* vendor domain id */
    }
    if (plistWritesProtocolVersion(ed, s->parameter)) {
        n.parameter(kSizeOctetPair);
    }
    if (plistWritesVendorId(ed, s->parameter)) {
        n.parameter(kSizeOctetPair);
    }
}

uint32_t sizeResult(const SizeCount &n) { return n.at > UINT32_MAX ? UINT32_MAX : (uint32_t)n.at; }

/* What the sample-to-CDR operations build around the caller's record. */
struct CdrBufferJob {
    const char *method;
    const char *sizeWhat;
    bool full;
};

/* Writes the list of the job's view into buffer (bare, no encapsulation);
 * *length: the room on entry, the bytes written on return (also on
 * failure). */
int32_t cdrBufferWrite(const CdrBufferJob &job, struct DISCBuiltinTopicParticipantDataPluginEndpointData *ed,
                       const struct DISCBuiltinTopicParticipantData *sample, char *buffer, uint32_t *length,
                       int32_t byteOrder)
{
    struct ORXCdrStream stream;
    ORXCdrStream_init(&stream);
    stream.bufferStart = buffer;
    stream.alignmentOrigin = buffer;
    stream.cursor = buffer;
    stream.length = *length;
    stream.endianness = byteOrder == 1 ? ORX_CDR_LITTLE_ENDIAN : ORX_CDR_BIG_ENDIAN;
    stream.needByteSwap = ORXCdrStream_needByteSwapFor(stream.endianness, stream.nativeEndianness);
    const int32_t ok =
        job.full ? DISCBuiltinTopicParticipantDataPlugin_serialize(ed, sample, &stream, 0, 0, 1, nullptr)
                 : DISCBuiltinTopicParticipantBootstrapDataPlugin_serialize(ed, sample, &stream, 0, 0, 1, nullptr);
    *length = (uint32_t)(stream.cursor - stream.bufferStart);
    return ok;
}

/* The sample-to-CDR operations: a sample and a temporary endpoint (the
 * given RTPS context, no participant, no pools) around the caller's data;
 * the full view's property list has no size budget. */
int32_t cdrBufferSerialize(const CdrBufferJob &job, char *buffer, uint32_t *length, const struct MIGRtpsGuid *guid,
                           const struct PRESParticipantParameter *parameter, int32_t byteOrder,
                           const struct PRESRtpsContext *rtpsContext)
{
    if (length == nullptr || guid == nullptr || parameter == nullptr) {
        DISCBuiltin_paramError(job.method, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE, "%s",
                               "length, guid and parameter must not be null.");
        return 0;
    }
    struct DISCBuiltinTopicParticipantDataPool pools = {};
    if (job.full) {
        pools.propertyListMaximumSerializedLength = kSizeUnboundedPropertyBudget;
    }
    struct DISCBuiltinTopicParticipantDataPluginEndpointData ed = {};
    ed.pools = &pools;
    ed.rtpsContext = const_cast<struct PRESRtpsContext *>(rtpsContext);
    struct DISCBuiltinTopicParticipantData sample = {};
    sample.key = *guid;
    sample.parameter = const_cast<struct PRESParticipantParameter *>(parameter);
    if (buffer == nullptr) {
        *length = job.full
                      ? DISCBuiltinTopicParticipantDataPlugin_getSerializedSampleSize(&ed, 0, 0, 0, &sample)
                      : DISCBuiltinTopicParticipantBootstrapDataPlugin_getSerializedSampleSize(&ed, 0, 0, 0, &sample);
        if (*length == 0) {
            DISCBuiltin_paramError(job.method, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", job.sizeWhat);
            return 0;
        }
        return 1;
    }
    return cdrBufferWrite(job, &ed, &sample, buffer, length, byteOrder);
}

} // namespace

uint32_t DISCBuiltinTopicParticipantBootstrapDataPlugin_getSerializedSampleSize(void *endpointData,
                                                                                int32_t includeEncapsulation,
                                                                                uint16_t encapsulationId,
                                                                                uint32_t currentAlignment,
                                                                                const void *sample) ORX_NOEXCEPT
{
    (void)includeEncapsulation;
    (void)encapsulationId;
    const auto *ed = (const struct DISCBuiltinTopicParticipantDataPluginEndpointData *)endpointData;
    const auto *s = (const struct DISCBuiltinTopicParticipantData *)sample;
    SizeCount n = {currentAlignment};
    if (plistWritesGuid(ed, s)) {
        n.parameter(kSizeGuid);
    }
    sizeBootstrap(n, s->parameter);
    sizeCommon(n, s->parameter, ed != nullptr && ed->hasRtpsInitialPeer != 0);
    n.parameter(0); /* sentinel */
    return sizeResult(n);
}

uint32_t DISCBuiltinTopicParticipantDataPlugin_getSerializedSampleSize(void *endpointData, int32_t includeEncapsulation,
                                                                       uint16_t encapsulationId,
                                                                       uint32_t currentAlignment,
                                                                       const void *sample) ORX_NOEXCEPT
{
    (void)includeEncapsulation;
    (void)encapsulationId;
    const auto *ed = (const struct DISCBuiltinTopicParticipantDataPluginEndpointData *)endpointData;
    const auto *s = (const struct DISCBuiltinTopicParticipantData *)sample;
    SizeCount n = {currentAlignment};
    sizeFullHead(n, ed, s);
    sizeBootstrap(n, s->parameter);
    sizeConfig(n, s->parameter);
    sizeCommon(n, s->parameter, true);
    n.parameter(0); /* sentinel */
    return sizeResult(n);
}

int32_t DISCBuiltinTopicParticipantBootstrapDataPlugin_serializeToCdrBuffer(
    char *buffer, uint32_t *length, const struct MIGRtpsGuid *guid, const struct PRESParticipantParameter *parameter,
    int32_t byteOrder, const struct PRESRtpsContext *rtpsContext) ORX_NOEXCEPT
{
    static const CdrBufferJob kJob = {"DISCBuiltinTopicParticipantBootstrapDataPlugin_serializeToCdrBuffer",
                                      "serialized sample size of BuiltinTopicParticipantBootstrapData.", false};
    return cdrBufferSerialize(kJob, buffer, length, guid, parameter, byteOrder, rtpsContext);
}

int32_t DISCBuiltinTopicParticipantDataPlugin_serializeToCdrBuffer(
    char *buffer, uint32_t *length, const struct MIGRtpsGuid *guid, const struct PRESParticipantParameter *parameter,
    int32_t byteOrder, const struct PRESRtpsContext *rtpsContext) ORX_NOEXCEPT
{
    static const CdrBufferJob kJob = {"DISCBuiltinTopicParticipantDataPlugin_serializeToCdrBuffer",
                                      "serialized sample size of BuiltinTopicParticipantData.", true};
    return cdrBufferSerialize(kJob, buffer, length, guid, parameter, byteOrder, rtpsContext);
}
