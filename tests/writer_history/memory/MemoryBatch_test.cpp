/* Batches: opening a batch per session, adding sample groups to it as
 * entries, flushing it into its session; keep-last trimming of groups,
 * groups already past their lifespan, and failures that must leave the
 * history as it was. */
#include <gtest/gtest.h>

#include <string.h>

#include "writer_history/memory/MemoryAddFixture.h"

namespace {

using namespace memtest;

// The helpers all work on session 0 and follow the order the plugin expects: open() gets the
// session's batch, addGroup() puts entries into it, and flush() moves it into the session and
// lends it out.
class MemoryBatchTest : public MemoryAddTest {
protected:
    // The depth is the keep-last limit of each instance. The default of 16 is more than the tests
    // using it add to one instance, so no trimming happens there; maxSamplesPerInstance stays
    // above both depths in use so that it does not bind first.
    void createBatching(int32_t depth = 16)
    {
        holder_.property.batchingEnabled = 1;
        holder_.property.maxSamplesPerBatch = 8;
        holder_.property.historyDepth = depth;
        holder_.property.maxSamplesPerInstance = 32;
        create();
    }
    // On failure the batch stays null and the EXPECT only records it, which is why tests check the
    // pointer before going on.
    struct ZEPH_WriterHistory_Sample *open()
    {
        struct ZEPH_WriterHistory_Sample *batch = nullptr;
        const int32_t session = 0;
        const struct ORXNtpTime t = at(10);
        EXPECT_EQ(WriterHistoryMemoryPlugin_getBatchInProgress(plugin_, &batch, history_, 1, &session, 0, &t, 0, 0,
                                                               nullptr, nullptr, &t, nullptr, nullptr),
                  ZEPH_WRITERHISTORY_RETCODE_OK);
        return batch;
    }
    // The time stamps the group, while the time of the call stays fixed at 10. With a lifespan of
    // 5 and source timestamps in use, time 1 gives an expired group and time 9 a fresh one.
    int32_t addGroup(uint8_t k, int32_t samples, int64_t time = 10,
                     uint32_t kind = WRITER_HISTORY_MEMORY_ENTRY_KIND_WRITE)
    {
        // Being static, these two keep their addresses valid after the helper has returned.
        static int userData = 0;
        static const int32_t session = 0;
        const struct MIGRtpsKeyHash hash = key(k);
        struct ZEPH_WriterHistory_BatchSampleGroup group;
        // Fields not assigned below reach the plugin as zero or null and not as leftover stack
        // bytes.
        memset(&group, 0, sizeof(group));
        group.kind = kind;
        group.keyHash = &hash;
        group.userData = &userData;
        group.samples.sessionCount = 1;
        group.samples.sessionIds = &session;
        group.samples.sampleCount = samples;
        const struct ORXNtpTime t = at(time);
        const struct ORXNtpTime now = at(10);
        return WriterHistoryMemoryPlugin_addBatchSampleGroup(plugin_, &group, history_, &t, &now, nullptr);
    }
    int32_t flush(int32_t *count, struct ZEPH_WriterHistory_Sample **batch)
    {
        const int32_t session = 0;
        int32_t id = -1;
        struct VRAKSequenceNumber first = {0, 0}, writer = {0, 0};
        const int32_t rc = WriterHistoryMemoryPlugin_flushBatch(plugin_, count, batch, &id, &first, &writer, history_,
                                                                1, &session, nullptr);
        // An empty batch also flushes with OK and a count of 1, but with a null pointer. Only a
        // batch that really came out is noted as a loan to give back.
        if (rc == ZEPH_WRITERHISTORY_RETCODE_OK && *count == 1 && *batch != nullptr) loaned_.push_back(*batch);
        return rc;
    }
};

TEST_F(MemoryBatchTest, GroupsFillTheOpenBatchAndTheFlushAddsItToItsSession)
{
    createBatching();
    ASSERT_NE(history_, nullptr);
    struct ZEPH_WriterHistory_Sample *batch = open();
    ASSERT_NE(batch, nullptr);
    EXPECT_EQ(batch->kind, ZEPH_WRITER_HISTORY_SAMPLE_KIND_BATCH);
    EXPECT_EQ(open(), batch) << "a session keeps one open batch";
    ASSERT_EQ(addGroup(1, 3), ZEPH_WRITERHISTORY_RETCODE_OK);
    ASSERT_EQ(addGroup(2, 2), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(history_->entryCount, 5) << "every sample of a group counts";
    // Numbers are taken per sample: the five samples used 1 to 5.
    EXPECT_EQ(history_->nextSn.low, 6u);
    // Each group is one entry however many samples it holds, so five samples make two entries.
    EXPECT_EQ(WriterHistorySessionSample_attachedEntryCount(batch), 2);
    EXPECT_EQ(session(0)->sampleCount, 0) << "not in the session before the flush";

    int32_t count = 0;
    struct ZEPH_WriterHistory_Sample *flushed = nullptr;
    ASSERT_EQ(flush(&count, &flushed), ZEPH_WRITERHISTORY_RETCODE_OK);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(flushed, batch);
    EXPECT_EQ(batch->loanCount, 1);
    EXPECT_EQ(session(0)->sampleCount, 1);
    EXPECT_EQ(session(0)->openBatch, nullptr);

    /* An open batch with nothing in it goes back at the flush. */
    const int32_t samplesOut = inUse(history_->sessionManager->samplePool);
    ASSERT_NE(open(), nullptr);
    ASSERT_EQ(flush(&count, &flushed), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(flushed, nullptr);
    // The pool is back at the count taken before open(), so the empty batch was returned and not
    // lent out.
    EXPECT_EQ(inUse(history_->sessionManager->samplePool), samplesOut);
}

// With a depth of 2, the group of three is cut to two before it is stored. One more sample makes
// three again, so the oldest stored one leaves.
TEST_F(MemoryBatchTest, KeepLastTrimsTheOldestSamplesAndAGroupLargerThanTheDepth)
{
    createBatching(2);
    ASSERT_NE(history_, nullptr);
    ASSERT_NE(open(), nullptr);
    ASSERT_EQ(addGroup(1, 3), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(history_->entryCount, 2) << "the group keeps its last two samples";
    ASSERT_EQ(addGroup(1, 1), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(history_->entryCount, 2) << "one sample of the older group made room";
    // Only the sample pushed out of the stored group counts as replaced; the one cut from the
    // incoming group of three does not.
    EXPECT_EQ(history_->statistics->replacedUnackedSampleCount, 1u);
    ASSERT_EQ(addGroup(2, 2), ZEPH_WRITERHISTORY_RETCODE_OK) << "another instance has its own depth";
    EXPECT_EQ(history_->entryCount, 4);
}

// At 10 the first group, stamped 1, was due at 6 and is dropped; the second, stamped 9, is due at
// 14 and stays. Both calls return OK, so a caller cannot tell from the result whether the group
// was stored.
TEST_F(MemoryBatchTest, AGroupPastItsLifespanIsDroppedWithoutFailing)
{
    holder_.property.lifespan = at(5);
    holder_.property.useSourceTimestamp = 1;
    createBatching();
    ASSERT_NE(history_, nullptr);
    ASSERT_NE(open(), nullptr);
    EXPECT_EQ(addGroup(1, 2, 1), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(history_->entryCount, 0);
    // The session keeps its open batch, which can still take the next group.
    EXPECT_EQ(WriterHistorySessionSample_attachedEntryCount(session(0)->openBatch), 0);
    EXPECT_EQ(addGroup(1, 2, 9), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(history_->entryCount, 2);
}

TEST_F(MemoryBatchTest, RefusedGroupsLeaveTheHistoryAsItWas)
{
    createBatching();
    ASSERT_NE(history_, nullptr);
    EXPECT_EQ(addGroup(1, 2), ZEPH_WRITERHISTORY_RETCODE_PRECONDITION) << "no open batch";
    // The refusal comes before an instance is made for the new key.
    EXPECT_EQ(history_->instanceCount, 0);
    ASSERT_NE(open(), nullptr);
    ASSERT_EQ(addGroup(1, 2), ZEPH_WRITERHISTORY_RETCODE_OK);
    const State before = state();
    // Under keep-all the older samples may not be trimmed to make room, so two stored and two new
    // samples exceed the limit of 3.
    history_->property.historyKind = ZEPH_WRITER_HISTORY_KEEP_ALL;
    history_->property.maxSamplesPerInstance = 3;
    EXPECT_EQ(addGroup(1, 2), ZEPH_WRITERHISTORY_RETCODE_INSTANCE_FULL);
    EXPECT_TRUE(state() == before) << state().describe() << " vs " << before.describe();
    // Instance 2 is new and its two samples fit its own limit, so here it is the limit of the
    // whole history that refuses them: 2 + 2 is more than 3.
    history_->property.maxSamples = 3;
    history_->dropSamples = dropNothing;
    EXPECT_EQ(addGroup(2, 2), ZEPH_WRITERHISTORY_RETCODE_FULL) << "nothing freed: full, not a silent success";
    EXPECT_TRUE(state() == before) << state().describe() << " vs " << before.describe();
}

} // namespace
