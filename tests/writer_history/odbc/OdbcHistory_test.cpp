// Creation and teardown of durable histories through the plug-in's slots,
// on real SQLite through unixODBC: the history attributes with their
// results and messages, connection sharing, what destruction drops, and
// the deferred events that pre-destruction withdraws while the event
// thread runs them.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "OdbcCreationFixture.h"

namespace {

// The call runs while namespace-scope objects are initialized, ahead of the test bodies that open
// ODBC connections.
const bool registered = odbctest::registerRuntimeFolder();

using namespace std::chrono_literals;
using odbccreate::CreationFixture;

// The event thread changes these states while a test reads them, so the read is an atomic acquire
// load; a plain read would be a data race.
int32_t stateOf(const int32_t *state) { return __atomic_load_n(state, __ATOMIC_ACQUIRE); }

/* ---- The history attributes ---------------------------------------------- */

struct AttributeCase {
    const char *name;
    std::vector<std::pair<const char *, const char *>> attributes;
    std::function<void(struct ZEPH_WriterHistory_Property *)> writer; /* may be empty */
    int32_t result;
    const char *message;                                         /* logged on refusal; null: none expected */
    std::function<void(const struct WriterHistoryOdbc *)> check; /* on success; may be empty */
};

// gtest finds this overload by argument-dependent lookup and prints the row's name in failure
// output, where it would otherwise dump the bytes of the struct.
void PrintTo(const AttributeCase &c, std::ostream *os) { *os << c.name; }

// Expected by two rows: 0, which falls in the gap between -1 and 1, and text that does not parse
// as a number.
const char *const kInstanceCacheMessage =
    "dds.data_writer.history.odbc_plugin.builtin.instance_cache_max_size must be -1 (=UNLIMITED), -2 "
    "(=resource_limits.max_instances) or be in interval [1, INT_MAX]";

// A row's name becomes part of a gtest name, so it must be unique and use only letters, digits and
// underscores. The first rows pin the lower bound of the instance cache: an explicit 10 and a
// writer limit of 20 both give 32, while a writer limit of 100 stays 100. They set in_memory_state
// to 0 because state in memory replaces the requested size with -1.
const AttributeCase kAttributeCases[] = {
    {"InstanceCacheTenBecomes32",
     {{"instance_cache_max_size", "10"}, {"in_memory_state", "0"}},
     {},
     0,
     nullptr,
     [](const struct WriterHistoryOdbc *h) { EXPECT_EQ(h->attributes.instanceCacheMaxSize, 32); }},
    {"InstanceCacheWriterLimit",
     {{"instance_cache_max_size", "-2"}, {"in_memory_state", "0"}},
     [](struct ZEPH_WriterHistory_Property *p) { p->maxInstances = 100; },
     0,
     nullptr,
     [](const struct WriterHistoryOdbc *h) { EXPECT_EQ(h->attributes.instanceCacheMaxSize, 100); }},
    {"InstanceCacheSmallWriterLimitBecomes32",
     {{"instance_cache_max_size", "-2"}, {"in_memory_state", "0"}},
     [](struct ZEPH_WriterHistory_Property *p) { p->maxInstances = 20; },
     0,
     nullptr,
     [](const struct WriterHistoryOdbc *h) { EXPECT_EQ(h->attributes.instanceCacheMaxSize, 32); }},
    {"InstanceCacheUnlimited",
     {{"instance_cache_max_size", "-1"}, {"in_memory_state", "0"}},
     [](struct ZEPH_WriterHistory_Property *p) { p->maxInstances = 100; },
     0,
     nullptr,
     [](const struct WriterHistoryOdbc *h) { EXPECT_EQ(h->attributes.instanceCacheMaxSize, -1); }},
    {"InstanceCacheInMemoryStateUnlimited",
     {{"instance_cache_max_size", "50"}},
     {},
     0,
     nullptr,
     [](const struct WriterHistoryOdbc *h) {
         // The row leaves in_memory_state alone, so the history keeps its state in memory and the
         // requested 50 gives way to unlimited.
         EXPECT_EQ(h->settings.inMemoryState, 1);
         EXPECT_EQ(h->attributes.instanceCacheMaxSize, -1);
     }},
    {"InstanceCacheZero", {{"instance_cache_max_size", "0"}}, {}, 2, kInstanceCacheMessage, {}},
    {"InstanceCacheNotANumber", {{"instance_cache_max_size", "many"}}, {}, 2, kInstanceCacheMessage, {}},
    {"SampleCacheDefaultHoldsEveryOneOf20",
     {},
     [](struct ZEPH_WriterHistory_Property *p) { p->maxSamples = 20; },
     0,
     nullptr,
     [](const struct WriterHistoryOdbc *h) {
         // The writer's limit of 20 yields a cache of 32. Since 32 covers 20, the cache can hold
         // every sample and sampleCacheHoldsAll is 1; the next row has no writer limit, and the
         // flag stays 0.
         EXPECT_EQ(h->attributes.sampleCacheMaxSize, 32);
         EXPECT_EQ(h->attributes.sampleCacheHoldsAll, 1);
         // The cache itself must have been built with the resolved size, not with the writer's
         // limit.
         EXPECT_EQ(h->sampleCache.maxNodeCount, 32);
     }},
    {"SampleCacheDefaultUnboundedWriter",
     {},
     {},
     0,
     nullptr,
     [](const struct WriterHistoryOdbc *h) { EXPECT_EQ(h->attributes.sampleCacheHoldsAll, 0); }},
    {"RestoreTwo", {{"restore", "2"}}, {}, 2, "restore is not 0 or 1", {}},
    {"RestoreMinusOne", {{"restore", "-1"}}, {}, 2, "restore is not 0 or 1", {}},
    {"SharedYes", {{"shared", "yes"}}, {}, 2, "shared is not 0 or 1", {}},
    {"AutopurgeFiveSeconds",
     {},
     [](struct ZEPH_WriterHistory_Property *p) {
         // Five seconds is neither of the two accepted delays. The rows after this one cover both:
         // zero, and infinite as the property's untouched default.
         p->autopurgeDisposedInstancesDelay = {5, 0};
     },
     2,
     "only supports an autopurge_disposed_instances_delay value of zero or infinite",
     {}},
    {"AutopurgeZero",
     {{"in_memory_state", "0"}},
     [](struct ZEPH_WriterHistory_Property *p) {
         p->autopurgeDisposedInstancesDelay = {0, 0};
     },
     0,
     nullptr,
     [](const struct WriterHistoryOdbc *h) {
         // A delay of zero switches the disposed-instance cache on, here with room for 32 keys;
         // with the infinite delay of the next row it stays off.
         EXPECT_EQ(h->disposedInstanceCacheInUse, 1);
         EXPECT_EQ(h->disposedInstances.capacity, 32);
     }},
    {"AutopurgeInfinite",
     {{"in_memory_state", "0"}},
     {},
     0,
     nullptr,
     [](const struct WriterHistoryOdbc *h) { EXPECT_EQ(h->disposedInstanceCacheInUse, 0); }},
    {"AppAckForcesDatabaseState",
     {{"in_memory_state", "1"}},
     [](struct ZEPH_WriterHistory_Property *p) { p->appAckEnabled = 1; },
     0,
     nullptr,
     [](const struct WriterHistoryOdbc *h) {
         // Application acknowledgment overrides the explicit in_memory_state of 1. Other tests
         // lean on this: enabling acknowledgment is enough to get the database state without
         // setting the attribute.
         EXPECT_EQ(h->settings.inMemoryState, 0);
         EXPECT_NE(h->remoteReaderManager, nullptr);
         EXPECT_EQ(h->skipOwnWriterAck, 1);
     }},
    {"WithoutAckNoAckPeriodIsRead",
     {{"ack_period", "-5"}},
     {},
     0,
     nullptr,
     [](const struct WriterHistoryOdbc *h) { EXPECT_EQ(stateOf(&h->ackEventState), 0); }},
    {"AckPeriodRefused",
     {{"ack_period", "-5"}},
     [](struct ZEPH_WriterHistory_Property *p) { p->appAckEnabled = 1; },
     2,
     "ack_period must be >= 0 and <= INT_MAX",
     {}},
    {"AckPeriodBoundedWriterPostsNothing",
     {{"ack_period", "500"}},
     [](struct ZEPH_WriterHistory_Property *p) {
         // This row and the next differ only in maxSamples. With a limit of 100 the period is
         // accepted but no acknowledgment event is posted; without a limit the same 500 posts one.
         p->appAckEnabled = 1;
         p->maxSamples = 100;
     },
     0,
     nullptr,
     [](const struct WriterHistoryOdbc *h) { EXPECT_EQ(stateOf(&h->ackEventState), 0); }},
    {"AckPeriodUnboundedWriterPosts",
     {{"ack_period", "500"}},
     [](struct ZEPH_WriterHistory_Property *p) { p->appAckEnabled = 1; },
     0,
     nullptr,
     [](const struct WriterHistoryOdbc *h) {
         EXPECT_EQ(stateOf(&h->ackEventState), WRITER_HISTORY_ODBC_EVENT_POSTED);
         EXPECT_EQ(h->ackPeriod.sec, 0);
         // The period is in milliseconds and the fraction counts 1/2^32 seconds, with 4294912
         // units taken per millisecond. 500 gives 2147456000, slightly under the exact half second
         // of 2147483648, so a comparison with 2^31 would fail.
         EXPECT_EQ(h->ackPeriod.frac, 500u * 4294912u);
     }},
    {"Unkeyed",
     {},
     [](struct ZEPH_WriterHistory_Property *p) { p->keyless = 1; },
     0,
     nullptr,
     [](const struct WriterHistoryOdbc *h) {
         // Without keys the statement that selects an instance is not prepared and its handle
         // stays null, while the sample statements are still needed.
         EXPECT_EQ(h->settings.keyed, 0);
         EXPECT_EQ(h->statements.selectInstanceStmt, nullptr);
         EXPECT_NE(h->statements.insertSampleStmt, nullptr);
     }},
    {"TooManyEncapsulations",
     {},
     [](struct ZEPH_WriterHistory_Property *p) { p->encapsulationCount = WRITER_HISTORY_ODBC_ENCAPSULATION_MAX + 1; },
     2,
     "encapsulations",
     {}},
};

class HistoryAttributeTest : public CreationFixture, public ::testing::WithParamInterface<AttributeCase> {};

// Runs one table row through creation and, if it succeeded, destruction. Both outcomes end in the
// same three checks, so a refused creation must have undone whatever it had already built.
TEST_P(HistoryAttributeTest, ResultAndMessage)
{
    const AttributeCase &c = GetParam();
    const uint32_t object = 0x100 + (uint32_t)(&c - kAttributeCases);
    // Tables left under this id by an earlier run would be found and restored by the creation, and
    // would also upset the final check that none remain.
    dropWriter(object);
    set("cleanup_on_destroy", "1");
    // The row's attributes and its writer callback must be applied before create, which reads
    // both. They come after cleanup_on_destroy, so a row could replace that value.
    for (const auto &[name, value] : c.attributes) set(name, value);
    if (c.writer) c.writer(&property_);
    struct WriterHistoryOdbc *h = nullptr;
    // The assertion ends the test on a wrong result, before the history is inspected.
    ASSERT_EQ(create(&h, object), c.result);
    if (c.message != nullptr) {
        EXPECT_TRUE(logged(c.message)) << c.message;
    }
    // A non-null history marks success. The check has to precede destroy, which frees the record
    // it reads.
    if (h != nullptr) {
        if (c.check) c.check(h);
        destroy(h);
    }
    // No history record, connection or table may survive, whether the row was refused or created
    // and destroyed.
    EXPECT_EQ(historiesInUse(), 0);
    EXPECT_EQ(connectionsInUse(), 0);
    EXPECT_EQ(tablesOf(object), "");
}

// The generator names each test after its row, so a failure shows the case instead of an index.
INSTANTIATE_TEST_SUITE_P(Cases, HistoryAttributeTest, ::testing::ValuesIn(kAttributeCases),
                         [](const auto &caseInfo) { return std::string(caseInfo.param.name); });

// Both errors apply to the first creation, since batching is on and the dsn is gone. Only the
// batching one may be reported, which fixes the order of the checks; with batching off the same
// call then gets as far as the dsn.
TEST_F(CreationFixture, BatchingIsUnsupportedBeforeTheDsnIsRead)
{
    // Empties the attributes prepared by the fixture, the dsn among them, so the second creation
    // fails at the dsn lookup.
    ZEPH_WriterHistory_AttributeSeq_finalize(&attributes_);
    property_.batchingEnabled = 1;
    struct WriterHistoryOdbc *h = nullptr;
    EXPECT_EQ(create(&h, 0x200), ZEPH_WRITERHISTORY_RETCODE_UNSUPPORTED);
    EXPECT_TRUE(logged("batching is not supported for ODBC writer history"));
    // This has to be checked before the second creation, which logs exactly this message.
    EXPECT_FALSE(logged("dsn attribute is required"));
    property_.batchingEnabled = 0;
    EXPECT_EQ(create(&h, 0x200), ZEPH_WRITERHISTORY_RETCODE_ERROR);
    EXPECT_TRUE(logged("dsn attribute is required"));
    EXPECT_EQ(historiesInUse(), 0);
}

/* ---- Connection sharing ------------------------------------------------- */

struct SharingCase {
    const char *name;
    const char *shared;
    bool sameArea;
    // Connections expected while both histories are alive.
    int32_t connections;
};

void PrintTo(const SharingCase &c, std::ostream *os) { *os << c.name; }

class HistorySharingTest : public CreationFixture, public ::testing::WithParamInterface<SharingCase> {};

// Two histories with the same attributes but different ids share one connection only if sharing is
// asked for and both are created with the same exclusive area. Either condition missing gives two
// connections with one reference each.
TEST_P(HistorySharingTest, Connections)
{
    const SharingCase &c = GetParam();
    set("shared", c.shared);
    set("cleanup_on_destroy", "1");
    // Created in all rows, even where the second history uses the fixture's area, so that the
    // destruction at the end needs no condition.
    struct VRAKExclusiveArea *other = VRAKWorkerFactory_createExclusiveAreaEx(workerFactory_, 10, "other");
    ASSERT_NE(other, nullptr);
    struct WriterHistoryOdbc *first = nullptr;
    struct WriterHistoryOdbc *second = nullptr;
    ASSERT_EQ(create(&first, 0x300), 0);
    ASSERT_EQ(create(&second, 0x301, c.sameArea ? area_ : other), 0);
    EXPECT_EQ(connectionsInUse(), c.connections);
    if (c.connections == 1) {
        EXPECT_EQ(first->connection, second->connection);
        EXPECT_EQ(first->connection->referenceCount, 2);
    } else {
        EXPECT_NE(first->connection, second->connection);
        EXPECT_EQ(first->connection->referenceCount, 1);
    }
    destroy(first);
    // One connection remains in all rows, for different reasons: a shared one drops from two
    // references to one, and an unshared one is closed with the first history, leaving the
    // second's own.
    EXPECT_EQ(connectionsInUse(), 1);
    EXPECT_EQ(second->connection->referenceCount, 1);
    destroy(second);
    EXPECT_EQ(connectionsInUse(), 0);
    // The second history may have been created with this area, so the area goes only after both
    // histories are destroyed.
    VRAKWorkerFactory_destroyExclusiveArea(workerFactory_, other);
}

INSTANTIATE_TEST_SUITE_P(Cases, HistorySharingTest,
                         ::testing::Values(SharingCase{"SharedSameArea", "1", true, 1},
                                           SharingCase{"SharedOtherArea", "1", false, 2},
                                           SharingCase{"NotShared", "0", true, 2}),
                         [](const auto &caseInfo) { return std::string(caseInfo.param.name); });

/* ---- What destruction drops ---------------------------------------------- */

class HistoryDestroyTest : public CreationFixture, public ::testing::WithParamInterface<const char *> {};

// Creates a history with its three tables and destroys it, once with cleanup and once without.
// With "0" the tables and the writer's row stay, and a second creation must pick them up.
TEST_P(HistoryDestroyTest, CleanupOnDestroy)
{
    const bool drop = std::string(GetParam()) == "1";
    // The two parameter values use different ids, so the tables kept by one run cannot show up in
    // the other.
    const uint32_t object = drop ? 0x400 : 0x401;
    dropWriter(object);
    set("cleanup_on_destroy", GetParam());
    // Durable subscriptions add the DS table to the WI and WS tables, so destruction has a third
    // kind of table to drop.
    property_.durableSubscriptionsEnabled = 1;
    struct WriterHistoryOdbc *h = nullptr;
    ASSERT_EQ(create(&h, object), 0);
    EXPECT_NE(h->durableSubscriptionManager, nullptr);
    const std::string id = odbccreate::idOf(guidOf(object));
    // The names are compared as one string, one per line and in alphabetical order: DS, WI, WS.
    const std::string all = "DS" + id + "\nWI" + id + "\nWS" + id + "\n";
    EXPECT_EQ(tablesOf(object), all);
    EXPECT_EQ(rowsOf(object), "1\n");
    destroy(h);
    EXPECT_EQ(tablesOf(object), drop ? "" : all);
    // The writer's row must share the fate of its tables; a row that outlived them would describe
    // a history without data.
    EXPECT_EQ(rowsOf(object), drop ? "0\n" : "1\n");
    EXPECT_EQ(historiesInUse(), 0);
    if (!drop) {
        /* A later creation finds them and restores. */
        set("cleanup_on_destroy", "1");
        // The same id leads this creation to the kept tables. Cleanup is now on, so its
        // destruction also clears what the test left behind.
        ASSERT_EQ(create(&h, object), 0);
        EXPECT_EQ(h->restoreFromTables, 1);
        destroy(h);
        EXPECT_EQ(tablesOf(object), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Values, HistoryDestroyTest, ::testing::Values("1", "0"),
                         [](const auto &caseInfo) { return std::string("Cleanup") + caseInfo.param; });

/* ---- Deferred events ----------------------------------------------------- */

/* A history with all three events, at short periods so that the event
 * thread runs their handlers all along. */
class HistoryEventsTest : public CreationFixture {
protected:
    // Call this before create. Each event has its own condition: acknowledgment needs
    // appAckEnabled, and the refresh needs the virtual writer list, the callback and the database
    // state, which appAckEnabled brings with it. A test may still replace the periods afterwards.
    void useAllEvents()
    {
        set("cleanup_on_destroy", "1");
        set("checkpoint_period", "10");
        set("ack_period", "10");
        set("refresh_virtual_writer_info_period", "10");
        property_.appAckEnabled = 1;
        property_.virtualWriterInfoListEnabled = 1;
        listener_.onVirtualWriterEmpty = odbccreate::onVirtualWriterEmpty;
    }
};

// Checks the regular two-step teardown under load: the events are posted by creation, run for a
// while, are withdrawn by preDestroyHistory, and only then does destroyHistory free the record.
TEST_F(HistoryEventsTest, PreDestroyWithdrawsTheThreeEvents)
{
    useAllEvents();
    struct WriterHistoryOdbc *h = nullptr;
    ASSERT_EQ(create(&h, 0x500), 0);
    EXPECT_EQ(stateOf(&h->ackEventState), WRITER_HISTORY_ODBC_EVENT_POSTED);
    EXPECT_EQ(stateOf(&h->refreshVirtualWriterInfoEventState), WRITER_HISTORY_ODBC_EVENT_POSTED);
    EXPECT_EQ(stateOf(&h->connection->commitEventState), WRITER_HISTORY_ODBC_EVENT_POSTED);
    EXPECT_EQ(h->periodicRefresh, 1);
    // At a period of 10 ms the wait leaves room for about five firings, so the withdrawal meets
    // events that were re-armed and not just the first posting.
    std::this_thread::sleep_for(50ms); /* the handlers re-arm meanwhile */
    // The withdrawal must be complete on return, since the states are read right after it without
    // waiting. The history and its connection are still valid here; after destroyHistory only the
    // global counts can be checked.
    ASSERT_EQ(base_->preDestroyHistory(base_, h, worker_), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(stateOf(&h->ackEventState), WRITER_HISTORY_ODBC_EVENT_NONE);
    EXPECT_EQ(stateOf(&h->refreshVirtualWriterInfoEventState), WRITER_HISTORY_ODBC_EVENT_NONE);
    EXPECT_EQ(stateOf(&h->connection->commitEventState), WRITER_HISTORY_ODBC_EVENT_NONE);
    EXPECT_EQ(h->notAllowed, 0);
    EXPECT_EQ(base_->destroyHistory(base_, h, worker_), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(historiesInUse(), 0);
    EXPECT_EQ(connectionsInUse(), 0);
}

// The acknowledgment event belongs to a history, the commit event to the connection.
// Pre-destroying one sharer may therefore withdraw only its own events, and the commit event goes
// with the last sharer. The periods of 600000 ms, ten minutes, outlast the test.
TEST_F(HistoryEventsTest, SharedConnectionKeepsItsCommitsUntilTheLastSharer)
{
    useAllEvents();
    /* The events stay posted without firing: this thread creates histories
     * on the shared connection outside the writers' exclusive area, which
     * their handlers enter to use it. */
    set("checkpoint_period", "600000");
    set("ack_period", "600000");
    set("refresh_virtual_writer_info_period", "600000");
    set("shared", "1");
    struct WriterHistoryOdbc *first = nullptr;
    struct WriterHistoryOdbc *second = nullptr;
    ASSERT_EQ(create(&first, 0x501), 0);
    ASSERT_EQ(create(&second, 0x502), 0);
    // Kept in a variable because the connection is still examined after the first history, and the
    // pointer in it, have been freed.
    struct WriterHistoryOdbcDatabaseConnection *connection = first->connection;
    ASSERT_EQ(connection, second->connection);
    ASSERT_EQ(base_->preDestroyHistory(base_, first, worker_), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(stateOf(&first->ackEventState), WRITER_HISTORY_ODBC_EVENT_NONE);
    EXPECT_EQ(stateOf(&connection->commitEventState), WRITER_HISTORY_ODBC_EVENT_POSTED)
        << "the other history's writes are still committed in time";
    EXPECT_EQ(base_->destroyHistory(base_, first, worker_), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(stateOf(&connection->commitEventState), WRITER_HISTORY_ODBC_EVENT_POSTED);
    EXPECT_EQ(stateOf(&second->ackEventState), WRITER_HISTORY_ODBC_EVENT_POSTED);
    ASSERT_EQ(base_->preDestroyHistory(base_, second, worker_), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(stateOf(&connection->commitEventState), WRITER_HISTORY_ODBC_EVENT_NONE) << "the last sharer";
    /* A history that joins the connection before its release gets the
     * timed commits back. */
    struct WriterHistoryOdbc *third = nullptr;
    // At this point the second history is pre-destroyed but not yet destroyed, so the connection
    // still exists without its commit event. The new history must join that same connection and
    // post the event again, or its writes would miss the timed commits.
    ASSERT_EQ(create(&third, 0x504), 0);
    EXPECT_EQ(third->connection, connection);
    EXPECT_EQ(stateOf(&connection->commitEventState), WRITER_HISTORY_ODBC_EVENT_POSTED);
    // The second history skips nothing by finishing late: the third holds the connection until its
    // own destruction.
    EXPECT_EQ(base_->destroyHistory(base_, second, worker_), ZEPH_WRITERHISTORY_RETCODE_OK);
    destroy(third);
    EXPECT_EQ(connectionsInUse(), 0);
}

// Here destroyHistory gets no preceding preDestroyHistory, so it has to withdraw the events itself
// before it frees the record that their handlers use.
TEST_F(HistoryEventsTest, DestroyWithoutPreDestroyWithdrawsTheHistorysEvents)
{
    useAllEvents();
    struct WriterHistoryOdbc *h = nullptr;
    ASSERT_EQ(create(&h, 0x505), 0);
    std::this_thread::sleep_for(30ms);
    /* As a driver undoing its own creation calls it. */
    EXPECT_EQ(base_->destroyHistory(base_, h, worker_), ZEPH_WRITERHISTORY_RETCODE_OK);
    EXPECT_EQ(historiesInUse(), 0);
    EXPECT_EQ(connectionsInUse(), 0);
    // Three periods of 10 ms give an event that was left posted the time to fire.
    std::this_thread::sleep_for(30ms); /* no handler runs on the freed record (ASan, TSan) */
}

// The invalid period serves as a probe. Creation succeeds as long as the value is not read, so the
// first two creations show that a missing callback or state in memory skips the refresh event, and
// the third shows that the period is read once both conditions hold.
TEST_F(HistoryEventsTest, RefreshEventNeedsTheCallbackAndTheDatabaseState)
{
    set("cleanup_on_destroy", "1");
    set("refresh_virtual_writer_info_period", "-1"); /* never read below */
    property_.virtualWriterInfoListEnabled = 1;
    struct WriterHistoryOdbc *h = nullptr;
    ASSERT_EQ(create(&h, 0x503), 0) << "no callback";
    EXPECT_EQ(stateOf(&h->refreshVirtualWriterInfoEventState), 0);
    // The list of virtual writers depends on its own flag and exists even without the event.
    EXPECT_NE(h->virtualWriterList, nullptr);
    destroy(h);
    listener_.onVirtualWriterEmpty = odbccreate::onVirtualWriterEmpty;
    ASSERT_EQ(create(&h, 0x503), 0) << "in-memory state";
    EXPECT_EQ(h->periodicRefresh, 0);
    destroy(h);
    set("in_memory_state", "0");
    // With the callback set and the state in the database the -1 is finally read and refused, so
    // there is no history to destroy.
    EXPECT_EQ(create(&h, 0x503), 2);
    EXPECT_TRUE(logged("refresh_virtual_writer_info_period property must be >= 0 and <= INT_MAX"));
}

/* ---- Cache eviction ------------------------------------------------------ */

TEST_F(CreationFixture, EvictionFreesTheInstanceWithItsCachedSamples)
{
    set("cleanup_on_destroy", "1");
    set("in_memory_state", "0");
    struct WriterHistoryOdbc *h = nullptr;
    ASSERT_EQ(create(&h, 0x600), 0);
    struct WriterHistoryOdbcInstance *instance = nullptr;
    ASSERT_EQ(WriterHistoryOdbcPlugin_allocateInstance(&instance, h), 1);
    // The key goes in before the add, because the instance cache finds its place for the record by
    // key hash.
    instance->keyHash.value[0] = 7;
    ASSERT_EQ(WriterHistoryOdbcCache_addNode(&h->instanceCache, instance, worker_), 1);
    for (int i = 1; i <= 3; ++i) {
        struct WriterHistoryOdbcSample *sample = nullptr;
        ASSERT_EQ(WriterHistoryOdbcPlugin_allocateSample(&sample, h, 0, nullptr, 0, 0, worker_), 1);
        sample->sn = VRAKSequenceNumber_fromBits((uint64_t)i);
        sample->instance = instance;
        // The last of the three samples is not a plain write, so the eviction has to free a
        // different kind too.
        sample->kind = i == 3 ? WRITER_HISTORY_ODBC_KIND_END_COHERENT_SET : WRITER_HISTORY_ODBC_KIND_WRITE;
        WriterHistoryOdbcSample_fillHeader(sample, h->settings.keyed); /* the cache orders by the header's SN */
        ASSERT_EQ(WriterHistoryOdbcCache_addNode(&h->sampleCache, sample, worker_), 1);
        // The samples are put into the cache directly, so the test keeps the instance's count
        // itself; it ends at 3.
        ++instance->cachedSampleCount;
    }
    // Only the instance is removed by hand. Its three samples must go with it, as they would
    // otherwise point to a freed instance.
    ASSERT_EQ(WriterHistoryOdbcCache_removeNode(&h->instanceCache, instance, worker_), 1);
    EXPECT_EQ(h->sampleCache.nodeCount, 0);
    EXPECT_EQ(h->instanceCache.nodeCount, 0);
    struct VRAKFastBufferPoolInfo info;
    VRAKFastBufferPool_getInfo(h->pools.samplePool, &info);
    // Empty caches alone would not show a leak: a record could be unlinked and still be missing
    // from its pool.
    EXPECT_EQ(info.buffersInUse, 0);
    VRAKFastBufferPool_getInfo(h->pools.instancePool, &info);
    EXPECT_EQ(info.buffersInUse, 0);
    destroy(h);
}

TEST_F(CreationFixture, DestroyFreesWhatTheCachesHold)
{
    set("cleanup_on_destroy", "1");
    set("in_memory_state", "0");
    struct WriterHistoryOdbc *h = nullptr;
    ASSERT_EQ(create(&h, 0x601), 0);
    struct WriterHistoryOdbcInstance *instance = nullptr;
    ASSERT_EQ(WriterHistoryOdbcPlugin_allocateInstance(&instance, h), 1);
    ASSERT_EQ(WriterHistoryOdbcCache_addNode(&h->instanceCache, instance, worker_), 1);
    struct WriterHistoryOdbcSample *sample = nullptr;
    ASSERT_EQ(WriterHistoryOdbcPlugin_allocateSample(&sample, h, 0, nullptr, 0, 1, worker_), 1);
    sample->instance = instance;
    ASSERT_EQ(WriterHistoryOdbcCache_addNode(&h->sampleCache, sample, worker_), 1);
    // Read while both records are cached, so the baseline includes memory that destroy has to give
    // back. The comparison asks for a decrease and fixes no exact amount.
    const int64_t blocks = ORXOsapiHeap_getOutstandingBlockCount();
    destroy(h);
    EXPECT_LT(ORXOsapiHeap_getOutstandingBlockCount(), blocks);
    EXPECT_EQ(historiesInUse(), 0);
}

} // namespace

namespace {

/* A history made by creation serves the instance operations at once, in
 * both modes: registrations write rows, a purge removes one, destruction
 * frees the rest. */
class CreatedHistoryInstancesTest : public CreationFixture, public ::testing::WithParamInterface<const char *> {};

// Follows three keys through registration, a loan and a purge, and compares the table with the
// in-memory count at each change: 3 rows, then 2, then no table.
TEST_P(CreatedHistoryInstancesTest, RegisterFindPurgeAndDestroy)
{
    const uint32_t object = std::string(GetParam()) == "1" ? 0x700 : 0x701;
    dropWriter(object);
    set("cleanup_on_destroy", "1");
    set("in_memory_state", GetParam());
    struct WriterHistoryOdbc *h = nullptr;
    ASSERT_EQ(create(&h, object), 0);
    // A fresh history starts at sequence number 1. This relies on dropWriter above, since a
    // restored one could continue from a later number.
    EXPECT_EQ(h->state.nextSn.low, 1u);
    const struct ORXNtpTime now = {100, 0};
    struct MIGRtpsKeyHash keys[3] = {};
    for (int k = 0; k < 3; ++k) {
        // The keys differ in their first byte only, 1 to 3; keys[1], used below, is the one that
        // starts with 2.
        keys[k].value[0] = (uint8_t)(k + 1);
        keys[k].length = 16;
        ASSERT_EQ(WriterHistoryOdbcPlugin_registerInstance(base_, h, &keys[k], nullptr, &now, &now, worker_), 0) << k;
    }
    const std::string wi = "SELECT count(*) FROM WI" + odbccreate::idOf(guidOf(object));
    EXPECT_EQ(odbctest::sqliteTool(wi), "3\n");
    EXPECT_EQ(h->state.instanceCount, 3);
    struct WriterHistoryOdbcInstance *found = nullptr;
    ASSERT_EQ(WriterHistoryOdbcPlugin_findInstance(base_, &found, h, &keys[1], 0), 0);
    int32_t removed = 0;
    // The find lends the instance out, so the loan is returned before the same key is purged.
    ASSERT_EQ(WriterHistoryOdbcPlugin_returnInstanceLoan(base_, &removed, h, found, worker_), 0);
    EXPECT_EQ(removed, 0); /* still registered */
    ASSERT_EQ(WriterHistoryOdbcPlugin_purgeInstance(base_, h, &keys[1], worker_), 0);
    EXPECT_EQ(odbctest::sqliteTool(wi), "2\n");
    EXPECT_EQ(h->state.instanceCount, 2);
    // The lookup has to miss in the cache and in the table alike, in either mode.
    EXPECT_EQ(WriterHistoryOdbcPlugin_findInstance(base_, &found, h, &keys[1], 0),
              ZEPH_WRITERHISTORY_RETCODE_INSTANCE_NOT_FOUND);
    destroy(h);
    EXPECT_EQ(tablesOf(object), "");
    EXPECT_EQ(historiesInUse(), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, CreatedHistoryInstancesTest, ::testing::Values("1", "0"),
                         [](const ::testing::TestParamInfo<const char *> &caseInfo) {
                             return std::string(caseInfo.param) == "1" ? "InMemoryState" : "DatabaseState";
                         });

} // namespace
