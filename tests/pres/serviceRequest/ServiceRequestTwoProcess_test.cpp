/* Locator reachability reports over the service request channel between
 * two processes on loopback. Each side is a participant with its service,
 * its service request channel and its locator ping channel (ping and
 * check every 100 ms) on its own UDPv4 builtin port, and its user port.
 * Each asserts the other as discovery would (bootstrap record, then the
 * configured assertion, which asserts the other's service request pair
 * from its announced vendor bits, so the channels match), the other's
 * participant in its ping channel with a 1 s reachability lease, and one
 * user reader of the other on the other's builtin port (the locator the
 * pings reach: the ping reader listens on the builtin locators only).
 *
 * The first side stops the peer (SIGSTOP): its records of the peer run
 * out and its report to the peer lists none of its locators. Going on
 * (SIGCONT), the peer receives that report through its service request
 * reader and its dispatch marks the first side's reader locator lost;
 * the peer's pings then bring the records back, the next report lists the
 * locators again and the mark is taken back. The peer tells by its exit
 * code whether it saw both marks. */
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ServiceRequestWireForwarder.h"
#include "commend/FacadeTestSupport.h"
#include "disc/remoteParticipant/ConfiguredRemoteParticipant.h"
#include "disc/remoteParticipant/RemoteParticipantTwoProcessSide.h"
#include "pres/locatorPing/LocatorPingChannel.h"
#include "pres/locatorPing/LocatorPingWireSupport.h"
#include "pres/psService/records/PsServiceEntity.h"
#include "pres/psService/localEndpoint/PsWriterStatus.h"
#include "pres/serviceRequest/ServiceRequestChannel.h"
#include "support/LogFixture.h"
#include "support/PeerProcess.h"
#include "support/Poll.h"
#include "vrak/table/Cursor.h"

namespace {

constexpr const char *SRT_TAG = "SRTP";
const MIGRtpsGuid SRT_FIRST = {0x01C5AB11u, 2, 3, 0x000001C1u};
const MIGRtpsGuid SRT_PEER = {0x01C5AB12u, 4, 5, 0x000001C1u};
const ORXNtpTime SRT_PERIOD = {0, 0x1999999Au}; /* 100 ms */
const ORXNtpTime SRT_REACHABILITY_LEASE = {1, 0};
const ORXNtpTime SRT_PARTICIPANT_LEASE = {100, 0};
constexpr const char *SRT_TOPIC = "ReachableSix";
/* The object id of the user reader each side asserts of the other. */
constexpr uint32_t SRT_READER_OID = 0x80000007u;

constexpr int SRT_EXIT_OK = 0;
constexpr int SRT_EXIT_NOT_ASSERTED = 2; /* the other side could not be asserted */
constexpr int SRT_EXIT_NOT_LOST = 3;     /* the first side's reader locator was never marked lost */
constexpr int SRT_EXIT_NOT_BACK = 4;     /* ... nor taken back afterwards */

class ServiceRequestTwoProcess : public RemoteParticipantTwoProcessSide {
protected:
    /* The side own: participant, service with the forwarder, user side,
     * service request channel and locator ping channel. */
    void startSide(const MIGRtpsGuid &own, uint32_t ownPort, uint32_t ownUserPort)
    {
        ASSERT_NO_FATAL_FAILURE(startChannelSide(own, ownPort, SRT_PARTICIPANT_LEASE));
        service_->core.builtinChannelForwarder = &forwarder_.forwarder;
        ASSERT_NO_FATAL_FAILURE(startUserSide(ownUserPort, SRT_TOPIC));
        requests_ = PRESServiceRequestChannel_new(participant_, participantEa_, worker_);
        ASSERT_NE(requests_, nullptr) << logtest::allLogged();
        ASSERT_EQ(PRESServiceRequestChannel_enable(requests_, worker_), 1) << logtest::allLogged();
        PRESLocatorPingChannelProperty property{};
        property.pingPeriod = SRT_PERIOD;
        property.checkPeriod = SRT_PERIOD;
        ping_ = PRESLocatorPingChannel_new(participant_, participant_->facade, participantEa_, &property, worker_);
        ASSERT_NE(ping_, nullptr) << logtest::allLogged();
        ASSERT_EQ(PRESLocatorPingChannel_enable(ping_, worker_), 1) << logtest::allLogged();
    }

    /* The other side as discovery gives it, its service request pair and
     * ping channel announced; then in the ping channel, and its user
     * reader by hand. 1 on success. */
    int32_t assertOther(const MIGRtpsGuid &other, uint32_t otherPort, uint32_t otherUserPort)
    {
        otherPrefix_ = {other.hostId, other.appId, other.instanceId};
        otherData_ = rptpAnnounced(otherPort, otherUserPort, otherName_, SRT_PARTICIPANT_LEASE);
        otherData_.vendorBuiltinEndpointMask =
            PRES_SERVICE_REQUEST_CHANNEL_VENDOR_WRITER | PRES_SERVICE_REQUEST_CHANNEL_VENDOR_READER |
            PRES_LOCATOR_PING_VENDOR_BUILTIN_WRITER | PRES_LOCATOR_PING_VENDOR_BUILTIN_READER;
        if (!rbeBootstrapRecord(participant_, otherPrefix_, otherData_, worker_)) return 0;
        PRESReturnCode_t reason = PRES_RETURN_ERROR;
        if (PRESParticipant_assertConfiguredRemoteParticipant(participant_, &reason, nullptr, nullptr, &otherData_,
                                                              nullptr, nullptr, &otherPrefix_, 0, worker_) != 1) {
            return 0;
        }
        PRESLocatorPingRemoteInfo info{};
        info.reachabilityLeaseDuration = SRT_REACHABILITY_LEASE;
        info.metatrafficUnicast = {1, otherData_.metatrafficUnicastLocators.locators};
        info.defaultUnicast = {1, otherData_.defaultUnicastLocators.locators};
        if (!PRESLocatorPingChannel_assertRemoteParticipant(ping_, &otherPrefix_, &info, nullptr, worker_)) return 0;
        /* On the other's builtin port: the port its ping reader stamps. */
        return assertOtherEndpoint(SRT_READER_OID, pstwoside::remoteReaderAt(SRT_TOPIC, "Six", otherPort,
                                                                             PRES_RELIABILITY_KIND_BEST_EFFORT))
                   ? 1
                   : 0;
    }

    /* The mark of the other side's user reader locator: 0 reachable, 1
     * lost, -1 when the row cannot be read. */
    int otherReaderMark()
    {
        const MIGRtpsGuid guid = {otherPrefix_.hostId, otherPrefix_.appId, otherPrefix_.instanceId, SRT_READER_OID};
        VRAKCursor *cursor = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(service_->core.cursors[PRES_PS_SERVICE_TABLE_REMOTE_READER][0],
                                                         &cursor, nullptr, worker_)) {
            return -1;
        }
        int mark = -1;
        /* The row has no area of its own: the reachability update rewrites
         * it under the table's. */
        if (VRAKCursor_gotoKeyEqual(cursor, nullptr, &guid) && VRAKCursor_lockTable(cursor, nullptr)) {
            auto *rw = static_cast<PRESPsServiceRemoteReaderRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
            if (rw != nullptr) {
                if (rw->endpoint.unicastLocator.count >= 1) mark = rw->endpoint.unicastLocator.locators[0].disabled;
                VRAKCursor_finishReadWriteArea(cursor);
            }
        }
        VRAKCursor_finish(cursor);
        return mark;
    }

    /* The first side's service request writer matched the peer's reader. */
    bool requestsMatched()
    {
        return testsupport::pollUntil([&] {
            PRESPublicationMatchStatus matched{};
            return PRESPsWriter_getPublicationMatchStatus(requests_->writer, &matched, 0, worker_) == 1 &&
                   matched.current_count == 1;
        });
    }

    void TearDown() override
    {
        if (ping_ != nullptr) {
            EXPECT_EQ(PRESLocatorPingChannel_shutdown(ping_, worker_), 1) << logtest::allLogged();
        }
        if (requests_ != nullptr) {
            EXPECT_EQ(PRESServiceRequestChannel_shutdown(requests_, worker_), 1) << logtest::allLogged();
        }
        RemoteParticipantTwoProcessSide::TearDown();
        PRESLocatorPingChannel_delete(ping_);
        PRESServiceRequestChannel_delete(requests_, nullptr);
        ping_ = nullptr;
        requests_ = nullptr;
    }

    srwire::Forwarder forwarder_;
    PRESServiceRequestChannel *requests_ = nullptr;
    PRESLocatorPingChannel *ping_ = nullptr;
};

/* The peer: run by the first side's test through its environment. */
TEST_F(ServiceRequestTwoProcess, peer)
{
    const char *role = getenv(rptpVariable(SRT_TAG, "ROLE").c_str());
    if (role == nullptr || strcmp(role, "peer") != 0) GTEST_SKIP() << "run by the first side's test";
    const uint32_t ownPort = ltpNumber(rptpVariable(SRT_TAG, "OWN_PORT").c_str());
    const uint32_t otherPort = ltpNumber(rptpVariable(SRT_TAG, "OTHER_PORT").c_str());
    const uint32_t ownUserPort = ltpNumber(rptpVariable(SRT_TAG, "OWN_USER_PORT").c_str());
    const uint32_t otherUserPort = ltpNumber(rptpVariable(SRT_TAG, "OTHER_USER_PORT").c_str());
    ASSERT_TRUE(ownPort != 0 && otherPort != 0 && ownUserPort != 0 && otherUserPort != 0);
    ASSERT_NO_FATAL_FAILURE(startSide(SRT_PEER, ownPort, ownUserPort));
    int code = SRT_EXIT_OK;
    if (!assertOther(SRT_FIRST, otherPort, otherUserPort)) code = SRT_EXIT_NOT_ASSERTED;
    /* Watched closely: the lost mark lasts from the report without the
     * locators to the next one with them. */
    bool lost = false;
    bool back = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (code == SRT_EXIT_OK && !back && std::chrono::steady_clock::now() < deadline) {
        const int mark = otherReaderMark();
        if (mark == 1) lost = true;
        if (lost && mark == 0) back = true;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    if (code == SRT_EXIT_OK && !lost) code = SRT_EXIT_NOT_LOST;
    if (code == SRT_EXIT_OK && !back) code = SRT_EXIT_NOT_BACK;
    if (code != SRT_EXIT_OK) {
        PRESServiceRequestChannelCounts counts{};
        PRESServiceRequestChannel_getCounts(requests_, &counts);
        fprintf(stderr, "peer: %zu reports sent, %zu received; dispatched %u, refused %u, skipped %u\n%s\n",
                forwarder_.count(true), forwarder_.count(false), counts.dispatched, counts.refused, counts.skipped,
                logtest::allLogged().c_str());
    }
    fflush(nullptr);
    _exit(code);
}

TEST_F(ServiceRequestTwoProcess, aStoppedPeerIsToldItReachesNothingAndMarksOurLocatorsLostThenReachableAgain)
{
    const uint32_t ports[4] = {facadetest::freeLoopbackPort(), facadetest::freeLoopbackPort(),
                               facadetest::freeLoopbackPort(), facadetest::freeLoopbackPort()};
    for (uint32_t p : ports) ASSERT_NE(p, 0u);
    ASSERT_NO_FATAL_FAILURE(startSide(SRT_FIRST, ports[0], ports[2]));
    ASSERT_EQ(assertOther(SRT_PEER, ports[1], ports[3]), 1) << logtest::allLogged();
    const auto env = [](const char *name, uint32_t value) {
        return rptpVariable(SRT_TAG, name) + "=" + std::to_string(value);
    };
    const pid_t peer = peerprocess::spawnSelf("ServiceRequestTwoProcess.peer",
                                              {rptpVariable(SRT_TAG, "ROLE") + "=peer", env("OWN_PORT", ports[1]),
                                               env("OTHER_PORT", ports[0]), env("OWN_USER_PORT", ports[3]),
                                               env("OTHER_USER_PORT", ports[2])});
    ASSERT_GT(peer, 0);
    peerprocess::StoppablePeerGuard guard{peer};

    /* Matched, and the peer's pings reach our builtin locator. */
    ASSERT_TRUE(requestsMatched()) << logtest::allLogged();
    const ORXNtpTime created = pingwire::stampOf(participant_, otherPrefix_, ports[0], worker_);
    ASSERT_TRUE(testsupport::pollUntil([&] {
        const ORXNtpTime now = pingwire::stampOf(participant_, otherPrefix_, ports[0], worker_);
        return ORXNtpTime_compare(&created, &now) < 0;
    })) << logtest::allLogged();

    /* Stopped, the peer pings no more: the report to it lists nothing. */
    ASSERT_EQ(kill(peer, SIGSTOP), 0);
    const size_t mark = forwarder_.count(true);
    int lost = -1;
    EXPECT_TRUE(testsupport::pollUntil([&] { return (lost = forwarder_.find(true, mark, true, 0)) >= 0; }))
        << "no report without our locators\n"
        << logtest::allLogged();

    /* Going on, the peer takes the report, then pings again. */
    ASSERT_EQ(kill(peer, SIGCONT), 0);
    if (lost >= 0) {
        EXPECT_TRUE(testsupport::pollUntil([&] {
            return forwarder_.find(true, (size_t)lost + 1, false, ports[0]) >= 0;
        })) << "no report with our locators again\n"
            << logtest::allLogged();
    }
    EXPECT_EQ(guard.wait(std::chrono::seconds(120)), SRT_EXIT_OK)
        << "2 not asserted, 3 never marked lost, 4 never taken back\n"
        << logtest::allLogged();
}

} // namespace
