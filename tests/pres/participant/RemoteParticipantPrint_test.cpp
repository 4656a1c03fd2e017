/* Printers and comparisons of the remote participant records. */
#include "pres/participant/RemoteParticipantPrint.h"

#include <gtest/gtest.h>

#include <string.h>

#include "pres/participant/RemoteParticipantRecord.h"
#include "support/LogFixture.h"

namespace {

// The printers and comparisons take plain records, so capturing the log is enough and no
// participant is created.
class RemoteParticipantPrintTest : public logtest::LogFixture {};

// Base record for the printing and comparison tests: zero everywhere except the weak reference.
// The initializer has to follow the memset, which would otherwise overwrite it.
PRESRemoteParticipantSecurityRW securityRecord()
{
    PRESRemoteParticipantSecurityRW rw;
    memset(&rw, 0, sizeof(rw));
    rw.credentialEventReference = VRAK_WEAK_REFERENCE_INITIALIZER;
    return rw;
}

TEST_F(RemoteParticipantPrintTest, CompactAndFullFormsOfKeysAndAreas)
{
    const MIGRtpsGuidPrefix prefix = {0xA, 0xB, 0xC};
    // The sentinel takes the place of the descriptor and selects the compact form, in which the
    // values stand in one comma-separated row without member names.
    PRESParticipant_printRemoteParticipantKey(&prefix, ORX_LOG_PRINT_DESCRIPTOR_COMPACT_SENTINEL, 3);
    EXPECT_TRUE(logtest::logged("0x0000000A,0x0000000B,0x0000000C")) << logtest::allLogged();
    // Captured text is cleared before the next print so that a match below cannot come from an
    // earlier one.
    logtest::clearCaptured();
    const PRESRemoteParticipantSecurityKey key = {prefix, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_PENDING_FOR_REMOVAL};
    PRESParticipant_printRemoteParticipantSecurityKey(&key, ORX_LOG_PRINT_DESCRIPTOR_COMPACT_SENTINEL, 0);
    EXPECT_TRUE(logtest::logged("0x0000000A,0x0000000B,0x0000000C,PENDING_FOR_REMOVAL")) << logtest::allLogged();
    logtest::clearCaptured();
    PRESParticipant_printRemoteParticipantSecurityKey(&key, "key", 0);
    EXPECT_TRUE(logtest::logged("key: ")) << logtest::allLogged();
    // The full form shows the kind as a number, while the compact form above shows its name.
    EXPECT_TRUE(logtest::logged("kind = 2")) << logtest::allLogged();

    PRESRemoteParticipantSecurityRW security = securityRecord();
    security.state = PRES_REMOTE_PARTICIPANT_AUTHENTICATION_IN_PROGRESS;
    logtest::clearCaptured();
    PRESParticipant_printRemoteParticipantSecurityRW(&security, ORX_LOG_PRINT_DESCRIPTOR_COMPACT_SENTINEL, 0);
    EXPECT_TRUE(logtest::logged("AUTHENTICATION_IN_PROGRESS")) << logtest::allLogged();
    logtest::clearCaptured();
    // A null descriptor is accepted and gives the full form, here with the state under the label
    // "status".
    PRESParticipant_printRemoteParticipantSecurityRW(&security, nullptr, 1);
    EXPECT_TRUE(logtest::logged("status = AUTHENTICATION_IN_PROGRESS\n")) << logtest::allLogged();

    PRESRemoteParticipantSecurityRO ro = {};
    // The version is packed one byte per part with the major number on top: 0x07030100 has major
    // 7.
    ro.productVersion = 0x07030100u;
    // Printed in decimal: 0x0142 is 256 + 66 = 322.
    ro.vendorId = 0x0142;
    logtest::clearCaptured();
    PRESParticipant_printRemoteParticipantSecurityRO(&ro, "ro", 0);
    EXPECT_TRUE(logtest::logged("major = 7")) << logtest::allLogged();
    EXPECT_TRUE(logtest::logged("vendorId = 322")) << logtest::allLogged();

    PRESRemoteParticipantRW rw;
    memset(&rw, 0, sizeof(rw));
    rw.announced.domainId = 42;
    rw.unregistered = 1;
    rw.productVersion = 0x06010000u;
    // Expected as 0000ABCD, eight padded hexadecimal digits, under
    // builtinKeyExchangeEndpointsRequiredMask.
    rw.announced.securityAlgorithmInfo.value[8] = 0xABCDu;
    rw.announced.securityAlgorithmInfo.value[9] = 0x1234u;
    // The three stamps get different values, so a line that printed the wrong stamp would not
    // match.
    rw.manualLivelinessTs = {0x1, 0x2};
    rw.autoLivelinessTs = {0x12, 0x34};
    rw.secureAutoLivelinessTs = {0x5, 0x6};
    logtest::clearCaptured();
    PRESParticipant_printRemoteParticipantRW(&rw, ORX_LOG_PRINT_DESCRIPTOR_COMPACT_SENTINEL, 0);
    EXPECT_TRUE(logtest::logged("42")) << logtest::allLogged();
    // The value 42 alone does not tell the two forms apart; the missing label does.
    EXPECT_FALSE(logtest::logged("domain =")) << logtest::allLogged();
    logtest::clearCaptured();
    PRESParticipant_printRemoteParticipantRW(&rw, "rw", 0);
    // Text is matched character for character, so digit case, padding, punctuation and the line
    // end are part of what is checked. Changing a format string in the printer means changing the
    // line here.
    for (const char *line :
         {"domain = 42\n", "productVersion = 6.1.0.0\n", "unregistered = 1\n",
          "builtinKeyExchangeEndpointsRequiredMask = 0000ABCD)\n", "manualLivelinessTs = (0X00000001, 00000002)\n",
          "autoLivelinessTs = (0X00000012x, "
          "00000034)\n",
          "secureAutoLivelinessTs = (0X00000005x, 00000006)\n"}) {
        EXPECT_TRUE(logtest::logged(line)) << line << " in " << logtest::allLogged();
    }
    /* The cipher line names three masks only. */
    EXPECT_FALSE(logtest::logged("userEndpointsDefaultRequiredMask")) << logtest::allLogged();
}

TEST_F(RemoteParticipantPrintTest, SecurityRecordsCompareMemberByMemberInOrder)
{
    const PRESRemoteParticipantSecurityRW base = securityRecord();
    EXPECT_EQ(PRESRemoteParticipantSecurityRW_compare(&base, &base), 0);
    struct Case {
        const char *what;
        void (*raise)(PRESRemoteParticipantSecurityRW &);
    };
    // Each row raises one member of a copy of the base, so the sign of the result can come from
    // that member alone. The lambdas capture nothing, which lets them convert to the plain
    // function pointer.
    const Case cases[] = {
        {"crypto handle", [](PRESRemoteParticipantSecurityRW &r) { r.cryptoHandle = (void *)0x10; }},
        {"identity handle", [](PRESRemoteParticipantSecurityRW &r) { r.remoteIdentityHandle = (void *)0x10; }},
        {"status", [](PRESRemoteParticipantSecurityRW &r) { r.state = 4; }},
        {"start seconds", [](PRESRemoteParticipantSecurityRW &r) { r.authenticationStartTime.sec = 1; }},
        {"start fraction", [](PRESRemoteParticipantSecurityRW &r) { r.authenticationStartTime.frac = 0x80000000u; }},
        {"handshake handle", [](PRESRemoteParticipantSecurityRW &r) { r.handshakeHandle = (void *)0x8; }},
        {"last result", [](PRESRemoteParticipantSecurityRW &r) { r.lastHandshakeResult = 1; }},
        {"resend", [](PRESRemoteParticipantSecurityRW &r) { r.handshakeResendEnabled = 1; }},
    };
    for (const Case &c : cases) {
        PRESRemoteParticipantSecurityRW higher = base;
        c.raise(higher);
        EXPECT_GT(PRESRemoteParticipantSecurityRW_compare(&higher, &base), 0) << c.what;
        // Tested in both directions, because a comparison that returned a positive value for any
        // difference would pass the first check.
        EXPECT_LT(PRESRemoteParticipantSecurityRW_compare(&base, &higher), 0) << c.what;
    }
    /* An earlier member decides before a later one. */
    PRESRemoteParticipantSecurityRW a = base, b = base;
    // Here a is higher in the crypto handle and b in the state. The result must be positive, so
    // the handle is looked at first.
    a.cryptoHandle = (void *)0x1;
    b.state = 8;
    EXPECT_GT(PRESRemoteParticipantSecurityRW_compare(&a, &b), 0);

    PRESRemoteParticipantRemovedIdentityInfo x = {{1, 2, 3}, nullptr, VRAK_WEAK_REFERENCE_INITIALIZER};
    PRESRemoteParticipantRemovedIdentityInfo y = {{1, 2, 4}, (void *)0x1, VRAK_WEAK_REFERENCE_INITIALIZER};
    EXPECT_LT(PRESRemoteParticipantRemovedIdentityInfo_compare(&x, &y), 0);
    // Makes the prefixes equal while the second members still differ, null against 0x1.
    y.prefix.instanceId = 3;
    EXPECT_EQ(PRESRemoteParticipantRemovedIdentityInfo_compare(&x, &y), 0) << "only the prefix counts";
    // Read as signed, 0xFFFFFFFF would be -1 and lie below the 1 in x, turning the result round.
    y.prefix.hostId = 0xFFFFFFFFu;
    EXPECT_LT(PRESRemoteParticipantRemovedIdentityInfo_compare(&x, &y), 0) << "unsigned words";
}

} // namespace
