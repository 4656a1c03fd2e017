/* The base plug-in's listener callbacks (what both simple participant
 * discovery plug-ins do for the local participant's enabling, change and
 * deletion and for remote participants coming and going), and the
 * sample-lost and sample-rejected operations of the simple plug-ins'
 * reader listeners. Each callback runs with the "Discovery" log category. */
#include <string.h>

#include "disc/simple_discovery_plugin/SimpleParticipantDiscoveryBasePlugin_impl.h"
#include "pres/participant/LocatorQosPolicy.h"
#include "pres/participant/Participant.h"

namespace {

/* The prefix words of a GUID (its first three words). */
MIGRtpsGuidPrefix prefixOf(const MIGRtpsGuid *guid)
{
    return MIGRtpsGuidPrefix{guid->hostId, guid->appId, guid->instanceId};
}

/* The participant data's metatraffic locators as the channel takes them. */
struct RemoteLocators {
    PRESParticipantChannelLocatorList multicast;
    PRESParticipantChannelLocatorList unicast;
};

RemoteLocators locatorsOf(const PRESParticipantParameter *remote)
{
    RemoteLocators l;
    l.multicast = {(uint32_t)remote->metatrafficMulticastLocators.count, remote->metatrafficMulticastLocators.locators};
    l.unicast = {(uint32_t)remote->metatrafficUnicastLocators.count, remote->metatrafficUnicastLocators.locators};
    return l;
}

PRESParticipantChannelRemoteData channelDataOf(const PRESParticipantParameter *remote)
{
    PRESParticipantChannelRemoteData data;
    memset(&data, 0, sizeof(data));
    const RemoteLocators l = locatorsOf(remote);
    data.vendorId = remote->vendorId;
    data.productVersion = remote->productVersion;
    data.leaseDuration = remote->leaseDuration;
    data.builtinEndpointMask = remote->builtinEndpointMask;
    data.vendorBuiltinEndpointMask = remote->vendorBuiltinEndpointMask;
    data.metatrafficMulticastLocators = l.multicast;
    data.metatrafficUnicastLocators = l.unicast;
    return data;
}

int32_t assertRemoteLocators(DISCSimpleParticipantDiscoveryBasePlugin *base, const MIGRtpsGuid *guid,
                             const PRESParticipantParameter *remote, const char *method, VRAKWorker *worker)
{
    if (!base->acceptUnknownPeers) return 1; /* the initial peers alone are destinations */
    const PRESParticipantChannelRemoteData data = channelDataOf(remote);
    const MIGRtpsGuidPrefix prefix = prefixOf(guid);
    if (PRESParticipantAnnouncementChannel_assertRemoteParticipantDestinations(base->announcementChannel, &prefix,
                                                                               &data, worker)) {
        return 1;
    }
    SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE,
                  "remote participant (GUID: 0x%08X,0x%08X,0x%08X) locators", guid->hostId, guid->appId,
                  guid->instanceId);
    return 0;
}

int32_t removeRemoteLocators(DISCSimpleParticipantDiscoveryBasePlugin *base, const MIGRtpsGuid *guid,
                             const PRESParticipantChannelLocatorList *multicast,
                             const PRESParticipantChannelLocatorList *unicast, const char *method, VRAKWorker *worker)
{
    const MIGRtpsGuidPrefix prefix = prefixOf(guid);
    if (PRESParticipantAnnouncementChannel_removeRemoteParticipantLocators(base->announcementChannel, &prefix,
                                                                           multicast, unicast, worker)) {
        return 1;
    }
    SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILED_TO_DELETE_TEMPLATE,
                  "remote participant (GUID: 0x%08X,0x%08X,0x%08X) locators", guid->hostId, guid->appId,
                  guid->instanceId);
    return 0;
}

/* The local participant's data as announced: the announced lease. */
void setAnnouncedLease(DISCSimpleParticipantDiscoveryBasePlugin *base, const DISCBuiltinTopicParticipantData *local)
{
    if (local->parameter != nullptr) local->parameter->leaseDuration = base->property.announcedLeaseDuration;
}

} // namespace

/* ---- Remote participants ---------------------------------------------------------------- */

void DISCSimpleParticipantDiscoveryBasePlugin_remoteParticipantDiscovered(
    struct DISCSimpleParticipantDiscoveryBasePlugin *base, const struct MIGRtpsGuid *remoteGuid,
    const struct PRESParticipantParameter *remote, struct VRAKWorker *worker) noexcept
{
    const char *const method = "DISCSimpleParticipantDiscoveryBasePlugin_remoteParticipantDiscovered";
    (void)assertRemoteLocators(base, remoteGuid, remote, method, worker);
    const DISCSimpleParticipantDiscoveryBasePluginProperty &p = base->property;
    const MIGRtpsGuid &g = base->announcementChannel->channel.guid;
    SDP_PARAM_LOG(ORX_LOG_BIT_REMOTE, method, ORX_LOG_SENDING_TEMPLATE,
                  "%d new remote participant announcements to newly discovered remote participant from "
                  "0x%08X,0x%08X,0x%08X:0x%08X",
                  p.newParticipantAnnouncements, g.hostId, g.appId, g.instanceId, g.objectId);
    if (p.newParticipantAnnouncements <= 0) return;
    int32_t ok;
    if (p.resendToAllDestinations) {
        ok = zeph::disc::detail::sdpResend(base, nullptr, 0, nullptr, 0, p.newParticipantAnnouncements, worker);
    } else {
        ORXNetioLocator answer[DISC_SIMPLE_PARTICIPANT_DISCOVERY_ANSWER_LOCATORS_MAX];
        const int32_t count = zeph::disc::detail::sdpAnswerLocators(base, remote, answer, method, worker);
        /* None: no answer (an empty list would mean every destination). */
        if (count == 0) return;
        ok = zeph::disc::detail::sdpResend(base, nullptr, 0, answer, count, p.newParticipantAnnouncements, worker);
    }
    if (!ok) SDP_LOG(ORX_LOG_BIT_ERROR, method, DISC_LOG_SDP_RESEND_ERROR);
}

int32_t DISCSimpleParticipantDiscoveryBasePlugin_updateRemoteParticipantAnnouncementLocators(
    struct DISCSimpleParticipantDiscoveryBasePlugin *base, const struct MIGRtpsGuid *remoteGuid,
    const struct DISCBuiltinTopicParticipantData *remote, struct VRAKWorker *worker) noexcept
{
    const char *const method = "DISCSimpleParticipantDiscoveryBasePlugin_updateRemoteParticipantAnnouncementLocators";
    if (remote->parameter == nullptr) return 0;
    const RemoteLocators l = locatorsOf(remote->parameter);
    const int32_t removed = removeRemoteLocators(base, remoteGuid, &l.multicast, &l.unicast, method, worker);
    const int32_t added = assertRemoteLocators(base, remoteGuid, remote->parameter, method, worker);
    return removed && added;
}

/* ---- Listener callbacks ------------------------------------------------------------------- */

int32_t DISCSimpleParticipantDiscoveryBasePluginPDFListener_onAfterLocalParticipantEnabled(
    const struct DISCParticipantDiscoveryPluginPDFListener *listener, struct DISCParticipantDiscoveryPlugin *,
    const struct DISCBuiltinTopicParticipantData *local, void *, struct VRAKWorker *worker) noexcept
{
    const char *const method = "DISCSimpleParticipantDiscoveryBasePluginPDFListener_onAfterLocalParticipantEnabled";
    zeph::disc::detail::SdpDiscoveryCategory category(worker);
    DISCSimpleParticipantDiscoveryBasePlugin *base = zeph::disc::detail::sdpBaseOf(listener);
    if (!PRESParticipantAnnouncementChannel_enable(base->announcementChannel, worker)) {
        SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILED_TO_ENABLE_TEMPLATE, "participant announcement channel");
        return 0;
    }
    base->enabled = 1;
    setAnnouncedLease(base, local);
    DISCBuiltinTopicParticipantData sample = *local;
    if (!PRESParticipantAnnouncementChannel_startDiscovery(base->announcementChannel, &sample, worker)) {
        SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILED_TO_ENABLE_TEMPLATE, "begin participant discovery");
        return 0;
    }
    return 1;
}

void DISCSimpleParticipantDiscoveryBasePluginPDFListener_onAfterLocalParticipantChanged(
    const struct DISCParticipantDiscoveryPluginPDFListener *listener, struct DISCParticipantDiscoveryPlugin *,
    const struct DISCBuiltinTopicParticipantData *local, void *, uint64_t *, struct VRAKWorker *worker) noexcept
{
    const char *const method = "DISCSimpleParticipantDiscoveryBasePluginPDFListener_onAfterLocalParticipantChanged";
    zeph::disc::detail::SdpDiscoveryCategory category(worker);
    DISCSimpleParticipantDiscoveryBasePlugin *base = zeph::disc::detail::sdpBaseOf(listener);
    if (!base->enabled) {
        SDP_LOG(ORX_LOG_BIT_WARNING, method, DISC_LOG_SDP_ENABLED_WARNING);
        return;
    }
    setAnnouncedLease(base, local);
    DISCBuiltinTopicParticipantData sample = *local;
    PRESParticipantChannel *channel = &base->announcementChannel->channel;
    if (!PRESParticipantChannel_write(channel, nullptr, channel->secureWriter != nullptr,
                                      channel->nonSecureWriter != nullptr, &sample, worker)) {
        SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILED_TO_SEND_TEMPLATE, "modified participant announcement");
    }
    const MIGRtpsGuid &g = base->guid;
    SDP_PARAM_LOG(ORX_LOG_BIT_LOCAL, method, ORX_LOG_MODIFY_TEMPLATE,
                  "Announcing modified participant: 0x%08X,0x%08X,0x%08X:0x%08X.", g.hostId, g.appId, g.instanceId,
                  g.objectId);
}

void DISCSimpleParticipantDiscoveryBasePluginPDFListener_onAfterRemoteParticipantEnabled(
    const struct DISCParticipantDiscoveryPluginPDFListener *listener, struct DISCParticipantDiscoveryPlugin *,
    const struct DISCBuiltinTopicParticipantData *remote, const struct DISCParticipantBootstrapInfo *, void *,
    struct VRAKWorker *worker) noexcept
{
    const char *const method = "DISCSimpleParticipantDiscoveryBasePluginPDFListener_onAfterRemoteParticipantEnabled";
    zeph::disc::detail::SdpDiscoveryCategory category(worker);
    DISCSimpleParticipantDiscoveryBasePlugin *base = zeph::disc::detail::sdpBaseOf(listener);
    if (remote->parameter == nullptr) return;
    DISCSimpleParticipantDiscoveryBasePlugin_remoteParticipantDiscovered(base, &remote->key, remote->parameter, worker);
    SDP_PARAM_LOG(ORX_LOG_BIT_REMOTE, method, ORX_LOG_ENABLE_TEMPLATE, "Remote participant: 0x%08X,0x%08X,0x%08X.\n",
                  remote->key.hostId, remote->key.appId, remote->key.instanceId);
}

void DISCSimpleParticipantDiscoveryBasePluginPDFListener_onBeforeRemoteParticipantRemoved(
    const struct DISCParticipantDiscoveryPluginPDFListener *listener, struct DISCParticipantDiscoveryPlugin *,
    const struct MIGRtpsGuid *guid, const struct PRESLocatorQosPolicy *metatrafficMulticastLocators,
    const struct PRESLocatorQosPolicy *metatrafficUnicastLocators, int32_t, void *, struct VRAKWorker *worker) noexcept
{
    const char *const method = "DISCSimpleParticipantDiscoveryBasePluginPDFListener_onBeforeRemoteParticipantRemoved";
    zeph::disc::detail::SdpDiscoveryCategory category(worker);
    DISCSimpleParticipantDiscoveryBasePlugin *base = zeph::disc::detail::sdpBaseOf(listener);
    const PRESParticipantChannelLocatorList multicast = {
        metatrafficMulticastLocators != nullptr ? (uint32_t)metatrafficMulticastLocators->count : 0u,
        metatrafficMulticastLocators != nullptr ? metatrafficMulticastLocators->locators : nullptr};
    const PRESParticipantChannelLocatorList unicast = {
        metatrafficUnicastLocators != nullptr ? (uint32_t)metatrafficUnicastLocators->count : 0u,
        metatrafficUnicastLocators != nullptr ? metatrafficUnicastLocators->locators : nullptr};
    (void)removeRemoteLocators(base, guid, &multicast, &unicast, method, worker);
    SDP_PARAM_LOG(ORX_LOG_BIT_REMOTE, method, ORX_LOG_DELETE_TEMPLATE, "remote participant: 0x%08X,0x%08X,0x%08X.",
                  guid->hostId, guid->appId, guid->instanceId);
}

void DISCSimpleParticipantDiscoveryBasePluginPDFListener_onBeforeLocalParticipantDeleted(
    const struct DISCParticipantDiscoveryPluginPDFListener *listener, struct DISCParticipantDiscoveryPlugin *,
    const struct MIGRtpsGuid *, void *, struct VRAKWorker *worker) noexcept
{
    const char *const method = "DISCSimpleParticipantDiscoveryBasePluginPDFListener_onBeforeLocalParticipantDeleted";
    zeph::disc::detail::SdpDiscoveryCategory category(worker);
    DISCSimpleParticipantDiscoveryBasePlugin *base = zeph::disc::detail::sdpBaseOf(listener);
    if (!base->enabled) return;
    if (!PRESParticipantChannel_dispose(&base->announcementChannel->channel, worker)) {
        SDP_PARAM_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILED_TO_SEND_TEMPLATE,
                      "participant announcement channel dispose");
    }
    const MIGRtpsGuid &g = base->guid;
    SDP_PARAM_LOG(ORX_LOG_BIT_LOCAL, method, ORX_LOG_DELETE_TEMPLATE,
                  "Announcing deleted local participant: 0x%08X,0x%08X,0x%08X:0x%08X.\n", g.hostId, g.appId,
                  g.instanceId, g.objectId);
    base->enabled = 0;
}

/* ---- Reader listeners of the simple plug-ins ------------------------------------------------ */

const char *DISCSimpleDiscoveryPluginReaderListener_rejectedReasonText(int32_t reason) noexcept
{
    static const char *const texts[] = {"not rejected",
                                        "instance limit exceeded",
                                        "sample limit exceeded",
                                        "samples per instance limit exceeded",
                                        "samples per remote writer limit exceeded",
                                        "samples per remote writer in virtual queue limit exceeded",
                                        "sample cannot be decoded"};
    if (reason < 0 || reason >= (int32_t)(sizeof(texts) / sizeof(texts[0]))) return "unknown";
    return texts[reason];
}

void DISCSimpleDiscoveryPluginReaderListener_onSampleLost(struct PRESPsReaderListener *, struct PRESPsReader *reader,
                                                          const struct PRESSampleLostStatus *status,
                                                          struct VRAKWorker *worker) noexcept
{
    zeph::disc::detail::SdpDiscoveryCategory category(worker);
    const MIGRtpsGuid &g = reader->guid;
    SDP_PARAM_LOG(ORX_LOG_BIT_WARNING, "DISCSimpleDiscoveryPluginReaderListener_onSampleLost",
                  ORX_LOG_SAMPLE_LOST_TEMPLATE,
                  "Total %d lost, delta %d lost since last count. (GUID: 0x%08X,0x%08X,0x%08X:0x%08X)\n",
                  status->total_count, status->total_count_change, g.hostId, g.appId, g.instanceId, g.objectId);
}

void DISCSimpleDiscoveryPluginReaderListener_onSampleRejected(struct PRESPsReaderListener *,
                                                              struct PRESPsReader *reader,
                                                              const struct PRESSampleRejectedStatus *status,
                                                              struct VRAKWorker *worker) noexcept
{
    zeph::disc::detail::SdpDiscoveryCategory category(worker);
    uint32_t words[4] = {0, 0, 0, 0};
    const PRESInstanceHandle &h = status->last_instance_handle;
    if (h.kind != PRES_INSTANCE_HANDLE_KIND_NONE) {
        for (int i = 0; i < 4; ++i) {
            words[i] = ((uint32_t)h.keyHash[4 * i] << 24) | ((uint32_t)h.keyHash[4 * i + 1] << 16) |
                       ((uint32_t)h.keyHash[4 * i + 2] << 8) | (uint32_t)h.keyHash[4 * i + 3];
        }
    }
    const MIGRtpsGuid &g = reader->guid;
    SDP_PARAM_LOG(ORX_LOG_BIT_WARNING, "DISCSimpleDiscoveryPluginReaderListener_onSampleRejected",
                  ORX_LOG_SAMPLE_REJECTED_TEMPLATE,
                  " from reader (GUID: 0x%08X,0x%08X,0x%08X:0x%08X) by reader (GUID: 0x%08X,0x%08X,0x%08X:0x%08X); "
                  "reason %s, total rejected %d, delta rejected since last count %d.",
                  words[0], words[1], words[2], words[3], g.hostId, g.appId, g.instanceId, g.objectId,
                  DISCSimpleDiscoveryPluginReaderListener_rejectedReasonText(status->last_reason), status->total_count,
                  status->total_count_change);
}
