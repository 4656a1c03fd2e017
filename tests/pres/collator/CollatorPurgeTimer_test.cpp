// The purge of inactive remote-writer queues driven by a real timer: an
// event thread fires the purge in the reader's exclusive area and re-arms it
// while inactive queues remain, as the service's purge event does.
#include <gtest/gtest.h>

#include "pres/collator/CollatorRemoteWriter.h"
#include "support/Poll.h"
#include "CollatorTimerTestSupport.h"

namespace {

using collatortest::CollatorTimerFixture;
using collatortest::TimedPurger;
using testsupport::pollUntil;

/* Purges in the reader's area; re-armed one delay later while inactive
 * queues remain, the scheduled flag following the result. Records whether
 * each firing left an inactive queue (all but one queue are inactive). */
int32_t onPurge(const ORXEventListener *listener, ORXNtpTime *newTime, ORXNtpTime *newSnooze, const ORXNtpTime *,
                const ORXNtpTime *, const ORXNtpTime *, const ORXEventCookie *, VRAKWorker *worker) noexcept
{
    TimedPurger *p = collatortest::timedPurgerOf(listener);
    int32_t failReason = 0;
    if (!VRAKWorker_enterExclusiveArea(worker, &failReason, p->area)) return 0;
    ORXNtpTime now;
    ORXClock_getTime(p->collator->clock, &now);
    const int32_t again = PRESCstReaderCollator_returnExpiredInactiveRemoteWriterQueues(p->collator, &now, 0, worker);
    PRESCstReaderCollator_setIsPurgeRemoteNotAliveWriterEventScheduled(p->collator, again);
    ORXNtpTime delay;
    PRESCstReaderCollator_getAutopurgeRemoteNotAliveWriterDelay(p->collator, &delay);
    /* counted inside the area, so a test seeing the purge's result sees its firing counted */
    if (p->collator->remoteWriterQueueCount > 1) {
        ++p->leftInactive;
        if (again) ++p->rearmedWithInactive;
    }
    ++p->fired;
    VRAKWorker_leaveExclusiveArea(worker, &failReason, p->area);
    if (!again) return 0;
    ORXNtpTime_add(newTime, &now, &delay);
    ORXNtpTime_setZero(newSnooze);
    return 1;
}

class CollatorPurgeTimerTest : public CollatorTimerFixture {
protected:
    PRESCstReaderCollatorRemoteWriterQueue *queue(uint32_t host)
    {
        PRESCstReaderCollatorRemoteWriterProperty p{};
        p.writerGuid = MIGRtpsGuid{host, 0, 0, 0x102};
        p.lifespan = collatortest::infinite();
        return PRESCstReaderCollator_getRemoteWriterQueue(c_, nullptr, nullptr, &p, worker_);
    }
};

TEST_F(CollatorPurgeTimerTest, InactiveQueuesArePurgedByTheTimerAndItStopsWhenNoneRemain)
{
    ASSERT_NE(realClock_, nullptr);
    property_.base.instanceStateConsistencyKind = PRES_CST_READER_COLLATOR_RECOVER_INSTANCE_STATE;
    property_.childProperty.autopurgeRemoteNotAliveWriterDelay = ORXNtpTime{0, 0x0CCCCCCCu}; /* 50 ms */
    PRESCstReaderCollatorResources r = resources();
    r.clock = realClock_;
    c_ = PRESCstReaderCollator_new(&property_, &r, worker_);
    ASSERT_NE(c_, nullptr);
    PRESCstReaderCollatorRemoteWriterQueue *early = queue(1), *late = queue(2), *alive = queue(3);
    ASSERT_TRUE(early && late && alive);
    ORXNtpTime now;
    ASSERT_TRUE(ORXClock_getTime(realClock_, &now));
    uint32_t mask = 0;
    PRESCstReaderCollator_inactivateRemoteWriterQueue(c_, early, &mask, nullptr, &now, &now, worker_);
    PRESCstReaderCollator_inactivateRemoteWriterQueue(c_, late, &mask, nullptr, &now, &now, worker_);
    /* the second writer went away one delay later than the first */
    ORXNtpTime delay;
    PRESCstReaderCollator_getAutopurgeRemoteNotAliveWriterDelay(c_, &delay);
    ORXNtpTime_add(&late->inactivationTime, &early->inactivationTime, &delay);

    ASSERT_EQ(PRESCstReaderCollator_isPurgeRemoteNotAliveWriterEventScheduled(c_), 0);
    PRESCstReaderCollator_setIsPurgeRemoteNotAliveWriterEventScheduled(c_, 1);
    ORXNtpTime due;
    ORXNtpTime_add(&due, &now, &delay);
    ASSERT_TRUE(startPurger("tstPurge", onPurge, due));

    ASSERT_TRUE(leave());
    int32_t remaining = -1, scheduled = -1;
    const bool done = pollUntil([&] {
        if (!enter()) return false;
        remaining = c_->remoteWriterQueueCount;
        scheduled = PRESCstReaderCollator_isPurgeRemoteNotAliveWriterEventScheduled(c_);
        leave();
        return remaining == 1 && scheduled == 0;
    });
    ASSERT_TRUE(enter());
    ASSERT_TRUE(done) << remaining << " queues, scheduled " << scheduled;
    /* How many firings it takes depends on when the event thread runs (a late
     * first firing finds both queues due); what holds either way is that
     * every firing that left an inactive queue re-armed the purge. */
    EXPECT_EQ(purger_.rearmedWithInactive.load(), purger_.leftInactive.load())
        << "re-armed while an inactive queue remained";
    EXPECT_EQ(purger_.fired.load(), purger_.leftInactive.load() + 1) << "stops after the firing that purged the last";
    const MIGRtpsGuid g = alive->writerGuid;
    EXPECT_EQ(PRESCstReaderCollator_findRemoteWriterQueue(c_, &g, PRES_CST_READER_COLLATOR_FIND_ACTIVE), alive);
}

} // namespace
