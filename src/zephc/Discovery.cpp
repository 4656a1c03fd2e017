/* Discovery of the library's participants.
 *
 * This is the one place where discovery is set up. With simple discovery
 * (the default), the runtime's start creates, after the service:
 *   - the discovery plug-in manager on the participant, its tables in an
 *     area of their own below the participant's;
 *   - the simple participant discovery plug-in (full participant data),
 *     announcing to the participant's initial peers and to the multicast
 *     group, reading on the metatraffic unicast port of its domain and
 *     participant id (and the metatraffic multicast port), with the
 *     participant's lease (ParticipantOptions::leaseSeconds) and the
 *     plug-in's own announcement period, shortened to a third of the lease;
 *     or, with DiscoveryMode::Simple2, the second simple participant
 *     discovery plug-in (bootstrap announcements on the same channel, the
 *     full data on its reliable configuration channel);
 *   - the simple endpoint discovery plug-in;
 * then enables the participant, which tells the manager and so both
 * plug-ins to start. Stop shuts the manager down first (the plug-ins
 * dispose the participant's announcement and finalize their entities),
 * then deletes the plug-ins and the manager, before the service goes.
 *
 * With manual matching (DiscoveryMode::Manual) none of that exists and
 * remote participants and endpoints are asserted by hand, as discovery
 * would assert them: the remote participant's row in the participant's
 * "remoteParticipant" table first (transports checked, no security), then
 * the endpoint through the service, which links it to the matching local
 * endpoints by an event. Removing a remote participant removes its
 * endpoints from the service (the local endpoints' matched counts drop)
 * and then its row; with either simple discovery plug-in it goes through
 * the plug-in's own removal, as a dispose of its announcement would, so
 * that its next announcement discovers it again. */
#include <string.h>

#include <algorithm>

#include <stdlib.h>

#include "disc/pluggable/PluginManager.h"
#include "disc/remoteParticipant/IgnoredRemoteParticipants.h"
#include "disc/remoteParticipant/RemoteParticipantLocatorHook.h"
#include "disc/remoteParticipant/RemoteParticipantOperations.h"
#include "disc/simple_discovery_plugin/SimpleEndpointDiscoveryPlugin.h"
#include "disc/simple_discovery_plugin/SimpleParticipantDiscoveryPlugin.h"
#include "disc/simple_discovery_plugin/SimpleParticipantDiscoveryPlugin2.h"
#include "pres/participant/Participant.h"
#include "pres/participant/ParticipantEnable.h"
#include "pres/participant/ParticipantService.h"
#include "pres/participant/RemoteParticipantRecord.h"
#include "pres/psService/records/PsCompatibility.h"
#include "pres/psService/matching/PsRemoteEndpoint.h"
#include "pres/psService/records/PsRemoteEndpointRecords.h"
#include "transport/udp/UdpWanSupport.h"
#include "vrak/database/Database.h"
#include "vrak/table/Cursor.h"
#include "zephc/Runtime.h"
#include "zephc/ZephcSupport.h"

namespace zephc {
namespace {

/* Samples and instances a discovery reader or announcer starts with; it
 * grows from there without limit. */
constexpr int32_t DISCOVERY_INITIAL_COUNT = 4;
/* The shortest and the longest wait between two of the start's
 * announcements (ms). */
constexpr uint32_t INITIAL_ANNOUNCEMENT_SPACING_MIN_MS = 2;
constexpr uint32_t INITIAL_ANNOUNCEMENT_SPACING_MAX_MS = 20;

/* The remote participant's row, as participant discovery leaves it. */
bool assertRemoteParticipantRow(PRESParticipant *participant, const MIGRtpsGuidPrefix &prefix, VRAKWorker *worker)
{
    VRAKCursor *cursor = nullptr;
    if (!VRAKCursorPerWorker_assertAndStartCursorFnc(participant->remoteParticipantCursor, &cursor, nullptr, worker)) {
        return false;
    }
    VRAKWeakReference reference = VRAK_WEAK_REFERENCE_INITIALIZER;
    int32_t exists = 0;
    bool ok = VRAKCursor_assertRecord(cursor, nullptr, &exists, &reference, &prefix, nullptr) != 0;
    if (ok && !exists) {
        auto *rw = static_cast<PRESRemoteParticipantRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
        ok = rw != nullptr;
        if (ok) {
            rw->finalWord = 0;
            rw->compatibilityWord = 0;
            rw->productVersion = 0;
            VRAKCursor_finishReadWriteArea(cursor);
        }
    }
    VRAKCursor_finish(cursor);
    return ok;
}

bool removeRemoteParticipantRow(PRESParticipant *participant, const MIGRtpsGuidPrefix &prefix, VRAKWorker *worker)
{
    VRAKCursor *cursor = nullptr;
    if (!VRAKCursorPerWorker_assertAndStartCursorFnc(participant->remoteParticipantCursor, &cursor, nullptr, worker)) {
        return false;
    }
    const bool ok = VRAKCursor_lockTable(cursor, nullptr) && VRAKCursor_gotoKeyEqual(cursor, nullptr, &prefix) &&
                    VRAKCursor_removeRecord(cursor, nullptr, nullptr);
    VRAKCursor_finish(cursor);
    return ok;
}

/* The parts both kinds announce: topic, type, QoS, locator, partition.
 * The strings stay the caller's (remote) for the call. */
bool fillCommon(const Announcement &remote, PRESPsRemoteEndpointParameter &e)
{
    e.topicName = remote.topic.c_str();
    e.typeName = remote.type.c_str();
    e.reliabilityQosPolicy.kind = detail::reliabilityKind(remote.reliability);
    e.durabilityKind = detail::durabilityKind(remote.durability);
    ORXNtpTime_setInfinite(&e.livelinessQosPolicy.leaseDuration);
    ORXNtpTime_setInfinite(&e.deadlinePeriod);
    e.unicastLocator.count = 1;
    e.unicastLocator.locators[0] = detail::udpv4Locator(remote.address, remote.port);
    if (e.unicastLocator.locators[0].kind < 0 || remote.partition.size() >= PRES_PS_PARTITION_TEXT_SIZE) return false;
    e.partition = remote.partition.empty() ? nullptr : remote.partition.c_str();
    if (detail::dataRepresentationRefusal(remote.dataRepresentation) != nullptr) return false;
    detail::fillDataRepresentation(remote.dataRepresentation, &e.dataRepresentationQosPolicy);
    return true;
}


/* The participant's metatraffic locators: unicast on its address (plain
 * and WAN, as its transports go), and the domain's multicast group when
 * one is set and plain UDPv4 is announced. */
bool setMetatrafficLocators(Runtime &rt)
{
    const WellKnownPorts ports = wellKnownPorts(rt.options.domainId, rt.options.participantId);
    if (ports.metatrafficUnicast == 0) return false;
    PRESParticipantProperty &p = rt.participant->property;
    if (!rt.ownUnicastLocators(ports.metatrafficUnicast, &p.builtinUnicastLocators)) return false;
    p.builtinMulticastLocators.count = 0;
    if (!rt.options.multicastAddress.empty() && detail::announcesPlainUdp(rt.options.transports)) {
        const ORXNetioLocator group = detail::udpv4Locator(rt.options.multicastAddress, ports.metatrafficMulticast);
        if (group.kind < 0) return false;
        p.builtinMulticastLocators.count = 1;
        p.builtinMulticastLocators.locators[0] = group;
    }
    rt.metatrafficPort = ports.metatrafficUnicast;
    return true;
}

/* Whether a peer locator reaches this participant itself: its own
 * metatraffic port over shared memory or within the process, or over UDP
 * on a loopback address or on the address it announces. Announcements sent
 * there would only come back to be taken and dropped as its own, a send, a
 * receive and a take every announcement period. */
bool reachesItself(const Runtime &rt, const ORXNetioLocator &peer)
{
    if (peer.port != rt.metatrafficPort) return false;
    if (peer.kind == ZEPH_TRANSPORT_CLASSID_SHMEM || peer.kind == ZEPH_TRANSPORT_CLASSID_INTRA) return true;
    if (peer.kind != ZEPH_TRANSPORT_CLASSID_UDPv4) return false;
    if (peer.address[12] == 127) return true;
    const ORXNetioLocator own = detail::udpv4Locator(rt.options.address, peer.port);
    return own.kind == peer.kind && memcmp(own.address, peer.address, sizeof(own.address)) == 0;
}

bool startManager(Runtime &rt)
{
    rt.discoveryTableEa = VRAKDatabase_createExclusiveAreaEx(rt.database, DISC_PLUGIN_MANAGER_TABLE_EA_LEVEL,
                                                             "discovery tables", rt.mainWorker);
    if (rt.discoveryTableEa == nullptr) return false;
    DISCPluginManagerProperty property;
    DISCPluginManagerProperty_initialize(&property);
    property.participantGuidPrefix = rt.prefix;
    property.domainId = rt.options.domainId;
    property.filterForeignDomains = 1;
    rt.discoveryManager =
        DISCPluginManager_new(rt.participant, rt.database, rt.discoveryTableEa, nullptr, &property, rt.mainWorker);
    return rt.discoveryManager != nullptr;
}

/* A discovery reader holds one instance per remote participant or
 * endpoint, an endpoint announcer one per local endpoint (with its last
 * announcement for late joiners): their instances and samples are
 * unlimited. The endpoint defaults (at most 4 instances) would refuse a
 * fifth local endpoint's announcement and let announcements that arrive
 * together push one another out before they are taken. */
void useDiscoveryLimits(PRESPsResourceLimits &l)
{
    l.initialSamples = DISCOVERY_INITIAL_COUNT;
    l.maxSamples = -1;
    l.initialInstances = DISCOVERY_INITIAL_COUNT;
    l.maxInstances = -1;
    l.instanceIncrement = -1;
}

/* The base property both participant discovery plug-ins share. A lease
 * shorter than three announcement periods shortens the period, so that a
 * lost announcement or two does not end the lease at the peers. A newly
 * discovered participant gets as many announcements as the start's burst
 * (at least the plug-in's own count): one that started after this
 * participant's burst was over learns of it from these alone until the
 * next period. The burst's announcements come 2 to 20 ms apart (the
 * plug-in's default is 10 ms to a second): while they are pending the
 * announcement writer sends a newly discovered participant no answer of
 * its own, so the next of them is that participant's answer, and their
 * spacing is how long it waits to learn of this one. Once the burst is
 * over (at most 80 ms after the start with the default five) a newly
 * discovered participant is answered at once. */
/* The announcement's property budget (the plug-in's list and string
 * limits, 32 entries in 1 KiB by default) widened to fit the participant's
 * propagated properties, so that a longer list is announced whole rather
 * than failing every announcement. The limits are also the room kept for
 * each peer's list, which a peer with a longer one cuts short. */
void fitPropagatedProperties(DISCSimpleParticipantDiscoveryBasePluginProperty &base, const Runtime &rt)
{
    const PRESSequenceProperty &list = rt.participantProperties.policy.value;
    int64_t count = 0;
    int64_t bytes = 0;
    for (uint32_t i = 0; i < list.length; ++i) {
        const PRESProperty &p = list.items[i];
        if (!p.propagate) continue;
        ++count;
        bytes += (int64_t)strlen(p.name) + 1 + (int64_t)strlen(p.value) + 1;
    }
    base.propertyListMaxLength =
        (int32_t)std::min<int64_t>(std::max<int64_t>(base.propertyListMaxLength, count), INT32_MAX);
    base.propertyStringMaxLength =
        (int32_t)std::min<int64_t>(std::max<int64_t>(base.propertyStringMaxLength, bytes), INT32_MAX);
}

void fillBaseProperty(DISCSimpleParticipantDiscoveryBasePluginProperty &base, const Runtime &rt)
{
    fitPropagatedProperties(base, rt);
    base.participantGuidPrefix = rt.prefix;
    base.announcedLeaseDuration = {rt.options.leaseSeconds, 0};
    useDiscoveryLimits(base.channelSettings.readerQos.resourceLimitsQosPolicy);
    ORXNtpTime &period = base.announcementChannelProperty.announcementPeriod;
    const ORXNtpTime third = {rt.options.leaseSeconds / 3,
                              (uint32_t)(((uint64_t)(rt.options.leaseSeconds % 3) << 32) / 3)};
    if (ORXNtpTime_compare(&third, &period) < 0) period = third;
    base.announcementChannelProperty.initialAnnouncementCount = rt.options.initialAnnouncements;
    base.announcementChannelProperty.minInitialAnnouncementPeriod = {0, INITIAL_ANNOUNCEMENT_SPACING_MIN_MS *
                                                                            ORX_NTP_TIME_FRAC_PER_MSEC};
    base.announcementChannelProperty.maxInitialAnnouncementPeriod = {0, INITIAL_ANNOUNCEMENT_SPACING_MAX_MS *
                                                                            ORX_NTP_TIME_FRAC_PER_MSEC};
    base.newParticipantAnnouncements = std::max(base.newParticipantAnnouncements, rt.options.initialAnnouncements);
}

/* The writer group's area guards the destinations while the service's
 * tables are entered: the participant's area. */
bool startParticipantPlugin(Runtime &rt, const std::vector<ORXNetioLocator> &peers)
{
    if (rt.options.discovery == DiscoveryMode::Simple2) {
        DISCSimpleParticipantDiscoveryPlugin2Property spdp2;
        DISCSimpleParticipantDiscoveryPlugin2Property_initialize(&spdp2);
        fillBaseProperty(spdp2.base, rt);
        useDiscoveryLimits(spdp2.configReader.resourceLimitsQosPolicy);
        rt.participantDiscovery2 = DISCSimpleParticipantDiscoveryPlugin2_new(
            nullptr, rt.participant, rt.discoveryManager, peers.data(), (int32_t)peers.size(), nullptr,
            rt.participantEa, &spdp2, rt.mainWorker);
        return rt.participantDiscovery2 != nullptr;
    }
    DISCSimpleParticipantDiscoveryPluginProperty spdp;
    DISCSimpleParticipantDiscoveryPluginProperty_initialize(&spdp);
    fillBaseProperty(spdp.base, rt);
    rt.participantDiscovery = DISCSimpleParticipantDiscoveryPlugin_new(nullptr, rt.participant, rt.discoveryManager,
                                                                       peers.data(), (int32_t)peers.size(), nullptr,
                                                                       rt.participantEa, &spdp, rt.mainWorker);
    return rt.participantDiscovery != nullptr;
}

bool startPlugins(Runtime &rt, const std::vector<ORXNetioLocator> &peers)
{
    if (!startParticipantPlugin(rt, peers)) return false;
    DISCSimpleEndpointDiscoveryPluginProperty sedp;
    DISCSimpleEndpointDiscoveryPluginProperty_initialize(&sedp, &rt.prefix);
    useDiscoveryLimits(sedp.publicationsDetectorProperty.resourceLimitsQosPolicy);
    useDiscoveryLimits(sedp.subscriptionsDetectorProperty.resourceLimitsQosPolicy);
    useDiscoveryLimits(sedp.publicationsAnnouncerProperty.resourceLimitsQosPolicy);
    useDiscoveryLimits(sedp.subscriptionsAnnouncerProperty.resourceLimitsQosPolicy);
    rt.endpointDiscovery = DISCSimpleEndpointDiscoveryPlugin_new(rt.participant, nullptr, nullptr, &sedp,
                                                                 rt.discoveryManager, rt.mainWorker);
    return rt.endpointDiscovery != nullptr;
}

} // namespace

} // namespace zephc

namespace zeph::zephc::detail {

namespace {

/* "udpv4_wan://host:port": the WAN address the transport reads from
 * "host:port" (public address and port, bidirectional), RTPS port the
 * public port. false when the text is not that form or the transport
 * refuses it (logged by the transport). */
bool wanPeerLocator(const std::string &peer, ZEPH_Transport_Plugin *wan, ORXNetioLocator *out)
{
    static const std::string SCHEME = "udpv4_wan://";
    if (wan == nullptr || peer.compare(0, SCHEME.size(), SCHEME) != 0) return false;
    ZEPH_Transport_Address address{};
    if (ZEPH_Transport_Plugin_stringToAddress(wan, &address, peer.c_str() + SCHEME.size()) != 1) return false;
    ORXNetioLocator_initialize(out);
    out->kind = ZEPH_TRANSPORT_CLASSID_UDPv4_WAN;
    memcpy(out->address, address.network_ordered_value, sizeof(out->address));
    out->port = ZEPH_Transport_UDPv4_WAN_Address_get_public_port(&address);
    return out->port != 0;
}

} // namespace

bool peerLocators(const std::vector<std::string> &peers, int32_t domainId, uint32_t transports,
                  ZEPH_Transport_Plugin *wan, std::vector<ORXNetioLocator> *out)
{
    constexpr int32_t PEER_IDS = 5; /* an address alone: its participants 0..4 */
    out->clear();
    for (const std::string &peer : peers) {
        if (peer.find("://") != std::string::npos) {
            ORXNetioLocator locator;
            if (!wanPeerLocator(peer, wan, &locator)) return false;
            out->push_back(locator);
            continue;
        }
        if (!announcesPlainUdp(transports)) {
            /* Shared memory and intra-process reach this host's
             * participants on their own (localPeerLocators). */
            if ((transports & (::zephc::TRANSPORT_SHMEM | ::zephc::TRANSPORT_INTRA)) != 0 &&
                (transports & ::zephc::TRANSPORT_UDPV4_WAN) == 0) {
                continue;
            }
            return false;
        }
        const size_t colon = peer.find(':');
        const std::string address = peer.substr(0, colon);
        int32_t first = 0, last = PEER_IDS - 1;
        if (colon != std::string::npos) {
            const std::string idText = peer.substr(colon + 1);
            char *end = nullptr;
            const long id = strtol(idText.c_str(), &end, 10);
            if (idText.empty() || *end != '\0' || id < 0 || id > 119) return false;
            first = last = (int32_t)id;
        }
        ORXNetioLocator probe = udpv4Locator(address, 0);
        if (probe.kind < 0) return false;
        const bool multicast = probe.address[12] >= 224 && probe.address[12] <= 239;
        if (multicast) {
            if (colon != std::string::npos) return false;
            probe.port = ::zephc::wellKnownPorts(domainId, 0).metatrafficMulticast;
            if (probe.port == 0) return false;
            out->push_back(probe);
            continue;
        }
        for (int32_t id = first; id <= last; ++id) {
            probe.port = ::zephc::wellKnownPorts(domainId, id).metatrafficUnicast;
            if (probe.port == 0) return false;
            out->push_back(probe);
        }
    }
    return true;
}

} // namespace zeph::zephc::detail

namespace zephc {

bool Runtime::startDiscovery()
{
    if (options.discovery == DiscoveryMode::Manual) return true;
    if (options.leaseSeconds <= 0 || options.initialAnnouncements < 1) return false;
    std::vector<ORXNetioLocator> peers;
    if (!detail::peerLocators(options.initialPeers, options.domainId, options.transports, wanTransport, &peers)) {
        return false;
    }
    std::vector<ORXNetioLocator> local;
    detail::localPeerLocators(options.domainId, options.transports, &local);
    peers.insert(peers.end(), local.begin(), local.end());
    if (!setMetatrafficLocators(*this)) return false;
    peers.erase(std::remove_if(peers.begin(), peers.end(),
                               [this](const ORXNetioLocator &peer) { return reachesItself(*this, peer); }),
                peers.end());
    if (!startManager(*this) || !startPlugins(*this, peers)) return false;
    (void)PRESParticipant_attachRemoteParticipantOperations(participant);
    (void)PRESParticipant_attachRemoteParticipantLocatorHooks(participant);
    return PRESParticipant_enable(participant, nullptr, nullptr, nullptr, nullptr, nullptr, mainWorker) == 1 &&
           PRESParticipant_postEnable(participant, mainWorker) == 1;
}

void Runtime::stopDiscovery()
{
    if (discoveryManager != nullptr) (void)DISCPluginManager_shutdown(discoveryManager, mainWorker);
    DISCSimpleParticipantDiscoveryPlugin_delete(participantDiscovery);
    participantDiscovery = nullptr;
    DISCSimpleParticipantDiscoveryPlugin2_delete(participantDiscovery2);
    participantDiscovery2 = nullptr;
    DISCSimpleEndpointDiscoveryPlugin_delete(endpointDiscovery);
    endpointDiscovery = nullptr;
    if (discoveryManager != nullptr) {
        for (int i = 0; i < 4; ++i) cleanup();
        (void)DISCPluginManager_delete(discoveryManager, mainWorker);
        discoveryManager = nullptr;
        int32_t finished = 0;
        for (int i = 0; i < 100 && !finished; ++i) VRAKDatabase_cleanup(database, &finished, mainWorker);
    }
    if (discoveryTableEa != nullptr) VRAKDatabase_destroyExclusiveArea(database, discoveryTableEa);
    discoveryTableEa = nullptr;
}

bool Participant::assertRemote(const Announcement &remote)
{
    Runtime &rt = *runtime_;
    VRAKWorker *w = worker();
    const MIGRtpsGuidPrefix prefix = {remote.guid.hostId, remote.guid.appId, remote.guid.instanceId};
    const MIGRtpsGuid guid = toCore(remote.guid);
    if (remote.port == 0 || remote.port > 0xFFFF || !detail::announcesPlainUdp(rt.options.transports)) return false;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    if (remote.isWriter) {
        PRESPsRemoteWriterParameter p;
        memset(&p, 0, sizeof(p));
        if (!fillCommon(remote, p.endpoint)) return false;
        ORXNtpTime_setInfinite(&p.lifespan);
        static const VRAKSequenceNumber nothingAnnounced = {0, 0};
        p.sessionCount = 1;
        p.sessionSns = &nothingAnnounced;
        if (!assertRemoteParticipantRow(rt.participant, prefix, w)) return false;
        return PRESPsService_assertRemoteEndpointEx(rt.service, &reason, &guid, &p, 0, 0, w) == 1;
    }
    PRESPsRemoteReaderParameter p;
    memset(&p, 0, sizeof(p));
    if (!fillCommon(remote, p.endpoint)) return false;
    p.multicastLocator.kind = -1;
    if (!assertRemoteParticipantRow(rt.participant, prefix, w)) return false;
    return PRESPsService_assertRemoteEndpointEx(rt.service, &reason, &guid, &p, 0, 0, w) == 1;
}

bool Participant::ignoreParticipant(const GuidPrefix &given)
{
    const MIGRtpsGuidPrefix prefix = toCore(given);
    return PRESParticipant_ignoreRemoteParticipant(runtime_->participant, &prefix, worker()) == 1;
}

bool Participant::removeRemoteParticipant(const GuidPrefix &given)
{
    const MIGRtpsGuidPrefix prefix = toCore(given);
    Runtime &rt = *runtime_;
    VRAKWorker *w = worker();
    /* With simple discovery the plug-in's own records go too, else the
     * next announcement would read as a refresh of a participant it still
     * knows and nothing would be asserted again. */
    if (rt.participantDiscovery != nullptr) {
        return DISCSimpleParticipantDiscoveryPlugin_removeRemoteParticipant(rt.participantDiscovery, &prefix, w) == 1;
    }
    if (rt.participantDiscovery2 != nullptr) {
        return DISCSimpleParticipantDiscoveryPlugin2_removeRemoteParticipant(rt.participantDiscovery2, &prefix, w) == 1;
    }
    const MIGRtpsGuid all = {prefix.hostId, prefix.appId, prefix.instanceId, 0};
    const bool removed = PRESParticipant_removeRemoteEndpointsFromService(rt.participant, &all, 0, 0, w) == 1;
    return removeRemoteParticipantRow(rt.participant, prefix, w) && removed;
}

} // namespace zephc
