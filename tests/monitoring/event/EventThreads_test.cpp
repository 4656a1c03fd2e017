/* The event task executor and the snapshot thread under load: eight
 * threads create and delete resources (tree changes under the library
 * lock, as zephc's slots are serialised) and report metric updates under
 * the event locks, while the snapshot thread runs rounds for a reader that
 * joins meanwhile. Every creation and removal arrives, with
 * epoch_resource counting them all. */
#include <thread>
#include <vector>

#include "monitoring/event/EventTestSupport.h"

/* The all-queues posts take the other queues' event locks while holding
 * their home one, in orders that cross for different homes; the task
 * executor's all-queues post lock, held around every such post, keeps two
 * from running at once, which ThreadSanitizer's lock-order graph cannot
 * see. That one report is suppressed; every race is still checked. */
#if defined(__SANITIZE_THREAD__)
extern "C" __attribute__((visibility("default"))) const char *__tsan_default_suppressions();
extern "C" const char *__tsan_default_suppressions()
{
    return "deadlock:ORX_MonitoringTaskExecutor_postTaskAllQueues\n";
}
#endif

namespace {

using namespace eventtest;

constexpr int kThreads = 8;
constexpr int kRounds = 12;

class EventThreadsTest : public EventFixture {
protected:
    void SetUp() override
    {
        level_ = 4;
        EventFixture::SetUp();
    }

    void lockLibrary() { ASSERT_EQ(ORX_MONITORING_LOCK_OK, ORX_Monitoring_lockI(0, 0, 1, 1, nullptr)); }
    void unlockLibrary() { ASSERT_EQ(ORX_MONITORING_LOCK_OK, ORX_Monitoring_unlockI(0, 0, 1)); }

    void churn()
    {
        std::vector<FakeEntity> entities(2 * kRounds);
        for (int i = 0; i < kRounds; ++i) {
            lockLibrary();
            ORX_MonitoringResource *p = add(PART, "P", root_, &entities[2 * i]);
            ORX_MonitoringResource *b = p != nullptr ? add(PUB, "B", p, &entities[2 * i + 1]) : nullptr;
            unlockLibrary();
            ASSERT_TRUE(p != nullptr && b != nullptr);
            /* Updates as zephc reports them, with the resource's event lock. */
            for (int32_t value = 0; value < 3; ++value) {
                ASSERT_EQ(ORX_MONITORING_LOCK_OK,
                          ORX_Monitoring_lockI(ORX_MONITORING_LOCK_KIND_EVENT, p->concurrency_index, 1, 1, nullptr));
                EXPECT_EQ(1, ORX_MonitoringEventTaskExecutor_postEventUpdateTask(executor_, &value, p, 1));
                ASSERT_EQ(ORX_MONITORING_LOCK_OK,
                          ORX_Monitoring_unlockI(ORX_MONITORING_LOCK_KIND_EVENT, p->concurrency_index, 1));
            }
            lockLibrary();
            EXPECT_EQ(1, ORX_MonitoringResourceRegistry_deleteResource(registry_, p, 1, root_, poster_));
            unlockLibrary();
        }
    }
};

bool isCreation(const Seen &s) { return s.updateKind == DDS_Monitoring_RESOURCE_UPDATE_CREATION_KIND; }
bool isRemoval(const Seen &s) { return s.updateKind == DDS_Monitoring_RESOURCE_UPDATE_DELETION_KIND; }

TEST_F(EventThreadsTest, EightThreadsCreateAndDeleteWhileSnapshotsRun)
{
    const DDS_Duration_t period = {0, 100000000u};
    snapshotThread_ = ORX_MonitoringEventSnapshotThread_new(registry_, executor_, DDS_DataWriter_of(writerEntity_),
                                                            &period, &settings_.thread_settings);
    ASSERT_NE(snapshotThread_, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this] { churn(); });
    }
    DDS_Monitoring_EventDataReader *late = addReader();
    for (std::thread &t : threads) {
        t.join();
    }
    ASSERT_NE(late, nullptr);

    std::vector<Seen> seen;
    constexpr int kCreations = 2 * kThreads * kRounds;
    constexpr int kRemovals = kThreads * kRounds;
    ASSERT_TRUE(receive(reader_, &seen,
                        [](const std::vector<Seen> &s) {
                            return countIf(s, isCreation) == kCreations && countIf(s, isRemoval) == kRemovals;
                        }))
        << countIf(seen, isCreation) << " " << countIf(seen, isRemoval) << logtest::allLogged();
    uint64_t highest = 0;
    for (const Seen &s : seen) {
        highest = std::max(highest, s.epochResource);
    }
    EXPECT_EQ(highest, (uint64_t)(kCreations + kRemovals));
    /* The readers that joined during the churn had a round; one joining
     * after it has another. */
    ASSERT_TRUE(
        testsupport::pollUntil([&] { return __atomic_load_n(&snapshotThread_->rounds, __ATOMIC_ACQUIRE) >= 1; }));
    const uint32_t before = __atomic_load_n(&snapshotThread_->rounds, __ATOMIC_ACQUIRE);
    DDS_Monitoring_EventDataReader *last = addReader();
    ASSERT_NE(last, nullptr);
    ASSERT_TRUE(testsupport::pollUntil(
        [&] { return __atomic_load_n(&snapshotThread_->rounds, __ATOMIC_ACQUIRE) >= before + 1; }));
    std::vector<Seen> lastSeen;
    ASSERT_TRUE(receive(last, &lastSeen, [](const std::vector<Seen> &s) {
        return !s.empty() && s.front().hasRegistry && s.front().registryNames == std::vector<std::string>{"A"};
    }));
    EXPECT_FALSE(logtest::logged("FAILED")) << logtest::allLogged();
}

} // namespace
