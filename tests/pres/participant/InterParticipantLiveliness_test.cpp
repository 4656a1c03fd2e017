// Received liveliness samples refreshing remote participants (only their
// own), the automatic assertion period and the schedule of automatic
// liveliness messages on a mock time line.
#include <gtest/gtest.h>

#include <string.h>

#include "pres/participant/InterParticipantData.h"
#include "pres/participant/InterParticipantLiveliness.h"
#include "pres/participant/RemoteParticipantLeaseFixture.h"
#include "pres/readerQueue/UnkeyedReaderQueue.h"
#include "transport/common/VendorId.h"

namespace {

const MIGRtpsGuidPrefix kPeer = {0x01C5CC01u, 0x11u, 0x22u};
const MIGRtpsGuidPrefix kOther = {0x01C5DD01u, 0x33u, 0x44u};

PRESInterParticipantData sampleFrom(const MIGRtpsGuidPrefix &named, uint32_t kind)
{
    PRESInterParticipantData s{};
    s.key = {named.hostId, named.appId, named.instanceId, kind};
    return s;
}

PRESSampleInfo infoFrom(const MIGRtpsGuidPrefix &writer, int32_t instanceState = 1)
{
    PRESSampleInfo info{};
    info.instanceState = instanceState;
    const uint32_t words[4] = {writer.hostId, writer.appId, writer.instanceId, 0x000200C2u};
    for (int i = 0; i < 4; ++i) {
        for (int b = 0; b < 4; ++b) info.publicationHandle.keyHash[4 * i + b] = (uint8_t)(words[i] >> (24 - 8 * b));
    }
    info.publicationHandle.length = 16;
    info.publicationHandle.valid = 1;
    return info;
}

class InterParticipantReaderTest : public RemoteParticipantLeaseTest {
protected:
    void SetUp() override
    {
        RemoteParticipantLeaseTest::SetUp();
        if (HasFatalFailure()) return;
        addRemote(kPeer, PRESRemoteParticipantRW{});
        addRemote(kOther, PRESRemoteParticipantRW{});
        ASSERT_EQ(ORXMockClock_advanceSeconds(mock_, 5), 1);
        logtest::resetRateLimiters();
        logtest::clearCaptured();
    }

    int32_t deliver(const PRESInterParticipantData &sample, const PRESSampleInfo &info, int32_t secure = 0)
    {
        return PRESInterParticipantReader_processSample(participant_, &sample, &info, secure, worker_);
    }
};

TEST_F(InterParticipantReaderTest, KindAndReaderPickTheStamps)
{
    const ORXNtpTime t = now();
    EXPECT_EQ(deliver(sampleFrom(kPeer, 1), infoFrom(kPeer)), PRES_INTER_PARTICIPANT_SAMPLE_REFRESHED);
    PRESRemoteParticipantRW rw = readRemote(kPeer);
    EXPECT_TRUE(same(rw.autoLivelinessTs, t));
    EXPECT_TRUE(same(rw.manualLivelinessTs, ORXNtpTime{0, 0}));

    ASSERT_EQ(ORXMockClock_advanceSeconds(mock_, 1), 1);
    EXPECT_EQ(deliver(sampleFrom(kPeer, 2), infoFrom(kPeer), 1), PRES_INTER_PARTICIPANT_SAMPLE_REFRESHED);
    rw = readRemote(kPeer);
    EXPECT_TRUE(same(rw.secureAutoLivelinessTs, now()));
    EXPECT_TRUE(same(rw.secureManualLivelinessTs, now()));
    EXPECT_TRUE(same(rw.autoLivelinessTs, t)) << "the non-secure stamps stay";
    EXPECT_EQ(logtest::allLogged(), "");
}

TEST_F(InterParticipantReaderTest, SkippedSamplesAndStates)
{
    struct Case {
        const char *what;
        PRESInterParticipantData sample;
        PRESSampleInfo info;
        int32_t result;
        const char *logLine;
    };
    const Case cases[] = {
        {"kind 3", sampleFrom(kPeer, 3), infoFrom(kPeer), PRES_INTER_PARTICIPANT_SAMPLE_SKIPPED, nullptr},
        {"disposed", sampleFrom(kPeer, 1), infoFrom(kPeer, 2), PRES_INTER_PARTICIPANT_SAMPLE_SKIPPED, nullptr},
        {"no writers", sampleFrom(kPeer, 1), infoFrom(kPeer, 4), PRES_INTER_PARTICIPANT_SAMPLE_SKIPPED, nullptr},
        {"state 0", sampleFrom(kPeer, 1), infoFrom(kPeer, 0), PRES_INTER_PARTICIPANT_SAMPLE_SKIPPED, nullptr},
        {"state 3", sampleFrom(kPeer, 1), infoFrom(kPeer, 3), PRES_INTER_PARTICIPANT_SAMPLE_FAILED,
         "instance state. Unexpected value: 3"},
        {"unknown participant", sampleFrom({1, 2, 3}, 1), infoFrom({1, 2, 3}), PRES_INTER_PARTICIPANT_SAMPLE_FAILED,
         "Updating liveliness failed"},
    };
    for (const Case &c : cases) {
        logtest::clearCaptured();
        EXPECT_EQ(deliver(c.sample, c.info), c.result) << c.what;
        if (c.logLine == nullptr) {
            EXPECT_EQ(logtest::allLogged(), "") << c.what;
        } else {
            EXPECT_TRUE(logtest::logged(c.logLine)) << c.what << logtest::allLogged();
        }
    }
    EXPECT_TRUE(same(readRemote(kPeer).autoLivelinessTs, ORXNtpTime{0, 0})) << "nothing refreshed";
}

TEST_F(InterParticipantReaderTest, KeyNamingAnotherParticipantRefreshesNothing)
{
    /* kOther's writer claims kPeer is alive; an unknown writer too. */
    PRESSampleInfo unknownWriter = infoFrom(kOther);
    unknownWriter.publicationHandle.valid = 0;
    EXPECT_EQ(deliver(sampleFrom(kPeer, 1), infoFrom(kOther)), PRES_INTER_PARTICIPANT_SAMPLE_SKIPPED);
    EXPECT_EQ(deliver(sampleFrom(kPeer, 2), unknownWriter), PRES_INTER_PARTICIPANT_SAMPLE_SKIPPED);
    EXPECT_TRUE(same(readRemote(kPeer).autoLivelinessTs, ORXNtpTime{0, 0}));
    EXPECT_TRUE(same(readRemote(kOther).autoLivelinessTs, ORXNtpTime{0, 0}));
    EXPECT_TRUE(logtest::logged("written by another participant")) << logtest::allLogged();

    /* The batch goes on past a refused sample. */
    PRESInterParticipantData forged = sampleFrom(kPeer, 1);
    PRESInterParticipantData own = sampleFrom(kOther, 1);
    PRESSampleInfo forgedInfo = infoFrom(kOther);
    PRESSampleInfo ownInfo = infoFrom(kOther);
    void *samples[2] = {&forged, &own};
    void *infos[2] = {&forgedInfo, &ownInfo};
    PRESInterParticipantReader_processSamples(participant_, samples, infos, 2, 0, worker_);
    EXPECT_TRUE(same(readRemote(kOther).autoLivelinessTs, now()));
    EXPECT_TRUE(same(readRemote(kPeer).autoLivelinessTs, ORXNtpTime{0, 0}));
}

TEST(InterParticipantAssertionPeriod, SixteenSixteenDivision)
{
    struct Case {
        ORXNtpTime lease;
        int32_t count;
        ORXNtpTime period;
    };
    const ORXNtpTime inf = ORX_NTP_TIME_INFINITE_INITIALIZER;
    const Case cases[] = {
        {{30, 0}, 3, {10, 0}},
        {{1, 0}, 2, {0, 0x80000000u}},
        {{10, 0}, 3, {3, 0x55550000u}}, /* truncated to 16 fraction bits */
        {{7, 0xFFFFFFFFu}, 1, {7, 0xFFFF0000u}},
        {{5, 0}, 0, {5, 0}}, /* a count of 0 counts as one */
        {{5, 0}, -4, {5, 0}},
        {{0xFFFFFFFEll, 0}, 1, {0xFFFFFFFEll, 0}}, /* 64-bit operands: no overflow */
        {inf, 3, inf},
    };
    for (const Case &c : cases) {
        ORXNtpTime period = {0, 0};
        PRESInterParticipant_getAssertionPeriod(&period, &c.lease, c.count);
        EXPECT_TRUE(same(period, c.period))
            << c.lease.sec << "/" << c.count << " -> " << period.sec << "/" << std::hex << period.frac;
    }
}

class InterParticipantScheduleTest : public ::testing::Test {
protected:
    void SetUp() override { PRESInterParticipantSchedule_init(&schedule_, 0); }

    PRESInterParticipantSchedule schedule_{};
    const ORXNtpTime period_ = {3, 0};
};

TEST_F(InterParticipantScheduleTest, OnlyTheLatestRateChangeFires)
{
    const ORXNtpTime t0 = {100, 0};
    PRESInterParticipantEventCookie first{}, second{};
    ORXNtpTime due1{}, due2{};
    ASSERT_EQ(PRESInterParticipantSchedule_changeRate(&schedule_, &first, &due1, &period_, 0, &t0), 1);
    EXPECT_TRUE(same(due1, ORXNtpTime{103, 0}));
    ASSERT_EQ(PRESInterParticipantSchedule_changeRate(&schedule_, &second, &due2, &period_, 0, &t0), 1);

    int32_t write = 1;
    ORXNtpTime next{};
    EXPECT_EQ(PRESInterParticipantSchedule_onEvent(&schedule_, &write, &next, &first, &due1), 0) << "stale";
    EXPECT_EQ(write, 0);
    EXPECT_EQ(PRESInterParticipantSchedule_onEvent(&schedule_, &write, &next, &second, &due2), 1);
    EXPECT_EQ(write, 1);
    EXPECT_TRUE(same(next, ORXNtpTime{106, 0}));

    /* The other variant's epoch is its own. */
    PRESInterParticipantEventCookie secure{};
    ASSERT_EQ(PRESInterParticipantSchedule_changeRate(&schedule_, &secure, &due1, &period_, 1, &t0), 1);
    EXPECT_EQ(PRESInterParticipantSchedule_onEvent(&schedule_, &write, &next, &second, &due2), 1);

    /* An infinite period posts nothing and retires the pending event. */
    const ORXNtpTime inf = ORX_NTP_TIME_INFINITE_INITIALIZER;
    PRESInterParticipantEventCookie none{};
    EXPECT_EQ(PRESInterParticipantSchedule_changeRate(&schedule_, &none, &due1, &inf, 0, &t0), 0);
    EXPECT_EQ(PRESInterParticipantSchedule_onEvent(&schedule_, &write, &next, &second, &due2), 0);

    /* Shutdown retires both; a wrapped epoch is still ordered. */
    PRESInterParticipantSchedule_retire(&schedule_, PRES_INTER_PARTICIPANT_VARIANT_COUNT);
    EXPECT_EQ(PRESInterParticipantSchedule_onEvent(&schedule_, &write, &next, &secure, &due1), 0);
    schedule_.epoch[0] = 0xFFFFFFFFu;
    ASSERT_EQ(PRESInterParticipantSchedule_changeRate(&schedule_, &first, &due1, &period_, 0, &t0), 1);
    EXPECT_EQ(first.epoch, 0u);
    EXPECT_EQ(PRESInterParticipantSchedule_onEvent(&schedule_, &write, &next, &first, &due1), 1);
    const PRESInterParticipantEventCookie bogus = {first.epoch, 7};
    EXPECT_EQ(PRESInterParticipantSchedule_onEvent(&schedule_, &write, &next, &bogus, &due1), 0);
}

TEST_F(InterParticipantScheduleTest, ManualAssertionPostponesAutomaticMessages)
{
    PRESInterParticipantSchedule_init(&schedule_, 1);
    const ORXNtpTime t0 = {100, 0};
    PRESInterParticipantEventCookie cookie{};
    ORXNtpTime due{};
    ASSERT_EQ(PRESInterParticipantSchedule_changeRate(&schedule_, &cookie, &due, &period_, 0, &t0), 1);
    const ORXNtpTime manualAt = {102, 0};
    PRESInterParticipantSchedule_manualAsserted(&schedule_, &manualAt);

    int32_t write = 1;
    ORXNtpTime next{};
    ASSERT_EQ(PRESInterParticipantSchedule_onEvent(&schedule_, &write, &next, &cookie, &due), 1);
    EXPECT_EQ(write, 0) << "manual assertion 1 s old";
    EXPECT_TRUE(same(next, ORXNtpTime{105, 0}));

    /* Exactly one period old: nothing written, re-armed one tick later, not
     * at the same instant. */
    const ORXNtpTime exact = {105, 0};
    ASSERT_EQ(PRESInterParticipantSchedule_onEvent(&schedule_, &write, &next, &cookie, &exact), 1);
    EXPECT_EQ(write, 0);
    EXPECT_TRUE(same(next, ORXNtpTime{105, 1}));
    ASSERT_EQ(PRESInterParticipantSchedule_onEvent(&schedule_, &write, &next, &cookie, &next), 1);
    EXPECT_EQ(write, 1);
    EXPECT_TRUE(same(next, ORXNtpTime{108, 1}));

    /* A peer of another vendor clears the setting for good. */
    PRESInterParticipantSchedule_remoteVendorSeen(&schedule_, MIG_RTPS_VENDOR_TAMRI);
    EXPECT_EQ(schedule_.skipAutomaticAfterManual, 1);
    PRESInterParticipantSchedule_remoteVendorSeen(&schedule_, 0x0103);
    EXPECT_EQ(schedule_.skipAutomaticAfterManual, 0);
    PRESInterParticipantSchedule_remoteVendorSeen(&schedule_, MIG_RTPS_VENDOR_OWN);
    EXPECT_EQ(schedule_.skipAutomaticAfterManual, 0);
    PRESInterParticipantSchedule_manualAsserted(&schedule_, &next);
    ASSERT_EQ(PRESInterParticipantSchedule_onEvent(&schedule_, &write, &next, &cookie, &next), 1);
    EXPECT_EQ(write, 1);
}

} // namespace
