/* The commit rules of the unkeyed reader queue, each deciding cases of a
 * table: lifespan, exclusive ownership with the owner election, the
 * time-based filter, destination order by source timestamp and history
 * depth; and two reliable writers whose samples arrive out of order are
 * committed and taken in each writer's sequence order. */
#include "pres/readerQueue/UnkeyedReaderQueueCommit.h"
#include "pres/readerQueue/VirtualReader.h"
#include "UnkeyedQueueReadFixture.h"
#include "pres/readerQueue/VirtualWriterList.h"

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
    /* Equal source timestamps of two writers: the sample of the writer whose
     * virtual GUID is higher than the last committed one's goes; one of the
     * same writer or of a lower GUID stays and becomes the last. */
    {"equalSourceTimestampOfAHigherVirtualGuidIsDropped", bySourceTimestamp,
     {{0, 1, 1, 0, 10, 100}, {1, 1, 2, 0, 10, 100}, {0, 2, 3, 0, 10, 100}}, {1, 3}, &C::olderSourceTimestampCount, 1},
    {"equalSourceTimestampOfALowerVirtualGuidIsKeptAndBecomesTheLast", bySourceTimestamp,
     {{1, 1, 1, 0, 10, 100}, {0, 1, 2, 0, 10, 100}, {1, 2, 3, 0, 10, 100}}, {1, 2}, &C::olderSourceTimestampCount, 1},
    {"sampleAheadOfItsReceptionBeyondTheToleranceIsDropped", bySourceTimestampWithinASecond,
     {{0, 1, 1, 0, 7, 100}, {0, 2, 2, 0, 10, 100}}, {1}, &C::toleranceCount, 1},
    {"historyDepthPushesOutTheOldest", keepLastTwo,
     {{0, 1, 1, 0, -1, 100}, {0, 2, 2, 0, -1, 100}, {0, 3, 3, 0, -1, 100}}, {2, 3}, &C::pushedOutCount, 1},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Rules, UnkeyedQueueCommit, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CommitCase> &caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

/* The lines of the two drops by source timestamp: an equal timestamp from
 * a higher virtual GUID at the local-information level, each time; a
 * timestamp beyond the tolerance as a warning, once per writer. */
TEST_F(UnkeyedQueueRead, destinationOrderDropsAreLoggedAsTheirKindSays)
{
    PRESLog_setBitmaps(0xFFFFFFFFu, ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR | ORX_LOG_BIT_WARNING | ORX_LOG_BIT_LOCAL);
    PRESPsReaderQueueProperty p = makeProperty();
    bySourceTimestampWithinASecond(p);
    create(p);
    PRESPsReaderQueueRemoteWriterQueue *higher = addWriter(0x202);
    const std::string equal = "[Topic: 'Square', Type: 'ShapeType'] Dropped sample from DataWriter "
                              "(0x0A0B0C0D,0x11223344,0x55667788,0x00000202). The source timestamp is equal to the "
                              "last one and the writer has a higher virtual guid.";
    const std::string beyond = "[Topic: 'Square', Type: 'ShapeType'] Dropped sample from DataWriter "
                               "(0x0A0B0C0D,0x11223344,0x55667788,0x00000102). The source timestamp (";
    logtest::clearCaptured();
    offerFrom(rwq, 1, 1, 0, 7);
    offerFrom(higher, 1, 2, 0, 7);
    offerFrom(higher, 2, 3, 0, 7);
    EXPECT_EQ(logtest::countLogged(equal), 2) << logtest::allLogged();
    offerFrom(rwq, 2, 4, 0, 10);
    offerFrom(rwq, 3, 5, 0, 11);
    EXPECT_EQ(logtest::countLogged(beyond), 1) << logtest::allLogged();
    EXPECT_TRUE(logtest::logged("by more than the source_timestamp_tolerance. The system clocks for the DataWriter "
                                "and DataReader may not be synchronized."));
    offerFrom(higher, 3, 6, 0, 12);
    EXPECT_EQ(logtest::countLogged("). The source timestamp ("), 2) << "once more, for the other writer";
    EXPECT_EQ(q->counters.olderSourceTimestampCount, 2);
    EXPECT_EQ(q->counters.toleranceCount, 3);
    EXPECT_EQ(takeAll(), std::vector<uint32_t>{1});
}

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

TEST_F(UnkeyedQueueRead, entryExpiredOnArrivalConsumesItsVirtualNumbers)
{
    PRESPsReaderQueueProperty p = makeProperty();
    p.base.lifespanFromSourceTimestamp = 1;
    p.base.reliabilityKind = 2;
    p.base.virtualWriterMode = 1;
    p.base.acknowledgmentKind = PRES_ACK_KIND_APPLICATION_AUTO;
    create(p);
    ASSERT_NE(rwq->virtualWriter, nullptr);
    ASSERT_NE(rwq->virtualWriter->appAckState, nullptr);
    rwq->lifespan = {1, 0};
    offerFrom(rwq, 1, 1, 0, 1, 1);
    EXPECT_EQ(q->counters.expiredCount, 1);
    /* Never presented: the writer is not left waiting for it. */
    EXPECT_EQ(rwq->virtualWriter->lastCommittedVirtualSn.low, 1u);
    const VRAKSequenceNumber one = {0, 1};
    EXPECT_TRUE(
        VRAKSequenceNumberIntervalList_containsSequenceNumber(&rwq->virtualWriter->appAckState->acknowledgedList,
                                                              &one) ||
        VRAKSequenceNumberIntervalList_containsSequenceNumber(&rwq->virtualWriter->appAckState->pendingList, &one));
    offerFrom(rwq, 2, 2, 0, -1, 2);
    EXPECT_EQ(takeAll(), (std::vector<uint32_t>{2}));
}

TEST_F(UnkeyedQueueRead, expiredEntryOfAFullQueueMakesRoomForTheNextSample)
{
    /* Keep all, room for one sample: an entry whose lifespan passed is
     * pruned on intake instead of keeping the new sample out, for a
     * reliable writer (the reservation) and a best-effort one (the room for
     * the samples). */
    for (const int32_t reliability : {2, 1}) {
        SCOPED_TRACE(reliability);
        PRESPsReaderQueueProperty p = makeProperty();
        p.base.reliabilityKind = reliability;
        p.childProperty.maxSamples = 1;
        clock.now = {100, 0};
        create(p);
        const ORXNtpTime lifespan = {1, 0};
        PRESPsReaderQueueRemoteWriterQueue *w = addWriter(0x302, reliability, &lifespan);
        offerFrom(w, 1, 1, 0, -1, 1);
        EXPECT_EQ(q->polledSampleCount, 1);
        clock.now = {102, 0};
        const PRESPsReaderQueueIntakeResult result = offerFrom(w, 2, 2, 0, -1, 2);
        EXPECT_EQ(result.rejectedCount, 0);
        EXPECT_EQ(result.lostCount, 0);
        EXPECT_EQ(q->counters.expiredCount, 1);
        EXPECT_EQ(q->counters.pushedOutCount, 0);
        EXPECT_EQ(q->reservedSampleCount, 1);
        EXPECT_EQ(takeAll(), std::vector<uint32_t>{2});
        EXPECT_EQ(q->reservedSampleCount, 0);
    }
}

/* A message refused for lack of room after pruning freed room keeps that
 * room free: the undo does not count the pruned samples again. */
TEST_F(UnkeyedQueueRead, refusedSampleLeavesThePrunedRoomFree)
{
    PRESPsReaderQueueProperty p = makeProperty();
    p.base.reliabilityKind = 2;
    p.childProperty.maxSamples = 1;
    create(p);
    const ORXNtpTime lifespan = {1, 0};
    PRESPsReaderQueueRemoteWriterQueue *w = addWriter(0x302, 2, &lifespan);
    offerFrom(w, 1, 1, 0, -1, 1);
    clock.now = {102, 0};
    /* A reservation of two cannot fit: keep all makes no room beyond the
     * expired entry. */
    PRESPsReaderQueueIntakeResult refused = {};
    {
        Message m;
        makeData(m, true, 3, 3, w->writerGuid);
        PRESPsReaderQueueNewDataParams np;
        memset(&np, 0, sizeof(np));
        np.remoteWriterQueue = w;
        np.receivedSample = m.record();
        np.commitSn = {0, 1};
        np.relevanceSn = {0, 2};
        np.reservedCount = 2;
        np.arrivalTime = clock.now;
        EXPECT_EQ(PRESPsReaderQueue_newData(q, &refused, &np, nullptr), 0);
    }
    EXPECT_EQ(refused.rejectedCount, 1);
    EXPECT_EQ(q->counters.expiredCount, 1);
    EXPECT_EQ(q->polledSampleCount, 0);
    EXPECT_EQ(q->reservedSampleCount, 0);
    offerFrom(w, 2, 2, 0, -1, 2);
    EXPECT_EQ(takeAll(), std::vector<uint32_t>{2});
    EXPECT_EQ(q->reservedSampleCount, 0);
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

/* Two reliable writers forwarding the samples of one virtual writer: a copy
 * committed by one is a duplicate for the other, whether it is caught when
 * stored or only when committed (it waited for its predecessor). */
class UnkeyedQueueVirtualWriters : public UnkeyedQueueRead {
protected:
    void SetUp() override
    {
        UnkeyedQueueRead::SetUp();
        PRESPsReaderQueueProperty p = makeProperty();
        p.base.reliabilityKind = 2;
        p.base.virtualWriterMode = 1;
        create(p);
        second = addWriter(0x202, 2);
        ASSERT_NE(q->virtualWriterList, nullptr);
    }

    /* Writer w's sample sn, a copy of the virtual writer's virtualSn. */
    PRESPsReaderQueueIntakeResult forward(PRESPsReaderQueueRemoteWriterQueue *w, uint32_t sn, uint32_t virtualSn,
                                          uint32_t value, uint32_t commit)
    {
        Bytes original = guidBytes(kVirtual);
        const Bytes originalSn = snBytes(0, virtualSn, true);
        original.insert(original.end(), originalSn.begin(), originalSn.end());
        Bytes qos;
        putParameter(qos, 0x0061, original, true);
        putSentinel(qos, true);
        Message m;
        makeData(m, true, sn, value, w->writerGuid, qos);
        PRESPsReaderQueueNewDataParams np;
        memset(&np, 0, sizeof(np));
        np.remoteWriterQueue = w;
        np.receivedSample = m.record();
        np.commitSn = {0, commit};
        np.relevanceSn = {0, commit + 1};
        np.reservedCount = -1;
        np.arrivalTime = clock.now;
        PRESPsReaderQueueIntakeResult result = {};
        EXPECT_EQ(PRESPsReaderQueue_newData(q, &result, &np, nullptr), 1);
        return result;
    }

    PRESReaderQueueVirtualWriter *virtualWriter(const MIGRtpsGuid &guid)
    {
        return PRESReaderQueueVirtualWriterList_findVirtualWriter(q->virtualWriterList, &guid);
    }

    const MIGRtpsGuid kVirtual = writerGuid(0x3C2);
    PRESPsReaderQueueRemoteWriterQueue *second = nullptr;
};

TEST_F(UnkeyedQueueVirtualWriters, copiesOfCommittedSamplesAreDuplicatesAtStoreOrCommit)
{
    forward(second, 2, 2, 92, 0); /* waits for its predecessor */
    forward(rwq, 1, 1, 11, 1);
    forward(rwq, 2, 2, 12, 2);
    PRESReaderQueueVirtualWriter *vw = virtualWriter(kVirtual);
    ASSERT_NE(vw, nullptr);
    EXPECT_EQ(vw->lastCommittedVirtualSn.low, 2u);
    EXPECT_EQ(rwq->virtualWriter->lastCommittedVirtualSn.low, 2u);
    forward(second, 1, 1, 91, 1); /* a duplicate when stored */
    EXPECT_EQ(q->counters.duplicateCount, 1);
    /* Releases the waiting copy of 2, a duplicate on commit, which moves the
     * second writer's own virtual writer on. */
    forward(second, 3, 3, 93, 3);
    EXPECT_EQ(q->counters.duplicateCount, 2);
    EXPECT_EQ(vw->lastCommittedVirtualSn.low, 3u);
    EXPECT_EQ(second->virtualWriter->lastCommittedVirtualSn.low, 3u);
    EXPECT_EQ(takeAll(), (std::vector<uint32_t>{11, 12, 93}));
    EXPECT_EQ(q->sampleCount, 0);
    EXPECT_EQ(q->reservedSampleCount, 0);
}

TEST_F(UnkeyedQueueVirtualWriters, duplicateThatCompletesTheFrontierCommitsWhatWaitsBehindIt)
{
    forward(second, 2, 3, 93, 0); /* a new sample, waiting for its predecessor */
    forward(rwq, 1, 1, 11, 1);
    forward(rwq, 2, 2, 12, 2);
    EXPECT_EQ(q->polledSampleCount, 2);
    /* The predecessor is a copy of a committed sample, dropped when stored;
     * its commit number still releases the sample behind it. */
    const PRESPsReaderQueueIntakeResult result = forward(second, 1, 1, 91, 2);
    EXPECT_EQ(q->counters.duplicateCount, 1);
    EXPECT_EQ(result.newData, 1);
    EXPECT_EQ(second->entryList.nodeCount, 0);
    EXPECT_EQ(q->polledSampleCount, 3);
    EXPECT_EQ(takeAll(), (std::vector<uint32_t>{11, 12, 93}));
    EXPECT_EQ(q->reservedSampleCount, 0);
}

/* A dropped entry still advances its virtual writer: another writer's copy
 * of a time-filtered sample is a duplicate, not a late delivery. */
TEST_F(UnkeyedQueueVirtualWriters, droppedEntryAdvancesItsVirtualWriter)
{
    PRESPsReaderQueueProperty p = makeProperty();
    p.base.virtualWriterMode = 1;
    p.childProperty.minimumSeparation = {10, 0};
    create(p);
    second = addWriter(0x202);
    forward(rwq, 1, 1, 11, 0);
    clock.now = {105, 0};
    forward(rwq, 2, 2, 12, 0); /* too soon: time-filtered */
    EXPECT_EQ(q->counters.timeFilteredCount, 1);
    EXPECT_EQ(virtualWriter(kVirtual)->lastCommittedVirtualSn.low, 2u);
    EXPECT_EQ(rwq->virtualWriter->lastCommittedVirtualSn.low, 2u);
    clock.now = {110, 0};
    forward(second, 7, 2, 72, 0);
    EXPECT_EQ(q->counters.duplicateCount, 1);
    forward(second, 8, 3, 73, 0);
    EXPECT_EQ(takeAll(), (std::vector<uint32_t>{11, 73}));
}

/* With application acknowledgement the numbers of samples this reader will
 * never present are consumed at once: those of a dropped entry, and an
 * unread sample pushed out of the history. A relayed copy the owner's rule
 * drops leaves the virtual writer for the owner's copy. */
class UnkeyedQueueAutoAcknowledge : public UnkeyedQueueVirtualWriters {
protected:
    void createWith(PRESPsReaderQueueProperty p)
    {
        p.base.reliabilityKind = 2;
        p.base.virtualWriterMode = 1;
        p.base.acknowledgmentKind = 1;
        create(p);
        second = addWriter(0x202, 2);
    }

    /* Acknowledged (waiting for the writer to confirm the previous
     * acknowledgement, perhaps), or consumed to go with the next
     * acknowledgement of what precedes it. */
    bool acked(PRESReaderQueueVirtualWriter *vw, uint32_t sn)
    {
        const VRAKSequenceNumber n = {0, sn};
        return vw != nullptr && vw->appAckState != nullptr &&
               (VRAKSequenceNumberIntervalList_containsSequenceNumber(&vw->appAckState->acknowledgedList, &n) ||
                VRAKSequenceNumberIntervalList_containsSequenceNumber(&vw->appAckState->pendingList, &n) ||
                VRAKSequenceNumberIntervalList_containsSequenceNumber(&vw->appAckState->readList, &n));
    }
};

TEST_F(UnkeyedQueueAutoAcknowledge, droppedLastEntryIsAcknowledgedAtOnce)
{
    PRESPsReaderQueueProperty p = makeProperty();
    p.childProperty.minimumSeparation = {10, 0};
    createWith(p);
    forward(second, 1, 1, 11, 1);
    clock.now = {105, 0};
    forward(second, 2, 2, 12, 2); /* time-filtered */
    PRESReaderQueueVirtualWriter *vw = virtualWriter(kVirtual);
    EXPECT_FALSE(acked(vw, 1)); /* committed: waits for the application */
    EXPECT_TRUE(acked(vw, 2));
    EXPECT_TRUE(acked(second->virtualWriter, 2)); /* the sender's own number too */
    EXPECT_EQ(takeAll(), std::vector<uint32_t>{11});
}

TEST_F(UnkeyedQueueAutoAcknowledge, unreadSamplePushedOutIsAcknowledgedAtOnceAndATakenOneAtItsFinish)
{
    PRESPsReaderQueueProperty p = makeProperty();
    p.childProperty.historyKind = 0;
    p.childProperty.historyDepth = 1;
    createWith(p);
    forward(second, 1, 1, 11, 1);
    forward(second, 2, 2, 12, 2); /* pushes 1 out unread */
    PRESReaderQueueVirtualWriter *vw = virtualWriter(kVirtual);
    EXPECT_TRUE(acked(vw, 1));
    EXPECT_TRUE(acked(second->virtualWriter, 1));
    EXPECT_FALSE(acked(vw, 2));
    EXPECT_EQ(takeAll(), std::vector<uint32_t>{12});
    EXPECT_TRUE(acked(vw, 2)); /* taken and handed back: its finish acknowledges it */
}

TEST_F(UnkeyedQueueVirtualWriters, anonymousEntryUsesItsOriginalWriterAlone)
{
    Message m;
    makeData(m, true, 4, 44, writerGuid(0x902));
    const ORXNtpTime t = {100, 0};
    PRESPsReaderQueueIntakeResult result = {};
    ASSERT_EQ(PRESPsReaderQueue_newAnonData(q, &result, m.record(), &t, &t, nullptr), 1);
    PRESReaderQueueVirtualWriter *vw = virtualWriter(writerGuid(0x902));
    ASSERT_NE(vw, nullptr);
    EXPECT_EQ(vw->lastCommittedVirtualSn.low, 4u);
    makeData(m, true, 4, 45, writerGuid(0x902));
    EXPECT_EQ(PRESPsReaderQueue_newAnonData(q, &result, m.record(), &t, &t, nullptr), 0);
    EXPECT_EQ(q->counters.duplicateCount, 1);
    EXPECT_EQ(takeAll(), std::vector<uint32_t>{44});
}

/* With application acknowledgement a writer is a physical writer of the
 * virtual writers it forwards, and its copy of a sample that another writer
 * delivered first is acknowledged to it when the copy is dropped. */
TEST_F(UnkeyedQueueVirtualWriters, duplicateIsAcknowledgedToItsWriterWithApplicationAcknowledgement)
{
    PRESPsReaderQueueProperty p = makeProperty();
    p.base.reliabilityKind = 2;
    p.base.virtualWriterMode = 1;
    p.base.acknowledgmentKind = 1;
    create(p);
    second = addWriter(0x202, 2);
    forward(second, 2, 2, 92, 0); /* waits for its predecessor */
    forward(rwq, 1, 1, 11, 1);
    forward(rwq, 2, 2, 12, 2);
    PRESReaderQueueVirtualWriter *vw = virtualWriter(kVirtual);
    ASSERT_NE(vw, nullptr);
    EXPECT_NE(PRESReaderQueueVirtualWriter_findPhysicalWriter(vw, &rwq->writerGuid), nullptr);
    ASSERT_NE(second->virtualWriter->appAckState, nullptr);
    const VRAKSequenceNumberIntervalList *acked = &second->virtualWriter->appAckState->acknowledgedList;
    const VRAKSequenceNumber one = {0, 1}, two = {0, 2}, three = {0, 3};
    EXPECT_FALSE(VRAKSequenceNumberIntervalList_containsSequenceNumber(acked, &two));
    /* Its 1 and then its waiting 2 are released by 3 and found to be copies. */
    forward(second, 1, 1, 91, 1);
    forward(second, 3, 3, 93, 3);
    EXPECT_EQ(q->counters.duplicateCount, 2);
    EXPECT_TRUE(VRAKSequenceNumberIntervalList_containsSequenceNumber(acked, &two));
    EXPECT_TRUE(VRAKSequenceNumberIntervalList_containsSequenceNumber(acked, &one));
    /* Its 3 is presented as the virtual writer's 3, never as its own: its own
     * number is acknowledged at once; the virtual writer's 3 waits for the
     * application. */
    EXPECT_TRUE(VRAKSequenceNumberIntervalList_containsSequenceNumber(acked, &three));
    EXPECT_FALSE(VRAKSequenceNumberIntervalList_containsSequenceNumber(&vw->appAckState->acknowledgedList, &three));
    EXPECT_NE(PRESReaderQueueVirtualWriter_findPhysicalWriter(vw, &second->writerGuid), nullptr);
    EXPECT_EQ(takeAll(), (std::vector<uint32_t>{11, 12, 93}));
}

TEST_F(UnkeyedQueueVirtualWriters, virtualWriterLimitLosesTheEntry)
{
    PRESPsReaderQueueProperty p = makeProperty();
    p.base.virtualWriterMode = 1;
    p.virtualWriterListProperty.virtualWriterGrowth = {1, 1, 1};
    create(p); /* rwq takes the one virtual writer */
    Message m;
    makeData(m, true, 1, 2, writerGuid(0x902));
    const ORXNtpTime t = {100, 0};
    PRESPsReaderQueueIntakeResult result = {};
    EXPECT_EQ(PRESPsReaderQueue_newAnonData(q, &result, m.record(), &t, &t, nullptr), 0);
    EXPECT_EQ(result.lostCount, 1);
    EXPECT_EQ(result.lostReason, PRES_PS_READER_QUEUE_LOST_VIRTUAL_WRITER_LIMIT);
    EXPECT_TRUE(logtest::logged("virtual writer"));
    EXPECT_EQ(q->reservedSampleCount, 0);
    offerFrom(rwq, 1, 1);
    EXPECT_EQ(takeAll(), std::vector<uint32_t>{1});
}


/* Pruning: entries of a writer with a 5 s lifespan arrive at 100, 102 and
 * 104 s and expire at 105, 107 and 109 s. */
class UnkeyedQueuePrune : public UnkeyedQueueRead {
protected:
    void SetUp() override
    {
        UnkeyedQueueRead::SetUp();
        populate();
    }

    void populate()
    {
        PRESPsReaderQueueProperty p = makeProperty();
        p.childProperty.readerDataLifecycle.autopurgeNoWriterSamplesDelay = {10, 0};
        create(p);
        rwq->lifespan = {5, 0};
        for (uint32_t i = 0; i < 3; ++i) {
            clock.now = {100 + 2 * (int64_t)i, 0};
            offerFrom(rwq, i + 1, i + 1);
        }
    }

    int32_t prune(int64_t nowSec, int32_t maxRemoved = 0, int32_t force = 0)
    {
        PRESPsReaderQueuePruneParams p = {};
        p.now = {nowSec, 0};
        p.maxRemoved = maxRemoved;
        p.force = force;
        return PRESPsReaderQueue_pruneAndUpdate(q, &p, &readState, queryStates, nullptr);
    }

    uint32_t queryStates[PRES_PS_READER_QUEUE_QUERY_STATE_WORDS] = {};
};

TEST_F(UnkeyedQueuePrune, expiredEntriesGoOldestFirstWithinTheBound)
{
    struct Case {
        int64_t now;
        int32_t maxRemoved;
        int32_t result;
        std::vector<uint32_t> left;
    };
    const Case cases[] = {
        {104, 0, 0, {1, 2, 3}},                                                          /* nothing expired yet */
        {105, 0, 1, {2, 3}},    {107, 0, 1, {3}}, {107, 1, 1, {2, 3}}, {107, 3, 0, {3}}, /* fewer than the bound */
        {200, 0, 1, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.now * 10 + c.maxRemoved);
        populate();
        ASSERT_TRUE(q->expirationNeeded);
        EXPECT_EQ(prune(c.now, c.maxRemoved), c.result);
        EXPECT_EQ(q->counters.expiredCount, (int64_t)(3 - c.left.size()));
        EXPECT_EQ(q->reservedSampleCount, (int32_t)c.left.size());
        EXPECT_EQ(takeAll(), c.left);
    }
}

TEST_F(UnkeyedQueuePrune, entriesAreVisitedOnlyWhenExpirationIsExpectedOrForced)
{
    q->expirationNeeded = 0;
    EXPECT_EQ(prune(200), 0);
    EXPECT_EQ(q->polledSampleCount, 3);
    EXPECT_EQ(prune(200, 0, 1), 1);
    EXPECT_EQ(q->polledSampleCount, 0);
    EXPECT_EQ(q->sampleCount, 0);
}

TEST_F(UnkeyedQueuePrune, rescanGivesTheWritersEntriesTheDelayAsLifespan)
{
    PRESPsReaderQueueRemoteWriterQueue *other = addWriter(0x202);
    clock.now = {104, 0};
    offerFrom(other, 1, 21); /* infinite lifespan */
    PRESPsReaderQueuePruneParams p = {};
    p.now = {104, 0};
    p.rescan = 1;
    p.purgeKind = PRES_PS_READER_QUEUE_PURGE_LIFESPAN;
    p.delay = {1, 0};
    p.writerGuid = &rwq->writerGuid;
    /* Now 101, 103 and 105 s: two have expired; the other writer's stays. */
    EXPECT_EQ(PRESPsReaderQueue_pruneAndUpdate(q, &p, &readState, queryStates, nullptr), 1);
    EXPECT_EQ(takeAll(), (std::vector<uint32_t>{3, 21}));
}

TEST_F(UnkeyedQueuePrune, noWritersStatePurgesAfterItsDelayUnlessAliveAgain)
{
    int32_t added = 0;
    const ORXNtpTime at = {101, 0};
    rwq->lifespan = {1000, 0};
    PRESPsReaderQueuePruneParams recompute = {};
    recompute.now = {101, 0};
    recompute.rescan = 1;
    recompute.purgeKind = PRES_PS_READER_QUEUE_PURGE_RECOMPUTE;
    for (PRESPsReaderQueueEntry *e = q->polledHead; e != nullptr; e = e->polledNext) e->lifespan = {1000, 0};
    PRESPsReaderQueue_pruneAndUpdate(q, &recompute, nullptr, nullptr, nullptr);
    EXPECT_EQ(PRESPsReaderQueue_setNoWritersState(q, &added, rwq, &readState, queryStates, &at, &at, nullptr), 0);
    EXPECT_EQ(added, 1);
    EXPECT_EQ(q->instanceState, 4);
    EXPECT_EQ(q->lastAcceptedTime.sec, 0);
    EXPECT_EQ(q->instanceStateChangeTime.sec, 101);
    EXPECT_TRUE(q->notAliveSamplePending);
    EXPECT_EQ(q->unreadEntryCount, 4); /* three entries and the pseudo-sample */
    /* Once more: the pending pseudo-sample is replaced, not counted twice. */
    EXPECT_EQ(PRESPsReaderQueue_setNoWritersState(q, &added, rwq, &readState, queryStates, &at, &at, nullptr), 0);
    EXPECT_EQ(q->unreadEntryCount, 4);
    EXPECT_EQ(prune(110), 0);
    EXPECT_EQ(prune(111), 1); /* 101 s + 10 s */
    EXPECT_FALSE(q->notAliveSamplePending);
    EXPECT_EQ(q->polledSampleCount, 0);
    EXPECT_EQ(q->readEntryCount, 0);
    EXPECT_EQ(q->unreadEntryCount, 0);
    EXPECT_EQ(readState, 0u);

    /* Alive again before the delay passed: the lifespans hold once more. */
    populate();
    for (PRESPsReaderQueueEntry *e = q->polledHead; e != nullptr; e = e->polledNext) e->lifespan = {1000, 0};
    PRESPsReaderQueue_pruneAndUpdate(q, &recompute, nullptr, nullptr, nullptr);
    PRESPsReaderQueue_setNoWritersState(q, &added, rwq, &readState, queryStates, &at, &at, nullptr);
    rwq->lifespan = {1000, 0};
    clock.now = {105, 0};
    offerFrom(rwq, 4, 4);
    EXPECT_EQ(q->instanceState, 1);
    EXPECT_EQ(q->noWritersGenerationCount, 1);
    EXPECT_FALSE(q->notAliveSamplePending);
    EXPECT_EQ(prune(120), 0);
    EXPECT_EQ(takeAll(), (std::vector<uint32_t>{1, 2, 3, 4}));
}

TEST_F(UnkeyedQueueRead, removeOldestPushesOutSamplesOnLoanWithoutCountingThem)
{
    offerValues(1, 3); /* values 11, 12, 13 */
    Loan loan;
    ASSERT_EQ(readOrTake(false, loan, selection(1)), 1);
    ASSERT_EQ(values(loan), std::vector<uint32_t>{11});
    int32_t removed = 0;
    EXPECT_EQ(PRESPsReaderQueue_removeOldestSamples(q, &removed, 1, &readState, nullptr, nullptr), 1);
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(q->counters.pushedOutCount, 1); /* 12; 11 was read */
    EXPECT_EQ(q->polledSampleCount, 1);
    EXPECT_EQ(q->reservedSampleCount, 2); /* 11 until its loan is back */
    EXPECT_EQ(q->readEntryCount, 0);
    EXPECT_EQ(q->unreadEntryCount, 1);
    release(loan);
    EXPECT_EQ(q->reservedSampleCount, 1);
    EXPECT_EQ(q->sampleCount, 1);
    EXPECT_EQ(PRESPsReaderQueue_removeOldestSamples(q, &removed, 5, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(q->sampleCount, 0);
    EXPECT_EQ(q->polledHead, nullptr);
}

TEST_F(UnkeyedQueueRead, historyDepthHoldsWithTheOldestSamplesOnLoan)
{
    PRESPsReaderQueueProperty p = makeProperty();
    p.childProperty.historyKind = 0;
    p.childProperty.historyDepth = 2;
    create(p);
    offerValues(1, 2);
    Loan loan;
    ASSERT_EQ(readOrTake(false, loan, selection()), 1);
    offerValues(3, 1);
    EXPECT_EQ(q->polledSampleCount, 2);
    EXPECT_EQ(q->counters.pushedOutCount, 0); /* 11 was read */
    EXPECT_EQ(takeAll(), (std::vector<uint32_t>{12, 13}));
    EXPECT_EQ(q->sampleCount, 2); /* 11 and 12, on loan */
    release(loan);
    EXPECT_EQ(q->sampleCount, 0);
    EXPECT_EQ(q->reservedSampleCount, 0);
}


TEST_F(UnkeyedQueueRead, lostAndCommittedSamplesOfTwoReliableWritersAreTakenInOrder)
{
    PRESPsReaderQueueProperty p = makeProperty();
    p.base.reliabilityKind = 2;
    create(p);
    PRESPsReaderQueueRemoteWriterQueue *second = addWriter(0x202, 2);
    offerFrom(rwq, 1, 11, 0, -1, 1);
    offerFrom(rwq, 3, 13, 0, -1, 1); /* 2 is missing */
    offerFrom(rwq, 4, 14, 0, -1, 1);
    offerFrom(second, 2, 22, 0, -1, 0); /* 1 is missing */
    offerFrom(second, 3, 23, 0, -1, 0);
    offerFrom(second, 5, 25, 0, -1, 0);
    EXPECT_EQ(q->polledSampleCount, 1);

    PRESPsReaderQueueIntakeResult result = {};
    result.lostCount = 4; /* the caller's count grows */
    const VRAKSequenceNumber relevance = {0, 3};
    EXPECT_EQ(PRESPsReaderQueue_lostData(q, &result, rwq, &relevance, -1, nullptr), 1);
    EXPECT_EQ(result.newData, 1);
    EXPECT_EQ(result.lostCount, 4);
    EXPECT_EQ(rwq->firstUncommittedSn.low, 5u);
    EXPECT_EQ(rwq->samplesInList, 0);
    EXPECT_NE(result.stateMask, 0u);
    /* The second writer's 1 arrived after all: 2 and 3 follow it, 5 waits. */
    offerFrom(second, 1, 21, 0, -1, 3);
    EXPECT_EQ(second->samplesInList, 1);
    const VRAKSequenceNumber nothingNew = {0, 3};
    EXPECT_EQ(PRESPsReaderQueue_commitData(q, &result, second, &nothingNew, -1, nullptr), 0);
    EXPECT_EQ(result.lostCount, 0); /* set, not added */
    const VRAKSequenceNumber committed = {0, 5};
    EXPECT_EQ(PRESPsReaderQueue_commitData(q, &result, second, &committed, -1, nullptr), 1);
    EXPECT_EQ(takeAll(), (std::vector<uint32_t>{11, 13, 14, 21, 22, 23, 25}));
    /* A late copy of a sample declared lost is not delivered. */
    offerFrom(rwq, 2, 12, 0, -1, 4);
    EXPECT_TRUE(takeAll().empty());
    EXPECT_EQ(q->sampleCount, 0);
    EXPECT_EQ(q->reservedSampleCount, 0);
}

TEST_F(UnkeyedQueueRead, reservationReportedWithLostDataCountsAgainstTheQueue)
{
    PRESPsReaderQueueProperty p = makeProperty();
    p.base.reliabilityKind = 2;
    create(p);
    offerFrom(rwq, 2, 12, 0, -1, 0);
    PRESPsReaderQueueIntakeResult result = {};
    const VRAKSequenceNumber relevance = {0, 1};
    EXPECT_EQ(PRESPsReaderQueue_lostData(q, &result, rwq, &relevance, 3, nullptr), 0);
    EXPECT_EQ(rwq->reservedCount, 4); /* 3 expected and the one waiting */
    EXPECT_EQ(q->reservedSampleCount, 4);
    const VRAKSequenceNumber next = {0, 2}; /* 1 is lost: 2 follows */
    EXPECT_EQ(PRESPsReaderQueue_lostData(q, &result, rwq, &next, 0, nullptr), 1);
    EXPECT_EQ(q->reservedSampleCount, 1); /* the committed sample */
    EXPECT_EQ(takeAll(), std::vector<uint32_t>{12});
    EXPECT_EQ(q->reservedSampleCount, 0);
    EXPECT_EQ(rwq->reservedCount, 0);
}


/* Coherent sets of a reliable writer wait until they end and are judged
 * complete or incomplete then. */
struct CoherentOffer {
    uint32_t sn;
    int32_t set; /* -1: none */
    uint32_t commit;
    uint32_t lostBefore; /* 0, or lostData with this relevance after the offer */
};

struct CoherentCase {
    const char *name;
    int32_t dropIncomplete;
    std::vector<CoherentOffer> offers;
    std::vector<int32_t> polledAfter; /* polled samples after each offer */
    std::vector<uint32_t> taken;
    int32_t lost;
};

class UnkeyedQueueCoherent : public UnkeyedQueueRead, public ::testing::WithParamInterface<CoherentCase> {};

TEST_P(UnkeyedQueueCoherent, setsWaitForTheirEndAndAreJudged)
{
    const CoherentCase &c = GetParam();
    PRESPsReaderQueueProperty p = makeProperty();
    p.base.reliabilityKind = 2;
    p.childProperty.coherentAccess = 1;
    p.childProperty.dropIncompleteCoherentSets = c.dropIncomplete;
    create(p);
    int32_t lost = 0;
    for (size_t i = 0; i < c.offers.size(); ++i) {
        const CoherentOffer &o = c.offers[i];
        Bytes qos;
        if (o.set >= 0) putParameter(qos, 0x0056, snBytes(0, (uint32_t)o.set, true), true);
        if (!qos.empty()) putSentinel(qos, true);
        Message m;
        makeData(m, true, o.sn, o.sn, rwq->writerGuid, qos);
        PRESPsReaderQueueNewDataParams np;
        memset(&np, 0, sizeof(np));
        np.remoteWriterQueue = rwq;
        np.receivedSample = m.record();
        np.commitSn = {0, o.commit};
        np.relevanceSn = {0, o.commit + 1};
        np.reservedCount = -1;
        np.arrivalTime = clock.now;
        PRESPsReaderQueueIntakeResult result = {};
        ASSERT_EQ(PRESPsReaderQueue_newData(q, &result, &np, nullptr), 1);
        if (result.lostCount > 0) {
            EXPECT_EQ(result.lostReason, PRES_PS_READER_QUEUE_LOST_INCOMPLETE_COHERENT_SET);
        }
        lost += result.lostCount;
        if (o.lostBefore != 0) {
            const VRAKSequenceNumber relevance = {0, o.lostBefore};
            result = PRESPsReaderQueueIntakeResult{};
            PRESPsReaderQueue_lostData(q, &result, rwq, &relevance, -1, nullptr);
            lost += result.lostCount;
        }
        EXPECT_EQ(q->polledSampleCount, c.polledAfter[i]) << "after offer " << i;
    }
    EXPECT_EQ(takeAll(), c.taken);
    EXPECT_EQ(lost, c.lost);
    EXPECT_EQ(q->sampleCount, 0);
    EXPECT_EQ(q->reservedSampleCount, 0);
}

// clang-format off
const CoherentCase kCoherentCases[] = {
    {"completeSetIsCommittedWhenTheNextSampleEndsIt", 1,
     {{1, 1, 1, 0}, {2, 1, 2, 0}, {3, 1, 3, 0}, {4, -1, 4, 0}}, {0, 0, 0, 4}, {1, 2, 3, 4}, 0},
    {"setWithAGapIsLostWhenIncompleteSetsAreDropped", 1,
     {{1, 1, 1, 0}, {3, 1, 1, 3}, {4, -1, 4, 0}}, {0, 0, 1}, {4}, 2},
    {"setWithAGapIsDeliveredWhenIncompleteSetsAreKept", 0,
     {{1, 1, 1, 0}, {3, 1, 1, 3}, {4, -1, 4, 0}}, {0, 0, 3}, {1, 3, 4}, 0},
    {"nextSetEndsTheOne", 1,
     {{1, 1, 1, 0}, {2, 1, 2, 0}, {3, 3, 3, 0}, {4, 3, 4, 0}, {5, -1, 5, 0}}, {0, 0, 2, 2, 5}, {1, 2, 3, 4, 5}, 0},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Sets, UnkeyedQueueCoherent, ::testing::ValuesIn(kCoherentCases),
                         [](const ::testing::TestParamInfo<CoherentCase> &caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

} // namespace

/* ---- Directed writes and the content filter at commit ------------------------------------- */
namespace {

using namespace urqtest;

/* A content filter on deserialized samples that records what it was asked
 * and passes even values; a value of 99 cannot be evaluated. */
struct RecordingFilter {
    std::vector<uint32_t> seen;
};

int32_t evaluateEven(void *param, int32_t *passes, const void *userSample, const PRESPsReaderQueueSample *)
{
    const uint32_t value = static_cast<const ToySample *>(userSample)->value;
    static_cast<RecordingFilter *>(param)->seen.push_back(value);
    if (value == 99) return 0;
    *passes = value % 2 == 0;
    return 1;
}

class UnkeyedQueueCommitFilters : public UnkeyedQueueRead {
protected:
    PRESPsReaderQueueIntakeResult offerTo(uint32_t sn, uint32_t value, const MIGRtpsGuid &destination)
    {
        Message m;
        makeData(m, true, sn, value, rwq->writerGuid);
        m.rs.destinationGuid = destination;
        PRESPsReaderQueueNewDataParams p;
        memset(&p, 0, sizeof(p));
        p.remoteWriterQueue = rwq;
        p.receivedSample = m.record();
        p.relevanceSn = {0, 1};
        p.reservedCount = -1;
        p.arrivalTime = clock.now;
        PRESPsReaderQueueIntakeResult result = {};
        EXPECT_EQ(PRESPsReaderQueue_newData(q, &result, &p, nullptr), 1);
        return result;
    }
};

TEST_F(UnkeyedQueueCommitFilters, sampleDirectedToAnotherReaderIsNotDelivered)
{
    MIGRtpsGuid other = q->childProperty.readerGuid;
    other.objectId ^= 0x100u;
    EXPECT_EQ(offerTo(1, 11, other).newData, 0);
    EXPECT_EQ(offerTo(2, 12, q->childProperty.readerGuid).newData, 1);
    EXPECT_EQ(offerTo(3, 13, MIGRtpsGuid{0, 0, 0, 0}).newData, 1);
    EXPECT_EQ(takeAll(), (std::vector<uint32_t>{12, 13}));
    EXPECT_EQ(q->sampleCount, 0);
    EXPECT_EQ(q->reservedSampleCount, 0);
}

/* A reliable message without data of its own (here the one that follows a
 * coherent set) releases what waits before it but is no sample. */
TEST_F(UnkeyedQueueCommitFilters, messageWithoutDataIsNotDelivered)
{
    PRESPsReaderQueueProperty p = makeProperty();
    p.base.reliabilityKind = 2;
    create(p);
    auto offerReliable = [&](uint32_t sn, uint32_t value, bool withData, uint32_t commit) {
        Message m;
        makeData(m, true, sn, value, rwq->writerGuid);
        if (!withData) {
            m.data.clear();
            m.sample.flags &= (uint8_t)~PRES_PS_READER_QUEUE_RECEIVED_DATA;
        }
        PRESPsReaderQueueNewDataParams np;
        memset(&np, 0, sizeof(np));
        np.remoteWriterQueue = rwq;
        np.receivedSample = m.record();
        np.commitSn = {0, commit};
        np.relevanceSn = {0, commit + 1};
        np.reservedCount = -1;
        np.arrivalTime = clock.now;
        PRESPsReaderQueueIntakeResult result = {};
        EXPECT_EQ(PRESPsReaderQueue_newData(q, &result, &np, nullptr), 1);
        return result;
    };
    offerReliable(2, 12, true, 0);
    EXPECT_EQ(offerReliable(3, 0, false, 0).newData, 0);
    EXPECT_EQ(rwq->samplesInList, 2);
    EXPECT_EQ(offerReliable(1, 11, true, 3).newData, 1);
    EXPECT_EQ(q->polledSampleCount, 2);
    EXPECT_EQ(q->sampleCount, 2);
    EXPECT_EQ(q->reservedSampleCount, 2);
    EXPECT_EQ(rwq->firstUncommittedSn.low, 4u);
    EXPECT_EQ(takeAll(), (std::vector<uint32_t>{11, 12}));
    EXPECT_EQ(q->reservedSampleCount, 0);
}

TEST_F(UnkeyedQueueCommitFilters, contentFilterJudgesDeserializedSamplesAtCommit)
{
    RecordingFilter recording;
    PRESPsReaderQueueContentFilter filter;
    memset(&filter, 0, sizeof(filter));
    filter.hasFilterExpression = 1;
    filter.evaluateParam = &recording;
    filter.evaluateSample = evaluateEven;
    q->contentFilter = &filter;
    offer(1, 10);
    EXPECT_EQ(offerFrom(rwq, 2, 11).newData, 0);
    offer(3, 12);
    EXPECT_EQ(recording.seen, (std::vector<uint32_t>{10, 11, 12}));
    EXPECT_EQ(q->counters.contentFilteredCount, 1);
    /* A sample the filter cannot evaluate loses its entry, logged. */
    EXPECT_EQ(offerFrom(rwq, 4, 99).newData, 0);
    EXPECT_TRUE(logtest::logged("The sample couldn't be evaluated"));
    EXPECT_EQ(q->counters.contentFilteredCount, 1);
    EXPECT_EQ(takeAll(), (std::vector<uint32_t>{10, 12}));
    EXPECT_EQ(q->reservedSampleCount, 0);
    /* Without a filter expression nothing is evaluated. */
    filter.hasFilterExpression = 0;
    offer(5, 13);
    EXPECT_EQ(recording.seen.size(), 4u);
    EXPECT_EQ(takeAll(), (std::vector<uint32_t>{13}));
    q->contentFilter = nullptr;
}

} // namespace
