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

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "disc/builtin/CycloneSedp.h"
#include "pres/psService/localEndpoint/PsReaderAnonymousPurge.h"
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

/* 2,000 refused announcements, half naming an endpoint of the other kind
 * (a reader's object id in a publication, a writer's in a subscription),
 * half an endpoint of another participant than the one that sent it: the
 * lines they cost stay within what the malformed-input limiter admits
 * over the run (a burst per second and the line counting what it left
 * out), far below the line or two each refusal used to cost. */
TEST_P(SimpleEndpointDiscoveryDetectorTest, AFloodOfRefusedEndpointsCostsFewLines)
{
    DISCLog_g_instrumentationMask = ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR | ORX_LOG_BIT_WARNING;
    logtest::clearCaptured();
    const uint32_t ownKind = GetParam().objectId & 0xFFu;
    const uint32_t otherKind = GetParam().publication ? 0x07u : 0x02u;
    const uint32_t flood = 2000;
    const auto began = std::chrono::steady_clock::now();
    MIGRtpsGuid refused[2] = {};
    for (uint32_t i = 0; i < flood; ++i) {
        MIGRtpsGuid &named = refused[i % 2];
        named = i % 2 == 0
                    ? MIGRtpsGuid{sender_.hostId, sender_.appId, sender_.instanceId, ((0x100u + i) << 8) | otherKind}
                    : MIGRtpsGuid{sender_.hostId, sender_.appId, 0x7000u + i, ((0x100u + i) << 8) | ownKind};
        const craftedpeer::Bytes payload =
            craftedpeer::withEndpointGuid(GetParam().payload, GetParam().payloadLength, named);
        craftedpeer::Announcement a = announcement(1, 0);
        a.endpoint = named;
        a.payload = payload.data();
        a.payloadLength = payload.size();
        ASSERT_NO_FATAL_FAILURE(receive(craftedpeer::message(a)));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    for (const MIGRtpsGuid &named : refused) EXPECT_FALSE(remoteEndpointRecorded(named, GetParam().publication));
    EXPECT_GE(logtest::countLogged("does not correspond to a"), 1) << logtest::allLogged();
    const size_t lines = logtest::loggedLines().size();
    EXPECT_LE((double)lines, (ORX_OSAPI_RATE_LIMITER_MALFORMED_INPUT_BURST + 1) * (seconds + 2))
        << lines << " lines in " << seconds << " s";
    EXPECT_LT(lines, (size_t)flood / 10);
}

/* The service gives one remote participant two user endpoints of each
 * kind. */
class SimpleEndpointDiscoveryDetectorShareTest : public SimpleEndpointDiscoveryDetectorTest {
protected:
    static constexpr uint32_t SHARE = 2;
    void adjustServiceProperty(PRESPsServiceProperty &p) override
    {
        SimpleEndpointDiscoveryDetectorTest::adjustServiceProperty(p);
        p.remoteWriterShare = (int32_t)SHARE;
        p.remoteReaderShare = (int32_t)SHARE;
    }
};

/* The detector's instance of an endpoint: its GUID as the key hash. */
PRESInstanceHandle instanceOf(const MIGRtpsGuid &g)
{
    PRESInstanceHandle h{};
    const uint32_t words[4] = {g.hostId, g.appId, g.instanceId, g.objectId};
    for (int i = 0; i < 16; ++i) h.keyHash[i] = (uint8_t)(words[i / 4] >> (24 - 8 * (i % 4)));
    h.length = 16;
    h.kind = PRES_INSTANCE_HANDLE_KIND_XCDR;
    return h;
}

/* Announcements beyond the participant's share, refused by the service,
 * leave no instance in the detector either (a peer announcing endpoints
 * without end would grow it by one each); the held ones keep theirs. */
TEST_P(SimpleEndpointDiscoveryDetectorShareTest, RefusedAnnouncementsLeaveNoInstanceInTheDetector)
{
    constexpr uint32_t ANNOUNCED = SHARE + 3;
    const bool publication = GetParam().publication;
    PRESPsReader *detector = publication ? plugin_->publicationReader : plugin_->subscriptionReader;
    std::vector<MIGRtpsGuid> named;
    for (uint32_t i = 0; i < ANNOUNCED; ++i) {
        named.push_back(MIGRtpsGuid{sender_.hostId, sender_.appId, sender_.instanceId,
                                    ((0x100u + i) << 8) | (GetParam().objectId & 0xFFu)});
        const craftedpeer::Bytes payload =
            craftedpeer::withEndpointGuid(GetParam().payload, GetParam().payloadLength, named.back());
        craftedpeer::Announcement a = announcement(i + 1, 0);
        a.endpoint = named.back();
        a.payload = payload.data();
        a.payloadLength = payload.size();
        ASSERT_NO_FATAL_FAILURE(receive(craftedpeer::message(a)));
    }
    for (uint32_t i = 0; i < ANNOUNCED; ++i) {
        const bool held = i < SHARE;
        EXPECT_EQ(remoteEndpointRecorded(named[i], publication), held) << i << logtest::allLogged();
        const PRESInstanceHandle h = instanceOf(named[i]);
        EXPECT_EQ(PRESPsReader_isInstanceRegistered(detector, &h, worker_), held ? 1 : 0) << i << logtest::allLogged();
    }
}

/* payload (a little-endian list) with count UDPv4 unicast locators on
 * loopback, ports 7600 on, put before its sentinel. */
craftedpeer::Bytes withUnicastLocators(const uint8_t *payload, size_t length, uint32_t count)
{
    craftedpeer::Bytes p(payload, payload + length);
    size_t at = 4;
    while (at + 4 <= p.size() && (p[at] | (p[at + 1] << 8)) != 0x0001) at += 4 + (p[at + 2] | (p[at + 3] << 8));
    craftedpeer::Bytes locators;
    for (uint32_t i = 0; i < count; ++i) {
        craftedpeer::append16(locators, 0x002F, true);
        craftedpeer::append16(locators, 24, true);
        craftedpeer::append32(locators, 1, true);
        craftedpeer::append32(locators, 7600 + i, true);
        locators.insert(locators.end(), 12, 0);
        locators.insert(locators.end(), {127, 0, 0, 1});
    }
    p.insert(p.begin() + (ptrdiff_t)std::min(at, p.size()), locators.begin(), locators.end());
    return p;
}

/* An endpoint announcing more unicast locators than the plug-in keeps is
 * asserted with the first ones, the rest dropped with one line. */
TEST_P(SimpleEndpointDiscoveryDetectorTest, LocatorsBeyondTheSettingAreDroppedWithOneLine)
{
    /* The plug-in reads its copy of the setting on the event thread, after
     * the take this test posts. */
    plugin_->property.remoteLocatorListMaxLength = 3;
    const craftedpeer::Bytes payload = withUnicastLocators(GetParam().payload, GetParam().payloadLength, 10);
    craftedpeer::Announcement a = announcement(1, 0);
    a.payload = payload.data();
    a.payloadLength = payload.size();
    receive(craftedpeer::message(a));
    ASSERT_TRUE(testsupport::pollUntil([&] { return recorded(); })) << logtest::allLogged();
    EXPECT_EQ(logtest::countLogged(std::string("unicast locators of remote ") + GetParam().entity), 1)
        << logtest::allLogged();
    EXPECT_TRUE(logtest::logged("dropped: at most 3 are kept")) << logtest::allLogged();
    /* A list within the setting costs no line. */
    logtest::clearCaptured();
    plugin_->property.remoteLocatorListMaxLength = 16;
    a.sequenceNumber = 2;
    receive(craftedpeer::message(a));
    EXPECT_FALSE(logtest::logged("unicast locators of remote")) << logtest::allLogged();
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
                         [](const ::testing::TestParamInfo<DetectorCase> &caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

INSTANTIATE_TEST_SUITE_P(Kinds, SimpleEndpointDiscoveryDetectorShareTest, ::testing::ValuesIn(DETECTOR_CASES),
                         [](const ::testing::TestParamInfo<DetectorCase> &caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

INSTANTIATE_TEST_SUITE_P(Kinds, SimpleEndpointDiscoveryDetectorWireTest, ::testing::ValuesIn(DETECTOR_CASES),
                         [](const ::testing::TestParamInfo<DetectorCase> &caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

} // namespace
