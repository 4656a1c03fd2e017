/* Writer statuses on the service rig's writer: get with and without reset,
 * the status bit cleared by compare-and-swap while another thread sets
 * bits, the setters, the reliable-queue and cache statuses that go through
 * the writer history, and a writer that is not enabled. */
#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <thread>

#include "pres/ConditionWaitset/Condition.h"
#include "pres/common/PresCommonTestSupport.h"
#include "pres/psService/PsServiceRig.h"
#include "pres/psService/localEndpoint/PsWriterStatus.h"
#include "pres/psService/RecordingWriterService.h"

namespace {

// These tests call the status getters and setters on one rig writer and check two separate pieces
// of state: the stored counters, and the pending bits in the writer's status condition. A test
// stores counters with a set call, raises bits itself through `trigger()`, then reads back through
// the get calls, whose reset argument decides whether change fields and the matching bit are
// cleared. The replaced count and the cache status are also compared with the history driver's own
// statistics. The fixture must start the rig first, since the exclusive area and the status
// condition are built with its factory and worker.
class PsWriterStatusTest : public prestest::PresLogTest {
protected:
    void SetUp() override
    {
        PresLogTest::SetUp();
        memset(&service_.parent, 0, sizeof(service_.parent));
        // The recording function stands in for the service's write, so the writes in the history
        // test need no real writer service behind them.
        service_.parent.write = psrig::recordWrite;
        ASSERT_TRUE(rig_.start(psrig::WriterSettings{}));
        rig_.service.bestEffortWriterService = &service_.parent;
        conditionEa_ = VRAKWorkerFactory_createExclusiveAreaEx(rig_.factory, PRES_CONDITION_EA_LEVEL, "conditions");
        ASSERT_NE(conditionEa_, nullptr);
        // The condition needs its exclusive area at initialization, so the area is created just
        // above. Every status is then enabled, because the trigger value follows only enabled
        // statuses and the tests read it after raising different bits.
        ASSERT_EQ(PRESStatusCondition_initialize(&rig_.writer.statusCondition, conditionEa_, rig_.worker),
                  PRES_RETURN_OK);
        (void)PRESStatusCondition_set_enabled_statuses(&rig_.writer.statusCondition, 0xFFFFFFFFu, 0, rig_.worker);
        ASSERT_TRUE(rig_.withWriterRW([](PRESPsServiceWriterRW *rw) { PRESPsWriter_initializeStatuses(rw); }));
    }
    // googletest runs this even when an ASSERT in SetUp failed, so `conditionEa_` may still be
    // null and is checked. The condition is finalized while the rig is still up, and its exclusive
    // area is destroyed only after that.
    void TearDown() override
    {
        (void)PRESStatusCondition_finalize(&rig_.writer.statusCondition, rig_.worker);
        rig_.finish();
        if (conditionEa_ != nullptr) VRAKWorkerFactory_destroyExclusiveArea(rig_.factory, conditionEa_);
        PresLogTest::TearDown();
    }
    // The worker is a parameter because the two-thread test raises bits from both threads, each
    // with its own worker.
    void trigger(uint32_t bits, VRAKWorker *by)
    {
        PRESStatusCondition_trigger(&rig_.writer.statusCondition, bits, 0, by);
    }
    // An atomic load, since another thread may be changing the word during the two-thread test.
    uint32_t bits() const { return __atomic_load_n(&rig_.writer.statusCondition.activeStatuses, __ATOMIC_SEQ_CST); }
    // Read apart from the bits: it stays 1 while an enabled bit is pending and drops to 0 with the
    // last one.
    int32_t triggerValue() const
    {
        return __atomic_load_n(&rig_.writer.statusCondition.parent.triggerValue, __ATOMIC_SEQ_CST);
    }

    psrig::Rig rig_;
    psrig::RecordingService service_;
    VRAKExclusiveArea *conditionEa_ = nullptr;
};

TEST_F(PsWriterStatusTest, ANewWriterHasNilHandlesPolicyIdsAndEventKinds)
{
    PRESOfferedIncompatibleQosStatus qos;
    ASSERT_EQ(PRESPsWriter_getOfferedIncompatibleQosStatus(&rig_.writer, &qos, 0, rig_.worker), 1);
    // The position matters as well as the id: slot 0 holds id 11, which the reset test below
    // relies on when it pairs `policies[0]` with `last_policy_id` 11.
    const int32_t ids[] = {11, 6, 3, 8, 2, 4, 5, 12, 23}; // the DDS standard policy ids
    for (int i = 0; i < 9; ++i) EXPECT_EQ(qos.policies[i].policy_id, ids[i]) << i;
    PRESReliableQueueStatus queue;
    ASSERT_EQ(PRESPsWriter_getPublicationReliableQueueStatus(&rig_.writer, &queue, 0, rig_.worker), 1);
    EXPECT_EQ(queue.last_event_kind, -1);
    EXPECT_EQ(queue.high_watermark_reliable_writer_cache_count.kind, 3);
    PRESPublicationMatchStatus match;
    ASSERT_EQ(PRESPsWriter_getPublicationMatchStatus(&rig_.writer, &match, 0, rig_.worker), 1);
    // A nil handle still has its full length of 16; only the kind marks it as none.
    EXPECT_EQ(match.last_subscription_handle.length, 16);
    EXPECT_EQ(match.last_subscription_handle.kind, PRES_INSTANCE_HANDLE_KIND_NONE);
}

TEST_F(PsWriterStatusTest, GetWithResetZeroesTheChangesKeepsTotalsAndClearsOnlyItsBit)
{
    PRESPublicationMatchStatus set{};
    set.total_count = 5;
    set.total_count_change = 2;
    set.current_count = 3;
    set.current_count_peak = 4;
    set.current_count_change = 1;
    PRESReturnCode_t failReason = PRES_RETURN_OK;
    ASSERT_EQ(PRESPsWriter_setPublicationMatchStatus(&rig_.writer, &failReason, &set, rig_.worker), 1);
    EXPECT_EQ(failReason, PRES_RETURN_ERROR) << "the result alone tells success";
    // Two bits are raised so that clearing one can be seen to leave the other.
    trigger(PRES_PS_STATUS_PUBLICATION_MATCHED | PRES_PS_STATUS_LIVELINESS_LOST, rig_.worker);

    PRESPublicationMatchStatus got{};
    // A get without reset must leave both the change of 2 and the matched bit for the next caller.
    ASSERT_EQ(PRESPsWriter_getPublicationMatchStatus(&rig_.writer, &got, 0, rig_.worker), 1);
    EXPECT_EQ(got.total_count_change, 2);
    EXPECT_EQ(bits() & PRES_PS_STATUS_PUBLICATION_MATCHED, PRES_PS_STATUS_PUBLICATION_MATCHED);
    ASSERT_EQ(PRESPsWriter_getPublicationMatchStatus(&rig_.writer, &got, 1, rig_.worker), 1);
    EXPECT_EQ(got.total_count_change, 2) << "the copy is taken before the reset";
    // Only this third get shows the effect of the reset: total 5, current 3 and peak 4 survive,
    // while both change fields read 0.
    ASSERT_EQ(PRESPsWriter_getPublicationMatchStatus(&rig_.writer, &got, 0, rig_.worker), 1);
    EXPECT_EQ(got.total_count, 5);
    EXPECT_EQ(got.current_count, 3);
    EXPECT_EQ(got.current_count_peak, 4);
    EXPECT_EQ(got.total_count_change, 0);
    EXPECT_EQ(got.current_count_change, 0);
    EXPECT_EQ(bits(), PRES_PS_STATUS_LIVELINESS_LOST);
    EXPECT_EQ(triggerValue(), 1) << "another bit is left";

    PRESLivelinessLostStatus lost{};
    ASSERT_EQ(PRESPsWriter_getLivelinessLostStatus(&rig_.writer, &lost, 1, rig_.worker), 1);
    EXPECT_EQ(bits(), 0u);
    EXPECT_EQ(triggerValue(), 0);
}

TEST_F(PsWriterStatusTest, ResetsKeepPolicyCountsAndClearEveryChangeField)
{
    // The status is read first and then edited, so the set below writes back the policy ids
    // already in place instead of zeroes.
    PRESOfferedIncompatibleQosStatus qos;
    ASSERT_EQ(PRESPsWriter_getOfferedIncompatibleQosStatus(&rig_.writer, &qos, 0, rig_.worker), 1);
    qos.total_count = 4;
    qos.total_count_change = 4;
    qos.last_policy_id = 11;
    qos.policies[0].count = 4;
    // The setters accept a null fail reason.
    ASSERT_EQ(PRESPsWriter_setOfferedIncompatibleQosStatus(&rig_.writer, nullptr, &qos, rig_.worker), 1);
    ASSERT_EQ(PRESPsWriter_getOfferedIncompatibleQosStatus(&rig_.writer, &qos, 1, rig_.worker), 1);
    ASSERT_EQ(PRESPsWriter_getOfferedIncompatibleQosStatus(&rig_.writer, &qos, 0, rig_.worker), 1);
    EXPECT_EQ(qos.total_count_change, 0);
    EXPECT_EQ(qos.policies[0].count, 4);
    EXPECT_EQ(qos.last_policy_id, 11);

    PRESLivelinessChangedStatus alive{};
    alive.alive_count = 2;
    alive.alive_count_change = 2;
    alive.not_alive_count_change = -1;
    alive.became_alive_count_change = 3;
    alive.became_not_alive_count_change = 1;
    ASSERT_EQ(PRESPsWriter_setLivelinessChangedStatus(&rig_.writer, nullptr, &alive, rig_.worker), 1);
    ASSERT_EQ(PRESPsWriter_getLivelinessChangedStatus(&rig_.writer, &alive, 1, rig_.worker), 1);
    ASSERT_EQ(PRESPsWriter_getLivelinessChangedStatus(&rig_.writer, &alive, 0, rig_.worker), 1);
    EXPECT_EQ(alive.alive_count, 2);
    // The OR is 0 only if all four fields are 0. A sum would not prove that, as -1 and 1 cancel
    // out.
    EXPECT_EQ(alive.alive_count_change | alive.not_alive_count_change | alive.became_alive_count_change |
                  alive.became_not_alive_count_change,
              0);

    PRESReliableQueueStatus queue;
    ASSERT_EQ(PRESPsWriter_getPublicationReliableQueueStatus(&rig_.writer, &queue, 0, rig_.worker), 1);
    queue.full_reliable_writer_cache_count.total_count = 2;
    queue.full_reliable_writer_cache_count.total_count_change = 2;
    queue.low_watermark_reliable_writer_cache_count.total_count_change = 1;
    ASSERT_EQ(PRESPsWriter_setPublicationReliableQueueStatus(&rig_.writer, nullptr, &queue, rig_.worker), 1);
    ASSERT_EQ(PRESPsWriter_getPublicationReliableQueueStatus(&rig_.writer, &queue, 1, rig_.worker), 1);
    ASSERT_EQ(PRESPsWriter_getPublicationReliableQueueStatus(&rig_.writer, &queue, 0, rig_.worker), 1);
    EXPECT_EQ(queue.full_reliable_writer_cache_count.total_count, 2);
    EXPECT_EQ(queue.full_reliable_writer_cache_count.total_count_change, 0);
    EXPECT_EQ(queue.low_watermark_reliable_writer_cache_count.total_count_change, 0);
    EXPECT_EQ(queue.full_reliable_writer_cache_count.kind, 1);
}

TEST_F(PsWriterStatusTest, TheReplacedCountAndTheCacheStatusLiveInTheWriterHistory)
{
    // Two writes put samples in the history, so the counts compared below come from real use.
    const unsigned char sample[6] = {1, 2, 3, 4, 5, 6};
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(PRESPsWriter_writeInternal(&rig_.writer, nullptr, nullptr, nullptr, nullptr, (void *)sample, nullptr,
                                             rig_.worker),
                  1);
    }
    PRESDataWriterCacheStatus cache;
    ASSERT_EQ(PRESPsWriter_getDataWriterCacheStatus(&rig_.writer, &cache, rig_.worker), 1);
    ZEPH_WriterHistory_Statistics statistics{};
    ASSERT_TRUE(PRESWriterHistoryDriver_getStatistics(rig_.driver, &statistics));
    // The expected values come from the driver itself, so the test does not depend on how many
    // samples the history still holds.
    EXPECT_EQ(cache.sample_count, statistics.sampleCount);
    EXPECT_EQ(cache.sample_count_peak, statistics.sampleCountPeak);

    PRESReliableQueueStatus queue;
    ASSERT_EQ(PRESPsWriter_getPublicationReliableQueueStatus(&rig_.writer, &queue, 0, rig_.worker), 1);
    queue.replaced_unacknowledged_sample_count = 7;
    ASSERT_EQ(PRESPsWriter_setPublicationReliableQueueStatus(&rig_.writer, nullptr, &queue, rig_.worker), 1);
    ASSERT_TRUE(PRESWriterHistoryDriver_getStatistics(rig_.driver, &statistics));
    EXPECT_EQ(statistics.replacedUnackedSampleCount, 7u);
    // This changes the history behind the status calls. The statistics were refreshed just above,
    // so only the replaced count differs when they are written back.
    statistics.replacedUnackedSampleCount = 9;
    ASSERT_TRUE(PRESWriterHistoryDriver_setStatistics(rig_.driver, &statistics));
    ASSERT_EQ(PRESPsWriter_getPublicationReliableQueueStatus(&rig_.writer, &queue, 0, rig_.worker), 1);
    EXPECT_EQ(queue.replaced_unacknowledged_sample_count, 9) << "read from the history, not the row";

    // Every field not named here is 0, so a set that copied the whole status over the statistics
    // would show up as lost data in the last check.
    PRESDataWriterCacheStatus set{};
    set.sample_count = 40;
    set.alive_instance_count_peak = 6;
    ASSERT_EQ(PRESPsWriter_setDataWriterCacheStatus(&rig_.writer, &set, rig_.worker), 1);
    ASSERT_EQ(PRESPsWriter_getDataWriterCacheStatus(&rig_.writer, &cache, rig_.worker), 1);
    EXPECT_EQ(cache.sample_count, 40);
    EXPECT_EQ(cache.alive_instance_count_peak, 6);
    ASSERT_TRUE(PRESWriterHistoryDriver_getStatistics(rig_.driver, &statistics));
    EXPECT_EQ(statistics.replacedUnackedSampleCount, 9u) << "the cache set keeps the replaced count";
}

TEST_F(PsWriterStatusTest, AWriterThatIsNotEnabledIsRefused)
{
    // Any value other than the enabled one will do; the state is put back at the end, before
    // TearDown uses the writer again.
    rig_.writer.state = PRES_PS_ENTITY_STATE_ENABLED + 1;
    PRESLivelinessLostStatus lost{};
    EXPECT_EQ(PRESPsWriter_getLivelinessLostStatus(&rig_.writer, &lost, 1, rig_.worker), 0);
    EXPECT_EQ(PRESPsWriter_setLivelinessLostStatus(&rig_.writer, nullptr, &lost, rig_.worker), 0);
    PRESServiceRequestAcceptedStatus accepted{};
    EXPECT_EQ(PRESPsWriter_setServiceRequestAcceptedStatus(&rig_.writer, &accepted, rig_.worker), 0);
    PRESDataWriterCacheStatus cache;
    EXPECT_EQ(PRESPsWriter_getDataWriterCacheStatus(&rig_.writer, &cache, rig_.worker), 0);
    EXPECT_TRUE(logged(PRES_PS_SERVICE_WRITER_TABLE));
    rig_.writer.state = PRES_PS_ENTITY_STATE_ENABLED;
}

/* One thread sets and consumes liveliness lost while another sets and
 * consumes offered deadline missed: neither clear may wipe the other's bit. */
TEST_F(PsWriterStatusTest, ResetsFromTwoThreadsClearOnlyTheirOwnBit)
{
    // The second thread gets its own worker, as the main thread keeps using the rig's.
    VRAKWorker *second = rig_.newWorker("second");
    ASSERT_NE(second, nullptr);
    std::atomic<int> lostMissing{0}, deadlineMissing{0};
    constexpr int ROUNDS = 2000;
    auto loop = [&](VRAKWorker *w, uint32_t bit, std::atomic<int> *missing, bool lostSide) {
        for (int i = 0; i < ROUNDS; ++i) {
            trigger(bit, w);
            // Only this thread consumes its bit, so the bit must still be set here. If the other
            // side cleared with a plain load and store, it could read the word before this trigger
            // and store its stale result after it, wiping the new bit; each such loss is counted.
            if ((bits() & bit) == 0) missing->fetch_add(1);
            if (lostSide) {
                PRESLivelinessLostStatus s;
                (void)PRESPsWriter_getLivelinessLostStatus(&rig_.writer, &s, 1, w);
            } else {
                PRESOfferedDeadlineMissedStatus s;
                (void)PRESPsWriter_getOfferedDeadlineMissedStatus(&rig_.writer, &s, 1, w);
            }
        }
    };
    std::thread other([&] { loop(second, PRES_PS_STATUS_OFFERED_DEADLINE_MISSED, &deadlineMissing, false); });
    loop(rig_.worker, PRES_PS_STATUS_LIVELINESS_LOST, &lostMissing, true);
    // Joining first makes the counters final and ensures no bit is raised after the last check.
    // Each loop ends with a reset of its own bit, so the word must end at 0.
    other.join();
    EXPECT_EQ(lostMissing.load(), 0);
    EXPECT_EQ(deadlineMissing.load(), 0);
    EXPECT_EQ(bits(), 0u);
}

} // namespace
