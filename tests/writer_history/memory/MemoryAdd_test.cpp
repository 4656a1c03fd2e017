/* Scripted writes through the in-memory history's add operation: keep-last
 * replacement, source-timestamp order and its tolerance, samples already
 * past their lifespan, the sessions a sample goes to, instance creation,
 * and the failure paths, each of which must leave the history exactly as
 * it was (checked against a snapshot, and under an allocation-failure
 * walk). */
#include <gtest/gtest.h>

#include <string.h>

#include "support/AllocFailureWalk.h"
#include "writer_history/memory/MemoryAcknowledgement_impl.h"
#include "writer_history/memory/MemoryAddFixture.h"

namespace {

using namespace memtest;

// The writes take SNs 1, 2 and 3. SN 3 has the same key as SN 1 and replaces it at depth 1, so SNs
// 2 and 3 remain.
TEST_F(MemoryAddTest, KeepLastDepthOneReplacesTheUnacknowledgedSampleAndRecordsTheReplacingSn)
{
    // Set before create(), since the history is built from holder_.property.
    holder_.property.historyDepth = 1;
    create();
    ASSERT_NE(history_, nullptr);
    Out first;
    ASSERT_EQ(write(1, 10, &first), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(WriterHistorySessionSample_writerSn(first.samples[0])->low, 1u);
    EXPECT_EQ(first.samples[0]->sn.low, 1u) << "one session without batching shares the history's counter";
    ASSERT_EQ(write(2, 11), ZEPH_WRITERHISTORY_RETCODE_OK) << "another instance replaces nothing";
    // Depth counts per instance in a keyed history, so the first sample of key 2 pushes nothing
    // out.
    EXPECT_EQ(history_->statistics->replacedUnackedSampleCount, 0u);
    Out second;
    ASSERT_EQ(write(1, 12, &second), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(history_->entryCount, 2);
    EXPECT_EQ(history_->statistics->replacedUnackedSampleCount, 1u) << "the unacknowledged sample counts as replaced";
    struct VRAKSequenceNumber replacing = {0, 0};
    EXPECT_EQ(WriterHistoryMemoryPlugin_getLastReplacingVirtualSn(plugin_, &replacing, history_),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    // The SN recorded is that of the sample that did the replacing, the third write, and not that
    // of the one replaced.
    EXPECT_EQ(replacing.low, 3u);
    EXPECT_EQ(second.firstSns[0].low, 2u) << "the session's first sample is now the other instance's";
    // first.samples[0] can still be read here only because its loan has not been returned. Calling
    // returnLoans earlier would let its block go back to the pool.
    EXPECT_EQ(WriterHistorySessionSample_attachedEntryCount(first.samples[0]), 0)
        << "the replaced sample left the history but is still loaned";
    // Neither of the two remaining samples was acknowledged, so both still count as not
    // reclaimable.
    EXPECT_EQ(history_->nonReclaimableCount, 2);
}

// At depth 2, sample 1 is acknowledged and samples 2 to 4 are not. The third write goes past the
// depth without raising the counter, as sample 1 was acknowledged. The fourth pushes out sample 2
// and raises it to 1.
TEST_F(MemoryAddTest, KeepLastReplacementOfAnAcknowledgedSampleIsNotCountedAsUnacknowledged)
{
    holder_.property.historyDepth = 2;
    holder_.property.keyless = 1;
    create();
    ASSERT_NE(history_, nullptr);
    ASSERT_EQ(write(1), ZEPH_WRITERHISTORY_RETCODE_OK);
    // Called while sample 1 is the only one, so that the later samples stay unacknowledged.
    ackAll();
    ASSERT_EQ(write(2), ZEPH_WRITERHISTORY_RETCODE_OK) << "a keyless history counts samples history-wide";
    ASSERT_EQ(write(3), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(history_->entryCount, 2);
    EXPECT_EQ(history_->statistics->replacedUnackedSampleCount, 0u);
    ASSERT_EQ(write(4), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(history_->statistics->replacedUnackedSampleCount, 1u);
}

// One row of the timestamp table. The second sample is stored when its time is no earlier than 100
// less the tolerance, and its stored time is then the later of its own and 100.
struct TimestampCase {
    const char *name;
    // 1 compares with the last timestamp of the whole writer, 0 with that of the same instance.
    int32_t scopeWriter;
    int64_t toleranceSec;
    int64_t secondTime; /* the first sample is written at 100 */
    int32_t expected;
    // Not read when the write is refused, so those rows leave it zero.
    int64_t stored; /* the second sample's source time when stored */
};

// MemoryAddTest already brings in the test base class, so only the parameter interface is added.
// TestWithParam would bring in a second copy of that base.
class MemoryAddTimestampTest : public MemoryAddTest, public ::testing::WithParamInterface<TimestampCase> {};

TEST_P(MemoryAddTimestampTest, AnOlderTimestampIsRaisedWithinTheToleranceAndRefusedBeyondIt)
{
    const TimestampCase &c = GetParam();
    // Turns on the check of source timestamps. Without it an older time is simply stored, as the
    // lifespan test does with 96 after 100.
    holder_.property.destinationOrderKind = 1;
    holder_.property.destinationOrderScopeWriter = c.scopeWriter;
    holder_.property.sourceTimestampTolerance = at(c.toleranceSec);
    create();
    ASSERT_NE(history_, nullptr);
    ASSERT_EQ(write(1, 100), ZEPH_WRITERHISTORY_RETCODE_OK);
    // Taken after the first write, whose loan is still out in both snapshots and so makes no
    // difference between them.
    const State before = state();
    Out out;
    /* The same instance under the per-instance scope, another one under
     * the writer's. */
    const int32_t rc = write(c.scopeWriter ? 2 : 1, c.secondTime, &out);
    // With tolerance 5 the limit is 95: a time of 96 or 95 is stored as 100, and 94 is refused.
    EXPECT_EQ(rc, c.expected);
    if (rc == ZEPH_WRITERHISTORY_RETCODE_OK) {
        EXPECT_EQ(out.samples[0]->sourceTime.sec, c.stored);
    } else {
        // In the refused writer-wide case key 2 is new, so equal snapshots also show that no
        // instance was left behind by the refused write.
        const State after = state();
        EXPECT_TRUE(after == before) << after.describe() << " vs " << before.describe();
    }
}

// The name of each row becomes part of the test's name, so names have to be unique and made of
// letters and digits. The rows cover both sides of the limit under both scopes: newer, equal,
// inside, exactly on the edge and beyond.
INSTANTIATE_TEST_SUITE_P(
    Cases, MemoryAddTimestampTest,
    ::testing::Values(TimestampCase{"Newer", 1, 0, 101, ZEPH_WRITERHISTORY_RETCODE_OK, 101},
                      TimestampCase{"SameIsNotOlder", 0, 0, 100, ZEPH_WRITERHISTORY_RETCODE_OK, 100},
                      TimestampCase{"WithinToleranceTakesTheLast", 1, 5, 96, ZEPH_WRITERHISTORY_RETCODE_OK, 100},
                      TimestampCase{"AtTheToleranceEdge", 0, 5, 95, ZEPH_WRITERHISTORY_RETCODE_OK, 100},
                      TimestampCase{"BeyondTheTolerance", 1, 5, 94, ZEPH_WRITERHISTORY_RETCODE_OUT_OF_ORDER, 0},
                      TimestampCase{"PerInstanceBeyond", 0, 0, 99, ZEPH_WRITERHISTORY_RETCODE_OUT_OF_ORDER, 0}),
    [](const ::testing::TestParamInfo<TimestampCase> &caseInfo) { return std::string(caseInfo.param.name); });

// Instance 2 starts at 50 although instance 1 already stands at 100. A comparison across instances
// would refuse it.
TEST_F(MemoryAddTest, PerInstanceOrderComparesOnlyWithTheSameInstance)
{
    holder_.property.destinationOrderKind = 1;
    create();
    ASSERT_NE(history_, nullptr);
    ASSERT_EQ(write(1, 100), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(write(2, 50), ZEPH_WRITERHISTORY_RETCODE_OK) << "a new instance has no last timestamp";
    // Instance 2 now has its own last timestamp, 50, and there is no tolerance to cover the one
    // second.
    EXPECT_EQ(write(2, 49), ZEPH_WRITERHISTORY_RETCODE_OUT_OF_ORDER);
    // A time equal to the instance's last one is not older, so it is stored.
    EXPECT_EQ(write(1, 100), ZEPH_WRITERHISTORY_RETCODE_OK);
}

// With useSourceTimestamp the lifespan runs from the source time. At time 100 and a lifespan of 5,
// a sample from 90 ran out at 95 and is refused, while one from 96 lasts until 101 and is stored.
TEST_F(MemoryAddTest, ADataSampleAlreadyPastItsLifespanLeavesNothingBehind)
{
    holder_.property.lifespan = at(5);
    holder_.property.useSourceTimestamp = 1;
    create();
    ASSERT_NE(history_, nullptr);
    ASSERT_EQ(write(1, 100), ZEPH_WRITERHISTORY_RETCODE_OK);
    const State before = state();
    // The argument record holds pointers to the times, so the times have to live as long as it is
    // used. Key 2 is new, which makes the add create an instance before it finds the sample
    // expired.
    AddArgs a;
    a.key = 2;
    const struct ORXNtpTime old = at(90);
    const struct ORXNtpTime now = at(100);
    a.sourceTime = &old;
    a.now = &now;
    EXPECT_EQ(add(a), ZEPH_WRITERHISTORY_RETCODE_LIFESPAN_EXPIRED);
    const State after = state();
    EXPECT_TRUE(after == before) << after.describe() << " vs " << before.describe();
    const struct MIGRtpsKeyHash two = key(2);
    struct WriterHistoryMemoryKeyedEntry *made = nullptr;
    EXPECT_EQ(WriterHistoryMemoryPlugin_findInstanceEntry(&made, history_, &two),
              ZEPH_WRITERHISTORY_RETCODE_INSTANCE_NOT_FOUND)
        << "the instance the add made went with the sample";
    // The same expired times again, now for an instance that exists and must stay. The first
    // snapshot still serves, since neither refused add may change anything.
    a.key = 1;
    EXPECT_EQ(add(a), ZEPH_WRITERHISTORY_RETCODE_LIFESPAN_EXPIRED) << "an existing instance alike";
    EXPECT_TRUE(state() == before);
    const struct ORXNtpTime fresh = at(96);
    // Only the source time changes; the time of the write stays at 100.
    a.sourceTime = &fresh;
    EXPECT_EQ(add(a), ZEPH_WRITERHISTORY_RETCODE_OK) << "within its lifespan";
}

// Session 2 is the non-cacheable one, so an answer for it must not be remembered whatever the
// owner says. The test changes the masks between writes to see which answers the history reuses.
TEST_F(MemoryAddTest, SessionsAreChosenByTheOwnerAndCachedPerInstance)
{
    holder_.property.sessionCount = 3;
    holder_.property.nonCacheableSessionCount = 1;
    holder_.nonCacheable[0] = 2;
    create(3);
    ASSERT_NE(history_, nullptr);
    // Put straight into the history's own listener record, after create() has made it.
    history_->listener.evaluateSample = asListenerOperation(evaluateByMask);

    // No session accepts. The mask of cacheable answers is still all ones here, so these refusals
    // could be cached, but they go with the undone instance: the next write of key 1 asks again
    // and reaches session 1.
    g_acceptMask = 0;
    const State before = state();
    EXPECT_EQ(write(1), ZEPH_WRITERHISTORY_RETCODE_NO_MATCHING_SESSION);
    EXPECT_TRUE(state() == before) << "no SN taken, no instance left";

    // Session 1 accepts, and with g_cacheMask 0x3 the answers of sessions 0 and 1 hold for the
    // instance: no for session 0 and yes for session 1.
    g_acceptMask = 0x2; /* session 1 only */
    g_cacheMask = 0x3;
    Out out;
    ASSERT_EQ(write(1, 10, &out), ZEPH_WRITERHISTORY_RETCODE_OK);
    ASSERT_EQ(out.count, 1);
    EXPECT_EQ(out.ids[0], 1);
    EXPECT_EQ(out.samples[0]->sn.low, 1u) << "the session numbers its own samples";
    EXPECT_EQ(WriterHistorySessionSample_writerSn(out.samples[0])->low, 1u);

    /* Later samples of the instance go to the cached session without
     * asking; the non-cacheable one is asked each time. */
    g_evaluations = 0;
    // The owner would now accept only session 2. Session 1 still gets the sample from its cached
    // yes and session 0 stays out by its cached no, so the single question asked is the one for
    // session 2.
    g_acceptMask = 0x4;
    Out later;
    ASSERT_EQ(write(1, 11, &later), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(g_evaluations, 1);
    ASSERT_EQ(later.count, 2);
    EXPECT_EQ(later.ids[0], 1);
    EXPECT_EQ(later.ids[1], 2);
    // The first sample of session 2 is the second of the writer: the session's own SN is 1 and the
    // writer's SN is 2.
    EXPECT_EQ(later.samples[1]->sn.low, 1u);
    EXPECT_EQ(WriterHistorySessionSample_writerSn(later.samples[1])->low, 2u);

    /* A dispose reaches the non-cacheable session without asking. */
    g_evaluations = 0;
    // The owner would refuse everywhere now. The dispose still reaches sessions 1 and 2, since the
    // instance's state change is not put to the filter.
    g_acceptMask = 0;
    AddArgs dispose;
    dispose.kind = WRITER_HISTORY_MEMORY_ENTRY_KIND_DISPOSE;
    Out disposed;
    ASSERT_EQ(add(dispose, &disposed), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(g_evaluations, 0);
    EXPECT_EQ(disposed.count, 2);

    // One call asks for two numbers, and the results come back in the order of the ids.
    std::vector<struct VRAKSequenceNumber> next(2);
    const int32_t ids[2] = {ZEPH_WRITER_HISTORY_ALL_SESSIONS, 1};
    EXPECT_EQ(WriterHistoryMemoryPlugin_getNextSn(plugin_, next.data(), history_, 2, ids),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    // Three adds were stored: a write, a second write and a dispose. The refused first write used
    // up no SN, so the history's next one is 4.
    EXPECT_EQ(next[0].low, 4u);
    EXPECT_EQ(next[1].low, 4u) << "session 1 took three samples";
}

// Of the two sessions, the one made as historical has number 1. An ordinary sample goes to session
// 0 instead.
TEST_F(MemoryAddTest, TopicQueryAnswersGoToTheHistoricalSessionOnly)
{
    holder_.property.sessionCount = 2;
    holder_.property.historicalSessionEnabled = 1;
    create(2, true);
    ASSERT_NE(history_, nullptr);
    struct ZEPH_WriterHistory_SampleIdentity identity;
    // Zeroed first so that the topic query's GUID is the only thing set in the identity. That GUID
    // is what marks the sample as an answer to a query.
    memset(&identity, 0, sizeof(identity));
    identity.topicQueryGuid = kOtherGuid;
    AddArgs a;
    a.identity = &identity;
    Out out;
    ASSERT_EQ(add(a, &out), ZEPH_WRITERHISTORY_RETCODE_OK);
    ASSERT_EQ(out.count, 1);
    EXPECT_EQ(out.ids[0], 1);
}

// Each case builds the same small history, changes one condition, and checks that the add fails
// with the expected code and leaves the snapshot equal. New outcomes can be covered by adding a
// row.
TEST_F(MemoryAddTest, OutcomesThatStoreNothingLeaveTheHistoryAsItWas)
{
    struct Case {
        const char *name;
        int32_t expected;
        // Runs after the history has been filled, so it can set a limit from the current entry
        // count. It is a plain function pointer, so the lambdas in the table may capture nothing.
        void (*arrange)(struct WriterHistoryMemory *, AddArgs &);
        // A value of 3 is used up by the three samples already written, so the fourth finds no
        // buffer left.
        int32_t ownerBuffers = -1; /* the owner's serialized-data buffers */
    };
    // Static, because a lambda without captures can refer to it only then.
    static struct ZEPH_WriterHistory_SampleIdentity query;
    memset(&query, 0, sizeof(query));
    query.topicQueryGuid = kOtherGuid;
    // The expected codes depend on the filled history. InstanceFull, for example, writes key 2,
    // which has one sample: that is below the depth of 2, so nothing is replaced, but it is
    // already at the limit of 1.
    const Case cases[] = {
        {"UnknownInstanceWithoutCreate", ZEPH_WRITERHISTORY_RETCODE_INSTANCE_NOT_FOUND,
         [](struct WriterHistoryMemory *, AddArgs &a) {
             a.key = 9;
             a.create = false;
         }},
        {"CreateWithoutUserData", ZEPH_WRITERHISTORY_RETCODE_PRECONDITION,
         [](struct WriterHistoryMemory *, AddArgs &a) {
             a.key = 9;
             a.withUserData = false;
         }},
        {"UnknownKind", ZEPH_WRITERHISTORY_RETCODE_PRECONDITION,
         [](struct WriterHistoryMemory *, AddArgs &a) { a.kind = 7; }},
        {"TopicQueryWithoutHistoricalSession", ZEPH_WRITERHISTORY_RETCODE_PRECONDITION,
         [](struct WriterHistoryMemory *, AddArgs &a) { a.identity = &query; }},
        {"OwnerRefusesTheSessionSample", ZEPH_WRITERHISTORY_RETCODE_ERROR,
         [](struct WriterHistoryMemory *, AddArgs &a) {
             // Key 9 is new, so the owner's refusal comes after an instance was made, and that
             // instance has to be undone too.
             a.key = 9;
             g_initResult = 1;
         }},
        {"OwnerBuffersExhausted", ZEPH_WRITERHISTORY_RETCODE_OUT_OF_RESOURCES,
         [](struct WriterHistoryMemory *, AddArgs &) {}, 3},
        {"InstanceFull", ZEPH_WRITERHISTORY_RETCODE_INSTANCE_FULL,
         [](struct WriterHistoryMemory *h, AddArgs &) { h->property.maxSamplesPerInstance = 1; }},
        {"DroppingFreesNothing", ZEPH_WRITERHISTORY_RETCODE_FULL,
         [](struct WriterHistoryMemory *h, AddArgs &a) {
             // The limit becomes 3, the present number of entries. Key 9 has no sample of its own
             // to replace, so room can come only from the drop operation, which frees nothing.
             h->property.maxSamples = h->entryCount;
             h->dropSamples = dropNothing;
             a.key = 9;
         }},
        {"EverySampleStillNeeded", ZEPH_WRITERHISTORY_RETCODE_FULL,
         [](struct WriterHistoryMemory *h, AddArgs &a) {
             // Keep-all rules out replacement, and no sample has been acknowledged, so there is
             // nothing that may be removed to make room.
             h->property.maxSamples = h->entryCount;
             h->property.historyKind = ZEPH_WRITER_HISTORY_KEEP_ALL;
             a.key = 9;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new owner for each case, so that buffers counted in one cannot disturb the next. The
        // pool limit is set before create() hands the owner to the history.
        owner_ = whtest::Owner();
        owner_.poolMaximum = c.ownerBuffers;
        freshProperty();
        holder_.property.historyDepth = 2;
        create();
        ASSERT_NE(history_, nullptr);
        /* A history with something in it: one instance at its depth
         * (a further write replaces), another with one sample. */
        ASSERT_EQ(write(1, 10), ZEPH_WRITERHISTORY_RETCODE_OK);
        ASSERT_EQ(write(1, 11), ZEPH_WRITERHISTORY_RETCODE_OK);
        ASSERT_EQ(write(2, 12), ZEPH_WRITERHISTORY_RETCODE_OK);
        // Returned before the snapshot, so what is still out afterwards is held by the stored
        // samples themselves.
        returnLoans();
        g_initResult = 0;
        AddArgs a;
        // Key 2 is below its depth, so a plain write to it would replace nothing. With key 1 a
        // replacement would be made first, and that part is not undone when the add fails later.
        a.key = 2;
        c.arrange(history_, a);
        // Taken after the case was arranged, so that only the add itself can make a difference.
        const State before = state();
        EXPECT_EQ(add(a), c.expected);
        // A global that the owner's callback reads; left at 1 it would make the next case's first
        // writes fail.
        g_initResult = 0;
        const State after = state();
        EXPECT_TRUE(after == before) << after.describe() << " vs " << before.describe();
        // Has work to do only if an add succeeded against expectation, whose loan must be back
        // before the history goes.
        returnLoans();
        destroyHistory();
        EXPECT_EQ(owner_.buffersOut, 0);
    }
}

// The old sample is removed before the new one is initialized, so when the owner refuses the new
// one, the removal stands. This is the one change a failed add may leave, and the test fixes which
// parts of it stay.
TEST_F(MemoryAddTest, AFailureAfterAKeepLastReplacementKeepsTheReplacementOnly)
{
    holder_.property.historyDepth = 1;
    create();
    ASSERT_NE(history_, nullptr);
    ASSERT_EQ(write(1, 10), ZEPH_WRITERHISTORY_RETCODE_OK);
    returnLoans();
    g_initResult = 1;
    EXPECT_EQ(write(1, 11), ZEPH_WRITERHISTORY_RETCODE_ERROR);
    g_initResult = 0;
    // Depth 1 held a single sample. It is gone and the failed one was not stored.
    EXPECT_EQ(history_->entryCount, 0) << "the replaced sample is gone";
    EXPECT_EQ(history_->statistics->replacedUnackedSampleCount, 1u);
    // The failed write had been given SN 2 and gave it back, so the next write at 12 takes 2 and
    // moves the counter to 3.
    EXPECT_EQ(history_->nextSn.low, 2u) << "the failed sample's SN is free again";
    struct VRAKSequenceNumber replacing = {0, 0};
    WriterHistoryMemoryPlugin_getLastReplacingVirtualSn(plugin_, &replacing, history_);
    // The SN of the replacing sample is recorded only when that sample is stored, unlike the
    // statistics counter, which has already gone up.
    EXPECT_EQ(replacing.low, 0u) << "no sample replaced another";
    EXPECT_EQ(write(1, 12), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(history_->nextSn.low, 3u);
}

// One instance is walked through eight states. Only an unregister by the history's own writer
// moves it to the unregistered list; one that names another writer leaves it registered. The
// disposed mark survives an unregister and is cleared by the next write.
TEST_F(MemoryAddTest, StateSamplesMoveTheInstanceBetweenItsLists)
{
    create();
    ASSERT_NE(history_, nullptr);
    // The list addresses point into the history, so the table can be filled in only after
    // create().
    struct {
        uint32_t kind;
        const struct MIGRtpsGuid *writer;
        struct VRAKInlineList *list;
        int32_t registered, disposed;
    } steps[] = {
        {WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE, nullptr, &history_->aliveInstances, 1, 0},
        {WRITER_HISTORY_MEMORY_ENTRY_KIND_DISPOSE, nullptr, &history_->disposedInstances, 1, 1},
        {WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE, nullptr, &history_->aliveInstances, 1, 0},
        {WRITER_HISTORY_MEMORY_ENTRY_KIND_DISPOSE_UNREGISTER, &kOtherGuid, &history_->disposedInstances, 1, 1},
        {WRITER_HISTORY_MEMORY_ENTRY_KIND_UNREGISTER, &kOtherGuid, &history_->disposedInstances, 1, 1},
        {WRITER_HISTORY_MEMORY_ENTRY_KIND_UNREGISTER, nullptr, &history_->unregisteredInstances, 0, 1},
        {WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE, nullptr, &history_->aliveInstances, 1, 0},
        {WRITER_HISTORY_MEMORY_ENTRY_KIND_DISPOSE_UNREGISTER, nullptr, &history_->unregisteredInstances, 0, 1},
    };
    // Raised so that all eight samples of the instance fit and neither replacement nor the
    // instance limit plays a part.
    history_->property.historyDepth = 100;
    history_->property.maxSamplesPerInstance = 100;
    for (const auto &step : steps) {
        AddArgs a;
        a.kind = step.kind;
        a.writerGuid = step.writer;
        ASSERT_EQ(add(a), ZEPH_WRITERHISTORY_RETCODE_OK) << "kind " << step.kind;
        struct WriterHistoryMemoryKeyedEntry *inst = instance(1);
        // The node records the list it is linked in, which shows the instance's place without a
        // search.
        EXPECT_EQ(inst->stateNode.inlineList, step.list) << "kind " << step.kind;
        EXPECT_EQ(inst->isRegistered, step.registered) << "kind " << step.kind;
        EXPECT_EQ(inst->isDisposed, step.disposed) << "kind " << step.kind;
    }
    // After the last step the single instance is both disposed and unregistered. It is counted as
    // unregistered and no longer as alive.
    EXPECT_EQ(history_->statistics->aliveInstanceCount, 0);
    EXPECT_EQ(history_->statistics->unregisteredInstanceCount, 1);
    // Going back to alive three times over must not raise the peak, as there was never more than
    // one instance.
    EXPECT_EQ(history_->statistics->aliveInstanceCountPeak, 1);
}

// First a set with no samples is ended, which is refused, then one with a single write, whose end
// is stored as a sample of its own kind.
TEST_F(MemoryAddTest, EndOfCoherentSetIsAddedAfterSamplesAndRefusedForAnEmptySet)
{
    create();
    ASSERT_NE(history_, nullptr);
    const struct VRAKSequenceNumber setSn = {0, 0};
    ASSERT_EQ(WriterHistoryMemoryPlugin_beginCoherentChanges(plugin_, history_, &setSn), ZEPH_WRITERHISTORY_RETCODE_OK);
    AddArgs end;
    end.kind = WRITER_HISTORY_MEMORY_ENTRY_KIND_END_COHERENT_SET;
    EXPECT_EQ(add(end), ZEPH_WRITERHISTORY_RETCODE_EMPTY_COHERENT_SET);
    // The first end was refused, so the set is begun anew before a sample is written into it.
    ASSERT_EQ(WriterHistoryMemoryPlugin_beginCoherentChanges(plugin_, history_, &setSn), ZEPH_WRITERHISTORY_RETCODE_OK);
    ASSERT_EQ(write(1), ZEPH_WRITERHISTORY_RETCODE_OK);
    Out out;
    ASSERT_EQ(add(end, &out), ZEPH_WRITERHISTORY_RETCODE_OK);
    ASSERT_EQ(out.count, 1);
    EXPECT_EQ(out.ids[0], 0);
    EXPECT_EQ(out.samples[0]->kind, ZEPH_WRITER_HISTORY_SAMPLE_KIND_END_COHERENT_SET);
    // The first sample of session 0 is still the write with SN 1; the end of the set comes after
    // it.
    EXPECT_EQ(out.firstSns[0].low, 1u);
}

/* Every allocation of a run of writes fails in turn; each add that fails
 * must leave the history exactly as it was before it, and the history must
 * still take the following writes and give everything back. */
TEST_F(MemoryAddTest, AllocationFailuresDuringWritesLeaveTheHistoryAsItWas)
{
    // The walk calls this function again and again, so each run has to build its plugin, history
    // and owner itself and take them down again. It reports true only when creation and all nine
    // writes succeeded.
    const allocwalk::Result r = allocwalk::walk([this]() {
        owner_ = whtest::Owner();
        freshProperty();
        // Pools start with room for one sample and one instance, so they have to grow during the
        // writes and the failures fall inside add() as well as in creation.
        holder_.property.initialSamples = 1;
        holder_.property.initialInstances = 1;
        holder_.property.historyDepth = 8; /* no replacement: each failure must undo all */
        holder_.property.sessionCount = 2;
        holder_.property.instanceStateDataEnabled = 1;
        holder_.property.instanceStateResponseByDisposal = 1;
        // Created by hand, because a failure here is an ordinary outcome of the walk that has to
        // be returned as false instead of failing the test.
        ZEPH_WriterHistory_Plugin *plugin = nullptr;
        if (ZEPH_WriterHistory_MemoryPlugin_create(&plugin) != ZEPH_WRITERHISTORY_RETCODE_OK) return false;
        plugin_ = plugin;
        listener_ = whtest::makeListener(&owner_);
        void *handle = nullptr;
        if (plugin_->createHistory(plugin_, &handle, &holder_.property, &listener_, &kOwnGuid, &kOwnGuid, nullptr,
                                   nullptr, 0, nullptr, nullptr) != ZEPH_WRITERHISTORY_RETCODE_OK) {
            // With no history made, only the plugin has to go. The member is cleared so that it
            // does not keep pointing to a destroyed plugin.
            plugin_->destroy(plugin_);
            plugin_ = nullptr;
            return false;
        }
        // Set so that add(), state() and returnLoans work on this history.
        history_ = (struct WriterHistoryMemory *)handle;
        history_->listener.evaluateSample = asListenerOperation(evaluateByMask);
        /* Source timestamps run backwards: each dispose and unregister
         * goes to the head of its time-ordered list, and a failure must put
         * the instance back at its old place. */
        history_->autopurgeOnAlternateClock = 1;
        bool ok = true;
        // The steps make five instances and send three of them through the state lists, so that a
        // failure can hit the making of an instance, a move between lists and a plain write.
        const struct {
            uint8_t key;
            uint32_t kind;
        } steps[] = {
            {1, WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE},   {2, WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE},
            {1, WRITER_HISTORY_MEMORY_ENTRY_KIND_DISPOSE}, {3, WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE},
            {1, WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE},   {2, WRITER_HISTORY_MEMORY_ENTRY_KIND_UNREGISTER},
            {4, WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE},   {3, WRITER_HISTORY_MEMORY_ENTRY_KIND_DISPOSE_UNREGISTER},
            {5, WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE}};
        int64_t t = 10;
        for (const auto &step : steps) {
            const uint8_t k = step.key;
            // A new snapshot for each step: after a failure the run goes on, and the next step
            // must be compared with the state it started from.
            const State before = state();
            AddArgs a;
            a.key = k;
            a.kind = step.kind;
            // Write times rise while source times fall: the first step has 11 and 89, the ninth 19
            // and 81.
            const struct ORXNtpTime time = at(++t);
            const struct ORXNtpTime source = at(100 - t);
            a.sourceTime = &source;
            a.now = &time;
            /* One write names a related sample, which takes a record of
             * its own. */
            const struct WriterHistoryMemoryOriginalWriterInfo related = {kOtherGuid, sn(3)};
            if (k == 4) a.related = &related;
            const int32_t rc = add(a);
            if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) {
                // Noted and not returned at once, so that the remaining steps show whether the
                // history still takes writes after the failure.
                ok = false;
                const State after = state();
                EXPECT_TRUE(after == before)
                    << "key " << (int)k << ": " << after.describe() << " vs " << before.describe();
            }
            // Returned after each step, so that loans of earlier steps do not stand in the next
            // snapshot.
            returnLoans();
        }
        destroyHistory();
        return ok;
    });
    // A walk that never finished would prove nothing, and neither would one that found no
    // allocation to fail.
    EXPECT_TRUE(r.completed);
    EXPECT_GT(r.failurePoints, 0);
}

} // namespace

namespace {

using namespace memtest;

// A history with a historical session first repeats a sample into it, then one without such a
// session refuses the same request.
TEST_F(MemoryAddTest, AHistoricalSampleSharesTheDataOfTheSampleItRepeats)
{
    create(2, true);
    ASSERT_NE(history_, nullptr);
    Out out;
    ASSERT_EQ(write(1, 10, &out), ZEPH_WRITERHISTORY_RETCODE_OK);
    ASSERT_EQ(out.count, 1);
    ASSERT_EQ(out.ids[0], 0) << "without evaluateSample a sample goes to session 0";
    struct ZEPH_WriterHistory_Sample *historical = nullptr;
    int32_t id = -1;
    struct VRAKSequenceNumber first = {0, 0}, writer = {0, 0};
    ASSERT_EQ(WriterHistoryMemoryPlugin_addHistoricalSample(plugin_, &historical, &id, &first, &writer, history_,
                                                            out.samples[0], nullptr, 0, nullptr, nullptr, 0, nullptr,
                                                            nullptr),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    ASSERT_NE(historical, nullptr);
    // It did not come through add(), so its loan has to be noted by hand.
    loaned_.push_back(historical);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(WriterHistorySessionSample_serializedData(historical),
              WriterHistorySessionSample_serializedData(out.samples[0]))
        << "the data is shared, not copied";
    // The repeated sample keeps the writer's SN of the original, and as the first in its own
    // session it gives 1 as that session's first SN.
    EXPECT_EQ(WriterHistorySessionSample_writerSn(historical)->low, 1u);
    EXPECT_EQ(first.low, 1u);
    // The repeat hangs on the same entry, which now waits for an acknowledgement from both
    // sessions.
    EXPECT_EQ(
        ((struct WriterHistoryMemoryEntry *)WriterHistorySessionSample_entries(out.samples[0])[0])->unackedSessionCount,
        2);

    // The order matters: the loans go back while their history exists, and the new one is created
    // only once the old one is gone. The default property has no historical session.
    freshProperty();
    returnLoans();
    destroyHistory();
    create();
    ASSERT_NE(history_, nullptr);
    // Overwrites the pointers in out, which belonged to the destroyed history.
    ASSERT_EQ(write(1, 10, &out), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(WriterHistoryMemoryPlugin_addHistoricalSample(plugin_, &historical, &id, nullptr, nullptr, history_,
                                                            out.samples[0], nullptr, 0, nullptr, nullptr, 0, nullptr,
                                                            nullptr),
              ZEPH_WRITERHISTORY_RETCODE_PRECONDITION)
        << "no historical-data session";
}

/* The writer identities the owner's initializeSample was last given. */
struct GivenIdentities {
    int calls = 0;
    // Kept apart from the values, so that a writer that was not given can be told from one whose
    // fields are zero.
    bool hasOriginal = false, hasRelated = false;
    // Copies, not pointers, as what the callback is given need not outlive the call.
    struct WriterHistoryMemoryOriginalWriterInfo original = {}, related = {};
};
// A global, since the callback is a plain function and the test has no other way to reach what it
// saw.
inline GivenIdentities g_given;
// Takes the place of the owner's initializeSample and accepts each sample by returning 0. The
// identities come as untyped pointers and either may be null; a null leaves the earlier copy as it
// was, so tests reset g_given before the call they want to see.
inline int32_t recordIdentities(struct ZEPH_WriterHistory_Listener *, struct ZEPH_WriterHistory_Sample *, void *,
                                int32_t, void *, const void *original, const void *related, void *, void *) noexcept
{
    ++g_given.calls;
    g_given.hasOriginal = original != nullptr;
    g_given.hasRelated = related != nullptr;
    if (original != nullptr) g_given.original = *(const struct WriterHistoryMemoryOriginalWriterInfo *)original;
    if (related != nullptr) g_given.related = *(const struct WriterHistoryMemoryOriginalWriterInfo *)related;
    return 0;
}

// Runs the four combinations of original and related writer. The SNs 70 and 12 differ from each
// other and from the sample's own, so a mix-up shows.
TEST_F(MemoryAddTest, AHistoricalSampleNamesTheOriginalAndRelatedWritersOfTheSampleItRepeats)
{
    const struct WriterHistoryMemoryOriginalWriterInfo original = {kOtherGuid, sn(70)};
    const struct WriterHistoryMemoryOriginalWriterInfo related = {kOtherGuid, sn(12)};
    const struct {
        const char *name;
        const struct WriterHistoryMemoryOriginalWriterInfo *original;
        const struct WriterHistoryMemoryOriginalWriterInfo *related;
    } cases[] = {{"neither", nullptr, nullptr},
                 {"original only", &original, nullptr},
                 {"related only", nullptr, &related},
                 {"both", &original, &related}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        freshProperty();
        create(2, true);
        ASSERT_NE(history_, nullptr);
        history_->listener.initializeSample = recordIdentities;
        AddArgs a;
        a.original = c.original;
        a.related = c.related;
        Out out;
        ASSERT_EQ(add(a, &out), ZEPH_WRITERHISTORY_RETCODE_OK);
        // Only a related writer takes a record from this pool; an original writer alone does not.
        EXPECT_EQ(inUse(history_->relatedWriterInfoPool), c.related != nullptr ? 1 : 0);
        // The first add called the callback too, so the record is cleared to show only the call
        // for the historical sample.
        g_given = GivenIdentities();
        struct ZEPH_WriterHistory_Sample *historical = nullptr;
        int32_t id = -1;
        // The two null pointers stand for the first SN and the writer's SN, which a caller may
        // leave out.
        ASSERT_EQ(WriterHistoryMemoryPlugin_addHistoricalSample(plugin_, &historical, &id, nullptr, nullptr, history_,
                                                                out.samples[0], nullptr, 0, nullptr, nullptr, 0,
                                                                nullptr, nullptr),
                  ZEPH_WRITERHISTORY_RETCODE_OK);
        loaned_.push_back(historical);
        ASSERT_EQ(g_given.calls, 1);
        /* Without an original writer the sample is the writer's own. */
        ASSERT_TRUE(g_given.hasOriginal);
        // Without an original, the owner must still be told a writer: the history's own GUID with
        // the SN of the repeated sample.
        const struct MIGRtpsGuid &writer = c.original != nullptr ? kOtherGuid : kOwnGuid;
        EXPECT_EQ(memcmp(&g_given.original.guid, &writer, sizeof(writer)), 0);
        EXPECT_EQ(g_given.original.sn.low,
                  c.original != nullptr ? 70u : WriterHistorySessionSample_writerSn(out.samples[0])->low);
        EXPECT_EQ(g_given.hasRelated, c.related != nullptr);
        if (c.related != nullptr) {
            EXPECT_EQ(memcmp(&g_given.related.guid, &kOtherGuid, sizeof(kOtherGuid)), 0);
            EXPECT_EQ(g_given.related.sn.low, 12u);
        }
        // Loans are returned and both sessions acknowledged, so nothing holds the sample when its
        // entry is removed. Removing the entry is what has to give back the related record.
        returnLoans();
        ackAll();
        struct WriterHistoryMemoryEntry *entry =
            (struct WriterHistoryMemoryEntry *)WriterHistorySessionSample_entries(out.samples[0])[0];
        EXPECT_EQ(WriterHistoryMemoryPlugin_removeEntry(plugin_, nullptr, history_, entry, 1, 1, nullptr),
                  ZEPH_WRITERHISTORY_RETCODE_OK);
        EXPECT_EQ(inUse(history_->relatedWriterInfoPool), 0) << "the related record leaves with its sample";
        destroyHistory();
    }
}

// Takes and returns a buffer without writing a sample. The same encapsulation goes into both
// calls, and the owner's own count shows that the buffer came from it and went back to it.
TEST_F(MemoryAddTest, SerializationBuffersComeFromAndGoBackToTheOwner)
{
    create();
    ASSERT_NE(history_, nullptr);
    const uint16_t encapsulation = 1;
    struct VRAKBuffer buffer = {0, nullptr};
    ASSERT_EQ(
        WriterHistoryMemoryPlugin_getSerializationBufferWithParams(plugin_, &buffer, history_, 64, &encapsulation),
        ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_NE(buffer.pointer, nullptr);
    EXPECT_EQ(owner_.buffersOut, 1);
    EXPECT_EQ(WriterHistoryMemoryPlugin_returnSerializationBufferWithParams(plugin_, &buffer, history_, &encapsulation),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(owner_.buffersOut, 0);
}

} // namespace

namespace {

using namespace memtest;

/* Keep last 1 over many writes: each replaced sample leaves its session,
 * and everything it held goes back, so the heap does not grow. */
/* A keep-last replacement of a sample no longer on loan takes a shorter
 * path than that of a loaned one (whose entry waits, detached, for the
 * loan's return). Once every loan is back, both must leave the history in
 * the same state: counts, pools, statistics, instance lists and the
 * instance's own counts. */
TEST_F(MemoryAddTest, AReplacedSampleOffLoanLeavesTheHistoryAsALoanedOneDoesOnceReturned)
{
    // The four kinds of replacement: with and without keys, and with the replaced sample
    // acknowledged or not.
    struct Case {
        const char *name;
        int32_t keyless;
        bool acknowledged;
    };
    static const Case cases[] = {
        {"KeyedUnacknowledged", 0, false},
        {"KeyedAcknowledged", 0, true},
        {"KeylessUnacknowledged", 1, false},
        {"KeylessAcknowledged", 1, true},
    };
    // The instance's own counts and the number of notifications are kept beside the snapshot,
    // which does not hold them.
    struct Result {
        State state;
        int32_t instanceSamples, instanceNonReclaimable, notified;
    };
    // Writes twice at depth 1 and records what is left. It returns nothing and answers through r,
    // because the ASSERT macros can be used only in a function returning void.
    auto run = [this](const Case &c, bool loanHeld, Result *r) {
        freshProperty();
        holder_.property.historyDepth = 1;
        holder_.property.keyless = c.keyless;
        /* Else an acknowledged sample would go at once, with no
         * replacement to make. */
        holder_.property.keepAcknowledgedSamples = c.acknowledged ? 1 : 0;
        create();
        ASSERT_NE(history_, nullptr);
        ASSERT_EQ(write(1, 10), ZEPH_WRITERHISTORY_RETCODE_OK);
        if (c.acknowledged) ackAll();
        // The one difference between the two runs: either the first sample is back before it is
        // replaced, or its loan is held across the replacement.
        if (!loanHeld) returnLoans();
        ASSERT_EQ(history_->entryCount, 1) << "the sample is still there to be replaced";
        ASSERT_EQ(write(1, 11), ZEPH_WRITERHISTORY_RETCODE_OK);
        // Returns the second write's loan and, in the loaned run, the first one too, which lets
        // the detached entry go. The snapshot is therefore taken only after this.
        returnLoans();
        const struct MIGRtpsKeyHash hash = key(1);
        struct WriterHistoryMemoryKeyedEntry *instance = nullptr;
        ASSERT_EQ(WriterHistoryMemoryPlugin_findInstanceEntry(&instance, history_, &hash),
                  ZEPH_WRITERHISTORY_RETCODE_OK);
        ASSERT_NE(instance, nullptr);
        r->state = state();
        r->instanceSamples = instance->sampleCount;
        r->instanceNonReclaimable = instance->nonReclaimableCount;
        r->notified = g_removedNotified;
        EXPECT_EQ(history_->entryCount, 1);
        EXPECT_EQ(history_->statistics->replacedUnackedSampleCount, c.acknowledged ? 0u : 1u);
        // A loaned entry that was replaced must not stay in the detached list once its loan is
        // back.
        EXPECT_TRUE(WriterHistoryMemoryLinkList_first(&history_->detachedEntries) == nullptr);
        destroyHistory();
        // Zeroed only after the history is gone, so that the next run counts its own notifications
        // alone.
        g_removedNotified = 0;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Result offLoan{}, loaned{};
        run(c, false, &offLoan);
        run(c, true, &loaned);
        // Both runs start from the same property and write the same samples, so any difference
        // comes from the path the replacement took.
        EXPECT_TRUE(offLoan.state == loaned.state) << offLoan.state.describe() << " vs " << loaned.state.describe();
        EXPECT_EQ(offLoan.instanceSamples, 1);
        EXPECT_EQ(offLoan.instanceSamples, loaned.instanceSamples);
        EXPECT_EQ(offLoan.instanceNonReclaimable, loaned.instanceNonReclaimable);
        EXPECT_EQ(offLoan.notified, 1) << "the owner hears of the replaced sample once";
        EXPECT_EQ(loaned.notified, 1);
    }
}

/* A keep-last replacement hands the replaced sample's block and buffer to
 * the sample that replaces it only when nothing else holds them. Each case
 * writes key 1 twice (depth 1) and checks what the second write leaves:
 * the replacing sample's buffer at its full length (not the replaced
 * one's serialized length), a sample still on loan untouched, and nothing
 * kept in the session manager or lost to the owner after the add, whether
 * the replacing sample takes a buffer, takes none, or fails. */
TEST_F(MemoryAddTest, AReplacedSampleLendsItsBufferOnlyWhenNothingHoldsIt)
{
    // The last two numbers are what should be out after the second add. On loan, the old sample
    // keeps its block and buffer and the new one takes another, so both are 2. An unregister needs
    // a block but no buffer, giving 0 and 1. A failure leaves neither.
    struct Case {
        const char *name;
        bool loanHeld;
        uint32_t kind; /* of the replacing sample */
        int failInit;  /* the owner's initializeSample fails */
        int32_t rc;    /* of the second write */
        int32_t buffersOut;
        int32_t samplesOut; /* session samples still out of the pool */
    };
    static const Case cases[] = {
        {"OffLoan", false, WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE, 0, ZEPH_WRITERHISTORY_RETCODE_OK, 1, 1},
        {"OnLoan", true, WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE, 0, ZEPH_WRITERHISTORY_RETCODE_OK, 2, 2},
        {"ReplacedByADataLessSample", false, WRITER_HISTORY_MEMORY_ENTRY_KIND_UNREGISTER, 0,
         ZEPH_WRITERHISTORY_RETCODE_OK, 0, 1},
        {"ReplacingSampleFails", false, WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE, 1, ZEPH_WRITERHISTORY_RETCODE_ERROR, 0,
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        freshProperty();
        holder_.property.historyDepth = 1;
        create();
        ASSERT_NE(history_, nullptr);
        Out first;
        ASSERT_EQ(write(1, 10, &first), ZEPH_WRITERHISTORY_RETCODE_OK);
        struct ZEPH_WriterHistory_SerializedData *firstItem =
            WriterHistorySessionSample_serializedData(first.samples[0]);
        ASSERT_NE(firstItem, nullptr);
        ASSERT_NE(firstItem->buffer.pointer, nullptr);
        // Read before the length is overwritten below, to be compared with what the replacing
        // sample gets.
        const int32_t fullLength = firstItem->buffer.length;
        char *const firstBuffer = firstItem->buffer.pointer;
        /* As a serialization leaves it: the bytes written, not the room. */
        firstItem->buffer.length = 3;
        memcpy(firstBuffer, "abc", 3);
        if (!c.loanHeld) returnLoans();
        AddArgs a;
        a.kind = c.kind;
        const struct ORXNtpTime t = at(11);
        a.sourceTime = &t;
        a.now = &t;
        g_initResult = c.failInit;
        Out second;
        EXPECT_EQ(add(a, &second), c.rc);
        g_initResult = 0;
        // During the add, the session manager may hold the replaced sample's block and buffer for
        // the new sample. Whatever the new sample does not take has to be given back before the
        // add ends, on failure as well.
        EXPECT_EQ(history_->sessionManager->keptSample, nullptr) << "nothing stays kept after the add";
        EXPECT_EQ(history_->sessionManager->keptBuffer, nullptr);
        EXPECT_EQ(owner_.buffersOut, c.buffersOut);
        EXPECT_EQ(inUse(history_->sessionManager->samplePool), c.samplesOut);
        // firstItem may be read only in this case: without the loan its block may already belong
        // to the replacing sample.
        if (c.loanHeld) {
            EXPECT_EQ(firstItem->buffer.pointer, firstBuffer) << "a loaned sample keeps its buffer";
            EXPECT_EQ(firstItem->buffer.length, 3);
            EXPECT_EQ(memcmp(firstBuffer, "abc", 3), 0);
        }
        // Only a stored write has data of its own to look at; the unregister and the failed write
        // do not.
        if (c.rc == ZEPH_WRITERHISTORY_RETCODE_OK && c.kind == WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE) {
            const struct ZEPH_WriterHistory_SerializedData *item =
                WriterHistorySessionSample_serializedData(second.samples[0]);
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(item->buffer.length, fullLength) << "the replacing sample has the buffer's whole room";
            EXPECT_EQ(item->ownership, 1);
            if (c.loanHeld) {
                EXPECT_NE(second.samples[0], first.samples[0]) << "a loaned sample's block is not reused";
                EXPECT_NE(item->buffer.pointer, firstBuffer);
            }
        }
        // The replaced sample is gone in all four cases, so after the failed write the history is
        // empty.
        EXPECT_EQ(history_->entryCount, c.rc == ZEPH_WRITERHISTORY_RETCODE_OK ? 1 : 0);
        // The first sample was not acknowledged in any case, and the replacement counts even when
        // the replacing sample fails.
        EXPECT_EQ(history_->statistics->replacedUnackedSampleCount, 1u);
        returnLoans();
        destroyHistory();
    }
}

TEST_F(MemoryAddTest, ReplacingSamplesForeverHoldsNoMoreMemory)
{
    holder_.property.historyDepth = 1;
    holder_.property.initialSamples = 2;
    create();
    ASSERT_NE(history_, nullptr);
    // Cycles through keys 0 to 3, so from the fifth write on each one replaces the only sample of
    // its instance. The loans go back each time, so that replaced samples can be freed at once.
    auto run = [this](int writes) {
        for (int i = 0; i < writes; ++i) {
            ASSERT_EQ(write((uint8_t)(i % 4), 10 + i), ZEPH_WRITERHISTORY_RETCODE_OK);
            returnLoans();
        }
    };
    // A first run lets the pools reach their working size, so the count taken after it is a fair
    // base for the longer run.
    run(500);
    const int64_t blocks = ORXOsapiHeap_getOutstandingBlockCount();
    run(4000);
    /* A record kept per removed sample grows its pool step by step (dozens
     * of blocks over these writes); a pool first needed late (a skiplist
     * level drawn for the first time) may add a block or two once. */
    EXPECT_LE(ORXOsapiHeap_getOutstandingBlockCount(), blocks + 2);
    // Four instances at depth 1 leave four samples, in the session as well as in the history.
    EXPECT_EQ(session(0)->sampleCount, 4);
    EXPECT_EQ(history_->entryCount, 4);
}

} // namespace

namespace {

using namespace memtest;

// The order is checked against the whole writer with a tolerance of 1. After a registration at 20,
// one at 10 is refused and one at 19 is accepted and taken as 20.
TEST_F(MemoryAddTest, RegisteringCreatesOrRevivesTheInstanceAndHoldsToTheTimestampOrder)
{
    holder_.property.destinationOrderKind = 1;
    holder_.property.destinationOrderScopeWriter = 1;
    holder_.property.sourceTimestampTolerance = at(1);
    create();
    ASSERT_NE(history_, nullptr);
    static int userData = 0;
    const struct MIGRtpsKeyHash k1 = key(1);
    const struct ORXNtpTime t20 = at(20), t19 = at(19), t10 = at(10);
    ASSERT_EQ(WriterHistoryMemoryPlugin_registerInstance(plugin_, history_, &k1, &userData, &t20, &t20, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    struct WriterHistoryMemoryKeyedEntry *inst = instance(1);
    EXPECT_EQ(inst->isRegistered, 1);
    EXPECT_EQ(inst->stateNode.inlineList, &history_->aliveInstances);
    EXPECT_EQ(history_->entryCount, 0) << "registering writes no sample";
    // A registration moves the writer's last timestamp just as a sample does, so it also limits
    // what may follow.
    EXPECT_EQ(history_->lastSourceTimestamp.sec, 20);

    const struct MIGRtpsKeyHash k2 = key(2);
    // The count before the refused registration: key 2 is new, and no instance of it may remain.
    const int32_t instances = history_->instanceCount;
    EXPECT_EQ(WriterHistoryMemoryPlugin_registerInstance(plugin_, history_, &k2, &userData, &t10, &t20, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_OUT_OF_ORDER);
    EXPECT_EQ(history_->instanceCount, instances) << "nothing made";
    EXPECT_EQ(WriterHistoryMemoryPlugin_registerInstance(plugin_, history_, &k2, &userData, &t19, &t20, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_OK)
        << "within the tolerance";
    EXPECT_EQ(history_->lastSourceTimestamp.sec, 20) << "the older timestamp takes the last one";

    /* An unregistered instance is registered again. */
    AddArgs a;
    a.kind = WRITER_HISTORY_MEMORY_ENTRY_KIND_UNREGISTER;
    // Equal to the last timestamp, so the order lets the unregister through.
    a.sourceTime = &t20;
    ASSERT_EQ(add(a), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(inst->isRegistered, 0);
    ASSERT_EQ(WriterHistoryMemoryPlugin_registerInstance(plugin_, history_, &k1, &userData, &t20, &t20, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    // Read through the pointer obtained at the first registration: the same instance was revived
    // and not replaced by a new one.
    EXPECT_EQ(inst->isRegistered, 1);
    EXPECT_EQ(inst->stateNode.inlineList, &history_->aliveInstances);
}

} // namespace

namespace {

using namespace memtest;

/* A full keep-all history whose samples wait only for their keep
 * duration: the add makes room by releasing those whose keep duration
 * elapsed, before it would report the history full. */
TEST_F(MemoryAddTest, AFullHistoryMakesRoomFromSamplesWhoseKeepDurationElapsed)
{
    // With keep-all no sample may be replaced, so room can come only from samples that are no
    // longer needed.
    holder_.property.historyKind = ZEPH_WRITER_HISTORY_KEEP_ALL;
    holder_.property.maxSamples = 2;
    holder_.property.keepDurationMin = at(1);
    holder_.property.keepDurationMax = at(1);
    create();
    ASSERT_NE(history_, nullptr);
    // Passed by address as a list holding one session id.
    const int32_t session0 = 0;
    ASSERT_EQ(WriterHistoryMemoryPlugin_setSampleKeepDurationMode(plugin_, history_, 1, &session0, 0, 1, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    ASSERT_EQ(write(1, 10), ZEPH_WRITERHISTORY_RETCODE_OK);
    ASSERT_EQ(write(2, 10), ZEPH_WRITERHISTORY_RETCODE_OK);
    // Returned so that the keep duration is the only thing that still holds the two samples.
    returnLoans();
    // Both samples were written at 10 and are kept for one second. At 10 that second is not over,
    // so neither may go.
    EXPECT_EQ(write(3, 10), ZEPH_WRITERHISTORY_RETCODE_FULL) << "the keep duration has not elapsed yet";
    EXPECT_EQ(history_->entryCount, 2);
    // At 20 the keep duration of both has long elapsed. The add releases the two and stores the
    // new one, so one entry is left.
    ASSERT_EQ(write(3, 20), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(history_->entryCount, 1) << "both older samples were released and reclaimed";
}

} // namespace

TEST_F(MemoryAddTest, InstancesIterateInTheOrderTheyWereCreatedNotInKeyOrder)
{
    holder_.property.keyedListBySnEnabled = 1;
    create();
    ASSERT_NE(history_, nullptr);
    /* Key hashes deliberately out of creation order; instance 9 is
     * written again later, which does not move it. */
    const uint8_t created[] = {9, 3, 7, 1};
    std::vector<struct VRAKSequenceNumber> createdAt;
    for (uint8_t k : created) {
        // Read just before the write, this is the number the new instance is about to take.
        createdAt.push_back(history_->nextInstanceSn);
        ASSERT_EQ(write(k), ZEPH_WRITERHISTORY_RETCODE_OK);
    }
    // Key 9 already exists, so this write makes no instance and uses up no ordering number.
    ASSERT_EQ(write(9), ZEPH_WRITERHISTORY_RETCODE_OK);
    // Begins, steps until no instance is left, and ends, so each iteration is closed before the
    // next one starts. A null start means from the first instance; otherwise the iteration begins
    // at the instance with the given number.
    auto iterate = [&](const struct VRAKSequenceNumber *from) {
        std::vector<uint8_t> keys;
        EXPECT_EQ(WriterHistoryMemoryPlugin_beginInstanceIterationBySn(plugin_, history_, from),
                  ZEPH_WRITERHISTORY_RETCODE_OK);
        struct WriterHistoryMemoryKeyedEntry *instance = nullptr;
        while (WriterHistoryMemoryPlugin_nextInstanceBySn(plugin_, &instance, history_) ==
                   ZEPH_WRITERHISTORY_RETCODE_OK &&
               instance != nullptr) {
            keys.push_back(instance->keyHash.value[0]);
        }
        EXPECT_EQ(WriterHistoryMemoryPlugin_endInstanceIteration(plugin_, history_), ZEPH_WRITERHISTORY_RETCODE_OK);
        return keys;
    };
    EXPECT_EQ(iterate(nullptr), (std::vector<uint8_t>{9, 3, 7, 1}));
    EXPECT_EQ(iterate(&createdAt[2]), (std::vector<uint8_t>{7, 1})) << "from the number 7 was created with";
    /* An instance made later still goes last, also after removals. */
    const struct MIGRtpsKeyHash three = key(3);
    // Acknowledged and returned first, so that the samples of instance 3 do not stand in the way
    // of purging it.
    ackAll();
    returnLoans();
    ASSERT_EQ(WriterHistoryMemoryPlugin_purgeInstance(plugin_, history_, &three, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    ASSERT_EQ(write(2), ZEPH_WRITERHISTORY_RETCODE_OK);
    // Instance 3 is gone and its place is not reused: key 2, the newest, comes last although its
    // hash is smaller than those of 9 and 7.
    EXPECT_EQ(iterate(nullptr), (std::vector<uint8_t>{9, 7, 1, 2}));
}

/* Instances made with no sample written between them each take their own
 * ordering number, in the order they were made: iteration by number starts
 * exactly at the one asked for, and an owner's own number is kept and
 * followed. */
TEST_F(MemoryAddTest, InstancesMadeWithoutSamplesBetweenThemTakeDistinctOrderingNumbers)
{
    holder_.property.keyedListBySnEnabled = 1;
    create();
    ASSERT_NE(history_, nullptr);
    const struct ORXNtpTime now = at(1);
    std::vector<struct VRAKSequenceNumber> numbers;
    // Instances are added directly, without samples, so the writer's SN stays at 1 throughout. Had
    // they been numbered by it, all three would share 1 and an iteration could not start at the
    // second.
    for (uint8_t k : {5, 2, 8}) {
        const struct MIGRtpsKeyHash hash = key(k);
        struct WriterHistoryMemoryKeyedEntry *instance = nullptr;
        ASSERT_EQ(
            WriterHistoryMemoryPlugin_addInstance(plugin_, &instance, history_, &hash, nullptr, nullptr, &now, nullptr),
            ZEPH_WRITERHISTORY_RETCODE_OK);
        numbers.push_back(instance->snKey);
    }
    EXPECT_EQ(numbers[0].low, 1u);
    EXPECT_EQ(numbers[1].low, 2u);
    EXPECT_EQ(numbers[2].low, 3u);
    EXPECT_EQ(history_->nextSn.low, 1u) << "no sample was written";
    // Starts at number 2, the second instance made, which is key 2; key 5 with number 1 has to be
    // left out.
    ASSERT_EQ(WriterHistoryMemoryPlugin_beginInstanceIterationBySn(plugin_, history_, &numbers[1]),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    std::vector<uint8_t> keys;
    struct WriterHistoryMemoryKeyedEntry *instance = nullptr;
    while (WriterHistoryMemoryPlugin_nextInstanceBySn(plugin_, &instance, history_) == ZEPH_WRITERHISTORY_RETCODE_OK &&
           instance != nullptr) {
        keys.push_back(instance->keyHash.value[0]);
    }
    EXPECT_EQ(WriterHistoryMemoryPlugin_endInstanceIteration(plugin_, history_), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(keys, (std::vector<uint8_t>{2, 8})) << "from the second instance made, not from the first";
}

/* A write takes its entry and session sample from their pools as the last
 * records left them: every member must come out as the write sets it, none
 * from the block's earlier contents. The free blocks the next write takes
 * are filled with a pattern first. */
TEST_F(MemoryAddTest, AWriteIntoReusedBlocksCarriesNothingOfTheirEarlierContents)
{
    // One write first, so that the pools are in use before their free blocks are filled.
    create();
    ASSERT_NE(history_, nullptr);
    ASSERT_EQ(write(1, 10), ZEPH_WRITERHISTORY_RETCODE_OK);
    returnLoans();
    // Takes a block, fills it from from up to to except for the range between skipFrom and skipTo,
    // and puts it back. It returns the address so that the test can tell whether the next write
    // got that very block.
    auto scribble = [](struct VRAKFastBufferPool *pool, size_t from, size_t to, size_t skipFrom, size_t skipTo) {
        auto *block = (unsigned char *)VRAKFastBufferPool_getBuffer(pool);
        EXPECT_NE(block, nullptr);
        if (block == nullptr) return (void *)nullptr;
        memset(block + from, 0xA5, skipFrom - from);
        memset(block + skipTo, 0xA5, to - skipTo);
        VRAKFastBufferPool_returnBuffer(pool, block);
        return (void *)block;
    };
    const size_t entrySize = sizeof(struct WriterHistoryMemoryEntry);
    // The skipped range is empty and lies at the end, so the whole entry is filled. The sample
    // block below is treated the same way.
    void *entryBlock = scribble(history_->entryPool, 0, entrySize, entrySize, entrySize);
    const size_t sampleSize = sizeof(struct ZEPH_WriterHistory_Sample);
    void *sampleBlock = scribble(history_->sessionManager->samplePool, 0, sampleSize, sampleSize, sampleSize);
    Out out;
    /* The source time and the write's time differ in both their seconds
     * and their fractions, so that each of the sample's four time parts
     * is told apart. */
    struct ORXNtpTime t = at(12);
    t.frac = 0x40000000u;
    struct ORXNtpTime now = at(13);
    now.frac = 0xC0000000u;
    AddArgs a;
    a.key = 2;
    a.sourceTime = &t;
    a.now = &now;
    ASSERT_EQ(add(a, &out), ZEPH_WRITERHISTORY_RETCODE_OK);
    ASSERT_EQ(out.count, 1);
    struct ZEPH_WriterHistory_Sample *s = out.samples[0];
    auto *e = (struct WriterHistoryMemoryEntry *)WriterHistorySessionSample_entries(s)[0];
    // Relies on the pool handing out the block returned last. If it did not, the checks below
    // would look at a block without the pattern and prove nothing, hence ASSERT.
    ASSERT_EQ((void *)s, sampleBlock) << "the write took the block filled with the pattern";
    ASSERT_EQ((void *)e, entryBlock);

    const struct WriterHistorySession *own = session(0);
    EXPECT_EQ(WriterHistorySessionSample_writerSn(s)->low, e->sn.low);
    EXPECT_EQ(WriterHistorySessionSample_writerSn(s)->high, e->sn.high);
    // High -1 with all low bits set stands for no SN, where a zero could be mistaken for a real
    // value.
    EXPECT_EQ(WriterHistorySessionSample_coherentSetSn(s)->high, -1) << "not in a coherent set";
    EXPECT_EQ(WriterHistorySessionSample_coherentSetSn(s)->low, 0xFFFFFFFFu);
    const struct ORXNtpTime sampleTime = WriterHistorySessionSample_sampleTime(s);
    EXPECT_EQ(ORXNtpTime_compare(&sampleTime, &now), 0);
    EXPECT_EQ(ORXNtpTime_compare(&s->sourceTime, &t), 0);
    const struct MIGRtpsKeyHash hash = key(2);
    const struct MIGRtpsKeyHash sampleKey = WriterHistorySessionSample_keyHash(s);
    EXPECT_EQ(sampleKey.length, 16u);
    EXPECT_EQ(memcmp(sampleKey.value, hash.value, 16), 0);
    // Compared by address: the sample points into its instance, so the instance has to outlive it.
    EXPECT_EQ(s->keyHash, &e->instance->keyHash) << "the instance's own, not a copy";
    EXPECT_EQ(s->inProgress, 0);
    EXPECT_EQ(s->kind, ZEPH_WRITER_HISTORY_SAMPLE_KIND_WRITE);
    EXPECT_EQ(s->hasEntryArray, 0);
    // Only one session sample uses the data, so no shared count is kept for it.
    EXPECT_EQ(WriterHistorySessionSample_dataRefCount(history_->sessionManager, s), nullptr);
    EXPECT_EQ(s->serializedDataCounted, 0);
    EXPECT_EQ(s->extra, nullptr) << "a plain write has no extra record";
    EXPECT_EQ(WriterHistorySessionSample_inlineQos(s).pointer, nullptr);
    EXPECT_EQ(WriterHistorySessionSample_inlineQos(s).length, 0);
    // With no keep duration of its own to set, the sample carries the session's present expiry
    // value.
    EXPECT_EQ(ORXNtpTime_compare(WriterHistorySessionSample_keepUntil(s), &own->nextKeepDurationExpiry), 0);
    EXPECT_EQ(s->sessionId, 0);
    // The loan to this test, held since add() handed the sample out.
    EXPECT_EQ(s->loanCount, 1);
    EXPECT_EQ(s->appAckPendingCount, 0);
    EXPECT_EQ(WriterHistorySessionSample_coherentSetSampleCount(s), 0);
    EXPECT_EQ(WriterHistorySessionSample_entryCount(s), 1);
    EXPECT_EQ(WriterHistorySessionSample_attachedEntryCount(s), 1);
    EXPECT_EQ(s->nextInSession, nullptr) << "the last sample of its session";
    EXPECT_EQ(WriterHistorySessionSample_filterStatus(s), nullptr)
        << "a history without filter indices keeps no filter status";
    EXPECT_EQ(WriterHistorySessionSample_filterStatus(s), nullptr);

    struct WriterHistoryMemoryKeyedEntry *instance = nullptr;
    ASSERT_EQ(WriterHistoryMemoryPlugin_findInstanceEntry(&instance, history_, &hash), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(e->instance, instance);
    // The entry records the time of the write, 13.75, and not the source time.
    EXPECT_EQ(ORXNtpTime_compare(&e->timestamp, &now), 0);
    EXPECT_TRUE(WriterHistoryMemoryPendingLink_isFree(&e->pendingNode));
    EXPECT_EQ(e->pendingNode.next, nullptr);
    EXPECT_EQ(e->sampleCount, 1);
    EXPECT_EQ(e->notAppAckedCount, 0);
    EXPECT_EQ(e->notDurAckedCount, 0);
    // One session took the sample and has not acknowledged it yet.
    EXPECT_EQ(e->unackedSessionCount, 1);
    EXPECT_EQ(memtest::sessionLinkCount(e), 1);
    EXPECT_EQ(e->pendingPredecessorCount, 0);
    EXPECT_EQ(e->kind, WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE);
    EXPECT_EQ(e->isRemoved, 0);
    EXPECT_EQ(e->isDetached, 0);
    EXPECT_EQ(e->purgeInstanceOnReturn, 0);
    // The first virtual sample is stored inside the entry itself, and the list is used only for
    // further ones. For a single write the list is therefore empty while the record is still
    // valid.
    const struct WriterHistoryMemoryVirtualSampleInfo *v = &e->firstVirtualSample;
    EXPECT_EQ(WriterHistoryMemoryEntry_firstVirtualSampleInfo(e), v);
    EXPECT_EQ(WriterHistoryMemoryVirtualSampleInfo_next(v), nullptr) << "the entry's only virtual sample";
    EXPECT_EQ(WriterHistoryMemoryLinkList_first(&e->virtualSampleInfoList), nullptr) << "its own record is in no list";
    EXPECT_EQ(WriterHistoryMemoryVirtualSampleInfo_entry(v), e);
    EXPECT_EQ(ORXNtpTime_compare(WriterHistoryMemoryVirtualSampleInfo_timestamp(v), &now), 0);
    EXPECT_EQ(WriterHistoryMemoryVirtualSampleInfo_sn(v)->low, e->sn.low);
    // No original writer was named, so the virtual SN is the same as the writer's own.
    EXPECT_EQ(WriterHistoryMemoryVirtualSampleInfo_virtualSn(v)->low, e->sn.low);
    // The record stores no identity of its own, so the GUID passed in comes back, which is checked
    // by its address.
    EXPECT_EQ(WriterHistoryMemoryVirtualSampleInfo_virtualGuid(v, &history_->virtualGuid), &history_->virtualGuid);
    EXPECT_EQ(WriterHistoryMemoryVirtualSampleInfo_related(v), nullptr);
    EXPECT_EQ(v->identities, nullptr);
    EXPECT_EQ(WriterHistoryMemoryVirtualSampleInfo_indexInBatch(v), 0);
    EXPECT_EQ(e->kind, WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE)
        << "beside its own sample, whose batch index it replaces";
    // No acknowledgement is pending from an application or a durable reader, so both marks start
    // out as done.
    EXPECT_EQ(v->isAppAcked, 1);
    EXPECT_EQ(v->isDurAcked, 1);
    // The link to the first session sample is inside the entry too, and its list stays empty as
    // long as only one session has the sample.
    EXPECT_EQ(e->firstSessionSampleInfo.sessionSample, s);
    EXPECT_EQ(WriterHistoryMemoryLinkList_first(&e->sessionSampleInfoList), nullptr) << "one session sample";
}
