/* The detectors' data-available callbacks: each remote announcement taken
 * from a publications or subscriptions detector becomes an assertion,
 * removal or unregistration of a remote writer or reader through the
 * endpoint discovery services.
 *
 * The callbacks run on the receive thread inside the detector's area,
 * from which the plug-in manager's tables cannot be entered: they post the
 * take to the participant's event thread (SdpEventTakes.h), which takes
 * every available sample and handles them in order with no lock of the
 * plug-in (its fields are fixed while the detectors are enabled; the
 * local participant's deletion closes the takes before the detectors go).
 * The loan of the take is given back on every way out.
 *
 * An announcement the service refuses for its remote endpoint limits (the
 * announcing participant's share is full) leaves nothing in the detector
 * either: the take goes in chunks, and once a chunk's loans are back the
 * instances of its refused announcements are purged from the detector.
 * Without that, a peer announcing endpoints without end would grow the
 * detector by one instance per announcement, whatever its share.
 */
#include <string.h>

#include "disc/builtin/EndpointBuiltinData.h"
#include "disc/pluggable/EndpointDiscoveryServices.h"
#include "disc/simple_discovery_plugin/SdpEventTakes.h"
#include "disc/simple_discovery_plugin/SimpleEndpointDiscoveryPlugin_impl.h"
#include "commend/facade/ProtocolService.h"
#include "log/common/LogTemplates.h"
#include "pres/collator/Collator.h"
#include "pres/psService/records/PsReader.h"
#include "pres/psService/localEndpoint/PsReaderAnonymousPurge.h"
#include "pres/readerQueue/UnkeyedReaderQueue.h"

using namespace zeph::disc::detail;

namespace {

const int32_t INSTANCE_ALIVE = 1;
const int32_t INSTANCE_DISPOSED = 2;
const int32_t INSTANCE_NO_WRITERS = 4;
/* Samples of one take, so that a chunk's refused instances fit on the
 * stack. */
const int32_t TAKE_CHUNK = 32;

/* The publication and subscription twins differ in these. */
struct DetectorKind {
    const char *method;
    const char *entity; /* "DataWriter" or "DataReader" */
    uint32_t unregisterLevel;
    int32_t (*assertData)(DISCEndpointDiscoveryPlugin *plugin, int32_t *reason, void *data,
                          const DISCSampleOrigin *origin, VRAKWorker *worker) noexcept;
    int32_t (*removeGuid)(DISCEndpointDiscoveryPlugin *, int32_t *, const MIGRtpsGuid *, const DISCSampleOrigin *,
                          VRAKWorker *) noexcept;
    int32_t (*unregisterGuid)(DISCEndpointDiscoveryPlugin *, int32_t *, const MIGRtpsGuid *, const DISCSampleOrigin *,
                              VRAKWorker *) noexcept;
    DISCBuiltinEndpointLocatorList *(*unicastLocators)(void *data) noexcept;
};

DISCBuiltinEndpointLocatorList *sedpWriterLocators(void *data) noexcept
{
    PRESPsPublicationParameter *p = static_cast<DISCBuiltinTopicPublicationData *>(data)->parameter;
    return p != nullptr ? &p->common.unicastLocator : nullptr;
}

DISCBuiltinEndpointLocatorList *sedpReaderLocators(void *data) noexcept
{
    PRESPsSubscriptionParameter *p = static_cast<DISCBuiltinTopicSubscriptionData *>(data)->parameter;
    return p != nullptr ? &p->common.unicastLocator : nullptr;
}

int32_t sedpAssertWriter(DISCEndpointDiscoveryPlugin *plugin, int32_t *reason, void *data,
                         const DISCSampleOrigin *origin, VRAKWorker *worker) noexcept
{
    return DISCEndpointDiscoveryPlugin_assertRemoteWriter(
        plugin, reason, static_cast<const DISCBuiltinTopicPublicationData *>(data), origin, nullptr, worker);
}

int32_t sedpAssertReader(DISCEndpointDiscoveryPlugin *plugin, int32_t *reason, void *data,
                         const DISCSampleOrigin *origin, VRAKWorker *worker) noexcept
{
    return DISCEndpointDiscoveryPlugin_assertRemoteReader(
        plugin, reason, static_cast<const DISCBuiltinTopicSubscriptionData *>(data), origin, nullptr, worker);
}

const DetectorKind PUBLICATIONS = {"DISCSimpleEndpointDiscoveryPlugin_publicationReaderListenerOnDataAvailable",
                                   "DataWriter",
                                   ORX_LOG_BIT_REMOTE,
                                   sedpAssertWriter,
                                   DISCEndpointDiscoveryPlugin_removeRemoteWriter,
                                   DISCEndpointDiscoveryPlugin_unregisterRemoteWriter,
                                   sedpWriterLocators};
const DetectorKind SUBSCRIPTIONS = {"DISCSimpleEndpointDiscoveryPlugin_subscriptionReaderListenerOnDataAvailable",
                                    "DataReader",
                                    ORX_LOG_BIT_LOCAL,
                                    sedpAssertReader,
                                    DISCEndpointDiscoveryPlugin_removeRemoteReader,
                                    DISCEndpointDiscoveryPlugin_unregisterRemoteReader,
                                    sedpReaderLocators};

/* A GUID sent most significant byte first in each word. */
MIGRtpsGuid sedpGuidFromBytes(const uint8_t *b) noexcept
{
    uint32_t w[4];
    for (int i = 0; i < 4; ++i) {
        w[i] = ((uint32_t)b[4 * i] << 24) | ((uint32_t)b[4 * i + 1] << 16) | ((uint32_t)b[4 * i + 2] << 8) |
               (uint32_t)b[4 * i + 3];
    }
    return MIGRtpsGuid{w[0], w[1], w[2], w[3]};
}

DISCSampleOrigin sedpOriginOf(const PRESSampleInfo *info) noexcept
{
    DISCSampleOrigin origin;
    memset(&origin, 0, sizeof(origin));
    origin.writerGuid = sedpGuidFromBytes(info->publicationHandle.keyHash);
    origin.sourceTimestamp.sec = info->sourceTimestamp.sec;
    /* fraction = nanoseconds x 2^32 / 10^9: 0x89705F41 is 2^61 / 10^9,
     * rounded up, so the product shifted right by 29 is that fraction
     * (within one unit) for every nanosecond count below 10^9. */
    origin.sourceTimestamp.frac = (uint32_t)(((uint64_t)info->sourceTimestamp.nanosec * 0x89705F41ull) >> 29);
    return origin;
}

bool sedpIsLocal(const DISCSimpleEndpointDiscoveryPlugin *plugin, const MIGRtpsGuid &key) noexcept
{
    const MIGRtpsGuidPrefix &own = plugin->property.participantGuidPrefix;
    return key.hostId == own.hostId && key.appId == own.appId && key.instanceId == own.instanceId;
}

/* An announced endpoint keeps at most the configured number of unicast
 * locators (data goes to each); the rest are dropped with one
 * rate-limited line. */
void sedpBoundLocators(const DISCSimpleEndpointDiscoveryPlugin *plugin, const DetectorKind &kind, void *data,
                       const MIGRtpsGuid &key, VRAKWorker *worker) noexcept
{
    DISCBuiltinEndpointLocatorList *list = kind.unicastLocators(data);
    const int32_t configured = plugin->property.remoteLocatorListMaxLength;
    const int32_t limit = configured > 0 && configured < DISC_BUILTIN_ENDPOINT_LOCATOR_MAX
                              ? configured
                              : DISC_BUILTIN_ENDPOINT_LOCATOR_MAX;
    if (list == nullptr || list->count <= limit) return;
    const int32_t dropped = list->count - limit;
    list->count = limit;
    ORXLog_malformedInputParamMsg(DISCLog, ORX_LOG_MODULE_DISC, ORX_LOG_BIT_WARNING, DISC_SUBMODULE_MASK_SDP, worker,
                                  kind.method, ORX_LOG_MODIFY_TEMPLATE,
                                  "%d unicast locators of remote %s 0x%08X,0x%08X,0x%08X:0x%08X dropped: at most %d "
                                  "are kept.",
                                  dropped, kind.entity, key.hostId, key.appId, key.instanceId, key.objectId, limit);
}

/* One sample: its key (its instance in *handle), then the action its
 * instance state asks for. true when the service refused the announced
 * endpoint for its limits. */
bool sedpProcessSample(DISCSimpleEndpointDiscoveryPlugin *plugin, const DetectorKind &kind, PRESPsReader *reader,
                       void *data, const PRESSampleInfo *info, PRESInstanceHandle *handle, VRAKWorker *worker) noexcept
{
    MIGRtpsGuid key = {0, 0, 0, 0};
    memcpy(handle->keyHash, info->instanceHandle.keyHash, sizeof(handle->keyHash));
    handle->length = (int32_t)info->instanceHandle.length;
    handle->kind = info->instanceHandle.valid;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    if (!PRESPsReader_getKey(reader, &reason, &key, handle, worker)) {
        SEDP_LOG(ORX_LOG_BIT_ERROR, kind.method, ORX_LOG_ANY_FAILURE_s, "get key");
        return false;
    }
    const DISCSampleOrigin origin = sedpOriginOf(info);
    if (sedpIsLocal(plugin, key)) return false;
    switch (info->instanceState) {
    case 0: return false;
    case INSTANCE_ALIVE: {
        /* Both sample kinds begin with the participant GUID, then the
         * endpoint GUID. */
        auto *sample = static_cast<DISCBuiltinTopicPublicationData *>(data);
        if (sample == nullptr || !info->validData) return false;
        sample->guid = key;
        sample->participantGuid =
            MIGRtpsGuid{key.hostId, key.appId, key.instanceId, DISC_BUILTIN_PARTICIPANT_OBJECT_ID};
        sedpBoundLocators(plugin, kind, data, key, worker);
        int32_t assertReason = 1;
        if (!kind.assertData(plugin->handle, &assertReason, data, &origin, worker)) {
            SEDP_INPUT_LOG(ORX_LOG_BIT_ERROR, kind.method, ORX_LOG_ANY_FAILURE_s, "assert remote endpoint");
            return false;
        }
        return assertReason == DISC_ENDPOINT_ASSERT_REASON_REFUSED_BY_LIMIT;
    }
    case INSTANCE_DISPOSED:
        if (info->sampleRank != 0) return false;
        SEDP_LOG_PARAM(ORX_LOG_BIT_REMOTE, kind.method, ORX_LOG_DELETE_TEMPLATE,
                       "Discovered disposed remote %s (GUID: 0x%08X,0x%08X,0x%08X:0x%08X).\n", kind.entity, key.hostId,
                       key.appId, key.instanceId, key.objectId);
        if (!kind.removeGuid(plugin->handle, nullptr, &key, &origin, worker)) {
            SEDP_LOG(ORX_LOG_BIT_ERROR, kind.method, ORX_LOG_ANY_FAILURE_s, "remove remote endpoint");
        }
        return false;
    case INSTANCE_NO_WRITERS:
        SEDP_LOG_PARAM(kind.unregisterLevel, kind.method, ORX_LOG_UNREGISTER_TEMPLATE,
                       "Remote %s (GUID: 0x%08X,0x%08X,0x%08X:0x%08X).\n", kind.entity, key.hostId, key.appId,
                       key.instanceId, key.objectId);
        if (!kind.unregisterGuid(plugin->handle, nullptr, &key, &origin, worker)) {
            SEDP_LOG(ORX_LOG_BIT_ERROR, kind.method, ORX_LOG_ANY_FAILURE_s, "unregister remote endpoint");
        }
        return false;
    default:
        SEDP_LOG(ORX_LOG_BIT_FATAL, kind.method, ORX_LOG_ANY_FAILURE_ss,
                 "precondition: ", "unknown sampleInfo's instance state");
        return false;
    }
}

/* One chunk of a take and the instances of its refused announcements. */
struct Take {
    DISCSimpleEndpointDiscoveryPlugin *plugin;
    const DetectorKind &kind;
    PRESPsReader *reader;
    PRESInstanceHandle refused[TAKE_CHUNK];
    int32_t refusedCount;
};

/* The take, on the event thread: chunk after chunk until one comes back
 * short; after each, with its loans back, the refused instances go. */
void sedpTake(DISCSimpleEndpointDiscoveryPlugin *plugin, const DetectorKind &kind, PRESPsReader *reader,
              VRAKWorker *worker) noexcept
{
    Take take = {plugin, kind, reader, {}, 0};
    const PRESPsReaderSampleVisitor visit = [](void *context, void *sample, const PRESSampleInfo *info, VRAKWorker *w) {
        Take &t = *static_cast<Take *>(context);
        PRESInstanceHandle handle;
        const bool refused = sedpProcessSample(t.plugin, t.kind, t.reader, sample, info, &handle, w);
        if (refused && t.refusedCount < TAKE_CHUNK) t.refused[t.refusedCount++] = handle;
    };
    for (int32_t taken = TAKE_CHUNK; taken == TAKE_CHUNK;) {
        PRESReturnCode_t reason = PRES_RETURN_OK;
        take.refusedCount = 0;
        taken = PRESPsReader_takeAndVisit(reader, &reason, TAKE_CHUNK, PRES_READ_INFO_ALL, visit, &take, worker);
        if (taken < 0) {
            SEDP_LOG(ORX_LOG_BIT_ERROR, kind.method, ORX_LOG_ANY_FAILURE_s, "take");
            return;
        }
        for (int32_t i = 0; i < take.refusedCount; ++i) {
            (void)PRESPsReader_purgeAnonReaderInstance(reader, &take.refused[i], worker);
        }
    }
}

/* argument: the detector. */
void sedpTakePublications(void *owner, const void *argument, VRAKWorker *worker) noexcept
{
    PRESPsReader *reader = nullptr;
    memcpy(&reader, argument, sizeof(reader));
    sedpTake(static_cast<DISCSimpleEndpointDiscoveryPlugin *>(owner), PUBLICATIONS, reader, worker);
}

void sedpTakeSubscriptions(void *owner, const void *argument, VRAKWorker *worker) noexcept
{
    PRESPsReader *reader = nullptr;
    memcpy(&reader, argument, sizeof(reader));
    sedpTake(static_cast<DISCSimpleEndpointDiscoveryPlugin *>(owner), SUBSCRIPTIONS, reader, worker);
}

DISCSimpleEndpointDiscoveryPlugin *sedpOfReaderListener(PRESPsReaderListener *listener) noexcept
{
    return reinterpret_cast<DISCSimpleEndpointDiscoveryPluginReaderListener *>(listener)->plugin;
}

void sedpPostTake(PRESPsReaderListener *listener, PRESPsReader *reader, SdpTakeFunction take,
                  const DetectorKind &kind) noexcept
{
    DISCSimpleEndpointDiscoveryPlugin *plugin = sedpOfReaderListener(listener);
    ORXEventGenerator *generator = plugin->facade != nullptr ? plugin->facade->eventGenerator : nullptr;
    int32_t *queued = take == sedpTakePublications ? &plugin->publicationTakeQueued : &plugin->subscriptionTakeQueued;
    if (sdpTakesPost(&plugin->takes, generator, take, &reader, sizeof(reader), "TAKE ENDPOINT ANNOUNCEMENTS", queued)) {
        return;
    }
    SEDP_LOG(ORX_LOG_BIT_ERROR, kind.method, ORX_LOG_ANY_FAILURE_s, "post take of endpoint announcements");
}

} // namespace

void DISCSimpleEndpointDiscoveryPlugin_publicationReaderListenerOnDataAvailable(struct PRESPsReaderListener *listener,
                                                                                struct PRESPsReader *reader,
                                                                                struct VRAKWorker *) noexcept
{
    sedpPostTake(listener, reader, sedpTakePublications, PUBLICATIONS);
}

void DISCSimpleEndpointDiscoveryPlugin_subscriptionReaderListenerOnDataAvailable(struct PRESPsReaderListener *listener,
                                                                                 struct PRESPsReader *reader,
                                                                                 struct VRAKWorker *) noexcept
{
    sedpPostTake(listener, reader, sedpTakeSubscriptions, SUBSCRIPTIONS);
}
