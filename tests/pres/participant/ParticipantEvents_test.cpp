// The participant's security events on a real event thread driven by a
// mock clock: the security-channel write re-sending at the resend period
// until the kind no longer needs it or the event is cancelled (a resend
// period of 0 writes once), and the removal of a remote participant (by
// GUID prefix, or by a record of the remote participant table made by
// hand) and of a security record.
#include "pres/participant/ParticipantEvents.h"
#include "pres/participant/ParticipantAuthenticationEvents.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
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
    // Must stay the first member: of() casts the participant's remoteOperations pointer straight
    // back to a RemoteStandIn, which holds only while both share one address.
    PRESParticipantRemoteOperations operations; /* first */
    // Guards the vectors, authorizedProperty and areaHeldDuringRemoval, which the event thread
    // fills while the test's thread reads them. The atomics are set and polled without it.
    std::mutex mutex;
    struct Write {
        PRESParticipant *participant;
        VRAKWeakReference remote;
        uint32_t slot;
        uint32_t serviceId;
    };
    // One entry per security-channel write in call order, so the length counts re-sends as well as
    // first sends. Read it through count() or with the mutex held.
    std::vector<Write> writes;
    std::atomic<int32_t> resend{1};
    std::vector<MIGRtpsGuidPrefix> removedRemotes;
    std::vector<VRAKWeakReference> removedSecurityRecords;
    // A PRES return code, unlike the 0 or 1 of the other answers, because the removal handler
    // treats "not found" differently from other failures.
    std::atomic<int32_t> removeAnswer{(int32_t)PRES_RETURN_OK};
    std::atomic<int32_t> removeSecurityAnswer{1};
    // Shared by four operations: removal of a remote, of a security record, of pending endpoints,
    // and the authorization call. Each raises it as its last step before answering, while still
    // holding the mutex, so a test that polls this count and then locks the mutex finds the call
    // fully recorded.
    std::atomic<int> removals{0};
    // Holds what the latest removeRemote call saw; each call overwrites it.
    bool areaHeldDuringRemoval = false;

    // Counts attempts to create a key revision, including those answered with 0. It is kept apart
    // from removals, so the two can be awaited separately.
    std::atomic<int> keyRevisions{0};
    std::atomic<int32_t> keyRevisionAnswer{1};

    /* The time-out's and the acknowledgement check's operations. */
    std::vector<MIGRtpsGuid> pendingRemovals;
    std::atomic<int32_t> pendingRemovalAnswer{1};
    std::atomic<int32_t> copyPropertyAnswer{1};
    // The tests compare its address, not its value, to show that the pointer given out by
    // copyProperty is the one that reaches authorize.
    int property = 42; /* what copyRemoteParticipantPropertyFromRw hands out */
    std::atomic<int> timeBasedLoggings{0};
    std::atomic<int32_t> authorizeAnswer{1};
    // authorize stores this on every call, but it only has meaning when authorizeAnswer is 0.
    std::atomic<uint32_t> authorizeFailReason{PRES_RETURN_ERROR};
    std::vector<MIGRtpsGuidPrefix> authorized;
    const void *authorizedProperty = nullptr;
    /* Removes the named record itself, as the component does. */
    std::function<void(const MIGRtpsGuidPrefix &)> onRemoveRemote;

    // The empty braces zero the whole operations table first, so an operation not assigned below
    // is a null pointer rather than an undefined one.
    RemoteStandIn() : operations{}
    {
        operations.writeToSecurityChannel = write;
        operations.removeRemoteParticipant = removeRemote;
        operations.removeRemoteParticipantSecurityRecord = removeSecurity;
        operations.createAndSendKeyRevision = createAndSendKeyRevision;
        operations.removePendingForRemovalRemoteEndpointsFromService = removePending;
        operations.copyRemoteParticipantPropertyFromRw = copyProperty;
        operations.checkAuthenticationTimeBasedLogging = timeBasedLogging;
        operations.onAfterExistingRemoteParticipantAuthorized = authorize;
    }

    // Gets a full GUID where removeRemote gets a prefix, and records it in a list of its own, so a
    // test can tell removal of a remote's endpoints from removal of the remote itself.
    static int32_t removePending(PRESParticipant *participant, const MIGRtpsGuid *guid, VRAKWorker *)
    {
        RemoteStandIn *self = of(participant);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->pendingRemovals.push_back(*guid);
        ++self->removals;
        return self->pendingRemovalAnswer.load();
    }

    static int32_t copyProperty(PRESParticipant *participant, const void **property, const PRESRemoteParticipantRW *,
                                VRAKWorker *)
    {
        RemoteStandIn *self = of(participant);
        *property = &self->property;
        return self->copyPropertyAnswer.load();
    }

    // Counts the call only. It neither takes the mutex nor raises removals, so a test must wait
    // for another sign that the handler has come this far.
    static void timeBasedLogging(PRESParticipant *participant, const PRESRemoteParticipantSecurityRW *,
                                 const MIGRtpsGuidPrefix *, VRAKWorker *)
    {
        ++of(participant)->timeBasedLoggings;
    }

    // Records the prefix and the property pointer together under the mutex, then raises removals
    // although nothing is removed: that lets the time-out tests wait on one counter whichever path
    // the handler takes.
    static int32_t authorize(PRESParticipant *participant, PRESReturnCode_t *failReason,
                             const MIGRtpsGuidPrefix *prefix, const void *property, VRAKWorker *)
    {
        RemoteStandIn *self = of(participant);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->authorized.push_back(*prefix);
        self->authorizedProperty = property;
        *failReason = self->authorizeFailReason.load();
        ++self->removals;
        return self->authorizeAnswer.load();
    }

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

    // Besides recording the prefix, it asks the calling worker whether it is inside the
    // "participant" exclusive area. The question has to be put here, during the call, because the
    // test cannot see afterwards which areas the event thread held.
    static int32_t removeRemote(PRESParticipant *participant, const MIGRtpsGuidPrefix *prefix, VRAKWorker *worker)
    {
        RemoteStandIn *self = of(participant);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->removedRemotes.push_back(*prefix);
        self->areaHeldDuringRemoval = VRAKWorker_isInExclusiveArea(worker, "participant") != 0;
        if (self->onRemoveRemote) self->onRemoveRemote(*prefix);
        ++self->removals;
        return self->removeAnswer.load();
    }

    // Copies the reference and does not follow it, which is why a test may pass one whose manager
    // is not a real manager.
    static int32_t removeSecurity(PRESParticipant *participant, const VRAKWeakReference *record, VRAKWorker *)
    {
        RemoteStandIn *self = of(participant);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->removedSecurityRecords.push_back(*record);
        ++self->removals;
        return self->removeSecurityAnswer.load();
    }

    // The returned value is the handler's cue: non-zero asks for another write after the resend
    // period, zero ends the event. The remote reference is copied and never followed.
    static int32_t write(PRESParticipant *participant, const VRAKWeakReference *remote, uint32_t slot,
                         uint32_t serviceId, VRAKWorker *)
    {
        RemoteStandIn *self = of(participant);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->writes.push_back({participant, *remote, slot, serviceId});
        return self->resend.load();
    }

    // Takes the mutex itself, so it must not be called by a thread that already holds it:
    // std::mutex is not recursive.
    size_t count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return writes.size();
    }
};

class ParticipantEventsTest : public participanttest::ParticipantFixture {
protected:
    /* With security plug-ins that allow unauthenticated participants: the
     * three remote-participant tables exist. */
    void adjustProperty(PRESParticipantProperty &property) override { property.securityPluginsLoaded = 1; }
    // Returns the address of a fixture member, so the block lives as long as the participant that
    // is created with it. Everything except the one permission is zero.
    const PRESParticipantSecurity *securityBlock() override
    {
        memset(&security_, 0, sizeof(security_));
        security_.allowUnauthenticatedParticipants = 1;
        return &security_;
    }
    PRESParticipantSecurity security_;

    // The event thread is started last: the clock, the participant's state, the listeners and the
    // remote operations are then all in place before a handler can run, and can be set here
    // without the exclusive area.
    void SetUp() override
    {
        ParticipantFixture::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // checked here before participant is used.
        if (HasFatalFailure()) return;
        ORXMockClockProperty clockProperty = {1, 0};
        clock_ = ORXMockClock_new(&clockProperty);
        ASSERT_NE(clock_, nullptr);
        // The fraction counts in units of 1/2^32 second, so 0x80000000 is one half and the clock
        // starts at 1000.5 s. A start off the whole second shows whether re-send times keep the
        // fraction.
        const ORXNtpTime start = {1000, 0x80000000u};
        ASSERT_EQ(ORXMockClock_setTime(clock_, &start), 1);
        participant->state = PRES_PARTICIPANT_STATE_ENABLED;
        // The first argument is the slot in the participant's eventListeners array. postNow() and
        // runDirectly() name a handler by the same number, so a changed slot here must be changed
        // in the tests too.
        install(2, PRESParticipant_onSecurityChannelWriteEvent);
        install(3, PRESParticipant_onSecurityChannelBroadcastEvent);
        install(5, PRESParticipant_onRemoveRemoteParticipantListenerEvent);
        install(6, PRESParticipant_onRemoveRemoteParticipantSecurityListenerEvent);
        install(4, PRESParticipant_onCheckAuthenticationInProgressListenerEvent);
        install(7, PRESParticipant_onCheckKeyRevisionAckListenerEvent);
        participant->remoteOperations = &remote_.operations;
        ORXEventActiveGeneratorProperty property = ORX_EVENT_ACTIVE_GENERATOR_PROPERTY_DEFAULT;
        // Limits the generator's sleep to 5 ms of real time, so a changed mock clock is noticed
        // soon. The 60 ms wait in expectStillAt() therefore spans about a dozen wake-ups.
        ORXNtpTime_packFromMillisec(&property.maximumSleep, 5);
        ASSERT_EQ(PRESEventThread_initializeWithFacade(&thread_, "tstPEvt", factory_, nullptr, clock_, nullptr,
                                                       &property, onUnused, nullptr, 0, worker_),
                  1)
            << logtest::allLogged();
    }

    // googletest calls this even when SetUp failed, so each part is checked before it is taken
    // down. The order matters: the thread reads the clock and calls the remote operations, so it
    // is stopped and waited for before the clock is deleted and the pointers are cleared.
    void TearDown() override
    {
        // thread_ starts zeroed, so a null generator means that the event thread was never started
        // and there is nothing to stop.
        if (thread_.generator != nullptr) {
            const ORXNtpTime limit = {10, 0};
            EXPECT_EQ(PRESEventThread_shutdown(&thread_, worker_), 1);
            EXPECT_EQ(PRESEventThread_waitForShutdown(&thread_, &limit), 1);
            EXPECT_EQ(PRESEventThread_finalize(&thread_), 1);
        }
        if (clock_ != nullptr) {
            ORXMockClock_delete(clock_);
        }
        // Both pointers lead to objects that belong to the test, not to the participant; the
        // channel is a local of a test body that has already returned. They are cleared before the
        // base fixture takes the participant down.
        if (participant != nullptr) {
            participant->remoteOperations = nullptr;
            participant->securityChannel = nullptr;
        }
        ParticipantFixture::TearDown();
    }

    // Overwrites the slot without a lock, so use it before an event of that slot is posted. The
    // participant is stored as the listener's parameter.
    void install(int index, ORXEventListenerOnEventFunction function)
    {
        participant->eventListeners[index].function = reinterpret_cast<void *>(function);
        participant->eventListeners[index].parameter = participant;
    }

    // Views the participant's own listener entry as the generator's listener type, so the posted
    // events run exactly what install() put in that slot.
    ORXEventListener *listener(int index)
    {
        return reinterpret_cast<ORXEventListener *>(&participant->eventListeners[index]);
    }

    /* Posts an event due now with the participant's listener index. */
    bool postNow(int index, const void *cookieBytes, size_t size, int32_t identityLength)
    {
        // The event time is the mock clock's present time, so the event is due without any
        // advance.
        ORXNtpTime now;
        EXPECT_EQ(ORXClock_getTime(clock_, &now), 1);
        const ORXNtpTime zero = ORX_NTP_TIME_ZERO_INITIALIZER;
        // Zeroed first, because only the leading size bytes are copied and the rest would
        // otherwise be undefined. The cookie type passed in must fit in u.bytes.
        ORXEventCookie eventCookie = {};
        memcpy(eventCookie.u.bytes, cookieBytes, size);
        // The identity length says how many leading cookie bytes identify the event. A later post
        // with the same listener and the same leading bytes replaces a pending one, which is how
        // the cancelling posts work; the removal events pass 0.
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
        // The expectation above does not stop the helper, so this returns the zeroed reference
        // instead of using a null cursor.
        if (cursor == nullptr) return reference;
        int32_t failReason = 0;
        int32_t exists = 0;
        EXPECT_EQ(VRAKCursor_assertRecord(cursor, &failReason, &exists, &reference, &prefix, nullptr), 1);
        // The cursor must be finished on this worker before the test goes on, since the event
        // thread works on the same table.
        VRAKCursor_finish(cursor);
        return reference;
    }

    // Leaves the caller's reference naming a record that no longer exists, which is the state a
    // removal or time-out meets when the remote has gone first. The cursor has to be placed on the
    // record before removeRecord can act on it.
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

    // The event thread's initialization takes a listener function of its own; the tests post only
    // to the participant's listeners. Returning 0 asks for no further run.
    static int32_t onUnused(const ORXEventListener *, ORXNtpTime *, ORXNtpTime *, const ORXNtpTime *,
                            const ORXNtpTime *, const ORXNtpTime *, const ORXEventCookie *, VRAKWorker *) noexcept
    {
        return 0;
    }

    PRESParticipantSecurityChannelWriteCookie cookie(uint32_t serviceId, int32_t period, uint32_t cancelled = 0)
    {
        PRESParticipantSecurityChannelWriteCookie c;
        // Clears padding as well as fields: identities are compared as raw bytes, so two cookies
        // with equal fields must also be equal in the gaps between them.
        memset(&c, 0, sizeof(c));
        c.serviceId = serviceId;
        c.remoteParticipant.manager = reinterpret_cast<VRAKWeakReferenceManager *>(&remote_);
        c.remoteParticipant.slot = 7;
        c.remoteParticipant.generation = 3;
        c.securitySlot = PRES_PARTICIPANT_SECURITY_SLOT_REAUTHENTICATION;
        c.resendPeriodSec = period;
        // Not part of the identity, so a cookie that differs only here takes the place of the
        // pending write.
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
        // An assertion leaves only this helper: if the area cannot be entered, the change is not
        // made and the calling test continues with a recorded failure.
        ASSERT_EQ(VRAKWorker_enterExclusiveArea(worker_, nullptr, participant->exclusiveArea), 1);
        change();
        ASSERT_EQ(VRAKWorker_leaveExclusiveArea(worker_, nullptr, participant->exclusiveArea), 1);
    }

    bool postBroadcast(uint32_t serviceId)
    {
        PRESParticipantSecurityChannelBroadcastCookie c = {serviceId};
        return postNow(3, &c, sizeof(c), PRES_PARTICIPANT_SECURITY_CHANNEL_BROADCAST_IDENTITY_LENGTH);
    }

    // The fraction is in units of 1/2^32 second, so advance(0, 1) is the smallest possible step.
    void advance(int64_t seconds, uint32_t frac = 0)
    {
        const ORXNtpTime by = {seconds, frac};
        ASSERT_EQ(ORXMockClock_advance(clock_, &by), 1);
    }

    /* No further write within a few of the generator's wake-ups. */
    void expectStillAt(size_t writes)
    {
        // Here pollUntil is expected to run out of time: the condition must stay false for the
        // full 60 ms. The equality that follows also catches a count below the expected one.
        EXPECT_FALSE(pollUntil([&] { return remote_.count() > writes; }, std::chrono::milliseconds(60)));
        EXPECT_EQ(remote_.count(), writes);
    }

    /* A record of a remote participant table, made by hand with the
     * layout of RemoteParticipantRecord.h. */
    VRAKWeakReference addRemoteRecord(const MIGRtpsGuidPrefix &prefix, const PRESRemoteParticipantRW &rw,
                                      bool pendingAuthentication = false)
    {
        // The same record layout serves two tables, one for remotes that are still authenticating
        // and one for the others; the flag picks which.
        VRAKCursorPerWorker *perWorker = pendingAuthentication
                                             ? participant->remoteParticipantPendingAuthenticationCursor
                                             : participant->remoteParticipantCursor;
        // Adding with a key that is already present writes the new area into the existing record.
        // The tests rely on this to fill in the security reference on a second call.
        return addRecord(perWorker, &prefix, nullptr, &rw, sizeof(rw));
    }

    VRAKWeakReference addSecurityRecord(const MIGRtpsGuidPrefix &prefix, uint32_t kind, const VRAKWeakReference &remote,
                                        const PRESRemoteParticipantSecurityRW &rw)
    {
        // The kind is part of the key, so one remote can have a main, a reauthentication and a
        // pending-for-removal record side by side. The reference back to the remote goes into the
        // read-only area, so the remote's record must be added first.
        const PRESRemoteParticipantSecurityKey key = {prefix, kind};
        PRESRemoteParticipantSecurityRO readOnly = {};
        readOnly.remoteParticipant = remote;
        return addRecord(participant->remoteParticipantSecurityCursor, &key, &readOnly, &rw, sizeof(rw));
    }

    VRAKWeakReference addRecord(VRAKCursorPerWorker *perWorker, const void *key, const void *readOnly,
                                const void *readWrite, size_t size)
    {
        return participanttest::addTableRecord(perWorker, key, readOnly, readWrite, size, worker_);
    }

    /* The security record's area; false when it is gone. */
    bool readSecurity(const VRAKWeakReference &reference, PRESRemoteParticipantSecurityRW *rw)
    {
        return participanttest::readTableRecord(participant->remoteParticipantSecurityCursor, reference, rw,
                                                sizeof(*rw), worker_);
    }

    // The handshake message is pending by default, so that a handler clearing the flag shows up as
    // a change from 1 to 0.
    static PRESRemoteParticipantSecurityRW securityIn(int32_t state, int32_t pending = 1)
    {
        PRESRemoteParticipantSecurityRW rw;
        memset(&rw, 0, sizeof(rw));
        rw.state = state;
        rw.handshakeMessagePending = pending;
        return rw;
    }

    /* Posts an authentication time-out due now. */
    bool postTimeout(const VRAKWeakReference &remote, uint32_t slot, uint32_t allowUnauthenticated)
    {
        PRESParticipantCheckAuthenticationCookie c;
        // As with the write cookie, zeroing the padding keeps the identity bytes the same for
        // equal fields.
        memset(&c, 0, sizeof(c));
        c.remoteParticipant = remote;
        c.securitySlot = slot;
        c.allowUnauthenticated = allowUnauthenticated;
        return postNow(4, &c, sizeof(c), PRES_PARTICIPANT_CHECK_AUTHENTICATION_IDENTITY_LENGTH);
    }

    /* The handshake-message-pending flag of a security record, -1 when it
     * is gone. */
    int32_t pendingFlag(const VRAKWeakReference &security)
    {
        PRESRemoteParticipantSecurityRW rw;
        return readSecurity(security, &rw) ? rw.handshakeMessagePending : -1;
    }

    /* Runs a handler on the test's thread, as the event thread would. */
    int32_t runDirectly(int index, const void *cookieBytes, size_t size)
    {
        // Returns only when the handler is done, so a test can check at once that something did
        // not happen, without a timed wait. The answer is the handler's own: 0 means that it does
        // not ask to run again.
        ORXEventCookie eventCookie = {};
        memcpy(eventCookie.u.bytes, cookieBytes, size);
        ORXNtpTime now = {1000, 0}, newTime = {}, newSnooze = {};
        // Takes the function from the installed slot instead of naming it, so the direct call and
        // the posted event go through the same handler.
        auto function = reinterpret_cast<ORXEventListenerOnEventFunction>(participant->eventListeners[index].function);
        return function(listener(index), &newTime, &newSnooze, &now, &now, &now, &eventCookie, worker_);
    }

    ORXClock *clock_ = nullptr;
    RemoteStandIn remote_;
    PRESEventThread thread_{};
};

TEST_F(ParticipantEventsTest, AHandshakeWriteIsResentEveryPeriodUntilCancelled)
{
    ASSERT_TRUE(post(cookie(PRES_SECURITY_SERVICE_AUTH, 2)));
    // The first write must have run before the clock moves, because the next one is due a period
    // after the time at which this one ran.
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
    // One unit more makes the time exactly 1002.5, the first write's 1000.5 plus the period of 2.
    // Together with the step before, it shows that the re-send comes neither early nor late.
    advance(0, 1);
    ASSERT_TRUE(pollUntil([&] { return remote_.count() == 2; }));
    // From 1002.5 to 1004.5: the second re-send is timed from the first one, so the period keeps
    // repeating.
    advance(2);
    ASSERT_TRUE(pollUntil([&] { return remote_.count() == 3; }));

    /* The same identity with the cancelled flag replaces the cookie: it
     * fires at once and writes nothing, and nothing follows. */
    ASSERT_TRUE(post(cookie(PRES_SECURITY_SERVICE_AUTH, 2, 1)));
    // Ten seconds cover five periods of 2, so a re-send that had survived the cancelling would
    // certainly be due.
    advance(10);
    expectStillAt(3);
}

TEST_F(ParticipantEventsTest, AWriteThatIsNotResentFiresOnce)
{
    // The period stays 2 while the operation answers that no re-send is needed: the answer alone
    // must stop the event, even though five seconds would hold two periods.
    remote_.resend = 0;
    ASSERT_TRUE(post(cookie(PRES_SECURITY_SERVICE_PARTICIPANT_CRYPTO_TOKENS, 2)));
    ASSERT_TRUE(pollUntil([&] { return remote_.count() == 1; }));
    advance(5);
    expectStillAt(1);
}

TEST_F(ParticipantEventsTest, AResendPeriodOfZeroOrBelowWritesOnceWithoutReArming)
{
    for (int32_t period : {0, -1}) {
        // The loop does not clear the record of writes, so each period is judged against the count
        // at its start.
        const size_t before = remote_.count();
        ASSERT_TRUE(post(cookie(PRES_SECURITY_SERVICE_AUTH, period)));
        ASSERT_TRUE(pollUntil([&] { return remote_.count() == before + 1; })) << period;
        // Checked before the clock moves: an event re-armed with a period of 0 or -1 would be due
        // again at once, at the same time.
        expectStillAt(before + 1);
        advance(3);
        expectStillAt(before + 1);
    }
}

TEST_F(ParticipantEventsTest, ACancelledWriteIsDroppedWithoutWriting)
{
    // Here the cancelled flag is on the first and only post, so the handler itself must check it;
    // no pending write is there to be replaced.
    ASSERT_TRUE(post(cookie(PRES_SECURITY_SERVICE_AUTH, 1, 1)));
    advance(3);
    expectStillAt(0);
}

TEST_F(ParticipantEventsTest, WithoutRemoteOperationsTheWriteIsLoggedAndDropped)
{
    // Nothing has been posted yet, so no handler can be reading the pointer. The handler must
    // report the null pointer and not call through it.
    participant->remoteOperations = nullptr;
    ASSERT_TRUE(post(cookie(PRES_SECURITY_SERVICE_AUTH_REQUEST, 1)));
    ASSERT_TRUE(pollUntil([&] { return logtest::logged("remote participant operations"); })) << logtest::allLogged();
}

TEST_F(ParticipantEventsTest, ARemoteParticipantIsRemovedByPrefixOrByItsRecordUnderTheParticipantArea)
{
    const MIGRtpsGuidPrefix byCookie = {0x01020304u, 0x05060708u, 0x090A0B0Cu};
    PRESParticipantRemoveRemoteCookie remove;
    memset(&remove, 0, sizeof(remove));
    // Tells the handler which member of remote is filled. No record with this prefix is put in the
    // table, so the prefix must be taken from the cookie itself.
    remove.byGuidPrefix = 1;
    remove.remote.guidPrefix = byCookie;
    ASSERT_TRUE(postNow(5, &remove, sizeof(remove), 0));
    // Waiting for each removal before the next post fixes the order of removedRemotes for the
    // index checks below.
    ASSERT_TRUE(pollUntil([&] { return remote_.removals.load() == 1; })) << logtest::allLogged();

    const MIGRtpsGuidPrefix byRecord = {0xA1u, 0xB2u, 0xC3u};
    memset(&remove, 0, sizeof(remove));
    // byGuidPrefix is 0 again after the memset, so the handler has to follow the reference and
    // read the prefix from the record's key.
    remove.remote.remoteParticipant = addRemote(byRecord);
    ASSERT_TRUE(postNow(5, &remove, sizeof(remove), 0));
    ASSERT_TRUE(pollUntil([&] { return remote_.removals.load() == 2; })) << logtest::allLogged();

    std::lock_guard<std::mutex> lock(remote_.mutex);
    ASSERT_EQ(remote_.removedRemotes.size(), 2u);
    EXPECT_EQ(memcmp(&remote_.removedRemotes[0], &byCookie, sizeof(byCookie)), 0);
    EXPECT_EQ(memcmp(&remote_.removedRemotes[1], &byRecord, sizeof(byRecord)), 0);
    // This is the value from the second removal, the one by record. The handler must hold the area
    // across the call, not only while it looks up the record.
    EXPECT_TRUE(remote_.areaHeldDuringRemoval);
    EXPECT_FALSE(logtest::logged("Remote DP"));
}

TEST_F(ParticipantEventsTest, ARemovalWhoseRecordIsGoneRemovesNothing)
{
    const MIGRtpsGuidPrefix prefix = {7u, 8u, 9u};
    PRESParticipantRemoveRemoteCookie remove;
    memset(&remove, 0, sizeof(remove));
    remove.remote.remoteParticipant = addRemote(prefix);
    // The reference in the cookie was valid when it was made and is stale by the time the event
    // runs.
    removeRemoteRecord(remove.remote.remoteParticipant);
    // Messages of remote level are captured only with this bit set, so it has to be on before the
    // event is posted.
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
    // "Not found" means that the remote has already gone, which is what the removal wanted, so it
    // stays quiet; another error code is reported.
    const Case cases[] = {{(int32_t)PRES_RETURN_NOT_FOUND, false}, {(int32_t)PRES_RETURN_ERROR, true}};
    for (const Case &c : cases) {
        // Both cases look for the same text, so the log of one must not be seen by the next.
        logtest::clearCaptured();
        remote_.removeAnswer = c.answer;
        const int before = remote_.removals.load();
        PRESParticipantRemoveRemoteCookie remove;
        memset(&remove, 0, sizeof(remove));
        remove.byGuidPrefix = 1;
        remove.remote.guidPrefix = {0x11u, 0x22u, 0x33u};
        ASSERT_TRUE(postNow(5, &remove, sizeof(remove), 0));
        // The count rises inside the operation and the handler can only log after it returns. The
        // log is therefore polled as well: until the text appears, or for 30 ms to show that it
        // does not.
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
    // Names no real record: the handler must pass the reference on as it is and leave looking it
    // up to the operation. Slot 4 and generation 9 have to arrive unchanged.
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
    // Revision 2 was created but only 1 is activated, so the handler must not create a third and
    // asks to run again a second later.
    participant->latestCreatedKeyRevision = 2;
    participant->latestActivatedKeyRevision = 1;
    ASSERT_TRUE(postBroadcast(PRES_SECURITY_SERVICE_KEY_REVISION_TOKENS));
    for (int i = 0; i < 3; ++i) {
        // Each step reaches the next one-second retry, so the handler looks again and finds the
        // revision still not activated three times over.
        advance(1);
        EXPECT_FALSE(pollUntil([&] { return remote_.keyRevisions.load() > 0; }, std::chrono::milliseconds(30)));
    }
    // The waiting event may be reading the field on the event thread, so the change is made under
    // the area. The handler sees it at its next retry, hence the further second below.
    underArea([&] { participant->latestActivatedKeyRevision = 2; });
    advance(1);
    ASSERT_TRUE(pollUntil([&] { return remote_.keyRevisions.load() == 1; })) << logtest::allLogged();
    // Once the revision has been created the event is finished; five more seconds would show a
    // retry that was left armed.
    advance(5);
    EXPECT_FALSE(pollUntil([&] { return remote_.keyRevisions.load() > 1; }, std::chrono::milliseconds(30)));
}

/* The broadcast handler, counting the events it has run. */
std::atomic<int> g_broadcastsRun{0};

// A plain function with a file-level counter, because the listener slot holds a bare function
// pointer that cannot carry captured state.
int32_t countedBroadcast(const ORXEventListener *listener, ORXNtpTime *newTime, ORXNtpTime *newSnooze,
                         const ORXNtpTime *now, const ORXNtpTime *time, const ORXNtpTime *snooze,
                         const ORXEventCookie *cookie, VRAKWorker *worker) noexcept
{
    const int32_t again = PRESParticipant_onSecurityChannelBroadcastEvent(listener, newTime, newSnooze, now, time,
                                                                          snooze, cookie, worker);
    // Raised after the real handler returns, so a test that sees the new count knows the
    // participant's state has been read and may be changed.
    g_broadcastsRun.fetch_add(1);
    return again;
}

TEST_F(ParticipantEventsTest, ABroadcastNeedsAnEnabledParticipantWithASecurityChannel)
{
    // The counter outlives a test, so it is reset before use.
    g_broadcastsRun = 0;
    install(3, countedBroadcast);
    int channel = 0;
    struct Case {
        int32_t state;
        void *channel;
    };
    // Each case fails exactly one of the two conditions: a channel without the enabled state, then
    // the enabled state without a channel.
    const Case cases[] = {{PRES_PARTICIPANT_STATE_CREATED, &channel}, {PRES_PARTICIPANT_STATE_ENABLED, nullptr}};
    for (const Case &c : cases) {
        underArea([&] {
            participant->state = c.state;
            participant->securityChannel = c.channel;
        });
        // Read before the post. Read afterwards, it could already include the event, and the wait
        // would never end well.
        const int before = g_broadcastsRun.load();
        ASSERT_TRUE(postBroadcast(PRES_SECURITY_SERVICE_KEY_REVISION_TOKENS));
        /* The event has run (and was dropped) before the state changes. */
        ASSERT_TRUE(pollUntil([&] { return g_broadcastsRun.load() > before; }));
        EXPECT_EQ(remote_.keyRevisions.load(), 0);
    }
    // Both conditions now hold. If a dropped broadcast had been kept for a retry, it would run
    // within the next three seconds and create a revision.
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
    // The message carries both the number and its name, so it also relies on the name lookup
    // checked at the end of these tests.
    ASSERT_TRUE(pollUntil([&] { return logtest::logged("Service ID 3 (dds.sec.participant_crypto_tokens)"); }))
        << logtest::allLogged();
    EXPECT_EQ(remote_.keyRevisions.load(), 0);
    remote_.keyRevisionAnswer = 0;
    ASSERT_TRUE(postBroadcast(PRES_SECURITY_SERVICE_KEY_REVISION_TOKENS));
    ASSERT_TRUE(pollUntil([&] { return logtest::logged("create and send key revision"); })) << logtest::allLogged();
    // The attempt is counted although it was answered with 0, so the logged failure comes from the
    // operation and not from a check before it.
    EXPECT_EQ(remote_.keyRevisions.load(), 1);
}

/* ---- Authentication time-out ------------------------------------------ */

TEST_F(ParticipantEventsTest, AMainHandshakeThatTimedOutRemovesTheRemoteParticipant)
{
    const MIGRtpsGuidPrefix prefix = {0x11u, 0x22u, 0x33u};
    PRESRemoteParticipantRW rw = {};
    // The two records refer to each other, so they are built in three steps: the remote to get its
    // reference, the security record with that reference, and the remote again with the reference
    // to the security record.
    const VRAKWeakReference remote = addRemoteRecord(prefix, rw);
    rw.mainSecurity = addSecurityRecord(prefix, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN, remote,
                                        securityIn(PRES_REMOTE_PARTICIPANT_AUTHENTICATION_IN_PROGRESS));
    ASSERT_EQ(addRemoteRecord(prefix, rw).slot, remote.slot); /* the same record, with its reference */
    PRESRemoteParticipantRW stored = {};
    {
        // Reads the remote's area back to prove that the second add stored the reference. Without
        // it, the time-out would find no security record and do nothing, and the test would fail
        // for a reason that is hard to see.
        VRAKCursor *cursor =
            PRESParticipant_startCursor(participant->remoteParticipantCursor, "test", 0, "test", worker_);
        ASSERT_NE(cursor, nullptr);
        ASSERT_EQ(VRAKCursor_gotoWeakReference(cursor, nullptr, &remote), 1);
        ASSERT_EQ(VRAKCursor_copyReadWriteArea(cursor, nullptr, &stored, (int32_t)sizeof(stored), 0, 0), 1);
        VRAKCursor_finish(cursor);
    }
    ASSERT_EQ(stored.mainSecurity.slot, rw.mainSecurity.slot);

    // The last argument is 0, so unauthenticated participants are not allowed and the time-out
    // must end in removal.
    ASSERT_TRUE(postTimeout(remote, PRES_PARTICIPANT_SECURITY_SLOT_MAIN, 0));
    ASSERT_TRUE(pollUntil([&] { return remote_.removals.load() == 1; })) << logtest::allLogged();
    std::lock_guard<std::mutex> lock(remote_.mutex);
    ASSERT_EQ(remote_.removedRemotes.size(), 1u);
    EXPECT_EQ(remote_.removedRemotes[0].hostId, 0x11u);
    EXPECT_EQ(remote_.removedRemotes[0].instanceId, 0x33u);
    // Checked without polling: the time-out message is expected to be there once the removal has
    // been made.
    EXPECT_TRUE(logtest::logged("Timed out (remote DP GUID: 0x00000011,0x00000022,0x00000033)"))
        << logtest::allLogged();
    EXPECT_EQ(pendingFlag(rw.mainSecurity), 0);
    EXPECT_TRUE(remote_.authorized.empty());
}

TEST_F(ParticipantEventsTest, AllowingUnauthenticatedParticipantsKeepsTheRemoteWithStateUnauthenticated)
{
    const MIGRtpsGuidPrefix prefix = {0x44u, 0x55u, 0x66u};
    PRESRemoteParticipantRW rw = {};
    // The remote is only in the pending-authentication table, so the handler has to look there as
    // well as in the main one.
    const VRAKWeakReference remote = addRemoteRecord(prefix, rw, true); /* still authenticating */
    rw.mainSecurity = addSecurityRecord(prefix, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN, remote,
                                        securityIn(PRES_REMOTE_PARTICIPANT_AUTHENTICATION_INITIALIZATION_FAILED));
    (void)addRemoteRecord(prefix, rw, true);

    // Differs from the test above in the cookie's flag of 1: the same kind of time-out now leads
    // to authorization instead of removal.
    ASSERT_TRUE(postTimeout(remote, PRES_PARTICIPANT_SECURITY_SLOT_MAIN, 1));
    ASSERT_TRUE(pollUntil([&] { return remote_.removals.load() == 1; })) << logtest::allLogged();
    PRESRemoteParticipantSecurityRW security;
    ASSERT_TRUE(readSecurity(rw.mainSecurity, &security));
    EXPECT_EQ(security.state, PRES_REMOTE_PARTICIPANT_AUTHENTICATION_UNAUTHENTICATED);
    EXPECT_EQ(security.handshakeMessagePending, 0);
    EXPECT_EQ(remote_.timeBasedLoggings.load(), 1);
    std::lock_guard<std::mutex> lock(remote_.mutex);
    ASSERT_EQ(remote_.authorized.size(), 1u);
    EXPECT_EQ(remote_.authorized[0].appId, 0x55u);
    // Equal addresses show that the handler passed on the property it got from
    // copyRemoteParticipantPropertyFromRw.
    EXPECT_EQ(remote_.authorizedProperty, &remote_.property);
    EXPECT_TRUE(remote_.removedRemotes.empty());
}

TEST_F(ParticipantEventsTest, AFailedUnauthenticatedAuthorizationIsAnErrorUnlessTheRemoteIsGone)
{
    const MIGRtpsGuidPrefix prefix = {0x47u, 0x58u, 0x69u};
    PRESRemoteParticipantRW rw = {};
    const VRAKWeakReference remote = addRemoteRecord(prefix, rw);
    rw.mainSecurity = addSecurityRecord(prefix, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN, remote,
                                        securityIn(PRES_REMOTE_PARTICIPANT_AUTHENTICATION_IN_PROGRESS));
    (void)addRemoteRecord(prefix, rw);
    remote_.authorizeAnswer = 0;
    // "Not found" stands for a remote that disappeared during the authorization, which the handler
    // must accept without a message.
    remote_.authorizeFailReason = PRES_RETURN_NOT_FOUND;
    PRESParticipantCheckAuthenticationCookie c = {remote, PRES_PARTICIPANT_SECURITY_SLOT_MAIN, 1};
    // Run directly, so the missing log line can be checked at once. The answer is 0 in both
    // halves: a failed authorization is not tried again.
    EXPECT_EQ(runDirectly(4, &c, sizeof(c)), 0);
    EXPECT_FALSE(logtest::logged("Authorization failed to complete")) << logtest::allLogged();

    /* The state is unauthenticated now: back to in progress. */
    (void)addSecurityRecord(prefix, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN, remote,
                            securityIn(PRES_REMOTE_PARTICIPANT_AUTHENTICATION_IN_PROGRESS));
    remote_.authorizeFailReason = PRES_RETURN_ERROR;
    EXPECT_EQ(runDirectly(4, &c, sizeof(c)), 0);
    EXPECT_TRUE(logtest::logged("Authorization failed to complete despite allow_unauthenticated_participants"))
        << logtest::allLogged();
    std::lock_guard<std::mutex> lock(remote_.mutex);
    // Neither failure may fall back to removing the remote, since the cookie allows
    // unauthenticated participants.
    EXPECT_TRUE(remote_.removedRemotes.empty());
}

TEST_F(ParticipantEventsTest, AReauthenticationTimeOutRemovesOnlyTheRecordTheRemoteStillNames)
{
    const MIGRtpsGuidPrefix prefix = {0x77u, 0x88u, 0x99u};
    PRESRemoteParticipantRW rw = {};
    const VRAKWeakReference remote = addRemoteRecord(prefix, rw);
    rw.reauthenticationSecurity =
        addSecurityRecord(prefix, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_REAUTHENTICATION, remote,
                          securityIn(PRES_REMOTE_PARTICIPANT_AUTHENTICATION_IN_PROGRESS));
    (void)addRemoteRecord(prefix, rw);

    // The flag allows unauthenticated participants, but it must have no effect in this slot: the
    // remote stays, no authorization is made, and only the secondary security record goes.
    ASSERT_TRUE(postTimeout(remote, PRES_PARTICIPANT_SECURITY_SLOT_REAUTHENTICATION, 1));
    ASSERT_TRUE(pollUntil([&] { return remote_.removals.load() == 1; })) << logtest::allLogged();
    {
        std::lock_guard<std::mutex> lock(remote_.mutex);
        ASSERT_EQ(remote_.removedSecurityRecords.size(), 1u);
        EXPECT_EQ(remote_.removedSecurityRecords[0].slot, rw.reauthenticationSecurity.slot);
        EXPECT_EQ(remote_.removedSecurityRecords[0].generation, rw.reauthenticationSecurity.generation);
        EXPECT_TRUE(remote_.removedRemotes.empty());
        EXPECT_TRUE(remote_.authorized.empty());
    }

    /* A failed removal is logged at remote level. */
    remote_.removeSecurityAnswer = 0;
    PRESLog_g_instrumentationMask |= ORX_LOG_BIT_REMOTE;
    PRESParticipantCheckAuthenticationCookie c = {remote, PRES_PARTICIPANT_SECURITY_SLOT_REAUTHENTICATION, 0};
    EXPECT_EQ(runDirectly(4, &c, sizeof(c)), 0);
    EXPECT_TRUE(logtest::logged("Remote secondary DP record from table \"remoteParticipantSecurity\""))
        << logtest::allLogged();
}

TEST_F(ParticipantEventsTest, StatesOtherThanATimedOutHandshakeChangeLittleOrNothing)
{
    // pendingAfter is the handshake flag expected after the event. It starts at 1, so 0 means that
    // the handler cleared it and 1 that it left the record alone.
    struct Case {
        int32_t state;
        int32_t pendingAfter;
        const char *logged;
    };
    const Case cases[] = {
        {PRES_REMOTE_PARTICIPANT_AUTHENTICATION_UNINITIATED, 1, nullptr},
        {PRES_REMOTE_PARTICIPANT_AUTHENTICATION_COMPLETED, 0, nullptr},
        {PRES_REMOTE_PARTICIPANT_AUTHENTICATION_UNAUTHENTICATED, 0, nullptr},
        {PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED, 0, nullptr},
        {PRES_REMOTE_PARTICIPANT_AUTHENTICATION_FAILED, 1, "Ended with unexpected status: 3."},
        {PRES_REMOTE_PARTICIPANT_AUTHORIZATION_FAILED, 1, "Ended with unexpected status: 6."},
        {9, 1, "Ended with unexpected status: 9."},
    };
    uint32_t host = 0x100u;
    for (const Case &k : cases) {
        // Each case gets its own prefix, from 0x101 upwards, so no case meets the records of an
        // earlier one.
        const MIGRtpsGuidPrefix prefix = {++host, 1u, 2u};
        PRESRemoteParticipantRW rw = {};
        const VRAKWeakReference remote = addRemoteRecord(prefix, rw);
        rw.mainSecurity =
            addSecurityRecord(prefix, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN, remote, securityIn(k.state));
        (void)addRemoteRecord(prefix, rw);
        logtest::clearCaptured();
        ASSERT_TRUE(postTimeout(remote, PRES_PARTICIPANT_SECURITY_SLOT_MAIN, 0));
        // The sign that the event has run depends on the case: a message, or the cleared flag.
        // With neither there is nothing to poll for, so the handler is also run directly, which
        // returns only when it has finished.
        if (k.logged != nullptr) {
            EXPECT_TRUE(pollUntil([&] { return logtest::logged(k.logged); })) << k.state << logtest::allLogged();
        } else if (k.pendingAfter == 0) {
            EXPECT_TRUE(pollUntil([&] { return pendingFlag(rw.mainSecurity) == 0; })) << k.state;
        } else {
            PRESParticipantCheckAuthenticationCookie c = {remote, PRES_PARTICIPANT_SECURITY_SLOT_MAIN, 0};
            EXPECT_EQ(runDirectly(4, &c, sizeof(c)), 0);
        }
        EXPECT_EQ(pendingFlag(rw.mainSecurity), k.pendingAfter) << k.state;
    }
    // No state in the table may lead to a removal or an authorization, as either would have raised
    // this count.
    EXPECT_EQ(remote_.removals.load(), 0);
}

TEST_F(ParticipantEventsTest, ATimeOutWithoutSecurityRecordOrRemoteRecordDoesNothing)
{
    const MIGRtpsGuidPrefix prefix = {0xAAu, 0xBBu, 0xCCu};
    // The remote's area is all zero, so it names no security record. The handler must treat that
    // as nothing to do and log nothing.
    const VRAKWeakReference remote = addRemoteRecord(prefix, PRESRemoteParticipantRW{});
    PRESParticipantCheckAuthenticationCookie c = {remote, PRES_PARTICIPANT_SECURITY_SLOT_MAIN, 0};
    EXPECT_EQ(runDirectly(4, &c, sizeof(c)), 0);
    EXPECT_TRUE(logtest::loggedLines().empty()) << logtest::allLogged();

    // The same cookie now holds a stale reference, which is reported at remote level but still
    // leads to no call.
    removeRemoteRecord(remote);
    PRESLog_g_instrumentationMask |= ORX_LOG_BIT_REMOTE;
    EXPECT_EQ(runDirectly(4, &c, sizeof(c)), 0);
    EXPECT_TRUE(logtest::logged("Remote DP no longer exists in \"remoteParticipant\" table.")) << logtest::allLogged();
    EXPECT_EQ(remote_.removals.load(), 0);
}

/* ---- Key-revision acknowledgement check ------------------------------- */

TEST_F(ParticipantEventsTest, RemotesBehindTheRequiredKeyRevisionAreRemovedOnceEach)
{
    underArea([&] {
        // The two words are compared as one number with word 0 leading, here {1, 5}. So {0, 9} is
        // behind although 9 is above 5, and {2, 0} is beyond although 0 is below 5.
        participant->requiredKeyRevision[0] = 1;
        participant->requiredKeyRevision[1] = 5;
    });
    int identity = 1;
    struct Record {
        uint32_t host;
        uint32_t kind;
        int32_t state;
        bool identity;
        uint32_t acknowledged[2];
    };
    const Record records[] = {
        {0x10u, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN, 8, true, {1, 4}},                /* removed */
        {0x20u, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_PENDING_FOR_REMOVAL, 8, true, {0, 9}}, /* endpoints */
        {0x30u, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN, 8, true, {1, 5}},                /* acknowledged */
        {0x40u, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN, 8, true, {2, 0}},                /* beyond */
        {0x50u, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN, 4, true, {0, 0}},                /* not authorized */
        {0x60u, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN, 8, false, {0, 0}},               /* no identity */
        {0x70u, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_REAUTHENTICATION, 8, true, {1, 0}},    /* removed */
    };
    for (const Record &r : records) {
        const MIGRtpsGuidPrefix prefix = {r.host, 2u, 3u};
        // Every security record refers back to a remote of its own; the walk would end at one that
        // does not.
        const VRAKWeakReference remote = addRemoteRecord(prefix, PRESRemoteParticipantRW{});
        PRESRemoteParticipantSecurityRW rw = securityIn(r.state, 0);
        // Only whether the handle is null matters, so all records can share the address of one
        // local.
        rw.remoteIdentityHandle = r.identity ? &identity : nullptr;
        rw.acknowledgedKeyRevision[0] = r.acknowledged[0];
        rw.acknowledgedKeyRevision[1] = r.acknowledged[1];
        (void)addSecurityRecord(prefix, r.kind, remote, rw);
    }
    const PRESParticipantCheckKeyRevisionAckCookie c = {0x1234u, 0};
    ASSERT_TRUE(postNow(7, &c, sizeof(c), PRES_PARTICIPANT_CHECK_KEY_REVISION_ACK_IDENTITY_LENGTH));
    // Three calls are expected: the remotes 0x10 and 0x70, and the endpoints of 0x20. The other
    // four records each fail one condition.
    ASSERT_TRUE(pollUntil([&] { return remote_.removals.load() == 3; })) << logtest::allLogged();
    // No security-channel write is expected in this test; the call also gives a second turn 60 ms
    // in which to show itself.
    expectStillAt(0);
    EXPECT_EQ(remote_.removals.load(), 3); /* the records stay (the stand-in removes nothing): no second turn */
    std::lock_guard<std::mutex> lock(remote_.mutex);
    ASSERT_EQ(remote_.removedRemotes.size(), 2u);
    EXPECT_EQ(remote_.removedRemotes[0].hostId, 0x10u);
    EXPECT_EQ(remote_.removedRemotes[1].hostId, 0x70u);
    EXPECT_TRUE(remote_.areaHeldDuringRemoval);
    ASSERT_EQ(remote_.pendingRemovals.size(), 1u);
    EXPECT_EQ(remote_.pendingRemovals[0].hostId, 0x20u);
    EXPECT_EQ(remote_.pendingRemovals[0].objectId, 0x1C1u);
}

TEST_F(ParticipantEventsTest, ACancelledOrDisabledCheckDoesNothingAndTheCancelReplacesAPendingCheck)
{
    const MIGRtpsGuidPrefix prefix = {0x10u, 2u, 3u};
    PRESRemoteParticipantSecurityRW rw = securityIn(8, 0);
    int identity = 1;
    rw.remoteIdentityHandle = &identity;
    (void)addSecurityRecord(prefix, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN,
                            addRemoteRecord(prefix, PRESRemoteParticipantRW{}), rw);
    // The record has acknowledged {0, 0}, so this requirement puts it behind and a check that does
    // run must remove the remote.
    underArea([&] { participant->requiredKeyRevision[1] = 1; });

    /* A check due in five seconds, then its cancelling post at once. */
    ORXNtpTime now;
    ASSERT_EQ(ORXClock_getTime(clock_, &now), 1);
    // Due at 1005.5 s, so the check is still pending when the cancelling post arrives. postNow()
    // cannot do this, hence the direct post.
    const ORXNtpTime later = {now.sec + 5, now.frac};
    const ORXNtpTime zero = ORX_NTP_TIME_ZERO_INITIALIZER;
    PRESParticipantCheckKeyRevisionAckCookie c = {0x99u, 0};
    ORXEventCookie eventCookie = {};
    memcpy(eventCookie.u.bytes, &c, sizeof(c));
    ASSERT_EQ(ORXEventGenerator_postEvent(&thread_.generator->parent, &later, &zero, listener(7), &eventCookie,
                                          PRES_PARTICIPANT_CHECK_KEY_REVISION_ACK_IDENTITY_LENGTH, nullptr),
              1);
    // The first field keeps its value 0x99, so the identity is the same and this post replaces the
    // check that is waiting.
    c.cancelled = 1;
    ASSERT_TRUE(postNow(7, &c, sizeof(c), PRES_PARTICIPANT_CHECK_KEY_REVISION_ACK_IDENTITY_LENGTH));
    // Moves to 1010.5 s, well past the time at which the first check was due.
    advance(10);
    EXPECT_FALSE(pollUntil([&] { return remote_.removals.load() > 0; }, std::chrono::milliseconds(60)));

    c.cancelled = 0;
    underArea([&] { participant->state = PRES_PARTICIPANT_STATE_CREATED; });
    // The cookie is not cancelled now, so only the state of the participant can stop the check.
    EXPECT_EQ(runDirectly(7, &c, sizeof(c)), 0);
    EXPECT_EQ(remote_.removals.load(), 0);
    underArea([&] { participant->state = PRES_PARTICIPANT_STATE_ENABLED; });
    // The counter-check: the same cookie and the same record do lead to a removal once the
    // participant is enabled, so the zeros above come from the cancelling and from the state, not
    // from a faulty set-up.
    EXPECT_EQ(runDirectly(7, &c, sizeof(c)), 0);
    EXPECT_EQ(remote_.removals.load(), 1);
}

TEST_F(ParticipantEventsTest, ASecurityRecordWithoutItsRemoteRecordEndsTheWalk)
{
    underArea([&] { participant->requiredKeyRevision[1] = 1; });
    int identity = 1;
    PRESRemoteParticipantSecurityRW rw = securityIn(8, 0);
    rw.remoteIdentityHandle = &identity;
    // The walk meets 0x10 before 0x20, so the record without a remote comes first.
    const MIGRtpsGuidPrefix first = {0x10u, 2u, 3u}, second = {0x20u, 2u, 3u};
    (void)addSecurityRecord(first, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN, VRAKWeakReference{}, rw);
    (void)addSecurityRecord(second, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN,
                            addRemoteRecord(second, PRESRemoteParticipantRW{}), rw);
    const PRESParticipantCheckKeyRevisionAckCookie c = {1u, 0};
    EXPECT_EQ(runDirectly(7, &c, sizeof(c)), 0);
    EXPECT_TRUE(logtest::logged("There is no associated participant for the security record with guid "
                                "0x00000010,0x00000002,0x00000003)"))
        << logtest::allLogged();
    // The second record is behind and has its remote, so it would be removed if the walk went on.
    // A count of 0 shows that the walk stops at the first one.
    EXPECT_EQ(remote_.removals.load(), 0);
}

TEST(ParticipantEventsNames, ServiceNamesFollowTheirIds)
{
    struct Case {
        uint32_t id;
        const char *name;
    };
    // Covers the gap at 8 and both ends of the range: 0, the first number after the last name, and
    // the largest value, which would run past the end of a table that is indexed without a check.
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
    // The -1 is a marker: with a period of 0 the function answers 0 and must leave the output as
    // it was.
    ORXNtpTime next = {-1, 0};
    EXPECT_EQ(PRESParticipant_computeSecurityChannelResendTime(&next, &now, 0), 0);
    EXPECT_EQ(next.sec, -1);
    // Three seconds are added to 100 and the fraction 0x1234 is carried over unchanged.
    EXPECT_EQ(PRESParticipant_computeSecurityChannelResendTime(&next, &now, 3), 1);
    EXPECT_EQ(next.sec, 103);
    EXPECT_EQ(next.frac, 0x1234u);
    ORXNtpTime infinite;
    ORXNtpTime_setInfinite(&infinite);
    // Adding to an infinite time must give infinity again and not wrap round to a finite time that
    // would be due at once.
    EXPECT_EQ(PRESParticipant_computeSecurityChannelResendTime(&next, &infinite, 3), 1);
    EXPECT_TRUE(ORXNtpTime_isInfinite(&next));
}

} // namespace
