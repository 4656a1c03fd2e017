// The liveliness stamps and the lease of remote participants on a mock
// clock (records made by hand in the remote participant table), and the
// same-host test on locator lists.
#include <gtest/gtest.h>

#include <string.h>

#include "clock/Clock.h"
#include "netio/configurator/Configurator.h"
#include "pres/participant/RemoteParticipantLeaseFixture.h"
#include "pres/participant/RemoteParticipantLease.h"
#include "pres/participant/RemoteParticipantRecord.h"

namespace {

// Stamp value of a value-initialized record. The mock clock starts at 1000.5 s, so a stamp written
// by an update cannot be equal to it.
const ORXNtpTime kNever = {0, 0};
const MIGRtpsGuidPrefix kRemote = {0x01C5BB01u, 7, 8};

// One record goes through all four steps, so a stamp that must stay put is compared with what an
// earlier step left there, not just with zero.
TEST_F(RemoteParticipantLeaseTest, EachUpdateMovesOnlyItsKindsStamps)
{
    addRemote(kRemote, PRESRemoteParticipantRW{});
    struct Step {
        uint32_t manual;
        int32_t secure;
        bool autoMoves, manualMoves, secureAutoMoves, secureManualMoves;
    };
    // The secure flag picks the pair of stamps, and the manual flag decides whether the manual one
    // of that pair moves as well. The automatic stamp of the chosen pair moves either way: {1, 1}
    // moves both secure stamps and leaves both plain ones.
    const Step steps[] = {
        {0, 0, true, false, false, false},
        {1, 0, true, true, false, false},
        {0, 1, false, false, true, false},
        {1, 1, false, false, true, true},
    };
    for (const Step &step : steps) {
        // Time must pass before the update, or a moved stamp could equal the one from the step
        // before. The steps run at 1001.5, 1002.5, 1003.5 and 1004.5 s.
        ASSERT_EQ(ORXMockClock_advanceSeconds(mock_, 1), 1);
        const PRESRemoteParticipantRW before = readRemote(kRemote);
        // Starts as an error so that PRES_RETURN_OK can come only from the call.
        PRESReturnCode_t reason = PRES_RETURN_ERROR;
        ASSERT_EQ(PRESParticipant_updateRemoteParticipantLiveliness(participant_, &reason, &kRemote, step.manual,
                                                                    step.secure, worker_),
                  1)
            << logtest::allLogged();
        EXPECT_EQ(reason, PRES_RETURN_OK);
        const PRESRemoteParticipantRW after = readRemote(kRemote);
        const ORXNtpTime t = now();
        // A moved stamp must equal the present clock reading exactly, which works because the
        // clock stands still between the update and now(). In the third step the manual stamp must
        // still read 1002.5 s while the clock reads 1003.5 s.
        const auto check = [&](const ORXNtpTime &was, const ORXNtpTime &is, bool moves, const char *what) {
            EXPECT_TRUE(same(is, moves ? t : was)) << what << " manual=" << step.manual << " secure=" << step.secure;
        };
        check(before.autoLivelinessTs, after.autoLivelinessTs, step.autoMoves, "auto");
        check(before.manualLivelinessTs, after.manualLivelinessTs, step.manualMoves, "manual");
        check(before.secureAutoLivelinessTs, after.secureAutoLivelinessTs, step.secureAutoMoves, "secure auto");
        check(before.secureManualLivelinessTs, after.secureManualLivelinessTs, step.secureManualMoves, "secure manual");
    }
}

TEST_F(RemoteParticipantLeaseTest, UnknownOrPendingParticipantIsNotFoundSilently)
{
    addRemote(kRemote, PRESRemoteParticipantRW{});
    // Differs from the stored prefix in the last word alone, so a lookup that compared just the
    // first two words would wrongly succeed.
    const MIGRtpsGuidPrefix unknown = {0x01C5BB01u, 7, 9};
    logtest::clearCaptured();
    PRESReturnCode_t reason = PRES_RETURN_OK;
    EXPECT_EQ(PRESParticipant_updateRemoteParticipantLiveliness(participant_, &reason, &unknown, 0, 0, worker_), 0);
    EXPECT_EQ(reason, PRES_RETURN_NOT_FOUND);
    // The reason pointer is optional: with null the call still reports failure through its return
    // value.
    EXPECT_EQ(PRESParticipant_updateRemoteParticipantLiveliness(participant_, nullptr, &unknown, 1, 1, worker_), 0);
    EXPECT_EQ(logtest::allLogged(), "");
    EXPECT_TRUE(same(readRemote(kRemote).autoLivelinessTs, kNever)) << "another record was not touched";
}

TEST_F(RemoteParticipantLeaseTest, LeaseRunsOutExactlyAtTheDeadline)
{
    const ORXNtpTime t = now();
    // The fraction counts units of 1/2^32 s, so 0x40000000 is a quarter second and the lease lasts
    // 3.25 s. From the start at 1000.5 s the deadline is 1003.75 s.
    const ORXNtpTime lease = {3, 0x40000000u};
    EXPECT_EQ(PRESParticipant_isRemoteParticipantLeaseExpired(participant_, &t, &lease), 0);
    // One fraction unit short of the lease. Together with the single tick added below it lands
    // exactly on the deadline, which already counts as expired: the test is "now at or after the
    // deadline", not "after".
    const ORXNtpTime almost = {3, 0x3FFFFFFFu};
    ASSERT_EQ(ORXMockClock_advance(mock_, &almost), 1);
    EXPECT_EQ(PRESParticipant_isRemoteParticipantLeaseExpired(participant_, &t, &lease), 0) << "one tick early";
    const ORXNtpTime tick = {0, 1};
    ASSERT_EQ(ORXMockClock_advance(mock_, &tick), 1);
    EXPECT_EQ(PRESParticipant_isRemoteParticipantLeaseExpired(participant_, &t, &lease), 1) << "at the deadline";

    /* An infinite lease or an infinite start never runs out. */
    const ORXNtpTime infinite = ORX_NTP_TIME_INFINITE_INITIALIZER;
    // Seconds of 0xFFFFFFFF with a zero fraction count as infinite too, both as a lease and as a
    // start.
    const ORXNtpTime infiniteSeconds = {0xFFFFFFFFll, 0};
    const ORXNtpTime zero = {0, 0};
    // The start is zero and the clock is past 1000 s, so a short finite lease would have run out
    // long ago; the infinite one must not.
    EXPECT_EQ(PRESParticipant_isRemoteParticipantLeaseExpired(participant_, &zero, &infinite), 0);
    EXPECT_EQ(PRESParticipant_isRemoteParticipantLeaseExpired(participant_, &zero, &infiniteSeconds), 0);
    EXPECT_EQ(PRESParticipant_isRemoteParticipantLeaseExpired(participant_, &infiniteSeconds, &zero), 0);
}

// Needs no participant or clock, since the deadline is computed from the two times alone.
TEST(RemoteParticipantLeaseDeadline, SaturatingAdditions)
{
    struct Case {
        ORXNtpTime start, duration, deadline;
    };
    const ORXNtpTime inf = ORX_NTP_TIME_INFINITE_INITIALIZER;
    // In the first case 10.5 + 2.5 carries out of the fraction and gives 13 with fraction 0. In
    // the fourth the same carry lifts the seconds from 0xFFFFFFFE to 0xFFFFFFFF, which is
    // infinite. In the fifth 0xFFFFFFF0 + 0x20 passes that limit and saturates instead of
    // wrapping. Negative seconds are added as they are: -5 + 2 gives -3, not zero.
    const Case cases[] = {
        {{10, 0x80000000u}, {2, 0x80000000u}, {13, 0}},
        {{0xFFFFFFFFll, 0}, {1, 0}, inf},
        {{1, 0}, {0xFFFFFFFFll, 0}, inf},
        {{0xFFFFFFFEll, 0x80000000u}, {0, 0x80000000u}, inf},
        {{0xFFFFFFF0ll, 0}, {0x20, 0}, inf},
        {{-5, 0}, {2, 1}, {-3, 1}},
    };
    for (const Case &c : cases) {
        ORXNtpTime deadline = {0, 0};
        PRESParticipant_getLeaseDeadline(&deadline, &c.start, &c.duration);
        EXPECT_TRUE(same(deadline, c.deadline))
            << c.start.sec << "+" << c.duration.sec << " -> " << deadline.sec << "/" << deadline.frac;
    }
}

// Builds the address 127.0.0.last in the final four of the address bytes; the others stay zero
// from the value initialization.
ORXNetioLocator locator(int32_t kind, uint8_t last, uint32_t port)
{
    ORXNetioLocator l{};
    l.kind = kind;
    l.address[12] = 127;
    l.address[15] = last;
    l.port = port;
    return l;
}

TEST_F(RemoteParticipantLeaseTest, CommonUdpAddressOverATable)
{
    const ORXNetioConfigurator *configurator = configurator_;
    // The UDPv6 kind is asked from the configurator, so the table cannot be a static constant and
    // the test needs the started participant's fixture.
    const int32_t udpv6 = ORXNetioConfigurator_getUdpv6TransportClassId(configurator);
    struct Case {
        const char *what;
        std::vector<ORXNetioLocator> local, remote;
        int32_t common;
    };
    // A match needs one local and one remote locator of the same UDP kind with the same address,
    // and the port is ignored. Any pair will do: the UDPv6 row matches on the second remote entry,
    // the last row on the second local one. Equal shared memory locators still give 0.
    const Case cases[] = {
        {"same UDPv4 address, other port", {locator(1, 1, 7400)}, {locator(1, 1, 7411)}, 1},
        {"other UDPv4 address", {locator(1, 1, 7400)}, {locator(1, 2, 7400)}, 0},
        {"same address, other kind", {locator(1, 1, 7400)}, {locator(udpv6, 1, 7400)}, 0},
        {"UDPv6 pair", {locator(udpv6, 9, 1)}, {locator(1, 1, 1), locator(udpv6, 9, 2)}, 1},
        {"shared memory is not UDP", {locator(0x01000000, 1, 1)}, {locator(0x01000000, 1, 1)}, 0},
        {"empty remote", {locator(1, 1, 1)}, {}, 0},
        {"second local matches", {locator(16, 1, 1), locator(1, 3, 1)}, {locator(1, 3, 5)}, 1},
    };
    for (const Case &c : cases) {
        PRESLocatorQosPolicy local{};
        PRESLocatorQosPolicy remote{};
        local.count = (int32_t)c.local.size();
        remote.count = (int32_t)c.remote.size();
        for (size_t i = 0; i < c.local.size(); ++i) local.locators[i] = c.local[i];
        for (size_t i = 0; i < c.remote.size(); ++i) remote.locators[i] = c.remote[i];
        EXPECT_EQ(PRESParticipant_haveCommonUdpLocatorAddress(&local, &remote, configurator), c.common) << c.what;
    }
    /* A count out of range reads no locator. */
    PRESLocatorQosPolicy bad{};
    // The first locator would match itself if the list were read, so the result 0 shows that the
    // count is tested before the entries.
    bad.count = PRES_LOCATOR_LIST_MAX + 1;
    bad.locators[0] = locator(1, 1, 1);
    EXPECT_EQ(PRESParticipant_haveCommonUdpLocatorAddress(&bad, &bad, configurator), 0);
}

} // namespace
