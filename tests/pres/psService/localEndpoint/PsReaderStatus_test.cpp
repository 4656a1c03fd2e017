/* Reader statuses: get with and without reset, the status bit cleared by
 * compare-and-swap while another thread sets bits, setters, the cache
 * status of a reader without queue, and the statuses of a new reader. */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "pres/psService/PsReaderRig.h"
#include "commend/facade/ProtocolService.h"
#include "pres/psService/localEndpoint/PsEndpointStatus.h"
#include "support/WorkerFixture.h"

namespace {

// Each test runs against one reader, which the rig starts from a zeroed record that holds only its
// initial statuses. Tests store counters through the setters, raise bits through the status
// condition, then call a getter and compare what it returned with the bits and trigger value it
// left behind. The area, rig and reader live from SetUp to TearDown, so no state passes between
// tests.
class PsReaderStatus : public workertest::WorkerFixture {
protected:
    void SetUp() override
    {
        WorkerFixture::SetUp();
        area_ = VRAKWorkerFactory_createExclusiveAreaEx(factory_, 30, "reader"); /* above the table's */
        ASSERT_NE(area_, nullptr);
        PRESPsServiceReaderRW rw;
        memset(&rw, 0, sizeof(rw));
        // The memset must come first, because rw is a plain local with indeterminate contents. The
        // initial statuses go in before start is given the record, and the first test reads its
        // policy ids and handle length from a reader started this way.
        PRESPsReader_initializeStatuses(&rw);
        ASSERT_TRUE(rig_.start(factory_, worker_, area_, 0x207, rw));
        reader_ = &rig_.reader;
    }
    void TearDown() override
    {
        rig_.finish();
        // The rig was started with this area, so the area goes only after finish. It also needs
        // factory_, so the base TearDown comes last.
        VRAKWorkerFactory_destroyExclusiveArea(factory_, area_);
        WorkerFixture::TearDown();
    }

    // Uses worker_, so it is meant for the test's own thread. The two-thread test calls the
    // trigger function directly with a worker for each thread.
    void trigger(uint32_t bits) { PRESStatusCondition_trigger(&rig_.reader.statusCondition, bits, 0, worker_); }
    int32_t triggerValue() const
    {
        // The trigger value is stored apart from the activeStatuses bits, and the two can
        // disagree, so tests check both.
        return __atomic_load_n(&rig_.reader.statusCondition.parent.triggerValue, __ATOMIC_SEQ_CST);
    }

    VRAKExclusiveArea *area_ = nullptr;
    psreadertest::ReaderRig rig_;
    PRESPsReader *reader_ = nullptr;
};

TEST_F(PsReaderStatus, aNewReaderHasNilHandlesAndTheNinePolicyIds)
{
    PRESRequestedIncompatibleQosStatus qos;
    ASSERT_EQ(PRESPsReader_getRequestedIncompatibleQosStatus(reader_, &qos, 0, worker_), 1);
    const int32_t ids[] = {11, 6, 3, 8, 2, 4, 5, 12, 23}; // the DDS standard policy ids
    // The slot matters as well as the id: policies[0] must hold 11 and policies[4] must hold 2.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(qos.policies[i].policy_id, ids[i]) << i;
    PRESSampleRejectedStatus rejected;
    ASSERT_EQ(PRESPsReader_getSampleRejectedStatus(reader_, &rejected, 0, worker_), 1);
    // A nil handle is told by its kind of 0; its length is still 16, so a length check would not
    // detect it.
    EXPECT_EQ(rejected.last_instance_handle.length, 16);
    EXPECT_EQ(rejected.last_instance_handle.kind, 0);
}

TEST_F(PsReaderStatus, getWithResetZeroesTheChangesKeepsTotalsAndClearsOnlyItsBit)
{
    PRESSubscriptionMatchStatus set{};
    set.total_count = 5;
    set.total_count_change = 2;
    set.current_count = 3;
    set.current_count_peak = 4;
    set.current_count_change = 1;
    PRESReturnCode_t failReason = 0;
    ASSERT_EQ(PRESPsReader_setSubscriptionMatchStatus(reader_, &failReason, &set, worker_), 1);
    // failReason reads PRES_RETURN_ERROR even after a successful set, so only the return value
    // tells success from failure.
    EXPECT_EQ(failReason, PRES_RETURN_ERROR);
    // Two bits are raised so that a getter clearing the whole mask, and not just its own bit,
    // would be noticed.
    trigger(PRES_PS_STATUS_SUBSCRIPTION_MATCHED | PRES_PS_STATUS_SAMPLE_LOST);

    PRESSubscriptionMatchStatus got{};
    // A reset argument of 0 only peeks: the changes stay at 2 and 1 and both bits remain for the
    // next call.
    ASSERT_EQ(PRESPsReader_getSubscriptionMatchStatus(reader_, &got, 0, worker_), 1);
    EXPECT_EQ(got.total_count_change, 2);
    EXPECT_EQ(rig_.readerBits(), PRES_PS_STATUS_SUBSCRIPTION_MATCHED | PRES_PS_STATUS_SAMPLE_LOST);

    // The reset get hands out the old changes and zeroes the stored ones, so 2 and 1 are seen here
    // for the last time.
    ASSERT_EQ(PRESPsReader_getSubscriptionMatchStatus(reader_, &got, 1, worker_), 1);
    EXPECT_EQ(got.total_count_change, 2);
    EXPECT_EQ(got.current_count_change, 1);
    EXPECT_EQ(rig_.readerBits(), PRES_PS_STATUS_SAMPLE_LOST);
    // Sample lost is still active, so the trigger has to stay up. It drops to 0 only once the
    // sample lost getter below has cleared the last bit.
    EXPECT_EQ(triggerValue(), 1);

    // The second reset get shows what the first one left: total, current count and peak are kept,
    // and only the two change fields are 0.
    ASSERT_EQ(PRESPsReader_getSubscriptionMatchStatus(reader_, &got, 1, worker_), 1);
    EXPECT_EQ(got.total_count, 5);
    EXPECT_EQ(got.total_count_change, 0);
    EXPECT_EQ(got.current_count, 3);
    EXPECT_EQ(got.current_count_peak, 4);
    EXPECT_EQ(got.current_count_change, 0);

    PRESSampleLostStatus lost{};
    ASSERT_EQ(PRESPsReader_getSampleLostStatus(reader_, &lost, 1, worker_), 1);
    EXPECT_EQ(rig_.readerBits(), 0u);
    EXPECT_EQ(triggerValue(), 0);
}

/* Each getter resets its own change counters and bit, nothing else. */
TEST_F(PsReaderStatus, everyGetterResetsItsOwnCountersAndBit)
{
    // One row per getter. fill stores nonzero counters through the setter, and getAndCheck
    // consumes them. The lambdas capture the test's locals by reference, so a row must not outlive
    // the test body.
    struct Case {
        const char *name;
        uint32_t bit;
        std::function<void()> fill;
        std::function<bool()> getAndCheck; /* reset get, then the changes read 0 */
    };
    PRESReturnCode_t fr = 0;
    const Case cases[] = {
        {"rejected", PRES_PS_STATUS_SAMPLE_REJECTED,
         [&] {
             PRESSampleRejectedStatus s{};
             s.total_count = s.total_count_change = 3;
             PRESPsReader_setSampleRejectedStatus(reader_, &fr, &s, worker_);
         },
         [&] {
             PRESSampleRejectedStatus s{};
             PRESPsReader_getSampleRejectedStatus(reader_, &s, 1, worker_);
             // This get overwrites s with what is still stored. The reset get before it returned
             // the change of 3, so checking that result would not show the reset.
             PRESPsReader_getSampleRejectedStatus(reader_, &s, 0, worker_);
             return s.total_count == 3 && s.total_count_change == 0;
         }},
        {"deadline", PRES_PS_STATUS_REQUESTED_DEADLINE_MISSED,
         [&] {
             PRESRequestedDeadlineMissedStatus s{};
             s.total_count = s.total_count_change = 3;
             PRESPsReader_setRequestedDeadlineMissedStatus(reader_, &fr, &s, worker_);
         },
         [&] {
             PRESRequestedDeadlineMissedStatus s{};
             PRESPsReader_getRequestedDeadlineMissedStatus(reader_, &s, 1, worker_);
             PRESPsReader_getRequestedDeadlineMissedStatus(reader_, &s, 0, worker_);
             return s.total_count == 3 && s.total_count_change == 0;
         }},
        {"liveliness", PRES_PS_STATUS_READER_LIVELINESS_CHANGED,
         [&] {
             PRESLivelinessChangedStatus s{};
             s.alive_count = 2;
             // These two changes can go below zero, so -1 checks that a reset also brings a
             // negative change back to 0.
             s.alive_count_change = s.not_alive_count_change = -1;
             s.became_alive_count_change = s.became_not_alive_count_change = 4;
             PRESPsReader_setLivelinessChangedStatus(reader_, &fr, &s, worker_);
         },
         [&] {
             PRESLivelinessChangedStatus s{};
             PRESPsReader_getLivelinessChangedStatus(reader_, &s, 1, worker_);
             PRESPsReader_getLivelinessChangedStatus(reader_, &s, 0, worker_);
             return s.alive_count == 2 && s.alive_count_change == 0 && s.not_alive_count_change == 0 &&
                    s.became_alive_count_change == 0 && s.became_not_alive_count_change == 0;
         }},
        {"incompatible", PRES_PS_STATUS_REQUESTED_INCOMPATIBLE_QOS,
         [&] {
             PRESRequestedIncompatibleQosStatus s{};
             // Starting from the stored status keeps the nine policy ids in the struct that is set
             // back; a zeroed struct would carry ids of 0.
             PRESPsReader_getRequestedIncompatibleQosStatus(reader_, &s, 0, worker_);
             s.total_count = s.total_count_change = 3;
             s.policies[4].count = 7;
             PRESPsReader_setRequestedIncompatibleQosStatus(reader_, &fr, &s, worker_);
         },
         [&] {
             PRESRequestedIncompatibleQosStatus s{};
             PRESPsReader_getRequestedIncompatibleQosStatus(reader_, &s, 1, worker_);
             PRESPsReader_getRequestedIncompatibleQosStatus(reader_, &s, 0, worker_);
             // The count of a single policy is not a change counter, so the 7 must survive the
             // reset.
             return s.total_count == 3 && s.total_count_change == 0 && s.policies[4].count == 7;
         }},
        {"lost", PRES_PS_STATUS_SAMPLE_LOST,
         [&] {
             PRESSampleLostStatus s{};
             s.total_count = s.total_count_change = 3;
             PRESPsReader_setSampleLostStatus(reader_, &fr, &s, worker_);
         },
         [&] {
             PRESSampleLostStatus s{};
             PRESPsReader_getSampleLostStatus(reader_, &s, 1, worker_);
             PRESPsReader_getSampleLostStatus(reader_, &s, 0, worker_);
             return s.total_count == 3 && s.total_count_change == 0;
         }},
    };
    const uint32_t all = PRES_PS_STATUS_SAMPLE_REJECTED | PRES_PS_STATUS_REQUESTED_DEADLINE_MISSED |
                         PRES_PS_STATUS_READER_LIVELINESS_CHANGED | PRES_PS_STATUS_REQUESTED_INCOMPATIBLE_QOS |
                         PRES_PS_STATUS_SAMPLE_LOST;
    for (const Case &c : cases) {
        c.fill();
        // Raising all five bits again restores the one the previous round cleared, so each round
        // starts from the full mask and must end with exactly one bit missing.
        trigger(all);
        EXPECT_TRUE(c.getAndCheck()) << c.name;
        EXPECT_EQ(rig_.readerBits(), all & ~c.bit) << c.name;
        // Four other bits are still active after each getter, so the trigger may not drop in any
        // round.
        EXPECT_EQ(triggerValue(), 1) << c.name;
    }
}

TEST_F(PsReaderStatus, aResetGetDropsTheTriggerEvenWhenItsBitWasNotSet)
{
    trigger(PRES_PS_STATUS_SAMPLE_LOST);
    /* Only the trigger value is left set (as after a listener consumed). */
    uint32_t lost = PRES_PS_STATUS_SAMPLE_LOST;
    // Clearing the mask directly bypasses the getters, which would lower the trigger along with
    // the last bit.
    __atomic_fetch_and(&rig_.reader.statusCondition.activeStatuses, ~lost, __ATOMIC_SEQ_CST);
    ASSERT_EQ(triggerValue(), 1);
    PRESRequestedDeadlineMissedStatus s{};
    // The deadline bit was never raised, so this call has no bit of its own to clear. The trigger
    // must still fall to 0 because no status is active, which means it cannot depend on the
    // getter's bit having been set.
    ASSERT_EQ(PRESPsReader_getRequestedDeadlineMissedStatus(reader_, &s, 1, worker_), 1);
    EXPECT_EQ(triggerValue(), 0);
}

TEST_F(PsReaderStatus, onADestroyedReaderOnlySampleRejectedAndTheSettersStillWork)
{
    // The sample rejected getter and both setters used here still return 1 in this state, while
    // the sample lost and cache status getters return 0. Callers cannot expect one common answer
    // from a destroyed reader.
    rig_.reader.state = PRES_PS_ENTITY_STATE_DESTROYED;
    PRESSampleRejectedStatus rejected{};
    rejected.total_count = 9;
    PRESReturnCode_t failReason = 0;
    EXPECT_EQ(PRESPsReader_setSampleRejectedStatus(reader_, &failReason, &rejected, worker_), 1);
    PRESSampleRejectedStatus got{};
    EXPECT_EQ(PRESPsReader_getSampleRejectedStatus(reader_, &got, 1, worker_), 1);
    EXPECT_EQ(got.total_count, 9);
    PRESSampleLostStatus lost{};
    EXPECT_EQ(PRESPsReader_setSampleLostStatus(reader_, &failReason, &lost, worker_), 1);
    EXPECT_EQ(PRESPsReader_getSampleLostStatus(reader_, &lost, 0, worker_), 0);
    PRESPsDataReaderCacheStatus cache{};
    EXPECT_EQ(PRESPsReader_getDataReaderCacheStatus(reader_, &cache, worker_), 0);
    // Puts the reader back to enabled before TearDown passes the rig to finish.
    rig_.reader.state = PRES_PS_ENTITY_STATE_ENABLED;
}

TEST_F(PsReaderStatus, theCacheStatusOfAReaderWithoutQueueIsAllZero)
{
    PRESPsDataReaderCacheStatus cache;
    // Filling with 0xFF makes both counts -1, so the zeros below must have been written by the
    // getter.
    memset(&cache, 0xFF, sizeof(cache));
    ASSERT_EQ(PRESPsReader_getDataReaderCacheStatus(reader_, &cache, worker_), 1);
    EXPECT_EQ(cache.sampleCount, 0);
    EXPECT_EQ(cache.sampleCountPeak, 0);
}

/* One thread sets and consumes sample lost while another sets and consumes
 * sample rejected: neither clear may wipe the other thread's bit. */
TEST_F(PsReaderStatus, resetsFromTwoThreadsClearOnlyTheirOwnBit)
{
    // Each thread passes its own worker to the calls it makes, so the second thread needs one
    // besides worker_.
    VRAKWorker *second = VRAKWorkerFactory_createWorker(factory_, "second");
    ASSERT_NE(second, nullptr);
    std::atomic<int> lostMissing{0}, rejectedMissing{0};
    constexpr int ROUNDS = 2000;
    auto loop = [&](VRAKWorker *w, uint32_t bit, std::atomic<int> *missing, bool lostSide) {
        for (int i = 0; i < ROUNDS; ++i) {
            PRESStatusCondition_trigger(&rig_.reader.statusCondition, bit, 0, w);
            // Only this thread consumes this bit, so finding it gone right after the trigger means
            // the other thread's clear wiped it. That would happen if a clear read the mask, the
            // bit was set meanwhile, and the old mask was then written back.
            if ((rig_.readerBits() & bit) == 0) missing->fetch_add(1);
            if (lostSide) {
                PRESSampleLostStatus s;
                PRESPsReader_getSampleLostStatus(reader_, &s, 1, w);
            } else {
                PRESSampleRejectedStatus s;
                PRESPsReader_getSampleRejectedStatus(reader_, &s, 1, w);
            }
        }
    };
    std::thread other([&] { loop(second, PRES_PS_STATUS_SAMPLE_REJECTED, &rejectedMissing, false); });
    // The test thread runs the sample lost side itself, so both loops overlap. The counters are
    // read only after the join.
    loop(worker_, PRES_PS_STATUS_SAMPLE_LOST, &lostMissing, true);
    other.join();
    EXPECT_EQ(lostMissing.load(), 0);
    EXPECT_EQ(rejectedMissing.load(), 0);
    // Both loops end with a reset get, so a bit still set here would mean that one clear was
    // undone by the other thread.
    EXPECT_EQ(rig_.readerBits(), 0u);
    VRAKWorkerFactory_destroyWorkerEx(factory_, second, worker_);
}

/* A protocol reader service keeping one record of each kind. */
struct FakeReaderService {
    // Must stay the first member: fakeOf casts the service pointer straight back to the whole
    // fake.
    COMMENDReaderService parent;
    COMMENDLocalReaderStatistics local;
    COMMENDMatchedPublicationStatistics matched;
    // While nonzero, all four calls return 0 and leave both the records and the out struct
    // untouched.
    int32_t fails;
    // Counts the successful local statistics gets that asked for a clear; the matched publication
    // getter does not count them.
    int32_t clears;
};

FakeReaderService *fakeOf(COMMENDReaderService *s) { return reinterpret_cast<FakeReaderService *>(s); }

void makeFake(FakeReaderService *f)
{
    // Clears the records, flags and function pointers, so it has to come before the assignments.
    // Functions not assigned below stay null and must not be called.
    memset(f, 0, sizeof(*f));
    // A lambda without captures converts to a plain function pointer, so each one finds its
    // records through the service argument.
    f->parent.getLocalReaderStatistics = [](COMMENDReaderService *s, COMMENDLocalReaderStatistics *out,
                                            const VRAKWeakReference *, int32_t clear, VRAKWorker *) -> int32_t {
        FakeReaderService *x = fakeOf(s);
        if (x->fails) return 0;
        *out = x->local;
        // The copy to out is made before the clear, so the caller still receives the changes that
        // are being reset.
        if (clear) {
            x->clears++;
            COMMENDLocalReaderStatistics_clearChanges(&x->local);
        }
        return 1;
    };
    f->parent.setLocalReaderStatistics = [](COMMENDReaderService *s, const COMMENDLocalReaderStatistics *in,
                                            const VRAKWeakReference *, VRAKWorker *) -> int32_t {
        FakeReaderService *x = fakeOf(s);
        if (x->fails) return 0;
        x->local = *in;
        return 1;
    };
    // Ignores both the writer's GUID and the clear argument: one record answers for every writer.
    f->parent.getMatchedPublicationStatistics = [](COMMENDReaderService *s, COMMENDMatchedPublicationStatistics *out,
                                                   const MIGRtpsGuid *, const VRAKWeakReference *, int32_t,
                                                   VRAKWorker *) -> int32_t {
        FakeReaderService *x = fakeOf(s);
        if (x->fails) return 0;
        *out = x->matched;
        return 1;
    };
    f->parent.setMatchedPublicationStatistics = [](COMMENDReaderService *s,
                                                   const COMMENDMatchedPublicationStatistics *in, const MIGRtpsGuid *,
                                                   const VRAKWeakReference *, VRAKWorker *) -> int32_t {
        FakeReaderService *x = fakeOf(s);
        if (x->fails) return 0;
        x->matched = *in;
        return 1;
    };
}

class PsReaderProtocolStatus : public PsReaderStatus {
protected:
    void SetUp() override
    {
        PsReaderStatus::SetUp();
        makeFake(&reliable_);
        makeFake(&bestEffort_);
        // Installed after the base SetUp, because that is where the rig is started. The fakes are
        // fixture members, so the pointers stay valid through TearDown.
        rig_.service.reliableReaderService = &reliable_.parent;
        rig_.service.bestEffortReaderService = &bestEffort_.parent;
    }
    /* A reliable reader with a companion, or a best-effort reader. */
    void configure(bool reliable, bool companion)
    {
        // A made-up address that only makes the reference non-null. It must never be followed; the
        // fakes ignore the weak references they are given.
        static VRAKWeakReferenceManager *const SOME_MANAGER = reinterpret_cast<VRAKWeakReferenceManager *>(0x10);
        ASSERT_TRUE(rig_.withRW([&](PRESPsServiceReaderRW *rw) {
            rw->reliabilityKind = reliable ? PRES_PS_RELIABILITY_RELIABLE : 1;
            rw->reliableReaderRef.manager = reliable ? SOME_MANAGER : nullptr;
            rw->bestEffortReaderRef.manager = SOME_MANAGER;
            rw->delegateReliability = companion ? 1 : 0;
            rw->durabilityKind = companion ? 2 : 0;
        }));
    }
    FakeReaderService reliable_{}, bestEffort_{};
};

TEST_F(PsReaderProtocolStatus, aReliableReaderAddsItsCompanionAndASetReadsBackAsSet)
{
    configure(true, true);
    // The values are total and change. With the companion's {3, 3} the sums are 5 + 3 = 8 and 2 +
    // 3 = 5, and the dropped fragments add up to 1 + 4 = 5.
    reliable_.local.received_sample_count = {5, 2};
    reliable_.local.dropped_fragment_count = 1;
    bestEffort_.local.received_sample_count = {3, 3};
    bestEffort_.local.dropped_fragment_count = 4;
    COMMENDLocalReaderStatistics status;
    ASSERT_EQ(PRESPsReader_getDataReaderProtocolStatus(reader_, &status, 1, worker_), 1);
    EXPECT_EQ(status.received_sample_count.total, 8);
    EXPECT_EQ(status.received_sample_count.change, 5);
    EXPECT_EQ(status.dropped_fragment_count, 5);
    // A reset get has to clear both services, once each; otherwise the companion's changes would
    // be reported again by the next call.
    EXPECT_EQ(reliable_.clears, 1);
    EXPECT_EQ(bestEffort_.clears, 1);

    COMMENDLocalReaderStatistics set;
    memset(&set, 0, sizeof(set));
    set.sent_ack_count = {9, 1};
    ASSERT_EQ(PRESPsReader_setDataReaderProtocolStatus(reader_, &set, worker_), 1);
    ASSERT_EQ(PRESPsReader_getDataReaderProtocolStatus(reader_, &status, 0, worker_), 1);
    // The total is 9 and not 18, so a set must not leave the same counts in both services, whose
    // values a get adds up. The received total of 0 shows that no earlier count is left in either
    // one.
    EXPECT_EQ(status.sent_ack_count.total, 9);
    EXPECT_EQ(status.received_sample_count.total, 0);

    // When the reliable service fails, both get and set fail, unlike the best-effort reader in the
    // next test.
    reliable_.fails = 1;
    EXPECT_EQ(PRESPsReader_getDataReaderProtocolStatus(reader_, &status, 0, worker_), 0);
    EXPECT_EQ(PRESPsReader_setDataReaderProtocolStatus(reader_, &set, worker_), 0);
}

TEST_F(PsReaderProtocolStatus, aBestEffortReadersFailingServiceIsLoggedAndTheCallSucceeds)
{
    configure(false, false);
    bestEffort_.local.received_sample_count = {3, 3};
    COMMENDLocalReaderStatistics status;
    ASSERT_EQ(PRESPsReader_getDataReaderProtocolStatus(reader_, &status, 0, worker_), 1);
    EXPECT_EQ(status.received_sample_count.total, 3);
    bestEffort_.fails = 1;
    // The service returns 0 here but the call still returns 1, so success does not prove that the
    // statistics were read. The contents of status are not checked for this case.
    EXPECT_EQ(PRESPsReader_getDataReaderProtocolStatus(reader_, &status, 0, worker_), 1);
    EXPECT_EQ(PRESPsReader_setDataReaderProtocolStatus(reader_, &status, worker_), 1);
    rig_.service.bestEffortReaderService = nullptr;
    // With the failure flag off, the null service pointer alone accounts for the zeros below. The
    // record still holds a total of 3, which must not show up.
    bestEffort_.fails = 0;
    ASSERT_EQ(PRESPsReader_getDataReaderProtocolStatus(reader_, &status, 0, worker_), 1);
    EXPECT_EQ(status.received_sample_count.total, 0);
}

TEST_F(PsReaderProtocolStatus, matchedPublicationKeepsTheReliableReadersWriterValues)
{
    configure(true, true);
    const MIGRtpsGuid writer = {1, 1, 1, 0x102};
    reliable_.matched.received_sample_count = {4, 4};
    reliable_.matched.uncommitted_sample_count = 2;
    reliable_.matched.last_committed_sample_sequence_number = {0, 7};
    bestEffort_.matched.received_sample_count = {1, 1};
    // Differs from the reliable value of 2 so that the result shows its source: a sum would give
    // 11 and the companion's own value 9.
    bestEffort_.matched.uncommitted_sample_count = 9;
    COMMENDMatchedPublicationStatistics status;
    ASSERT_EQ(PRESPsReader_getMatchedPublicationDataReaderProtocolStatus(reader_, &status, &writer, 0, worker_), 1);
    // Received counts are still added, 4 + 1 = 5, while the uncommitted count and last committed
    // sequence number come from the reliable service alone.
    EXPECT_EQ(status.received_sample_count.total, 5);
    EXPECT_EQ(status.uncommitted_sample_count, 2);
    EXPECT_EQ(status.last_committed_sample_sequence_number.low, 7u);
    // With a companion, a failing best-effort service makes both calls return 0, although the
    // reliable service still works.
    bestEffort_.fails = 1;
    EXPECT_EQ(PRESPsReader_getMatchedPublicationDataReaderProtocolStatus(reader_, &status, &writer, 0, worker_), 0);
    EXPECT_EQ(PRESPsReader_setMatchedPublicationDataReaderProtocolStatus(reader_, &status, &writer, worker_), 0);
}

} // namespace
