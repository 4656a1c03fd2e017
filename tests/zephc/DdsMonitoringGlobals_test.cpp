/* The monitoring globals' locks: which lock each kind and index names, the
 * results of a take (taken, not enabled, timed out, error), the two flags,
 * and disabling while threads hold and wait for locks (run under TSan). */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "support/Poll.h"
#include "zephc/DdsMonitoring.h"

namespace {

constexpr DDS_Duration_t SHORT_WAIT{0, 20000000}; /* 20 ms */
constexpr DDS_Duration_t LONG_WAIT{30, 0};

class MonitoringGlobals : public ::testing::Test {
protected:
    void TearDown() override { ORX_MonitoringGlobals_disableI(); }
};

TEST_F(MonitoringGlobals, OneRecordWhoseLocksExistOnlyWhileEnabled)
{
    ORX_MonitoringGlobals *g = ORX_MonitoringGlobals_get_instance();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g, ORX_MonitoringGlobals_get_instance());
    EXPECT_EQ(ORX_Monitoring_lockI(ORX_MONITORING_LOCK_KIND_LIBRARY, 0, 1, 0, nullptr),
              ORX_MONITORING_LOCK_NOT_ENABLED);
    EXPECT_EQ(ORX_Monitoring_lockI(ORX_MONITORING_LOCK_KIND_LIBRARY, 0, 0, 0, nullptr),
              ORX_MONITORING_LOCK_NOT_ENABLED);

    /* Out of range settings make nothing. */
    EXPECT_EQ(ORX_MonitoringGlobals_enableI(0, 1), 0);
    EXPECT_EQ(ORX_MonitoringGlobals_enableI(1, 0), 0);
    EXPECT_EQ(ORX_MonitoringGlobals_enableI(1025, 1), 0);
    EXPECT_EQ(g->eventLocks.count, 0u);

    ASSERT_EQ(ORX_MonitoringGlobals_enableI(4, 2), 1);
    EXPECT_EQ(ORX_MonitoringGlobals_enableI(4, 2), 0) << "already enabled";
    EXPECT_EQ(g->concurrencyLevel, 4u);
    EXPECT_EQ(g->eventLocks.count, 4u);
    EXPECT_EQ(g->loggingLocks.count, 2u);

    ORX_MonitoringGlobals_disableI();
    EXPECT_EQ(g->eventLocks.count, 0u);
    EXPECT_EQ(g->libraryLock, nullptr);
    EXPECT_EQ(ORX_Monitoring_lockI(ORX_MONITORING_LOCK_KIND_EVENT, 0, 1, 0, nullptr), ORX_MONITORING_LOCK_NOT_ENABLED);
    ASSERT_EQ(ORX_MonitoringGlobals_enableI(2, 1), 1) << "enabled again";
}

TEST_F(MonitoringGlobals, KindsAndIndexesNameTheirLocks)
{
    ASSERT_EQ(ORX_MonitoringGlobals_enableI(3, 2), 1);
    struct Case {
        int32_t kind;
        uint32_t index;
        int32_t result;
    };
    const Case cases[] = {
        {ORX_MONITORING_LOCK_KIND_LIBRARY, 0, ORX_MONITORING_LOCK_OK},
        {ORX_MONITORING_LOCK_KIND_LIBRARY, 1, ORX_MONITORING_LOCK_ERROR},
        {ORX_MONITORING_LOCK_KIND_EVENT, 0, ORX_MONITORING_LOCK_OK},
        {ORX_MONITORING_LOCK_KIND_EVENT, 2, ORX_MONITORING_LOCK_OK},
        {ORX_MONITORING_LOCK_KIND_EVENT, 3, ORX_MONITORING_LOCK_ERROR},
        {ORX_MONITORING_LOCK_KIND_LOGGING, 1, ORX_MONITORING_LOCK_OK},
        {ORX_MONITORING_LOCK_KIND_LOGGING, 2, ORX_MONITORING_LOCK_ERROR},
        {3, 0, ORX_MONITORING_LOCK_ERROR},
        {-1, 0, ORX_MONITORING_LOCK_ERROR},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " index " << c.index);
        EXPECT_EQ(ORX_Monitoring_lockI(c.kind, c.index, 1, 0, &SHORT_WAIT), c.result);
        if (c.result == ORX_MONITORING_LOCK_OK) {
            /* Held: a second take times out; each lock is its own. */
            EXPECT_EQ(ORX_Monitoring_lockI(c.kind, c.index, 1, 0, &SHORT_WAIT), ORX_MONITORING_LOCK_TIMEOUT);
            EXPECT_EQ(ORX_Monitoring_unlockI(c.kind, c.index, 0), ORX_MONITORING_LOCK_OK);
        } else {
            EXPECT_EQ(ORX_Monitoring_unlockI(c.kind, c.index, 0), ORX_MONITORING_LOCK_ERROR);
        }
    }
    /* The event lock of index 0 held does not hold index 1. */
    ASSERT_EQ(ORX_Monitoring_lockI(ORX_MONITORING_LOCK_KIND_EVENT, 0, 1, 0, nullptr), ORX_MONITORING_LOCK_OK);
    EXPECT_EQ(ORX_Monitoring_lockI(ORX_MONITORING_LOCK_KIND_EVENT, 1, 1, 0, &SHORT_WAIT), ORX_MONITORING_LOCK_OK);
    EXPECT_EQ(ORX_Monitoring_unlockI(ORX_MONITORING_LOCK_KIND_EVENT, 1, 0), ORX_MONITORING_LOCK_OK);
    EXPECT_EQ(ORX_Monitoring_unlockI(ORX_MONITORING_LOCK_KIND_EVENT, 0, 0), ORX_MONITORING_LOCK_OK);
    /* An infinite duration waits as a null one does. */
    const DDS_Duration_t infinite{DDS_DURATION_INFINITE_SEC, DDS_DURATION_INFINITE_NSEC};
    EXPECT_EQ(ORX_Monitoring_lockI(ORX_MONITORING_LOCK_KIND_LIBRARY, 0, 1, 0, &infinite), ORX_MONITORING_LOCK_OK);
    EXPECT_EQ(ORX_Monitoring_unlockI(ORX_MONITORING_LOCK_KIND_LIBRARY, 0, 0), ORX_MONITORING_LOCK_OK);
}

TEST_F(MonitoringGlobals, DisablingWaitsForHoldersAndRefusesWhoRequiresEnabled)
{
    ASSERT_EQ(ORX_MonitoringGlobals_enableI(2, 1), 1);
    ORX_MonitoringGlobals *g = ORX_MonitoringGlobals_get_instance();
    ASSERT_EQ(ORX_Monitoring_lockI(ORX_MONITORING_LOCK_KIND_LIBRARY, 0, 1, 0, nullptr), ORX_MONITORING_LOCK_OK);
    std::atomic<bool> disabled{false};
    std::thread disabler([&] {
        ORX_MonitoringGlobals_disableI();
        disabled.store(true);
    });
    /* Disabling has begun once a take that requires enabled is refused. */
    ASSERT_TRUE(testsupport::pollUntil([] {
        const int32_t r = ORX_Monitoring_lockI(ORX_MONITORING_LOCK_KIND_EVENT, 0, 1, 0, &SHORT_WAIT);
        if (r == ORX_MONITORING_LOCK_OK) (void)ORX_Monitoring_unlockI(ORX_MONITORING_LOCK_KIND_EVENT, 0, 0);
        return r == ORX_MONITORING_LOCK_NOT_ENABLED;
    }));
    /* Without the flag the sets still serve while the holder works. */
    EXPECT_EQ(ORX_Monitoring_lockI(ORX_MONITORING_LOCK_KIND_EVENT, 1, 0, 0, &SHORT_WAIT), ORX_MONITORING_LOCK_OK);
    EXPECT_EQ(ORX_Monitoring_unlockI(ORX_MONITORING_LOCK_KIND_EVENT, 1, 0), ORX_MONITORING_LOCK_OK);
    EXPECT_FALSE(disabled.load());
    EXPECT_NE(g->libraryLock, nullptr);
    EXPECT_EQ(ORX_Monitoring_unlockI(ORX_MONITORING_LOCK_KIND_LIBRARY, 0, 0), ORX_MONITORING_LOCK_OK);
    disabler.join();
    EXPECT_TRUE(disabled.load());
    EXPECT_EQ(g->libraryLock, nullptr);
}

TEST_F(MonitoringGlobals, EightThreadsTakeAndGiveWhileMonitoringIsDisabled)
{
    ASSERT_EQ(ORX_MonitoringGlobals_enableI(4, 2), 1);
    constexpr int kThreads = 8;
    std::atomic<int> taken{0};
    std::atomic<bool> stop{false};
    std::vector<int> insideEvent(4, 0); /* guarded by the event locks */
    std::atomic<bool> overlap{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (uint32_t i = 0; !stop.load(); ++i) {
                const uint32_t index = (i + (uint32_t)t) % 4;
                const int32_t r = ORX_Monitoring_lockI(ORX_MONITORING_LOCK_KIND_EVENT, index, 1, 0, &LONG_WAIT);
                if (r == ORX_MONITORING_LOCK_NOT_ENABLED) break;
                ASSERT_EQ(r, ORX_MONITORING_LOCK_OK);
                if (++insideEvent[index] != 1) overlap.store(true);
                --insideEvent[index];
                taken.fetch_add(1);
                ASSERT_EQ(ORX_Monitoring_unlockI(ORX_MONITORING_LOCK_KIND_EVENT, index, 0), ORX_MONITORING_LOCK_OK);
            }
        });
    }
    ASSERT_TRUE(testsupport::pollUntil([&] { return taken.load() > 2000; }));
    ORX_MonitoringGlobals_disableI();
    stop.store(true);
    for (std::thread &t : threads) t.join();
    EXPECT_FALSE(overlap.load()) << "two holders of one event lock";
    EXPECT_EQ(ORX_MonitoringGlobals_get_instance()->access, 0u) << "a user left counted";
}

} // namespace
