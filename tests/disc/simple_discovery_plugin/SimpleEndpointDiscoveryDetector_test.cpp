/* The detectors of simple endpoint discovery fed whole RTPS messages
 * through the participant's receive path: the announcements of a remote
 * participant's announcers (as Eclipse Cyclone DDS sent them) become remote
 * writers and readers of the service, a disposal removes them, an
 * unregistration unregisters them, and the participant's own announcements
 * are ignored.
 *
 * The detectors' data-available callbacks run inside the reader's area
 * and post the take to the participant's event thread, where it runs
 * outside every area: the wire tests let the receive path call them; the
 * others hold them and call them on the test's worker once the samples
 * are queued, so that several samples are taken together. */
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "disc/builtin/CycloneSedp.h"
#include "SedpFixture.h"
#include "support/CraftedSpdpPeer.h"
#include "support/Poll.h"

namespace {

struct DetectorCase {
    const char *name;
    bool publication;
    const disctest::CycloneSedpHeader *header;
    const uint8_t *payload;
    size_t payloadLength;
    uint32_t objectId; /* of the announced endpoint */
    const char *entity;
};

const DetectorCase DETECTOR_CASES[] = {
    {"Publication", true, &disctest::kCycloneDataWHeader, disctest::kCycloneDataW, sizeof(disctest::kCycloneDataW),
     0x00000B02u, "DataWriter"},
    {"Subscription", false, &disctest::kCycloneDataRHeader, disctest::kCycloneDataR, sizeof(disctest::kCycloneDataR),
     0x00000B07u, "DataReader"},
};

/* The receive path as it is: the detector's callback runs on it. */
class SimpleEndpointDiscoveryDetectorWireTest : public SimpleEndpointDiscoveryTest,
                                                public ::testing::WithParamInterface<DetectorCase> {
protected:
    void SetUp() override
    {
        SimpleEndpointDiscoveryTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NE(newPlugin(), nullptr) << logtest::allLogged();
        enablePlugin();
        ASSERT_EQ(plugin_->enabled, 1) << logtest::allLogged();
        const uint32_t *p = GetParam().header->guidPrefix;
        sender_ = MIGRtpsGuidPrefix{p[0], p[1], p[2]};
        endpoint_ = MIGRtpsGuid{p[0], p[1], p[2], GetParam().objectId};
        /* The remote participant announces its two announcers only: the
         * test plays them. */
        RemoteParticipant remote;
        fillRemote(&remote, 0x14u);
        remote.data.key = MIGRtpsGuid{p[0], p[1], p[2], 0x000001C1u};
        ASSERT_EQ(remoteEnabled(remote), 1) << logtest::allLogged();
        /* The detector takes the remote announcer's data once matched. */
        PRESPsReader *detector = GetParam().publication ? plugin_->publicationReader : plugin_->subscriptionReader;
        ASSERT_TRUE(testsupport::pollUntil([&] { return detectorMatched(detector); })) << logtest::allLogged();
    }

    /* One message through the receive path, then the detectors' callbacks
     * when the test holds them; returns once the posted takes ran. */
    void receive(const craftedpeer::Bytes &message)
    {
        ASSERT_TRUE(parseReceived(message.data(), message.size()));
        runDetectorCallbacks();
        ASSERT_TRUE(takesSettled());
    }

    craftedpeer::Announcement announcement(uint32_t sn, uint8_t status) const
    {
        const DetectorCase &c = GetParam();
        return craftedpeer::Announcement{sender_, c.publication, endpoint_, sn, status, c.payload, c.payloadLength};
    }

    bool recorded() { return remoteEndpointRecorded(endpoint_, GetParam().publication); }

    MIGRtpsGuidPrefix sender_{};
    MIGRtpsGuid endpoint_{};
};

/* The detector's callbacks run on the test's worker. */
class SimpleEndpointDiscoveryDetectorTest : public SimpleEndpointDiscoveryDetectorWireTest {
protected:
    void SetUp() override
    {
        SimpleEndpointDiscoveryDetectorWireTest::SetUp();
        if (HasFatalFailure()) return;
        holdDetectorCallbacks();
    }
};

TEST_P(SimpleEndpointDiscoveryDetectorTest, AnnouncedEndpointIsAssertedThenRemovedByItsDisposal)
{
    receive(craftedpeer::message(announcement(1, 0)));
    EXPECT_TRUE(testsupport::pollUntil([&] { return recorded(); })) << logtest::allLogged();
    receive(craftedpeer::message(announcement(2, craftedpeer::STATUS_DISPOSED)));
    EXPECT_TRUE(testsupport::pollUntil([&] { return !recorded(); })) << logtest::allLogged();
    EXPECT_TRUE(logtest::logged("Discovered disposed remote")) << logtest::allLogged();
    /* The disposal took it out of the service too. */
    EXPECT_FALSE(takeRemoteEndpoint(endpoint_));
    EXPECT_FALSE(logtest::logged("!assert remote endpoint")) << logtest::allLogged();
    EXPECT_FALSE(logtest::logged("!remove remote endpoint")) << logtest::allLogged();
}

TEST_P(SimpleEndpointDiscoveryDetectorTest, TwoDisposalsTakenTogetherRemoveTheEndpointOnce)
{
    receive(craftedpeer::message(announcement(1, 0)));
    ASSERT_TRUE(testsupport::pollUntil([&] { return recorded(); })) << logtest::allLogged();
    /* Two disposals of the instance in one take: only the last (sample
     * rank 0) removes it. */
    const craftedpeer::Bytes first = craftedpeer::message(announcement(2, craftedpeer::STATUS_DISPOSED));
    const craftedpeer::Bytes second = craftedpeer::message(announcement(3, craftedpeer::STATUS_DISPOSED));
    ASSERT_TRUE(parseReceived(first.data(), first.size()));
    ASSERT_TRUE(parseReceived(second.data(), second.size()));
    runDetectorCallbacks();
    EXPECT_TRUE(testsupport::pollUntil([&] { return !recorded(); })) << logtest::allLogged();
    EXPECT_EQ(logtest::countLogged("Discovered disposed remote"), 1) << logtest::allLogged();
}

TEST_P(SimpleEndpointDiscoveryDetectorTest, AnnouncedEndpointReachesTheService)
{
    receive(craftedpeer::message(announcement(1, 0)));
    ASSERT_TRUE(testsupport::pollUntil([&] { return recorded(); })) << logtest::allLogged();
    EXPECT_TRUE(takeRemoteEndpoint(endpoint_)) << logtest::allLogged();
}

TEST_P(SimpleEndpointDiscoveryDetectorTest, UnregistrationUnregistersTheEndpoint)
{
    receive(craftedpeer::message(announcement(1, 0)));
    ASSERT_TRUE(testsupport::pollUntil([&] { return recorded(); })) << logtest::allLogged();
    receive(craftedpeer::message(announcement(2, craftedpeer::STATUS_UNREGISTERED)));
    /* This plug-in was the only one asserting it: its record is gone
     * (what the service keeps of an unregistered endpoint is the
     * service's). */
    EXPECT_TRUE(testsupport::pollUntil([&] { return !recorded(); })) << logtest::allLogged();
    EXPECT_TRUE(logtest::logged("Remote " + std::string(GetParam().entity))) << logtest::allLogged();
    EXPECT_FALSE(logtest::logged("!unregister remote endpoint")) << logtest::allLogged();
}

TEST_P(SimpleEndpointDiscoveryDetectorTest, OwnParticipantsAnnouncementIsIgnored)
{
    const MIGRtpsGuid own = {participantGuid_.hostId, participantGuid_.appId, participantGuid_.instanceId,
                             GetParam().objectId};
    const craftedpeer::Bytes payload = craftedpeer::withEndpointGuid(GetParam().payload, GetParam().payloadLength, own);
    craftedpeer::Announcement a = announcement(1, 0);
    a.endpoint = own;
    a.payload = payload.data();
    a.payloadLength = payload.size();
    receive(craftedpeer::message(a));
    /* A later announcement of the remote one is processed: the own one
     * before it was taken and dropped. */
    receive(craftedpeer::message(announcement(2, 0)));
    ASSERT_TRUE(testsupport::pollUntil([&] { return recorded(); })) << logtest::allLogged();
    EXPECT_FALSE(remoteEndpointRecorded(own, GetParam().publication));
    EXPECT_FALSE(takeRemoteEndpoint(own)) << logtest::allLogged();
}

TEST_P(SimpleEndpointDiscoveryDetectorTest, TruncatedListAssertsNothing)
{
    /* The list cut inside its first parameter: refused before it reaches
     * the plug-in; the next whole one is taken. */
    craftedpeer::Announcement a = announcement(1, 0);
    a.payloadLength = 10;
    receive(craftedpeer::message(a));
    EXPECT_FALSE(recorded()) << logtest::allLogged();
    receive(craftedpeer::message(announcement(2, 0)));
    EXPECT_TRUE(testsupport::pollUntil([&] { return recorded(); })) << logtest::allLogged();
}

/* The receive path itself calls the detector's callback inside the
 * reader's area; the take on the event thread asserts, then removes. */
TEST_P(SimpleEndpointDiscoveryDetectorWireTest, AnnouncementReceivedOnTheWireIsAsserted)
{
    receive(craftedpeer::message(announcement(1, 0)));
    EXPECT_TRUE(testsupport::pollUntil([&] { return recorded(); })) << logtest::allLogged();
    EXPECT_TRUE(takeRemoteEndpoint(endpoint_)) << logtest::allLogged();
    receive(craftedpeer::message(announcement(2, 0)));
    receive(craftedpeer::message(announcement(3, craftedpeer::STATUS_DISPOSED)));
    EXPECT_TRUE(testsupport::pollUntil([&] { return logtest::logged("Discovered disposed remote") && !recorded(); }))
        << logtest::allLogged();
    EXPECT_FALSE(logtest::logged("deadlock risk")) << logtest::allLogged();
    EXPECT_FALSE(logtest::logged("!assert remote endpoint")) << logtest::allLogged();
}

INSTANTIATE_TEST_SUITE_P(Kinds, SimpleEndpointDiscoveryDetectorTest, ::testing::ValuesIn(DETECTOR_CASES),
                         [](const ::testing::TestParamInfo<DetectorCase> &info) {
                             return std::string(info.param.name);
                         });

INSTANTIATE_TEST_SUITE_P(Kinds, SimpleEndpointDiscoveryDetectorWireTest, ::testing::ValuesIn(DETECTOR_CASES),
                         [](const ::testing::TestParamInfo<DetectorCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
