/* The in-memory history as a reliable writer's driver uses it (the shared
 * driver stand-in): samples added, repairs served by sample iterations
 * and data requests, and acknowledgements reported as the reliable writer
 * reports them, that is only when a reader's position moves, and often
 * while an iteration is open. Once every position has passed the last
 * sample, the history holds none of them. */
#include <gtest/gtest.h>

#include "support/LogFixture.h"
#include "support/MemoryHistoryDriver.h"
#include "writer_history/memory/MemoryEntryFixture.h"

namespace {

using memtest::at;
using memtest::sn;

class MemoryWriterDriverTest : public logtest::LogFixture {
protected:
    void TearDown() override
    {
        returnLoans();
        EXPECT_EQ(driver_.destroy(), ZEPH_WRITERHISTORY_RETCODE_OK);
        EXPECT_EQ(finalized_, made_) << "every session sample made is finalized once";
        LogFixture::TearDown();
    }

    void create(int32_t historyKind, int32_t depth, int32_t sessions)
    {
        holder_.property.historyKind = historyKind;
        holder_.property.historyDepth = depth;
        holder_.property.maxSamples = 64;
        holder_.property.maxSamplesPerInstance = 64;
        holder_.property.sessionCount = sessions;
        ASSERT_EQ(driver_.create(holder_.property, memtest::kOwnGuid, countFinalized, this),
                  ZEPH_WRITERHISTORY_RETCODE_OK);
    }
    int32_t write(uint8_t key, int64_t time)
    {
        const size_t before = loaned_.size();
        const int32_t rc = driver_.write(&loaned_, key, at(time), this);
        made_ += (int)(loaned_.size() - before);
        return rc;
    }
    void returnLoans()
    {
        for (struct ZEPH_WriterHistory_Sample *s : loaned_)
            EXPECT_EQ(driver_.returnLoan(s), ZEPH_WRITERHISTORY_RETCODE_OK);
        loaned_.clear();
    }
    /* A repair pass over one session from `from`, left open: every sample
     * found is loaned and given back by the iteration itself. */
    int32_t repair(int32_t session, uint32_t from, int32_t count)
    {
        const int32_t rc = driver_.beginRepair(session, sn(from));
        if (rc != ZEPH_WRITERHISTORY_RETCODE_OK && rc != ZEPH_WRITERHISTORY_RETCODE_SAMPLE_NOT_FOUND) return -1;
        int32_t served = 0;
        for (int32_t i = 0; i < count; ++i) {
            struct ZEPH_WriterHistory_Sample *sample = nullptr;
            EXPECT_EQ(driver_.nextRepair(session, &sample), ZEPH_WRITERHISTORY_RETCODE_OK);
            if (sample == nullptr) break;
            EXPECT_GE(sample->sn.low, from);
            ++served;
        }
        return served;
    }
    /* The APP_ACK of `reader` for the writer's own samples first..last. */
    int32_t appAck(const struct MIGRtpsGuid &reader, uint32_t first, uint32_t last)
    {
        whdriver::IntervalAppAck ack(memtest::kOwnGuid, sn(first), sn(last));
        EXPECT_TRUE(ack.asserted);
        return driver_.appAck(&ack.message, reader, 0);
    }
    static void countFinalized(void *context, struct ZEPH_WriterHistory_Sample *)
    {
        ++static_cast<MemoryWriterDriverTest *>(context)->finalized_;
    }

    whtest::PropertyHolder holder_;
    whdriver::MemoryHistoryDriver driver_;
    std::vector<struct ZEPH_WriterHistory_Sample *> loaned_;
    int made_ = 0;
    int finalized_ = 0;
};

/* One session (the history's own SNs), positions reported once each while
 * a repair iteration is open: the last iteration's end applies them. */
TEST_F(MemoryWriterDriverTest, AcknowledgementsReportedDuringRepairsReleaseEverySample)
{
    create(ZEPH_WRITER_HISTORY_KEEP_ALL, 4, 1);
    for (int i = 0; i < 12; ++i) ASSERT_EQ(write((uint8_t)(1 + i % 3), 10 + i), ZEPH_WRITERHISTORY_RETCODE_OK);
    returnLoans();
    ASSERT_EQ(driver_.held(), 12);
    EXPECT_EQ(driver_.nonReclaimable(), 12);

    /* A repair of 4..; the readers' position moves to 9 meanwhile. */
    ASSERT_EQ(repair(0, 4, 3), 3);
    ASSERT_EQ(driver_.acknowledge(0, sn(9)), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(driver_.held(), 12) << "not while the iteration is open";
    ASSERT_EQ(driver_.endRepair(0), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(driver_.held(), 4) << "applied when the iteration ended";
    EXPECT_EQ(driver_.nonReclaimable(), 4);
    EXPECT_EQ(finalized_, 8);

    /* The final position arrives during the next repair and is never
     * repeated. */
    ASSERT_EQ(repair(0, 9, 10), 4);
    ASSERT_EQ(driver_.acknowledge(0, sn(13)), ZEPH_WRITERHISTORY_RETCODE_OK);
    ASSERT_EQ(driver_.endRepair(0), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(driver_.held(), 0);
    EXPECT_EQ(driver_.nonReclaimable(), 0);
    struct VRAKSequenceNumber first = {0, 0};
    struct MIGRtpsGuid guid;
    const int32_t whole = -1;
    ASSERT_EQ(WriterHistoryMemoryPlugin_getFirstNonReclaimableSn(driver_.plugin(), &first, &guid, driver_.history(), 1,
                                                                 &whole),
              ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(first.low, 13u);
}

/* Two sessions and a repair open in each: an entry goes once both
 * sessions' positions passed it, whatever order the iterations end in. */
TEST_F(MemoryWriterDriverTest, NestedRepairsInTwoSessionsHoldAcknowledgementsUntilTheLastEnds)
{
    create(ZEPH_WRITER_HISTORY_KEEP_ALL, 4, 2);
    for (int i = 0; i < 6; ++i) ASSERT_EQ(write(1, 10 + i), ZEPH_WRITERHISTORY_RETCODE_OK);
    returnLoans();
    ASSERT_EQ(repair(0, 1, 1), 1);
    ASSERT_EQ(repair(1, 1, 1), 1);
    ASSERT_EQ(driver_.acknowledge(0, sn(7)), ZEPH_WRITERHISTORY_RETCODE_OK);
    ASSERT_EQ(driver_.acknowledge(1, sn(4)), ZEPH_WRITERHISTORY_RETCODE_OK);
    ASSERT_EQ(driver_.endRepair(1), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(driver_.held(), 6) << "session 0's iteration is still open";
    ASSERT_EQ(driver_.endRepair(0), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(driver_.held(), 3);
    ASSERT_EQ(driver_.acknowledge(1, sn(7)), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(driver_.held(), 0);
    EXPECT_EQ(driver_.nonReclaimable(), 0);
}

/* Data requests as a reliable writer makes them: a loaned sample stays
 * valid (and held) after its acknowledgement until its loan ends; a
 * sample keep last replaced is not found, and the next one available
 * after it skips the replaced ones; a position that goes back, or a zero
 * one, changes nothing. */
TEST_F(MemoryWriterDriverTest, DataRequestsLendHeldSamplesAndSkipReplacedOnes)
{
    create(ZEPH_WRITER_HISTORY_KEEP_LAST, 1, 1);
    /* SNs 1..3 of instance 1 (only 3 stays), 4 of instance 2, 5 of 1. */
    for (uint8_t key : {1, 1, 1, 2}) ASSERT_EQ(write(key, 10), ZEPH_WRITERHISTORY_RETCODE_OK);
    returnLoans();
    EXPECT_EQ(driver_.held(), 2);

    struct ZEPH_WriterHistory_Sample *sample = nullptr;
    struct VRAKSequenceNumber first = {0, 0}, last = {0, 0};
    EXPECT_EQ(driver_.find(&sample, &first, &last, 0, sn(2)), ZEPH_WRITERHISTORY_RETCODE_SAMPLE_NOT_FOUND);
    EXPECT_EQ(sample, nullptr);
    EXPECT_EQ(first.low, 3u);
    EXPECT_EQ(last.low, 4u);
    struct VRAKSequenceNumber next = sn(2);
    ASSERT_EQ(driver_.firstAvailableFrom(0, sn(1), &next), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(next.low, 3u);
    ASSERT_EQ(driver_.firstAvailableFrom(0, sn(4), &next), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(next.low, 4u);
    EXPECT_EQ(driver_.firstAvailableFrom(0, sn(5), &next), ZEPH_WRITERHISTORY_RETCODE_SAMPLE_NOT_FOUND);
    EXPECT_EQ(next.low, 4u) << "left as it was when nothing follows";

    ASSERT_EQ(driver_.find(&sample, nullptr, nullptr, 0, sn(4)), ZEPH_WRITERHISTORY_RETCODE_OK);
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->sn.low, 4u);
    ASSERT_EQ(driver_.acknowledge(0, sn(5)), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(driver_.nonReclaimable(), 0);
    EXPECT_EQ(driver_.acknowledge(0, sn(3)), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(driver_.acknowledge(0, sn(0)), ZEPH_WRITERHISTORY_RETCODE_OK);
    const int before = finalized_;
    EXPECT_EQ(sample->sn.low, 4u) << "a loaned sample outlives its acknowledgement";
    ASSERT_EQ(driver_.returnLoan(sample), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(finalized_, before + 1) << "the loan's end lets the acknowledged sample go";
    EXPECT_EQ(driver_.held(), 0);

    ASSERT_EQ(write(1, 11), ZEPH_WRITERHISTORY_RETCODE_OK);
    returnLoans();
    EXPECT_EQ(driver_.held(), 1) << "the acknowledgement that went back released nothing new";
}

/* A reader that acknowledges at application level: protocol
 * acknowledgements alone keep the samples; its APP_ACK, arriving while a
 * repair walks them, lets them go at once (the sample the walk stands on
 * once the walk leaves it), and the walk goes on over what is left. */
TEST_F(MemoryWriterDriverTest, ApplicationAcknowledgementDuringARepairReleasesTheSamplesOnce)
{
    holder_.property.appAckEnabled = 1;
    create(ZEPH_WRITER_HISTORY_KEEP_ALL, 4, 1);
    const struct MIGRtpsGuid reader = {0x01010101u, 0x02020202u, 0x03030303u, 0x00000107u};
    ASSERT_EQ(driver_.assertRemoteReader(reader, 1, 0), ZEPH_WRITERHISTORY_RETCODE_OK);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(write(1, 10 + i), ZEPH_WRITERHISTORY_RETCODE_OK);
    returnLoans();
    ASSERT_EQ(driver_.acknowledge(0, sn(6)), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(driver_.held(), 5) << "protocol acknowledgement alone is not enough";
    EXPECT_EQ(driver_.nonReclaimable(), 5);

    ASSERT_EQ(repair(0, 2, 1), 1);
    ASSERT_EQ(appAck(reader, 1, 3), ZEPH_WRITERHISTORY_RETCODE_OK);
    struct ZEPH_WriterHistory_Sample *sample = nullptr;
    ASSERT_EQ(driver_.nextRepair(0, &sample), ZEPH_WRITERHISTORY_RETCODE_OK);
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->sn.low, 4u) << "3 went with its acknowledgement; the walk goes on after 2";
    ASSERT_EQ(driver_.endRepair(0), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(driver_.held(), 2);
    EXPECT_EQ(driver_.nonReclaimable(), 2);

    ASSERT_EQ(appAck(reader, 4, 5), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(driver_.held(), 0);
    EXPECT_EQ(driver_.nonReclaimable(), 0);
}

} // namespace
