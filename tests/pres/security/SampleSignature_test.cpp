/* Sample signatures: wire form both byte orders, the checks of received
 * lengths against the parameter, the signature data layouts and the
 * express signature (HMAC-SHA1, checked against RFC 2202). */
#include "pres/security/SampleSignature.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "cdr/stream/Stream.h"
#include "osapi/hash/Hash.h"
#include "support/LogFixture.h"
#include "vrak/buffer/Buffer.h"
#include "xcdr/stream/Stream.h"

namespace {

// Tests build a stream over bytes_, serialize a patterned signature into it and then inspect,
// patch or read back the bytes. The wire form they rely on is epoch (8 bytes), nonce (4), length
// (4) and the signature bytes. Only if there is an express signature do padding to a multiple of
// 4, its length (4) and its bytes follow.
class SampleSignatureTest : public logtest::LogFixture {
protected:
    /* A stream over bytes_ in the given byte order (1: big-endian). */
    ORXCdrStream stream(size_t size, bool bigEndian)
    {
        // The fill value differs from zero, so a byte that the serializer skips does not pass for
        // a written zero. The stream points into bytes_ itself, which lets a test read or patch
        // the wire form there.
        bytes_.assign(size, 0xEE);
        ORXCdrStream s;
        // data() of an empty vector need not be null, so the empty case passes null explicitly.
        ORXXCdrStream_initWithBuffer(&s, bytes_.empty() ? nullptr : reinterpret_cast<char *>(bytes_.data()),
                                     (uint32_t)size);
        s.endianness = bigEndian ? ORX_CDR_BIG_ENDIAN : ORX_CDR_LITTLE_ENDIAN;
        // needByteSwap is derived from the two endianness fields, so it has to be computed again
        // after endianness is set.
        s.needByteSwap = ORXCdrStream_needByteSwapFor(s.endianness, s.nativeEndianness);
        return s;
    }

    // Gives the two byte arrays different patterns, 1, 2, 3... and 0x80, 0x81..., so that mixing
    // them up shows in a comparison. The loops do not check their bounds: callers keep both
    // lengths within 512.
    static PRESSampleSignature sample(uint32_t length, uint32_t expressLength)
    {
        PRESSampleSignature s;
        memset(&s, 0, sizeof(s));
        s.epoch = 0x0102030405060708ull;
        s.nonce = 0x0A0B0C0D;
        s.length = length;
        for (uint32_t i = 0; i < length; ++i) s.signature[i] = (uint8_t)(i + 1);
        s.expressSignatureLength = expressLength;
        for (uint32_t i = 0; i < expressLength; ++i) s.expressSignature[i] = (uint8_t)(0x80 + i);
        return s;
    }

    // Counts from the start of the buffer, so padding bytes are included.
    static size_t used(const ORXCdrStream &s) { return (size_t)(s.cursor - s.bufferStart); }

    std::vector<uint8_t> bytes_;
};

TEST_F(SampleSignatureTest, SerializedSizesFollowTheAlignedItems)
{
    // For lengths 3 and 20 the header takes 16 bytes, the value 3, padding 1, the express length 4
    // and its bytes 20, which makes 44. With no express signature the form ends right after the
    // value: 3 and 0 give 19, with neither padding nor a zero length.
    struct Case {
        uint32_t length;
        uint32_t expressLength;
        size_t size;
    } cases[] = {{0, 0, 16}, {0, 20, 16 + 24}, {3, 0, 19}, {3, 20, 16 + 3 + 1 + 24}, {512, 512, 16 + 512 + 4 + 512}};
    for (const Case &c : cases) {
        // The largest case needs 16 + 512 + 4 + 512 = 1044 bytes, so room is never the reason for
        // a failure here.
        ORXCdrStream s = stream(2048, false);
        const PRESSampleSignature signature = sample(c.length, c.expressLength);
        ASSERT_EQ(1, PRESSampleSignature_serialize(nullptr, &signature, &s)) << c.length << "/" << c.expressLength;
        EXPECT_EQ(c.size, used(s)) << c.length << "/" << c.expressLength;
    }
}

TEST_F(SampleSignatureTest, RoundTripsInBothByteOrders)
{
    for (bool bigEndian : {false, true}) {
        for (uint32_t expressLength : {0u, 20u}) {
            ORXCdrStream s = stream(256, bigEndian);
            // Seven value bytes end at offset 23, so the express length needs one byte of padding
            // to start at 24. The reader has to skip the same byte that the writer inserted.
            const PRESSampleSignature in = sample(7, expressLength);
            ASSERT_EQ(1, PRESSampleSignature_serialize(nullptr, &in, &s));
            const uint32_t parameterLength = (uint32_t)used(s);
            if (bigEndian) {
                EXPECT_EQ(0x01, bytes_[0]); /* epoch, most significant byte first */
                // The nonce occupies bytes 8 to 11, so byte 11 is its least significant one, 0x0D.
                EXPECT_EQ(0x0D, bytes_[11]);
            } else {
                EXPECT_EQ(0x08, bytes_[0]);
            }
            ORXCdrStream r = stream(0, bigEndian);
            r = s;
            r.cursor = r.bufferStart;
            PRESSampleSignature out;
            // The structure starts out as garbage, so the zero flag and, without an express
            // signature, the zero length expected below can only come from the deserializer.
            memset(&out, 0x5A, sizeof(out));
            ASSERT_EQ(1, PRESSampleSignature_deserialize(&out, &r, parameterLength));
            EXPECT_EQ(in.epoch, out.epoch);
            EXPECT_EQ(in.nonce, out.nonce);
            ASSERT_EQ(in.length, out.length);
            // Only the first length bytes are compared; what the deserializer leaves behind them
            // is not part of the contract tested here.
            EXPECT_EQ(0, memcmp(in.signature, out.signature, in.length));
            ASSERT_EQ(in.expressSignatureLength, out.expressSignatureLength);
            EXPECT_EQ(0, memcmp(in.expressSignature, out.expressSignature, in.expressSignatureLength));
            EXPECT_EQ(0, out.flag);
            // The reader must consume exactly what the writer produced, or a following parameter
            // would be read from the wrong offset.
            EXPECT_EQ((size_t)parameterLength, used(r));
        }
    }
}

TEST_F(SampleSignatureTest, ParameterEndingAfterTheValueHasNoExpressSignature)
{
    ORXCdrStream s = stream(256, false);
    // The stream holds a complete express signature, 16 + 8 + 4 + 20 = 48 bytes. Only the
    // parameter length passed below tells the reader to stop before it.
    const PRESSampleSignature in = sample(8, 20);
    ASSERT_EQ(1, PRESSampleSignature_serialize(nullptr, &in, &s));
    // After the value at offset 24, an express length needs 4 more bytes. With 0 or 3 left the
    // parameter counts as having none, and this is accepted rather than refused.
    for (uint32_t extra : {0u, 3u}) {
        ORXCdrStream r = s;
        r.cursor = r.bufferStart;
        PRESSampleSignature out;
        memset(&out, 0x5A, sizeof(out));
        ASSERT_EQ(1, PRESSampleSignature_deserialize(&out, &r, 16 + 8 + extra));
        EXPECT_EQ(0u, out.expressSignatureLength);
        EXPECT_EQ((size_t)(16 + 8), used(r)) << "nothing read after the value";
    }
}

/* The lengths a peer sends are checked against 512, the stream and the
 * parameter; a value or express signature that would run past the
 * parameter is refused instead of reading the next parameter's bytes. */
TEST_F(SampleSignatureTest, RefusesLengthsBeyondTheLimitTheStreamOrTheParameter)
{
    // Each row breaks one limit. In the last one, a form of 16 + 4 + 4 = 24 bytes is cut by 6 to
    // 18, leaving two of the four bytes of the express length. A parameter length of 4 is reported
    // against the value, because the header itself is checked against the stream only.
    struct Case {
        const char *name;
        uint32_t length;
        uint32_t expressLength;
        uint32_t parameterLength; /* 0: the serialized size */
        uint32_t streamCut;       /* bytes removed from the stream's end */
        const char *expected;
    } cases[] = {
        {"value past the parameter", 8, 0, 16 + 7, 0, "sampleSignature value"},
        {"parameter shorter than the header", 8, 0, 4, 0, "sampleSignature value"},
        {"express past the parameter", 8, 20, 16 + 8 + 4 + 19, 0, "Express Signature value"},
        {"value past the stream", 8, 0, 0, 1, "sampleSignature value"},
        {"nonce past the stream", 0, 0, 0, 8, "sampleSignature nonce"},
        {"epoch past the stream", 0, 0, 0, 16, "sampleSignature epoch"},
        {"express length past the stream", 0, 4, 0, 6, "expressSignatureLength"},
    };
    for (const Case &c : cases) {
        // Messages of the previous case are dropped, otherwise they could satisfy this case's
        // expectation.
        logtest::clearCaptured();
        ORXCdrStream s = stream(1200, false);
        const PRESSampleSignature in = sample(c.length, c.expressLength);
        ASSERT_EQ(1, PRESSampleSignature_serialize(nullptr, &in, &s));
        const uint32_t size = (uint32_t)used(s);
        ORXCdrStream r = s;
        r.cursor = r.bufferStart;
        // Only the stream's stated length shrinks; the bytes beyond it are still there. An
        // unchecked read would therefore succeed, and the test would notice the missing refusal.
        r.length = size - c.streamCut;
        PRESSampleSignature out;
        memset(&out, 0, sizeof(out));
        EXPECT_EQ(0, PRESSampleSignature_deserialize(&out, &r, c.parameterLength != 0 ? c.parameterLength : size))
            << c.name;
        EXPECT_TRUE(logtest::logged(c.expected)) << c.name << ": " << logtest::allLogged();
        // Even a refused read must leave the cursor within the shortened stream.
        EXPECT_LE(used(r), (size_t)r.length) << c.name;
    }
}

TEST_F(SampleSignatureTest, LengthAbove512IsRefusedWithTheSpaceMessage)
{
    for (bool express : {false, true}) {
        logtest::clearCaptured();
        ORXCdrStream s = stream(2048, false);
        // A valid form is serialized first, since the serializer itself refuses a length of 513.
        PRESSampleSignature in = sample(express ? 4 : 0, express ? 4 : 0);
        ASSERT_EQ(1, PRESSampleSignature_serialize(nullptr, &in, &s));
        /* Patch the length on the wire to 513. */
        const size_t at = express ? 16 + 4 : 12;
        const uint32_t tooLong = 513;
        memcpy(&bytes_[at], &tooLong, 4);
        ORXCdrStream r = s;
        r.cursor = r.bufferStart;
        PRESSampleSignature out;
        // Parameter length 2000 and a stream of 2048 bytes both have room for 513 bytes, so only
        // the limit of 512 can cause the refusal.
        EXPECT_EQ(0, PRESSampleSignature_deserialize(&out, &r, 2000));
        EXPECT_TRUE(logtest::logged("available space 512 < 513")) << logtest::allLogged();
    }
    ORXCdrStream s = stream(2048, false);
    PRESSampleSignature in = sample(0, 0);
    // The length is set after sample() has returned, because its fill loop would otherwise write
    // element 513 of the array.
    in.length = 513;
    EXPECT_EQ(0, PRESSampleSignature_serialize(nullptr, &in, &s));
}

TEST_F(SampleSignatureTest, SerializeReportsTheItemThatDoesNotFit)
{
    // Each room ends inside the item named. For lengths 8 and 20 the items end at offsets 8, 12,
    // 16, 24, 28 and 48, so a room of 26 takes the value but only half of the express length.
    struct Case {
        uint32_t room;
        const char *expected;
    } cases[] = {{4, "sampleSignature epoch"},           {10, "sampleSignature nonce"},
                 {14, "sampleSignature length"},         {20, "sampleSignature value"},
                 {16 + 8 + 2, "expressSignatureLength"}, {16 + 8 + 4 + 10, "Express Signature value"}};
    for (const Case &c : cases) {
        logtest::clearCaptured();
        ORXCdrStream s = stream(c.room, false);
        const PRESSampleSignature in = sample(8, 20);
        EXPECT_EQ(0, PRESSampleSignature_serialize(nullptr, &in, &s)) << c.room;
        EXPECT_TRUE(logtest::logged("serialization error: ") && logtest::logged(c.expected)) << logtest::allLogged();
    }
}

TEST_F(SampleSignatureTest, SignatureDataIsBigEndianWithTheHash)
{
    // The room exceeds the longest result, 16 bytes of head plus 32 of hash.
    uint8_t room[64];
    PRESSampleHash hash;
    memset(&hash, 0, sizeof(hash));
    for (int i = 0; i < 32; ++i) hash.value[i] = (uint8_t)(0xC0 + i);
    hash.length = 32;
    hash.flags = PRES_SAMPLE_HASH_FLAG_PRESENT;

    // The buffer's length goes in as the room available and comes back as the number of bytes
    // written.
    VRAKBuffer buffer = {64, reinterpret_cast<char *>(room)};
    ASSERT_EQ(1, PRESSampleSignatureUtil_marshallSampleSignatureDataI(&buffer, 0x0102030405060708ull, 0x11223344,
                                                                      0x00400003, nullptr, nullptr));
    EXPECT_EQ(16, buffer.length);
    // Epoch, nonce and status info follow each other big-endian and without padding, whatever the
    // byte order of the host.
    const uint8_t head[16] = {1, 2, 3, 4, 5, 6, 7, 8, 0x11, 0x22, 0x33, 0x44, 0x00, 0x40, 0x00, 0x03};
    EXPECT_EQ(0, memcmp(head, room, 16));

    // The last call left 16 in length, so the full room is set again before the buffer is reused.
    buffer = {64, reinterpret_cast<char *>(room)};
    ASSERT_EQ(1, PRESSampleSignatureUtil_marshallSampleSignatureDataI(&buffer, 1, 2, 3, &hash, nullptr));
    EXPECT_EQ(48, buffer.length);
    EXPECT_EQ(0, memcmp(hash.value, room + 16, 32));

    // The hash keeps its length of 32, which shows that the flag alone decides whether it is
    // included.
    hash.flags = 0; /* not present: not marshalled */
    buffer = {64, reinterpret_cast<char *>(room)};
    ASSERT_EQ(1, PRESSampleSignatureUtil_marshallSampleSignatureDataI(&buffer, 1, 2, 3, &hash, nullptr));
    EXPECT_EQ(16, buffer.length);
}

TEST_F(SampleSignatureTest, SignatureDataChecksTheRoomBeforeEachItem)
{
    PRESSampleHash hash;
    memset(&hash, 0, sizeof(hash));
    hash.length = 32;
    hash.flags = PRES_SAMPLE_HASH_FLAG_PRESENT;
    uint8_t room[64];
    // Each room is one byte short of the end of an item: 8, 12, 16 and 48. The messages quote the
    // value that did not fit, hence the 9, 2 and 3 passed below.
    struct Case {
        int32_t room;
        const char *expected;
    } cases[] = {
        {7, "Epoch (9)."}, {11, "Nonce (2)."}, {15, "Status info (3)."}, {47, "Sample hash array with length 32."}};
    for (const Case &c : cases) {
        logtest::clearCaptured();
        VRAKBuffer buffer = {c.room, reinterpret_cast<char *>(room)};
        EXPECT_EQ(0, PRESSampleSignatureUtil_marshallSampleSignatureDataI(&buffer, 9, 2, 3, &hash, nullptr));
        // On failure the length keeps the room passed in, even when earlier items did fit, so a
        // caller cannot take it for a count of bytes written.
        EXPECT_EQ(c.room, buffer.length) << "left as it was";
        EXPECT_TRUE(logtest::logged(c.expected)) << logtest::allLogged();
    }
}

TEST_F(SampleSignatureTest, TrustedStateDataAndItsRoomChecks)
{
    PRESTrustedState state;
    memset(&state, 0, sizeof(state));
    state.epoch = 0x0102030405060708ull;
    state.nonce = 0x0A0B0C0D;
    state.sampleHash.length = 16;
    state.sampleHash.flags = PRES_SAMPLE_HASH_FLAG_PRESENT;
    memset(state.sampleHash.value, 0xAB, 16);
    uint8_t room[64];
    VRAKBuffer buffer = {64, reinterpret_cast<char *>(room)};
    ASSERT_EQ(1, PRESTrustedState_marshallSignatureDataI(&state, &buffer));
    // Epoch 8, nonce 4 and a hash of 16 bytes: the hash contributes its actual length, so byte 27
    // is the last.
    EXPECT_EQ(28, buffer.length);
    EXPECT_EQ(0x01, room[0]);
    EXPECT_EQ(0x0D, room[11]);
    EXPECT_EQ(0xAB, room[27]);
    // One byte less than the ends of the three items, 8, 12 and 28.
    struct Case {
        int32_t room;
        const char *expected;
    } cases[] = {{7, "epoch"}, {11, "nonce"}, {27, "sample hash value"}};
    for (const Case &c : cases) {
        logtest::clearCaptured();
        buffer = {c.room, reinterpret_cast<char *>(room)};
        EXPECT_EQ(0, PRESTrustedState_marshallSignatureDataI(&state, &buffer));
        EXPECT_TRUE(logtest::logged(std::string("serialization error: ") + c.expected)) << logtest::allLogged();
    }
}

TEST_F(SampleSignatureTest, RelatedEpochIsTwoAlignedWords)
{
    ORXCdrStream s = stream(16, true);
    s.cursor += 1; /* misaligned: padded to 4 */
    // The high word is signed: -2 is written as FF FF FF FE, followed by the low word.
    const PRESRelatedEpoch epoch = {-2, 0x01020304};
    ASSERT_EQ(1, PRESRelatedEpoch_serialize(nullptr, &epoch, &s));
    // One byte skipped, three of padding and two words of 4 bytes make 12.
    EXPECT_EQ(12u, used(s));
    const uint8_t expected[8] = {0xFF, 0xFF, 0xFF, 0xFE, 1, 2, 3, 4};
    EXPECT_EQ(0, memcmp(expected, &bytes_[4], 8));
    // Six bytes hold the high word but only half of the low one. This call also refills bytes_, so
    // the comparison above has to come first.
    ORXCdrStream shortStream = stream(6, false);
    EXPECT_EQ(0, PRESRelatedEpoch_serialize(nullptr, &epoch, &shortStream));
    EXPECT_TRUE(logtest::logged("relatedEpoch.low"));
}

/* The express signature is HMAC-SHA1 under the key the plug-ins give; RFC
 * 2202's test cases 1, 2 and 6 are the judge. */
TEST_F(SampleSignatureTest, ExpressSignatureIsHmacSha1UnderTheGivenKey)
{
    // The 80-byte key is longer than the 64-byte block of SHA-1, so HMAC hashes it first; the
    // other two keys are shorter than a block and are padded.
    struct Vector {
        std::vector<uint8_t> key;
        std::string data;
        const char *digest;
    } vectors[] = {
        {std::vector<uint8_t>(20, 0x0b), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
        {std::vector<uint8_t>({'J', 'e', 'f', 'e'}), "what do ya want for nothing?",
         "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {std::vector<uint8_t>(80, 0xaa), "Test Using Larger Than Block-Size Key - Hash Key First",
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
    };
    for (const Vector &v : vectors) {
        PRESSampleSignature signature = sample(4, 0);
        // The buffer takes a pointer to non-const characters, while v is const, so it gets a copy.
        std::string data = v.data;
        const VRAKBuffer buffer = {(int32_t)data.size(), data.data()};
        ASSERT_EQ(1, PRESSampleSignature_computeHmac(&signature, &buffer, v.key.data(), (uint32_t)v.key.size()));
        ASSERT_EQ(20u, signature.expressSignatureLength);
        // Two digits for each of 20 bytes plus the terminator. Every snprintf also writes a
        // terminator, which the next one overwrites; the last ends at index 40.
        char hex[41];
        for (int i = 0; i < 20; ++i) snprintf(hex + 2 * i, 3, "%02x", signature.expressSignature[i]);
        EXPECT_STREQ(v.digest, hex);
        EXPECT_EQ(
            1, PRESSampleSignature_expressSignatureMatches(&signature, &buffer, v.key.data(), (uint32_t)v.key.size()));
        std::vector<uint8_t> otherKey = v.key;
        // One flipped bit in the key must already change the result.
        otherKey[0] ^= 1;
        EXPECT_EQ(0, PRESSampleSignature_expressSignatureMatches(&signature, &buffer, otherKey.data(),
                                                                 (uint32_t)otherKey.size()));
    }
}

TEST_F(SampleSignatureTest, NoKeyMeansNoExpressSignature)
{
    // Starting with 20 express bytes shows that a computation without a key clears the old length
    // instead of leaving a stale signature in place.
    PRESSampleSignature signature = sample(4, 20);
    char data[4] = {1, 2, 3, 4};
    const VRAKBuffer buffer = {4, data};
    EXPECT_EQ(0, PRESSampleSignature_computeHmac(&signature, &buffer, nullptr, 0));
    EXPECT_EQ(0u, signature.expressSignatureLength);
    EXPECT_EQ(0, PRESSampleSignature_expressSignatureMatches(&signature, &buffer, nullptr, 0));
    const uint8_t key[4] = {9, 9, 9, 9};
    // The key is usable here, but the length was cleared above, and a signature without express
    // bytes never counts as a match.
    EXPECT_EQ(0, PRESSampleSignature_expressSignatureMatches(&signature, &buffer, key, 4)) << "none to match";
}

TEST_F(SampleSignatureTest, PrintNamesEveryMember)
{
    const PRESSampleSignature signature = sample(2, 1);
    logtest::clearCaptured();
    // Printing goes to the log, so the captured log is the output to search.
    EXPECT_EQ(1, PRESSampleSignature_print(&signature, "sig", 0));
    const std::string out = logtest::allLogged();
    for (const char *name : {"sig", "Epoch", "Nonce", "Length", "Signature", "Express Signature Length"}) {
        EXPECT_NE(std::string::npos, out.find(name)) << name << " in " << out;
    }
}

} // namespace
