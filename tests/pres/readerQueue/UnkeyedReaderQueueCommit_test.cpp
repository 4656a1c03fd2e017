/* The commit rules of the unkeyed reader queue, each deciding cases of a
 * table: lifespan, exclusive ownership with the owner election, the
 * time-based filter, destination order by source timestamp and history
 * depth; and two reliable writers whose samples arrive out of order are
 * committed and taken in each writer's sequence order. */
#include "pres/readerQueue/UnkeyedReaderQueueCommit.h"
#include "UnkeyedQueueReadFixture.h"

namespace {

using namespace urqtest;

struct Offer {
    int32_t writer; /* 0 or 1 */
    uint32_t sn;
    uint32_t value;
    int32_t strength;
    int64_t sourceSec; /* -1: none */
    int64_t arrivalSec;
};

struct CommitCase {
    const char *name;
    void (*configure)(PRESPsReaderQueueProperty &p);
    std::vector<Offer> offers;
    std::vector<uint32_t> taken;
    int64_t PRESPsReaderQueueCacheCounters::*counter; /* the drop reason counted, or null */
    int64_t dropped;
};

class UnkeyedQueueCommit : public UnkeyedQueueRead, public ::testing::WithParamInterface<CommitCase> {};

TEST_P(UnkeyedQueueCommit, ruleDecidesWhichSamplesAreCommitted)
{
    const CommitCase &c = GetParam();
    PRESPsReaderQueueProperty p = makeProperty();
    c.configure(p);
    create(p);
    PRESPsReaderQueueRemoteWriterQueue *writers[2] = {rwq, addWriter(0x202)};
    for (const Offer &o : c.offers) {
        clock.now = {o.arrivalSec, 0};
        offerFrom(writers[o.writer], o.sn, o.value, o.strength, o.sourceSec);
    }
    EXPECT_EQ(takeAll(), c.taken);
    if (c.counter != nullptr) {
        EXPECT_EQ(q->counters.*(c.counter), c.dropped);
    }
    EXPECT_EQ(q->sampleCount, 0);
    EXPECT_EQ(q->reservedSampleCount, 0);
}

void keepAll(PRESPsReaderQueueProperty &) {}
void exclusive(PRESPsReaderQueueProperty &p) { p.childProperty.ownershipKind = 1; }
void separated(PRESPsReaderQueueProperty &p) { p.childProperty.minimumSeparation = {10, 0}; }
void bySourceTimestamp(PRESPsReaderQueueProperty &p)
{
    p.childProperty.destinationOrderKind = 1;
    p.childProperty.sourceTimestampTolerance = {1000, 0};
}
void bySourceTimestampWithinASecond(PRESPsReaderQueueProperty &p)
{
    p.childProperty.destinationOrderKind = 1;
    p.childProperty.sourceTimestampTolerance = {1, 0};
}
void keepLastTwo(PRESPsReaderQueueProperty &p)
{
    p.childProperty.historyKind = 0;
    p.childProperty.historyDepth = 2;
}

using C = PRESPsReaderQueueCacheCounters;

// clang-format off
const CommitCase kCases[] = {
    {"keepAllTakesEverySample", keepAll,
     {{0, 1, 1, 0, -1, 100}, {1, 1, 2, 0, -1, 100}, {0, 2, 3, 0, -1, 100}}, {1, 2, 3}, nullptr, 0},
    {"weakerWriterIsNotTheOwner", exclusive,
     {{0, 1, 1, 5, -1, 100}, {1, 1, 2, 3, -1, 100}, {0, 2, 3, 5, -1, 100}}, {1, 3}, &C::ownershipCount, 1},
    {"strongerWriterTakesOwnership", exclusive,
     {{0, 1, 1, 5, -1, 100}, {1, 1, 2, 9, -1, 100}, {0, 2, 3, 5, -1, 100}, {1, 2, 4, 9, -1, 100}},
     {1, 2, 4}, &C::ownershipCount, 1},
    {"ownerLoweringItsStrengthStaysOwnerWithoutDeadline", exclusive,
     {{0, 1, 1, 5, -1, 100}, {0, 2, 2, 1, -1, 100}, {1, 1, 3, 3, -1, 100}}, {1, 2, 3}, &C::ownershipCount, 0},
    {"sampleWithinTheMinimumSeparationIsFiltered", separated,
     {{0, 1, 1, 0, -1, 100}, {0, 2, 2, 0, -1, 105}, {0, 3, 3, 0, -1, 110}}, {1, 3}, &C::timeFilteredCount, 1},
    {"olderSourceTimestampIsDropped", bySourceTimestamp,
     {{0, 1, 1, 0, 10, 100}, {1, 1, 2, 0, 5, 100}, {0, 2, 3, 0, 12, 100}}, {1, 3}, &C::olderSourceTimestampCount, 1},
    {"sampleWithoutSourceTimestampIsDroppedByTimestampOrder", bySourceTimestamp,
     {{0, 1, 1, 0, 10, 100}, {0, 2, 2, 0, -1, 100}}, {1}, &C::olderSourceTimestampCount, 1},
    {"sampleAheadOfItsReceptionBeyondTheToleranceIsDropped", bySourceTimestampWithinASecond,
     {{0, 1, 1, 0, 7, 100}, {0, 2, 2, 0, 10, 100}}, {1}, &C::toleranceCount, 1},
    {"historyDepthPushesOutTheOldest", keepLastTwo,
     {{0, 1, 1, 0, -1, 100}, {0, 2, 2, 0, -1, 100}, {0, 3, 3, 0, -1, 100}}, {2, 3}, &C::pushedOutCount, 1},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Rules, UnkeyedQueueCommit, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CommitCase> &info) { return std::string(info.param.name); });

TEST_F(UnkeyedQueueRead, entryExpiredOnArrivalIsDroppedAndCounted)
{
    PRESPsReaderQueueProperty p = makeProperty();
    p.base.lifespanFromSourceTimestamp = 1;
    create(p);
    rwq->lifespan = {1, 0};
    /* Written at 1 s on a clock 6 s behind the reader's, 1 s lifespan: long
     * gone on arrival at 100 s. */
    offerFrom(rwq, 1, 1, 0, 1);
    EXPECT_EQ(q->counters.expiredCount, 1);
    EXPECT_EQ(q->polledSampleCount, 0);
    EXPECT_EQ(q->reservedSampleCount, 0);
    EXPECT_TRUE(takeAll().empty());
}

TEST_F(UnkeyedQueueRead, twoReliableWritersOutOfOrderAreTakenInEachWritersOrder)
{
    PRESPsReaderQueueProperty p = makeProperty();
    p.base.reliabilityKind = 2;
    create(p);
    PRESPsReaderQueueRemoteWriterQueue *second = addWriter(0x202, 2);
    /* Sequence numbers 2 arrive first and wait for 1. */
    offerFrom(rwq, 2, 12, 0, -1, 0);
    offerFrom(second, 2, 22, 0, -1, 0);
    EXPECT_EQ(q->polledSampleCount, 0);
    offerFrom(second, 1, 21, 0, -1, 2);
    offerFrom(rwq, 1, 11, 0, -1, 2);
    EXPECT_EQ(takeAll(), (std::vector<uint32_t>{21, 22, 11, 12}));
    /* A late copy of a committed sample is a duplicate. */
    offerFrom(rwq, 1, 11, 0, -1, 2);
    EXPECT_TRUE(takeAll().empty());
    EXPECT_EQ(q->sampleCount, 0);
}

TEST_F(UnkeyedQueueRead, lostAndRejectedSamplesOfTwoWritersAreReported)
{
    PRESPsReaderQueueProperty p = makeProperty();
    p.base.reliabilityKind = 2;
    p.childProperty.maxSamplesPerRemoteWriter = 2;
    create(p);
    PRESPsReaderQueueRemoteWriterQueue *second = addWriter(0x202, 2);
    const auto offerWith = [&](PRESPsReaderQueueRemoteWriterQueue *w, uint32_t sn, uint32_t value, uint32_t commit,
                               int32_t reserved, PRESPsReaderQueueIntakeResult *result) {
        Message m;
        makeData(m, true, sn, value, w->writerGuid);
        PRESPsReaderQueueNewDataParams np;
        memset(&np, 0, sizeof(np));
        np.remoteWriterQueue = w;
        np.receivedSample = m.record();
        np.commitSn = {0, commit};
        np.relevanceSn = {0, commit + 1};
        np.reservedCount = reserved;
        np.arrivalTime = clock.now;
        *result = PRESPsReaderQueueIntakeResult{};
        return PRESPsReaderQueue_newData(q, result, &np, nullptr);
    };
    PRESPsReaderQueueIntakeResult r;
    EXPECT_EQ(offerWith(rwq, 2, 12, 0, -1, &r), 1);
    EXPECT_EQ(offerWith(second, 1, kRefusedValue, 1, -1, &r), 1);
    EXPECT_EQ(r.lostCount, 1);
    EXPECT_EQ(r.lostReason, PRES_PS_READER_QUEUE_LOST_DESERIALIZE);
    EXPECT_EQ(offerWith(rwq, 1, 11, 2, -1, &r), 1);
    EXPECT_EQ(r.newData, 1);
    EXPECT_EQ(offerWith(second, 2, 22, 2, -1, &r), 1);
    EXPECT_EQ(offerWith(rwq, 3, 13, 2, 3, &r), 0); /* a reservation beyond the writer's 2 */
    EXPECT_EQ(r.rejectedCount, 1);
    EXPECT_EQ(r.rejectedReason, PRES_PS_READER_QUEUE_REJECTED_MAX_SAMPLES_PER_WRITER);
    EXPECT_EQ(takeAll(), (std::vector<uint32_t>{11, 12, 22}));
    EXPECT_EQ(q->sampleCount, 0);
    EXPECT_EQ(q->reservedSampleCount, 0);
}

TEST_F(UnkeyedQueueRead, freeCountIsTheSmallerRoomInLargestBatches)
{
    PRESPsReaderQueueProperty p = makeProperty();
    p.childProperty.maxSamplesPerRemoteWriter = 100;
    p.childProperty.maxSamples = -1;
    create(p);
    rwq->reservedCount = 40;
    rwq->largestBatch = 10;
    q->largestBatch = 10;
    EXPECT_EQ(PRESPsReaderQueue_getFreeCount(q, rwq), 6);
    q->maxSamples = 35; /* the queue's room is now the smaller */
    q->reservedSampleCount = 5;
    EXPECT_EQ(PRESPsReaderQueue_getFreeCount(q, rwq), 3);
    q->maxSamples = -1;
    q->reservedSampleCount = 0;
    rwq->reservedCount = 0;
}

} // namespace
