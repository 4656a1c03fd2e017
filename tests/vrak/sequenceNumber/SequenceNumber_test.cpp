/* Interval lists: the edge cases of insertion, gap filling, windows, user
 * data and expiration, the whole-list operations and the serialized form,
 * and seeded random operation sequences checked against a std::set. */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "log/common/Log.h"
#include "support/LogFixture.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/sequenceNumber/SequenceNumber.h"
#include "vrak/skiplist/Skiplist.h"

namespace {

// Splits a 64-bit value into the signed high word and the unsigned low word. 0x100000000 becomes
// {1, 0}, and -5 becomes {-1, 0xFFFFFFFB}, so the sign lives in the high word alone.
VRAKSequenceNumber sn(int64_t v)
{
    VRAKSequenceNumber s;
    s.high = (int32_t)(v >> 32);
    s.low = (uint32_t)v;
    return s;
}

// The inverse of sn(). Multiplying instead of shifting keeps a negative high word well defined:
// {-1, 0xFFFFFFFB} gives -4294967296 + 4294967291 = -5.
int64_t value(const VRAKSequenceNumber &s) { return (int64_t)s.high * 4294967296LL + s.low; }

// Reads by length, so the bytes need no terminator. Absent and zero-length user data both come
// back as the empty string and look the same in a dump.
std::string userDataOf(const VRAKSequenceNumberInterval *i)
{
    return i->userData.length > 0 ? std::string(i->userData.pointer, (size_t)i->userData.length) : std::string();
}

// Holds one skiplist description and two pools that the lists of a test share. Lists built through
// make() belong to the fixture; a test that builds a list another way must either add it to lists_
// or finalize it before TearDown counts the buffers.
class IntervalListTest : public logtest::ModuleLogFixture<VRAKLog_g_instrumentationMask, VRAKLog_g_submoduleMask> {
protected:
    void SetUp() override
    {
        ModuleLogFixture::SetUp();
        ASSERT_TRUE(VRAKSkiplist_newDefaultAllocator(&description_, 12, 256));
        VRAKFastBufferPoolProperty property = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
        intervalPool_ =
            VRAKFastBufferPool_newWithParams((int32_t)sizeof(VRAKSequenceNumberInterval), 8, nullptr, nullptr, nullptr,
                                             nullptr, &property, "struct VRAKSequenceNumberInterval", 0);
        // The buffers hold 16 bytes, which is the upper limit for user data in these tests.
        // UserDataNeedsAUserDataPool relies on that with a 19-character string.
        userDataPool_ =
            VRAKFastBufferPool_newWithParams(16, 8, nullptr, nullptr, nullptr, nullptr, &property, "user data", 0);
        ASSERT_NE(nullptr, intervalPool_);
        ASSERT_NE(nullptr, userDataPool_);
    }

    // The order matters: deleting the lists hands their records and user data back, only then can
    // the in-use counts be expected to be zero, and the pools and the skiplist description go last
    // because the lists work on them.
    void TearDown() override
    {
        for (VRAKSequenceNumberIntervalList *l : lists_) {
            VRAKSequenceNumberIntervalList_delete(l);
        }
        /* every interval and user-data copy went back to its pool */
        VRAKFastBufferPoolInfo info;
        VRAKFastBufferPool_getInfo(intervalPool_, &info);
        EXPECT_EQ(0, info.buffersInUse);
        VRAKFastBufferPool_getInfo(userDataPool_, &info);
        EXPECT_EQ(0, info.buffersInUse);
        VRAKFastBufferPool_delete(intervalPool_);
        VRAKFastBufferPool_delete(userDataPool_);
        VRAKSkiplist_deleteDefaultAllocator(&description_);
        LogFixture::TearDown();
    }

    // Builds a list from positional properties, so make(0, 1) sets the depth and make(0, 0, 4) the
    // window. A refused combination yields null, which is returned to the test but not recorded
    // for TearDown.
    VRAKSequenceNumberIntervalList *make(int32_t ordered = 0, int32_t depth = 0, int32_t window = 0)
    {
        VRAKSequenceNumberIntervalListProperty property = {ordered, depth, window};
        VRAKSequenceNumberIntervalList *l =
            VRAKSequenceNumberIntervalList_newWithProperty(&description_, intervalPool_, userDataPool_, &property);
        if (l != nullptr) {
            lists_.push_back(l);
        }
        return l;
    }

    /* "{[1,4],[5,5]A,[6,9]}": intervals with their user data; "~" marks an
     * invalid interval. */
    static std::string dump(const VRAKSequenceNumberIntervalList *l)
    {
        // Walks the skiplist nodes directly rather than through getFirstInterval and
        // getNextInterval. Those keep their position inside the list, so a dump made with them
        // would disturb an iteration under test.
        std::string s = "{";
        for (VRAKSkiplistNode *n = VRAKSkiplist_getFirstNode(&l->skiplist); n != nullptr;
             n = VRAKSkiplistNode_getNext(n)) {
            auto *i = (const VRAKSequenceNumberInterval *)n->userData;
            // Anything beyond the opening brace means that an interval was already written, so a
            // comma is due.
            if (s.size() > 1) {
                s += ",";
            }
            s += "[" + std::to_string(value(i->firstSn)) + "," + std::to_string(value(i->lastSn)) + "]" +
                 userDataOf(i) + (i->valid ? "" : "~");
        }
        return s + "}";
    }

    // Inserts one number. A null ud passes no buffer at all, which is a plain insertion.
    static VRAKSequenceNumberInterval *add(VRAKSequenceNumberIntervalList *l, int64_t v, const char *ud = nullptr,
                                           int32_t *existed = nullptr, const ORXNtpTime *expiration = nullptr)
    {
        VRAKBuffer b = {ud != nullptr ? (int32_t)strlen(ud) : 0, (char *)ud};
        VRAKSequenceNumber s = sn(v);
        // Starting from -1 lets a test tell a flag that was written as 0 or 1 from one that the
        // call left alone.
        int32_t e = -1;
        VRAKSequenceNumberInterval *i = VRAKSequenceNumberIntervalList_assertSequenceNumberWithUserData(
            l, &e, &s, ud != nullptr ? &b : nullptr, expiration);
        if (existed != nullptr) {
            *existed = e;
        }
        return i;
    }

    // Inserts the inclusive range first..last and returns the call's own status. The added pointer
    // goes straight through and may be null; its flag has the opposite sense of add()'s existed: 1
    // means that something was new.
    static int32_t addRange(VRAKSequenceNumberIntervalList *l, int64_t first, int64_t last, const char *ud = nullptr,
                            int32_t *added = nullptr, const ORXNtpTime *expiration = nullptr)
    {
        VRAKBuffer b = {ud != nullptr ? (int32_t)strlen(ud) : 0, (char *)ud};
        VRAKSequenceNumber f = sn(first);
        VRAKSequenceNumber t = sn(last);
        return VRAKSequenceNumberIntervalList_assertInterval(l, added, &f, &t, ud != nullptr ? &b : nullptr,
                                                             expiration);
    }

    // Returns 1 for a number that was not in the list as well, so the result tells whether the
    // operation succeeded, not whether anything was removed. It is 0 when a split cannot get a
    // record, as ExhaustedPoolsFailWithoutDamage shows.
    static int32_t remove(VRAKSequenceNumberIntervalList *l, int64_t v)
    {
        VRAKSequenceNumber s = sn(v);
        return VRAKSequenceNumberIntervalList_deleteSequenceNumber(l, &s);
    }

    static bool contains(const VRAKSequenceNumberIntervalList *l, int64_t v)
    {
        VRAKSequenceNumber s = sn(v);
        return VRAKSequenceNumberIntervalList_containsSequenceNumber(l, &s) != 0;
    }

    static bool logged(const char *text) { return logtest::logged(text); }

    VRAKSkiplistDescription description_{};
    VRAKFastBufferPool *intervalPool_ = nullptr;
    VRAKFastBufferPool *userDataPool_ = nullptr;
    // The lists that TearDown deletes. Each must appear once, and a list living on the stack must
    // not be put here.
    std::vector<VRAKSequenceNumberIntervalList *> lists_;
};

/* ---- Explicit and ordered insertion -------------------------------------- */

struct ExplicitCase {
    const char *left;  /* user data of [1,4] */
    const char *right; /* user data of [6,9] */
    const char *added; /* user data of 5 */
    // The dump() text of the list after 5 was inserted between the two intervals.
    const char *expected;
};

// 5 touches both [1,4] and [6,9], so user data alone decides which sides join. With nothing on the
// left and A on the right, adding 5 with A leaves [1,4] alone and extends the right side to
// [5,9]A. Plain and tagged intervals do not mix.
TEST_F(IntervalListTest, ExplicitInsertionJoinsOnlyCompatibleNeighbours)
{
    const ExplicitCase cases[] = {
        {nullptr, nullptr, nullptr, "{[1,9]}"},          {"A", "A", "A", "{[1,9]A}"},
        {nullptr, nullptr, "X", "{[1,4],[5,5]X,[6,9]}"}, {nullptr, "A", "A", "{[1,4],[5,9]A}"},
        {"A", nullptr, "A", "{[1,5]A,[6,9]}"},
    };
    for (const ExplicitCase &c : cases) {
        VRAKSequenceNumberIntervalList *l = make();
        ASSERT_TRUE(addRange(l, 1, 4, c.left));
        ASSERT_TRUE(addRange(l, 6, 9, c.right));
        int32_t existed = -1;
        VRAKSequenceNumberInterval *i = add(l, 5, c.added, &existed);
        ASSERT_NE(nullptr, i);
        EXPECT_EQ(0, existed);
        // The returned interval is the one that holds 5 after all joining, not necessarily [5,5].
        // Comparing the low words is enough because the high words are zero here.
        EXPECT_TRUE(i->firstSn.low <= 5 && 5 <= i->lastSn.low);
        EXPECT_EQ(c.expected, dump(l)) << (c.added ? c.added : "-");
    }
}

// Adding a number that is already covered discards the new user data: Z neither splits [1,9] nor
// tags it. The caller gets the covering interval and existed = 1.
TEST_F(IntervalListTest, ExistingNumberIsReportedAndNothingChanges)
{
    VRAKSequenceNumberIntervalList *l = make();
    ASSERT_TRUE(addRange(l, 1, 9));
    int32_t existed = 0;
    VRAKSequenceNumberInterval *i = add(l, 5, "Z", &existed);
    ASSERT_NE(nullptr, i);
    EXPECT_EQ(1, existed);
    EXPECT_EQ(1, i->firstSn.low);
    EXPECT_EQ("{[1,9]}", dump(l));
}

// In an ordered list, adding v also adds the numbers between the current end and v, starting from
// 1 when the list is empty. 7 gives [1,7], 10 then fills 8 to 10, and 3 is found to exist already.
TEST_F(IntervalListTest, OrderedInsertionCoversOneRunFromOne)
{
    VRAKSequenceNumberIntervalList *l = make(1);
    int32_t existed = -1;
    ASSERT_NE(nullptr, add(l, 7, nullptr, &existed));
    EXPECT_EQ(0, existed);
    EXPECT_EQ("{[1,7]}", dump(l));
    ASSERT_NE(nullptr, add(l, 10, nullptr, &existed));
    EXPECT_EQ("{[1,10]}", dump(l));
    ASSERT_NE(nullptr, add(l, 3, nullptr, &existed));
    EXPECT_EQ(1, existed);

    VRAKSequenceNumberIntervalList *m = make(1);
    ASSERT_NE(nullptr, add(m, 7));
    ASSERT_NE(nullptr, add(m, 10, "U"));
    // The filled stretch carries the new user data as a whole, so 8, 9 and 10 get U and stay apart
    // from the plain [1,7].
    EXPECT_EQ("{[1,7],[8,10]U}", dump(m));
    /* a number below 1 on an empty ordered list has no run to join */
    VRAKSequenceNumberIntervalList *n = make(1);
    EXPECT_EQ(nullptr, add(n, 0));
    EXPECT_EQ("{}", dump(n));
}

TEST_F(IntervalListTest, UserDataNeedsAUserDataPool)
{
    // Passes no user-data pool, which make() cannot do, so the list has to be recorded by hand for
    // TearDown.
    VRAKSequenceNumberIntervalList *l = VRAKSequenceNumberIntervalList_new(&description_, intervalPool_, nullptr, 0, 0);
    ASSERT_NE(nullptr, l);
    lists_.push_back(l);
    EXPECT_EQ(nullptr, add(l, 3, "A"));
    EXPECT_TRUE(logged("user data not enabled"));
    EXPECT_FALSE(addRange(l, 3, 6, "A"));
    // Without a pool, insertions with user data are refused, while plain ones still work.
    EXPECT_NE(nullptr, add(l, 3));
    /* longer than the pool's buffers */
    VRAKSequenceNumberIntervalList *m = make();
    // 19 bytes do not fit a 16-byte buffer. The list must stay empty afterwards: a failed copy may
    // not leave an interval behind.
    EXPECT_EQ(nullptr, add(m, 1, "0123456789abcdefXYZ"));
    EXPECT_TRUE(logged("user data is too big"));
    EXPECT_EQ("{}", dump(m));
}

// 0xFFFFFFFF is {0, 0xFFFFFFFF} and its successor is {1, 0}, so recognising them as neighbours
// needs a carry into the high word. An interval count of 1 shows that they joined.
TEST_F(IntervalListTest, CarryAcrossTheLowWord)
{
    VRAKSequenceNumberIntervalList *l = make();
    ASSERT_TRUE(addRange(l, 0xFFFFFFF0LL, 0xFFFFFFFFLL));
    ASSERT_NE(nullptr, add(l, 0x100000000LL));
    EXPECT_EQ(1, VRAKSequenceNumberIntervalList_getIntervalCount(l));
    VRAKSequenceNumberInterval *i = VRAKSequenceNumberIntervalList_getFirstInterval(l);
    EXPECT_EQ(1, i->lastSn.high);
    EXPECT_EQ(0u, i->lastSn.low);
    /* and the borrow: deleting {1,0} leaves {0,0xFFFFFFFF} as the end */
    ASSERT_TRUE(remove(l, 0x100000000LL));
    i = VRAKSequenceNumberIntervalList_getFirstInterval(l);
    EXPECT_EQ(0, i->lastSn.high);
    EXPECT_EQ(0xFFFFFFFFu, i->lastSn.low);
    /* negative numbers order below positive ones */
    ASSERT_NE(nullptr, add(l, -5));
    // -5 is {-1, 0xFFFFFFFB}. It comes first only if the high words are compared as signed values;
    // as unsigned ones they would put it last.
    EXPECT_EQ(-1, VRAKSequenceNumberIntervalList_getFirstInterval(l)->firstSn.high);
}

/* ---- assertInterval ----------------------------------------------------------- */

struct RangeCase {
    const char *name;
    // Ranges with their user data, inserted in this order before the range under test.
    std::vector<std::pair<std::pair<int64_t, int64_t>, const char *>> before;
    int64_t first;
    int64_t last;
    const char *ud;
    const char *expected;
    // A flag, not a count: 1 when at least one number of the range was new. The first case adds 3,
    // 4, 6, 7 and 8 and still expects 1.
    int32_t added;
};

// Numbers already present keep their own user data; only the missing ones take that of the range.
// In the second case 3..8 meets [5,5]D: 3 and 4 extend [1,2] to [1,4], D stays, and 6..8 becomes
// its own interval. It does not reach [10,12] because 9 is missing.
TEST_F(IntervalListTest, AssertIntervalFillsEveryGap)
{
    const RangeCase cases[] = {
        {"all compatible",
         {{{1, 2}, nullptr}, {{5, 5}, nullptr}, {{10, 12}, nullptr}},
         3,
         8,
         nullptr,
         "{[1,8],[10,12]}",
         1},
        {"middle carries data",
         {{{1, 2}, nullptr}, {{5, 5}, "D"}, {{10, 12}, nullptr}},
         3,
         8,
         nullptr,
         "{[1,4],[5,5]D,[6,8],[10,12]}",
         1},
        {"two incompatible islands",
         {{{3, 3}, "A"}, {{6, 6}, "B"}},
         1,
         9,
         nullptr,
         "{[1,2],[3,3]A,[4,5],[6,6]B,[7,9]}",
         1},
        {"range with data over plain islands",
         {{{3, 3}, nullptr}, {{6, 7}, nullptr}},
         1,
         9,
         "U",
         "{[1,2]U,[3,3],[4,5]U,[6,7],[8,9]U}",
         1},
        {"compatible runs melt, spanning the data island",
         {{{2, 2}, nullptr}, {{4, 4}, nullptr}, {{6, 6}, "X"}, {{8, 8}, nullptr}, {{10, 10}, nullptr}},
         1,
         11,
         nullptr,
         "{[1,5],[6,6]X,[7,11]}",
         1},
        {"already covered", {{{1, 20}, nullptr}}, 3, 8, nullptr, "{[1,20]}", 0},
        {"extends the last interval", {{{1, 5}, nullptr}}, 3, 9, nullptr, "{[1,9]}", 1},
        {"last interval incompatible", {{{1, 5}, "A"}}, 3, 9, nullptr, "{[1,5]A,[6,9]}", 1},
        {"ends inside a later interval", {{{1, 2}, nullptr}, {{7, 12}, nullptr}}, 4, 9, nullptr, "{[1,2],[4,12]}", 1},
        {"joins both neighbours", {{{1, 2}, nullptr}, {{7, 9}, nullptr}}, 3, 6, nullptr, "{[1,9]}", 1},
        {"single number", {}, 4, 4, nullptr, "{[4,4]}", 1},
        {"empty list", {}, 4, 9, "Q", "{[4,9]Q}", 1},
    };
    for (const RangeCase &c : cases) {
        VRAKSequenceNumberIntervalList *l = make();
        for (const auto &b : c.before) {
            ASSERT_TRUE(addRange(l, b.first.first, b.first.second, b.second)) << c.name;
        }
        int32_t added = -1;
        // A range that is already covered is still a success. Only the added flag tells it apart
        // from one that changed the list.
        EXPECT_EQ(1, addRange(l, c.first, c.last, c.ud, &added)) << c.name;
        EXPECT_EQ(c.expected, dump(l)) << c.name;
        EXPECT_EQ(c.added, added) << c.name;
    }
}

// A start above the end is an error, not an empty range: the call returns 0, logs the reason and
// leaves the list as it was.
TEST_F(IntervalListTest, AssertIntervalRefusesAReversedRange)
{
    VRAKSequenceNumberIntervalList *l = make();
    ASSERT_TRUE(addRange(l, 1, 3));
    int32_t added = -1;
    EXPECT_EQ(0, addRange(l, 9, 5, nullptr, &added));
    EXPECT_TRUE(logged("startSn > endSn"));
    EXPECT_EQ("{[1,3]}", dump(l));
}

/* ---- Deletion, iteration and windows --------------------------------------------- */

TEST_F(IntervalListTest, DeleteSequenceNumber)
{
    VRAKSequenceNumberIntervalList *l = make();
    ASSERT_TRUE(addRange(l, 1, 9));
    // A number in the middle splits its interval, one at either edge shortens it, and an absent
    // one such as 42 changes nothing; each of these returns 1.
    EXPECT_EQ(1, remove(l, 5));
    EXPECT_EQ("{[1,4],[6,9]}", dump(l));
    EXPECT_EQ(1, remove(l, 42));
    EXPECT_EQ("{[1,4],[6,9]}", dump(l));
    EXPECT_EQ(1, remove(l, 1));
    EXPECT_EQ(1, remove(l, 9));
    EXPECT_EQ("{[2,4],[6,8]}", dump(l));

    VRAKSequenceNumberIntervalList *m = make();
    ASSERT_NE(nullptr, add(m, 1));
    EXPECT_EQ(1, remove(m, 1));
    EXPECT_EQ("{}", dump(m));

    /* the parts around the deleted number keep their user data */
    VRAKSequenceNumberIntervalList *u = make();
    ASSERT_TRUE(addRange(u, 1, 9, "A"));
    EXPECT_EQ(1, remove(u, 4));
    EXPECT_EQ("{[1,3]A,[5,9]A}", dump(u));

    /* ... and the expiration time and validity of the interval */
    VRAKSequenceNumberIntervalList *e = make();
    // The expiration makes it visible what a split copies. Nothing has expired at 99, and at 100
    // both [1,4] and [6,9] turn invalid, so each part carries the original time. An expiration
    // equal to the given time counts as expired.
    const ORXNtpTime expiration = {100, 0};
    ASSERT_TRUE(addRange(e, 1, 9, "A", nullptr, &expiration));
    EXPECT_EQ(1, remove(e, 5));
    const ORXNtpTime before = {99, 0};
    EXPECT_EQ(nullptr, VRAKSequenceNumberIntervalList_getFirstExpiredInterval(e, &before));
    const ORXNtpTime after = {100, 0};
    VRAKSequenceNumberIntervalList_invalidateExpiredUserData(e, &after);
    // No A is printed any more: invalidating an interval also takes its user data away.
    EXPECT_EQ("{[1,4]~,[6,9]~}", dump(e));
}

/* The lowest and highest numbers have no neighbour on the outer side: a
 * merge across them would wrap to the other end of the range. */
TEST_F(IntervalListTest, RangeEndsDoNotWrap)
{
    const int64_t lo = INT64_MIN;
    const int64_t hi = INT64_MAX;
    const std::string dumpLo = std::to_string(lo);
    const std::string dumpHi = std::to_string(hi);

    /* the serialized list [0,2] [5,MAX] [MIN,10] */
    VRAKSequenceNumberIntervalList *l = make();
    char bytes[48];
    // Each entry is four 32-bit words: high and low of the first number, then high and low of the
    // last. In the second entry the low word -1 is 0xFFFFFFFF, which makes its end the highest
    // number. The third overlaps both others and supplies the missing 3 and 4, so one interval
    // remains.
    const int32_t entries[12] = {0, 0, 0, 2, 0, 5, INT32_MAX, -1, INT32_MIN, 0, 0, 10};
    memcpy(bytes, entries, sizeof(entries));
    VRAKBuffer in = {48, bytes};
    ASSERT_EQ(1, VRAKSequenceNumberIntervalList_fromBuffer(l, &in));
    EXPECT_EQ("{[" + dumpLo + "," + dumpHi + "]}", dump(l));
    EXPECT_TRUE(contains(l, lo));
    EXPECT_TRUE(contains(l, hi));
    EXPECT_TRUE(contains(l, 1));

    /* single numbers at both ends next to intervals holding the other end */
    VRAKSequenceNumberIntervalList *m = make();
    ASSERT_NE(nullptr, add(m, hi));
    ASSERT_NE(nullptr, add(m, lo));
    // With plain 64-bit arithmetic the successor of the highest number would be the lowest, and
    // the two would look adjacent. They must stay separate, sorted with the lowest first whatever
    // the order of insertion.
    EXPECT_EQ("{[" + dumpLo + "," + dumpLo + "],[" + dumpHi + "," + dumpHi + "]}", dump(m));
    ASSERT_NE(nullptr, add(m, hi - 1));
    ASSERT_NE(nullptr, add(m, lo + 1));
    EXPECT_EQ("{[" + dumpLo + "," + std::to_string(lo + 1) + "],[" + std::to_string(hi - 1) + "," + dumpHi + "]}",
              dump(m));
    // Removing an outermost number can only shrink its interval inwards, since there is no number
    // beyond it to form a second part.
    EXPECT_EQ(1, remove(m, hi));
    EXPECT_EQ(1, remove(m, lo));
    EXPECT_EQ("{[" + std::to_string(lo + 1) + "," + std::to_string(lo + 1) + "],[" + std::to_string(hi - 1) + "," +
                  std::to_string(hi - 1) + "]}",
              dump(m));

    /* a window over the whole range still trims: the span does not wrap */
    VRAKSequenceNumberIntervalList *w = make(0, 0, 4);
    // The distance from the lowest to the highest number is 2^64 - 1. Held in a signed 64-bit
    // value it would read as -1, which looks smaller than the window of 4, and nothing would be
    // trimmed.
    ASSERT_NE(nullptr, add(w, lo));
    ASSERT_NE(nullptr, add(w, hi));
    EXPECT_EQ("{[" + dumpHi + "," + dumpHi + "]}", dump(w));
}

// The position of an iteration is kept in the list, so a deletion has to move it along when it
// removes the interval it points at. Collecting the first numbers proves that no interval is
// skipped or visited twice.
TEST_F(IntervalListTest, DeletingTheIntervalTheIterationStandsOn)
{
    VRAKSequenceNumberIntervalList *l = make();
    for (int64_t v : {1, 3, 5, 7}) {
        ASSERT_NE(nullptr, add(l, v));
    }
    /* delete every interval while walking: each getNext continues after the
     * deleted one */
    std::vector<int64_t> seen;
    for (VRAKSequenceNumberInterval *i = VRAKSequenceNumberIntervalList_getFirstInterval(l); i != nullptr;
         i = VRAKSequenceNumberIntervalList_getNextInterval(l)) {
        // Take the value before the removal. Each interval here is a single number, so removing it
        // ends the interval, and i must not be read afterwards.
        seen.push_back(value(i->firstSn));
        ASSERT_EQ(1, remove(l, value(i->firstSn)));
    }
    EXPECT_EQ((std::vector<int64_t>{1, 3, 5, 7}), seen);
    EXPECT_EQ("{}", dump(l));

    /* deleting a neighbour merged away under the iteration */
    for (int64_t v : {1, 3, 5}) {
        ASSERT_NE(nullptr, add(l, v));
    }
    // Sets the iteration position on [1,1], the interval that the next insertion melts together
    // with [3,3].
    VRAKSequenceNumberInterval *first = VRAKSequenceNumberIntervalList_getFirstInterval(l);
    ASSERT_EQ(1, value(first->firstSn));
    ASSERT_NE(nullptr, add(l, 2)); /* [1,1] and [3,3] melt into one */
    // Whichever of the two records survived the merge, [5,5] still lies ahead, so the walk cannot
    // be over yet.
    VRAKSequenceNumberInterval *next = VRAKSequenceNumberIntervalList_getNextInterval(l);
    ASSERT_NE(nullptr, next);
    EXPECT_NE(nullptr, next);
    /* whatever the merge kept, the walk stays inside the list */
    int guard = 0;
    // The guard turns an endless walk into a failure: after ten steps without reaching null the
    // loop stops with guard at 11, and the check below rejects it.
    while (next != nullptr && guard++ < 10) {
        next = VRAKSequenceNumberIntervalList_getNextInterval(l);
    }
    EXPECT_LT(guard, 10);
}

TEST_F(IntervalListTest, WindowKeepsTheNewestNumbers)
{
    // A window of 4 covers the highest number and the three below it, so after 6 only 3 to 6
    // remain. It limits the span and not the count: numbers missing inside it do not make room for
    // older ones.
    VRAKSequenceNumberIntervalList *l = make(0, 0, 4);
    ASSERT_NE(nullptr, l);
    for (int64_t v = 1; v <= 6; ++v) {
        ASSERT_NE(nullptr, add(l, v));
    }
    EXPECT_EQ("{[3,6]}", dump(l));
    int32_t existed = -1;
    // 2 lies below the full window and is not inserted. The call still returns the first interval
    // and existed = 0, so a non-null result does not prove that the number is now in the list.
    VRAKSequenceNumberInterval *i = add(l, 2, nullptr, &existed);
    ASSERT_NE(nullptr, i);
    EXPECT_EQ(0, existed);
    EXPECT_EQ(3, value(i->firstSn));
    EXPECT_EQ(6, value(i->lastSn));
    EXPECT_EQ("{[3,6]}", dump(l));
    /* a jump far ahead trims whole intervals at once */
    ASSERT_NE(nullptr, add(l, 1000000000000LL));
    EXPECT_EQ("{[1000000000000,1000000000000]}", dump(l));
    /* a range is added whole; the owner trims with adjustWindow */
    ASSERT_TRUE(addRange(l, 999999999990LL, 999999999999LL));
    EXPECT_EQ("{[999999999990,1000000000000]}", dump(l));
    ASSERT_EQ(1, VRAKSequenceNumberIntervalList_adjustWindow(l));
    EXPECT_EQ("{[999999999997,1000000000000]}", dump(l));
    /* a number that falls out at once answers like the short cut */
    VRAKSequenceNumberIntervalList *m = make(0, 0, 4);
    // [10,10] does not fill the window yet, but 1 is still below 10 - 3 = 7, so it cannot stay.
    // The caller sees the same answer as for a number below a full window.
    ASSERT_NE(nullptr, add(m, 10));
    i = add(m, 1, nullptr, &existed);
    ASSERT_NE(nullptr, i);
    EXPECT_EQ(0, existed);
    EXPECT_EQ("{[10,10]}", dump(m));
    /* window trimming keeps user data */
    VRAKSequenceNumberIntervalList *u = make(0, 0, 3);
    ASSERT_TRUE(addRange(u, 1, 2, "A"));
    // With a window of 3, the arrival of 4 makes 2 the lowest number allowed. [1,2]A is cut to
    // [2,2]A instead of being dropped whole.
    ASSERT_NE(nullptr, add(u, 4, "B"));
    EXPECT_EQ("{[2,2]A,[4,4]B}", dump(u));
}

TEST_F(IntervalListTest, OrderedListWithAWindowIsRefused)
{
    // Ordered insertion and a window exclude each other, and a negative window is refused as well.
    EXPECT_EQ(nullptr, make(1, 0, 4));
    EXPECT_EQ(nullptr, make(0, 0, -1));
    VRAKSequenceNumberIntervalList *l = make(1);
    l->windowSize = 4; /* set behind the constructor's back */
    // The combination is checked again on insertion, so changing the field later does not get past
    // the constructor's refusal.
    EXPECT_EQ(nullptr, add(l, 1));
}

/* ---- User data: history, update, expiration ----------------------------------------- */

TEST_F(IntervalListTest, HistoryDepthOneKeepsOnlyTheNewestUserData)
{
    // With a depth of 1, at most one interval keeps user data. The older one loses its data but
    // not its numbers, and as a plain interval it may then join its neighbours.
    VRAKSequenceNumberIntervalList *l = make(0, 1);
    ASSERT_NE(nullptr, add(l, 1, "A"));
    ASSERT_NE(nullptr, add(l, 3, "B"));
    EXPECT_EQ("{[1,1],[3,3]B}", dump(l));
    ASSERT_NE(nullptr, add(l, 2));
    // A plain insertion does not count as newer user data, so B survives and 2 joins [1,1] only.
    EXPECT_EQ("{[1,2],[3,3]B}", dump(l));
    ASSERT_NE(nullptr, add(l, 4, "C"));
    /* B's removal lets [3,3] melt into [1,2] */
    EXPECT_EQ("{[1,3],[4,4]C}", dump(l));
    // The list remembers the interval with the newest user data. That pointer has to follow to
    // [4,4], or the next insertion with data would strip the wrong interval.
    EXPECT_EQ(4, value(l->lastUserDataInterval->firstSn));

    /* ordered insertion too */
    VRAKSequenceNumberIntervalList *o = make(1, 1);
    ASSERT_NE(nullptr, add(o, 2, "A"));
    ASSERT_NE(nullptr, add(o, 4, "B"));
    // 2 gives [1,2]A, then 4 fills 3 and 4 with B. A is dropped because the depth is 1, and [1,2]
    // stays separate because B is still there.
    EXPECT_EQ("{[1,2],[3,4]B}", dump(o));
}

TEST_F(IntervalListTest, UpdateIntervalUserData)
{
    VRAKSequenceNumberIntervalList *l = make();
    ASSERT_TRUE(addRange(l, 1, 3));
    ASSERT_TRUE(addRange(l, 4, 6, "A"));
    ASSERT_TRUE(addRange(l, 7, 9, "B"));
    // The result is overwritten at once, but the call is needed: it puts the iteration on [1,3],
    // from which getNextInterval reaches [4,6].
    VRAKSequenceNumberInterval *middle = VRAKSequenceNumberIntervalList_getFirstInterval(l);
    middle = VRAKSequenceNumberIntervalList_getNextInterval(l);
    VRAKBuffer b = {1, (char *)"B"};
    // Changing A to B makes [4,6] compatible with [7,9]B, and the two join. Go on with the
    // returned interval: the one passed in may have been merged away.
    VRAKSequenceNumberInterval *i = VRAKSequenceNumberIntervalList_updateIntervalUserData(l, middle, &b, nullptr);
    ASSERT_NE(nullptr, i);
    EXPECT_EQ("{[1,3],[4,9]B}", dump(l));
    EXPECT_EQ(4, value(i->firstSn));
    // A null buffer removes the user data, which makes [4,9] plain and lets it join [1,3].
    i = VRAKSequenceNumberIntervalList_updateIntervalUserData(l, i, nullptr, nullptr);
    EXPECT_EQ("{[1,9]}", dump(l));
}

TEST_F(IntervalListTest, ExpiredUserDataIsInvalidatedAndMerged)
{
    VRAKSequenceNumberIntervalList *l = make();
    const ORXNtpTime t10 = {10, 0};
    const ORXNtpTime t20 = {20, 0};
    const ORXNtpTime t30 = {30, 0};
    ASSERT_TRUE(addRange(l, 1, 2, "A", nullptr, &t10));
    ASSERT_TRUE(addRange(l, 3, 4, "B", nullptr, &t20));
    ASSERT_TRUE(addRange(l, 5, 6, "C", nullptr, &t30));
    // Has no expiration and stays valid through all the times below, which also keeps it apart
    // from the invalid intervals.
    ASSERT_TRUE(addRange(l, 8, 9, nullptr));
    const ORXNtpTime t5 = {5, 0};
    EXPECT_EQ(nullptr, VRAKSequenceNumberIntervalList_getFirstExpiredInterval(l, &t5));
    const ORXNtpTime t15 = {15, 0};
    VRAKSequenceNumberInterval *e = VRAKSequenceNumberIntervalList_getFirstExpiredInterval(l, &t15);
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(1, value(e->firstSn));
    VRAKSequenceNumberIntervalList_invalidateExpiredUserData(l, &t15);
    // At 15 only the interval expiring at 10 is affected. Its neighbour [3,4] is still valid, so
    // the two stay separate.
    EXPECT_EQ("{[1,2]~,[3,4]B,[5,6]C,[8,9]}", dump(l));
    const ORXNtpTime t25 = {25, 0};
    VRAKSequenceNumberIntervalList_invalidateExpiredUserData(l, &t25);
    // Once [3,4] expires too, it joins [1,2] although their user data differed: two invalid
    // neighbours count as equal.
    EXPECT_EQ("{[1,4]~,[5,6]C,[8,9]}", dump(l));
    /* an invalid interval is not compatible with a valid addition */
    ASSERT_NE(nullptr, add(l, 7));
    // 7 touches [5,6]C and [8,9] and joins only the plain one.
    EXPECT_EQ("{[1,4]~,[5,6]C,[7,9]}", dump(l));
    const ORXNtpTime t35 = {35, 0};
    VRAKSequenceNumberIntervalList_invalidateExpiredUserData(l, &t35);
    EXPECT_EQ("{[1,6]~,[7,9]}", dump(l));
    // Intervals already invalidated are not reported as expired again, so a loop that handles
    // expired intervals one by one comes to an end.
    EXPECT_EQ(nullptr, VRAKSequenceNumberIntervalList_getFirstExpiredInterval(l, &t35));
    /* deleting inside an invalid interval keeps both parts invalid */
    ASSERT_EQ(1, remove(l, 3));
    EXPECT_EQ("{[1,2]~,[4,6]~,[7,9]}", dump(l));
}

TEST_F(IntervalListTest, ExhaustedPoolsFailWithoutDamage)
{
    // This pool gives out two interval records and then fails, which puts the third interval out
    // of reach.
    VRAKFastBufferPoolProperty bounded = {{2, 2, 0}, 0, 0, 0, 0};
    VRAKFastBufferPool *pool =
        VRAKFastBufferPool_newWithParams((int32_t)sizeof(VRAKSequenceNumberInterval), 8, nullptr, nullptr, nullptr,
                                         nullptr, &bounded, "struct VRAKSequenceNumberInterval", 0);
    ASSERT_NE(nullptr, pool);
    // Lives on the stack with a pool of its own, so it stays out of lists_ and must be finalized
    // here before that pool is deleted.
    VRAKSequenceNumberIntervalList list;
    ASSERT_EQ(1, VRAKSequenceNumberIntervalList_initialize(&list, &description_, pool, userDataPool_, 0, 0));
    ASSERT_NE(nullptr, add(&list, 1));
    ASSERT_NE(nullptr, add(&list, 5));
    // The list already uses both records for [1,1] and [5,5], and 9 touches neither, so it would
    // need a third.
    EXPECT_EQ(nullptr, add(&list, 9));
    EXPECT_TRUE(logged("new interval"));
    EXPECT_EQ("{[1,1],[5,5]}", dump(&list));
    /* growing an interval needs no record */
    ASSERT_NE(nullptr, add(&list, 2));
    /* splitting does: the interval is left whole */
    ASSERT_TRUE(addRange(&list, 6, 8));
    // Taking 6 out of [5,8] would leave [5,5] and [7,8], one record more than the pool has. The
    // failure must come before the interval is shortened, or numbers would be lost.
    EXPECT_EQ(0, remove(&list, 6));
    EXPECT_EQ("{[1,2],[5,8]}", dump(&list));
    /* a gap interval cannot be made: assertInterval reports the failure */
    ASSERT_TRUE(addRange(&list, 3, 3, "A") == 0);
    EXPECT_EQ("{[1,2],[5,8]}", dump(&list));
    // Returns both records to the local pool. It has to happen before the count below is read and
    // the pool is deleted.
    VRAKSequenceNumberIntervalList_finalize(&list);
    EXPECT_EQ(0u, list.magic);
    VRAKSequenceNumberIntervalList_finalize(&list); /* twice is harmless */
    VRAKFastBufferPoolInfo info;
    VRAKFastBufferPool_getInfo(pool, &info);
    EXPECT_EQ(0, info.buffersInUse);
    VRAKFastBufferPool_delete(pool);
}

/* ---- Printing ------------------------------------------------------------------------ */

TEST_F(IntervalListTest, PrintCompactAndDescribed)
{
    VRAKSequenceNumber s = {1, 2};
    // Empties the captured log so that the comparison sees the output of this one call. The
    // compact form must match exactly, without a name or a line end.
    logtest::clearCaptured();
    VRAKSequenceNumber_print(&s, ORX_LOG_PRINT_DESCRIPTOR_COMPACT_SENTINEL, 0);
    EXPECT_EQ("(0X00000001,00000002)", logtest::allLogged());
    logtest::clearCaptured();
    VRAKSequenceNumber_print(&s, "sn", 0);
    // Searches instead of comparing the whole text, so anything logged around the described form
    // does not matter.
    EXPECT_NE(std::string::npos, logtest::allLogged().find("sn: (0X00000001,00000002)\n"));

    VRAKSequenceNumberIntervalList *l = make();
    ASSERT_TRUE(addRange(l, 1, 4));
    ASSERT_TRUE(addRange(l, 0x100000000LL, 0x100000001LL));
    // The list prints to standard output and not to the log, hence the different capture. Its
    // format has no comma between intervals, unlike dump().
    testing::internal::CaptureStdout();
    VRAKSequenceNumberIntervalList_print(l);
    EXPECT_EQ("{[1,4][4294967296,4294967297]}", testing::internal::GetCapturedStdout());
}

/* ---- Whole-list operations ------------------------------------------------------------------ */

TEST_F(IntervalListTest, ToBufferAndFromBuffer)
{
    VRAKSequenceNumberIntervalList *l = make();
    ASSERT_TRUE(addRange(l, 1, 4, "A"));
    ASSERT_TRUE(addRange(l, 5, 9, "B"));
    ASSERT_EQ("{[1,4]A,[5,9]B}", dump(l));
    char bytes[64];
    VRAKBuffer b = {0, bytes};
    // The fourth argument set to 1 writes adjacent intervals as one run. [1,4]A and [5,9]B become
    // the single 16-byte entry 1..9, since the serialized form carries no user data.
    ASSERT_EQ(1, VRAKSequenceNumberIntervalList_toBuffer(l, &b, sizeof(bytes), 1, 0));
    ASSERT_EQ(16, b.length);
    int32_t words[4];
    // Copying avoids reading the char array through an int32_t pointer, for which it need not be
    // aligned.
    memcpy(words, bytes, 16);
    EXPECT_EQ(0, words[0]);
    EXPECT_EQ(1, words[1]);
    EXPECT_EQ(0, words[2]);
    EXPECT_EQ(9, words[3]);
    // Without joining, each interval gets its own entry, so the second one starts at byte 16 with
    // 5..9.
    ASSERT_EQ(1, VRAKSequenceNumberIntervalList_toBuffer(l, &b, sizeof(bytes), 0, 0));
    ASSERT_EQ(32, b.length);
    memcpy(words, bytes + 16, 16);
    EXPECT_EQ(5, words[1]);
    EXPECT_EQ(9, words[3]);

    /* too small: the first entry only, or half an entry */
    EXPECT_EQ(0, VRAKSequenceNumberIntervalList_toBuffer(l, &b, 16, 0, 0));
    EXPECT_EQ(16, b.length);
    EXPECT_TRUE(logged("reached maximum buffer length"));
    // With the last argument set to 1, filling the buffer counts as success. 24 bytes hold one
    // entry and half of the next, so such output may end inside an entry, and fromBuffer refuses
    // that length.
    EXPECT_EQ(1, VRAKSequenceNumberIntervalList_toBuffer(l, &b, 24, 0, 1));
    EXPECT_EQ(24, b.length);

    VRAKSequenceNumberIntervalList *empty = make();
    EXPECT_EQ(1, VRAKSequenceNumberIntervalList_toBuffer(empty, &b, sizeof(bytes), 1, 0));
    EXPECT_EQ(0, b.length);

    /* (1,3) and (4,6) read back as one interval, joining what is there */
    VRAKSequenceNumberIntervalList *r = make();
    ASSERT_TRUE(addRange(r, 20, 20));
    const int32_t entries[8] = {0, 1, 0, 3, 0, 4, 0, 6};
    memcpy(bytes, entries, sizeof(entries));
    VRAKBuffer in = {32, bytes};
    // Reading adds to the list and does not replace its contents, which is why 20 is still there.
    ASSERT_EQ(1, VRAKSequenceNumberIntervalList_fromBuffer(r, &in));
    EXPECT_EQ("{[1,6],[20,20]}", dump(r));
}

TEST_F(IntervalListTest, FromBufferRefusesTruncatedOrInconsistentInput)
{
    VRAKSequenceNumberIntervalList *l = make();
    ASSERT_TRUE(addRange(l, 100, 100));
    char bytes[48];
    const int32_t entries[12] = {0, 1, 0, 3, 0, 9, 0, 5, 0, 20, 0, 30};
    memcpy(bytes, entries, sizeof(entries));
    // An entry takes 16 bytes, so any length that is not a multiple is refused. -16 is a multiple
    // and has to be caught by its sign.
    for (int32_t length : {-16, 1, 8, 15, 17, 24, 47}) {
        VRAKBuffer in = {length, bytes};
        EXPECT_EQ(0, VRAKSequenceNumberIntervalList_fromBuffer(l, &in)) << length;
    }
    EXPECT_TRUE(logged("incorrect buffer length"));
    /* the second entry has last below first: nothing is added */
    VRAKBuffer in = {48, bytes};
    // The entries 1..3 and 20..30 are valid, yet neither is added because 9..5 is not. Input is
    // accepted as a whole or not at all.
    EXPECT_EQ(0, VRAKSequenceNumberIntervalList_fromBuffer(l, &in));
    EXPECT_EQ("{[100,100]}", dump(l));
    // A null pointer is an error only when the length promises data. With length 0 it is an empty
    // list and succeeds.
    VRAKBuffer none = {16, nullptr};
    EXPECT_EQ(0, VRAKSequenceNumberIntervalList_fromBuffer(l, &none));
    VRAKBuffer zero = {0, nullptr};
    EXPECT_EQ(1, VRAKSequenceNumberIntervalList_fromBuffer(l, &zero));
    EXPECT_EQ("{[100,100]}", dump(l));
}

TEST_F(IntervalListTest, IntersectionAndDifference)
{
    VRAKSequenceNumberIntervalList *a = make();
    VRAKSequenceNumberIntervalList *b = make();
    VRAKSequenceNumberIntervalList *r = make();
    ASSERT_TRUE(addRange(a, 1, 10));
    ASSERT_TRUE(addRange(b, 3, 4));
    ASSERT_TRUE(addRange(b, 8, 12));
    // [1,10] shares 3..4 with the first interval of b and 8..10 with the second; 11 and 12 fall
    // away.
    ASSERT_EQ(1, VRAKSequenceNumberIntervalList_intersect(r, a, b));
    EXPECT_EQ("{[3,4],[8,10]}", dump(r));
    // r still holds the intersection at this point. The expected result contains none of it, so
    // the operation clears its target first.
    ASSERT_EQ(1, VRAKSequenceNumberIntervalList_substract(r, a, b));
    EXPECT_EQ("{[1,2],[5,7]}", dump(r));

    VRAKSequenceNumberIntervalList *c = make();
    ASSERT_TRUE(addRange(c, 5, 10));
    ASSERT_EQ(1, VRAKSequenceNumberIntervalList_substract(r, a, c));
    EXPECT_EQ("{[1,4]}", dump(r));

    VRAKSequenceNumberIntervalList *d = make();
    ASSERT_TRUE(addRange(d, 20, 30));
    ASSERT_EQ(1, VRAKSequenceNumberIntervalList_intersect(r, a, d));
    EXPECT_EQ("{}", dump(r));

    /* minus an empty list: a copy without user data */
    VRAKSequenceNumberIntervalList *u = make();
    ASSERT_TRUE(addRange(u, 1, 2, "A"));
    ASSERT_TRUE(addRange(u, 5, 6, "B"));
    VRAKSequenceNumberIntervalList *empty = make();
    ASSERT_EQ(1, VRAKSequenceNumberIntervalList_substract(r, u, empty));
    EXPECT_EQ("{[1,2],[5,6]}", dump(r));

    /* the result must be a third list */
    EXPECT_EQ(0, VRAKSequenceNumberIntervalList_intersect(a, a, b));
    EXPECT_EQ(0, VRAKSequenceNumberIntervalList_substract(b, a, b));
    EXPECT_EQ("{[1,10]}", dump(a));
}

TEST_F(IntervalListTest, MergeKeepsUserDataUnlessGivenOther)
{
    VRAKSequenceNumberIntervalList *a = make();
    VRAKSequenceNumberIntervalList *b = make();
    ASSERT_TRUE(addRange(a, 1, 3));
    ASSERT_TRUE(addRange(b, 2, 5));
    ASSERT_TRUE(addRange(b, 7, 7, "A"));
    int32_t added = -1;
    // 4, 5 and 7 are new to a, so the flag is 1. Merging the same list again finds nothing new and
    // sets it to 0, and b is left unchanged in both cases.
    ASSERT_EQ(1, VRAKSequenceNumberIntervalList_merge(a, &added, b));
    EXPECT_EQ(1, added);
    EXPECT_EQ("{[1,5],[7,7]A}", dump(a));
    ASSERT_EQ(1, VRAKSequenceNumberIntervalList_merge(a, &added, b));
    EXPECT_EQ(0, added);
    EXPECT_EQ("{[2,5],[7,7]A}", dump(b));

    VRAKSequenceNumberIntervalList *c = make();
    VRAKBuffer z = {1, (char *)"Z"};
    // User data given explicitly replaces what the source intervals carry, so [7,7]A arrives as
    // [7,7]Z.
    ASSERT_EQ(1, VRAKSequenceNumberIntervalList_mergeWithUserData(c, &added, b, &z, nullptr));
    EXPECT_EQ("{[2,5]Z,[7,7]Z}", dump(c));
    // A list cannot be merged into itself; the call returns 0.
    EXPECT_EQ(0, VRAKSequenceNumberIntervalList_merge(a, &added, a));
}

TEST_F(IntervalListTest, HighestContiguousNumberAndSampleCount)
{
    VRAKSequenceNumberIntervalList *l = make();
    ASSERT_TRUE(addRange(l, 1, 5, "A"));
    ASSERT_TRUE(addRange(l, 6, 8, "B"));
    ASSERT_TRUE(addRange(l, 10, 12));
    // Starts with a value that is no valid answer, which shows that the call writes its result.
    VRAKSequenceNumber h = {7, 7};
    VRAKSequenceNumberIntervalList_findHighestContiguousNumber(l, &h);
    // Counting goes on from 1 across the border between A and B, because only missing numbers end
    // it. 9 is missing, so the answer is 8.
    EXPECT_EQ(8, value(h));
    VRAKSequenceNumberIntervalList *m = make();
    ASSERT_TRUE(addRange(m, 2, 5));
    VRAKSequenceNumberIntervalList_findHighestContiguousNumber(m, &h);
    // 1 itself is missing, so the contiguous run is empty and the result is 0, not 5.
    EXPECT_EQ(0, value(h));

    VRAKSequenceNumberIntervalList *c = make();
    ASSERT_TRUE(addRange(c, 1, 5));
    ASSERT_TRUE(addRange(c, 10, 10));
    EXPECT_EQ(6u, VRAKSequenceNumberIntervalList_getSampleCount(c));
    // Counting must not start or move the iteration kept in the list, so a caller can count in the
    // middle of a walk.
    EXPECT_EQ(nullptr, c->iterationNode);
    VRAKSequenceNumberIntervalList *w = make();
    ASSERT_TRUE(addRange(w, 0xFFFFFFFFLL, 0x100000000LL));
    EXPECT_EQ(2u, VRAKSequenceNumberIntervalList_getSampleCount(w));
}

/* ---- Random sequences against a std::set -------------------------------------------------------- */

void checkInvariants(const VRAKSequenceNumberIntervalList *l, const std::set<int64_t> &model, const char *when)
{
    // Collects every number the intervals cover, to be compared with the model. This is meant for
    // short intervals: one spanning a large range would take forever to expand.
    std::set<int64_t> seen;
    const VRAKSequenceNumberInterval *previous = nullptr;
    int32_t count = 0;
    for (VRAKSkiplistNode *n = VRAKSkiplist_getFirstNode(&l->skiplist); n != nullptr; n = VRAKSkiplistNode_getNext(n)) {
        auto *i = (const VRAKSequenceNumberInterval *)n->userData;
        // Each interval points back to the skiplist node that holds it. Splits and merges have to
        // keep this link right.
        ASSERT_EQ(n, i->skiplistNode) << when;
        ASSERT_LE(value(i->firstSn), value(i->lastSn)) << when;
        if (previous != nullptr) {
            // Strictly ascending and without overlap: each interval starts after the previous one
            // ended.
            ASSERT_LT(value(previous->lastSn), value(i->firstSn)) << when;
            if (value(previous->lastSn) + 1 == value(i->firstSn)) {
                /* adjacent intervals differ, else they would have merged */
                const bool same = previous->valid == i->valid && (!i->valid || userDataOf(previous) == userDataOf(i));
                ASSERT_FALSE(same) << when;
            }
        }
        for (int64_t v = value(i->firstSn); v <= value(i->lastSn); ++v) {
            seen.insert(v);
        }
        previous = i;
        ++count;
    }
    // The list reports its own count; walking the nodes shows whether it kept up with every split
    // and merge.
    ASSERT_EQ(count, VRAKSequenceNumberIntervalList_getIntervalCount(l)) << when;
    ASSERT_EQ(model, seen) << when;
}

TEST_F(IntervalListTest, RandomOperationsAgreeWithASet)
{
    // Plain insertion appears twice, so about half of the insertions with data enabled carry none.
    const char *const data[] = {nullptr, nullptr, "A", "B"};
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        std::mt19937 rng(seed);
        const bool withData = seed % 2 == 0;
        // Odd seeds run without user data and even ones with it. Seeds divisible by 4 also use a
        // history depth of 1, which strips data and causes extra merges.
        VRAKSequenceNumberIntervalList *l = make(0, seed % 4 == 0 ? 1 : 0);
        std::set<int64_t> model;
        for (int step = 0; step < 300; ++step) {
            const int op = (int)(rng() % 10);
            // Sixty possible values over 300 steps make repeats, neighbours and overlaps frequent,
            // which is where the joining rules apply.
            const int64_t v = (int64_t)(rng() % 60);
            const char *ud = withData ? data[rng() % 4] : nullptr;
            std::string when = "seed " + std::to_string(seed) + " step " + std::to_string(step);
            if (op < 4) {
                int32_t existed = -1;
                ASSERT_NE(nullptr, add(l, v, ud, &existed)) << when;
                // Compares with the model before v goes into it; the other way round, each number
                // would seem to have existed.
                ASSERT_EQ(model.count(v) ? 1 : 0, existed) << when;
                model.insert(v);
            } else if (op < 7) {
                const int64_t last = v + (int64_t)(rng() % 12);
                int32_t added = -1;
                ASSERT_EQ(1, addRange(l, v, last, ud, &added)) << when;
                bool fresh = false;
                for (int64_t x = v; x <= last; ++x) {
                    // With |= the insertion runs for each x. A short-circuiting || would stop
                    // filling the model after the first new number.
                    fresh |= model.insert(x).second;
                }
                ASSERT_EQ(fresh ? 1 : 0, added) << when;
            } else if (op < 9) {
                ASSERT_EQ(1, remove(l, v)) << when;
                model.erase(v);
            } else {
                ASSERT_EQ(model.count(v) != 0, contains(l, v)) << when;
            }
            checkInvariants(l, model, when.c_str());
            // A fatal assertion inside checkInvariants leaves only that function, so the test
            // itself has to stop here.
            if (HasFatalFailure()) {
                return;
            }
        }
        ASSERT_EQ(model.size(), VRAKSequenceNumberIntervalList_getSampleCount(l));
        VRAKSequenceNumberIntervalList_clear(l);
        ASSERT_EQ(0, VRAKSequenceNumberIntervalList_getIntervalCount(l));
    }
}

TEST_F(IntervalListTest, RandomOrderedSequencesAgreeWithASet)
{
    const char *const data[] = {nullptr, "A", "B"};
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        std::mt19937 rng(seed);
        VRAKSequenceNumberIntervalList *l = make(1, seed % 2 ? 1 : 0);
        std::set<int64_t> model;
        for (int step = 0; step < 200; ++step) {
            // Starts at 1 because a smaller number fails on an empty ordered list.
            const int64_t v = 1 + (int64_t)(rng() % 400);
            std::string when = "seed " + std::to_string(seed) + " step " + std::to_string(step);
            int32_t existed = -1;
            ASSERT_NE(nullptr, add(l, v, data[rng() % 3], &existed)) << when;
            ASSERT_EQ(model.count(v) ? 1 : 0, existed) << when;
            // Mirrors ordered insertion: the run starts at 1 and reaches v. For a v already
            // covered, nothing changes.
            for (int64_t x = 1; x <= v; ++x) {
                model.insert(x);
            }
            checkInvariants(l, model, when.c_str());
            if (HasFatalFailure()) {
                return;
            }
        }
    }
}

TEST_F(IntervalListTest, RandomWindowedSequencesAgreeWithASet)
{
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        std::mt19937 rng(seed);
        const uint32_t window = 1 + rng() % 10;
        VRAKSequenceNumberIntervalList *l = make(0, 0, (int32_t)window);
        std::set<int64_t> model;
        int64_t base = 0;
        for (int step = 0; step < 300; ++step) {
            base += (int64_t)(rng() % 3);
            // base creeps upwards while v ranges from 5 below it to 9 above, so numbers arrive
            // ahead of the window, inside it and behind it.
            const int64_t v = base + (int64_t)(rng() % 15) - 5;
            std::string when = "seed " + std::to_string(seed) + " step " + std::to_string(step);
            if (rng() % 5 == 0) {
                ASSERT_EQ(1, remove(l, v)) << when;
                model.erase(v);
            } else {
                ASSERT_NE(nullptr, add(l, v)) << when;
                // A number below a full window is dropped. With window 4 and the model {3,4,5,6},
                // the span 6 - 3 = 3 fills the window and 2 is ignored. If 3 had been removed
                // earlier, the span would be 2 and 3 could come back.
                const bool ignored =
                    !model.empty() && *model.rbegin() - *model.begin() >= (int64_t)window - 1 && v < *model.begin();
                if (!ignored) {
                    model.insert(v);
                    // Trims from the low end until the span fits. It stops at the latest when one
                    // number is left, whose span is 0, so the set is not emptied.
                    while (*model.rbegin() - *model.begin() > (int64_t)window - 1) {
                        model.erase(model.begin());
                    }
                }
            }
            checkInvariants(l, model, when.c_str());
            if (HasFatalFailure()) {
                return;
            }
        }
    }
}

TEST_F(IntervalListTest, RandomSetOperationsAndRoundTrip)
{
    for (uint32_t seed = 1; seed <= 30; ++seed) {
        std::mt19937 rng(seed);
        VRAKSequenceNumberIntervalList *a = make();
        VRAKSequenceNumberIntervalList *b = make();
        VRAKSequenceNumberIntervalList *r = make();
        std::set<int64_t> ma, mb;
        for (int k = 0; k < 12; ++k) {
            const int64_t f = (int64_t)(rng() % 80);
            const int64_t t = f + (int64_t)(rng() % 6);
            // Odd rounds fill a and even ones b, giving each list six possibly overlapping ranges.
            VRAKSequenceNumberIntervalList *target = k % 2 ? a : b;
            std::set<int64_t> &m = k % 2 ? ma : mb;
            ASSERT_EQ(1, addRange(target, f, t, rng() % 3 == 0 ? "D" : nullptr));
            for (int64_t x = f; x <= t; ++x) {
                m.insert(x);
            }
        }
        std::set<int64_t> inter, diff, uni = ma;
        for (int64_t x : ma) {
            (mb.count(x) ? inter : diff).insert(x);
        }
        uni.insert(mb.begin(), mb.end());
        ASSERT_EQ(1, VRAKSequenceNumberIntervalList_intersect(r, a, b));
        // Results carry no user data, so checkInvariants also demands that adjacent pieces were
        // joined, even where a or b had a border between differing data.
        checkInvariants(r, inter, "intersect");
        ASSERT_EQ(1, VRAKSequenceNumberIntervalList_substract(r, a, b));
        checkInvariants(r, diff, "substract");

        /* serialized form round trip, with and without joining runs */
        for (int32_t merge = 0; merge <= 1; ++merge) {
            // Room for 64 entries. Six ranges of at most six numbers cover at most 36 numbers, so
            // a cannot have more intervals than fit.
            std::vector<char> bytes(16 * 64);
            VRAKBuffer out = {0, bytes.data()};
            ASSERT_EQ(1, VRAKSequenceNumberIntervalList_toBuffer(a, &out, (int32_t)bytes.size(), merge, 0));
            ASSERT_EQ(0, out.length % 16);
            VRAKSequenceNumberIntervalList *c = make();
            ASSERT_EQ(1, VRAKSequenceNumberIntervalList_fromBuffer(c, &out));
            // Both settings must restore the same numbers. Without joining, adjacent entries are
            // written separately and melt when read, because they come back without user data.
            checkInvariants(c, ma, "round trip");
        }
        // Comes last because it changes a, which the checks above still compare with ma. A null
        // flag pointer is allowed.
        ASSERT_EQ(1, VRAKSequenceNumberIntervalList_merge(a, nullptr, b));
        std::set<int64_t> seenUnion;
        // The highest number possible is 79 + 5 = 84, so asking for 0 to 99 covers the whole union
        // and some numbers that must be absent.
        for (int64_t x = 0; x < 100; ++x) {
            if (contains(a, x)) {
                seenUnion.insert(x);
            }
        }
        ASSERT_EQ(uni, seenUnion);
        if (HasFatalFailure()) {
            return;
        }
    }
}

} // namespace
