/* A configurator on a table database of its own, for the configurator
 * tests: a worker factory and the test thread's worker, the database and
 * the table area, the log captured with the network I/O masks open, fake
 * transports that go with the test, and readers of the three tables. */
#ifndef tests_netio_configurator_ConfiguratorTestSupport_h
#define tests_netio_configurator_ConfiguratorTestSupport_h

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "netio/NetioLog.h"
#include "netio/configurator/Configurator.h"
#include "support/FakeTransport.h"
#include "support/LogFixture.h"
#include "transport/common/Address.h"
#include "vrak/database/Database.h"
#include "vrak/table/Cursor.h"
#include "vrak/worker/Worker.h"

namespace cfgtest {

/* The configurator's routing tables, by their index in its cursor array. */
constexpr int DESTINATION = 1;
// Index 0 of the same array belongs to the table of installed plug-ins, which installed() walks.
constexpr int ENTRYPORT = 2;

// A copy of one routing entry. It stays usable after the cursor it was read from is finished.
struct Route {
    uint32_t key;
    ORXNetioConfiguratorRoutingTableRecordRO record;
};

// The key of the plug-in table is the plug-in pointer itself, so this pairs the pointer with a
// copy of its record.
struct Installed {
    ZEPH_Transport_Plugin *plugin;
    ORXNetioConfiguratorPluginTableRecordRO record;
};

inline std::vector<uint8_t> addressOf(const char *text)
{
    ZEPH_Transport_Address a;
    memset(&a, 0, sizeof(a));
    EXPECT_EQ(ZEPH_Transport_Address_from_string(&a, text), 1) << text;
    return std::vector<uint8_t>(a.network_ordered_value, a.network_ordered_value + 16);
}

// Renders the address in the IPv6 form whatever its class, so all sixteen bytes can be compared.
// Eight groups of four digits with seven colons take 39 characters, well within the buffer.
inline std::string addressText(const uint8_t *address)
{
    char text[80] = {0};
    ZEPH_Transport_Address a;
    memcpy(a.network_ordered_value, address, 16);
    ZEPH_Transport_v6Address_to_string(&a, text, sizeof(text));
    return text;
}

// Counts captured entries and not occurrences: an entry that contains the fragment twice adds one.
inline int countLogged(const std::string &fragment)
{
    int n = 0;
    for (const logtest::Captured &c : logtest::captured()) {
        n += c.line.find(fragment) != std::string::npos ? 1 : 0;
    }
    return n;
}

inline std::string allLogged()
{
    std::string all;
    for (const logtest::Captured &c : logtest::captured()) {
        all += c.line;
    }
    return all;
}

/* The database, area and configurator; a test may make its own
 * configurator instead (property_ before SetUp, or makeConfigurator). */
class ConfiguratorFixture : public logtest::LogFixture {
protected:
    // The base class is set up before the masks are opened. The rest follows ownership: factory,
    // worker, database, table area, then the configurator that uses them all.
    void SetUp() override
    {
        logtest::LogFixture::SetUp();
        // Without these two masks warnings and local messages could be filtered out, and the
        // expectations on logged text would fail.
        ORXNetioLog_g_instrumentationMask =
            ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR | ORX_LOG_BIT_WARNING | ORX_LOG_BIT_LOCAL;
        ORXNetioLog_g_submoduleMask = 0xFFFFFFFFu;
        factory_ = VRAKWorkerFactory_new(1024);
        ASSERT_NE(factory_, nullptr);
        worker_ = VRAKWorkerFactory_createWorker(factory_, "main");
        ASSERT_NE(worker_, nullptr);
        databaseEa_ = VRAKWorkerFactory_createExclusiveAreaEx(factory_, 100, "database");
        database_ = VRAKDatabase_new(factory_, databaseEa_, nullptr, worker_);
        ASSERT_NE(database_, nullptr);
        tableEa_ = VRAKDatabase_createExclusiveAreaEx(database_, 10, "configurator", worker_);
        ASSERT_NE(tableEa_, nullptr);
        if (makeAtSetUp_) {
            makeConfigurator();
            ASSERT_NE(configurator_, nullptr) << allLogged();
        }
    }

    // Takes things down in the reverse order of use. The fakes may go only after the configurator
    // has stopped, because its plug-in table holds pointers to them. The database area belongs to
    // the factory and is destroyed before the factory is deleted.
    void TearDown() override
    {
        stopConfigurator();
        for (faketransport::Fake *f : fakes_) {
            faketransport::destroy(f);
        }
        VRAKDatabase_destroyExclusiveArea(database_, tableEa_);
        // The database is deleted after a clean-up pass that reports it has finished.
        EXPECT_EQ(cleanup(), 1);
        EXPECT_EQ(VRAKDatabase_delete(database_, worker_), 1);
        VRAKWorkerFactory_destroyExclusiveArea(factory_, databaseEa_);
        VRAKWorkerFactory_delete(factory_);
        logtest::LogFixture::TearDown();
    }

    // Passes this as the listener's parameter, so that the static callback can find the fixture.
    void makeConfigurator()
    {
        ORXNetioConfiguratorFinalizedListener listener = {onFinalized, this};
        configurator_ =
            ORXNetioConfigurator_new(useProperty_ ? &property_ : nullptr, database_, tableEa_, &listener, worker_);
    }

    /* Shutdown, clean-up until the tables are finalised, delete. */
    void stopConfigurator()
    {
        // Covers a test that made no configurator and one that stopped it itself; TearDown can
        // call this again without harm to the second.
        if (configurator_ == nullptr) {
            return;
        }
        EXPECT_EQ(ORXNetioConfigurator_shutdown(configurator_, worker_), 1);
        // Shutdown does not complete at once: the state becomes STOPPED during later clean-up
        // passes. Ten passes are the limit, so a configurator that does not stop fails the check
        // below instead of hanging the test.
        for (int i = 0; i < 10 && configurator_->state != ORX_NETIO_CONFIGURATOR_STATE_STOPPED; ++i) {
            cleanup();
        }
        EXPECT_EQ(configurator_->state, ORX_NETIO_CONFIGURATOR_STATE_STOPPED);
        ORXNetioConfigurator_delete(configurator_, worker_);
        configurator_ = nullptr;
    }

    int32_t cleanup()
    {
        // -1 is neither outcome of a pass, so a value left unwritten cannot be taken for one.
        int32_t finished = -1;
        EXPECT_EQ(VRAKDatabase_cleanup(database_, &finished, worker_), 1);
        return finished;
    }

    // Static because the listener takes a plain function pointer; the fixture arrives through
    // param.
    static void onFinalized(ORXNetioConfigurator *, void *param, VRAKWorker *)
    {
        ++static_cast<ConfiguratorFixture *>(param)->finalizedCalls_;
    }

    // The interfaces get the same class as the plug-in. The fixture keeps the fake in fakes_ and
    // destroys it in TearDown, so a test must not destroy it.
    faketransport::Fake *fake(int32_t classId, const char *className, std::vector<const char *> interfaces = {},
                              int32_t addressBitCount = 32, int32_t messageSizeMax = 9216)
    {
        faketransport::Config config;
        config.classId = classId;
        config.className = className;
        config.addressBitCount = addressBitCount;
        config.messageSizeMax = messageSizeMax;
        for (const char *text : interfaces) {
            config.interfaces.push_back(faketransport::makeInterface(classId, text));
        }
        faketransport::Fake *f = faketransport::create(config);
        fakes_.push_back(f);
        return f;
    }

    // With no network address given, sixteen zero bytes are passed. The weak reference returned is
    // what the route and uninstall calls use to name the plug-in.
    VRAKWeakReference install(faketransport::Fake *f, const char *aliases, const char *networkAddress = nullptr)
    {
        VRAKWeakReference wr = VRAK_WEAK_REFERENCE_INITIALIZER;
        std::vector<uint8_t> network(16, 0);
        if (networkAddress != nullptr) {
            network = addressOf(networkAddress);
        }
        EXPECT_EQ(ORXNetioConfigurator_installTransportPlugin(configurator_, &wr, faketransport::plugin(f), aliases,
                                                              network.data(), worker_),
                  1)
            << allLogged();
        return wr;
    }

    /* Every record of a table, in table order. */
    VRAKCursor *walk(int table)
    {
        // The cursor is handed over started, and the caller has to finish it. It is placed before
        // the first record, so the first gotoNext yields that record.
        VRAKCursor *cursor = nullptr;
        EXPECT_EQ(VRAKCursorPerWorker_assertAndStartCursorFnc(configurator_->cursorPerWorker[table], &cursor, nullptr,
                                                              worker_),
                  1);
        VRAKCursor_gotoTopFnc(cursor);
        return cursor;
    }

    std::vector<Route> routes(int table)
    {
        std::vector<Route> all;
        VRAKCursor *cursor = walk(table);
        while (VRAKCursor_gotoNextFnc(cursor)) {
            Route r;
            // Key and record are copied out while the cursor stands on them, since the pointers it
            // returns belong to the table.
            memcpy(&r.key, VRAKCursor_getKeyFnc(cursor), sizeof(r.key));
            memcpy(&r.record, VRAKCursor_getReadOnlyAreaFnc(cursor), sizeof(r.record));
            all.push_back(r);
        }
        VRAKCursor_finish(cursor);
        return all;
    }

    std::vector<Installed> installed()
    {
        std::vector<Installed> all;
        VRAKCursor *cursor = walk(0);
        while (VRAKCursor_gotoNextFnc(cursor)) {
            Installed i;
            memcpy(&i.plugin, VRAKCursor_getKeyFnc(cursor), sizeof(i.plugin));
            memcpy(&i.record, VRAKCursor_getReadOnlyAreaFnc(cursor), sizeof(i.record));
            all.push_back(i);
        }
        VRAKCursor_finish(cursor);
        return all;
    }

    /* The locators as "kind address port" texts. */
    static std::vector<std::string> texts(const ORXNetioLocator *locators, int32_t count)
    {
        std::vector<std::string> all;
        for (int32_t i = 0; i < count; ++i) {
            char text[ORX_NETIO_LOCATOR_STRING_SIZE] = {0};
            ORXNetioLocator_toString(&locators[i], nullptr, text, sizeof(text));
            all.push_back(text);
        }
        return all;
    }

    // Read once, in SetUp. A test that wants to call makeConfigurator itself has to clear it
    // before SetUp runs, for instance in the constructor of its fixture.
    bool makeAtSetUp_ = true;
    // While this is false a null property is passed and changes to property_ have no effect.
    bool useProperty_ = false;
    ORXNetioConfiguratorProperty property_ = ORX_NETIO_CONFIGURATOR_PROPERTY_DEFAULT;
    VRAKWorkerFactory *factory_ = nullptr;
    VRAKWorker *worker_ = nullptr;
    VRAKExclusiveArea *databaseEa_ = nullptr;
    VRAKExclusiveArea *tableEa_ = nullptr;
    VRAKDatabase *database_ = nullptr;
    ORXNetioConfigurator *configurator_ = nullptr;
    // Goes up by one with each call of the finalized listener, which lets a test check how often
    // it was notified.
    int finalizedCalls_ = 0;
    std::vector<faketransport::Fake *> fakes_;
};

} // namespace cfgtest

#endif /* tests_netio_configurator_ConfiguratorTestSupport_h */
