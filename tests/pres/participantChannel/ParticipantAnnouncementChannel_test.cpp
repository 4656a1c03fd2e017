/* The participant announcement channel on a real service of a participant
 * with UDPv4 on loopback: its entities through the service, the enable
 * that hands the anonymous writer its destinations, the destinations
 * following discovery (initial peers, remote participants' locators by
 * transport class, disabled and re-enabled discovery peers), DATA(p) on
 * the wire to an initial peer, and a finalisation that can be repeated. */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "disc/builtin/ParticipantBuiltinData.h"
#include "disc/builtin/ParticipantTypePlugin.h"
#include "netio/destinationList/DestinationList.h"
#include "pres/participant/LocalType.h"
#include "pres/participant/Participant.h"
#include "pres/participantChannel/ParticipantAnnouncementChannel.h"
#include "pres/psService/PsServiceLoopbackFixture.h"
#include "support/LogFixture.h"
#include "support/Poll.h"

namespace {

const uint32_t SHMEM_KIND = 2;

/* A UDP socket on loopback, port chosen by the system. */
class PeerSocket {
public:
    PeerSocket()
    {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) return;
        socklen_t length = sizeof(address);
        getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~PeerSocket()
    {
        if (fd_ >= 0) close(fd_);
    }
    uint32_t port() const { return port_; }
    /* The datagrams that arrived so far and hold an RTPS DATA from
     * writerOid (entity id in network order after the reader id). */
    int countData(uint32_t writerOid)
    {
        int found = 0;
        uint8_t buffer[65536];
        for (;;) {
            const ssize_t n = recv(fd_, buffer, sizeof(buffer), MSG_DONTWAIT);
            if (n <= 0) return found;
            if (n < 20 || memcmp(buffer, "RTPS", 4) != 0) continue;
            for (ssize_t i = 20; i + 16 <= n;) {
                const uint8_t id = buffer[i];
                const bool little = (buffer[i + 1] & 1) != 0;
                const uint16_t length =
                    little ? (uint16_t)(buffer[i + 2] | buffer[i + 3] << 8) : (uint16_t)(buffer[i + 2] << 8 | buffer[i + 3]);
                if (id == 0x15 && i + 16 <= n) {
                    const uint8_t *w = &buffer[i + 12];
                    const uint32_t oid = (uint32_t)w[0] << 24 | (uint32_t)w[1] << 16 | (uint32_t)w[2] << 8 | w[3];
                    if (oid == writerOid) ++found;
                }
                if (length == 0) break;
                i += 4 + length;
            }
        }
    }

private:
    int fd_ = -1;
    uint32_t port_ = 0;
};

class ParticipantAnnouncementChannelTest : public PsServiceLoopbackTest {
protected:
    void SetUp() override
    {
        PsServiceLoopbackTest::SetUp();
        startLoopbackService("unused", nullptr);
        PRESTypePlugin **plugin = DISCBuiltinTopicParticipantDataPlugin_assert(1);
        ASSERT_NE(plugin, nullptr);
        PRESReturnCode_t reason = PRES_RETURN_OK;
        ASSERT_EQ(PRESParticipant_registerType(participant_, &reason, *plugin, DISC_PARTICIPANT_TYPE_NAME_FULL,
                                               nullptr, worker_),
                  1)
            << logtest::allLogged();
        ASSERT_EQ(ORXNetioDestinationList_init(&list_, configurator_, nullptr), 1);
        listReady_ = true;
        /* The writer group's area guards the destinations and is held while
         * the service's tables are entered: the plug-in gives the
         * participant's area. */
        writerEa_ = participantEa_;
        memset(&property_, 0, sizeof(property_));
        PRESPsSrReaderProperty_initialize(&property_.common.readerQos);
        PRESPsSrWriterProperty_initialize(&property_.common.writerQos);
        property_.common.readerQos.parameter.multicastLocator.kind = -1;
        property_.common.cdrPaddingKind = PRES_PS_CDR_PADDING_AUTO;
        property_.common.nonSecureEnabled = 1;
        property_.common.nonSecureWriterOid = PRES_PARTICIPANT_ANNOUNCEMENT_WRITER_OID;
        property_.common.nonSecureReaderOid = PRES_PARTICIPANT_ANNOUNCEMENT_READER_OID;
        property_.common.secureWriterOid = PRES_PARTICIPANT_ANNOUNCEMENT_SECURE_WRITER_OID;
        property_.common.secureReaderOid = PRES_PARTICIPANT_ANNOUNCEMENT_SECURE_READER_OID;
        property_.useRemoteParticipantLocators = 1;
        property_.announcementPeriod = ORXNtpTime{30, 0};
        property_.minInitialAnnouncementPeriod = ORXNtpTime{0, 0x20000000u};
        property_.maxInitialAnnouncementPeriod = ORXNtpTime{0, 0x40000000u};
        ORXNtpTime_setInfinite(&property_.domainBroadcastPeriod);
        property_.initialAnnouncementCount = 3;
    }

    void TearDown() override
    {
        if (channel_ != nullptr) {
            EXPECT_EQ(PRESParticipantAnnouncementChannel_finalizeEntities(channel_, worker_), 1)
                << logtest::allLogged();
            free(channel_);
            channel_ = nullptr;
        }
        if (listReady_) ORXNetioDestinationList_finalize(&list_);
        listReady_ = false;
        PsServiceLoopbackTest::TearDown();
    }

    PRESParticipantAnnouncementChannel *newChannel(const ORXNetioLocator *peers, int32_t count)
    {
        channel_ = PRESParticipantAnnouncementChannel_new(participant_, &list_, peers, count, nullptr, writerEa_,
                                                          &property_, nullptr, "DISCParticipant",
                                                          "DISCParticipantSecure", DISC_PARTICIPANT_TYPE_NAME_FULL,
                                                          nullptr, worker_);
        return channel_;
    }

    int32_t destinations() { return PRESParticipantAnnouncementChannel_getDestinationCount(channel_, worker_); }

    static ORXNetioLocator locator(uint32_t kind, uint8_t last, uint32_t port)
    {
        ORXNetioLocator l = beparticipant::udpv4Locator("127.0.0.1", port);
        l.kind = (int32_t)kind;
        l.address[15] = last;
        return l;
    }

    ORXNetioDestinationList list_{};
    bool listReady_ = false;
    VRAKExclusiveArea *writerEa_ = nullptr;
    PRESParticipantAnnouncementChannelProperty property_;
    PRESParticipantAnnouncementChannel *channel_ = nullptr;
};

TEST_F(ParticipantAnnouncementChannelTest, CreatesOneTopicBothGroupsAndTheNonSecureEndpoints)
{
    ASSERT_NE(newChannel(nullptr, 0), nullptr) << logtest::allLogged();
    const PRESParticipantChannel &c = channel_->channel;
    EXPECT_NE(c.topic, nullptr);
    EXPECT_EQ(c.secureTopic, nullptr);
    EXPECT_NE(c.readerGroup, nullptr);
    EXPECT_NE(c.writerGroup, nullptr);
    ASSERT_NE(c.nonSecureWriter, nullptr);
    ASSERT_NE(c.nonSecureReader, nullptr);
    EXPECT_EQ(c.secureWriter, nullptr);
    EXPECT_EQ(c.secureReader, nullptr);
    EXPECT_EQ(c.guid.objectId, PRES_PARTICIPANT_CHANNEL_PARTICIPANT_OID);
    EXPECT_EQ(c.nonSecureWriter->writer->guid.objectId, PRES_PARTICIPANT_ANNOUNCEMENT_WRITER_OID);
    EXPECT_EQ(c.nonSecureReader->reader->guid.objectId, PRES_PARTICIPANT_ANNOUNCEMENT_READER_OID);
    ASSERT_NE(property_.anonWriterProperty, nullptr);
    EXPECT_EQ(property_.anonWriterProperty->remoteReaderObjectId, PRES_PARTICIPANT_ANNOUNCEMENT_READER_OID);
    EXPECT_EQ(PRESParticipantChannel_getNonsecureReader(&channel_->channel), c.nonSecureReader->reader);

    /* Finalising twice: the second call finds nothing left. */
    EXPECT_EQ(PRESParticipantAnnouncementChannel_finalizeEntities(channel_, worker_), 1) << logtest::allLogged();
    EXPECT_EQ(property_.anonWriterProperty, nullptr);
    EXPECT_EQ(c.topic, nullptr);
    EXPECT_EQ(c.writerGroup, nullptr);
    EXPECT_EQ(PRESParticipantAnnouncementChannel_finalizeEntities(channel_, worker_), 1);
    EXPECT_EQ(PRESParticipantAnnouncementChannel_finalizeEntities(nullptr, worker_), 1);
}

TEST_F(ParticipantAnnouncementChannelTest, EnableGivesTheWriterTheInitialPeersOnce)
{
    const ORXNetioLocator peers[2] = {locator(1, 1, 7400), locator(1, 2, 7400)};
    ASSERT_NE(newChannel(peers, 2), nullptr) << logtest::allLogged();
    EXPECT_EQ(PRESParticipantAnnouncementChannel_enable(channel_, worker_), 1) << logtest::allLogged();
    EXPECT_EQ(channel_->announcementEnabled, 1);
    EXPECT_EQ(channel_->useMulticastDestinations, 0) << "the participant has no metatraffic multicast";
    EXPECT_EQ(destinations(), 2);
    EXPECT_EQ(PRESParticipantAnnouncementChannel_enable(channel_, worker_), 1) << "a second enable does nothing";
    EXPECT_EQ(destinations(), 2);
}

/* Remote participants' locators come and go in step with discovery; with
 * multicast in use, a unicast locator whose transport class the remote
 * also reaches by multicast is not used. */
TEST_F(ParticipantAnnouncementChannelTest, RemoteParticipantLocatorsFollowDiscoveryByTransportClass)
{
    struct Case {
        int32_t localMulticast;
        int32_t expectedAfterAdd; /* with one initial peer */
    };
    const Case cases[] = {{0, 3}, {1, 3}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.localMulticast);
        const ORXNetioLocator peer = locator(1, 1, 7400);
        ASSERT_NE(newChannel(&peer, 1), nullptr) << logtest::allLogged();
        ASSERT_EQ(PRESParticipantAnnouncementChannel_enable(channel_, worker_), 1) << logtest::allLogged();
        channel_->useMulticastDestinations = k.localMulticast;
        PRESParticipantParameter remote;
        memset(&remote, 0, sizeof(remote));
        remote.metatrafficMulticastLocators.count = 1;
        remote.metatrafficMulticastLocators.locators[0] = beparticipant::udpv4Locator("239.255.0.1", 7400);
        remote.metatrafficUnicastLocators.count = 2;
        remote.metatrafficUnicastLocators.locators[0] = locator(1, 9, 7410);
        remote.metatrafficUnicastLocators.locators[1] = locator(SHMEM_KIND, 9, 7410);
        const MIGRtpsGuidPrefix prefix = {1, 2, 3};
        EXPECT_EQ(PRESParticipantAnnouncementChannel_assertRemoteParticipantDestinations(channel_, &prefix, &remote,
                                                                                         worker_),
                  1);
        /* udpv4 unicast + shmem unicast, or multicast + shmem unicast. */
        ORXNetioDestinationListNode *head = nullptr;
        ASSERT_EQ(ORXNetioDestinationList_startIteration(&list_, &head, 0, worker_), 1);
        int nodes = 0;
        bool multicastListed = false;
        bool udpUnicastListed = false;
        for (VRAKInlineListNode *n = &head->node; head != nullptr && n != nullptr; n = n->next) {
            const auto *node = reinterpret_cast<const ORXNetioDestinationListNode *>(n);
            ++nodes;
            if (node->locator.address[12] == 239) multicastListed = true;
            if (node->locator.kind == 1 && node->locator.address[15] == 9) udpUnicastListed = true;
        }
        ORXNetioDestinationList_endIteration(&list_, worker_);
        EXPECT_EQ(nodes, k.expectedAfterAdd);
        EXPECT_EQ(multicastListed, k.localMulticast != 0);
        EXPECT_EQ(udpUnicastListed, k.localMulticast == 0);

        /* Adding the same participant again changes nothing. */
        EXPECT_EQ(PRESParticipantAnnouncementChannel_assertRemoteParticipantDestinations(channel_, &prefix, &remote,
                                                                                         worker_),
                  1);
        EXPECT_EQ(PRESParticipantAnnouncementChannel_removeRemoteParticipantLocators(
                      channel_, &prefix, &remote.metatrafficMulticastLocators, &remote.metatrafficUnicastLocators,
                      worker_),
                  1)
            << logtest::allLogged();
        EXPECT_EQ(PRESParticipantAnnouncementChannel_removeRemoteParticipantLocators(
                      channel_, &prefix, &remote.metatrafficMulticastLocators, &remote.metatrafficUnicastLocators,
                      worker_),
                  1)
            << logtest::allLogged();
        ASSERT_EQ(ORXNetioDestinationList_startIteration(&list_, &head, 0, worker_), 1);
        nodes = 0;
        for (VRAKInlineListNode *n = &head->node; head != nullptr && n != nullptr; n = n->next) ++nodes;
        ORXNetioDestinationList_endIteration(&list_, worker_);
        EXPECT_EQ(nodes, 1) << "only the initial peer is left";
        EXPECT_EQ(destinations(), 1);
        EXPECT_EQ(PRESParticipantAnnouncementChannel_finalizeEntities(channel_, worker_), 1);
        free(channel_);
        channel_ = nullptr;
    }
}

TEST_F(ParticipantAnnouncementChannelTest, DisablingAndReenablingADiscoveryPeerTakesItOutAndBack)
{
    const ORXNetioLocator peer = locator(1, 1, 7400);
    ASSERT_NE(newChannel(&peer, 1), nullptr) << logtest::allLogged();
    ASSERT_EQ(PRESParticipantAnnouncementChannel_enable(channel_, worker_), 1) << logtest::allLogged();
    ASSERT_EQ(destinations(), 1);
    const MIGRtpsGuidPrefix prefix = {4, 5, 6};
    DISCParticipantUnicastLocatorList none;
    memset(&none, 0, sizeof(none));
    EXPECT_EQ(PRESParticipantAnnouncementChannel_disableRemoteParticipantDestinations(channel_, &prefix, &none,
                                                                                      worker_),
              1);
    DISCParticipantUnicastLocatorList one = none;
    one.count = 1;
    one.locators[0] = peer;
    EXPECT_EQ(PRESParticipantAnnouncementChannel_disableRemoteParticipantDestinations(channel_, &prefix, &one,
                                                                                      worker_),
              1)
        << logtest::allLogged();
    EXPECT_EQ(destinations(), 0);
    EXPECT_EQ(PRESParticipantAnnouncementChannel_enableRemoteParticipantDestinations(channel_, &prefix, &one,
                                                                                     worker_),
              1)
        << logtest::allLogged();
    EXPECT_EQ(destinations(), 1);
}

TEST_F(ParticipantAnnouncementChannelTest, RemovalIsIgnoredWithoutRemoteParticipantLocators)
{
    property_.useRemoteParticipantLocators = 0;
    ASSERT_NE(newChannel(nullptr, 0), nullptr) << logtest::allLogged();
    const MIGRtpsGuidPrefix prefix = {4, 5, 6};
    EXPECT_EQ(PRESParticipantAnnouncementChannel_removeRemoteParticipantLocators(channel_, &prefix, nullptr, nullptr,
                                                                                 worker_),
              1);
}

/* The first announcement goes out at once to the initial peer, the
 * resends follow at the initial interval. */
TEST_F(ParticipantAnnouncementChannelTest, StartOfDiscoverySendsDataPToTheInitialPeer)
{
    PeerSocket peerSocket;
    ASSERT_NE(peerSocket.port(), 0u);
    const ORXNetioLocator peer = beparticipant::udpv4Locator("127.0.0.1", peerSocket.port());
    ASSERT_NE(newChannel(&peer, 1), nullptr) << logtest::allLogged();
    ASSERT_EQ(PRESParticipantAnnouncementChannel_enable(channel_, worker_), 1) << logtest::allLogged();
    PRESParticipantParameter parameter;
    memset(&parameter, 0, sizeof(parameter));
    parameter.protocolVersion = 0x0204;
    parameter.leaseDuration = ORXNtpTime{100, 0};
    parameter.builtinEndpointMask = PRES_PARTICIPANT_ANNOUNCER_BIT;
    parameter.domainId = 0;
    DISCBuiltinTopicParticipantData sample;
    memset(&sample, 0, sizeof(sample));
    sample.key = channel_->channel.guid;
    sample.parameter = &parameter;
    ASSERT_EQ(PRESParticipantAnnouncementChannel_startDiscovery(channel_, &sample, worker_), 1) << logtest::allLogged();
    int received = 0;
    EXPECT_TRUE(testsupport::pollUntil(
        [&] {
            received += peerSocket.countData(PRES_PARTICIPANT_ANNOUNCEMENT_WRITER_OID);
            return received >= 3;
        },
        std::chrono::milliseconds(10000)))
        << "received " << received << "\n"
        << logtest::allLogged();
}

} // namespace
