/* The locator ping channel's lifecycle, its periodic ping and check
 * events, the ping pass and the removal of a remote participant; see
 * LocatorPingChannel.h.
 *
 * The channel's area (writerGroupEa) is kept while the check sends its
 * reports and while the ping pass writes its pings, rather than left
 * before sending: the sends run on the event thread, which holds no other
 * area of the channel; the writer's anonymous destinations may only change
 * under the writer group's area (which this is), so a pass never writes to
 * a half-updated destination set; and a shutdown waits for a pass or check
 * in progress instead of racing it. The destination list's own area is
 * left before the first ping: the writer's tables must not be entered
 * inside it. The participant's reference to the channel changes only under
 * the participant's area. */
#include "pres/locatorPing/LocatorPingChannel.h"

#include <stdlib.h>
#include <string.h>

#include "clock/Clock.h"
#include "commend/facade/ProtocolService.h"
#include "log/common/LogTemplates.h"
#include "pres/PresLog.h"
#include "pres/common/BuiltinChannelForwarder.h"
#include "pres/locatorPing/LocatorPingChannel_impl.h"
#include "pres/locatorPing/LocatorPingEndpoints.h"
#include "pres/locatorPing/LocatorPingMessage.h"
#include "pres/participant/LocalType.h"
#include "pres/participant/LocatorQosPolicy.h"
#include "pres/participant/LocatorTable.h"
#include "pres/participant/Participant.h"
#include "pres/participant/ParticipantEnable.h"
#include "pres/participant/ParticipantLookup.h"
#include "pres/participant/ParticipantService.h"
#include "pres/participant/FlowController.h"
#include "pres/participant/Topic.h"
#include "pres/psService/records/PsService.h"
#include "pres/psService/records/PsServiceCore.h"
#include "pres/psService/records/PsServiceEntity.h"
#include "vrak/worker/Worker.h"

namespace {

using namespace zeph::pres::detail;

const uint32_t LPC_TOPIC_MASK = 0x1EEFFF;
const uint32_t LPC_READER_GROUP_KIND = 0xC9;
const uint32_t LPC_WRITER_GROUP_KIND = 0xC8;
/* The warning about dropped reports: at most 3 lines a minute. */
const uint32_t LPC_DROP_LOG_BURST = 3;
const uint64_t LPC_DROP_LOG_PERIOD_NS = UINT64_C(60000000000);

void lpcLog(const char *method, const char *text, VRAKWorker *worker) noexcept
{
    PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_LOCATOR_PING, worker, method, ORX_LOG_ANY_s, text);
}

bool lpcCreateFailed(const char *what, VRAKWorker *worker) noexcept
{
    PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_LOCATOR_PING, worker, "PRESLocatorPingChannel_new",
                           ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s", what);
    return false;
}

/* The two groups and the two endpoints; false at the first failure
 * (logged). The reader group has no listener: with the data-on-readers bit
 * in its mask that level would take the reader's notifications. */
bool lpcCreateEndpoints(PRESLocatorPingChannel *channel, VRAKWorker *worker) noexcept
{
    PRESReturnCode_t reason = PRES_RETURN_OK;
    channel->readerGroup = static_cast<PRESPsReaderGroup *>(
        PRESParticipant_createGroup(channel->participant, &reason, nullptr, LPC_READER_GROUP_KIND, nullptr, nullptr,
                                    LPC_TOPIC_MASK & ~(int32_t)PRES_PS_STATUS_DATA_ON_READERS, nullptr, worker));
    if (channel->readerGroup == nullptr) return lpcCreateFailed("Locator ping reader group", worker);
    channel->writerGroup = static_cast<PRESPsWriterGroup *>(
        PRESParticipant_createGroup(channel->participant, &reason, nullptr, LPC_WRITER_GROUP_KIND, nullptr, nullptr,
                                    LPC_TOPIC_MASK, channel->writerGroupEa, worker));
    if (channel->writerGroup == nullptr) return lpcCreateFailed("Locator ping writer group", worker);
    channel->reader =
        PRESLocatorPingReader_new(channel->participant, channel->readerGroup, channel->topic, channel, worker);
    if (channel->reader == nullptr) return lpcCreateFailed("Locator ping reader", worker);
    channel->writer = PRESLocatorPingWriter_new(channel->participant, channel->writerGroup, channel->topic, worker);
    if (channel->writer == nullptr) return lpcCreateFailed("Locator ping writer", worker);
    return true;
}

/* Type plug-in, its registration, the topic, the groups and the
 * endpoints; false at the first failure (logged). */
bool lpcCreateParts(PRESLocatorPingChannel *channel, VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESLocatorPingChannel_new";
    if (!ORXNetioDestinationList_init(&channel->destinations, channel->facade->configurator, nullptr)) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_LOCATOR_PING, worker, METHOD,
                               ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "destination list");
        return false;
    }
    channel->typePlugin = PRESLocatorPingMessageTypePlugin_new();
    if (channel->typePlugin == nullptr) return false;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    channel->typeRegistered = PRESParticipant_registerType(channel->participant, &reason, channel->typePlugin,
                                                           PRES_LOCATOR_PING_TYPE_NAME, nullptr, worker);
    if (!channel->typeRegistered) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_LOCATOR_PING, worker, METHOD,
                               ORX_LOG_FAILED_TO_REGISTER_TEMPLATE, "Locator ping type");
        return false;
    }
    channel->topic = PRESParticipant_createTopic(channel->participant, &reason, nullptr, PRES_LOCATOR_PING_TOPIC_NAME,
                                                 PRES_LOCATOR_PING_TYPE_NAME, PRES_TOPIC_OBJECT_KIND_BUILTIN, nullptr,
                                                 nullptr, LPC_TOPIC_MASK, worker);
    if (channel->topic == nullptr) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_LOCATOR_PING, worker, METHOD,
                               ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "Locator ping topic");
        return false;
    }
    return lpcCreateEndpoints(channel, worker);
}

/* The service's forwarder, checked whole. */
bool lpcFetchForwarder(PRESLocatorPingChannel *channel, VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESLocatorPingChannel_enable";
    const PRESService *service = channel->participant->service;
    const PRESParticipantServiceOperations *ops = channel->participant->serviceOperations;
    if (service == nullptr || ops == nullptr || service->getBuiltinChannelForwarder == nullptr) {
        lpcLog(METHOD, "!get builtin channel forwarder", worker);
        return false;
    }
    channel->forwarder = service->getBuiltinChannelForwarder(static_cast<PRESPsService *>(ops->service));
    if (channel->forwarder == nullptr) {
        lpcLog(METHOD, "!get builtin channel forwarder", worker);
        return false;
    }
    if (!PRESPsServiceBuiltinChannelForwarder_isValid(channel->forwarder, worker)) {
        lpcLog(METHOD, "!get builtin channel forwarder functions", worker);
        return false;
    }
    return true;
}

PRESPsWriter *lpcLookupWriter(PRESLocatorPingChannel *channel, uint32_t objectId, VRAKWorker *worker) noexcept
{
    const MIGRtpsGuid guid = {channel->participantGuid.hostId, channel->participantGuid.appId,
                              channel->participantGuid.instanceId, objectId};
    PRESReturnCode_t reason = PRES_RETURN_OK;
    auto *writer =
        static_cast<PRESPsWriter *>(PRESParticipant_lookupEntity(channel->participant, &reason, &guid, worker));
    if (writer == nullptr) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_LOCATOR_PING, worker,
                               "PRESLocatorPingChannel_enable", ORX_LOG_FAILED_TO_GET_TEMPLATE,
                               "Service request %s (GUID: 0x%08X,0x%08X,0x%08X:0x%08X).\n", "DW", guid.hostId,
                               guid.appId, guid.instanceId, guid.objectId);
    }
    return writer;
}

/* Forwarder, service request writer(s), report sample, topic. */
bool lpcEnableParts(PRESLocatorPingChannel *channel, VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESLocatorPingChannel_enable";
    if (!lpcFetchForwarder(channel, worker)) return false;
    channel->serviceRequestWriter = lpcLookupWriter(channel, PRES_SERVICE_REQUEST_WRITER_OID, worker);
    if (channel->serviceRequestWriter == nullptr) return false;
    if (PRESParticipant_isFullSecurityEnabled(channel->participant)) {
        channel->secureServiceRequestWriter = lpcLookupWriter(channel, PRES_SERVICE_REQUEST_SECURE_WRITER_OID, worker);
        if (channel->secureServiceRequestWriter == nullptr) return false;
    }
    const MIGRtpsGuidPrefix prefix = {channel->participantGuid.hostId, channel->participantGuid.appId,
                                      channel->participantGuid.instanceId};
    if (channel->serviceRequestSample == nullptr) {
        channel->serviceRequestSample =
            channel->forwarder->createSample(channel->forwarder, PRES_SERVICE_REQUEST_TOPIC_NAME,
                                             PRES_SERVICE_REQUEST_LOCATOR_REACHABILITY, &prefix, worker);
    }
    if (channel->serviceRequestSample == nullptr) {
        lpcLog(METHOD, "!create service request sample", worker);
        return false;
    }
    PRESReturnCode_t reason = PRES_RETURN_OK;
    if (!PRESTopic_enable(channel->topic, &reason, worker)) {
        lpcLog(METHOD, "Failed to enable locator ping topic", worker);
        return false;
    }
    return true;
}

/* Under writerGroupEa: copies the enabled destinations (host names left
 * out) into the channel's ping array, grown as needed and reused by every
 * pass, and gives their count, or -1 (logged). The list's area is left
 * before any ping is written: the writer's tables must not be entered
 * inside it. */
int32_t lpcTakeDestinations(PRESLocatorPingChannel *channel, VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESLocatorPingChannel_pingRemoteLocators";
    ORXNetioDestinationListNode *head = nullptr;
    if (!ORXNetioDestinationList_startIteration(&channel->destinations, &head, 0, worker)) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_LOCATOR_PING, worker, METHOD,
                               ORX_LOG_FAILURE_TEMPLATE, "Start iteration over destination list");
        return -1;
    }
    int32_t count = 0;
    const int32_t size = VRAKInlineList_getSize(&channel->destinations.locatorList);
    bool room = size <= channel->pingLocatorCapacity;
    if (!room) {
        auto *grown =
            static_cast<ORXNetioLocator *>(realloc(channel->pingLocators, (size_t)size * sizeof(ORXNetioLocator)));
        if (grown != nullptr) {
            channel->pingLocators = grown;
            channel->pingLocatorCapacity = size;
            room = true;
        }
    }
    for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&channel->destinations.locatorList);
         room && n != nullptr && count < size; n = VRAKInlineListNode_getNext(n)) {
        const ORXNetioLocator &locator = reinterpret_cast<const ORXNetioDestinationListNode *>(n)->locator;
        if (locator.disabled) continue;
        channel->pingLocators[count] = locator;
        channel->pingLocators[count].hostname = nullptr;
        ++count;
    }
    if (!ORXNetioDestinationList_endIteration(&channel->destinations, worker)) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_LOCATOR_PING, worker, METHOD,
                               ORX_LOG_FAILURE_TEMPLATE, "End iteration over destination list");
        return -1;
    }
    if (!room) {
        lpcLog(METHOD, "!allocate ping destinations", worker);
        return -1;
    }
    return count;
}

/* Groups (reader first), then the reader; the writer is enabled with the
 * epoch (PRESLocatorPingChannel_enable). */
bool lpcEnableReaderSide(PRESLocatorPingChannel *channel, VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESLocatorPingChannel_enable";
    const PRESParticipantServiceOperations *ops = channel->participant->serviceOperations;
    auto *service = ops != nullptr ? static_cast<PRESPsService *>(ops->service) : nullptr;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    if (service == nullptr || !PRESPsService_enableGroup(service, &reason, channel->readerGroup, worker) ||
        !PRESPsService_enableGroup(service, &reason, channel->writerGroup, worker)) {
        lpcLog(METHOD, "Failed to create locator ping group", worker);
        return false;
    }
    if (!PRESLocatorPingReader_enable(channel->reader, worker)) {
        lpcLog(METHOD, "Failed to enable locator ping reader", worker);
        return false;
    }
    return true;
}

/* Under writerGroupEa: one periodic event of the current epoch. */
bool lpcPostPeriodic(PRESLocatorPingChannel *channel, PRESLocatorPingEventListener *listener,
                     const ORXNtpTime &period) noexcept
{
    if (ORXNtpTime_isInfinite(&period)) return true;
    return locatorPingPost(channel, listener, period, channel->epoch, "ENABLE LOCATOR PING");
}

/* Under the participant's area, as every reader of the reference and of
 * the own participant data. */
bool lpcSetParticipantChannel(PRESLocatorPingChannel *channel, bool set, const char *method,
                              VRAKWorker *worker) noexcept
{
    PRESParticipant *participant = channel->participant;
    if (!locatorPingEnter(participant->exclusiveArea, method, worker)) return false;
    if (set) {
        /* The own participant data announces the channel from now on. */
        participant->property.vendorBuiltinEndpointMask |=
            PRES_LOCATOR_PING_VENDOR_BUILTIN_WRITER | PRES_LOCATOR_PING_VENDOR_BUILTIN_READER;
        participant->participantChannels[1] = channel;
    } else if (participant->participantChannels[1] == channel) {
        participant->participantChannels[1] = nullptr;
    }
    return locatorPingLeave(participant->exclusiveArea, method, worker);
}

bool lpcDestroyGroup(PRESLocatorPingChannel *channel, void **group, VRAKWorker *worker) noexcept
{
    if (*group == nullptr) return true;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    if (!PRESParticipant_destroyGroup(channel->participant, &reason, *group, worker)) {
        lpcLog("PRESLocatorPingChannel_shutdown", "Failed to destroy locator ping local group", worker);
        return false;
    }
    *group = nullptr;
    return true;
}

/* Reader, its group, writer, its group. */
bool lpcDestroyEndpoints(PRESLocatorPingChannel *channel, VRAKWorker *worker) noexcept
{
    if (channel->reader != nullptr && !PRESLocatorPingReader_shutdown(channel->reader, worker)) return false;
    if (!lpcDestroyGroup(channel, reinterpret_cast<void **>(&channel->readerGroup), worker)) return false;
    if (channel->writer != nullptr && !PRESLocatorPingWriter_shutdown(channel->writer, worker)) return false;
    return lpcDestroyGroup(channel, reinterpret_cast<void **>(&channel->writerGroup), worker);
}

bool lpcDestroyTopic(PRESLocatorPingChannel *channel, VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESLocatorPingChannel_shutdown";
    PRESReturnCode_t reason = PRES_RETURN_OK;
    if (channel->topic != nullptr) {
        int32_t destroyed = 0;
        if (!PRESParticipant_destroyTopic(channel->participant, &reason, &destroyed, channel->topic, worker)) {
            lpcLog(METHOD, "Failed to destroy locator ping topic", worker);
            return false;
        }
        channel->topic = nullptr;
    }
    if (channel->typeRegistered) {
        if (!PRESParticipant_unregisterType(channel->participant, &reason, PRES_LOCATOR_PING_TYPE_NAME, worker) &&
            reason != PRES_RETURN_NOT_FOUND) {
            lpcLog(METHOD, "Failed to unregister locator ping type", worker);
            return false;
        }
        channel->typeRegistered = 0;
    }
    return true;
}

} // namespace

struct PRESLocatorPingChannel *PRESLocatorPingChannel_new(struct PRESParticipant *participant,
                                                          struct COMMENDFacade *facade,
                                                          struct VRAKExclusiveArea *writerGroupEa,
                                                          const struct PRESLocatorPingChannelProperty *property,
                                                          struct VRAKWorker *worker) noexcept
{
    auto *channel = static_cast<PRESLocatorPingChannel *>(calloc(1, sizeof(PRESLocatorPingChannel)));
    if (channel == nullptr) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_LOCATOR_PING, worker,
                               "PRESLocatorPingChannel_new", ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                               "Locator ping channel (%lu bytes)", (unsigned long)sizeof(PRESLocatorPingChannel));
        return nullptr;
    }
    channel->property = *property;
    channel->participant = participant;
    channel->participantGuid = participant->guid;
    channel->participantGuid.objectId = 0x000001C1u; /* the participant entity */
    channel->facade = facade;
    channel->writerGroupEa = writerGroupEa;
    channel->dropLogLimiter =
        ORXOsapiRateLimiter ORX_OSAPI_RATE_LIMITER_INITIALIZER(LPC_DROP_LOG_BURST, LPC_DROP_LOG_PERIOD_NS);
    channel->pingListener.channel = channel;
    channel->pingListener.listener.onEvent = PRESLocatorPingEventGeneratorListener_onPingRemoteLocatorsEvent;
    channel->checkListener.channel = channel;
    channel->checkListener.listener.onEvent = PRESLocatorPingEventGeneratorListener_onCheckLocalLocatorsEvent;
    channel->updateDestinationsListener.channel = channel;
    channel->updateDestinationsListener.listener.onEvent =
        PRESLocatorPingEventGeneratorListener_onUpdateWriteDestinationsEvent;
    if (!lpcCreateParts(channel, worker)) {
        (void)PRESLocatorPingChannel_shutdown(channel, worker);
        PRESLocatorPingChannel_delete(channel);
        return nullptr;
    }
    return channel;
}

int32_t PRESLocatorPingChannel_enable(struct PRESLocatorPingChannel *channel, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESLocatorPingChannel_enable";
    if (!lpcEnableParts(channel, worker)) return 0;
    if (!lpcEnableReaderSide(channel, worker)) return 0;
    if (!locatorPingEnter(channel->writerGroupEa, METHOD, worker)) return 0;
    /* The writer takes the destinations in the same area that makes later
     * changes post update events, so none falls between the two. */
    const bool writerEnabled = PRESLocatorPingWriter_enable(channel->writer, &channel->destinations, worker) != 0;
    bool posted = false;
    if (writerEnabled) {
        ++channel->epoch;
        channel->enabled = 1;
        channel->pingLapsed = 0;
        channel->checkLapsed = 0;
        posted = lpcPostPeriodic(channel, &channel->pingListener, channel->property.pingPeriod) &&
                 lpcPostPeriodic(channel, &channel->checkListener, channel->property.checkPeriod);
    }
    if (!locatorPingLeave(channel->writerGroupEa, METHOD, worker)) return 0;
    if (!writerEnabled) {
        lpcLog(METHOD, "Failed to enable locator ping writer", worker);
        return 0;
    }
    if (!posted) {
        lpcLog(METHOD, "!add event", worker);
        return 0;
    }
    return lpcSetParticipantChannel(channel, true, METHOD, worker) ? 1 : 0;
}

int32_t PRESLocatorPingChannel_shutdown(struct PRESLocatorPingChannel *channel, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESLocatorPingChannel_shutdown";
    /* First: nothing that goes through the participant reaches the channel
     * from here on. */
    if (!lpcSetParticipantChannel(channel, false, METHOD, worker)) return 0;
    if (!locatorPingEnter(channel->writerGroupEa, METHOD, worker)) return 0;
    ++channel->epoch;
    ++channel->destinationsEpoch;
    channel->enabled = 0;
    if (!locatorPingLeave(channel->writerGroupEa, METHOD, worker)) return 0;
    if (!lpcDestroyEndpoints(channel, worker)) return 0;
    if (!lpcDestroyTopic(channel, worker)) return 0;
    if (channel->forwarder != nullptr && channel->serviceRequestSample != nullptr) {
        channel->forwarder->deleteSample(channel->forwarder, PRES_SERVICE_REQUEST_TOPIC_NAME,
                                         PRES_SERVICE_REQUEST_LOCATOR_REACHABILITY, nullptr,
                                         channel->serviceRequestSample, worker);
        channel->serviceRequestSample = nullptr;
    }
    return 1;
}

void PRESLocatorPingChannel_delete(struct PRESLocatorPingChannel *channel) noexcept
{
    if (channel == nullptr) return;
    /* Shutdown destroyed the endpoints and withdrew the registration that
     * referred to the plug-in. */
    free(channel->reader);
    free(channel->writer);
    free(channel->pingLocators);
    free(channel->reportEntries);
    free(channel->reportTargets);
    PRESLocatorPingMessageTypePlugin_delete(channel->typePlugin);
    ORXNetioDestinationList_finalize(&channel->destinations);
    free(channel);
}

int32_t PRESLocatorPingChannel_suspendPingI(struct PRESLocatorPingChannel *channel) noexcept
{
    if (channel->writer != nullptr) __atomic_store_n(&channel->writer->suspended, 1, __ATOMIC_RELAXED);
    return 1;
}

int32_t PRESLocatorPingChannel_resumePingI(struct PRESLocatorPingChannel *channel) noexcept
{
    if (channel->writer != nullptr) __atomic_store_n(&channel->writer->suspended, 0, __ATOMIC_RELAXED);
    return 1;
}

int32_t PRESLocatorPingChannel_removeRemoteParticipant(struct PRESLocatorPingChannel *channel,
                                                       const struct MIGRtpsGuidPrefix *prefix,
                                                       const struct PRESLocatorPingRemoteInfo *remote,
                                                       struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESLocatorPingChannel_removeRemoteParticipant";
    for (int l = 0; l < 4; ++l) {
        const PRESLocatorPingLocatorList *list = locatorPingList(remote, l);
        if (PRESLocatorPingChannel_removeDestinations(channel, list->locators, (int32_t)list->count, worker)) continue;
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_LOCATOR_PING, worker, METHOD,
                               ORX_LOG_FAILED_TO_DELETE_TEMPLATE,
                               "Remote destination (GUID: 0x%08X,0x%08X,0x%08X) %s locators.\n", prefix->hostId,
                               prefix->appId, prefix->instanceId, LOCATOR_PING_LIST_NAMES[l]);
        return 0;
    }
    if (!PRESLocatorParticipantTable_removeLocatorPingRecordsByParticipant(channel->participant, prefix, worker)) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_LOCATOR_PING, worker, METHOD,
                               ORX_LOG_FAILED_TO_DELETE_TEMPLATE,
                               "Remote participant (GUID: 0x%08X,0x%08X,0x%08X) locator ping records.\n",
                               prefix->hostId, prefix->appId, prefix->instanceId);
    }
    const MIGRtpsGuid guid = {prefix->hostId, prefix->appId, prefix->instanceId, 0x000001C1u};
    (void)PRESLocatorPingReader_removeRemoteParticipantInstance(channel->reader, &guid, worker);
    return 1;
}

int32_t PRESLocatorPingChannel_removeRemoteParticipantHook(void *channel, const struct MIGRtpsGuidPrefix *prefix,
                                                           const struct PRESLocatorQosPolicy *metatrafficMulticast,
                                                           const struct PRESLocatorQosPolicy *metatrafficUnicast,
                                                           const struct PRESLocatorQosPolicy *defaultMulticast,
                                                           const struct PRESLocatorQosPolicy *defaultUnicast,
                                                           struct VRAKWorker *worker) noexcept
{
    if (channel == nullptr) return 0;
    auto listOf = [](const PRESLocatorQosPolicy *policy) noexcept {
        const bool some = policy != nullptr && policy->count > 0;
        return PRESLocatorPingLocatorList{some ? (uint32_t)policy->count : 0u, some ? policy->locators : nullptr};
    };
    PRESLocatorPingRemoteInfo remote;
    memset(&remote, 0, sizeof(remote));
    remote.metatrafficMulticast = listOf(metatrafficMulticast);
    remote.metatrafficUnicast = listOf(metatrafficUnicast);
    remote.defaultMulticast = listOf(defaultMulticast);
    remote.defaultUnicast = listOf(defaultUnicast);
    return PRESLocatorPingChannel_removeRemoteParticipant(static_cast<PRESLocatorPingChannel *>(channel), prefix,
                                                          &remote, worker);
}

int32_t PRESLocatorPingChannel_pingRemoteLocators(struct PRESLocatorPingChannel *channel,
                                                  struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESLocatorPingChannel_pingRemoteLocators";
    if (channel->writer == nullptr) return 0;
    const int32_t count = lpcTakeDestinations(channel, worker);
    if (count < 0) return 0;
    PRESLocatorPingMessage ping;
    PRESLocatorPingMessage_initialize(&ping);
    ping.guid = channel->participantGuid;
    for (int32_t i = 0; i < count; ++i) {
        ping.locator = channel->pingLocators[i];
        if (!PRESLocatorPingWriter_write(channel->writer, &ping, worker)) {
            lpcLog(METHOD, "Failed to write locator ping", worker);
            return 0;
        }
    }
    return 1;
}

namespace {

/* One periodic event of the channel: what it runs, its period and its
 * lapsed flag. */
struct LpcPeriodic {
    const char *method;
    int32_t (*run)(PRESLocatorPingChannel *channel, VRAKWorker *worker) noexcept;
    ORXNtpTime PRESLocatorPingChannelProperty::*period;
    int32_t PRESLocatorPingChannel::*lapsed;
};

/* Under writerGroupEa: no destination, so no remote participant to ping or
 * to report to (each one's locators are destinations while it is known). */
bool lpcHasNoDestination(const PRESLocatorPingChannel *channel) noexcept
{
    return VRAKInlineList_getSize(&channel->destinations.locatorList) == 0;
}

/* Under writerGroupEa: a current cookie runs the event's work (a failure
 * has logged itself; the event goes on) and re-arms at now + period, or
 * lapses when the channel has no destination (a pass would find nothing
 * to do until one comes, and its update event posts the event again); a
 * stale one does nothing and ends. */
int32_t lpcOnPeriodicEvent(const LpcPeriodic &event, const ORXEventListener *listener, ORXNtpTime *newTime,
                           ORXNtpTime *newSnooze, const ORXNtpTime *now, const ORXNtpTime *snooze,
                           const ORXEventCookie *cookie, VRAKWorker *worker) noexcept
{
    PRESLocatorPingChannel *channel = reinterpret_cast<const PRESLocatorPingEventListener *>(listener)->channel;
    if (!locatorPingEnter(channel->writerGroupEa, event.method, worker)) return 0;
    uint32_t due = 0;
    memcpy(&due, cookie->u.bytes, sizeof(due));
    int32_t rearm = 0;
    if ((int32_t)(due - channel->epoch) >= 0) {
        (void)event.run(channel, worker);
        ORXNtpTime_add(newTime, now, &(channel->property.*event.period));
        *newSnooze = *snooze;
        rearm = 1;
        if (lpcHasNoDestination(channel)) {
            channel->*event.lapsed = 1;
            rearm = 0;
        }
    }
    if (!locatorPingLeave(channel->writerGroupEa, event.method, worker)) return 0;
    return rearm;
}

} // namespace

int32_t PRESLocatorPingEventGeneratorListener_onPingRemoteLocatorsEvent(
    const struct ORXEventListener *listener, struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
    const struct ORXNtpTime *now, const struct ORXNtpTime *time, const struct ORXNtpTime *snooze,
    const struct ORXEventCookie *cookie, struct VRAKWorker *worker) noexcept
{
    (void)time;
    static const LpcPeriodic PING = {"PRESLocatorPingEventGeneratorListener_onPingRemoteLocatorsEvent",
                                     PRESLocatorPingChannel_pingRemoteLocators,
                                     &PRESLocatorPingChannelProperty::pingPeriod, &PRESLocatorPingChannel::pingLapsed};
    return lpcOnPeriodicEvent(PING, listener, newTime, newSnooze, now, snooze, cookie, worker);
}

int32_t PRESLocatorPingEventGeneratorListener_onCheckLocalLocatorsEvent(
    const struct ORXEventListener *listener, struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
    const struct ORXNtpTime *now, const struct ORXNtpTime *time, const struct ORXNtpTime *snooze,
    const struct ORXEventCookie *cookie, struct VRAKWorker *worker) noexcept
{
    (void)time;
    static const LpcPeriodic CHECK = {
        "PRESLocatorPingEventGeneratorListener_onCheckLocalLocatorsEvent", PRESLocatorPingChannel_checkLocalLocators,
        &PRESLocatorPingChannelProperty::checkPeriod, &PRESLocatorPingChannel::checkLapsed};
    return lpcOnPeriodicEvent(CHECK, listener, newTime, newSnooze, now, snooze, cookie, worker);
}

namespace zeph::pres::detail {

void locatorPingWakePeriodic(PRESLocatorPingChannel *channel, VRAKWorker *worker) noexcept
{
    if (!channel->enabled || lpcHasNoDestination(channel)) return;
    const struct {
        PRESLocatorPingEventListener *listener;
        const ORXNtpTime &period;
        int32_t &lapsed;
    } events[] = {{&channel->pingListener, channel->property.pingPeriod, channel->pingLapsed},
                  {&channel->checkListener, channel->property.checkPeriod, channel->checkLapsed}};
    for (const auto &e : events) {
        if (!e.lapsed) continue;
        if (!lpcPostPeriodic(channel, e.listener, e.period)) {
            lpcLog("PRESLocatorPingChannel_updateDestinations", "!add event", worker);
            continue;
        }
        e.lapsed = 0;
    }
}

bool locatorPingEnter(VRAKExclusiveArea *area, const char *method, VRAKWorker *worker) noexcept
{
    if (VRAKWorker_enterExclusiveArea(worker, nullptr, area)) return true;
    PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_LOCATOR_PING, worker, method, ORX_LOG_ANY_ss,
                      worker != nullptr && worker->name != nullptr ? worker->name : "", " !EA");
    return false;
}

bool locatorPingLeave(VRAKExclusiveArea *area, const char *method, VRAKWorker *worker) noexcept
{
    if (VRAKWorker_leaveExclusiveArea(worker, nullptr, area)) return true;
    PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_LOCATOR_PING, worker, method, ORX_LOG_ANY_ss,
                      worker != nullptr && worker->name != nullptr ? worker->name : "", " !EA");
    return false;
}

bool locatorPingPost(PRESLocatorPingChannel *channel, PRESLocatorPingEventListener *listener, const ORXNtpTime &delay,
                     uint32_t cookieValue, const char *activity) noexcept
{
    ORXNtpTime now = {0, 0};
    ORXClock *clock = channel->participant->clock;
    ORXEventGenerator *generator = channel->facade->eventGenerator;
    if (clock == nullptr || generator == nullptr || !ORXClock_getTime(clock, &now)) return false;
    ORXNtpTime due;
    ORXNtpTime_add(&due, &now, &delay);
    ORXEventCookie cookie;
    memset(&cookie, 0, sizeof(cookie));
    memcpy(cookie.u.bytes, &cookieValue, sizeof(cookieValue));
    ORXEventActivityInfo info;
    memset(&info, 0, sizeof(info));
    info.entityWord = PRES_LOCATOR_PING_WRITER_OID;
    info.activityResource.resource.kind = ORX_OSAPI_ACTIVITY_KIND_FIXED_TEXT;
    info.activityResource.resource.format = activity;
    const ORXNtpTime snooze = {0, 0};
    return ORXEventGenerator_postEvent(generator, &due, &snooze, &listener->listener, &cookie, 0, &info) != 0;
}

const PRESLocatorPingLocatorList *locatorPingList(const PRESLocatorPingRemoteInfo *info, int index) noexcept
{
    switch (index) {
    case 0: return &info->metatrafficMulticast;
    case 1: return &info->metatrafficUnicast;
    case 2: return &info->defaultMulticast;
    default: return &info->defaultUnicast;
    }
}

const char *const LOCATOR_PING_LIST_NAMES[4] = {"metatraffic multicast", "metatraffic unicast", "default multicast",
                                                "default unicast"};

} // namespace zeph::pres::detail
