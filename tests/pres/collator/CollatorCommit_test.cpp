// Committing an entry: a table of cases each decided by one step (lifespan,
// virtual duplicates, instances, exclusive ownership, destination order, the
// content filter, the time-based filter, keep-last replacement and keep-all
// refusal), disposes, the numbers an entry consumes with application
// acknowledgement, the removal at the end of a commit with failures
// injected, and the helpers shared with the intake.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pres/collator/CollatorAppAck.h"
#include "pres/collator/CollatorQueryFilter.h"
#include "pres/collator/CollatorState.h"
#include "pres/readerQueue/VirtualReader.h"
#include "support/LogCapture.h"
#include "support/QueryFilterStandIn.h"
#include "CollatorCommitSupport.h"

namespace {

using collatortest::CommitFixture;
using collatortest::EntrySpec;
using collatortest::infinite;
using collatortest::seconds;

/* Passes the samples whose physical sequence number is odd. */
int32_t passOdd(void *param, int32_t *passes, const PRESCstReaderCollatorEntry *, const PRESCstReaderCollatorSample *s)
{
    // param must point at an int32_t counter, which tells a test whether the filter ran at all.
    // CachedFilterResultOfTheInstanceIsReused relies on it to see that a commit skipped the
    // evaluation.
    ++*static_cast<int32_t *>(param);
    *passes = (s->physicalSn.low & 1u) != 0;
    // The return value says only that the sample could be evaluated; the verdict is in *passes.
    // For a batch numbered 1, 2, 3 all three calls return 1, and sample 2 alone gets *passes = 0.
    return 1;
}
// Evaluates with success and lets nothing through, so the samples count as dropped by the content
// filter. cannotEvaluate differs: there the entry is returned too, but no drop is counted.
int32_t refuseAll(void *param, int32_t *passes, const PRESCstReaderCollatorEntry *, const PRESCstReaderCollatorSample *)
{
    ++*static_cast<int32_t *>(param);
    *passes = 0;
    return 1;
}
// Returns 0 and leaves *passes unset, so a caller must look at the return value before the
// verdict. It never touches its parameter, which may therefore be null.
int32_t cannotEvaluate(void *, int32_t *, const PRESCstReaderCollatorEntry *, const PRESCstReaderCollatorSample *)
{
    return 0;
}

// One commit of a case. The clock is set first, then the entry is built and committed to the
// chosen queue, all on the collator the earlier steps of the case have filled.
struct Step {
    EntrySpec spec;
    int32_t queue; /* 0 or 1; -1: anonymous */
    // At 100 the source times in the table fall clearly on one side of a limit: a sample of second
    // 10 with a lifespan of 1 ends at 11, long past, and 150 lies far in the future.
    int64_t nowSec = 100;
    // NTP fraction in units of 1/2^32 second, so 0x80000000 is half a second.
    uint32_t nowFrac = 0;
};

// A row of kCases, filled by position up to the end, so a member added or moved in the middle
// shifts the values of the rows. New members belong at the end with a default, as filter and
// lifespanSec have.
struct CommitCase {
    const char *name;
    // Null keeps the defaults. It runs before the collator is created, since the properties are
    // handed over at creation.
    void (*configure)(PRESCstReaderCollatorProperty *p);
    std::vector<Step> steps;
    /* of the last step */
    int32_t result;
    int32_t returned;
    // 0 means not lost. The test derives the expected out_.lost from this value, so a row cannot
    // ask for a lost entry without naming its reason.
    int32_t lostReason;
    // A rejected entry goes with result 0 and returned 0: it stays with its holder for a later
    // try, where a lost one has result 1 and is given back.
    int32_t rejected;
    /* afterwards */
    int64_t PRESCstReaderCollatorCacheStatus::*counter;
    // Compared only when counter is set. A row may name a counter and expect 0, as the stronger
    // writer's does, to show that the step let the sample pass.
    int64_t counterValue;
    // Counts samples, not entries: the batch of 5 trimmed to its last 2 leaves one entry and a
    // value of 2.
    int32_t polledSamples;
    int32_t instances;
    int32_t (*filter)(void *, int32_t *, const PRESCstReaderCollatorEntry *,
                      const PRESCstReaderCollatorSample *) = nullptr;
    // Applied to the queue after its creation, because the fixture's queue() makes queues with an
    // infinite lifespan.
    int64_t lifespanSec = -1; /* queue 0's lifespan; -1 infinite */
};

// Room for more samples than any row using it commits to an instance, so history neither replaces
// nor refuses one and the step under test alone decides the outcome.
void keepDepth5(PRESCstReaderCollatorProperty *p)
{
    p->childProperty.historyDepth = 5;
    p->childProperty.maxSamplesPerInstance = -1;
}

// Rows do not depend on one another, as the test builds a new collator for each. Only the last
// step's outcome is compared; earlier steps prepare the state it meets, and what they did shows in
// the counts taken afterwards.
const CommitCase kCases[] = {
    {"lifespan expired at reception",
     [](PRESCstReaderCollatorProperty *p) { p->base.lifespanFromSourceTimestamp = 1; },
     {{EntrySpec{.sourceTime = 10}, 0}},
     1,
     1,
     0,
     0,
     &PRESCstReaderCollatorCacheStatus::expired_dropped_sample_count,
     1,
     0,
     0,
     nullptr,
     1},
    {"virtual duplicate from a second physical writer",
     [](PRESCstReaderCollatorProperty *p) { p->base.virtualWriterMode = 1; },
     {{EntrySpec{.firstSn = 1}, 0}, {EntrySpec{.firstSn = 7, .virtualSn = 1}, 1}},
     1,
     1,
     0,
     0,
     &PRESCstReaderCollatorCacheStatus::virtual_duplicate_dropped_sample_count,
     1,
     1,
     1},
    {"new instance", nullptr, {{EntrySpec{}, 0}}, 1, 0, 0, 0, nullptr, 0, 1, 1},
    {"existing instance", keepDepth5, {{EntrySpec{}, 0}, {EntrySpec{.firstSn = 2}, 0}}, 1, 0, 0, 0, nullptr, 0, 2, 1},
    {"exclusive ownership: weaker writer dropped",
     [](PRESCstReaderCollatorProperty *p) {
         // The depth matters to the count: with a depth of 1 an accepted second sample would
         // replace the first and leave 1 polled sample, the same as a dropped one.
         keepDepth5(p);
         p->childProperty.ownershipKind = PRES_CST_READER_COLLATOR_EXCLUSIVE_OWNERSHIP;
     },
     {{EntrySpec{.strength = 10}, 0}, {EntrySpec{.strength = 5}, 1}},
     1,
     1,
     0,
     0,
     &PRESCstReaderCollatorCacheStatus::ownership_dropped_sample_count,
     1,
     1,
     1},
    {"exclusive ownership: stronger writer takes over",
     [](PRESCstReaderCollatorProperty *p) {
         // The former owner's sample stays readable after the takeover, which is why 2 samples are
         // expected and not 1.
         keepDepth5(p);
         p->childProperty.ownershipKind = PRES_CST_READER_COLLATOR_EXCLUSIVE_OWNERSHIP;
     },
     {{EntrySpec{.strength = 5}, 0}, {EntrySpec{.strength = 10}, 1}},
     1,
     0,
     0,
     0,
     &PRESCstReaderCollatorCacheStatus::ownership_dropped_sample_count,
     0,
     2,
     1},
    {"destination order: older source timestamp dropped",
     [](PRESCstReaderCollatorProperty *p) {
         keepDepth5(p);
         p->childProperty.destinationOrderKind = PRES_CST_READER_COLLATOR_BY_SOURCE_TIMESTAMP;
         // Both source times, 50 and 40, are below the arrival at 100 plus 10, so the tolerance
         // cannot be the reason for the drop. What decides is that 40 is older than the 50 already
         // committed.
         p->childProperty.sourceTimestampTolerance = seconds(10);
     },
     {{EntrySpec{.sourceTime = 50}, 0}, {EntrySpec{.firstSn = 2, .sourceTime = 40}, 0}},
     1,
     1,
     0,
     0,
     &PRESCstReaderCollatorCacheStatus::old_source_timestamp_dropped_sample_count,
     1,
     1,
     1},
    {"destination order: beyond the tolerance dropped",
     [](PRESCstReaderCollatorProperty *p) {
         keepDepth5(p);
         p->childProperty.destinationOrderKind = PRES_CST_READER_COLLATOR_BY_SOURCE_TIMESTAMP;
         // The limit is the arrival time plus the tolerance, 100 + 10 = 110. The second sample
         // claims 150, so it is dropped although it is newer than the 50 before it.
         p->childProperty.sourceTimestampTolerance = seconds(10);
     },
     {{EntrySpec{.sourceTime = 50}, 0}, {EntrySpec{.firstSn = 2, .sourceTime = 150}, 0}},
     1,
     1,
     0,
     0,
     &PRESCstReaderCollatorCacheStatus::tolerance_source_timestamp_dropped_sample_count,
     1,
     1,
     1},
    {"destination order: within the tolerance kept",
     [](PRESCstReaderCollatorProperty *p) {
         keepDepth5(p);
         p->childProperty.destinationOrderKind = PRES_CST_READER_COLLATOR_BY_SOURCE_TIMESTAMP;
         // 105 lies ahead of the arrival at 100 but below 110, and it is newer than 50, so it
         // passes both checks of the destination order.
         p->childProperty.sourceTimestampTolerance = seconds(10);
     },
     {{EntrySpec{.sourceTime = 50}, 0}, {EntrySpec{.firstSn = 2, .sourceTime = 105}, 0}},
     1,
     0,
     0,
     0,
     nullptr,
     0,
     2,
     1},
    {"content filter drops the even samples of a batch",
     keepDepth5,
     {{EntrySpec{.samples = 3}, 0}},
     1,
     0,
     0,
     0,
     &PRESCstReaderCollatorCacheStatus::content_filter_dropped_sample_count,
     1,
     2,
     1,
     passOdd},
    {"content filter drops every sample: the created instance goes",
     keepDepth5,
     {{EntrySpec{.samples = 2}, 0}},
     1,
     1,
     0,
     0,
     &PRESCstReaderCollatorCacheStatus::content_filter_dropped_sample_count,
     2,
     0,
     0,
     refuseAll},
    {"time-based filter: second sample within the separation",
     [](PRESCstReaderCollatorProperty *p) {
         keepDepth5(p);
         // The samples arrive at 100.0 and 100.5, half a second apart where one second is
         // required, so the second is dropped and its entry returned.
         p->childProperty.minimumSeparation = seconds(1);
     },
     {{EntrySpec{}, 0}, {EntrySpec{.firstSn = 2}, 0, 100, 0x80000000u}},
     1,
     1,
     0,
     0,
     &PRESCstReaderCollatorCacheStatus::time_based_filter_dropped_sample_count,
     1,
     1,
     1},
    {"time-based filter: a batch keeps its first sample",
     [](PRESCstReaderCollatorProperty *p) {
         keepDepth5(p);
         // The three samples of the batch arrive together, so the second and third are no time at
         // all after the first. Two are dropped, and the entry stays with one sample instead of
         // being returned.
         p->childProperty.minimumSeparation = seconds(1);
     },
     {{EntrySpec{.samples = 3}, 0}},
     1,
     0,
     0,
     0,
     &PRESCstReaderCollatorCacheStatus::time_based_filter_dropped_sample_count,
     2,
     1,
     1},
    {"keep last 2: a third sample replaces the oldest",
     [](PRESCstReaderCollatorProperty *p) {
         // Samples 1 and 2 fill the history. Sample 3 takes out sample 1, which gives 1 replaced
         // and 2 polled.
         p->childProperty.historyDepth = 2;
         p->childProperty.maxSamplesPerInstance = -1;
     },
     {{EntrySpec{}, 0}, {EntrySpec{.firstSn = 2}, 0}, {EntrySpec{.firstSn = 3}, 0}},
     1,
     0,
     0,
     0,
     &PRESCstReaderCollatorCacheStatus::replaced_dropped_sample_count,
     1,
     2,
     1},
    {"keep last 2: a batch of 5 keeps its last 2",
     [](PRESCstReaderCollatorProperty *p) {
         // A batch longer than the depth is trimmed within its own entry: 5 - 2 = 3 samples count
         // as replaced, and the entry is linked with the last two.
         p->childProperty.historyDepth = 2;
         p->childProperty.maxSamplesPerInstance = -1;
     },
     {{EntrySpec{.samples = 5}, 0}},
     1,
     0,
     0,
     0,
     &PRESCstReaderCollatorCacheStatus::replaced_dropped_sample_count,
     3,
     2,
     1},
    {"keep all, full instance, reliable: rejected and left queued",
     [](PRESCstReaderCollatorProperty *p) {
         p->childProperty.historyKind = PRES_CST_READER_COLLATOR_KEEP_ALL;
         // The first sample fills the instance, and keep-all may not replace it. A reliable reader
         // can take the second one later, so the commit answers 0 and the entry is neither
         // returned nor lost.
         p->childProperty.maxSamplesPerInstance = 1;
     },
     {{EntrySpec{}, 0}, {EntrySpec{.firstSn = 2}, 0}},
     0,
     0,
     0,
     1,
     nullptr,
     0,
     1,
     1},
    {"keep all, full instance, best effort: lost",
     [](PRESCstReaderCollatorProperty *p) {
         // The same full instance as in the row above, but with this kind no later try is
         // expected. The commit answers 1, gives the entry back and names the limit as the reason
         // of the loss.
         p->base.reliabilityKind = 1;
         p->childProperty.historyKind = PRES_CST_READER_COLLATOR_KEEP_ALL;
         p->childProperty.maxSamplesPerInstance = 1;
     },
     {{EntrySpec{}, 0}, {EntrySpec{.firstSn = 2}, 0}},
     1,
     1,
     PRES_CST_READER_COLLATOR_LOST_BY_SAMPLES_PER_INSTANCE_LIMIT,
     0,
     nullptr,
     0,
     1,
     1},
    {"an entry that carries nothing", nullptr, {{EntrySpec{.hasData = 0}, 0}}, 1, 1, 0, 0, nullptr, 0, 0, 0},
};

// Adds a content filter that tests can install. The collator keeps a pointer to filter_, so the
// filter has to be a member that outlives the commits and not a local of a helper.
class CollatorCommitTest : public CommitFixture {
protected:
    // Starts at 0 for each test, as gtest builds a new fixture object every time, but it runs on
    // across the cases within EachCaseIsDecidedByItsStep.
    int32_t filterCalls_ = 0;
    PRESCstReaderCollatorContentFilter filter_{};
};

TEST_F(CollatorCommitTest, EachCaseIsDecidedByItsStep)
{
    for (const CommitCase &k : kCases) {
        SCOPED_TRACE(k.name);
        // Without the reset a setting made by one case's configure, such as exclusive ownership,
        // would carry over into the next.
        property_ = collatortest::defaultProperty();
        property_.childProperty.instanceCount = {2, -1, 1};
        property_.childProperty.totalInstanceCount = {2, -1, 1};
        property_.childProperty.remoteWritersPerInstanceCount = {2, -1, 1};
        // Runs after the defaults and the counts above, so a case may override any of them.
        if (k.configure != nullptr) k.configure(&property_);
        ASSERT_NE(create(), nullptr);
        if (k.filter != nullptr) {
            filter_ = PRESCstReaderCollatorContentFilter{1, k.filter, &filterCalls_};
            c_->contentFilter = &filter_;
        }
        // Two physical writers, 1 and 2, share virtual writer 9. That makes physical sample 7 of
        // the second writer with virtual number 1 a duplicate of the first writer's sample 1.
        PRESCstReaderCollatorRemoteWriterQueue *qs[2] = {queue(1, 9), queue(2, 9)};
        ASSERT_TRUE(qs[0] != nullptr && qs[1] != nullptr);
        if (k.lifespanSec >= 0) qs[0]->lifespan = seconds(k.lifespanSec);
        // No commit outcome in the table has this value, so a case that ran no step would fail the
        // comparison.
        int32_t result = -1;
        for (const Step &s : k.steps) {
            // Set before the commit because commitDirect takes both its times from now_.
            now_ = ORXNtpTime{s.nowSec, s.nowFrac};
            PRESCstReaderCollatorEntry *e = entry(s.spec);
            ASSERT_NE(e, nullptr);
            // commitDirect settles who owns the entry afterwards: a returned one goes back to the
            // collator at once, a rejected one is put in pending_. The loop must not use e again.
            result = commitDirect(e, s.queue < 0 ? nullptr : qs[s.queue]);
        }
        EXPECT_EQ(result, k.result);
        EXPECT_EQ(out_.entryReturned, k.returned);
        EXPECT_EQ(out_.lostReason, k.lostReason);
        EXPECT_EQ(out_.lost, k.lostReason != 0 ? 1 : 0);
        EXPECT_EQ(out_.rejected, k.rejected);
        if (k.rejected) {
            EXPECT_EQ(out_.rejectedReason, PRES_CST_READER_COLLATOR_REJECTED_BY_SAMPLES_PER_INSTANCE_LIMIT);
            EXPECT_EQ(out_.failureCode, PRES_CST_READER_COLLATOR_COMMIT_INSTANCE_FULL);
            // The outcome names the refused instance by its handle, so a caller can report it even
            // though the entry was not linked.
            EXPECT_EQ(out_.rejectedInstance.length, 16);
            // The refusal is noted in two places, on the collator and on the writer's queue, so
            // that the queue can be committed again later. The one rejected row commits to queue
            // 0, hence qs[0].
            EXPECT_EQ(c_->retryRejectedSamples, 1);
            EXPECT_EQ(qs[0]->retryCommittal, 1);
        }
        if (k.counter != nullptr) {
            EXPECT_EQ(c_->statistics.*k.counter, k.counterValue);
        }
        EXPECT_EQ(c_->entryListSampleCount, k.polledSamples);
        EXPECT_EQ(c_->registeredInstanceCount, k.instances);
        expectConsistent();
        // TearDown sees only the last collator, so each case must give back its own objects:
        // entries first, then queues, then the collator. Clearing both vectors keeps TearDown from
        // returning the same pointers again.
        for (PRESCstReaderCollatorEntry *e : pending_) PRESCstReaderCollator_returnCollatorEntry(c_, e, worker_);
        pending_.clear();
        for (PRESCstReaderCollatorRemoteWriterQueue *q : queues_) {
            PRESCstReaderCollator_returnRemoteWriterQueue(c_, q, nullptr, nullptr, &now_, &now_, 0, worker_);
        }
        queues_.clear();
        destroy();
    }
}

/* Keep-last 1: a sample that replaces one of another query filter's takes
 * the old sample out of that filter, and both filters are reported. */
TEST_F(CollatorCommitTest, ReplacedSampleLeavesItsQueryFiltersAndBothAreReported)
{
    property_.childProperty.historyDepth = 1;
    property_.childProperty.maxSamplesPerInstance = -1;
    property_.childProperty.maxQueryConditionFilters = 2;
    ASSERT_NE(create(), nullptr);
    // Complementary filters, so each value used here belongs to exactly one slot. 50 itself would
    // pass neither and is not used.
    queryfilter_standin::Compiled below{'<', 50}, above{'>', 50};
    uint32_t states[PRES_CST_READER_COLLATOR_QUERY_STATES_WORDS] = {};
    for (int32_t slot = 0; slot < 2; ++slot) {
        PRESCstReaderCollatorQueryFilterFunctions f{};
        f.filterData = slot == 0 ? &below : &above;
        f.evaluateDeserialized = queryfilter_standin::evaluate;
        ASSERT_EQ(PRESCstReaderCollator_addQueryConditionFilter(c_, slot, &f, states, worker_), 1);
    }
    auto *slots = static_cast<PRESCstReaderCollatorQueryConditionContentFilterEntry *>(c_->queryFilters);
    PRESCstReaderCollatorRemoteWriterQueue *q = queue(1);
    ASSERT_NE(q, nullptr);
    const int32_t values[] = {10, 60, 20};
    // Bit n stands for slot n. Committing 10 touches slot 0 only; 60 enters slot 1 and pushes 10
    // out of slot 0, so both bits are set; 20 does the same the other way round.
    const uint32_t reported[] = {0x1u, 0x3u, 0x3u};
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(values[i]);
        PRESCstReaderCollatorEntry *e = entry(EntrySpec{.firstSn = i + 1});
        ASSERT_NE(e, nullptr);
        auto *smp = reinterpret_cast<PRESCstReaderCollatorSample *>(VRAKInlineList_getFirst(&e->samples));
        smp->hasData = 1;
        memcpy(smp->userData, &values[i], sizeof(int32_t));
        // Cleared for each round, so that a bit or mask reported for the previous value cannot be
        // mistaken for a report of this one.
        memset(states, 0, sizeof(states));
        const PRESCstReaderCollatorCommitTimes t = times();
        // Called directly because commitDirect passes no array for the query states.
        ASSERT_EQ(PRESCstReaderCollator_addCollatorEntryToPolled(c_, &out_, e, q, &t, nullptr, states, worker_), 1);
        const bool passesBelow = values[i] < 50;
        EXPECT_EQ(states[0], reported[i]);
        // With a depth of 1 the slot's only possible member is the sample just committed. A mask
        // that stayed set would mean the replaced sample had not left the filter.
        EXPECT_EQ(slots[0].stateMask != 0, passesBelow);
        EXPECT_EQ(slots[1].stateMask != 0, !passesBelow);
        // Word 0 holds the changed slots and word 1 + n the new mask of slot n.
        EXPECT_EQ(states[1], slots[0].stateMask);
        // The first value changes slot 0 alone, so word 2 is compared only from the second round
        // on, when slot 1 is reported as well.
        if (i > 0) {
            EXPECT_EQ(states[2], slots[1].stateMask);
        }
    }
}

TEST_F(CollatorCommitTest, CommittedEntryIsNumberedLinkedAndMakesItsInstanceAlive)
{
    property_.childProperty.historyDepth = 5;
    ASSERT_NE(create(), nullptr);
    PRESCstReaderCollatorRemoteWriterQueue *q = queue(1);
    PRESCstReaderCollatorEntry *a = entry(EntrySpec{.sourceTime = 40});
    PRESCstReaderCollatorEntry *b = entry(EntrySpec{.key = 2, .firstSn = 2, .sourceTime = 41});
    EXPECT_EQ(commitDirect(a, q), 1);
    EXPECT_EQ(out_.dataAvailable, 1);
    EXPECT_EQ(commitDirect(b, q), 1);
    EXPECT_EQ(b->receptionSn.low, a->receptionSn.low + 1);
    EXPECT_EQ(c_->firstEntry, a);
    EXPECT_EQ(c_->lastEntry, b);
    // Committing b does not move this: the first unread entry is the oldest one not read, which is
    // still a.
    EXPECT_EQ(c_->firstUnreadEntry, a);
    PRESCstReaderCollatorKeyedEntry *k = find(2);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->registered->instanceState, PRES_INSTANCE_STATE_ALIVE);
    EXPECT_EQ(k->registered->viewState, PRES_VIEW_STATE_NEW);
    // The source time is kept twice, for the instance and for the whole collator. Both now show
    // the 41 of b, while its arrival time is the reader's own clock, 100.
    EXPECT_EQ(k->lastSourceTimestamp.sec, 41);
    EXPECT_EQ(c_->lastSourceTimestamp.sec, 41);
    EXPECT_EQ(b->arrivalTime.sec, 100);
    EXPECT_NE(c_->readConditionStateMask, 0u);
    // The outcome carries the collator's mask after the commit, so a caller can wake read
    // conditions without looking into the collator.
    EXPECT_EQ(out_.readConditionStateMask, c_->readConditionStateMask);
    expectConsistent();
}

TEST_F(CollatorCommitTest, DisposeWithoutDataDisposesAndIsIgnoredWhenNotAlive)
{
    property_.childProperty.historyDepth = 5;
    ASSERT_NE(create(), nullptr);
    PRESCstReaderCollatorRemoteWriterQueue *q = queue(1);
    // The instance has to be alive first, because a dispose changes something only in an instance
    // that is not yet disposed.
    ASSERT_EQ(commitDirect(entry(EntrySpec{}), q), 1);
    PRESCstReaderCollatorRegisteredKeyedEntry *r = find(1)->registered;
    const int32_t counted = c_->countedSampleCount;
    PRESCstReaderCollatorEntry *d = entry(EntrySpec{.firstSn = 2, .sourceTime = 60, .messageKind = 2, .hasData = 0});
    EXPECT_EQ(commitDirect(d, q), 1);
    // The entry is kept although it has no data, since it is what tells the application of the new
    // state. The instance points to it in invalidDataEntry.
    EXPECT_EQ(out_.entryReturned, 0);
    EXPECT_EQ(r->instanceState, PRES_INSTANCE_STATE_DISPOSED);
    EXPECT_EQ(r->invalidDataEntry, d);
    EXPECT_EQ(d->counted, 0);
    EXPECT_EQ(c_->countedSampleCount, counted) << "a dispose without data is not counted";
    expectConsistent();

    /* A second dispose changes nothing but the source timestamps. */
    PRESCstReaderCollatorEntry *again =
        entry(EntrySpec{.firstSn = 3, .sourceTime = 70, .messageKind = 2, .hasData = 0});
    // The entry has nothing new to tell and is returned, and the first dispose remains the
    // instance's invalid-data entry. Still, the instance's last source time moves from 60 on to
    // 70.
    EXPECT_EQ(commitDirect(again, q), 1);
    EXPECT_EQ(out_.entryReturned, 1);
    EXPECT_EQ(find(1)->lastSourceTimestamp.sec, 70);
    EXPECT_EQ(r->invalidDataEntry, d);
    expectConsistent();
}

TEST_F(CollatorCommitTest, DisposeOfNoWritersInstancePassesThroughAliveOnlyWithPropagation)
{
    for (int32_t propagate = 0; propagate < 2; ++propagate) {
        SCOPED_TRACE(propagate);
        property_.childProperty.historyDepth = 5;
        property_.childProperty.propagateDisposeOfUnregisteredInstances = propagate;
        ASSERT_NE(create(), nullptr);
        PRESCstReaderCollatorRemoteWriterQueue *q = queue(1);
        ASSERT_EQ(commitDirect(entry(EntrySpec{}), q), 1);
        PRESCstReaderCollatorRegisteredKeyedEntry *r = find(1)->registered;
        // The state is set directly rather than by committing an unregister, so that only the
        // alive sample is in the instance when the dispose arrives.
        PRESCstReaderCollator_changeInstanceState(c_, r, PRES_VIEW_STATE_NOT_NEW, PRES_INSTANCE_STATE_NO_WRITERS,
                                                  nullptr, &now_, "test", worker_);
        EXPECT_EQ(commitDirect(entry(EntrySpec{.firstSn = 2, .messageKind = 2, .hasData = 0}), q), 1);
        EXPECT_EQ(r->instanceState, propagate ? PRES_INSTANCE_STATE_DISPOSED : PRES_INSTANCE_STATE_NO_WRITERS);
        // With propagation the instance comes alive again on its way from no-writers to disposed,
        // which counts one no-writers generation. Without it nothing happens and the count stays
        // 0, so the expected value equals the flag.
        EXPECT_EQ(r->noWritersGenerationCount, propagate);
        EXPECT_EQ(out_.entryReturned, propagate ? 0 : 1);
        expectConsistent();
        PRESCstReaderCollator_returnRemoteWriterQueue(c_, q, nullptr, nullptr, &now_, &now_, 0, worker_);
        queues_.clear();
        destroy();
    }
}

TEST_F(CollatorCommitTest, HandledEntryAndFailedEvaluationAreReturnedUncounted)
{
    property_.childProperty.historyDepth = 5;
    ASSERT_NE(create(), nullptr);
    PRESCstReaderCollatorRemoteWriterQueue *q = queue(1);
    PRESCstReaderCollatorEntry *e = entry(EntrySpec{});
    // An entry already marked as handled is given back before an instance is looked up or made for
    // it, as the instance count of 0 shows.
    e->handled = 1;
    EXPECT_EQ(commitDirect(e, q), 1);
    EXPECT_EQ(out_.entryReturned, 1);
    EXPECT_EQ(c_->registeredInstanceCount, 0);

    logtest::ScopedCapture capture;
    filter_ = PRESCstReaderCollatorContentFilter{1, cannotEvaluate, nullptr};
    c_->contentFilter = &filter_;
    EXPECT_EQ(commitDirect(entry(EntrySpec{.firstSn = 2}), q), 1);
    EXPECT_EQ(out_.entryReturned, 1);
    // A failed evaluation is not a verdict of the filter: the entry is neither reported as lost
    // nor counted as dropped. The log message is the only trace.
    EXPECT_EQ(out_.lost, 0);
    EXPECT_EQ(c_->statistics.content_filter_dropped_sample_count, 0);
    EXPECT_TRUE(logtest::logged("The sample couldn't be evaluated"));
    EXPECT_EQ(c_->registeredInstanceCount, 0) << "the instance made for the entry is removed";
    expectConsistent();
}

TEST_F(CollatorCommitTest, CachedFilterResultOfTheInstanceIsReused)
{
    property_.childProperty.historyDepth = 5;
    ASSERT_NE(create(), nullptr);
    // Makes the filter's result hold for the instance, so that later samples of the same instance
    // reuse it.
    c_->contentFilterResult = 1;
    filter_ = PRESCstReaderCollatorContentFilter{1, passOdd, &filterCalls_};
    c_->contentFilter = &filter_;
    PRESCstReaderCollatorRemoteWriterQueue *q = queue(1);
    EXPECT_EQ(commitDirect(entry(EntrySpec{.firstSn = 1}), q), 1);
    EXPECT_EQ(filterCalls_, 1);
    // Sample 2 is even, and passOdd would refuse it. It is accepted because the result stored for
    // sample 1 is used and the filter is not called.
    EXPECT_EQ(commitDirect(entry(EntrySpec{.firstSn = 2}), q), 1);
    EXPECT_EQ(filterCalls_, 1) << "the instance's cached result applies";
    EXPECT_EQ(out_.entryReturned, 0);
    // A stored result is valid only for the generation it was made in, so raising the number
    // outdates it. Sample 4 is evaluated anew, found even and returned.
    c_->contentFilterGeneration++;
    EXPECT_EQ(commitDirect(entry(EntrySpec{.firstSn = 4}), q), 1);
    EXPECT_EQ(filterCalls_, 2) << "a new generation evaluates again";
    EXPECT_EQ(out_.entryReturned, 1);
    expectConsistent();
}

TEST_F(CollatorCommitTest, MessageKindGivesTheInstanceState)
{
    EXPECT_EQ(PRESCstReaderCollator_messageKindToInstanceState(0), PRES_INSTANCE_STATE_ALIVE);
    EXPECT_EQ(PRESCstReaderCollator_messageKindToInstanceState(1), PRES_INSTANCE_STATE_NO_WRITERS);
    EXPECT_EQ(PRESCstReaderCollator_messageKindToInstanceState(2), PRES_INSTANCE_STATE_DISPOSED);
    // Kind 3 ends like an unregister, kind 1, and not like a dispose, kind 2.
    EXPECT_EQ(PRESCstReaderCollator_messageKindToInstanceState(3), PRES_INSTANCE_STATE_NO_WRITERS);
    logtest::ScopedCapture capture;
    // A kind outside the known ones logs a precondition and gives 0 instead of an instance state,
    // so callers must not store the result unchecked.
    EXPECT_EQ(PRESCstReaderCollator_messageKindToInstanceState(5), 0);
    EXPECT_TRUE(logtest::logged("precondition"));
}

TEST_F(CollatorCommitTest, MakeRoomKeepsEachInstanceLastSampleFirst)
{
    property_.childProperty.historyDepth = 5;
    property_.childProperty.maxSamplesPerInstance = -1;
    ASSERT_NE(create(), nullptr);
    PRESCstReaderCollatorRemoteWriterQueue *q = queue(1);
    // Instance 1 gets samples 1 and 2 in one batch entry and instance 2 gets sample 3, so only
    // instance 1 has more than one sample to give.
    ASSERT_EQ(commitDirect(entry(EntrySpec{.key = 1, .samples = 2}), q), 1);
    ASSERT_EQ(commitDirect(entry(EntrySpec{.key = 2, .firstSn = 3}), q), 1);
    int32_t removed = 0;
    uint32_t mask = 0;
    // Asks for one sample. The first walk leaves at least one in each instance, so it can only
    // come from instance 1, and the batch entry stays with its other sample.
    EXPECT_EQ(PRESCstReaderCollator_makeRoomForSamples(c_, &removed, &mask, nullptr, nullptr, 1, 0, worker_), 1);
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(find(1)->registered->queuedSampleCount, 1);
    EXPECT_EQ(find(2)->registered->queuedSampleCount, 1);
    EXPECT_EQ(c_->statistics.replaced_dropped_sample_count, 1);
    /* Two more: the floor of one per instance cannot give them; the second walk does. */
    removed = 0;
    EXPECT_EQ(PRESCstReaderCollator_makeRoomForSamples(c_, &removed, &mask, nullptr, nullptr, 2, 0, worker_), 1);
    EXPECT_EQ(removed, 2);
    EXPECT_EQ(c_->entryListSampleCount, 0);
    removed = 0;
    // With nothing left to remove the call answers 0, which tells a caller that no room was made.
    EXPECT_EQ(PRESCstReaderCollator_makeRoomForSamples(c_, &removed, &mask, nullptr, nullptr, 1, 0, worker_), 0);
    EXPECT_EQ(removed, 0);
    expectConsistent();
}

/* Removals of the epilogue that fail on demand. */
int32_t g_failRemoveInstance = 0;
int32_t g_failRemoveInstanceEntry = 0;
// While the flag is set, it fails before touching anything, so the collator keeps the instance as
// it was. Otherwise it passes the call on to the real removal, and the commit behaves as usual.
int32_t failingRemoveInstance(PRESCstReaderCollator *c, PRESCstReaderCollatorKeyedEntry *k, int32_t completely,
                              uint32_t *changes, VRAKWorker *worker)
{
    if (g_failRemoveInstance) return 0;
    return PRESCstReaderCollator_removeInstance(c, k, completely, changes, worker);
}
int32_t failingRemoveInstanceEntry(PRESCstReaderCollator *c, PRESCstReaderCollatorKeyedEntry *k, int32_t toPool,
                                   VRAKWorker *worker)
{
    if (g_failRemoveInstanceEntry) return 0;
    return PRESCstReaderCollator_removeInstanceEntry(c, k, toPool, worker);
}
// Needs static lifetime, because setCommitRemovalOps is given its address. The hook is not bound
// to one collator, so TearDown resets it with a null pointer for the tests that follow.
const zeph::pres::detail::CommitRemovalOps kFailingOps = {failingRemoveInstance, failingRemoveInstanceEntry};

TEST_F(CollatorCommitTest, FailedRemovalOfACreatedInstanceLeavesTheEntryReturnedAndUnlinked)
{
    property_.childProperty.historyDepth = 5;
    ASSERT_NE(create(), nullptr);
    zeph::pres::detail::setCommitRemovalOps(&kFailingOps);
    // The filter set next refuses the sample, so the instance made for the entry has to be removed
    // again, and that removal is the one that fails.
    g_failRemoveInstance = 1;
    filter_ = PRESCstReaderCollatorContentFilter{1, refuseAll, &filterCalls_};
    c_->contentFilter = &filter_;
    PRESCstReaderCollatorRemoteWriterQueue *q = queue(1);
    logtest::ScopedCapture capture;
    // The commit still answers 1: the entry is dealt with and given back. The failed clean-up
    // shows only in failureCode and in the log.
    EXPECT_EQ(commitDirect(entry(EntrySpec{}), q), 1);
    // The flag is a global, so it is cleared right after the commit, before the checks and before
    // anything else can remove an instance.
    g_failRemoveInstance = 0;
    EXPECT_EQ(out_.entryReturned, 1);
    EXPECT_EQ(out_.failureCode, PRES_CST_READER_COLLATOR_COMMIT_ERROR);
    EXPECT_TRUE(logtest::logged("!remove instance"));
    EXPECT_EQ(c_->firstEntry, nullptr);
    expectConsistent();
}

TEST_F(CollatorCommitTest, FailedRemovalOfTheReplacedInstanceKeepsTheLinkedEntryCommitted)
{
    /* One instance at most, replaced when a new one comes. */
    property_.childProperty.instanceCount = {1, 1, 1};
    // Only one instance may be held, but there is room for a second in total. In the failing round
    // the replaced instance is therefore still found next to the new one.
    property_.childProperty.totalInstanceCount = {1, 2, 1};
    property_.childProperty.aliveInstanceRemoval = PRES_CST_READER_COLLATOR_ANY_INSTANCE_REMOVAL;
    property_.childProperty.historyDepth = 5;
    // Round 0 uses the same hooks with the flag off and shows the normal replacement. Round 1
    // differs only in the failed removal.
    for (int32_t failing = 0; failing < 2; ++failing) {
        SCOPED_TRACE(failing);
        ASSERT_NE(create(), nullptr);
        zeph::pres::detail::setCommitRemovalOps(&kFailingOps);
        PRESCstReaderCollatorRemoteWriterQueue *q = queue(1);
        PRESCstReaderCollatorEntry *first = entry(EntrySpec{.key = 1});
        PRESCstReaderCollatorEntry *second = entry(EntrySpec{.key = 2, .firstSn = 2});
        // Goes through the writer's queue and commitData rather than commitDirect, because the
        // rule under test is whether the entry leaves the queue.
        enqueue(q, first);
        PRESCstReaderCollatorCommittalOutcome o;
        const PRESCstReaderCollatorCommitTimes t = times();
        const VRAKSequenceNumber s1 = collatortest::sn(1);
        // Commits the queue up to number 1. The held count of -1 leaves the service's last count
        // as it is.
        ASSERT_EQ(PRESCstReaderCollator_commitData(c_, &o, q, &s1, -1, &t, nullptr, worker_), 1);
        ASSERT_EQ(polled().size(), 1u);
        enqueue(q, second);
        g_failRemoveInstance = failing;
        logtest::ScopedCapture capture;
        const VRAKSequenceNumber s2 = collatortest::sn(2);
        EXPECT_EQ(PRESCstReaderCollator_commitData(c_, &o, q, &s2, -1, &t, nullptr, worker_), 1);
        g_failRemoveInstance = 0;
        // By the time the old instance is to be removed the new entry is already in the polled
        // list. Leaving it queued too would put it in two places and let it be committed twice, so
        // the failure is logged and the commit stands.
        EXPECT_EQ(o.pending, 0) << "a linked entry never stays queued";
        EXPECT_TRUE(queued(q).empty());
        EXPECT_EQ(polled().back(), second);
        EXPECT_EQ(logtest::logged("!remove instance"), failing == 1);
        EXPECT_EQ(find(1) != nullptr, failing == 1) << "the replaced instance goes unless its removal fails";
        expectConsistent();
        PRESCstReaderCollator_returnRemoteWriterQueue(c_, q, nullptr, nullptr, &now_, &now_, 0, worker_);
        queues_.clear();
        destroy();
    }
}

// Copies the value out because the sample is a plain byte buffer that need not be aligned for an
// int32_t. Exactly 10 does not pass.
int32_t valueAbove10(int32_t, void *, void *, const void *sample, const void *)
{
    int32_t v;
    memcpy(&v, sample, sizeof(v));
    return v > 10;
}

TEST_F(CollatorCommitTest, CommittedEntryIsEvaluatedForEveryActiveQueryFilter)
{
    property_.childProperty.maxQueryConditionFilters = 2;
    ASSERT_NE(create(), nullptr);
    PRESCstReaderCollatorQueryFilterFunctions f{};
    f.evaluateDeserialized = valueAbove10;
    // Slot 1 is used and slot 0 left empty, so a result stored by the filter's position among the
    // active ones instead of its slot would show up.
    ASSERT_TRUE(PRESCstReaderCollator_addQueryConditionFilter(c_, 1, &f, nullptr, worker_));
    PRESCstReaderCollatorRemoteWriterQueue *q = queue(1);
    ASSERT_NE(q, nullptr);
    uint32_t changes[PRES_CST_READER_COLLATOR_QUERY_STATES_WORDS] = {};
    for (int32_t value : {5, 20}) {
        EntrySpec spec;
        // The value also serves as key and sequence number: 5 and 20 go to different instances,
        // and their numbers rise as the writer's must.
        spec.key = (uint8_t)value;
        spec.firstSn = (uint32_t)value;
        PRESCstReaderCollatorEntry *e = entry(spec);
        ASSERT_NE(e, nullptr);
        // The payload must be in place before the commit, since the query filters are evaluated
        // during it.
        memcpy(e->firstSample.userData, &value, sizeof(value));
        const PRESCstReaderCollatorCommitTimes t = times();
        ASSERT_EQ(PRESCstReaderCollator_addCollatorEntryToPolled(c_, &out_, e, q, &t, nullptr, changes, worker_), 1);
        ASSERT_FALSE(out_.entryReturned);
        // Membership has one bit per slot: slot 1 gives 1 << 1 = 2 for the value 20, and 5 leaves
        // it 0.
        EXPECT_EQ(e->firstSample.queryFilterMembership, value > 10 ? 2u : 0u);
        // The entry is stamped with the current generation even when no filter matched, which
        // marks its membership bits as up to date.
        EXPECT_EQ(e->queryConditionGeneration, c_->queryFilterEvaluationGeneration);
    }
    const auto *slot = static_cast<const PRESCstReaderCollatorQueryConditionContentFilterEntry *>(c_->queryFilters);
    // The array is not cleared between the two commits. The value 5 matches nothing, so the bit
    // for slot 1 comes from the value 20.
    EXPECT_EQ(changes[0], 2u);
    EXPECT_EQ(changes[2], slot[1].stateMask);
    EXPECT_EQ(slot[1].stateMask, 1u << 1); // ALIVE, NEW, NOT_READ
}

/* With application acknowledgement, the virtual numbers the reader will
 * never present: an unregister applied at once, the gap before a later
 * sample, a sample replaced unread. */
class CollatorCommitAppAck : public CollatorCommitTest {
protected:
    // Settings a test needs besides these two must be in property_ before the call, because the
    // collator is created here.
    void make(int32_t kind, int32_t depth)
    {
        property_.base.acknowledgmentKind = kind;
        property_.childProperty.historyDepth = depth;
        ASSERT_NE(create(), nullptr);
        q_ = queue(1);
        ASSERT_NE(q_, nullptr);
    }
    // Looked up again on each call instead of being kept. The result may be null, and acked and
    // recordedRead use it unchecked, so tests assert it once after their first commits.
    PRESReaderQueueVirtualWriter *vw()
    {
        return PRESReaderQueueVirtualWriterList_findVirtualWriter(c_->virtualWriterList, &q_->virtualGuid);
    }
    bool in(VRAKSequenceNumberIntervalList *list, uint32_t n)
    {
        const VRAKSequenceNumber sn = {0, n};
        return VRAKSequenceNumberIntervalList_containsSequenceNumber(list, &sn) != 0;
    }
    /* Acknowledged, or acknowledged while an APP_ACK awaits confirmation. */
    bool acked(uint32_t n)
    {
        return in(&vw()->appAckState->acknowledgedList, n) || in(&vw()->appAckState->pendingList, n);
    }
    bool recordedRead(uint32_t n) { return in(&vw()->appAckState->readList, n); }
    // The ASSERT macros only leave this helper, not the test that calls it. A failure is recorded,
    // but the test goes on with its next line.
    void commitAll(const std::vector<EntrySpec> &specs)
    {
        for (const EntrySpec &spec : specs) {
            PRESCstReaderCollatorEntry *e = entry(spec);
            ASSERT_NE(e, nullptr);
            ASSERT_EQ(commitDirect(e, q_), 1);
        }
    }
    // Acknowledges as the application would, with both ends included: (1, 1) is sample 1 alone.
    void acknowledgeRange(uint32_t first, uint32_t last)
    {
        const VRAKSequenceNumber f = {0, first}, l = {0, last};
        ASSERT_EQ(PRESCstReaderCollator_acknowledgeVirtualSamples(c_, vw(), nullptr, &f, &l, nullptr), 1);
    }
    PRESCstReaderCollatorRemoteWriterQueue *q_ = nullptr;
};

const std::vector<EntrySpec> kUnregisterThenGap = {
    EntrySpec{.firstSn = 1},
    EntrySpec{.firstSn = 2, .messageKind = 1, .hasData = 0},
    EntrySpec{.firstSn = 5},
};

TEST_F(CollatorCommitAppAck, AutomaticKindAcknowledgesTheUnregisterAndTheGapAtOnce)
{
    make(PRES_ACK_KIND_APPLICATION_AUTO, 5);
    // Number 2 is an unregister without data. When 5 is committed, 3 and 4 are known never to
    // come, so all three have nothing the application could acknowledge.
    commitAll(kUnregisterThenGap);
    ASSERT_NE(vw(), nullptr);
    for (uint32_t n : {2u, 3u, 4u}) EXPECT_TRUE(acked(n)) << n;
    EXPECT_FALSE(acked(1)) << "presented, not acknowledged yet";
    EXPECT_FALSE(acked(5));
    // The last committed number covers the gap as well, so a late 3 or 4 would count as already
    // passed.
    EXPECT_EQ(vw()->lastCommittedVirtualSn.low, 5u);
    expectConsistent();
}

TEST_F(CollatorCommitAppAck, ExplicitKindLeavesUnpresentedNumbersToTheAcknowledgementOfWhatWasRead)
{
    make(PRES_ACK_KIND_APPLICATION_EXPLICIT, 5);
    commitAll(kUnregisterThenGap);
    ASSERT_NE(vw(), nullptr);
    /* The acknowledged list is cumulative: acknowledging 2 now would
     * acknowledge 1, which the application has not. */
    for (uint32_t n : {1u, 2u, 3u, 4u, 5u}) EXPECT_FALSE(acked(n)) << n;
    // The numbers that are never presented are recorded as read instead, which lets them go out
    // with the next acknowledgement of what was read.
    for (uint32_t n : {2u, 3u, 4u}) EXPECT_TRUE(recordedRead(n)) << n;
    // Acknowledging sample 1 by its exact range does not take along the 2 recorded behind it; that
    // needs the call for all read samples.
    acknowledgeRange(1, 1);
    EXPECT_FALSE(acked(2));
    // Sends the recorded 2, 3 and 4 on. Sample 5 was never read, so it stays unacknowledged.
    ASSERT_EQ(PRESCstReaderCollator_acknowledgeAllReadSamples(c_, nullptr), 1);
    for (uint32_t n : {1u, 2u, 3u, 4u}) EXPECT_TRUE(acked(n)) << n;
    EXPECT_FALSE(acked(5));

    /* Once everything below is acknowledged, an unregister goes at once. */
    acknowledgeRange(5, 5);
    // With 1 to 5 acknowledged, adding 6 cannot cover a number the application still owes, so it
    // skips the read list.
    commitAll({EntrySpec{.firstSn = 6, .messageKind = 1, .hasData = 0}});
    EXPECT_TRUE(acked(6));
    EXPECT_FALSE(recordedRead(6));
    expectConsistent();
}

TEST_F(CollatorCommitAppAck, SampleReplacedUnreadIsAcknowledgedAndAReadOneIsNot)
{
    for (int32_t kind : {PRES_ACK_KIND_APPLICATION_AUTO, PRES_ACK_KIND_APPLICATION_EXPLICIT}) {
        SCOPED_TRACE(kind);
        property_ = collatortest::defaultProperty();
        // With a depth of 1, sample 2 pushes out sample 1 within the next line. Nothing lies below
        // 1, so even the explicit kind can acknowledge it at once.
        make(kind, 1);
        commitAll({EntrySpec{.firstSn = 1}, EntrySpec{.firstSn = 2}});
        ASSERT_NE(vw(), nullptr);
        EXPECT_TRUE(acked(1)) << "replaced before anyone read it";
        EXPECT_FALSE(acked(2));
        /* A sample read before it is replaced waits for the application. */
        PRESCstReaderCollatorKeyedEntry *k = find(1);
        ASSERT_NE(k, nullptr);
        // The depth leaves one entry in the instance, so the first one is that of sample 2. The
        // cast works on the list node itself, so the node must stay at the start of the entry.
        auto *e = reinterpret_cast<PRESCstReaderCollatorEntry *>(VRAKInlineList_getFirst(&k->registered->entries));
        ASSERT_NE(e, nullptr);
        reinterpret_cast<PRESCstReaderCollatorSample *>(VRAKInlineList_getFirst(&e->samples))->sampleState =
            PRES_SAMPLE_STATE_READ;
        // Sample 3 replaces sample 2, which is now marked as read. The application has seen it, so
        // its acknowledgement must come from there and not from the replacement.
        commitAll({EntrySpec{.firstSn = 3}});
        EXPECT_FALSE(acked(2));
        PRESCstReaderCollator_returnRemoteWriterQueue(c_, q_, nullptr, nullptr, &now_, &now_, 0, worker_);
        queues_.clear();
        destroy();
    }
}

/* Virtual writers as the commit keeps them: per instance when the reader
 * orders each instance on its own, numbers consumed by entries that never
 * become readable, and the relaying writer's numbers carried by what it
 * relayed. */
class CollatorCommitVirtual : public CollatorCommitTest {
protected:
    // Settings made by a test must precede this call, while changes to q_ must follow it. The
    // depth of 10 keeps replacement out of the counts.
    void make(int32_t scope, int32_t ackKind = 0)
    {
        property_.base.virtualWriterMode = 1;
        property_.base.acknowledgmentKind = ackKind;
        property_.childProperty.accessScope = scope;
        property_.childProperty.historyDepth = 10;
        ASSERT_NE(create(), nullptr);
        // The physical writer has host 1 and its own virtual writer host 9, so writer(9) and
        // record(key, 9) refer to q_ itself.
        q_ = queue(1, 9);
        ASSERT_NE(q_, nullptr);
    }
    // The GUID must be built exactly as queue() and commitRelayed build it, or the lookup finds
    // nothing.
    PRESReaderQueueVirtualWriter *writer(uint32_t host)
    {
        const MIGRtpsGuid guid = {host, 0, 0, 0x102};
        return PRESReaderQueueVirtualWriterList_findVirtualWriter(c_->virtualWriterList, &guid);
    }
    // Finds what one instance keeps about a virtual writer. Null means that the instance is
    // unknown or has no such record; with a wider scope than instance the latter is the expected
    // answer.
    PRESCstReaderCollatorInstanceVirtualWriterEntry *record(uint8_t key, uint32_t host)
    {
        PRESCstReaderCollatorKeyedEntry *k = find(key);
        if (k == nullptr) return nullptr;
        const MIGRtpsGuid guid = {host, 0, 0, 0x102};
        VRAKSkiplistNode *n = VRAKSkiplist_findNodeEA(&k->virtualWriters, &guid);
        return n != nullptr ? static_cast<PRESCstReaderCollatorInstanceVirtualWriterEntry *>(n->userData) : nullptr;
    }
    /* An entry of q_ that relays virtual writer `host`. */
    int32_t commitRelayed(EntrySpec spec, uint32_t host)
    {
        PRESCstReaderCollatorEntry *e = entry(spec);
        // Neither 0 nor 1, so a failed allocation cannot pass for a commit outcome.
        if (e == nullptr) return -1;
        // The entry's virtual numbers now belong to this writer, while its physical numbers remain
        // those of q_. The flag must be set along with the GUID for it to count.
        e->orderingVirtualGuid = MIGRtpsGuid{host, 0, 0, 0x102};
        e->orderingVirtualGuidValid = 1;
        return commitDirect(e, q_);
    }
    PRESCstReaderCollatorRemoteWriterQueue *q_ = nullptr;
};

TEST_F(CollatorCommitVirtual, EachInstanceKeepsItsOwnLastCommittedNumberOfAWriter)
{
    make(PRES_CST_READER_COLLATOR_ACCESS_SCOPE_INSTANCE);
    ASSERT_EQ(commitDirect(entry(EntrySpec{.key = 1, .firstSn = 5}), q_), 1);
    EXPECT_EQ(out_.entryReturned, 0);
    /* A lower number of another instance is new there, not a duplicate. */
    ASSERT_EQ(commitDirect(entry(EntrySpec{.key = 2, .firstSn = 3}), q_), 1);
    EXPECT_EQ(out_.entryReturned, 0);
    // Instance 1 has already passed number 5, so 4 is a duplicate there. The 3 committed in
    // between went to instance 2 and does not matter.
    ASSERT_EQ(commitDirect(entry(EntrySpec{.key = 1, .firstSn = 4}), q_), 1);
    EXPECT_EQ(out_.entryReturned, 1) << "already passed in its own instance";
    EXPECT_EQ(c_->statistics.virtual_duplicate_dropped_sample_count, 1);
    EXPECT_EQ(c_->entryListSampleCount, 2);
    ASSERT_NE(record(1, 9), nullptr);
    ASSERT_NE(record(2, 9), nullptr);
    EXPECT_EQ(record(1, 9)->lastCommittedVirtualSn.low, 5u);
    EXPECT_EQ(record(2, 9)->lastCommittedVirtualSn.low, 3u);
    // The record is the instance's own, but it points to the virtual writer that the reader shares
    // among all instances.
    EXPECT_EQ(record(1, 9)->virtualWriter, writer(9));
    for (PRESCstReaderCollatorEntry *e : polled()) EXPECT_NE(e->instanceVirtualWriterEntry, nullptr);
    expectConsistent();
}

TEST_F(CollatorCommitVirtual, WiderScopeOrdersTheWriterAcrossInstances)
{
    make(PRES_CST_READER_COLLATOR_ACCESS_SCOPE_TOPIC);
    ASSERT_EQ(commitDirect(entry(EntrySpec{.key = 1, .firstSn = 5}), q_), 1);
    // The same 5 then 3 in different instances as in the test above, but here one number is kept
    // for the whole writer, so 3 counts as already passed.
    ASSERT_EQ(commitDirect(entry(EntrySpec{.key = 2, .firstSn = 3}), q_), 1);
    EXPECT_EQ(out_.entryReturned, 1);
    EXPECT_EQ(c_->statistics.virtual_duplicate_dropped_sample_count, 1);
    EXPECT_EQ(record(1, 9), nullptr) << "no per-instance records outside instance scope";
    expectConsistent();
}

TEST_F(CollatorCommitVirtual, NoRoomForAnotherVirtualWriterInAnInstanceLosesTheEntry)
{
    // Leaves no room for a virtual writer in any instance. It must be set before make creates the
    // collator.
    property_.childProperty.remoteVirtualWritersPerInstanceCount = {0, 0, 1};
    make(PRES_CST_READER_COLLATOR_ACCESS_SCOPE_INSTANCE);
    logtest::ScopedCapture capture;
    // The commit answers 1 although nothing was stored: the entry is lost for good and no later
    // try is wanted.
    ASSERT_EQ(commitDirect(entry(EntrySpec{.key = 1, .firstSn = 1}), q_), 1);
    EXPECT_EQ(out_.lost, 1);
    EXPECT_EQ(out_.lostReason, PRES_CST_READER_COLLATOR_LOST_BY_VIRTUAL_WRITERS_LIMIT);
    EXPECT_EQ(c_->entryListSampleCount, 0);
    EXPECT_EQ(c_->registeredInstanceCount, 0) << "the instance made for it goes again";
    EXPECT_TRUE(logtest::logged("max_remote_virtual_writers_per_instance"));
    expectConsistent();
}

TEST_F(CollatorCommitVirtual, EntryExpiredOnArrivalStillConsumesItsNumbers)
{
    property_.base.lifespanFromSourceTimestamp = 1;
    make(PRES_CST_READER_COLLATOR_ACCESS_SCOPE_TOPIC, PRES_ACK_KIND_APPLICATION_AUTO);
    q_->lifespan = seconds(1);
    // The sample was written at 10 and lives 1 second, so at 100 it is long expired.
    now_ = seconds(100);
    ASSERT_EQ(commitDirect(entry(EntrySpec{.firstSn = 1, .sourceTime = 10}), q_), 1);
    EXPECT_EQ(out_.entryReturned, 1);
    EXPECT_EQ(c_->statistics.expired_dropped_sample_count, 1);
    ASSERT_NE(writer(9), nullptr);
    // The number is consumed although no sample was stored. Otherwise later samples of this writer
    // would look as if number 1 were still to come.
    EXPECT_EQ(writer(9)->lastCommittedVirtualSn.low, 1u);
    const VRAKSequenceNumber one = {0, 1};
    EXPECT_TRUE(
        VRAKSequenceNumberIntervalList_containsSequenceNumber(&writer(9)->appAckState->acknowledgedList, &one) ||
        VRAKSequenceNumberIntervalList_containsSequenceNumber(&writer(9)->appAckState->pendingList, &one))
        << "never presented, so acknowledged at once";
    expectConsistent();
}

TEST_F(CollatorCommitVirtual, RelayedSamplesCarryTheRelayingWritersNumberAsAnAcknowledgementRecord)
{
    for (int32_t scope :
         {PRES_CST_READER_COLLATOR_ACCESS_SCOPE_INSTANCE, PRES_CST_READER_COLLATOR_ACCESS_SCOPE_TOPIC}) {
        SCOPED_TRACE(scope);
        property_ = collatortest::defaultProperty();
        make(scope);
        // Two samples with physical numbers 3 and 4 of q_, which relay numbers 20 and 21 of
        // virtual writer 7.
        ASSERT_EQ(commitRelayed(EntrySpec{.samples = 2, .firstSn = 3, .virtualSn = 20}, 7), 1);
        ASSERT_EQ(out_.entryReturned, 0);
        PRESReaderQueueVirtualWriter *own = writer(9);
        ASSERT_NE(own, nullptr);
        ASSERT_NE(writer(7), nullptr);
        // Null with topic scope. The comparison with the samples' records below depends on that,
        // so it is asserted only for instance scope.
        PRESCstReaderCollatorInstanceVirtualWriterEntry *ownRecord = record(1, 9);
        if (scope == PRES_CST_READER_COLLATOR_ACCESS_SCOPE_INSTANCE) {
            ASSERT_NE(ownRecord, nullptr);
            // One commit moves two writers on: the relaying one to 3 + 2 - 1 = 4 and the relayed
            // one to 20 + 2 - 1 = 21. The scope decides only whether the instance's record or the
            // virtual writer holds the numbers.
            EXPECT_EQ(ownRecord->lastCommittedVirtualSn.low, 4u);
            EXPECT_EQ(record(1, 7)->lastCommittedVirtualSn.low, 21u);
        } else {
            EXPECT_EQ(own->lastCommittedVirtualSn.low, 4u);
            EXPECT_EQ(writer(7)->lastCommittedVirtualSn.low, 21u);
        }
        PRESCstReaderCollatorEntry *e = c_->firstEntry;
        ASSERT_NE(e, nullptr);
        for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&e->samples); n != nullptr;
             n = VRAKInlineListNode_getNext(n)) {
            auto *smp = reinterpret_cast<PRESCstReaderCollatorSample *>(n);
            ASSERT_EQ(smp->ackRecordCount, 1);
            EXPECT_EQ(smp->ackRecords[0].virtualWriter, own);
            EXPECT_EQ(smp->ackRecords[0].instanceVirtualWriterEntry, ownRecord);
            // Both samples carry 4, the last number of the entry, and not their own 3 and 4.
            EXPECT_EQ(smp->ackRecords[0].sn.low, 4u);
        }
        expectConsistent();
        PRESCstReaderCollator_returnRemoteWriterQueue(c_, q_, nullptr, nullptr, &now_, &now_, 0, worker_);
        queues_.clear();
        destroy();
    }
}

} // namespace
