/* The periodic metric collector: one walk of the registry per case of a
 * table (groups set, refused, skipped, a failed copy, a paused resource,
 * and the next resource after each), the next firing time, samples every
 * period with a Gathrel service announced and none while the list is
 * empty, prefinalize in the middle of a walk, and the service list. */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "monitoring/collector/CollectorTestSupport.h"
#include "support/AllocFailureWalk.h"

namespace periodiccollector_test {

using collectortest::cacheGroup;
using collectortest::CollectorFixture;
using collectortest::FakeWriter;
using collectortest::getCalls;
using collectortest::protocolGroup;
using collectortest::valuesBack;
using collectortest::valuesOut;
using collectortest::Written;
using testsupport::pollUntil;

// The four words differ from one another, so the log check in the service list test would notice a
// swapped or repeated word.
const uint32_t kService[4] = {0x01020304u, 5u, 6u, 7u};

/* ---- One walk per case ------------------------------------------------------------ */

struct WalkCase {
    const char *name;
    std::vector<uint32_t> groups;
    // A group without an entry is answered with 0 and a value. The entries used in the table are
    // nonzero, so having one means the group is refused.
    std::map<uint32_t, int32_t> result;
    std::set<uint32_t> nullValue;
    bool paused;
    bool sample;         /* the case's resource gets a sample */
    int valuesHandedOut; /* by get_metric_group, each given back */
};

/* A collector that fired once (its period infinite) and is enabled: the
 * test runs the walks itself. */
class WalkTest : public CollectorFixture {
protected:
    // The order matters. The infinite period has to be in settings_ before start, and the one
    // firing it leaves has to be over before enable, while firings still write nothing. After that
    // no walk runs on the generator thread, so walks happen only where a test calls publishAll.
    void SetUp() override
    {
        CollectorFixture::SetUp();
        settings_.publication_period = {DDS_DURATION_INFINITE_SEC, 0};
        ASSERT_NE(start(nullptr), nullptr);
        ASSERT_TRUE(pollUntil([&] { return firings() == 1; }));
        ASSERT_EQ(ORX_MonitoringPeriodicMetricCollector_enable(collector_), 1);
    }
};

TEST_F(WalkTest, EachCaseAndTheResourceAfterIt)
{
    // A refused group and a failed copy end differently. Refusing one of two groups still gives a
    // sample with the other: 1 value handed out, 1 sample. A group answered 0 with a null value
    // makes the copy fail and drops the whole sample, though 2 values were handed out and must
    // both come back.
    const std::vector<WalkCase> cases = {
        {"both groups", {cacheGroup(), protocolGroup()}, {}, {}, false, true, 2},
        {"no groups", {}, {}, {}, false, false, 0},
        {"get fails", {cacheGroup()}, {{cacheGroup(), 1}}, {}, false, false, 0},
        {"other results",
         {cacheGroup(), protocolGroup()},
         {{cacheGroup(), 2}, {protocolGroup(), 7}},
         {},
         false,
         false,
         0},
        {"one of two refused", {cacheGroup(), protocolGroup()}, {{cacheGroup(), 1}}, {}, false, true, 1},
        {"copy fails after a set", {cacheGroup(), protocolGroup()}, {}, {protocolGroup()}, false, false, 2},
        {"paused", {cacheGroup()}, {}, {}, true, false, 0},
    };
    int serial = 0;
    for (const WalkCase &c : cases) {
        FakeWriter subject;
        subject.result = c.result;
        subject.nullValue = c.nullValue;
        // 41, 42 and 7 are distinct so that a value landing in the wrong field or sample shows.
        subject.cache.sample_count = 41;
        subject.protocol.pushed_sample_count = 42;
        FakeWriter good;
        good.cache.sample_count = 7;
        ORX_MonitoringResource *s = addWriter(("s" + std::to_string(serial)).c_str(), &subject, c.groups);
        ORX_MonitoringResource *g = addWriter(("g" + std::to_string(serial++)).c_str(), &good, {cacheGroup()});
        ASSERT_TRUE(s != nullptr && g != nullptr);
        // The count is set directly, so this table tests the walk's own check of it; pauseMetrics
        // and resumeMetrics have their own test below.
        __atomic_store_n(&s->paused_count, c.paused ? 1 : 0, __ATOMIC_RELEASE);
        // These counters are shared by all entities, so without a reset the earlier cases would be
        // added to this one.
        valuesOut() = 0;
        valuesBack() = 0;
        recorder_.samples.clear();

        // The walk returns 1 in each case: a refused group or a failed copy concerns one resource
        // and is not a failure of the walk.
        ASSERT_EQ(ORX_MonitoringPeriodicMetricCollector_publishAll(collector_), 1) << c.name;
        EXPECT_EQ(recorder_.countFor(s), c.sample ? 1 : 0) << c.name;
        EXPECT_EQ(recorder_.countFor(g), 1) << c.name << ": the next resource is still processed";
        // The extra 1 is the cache value of the good writer. "both groups" gives 2 + 1 = 3, and
        // "paused" gives 0 + 1 = 1 because a paused resource is not asked at all.
        EXPECT_EQ(valuesOut().load(), c.valuesHandedOut + 1) << c.name;
        EXPECT_EQ(valuesBack().load(), valuesOut().load()) << c.name << ": every value is given back";
        for (const Written &w : recorder_.copy()) {
            EXPECT_EQ(w.classId, (int32_t)collectortest::WRITER);
            if (memcmp(w.guid, s->guid, 16) == 0) {
                // The recorder writes -1 for an absent group. "both groups" gives 41 and 42, while
                // "one of two refused" gives -1 and 42.
                EXPECT_EQ(w.sampleCount, c.result.count(cacheGroup()) ? -1 : 41) << c.name;
                EXPECT_EQ(w.pushedCount, c.groups.size() > 1 ? 42 : -1) << c.name;
            }
        }
        EXPECT_EQ(s->lock_count, 0u) << c.name << ": released after the walk";
        // Both resources go before the end of the iteration, because they point at FakeWriters on
        // its stack and the next walk would still visit them.
        ASSERT_EQ(ORX_MonitoringResourceRegistry_deleteResource(registry_, s, 0, root_, nullptr), 1);
        ASSERT_EQ(ORX_MonitoringResourceRegistry_deleteResource(registry_, g, 0, root_, nullptr), 1);
    }
}

TEST_F(WalkTest, APausedResourceIsPublishedAgainOnceResumed)
{
    FakeWriter w;
    ORX_MonitoringResource *r = addWriter("w", &w, {cacheGroup()});
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(ORX_MonitoringResource_pauseMetrics(r), 1);
    ASSERT_EQ(ORX_MonitoringPeriodicMetricCollector_publishAll(collector_), 1);
    EXPECT_EQ(recorder_.countFor(r), 0);
    ASSERT_EQ(ORX_MonitoringResource_resumeMetrics(r, nullptr), 1);
    // The recorder is not cleared between the walks, so the count of 1 below comes from this walk
    // alone.
    ASSERT_EQ(ORX_MonitoringPeriodicMetricCollector_publishAll(collector_), 1);
    EXPECT_EQ(recorder_.countFor(r), 1);
}

/* ---- The next firing ---------------------------------------------------------------- */

TEST(PeriodicNextTime, NowPlusThePeriodSaturating)
{
    struct Case {
        ORXNtpTime now;
        DDS_Monitoring_Duration_t period;
        ORXNtpTime next;
    };
    /* 500 ms is the fraction 0x7FFFFFFF (nanoseconds x 2305843009 >> 29) */
    const uint32_t quarters = 0xC0000000u;
    // In the third row 0xC0000000 + 0x7FFFFFFF overflows 32 bits, leaving 0x3FFFFFFF and carrying
    // one second, 5 to 6. At the top, seconds that overflow without a carry are clamped to
    // 0xFFFFFFFF and keep their fraction, 0 in the fourth row. A carry out of the largest second,
    // a now already there, or an infinite period in either field gives the largest time, with the
    // fraction 0xFFFFFFFF too.
    const Case cases[] = {
        {{5, 0}, {1, 0}, {6, 0}},
        {{5, 0}, {0, 500000000u}, {5, 0x7FFFFFFFu}},
        {{5, quarters}, {0, 500000000u}, {6, 0x3FFFFFFFu}},
        {{INT64_C(0xFFFFFFFE), 0}, {3, 0}, {INT64_C(0xFFFFFFFF), 0}},                           /* seconds clamped */
        {{INT64_C(0xFFFFFFFE), quarters}, {1, 500000000u}, {INT64_C(0xFFFFFFFF), 0xFFFFFFFFu}}, /* carry out */
        {{INT64_C(0xFFFFFFFF), 0}, {1, 0}, {INT64_C(0xFFFFFFFF), 0xFFFFFFFFu}},
        {{5, 0}, {DDS_DURATION_INFINITE_SEC, 0}, {INT64_C(0xFFFFFFFF), 0xFFFFFFFFu}},
        {{5, 0}, {0, DDS_DURATION_INFINITE_NSEC}, {INT64_C(0xFFFFFFFF), 0xFFFFFFFFu}},
    };
    for (const Case &c : cases) {
        // The zeroed collector has no registry and no writer, so the callback has to reach the
        // next time without a walk.
        ORX_MonitoringPeriodicMetricCollector created = {};
        created.eventListener.onEvent = ORX_MonitoringPeriodicMetricCollector_collectAndPublish;
        // The collector keeps its period as NTP time, so the rows test this conversion together
        // with the addition.
        ORX_MonitoringDuration_toNtpTime(&created.period, &c.period);
        ORXNtpTime next = {0, 0};
        ORXNtpTime snooze = {0, 0};
        // The listener is a member of the collector, and its address is the one thing passed here
        // that leads the callback to the collector.
        EXPECT_EQ(ORX_MonitoringPeriodicMetricCollector_collectAndPublish(&created.eventListener, &next, &snooze,
                                                                          &c.now, &c.now, &snooze, nullptr, nullptr),
                  1);
        EXPECT_EQ(next.sec, c.next.sec) << c.now.sec << " + " << c.period.sec;
        EXPECT_EQ(next.frac, c.next.frac) << c.now.sec << " + " << c.period.sec;
    }
    // A return of 1 above keeps the event, to fire again at next. Here 0 ends it, so next is not
    // looked at.
    ORX_MonitoringPeriodicMetricCollector stopping = {};
    stopping.state = ORX_MONITORING_PERIODIC_STATE_STOPPING;
    ORXNtpTime next = {0, 0};
    const ORXNtpTime now = {1, 0};
    EXPECT_EQ(ORX_MonitoringPeriodicMetricCollector_collectAndPublish(&stopping.eventListener, &next, &next, &now, &now,
                                                                      &now, nullptr, nullptr),
              0)
        << "a firing while stopping drops the event";
}

/* ---- Every period, on the generator thread ------------------------------------------ */

TEST_F(CollectorFixture, OneSamplePerResourcePerPeriodWithAServiceAnnounced)
{
    // The service is announced before the collector starts, as an empty list would suppress the
    // samples.
    ASSERT_EQ(ORX_ActiveGathrelServiceInfoList_add(&services_, kService, "host", 12), 1);
    FakeWriter a;
    FakeWriter b;
    ORX_MonitoringResource *ra = addWriter("a", &a, {cacheGroup()});
    ORX_MonitoringResource *rb = addWriter("b", &b, {cacheGroup(), protocolGroup()});
    ASSERT_NE(start(&services_), nullptr);
    ASSERT_EQ(ORX_MonitoringPeriodicMetricCollector_enable(collector_), 1);
    ASSERT_TRUE(pollUntil([&] { return recorder_.countFor(ra) >= 3 && recorder_.countFor(rb) >= 3; }));
    // Stopping first makes the figures below final, so firings and samplesWritten can be read
    // without atomics and compared exactly.
    ASSERT_EQ(ORX_MonitoringPeriodicMetricCollector_prefinalize(collector_), 1);
    const int perA = recorder_.countFor(ra);
    const int perB = recorder_.countFor(rb);
    const uint64_t fired = collector_->firings;
    // Prefinalize may end a walk between the two resources, which leaves one of them a sample
    // ahead.
    EXPECT_LE(std::abs(perA - perB), 1) << "one sample of each per firing";
    // A firing before enable is counted but writes nothing, so firings may exceed the samples of a
    // resource.
    EXPECT_LE((uint64_t)perA, fired);
    EXPECT_EQ(collector_->samplesWritten, (uint64_t)(perA + perB));
    EXPECT_EQ(valuesBack().load(), valuesOut().load());
}

TEST_F(CollectorFixture, NoSampleWhileTheServiceListIsEmpty)
{
    FakeWriter a;
    ORX_MonitoringResource *ra = addWriter("a", &a, {cacheGroup()});
    ASSERT_NE(start(&services_), nullptr);
    ASSERT_EQ(ORX_MonitoringPeriodicMetricCollector_enable(collector_), 1);
    ASSERT_TRUE(pollUntil([&] { return firings() >= 3; })) << "the event keeps firing";
    // No group was even asked for: the empty list stops the firing before metrics are read, not
    // just before the write.
    EXPECT_EQ(getCalls().load(), 0);
    EXPECT_EQ(recorder_.countFor(ra), 0);

    // The list changes while the collector runs, and a later firing picks the change up without a
    // restart. A service without a host name counts as well.
    ASSERT_EQ(ORX_ActiveGathrelServiceInfoList_add(&services_, kService, nullptr, -1), 1);
    ASSERT_TRUE(pollUntil([&] { return recorder_.countFor(ra) >= 1; }));
    ASSERT_EQ(ORX_ActiveGathrelServiceInfoList_remove(&services_, kService), 1);
    // Read after the removal, so a walk that began earlier can still add a sample. With removedAt
    // 5, the count is taken at firing 7, when that walk is over, and must be the same at firing 9.
    const uint64_t removedAt = firings();
    ASSERT_TRUE(pollUntil([&] { return firings() >= removedAt + 2; }));
    const int after = recorder_.countFor(ra); /* at most the firing in progress at the removal */
    ASSERT_TRUE(pollUntil([&] { return firings() >= removedAt + 4; }));
    EXPECT_EQ(recorder_.countFor(ra), after);
}

TEST_F(CollectorFixture, WithoutAListCollectionIsNotSuppressed)
{
    FakeWriter a;
    ORX_MonitoringResource *ra = addWriter("a", &a, {cacheGroup()});
    // A null list is not an empty one: without a list there is nothing to wait for and samples
    // flow at once.
    ASSERT_NE(start(nullptr), nullptr);
    EXPECT_EQ(ORX_MonitoringPeriodicMetricCollector_enable(collector_), 1);
    // The refused second call leaves the collector running, as the samples awaited below show.
    EXPECT_EQ(ORX_MonitoringPeriodicMetricCollector_enable(collector_), 0) << "only from created";
    ASSERT_TRUE(pollUntil([&] { return recorder_.countFor(ra) >= 2; }));
}

TEST_F(CollectorFixture, PrefinalizeInAWalkEndsItAfterTheCurrentResource)
{
    std::atomic<int> inside{0};
    std::atomic<bool> release{false};
    FakeWriter slow;
    // Runs on the generator thread from inside get_metric_group, so it holds the walk at this
    // resource until release is set.
    slow.refresh = [&](FakeWriter *) {
        inside = 1;
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    FakeWriter next;
    /* the list holds the newest child first: next, then slow */
    ORX_MonitoringResource *rn = addWriter("next", &next, {cacheGroup()});
    // Added last, so it is visited first: while it blocks, this walk has not reached "next".
    ORX_MonitoringResource *rs = addWriter("slow", &slow, {cacheGroup()});
    ASSERT_NE(start(nullptr), nullptr);
    ASSERT_EQ(ORX_MonitoringPeriodicMetricCollector_enable(collector_), 1);
    ASSERT_TRUE(pollUntil([&] { return inside.load() == 1; }));
    const int before = recorder_.countFor(rn);
    std::atomic<int> result{-1};
    // Prefinalize waits for the walk, and the walk waits for release. Called on this thread it
    // would never return, as release is set further down.
    std::thread stopper([&] { result = ORX_MonitoringPeriodicMetricCollector_prefinalize(collector_); });
    // 1 is the enabled state. Release must wait until the stop request is visible, or the walk
    // could pass the slow resource and go on to "next".
    ASSERT_TRUE(pollUntil([&] { return __atomic_load_n(&collector_->state, __ATOMIC_ACQUIRE) != 1; }));
    release = true;
    stopper.join();
    EXPECT_EQ(result.load(), 1);
    // Stopped, and no longer stopping: by the time prefinalize returns, the walk it interrupted
    // has ended.
    EXPECT_EQ(collector_->state, ORX_MONITORING_PERIODIC_STATE_STOPPED);
    EXPECT_EQ(recorder_.countFor(rs), 1) << "the current resource is finished";
    EXPECT_EQ(recorder_.countFor(rn), before) << "the walk went no further";
    EXPECT_EQ(rs->lock_count, 0u);
}

/* ---- The service list ---------------------------------------------------------------- */

TEST_F(CollectorFixture, TheServiceListAddsOnceAndLogsASecondService)
{
    const uint32_t other[4] = {9, 9, 9, 9};
    const uint32_t savedInstrumentation = ORX_MonitoringLog_g_instrumentationMask;
    // The mask is global, so it is widened just for the adds whose messages are counted below and
    // then put back for the other tests.
    ORX_MonitoringLog_g_instrumentationMask = 0xF;
    EXPECT_EQ(ORX_ActiveGathrelServiceInfoList_add(&services_, kService, "h1", 1), 1);
    // 2 means the service was already listed: the count stays as it was and no message is logged
    // again.
    EXPECT_EQ(ORX_ActiveGathrelServiceInfoList_add(&services_, kService, "h1", 1), 2);
    EXPECT_EQ(ORX_ActiveGathrelServiceInfoList_add(&services_, other, nullptr, -1), 1);
    ORX_MonitoringLog_g_instrumentationMask = savedInstrumentation;
    EXPECT_EQ(ORX_ActiveGathrelServiceInfoList_getCount(&services_), 2);
    // The first service logs the "New" message; the second logs "Multiple" in its place, so each
    // appears once after three adds.
    EXPECT_EQ(logtest::countLogged("New Gathrel Service detected"), 1);
    EXPECT_EQ(logtest::countLogged("Multiple active Gathrel Services detected"), 1);
    EXPECT_TRUE(logtest::logged("0x01020304,0x00000005,0x00000006:0x00000007"));
    EXPECT_EQ(ORX_ActiveGathrelServiceInfoList_remove(&services_, kService), 1);
    // Removing an absent service returns 0 and leaves the count at 1; the other service stays for
    // TearDown to finalize.
    EXPECT_EQ(ORX_ActiveGathrelServiceInfoList_remove(&services_, kService), 0);
    EXPECT_EQ(ORX_ActiveGathrelServiceInfoList_getCount(&services_), 1);
}

} // namespace periodiccollector_test

namespace periodiccollector_test {

/* Every allocation of the collector's construction failing in turn: each
 * failure gives null and leaves no block behind. */
TEST_F(CollectorFixture, EveryFailedAllocationOfNewLeavesNothing)
{
    allocwalk::Options options;
    options.callingThreadOnly = true;
    options.waitForThreads = true;
    const allocwalk::Result r = allocwalk::walk(
        [&] {
            // Kept in a local and not in collector_, so TearDown does not delete it again. What
            // SetUp made is already allocated and is not part of the walk.
            ORX_MonitoringPeriodicMetricCollector *c = ORX_MonitoringPeriodicMetricCollector_new(
                &settings_, nullptr, factory_, clock_, nullptr, registry_, &services_);
            if (c == nullptr) {
                return false;
            }
            // The run in which nothing fails must free its collector too, or its blocks would
            // count as left behind.
            EXPECT_EQ(ORX_MonitoringPeriodicMetricCollector_delete(c), 1);
            return true;
        },
        options);
    EXPECT_TRUE(r.completed);
    // Guards against a walk that completes without having made the construction fail at several
    // points.
    EXPECT_GT(r.failurePoints, 3);
}

} // namespace periodiccollector_test
