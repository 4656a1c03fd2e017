/* Deadlines of a local writer through its writer-history driver
 * (PsServiceRig.h), on a stopped mock clock, with the events run by hand
 * from a generator that records the postings. */
#include <gtest/gtest.h>

#include <string.h>

#include "clock/Clock.h"
#include "pres/common/PresCommonTestSupport.h"
#include "pres/psService/records/PsServiceCore.h"
#include "pres/psService/localEndpoint/PsServiceDeadline.h"
#include "pres/psService/PsServiceRig.h"
#include "pres/psService/records/PsService_impl.h"
#include "pres/psService/records/PsWriter.h"
#include "pres/psService/RecordingGenerator.h"

namespace {

using DeadlineGenerator = psrig::RecordingGenerator<PRESPsServiceDeadlineCookie>;

struct DeadlineCalls {
    int count = 0;
    PRESOfferedDeadlineMissedStatus last{};
};

/* A writer listener followed by where its calls go. */
struct CountingListener {
    PRESPsWriterListener parent{};
    DeadlineCalls *calls = nullptr;
};

void onOfferedDeadlineMissed(PRESPsWriterListener *listener, PRESPsWriter *, const void *status, VRAKWorker *)
{
    DeadlineCalls *calls = reinterpret_cast<CountingListener *>(listener)->calls;
    ++calls->count;
    memcpy(&calls->last, status, sizeof(calls->last));
}

class PsServiceDeadlineTest : public prestest::PresLogTest {
protected:
    void SetUp() override
    {
        PresLogTest::SetUp();
        ORXMockClockProperty property = {1, 0};
        clock_ = ORXMockClock_new(&property);
        ASSERT_NE(clock_, nullptr);
        const ORXNtpTime start = {100, 0};
        ASSERT_EQ(ORXMockClock_setTime(clock_, &start), 1);
        psrig::WriterSettings settings;
        settings.historyClock = clock_;
        ASSERT_TRUE(rig_.start(settings));
        rig_.service.internalClock = clock_;
        rig_.service.timestampClock = clock_;
        rig_.service.facadeEventGenerator = &generator_.parent;
        PRESPsService_fillListeners(&rig_.service);
        rig_.service.core.enabled = 1;
        listener_.parent.onOfferedDeadlineMissed = onOfferedDeadlineMissed;
        listener_.calls = &calls_;
        rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) {
            rw->settings.deadline = {1, 0};
            rw->writerListener = &listener_.parent;
            rw->writerListenerMask = PRES_PS_STATUS_OFFERED_DEADLINE_MISSED;
        });
    }
    void TearDown() override
    {
        rig_.finish();
        if (clock_ != nullptr) ORXMockClock_delete(clock_);
        PresLogTest::TearDown();
    }
    int32_t update()
    {
        int32_t r = 0;
        rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) {
            r = PRESPsService_updateDeadline(&rig_.service, rw, PRES_PS_DEADLINE_ENDPOINT_WRITER, rig_.worker);
        });
        return r;
    }
    int32_t write()
    {
        const unsigned char sample[6] = {1, 2, 3, 4, 5, 6};
        PRESReturnCode_t reason = PRES_RETURN_OK;
        return PRESPsWriter_writeInternal(&rig_.writer, nullptr, &reason, nullptr, nullptr, (void *)sample, nullptr,
                                          rig_.worker);
    }
    /* Runs the event of posting i at now; *next its new time. */
    int32_t fire(size_t i, ORXNtpTime now, ORXNtpTime *next)
    {
        const ORXNtpTime zero = {0, 0};
        ORXNtpTime snooze = zero;
        const auto &p = generator_.posts.at(i);
        return p.listener->onEvent(p.listener, next, &snooze, &now, &p.time, &zero, &p.raw, rig_.worker);
    }
    PRESOfferedDeadlineMissedStatus status()
    {
        PRESOfferedDeadlineMissedStatus s{};
        rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) { s = rw->offeredDeadlineMissedStatus; });
        return s;
    }

    ORXClock *clock_ = nullptr;
    psrig::Rig rig_;
    DeadlineGenerator generator_;
    DeadlineCalls calls_;
    CountingListener listener_;
};

/* With nothing written the update posts the first check one period on;
 * the event re-arms one period after its own now. */
TEST_F(PsServiceDeadlineTest, UpdatePostsOnePeriodOnAndTheEventReArms)
{
    ASSERT_EQ(update(), 1);
    ASSERT_EQ(generator_.posts.size(), 1u);
    const auto &p = generator_.posts[0];
    EXPECT_EQ(p.time.sec, 101);
    EXPECT_EQ(p.listener, &rig_.service.core.eventListeners[0].parent);
    EXPECT_EQ(p.name, "UPDATE DW DEADLINE");
    EXPECT_EQ(p.entityWord, rig_.writer.guid.objectId);
    EXPECT_EQ(p.cookie.epoch, 1);
    ORXNtpTime next{};
    EXPECT_EQ(fire(0, {100, 0xFFFFFFFFu}, &next), 1);
    EXPECT_EQ(next.sec, 101);
    EXPECT_EQ(next.frac, 0u);
    EXPECT_EQ(status().total_count, 0);
}

/* A written instance misses its deadline at exactly write time + period,
 * not one fraction before: the status counts it, the listener takes it
 * (its change is consumed), and the check restarts from now. */
TEST_F(PsServiceDeadlineTest, MissedAtTheExactTimeAndReported)
{
    ASSERT_EQ(update(), 1);
    const ORXNtpTime writeTime = {100, 0x80000000u};
    ASSERT_EQ(ORXMockClock_setTime(clock_, &writeTime), 1);
    ASSERT_EQ(write(), 1);
    ORXNtpTime next{};
    EXPECT_EQ(fire(0, {101, 0x7FFFFFFFu}, &next), 1);
    EXPECT_EQ(status().total_count, 0);
    EXPECT_EQ(calls_.count, 0);
    EXPECT_EQ(next.sec, 101);
    EXPECT_EQ(next.frac, 0x80000000u);
    EXPECT_EQ(fire(0, next, &next), 1);
    EXPECT_EQ(calls_.count, 1);
    EXPECT_EQ(calls_.last.total_count, 1);
    EXPECT_EQ(calls_.last.total_count_change, 1);
    EXPECT_EQ(status().total_count, 1);
    EXPECT_EQ(status().total_count_change, 0);
    EXPECT_EQ(next.sec, 102);
    EXPECT_EQ(next.frac, 0x80000000u);
    EXPECT_EQ(fire(0, next, &next), 1);
    EXPECT_EQ(status().total_count, 2);
}

/* Without a listener taking the status the change stays for the getter. */
TEST_F(PsServiceDeadlineTest, ChangeStaysWhenNoListenerTakesIt)
{
    rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) { rw->writerListenerMask = 0; });
    ASSERT_EQ(update(), 1);
    ASSERT_EQ(write(), 1);
    ORXNtpTime next{};
    EXPECT_EQ(fire(0, {101, 0}, &next), 1); /* registered at 100, never written */
    EXPECT_EQ(status().total_count, 1);
    EXPECT_EQ(status().total_count_change, 1);
}

/* A new update makes the pending event stale; an infinite period, a
 * disabled service or a writer that is not enabled end it too. */
TEST_F(PsServiceDeadlineTest, StaleOrDisabledEventsDropThemselves)
{
    ASSERT_EQ(update(), 1);
    ASSERT_EQ(update(), 1);
    ASSERT_EQ(generator_.posts.size(), 2u);
    EXPECT_EQ(generator_.posts[1].cookie.epoch, 2);
    ORXNtpTime next{};
    EXPECT_EQ(fire(0, {101, 0}, &next), 0);
    EXPECT_EQ(fire(1, {101, 0}, &next), 1);
    rig_.service.core.enabled = 0;
    EXPECT_EQ(fire(1, {101, 0}, &next), 0);
    rig_.service.core.enabled = 1;
    rig_.writer.state = PRES_PS_ENTITY_STATE_DESTROYED;
    EXPECT_EQ(fire(1, {101, 0}, &next), 0);
    rig_.writer.state = PRES_PS_ENTITY_STATE_ENABLED;
    rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) { ORXNtpTime_setInfinite(&rw->settings.deadline); });
    EXPECT_EQ(update(), 1);
    EXPECT_EQ(generator_.posts.size(), 2u); /* an infinite period posts nothing */
    EXPECT_EQ(fire(1, {101, 0}, &next), 0);
}

/* A refused post fails the update (logged) after the epoch moved on. */
TEST_F(PsServiceDeadlineTest, RefusedPostFailsTheUpdate)
{
    generator_.refuseFrom = 0;
    EXPECT_EQ(update(), 0);
    EXPECT_TRUE(logged("!add event"));
}

/* A period of zero (or below) is no deadline: the update posts nothing
 * (an event re-armed at the instant it fires would spin) and makes
 * pending events stale. */
TEST_F(PsServiceDeadlineTest, ANonPositivePeriodArmsNothing)
{
    const ORXNtpTime periods[] = {{0, 0}, {-1, 0}};
    for (const ORXNtpTime &period : periods) {
        rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) { rw->settings.deadline = period; });
        EXPECT_EQ(update(), 1);
    }
    EXPECT_TRUE(generator_.posts.empty());
}

} // namespace
