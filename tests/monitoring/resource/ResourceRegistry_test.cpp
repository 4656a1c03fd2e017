/* The resource registry: assert returns the one resource of an entity, the
 * flat list keeps parents before descendants, deletion removes a subtree
 * with one removal event and waits for the periodic collector, and
 * deleteResourceChildren keeps the listed classes. */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <thread>

#include "osapi/concurrency/Semaphore.h"
#include "support/Poll.h"
#include "ResourceTestSupport.h"

namespace {

using restest::RegistryFixture;

using restest::PART;
using restest::PUB;
using restest::SUB;
using restest::TOPIC;
using restest::WRITER;

TEST_F(RegistryFixture, AssertReturnsTheExistingResourceWithoutASecondEvent)
{
    ORX_MonitoringResource *app = makeRoot("A");
    const uint8_t user[16] = {7};
    ORX_MonitoringResource *p = add(PART, "P", app, &entities_[0], user);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(executor_.count("create"), 1);
    EXPECT_EQ(executor_.count("snapshot"), 1);
    EXPECT_EQ(add(PART, "P", app, &entities_[0], user), p);
    EXPECT_EQ(executor_.count("create"), 1);
    /* another entity pointer: another resource */
    ORX_MonitoringResource *q = add(PART, "P", app, &entities_[1], user);
    ASSERT_NE(q, nullptr);
    EXPECT_NE(q, p);
    EXPECT_EQ(ORX_MonitoringResourceRegistry_findResource(registry_, p->guid), p);
    EXPECT_EQ(ORX_MonitoringResourceRegistry_findResource(registry_, q->guid), q);
    EXPECT_EQ(DDS_Monitoring_GUID_tSeq_get_length(&app->children_guids), 2);
    EXPECT_EQ(VRAKInlineList_getSize(&registry_->resource_list), 3);
    logtest::ScopedSilence quiet;
    EXPECT_EQ(ORX_MonitoringResourceRegistry_findResource(registry_, nullptr), nullptr);
}

TEST_F(RegistryFixture, ListKeepsParentsBeforeDescendantsNewestSiblingFirst)
{
    ORX_MonitoringResource *app = makeRoot("A");
    ORX_MonitoringResource *p = add(PART, "P", app, &entities_[0]);
    ORX_MonitoringResource *b = add(PUB, "B", p, &entities_[1]);
    add(WRITER, "W1", b, &entities_[2]);
    add(TOPIC, "T", p, &entities_[3]);
    add(WRITER, "W2", b, &entities_[4]);
    EXPECT_EQ(listNames(), (std::vector<std::string>{"A", "P", "T", "B", "W2", "W1"}));
    /* children chain in creation order */
    EXPECT_STREQ(p->first_child->name, "B");
    EXPECT_STREQ(p->last_child->name, "T");

    ASSERT_TRUE(ORX_MonitoringResourceRegistry_refreshSampleSequence(registry_));
    EXPECT_EQ(registry_->snapshot_epoch, 1u);
    DDS_Monitoring_ResourceReferenceSeq *seq = &registry_->registry_sample.resources;
    ASSERT_EQ(DDS_Monitoring_ResourceReferenceSeq_get_length(seq), 6);
    const std::vector<std::string> order = listNames();
    for (int32_t i = 0; i < 6; ++i) {
        DDS_Monitoring_Resource *r = *DDS_Monitoring_ResourceReferenceSeq_get_reference(seq, i);
        EXPECT_EQ(order[(size_t)i], r->name);
    }
    DDS_Monitoring_Resource *second = *DDS_Monitoring_ResourceReferenceSeq_get_reference(seq, 1);
    EXPECT_EQ(memcmp(second->guid, p->guid, 16), 0);
    EXPECT_EQ(DDS_Monitoring_GUID_tSeq_get_length(&second->children_guids), 2);
}

TEST_F(RegistryFixture, DeleteRemovesTheSubtreeWithOneRemovalEvent)
{
    ORX_MonitoringResource *app = makeRoot("A");
    ORX_MonitoringResource *p = add(PART, "P", app, &entities_[0]);
    ORX_MonitoringResource *b = add(PUB, "B", p, &entities_[1]);
    add(WRITER, "W1", b, &entities_[2]);
    add(WRITER, "W2", b, &entities_[3]);
    ORX_MonitoringResource *t = add(TOPIC, "T", p, &entities_[4]);
    uint8_t guid[16];
    memcpy(guid, b->guid, 16);
    const uint32_t index = b->concurrency_index;
    ASSERT_TRUE(ORX_MonitoringResourceRegistry_deleteResource(registry_, b, 1, app, &poster_));
    EXPECT_EQ(executor_.count("delete"), 1);
    EXPECT_EQ(memcmp(executor_.posted.back().guid, guid, 16), 0);
    EXPECT_EQ(executor_.posted.back().concurrencyIndex, index);
    EXPECT_EQ(listNames(), (std::vector<std::string>{"A", "P", "T"}));
    EXPECT_EQ(ORX_MonitoringResourceRegistry_findResource(registry_, guid), nullptr);
    ASSERT_EQ(DDS_Monitoring_GUID_tSeq_get_length(&p->children_guids), 1);
    EXPECT_EQ(memcmp(*DDS_Monitoring_GUID_tSeq_get_reference(&p->children_guids, 0), t->guid, 16), 0);
    EXPECT_EQ(p->first_child, t);
    EXPECT_EQ(p->last_child, t);
    EXPECT_EQ(t->previous_sibling, nullptr);
}

TEST_F(RegistryFixture, DeleteChildrenKeepsTheListedClasses)
{
    ORX_MonitoringResource *app = makeRoot("A");
    ORX_MonitoringResource *p = add(PART, "P", app, &entities_[0]);
    ORX_MonitoringResource *b = add(PUB, "B", p, &entities_[1]);
    add(WRITER, "W", b, &entities_[2]);
    add(TOPIC, "T", p, &entities_[3]);
    add(SUB, "S", p, &entities_[4]);
    DDS_UnsignedLongSeq keep;
    DDS_UnsignedLongSeq_initialize(&keep);
    DDS_UnsignedLongSeq_set_length(&keep, 1);
    *DDS_UnsignedLongSeq_get_reference(&keep, 0) = PUB;
    ASSERT_TRUE(ORX_MonitoringResourceRegistry_deleteResourceChildren(registry_, p, 1, app, &poster_, &keep));
    EXPECT_EQ(listNames(), (std::vector<std::string>{"A", "P", "B", "W"}));
    EXPECT_EQ(executor_.count("delete"), 2);
    EXPECT_EQ(DDS_Monitoring_GUID_tSeq_get_length(&p->children_guids), 1);
    /* without a keep list every child goes and the sequence is emptied */
    ASSERT_TRUE(ORX_MonitoringResourceRegistry_deleteResourceChildren(registry_, p, 0, app, &poster_, nullptr));
    EXPECT_EQ(listNames(), (std::vector<std::string>{"A", "P"}));
    EXPECT_EQ(DDS_Monitoring_GUID_tSeq_get_maximum(&p->children_guids), 0);
    EXPECT_EQ(p->first_child, nullptr);
    DDS_UnsignedLongSeq_finalize(&keep);
}

TEST_F(RegistryFixture, RequiredHandlesOfOtherOwnersOrNilStayZero)
{
    ORX_MonitoringResource *app = makeRoot("A");
    ORX_MonitoringResource *p = add(PART, "P", app, &entities_[0]);
    ORX_MonitoringResource *t = add(TOPIC, "T", p, &entities_[1]);
    int otherOwner = 0;
    const ORX_MonitoringResourceHandle handles[] = {
        {&restest::g_handleOwner, t, t->concurrency_index}, {nullptr, nullptr, 0}, {&otherOwner, t, 0}};
    const ORX_MonitoringResourceHandleSeq required{handles, 3};
    ORX_MonitoringResource *w = ORX_MonitoringResourceRegistry_assertResource(
        registry_, nullptr, WRITER, "W", &entities_[2], p, &required, nullptr, 0, app, nullptr);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(DDS_Monitoring_GUID_tSeq_get_length(&w->required_guids), 3);
    static const uint8_t kZero[16] = {0};
    EXPECT_EQ(memcmp(*DDS_Monitoring_GUID_tSeq_get_reference(&w->required_guids, 0), t->guid, 16), 0);
    EXPECT_EQ(memcmp(*DDS_Monitoring_GUID_tSeq_get_reference(&w->required_guids, 1), kZero, 16), 0);
    EXPECT_EQ(memcmp(*DDS_Monitoring_GUID_tSeq_get_reference(&w->required_guids, 2), kZero, 16), 0);
}

TEST_F(RegistryFixture, FailedCreationEventDeletesTheHalfBuiltResource)
{
    ORX_MonitoringResource *app = makeRoot("A");
    executor_.failKind = "create";
    logtest::ScopedSilence quiet;
    EXPECT_EQ(add(PART, "P", app, &entities_[0]), nullptr);
    EXPECT_EQ(listNames(), std::vector<std::string>{"A"});
    EXPECT_EQ(DDS_Monitoring_GUID_tSeq_get_length(&app->children_guids), 0);
    EXPECT_EQ(app->first_child, nullptr);
}

TEST_F(RegistryFixture, DeleteWaitsForTheCollectorsLockAndMutex)
{
    ORX_MonitoringResource *app = makeRoot("A");
    ORX_MonitoringResource *p = add(PART, "P", app, &entities_[0]);
    ORXOsapiSemaphore *collector = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_MUTEX, nullptr);
    ASSERT_NE(collector, nullptr);
    registry_->collector_mutex = collector;

    /* the collector's walk holds P */
    ORX_MonitoringResource *first =
        ORX_MonitoringResourceRegistry_getFirstResource(registry_, 1, ORX_MONITORING_RESOURCE_LOCK_OWNER_PERIODIC);
    ASSERT_EQ(first, app);
    ASSERT_TRUE(ORX_MonitoringResourceRegistry_takeMutex(registry_));
    ORX_MonitoringResource_unlock(first, ORX_MONITORING_RESOURCE_LOCK_OWNER_PERIODIC);
    ORX_MonitoringResource *held = ORX_MonitoringResourceRegistry_getNextResource(
        registry_, first, 1, ORX_MONITORING_RESOURCE_LOCK_OWNER_PERIODIC, 1);
    ORX_MonitoringResourceRegistry_giveMutex(registry_);
    ASSERT_EQ(held, p);
    ASSERT_EQ(ORXOsapiSemaphore_take(collector, nullptr), ORX_OSAPI_SEMAPHORE_STATUS_OK);

    std::atomic<bool> deleted{false};
    std::thread deleter([&] {
        EXPECT_TRUE(ORX_MonitoringResourceRegistry_deleteResource(registry_, p, 1, app, &poster_));
        deleted = true;
    });
    /* still listed while locked */
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    EXPECT_FALSE(deleted.load());
    EXPECT_EQ(VRAKInlineList_getSize(&registry_->resource_list), 2);
    ASSERT_TRUE(ORX_MonitoringResourceRegistry_takeMutex(registry_));
    ORX_MonitoringResource_unlock(held, ORX_MONITORING_RESOURCE_LOCK_OWNER_PERIODIC);
    ORX_MonitoringResourceRegistry_giveMutex(registry_);
    /* out of the lists, but not freed while the collector's mutex is held */
    EXPECT_TRUE(testsupport::pollUntil([&] { return executor_.count("delete") == 1; }));
    EXPECT_FALSE(deleted.load());
    ORXOsapiSemaphore_give(collector);
    deleter.join();
    EXPECT_TRUE(deleted.load());
    EXPECT_EQ(listNames(), std::vector<std::string>{"A"});
    registry_->collector_mutex = nullptr;
    ORXOsapiSemaphore_delete(collector);
}

TEST(RegistryEnvironment, EmptyValueEnablesObservablesInConfiguration)
{
    ASSERT_EQ(setenv(ORX_MONITORING_ENABLE_OBSERVABLES_ENV, "", 1), 0);
    ORX_MonitoringResourceRegistry *r = ORX_MonitoringResourceRegistry_new(nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->observables_in_configuration, 1);
    ORX_MonitoringResourceRegistry_delete(r);
    ASSERT_EQ(unsetenv(ORX_MONITORING_ENABLE_OBSERVABLES_ENV), 0);
    r = ORX_MonitoringResourceRegistry_new(nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->observables_in_configuration, 0);
    ORX_MonitoringResourceRegistry_delete(r);
}

} // namespace
