/* Simple endpoint discovery's part in type resolution: the builtin sample
 * of a remote endpoint that waited for its type is shown to the
 * application once the service has resolved the type.
 *
 * Runs on the thread that resolves the type, called by the plug-in
 * manager from the service's endpoint configuration listener, with the
 * service's first cursor on the endpoint's table positioned on its row.
 * The detector of the endpoint's kind is locked while one of its pooled
 * samples is filled from the row and added to the builtin reader.
 */
#include "disc/builtin/EndpointDataPlugin.h"
#include "disc/pluggable/EndpointDiscoveryServices.h"
#include "disc/pluggable/EndpointKind.h"
#include "disc/simple_discovery_plugin/SimpleEndpointDiscoveryPlugin_impl.h"
#include "log/common/LogTemplates.h"
#include "pres/psService/access/PsEndpointData.h"
#include "pres/psService/localEndpoint/PsReaderRemoteWriter.h"

using namespace zeph::disc::detail;

namespace {

const char *const TYPE_RESOLVED = "DISCSimpleEndpointDiscoveryPluginPDFListener_onAfterRemoteEndpointTypeResolved";
const char *const GET_SAMPLE = "DISCSimpleEndpointDiscoveryPlugin_getBuiltinEndpointSampleFromPlugin";
/* The announcers a held-back sample came from. */
const uint32_t PUBLICATIONS_ANNOUNCER_OID = 0x000003C2u;
const uint32_t SUBSCRIPTIONS_ANNOUNCER_OID = 0x000004C2u;

/* The detector's pooled sample; null (logged) when it has none. */
void *takeSample(void *endpointData, bool writer, void **handle, VRAKWorker *worker) noexcept
{
    void *sample = nullptr;
    if (endpointData == nullptr) {
        SEDP_LOG_PARAM(ORX_LOG_BIT_ERROR, GET_SAMPLE, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "builtin endpoint data");
    } else {
        sample = writer ? static_cast<void *>(
                              DISCBuiltinTopicPublicationDataPlugin_getSampleWithBuffers(endpointData, handle, worker))
                        : static_cast<void *>(DISCBuiltinTopicSubscriptionDataPlugin_getSampleWithBuffers(
                              endpointData, handle, worker));
        if (sample == nullptr) {
            SEDP_LOG_PARAM(ORX_LOG_BIT_ERROR, GET_SAMPLE, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                           "sample from DISCBuiltinTopic%sDataPlugin", writer ? "Publication" : "Subscription");
        }
    }
    if (sample == nullptr) {
        SEDP_LOG_PARAM(ORX_LOG_BIT_ERROR, TYPE_RESOLVED, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                       "sample from builtin endpoint");
    }
    return sample;
}

void giveSampleBack(void *endpointData, bool writer, void *sample, void *handle) noexcept
{
    if (writer) {
        DISCBuiltinTopicPublicationDataPlugin_returnSampleWithBuffers(endpointData, sample, handle);
    } else {
        DISCBuiltinTopicSubscriptionDataPlugin_returnSampleWithBuffers(endpointData, sample, handle);
    }
}

/* With the detector locked: a pooled sample filled from the row and
 * added. */
int32_t showWithDetector(DISCEndpointDiscoveryPlugin *handle, void *endpointData, bool writer, const MIGRtpsGuid &guid,
                         VRAKWorker *worker) noexcept
{
    void *sampleHandle = nullptr;
    void *sample = takeSample(endpointData, writer, &sampleHandle, worker);
    if (sample == nullptr) return 0;
    const DISCSampleOrigin origin = {
        {guid.hostId, guid.appId, guid.instanceId, writer ? PUBLICATIONS_ANNOUNCER_OID : SUBSCRIPTIONS_ANNOUNCER_OID},
        {0, 0}};
    int32_t ok = 1;
    if (!DISCEndpointDiscoveryPlugin_populateBuiltinTopicSampleAndAddToReader(handle, sample, &guid, &origin, worker)) {
        SEDP_LOG_PARAM(ORX_LOG_BIT_ERROR, TYPE_RESOLVED, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                       "builtin endpoint sample");
        ok = 0;
    }
    giveSampleBack(endpointData, writer, sample, sampleHandle);
    return ok;
}

} // namespace

int32_t DISCSimpleEndpointDiscoveryPluginPDFListener_onAfterRemoteEndpointTypeResolved(
    const struct DISCEndpointDiscoveryPluginPDFListener *listener, struct DISCEndpointDiscoveryPlugin *handle,
    const void *, const struct MIGRtpsGuid *guid, void *, struct VRAKWorker *worker) noexcept
{
    auto *plugin = static_cast<DISCSimpleEndpointDiscoveryPlugin *>(listener->pluginObject);
    if (!DISCEndpointDiscoveryPlugin_showsRemoteEndpoint(handle, guid)) return 1;
    const bool writer = DISCEntityKind_ofObjectId(guid->objectId) == DISC_ENTITY_KIND_WRITER;
    PRESPsReader *detector = writer ? plugin->publicationReader : plugin->subscriptionReader;
    VRAKCursor *cursor = nullptr;
    PRESPsServiceReaderRW *rw = detector != nullptr ? PRESPsReader_lockReader(detector, &cursor, worker) : nullptr;
    if (rw == nullptr) {
        SEDP_LOG_PARAM(ORX_LOG_BIT_ERROR, TYPE_RESOLVED, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "built in %s reader",
                       writer ? "publication" : "subscription");
        (void)PRESPsReader_unlockReader(cursor);
        return 0;
    }
    const int32_t ok = showWithDetector(handle, PRESPsServiceReaderRW_getEndpointData(rw), writer, *guid, worker);
    (void)PRESPsReader_unlockReader(cursor);
    return ok;
}
