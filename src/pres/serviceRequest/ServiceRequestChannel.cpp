/* The service request channel's lifecycle and its reader's listener; see
 * ServiceRequestChannel.h.
 *
 * The listener runs on the receive thread that delivered the samples and
 * hands each to the service's dispatch inside the participant's area, as
 * every dispatch of a builtin channel sample runs. */
#include "pres/serviceRequest/ServiceRequestChannel.h"

#include <stdlib.h>
#include <string.h>

#include "log/common/LogTemplates.h"
#include "pres/PresLog.h"
#include "pres/builtinEndpoint/BuiltinEndpointSettings.h"
#include "pres/participant/FlowController.h"
#include "pres/participant/LocalType.h"
#include "pres/participant/ParticipantLookup.h"
#include "pres/participant/Participant.h"
#include "pres/participant/ParticipantService.h"
#include "pres/participant/Topic.h"
#include "pres/psService/records/PsBuiltinChannelDispatch.h"
#include "pres/psService/records/PsEndpointProperty.h"
#include "pres/psService/records/PsGroupPropertyCopy.h"
#include "pres/psService/matching/PsMatchRemoval.h"
#include "pres/psService/records/PsReader.h"
#include "pres/psService/records/PsServiceEntity.h"
#include "pres/readerQueue/UnkeyedReaderQueue.h"
#include "pres/serviceRequest/ServiceRequestSample.h"
#include "pres/topicType/TypeLookupService.h"
#include "vrak/worker/Worker.h"

namespace {

const uint32_t SRC_TOPIC_MASK = 0x1EEFFF;
const uint32_t SRC_READER_GROUP_KIND = 0xC9;
const uint32_t SRC_WRITER_GROUP_KIND = 0xC8;
const int32_t SRC_DATA_AVAILABLE_MASK = 0x80;
/* The size of the sample information the dispatch reads. */
const size_t SRC_SAMPLE_INFO_SIZE = 224;
const char *const SRC_NEW = "PRESServiceRequestChannel_new";
const char *const SRC_ENABLE = "PRESServiceRequestChannel_enable";
const char *const SRC_SHUTDOWN = "PRESServiceRequestChannel_shutdown";
const char *const SRC_LISTENER = "PRESServiceRequestReaderListener_onDataAvailable";

void srcLog(const char *method, const char *text, VRAKWorker *worker) noexcept
{
    PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PS_SERVICE, worker, method, ORX_LOG_ANY_s, text);
}

bool srcFailed(const char *method, const char *text, VRAKWorker *worker) noexcept
{
    srcLog(method, text, worker);
    return false;
}

/* The reliable durable settings, the last few samples of each sender.
 * The writer is written from event threads (locator reachability checks,
 * instance state requests) and so never blocks: with its history full of
 * requests peers have not acknowledged, a write fails at once. */
PRESBuiltinEndpointSettings srcSettings() noexcept
{
    PRESBuiltinEndpointSettings s;
    PRESBuiltinEndpointSettings_initializeReliableDurable(&s);
    PRESBuiltinEndpointSettings_setNonBlocking(&s);
    s.historyDepth = PRES_SERVICE_REQUEST_CHANNEL_HISTORY_DEPTH;
    return s;
}

void *srcCreateEndpoint(PRESServiceRequestChannel *channel, void *group, uint32_t objectId, const void *property,
                        void *listener, int32_t mask, VRAKWorker *worker) noexcept
{
    PRESParticipant *participant = channel->participant;
    const PRESTypePlugin *plugin = PRESParticipant_getTypePluginFromTopic(participant, channel->topic, worker);
    if (plugin == nullptr) return nullptr;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    return PRESPsService_createLocalEndpointFromProperty(
        channel->service, &reason, nullptr, group, &channel->topic->localTopicWR, const_cast<PRESTypePlugin *>(plugin),
        objectId, property, listener, mask, mask, worker);
}

bool srcCreateReader(PRESServiceRequestChannel *channel, VRAKWorker *worker) noexcept
{
    auto *qos = static_cast<PRESPsReaderProperty *>(malloc(sizeof(PRESPsReaderProperty)));
    if (qos == nullptr) return false;
    PRESPsSrReaderProperty_initialize(qos);
    const PRESBuiltinEndpointSettings settings = srcSettings();
    PRESBuiltinEndpointSettings_applyToReader(&settings, qos);
    qos->parameter.multicastLocator.kind = ORX_NETIO_LOCATOR_KIND_INVALID;
    /* Each remote-administration exchange has an instance of its own. The
     * writer makes room for a new one by dropping an instance its sender
     * unregistered once that is acknowledged; the reader takes every
     * sample at once and purges an instance that is disposed or has no
     * writers once its last sample is taken, so its room holds the
     * exchanges in progress. */
    qos->resourceLimitsQosPolicy.maxInstances = PRES_SERVICE_REQUEST_CHANNEL_READER_MAX_INSTANCES;
    qos->readerDataLifecycle.autopurgeNoWriterInstancesDelay = ORXNtpTime{0, 0};
    qos->readerDataLifecycle.autopurgeDisposedInstancesDelay = ORXNtpTime{0, 0};
    qos->purgeTakenInstances = 1;
    channel->listener.onDataAvailable = PRESServiceRequestReaderListener_onDataAvailable;
    channel->reader = static_cast<PRESPsReader *>(
        srcCreateEndpoint(channel, channel->readerGroup, PRES_SERVICE_REQUEST_CHANNEL_READER_OID, qos,
                          &channel->listener, SRC_DATA_AVAILABLE_MASK, worker));
    free(qos);
    return channel->reader != nullptr;
}

bool srcCreateWriter(PRESServiceRequestChannel *channel, int32_t writerInstances, VRAKWorker *worker) noexcept
{
    auto *qos = static_cast<PRESPsWriterProperty *>(malloc(sizeof(PRESPsWriterProperty)));
    if (qos == nullptr) return false;
    PRESPsSrWriterProperty_initialize(qos);
    const PRESBuiltinEndpointSettings settings = srcSettings();
    PRESBuiltinEndpointSettings_applyToWriter(&settings, qos);
    if (writerInstances > 0) qos->resourceLimitsQosPolicy.maxInstances = writerInstances;
    channel->writer = static_cast<PRESPsWriter *>(srcCreateEndpoint(
        channel, channel->writerGroup, PRES_SERVICE_REQUEST_CHANNEL_WRITER_OID, qos, nullptr, 0, worker));
    free(qos);
    return channel->writer != nullptr;
}

/* Type, topic, groups, reader, writer; false at the first failure. */
bool srcCreateParts(PRESServiceRequestChannel *channel, VRAKExclusiveArea *writerGroupEa, int32_t writerInstances,
                    VRAKWorker *worker) noexcept
{
    channel->typePlugin = PRESServiceRequestSampleTypePlugin_new();
    if (channel->typePlugin == nullptr) return false;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    channel->typeRegistered = PRESParticipant_registerType(channel->participant, &reason, channel->typePlugin,
                                                           PRES_SERVICE_REQUEST_TYPE_NAME, nullptr, worker);
    if (!channel->typeRegistered) return srcFailed(SRC_NEW, "!register service request type", worker);
    channel->topic = PRESParticipant_createTopic(
        channel->participant, &reason, nullptr, PRES_SERVICE_REQUEST_CHANNEL_TOPIC_NAME, PRES_SERVICE_REQUEST_TYPE_NAME,
        PRES_TOPIC_OBJECT_KIND_BUILTIN, nullptr, nullptr, SRC_TOPIC_MASK, worker);
    if (channel->topic == nullptr) return srcFailed(SRC_NEW, "!create service request topic", worker);
    /* Topic access scope, as the remote pair is announced with. */
    PRESPsReaderGroupSettings readerSettings;
    memset(&readerSettings, 0, sizeof(readerSettings));
    PRESPsReaderGroupProperty readerGroup;
    memset(&readerGroup, 0, sizeof(readerGroup));
    readerGroup.presentation.accessScope = PRES_PS_ACCESS_SCOPE_TOPIC;
    readerGroup.settings = &readerSettings;
    channel->readerGroup = static_cast<PRESPsReaderGroup *>(PRESParticipant_createGroup(
        channel->participant, &reason, nullptr, SRC_READER_GROUP_KIND, &readerGroup, nullptr,
        SRC_TOPIC_MASK & ~(int32_t)PRES_PS_STATUS_DATA_ON_READERS, nullptr, worker));
    if (channel->readerGroup == nullptr) return srcFailed(SRC_NEW, "!create service request reader group", worker);
    PRESPsWriterGroupProperty writerGroup;
    memset(&writerGroup, 0, sizeof(writerGroup));
    writerGroup.presentation.accessScope = PRES_PS_ACCESS_SCOPE_TOPIC;
    channel->writerGroup = static_cast<PRESPsWriterGroup *>(
        PRESParticipant_createGroup(channel->participant, &reason, nullptr, SRC_WRITER_GROUP_KIND, &writerGroup,
                                    nullptr, SRC_TOPIC_MASK, writerGroupEa, worker));
    if (channel->writerGroup == nullptr) return srcFailed(SRC_NEW, "!create service request writer group", worker);
    if (!srcCreateReader(channel, worker)) return srcFailed(SRC_NEW, "!create service request reader", worker);
    if (!srcCreateWriter(channel, writerInstances, worker))
        return srcFailed(SRC_NEW, "!create service request writer", worker);
    return true;
}

bool srcDestroyEndpoint(PRESServiceRequestChannel *channel, void *group, void **endpoint, VRAKWorker *worker) noexcept
{
    if (*endpoint == nullptr) return true;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    if (!PRESParticipant_destroyLocalEndpoint(channel->participant, &reason, nullptr, group, *endpoint, worker)) {
        return srcFailed(SRC_SHUTDOWN, "!destroy service request endpoint", worker);
    }
    *endpoint = nullptr;
    return true;
}

bool srcDestroyGroup(PRESServiceRequestChannel *channel, void **group, VRAKWorker *worker) noexcept
{
    if (*group == nullptr) return true;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    if (!PRESParticipant_destroyGroup(channel->participant, &reason, *group, worker)) {
        return srcFailed(SRC_SHUTDOWN, "!destroy service request group", worker);
    }
    *group = nullptr;
    return true;
}

bool srcDestroyTopicAndType(PRESServiceRequestChannel *channel, VRAKWorker *worker) noexcept
{
    PRESReturnCode_t reason = PRES_RETURN_OK;
    if (channel->topic != nullptr) {
        int32_t destroyed = 0;
        if (!PRESParticipant_destroyTopic(channel->participant, &reason, &destroyed, channel->topic, worker)) {
            return srcFailed(SRC_SHUTDOWN, "!destroy service request topic", worker);
        }
        channel->topic = nullptr;
    }
    if (channel->typeRegistered) {
        if (!PRESParticipant_unregisterType(channel->participant, &reason, PRES_SERVICE_REQUEST_TYPE_NAME, worker) &&
            reason != PRES_RETURN_NOT_FOUND) {
            return srcFailed(SRC_SHUTDOWN, "!unregister service request type", worker);
        }
        channel->typeRegistered = 0;
    }
    return true;
}

void srcCount(uint32_t *counter) noexcept { __atomic_add_fetch(counter, 1u, __ATOMIC_RELAXED); }

/* The sample information the dispatch reads: to be processed, the
 * sending writer's GUID (network order, as the handle holds it), valid
 * data. */
void srcFillSampleInfo(uint8_t *info, const PRESSampleInfo &sampleInfo) noexcept
{
    memset(info, 0, SRC_SAMPLE_INFO_SIZE);
    info[PRES_TYPE_LOOKUP_SAMPLE_INFO_FLAGS_OFFSET] = 0x1;
    if (sampleInfo.publicationHandle.valid) {
        memcpy(info + PRES_TYPE_LOOKUP_SAMPLE_INFO_WRITER_GUID_OFFSET, sampleInfo.publicationHandle.keyHash, 16);
    }
    info[PRES_TYPE_LOOKUP_SAMPLE_INFO_VALID_DATA_OFFSET] = sampleInfo.validData ? 1 : 0;
}

/* Whether the owner's handler takes the id (remote administration). */
bool srcIsSideId(const PRESServiceRequestChannel *channel, int32_t serviceId) noexcept
{
    return channel->sideHandler.onSample != nullptr &&
           (serviceId == PRES_SERVICE_REQUEST_MONITORING_REQUEST || serviceId == PRES_SERVICE_REQUEST_MONITORING_REPLY);
}

void srcDispatchSample(PRESServiceRequestChannel *channel, const PRESServiceRequestSample *sample,
                       const PRESSampleInfo *sampleInfo, VRAKWorker *worker) noexcept
{
    if (sample == nullptr || sampleInfo == nullptr || !sampleInfo->validData) {
        srcCount(&channel->counts.skipped);
        return;
    }
    if (srcIsSideId(channel, sample->serviceId)) {
        const PRESServiceRequestSideHandler &h = channel->sideHandler;
        srcCount(h.onSample(h.param, sample, sampleInfo, worker) ? &channel->counts.dispatched
                                                                 : &channel->counts.refused);
        return;
    }
    uint8_t info[SRC_SAMPLE_INFO_SIZE];
    srcFillSampleInfo(info, *sampleInfo);
    PRESReturnCode_t reason = PRES_RETURN_OK;
    VRAKExclusiveArea *area = channel->participant->exclusiveArea;
    if (!VRAKWorker_enterExclusiveArea(worker, nullptr, area)) {
        srcLog(SRC_LISTENER, "!enter participant area", worker);
        srcCount(&channel->counts.refused);
        return;
    }
    const int32_t ok = PRESPsService_dispatchBuiltinChannelSample(
        channel->service, &reason, PRES_PS_SERVICE_REQUEST_CHANNEL, sample->serviceId, nullptr, sample, info, worker);
    (void)VRAKWorker_leaveExclusiveArea(worker, nullptr, area);
    srcCount(ok ? &channel->counts.dispatched : &channel->counts.refused);
}

} // namespace

int32_t PRESServiceRequestChannel_isWanted(const struct PRESParticipant *participant) noexcept
{
    const uint32_t pair = PRES_SERVICE_REQUEST_CHANNEL_VENDOR_WRITER | PRES_SERVICE_REQUEST_CHANNEL_VENDOR_READER;
    return (participant->property.vendorBuiltinEndpointMask & pair) == pair ? 1 : 0;
}

struct PRESServiceRequestChannel *PRESServiceRequestChannel_new(struct PRESParticipant *participant,
                                                                struct VRAKExclusiveArea *writerGroupEa,
                                                                struct VRAKWorker *worker) noexcept
{
    return PRESServiceRequestChannel_newWithWriterInstances(participant, writerGroupEa, 0, worker);
}

struct PRESServiceRequestChannel *
PRESServiceRequestChannel_newWithWriterInstances(struct PRESParticipant *participant,
                                                 struct VRAKExclusiveArea *writerGroupEa, int32_t writerInstances,
                                                 struct VRAKWorker *worker) noexcept
{
    const PRESParticipantServiceOperations *ops = participant->serviceOperations;
    auto *service = ops != nullptr ? static_cast<PRESPsService *>(ops->service) : nullptr;
    if (service == nullptr) {
        srcLog(SRC_NEW, "!get publication/subscription service", worker);
        return nullptr;
    }
    auto *channel = static_cast<PRESServiceRequestChannel *>(calloc(1, sizeof(PRESServiceRequestChannel)));
    if (channel == nullptr) {
        srcLog(SRC_NEW, "!allocate struct PRESServiceRequestChannel", worker);
        return nullptr;
    }
    channel->participant = participant;
    channel->service = service;
    if (!srcCreateParts(channel, writerGroupEa, writerInstances, worker)) {
        PRESServiceRequestChannel_delete(channel, worker);
        return nullptr;
    }
    return channel;
}

void PRESServiceRequestChannel_setSideHandler(struct PRESServiceRequestChannel *channel,
                                              const struct PRESServiceRequestSideHandler *handler) noexcept
{
    if (handler != nullptr) {
        channel->sideHandler = *handler;
    } else {
        channel->sideHandler = PRESServiceRequestSideHandler{nullptr, nullptr};
    }
}

int32_t PRESServiceRequestChannel_enable(struct PRESServiceRequestChannel *channel, struct VRAKWorker *worker) noexcept
{
    PRESReturnCode_t reason = PRES_RETURN_OK;
    if (!PRESTopic_enable(channel->topic, &reason, worker)) return srcFailed(SRC_ENABLE, "!enable topic", worker);
    if (!PRESPsService_enableGroup(channel->service, &reason, channel->readerGroup, worker) ||
        !PRESPsService_enableGroup(channel->service, &reason, channel->writerGroup, worker)) {
        return srcFailed(SRC_ENABLE, "!enable service request groups", worker);
    }
    if (!PRESPsService_enableLocalEndpoint(channel->service, &reason, channel->reader, worker) ||
        !PRESPsService_enableLocalEndpoint(channel->service, &reason, channel->writer, worker)) {
        return srcFailed(SRC_ENABLE, "!enable service request endpoints", worker);
    }
    PRESParticipant *participant = channel->participant;
    if (!VRAKWorker_enterExclusiveArea(worker, nullptr, participant->exclusiveArea)) {
        return srcFailed(SRC_ENABLE, "!enter participant area", worker);
    }
    /* The own participant data announces the pair from now on. */
    participant->property.vendorBuiltinEndpointMask |=
        PRES_SERVICE_REQUEST_CHANNEL_VENDOR_WRITER | PRES_SERVICE_REQUEST_CHANNEL_VENDOR_READER;
    channel->enabled = 1;
    (void)VRAKWorker_leaveExclusiveArea(worker, nullptr, participant->exclusiveArea);
    return 1;
}

int32_t PRESServiceRequestChannel_shutdown(struct PRESServiceRequestChannel *channel,
                                           struct VRAKWorker *worker) noexcept
{
    channel->enabled = 0;
    const bool ok =
        srcDestroyEndpoint(channel, channel->readerGroup, reinterpret_cast<void **>(&channel->reader), worker) &&
        srcDestroyEndpoint(channel, channel->writerGroup, reinterpret_cast<void **>(&channel->writer), worker) &&
        srcDestroyGroup(channel, reinterpret_cast<void **>(&channel->readerGroup), worker) &&
        srcDestroyGroup(channel, reinterpret_cast<void **>(&channel->writerGroup), worker) &&
        srcDestroyTopicAndType(channel, worker);
    return ok ? 1 : 0;
}

void PRESServiceRequestChannel_delete(struct PRESServiceRequestChannel *channel, struct VRAKWorker *worker) noexcept
{
    if (channel == nullptr) return;
    if (!PRESServiceRequestChannel_shutdown(channel, worker))
        srcLog("PRESServiceRequestChannel_delete", "!shutdown", worker);
    /* A type still registered keeps its plug-in record. */
    if (!channel->typeRegistered) PRESServiceRequestSampleTypePlugin_delete(channel->typePlugin);
    free(channel);
}

void PRESServiceRequestChannel_getCounts(const struct PRESServiceRequestChannel *channel,
                                         struct PRESServiceRequestChannelCounts *out) noexcept
{
    out->dispatched = __atomic_load_n(&channel->counts.dispatched, __ATOMIC_RELAXED);
    out->refused = __atomic_load_n(&channel->counts.refused, __ATOMIC_RELAXED);
    out->skipped = __atomic_load_n(&channel->counts.skipped, __ATOMIC_RELAXED);
}

void PRESServiceRequestReaderListener_onDataAvailable(struct PRESPsReaderListener *listener,
                                                      struct PRESPsReader *reader, struct VRAKWorker *worker) noexcept
{
    auto *channel = reinterpret_cast<PRESServiceRequestChannel *>(reinterpret_cast<char *>(listener) -
                                                                  offsetof(PRESServiceRequestChannel, listener));
    const PRESPsReaderSampleVisitor visit = [](void *context, void *sample, const PRESSampleInfo *info, VRAKWorker *w) {
        srcDispatchSample(static_cast<PRESServiceRequestChannel *>(context),
                          static_cast<const PRESServiceRequestSample *>(sample), info, w);
    };
    if (!PRESPsReader_takeAll(reader, visit, channel, worker))
        srcLog(SRC_LISTENER, "!take service request samples", worker);
}
