#include "event/activeDatabase/ActiveDatabase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "event/timer/Timer.h"
#include "vrak/database/Database.h"
#include "vrak/orderedDataType/OrderedDataType.h"
#include "vrak/table/Cursor.h"
#include "vrak/table/Table.h"
#include "osapi/threadFactory/ThreadFactory.h"
#include "vrak/worker/Worker.h"
#include "support/EventTestSupport.h"
#include "support/Poll.h"

namespace {

using namespace std::chrono_literals;

std::atomic<int> g_cleanups{0};
std::atomic<int> g_recordsFreed{0};

void countRecordFreed(void *, const void *, const void *, void *, struct VRAKWorker *) { g_recordsFreed.fetch_add(1); }

void countCleanup(struct ORXEventActiveDatabaseThreadListener *, struct VRAKWorker *) { g_cleanups.fetch_add(1); }

int32_t stateOf(const struct ORXEventActiveDatabase *database)
{
    return __atomic_load_n(&database->state, __ATOMIC_ACQUIRE);
}

using testsupport::pollUntil;

/* A thread factory whose threads wait for the test's go before running,
 * so the "not started yet" window can be held open. */
struct GatedFactory {
    std::atomic<bool> go{false};
    ORXOsapiThreadOnSpawnedMethod function = nullptr;
    void *param = nullptr;
};

void *gatedRun(void *arg)
{
    GatedFactory *gate = (GatedFactory *)arg;
    while (!gate->go.load()) {
        std::this_thread::sleep_for(1ms);
    }
    return gate->function(gate->param);
}

void *gatedCreate(struct ORXOsapiThreadFactory *factory, const char *name, int32_t priority, int32_t options,
                  int32_t stackSize, const struct ORXOsapiCpuBitmap *cpuBitmap, ORXOsapiThreadOnSpawnedMethod function,
                  void *param)
{
    GatedFactory *gate = (GatedFactory *)factory->userObject;
    gate->function = function;
    gate->param = param;
    return ORXOsapiThread_new(name, priority, options, stackSize, cpuBitmap, gatedRun, gate);
}

void gatedDestroy(struct ORXOsapiThreadFactory *, void *thread)
{
    ORXOsapiThread_delete((struct ORXOsapiThread *)thread);
}

/* Runs its action when the test body returns, also through a failed ASSERT. */
class ScopeExit {
public:
    explicit ScopeExit(std::function<void()> action) : action_(std::move(action)) {}
    ~ScopeExit()
    {
        if (action_) {
            action_();
        }
    }
    void dismiss() { action_ = nullptr; }
    ScopeExit(const ScopeExit &) = delete;
    ScopeExit &operator=(const ScopeExit &) = delete;

private:
    std::function<void()> action_;
};

class ActiveDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_cleanups = 0;
        g_recordsFreed = 0;
        factory_ = VRAKWorkerFactory_new(16);
        ASSERT_NE(factory_, nullptr);
        worker_ = VRAKWorkerFactory_createWorker(factory_, "test");
        ea_ = VRAKWorkerFactory_createExclusiveAreaEx(factory_, 40, "database");
        timer_ = ORXEventSmartTimer_new();
        ASSERT_TRUE(worker_ != nullptr && ea_ != nullptr && timer_ != nullptr);
        listener_.onPreCleanup = countCleanup;
    }
    void TearDown() override
    {
        /* A test that stopped early (a failed ASSERT) leaves its database
         * and thread behind: stop and delete them here, so the timer, area
         * and workers below are never freed under a running thread. */
        if (adb_ != nullptr && !stopAndDelete()) {
            ADD_FAILURE() << "cleanup thread did not stop; its resources are leaked";
            return;
        }
        ORXEventSmartTimer_delete(timer_);
        VRAKWorkerFactory_destroyExclusiveArea(factory_, ea_);
        VRAKWorkerFactory_destroyWorkerEx(factory_, worker_, nullptr);
        VRAKWorkerFactory_delete(factory_);
    }
    struct ORXEventActiveDatabase *create(const struct ORXEventActiveDatabaseProperty *property,
                                          struct ORXOsapiThreadFactory *threadFactory = nullptr)
    {
        adb_ = ORXEventActiveDatabase_new(factory_, ea_, &timer_->parent, &listener_, property, threadFactory, worker_);
        return adb_;
    }
    /* Deletes the database made by create(); forgets it once deleted. */
    int32_t deleteDatabase()
    {
        const int32_t result = ORXEventActiveDatabase_delete(adb_, worker_);
        if (result == 1) {
            adb_ = nullptr;
        }
        return result;
    }
    /* Asks a running thread to stop and wakes it until it has (bounded). */
    bool stopAndDelete()
    {
        const bool stopped = pollUntil([&] {
            const int32_t state = stateOf(adb_);
            if (state == ORX_EVENT_ACTIVE_DATABASE_STATE_RUNNING) {
                (void)ORXEventActiveDatabase_shutdown(adb_, worker_);
            }
            if (state == ORX_EVENT_ACTIVE_DATABASE_STATE_CREATED || state == ORX_EVENT_ACTIVE_DATABASE_STATE_STOPPED) {
                return true;
            }
            ORXEventTimer_wakeup(&timer_->parent);
            return false;
        });
        return stopped && deleteDatabase() == 1;
    }
    eventtest::LogCapture log_;
    struct VRAKWorkerFactory *factory_ = nullptr;
    struct VRAKWorker *worker_ = nullptr;
    struct VRAKExclusiveArea *ea_ = nullptr;
    struct ORXEventSmartTimer *timer_ = nullptr;
    struct ORXEventActiveDatabaseThreadListener listener_ = {};
    struct ORXEventActiveDatabase *adb_ = nullptr;
};

TEST_F(ActiveDatabaseTest, DefaultsCleansWhenWokenAndStopsWhenEmpty)
{
    struct ORXEventActiveDatabase *adb = create(nullptr);
    ASSERT_NE(adb, nullptr);
    EXPECT_STREQ(adb->threadRecord->worker->name, "qCo#########Dtb");
    struct ORXEventActiveDatabaseProperty property;
    ORXEventActiveDatabase_getProperty(adb, &property);
    EXPECT_EQ(property.cleanupPeriod.sec, 30);
    EXPECT_EQ(property.thread.options, 0x12);
    EXPECT_EQ(property.thread.stackSize, -1);

    ASSERT_TRUE(pollUntil([&] { return stateOf(adb) == ORX_EVENT_ACTIVE_DATABASE_STATE_RUNNING; }));
    EXPECT_EQ(ORXEventActiveDatabase_delete(adb, worker_), 0); /* running: refused */
    EXPECT_TRUE(log_.contains("!precondition"));
    /* The 30 s period is cut short by waking the timer: one cleanup each. */
    ORXEventTimer_wakeup(&timer_->parent);
    ASSERT_TRUE(pollUntil([] { return g_cleanups.load() >= 1; }));
    EXPECT_EQ(stateOf(adb), ORX_EVENT_ACTIVE_DATABASE_STATE_RUNNING);

    EXPECT_EQ(ORXEventActiveDatabase_shutdown(adb, worker_), 1);
    ASSERT_TRUE(pollUntil([&] { return stateOf(adb) == ORX_EVENT_ACTIVE_DATABASE_STATE_STOPPED; }));
    EXPECT_EQ(ORXEventActiveDatabase_shutdown(adb, worker_), 0); /* only in state 1 */
    EXPECT_EQ(deleteDatabase(), 1);
    EXPECT_EQ(ORXEventActiveDatabase_delete(nullptr, worker_), 1);
}

TEST_F(ActiveDatabaseTest, ShutdownBeforeStartFailsAndDeleteStopsTheThread)
{
    GatedFactory gate;
    ScopeExit openGate([&] { gate.go = true; });
    struct ORXOsapiThreadFactory *threadFactory = ORXOsapiThreadFactory_new(gatedCreate, gatedDestroy, &gate);
    ASSERT_NE(threadFactory, nullptr);
    struct ORXEventActiveDatabase *adb = create(nullptr, threadFactory);
    ASSERT_NE(adb, nullptr);
    EXPECT_EQ(stateOf(adb), ORX_EVENT_ACTIVE_DATABASE_STATE_CREATED);
    EXPECT_EQ(ORXEventActiveDatabase_shutdown(adb, worker_), 0);
    /* State 0: delete is allowed; it asks the thread to stop and joins it.
     * The thread starts only once the stop was asked for: started earlier,
     * it could reach the running state first and the delete be refused. */
    std::thread opener([&] {
        (void)pollUntil([&] { return stateOf(adb) != ORX_EVENT_ACTIVE_DATABASE_STATE_CREATED; });
        gate.go = true;
    });
    EXPECT_EQ(deleteDatabase(), 1);
    opener.join();
    if (adb_ == nullptr) { /* else TearDown still needs it */
        ORXOsapiThreadFactory_delete(threadFactory);
    }
}

TEST_F(ActiveDatabaseTest, RefusesMissingArguments)
{
    EXPECT_EQ(ORXEventActiveDatabase_new(factory_, nullptr, &timer_->parent, &listener_, nullptr, nullptr, worker_),
              nullptr);
    EXPECT_EQ(ORXEventActiveDatabase_new(factory_, ea_, &timer_->parent, nullptr, nullptr, nullptr, worker_), nullptr);
    EXPECT_EQ(ORXEventActiveDatabase_shutdown(nullptr, worker_), 0);
}

/* A table whose removed records another worker's started cursor holds back:
 * woken cleanups run but keep them until that cursor finishes. After
 * shutdown, with the removed table still held back in the table of tables,
 * the thread goes on cleaning at each wake-up and stops only once the
 * database is empty. The period is an hour, so only wake-ups drive it. */
TEST_F(ActiveDatabaseTest, CleansHeldBackRecordsAndKeepsCleaningAfterShutdownUntilEmpty)
{
    struct ORXEventActiveDatabaseProperty property = ORX_EVENT_ACTIVE_DATABASE_PROPERTY_DEFAULT;
    property.cleanupPeriod.sec = 3600;
    struct ORXEventActiveDatabase *adb = create(&property);
    ASSERT_NE(adb, nullptr);
    struct VRAKDatabase *db = adb->database;

    /* What the test holds; on an early exit (a failed ASSERT) it is all
     * released so that the database can become empty and the thread stop
     * before TearDown, instead of cleaning forever. */
    struct VRAKExclusiveArea *tableEa = nullptr;
    struct VRAKWeakReference ref = {};
    bool tableMade = false;
    struct VRAKCursor mine = {};
    struct VRAKCursor held = {};
    struct VRAKCursor *walker = nullptr;
    struct VRAKWorker *other = nullptr;
    ScopeExit unwind([&] {
        if (walker != nullptr) {
            VRAKCursor_finish(walker);
        }
        if (held.cursorEa != nullptr) {
            VRAKCursor_finish(&held);
            VRAKCursor_unbind(&held, other);
        }
        if (mine.cursorEa != nullptr) {
            VRAKCursor_finish(&mine);
            VRAKCursor_unbind(&mine, worker_);
        }
        if (tableMade) {
            (void)VRAKDatabase_removeTable(db, &ref, worker_);
        }
        if (tableEa != nullptr) {
            VRAKDatabase_destroyExclusiveArea(db, tableEa);
        }
        if (adb_ != nullptr && !stopAndDelete()) {
            ADD_FAILURE() << "cleanup thread did not stop";
            return; /* TearDown reports and leaks the rest */
        }
        if (other != nullptr) {
            VRAKWorkerFactory_destroyWorkerEx(factory_, other, worker_);
        }
    });
    ASSERT_TRUE(pollUntil([&] { return stateOf(adb) == ORX_EVENT_ACTIVE_DATABASE_STATE_RUNNING; }));

    tableEa = VRAKDatabase_createExclusiveAreaEx(db, 10, "tableEa", worker_);
    ASSERT_NE(tableEa, nullptr);
    struct VRAKOrderedDataType keyType, rwType;
    VRAKOrderedDataType_define(&keyType, 4, 4, VRAKOrderedDataType_compareUInt, nullptr);
    VRAKOrderedDataType_define(&rwType, 4, 4, VRAKOrderedDataType_compareUInt, nullptr);
    struct VRAKFastBufferPoolGrowthProperty growth = {2, -1, -1};
    tableMade = VRAKDatabase_createTable(db, &ref, "alpha", &keyType, nullptr, &rwType, nullptr, tableEa, nullptr,
                                         nullptr, countRecordFreed, nullptr, &growth, nullptr, worker_) == 1;
    ASSERT_TRUE(tableMade);

    ASSERT_EQ(VRAKDatabase_bindCursor(db, &mine, &ref, worker_), 1);
    struct VRAKTable *table = mine.table;
    ASSERT_EQ(VRAKCursor_startFnc(&mine, nullptr), 1);
    ASSERT_EQ(VRAKCursor_lockTable(&mine, nullptr), 1);
    int32_t reason = 0;
    for (uint32_t key = 1; key <= 3; ++key) {
        ASSERT_NE(VRAKCursor_assertAndModifyReadWriteArea(&mine, &reason, nullptr, nullptr, &key, nullptr, nullptr),
                  nullptr);
        VRAKCursor_finishReadWriteArea(&mine);
    }
    VRAKCursor_finish(&mine);

    /* Another worker's cursor, started before the removal, holds the
     * removed records back. */
    other = VRAKWorkerFactory_createWorker(factory_, "other");
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(VRAKDatabase_bindCursor(db, &held, &ref, other), 1);
    ASSERT_EQ(VRAKCursor_startFnc(&held, nullptr), 1);
    ASSERT_EQ(VRAKCursor_startFnc(&mine, nullptr), 1);
    for (uint32_t key = 1; key <= 2; ++key) {
        ASSERT_EQ(VRAKCursor_gotoKeyEqual(&mine, nullptr, &key), 1);
        ASSERT_EQ(VRAKCursor_removeRecord(&mine, &reason, nullptr), 1);
    }
    VRAKCursor_finish(&mine);

    /* Removed records leave the index at once; the cleanup frees them. */
    auto records = [&] { return g_recordsFreed.load(); };
    /* One woken cleanup; the next wake-up's pre-cleanup shows it ended. */
    auto cleanOnce = [&] {
        const int before = g_cleanups.load();
        ORXEventTimer_wakeup(&timer_->parent);
        EXPECT_TRUE(pollUntil([&] { return g_cleanups.load() > before; }));
    };
    EXPECT_EQ(table->index->nodeCount, 1);
    cleanOnce();
    cleanOnce();
    EXPECT_EQ(records(), 0) << "held back by the other worker's cursor";
    VRAKCursor_finish(&held);
    cleanOnce();
    cleanOnce();
    EXPECT_EQ(records(), 2) << "freed once nothing holds them";

    /* Remove the table while the other worker walks the table of tables:
     * the database cannot become empty until the walker finishes. */
    VRAKCursor_unbind(&held, other);
    VRAKCursor_unbind(&mine, worker_);
    walker = static_cast<struct VRAKCursor *>(VRAKWorker_assertObject(other, db->tableOfTablesCursorPerWorker));
    ASSERT_NE(walker, nullptr);
    ASSERT_EQ(VRAKCursor_startFnc(walker, nullptr), 1);
    VRAKCursor_gotoTopFnc(walker);
    ASSERT_EQ(VRAKCursor_gotoNextFnc(walker), 1);
    tableMade = false;
    ASSERT_EQ(VRAKDatabase_removeTable(db, &ref, worker_), 1);
    VRAKDatabase_destroyExclusiveArea(db, tableEa);
    tableEa = nullptr;

    ASSERT_EQ(ORXEventActiveDatabase_shutdown(adb, worker_), 1);
    for (int i = 0; i < 3; ++i) {
        cleanOnce();
        EXPECT_EQ(stateOf(adb), ORX_EVENT_ACTIVE_DATABASE_STATE_STOP_REQUESTED) << "not empty yet: the thread goes on";
    }
    EXPECT_EQ(ORXEventActiveDatabase_delete(adb, worker_), 0) << "refused while stopping";
    VRAKCursor_finish(walker);
    walker = nullptr;
    ORXEventTimer_wakeup(&timer_->parent);
    EXPECT_TRUE(pollUntil([&] { return stateOf(adb) == ORX_EVENT_ACTIVE_DATABASE_STATE_STOPPED; }));
    EXPECT_EQ(deleteDatabase(), 1);
    /* the unwind destroys the other worker (and stops what is left) */
}

} // namespace
