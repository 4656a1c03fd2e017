// Instance states: the read-condition counts and mask against a brute-force
// recount after random state changes, commits, reads and removals; state
// lists and statistics; invalid-data samples; destination order by source
// timestamp over a table of timestamps and tolerances.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "pres/collator/CollatorState.h"
#include "support/LogCapture.h"
#include "CollatorTestSupport.h"

namespace {

using collatortest::CollatorFixture;
using collatortest::infinite;
using collatortest::seconds;

// Fixture for tests that drive the state functions directly. It finds an instance by key byte,
// changes its states, imitates reading, and recounts from the sample lists what the collator keeps
// incrementally. Tests adjust property_ before they call create().
class CollatorStateTest : public CollatorFixture {
protected:
    void SetUp() override
    {
        // The base setup runs first, so that the limits written below are the ones in property_
        // when a test creates the collator.
        CollatorFixture::SetUp();
        // The random test uses keys 1 to 6, more than the 2 given here, and asserts that its
        // commits succeed, so these limits must let the collator grow.
        property_.childProperty.instanceCount = {2, -1, 1};
        property_.childProperty.totalInstanceCount = {2, -1, 1};
        property_.childProperty.sampleCount = {4, -1, 1};
        property_.childProperty.maxSamplesPerInstance = -1;
    }

    // Returns null both for an unknown key and for a key without a registered entry. The random
    // test takes null as a cue to commit; the other tests call this after a successful commit and
    // use the result unchecked.
    PRESCstReaderCollatorRegisteredKeyedEntry *instance(uint8_t keyByte)
    {
        PRESCstReaderCollatorKeyedEntry *k = find(keyByte);
        return k != nullptr ? k->registered : nullptr;
    }
    // Without a time the instance's existing change time stays in use, which the list-order test
    // relies on. The word "test" is the context that goes into log messages.
    void change(PRESCstReaderCollatorRegisteredKeyedEntry *r, int32_t view, int32_t state,
                const ORXNtpTime *time = nullptr)
    {
        PRESCstReaderCollator_changeInstanceState(c_, r, view, state, nullptr, time, "test", worker_);
    }

    /* What reading a sample does to the counts (reading itself comes with
     * read and take): the entry's first READ sample enters the READ side, its
     * last NOT_READ one leaves the NOT_READ side. */
    void markRead(PRESCstReaderCollatorEntry *e, PRESCstReaderCollatorSample *s)
    {
        PRESCstReaderCollatorRegisteredKeyedEntry *r = e->instance;
        // The size covers read and unread samples alike, so readSampleCount equal to it means that
        // nothing unread is left in the entry. The sample passed in must still be NOT_READ;
        // marking it twice would raise readSampleCount twice.
        const int32_t n = VRAKInlineList_getSize(&e->samples);
        s->sampleState = PRES_SAMPLE_STATE_READ;
        // An instance whose instance or view state is 0 belongs to no combination. Its entry
        // counters still move, but no condition count may be raised for it.
        const bool counted = r->instanceState != 0 && r->viewState != 0;
        // The order of the tests matters, because the increments sit inside them. For an entry of
        // three samples, the first read takes readSampleCount from 0 to 1 and raises
        // readEntryCount; the next two raise only readSampleCount. The test of counted comes last,
        // so that readEntryCount rises even for an instance without a combination.
        if (e->readSampleCount++ == 0 && r->readEntryCount++ == 0 && counted) {
            // The last argument picks the side: 0 is READ, the even index of a pair, and 1 is
            // NOT_READ, the odd one.
            int32_t i = zeph::pres::detail::conditionStateIndex(c_, r->instanceState, r->viewState, 0);
            // The function returns the count from before the increment, so 0 means that the
            // combination has just become occupied and its mask bit has to be set.
            if (PRESCstReaderCollator_incConditionStateCount(&c_->conditionStateCount[i]) == 0) {
                c_->readConditionStateMask |= 1u << i;
            }
        }
        // With three samples this holds at the third read, when readSampleCount reaches 3. The
        // instance leaves the NOT_READ side only once its last entry with unread samples is done.
        if (e->readSampleCount == n && --r->notReadEntryCount == 0) {
            zeph::pres::detail::decrementConditionState(c_, r, 1);
        }
    }

    /* Counts and mask from the samples themselves. */
    void expectRecount(const char *when)
    {
        int32_t counts[PRES_CST_READER_COLLATOR_CONDITION_STATE_COUNT] = {};
        for (PRESCstReaderCollatorRegisteredKeyedEntry *r = c_->firstRegisteredInstance; r != nullptr;
             r = r->nextRegistered) {
            if (r->instanceState == 0 || r->viewState == 0) continue;
            // Flags rather than totals, because an instance adds at most one unit to each side
            // however many entries or samples it holds there.
            bool hasRead = false, hasNotRead = false;
            for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&r->entries); n != nullptr;
                 n = VRAKInlineListNode_getNext(n)) {
                // The casts from node to entry, and below from node to sample, work only while the
                // node is the first member of both types.
                auto *e = reinterpret_cast<PRESCstReaderCollatorEntry *>(n);
                for (VRAKInlineListNode *sn = VRAKInlineList_getFirst(&e->samples); sn != nullptr;
                     sn = VRAKInlineListNode_getNext(sn)) {
                    auto *s = reinterpret_cast<PRESCstReaderCollatorSample *>(sn);
                    (s->sampleState == PRES_SAMPLE_STATE_READ ? hasRead : hasNotRead) = true;
                }
            }
            // The instance state gives 0, 2 or 4 for ALIVE, DISPOSED and NO_WRITERS, and the view
            // state adds 0 for NEW or 1 for NOT_NEW. Doubling leaves room for the READ and
            // NOT_READ pair: DISPOSED with NEW gives 2 * (2 | 0) = 4, so indexes 4 and 5;
            // NO_WRITERS with NOT_NEW gives 10 and 11.
            const int32_t base = 2 * ((r->instanceState & 6) | (r->viewState - 1));
            counts[base] += hasRead ? 1 : 0;
            counts[base + 1] += hasNotRead ? 1 : 0;
        }
        uint32_t mask = 0;
        for (int32_t i = 0; i < PRES_CST_READER_COLLATOR_CONDITION_STATE_COUNT; ++i) {
            // Combinations that the recount does not reach are expected to be 0, so a unit left
            // behind at a wrong index is found too.
            ASSERT_EQ(c_->conditionStateCount[i], counts[i]) << when << ", combination " << i;
            if (counts[i] > 0) mask |= 1u << i;
        }
        ASSERT_EQ(c_->readConditionStateMask, mask) << when;
    }
};

TEST_F(CollatorStateTest, CountsMatchARecountAfterRandomChanges)
{
    // Without this setting an instance in the NO_WRITERS state gets no invalid-data sample, and
    // the check below that one was added would fail.
    property_.childProperty.generateNotAliveNoWritersSample = 1;
    ASSERT_NE(create(), nullptr);
    // The fixed seed repeats the same sequence on each run, so a failing step number can be
    // reproduced.
    std::mt19937 random(95);
    const int32_t views[] = {PRES_VIEW_STATE_NEW, PRES_VIEW_STATE_NOT_NEW};
    const int32_t states[] = {PRES_INSTANCE_STATE_ALIVE, PRES_INSTANCE_STATE_DISPOSED, PRES_INSTANCE_STATE_NO_WRITERS};
    const ORXNtpTime reception = seconds(100);
    for (int step = 0; step < 3000; ++step) {
        const uint8_t key = (uint8_t)(1 + random() % 6);
        PRESCstReaderCollatorRegisteredKeyedEntry *r = instance(key);
        const int op = (int)(random() % 6);
        // Until a key has been committed it has no instance, so whatever operation was drawn
        // becomes a commit.
        if (op == 0 || r == nullptr) {
            // Entries of one to three samples allow a partly read entry, which puts its instance
            // on the READ and the NOT_READ side at once.
            ASSERT_NE(commit(key, 1 + (int32_t)(random() % 3)), nullptr);
        } else if (op == 1) {
            // The draw may repeat the present states; such a change must leave the counts as they
            // are.
            change(r, views[random() % 2], states[random() % 3]);
        } else if (op == 2 && VRAKInlineList_getSize(&r->entries) > 0) {
            auto *e = reinterpret_cast<PRESCstReaderCollatorEntry *>(VRAKInlineList_getFirst(&r->entries));
            auto *s = reinterpret_cast<PRESCstReaderCollatorSample *>(VRAKInlineList_getFirst(&e->samples));
            // Skips to the first unread sample, as markRead requires. If the entry is fully read,
            // the step changes nothing and only the recount runs.
            while (s != nullptr && s->sampleState == PRES_SAMPLE_STATE_READ) {
                s = reinterpret_cast<PRESCstReaderCollatorSample *>(s->node.next);
            }
            if (s != nullptr) markRead(e, s);
        } else if (op == 3 && VRAKInlineList_getSize(&r->entries) > 0) {
            // The last entry is removed whatever has been read of it, so removal has to take back
            // units from either side.
            auto *e = reinterpret_cast<PRESCstReaderCollatorEntry *>(VRAKInlineList_getLast(&r->entries));
            PRESCstReaderCollator_removeCollatorEntry(c_, nullptr, nullptr, e, nullptr, 0, worker_);
        } else if (op == 4 && r->instanceState != 0 && r->invalidDataEntry == nullptr) {
            // The instance has a single invalidDataEntry pointer, so a second sample is not
            // requested while one is held.
            PRESCstReaderCollatorInvalidDataSampleInfo info = {};
            info.receptionTime = &reception;
            info.arrivalTime = &reception;
            int32_t added = 0;
            PRESCstReaderCollator_addInvalidDataSample(c_, &added, r, &info, nullptr, worker_);
            ASSERT_EQ(added, 1);
        } else if (op == 5) {
            // Also runs when there is no invalid-data entry; the counts must then stay unchanged.
            PRESCstReaderCollator_removeInvalidDataEntry(c_, r, nullptr, worker_);
        }
        expectRecount(("step " + std::to_string(step)).c_str());
        // A failed ASSERT inside expectRecount returns only from that helper, so the loop has to
        // stop itself at the first mismatch.
        if (HasFatalFailure()) return;
    }
}

TEST_F(CollatorStateTest, ReadAndUnreadEntriesCountOnceEachAndMoveWithTheState)
{
    ASSERT_NE(create(), nullptr);
    PRESCstReaderCollatorEntry *first = commit(1);
    PRESCstReaderCollatorEntry *second = commit(1);
    ASSERT_NE(second, nullptr);
    PRESCstReaderCollatorRegisteredKeyedEntry *r = instance(1);
    change(r, PRES_VIEW_STATE_NEW, PRES_INSTANCE_STATE_ALIVE);
    // With the first entry read and the second unread, the one instance holds a unit on both
    // sides.
    markRead(first, &first->firstSample);
    /* live stream, ALIVE, NEW: READ at 0, NOT_READ at 1 */
    EXPECT_EQ(c_->conditionStateCount[0], 1);
    EXPECT_EQ(c_->conditionStateCount[1], 1);
    EXPECT_EQ(c_->readConditionStateMask, 0x3u);

    change(r, PRES_VIEW_STATE_NEW, PRES_INSTANCE_STATE_DISPOSED);
    EXPECT_EQ(c_->readConditionStateMask, 0x30u) << "one unit each from 0 and 1 to 4 and 5";
    // This takes notReadEntryCount to 0 and clears bit 5. The READ count at index 4 stays 1,
    // although two entries are now read.
    markRead(second, &second->firstSample);
    EXPECT_EQ(c_->readConditionStateMask, 0x10u) << "the last unread sample moves the instance to READ only";
    expectRecount("end");
}

TEST_F(CollatorStateTest, IllegalChangeMovesNoCountButStoresTheStates)
{
    ASSERT_NE(create(), nullptr);
    ASSERT_NE(commit(1), nullptr);
    PRESCstReaderCollatorRegisteredKeyedEntry *r = instance(1);
    // A legal state comes first, so that the instance holds a unit which the illegal change could
    // wrongly move.
    change(r, PRES_VIEW_STATE_NEW, PRES_INSTANCE_STATE_ALIVE);
    const uint32_t before = c_->readConditionStateMask;
    logtest::clearCaptured();
    // View state 0 belongs to no combination. The call bypasses change() to pass a context of its
    // own, which both messages must contain.
    PRESCstReaderCollator_changeInstanceState(c_, r, 0, PRES_INSTANCE_STATE_ALIVE, nullptr, nullptr, "ctx", worker_);
    EXPECT_TRUE(logtest::logged("Illegal state change requested ctx (ReadConditionCounts)"));
    EXPECT_TRUE(logtest::logged("Illegal state change requested ctx (QueryConditionCounts)"));
    EXPECT_EQ(c_->readConditionStateMask, before);
    // expectRecount would not fit here: it skips an instance with view state 0 and would expect an
    // empty mask, while the earlier unit is still counted.
    EXPECT_EQ(r->viewState, 0);
}

TEST_F(CollatorStateTest, CountAtTheMaximumStaysWithAMessage)
{
    int32_t count = INT32_MAX;
    logtest::clearCaptured();
    // The value returned at the limit is not 0, so a caller that sets the mask bit on 0, as
    // markRead does, leaves the mask alone.
    EXPECT_EQ(PRESCstReaderCollator_incConditionStateCount(&count), INT32_MAX);
    EXPECT_EQ(count, INT32_MAX);
    EXPECT_TRUE(logtest::logged("condition state count"));
    count = 0;
    EXPECT_EQ(PRESCstReaderCollator_incConditionStateCount(&count), 0);
    EXPECT_EQ(count, 1);
}

TEST_F(CollatorStateTest, StateListsAndStatisticsFollowTheInstanceState)
{
    ASSERT_NE(create(), nullptr);
    for (uint8_t key = 1; key <= 3; ++key) ASSERT_NE(commit(key), nullptr);
    PRESCstReaderCollatorRegisteredKeyedEntry *a = instance(1), *b = instance(2), *d = instance(3);
    const ORXNtpTime t50 = seconds(50);
    for (auto *r : {a, b, d}) {
        // The flag is set again before each change that passes a time. The no-writers part below
        // neither sets it nor passes a time, so the times written there by hand decide the order.
        r->stateChangeTimePending = 1;
        change(r, PRES_VIEW_STATE_NEW, PRES_INSTANCE_STATE_ALIVE, &t50);
    }
    EXPECT_EQ(c_->statistics.alive_instance_count, 3);
    EXPECT_EQ(c_->statistics.alive_instance_count_peak, 3);
    /* stamped later than 50 by the list's end, never earlier */
    const ORXNtpTime t40 = seconds(40);
    b->stateChangeTimePending = 1;
    change(b, PRES_VIEW_STATE_NEW, PRES_INSTANCE_STATE_DISPOSED, &t40);
    EXPECT_EQ(b->keyedEntry->stateChangeTime.sec, 40) << "first in the disposed list";
    d->stateChangeTimePending = 1;
    change(d, PRES_VIEW_STATE_NEW, PRES_INSTANCE_STATE_DISPOSED, &t40);
    // Both instances carry the time 40, so this also fixes the order of ties: the later arrival
    // goes to the end.
    EXPECT_EQ(VRAKInlineList_getLast(&c_->disposedInstanceList), &d->keyedEntry->node);
    EXPECT_EQ(d->keyedEntry->stateChangeTime.sec, 40);

    /* no-writers list ordered by the existing change times */
    a->keyedEntry->stateChangeTime = seconds(70);
    // The instances arrive with times 70, 60 and 80, which covers insertion into an empty list,
    // before the first node and after the last.
    change(a, PRES_VIEW_STATE_NEW, PRES_INSTANCE_STATE_NO_WRITERS);
    d->keyedEntry->stateChangeTime = seconds(60);
    change(d, PRES_VIEW_STATE_NEW, PRES_INSTANCE_STATE_NO_WRITERS);
    b->keyedEntry->stateChangeTime = seconds(80);
    change(b, PRES_VIEW_STATE_NEW, PRES_INSTANCE_STATE_NO_WRITERS);
    std::vector<int64_t> order;
    for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&c_->noWritersInstanceList); n != nullptr; n = n->next) {
        order.push_back(reinterpret_cast<PRESCstReaderCollatorKeyedEntry *>(n)->stateChangeTime.sec);
    }
    EXPECT_EQ(order, (std::vector<int64_t>{60, 70, 80}));
    EXPECT_EQ(c_->statistics.alive_instance_count, 0);
    EXPECT_EQ(c_->statistics.disposed_instance_count, 0);
    // Instances 2 and 3 were disposed at the same time; the peak keeps that 2 after the current
    // count has gone back to 0.
    EXPECT_EQ(c_->statistics.disposed_instance_count_peak, 2);
    EXPECT_EQ(c_->statistics.no_writers_instance_count, 3);
    EXPECT_EQ(VRAKInlineList_getSize(&c_->aliveInstanceList), 0);
}

TEST_F(CollatorStateTest, InvalidDataSampleOnlyWhenAskedForNoWriters)
{
    for (int32_t generate : {0, 1}) {
        // Set before create(), so each round builds a new collator with the setting; destroy() at
        // the end of the round makes way for the next.
        property_.childProperty.generateNotAliveNoWritersSample = generate;
        ASSERT_NE(create(), nullptr);
        ASSERT_NE(commit(1), nullptr);
        PRESCstReaderCollatorRegisteredKeyedEntry *r = instance(1);
        change(r, PRES_VIEW_STATE_NEW, PRES_INSTANCE_STATE_NO_WRITERS);
        const ORXNtpTime t = seconds(100);
        const MIGRtpsGuid writer{1, 2, 3, 0x102};
        PRESCstReaderCollatorInvalidDataSampleInfo info = {};
        info.receptionTime = &t;
        info.arrivalTime = &t;
        info.writerGuid = &writer;
        info.virtualWriterGuid = &writer;
        // Starting from -1 shows that the function writes the result itself, also when it adds
        // nothing.
        int32_t added = -1;
        PRESCstReaderCollator_addInvalidDataSample(c_, &added, r, &info, nullptr, worker_);
        EXPECT_EQ(added, generate);
        EXPECT_EQ(VRAKInlineList_getSize(&r->entries), 1 + generate);
        EXPECT_EQ(r->invalidDataEntry != nullptr, generate == 1);
        if (generate) {
            PRESCstReaderCollatorEntry *e = r->invalidDataEntry;
            EXPECT_EQ(e->hasData, 0);
            EXPECT_EQ(e->sn.high, -1) << "unknown sequence number";
            EXPECT_EQ(e->writerGuid.objectId, 0x102u);
            EXPECT_EQ(e->instanceHandle.kind, PRES_INSTANCE_HANDLE_KIND_XCDR);
            EXPECT_EQ(e->counted, 0) << "never counted against max_samples";
            // The committed entry and the invalid-data entry are both unread. They still give the
            // instance only one unit on the NOT_READ side, which the recount below confirms.
            EXPECT_EQ(r->notReadEntryCount, 2);
            PRESCstReaderCollator_removeInvalidDataEntry(c_, r, nullptr, worker_);
            EXPECT_EQ(r->invalidDataEntry, nullptr);
            EXPECT_EQ(VRAKInlineList_getSize(&r->entries), 1);
        }
        expectRecount("after");
        destroy();
    }
}

/* ---- Destination order ----------------------------------------------------- */

struct OrderCase {
    const char *name;
    ORXNtpTime last; /* last accepted source timestamp */
    MIGRtpsGuid lastGuid;
    ORXNtpTime source;
    // When 0, equal timestamps have no tie-breaker and the sample is rejected without raising
    // either counter.
    int32_t guidValid;
    MIGRtpsGuid guid;
    ORXNtpTime reception;
    ORXNtpTime tolerance;
    int32_t accepted;
    // Expected counter values after a single call, as both counters are reset before it.
    int64_t oldDrops;
    int64_t toleranceDrops;
};

TEST_F(CollatorStateTest, SourceTimestampOrderOverATable)
{
    ASSERT_NE(create(), nullptr);
    ASSERT_NE(commit(1), nullptr);
    PRESCstReaderCollatorRegisteredKeyedEntry *r = instance(1);
    // The first field decides the order: high begins with 2 and outranks low, although its other
    // fields are smaller.
    const MIGRtpsGuid low{1, 1, 1, 1}, high{2, 0, 0, 0};
    const ORXNtpTime inf = infinite();
    // The tolerance limit is reception plus tolerance and is itself excluded. With 30 and 5 it
    // lies at 35: a source time of 35 is dropped, while 34 with the largest fraction, 1/2^32 of a
    // second less, is accepted.
    const OrderCase cases[] = {
        {"later and within tolerance", seconds(10), low, seconds(20), 1, low, seconds(30), seconds(0), 1, 0, 0},
        {"earlier is dropped silently", seconds(10), low, seconds(9), 1, low, seconds(30), seconds(0), 0, 1, 0},
        {"equal, no ordering GUID: rejected uncounted", seconds(10), low, seconds(10), 0, low, seconds(30), seconds(0),
         0, 0, 0},
        {"equal from a higher GUID: rejected", seconds(10), low, seconds(10), 1, high, seconds(30), seconds(0), 0, 1,
         0},
        {"equal from a lower GUID: accepted", seconds(10), high, seconds(10), 1, low, seconds(30), seconds(0), 1, 0, 0},
        {"equal from the same GUID: accepted", seconds(10), low, seconds(10), 1, low, seconds(30), seconds(0), 1, 0, 0},
        {"source ahead of reception by more than tolerance", seconds(10), low, seconds(40), 1, low, seconds(30),
         seconds(5), 0, 0, 1},
        {"source ahead by exactly the tolerance is rejected", seconds(10), low, seconds(35), 1, low, seconds(30),
         seconds(5), 0, 0, 1},
        {"source ahead by less than the tolerance", seconds(10), low, ORXNtpTime{34, 0xFFFFFFFFu}, 1, low, seconds(30),
         seconds(5), 1, 0, 0},
        {"infinite tolerance accepts", seconds(10), low, seconds(4000000000LL), 1, low, seconds(30), inf, 1, 0, 0},
    };
    for (const OrderCase &oc : cases) {
        // Scope 0 keeps the last accepted timestamp and GUID in the collator, scope 1 in the
        // instance's keyed entry. Both must give the same verdicts and counts.
        for (int scope = 0; scope < 2; ++scope) {
            c_->statistics.old_source_timestamp_dropped_sample_count = 0;
            c_->statistics.tolerance_source_timestamp_dropped_sample_count = 0;
            PRESCstReaderCollatorEntry e{};
            e.orderingVirtualGuidValid = oc.guidValid;
            e.orderingVirtualGuid = oc.guid;
            // Only the sample is passed on, and the ordering GUID is stored in the entry, so the
            // back pointer has to be set by hand.
            e.firstSample.entry = &e;
            e.firstSample.sourceTimestamp = oc.source;
            int32_t result;
            if (scope == 0) {
                // The last accepted values are written anew for each case, so that no case depends
                // on the outcome of the one before.
                c_->lastSourceTimestamp = oc.last;
                c_->lastVirtualWriterGuid = oc.lastGuid;
                result = PRESCstReaderCollator_isNewerTopic(c_, nullptr, &e.firstSample, &oc.reception, &oc.tolerance);
            } else {
                r->keyedEntry->lastSourceTimestamp = oc.last;
                r->keyedEntry->lastVirtualWriterGuid = oc.lastGuid;
                result =
                    PRESCstReaderCollator_isNewerInstance(c_, nullptr, r, &e.firstSample, &oc.reception, &oc.tolerance);
            }
            EXPECT_EQ(result, oc.accepted) << oc.name << " scope " << scope;
            EXPECT_EQ(c_->statistics.old_source_timestamp_dropped_sample_count, oc.oldDrops) << oc.name;
            EXPECT_EQ(c_->statistics.tolerance_source_timestamp_dropped_sample_count, oc.toleranceDrops) << oc.name;
        }
    }
}

TEST_F(CollatorStateTest, ToleranceDropIsLoggedOncePerWriterAndEqualDropsAtLocalLevel)
{
    ASSERT_NE(create(), nullptr);
    // The message about equal timestamps is logged at local level, so that level has to be enabled
    // for the last check.
    PRESLog_g_instrumentationMask |= ORX_LOG_BIT_LOCAL;
    // The same queue goes into all three calls, since the limit of one message holds per writer.
    PRESCstReaderCollatorRemoteWriterQueue q{};
    PRESCstReaderCollatorEntry e{};
    e.firstSample.entry = &e;
    e.firstSample.sourceTimestamp = seconds(100);
    e.firstSample.sourceGuid = MIGRtpsGuid{0xA, 0xB, 0xC, 0xD};
    // The limit is 50 + 1 = 51, far below the source time of 100, so each call drops the sample
    // for tolerance.
    const ORXNtpTime reception = seconds(50), tolerance = seconds(1);
    logtest::clearCaptured();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(PRESCstReaderCollator_isNewerSample(c_, &q, &e.firstSample, &reception, &tolerance), 0);
    }
    EXPECT_EQ(logtest::countLogged("by more than the source_timestamp_tolerance"), 1);
    EXPECT_TRUE(logtest::logged("0x0000000A,0x0000000B,0x0000000C,0x0000000D"));
    // Only the message is limited to one; the statistic counts each of the three drops.
    EXPECT_EQ(c_->statistics.tolerance_source_timestamp_dropped_sample_count, 3);

    // Now the source time equals the last one and the sample's GUID is the higher, so it is
    // rejected as in the table. It is still beyond the tolerance as well, yet the message expected
    // is the one for equal timestamps.
    c_->lastSourceTimestamp = seconds(100);
    c_->lastVirtualWriterGuid = MIGRtpsGuid{1, 0, 0, 0};
    e.orderingVirtualGuidValid = 1;
    e.orderingVirtualGuid = MIGRtpsGuid{2, 0, 0, 0};
    EXPECT_EQ(PRESCstReaderCollator_isNewerTopic(c_, &q, &e.firstSample, &reception, &tolerance), 0);
    EXPECT_TRUE(logtest::logged("The source timestamp is equal to the last one"));
}

} // namespace
