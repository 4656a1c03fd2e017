/* The read/write lock. */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "ConcurrencyTestSupport.h"
#include "support/OsapiLogFixture.h"
#include "osapi/concurrency/RwLock.h"
#include "osapi/utility/Time.h"

namespace {

using Clock = std::chrono::steady_clock;

using concurrencytest::millis;

// Gives each test a new lock on top of the log capture of the base fixture, so that a test can
// check both the return codes and the lines the lock logged.
class RwLockTest : public osapitest::LogCaptureTest {
protected:
    void SetUp() override
    {
        // The base comes first, so the hook and masks are in place before the lock exists;
        // TearDown undoes the two in reverse order.
        LogCaptureTest::SetUp();
        lock_ = ORXOsapiRWLock_new();
        ASSERT_NE(lock_, nullptr);
    }
    void TearDown() override
    {
        ORXOsapiRWLock_delete(lock_);
        LogCaptureTest::TearDown();
    }
    ORXOsapiRWLock *lock_ = nullptr;
};

TEST_F(RwLockTest, ReadersShareAndAWriterTimesOut)
{
    ASSERT_EQ(ORXOsapiRWLock_lockReadLock(lock_, nullptr), ORX_OSAPI_RWLOCK_OK);
    /* A second reader on another thread enters at once. */
    int32_t second = -1;
    // Thread and join form one statement, so the plain variable is written before it is read. The
    // thread ends without unlocking; its read lock stays counted.
    std::thread([&] {
        ORXNtpTime t = millis(100);
        second = ORXOsapiRWLock_lockReadLock(lock_, &t);
    }).join();
    EXPECT_EQ(second, ORX_OSAPI_RWLOCK_OK);
    EXPECT_EQ(lock_->readers, 2);

    int32_t writer = -1;
    int64_t waitedMs = 0;
    std::thread([&] {
        ORXNtpTime t = millis(100);
        auto start = Clock::now();
        writer = ORXOsapiRWLock_lockWriteLock(lock_, &t);
        waitedMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    }).join();
    EXPECT_EQ(writer, ORX_OSAPI_RWLOCK_TIMEOUT);
    // Only the lower bound is checked here, since a busy machine may return later.
    EXPECT_GE(waitedMs, 100);

    // Both releases come from this thread although one read lock was taken on another: readers are
    // counted, not tied to a thread. The write lock after them shows that the timed-out writer
    // left nothing behind.
    EXPECT_EQ(ORXOsapiRWLock_unlockReadLock(lock_), ORX_OSAPI_RWLOCK_OK);
    EXPECT_EQ(ORXOsapiRWLock_unlockReadLock(lock_), ORX_OSAPI_RWLOCK_OK);
    EXPECT_EQ(ORXOsapiRWLock_lockWriteLock(lock_, nullptr), ORX_OSAPI_RWLOCK_OK);
    EXPECT_EQ(ORXOsapiRWLock_unlockWriteLock(lock_), ORX_OSAPI_RWLOCK_OK);
}

TEST_F(RwLockTest, AWriterExcludesReaders)
{
    ASSERT_EQ(ORXOsapiRWLock_lockWriteLock(lock_, nullptr), ORX_OSAPI_RWLOCK_OK);
    int32_t reader = -1;
    std::thread([&] {
        ORXNtpTime t = millis(50);
        reader = ORXOsapiRWLock_lockReadLock(lock_, &t);
    }).join();
    EXPECT_EQ(reader, ORX_OSAPI_RWLOCK_TIMEOUT);
    // A count left at 1 would stand for a reader that never unlocks.
    EXPECT_EQ(lock_->readers, 0) << "a timed-out first reader leaves the count";
    EXPECT_EQ(ORXOsapiRWLock_unlockWriteLock(lock_), ORX_OSAPI_RWLOCK_OK);
    EXPECT_EQ(ORXOsapiRWLock_lockReadLock(lock_, nullptr), ORX_OSAPI_RWLOCK_OK);
    EXPECT_EQ(ORXOsapiRWLock_unlockReadLock(lock_), ORX_OSAPI_RWLOCK_OK);
}

TEST_F(RwLockTest, UnlockingWhatNobodyHoldsIsAPreconditionFailure)
{
    EXPECT_EQ(ORXOsapiRWLock_unlockReadLock(lock_), ORX_OSAPI_RWLOCK_ERROR);
    // Both messages share one id, so the text has to tell them apart.
    EXPECT_EQ(countLines(0x2000019u, "no readers are holding the lock"), 1u);
    EXPECT_EQ(ORXOsapiRWLock_unlockWriteLock(lock_), ORX_OSAPI_RWLOCK_ERROR);
    EXPECT_EQ(countLines(0x2000019u, "no writer is holding the lock"), 1u);
    /* Neither left the lock unusable. */
    EXPECT_EQ(ORXOsapiRWLock_lockWriteLock(lock_, nullptr), ORX_OSAPI_RWLOCK_OK);
    EXPECT_EQ(ORXOsapiRWLock_unlockWriteLock(lock_), ORX_OSAPI_RWLOCK_OK);
}

/* Writers update two plain counters that readers check for equality; under
 * ThreadSanitizer a missing exclusion also shows as a race. Readers count
 * how many of them overlapped, to see that reading is really shared. */
TEST_F(RwLockTest, ReadersRunInParallelAndWritersAlone)
{
    long a = 0, b = 0;
    std::atomic<int> inside{0}, maxReaders{0}, torn{0}, writersInside{0}, badWriter{0};
    std::vector<std::thread> pool;
    for (int i = 0; i < 4; ++i) {
        pool.emplace_back([&] {
            /* A fixed number of reads: with reader preference, writers may
             * have to wait until the readers are done. */
            for (int k = 0; k < 150; ++k) {
                ORXOsapiRWLock_lockReadLock(lock_, nullptr);
                // fetch_add returns the old value: with two readers inside, the third gets 2 and
                // notes 3.
                int now = inside.fetch_add(1) + 1;
                int seen = maxReaders.load();
                // A failed exchange reloads seen, so the loop ends once this value is stored or
                // another thread has stored one at least as high.
                while (now > seen && !maxReaders.compare_exchange_weak(seen, now)) {}
                // The counters differ only between the writer's two increments, so a difference
                // means that a reader got in beside a writer.
                if (a != b || writersInside.load() != 0) {
                    torn.fetch_add(1);
                }
                // Staying inside for a while gives other readers time to overlap, which the check
                // on maxReaders depends on.
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                // This must come before the unlock; otherwise a writer let in by it could still
                // see this reader inside and count a false violation.
                inside.fetch_sub(1);
                ORXOsapiRWLock_unlockReadLock(lock_);
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
        });
    }
    for (int i = 0; i < 2; ++i) {
        pool.emplace_back([&] {
            for (int k = 0; k < 100; ++k) {
                ORXOsapiRWLock_lockWriteLock(lock_, nullptr);
                if (writersInside.fetch_add(1) != 0 || inside.load() != 0) {
                    badWriter.fetch_add(1);
                }
                ++a;
                ++b;
                // Left before the unlock for the same reason as inside: the next writer must find
                // zero.
                writersInside.fetch_sub(1);
                ORXOsapiRWLock_unlockWriteLock(lock_);
                std::this_thread::yield();
            }
        });
    }
    for (auto &t : pool) {
        t.join();
    }
    // Two writers with 100 rounds each give 200; an update lost to overlapping writers would leave
    // less.
    EXPECT_EQ(a, 200);
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(badWriter.load(), 0);
    // Four could overlap, but scheduling decides how many do, so two are enough.
    EXPECT_GE(maxReaders.load(), 2);
}

} // namespace
