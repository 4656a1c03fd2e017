/* The in-memory history as a reliable writer's driver uses it, through
 * its slots only: samples added (keep all), repairs served by sample
 * iterations, and acknowledgements reported as the reliable writer
 * reports them, that is only when a reader's position moves, and often
 * while an iteration is open. Once every position has passed the last
 * sample, the history holds none of them. */
#include <gtest/gtest.h>

#include "writer_history/memory/MemoryAcknowledgement_impl.h"
#include "writer_history/memory/MemoryAddFixture.h"

namespace {

using memtest::at;
using memtest::sn;

class MemoryWriterDriverTest : public memtest::MemoryAddTest {
protected:
    void createKeepAll(int32_t sessions)
    {
        holder_.property.historyKind = ZEPH_WRITER_HISTORY_KEEP_ALL;
        holder_.property.maxSamples = 64;
        holder_.property.maxSamplesPerInstance = 64;
        create(sessions);
        ASSERT_NE(history_, nullptr);
        /* Every session takes every sample. */
        history_->listener.evaluateSample = reinterpret_cast<ZEPH_WriterHistory_ListenerOperation>(
            reinterpret_cast<void (*)(void)>(memtest::evaluateByMask));
    }
    /* A repair pass over one session from `from`: every sample found is
     * loaned and given back by the iteration itself. */
    int32_t repair(int32_t session, uint32_t from, int32_t count)
    {
        const struct VRAKSequenceNumber start = sn(from);
        const int32_t rc = WriterHistoryMemoryPlugin_beginSampleIteration(plugin_, history_, session, &start, nullptr,
                                                                           nullptr);
        if (rc != ZEPH_WRITERHISTORY_RETCODE_OK && rc != ZEPH_WRITERHISTORY_RETCODE_SAMPLE_NOT_FOUND) return rc;
        int32_t served = 0;
        for (int32_t i = 0; i < count; ++i) {
            struct ZEPH_WriterHistory_Sample *sample = nullptr;
            EXPECT_EQ(WriterHistoryMemoryPlugin_nextSample(plugin_, &sample, history_, session),
                      ZEPH_WRITERHISTORY_RETCODE_OK);
            if (sample == nullptr) break;
            EXPECT_GE(VRAKSequenceNumber_compareValues(&sample->sn, &start), 0);
            ++served;
        }
        return served;
    }
    int32_t acknowledge(int32_t session, uint32_t below)
    {
        const struct VRAKSequenceNumber s = sn(below);
        int32_t freed = 0;
        struct VRAKSequenceNumber next = {0, 0};
        return WriterHistoryMemoryPlugin_changeFirstNonReclaimableSn(plugin_, &freed, &next, history_, session,
                                                                     nullptr, 0, &s, nullptr, nullptr);
    }
    int32_t held()
    {
        int32_t count = -1;
        const int32_t whole = -1;
        EXPECT_EQ(WriterHistoryMemoryPlugin_getNonReclaimableSamplesCount(plugin_, &count, history_, 1, &whole),
                  ZEPH_WRITERHISTORY_RETCODE_OK);
        return count;
    }
};

/* One session (the history's own SNs), positions reported once each while
 * a repair iteration is open: the last iteration's end applies them. */
TEST_F(MemoryWriterDriverTest, AcknowledgementsReportedDuringRepairsReleaseEverySample)
{
    createKeepAll(1);
    for (int i = 0; i < 12; ++i) ASSERT_EQ(write((uint8_t)(1 + i % 3), 10 + i), ZEPH_WRITERHISTORY_RETCODE_OK);
    returnLoans();
    ASSERT_EQ(history_->entryCount, 12);
    EXPECT_EQ(held(), 12);

    /* A repair of 4..; the readers' position moves to 9 meanwhile. */
    ASSERT_EQ(repair(0, 4, 3), 3);
    ASSERT_EQ(acknowledge(0, 9), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(history_->entryCount, 12) << "not while the iteration is open";
    ASSERT_EQ(WriterHistoryMemoryPlugin_endSampleIteration(plugin_, history_, 0), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(history_->entryCount, 4) << "applied when the iteration ended";
    EXPECT_EQ(held(), 4);

    /* The final position arrives during the next repair and is never
     * repeated. */
    ASSERT_EQ(repair(0, 9, 10), 4);
    ASSERT_EQ(acknowledge(0, 13), ZEPH_WRITERHISTORY_RETCODE_OK);
    ASSERT_EQ(WriterHistoryMemoryPlugin_endSampleIteration(plugin_, history_, 0), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(history_->entryCount, 0);
    EXPECT_EQ(held(), 0);
    struct VRAKSequenceNumber first = {0, 0};
    struct MIGRtpsGuid guid;
    const int32_t whole = -1;
    ASSERT_EQ(WriterHistoryMemoryPlugin_getFirstNonReclaimableSn(plugin_, &first, &guid, history_, 1, &whole),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(first.low, 13u);
}

/* Two sessions and a repair open in each: an entry goes once both
 * sessions' positions passed it, whatever order the iterations end in. */
TEST_F(MemoryWriterDriverTest, NestedRepairsInTwoSessionsHoldAcknowledgementsUntilTheLastEnds)
{
    createKeepAll(2);
    for (int i = 0; i < 6; ++i) ASSERT_EQ(write(1, 10 + i), ZEPH_WRITERHISTORY_RETCODE_OK);
    returnLoans();
    ASSERT_EQ(repair(0, 1, 1), 1);
    ASSERT_EQ(repair(1, 1, 1), 1);
    ASSERT_EQ(acknowledge(0, 7), ZEPH_WRITERHISTORY_RETCODE_OK);
    ASSERT_EQ(acknowledge(1, 4), ZEPH_WRITERHISTORY_RETCODE_OK);
    ASSERT_EQ(WriterHistoryMemoryPlugin_endSampleIteration(plugin_, history_, 1), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(history_->entryCount, 6) << "session 0's iteration is still open";
    ASSERT_EQ(WriterHistoryMemoryPlugin_endSampleIteration(plugin_, history_, 0), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(history_->entryCount, 3);
    ASSERT_EQ(acknowledge(1, 7), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(history_->entryCount, 0);
    EXPECT_EQ(held(), 0);
}

} // namespace
