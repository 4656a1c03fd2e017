/*
 * Checks the ODBC writer-history plug-in from its function table to its teardown. The fixture
 * tests share one plug-in: attributes that initialize reads are set before it, those that a
 * connection reads before open. Tests that open connections first install the fake driver, whose
 * shared state counts live handles and records each commit or rollback, so leaks and transaction
 * ends show without a database. The DSN and connection-key tests call plain functions and need no
 * plug-in. The last test builds its own clock and worker factory and repeats create, initialize
 * and destroy while allocations fail.
 */
#include "writer_history/odbc/OdbcPlugin.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "OdbcTestFixture.h"
#include "support/AllocFailureWalk.h"

namespace {

class OdbcPluginTest : public OdbcPluginFixture {};

TEST_F(OdbcPluginTest, SlotTable)
{
    EXPECT_EQ(base_->classId, 2);
    EXPECT_EQ(base_->initialize, WriterHistoryOdbcPlugin_initialize);
    EXPECT_EQ(base_->destroy, WriterHistoryOdbcPlugin_destroy);
    // These two slots stay null, so a caller has to test the pointer first; the slots called below
    // exist and answer with a return code.
    EXPECT_EQ(base_->getLastReplacingVirtualSn, nullptr);
    EXPECT_EQ(base_->returnInstanceStateResponseSample, nullptr);
    EXPECT_EQ(base_->addHistoricalSample(), ZEPH_WRITERHISTORY_RETCODE_UNSUPPORTED);
    EXPECT_EQ(base_->getSessionSampleCount(), ZEPH_WRITERHISTORY_RETCODE_UNSUPPORTED);
    EXPECT_EQ(base_->createInstanceStateResponseSample(), ZEPH_WRITERHISTORY_RETCODE_UNSUPPORTED);
    EXPECT_EQ(base_->isSampleWithinDurabilityWriterDepth(), ZEPH_WRITERHISTORY_RETCODE_OK);
}

struct TimeoutCase {
    const char *name;
    const char *value; /* null: absent */
    int32_t result;
    // Compared only when the result is OK; the failing rows carry 0 as a filler.
    int64_t seconds;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be printed
// as the raw bytes of the struct.
void PrintTo(const TimeoutCase &c, std::ostream *os) { *os << c.name; }

class PluginTimeoutTest : public OdbcPluginFixture, public ::testing::WithParamInterface<TimeoutCase> {};

TEST_P(PluginTimeoutTest, TimeoutAttribute)
{
    // With a null value the attribute is left out altogether, which is how the default of 10
    // seconds is reached.
    if (GetParam().value != nullptr) {
        set("timeout", GetParam().value);
    }
    // No event parameters are passed, so no event thread runs while only the timeout is looked at.
    EXPECT_EQ(initialize(false), GetParam().result);
    if (GetParam().result == ZEPH_WRITERHISTORY_RETCODE_OK) {
        EXPECT_EQ(plugin_->mutexTimeout.sec, GetParam().seconds);
        EXPECT_EQ(plugin_->mutexTimeout.frac, 0u);
    } else {
        EXPECT_TRUE(logged("timeout must be >= 0 and <= INT_MAX"));
    }
}

// The number's base follows its prefix: "0x10" gives 16 and "010" gives 8. Reading stops at the
// first character that does not fit, so "5s" gives 5, but "abc" has no digit at all and is
// refused. 4294967296 is 2^32; cut to 32 bits it would pass for a valid 0, so the range has to be
// checked on the wider value.
INSTANTIATE_TEST_SUITE_P(Values, PluginTimeoutTest,
                         ::testing::Values(TimeoutCase{"Absent", nullptr, 0, 10}, TimeoutCase{"Decimal", "3", 0, 3},
                                           TimeoutCase{"Hexadecimal", "0x10", 0, 16}, TimeoutCase{"Octal", "010", 0, 8},
                                           TimeoutCase{"TrailingText", "5s", 0, 5}, TimeoutCase{"Zero", "0", 0, 0},
                                           TimeoutCase{"Negative", "-1", 2, 0}, TimeoutCase{"NotANumber", "abc", 2, 0},
                                           TimeoutCase{"OutOfRange", "4294967296", 2, 0}),
                         [](const auto &caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(OdbcPluginTest, EventThreadStartsAndStops)
{
    ASSERT_EQ(initialize(), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_NE(plugin_->eventGenerator, nullptr);
    EXPECT_EQ(plugin_->commitTransactionListener.onEvent, HistoryOdbcPlugin_onCommitTransactionEvent);
    EXPECT_EQ(plugin_->ackListener.onEvent, HistoryOdbcPlugin_onAckEvent);
    EXPECT_EQ(plugin_->refreshVirtualWriterInfoListener.onEvent, HistoryOdbcPlugin_onRefreshVirtualWriterInfoEvent);
    // The second call must fail while the first one's event generator is still there; the plug-in
    // stays usable and is destroyed once.
    EXPECT_EQ(initialize(), ZEPH_WRITERHISTORY_RETCODE_ERROR) << "one event thread per plug-in";
    /* TearDown destroys: the thread is stopped and waited for. */
}

TEST_F(OdbcPluginTest, WithoutEventParametersNoEventCanBePosted)
{
    ASSERT_EQ(initialize(false), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(plugin_->eventGenerator, nullptr);
    history_.ackPeriod.sec = 1;
    // Here 0 is the failure value: with no event generator there is no time to schedule from, and
    // the listener is not posted.
    EXPECT_EQ(WriterHistoryOdbcPlugin_addEvent(plugin_, &history_, nullptr, &plugin_->ackListener), 0);
    EXPECT_TRUE(logged("FAILED TO GET"));
    EXPECT_TRUE(logged("time"));
    /* A connection that needs the commit event cannot be had, and leaves nothing. */
    useFakeDriver();
    set("dsn", "Linux_64_Generic_SQLite");
    set("checkpoint_period", "100");
    EXPECT_EQ(open(), nullptr);
    EXPECT_TRUE(logged("commit event"));
    // The counts come from the fake driver; zero means that handles opened before the commit event
    // failed were closed again.
    EXPECT_EQ(odbcfake::state().liveConnections, 0);
    EXPECT_EQ(odbcfake::state().liveEnvironments, 0);
    EXPECT_EQ(connectionsInUse(), 0);
}

TEST(OdbcPluginDsn, SqliteDsnTest)
{
    EXPECT_TRUE(ZEPH_WriterHistory_is_sqlite_dsn("Linux_64_Generic_SQLite"));
    EXPECT_TRUE(ZEPH_WriterHistory_is_sqlite_dsn("SQLite"));
    // A DSN without the name SQLite still qualifies through its Vacuum setting. Lower-case
    // spellings of either do not count, and empty and null both answer false.
    EXPECT_TRUE(ZEPH_WriterHistory_is_sqlite_dsn("x;Vacuum=1"));
    EXPECT_FALSE(ZEPH_WriterHistory_is_sqlite_dsn("my_sqlite"));
    EXPECT_FALSE(ZEPH_WriterHistory_is_sqlite_dsn("vacuum=1"));
    EXPECT_FALSE(ZEPH_WriterHistory_is_sqlite_dsn(""));
    EXPECT_FALSE(ZEPH_WriterHistory_is_sqlite_dsn(nullptr));
}

TEST(OdbcPluginConnectionKey, DsnBytesThenExclusiveArea)
{
    struct WriterHistoryOdbcDatabaseConnection a = {};
    struct WriterHistoryOdbcDatabaseConnection b = {};
    snprintf(a.dsn, sizeof(a.dsn), "SQLite");
    snprintf(b.dsn, sizeof(b.dsn), "SQLite");
    // The areas are made-up addresses: the comparison may order them but must not dereference
    // them.
    a.exclusiveArea = (struct VRAKExclusiveArea *)0x1000;
    b.exclusiveArea = (struct VRAKExclusiveArea *)0x1000;
    EXPECT_EQ(WriterHistoryOdbcPlugin_compareConnections(&a, &b), 0);
    b.exclusiveArea = (struct VRAKExclusiveArea *)0x2000;
    EXPECT_LT(WriterHistoryOdbcPlugin_compareConnections(&a, &b), 0);
    EXPECT_GT(WriterHistoryOdbcPlugin_compareConnections(&b, &a), 0);
    snprintf(b.dsn, sizeof(b.dsn), "SQLiteX");
    // The area of b is now the lowest, so a result below zero can come only from the DSN, which is
    // compared first.
    b.exclusiveArea = (struct VRAKExclusiveArea *)0x1;
    EXPECT_LT(WriterHistoryOdbcPlugin_compareConnections(&a, &b), 0) << "a prefix comes first";
    // As an unsigned byte 0xC3 is 195 and sorts after 'S' (83); as a signed char it would be -61
    // and sort before it. The 'S' that follows is no hex digit, so it ends the escape.
    snprintf(b.dsn, sizeof(b.dsn), "\xC3SQLite");
    EXPECT_LT(WriterHistoryOdbcPlugin_compareConnections(&a, &b), 0) << "bytes are unsigned";
}

TEST_F(OdbcPluginTest, DestroyReleasesConnectionsLeftInTheSet)
{
    ASSERT_EQ(initialize(), ZEPH_WRITERHISTORY_RETCODE_OK);
    useFakeDriver();
    set("dsn", "Linux_64_Generic_SQLite");
    // Same DSN but different areas give two distinct keys, so both connections can stand in the
    // set side by side.
    struct WriterHistoryOdbcDatabaseConnection *first = open(1, (struct VRAKExclusiveArea *)0x10);
    struct WriterHistoryOdbcDatabaseConnection *second = open(1, (struct VRAKExclusiveArea *)0x20);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(first, second);
    int32_t known = 0;
    // The test enters the connections into the set itself, because destroy finds what it has to
    // close there.
    ASSERT_NE(VRAKSkiplist_assertNodeEA(&plugin_->connectionSet, &known, first, 0, 0), nullptr);
    ASSERT_NE(VRAKSkiplist_assertNodeEA(&plugin_->connectionSet, &known, second, 0, 0), nullptr);
    // Destroy must close the connection whatever its count says; releasing one reference would
    // leave two and keep the handles open.
    second->referenceCount = 3; /* three histories share it */
    // Each database connection holds three driver connections, so two of them make six.
    EXPECT_EQ(odbcfake::state().liveConnections, 6);
    EXPECT_EQ(base_->destroy(base_), ZEPH_WRITERHISTORY_RETCODE_OK);
    // Cleared so that TearDown does not destroy the plug-in a second time.
    base_ = nullptr;
    EXPECT_EQ(odbcfake::state().liveConnections, 0);
    EXPECT_EQ(odbcfake::state().liveEnvironments, 0);
}

TEST_F(OdbcPluginTest, RollbackOnlyOnAPerOperationConnection)
{
    ASSERT_EQ(initialize(), ZEPH_WRITERHISTORY_RETCODE_OK);
    useFakeDriver();
    set("dsn", "Linux_64_Generic_SQLite");
    struct WriterHistoryOdbcDatabaseConnection *connection = open();
    ASSERT_NE(connection, nullptr);
    WriterHistoryOdbcPlugin_rollbackTx(connection);
    // One entry in the log: a single rollback is sent, although the connection holds several
    // driver connections.
    EXPECT_EQ(odbcfake::state().transactions, std::vector<uint16_t>{DLDRIVER_SQL_ROLLBACK});
    /* Diagnostics of a failed rollback are read, not logged ... */
    odbcfake::state().transactResult = DLDRIVER_SQL_ERROR;
    WriterHistoryOdbcPlugin_rollbackTx(connection);
    EXPECT_FALSE(logged("fake failure"));
    /* ... unless they cannot be read. */
    odbcfake::state().errorResult = DLDRIVER_SQL_ERROR;
    WriterHistoryOdbcPlugin_rollbackTx(connection);
    EXPECT_TRUE(logged("retrieve error information"));
    EXPECT_TRUE(logged("get ODBC error"));
    // Drops the injected errors and the recorded transactions, so that the release runs against a
    // driver that succeeds.
    odbcfake::state() = odbcfake::State();
    EXPECT_EQ(release(connection), 1);

    set("checkpoint_volume", "10");
    connection = open();
    ASSERT_NE(connection, nullptr);
    // Emptied after open, so that whatever is recorded from here on comes from the rollback or the
    // release.
    odbcfake::state().transactions.clear();
    WriterHistoryOdbcPlugin_rollbackTx(connection);
    EXPECT_TRUE(odbcfake::state().transactions.empty()) << "checkpoint mode keeps its transaction";
    EXPECT_EQ(release(connection), 1);
    EXPECT_EQ(odbcfake::state().transactions, std::vector<uint16_t>{DLDRIVER_SQL_COMMIT})
        << "the last release commits the open checkpoint transaction";
}

} // namespace

namespace {

/* Creation and initialisation unwind completely at every failed allocation. */
TEST(OdbcPluginAllocFailure, CreateInitializeDestroy)
{
    // Made outside the walk, so their own allocations are neither failed nor counted in an
    // attempt.
    struct ORXClock *clock = ORXMonotonicClock_new();
    struct VRAKWorkerFactory *factory = VRAKWorkerFactory_new(16);
    ASSERT_NE(clock, nullptr);
    ASSERT_NE(factory, nullptr);
    /* The event thread frees its own per-thread records as it exits, a
     * moment after the plug-in has seen it stop: the attempt waits (to a
     * deadline) for the heap to come back to where it was. */
    auto settle = [](int64_t before) {
        // At most 200 waits of 5 ms, about one second, then the attempt goes on and the walk
        // compares the counts.
        for (int i = 0; i < 200 && allocwalk::countedBlocks() != before; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    /* On a loaded machine the thread's last frees may come later still:
     * the walk's baseline and comparisons wait for the count too. */
    allocwalk::Options options;
    options.waitForThreads = true;
    const allocwalk::Result r = allocwalk::walk(
        [&] {
            const int64_t before = allocwalk::countedBlocks();
            struct ZEPH_WriterHistory_Plugin *plugin = nullptr;
            if (ZEPH_WriterHistory_OdbcPlugin_create(&plugin) != ZEPH_WRITERHISTORY_RETCODE_OK) {
                // A failed create must leave the output pointer null, since there is nothing for
                // the caller to destroy.
                EXPECT_EQ(plugin, nullptr);
                return false;
            }
            const struct ZEPH_WriterHistory_EventParameters parameters = {factory, clock, nullptr};
            const struct ZEPH_WriterHistory_AttributeSeq none = ZEPH_WRITER_HISTORY_ATTRIBUTE_SEQ_INITIALIZER;
            const bool initialized = plugin->initialize(plugin, &none, &parameters) == ZEPH_WRITERHISTORY_RETCODE_OK;
            // Destroy is called even when initialize failed, so it has to cope with a partly
            // initialized plug-in and still return OK.
            EXPECT_EQ(plugin->destroy(plugin), ZEPH_WRITERHISTORY_RETCODE_OK);
            settle(before);
            return initialized;
        },
        options);
    EXPECT_TRUE(r.completed);
    // Deleted only after the last attempt, because each event thread is given this factory and
    // clock.
    VRAKWorkerFactory_delete(factory);
    ORXMonotonicClock_delete(clock);
}

} // namespace
