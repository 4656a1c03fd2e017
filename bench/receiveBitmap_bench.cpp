// The reliable reader's receive window delivering samples across a gap:
// in a window of 16,384 numbers, a run of 4,096 numbers arrives after a gap
// of G lost ones, then the repairs of the G arrive in order and the base
// moves past everything; per received number the calls the reader makes
// (its slot, the clear count up to it, the set, the move of the base to the
// first clear number). The time is per received number, for gaps of 1, 100
// and 10,000, so that a cost growing with the gap shows as a growing time.
//
// Baseline, same calls in the same run: a plain ring of one byte per number
// with a moving start, a count of received numbers and a running index of
// the first missing one (a std::vector<uint8_t>), the simplest window whose
// work per number does not depend on the gap.
#include <benchmark/benchmark.h>

#include "BenchSupport.h"

#include <cstdint>
#include <vector>

#include "commend/facade/ReceiveBitmap.h"
#include "vrak/fastBuffer/FastBufferPool.h"

namespace {

constexpr int32_t WINDOW_WORDS = 512; /* 16,384 numbers */
constexpr uint64_t RUN = 4096;

VRAKSequenceNumber snOf(uint64_t n) { return VRAKSequenceNumber_fromBits(n); }

/* The receive window as the reliable reader drives it. */
struct Window {
    VRAKFastBufferPool *pool = nullptr;
    COMMENDBitmap bitmap{};

    Window()
    {
        VRAKFastBufferPoolProperty property = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
        pool = VRAKFastBufferPool_newWithParams(4 * WINDOW_WORDS, 8, nullptr, nullptr, nullptr, nullptr, &property,
                                                nullptr, 0);
        COMMENDBitmap_init(&bitmap, WINDOW_WORDS, pool);
        const VRAKSequenceNumber first = snOf(1);
        COMMENDBitmap_reset(&bitmap, &first, WINDOW_WORDS * 32);
    }
    ~Window()
    {
        COMMENDBitmap_finalize(&bitmap);
        VRAKFastBufferPool_delete(pool);
    }
    uint64_t base() const { return VRAKSequenceNumber_toBits(&bitmap.base); }
    /* One received number: its slot, the count of clear numbers up to it,
     * the set (the in-order shortcut first), the base moved to the first
     * clear number. Returns the clear count, so the work is not dropped. */
    int32_t receive(uint64_t n)
    {
        const VRAKSequenceNumber sn = snOf(n);
        int32_t value = 0;
        if (!COMMENDBitmap_getBit(&bitmap, &value, &sn) || value != 0) return 0;
        const int32_t missing = COMMENDBitmap_countUnsetBits(&bitmap, &sn);
        if (!COMMENDBitmap_setBaseBit(&bitmap, &sn)) COMMENDBitmap_setBit(&bitmap, &sn, 1);
        if (COMMENDBitmap_isBaseBitSet(&bitmap) && !COMMENDBitmap_shiftPastBaseBit(&bitmap)) {
            VRAKSequenceNumber clear{};
            (void)COMMENDBitmap_getFirstUnsetSn(&bitmap, &clear, nullptr);
            COMMENDBitmap_shiftToSn(&bitmap, &clear);
        }
        return missing;
    }
};

/* The plain window: one byte per number in a ring, the received count and
 * the highest received kept, the first missing one found by a scan that
 * starts where the last one stopped. */
struct PlainWindow {
    std::vector<uint8_t> ring = std::vector<uint8_t>(WINDOW_WORDS * 32, 0);
    uint64_t first = 1; /* the base */
    size_t start = 0;
    uint64_t received = 0; /* numbers held above the base */
    uint64_t highest = 0;  /* past the highest held, from the base */

    uint64_t base() const { return first; }
    uint8_t &at(uint64_t offset) { return ring[(start + offset) % ring.size()]; }
    int32_t receive(uint64_t n)
    {
        if (n < first || n - first >= ring.size() || at(n - first) != 0) return 0;
        const uint64_t offset = n - first;
        const int32_t missing = (int32_t)(offset + 1 - (offset + 1 >= highest ? received : countBelow(offset + 1)));
        at(offset) = 1;
        ++received;
        if (offset + 1 > highest) highest = offset + 1;
        uint64_t moved = 0;
        while (moved < highest && at(moved) != 0) at(moved++) = 0;
        start = (start + moved) % ring.size();
        first += moved;
        received -= moved;
        highest -= moved;
        return missing;
    }
    uint64_t countBelow(uint64_t n)
    {
        uint64_t ones = 0;
        for (uint64_t k = 0; k < n; ++k) ones += at(k);
        return ones;
    }
};

/* One round: the run after the gap, then the gap's repairs in order. */
template <class W>
int64_t round(W &w, uint64_t gap)
{
    const uint64_t base = w.base();
    int64_t sum = 0;
    for (uint64_t k = 0; k < RUN; ++k) sum += w.receive(base + gap + k);
    for (uint64_t k = 0; k < gap; ++k) sum += w.receive(base + k);
    return sum;
}

template <class W>
void BM_AcrossAGap(benchmark::State &state)
{
    const uint64_t gap = (uint64_t)state.range(0);
    W w;
    for (auto _ : state) {
        benchmark::DoNotOptimize(round(w, gap));
    }
    state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)(RUN + gap));
    state.counters["time_per_sample"] = benchmark::Counter((double)state.iterations() * (double)(RUN + gap),
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK_TEMPLATE(BM_AcrossAGap, Window)->Arg(1)->Arg(100)->Arg(10000);
BENCHMARK_TEMPLATE(BM_AcrossAGap, PlainWindow)->Arg(1)->Arg(100)->Arg(10000);

} // namespace
