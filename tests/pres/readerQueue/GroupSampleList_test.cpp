// Group-ordered sample list: the run count after every removal from every
// small list (judged against a recount), iterators over removed nodes and
// state masks, and two threads walking the group order at once under the
// group's lock.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pres/readerQueue/GroupSampleList.h"

namespace {

constexpr int32_t kRead = 1;
constexpr int32_t kNotRead = 2;
constexpr int32_t kAny = 0xFFFF;

/* A committed sample of reader `reader` (a letter), as a queue entry holds it. */
struct Sample {
    PRESReaderQueueGroupSampleNode node;
    char reader;
    int32_t sampleState = kNotRead;
    int32_t viewState = 1;
    int32_t instanceState = 1;
    int index = 0;
};

const char kReaders[] = "ABC";

struct Group {
    PRESReaderQueueGroupSampleList list;
    std::vector<Sample> samples;

    /* Commits one sample per letter of order, in that order. */
    explicit Group(const std::string &order, const std::string &read = "") : samples(order.size())
    {
        PRESReaderQueueGroupSampleList_initialize(&list);
        for (size_t i = 0; i < order.size(); ++i) {
            Sample &s = samples[i];
            s.reader = order[i];
            s.index = (int)i;
            if (i < read.size() && read[i] == 'r') s.sampleState = kRead;
            s.node = {};
            s.node.reader = &kReaders[order[i] - 'A'];
            s.node.sampleState = &s.sampleState;
            s.node.viewState = &s.viewState;
            s.node.instanceState = &s.instanceState;
            PRESReaderQueueVirtualReader_addSampleEntry(&list, &s.node);
        }
    }

    static Sample *of(PRESReaderQueueGroupSampleNode *node) { return reinterpret_cast<Sample *>(node); }

    std::string order() const
    {
        std::string out;
        for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&list.samples); n != nullptr; n = n->next) {
            out += of(reinterpret_cast<PRESReaderQueueGroupSampleNode *>(n))->reader;
        }
        return out;
    }

    static int32_t runsOf(const std::string &order)
    {
        int32_t runs = 0;
        for (size_t i = 0; i < order.size(); ++i) {
            if (i == 0 || order[i] != order[i - 1]) ++runs;
        }
        return runs;
    }
};

/* Every list of up to five samples of three readers, every node removed in
 * turn: the run count kept equals the runs recounted. */
TEST(GroupSampleListTest, RunCountFollowsEveryRemoval)
{
    std::vector<std::string> orders = {""};
    for (int length = 1; length <= 5; ++length) {
        std::vector<std::string> next;
        for (const std::string &o : orders) {
            if ((int)o.size() != length - 1) continue;
            for (char c : std::string("ABC")) next.push_back(o + c);
        }
        orders.insert(orders.end(), next.begin(), next.end());
    }
    for (const std::string &order : orders) {
        if (order.empty()) continue;
        for (size_t victim = 0; victim < order.size(); ++victim) {
            Group g(order);
            ASSERT_EQ(g.list.runCount, Group::runsOf(order)) << order;
            PRESReaderQueueVirtualReader_removeSampleEntry(&g.list, &g.samples[victim].node);
            std::string rest = order;
            rest.erase(victim, 1);
            ASSERT_EQ(g.order(), rest);
            ASSERT_EQ(g.list.runCount, Group::runsOf(rest)) << order << " without " << victim;
            ASSERT_EQ(g.list.samples.size, (int32_t)rest.size());
        }
    }
    /* The case worth naming: one sample of B between two of A. */
    Group g("ABA");
    PRESReaderQueueVirtualReader_removeSampleEntry(&g.list, &g.samples[1].node);
    EXPECT_EQ(g.list.runCount, 1);
}

TEST(GroupSampleListTest, IteratorsFollowRemovalsAndStateMasks)
{
    Group g("AABCA", "rr.r.");
    EXPECT_EQ(g.list.notReadSamples.size, 2);
    PRESPsReaderQueueGroupSampleIterator *it = PRESPsReaderQueueGroupSampleIterator_new();
    ASSERT_NE(it, nullptr);
    PRESPsReaderQueueGroupSampleIterator_attach(it, &g.list);

    /* NOT_READ only: the walk follows the not-read sublist (samples 2 and 4). */
    std::string walked;
    for (PRESReaderQueueGroupSampleNode *n =
             PRESPsReaderQueueGroupSampleIterator_moveToMatchingSample(it, kNotRead, kAny, kAny);
         n != nullptr;) {
        walked += std::to_string(Group::of(n)->index);
        PRESPsReaderQueueGroupSampleIterator_next(it);
        n = PRESPsReaderQueueGroupSampleIterator_moveToMatchingSample(it, kNotRead, kAny, kAny);
    }
    EXPECT_EQ(walked, "24");
    EXPECT_EQ(it->current, nullptr);

    /* Masks on view and instance states. */
    PRESPsReaderQueueGroupSampleIterator_attach(it, &g.list);
    g.samples[0].viewState = 2;
    g.samples[1].instanceState = 4;
    EXPECT_EQ(Group::of(PRESPsReaderQueueGroupSampleIterator_moveToMatchingSample(it, kAny, 1, 1))->index, 2);
    EXPECT_EQ(Group::of(PRESPsReaderQueueGroupSampleIterator_moveToMatchingSample(it, kRead | kNotRead, 1, 1))->index,
              2);

    /* Removing the node an iterator stands on moves it to the successor; the
     * last node's removal leaves it at the end. */
    PRESPsReaderQueueGroupSampleIterator *other = PRESPsReaderQueueGroupSampleIterator_new();
    ASSERT_NE(other, nullptr);
    PRESPsReaderQueueGroupSampleIterator_attach(other, &g.list);
    PRESReaderQueueVirtualReader_removeSampleEntry(&g.list, &g.samples[2].node);
    EXPECT_EQ(Group::of(it->current)->index, 3);
    EXPECT_EQ(Group::of(other->current)->index, 0) << "an iterator elsewhere stays";
    EXPECT_EQ(g.list.notReadSamples.size, 1);
    PRESReaderQueueVirtualReader_removeSampleEntry(&g.list, &g.samples[3].node);
    PRESReaderQueueVirtualReader_removeSampleEntry(&g.list, &g.samples[4].node);
    EXPECT_EQ(it->current, nullptr);
    /* A node no longer in the list is left alone. */
    PRESReaderQueueVirtualReader_removeSampleEntry(&g.list, &g.samples[4].node);
    EXPECT_EQ(g.list.samples.size, 2);

    PRESPsReaderQueueGroupSampleIterator_delete(it);
    PRESPsReaderQueueGroupSampleIterator_delete(other);
    EXPECT_EQ(g.list.iterators.size, 0);
    PRESPsReaderQueueGroupSampleIterator_delete(nullptr);
}

/* Three readers commit A A B C C A; two threads, each with its own
 * iterator, walk the group order at once under the group's lock while a
 * third marks samples read. Both see the commit order; the run count is 4. */
/* The commit-order number of a test sample: its place in the group. */
void sampleSn(VRAKSequenceNumber *sn, const PRESReaderQueueGroupSampleNode *node)
{
    sn->high = 0;
    sn->low = (uint32_t) reinterpret_cast<const Sample *>(node)->index;
}

/* Reaching an entry of one queue: the iterator steps over that queue's
 * earlier samples, stays when the entry comes before it, and gives up at
 * another queue's sample or the end. Without an iterator kind a read
 * starts in the queue's own order. */
TEST(GroupSampleListTest, ReachingAnEntryStepsOnlyOverItsQueuesEarlierSamples)
{
    Group g("AABAA");
    for (Sample &s : g.samples) {
        s.node.queue = s.node.reader;
        s.node.entry = &s;
    }
    const void *queueA = &kReaders[0];
    const void *queueB = &kReaders[1];
    auto reach = [&](PRESPsReaderQueueGroupSampleIterator *it, const void *queue, int i) {
        const VRAKSequenceNumber sn = {0, (uint32_t)i};
        return PRESPsReaderQueueGroupSampleIterator_reachEntry(it, queue, &g.samples[(size_t)i], &sn, sampleSn);
    };
    PRESPsReaderQueueGroupSampleIterator *it = PRESPsReaderQueueGroupSampleIterator_new();
    ASSERT_NE(it, nullptr);
    PRESPsReaderQueueGroupSampleIterator_attach(it, &g.list);
    EXPECT_EQ(PRESPsReaderQueueGroupSampleIterator_isOnQueue(it, queueA), 1);
    EXPECT_EQ(PRESPsReaderQueueGroupSampleIterator_isOnQueue(it, queueB), 0);
    EXPECT_EQ(reach(it, queueA, 1), 1); /* over sample 0 */
    EXPECT_EQ(Group::of(it->current)->index, 1);
    EXPECT_EQ(reach(it, queueA, 0), 0); /* already passed: the iterator stays */
    EXPECT_EQ(Group::of(it->current)->index, 1);
    EXPECT_EQ(reach(it, queueA, 3), -1); /* stops at B's sample */
    EXPECT_EQ(Group::of(it->current)->index, 2);
    EXPECT_EQ(reach(it, queueB, 2), 1);
    PRESPsReaderQueueGroupSampleIterator_next(it);
    EXPECT_EQ(reach(it, queueA, 4), 1);
    PRESPsReaderQueueGroupSampleIterator_next(it);
    EXPECT_EQ(reach(it, queueA, 4), -1); /* past the end */
    EXPECT_EQ(PRESPsReaderQueueGroupSampleIterator_isOnQueue(it, queueA), 0);
    PRESPsReaderQueueGroupSampleIterator_delete(it);

    PRESPsReaderQueueGroupSampleIterator stale{};
    PRESPsReaderQueueGroupSampleIterator *none = &stale;
    EXPECT_EQ(PRESReaderQueueGroupSampleList_startRead(&g.list, &none, nullptr, kAny, kAny, kAny), 1);
    EXPECT_EQ(none, nullptr);
}

TEST(GroupSampleListTest, TwoThreadsWalkTheGroupOrderAtOnce)
{
    Group g("AABCCA");
    std::mutex groupLock;
    EXPECT_EQ(g.list.runCount, 4);
    auto walk = [&](std::string *seen) {
        PRESPsReaderQueueGroupSampleIterator *it = PRESPsReaderQueueGroupSampleIterator_new();
        {
            std::lock_guard<std::mutex> hold(groupLock);
            PRESPsReaderQueueGroupSampleIterator_attach(it, &g.list);
        }
        for (;;) {
            std::lock_guard<std::mutex> hold(groupLock);
            PRESReaderQueueGroupSampleNode *n =
                PRESPsReaderQueueGroupSampleIterator_moveToMatchingSample(it, kAny, kAny, kAny);
            if (n == nullptr) break;
            *seen += Group::of(n)->reader;
            PRESPsReaderQueueGroupSampleIterator_next(it);
        }
        std::lock_guard<std::mutex> hold(groupLock);
        PRESPsReaderQueueGroupSampleIterator_delete(it);
    };
    std::string first, second;
    std::thread t1(walk, &first);
    std::thread t2(walk, &second);
    std::thread reader([&] {
        for (Sample &s : g.samples) {
            std::lock_guard<std::mutex> hold(groupLock);
            s.sampleState = kRead;
            PRESReaderQueueGroupSampleList_markRead(&g.list, &s.node);
        }
    });
    t1.join();
    t2.join();
    reader.join();
    EXPECT_EQ(first, "AABCCA");
    EXPECT_EQ(second, "AABCCA");
    EXPECT_EQ(g.list.runCount, 4);
    EXPECT_EQ(g.list.notReadSamples.size, 0);
    EXPECT_EQ(g.list.iterators.size, 0);
}

} // namespace
