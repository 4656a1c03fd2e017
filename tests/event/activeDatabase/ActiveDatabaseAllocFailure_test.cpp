/* Every allocation failure while an active database is made (its database,
 * its thread and the thread's worker), woken, shut down and deleted:
 * nothing leaks and the database can always be taken down. */
#include "event/activeDatabase/ActiveDatabase.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "event/timer/Timer.h"
#include "support/AllocFailureWalk.h"
#include "vrak/worker/Worker.h"

namespace {

int32_t stateOf(const struct ORXEventActiveDatabase *database)
{
    return __atomic_load_n(&database->state, __ATOMIC_ACQUIRE);
}

/* Waits until the state leaves `from`, up to a deadline generous enough for a
 * loaded machine (the thread may not run for a long while). */
void waitWhile(const struct ORXEventActiveDatabase *database, int32_t from)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (stateOf(database) == from && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

/* The threads of this process, from /proc/self/status (read without the
 * heap, which the walk counts); -1 when it cannot be read. */
int threadCount()
{
    const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char text[4096];
    const ssize_t n = read(fd, text, sizeof(text) - 1);
    close(fd);
    if (n <= 0) return -1;
    text[n] = '\0';
    const char *line = strstr(text, "\nThreads:");
    return line != nullptr ? atoi(line + strlen("\nThreads:")) : -1;
}

/* The database's thread gives its stop before it returns; what glibc and
 * the thread's keys free after that (its context clean-up) must be done
 * before the walk counts the heap again: waits until the process has no
 * more threads than `base`. */
void waitForThreadsDownTo(int base)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (base >= 0 && threadCount() > base && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TEST(ActiveDatabaseAllocFailure, EveryFailureUnwinds)
{
    struct VRAKWorkerFactory *factory = VRAKWorkerFactory_new(16);
    ASSERT_NE(factory, nullptr);
    struct VRAKWorker *worker = VRAKWorkerFactory_createWorker(factory, "test");
    struct VRAKExclusiveArea *ea = VRAKWorkerFactory_createExclusiveAreaEx(factory, 40, "database");
    struct ORXEventSmartTimer *timer = ORXEventSmartTimer_new();
    ASSERT_TRUE(worker != nullptr && ea != nullptr && timer != nullptr);
    struct ORXEventActiveDatabaseThreadListener listener = {};
    const int baseThreads = threadCount();

    const allocwalk::Result r = allocwalk::walk([&] {
        struct ORXEventActiveDatabase *adb =
            ORXEventActiveDatabase_new(factory, ea, &timer->parent, &listener, nullptr, nullptr, worker);
        if (adb == nullptr) {
            return false;
        }
        waitWhile(adb, ORX_EVENT_ACTIVE_DATABASE_STATE_CREATED);
        ORXEventTimer_wakeup(&timer->parent);
        if (ORXEventActiveDatabase_shutdown(adb, worker) == 1) {
            ORXEventTimer_wakeup(&timer->parent);
            waitWhile(adb, ORX_EVENT_ACTIVE_DATABASE_STATE_STOP_REQUESTED);
        }
        /* Deleting needs the caller's cursor on the table of tables, which
         * may be the allocation that fails: the delete then reports 0 and
         * can be called again. */
        int32_t deleted = ORXEventActiveDatabase_delete(adb, worker);
        if (!deleted) {
            deleted = ORXEventActiveDatabase_delete(adb, worker);
        }
        EXPECT_EQ(deleted, 1);
        waitForThreadsDownTo(baseThreads);
        return true;
    });
    EXPECT_TRUE(r.completed);
    EXPECT_GT(r.failurePoints, 5);

    ORXEventSmartTimer_delete(timer);
    VRAKWorkerFactory_destroyExclusiveArea(factory, ea);
    VRAKWorkerFactory_destroyWorkerEx(factory, worker, nullptr);
    VRAKWorkerFactory_delete(factory);
}

/* The thread's first cleanup fails for want of memory (its cursor on the
 * table of tables cannot be made) and the thread stops: the database must
 * still be deletable. */
void failNextAllocationOfThisThread(struct ORXEventActiveDatabaseThreadListener *, struct VRAKWorker *)
{
    zeph::osapi::detail::heapFailAllocation(1, true, false);
}

TEST(ActiveDatabaseAllocFailure, ThreadWhoseCleanupFailsLeavesADeletableDatabase)
{
    const logtest::ScopedSilence silence;
    for (bool shutdownFirst : {false, true}) {
        SCOPED_TRACE(shutdownFirst);
        struct VRAKWorkerFactory *factory = VRAKWorkerFactory_new(16);
        ASSERT_NE(factory, nullptr);
        struct VRAKWorker *worker = VRAKWorkerFactory_createWorker(factory, "test");
        struct VRAKExclusiveArea *ea = VRAKWorkerFactory_createExclusiveAreaEx(factory, 40, "database");
        struct ORXEventSmartTimer *timer = ORXEventSmartTimer_new();
        ASSERT_TRUE(worker != nullptr && ea != nullptr && timer != nullptr);
        struct ORXEventActiveDatabaseThreadListener listener = {};
        listener.onPreCleanup = failNextAllocationOfThisThread;
        const int64_t before = allocwalk::countedBlocks();

        struct ORXEventActiveDatabase *adb =
            ORXEventActiveDatabase_new(factory, ea, &timer->parent, &listener, nullptr, nullptr, worker);
        ASSERT_NE(adb, nullptr);
        waitWhile(adb, ORX_EVENT_ACTIVE_DATABASE_STATE_CREATED);
        if (shutdownFirst) {
            EXPECT_EQ(ORXEventActiveDatabase_shutdown(adb, worker), 1);
            waitWhile(adb, ORX_EVENT_ACTIVE_DATABASE_STATE_STOP_REQUESTED);
        } else {
            ORXEventTimer_wakeup(&timer->parent);
            waitWhile(adb, ORX_EVENT_ACTIVE_DATABASE_STATE_RUNNING);
        }
        EXPECT_EQ(stateOf(adb), ORX_EVENT_ACTIVE_DATABASE_STATE_STOPPED);
        EXPECT_EQ(zeph::osapi::detail::heapFaultDisarm(), 1);
        EXPECT_EQ(ORXEventActiveDatabase_delete(adb, worker), 1);
        /* The thread's last blocks go as it exits, which may be just after the
     * delete saw it stopped. */
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (allocwalk::countedBlocks() != before && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(allocwalk::countedBlocks(), before);

        ORXEventSmartTimer_delete(timer);
        VRAKWorkerFactory_destroyExclusiveArea(factory, ea);
        VRAKWorkerFactory_destroyWorkerEx(factory, worker, nullptr);
        VRAKWorkerFactory_delete(factory);
    }
}

} // namespace
