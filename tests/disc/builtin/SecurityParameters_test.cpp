/* Tests of the security information values: the short forms that leave
 * default masks out, in both byte orders, and readers that keep what the
 * parameter does not carry. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "disc/builtin/BuiltinTestSupport.h"
#include "disc/builtin/SecurityParameters.h"
#include "support/LogFixture.h"

using namespace disctest;

namespace {

// The shared signature lets one table drive all three writers. The value travels as const void *,
// so the compiler does not check that a row pairs a writer with the right record.
typedef int32_t (*Writer)(void *, const void *, ORXCdrStream *, int32_t, uint16_t, int32_t, void *);

// Encodes the expected words in the byte order under test, so each row states its wire form once
// and serves both orders.
Bytes words(std::vector<uint32_t> w, bool le)
{
    Bytes b;
    for (uint32_t v : w) append32(b, v, le);
    return b;
}

// Fills the masks from index 0 and leaves the rest zero. Rows for later masks therefore start with
// zeros as placeholders, and a list may not be longer than the record's array.
PRESParticipantSecurityAlgorithmInfo info(std::vector<uint32_t> w)
{
    PRESParticipantSecurityAlgorithmInfo a{};
    for (size_t i = 0; i < w.size(); ++i) a.value[i] = w[i];
    return a;
}

struct ShortFormCase {
    const char *name;
    Writer writer;
    PRESParticipantSecurityAlgorithmInfo value;
    std::vector<uint32_t> wire;
};

class SecurityParameters : public logtest::LogFixture {};

// Only trailing defaults can be left out, since a reader tells the masks apart by position. {1, 4,
// 7, 4} is written as {1, 4, 7}: the default 4 in the middle stays because the 7 after it must be
// third, and the last 4 goes. In the same way {9, 2, 2, 4} is written in full, while {9, 1, 2, 2}
// ends after the 1.
TEST_F(SecurityParameters, WritersLeaveDefaultMasksOut)
{
    /* trust (sup, req), auth (sup, req), secret (sup, req), cipher sup, builtin, kx, user */
    const std::vector<ShortFormCase> cases = {
        {"signature defaults", DISCBuiltin_serializeSignatureAlgorithms, info({1, 4, 5, 4}), {1}},
        {"signature trust required", DISCBuiltin_serializeSignatureAlgorithms, info({1, 6, 5, 4}), {1, 6}},
        {"signature auth differs", DISCBuiltin_serializeSignatureAlgorithms, info({1, 4, 7, 4}), {1, 4, 7}},
        {"signature auth required differs", DISCBuiltin_serializeSignatureAlgorithms, info({1, 4, 7, 1}), {1, 4, 7, 1}},
        {"key establishment default", DISCBuiltin_serializeKeyEstablishmentAlgorithms, info({0, 0, 0, 0, 3, 2}), {3}},
        {"key establishment required",
         DISCBuiltin_serializeKeyEstablishmentAlgorithms,
         info({0, 0, 0, 0, 3, 1}),
         {3, 1}},
        {"cipher all default",
         DISCBuiltin_serializeParticipantCipherAlgorithms,
         info({0, 0, 0, 0, 0, 0, 9, 2, 2, 2}),
         {9}},
        {"cipher builtin",
         DISCBuiltin_serializeParticipantCipherAlgorithms,
         info({0, 0, 0, 0, 0, 0, 9, 1, 2, 2}),
         {9, 1}},
        {"cipher user",
         DISCBuiltin_serializeParticipantCipherAlgorithms,
         info({0, 0, 0, 0, 0, 0, 9, 2, 2, 4}),
         {9, 2, 2, 4}},
    };
    for (bool le : {true, false}) {
        for (const ShortFormCase &c : cases) {
            StreamOver out(64, le, 0);
            ASSERT_EQ(c.writer(nullptr, &c.value, &out.stream, 0, 0, 1, nullptr), 1) << c.name;
            EXPECT_EQ(out.written(), words(c.wire, le)) << c.name << (le ? " LE" : " BE");
            // One byte less than the short form needs, for instance 11 for three words. The writer
            // has to report failure and not count a partly written value as done.
            StreamOver tight(c.wire.size() * 4 - 1, le, 0);
            EXPECT_EQ(c.writer(nullptr, &c.value, &tight.stream, 0, 0, 1, nullptr), 0) << c.name;
        }
    }
}

TEST_F(SecurityParameters, ReadersChangeOnlyWhatTheParameterCarries)
{
    for (bool le : {true, false}) {
        /* A 4-byte signature value changes only the trust chain's supported mask. */
        PRESParticipantSecurityAlgorithmInfo a = info({1, 4, 5, 4, 0, 2, 8, 2, 2, 2});
        // The record starts with the values that the writers leave out. An absent mask thus reads
        // as its default just because the reader does not touch it.
        StreamOver four(words({0x11}, le), le);
        ASSERT_EQ(DISCBuiltin_deserializeSignatureAlgorithms(&a, &four.stream, 4), 1);
        EXPECT_EQ(a.value[0], 0x11u);
        EXPECT_EQ(a.value[1], 4u);
        EXPECT_EQ(a.value[2], 5u);

        /* 12 bytes: trust chain in full and the authentication supported mask. */
        StreamOver twelve(words({0x21, 0x22, 0x23}, le), le);
        // Reads into the same record as before, so the last authentication mask still has to hold
        // its starting value after two reads.
        ASSERT_EQ(DISCBuiltin_deserializeSignatureAlgorithms(&a, &twelve.stream, 12), 1);
        EXPECT_EQ(a.value[1], 0x22u);
        EXPECT_EQ(a.value[2], 0x23u);
        EXPECT_EQ(a.value[3], 4u);

        /* Cipher masks by length; 3 bytes read nothing. */
        for (auto [length, changed] :
             std::vector<std::pair<uint32_t, int>>{{3, 0}, {4, 1}, {11, 2}, {12, 3}, {16, 4}}) {
            // A fresh record for each length. The stream holds four words every time, so the
            // length argument alone decides how many are taken: 11 bytes give two whole words, and
            // 3 bytes give none but still succeed.
            PRESParticipantSecurityAlgorithmInfo c = info({0, 0, 0, 0, 0, 0, 1, 2, 2, 2});
            StreamOver in(words({0x31, 0x32, 0x33, 0x34}, le), le);
            ASSERT_EQ(DISCBuiltin_deserializeParticipantCipherAlgorithms(&c, &in.stream, length), 1);
            for (int i = 0; i < 4; ++i) {
                const uint32_t before = i == 0 ? 1u : 2u;
                // Word i of the input is 0x31 + i and belongs to mask 6 + i. At length 11, masks 6
                // and 7 become 0x31 and 0x32 while 8 and 9 keep 2.
                EXPECT_EQ(c.value[6 + i], i < changed ? 0x31u + (uint32_t)i : before) << length << " mask " << i;
            }
        }

        /* Protection info and vendor info. */
        DISCSecurityProtectionInfo p{};
        StreamOver prot(words({0x80000001u, 7}, le), le);
        // Read with the endpoint function and written back with the participant one: both use the
        // same layout of two words.
        ASSERT_EQ(DISCBuiltin_deserializeEndpointSecurityProtectionInfo(&p, &prot.stream), 1);
        EXPECT_EQ(p.bitmask, 0x80000001u);
        EXPECT_EQ(p.pluginBitmask, 7u);
        StreamOver out(16, le, 0);
        ASSERT_EQ(DISCBuiltin_serializeParticipantSecurityProtectionInfo(nullptr, &p, &out.stream, 0, 0, 1, nullptr),
                  1);
        EXPECT_EQ(out.written(), words({0x80000001u, 7}, le));
        // The second word starts at 99 to show that this reader clears it when the parameter
        // carries one word, unlike the algorithm readers, which keep what is absent.
        PRESParticipantSecurityVendorProtectionInfo v{{0, 99}};
        StreamOver vin(words({5}, le), le);
        ASSERT_EQ(DISCBuiltin_deserializeParticipantVendorSecurityProtectionInfo(&v, &vin.stream), 1);
        EXPECT_EQ(v.value[0], 5u);
        EXPECT_EQ(v.value[1], 0u);
    }
}

TEST_F(SecurityParameters, TruncatedValuesAreRefusedWithoutChangingTheRecord)
{
    DISCSecurityProtectionInfo p{1, 2};
    // Four of the eight bytes. The 9 can be read, but must not reach the bitmask when the second
    // word is lacking.
    StreamOver half(words({9}, true), true);
    EXPECT_EQ(DISCBuiltin_deserializeParticipantSecurityProtectionInfo(&p, &half.stream), 0);
    EXPECT_EQ(p.bitmask, 1u);

    PRESParticipantSecurityAlgorithmInfo a = info({1, 4, 5, 4, 0, 2, 8, 2, 2, 2});
    const PRESParticipantSecurityAlgorithmInfo before = a;
    // Two of the four claimed words are present, so a reader that stored each mask as it came
    // would leave 0x11 and 0x12 behind.
    StreamOver shortSig(words({0x11, 0x12}, true), true); /* claims 16 bytes */
    EXPECT_EQ(DISCBuiltin_deserializeSignatureAlgorithms(&a, &shortSig.stream, 16), 0);
    StreamOver shortCipher(words({0x11}, true), true);
    EXPECT_EQ(DISCBuiltin_deserializeParticipantCipherAlgorithms(&a, &shortCipher.stream, 16), 0);
    // Compares the whole record after both refused reads, so a change to any mask by either reader
    // shows up here.
    EXPECT_EQ(std::memcmp(&a, &before, sizeof(a)), 0);
}

} // namespace
