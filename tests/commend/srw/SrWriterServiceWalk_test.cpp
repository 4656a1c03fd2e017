/* The destination walk of a write, mode by mode: which writer-locator
 * records it yields and in what order, and the readers it lists on the way. */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "SrWriterServiceWriteTestSupport.h"

namespace {

using namespace srwtest;

/* Three unicast records (destinations 1, 2, 3) and, when wanted, a
 * multicast one (9). Reader 1: records 1 and 2; reader 2: record 3; reader
 * 3: the multicast record; reader 4: no locator. */
class SrwWalkTest : public SrWriterServiceWriteFixture {
protected:
    void SetUp() override { SetUpWith(4); }

    // Locators are added before the readers, which refer to them by weak reference. Their order of
    // creation is also the order the expected lists rely on.
    void build(bool withMulticast)
    {
        const VRAKWeakReference u1 = addLocator(destinationOf(1));
        const VRAKWeakReference u2 = addLocator(destinationOf(2));
        const VRAKWeakReference u3 = addLocator(destinationOf(3));
        // Stays empty without multicast, and reader 3 is then not added, so r3_ must not be used
        // after build(false).
        VRAKWeakReference m = COMMEND_SRW_WEAK_REFERENCE_EMPTY;
        if (withMulticast) m = addLocator(destinationOf(9), true);
        r1_ = addReader({readerGuidOf(1), {u1, u2}});
        r2_ = addReader({readerGuidOf(2), {u3}});
        if (withMulticast) r3_ = addReader({readerGuidOf(3), {}, m});
        r4_ = addReader({readerGuidOf(4), {}});
    }

    /* The destinations yielded, as their slot numbers. */
    std::vector<uint32_t> walk(int32_t mode, const MIGRtpsGuid &directed, const VRAKInlineList *a = nullptr,
                               const VRAKInlineList *b = nullptr)
    {
        std::vector<uint32_t> out;
        Cursors c;
        openCursors(&c);
        COMMENDSrWriterServiceLocatorIterator it;
        EXPECT_EQ(1,
                  COMMENDSrWriterServiceLocatorIterator_initialize(&it, mode, &directed, c.locators, c.readers,
                                                                   c.areas.ro, c.areas.rw, WRITE_OID, a, b, worker_));
        // The longest walk expected yields four records, so 20 steps are ample; an iterator that
        // never reports its end gives a wrong list instead of a hang.
        for (int guard = 0; guard < 20; ++guard) {
            int32_t end = 0;
            EXPECT_EQ(1, COMMENDSrWriterServiceLocatorIterator_next(&it, &end, worker_));
            // Reaching the end is not a failure: next still returns 1 and reports it through end.
            // No record is yielded in that step, so the key must not be read.
            if (end) {
                int32_t again = 0;
                EXPECT_EQ(1, COMMENDSrWriterServiceLocatorIterator_next(&it, &again, worker_));
                EXPECT_EQ(1, again) << "the end stays";
                break;
            }
            // The iterator moves the locator cursor passed to initialize, so after a successful
            // step the cursor's current key is the yielded record.
            const auto *key = (const COMMENDWriterServiceLocatorKey *)VRAKCursor_getKeyFnc(c.locators);
            out.push_back(key->locatorWR.slot);
        }
        // Read before the cursors are closed, because the read-write area is reached through them.
        pendingListSize_ = VRAKInlineList_getSize(&c.areas.rw->unicastPendingAckList);
        closeCursors(&c);
        return out;
    }

    VRAKWeakReference r1_{}, r2_{}, r3_{}, r4_{};
    int32_t pendingListSize_ = 0;
};

struct WalkCase {
    const char *name;
    bool withMulticast;
    int32_t mode;
    int reader; /* directed reader 1..4; 0 none; 5 a reader the writer does not match */
    std::vector<uint32_t> yielded;
};
// GoogleTest finds this overload by argument lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const WalkCase &c, std::ostream *os) { *os << c.name; }

// SrwWalkTest already brings in the plain test base, so the parameter comes from
// WithParamInterface; TestWithParam would add a second one.
class SrwWalkModeTest : public SrwWalkTest, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(SrwWalkModeTest, YieldsItsRecordsInOrder)
{
    const WalkCase &c = GetParam();
    // Called here and not in SetUp, because the records depend on the case.
    build(c.withMulticast);
    const MIGRtpsGuid directed = c.reader == 0 ? MIGRtpsGuid{0, 0, 0, 0} : readerGuidOf((uint32_t)c.reader);
    EXPECT_EQ(c.yielded, walk(c.mode, directed)) << cfgtest::allLogged();
}

// A walk directed to reader 1 yields 1 and 2 but not 3, which belongs to reader 2. The multicast
// record 9 ends each directed walk that has one, even for an unmatched reader or one without
// locators. The filtered mode with null lists and no multicast yields nothing.
INSTANTIATE_TEST_SUITE_P(
    Modes, SrwWalkModeTest,
    ::testing::Values(WalkCase{"DirectedToTwoUnicastThenMulticast", true, COMMEND_SRW_WALK_DIRECTED, 1, {1, 2, 9}},
                      WalkCase{"DirectedToMulticastReader", true, COMMEND_SRW_WALK_DIRECTED, 3, {9}},
                      WalkCase{"DirectedToUnmatchedReader", true, COMMEND_SRW_WALK_DIRECTED, 5, {9}},
                      WalkCase{"DirectedToUnmatchedWithoutMulticast", false, COMMEND_SRW_WALK_DIRECTED, 5, {}},
                      WalkCase{"DirectedToReaderWithoutLocators", true, COMMEND_SRW_WALK_DIRECTED, 4, {9}},
                      WalkCase{"AllUnicastFirst", true, COMMEND_SRW_WALK_ALL, 0, {1, 2, 3, 9}},
                      WalkCase{"AllWithoutMulticast", false, COMMEND_SRW_WALK_ALL, 0, {1, 2, 3}},
                      WalkCase{"MulticastOnly", true, COMMEND_SRW_WALK_MULTICAST, 0, {9}},
                      WalkCase{"ListsAbsentWithoutMulticast", false, COMMEND_SRW_WALK_FILTERED_LISTS, 0, {}}),
    [](const ::testing::TestParamInfo<WalkCase> &caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(SrwWalkTest, DirectedReaderWithoutLocatorsOwesAnAcknowledgement)
{
    build(true);
    EXPECT_EQ((std::vector<uint32_t>{9}), walk(COMMEND_SRW_WALK_DIRECTED, readerGuidOf(4)));
    // Reader 4 contributes no record of its own, yet the walk puts it on the writer's pending
    // list; the count was saved in walk before the cursors closed.
    EXPECT_EQ(1, pendingListSize_);
    // The reader's own node must name a list as well, so the link is checked from both sides.
    EXPECT_NE(nullptr, reader(r4_).writerListNode.inlineList);
}

/* Filtered lists: the multicast records, then list A's readers' unicast
 * records, then list B's; empty and stale nodes skipped. */
TEST_F(SrwWalkTest, ListedReadersAfterTheMulticastRecords)
{
    build(true);
    VRAKInlineList a, b;
    VRAKInlineList_init(&a);
    VRAKInlineList_init(&b);
    EXPECT_EQ((std::vector<uint32_t>{9}), walk(COMMEND_SRW_WALK_FILTERED_LISTS, {}, &a, &b)) << "both empty";

    // The lists link these nodes directly, so the array must outlive their use, and a node can be
    // in one list at a time.
    VRAKInlineListWRNode nodes[4]{};
    nodes[0].weakReference = r2_;
    VRAKInlineList_addNodeToBackEA(&b, &nodes[0].node);
    EXPECT_EQ((std::vector<uint32_t>{9, 3}), walk(COMMEND_SRW_WALK_FILTERED_LISTS, {}, &a, &b));

    /* A: reader 1, an empty node, a reader that is gone; B: reader 2. */
    nodes[1].weakReference = r1_;
    COMMENDSrWriterService_clearWeakReference(&nodes[2].weakReference);
    // Names a slot 100 past reader 1's, far beyond the four readers built, so the lookup finds no
    // reader.
    nodes[3].weakReference = VRAKWeakReference{r1_.manager, r1_.slot + 100, 7};
    VRAKInlineList_addNodeToBackEA(&a, &nodes[1].node);
    VRAKInlineList_addNodeToBackEA(&a, &nodes[2].node);
    VRAKInlineList_addNodeToBackEA(&a, &nodes[3].node);
    // Reader 1 gives 1 and 2, the two unusable nodes give nothing, and the walk still goes on to
    // list B, where reader 2 gives 3.
    EXPECT_EQ((std::vector<uint32_t>{9, 1, 2, 3}), walk(COMMEND_SRW_WALK_FILTERED_LISTS, {}, &a, &b))
        << cfgtest::allLogged();

    /* A listed reader reached by multicast adds nothing of its own. */
    VRAKInlineList_removeNodeEA(&b, &nodes[0].node);
    // Changed while the node is out of the list; it was unlinked first because adding a node that
    // is still linked would corrupt the list.
    nodes[0].weakReference = r3_;
    VRAKInlineList_addNodeToBackEA(&b, &nodes[0].node);
    // Record 9 appears once, from the multicast part, and is not yielded again for reader 3.
    EXPECT_EQ((std::vector<uint32_t>{9, 1, 2}), walk(COMMEND_SRW_WALK_FILTERED_LISTS, {}, &a, &b));
}

} // namespace
