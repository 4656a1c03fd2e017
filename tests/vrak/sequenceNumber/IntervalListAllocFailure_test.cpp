/* Every allocation failure while interval lists are made, filled (with and
 * without user data), combined, serialized and deleted: nothing leaks on the
 * heap, and every interval and user-data copy goes back to its pool. */
#include "vrak/sequenceNumber/SequenceNumber.h"

#include <gtest/gtest.h>

#include <string.h>

#include "support/AllocFailureWalk.h"
#include "vrak/buffer/Buffer.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/skiplist/Skiplist.h"

namespace {

// Splits a 64-bit number into a signed high and an unsigned low half. 2^32 + 5 becomes high 1 and
// low 5, and -1 becomes high -1 and low 0xFFFFFFFF.
VRAKSequenceNumber sn(int64_t v)
{
    VRAKSequenceNumber s;
    s.high = (int32_t)(v >> 32);
    s.low = (uint32_t)v;
    return s;
}

void fill(VRAKSequenceNumberIntervalList *l, int64_t start, bool withUserData)
{
    static char text[] = "userdata";
    VRAKBuffer b = {(int32_t)strlen(text), text};
    // Skipping the number after each multiple of 3 leaves gaps, so many intervals arise. From 1
    // the numbers run 1, 2, 3, 5, 6, 8, 9, 11.
    for (int64_t v = start; v < start + 30; v += (v % 3 == 0) ? 2 : 1) {
        const VRAKSequenceNumber s = sn(v);
        // The results of the calls in this function are ignored, because any of them may fail
        // during the walk and the lists must stay fit for deletion.
        int32_t existed = 0;
        VRAKSequenceNumberIntervalList_assertSequenceNumberWithUserData(
            l, &existed, &s, withUserData && v % 4 == 0 ? &b : nullptr, nullptr);
    }
    const VRAKSequenceNumber first = sn(start + 100);
    const VRAKSequenceNumber last = sn(start + 120);
    int32_t added = 0;
    VRAKSequenceNumberIntervalList_assertInterval(l, &added, &first, &last, nullptr, nullptr);
    // Deleting a number inside the interval splits it in two, so even a deletion can need a new
    // interval and meet a failure.
    const VRAKSequenceNumber gone = sn(start + 110);
    VRAKSequenceNumberIntervalList_deleteSequenceNumber(l, &gone);
}

// Returns true when the pools and the four lists could be made. A failure in a later list
// operation doesn't change the result.
bool buildLists(int32_t ordered)
{
    VRAKSkiplistDescription description;
    if (!VRAKSkiplist_newDefaultAllocator(&description, 8, 64)) {
        return false;
    }
    VRAKFastBufferPoolProperty property = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
    VRAKFastBufferPool *intervalPool =
        VRAKFastBufferPool_newWithParams((int32_t)sizeof(VRAKSequenceNumberInterval), 8, nullptr, nullptr, nullptr,
                                         nullptr, &property, "struct VRAKSequenceNumberInterval", 0);
    VRAKFastBufferPool *userDataPool =
        VRAKFastBufferPool_newWithParams(16, 8, nullptr, nullptr, nullptr, nullptr, &property, "user data", 0);
    VRAKSequenceNumberIntervalList local;
    memset(&local, 0, sizeof(local));
    VRAKSequenceNumberIntervalList *a = nullptr;
    VRAKSequenceNumberIntervalList *b = nullptr;
    VRAKSequenceNumberIntervalList *c = nullptr;
    bool built = false;
    if (intervalPool != nullptr && userDataPool != nullptr) {
        VRAKSequenceNumberIntervalListProperty p = {ordered, 1, 0};
        a = VRAKSequenceNumberIntervalList_newWithProperty(&description, intervalPool, userDataPool, &p);
        b = VRAKSequenceNumberIntervalList_new(&description, intervalPool, userDataPool, ordered, 0);
        c = VRAKSequenceNumberIntervalList_new(&description, intervalPool, nullptr, 0, 0);
        // The local list is initialized last, so built is true just when it needs the finalize
        // below. If an earlier list is missing, the initialization is skipped.
        built = a != nullptr && b != nullptr && c != nullptr &&
                VRAKSequenceNumberIntervalList_initialize(&local, &description, intervalPool, nullptr, 0, 0);
    }
    if (built) {
        fill(a, 1, true);
        fill(b, 10, false);
        int32_t added = 0;
        VRAKSequenceNumberIntervalList_merge(a, &added, b);
        VRAKSequenceNumberIntervalList_intersect(c, a, b);
        VRAKSequenceNumberIntervalList_substract(&local, a, b);
        char bytes[512];
        VRAKBuffer buffer = {(int32_t)sizeof(bytes), bytes};
        // The round trip replaces the contents of c. It is skipped when the serialization fails or
        // doesn't fit, and c then keeps the intersection.
        if (VRAKSequenceNumberIntervalList_toBuffer(a, &buffer, (int32_t)sizeof(bytes), 1, 1)) {
            VRAKSequenceNumberIntervalList_clear(c);
            VRAKSequenceNumberIntervalList_fromBuffer(c, &buffer);
        }
        VRAKSequenceNumberIntervalList_finalize(&local);
    }
    // Lists go before the pools that own their intervals, and the skiplist allocator goes last.
    // The pointers may be null here when a step above failed.
    VRAKSequenceNumberIntervalList_delete(c);
    VRAKSequenceNumberIntervalList_delete(b);
    VRAKSequenceNumberIntervalList_delete(a);
    VRAKFastBufferPoolInfo info;
    if (intervalPool != nullptr) {
        // The count has to be read after the lists are gone and before the pool is, so that what
        // is still in use then was leaked.
        VRAKFastBufferPool_getInfo(intervalPool, &info);
        EXPECT_EQ(0, info.buffersInUse) << "intervals not returned";
        VRAKFastBufferPool_delete(intervalPool);
    }
    if (userDataPool != nullptr) {
        VRAKFastBufferPool_getInfo(userDataPool, &info);
        EXPECT_EQ(0, info.buffersInUse) << "user data not returned";
        VRAKFastBufferPool_delete(userDataPool);
    }
    VRAKSkiplist_deleteDefaultAllocator(&description);
    return built;
}

TEST(IntervalListAllocFailure, EveryFailureUnwinds)
{
    // Both settings are walked separately, and the trace names the one that failed.
    for (int32_t ordered : {0, 1}) {
        SCOPED_TRACE(ordered);
        const allocwalk::Result r = allocwalk::walk([ordered] { return buildLists(ordered); });
        EXPECT_TRUE(r.completed);
        // A lower bound guards against a walk that passes because it met hardly any allocations.
        EXPECT_GT(r.failurePoints, 5);
    }
}

} // namespace
