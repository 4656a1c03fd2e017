/* An entry taken out of the history while a session sample that carries it
 * is on loan: the sample keeps referring to it until the loan comes back,
 * and only then does the entry (and an instance its unregister emptied) go.
 * Run under ASan, these catch a loan that outlives what it points at. */
#include <gtest/gtest.h>

#include "writer_history/memory/MemoryAddFixture.h"

namespace {

using namespace memtest;

class MemoryDetachedEntryTest : public MemoryAddTest {
protected:
    struct WriterHistoryMemoryEntry *newest()
    {
        struct WriterHistoryMemoryLink *node = WriterHistoryMemoryLinkList_last(&history_->entryList);
        return WriterHistoryMemoryEntry_ofHistoryNode(node);
    }
    int32_t giveBack(struct ZEPH_WriterHistory_Sample *sample, int32_t *freed)
    {
        for (auto it = loaned_.begin(); it != loaned_.end(); ++it) {
            if (*it == sample) {
                loaned_.erase(it);
                break;
            }
        }
        return WriterHistoryMemoryPlugin_returnSampleLoan(plugin_, freed, history_, sample, nullptr, nullptr);
    }
    bool found(uint8_t k)
    {
        const struct MIGRtpsKeyHash hash = key(k);
        struct WriterHistoryMemoryKeyedEntry *instance = nullptr;
        return WriterHistoryMemoryPlugin_findInstanceEntry(&instance, history_, &hash) == ZEPH_WRITERHISTORY_RETCODE_OK;
    }
};

class MemoryDetachedEntryKindTest : public MemoryDetachedEntryTest, public ::testing::WithParamInterface<bool> {};

TEST_P(MemoryDetachedEntryKindTest, ALoanedSampleKeepsItsRemovedEntryUntilTheLoanComesBack)
{
    holder_.property.keyless = GetParam() ? 1 : 0;
    create();
    ASSERT_NE(history_, nullptr);
    Out out;
    ASSERT_EQ(write(1, 10, &out), ZEPH_WRITERHISTORY_RETCODE_OK);
    struct ZEPH_WriterHistory_Sample *sample = out.samples[0];
    struct WriterHistoryMemoryEntry *entry = newest();
    ASSERT_NE(entry, nullptr);
    const struct VRAKSequenceNumber sn = entry->sn;
    ack(entry);
    const int32_t entriesOut = inUse(history_->entryPool);

    EXPECT_EQ(remove(entry), ZEPH_WRITERHISTORY_RETCODE_OK);
    /* Out of the history, its counts and its session, but still what the
     * loaned sample refers to. */
    EXPECT_EQ(history_->entryCount, 0);
    EXPECT_EQ(WriterHistoryMemoryLinkList_first(&history_->entryList), nullptr);
    EXPECT_EQ(session(0)->sampleCount, 0);
    ASSERT_EQ(WriterHistorySessionSample_entries(sample)[0], entry);
    EXPECT_EQ(entry->isDetached, 1);
    EXPECT_EQ(entry->sn.low, sn.low);
    EXPECT_EQ(inUse(history_->entryPool), entriesOut);
    /* Writing on meanwhile is not held up by it. */
    ASSERT_EQ(write(2, 11), ZEPH_WRITERHISTORY_RETCODE_OK);

    int32_t freed = 0;
    EXPECT_EQ(giveBack(sample, &freed), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(freed, 1) << "the detached entry went back with the last loan";
    EXPECT_EQ(inUse(history_->entryPool), entriesOut) << "the detached one back, the new write's taken";
    EXPECT_EQ(WriterHistoryMemoryLinkList_first(&history_->detachedEntries), nullptr);
}

TEST_P(MemoryDetachedEntryKindTest, TheEntryWaitsForEveryLoanOfEverySession)
{
    holder_.property.keyless = GetParam() ? 1 : 0;
    create(2);
    ASSERT_NE(history_, nullptr);
    history_->listener.evaluateSample = asListenerOperation(evaluateByMask);
    Out out;
    ASSERT_EQ(write(1, 10, &out), ZEPH_WRITERHISTORY_RETCODE_OK);
    ASSERT_EQ(out.count, 2);
    struct WriterHistoryMemoryEntry *entry = newest();
    ++out.samples[0]->loanCount; /* a second loan of the first session's sample */
    ack(entry);
    EXPECT_EQ(remove(entry), ZEPH_WRITERHISTORY_RETCODE_OK);

    int32_t freed = 0;
    EXPECT_EQ(giveBack(out.samples[1], &freed), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(freed, 0) << "session 0's sample still carries it";
    EXPECT_EQ(entry->isDetached, 1);
    EXPECT_EQ(WriterHistoryMemoryPlugin_returnSampleLoan(plugin_, &freed, history_, out.samples[0], nullptr, nullptr),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(freed, 0) << "one loan of it is still out";
    EXPECT_EQ(WriterHistorySessionSample_entries(out.samples[0])[0], entry);
    EXPECT_EQ(giveBack(out.samples[0], &freed), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(WriterHistoryMemoryLinkList_first(&history_->detachedEntries), nullptr);
}

int g_finalizedSamples = 0;
int32_t countFinalizedSample(struct ZEPH_WriterHistory_Listener *, struct ZEPH_WriterHistory_Sample *, void *) noexcept
{
    ++g_finalizedSamples;
    return 0;
}

/* A loan that never comes back before the history goes: destroying the
 * history hands the sample to the owner's finalizer and frees it (ASan's
 * leak check holds the buffers), whether the loaned sample is carried by
 * a removed entry alone or also by one still in the history. */
TEST_P(MemoryDetachedEntryKindTest, DestroyingTheHistoryFinalizesTheLoanedSamplesOfRemovedEntries)
{
    holder_.property.keyless = GetParam() ? 1 : 0;
    create(2);
    ASSERT_NE(history_, nullptr);
    history_->listener.evaluateSample = asListenerOperation(evaluateByMask);
    g_finalizedSamples = 0;
    history_->listener.finalizeSample = countFinalizedSample;
    Out first;
    ASSERT_EQ(write(1, 10, &first), ZEPH_WRITERHISTORY_RETCODE_OK);
    ASSERT_EQ(first.count, 2);
    struct WriterHistoryMemoryEntry *removed = newest();
    ack(removed);
    EXPECT_EQ(remove(removed), ZEPH_WRITERHISTORY_RETCODE_OK);
    ASSERT_EQ(removed->isDetached, 1);
    ASSERT_EQ(write(2, 11), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(g_finalizedSamples, 0) << "both of the removed entry's samples are still on loan";

    loaned_.clear(); /* the loans outlive the history */
    destroyHistory();
    EXPECT_EQ(g_finalizedSamples, 4) << "the removed entry's two loaned samples and the live entry's two";
}

INSTANTIATE_TEST_SUITE_P(Histories, MemoryDetachedEntryKindTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &caseInfo) {
                             return std::string(caseInfo.param ? "keyless" : "keyed");
                         });

/* An unregister entry removed while its sample is loaned: the instance it
 * emptied goes when the loan comes back, unless something took it first
 * or wrote to it again meanwhile. */
struct UnregisterCase {
    const char *name;
    enum { NOTHING, WRITTEN_AGAIN, PURGED } meanwhile;
    bool instanceLeft;
};

void PrintTo(const UnregisterCase &c, std::ostream *os) { *os << c.name; }

class MemoryDetachedUnregisterTest : public MemoryDetachedEntryTest,
                                     public ::testing::WithParamInterface<UnregisterCase> {};

TEST_P(MemoryDetachedUnregisterTest, TheEmptiedInstanceGoesWithTheLastLoan)
{
    const UnregisterCase &c = GetParam();
    holder_.property.keepAcknowledgedSamples = 1;
    create();
    ASSERT_NE(history_, nullptr);
    ASSERT_EQ(write(1, 10), ZEPH_WRITERHISTORY_RETCODE_OK);
    returnLoans();
    AddArgs a;
    a.kind = WRITER_HISTORY_MEMORY_ENTRY_KIND_UNREGISTER;
    a.key = 1;
    Out out;
    ASSERT_EQ(add(a, &out), ZEPH_WRITERHISTORY_RETCODE_OK);
    ackAll();
    /* The data entry goes at once, the loaned unregister entry waits. */
    while (history_->entryCount > 0) {
        struct WriterHistoryMemoryEntry *oldest =
            WriterHistoryMemoryEntry_ofHistoryNode(WriterHistoryMemoryLinkList_first(&history_->entryList));
        ASSERT_EQ(remove(oldest), ZEPH_WRITERHISTORY_RETCODE_OK);
    }
    EXPECT_TRUE(found(1)) << "its unregister entry's sample is still on loan";
    EXPECT_EQ(history_->instanceCount, 1);

    if (c.meanwhile == UnregisterCase::WRITTEN_AGAIN) {
        ASSERT_EQ(write(1, 20), ZEPH_WRITERHISTORY_RETCODE_OK);
    } else if (c.meanwhile == UnregisterCase::PURGED) {
        const struct MIGRtpsKeyHash one = key(1);
        ASSERT_EQ(WriterHistoryMemoryPlugin_purgeInstance(plugin_, history_, &one, nullptr),
                  ZEPH_WRITERHISTORY_RETCODE_OK);
        EXPECT_FALSE(found(1));
        /* Another instance, as empty and unregistered as 1 was, likely in
         * the record 1 gave back: the loan's return must leave it alone. */
        AddArgs other;
        other.kind = WRITER_HISTORY_MEMORY_ENTRY_KIND_UNREGISTER;
        other.key = 2;
        Out otherOut;
        ASSERT_EQ(add(other, &otherOut), ZEPH_WRITERHISTORY_RETCODE_OK);
        int32_t otherFreed = 0;
        ASSERT_EQ(giveBack(otherOut.samples[0], &otherFreed), ZEPH_WRITERHISTORY_RETCODE_OK);
        ackAll();
        ASSERT_EQ(remove(newest(), 0), ZEPH_WRITERHISTORY_RETCODE_OK);
        ASSERT_TRUE(found(2));
    }
    int32_t freed = 0;
    EXPECT_EQ(giveBack(out.samples[0], &freed), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(found(1), c.instanceLeft);
    const bool purged = c.meanwhile == UnregisterCase::PURGED;
    EXPECT_EQ(found(2), purged);
    EXPECT_EQ(history_->instanceCount, (c.instanceLeft ? 1 : 0) + (purged ? 1 : 0));
    EXPECT_EQ(history_->statistics->unregisteredInstanceCount, purged ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Meanwhile, MemoryDetachedUnregisterTest,
                         ::testing::Values(UnregisterCase{"Nothing", UnregisterCase::NOTHING, false},
                                           UnregisterCase{"WrittenAgain", UnregisterCase::WRITTEN_AGAIN, true},
                                           UnregisterCase{"PurgedMeanwhile", UnregisterCase::PURGED, false}),
                         [](const ::testing::TestParamInfo<UnregisterCase> &caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

} // namespace
