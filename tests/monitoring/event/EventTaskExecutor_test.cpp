/* The event task executor over a real participant and the typed Event
 * reader: creation events (parents first, epoch_resource + 1, under the
 * root's GUID), the first event-metric snapshots, one merged sample per
 * batch of metric updates of one resource, removal and change events, the
 * property filter, and the snapshot thread (registry sample first, a new
 * reader gets a round, finalization with a long period). */
#include "monitoring/event/EventTestSupport.h"

#include "monitoring/event/Event_impl.h"

#include <algorithm>

#include "monitoring/executor/TaskExecutor.h"
#include "support/AllocFailureWalk.h"
#include "xcdr/typeObject/HashedId.h"

namespace {

using namespace eventtest;

bool isCreation(const Seen &s) { return s.updateKind == DDS_Monitoring_RESOURCE_UPDATE_CREATION_KIND; }
bool isRemoval(const Seen &s) { return s.updateKind == DDS_Monitoring_RESOURCE_UPDATE_DELETION_KIND; }
bool isMetricSnapshot(const Seen &s) { return s.snapshot && !s.hasRegistry; }
bool isRegistry(const Seen &s) { return s.hasRegistry; }

class EventTaskExecutorTest : public EventFixture {};

TEST_F(EventTaskExecutorTest, CreationEventsComeParentsFirstWithRisingEpochs)
{
    FakeEntity participant, publisher;
    ORX_MonitoringResource *p = add(PART, "P", root_, &participant);
    ASSERT_NE(p, nullptr) << logtest::allLogged();
    ORX_MonitoringResource *b = add(PUB, "B", p, &publisher);
    ASSERT_NE(b, nullptr) << logtest::allLogged();

    std::vector<Seen> seen;
    ASSERT_TRUE(receive(reader_, &seen, [](const std::vector<Seen> &s) {
        return countIf(s, isCreation) == 2 && countIf(s, isMetricSnapshot) == 2;
    })) << logtest::allLogged();
    std::vector<Seen> created;
    for (const Seen &s : seen) {
        if (isCreation(s)) created.push_back(s);
    }
    /* Under the root's GUID, the application branch, parents first. */
    for (const Seen &s : created) {
        EXPECT_EQ(s.d, APP);
        EXPECT_EQ(0, memcmp(s.resourceGuid, root_->guid, 16));
        EXPECT_FALSE(s.snapshot);
    }
    EXPECT_EQ(0, memcmp(created[0].updateGuid, p->guid, 16));
    EXPECT_EQ(0, memcmp(created[0].ownerGuid, root_->guid, 16));
    EXPECT_EQ(0, memcmp(created[1].updateGuid, b->guid, 16));
    EXPECT_EQ(0, memcmp(created[1].ownerGuid, p->guid, 16));
    EXPECT_EQ(created[0].epochResource, 1u);
    EXPECT_EQ(created[1].epochResource, 2u);
    /* The participant's first snapshot carries its label groups. */
    for (const Seen &s : seen) {
        if (isMetricSnapshot(s) && s.d == PART) {
            EXPECT_EQ(s.domainId, participant.domainId);
            EXPECT_TRUE(s.hasPlatform);
            EXPECT_EQ(0, memcmp(s.resourceGuid, p->guid, 16));
        }
    }
}

TEST_F(EventTaskExecutorTest, ChangeThenRemovalEvents)
{
    FakeEntity participant, publisher;
    ORX_MonitoringResource *p = add(PART, "P", root_, &participant);
    ORX_MonitoringResource *b = add(PUB, "B", p, &publisher);
    ASSERT_TRUE(p != nullptr && b != nullptr);
    ASSERT_EQ(1, ORX_MonitoringEventTaskExecutor_postResourceChangeTask(executor_, b, root_));
    auto isChange = [](const Seen &s) { return s.updateKind == DDS_Monitoring_RESOURCE_UPDATE_CHANGE_KIND; };
    std::vector<Seen> seen;
    ASSERT_TRUE(receive(reader_, &seen, [&](const std::vector<Seen> &s) { return countIf(s, isChange) == 1; }));
    for (const Seen &s : seen) {
        if (isChange(s)) {
            EXPECT_EQ(0, memcmp(s.updateGuid, b->guid, 16));
            EXPECT_EQ(s.epochResource, 2u); /* the current epoch, not a new one */
        }
    }

    /* The participant and its publisher go; one removal event, of P. */
    uint8_t removed[16];
    memcpy(removed, p->guid, 16);
    ORX_MonitoringResourceRegistry_deleteResource(registry_, p, 1, root_, poster_);
    seen.clear();
    ASSERT_TRUE(receive(reader_, &seen, [](const std::vector<Seen> &s) { return countIf(s, isRemoval) == 1; }));
    for (const Seen &s : seen) {
        EXPECT_TRUE(isRemoval(s));
        EXPECT_EQ(0, memcmp(s.updateGuid, removed, 16));
        EXPECT_EQ(s.epochResource, 3u);
        EXPECT_EQ(0, memcmp(s.resourceGuid, root_->guid, 16));
    }
}

/* One queue, so that both resources share it. */
class EventMergeTest : public EventFixture {
protected:
    void SetUp() override
    {
        level_ = 1;
        EventFixture::SetUp();
    }
};

TEST_F(EventMergeTest, UpdatesOfOneResourceInOneBatchShareOneSample)
{
    FakeEntity first, second;
    ORX_MonitoringResource *p = add(PART, "P", root_, &first);
    ORX_MonitoringResource *q = add(PART, "Q", root_, &second);
    ASSERT_TRUE(p != nullptr && q != nullptr);
    std::vector<Seen> seen;
    ASSERT_TRUE(receive(reader_, &seen, [](const std::vector<Seen> &s) { return countIf(s, isMetricSnapshot) == 2; }));
    seen.clear();

    /* With the queue's lock held the worker, after its batch of the marker,
     * waits at its cleanup: the three updates then make one batch. */
    ASSERT_EQ(ORX_MONITORING_LOCK_OK, ORX_Monitoring_lockI(ORX_MONITORING_LOCK_KIND_EVENT, 0, 1, 1, nullptr));
    const int32_t marker = 99;
    ASSERT_EQ(1, ORX_MonitoringEventTaskExecutor_postEventUpdateTask(executor_, &marker, q, 1));
    ASSERT_TRUE(receive(reader_, &seen, [](const std::vector<Seen> &s) { return s.size() == 1; }));
    const uint64_t markerEpoch = seen[0].epochMetric;
    const int32_t domainP = 11;
    const int32_t domainQ = 12;
    ASSERT_EQ(1, ORX_MonitoringEventTaskExecutor_postEventUpdateTask(executor_, &domainP, p, 1));
    ASSERT_EQ(1, ORX_MonitoringEventTaskExecutor_postEventUpdateTask(executor_, "solaris", p, 3));
    ASSERT_EQ(1, ORX_MonitoringEventTaskExecutor_postEventUpdateTask(executor_, &domainQ, q, 1));
    /* A group outside the send groups posts nothing. */
    ASSERT_EQ(1, ORX_MonitoringEventTaskExecutor_postEventUpdateTask(executor_, &domainQ, q, 30));
    ASSERT_EQ(ORX_MONITORING_LOCK_OK, ORX_Monitoring_unlockI(ORX_MONITORING_LOCK_KIND_EVENT, 0, 1));

    ASSERT_TRUE(receive(reader_, &seen, [](const std::vector<Seen> &s) { return s.size() >= 3; }));
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(0, memcmp(seen[1].resourceGuid, p->guid, 16));
    EXPECT_EQ(seen[1].domainId, domainP);
    EXPECT_TRUE(seen[1].hasPlatform);
    EXPECT_EQ(seen[1].epochMetric, markerEpoch + 1);
    EXPECT_EQ(0, memcmp(seen[2].resourceGuid, q->guid, 16));
    EXPECT_EQ(seen[2].domainId, domainQ);
    EXPECT_FALSE(seen[2].hasPlatform);
    EXPECT_EQ(seen[2].epochMetric, markerEpoch + 2);
}

TEST_F(EventTaskExecutorTest, FinalizationWithAGatheredSampleFreesNothingThroughIt)
{
    FakeEntity participant;
    ORX_MonitoringResource *p = add(PART, "P", root_, &participant);
    ASSERT_NE(p, nullptr);
    std::vector<Seen> seen;
    ASSERT_TRUE(receive(reader_, &seen, [](const std::vector<Seen> &s) { return countIf(s, isMetricSnapshot) == 1; }));
    /* A metric update applied to the sample but not yet written, as the
     * worker leaves it between two tasks of one batch (the worker is idle:
     * nothing is queued). */
    const int32_t domain = 5;
    const uint32_t index = p->concurrency_index;
    ASSERT_EQ(ORX_MONITORING_LOCK_OK, ORX_Monitoring_lockI(ORX_MONITORING_LOCK_KIND_EVENT, index, 1, 1, nullptr));
    ORX_MonitoringEventTask *task = zeph::monitoring::detail::createEvent(executor_, p->guid, 1, PART, &domain, index,
                                                                          ORX_MONITORING_EVENT_TASK_KIND_METRIC);
    ASSERT_EQ(ORX_MONITORING_LOCK_OK, ORX_Monitoring_unlockI(ORX_MONITORING_LOCK_KIND_EVENT, index, 1));
    ASSERT_NE(task, nullptr);
    ORX_MonitoringTaskExecutorTask node{};
    node.payload = task;
    ASSERT_EQ(1, ORX_MonitoringEventTaskExecutor_onTaskAvailable(executor_, &node));
    ASSERT_EQ(executor_->cached_kind, ORX_MONITORING_EVENT_TASK_KIND_METRIC);
    ASSERT_NE(executor_->sample->value._u.domain_participant.domain_id, nullptr);
    /* The copy lives in the queue memory, which goes with the executor; the
     * sample is cleared before it is freed (a sanitizer build catches a
     * free through it). */
    EXPECT_EQ(1, ORX_MonitoringEventTaskExecutor_delete(executor_));
    executor_ = nullptr;
}

TEST_F(EventTaskExecutorTest, UpdateThenSnapshotOfOneResourceAreTwoSamplesInOrder)
{
    FakeEntity participant;
    ORX_MonitoringResource *p = add(PART, "P", root_, &participant);
    ASSERT_NE(p, nullptr);
    std::vector<Seen> seen;
    ASSERT_TRUE(receive(reader_, &seen, [](const std::vector<Seen> &s) { return countIf(s, isMetricSnapshot) == 1; }));
    seen.clear();
    const int32_t domain = 21;
    ASSERT_EQ(ORX_MONITORING_LOCK_OK,
              ORX_Monitoring_lockI(ORX_MONITORING_LOCK_KIND_EVENT, p->concurrency_index, 1, 1, nullptr));
    ASSERT_EQ(1, ORX_MonitoringEventTaskExecutor_postEventUpdateTask(executor_, &domain, p, 1));
    ASSERT_EQ(ORX_MONITORING_LOCK_OK, ORX_Monitoring_unlockI(ORX_MONITORING_LOCK_KIND_EVENT, p->concurrency_index, 1));
    ASSERT_EQ(1, ORX_MonitoringEventTaskExecutor_postEventMetricSnapshotTask(executor_, p));
    ASSERT_TRUE(receive(reader_, &seen, [](const std::vector<Seen> &s) { return s.size() >= 2; }));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FALSE(seen[0].snapshot);
    EXPECT_EQ(seen[0].domainId, domain);
    EXPECT_TRUE(seen[1].snapshot);
    EXPECT_EQ(seen[1].domainId, participant.domainId);
    EXPECT_EQ(seen[1].epochMetric, seen[0].epochMetric); /* snapshots move no epoch */
}

/* Counts the entity locks taken and checks they pair. */
struct EntityLocks {
    std::vector<void *> locked;
    int held = 0;
    static int32_t lock(void *param, void *entity) noexcept
    {
        auto *l = static_cast<EntityLocks *>(param);
        l->locked.push_back(entity);
        ++l->held;
        return 1;
    }
    static int32_t unlock(void *param, void *) noexcept
    {
        --static_cast<EntityLocks *>(param)->held;
        return 1;
    }
};

TEST_F(EventTaskExecutorTest, SnapshotsLockEntitiesAndSkipPausedResources)
{
    EntityLocks locks;
    const ORX_MonitoringEventEntityLock hooks = {EntityLocks::lock, EntityLocks::unlock, &locks};
    ORX_MonitoringEventTaskExecutor_setEntityLock(executor_, &hooks);
    FakeEntity participant, publisher;
    ORX_MonitoringResource *p = add(PART, "P", root_, &participant);
    ORX_MonitoringResource *b = add(PUB, "B", p, &publisher);
    ASSERT_TRUE(p != nullptr && b != nullptr);
    EXPECT_EQ(locks.locked, (std::vector<void *>{&participant, &publisher}));
    EXPECT_EQ(locks.held, 0);
    std::vector<Seen> seen;
    ASSERT_TRUE(receive(reader_, &seen, [](const std::vector<Seen> &s) { return countIf(s, isMetricSnapshot) == 2; }));
    seen.clear();

    /* A paused resource: a warning, nothing posted, success. */
    ASSERT_EQ(1, ORX_MonitoringResource_pauseMetrics(b));
    ORX_MonitoringLog_setBitmaps(0xFFFFFFFFu, ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR | ORX_LOG_BIT_WARNING);
    logtest::clearCaptured();
    EXPECT_EQ(1, ORX_MonitoringEventTaskExecutor_postEventMetricSnapshotTask(executor_, b));
    EXPECT_TRUE(logtest::logged("is paused")) << logtest::allLogged();
    /* The initial snapshots leave it out; the root takes no entity lock. */
    locks.locked.clear();
    ASSERT_EQ(ORX_MONITORING_LOCK_OK, ORX_Monitoring_lockI(ORX_MONITORING_LOCK_KIND_LIBRARY, 0, 1, 1, nullptr));
    EXPECT_EQ(1, ORX_MonitoringEventTaskExecutor_postInitialSnapshots(executor_, registry_));
    ASSERT_EQ(ORX_MONITORING_LOCK_OK, ORX_Monitoring_unlockI(ORX_MONITORING_LOCK_KIND_LIBRARY, 0, 1));
    EXPECT_EQ(locks.locked, (std::vector<void *>{&participant}));
    ASSERT_TRUE(receive(reader_, &seen, [](const std::vector<Seen> &s) { return countIf(s, isRegistry) == 1; }));
    ASSERT_TRUE(receive(reader_, &seen, [](const std::vector<Seen> &s) {
        int afterRegistry = 0;
        bool registry = false;
        for (const Seen &e : s) {
            registry = registry || e.hasRegistry;
            afterRegistry += registry && isMetricSnapshot(e) ? 1 : 0;
        }
        return afterRegistry == 2; /* the root and P */
    }));
    bool registry = false;
    for (const Seen &e : seen) {
        registry = registry || e.hasRegistry;
        EXPECT_FALSE(registry && isMetricSnapshot(e) && memcmp(e.resourceGuid, b->guid, 16) == 0);
    }
}

TEST_F(EventTaskExecutorTest, ConstructorsLeakNothingOnAnyFailedAllocation)
{
    allocwalk::Options options;
    options.callingThreadOnly = true;
    options.waitForThreads = true;
    /* A period no attempt lasts: a snapshot written during an attempt
     * would leave its sample in the fixture's reader, counted as a leak. */
    const DDS_Duration_t period = {3600, 0u};
    const allocwalk::Result r = allocwalk::walk(
        [&] {
            ORX_MonitoringEventTaskExecutor *x = ORX_MonitoringEventTaskExecutor_new(
                &settings_, DDS_DataWriter_of(writerEntity_), &ORX_MonitoringGlobals_get_instance()->eventLocks, root_);
            if (x == nullptr) {
                return false;
            }
            ORX_MonitoringEventSnapshotThread *t = ORX_MonitoringEventSnapshotThread_new(
                registry_, x, DDS_DataWriter_of(writerEntity_), &period, &settings_.thread_settings);
            EXPECT_EQ(1, ORX_MonitoringEventSnapshotThread_delete(t));
            EXPECT_EQ(1, ORX_MonitoringEventTaskExecutor_delete(x));
            return t != nullptr;
        },
        options);
    EXPECT_TRUE(r.completed);
    EXPECT_GT(r.failurePoints, 3);
}

/* ---- Property lists ------------------------------------------------------------ */

struct PropertyCase {
    const char *name;
    uint8_t propagate;
    bool published;
};

class PropertyFilterTest : public ::testing::TestWithParam<PropertyCase> {};

TEST_P(PropertyFilterTest, PublishesOnlyPropagatedHarmlessProperties)
{
    const PropertyCase &c = GetParam();
    DDS_Monitoring_Property_t p{};
    p.name = const_cast<char *>(c.name);
    p.value = const_cast<char *>("v");
    p.propagate = c.propagate;
    EXPECT_EQ(zeph::monitoring::detail::isPropertyPublishable(&p), c.published) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Names, PropertyFilterTest,
    ::testing::Values(PropertyCase{"app.color", 1, true}, PropertyCase{"app.color", 0, false},
                      PropertyCase{"dds.sec.auth.identity_ca", 1, false},
                      PropertyCase{"DDS.SEC.access.permissions", 1, false}, PropertyCase{"dds.security_mode", 1, true},
                      PropertyCase{"dds.data_writer.history.odbc_plugin.builtin.password", 1, false},
                      PropertyCase{"my.Password.store", 1, false}, PropertyCase{"tls.private_key", 1, false},
                      PropertyCase{"tls.PRIVATE_KEY_file", 1, false}, PropertyCase{"", 1, true}));

TEST_F(EventTaskExecutorTest, PropertyGroupLeavesWithoutSecretsOrLocalProperties)
{
    FakeEntity participant;
    ORX_MonitoringResource *p = add(PART, "P", root_, &participant);
    ASSERT_NE(p, nullptr);
    /* The participant's property group, by its id. */
    const DDS_Monitoring_MetricGroupInfo *groups = DDS_Monitoring_Participant_get_metric_group_info();
    const uint32_t eventGroups = DDS_Monitoring_Participant_get_resource_info()->event_group_count;
    uint32_t propertyGroup = eventGroups;
    for (uint32_t i = 0; i < eventGroups; ++i) {
        if (groups[i].group_id == zeph::xcdr::detail::hashedId("qos_property")) propertyGroup = i;
    }
    ASSERT_LT(propertyGroup, eventGroups);

    struct {
        const char *name;
        uint8_t propagate;
    } given[] = {{"app.region", 1},
                 {"app.local_only", 0},
                 {"dds.sec.auth.private_key", 1},
                 {"dds.sec.crypto.rtps_psk_secret_passphrase", 1},
                 {"db.password", 1},
                 {"key.private_key_file", 1},
                 {"app.zone", 1}};
    std::vector<DDS_Monitoring_Property_t> elements;
    for (const auto &g : given) {
        DDS_Monitoring_Property_t e{};
        e.name = const_cast<char *>(g.name);
        e.value = const_cast<char *>("secret");
        e.propagate = g.propagate;
        elements.push_back(e);
    }
    DDS_Monitoring_PropertyQosPolicy policy{};
    DDS_Monitoring_Property_tSeq_initialize(&policy.value);
    ASSERT_TRUE(DDS_Monitoring_Property_tSeq_loan_contiguous(&policy.value, elements.data(), (int32_t)elements.size(),
                                                             (int32_t)elements.size()));
    ASSERT_EQ(1,
              ORX_MonitoringEventTaskExecutor_postTask(executor_, p, propertyGroup, PART, &policy, p->concurrency_index,
                                                       ORX_MONITORING_EVENT_TASK_KIND_METRIC, 0));
    DDS_Monitoring_Property_tSeq_unloan(&policy.value);

    std::vector<Seen> seen;
    ASSERT_TRUE(receive(reader_, &seen, [](const std::vector<Seen> &s) {
        for (const Seen &e : s) {
            if (e.hasProperties) return true;
        }
        return false;
    })) << logtest::allLogged();
    for (const Seen &e : seen) {
        if (e.hasProperties) {
            EXPECT_EQ(e.properties, (std::vector<std::string>{"app.region", "app.zone"}));
        }
    }
}

/* ---- The snapshot thread ------------------------------------------------------------ */

TEST_F(EventTaskExecutorTest, NewReaderGetsTheRegistryFirstThenEveryResource)
{
    FakeEntity participant, publisher;
    ORX_MonitoringResource *p = add(PART, "P", root_, &participant);
    ORX_MonitoringResource *b = add(PUB, "B", p, &publisher);
    ASSERT_TRUE(p != nullptr && b != nullptr);
    const DDS_Duration_t period = {0, 300000000u};
    snapshotThread_ = ORX_MonitoringEventSnapshotThread_new(registry_, executor_, DDS_DataWriter_of(writerEntity_),
                                                            &period, &settings_.thread_settings);
    ASSERT_NE(snapshotThread_, nullptr);
    /* The reader matched before the thread started: a first round. */
    ASSERT_TRUE(
        testsupport::pollUntil([&] { return __atomic_load_n(&snapshotThread_->rounds, __ATOMIC_ACQUIRE) >= 1; }));

    DDS_Monitoring_EventDataReader *late = addReader();
    ASSERT_NE(late, nullptr);
    ASSERT_TRUE(testsupport::pollUntil([&] {
        return __atomic_load_n(&snapshotThread_->rounds, __ATOMIC_ACQUIRE) >= 2;
    })) << logtest::allLogged();
    std::vector<Seen> seen;
    ASSERT_TRUE(receive(late, &seen, [](const std::vector<Seen> &s) {
        return countIf(s, isRegistry) >= 1 && countIf(s, isMetricSnapshot) >= 3;
    })) << logtest::allLogged();
    /* The late reader's first sample of the round is the registry, which
     * lists parents before their descendants. */
    size_t first = 0;
    while (first < seen.size() && !seen[first].snapshot) ++first;
    ASSERT_LT(first, seen.size());
    ASSERT_TRUE(seen[first].hasRegistry);
    EXPECT_EQ(seen[first].registryNames, (std::vector<std::string>{"A", "P", "B"}));
    /* Then one metric snapshot per resource: the root, P and B (queue
     * order decides theirs). */
    std::vector<uint32_t> classes;
    for (size_t i = first + 1; i < seen.size() && classes.size() < 3; ++i) {
        if (isMetricSnapshot(seen[i])) classes.push_back(seen[i].d);
    }
    std::sort(classes.begin(), classes.end());
    EXPECT_EQ(classes, (std::vector<uint32_t>{PART, PUB, APP}));
}

TEST_F(EventTaskExecutorTest, FinalizationDuringALongPeriodReturns)
{
    const DDS_Duration_t period = {60, 0u};
    snapshotThread_ = ORX_MonitoringEventSnapshotThread_new(registry_, executor_, DDS_DataWriter_of(writerEntity_),
                                                            &period, &settings_.thread_settings);
    ASSERT_NE(snapshotThread_, nullptr);
    /* The thread has seen the matched reader and waits the period. */
    ASSERT_TRUE(testsupport::pollUntil([&] {
        return __atomic_load_n(&snapshotThread_->phase, __ATOMIC_ACQUIRE) == ORX_MONITORING_EVENT_SNAPSHOT_PHASE_PERIOD;
    }));
    EXPECT_EQ(1, ORX_MonitoringEventSnapshotThread_delete(snapshotThread_)) << logtest::allLogged();
    snapshotThread_ = nullptr;
}

TEST_F(EventTaskExecutorTest, RegistrySnapshotDuringThePeriodVoidsTheRound)
{
    const DDS_Duration_t period = {1, 0u};
    snapshotThread_ = ORX_MonitoringEventSnapshotThread_new(registry_, executor_, DDS_DataWriter_of(writerEntity_),
                                                            &period, &settings_.thread_settings);
    ASSERT_NE(snapshotThread_, nullptr);
    /* The matched reader started a round: the epoch is remembered. */
    ASSERT_TRUE(testsupport::pollUntil([&] {
        return __atomic_load_n(&snapshotThread_->phase, __ATOMIC_ACQUIRE) == ORX_MONITORING_EVENT_SNAPSHOT_PHASE_PERIOD;
    }));
    /* A remote request's registry snapshot, under the library lock. */
    ASSERT_EQ(ORX_MONITORING_LOCK_OK, ORX_Monitoring_lockI(ORX_MONITORING_LOCK_KIND_LIBRARY, 0, 1, 1, nullptr));
    ASSERT_EQ(1, ORX_MonitoringEventTaskExecutor_postResourceSnapshotTask(executor_, registry_));
    ASSERT_EQ(ORX_MONITORING_LOCK_OK, ORX_Monitoring_unlockI(ORX_MONITORING_LOCK_KIND_LIBRARY, 0, 1));
    ASSERT_TRUE(
        testsupport::pollUntil([&] { return __atomic_load_n(&snapshotThread_->skipped, __ATOMIC_ACQUIRE) == 1u; }));
    EXPECT_EQ(0u, __atomic_load_n(&snapshotThread_->rounds, __ATOMIC_ACQUIRE));
    std::vector<Seen> seen;
    ASSERT_TRUE(receive(reader_, &seen, [](const std::vector<Seen> &s) { return countIf(s, isRegistry) == 1; }));
    EXPECT_EQ(registry_->snapshot_epoch, 1u);
}

TEST_F(EventTaskExecutorTest, SnapshotThreadRefusesBadSettings)
{
    const DDS_Duration_t good = {1, 0u};
    const DDS_Duration_t negative = {-1, 0u};
    const DDS_Duration_t badNanoseconds = {1, 1000000000u};
    DDS_DataWriter *writer = DDS_DataWriter_of(writerEntity_);
    EXPECT_EQ(nullptr, ORX_MonitoringEventSnapshotThread_new(registry_, executor_, writer, &negative,
                                                             &settings_.thread_settings));
    EXPECT_EQ(nullptr, ORX_MonitoringEventSnapshotThread_new(registry_, executor_, writer, &badNanoseconds,
                                                             &settings_.thread_settings));
    EXPECT_EQ(nullptr,
              ORX_MonitoringEventSnapshotThread_new(registry_, nullptr, writer, &good, &settings_.thread_settings));
    DDS_Monitoring_ThreadSettings_t settings{};
    ASSERT_TRUE(DDS_Monitoring_ThreadSettings_t_initialize(&settings));
    settings.stack_size = -1;
    ASSERT_TRUE(DDS_LongSeq_set_length(&settings.cpu_list, 1));
    *DDS_LongSeq_get_reference(&settings.cpu_list, 0) = 5000; /* no such CPU */
    EXPECT_EQ(nullptr, ORX_MonitoringEventSnapshotThread_new(registry_, executor_, writer, &good, &settings));
    EXPECT_TRUE(logtest::logged("CPU Bitmap")) << logtest::allLogged();
    DDS_Monitoring_ThreadSettings_t_finalize(&settings);
}

} // namespace
