/* Liveliness of a MANUAL_BY_TOPIC writer (PsServiceRig.h), with the events
 * run by hand from a generator that records the postings. */
#include <gtest/gtest.h>

#include <string.h>

#include "pres/common/PresCommonTestSupport.h"
#include "pres/participant/Participant.h"
#include "pres/psService/records/PsService.h"
#include "pres/psService/records/PsServiceCore.h"
#include "pres/psService/endpointOps/PsServiceLiveliness.h"
#include "pres/psService/PsServiceRig.h"
#include "pres/psService/localEndpoint/PsWriterLiveliness.h"
#include "pres/psService/RecordingGenerator.h"

namespace {

using LivelinessGenerator = psrig::RecordingGenerator<PRESPsServiceWriterLivelinessCookie>;

struct LostListener {
    PRESPsWriterListener parent{};
    int calls = 0;
    PRESLivelinessLostStatus last{};
};

void onLivelinessLost(PRESPsWriterListener *listener, PRESPsWriter *, const void *status, VRAKWorker *)
{
    auto *self = reinterpret_cast<LostListener *>(listener);
    ++self->calls;
    memcpy(&self->last, status, sizeof(self->last));
}

class PsServiceLivelinessTest : public prestest::PresLogTest {
protected:
    void SetUp() override
    {
        PresLogTest::SetUp();
        ASSERT_TRUE(rig_.start(psrig::WriterSettings{}));
        rig_.service.facadeEventGenerator = &generator_.parent;
        PRESPsService_fillListeners(&rig_.service);
        rig_.service.core.enabled = 1;
        listener_.parent.onLivelinessLost = onLivelinessLost;
        rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) {
            rw->settings.livelinessQosPolicy.kind = PRES_PS_LIVELINESS_MANUAL_BY_TOPIC;
            rw->settings.livelinessQosPolicy.leaseDuration = {2, 0};
            rw->lastWriteTime = {100, 0};
            rw->writerListener = &listener_.parent;
            rw->writerListenerMask = PRES_PS_STATUS_LIVELINESS_LOST;
        });
    }
    int32_t post(ORXNtpTime time)
    {
        return PRESPsService_postWriterLivelinessEvent(&rig_.service, PRES_PS_LIVELINESS_MANUAL_BY_TOPIC, &time,
                                                       rig_.worker);
    }
    int32_t fire(size_t i, ORXNtpTime now, ORXNtpTime *next)
    {
        const ORXNtpTime zero = {0, 0};
        ORXNtpTime snooze = zero;
        const auto &p = generator_.posts.at(i);
        return p.listener->onEvent(p.listener, next, &snooze, &now, &p.time, &zero, &p.raw, rig_.worker);
    }
    void assertAt(ORXNtpTime at)
    {
        rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) { rw->lastWriteTime = at; });
    }
    PRESLivelinessLostStatus status()
    {
        PRESLivelinessLostStatus s{};
        rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) { s = rw->livelinessLostStatus; });
        return s;
    }

    psrig::Rig rig_;
    LivelinessGenerator generator_;
    LostListener listener_;
};

/* Lost exactly one lease after the last assertion, reported once per
 * loss: a writer that does not assert again is not reported again; its
 * next assertion starts a new lease, whose end is a new loss. */
TEST_F(PsServiceLivelinessTest, ManualByTopicLostOncePerLoss)
{
    ASSERT_EQ(post({102, 0}), 1);
    ASSERT_EQ(generator_.posts.size(), 1u);
    EXPECT_EQ(generator_.posts[0].listener, &rig_.service.core.eventListeners[2].parent);
    ORXNtpTime next{};
    EXPECT_EQ(fire(0, {101, 0xFFFFFFFFu}, &next), 1);
    EXPECT_EQ(status().total_count, 0);
    EXPECT_EQ(next.sec, 102);
    EXPECT_EQ(next.frac, 0u);
    EXPECT_EQ(fire(0, next, &next), 1);
    EXPECT_EQ(listener_.calls, 1);
    EXPECT_EQ(listener_.last.total_count, 1);
    EXPECT_EQ(listener_.last.total_count_change, 1);
    EXPECT_EQ(status().total_count, 1);
    EXPECT_EQ(status().total_count_change, 0);
    EXPECT_EQ(next.sec, 104);
    EXPECT_EQ(fire(0, next, &next), 1);
    EXPECT_EQ(fire(0, next, &next), 1);
    EXPECT_EQ(listener_.calls, 1); /* no assertion since the loss: no new report */
    assertAt({108, 0x80000000u});
    EXPECT_EQ(fire(0, {109, 0}, &next), 1);
    EXPECT_EQ(next.sec, 110);
    EXPECT_EQ(next.frac, 0x80000000u);
    EXPECT_EQ(listener_.calls, 1);
    EXPECT_EQ(fire(0, next, &next), 1);
    EXPECT_EQ(listener_.calls, 2);
    EXPECT_EQ(status().total_count, 2);
}

/* Without a listener the change stays for the getter; a writer of another
 * kind, an infinite lease or a writer not enabled is not judged (the event
 * then has nothing left to check and drops itself). */
TEST_F(PsServiceLivelinessTest, OnlyEnabledWritersOfTheKindWithAFiniteLease)
{
    rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) { rw->writerListenerMask = 0; });
    ASSERT_EQ(post({102, 0}), 1);
    ORXNtpTime next{};
    EXPECT_EQ(fire(0, {102, 0}, &next), 1);
    EXPECT_EQ(status().total_count, 1);
    EXPECT_EQ(status().total_count_change, 1);
    rig_.writer.state = PRES_PS_ENTITY_STATE_DESTROYED;
    EXPECT_EQ(fire(0, {110, 0}, &next), 0);
    rig_.writer.state = PRES_PS_ENTITY_STATE_ENABLED;
    rig_.withWriterRW(
        [&](PRESPsServiceWriterRW *rw) { ORXNtpTime_setInfinite(&rw->settings.livelinessQosPolicy.leaseDuration); });
    EXPECT_EQ(fire(0, {110, 0}, &next), 0);
    rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) {
        rw->settings.livelinessQosPolicy.leaseDuration = {2, 0};
        rw->settings.livelinessQosPolicy.kind = PRES_PS_LIVELINESS_AUTOMATIC;
    });
    EXPECT_EQ(fire(0, {110, 0}, &next), 0);
    EXPECT_EQ(status().total_count, 1);
}

/* A newer posting of the kind makes the older event stale: it still does
 * its walk (a loss is reported), then drops itself. A disabled service
 * drops it at once. */
TEST_F(PsServiceLivelinessTest, StaleEventWalksThenDrops)
{
    ASSERT_EQ(post({102, 0}), 1);
    ASSERT_EQ(post({102, 0}), 1);
    EXPECT_EQ(generator_.posts[1].cookie.epoch, generator_.posts[0].cookie.epoch + 1);
    ORXNtpTime next{};
    EXPECT_EQ(fire(0, {102, 0}, &next), 0);
    EXPECT_EQ(status().total_count, 1);
    rig_.service.core.enabled = 0;
    EXPECT_EQ(fire(1, {102, 0}, &next), 0);
    rig_.service.core.enabled = 1;
    EXPECT_EQ(fire(1, {102, 0}, &next), 1);
    generator_.refuseFrom = 0;
    EXPECT_EQ(post({103, 0}), 0);
    EXPECT_TRUE(logged("!add event"));
}

} // namespace
