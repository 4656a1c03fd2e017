/* Every allocation failure while a thread factory is made and starts a
 * thread (its start record, the thread record, the contexts the new thread
 * is given), which is then destroyed with the factory: nothing leaks and a
 * refused start runs nothing. */
#include "osapi/threadFactory/ThreadFactory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "osapi/context/Context.h"
#include "support/AllocFailureWalk.h"

namespace {

std::atomic<int> g_runs{0};

void *countRun(void *) noexcept
{
    g_runs.fetch_add(1);
    return nullptr;
}

TEST(ThreadFactoryAllocFailure, FactoryAndThread)
{
    for (bool withContexts : {false, true}) {
        SCOPED_TRACE(withContexts);
        if (withContexts) {
            ASSERT_EQ(ORXOsapiContextSupport_enable(nullptr), 1);
        }
        const allocwalk::Result r = allocwalk::walk([] {
            ORXOsapiThreadFactory *factory = ORXOsapiThreadFactory_newDefault();
            if (factory == nullptr) {
                return false;
            }
            const int before = g_runs.load();
            const int64_t blocks = allocwalk::countedBlocks();
            void *thread = ORXOsapiThreadFactory_createThread(factory, "qWalk", 0, 0, 0, nullptr, countRun, nullptr);
            if (thread != nullptr) {
                ORXOsapiThreadFactory_destroyThread(factory, thread);
                /* The default factory's threads are detached: wait until the
                 * thread has let go of what it was given. The start record
                 * is the last thing it frees, after any line it logs, so
                 * once the count is back the thread logs no more and the
                 * walk may put its log hook back. */
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (allocwalk::countedBlocks() > blocks && std::chrono::steady_clock::now() < deadline) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                EXPECT_LE(allocwalk::countedBlocks(), blocks) << "the thread did not finish";
            } else {
                EXPECT_EQ(g_runs.load(), before) << "a refused start ran the function";
            }
            ORXOsapiThreadFactory_delete(factory);
            return true;
        });
        EXPECT_TRUE(r.completed);
        EXPECT_GT(r.failurePoints, 2);
        if (withContexts) {
            ORXOsapiContextSupport_finalizeContextTss();
            ORXOsapiContextSupport_disable();
        }
    }
}

} // namespace
