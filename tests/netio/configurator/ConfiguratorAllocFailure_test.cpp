/* Every allocation failure while a configurator is made, given plug-ins
 * with their routes, asked for locators and taken down again: nothing
 * leaks, a failed creation leaves nothing to the caller (its tables go with
 * the database's clean-up), and a failed set-up leaves no trace in the
 * configurator. */
#include <gtest/gtest.h>

#include <string.h>

#include "netio/configurator/Configurator.h"
#include "netio/configurator/ConfiguratorUtil.h"
#include "support/AllocFailureWalk.h"
#include "support/FakeTransport.h"
#include "transport/udp/UdpProperty.h"
#include "vrak/database/Database.h"
#include "vrak/table/Cursor.h"
#include "vrak/worker/Worker.h"

namespace {

// Runs a configurator's whole life as one repeatable attempt, which allocwalk::walk calls with
// allocations failing along the way. An attempt makes a database, a configurator and one plug-in,
// uses them, takes them down and reports whether the set-up got through. The factory, worker,
// database exclusive area and fake plug-in belong to the fixture and outlast the attempts. Within
// an attempt the order matters: the plug-in is cleaned up first, then the configurator is shut
// down, the database drained, and only then are the two deleted.
class ConfiguratorAllocFailure : public ::testing::Test {
protected:
    void SetUp() override
    {
        factory_ = VRAKWorkerFactory_new(1024);
        ASSERT_NE(factory_, nullptr);
        worker_ = VRAKWorkerFactory_createWorker(factory_, "main");
        ASSERT_NE(worker_, nullptr);
        databaseEa_ = VRAKWorkerFactory_createExclusiveAreaEx(factory_, 100, "database");
        ASSERT_NE(databaseEa_, nullptr);
        faketransport::Config config;
        config.classId = 1;
        config.className = "udpv4";
        config.interfaces.push_back(faketransport::makeInterface(1, "10.0.0.5"));
        config.interfaces.push_back(faketransport::makeInterface(1, "10.0.0.6"));
        fake_ = faketransport::create(config);
    }
    void TearDown() override
    {
        faketransport::destroy(fake_);
        // The area was made by the factory, so it is given back before the factory goes.
        VRAKWorkerFactory_destroyExclusiveArea(factory_, databaseEa_);
        VRAKWorkerFactory_delete(factory_);
    }

    int32_t recordCount(ORXNetioConfigurator *c, int table)
    {
        VRAKCursor *cursor = nullptr;
        // A cursor that cannot be started gives -1, so a caller expecting 0 does not mistake the
        // failure for an empty table.
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(c->cursorPerWorker[table], &cursor, nullptr, worker_)) {
            return -1;
        }
        int32_t n = 0;
        VRAKCursor_gotoTopFnc(cursor);
        while (VRAKCursor_gotoNextFnc(cursor)) {
            ++n;
        }
        VRAKCursor_finish(cursor);
        return n;
    }

    /* What the configurator is used for between set-up and clean-up. */
    void use(ORXNetioConfigurator *c)
    {
        ORXNetioLocator locators[4];
        // Most results below are dropped, since a call may fail for want of memory; the checks
        // after clean-up look at what is left behind.
        int32_t count = 0, excess = 0;
        (void)ORXNetioConfigurator_populateUnicastLocators(c, &excess, &count, locators, 4, "udpv4", 7400, "", worker_);
        (void)ORXNetioConfigurator_populateLocatorsFromLocatorString(
            c, &excess, &count, locators, 4, "lan://1.2.3.4#5.6.7.8", 7400, "", nullptr, worker_);
        const ORXNetioConfiguratorPopulateOptions keep = {1, 1, 0, 1};
        (void)ORXNetioConfigurator_populateLocatorsFromAddressString(c, &excess, &count, locators, 4, "10.1.1.1", 7400,
                                                                     "", "", &keep, worker_);
        // The array was never initialized here, so only the first count entries may be finalized;
        // later ones can hold stray pointers.
        for (int32_t i = 0; i < count; ++i) {
            ORXNetioLocator_finalize(&locators[i]);
        }
        ORXNetioConfiguratorTransportClassIdList list;
        (void)ORXNetioConfigurator_getTransportClassIdListFromString(c, &list, "udpv4,lan", worker_);
        int32_t size = 0;
        (void)ORXNetioConfigurator_getMinMaxMessageSize(c, "lan", &size, worker_);
        (void)ORXNetioConfigurator_addDefaultRoutes(c, worker_);
        (void)ORXNetioConfigurator_removeDefaultRoutes(c, worker_);
        // count is reused for the entry ports, so this has to come after the loop that finalizes
        // the locators by it.
        ORXNetioLocatorInfo infos[4];
        (void)ORXNetioConfiguratorUtil_populateEntryports(c, infos, &count, 4, "udpv4", 7400, 0, worker_);
    }

    /* Clean-up passes until the database is empty; false when it never is. */
    bool drain(VRAKDatabase *database)
    {
        // One pass may fail or leave work over, so both end in another try. The limit of ten turns
        // a database that never empties into a test failure instead of an endless loop.
        for (int i = 0; i < 10; ++i) {
            int32_t finished = 0;
            if (VRAKDatabase_cleanup(database, &finished, worker_) && finished) {
                return true;
            }
        }
        return false;
    }

    enum class Kind { Fake, Udpv4, Intra };

    bool attempt(Kind kind)
    {
        const VRAKDatabaseProperty property = {{1, -1, -1}, 5, 4, 1, -1};
        VRAKDatabase *database = VRAKDatabase_new(factory_, databaseEa_, &property, worker_);
        // Nothing exists yet that would need taking down. Later failures only clear ok and go on
        // to the shared teardown below.
        if (database == nullptr) {
            return false;
        }
        VRAKExclusiveArea *tableEa = VRAKDatabase_createExclusiveAreaEx(database, 10, "cfg", worker_);
        bool ok = tableEa != nullptr;
        ORXNetioConfigurator *c = nullptr;
        if (ok) {
            ORXNetioConfiguratorProperty p = ORX_NETIO_CONFIGURATOR_PROPERTY_DEFAULT;
            p.installedPluginsAllocation = {1, -1, -1};
            p.destinationRoutingAllocation = {1, -1, -1};
            p.entryportRoutingAllocation = {1, -1, -1};
            c = ORXNetioConfigurator_new(&p, database, tableEa, nullptr, worker_);
            ok = c != nullptr;
        }
        if (ok) {
            VRAKWeakReference wr = VRAK_WEAK_REFERENCE_INITIALIZER;
            // Stays null for the fake plug-in, which the fixture owns and the next attempt uses
            // again. The other two kinds have their plug-in made by the set-up call, and the
            // attempt must delete it.
            ZEPH_Transport_Plugin *made = nullptr;
            if (kind == Kind::Intra) {
                uint8_t network[16] = {0};
                made = ORXNetioConfiguratorUtil_setupIntraPlugin(&wr, network, c, 1, 2, 3, "lan", nullptr, worker_);
                ok = made != nullptr;
            } else if (kind == Kind::Udpv4) {
                ZEPH_Transport_UDP_Property up;
                ORXNetioConfiguratorUtil_getDefaultUdpProperty(&up, 1);
                up.disable_interface_tracking = 1;
                made = ORXNetioConfiguratorUtil_setupUDPv4Plugin(&wr, c, nullptr, "lan", &up, worker_);
                ok = made != nullptr;
            } else {
                // This set-up takes an existing plug-in and reports 1 for success, where the other
                // two return the plug-in they made.
                ok = ORXNetioConfiguratorUtil_setupTransportPlugin(&wr, c, "lan", nullptr, faketransport::plugin(fake_),
                                                                   worker_) == 1;
            }
            if (ok) {
                use(c);
                // An allocation may already have failed inside use; taking the plug-in out must
                // succeed all the same.
                EXPECT_EQ(ORXNetioConfiguratorUtil_cleanupTransportPlugin(c, &wr, worker_), 1);
            }
            /* Set up or not, nothing of the plug-in stays. */
            EXPECT_EQ(recordCount(c, 0), 0);
            EXPECT_EQ(recordCount(c, 1), 0);
            EXPECT_EQ(recordCount(c, 2), 0);
            // The plug-in goes only after the configurator has let go of it and its records are
            // gone.
            if (made != nullptr) {
                ZEPH_Transport_Plugin_delete(made, worker_);
            }
            // Needed even when no plug-in was set up, because the configurator itself exists.
            EXPECT_EQ(ORXNetioConfigurator_shutdown(c, worker_), 1);
        }
        if (tableEa != nullptr) {
            VRAKDatabase_destroyExclusiveArea(database, tableEa);
        }
        // Runs after the shutdown, and also when no configurator could be made, since its tables
        // may then still await the clean-up.
        EXPECT_TRUE(drain(database));
        if (c != nullptr) {
            // The stopped state is expected once the drain is over, so the configurator is deleted
            // here and not right after its shutdown.
            EXPECT_EQ(c->state, ORX_NETIO_CONFIGURATOR_STATE_STOPPED);
            ORXNetioConfigurator_delete(c, worker_);
        }
        EXPECT_EQ(VRAKDatabase_delete(database, worker_), 1);
        // Tells only whether the set-up got through; a failure inside use does not change it.
        return ok;
    }

    VRAKWorkerFactory *factory_ = nullptr;
    VRAKWorker *worker_ = nullptr;
    VRAKExclusiveArea *databaseEa_ = nullptr;
    faketransport::Fake *fake_ = nullptr;
};

TEST_F(ConfiguratorAllocFailure, LifecycleWithAFakePlugin)
{
    const allocwalk::Result r = allocwalk::walk([this] { return attempt(Kind::Fake); });
    EXPECT_TRUE(r.completed);
    // The lower bound catches a walk that completes after failing hardly any allocations, which
    // would prove little.
    EXPECT_GT(r.failurePoints, 20);
}

TEST_F(ConfiguratorAllocFailure, LifecycleWithTheUdpv4Transport)
{
    allocwalk::Options options;
    // Keeps the failures to the thread that runs the attempt.
    options.callingThreadOnly = true;
    const allocwalk::Result r = allocwalk::walk([this] { return attempt(Kind::Udpv4); }, options);
    EXPECT_TRUE(r.completed);
    EXPECT_GT(r.failurePoints, 20);
}

TEST_F(ConfiguratorAllocFailure, LifecycleWithTheIntraProcessTransport)
{
    const allocwalk::Result r = allocwalk::walk([this] { return attempt(Kind::Intra); });
    EXPECT_TRUE(r.completed);
    EXPECT_GT(r.failurePoints, 10);
}

} // namespace
