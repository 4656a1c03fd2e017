/* The security attributes of a remote endpoint, worked out from what it
 * announced and from the participant's security. See PsRemoteEndpoint.h. */
#include <string.h>

#include "pres/psService/matching/PsRemoteEndpoint.h"
#include "pres/psService/records/PsServiceSecurity.h"
#include "pres/psService/records/PsService_impl.h"

namespace {

// Works out three results for a remote endpoint: a pair of protection masks, an attribute word and
// a pair of algorithm masks. The entry point at the end runs secProtection first and secAlgorithm
// only if that succeeded, both on the same input. Each helper prefers what the endpoint announced,
// falls back on fixed rules for builtin object ids or disabled security, and otherwise asks the
// security operations of the service. Results gather in locals, so a failure in either helper
// leaves the caller's outputs unwritten.
const char *const SEC_ATTRIBUTES_METHOD = "PRESPsService_getEndpointSecAttributes";
// The top bit tells "announced, with no other bit set" (0x80000000) from "not announced" (0). It
// is tested in both protection masks and in the attribute word.
const uint32_t SEC_VALID = 0x80000000u;

bool secMaskValid(uint32_t mask) noexcept { return (mask & SEC_VALID) != 0; }

// The format must take one string and then four 32-bit words, in the order passed here: kind
// label, host, app, instance, object id.
void secLogGuid(const char *format, const MIGRtpsGuid &g, VRAKWorker *worker) noexcept
{
    PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, SEC_ATTRIBUTES_METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, format,
                               PRESPsService_endpointKindLabel(g.objectId), g.hostId, g.appId, g.instanceId,
                               g.objectId);
}

/* The endpoint mask an older peer's attribute bits stand for. */
uint32_t secMaskFromAttributes(uint32_t attributes) noexcept
{
    uint32_t mask = SEC_VALID;
    if (attributes & 0x1u) mask |= 0x3u;
    if (attributes & 0x2u) mask |= 0x4u;
    if (attributes & 0x4u) mask |= 0x8u;
    // Bit 0x8 or 0x10 alone is enough for mask bit 0x10, while 0x10 also sets 0x20 on the next
    // line. So attributes 0x11 give 0x80000033, and 0x8 gives 0x80000010.
    if (attributes & (0x8u | 0x10u)) mask |= 0x10u;
    if (attributes & 0x10u) mask |= 0x20u;
    if (attributes & 0x20u) mask |= 0x40u;
    return mask;
}

bool secBuiltin(uint32_t objectId) noexcept { return (objectId & 0x80u) != 0; }
// Needs both the 0x80 bit and a top byte of 0xFF: 0xFF0003C2 passes, 0x000003C2 is builtin only.
bool secSecureBuiltin(uint32_t objectId) noexcept { return secBuiltin(objectId) && (objectId >> 24) == 0xFFu; }

bool secProtection(const PRESPsService *service, const PRESPsEndpointSecurityInput &in, DISCSecurityProtectionInfo *out,
                   uint32_t *attributes, VRAKWorker *worker) noexcept
{
    const DISCSecurityProtectionInfo &announced = in.protection;
    const uint32_t objectId = in.guid->objectId;
    // With both masks valid nothing has to be derived, so the announced attribute word is not even
    // looked at.
    if (secMaskValid(announced.bitmask) && secMaskValid(announced.pluginBitmask)) {
        *out = announced;
        *attributes = SEC_VALID;
        return true;
    }
    // An attribute word without the top bit comes from an older peer: its bits are translated, and
    // the word itself is handed back unchanged.
    if ((in.attributes & SEC_VALID) == 0) {
        *out = {secMaskFromAttributes(in.attributes), 0};
        *attributes = in.attributes;
    } else if (!service->core.securityEnabled || (secBuiltin(objectId) && !secSecureBuiltin(objectId))) {
        *out = {0, 0};
        *attributes = SEC_VALID;
    } else {
        const PRESPsServiceSecurityOperations *ops = service->core.securityOperations;
        // Filled only because the operation demands it; secAlgorithm makes its own call when it
        // needs the value.
        uint64_t algorithm = 0;
        if (ops == nullptr || ops->getEndpointSecProtectionAndAlgorithmInfo == nullptr ||
            !ops->getEndpointSecProtectionAndAlgorithmInfo(service->core.participant, &out->bitmask,
                                                           &out->pluginBitmask, &algorithm, in.topicName,
                                                           in.topicAliasNames, objectId, worker)) {
            secLogGuid("Remote %s (GUID: 0x%08X,0x%08X,0x%08X:0x%08X) security protection info.\n", *in.guid, worker);
            return false;
        }
        *attributes = SEC_VALID;
    }
    /* A mask the endpoint announced as valid wins over the derived one. */
    if (secMaskValid(announced.bitmask)) out->bitmask = announced.bitmask;
    // Each mask is judged alone. Announced 0x80000003 with plug-in mask 0x1 replaces the derived
    // bitmask but keeps the derived plug-in mask.
    if (secMaskValid(announced.pluginBitmask)) out->pluginBitmask = announced.pluginBitmask;
    return true;
}

bool secAlgorithm(const PRESPsService *service, const PRESPsEndpointSecurityInput &in, DISCAlgorithmRequirements *out,
                  VRAKWorker *worker) noexcept
{
    const uint32_t objectId = in.guid->objectId;
    const bool exchange = objectId == 0x183u || objectId == 0x184u || objectId == 0x283u || objectId == 0x284u ||
                          objectId == 0x383u || objectId == 0x384u;
    // Must come before the plain builtin test: the six ids above also carry the 0x80 bit and would
    // otherwise get zero masks.
    if (secSecureBuiltin(objectId) || exchange) {
        *out = in.algorithm;
        return true;
    }
    if (secBuiltin(objectId)) {
        *out = {0, 0};
        return true;
    }
    /* Without security nothing is negotiated: the announced masks stand. */
    if (!service->core.securityEnabled) {
        *out = in.algorithm;
        return true;
    }
    const PRESPsServiceSecurityOperations *ops = service->core.securityOperations;
    PRESParticipant *participant = service->core.participant;
    const MIGRtpsGuid &local = participant->guid;
    const MIGRtpsGuid &g = *in.guid;
    // An equal prefix means the endpoint belongs to the local participant, so its masks come from
    // the endpoint operation. Here a missing operation is an error, unlike in the remote case
    // below.
    if (g.hostId == local.hostId && g.appId == local.appId && g.instanceId == local.instanceId) {
        uint32_t endpointMask = 0, pluginMask = 0;
        uint64_t algorithm = 0;
        if (ops == nullptr || ops->getEndpointSecProtectionAndAlgorithmInfo == nullptr ||
            !ops->getEndpointSecProtectionAndAlgorithmInfo(participant, &endpointMask, &pluginMask, &algorithm,
                                                           in.topicName, in.topicAliasNames, objectId, worker)) {
            secLogGuid("Remote %s (GUID: 0x%08X,0x%08X,0x%08X:0x%08X) security algorithm info.\n", g, worker);
            return false;
        }
        // Copies raw bytes, so the structure may not grow beyond the 8 bytes of algorithm, and its
        // member layout decides which half goes where.
        memcpy(out, &algorithm, sizeof(*out));
        return true;
    }
    /* Security plug-ins that keep no cipher masks per remote participant:
     * the announced masks stand (access is decided by the permissions
     * check, not here). */
    if (ops == nullptr || ops->getRemoteParticipantSymmetricCipherMasks == nullptr) {
        *out = in.algorithm;
        return true;
    }
    const MIGRtpsGuidPrefix prefix = {g.hostId, g.appId, g.instanceId};
    uint32_t first = 0, cipherMask = 0;
    if (!ops->getRemoteParticipantSymmetricCipherMasks(participant, &first, &cipherMask, &prefix, worker)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, "PRESParticipant_getRemoteEndpointSymmetricCipherMasks",
                                   ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                   "Symmetric cipher supported algorithms for the remote DomainParticipant (GUID: "
                                   "0x%08X,0x%08X,0x%08X)",
                                   g.hostId, g.appId, g.instanceId);
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, SEC_ATTRIBUTES_METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                   "Remote %s (GUID: 0x%08X,0x%08X,0x%08X) symmetric cipher masks.\n", "DP", g.hostId,
                                   g.appId, g.instanceId);
        return false;
    }
    // An announced value of 0 or all ones is replaced by the participant's first mask; the second
    // always comes from the participant. With first 0x3 and cipherMask 0x1, announced 0x5 gives
    // {0x5, 0x1} and announced 0 gives {0x3, 0x1}.
    const uint32_t announced = in.algorithm.supported;
    *out = {announced == 0 || announced == 0xFFFFFFFFu ? first : announced, cipherMask};
    return true;
}

} // namespace

int32_t PRESPsService_getEndpointSecAttributes(struct PRESPsService *service,
                                               struct DISCSecurityProtectionInfo *protection, uint32_t *attributes,
                                               struct DISCAlgorithmRequirements *algorithm,
                                               const struct PRESPsEndpointSecurityInput *input,
                                               struct VRAKWorker *worker) noexcept
{
    DISCSecurityProtectionInfo p = {0, 0};
    uint32_t a = 0;
    DISCAlgorithmRequirements alg = {0, 0};
    if (!secProtection(service, *input, &p, &a, worker) || !secAlgorithm(service, *input, &alg, worker)) return 0;
    *protection = p;
    *attributes = a;
    *algorithm = alg;
    return 1;
}
