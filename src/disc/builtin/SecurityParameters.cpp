/* Parameter value serializers: security protection info, algorithm
 * requirements, vendor protection info. */
#include "disc/builtin/SecurityParameters.h"

#include "cdr/stream/Stream.h"
#include "disc/builtin/ParameterCodec_impl.h"
#include "log/common/Log.h"

using namespace zeph::disc::detail;

namespace {

int32_t writeProtection(const void *value, struct ORXCdrStream *stream, const char *method)
{
    const struct DISCSecurityProtectionInfo *p = (const struct DISCSecurityProtectionInfo *)value;
    if (!write32(stream, p->bitmask)) {
        DISCBuiltin_logError(method, ORX_CDR_LOG_SERIALIZE_FAILURE_s, "bitmask");
        return 0;
    }
    if (!write32(stream, p->pluginBitmask)) {
        DISCBuiltin_logError(method, ORX_CDR_LOG_SERIALIZE_FAILURE_s, "pluginBitmask");
        return 0;
    }
    return 1;
}

int32_t readProtection(struct DISCSecurityProtectionInfo *value, struct ORXCdrStream *stream, const char *method)
{
    uint32_t bitmask = 0;
    uint32_t plugin = 0;
    if (!read32(stream, &bitmask)) {
        DISCBuiltin_logError(method, ORX_CDR_LOG_DESERIALIZE_FAILURE_s, "bitmask");
        return 0;
    }
    if (!read32(stream, &plugin)) {
        DISCBuiltin_logError(method, ORX_CDR_LOG_DESERIALIZE_FAILURE_s, "pluginBitmask");
        return 0;
    }
    value->bitmask = bitmask;
    value->pluginBitmask = plugin;
    return 1;
}

struct DISCAlgorithmRequirements pairAt(const struct PRESParticipantSecurityAlgorithmInfo *info, int at)
{
    return {info->value[at], info->value[at + 1]};
}

void storePair(struct PRESParticipantSecurityAlgorithmInfo *info, int at, const struct DISCAlgorithmRequirements &p)
{
    info->value[at] = p.supported;
    info->value[at + 1] = p.required;
}

/* The message authentication masks are left out when both are defaults;
 * the trust chain's required mask then only when it is its default. */
bool messageAuthIsDefault(const struct PRESParticipantSecurityAlgorithmInfo *info)
{
    return info->value[DISC_BUILTIN_ALGO_MESSAGE_AUTH] == DISC_BUILTIN_MESSAGE_AUTH_SUPPORTED_DEFAULT &&
           info->value[DISC_BUILTIN_ALGO_MESSAGE_AUTH + 1] == DISC_BUILTIN_MESSAGE_AUTH_REQUIRED_DEFAULT;
}

/* The cipher words written: the supported mask and the used ones up to the
 * last that is not the default. */
int usedCipherWords(const uint32_t *words)
{
    int used = 3;
    while (used > 0 && words[used] == DISC_BUILTIN_USED_CIPHER_DEFAULT) {
        --used;
    }
    return used + 1;
}

} // namespace

int32_t DISCBuiltin_serializeParticipantSecurityProtectionInfo(void *, const void *value, struct ORXCdrStream *stream,
                                                               int32_t, uint16_t, int32_t, void *) ORX_NOEXCEPT
{
    return writeProtection(value, stream, __func__);
}

int32_t DISCBuiltin_deserializeParticipantSecurityProtectionInfo(struct DISCSecurityProtectionInfo *value,
                                                                 struct ORXCdrStream *stream) ORX_NOEXCEPT
{
    return readProtection(value, stream, __func__);
}

int32_t DISCBuiltin_serializeEndpointSecurityProtectionInfo(void *, const void *value, struct ORXCdrStream *stream,
                                                            int32_t, uint16_t, int32_t, void *) ORX_NOEXCEPT
{
    return writeProtection(value, stream, __func__);
}

int32_t DISCBuiltin_deserializeEndpointSecurityProtectionInfo(struct DISCSecurityProtectionInfo *value,
                                                              struct ORXCdrStream *stream) ORX_NOEXCEPT
{
    return readProtection(value, stream, __func__);
}

int32_t DISCBuiltin_serializeAlgorithmRequirements(struct ORXCdrStream *stream,
                                                   const struct DISCAlgorithmRequirements *value,
                                                   uint32_t defaultRequired, int32_t shortForm) ORX_NOEXCEPT
{
    if (!write32(stream, value->supported)) {
        DISCBuiltin_paramError(__func__, ORX_LOG_FAILED_TO_SERIALIZE_TEMPLATE, "%s", "Supported algorithms.");
        return 0;
    }
    if (shortForm && value->required == defaultRequired) {
        return 1;
    }
    if (!write32(stream, value->required)) {
        DISCBuiltin_paramError(__func__, ORX_LOG_FAILED_TO_SERIALIZE_TEMPLATE, "%s", "Required algorithms.");
        return 0;
    }
    return 1;
}

int32_t DISCBuiltin_deserializeAlgorithmRequirements(struct ORXCdrStream *stream,
                                                     struct DISCAlgorithmRequirements *value, int32_t *requiredRead,
                                                     uint32_t *remaining) ORX_NOEXCEPT
{
    *requiredRead = 0;
    const uint32_t before = *remaining;
    uint32_t supported = 0;
    if (before < 4 || !read32(stream, &supported)) {
        DISCBuiltin_paramError(__func__, ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE, "%s", "Supported algorithms.");
        return 0;
    }
    value->supported = supported;
    *remaining = before - 4;
    if (before < 8) {
        return 1;
    }
    uint32_t required = 0;
    if (!read32(stream, &required)) {
        DISCBuiltin_paramError(__func__, ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE, "%s", "Required algorithms.");
        return 0;
    }
    value->required = required;
    *remaining -= 4;
    *requiredRead = 1;
    return 1;
}

int32_t DISCBuiltin_serializeSignatureAlgorithms(void *, const void *value, struct ORXCdrStream *stream, int32_t,
                                                 uint16_t, int32_t, void *) ORX_NOEXCEPT
{
    const struct PRESParticipantSecurityAlgorithmInfo *info =
        (const struct PRESParticipantSecurityAlgorithmInfo *)value;
    const struct DISCAlgorithmRequirements trust = pairAt(info, DISC_BUILTIN_ALGO_TRUST_CHAIN);
    const struct DISCAlgorithmRequirements auth = pairAt(info, DISC_BUILTIN_ALGO_MESSAGE_AUTH);
    const bool authDefault = messageAuthIsDefault(info);
    if (!DISCBuiltin_serializeAlgorithmRequirements(stream, &trust, DISC_BUILTIN_TRUST_CHAIN_REQUIRED_DEFAULT,
                                                    authDefault ? 1 : 0)) {
        DISCBuiltin_paramError(__func__, ORX_LOG_FAILED_TO_SERIALIZE_TEMPLATE, "%s",
                               "Trust chain algorithm requirements.");
        return 0;
    }
    if (authDefault) {
        return 1;
    }
    if (!DISCBuiltin_serializeAlgorithmRequirements(stream, &auth, DISC_BUILTIN_MESSAGE_AUTH_REQUIRED_DEFAULT, 1)) {
        DISCBuiltin_paramError(__func__, ORX_LOG_FAILED_TO_SERIALIZE_TEMPLATE, "%s",
                               "Message authentication algorithm requirements.");
        return 0;
    }
    return 1;
}

int32_t DISCBuiltin_deserializeSignatureAlgorithms(struct PRESParticipantSecurityAlgorithmInfo *value,
                                                   struct ORXCdrStream *stream, uint32_t parameterLength) ORX_NOEXCEPT
{
    if (parameterLength <= 3) {
        return 1;
    }
    uint32_t remaining = parameterLength;
    int32_t requiredRead = 0;
    struct DISCAlgorithmRequirements trust = pairAt(value, DISC_BUILTIN_ALGO_TRUST_CHAIN);
    if (!DISCBuiltin_deserializeAlgorithmRequirements(stream, &trust, &requiredRead, &remaining)) {
        DISCBuiltin_paramError(__func__, ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE, "%s",
                               "Trust chain algorithm requirements.\n");
        return 0;
    }
    struct DISCAlgorithmRequirements auth = pairAt(value, DISC_BUILTIN_ALGO_MESSAGE_AUTH);
    if (requiredRead && remaining >= 4) {
        int32_t authRequired = 0;
        if (!DISCBuiltin_deserializeAlgorithmRequirements(stream, &auth, &authRequired, &remaining)) {
            DISCBuiltin_paramError(__func__, ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE, "%s",
                                   "Message authentication algorithm requirements.\n");
            return 0;
        }
    }
    storePair(value, DISC_BUILTIN_ALGO_TRUST_CHAIN, trust);
    storePair(value, DISC_BUILTIN_ALGO_MESSAGE_AUTH, auth);
    return 1;
}

int32_t DISCBuiltin_serializeKeyEstablishmentAlgorithms(void *, const void *value, struct ORXCdrStream *stream, int32_t,
                                                        uint16_t, int32_t, void *) ORX_NOEXCEPT
{
    const struct DISCAlgorithmRequirements secret =
        pairAt((const struct PRESParticipantSecurityAlgorithmInfo *)value, DISC_BUILTIN_ALGO_SHARED_SECRET);
    if (!DISCBuiltin_serializeAlgorithmRequirements(stream, &secret, DISC_BUILTIN_SHARED_SECRET_REQUIRED_DEFAULT, 1)) {
        DISCBuiltin_paramError(__func__, ORX_LOG_FAILED_TO_SERIALIZE_TEMPLATE, "%s",
                               "Shared secret algorithm requirements.");
        return 0;
    }
    return 1;
}

int32_t DISCBuiltin_deserializeKeyEstablishmentAlgorithms(struct PRESParticipantSecurityAlgorithmInfo *value,
                                                          struct ORXCdrStream *stream,
                                                          uint32_t parameterLength) ORX_NOEXCEPT
{
    if (parameterLength <= 3) {
        return 1;
    }
    uint32_t remaining = parameterLength;
    int32_t requiredRead = 0;
    struct DISCAlgorithmRequirements secret = pairAt(value, DISC_BUILTIN_ALGO_SHARED_SECRET);
    if (!DISCBuiltin_deserializeAlgorithmRequirements(stream, &secret, &requiredRead, &remaining)) {
        DISCBuiltin_paramError(__func__, ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE, "%s",
                               "Shared secret algorithm requirements.");
        return 0;
    }
    storePair(value, DISC_BUILTIN_ALGO_SHARED_SECRET, secret);
    return 1;
}

namespace {

const char *const kCipherNames[4] = {"Supported symmetric cipher algorithms.",
                                     "Used builtin endpoints symmetric cipher algorithm.",
                                     "Used key exchange builtin endpoints symmetric cipher algorithm.",
                                     "Used default user endpoints symmetric cipher algorithm."};

} // namespace

int32_t DISCBuiltin_serializeParticipantCipherAlgorithms(void *, const void *value, struct ORXCdrStream *stream,
                                                         int32_t, uint16_t, int32_t, void *) ORX_NOEXCEPT
{
    const uint32_t *w =
        ((const struct PRESParticipantSecurityAlgorithmInfo *)value)->value + DISC_BUILTIN_ALGO_CIPHER_SUPPORTED;
    const int count = usedCipherWords(w);
    for (int i = 0; i < count; ++i) {
        if (!write32(stream, w[i])) {
            DISCBuiltin_paramError(__func__, ORX_LOG_FAILED_TO_SERIALIZE_TEMPLATE, "%s", kCipherNames[i]);
            return 0;
        }
    }
    return 1;
}

int32_t DISCBuiltin_deserializeParticipantCipherAlgorithms(struct PRESParticipantSecurityAlgorithmInfo *value,
                                                           struct ORXCdrStream *stream,
                                                           uint32_t parameterLength) ORX_NOEXCEPT
{
    const uint32_t count = parameterLength >= 16 ? 4u : parameterLength / 4u;
    uint32_t words[4];
    for (uint32_t i = 0; i < count; ++i) {
        if (!read32(stream, &words[i])) {
            DISCBuiltin_paramError(__func__, ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE, "%s", kCipherNames[i]);
            return 0;
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        value->value[DISC_BUILTIN_ALGO_CIPHER_SUPPORTED + i] = words[i];
    }
    return 1;
}

int32_t DISCBuiltin_serializeParticipantSecurityVendorProtectionInfo(void *, const void *value,
                                                                     struct ORXCdrStream *stream, int32_t, uint16_t,
                                                                     int32_t, void *) ORX_NOEXCEPT
{
    if (!write32(stream, ((const struct PRESParticipantSecurityVendorProtectionInfo *)value)->value[0])) {
        DISCBuiltin_paramError(__func__, ORX_LOG_FAILED_TO_SERIALIZE_TEMPLATE, "%s",
                               "Participant vendor security protection info bitmask.");
        return 0;
    }
    return 1;
}

int32_t DISCBuiltin_deserializeParticipantVendorSecurityProtectionInfo(
    struct PRESParticipantSecurityVendorProtectionInfo *value, struct ORXCdrStream *stream) ORX_NOEXCEPT
{
    uint32_t bitmask = 0;
    if (!read32(stream, &bitmask)) {
        DISCBuiltin_paramError(__func__, ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE, "%s",
                               "Participant vendor security protection info bitmask.\n");
        return 0;
    }
    value->value[0] = bitmask;
    value->value[1] = 0;
    return 1;
}

uint32_t
DISCBuiltin_getSignatureAlgorithmsSerializedSize(const struct PRESParticipantSecurityAlgorithmInfo *value) ORX_NOEXCEPT
{
    if (!messageAuthIsDefault(value)) {
        const bool authShort =
            value->value[DISC_BUILTIN_ALGO_MESSAGE_AUTH + 1] == DISC_BUILTIN_MESSAGE_AUTH_REQUIRED_DEFAULT;
        return 8u + (authShort ? 4u : 8u);
    }
    return value->value[DISC_BUILTIN_ALGO_TRUST_CHAIN + 1] == DISC_BUILTIN_TRUST_CHAIN_REQUIRED_DEFAULT ? 4u : 8u;
}

uint32_t DISCBuiltin_getKeyEstablishmentAlgorithmsSerializedSize(
    const struct PRESParticipantSecurityAlgorithmInfo *value) ORX_NOEXCEPT
{
    return value->value[DISC_BUILTIN_ALGO_SHARED_SECRET + 1] == DISC_BUILTIN_SHARED_SECRET_REQUIRED_DEFAULT ? 4u : 8u;
}

uint32_t DISCBuiltin_getParticipantCipherAlgorithmsSerializedSize(
    const struct PRESParticipantSecurityAlgorithmInfo *value) ORX_NOEXCEPT
{
    return 4u * (uint32_t)usedCipherWords(value->value + DISC_BUILTIN_ALGO_CIPHER_SUPPORTED);
}
