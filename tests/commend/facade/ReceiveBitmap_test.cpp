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
    /* Every word of the ring with the record's fields: what a refused
     * shortcut must leave unchanged. */
    std::vector<uint32_t> state() const
    {
        std::vector<uint32_t> all(bitmap.words, bitmap.words + bitmap.capacityWords);
        all.push_back((uint32_t)bitmap.startBit);
        all.push_back((uint32_t)bitmap.usedBits);
        all.push_back((uint32_t)bitmap.setCount);
        return all;
    }
    /* The ring holds setCount set bits, all inside the window and below the
     * bound: bits outside the window are 0, so a later move of the window
     * takes in no stale bit. */
    void expectRingConsistent(const std::string &where) const
    {
        uint32_t ones = 0;
        for (int32_t w = 0; w < bitmap.capacityWords; ++w) ones += (uint32_t)__builtin_popcount(bitmap.words[w]);
        ASSERT_EQ(ones, (uint32_t)bitmap.setCount) << where;
        const uint32_t ring = (uint32_t)bitmap.capacityWords * 32u;
        uint32_t inBound = 0;
        for (int32_t i = 0; i < bitmap.usedBits; ++i) {
            const uint32_t p = ((uint32_t)bitmap.startBit + (uint32_t)i) % ring;
            inBound += (bitmap.words[p / 32] >> (31 - p % 32)) & 1u;
        }
        ASSERT_EQ(inBound, ones) << where << ": a set bit at or past the bound, or outside the window";
    }
    VRAKFastBufferPool *pool = nullptr;
    COMMENDBitmap bitmap{};
};

TEST_F(CommendBitmap, InitAndBounds)
{
    EXPECT_EQ(bitmap.serviceIndex, -1);
    EXPECT_EQ(bitmap.bitCount, 0);
    const VRAKSequenceNumber emptyBase = bitmap.base;
    EXPECT_EQ(COMMENDBitmap_setBaseBit(&bitmap, &emptyBase), 0) << "an empty window has no base bit";
    EXPECT_EQ(bitmap.usedBits, 0);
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
    VRAKSequenceNumber out{};
    /* Full windows under, at and over one word: none clear, the end given. */
    for (const uint32_t full : {1u, 20u, 31u, 32u, 40u}) {
        window(100, std::string(full, '1'));
        EXPECT_EQ(COMMENDBitmap_getFirstUnsetSn(&bitmap, &out, nullptr), 0) << full;
        EXPECT_EQ(out.low, 100u + full) << full;
    }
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
        ASSERT_NO_FATAL_FAILURE(expectRingConsistent("step " + std::to_string(step)));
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

/* A reader's flow against a plain bit array: in-order runs (each number set
 * at the base, then the base moved to the first clear one, as the reliable
 * reader does per sample) broken by losses, with repairs of the missing
 * numbers, duplicates below the base and at set bits, numbers past the window
 * and jumps of the base over what is given up. The in-order steps take the
 * first-word paths and the others the word loops, so the two alternate; after
 * every step the window must match the model in base, bits (the highest
 * received and the missing ones below it), commit point, clear counts, and
 * the bound above which every word is zero. Windows under, at and over a word
 * and the full 16 words, from a base whose low half is about to carry, and
 * the one- and two-bit windows where the shortcut past a set base bit with
 * a clear next one must refuse or take the whole move. */
TEST_F(CommendBitmap, InOrderRunsWithGapsMatchAPlainModel)
{
    struct Case {
        uint32_t bits;
        uint64_t base;
    };
    const Case cases[] = {{1, 1},  {2, 1},       {20, 1},           {32, 1},
                          {45, 1}, {16 * 32, 1}, {45, 0xFFFFFF00u}, {16 * 32, 0xFFFFFF00u}};
    for (const Case &c : cases) {
        SCOPED_TRACE("window " + std::to_string(c.bits) + " from " + std::to_string(c.base));
        const uint32_t bits = c.bits;
        uint64_t base = c.base;
        const VRAKSequenceNumber start = VRAKSequenceNumber_fromBits(base);
        COMMENDBitmap_reset(&bitmap, &start, (int32_t)bits);
        std::vector<bool> model(bits, false);
        uint64_t next = base; /* the writer's next new number */
        uint32_t seed = 777u + bits;
        auto random = [&seed](uint32_t range) {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 8) % range;
        };
        auto firstClear = [&]() {
            uint32_t k = 0;
            while (k < bits && model[k]) ++k;
            return k;
        };
        auto shiftModel = [&](uint64_t to) {
            const uint64_t by = to - base;
            std::vector<bool> shifted(bits, false);
            for (uint64_t k = by; k < bits; ++k) shifted[k - by] = model[k];
            model = shifted;
            base = to;
        };
        /* A received number: set (in the window only), then the base moved.
         * The base's own clear bit is set by the in-order shortcut, which
         * must refuse every other number and leave the window as it was. */
        auto receive = [&](uint64_t number) {
            const VRAKSequenceNumber at = VRAKSequenceNumber_fromBits(number);
            const bool inWindow = number >= base && number - base < bits;
            const bool clearBase = number == base && !model[0];
            const int32_t unsetBefore = COMMENDBitmap_countUnsetBits(&bitmap, &at);
            const std::vector<uint32_t> before = state();
            if (COMMENDBitmap_setBaseBit(&bitmap, &at)) {
                ASSERT_TRUE(clearBase) << number;
                ASSERT_EQ(unsetBefore, 1) << "the shortcut's count is the general one";
            } else {
                ASSERT_FALSE(clearBase) << number;
                ASSERT_EQ(state(), before) << number;
                ASSERT_EQ(COMMENDBitmap_setBit(&bitmap, &at, 1), inWindow ? 1 : 0) << number;
            }
            if (inWindow) model[number - base] = true;
            /* The base moved past a set base bit whose next is clear by the
             * shortcut, which must refuse every other window and leave it
             * as it was. */
            const std::vector<uint32_t> beforeMove = state();
            if (!COMMENDBitmap_shiftPastBaseBit(&bitmap)) {
                ASSERT_EQ(state(), beforeMove) << number;
                ASSERT_EQ(VRAKSequenceNumber_toBits(&bitmap.base), base) << number;
                VRAKSequenceNumber clear{};
                (void)COMMENDBitmap_getFirstUnsetSn(&bitmap, &clear, nullptr);
                ASSERT_EQ(COMMENDBitmap_shiftToSn(&bitmap, &clear), 1);
            }
            shiftModel(base + firstClear());
        };
        for (int step = 0; step < 4000; ++step) {
            const uint32_t op = random(16);
            if (op < 9) { /* an in-order run */
                for (uint32_t k = 1 + random(40); k > 0; --k) receive(next++);
            } else if (op < 11) { /* a loss */
                next += 1 + random(bits / 4 + 1);
            } else if (op < 13) { /* a repair of a missing number, when one is */
                const uint64_t span = next - base < bits ? next - base : bits;
                if (span > 0) receive(base + random((uint32_t)span));
            } else if (op == 13) { /* a duplicate: below the base, or a set bit */
                if (base > c.base) receive(base - 1 - random((uint32_t)(base - c.base < 8 ? base - c.base : 8)));
                const uint32_t k = random(bits);
                if (model[k]) receive(base + k);
            } else if (op == 14) { /* past the window */
                receive(base + bits + random(3));
            } else { /* give up what is missing up to a point before next */
                const uint64_t to =
                    next > base ? base + random((uint32_t)(next - base < 2 * bits ? next - base : 2 * bits)) : base;
                const VRAKSequenceNumber at = VRAKSequenceNumber_fromBits(to);
                ASSERT_EQ(COMMENDBitmap_shiftToSn(&bitmap, &at), 1);
                if (to - base >= bits) {
                    model.assign(bits, false);
                    base = to;
                } else {
                    shiftModel(to);
                }
            }
            if (HasFatalFailure()) return;
            if (next < base) next = base;
            if (next - base > 2 * bits) next = base + bits; /* the writer resends from the window's end */
            ASSERT_EQ(VRAKSequenceNumber_toBits(&bitmap.base), base) << "step " << step;
            std::string expected;
            for (uint32_t k = 0; k < bits; ++k) expected += model[k] ? '1' : '0';
            ASSERT_EQ(text(), expected) << "step " << step;
            ASSERT_NO_FATAL_FAILURE(expectRingConsistent("step " + std::to_string(step)));
            const uint32_t commit = firstClear();
            VRAKSequenceNumber out{};
            EXPECT_EQ(COMMENDBitmap_getFirstUnsetSn(&bitmap, &out, nullptr), commit < bits ? 1 : 0) << step;
            EXPECT_EQ(VRAKSequenceNumber_toBits(&out), base + commit) << "step " << step;
            uint32_t highest = bits;
            while (highest > 0 && !model[highest - 1]) --highest;
            for (const uint32_t upTo : {highest > 0 ? highest - 1 : 0u, random(bits), bits + 5}) {
                int32_t missing = 0;
                for (uint32_t k = 0; k <= upTo && k < bits; ++k) missing += model[k] ? 0 : 1;
                const VRAKSequenceNumber at = VRAKSequenceNumber_fromBits(base + upTo);
                EXPECT_EQ(COMMENDBitmap_countUnsetBits(&bitmap, &at), missing) << "step " << step << " to " << upTo;
            }
        }
    }
}

} // namespace
