/* The commit rules of the unkeyed reader queue, each deciding cases of a
 * table: lifespan, exclusive ownership with the owner election, the
 * time-based filter, destination order by source timestamp and history
 * depth; and two reliable writers whose samples arrive out of order are
 * committed and taken in each writer's sequence order. */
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
void bySourceTimestamp(PRESPsReaderQueueProperty &p) { p.childProperty.destinationOrderKind = 1; }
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

} // namespace
