// Event threads on an active facade over loopback UDP and without a facade:
// the facade's active-object count, timer events run on the event thread,
// the stop on shutdown with and without the stop semaphore, and what a
// failed or premature step leaves behind.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "clock/Clock.h"
#include "commend/FacadeTestSupport.h"
#include "support/Poll.h"
#include "pres/PresLog.h"
#include "pres/eventThread/EventThread.h"
#include "support/AllocFailureWalk.h"

namespace {

using testsupport::pollUntil;

/* The owner's record: the event thread (first, so that the listener leads
 * back to the owner) and what its events count. */
struct Owner {
    PRESEventThread thread;
    std::atomic<int> fired{0};
    std::atomic<bool> onOtherThread{false};
    std::thread::id testThread = std::this_thread::get_id();
    int rearmsLeft = 0; /* the event thread's */
};

Owner *ownerOf(const ORXEventListener *listener)
{
    return reinterpret_cast<Owner *>(reinterpret_cast<char *>(const_cast<ORXEventListener *>(listener)) -
                                     offsetof(PRESEventThread, listener));
}

/* Counts each firing; re-arms the event 1 ms later while rearmsLeft lasts. */
int32_t onEvent(const ORXEventListener *listener, ORXNtpTime *newTime, ORXNtpTime *newSnooze, const ORXNtpTime *now,
                const ORXNtpTime *, const ORXNtpTime *, const ORXEventCookie *cookie, VRAKWorker *) noexcept
{
    Owner *owner = ownerOf(listener);
    if (cookie->u.pointers[0] != owner) {
        return 0;
    }
    if (std::this_thread::get_id() != owner->testThread) {
        owner->onOtherThread = true;
    }
    ++owner->fired;
    if (owner->rearmsLeft > 0) {
        --owner->rearmsLeft;
        ORXNtpTime_packFromMillisec(newTime, 1);
        ORXNtpTime_add(newTime, newTime, now);
        ORXNtpTime_setZero(newSnooze);
        return 1;
    }
    return 0;
}

class EventThreadTest : public facadetest::FacadeFixture {
protected:
    /* Loopback only; a test counts the process's heap blocks. */
    EventThreadTest() { trackInterfaces_ = false; }
    void SetUp() override
    {
        FacadeFixture::SetUp();
        PRESLog_g_instrumentationMask = ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR | ORX_LOG_BIT_WARNING;
        PRESLog_g_submoduleMask = 0xFFFFFFFFu;
    }

    void TearDown() override
    {
        if (facade_ != nullptr) {
            EXPECT_EQ(COMMENDActiveFacade_preShutdownWakeup(facade_, worker_), 1) << logtest::allLogged();
            EXPECT_EQ(COMMENDActiveFacade_shutdown(facade_, worker_), 1) << logtest::allLogged();
            COMMENDActiveFacade_delete(facade_, worker_);
        }
        FacadeFixture::TearDown();
    }

    int32_t initialize(Owner &owner, COMMENDActiveFacade *facade)
    {
        return PRESEventThread_initializeWithFacade(&owner.thread, "tstEvt", factory_, facade, clock_, nullptr, nullptr,
                                                    onEvent, &property_.guidPrefix.hostId, 16, worker_);
    }

    /* Posts one event due now, identified by the owner's address. */
    bool post(Owner &owner)
    {
        ORXNtpTime now;
        EXPECT_EQ(ORXClock_getTime(clock_, &now), 1);
        const ORXNtpTime zero = ORX_NTP_TIME_ZERO_INITIALIZER;
        ORXEventCookie cookie = {};
        cookie.u.pointers[0] = &owner;
        return ORXEventGenerator_postEvent(&owner.thread.generator->parent, &now, &zero, &owner.thread.listener,
                                           &cookie, owner.thread.cookieLength, nullptr) == 1;
    }

    int32_t activeObjects() { return __atomic_load_n(&facade_->activeObjectCount, __ATOMIC_ACQUIRE); }

    COMMENDActiveFacade *facade_ = nullptr;
};

TEST_F(EventThreadTest, OnAFacadeItCountsAsAnActiveObjectRunsItsEventsAndStops)
{
    facade_ = COMMENDActiveFacade_new(factory_, activeDatabase_, participantEa_, clock_, clock_, nullptr, &property_,
                                      configurator_, nullptr, nullptr, nullptr, worker_);
    ASSERT_NE(facade_, nullptr) << logtest::allLogged();
    const int32_t before = activeObjects();
    Owner owner;
    owner.thread = {};
    ASSERT_EQ(initialize(owner, facade_), 1) << logtest::allLogged();
    EXPECT_EQ(activeObjects(), before + 1);
    EXPECT_EQ(owner.thread.refCount, 1);
    EXPECT_EQ(owner.thread.stopSemaphore, nullptr);
    EXPECT_EQ(owner.thread.cookieLength, 16);
    PRESEventThread_incrementRefCount(&owner.thread);
    EXPECT_EQ(owner.thread.refCount, 2);

    owner.rearmsLeft = 3;
    ASSERT_TRUE(post(owner));
    ASSERT_TRUE(pollUntil([&] { return owner.fired.load() == 4; })) << owner.fired.load();
    EXPECT_TRUE(owner.onOtherThread.load());

    /* Still running: finalize is refused and deletes nothing. */
    EXPECT_EQ(PRESEventThread_finalize(&owner.thread), 0);
    EXPECT_NE(owner.thread.generator, nullptr);
    EXPECT_NE(owner.thread.timer, nullptr);

    ASSERT_EQ(PRESEventThread_shutdown(&owner.thread, worker_), 1);
    ASSERT_TRUE(pollUntil([&] { return activeObjects() == before; })) << activeObjects();
    /* Without a stop semaphore there is nothing to wait for here. */
    const ORXNtpTime second = {1, 0};
    EXPECT_EQ(PRESEventThread_waitForShutdown(&owner.thread, &second), 1);
    EXPECT_EQ(PRESEventThread_finalize(&owner.thread), 1);
    EXPECT_EQ(owner.thread.generator, nullptr);
    EXPECT_EQ(owner.thread.timer, nullptr);
    /* A record without a generator shuts down as a no-op. */
    EXPECT_EQ(PRESEventThread_shutdown(&owner.thread, worker_), 1);
}

TEST_F(EventThreadTest, WithoutAFacadeItGivesItsStopSemaphoreOnce)
{
    Owner owner;
    owner.thread = {};
    ASSERT_EQ(initialize(owner, nullptr), 1) << logtest::allLogged();
    ASSERT_NE(owner.thread.stopSemaphore, nullptr);
    ASSERT_TRUE(post(owner));
    ASSERT_TRUE(pollUntil([&] { return owner.fired.load() == 1; }));

    const ORXNtpTime brief = {0, 42949673}; /* 10 ms */
    logtest::clearCaptured();
    EXPECT_EQ(PRESEventThread_waitForShutdown(&owner.thread, &brief), 0);
    EXPECT_TRUE(logtest::logged("wait for shutdown timed out")) << logtest::allLogged();

    ASSERT_EQ(PRESEventThread_shutdown(&owner.thread, worker_), 1);
    const ORXNtpTime tenSeconds = {10, 0};
    EXPECT_EQ(PRESEventThread_waitForShutdown(&owner.thread, &tenSeconds), 1);
    /* Given once: a second wait times out. */
    EXPECT_EQ(PRESEventThread_waitForShutdown(&owner.thread, &brief), 0);
    EXPECT_EQ(PRESEventThread_finalize(&owner.thread), 1);
    EXPECT_EQ(owner.thread.stopSemaphore, nullptr);
}

/* Every allocation of the initialization fails in turn (the generator's
 * thread's too): what was made is deleted, nothing leaks. */
TEST_F(EventThreadTest, FailedInitializationsLeaveNothingBehind)
{
    allocwalk::Options options;
    options.callingThreadOnly = true;
    options.waitForThreads = true;
    const allocwalk::Result r = allocwalk::walk(
        [&] {
            Owner owner;
            owner.thread = {};
            if (!initialize(owner, nullptr)) {
                EXPECT_EQ(owner.thread.timer, nullptr);
                EXPECT_EQ(owner.thread.stopSemaphore, nullptr);
                EXPECT_EQ(owner.thread.generator, nullptr);
                return false;
            }
            const ORXNtpTime tenSeconds = {10, 0};
            EXPECT_EQ(PRESEventThread_shutdown(&owner.thread, worker_), 1);
            EXPECT_EQ(PRESEventThread_waitForShutdown(&owner.thread, &tenSeconds), 1);
            EXPECT_EQ(PRESEventThread_finalize(&owner.thread), 1);
            return true;
        },
        options);
    EXPECT_TRUE(r.completed);
    EXPECT_GE(r.failurePoints, 3);
}

} // namespace
