/* Workers of several threads use one configurator at once: readers walk
 * the installed plug-ins (with and without the table area) and populate
 * locators while the test thread sets plug-ins up, cleans them up and runs
 * the database's clean-up. Each thread has its own worker and so its own
 * cursors. Run under ThreadSanitizer by the threaded leg of the suite. */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "netio/configurator/Configurator.h"
#include "netio/configurator/ConfiguratorTestSupport.h"
#include "netio/configurator/ConfiguratorUtil.h"

namespace {

using faketransport::Fake;

class ConfiguratorThreadsTest : public cfgtest::ConfiguratorFixture {};

TEST_F(ConfiguratorThreadsTest, ReadersWhileSetUpAndCleanUpRun)
{
    ORXNetioLog_g_instrumentationMask = 0; /* stale references are expected */
    Fake *steady = fake(1, "udpv4", {"10.0.0.5", "10.0.0.6"});
    ASSERT_EQ(ORXNetioConfiguratorUtil_setupTransportPlugin(nullptr, configurator_, "lan", nullptr,
                                                            faketransport::plugin(steady), worker_),
              1);
    Fake *coming = fake(2, "udpv6", {"fe80::1"}, 128);
    std::atomic<bool> stop{false};
    std::atomic<int> readerFailures{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&, r] {
            VRAKWorker *w = VRAKWorkerFactory_createWorker(factory_, r == 0 ? "r0" : "rn");
            if (w == nullptr) {
                ++readerFailures;
                return;
            }
            while (!stop.load()) {
                ORXNetioLocator locators[8];
                int32_t count = 0, excess = 0;
                if (!ORXNetioConfigurator_populateUnicastLocators(configurator_, &excess, &count, locators, 8, "", 7400,
                                                                  "", w)) {
                    ++readerFailures;
                }
                /* The steady plug-in's two interfaces are always there. */
                if (count < 2) {
                    ++readerFailures;
                }
                if (ORXNetioConfigurator_getTransportClassFromAlias(configurator_, "lan", w) != 1) {
                    ++readerFailures;
                }
                int32_t size = 0;
                (void)ORXNetioConfigurator_getMinMaxMessageSize(configurator_, "", &size, w);
                (void)ORXNetioConfigurator_hasMulticastInterface(configurator_, w);
            }
            VRAKWorkerFactory_destroyWorkerEx(factory_, w, w);
        });
    }
    for (int i = 0; i < 300; ++i) {
        VRAKWeakReference wr = VRAK_WEAK_REFERENCE_INITIALIZER;
        ASSERT_EQ(ORXNetioConfiguratorUtil_setupTransportPlugin(&wr, configurator_, "wan", nullptr,
                                                                faketransport::plugin(coming), worker_),
                  1);
        ASSERT_EQ(ORXNetioConfiguratorUtil_cleanupTransportPlugin(configurator_, &wr, worker_), 1);
        if (i % 10 == 0) {
            cleanup();
        }
    }
    stop.store(true);
    for (std::thread &t : readers) {
        t.join();
    }
    EXPECT_EQ(readerFailures.load(), 0);
    EXPECT_EQ(installed().size(), 1u);
}

} // namespace
