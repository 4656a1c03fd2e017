/* Every allocation failure, header-less ones included, while context
 * support is switched on, a thread's context records are made (activity,
 * heap and remote, with and without text) and finalized, and support is
 * switched off again: nothing leaks and a half-made record can be
 * finalized. */
#include "osapi/context/Context.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/AllocFailureWalk.h"

namespace {

void makeContexts()
{
    struct ORXOsapiContextTss *tss = nullptr;
    ORXOsapiContextSupport_assertContextTss(&tss, ORX_OSAPI_CONTEXT_INDEX_ACTIVITY, 1,
                                            ORX_OSAPI_CONTEXT_ACTIVITY_CAPACITY, 1);
    ORXOsapiContextSupport_assertContextTss(&tss, ORX_OSAPI_CONTEXT_INDEX_HEAP, 0, ORX_OSAPI_CONTEXT_HEAP_CAPACITY, 0);
    ORXOsapiContextSupport_assertContextTss(&tss, ORX_OSAPI_CONTEXT_INDEX_REMOTE, 0, ORX_OSAPI_CONTEXT_REMOTE_CAPACITY,
                                            1);
}

bool enableUseDisable()
{
    if (!ORXOsapiContextSupport_enable(nullptr)) {
        return false;
    }
    makeContexts();
    ORXOsapiContextSupport_finalizeContextTss();
    /* Another thread's records go with that thread. */
    std::thread([] {
        makeContexts();
        ORXOsapiContextSupport_finalizeContextTss();
    }).join();
    std::thread([] { makeContexts(); }).join();
    EXPECT_EQ(ORXOsapiContextSupport_disable(), 0);
    return true;
}

TEST(ContextAllocFailure, SupportAndRecords)
{
    allocwalk::Options options;
    options.includeHeaderless = true;
    const allocwalk::Result r = allocwalk::walk([] { return enableUseDisable(); }, options);
    EXPECT_TRUE(r.completed);
    EXPECT_GT(r.failurePoints, 4);
}

} // namespace
