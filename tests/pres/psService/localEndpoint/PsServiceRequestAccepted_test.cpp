/* The service-request-accepted status of a local writer (PsServiceRig.h):
 * acceptances counted in the row and posted keyed on the writer, the event
 * run by hand. A listener takes the status with every acceptance since the
 * last report; without one the changes keep growing; a writer that is not
 * enabled gets nothing; a refused post fails the call but keeps the counts. */
#include <gtest/gtest.h>

#include <string.h>

#include "pres/common/PresCommonTestSupport.h"
#include "pres/psService/records/PsServiceCore.h"
#include "pres/psService/localEndpoint/PsServiceRequestAccepted.h"
#include "pres/psService/PsServiceRig.h"
#include "pres/psService/records/PsService_impl.h"
#include "pres/psService/records/PsWriter.h"
#include "pres/psService/RecordingGenerator.h"

namespace {

struct SraCookie {
    VRAKWeakReference writerRef;
};

struct SraListener {
    PRESPsWriterListener parent{};
    int calls = 0;
    PRESServiceRequestAcceptedStatus last{};
};

void sraOnAccepted(PRESPsWriterListener *listener, PRESPsWriter *, const void *status, VRAKWorker *)
{
    auto *self = reinterpret_cast<SraListener *>(listener);
    ++self->calls;
    memcpy(&self->last, status, sizeof(self->last));
}

class PsServiceRequestAcceptedTest : public prestest::PresLogTest {
protected:
    void SetUp() override
    {
        PresLogTest::SetUp();
        ASSERT_TRUE(rig_.start(psrig::WriterSettings{}));
        rig_.service.eventGenerator = &generator_.parent;
        PRESPsService_fillListeners(&rig_.service);
        rig_.service.core.enabled = 1;
        listener_.parent.onServiceRequestAccepted = sraOnAccepted;
    }
    void TearDown() override
    {
        rig_.finish();
        PresLogTest::TearDown();
    }
    int32_t accept(int32_t serviceId)
    {
        PRESInstanceHandle handle{};
        handle.keyHash[0] = (uint8_t)serviceId;
        handle.length = 16;
        int32_t r = 0;
        rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) {
            r = PRESPsService_postWriterServiceRequestAccepted(&rig_.service, rw, &handle, serviceId, rig_.worker);
        });
        return r;
    }
    int32_t fire(size_t i)
    {
        ORXNtpTime t = {0, 0}, s = {0, 0};
        const auto &p = generator_.posts.at(i);
        return p.listener->onEvent(p.listener, &t, &s, &t, &p.time, &s, &p.raw, rig_.worker);
    }
    PRESServiceRequestAcceptedStatus status()
    {
        PRESServiceRequestAcceptedStatus s{};
        rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) { s = rw->serviceRequestAcceptedStatus; });
        return s;
    }
    void listenOnWriter()
    {
        rig_.withWriterRW([&](PRESPsServiceWriterRW *rw) {
            rw->writerListener = &listener_.parent;
            rw->writerListenerMask = PRES_PS_STATUS_SERVICE_REQUEST_ACCEPTED;
        });
    }

    psrig::Rig rig_;
    psrig::RecordingGenerator<SraCookie> generator_;
    SraListener listener_;
};

TEST_F(PsServiceRequestAcceptedTest, acceptancesAreCountedAndPostedKeyedOnTheWriter)
{
    ASSERT_EQ(accept(1), 1) << logtest::allLogged();
    ASSERT_EQ(accept(2), 1);
    ASSERT_EQ(generator_.posts.size(), 2u);
    for (const auto &p : generator_.posts) {
        EXPECT_EQ(memcmp(&p.cookie.writerRef, &rig_.writer.writerRef, sizeof(VRAKWeakReference)), 0);
        EXPECT_EQ(p.matching, (int32_t)sizeof(VRAKWeakReference)) << "a pending event is re-timed, not doubled";
        EXPECT_EQ(p.time.sec, 0);
    }
    const PRESServiceRequestAcceptedStatus s = status();
    EXPECT_EQ(s.total_count, 2);
    EXPECT_EQ(s.total_count_change, 2);
    EXPECT_EQ(s.current_count, 2);
    EXPECT_EQ(s.service_id, 2);
    EXPECT_EQ(s.last_request_handle.keyHash[0], 2);
}

/* Without a listener the changes stay and keep growing; the writer's
 * listener then takes every acceptance since the last report at once. */
TEST_F(PsServiceRequestAcceptedTest, theListenerTakesEveryChangeSinceTheLastReport)
{
    ASSERT_EQ(accept(1), 1);
    EXPECT_EQ(fire(0), 0) << logtest::allLogged();
    EXPECT_EQ(status().total_count_change, 1);
    listenOnWriter();
    ASSERT_EQ(accept(1), 1);
    EXPECT_EQ(fire(1), 0);
    EXPECT_EQ(listener_.calls, 1);
    EXPECT_EQ(listener_.last.total_count, 2);
    EXPECT_EQ(listener_.last.total_count_change, 2);
    EXPECT_EQ(listener_.last.current_count_change, 2);
    EXPECT_EQ(status().total_count_change, 0);
    EXPECT_EQ(status().current_count_change, 0);
    EXPECT_EQ(status().total_count, 2);
}

/* A writer not enabled, or a disabled service, reports nothing; a refused
 * post fails the call and the counts wait for the next report. */
TEST_F(PsServiceRequestAcceptedTest, nothingIsReportedForADisabledWriterAndARefusedPostFails)
{
    listenOnWriter();
    ASSERT_EQ(accept(1), 1);
    rig_.writer.state = 0 /* created */;
    EXPECT_EQ(fire(0), 0);
    rig_.writer.state = PRES_PS_ENTITY_STATE_ENABLED;
    rig_.service.core.enabled = 0;
    EXPECT_EQ(fire(0), 0);
    rig_.service.core.enabled = 1;
    EXPECT_EQ(listener_.calls, 0);
    EXPECT_EQ(status().total_count_change, 1);

    generator_.refuseFrom = 1;
    logtest::clearCaptured();
    EXPECT_EQ(accept(2), 0);
    EXPECT_TRUE(logtest::logged("event"));
    EXPECT_EQ(status().total_count_change, 2);
    EXPECT_EQ(fire(0), 0);
    EXPECT_EQ(listener_.calls, 1);
    EXPECT_EQ(listener_.last.total_count_change, 2);
}

} // namespace
