/* Enabling the participant: its locators, the secure built-in channels,
 * the credential threads and the purge of remote participants. See
 * ParticipantEnable.h. */
#include <string.h>

#include "clock/Clock.h"
#include "pres/common/PropertyList.h"
#include "pres/eventThread/EventThread.h"
#include "pres/participant/ParticipantCredential.h"
#include "pres/participant/ParticipantEnable.h"
#include "pres/participant/ParticipantEvents.h"
#include "pres/participant/ParticipantLogTemplates.h"
#include "pres/participant/Participant_impl.h"
#include "vrak/worker/Worker.h"

namespace {

const char *const ENABLE = "PRESParticipant_enable";
const char *const CACHE_SECURITY = "PRESParticipant_cacheBuiltinChannelsSecurityAttributes";
const char *const SHMEM_MATCHING_PROPERTY = "dds.transport.use_530_shmem_locator_matching";

/* When a secure built-in channel's attributes are cached. */
enum class ChannelCondition { ALWAYS, TYPE_LOOKUP_REQUEST, TYPE_LOOKUP_REPLY, SERVICE_REQUEST };

/* One question of the cache: the words kept (-1: not asked). */
struct ChannelSecurityRow {
    const char *topicName;
    uint32_t entityId;
    int32_t attributesWord;
    int32_t algorithmWord;
    ChannelCondition condition;
    const char *failure;
};

/* clang-format off */
const ChannelSecurityRow CHANNEL_SECURITY_ROWS[] = {
    {"DCPSParticipantVolatileMessageSecure", 0xFF0202C4u, PRES_PARTICIPANT_SECURE_VOLATILE_READER_ATTRIBUTES,
     PRES_PARTICIPANT_SECURE_VOLATILE_ALGORITHM_INFO, ChannelCondition::ALWAYS, "Secure volatile reader security info."},
    {"DCPSParticipantVolatileMessageSecure", 0xFF0202C3u, PRES_PARTICIPANT_SECURE_VOLATILE_WRITER_ATTRIBUTES, -1,
     ChannelCondition::ALWAYS, "Secure volatile writer security info."},
    {"PRESInterParticipantTopicSecure", 0xFF0200C2u, -1, PRES_PARTICIPANT_SECURE_BUILTIN_ALGORITHM_INFO,
     ChannelCondition::ALWAYS, "Secure builtin endpoints security algorithm info."},
    {"DCPSLoggingStatusMonitoring", 0x00000383u, -1, PRES_PARTICIPANT_SECURE_USER_ALGORITHM_INFO,
     ChannelCondition::ALWAYS, "Secure user endpoints security algorithm info."},
    {"PRESTypeLookupServiceRequestSecure", 0xFF0300C4u, PRES_PARTICIPANT_SECURE_TYPE_LOOKUP_REQUEST_READER_ATTRIBUTES,
     -1, ChannelCondition::TYPE_LOOKUP_REQUEST, "Secure type lookup service request reader security info."},
    {"PRESTypeLookupServiceRequestSecure", 0xFF0300C3u, PRES_PARTICIPANT_SECURE_TYPE_LOOKUP_REQUEST_WRITER_ATTRIBUTES,
     -1, ChannelCondition::TYPE_LOOKUP_REQUEST, "Secure type lookup service request writer security info."},
    {"PRESTypeLookupServiceReplySecure", 0xFF0301C4u, PRES_PARTICIPANT_SECURE_TYPE_LOOKUP_REPLY_READER_ATTRIBUTES, -1,
     ChannelCondition::TYPE_LOOKUP_REPLY, "Secure type lookup service reply reader security info."},
    {"PRESTypeLookupServiceReplySecure", 0xFF0301C3u, PRES_PARTICIPANT_SECURE_TYPE_LOOKUP_REPLY_WRITER_ATTRIBUTES, -1,
     ChannelCondition::TYPE_LOOKUP_REPLY, "Secure type lookup service reply writer security info."},
    {"PRESServiceRequestSecure", 0xFF020087u, PRES_PARTICIPANT_SECURE_SERVICE_REQUEST_READER_ATTRIBUTES, -1,
     ChannelCondition::SERVICE_REQUEST, "Secure service request reader security info."},
    {"PRESServiceRequestSecure", 0xFF020082u, PRES_PARTICIPANT_SECURE_SERVICE_REQUEST_WRITER_ATTRIBUTES, -1,
     ChannelCondition::SERVICE_REQUEST, "Secure service request writer security info."},
    {"PRESInstanceStateDataResponseSecure", 0x0000008Du, PRES_PARTICIPANT_SECURE_INSTANCE_STATE_READER_ATTRIBUTES, -1,
     ChannelCondition::SERVICE_REQUEST, "Secure instance state consistency reader security info."},
    {"PRESInstanceStateDataResponseSecure", 0x0000008Cu, PRES_PARTICIPANT_SECURE_INSTANCE_STATE_WRITER_ATTRIBUTES, -1,
     ChannelCondition::SERVICE_REQUEST, "Secure instance state consistency writer security info."},
    {"DCPSEventStatusMonitoring", 0x00000284u, PRES_PARTICIPANT_MONITORING_EVENT_READER_ATTRIBUTES, -1,
     ChannelCondition::ALWAYS, "Monitoring Event reader security info."},
    {"DCPSEventStatusMonitoring", 0x00000283u, PRES_PARTICIPANT_MONITORING_EVENT_WRITER_ATTRIBUTES, -1,
     ChannelCondition::ALWAYS, "Monitoring Event writer security info."},
    {"DCPSPeriodicStatusMonitoring", 0x00000184u, PRES_PARTICIPANT_MONITORING_PERIODIC_READER_ATTRIBUTES, -1,
     ChannelCondition::ALWAYS, "Monitoring Periodic reader security info."},
    {"DCPSPeriodicStatusMonitoring", 0x00000183u, PRES_PARTICIPANT_MONITORING_PERIODIC_WRITER_ATTRIBUTES, -1,
     ChannelCondition::ALWAYS, "Monitoring Periodic writer security info."},
    {"DCPSLoggingStatusMonitoring", 0x00000384u, PRES_PARTICIPANT_MONITORING_LOGGING_READER_ATTRIBUTES, -1,
     ChannelCondition::ALWAYS, "Monitoring Logging reader security info."},
    {"DCPSLoggingStatusMonitoring", 0x00000383u, PRES_PARTICIPANT_MONITORING_LOGGING_WRITER_ATTRIBUTES, -1,
     ChannelCondition::ALWAYS, "Monitoring Logging writer security info."},
};
/* clang-format on */

bool rowApplies(ChannelCondition condition, int32_t serviceRequest, int32_t typeLookupRequest,
                int32_t typeLookupReply) noexcept
{
    switch (condition) {
    case ChannelCondition::TYPE_LOOKUP_REQUEST: return typeLookupRequest != 0;
    case ChannelCondition::TYPE_LOOKUP_REPLY: return typeLookupReply != 0;
    case ChannelCondition::SERVICE_REQUEST: return serviceRequest != 0;
    case ChannelCondition::ALWAYS: break;
    }
    return true;
}

} // namespace

int32_t PRESParticipant_cacheBuiltinChannelsSecurityAttributes(struct PRESParticipant *participant,
                                                               int32_t serviceRequest, int32_t typeLookupRequest,
                                                               int32_t typeLookupReply,
                                                               struct VRAKWorker *worker) noexcept
{
    const PRESParticipantRemoteOperations *operations = participant->remoteOperations;
    if (operations == nullptr || operations->getEndpointSecurityInfo == nullptr) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, CACHE_SECURITY, ORX_LOG_NOT_SUPPORTED_TEMPLATE, "%s",
                                    "remote participant operations\n");
        return 0;
    }
    uint32_t *words = participant->builtinChannelSecurityAttributes;
    for (const ChannelSecurityRow &row : CHANNEL_SECURITY_ROWS) {
        if (!rowApplies(row.condition, serviceRequest, typeLookupRequest, typeLookupReply)) continue;
        uint32_t *attributes = row.attributesWord >= 0 ? &words[row.attributesWord] : nullptr;
        uint32_t *algorithm = row.algorithmWord >= 0 ? &words[row.algorithmWord] : nullptr;
        if (!operations->getEndpointSecurityInfo(participant, attributes, algorithm, row.topicName, row.entityId,
                                                 worker)) {
            PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, CACHE_SECURITY, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                        row.failure);
            return 0;
        }
    }
    return 1;
}

namespace {

/* What enable is given besides the participant. */
struct EnableArguments {
    int32_t *autoenableCreatedEntities;
    const PRESLocatorQosPolicy *defaultUnicastLocators;
    const PRESLocatorQosPolicy *builtinUnicastLocators;
    const PRESMulticastLocatorQosPolicy *builtinMulticastLocators;
    const PRESTransportInfoSeq *transportInfoList;
};

bool fixLocators(PRESParticipant *participant, const EnableArguments &a) noexcept
{
    PRESParticipantProperty &p = participant->property;
    if ((a.defaultUnicastLocators != nullptr &&
         !PRESLocatorQosPolicy_copy(&p.defaultUnicastLocators, a.defaultUnicastLocators)) ||
        (a.builtinUnicastLocators != nullptr &&
         !PRESLocatorQosPolicy_copy(&p.builtinUnicastLocators, a.builtinUnicastLocators)) ||
        (a.builtinMulticastLocators != nullptr &&
         !PRESMulticastLocatorQosPolicy_copy(&p.builtinMulticastLocators, a.builtinMulticastLocators))) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, ENABLE, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s", "locators\n");
        return false;
    }
    return true;
}

/* The secure built-in endpoint masks, the cached channel attributes and the
 * credential threads. */
bool prepareFullSecurity(PRESParticipant *participant, VRAKWorker *worker) noexcept
{
    PRESParticipantProperty &p = participant->property;
    const uint32_t builtin = p.builtinEndpointMask;
    p.builtinEndpointMask |= 0x3C00000u;
    const int32_t serviceRequest = (p.vendorBuiltinEndpointMask & 0x3u) == 0x3u ? 1 : 0;
    const int32_t typeLookupRequest = (builtin & 0x3000u) == 0x3000u ? 1 : 0;
    const int32_t typeLookupReply = (builtin & 0xC000u) == 0xC000u ? 1 : 0;
    if (serviceRequest) p.vendorBuiltinEndpointMask |= 0x30u;
    if (typeLookupRequest) p.builtinEndpointExtMask |= 0x3u;
    if (typeLookupReply) p.builtinEndpointExtMask |= 0xCu;
    if (!PRESParticipant_cacheBuiltinChannelsSecurityAttributes(participant, serviceRequest, typeLookupRequest,
                                                                typeLookupReply, worker)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, ENABLE, ORX_LOG_FAILURE_TEMPLATE, "%s",
                                    "cache builtin channels security attributes.");
        return false;
    }
    if (!PRESParticipant_isIdentityStatusValidationSupported(participant, worker)) return true;
    if (!PRESParticipant_createCredentialThread(participant, 1, worker)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, ENABLE, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s",
                                    "Remote credential event thread.");
        return false;
    }
    if ((participant->security.attributes & PRES_PARTICIPANT_SECURITY_ATTRIBUTE_KEY_REVISION) != 0 &&
        !PRESParticipant_createCredentialThread(participant, 0, worker)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, ENABLE, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s",
                                    "Local credential event thread.");
        return false;
    }
    return true;
}

bool chooseShmemLocatorMatching(PRESParticipant *participant) noexcept
{
    PRESParticipantProperty &p = participant->property;
    PRESProductVersion minimum;
    PRESSequenceProperty_getMinimumCompatibilityVersion(&p.propertyList, &minimum);
    int32_t value = 0;
    int32_t given = 0;
    if (!PRESSequenceProperty_getBoolean(&p.propertyList, &value, &given, SHMEM_MATCHING_PROPERTY, 0)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, ENABLE, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                    "Property '%s' does not have a boolean value\n", SHMEM_MATCHING_PROPERTY);
        return false;
    }
    if (given) {
        p.use530ShmemLocatorMatching = value;
    } else if (minimum.major < 6) {
        p.use530ShmemLocatorMatching = 1;
    } else if (p.use530ShmemLocatorMatching == 1) {
        /* Tell the other participants, which cannot see the record. */
        const int32_t one = 1;
        auto *list = reinterpret_cast<PRESPropertyQosPolicy *>(&p.propertyList);
        if (!PRESPropertyQosPolicy_addPropertyWithType(list, SHMEM_MATCHING_PROPERTY, &one, 1,
                                                       PRES_PROPERTY_VALUE_TYPE_INT32)) {
            const MIGRtpsGuid &g = participant->guid;
            PRESParticipantLog_msg(ORX_LOG_BIT_WARNING, ENABLE, PRES_LOG_PARTICIPANT_SHMEM_ADD_PROPERTY_WARNING_xxx,
                                   g.hostId, g.appId, g.instanceId);
        }
    }
    return true;
}

bool postInitialCredentialValidations(PRESParticipant *participant, VRAKWorker *worker) noexcept
{
    if (participant->localCredentialThread == nullptr || participant->localCredentialThread->generator == nullptr ||
        !PRESParticipant_isIdentityStatusValidationSupported(participant, worker)) {
        return true;
    }
    if (!PRESParticipant_postLocalCredentialEvent(participant, PRES_PARTICIPANT_CREDENTIAL_KIND_IDENTITY,
                                                  PRES_PARTICIPANT_CREDENTIAL_ACTION_VALIDATE, nullptr, worker)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, ENABLE, ORX_LOG_FAILED_TO_POST_TEMPLATE, "%s",
                                    "An event for identity credential validation.");
        return false;
    }
    if (!PRESParticipant_postLocalCredentialEvent(participant, PRES_PARTICIPANT_CREDENTIAL_KIND_PERMISSIONS,
                                                  PRES_PARTICIPANT_CREDENTIAL_ACTION_VALIDATE, nullptr, worker)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, ENABLE, ORX_LOG_FAILED_TO_POST_TEMPLATE, "%s",
                                    "An event for permissions credential validation.");
        return false;
    }
    return true;
}

/* What follows the state change: the transport information, the
 * enable time and the purge of remote participants. */
bool finishEnable(PRESParticipant *participant, const EnableArguments &a, VRAKWorker *worker) noexcept
{
    PRESParticipantProperty &p = participant->property;
    if (a.transportInfoList != nullptr && !PRESTransportInfoSeq_copy(&p.transportInfoList, a.transportInfoList)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, ENABLE, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s",
                                    "transport info list\n");
        return false;
    }
    if (a.autoenableCreatedEntities != nullptr) *a.autoenableCreatedEntities = p.autoenableCreatedEntities;
    if (participant->clock != nullptr) (void)ORXClock_getTime(participant->clock, &participant->enableTime);
    if (p.remoteParticipantLivelinessCheck != 0 || participant->statelessDiscoveryReader != 0) {
        const PRESParticipantRemoteOperations *operations = participant->remoteOperations;
        if (operations != nullptr && operations->startPurge != nullptr &&
            !operations->startPurge(participant, worker)) {
            PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, ENABLE, ORX_LOG_ANY_FAILURE_s,
                                   "start checking remote participant liveliness");
            return false;
        }
    }
    participant->enabledVendorBuiltinEndpointMask = p.vendorBuiltinEndpointMask;
    return true;
}

bool enableSteps(PRESParticipant *participant, const EnableArguments &a, VRAKWorker *worker) noexcept
{
    if (a.autoenableCreatedEntities != nullptr) *a.autoenableCreatedEntities = 0;
    if (participant->state == PRES_PARTICIPANT_STATE_ENABLED) return true;
    if (participant->state != PRES_PARTICIPANT_STATE_CREATED) {
        /* Woken for shutdown or shut down: enabling again would restart
         * the credential threads the shutdown stopped. */
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, ENABLE, ORX_LOG_PRECONDITION_TEMPLATE, "%s",
                                    "The participant is being shut down.");
        return false;
    }
    if (!fixLocators(participant, a)) return false;
    if (PRESParticipant_isFullSecurityEnabled(participant) && !prepareFullSecurity(participant, worker)) return false;
    if (!chooseShmemLocatorMatching(participant)) return false;
    /* Read by the credential threads while they run. */
    __atomic_store_n(&participant->state, PRES_PARTICIPANT_STATE_ENABLED, __ATOMIC_RELEASE);
    return postInitialCredentialValidations(participant, worker) && finishEnable(participant, a, worker);
}

} // namespace

int32_t PRESParticipant_enable(struct PRESParticipant *participant, int32_t *autoenableCreatedEntities,
                               const struct PRESLocatorQosPolicy *defaultUnicastLocators,
                               const struct PRESLocatorQosPolicy *builtinUnicastLocators,
                               const struct PRESMulticastLocatorQosPolicy *builtinMulticastLocators,
                               const struct PRESTransportInfoSeq *transportInfoList, struct VRAKWorker *worker) noexcept
{
    const EnableArguments arguments = {autoenableCreatedEntities, defaultUnicastLocators, builtinUnicastLocators,
                                       builtinMulticastLocators, transportInfoList};
    if (!VRAKWorker_enterExclusiveArea(worker, nullptr, participant->exclusiveArea)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, ENABLE, ORX_LOG_SEMAPHORE_TAKE_FAILURE);
        return 0;
    }
    const bool ok = enableSteps(participant, arguments, worker);
    if (!VRAKWorker_leaveExclusiveArea(worker, nullptr, participant->exclusiveArea)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, ENABLE, ORX_LOG_SEMAPHORE_GIVE_FAILURE);
    }
    return ok ? 1 : 0;
}
