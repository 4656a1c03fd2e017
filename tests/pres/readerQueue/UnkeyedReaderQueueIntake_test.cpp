/* Intake of the unkeyed reader queue: newData with received samples made
 * from the storing fixtures (limits, reservations, decode, keep-last,
 * placement and undo; every lost and rejected reason with its count, and a
 * refused message leaving every counter as it was), newAnonData, addSample,
 * and three writers offering samples from three threads at once. */
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pres/PresLog.h"
#include "pres/readerQueue/IndexManager.h"
#include "pres/readerQueue/UnkeyedReaderQueueIntake.h"
#include "pres/readerQueue/UnkeyedReaderQueueRead.h"
#include "support/LogFixture.h"
#include "UnkeyedQueueFixture.h"
#include "UnkeyedQueueTestSupport.h"
#include "vrak/fastBuffer/FastBufferPool.h"

namespace {

using namespace urqtest;

MIGRtpsGuid writerGuid(uint32_t object) { return MIGRtpsGuid{0x0A0B0C0Du, 0x11223344u, 0x55667788u, object}; }

/* Every counter a refused message must leave as it was. */
struct Snapshot {
    int32_t sampleCount, reservedSampleCount, polledSampleCount, readEntryCount, unreadEntryCount;
    int32_t writerReserved, samplesInList, entriesInList;
    PRESPsReaderQueueCacheCounters counters;

    bool operator==(const Snapshot &o) const
    {
        return sampleCount == o.sampleCount && reservedSampleCount == o.reservedSampleCount &&
               polledSampleCount == o.polledSampleCount && readEntryCount == o.readEntryCount &&
               unreadEntryCount == o.unreadEntryCount && writerReserved == o.writerReserved &&
               samplesInList == o.samplesInList && entriesInList == o.entriesInList &&
               memcmp(&counters, &o.counters, sizeof(counters)) == 0;
    }
};

std::ostream &operator<<(std::ostream &os, const Snapshot &s)
{
    return os << s.sampleCount << ' ' << s.reservedSampleCount << ' ' << s.polledSampleCount << ' ' << s.readEntryCount
              << ' ' << s.unreadEntryCount << ' ' << s.writerReserved << ' ' << s.samplesInList << ' '
              << s.entriesInList << " dup " << s.counters.duplicateCount << " pushed " << s.counters.pushedOutCount;
}

Snapshot snapshot(const PRESPsReaderQueue *q, const PRESPsReaderQueueRemoteWriterQueue *rwq)
{
    return Snapshot{q->sampleCount,     q->reservedSampleCount,   q->polledSampleCount,
                    q->readEntryCount,  q->unreadEntryCount,      rwq->reservedCount,
                    rwq->samplesInList, rwq->entryList.nodeCount, q->counters};
}

int32_t evaluateToyPass(void *, int32_t *passes, ORXCdrStream *, const PRESPsReaderQueueSample *)
{
    *passes = 1;
    return 1;
}

class UnkeyedQueueIntake : public UnkeyedQueueFixture {
protected:
    void SetUp() override
    {
        UnkeyedQueueFixture::SetUp();
        create(makeProperty());
    }

    void create(const PRESPsReaderQueueProperty &property)
    {
        ASSERT_NO_FATAL_FAILURE(replaceQueue(property, makeResources()));
        PRESPsReaderQueueRemoteWriterParams p;
        memset(&p, 0, sizeof(p));
        p.writerGuid = writerGuid(0x102);
        ORXNtpTime_setInfinite(&p.lifespan);
        PRESPsReaderQueueWriterReliability reliable = {2, {0}};
        p.reliability = &reliable;
        rwq = PRESPsReaderQueue_getRemoteWriterQueue(q, nullptr, nullptr, &p, nullptr);
        ASSERT_NE(rwq, nullptr);
    }

    PRESPsReaderQueueProperty reliableProperty() const
    {
        PRESPsReaderQueueProperty p = makeProperty();
        p.base.reliabilityKind = 2;
        return p;
    }

    int32_t offer(Message &message, uint32_t commit, int32_t reserved = -1, uint32_t relevance = 0)
    {
        PRESPsReaderQueueNewDataParams p;
        memset(&p, 0, sizeof(p));
        p.remoteWriterQueue = rwq;
        p.receivedSample = message.record();
        p.commitSn = {0, commit};
        p.relevanceSn = {0, relevance == 0 ? commit + 1 : relevance};
        p.reservedCount = reserved;
        p.ownershipStrength = 0;
        p.arrivalTime = {1, 0};
        return PRESPsReaderQueue_newData(q, &result, &p, nullptr);
    }

    void clear() { memset(&result, 0, sizeof(result)); }

    PRESPsReaderQueueRemoteWriterQueue *rwq = nullptr;
    PRESPsReaderQueueIntakeResult result = {};
    Message m;
};

TEST_F(UnkeyedQueueIntake, bestEffortSampleIsCommittedAtOnce)
{
    makeData(m, true, 1, 11, rwq->writerGuid);
    ASSERT_EQ(offer(m, 0), 1);
    EXPECT_EQ(result.newData, 1);
    EXPECT_EQ(q->sampleCount, 1);
    EXPECT_EQ(q->polledSampleCount, 1);
    EXPECT_EQ(q->reservedSampleCount, 1);
    EXPECT_EQ(q->unreadEntryCount, 1);
    EXPECT_EQ(result.stateMask, 1u << 1);
    ASSERT_NE(q->polledHead, nullptr);
    EXPECT_EQ(static_cast<ToySample *>(q->polledHead->firstSample.userSample)->value, 11u);
    EXPECT_EQ(rwq->highestReceivedSn.low, 1u);
    EXPECT_EQ(m.rs.data.pointer, m.data.data()); /* the received data as passed */
}

TEST_F(UnkeyedQueueIntake, writerLimitOfZeroLosesEverySample)
{
    PRESPsReaderQueueProperty property = makeProperty();
    property.childProperty.maxSamplesPerRemoteWriter = 0;
    create(property);
    makeData(m, true, 1, 1, rwq->writerGuid);
    EXPECT_EQ(offer(m, 0), 1);
    EXPECT_EQ(result.wouldExceed, 1);
    EXPECT_EQ(result.lostCount, 1);
    EXPECT_EQ(result.lostReason, PRES_PS_READER_QUEUE_LOST_MAX_SAMPLES_PER_WRITER);
    EXPECT_EQ(q->sampleCount, 0);
}

TEST_F(UnkeyedQueueIntake, batchLargerThanTheWriterLimitIsLostWhole)
{
    PRESPsReaderQueueProperty property = makeProperty();
    property.childProperty.maxSamplesPerRemoteWriter = 8;
    create(property);
    makeBatch(m, true, 1, std::vector<BatchSample>(10), rwq->writerGuid);
    EXPECT_EQ(offer(m, 0), 1);
    EXPECT_EQ(result.lostCount, 10);
    EXPECT_EQ(result.lostReason, PRES_PS_READER_QUEUE_LOST_MAX_SAMPLES_PER_WRITER);
    EXPECT_EQ(q->sampleCount, 0);
    EXPECT_EQ(logtest::countLogged("max_samples_per_remote_writer"), 1);
    EXPECT_TRUE(logtest::logged("The number of samples in the batch, 10"));
}

TEST_F(UnkeyedQueueIntake, keepLastDepthOneReplacesUnlessOnLoan)
{
    PRESPsReaderQueueProperty property = makeProperty();
    property.childProperty.historyKind = 0;
    property.childProperty.historyDepth = 1;
    property.childProperty.maxSamples = 1;
    create(property);
    for (uint32_t sn = 1; sn <= 3; ++sn) {
        makeData(m, true, sn, 100 + sn, rwq->writerGuid);
        ASSERT_EQ(offer(m, 0), 1);
        EXPECT_EQ(q->sampleCount, 1);
        EXPECT_EQ(static_cast<ToySample *>(q->polledHead->firstSample.userSample)->value, 100 + sn);
    }
    EXPECT_EQ(q->counters.pushedOutCount, 2);
    q->polledHead->loanCount = 1; /* the sample is on loan */
    q->polledHead->firstSample.loanCount = 1;
    const Snapshot before = snapshot(q, rwq);
    makeData(m, true, 4, 104, rwq->writerGuid);
    clear();
    EXPECT_EQ(offer(m, 0), 0);
    EXPECT_EQ(result.lostCount, 1);
    EXPECT_EQ(result.lostReason, PRES_PS_READER_QUEUE_LOST_MAX_SAMPLES);
    EXPECT_EQ(snapshot(q, rwq), before);
    q->polledHead->loanCount = 0;
    q->polledHead->firstSample.loanCount = 0;
}

TEST_F(UnkeyedQueueIntake, keepAllRejectsReliableSamplesBeyondTheLimit)
{
    PRESPsReaderQueueProperty property = reliableProperty();
    property.childProperty.maxSamples = 1;
    create(property);
    makeData(m, true, 1, 1, rwq->writerGuid);
    ASSERT_EQ(offer(m, 1), 1);
    EXPECT_EQ(q->polledSampleCount, 1);
    const Snapshot before = snapshot(q, rwq);
    makeData(m, true, 2, 2, rwq->writerGuid);
    clear();
    EXPECT_EQ(offer(m, 2), 0);
    EXPECT_EQ(result.rejectedCount, 1);
    EXPECT_EQ(result.rejectedReason, PRES_PS_READER_QUEUE_REJECTED_MAX_SAMPLES);
    EXPECT_EQ(snapshot(q, rwq), before);
}

TEST_F(UnkeyedQueueIntake, outOfOrderReliableSampleDoesNotMakeRoom)
{
    PRESPsReaderQueueProperty property = reliableProperty();
    property.childProperty.historyKind = 0;
    property.childProperty.historyDepth = 5;
    property.childProperty.maxSamples = 1;
    create(property);
    makeData(m, true, 1, 1, rwq->writerGuid);
    ASSERT_EQ(offer(m, 1), 1);
    const Snapshot before = snapshot(q, rwq);
    makeData(m, true, 5, 5, rwq->writerGuid); /* 2..4 missing */
    clear();
    EXPECT_EQ(offer(m, 1, 1), 0);
    EXPECT_EQ(result.rejectedCount, 1);
    EXPECT_EQ(result.rejectedReason, PRES_PS_READER_QUEUE_REJECTED_MAX_SAMPLES);
    EXPECT_EQ(snapshot(q, rwq), before);
    /* In order, the oldest sample makes room. */
    makeData(m, true, 2, 2, rwq->writerGuid);
    clear();
    EXPECT_EQ(offer(m, 2, 1), 1);
    EXPECT_EQ(static_cast<ToySample *>(q->polledHead->firstSample.userSample)->value, 2u);
}

TEST_F(UnkeyedQueueIntake, reservationBeyondTheWriterLimitIsRejected)
{
    PRESPsReaderQueueProperty property = reliableProperty();
    property.childProperty.maxSamplesPerRemoteWriter = 2;
    create(property);
    const Snapshot before = snapshot(q, rwq);
    makeData(m, true, 1, 1, rwq->writerGuid);
    EXPECT_EQ(offer(m, 1, 3), 0);
    EXPECT_EQ(result.rejectedCount, 1);
    EXPECT_EQ(result.rejectedReason, PRES_PS_READER_QUEUE_REJECTED_MAX_SAMPLES_PER_WRITER);
    EXPECT_EQ(snapshot(q, rwq), before);
}

TEST_F(UnkeyedQueueIntake, malformedPayloadsAreLostAndAccepted)
{
    /* A reliable writer would resend the same bytes for ever if the
     * sample were rejected. */
    for (int reliable = 0; reliable < 2; ++reliable) {
        create(reliable ? reliableProperty() : makeProperty());
        const Snapshot before = snapshot(q, rwq);
        makeData(m, true, 1, 1, rwq->writerGuid);
        m.data.resize(2); /* no encapsulation header */
        clear();
        EXPECT_EQ(offer(m, 1), 1);
        EXPECT_EQ(result.rejectedCount, 0);
        EXPECT_EQ(result.lostCount, 1);
        EXPECT_EQ(result.lostReason, PRES_PS_READER_QUEUE_LOST_DESERIALIZE);
        EXPECT_EQ(snapshot(q, rwq), before);
        EXPECT_TRUE(logtest::logged("Failed to decode and/or uncompress sample."));
        /* The next sample of the writer is not held behind the lost one. */
        makeData(m, true, 2, 2, rwq->writerGuid);
        EXPECT_EQ(offer(m, 2), 1);
        EXPECT_EQ(q->polledSampleCount, 1);
    }
}

TEST_F(UnkeyedQueueIntake, undeserializableSamplesAreLost)
{
    std::vector<BatchSample> samples(3);
    samples[1].value = kRefusedValue;
    makeBatch(m, true, 1, samples, rwq->writerGuid);
    EXPECT_EQ(offer(m, 0), 1);
    EXPECT_EQ(result.lostCount, 1);
    EXPECT_EQ(result.lostReason, PRES_PS_READER_QUEUE_LOST_DESERIALIZE);
    EXPECT_EQ(q->polledSampleCount, 2);
    EXPECT_EQ(q->reservedSampleCount, 2);
}

TEST_F(UnkeyedQueueIntake, reliableSamplesWaitForTheirPredecessors)
{
    create(reliableProperty());
    makeData(m, true, 2, 2, rwq->writerGuid);
    ASSERT_EQ(offer(m, 0), 1);
    EXPECT_EQ(result.newData, 0);
    EXPECT_EQ(rwq->samplesInList, 1);
    EXPECT_EQ(q->polledSampleCount, 0);
    /* The same sequence number again: already in the list. */
    makeData(m, true, 2, 2, rwq->writerGuid);
    clear();
    ASSERT_EQ(offer(m, 0), 1);
    EXPECT_TRUE(logtest::logged("node already created"));
    EXPECT_EQ(rwq->samplesInList, 1);
    makeData(m, true, 1, 1, rwq->writerGuid);
    clear();
    ASSERT_EQ(offer(m, 2), 1);
    EXPECT_EQ(result.newData, 1);
    EXPECT_EQ(q->polledSampleCount, 2);
    EXPECT_EQ(static_cast<ToySample *>(q->polledHead->firstSample.userSample)->value, 1u);
    EXPECT_EQ(rwq->samplesInList, 0);
    EXPECT_EQ(q->reservedSampleCount, q->sampleCount);
    /* A late duplicate at the frontier comes back committable and is dropped. */
    makeData(m, true, 1, 1, rwq->writerGuid);
    clear();
    ASSERT_EQ(offer(m, 2), 1);
    EXPECT_EQ(q->polledSampleCount, 2);
    EXPECT_EQ(q->sampleCount, 2);
    EXPECT_EQ(q->counters.duplicateCount, 1);
}

/* The commit number a reliable message brings is applied before the message
 * is judged: a message refused for the writer's reservation still makes its
 * predecessors visible, and what the number covers but never came is not
 * waited for. */
TEST_F(UnkeyedQueueIntake, reliableMessageCommitsWaitingEntriesEvenWhenRefused)
{
    PRESPsReaderQueueProperty property = reliableProperty();
    property.childProperty.maxSamplesPerRemoteWriter = 4;
    create(property);
    makeData(m, true, 2, 2, rwq->writerGuid);
    ASSERT_EQ(offer(m, 0), 1);
    EXPECT_EQ(rwq->samplesInList, 1);
    EXPECT_EQ(q->polledSampleCount, 0);
    /* Sample 1 is declared irrelevant; sample 3 asks for more than the writer may hold. */
    makeData(m, true, 3, 3, rwq->writerGuid);
    clear();
    EXPECT_EQ(offer(m, 2, 5), 0);
    EXPECT_EQ(result.rejectedCount, 1);
    EXPECT_EQ(result.rejectedReason, PRES_PS_READER_QUEUE_REJECTED_MAX_SAMPLES_PER_WRITER);
    EXPECT_EQ(result.newData, 1);
    ASSERT_EQ(q->polledSampleCount, 1);
    EXPECT_EQ(static_cast<ToySample *>(q->polledHead->firstSample.userSample)->value, 2u);
    EXPECT_EQ(rwq->samplesInList, 0);
    EXPECT_EQ(rwq->reservedCount, 0);
    EXPECT_EQ(q->reservedSampleCount, 1);
    EXPECT_EQ(rwq->firstUncommittedSn.low, 3u);
    /* Sample 1 turning up after all is a late duplicate; 3 again is taken. */
    makeData(m, true, 1, 1, rwq->writerGuid);
    clear();
    ASSERT_EQ(offer(m, 2), 1);
    EXPECT_EQ(q->polledSampleCount, 1);
    EXPECT_EQ(q->counters.duplicateCount, 1);
    makeData(m, true, 3, 3, rwq->writerGuid);
    clear();
    ASSERT_EQ(offer(m, 3), 1);
    EXPECT_EQ(result.newData, 1);
    EXPECT_EQ(q->polledSampleCount, 2);
    EXPECT_EQ(q->reservedSampleCount, q->sampleCount);
}

/* A relevance number beyond the commit number: the samples before it are
 * not waited for, and one of them that comes later is dropped. */
TEST_F(UnkeyedQueueIntake, relevanceNumberMovesTheFrontier)
{
    create(reliableProperty());
    makeData(m, true, 4, 4, rwq->writerGuid);
    ASSERT_EQ(offer(m, 0, -1, 3), 1);
    EXPECT_EQ(result.newData, 0);
    EXPECT_EQ(rwq->samplesInList, 1);
    EXPECT_EQ(rwq->firstUncommittedSn.low, 3u);
    makeData(m, true, 2, 2, rwq->writerGuid);
    clear();
    ASSERT_EQ(offer(m, 4), 1);
    EXPECT_EQ(result.newData, 1);
    ASSERT_EQ(q->polledSampleCount, 1);
    EXPECT_EQ(static_cast<ToySample *>(q->polledHead->firstSample.userSample)->value, 4u);
    EXPECT_EQ(q->sampleCount, 1);
    EXPECT_EQ(q->counters.duplicateCount, 1);
    EXPECT_EQ(q->reservedSampleCount, q->sampleCount);
}

/* Reliable arrivals in various orders: whether a sample is committed at
 * once (in order, the commit number covering it, nothing of the writer
 * waiting) or through the writer's ordered list, the application sees every
 * sample once and in the writer's order, duplicates are counted, and the
 * reservations, the list and the frontier end as the last commit leaves
 * them. */
struct ReliableArrival {
    uint32_t sn;
    uint32_t commit;  /* the commit number the message brings */
    int32_t reserved; /* the protocol's reservation, -1 none */
};

struct ReliableOrderCase {
    const char *name;
    std::vector<ReliableArrival> arrivals;
    std::vector<uint32_t> polled; /* the samples' values, oldest first */
    int64_t duplicates;
};

void PrintTo(const ReliableOrderCase &c, std::ostream *os) { *os << c.name; }

class UnkeyedQueueReliableOrder : public UnkeyedQueueIntake, public ::testing::WithParamInterface<ReliableOrderCase> {};

TEST_P(UnkeyedQueueReliableOrder, everySampleOnceInTheWritersOrder)
{
    create(reliableProperty());
    const ReliableOrderCase &c = GetParam();
    for (const ReliableArrival &a : c.arrivals) {
        SCOPED_TRACE(a.sn);
        makeData(m, true, a.sn, a.sn, rwq->writerGuid);
        clear();
        ASSERT_EQ(offer(m, a.commit, a.reserved), 1);
    }
    std::vector<uint32_t> polled;
    for (const PRESPsReaderQueueEntry *e = q->polledHead; e != nullptr; e = e->polledNext) {
        polled.push_back(static_cast<ToySample *>(e->firstSample.userSample)->value);
    }
    EXPECT_EQ(polled, c.polled);
    EXPECT_EQ(q->polledSampleCount, (int32_t)c.polled.size());
    EXPECT_EQ(q->sampleCount, (int32_t)c.polled.size());
    EXPECT_EQ(q->reservedSampleCount, q->sampleCount);
    EXPECT_EQ(q->counters.duplicateCount, c.duplicates);
    EXPECT_EQ(rwq->entryList.nodeCount, 0);
    EXPECT_EQ(rwq->samplesInList, 0);
    EXPECT_EQ(rwq->reservedCount, 0);
    EXPECT_EQ(rwq->firstUncommittedSn.low, c.polled.back() + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Arrivals, UnkeyedQueueReliableOrder,
    ::testing::Values(
        ReliableOrderCase{"inOrder", {{1, 1, -1}, {2, 2, -1}, {3, 3, -1}}, {1, 2, 3}, 0},
        ReliableOrderCase{"inOrderReserved", {{1, 1, 1}, {2, 2, 1}, {3, 3, 1}}, {1, 2, 3}, 0},
        ReliableOrderCase{"lateDuplicate", {{1, 1, -1}, {2, 2, -1}, {1, 2, -1}, {3, 3, -1}}, {1, 2, 3}, 1},
        ReliableOrderCase{"gapRepaired", {{1, 1, -1}, {3, 1, 1}, {2, 3, 1}}, {1, 2, 3}, 0},
        ReliableOrderCase{"inOrderBehindAWaitingSample", {{2, 0, 2}, {1, 2, 1}, {3, 3, -1}}, {1, 2, 3}, 0},
        ReliableOrderCase{"commitBehindTheSample", {{1, 0, -1}, {2, 2, -1}}, {1, 2}, 0},
        ReliableOrderCase{"repeatedAtTheFrontier", {{1, 1, -1}, {2, 2, -1}, {2, 2, -1}, {3, 3, -1}}, {1, 2, 3}, 1}),
    [](const ::testing::TestParamInfo<ReliableOrderCase> &caseInfo) { return std::string(caseInfo.param.name); });

/* A local sample's source timestamp is stored so that the sample info
 * reports the nanoseconds given (the truncating conversion lost one on
 * 1411587, for one). */
TEST_F(UnkeyedQueueIntake, localSampleTimestampReadsBackUnchanged)
{
    const uint32_t cases[] = {0u, 1u, 1411587u, 2823174u, 500000000u, 999999999u, 1500000000u};
    uint32_t sn = 0;
    for (uint32_t nanosec : cases) {
        SCOPED_TRACE(nanosec);
        ToySample data = {};
        data.value = nanosec;
        PRESPsReaderQueueLocalSample local;
        memset(&local, 0, sizeof(local));
        local.sn = {0, ++sn};
        local.sourceTimestampSec = 7;
        local.sourceTimestampNanosec = nanosec;
        local.hasSourceTimestamp = 1;
        local.data = &data;
        PRESPsReaderQueueNewDataParams p;
        memset(&p, 0, sizeof(p));
        p.remoteWriterQueue = rwq;
        p.localSample = &local;
        p.reservedCount = -1;
        p.arrivalTime = {1, 0};
        clear();
        ASSERT_EQ(PRESPsReaderQueue_newData(q, &result, &p, nullptr), 1);
        const ORXNtpTime stored = q->polledTail->firstSample.sourceTimestamp;
        const PRESSampleInfoTime given = {7, nanosec};
        ORXNtpTime expected;
        PRESSampleInfoTime_toNtpTime(&expected, &given);
        EXPECT_EQ(stored.sec, expected.sec);
        EXPECT_EQ(stored.frac, expected.frac);
        PRESSampleInfoTime back;
        PRESSampleInfoTime_fromNtpTime(&back, &stored);
        EXPECT_EQ(back.sec, 7 + (int64_t)(nanosec / 1000000000u));
        EXPECT_EQ(back.nanosec, nanosec % 1000000000u);
    }
}

TEST_F(UnkeyedQueueIntake, anonymousAndLocalSamples)
{
    makeData(m, false, 3, 33, writerGuid(0x902));
    const ORXNtpTime t = {2, 0};
    ASSERT_EQ(PRESPsReaderQueue_newAnonData(q, &result, m.record(), &t, &t, nullptr), 1);
    EXPECT_EQ(q->polledSampleCount, 1);
    auto fill = [](void *sample, void *, int64_t value, VRAKWorker *) -> int32_t {
        static_cast<ToySample *>(sample)->value = (uint32_t)value;
        return 1;
    };
    const MIGRtpsGuid local = writerGuid(0x3C2);
    ASSERT_EQ(PRESPsReaderQueue_addSample(q, &result, fill, nullptr, 44, &local, nullptr, 0, &t, &t, nullptr), 1);
    EXPECT_EQ(q->polledSampleCount, 2);
    EXPECT_EQ(static_cast<ToySample *>(q->polledTail->firstSample.userSample)->value, 44u);
    /* The time-based filter drops a sample that comes too soon. */
    const ORXNtpTime separation = {10, 0};
    PRESPsReaderQueue_setMinimumSeparation(q, &separation);
    const ORXNtpTime soon = {3, 0};
    EXPECT_EQ(PRESPsReaderQueue_addSample(q, &result, fill, nullptr, 45, &local, nullptr, 0, &soon, &soon, nullptr), 0);
    EXPECT_EQ(q->counters.timeFilteredCount, 1);
    EXPECT_EQ(q->polledSampleCount, 2);
    EXPECT_EQ(PRESPsReaderQueue_addSample(q, &result, fill, nullptr, 0, &local, nullptr, 1, &soon, &soon, nullptr), 1);
    EXPECT_EQ(q->instanceState, 4);
}

TEST_F(UnkeyedQueueIntake, sampleArraysComeInPairsOrNotAtAll)
{
    PRESPsReaderQueueProperty property = makeProperty();
    property.childProperty.maxLoans = 1; /* three arrays at most */
    create(property);
    void **info = nullptr, **data = nullptr;
    ASSERT_EQ(PRESPsReaderQueue_getSampleArrays(q, &info, &data), 1);
    EXPECT_NE(info, data);
    void **spareInfo = nullptr, **spareData = nullptr;
    EXPECT_EQ(PRESPsReaderQueue_getSampleArrays(q, &spareInfo, &spareData), 0);
    EXPECT_EQ(spareInfo, nullptr);
    EXPECT_EQ(spareData, nullptr);
    EXPECT_TRUE(logtest::logged("info array"));
    /* The pool is as it was: its one remaining array can still be taken. */
    void *last = VRAKFastBufferPool_getBufferWithSize(q->ptrArrayPool, -1);
    EXPECT_NE(last, nullptr);
    EXPECT_EQ(VRAKFastBufferPool_getBufferWithSize(q->ptrArrayPool, -1), nullptr);
    VRAKFastBufferPool_returnBuffer(q->ptrArrayPool, last);
    PRESPsReaderQueue_returnSampleArrays(q, &info, &data);
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(data, nullptr);
}

int32_t compareValues(const PRESReaderQueueIndexSampleView *a, const PRESReaderQueueIndexSampleView *b, void *)
{
    const uint32_t l = a->userSample ? static_cast<const ToySample *>(a->userSample)->value : 0;
    const uint32_t r = b->userSample ? static_cast<const ToySample *>(b->userSample)->value : 0;
    return l < r ? -1 : l > r ? 1 : 0;
}

int32_t evaluateEven(void *, int32_t *passes, ORXCdrStream *stream, const PRESPsReaderQueueSample *)
{
    uint32_t v;
    memcpy(&v, stream->cursor, 4);
    if (stream->needByteSwap) v = __builtin_bswap32(v);
    *passes = v % 2 == 0;
    return 1;
}

TEST_F(UnkeyedQueueIntake, indexesAndQueryFiltersFollowCommitAndRemoval)
{
    PRESPsReaderQueueProperty property = makeProperty();
    property.childProperty.maxQueryConditionFilters = 1;
    property.childProperty.historyKind = 0;
    property.childProperty.historyDepth = 2;
    create(property);
    const PRESReaderQueueIndexManagerProperty managerProperty = {{4, -1, 4}, 16, 1, 1};
    q->indexManager = PRESReaderQueueIndexManager_new(&managerProperty);
    ASSERT_NE(q->indexManager, nullptr);
    ASSERT_EQ(PRESReaderQueueIndexManager_createIndex(q->indexManager, "value", compareValues, nullptr, 0, 8), 1);
    q->indexCount = 1;
    ToySample five = {6};
    PRESReaderQueueIndexSampleView key;
    memset(&key, 0, sizeof(key));
    key.userSample = &five;
    PRESPsIndexCondition *condition = PRESReaderQueueIndexManager_createIndexCondition(
        q->indexManager, nullptr, "value", &key, 0xFFFF, 0xFFFF, 0xFFFF);
    ASSERT_NE(condition, nullptr);
    PRESPsReaderQueueContentFilter filter = {};
    filter.evaluateSerialized = evaluateToyPass;
    PRESPsReaderQueue_setContentFilterPolicy(q, &filter);
    q->queryConditionFilters[0].evaluateSerialized = evaluateEven;
    q->activeQueryFilterMask = 1;
    for (uint32_t sn = 1; sn <= 3; ++sn) {
        makeData(m, true, sn, sn == 2 ? 7 : 6, rwq->writerGuid);
        ASSERT_EQ(offer(m, 0), 1);
    }
    /* Depth 2: the first 6 was pushed out of the index and the filter. */
    EXPECT_EQ(q->polledSampleCount, 2);
    EXPECT_EQ(condition->matchingCount, 1);
    EXPECT_EQ(VRAKInlineList_getSize(&q->queryConditionFilters[0].members), 1);
    EXPECT_EQ(q->queryConditionFilters[0].notReadCount, 1);
    int32_t removed = 0;
    EXPECT_EQ(PRESPsReaderQueue_removeOldestSamples(q, &removed, 2, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(removed, 2);
    EXPECT_EQ(condition->matchingCount, 0);
    EXPECT_EQ(VRAKInlineList_getSize(&q->queryConditionFilters[0].members), 0);
    EXPECT_EQ(q->queryConditionFilters[0].notReadCount, 0);
}

/* Three remote writers offer samples from three threads at once, under a
 * mutex standing for the reader's exclusive area. */
TEST_F(UnkeyedQueueIntake, threeWritersFromThreeThreadsKeepTheCounts)
{
    PRESPsReaderQueueProperty property = reliableProperty();
    property.childProperty.historyKind = 0;
    property.childProperty.historyDepth = 50;
    property.childProperty.maxSamples = 60;
    create(property);
    std::vector<PRESPsReaderQueueRemoteWriterQueue *> writers = {rwq};
    for (uint32_t object : {0x202u, 0x302u}) {
        PRESPsReaderQueueRemoteWriterParams p;
        memset(&p, 0, sizeof(p));
        p.writerGuid = writerGuid(object);
        ORXNtpTime_setInfinite(&p.lifespan);
        PRESPsReaderQueueWriterReliability reliability = {object == 0x302u ? 1 : 2, {0}};
        p.reliability = &reliability;
        writers.push_back(PRESPsReaderQueue_getRemoteWriterQueue(q, nullptr, nullptr, &p, nullptr));
        ASSERT_NE(writers.back(), nullptr);
    }
    std::mutex area;
    int64_t offered[3] = {0, 0, 0}, refused[3] = {0, 0, 0};
    auto run = [&](int index) {
        Message local;
        PRESPsReaderQueueRemoteWriterQueue *w = writers[index];
        for (uint32_t sn = 1; sn <= 200; ++sn) {
            /* Every third sample out of order by one. */
            const uint32_t wireSn = sn % 3 == 1 && sn < 200 ? sn + 1 : (sn % 3 == 2 ? sn - 1 : sn);
            if (sn % 5 == 0) {
                std::vector<BatchSample> samples(3);
                makeBatch(local, true, wireSn, samples, w->writerGuid);
            } else {
                makeData(local, index % 2 == 0, wireSn, sn, w->writerGuid);
            }
            PRESPsReaderQueueNewDataParams p;
            memset(&p, 0, sizeof(p));
            p.remoteWriterQueue = w;
            p.receivedSample = local.record();
            p.commitSn = {0, sn % 3 == 1 ? sn - 1 : sn};
            p.relevanceSn = {0, p.commitSn.low + 1};
            p.reservedCount = -1;
            p.arrivalTime = {1, 0};
            PRESPsReaderQueueIntakeResult r;
            memset(&r, 0, sizeof(r));
            std::lock_guard<std::mutex> guard(area);
            ++offered[index];
            refused[index] += PRESPsReaderQueue_newData(q, &r, &p, nullptr) == 0;
            /* The counts hold after every call. */
            int32_t inPolled = 0, entries = 0;
            for (PRESPsReaderQueueEntry *e = q->polledHead; e != nullptr; e = e->polledNext) {
                inPolled += e->sampleCount;
                ++entries;
            }
            int32_t inLists = 0;
            for (PRESPsReaderQueueRemoteWriterQueue *x : writers) inLists += x->samplesInList;
            EXPECT_EQ(inPolled, q->polledSampleCount);
            EXPECT_EQ(q->sampleCount, q->polledSampleCount + inLists);
            EXPECT_EQ(q->unreadEntryCount, entries + (q->notAliveSamplePending ? 1 : 0));
            EXPECT_LE(q->polledSampleCount, 50);
        }
    };
    std::thread a(run, 0), b(run, 1), c(run, 2);
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(offered[0] + offered[1] + offered[2], 600);
    EXPECT_GT(q->polledSampleCount, 0);
    int32_t reservedByWriters = 0;
    for (PRESPsReaderQueueRemoteWriterQueue *x : writers) reservedByWriters += x->reservedCount - x->samplesInList;
    EXPECT_EQ(q->reservedSampleCount, q->sampleCount + reservedByWriters);
}

} // namespace
