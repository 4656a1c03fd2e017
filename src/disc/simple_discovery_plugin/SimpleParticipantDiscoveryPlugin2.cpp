/* Simple participant discovery 2: creation, deletion, the configuration
 * readers' accessors and the participant discovery listener slots.
 *
 * Records: DISCSimpleParticipantDiscoveryPlugin2 (heap) owns its
 * configuration channel record, the RTPS peer pool and one reference of
 * the base plug-in. The listener slots run on the threads of the
 * participant operations and of the discovery services; the reader
 * listeners (SimpleParticipantDiscoveryPlugin2Readers.cpp) on receive
 * threads; the RTPS peer event (SimpleParticipantDiscoveryPlugin2RtpsPeers.cpp)
 * on the facade's event thread.
 */
#include "disc/simple_discovery_plugin/SimpleParticipantDiscoveryPlugin2.h"

#include <cstdlib>
#include <cstring>

#include "disc/builtin/ParticipantTypePlugin.h"
#include "disc/simple_discovery_plugin/SimpleParticipantDiscoveryPlugin2_impl.h"
#include "log/common/LogTemplates.h"
#include "pres/participant/LocalType.h"
#include "pres/participant/ParticipantLookup.h"
#include "pres/participant/RemoteParticipantQueries.h"
#include "pres/participantChannel/ParticipantConfigChannel.h"
#include "pres/psService/records/PsEndpointProperty.h"
#include "pres/psService/records/PsReader.h"
#include "pres/psService/endpointOps/PsStatusNotification.h"
#include "pres/psService/localEndpoint/PsWriterResend.h"
#include "pres/participant/ParticipantRemoteIteration.h"
#include "netio/common/LocatorInlineList.h"
#include "vrak/fastBuffer/FastBufferPool.h"

using namespace zeph::disc::detail;

namespace {

using Spdp2 = DISCSimpleParticipantDiscoveryPlugin2;
using PdpListener = DISCParticipantDiscoveryPluginPDFListener;

// The creation helpers below log under this one name, so a failure in any of them is reported as a
// failure of the exported constructor and not of the helper.
const char *const SPDP2_NEW_METHOD = "DISCSimpleParticipantDiscoveryPlugin2_new";

// The cast holds only for listener records filled by fillListeners, which stores the plug-in
// record itself in pluginObject.
Spdp2 *spdp2Of(const PdpListener *listener) noexcept { return static_cast<Spdp2 *>(listener->pluginObject); }

/* ---- Creation steps ---- */

/* The configuration channel's property: the caller's endpoint settings of
 * the base, then SPDP2's own endpoint QoS, object ids, period and which
 * variants exist. */
void buildConfigChannelProperty(PRESParticipantConfigChannelProperty *out, const Spdp2 &plugin,
                                const DISCSimpleParticipantDiscoveryPlugin2Property &property) noexcept
{
    const DISCSimpleParticipantDiscoveryBasePlugin &base = *plugin.base;
    // The memory comes from malloc, so it is cleared first; a field that is not assigned below
    // reaches the channel as zero.
    memset(out, 0, sizeof(*out));
    // The whole common block is copied before single fields are replaced. Done later, this copy
    // would bring back the base's QoS and object ids over SPDP2's own.
    out->common = base.property.channelSettings;
    out->common.writerQos = property.configWriter;
    out->common.readerQos = property.configReader;
    out->common.nonSecureWriterOid = PRES_PARTICIPANT_CONFIG_WRITER_OID;
    out->common.secureWriterOid = PRES_PARTICIPANT_CONFIG_SECURE_WRITER_OID;
    out->common.nonSecureReaderOid = PRES_PARTICIPANT_CONFIG_READER_OID;
    out->common.secureReaderOid = PRES_PARTICIPANT_CONFIG_SECURE_READER_OID;
    // This is the same period that rtpsPeersUsed compares with the announcement period, so
    // changing its source here means changing it there too.
    out->livelinessPeriod = base.property.configChannelPeriod;
    // Reduces the base's flag to exactly 0 or 1, and the next decision builds on it.
    const int32_t secure = base.secureParticipantDiscovery != 0 ? 1 : 0;
    out->common.secureEnabled = secure;
    // The participant is asked only when security is on. Security off gives 1; security on with
    // unauthenticated participants allowed gives 1; security on with them refused gives 0. The
    // non-secure variant is therefore dropped only when the secure one exists, and at least one of
    // the two is always enabled.
    out->common.nonSecureEnabled =
        secure && !PRESParticipant_areUnauthenticatedParticipantsAllowed(base.participant) ? 0 : 1;
}

/* Installs listener in place of the copy the channel gave the service, so
 * that the callbacks find the plug-in record from the listener. */
bool installReaderListener(PRESParticipantChannelReader *reader, PRESPsReaderListener *listener, int32_t mask,
                           VRAKWorker *worker) noexcept
{
    // A missing reader counts as success, so callers can pass both the secure and the non-secure
    // reader without first finding out which variants the channel has.
    if (reader == nullptr || reader->reader == nullptr) return true;
    // The service's reason stays local and is dropped; callers learn only whether the installation
    // worked and write their own log line.
    PRESReturnCode_t reason = PRES_RETURN_OK;
    return PRESPsService_setLocalEndpointListener(reader->reader->service, &reason, reader->reader, listener, 0, mask,
                                                  worker) != 0;
}

// Gives the plug-in its base, either by sharing the one passed in or by creating a new one. With a
// shared base, the participant, manager, peers, exclusive areas and property are not used here. On
// failure plugin->base may be null or already set; nothing is undone here, because the
// constructor's failure path cleans up both cases.
bool createBase(Spdp2 *plugin, DISCSimpleParticipantDiscoveryBasePlugin *base, PRESParticipant *participant,
                DISCPluginManager *manager, const ORXNetioLocator *peers, int32_t peerCount,
                VRAKExclusiveArea *readerGroupEa, VRAKExclusiveArea *writerGroupEa,
                const DISCSimpleParticipantDiscoveryPlugin2Property *property, VRAKWorker *worker) noexcept
{
    if (base != nullptr) {
        // The plug-in now holds a reference of its own, which spdp2Free gives back through the
        // base's delete. Without the increment, that delete would give up a reference belonging to
        // another holder.
        ++base->refCount;
        plugin->base = base;
        return true;
    }
    // The listener's address is handed over here, so fillListeners must have run before, and the
    // plug-in record must not move afterwards.
    plugin->base = DISCSimpleParticipantDiscoveryBasePlugin_new(participant, manager, peers, peerCount, readerGroupEa,
                                                                writerGroupEa, &property->base,
                                                                &plugin->announcementReaderListener, worker);
    if (plugin->base == nullptr) {
        SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, SPDP2_NEW_METHOD, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s",
                      "SPDP2 base plugin.");
        return false;
    }
    // The base may come without an announcement channel; there is then no reader to fit with a
    // listener, and the step still succeeds.
    PRESParticipantAnnouncementChannel *channel = plugin->base->announcementChannel;
    if (channel != nullptr &&
        !installReaderListener(channel->channel.nonSecureReader, &plugin->announcementReaderListener,
                               SPDP2_ANNOUNCEMENT_READER_STATUS_MASK, worker)) {
        SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, SPDP2_NEW_METHOD, ORX_LOG_FAILED_TO_SET_TEMPLATE, "%s",
                      "announcement reader listener.");
        return false;
    }
    return true;
}

// Makes the configuration type known to the participant. It reads the participant from the base,
// so it follows createBase, and it precedes createConfigChannel, which names the same type when it
// creates the channel.
bool registerConfigType(Spdp2 *plugin, VRAKWorker *worker) noexcept
{
    // The result is a pointer to a pointer, and both levels are tested, since the inner one is
    // what gets registered.
    PRESTypePlugin **typePlugin = DISCBuiltinTopicParticipantConfigDataPlugin_assert(1);
    if (typePlugin == nullptr || *typePlugin == nullptr) {
        SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, SPDP2_NEW_METHOD, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE, "%s Plugin.",
                      DISC_SPDP2_CONFIG_TYPE_NAME);
        return false;
    }
    PRESReturnCode_t reason = PRES_RETURN_OK;
    if (!PRESParticipant_registerType(plugin->base->participant, &reason, *typePlugin, DISC_SPDP2_CONFIG_TYPE_NAME,
                                      nullptr, worker)) {
        SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, SPDP2_NEW_METHOD, ORX_LOG_FAILED_TO_REGISTER_TEMPLATE, "%s type.",
                      DISC_SPDP2_CONFIG_TYPE_NAME);
        return false;
    }
    return true;
}

// Creates the configuration channel from a temporary property and then points its readers at the
// listener record inside the plug-in. When installing a listener fails, the channel stays in
// plugin->configChannel so that the constructor's failure path can finalize and free it.
bool createConfigChannel(Spdp2 *plugin, const DISCSimpleParticipantDiscoveryPlugin2Property *property,
                         VRAKWorker *worker) noexcept
{
    auto *channelProperty =
        static_cast<PRESParticipantConfigChannelProperty *>(malloc(sizeof(PRESParticipantConfigChannelProperty)));
    if (channelProperty == nullptr) {
        SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, SPDP2_NEW_METHOD, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "%s",
                      "configProperty.");
        return false;
    }
    buildConfigChannelProperty(channelProperty, *plugin, *property);
    DISCSimpleParticipantDiscoveryBasePlugin *base = plugin->base;
    // The participant, both exclusive areas and the participant properties come from the base, so
    // a plug-in built on a shared base works with the values of that base and not with the
    // constructor's arguments.
    plugin->configChannel = PRESParticipantConfigChannel_new(
        base->participant, base->readerGroupEa, base->writerGroupEa, channelProperty, &base->participantProperties,
        DISC_SPDP2_CONFIG_TOPIC_NAME, DISC_SPDP2_CONFIG_SECURE_TOPIC_NAME, DISC_SPDP2_CONFIG_TYPE_NAME,
        &plugin->configReaderListener, worker);
    // The property is needed only for the creation call. Freeing it before the result is tested
    // lets one call serve both outcomes.
    free(channelProperty);
    if (plugin->configChannel == nullptr) {
        SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, SPDP2_NEW_METHOD, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s",
                      "participant config channel.");
        return false;
    }
    PRESParticipantChannel &channel = plugin->configChannel->channel;
    // Both variants get the same record. A variant that does not exist passes as success, and a
    // failure on the non-secure reader stops before the secure one is tried.
    if (!installReaderListener(channel.nonSecureReader, &plugin->configReaderListener, SPDP2_CONFIG_READER_STATUS_MASK,
                               worker) ||
        !installReaderListener(channel.secureReader, &plugin->configReaderListener, SPDP2_CONFIG_READER_STATUS_MASK,
                               worker)) {
        SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, SPDP2_NEW_METHOD, ORX_LOG_FAILED_TO_SET_TEMPLATE, "%s",
                      "config reader listener.");
        return false;
    }
    return true;
}

/* RTPS peers are used when configChannelPeriod is strictly shorter than
 * the announcement period. */
bool rtpsPeersUsed(const DISCSimpleParticipantDiscoveryBasePluginProperty &property) noexcept
{
    // The comparison is strict. With a configuration period of 1 s and an announcement period of
    // 30 s the result is negative and peers are used; with 30 s and 30 s it is zero and they are
    // not.
    return ORXNtpTime_compare(&property.configChannelPeriod, &property.announcementChannelProperty.announcementPeriod) <
           0;
}

// Creates the pool that supplies the nodes of the RTPS peer list. When peers are not used it
// succeeds without a pool and leaves rtpsPeerPool null, which is what spdp2Free tests before it
// touches the list or the pool.
bool createRtpsPeerPool(Spdp2 *plugin) noexcept
{
    if (!rtpsPeersUsed(plugin->base->property)) return true;
    VRAKFastBufferPoolProperty poolProperty = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
    poolProperty.growth.initial = 2;
    poolProperty.growth.maximal = -1;
    poolProperty.growth.increment = -1;
    // Each buffer holds exactly one locator list node, so the pool has to be used with
    // rtpsPeerList and no other element type.
    plugin->rtpsPeerPool =
        VRAKFastBufferPool_newWithParams((int32_t)sizeof(ORXNetioLocatorInlineNode), 8, nullptr, nullptr, nullptr,
                                         nullptr, &poolProperty, "struct ORXNetioLocatorInlineNode", 0);
    if (plugin->rtpsPeerPool == nullptr) {
        SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, SPDP2_NEW_METHOD, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "%s",
                      "RTPS peer destinations pool");
        return false;
    }
    VRAKInlineList_init(&plugin->rtpsPeerList);
    return true;
}

// Fills the getBuiltinEndpoints slot without touching the word it is given, so the value the
// caller put there stands as it is.
void emptyListenerSlot(const PdpListener *, DISCParticipantDiscoveryPlugin *, uint32_t *, void *, VRAKWorker *) noexcept
{}

// Nothing is done before a remote participant is ignored; the slot still holds a callable function
// and not a null pointer.
void emptyIgnoredSlot(const PdpListener *, DISCParticipantDiscoveryPlugin *, const MIGRtpsGuid *, void *,
                      VRAKWorker *) noexcept
{}

// The teardown work is done in localDeleted, before the local participant goes, which leaves
// nothing to do once it is gone.
void emptyAfterDeletedSlot(const PdpListener *, DISCParticipantDiscoveryPlugin *, const MIGRtpsGuid *, void *,
                           VRAKWorker *) noexcept
{}

} // namespace

/* ---- PDP listener slots (declared here: only the record names them) ---- */

namespace {

void localEnabled(const PdpListener *listener, DISCParticipantDiscoveryPlugin *handle,
                  const DISCBuiltinTopicParticipantData *local, void *storage, VRAKWorker *worker) noexcept;
void remoteEnabled(const PdpListener *listener, DISCParticipantDiscoveryPlugin *handle,
                   const DISCBuiltinTopicParticipantData *remote, const DISCParticipantBootstrapInfo *bootstrap,
                   void *storage, VRAKWorker *worker) noexcept;
void remoteAuthenticated(const PdpListener *listener, DISCParticipantDiscoveryPlugin *handle,
                         const DISCBuiltinTopicParticipantData *remote, const DISCParticipantBootstrapInfo *bootstrap,
                         void *storage, VRAKWorker *worker) noexcept;
void localChanged(const PdpListener *listener, DISCParticipantDiscoveryPlugin *handle,
                  const DISCBuiltinTopicParticipantData *local, void *storage, uint64_t *change,
                  VRAKWorker *worker) noexcept;
void remoteChanged(const PdpListener *listener, DISCParticipantDiscoveryPlugin *handle,
                   const DISCBuiltinTopicParticipantData *announced, const DISCBuiltinTopicParticipantData *stored,
                   const DISCParticipantBootstrapInfo *bootstrap, void *storage, VRAKWorker *worker) noexcept;
void remoteRemoved(const PdpListener *listener, DISCParticipantDiscoveryPlugin *handle, const MIGRtpsGuid *guid,
                   const PRESLocatorQosPolicy *multicast, const PRESLocatorQosPolicy *unicast, int32_t keepDestinations,
                   void *storage, VRAKWorker *worker) noexcept;
void localDeleted(const PdpListener *listener, DISCParticipantDiscoveryPlugin *handle, const MIGRtpsGuid *guid,
                  void *storage, VRAKWorker *worker) noexcept;
void configWriterRemoved(const PdpListener *listener, DISCParticipantDiscoveryPlugin *handle,
                         const MIGRtpsGuid *writerGuid, VRAKWorker *worker) noexcept;

// Fills the three listener records embedded in the plug-in. It has to run before createBase and
// createConfigChannel, which pass on the addresses of the reader listeners, and before
// registration, which passes on pdpListener. Since addresses are handed out, the records must live
// as long as the plug-in does.
void fillListeners(Spdp2 *plugin) noexcept
{
    // The slots left null are statuses for which the plug-in has no operation. When one is filled
    // in, check that the status mask used at installation covers it as well.
    plugin->announcementReaderListener = PRESPsReaderListener{
        .onRequestedDeadlineMissed = nullptr,
        .onRequestedIncompatibleQos = nullptr,
        .onSampleRejected = DISCSimpleDiscoveryPluginReaderListener_onSampleRejected,
        .onLivelinessChanged = nullptr,
        .onSampleLost = DISCSimpleDiscoveryPluginReaderListener_onSampleLost,
        .onSubscriptionMatch = nullptr,
        .onDataAvailable = DISCParticipantAnnouncementChannelReaderListenerSpdp2_onDataAvailable,
        .onReaderStatus7 = nullptr,
        .onDataOnReaders = nullptr,
    };
    // The configuration listener starts as a copy, so rejected and lost samples are handled by the
    // same functions on both channels. Only the two slots replaced below differ, which is why this
    // must come after the announcement listener is complete.
    plugin->configReaderListener = plugin->announcementReaderListener;
    // Liveliness changes are followed on the configuration readers only; the announcement listener
    // leaves this slot null.
    plugin->configReaderListener.onLivelinessChanged = DISCParticipantConfigChannelReader_onLivelinessChanged;
    plugin->configReaderListener.onDataAvailable = DISCParticipantConfigChannelReader_onDataAvailable;
    // This is the record the manager calls through. Its pluginObject leads each slot back to this
    // plug-in, even when several plug-ins share one base.
    plugin->pdpListener = PdpListener{
        .compareCookieValues = DISCSimpleDiscoveryPluginPDFListener_compare,
        .getBuiltinEndpoints = emptyListenerSlot,
        .onAfterLocalParticipantEnabled = localEnabled,
        .onAfterRemoteParticipantEnabled = remoteEnabled,
        .onAfterRemoteParticipantAuthenticated = remoteAuthenticated,
        .onAfterLocalParticipantChanged = localChanged,
        .onAfterRemoteParticipantChanged = remoteChanged,
        .onBeforeRemoteParticipantIgnored = emptyIgnoredSlot,
        .onBeforeRemoteParticipantRemoved = remoteRemoved,
        .onBeforeLocalParticipantDeleted = localDeleted,
        .onAfterLocalParticipantDeleted = emptyAfterDeletedSlot,
        .onBeforeReauthenticatedRemoteParticipantConfigWriterRemoved = configWriterRemoved,
        .pluginObject = plugin,
    };
}

/* Writes the local participant's data on both configuration writers. */
bool writeLocalConfiguration(Spdp2 *plugin, const DISCBuiltinTopicParticipantData *local, VRAKWorker *worker) noexcept
{
    // The write is given a copy, so the fields of the caller's record cannot be changed through
    // it. The copy is shallow: pointers such as parameter still lead to the caller's data, which
    // must stay valid during the call.
    DISCBuiltinTopicParticipantData sample = *local;
    return PRESParticipantChannel_write(&plugin->configChannel->channel, nullptr, 1, 1, &sample, worker) != 0;
}

// Brings discovery up in a fixed order: the base, the configuration channel, the enabled flag,
// then the first configuration sample. A failure in the base or the channel ends the sequence with
// the flag still clear, and localChanged then refuses to write.
void localEnabled(const PdpListener *listener, DISCParticipantDiscoveryPlugin *handle,
                  const DISCBuiltinTopicParticipantData *local, void *storage, VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "DISCSimpleParticipantDiscoveryPlugin2PDFListener_onAfterLocalParticipantEnabled";
    Spdp2DiscoveryCategory category(worker);
    Spdp2 *plugin = spdp2Of(listener);
    if (!DISCSimpleParticipantDiscoveryBasePluginPDFListener_onAfterLocalParticipantEnabled(listener, handle, local,
                                                                                            storage, worker)) {
        SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_ENABLE_TEMPLATE, "%s", "SPDP base plugin");
        return;
    }
    if (!PRESParticipantConfigChannel_enable(plugin->configChannel, worker)) {
        SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_ENABLE_TEMPLATE, "%s",
                      "participant config channel\n");
        return;
    }
    // Set before the first write, and not taken back if that write fails. A failed first sample is
    // only a warning: the plug-in stays enabled, and a later localChanged writes the configuration
    // again.
    spdp2SetEnabled(plugin, 1);
    if (!writeLocalConfiguration(plugin, local, worker)) {
        SDP_PARAM_LOG(ORX_LOG_BIT_WARNING, METHOD, ORX_LOG_FAILED_TO_SEND_TEMPLATE, "%s",
                      "Failed to write SPDP2 participant config sample.");
        return;
    }
    SDP_PARAM_LOG(ORX_LOG_BIT_LOCAL, METHOD, ORX_LOG_ENABLE_TEMPLATE,
                  "Announcing enabled participant: 0x%08X,0x%08X,0x%08X:0x%08X using SPDP2.\n", local->key.hostId,
                  local->key.appId, local->key.instanceId, local->key.objectId);
}

// Sends the changed local data through the base first and then on the configuration channel.
// Before localEnabled has succeeded, or after localDeleted, the change is refused with a warning
// and nothing is sent.
void localChanged(const PdpListener *listener, DISCParticipantDiscoveryPlugin *handle,
                  const DISCBuiltinTopicParticipantData *local, void *storage, uint64_t *change,
                  VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "DISCSimpleParticipantDiscoveryPlugin2PDFListener_onAfterLocalParticipantChanged";
    Spdp2DiscoveryCategory category(worker);
    Spdp2 *plugin = spdp2Of(listener);
    if (!spdp2IsEnabled(plugin)) {
        SDP_PARAM_LOG(ORX_LOG_BIT_WARNING, METHOD, ORX_LOG_MODIFY_TEMPLATE, "%s",
                      "Attempting to modify local participant but active participant discovery plugin is not enabled.");
        return;
    }
    // The base receives null in place of change, and this function does not write to it either, so
    // the caller's value is left as it was.
    DISCSimpleParticipantDiscoveryBasePluginPDFListener_onAfterLocalParticipantChanged(listener, handle, local, storage,
                                                                                       nullptr, worker);
    (void)change; /* the channel's write reports no reason to hand on */
    if (!writeLocalConfiguration(plugin, local, worker)) {
        SDP_PARAM_LOG(ORX_LOG_BIT_WARNING, METHOD, ORX_LOG_FAILED_TO_SEND_TEMPLATE, "%s",
                      "Updated SPDP2 participant config sample.");
        return;
    }
    SDP_PARAM_LOG(ORX_LOG_BIT_LOCAL, METHOD, ORX_LOG_MODIFY_TEMPLATE,
                  "Announcing modified participant: 0x%08X,0x%08X,0x%08X:0x%08X using SPDP2.", local->key.hostId,
                  local->key.appId, local->key.instanceId, local->key.objectId);
}

// Lets the base handle the new participant first and then asserts its configuration endpoints. The
// base step yields no tested result, so the second step runs in every case, and its failure is
// logged without undoing the first.
void remoteEnabled(const PdpListener *listener, DISCParticipantDiscoveryPlugin *handle,
                   const DISCBuiltinTopicParticipantData *remote, const DISCParticipantBootstrapInfo *bootstrap,
                   void *storage, VRAKWorker *worker) noexcept
{
    static const char *const METHOD =
        "DISCSimpleParticipantDiscoveryPlugin2PDFListener_onAfterRemoteParticipantEnabled";
    Spdp2DiscoveryCategory category(worker);
    DISCSimpleParticipantDiscoveryBasePluginPDFListener_onAfterRemoteParticipantEnabled(listener, handle, remote,
                                                                                        bootstrap, storage, worker);
    if (!spdp2AssertRemoteConfigEndpoints(spdp2Of(listener), remote, worker)) {
        SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE,
                      "remote participant (GUID: 0x%08X,0x%08X,0x%08X) config endpoints", remote->key.hostId,
                      remote->key.appId, remote->key.instanceId);
    }
}

// Chooses which configuration endpoints an authenticated participant gets: the secure pair or the
// non-secure pair, never both in one call. The base has no part in this slot.
void remoteAuthenticated(const PdpListener *listener, DISCParticipantDiscoveryPlugin *,
                         const DISCBuiltinTopicParticipantData *remote, const DISCParticipantBootstrapInfo *, void *,
                         VRAKWorker *worker) noexcept
{
    static const char *const METHOD =
        "DISCSimpleParticipantDiscoveryPlugin2PDFListener_onAfterRemoteParticipantAuthenticated";
    Spdp2DiscoveryCategory category(worker);
    Spdp2 *plugin = spdp2Of(listener);
    const MIGRtpsGuid &guid = remote->key;
    PRESParticipantChannelRemoteData data;
    // The channel data borrows the locator arrays of remote->parameter, so it may be used only
    // while the caller's record is valid, here for the length of this call.
    spdp2ChannelRemoteData(&data, *remote->parameter);
    uint16_t vendorId = 0;
    int32_t authorized = 0;
    // The tests run from left to right, so the peer is looked up only when the base uses secure
    // discovery. A failed lookup counts as not authorized. With secure discovery on and authorized
    // equal to 0, the result is false and the non-secure endpoints are asserted.
    const bool secure = plugin->base->secureParticipantDiscovery &&
                        PRESParticipant_getRemoteParticipantPeerInfo(plugin->base->participant, &vendorId, &authorized,
                                                                     spdp2Prefix(guid), worker) &&
                        authorized;
    if (secure) {
        if (!PRESParticipantConfigChannel_assertRemoteSecureEndpoints(plugin->configChannel, spdp2Prefix(guid), &data,
                                                                      worker)) {
            SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE,
                          "Remote %s (guid: 0x%08X,0x%08X,0x%08X) secure participant config channel.", "DP",
                          guid.hostId, guid.appId, guid.instanceId);
        }
    } else if (!PRESParticipantConfigChannel_assertRemoteNonSecureEndpoints(plugin->configChannel, spdp2Prefix(guid),
                                                                            &data, worker)) {
        SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE,
                      "Remote %s (guid: 0x%08X,0x%08X,0x%08X) nonsecure participant config channel.", "DP", guid.hostId,
                      guid.appId, guid.instanceId);
    }
    SDP_PARAM_LOG(ORX_LOG_BIT_REMOTE, METHOD, ORX_LOG_AUTHENTICATION_TEMPLATE,
                  "Authenticated remote participant: 0x%08X,0x%08X,0x%08X:0x%08X.", guid.hostId, guid.appId,
                  guid.instanceId, guid.objectId);
}

/* A participant whose configuration has not arrived yet: its announcement
 * locators follow the bootstrap data, and it gets the local announcement
 * again. False (logged) when a step failed. */
bool refreshBootstrappedParticipant(Spdp2 *plugin, const DISCBuiltinTopicParticipantData *announced,
                                    const DISCBuiltinTopicParticipantData *stored, VRAKWorker *worker) noexcept
{
    static const char *const METHOD =
        "DISCSimpleParticipantDiscoveryPlugin2PDFListener_onAfterRemoteParticipantChanged";
    DISCSimpleParticipantDiscoveryBasePlugin *base = plugin->base;
    // The update carries the stored data under the announced key. It is a shallow copy, so the
    // locators it refers to belong to the stored record and must outlive the call.
    DISCBuiltinTopicParticipantData update = *stored;
    update.key = announced->key;
    if (!DISCSimpleParticipantDiscoveryBasePlugin_updateRemoteParticipantAnnouncementLocators(base, &announced->key,
                                                                                              &update, worker)) {
        SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE, "%s",
                      "remote participant locators");
        return false;
    }
    // A count of zero or less turns the repeated announcement off; the locators have been updated
    // by then, so this is a success.
    const int32_t resends = base->property.newParticipantAnnouncements;
    if (resends <= 0) return true;
    /* The answer goes to the participant's own checked and bounded
     * unicast locators (none usable: no answer), as for a new one. */
    ORXNetioLocator answer[DISC_SIMPLE_PARTICIPANT_DISCOVERY_ANSWER_LOCATORS_MAX];
    // Sending to all destinations needs no locators of the participant, so the lookup is skipped
    // and the count stays 0. That is why the test below looks at toAll before it reads 0 as having
    // nowhere to send.
    const bool toAll = base->property.resendToAllDestinations != 0;
    const int32_t count =
        toAll ? 0 : zeph::disc::detail::sdpAnswerLocators(base, stored->parameter, answer, METHOD, worker);
    if (!toAll && count == 0) return true;
    // An empty list and a null pointer are different requests here. With 5 resends and 2 usable
    // locators, the call gets an empty first list, a second list of 2 and the count 5. With toAll
    // it gets null for both lists and the count 5.
    const PRESPsWriterResendLocators none = {0, nullptr};
    // The list points into the answer array on this stack frame, so it is good only until this
    // function returns.
    const PRESPsWriterResendLocators unicast = {count, answer};
    PRESReturnCode_t reason = PRES_RETURN_OK;
    if (!PRESParticipantAnnouncementChannel_resend(base->announcementChannel, &reason, toAll ? nullptr : &none,
                                                   toAll ? nullptr : &unicast, resends, worker)) {
        SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_SEND_TEMPLATE, "%s",
                      "new_remote_participant_announcements");
        return false;
    }
    return true;
}

// Handles a changed remote participant according to whether its configuration is already complete.
// An incomplete one first goes through refreshBootstrappedParticipant; in both cases its
// configuration endpoints are then asserted again from the stored data.
void remoteChanged(const PdpListener *listener, DISCParticipantDiscoveryPlugin *,
                   const DISCBuiltinTopicParticipantData *announced, const DISCBuiltinTopicParticipantData *stored,
                   const DISCParticipantBootstrapInfo *, void *, VRAKWorker *worker) noexcept
{
    static const char *const METHOD =
        "DISCSimpleParticipantDiscoveryPlugin2PDFListener_onAfterRemoteParticipantChanged";
    Spdp2DiscoveryCategory category(worker);
    Spdp2 *plugin = spdp2Of(listener);
    const MIGRtpsGuid &guid = announced->key;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    // A result of 0 can mean that the configuration is incomplete or that the question could not
    // be answered. The reason tells the two apart, so it has to be tested before complete is used.
    const int32_t complete = PRESParticipant_isRemoteParticipantConfigComplete(plugin->base->participant, &reason,
                                                                               spdp2Prefix(guid), worker);
    if (reason != PRES_RETURN_OK) {
        SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                      "remote participant (GUID: 0x%08X,0x%08X,0x%08X) config status", guid.hostId, guid.appId,
                      guid.instanceId);
        return;
    }
    // A complete participant skips the refresh. If the refresh fails, the function stops before
    // the endpoints; the failure has already been logged there, so no second message is written.
    if (!complete && !refreshBootstrappedParticipant(plugin, announced, stored, worker)) return;
    // The endpoints follow the stored data and not the announced record, which serves here for its
    // key and for the refresh.
    if (!spdp2AssertRemoteConfigEndpoints(plugin, stored, worker)) {
        SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE,
                      "remote participant (GUID: 0x%08X,0x%08X,0x%08X) config endpoints", guid.hostId, guid.appId,
                      guid.instanceId);
        return;
    }
    SDP_PARAM_LOG(ORX_LOG_BIT_REMOTE, METHOD, ORX_LOG_UPDATE_TEMPLATE,
                  "remote participant (GUID: 0x%08X,0x%08X,0x%08X) updated from %s announcement", guid.hostId,
                  guid.appId, guid.instanceId, complete ? "config" : "bootstrap");
}

// Serves two kinds of removal. With keepDestinations equal to 0 the base does all the work.
// Otherwise the base is not called at all, and the participant's unicast locators are enabled as
// destinations of the announcement channel, so that announcements can still be sent to it.
void remoteRemoved(const PdpListener *listener, DISCParticipantDiscoveryPlugin *handle, const MIGRtpsGuid *guid,
                   const PRESLocatorQosPolicy *multicast, const PRESLocatorQosPolicy *unicast, int32_t keepDestinations,
                   void *storage, VRAKWorker *worker) noexcept
{
    static const char *const METHOD =
        "DISCSimpleParticipantDiscoveryPlugin2PDFListener_onBeforeRemoteParticipantRemoved";
    if (!keepDestinations) {
        DISCSimpleParticipantDiscoveryBasePluginPDFListener_onBeforeRemoteParticipantRemoved(
            listener, handle, guid, multicast, unicast, keepDestinations, storage, worker);
        return;
    }
    Spdp2 *plugin = spdp2Of(listener);
    // A null policy becomes an empty list of count 0, while a policy with 2 locators becomes a
    // list of 2 that borrows the policy's array. The multicast policy is not used on this path.
    PRESParticipantChannelLocatorList list = {unicast != nullptr ? (uint32_t)unicast->count : 0u,
                                              unicast != nullptr ? unicast->locators : nullptr};
    if (!PRESParticipantAnnouncementChannel_enableRemoteParticipantDestinations(plugin->base->announcementChannel,
                                                                                spdp2Prefix(*guid), &list, worker)) {
        SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_ENABLE_TEMPLATE,
                      "remote participant (GUID: 0x%08X,0x%08X,0x%08X) locators on participant announcement channel",
                      guid->hostId, guid->appId, guid->instanceId);
    }
}

// Takes the plug-in down before the local participant goes: takes are closed, the base and the
// configuration channel are shut down, and the entities are finalized. Failures are logged and the
// sequence goes on, so a failed step does not keep the later ones from running. The memory is not
// released here; that is left to spdp2Free.
void localDeleted(const PdpListener *listener, DISCParticipantDiscoveryPlugin *handle, const MIGRtpsGuid *guid,
                  void *storage, VRAKWorker *worker) noexcept
{
    static const char *const METHOD =
        "DISCSimpleParticipantDiscoveryPlugin2PDFListener_onBeforeLocalParticipantDeleted";
    Spdp2DiscoveryCategory category(worker);
    Spdp2 *plugin = spdp2Of(listener);
    /* No take of received samples may run while the readers go. */
    sdpTakesClose(&plugin->takes, METHOD);
    // If enabling never got as far as setting the flag, the shutdown steps are skipped and the
    // function goes straight to the entities, which exist from creation on.
    if (spdp2IsEnabled(plugin)) {
        DISCSimpleParticipantDiscoveryBasePluginPDFListener_onBeforeLocalParticipantDeleted(listener, handle, guid,
                                                                                            storage, worker);
        if (!PRESParticipantConfigChannel_shutdown(plugin->configChannel, worker)) {
            SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_DELETE_TEMPLATE, "%s",
                          "Failed to shutdown participant config channel.");
        }
        // Cleared even when the channel's shutdown failed, so that a later local change is refused
        // and not written to a channel being torn down.
        spdp2SetEnabled(plugin, 0);
    }
    // Runs whether or not the plug-in was enabled, and after the shutdown, so the channels are
    // stopped before their entities are removed.
    if (!spdp2FinalizeEntities(plugin, worker)) {
        SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "%s", "SPDP base plugin entities");
    }
    SDP_PARAM_LOG(ORX_LOG_BIT_LOCAL, METHOD, ORX_LOG_DELETE_TEMPLATE,
                  "Local participant (GUID: 0x%08X,0x%08X,0x%08X:0x%08X).", guid->hostId, guid->appId, guid->instanceId,
                  guid->objectId);
}

// Tells the manager that a remote participant is authenticating again when its configuration
// writer is about to be removed. The manager is reached through the handle, so the listener and
// the plug-in record are not needed.
void configWriterRemoved(const PdpListener *, DISCParticipantDiscoveryPlugin *handle, const MIGRtpsGuid *writerGuid,
                         VRAKWorker *worker) noexcept
{
    static const char *const METHOD =
        "DISCSimpleParticipantDiscoveryPlugin2PDFListener_onBeforeReauthenticatedRemoteParticipantConfigWriterRemoved";
    // The slot receives the writer's GUID, but the manager is asked about a participant. The two
    // share the prefix, so the prefix is kept and the participant's GUID is built from it.
    const MIGRtpsGuid participant = spdp2ParticipantGuid(*spdp2Prefix(*writerGuid));
    int32_t reason = 0;
    if (!DISCPluginManager_setRemoteParticipantIsReauthenticating(handle->base._manager, &reason, nullptr, 1,
                                                                  &participant, worker)) {
        SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_SET_TEMPLATE, "%s",
                      "remove remote participant flag");
    }
}

} // namespace

/* ---- Shared steps ---- */

namespace zeph::disc::detail {

// Reduces a participant's parameters to what a channel needs for its remote endpoints. The scalars
// are copied, but the locator lists take over only count and pointer, so the result must not be
// used after the parameter's arrays are gone.
void spdp2ChannelRemoteData(PRESParticipantChannelRemoteData *out, const PRESParticipantParameter &parameter) noexcept
{
    // Fields of the channel data that have no source in the parameter stay zero and do not hold
    // whatever was on the caller's stack.
    memset(out, 0, sizeof(*out));
    out->vendorId = parameter.vendorId;
    out->productVersion = parameter.productVersion;
    out->leaseDuration = parameter.leaseDuration;
    out->builtinEndpointMask = parameter.builtinEndpointMask;
    out->vendorBuiltinEndpointMask = parameter.vendorBuiltinEndpointMask;
    out->metatrafficUnicastLocators = {parameter.metatrafficUnicastLocators.count,
                                       parameter.metatrafficUnicastLocators.locators};
    out->metatrafficMulticastLocators = {parameter.metatrafficMulticastLocators.count,
                                         parameter.metatrafficMulticastLocators.locators};
}

// Removes the entities of the base and of the configuration channel but frees neither record. Both
// pointers may be null, because the constructor also calls this for a plug-in whose creation
// stopped halfway. A failure in the base does not keep the channel from being finalized.
bool spdp2FinalizeEntities(DISCSimpleParticipantDiscoveryPlugin2 *plugin, VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "DISCSimpleParticipantDiscoveryPlugin2_finalizeEntities";
    bool ok = true;
    if (plugin->base != nullptr && !DISCSimpleParticipantDiscoveryBasePlugin_finalizeEntities(plugin->base, worker)) {
        SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "%s", "SPDP base plugin entities");
        ok = false;
    }
    if (plugin->configChannel != nullptr &&
        !PRESParticipantConfigChannel_finalizeEntities(plugin->configChannel, worker)) {
        SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "%s", "participant config channel");
    }
    return ok;
}

// Releases the memory of the record and of what it owns. It is the function handed to
// sdpTakesInitialize. The entities must have been finalized before, since nothing in here removes
// them.
void spdp2Free(DISCSimpleParticipantDiscoveryPlugin2 *plugin) noexcept
{
    /* No event holds the record any more (SdpEventTakes.h). */
    if (plugin->rtpsPeerPool != nullptr) {
        // The nodes go back to the pool before the pool is deleted; in the other order the list
        // would still refer to memory that is gone.
        ORXNetioLocatorInlineList_finalizeEA(&plugin->rtpsPeerList, plugin->rtpsPeerPool);
        VRAKFastBufferPool_delete(plugin->rtpsPeerPool);
    }
    // Gives back the reference from createBase, whether it was taken on a shared base or came with
    // a new one.
    DISCSimpleParticipantDiscoveryBasePlugin_delete(plugin->base);
    // Only the channel's own memory is released here. If creation never reached the channel, the
    // pointer is null and free does nothing.
    free(plugin->configChannel);
    // This comes last, because the steps above read their pointers from the record.
    free(plugin);
}

} // namespace zeph::disc::detail

/* ---- Exported operations ---- */

void DISCSimpleParticipantDiscoveryPlugin2Property_initialize(
    struct DISCSimpleParticipantDiscoveryPlugin2Property *property) noexcept
{
    // Clearing comes before the three initializers: it gives zero to whatever they leave alone,
    // and after them it would wipe out the defaults they set.
    memset(property, 0, sizeof(*property));
    DISCSimpleParticipantDiscoveryBasePluginProperty_initialize(&property->base);
    PRESPsSrReaderProperty_initialize(&property->configReader);
    PRESPsSrWriterProperty_initialize(&property->configWriter);
}

// Builds the plug-in in steps that each depend on the one before and returns it only after
// registration has succeeded. On failure the result is null, what was built is taken down again,
// and the reference taken on a passed base is handed back with the record. The property must not
// be null, since it is read without a test.
struct DISCSimpleParticipantDiscoveryPlugin2 *DISCSimpleParticipantDiscoveryPlugin2_new(
    struct DISCSimpleParticipantDiscoveryBasePlugin *base, struct PRESParticipant *participant,
    struct DISCPluginManager *manager, const struct ORXNetioLocator *peers, int32_t peerCount,
    struct VRAKExclusiveArea *readerGroupEa, struct VRAKExclusiveArea *writerGroupEa,
    const struct DISCSimpleParticipantDiscoveryPlugin2Property *property, struct VRAKWorker *worker) noexcept
{
    // The zeroed memory is relied on: base, configChannel and rtpsPeerPool must read as null until
    // their step has run, because the cleanup tests them to see how far creation came.
    auto *plugin = static_cast<Spdp2 *>(calloc(1, sizeof(Spdp2)));
    if (plugin == nullptr) {
        SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, SPDP2_NEW_METHOD, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                      "DISCSimpleParticipantDiscoveryPlugin2 (%lu bytes).", (unsigned long)sizeof(Spdp2));
        return nullptr;
    }
    // Set up directly after the allocation, before any step that can fail or let callbacks in. The
    // lambda captures nothing, so it can serve as a plain function, and it gets the plug-in back
    // as owner.
    sdpTakesInitialize(&plugin->takes, plugin,
                       [](void *owner) { spdp2Free(static_cast<DISCSimpleParticipantDiscoveryPlugin2 *>(owner)); });
    plugin->manager = manager;
    plugin->rtpsPeerAnnouncementEventListener.onEvent =
        DISCSimpleParticipantDiscoveryPlugin2_onSendRtpsPeerAnnouncementEvent;
    // The list is made a valid empty list here because createRtpsPeerPool returns before its own
    // initialization when no peers are used.
    VRAKInlineList_init(&plugin->rtpsPeerList);
    // Has to come before the creation steps, which pass the addresses of these records to the base
    // and to the channel.
    fillListeners(plugin);
    // The chain stops at the first failure. The order matters: the type is registered with the
    // base's participant, and the channel uses both the base and the registered type name. After a
    // failed type registration, for example, configChannel and rtpsPeerPool are still null.
    bool ok = createBase(plugin, base, participant, manager, peers, peerCount, readerGroupEa, writerGroupEa, property,
                         worker) &&
              registerConfigType(plugin, worker) && createConfigChannel(plugin, property, worker) &&
              createRtpsPeerPool(plugin);
    /* Registration last: the manager has no way to forget a listener
     * record, so nothing may fail after it. */
    if (ok &&
        !DISCSimpleParticipantDiscoveryBasePlugin_registerPlugin(plugin->base, manager, &plugin->pdpListener, worker)) {
        SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, SPDP2_NEW_METHOD, ORX_LOG_FAILED_TO_REGISTER_TEMPLATE, "%s",
                      "SPDP2 base plugin.");
        ok = false;
    }
    if (ok) return plugin;
    // The entities must be removed before the record is deleted, because spdp2Free releases the
    // configuration channel with a plain free and would leave its readers and writers behind.
    if (!spdp2FinalizeEntities(plugin, worker)) {
        SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, SPDP2_NEW_METHOD, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "%s", "SPDP2 entities.");
    }
    DISCSimpleParticipantDiscoveryPlugin2_delete(plugin);
    return nullptr;
}

// Sets the listener of one configuration reader in up to two steps. The channel takes it first; if
// it carries the plug-in's own data callback, the service is then given the record inside the
// plug-in. The plug-in must be fully created, since the channel pointer is used without a test.
int32_t DISCSimpleParticipantDiscoveryPlugin2_setConfigReaderListener(
    struct DISCSimpleParticipantDiscoveryPlugin2 *plugin, PRESReturnCode_t *failReason, uint32_t readerOid,
    const struct PRESPsReaderListener *listener, struct VRAKWorker *worker) noexcept
{
    PRESParticipantChannel *channel = &plugin->configChannel->channel;
    if (!PRESParticipantChannel_setReaderListener(channel, failReason, readerOid, listener,
                                                  DISC_SPDP2_CONFIG_READER_LISTENER_MASK, worker)) {
        return 0;
    }
    // A null listener or one with another data callback is finished after the first step, because
    // only the plug-in's own operation needs to find its way back from the listener record to the
    // plug-in.
    if (listener == nullptr || listener->onDataAvailable != DISCParticipantConfigChannelReader_onDataAvailable) {
        return 1;
    }
    /* The plug-in's own operations find the plug-in from the record they
     * are called with: give the service the record inside the plug-in, not
     * the channel's copy. */
    PRESParticipantChannelReader *reader =
        readerOid == PRES_PARTICIPANT_CONFIG_SECURE_READER_OID ? channel->secureReader : channel->nonSecureReader;
    // If the chosen reader does not exist, installReaderListener reports success, so this returns
    // 1 in that case as well.
    return installReaderListener(reader, &plugin->configReaderListener, SPDP2_CONFIG_READER_STATUS_MASK, worker) ? 1
                                                                                                                 : 0;
}

// The object id selects the reader whose listener is read. As with the setter, the configuration
// channel must exist.
int32_t
DISCSimpleParticipantDiscoveryPlugin2_getConfigReaderListener(struct DISCSimpleParticipantDiscoveryPlugin2 *plugin,
                                                              struct PRESPsReaderListener *listener,
                                                              uint32_t readerOid) noexcept
{
    return PRESParticipantChannel_getReaderListener(&plugin->configChannel->channel, listener, readerOid);
}

// Gives access to the non-secure configuration reader only, even when secure discovery is in use.
struct PRESPsReader *
DISCSimpleParticipantDiscoveryPlugin2_getConfigReader(struct DISCSimpleParticipantDiscoveryPlugin2 *plugin) noexcept
{
    return PRESParticipantChannel_getNonsecureReader(&plugin->configChannel->channel);
}

// Removes a remote participant on request, given only its prefix. A result of 0 covers both a
// request that cannot be carried out, because an argument, the base or its handle is null, and a
// removal that failed.
int32_t
DISCSimpleParticipantDiscoveryPlugin2_removeRemoteParticipant(struct DISCSimpleParticipantDiscoveryPlugin2 *plugin,
                                                              const struct MIGRtpsGuidPrefix *prefix,
                                                              struct VRAKWorker *worker) noexcept
{
    if (plugin == nullptr || plugin->base == nullptr || plugin->base->pdpHandle == nullptr || prefix == nullptr) {
        return 0;
    }
    // The full participant GUID is built from the prefix, and the removal is passed on with the
    // disposed state and the announcement writer's object id, not with those of the configuration
    // channel.
    return spdp2RemoveRemoteParticipant(plugin, spdp2ParticipantGuid(*prefix), PRES_INSTANCE_STATE_DISPOSED, nullptr,
                                        SPDP2_ANNOUNCEMENT_WRITER_OID, worker)
               ? 1
               : 0;
}
