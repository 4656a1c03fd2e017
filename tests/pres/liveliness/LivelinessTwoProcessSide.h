/* One side of a two-process liveliness test: a participant of its own
 * prefix with its service and an enabled liveliness channel on its own
 * UDPv4 builtin port on loopback, sending automatic liveliness; the other
 * side's remote participant row is watched for its lease. How the other
 * side becomes known is the test's own. */
#ifndef tests_pres_liveliness_LivelinessTwoProcessSide_h
#define tests_pres_liveliness_LivelinessTwoProcessSide_h

#include <stdlib.h>

#include <chrono>
#include <set>

#include "InterParticipantTestProperty.h"
#include "commend/BeParticipant.h"
#include "pres/liveliness/InterParticipantChannel.h"
#include "pres/participant/RemoteParticipantLease.h"
#include "pres/psService/localEndpoint/PsEndpointStatus.h"
#include "pres/psService/localEndpoint/PsWriterStatus.h"
#include "pres/psService/PsServiceFixture.h"
#include "support/LogFixture.h"
#include "support/PeerProcess.h"
#include "support/Poll.h"
#include "vrak/worker/Worker.h"

namespace {

/* A port number from the environment; 0 when absent or not one. */
inline uint32_t ltpNumber(const char *name)
{
    const char *value = getenv(name);
    if (value == nullptr) return 0;
    char *end = nullptr;
    const unsigned long n = strtoul(value, &end, 10);
    return (end != value && *end == '\0' && n <= UINT32_MAX) ? (uint32_t)n : 0;
}

inline bool ltpIsZero(const ORXNtpTime &t) { return t.sec == 0 && t.frac == 0; }

/* Reaps the peer process on every way out of the test. */
struct LtpPeerGuard {
    pid_t pid;
    bool reaped = false;
    ~LtpPeerGuard()
    {
        if (!reaped) (void)peerprocess::waitFor(pid, std::chrono::seconds(0));
    }
    /* The peer's exit code, waited for up to limit. */
    int wait(std::chrono::seconds limit)
    {
        reaped = true;
        return peerprocess::waitFor(pid, limit);
    }
};

class LivelinessTwoProcessSide : public PsServiceTest {
protected:
    void SetUp() override {}

    /* The participant own with its service and its enabled channel on
     * ownPort, automatic liveliness every period. */
    void startChannelSide(const MIGRtpsGuid &own, uint32_t ownPort, const ORXNtpTime &period)
    {
        participantGuid_ = own;
        PsServiceTest::SetUp();
        description_.serviceExclusiveArea = participantEa_;
        ASSERT_NE(newService(), nullptr) << logtest::allLogged();
        ASSERT_EQ(PRESPsService_enable(service_, nullptr, worker_), 1) << logtest::allLogged();
        startChannel(ownPort, period);
    }

    /* The channel alone, for a side whose service is set up already. As
     * the API library does: the channel's groups work inside the
     * participant's area, the service's, which linking enters while it
     * holds a group's. */
    void startChannel(uint32_t ownPort, const ORXNtpTime &period)
    {
        participant_->property.builtinUnicastLocators.count = 1;
        participant_->property.builtinUnicastLocators.locators[0] = beparticipant::udpv4Locator("127.0.0.1", ownPort);
        const PRESInterParticipantProperty property = ipctest::property();
        channel_ =
            PRESInterParticipant_new(participant_, participant_->facade, nullptr, participantEa_, &property, worker_);
        ASSERT_NE(channel_, nullptr) << logtest::allLogged();
        ASSERT_EQ(PRESInterParticipant_enable(channel_, worker_), 1) << logtest::allLogged();
        PRESInterParticipant_changeAutomaticLivelinessRate(channel_, &period, 0, worker_);
    }

    void TearDown() override
    {
        stopChannel();
        /* Retired events may still be pending: the channel goes once the
         * facade's event thread has stopped. */
        if (database_ != nullptr) PsServiceTest::TearDown();
        PRESInterParticipant_delete(channel_);
        channel_ = nullptr;
    }

    void stopChannel()
    {
        if (channel_ != nullptr && !stopped_) {
            EXPECT_EQ(PRESInterParticipant_shutdown(channel_, worker_), 1) << logtest::allLogged();
        }
        stopped_ = true;
    }

    /* Both of the channel's endpoints matched with the other side's
     * through the service (polled). */
    bool channelMatched()
    {
        const bool written = testsupport::pollUntil([&] {
            PRESPublicationMatchStatus matched{};
            return PRESPsWriter_getPublicationMatchStatus(channel_->writer->writer, &matched, 0, worker_) == 1 &&
                   matched.current_count == 1;
        });
        return written && testsupport::pollUntil([&] {
                   PRESSubscriptionMatchStatus matched{};
                   return PRESPsReader_getSubscriptionMatchStatus(channel_->reader->reader, &matched, 0, worker_) ==
                              1 &&
                          matched.current_count == 1;
               });
    }

    /* The other side's automatic time stamp, once its lease is fresh. */
    bool otherFresh(ORXNtpTime *stamp)
    {
        const PRESRemoteParticipantRW rw = readRemote(otherPrefix_);
        *stamp = rw.autoLivelinessTs;
        return !ltpIsZero(*stamp) &&
               !PRESParticipant_isRemoteParticipantLeaseExpired(participant_, &rw.autoLivelinessTs, &lease_);
    }

    /* Polls until the other side's automatic time stamp has taken
     * refreshes values, its lease fresh at every look after the first
     * refresh. The first value seen may be the stamp the assertion of the
     * other side left, before that side's process sends anything: its
     * lease may run out while the other process starts. False when it
     * stayed silent or went stale. */
    bool otherKeepsRefreshing(int refreshes)
    {
        std::set<std::pair<int64_t, uint32_t>> seen;
        bool stale = false;
        const bool done = testsupport::pollUntil([&] {
            ORXNtpTime stamp{};
            const bool fresh = otherFresh(&stamp);
            if (seen.size() >= 2 && !fresh) stale = true;
            if (fresh) seen.insert({stamp.sec, stamp.frac});
            return stale || (int)seen.size() >= refreshes;
        });
        return done && !stale;
    }

    /* The peer's end: manual assertions until the other side stops (its
     * lease then runs out); false when it never stops. */
    bool assertManuallyUntilTheOtherStops()
    {
        bool ended = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!ended && std::chrono::steady_clock::now() < deadline) {
            PRESInterParticipant_changeManualLivelinessAsserted(channel_, worker_);
            ended = testsupport::pollUntil(
                [&] {
                    ORXNtpTime stamp{};
                    return !otherFresh(&stamp);
                },
                std::chrono::milliseconds(200));
        }
        return ended;
    }

    PRESInterParticipant *channel_ = nullptr;
    MIGRtpsGuidPrefix otherPrefix_{};
    ORXNtpTime lease_ = {1, 0};
    bool stopped_ = false;
};

} // namespace

#endif /* tests_pres_liveliness_LivelinessTwoProcessSide_h */
