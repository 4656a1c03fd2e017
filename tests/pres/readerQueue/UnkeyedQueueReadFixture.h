/* The fixture of the unkeyed reader queue's read and commit tests: a queue
 * on a clock the test sets, one best-effort remote writer (more on demand),
 * samples offered through newData, and read, take and finish with their
 * arrays. */
#ifndef tests_pres_readerQueue_UnkeyedQueueReadFixture_h
#define tests_pres_readerQueue_UnkeyedQueueReadFixture_h

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "clock/Clock.h"
#include "pres/PresLog.h"
#include "pres/readerQueue/UnkeyedReaderQueueIntake.h"
#include "pres/readerQueue/UnkeyedReaderQueueRead.h"
#include "support/LogFixture.h"
#include "UnkeyedQueueFixture.h"
#include "UnkeyedQueueTestSupport.h"

namespace urqtest {

// The first three words are the same for every writer and only the object word varies, so
// writerGuid(0x102) and writerGuid(0x103) are two writers of one participant, neither sharing its
// prefix with the reader GUID of makeProperty().
inline MIGRtpsGuid writerGuid(uint32_t object) { return MIGRtpsGuid{0x0A0B0C0Du, 0x11223344u, 0x55667788u, object}; }

/* A clock the test sets. */
struct TestClock {
    // Has to stay the first member: testClockGetTime casts the ORXClock pointer it is given back
    // to the TestClock around it.
    ORXClock parent;
    ORXNtpTime now;
};

// Hands out `now` unchanged, so time stands still until a test assigns clock.now; the 1 it returns
// reports success.
inline int32_t testClockGetTime(ORXClock *clock, ORXNtpTime *time) noexcept
{
    *time = reinterpret_cast<TestClock *>(clock)->now;
    return 1;
}

/* The arrays of one read or take, given back by release(). */
struct Loan {
    // The queue fills both arrays in readOrTake; the loan only points at them, so a copied Loan
    // must not be released a second time.
    void **data = nullptr;
    void **infos = nullptr;
    int32_t dataCount = 0;
    int32_t infoCount = 0;
    PRESReturnCode_t failReason = 0;

    // Neither accessor checks its index: info() needs i below infoCount, value() below dataCount.
    const PRESSampleInfo &info(int32_t i) const { return static_cast<PRESLoanedSampleInfo *>(infos[i])->info; }
    uint32_t value(int32_t i) const { return static_cast<ToySample *>(data[i])->value; }
};

// Every queue here is made by create(), which also leaves its default writer in rwq; tests then
// offer samples, call readOrTake and hand the loan to release().
class UnkeyedQueueRead : public UnkeyedQueueFixture {
protected:
    void SetUp() override
    {
        // Zeroes the toy counters, which has to happen before create() makes a queue, or samples
        // counted in `live` by then would be lost and TearDown's check would be off.
        UnkeyedQueueFixture::SetUp();
        // The clock is ready before create(), which passes its address to the queue and enables
        // the queue at clock.now.
        clock.parent.getTime = testClockGetTime;
        clock.now = {100, 0};
        create(makeProperty());
    }

    // Replaces queue and default writer together, so whatever was obtained from the former queue
    // (rwq, virtual writers, loans) is stale afterwards. The listener and database members are
    // read here, so a change to them takes effect at the next create().
    void create(const PRESPsReaderQueueProperty &property)
    {
        PRESPsReaderQueueResources resources = makeResources();
        resources.clock = &clock.parent;
        resources.virtualWriterListener = listener;
        resources.virtualWriterListenerData = listenerData;
        resources.durableStateContext = durableState;
        // An ASSERT inside replaceQueue leaves only that function; this wrapper stops create()
        // too, before it enables a null queue.
        ASSERT_NO_FATAL_FAILURE(replaceQueue(property, resources));
        PRESPsReaderQueue_enable(q, &clock.now);
        // The writer is given the queue's own reliability kind, so a property with another kind
        // needs no further change here.
        rwq = addWriter(0x102, property.base.reliabilityKind);
        ASSERT_NE(rwq, nullptr);
    }

    /* Offers a DATA message of writer w (default: rwq), optionally with a
     * source timestamp (seconds); returns the intake result. */
    PRESPsReaderQueueIntakeResult offerFrom(PRESPsReaderQueueRemoteWriterQueue *w, uint32_t sn, uint32_t value,
                                            int32_t strength = 0, int64_t sourceSec = -1, uint32_t commit = 0)
    {
        // Must live until newData returns, since record() only points into the bytes that m owns.
        Message m;
        makeData(m, true, sn, value, w->writerGuid);
        // Zero is a valid source time, hence the negative default for none and the separate flag.
        if (sourceSec >= 0) {
            m.sample.sourceTimestamp = {sourceSec, 0};
            m.sample.hasSourceTimestamp = 1;
        }
        PRESPsReaderQueueNewDataParams p;
        memset(&p, 0, sizeof(p));
        p.remoteWriterQueue = w;
        p.receivedSample = m.record();
        // The relevance number is one past the commit number: commit 3 gives 3 and 4.
        p.commitSn = {0, commit};
        p.relevanceSn = {0, commit + 1};
        p.reservedCount = -1;
        p.ownershipStrength = strength;
        // Differs from the clock's starting 100 s, so a test can tell reception time from arrival
        // time.
        p.receptionTimestamp = {7, 0x80000000u};
        p.arrivalTime = clock.now;
        PRESPsReaderQueueIntakeResult result = {};
        // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that
        // returns a value; after a failure the caller may see the zeroed result.
        EXPECT_EQ(PRESPsReaderQueue_newData(q, &result, &p, nullptr), 1);
        return result;
    }

    /* Writer w's sample sn carrying value as a copy of virtualSn of the
     * virtual writer virtualGuid (its original writer information). */
    PRESPsReaderQueueIntakeResult offerVirtual(PRESPsReaderQueueRemoteWriterQueue *w, uint32_t sn,
                                               const MIGRtpsGuid &virtualGuid, uint32_t virtualSn, uint32_t value)
    {
        // The value is 24 octets: the GUID's 16, big-endian in either byte order, then 8 for the
        // sequence number in the message's little-endian order.
        Bytes original = guidBytes(virtualGuid);
        const Bytes originalSn = snBytes(0, virtualSn, true);
        original.insert(original.end(), originalSn.begin(), originalSn.end());
        Bytes qos;
        putParameter(qos, 0x0061, original, true);
        putSentinel(qos, true);
        Message m;
        makeData(m, true, sn, value, w->writerGuid, qos);
        PRESPsReaderQueueNewDataParams np;
        // The commit and relevance numbers stay zero here; a test that has to advance them fills
        // its own parameters.
        memset(&np, 0, sizeof(np));
        np.remoteWriterQueue = w;
        np.receivedSample = m.record();
        np.reservedCount = -1;
        np.arrivalTime = clock.now;
        PRESPsReaderQueueIntakeResult result = {};
        EXPECT_EQ(PRESPsReaderQueue_newData(q, &result, &np, nullptr), 1);
        return result;
    }

    /* A remote writer with the given lifespan (null: infinite). */
    PRESPsReaderQueueRemoteWriterQueue *addWriter(uint32_t object, int32_t reliabilityKind = 1,
                                                  const ORXNtpTime *lifespan = nullptr)
    {
        PRESPsReaderQueueRemoteWriterParams p;
        memset(&p, 0, sizeof(p));
        p.writerGuid = writerGuid(object);
        // The memset left a lifespan of zero, so infinite has to be set explicitly before a given
        // lifespan replaces it.
        ORXNtpTime_setInfinite(&p.lifespan);
        if (lifespan != nullptr) p.lifespan = *lifespan;
        PRESPsReaderQueueWriterReliability reliability = {reliabilityKind, {0}};
        p.reliability = &reliability;
        PRESPsReaderQueueRemoteWriterQueue *w =
            PRESPsReaderQueue_getRemoteWriterQueue(q, nullptr, nullptr, &p, nullptr);
        EXPECT_NE(w, nullptr);
        return w;
    }

    /* Takes everything and returns the values. */
    std::vector<uint32_t> takeAll()
    {
        Loan loan;
        EXPECT_EQ(readOrTake(true, loan, selection()), 1);
        // Copied out before release(), which gives the arrays back and clears the loan.
        std::vector<uint32_t> v = values(loan);
        release(loan);
        return v;
    }

    // Offers from rwq with commit number 0, and unlike offerFrom it fails fatally unless the
    // sample is reported as new data.
    void offer(uint32_t sn, uint32_t value)
    {
        Message m;
        makeData(m, true, sn, value, rwq->writerGuid);
        PRESPsReaderQueueNewDataParams p;
        memset(&p, 0, sizeof(p));
        p.remoteWriterQueue = rwq;
        p.receivedSample = m.record();
        p.commitSn = {0, 0};
        p.relevanceSn = {0, 1};
        p.reservedCount = -1;
        p.receptionTimestamp = {7, 0x80000000u};
        p.arrivalTime = clock.now;
        PRESPsReaderQueueIntakeResult result = {};
        ASSERT_EQ(PRESPsReaderQueue_newData(q, &result, &p, nullptr), 1);
        ASSERT_EQ(result.newData, 1);
    }

    // Values follow the numbers: offerValues(1, 3) offers 1, 2 and 3 with 11, 12 and 13.
    void offerValues(uint32_t first, uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i) offer(first + i, 10 + first + i);
    }

    // The initializer is positional, so it depends on the field order of
    // PRESPsReaderQueueReadSelection.
    static PRESPsReaderQueueReadSelection selection(int32_t maxSamples = -1, int32_t sampleStates = -1)
    {
        return PRESPsReaderQueueReadSelection{maxSamples, sampleStates, -1, -1, -1, nullptr, PRES_READ_INFO_ALL};
    }

    // Read and take share one signature, so a single call serves both; the caller checks the
    // result and must release() what it was lent.
    int32_t readOrTake(bool take, Loan &loan, const PRESPsReaderQueueReadSelection &sel)
    {
        uint32_t queryStates[PRES_PS_READER_QUEUE_QUERY_STATE_WORDS] = {};
        auto fnc = take ? PRESPsReaderQueue_take : PRESPsReaderQueue_read;
        return fnc(q, &loan.failReason, &loan.data, &loan.dataCount, &loan.infos, &loan.infoCount, &sel, &readState,
                   queryStates, nullptr);
    }

    void release(Loan &loan)
    {
        uint32_t queryStates[PRES_PS_READER_QUEUE_QUERY_STATE_WORDS] = {};
        // Finish needs the info array, so it comes before the arrays are returned; it also gets
        // the readState that the read or take was given.
        PRESPsReaderQueue_finish(q, loan.infos, loan.infoCount, &readState, queryStates, nullptr);
        PRESPsReaderQueue_returnSampleArrays(q, &loan.infos, &loan.data);
        // Clears the pointers and counts, so the loan can be used for another read.
        loan = Loan();
    }

    std::vector<uint32_t> values(const Loan &loan) const
    {
        std::vector<uint32_t> v;
        for (int32_t i = 0; i < loan.dataCount; ++i) v.push_back(loan.value(i));
        return v;
    }

    // The queue keeps using this address; TearDown deletes the queue while the fixture's members
    // still exist.
    TestClock clock = {};
    // Belongs to q and is replaced by each create().
    PRESPsReaderQueueRemoteWriterQueue *rwq = nullptr;
    const PRESReaderQueueListener *listener = nullptr; /* given to the queues create() makes */
    void *listenerData = nullptr;
    void *durableState = nullptr; /* the database of the queues create() makes */
    uint32_t readState = 0;
};

} // namespace urqtest

#endif /* tests_pres_readerQueue_UnkeyedQueueReadFixture_h */
