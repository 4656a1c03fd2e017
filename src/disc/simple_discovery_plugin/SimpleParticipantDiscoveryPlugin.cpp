/* Simple participant discovery, first variant: the plug-in record, its
 * listener record and the announcement reader's handler.
 *
 * Records: DISCSimpleParticipantDiscoveryPlugin (heap, owned by the API
 * library) holds one reference of its base. The process-wide registry
 * below lists every live plug-in so that the announcement readers'
 * listener, which carries no user data, finds the plug-in whose base owns
 * the channel the reader belongs to; it is changed by creation and
 * deletion and read by receive threads, under its own mutex.
 *
 * The announcement readers' listener runs on the receive thread inside
 * the reader's area: it posts the take to the participant's event thread
 * (SdpEventTakes.h), where the announcements are taken and handled with
 * no area held; the local participant's deletion closes the takes first.
 *
 * Lifecycle: new (base made or shared, registered; not enabled) ->
 * onAfterLocalParticipantEnabled (enabled; the base enables the channel and
 * starts announcing) -> onBeforeLocalParticipantDeleted (announcement
 * disposed, entities finalized, not enabled) -> delete. `enabled` changes
 * only on the manager's calls for the local participant.
 */
#include "disc/simple_discovery_plugin/SimpleParticipantDiscoveryPlugin.h"

#include <stddef.h>
#include <string.h>

#include <mutex>

#include "disc/builtin/ParticipantBuiltinData.h"
#include "disc/builtin/ParticipantTypePlugin.h"
#include "disc/builtin/RemoteParticipantParameterCopy.h"
#include "disc/pluggable/ParticipantDiscoveryServices.h"
#include "disc/remoteParticipant/DiscoverySampleCheck.h"
#include "disc/simple_discovery_plugin/ParticipantStatePlugin.h"
#include "disc/simple_discovery_plugin/SimpleParticipantDiscoveryBasePlugin_impl.h"
#include "commend/facade/ProtocolService.h"
#include "event/generator/Generator.h"
#include "osapi/memory/Heap.h"
#include "osapi/utility/RateLimiter.h"
#include "pres/collator/Collator.h"
#include "pres/participantChannel/ParticipantChannel.h"
#include "pres/psService/records/PsReader.h"
#include "pres/psService/localEndpoint/PsReaderAnonymousPurge.h"
#include "pres/readerQueue/UnkeyedReaderQueue.h"
#include "pres/typePlugin/TypePlugin.h"

namespace zeph::disc::detail {
namespace {

const uint32_t SPDP_PARTICIPANT_OID = DISC_SIMPLE_PARTICIPANT_DISCOVERY_PARTICIPANT_OID;

/* ---- Registry of live plug-ins ---- */

std::mutex &registryMutex()
{
    static std::mutex mutex;
    return mutex;
}
DISCSimpleParticipantDiscoveryPlugin *&registryHead()
{
    static DISCSimpleParticipantDiscoveryPlugin *head = nullptr;
    return head;
}

void registryAdd(DISCSimpleParticipantDiscoveryPlugin *plugin)
{
    std::lock_guard<std::mutex> lock(registryMutex());
    plugin->nextRegistered = registryHead();
    registryHead() = plugin;
}

void registryRemove(DISCSimpleParticipantDiscoveryPlugin *plugin)
{
    std::lock_guard<std::mutex> lock(registryMutex());
    for (DISCSimpleParticipantDiscoveryPlugin **p = &registryHead(); *p != nullptr; p = &(*p)->nextRegistered) {
        if (*p == plugin) {
            *p = plugin->nextRegistered;
            break;
        }
    }
    plugin->nextRegistered = nullptr;
}

/* The plug-in whose announcement channel is channel. A plug-in is deleted
 * only after its channel's readers are gone, so the one found stays valid
 * while its reader's listener runs. */
DISCSimpleParticipantDiscoveryPlugin *registryFind(const PRESParticipantChannel *channel)
{
    std::lock_guard<std::mutex> lock(registryMutex());
    for (DISCSimpleParticipantDiscoveryPlugin *p = registryHead(); p != nullptr; p = p->nextRegistered) {
        const DISCSimpleParticipantDiscoveryBasePlugin *b = p->base;
        if (b != nullptr && b->announcementChannel != nullptr && &b->announcementChannel->channel == channel) return p;
    }
    return nullptr;
}

/* The base reference and the record: the last step of delete. */
void freePlugin(void *owner)
{
    auto *plugin = static_cast<DISCSimpleParticipantDiscoveryPlugin *>(owner);
    if (plugin->base != nullptr) DISCSimpleParticipantDiscoveryBasePlugin_delete(plugin->base);
    plugin->base = nullptr;
    ORXOsapiHeap_freeStructure(plugin);
}

/* The channel reader whose listener record the service called. */
const PRESParticipantChannelReader *channelReaderOf(const PRESPsReaderListener *listener)
{
    const char *bytes = reinterpret_cast<const char *>(listener);
    return reinterpret_cast<const PRESParticipantChannelReader *>(bytes -
                                                                  offsetof(PRESParticipantChannelReader, listener));
}

/* ---- Small helpers ---- */

uint32_t loadBigEndian(const uint8_t *b)
{
    return ((uint32_t)b[0] << 24) | ((uint32_t)b[1] << 16) | ((uint32_t)b[2] << 8) | b[3];
}

bool samePrefix(const MIGRtpsGuidPrefix &a, const MIGRtpsGuid &b)
{
    return a.hostId == b.hostId && a.appId == b.appId && a.instanceId == b.instanceId;
}

MIGRtpsGuidPrefix prefixOf(const MIGRtpsGuid &guid)
{
    return MIGRtpsGuidPrefix{guid.hostId, guid.appId, guid.instanceId};
}

/* The sample's source time as an NTP time (zero: none). */
ORXNtpTime sourceTimeOf(const PRESSampleInfo &info)
{
    ORXNtpTime t{};
    if (info.sourceTimestamp.sec == -1 && info.sourceTimestamp.nanosec == 0xFFFFFFFFu) return t;
    t.sec = info.sourceTimestamp.sec;
    t.frac = (uint32_t)(((uint64_t)info.sourceTimestamp.nanosec * 2305843009ull) >> 29);
    return t;
}

DISCSampleOrigin originOf(const MIGRtpsGuid &key, const PRESSampleInfo &info)
{
    DISCSampleOrigin origin{};
    origin.writerGuid = MIGRtpsGuid{key.hostId, key.appId, key.instanceId, PRES_PARTICIPANT_ANNOUNCEMENT_WRITER_OID};
    origin.sourceTimestamp = sourceTimeOf(info);
    return origin;
}

/* What the channel reads of a participant's announced data. */
PRESParticipantChannelRemoteData channelDataOf(const PRESParticipantParameter &p)
{
    PRESParticipantChannelRemoteData d{};
    d.vendorId = p.vendorId;
    d.productVersion = p.productVersion;
    d.leaseDuration = p.leaseDuration;
    d.builtinEndpointMask = p.builtinEndpointMask;
    d.vendorBuiltinEndpointMask = p.vendorBuiltinEndpointMask;
    d.metatrafficUnicastLocators = {p.metatrafficUnicastLocators.count, p.metatrafficUnicastLocators.locators};
    d.metatrafficMulticastLocators = {p.metatrafficMulticastLocators.count, p.metatrafficMulticastLocators.locators};
    return d;
}

bool isPaServer(const PRESParticipantParameter &p)
{
    return (p.builtinEndpointMask & DISC_SPDP_PA_SERVER_MASK) == DISC_SPDP_PA_SERVER_MASK;
}

/* The remote participant is of the local participant's domain (-1 and a
 * missing tag count as matching any, and as empty, respectively). */
bool sameDomain(const DISCSimpleParticipantDiscoveryPlugin &plugin, const PRESParticipantParameter &p)
{
    if (p.domainId != -1 && p.domainId != plugin.localDomainId) return false;
    const char *tag = p.domainTag != nullptr ? p.domainTag : "";
    return strcmp(tag, plugin.localDomainTag) == 0;
}

DISCParticipantBootstrapInfo announcementBootstrapInfo()
{
    DISCParticipantBootstrapInfo info{};
    info.words[0] = 2;
    info.words[1] = 1;
    info.words[2] = 0;
    return info;
}

/* ---- The announcement handler's steps ---- */

/* The instances of announcements refused in one take (the assertion of a
 * participant not known before failed: a full table, say), forgotten by the
 * reader once the take's loan is back, so that a flood of participants that
 * are never let in leaves no instance behind. Room for REFUSED_ON_STACK, or
 * for every sample of a larger take when the heap has it (else the rest is
 * left to the reader's periodic purge). */
constexpr int32_t REFUSED_ON_STACK = 128;
struct RefusedInstances {
    PRESInstanceHandle onStack[REFUSED_ON_STACK];
    PRESInstanceHandle *handles; /* onStack or a heap array */
    int32_t capacity;
    int32_t count;
};

/* One call of the handler: what every step reads. */
struct AnnouncementContext {
    DISCSimpleParticipantDiscoveryPlugin *plugin;
    PRESPsReader *reader;
    bool secureReader;
    VRAKWorker *worker;
    RefusedInstances *refused; /* null: none noted */
};

const char *const ON_DATA_AVAILABLE = "PRESParticipantAnnouncementChannelReaderListenerSpdp_onDataAvailable";

void logForeignKey(const MIGRtpsGuid &key, const PRESSampleInfo &info, VRAKWorker *worker)
{
    const uint8_t *w = info.publicationHandle.keyHash;
    ORXLog_malformedInputParamMsg(DISCLog, ORX_LOG_MODULE_DISC, ORX_LOG_BIT_WARNING, DISC_SUBMODULE_MASK_SDP, worker,
                                  ON_DATA_AVAILABLE, ORX_LOG_IGNORE_TEMPLATE,
                                  "participant announcement for 0x%08X,0x%08X,0x%08X sent by writer "
                                  "0x%08X,0x%08X,0x%08X:0x%08X of another participant: dropped.\n",
                                  key.hostId, key.appId, key.instanceId, loadBigEndian(w), loadBigEndian(w + 4),
                                  loadBigEndian(w + 8), loadBigEndian(w + 12));
}

/* Steps of an ALIVE sample before the assertion: false when it is
 * skipped (the reason logged where the behaviour asks for it). */
bool acceptAlive(const AnnouncementContext &c, DISCBuiltinTopicParticipantData *data)
{
    DISCSimpleParticipantDiscoveryBasePlugin *base = c.plugin->base;
    const PRESParticipantParameter &p = *data->parameter;
    if (DISCParticipantDiscoveryPlugin_isRemoteParticipantFilteredOut(base->pdpHandle->base._manager, data)) {
        return false;
    }
    if (!base->acceptUnknownPeers &&
        !PRESParticipantParameter_containsDestinationInList(&p, &base->destinationList, c.worker)) {
        SDP_PARAM_LOG(ORX_LOG_BIT_REMOTE, ON_DATA_AVAILABLE, ORX_LOG_IGNORE_TEMPLATE,
                      "Remote participant (GUID: 0x%08X,0x%08X,0x%08X:0x%08X) because accept unknown peers is false.",
                      data->key.hostId, data->key.appId, data->key.instanceId, data->key.objectId);
        return false;
    }
    if (isPaServer(p)) {
        if (!c.plugin->edsClientEndpointsCreated) {
            SDP_INPUT_LOG(ORX_LOG_BIT_WARNING, ON_DATA_AVAILABLE, DISC_LOG_SDP_PA_SERVER_REJECTED_xxx, data->key.hostId,
                          data->key.appId, data->key.instanceId);
            return false;
        }
    } else if (c.plugin->property.paOnly) {
        SDP_INPUT_LOG(ORX_LOG_BIT_WARNING, ON_DATA_AVAILABLE, DISC_LOG_SDP_PEER_PARTICIPANT_IGNORED_xxx,
                      data->key.hostId, data->key.appId, data->key.instanceId);
        return false;
    }
    return true;
}

/* A participant new to this plug-in: let its announcements in. */
void onNewParticipant(const AnnouncementContext &c, const DISCBuiltinTopicParticipantData &data, int32_t ignored)
{
    const MIGRtpsGuid &g = data.key;
    SDP_PARAM_LOG(ORX_LOG_BIT_REMOTE, ON_DATA_AVAILABLE, ORX_LOG_MESSAGE_RECEIVED_TEMPLATE,
                  "remote participant announcement from 0x%08X,0x%08X,0x%08X:0x%08X", g.hostId, g.appId, g.instanceId,
                  g.objectId);
    if (ignored) {
        if (sameDomain(*c.plugin, *data.parameter)) {
            SDP_LOG(ORX_LOG_BIT_REMOTE, ON_DATA_AVAILABLE, DISC_LOG_SDP_PARTICIPANT_IGNORED_xxx, g.hostId, g.appId,
                    g.instanceId);
        }
        return;
    }
    const MIGRtpsGuidPrefix prefix = prefixOf(g);
    const PRESParticipantChannelRemoteData remote = channelDataOf(*data.parameter);
    if (!PRESParticipantAnnouncementChannel_assertRemoteNonSecureWriter(c.plugin->base->announcementChannel, &prefix,
                                                                        &remote, c.worker)) {
        SDP_LOG(ORX_LOG_BIT_ERROR, ON_DATA_AVAILABLE, DISC_LOG_SDP_ASSERT_REMOTE_ENDPOINT_ERROR);
    }
}

void noteRefused(const AnnouncementContext &c, const PRESSampleInfo &info)
{
    RefusedInstances *r = c.refused;
    if (r == nullptr || r->count >= r->capacity || !info.instanceHandle.valid) return;
    PRESInstanceHandle &h = r->handles[r->count++];
    memset(&h, 0, sizeof(h));
    memcpy(h.keyHash, info.instanceHandle.keyHash, sizeof(h.keyHash));
    h.length = (int32_t)info.instanceHandle.length;
    h.kind = info.instanceHandle.valid;
}

void handleAlive(const AnnouncementContext &c, const MIGRtpsGuid &key, const PRESSampleInfo &info, void *sample,
                 DISCDiscoverySampleCheck &check)
{
    auto *data = static_cast<DISCBuiltinTopicParticipantData *>(sample);
    if (data == nullptr || data->parameter == nullptr || !info.validData) return;
    data->key = key;
    data->sampleHash = const_cast<ORXOsapiHash *>(&info.sampleHash);
    data->sampleSecurityInfo = check.signed_ ? &check.signatureInfo : nullptr;
    if (!acceptAlive(c, data)) return;
    DISCSimpleParticipantDiscoveryBasePlugin *base = c.plugin->base;
    sdpBoundAnnouncedParticipant(base->property, data, ON_DATA_AVAILABLE, c.worker);
    const DISCSampleOrigin origin = originOf(key, info);
    const DISCParticipantBootstrapInfo bootstrap = announcementBootstrapInfo();
    int32_t previouslyKnown = 0;
    int32_t ignored = 0;
    if (!DISCParticipantDiscoveryPlugin_assertRemoteParticipantFull(base->pdpHandle, &previouslyKnown, &ignored, data,
                                                                    &origin, &base->cookie, &bootstrap, c.worker)) {
        SDP_INPUT_LOG(ORX_LOG_BIT_ERROR, ON_DATA_AVAILABLE, DISC_LOG_SDP_ASSERT_REMOTE_PARTICIPANT_ERROR);
        if (!previouslyKnown) noteRefused(c, info);
        return;
    }
    if (previouslyKnown) {
        SDP_LOG(ORX_LOG_BIT_REMOTE, ON_DATA_AVAILABLE, DISC_LOG_SDP_PARTICIPANT_VAR_MODIFIED_xxx, key.hostId, key.appId,
                key.instanceId);
        return;
    }
    onNewParticipant(c, *data, ignored);
}

/* The participant of key leaves: its announcement writer, then the
 * plug-in manager's record (removed or unregistered), which takes the
 * participant out of the service and its endpoint discovery. false
 * (logged) when a step failed; an unknown participant is a success. */
bool departParticipant(DISCSimpleParticipantDiscoveryBasePlugin *base, const MIGRtpsGuid &key,
                       const DISCSampleOrigin &origin, bool disposed, VRAKWorker *worker)
{
    SDP_LOG(ORX_LOG_BIT_REMOTE, ON_DATA_AVAILABLE,
            disposed ? DISC_LOG_SDP_PARTICIPANT_VAR_DISPOSED_xxx : DISC_LOG_SDP_PARTICIPANT_VAR_UNREGISTERED_xxx,
            key.hostId, key.appId, key.instanceId);
    const MIGRtpsGuidPrefix prefix = prefixOf(key);
    if (!PRESParticipantChannel_removeNonSecureRemoteWriter(&base->announcementChannel->channel, &prefix, worker)) {
        SDP_LOG(ORX_LOG_BIT_ERROR, ON_DATA_AVAILABLE, DISC_LOG_SDP_REMOVE_REMOTE_ENDPOINT_ERROR);
        return false;
    }
    const MIGRtpsGuid guid{key.hostId, key.appId, key.instanceId, SPDP_PARTICIPANT_OID};
    if (disposed) {
        if (!DISCParticipantDiscoveryPlugin_removeRemoteParticipant(base->pdpHandle, nullptr, &guid, &origin, worker)) {
            SDP_LOG(ORX_LOG_BIT_ERROR, ON_DATA_AVAILABLE, DISC_LOG_SDP_REMOVE_REMOTE_PARTICIPANT_ERROR);
            return false;
        }
    } else if (!DISCParticipantDiscoveryPlugin_unregisterRemoteParticipant(base->pdpHandle, nullptr, &guid, &origin,
                                                                           worker)) {
        SDP_LOG(ORX_LOG_BIT_ERROR, ON_DATA_AVAILABLE, DISC_LOG_SDP_UNREGISTER_REMOTE_PARTICIPANT_ERROR);
        return false;
    }
    return true;
}

void handleGone(const AnnouncementContext &c, const MIGRtpsGuid &key, const PRESSampleInfo &info, bool disposed)
{
    (void)departParticipant(c.plugin->base, key, originOf(key, info), disposed, c.worker);
}

/* The key of a taken sample: the participant's GUID. It is the key hash
 * of the sample's instance handle, which outlives the instance: a second
 * copy of a participant's dispose (it announces to a multicast group and
 * to unicast peers) may be taken after the first one removed the
 * participant and its instance was reclaimed, and is still read (its
 * removal then finds nothing to remove). A handle without a key hash
 * asks the reader. */
bool keyOf(const AnnouncementContext &c, const PRESSampleInfo &info, MIGRtpsGuid *key)
{
    if (info.instanceHandle.valid && info.instanceHandle.length == sizeof(MIGRtpsGuid)) {
        MIGRtpsGuid network;
        memcpy(&network, info.instanceHandle.keyHash, sizeof(network));
        MIGRtpsGuid_ntohcopy(key, &network);
        return true;
    }
    PRESInstanceHandle handle{};
    memcpy(handle.keyHash, info.instanceHandle.keyHash, sizeof(handle.keyHash));
    handle.length = (int32_t)info.instanceHandle.length;
    handle.kind = info.instanceHandle.valid;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    if (!PRESPsReader_getKey(c.reader, &reason, key, &handle, c.worker)) {
        SDP_LOG(ORX_LOG_BIT_ERROR, ON_DATA_AVAILABLE, DISC_LOG_SDP_GET_KEY_ERROR);
        return false;
    }
    return true;
}

void handleSample(const AnnouncementContext &c, void *sample, const PRESSampleInfo &info)
{
    MIGRtpsGuid key{};
    if (!keyOf(c, info, &key)) return;
    const MIGRtpsGuidPrefix local = prefixOf(c.plugin->base->guid);
    const DISCSpdpSampleVerdict kind = DISCSimpleParticipantDiscoveryPlugin_classifySample(&local, &key, &info);
    /* A sample of another participant passes its discovery-sample check
     * first. */
    DISCDiscoverySampleCheck check;
    if (kind == DISC_SPDP_SAMPLE_ALIVE || kind == DISC_SPDP_SAMPLE_DISPOSED || kind == DISC_SPDP_SAMPLE_UNREGISTERED) {
        const MIGRtpsGuidPrefix prefix = prefixOf(key);
        if (!DISCDiscoverySample_checkParticipantData(c.plugin->base->participant, &prefix, &info,
                                                      static_cast<const DISCBuiltinTopicParticipantData *>(sample),
                                                      &check, c.worker)) {
            return;
        }
    }
    switch (kind) {
    case DISC_SPDP_SAMPLE_FOREIGN: logForeignKey(key, info, c.worker); return;
    case DISC_SPDP_SAMPLE_ALIVE: handleAlive(c, key, info, sample, check); return;
    case DISC_SPDP_SAMPLE_DISPOSED: handleGone(c, key, info, true); return;
    case DISC_SPDP_SAMPLE_UNREGISTERED: handleGone(c, key, info, false); return;
    case DISC_SPDP_SAMPLE_UNKNOWN_STATE:
        SDP_LOG(ORX_LOG_BIT_FATAL, ON_DATA_AVAILABLE, ORX_LOG_PRECONDITION_FAILURE_s,
                "unknown sampleInfo's instance state");
        return;
    case DISC_SPDP_SAMPLE_OWN:
    case DISC_SPDP_SAMPLE_SKIP: return;
    }
}

/* Room for the refused samples of a take of count samples. */
void prepareRefused(RefusedInstances *r, int32_t count)
{
    r->handles = r->onStack;
    r->capacity = REFUSED_ON_STACK;
    r->count = 0;
    PRESInstanceHandle *array = nullptr;
    if (count > REFUSED_ON_STACK && ORXOsapiHeap_allocateArray(&array, (size_t)count, PRESInstanceHandle)) {
        r->handles = array;
        r->capacity = count;
    }
}

/* After the loan went back: the refused instances go. */
void purgeRefused(const AnnouncementContext &c, RefusedInstances *r)
{
    for (int32_t i = 0; i < r->count; ++i) {
        (void)PRESPsReader_purgeAnonReaderInstance(c.reader, &r->handles[i], c.worker);
    }
    if (r->handles != r->onStack) ORXOsapiHeap_freeArray(r->handles);
}

/* Takes the samples one read may (the reader's samples-per-read limit),
 * hands each to handleSample and returns the loan; then the instances of
 * the refused ones go. Returns how many were taken. */
int32_t takeAndHandle(const AnnouncementContext &taking)
{
    RefusedInstances refused;
    prepareRefused(&refused, 0);
    AnnouncementContext c = taking;
    c.refused = &refused;
    void **data = nullptr;
    void **infos = nullptr;
    int32_t dataCount = 0;
    int32_t infoCount = 0;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    const int32_t all = 0xFFFF;
    if (!PRESPsReader_readOrTakeI(c.reader, &reason, &data, &dataCount, &infos, &infoCount, 1, -1, all, all, all,
                                  PRES_PS_READER_SOURCE_ALL, -1, nullptr, c.worker)) {
        SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, ON_DATA_AVAILABLE, ORX_LOG_MESSAGE_RECEIVED_TEMPLATE,
                      "Failed to take sample on participant announcement channel.\n");
    } else {
        prepareRefused(&refused, infoCount);
        for (int32_t i = 0; i < infoCount; ++i) {
            const auto *info = static_cast<const PRESSampleInfo *>(infos[i]);
            handleSample(c, data != nullptr ? data[i] : nullptr, *info);
        }
    }
    if (data != nullptr || infos != nullptr) PRESPsReader_finish(c.reader, data, infos, infoCount, 0, c.worker);
    purgeRefused(c, &refused);
    return infoCount;
}

/* ---- Creation steps ---- */

const char *const SPDP_NEW_METHOD = "DISCSimpleParticipantDiscoveryPlugin_new";

DISCSimpleParticipantDiscoveryPlugin *plugInOf(const DISCParticipantDiscoveryPluginPDFListener *listener)
{
    return static_cast<DISCSimpleParticipantDiscoveryPlugin *>(listener->pluginObject);
}

void noRemoteIgnored(const DISCParticipantDiscoveryPluginPDFListener *, DISCParticipantDiscoveryPlugin *,
                     const MIGRtpsGuid *, void *, VRAKWorker *) noexcept
{}
void noLocalDeleted(const DISCParticipantDiscoveryPluginPDFListener *, DISCParticipantDiscoveryPlugin *,
                    const MIGRtpsGuid *, void *, VRAKWorker *) noexcept
{}

DISCParticipantDiscoveryPluginPDFListener listenerFor(DISCSimpleParticipantDiscoveryPlugin *plugin)
{
    return DISCParticipantDiscoveryPluginPDFListener{
        .compareCookieValues = DISCSimpleDiscoveryPluginPDFListener_compare,
        .getBuiltinEndpoints = DISCSimpleParticipantDiscoveryPluginPDFListener_getBuiltinEndpoints,
        .onAfterLocalParticipantEnabled =
            DISCSimpleParticipantDiscoveryPluginPDFListener_onAfterLocalParticipantEnabled,
        .onAfterRemoteParticipantEnabled =
            DISCSimpleParticipantDiscoveryBasePluginPDFListener_onAfterRemoteParticipantEnabled,
        .onAfterRemoteParticipantAuthenticated =
            DISCSimpleParticipantDiscoveryPluginPDFListener_onAfterRemoteParticipantAuthenticated,
        .onAfterLocalParticipantChanged =
            DISCSimpleParticipantDiscoveryBasePluginPDFListener_onAfterLocalParticipantChanged,
        .onAfterRemoteParticipantChanged =
            DISCSimpleParticipantDiscoveryPluginPDFListener_onAfterRemoteParticipantChanged,
        .onBeforeRemoteParticipantIgnored = noRemoteIgnored,
        .onBeforeRemoteParticipantRemoved =
            DISCSimpleParticipantDiscoveryBasePluginPDFListener_onBeforeRemoteParticipantRemoved,
        .onBeforeLocalParticipantDeleted =
            DISCSimpleParticipantDiscoveryPluginPDFListener_onBeforeLocalParticipantDeleted,
        .onAfterLocalParticipantDeleted = noLocalDeleted,
        .onBeforeReauthenticatedRemoteParticipantConfigWriterRemoved = nullptr,
        .pluginObject = plugin,
    };
}

const PRESPsReaderListener *announcementReaderListener()
{
    static const PRESPsReaderListener listener = {
        .onRequestedDeadlineMissed = nullptr,
        .onRequestedIncompatibleQos = nullptr,
        .onSampleRejected = DISCSimpleDiscoveryPluginReaderListener_onSampleRejected,
        .onLivelinessChanged = nullptr,
        .onSampleLost = DISCSimpleDiscoveryPluginReaderListener_onSampleLost,
        .onSubscriptionMatch = nullptr,
        .onDataAvailable = PRESParticipantAnnouncementChannelReaderListenerSpdp_onDataAvailable,
        .onReaderStatus7 = nullptr,
        .onDataOnReaders = nullptr,
    };
    return &listener;
}

/* Steps 2 to 6 of creation; false after logging the failing one. */
bool buildPlugin(DISCSimpleParticipantDiscoveryPlugin *plugin, DISCSimpleParticipantDiscoveryBasePlugin *existingBase,
                 PRESParticipant *participant, DISCPluginManager *manager, const ORXNetioLocator *peers,
                 int32_t peerCount, VRAKExclusiveArea *readerGroupEa, VRAKExclusiveArea *writerGroupEa,
                 VRAKWorker *worker)
{
    if (plugin->property.edsClientEnabled) {
        SDP_LOG(ORX_LOG_BIT_ERROR, SPDP_NEW_METHOD, ORX_LOG_CREATION_FAILURE_s, "EDS client endpoints");
        return false;
    }
    if (existingBase != nullptr) {
        existingBase->refCount += 1;
        plugin->base = existingBase;
    } else {
        plugin->base = DISCSimpleParticipantDiscoveryBasePlugin_new(
            participant, manager, peers, peerCount, readerGroupEa, writerGroupEa, &plugin->property.base,
            announcementReaderListener(), worker);
        if (plugin->base == nullptr) {
            SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, SPDP_NEW_METHOD, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE, "SPDP base plugin");
            return false;
        }
    }
    registryAdd(plugin);
    plugin->listener = listenerFor(plugin);
    if (!DISCSimpleParticipantDiscoveryBasePlugin_registerPlugin(plugin->base, manager, &plugin->listener, worker)) {
        SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, SPDP_NEW_METHOD, ORX_LOG_FAILED_TO_REGISTER_TEMPLATE, "SPDP base plugin");
        return false;
    }
    return true;
}

} // namespace
} // namespace zeph::disc::detail

using namespace zeph::disc::detail;

/* ---- Property ---- */

void DISCSimpleParticipantDiscoveryPluginProperty_initialize(
    struct DISCSimpleParticipantDiscoveryPluginProperty *property) noexcept
{
    memset(property, 0, sizeof(*property));
    DISCSimpleParticipantDiscoveryBasePluginProperty_initialize(&property->base);
    /* This variant reads every announcement as full participant data, so
     * it announces full data too: a bootstrap-only default would make two
     * of these plug-ins unable to discover each other. */
    property->base.fullParticipantData = 1;
    property->edsClientEnabled = 0;
    property->paOnly = 0;
}

/* ---- Removal by hand ---- */

int32_t
DISCSimpleParticipantDiscoveryPlugin_removeRemoteParticipant(struct DISCSimpleParticipantDiscoveryPlugin *plugin,
                                                             const struct MIGRtpsGuidPrefix *prefix,
                                                             struct VRAKWorker *worker) noexcept
{
    if (plugin == nullptr || plugin->base == nullptr || plugin->base->pdpHandle == nullptr || prefix == nullptr) {
        return 0;
    }
    const MIGRtpsGuid key{prefix->hostId, prefix->appId, prefix->instanceId, SPDP_PARTICIPANT_OID};
    DISCSampleOrigin origin{};
    origin.writerGuid = MIGRtpsGuid{key.hostId, key.appId, key.instanceId, PRES_PARTICIPANT_ANNOUNCEMENT_WRITER_OID};
    return departParticipant(plugin->base, key, origin, true, worker) ? 1 : 0;
}

/* ---- Verdict on one sample ---- */

DISCSpdpSampleVerdict DISCSimpleParticipantDiscoveryPlugin_classifySample(const struct MIGRtpsGuidPrefix *localPrefix,
                                                                          const struct MIGRtpsGuid *key,
                                                                          const struct PRESSampleInfo *info) noexcept
{
    if (samePrefix(*localPrefix, *key)) return DISC_SPDP_SAMPLE_OWN;
    /* The participant an announcement describes must be the one whose
     * writer sent it; the writer's GUID is the sample's publication
     * handle, most significant byte first. */
    const uint8_t *w = info->publicationHandle.keyHash;
    if (!info->publicationHandle.valid || info->publicationHandle.length < 12 || loadBigEndian(w) != key->hostId ||
        loadBigEndian(w + 4) != key->appId || loadBigEndian(w + 8) != key->instanceId) {
        return DISC_SPDP_SAMPLE_FOREIGN;
    }
    switch (info->instanceState) {
    case 0: return DISC_SPDP_SAMPLE_SKIP;
    case PRES_INSTANCE_STATE_ALIVE: return DISC_SPDP_SAMPLE_ALIVE;
    case PRES_INSTANCE_STATE_DISPOSED: return info->sampleRank == 0 ? DISC_SPDP_SAMPLE_DISPOSED : DISC_SPDP_SAMPLE_SKIP;
    case PRES_INSTANCE_STATE_NO_WRITERS:
        return info->sampleRank == 0 ? DISC_SPDP_SAMPLE_UNREGISTERED : DISC_SPDP_SAMPLE_SKIP;
    default: return DISC_SPDP_SAMPLE_UNKNOWN_STATE;
    }
}

/* ---- The announcement reader ---- */

namespace {

/* The announcement reader and its plug-in (null: none), when the channel
 * is enabled; false otherwise (the sample stays for nobody). */
bool announcementContextOf(DISCSimpleParticipantDiscoveryPlugin *plugin,
                           const PRESParticipantChannelReader *channelReader, VRAKWorker *worker,
                           AnnouncementContext *c)
{
    PRESPsReader *reader = channelReader->reader;
    if (plugin == nullptr || reader == nullptr) return false;
    *c = AnnouncementContext{plugin, reader, reader->guid.objectId == PRES_PARTICIPANT_ANNOUNCEMENT_SECURE_READER_OID,
                             worker, nullptr};
    if (!PRESParticipantChannel_isEnabled(&plugin->base->announcementChannel->channel)) {
        SDP_PARAM_LOG(ORX_LOG_BIT_WARNING, ON_DATA_AVAILABLE, ORX_LOG_MESSAGE_RECEIVED_TEMPLATE,
                      "Received message on participant announcement channel before channel is enabled.\n");
        return false;
    }
    return true;
}

/* The take of one announcement reader, on the event thread; argument:
 * the channel reader. */
bool postTake(const PRESParticipantChannelReader *channelReader, DISCSimpleParticipantDiscoveryPlugin *plugin);

/* One read's worth; a take that found samples posts the next one, which
 * takes what is left (posts while it is queued rely on it), so that a
 * backlog is taken in steps with the other events in between. */
void takeAnnouncements(void *owner, const void *argument, VRAKWorker *worker) noexcept
{
    const PRESParticipantChannelReader *channelReader = nullptr;
    memcpy(&channelReader, argument, sizeof(channelReader));
    auto *plugin = static_cast<DISCSimpleParticipantDiscoveryPlugin *>(owner);
    AnnouncementContext c{};
    if (announcementContextOf(plugin, channelReader, worker, &c) && takeAndHandle(c) > 0 &&
        !postTake(channelReader, plugin)) {
        SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, ON_DATA_AVAILABLE, ORX_LOG_FAILED_TO_POST_TEMPLATE, "%s",
                      "take of the announcements left");
    }
}

/* The take posted to the participant's event thread. The receive thread
 * calls the data-available listener inside the reader's exclusive area,
 * and the discovery services enter the plug-in manager's tables, whose
 * area lies below every area the participant and its readers use: the
 * announcements are taken and handled where no area is held. */
bool postTake(const PRESParticipantChannelReader *channelReader, DISCSimpleParticipantDiscoveryPlugin *plugin)
{
    const COMMENDFacade *facade = plugin->base->facade;
    ORXEventGenerator *generator = facade != nullptr ? facade->eventGenerator : nullptr;
    return sdpTakesPost(&plugin->takes, generator, takeAnnouncements, &channelReader, sizeof(channelReader),
                        "TAKE PARTICIPANT ANNOUNCEMENTS", &plugin->announcementTakeQueued);
}

} // namespace

void PRESParticipantAnnouncementChannelReaderListenerSpdp_onDataAvailable(struct PRESPsReaderListener *listener,
                                                                          struct PRESPsReader *,
                                                                          struct VRAKWorker *worker) noexcept
{
    zeph::disc::detail::DiscoveryLogCategory category(worker);
    const PRESParticipantChannelReader *channelReader = channelReaderOf(listener);
    /* Whether the channel is enabled is read by the take: the local
     * participant's deletion changes it only once the takes are closed. */
    DISCSimpleParticipantDiscoveryPlugin *plugin = registryFind(channelReader->channel);
    if (plugin == nullptr || postTake(channelReader, plugin)) return;
    SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, ON_DATA_AVAILABLE, ORX_LOG_FAILED_TO_POST_TEMPLATE, "%s",
                  "take of participant announcements");
}

/* ---- Listener record slots ---- */

void DISCSimpleParticipantDiscoveryPluginPDFListener_getBuiltinEndpoints(
    const struct DISCParticipantDiscoveryPluginPDFListener *listener, struct DISCParticipantDiscoveryPlugin *,
    uint32_t *mask, void *, struct VRAKWorker *) noexcept
{
    const DISCSimpleParticipantDiscoveryPlugin *plugin = plugInOf(listener);
    uint32_t bits = DISC_SPDP_BUILTIN_ENDPOINTS;
    if (plugin->base->secureParticipantDiscovery) bits |= DISC_SPDP_SECURE_BUILTIN_ENDPOINTS;
    if (plugin->edsClientEndpointsCreated) bits |= DISC_SPDP_EDS_CLIENT_BUILTIN_ENDPOINTS;
    *mask |= bits;
}

void DISCSimpleParticipantDiscoveryPluginPDFListener_onAfterLocalParticipantEnabled(
    const struct DISCParticipantDiscoveryPluginPDFListener *listener, struct DISCParticipantDiscoveryPlugin *handle,
    const struct DISCBuiltinTopicParticipantData *local, void *storage, struct VRAKWorker *worker) noexcept
{
    zeph::disc::detail::DiscoveryLogCategory category(worker);
    DISCSimpleParticipantDiscoveryPlugin *plugin = plugInOf(listener);
    if (local != nullptr && local->parameter != nullptr) {
        plugin->localDomainId = local->parameter->domainId;
        const char *tag = local->parameter->domainTag != nullptr ? local->parameter->domainTag : "";
        strncpy(plugin->localDomainTag, tag, sizeof(plugin->localDomainTag) - 1);
        plugin->localDomainTag[sizeof(plugin->localDomainTag) - 1] = '\0';
    }
    plugin->enabled = 1;
    if (!DISCSimpleParticipantDiscoveryBasePluginPDFListener_onAfterLocalParticipantEnabled(listener, handle, local,
                                                                                            storage, worker)) {
        SDP_PARAM_LOG(ORX_LOG_BIT_ERROR,
                      "DISCSimpleParticipantDiscoveryPluginPDFListener_onAfterLocalParticipantEnabled",
                      ORX_LOG_FAILED_TO_ENABLE_TEMPLATE, "SPDP base plugin");
    }
}

void DISCSimpleParticipantDiscoveryPluginPDFListener_onAfterRemoteParticipantAuthenticated(
    const struct DISCParticipantDiscoveryPluginPDFListener *listener, struct DISCParticipantDiscoveryPlugin *,
    const struct DISCBuiltinTopicParticipantData *remote, const struct DISCParticipantBootstrapInfo *, void *,
    struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD =
        "DISCSimpleParticipantDiscoveryPluginPDFListener_onAfterRemoteParticipantAuthenticated";
    zeph::disc::detail::DiscoveryLogCategory category(worker);
    DISCSimpleParticipantDiscoveryBasePlugin *base = plugInOf(listener)->base;
    if (remote == nullptr || remote->parameter == nullptr) return;
    const MIGRtpsGuid &g = remote->key;
    if (base->secureParticipantDiscovery) {
        const MIGRtpsGuidPrefix prefix = prefixOf(g);
        const PRESParticipantChannelRemoteData data = channelDataOf(*remote->parameter);
        if (!PRESParticipantAnnouncementChannel_assertRemoteSecureEndpoints(base->announcementChannel, &prefix, &data,
                                                                            worker)) {
            SDP_LOG(ORX_LOG_BIT_ERROR, METHOD, DISC_LOG_SDP_ASSERT_REMOTE_ENDPOINT_ERROR_xxxxxxs, base->guid.hostId,
                    base->guid.appId, base->guid.instanceId, g.hostId, g.appId, g.instanceId,
                    "secure participant announcement endpoints");
        }
    }
    SDP_PARAM_LOG(ORX_LOG_BIT_REMOTE, METHOD, ORX_LOG_AUTHENTICATION_TEMPLATE,
                  "Authenticated remote participant: 0x%08X,0x%08X,0x%08X:0x%08X.", g.hostId, g.appId, g.instanceId,
                  g.objectId);
}

void DISCSimpleParticipantDiscoveryPluginPDFListener_onAfterRemoteParticipantChanged(
    const struct DISCParticipantDiscoveryPluginPDFListener *listener, struct DISCParticipantDiscoveryPlugin *,
    const struct DISCBuiltinTopicParticipantData *announced, const struct DISCBuiltinTopicParticipantData *,
    const struct DISCParticipantBootstrapInfo *, void *, struct VRAKWorker *worker) noexcept
{
    zeph::disc::detail::DiscoveryLogCategory category(worker);
    DISCSimpleParticipantDiscoveryBasePlugin *base = plugInOf(listener)->base;
    if (announced == nullptr) return;
    if (!DISCSimpleParticipantDiscoveryBasePlugin_updateRemoteParticipantAnnouncementLocators(base, &announced->key,
                                                                                              announced, worker)) {
        SDP_PARAM_LOG(ORX_LOG_BIT_ERROR,
                      "DISCSimpleParticipantDiscoveryPluginPDFListener_onAfterRemoteParticipantChanged",
                      ORX_LOG_FAILED_TO_UPDATE_TEMPLATE, "remote participant locators");
    }
}

void DISCSimpleParticipantDiscoveryPluginPDFListener_onBeforeLocalParticipantDeleted(
    const struct DISCParticipantDiscoveryPluginPDFListener *listener, struct DISCParticipantDiscoveryPlugin *handle,
    const struct MIGRtpsGuid *guid, void *storage, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "DISCSimpleParticipantDiscoveryPluginPDFListener_onBeforeLocalParticipantDeleted";
    zeph::disc::detail::DiscoveryLogCategory category(worker);
    DISCSimpleParticipantDiscoveryPlugin *plugin = plugInOf(listener);
    /* No announcement take may run while the readers go. */
    sdpTakesClose(&plugin->takes, METHOD);
    if (plugin->enabled) {
        DISCSimpleParticipantDiscoveryBasePluginPDFListener_onBeforeLocalParticipantDeleted(listener, handle, guid,
                                                                                            storage, worker);
        plugin->enabled = 0;
    }
    if (!DISCSimpleParticipantDiscoveryPlugin_finalizeEntities(plugin, worker)) {
        SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "SPDP entities");
    }
    const MIGRtpsGuid &g = plugin->base->guid;
    SDP_PARAM_LOG(ORX_LOG_BIT_LOCAL, METHOD, ORX_LOG_DELETE_TEMPLATE,
                  "Local participant (GUID: 0x%08X,0x%08X,0x%08X:0x%08X).", g.hostId, g.appId, g.instanceId,
                  g.objectId);
}

/* ---- Creation and release ---- */

struct DISCSimpleParticipantDiscoveryPlugin *DISCSimpleParticipantDiscoveryPlugin_new(
    struct DISCSimpleParticipantDiscoveryBasePlugin *existingBase, struct PRESParticipant *participant,
    struct DISCPluginManager *manager, const struct ORXNetioLocator *peers, int32_t peerCount,
    struct VRAKExclusiveArea *readerGroupEa, struct VRAKExclusiveArea *writerGroupEa,
    const struct DISCSimpleParticipantDiscoveryPluginProperty *property, struct VRAKWorker *worker) noexcept
{
    DISCSimpleParticipantDiscoveryPlugin *plugin = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&plugin, struct DISCSimpleParticipantDiscoveryPlugin)) {
        SDP_LOG(ORX_LOG_BIT_ERROR, SPDP_NEW_METHOD, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d,
                (int)sizeof(DISCSimpleParticipantDiscoveryPlugin));
        return nullptr;
    }
    memset(plugin, 0, sizeof(*plugin));
    sdpTakesInitialize(&plugin->takes, plugin, freePlugin);
    plugin->property = *property;
    plugin->localDomainId = -1;
    if (buildPlugin(plugin, existingBase, participant, manager, peers, peerCount, readerGroupEa, writerGroupEa,
                    worker)) {
        return plugin;
    }
    if (plugin->base != nullptr && !DISCSimpleParticipantDiscoveryPlugin_finalizeEntities(plugin, worker)) {
        SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, SPDP_NEW_METHOD, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "SPDP entities");
    }
    DISCSimpleParticipantDiscoveryPlugin_delete(plugin);
    return nullptr;
}

int32_t DISCSimpleParticipantDiscoveryPlugin_finalizeEntities(struct DISCSimpleParticipantDiscoveryPlugin *plugin,
                                                              struct VRAKWorker *worker) noexcept
{
    if (plugin == nullptr || plugin->base == nullptr) return 1;
    /* Without client endpoints nothing else was asserted under a cookie of
     * this plug-in: the base removes what came from announcements. */
    return DISCSimpleParticipantDiscoveryBasePlugin_finalizeEntities(plugin->base, worker);
}

void DISCSimpleParticipantDiscoveryPlugin_delete(struct DISCSimpleParticipantDiscoveryPlugin *plugin) noexcept
{
    if (plugin == nullptr) return;
    registryRemove(plugin);
    if (sdpTakesDelete(&plugin->takes)) freePlugin(plugin);
}

void DISCSimpleParticipantDiscoveryPlugin_finalizePlugins(void) noexcept
{
    /* Unloading: no participant uses the plug-ins, so no lock is taken. */
    PRESTypePlugin **participantSlots[] = {DISCBuiltinTopicParticipantDataPlugin_assert(0),
                                           DISCBuiltinTopicParticipantBootstrapDataPlugin_assert(0),
                                           DISCBuiltinTopicParticipantConfigDataPlugin_assert(0)};
    for (PRESTypePlugin **slot : participantSlots) {
        if (slot == nullptr || *slot == nullptr) continue;
        DISCBuiltinTopicParticipantCommonDataPlugin_delete(*slot);
        *slot = nullptr;
    }
    PRESTypePlugin **stateSlot = DISCParticipantStateTypePlugin_assert(0);
    if (stateSlot != nullptr && *stateSlot != nullptr) {
        ORXOsapiHeap_freeStructure(*stateSlot);
        *stateSlot = nullptr;
    }
}
