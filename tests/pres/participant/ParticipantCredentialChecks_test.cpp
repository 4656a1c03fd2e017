// The local credential checks through the security suite stand-in, driven
// by calling the local credential thread's handler with chosen times (a
// mock clock of the test's own): when a credential is looked at next,
// when the application is told, the revocation and status-token paths,
// token propagation, the plug-ins' status changes posting on a real
// local credential thread, and the remote checks with their removals and
// key regeneration.
#include "pres/participant/ParticipantCredentialChecks.h"

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "event/activeGenerator/ActiveGenerator.h"
#include "pres/eventThread/EventThread.h"
#include "pres/participant/ParticipantCredential.h"
#include "pres/participant/ParticipantEnable.h"
#include "pres/participant/ParticipantEvents.h"
#include "pres/participant/ParticipantListener.h"
#include "pres/participant/ParticipantPropertyChange.h"
#include "pres/participant/ParticipantRemoteCredential.h"
#include "pres/participant/ParticipantTestSupport.h"
#include "pres/participant/RemoteParticipantRecord.h"
#include "support/LogFixture.h"
#include "support/Poll.h"
#include "support/SecuritySuiteStandIn.h"
#include "vrak/table/Cursor.h"

namespace {

using testsupport::pollUntil;

// Holds what recordNotice keeps of one listener call. The message is copied into a std::string and
// only the seconds of the expiration time are kept, so a test can look at the notice long after
// the callback has returned.
struct Notice {
    int64_t expiration;
    uint32_t reason;
    std::string message;
};

// Guards g_notices: recordNotice appends, notices() copies and SetUp clears under this lock, so
// the listener may be called from whichever thread runs the handler.
std::mutex g_noticeMutex;
std::vector<Notice> g_notices;

// SetUp installs this as the listener's onInvalidLocalCredential. It appends in call order, which
// lets a test use front, back or an index to pick out a particular notice.
void recordNotice(PRESParticipant *, const PRESParticipantInvalidLocalCredentialNotice *notice, VRAKWorker *)
{
    std::lock_guard<std::mutex> lock(g_noticeMutex);
    g_notices.push_back({notice->expirationTime.sec, notice->reason, notice->message});
}

// Returns a copy taken under the lock, so callers may index or iterate the result without holding
// the mutex. Two calls give two separate snapshots, which is why a test that wants to iterate
// stores the result first.
std::vector<Notice> notices()
{
    std::lock_guard<std::mutex> lock(g_noticeMutex);
    return g_notices;
}

/* What the remote checks asked of the remote-participant component. */
std::vector<std::string> g_remoteActions;
// The answer recordKeyRevision gives: 1 lets a key regeneration succeed, 0 makes it fail. SetUp
// puts it back to 1 because the variable outlives the test that changed it.
int32_t g_keyRevisionAnswer = 1;
// Logs the call as text with the host number, such as "remove 7". The operations of this group
// write into one vector, so a test compares which operations ran and their order in a single step.
// This one answers with PRES_RETURN_OK, whereas its neighbours answer 1 for success.
int32_t recordRemoval(PRESParticipant *, const MIGRtpsGuidPrefix *prefix, VRAKWorker *)
{
    g_remoteActions.push_back("remove " + std::to_string(prefix->hostId));
    return (int32_t)PRES_RETURN_OK;
}
// Receives a whole GUID rather than a prefix, but records just the host, so its entry reads like
// the others: "pending 9".
int32_t recordPendingRemoval(PRESParticipant *, const MIGRtpsGuid *guid, VRAKWorker *)
{
    g_remoteActions.push_back("pending " + std::to_string(guid->hostId));
    return 1;
}
// Not installed by SetUp. The whitelist test sets it when it wants ignoring to work and takes it
// away again to see an ignore fail.
int32_t recordIgnore(PRESParticipant *, const MIGRtpsGuidPrefix *prefix, VRAKWorker *)
{
    g_remoteActions.push_back("ignore " + std::to_string(prefix->hostId));
    return 1;
}
// The entry is written before the answer is given, so a regeneration made to fail with
// g_keyRevisionAnswer 0 still shows up in g_remoteActions.
int32_t recordKeyRevision(PRESParticipant *, VRAKWorker *)
{
    g_remoteActions.push_back("key revision");
    return g_keyRevisionAnswer;
}

/* The security-channel writes of token propagation. */
std::vector<uint32_t> g_writtenServiceIds;
std::vector<int32_t> g_writtenSlots; /* the weak reference's slot of each write */

/* The security channel's data-holder pool and sample, and the service's
 * matching of secure volatile readers: the hosts whose reader matched. */
int g_dataHolderPool = 0;
// Only the address matters: it is handed out as the sample for every service id, and tests compare
// the participant's token slots with it.
int g_tokenSample = 0;
// While true, dataHolderPool answers null, as a channel without a pool would. It keeps its value
// between tests, so the test that uses it sets it to false before it begins.
bool g_noDataHolderPool = false;
// One service id for each sample asked for. A second propagation of the same token must not add to
// it, since the participant keeps the sample it already has.
std::vector<uint32_t> g_samplesTaken;
std::vector<uint32_t> g_matchedHosts;
std::vector<MIGRtpsGuid> g_matchQueries; /* local, remote, ... */
void *dataHolderPool(PRESParticipant *) { return g_noDataHolderPool ? nullptr : &g_dataHolderPool; }
// Gives the same address for every service id, so the pointer alone can't tell the tokens apart.
// The recorded ids do that.
void *channelSample(PRESParticipant *, uint32_t serviceId, VRAKWorker *)
{
    g_samplesTaken.push_back(serviceId);
    return &g_tokenSample;
}
// Pairs each returned sample with its service id. The samples share one address, so the id is what
// shows that a slot was given back as the right token.
std::vector<std::pair<void *, uint32_t>> g_samplesReturned;
void returnChannelSample(PRESParticipant *, void *sample, uint32_t serviceId, VRAKWorker *)
{
    g_samplesReturned.push_back({sample, serviceId});
}
// Records both GUIDs before answering, so entry 0 is the local GUID and entry 1 the remote GUID of
// the first query, entries 2 and 3 those of the second. The answer depends on the remote's host
// alone: with g_matchedHosts {1, 4}, host 3 gets 0.
int32_t secureReaderMatched(void *, const MIGRtpsGuid *local, const MIGRtpsGuid *remote, VRAKWorker *)
{
    g_matchQueries.push_back(*local);
    g_matchQueries.push_back(*remote);
    return std::find(g_matchedHosts.begin(), g_matchedHosts.end(), remote->hostId) != g_matchedHosts.end() ? 1 : 0;
}
// The slot check sits here so that each write made by any test is held to the main security slot,
// without the tests having to repeat it.
int32_t recordWrite(PRESParticipant *, const VRAKWeakReference *remote, uint32_t slot, uint32_t serviceId, VRAKWorker *)
{
    EXPECT_EQ((uint32_t)PRES_PARTICIPANT_SECURITY_SLOT_MAIN, slot);
    g_writtenServiceIds.push_back(serviceId);
    g_writtenSlots.push_back((int32_t)remote->slot);
    return 0;
}

class CredentialChecksTest : public participanttest::ParticipantFixture {
protected:
    void adjustProperty(PRESParticipantProperty &property) override { property.securityPluginsLoaded = 1; }
    // The block is stored in a member because its address is returned: a local variable would be
    // gone by the time the caller used the pointer.
    const PRESParticipantSecurity *securityBlock() override
    {
        security_ = suite_.block();
        return &security_;
    }

    void SetUp() override
    {
        ParticipantFixture::SetUp();
        // A fatal assertion in the base SetUp leaves that function but not this one. Without this
        // check the lines below would go on to use a participant that may not exist.
        if (HasFatalFailure()) return;
        // The bit is or-ed in, so categories already switched on stay on. The tests that look at
        // messages about remote records add ORX_LOG_BIT_REMOTE in the same way.
        PRESLog_g_instrumentationMask |= ORX_LOG_BIT_LOCAL;
        {
            std::lock_guard<std::mutex> lock(g_noticeMutex);
            g_notices.clear();
        }
        // The recording vectors are globals and keep their contents from test to test in one
        // process, so what a test counts must start from empty here.
        g_writtenServiceIds.clear();
        g_writtenSlots.clear();
        // The handlers do nothing unless the participant is enabled: with the state CREATED, a due
        // check returns 0 without asking the suite.
        participant->state = PRES_PARTICIPANT_STATE_ENABLED;
        // Chosen for easy sums: with an expiration at 1100 the notice window opens at 1100 - 30 =
        // 1070, and the reminders then fall on 1080, 1090 and 1100.
        participant->expirationAdvanceNotice = {30, 0};
        participant->expirationAdvanceNoticeReminderPeriod = {10, 0};
        participant->certificateStatusAdvanceUpdate = {100, 0};
        listener_.onInvalidLocalCredential = recordNotice;
        participant->listener = &listener_;
        // A notice needs both the listener's callback and this mask bit. Taking away either one
        // silences it.
        participant->listenerMask = PRES_PARTICIPANT_INVALID_LOCAL_CREDENTIAL_STATUS;
        // Clearing first leaves each operation not assigned below null, so a test that needs
        // another one installs it in operations_ itself.
        memset(&operations_, 0, sizeof(operations_));
        operations_.writeToSecurityChannel = recordWrite;
        operations_.removeRemoteParticipant = recordRemoval;
        operations_.removePendingForRemovalRemoteEndpointsFromService = recordPendingRemoval;
        operations_.createAndSendKeyRevision = recordKeyRevision;
        g_remoteActions.clear();
        g_keyRevisionAnswer = 1;
        // The participant gets the address of the member, so a test that later changes operations_
        // changes what the participant calls, with nothing to set again.
        participant->remoteOperations = &operations_;
    }

    // The event threads are stopped before anything they use goes away. Then the participant is
    // cut off from this fixture's members, and only after that does the base take the rest down.
    void TearDown() override
    {
        for (PRESEventThread *thread : {&thread_, &remoteThread_}) {
            // Both threads start out zeroed, so a null generator means that the test never started
            // this one and there is nothing to stop.
            if (thread->generator == nullptr) continue;
            const ORXNtpTime limit = {10, 0};
            // The order counts: ask the thread to stop, wait until it has, then finalize it.
            // Finalizing first would release a thread that may still be delivering events. The
            // wait is limited to 10 seconds so a stuck thread fails the test and does not hang it.
            EXPECT_EQ(PRESEventThread_shutdown(thread, worker_), 1);
            EXPECT_EQ(PRESEventThread_waitForShutdown(thread, &limit), 1);
            EXPECT_EQ(PRESEventThread_finalize(thread), 1);
        }
        // The participant may be null when SetUp failed early. Otherwise these pointers refer to
        // fixture members, and the token slots may hold the address of g_tokenSample, which is a
        // plain global and not a sample of a real channel. The base take-down must find none of
        // them.
        if (participant != nullptr) {
            participant->localCredentialThread = nullptr;
            participant->remoteCredentialThread = nullptr;
            participant->listener = nullptr;
            participant->remoteOperations = nullptr;
            participant->serviceOperations = nullptr;
            participant->security.identityCredentialTokenMessage = nullptr;
            participant->security.identityStatusTokenMessage = nullptr;
            participant->security.permissionsCredentialTokenMessage = nullptr;
        }
        ParticipantFixture::TearDown();
    }

    /* A local credential thread of the test's own, whose handler only
     * counts the events it gets. */
    void startLocalThread()
    {
        // A maximum sleep of 5 ms keeps the polling tests quick. It is also well below the 30 ms
        // that one test waits to see that no further event turns up.
        ORXEventActiveGeneratorProperty property = ORX_EVENT_ACTIVE_GENERATOR_PROPERTY_DEFAULT;
        ORXNtpTime_packFromMillisec(&property.maximumSleep, 5);
        // The assertion leaves only this helper, so a caller has to check HasFatalFailure before
        // going on. The cookie length given here must cover the structure that countEvent copies
        // out of each event.
        ASSERT_EQ(PRESEventThread_initializeWithFacade(&thread_, "tstLCr", factory_, nullptr, &clock.clock, nullptr,
                                                       &property, countEvent, nullptr,
                                                       PRES_PARTICIPANT_LOCAL_CREDENTIAL_COOKIE_LENGTH, worker_),
                  1)
            << logtest::allLogged();
        // Set only once the thread has been initialized, so the participant never posts to one
        // that failed to start.
        participant->localCredentialThread = &thread_;
    }

    /* A remote credential thread whose handler records the remote
     * cookies it gets. */
    void startRemoteThread()
    {
        // Uses the same settings as the local thread, with the remote handler and the remote
        // cookie's length, so that both kinds of posting can be tested side by side.
        ORXEventActiveGeneratorProperty property = ORX_EVENT_ACTIVE_GENERATOR_PROPERTY_DEFAULT;
        ORXNtpTime_packFromMillisec(&property.maximumSleep, 5);
        ASSERT_EQ(PRESEventThread_initializeWithFacade(&remoteThread_, "tstRCr", factory_, nullptr, &clock.clock,
                                                       nullptr, &property, recordRemoteEvent, nullptr,
                                                       PRES_PARTICIPANT_REMOTE_CREDENTIAL_COOKIE_LENGTH, worker_),
                  1)
            << logtest::allLogged();
        participant->remoteCredentialThread = &remoteThread_;
    }

    // Runs on the event thread. The cookie arrives as raw bytes and is copied into its structure
    // rather than cast. Returning 0 asks for no re-arming, so each posted event is recorded once.
    static int32_t recordRemoteEvent(const ORXEventListener *, ORXNtpTime *, ORXNtpTime *, const ORXNtpTime *,
                                     const ORXNtpTime *, const ORXNtpTime *, const ORXEventCookie *cookie,
                                     VRAKWorker *) noexcept
    {
        PRESParticipantRemoteCredentialCookie c;
        memcpy(&c, cookie->u.bytes, sizeof(c));
        std::lock_guard<std::mutex> lock(postedMutex());
        remotePosted().push_back(c);
        return 0;
    }
    // Function-local static storage, reachable from the static handler but shared by all tests of
    // the process. A test that counts remote events therefore clears it first, holding
    // postedMutex.
    static std::vector<PRESParticipantRemoteCredentialCookie> &remotePosted()
    {
        static std::vector<PRESParticipantRemoteCredentialCookie> p;
        return p;
    }
    // Takes the lock itself, so it must not be called while the same thread holds postedMutex,
    // which is not recursive. The tests poll with it first and lock afterwards.
    size_t remotePostedCount()
    {
        std::lock_guard<std::mutex> lock(postedMutex());
        return remotePosted().size();
    }

    /* A record of the remote participant table naming mainSecurity. */
    void addRemoteRecord(uint32_t host, const VRAKWeakReference &mainSecurity)
    {
        // Everything but the main security reference stays zero. Passing an empty reference makes
        // a remote participant that is known but has no security record to check.
        PRESRemoteParticipantRW rw;
        memset(&rw, 0, sizeof(rw));
        rw.mainSecurity = mainSecurity;
        const MIGRtpsGuidPrefix prefix = {host, 2, 3};
        VRAKCursor *cursor =
            PRESParticipant_startCursor(participant->remoteParticipantCursor, "test", 0, "test", worker_);
        ASSERT_NE(cursor, nullptr);
        VRAKWeakReference reference = {};
        // Creates the record for this prefix and gives its writable area. The contents must be
        // copied in before VRAKCursor_finishReadWriteArea ends the change, and the cursor is given
        // back last.
        void *area =
            VRAKCursor_assertAndModifyReadWriteArea(cursor, nullptr, nullptr, &reference, &prefix, nullptr, nullptr);
        ASSERT_NE(area, nullptr);
        memcpy(area, &rw, sizeof(rw));
        VRAKCursor_finishReadWriteArea(cursor);
        VRAKCursor_finish(cursor);
    }

    // Runs on the event thread and appends to both vectors under one lock, so index i of posted()
    // and of postedTokens() always describes the same event. It returns 0 so the event is not
    // re-armed and counted again.
    static int32_t countEvent(const ORXEventListener *, ORXNtpTime *, ORXNtpTime *, const ORXNtpTime *,
                              const ORXNtpTime *, const ORXNtpTime *, const ORXEventCookie *cookie,
                              VRAKWorker *) noexcept
    {
        PRESParticipantLocalCredentialCookie c;
        memcpy(&c, cookie->u.bytes, sizeof(c));
        std::lock_guard<std::mutex> lock(postedMutex());
        posted().push_back({c.kind, c.action});
        // The slot counts only when the reference has a manager. An event without a token is
        // stored as -1, which keeps it apart from a genuine slot 0.
        postedTokens().push_back(c.token.manager != nullptr ? (int32_t)c.token.slot : -1);
        return 0;
    }
    /* The token reference's slot of each posted event (-1: none). */
    static std::vector<int32_t> &postedTokens()
    {
        static std::vector<int32_t> t;
        return t;
    }
    // One mutex covers posted(), postedTokens() and remotePosted(), so both event threads and the
    // test use the same lock.
    static std::mutex &postedMutex()
    {
        static std::mutex m;
        return m;
    }
    // Each pair is (kind, action), with action 0 for validate and 1 for propagate. {2, 1} is thus
    // a propagation of the identity status token.
    static std::vector<std::pair<uint32_t, uint32_t>> &posted()
    {
        static std::vector<std::pair<uint32_t, uint32_t>> p;
        return p;
    }
    // Locks postedMutex, so don't call it from code that already holds that lock.
    size_t postedCount()
    {
        std::lock_guard<std::mutex> lock(postedMutex());
        return posted().size();
    }

    /* Runs the local handler for (kind, action) at now; the re-arm flag
     * and the time it asks for. */
    int32_t run(uint32_t kind, uint32_t action, int64_t now, ORXNtpTime *next, const VRAKWeakReference *token = nullptr)
    {
        PRESParticipantLocalCredentialCookie c;
        // Zeroing first gives the cookie a null token manager, which the handler takes to mean "to
        // everyone" when the action is to propagate. A token passed in turns it into a propagation
        // to that one remote.
        memset(&c, 0, sizeof(c));
        if (token != nullptr) c.token = *token;
        c.kind = kind;
        c.action = action;
        c.participant = participant;
        ORXEventCookie cookie = {};
        memcpy(cookie.u.bytes, &c, sizeof(c));
        const ORXNtpTime at = {now, 0};
        // Starts with a value the handler would not leave by chance, so the check after the call
        // proves that a re-arming handler really set the snooze seconds to 0.
        ORXNtpTime snooze = {7, 7};
        *next = ORX_NTP_TIME_ZERO_INITIALIZER;
        // All three time arguments get the same moment, as though the event had fired exactly when
        // it was due. The result therefore depends on now alone.
        const int32_t rearm = PRESParticipant_onSecurityLocalCredentialEventListener(nullptr, next, &snooze, &at, &at,
                                                                                     &at, &cookie, worker_);
        if (rearm) {
            EXPECT_EQ(0, snooze.sec);
        }
        return rearm;
    }

    /* Follows the re-armed event of kind from start while it re-arms, at
     * most limit runs; the times it ran at. answerAt lets the test change
     * the suite's answers before each run. */
    template <typename Before>
    std::vector<int64_t> follow(uint32_t kind, int64_t start, int limit, Before before)
    {
        std::vector<int64_t> times;
        int64_t at = start;
        for (int i = 0; i < limit; ++i) {
            // Runs before the handler so that a changed answer already counts at this time. With
            // the identity test's callback, the run at 1100 is the first one to see an invalid
            // identity.
            before(at);
            // Recorded before the handler runs, so the last time in the list is that of the run
            // that did not re-arm, or of the run that reached the limit.
            times.push_back(at);
            ORXNtpTime next;
            if (!run(kind, PRES_PARTICIPANT_CREDENTIAL_ACTION_VALIDATE, at, &next)) break;
            // Only the seconds are carried into the next run, so a fraction would be lost without
            // a word. The times used with follow must be whole seconds.
            EXPECT_EQ(0u, next.frac);
            at = next.sec;
        }
        return times;
    }

    // Adds a security record with the key {host, 2, 3} and kind, and returns a weak reference to
    // it for runRemote. As the function returns a value it can't use ASSERT macros, so it checks
    // for null itself and hands back an empty reference if the cursor can't be started.
    VRAKWeakReference addSecurityRecord(uint32_t host, uint32_t kind, int32_t state)
    {
        PRESRemoteParticipantSecurityRW rw;
        memset(&rw, 0, sizeof(rw));
        rw.state = state;
        // The handles are just the addresses of two fixture members. The suite can tell them apart
        // by address, and a test can check that the handle it received came from this record.
        rw.remoteIdentityHandle = &remoteIdentity_;
        rw.remotePermissionsHandle = &remotePermissions_;
        const PRESRemoteParticipantSecurityKey key = {{host, 2, 3}, kind};
        const PRESRemoteParticipantSecurityRO readOnly = {};
        VRAKWeakReference reference = {};
        VRAKCursor *cursor =
            PRESParticipant_startCursor(participant->remoteParticipantSecurityCursor, "test", 0, "test", worker_);
        EXPECT_NE(cursor, nullptr);
        if (cursor == nullptr) return reference;
        void *area =
            VRAKCursor_assertAndModifyReadWriteArea(cursor, nullptr, nullptr, &reference, &key, &readOnly, nullptr);
        EXPECT_NE(area, nullptr);
        if (area != nullptr) {
            memcpy(area, &rw, sizeof(rw));
            VRAKCursor_finishReadWriteArea(cursor);
        }
        VRAKCursor_finish(cursor);
        return reference;
    }

    /* Runs the remote handler for kind on record; the re-arm flag. */
    int32_t runRemote(uint32_t kind, const VRAKWeakReference &record, ORXNtpTime *next)
    {
        PRESParticipantRemoteCredentialCookie c;
        // The prefix stays zero, so when a test sees "remove 7" the host must have come from the
        // security record and not from the cookie.
        memset(&c, 0, sizeof(c));
        c.securityRecord = record;
        c.kind = kind;
        c.participant = participant;
        ORXEventCookie cookie = {};
        memcpy(cookie.u.bytes, &c, sizeof(c));
        // Every remote check runs at 1000, so a re-arm time of 5000 or 6000 can only come from the
        // expiration the suite gave.
        const ORXNtpTime at = {1000, 0};
        ORXNtpTime snooze = {};
        *next = ORX_NTP_TIME_ZERO_INITIALIZER;
        return PRESParticipant_onSecurityRemoteCredentialEventListener(nullptr, next, &snooze, &at, &at, &at, &cookie,
                                                                       worker_);
    }

    // These two serve only as distinct addresses for the remote handles; their values are not
    // used.
    int remoteIdentity_ = 0;
    int remotePermissions_ = 0;
    // The tests steer the checks by setting its answers and expirations between runs, and read
    // back which validation kinds it was asked for.
    securitysuite::StandIn suite_;
    PRESParticipantSecurity security_;
    PRESParticipantListener listener_ = {};
    PRESParticipantRemoteOperations operations_;
    // Zeroed so that TearDown can tell from the generator pointer whether the thread was ever
    // started.
    PRESEventThread thread_ = {};
    PRESEventThread remoteThread_ = {};
    PRESParticipantServiceOperations service_ = {};
};

// Tests the time calculation by itself, without a participant. The window opens at 1100 - 30 =
// 1070. Before that, the next look is at 1070. From then on it is now + 10, held back to the
// expiration while that is still ahead: 1095 + 10 = 1105 becomes 1100. Once the expiration is
// reached the limit no longer applies, so 1100 gives 1110.
TEST(CredentialNotificationTime, FollowsTheNoticeWindowAndTheReminders)
{
    struct Case {
        ORXNtpTime expiration;
        ORXNtpTime now;
        int32_t rearm;
        int32_t notify;
        ORXNtpTime next;
    } cases[] = {
        {{0xFFFFFFFF, 0xFFFFFFFF}, {1000, 0}, 0, 0, {0xFFFFFFFF, 0xFFFFFFFF}}, /* infinite: never again */
        {{1100, 0}, {1000, 0}, 1, 0, {1070, 0}},                               /* start of the window */
        {{1100, 0}, {1070, 0}, 1, 0, {1080, 0}},                               /* 30 s left: not yet less */
        {{1100, 0}, {1080, 0}, 1, 1, {1090, 0}},                               /* inside: a reminder period */
        {{1100, 0}, {1095, 0}, 1, 1, {1100, 0}},                               /* at the latest the expiration */
        {{1100, 0}, {1100, 0}, 1, 1, {1110, 0}},                               /* expired yet valid: reminders */
        {{1100, 0}, {1130, 0}, 1, 1, {1140, 0}},
        {{1100, 0}, {1075, 0x80000000u}, 1, 1, {1085, 0x80000000u}}, /* now's fraction kept */
    };
    const ORXNtpTime notice = {30, 0};
    const ORXNtpTime reminder = {10, 0};
    for (const Case &c : cases) {
        ORXNtpTime next = {};
        // Both flags start at -1, which is neither of the expected values, so a call that returns
        // success without setting them fails the comparison.
        int32_t rearm = -1;
        int32_t notify = -1;
        EXPECT_EQ(1, PRESParticipant_computeNextCredentialNotificationTime(&next, &rearm, &notify, &c.expiration,
                                                                           &c.now, &notice, &reminder));
        EXPECT_EQ(c.rearm, rearm) << c.now.sec;
        EXPECT_EQ(c.notify, notify) << c.now.sec;
        EXPECT_EQ(c.next.sec, next.sec) << c.now.sec;
        EXPECT_EQ(c.next.frac, next.frac) << c.now.sec;
    }
}

/* Valid for longer than the notice: looked at again at the window's
 * start, then every reminder period and at expiration, with a notice each
 * time inside the window; invalid at expiration: a last notice, no more
 * checks. */
TEST_F(CredentialChecksTest, IdentityIsWatchedThroughItsNoticeWindow)
{
    suite_.identityExpiration = {1100, 0};
    // The limit of 20 is only a stop against a handler that re-arms without end. The expected
    // chain ends by itself after five runs, when the identity turns invalid at 1100.
    const std::vector<int64_t> times = follow(PRES_PARTICIPANT_CREDENTIAL_KIND_IDENTITY, 1000, 20,
                                              [&](int64_t at) { suite_.identityAnswer = at >= 1100 ? 1 : 0; });
    EXPECT_EQ((std::vector<int64_t>{1000, 1070, 1080, 1090, 1100}), times);
    const std::vector<Notice> n = notices();
    // The run at 1000 is outside the window, and at 1070 exactly 30 seconds are left, which is not
    // yet less than the notice. That leaves three of the five runs to report.
    ASSERT_EQ(3u, n.size()) << "1080, 1090 and the invalid one at 1100";
    for (const Notice &x : n) {
        // The notice at 1100 also carries the expiring reason although the identity is invalid by
        // then, because the suite still gives a real expiration time. The revoked reason belongs
        // to an expiration of zero.
        EXPECT_EQ(PRES_PARTICIPANT_CREDENTIAL_REASON_IDENTITY_EXPIRING, x.reason);
        EXPECT_EQ("The DomainParticipant's Identity is about to expire.", x.message);
    }
    EXPECT_TRUE(logtest::logged("Local identity credentials.")) << logtest::allLogged();
    // The suite is told what kind of validation is wanted. These tests see 0 for the local
    // identity, 1 for the identity context, 2 for the identity status and 3 for a remote identity.
    EXPECT_EQ(0, suite_.identityKinds.front());
}

// Shows that any answer other than 0 counts as invalid and ends the re-arming, and that a valid
// answer with an impossible expiration time is refused too.
TEST_F(CredentialChecksTest, RevocationAndEveryOtherAnswerFailClosed)
{
    ORXNtpTime next;
    suite_.identityAnswer = 1;
    // An invalid answer with an expiration of zero is how the suite reports a revocation. The same
    // answer with a real expiration time leads to the expiring reason instead.
    suite_.identityExpiration = {0, 0};
    EXPECT_EQ(0, run(PRES_PARTICIPANT_CREDENTIAL_KIND_IDENTITY_CONTEXT, PRES_PARTICIPANT_CREDENTIAL_ACTION_VALIDATE,
                     1000, &next));
    EXPECT_EQ(1, suite_.identityKinds.back());
    EXPECT_TRUE(logtest::logged("Local credential: identity certificate was revoked.")) << logtest::allLogged();
    EXPECT_TRUE(logtest::logged("Local identity validation context."));
    ASSERT_EQ(1u, notices().size());
    EXPECT_EQ(PRES_PARTICIPANT_CREDENTIAL_REASON_IDENTITY_REVOKED, notices()[0].reason);

    /* "Not supported" (6) or any other answer is no better than invalid. */
    suite_.identityExpiration = {5000, 0};
    for (int32_t answer : {6, -1, 2}) {
        suite_.identityAnswer = answer;
        EXPECT_EQ(0, run(PRES_PARTICIPANT_CREDENTIAL_KIND_IDENTITY, PRES_PARTICIPANT_CREDENTIAL_ACTION_VALIDATE, 1000,
                         &next));
    }
    // One notice from the revocation and one for each of the three answers 6, -1 and 2.
    EXPECT_EQ(4u, notices().size());

    suite_.identityAnswer = 0;
    // The answer is valid here, so only the negative time can make the check fail. Its seconds
    // appear in the logged message.
    suite_.identityExpiration = {-3, 0};
    EXPECT_EQ(0,
              run(PRES_PARTICIPANT_CREDENTIAL_KIND_IDENTITY, PRES_PARTICIPANT_CREDENTIAL_ACTION_VALIDATE, 1000, &next));
    EXPECT_TRUE(logtest::logged("expiration time (-3 seconds) is negative."));
}

// The identity is invalid in both runs, which would normally produce a notice. The first run
// clears the mask but keeps the listener, the second restores the mask and removes the listener,
// so each condition is tested alone.
TEST_F(CredentialChecksTest, NoNoticeWithoutTheListenersBit)
{
    suite_.identityAnswer = 1;
    ORXNtpTime next;
    participant->listenerMask = 0;
    EXPECT_EQ(0,
              run(PRES_PARTICIPANT_CREDENTIAL_KIND_IDENTITY, PRES_PARTICIPANT_CREDENTIAL_ACTION_VALIDATE, 1000, &next));
    participant->listenerMask = PRES_PARTICIPANT_INVALID_LOCAL_CREDENTIAL_STATUS;
    participant->listener = nullptr;
    EXPECT_EQ(0,
              run(PRES_PARTICIPANT_CREDENTIAL_KIND_IDENTITY, PRES_PARTICIPANT_CREDENTIAL_ACTION_VALIDATE, 1000, &next));
    EXPECT_TRUE(notices().empty());
}

TEST_F(CredentialChecksTest, PermissionsAreWatchedAndAnInfiniteExpirationIsNotRearmed)
{
    suite_.permissionsExpiration = {1100, 0};
    // The limit of 3 ends this early while the handler is still asking to be run again. Only the
    // last run, at 1080, is inside the window and reports.
    const std::vector<int64_t> times = follow(PRES_PARTICIPANT_CREDENTIAL_KIND_PERMISSIONS, 1000, 3, [](int64_t) {});
    EXPECT_EQ((std::vector<int64_t>{1000, 1070, 1080}), times);
    ASSERT_FALSE(notices().empty());
    EXPECT_EQ(PRES_PARTICIPANT_CREDENTIAL_REASON_PERMISSIONS_EXPIRING, notices().back().reason);
    EXPECT_EQ("The DomainParticipant's Permissions are about to expire.", notices().back().message);

    ORXNtpTime next;
    suite_.permissionsExpiration = {0xFFFFFFFF, 0xFFFFFFFF};
    EXPECT_EQ(
        0, run(PRES_PARTICIPANT_CREDENTIAL_KIND_PERMISSIONS, PRES_PARTICIPANT_CREDENTIAL_ACTION_VALIDATE, 1000, &next));
    // A return of 0 means "not re-armed" for a success and for a failure alike. The missing
    // failure message is what shows that this check succeeded.
    EXPECT_FALSE(logtest::logged("Local permissions credentials.")) << "succeeded, just not re-armed";
    suite_.permissionsAnswer = 1;
    // Taken first because the runs above have already left a notice. Only the increase by one
    // belongs to the invalid answer, which is reported even though the expiration is still
    // infinite.
    const size_t before = notices().size();
    EXPECT_EQ(
        0, run(PRES_PARTICIPANT_CREDENTIAL_KIND_PERMISSIONS, PRES_PARTICIPANT_CREDENTIAL_ACTION_VALIDATE, 1000, &next));
    EXPECT_EQ(before + 1, notices().size());
    EXPECT_TRUE(logtest::logged("Local permissions credentials."));
}

/* An invalid status token is checked again after max(duration / 5, 10 s)
 * and its token is propagated each time. */
TEST_F(CredentialChecksTest, InvalidStatusTokenRechecksAndPropagates)
{
    // Propagation is posted as an event and not done within the check, so this test needs a
    // running local thread to receive it.
    startLocalThread();
    if (HasFatalFailure()) return;
    suite_.identityAnswer = 1;
    struct Case {
        ORXNtpTime duration;
        int64_t next;
    } cases[] = {{{100, 0}, 1020}, {{20, 0}, 1010}};
    // Counting from zero relies on posted() being empty at this point. That holds because the
    // tests that post local events clear it before they end.
    size_t propagations = 0;
    for (const Case &c : cases) {
        // With 100 s the re-check is due after 100 / 5 = 20 s, at 1020. With 20 s a fifth is only
        // 4 s, so the lower bound of 10 s applies and gives 1010.
        participant->certificateStatusAdvanceUpdate = c.duration;
        ORXNtpTime next;
        EXPECT_EQ(1, run(PRES_PARTICIPANT_CREDENTIAL_KIND_IDENTITY_STATUS, PRES_PARTICIPANT_CREDENTIAL_ACTION_VALIDATE,
                         1000, &next))
            << logtest::allLogged();
        EXPECT_EQ(c.next, next.sec);
        ++propagations;
        // Each case waits for its own event before the next one starts. The handler returns as
        // soon as the event is posted, and delivery happens later on the thread.
        EXPECT_TRUE(pollUntil([&] { return postedCount() >= propagations; })) << postedCount();
    }
    {
        std::lock_guard<std::mutex> lock(postedMutex());
        for (const auto &p : posted()) {
            EXPECT_EQ((uint32_t)PRES_PARTICIPANT_CREDENTIAL_KIND_IDENTITY_STATUS, p.first);
            EXPECT_EQ((uint32_t)PRES_PARTICIPANT_CREDENTIAL_ACTION_PROPAGATE, p.second);
        }
        posted().clear();
    }
    EXPECT_EQ(PRES_PARTICIPANT_CREDENTIAL_REASON_STATUS_TOKEN_INVALID, notices().back().reason);
    EXPECT_EQ(2, suite_.identityKinds.back());
    /* The check is off with status mode 3. */
    participant->security.identityStatusCheckMode = 3;
    ORXNtpTime next;
    // The unchanged number of questions shows that the suite was not asked at all, which a return
    // of 0 alone would not prove.
    const size_t asked = suite_.identityKinds.size();
    EXPECT_EQ(0, run(PRES_PARTICIPANT_CREDENTIAL_KIND_IDENTITY_STATUS, PRES_PARTICIPANT_CREDENTIAL_ACTION_VALIDATE,
                     1000, &next));
    EXPECT_EQ(asked, suite_.identityKinds.size());
}

// The same invalid status token as in the test with a thread, but there is nowhere to post the
// propagation. The whole check then fails, with 0 and no re-arming, where the other test got 1.
TEST_F(CredentialChecksTest, StatusTokenWithoutThreadCannotPropagate)
{
    suite_.identityAnswer = 1;
    ORXNtpTime next;
    EXPECT_EQ(0, run(PRES_PARTICIPANT_CREDENTIAL_KIND_IDENTITY_STATUS, PRES_PARTICIPANT_CREDENTIAL_ACTION_VALIDATE,
                     1000, &next));
    EXPECT_TRUE(logtest::logged("Local Identity Status Token.")) << logtest::allLogged();
}

// Each status change that is accepted puts one event on the local thread. The calls only post, so
// the test has to wait for the four events before comparing.
TEST_F(CredentialChecksTest, StatusChangesPostTheirEvents)
{
    startLocalThread();
    startRemoteThread();
    if (HasFatalFailure()) return;
    {
        std::lock_guard<std::mutex> lock(postedMutex());
        posted().clear();
        remotePosted().clear();
    }
    EXPECT_EQ(1, PRESParticipant_authOnStatusChanged(participant, nullptr, 0, worker_));
    EXPECT_EQ(1, PRESParticipant_authOnStatusChanged(participant, nullptr, 1, worker_));
    EXPECT_EQ(1, PRESParticipant_authOnStatusChanged(participant, nullptr, 2, worker_));
    EXPECT_EQ(1, PRESParticipant_accessOnStatusChanged(participant, nullptr, 0, worker_));
    // Values just past the accepted ones: 3 for authentication and 1 for access control. Both are
    // refused and logged, and neither may add a fifth event to the list compared below.
    EXPECT_EQ(0, PRESParticipant_authOnStatusChanged(participant, nullptr, 3, worker_));
    EXPECT_EQ(0, PRESParticipant_accessOnStatusChanged(participant, nullptr, 1, worker_));
    EXPECT_EQ(2, logtest::countLogged("Status kind"));
    ASSERT_TRUE(pollUntil([&] { return postedCount() >= 4; }));
    std::lock_guard<std::mutex> lock(postedMutex());
    std::vector<std::pair<uint32_t, uint32_t>> got = posted();
    // Sorted so that the comparison does not depend on the order in which the events arrived.
    std::sort(got.begin(), got.end());
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {{0, 1}, {1, 0}, {2, 1}, {3, 1}};
    EXPECT_EQ(expected, got);
    posted().clear();
}

// With a token reference in the cookie, the handler writes straight to that one remote through
// recordWrite, which also checks that the main slot is named. No local thread is needed.
TEST_F(CredentialChecksTest, PropagationToOneRemoteUsesItsMainRecord)
{
    VRAKWeakReference token = {};
    // Just a non-null mark that makes the reference count as present. It is not a real manager and
    // must not be followed; recordWrite reads no more than the slot.
    token.manager = reinterpret_cast<VRAKWeakReferenceManager *>(this);
    token.slot = 3;
    ORXNtpTime next;
    for (uint32_t kind : {0u, 2u, 3u}) {
        EXPECT_EQ(0, run(kind, PRES_PARTICIPANT_CREDENTIAL_ACTION_PROPAGATE, 1000, &next, &token));
    }
    // Each token has its own service id: identity credential 9, identity status 10, permissions
    // credential 11.
    EXPECT_EQ((std::vector<uint32_t>{9, 10, 11}), g_writtenServiceIds);
    // Kind 1, the identity context, can be validated but has no token, so propagating it is
    // refused as an unexpected kind. The next call has no token reference and shows that an
    // unknown action is refused too.
    EXPECT_EQ(0, run(1, PRES_PARTICIPANT_CREDENTIAL_ACTION_PROPAGATE, 1000, &next, &token));
    EXPECT_TRUE(logtest::logged("kind. Unexpected value: 1")) << logtest::allLogged();
    EXPECT_EQ(0, run(0, 7, 1000, &next));
    EXPECT_TRUE(logtest::logged("action. Unexpected value: 7"));
}

/* A token propagated to everyone is filled by the suite into the
 * participant's token sample (taken from the security channel once) and
 * posted, one event each, to the authorized remote participants whose
 * secure volatile reader matched the local secure volatile writer; the
 * main security record of every other one gets the token marked pending;
 * other kinds of record are passed over. The identity and permissions
 * credential tokens also post their validation. */
TEST_F(CredentialChecksTest, PropagationToEveryonePostsToMatchedAuthorizedAndMarksTheOthers)
{
    startLocalThread();
    if (HasFatalFailure()) return;
    {
        // Events left by a test that stopped early would shift the indexes used below. Both
        // vectors are cleared together because they are read in parallel.
        std::lock_guard<std::mutex> lock(postedMutex());
        posted().clear();
        postedTokens().clear();
    }
    PRESLog_g_instrumentationMask |= ORX_LOG_BIT_REMOTE;
    g_samplesTaken.clear();
    g_matchQueries.clear();
    // Hosts 1 and 4 have a matched reader. Host 2 is not listed either, but its record is not
    // authorized, so it is held back for a reason of its own.
    g_matchedHosts = {1, 4};
    g_noDataHolderPool = false;
    operations_.getSecurityChannelDataHolderPool = dataHolderPool;
    operations_.getSecurityChannelSample = channelSample;
    service_.forwards.isRemoteEndpointMatched = secureReaderMatched;
    participant->serviceOperations = &service_;
    // Unlike addSecurityRecord, this fills the read-only part with a reference to the remote
    // participant. Its slot number comes back in the posted event, so it shows which record each
    // event was made for.
    const auto addSecurity = [this](uint32_t host, uint32_t kind, int32_t state, void *identity, uint32_t remoteSlot) {
        PRESRemoteParticipantSecurityRW rw;
        memset(&rw, 0, sizeof(rw));
        rw.state = state;
        rw.remoteIdentityHandle = identity;
        PRESRemoteParticipantSecurityRO ro = {};
        ro.remoteParticipant.manager = reinterpret_cast<VRAKWeakReferenceManager *>(this);
        ro.remoteParticipant.slot = remoteSlot;
        const PRESRemoteParticipantSecurityKey key = {{host, 2, 3}, kind};
        VRAKCursor *cursor =
            PRESParticipant_startCursor(participant->remoteParticipantSecurityCursor, "test", 0, "test", worker_);
        // Inside a lambda a fatal assertion leaves only the lambda. If it failed, the test would
        // go on without this record and fail at the later comparisons.
        ASSERT_NE(cursor, nullptr);
        VRAKWeakReference reference = {};
        void *area = VRAKCursor_assertAndModifyReadWriteArea(cursor, nullptr, nullptr, &reference, &key, &ro, nullptr);
        ASSERT_NE(area, nullptr);
        memcpy(area, &rw, sizeof(rw));
        VRAKCursor_finishReadWriteArea(cursor);
        VRAKCursor_finish(cursor);
    };
    const auto readSecurity = [this](uint32_t host, uint32_t kind) {
        PRESRemoteParticipantSecurityRW rw;
        // Filled with 0xEE so that a record that could not be read is not mistaken for one whose
        // pending flags are 0 or 1.
        memset(&rw, 0xEE, sizeof(rw));
        const PRESRemoteParticipantSecurityKey key = {{host, 2, 3}, kind};
        VRAKCursor *cursor =
            PRESParticipant_startCursor(participant->remoteParticipantSecurityCursor, "test", 0, "test", worker_);
        EXPECT_NE(cursor, nullptr);
        if (cursor == nullptr) return rw;
        EXPECT_TRUE(VRAKCursor_gotoKeyEqual(cursor, nullptr, &key));
        EXPECT_TRUE(VRAKCursor_copyReadWriteArea(cursor, nullptr, &rw, (int32_t)sizeof(rw), 0, 0));
        VRAKCursor_finish(cursor);
        return rw;
    };
    // Joins kind, action and token slot for the events from index from on, so each step can look
    // at just its own events. The slots come from the parallel vector and are therefore read under
    // the same lock. Sorting removes any dependence on arrival order.
    const auto postedSince = [](size_t from) {
        std::lock_guard<std::mutex> lock(postedMutex());
        std::vector<std::pair<std::pair<uint32_t, uint32_t>, int32_t>> got;
        for (size_t i = from; i < posted().size(); ++i) got.push_back({posted()[i], postedTokens()[i]});
        std::sort(got.begin(), got.end());
        return got;
    };
    int identity = 0;
    const int32_t done = PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED;
    addSecurity(1, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN, done, &identity, 11);
    addSecurity(2, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN, 0, &identity, 12);    /* not yet authorized */
    addSecurity(3, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN, done, &identity, 13); /* reader not matched */
    addSecurity(4, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN, done, &identity, 14);
    // The second record of host 4. That host is matched and authorized, so if slot 15 gets no
    // event, the kind of the record is the reason.
    addSecurity(4, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_REAUTHENTICATION, done, &identity, 15);
    ORXNtpTime next;
    EXPECT_EQ(0, run(PRES_PARTICIPANT_CREDENTIAL_KIND_IDENTITY_STATUS, PRES_PARTICIPANT_CREDENTIAL_ACTION_PROPAGATE,
                     1000, &next));
    ASSERT_TRUE(pollUntil([&] { return postedCount() >= 2; })) << logtest::allLogged();
    using Posted = std::vector<std::pair<std::pair<uint32_t, uint32_t>, int32_t>>;
    // Kind 2 with action 1 for the remote participants in slots 11 and 14. Slots 12 and 13 are
    // only marked as pending, and 15 is passed over.
    EXPECT_EQ((Posted{{{2, 1}, 11}, {{2, 1}, 14}}), postedSince(0));
    EXPECT_TRUE(g_writtenServiceIds.empty()) << "each recipient is written to by its own event";
    EXPECT_EQ((std::vector<uint32_t>{10}), g_samplesTaken);
    EXPECT_EQ(&g_tokenSample, participant->security.identityStatusTokenMessage);
    EXPECT_EQ((std::vector<uint32_t>{10}), suite_.filledServiceIds);
    // Fatal so that the entries below exist before they are indexed. They show the direction of
    // the question: first the local writer, then the reader of remote host 1.
    ASSERT_GE(g_matchQueries.size(), 2u);
    EXPECT_EQ(participant->guid.hostId, g_matchQueries[0].hostId);
    EXPECT_EQ(0xFF0202C3u, g_matchQueries[0].objectId);
    EXPECT_EQ(1u, g_matchQueries[1].hostId);
    EXPECT_EQ(0xFF0202C4u, g_matchQueries[1].objectId);
    // Only the flag of the token being propagated may change. The other two must still be 0, or
    // the remote would later be owed tokens that were never sent out.
    for (uint32_t host : {2u, 3u}) {
        const PRESRemoteParticipantSecurityRW waiting = readSecurity(host, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN);
        EXPECT_EQ(1, waiting.identityStatusTokenPending) << host;
        EXPECT_EQ(0, waiting.identityCredentialTokenPending) << host;
        EXPECT_EQ(0, waiting.permissionsCredentialTokenPending) << host;
    }
    EXPECT_EQ(0, readSecurity(1, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN).identityStatusTokenPending);
    EXPECT_TRUE(logtest::logged("is not yet authenticated"));

    /* The permissions token posts its validation as well; the status
     * token's sample is kept and filled again. */
    EXPECT_EQ(0, run(PRES_PARTICIPANT_CREDENTIAL_KIND_PERMISSIONS, PRES_PARTICIPANT_CREDENTIAL_ACTION_PROPAGATE, 1000,
                     &next));
    EXPECT_EQ(0, run(PRES_PARTICIPANT_CREDENTIAL_KIND_IDENTITY_STATUS, PRES_PARTICIPANT_CREDENTIAL_ACTION_PROPAGATE,
                     1000, &next));
    // Two events from the first propagation, three from the permissions token (two recipients and
    // one validation) and two from the repeated status token make seven.
    ASSERT_TRUE(pollUntil([&] { return postedCount() >= 7; })) << postedCount();
    // {3, 0} with -1 is the validation of the permissions, which belongs to no remote and so
    // carries no token reference. Starting at index 2 leaves out the events of the first
    // propagation.
    EXPECT_EQ((Posted{{{2, 1}, 11}, {{2, 1}, 14}, {{3, 0}, -1}, {{3, 1}, 11}, {{3, 1}, 14}}), postedSince(2));
    // Ids 10 and 11 once each: the repeated status propagation used the sample already in its slot
    // and asked for no new one.
    EXPECT_EQ((std::vector<uint32_t>{10, 11}), g_samplesTaken);
    EXPECT_EQ(1, readSecurity(2, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN).permissionsCredentialTokenPending);
    // Has to come before the failures below, which log exactly this text on purpose.
    EXPECT_FALSE(logtest::logged("(broadcast)")) << logtest::allLogged();

    /* Failures: no pool in the channel, a token the suite cannot fill, a
     * service id that names no token. */
    g_noDataHolderPool = true;
    EXPECT_EQ(
        0, run(PRES_PARTICIPANT_CREDENTIAL_KIND_IDENTITY, PRES_PARTICIPANT_CREDENTIAL_ACTION_PROPAGATE, 1000, &next));
    // The lack of a pool is noticed before a sample is taken, so the slot stays null and there is
    // nothing to give back later.
    EXPECT_TRUE(logtest::logged("Data holder pool from security channel."));
    EXPECT_TRUE(logtest::logged("Local identity credential token (broadcast)."));
    EXPECT_EQ(nullptr, participant->security.identityCredentialTokenMessage) << "nothing taken without a pool";
    g_noDataHolderPool = false;
    suite_.fillLocalTokenAnswer = 0;
    // Called directly to see the failure in the return value. The sample is taken before the suite
    // is asked to fill it and stays in the slot when that fails, which is why service id 9 is
    // among the samples given back further down.
    EXPECT_EQ(0, PRESParticipant_propagateTrustedToken(
                     participant, &participant->security.identityCredentialTokenMessage, 9, worker_));
    EXPECT_TRUE(logtest::logged("Local trusted token."));
    // A slot of the test's own. Id 12 lies just past the three known tokens, 9 to 11, and is
    // refused before anything is stored.
    void *slot = nullptr;
    EXPECT_EQ(0, PRESParticipant_propagateTrustedToken(participant, &slot, 12, worker_));
    EXPECT_TRUE(logtest::logged("Invalid service id."));
    EXPECT_EQ(nullptr, slot);

    /* The samples the slots keep go back to the channel, each with its
     * service id, and only once; without a give-back operation they stay. */
    g_samplesReturned.clear();
    // No give-back operation is installed yet, so the slots must keep their samples. Clearing them
    // here would lose samples that still belong to the channel.
    PRESParticipant_returnTrustedTokenSamples(participant, worker_);
    EXPECT_NE(nullptr, participant->security.identityStatusTokenMessage);
    operations_.returnSecurityChannelSample = returnChannelSample;
    PRESParticipant_returnTrustedTokenSamples(participant, worker_);
    // The first call with the operation emptied the slots, so this one must return nothing. A
    // second return of the same sample would show up as extra entries in the list below.
    PRESParticipant_returnTrustedTokenSamples(participant, worker_);
    using Returned = std::vector<std::pair<void *, uint32_t>>;
    EXPECT_EQ((Returned{{&g_tokenSample, 9}, {&g_tokenSample, 10}, {&g_tokenSample, 11}}), g_samplesReturned);
    EXPECT_EQ(nullptr, participant->security.identityCredentialTokenMessage);
    EXPECT_EQ(nullptr, participant->security.identityStatusTokenMessage);
    EXPECT_EQ(nullptr, participant->security.permissionsCredentialTokenMessage);
    operations_.returnSecurityChannelSample = nullptr;
    // The local thread keeps running until TearDown, so even this last clean-up needs the lock.
    std::lock_guard<std::mutex> lock(postedMutex());
    posted().clear();
    postedTokens().clear();
}

// The identity is set to invalid, so a check that did run would leave a question at the suite and
// a notice. Both lists staying empty shows that the handler stops at the participant's state.
TEST_F(CredentialChecksTest, NothingRunsOnADisabledParticipant)
{
    participant->state = PRES_PARTICIPANT_STATE_CREATED;
    suite_.identityAnswer = 1;
    ORXNtpTime next;
    EXPECT_EQ(0, run(0, PRES_PARTICIPANT_CREDENTIAL_ACTION_VALIDATE, 1000, &next));
    EXPECT_TRUE(suite_.identityKinds.empty());
    EXPECT_TRUE(notices().empty());
}

/* A new revocation list: every remote participant with a main security
 * record gets its identity checked, then the recently removed ones. */
TEST_F(CredentialChecksTest, RemoteIdentitiesAreRevalidated)
{
    // Without a remote credential thread there is nowhere to post the checks, and the call fails
    // before it does anything else.
    EXPECT_EQ(0, PRESParticipant_revalidateRemoteParticipantsSecureIdentityStatus(participant, worker_));
    EXPECT_TRUE(logtest::logged("Identity event generator.")) << logtest::allLogged();
    startRemoteThread();
    if (HasFatalFailure()) return;
    {
        std::lock_guard<std::mutex> lock(postedMutex());
        remotePosted().clear();
    }
    const VRAKWeakReference record = addSecurityRecord(7, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN,
                                                       PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED);
    // Both tables are needed: the check goes through the remote participants and takes the
    // security record from the reference stored in each.
    addRemoteRecord(7, record);
    addRemoteRecord(8, VRAKWeakReference{}); /* not authenticated: no record to check */
    suite_.identityStatusAnswer = 6;
    // Status answer 6 means "not supported" and must fail without posting. The exact count of two
    // events further down includes this call, so an event posted here would be noticed.
    EXPECT_EQ(0, PRESParticipant_revalidateRemoteParticipantsSecureIdentityStatus(participant, worker_));
    EXPECT_TRUE(logtest::logged("Validation of the identity status is not supported."));
    suite_.identityStatusAnswer = 0;
    ASSERT_EQ(1, PRESParticipant_revalidateRemoteParticipantsSecureIdentityStatus(participant, worker_))
        << logtest::allLogged();
    ASSERT_TRUE(pollUntil([&] { return remotePostedCount() >= 2; }));
    // The first poll waits for the two expected events, this one gives a third the time to appear.
    // A check posted for host 8, which has no security record, would be caught here.
    EXPECT_FALSE(pollUntil([&] { return remotePostedCount() > 2; }, std::chrono::milliseconds(30)));
    std::lock_guard<std::mutex> lock(postedMutex());
    std::vector<PRESParticipantRemoteCredentialCookie> got = remotePosted();
    // Sorted by host in descending order, which puts host 7 first and the event with the zero
    // prefix second, whichever arrived first.
    std::sort(got.begin(), got.end(), [](const auto &a, const auto &b) { return a.prefix.hostId > b.prefix.hostId; });
    EXPECT_EQ(7u, got[0].prefix.hostId);
    EXPECT_EQ(record.slot, got[0].securityRecord.slot);
    EXPECT_EQ((uint32_t)PRES_PARTICIPANT_CREDENTIAL_KIND_IDENTITY, got[0].kind);
    // The zero prefix without a security record is the event that asks for the recently removed
    // identities to be checked, as opposed to one particular remote.
    EXPECT_EQ(0u, got[1].prefix.hostId);
    EXPECT_EQ(nullptr, got[1].securityRecord.manager);
    remotePosted().clear();
}

/* A valid remote credential is checked again at its expiration; an
 * unauthorized record or a record gone is left alone. */
TEST_F(CredentialChecksTest, ValidRemoteCredentialsRearmAtTheirExpiration)
{
    const VRAKWeakReference record = addSecurityRecord(7, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN,
                                                       PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED);
    suite_.permissionsExpiration = {5000, 0};
    suite_.identityExpiration = {6000, 0};
    ORXNtpTime next;
    // For a remote there is no notice window: at 1000 with an expiration of 5000 the next look is
    // at 5000 itself and not 30 s earlier.
    EXPECT_EQ(1, runRemote(PRES_PARTICIPANT_CREDENTIAL_KIND_PERMISSIONS, record, &next)) << logtest::allLogged();
    EXPECT_EQ(5000, next.sec);
    EXPECT_EQ(1, runRemote(PRES_PARTICIPANT_CREDENTIAL_KIND_IDENTITY, record, &next)) << logtest::allLogged();
    EXPECT_EQ(6000, next.sec);
    EXPECT_EQ(3, suite_.identityKinds.back());
    // The validation worked on a copy of the handle from the security record, here the address put
    // there by addSecurityRecord.
    EXPECT_EQ(&remoteIdentity_, suite_.copyCalls().back().handle);
    suite_.permissionsExpiration = {0xFFFFFFFF, 0xFFFFFFFF};
    EXPECT_EQ(0, runRemote(PRES_PARTICIPANT_CREDENTIAL_KIND_PERMISSIONS, record, &next)) << "infinite: not re-armed";

    const VRAKWeakReference pending = addSecurityRecord(8, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN,
                                                        PRES_REMOTE_PARTICIPANT_AUTHENTICATION_COMPLETED);
    // An invalid answer would have an authorized remote removed. As this record has only completed
    // authentication, nothing may happen, which the empty action list confirms.
    suite_.permissionsAnswer = 1;
    EXPECT_EQ(0, runRemote(PRES_PARTICIPANT_CREDENTIAL_KIND_PERMISSIONS, pending, &next));
    EXPECT_TRUE(g_remoteActions.empty()) << "not yet authorized: nothing to check";
    // The remote handler has no check for the status token. It reports the kind as a failure and
    // does not re-arm.
    EXPECT_EQ(0, runRemote(PRES_PARTICIPANT_CREDENTIAL_KIND_IDENTITY_STATUS, record, &next));
    EXPECT_TRUE(logtest::logged("Remote status token event."));
}

// The kind of the record decides how a remote with an invalid credential is removed. Either way a
// new key revision follows, so that the removed one no longer holds the current keys.
TEST_F(CredentialChecksTest, InvalidRemoteCredentialsRemoveAndRegenerateKeys)
{
    PRESLog_g_instrumentationMask |= ORX_LOG_BIT_REMOTE;
    const VRAKWeakReference main = addSecurityRecord(7, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN,
                                                     PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED);
    const VRAKWeakReference pending = addSecurityRecord(9, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_PENDING_FOR_REMOVAL,
                                                        PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED);
    suite_.permissionsAnswer = 1;
    ORXNtpTime next;
    EXPECT_EQ(0, runRemote(PRES_PARTICIPANT_CREDENTIAL_KIND_PERMISSIONS, main, &next));
    EXPECT_EQ(0, runRemote(PRES_PARTICIPANT_CREDENTIAL_KIND_PERMISSIONS, pending, &next));
    // The main record leads to the removal of the whole participant, the one pending for removal
    // only to that of its remaining endpoints. The key revision comes after the removal in both
    // cases.
    EXPECT_EQ((std::vector<std::string>{"remove 7", "key revision", "pending 9", "key revision"}), g_remoteActions);
    EXPECT_EQ(2, logtest::countLogged("removed due to expired permissions.")) << logtest::allLogged();

    /* An identity that became invalid: the same, and a failed key
     * regeneration fails the check. */
    g_remoteActions.clear();
    suite_.identityAnswer = 6;
    g_keyRevisionAnswer = 0;
    EXPECT_EQ(0, runRemote(PRES_PARTICIPANT_CREDENTIAL_KIND_IDENTITY, main, &next));
    EXPECT_EQ((std::vector<std::string>{"remove 7", "key revision"}), g_remoteActions);
    // Two messages, one from the regeneration and one from the check around it, show that the
    // failure is passed on. The removal has been carried out by then and is not undone.
    EXPECT_TRUE(logtest::logged("trigger key regeneration."));
    EXPECT_TRUE(logtest::logged("Remote identity credential event."));
}

/* The subject-name whitelist: a remote identity it does not name (or whose
 * subject name the suite cannot give) is reported to the suite's security
 * event log and ignored rather than removed, and a new key revision
 * follows; one it names is validated as before. A recently removed
 * identity the whitelist no longer allows regenerates the keys too. */
TEST_F(CredentialChecksTest, SubjectNameWhitelistIgnoresRemotesItNoLongerAllows)
{
    // Two addresses used as identity handles. The suite finds the subject name by address, so the
    // values are irrelevant.
    int good = 0;
    int bad = 0;
    EXPECT_EQ(1, PRESParticipant_isRemoteParticipantSubjectNameAllowed(participant, &bad, worker_))
        << "no whitelist: everyone";
    // A copy of the current property, so that only the property list differs from what the
    // participant already has.
    PRESParticipantProperty property = participant->property;
    // Arrays and not string literals, because the property item takes pointers to writable
    // characters. They must last until the property has been stored.
    char name[] = PRES_PARTICIPANT_SUBJECT_NAME_WHITELIST_PROPERTY;
    char value[] = "CN=good;CN=other";
    PRESProperty item = {};
    item.name = name;
    item.value = value;
    property.propertyList.maximum = 1;
    property.propertyList.length = 1;
    property.propertyList.items = &item;
    ASSERT_EQ(PRES_RETURN_OK, PRESParticipant_storeMutableProperty(participant, nullptr, &property, worker_))
        << logtest::allLogged();
    /* The stored whitelist goes with the test, however it ends. */
    struct StoredPropertyRelease {
        PRESParticipant *participant;
        // Runs on every way out of the test, also when an ASSERT returns early, and while the
        // participant still exists, since TearDown comes later.
        ~StoredPropertyRelease() { PRESParticipant_finalizeMutableProperty(participant); }
    } release{participant};
    suite_.subjectNames = {{&good, "CN=good"}, {&bad, "CN=bad"}};
    EXPECT_EQ(1, PRESParticipant_isRemoteParticipantSubjectNameAllowed(participant, &good, worker_));
    EXPECT_EQ(0, PRESParticipant_isRemoteParticipantSubjectNameAllowed(participant, &bad, worker_));
    // This handle has no entry in subjectNames. An identity without a name is refused, since it
    // can't be compared with the list.
    EXPECT_EQ(0, PRESParticipant_isRemoteParticipantSubjectNameAllowed(participant, &remotePermissions_, worker_))
        << "no subject name: not allowed";

    operations_.ignoreRemoteParticipantBySubjectName = recordIgnore;
    // remoteIdentity_ is the handle addSecurityRecord stores, so the record created next belongs
    // to a remote named "CN=bad". It is the last entry, which lets the steps below rename it
    // through back().
    suite_.subjectNames.push_back({&remoteIdentity_, "CN=bad"});
    const VRAKWeakReference record = addSecurityRecord(7, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN,
                                                       PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED);
    // The number before the run. If it is unchanged afterwards, the whitelist decided before the
    // suite was asked to validate the identity.
    const size_t validations = suite_.identityKinds.size();
    ORXNtpTime next;
    EXPECT_EQ(0, runRemote(PRES_PARTICIPANT_CREDENTIAL_KIND_IDENTITY, record, &next)) << logtest::allLogged();
    EXPECT_EQ((std::vector<std::string>{"ignore 7", "key revision"}), g_remoteActions);
    EXPECT_EQ(validations, suite_.identityKinds.size()) << "not validated";
    ASSERT_EQ(1u, suite_.securityEvents.size());
    // Built at run time because the local GUID differs between runs. The remote part is fixed:
    // 7.2.3 is the key {7, 2, 3} of the record.
    char expected[256];
    snprintf(expected, sizeof(expected),
             "3 ORX:Auth PRESParticipant_onInvalidRemoteIdentityByCredentialEvent: remote participant 7.2.3 identity "
             "status revoked by subject name whitelist for local participant %x.%x.%x",
             participant->guid.hostId, participant->guid.appId, participant->guid.instanceId);
    EXPECT_EQ(expected, suite_.securityEvents[0]);

    /* Named: validated and re-armed, nothing removed or ignored. */
    g_remoteActions.clear();
    // The second name in the list, which shows that the names are separated at the semicolon and
    // that the whole value is not compared as one.
    suite_.subjectNames.back().second = "CN=other";
    suite_.identityExpiration = {6000, 0};
    EXPECT_EQ(1, runRemote(PRES_PARTICIPANT_CREDENTIAL_KIND_IDENTITY, record, &next));
    EXPECT_EQ(6000, next.sec);
    EXPECT_TRUE(g_remoteActions.empty());

    /* A failed ignore fails the check. */
    suite_.subjectNames.back().second = "CN=bad";
    // With the operation gone, the ignore can't be carried out and the check reports a failure,
    // rather than leaving a remote in place unnoticed.
    operations_.ignoreRemoteParticipantBySubjectName = nullptr;
    EXPECT_EQ(0, runRemote(PRES_PARTICIPANT_CREDENTIAL_KIND_IDENTITY, record, &next));
    EXPECT_TRUE(logtest::logged("Ignore remote DP")) << logtest::allLogged();

    /* The removed ones: an identity the whitelist no longer allows. */
    g_remoteActions.clear();
    participant->removedIdentityList = PRESParticipantRemovedIdentityList_new();
    ASSERT_NE(participant->removedIdentityList, nullptr);
    const MIGRtpsGuidPrefix removed = {0x61, 2, 3};
    const MIGRtpsGuidPrefix zero = {0, 0, 0};
    ASSERT_EQ(1, PRESParticipant_addRemovedIdentity(participant, &removed, &good));
    // The zero prefix names no particular remote, so the listed identities are held against the
    // whitelist. "CN=good" is on it and nothing happens; after "CN=bad" is added, the same call
    // starts one key revision.
    EXPECT_EQ(1, PRESParticipant_triggerKeyRegenerationIfRemoteParticipantRemoved(participant, &zero, 0, worker_));
    EXPECT_TRUE(g_remoteActions.empty());
    ASSERT_EQ(1, PRESParticipant_addRemovedIdentity(participant, &removed, &bad));
    EXPECT_EQ(1, PRESParticipant_triggerKeyRegenerationIfRemoteParticipantRemoved(participant, &zero, 0, worker_));
    EXPECT_EQ((std::vector<std::string>{"key revision"}), g_remoteActions);
    // The test created this list, so it deletes it and clears the pointer. Otherwise the
    // participant's take-down would find a list that no longer exists.
    PRESParticipantRemovedIdentityList_delete(
        static_cast<PRESParticipantRemovedIdentityList *>(participant->removedIdentityList));
    participant->removedIdentityList = nullptr;
}

} // namespace

namespace {

/* The recently removed remote participants: a check of one whose record is
 * gone, or a revocation of a listed identity found by the revalidation of
 * the removed ones, starts a new key revision; nothing without the list or
 * for an unlisted prefix. The list keeps the newest entries. */
TEST_F(CredentialChecksTest, RemovedRemoteParticipantsTriggerKeyRegeneration)
{
    const MIGRtpsGuidPrefix removed = {0x51, 2, 3};
    const MIGRtpsGuidPrefix other = {0x52, 2, 3};
    const MIGRtpsGuidPrefix zero = {0, 0, 0};
    int identity = 0;
    // Without a list, adding reports 0 while the trigger still reports 1: having nothing to search
    // counts as success and starts no regeneration.
    EXPECT_EQ(0, PRESParticipant_addRemovedIdentity(participant, &removed, &identity)); /* no list yet */
    EXPECT_EQ(1, PRESParticipant_triggerKeyRegenerationIfRemoteParticipantRemoved(participant, &removed, 0, worker_));
    EXPECT_TRUE(g_remoteActions.empty());

    participant->removedIdentityList = PRESParticipantRemovedIdentityList_new();
    ASSERT_NE(participant->removedIdentityList, nullptr);
    ASSERT_EQ(1, PRESParticipant_addRemovedIdentity(participant, &removed, &identity));
    // A list exists now, but this prefix is not on it, so the call succeeds without a key
    // revision. The next call uses the listed prefix and gets one.
    EXPECT_EQ(1, PRESParticipant_triggerKeyRegenerationIfRemoteParticipantRemoved(participant, &other, 0, worker_));
    EXPECT_TRUE(g_remoteActions.empty());
    EXPECT_EQ(1, PRESParticipant_triggerKeyRegenerationIfRemoteParticipantRemoved(participant, &removed, 0, worker_));
    EXPECT_EQ((std::vector<std::string>{"key revision"}), g_remoteActions);

    /* The revalidation of the removed ones (no security record): a valid
     * identity changes nothing, any other answer regenerates. */
    g_remoteActions.clear();
    PRESParticipantRemoteCredentialCookie cookie;
    // The zeroed cookie has an empty security record and a zero prefix, the same form as the event
    // posted for the removed identities by the revalidation.
    memset(&cookie, 0, sizeof(cookie));
    cookie.kind = PRES_PARTICIPANT_CREDENTIAL_KIND_IDENTITY;
    cookie.participant = participant;
    // Starts at -1 so that the check for 0 proves the function really set it.
    int32_t rearm = -1;
    ORXNtpTime next = {};
    suite_.identityAnswer = 0;
    EXPECT_EQ(1,
              PRESParticipant_onInvalidRemoteIdentityByCredentialEvent(participant, &cookie, &rearm, &next, worker_));
    EXPECT_TRUE(g_remoteActions.empty());
    EXPECT_EQ(0, rearm);
    // Invalid, "not supported" and an unknown answer are treated alike. Each call starts a
    // revision of its own, hence three entries for three answers.
    for (int32_t answer : {1, 6, -1}) {
        suite_.identityAnswer = answer;
        EXPECT_EQ(
            1, PRESParticipant_onInvalidRemoteIdentityByCredentialEvent(participant, &cookie, &rearm, &next, worker_));
    }
    EXPECT_EQ((std::vector<std::string>{"key revision", "key revision", "key revision"}), g_remoteActions);
    // There is no whitelist in this test, so with validation switched off nothing can speak
    // against the listed identity and the count stays at 3.
    EXPECT_EQ(1, PRESParticipant_triggerKeyRegenerationIfRemoteParticipantRemoved(participant, &zero, 0, worker_));
    EXPECT_EQ(3u, g_remoteActions.size()) << "the zero prefix without validation finds nothing";

    /* A failed regeneration is only warned about. */
    g_remoteActions.clear();
    // The return value stays 1 here, unlike the check of a present remote, where the same failure
    // makes the check return 0.
    g_keyRevisionAnswer = 0;
    EXPECT_EQ(1, PRESParticipant_triggerKeyRegenerationIfRemoteParticipantRemoved(participant, &removed, 0, worker_));
    EXPECT_TRUE(logtest::logged("trigger key regeneration (finding one removed identity).")) << logtest::allLogged();

    /* The oldest entry makes room. */
    for (uint32_t i = 0; i < PRES_PARTICIPANT_REMOVED_IDENTITY_CAPACITY; ++i) {
        // Hosts from 0x100 on can't collide with 0x51. The list already holds that entry, so
        // adding as many as its capacity pushes out exactly the oldest, the one the next trigger
        // looks for.
        const MIGRtpsGuidPrefix p = {0x100 + i, 2, 3};
        ASSERT_EQ(1, PRESParticipant_addRemovedIdentity(participant, &p, &identity));
    }
    g_remoteActions.clear();
    // Back to success, so that the empty action list below comes from the missing entry and has
    // nothing to do with the failure tested before.
    g_keyRevisionAnswer = 1;
    EXPECT_EQ(1, PRESParticipant_triggerKeyRegenerationIfRemoteParticipantRemoved(participant, &removed, 0, worker_));
    EXPECT_TRUE(g_remoteActions.empty());
    PRESParticipantRemovedIdentityList_delete(
        static_cast<PRESParticipantRemovedIdentityList *>(participant->removedIdentityList));
    participant->removedIdentityList = nullptr;
}

} // namespace
