/* The registry under several threads: eight threads assert, look up and
 * delete entities of one participant while another walks the list as the
 * periodic collector does, locking each resource. Tree changes are
 * serialised by a library lock, as the monitoring class does; lookups by
 * GUID take only the registry mutex. */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "ResourceTestSupport.h"

namespace {

using RegistryThreads = restest::RegistryFixture;

TEST_F(RegistryThreads, EightThreadsAssertLookUpAndDeleteWhileTheListIsWalked)
{
    ORX_MonitoringResource *app = makeRoot("A");
    ORX_MonitoringResource *p = add(ORX_MONITORING_RESOURCE_CLASS_ID_PARTICIPANT, "P", app, &entities_[0]);
    ASSERT_NE(p, nullptr);
    std::mutex libraryLock;
    std::atomic<bool> stop{false};
    std::atomic<int> walks{0};
    std::atomic<int> failures{0};

    std::thread walker([&] {
        while (!stop.load()) {
            int seen = 0;
            ORX_MonitoringResource *r = ORX_MonitoringResourceRegistry_getFirstResource(
                registry_, 1, ORX_MONITORING_RESOURCE_LOCK_OWNER_PERIODIC);
            while (r != nullptr) {
                seen += r->class_id != 0 ? 1 : 0; /* the collector reads the locked resource */
                if (!ORX_MonitoringResourceRegistry_takeMutex(registry_)) {
                    failures++;
                    break;
                }
                ORX_MonitoringResource_unlock(r, ORX_MONITORING_RESOURCE_LOCK_OWNER_PERIODIC);
                r = ORX_MonitoringResourceRegistry_getNextResource(registry_, r, 1,
                                                                   ORX_MONITORING_RESOURCE_LOCK_OWNER_PERIODIC, 1);
                ORX_MonitoringResourceRegistry_giveMutex(registry_);
            }
            if (seen < 2) {
                failures++;
            }
            walks++;
        }
    });

    constexpr int kThreads = 8;
    constexpr int kRounds = 40;
    std::vector<char> entities(kThreads * 4);
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                const std::string name = "W" + std::to_string(t);
                ORX_MonitoringResource *pub = nullptr;
                ORX_MonitoringResource *w = nullptr;
                {
                    std::lock_guard<std::mutex> g(libraryLock);
                    pub = add(ORX_MONITORING_RESOURCE_CLASS_ID_PUBLISHER, name.c_str(), p, &entities[t * 4]);
                    w = pub != nullptr
                            ? add(ORX_MONITORING_RESOURCE_CLASS_ID_DATA_WRITER, name.c_str(), pub, &entities[t * 4 + 1])
                            : nullptr;
                }
                if (w == nullptr) {
                    failures++;
                    return;
                }
                uint8_t guid[16];
                memcpy(guid, w->guid, 16);
                /* lookups without the library lock */
                if (ORX_MonitoringResourceRegistry_findResource(registry_, guid) != w ||
                    ORX_MonitoringResourceRegistry_findResource(registry_, p->guid) != p) {
                    failures++;
                }
                {
                    std::lock_guard<std::mutex> g(libraryLock);
                    if (!ORX_MonitoringResourceRegistry_deleteResource(registry_, pub, 1, app, &poster_)) {
                        failures++;
                    }
                }
                if (ORX_MonitoringResourceRegistry_findResource(registry_, guid) != nullptr) {
                    failures++;
                }
            }
        });
    }
    for (std::thread &w : workers) {
        w.join();
    }
    stop = true;
    walker.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_GT(walks.load(), 0);
    EXPECT_EQ(executor_.count("delete"), kThreads * kRounds);
    EXPECT_EQ(executor_.count("create"), kThreads * kRounds * 2 + 1);
    EXPECT_EQ(listNames(), (std::vector<std::string>{"A", "P"}));
    EXPECT_EQ(DDS_Monitoring_GUID_tSeq_get_length(&p->children_guids), 0);
}

} // namespace
