/* The security info matching of remote participants from their announced
 * data against the local participant's stored settings: the protection
 * infos, the builtin-channel vendor protection and the algorithm sets, as
 * a table of cases over a real participant. */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "disc/builtin/ParticipantBuiltinData.h"
#include "disc/builtin/RemoteParticipantSecurityView.h"
#include "pres/participant/ParticipantTestSupport.h"
#include "pres/participant/RemoteParticipantSecurityMatching.h"
#include "support/LogFixture.h"
#include "transport/common/VendorId.h"

using participanttest::ParticipantFixture;

namespace {

// The remote's identity for both tests. No case varies it, and no expected log text contains it.
const MIGRtpsGuidPrefix RPSV_REMOTE = {0x11, 0x22, 0x33};

// One row of the table. Each change runs on a pair that already matches, so a row names just its
// deviation from the baseline, and a refusal can be traced to that deviation alone.
struct SecurityCase {
    const char *label;
    std::function<void(PRESParticipantLocalSecurityInfo &, PRESParticipantParameter &)> change;
    int32_t matches;
    const char *logged; /* a text of the log line, or null for none */
};

// The TEST_F at the end shares this fixture with the table. It must not call GetParam, which has a
// value in a TEST_P alone.
class SecurityInfoMatchingTest : public ParticipantFixture, public ::testing::WithParamInterface<SecurityCase> {};

/* Both sides valid and alike: own vendor, version 7.3, protection info
 * with bit 31, both algorithm sets supporting and requiring bit 0x1. */
void rpsvBaseline(PRESParticipantLocalSecurityInfo &l, PRESParticipantParameter &r)
{
    l.securityEnabled = 1;
    l.protectionInfo = {0x80000011u, 0x80000001u};
    r.vendorId = MIG_RTPS_VENDOR_OWN;
    r.productVersion = {7, 3, 0, 0};
    r.securityProtectionInfo = {0x80000011u, 0x80000001u};
    // Both sides get the same masks. In this order an even index below 6 is a supported mask and
    // the odd index after it the required one, with 6 as the supported cipher mask; the trust
    // chain text expected below shows indexes 0 and 1 as a pair.
    for (uint32_t i = 0; i < 9; ++i) l.algorithmInfo.value[i] = r.securityAlgorithmInfo.value[i] = 0x1u;
    // Leaves the remote without a token class id. The Service Request cases depend on this state:
    // one sets a class id, the other keeps it unset.
    DISCBuiltinDataHolder_initialize(&r.securityTokens.identityToken);
}

TEST_P(SecurityInfoMatchingTest, DecidesAndLogs)
{
    const SecurityCase &c = GetParam();
    PRESParticipantLocalSecurityInfo local{};
    PRESParticipantParameter remote{};
    // The baseline must come first, since it assigns whole fields and would undo a change made
    // before it.
    rpsvBaseline(local, remote);
    c.change(local, remote);
    // The local settings are stored after the change, so the check sees the edited values. The
    // remote record is handed over directly and needs no such step.
    PRESParticipant_setLocalSecurityInfo(participant, &local);
    // Drops what the setup may have logged, so that the empty log expected of an accepting case
    // speaks of the check alone.
    logtest::clearCaptured();
    EXPECT_EQ(PRESParticipant_checkSecurityInfoMatching(participant, &remote, &RPSV_REMOTE, worker_), c.matches);
    // A refusal has to say why; an acceptance has to be silent. The null text therefore demands an
    // empty log and does not mean that the log is ignored.
    if (c.logged != nullptr) {
        EXPECT_TRUE(logtest::logged(c.logged)) << logtest::allLogged();
    } else {
        EXPECT_EQ(logtest::allLogged(), "");
    }
}

using L = PRESParticipantLocalSecurityInfo;
using R = PRESParticipantParameter;

const SecurityCase RPSV_CASES[] = {
    {"alike", [](L &, R &) {}, 1, nullptr},
    {"protectionBitmasksDiffer", [](L &, R &r) { r.securityProtectionInfo.bitmask = 0x80000001u; }, 0,
     "security protection info (local: 80000011-80000001-00000000, remote: 80000001-80000001-00000000)"},
    {"remoteBitmaskWithoutBit31IsNotCompared", [](L &, R &r) { r.securityProtectionInfo.bitmask = 0x1u; }, 1, nullptr},
    {"pluginBitmasksDiffer", [](L &, R &r) { r.securityProtectionInfo.pluginBitmask = 0x80000003u; }, 0,
     "security protection info"},
    {"requiredTrustChainNotSupported", [](L &, R &r) { r.securityAlgorithmInfo.value[1] = 0x2u; }, 0,
     "security algorithms. Local-trust-chain=0x00000001-0x00000001 Remote-trust-chain: 0x00000001-0x00000002"},
    {"qrlNameSkipsTheAuthenticationAlgorithms",
     [](L &l, R &r) {
         // Bit 0x2 is now required in the trust chain, authentication and secret masks, while the
         // local side supports 0x1 alone. The first of these is enough for a refusal in the case
         // above, so the acceptance here comes from hasQrlName.
         l.hasQrlName = 1;
         r.securityAlgorithmInfo.value[1] = 0x2u;
         r.securityAlgorithmInfo.value[3] = 0x2u;
         r.securityAlgorithmInfo.value[5] = 0x2u;
     },
     1, nullptr},
    {"cipherCheckedWithProtectionBit0x1", [](L &, R &r) { r.securityAlgorithmInfo.value[7] = 0x4u; }, 0,
     "security algorithms"},
    {"cipherNotCheckedWithoutProtectionBits",
     [](L &l, R &r) {
         // Both bitmasks change together: with bit 31 set on each side, a difference would itself
         // be refused. What remains is 0x80000000, without the baseline's bits 0x1 and 0x10, so
         // the cipher requirement 0x4 against the supported 0x1 is not looked at.
         l.protectionInfo.bitmask = 0x80000000u;
         r.securityProtectionInfo.bitmask = 0x80000000u;
         r.securityAlgorithmInfo.value[7] = 0x4u;
     },
     1, nullptr},
    {"anyOfMatchesOnOneSharedBit",
     [](L &l, R &r) {
         // Bit 31 makes the required mask an any-of mask. The remote names 0x2 and 0x4, the local
         // side supports 0x1 and 0x2, and the shared 0x2 is enough although 0x4 has no support.
         l.algorithmInfo.value[0] = 0x3u;
         r.securityAlgorithmInfo.value[1] = 0x80000006u;
     },
     1, nullptr},
    {"foreignAllOfRefusesAVendorBit",
     [](L &l, R &r) {
         // The local side does support bit 16 (0x00010001), yet the requirement 0x00010000 is
         // refused: above the low 16 bits, equal bits of two vendors do not count as the same
         // algorithm.
         r.vendorId = 0x0101;
         l.algorithmInfo.value[6] = 0x00010001u;
         r.securityAlgorithmInfo.value[7] = 0x00010000u;
     },
     0, "security algorithms"},
    {"ownVendorAllOfAcceptsTheVendorBit",
     [](L &l, R &r) {
         // The same masks as in the case above with the baseline's vendor id, so the vendor alone
         // turns the refusal into an acceptance.
         l.algorithmInfo.value[6] = 0x00010001u;
         r.securityAlgorithmInfo.value[7] = 0x00010000u;
     },
     1, nullptr},
    {"foreignAnyOfCountsOnlyTheLow16Bits",
     [](L &l, R &r) {
         // The masks share bit 16, but for a foreign vendor only the low 16 bits are compared.
         // 0x00010000 and 0x80010000 have nothing in common there, so any-of finds no match.
         r.vendorId = 0x0101;
         l.algorithmInfo.value[0] = 0x00010000u;
         r.securityAlgorithmInfo.value[1] = 0x80010000u;
     },
     0, "security algorithms"},
    {"vendorProtectionEqual",
     [](L &l, R &r) {
         l.hasVendorProtection = 1;
         l.vendorProtectionBitmask = 0x1000u;
         r.securityVendorProtectionInfo.bitmask = 0x1000u;
     },
     1, nullptr},
    {"typeLookupChannelProtectedDifferently",
     [](L &l, R &r) {
         // The comparison needs a channel that both sides use: local bit 0x8 pairs with remote bit
         // 0x4. With the pair present, 0x1000 against 0x2000 is refused.
         l.hasVendorProtection = 1;
         l.vendorProtectionBitmask = l.announcedVendorProtectionBitmask = 0x1000u;
         l.announcedExtendedBuiltinEndpoints = 0x8u;
         r.builtinEndpointExMask = 0x4u;
         r.securityVendorProtectionInfo.bitmask = 0x2000u;
     },
     0, "Incompatible TypeLookup Service channel protection info (local: 00001000, remote: 00002000)"},
    {"typeLookupChannelNotPairedIsNotCompared",
     [](L &l, R &r) {
         // Same masks as above, but both sides now announce 0x8. Equal bits are not the two ends
         // of a channel, so the difference does no harm.
         l.hasVendorProtection = 1;
         l.vendorProtectionBitmask = l.announcedVendorProtectionBitmask = 0x1000u;
         l.announcedExtendedBuiltinEndpoints = 0x8u;
         r.builtinEndpointExMask = 0x8u;
         r.securityVendorProtectionInfo.bitmask = 0x2000u;
     },
     1, nullptr},
    {"remoteWithoutVendorProtectionAndNoLocalNonDerivedBits",
     [](L &l, R &r) {
         // The channel is paired through local 0x2 and remote 0x1, and the remote's vendor bitmask
         // stays zero. The local 0x1000 is excused because the non-derived bitmask is zero.
         l.hasVendorProtection = 1;
         l.vendorProtectionBitmask = l.announcedVendorProtectionBitmask = 0x1000u;
         l.announcedVendorProtectionNonDerivedBitmask = 0x0u;
         l.announcedExtendedBuiltinEndpoints = 0x2u;
         r.builtinEndpointExMask = 0x1u;
     },
     1, nullptr},
    {"remoteWithoutVendorProtectionButLocalNonDerivedBits",
     [](L &l, R &r) {
         // Differs from the case above only in the non-derived bitmask. Now that 0x1000 is not
         // derived, a remote without it is refused.
         l.hasVendorProtection = 1;
         l.vendorProtectionBitmask = l.announcedVendorProtectionBitmask = 0x1000u;
         l.announcedVendorProtectionNonDerivedBitmask = 0x1000u;
         l.announcedExtendedBuiltinEndpoints = 0x2u;
         r.builtinEndpointExMask = 0x1u;
     },
     0, "Incompatible TypeLookup Service channel protection info"},
    {"instanceStateChannelFromVersion7_2",
     [](L &l, R &r) {
         // No endpoint bits are set: this channel is compared on the product version alone, here
         // the baseline's 7.3.
         l.hasVendorProtection = 1;
         l.vendorProtectionBitmask = l.announcedVendorProtectionBitmask = 0x8u;
         r.securityVendorProtectionInfo.bitmask = 0x10u;
     },
     0, "Incompatible Instance State Consistency channel protection info"},
    {"instanceStateChannelNotBefore7_2",
     [](L &l, R &r) {
         l.hasVendorProtection = 1;
         l.vendorProtectionBitmask = l.announcedVendorProtectionBitmask = 0x8u;
         r.securityVendorProtectionInfo.bitmask = 0x10u;
         // 7.1 lies below the 7.2 bound, so the same difference of 0x8 and 0x10 passes.
         r.productVersion = {7, 1, 0, 0};
     },
     1, nullptr},
    {"serviceRequestOldRemoteWriterBit",
     [](L &l, R &r) {
         // Static, because the check reads the token after this lambda has returned.
         static char classId[] = "DDS:Auth:PKI-DH:1.0";
         l.hasVendorProtection = 1;
         l.vendorProtectionBitmask = l.announcedVendorProtectionBitmask = 0x1u;
         l.announcedVendorBuiltinEndpoints = 0x20u; /* secure reader */
         r.productVersion = {5, 2, 0, 0};
         r.vendorBuiltinEndpointMask = 0x1u; /* secure writer before 5.3 */
         r.securityVendorProtectionInfo.bitmask = 0x2u;
         r.securityTokens.identityToken.classId = classId;
     },
     0, "Incompatible Service Request channel protection info (local: 00000001, remote: 00000002)"},
    {"serviceRequestNeedsTheRemoteToken",
     [](L &l, R &r) {
         // The endpoints are paired and the protections differ as above, but the remote carries no
         // token class id, so the channel is not compared.
         l.hasVendorProtection = 1;
         l.vendorProtectionBitmask = l.announcedVendorProtectionBitmask = 0x1u;
         l.announcedVendorBuiltinEndpoints = 0x20u;
         r.vendorBuiltinEndpointMask = 0x10u;
         r.securityVendorProtectionInfo.bitmask = 0x2u;
     },
     1, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Cases, SecurityInfoMatchingTest, ::testing::ValuesIn(RPSV_CASES),
                         [](const ::testing::TestParamInfo<SecurityCase> &caseInfo) {
                             // The label becomes part of the test name, so labels have to be
                             // unique and made of letters, digits and underscores.
                             return std::string(caseInfo.param.label);
                         });

TEST_F(SecurityInfoMatchingTest, DisabledValidationAcceptsAnything)
{
    PRESParticipantLocalSecurityInfo local{};
    PRESParticipantParameter remote{};
    rpsvBaseline(local, remote);
    remote.securityProtectionInfo.bitmask = 0x80000001u;
    remote.securityAlgorithmInfo.value[1] = 0x2u;
    PRESParticipant_setLocalSecurityInfo(participant, &local);
    // Shows first that these two records are refused while validation is on. Without this line,
    // the acceptance below could come from records that match anyway.
    EXPECT_EQ(PRESParticipant_checkSecurityInfoMatching(participant, &remote, &RPSV_REMOTE, worker_), 0);
    // Set after the local settings were stored, so the flag has to take effect at the time of the
    // check.
    participant->disableParticipantSecurityInfoValidation = 1;
    logtest::clearCaptured();
    EXPECT_EQ(PRESParticipant_checkSecurityInfoMatching(participant, &remote, &RPSV_REMOTE, worker_), 1);
    EXPECT_EQ(logtest::allLogged(), "");
    participant->disableParticipantSecurityInfoValidation = 0;
}

} // namespace
