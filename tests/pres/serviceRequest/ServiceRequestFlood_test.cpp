/* The locator reachability check against a flood of announced remote
 * participants whose service request readers never acknowledge: one
 * participant with its service, its service request channel and its
 * locator ping channel (events off: the test runs the check), the fakes
 * asserted as discovery asserts them. */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "ServiceRequestWireForwarder.h"
#include "commend/FacadeTestSupport.h"
#include "disc/remoteParticipant/ConfiguredRemoteParticipant.h"
#include "disc/remoteParticipant/RemoteParticipantTwoProcessSide.h"
#include "pres/locatorPing/LocatorPingChannel.h"
#include "pres/locatorPing/LocatorPingWireSupport.h"
#include "pres/psService/records/PsServiceEntity.h"
#include "pres/psService/localEndpoint/PsWriterStatus.h"
#include "pres/psService/RtpsDataSocket.h"
#include "pres/serviceRequest/ServiceRequestChannel.h"
#include "support/LogFixture.h"
#include "support/Poll.h"

namespace {

const MIGRtpsGuid SRF_OWN = {0x01C5AB21u, 2, 3, 0x000001C1u};
const ORXNtpTime SRF_LONG = {3600, 0};
/* Enough that 100 ms waits of their reports would pass the poll limit. */
constexpr uint32_t SRF_PEERS = 400;

MIGRtpsGuidPrefix srfPrefix(uint32_t i) { return MIGRtpsGuidPrefix{0x0F000000u + i, 1, 1}; }

class ServiceRequestFlood : public RemoteParticipantTwoProcessSide {
protected:
    void startSide(uint32_t ownPort)
    {
        ASSERT_NO_FATAL_FAILURE(startChannelSide(SRF_OWN, ownPort, SRF_LONG));
        service_->core.builtinChannelForwarder = &forwarder_.forwarder;
        requests_ = PRESServiceRequestChannel_new(participant_, participantEa_, worker_);
        ASSERT_NE(requests_, nullptr) << logtest::allLogged();
        ASSERT_EQ(PRESServiceRequestChannel_enable(requests_, worker_), 1) << logtest::allLogged();
        PRESLocatorPingChannelProperty property{};
        ORXNtpTime_setInfinite(&property.pingPeriod);
        ORXNtpTime_setInfinite(&property.checkPeriod);
        ping_ = PRESLocatorPingChannel_new(participant_, participant_->facade, participantEa_, &property, worker_);
        ASSERT_NE(ping_, nullptr) << logtest::allLogged();
        ASSERT_EQ(PRESLocatorPingChannel_enable(ping_, worker_), 1) << logtest::allLogged();
    }
    int32_t assertFake(uint32_t i, uint32_t sinkPort)
    {
        const MIGRtpsGuidPrefix prefix = srfPrefix(i);
        PRESParticipantParameter data = rptpAnnounced(sinkPort, sinkPort, otherName_, SRF_LONG);
        data.vendorBuiltinEndpointMask =
            PRES_SERVICE_REQUEST_CHANNEL_VENDOR_WRITER | PRES_SERVICE_REQUEST_CHANNEL_VENDOR_READER |
            PRES_LOCATOR_PING_VENDOR_BUILTIN_WRITER | PRES_LOCATOR_PING_VENDOR_BUILTIN_READER;
        if (!rbeBootstrapRecord(participant_, prefix, data, worker_)) return 0;
        PRESReturnCode_t reason = PRES_RETURN_ERROR;
        if (PRESParticipant_assertConfiguredRemoteParticipant(participant_, &reason, nullptr, nullptr, &data, nullptr,
                                                              nullptr, &prefix, 0, worker_) != 1)
            return 0;
        PRESLocatorPingRemoteInfo info{};
        info.reachabilityLeaseDuration = SRF_LONG;
        info.metatrafficUnicast = {1, data.metatrafficUnicastLocators.locators};
        info.defaultUnicast = {1, data.defaultUnicastLocators.locators};
        return PRESLocatorPingChannel_assertRemoteParticipant(ping_, &prefix, &info, nullptr, worker_);
    }
    /* A ping of fake i to our builtin locator, as the ping reader hands it. */
    int32_t pingFrom(uint32_t i)
    {
        const MIGRtpsGuidPrefix p = srfPrefix(i);
        const MIGRtpsGuid writer = {p.hostId, p.appId, p.instanceId, PRES_LOCATOR_PING_WRITER_OID};
        const MIGRtpsGuid sender = {p.hostId, p.appId, p.instanceId, 0x1C1u};
        int32_t ignored = 0;
        return PRESLocatorPingChannel_onPing(ping_, &ignored, &writer, &sender,
                                             &participant_->property.builtinUnicastLocators.locators[0], worker_);
    }
    /* The check as its event runs it: under the channel's area. */
    int32_t check()
    {
        if (!VRAKWorker_enterExclusiveArea(worker_, nullptr, ping_->writerGroupEa)) return 0;
        const int32_t ok = PRESLocatorPingChannel_checkLocalLocators(ping_, worker_);
        (void)VRAKWorker_leaveExclusiveArea(worker_, nullptr, ping_->writerGroupEa);
        return ok;
    }
    void TearDown() override
    {
        if (ping_ != nullptr) {
            EXPECT_EQ(PRESLocatorPingChannel_shutdown(ping_, worker_), 1) << logtest::allLogged();
        }
        if (requests_ != nullptr) {
            EXPECT_EQ(PRESServiceRequestChannel_shutdown(requests_, worker_), 1);
        }
        RemoteParticipantTwoProcessSide::TearDown();
        PRESLocatorPingChannel_delete(ping_);
        PRESServiceRequestChannel_delete(requests_, nullptr);
    }
    srwire::Forwarder forwarder_;
    PRESServiceRequestChannel *requests_ = nullptr;
    PRESLocatorPingChannel *ping_ = nullptr;
};

/* Many announced participants, each with a service request reader that
 * never acknowledges (its locator is a socket nobody reads). Those that
 * never pinged are sent nothing; once they have pinged, every check sends
 * each its report: the writer's history fills after a few, and the rest
 * are dropped at once and counted, so the check, run on a thread of its
 * own as the event thread runs it, ends long before the reports could
 * have waited their 100 ms each (about 40 s here). The dropped reports go
 * out again at the next check. */
TEST_F(ServiceRequestFlood, aCheckOverPeersThatNeverAcknowledgeWaitsForNoneAndCountsWhatItDrops)
{
    rtpssocket::ReaderSocket sink; /* never read */
    const uint32_t own = facadetest::freeLoopbackPort();
    ASSERT_NE(sink.port(), 0u);
    ASSERT_NO_FATAL_FAILURE(startSide(own));
    for (uint32_t i = 0; i < SRF_PEERS; ++i) ASSERT_EQ(assertFake(i, sink.port()), 1) << logtest::allLogged();

    ASSERT_EQ(check(), 1) << logtest::allLogged();
    EXPECT_EQ(forwarder_.count(true), 0u) << "a participant that never pinged was sent a report";

    for (uint32_t i = 0; i < SRF_PEERS; ++i) ASSERT_EQ(pingFrom(i), 1) << logtest::allLogged();
    for (int round = 1; round <= 2; ++round) {
        const uint64_t droppedBefore = PRESLocatorPingChannel_getDroppedReportCount(ping_);
        const size_t sentBefore = forwarder_.count(true);
        std::future<int32_t> done = std::async(std::launch::async, [&] { return check(); });
        ASSERT_TRUE(testsupport::pollUntil([&] {
            return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        })) << "the check waited on peers that never acknowledge";
        EXPECT_EQ(done.get(), 1) << logtest::allLogged();
        /* Every heard participant had its report tried: the first check
         * because all were new, the second because the dropped ones stayed
         * unreported. */
        const size_t tried = forwarder_.count(true) - sentBefore;
        const uint64_t dropped = PRESLocatorPingChannel_getDroppedReportCount(ping_) - droppedBefore;
        EXPECT_GT(dropped, 0u) << "round " << round;
        const size_t expected = round == 1 ? (size_t)SRF_PEERS : (size_t)droppedBefore;
        EXPECT_EQ(tried, expected) << "round " << round << ": the second tries again only the dropped reports";
    }
}

} // namespace
