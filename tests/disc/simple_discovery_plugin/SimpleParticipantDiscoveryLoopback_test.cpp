/* Simple participant discovery on a real participant with UDPv4 on
 * loopback (SpdpLoopbackFixture.h): a remote participant played by the
 * test's socket is discovered, disposed and timed out; forged
 * announcements change nothing; tshark reads every DATA(p) of the run. */
#include <gtest/gtest.h>

#include "SpdpLoopbackFixture.h"
#include "disc/pluggable/PluginManager_impl.h"

namespace {

const MIGRtpsGuidPrefix REMOTE = {0x0A0B0C0Du, 0x00000042u, 0x00000007u};
const MIGRtpsGuidPrefix THIRD = {0x0A0B0C0Du, 0x00000042u, 0x00000099u};

/* The announcement reaches the initial peer as a DATA(p) that tshark reads
 * whole, carrying the participant's GUID and builtin endpoints. */
TEST_F(SpdpLoopbackTest, AnnouncesTheParticipantToItsInitialPeer)
{
    ASSERT_NO_FATAL_FAILURE(startPlugin());
    const std::string announcement = firstAnnouncement();
    ASSERT_FALSE(announcement.empty()) << logtest::allLogged();
    const MIGRtpsGuidPrefix own = ownPrefix();
    EXPECT_NE(announcement.find(prefixBytes(own.hostId, own.appId, own.instanceId)), std::string::npos);
    EXPECT_NE(participant_->property.builtinEndpointMask & DISC_SPDP_BUILTIN_ENDPOINTS, 0u)
        << "the participant announcer and detector are announced";
}

/* The DATA(p) goes out in the byte order its encapsulation names, so tshark
 * reads every parameter of it. */
TEST_F(SpdpLoopbackTest, TsharkReadsTheAnnouncementWhole)
{
    ASSERT_NO_FATAL_FAILURE(startPlugin());
    const std::string announcement = firstAnnouncement();
    ASSERT_FALSE(announcement.empty()) << logtest::allLogged();
    if (!pcaptest::haveTshark()) GTEST_SKIP() << "tshark is not installed (scripts/setup.sh installs it)";
    const std::string verbose = pcaptest::dissectRtps({announcement}, (uint16_t)peer_.port());
    EXPECT_EQ(verbose.find("Malformed"), std::string::npos) << verbose;
    EXPECT_NE(verbose.find("ENTITYID_BUILTIN_PARTICIPANT_WRITER"), std::string::npos) << verbose;
    EXPECT_NE(verbose.find("PID_PARTICIPANT_GUID"), std::string::npos) << verbose;
    EXPECT_NE(verbose.find("PID_BUILTIN_ENDPOINT_SET"), std::string::npos) << verbose;
}

/* The tests below play a remote participant over the wire: its DATA(p)
 * reaches the announcement reader before the participant is matched (the
 * reader's anonymous path, for any participant). */

/* Another participant's announcement asserts it; its own announcement,
 * echoed back, asserts nothing. */
TEST_F(SpdpLoopbackTest, AnAnnouncedParticipantIsDiscoveredAndTheOwnOneSkipped)
{
    ASSERT_NO_FATAL_FAILURE(startAndCapture());

    ASSERT_NO_FATAL_FAILURE(sendToParticipant(announcement_));
    const MIGRtpsGuidPrefix own = ownPrefix();
    ASSERT_NO_FATAL_FAILURE(announceAs(REMOTE, REMOTE));
    EXPECT_TRUE(testsupport::pollUntil([&] { return known(REMOTE); })) << logtest::allLogged();
    /* Logged by the handler once the assertion returned (on the event thread). */
    EXPECT_TRUE(testsupport::pollUntil([&] {
        return logtest::logged("remote participant announcement from 0x0A0B0C0D");
    })) << logtest::allLogged();
    char ownText[96];
    snprintf(ownText, sizeof(ownText), "remote participant announcement from 0x%08X,0x%08X,0x%08X", own.hostId,
             own.appId, own.instanceId);
    EXPECT_FALSE(logtest::logged(ownText)) << "the own announcement is skipped first";
}

/* A DATA(p) that carries another participant's GUID, sent by a third
 * participant, changes nothing: neither the named participant nor the
 * sender appears, and the drop is logged. */
TEST_F(SpdpLoopbackTest, AnAnnouncementForAnotherParticipantChangesNothing)
{
    ASSERT_NO_FATAL_FAILURE(startAndCapture());
    ASSERT_NO_FATAL_FAILURE(announceAs(REMOTE, THIRD));
    EXPECT_TRUE(testsupport::pollUntil([&] { return logtest::logged("of another participant: dropped"); }))
        << logtest::allLogged();
    EXPECT_FALSE(known(REMOTE));
    EXPECT_FALSE(known(THIRD));
    /* The real owner's announcement is still taken afterwards. */
    ASSERT_NO_FATAL_FAILURE(announceAs(REMOTE, REMOTE));
    EXPECT_TRUE(testsupport::pollUntil([&] { return known(REMOTE); })) << logtest::allLogged();
}

/* A participant that disposes itself is removed at once, long before its
 * lease (the default 180 s) would run out. */
TEST_F(SpdpLoopbackTest, ADisposedParticipantIsRemovedAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(startAndCapture());
    ASSERT_NO_FATAL_FAILURE(announceAs(REMOTE, REMOTE));
    ASSERT_TRUE(testsupport::pollUntil([&] { return known(REMOTE); })) << logtest::allLogged();
    ASSERT_NO_FATAL_FAILURE(sendToParticipant(disposeMessage(announcement_, REMOTE, 1000)));
    EXPECT_TRUE(testsupport::pollUntil([&] { return !known(REMOTE); })) << logtest::allLogged();
    EXPECT_TRUE(logtest::logged("discovered disposed participant")) << logtest::allLogged();
}

/* A dispose of one participant sent by another changes nothing. */
TEST_F(SpdpLoopbackTest, ADisposeSentForAnotherParticipantChangesNothing)
{
    ASSERT_NO_FATAL_FAILURE(startAndCapture());
    ASSERT_NO_FATAL_FAILURE(announceAs(REMOTE, REMOTE));
    ASSERT_TRUE(testsupport::pollUntil([&] { return known(REMOTE); })) << logtest::allLogged();
    std::string forged = disposeMessage(announcement_, REMOTE, 1000);
    forged.replace(RTPS_HEADER_PREFIX_OFFSET, PREFIX_SIZE, prefixBytes(THIRD.hostId, THIRD.appId, THIRD.instanceId));
    ASSERT_NO_FATAL_FAILURE(sendToParticipant(forged));
    EXPECT_TRUE(testsupport::pollUntil([&] { return logtest::logged("of another participant: dropped"); }))
        << logtest::allLogged();
    EXPECT_TRUE(known(REMOTE));
}

/* A participant that falls silent without disposing itself (killed) is
 * removed once the lease it announced runs out. */
TEST_F(SpdpLoopbackTest, ASilentParticipantIsRemovedWhenItsLeaseRunsOut)
{
    ASSERT_NO_FATAL_FAILURE(startPurge(ORXNtpTime{1, 0}));
    spdpProperty_.base.announcedLeaseDuration = ORXNtpTime{1, 0}; /* carried by the replayed DATA(p) */
    ASSERT_NO_FATAL_FAILURE(startAndCapture());
    ASSERT_NO_FATAL_FAILURE(announceAs(REMOTE, REMOTE));
    ASSERT_TRUE(testsupport::pollUntil([&] { return known(REMOTE); })) << logtest::allLogged();
    EXPECT_TRUE(testsupport::pollUntil([&] { return !known(REMOTE); })) << logtest::allLogged();
}

/* The participant announces itself again at the announcement period,
 * beyond the initial resends. */
TEST_F(SpdpLoopbackTest, AnnouncementsRepeatAtThePeriod)
{
    spdpProperty_.base.announcementChannelProperty.announcementPeriod = ORXNtpTime{0, 0x20000000u}; /* 1/8 s */
    ASSERT_NO_FATAL_FAILURE(startPlugin());
    size_t seen = 0;
    EXPECT_TRUE(testsupport::pollUntil([&] {
        seen += countAnnouncements(peer_.receiveAll(50));
        return seen >= 6;
    })) << seen
        << " announcements\n"
        << logtest::allLogged();
}

/* A participant that appears after the start-up announcements, and whose
 * own announcements the local one has not heard before, gets the local
 * announcement at once when its first announcement arrives: it does not
 * wait for the announcement period (here an hour, so only the answer to
 * the newcomer can reach it). The newcomer announces a test socket as its
 * metatraffic locator: the initial peer, or a stranger socket that no
 * initial peer names. With unknown peers refused, the initial peer is
 * still answered and the stranger is neither asserted nor answered. */
struct NewcomerCase {
    const char *name;
    int32_t acceptUnknownPeers;
    bool atInitialPeer;
    bool answered;
};

class SpdpNewcomerTest : public SpdpLoopbackTest, public ::testing::WithParamInterface<NewcomerCase> {
protected:
    /* The kept announcement as the newcomer's, with `port` in place of the
     * local participant's metatraffic port. */
    std::string newcomerAt(uint32_t port) const
    {
        const auto locatorBytes = [](uint32_t p) {
            std::string b(reinterpret_cast<const char *>(&p), 4); /* little endian on this host */
            b.append(12, '\0');
            b.append("\x7F\x00\x00\x01", 4);
            return b;
        };
        const std::string own = locatorBytes(metaPort_);
        std::string newcomer = announcementOf(REMOTE, REMOTE);
        for (size_t at = newcomer.find(own); at != std::string::npos; at = newcomer.find(own, at + own.size())) {
            newcomer.replace(at, own.size(), locatorBytes(port));
        }
        return newcomer;
    }
};

TEST_P(SpdpNewcomerTest, IsAnsweredWithoutWaitingForThePeriodWhenAccepted)
{
    const NewcomerCase &c = GetParam();
    spdpProperty_.base.acceptUnknownPeers = c.acceptUnknownPeers;
    spdpProperty_.base.announcementChannelProperty.announcementPeriod = ORXNtpTime{3600, 0};
    pcaptest::LoopbackSink stranger;
    ASSERT_NO_FATAL_FAILURE(stranger.open());
    ASSERT_NO_FATAL_FAILURE(startAndCapture());
    /* The start-up announcements are over. */
    ASSERT_TRUE(testsupport::pollUntil([&] {
        return DISCSimpleParticipantDiscoveryBasePlugin_getRemainingParticipantWriterResendCount(plugin_->base,
                                                                                                 worker_) <= 0;
    })) << logtest::allLogged();
    (void)peer_.receiveAll(300);

    pcaptest::LoopbackSink &newcomerSocket = c.atInitialPeer ? peer_ : stranger;
    const std::string newcomer = newcomerAt(newcomerSocket.port());
    ASSERT_NE(newcomer, announcementOf(REMOTE, REMOTE)) << "the announcement carries the metatraffic locator";
    ASSERT_NO_FATAL_FAILURE(sendToParticipant(newcomer));
    if (!c.answered) {
        ASSERT_TRUE(testsupport::pollUntil([&] { return logtest::logged("because accept unknown peers is false"); }))
            << logtest::allLogged();
        EXPECT_FALSE(known(REMOTE));
        EXPECT_EQ(countAnnouncements(stranger.receiveAll(300)), 0u) << logtest::allLogged();
        return;
    }
    ASSERT_TRUE(testsupport::pollUntil([&] { return known(REMOTE); })) << logtest::allLogged();
    size_t answers = 0;
    EXPECT_TRUE(testsupport::pollUntil([&] {
        answers += countAnnouncements(newcomerSocket.receiveAll(50));
        return answers >= 1;
    })) << "no announcement reached the newcomer\n"
        << logtest::allLogged();
    EXPECT_TRUE(logtest::logged("new remote participant announcements to newly discovered remote participant"))
        << logtest::allLogged();
}

INSTANTIATE_TEST_SUITE_P(Cases, SpdpNewcomerTest,
                         ::testing::Values(NewcomerCase{"AcceptedAtInitialPeer", 1, true, true},
                                           NewcomerCase{"AcceptedStranger", 1, false, true},
                                           NewcomerCase{"RefusedButInitialPeer", 0, true, true},
                                           NewcomerCase{"RefusedStranger", 0, false, false}),
                         [](const ::testing::TestParamInfo<NewcomerCase> &i) { return std::string(i.param.name); });

/* Deleting the local participant (the manager's shutdown) disposes its
 * announcement at the peer at once. */
TEST_F(SpdpLoopbackTest, DeletingTheParticipantDisposesItAtThePeer)
{
    ASSERT_NO_FATAL_FAILURE(startAndCapture());
    (void)peer_.receiveAll(50);
    ASSERT_EQ(DISCPluginManager_shutdown(manager_, worker_), 1) << logtest::allLogged();
    /* PID_STATUS_INFO (little endian), its last octet with the disposed bit. */
    const std::string statusInfo("\x71\x00\x04\x00\x00\x00\x00", 7);
    std::vector<std::string> received;
    EXPECT_TRUE(testsupport::pollUntil([&] {
        for (const std::string &m : peer_.receiveAll(50)) received.push_back(m);
        for (const std::string &m : received) {
            const size_t at = m.find(statusInfo);
            if (at != std::string::npos && at + 7 < m.size() && (m[at + 7] & 1) != 0) return true;
        }
        return false;
    })) << received.size()
        << " messages\n"
        << logtest::allLogged();
    if (!pcaptest::haveTshark() || received.empty()) return;
    const std::string verbose = pcaptest::dissectRtps(received, (uint16_t)peer_.port());
    EXPECT_EQ(verbose.find("Malformed"), std::string::npos) << verbose;
}

/* With unknown peers refused, a participant that is not an initial peer is
 * logged as ignored and not asserted; one announcing an initial peer's
 * locator is asserted. */
TEST_F(SpdpLoopbackTest, WithoutAcceptUnknownPeersOnlyInitialPeersAreAsserted)
{
    spdpProperty_.base.acceptUnknownPeers = 0;
    ASSERT_NO_FATAL_FAILURE(startAndCapture());
    /* The remote one announces the participant's own metatraffic port,
     * which is not among the initial peers (the test's socket is). */
    ASSERT_NO_FATAL_FAILURE(announceAs(REMOTE, REMOTE));
    EXPECT_TRUE(testsupport::pollUntil([&] { return logtest::logged("because accept unknown peers is false"); }))
        << logtest::allLogged();
    EXPECT_FALSE(known(REMOTE));
    /* The same announcement with the test socket's port as its metatraffic
     * unicast locator (UDPv4 kind, then the port, little endian). */
    std::string atPeer = announcementOf(THIRD, THIRD);
    const uint32_t from[2] = {1, metaPort_};
    const uint32_t to[2] = {1, peer_.port()};
    const std::string locator(reinterpret_cast<const char *>(from), sizeof(from));
    const size_t at = atPeer.find(locator);
    ASSERT_NE(at, std::string::npos);
    atPeer.replace(at, sizeof(to), std::string(reinterpret_cast<const char *>(to), sizeof(to)));
    ASSERT_NO_FATAL_FAILURE(sendToParticipant(atPeer));
    EXPECT_TRUE(testsupport::pollUntil([&] { return known(THIRD); })) << logtest::allLogged();
    EXPECT_FALSE(known(REMOTE));
}

/* A participant of another domain id is ignored: nothing is asserted for
 * it, while one of the local domain, announced after it, is. */
TEST_F(SpdpLoopbackTest, AParticipantOfAnotherDomainIsIgnored)
{
    manager_->_property.filterForeignDomains = 1;
    manager_->_property.domainId = 3;
    ASSERT_NO_FATAL_FAILURE(startAndCapture());
    ASSERT_NO_FATAL_FAILURE(sendToParticipant(withParameterWord(announcementOf(REMOTE, REMOTE), 0x000F, 4)));
    ASSERT_NO_FATAL_FAILURE(sendToParticipant(withParameterWord(announcementOf(THIRD, THIRD), 0x000F, 3)));
    EXPECT_TRUE(testsupport::pollUntil([&] { return known(THIRD); })) << logtest::allLogged();
    EXPECT_FALSE(known(REMOTE));
}

/* The participant announcement server rules, one case each: a server's
 * announcement (both its endpoint bits) is dropped while the client
 * endpoints are not built; in announcement-server-only mode a plain
 * participant is ignored. Neither is asserted. */
struct ServerRuleCase {
    const char *name;
    int32_t paOnly;
    uint32_t extraEndpoints; /* OR-ed into the announced builtin endpoint set */
    const char *logged;
};

class SpdpServerRuleTest : public SpdpLoopbackTest, public ::testing::WithParamInterface<ServerRuleCase> {};

TEST_P(SpdpServerRuleTest, TheAnnouncementIsDroppedAndLogged)
{
    const ServerRuleCase &c = GetParam();
    spdpProperty_.paOnly = c.paOnly;
    ASSERT_NO_FATAL_FAILURE(startAndCapture());
    const uint32_t endpoints = participant_->property.builtinEndpointMask | c.extraEndpoints;
    ASSERT_NO_FATAL_FAILURE(sendToParticipant(withParameterWord(announcementOf(REMOTE, REMOTE), 0x0058, endpoints)));
    EXPECT_TRUE(testsupport::pollUntil([&] { return logtest::logged(c.logged); })) << logtest::allLogged();
    EXPECT_FALSE(known(REMOTE));
}

INSTANTIATE_TEST_SUITE_P(Rules, SpdpServerRuleTest,
                         ::testing::Values(ServerRuleCase{"ServerWithoutClientEndpoints", 0, DISC_SPDP_PA_SERVER_MASK,
                                                          "SPDP-only mode, ignored PA server participant: 0x0A0B0C0D"},
                                           ServerRuleCase{"PlainParticipantInServerOnlyMode", 1, 0,
                                                          "PA-only mode, ignored discovered participant: 0x0A0B0C0D"}),
                         [](const ::testing::TestParamInfo<ServerRuleCase> &i) { return std::string(i.param.name); });

/* A property asking for the announcement server client endpoints, which
 * are not built, makes creation fail and leaves nothing behind: a normal
 * creation afterwards succeeds. */
TEST_F(SpdpLoopbackTest, CreationWithClientEndpointsFailsAndLeavesNothing)
{
    spdpProperty_.edsClientEnabled = 1;
    const ORXNetioLocator peer = beparticipant::udpv4Locator("127.0.0.1", peer_.port());
    EXPECT_EQ(DISCSimpleParticipantDiscoveryPlugin_new(nullptr, participant_, manager_, &peer, 1, nullptr,
                                                       participantEa_, &spdpProperty_, worker_),
              nullptr);
    EXPECT_TRUE(logtest::logged("EDS client endpoints")) << logtest::allLogged();
    spdpProperty_.edsClientEnabled = 0;
    ASSERT_NO_FATAL_FAILURE(startPlugin());
    EXPECT_FALSE(firstAnnouncement().empty()) << logtest::allLogged();
}

/* The listener record is the plug-in's: its slots and its plug-in object. */
TEST_F(SpdpLoopbackTest, TheRegisteredListenerRecordIsThePlugins)
{
    ASSERT_NO_FATAL_FAILURE(startPlugin());
    const DISCParticipantDiscoveryPluginPDFListener &l = plugin_->listener;
    EXPECT_EQ(l.pluginObject, plugin_);
    EXPECT_EQ(plugin_->base->pdpHandle->_listener->pluginObject, plugin_);
    EXPECT_EQ(l.onBeforeReauthenticatedRemoteParticipantConfigWriterRemoved, nullptr);
    uint32_t mask = 0;
    l.getBuiltinEndpoints(&l, plugin_->base->pdpHandle, &mask, nullptr, worker_);
    EXPECT_EQ(mask, plugin_->base->secureParticipantDiscovery ? 0x0C000003u : 0x00000003u);
    EXPECT_EQ(plugin_->enabled, 1);
    EXPECT_EQ(plugin_->base->refCount, 1);
}

/* Unloading frees the process-wide type plug-ins and clears their slots;
 * the next participant makes them again. */
TEST(SpdpTypePlugins, FinalizePluginsFreesTheProcessWideTypePlugins)
{
    PRESTypePlugin **slots[] = {
        DISCBuiltinTopicParticipantDataPlugin_assert(1), DISCBuiltinTopicParticipantBootstrapDataPlugin_assert(1),
        DISCBuiltinTopicParticipantConfigDataPlugin_assert(1), DISCParticipantStateTypePlugin_assert(1)};
    for (PRESTypePlugin **slot : slots) {
        ASSERT_NE(slot, nullptr);
        ASSERT_NE(*slot, nullptr);
    }
    DISCSimpleParticipantDiscoveryPlugin_finalizePlugins();
    for (PRESTypePlugin **slot : slots) EXPECT_EQ(*slot, nullptr);
    EXPECT_NE(*DISCBuiltinTopicParticipantDataPlugin_assert(1), nullptr);
    EXPECT_NE(*DISCParticipantStateTypePlugin_assert(1), nullptr);
}

} // namespace
