/* Fuzz target: interval-list buffers (the serialized form peers and stored
 * state hand in) and operations on the list they build, checked against a
 * model: a std::set of disjoint intervals merged as they are added.
 * Input: a 2-byte buffer length L, L bytes handed to fromBuffer, then
 * operations of 9 bytes each (kind, 64-bit number). Numbers are taken near
 * zero or near the ends of the range, where merging is most delicate. */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <set>
#include <utility>
#include <vector>

#include "support/Fuzz.h"
#include "support/FuzzQuiet.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/sequenceNumber/SequenceNumber.h"
#include "vrak/skiplist/Skiplist.h"

namespace {

using Range = std::pair<int64_t, int64_t>;
using Model = std::set<Range>;

// The allocator and the pool are made once and shared by all inputs, so each run has to delete its
// lists to give the intervals back.
VRAKSkiplistDescription g_description;
VRAKFastBufferPool *g_intervals = nullptr;

VRAKSequenceNumber toSn(int64_t v)
{
    VRAKSequenceNumber s;
    s.high = (int32_t)(v >> 32);
    s.low = (uint32_t)v;
    return s;
}

// The high half goes through uint32_t first, and the shift is done unsigned, so a negative number
// is neither sign-extended nor shifted as such. High -1 with low 0xFFFFFFFE gives -2.
int64_t fromSn(const VRAKSequenceNumber &s) { return (int64_t)(((uint64_t)(uint32_t)s.high << 32) | s.low); }

/* Adds [a, b] and joins every interval it overlaps or touches. */
void modelAdd(Model &m, int64_t a, int64_t b)
{
    // The wider type keeps the + 1 and - 1 below from overflowing at the ends of the 64-bit range.
    __int128 lo = a;
    __int128 hi = b;
    auto it = m.begin();
    while (it != m.end()) {
        // [1, 3] and [4, 6] touch, as 3 + 1 >= 4, and become [1, 6]. [1, 3] and [5, 6] stay apart.
        // One pass is enough, because the stored intervals neither overlap nor touch each other.
        if ((__int128)it->second + 1 >= lo && (__int128)it->first - 1 <= hi) {
            lo = lo < it->first ? lo : it->first;
            hi = hi > it->second ? hi : it->second;
            it = m.erase(it);
        } else {
            ++it;
        }
    }
    m.insert({(int64_t)lo, (int64_t)hi});
}

void modelDelete(Model &m, int64_t x)
{
    for (auto it = m.begin(); it != m.end(); ++it) {
        if (it->first <= x && x <= it->second) {
            // The range is copied before the erase, which invalidates the iterator.
            const Range r = *it;
            m.erase(it);
            // Removing 3 from [1, 5] leaves [1, 2] and [4, 5]. The two conditions drop an empty
            // side and also keep x - 1 and x + 1 inside the range.
            if (r.first < x) {
                m.insert({r.first, x - 1});
            }
            if (x < r.second) {
                m.insert({x + 1, r.second});
            }
            return;
        }
    }
}

/* The list's numbers as merged intervals; aborts on an inverted or
 * overlapping interval or a wrong order. */
Model listed(const VRAKSequenceNumberIntervalList *l)
{
    Model out;
    // A flag marks the first interval, since no int64_t lies below an interval that starts at the
    // bottom end.
    bool first = true;
    int64_t previousLast = 0;
    for (VRAKSkiplistNode *n = VRAKSkiplist_getFirstNode(&l->skiplist); n != nullptr; n = VRAKSkiplistNode_getNext(n)) {
        auto *i = (const VRAKSequenceNumberInterval *)n->userData;
        const int64_t a = fromSn(i->firstSn);
        const int64_t b = fromSn(i->lastSn);
        if (b < a || (!first && a <= previousLast)) {
            std::abort();
        }
        first = false;
        previousLast = b;
        // Going through modelAdd joins neighbours such as [1, 2] and [3, 4], so the comparison is
        // about the numbers held and not about how the list divides them.
        modelAdd(out, a, b);
    }
    return out;
}

int64_t pickNumber(const uint8_t *p)
{
    int64_t raw;
    // The operations follow a prefix of any length, so the number may be unaligned and is copied
    // instead of read through a cast.
    memcpy(&raw, p, 8);
    // The top two bits choose the region and the low bits the distance. 0x4000000000000003 has 01
    // on top and gives INT64_MAX - 3.
    switch ((uint64_t)raw >> 62) {
    case 0: return (int64_t)((uint64_t)raw & 63u);             /* 0 .. 63 */
    case 1: return INT64_MAX - (int64_t)((uint64_t)raw & 15u); /* top end */
    case 2: return INT64_MIN + (int64_t)((uint64_t)raw & 15u); /* bottom end */
    default: return raw;
    }
}

void check(const VRAKSequenceNumberIntervalList *l, const Model &m)
{
    if (listed(l) != m) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    zephFuzzQuietLog();
    VRAKSkiplist_newDefaultAllocator(&g_description, 16, 64);
    VRAKFastBufferPoolProperty property = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
    g_intervals = VRAKFastBufferPool_newWithParams((int32_t)sizeof(VRAKSequenceNumberInterval), 8, nullptr, nullptr,
                                                   nullptr, nullptr, &property, "struct VRAKSequenceNumberInterval", 0);
    return g_intervals != nullptr ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Covers a driver that calls this function without the initializer.
    if (g_intervals == nullptr) {
        LLVMFuzzerInitialize(nullptr, nullptr);
    }
    if (size < 2) {
        return 0;
    }
    // The length is stored low byte first, so 0x10 0x00 means 16 bytes, one interval.
    const size_t length = (size_t)data[0] | ((size_t)data[1] << 8);
    // The size is at least 2 here, so the subtraction can't wrap.
    if (size - 2 < length) {
        return 0;
    }
    VRAKSequenceNumberIntervalListProperty property = {0, 0, 0};
    VRAKSequenceNumberIntervalList *list =
        VRAKSequenceNumberIntervalList_newWithProperty(&g_description, g_intervals, nullptr, &property);
    if (list == nullptr) {
        return 0;
    }
    Model model;
    std::vector<char> bytes(data + 2, data + 2 + length);
    VRAKBuffer in = {(int32_t)length, bytes.data()};
    // An entry is four 32-bit words, high and low of the first number, then of the last. An empty
    // buffer counts as well formed and must give an empty list.
    const bool wellFormed = length % VRAK_SEQUENCE_NUMBER_INTERVAL_SERIALIZED_SIZE == 0;
    bool ordered = wellFormed;
    for (size_t at = 0; wellFormed && at < length; at += 16) {
        VRAKSequenceNumber a, b;
        memcpy(&a.high, &bytes[at], 4);
        memcpy(&a.low, &bytes[at + 4], 4);
        memcpy(&b.high, &bytes[at + 8], 4);
        memcpy(&b.low, &bytes[at + 12], 4);
        // This pass just looks for an entry that ends before it starts. The expected model is
        // built in a second pass, once the whole buffer is known to be good.
        if (fromSn(b) < fromSn(a)) {
            ordered = false;
            break;
        }
    }
    Model fromBuffer;
    if (ordered) {
        for (size_t at = 0; at < length; at += 16) {
            VRAKSequenceNumber a, b;
            memcpy(&a.high, &bytes[at], 4);
            memcpy(&a.low, &bytes[at + 4], 4);
            memcpy(&b.high, &bytes[at + 8], 4);
            memcpy(&b.low, &bytes[at + 12], 4);
            modelAdd(fromBuffer, fromSn(a), fromSn(b));
        }
    }
    /* a buffer with any bad entry is refused whole */
    if (VRAKSequenceNumberIntervalList_fromBuffer(list, &in) != (ordered ? 1 : 0)) {
        std::abort();
    }
    if (ordered) {
        model = fromBuffer;
    }
    check(list, model);

    // Fewer than 9 bytes left at the end are ignored.
    for (size_t at = 2 + length; at + 9 <= size; at += 9) {
        const uint8_t kind = data[at];
        const int64_t x = pickNumber(data + at + 1);
        const VRAKSequenceNumber s = toSn(x);
        switch (kind % 4) {
        case 0:
            // Adding a number the list already holds must succeed too.
            if (VRAKSequenceNumberIntervalList_assertSequenceNumberWithUserData(list, nullptr, &s, nullptr, nullptr) ==
                nullptr) {
                std::abort();
            }
            modelAdd(model, x, x);
            break;
        case 1:
            // Deleting an absent number must report success as well, and the model then stays
            // unchanged.
            if (!VRAKSequenceNumberIntervalList_deleteSequenceNumber(list, &s)) {
                std::abort();
            }
            modelDelete(model, x);
            break;
        case 2: {
            /* a short range from x, cut at the top of the range */
            const int64_t span = kind >> 2;
            // Comparing against INT64_MAX - span finds the overflow without computing x + span
            // first.
            const int64_t last = x > INT64_MAX - span ? INT64_MAX : x + span;
            const VRAKSequenceNumber t = toSn(last);
            if (!VRAKSequenceNumberIntervalList_assertInterval(list, nullptr, &s, &t, nullptr, nullptr)) {
                std::abort();
            }
            modelAdd(model, x, last);
            break;
        }
        default: {
            bool inModel = false;
            for (const Range &r : model) {
                inModel = inModel || (r.first <= x && x <= r.second);
            }
            if ((VRAKSequenceNumberIntervalList_containsSequenceNumber(list, &s) != 0) != inModel) {
                std::abort();
            }
            break;
        }
        }
        // The whole list is compared after each operation, so a mismatch stops at the operation
        // that caused it.
        check(list, model);
    }

    /* the serialized form reads back to the same numbers */
    const int32_t count = VRAKSequenceNumberIntervalList_getIntervalCount(list);
    // The extra 16 bytes keep the output buffer non-empty when the list has no interval.
    std::vector<char> out((size_t)count * 16 + 16);
    VRAKBuffer buffer = {0, out.data()};
    if (!VRAKSequenceNumberIntervalList_toBuffer(list, &buffer, (int32_t)out.size(), 1, 0)) {
        std::abort();
    }
    VRAKSequenceNumberIntervalList *copy =
        VRAKSequenceNumberIntervalList_newWithProperty(&g_description, g_intervals, nullptr, &property);
    // A copy that can't be allocated is no finding, so the comparison is skipped.
    if (copy != nullptr) {
        if (!VRAKSequenceNumberIntervalList_fromBuffer(copy, &buffer)) {
            std::abort();
        }
        check(copy, model);
        VRAKSequenceNumberIntervalList_delete(copy);
    }
    VRAKSequenceNumberIntervalList_delete(list);
    return 0;
}
