// The participant's security-channel write event on a real event thread
// driven by a mock clock: re-sending at the resend period until the kind
// no longer needs it or the event is cancelled, a resend period of 0 that
// writes once, and the cookie handed to the write.
#include "pres/participant/ParticipantEvents.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "clock/Clock.h"
#include "event/activeGenerator/ActiveGenerator.h"
#include "pres/PresLog.h"
#include "pres/eventThread/EventThread.h"
#include "support/LogFixture.h"
#include "support/Poll.h"
#include "support/WorkerFixture.h"

namespace {

using testsupport::pollUntil;

/* The remote-participant operations as a test sets them: each write is
 * recorded; its answer (re-send or not) is the test's. */
struct RemoteStandIn {
    PRESParticipantRemoteOperations operations; /* first */
    std::mutex mutex;
    struct Write {
        PRESParticipant *participant;
        VRAKWeakReference remote;
        uint32_t slot;
        uint32_t serviceId;
    };
    std::vector<Write> writes;
    std::atomic<int32_t> resend{1};

    RemoteStandIn() : operations{write} {}

    static int32_t write(PRESParticipant *participant, const VRAKWeakReference *remote, uint32_t slot,
                         uint32_t serviceId, VRAKWorker *)
    {
        RemoteStandIn *self = reinterpret_cast<RemoteStandIn *>(
            const_cast<PRESParticipantRemoteOperations *>(participant->remoteOperations));
        std::lock_guard<std::mutex> lock(self->mutex);
        self->writes.push_back({participant, *remote, slot, serviceId});
        return self->resend.load();
    }

    size_t count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return writes.size();
    }
};

class ParticipantEventsTest : public workertest::WorkerFixture {
protected:
    void SetUp() override
    {
        WorkerFixture::SetUp();
        PRESLog_g_instrumentationMask = ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR | ORX_LOG_BIT_WARNING;
        PRESLog_g_submoduleMask = 0xFFFFFFFFu;
        ORXMockClockProperty clockProperty = {1, 0};
        clock_ = ORXMockClock_new(&clockProperty);
        ASSERT_NE(clock_, nullptr);
        const ORXNtpTime start = {1000, 0x80000000u};
        ASSERT_EQ(ORXMockClock_setTime(clock_, &start), 1);
        participant_.reset(new PRESParticipant());
        participant_->state = PRES_PARTICIPANT_STATE_ENABLED;
        participant_->eventListeners[2].function = reinterpret_cast<void *>(PRESParticipant_onSecurityChannelWriteEvent);
        participant_->eventListeners[2].parameter = participant_.get();
        participant_->remoteOperations = &remote_.operations;
        ORXEventActiveGeneratorProperty property = ORX_EVENT_ACTIVE_GENERATOR_PROPERTY_DEFAULT;
        ORXNtpTime_packFromMillisec(&property.maximumSleep, 5);
        ASSERT_EQ(PRESEventThread_initializeWithFacade(&thread_, "tstPEvt", factory_, nullptr, clock_, nullptr,
                                                       &property, onUnused, nullptr, 0, worker_),
                  1)
            << logtest::allLogged();
    }

    void TearDown() override
    {
        if (thread_.generator != nullptr) {
            const ORXNtpTime limit = {10, 0};
            EXPECT_EQ(PRESEventThread_shutdown(&thread_, worker_), 1);
            EXPECT_EQ(PRESEventThread_waitForShutdown(&thread_, &limit), 1);
            EXPECT_EQ(PRESEventThread_finalize(&thread_), 1);
        }
        if (clock_ != nullptr) {
            ORXMockClock_delete(clock_);
        }
        WorkerFixture::TearDown();
    }

    static int32_t onUnused(const ORXEventListener *, ORXNtpTime *, ORXNtpTime *, const ORXNtpTime *,
                            const ORXNtpTime *, const ORXNtpTime *, const ORXEventCookie *, VRAKWorker *) noexcept
    {
        return 0;
    }

    PRESParticipantSecurityChannelWriteCookie cookie(uint32_t serviceId, int32_t period, uint32_t cancelled = 0)
    {
        PRESParticipantSecurityChannelWriteCookie c;
        memset(&c, 0, sizeof(c));
        c.serviceId = serviceId;
        c.remoteParticipant.manager = reinterpret_cast<VRAKWeakReferenceManager *>(&remote_);
        c.remoteParticipant.slot = 7;
        c.remoteParticipant.generation = 3;
        c.securitySlot = PRES_PARTICIPANT_SECURITY_SLOT_REAUTHENTICATION;
        c.resendPeriodSec = period;
        c.cancelled = cancelled;
        return c;
    }

    /* Posts a write due now, as its poster does. */
    bool post(const PRESParticipantSecurityChannelWriteCookie &c)
    {
        ORXNtpTime now;
        EXPECT_EQ(ORXClock_getTime(clock_, &now), 1);
        const ORXNtpTime zero = ORX_NTP_TIME_ZERO_INITIALIZER;
        ORXEventCookie eventCookie = {};
        memcpy(eventCookie.u.bytes, &c, sizeof(c));
        return ORXEventGenerator_postEvent(&thread_.generator->parent, &now, &zero,
                                           reinterpret_cast<ORXEventListener *>(&participant_->eventListeners[2]),
                                           &eventCookie, PRES_PARTICIPANT_SECURITY_CHANNEL_WRITE_IDENTITY_LENGTH,
                                           nullptr) == 1;
    }

    void advance(int64_t seconds, uint32_t frac = 0)
    {
        const ORXNtpTime by = {seconds, frac};
        ASSERT_EQ(ORXMockClock_advance(clock_, &by), 1);
    }

    /* No further write within a few of the generator's wake-ups. */
    void expectStillAt(size_t writes)
    {
        EXPECT_FALSE(pollUntil([&] { return remote_.count() > writes; }, std::chrono::milliseconds(60)));
        EXPECT_EQ(remote_.count(), writes);
    }

    ORXClock *clock_ = nullptr;
    RemoteStandIn remote_;
    std::unique_ptr<PRESParticipant> participant_;
    PRESEventThread thread_{};
};

TEST_F(ParticipantEventsTest, AHandshakeWriteIsResentEveryPeriodUntilCancelled)
{
    ASSERT_TRUE(post(cookie(PRES_SECURITY_SERVICE_AUTH, 2)));
    ASSERT_TRUE(pollUntil([&] { return remote_.count() == 1; })) << logtest::allLogged();
    {
        std::lock_guard<std::mutex> lock(remote_.mutex);
        const RemoteStandIn::Write &w = remote_.writes[0];
        EXPECT_EQ(w.participant, participant_.get());
        EXPECT_EQ(w.serviceId, (uint32_t)PRES_SECURITY_SERVICE_AUTH);
        EXPECT_EQ(w.slot, (uint32_t)PRES_PARTICIPANT_SECURITY_SLOT_REAUTHENTICATION);
        EXPECT_EQ(w.remote.slot, 7u);
        EXPECT_EQ(w.remote.generation, 3u);
    }
    advance(1, 0xFFFFFFFFu); /* just before the period: the first write was at 1000.5 */
    expectStillAt(1);
    advance(0, 1);
    ASSERT_TRUE(pollUntil([&] { return remote_.count() == 2; }));
    advance(2);
    ASSERT_TRUE(pollUntil([&] { return remote_.count() == 3; }));

    /* The same identity with the cancelled flag replaces the cookie: it
     * fires at once and writes nothing, and nothing follows. */
    ASSERT_TRUE(post(cookie(PRES_SECURITY_SERVICE_AUTH, 2, 1)));
    advance(10);
    expectStillAt(3);
}

TEST_F(ParticipantEventsTest, AWriteThatIsNotResentFiresOnce)
{
    remote_.resend = 0;
    ASSERT_TRUE(post(cookie(PRES_SECURITY_SERVICE_PARTICIPANT_CRYPTO_TOKENS, 2)));
    ASSERT_TRUE(pollUntil([&] { return remote_.count() == 1; }));
    advance(5);
    expectStillAt(1);
}

TEST_F(ParticipantEventsTest, AResendPeriodOfZeroOrBelowWritesOnceWithoutReArming)
{
    for (int32_t period : {0, -1}) {
        const size_t before = remote_.count();
        ASSERT_TRUE(post(cookie(PRES_SECURITY_SERVICE_AUTH, period)));
        ASSERT_TRUE(pollUntil([&] { return remote_.count() == before + 1; })) << period;
        expectStillAt(before + 1);
        advance(3);
        expectStillAt(before + 1);
    }
}

TEST_F(ParticipantEventsTest, ACancelledWriteIsDroppedWithoutWriting)
{
    ASSERT_TRUE(post(cookie(PRES_SECURITY_SERVICE_AUTH, 1, 1)));
    advance(3);
    expectStillAt(0);
}

TEST_F(ParticipantEventsTest, WithoutRemoteOperationsTheWriteIsLoggedAndDropped)
{
    participant_->remoteOperations = nullptr;
    ASSERT_TRUE(post(cookie(PRES_SECURITY_SERVICE_AUTH_REQUEST, 1)));
    ASSERT_TRUE(pollUntil([&] { return logtest::logged("Service ID 6 (dds.sec.auth_request)"); }))
        << logtest::allLogged();
}

TEST(ParticipantEventsNames, ServiceNamesFollowTheirIds)
{
    struct Case {
        uint32_t id;
        const char *name;
    };
    const Case cases[] = {{0, "UNKNOWN"},
                          {1, "dds.sec.auth"},
                          {2, "com.orx.sec.auth.request"},
                          {3, "dds.sec.participant_crypto_tokens"},
                          {4, "dds.sec.datawriter_crypto_tokens"},
                          {5, "dds.sec.datareader_crypto_tokens"},
                          {6, "dds.sec.auth_request"},
                          {7, "dds.sec.key_revision_tokens"},
                          {8, "UNKNOWN"},
                          {9, "dds.sec.identity_credential_token"},
                          {10, "dds.sec.identity_status_token"},
                          {11, "dds.sec.permissions_credential_token"},
                          {12, "UNKNOWN"},
                          {0xFFFFFFFFu, "UNKNOWN"}};
    for (const Case &c : cases) {
        EXPECT_STREQ(PRESParticipant_getSecurityServiceName(c.id), c.name) << c.id;
    }
}

TEST(ParticipantEventsResend, TheResendTimeKeepsTheFractionAndSaturates)
{
    const ORXNtpTime now = {100, 0x1234u};
    ORXNtpTime next = {-1, 0};
    EXPECT_EQ(PRESParticipant_computeSecurityChannelResendTime(&next, &now, 0), 0);
    EXPECT_EQ(next.sec, -1);
    EXPECT_EQ(PRESParticipant_computeSecurityChannelResendTime(&next, &now, 3), 1);
    EXPECT_EQ(next.sec, 103);
    EXPECT_EQ(next.frac, 0x1234u);
    ORXNtpTime infinite;
    ORXNtpTime_setInfinite(&infinite);
    EXPECT_EQ(PRESParticipant_computeSecurityChannelResendTime(&next, &infinite, 3), 1);
    EXPECT_TRUE(ORXNtpTime_isInfinite(&next));
}

} // namespace
