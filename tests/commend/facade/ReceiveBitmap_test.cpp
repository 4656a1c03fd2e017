/* Receive window of the reliable reader. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commend/facade/ReceiveBitmap.h"
#include "mig/rtps/Bitmap.h"
#include "support/AllocFailureWalk.h"
#include "support/LogFixture.h"
#include "vrak/fastBuffer/FastBufferPool.h"

namespace {

class CommendBitmap : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        LogFixture::SetUp();
        VRAKFastBufferPoolProperty property = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
        pool = VRAKFastBufferPool_newWithParams(4 * 16, 8, nullptr, nullptr, nullptr, nullptr, &property, nullptr, 0);
        ASSERT_NE(pool, nullptr);
        ASSERT_EQ(COMMENDBitmap_init(&bitmap, 16, pool), 1);
    }
    void TearDown() override
    {
        COMMENDBitmap_finalize(&bitmap);
        VRAKFastBufferPool_delete(pool);
        LogFixture::TearDown();
    }
    static VRAKSequenceNumber sn(uint32_t low, int32_t high = 0) { return VRAKSequenceNumber{high, low}; }
    void window(uint32_t base, const std::string &bits)
    {
        const VRAKSequenceNumber b = sn(base);
        COMMENDBitmap_reset(&bitmap, &b, static_cast<int32_t>(bits.size()));
        for (size_t i = 0; i < bits.size(); ++i) {
            const VRAKSequenceNumber s = sn(base + static_cast<uint32_t>(i));
            ASSERT_EQ(COMMENDBitmap_setBit(&bitmap, &s, bits[i] == '1'), 1);
        }
    }
    std::string text()
    {
        std::string out;
        for (int32_t i = 0; i < bitmap.bitCount; ++i) {
            const VRAKSequenceNumber s =
                VRAKSequenceNumber_fromBits(VRAKSequenceNumber_toBits(&bitmap.base) + (uint64_t)i);
            int32_t v = -1;
            EXPECT_EQ(COMMENDBitmap_getBit(&bitmap, &v, &s), 1);
            out += v ? '1' : '0';
        }
        return out;
    }
    VRAKFastBufferPool *pool = nullptr;
    COMMENDBitmap bitmap{};
};

TEST_F(CommendBitmap, InitAndBounds)
{
    EXPECT_EQ(bitmap.serviceIndex, -1);
    EXPECT_EQ(bitmap.bitCount, 0);
    window(100, std::string(40, '0'));
    const VRAKSequenceNumber before = sn(99), first = sn(100), last = sn(139), past = sn(140);
    int32_t v;
    EXPECT_EQ(COMMENDBitmap_getBit(&bitmap, &v, &before), 0);
    EXPECT_EQ(COMMENDBitmap_setBit(&bitmap, &past, 1), 0);
    EXPECT_EQ(COMMENDBitmap_setBit(&bitmap, &first, 1), 1);
    EXPECT_EQ(COMMENDBitmap_setBit(&bitmap, &last, 1), 1);
    EXPECT_EQ(bitmap.words[0], 0x80000000u);
    EXPECT_EQ(bitmap.words[1], 0x01000000u);
    /* More bits than the words hold: clamped. */
    COMMENDBitmap_reset(&bitmap, &first, 100000);
    EXPECT_EQ(bitmap.bitCount, 16 * 32);
    COMMENDBitmap other{};
    EXPECT_EQ(COMMENDBitmap_init(&other, 17, pool), 0) << "the pool's buffers hold 16 words";
    COMMENDBitmap_finalize(&other);
}

TEST_F(CommendBitmap, FirstUnsetAndCounts)
{
    window(100, std::string(40, '1'));
    VRAKSequenceNumber out{};
    EXPECT_EQ(COMMENDBitmap_getFirstUnsetSn(&bitmap, &out, nullptr), 0);
    EXPECT_EQ(out.low, 140u);
    window(100, std::string(35, '1') + "01");
    EXPECT_EQ(COMMENDBitmap_getFirstUnsetSn(&bitmap, &out, nullptr), 1);
    EXPECT_EQ(out.low, 135u);
    const VRAKSequenceNumber at = sn(136), beyond = sn(500), early = sn(5);
    EXPECT_EQ(COMMENDBitmap_countUnsetBits(&bitmap, &at), 1);
    EXPECT_EQ(COMMENDBitmap_countUnsetBits(&bitmap, &beyond), 1);
    EXPECT_EQ(COMMENDBitmap_countUnsetBits(&bitmap, &early), 0);
    const VRAKSequenceNumber top = sn(0xFFFFFFF0u);
    COMMENDBitmap_reset(&bitmap, &top, 32);
    EXPECT_EQ(COMMENDBitmap_getFirstUnsetSn(&bitmap, &out, nullptr), 1);
    for (uint32_t k = 0xFFFFFFF0u; k != 0; ++k) {
        const VRAKSequenceNumber each = sn(k);
        COMMENDBitmap_setBit(&bitmap, &each, 1);
    }
    EXPECT_EQ(COMMENDBitmap_getFirstUnsetSn(&bitmap, &out, nullptr), 1);
    EXPECT_EQ(out.high, 1) << "the addition carries into the high half";
    EXPECT_EQ(out.low, 0u);
}

TEST_F(CommendBitmap, ShiftToSn)
{
    window(100, "1011" + std::string(30, '0') + "11");
    const VRAKSequenceNumber back = sn(99);
    EXPECT_EQ(COMMENDBitmap_shiftToSn(&bitmap, &back), 0);
    const VRAKSequenceNumber by2 = sn(102);
    ASSERT_EQ(COMMENDBitmap_shiftToSn(&bitmap, &by2), 1);
    EXPECT_EQ(text(), "11" + std::string(30, '0') + "1100");
    const VRAKSequenceNumber keepOne = sn(102 + 35);
    ASSERT_EQ(COMMENDBitmap_shiftToSn(&bitmap, &keepOne), 1);
    EXPECT_EQ(text(), "0" + std::string(35, '0')) << "bit count - 1: the former last becomes bit 0";
    window(100, std::string(36, '1'));
    const VRAKSequenceNumber by35 = sn(135);
    ASSERT_EQ(COMMENDBitmap_shiftToSn(&bitmap, &by35), 1);
    EXPECT_EQ(text(), "1" + std::string(35, '0'));
    const VRAKSequenceNumber byCount = sn(135 + 36);
    ASSERT_EQ(COMMENDBitmap_shiftToSn(&bitmap, &byCount), 1);
    EXPECT_EQ(text(), std::string(36, '0')) << "by the bit count: a reset";
    EXPECT_EQ(bitmap.bitCount, 36);
}

TEST_F(CommendBitmap, RtpsSetsBothWays)
{
    window(100, std::string(40, '1'));
    MIGRtpsBitmap set;
    std::memset(&set, 0x5A, sizeof set);
    COMMENDBitmap_copyToRtpsBitmap(&bitmap, &set, 300);
    EXPECT_EQ(set.bitCount, 256);
    EXPECT_EQ(set.bits[0], 0xFFFFFFFFu);
    EXPECT_EQ(set.bits[1], 0xFF000000u);
    EXPECT_EQ(set.bits[2], 0u);
    EXPECT_EQ(set.bits[7], 0u);
    COMMENDBitmap_copyToRtpsBitmap(&bitmap, &set, 36);
    EXPECT_EQ(set.bitCount, 36);

    window(100, std::string(10, '0'));
    MIGRtpsBitmap in{};
    in.base = sn(95);
    in.bitCount = 64;
    in.bits[0] = 0x84000000u; /* 95 and 100 */
    in.bits[1] = 0x00000001u; /* 158: outside the window */
    COMMENDBitmap_setBitsFromRtpsBitmap(&bitmap, &in);
    EXPECT_EQ(text(), "1000000000");
}

/* A random walk of sets, clears, RTPS merges and shifts over the full 16-word
 * window, checked after every step against a plain bit array: the searches,
 * counts and shifts that skip words above the last set one must see the
 * same window as one that reads every word. */
TEST_F(CommendBitmap, RandomWalkMatchesAPlainModel)
{
    const uint32_t bits = 16 * 32;
    uint32_t base = 1;
    const VRAKSequenceNumber start = sn(base);
    COMMENDBitmap_reset(&bitmap, &start, (int32_t)bits);
    std::vector<bool> model(bits, false);
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % range;
    };
    for (int step = 0; step < 4000; ++step) {
        const uint32_t op = next(8);
        if (op <= 2) { /* set, mostly near the base as in-order traffic does */
            const uint32_t i = op == 0 ? next(bits) : next(40);
            const VRAKSequenceNumber at = sn(base + i);
            ASSERT_EQ(COMMENDBitmap_setBit(&bitmap, &at, 1), 1);
            model[i] = true;
        } else if (op == 3) {
            const uint32_t i = next(bits);
            const VRAKSequenceNumber at = sn(base + i);
            ASSERT_EQ(COMMENDBitmap_setBit(&bitmap, &at, 0), 1);
            model[i] = false;
        } else if (op == 4) {
            MIGRtpsBitmap in{};
            const uint32_t from = next(bits);
            in.base = sn(base + from);
            in.bitCount = 64;
            in.bits[0] = seed;
            in.bits[1] = seed * 7u;
            COMMENDBitmap_setBitsFromRtpsBitmap(&bitmap, &in);
            for (uint32_t k = 0; k < 64 && from + k < bits; ++k) {
                if ((in.bits[k / 32] & (0x80000000u >> (k % 32))) != 0) model[from + k] = true;
            }
        } else { /* shift: to the first clear bit, by a few, or by whole words */
            uint32_t by = op == 5 ? 0 : op == 6 ? next(5) : 32 * next(3) + next(2);
            if (op == 5) {
                while (by < bits && model[by]) ++by;
            }
            const VRAKSequenceNumber to = sn(base + by);
            ASSERT_EQ(COMMENDBitmap_shiftToSn(&bitmap, &to), 1);
            base += by;
            std::vector<bool> shifted(bits, false);
            for (uint32_t k = by; k < bits; ++k) shifted[k - by] = model[k];
            model = shifted;
        }
        std::string expected;
        for (uint32_t k = 0; k < bits; ++k) expected += model[k] ? '1' : '0';
        ASSERT_EQ(text(), expected) << "step " << step;
        uint32_t firstClear = 0;
        while (firstClear < bits && model[firstClear]) ++firstClear;
        VRAKSequenceNumber out{};
        EXPECT_EQ(COMMENDBitmap_getFirstUnsetSn(&bitmap, &out, nullptr), firstClear < bits ? 1 : 0) << step;
        EXPECT_EQ(out.low, base + firstClear) << "step " << step;
        const uint32_t upTo = next(bits);
        int32_t clear = 0;
        for (uint32_t k = 0; k <= upTo; ++k) clear += model[k] ? 0 : 1;
        const VRAKSequenceNumber at = sn(base + upTo);
        EXPECT_EQ(COMMENDBitmap_countUnsetBits(&bitmap, &at), clear) << "step " << step;
    }
}

} // namespace
