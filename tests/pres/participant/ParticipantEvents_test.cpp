// The participant's security events on a real event thread driven by a
// mock clock: the security-channel write re-sending at the resend period
// until the kind no longer needs it or the event is cancelled (a resend
// period of 0 writes once), and the removal of a remote participant (by
// GUID prefix, or by a record of the remote participant table made by
// hand) and of a security record.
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
#include "pres/participant/ParticipantTestSupport.h"
#include "vrak/table/Cursor.h"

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
    std::vector<MIGRtpsGuidPrefix> removedRemotes;
    std::vector<VRAKWeakReference> removedSecurityRecords;
    std::atomic<int32_t> removeAnswer{(int32_t)PRES_RETURN_OK};
    std::atomic<int32_t> removeSecurityAnswer{1};
    std::atomic<int> removals{0};
    bool areaHeldDuringRemoval = false;

    std::atomic<int> keyRevisions{0};
    std::atomic<int32_t> keyRevisionAnswer{1};

    RemoteStandIn() : operations{write, removeRemote, removeSecurity, createAndSendKeyRevision} {}

    static int32_t createAndSendKeyRevision(PRESParticipant *participant, VRAKWorker *)
    {
        RemoteStandIn *self = of(participant);
        ++self->keyRevisions;
        return self->keyRevisionAnswer.load();
    }

    static RemoteStandIn *of(PRESParticipant *participant)
    {
        return reinterpret_cast<RemoteStandIn *>(
            const_cast<PRESParticipantRemoteOperations *>(participant->remoteOperations));
    }

    static int32_t removeRemote(PRESParticipant *participant, const MIGRtpsGuidPrefix *prefix, VRAKWorker *worker)
    {
        RemoteStandIn *self = of(participant);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->removedRemotes.push_back(*prefix);
        self->areaHeldDuringRemoval = VRAKWorker_isInExclusiveArea(worker, "participant") != 0;
        ++self->removals;
        return self->removeAnswer.load();
    }

    static int32_t removeSecurity(PRESParticipant *participant, const VRAKWeakReference *record, VRAKWorker *)
    {
        RemoteStandIn *self = of(participant);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->removedSecurityRecords.push_back(*record);
        ++self->removals;
        return self->removeSecurityAnswer.load();
    }

    static int32_t write(PRESParticipant *participant, const VRAKWeakReference *remote, uint32_t slot,
                         uint32_t serviceId, VRAKWorker *)
    {
        RemoteStandIn *self = of(participant);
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

class ParticipantEventsTest : public participanttest::ParticipantFixture {
protected:
    void SetUp() override
    {
        ParticipantFixture::SetUp();
        if (HasFatalFailure()) return;
        ORXMockClockProperty clockProperty = {1, 0};
        clock_ = ORXMockClock_new(&clockProperty);
        ASSERT_NE(clock_, nullptr);
        const ORXNtpTime start = {1000, 0x80000000u};
        ASSERT_EQ(ORXMockClock_setTime(clock_, &start), 1);
        participant->state = PRES_PARTICIPANT_STATE_ENABLED;
        install(2, PRESParticipant_onSecurityChannelWriteEvent);
        install(3, PRESParticipant_onSecurityChannelBroadcastEvent);
        install(5, PRESParticipant_onRemoveRemoteParticipantListenerEvent);
        install(6, PRESParticipant_onRemoveRemoteParticipantSecurityListenerEvent);
        participant->remoteOperations = &remote_.operations;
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
        if (participant != nullptr) {
            participant->remoteOperations = nullptr;
            participant->securityChannel = nullptr;
        }
        ParticipantFixture::TearDown();
    }

    void install(int index, ORXEventListenerOnEventFunction function)
    {
        participant->eventListeners[index].function = reinterpret_cast<void *>(function);
        participant->eventListeners[index].parameter = participant;
    }

    ORXEventListener *listener(int index)
    {
        return reinterpret_cast<ORXEventListener *>(&participant->eventListeners[index]);
    }

    /* Posts an event due now with the participant's listener index. */
    bool postNow(int index, const void *cookieBytes, size_t size, int32_t identityLength)
    {
        ORXNtpTime now;
        EXPECT_EQ(ORXClock_getTime(clock_, &now), 1);
        const ORXNtpTime zero = ORX_NTP_TIME_ZERO_INITIALIZER;
        ORXEventCookie eventCookie = {};
        memcpy(eventCookie.u.bytes, cookieBytes, size);
        return ORXEventGenerator_postEvent(&thread_.generator->parent, &now, &zero, listener(index), &eventCookie,
                                           identityLength, nullptr) == 1;
    }

    /* A record of the remote participant table with the prefix as key. */
    VRAKWeakReference addRemote(const MIGRtpsGuidPrefix &prefix)
    {
        VRAKWeakReference reference = {};
        VRAKCursor *cursor =
            PRESParticipant_startCursor(participant->remoteParticipantCursor, "remoteParticipant", 0, "test", worker_);
        EXPECT_NE(cursor, nullptr);
        if (cursor == nullptr) return reference;
        int32_t failReason = 0;
        int32_t exists = 0;
        EXPECT_EQ(VRAKCursor_assertRecord(cursor, &failReason, &exists, &reference, &prefix, nullptr), 1);
        VRAKCursor_finish(cursor);
        return reference;
    }

    void removeRemoteRecord(const VRAKWeakReference &reference)
    {
        VRAKCursor *cursor =
            PRESParticipant_startCursor(participant->remoteParticipantCursor, "remoteParticipant", 0, "test", worker_);
        ASSERT_NE(cursor, nullptr);
        int32_t failReason = 0;
        int32_t removed = 0;
        EXPECT_EQ(VRAKCursor_gotoWeakReference(cursor, &failReason, &reference), 1);
        EXPECT_EQ(VRAKCursor_removeRecord(cursor, &failReason, &removed), 1);
        VRAKCursor_finish(cursor);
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
        return postNow(2, &c, sizeof(c), PRES_PARTICIPANT_SECURITY_CHANNEL_WRITE_IDENTITY_LENGTH);
    }

    /* Changes participant fields under its exclusive area, as their
     * writers do while the event thread runs. */
    template <typename Change>
    void underArea(Change &&change)
    {
        ASSERT_EQ(VRAKWorker_enterExclusiveArea(worker_, nullptr, participant->exclusiveArea), 1);
        change();
        ASSERT_EQ(VRAKWorker_leaveExclusiveArea(worker_, nullptr, participant->exclusiveArea), 1);
    }

    bool postBroadcast(uint32_t serviceId)
    {
        PRESParticipantSecurityChannelBroadcastCookie c = {serviceId};
        return postNow(3, &c, sizeof(c), PRES_PARTICIPANT_SECURITY_CHANNEL_BROADCAST_IDENTITY_LENGTH);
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
    PRESEventThread thread_{};
};

TEST_F(ParticipantEventsTest, AHandshakeWriteIsResentEveryPeriodUntilCancelled)
{
    ASSERT_TRUE(post(cookie(PRES_SECURITY_SERVICE_AUTH, 2)));
    ASSERT_TRUE(pollUntil([&] { return remote_.count() == 1; })) << logtest::allLogged();
    {
        std::lock_guard<std::mutex> lock(remote_.mutex);
        const RemoteStandIn::Write &w = remote_.writes[0];
        EXPECT_EQ(w.participant, participant);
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
    participant->remoteOperations = nullptr;
    ASSERT_TRUE(post(cookie(PRES_SECURITY_SERVICE_AUTH_REQUEST, 1)));
    ASSERT_TRUE(pollUntil([&] { return logtest::logged("remote participant operations"); })) << logtest::allLogged();
}

TEST_F(ParticipantEventsTest, ARemoteParticipantIsRemovedByPrefixOrByItsRecordUnderTheParticipantArea)
{
    const MIGRtpsGuidPrefix byCookie = {0x01020304u, 0x05060708u, 0x090A0B0Cu};
    PRESParticipantRemoveRemoteCookie remove;
    memset(&remove, 0, sizeof(remove));
    remove.byGuidPrefix = 1;
    remove.remote.guidPrefix = byCookie;
    ASSERT_TRUE(postNow(5, &remove, sizeof(remove), 0));
    ASSERT_TRUE(pollUntil([&] { return remote_.removals.load() == 1; })) << logtest::allLogged();

    const MIGRtpsGuidPrefix byRecord = {0xA1u, 0xB2u, 0xC3u};
    memset(&remove, 0, sizeof(remove));
    remove.remote.remoteParticipant = addRemote(byRecord);
    ASSERT_TRUE(postNow(5, &remove, sizeof(remove), 0));
    ASSERT_TRUE(pollUntil([&] { return remote_.removals.load() == 2; })) << logtest::allLogged();

    std::lock_guard<std::mutex> lock(remote_.mutex);
    ASSERT_EQ(remote_.removedRemotes.size(), 2u);
    EXPECT_EQ(memcmp(&remote_.removedRemotes[0], &byCookie, sizeof(byCookie)), 0);
    EXPECT_EQ(memcmp(&remote_.removedRemotes[1], &byRecord, sizeof(byRecord)), 0);
    EXPECT_TRUE(remote_.areaHeldDuringRemoval);
    EXPECT_FALSE(logtest::logged("Remote DP"));
}

TEST_F(ParticipantEventsTest, ARemovalWhoseRecordIsGoneRemovesNothing)
{
    const MIGRtpsGuidPrefix prefix = {7u, 8u, 9u};
    PRESParticipantRemoveRemoteCookie remove;
    memset(&remove, 0, sizeof(remove));
    remove.remote.remoteParticipant = addRemote(prefix);
    removeRemoteRecord(remove.remote.remoteParticipant);
    PRESLog_g_instrumentationMask |= ORX_LOG_BIT_REMOTE;
    ASSERT_TRUE(postNow(5, &remove, sizeof(remove), 0));
    ASSERT_TRUE(pollUntil([&] {
        return logtest::logged("Remote DP no longer exists in \"remoteParticipant\" table.");
    })) << logtest::allLogged();
    EXPECT_EQ(remote_.removals.load(), 0);
}

TEST_F(ParticipantEventsTest, OnlyARemovalFailureOtherThanNotFoundIsLogged)
{
    struct Case {
        int32_t answer;
        bool logged;
    };
    const Case cases[] = {{(int32_t)PRES_RETURN_NOT_FOUND, false}, {(int32_t)PRES_RETURN_ERROR, true}};
    for (const Case &c : cases) {
        logtest::clearCaptured();
        remote_.removeAnswer = c.answer;
        const int before = remote_.removals.load();
        PRESParticipantRemoveRemoteCookie remove;
        memset(&remove, 0, sizeof(remove));
        remove.byGuidPrefix = 1;
        remove.remote.guidPrefix = {0x11u, 0x22u, 0x33u};
        ASSERT_TRUE(postNow(5, &remove, sizeof(remove), 0));
        ASSERT_TRUE(pollUntil([&] { return remote_.removals.load() == before + 1; }));
        const std::string text = "Remote DP (GUID: 0x00000011,0x00000022,0x00000033).";
        if (c.logged) {
            EXPECT_TRUE(pollUntil([&] { return logtest::logged(text); })) << logtest::allLogged();
        } else {
            EXPECT_FALSE(pollUntil([&] { return logtest::logged(text); }, std::chrono::milliseconds(30)));
        }
    }
}

TEST_F(ParticipantEventsTest, ASecurityRecordRemovalPassesItsReferenceAndLogsAFailure)
{
    PRESLog_g_instrumentationMask |= ORX_LOG_BIT_REMOTE;
    PRESParticipantRemoveRemoteSecurityCookie remove;
    memset(&remove, 0, sizeof(remove));
    remove.securityRecord.manager = reinterpret_cast<VRAKWeakReferenceManager *>(&remote_);
    remove.securityRecord.slot = 4;
    remove.securityRecord.generation = 9;
    ASSERT_TRUE(postNow(6, &remove, sizeof(remove), 0));
    ASSERT_TRUE(pollUntil([&] { return remote_.removals.load() == 1; }));
    {
        std::lock_guard<std::mutex> lock(remote_.mutex);
        ASSERT_EQ(remote_.removedSecurityRecords.size(), 1u);
        EXPECT_EQ(remote_.removedSecurityRecords[0].slot, 4u);
        EXPECT_EQ(remote_.removedSecurityRecords[0].generation, 9u);
    }
    EXPECT_FALSE(logtest::logged("security record from table"));
    remote_.removeSecurityAnswer = 0;
    ASSERT_TRUE(postNow(6, &remove, sizeof(remove), 0));
    ASSERT_TRUE(pollUntil([&] {
        return logtest::logged("Remote DP security record from table \"remoteParticipantSecurity\".");
    })) << logtest::allLogged();
    EXPECT_EQ(remote_.removals.load(), 2);
}

TEST_F(ParticipantEventsTest, AKeyRevisionWaitsSecondBySecondForThePreviousOneToBeActivated)
{
    int channel = 0;
    participant->securityChannel = &channel;
    participant->latestCreatedKeyRevision = 2;
    participant->latestActivatedKeyRevision = 1;
    ASSERT_TRUE(postBroadcast(PRES_SECURITY_SERVICE_KEY_REVISION_TOKENS));
    for (int i = 0; i < 3; ++i) {
        advance(1);
        EXPECT_FALSE(pollUntil([&] { return remote_.keyRevisions.load() > 0; }, std::chrono::milliseconds(30)));
    }
    underArea([&] { participant->latestActivatedKeyRevision = 2; });
    advance(1);
    ASSERT_TRUE(pollUntil([&] { return remote_.keyRevisions.load() == 1; })) << logtest::allLogged();
    advance(5);
    EXPECT_FALSE(pollUntil([&] { return remote_.keyRevisions.load() > 1; }, std::chrono::milliseconds(30)));
}

/* The broadcast handler, counting the events it has run. */
std::atomic<int> g_broadcastsRun{0};

int32_t countedBroadcast(const ORXEventListener *listener, ORXNtpTime *newTime, ORXNtpTime *newSnooze,
                         const ORXNtpTime *now, const ORXNtpTime *time, const ORXNtpTime *snooze,
                         const ORXEventCookie *cookie, VRAKWorker *worker) noexcept
{
    const int32_t again = PRESParticipant_onSecurityChannelBroadcastEvent(listener, newTime, newSnooze, now, time,
                                                                          snooze, cookie, worker);
    g_broadcastsRun.fetch_add(1);
    return again;
}

TEST_F(ParticipantEventsTest, ABroadcastNeedsAnEnabledParticipantWithASecurityChannel)
{
    g_broadcastsRun = 0;
    install(3, countedBroadcast);
    int channel = 0;
    struct Case {
        int32_t state;
        void *channel;
    };
    const Case cases[] = {{PRES_PARTICIPANT_STATE_CREATED, &channel}, {PRES_PARTICIPANT_STATE_ENABLED, nullptr}};
    for (const Case &c : cases) {
        underArea([&] {
            participant->state = c.state;
            participant->securityChannel = c.channel;
        });
        const int before = g_broadcastsRun.load();
        ASSERT_TRUE(postBroadcast(PRES_SECURITY_SERVICE_KEY_REVISION_TOKENS));
        /* The event has run (and was dropped) before the state changes. */
        ASSERT_TRUE(pollUntil([&] { return g_broadcastsRun.load() > before; }));
        EXPECT_EQ(remote_.keyRevisions.load(), 0);
    }
    underArea([&] {
        participant->state = PRES_PARTICIPANT_STATE_ENABLED;
        participant->securityChannel = &channel;
    });
    advance(3);
    EXPECT_FALSE(pollUntil([&] { return remote_.keyRevisions.load() > 0; }, std::chrono::milliseconds(30)));
}

TEST_F(ParticipantEventsTest, ABroadcastOfAnotherKindOrAFailedKeyRevisionIsLogged)
{
    int channel = 0;
    participant->securityChannel = &channel;
    ASSERT_TRUE(postBroadcast(PRES_SECURITY_SERVICE_PARTICIPANT_CRYPTO_TOKENS));
    ASSERT_TRUE(pollUntil([&] { return logtest::logged("Service ID 3 (dds.sec.participant_crypto_tokens)"); }))
        << logtest::allLogged();
    EXPECT_EQ(remote_.keyRevisions.load(), 0);
    remote_.keyRevisionAnswer = 0;
    ASSERT_TRUE(postBroadcast(PRES_SECURITY_SERVICE_KEY_REVISION_TOKENS));
    ASSERT_TRUE(pollUntil([&] { return logtest::logged("create and send key revision"); })) << logtest::allLogged();
    EXPECT_EQ(remote_.keyRevisions.load(), 1);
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
