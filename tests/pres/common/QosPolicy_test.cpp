/*
 * Tests quality-of-service policies: how they compare, how copies respect the destination's room,
 * and how masks and identifiers are named and converted. Helpers for GUIDs, checked sums and the
 * process-wide compliance mask follow. Many comparisons return 1 or -1 at the first difference in
 * a fixed member order, while others return the plain difference, or -1 in both directions, so a
 * caller has to know which kind it uses. Tests that look at log output run on the capturing
 * fixture.
 */
#include "pres/common/QosPolicy.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>

#include "mig/rtps/Rtps.h"
#include "pres/common/PresCommonTestSupport.h"

namespace {

class QosTest : public prestest::PresLogTest {};

/* ---- Comparisons ------------------------------------------------------ */

TEST_F(QosTest, ComparisonsGiveOneOrAllBitsSetAtTheFirstDifference)
{
    struct PRESHistoryQosPolicy h1 = {1, 5};
    struct PRESHistoryQosPolicy h2 = {1, 7};
    // The second member decides, 5 against 7. The result is -1 and not the difference -2, which
    // the cast below pins down bit by bit.
    EXPECT_EQ(PRESHistoryQosPolicy_compare(&h1, &h2), -1);
    EXPECT_EQ((uint32_t)PRESHistoryQosPolicy_compare(&h1, &h2), 0xFFFFFFFFu);
    EXPECT_EQ(PRESHistoryQosPolicy_compare(&h2, &h1), 1);
    EXPECT_EQ(PRESHistoryQosPolicy_compare(&h1, &h1), 0);

    /* A time compares its signed seconds first: -1 s is below 0 s. */
    struct PRESDestinationOrderQosPolicy d1 = {0, 0, {-1, 5}};
    struct PRESDestinationOrderQosPolicy d2 = {0, 0, {0, 0}};
    EXPECT_EQ(PRESDestinationOrderQosPolicy_compare(&d1, &d2), -1);
    d1.sourceTimestampTolerance = {0, 1};
    EXPECT_EQ(PRESDestinationOrderQosPolicy_compare(&d1, &d2), 1);

    /* The liveliness kind decides before the lease that precedes it. */
    struct PRESLivelinessQosPolicy l1 = {{100, 0}, 0, 1};
    // Comparing the lease first would give 1, since 100 s is above 1 s; the kinds, 0 against 1,
    // give -1.
    struct PRESLivelinessQosPolicy l2 = {{1, 0}, 1, 1};
    EXPECT_EQ(PRESLivelinessQosPolicy_compare(&l1, &l2), -1);
}

TEST_F(QosTest, ReliabilityIgnoresTheThirdWordAfterTheBlockingTime)
{
    struct PRESReliabilityQosPolicy a = {1, {0, 100}, 0, 0, 5, 0, 0};
    struct PRESReliabilityQosPolicy b = a;
    // maxSendWindowSize does not take part, so a result of 0 does not mean that the two policies
    // agree in every member.
    b.maxSendWindowSize = 99;
    EXPECT_EQ(PRESReliabilityQosPolicy_compare(&a, &b), 0);
    // -3 lies below each number in a, so a ranks higher. This needs a signed comparison: as an
    // unsigned word -3 would be the larger one.
    b.minSendWindowSize = -3;
    EXPECT_EQ(PRESReliabilityQosPolicy_compare(&a, &b), 1);
}

TEST_F(QosTest, DifferenceMembersReturnTheDifference)
{
    struct PRESPresentationQosPolicy a = {0, 5, 0};
    struct PRESPresentationQosPolicy b = {0, 2, 0};
    // 5 - 2 = 3: the size of the difference comes through, so callers should test the sign and not
    // compare with 1 or -1.
    EXPECT_EQ(PRESPresentationQosPolicy_compare(&a, &b), 3);
    EXPECT_EQ(PRESPresentationQosPolicy_compare(&b, &a), -3);
    struct PRESTypeConsistencyEnforcementQosPolicy t1 = {1, 0, 0, 0, 1, 0, 0};
    struct PRESTypeConsistencyEnforcementQosPolicy t2 = {1, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(PRESTypeConsistencyEnforcementQosPolicy_compare(&t1, &t2), 1);
}

TEST_F(QosTest, DataRepresentationNullOrDifferentLengthIsMinusOneBothWays)
{
    struct PRESDataRepresentationQosPolicy a = {4, 1, {PRES_DATA_REPRESENTATION_XCDR2}, 0, 10, 8192};
    struct PRESDataRepresentationQosPolicy b = {4, 2, {0, 2}, 0, 10, 8192};
    // A null on one side or unequal lengths give -1 whichever way round the arguments stand. The
    // result means "different" and cannot order policies.
    EXPECT_EQ(PRESDataRepresentationQosPolicy_compare(&a, nullptr), -1);
    EXPECT_EQ(PRESDataRepresentationQosPolicy_compare(nullptr, &a), -1);
    EXPECT_EQ(PRESDataRepresentationQosPolicy_compare(nullptr, nullptr), 0);
    EXPECT_EQ(PRESDataRepresentationQosPolicy_compare(&a, &b), -1);
    EXPECT_EQ(PRESDataRepresentationQosPolicy_compare(&b, &a), -1);
    struct PRESDataRepresentationQosPolicy c = a;
    // The compression mask is left out of the comparison, so 7 against 0 still counts as equal.
    c.compressionIds = 7;
    EXPECT_EQ(PRESDataRepresentationQosPolicy_compare(&a, &c), 0);
}

TEST_F(QosTest, OctetSequencesCompareLengthFirst)
{
    uint8_t three[] = {9, 9, 9};
    uint8_t four[] = {0, 0, 0, 0};
    struct PRESSequenceOctet a = {3, 3, three};
    struct PRESSequenceOctet b = {4, 4, four};
    // 3 octets against 4 gives -1 even though the shorter sequence holds the larger bytes; the
    // contents are not reached.
    EXPECT_EQ(PRESSequenceOctet_compare(&a, &b), -1);
    struct PRESSequenceOctet e1 = {0, 0, nullptr};
    struct PRESSequenceOctet e2 = {0, 0, nullptr};
    EXPECT_EQ(PRESSequenceOctet_compare(&e1, &e2), 0);
}

TEST_F(QosTest, AvailabilityComparesGroupsByRoleThenQuorum)
{
    struct PRESEndpointGroup ga[] = {{(char *)"alpha", 1}};
    struct PRESEndpointGroup gb[] = {{(char *)"beta", 1}};
    struct PRESAvailabilityQosPolicy a = {};
    struct PRESAvailabilityQosPolicy b = {};
    a.requiredMatchedEndpointGroups = {1, 1, ga, 0, 0, nullptr};
    b.requiredMatchedEndpointGroups = {1, 1, gb, 0, 0, nullptr};
    EXPECT_EQ(PRESAvailabilityQosPolicy_compare(&a, &b), -1);
    // b refers to gb by pointer, so editing gb[0] changes the policy without assigning the
    // sequence again. With equal names the quorum decides, 1 against 2.
    gb[0].roleName = (char *)"alpha";
    gb[0].quorumCount = 2;
    EXPECT_EQ(PRESAvailabilityQosPolicy_compare(&a, &b), -1);
    gb[0].quorumCount = 1;
    EXPECT_EQ(PRESAvailabilityQosPolicy_compare(&a, &b), 0);
}

/* ---- Copy limits ------------------------------------------------------ */

TEST_F(QosTest, OctetCopyRefusesASourceLongerThanTheDestination)
{
    uint8_t srcBytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t dstBytes[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    struct PRESSequenceOctet src = {8, 8, srcBytes};
    struct PRESSequenceOctet dst = {4, 1, dstBytes};
    // The refusal comes before any write: the length stays 1 and the last byte stays 0xAA.
    EXPECT_EQ(PRESSequenceOctet_copy(&dst, &src), PRES_RETURN_OUT_OF_RESOURCES);
    EXPECT_EQ(dst.length, 1u);
    EXPECT_EQ(dstBytes[3], 0xAA);
    EXPECT_TRUE(logged("octet sequence length exceed maximum count 4"));
    // The source's maximum is still 8. What has to fit into the destination is the source's
    // length.
    src.length = 4;
    EXPECT_EQ(PRESSequenceOctet_copy(&dst, &src), PRES_RETURN_OK);
    EXPECT_EQ(dst.length, 4u);
    EXPECT_EQ(memcmp(dstBytes, srcBytes, 4), 0);
}

TEST_F(QosTest, EndpointGroupCopyChecksItemsAndStringRoom)
{
    struct PRESEndpointGroup srcItems[] = {{(char *)"ab", 1}, {(char *)"cde", 2}};
    struct PRESSequenceEndpointGroup src = {2, 2, srcItems, 0, 0, nullptr};
    struct PRESEndpointGroup dstItems[2] = {};
    char area[7];
    memset(area, 'Z', sizeof(area));
    // The capacity is given as 6 although the array has 7 bytes, so a write past the capacity
    // would land on area[6] and overwrite its 'Z'.
    struct PRESSequenceEndpointGroup dst = {2, 0, dstItems, 6, 0, area};
    /* "ab\0cde\0" needs 7 bytes. */
    EXPECT_EQ(PRESSequenceEndpointGroup_copy(&dst, &src), PRES_RETURN_OUT_OF_RESOURCES);
    EXPECT_EQ(dst.length, 0u);
    EXPECT_EQ(area[6], 'Z');
    dst.stringCapacity = 7;
    EXPECT_EQ(PRESSequenceEndpointGroup_copy(&dst, &src), PRES_RETURN_OK);
    ASSERT_EQ(dst.length, 2u);
    EXPECT_STREQ(dst.items[1].roleName, "cde");
    EXPECT_EQ(dst.items[1].quorumCount, 2);
    // The 7 string bytes are enough now; two items against a maximum of 1 make the copy fail.
    dst.maximum = 1;
    EXPECT_EQ(PRESSequenceEndpointGroup_copy(&dst, &src), PRES_RETURN_OUT_OF_RESOURCES);
}

TEST_F(QosTest, DataRepresentationCopyCutsAtFourIds)
{
    // The length claims 9 ids but four are listed. The copy cuts the length to 4 instead of
    // failing. It also sets the destination's maximum, which was 0, so that is no limit here as it
    // is for octets.
    struct PRESDataRepresentationQosPolicy src = {4, 9, {0, 2, 1, 0}, 5, 3, 100};
    struct PRESDataRepresentationQosPolicy dst = {};
    PRESDataRepresentationQosPolicy_copy(&dst, &src);
    EXPECT_EQ(dst.maximum, 4u);
    EXPECT_EQ(dst.length, 4u);
    EXPECT_EQ(dst.value[1], 2);
    EXPECT_EQ(dst.compressionIds, 5u);
    EXPECT_EQ(dst.writerCompressionThreshold, 100);
}

/* ---- Names and masks -------------------------------------------------- */

TEST_F(QosTest, CompressionMaskNames)
{
    // Bit values 1, 2 and 4 name ZLIB, BZIP2 and LZ4, so 5 = 1 + 4 gives two names. A lone unnamed
    // bit, 8, still counts as success with the text "unknown".
    const struct {
        uint32_t mask;
        const char *text;
    } cases[] = {{7, "ZLIB|BZIP2|LZ4"}, {0, "MASK_NONE"}, {8, "unknown"}, {5, "ZLIB|LZ4"}};
    for (const auto &c : cases) {
        char buffer[PRES_QOS_STRING_BUFFER_SIZE] = "";
        EXPECT_EQ(PRESCompressionIdMask_toString(buffer, c.mask), 1);
        EXPECT_STREQ(buffer, c.text);
    }
    char full[PRES_QOS_STRING_BUFFER_SIZE] = "";
    // With all 32 bits set the call returns 0, so callers have to check the result before they use
    // the text.
    EXPECT_EQ(PRESCompressionIdMask_toString(full, 0xFFFFFFFFu), 0);
}

TEST_F(QosTest, DataRepresentationNamesAndMask)
{
    char buffer[PRES_QOS_STRING_BUFFER_SIZE];
    struct PRESDataRepresentationQosPolicy p = {4, 2, {0, 2}, 0, 10, 8192};
    EXPECT_EQ(PRESDataRepresentationQosPolicy_toString(buffer, &p), 1);
    EXPECT_STREQ(buffer, "XCDR, XCDR2");
    p.length = 0;
    EXPECT_EQ(PRESDataRepresentationQosPolicy_toString(buffer, &p), 1);
    EXPECT_STREQ(buffer, "empty (XCDR)");
    EXPECT_STREQ(PRESDataRepresentationId_toString(7), "unknown");
    uint32_t mask = 0;
    PRESDataRepresentationQosPolicy_getRepresentationMask(&p, &mask);
    // A policy that lists no ids stands for XCDR, id 0, so bit 0 is set: 1 << 0 = 1.
    EXPECT_EQ(mask, 1u);
    mask = 0;
    struct PRESDataRepresentationQosPolicy xml = {4, 1, {1}, 0, 10, 8192};
    PRESDataRepresentationQosPolicy_getRepresentationMask(&xml, &mask);
    // Id 1 contributes no bit, so a policy that lists nothing else ends with mask 0.
    EXPECT_EQ(mask, 0u);
    EXPECT_EQ(PRESCompressionId_toOsapiCompressionPluginId(4), 3);
    // 4 is the single bit of LZ4. 3 combines the bits of ZLIB and BZIP2 and is no single id, so it
    // gives 0 and logs a message.
    EXPECT_EQ(PRESCompressionId_toOsapiCompressionPluginId(3), 0);
    EXPECT_TRUE(logged("unknown compression ID."));
}

TEST_F(QosTest, IncompatibleRepresentationWarningNamesBothSides)
{
    struct PRESDataRepresentationQosPolicy w = {4, 1, {2}, 1, 10, 8192};
    struct PRESDataRepresentationQosPolicy r = {4, 0, {}, 0, 10, 8192};
    PRESLog_warnIncompatibleDataRepresentation("match", &w, &r);
    EXPECT_TRUE(logged("[writer representation XCDR2, compression_ids ZLIB]; [reader representation "
                       "empty (XCDR), compression_ids MASK_NONE]"));
}

struct MaskCase {
    uint32_t endpoint;
    // Selects which endpoint bit feeds system bit 0: bit 0 for kind 1, bit 1 for kind 2. The table
    // shows 0x80000001 with kind 2, and 0x80000002 with kind 3, adding nothing.
    int32_t kind;
    uint32_t system;
};

class SecurityMaskTo : public ::testing::TestWithParam<MaskCase> {};

TEST_P(SecurityMaskTo, ConvertsTheStandardMask)
{
    EXPECT_EQ(
        PRESEndpointSecurityAttributesBitmask_toOrxSecurityAttributesBitmask(GetParam().endpoint, GetParam().kind),
        GetParam().system)
        << std::hex << GetParam().endpoint;
}

// Bit 31 has to be set for the other bits to be read: 0x7FFFFFFF gives the fixed 0xC0000000.
// Otherwise the result is 0x40000000 plus the mapped bits. 0x4, 0x8 and 0x10 move down one place,
// but 0x30 gives 0x10 and not 0x18, so the pair has to be tested before 0x10 alone.
INSTANTIATE_TEST_SUITE_P(Masks, SecurityMaskTo,
                         ::testing::Values(MaskCase{0x80000000u, 1, 0x40000000u}, MaskCase{0x7FFFFFFFu, 1, 0xC0000000u},
                                           MaskCase{0x80000001u, 1, 0x40000001u}, MaskCase{0x80000001u, 2, 0x40000000u},
                                           MaskCase{0x80000002u, 2, 0x40000001u}, MaskCase{0x80000002u, 3, 0x40000000u},
                                           MaskCase{0x80000004u, 1, 0x40000002u}, MaskCase{0x80000008u, 1, 0x40000004u},
                                           MaskCase{0x80000010u, 1, 0x40000008u}, MaskCase{0x80000030u, 1, 0x40000010u},
                                           MaskCase{0x80000040u, 1, 0x40000020u}));

TEST(SecurityMaskFrom, EveryBitMapsAndValidIsAlwaysSet)
{
    EXPECT_EQ(PRESEndpointSecurityAttributesBitmask_fromOrxSecurityAttributesBitmask(0), 0x80000000u);
    // This direction takes no kind, so system bit 0x1 sets both 0x1 and 0x2, and 0x10 sets both
    // 0x10 and 0x20. Converting to the system form and back can therefore set more bits than the
    // first mask had.
    EXPECT_EQ(PRESEndpointSecurityAttributesBitmask_fromOrxSecurityAttributesBitmask(0x1), 0x80000003u);
    EXPECT_EQ(PRESEndpointSecurityAttributesBitmask_fromOrxSecurityAttributesBitmask(0x2), 0x80000004u);
    EXPECT_EQ(PRESEndpointSecurityAttributesBitmask_fromOrxSecurityAttributesBitmask(0x4), 0x80000008u);
    EXPECT_EQ(PRESEndpointSecurityAttributesBitmask_fromOrxSecurityAttributesBitmask(0x8), 0x80000010u);
    EXPECT_EQ(PRESEndpointSecurityAttributesBitmask_fromOrxSecurityAttributesBitmask(0x10), 0x80000030u);
    EXPECT_EQ(PRESEndpointSecurityAttributesBitmask_fromOrxSecurityAttributesBitmask(0x20), 0x80000040u);
}

TEST(CryptoAlgorithms, AcceptableAndRequiredSets)
{
    // Bit 31 of the second mask is a flag and is not looked for in the first. Without it the first
    // mask has to contain each bit of the second, so 0x1 fails against 0x3.
    EXPECT_EQ(PRESSecurityCryptoAlgorithmSet_isCompatible(0x3, 0x80000002u, 0), 1);
    EXPECT_EQ(PRESSecurityCryptoAlgorithmSet_isCompatible(0x1, 0x3, 0), 0);
    EXPECT_EQ(PRESSecurityCryptoAlgorithmSet_isCompatible(0x3, 0x3, 0), 1);
    EXPECT_EQ(PRESSecurityCryptoAlgorithmSet_isCompatible(0x10003, 0x10001, 0), 1);
    // With 1 as the last argument, bit 0x10000 no longer counts as a match, so a second mask that
    // asks for it fails although both masks carry it.
    EXPECT_EQ(PRESSecurityCryptoAlgorithmSet_isCompatible(0x10003, 0x10001, 1), 0);
    EXPECT_EQ(PRESSecurityCryptoAlgorithmSet_isCompatible(0x10000, 0x80010000u, 0), 1);
    EXPECT_EQ(PRESSecurityCryptoAlgorithmSet_isCompatible(0x10000, 0x80010000u, 1), 0);
}

/* ---- GUIDs, identities, sums, the global mask ------------------------- */

TEST(OctetGuid, WordsAreReadMostSignificantFirst)
{
    struct PRESOctetGuid g;
    for (int i = 0; i < 16; ++i) {
        // Bytes 1 to 16 make each position visible: the first four form 0x01020304 and the last
        // four 0x0D0E0F10, whatever the byte order of the host.
        g.value[i] = (uint8_t)(i + 1);
    }
    struct MIGRtpsGuid m;
    PRESOctetGuid_to_mig_guid(&g, &m);
    EXPECT_EQ(m.hostId, 0x01020304u);
    EXPECT_EQ(m.objectId, 0x0D0E0F10u);
    struct PRESOctetGuid z;
    PRESOctetGuid_copy(&z, &g);
    EXPECT_EQ(PRESOctetGuid_compare(&z, &g), 0);
    PRESOctetGuid_setZero(&z);
    EXPECT_EQ(PRESOctetGuid_isZero(&z), 1);
    EXPECT_EQ(PRESOctetGuid_compare(&z, &g), -1);
    // Both halves of the sequence number matter: -1 and 0xFFFFFFFF together mark the identity as
    // automatic, and changing the low word alone ends that.
    struct PRESSampleIdentity id = {z, {-1, 0xFFFFFFFFu}};
    EXPECT_EQ(PRESSampleIdentity_isAutomatic(&id), 1);
    id.sequenceNumber.low = 0;
    EXPECT_EQ(PRESSampleIdentity_isAutomatic(&id), 0);
    struct PRESCoherentSetInfo c1 = {g, {0, 1}, {0, 2}, 1};
    struct PRESCoherentSetInfo c2 = c1;
    EXPECT_EQ(PRESCoherentSetInfo_equal(&c1, &c2), 1);
    c2.sn.low = 3;
    EXPECT_EQ(PRESCoherentSetInfo_equal(&c1, &c2), 0);
}

TEST(CheckedSum, OverflowInEitherDirectionFails)
{
    int64_t sum = 77;
    EXPECT_EQ(PRESCommon_addInt64Checked(INT64_MAX, 1, &sum), 0);
    EXPECT_EQ(PRESCommon_addInt64Checked(INT64_MIN, -1, &sum), 0);
    // Neither refused sum wrote to the output, so 77 is still there.
    EXPECT_EQ(sum, 77);
    EXPECT_EQ(PRESCommon_addInt64Checked(5, -7, &sum), 1);
    EXPECT_EQ(sum, -2);
}

// The mask and the environment variable belong to the whole process, so each test has to put both
// back or later tests would see its values.
class RpcMaskTest : public prestest::PresLogTest {
protected:
    void SetUp() override
    {
        PresLogTest::SetUp();
        // Has to come before the set call; otherwise 0x5 would be saved and later restored as if
        // it had been the earlier mask.
        saved_ = PRESCommon_getGlobalRpcComplianceMask();
        PRESCommon_setGlobalRpcComplianceMask(0x5);
    }
    void TearDown() override
    {
        unsetenv(PRES_RPC_COMPLIANCE_MASK_VARIABLE);
        PRESCommon_setGlobalRpcComplianceMask(saved_);
        PresLogTest::TearDown();
    }
    uint32_t saved_ = 0;
};

TEST_F(RpcMaskTest, LoadsTheVariableOrKeepsTheMask)
{
    unsetenv(PRES_RPC_COMPLIANCE_MASK_VARIABLE);
    EXPECT_EQ(PRESCommon_loadGlobalRpcComplianceMask(), 1);
    EXPECT_EQ(PRESCommon_getGlobalRpcComplianceMask(), 0x5u);
    // The text is read with its 0x prefix, so "0x10" is 16. The last argument lets setenv replace
    // a value that is already set, which the second call below needs.
    setenv(PRES_RPC_COMPLIANCE_MASK_VARIABLE, "0x10", 1);
    EXPECT_EQ(PRESCommon_loadGlobalRpcComplianceMask(), 1);
    EXPECT_EQ(PRESCommon_getGlobalRpcComplianceMask(), 16u);
    setenv(PRES_RPC_COMPLIANCE_MASK_VARIABLE, "mask", 1);
    EXPECT_EQ(PRESCommon_loadGlobalRpcComplianceMask(), 0);
    // A text that is no number fails and keeps the 16 loaded just before; it does not go back to
    // the fixture's 0x5.
    EXPECT_EQ(PRESCommon_getGlobalRpcComplianceMask(), 16u);
}

} // namespace
