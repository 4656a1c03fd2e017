/* Security info matching of remote participants: the algorithm sets (any
 * of, all of, the foreign rules), the channel protection rule, and the
 * unauthenticated admission through the security plug-ins' log. */
#include <gtest/gtest.h>

#include <cstring>

#include "pres/common/PoolSequence.h"
#include "pres/participant/ParticipantTestSupport.h"
#include "pres/participant/RemoteParticipantRecord.h"
#include "pres/participant/RemoteParticipantSecurityInfo.h"
#include "support/SecurityPluginStandIn.h"

using participanttest::ParticipantFixture;

namespace {

// The top bit has two meanings below: in an algorithm word it asks for any one of the listed bits
// in place of all of them, and in a protection mask it marks the mask as valid.
const uint32_t ANY = 0x80000000u;

// Two such sets accept each other: the support words 0, 2, 4 and 6 hold 0x3, and the requirement
// words 1, 3, 5, 7 and 8 hold 0x1, which 0x3 contains. Words 7 and 8 are both held against word 6.
PRESParticipantSecurityAlgorithmInfo compatibleSet()
{
    PRESParticipantSecurityAlgorithmInfo a = {};
    // The loop also writes 0x3 into word 8, which the line for words 7 and 8 replaces, so that
    // line has to come later.
    for (int i = 0; i < 9; i += 2) a.value[i] = 0x3;
    a.value[1] = a.value[3] = a.value[5] = 0x1; /* all of: bit 0 */
    a.value[7] = a.value[8] = 0x1;
    return a;
}

struct AlgorithmCase {
    const char *name;
    int word;       /* the remote word changed */
    uint32_t value; /* its new value */
    // With 0 the trust chain requirement in word 1 is left out, so the same 0x8 that is refused
    // with 1 passes.
    int32_t checkAuthentication;
    int32_t foreign;
    bool compatible;
};

class AlgorithmSetTest : public ::testing::TestWithParam<AlgorithmCase> {};

TEST_P(AlgorithmSetTest, EveryPairIsCheckedBothWays)
{
    const AlgorithmCase &c = GetParam();
    PRESParticipantSecurityAlgorithmInfo local = compatibleSet();
    PRESParticipantSecurityAlgorithmInfo remote = compatibleSet();
    // Only one remote word differs from a set known to match, so a refusal can be traced to the
    // rule that reads this word.
    remote.value[c.word] = c.value;
    EXPECT_EQ(PRESParticipant_areSecurityAlgorithmsCompatible(&remote, &local, c.checkAuthentication, 1, c.foreign) !=
                  0,
              c.compatible);
}

// Local support is 0x3. A remote demand for all of 0x4 fails because bit 2 is missing, while any
// of 0x6 passes because 0x6 and 0x3 share 0x2. RemoteSupportsTooLittle fails in the other
// direction: the local side requires 0x1 and the remote word 6 offers just 0x2.
const AlgorithmCase ALGORITHM_CASES[] = {
    {"Unchanged", 0, 0x3, 1, 0, true},
    {"AllOfMissingBit", 7, 0x4, 1, 0, false},
    {"AnyOfSharedBit", 7, ANY | 0x6, 1, 0, true},
    {"AnyOfNoSharedBit", 8, ANY | 0x4, 1, 0, false},
    {"RemoteSupportsTooLittle", 6, 0x2, 1, 0, false},
    {"TrustChainRequiredMissing", 1, 0x8, 1, 0, false},
    {"TrustChainIgnoredWithoutAuthenticationCheck", 1, 0x8, 0, 0, true},
    {"KeyEstablishmentAnyOf", 5, ANY | 0x2, 1, 0, true},
    {"ForeignAnyOfHighBitsDoNotCount", 7, ANY | 0x00010000u, 1, 1, false},
    {"OwnAnyOfHighBitsCount", 7, ANY | 0x00010000u, 1, 0, false},
    {"ForeignAllOfReservedBitRefused", 8, 0x00010001u, 1, 1, false},
    {"TenthWordTakesNoPart", 9, 0xFFFFFFFFu, 1, 1, true},
};
// The case name becomes the last part of the test's name, so it must be unique in the table and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Pairs, AlgorithmSetTest, ::testing::ValuesIn(ALGORITHM_CASES),
                         [](const ::testing::TestParamInfo<AlgorithmCase> &caseInfo) { return caseInfo.param.name; });

TEST(AlgorithmSetRules, OwnAllOfReservedBitIsAcceptedWhenSupported)
{
    PRESParticipantSecurityAlgorithmInfo local = compatibleSet();
    PRESParticipantSecurityAlgorithmInfo remote = compatibleSet();
    // Bit 16 is now supported locally, so the demand for all of 0x00010001 lies within 0x00010003.
    // The refusal with the foreign flag therefore comes from the reserved bit itself and not from
    // missing support.
    local.value[6] = 0x00010003u;
    remote.value[8] = 0x00010001u;
    EXPECT_EQ(PRESParticipant_areSecurityAlgorithmsCompatible(&remote, &local, 1, 1, 0), 1);
    EXPECT_EQ(PRESParticipant_areSecurityAlgorithmsCompatible(&remote, &local, 1, 1, 1), 0) << "not for a foreign one";
    EXPECT_EQ(PRESParticipant_areSecurityAlgorithmsCompatible(&remote, &local, 1, 0, 1), 1) << "cipher not checked";
}

struct ProtectionCase {
    const char *name;
    PRESRemoteParticipantProtectionInfo local, remote;
    bool matching;
};

class ProtectionInfoTest : public ::testing::TestWithParam<ProtectionCase> {};

TEST_P(ProtectionInfoTest, MasksAreComparedOnlyWhenBothAreValid)
{
    const ProtectionCase &c = GetParam();
    EXPECT_EQ(PRESParticipant_isSecurityProtectionInfoMatching(&c.local, &c.remote) != 0, c.matching);
}

// The two masks are judged separately. In the last case 0x3 and 0x5 differ but lack the valid bit
// and are passed over, while the plug-in masks 0x1 and 0x2 are both valid and differ, so there is
// no match. A valid mask with no other bit set still counts, as in the third case.
const ProtectionCase PROTECTION_CASES[] = {
    {"BothValidEqual", {ANY | 0x3, ANY | 0x1}, {ANY | 0x3, ANY | 0x1}, true},
    {"BothValidDifferentBitmask", {ANY | 0x3, ANY | 0x1}, {ANY | 0x1, ANY | 0x1}, false},
    {"BothValidDifferentPluginBitmask", {ANY | 0x3, ANY | 0x1}, {ANY | 0x3, ANY}, false},
    {"RemoteWithoutValidBitNotCompared", {ANY | 0x3, ANY | 0x1}, {0x1, 0x7}, true},
    {"LocalWithoutValidBitNotCompared", {0x3, 0x1}, {ANY, ANY | 0x4}, true},
    {"OnlyPluginMaskValidOnBoth", {0x3, ANY | 0x1}, {0x5, ANY | 0x2}, false},
};
INSTANTIATE_TEST_SUITE_P(Masks, ProtectionInfoTest, ::testing::ValuesIn(PROTECTION_CASES),
                         [](const ::testing::TestParamInfo<ProtectionCase> &caseInfo) { return caseInfo.param.name; });

struct ChannelCase {
    const char *name;
    uint32_t remote, local, nonDerived;
    bool compatible;
};

class ChannelProtectionTest : public ::testing::TestWithParam<ChannelCase> {};

TEST_P(ChannelProtectionTest, RemoteAndLocalAgreeOnTheChannelsBits)
{
    const ChannelCase &c = GetParam();
    // The last three arguments are the bits of the channel under test, together 0x1C0; bits
    // outside them must not influence the result.
    EXPECT_EQ(PRESParticipant_checkVendorChannelProtectionBits(c.remote, c.local, c.nonDerived, 0x40, 0x80, 0x100) != 0,
              c.compatible);
}

// A remote word of 0 counts as absent: the local word is then not compared, and the non-derived
// word decides. 0x3 has no bit within 0x1C0 and passes, 0x80 has one and fails. Otherwise the
// channel's bits must be equal: 0x41 and 0x42 both reduce to 0x40.
const ChannelCase CHANNEL_CASES[] = {
    {"AbsentRemoteAndNoLocalNonDerivedBit", 0, 0x1C0, 0x3, true},
    {"AbsentRemoteButLocalNonDerivedBit", 0, 0, 0x80, false},
    {"SameBits", 0x40 | 0x1, 0x40 | 0x2, 0, true},
    {"DifferentBits", 0x80, 0x40, 0, false},
    {"OtherChannelsBitsDoNotCount", 0x1000, 0x2000, 0x1000, true},
};
INSTANTIATE_TEST_SUITE_P(Bits, ChannelProtectionTest, ::testing::ValuesIn(CHANNEL_CASES),
                         [](const ::testing::TestParamInfo<ChannelCase> &caseInfo) { return caseInfo.param.name; });

class UnauthenticatedAdmissionTest : public ParticipantFixture {
protected:
    securityplugin::StandIn standIn;
    PRESSecurityPluginSuite suite_{};
    PRESParticipantSecurity block_{};

    const PRESParticipantSecurity *securityBlock() override
    {
        // The log call can only be recorded if the plug-ins are attached before the block is
        // handed over.
        standIn.attach(&suite_);
        block_.pluginSuite = &suite_;
        return &block_;
    }
};

TEST_F(UnauthenticatedAdmissionTest, StatusBecomesUnauthenticatedAndTheLogIsTold)
{
    const MIGRtpsGuidPrefix prefix = {0xA, 0xB, 0xC};
    int32_t status = PRES_REMOTE_PARTICIPANT_AUTHENTICATION_IN_PROGRESS;
    EXPECT_EQ(PRESParticipant_allowUnauthenticatedRemoteParticipant(participant, &status, &prefix, worker_), 1);
    EXPECT_EQ(status, PRES_REMOTE_PARTICIPANT_AUTHENTICATION_UNAUTHENTICATED);
    const std::vector<securityplugin::Call> calls = standIn.copyCalls();
    // Exactly one call: the admission writes to the log and asks no other plug-in operation.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].slot, "log");
    EXPECT_EQ(calls[0].value, 6);
    // The prefix words appear in lower-case hexadecimal without padding, so 0xA, 0xB, 0xC read
    // a.b.c.
    EXPECT_EQ(calls[0].text, "ORX:Auth allowing unauthenticated participant a.b.c");
}

} // namespace
