/* Simple participant discovery against crafted announcements on loopback
 * (SpdpLoopbackFixture.h): malformed parameter lists are dropped whole with
 * a rate-limited line, locator lists and leases are kept within their
 * bounds, and a flood of refused announcements costs a bounded number of
 * log lines. */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "SpdpLoopbackFixture.h"
#include "pres/participant/RemoteParticipantRecord.h"

namespace {

std::string le32(uint32_t v) { return std::string(reinterpret_cast<const char *>(&v), 4); }

/* A CDR string (length with the NUL, then the characters). */
std::string cdrString(const std::string &text) { return le32((uint32_t)text.size() + 1) + text + '\0'; }

/* A locator parameter value: kind, port, 16 address octets (IPv4 in the
 * last four). */
std::string locatorValue(int32_t kind, uint32_t port, uint8_t lastOctet)
{
    std::string address(12, '\0');
    address += std::string("\x7F\x00\x00", 3) + (char)lastOctet;
    return le32((uint32_t)kind) + le32(port) + address;
}

std::string durationValue(uint32_t sec, uint32_t frac) { return le32(sec) + le32(frac); }

MIGRtpsGuidPrefix remoteNumber(uint32_t n) { return MIGRtpsGuidPrefix{0x0A0B0C0Du, 0x00000042u, 0x00010000u + n}; }

class SpdpHostileInputTest : public SpdpLoopbackTest {
protected:
    /* The plug-in running, its start-up announcements over; warnings of
     * discovery logged (the lines about refused input are warnings). */
    /* Discovery's warnings are on before the participant's threads start
     * (they read the mask); what start-up logged is cleared. */
    void start()
    {
        DISCLog_g_instrumentationMask |= ORX_LOG_BIT_WARNING;
        ASSERT_NO_FATAL_FAILURE(startAndWaitOutStartUp());
        logtest::clearCaptured();
    }

    /* The kept announcement of participant named with parameters added. */
    std::string crafted(const MIGRtpsGuidPrefix &named, const std::string &parameters) const
    {
        return withAddedParameters(announcementOf(named, named), parameters);
    }

    /* The announced data the participant keeps for prefix (null: none). */
    PRESRemoteParticipantRW *record(const MIGRtpsGuidPrefix &prefix)
    {
        PRESRemoteParticipantRW *rw = nullptr;
        return PRESParticipant_getRemoteParticipantImmutableBootstrapRW(participant_, &rw, &prefix, worker_) == 1
                   ? rw
                   : nullptr;
    }

    /* Sends message for participant named, then a sound announcement of a
     * participant after it: once that one is known, the first has been
     * handled (one receive thread takes them in order). */
    void sendThenSettle(const std::string &message, uint32_t after)
    {
        ASSERT_NO_FATAL_FAILURE(sendToParticipant(message));
        const MIGRtpsGuidPrefix sentinel = remoteNumber(after);
        /* Sent again while it is not known: a flood may overflow the
         * receive buffer, and a datagram later than the others settles
         * them as well. */
        const std::string announcement = announcementOf(sentinel, sentinel);
        ASSERT_TRUE(testsupport::pollUntil([&] {
            sendToParticipant(announcement);
            return known(sentinel);
        })) << logtest::allLogged();
    }
};

/* ---- Malformed parameter lists ---- */

struct MalformedCase {
    const char *name;
    std::string parameters; /* added to a sound announcement */
    const char *logged;     /* a fragment of the line that says why */
};

class SpdpMalformedTest : public SpdpHostileInputTest, public ::testing::WithParamInterface<MalformedCase> {};

/* Each malformed list drops the whole announcement: the participant is not
 * asserted, and the cause is one line of the rate-limited form. */
TEST_P(SpdpMalformedTest, TheAnnouncementIsDroppedWithOneLine)
{
    const MalformedCase &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start());
    const MIGRtpsGuidPrefix named = remoteNumber(1);
    ASSERT_NO_FATAL_FAILURE(sendThenSettle(crafted(named, c.parameters), 2));
    EXPECT_FALSE(known(named)) << logtest::allLogged();
    EXPECT_EQ(logtest::countLogged(c.logged), 1) << logtest::allLogged();
}

std::string manyProperties(uint32_t n)
{
    std::string value = le32(n);
    for (uint32_t i = 0; i < n; ++i)
        value += cdrString("a") + std::string(2, '\0') + cdrString("b") + std::string(2, '\0');
    return value;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpdpMalformedTest,
    ::testing::Values(
        MalformedCase{"PropertyCountBeyondTheParameter", parameterBytes(0x0059, le32(10) + cdrString("n")),
                      "count or length beyond the parameter"},
        MalformedCase{"PropertyCountOfTwoToThe31", parameterBytes(0x0059, le32(0x80000000u)),
                      "Property list of 2147483648 properties"},
        MalformedCase{"PropertyStringBeyondTheParameter",
                      parameterBytes(0x0059, le32(1) + le32(0xFFFFFFFFu) + std::string(8, 'x')),
                      "count or length beyond the parameter"},
        MalformedCase{"AbsurdPropertyCount", parameterBytes(0x0059, manyProperties(2500)),
                      "Property list of 2500 properties"},
        MalformedCase{"EntityNameWithoutItsLength", parameterBytes(0x0062, std::string()), "Parameter Id 0x00000062"},
        MalformedCase{"ProtocolVersionOfAnotherMajor", parameterBytes(0x0015, std::string("\x09\x09", 2)),
                      "Protocol version 9.9 of another major version"}),
    [](const ::testing::TestParamInfo<MalformedCase> &i) { return std::string(i.param.name); });

/* An entity name of CDR length 0 reads as an empty name, as the string
 * rule says: the announcement is sound and its participant asserted. */
TEST_F(SpdpHostileInputTest, AnEntityNameOfLengthZeroIsEmptyNotMalformed)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const MIGRtpsGuidPrefix named = remoteNumber(1);
    ASSERT_NO_FATAL_FAILURE(sendToParticipant(crafted(named, parameterBytes(0x0062, le32(0)))));
    EXPECT_TRUE(testsupport::pollUntil([&] { return known(named); })) << logtest::allLogged();
}

/* ---- Locators ---- */

/* 2,200 metatraffic unicast locators: at most the bound is kept, and the
 * excess costs one line, not one per locator. A locator of a kind no
 * transport has is skipped, not kept. */
TEST_F(SpdpHostileInputTest, ALocatorFloodKeepsTheBoundAndLogsOnce)
{
    ASSERT_NO_FATAL_FAILURE(start());
    std::string locators = parameterBytes(0x0032, locatorValue(77, 7400, 9));
    for (uint32_t i = 0; i < 2200; ++i) locators += parameterBytes(0x0032, locatorValue(1, 20000 + i, 1));
    const MIGRtpsGuidPrefix named = remoteNumber(1);
    ASSERT_NO_FATAL_FAILURE(sendToParticipant(crafted(named, locators)));
    ASSERT_TRUE(testsupport::pollUntil([&] { return known(named); })) << logtest::allLogged();
    PRESRemoteParticipantRW *rw = record(named);
    ASSERT_NE(rw, nullptr);
    EXPECT_LE(rw->metatrafficUnicastLocators.count, 16);
    for (int32_t i = 0; i < rw->metatrafficUnicastLocators.count; ++i) {
        EXPECT_NE(rw->metatrafficUnicastLocators.locators[i].kind, 77) << "slot " << i;
    }
    EXPECT_EQ(logtest::countLogged("sent a number of metatraffic unicast locators"), 1) << logtest::allLogged();
    EXPECT_EQ(logtest::countLogged("locator of unknown kind 77"), 1) << logtest::allLogged();
}

/* The number kept per list is a discovery setting: below the record's
 * room, the rest is cut with one line. */
TEST_F(SpdpHostileInputTest, TheLocatorBoundIsASetting)
{
    spdpProperty_.base.remoteLocatorListMaxLength = 3;
    ASSERT_NO_FATAL_FAILURE(start());
    std::string locators;
    for (uint32_t i = 0; i < 10; ++i) locators += parameterBytes(0x0032, locatorValue(1, 21000 + i, 1));
    const MIGRtpsGuidPrefix named = remoteNumber(1);
    ASSERT_NO_FATAL_FAILURE(sendToParticipant(crafted(named, locators)));
    ASSERT_TRUE(testsupport::pollUntil([&] { return known(named); })) << logtest::allLogged();
    PRESRemoteParticipantRW *rw = record(named);
    ASSERT_NE(rw, nullptr);
    EXPECT_EQ(rw->metatrafficUnicastLocators.count, 3);
    EXPECT_EQ(logtest::countLogged("at most 3 per list are kept"), 1) << logtest::allLogged();
}

/* ---- Leases ---- */

struct LeaseCase {
    const char *name;
    uint32_t sec, frac; /* announced */
    int64_t keptSec;    /* what the participant keeps */
    bool clamped;       /* a line says so */
};

class SpdpLeaseTest : public SpdpHostileInputTest, public ::testing::WithParamInterface<LeaseCase> {};

TEST_P(SpdpLeaseTest, TheLeaseIsKeptWithinItsBounds)
{
    const LeaseCase &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start());
    const MIGRtpsGuidPrefix named = remoteNumber(1);
    ASSERT_NO_FATAL_FAILURE(sendToParticipant(crafted(named, parameterBytes(0x0002, durationValue(c.sec, c.frac)))));
    ASSERT_TRUE(testsupport::pollUntil([&] { return known(named); })) << logtest::allLogged();
    PRESRemoteParticipantRW *rw = record(named);
    ASSERT_NE(rw, nullptr);
    EXPECT_EQ(rw->announced.leaseDuration.sec, c.keptSec);
    EXPECT_EQ(logtest::countLogged("lease of remote participant"), c.clamped ? 1 : 0) << logtest::allLogged();
}

INSTANTIATE_TEST_SUITE_P(Cases, SpdpLeaseTest,
                         ::testing::Values(LeaseCase{"Infinite", 0x7FFFFFFFu, 0xFFFFFFFFu, 300, true},
                                           LeaseCase{"AboveTheMaximum", 3600, 0, 300, true},
                                           LeaseCase{"AtTheMaximum", 300, 0, 300, false},
                                           LeaseCase{"Within", 20, 0, 20, false},
                                           LeaseCase{"BelowTheFloor", 0, 0x10000000u, 1, true}),
                         [](const ::testing::TestParamInfo<LeaseCase> &i) { return std::string(i.param.name); });

/* The bounds are discovery settings. */
TEST_F(SpdpHostileInputTest, TheLeaseBoundsAreSettings)
{
    spdpProperty_.base.remoteLeaseDurationMax = ORXNtpTime{60, 0};
    ASSERT_NO_FATAL_FAILURE(start());
    const MIGRtpsGuidPrefix named = remoteNumber(1);
    ASSERT_NO_FATAL_FAILURE(sendToParticipant(crafted(named, parameterBytes(0x0002, durationValue(100, 0)))));
    ASSERT_TRUE(testsupport::pollUntil([&] { return known(named); })) << logtest::allLogged();
    PRESRemoteParticipantRW *rw = record(named);
    ASSERT_NE(rw, nullptr);
    EXPECT_EQ(rw->announced.leaseDuration.sec, 60);
}

/* ---- A flood ---- */

/* 20,000 refused announcements of every malformed kind, each for another
 * participant: none is asserted, the lines they cost stay within what the
 * rate limiter admits over the run (a burst per second, plus the line
 * counting what was left out), far below one per announcement, and a later
 * line tells how many were left out. */
TEST_F(SpdpHostileInputTest, AFloodOfRefusedAnnouncementsCostsFewLines)
{
    /* As a production participant logs: errors and warnings. */
    DISCLog_g_instrumentationMask = ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR | ORX_LOG_BIT_WARNING;
    PRESLog_g_instrumentationMask = ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR | ORX_LOG_BIT_WARNING;
    ASSERT_NO_FATAL_FAILURE(start());
    const std::string causes[] = {
        parameterBytes(0x0059, le32(0x80000000u)), parameterBytes(0x0059, le32(1) + le32(0xFFFFFFFFu)),
        parameterBytes(0x0062, std::string()),     parameterBytes(0x0015, std::string("\x09\x09", 2)),
        parameterBytes(0x4FFF, le32(1)), /* an unknown id that must be understood */
    };
    const uint32_t flood = 20000;
    logtest::clearCaptured();
    const auto began = std::chrono::steady_clock::now();
    for (uint32_t i = 0; i < flood; ++i) {
        ASSERT_NO_FATAL_FAILURE(sendToParticipant(crafted(remoteNumber(100 + i), causes[i % 5])));
    }
    ASSERT_NO_FATAL_FAILURE(sendThenSettle(crafted(remoteNumber(99), std::string()), 98));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    EXPECT_FALSE(known(remoteNumber(100)));
    /* The test's own look-ups of unknown participants log too. */
    const size_t lines = logtest::loggedLines().size() - (size_t)logtest::countLogged("FAILED TO FIND | Remote DP");
    /* Per one-second window at most the burst and one left-out line. */
    const double admitted = (ORX_OSAPI_RATE_LIMITER_MALFORMED_INPUT_BURST + 1) * (seconds + 2);
    EXPECT_LE((double)lines, admitted) << lines << " lines in " << seconds << " s";
    EXPECT_LT(lines, (size_t)flood / 20);
    /* The first line of a later window says how many were left out. */
    EXPECT_TRUE(testsupport::pollUntil([&] {
        sendToParticipant(crafted(remoteNumber(50), causes[0]));
        return logtest::logged("lines about malformed input left out");
    })) << logtest::allLogged();
}

} // namespace
