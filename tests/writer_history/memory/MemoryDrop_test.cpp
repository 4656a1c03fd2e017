/* Lifespan pruning on a clock the test sets, keep-duration settings, and
 * the drop rules that make room in a full history: which entries go, in
 * which order, and the 3 / 103 outcomes when no room can be made. */
#include <gtest/gtest.h>

#include <string.h>

#include <set>
#include <vector>

#include "clock/Clock.h"
#include "writer_history/memory/MemoryEntryFixture.h"

namespace {

using namespace memtest;

// Entries are written straight into the history with chosen times, then pruned or dropped, and
// sns() shows which ones are left. A test that loops over cases builds one history per case and
// must empty it with removeAll() and destroy it before the next create().
class MemoryDropTest : public MemoryInstancesTest {
protected:
    void TearDown() override
    {
        // The base teardown comes first, because a history given the mock clock holds a raw
        // pointer to it.
        MemoryInstancesTest::TearDown();
        if (clock_ != nullptr) {
            ORXMockClock_delete(clock_);
        }
    }
    /* The history reads a stopped clock that the test sets. */
    void useManualClock(int64_t sec, uint32_t frac = 0)
    {
        // The clock is made once and kept for later histories of the same test, but each new
        // history has to be pointed at it again.
        if (clock_ == nullptr) {
            const struct ORXMockClockProperty stopped = {1, ORX_MOCK_CLOCK_KIND_SYSTEM};
            clock_ = ORXMockClock_new(&stopped);
            ASSERT_NE(clock_, nullptr);
        }
        // The time is set before the clock is installed, so the history does not read it at some
        // earlier value.
        setClock(sec, frac);
        history_->clock = clock_;
    }
    // The frac part counts in units of 1/2^32 second, so 0x80000000 is half a second.
    void setClock(int64_t sec, uint32_t frac = 0)
    {
        struct ORXNtpTime now = at(sec);
        now.frac = frac;
        ASSERT_EQ(ORXMockClock_setTime(clock_, &now), 1);
    }
    // This does by hand what a group write needs: get an entry with one sample per time, add it to
    // the history under the instance, then count its samples as not reclaimable. The times must
    // not be empty, because the first one also serves as the time of the group. The result is null
    // when no entry could be had.
    struct WriterHistoryMemoryEntry *group(struct WriterHistoryMemoryKeyedEntry *inst, std::vector<int64_t> times)
    {
        std::vector<struct ORXNtpTime> t;
        for (int64_t s : times) t.push_back(at(s));
        struct WriterHistoryMemoryEntry *e = nullptr;
        if (WriterHistoryMemoryPlugin_getBatchSampleGroupEntry(&e, history_, 1, (int32_t)t.size(), 0, &t[0], t.data(),
                                                               nullptr, nullptr) != ZEPH_WRITERHISTORY_RETCODE_OK) {
            return nullptr;
        }
        EXPECT_EQ(WriterHistoryMemoryPlugin_addSampleToWH(plugin_, history_, e, inst, nullptr, nullptr),
                  ZEPH_WRITERHISTORY_RETCODE_OK);
        WriterHistoryMemoryPlugin_addNonReclaimableSamples(history_, e, inst, e->sampleCount);
        return e;
    }
    // The low words of the sequence numbers, oldest entry first. A new history numbers from 1, so
    // {1, 3, 4} after four writes means that the second one went.
    std::vector<uint32_t> sns()
    {
        std::vector<uint32_t> out;
        for (struct WriterHistoryMemoryLink *n = WriterHistoryMemoryLinkList_first(&history_->entryList); n != nullptr;
             n = WriterHistoryMemoryLink_next(n)) {
            out.push_back(WriterHistoryMemoryEntry_ofHistoryNode(n)->sn.low);
        }
        return out;
    }
    void removeAll()
    {
        struct WriterHistoryMemoryLink *n;
        // The loop takes the head afresh each time, because removing an entry unlinks its node and
        // a saved position could point at something already gone.
        while ((n = WriterHistoryMemoryLinkList_first(&history_->entryList)) != nullptr) {
            auto *e = WriterHistoryMemoryEntry_ofHistoryNode(n);
            // Entries that a session still waits for are acknowledged before they are removed;
            // those the test acknowledged itself are skipped.
            if (e->unackedSessionCount != 0) ack(e);
            EXPECT_EQ(remove(e), ZEPH_WRITERHISTORY_RETCODE_OK);
        }
        expectBackAtStart();
    }
    // The call goes through the history's own dropSamples pointer, so the rule that runs is the
    // one this history was given. Tests change the properties, not the call.
    int32_t drop(int32_t needed, struct WriterHistoryMemoryKeyedEntry *written, int32_t *dropped)
    {
        const struct ORXNtpTime now = at(0);
        return history_->dropSamples(plugin_, dropped, nullptr, history_, needed, written, &now, nullptr);
    }

    // Null unless a test calls useManualClock, hence the check in TearDown.
    struct ORXClock *clock_ = nullptr;
};

/* A batch of five samples at 1..5 s, then a single sample at 20 s, with a
 * lifespan of 10 s, pruned at 13.5 s: the batch's first three expired. */
TEST_F(MemoryDropTest, LifespanPrunesExpiredLeadingSamplesOnTheClock)
{
    struct Case {
        const char *name;
        // With 1 the prune stops after a single expired sample even if more have expired.
        int32_t onlyOne;
        int32_t batchLeft;
    };
    // At 13.5 s with a lifespan of 10 s, samples from 3.5 s or earlier are over. Those at 1, 2 and
    // 3 go and the one at 4, due at 14, stays, which leaves 2 of 5; stopping after one leaves 4.
    const Case cases[] = {{"all expired samples", 0, 2}, {"only one", 1, 4}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh owner keeps what was recorded for the previous case's history out of this one.
        owner_ = whtest::Owner();
        holder_.property.lifespan = at(10);
        create();
        ASSERT_NE(history_, nullptr);
        useManualClock(13, 0x80000000u);
        struct WriterHistoryMemoryKeyedEntry *a = instance(1);
        struct WriterHistoryMemoryEntry *batch = group(a, {1, 2, 3, 4, 5});
        ASSERT_NE(batch, nullptr);
        // This sample is due at 30, so it has to survive both cases; the batch before it is the
        // older entry.
        ASSERT_NE(write(a, WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE, nullptr, 20), nullptr);
        int32_t pruned = 0;
        EXPECT_EQ(
            WriterHistoryMemoryPlugin_pruneExpiredSamples(plugin_, &pruned, history_, nullptr, c.onlyOne, nullptr),
            ZEPH_WRITERHISTORY_RETCODE_OK);
        // The value is 1 in both cases although three samples went in the first, so it says that
        // something was pruned and not how many.
        EXPECT_EQ(pruned, 1);
        // The batch entry shrinks in place. It keeps at least two samples here, so the pointer is
        // still good to read.
        EXPECT_EQ(batch->sampleCount, c.batchLeft);
        EXPECT_EQ(history_->entryCount, c.batchLeft + 1);
        EXPECT_EQ(a->sampleCount, c.batchLeft + 1);
        removeAll();
        destroyHistory();
    }
}

// A longer lifespan would bring expired samples back to life: the one at 1 is over at 6 under 5 s,
// but under 10 s it would last until 11. So the history prunes by the old value before it takes a
// larger one.
TEST_F(MemoryDropTest, ChangingTheLifespanPrunesOnlyWhenItGrows)
{
    holder_.property.lifespan = at(5);
    create();
    ASSERT_NE(history_, nullptr);
    useManualClock(8);
    struct WriterHistoryMemoryKeyedEntry *a = instance(1);
    ASSERT_NE(write(a, WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE, nullptr, 1), nullptr);
    // This one is due at 11 under 5 s, so at 8 it outlives the first change.
    ASSERT_NE(write(a, WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE, nullptr, 6), nullptr);

    /* Longer: what expired under the current 5 s goes first. */
    const struct ORXNtpTime longer = at(10);
    EXPECT_EQ(WriterHistoryMemoryPlugin_setLifespan(plugin_, history_, &longer, nullptr, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(sns(), (std::vector<uint32_t>{2}));
    /* Shorter: nothing at once, though the sample at 6 s is expired under it. */
    const struct ORXNtpTime shorter = at(2);
    EXPECT_EQ(WriterHistoryMemoryPlugin_setLifespan(plugin_, history_, &shorter, nullptr, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    // At 6 + 2 = 8 the sample is due right now, yet shortening the lifespan leaves it in place
    // until something prunes.
    EXPECT_EQ(history_->entryCount, 1);
    struct ORXNtpTime infinite;
    ORXNtpTime_setInfinite(&infinite);
    EXPECT_EQ(WriterHistoryMemoryPlugin_setLifespan(plugin_, history_, &infinite, nullptr, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(history_->entryCount, 0) << "expired under 2 s before the lifespan became infinite";
    ASSERT_NE(write(a, WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE, nullptr, 1), nullptr);
    setClock(1000);
    // Starting from 1 shows that the call itself writes the 0.
    int32_t pruned = 1;
    EXPECT_EQ(WriterHistoryMemoryPlugin_pruneExpiredSamples(plugin_, &pruned, history_, nullptr, 0, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(pruned, 0) << "an infinite lifespan prunes nothing";
    removeAll();
}

TEST_F(MemoryDropTest, KeepAllReportsFullOrLoanedAndDropsAcknowledgedSamplesWhenAllowed)
{
    struct Case {
        const char *name;
        bool ackOldest;
        int32_t dropReclaimable;
        int32_t result;
        size_t left;
    };
    // The two failures differ: FULL means that no sample is acknowledged yet, while ENTRY_ON_LOAN
    // means that one is acknowledged but the settings do not allow dropping it.
    const Case cases[] = {
        {"every sample still needed", false, 1, ZEPH_WRITERHISTORY_RETCODE_FULL, 3},
        {"acknowledged but may not be dropped", true, 0, WRITER_HISTORY_MEMORY_RETCODE_ENTRY_ON_LOAN, 3},
        {"acknowledged and may be dropped", true, 1, ZEPH_WRITERHISTORY_RETCODE_OK, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        owner_ = whtest::Owner();
        holder_.property.historyKind = ZEPH_WRITER_HISTORY_KEEP_ALL;
        holder_.property.dropReclaimableSamples = c.dropReclaimable;
        create();
        ASSERT_NE(history_, nullptr);
        struct WriterHistoryMemoryKeyedEntry *a = instance(1);
        struct WriterHistoryMemoryEntry *oldest = write(a, WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE);
        ASSERT_NE(write(a, WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE), nullptr);
        ASSERT_NE(write(a, WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE), nullptr);
        // After this the pointer is not used again, since the drop below may take the entry.
        if (c.ackOldest) ack(oldest);
        // With -1 as the start value, the 0 expected on failure proves that the output is written
        // there too.
        int32_t dropped = -1;
        EXPECT_EQ(drop(1, a, &dropped), c.result);
        EXPECT_EQ(dropped, c.result == ZEPH_WRITERHISTORY_RETCODE_OK ? 1 : 0);
        EXPECT_EQ(sns().size(), c.left);
        removeAll();
        destroyHistory();
    }
}

/* Keep last with the sample limit binding: entries a1 (instance A alone),
 * b1, c1 (C is written), b2, none acknowledged. Entries of instances that
 * keep other samples go first, then the written instance's own, and only
 * then are other instances emptied. */
TEST_F(MemoryDropTest, KeepLastDropsOthersFirstThenTheWrittenInstanceThenEmptiesOthers)
{
    struct Case {
        int32_t needed;
        int32_t keepUnacknowledged;
        int32_t result;
        std::vector<uint32_t> left;
    };
    // The entries are a1 = 1, b1 = 2, c1 = 3 and b2 = 4. For one sample, 2 goes because B still
    // has 4; 1 is older but is all A has. For two, 3 follows, since taking 4 would empty B before
    // the written instance gave up its own. For three, 1 goes as well and A is empty. When
    // unacknowledged samples must be kept, nothing goes.
    const Case cases[] = {
        {1, 0, ZEPH_WRITERHISTORY_RETCODE_OK, {1, 3, 4}},
        {2, 0, ZEPH_WRITERHISTORY_RETCODE_OK, {1, 4}},
        {3, 0, ZEPH_WRITERHISTORY_RETCODE_OK, {4}},
        {1, 1, WRITER_HISTORY_MEMORY_RETCODE_ENTRY_ON_LOAN, {1, 2, 3, 4}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.needed);
        SCOPED_TRACE(c.keepUnacknowledged);
        owner_ = whtest::Owner();
        holder_.property.historyKind = ZEPH_WRITER_HISTORY_KEEP_LAST;
        holder_.property.maxSamples = 4;
        // Eight instances could hold more than four samples between them, so the sample limit can
        // really be reached.
        holder_.property.maxInstances = 8;
        holder_.property.keepUnacknowledgedSamples = c.keepUnacknowledged;
        create();
        ASSERT_NE(history_, nullptr);
        struct WriterHistoryMemoryKeyedEntry *a = instance(1);
        struct WriterHistoryMemoryKeyedEntry *b = instance(2);
        struct WriterHistoryMemoryKeyedEntry *written = instance(3);
        ASSERT_NE(write(a, WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE), nullptr);
        ASSERT_NE(write(b, WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE), nullptr);
        ASSERT_NE(write(written, WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE), nullptr);
        ASSERT_NE(write(b, WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE), nullptr);
        int32_t dropped = -1;
        EXPECT_EQ(drop(c.needed, written, &dropped), c.result);
        EXPECT_EQ(sns(), c.left);
        if (c.result == ZEPH_WRITERHISTORY_RETCODE_OK) {
            // None of the entries was acknowledged, so each dropped one counts as replaced before
            // its acknowledgement.
            EXPECT_EQ(history_->statistics->replacedUnackedSampleCount, (uint64_t)c.needed);
        }
        removeAll();
        destroyHistory();
    }
}

/* Keep last that may drop acknowledged samples: entries a1 (A alone), b1,
 * c1 (C is written), b2, all acknowledged but c1 when so asked. The
 * written instance's own acknowledged samples go first, then acknowledged
 * samples of instances that keep others; acknowledged samples never empty
 * another instance; what is still missing comes from the binding sample
 * limit's walk. */
TEST_F(MemoryDropTest, KeepLastDropsAcknowledgedSamplesOfTheWrittenInstanceFirstAndEmptiesNoOtherInstance)
{
    struct Case {
        const char *name;
        int32_t needed;
        bool writtenAcked;
        std::vector<uint32_t> left;
        // Counts only the dropped samples that nobody had acknowledged, so it tells the two stages
        // of the drop apart.
        uint64_t replacedUnacked;
    };
    // When acknowledged, c1 = 3 goes first although 1 and 2 are older. Otherwise b1 = 2 goes,
    // because B keeps 4, and a1 = 1 stays because A has nothing else. When a second sample is
    // needed, 1 and 4 are each the last of their instance, so the written instance gives up its
    // unacknowledged 3, and that one is counted.
    const Case cases[] = {
        {"the written instance's own", 1, true, {1, 2, 4}, 0},
        {"another instance that keeps a sample", 1, false, {1, 3, 4}, 0},
        {"then the written instance's unacknowledged one", 2, false, {1, 4}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        owner_ = whtest::Owner();
        holder_.property.historyKind = ZEPH_WRITER_HISTORY_KEEP_LAST;
        holder_.property.maxSamples = 4;
        holder_.property.maxInstances = 8;
        holder_.property.dropReclaimableSamples = 1;
        create();
        ASSERT_NE(history_, nullptr);
        struct WriterHistoryMemoryKeyedEntry *a = instance(1);
        struct WriterHistoryMemoryKeyedEntry *b = instance(2);
        struct WriterHistoryMemoryKeyedEntry *written = instance(3);
        // A braced list is evaluated from left to right, so the writes get the numbers 1 to 4 in
        // this order.
        struct WriterHistoryMemoryEntry *made[4] = {
            write(a, WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE), write(b, WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE),
            write(written, WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE), write(b, WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE)};
        for (int i = 0; i < 4; ++i) {
            ASSERT_NE(made[i], nullptr);
            // Index 2 is the entry of the written instance, the only one a case may leave
            // unacknowledged.
            if (i != 2 || c.writtenAcked) ack(made[i]);
        }
        int32_t dropped = -1;
        EXPECT_EQ(drop(c.needed, written, &dropped), ZEPH_WRITERHISTORY_RETCODE_OK);
        // This stays 1 in the case where two entries go: the output tells that room was made, not
        // how much.
        EXPECT_EQ(dropped, 1);
        EXPECT_EQ(sns(), c.left);
        EXPECT_EQ(history_->statistics->replacedUnackedSampleCount, c.replacedUnacked);
        removeAll();
        destroyHistory();
    }
}

/* A single-instance history with three samples w1..w3 (w1 acknowledged
 * when asked): the same outcomes without instance distinctions. */
TEST_F(MemoryDropTest, SingleInstanceHistoriesFollowTheSameRules)
{
    struct Case {
        const char *name;
        int32_t kind;
        // Under keep-last the third flag has to be 1 for unacknowledged samples to go; the last
        // case shows that leaving the second at 0 is not enough.
        int32_t dropReclaimable, keepUnacknowledged, dropUnacknowledged;
        bool ackOldest;
        int32_t needed;
        int32_t result;
        std::vector<uint32_t> left;
    };
    // Three samples fill the history. Dropping the acknowledged w1 leaves {2, 3}, and dropping two
    // unacknowledged ones takes 1 and 2 and leaves {3}. Where no sample may go the result is FULL,
    // also for keep-last, while a keyed keep-last history that must keep its samples answers
    // ENTRY_ON_LOAN.
    const Case cases[] = {
        {"keep all drops the acknowledged",
         ZEPH_WRITER_HISTORY_KEEP_ALL,
         1,
         0,
         0,
         true,
         1,
         ZEPH_WRITERHISTORY_RETCODE_OK,
         {2, 3}},
        {"keep all, nothing acknowledged",
         ZEPH_WRITER_HISTORY_KEEP_ALL,
         1,
         0,
         0,
         false,
         1,
         ZEPH_WRITERHISTORY_RETCODE_FULL,
         {1, 2, 3}},
        {"keep last keeps the unacknowledged",
         ZEPH_WRITER_HISTORY_KEEP_LAST,
         0,
         1,
         0,
         false,
         1,
         ZEPH_WRITERHISTORY_RETCODE_FULL,
         {1, 2, 3}},
        {"keep last drops the unacknowledged",
         ZEPH_WRITER_HISTORY_KEEP_LAST,
         0,
         0,
         1,
         false,
         2,
         ZEPH_WRITERHISTORY_RETCODE_OK,
         {3}},
        {"keep last without a flag",
         ZEPH_WRITER_HISTORY_KEEP_LAST,
         0,
         0,
         0,
         false,
         1,
         ZEPH_WRITERHISTORY_RETCODE_FULL,
         {1, 2, 3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        owner_ = whtest::Owner();
        holder_.property.keyless = 1;
        holder_.property.maxInstances = 1;
        holder_.property.initialInstances = 1;
        holder_.property.maxSamples = 3;
        holder_.property.historyKind = c.kind;
        holder_.property.dropReclaimableSamples = c.dropReclaimable;
        holder_.property.keepUnacknowledgedSamples = c.keepUnacknowledged;
        holder_.property.dropUnacknowledgedSamples = c.dropUnacknowledged;
        create();
        ASSERT_NE(history_, nullptr);
        // Makes sure the setup reaches the drop rules: a keep-last history whose sample limit is
        // marked unreachable gives up before looking at any entry.
        ASSERT_EQ(history_->maxSamplesUnreachable, 0);
        struct WriterHistoryMemoryKeyedEntry *single = instance(1);
        ASSERT_NE(single, nullptr);
        struct WriterHistoryMemoryEntry *oldest = write(single, WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE);
        ASSERT_NE(write(single, WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE), nullptr);
        ASSERT_NE(write(single, WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE), nullptr);
        if (c.ackOldest) ack(oldest);
        int32_t dropped = -1;
        EXPECT_EQ(drop(c.needed, single, &dropped), c.result);
        EXPECT_EQ(sns(), c.left);
        // The instance's own count has to agree with what is left in the list.
        EXPECT_EQ(single->sampleCount, (int32_t)c.left.size());
        removeAll();
        destroyHistory();
    }
}

// Sixteen instances of depth 4 hold at most 16 * 4 = 64 samples, which is the sample limit itself.
// The depth of each instance therefore binds first, and a walk over other entries to make room is
// not tried.
TEST_F(MemoryDropTest, AKeepLastHistoryBoundByItsDepthReportsLoanedAtOnce)
{
    holder_.property.historyKind = ZEPH_WRITER_HISTORY_KEEP_LAST;
    holder_.property.maxSamples = 64;
    holder_.property.maxInstances = 16;
    holder_.property.historyDepth = 4;
    // Even with permission to drop unacknowledged samples the one entry stays, so the refusal
    // comes from the limits and not from this flag.
    holder_.property.dropUnacknowledgedSamples = 1;
    create();
    ASSERT_NE(history_, nullptr);
    ASSERT_EQ(history_->maxSamplesUnreachable, 1);
    struct WriterHistoryMemoryKeyedEntry *a = instance(1);
    ASSERT_NE(write(a, WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE), nullptr);
    int32_t dropped = -1;
    EXPECT_EQ(drop(1, a, &dropped), WRITER_HISTORY_MEMORY_RETCODE_ENTRY_ON_LOAN);
    EXPECT_EQ(history_->entryCount, 1);
    // The check looks for this text in the log, so rewording the message means changing it here
    // too.
    EXPECT_GT(logtest::countLogged("loaned entry"), 0) << logtest::allLogged();
    removeAll();
}

// Here the limit of a single instance is reached, not that of the history, and the room is made
// inside the write and not by a direct call to the drop.
TEST_F(MemoryDropTest, AFullInstanceOfAKeepAllHistoryMakesRoomFromItsAcknowledgedSamples)
{
    holder_.property.historyKind = ZEPH_WRITER_HISTORY_KEEP_ALL;
    holder_.property.maxSamplesPerInstance = 2;
    holder_.property.dropReclaimableSamples = 1;
    create();
    ASSERT_NE(history_, nullptr);
    struct WriterHistoryMemoryKeyedEntry *a = instance(1);
    struct WriterHistoryMemoryEntry *first = write(a, WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE);
    ASSERT_NE(write(a, WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE), nullptr);
    EXPECT_EQ(write(a, WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE), nullptr);
    // The write helper returns only an entry or null; last_ holds the result code of its latest
    // call.
    EXPECT_EQ(last_, WRITER_HISTORY_MEMORY_RETCODE_NO_FREE_ENTRY) << "nothing acknowledged";
    EXPECT_EQ(a->sampleCount, 2);
    ack(first);
    ASSERT_NE(write(a, WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE), nullptr);
    // Number 3 is missing because the refused write had already used it up.
    EXPECT_EQ(sns(), (std::vector<uint32_t>{2, 4})) << "the acknowledged oldest made room";
    EXPECT_EQ(a->sampleCount, 2);
    removeAll();
}

TEST_F(MemoryDropTest, KeepDurationsAreClampedAndScaledOnlyWithinTheirBounds)
{
    create(2);
    ASSERT_NE(history_, nullptr);
    const struct ORXNtpTime ten = at(10);
    // Ten seconds lies above the maximum of 5 set next, so the new bounds have to pull this
    // session down.
    ASSERT_EQ(WriterHistorySessionManager_setSampleKeepDuration(history_->sessionManager, 0, &ten), 0);
    const struct ORXNtpTime two = at(2);
    const struct ORXNtpTime five = at(5);
    EXPECT_EQ(WriterHistoryMemoryPlugin_setSampleKeepDuration(plugin_, history_, &two, &five),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(session(0)->keepDuration.sec, 5) << "clamped to the new maximum";
    const struct ORXNtpTime outside = at(7);
    // A duration outside 2 to 5 is not clamped here as it is when the bounds change: the call
    // returns OK and leaves the session's value alone.
    EXPECT_EQ(WriterHistoryMemoryPlugin_scaleSampleKeepDuration(plugin_, history_, 1, &outside),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    // This is read after the call with 7. The test does not set session 1's starting value, so it
    // only checks that 7 was not taken.
    const int64_t before = session(1)->keepDuration.sec;
    EXPECT_NE(before, 7);
    const struct ORXNtpTime inside = at(3);
    EXPECT_EQ(WriterHistoryMemoryPlugin_scaleSampleKeepDuration(plugin_, history_, 1, &inside),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(session(1)->keepDuration.sec, 3);
    EXPECT_EQ(session(0)->keepDuration.sec, 5) << "only the given session";
}

/* A session holding as many samples as its limit: a keep-all history
 * drops its acknowledged oldest; with nothing acknowledged it is full, and
 * with an acknowledged sample it may not drop, loaned. */
TEST_F(MemoryDropTest, AFullSessionMakesRoomByTheSameRules)
{
    struct Case {
        const char *name;
        bool ackOldest;
        int32_t dropReclaimable;
        int32_t result;
    };
    const Case cases[] = {
        {"nothing acknowledged", false, 1, ZEPH_WRITERHISTORY_RETCODE_FULL},
        {"may not drop", true, 0, WRITER_HISTORY_MEMORY_RETCODE_ENTRY_ON_LOAN},
        {"drops the acknowledged oldest", true, 1, ZEPH_WRITERHISTORY_RETCODE_OK},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        owner_ = whtest::Owner();
        holder_.property.historyKind = ZEPH_WRITER_HISTORY_KEEP_ALL;
        holder_.property.maxSamples = 3;
        holder_.property.dropReclaimableSamples = c.dropReclaimable;
        create();
        ASSERT_NE(history_, nullptr);
        struct WriterHistoryMemoryKeyedEntry *a = instance(1);
        int32_t dropped = -1;
        const struct ORXNtpTime now = at(0);
        EXPECT_EQ(WriterHistoryMemoryPlugin_dropBatch(plugin_, &dropped, history_, &now, 0, nullptr),
                  ZEPH_WRITERHISTORY_RETCODE_OK)
            << "not full";
        // The session was empty, so nothing can have been dropped: the 1 means that there is room
        // for a sample.
        EXPECT_EQ(dropped, 1);
        struct WriterHistoryMemoryEntry *oldest = write(a, WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE);
        ASSERT_NE(write(a, WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE), nullptr);
        ASSERT_NE(write(a, WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE), nullptr);
        if (c.ackOldest) ack(oldest);
        // The session now holds three samples, its limit, so this call has to make room or say why
        // it cannot.
        EXPECT_EQ(WriterHistoryMemoryPlugin_dropBatch(plugin_, &dropped, history_, &now, 0, nullptr), c.result);
        // A successful drop takes the sample out of the session as well, which frees one of the
        // three places.
        EXPECT_EQ(session(0)->sampleCount, c.result == ZEPH_WRITERHISTORY_RETCODE_OK ? 2 : 3);
        removeAll();
        destroyHistory();
    }
}

// Holds the arguments of the latest call and the number of calls. Earlier arguments are
// overwritten, so a test has to check them before the next sample leaves.
struct FinalizedInBatch {
    int calls = 0;
    uint32_t value = 0;
    void *pointer = nullptr;
    int32_t count = 0;
    int32_t offset = 0;
};
// The listener is a plain function with no access to the fixture, so its record is global and the
// test resets it before installing the function.
FinalizedInBatch g_inBatch;
int32_t finalizeSampleInBatch(struct ZEPH_WriterHistory_Listener *, struct ZEPH_WriterHistory_Sample *, uint32_t value,
                              void *pointer, int32_t count, int32_t offset) noexcept
{
    ++g_inBatch.calls;
    g_inBatch.value = value;
    g_inBatch.pointer = pointer;
    g_inBatch.count = count;
    g_inBatch.offset = offset;
    return 0;
}

/* Batch sample groups join the session's open batch with their place in
 * it, which the owner gets back as samples leave; a group being added can
 * shed its leading samples; without an open batch nothing is linked. */
TEST_F(MemoryDropTest, GroupsJoinTheOpenBatchAndTheOwnerHearsOfEverySampleThatLeavesIt)
{
    holder_.property.batchingEnabled = 1;
    holder_.property.maxSamplesPerBatch = 8;
    create();
    ASSERT_NE(history_, nullptr);
    g_inBatch = FinalizedInBatch();
    history_->listener.finalizeSampleInBatch = finalizeSampleInBatch;
    struct WriterHistoryMemoryKeyedEntry *a = instance(1);
    struct WriterHistoryMemoryEntry *e = nullptr;
    // The array has to outlive the group built below, whose sampleTimes points into it.
    const struct ORXNtpTime times[4] = {at(1), at(2), at(3), at(4)};
    ASSERT_EQ(
        WriterHistoryMemoryPlugin_getBatchSampleGroupEntry(&e, history_, 1, 3, 0, &times[0], times, nullptr, nullptr),
        ZEPH_WRITERHISTORY_RETCODE_OK);
    int place = 0;
    // The number and the pointer are only marks. The owner must get back exactly these two values
    // for a sample that leaves.
    const struct WriterHistoryMemoryBatchSampleInfo info = {7, &place};
    EXPECT_EQ(WriterHistoryMemoryPlugin_addBatchSampleGroupEntryToSessions(history_, 1, history_->sessionIds, e, &info,
                                                                           nullptr),
              ZEPH_WRITERHISTORY_RETCODE_PRECONDITION)
        << "no open batch";
    // The refused call may not leave the entry linked to a session, since the same entry is added
    // again once a batch is open.
    EXPECT_EQ(memtest::sessionLinkCount(e), 0);

    struct WriterHistorySessionSampleRequest request;
    memset(&request, 0, sizeof(request));
    request.batch = 1;
    int32_t status = -1;
    struct ZEPH_WriterHistory_Sample *batch =
        WriterHistorySessionManager_getNewSample(history_->sessionManager, &status, 0, &request, nullptr);
    ASSERT_NE(batch, nullptr);
    ASSERT_EQ(session(0)->openBatch, batch);
    ASSERT_EQ(WriterHistoryMemoryPlugin_addBatchSampleGroupEntryToSessions(history_, 1, history_->sessionIds, e, &info,
                                                                           nullptr),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(WriterHistorySessionSample_entryCount(batch), 1);
    EXPECT_EQ(WriterHistorySessionSample_entries(batch)[0], e);
    ASSERT_NE(WriterHistorySessionSample_batchStatus(batch), nullptr);
    // The status counts samples and the entry count above counts groups: one group, three samples.
    EXPECT_EQ(WriterHistorySessionSample_batchStatus(batch)->sampleCount, 3);
    ASSERT_EQ(WriterHistoryMemoryPlugin_addSampleToWH(plugin_, history_, e, a, nullptr, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    WriterHistoryMemoryPlugin_addNonReclaimableSamples(history_, e, a, 3);

    EXPECT_EQ(WriterHistoryMemoryPlugin_removeSampleFromGroupEntry(plugin_, history_, e, 1, nullptr, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    // One sample left, so there is one call, with a count of 1 and the offset of the group's first
    // sample.
    EXPECT_EQ(g_inBatch.calls, 1);
    EXPECT_EQ(g_inBatch.value, 7u);
    EXPECT_EQ(g_inBatch.pointer, &place);
    EXPECT_EQ(g_inBatch.count, 1);
    EXPECT_EQ(g_inBatch.offset, 0);

    /* A group of four being added sheds two leading samples. */
    const int32_t ids[1] = {0};
    // This group is not an entry yet, only a description held by the caller: one session, the same
    // marks, and four samples with their times.
    struct WriterHistoryMemoryBatchSampleGroup adding = {1, ids, &info, 4, times, nullptr};
    EXPECT_EQ(WriterHistoryMemoryPlugin_removeSamplesFromGroup(history_, &adding, 2), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(adding.sampleCount, 2);
    // The group is trimmed by moving the start of its times forward, so the times array itself is
    // unchanged and the third time is now the first.
    EXPECT_EQ(adding.sampleTimes, &times[2]);
    EXPECT_EQ(g_inBatch.count, 2);
    // The stored group still counts with 3 although one of its samples has left, and the two shed
    // ones add 2. The status therefore counts places used up in the batch, not samples present.
    EXPECT_EQ(WriterHistorySessionSample_batchStatus(batch)->sampleCount, 5);
    EXPECT_EQ(WriterHistoryMemoryPlugin_removeSamplesFromGroup(history_, &adding, 3), ZEPH_WRITERHISTORY_RETCODE_ERROR)
        << "more than the group holds";
    // A request for too many is refused as a whole; the group keeps its two samples and is not
    // emptied part of the way.
    EXPECT_EQ(adding.sampleCount, 2);

    // The samples were counted as not reclaimable when the entry was added, so it is acknowledged
    // before it is removed.
    ack(e);
    EXPECT_EQ(remove(e), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(g_inBatch.count, 2) << "the entry's remaining samples leave the batch";
    EXPECT_EQ(WriterHistorySessionSample_attachedEntryCount(batch), 0);
    EXPECT_EQ(session(0)->openBatch, batch) << "the open batch stays the session's";
}

} // namespace
