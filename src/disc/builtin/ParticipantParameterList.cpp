/* Participant parameter lists: defaults, the four list writers, the view
 * serializers, the handlers of received parameters and the view readers. */
#include "disc/builtin/ParticipantParameterList.h"
#include "disc/builtin/ParticipantParameterList_impl.h"
#include "disc/builtin/ParticipantBuiltinData_impl.h"

#include <string.h>

#include "disc/builtin/BuiltinLogTemplates.h"
#include "disc/builtin/LocatorParameters.h"
#include "disc/builtin/ParameterCodec_impl.h"
#include "disc/builtin/PropertyParameters.h"
#include "log/common/LogTemplates.h"
#include "mig/interpreter/Interpreter.h"
#include "mig/rtps/RtpsLocator.h"
#include "pres/typePlugin/ParameterList.h"
#include "vrak/fastBuffer/FastBufferPool.h"

/* A LOCAL-level message with a formatted parameter. */
#define DISCBuiltin_plistParamLocal(METHOD, TMPL, FORMAT, ...)                                                         \
    DISCLog_paramMsg(ORX_LOG_BIT_LOCAL, DISC_SUBMODULE_MASK_BUILTIN, (METHOD), (TMPL), (FORMAT), ##__VA_ARGS__)

namespace {

using zeph::disc::detail::alignFits;
using zeph::disc::detail::read32;
using zeph::disc::detail::viewString;
using zeph::disc::detail::kPlistCipherDefaults;
using zeph::disc::detail::kPlistKeyEstablishmentDefaults;
using zeph::disc::detail::kPlistSignatureDefaults;
using zeph::disc::detail::plistAlgorithmsAre;
using zeph::disc::detail::plistDataHolderEmpty;
using zeph::disc::detail::plistPools;
using zeph::disc::detail::plistUserDataExtended;
using zeph::disc::detail::plistWritesGuid;
using zeph::disc::detail::plistWritesProtocolVersion;
using zeph::disc::detail::plistWritesVendorId;

constexpr uint16_t kPlistEncapsulationBe = 0x0002u;
constexpr uint16_t kPlistEncapsulationLe = 0x0003u;
constexpr uint32_t kPlistLocatorSize = 24u;
constexpr uint32_t kPlistVendorFlag = 0x80000000u;
constexpr uint32_t kPlistMustUnderstandFlag = 0x40000000u;
constexpr uint32_t kPlistBuiltinEndpointQosReceived = 0x80000000u;

const char *const kPlistCommonWriter = "DISCBuiltinTopicParticipantCommonDataPlugin_serializeParameters";
const char *const kPlistBootstrapWriter = "DISCBuiltinTopicParticipantBootstrapDataPlugin_serializeParameters";
const char *const kPlistConfigWriter = "DISCBuiltinTopicParticipantConfigDataPlugin_serializeParameters";
const char *const kPlistFullWriter = "DISCBuiltinTopicParticipantDataPlugin_serializeParameters";
const char *const kPlistBootstrapHandler =
    "DISCBuiltinTopicParticipantCommonDataPlugin_deserializeBootstrapParameterValue";


/* ---- Value callbacks of the parameter writer --------------------------------- */

int32_t plistWriteLocator(void *, const void *value, struct ORXCdrStream *stream, int32_t, uint16_t, int32_t, void *)
{
    return MIGRtps_serializeIpv6Locator(nullptr, (const struct ORXNetioLocator *)value, stream);
}

int32_t plistWriteOctetPair(void *, const void *value, struct ORXCdrStream *stream, int32_t, uint16_t, int32_t, void *)
{
    return MIGRtps_serialize2Octets(nullptr, value, stream);
}

int32_t plistWriteDuration(void *, const void *value, struct ORXCdrStream *stream, int32_t, uint16_t, int32_t, void *)
{
    return MIGRtps_serializeDuration(nullptr, (const struct ORXNtpTime *)value, stream);
}

int32_t plistWriteDomainTag(void *, const void *value, struct ORXCdrStream *stream, int32_t, uint16_t, int32_t, void *)
{
    const char *tag = (const char *)value;
    const size_t n = strlen(tag) + 1u;
    if (n > DISC_PARTICIPANT_DOMAIN_TAG_BOUND || !zeph::disc::detail::write32(stream, (uint32_t)n) ||
        !zeph::disc::detail::fits(stream, n)) {
        return 0;
    }
    memcpy(stream->cursor, tag, n);
    stream->cursor += n;
    return 1;
}

bool plistParameter(struct ORXCdrStream *stream, uint32_t pid, const void *value, ORXCdrStreamSerializeFunction write,
                    void *userData = nullptr, int32_t extended = 0)
{
    return PRESTypePlugin_serializeParameter(stream, value, write, pid, 0, 0, 1, extended, userData, nullptr) != 0;
}

bool plistWord(struct ORXCdrStream *stream, uint32_t pid, uint32_t value)
{
    return PRESTypePlugin_serializePrimitiveParameter(stream, &value, ORX_CDR_PRIMITIVE_TYPE_ULONG, pid) != 0;
}

bool plistFail(const char *method, const char *what)
{
    DISCBuiltin_paramError(method, ORX_LOG_FAILED_TO_SERIALIZE_TEMPLATE, "%s", what);
    return false;
}

bool plistWriteLocators(struct ORXCdrStream *stream, uint32_t pid, uint32_t count, const struct ORXNetioLocator *slots,
                        uint32_t slotCount)
{
    for (uint32_t i = 0; i < count && i < slotCount; ++i) {
        if (!plistParameter(stream, pid, &slots[i], plistWriteLocator)) {
            return false;
        }
    }
    return true;
}

bool plistWriteGuid(const struct DISCBuiltinTopicParticipantDataPluginEndpointData *ed,
                    const struct DISCBuiltinTopicParticipantData *sample, struct ORXCdrStream *stream)
{
    return !plistWritesGuid(ed, sample) ||
           DISCBuiltinTopicParticipantCommonDataPlugin_serializeKeyParameter(stream, &sample->key) != 0;
}

bool plistWriteEncapsulation(struct ORXCdrStream *stream, const char *method)
{
    const uint16_t id = stream->endianness == ORX_CDR_LITTLE_ENDIAN ? kPlistEncapsulationLe : kPlistEncapsulationBe;
    if (!zeph::disc::detail::fits(stream, 4)) {
        return plistFail(method, "CDR encapsulation.");
    }
    unsigned char *p = (unsigned char *)stream->cursor;
    p[0] = (unsigned char)(id >> 8);
    p[1] = (unsigned char)id;
    p[2] = 0;
    p[3] = 0;
    stream->cursor += 4;
    stream->encapsulationId = id;
    stream->encapsulationOptions = 0;
    /* The list's alignment is counted from its first parameter. */
    stream->alignmentOrigin = stream->cursor;
    return true;
}

/* Padding inside values is written as zeros while a list is written, so no
 * stale buffer byte goes on the wire; the stream's setting comes back. */
struct PlistZeroPadding {
    struct ORXCdrStream *stream;
    int32_t saved;
    explicit PlistZeroPadding(struct ORXCdrStream *s) : stream(s), saved(s->zeroOnAlign) { s->zeroOnAlign = 1; }
    ~PlistZeroPadding() { stream->zeroOnAlign = saved; }
    PlistZeroPadding(const PlistZeroPadding &) = delete;
    PlistZeroPadding &operator=(const PlistZeroPadding &) = delete;
};

/* ---- Bootstrap writer steps -------------------------------------------------------- */

bool plistWriteSecurityTokens(const struct PRESParticipantParameter *p, struct ORXCdrStream *stream)
{
    const struct DISCBuiltinDataHolder &identity = p->securityTokens.identityToken;
    const struct DISCBuiltinDataHolder &permissions = p->securityTokens.permissionsToken;
    const uint32_t *algo = p->securityAlgorithmInfo.value;
    if (plistDataHolderEmpty(identity)) {
        return true;
    }
    if (!plistParameter(stream, DISC_PARTICIPANT_PID_IDENTITY_TOKEN, &identity, DISCBuiltin_serializeDataHolder)) {
        return plistFail(kPlistBootstrapWriter, "Security token identities.");
    }
    if (!plistDataHolderEmpty(permissions) && !plistParameter(stream, DISC_PARTICIPANT_PID_PERMISSIONS_TOKEN,
                                                              &permissions, DISCBuiltin_serializeDataHolder)) {
        return plistFail(kPlistBootstrapWriter, "Security token permissions.");
    }
    if (!plistAlgorithmsAre(&algo[DISC_BUILTIN_ALGO_TRUST_CHAIN], kPlistSignatureDefaults, 4) &&
        !plistParameter(stream, DISC_PARTICIPANT_PID_DIGITAL_SIGNATURE_ALGORITHMS, &p->securityAlgorithmInfo,
                        DISCBuiltin_serializeSignatureAlgorithms)) {
        return plistFail(kPlistBootstrapWriter, "Security digital signature algorithms.");
    }
    if (!plistAlgorithmsAre(&algo[DISC_BUILTIN_ALGO_SHARED_SECRET], kPlistKeyEstablishmentDefaults, 2) &&
        !plistParameter(stream, DISC_PARTICIPANT_PID_KEY_ESTABLISHMENT_ALGORITHMS, &p->securityAlgorithmInfo,
                        DISCBuiltin_serializeKeyEstablishmentAlgorithms)) {
        return plistFail(kPlistBootstrapWriter, "Security key establishment algorithms.");
    }
    if (!plistAlgorithmsAre(&algo[DISC_BUILTIN_ALGO_CIPHER_SUPPORTED], kPlistCipherDefaults, 4) &&
        !plistParameter(stream, DISC_PARTICIPANT_PID_SYMMETRIC_CIPHER_ALGORITHMS, &p->securityAlgorithmInfo,
                        DISCBuiltin_serializeParticipantCipherAlgorithms)) {
        return plistFail(kPlistBootstrapWriter, "Security symmetric cipher algorithms.");
    }
    return true;
}

bool plistWriteBootstrapIdentity(const struct PRESParticipantParameter *p, struct ORXCdrStream *stream)
{
    if (p->domainId != -1 && !plistWord(stream, DISC_PARTICIPANT_PID_DOMAIN_ID, (uint32_t)p->domainId)) {
        return plistFail(kPlistBootstrapWriter, "Domain id.");
    }
    if (p->domainTag != nullptr && p->domainTag[0] != '\0' &&
        !plistParameter(stream, DISC_PARTICIPANT_PID_DOMAIN_TAG, p->domainTag, plistWriteDomainTag)) {
        return plistFail(kPlistBootstrapWriter, "Domain tag.");
    }
    if (!plistParameter(stream, DISC_PARTICIPANT_PID_PRODUCT_VERSION, &p->productVersion,
                        DISCBuiltin_serializeProductVersion)) {
        return plistFail(kPlistBootstrapWriter, "Product version.");
    }
    if (!plistParameter(stream, DISC_PARTICIPANT_PID_LEASE_DURATION, &p->leaseDuration, plistWriteDuration)) {
        return plistFail(kPlistBootstrapWriter, "Lease duration.");
    }
    if (p->transportInfo.length != 0 && p->transportInfo.items != nullptr &&
        !plistParameter(stream, DISC_PARTICIPANT_PID_TRANSPORT_INFO_LIST, &p->transportInfo,
                        DISCBuiltin_serializeTransportInfoSeq)) {
        return plistFail(kPlistBootstrapWriter, "Transport info sequence.");
    }
    if (p->serviceQosPolicy.kind != 0 && !plistParameter(stream, DISC_PARTICIPANT_PID_SERVICE_KIND,
                                                         &p->serviceQosPolicy, DISCBuiltin_serializeServiceQosPolicy)) {
        return plistFail(kPlistBootstrapWriter, "Service qos policy.");
    }
    if ((p->securityProtectionInfo.bitmask != 0 || p->securityProtectionInfo.pluginBitmask != 0) &&
        !plistParameter(stream, DISC_PARTICIPANT_PID_SECURITY_INFO, &p->securityProtectionInfo,
                        DISCBuiltin_serializeParticipantSecurityProtectionInfo)) {
        return plistFail(kPlistBootstrapWriter, "Security info.");
    }
    return true;
}

/* ---- Config writer steps ------------------------------------------------------------ */

bool plistWriteConfigDescription(const struct DISCBuiltinTopicParticipantDataPool *pools,
                                 const struct PRESParticipantParameter *p, struct ORXCdrStream *stream)
{
    if (p->entityName.name != nullptr && !plistParameter(stream, DISC_PARTICIPANT_PID_ENTITY_NAME, &p->entityName,
                                                         DISCBuiltin_serializeEntityNameQosPolicyName)) {
        return plistFail(kPlistConfigWriter, "Participant name.");
    }
    if (p->entityName.roleName != nullptr && !plistParameter(stream, DISC_PARTICIPANT_PID_ROLE_NAME, &p->entityName,
                                                             DISCBuiltin_serializeEntityNameQosPolicyRole)) {
        return plistFail(kPlistConfigWriter, "Participant role name.");
    }
    struct DISCPropertyBudget budget = {pools->propertyListMaximumSerializedLength};
    if (p->property.value.length != 0 && p->property.value.items != nullptr &&
        !plistParameter(stream, DISC_PARTICIPANT_PID_PROPERTY_LIST, &p->property,
                        DISCBuiltin_serializePropertyQosPolicyI, &budget)) {
        return plistFail(kPlistConfigWriter, "Property list.");
    }
    if (!plistWriteLocators(stream, DISC_PARTICIPANT_PID_DEFAULT_MULTICAST_LOCATOR, p->defaultMulticastLocators.count,
                            p->defaultMulticastLocators.locators, DISC_BUILTIN_PARTICIPANT_MULTICAST_LOCATOR_MAX)) {
        return plistFail(kPlistConfigWriter, "Default multicast locator.");
    }
    return true;
}

bool plistWriteConfigMasks(const struct PRESParticipantParameter *p, struct ORXCdrStream *stream)
{
    if (!plistWord(stream, DISC_PARTICIPANT_PID_BUILTIN_ENDPOINT_SET, p->builtinEndpointMask)) {
        return plistFail(kPlistConfigWriter, "Builtin endpoint mask.");
    }
    if (!plistWord(stream, DISC_PARTICIPANT_PID_BUILTIN_ENDPOINT_SET_EX, p->builtinEndpointExMask)) {
        return plistFail(kPlistConfigWriter, "Builtin endpoint ex mask.");
    }
    /* The reader's "received" bit is this side's own note, never sent. */
    if (!plistWord(stream, DISC_PARTICIPANT_PID_BUILTIN_ENDPOINT_QOS,
                   p->builtinEndpointQos & ~kPlistBuiltinEndpointQosReceived)) {
        return plistFail(kPlistConfigWriter, "Builtin endpoint mask.");
    }
    if (!plistParameter(stream, DISC_PARTICIPANT_PID_REACHABILITY_LEASE_DURATION, &p->reachabilityLeaseDuration,
                        plistWriteDuration)) {
        return plistFail(kPlistConfigWriter, "Reachability lease duration.");
    }
    if (p->userData.length != 0 && p->userData.buffer != nullptr) {
        const int32_t extended = plistUserDataExtended(p->userData.length) ? 1 : 0;
        if (!plistParameter(stream, DISC_PARTICIPANT_PID_USER_DATA, &p->userData,
                            DISCBuiltin_serializeUserDataQosPolicy, nullptr, extended)) {
            return plistFail(kPlistConfigWriter, "User data.");
        }
    }
    return true;
}

/* ---- Received parameters ----------------------------------------------------------- */

/* The four locator lists of a record, as bits of PlistList::listsFull. */
enum PlistLocatorList : uint32_t {
    kPlistMetatrafficUnicast = 0x1u,
    kPlistMetatrafficMulticast = 0x2u,
    kPlistDefaultUnicast = 0x4u,
    kPlistDefaultMulticast = 0x8u,
};

/* What one list read carries from parameter to parameter. */
struct PlistList {
    const struct DISCBuiltinTopicParticipantDataPluginEndpointData *ed;
    bool hasVendor; /* the list carries PID_VENDORID (full view) */
    uint16_t vendorId;
    bool headSettled; /* its vendor id applied, before the first parameter */
    bool guidSeen;    /* PID_PARTICIPANT_GUID read */
    bool vendorSeen;  /* PID_VENDORID read: a later one is ignored */
    /* Locator lists that reached their bound in this read: a peer that
     * announces thousands of locators costs one line per list, not one per
     * locator. */
    uint32_t listsFull;
    bool unknownKindSeen; /* a locator of a kind no transport has was skipped */
};

/* What every handler of one parameter works on. */
struct PlistRead {
    PlistList *list;
    const struct DISCBuiltinTopicParticipantDataPluginEndpointData *ed;
    const struct DISCBuiltinTopicParticipantDataPool *pools;
    struct DISCBuiltinTopicParticipantData *sample;
    struct PRESParticipantParameter *p;
    struct ORXCdrStream *stream;
    uint32_t length;
    int32_t ok;
};

bool plistOwnVendor(const struct PRESParticipantParameter *p)
{
    return p->vendorId == MIG_RTPS_VENDOR_OWN || p->vendorId == MIG_RTPS_VENDOR_TAMRI;
}

void plistReadWord(PlistRead &r, uint32_t *field)
{
    if (!read32(r.stream, field)) {
        r.ok = 0;
    }
}

const char *const kPlistCommonHandler = "DISCBuiltinTopicParticipantCommonDataPlugin_deserializeCommonParameterValue";

/* One locator list of the record being read. */
struct PlistLocators {
    uint32_t *count;
    struct ORXNetioLocator *slots;
    uint32_t limit;
    const char *what;
    PlistLocatorList list;
};

/* One more entry of a locator list; false when the list is full (the first
 * time in this read with a rate-limited warning: the excess is dropped). */
bool plistLocatorSlot(PlistRead &r, const PlistLocators &l)
{
    if (*l.count < l.limit) {
        return true;
    }
    if ((r.list->listsFull & l.list) == 0) {
        r.list->listsFull |= l.list;
        DISCBuiltin_inputWarning(kPlistCommonHandler, DISC_LOG_BUILTIN_LOCATOR_LIST_MAX_SIZE_xxxsd,
                                 r.sample->key.hostId, r.sample->key.appId, r.sample->key.instanceId, l.what,
                                 (int)l.limit);
    }
    return false;
}

/* A locator whose kind no transport of this system has is skipped, never
 * kept: nothing could be sent to it, and every kept locator costs sends.
 * One rate-limited line per read. */
bool plistKnownKind(PlistRead &r, const struct ORXNetioLocator &locator)
{
    if (zeph::disc::detail::knownLocatorKind(locator.kind)) {
        return true;
    }
    if (!r.list->unknownKindSeen) {
        r.list->unknownKindSeen = true;
        DISCBuiltin_inputParamWarning(kPlistCommonHandler, ORX_LOG_IGNORE_TEMPLATE,
                                      "locator of unknown kind %d from remote participant 0x%08X,0x%08X,0x%08X.",
                                      (int)locator.kind, r.sample->key.hostId, r.sample->key.appId,
                                      r.sample->key.instanceId);
    }
    return false;
}

void plistReadLocator(PlistRead &r, const PlistLocators &l)
{
    struct ORXNetioLocator locator = {};
    if (!zeph::disc::detail::fits(r.stream, kPlistLocatorSize) || !MIGRtps_deserializeIpv6Locator(&locator, r.stream)) {
        r.ok = 0;
        return;
    }
    if (!plistKnownKind(r, locator) || !plistLocatorSlot(r, l)) {
        return;
    }
    l.slots[*l.count] = locator;
    *l.count += 1;
}

void plistReadIpv4(PlistRead &r, const PlistLocators &l)
{
    uint32_t *count = l.count;
    struct ORXNetioLocator *slots = l.slots;
    if (!plistLocatorSlot(r, l)) {
        return;
    }
    struct ORXNetioLocator *slot = &slots[*count];
    if (!MIGRtps_deserializeIpv4Address(slot->address, r.stream)) {
        r.ok = 0;
        return;
    }
    static const uint8_t kZero[ORX_NETIO_LOCATOR_ADDRESS_LENGTH] = {};
    if (memcmp(slot->address, kZero, sizeof(kZero)) == 0) {
        return;
    }
    slot->kind = 1; /* UDPv4 */
    *count += 1;
}

PlistLocators plistMetatrafficUnicast(struct PRESParticipantParameter *p)
{
    return PlistLocators{&p->metatrafficUnicastLocators.count, p->metatrafficUnicastLocators.locators,
                         DISC_BUILTIN_PARTICIPANT_UNICAST_LOCATOR_MAX, "metatraffic unicast", kPlistMetatrafficUnicast};
}

PlistLocators plistMetatrafficMulticast(struct PRESParticipantParameter *p)
{
    return PlistLocators{&p->metatrafficMulticastLocators.count, p->metatrafficMulticastLocators.locators,
                         DISC_BUILTIN_PARTICIPANT_MULTICAST_LOCATOR_MAX, "metatraffic multicast",
                         kPlistMetatrafficMulticast};
}

/* Recognised: true; r.ok set to 0 on a failed read. */
bool plistCommonValue(PlistRead &r, uint32_t id, bool includeDefaultUnicast)
{
    struct PRESParticipantParameter *p = r.p;
    switch (id) {
    case DISC_PARTICIPANT_PID_PARTICIPANT_GUID:
        /* One GUID per list: the key hash of a serialized sample names the
         * first, so a second one is refused rather than read over it. */
        if (r.list->guidSeen) {
            DISCBuiltin_inputParamWarning("DISCBuiltinTopicParticipantCommonDataPlugin_deserializeCommonParameterValue",
                                          ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE, "%s",
                                          "Found more than one occurrence of parameter participant GUID in the sample");
            r.ok = 0;
            return true;
        }
        r.list->guidSeen = true;
        if (!zeph::disc::detail::fits(r.stream, 16) || !MIGRtpsGuid_deserialize(&r.sample->key, r.stream)) {
            r.ok = 0;
        }
        return true;
    case DISC_PARTICIPANT_PID_METATRAFFIC_UNICAST_LOCATOR: plistReadLocator(r, plistMetatrafficUnicast(p)); return true;
    case DISC_PARTICIPANT_PID_METATRAFFIC_UNICAST_IPADDRESS: plistReadIpv4(r, plistMetatrafficUnicast(p)); return true;
    case DISC_PARTICIPANT_PID_METATRAFFIC_MULTICAST_LOCATOR:
        plistReadLocator(r, plistMetatrafficMulticast(p));
        return true;
    case DISC_PARTICIPANT_PID_METATRAFFIC_MULTICAST_IPADDRESS:
        plistReadIpv4(r, plistMetatrafficMulticast(p));
        return true;
    case DISC_PARTICIPANT_PID_DEFAULT_UNICAST_LOCATOR:
        if (!includeDefaultUnicast) {
            return false;
        }
        plistReadLocator(r, PlistLocators{&p->defaultUnicastLocators.count, p->defaultUnicastLocators.locators,
                                          DISC_BUILTIN_PARTICIPANT_UNICAST_LOCATOR_MAX, "default unicast",
                                          kPlistDefaultUnicast});
        return true;
    case DISC_PARTICIPANT_PID_PARTITION:
        if (!DISCBuiltin_deserializePartitionQosPolicy(r.pools->partitionPool, &p->partition, r.stream)) {
            r.ok = 0;
        }
        return true;
    case DISC_PARTICIPANT_PID_VENDOR_BUILTIN_ENDPOINT_SET:
        /* Read whatever the vendor known so far: a list may name its
         * vendor after this parameter, and the bootstrap and configuration
         * views name it only in the message header, which the receive path
         * does not hand to this reader. plistSettleVendorMask decides once
         * the whole list is read. */
        plistReadWord(r, &p->vendorBuiltinEndpointMask);
        return true;
    default: return false;
    }
}

/* The vendor builtin endpoint mask is this system's parameter: kept when
 * the list (or the header) names this vendor or no vendor at all, dropped
 * when it names another one. */
void plistSettleVendorMask(struct PRESParticipantParameter *p)
{
    if (p->vendorId != 0 && !plistOwnVendor(p)) {
        p->vendorBuiltinEndpointMask = 0;
    }
}

void plistReadDomainTag(PlistRead &r)
{
    struct PRESParticipantParameter *p = r.p;
    if (p->domainTag != nullptr) {
        DISCBuiltin_inputParamWarning("DISCBuiltin_deserializeDomainTag", ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE, "%s",
                                      "Found more than one occurrence of parameter domain tag in the sample");
        r.ok = 0;
        return;
    }
    char *buffer =
        r.pools->domainTagPool != nullptr ? (char *)VRAKFastBufferPool_getBuffer(r.pools->domainTagPool) : nullptr;
    if (buffer == nullptr) {
        DISCBuiltin_inputParamError("DISCBuiltin_deserializeDomainTag", ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                    "Domain tag buffer from buffer pool.");
        r.ok = 0;
        return;
    }
    p->domainTag = buffer;
    buffer[0] = '\0';
    const char *text = nullptr;
    uint32_t n = 0;
    if (!viewString(r.stream, DISC_PARTICIPANT_DOMAIN_TAG_BOUND, true, &text, &n)) {
        DISCBuiltin_inputParamError("DISCBuiltin_deserializeDomainTag", ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE, "%s",
                                    "Domain tag.");
        r.ok = 0;
        return;
    }
    memcpy(buffer, text, n);
}

void plistDefaultAlgorithms(struct PRESParticipantSecurityAlgorithmInfo *info)
{
    uint32_t *v = info->value;
    static const uint32_t kZero[4] = {};
    if (plistAlgorithmsAre(&v[DISC_BUILTIN_ALGO_TRUST_CHAIN], kZero, 4)) {
        memcpy(&v[DISC_BUILTIN_ALGO_TRUST_CHAIN], kPlistSignatureDefaults, sizeof(kPlistSignatureDefaults));
    }
    if (plistAlgorithmsAre(&v[DISC_BUILTIN_ALGO_SHARED_SECRET], kZero, 2)) {
        memcpy(&v[DISC_BUILTIN_ALGO_SHARED_SECRET], kPlistKeyEstablishmentDefaults,
               sizeof(kPlistKeyEstablishmentDefaults));
    }
    if (plistAlgorithmsAre(&v[DISC_BUILTIN_ALGO_CIPHER_SUPPORTED], kZero, 4)) {
        memcpy(&v[DISC_BUILTIN_ALGO_CIPHER_SUPPORTED], kPlistCipherDefaults, sizeof(kPlistCipherDefaults));
    }
}

/* A token that cannot be read: a remote participant treated as unsecure
 * when the local participant does not require authentication; otherwise the
 * announcement fails. */
void plistReadToken(PlistRead &r, struct DISCBuiltinDataHolder *holder, struct VRAKFastBufferPool *pool,
                    const char *what)
{
    if (DISCBuiltin_deserializeDataHolder(holder, pool, r.stream)) {
        return;
    }
    if (r.ed != nullptr && r.ed->authenticationRequired) {
        DISCBuiltin_inputParamError(kPlistBootstrapHandler, ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE, "%s", what);
        r.ok = 0;
        return;
    }
    DISCBuiltin_inputWarning(kPlistBootstrapHandler, ORX_LOG_ANY_FAILURE_s,
                             holder == &r.p->securityTokens.identityToken
                                 ? "deserialize identity token. Treating remote participant as unsecure."
                                 : "deserialize permissions token");
}

bool plistSecurityValue(PlistRead &r, uint32_t id)
{
    struct PRESParticipantParameter *p = r.p;
    switch (id) {
    case DISC_PARTICIPANT_PID_IDENTITY_TOKEN:
        plistReadToken(r, &p->securityTokens.identityToken, r.pools->identityTokenPool, "Identity token.");
        if (r.ok && !plistDataHolderEmpty(p->securityTokens.identityToken)) {
            plistDefaultAlgorithms(&p->securityAlgorithmInfo);
        }
        return true;
    case DISC_PARTICIPANT_PID_PERMISSIONS_TOKEN:
        plistReadToken(r, &p->securityTokens.permissionsToken, r.pools->permissionsTokenPool, "Permissions token.");
        return true;
    case DISC_PARTICIPANT_PID_SECURITY_INFO:
        r.ok = DISCBuiltin_deserializeParticipantSecurityProtectionInfo(&p->securityProtectionInfo, r.stream);
        return true;
    case DISC_PARTICIPANT_PID_DIGITAL_SIGNATURE_ALGORITHMS:
        if (!DISCBuiltin_deserializeSignatureAlgorithms(&p->securityAlgorithmInfo, r.stream, r.length)) {
            DISCBuiltin_inputParamWarning(kPlistBootstrapHandler, ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE, "%s",
                                          "Digital signature algorithms.");
            r.ok = 0;
        }
        return true;
    case DISC_PARTICIPANT_PID_KEY_ESTABLISHMENT_ALGORITHMS:
        if (!DISCBuiltin_deserializeKeyEstablishmentAlgorithms(&p->securityAlgorithmInfo, r.stream, r.length)) {
            DISCBuiltin_inputParamWarning(kPlistBootstrapHandler, ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE, "%s",
                                          "Key establishment algorithms.");
            r.ok = 0;
        }
        return true;
    case DISC_PARTICIPANT_PID_SYMMETRIC_CIPHER_ALGORITHMS:
        if (!DISCBuiltin_deserializeParticipantCipherAlgorithms(&p->securityAlgorithmInfo, r.stream, r.length)) {
            DISCBuiltin_inputParamWarning(kPlistBootstrapHandler, ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE,
                                          "%s symmetric cipher algorithms.\n", "DP");
            r.ok = 0;
        }
        return true;
    default: return false;
    }
}

bool plistVendorBootstrapValue(PlistRead &r, uint32_t id)
{
    struct PRESParticipantParameter *p = r.p;
    switch (id) {
    case DISC_PARTICIPANT_PID_PRODUCT_VERSION:
        if (plistOwnVendor(p)) {
            r.ok = DISCBuiltin_deserializeProductVersion(&p->productVersion, r.stream);
        }
        return true;
    case DISC_PARTICIPANT_PID_SERVICE_KIND:
        if (plistOwnVendor(p)) {
            r.ok = DISCBuiltin_deserializeServiceQosPolicy(&p->serviceQosPolicy, r.stream);
        }
        return true;
    case DISC_PARTICIPANT_PID_TRANSPORT_INFO_LIST:
        if (r.pools->transportInfoListMaximumLength == 0) {
            DISCBuiltin_logLocal(kPlistBootstrapHandler, DISC_LOG_BUILTIN_MEMBER_NOT_RECEIVED_SIZE_ZERO_ss,
                                 "transport_info", "transport_info_list_max_length");
        } else if (plistOwnVendor(p)) {
            r.ok = DISCBuiltin_deserializeTransportInfoSeq(r.pools->transportInfoPool, &p->transportInfo, r.stream);
        }
        return true;
    case DISC_PARTICIPANT_PID_VENDOR_SECURITY_PROTECTION_INFO:
        if (plistOwnVendor(p) &&
            !DISCBuiltin_deserializeParticipantVendorSecurityProtectionInfo(
                (struct PRESParticipantSecurityVendorProtectionInfo *)&p->securityVendorProtectionInfo, r.stream)) {
            DISCBuiltin_inputParamWarning(kPlistBootstrapHandler, ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE,
                                          "%s vendor security protection info.\n", "DP");
            r.ok = 0;
        }
        return true;
    default: return false;
    }
}

bool plistBootstrapValue(PlistRead &r, uint32_t id, bool vendorSpecific)
{
    struct PRESParticipantParameter *p = r.p;
    switch (id) {
    case DISC_PARTICIPANT_PID_LEASE_DURATION:
        r.ok = MIGRtps_deserializeDuration(&p->leaseDuration, r.stream);
        return true;
    case DISC_PARTICIPANT_PID_DOMAIN_ID:
    case DISC_PARTICIPANT_PID_VENDOR_DOMAIN_ID:
        if (!vendorSpecific || plistOwnVendor(p)) {
            plistReadWord(r, (uint32_t *)&p->domainId);
        }
        return true;
    case DISC_PARTICIPANT_PID_DOMAIN_TAG &ORX_CDR_PID_ID_MASK: plistReadDomainTag(r); return true;
    default: return plistSecurityValue(r, id) || plistVendorBootstrapValue(r, id);
    }
}

/* The property count at the cursor (the cursor is not moved) against the
 * ceiling of the pools: a participant announcing more properties than any
 * sound one has is refused whole, where a count only above the kept maximum
 * keeps its first entries. A count that does not read is left to the
 * property reader. */
bool plistPropertyCountAccepted(PlistRead &r)
{
    const uint32_t ceiling =
        zeph::disc::detail::propertyCountCeiling(r.pools->propertyListCountLimit, r.pools->propertyListMaximumLength);
    struct ORXCdrStream peek = *r.stream;
    uint32_t count = 0;
    if (!read32(&peek, &count) || count <= ceiling) {
        return true;
    }
    DISCBuiltin_inputParamWarning("DISCBuiltinTopicParticipantCommonDataPlugin_deserializeConfigParameterValue",
                                  ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE,
                                  "Property list of %u properties from remote participant 0x%08X,0x%08X,0x%08X: "
                                  "more than %u.",
                                  count, r.sample->key.hostId, r.sample->key.appId, r.sample->key.instanceId, ceiling);
    return false;
}

bool plistConfigValue(PlistRead &r, uint32_t id)
{
    struct PRESParticipantParameter *p = r.p;
    const struct DISCBuiltinTopicParticipantDataPool *pools = r.pools;
    switch (id) {
    case DISC_PARTICIPANT_PID_USER_DATA:
        r.ok = DISCBuiltin_deserializeUserDataQosPolicy(pools->userDataPool, &p->userData, r.stream);
        return true;
    case DISC_PARTICIPANT_PID_DEFAULT_MULTICAST_LOCATOR:
        plistReadLocator(r, PlistLocators{&p->defaultMulticastLocators.count, p->defaultMulticastLocators.locators,
                                          DISC_BUILTIN_PARTICIPANT_MULTICAST_LOCATOR_MAX, "default multicast",
                                          kPlistDefaultMulticast});
        return true;
    case DISC_PARTICIPANT_PID_BUILTIN_ENDPOINT_SET: plistReadWord(r, &p->builtinEndpointMask); return true;
    case DISC_PARTICIPANT_PID_BUILTIN_ENDPOINT_SET_EX: plistReadWord(r, &p->builtinEndpointExMask); return true;
    case DISC_PARTICIPANT_PID_PROPERTY_LIST:
        /* A second list would replace the buffer of the first, even an
         * empty one. */
        if (p->property.value.items != nullptr) {
            DISCBuiltin_inputParamWarning("DISCBuiltinTopicParticipantCommonDataPlugin_deserializeConfigParameterValue",
                                          ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE, "%s",
                                          "Found more than one occurrence of parameter property list in the sample");
            r.ok = 0;
            return true;
        }
        if (!plistPropertyCountAccepted(r)) {
            r.ok = 0;
            return true;
        }
        r.ok = DISCBuiltin_deserializePropertyQosPolicyI(
            r.stream, &p->property.value, pools->propertyPool,
            pools->propertyListMaximumLength > 0 ? (uint32_t)pools->propertyListMaximumLength : 0u,
            pools->propertyStringMaximumLength > 0 ? (uint32_t)pools->propertyStringMaximumLength : 0u, 1,
            "participant");
        return true;
    case DISC_PARTICIPANT_PID_ENTITY_NAME:
        r.ok = DISCBuiltin_deserializeEntityNameQosPolicyName(pools->participantNamePool, &p->entityName, r.stream);
        return true;
    case DISC_PARTICIPANT_PID_BUILTIN_ENDPOINT_QOS:
        plistReadWord(r, &p->builtinEndpointQos);
        p->builtinEndpointQos |= kPlistBuiltinEndpointQosReceived;
        return true;
    case DISC_PARTICIPANT_PID_ROLE_NAME:
        if (plistOwnVendor(p)) {
            r.ok = DISCBuiltin_deserializeEntityNameQosPolicyRole(pools->participantNamePool, &p->entityName, r.stream);
        }
        return true;
    case DISC_PARTICIPANT_PID_REACHABILITY_LEASE_DURATION:
        if (plistOwnVendor(p)) {
            r.ok = MIGRtps_deserializeDuration(&p->reachabilityLeaseDuration, r.stream);
        }
        return true;
    default: return false;
    }
}

/* Stores what it reads but never reports a parameter as recognised. */
void plistProtocolAndVendorValue(PlistRead &r, uint32_t id)
{
    struct PRESParticipantParameter *p = r.p;
    struct ORXNetioLocator *slots = nullptr;
    switch (id) {
    case DISC_PARTICIPANT_PID_METATRAFFIC_UNICAST_PORT: slots = p->metatrafficUnicastLocators.locators; break;
    case DISC_PARTICIPANT_PID_DEFAULT_UNICAST_PORT: slots = p->defaultUnicastLocators.locators; break;
    case 0x0012u:
    case 0x8001u:
    case 0x800Eu:
        if (id == 0x0012u || plistOwnVendor(p)) {
            uint32_t ignored = 0;
            plistReadWord(r, &ignored);
        }
        return;
    case DISC_PARTICIPANT_PID_PROTOCOL_VERSION:
        r.ok = MIGRtps_deserialize2Octets(&p->protocolVersion, r.stream);
        /* A peer of another major version speaks another protocol (the
         * receive path drops such messages whole): its announcement is not
         * read as ours. 0.0 is the version a record holds when none is
         * known, which a record written back carries. */
        if (r.ok && p->protocolVersion != 0 && (p->protocolVersion >> 8) != MIG_RTPS_PROTOCOL_VERSION_MAJOR) {
            DISCBuiltin_inputParamWarning(kPlistCommonHandler, ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE,
                                          "Protocol version %u.%u of another major version.",
                                          (unsigned)(p->protocolVersion >> 8), (unsigned)(p->protocolVersion & 0xFFu));
            r.ok = 0;
        }
        return;
    case DISC_PARTICIPANT_PID_VENDOR_ID:
        /* The first vendor id is the one the list head applied. */
        if (!r.list->vendorSeen) {
            r.list->vendorSeen = true;
            r.ok = MIGRtps_deserialize2Octets(&p->vendorId, r.stream);
        }
        return;
    default: return;
    }
    plistReadWord(r, &slots[0].port);
    for (uint32_t i = 1; i < DISC_BUILTIN_PARTICIPANT_UNICAST_LOCATOR_MAX; ++i) {
        slots[i].port = slots[0].port;
    }
}

enum PlistView { kPlistBootstrap, kPlistConfig, kPlistFull };

const char *const kPlistViewHandler[] = {
    "DISCBuiltinTopicParticipantBootstrapDataPlugin_deserializeParameterValue",
    "DISCBuiltinTopicParticipantConfigDataPlugin_deserializeParameterValue",
    "DISCBuiltinTopicParticipantDataPlugin_deserializeParameterValue",
};

/* The id a view dispatches on: a short id keeps its vendor bit as bit 15,
 * never its must-understand bit. */
uint32_t plistDispatchId(uint32_t word)
{
    const uint32_t low = word & 0x3FFFFFFFu;
    return low <= ORX_CDR_PID_ID_MASK ? (low | ((word & kPlistVendorFlag) >> 16)) : low;
}

bool plistDispatch(PlistRead &r, PlistView view, uint32_t id, uint32_t word)
{
    const bool withDefaultUnicast = view != kPlistBootstrap || (r.ed != nullptr && r.ed->hasRtpsInitialPeer);
    if (plistCommonValue(r, id, withDefaultUnicast)) {
        return true;
    }
    if (!r.ok) {
        return true;
    }
    const bool vendorSpecific = (word & kPlistVendorFlag) != 0;
    if (view != kPlistConfig && plistBootstrapValue(r, id, vendorSpecific)) {
        return true;
    }
    if (view != kPlistBootstrap && r.ok && plistConfigValue(r, id)) {
        return true;
    }
    if (view == kPlistFull && r.ok) {
        plistProtocolAndVendorValue(r, id);
    }
    return false;
}

int32_t plistViewParameter(PlistView view, void *userData, int32_t *accepted, void *sample, struct ORXCdrStream *stream,
                           uint32_t word, uint32_t length)
{
    PlistList *list = (PlistList *)userData;
    struct DISCBuiltinTopicParticipantData *s = (struct DISCBuiltinTopicParticipantData *)sample;
    /* Before the first parameter (the defaults have run): the list's own
     * vendor id, so that the vendor rule treats every parameter alike
     * wherever PID_VENDORID stands (a list written back puts it first). */
    if (!list->headSettled) {
        list->headSettled = true;
        if (list->hasVendor) {
            s->parameter->vendorId = list->vendorId;
        }
    }
    PlistRead r = {list, list->ed, plistPools(list->ed), s, s->parameter, stream, length, 1};
    const uint32_t id = plistDispatchId(word);
    const bool recognised = plistDispatch(r, view, id, word);
    if (r.ok && !recognised) {
        if ((word & kPlistMustUnderstandFlag) != 0) {
            r.ok = 0;
        } else {
            if (view != kPlistFull) {
                DISCBuiltin_plistParamLocal(kPlistViewHandler[view], ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE,
                                            "Parameter Id 0x%08X.", id);
            }
            *accepted = 1;
            return 1;
        }
    }
    if (!r.ok) {
        DISCBuiltin_inputParamError(kPlistViewHandler[view], ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE,
                                    "Parameter Id 0x%08X.", id);
    }
    *accepted = r.ok;
    return r.ok;
}

template <PlistView View>
int32_t plistViewHandler(void *userData, int32_t *accepted, void *sample, struct ORXCdrStream *stream,
                         uint32_t parameterId, uint32_t length, int32_t, int32_t, void *)
{
    return plistViewParameter(View, userData, accepted, sample, stream, parameterId, length);
}

/* PID_VENDORID of the list at the stream's cursor, as the list reader
 * finds it. */
bool plistFindVendor(const struct ORXCdrStream *stream, uint16_t *vendorId)
{
    const int64_t left = zeph::disc::detail::remaining(stream);
    const unsigned char *value = nullptr;
    uint32_t length = 0;
    if (left <= 0 ||
        !zeph::disc::detail::findListParameter((const unsigned char *)stream->cursor, (size_t)left,
                                               stream->endianness == ORX_CDR_LITTLE_ENDIAN,
                                               DISC_PARTICIPANT_PID_VENDOR_ID, &value, &length) ||
        length < 2) {
        return false;
    }
    /* As MIGRtps_deserialize2Octets reads the pair: first octet high. */
    *vendorId = (uint16_t)(value[0] << 8 | value[1]);
    return true;
}

/* The permissions token and the security algorithms travel only with an
 * identity token: without one they are dropped, as a write-back would. */
void plistSettleSecurity(const struct DISCBuiltinTopicParticipantDataPool *pools, struct PRESParticipantParameter *p)
{
    if (!plistDataHolderEmpty(p->securityTokens.identityToken)) {
        return;
    }
    (void)DISCBuiltin_deleteDataHolder(pools->permissionsTokenPool, &p->securityTokens.permissionsToken);
    DISCBuiltinDataHolder_initialize(&p->securityTokens.permissionsToken);
    memset(&p->securityAlgorithmInfo, 0, sizeof(p->securityAlgorithmInfo));
}

const char *const kPlistViewReader[] = {
    "DISCBuiltinTopicParticipantBootstrapDataPlugin_deserialize",
    "DISCBuiltinTopicParticipantConfigDataPlugin_deserialize",
    "DISCBuiltinTopicParticipantDataPlugin_deserialize",
};

int32_t plistDeserializeView(PlistView view, void *endpointData, void **sample, struct ORXCdrStream *stream,
                             int32_t deserializeEncapsulation, int32_t deserializeSample, void *qos)
{
    if (!DISCBuiltinTopicParticipantCommonDataPlugin_deserialize(stream, deserializeEncapsulation)) {
        DISCBuiltin_inputParamError(kPlistViewReader[view], ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE, "%s",
                                    "common data");
        return 0;
    }
    if (!deserializeSample) {
        return 1;
    }
    struct DISCBuiltinTopicParticipantData *s =
        sample != nullptr ? (struct DISCBuiltinTopicParticipantData *)*sample : nullptr;
    if (s == nullptr || s->parameter == nullptr) {
        DISCBuiltin_paramError(kPlistViewReader[view], ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE, "%s", "Sample.");
        return 0;
    }
    static const PRESTypePluginDeserializeParameterFunction kHandlers[] = {
        plistViewHandler<kPlistBootstrap>, plistViewHandler<kPlistConfig>, plistViewHandler<kPlistFull>};
    const auto *ed = (const struct DISCBuiltinTopicParticipantDataPluginEndpointData *)endpointData;
    PlistList list = {ed, false, 0, false, false, false, 0, false};
    /* Only the full view reads PID_VENDORID; the others take the vendor
     * from the message header. */
    list.hasVendor = view == kPlistFull && plistFindVendor(stream, &list.vendorId);
    /* The defaults clear the record: what an earlier read lent it goes back
     * to the pools first. */
    zeph::disc::detail::returnParticipantParameterBuffers(plistPools(ed), s->parameter);
    if (!PRESTypePlugin_deserializeParameterSequence(
            s, stream, DISCBuiltinTopicParticipantCommonDataPluginSupport_setDefaultParameterValues, kHandlers[view],
            deserializeEncapsulation, deserializeSample, &list, qos)) {
        return 0;
    }
    plistSettleVendorMask(s->parameter);
    plistSettleSecurity(plistPools(ed), s->parameter);
    return 1;
}

/* The participant GUID parameter of a serialized list, found as the list
 * reader finds it; 1 found (read into guid), 0 absent, -1 present but too
 * short. */
int plistFindGuid(const unsigned char *list, size_t size, bool le, struct MIGRtpsGuid *guid)
{
    const unsigned char *value = nullptr;
    uint32_t length = 0;
    if (!zeph::disc::detail::findListParameter(list, size, le, DISC_PARTICIPANT_PID_PARTICIPANT_GUID, &value,
                                               &length)) {
        return 0;
    }
    if (length < 16) {
        return -1;
    }
    guid->hostId = zeph::disc::detail::loadListWord(value, false, 4);
    guid->appId = zeph::disc::detail::loadListWord(value + 4, false, 4);
    guid->instanceId = zeph::disc::detail::loadListWord(value + 8, false, 4);
    guid->objectId = zeph::disc::detail::loadListWord(value + 12, false, 4);
    return 1;
}

void plistSetLocatorDefaults(struct ORXNetioLocator *slots, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i) {
        slots[i].kind = -1;
    }
}

} // namespace

/* ---- Omissions the RTPS context allows ---------------------------------------- */

namespace zeph::disc::detail {

namespace {

/* The pool set of an endpoint without one: every pool absent, every limit 0. */
const struct DISCBuiltinTopicParticipantDataPool kPlistNoPools = {};
/* User data whose encoded value reaches this many bytes takes the extended
 * parameter header. */
constexpr uint64_t kPlistExtendedValueBytes = 0x10000u;

const struct PRESRtpsContext *plistOptimizing(const struct DISCBuiltinTopicParticipantDataPluginEndpointData *ed)
{
    return ed != nullptr && ed->rtpsContext != nullptr && ed->rtpsContext->enableRtpsDiscoveryOptimization != 0
               ? ed->rtpsContext
               : nullptr;
}

} // namespace

const struct DISCBuiltinTopicParticipantDataPool *
plistPools(const struct DISCBuiltinTopicParticipantDataPluginEndpointData *ed)
{
    return ed != nullptr && ed->pools != nullptr ? ed->pools : &kPlistNoPools;
}

bool plistDataHolderEmpty(const struct DISCBuiltinDataHolder &holder)
{
    return holder.classId == nullptr && holder.properties.length == 0 && holder.binaryProperties.length == 0;
}

bool plistAlgorithmsAre(const uint32_t *value, const uint32_t *defaults, int n)
{
    return memcmp(value, defaults, (size_t)n * sizeof(uint32_t)) == 0;
}

bool plistWritesGuid(const struct DISCBuiltinTopicParticipantDataPluginEndpointData *ed,
                     const struct DISCBuiltinTopicParticipantData *sample)
{
    const struct PRESRtpsContext *c = plistOptimizing(ed);
    if (c == nullptr) {
        return true;
    }
    const bool sameParticipant = sample->key.hostId == c->guidPrefix[0] && sample->key.appId == c->guidPrefix[1] &&
                                 sample->key.instanceId == c->guidPrefix[2];
    return !sameParticipant || !plistDataHolderEmpty(sample->parameter->securityTokens.identityToken);
}

bool plistWritesProtocolVersion(const struct DISCBuiltinTopicParticipantDataPluginEndpointData *ed,
                                const struct PRESParticipantParameter *p)
{
    const struct PRESRtpsContext *c = plistOptimizing(ed);
    return c == nullptr || p->protocolVersion != (uint16_t)(c->vendorIdAndProtocolVersion >> 16);
}

bool plistWritesVendorId(const struct DISCBuiltinTopicParticipantDataPluginEndpointData *ed,
                         const struct PRESParticipantParameter *p)
{
    const struct PRESRtpsContext *c = plistOptimizing(ed);
    return c == nullptr || p->vendorId != (uint16_t)c->vendorIdAndProtocolVersion;
}

bool plistUserDataExtended(uint32_t length)
{
    return (((uint64_t)length + 7u) & ~(uint64_t)3u) >= kPlistExtendedValueBytes;
}

} // namespace zeph::disc::detail

/* ---- Defaults ------------------------------------------------------------------ */

int32_t DISCBuiltinTopicParticipantCommonDataPluginSupport_setDefaultParameterValues(void *sample,
                                                                                     void *context) ORX_NOEXCEPT
{
    struct DISCBuiltinTopicParticipantData *s = (struct DISCBuiltinTopicParticipantData *)sample;
    const struct MIGInterpreterContext *c = (const struct MIGInterpreterContext *)context;
    memset(&s->key, 0, sizeof(s->key));
    if (c != nullptr) {
        s->key.hostId = c->sourceGuidPrefix.hostId;
        s->key.appId = c->sourceGuidPrefix.appId;
        s->key.instanceId = c->sourceGuidPrefix.instanceId;
        s->key.objectId = DISC_PARTICIPANT_OBJECT_ID;
    }
    struct PRESParticipantParameter *p = s->parameter;
    if (p == nullptr) {
        return 1;
    }
    memset(p, 0, sizeof(*p));
    p->leaseDuration.sec = 100;
    p->domainId = -1;
    p->reachabilityLeaseDuration.sec = INT64_C(0xFFFFFFFF);
    p->reachabilityLeaseDuration.frac = UINT32_C(0xFFFFFFFF);
    DISCBuiltinDataHolder_initialize(&p->securityTokens.identityToken);
    DISCBuiltinDataHolder_initialize(&p->securityTokens.permissionsToken);
    plistSetLocatorDefaults(p->metatrafficUnicastLocators.locators, DISC_BUILTIN_PARTICIPANT_UNICAST_LOCATOR_MAX);
    plistSetLocatorDefaults(p->metatrafficMulticastLocators.locators, DISC_BUILTIN_PARTICIPANT_MULTICAST_LOCATOR_MAX);
    plistSetLocatorDefaults(p->defaultUnicastLocators.locators, DISC_BUILTIN_PARTICIPANT_UNICAST_LOCATOR_MAX);
    plistSetLocatorDefaults(p->defaultMulticastLocators.locators, DISC_BUILTIN_PARTICIPANT_MULTICAST_LOCATOR_MAX);
    p->protocolVersion = c != nullptr ? c->sourceVersion : 0;
    p->vendorId = c != nullptr ? c->sourceVendorId : 0;
    return 1;
}

/* ---- List writers ----------------------------------------------------------------- */

int32_t DISCBuiltinTopicParticipantCommonDataPlugin_serializeParameters(
    const struct DISCBuiltinTopicParticipantDataPluginEndpointData *endpointData,
    const struct DISCBuiltinTopicParticipantData *sample, struct ORXCdrStream *stream,
    int32_t includeDefaultUnicast) ORX_NOEXCEPT
{
    (void)endpointData;
    const struct PRESParticipantParameter *p = sample->parameter;
    if (!plistWriteLocators(stream, DISC_PARTICIPANT_PID_METATRAFFIC_UNICAST_LOCATOR,
                            p->metatrafficUnicastLocators.count, p->metatrafficUnicastLocators.locators,
                            DISC_BUILTIN_PARTICIPANT_UNICAST_LOCATOR_MAX)) {
        return plistFail(kPlistCommonWriter, "Metatraffic unicast locators.");
    }
    if (!plistWriteLocators(stream, DISC_PARTICIPANT_PID_METATRAFFIC_MULTICAST_LOCATOR,
                            p->metatrafficMulticastLocators.count, p->metatrafficMulticastLocators.locators,
                            DISC_BUILTIN_PARTICIPANT_MULTICAST_LOCATOR_MAX)) {
        return plistFail(kPlistCommonWriter, "Metatraffic multicast locators.");
    }
    if (includeDefaultUnicast &&
        !plistWriteLocators(stream, DISC_PARTICIPANT_PID_DEFAULT_UNICAST_LOCATOR, p->defaultUnicastLocators.count,
                            p->defaultUnicastLocators.locators, DISC_BUILTIN_PARTICIPANT_UNICAST_LOCATOR_MAX)) {
        return plistFail(kPlistCommonWriter, "Default unicast locator.");
    }
    if (p->partition.length != 0 && !plistParameter(stream, DISC_PARTICIPANT_PID_PARTITION, &p->partition,
                                                    DISCBuiltin_serializePartitionQosPolicy)) {
        return plistFail(kPlistCommonWriter, "Partition qos policy.");
    }
    if (!plistWord(stream, DISC_PARTICIPANT_PID_VENDOR_BUILTIN_ENDPOINT_SET, p->vendorBuiltinEndpointMask)) {
        return plistFail(kPlistCommonWriter, "Vendor builtin endpoint mask.");
    }
    return 1;
}

int32_t DISCBuiltinTopicParticipantBootstrapDataPlugin_serializeParameters(
    const struct DISCBuiltinTopicParticipantDataPluginEndpointData *endpointData,
    const struct DISCBuiltinTopicParticipantData *sample, struct ORXCdrStream *stream) ORX_NOEXCEPT
{
    (void)endpointData;
    const struct PRESParticipantParameter *p = sample->parameter;
    if (!plistWriteBootstrapIdentity(p, stream) || !plistWriteSecurityTokens(p, stream)) {
        return 0;
    }
    if (p->securityVendorProtectionInfo.nonDerivedBitmask != 0 &&
        !plistParameter(stream, DISC_PARTICIPANT_PID_VENDOR_SECURITY_PROTECTION_INFO, &p->securityVendorProtectionInfo,
                        DISCBuiltin_serializeParticipantSecurityVendorProtectionInfo)) {
        return plistFail(kPlistBootstrapWriter, "Security participant vendor protection info.");
    }
    return 1;
}

int32_t DISCBuiltinTopicParticipantConfigDataPlugin_serializeParameters(
    const struct DISCBuiltinTopicParticipantDataPluginEndpointData *endpointData,
    const struct DISCBuiltinTopicParticipantData *sample, struct ORXCdrStream *stream) ORX_NOEXCEPT
{
    const struct PRESParticipantParameter *p = sample->parameter;
    return plistWriteConfigDescription(plistPools(endpointData), p, stream) && plistWriteConfigMasks(p, stream) ? 1 : 0;
}

int32_t DISCBuiltinTopicParticipantDataPlugin_serializeParameters(
    const struct DISCBuiltinTopicParticipantDataPluginEndpointData *endpointData,
    const struct DISCBuiltinTopicParticipantData *sample, struct ORXCdrStream *stream) ORX_NOEXCEPT
{
    const struct PRESParticipantParameter *p = sample->parameter;
    if (!plistWriteGuid(endpointData, sample, stream)) {
        DISCBuiltin_paramError(kPlistFullWriter, ORX_LOG_FAILED_TO_SERIALIZE_TEMPLATE,
                               "Participant guid (0x%08X,0x%08X,0x%08X:0x%08X).", sample->key.hostId, sample->key.appId,
                               sample->key.instanceId, sample->key.objectId);
        return 0;
    }
    if (p->domainId != -1 && !plistWord(stream, DISC_PARTICIPANT_PID_VENDOR_DOMAIN_ID, (uint32_t)p->domainId)) {
        return plistFail(kPlistFullWriter, "ORX domain id (for backwards compatibility).");
    }
    if (plistWritesProtocolVersion(endpointData, p) &&
        !plistParameter(stream, DISC_PARTICIPANT_PID_PROTOCOL_VERSION, &p->protocolVersion, plistWriteOctetPair)) {
        return plistFail(kPlistFullWriter, "Protocol version.");
    }
    if (plistWritesVendorId(endpointData, p) &&
        !plistParameter(stream, DISC_PARTICIPANT_PID_VENDOR_ID, &p->vendorId, plistWriteOctetPair)) {
        return plistFail(kPlistFullWriter, "Vendor id.");
    }
    return 1;
}

/* ---- View serializers --------------------------------------------------------------- */

namespace {

/* What a view writes before its fields: the encapsulation when asked and,
 * with withGuid, the participant GUID. -1: the fields follow; else the
 * result the serializer returns. */
int32_t plistSerializeHead(const char *method, const struct DISCBuiltinTopicParticipantDataPluginEndpointData *ed,
                           const struct DISCBuiltinTopicParticipantData *s, struct ORXCdrStream *stream,
                           int32_t serializeEncapsulation, int32_t serializeSample, bool withGuid)
{
    if (serializeEncapsulation && !plistWriteEncapsulation(stream, method)) {
        return 0;
    }
    if (!serializeSample) {
        return 1;
    }
    if (withGuid && !plistWriteGuid(ed, s, stream)) {
        DISCBuiltin_paramError(method, ORX_LOG_FAILED_TO_SERIALIZE_TEMPLATE,
                               "Participant guid (0x%08X,0x%08X,0x%08X:0x%08X).", s->key.hostId, s->key.appId,
                               s->key.instanceId, s->key.objectId);
        return 0;
    }
    return -1;
}

} // namespace

int32_t DISCBuiltinTopicParticipantBootstrapDataPlugin_serialize(void *endpointData, const void *sample,
                                                                 struct ORXCdrStream *stream,
                                                                 int32_t serializeEncapsulation,
                                                                 uint16_t encapsulationId, int32_t serializeSample,
                                                                 void *endpointPluginQos) ORX_NOEXCEPT
{
    (void)encapsulationId;
    (void)endpointPluginQos;
    static const char *const kMethod = "DISCBuiltinTopicParticipantBootstrapDataPlugin_serialize";
    const PlistZeroPadding zeroPadding(stream);
    const auto *ed = (const struct DISCBuiltinTopicParticipantDataPluginEndpointData *)endpointData;
    const auto *s = (const struct DISCBuiltinTopicParticipantData *)sample;
    const int32_t head = plistSerializeHead(kMethod, ed, s, stream, serializeEncapsulation, serializeSample, true);
    if (head >= 0) {
        return head;
    }
    if (!DISCBuiltinTopicParticipantBootstrapDataPlugin_serializeParameters(ed, s, stream)) {
        return plistFail(kMethod, "Bootstrap fields.");
    }
    const int32_t withDefaultUnicast = ed != nullptr ? ed->hasRtpsInitialPeer : 0;
    if (!DISCBuiltinTopicParticipantCommonDataPlugin_serializeParameters(ed, s, stream, withDefaultUnicast)) {
        return 0;
    }
    return PRESTypePlugin_serializeParameterSequenceEnd(stream);
}

int32_t DISCBuiltinTopicParticipantConfigDataPlugin_serialize(void *endpointData, const void *sample,
                                                              struct ORXCdrStream *stream,
                                                              int32_t serializeEncapsulation, uint16_t encapsulationId,
                                                              int32_t serializeSample,
                                                              void *endpointPluginQos) ORX_NOEXCEPT
{
    (void)encapsulationId;
    (void)endpointPluginQos;
    static const char *const kMethod = "DISCBuiltinTopicParticipantConfigDataPlugin_serialize";
    const PlistZeroPadding zeroPadding(stream);
    const auto *ed = (const struct DISCBuiltinTopicParticipantDataPluginEndpointData *)endpointData;
    const auto *s = (const struct DISCBuiltinTopicParticipantData *)sample;
    const int32_t head = plistSerializeHead(kMethod, ed, s, stream, serializeEncapsulation, serializeSample, true);
    if (head >= 0) {
        return head;
    }
    if (!DISCBuiltinTopicParticipantCommonDataPlugin_serializeParameters(ed, s, stream, 1)) {
        return plistFail(kMethod, "Common fields.");
    }
    if (!DISCBuiltinTopicParticipantConfigDataPlugin_serializeParameters(ed, s, stream)) {
        return 0;
    }
    return PRESTypePlugin_serializeParameterSequenceEnd(stream);
}

int32_t DISCBuiltinTopicParticipantDataPlugin_serialize(void *endpointData, const void *sample,
                                                        struct ORXCdrStream *stream, int32_t serializeEncapsulation,
                                                        uint16_t encapsulationId, int32_t serializeSample,
                                                        void *endpointPluginQos) ORX_NOEXCEPT
{
    (void)encapsulationId;
    (void)endpointPluginQos;
    static const char *const kMethod = "DISCBuiltinTopicParticipantDataPlugin_serialize";
    const PlistZeroPadding zeroPadding(stream);
    const auto *ed = (const struct DISCBuiltinTopicParticipantDataPluginEndpointData *)endpointData;
    const auto *s = (const struct DISCBuiltinTopicParticipantData *)sample;
    const int32_t head = plistSerializeHead(kMethod, ed, s, stream, serializeEncapsulation, serializeSample, false);
    if (head >= 0) {
        return head;
    }
    if (!DISCBuiltinTopicParticipantDataPlugin_serializeParameters(ed, s, stream)) {
        return plistFail(kMethod, "participant data fields.");
    }
    if (!DISCBuiltinTopicParticipantConfigDataPlugin_serializeParameters(ed, s, stream)) {
        return plistFail(kMethod, "Config fields.");
    }
    if (!DISCBuiltinTopicParticipantBootstrapDataPlugin_serializeParameters(ed, s, stream)) {
        return plistFail(kMethod, "Bootstrap fields.");
    }
    if (!DISCBuiltinTopicParticipantCommonDataPlugin_serializeParameters(ed, s, stream, 1)) {
        return 0;
    }
    return PRESTypePlugin_serializeParameterSequenceEnd(stream);
}

/* ---- View readers --------------------------------------------------------------------- */

int32_t DISCBuiltinTopicParticipantCommonDataPlugin_deserialize(struct ORXCdrStream *stream,
                                                                int32_t deserializeEncapsulation) ORX_NOEXCEPT
{
    if (!deserializeEncapsulation) {
        return 1;
    }
    if (!zeph::disc::detail::fits(stream, 4)) {
        DISCBuiltin_paramError("DISCBuiltinTopicParticipantCommonDataPlugin_deserialize",
                               ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE, "%s", "CDR encapsulation.");
        return 0;
    }
    const unsigned char *b = (const unsigned char *)stream->cursor;
    const uint16_t id = (uint16_t)(b[0] << 8 | b[1]);
    if (id != kPlistEncapsulationBe && id != kPlistEncapsulationLe) {
        return 0;
    }
    stream->cursor += 4;
    stream->encapsulationId = id;
    stream->encapsulationOptions = (uint16_t)(b[2] << 8 | b[3]);
    stream->endianness = id == kPlistEncapsulationLe ? ORX_CDR_LITTLE_ENDIAN : ORX_CDR_BIG_ENDIAN;
    stream->needByteSwap = ORXCdrStream_needByteSwapFor(stream->endianness, stream->nativeEndianness);
    stream->alignmentOrigin = stream->cursor;
    return 1;
}

int32_t DISCBuiltinTopicParticipantBootstrapDataPlugin_deserialize(void *endpointData, void **sample,
                                                                   int32_t *dropSample, struct ORXCdrStream *stream,
                                                                   int32_t deserializeEncapsulation,
                                                                   int32_t deserializeSample,
                                                                   void *endpointPluginQos) ORX_NOEXCEPT
{
    (void)dropSample;
    return plistDeserializeView(kPlistBootstrap, endpointData, sample, stream, deserializeEncapsulation,
                                deserializeSample, endpointPluginQos);
}

int32_t DISCBuiltinTopicParticipantConfigDataPlugin_deserialize(void *endpointData, void **sample, int32_t *dropSample,
                                                                struct ORXCdrStream *stream,
                                                                int32_t deserializeEncapsulation,
                                                                int32_t deserializeSample,
                                                                void *endpointPluginQos) ORX_NOEXCEPT
{
    (void)dropSample;
    return plistDeserializeView(kPlistConfig, endpointData, sample, stream, deserializeEncapsulation, deserializeSample,
                                endpointPluginQos);
}

int32_t DISCBuiltinTopicParticipantDataPlugin_deserialize(void *endpointData, void **sample, int32_t *dropSample,
                                                          struct ORXCdrStream *stream, int32_t deserializeEncapsulation,
                                                          int32_t deserializeSample,
                                                          void *endpointPluginQos) ORX_NOEXCEPT
{
    (void)dropSample;
    return plistDeserializeView(kPlistFull, endpointData, sample, stream, deserializeEncapsulation, deserializeSample,
                                endpointPluginQos);
}

/* ---- Maximum sizes --------------------------------------------------------------------- */

uint32_t DISCBuiltinTopicParticipantBootstrapDataPlugin_getSerializedSampleMaxSize(
    void *endpointData, int32_t includeEncapsulation, uint16_t encapsulationId, uint32_t currentAlignment) ORX_NOEXCEPT
{
    (void)encapsulationId;
    const auto *ed = (const struct DISCBuiltinTopicParticipantDataPluginEndpointData *)endpointData;
    return DISCBuiltinTopicParticipantBootstrapData_getMaxSerializedSize(
        plistPools(ed), ed != nullptr ? ed->hasRtpsInitialPeer : 0, includeEncapsulation, currentAlignment);
}

uint32_t DISCBuiltinTopicParticipantConfigDataPlugin_getSerializedSampleMaxSize(void *endpointData,
                                                                                int32_t includeEncapsulation,
                                                                                uint16_t encapsulationId,
                                                                                uint32_t currentAlignment) ORX_NOEXCEPT
{
    (void)encapsulationId;
    return DISCBuiltinTopicParticipantConfigData_getMaxSerializedSize(
        plistPools((const struct DISCBuiltinTopicParticipantDataPluginEndpointData *)endpointData),
        includeEncapsulation, currentAlignment);
}

uint32_t DISCBuiltinTopicParticipantDataPlugin_getSerializedSampleMaxSize(void *endpointData,
                                                                          int32_t includeEncapsulation,
                                                                          uint16_t encapsulationId,
                                                                          uint32_t currentAlignment) ORX_NOEXCEPT
{
    (void)encapsulationId;
    return DISCBuiltinTopicParticipantData_getMaxSerializedSize(
        plistPools((const struct DISCBuiltinTopicParticipantDataPluginEndpointData *)endpointData),
        includeEncapsulation, currentAlignment);
}

/* ---- Key hash of a serialized sample --------------------------------------------------- */

int32_t DISCBuiltinTopicParticipantCommonDataPlugin_serializedSampleToKeyHash(void *endpointData,
                                                                              struct ORXCdrStream *stream,
                                                                              struct MIGRtpsKeyHash *keyHash,
                                                                              int32_t deserializeEncapsulation,
                                                                              void *endpointPluginQos) ORX_NOEXCEPT
{
    (void)deserializeEncapsulation;
    (void)endpointPluginQos;
    static const char *const kMethod = "DISCBuiltinTopicParticipantCommonDataPlugin_serializedSampleToKeyHash";
    struct DISCBuiltinTopicParticipantData sample = {};
    (void)DISCBuiltinTopicParticipantCommonDataPluginSupport_setDefaultParameterValues(&sample, stream->callerContext);
    const int64_t left = zeph::disc::detail::remaining(stream);
    if (left >= 4 && stream->cursor >= stream->bufferStart) {
        const unsigned char *b = (const unsigned char *)stream->cursor;
        const uint16_t id = (uint16_t)(b[0] << 8 | b[1]);
        const bool big = id == kPlistEncapsulationBe || id == 0x000Au;
        const bool little = id == kPlistEncapsulationLe || id == 0x000Bu;
        stream->encapsulationId = id;
        stream->encapsulationOptions = (uint16_t)(b[2] << 8 | b[3]);
        if ((big || little) && plistFindGuid(b + 4, (size_t)left - 4u, little, &sample.key) < 0) {
            DISCBuiltin_paramError(kMethod, ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE, "%s", "Participant guid.");
            return 0;
        }
    }
    const struct MIGRtpsGuid zero = {};
    if (memcmp(&sample.key, &zero, sizeof(zero)) == 0) {
        DISCBuiltin_paramError(kMethod, ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE, "%s",
                               "Participant guid is UNKNOWN, which is unexpected.");
        return 0;
    }
    return DISCBuiltinTopicParticipantCommonDataPlugin_instanceToKeyHash(endpointData, keyHash, &sample, 0);
}
