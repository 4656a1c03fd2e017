/* A collator fixture with a real clock and an event thread that fires a
 * purge in the reader's exclusive area, as the service's purge events do. */
#ifndef tests_pres_collator_CollatorTimerTestSupport_h
#define tests_pres_collator_CollatorTimerTestSupport_h

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>

#include "clock/Clock.h"
#include "pres/eventThread/EventThread.h"
#include "CollatorTestSupport.h"

namespace collatortest {

/* The purge event's owner: the event thread first, so the listener leads back. */
struct TimedPurger {
    PRESEventThread thread;
    PRESCstReaderCollator *collator = nullptr;
    VRAKExclusiveArea *area = nullptr;
    std::atomic<int> fired{0};
    /* firings after which an inactive queue remained, and those of them
     * that re-armed the purge */
    std::atomic<int> leftInactive{0};
    std::atomic<int> rearmedWithInactive{0};
};

inline TimedPurger *timedPurgerOf(const ORXEventListener *listener)
{
    return reinterpret_cast<TimedPurger *>(reinterpret_cast<char *>(const_cast<ORXEventListener *>(listener)) -
                                           offsetof(PRESEventThread, listener));
}

class CollatorTimerFixture : public CollatorFixture {
protected:
    void TearDown() override
    {
        if (purger_.thread.generator != nullptr) {
            PRESEventThread_shutdown(&purger_.thread, worker_);
            const ORXNtpTime limit = {10, 0};
            EXPECT_EQ(PRESEventThread_waitForShutdown(&purger_.thread, &limit), 1);
            PRESEventThread_finalize(&purger_.thread);
        }
        CollatorFixture::TearDown();
        ORXSystemClock_delete(realClock_);
    }
    bool leave()
    {
        int32_t failReason = 0;
        return VRAKWorker_leaveExclusiveArea(worker_, &failReason, area_) != 0;
    }
    bool enter()
    {
        int32_t failReason = 0;
        return VRAKWorker_enterExclusiveArea(worker_, &failReason, area_) != 0;
    }
    /* Starts the event thread (listener onFire) for the collator c_ and
     * posts its first event at due; true when both worked. */
    bool startPurger(const char *name, ORXEventListenerOnEventFunction onFire, const ORXNtpTime &due)
    {
        purger_.collator = c_;
        purger_.area = area_;
        if (PRESEventThread_initializeWithFacade(&purger_.thread, name, factory_, nullptr, realClock_, nullptr, nullptr,
                                                 onFire, nullptr, 8, worker_) != 1) {
            return false;
        }
        const ORXNtpTime zero = ORX_NTP_TIME_ZERO_INITIALIZER;
        ORXEventCookie cookie = {};
        cookie.u.pointers[0] = &purger_;
        return ORXEventGenerator_postEvent(&purger_.thread.generator->parent, &due, &zero, &purger_.thread.listener,
                                           &cookie, purger_.thread.cookieLength, nullptr) == 1;
    }

    ORXClock *realClock_ = ORXSystemClock_new();
    TimedPurger purger_{};
};

} // namespace collatortest

#endif /* tests_pres_collator_CollatorTimerTestSupport_h */
