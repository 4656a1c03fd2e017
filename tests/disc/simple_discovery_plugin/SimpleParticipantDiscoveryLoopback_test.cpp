/* Simple participant discovery on a real participant with UDPv4 on
 * loopback (SpdpLoopbackFixture.h): a remote participant played by the
 * test's socket is discovered, disposed and timed out; forged
 * announcements change nothing; tshark reads every DATA(p) of the run. */
#include <gtest/gtest.h>

#include <memory>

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
    ASSERT_NO_FATAL_FAILURE(startAndWaitOutStartUp());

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

/* The answer to a newcomer goes to the newcomer's own announced
 * metatraffic unicast locators, checked and bounded, whether or not they
 * are destinations of the announcement writer; a refused newcomer gets
 * nothing anywhere. The newcomer's announcement carries the locators
 * listed (in order): the initial peer's socket, stranger sockets, and
 * locators that cannot be used (port 0, a port past 65535, a multicast
 * address, a kind no transport has). */
enum class At { Peer, Stranger, PortZero, PortTooLarge, Multicast, UnknownKind };

struct AnswerCase {
    const char *name;
    int32_t acceptUnknownPeers;
    std::vector<At> locators;
    size_t answeredStrangers; /* the first this many strangers get it, the others nothing */
    bool peerAnswered;
};

void PrintTo(const AnswerCase &c, std::ostream *out) { *out << c.name; }

class SpdpAnswerTest : public SpdpLoopbackTest, public ::testing::WithParamInterface<AnswerCase> {
protected:
    static std::string locatorParameter(int32_t kind, uint32_t port, const uint8_t (&ipv4)[4])
    {
        std::string p("\x32\x00\x18\x00", 4); /* metatraffic unicast locator, 24 octets, little endian */
        p.append(reinterpret_cast<const char *>(&kind), 4);
        p.append(reinterpret_cast<const char *>(&port), 4);
        p.append(12, '\0');
        p.append(reinterpret_cast<const char *>(ipv4), 4);
        return p;
    }

    /* The kept announcement as REMOTE's with the listed metatraffic unicast
     * locators in place of the local participant's (the DATA submessage's
     * length follows). */
    std::string newcomerWith(const std::vector<At> &locators, const std::vector<uint32_t> &strangerPorts) const
    {
        static const uint8_t loopback[4] = {127, 0, 0, 1};
        static const uint8_t group[4] = {239, 255, 0, 1};
        std::string params;
        size_t stranger = 0;
        for (At at : locators) {
            switch (at) {
            case At::Peer: params += locatorParameter(1, peer_.port(), loopback); break;
            case At::Stranger: params += locatorParameter(1, strangerPorts.at(stranger++), loopback); break;
            case At::PortZero: params += locatorParameter(1, 0, loopback); break;
            case At::PortTooLarge: params += locatorParameter(1, 0x10000u + peer_.port(), loopback); break;
            case At::Multicast: params += locatorParameter(1, peer_.port(), group); break;
            case At::UnknownKind: params += locatorParameter(0x7A, peer_.port(), loopback); break;
            }
        }
        std::string m = announcementOf(REMOTE, REMOTE);
        /* Walk the submessages (little endian) to the DATA. */
        size_t at = 20;
        while (at + 4 <= m.size() && (uint8_t)m[at] != 0x15) {
            at += 4 + (size_t)((uint8_t)m[at + 2] | ((uint8_t)m[at + 3] << 8));
        }
        EXPECT_LT(at + 4, m.size()) << "no DATA submessage";
        if (at + 4 >= m.size()) return m;
        const size_t length = (size_t)((uint8_t)m[at + 2] | ((uint8_t)m[at + 3] << 8));
        std::string body = m.substr(at + 4, length);
        const std::string pid("\x32\x00\x18\x00", 4);
        size_t first = std::string::npos;
        for (size_t p = body.find(pid); p != std::string::npos; p = body.find(pid, p)) {
            if (first == std::string::npos) first = p;
            body.erase(p, 28);
        }
        EXPECT_NE(first, std::string::npos) << "the announcement carries a metatraffic unicast locator";
        if (first == std::string::npos) return m;
        body.insert(first, params);
        const uint16_t newLength = (uint16_t)body.size();
        m[at + 2] = (char)(newLength & 0xFF);
        m[at + 3] = (char)(newLength >> 8);
        return m.substr(0, at + 4) + body + m.substr(at + 4 + length);
    }
};

TEST_P(SpdpAnswerTest, GoesToTheNewcomersOwnCheckedLocatorsUpToTheBound)
{
    const AnswerCase &c = GetParam();
    spdpProperty_.base.acceptUnknownPeers = c.acceptUnknownPeers;
    spdpProperty_.base.announcementChannelProperty.announcementPeriod = ORXNtpTime{3600, 0};
    std::vector<std::unique_ptr<pcaptest::LoopbackSink>> strangers;
    std::vector<uint32_t> ports;
    for (At at : c.locators) {
        if (at != At::Stranger) continue;
        strangers.push_back(std::make_unique<pcaptest::LoopbackSink>());
        ASSERT_NO_FATAL_FAILURE(strangers.back()->open());
        ports.push_back(strangers.back()->port());
    }
    ASSERT_NO_FATAL_FAILURE(startAndWaitOutStartUp());

    ASSERT_NO_FATAL_FAILURE(sendToParticipant(newcomerWith(c.locators, ports)));
    if (c.answeredStrangers == 0 && !c.peerAnswered) {
        ASSERT_TRUE(testsupport::pollUntil([&] { return logtest::logged("because accept unknown peers is false"); }))
            << logtest::allLogged();
        EXPECT_FALSE(known(REMOTE));
    } else {
        ASSERT_TRUE(testsupport::pollUntil([&] { return known(REMOTE); })) << logtest::allLogged();
    }
    /* Every answered socket gets both answers (newParticipantAnnouncements);
     * then the others have had their chance too. */
    const int32_t both = spdpProperty_.base.newParticipantAnnouncements;
    std::vector<size_t> got(strangers.size(), 0);
    size_t atPeer = 0;
    EXPECT_TRUE(testsupport::pollUntil([&] {
        bool all = true;
        for (size_t i = 0; i < strangers.size(); ++i) {
            got[i] += countAnnouncements(strangers[i]->receiveAll(20));
            if (i < c.answeredStrangers && got[i] < (size_t)both) all = false;
        }
        atPeer += countAnnouncements(peer_.receiveAll(20));
        return all && (!c.peerAnswered || atPeer >= (size_t)both);
    })) << logtest::allLogged();
    for (size_t i = 0; i < strangers.size(); ++i) {
        got[i] += countAnnouncements(strangers[i]->receiveAll(i < c.answeredStrangers ? 20 : 300));
        if (i < c.answeredStrangers) {
            EXPECT_EQ(got[i], (size_t)both) << "stranger " << i;
        } else {
            EXPECT_EQ(got[i], 0u) << "stranger " << i << " is past the bound or refused";
        }
    }
    atPeer += countAnnouncements(peer_.receiveAll(300));
    EXPECT_EQ(atPeer, c.peerAnswered ? (size_t)both : 0u);
}

/* Eight locators at most: with the peer first, seven strangers; the
 * unusable ones before them take no place. */
INSTANTIATE_TEST_SUITE_P(
    Cases, SpdpAnswerTest,
    ::testing::Values(
        AnswerCase{"RefusedPeersAnInitialPeerIsAnsweredAtItsOtherLocatorToo", 0, {At::Peer, At::Stranger}, 1, true},
        AnswerCase{"AcceptedStrangerAtItsLocatorOnly", 1, {At::Stranger, At::Stranger}, 2, false},
        AnswerCase{"RefusedStrangerGetsNothingAnywhere", 0, {At::Stranger, At::Stranger}, 0, false},
        AnswerCase{"UnusableLocatorsAreSkippedAndTheBoundHolds",
                   0,
                   {At::PortZero, At::PortTooLarge, At::Multicast, At::UnknownKind, At::Peer, At::Stranger,
                    At::Stranger, At::Stranger, At::Stranger, At::Stranger, At::Stranger, At::Stranger, At::Stranger,
                    At::Stranger, At::Stranger},
                   7,
                   true}),
    [](const ::testing::TestParamInfo<AnswerCase> &i) { return std::string(i.param.name); });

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
