/* Key hashes of interpreted types: padded keys, MD5 digests (vectors
 * computed once with an independent MD5), the temporary buffer for keys
 * larger than the endpoint's stream, and the failures. */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "mig/rtps/Rtps.h"
#include "pres/typePlugin/InterpretedTypePlugin.h"
#include "support/LogFixture.h"
#include "support/SampleTypeBuilder.h"
#include "xcdr/stream/Stream.h"

namespace {

struct Keyed {
    int32_t id;
    char *name;
    float value;
};

// Prints all 16 value bytes as 32 digits whatever the hash's length says, so the length needs its
// own check.
std::string hex(const MIGRtpsKeyHash &hash)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint32_t i = 0; i < 16; ++i) {
        out += digits[hash.value[i] >> 4];
        out += digits[hash.value[i] & 15];
    }
    return out;
}

class InterpretedKeyHashTest : public logtest::LogFixture {
protected:
    // Runs before the fixture's members are destroyed, so the program sets go while the builder
    // that made their type codes still exists.
    void TearDown() override
    {
        for (ORXXCdrInterpreterPrograms *set : sets_) {
            ORXXCdrInterpreterPrograms_delete(set);
        }
        LogFixture::TearDown();
    }
    /* A type keyed on id alone, or on id and name. */
    PRESTypePluginInterpreterEndpoint endpoint(bool nameIsKey, uint32_t streamSize)
    {
        auto idMember = builder_.member("id", sampletype::Builder::prim(ORX_CDR_TK_LONG), offsetof(Keyed, id)).key();
        auto nameMember = builder_.member("name", builder_.string(16), offsetof(Keyed, name));
        if (nameIsKey) {
            // The result is dropped: the call marks nameMember itself, which is then passed to the
            // struct type below.
            nameMember.key();
        }
        ORXCdrTypeCode *tc = builder_.structType(
            "Keyed", sizeof(Keyed), ORX_CDR_EXTENSIBILITY_APPENDABLE,
            {idMember, nameMember,
             builder_.member("value", sampletype::Builder::prim(ORX_CDR_TK_FLOAT), offsetof(Keyed, value))});
        ORXXCdrInterpreterProgramsGenProperty props = sampletype::defaultProperties();
        props.wantKeyOnly = 1;
        ORXXCdrInterpreterPrograms *set = ORXXCdrInterpreterPrograms_new(
            tc, &props, ORX_XCDR_PROGRAM_KIND_SERIALIZE | ORX_XCDR_PROGRAM_KIND_GET_SER_SIZE);
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_NE(set, nullptr);
        sets_.push_back(set);
        PRESTypePluginInterpreterEndpoint ed{};
        ed.programs = set;
        ed.serializedSampleMaxSize = 1024;
        // The endpoint keeps a raw pointer into this storage. When buffers_ grows, the inner
        // vectors are moved and their heap blocks stay where they are, so endpoints handed out
        // earlier remain usable. The stream is told streamSize, one byte less than is allocated.
        buffers_.emplace_back(streamSize + 1);
        ORXXCdrStream_initWithBuffer(&ed.keyHashStream, buffers_.back().data(), streamSize);
        // The largest key: 4 bytes of id, 4 of string length and 17 for 16 characters with their
        // NUL, 25 in all and thus over the 16 bytes of a key hash. The id alone takes 4 and fits.
        // No member needs more than 4-byte alignment, so both encoding versions get the same
        // figure.
        ed.serializedKeyMaxSizeV1 = nameIsKey ? 4 + 4 + 17 : 4;
        ed.serializedKeyMaxSizeV2 = ed.serializedKeyMaxSizeV1;
        return ed;
    }
    sampletype::Builder builder_;
    std::vector<ORXXCdrInterpreterPrograms *> sets_;
    std::vector<std::vector<char>> buffers_;
};

TEST_F(InterpretedKeyHashTest, ShortKeysArePaddedLongOrForcedOnesDigested)
{
    char name[] = "abc";
    Keyed sample{0x01020304, name, 2.5f};
    for (uint16_t id : {1, 7, 0, 11}) {
        SCOPED_TRACE(id);
        PRESTypePluginInterpreterEndpoint ed = endpoint(false, 64);
        MIGRtpsKeyHash hash{};
        ASSERT_EQ(PRESTypePluginInterpreterEndpoint_instanceToKeyHash(&ed, &hash, &sample, id), 1)
            << logtest::allLogged();
        EXPECT_EQ(hash.length, 16u);
        EXPECT_EQ(hex(hash), "01020304000000000000000000000000"); /* big-endian whatever the id */
        // The cursor must be back at the start, since the next call hashes through the same
        // stream.
        EXPECT_EQ(ed.keyHashStream.cursor, ed.keyHashStream.bufferStart);

        ed.forceMd5KeyHash = 1;
        ASSERT_EQ(PRESTypePluginInterpreterEndpoint_instanceToKeyHash(&ed, &hash, &sample, id), 1);
        EXPECT_EQ(hex(hash), "08d6c05a21512a79a1dfeb9d2a8f262f"); /* MD5 of 01 02 03 04 */

        PRESTypePluginInterpreterEndpoint both = endpoint(true, 64);
        // This key takes only 4 + 4 + 4 = 12 bytes and would fit in 16, yet a digest is expected:
        // the type's largest key of 25 bytes decides, not the length of this sample's key.
        // Otherwise one type would mix padded and digested hashes.
        ASSERT_EQ(PRESTypePluginInterpreterEndpoint_instanceToKeyHash(&both, &hash, &sample, id), 1);
        /* MD5 of 01 02 03 04, 00 00 00 04, 'a' 'b' 'c' 00 */
        EXPECT_EQ(hex(hash), "6402600647078cab36a0f385ded18c28");
    }
}

TEST_F(InterpretedKeyHashTest, KeysLargerThanTheStreamUseATemporaryBuffer)
{
    char name[] = "abcdefghij";
    Keyed sample{0x01020304, name, 2.5f};
    // The key needs 4 + 4 + 11 = 19 bytes, so id and string length already fill the 8-byte stream
    // and the characters find no room.
    PRESTypePluginInterpreterEndpoint ed = endpoint(true, 8);
    char *const ownBuffer = ed.keyHashStream.bufferStart;
    MIGRtpsKeyHash hash{};
    ASSERT_EQ(PRESTypePluginInterpreterEndpoint_instanceToKeyHash(&ed, &hash, &sample, 1), 1) << logtest::allLogged();
    /* MD5 of 01 02 03 04, 00 00 00 0B, "abcdefghij" 00 */
    PRESTypePluginInterpreterEndpoint large = endpoint(true, 64);
    MIGRtpsKeyHash expected{};
    ASSERT_EQ(PRESTypePluginInterpreterEndpoint_instanceToKeyHash(&large, &expected, &sample, 1), 1);
    EXPECT_EQ(hex(hash), hex(expected));
    // The endpoint must get its own buffer and length back, or later hashes would go through the
    // temporary one.
    EXPECT_EQ(ed.keyHashStream.bufferStart, ownBuffer);
    EXPECT_EQ(ed.keyHashStream.length, 8u);
}

TEST_F(InterpretedKeyHashTest, FailuresLeaveTheHashAlone)
{
    // 34 characters against the bound of 16, so serializing the key fails for a reason that a
    // larger buffer cannot cure.
    char tooLong[] = "this name is longer than its bound";
    Keyed sample{1, tooLong, 0};
    PRESTypePluginInterpreterEndpoint ed = endpoint(true, 256);
    MIGRtpsKeyHash hash{};
    // Marker values that a successful call would replace: it sets the length to 16, so a length
    // still at 3 shows that the failed call did not write it.
    std::memset(hash.value, 0xAB, sizeof(hash.value));
    hash.length = 3;
    /* The buffer is large enough already: no retry, a failure. */
    EXPECT_EQ(PRESTypePluginInterpreterEndpoint_instanceToKeyHash(&ed, &hash, &sample, 7), 0);
    EXPECT_EQ(hash.length, 3u);
    EXPECT_EQ(hash.value[0], 0xAB);
    EXPECT_EQ(PRESTypePluginInterpreterEndpoint_instanceToKeyHash(nullptr, &hash, &sample, 7), 0);
}

} // namespace
