/* Index manager: named indexes over a test comparison (the first byte of the
 * instance handle is the key), condition counts and the triggered and
 * changed lists as samples come, change and go. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "pres/PresLog.h"
#include "pres/readerQueue/IndexManager.h"
#include "pres/readerQueue/IndexManager_impl.h"
#include "support/AllocFailureWalk.h"
#include "support/LogFixture.h"

namespace {

// The two sample states are separate bits, so a condition's mask can accept one or both. NOT_READ
// | READ is 3, and a sample matches when its state ANDed with the mask is not zero.
const int32_t NOT_READ = 2;
const int32_t READ = 1;
const int32_t ANY = PRES_READER_QUEUE_INDEX_ANY_STATE;

// Only byte 0 of the handle is compared, so samples with the same key byte are equal here and
// their order among themselves is left to the index. The bytes are widened before the subtraction,
// so the result stays within -255 to 255 and cannot overflow.
int32_t byKeyByte(const PRESReaderQueueIndexSampleView *a, const PRESReaderQueueIndexSampleView *b, void *)
{
    return (int32_t)a->instanceHandle[0] - (int32_t)b->instanceHandle[0];
}

/* Orders by the key byte descending: a second, different order. */
int32_t byKeyByteDescending(const PRESReaderQueueIndexSampleView *a, const PRESReaderQueueIndexSampleView *b, void *)
{
    return (int32_t)b->instanceHandle[0] - (int32_t)a->instanceHandle[0];
}

// Tests build a fresh view for each call and never keep the one they added. view(5, 1) made for a
// removal has to find the record that add(0, 5, 1) made, so the same key and number must give the
// same identity. Clearing the whole struct first keeps the fields not set here equal between two
// such views.
PRESReaderQueueIndexSampleView view(uint8_t key, int32_t receptionSn, int32_t sampleState = NOT_READ)
{
    PRESReaderQueueIndexSampleView v;
    std::memset(&v, 0, sizeof(v));
    v.sampleState = sampleState;
    v.viewState = 1;
    v.instanceState = 1;
    v.instanceHandle[0] = key;
    v.receptionSequenceNumber.low = (uint32_t)receptionSn;
    v.writerSequenceNumber.low = (uint32_t)receptionSn;
    return v;
}

// The reception number 0 and the NOT_READ state carry no meaning in a condition's key: byKeyByte
// looks at the key byte only, and the states a condition accepts come from its masks.
PRESReaderQueueIndexSampleView keyView(uint8_t key) { return view(key, 0); }

class IndexManagerTest : public logtest::ModuleLogFixture<PRESLog_g_instrumentationMask, PRESLog_g_submoduleMask> {
protected:
    void SetUp() override
    {
        ModuleLogFixture::SetUp();
        PRESReaderQueueIndexManagerProperty p = {{4, -1, 4}, -1, 10, 32};
        manager_ = PRESReaderQueueIndexManager_new(&p);
        ASSERT_NE(manager_, nullptr);
    }
    void TearDown() override
    {
        // Tests leave their indexes, conditions and samples in place, so this call is the only
        // release they get. It runs before the log fixture is torn down, so the fixture is still
        // up while the manager is deleted.
        PRESReaderQueueIndexManager_delete(manager_);
        ModuleLogFixture::TearDown();
    }
    // The index is looked up afresh on each call, so a test can also use this to check that a
    // refused index was not left behind.
    PRESReaderQueueIndex *index(const char *name = "i")
    {
        return PRESReaderQueueIndexManager_findIndex(manager_, name);
    }
    PRESPsIndexCondition *condition(uint8_t key, int32_t sampleMask, const char *name = "i")
    {
        // The key view is a local that ends with this call. The random test later reads the key
        // back through c->key.view, so it relies on the condition holding the key itself.
        PRESReaderQueueIndexSampleView k = keyView(key);
        return PRESReaderQueueIndexManager_createIndexCondition(manager_, &owner_, name, &k, sampleMask, ANY, ANY);
    }
    // The address samples_ + sample stands for the sample and is what getMatchingSamples hands
    // back; sample must stay below 64. True means only that the manager returned 1, which it also
    // does for a record it already holds.
    bool add(int sample, uint8_t key, int32_t sn, int32_t state = NOT_READ)
    {
        PRESReaderQueueIndexSampleView v = view(key, sn, state);
        return PRESReaderQueueIndexManager_addSample(manager_, samples_ + sample, &v) == 1;
    }
    // Collecting into a set makes the checks independent of the order in which conditions joined
    // the list.
    std::set<PRESPsIndexCondition *> members(VRAKInlineList *list)
    {
        std::set<PRESPsIndexCondition *> out;
        for (VRAKInlineListNode *n = VRAKInlineList_getFirst(list); n != nullptr; n = VRAKInlineListNode_getNext(n)) {
            out.insert(PRESReaderQueueIndexManager_conditionFromNode(n));
        }
        return out;
    }
    // Membership is read from the node's link to its list, without a walk. A condition has one
    // list node, so it can be in the triggered list, in the changed list or in neither, but not in
    // both.
    bool triggered(PRESPsIndexCondition *c) { return c->listNode->node.inlineList == &manager_->triggeredList; }
    bool changed(PRESPsIndexCondition *c) { return c->listNode->node.inlineList == &manager_->changedList; }

    PRESReaderQueueIndexManager *manager_ = nullptr;
    int owner_ = 0;
    int samples_[64] = {};
};

TEST_F(IndexManagerTest, IndexNamesAreUniqueUpToTheirFirst254Characters)
{
    ASSERT_EQ(PRESReaderQueueIndexManager_createIndex(manager_, "i", byKeyByte, nullptr, 0, 1), 1);
    EXPECT_EQ(PRESReaderQueueIndexManager_createIndex(manager_, "i", byKeyByte, nullptr, 0, 1), 0);
    EXPECT_TRUE(logtest::logged("index already exists"));

    // Both names have 255 characters and differ only in the last, so they count as the same name.
    // Creating longB is refused while longA exists, deleting by longB removes the index made as
    // longA, and deleting by longA then finds nothing.
    std::string longA(254, 'x'), longB(254, 'x');
    longA += "A";
    longB += "B";
    ASSERT_EQ(PRESReaderQueueIndexManager_createIndex(manager_, longA.c_str(), byKeyByte, nullptr, 0, 1), 1);
    EXPECT_EQ(PRESReaderQueueIndexManager_createIndex(manager_, longB.c_str(), byKeyByte, nullptr, 0, 1), 0);
    EXPECT_EQ(PRESReaderQueueIndexManager_deleteIndex(manager_, longB.c_str()), 1);
    EXPECT_EQ(PRESReaderQueueIndexManager_deleteIndex(manager_, longA.c_str()), 0);
    EXPECT_TRUE(logtest::logged("index not found"));
    EXPECT_EQ(PRESReaderQueueIndexManager_createIndexCondition(manager_, &owner_, "absent", nullptr, ANY, ANY, ANY),
              nullptr);
}

// accepted tells whether createIndex takes the size and alignment; the check happens there, before
// any condition exists.
struct UserDataCase {
    int32_t size;
    int32_t alignment;
    bool accepted;
};

class IndexUserDataTest : public IndexManagerTest, public ::testing::WithParamInterface<UserDataCase> {};

TEST_P(IndexUserDataTest, SizeAndAlignmentOfConditionUserData)
{
    const UserDataCase c = GetParam();
    ASSERT_EQ(PRESReaderQueueIndexManager_createIndex(manager_, "i", byKeyByte, nullptr, c.size, c.alignment),
              c.accepted ? 1 : 0);
    if (!c.accepted) {
        EXPECT_TRUE(logtest::logged("totalSize"));
        // A refused index must not be findable by name afterwards.
        EXPECT_EQ(index(), nullptr);
        return;
    }
    PRESPsIndexCondition *cond = condition(1, ANY);
    ASSERT_NE(cond, nullptr);
    if (c.size == 0) {
        EXPECT_EQ(cond->userData, nullptr);
        return;
    }
    ASSERT_NE(cond->userData, nullptr);
    // The user data has to start on a multiple of the alignment and beyond the end of the
    // condition struct. With size 3 and alignment 64 the struct need not end on a multiple of 64,
    // so there may be a gap between the two.
    EXPECT_EQ((uintptr_t)cond->userData % (uintptr_t)c.alignment, 0u);
    EXPECT_GE((char *)cond->userData, (char *)(cond + 1));
    std::memset(cond->userData, 0xAB, (size_t)c.size); /* the whole area is ours (ASan checks) */
}

// The refused alignments are negative, zero and 3, which is not a power of two. The last case is
// about overflow: 2147483639 + 16 is 2147483655, past the 32-bit maximum of 2147483647, so the
// total has to be refused and not wrap.
INSTANTIATE_TEST_SUITE_P(Cases, IndexUserDataTest,
                         ::testing::Values(UserDataCase{0, 1, true}, UserDataCase{24, 8, true},
                                           UserDataCase{3, 64, true}, UserDataCase{8, -1, false},
                                           UserDataCase{8, 0, false}, UserDataCase{8, 3, false},
                                           UserDataCase{-1, 4, false}, UserDataCase{INT32_MAX - 8, 16, false}));

TEST_F(IndexManagerTest, ConditionCreatedOverExistingSamplesCountsTheMatchingOnes)
{
    ASSERT_EQ(PRESReaderQueueIndexManager_createIndex(manager_, "i", byKeyByte, nullptr, 0, 1), 1);
    // Keys 6 and 8 lie directly on either side of key 7 in the index order, so a scan that starts
    // too early or ends too late would count one of them. Of the three samples with key 7 one is
    // READ, which leaves 2 for the NOT_READ condition.
    ASSERT_TRUE(add(0, 7, 1, NOT_READ));
    ASSERT_TRUE(add(1, 7, 2, READ));
    ASSERT_TRUE(add(2, 7, 3, NOT_READ));
    ASSERT_TRUE(add(3, 6, 4, NOT_READ));
    ASSERT_TRUE(add(4, 8, 5, NOT_READ));

    PRESPsIndexCondition *c = condition(7, NOT_READ);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->matchingCount, 2);
    EXPECT_TRUE(triggered(c));
    EXPECT_EQ(PRESReaderQueueIndexManager_containsIndexCondition(index(), c), 1);

    // Key 9 sorts after every sample. A new condition with no match joins neither list, so its
    // node has no list at all.
    PRESPsIndexCondition *none = condition(9, ANY);
    EXPECT_EQ(none->matchingCount, 0);
    EXPECT_EQ(none->listNode->node.inlineList, nullptr);
}

TEST_F(IndexManagerTest, ConditionsMoveBetweenTriggeredAndChangedLists)
{
    ASSERT_EQ(PRESReaderQueueIndexManager_createIndex(manager_, "i", byKeyByte, nullptr, 0, 1), 1);
    PRESPsIndexCondition *c = condition(5, NOT_READ);
    ASSERT_TRUE(add(0, 5, 1));
    EXPECT_TRUE(triggered(c));
    EXPECT_EQ(c->listNode->marked, 0);

    PRESReaderQueueIndexSampleView v = view(5, 1);
    // The mark is set by hand so that the later check for 0 means something: by the time the
    // condition is triggered again the mark must have been reset.
    c->listNode->marked = 1;
    ASSERT_EQ(PRESReaderQueueIndexManager_removeSample(manager_, &v), 1);
    EXPECT_EQ(c->matchingCount, 0);
    EXPECT_TRUE(changed(c));

    ASSERT_TRUE(add(1, 5, 2));
    EXPECT_TRUE(triggered(c));
    EXPECT_FALSE(changed(c));
    EXPECT_EQ(c->listNode->marked, 0);
    EXPECT_EQ(VRAKInlineList_getSize(&manager_->changedList), 0);

    /* Removing a sample no index holds reports failure and changes nothing. */
    PRESReaderQueueIndexSampleView absent = view(5, 99);
    EXPECT_EQ(PRESReaderQueueIndexManager_removeSample(manager_, &absent), 0);
    EXPECT_TRUE(logtest::logged("sample removal failed for index i"));
    // Key 5 does match the condition, but no record has number 99. An update of such a sample
    // fails and does not insert it, so the count stays at 1.
    EXPECT_EQ(PRESReaderQueueIndexManager_updateSample(manager_, &absent), 0);
    EXPECT_EQ(c->matchingCount, 1);
}

TEST_F(IndexManagerTest, HandingOutTheListsClearsTheChangedListOnTheNextHandOut)
{
    ASSERT_EQ(PRESReaderQueueIndexManager_createIndex(manager_, "i", byKeyByte, nullptr, 0, 1), 1);
    PRESPsIndexCondition *c = condition(5, ANY);
    ASSERT_TRUE(add(0, 5, 1));
    PRESReaderQueueIndexSampleView v = view(5, 1);
    ASSERT_EQ(PRESReaderQueueIndexManager_removeSample(manager_, &v), 1);

    VRAKInlineList *trig = nullptr, *chg = nullptr;
    // The first hand-out shows c in the changed list and sets the flag. The second finds the flag
    // set, empties the list and leaves the flag at 0, so a caller has until its next hand-out or
    // the next removal to read the changes.
    PRESReaderQueueIndexManager_getIndexConditionLists(manager_, &trig, &chg);
    EXPECT_EQ(members(chg), std::set<PRESPsIndexCondition *>{c});
    EXPECT_EQ(*PRESReaderQueueIndexManager_getHandedOutFlag(manager_), 1);

    PRESReaderQueueIndexManager_getIndexConditionLists(manager_, &trig, &chg);
    EXPECT_TRUE(members(chg).empty());
    EXPECT_EQ(*PRESReaderQueueIndexManager_getHandedOutFlag(manager_), 0);

    /* A removal after a hand-out first clears what was handed out. */
    PRESPsIndexCondition *d = condition(6, ANY);
    ASSERT_TRUE(add(1, 5, 2));
    ASSERT_TRUE(add(2, 6, 3));
    PRESReaderQueueIndexManager_getIndexConditionLists(manager_, &trig, &chg);
    EXPECT_EQ(members(trig), (std::set<PRESPsIndexCondition *>{c, d}));
    v = view(5, 2);
    ASSERT_EQ(PRESReaderQueueIndexManager_removeSample(manager_, &v), 1);
    v = view(6, 3);
    ASSERT_EQ(PRESReaderQueueIndexManager_removeSample(manager_, &v), 1);
    // chg points to the manager's own list, so the removals show up without another hand-out.
    // Finding both conditions proves that only the first removal clears; a second clearing would
    // have lost c.
    EXPECT_EQ(members(chg), (std::set<PRESPsIndexCondition *>{c, d}));
    PRESReaderQueueIndexManager_clearChangedIndexConditionList(chg,
                                                               PRESReaderQueueIndexManager_getHandedOutFlag(manager_));
    EXPECT_TRUE(members(chg).empty());
}

struct UpdateCase {
    int32_t mask;
    int32_t countAfter;
    bool inChanged;
};

class IndexUpdateTest : public IndexManagerTest, public ::testing::WithParamInterface<UpdateCase> {};

// The update receives only the new states. What the sample counted for before has to come from the
// record in the index, which is found although its sample state differs from the one in the view.
TEST_P(IndexUpdateTest, ReadingASampleCountsAgainstTheConditionsMask)
{
    const UpdateCase u = GetParam();
    ASSERT_EQ(PRESReaderQueueIndexManager_createIndex(manager_, "i", byKeyByte, nullptr, 0, 1), 1);
    PRESPsIndexCondition *c = condition(3, u.mask);
    ASSERT_TRUE(add(0, 3, 1, NOT_READ));
    PRESReaderQueueIndexSampleView v = view(3, 1, READ);
    ASSERT_EQ(PRESReaderQueueIndexManager_updateSample(manager_, &v), 1);
    EXPECT_EQ(c->matchingCount, u.countAfter);
    EXPECT_EQ(changed(c), u.inChanged);
    EXPECT_EQ(triggered(c), u.countAfter > 0);
    /* The record keeps the new states: removing now takes what READ gave. */
    ASSERT_EQ(PRESReaderQueueIndexManager_removeSample(manager_, &v), 1);
    EXPECT_EQ(c->matchingCount, 0);
}

// The sample goes from NOT_READ to READ. Mask NOT_READ drops from 1 to 0 and the condition moves
// to the changed list; the combined mask stays at 1; mask READ rises from 0 to 1 and becomes
// triggered.
INSTANTIATE_TEST_SUITE_P(Masks, IndexUpdateTest,
                         ::testing::Values(UpdateCase{NOT_READ, 0, true}, UpdateCase{NOT_READ | READ, 1, false},
                                           UpdateCase{READ, 1, false}));

TEST_F(IndexManagerTest, EqualViewsAreKeptInReceptionOrderAndMatchingSamplesStopAtTheCapacity)
{
    ASSERT_EQ(PRESReaderQueueIndexManager_createIndex(manager_, "i", byKeyByte, nullptr, 0, 1), 1);
    // The samples arrive with numbers 14, 12, 10, 13 and 11 and must come out as 10 to 14, which
    // is slots 0 to 4.
    for (int s : {4, 2, 0, 3, 1}) {
        ASSERT_TRUE(add(s, 9, 10 + s));
    }
    // Keys 8 and 10 have lower numbers than the samples of key 9, so they would come first if
    // reception order outranked the comparison. The READ sample has the right key and is left out
    // by the mask alone.
    ASSERT_TRUE(add(5, 8, 1));
    ASSERT_TRUE(add(6, 10, 2));
    ASSERT_TRUE(add(7, 9, 99, READ));
    PRESPsIndexCondition *c = condition(9, NOT_READ);
    EXPECT_EQ(c->matchingCount, 5);

    void *out[8] = {};
    int32_t count = -1;
    // The returned count is the number of entries written, not the number of matches: 2 here
    // although 5 samples match. It starts at -1 so that a call that never wrote it would be
    // noticed.
    PRESReaderQueueIndexCondition_getMatchingSamples(index(), out, &count, 2, c);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(out[0], samples_ + 0);
    EXPECT_EQ(out[1], samples_ + 1);
    PRESReaderQueueIndexCondition_getMatchingSamples(index(), out, &count, 8, c);
    ASSERT_EQ(count, 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(out[i], samples_ + i);
    }

    /* Adding an equal record again keeps one. */
    ASSERT_TRUE(add(0, 9, 10));
    EXPECT_TRUE(logtest::logged("sample already exists"));
    EXPECT_EQ(c->matchingCount, 5);
}

TEST_F(IndexManagerTest, DeletingAConditionOfAnotherIndexChangesNothing)
{
    ASSERT_EQ(PRESReaderQueueIndexManager_createIndex(manager_, "a", byKeyByte, nullptr, 0, 1), 1);
    ASSERT_EQ(PRESReaderQueueIndexManager_createIndex(manager_, "b", byKeyByteDescending, nullptr, 0, 1), 1);
    // One addSample call enters the sample into both indexes, so the conditions ca and cb are each
    // triggered by it.
    ASSERT_TRUE(add(0, 1, 1));
    PRESPsIndexCondition *ca = condition(1, ANY, "a");
    PRESPsIndexCondition *cb = condition(1, ANY, "b");
    EXPECT_EQ(PRESReaderQueueIndexManager_containsIndexCondition(index("b"), ca), 0);
    // Deleting through the wrong index also returns 1, so the return value does not show that a
    // condition went away; the checks after it do.
    EXPECT_EQ(PRESReaderQueueIndex_deleteIndexCondition(index("b"), nullptr, ca), 1);
    EXPECT_EQ(PRESReaderQueueIndexManager_containsIndexCondition(index("a"), ca), 1);
    EXPECT_TRUE(triggered(ca));
    EXPECT_EQ(PRESReaderQueueIndex_deleteIndexCondition(index("a"), nullptr, ca), 1);
    EXPECT_EQ(PRESReaderQueueIndexManager_containsIndexCondition(index("a"), ca), 0);
    EXPECT_EQ(members(&manager_->triggeredList), std::set<PRESPsIndexCondition *>{cb});
    /* Deleting the index takes its conditions out of the lists. */
    EXPECT_EQ(PRESReaderQueueIndexManager_deleteIndex(manager_, "b"), 1);
    EXPECT_TRUE(members(&manager_->triggeredList).empty());
}

/* Random adds, updates and removes over two indexes with several conditions
 * each; after every step each count equals a recount and list membership
 * follows the count. */
TEST_F(IndexManagerTest, CountsAndListsFollowARecountOverRandomSequences)
{
    ASSERT_EQ(PRESReaderQueueIndexManager_createIndex(manager_, "up", byKeyByte, nullptr, 8, 8), 1);
    ASSERT_EQ(PRESReaderQueueIndexManager_createIndex(manager_, "down", byKeyByteDescending, nullptr, 0, 1), 1);
    std::vector<PRESPsIndexCondition *> conds;
    const int32_t masks[] = {NOT_READ, READ, ANY};
    for (const char *name : {"up", "down"}) {
        // Four keys, three masks and two indexes give 24 conditions. Samples also draw key 4,
        // which no condition has, so some of them must leave all counts alone.
        for (uint8_t key = 0; key < 4; ++key) {
            for (int32_t m : masks) {
                conds.push_back(condition(key, m, name));
                ASSERT_NE(conds.back(), nullptr);
            }
        }
    }
    struct Live {
        uint8_t key;
        int32_t state;
    };
    std::map<int, Live> live; /* sample slot (also its reception sn) -> key and state */
    // The seed is fixed and the numbers are reduced with % and not through a distribution, so each
    // run takes the same steps and a failing step number can be reproduced.
    std::mt19937 rng(1234);
    for (int step = 0; step < 3000; ++step) {
        const int slot = (int)(rng() % 64);
        auto it = live.find(slot);
        if (it == live.end()) {
            const Live l{(uint8_t)(rng() % 5), (rng() % 2) ? READ : NOT_READ};
            ASSERT_TRUE(add(slot, l.key, slot, l.state));
            live[slot] = l;
        } else if (rng() % 2) {
            // The model changes first, so the view carries the new state. A later removal of the
            // slot then uses the state last given to the index.
            it->second.state = it->second.state == READ ? NOT_READ : READ;
            PRESReaderQueueIndexSampleView v = view(it->second.key, slot, it->second.state);
            ASSERT_EQ(PRESReaderQueueIndexManager_updateSample(manager_, &v), 1);
        } else {
            PRESReaderQueueIndexSampleView v = view(it->second.key, slot, it->second.state);
            ASSERT_EQ(PRESReaderQueueIndexManager_removeSample(manager_, &v), 1);
            live.erase(it);
        }
        // Handing out the lists at random steps mixes the clearing of the changed list into the
        // sequence. The lists themselves are not needed here.
        if (rng() % 7 == 0) {
            VRAKInlineList *trig = nullptr, *chg = nullptr;
            PRESReaderQueueIndexManager_getIndexConditionLists(manager_, &trig, &chg);
        }
        for (PRESPsIndexCondition *c : conds) {
            int32_t expected = 0;
            for (const auto &[s, l] : live) {
                (void)s;
                // The recount tests the key byte and the sample state only, because these
                // conditions were created with ANY for view and instance states.
                if (l.key == c->key.view.instanceHandle[0] && (l.state & c->sampleStateMask) != 0) {
                    ++expected;
                }
            }
            ASSERT_EQ(c->matchingCount, expected) << "step " << step;
            ASSERT_EQ(triggered(c), expected > 0) << "step " << step;
            // This holds in one direction only. A condition in the changed list has no matches,
            // but one without matches may be missing from it, because it never matched or because
            // the list was cleared since.
            if (changed(c)) {
                ASSERT_EQ(expected, 0);
            }
        }
    }
}

/* Each allocation of the manager, an index and a condition fails in turn;
 * what was made is released, and the manager still deletes cleanly. */
TEST_F(IndexManagerTest, EveryAllocationFailureLeavesNothingBehind)
{
    // The walk runs this body repeatedly, so it builds its own manager and leaves the fixture's
    // alone. Returning false reports that an allocation failed on the way.
    const allocwalk::Result r = allocwalk::walk([] {
        PRESReaderQueueIndexManagerProperty p = {{1, -1, 1}, -1, 10, 32};
        PRESReaderQueueIndexManager *m = PRESReaderQueueIndexManager_new(&p);
        if (m == nullptr) {
            return false;
        }
        bool ok = PRESReaderQueueIndexManager_createIndex(m, "i", byKeyByte, nullptr, 16, 8) == 1;
        if (ok) {
            PRESReaderQueueIndexSampleView k = keyView(1);
            int s[3] = {};
            ok = PRESReaderQueueIndexManager_createIndexCondition(m, nullptr, "i", &k, ANY, ANY, ANY) != nullptr;
            // The loop ends at the first sample refused, and control still reaches the delete
            // below, so a partly filled manager is released as well.
            for (int i = 0; ok && i < 3; ++i) {
                PRESReaderQueueIndexSampleView v = view(1, i);
                ok = PRESReaderQueueIndexManager_addSample(m, s + i, &v) == 1;
            }
        }
        PRESReaderQueueIndexManager_delete(m);
        return ok;
    });
    EXPECT_TRUE(r.completed);
    // Without this check the test would also pass if the walk had made no allocation fail.
    EXPECT_GT(r.failurePoints, 2); /* the walk reached the allocations */
}

} // namespace
