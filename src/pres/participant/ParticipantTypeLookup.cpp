/* The participant's side of its type lookup service. See
 * ParticipantTypeLookup.h. */
#include "pres/participant/ParticipantTypeLookup.h"

#include <string.h>

#include "pres/common/PropertyList.h"
#include "pres/participant/ParticipantEnable.h"
#include "pres/participant/Participant_impl.h"
#include "pres/topicType/PendingEndpoints.h"
#include "pres/topicType/TypeObjectV2State.h"
#include "transport/common/VendorId.h"
#include "vrak/worker/Worker.h"

namespace {

// Connects the participant to the type lookup service kept inside its TypeObject v2 state.
// Enabling gathers the settings from the participant and passes them, with the caller's channels,
// to the state under the participant exclusive area. Later calls reach the service through
// serviceOf, which gives null until enabling has succeeded, and they treat null as nothing to do.
// The query about non-secure topics is the exception: it reads the TypeObject v2 table directly.
const char *const REQUEST_DELAY_PROPERTY = PRES_TYPE_LOOKUP_REQUEST_DELAY_PROPERTY;
// Matched as a prefix, so whatever follows the last colon of a token's class id makes no
// difference.
const char *const PRE_SHARED_KEY_CLASS = "DDS:Auth:PSK:";

/* The enabled service of the participant, or null. */
PRESPsTypeLookupService *serviceOf(PRESParticipant *participant) noexcept
{
    // The service is a member of the state, not a separate object, so the pointer must not be used
    // after PRESParticipant_finalizeTypeLookupState has run.
    PRESTypeObjectV2State *state = participant->typeObjectV2State;
    return state != nullptr && state->typeLookupServiceEnabled ? &state->typeLookupService : nullptr;
}

/* The service's settings from the participant's. */
PRESPsTypeLookupServiceProperty serviceProperty(const PRESParticipant *participant) noexcept
{
    const PRESParticipantProperty &p = participant->property;
    // Zeroed first, so a field that is not assigned below reaches the service as zero.
    PRESPsTypeLookupServiceProperty property = {};
    property.localPrefix =
        MIGRtpsGuidPrefix{participant->guid.hostId, participant->guid.appId, participant->guid.instanceId};
    property.vendorId[0] = MIG_RTPS_VENDOR_OCTET_0(MIG_RTPS_VENDOR_OWN);
    property.vendorId[1] = MIG_RTPS_VENDOR_OCTET_1(MIG_RTPS_VENDOR_OWN);
    property.builtinEndpointMask = p.builtinEndpointMask;
    property.fullSecurity = PRESParticipant_isFullSecurityEnabled(participant) ? 1 : 0;
    const char *classId = p.identityToken.classId;
    // A null or empty class id gives 0, and the null test must come first because the next one
    // reads the first character. "DDS:Auth:PKI-DH:1.0" differs from the prefix within its 13
    // characters and gives 1; any id starting with "DDS:Auth:PSK:" gives 0.
    property.secureIdentity = classId != nullptr && classId[0] != '\0' &&
                                      strncmp(classId, PRE_SHARED_KEY_CLASS, strlen(PRE_SHARED_KEY_CLASS)) != 0
                                  ? 1
                                  : 0;
    property.requestDelay = PRESSequenceProperty_getValue(&p.propertyList, REQUEST_DELAY_PROPERTY);
    return property;
}

} // namespace

extern "C" int32_t PRESParticipant_enableTypeLookupService(struct PRESParticipant *participant,
                                                           const struct PRESParticipantTypeLookupChannels *channels,
                                                           struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_enableTypeLookupService";
    // Checked before the exclusive area is entered, so this return has nothing to release. The
    // forwarder and resolutionOps are not tested here, because null is a permitted value for both.
    if (participant->typeObjectV2State == nullptr || channels == nullptr || channels->ops == nullptr) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_ENABLE_TEMPLATE, "%s",
                                    "TypeLookupService: no TypeObject v2 state or no channel operations");
        return 0;
    }
    if (!VRAKWorker_enterExclusiveArea(worker, nullptr, participant->exclusiveArea)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "%s", "participant EA");
        return 0;
    }
    const PRESPsTypeLookupServiceProperty property = serviceProperty(participant);
    // The result is held in ok rather than returned at once, so that the area is left after a
    // failure as well as after a success. The settings are passed by address and live only until
    // this function returns.
    const int32_t ok = PRESTypeObjectV2State_enableTypeLookupService(
        participant->typeObjectV2State, &participant->typeObjectV2Table, channels->forwarder, channels->ops,
        channels->resolutionOps, &property, worker);
    if (!VRAKWorker_leaveExclusiveArea(worker, nullptr, participant->exclusiveArea)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE, "%s",
                                    "participant EA");
        return 0;
    }
    return ok;
}

extern "C" struct PRESPsTypeLookupService *
PRESParticipant_getTypeLookupService(struct PRESParticipant *participant) noexcept
{
    return serviceOf(participant);
}

extern "C" int32_t PRESParticipant_dispatchTypeLookupSample(struct PRESParticipant *participant, const char *channel,
                                                            const void *ddsSample, const uint8_t *sampleInfo,
                                                            struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_dispatchTypeLookupSample";
    // channel must not be null, since strcmp reads it. The plain and the secure name of a channel
    // lead to the same entry point, which receives the name and can tell them apart.
    const bool request = strcmp(channel, PRES_TYPE_LOOKUP_REQUEST_CHANNEL) == 0 ||
                         strcmp(channel, PRES_TYPE_LOOKUP_REQUEST_SECURE_CHANNEL) == 0;
    const bool reply = strcmp(channel, PRES_TYPE_LOOKUP_REPLY_CHANNEL) == 0 ||
                       strcmp(channel, PRES_TYPE_LOOKUP_REPLY_SECURE_CHANNEL) == 0;
    PRESPsTypeLookupService *service = serviceOf(participant);
    // Starts as the answer to whether the channel is known, which then stands when there is no
    // service: a reply sample before enabling returns 1 and is dropped, while an unknown channel
    // name returns 0 and is logged either way.
    int32_t ok = request || reply;
    if (ok && service != nullptr) {
        int32_t code = 0;
        // Only a known channel gets here, so when request is false the sample must be a reply.
        ok = request
                 ? PRESPsService_dispatchTypeLookupRequestSample(service, &code, channel, ddsSample, sampleInfo, worker)
                 : PRESPsService_dispatchTypeLookupReplySample(service, channel, ddsSample, sampleInfo, worker);
    }
    if (!ok) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_DISPATCH_TEMPLATE, "%s sample",
                                    channel);
    }
    return ok;
}

extern "C" int32_t
PRESParticipant_removeTypeLookupRequestsOfRemoteParticipant(struct PRESParticipant *participant,
                                                            const struct MIGRtpsGuidPrefix *remotePrefix,
                                                            struct VRAKWorker *worker) noexcept
{
    PRESPsTypeLookupService *service = serviceOf(participant);
    // The list belongs to the service, so without a service no request can be outstanding and 0 is
    // the true count.
    return service != nullptr
               ? PRESTypeLookupRequestList_removeAllForRemoteParticipant(service->requestList, remotePrefix, worker)
               : 0;
}

extern "C" int32_t PRESParticipant_findTypeLookupRequestTestOnly(
    struct PRESParticipant *participant, int32_t operationHash, const struct MIGRtpsGuidPrefix *remotePrefix,
    const DDS_XTypes_TypeIdentifier *typeIdentifier, const struct VRAKSequenceNumber *sequenceNumber) noexcept
{
    PRESPsTypeLookupService *service = serviceOf(participant);
    // The service test comes first and short-circuits, so requestList is not read through a null
    // pointer. The found request is reduced to 1 or 0, and no pointer into the list gets out.
    return service != nullptr && PRESTypeLookupRequestList_findRequest(service->requestList, operationHash,
                                                                       remotePrefix, typeIdentifier, sequenceNumber)
               ? 1
               : 0;
}

extern "C" int32_t
PRESParticipant_getTypeLookupOutstandingRequestCountTestOnly(struct PRESParticipant *participant) noexcept
{
    PRESPsTypeLookupService *service = serviceOf(participant);
    return service != nullptr ? PRESTypeLookupRequestList_getCount(service->requestList) : 0;
}

extern "C" int32_t PRESParticipant_isTypeObjectV2UsedByNonSecureTopics(struct PRESParticipant *participant,
                                                                       int32_t *usedByNonSecureTopics,
                                                                       const DDS_XTypes_TypeIdentifier *identifier,
                                                                       struct VRAKWorker *worker) noexcept
{
    // Does not go through serviceOf, so the answer does not depend on whether the type lookup
    // service has been enabled.
    return PRESTypeObjectV2_getIsTypeUsedByNonSecureTopics(&participant->typeObjectV2Table, usedByNonSecureTopics,
                                                           identifier, worker);
}
