/* Repairs of the reliable writer through the resend event, on the real
 * generator: what a NACK gets (DATA, GAPs for what is gone or filtered out,
 * the piggyback HEARTBEAT), 32 samples a message, the byte budget, one
 * message per encapsulation, and every loan given back. */
#include <gtest/gtest.h>

#include "SrWriterServiceRepairTestSupport.h"

namespace {

using namespace srwrepairtest;

class SrWriterServiceRepair : public RepairFixture {
protected:
    void SetUp() override
    {
        RepairFixture::SetUp();
        if (HasFatalFailure()) return;
        createWriter(writerProperty(), 10);
    }
};

/* 7 is gone from the history and 8 filtered out for the reader: the GAP
 * covering both goes before DATA 9, the HEARTBEAT last. */
TEST_F(SrWriterServiceRepair, NackOfFiveToNineGivesDataGapDataAndHeartbeat)
{
    keep(1, 10);
    forget(7);
    filteredOut_.insert(8);
    const VRAKWeakReference reader = addReader();
    requestRange(reader, 5, 9, true);
    const int32_t countBefore = writerCopy().heartbeatCount;

    EXPECT_EQ(0, fireResend(reader));

    ASSERT_EQ(1u, sent().size());
    EXPECT_EQ((std::vector<Seen>{data(5), data(6), gap(7, 9, 0), data(9), heartbeat(1, 10)}), messages()[0]);
    EXPECT_EQ(countBefore + 1, writerCopy().heartbeatCount);
    EXPECT_EQ(0, loansOut()) << "every loan goes back once its message is sent";
    const COMMENDSrWriterServiceRemoteReaderRW after = readerCopy(reader);
    EXPECT_EQ(0u, after.readerStateFlags & COMMEND_SRW_READER_STATE_REPAIRS_REQUESTED);
    EXPECT_EQ(3, after.matchedStatistics.pulled_sample_count);
    EXPECT_EQ(1, after.matchedStatistics.sent_gap_count);
    EXPECT_EQ(1, after.matchedStatistics.sent_heartbeat_count);
    EXPECT_EQ(300, writerCopy().writerStatistics.pulled_sample_bytes);
}

/* Forty samples that fit the budget go as 32 in one message and 8 in the
 * next; the request's own set was consumed. */
TEST_F(SrWriterServiceRepair, FortySamplesGoThirtyTwoAndEight)
{
    changeWriter([](COMMENDSrWriterServiceWriterRW *w) {
        w->lastSn = VRAKSequenceNumber{0, 40};
        w->maxBytesPerNackResponse = 100000;
    });
    keep(1, 40);
    announced_ = 40;
    sendPort().setGatherBufferCount(MIG_GENERATOR_GATHER_BUFFER_COUNT_MAX_DEFAULT); /* room for 40 DATA */
    const VRAKWeakReference reader = addReader();
    requestRange(reader, 1, 40, false);

    fireResend(reader);

    const auto all = messages();
    ASSERT_EQ(2u, all.size());
    ASSERT_EQ(32u, all[0].size());
    ASSERT_EQ(8u, all[1].size());
    EXPECT_EQ(data(1), all[0].front());
    EXPECT_EQ(data(32), all[0].back());
    EXPECT_EQ(data(33), all[1].front());
    EXPECT_EQ(data(40), all[1].back());
    EXPECT_EQ(0, loansOut());
    const COMMENDSrWriterServiceRemoteReaderRW after = readerCopy(reader);
    EXPECT_EQ(0, MIGRtpsBitmap_getSetBitCount(&after.nackBitmap, 1));
}

/* The byte budget: the first sample of a message always goes; a sample
 * that would pass the budget ends the pass, which then announces with a
 * HEARTBEAT. A budget of 0 sends no sample, only the HEARTBEAT. */
struct BudgetCase {
    const char *name;
    int32_t budget;
    bool disableHeartbeat;
    std::vector<Seen> expected;
};
void PrintTo(const BudgetCase &c, std::ostream *os) { *os << c.name; }


class SrWriterServiceRepairBudget : public SrWriterServiceRepair, public ::testing::WithParamInterface<BudgetCase> {};

TEST_P(SrWriterServiceRepairBudget, BudgetHolds)
{
    const BudgetCase &c = GetParam();
    changeWriter([&c](COMMENDSrWriterServiceWriterRW *w) {
        w->maxBytesPerNackResponse = c.budget;
        w->disableRepairPiggybackHeartbeat = c.disableHeartbeat ? 1 : 0;
    });
    keep(1, 10);
    const VRAKWeakReference reader = addReader();
    requestRange(reader, 1, 6, false);

    fireResend(reader);

    if (c.expected.empty()) {
        EXPECT_TRUE(sent().empty());
    } else {
        ASSERT_EQ(1u, sent().size());
        EXPECT_EQ(c.expected, messages()[0]);
    }
    EXPECT_EQ(0, loansOut()) << "the sample that did not fit is given back too";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SrWriterServiceRepairBudget,
    ::testing::Values(BudgetCase{"TwoAndAHalfSamples", 250, false, {data(1), data(2), heartbeat(1, 10)}},
                      BudgetCase{"LessThanOneSample", 50, false, {data(1), heartbeat(1, 10)}},
                      BudgetCase{"Zero", 0, false, {heartbeat(1, 10)}}, BudgetCase{"ZeroWithoutHeartbeat", 0, true, {}},
                      BudgetCase{
                          "EverythingFits", 5000, false, {data(1), data(2), data(3), data(4), data(5), data(6)}}),
    [](const ::testing::TestParamInfo<BudgetCase> &caseInfo) { return std::string(caseInfo.param.name); });

/* What the byte budget kept out of a repair is served after the response
 * delay by the resend event, each pass within the budget, and not when the
 * reader asks again: its next answer does not ask for what it asked for
 * less than a round trip ago, so the rest of the request, and a large
 * (fragmented) sample in it, would wait for a later HEARTBEAT. Without a
 * delay the next pass is due at once. */
class SrWriterServiceRepairCut : public SrWriterServiceRepair, public ::testing::WithParamInterface<bool> {
protected:
    /* The messages of every due resend event, until none is left. */
    std::vector<std::vector<Seen>> fireUntilQuiet()
    {
        for (int round = 0; round < 10; ++round) {
            advance(ORXNtpTime{0, 0x01000000u});
            if (fireDue() == 0) break;
        }
        return messages();
    }
};

TEST_P(SrWriterServiceRepairCut, RestOfACutRepairFollowsWithoutANewNack)
{
    const bool delayed = GetParam();
    if (delayed) {
        listener_.onStateRequest = [](ORXNtpTime *fire, ORXNtpTime *snooze, const ORXNtpTime *at, const void *,
                                      VRAKWorker *) {
            const ORXNtpTime delay = {0, 0x00800000u}; /* about 2 ms */
            ORXNtpTime_add(fire, at, &delay);
            *snooze = ORXNtpTime{0, 0};
            return 1;
        };
    }
    changeWriter([](COMMENDSrWriterServiceWriterRW *w) { w->maxBytesPerNackResponse = 250; });
    keep(1, 2);
    keep(3, 3, 1000); /* larger than the whole budget */
    keep(4, 10);
    const VRAKWeakReference reader = addReader();
    requestRange(reader, 1, 5, true);

    fireResend(reader);
    ASSERT_EQ(1u, sent().size());
    EXPECT_EQ((std::vector<Seen>{data(1), data(2), heartbeat(1, 10)}), messages()[0]) << "cut before the large one";
    const MIGRtpsBitmap waiting = readerCopy(reader).nackBitmap;
    EXPECT_EQ(3, MIGRtpsBitmap_getSetBitCount(&waiting, 1)) << "the rest (3 to 5) waits in the reader's request";

    const auto all = fireUntilQuiet();
    ASSERT_EQ(3u, all.size());
    EXPECT_EQ((std::vector<Seen>{data(3), heartbeat(1, 10)}), all[1]) << "the large sample alone, first of its pass";
    EXPECT_EQ((std::vector<Seen>{data(4), data(5), heartbeat(1, 10)}), all[2])
        << "the rest, ending with the HEARTBEAT the request wanted";
    const COMMENDSrWriterServiceRemoteReaderRW after = readerCopy(reader);
    EXPECT_EQ(0, MIGRtpsBitmap_getSetBitCount(&after.nackBitmap, 1));
    EXPECT_EQ(0u, after.readerStateFlags & COMMEND_SRW_READER_STATE_REPAIRS_REQUESTED);
    EXPECT_EQ(0, loansOut());
}

INSTANTIATE_TEST_SUITE_P(ResponseDelay, SrWriterServiceRepairCut, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &caseInfo) {
                             return std::string(caseInfo.param ? "Delayed" : "AtOnce");
                         });

/* A request above what was written, without a heartbeat wanted, repairs
 * nothing; with one wanted, only the HEARTBEAT goes. */
TEST_F(SrWriterServiceRepair, RequestAboveLastSnSendsOnlyAWantedHeartbeat)
{
    keep(1, 10);
    const VRAKWeakReference reader = addReader();
    requestRange(reader, 11, 12, false);
    fireResend(reader);
    EXPECT_TRUE(sent().empty());

    requestRange(reader, 11, 12, true);
    fireResend(reader);
    ASSERT_EQ(1u, sent().size());
    EXPECT_EQ((std::vector<Seen>{heartbeat(1, 10)}), messages()[0]);
}

/* Two destinations of the reader with different encapsulations: one
 * message (one turn) each, carrying the same repair. */
TEST_F(SrWriterServiceRepair, OneMessagePerEncapsulation)
{
    keep(1, 10);
    const VRAKWeakReference reader = addReader({0, 1});
    requestRange(reader, 3, 4, true);

    fireResend(reader);

    ASSERT_EQ(2u, sent().size());
    EXPECT_EQ((std::vector<Seen>{data(3), data(4), heartbeat(1, 10)}), messages()[0]);
    EXPECT_EQ((std::vector<Seen>{data(3), data(4), heartbeat(1, 10)}), messages()[1]);
    EXPECT_EQ(1u, sent()[0].destinations.size());
    EXPECT_EQ(1u, sent()[1].destinations.size());
    EXPECT_EQ(0, loansOut());
}

/* A sample that passes the reader's filter carries the content-filter
 * parameter, in a message of its own (the parameter lives in the worker's
 * scratch); the sample is left as it was. */
TEST_F(SrWriterServiceRepair, SamplePassingTheFilterCarriesFilterInfo)
{
    keep(1, 10);
    passes_.insert(3);
    const VRAKWeakReference reader = addReader();
    changeReader(reader, [](COMMENDSrWriterServiceRemoteReaderRW *r) {
        r->filterIndex = 0;
        memset(r->versionInfo, 0xAB, sizeof r->versionInfo);
    });
    requestRange(reader, 2, 4, true);

    fireResend(reader);

    ASSERT_EQ(2u, sent().size());
    EXPECT_EQ((std::vector<Seen>{data(2), data(3)}), messages()[0]);
    EXPECT_EQ((std::vector<Seen>{data(4), heartbeat(1, 10)}), messages()[1]);
    std::vector<std::string> dataBytes;
    for (const Submessage &s : reliabilitytest::submessagesOf(sent()[0].bytes)) {
        if (s.id == MIG_RTPS_DATA) dataBytes.push_back(s.bytes);
    }
    ASSERT_EQ(2u, dataBytes.size());
    EXPECT_EQ(0, dataBytes[0][1] & MIG_RTPS_DATA_FLAG_Q) << "no parameter without a filter result";
    EXPECT_NE(0, dataBytes[1][1] & MIG_RTPS_DATA_FLAG_Q);
    const std::string parameter = reliabilitytest::le32({0x001C0055u, 1u, 0x80000000u, 1u}) + std::string(16, '\xAB') +
                                  reliabilitytest::le32({0x00000001u});
    EXPECT_NE(std::string::npos, dataBytes[1].find(parameter)) << reliabilitytest::hex(dataBytes[1]);
    EXPECT_EQ(nullptr, history_[3]->sample.inlineQos.pointer) << "the sample's inline QoS is put back";
    EXPECT_EQ(0, history_[3]->sample.flags & MIG_RTPS_DATA_FLAG_Q);
    EXPECT_EQ(0, loansOut());
}

/* A sample below the writer's first available one is covered by the
 * heartbeat: no GAP for it. */
TEST_F(SrWriterServiceRepair, GoneSamplesBelowFirstSnGetNoGap)
{
    keep(4, 10);
    changeWriter([](COMMENDSrWriterServiceWriterRW *w) { w->firstSn = VRAKSequenceNumber{0, 4}; });
    const VRAKWeakReference reader = addReader();
    requestRange(reader, 2, 5, true);

    fireResend(reader);

    ASSERT_EQ(1u, sent().size());
    EXPECT_EQ((std::vector<Seen>{data(4), data(5), heartbeat(4, 10)}), messages()[0]);
}

/* The event finds its records again: a reader gone or not asserted, a
 * writer gone, end it without sending. */
TEST_F(SrWriterServiceRepair, EventOfAGoneOrUnassertedReaderSendsNothing)
{
    keep(1, 10);
    const VRAKWeakReference reader = addReader();
    requestRange(reader, 1, 2, true);
    changeReader(reader, [](COMMENDSrWriterServiceRemoteReaderRW *r) { r->readerStateFlags = 0; });
    EXPECT_EQ(0, fireResend(reader));
    EXPECT_TRUE(sent().empty());

    VRAKWeakReference stale = reader;
    stale.generation += 7;
    EXPECT_EQ(0, fireResend(stale));
    EXPECT_TRUE(sent().empty());
}

/* stateChanged moves the announced range; a writer being destroyed
 * refuses quietly. */
TEST_F(SrWriterServiceRepair, StateChangedMovesTheRange)
{
    const VRAKSequenceNumber first = {0, 3}, last = {0, 9}, vfirst = {0, 2}, vlast = {0, 8};
    ASSERT_EQ(1, service_->base.stateChanged(&service_->base, &writerWR_, &first, &last, &vfirst, &vlast, worker_));
    const COMMENDSrWriterServiceWriterRW w = writerCopy();
    EXPECT_EQ(3u, w.firstSn.low);
    EXPECT_EQ(9u, w.lastSn.low);
    EXPECT_EQ(2u, w.firstVirtualSn.low);
    EXPECT_EQ(8u, w.lastVirtualSn.low);
    EXPECT_EQ(9u, w.writerStatistics.last_available_sequence_number.low);

    changeWriter([](COMMENDSrWriterServiceWriterRW *x) { x->activityListener = nullptr; });
    EXPECT_EQ(0, service_->base.stateChanged(&service_->base, &writerWR_, &last, &last, &last, &last, worker_));
    EXPECT_EQ(3u, writerCopy().firstSn.low);
}

} // namespace

namespace {

using namespace srwrepairtest;

/* NACK sets waiting for the resend event come from a pool peers fill: it
 * stops at its maximum instead of growing without end. */
TEST_F(SrWriterServiceRepair, NackSetPoolIsBounded)
{
    VRAKFastBufferPool *pool = nullptr;
    changeWriterRO([&pool](COMMENDSrWriterServiceWriterRO *ro) { pool = ro->nackBitmapPool; });
    ASSERT_NE(pool, nullptr);
    std::vector<void *> taken;
    for (int i = 0; i <= COMMEND_SR_WRITER_SERVICE_NACK_BITMAP_MAX; ++i) {
        void *b = VRAKFastBufferPool_getBuffer(pool);
        if (b == nullptr) break;
        taken.push_back(b);
    }
    EXPECT_EQ((size_t)COMMEND_SR_WRITER_SERVICE_NACK_BITMAP_MAX, taken.size());
    for (void *b : taken) VRAKFastBufferPool_returnBuffer(pool, b);
}

/* A GAP that ends at the writer's last sample, filtered out for the reader
 * or gone (acknowledged and dropped while a late request for it waited),
 * never names one not written yet: the reader would take the next write as
 * irrelevant and never deliver it. */
TEST_F(SrWriterServiceRepair, GapAtTheEndOfTheHistoryStopsAtTheLastWrittenSample)
{
    keep(1, 10);
    filteredOut_.insert(10);
    const VRAKWeakReference reader = addReader();
    requestRange(reader, 9, 10, true);
    fireResend(reader);
    ASSERT_EQ(1u, sent().size());
    EXPECT_EQ((std::vector<Seen>{data(9), gap(10, 11, 0), heartbeat(1, 10)}), messages()[0]) << "filtered out";

    filteredOut_.clear();
    forget(10);
    requestRange(reader, 10, 10, true);
    fireResend(reader);
    ASSERT_EQ(2u, sent().size());
    EXPECT_EQ((std::vector<Seen>{gap(10, 11, 0), heartbeat(1, 10)}), messages()[1]) << "gone";
}

/* A sample whose serialization fails once (no buffer for the moment) is
 * not turned into a GAP: the pass leaves it out, the reader asks for it
 * again and the next repair delivers it. */
TEST_F(SrWriterServiceRepair, SampleThatFailsToSerializeIsRepairedLater)
{
    keep(1, 10);
    history_[6]->serialized[0].buffer.pointer = nullptr; /* serialized on demand */
    static int failuresLeft;
    failuresLeft = 1;
    listener_.mutableSample()->onSerializeSample = [](const COMMENDWriterSampleListener *, const void *,
                                                      MIGGeneratorSample *sample, uint16_t, VRAKWorker *) -> int32_t {
        if (failuresLeft > 0) {
            --failuresLeft;
            return 0;
        }
        sample->serializedData[0].buffer.pointer = sample->serializedData[1].buffer.pointer;
        return 1;
    };
    const VRAKWeakReference reader = addReader();
    requestRange(reader, 5, 7, true);

    fireResend(reader);

    ASSERT_EQ(1u, sent().size());
    EXPECT_EQ((std::vector<Seen>{data(5), data(7), heartbeat(1, 10)}), messages()[0])
        << "no GAP for a sample still held";
    EXPECT_EQ(0, loansOut());

    requestRange(reader, 6, 6, true);
    fireResend(reader);

    ASSERT_EQ(2u, sent().size());
    EXPECT_EQ((std::vector<Seen>{data(6), heartbeat(1, 10)}), messages()[1]);
    EXPECT_EQ(0, loansOut());
}

} // namespace
