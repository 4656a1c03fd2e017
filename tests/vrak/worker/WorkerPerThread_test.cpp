/* Workers per thread. */
#include "vrak/worker/Worker.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "support/WorkerFixture.h"
#include "osapi/context/Context.h"
#include "osapi/thread/Tss.h"

namespace {

class WorkerPerThreadTest : public logtest::LogFixture {};

std::string threadIdName(const char *prefix)
{
    char expected[40];
    snprintf(expected, sizeof(expected), "%s%016llx", prefix, (unsigned long long)syscall(SYS_gettid));
    return expected;
}

TEST_F(WorkerPerThreadTest, OwnFactoryAndSameWorkerPerThread)
{
    VRAKWorkerPerThread *record = VRAKWorkerPerThread_new(nullptr);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->ownsFactory, 1);
    ASSERT_NE(record->factory, nullptr);
    EXPECT_EQ(record->factory->maxCount, 1024);
    EXPECT_EQ(record->factory->capacity, 1024);
    EXPECT_NE(record->tssKey, -1);

    /* No worker yet: deleting does nothing. */
    VRAKWorkerPerThread_deleteWorker(record);
    EXPECT_EQ(VRAKWorkerFactory_getWorkerCount(record->factory), 0);

    VRAKWorker *w = VRAKWorkerPerThread_getWorker(record);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(VRAKWorkerPerThread_getWorker(record), w);
    EXPECT_EQ(std::string(w->name), threadIdName(""));
    EXPECT_EQ(VRAKWorker_isUserThreadWorker(w), 0);

    VRAKWorker *fromOtherThread = nullptr;
    std::string otherName;
    std::thread t([&] {
        fromOtherThread = VRAKWorkerPerThread_getWorker(record);
        otherName = threadIdName("");
        VRAKWorkerPerThread_deleteWorker(record);
    });
    t.join();
    EXPECT_NE(fromOtherThread, w);
    EXPECT_EQ(VRAKWorkerFactory_getWorkerCount(record->factory), 1);

    VRAKWorkerPerThread_deleteWorker(record);
    EXPECT_EQ(VRAKWorkerFactory_getWorkerCount(record->factory), 0);
    EXPECT_EQ(ORXOsapiThread_getTss(record->tssKey), nullptr);
    VRAKWorkerPerThread_delete(record);
}

TEST_F(WorkerPerThreadTest, UserWorkerIsNamedWithUAndStoredUnderBothKeys)
{
    VRAKWorkerFactory *factory = VRAKWorkerFactory_new(16);
    int32_t key = -1, userKey = -1;
    ASSERT_TRUE(ORXOsapiThread_createKey(&key));
    ASSERT_TRUE(ORXOsapiThread_createKey(&userKey));
    VRAKWorker *w = VRAKWorkerFactory_assertWorkerPerThread(factory, key, userKey, 1);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(std::string(w->name), threadIdName("U"));
    EXPECT_EQ(std::string(w->name).size(), 17u);
    EXPECT_EQ(VRAKWorker_isUserThreadWorker(w), 1);
    EXPECT_EQ(ORXOsapiThread_getTss(key), w);
    EXPECT_EQ(ORXOsapiThread_getTss(userKey), w);
    EXPECT_EQ(VRAKWorkerFactory_assertWorkerPerThread(factory, key, userKey, 1), w);
    ORXOsapiThread_setTss(key, nullptr);
    ORXOsapiThread_setTss(userKey, nullptr);
    VRAKWorkerFactory_delete(factory);
    ORXOsapiThread_deleteKey(ORXOsapiThread_createTssFactory(), key);
    ORXOsapiThread_deleteKey(ORXOsapiThread_createTssFactory(), userKey);
}

TEST_F(WorkerPerThreadTest, IsUserThreadWorkerCases)
{
    VRAKWorkerFactory *factory = VRAKWorkerFactory_new(16);
    struct Case {
        const char *name;
        int32_t expected;
    } cases[] = {{nullptr, 1}, {"U0000000000001234", 1}, {"0000000000001234", 0}, {"user", 0}};
    for (const Case &c : cases) {
        VRAKWorker *w = VRAKWorkerFactory_createWorker(factory, c.name);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(VRAKWorker_isUserThreadWorker(w), c.expected) << (c.name ? c.name : "(null)");
    }
    EXPECT_EQ(VRAKWorker_isUserThreadWorker(nullptr), 0);
    VRAKWorkerFactory_delete(factory);
}

TEST_F(WorkerPerThreadTest, AssociateBindsTheThreadContextsWhenSupportIsOn)
{
    VRAKWorkerFactory *factory = VRAKWorkerFactory_new(16);
    int32_t key = -1;
    ASSERT_TRUE(ORXOsapiThread_createKey(&key));
    /* Without context support the association still succeeds. */
    VRAKWorker *plain = VRAKWorkerFactory_createWorker(factory, "plain");
    EXPECT_EQ(VRAKWorker_associateThread(plain, key), 1);
    EXPECT_EQ(ORXOsapiThread_getTss(key), plain);

    ASSERT_EQ(ORXOsapiContextSupport_enable(nullptr), 1);
    std::thread t([&] {
        VRAKWorker *w = VRAKWorkerFactory_createWorkerPerThread(factory, key, "ctx");
        ASSERT_NE(w, nullptr);
        EXPECT_NE(w->activityContext, nullptr);
        EXPECT_NE(w->remoteContext, nullptr);
        EXPECT_EQ(w->activityContext, ORXOsapiContextSupport_getContext(ORX_OSAPI_CONTEXT_INDEX_ACTIVITY));
        ORXOsapiThread_setTss(key, nullptr);
        VRAKWorkerFactory_destroyWorkerEx(factory, w, w);
        ORXOsapiContextSupport_finalizeContextTss();
    });
    t.join();
    ORXOsapiContextSupport_disable();
    ORXOsapiThread_setTss(key, nullptr);
    VRAKWorkerFactory_delete(factory);
    ORXOsapiThread_deleteKey(ORXOsapiThread_createTssFactory(), key);
}

} // namespace
