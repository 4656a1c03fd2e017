// The anonymous reader's no-writers purge driven by a real timer: an event
// thread runs the purge in the reader's exclusive area once per period, and
// an instance without samples and writers goes once its state is older than
// the purge delay, while the others stay.
#include <gtest/gtest.h>

#include "pres/collator/CollatorPolicy.h"
#include "pres/collator/CollatorRemoteWriter.h"
#include "pres/collator/CollatorState.h"
#include "support/Poll.h"
#include "CollatorTimerTestSupport.h"

namespace {

using collatortest::CollatorTimerFixture;
using collatortest::TimedPurger;
using testsupport::pollUntil;

// The second word counts fractions of a second in units of 1/2^32, so 0x0CCCCCCC is about 0.05 s.
// As the period is half the delay, the first run finds the instances about 50 ms old and must
// leave them, and a later run purges.
const ORXNtpTime kPeriod = {0, 0x0CCCCCCCu}; /* 50 ms */
const ORXNtpTime kDelay = {0, 0x19999999u};  /* 100 ms */

/* Purges in the reader's area and fires again one period later. */
int32_t onAnonPurge(const ORXEventListener *listener, ORXNtpTime *newTime, ORXNtpTime *newSnooze, const ORXNtpTime *,
                    const ORXNtpTime *, const ORXNtpTime *, const ORXEventCookie *, VRAKWorker *worker) noexcept
{
    TimedPurger *p = collatortest::timedPurgerOf(listener);
    int32_t failReason = 0;
    // When the area cannot be entered, the callback returns before it touches the collator, and
    // newTime, newSnooze and the run count stay unwritten.
    if (!VRAKWorker_enterExclusiveArea(worker, &failReason, p->area)) return 0;
    ORXNtpTime now;
    // The clock is read inside the area, so time spent waiting for the test thread to leave it
    // counts towards the age of the instances.
    ORXClock_getTime(p->collator->clock, &now);
    PRESCstReaderCollator_purgeAnonymousNoWritersInstances(p->collator, &now, &kDelay, worker);
    VRAKWorker_leaveExclusiveArea(worker, &failReason, p->area);
    ++p->fired;
    // The next run is set from this run's clock reading and not from its planned time, so a late
    // run moves the later ones instead of bunching them.
    ORXNtpTime_add(newTime, &now, &kPeriod);
    ORXNtpTime_setZero(newSnooze);
    return 1;
}

class CollatorAnonymousPurgeTimerTest : public CollatorTimerFixture {
protected:
    /* A NOT_ALIVE_NO_WRITERS instance changed at `changed`, with one sample
     * or none. */
    PRESCstReaderCollatorRegisteredKeyedEntry *instance(uint8_t key, bool sample, const ORXNtpTime &changed)
    {
        // With a sample, the instance comes into being through a normal commit. Without one, the
        // keyed entry and its registration are added by hand. Either way a failed step gives null,
        // which the caller must check.
        PRESCstReaderCollatorRegisteredKeyedEntry *r = nullptr;
        if (sample) {
            if (commit(key) == nullptr) return nullptr;
            r = find(key)->registered;
        } else {
            PRESInstanceHandle h;
            setHandle(&h, key, PRES_INSTANCE_HANDLE_KIND_XCDR);
            PRESCstReaderCollatorKeyedEntry *k =
                PRESCstReaderCollator_addInstanceEntry(c_, &h, nullptr, 0, nullptr, &changed, worker_);
            if (k == nullptr) return nullptr;
            r = PRESCstReaderCollator_addRegisteredInstanceEntry(c_, k, &changed, worker_);
        }
        if (r == nullptr) return nullptr;
        PRESCstReaderCollator_changeInstanceState(c_, r, PRES_VIEW_STATE_NEW, PRES_INSTANCE_STATE_NO_WRITERS, nullptr,
                                                  &changed, "test", worker_);
        // The time is set again after the state change, so both ways of making an instance start
        // its age at `changed`.
        r->keyedEntry->stateChangeTime = changed;
        return r;
    }
};

TEST_F(CollatorAnonymousPurgeTimerTest, instancesWithoutSamplesAndWritersArePurgedAfterTheDelay)
{
    ASSERT_NE(realClock_, nullptr);
    property_.childProperty.instanceCount = {2, -1, 1};
    property_.childProperty.totalInstanceCount = {2, -1, 1};
    // The collator's own delay is infinite, so the 100 ms that the timer callback passes is the
    // finite delay at work here.
    property_.childProperty.autopurgeNoWriterInstancesDelay = collatortest::infinite();
    PRESCstReaderCollatorResources r = resources();
    // The real clock must be in place before the collator is made, because the callback takes its
    // time from the collator and the test compares that with realClock_.
    r.clock = realClock_;
    c_ = PRESCstReaderCollator_new(&property_, &r, worker_);
    ASSERT_NE(c_, nullptr);
    ORXNtpTime now;
    ASSERT_TRUE(ORXClock_getTime(realClock_, &now));
    PRESCstReaderCollatorRemoteWriterProperty wp{};
    wp.writerGuid = MIGRtpsGuid{1, 0, 0, 0x102};
    wp.lifespan = collatortest::infinite();
    PRESCstReaderCollatorRemoteWriterQueue *q =
        PRESCstReaderCollator_getRemoteWriterQueue(c_, nullptr, nullptr, &wp, worker_);
    ASSERT_NE(q, nullptr);
    ASSERT_NE(instance(1, false, now), nullptr); // goes
    ASSERT_NE(instance(2, true, now), nullptr);  // holds a sample
    PRESCstReaderCollatorRegisteredKeyedEntry *written = instance(3, false, now);
    ASSERT_NE(written, nullptr); // has a writer
    // Key 3 is made just like key 1, so the writer asserted here is what should keep it.
    ASSERT_NE(PRESCstReaderCollator_assertRemoteWriterInstance(c_, written, q, worker_), nullptr);

    ORXNtpTime due;
    ORXNtpTime_add(&due, &now, &kPeriod);
    ASSERT_TRUE(startPurger("tstAnon", onAnonPurge, due));

    // The callback needs the same area, so the test must leave it or no purge could run while it
    // polls.
    ASSERT_TRUE(leave());
    // Each poll holds the area just for one lookup, which gives the event thread its turn. A
    // failed enter counts as "not yet" and is tried again.
    const bool gone = pollUntil([&] {
        if (!enter()) return false;
        const bool done = find(1) == nullptr;
        leave();
        return done;
    });
    // The area is taken back before the result is checked, so the lookups below run inside it.
    ASSERT_TRUE(enter());
    ASSERT_TRUE(gone);
    EXPECT_NE(find(2), nullptr);
    EXPECT_NE(find(3), nullptr);
    ORXNtpTime after;
    ASSERT_TRUE(ORXClock_getTime(realClock_, &after));
    ORXNtpTime elapsed;
    ORXNtpTime_subtract(&elapsed, &after, &now);
    // The start is the same time the instances were given as their change time. There is no upper
    // limit, since a busy machine may run the event thread late.
    EXPECT_GT(ORXNtpTime_compare(&elapsed, &kDelay), 0) << "purged before the delay";
}

} // namespace
