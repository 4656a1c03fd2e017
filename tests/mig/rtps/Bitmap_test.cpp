/* Sequence-number and fragment-number sets: bit order, range operations
 * and the wire readers. */
#include <gtest/gtest.h>

#include <string>

#include "mig/MigLog.h"
#include "mig/rtps/Bitmap.h"
#include "mig/rtps/RtpsTestSupport.h"
#include "support/LogFixture.h"

using rtpstest::Bytes;

namespace {

// Builds sets of sequence numbers, runs range, copy and wire operations on them, and compares the
// result as text, a count or raw words. fromText and toText convert between a set and a string in
// which character i stands for base + i, so expected values can be read off by position. Noise
// after the valid bits makes an operation that looks past bitCount likely to show a wrong result.
// The wire tests also check how far the cursor moves and what a failed read leaves behind.
class RtpsBitmap : public logtest::LogFixture {
protected:
    /* A set at base {0, 100} whose valid bits read as the text ('1' set). */
    static MIGRtpsBitmap fromText(const std::string &bits, VRAKSequenceNumber base = {0, 100})
    {
        MIGRtpsBitmap b;
        std::memset(&b, 0xA5, sizeof b); /* invalid bits hold noise */
        b.base = base;
        b.bitCount = static_cast<int32_t>(bits.size());
        // Clear bits are written as well as set ones, because the noise would otherwise show
        // through. A text longer than 256 characters fails the expectation below, as setBit
        // refuses numbers outside the window.
        for (size_t i = 0; i < bits.size(); ++i) {
            const VRAKSequenceNumber sn = VRAKSequenceNumber_fromBits(VRAKSequenceNumber_toBits(&base) + i);
            EXPECT_EQ(MIGRtpsBitmap_setBit(&b, &sn, bits[i] == '1'), 1);
        }
        return b;
    }
    static std::string toText(const MIGRtpsBitmap &b)
    {
        std::string out;
        for (int32_t i = 0; i < b.bitCount; ++i) {
            const VRAKSequenceNumber sn = VRAKSequenceNumber_fromBits(VRAKSequenceNumber_toBits(&b.base) + (uint64_t)i);
            int32_t v = -1;
            EXPECT_EQ(MIGRtpsBitmap_getBit(&b, &v, &sn), 1);
            out += v ? '1' : '0';
        }
        return out;
    }
    // Takes the low half first, the reverse of the struct's order, so that small numbers need one
    // argument: sn(10, 1) is 2^32 + 10.
    static VRAKSequenceNumber sn(uint32_t low, int32_t high = 0) { return VRAKSequenceNumber{high, low}; }
};

TEST_F(RtpsBitmap, BitOrderIsMostSignificantFirst)
{
    MIGRtpsBitmap b{};
    b.base = sn(10);
    b.bitCount = 256;
    // The window is base to base + bitCount - 1, here 10 to 265. Number 265 has index 255, which
    // is word 7 and its lowest bit; 266 and 9 are the nearest numbers outside.
    const VRAKSequenceNumber last = sn(10 + 255), past = sn(10 + 256), before = sn(9);
    EXPECT_EQ(MIGRtpsBitmap_setBit(&b, &last, 1), 1);
    EXPECT_EQ(b.bits[7], 0x00000001u);
    const VRAKSequenceNumber first = sn(10);
    EXPECT_EQ(MIGRtpsBitmap_setBit(&b, &first, 1), 1);
    EXPECT_EQ(b.bits[0], 0x80000000u);
    EXPECT_EQ(MIGRtpsBitmap_setBit(&b, &past, 1), 0);
    EXPECT_EQ(MIGRtpsBitmap_setBit(&b, &before, 1), 0);
    // A refused read must leave the output alone, so the 7 has to survive.
    int32_t v = 7;
    EXPECT_EQ(MIGRtpsBitmap_getBit(&b, &v, &past), 0);
    EXPECT_EQ(v, 7);
    /* A number whose distance from the base does not fit 32 bits. */
    const VRAKSequenceNumber far = sn(10, 1);
    // The distance is exactly 2^32. Cut to 32 bits it would be 0 and the call would wrongly hit
    // the first bit.
    EXPECT_EQ(MIGRtpsBitmap_setBit(&b, &far, 1), 0);
}

TEST_F(RtpsBitmap, FirstAndLastBits)
{
    MIGRtpsBitmap empty{};
    empty.base = sn(0, 1);
    VRAKSequenceNumber out{};
    // With no bits the search returns 0 but still writes its output: the base for the first bit
    // and base - 1 for the last. Base {1, 0} makes that subtraction cross the halves.
    EXPECT_EQ(MIGRtpsBitmap_getFirstBit(&empty, &out, 1), 0);
    EXPECT_EQ(out.high, 1);
    EXPECT_EQ(out.low, 0u);
    EXPECT_EQ(MIGRtpsBitmap_getLastBit(&empty, &out, 1), 0);
    EXPECT_EQ(out.high, 0) << "borrow from the high half";
    EXPECT_EQ(out.low, 0xFFFFFFFFu);

    // Bits 2, 3, 4 and 37 are set out of 40, so the set ends 8 bits into its second word and the
    // other 24 bits of that word are noise.
    MIGRtpsBitmap b = fromText("0011100000000000000000000000000000000100");
    ASSERT_EQ(MIGRtpsBitmap_getFirstBit(&b, &out, 1), 1);
    EXPECT_EQ(out.low, 102u);
    ASSERT_EQ(MIGRtpsBitmap_getLastBit(&b, &out, 1), 1);
    EXPECT_EQ(out.low, 137u);
    ASSERT_EQ(MIGRtpsBitmap_getFirstBit(&b, &out, 0), 1);
    EXPECT_EQ(out.low, 100u);
    ASSERT_EQ(MIGRtpsBitmap_getLastBit(&b, &out, 0), 1);
    EXPECT_EQ(out.low, 139u) << "invalid bits beyond the count are not looked at";
    EXPECT_EQ(MIGRtpsBitmap_getSetBitCount(&b, 1), 4);
    EXPECT_EQ(MIGRtpsBitmap_getSetBitCount(&b, 0), 36);
    const VRAKSequenceNumber at = sn(104);
    // Counts the clear bits from the base up to the given number: before 104 these are 100 and
    // 101.
    EXPECT_EQ(MIGRtpsBitmap_getZeroCount(&b, &at), 2u);
    const VRAKSequenceNumber end = sn(140), early = sn(99);
    // Number 140 is one past the last valid bit and gives the all-ones value, while a number
    // before the base gives 0. Callers must tell these two results apart.
    EXPECT_EQ(MIGRtpsBitmap_getZeroCount(&b, &end), 0xFFFFFFFFu);
    EXPECT_EQ(MIGRtpsBitmap_getZeroCount(&b, &early), 0u);
}

TEST_F(RtpsBitmap, FillClipsToTheWindow)
{
    MIGRtpsBitmap b = fromText("0000000000");
    const VRAKSequenceNumber a = sn(95), z = sn(102), late = sn(90);
    EXPECT_EQ(MIGRtpsBitmap_fill(&b, &z, &a, 1), 0) << "last before first";
    // A range wholly outside the window is a success that changes nothing; only a reversed range
    // is refused.
    EXPECT_EQ(MIGRtpsBitmap_fill(&b, &late, &late, 1), 1);
    EXPECT_EQ(toText(b), "0000000000");
    // 95 to 102 is cut to 100 to 102, so three bits are set. Below, 108 to 500 is cut to 108 and
    // 109, and the count does not grow to take in the rest.
    EXPECT_EQ(MIGRtpsBitmap_fill(&b, &a, &z, 1), 1);
    EXPECT_EQ(toText(b), "1110000000");
    const VRAKSequenceNumber from = sn(108), to = sn(500);
    EXPECT_EQ(MIGRtpsBitmap_fill(&b, &from, &to, 1), 1);
    EXPECT_EQ(toText(b), "1110000011");
    EXPECT_EQ(b.bitCount, 10);
}

TEST_F(RtpsBitmap, ShiftMovesBitsTowardsTheBase)
{
    std::string bits(64, '1');
    MIGRtpsBitmap b = fromText(bits);
    // Moving the base by 40 crosses one whole word and 8 bits more, so both the word step and the
    // bit step are used. Of 64 ones 24 remain, and the 40 places freed at the end are cleared
    // while the count stays 64.
    const VRAKSequenceNumber by40 = sn(140);
    ASSERT_EQ(MIGRtpsBitmap_shift(&b, &by40), 1);
    EXPECT_EQ(b.bitCount, 64);
    EXPECT_EQ(b.base.low, 140u);
    EXPECT_EQ(toText(b), std::string(24, '1') + std::string(40, '0'));

    // 37 bits leave a partial last word. After a shift by 3 the three freed places must read 0,
    // not the noise that stood behind the last valid bit.
    MIGRtpsBitmap c = fromText("1011001110001111" + std::string(20, '0') + "1");
    const VRAKSequenceNumber by3 = sn(103);
    ASSERT_EQ(MIGRtpsBitmap_shift(&c, &by3), 1);
    EXPECT_EQ(toText(c), "1001110001111" + std::string(20, '0') + "1000");
    // The base can only move forward: 102 is below the current 103, so the call fails and the base
    // stays. A shift to the base itself succeeds.
    const VRAKSequenceNumber back = sn(102);
    EXPECT_EQ(MIGRtpsBitmap_shift(&c, &back), 0);
    EXPECT_EQ(c.base.low, 103u);
    EXPECT_EQ(MIGRtpsBitmap_shift(&c, &by3), 1);
    // The distance needs more than 32 bits. No old bit is left in the window, so all 37 become
    // clear.
    const VRAKSequenceNumber far = sn(0, 5);
    ASSERT_EQ(MIGRtpsBitmap_shift(&c, &far), 1);
    EXPECT_EQ(toText(c), std::string(37, '0'));
}

TEST_F(RtpsBitmap, TruncateAndTruncateToZeroCount)
{
    MIGRtpsBitmap b = fromText("10100");
    const VRAKSequenceNumber base = sn(100);
    // Keeps the set up to and including the second clear bit counted from the given number. In
    // 10100 the clear bits are 101, 103 and 104, so the cut comes after 103 and leaves 4 bits.
    MIGRtpsBitmap_truncateToZeroCount(&b, &base, 2);
    EXPECT_EQ(b.bitCount, 4);
    MIGRtpsBitmap c = fromText("10100");
    MIGRtpsBitmap_truncateToZeroCount(&c, &base, 0);
    EXPECT_EQ(c.bitCount, 0);
    MIGRtpsBitmap d = fromText("10100");
    const VRAKSequenceNumber at2 = sn(102);
    // From 102 on only 103 and 104 are clear, so a third cannot be found; asking for one cuts
    // after 103.
    MIGRtpsBitmap_truncateToZeroCount(&d, &at2, 3);
    EXPECT_EQ(d.bitCount, 5) << "not enough bits left: unchanged";
    MIGRtpsBitmap_truncateToZeroCount(&d, &at2, 1);
    EXPECT_EQ(d.bitCount, 4);

    MIGRtpsBitmap e = fromText("11111");
    const VRAKSequenceNumber mid = sn(102), beyond = sn(200), early = sn(1);
    MIGRtpsBitmap_truncate(&e, &beyond);
    EXPECT_EQ(e.bitCount, 5);
    // The given number is kept as the last one: 100 to 102 makes 3 bits. A number past the end
    // changes nothing, and one before the base empties the set.
    MIGRtpsBitmap_truncate(&e, &mid);
    EXPECT_EQ(e.bitCount, 3);
    MIGRtpsBitmap_truncate(&e, &early);
    EXPECT_EQ(e.bitCount, 0);
}

TEST_F(RtpsBitmap, CompressTrailingOnes)
{
    struct Case {
        std::string bits;
        int32_t count;
    };
    // In these cases a dropped run of ones starts at a multiple of eight. A single one after 31
    // clear bits therefore stays and the count remains 32, while 32 clear bits followed by 34 ones
    // shrink to 32. A set ending in a clear bit keeps its length, and one made only of ones ends
    // up empty.
    const Case cases[] = {
        {std::string(8, '0') + std::string(32, '1'), 8},
        {std::string(39, '1') + "0", 40},
        {std::string(64, '1'), 0},
        {std::string(16, '0') + std::string(16, '1'), 16},
        {std::string(24, '0') + std::string(8, '1'), 24},
        {std::string(31, '0') + "1", 32},
        {std::string(32, '0') + std::string(32, '1') + "11", 32},
    };
    for (const Case &c : cases) {
        MIGRtpsBitmap b = fromText(c.bits);
        MIGRtpsBitmap_compressTrailingOnes(&b);
        EXPECT_EQ(b.bitCount, c.count) << c.bits;
    }
}

TEST_F(RtpsBitmap, CopyEqualsInvert)
{
    MIGRtpsBitmap src = fromText("1101" + std::string(30, '1'));
    MIGRtpsBitmap dst;
    std::memset(&dst, 0x5A, sizeof dst);
    // The third argument is the new bit count, which may exceed the source's. Only 34 bits are
    // valid in the source: 1101 and 28 ones fill word 0, two ones open word 1, and the rest must
    // be zero although both records held noise.
    MIGRtpsBitmap_copy(&dst, &src, 64);
    EXPECT_EQ(dst.bitCount, 64);
    EXPECT_EQ(dst.bits[0], 0xDFFFFFFFu);
    EXPECT_EQ(dst.bits[1], 0xC0000000u) << "only the valid bits of the partial word";
    EXPECT_EQ(dst.bits[2], 0u);
    MIGRtpsBitmap_copy(&dst, &src, 34);
    // The source still has noise after bit 34 and the copy has zeros there, so equality must look
    // at the valid bits alone.
    EXPECT_EQ(MIGRtpsBitmap_equals(&dst, &src), 1);
    MIGRtpsBitmap_invert(&dst);
    EXPECT_EQ(toText(dst), "0010" + std::string(30, '0'));
    EXPECT_EQ(dst.bits[1] & 0x3FFFFFFFu, 0u) << "bits after the count stay clear";
    EXPECT_EQ(MIGRtpsBitmap_equals(&dst, &src), 0);
    MIGRtpsBitmap_copy(&dst, &src, 1000);
    EXPECT_EQ(dst.bitCount, 256) << "never more than the record holds";
}

TEST_F(RtpsBitmap, MergeSetsOnlyCommonBits)
{
    MIGRtpsBitmap b = fromText("0000000000");
    // Only number 105 lies in both windows, at index 5 of the target. The ones from 146 on fall
    // outside, and merging neither grows the target nor moves its base.
    MIGRtpsBitmap o = fromText("1" + std::string(40, '0') + "1011", sn(105));
    MIGRtpsBitmap_merge(&b, &o);
    EXPECT_EQ(toText(b), "0000010000");
    MIGRtpsBitmap before = fromText("11", sn(1));
    MIGRtpsBitmap_merge(&b, &before);
    EXPECT_EQ(toText(b), "0000010000");
    MIGRtpsBitmap zeros = fromText("000", sn(100));
    MIGRtpsBitmap_merge(&b, &zeros);
    EXPECT_EQ(toText(b), "0000010000") << "clear bits of the other change nothing";
}

TEST_F(RtpsBitmap, CombineFragmentsGrowsAndCopies)
{
    MIGRtpsBitmap b = fromText("1111");
    MIGRtpsBitmap o = fromText("0101", sn(102));
    // Unlike a merge, the other set's clear bits win in the overlap: 102 turns to 0 and 103 stays
    // 1. The count then grows to 6 to take in 104 and 105.
    MIGRtpsBitmap_combineFragments(&b, &o);
    EXPECT_EQ(toText(b), "110101");
    // 252 bits from 105 would reach index 256, one more than fits. The count stays 6 and only 105,
    // the other's first and clear bit, is copied. With 250 bits the end is index 254, so the count
    // becomes 255.
    MIGRtpsBitmap big = fromText("0" + std::string(251, '1'), sn(105));
    MIGRtpsBitmap_combineFragments(&b, &big);
    EXPECT_EQ(b.bitCount, 6) << "growing past 256 bits cuts the other's end";
    EXPECT_EQ(toText(b), "110100");
    MIGRtpsBitmap fits = fromText(std::string(250, '1'), sn(105));
    MIGRtpsBitmap_combineFragments(&b, &fits);
    EXPECT_EQ(b.bitCount, 255);
    EXPECT_EQ(toText(b), "11010" + std::string(250, '1'));
}

/* Bases near the ends of the 64-bit range must not overflow. */
TEST_F(RtpsBitmap, RangeOperationsAtTheEndsOfTheNumberSpace)
{
    // The last bit is the highest sequence number there is, so one past the end cannot be
    // expressed in the signed 64-bit range.
    MIGRtpsBitmap top = fromText(std::string(256, '0'), sn(0xFFFFFF00u, INT32_MAX));
    MIGRtpsBitmap other = fromText(std::string(128, '1'), sn(0xFFFFFF80u, INT32_MAX));
    MIGRtpsBitmap_merge(&top, &other);
    EXPECT_EQ(MIGRtpsBitmap_getSetBitCount(&top, 1), 128);
    MIGRtpsBitmap bottom = fromText(std::string(256, '1'), sn(0, INT32_MIN));
    // The two windows lie at opposite ends of the range; their distance does not fit a signed
    // 64-bit value, and the top set must come out unchanged.
    MIGRtpsBitmap_combineFragments(&top, &bottom);
    MIGRtpsBitmap_merge(&bottom, &top);
    EXPECT_EQ(MIGRtpsBitmap_getSetBitCount(&top, 1), 128);
    const VRAKSequenceNumber lo = sn(0, INT32_MIN), hi = sn(0xFFFFFFFFu, INT32_MAX);
    EXPECT_EQ(MIGRtpsBitmap_fill(&top, &lo, &hi, 1), 1);
    EXPECT_EQ(MIGRtpsBitmap_getSetBitCount(&top, 1), 256);
}

TEST_F(RtpsBitmap, ReadsTheWireForm)
{
    for (bool little : {true, false}) {
        Bytes wire;
        rtpstest::appendSn(wire, 1, 7, little);
        // 33 bits need two words, so the form takes 8 octets of base, 4 of count and 8 of words,
        // 20 in all. The extra octet pushed last must stay unread.
        rtpstest::append32(wire, 33, little);
        rtpstest::append32(wire, 0x80000001u, little);
        rtpstest::append32(wire, 0x80000000u, little);
        wire.push_back(0xEE);
        char *cursor = reinterpret_cast<char *>(wire.data());
        MIGRtpsBitmap b{};
        ASSERT_EQ(MIGRtpsBitmap_deserialize(&b, &cursor, static_cast<uint32_t>(wire.size()), little ? 0 : 1), 1);
        EXPECT_EQ(cursor - reinterpret_cast<char *>(wire.data()), 20);
        EXPECT_EQ(b.base.high, 1);
        EXPECT_EQ(b.base.low, 7u);
        EXPECT_EQ(toText(b), "1" + std::string(30, '0') + "11");
        char out[64];
        ASSERT_EQ(MIGRtpsBitmap_serialize(&b, out, sizeof out, little ? 0 : 1), 20u);
        EXPECT_EQ(0, std::memcmp(out, wire.data(), 20));
        EXPECT_EQ(MIGRtpsBitmap_serialize(&b, out, 19, 0), 0u);
    }
}

TEST_F(RtpsBitmap, RejectsBadCountsAndShortBodies)
{
    MIGLog_g_instrumentationMask |= ORX_LOG_BIT_WARNING;
    Bytes wire;
    rtpstest::appendSn(wire, 0, 1, true);
    rtpstest::append32(wire, 257, true);
    // All nine words that 257 bits would need are present, so only the limit of 256 can cause the
    // refusal.
    wire.resize(12 + 36, 0);
    char *start = reinterpret_cast<char *>(wire.data());
    char *cursor = start;
    MIGRtpsBitmap b{};
    b.bitCount = 5;
    EXPECT_EQ(MIGRtpsBitmap_deserialize(&b, &cursor, static_cast<uint32_t>(wire.size()), 0), 0);
    // A failed read empties the set and leaves the cursor where it was.
    EXPECT_EQ(b.bitCount, 0);
    EXPECT_EQ(cursor, start);

    Bytes zero;
    rtpstest::appendSn(zero, 0, 1, true);
    rtpstest::append32(zero, 0, true);
    cursor = reinterpret_cast<char *>(zero.data());
    // A count of 0 is valid and has no words after it, so 12 octets are a whole body.
    EXPECT_EQ(MIGRtpsBitmap_deserialize(&b, &cursor, 12, 0), 1);
    EXPECT_EQ(cursor - reinterpret_cast<char *>(zero.data()), 12);

    cursor = reinterpret_cast<char *>(zero.data());
    logtest::captured().clear();
    EXPECT_EQ(MIGRtpsBitmap_deserialize(&b, &cursor, 11, 0), 0);
    ASSERT_EQ(logtest::captured().size(), 1u);
    EXPECT_NE(logtest::captured()[0].line.find("available space 11 < 12"), std::string::npos);

    Bytes words;
    rtpstest::appendSn(words, 0, 1, true);
    // 64 bits need 8 octets of words but 4 follow. The space named in the warning is what remains
    // after the 12 octets read before the words.
    rtpstest::append32(words, 64, true);
    rtpstest::append32(words, 0, true);
    cursor = reinterpret_cast<char *>(words.data());
    logtest::captured().clear();
    EXPECT_EQ(MIGRtpsBitmap_deserialize(&b, &cursor, static_cast<uint32_t>(words.size()), 0), 0);
    EXPECT_EQ(cursor, reinterpret_cast<char *>(words.data()));
    ASSERT_EQ(logtest::captured().size(), 1u);
    EXPECT_NE(logtest::captured()[0].line.find("available space 4 < 8"), std::string::npos);
}

TEST_F(RtpsBitmap, FragmentSetVector)
{
    // Here the base has 32 bits: 5, then the count 2, then one word. The reader must set the high
    // half to 0, since the record was filled with 0x77.
    Bytes wire = {0x05, 0, 0, 0, 0x02, 0, 0, 0, 0, 0, 0, 0xC0};
    char *cursor = reinterpret_cast<char *>(wire.data());
    MIGRtpsBitmap f;
    std::memset(&f, 0x77, sizeof f);
    ASSERT_EQ(MIGRtpsFragmentBitmap_deserialize(&f, &cursor, 12, 0), 1);
    EXPECT_EQ(f.base.high, 0);
    EXPECT_EQ(f.base.low, 5u);
    EXPECT_EQ(f.bitCount, 2);
    EXPECT_EQ(f.bits[0], 0xC0000000u);
    cursor = reinterpret_cast<char *>(wire.data());
    EXPECT_EQ(MIGRtpsFragmentBitmap_deserialize(&f, &cursor, 12, 1), 0) << "0x02000000 bits";
    EXPECT_EQ(f.bitCount, 0);
    char out[16];
    // The failed read cleared the count, so the fields are set again before writing.
    f.bitCount = 2;
    f.base.low = 5;
    f.bits[0] = 0xC0000000u;
    ASSERT_EQ(MIGRtpsFragmentBitmap_serialize(&f, out, sizeof out, 0), 12u);
    EXPECT_EQ(0, std::memcmp(out, wire.data(), 12));
    cursor = reinterpret_cast<char *>(wire.data());
    // Base and count alone take 8 octets, one more than offered.
    EXPECT_EQ(MIGRtpsFragmentBitmap_deserialize(&f, &cursor, 7, 0), 0);
}

} // namespace
