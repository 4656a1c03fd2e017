/* Security attributes of topics and local endpoints. See
 * EndpointSecurityAttributes.h. */
#include "pres/participant/EndpointSecurityAttributes.h"

#include <string.h>

#include "pres/participant/ParticipantActivity.h"
#include "pres/participant/ParticipantLookup.h"
#include "pres/participant/Participant_impl.h"
#include "pres/participant/SecurityPluginOperations_impl.h"

using zeph::pres::detail::SecurityStepCategory;
using zeph::pres::detail::securityCall;

namespace {

const char *const ESA_TOPIC = "PRESParticipant_getTopicSecAttributes";
const char *const ESA_GET = "PRESParticipant_getEndpointSecAttributes";
const char *const ESA_RETURN = "PRESParticipant_returnEndpointSecAttributes";
const char *const ESA_INFO = "PRESParticipant_getEndpointSecProtectionAndAlgorithmInfo";

/* Words 6 to 8 of the participant's algorithm information: its
 * symmetric-cipher group. */
const int ESA_SYMMETRIC_CIPHER_GROUP = 6;

/* No authentication, or no plug-in operations: no protection. */
bool esaDisabled(const PRESParticipant *participant) noexcept
{
    return !PRESParticipant_isAuthenticationEnabled(participant) ||
           PRESParticipant_getSecurityPluginOperations(participant) == nullptr;
}

const char *esaClassLabel(int32_t endpointClass) noexcept
{
    if (endpointClass == PRES_ENDPOINT_SECURITY_CLASS_WRITER) return "DW";
    if (endpointClass == PRES_ENDPOINT_SECURITY_CLASS_READER) return "DR";
    return "UNKNOWN";
}

/* A user-defined entity (the two top bits of the low byte clear) outside
 * the kinds 0x3C to 0x3F. */
bool esaUserEndpoint(uint32_t objectId) noexcept
{
    const uint32_t kind = objectId & 0xFFu;
    return (kind & 0xC0u) == 0 && (kind < 0x3Cu || kind > 0x3Fu);
}

} // namespace

int32_t PRESParticipant_getEndpointSecurityClass(uint32_t objectId) noexcept
{
    switch (objectId & 0x3Fu) {
    case 2:
    case 3:
    case 12: return PRES_ENDPOINT_SECURITY_CLASS_WRITER;
    case 4:
    case 7:
    case 13:
    case 60:
    case 61: return PRES_ENDPOINT_SECURITY_CLASS_READER;
    default: return PRES_ENDPOINT_SECURITY_CLASS_UNKNOWN;
    }
}

int32_t PRESParticipant_getTopicSecAttributes(struct PRESParticipant *participant, void *attributesOut,
                                              const char *topicName, const void *topicAliasNames,
                                              struct VRAKWorker *worker) noexcept
{
    if (esaDisabled(participant)) {
        memset(attributesOut, 0, PRES_TOPIC_SECURITY_ATTRIBUTES_SIZE);
        return 1;
    }
    SecurityStepCategory security(worker);
    if (securityCall(participant, &PRESSecurityPluginOperations::getTopicSecAttributes, 0, attributesOut,
                     participant->security.localPermissionsHandle, topicName, topicAliasNames, worker)) {
        return 1;
    }
    PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, ESA_TOPIC, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                "\"%s\" topic attributes.", topicName != nullptr ? topicName : "");
    return 0;
}

int32_t PRESParticipant_returnEndpointSecAttributes(struct PRESParticipant *participant,
                                                    struct PRESEndpointSecurityAttributes *attributes,
                                                    int32_t endpointClass, struct VRAKWorker *worker) noexcept
{
    if (esaDisabled(participant)) return 1;
    if (securityCall(participant, &PRESSecurityPluginOperations::returnEndpointSecAttributes, 0, (void *)attributes,
                     endpointClass, worker)) {
        return 1;
    }
    PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, ESA_RETURN, ORX_LOG_FAILED_TO_RETURN_TEMPLATE,
                                "%s security attributes", esaClassLabel(endpointClass));
    return 0;
}

int32_t PRESParticipant_getEndpointSecAttributes(struct PRESParticipant *participant,
                                                 struct PRESEndpointSecurityAttributes *attributes,
                                                 const char *topicName, const void *topicAliasNames, uint32_t objectId,
                                                 struct VRAKWorker *worker) noexcept
{
    if (esaDisabled(participant)) {
        memset(attributes, 0, sizeof(*attributes));
        return 1;
    }
    SecurityStepCategory security(worker);
    PRESSecurityEndpointAttributesRequest request;
    memset(&request, 0, sizeof(request));
    request.attributesOut = attributes;
    request.cipherAlgorithmGroup = &participant->localSecurityInfo.algorithmInfo.value[ESA_SYMMETRIC_CIPHER_GROUP];
    request.localPermissionsHandle = participant->security.localPermissionsHandle;
    request.topicName = topicName;
    request.topicAliasNames = topicAliasNames;
    request.objectId = objectId;
    if (securityCall(participant, &PRESSecurityPluginOperations::getEndpointSecAttributes, 0,
                     (const PRESSecurityEndpointAttributesRequest *)&request, worker)) {
        return 1;
    }
    const int32_t endpointClass = PRESParticipant_getEndpointSecurityClass(objectId);
    const char *topic = topicName != nullptr ? topicName : "";
    PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, ESA_GET, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                "%s (topic: %s) security attributes", esaClassLabel(endpointClass), topic);
    /* What the plug-in attached before failing goes back. */
    if (!PRESParticipant_returnEndpointSecAttributes(participant, attributes, endpointClass, worker)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, ESA_GET, ORX_LOG_FAILED_TO_RETURN_TEMPLATE,
                                    "%s (topic: %s) security attributes", esaClassLabel(endpointClass), topic);
    }
    return 0;
}

int32_t PRESParticipant_getEndpointSecProtectionAndAlgorithmInfo(struct PRESParticipant *participant,
                                                                 uint32_t *endpointMask, uint32_t *pluginMask,
                                                                 uint64_t *algorithmInfo, const char *topicName,
                                                                 const void *topicAliasNames, uint32_t objectId,
                                                                 struct VRAKWorker *worker) noexcept
{
    PRESEndpointSecurityAttributes attributes;
    memset(&attributes, 0, sizeof(attributes));
    if (esaUserEndpoint(objectId)) attributes.userEndpointWord = participant->security.userEndpointWord;
    const int32_t endpointClass = PRESParticipant_getEndpointSecurityClass(objectId);
    const char *topic = topicName != nullptr ? topicName : "";
    if (!PRESParticipant_getEndpointSecAttributes(participant, &attributes, topicName, topicAliasNames, objectId,
                                                  worker)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, ESA_INFO, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                    "%s (topic: %s) security attributes", esaClassLabel(endpointClass), topic);
        return 0;
    }
    if (endpointMask != nullptr) *endpointMask = attributes.protectionInfo.bitmask;
    if (pluginMask != nullptr) *pluginMask = attributes.protectionInfo.pluginBitmask;
    if (algorithmInfo != nullptr) *algorithmInfo = attributes.algorithmInfo;
    if (!PRESParticipant_returnEndpointSecAttributes(participant, &attributes, endpointClass, worker)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, ESA_INFO, ORX_LOG_FAILED_TO_RETURN_TEMPLATE,
                                    "%s (topic: %s) security attributes", esaClassLabel(endpointClass), topic);
        return 0;
    }
    return 1;
}
