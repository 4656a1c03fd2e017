/* The thread factory: default and application-supplied operations. */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <unistd.h>
#include <thread>

#include "support/OsapiLogFixture.h"
#include "osapi/concurrency/Semaphore.h"
#include "osapi/context/Context.h"
#include "osapi/memory/Heap.h"
#include "osapi/threadFactory/ThreadFactory.h"

namespace {

// Starts probeFunction through the default factory and through one built on appCreate and
// appDestroy, then checks results, contexts and cleanup. The probe records what the new thread saw
// and gives a semaphore, on which the test body blocks in waitDone. The fixture makes that
// semaphore in SetUp and deletes it in TearDown. AppFactory reaches the callbacks as the factory's
// user object, so it has to outlive the factory.
struct Probe {
    std::atomic<int> runs{0};
    std::atomic<bool> hadActivity{false};
    ORXOsapiSemaphore *done = nullptr;
};

void *probeFunction(void *param)
{
    Probe *p = (Probe *)param;
    // Looked up on the new thread itself, because the question is whether that thread was given
    // contexts.
    p->hadActivity = ORXOsapiContextSupport_getContext(ORX_OSAPI_CONTEXT_INDEX_ACTIVITY) != nullptr;
    p->runs.fetch_add(1);
    // Given after the fields are written: the test reads them as soon as waitDone returns.
    ORXOsapiSemaphore_give(p->done);
    // A recognisable non-null result, which the application factory test looks for in app.result.
    return (void *)0x1234;
}

/* An application's factory that starts std::threads and counts calls. */
struct AppFactory {
    std::atomic<int> creates{0}, destroys{0};
    bool fail = false;
    // Written by the started thread after fn returns, so it is final only once appDestroy has
    // joined that thread.
    std::atomic<void *> result{nullptr};
};

// Hands back a heap-allocated std::thread as the opaque handle, which appDestroy later joins and
// deletes. The result is null when fail is set or the allocation fails, and creates counts refused
// calls as well.
void *appCreate(ORXOsapiThreadFactory *factory, const char *, int32_t, int32_t, int32_t, const ORXOsapiCpuBitmap *,
                ORXOsapiThreadOnSpawnedMethod fn, void *param) noexcept
{
    AppFactory *app = (AppFactory *)ORXOsapiThreadFactory_getUserObject(factory);
    app->creates.fetch_add(1);
    if (app->fail) {
        return nullptr;
    }
    return new (std::nothrow) std::thread([app, fn, param] { app->result = fn(param); });
}

void appDestroy(ORXOsapiThreadFactory *factory, void *thread) noexcept
{
    AppFactory *app = (AppFactory *)ORXOsapiThreadFactory_getUserObject(factory);
    app->destroys.fetch_add(1);
    std::thread *t = (std::thread *)thread;
    // The join has to precede the delete, because destroying a joinable std::thread terminates the
    // program.
    t->join();
    delete t;
}

class ThreadFactoryTest : public osapitest::LogCaptureTest {
protected:
    void SetUp() override
    {
        LogCaptureTest::SetUp();
        probe_.done = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_BINARY, nullptr);
        ASSERT_NE(probe_.done, nullptr);
    }
    void TearDown() override
    {
        ORXOsapiSemaphore_delete(probe_.done);
        LogCaptureTest::TearDown();
    }
    // The wait is bounded, so a thread that never runs fails the test instead of hanging it.
    void waitDone()
    {
        ORXNtpTime t{5, 0};
        ASSERT_EQ(ORXOsapiSemaphore_take(probe_.done, &t), ORX_OSAPI_SEMAPHORE_STATUS_OK);
    }
    Probe probe_;
};

TEST_F(ThreadFactoryTest, DefaultFactoryStartsThreadsWithContexts)
{
    ASSERT_EQ(ORXOsapiContextSupport_enable(nullptr), 1);
    ORXOsapiThreadFactory *factory = ORXOsapiThreadFactory_newDefault();
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(ORXOsapiThreadFactory_getUserObject(factory), nullptr);
    void *thread = ORXOsapiThreadFactory_createThread(factory, "qEv##Test", 0, 0, 0, nullptr, probeFunction, &probe_);
    ASSERT_NE(thread, nullptr);
    // Copied now because the handle is given up below, before the id is needed for the /proc path.
    const uint64_t tid = ((ORXOsapiThread *)thread)->id;
    EXPECT_NE(tid, 0u) << "the start hand-shake has completed";
    waitDone();
    EXPECT_EQ(probe_.runs.load(), 1);
    EXPECT_TRUE(probe_.hadActivity.load());
    ORXOsapiThreadFactory_destroyThread(factory, thread);
    ORXOsapiThreadFactory_delete(factory);
    /* The detached thread cleans up its contexts after it gave `done`:
     * support may go only once the thread has left the kernel's task list. */
    const std::string task = "/proc/self/task/" + std::to_string(tid);
    // access fails once the kernel has dropped the task entry. At most 5000 rounds of at least 1
    // ms each keep a lingering thread from blocking the test for good.
    for (int i = 0; i < 5000 && access(task.c_str(), F_OK) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(ORXOsapiContextSupport_disable(), 0);
    EXPECT_TRUE(lines().empty());
}

TEST_F(ThreadFactoryTest, ApplicationFactoryThreadsRunOnSpawnedOnce)
{
    ASSERT_EQ(ORXOsapiContextSupport_enable(nullptr), 1);
    AppFactory app;
    ORXOsapiThreadFactory *factory = ORXOsapiThreadFactory_new(appCreate, appDestroy, &app);
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(ORXOsapiThreadFactory_getUserObject(factory), &app);
    void *thread = ORXOsapiThreadFactory_createThread(factory, "qApp", 0, 0, 0, nullptr, probeFunction, &probe_);
    ASSERT_NE(thread, nullptr);
    waitDone();
    ORXOsapiThreadFactory_destroyThread(factory, thread); /* joins */
    EXPECT_EQ(app.creates.load(), 1);
    EXPECT_EQ(app.destroys.load(), 1);
    EXPECT_EQ(probe_.runs.load(), 1);
    /* onSpawned made the contexts the std::thread did not have, returned
     * the function's result, and removed the contexts again. */
    EXPECT_TRUE(probe_.hadActivity.load());
    EXPECT_EQ(app.result.load(), (void *)0x1234);
    ORXOsapiThreadFactory_delete(factory);
    EXPECT_EQ(ORXOsapiContextSupport_disable(), 0);
}

TEST_F(ThreadFactoryTest, FailedCreateLeavesNoStartRecord)
{
    AppFactory app;
    app.fail = true;
    ORXOsapiThreadFactory *factory = ORXOsapiThreadFactory_new(appCreate, appDestroy, &app);
    ASSERT_NE(factory, nullptr);
    // Counted after the factory exists, so its own memory is in both numbers and only a block left
    // by the refused start could make them differ.
    const int64_t before = ORXOsapiHeap_getOutstandingBlockCount();
    EXPECT_EQ(ORXOsapiThreadFactory_createThread(factory, "qApp", 0, 0, 0, nullptr, probeFunction, &probe_), nullptr);
    EXPECT_EQ(ORXOsapiHeap_getOutstandingBlockCount(), before);
    EXPECT_EQ(app.creates.load(), 1);
    // Passing the null handle on must not reach appDestroy, which would dereference it; destroys
    // staying at 0 shows this.
    ORXOsapiThreadFactory_destroyThread(factory, nullptr);
    EXPECT_EQ(app.destroys.load(), 0);
    EXPECT_EQ(probe_.runs.load(), 0);
    ORXOsapiThreadFactory_delete(factory);
    ORXOsapiThreadFactory_delete(nullptr);
}

} // namespace
