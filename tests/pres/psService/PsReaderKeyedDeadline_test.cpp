/* Requested deadlines of a keyed reader through the service, per instance,
 * on a clock the test sets: the deadline update posts the check at the
 * earliest instance deadline, and each run of the reader deadline event
 * counts one miss per instance due at its now (exactly at its deadline
 * too), names the last of them and re-arms at the earliest next one. */
#include <gtest/gtest.h>

#include <string.h>

#include "PsReaderRig.h"
#include "pres/collator/CollatorReadSupport.h"
#include "pres/psService/localEndpoint/PsServiceDeadline.h"
#include "pres/psService/records/PsService_impl.h"
#include "pres/psService/RecordingGenerator.h"

namespace {

using collatortest::ReadFixture;

constexpr uint32_t RKD_READER = 0x207; /* kind 7: keyed */

struct RkdClock {
    ORXClock parent; /* first member */
    ORXNtpTime now;
};

int32_t rkdClockTime(ORXClock *clock, ORXNtpTime *time) noexcept
{
    *time = reinterpret_cast<RkdClock *>(clock)->now;
    return 1;
}

struct RkdListener {
    PRESPsReaderListener parent{};
    int calls = 0;
    PRESRequestedDeadlineMissedStatus last{};
};

void rkdOnMissed(PRESPsReaderListener *listener, PRESPsReader *, const PRESRequestedDeadlineMissedStatus *status,
                 VRAKWorker *)
{
    auto *self = reinterpret_cast<RkdListener *>(listener);
    ++self->calls;
    self->last = *status;
}

class PsReaderKeyedDeadline : public ReadFixture {
protected:
    void SetUp() override
    {
        ReadFixture::SetUp();
        ASSERT_NE(createWithWriter(), nullptr);
        clock_.parent.getTime = rkdClockTime;
        clock_.now = {100, 0};
        listener_.parent.onRequestedDeadlineMissed = rkdOnMissed;
        PRESPsServiceReaderRW rw;
        memset(&rw, 0, sizeof(rw));
        rw.collator = c_;
        rw.typePlugin = &plugin_;
        rw.typePluginEndpointData = &type_;
        rw.maxSamplesPerRead = 4;
        rw.settings.deadline = {1, 0};
        rw.readerListener = &listener_.parent;
        rw.readerListenerMask = PRES_PS_STATUS_REQUESTED_DEADLINE_MISSED;
        ASSERT_TRUE(rig_.start(factory_, worker_, area_, RKD_READER, rw));
        PRESPsService &s = rig_.service;
        s.internalClock = &clock_.parent;
        s.timestampClock = &clock_.parent;
        s.facadeEventGenerator = &generator_.parent;
        PRESPsService_fillListeners(&s);
        s.core.enabled = 1;
    }
    void TearDown() override
    {
        rig_.finish();
        ReadFixture::TearDown();
    }

    int32_t update()
    {
        int32_t r = 0;
        rig_.withRW([&](PRESPsServiceReaderRW *rw) {
            r = PRESPsService_updateDeadline(&rig_.service, rw, PRES_PS_DEADLINE_ENDPOINT_READER, worker_);
        });
        return r;
    }
    /* Runs the first posting at now; *next its new time. */
    int32_t fire(ORXNtpTime now, ORXNtpTime *next)
    {
        clock_.now = now;
        ORXNtpTime zero = {0, 0}, snooze = {0, 0};
        const auto &p = generator_.posts.at(0);
        return p.listener->onEvent(p.listener, next, &snooze, &now, &p.time, &zero, &p.raw, worker_);
    }
    PRESRequestedDeadlineMissedStatus status()
    {
        PRESRequestedDeadlineMissedStatus s{};
        rig_.withRW([&](PRESPsServiceReaderRW *rw) { s = rw->requestedDeadlineMissedStatus; });
        return s;
    }

    psreadertest::ReaderRig rig_;
    RkdClock clock_{};
    RkdListener listener_;
    psrig::RecordingGenerator<PRESPsServiceDeadlineCookie> generator_;
};

TEST_F(PsReaderKeyedDeadline, eachInstanceMissesOnItsOwnAndTheLastMissNamesTheHandle)
{
    ASSERT_NE(put(1), nullptr);
    ASSERT_NE(put(2), nullptr);
    find(1)->registered->lastUpdateTime = {100, 0};
    find(2)->registered->lastUpdateTime = {100, 0x80000000u};

    ASSERT_EQ(update(), 1) << logtest::allLogged();
    ASSERT_EQ(generator_.posts.size(), 1u);
    EXPECT_EQ(generator_.posts[0].time.sec, 101) << "the earliest instance deadline";
    EXPECT_EQ(generator_.posts[0].time.frac, 0u);

    /* Instance 1 exactly at its deadline; instance 2 still in time. */
    ORXNtpTime next{};
    ASSERT_EQ(fire({101, 0}, &next), 1) << logtest::allLogged();
    EXPECT_EQ(status().total_count, 1);
    ASSERT_EQ(listener_.calls, 1);
    EXPECT_EQ(listener_.last.total_count_change, 1);
    EXPECT_EQ(listener_.last.last_instance_handle.keyHash[0], 1);
    EXPECT_EQ(next.sec, 101);
    EXPECT_EQ(next.frac, 0x80000000u) << "instance 2 is next";

    ASSERT_EQ(fire(next, &next), 1);
    EXPECT_EQ(status().total_count, 2);
    EXPECT_EQ(listener_.calls, 2);
    EXPECT_EQ(listener_.last.last_instance_handle.keyHash[0], 2);
    EXPECT_EQ(next.sec, 102) << "instance 1, one period after its miss";

    /* A sample of instance 2 moves its deadline; late, only 1 is due. */
    find(2)->registered->lastUpdateTime = {101, 0xC0000000u};
    ASSERT_EQ(fire({102, 0x40000000u}, &next), 1);
    EXPECT_EQ(status().total_count, 3);
    EXPECT_EQ(listener_.last.total_count_change, 1);
    EXPECT_EQ(listener_.last.last_instance_handle.keyHash[0], 1);

    /* Both due at once: two misses in one report, the last in instance
     * order named. */
    ASSERT_EQ(fire({110, 0}, &next), 1);
    EXPECT_EQ(status().total_count, 5);
    EXPECT_EQ(listener_.last.total_count_change, 2);
    EXPECT_EQ(status().total_count_change, 0) << "the listener took the change";
}

} // namespace
