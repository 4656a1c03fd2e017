/* The participant's inconsistent-topic events and its listener: where a
 * topic's inconsistent-topic status goes (its own listener, the
 * participant listener, no one), the two events on a real event thread,
 * and what setting the participant listener stores and posts - including
 * the three local credential validations on the local credential thread
 * and the refusal when the plug-ins support identity-status validation but
 * the participant has no such thread. */
#include "pres/participant/ParticipantTopicEvents.h"

#include <gtest/gtest.h>

#include <atomic>

#include <string.h>

#include <mutex>
#include <vector>

#include "clock/Clock.h"
#include "commend/facade/ProtocolService.h"
#include "event/activeGenerator/ActiveGenerator.h"
#include "pres/eventThread/EventThread.h"
#include "pres/participant/LocalTypeTestSupport.h"
#include "pres/participant/ParticipantCredential.h"
#include "pres/participant/ParticipantEnable.h"
#include "pres/participant/ParticipantListener.h"
#include "support/Poll.h"
#include "support/SecuritySuiteStandIn.h"

namespace {

using namespace localtypetest;
using testsupport::pollUntil;

/* Every onInconsistentTopic call, from whichever listener. */
struct Reports {
    // Holds one listener call. The status is stored by value because the callback receives just a
    // pointer to it, while the listener and topic are kept as addresses so that tests can compare
    // identity.
    struct Call {
        const PRESTopicListener *listener;
        PRESTopic *topic;
        PRESInconsistentTopicStatus status;
    };
    // Guards calls, which the event thread appends to while the test thread counts and reads. Both
    // are static because the callback is a plain function with no fixture to reach, so they
    // outlive a test and SetUp has to reset them.
    static inline std::mutex mutex;
    static inline std::vector<Call> calls;
    // Serves as the callback of the topic listener and of the participant listener alike. The
    // recorded listener address is what tells the two apart: &topicListener_ against
    // &participantListener_.topicListener.
    static void on(const PRESTopicListener *listener, PRESTopic *topic, const PRESInconsistentTopicStatus *status,
                   VRAKWorker *)
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back({listener, topic, *status});
    }
    static size_t count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return calls.size();
    }
    // Returns a snapshot, so a caller can index and loop without holding the lock while the event
    // thread may still append.
    static std::vector<Call> copy()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
    static void reset()
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.clear();
    }
};

/* The cookies the local credential thread received, in order. */
struct CredentialEvents {
    // Guards cookies, written on the local credential thread and read by the test thread. As with
    // the reports, the state is static and SetUp clears it.
    static inline std::mutex mutex;
    static inline std::vector<PRESParticipantLocalCredentialCookie> cookies;
    // Takes the place of the handler that would validate credentials: it records what was posted
    // and returns 0, so a test sees the posted cookies and their order without any validation
    // being run.
    static int32_t on(const ORXEventListener *, ORXNtpTime *, ORXNtpTime *, const ORXNtpTime *, const ORXNtpTime *,
                      const ORXNtpTime *, const ORXEventCookie *cookie, VRAKWorker *) noexcept
    {
        PRESParticipantLocalCredentialCookie c;
        // The payload arrives as raw bytes in the event cookie. Copying it into a typed local
        // avoids reading the struct through a pointer of another type or alignment.
        memcpy(&c, cookie->u.bytes, sizeof(c));
        std::lock_guard<std::mutex> lock(mutex);
        cookies.push_back(c);
        return 0;
    }
    static size_t count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return cookies.size();
    }
};

// Fills the handler slot of the facade thread. It has nothing to do because the events these tests
// post there name their own listener, such as the participant's eventListeners[0].
int32_t onUnusedEvent(const ORXEventListener *, ORXNtpTime *, ORXNtpTime *, const ORXNtpTime *, const ORXNtpTime *,
                      const ORXNtpTime *, const ORXEventCookie *, VRAKWorker *) noexcept
{
    return 0;
}

// Gives each test an enabled participant whose facade posts to a real event thread running on a
// mock clock. The local credential thread is not started here: a test that needs it starts
// localThread_ itself, and TearDown stops whichever threads were started. Handlers can be driven
// in two ways, directly through invoke or by posting and then polling the recorded calls.
class ParticipantTopicEventsTest : public LocalTypeTest {
protected:
    void SetUp() override
    {
        LocalTypeTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone. Without this check
        // the code below would go on with a participant that may be null.
        if (HasFatalFailure()) return;
        Reports::reset();
        {
            std::lock_guard<std::mutex> lock(CredentialEvents::mutex);
            CredentialEvents::cookies.clear();
        }
        // The registered plug-in is built on this type code, so the fixture keeps it and destroys
        // it last in TearDown, after the base class has taken the participant down.
        point_ = structOf("Point", {{"x", longType()}});
        ASSERT_EQ(registerType(PluginStandIn::plugin(point_, "Point"), "Point"), PRES_RETURN_OK);
        ORXMockClockProperty clockProperty = {1, 0};
        clock_ = ORXMockClock_new(&clockProperty);
        ASSERT_NE(clock_, nullptr);
        const ORXNtpTime start = {1000, 0};
        ASSERT_EQ(ORXMockClock_setTime(clock_, &start), 1);
        ASSERT_TRUE(startThread(&facadeThread_, "tstPTop", onUnusedEvent, 0));
        // Posts made through participant->facade go to the generator of this thread, so the thread
        // has to be started before the generator's address can be taken.
        facade_.eventGenerator = &facadeThread_.generator->parent;
        participant->facade = &facade_;
        // Sets up the participant's event listeners, the first of which the tests pass to the
        // handler and to the generator.
        PRESParticipant_fillEventListeners(participant);
        // The state is set directly instead of enabling the participant. In the created state the
        // invocation handler does nothing and setting a listener posts nothing, so most tests need
        // the enabled state.
        participant->state = PRES_PARTICIPANT_STATE_ENABLED;
        participantListener_.onInvalidLocalCredential = nullptr;
        // Both listeners share one callback, so a test counts all reports in one place and tells
        // their origin by the listener address.
        participantListener_.topicListener.onInconsistentTopic = Reports::on;
        topicListener_.onInconsistentTopic = Reports::on;
    }

    void TearDown() override
    {
        // The threads stop first, so that no handler runs while the topics, the participant and
        // the clock they use are being taken down.
        stopThread(&facadeThread_);
        stopThread(&localThread_);
        // The participant is null when SetUp failed early. Otherwise its pointers into the fixture
        // are cleared before the base class destroys it.
        if (participant != nullptr) {
            participant->facade = nullptr;
            participant->localCredentialThread = nullptr;
            // The plug-in suite is a local variable of the test body and is already gone here, so
            // the pointer must not be followed any more.
            participant->security.pluginSuite = nullptr;
            participant->listener = nullptr;
            // Topics go before the base TearDown, which destroys the participant record and tables
            // that they depend on.
            destroyTopics();
        }
        LocalTypeTest::TearDown();
        // The clock is deleted after the threads that were started with it have ended and the
        // participant is gone.
        if (clock_ != nullptr) ORXMockClock_delete(clock_);
        ORXXCdrTypeCode_destroyTypeCode(point_);
    }

    // Starts an event thread whose handler is onEvent and whose cookies carry cookieLength bytes;
    // true when the initialization returned 1. The caller must pair it with stopThread.
    bool startThread(PRESEventThread *thread, const char *name, ORXEventListenerOnEventFunction onEvent,
                     int32_t cookieLength)
    {
        ORXEventActiveGeneratorProperty property = ORX_EVENT_ACTIVE_GENERATOR_PROPERTY_DEFAULT;
        // With a longest sleep of 5 milliseconds the generator looks for work often, which keeps
        // the polling in the tests short.
        ORXNtpTime_packFromMillisec(&property.maximumSleep, 5);
        return PRESEventThread_initializeWithFacade(thread, name, factory_, nullptr, clock_, nullptr, &property,
                                                    onEvent, nullptr, cookieLength, worker_) == 1;
    }

    void stopThread(PRESEventThread *thread)
    {
        // The thread structs start zeroed, so a null generator means that the thread was never
        // started. That lets TearDown call this for both threads without knowing which the test
        // used.
        if (thread->generator == nullptr) return;
        const ORXNtpTime limit = {10, 0};
        // Shutdown is requested, then awaited for at most 10 seconds, and only then is the thread
        // finalized. EXPECT is used so that a failed step is reported but the later ones still
        // run.
        EXPECT_EQ(PRESEventThread_shutdown(thread, worker_), 1);
        EXPECT_EQ(PRESEventThread_waitForShutdown(thread, &limit), 1);
        EXPECT_EQ(PRESEventThread_finalize(thread), 1);
    }

    // The endpoint counts are left as they are, since the tests here make no endpoints.
    void destroyTopics() { participanttest::destroyEveryTopic(participant, worker_); }

    /* An enabled topic with pending inconsistent-topic changes. */
    PRESTopic *inconsistentTopic(const char *name, uint32_t objectId, int changes = 1)
    {
        // The topic is created, enabled, then counted up changes times. Where a count goes depends
        // on the listeners at that moment: with none set the changes stay pending, but with a
        // participant listener that has the bit, counting already posts a report. Tests that want
        // pending changes therefore call this before they set a listener.
        PRESReturnCode_t reason = 0;
        PRESTopic *t = PRESParticipant_createTopic(participant, &reason, nullptr, name, "Point", objectId, nullptr,
                                                   nullptr, 0, worker_);
        EXPECT_NE(t, nullptr) << logtest::allLogged();
        // ASSERT cannot be used in a function that returns a value, so the failure is recorded
        // above and null is returned for the caller to check.
        if (t == nullptr) return nullptr;
        EXPECT_EQ(PRESTopic_enable(t, nullptr, worker_), 1);
        for (int i = 0; i < changes; ++i) {
            EXPECT_EQ(PRESParticipant_incrementInconsistentTopicCount(participant, &t->localTopicWR, worker_), 1);
        }
        return t;
    }

    PRESInconsistentTopicStatus statusOf(PRESTopic *t)
    {
        // The -1 values make a read that wrote nothing stand out from a real status of zero. The 0
        // in the call below reads without clearing the change, so looking at a status does not
        // disturb what is tested; passing 1 clears it.
        PRESInconsistentTopicStatus status = {-1, -1};
        EXPECT_EQ(PRESTopic_getInconsistentTopicStatus(t, &status, 0, worker_), 1);
        return status;
    }

    /* Runs the invocation handler for t on this thread. */
    void invoke(PRESTopic *t)
    {
        ORXEventCookie cookie = {};
        // The cookie carries just the weak reference of the topic's record, not the topic pointer.
        // The handler has to look the record up, so a destroyed topic can be detected.
        memcpy(cookie.u.bytes, &t->localTopicWR, sizeof(t->localTopicWR));
        ORXNtpTime newTime = {0, 0};
        ORXNtpTime newSnooze = {0, 0};
        const ORXNtpTime zero = {0, 0};
        // No other argument names the participant, so the handler has to get to it through this
        // listener entry.
        auto *listener = reinterpret_cast<ORXEventListener *>(&participant->eventListeners[0]);
        EXPECT_EQ(PRESParticipant_onInvokeInconsistentTopicListenerEvent(listener, &newTime, &newSnooze, &zero, &zero,
                                                                         &zero, &cookie, worker_),
                  0)
            << "never re-arms";
    }

    ORXCdrTypeCode *point_ = nullptr;
    ORXClock *clock_ = nullptr;
    // Zero initialization matters for both threads: a null generator marks one that was not
    // started.
    PRESEventThread facadeThread_ = {};
    PRESEventThread localThread_ = {};
    COMMENDFacade facade_ = {};
    PRESParticipantListener participantListener_ = {};
    PRESTopicListener topicListener_ = {};
};

// Drives the handler directly for each combination of listeners and masks. Each case uses its own
// topic with two pending changes, then checks who was told, whether the change was cleared, and
// what the status condition shows.
TEST_F(ParticipantTopicEventsTest, TheStatusGoesToTheTopicListenerThenTheParticipantListenerOrNoOne)
{
    // The topic's own mask decides first. If its bit is set the status stays with the topic, even
    // with no listener there: OwnMaskNoListener expects 0 although the participant listener has
    // the bit. If the bit is clear, as in OwnListenerNoBit, the participant listener is asked, and
    // it needs both a listener and its own bit. HiddenKind differs from the reported cases by its
    // object id and reaches no one.
    struct Case {
        const char *name;
        uint32_t objectId;
        bool topicListener;
        uint32_t topicMask;
        bool participantListener;
        uint32_t participantMask;
        int expected; /* 0 no one, 1 the topic's listener, 2 the participant's */
    };
    /* clang-format off */
    const Case cases[] = {
        {"OwnListener",        0x0A, true,  0x1, true,  0x1, 1},
        {"OwnMaskNoListener",  0x0A, false, 0x1, true,  0x1, 0},
        {"OwnListenerNoBit",   0x0A, true,  0x0, true,  0x1, 2},
        {"ParticipantNoBit",   0x0A, false, 0x0, true,  0x0, 0},
        {"NoParticipant",      0x0A, false, 0x0, false, 0x1, 0},
        {"HiddenKind",         0x3F, false, 0x0, true,  0x1, 0},
    };
    /* clang-format on */
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Reports::reset();
        participant->listener = nullptr; /* the counting reports to no one */
        PRESTopic *t = inconsistentTopic(c.name, c.objectId, 2);
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(PRESTopic_setListener(t, nullptr, c.topicListener ? &topicListener_ : nullptr, c.topicMask, worker_),
                  1);
        // The fields are written directly because PRESParticipant_setListener would itself post a
        // report for pending topics.
        participant->listener = c.participantListener ? &participantListener_ : nullptr;
        participant->listenerMask = c.participantMask;
        invoke(t);
        const std::vector<Reports::Call> calls = Reports::copy();
        ASSERT_EQ(calls.size(), c.expected == 0 ? 0u : 1u);
        if (c.expected != 0) {
            EXPECT_EQ(calls[0].listener, c.expected == 1 ? &topicListener_ : &participantListener_.topicListener);
            EXPECT_EQ(calls[0].topic, t);
            EXPECT_EQ(calls[0].status.totalCount, 2);
            EXPECT_EQ(calls[0].status.totalCountChange, 2) << "the status as it was before the reset";
        }
        EXPECT_EQ(statusOf(t).totalCountChange, c.expected == 0 ? 2 : 0) << "cleared only when reported";
        /* The condition is told in every case, and whether a listener took
         * the status: without a wait set, a taken status clears it. */
        EXPECT_EQ(t->statusCondition.parent.triggerValue, c.expected == 0 ? 1 : 0);
        // After a report the change is 0, so there is nothing left to tell. In the cases that
        // expect 0 the change is still 2, but there is still no one to take it.
        invoke(t);
        EXPECT_EQ(Reports::count(), calls.size()) << "a reported change is not reported again";
    }
}

TEST_F(ParticipantTopicEventsTest, TheInvocationDoesNothingBeforeEnableOrForATopicThatIsGone)
{
    PRESTopic *t = inconsistentTopic("T", 0x0A);
    ASSERT_NE(t, nullptr);
    // Set after the topic was counted, so the counting posted nothing. Listener and mask would
    // both accept the status, which leaves the participant's state as the sole reason that no
    // report follows.
    participant->listener = &participantListener_;
    participant->listenerMask = PRES_PARTICIPANT_INCONSISTENT_TOPIC_STATUS;
    participant->state = PRES_PARTICIPANT_STATE_CREATED;
    invoke(t);
    EXPECT_EQ(Reports::count(), 0u);
    EXPECT_EQ(statusOf(t).totalCountChange, 1);

    participant->state = PRES_PARTICIPANT_STATE_ENABLED;
    // Destroying the topic ends the life of t, so a copy is kept. The invoke helper needs just the
    // weak reference from it.
    PRESTopic gone = *t;
    PRESReturnCode_t reason = 0;
    int32_t destroyed = 0;
    ASSERT_EQ(PRESParticipant_destroyTopic(participant, &reason, &destroyed, t, worker_), 1);
    // Runs the database cleanup before the handler is tried, so that it meets a reference whose
    // record is gone. This must end quietly, without a report or a logged error.
    env.cleanup(worker_);
    invoke(&gone);
    EXPECT_EQ(Reports::count(), 0u);
    EXPECT_FALSE(logtest::logged("ERROR")) << logtest::allLogged();
}

TEST_F(ParticipantTopicEventsTest, PostedInvocationReachesTheListenerOnTheEventThread)
{
    PRESTopic *t = inconsistentTopic("T", 0x0A);
    ASSERT_NE(t, nullptr);
    // The listener is set after the count, so the one report expected below comes from the event
    // posted by hand.
    participant->listener = &participantListener_;
    participant->listenerMask = PRES_PARTICIPANT_INCONSISTENT_TOPIC_STATUS;
    PRESParticipantInconsistentTopicCookie c = {t->localTopicWR};
    ORXEventCookie cookie = {};
    memcpy(cookie.u.bytes, &c, sizeof(c));
    const ORXNtpTime zero = {0, 0};
    ASSERT_EQ(ORXEventGenerator_postEvent(facade_.eventGenerator, &zero, &zero,
                                          reinterpret_cast<ORXEventListener *>(&participant->eventListeners[0]),
                                          &cookie, 0, nullptr),
              1);
    ASSERT_TRUE(pollUntil([] { return Reports::count() == 1; }));
    EXPECT_EQ(Reports::copy()[0].topic, t);
}

// Uses three topics with 1, 3 and 0 pending changes to show that setting the listener reports per
// topic, not per change, and that repeating the call does not repeat reports.
TEST_F(ParticipantTopicEventsTest, SettingTheListenerWithTheBitReportsEveryPendingTopicOnce)
{
    PRESTopic *own = inconsistentTopic("Own", 0x0A);
    PRESTopic *plain = inconsistentTopic("Plain", 0x0A, 3);
    PRESTopic *quiet = inconsistentTopic("Quiet", 0x0A, 0);
    ASSERT_TRUE(own != nullptr && plain != nullptr && quiet != nullptr);
    // Own already has a waiting change, so giving it a listener may post a report before the
    // participant's walk does. The handlers run on the one facade thread, so whichever comes
    // second finds the change cleared.
    ASSERT_EQ(PRESTopic_setListener(own, nullptr, &topicListener_, PRES_TOPIC_INCONSISTENT_TOPIC_STATUS, worker_), 1);
    ASSERT_EQ(PRESParticipant_setListener(participant, &participantListener_,
                                          PRES_PARTICIPANT_INCONSISTENT_TOPIC_STATUS, worker_),
              1);
    EXPECT_EQ(participant->listener, &participantListener_);
    EXPECT_EQ(participant->listenerMask, PRES_PARTICIPANT_INCONSISTENT_TOPIC_STATUS);
    // Two reports are Own and Plain; Quiet has no change and adds none.
    ASSERT_TRUE(pollUntil([] { return Reports::count() == 2; }));
    ASSERT_EQ(PRESParticipant_setListener(participant, &participantListener_,
                                          PRES_PARTICIPANT_INCONSISTENT_TOPIC_STATUS, worker_),
              1);
    /* A third topic made afterwards and posted once shows the second walk ran. */
    PRESTopic *late = inconsistentTopic("Late", 0x0A);
    // The participant listener is in place by now, so counting Late already posts its report.
    // Together with the setting below it must still be told once, which brings the total from 2 to
    // 3.
    ASSERT_NE(late, nullptr);
    ASSERT_EQ(PRESParticipant_setListener(participant, &participantListener_,
                                          PRES_PARTICIPANT_INCONSISTENT_TOPIC_STATUS, worker_),
              1);
    ASSERT_TRUE(pollUntil([] { return Reports::count() == 3; }));
    int ownCalls = 0;
    int plainCalls = 0;
    int lateCalls = 0;
    for (const Reports::Call &call : Reports::copy()) {
        lateCalls += call.topic == late ? 1 : 0;
        // A call through the wrong listener adds 100 instead of 1, so it cannot pass for the
        // single expected call. One right and one wrong call give 101, while a repeated right call
        // gives 2.
        if (call.topic == own) ownCalls += call.listener == &topicListener_ ? 1 : 100;
        if (call.topic == plain) {
            plainCalls += call.listener == &participantListener_.topicListener ? 1 : 100;
            EXPECT_EQ(call.status.totalCountChange, 3);
        }
        EXPECT_NE(call.topic, quiet) << "a topic without a change is not reported";
    }
    EXPECT_EQ(ownCalls, 1);
    EXPECT_EQ(plainCalls, 1);
    EXPECT_EQ(lateCalls, 1) << "the second walk reported nothing again";
}

TEST_F(ParticipantTopicEventsTest, ListenerStoredWithoutPostingBeforeEnableOrWhenNull)
{
    participant->facade = nullptr; /* a post would fail */
    participant->state = PRES_PARTICIPANT_STATE_CREATED;
    // Both bits are accepted in the created state although there is neither a facade nor a
    // credential thread: the listener is just stored.
    const uint32_t all = PRES_PARTICIPANT_INCONSISTENT_TOPIC_STATUS | PRES_PARTICIPANT_INVALID_LOCAL_CREDENTIAL_STATUS;
    EXPECT_EQ(PRESParticipant_setListener(participant, &participantListener_, all, worker_), 1);
    EXPECT_EQ(participant->listener, &participantListener_);
    EXPECT_EQ(participant->listenerMask, all);

    participant->state = PRES_PARTICIPANT_STATE_ENABLED;
    // With a null listener the mask is still stored, but nothing is posted, so the null facade
    // does no harm even in the enabled state.
    EXPECT_EQ(PRESParticipant_setListener(participant, nullptr, PRES_PARTICIPANT_INCONSISTENT_TOPIC_STATUS, worker_),
              1);
    EXPECT_EQ(participant->listener, nullptr);
    EXPECT_EQ(participant->listenerMask, PRES_PARTICIPANT_INCONSISTENT_TOPIC_STATUS);

    // No topic exists in this test, so the failure shows that the post does not depend on a topic
    // with a pending change.
    EXPECT_EQ(PRESParticipant_setListener(participant, &participantListener_,
                                          PRES_PARTICIPANT_INCONSISTENT_TOPIC_STATUS, worker_),
              0)
        << "no event generator to post on";
    EXPECT_TRUE(logtest::logged("Notify inconsistent topic event.")) << logtest::allLogged();
}

TEST_F(ParticipantTopicEventsTest, TheCredentialBitPostsThreeValidationsOnTheLocalThreadInOrder)
{
    securitysuite::StandIn suite;
    participant->security.pluginSuite = &suite.suite;
    // The thread's handler records the cookies, and its cookie length must fit the credential
    // cookie that the handler copies out.
    ASSERT_TRUE(
        startThread(&localThread_, "tstPLCr", CredentialEvents::on, PRES_PARTICIPANT_LOCAL_CREDENTIAL_COOKIE_LENGTH));
    // Must be set before the listener: when the suite supports identity-status validation and
    // there is no such thread, setting the credential bit is refused.
    participant->localCredentialThread = &localThread_;
    ASSERT_EQ(PRESParticipant_setListener(participant, &participantListener_,
                                          PRES_PARTICIPANT_INVALID_LOCAL_CREDENTIAL_STATUS, worker_),
              1)
        << logtest::allLogged();
    // Setting the listener asked the suite about identity-status validation, whose answer decides
    // whether the thread is required.
    EXPECT_EQ(suite.lastValidationKind, PRES_SECURITY_VALIDATION_KIND_IDENTITY_STATUS);
    ASSERT_TRUE(pollUntil([] { return CredentialEvents::count() == 3; }));
    // Held to the end of the test because the loop reads the vector in place, not through a copy.
    std::lock_guard<std::mutex> lock(CredentialEvents::mutex);
    const uint32_t kinds[] = {PRES_PARTICIPANT_CREDENTIAL_KIND_IDENTITY,
                              PRES_PARTICIPANT_CREDENTIAL_KIND_IDENTITY_STATUS,
                              PRES_PARTICIPANT_CREDENTIAL_KIND_PERMISSIONS};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(CredentialEvents::cookies[i].kind, kinds[i]);
        EXPECT_EQ(CredentialEvents::cookies[i].action, (uint32_t)PRES_PARTICIPANT_CREDENTIAL_ACTION_VALIDATE);
        EXPECT_EQ(CredentialEvents::cookies[i].participant, participant);
        EXPECT_EQ(CredentialEvents::cookies[i].token.manager, nullptr);
    }
}

// Runs each mask on one participant and checks both counts exactly: first that the expected calls
// arrive, then that no more follow within 60 milliseconds.
TEST_F(ParticipantTopicEventsTest, EachMaskBitStartsExactlyItsOwnCallbacks)
{
    securitysuite::StandIn suite;
    participant->security.pluginSuite = &suite.suite;
    ASSERT_TRUE(
        startThread(&localThread_, "tstPLCr", CredentialEvents::on, PRES_PARTICIPANT_LOCAL_CREDENTIAL_COOKIE_LENGTH));
    participant->localCredentialThread = &localThread_;
    // A lambda can become a plain function pointer only if it captures nothing, so the counter is
    // static. It is set to 0 again in case the test runs more than once in a process.
    static std::atomic<int> notices{0};
    notices = 0;
    participantListener_.onInvalidLocalCredential =
        [](PRESParticipant *, const PRESParticipantInvalidLocalCredentialNotice *, VRAKWorker *) { ++notices; };
    struct Case {
        uint32_t mask;
        size_t reports;
        size_t validations;
    };
    const Case cases[] = {
        {0, 0, 0},
        {PRES_PARTICIPANT_INCONSISTENT_TOPIC_STATUS, 1, 0},
        {PRES_PARTICIPANT_INVALID_LOCAL_CREDENTIAL_STATUS, 0, 3},
        {PRES_PARTICIPANT_INCONSISTENT_TOPIC_STATUS | PRES_PARTICIPANT_INVALID_LOCAL_CREDENTIAL_STATUS, 1, 3},
        {0x2u, 0, 0}, /* a bit this system does not use */
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mask);
        // Topics from earlier cases stay until TearDown, so each case needs a name of its own.
        const std::string name = "Pending" + std::to_string(n++);
        /* Counting an inconsistency under the last case's mask would post
         * a report that may arrive after the reset below. */
        ASSERT_EQ(PRESParticipant_setListener(participant, nullptr, 0, worker_), 1) << logtest::allLogged();
        PRESTopic *t = inconsistentTopic(name.c_str(), 0x0A);
        ASSERT_NE(t, nullptr);
        Reports::reset();
        {
            std::lock_guard<std::mutex> lock(CredentialEvents::mutex);
            CredentialEvents::cookies.clear();
        }
        ASSERT_EQ(PRESParticipant_setListener(participant, &participantListener_, c.mask, worker_), 1)
            << logtest::allLogged();
        // The mask is stored as given, including the bit 0x2 that starts nothing.
        EXPECT_EQ(participant->listenerMask, c.mask);
        // For a case that expects nothing the condition would hold at once, so there is no point
        // in polling; the wait below does the checking.
        if (c.reports + c.validations > 0) {
            EXPECT_TRUE(
                pollUntil([&] { return Reports::count() == c.reports && CredentialEvents::count() == c.validations; }));
        }
        /* Nothing more arrives. */
        EXPECT_FALSE(
            pollUntil([&] { return Reports::count() > c.reports || CredentialEvents::count() > c.validations; },
                      std::chrono::milliseconds(60)));
        // The topics here have no listener of their own, so each report must come through the
        // participant's.
        for (const Reports::Call &call : Reports::copy()) EXPECT_EQ(call.listener, &participantListener_.topicListener);
        /* Clear what is left unreported before the next mask. */
        PRESInconsistentTopicStatus status;
        // Passing 1 clears the change. Otherwise Pending0, which mask 0 leaves unreported, would
        // be reported along with Pending1 in the next case and give 2 reports instead of 1.
        EXPECT_EQ(PRESTopic_getInconsistentTopicStatus(t, &status, 1, worker_), 1);
    }
    EXPECT_EQ(notices.load(), 0) << "setting the mask gives no notice by itself";
}

TEST_F(ParticipantTopicEventsTest, WithoutALocalCredentialThreadTheCredentialBitIsRefusedAndNothingStored)
{
    securitysuite::StandIn suite;
    participant->security.pluginSuite = &suite.suite;
    participant->listener = nullptr;
    // A mask that differs from zero and from the one requested below, so the test can tell an
    // untouched field from one that was cleared or overwritten.
    participant->listenerMask = 0x4;
    // Both bits are requested to show that the call is refused as a whole: the inconsistent-topic
    // bit, which needs no credential thread, is not stored either.
    const uint32_t mask = PRES_PARTICIPANT_INVALID_LOCAL_CREDENTIAL_STATUS | PRES_PARTICIPANT_INCONSISTENT_TOPIC_STATUS;
    EXPECT_EQ(PRESParticipant_setListener(participant, &participantListener_, mask, worker_), 0);
    EXPECT_EQ(participant->listener, nullptr);
    EXPECT_EQ(participant->listenerMask, 0x4u);
    EXPECT_TRUE(logtest::logged("Your Security Plugins do not enable key revisions.")) << logtest::allLogged();

    /* Plug-ins without identity-status validation: the bit is stored, nothing posted for it. */
    suite.identityStatusAnswer = PRES_SECURITY_VALIDATION_NOT_SUPPORTED;
    EXPECT_EQ(PRESParticipant_setListener(participant, &participantListener_,
                                          PRES_PARTICIPANT_INVALID_LOCAL_CREDENTIAL_STATUS, worker_),
              1);
    EXPECT_EQ(participant->listener, &participantListener_);
    EXPECT_EQ(participant->listenerMask, PRES_PARTICIPANT_INVALID_LOCAL_CREDENTIAL_STATUS);

    /* Posting by hand without the thread fails and says why. */
    logtest::clearCaptured();
    EXPECT_EQ(PRESParticipant_postLocalCredentialEvent(participant, PRES_PARTICIPANT_CREDENTIAL_KIND_IDENTITY,
                                                       PRES_PARTICIPANT_CREDENTIAL_ACTION_VALIDATE, nullptr, worker_),
              0);
    EXPECT_TRUE(logtest::logged("no local credential thread")) << logtest::allLogged();
    // The suite still answers that identity-status validation is not supported, so this returns 1
    // even without the thread, unlike the identity post above.
    EXPECT_EQ(PRESParticipant_postIdentityStatusValidationEvent(participant, worker_), 1) << "nothing to do";
}

} // namespace

namespace {

/* The attached service as enable-all reaches it. */
struct ServiceStandIn {
    // The first member is handed back to enableAll as its service argument, which is how the
    // static function finds this object. Since it holds the object's own address, a copy would
    // still lead to the original.
    PRESParticipantServiceOperations operations = {this, enableAll, {}, nullptr, nullptr};
    int calls = 0;
    PRESReturnCode_t answer = PRES_RETURN_OK;
    // Counts the call and passes on the configured answer as the reason, on success too. It
    // returns 1 just for PRES_RETURN_OK.
    static int32_t enableAll(void *service, PRESReturnCode_t *failReason, VRAKWorker *)
    {
        auto *self = static_cast<ServiceStandIn *>(service);
        ++self->calls;
        *failReason = self->answer;
        return self->answer == PRES_RETURN_OK ? 1 : 0;
    }
};

// Runs enable-all four times: with topic B broken, with a refusing service, with all well, and
// with no service attached.
TEST_F(ParticipantTopicEventsTest, EnableAllEnablesEveryTopicThenTheServiceAndGoesOnPastAFailingTopic)
{
    PRESReturnCode_t reason = 0;
    PRESTopic *topics[3] = {};
    const char *names[3] = {"A", "B", "C"};
    for (int i = 0; i < 3; ++i) {
        // Created directly and not through inconsistentTopic, which would enable the topic.
        topics[i] = PRESParticipant_createTopic(participant, &reason, nullptr, names[i], "Point", 0x0A, nullptr,
                                                nullptr, 0, worker_);
        ASSERT_NE(topics[i], nullptr);
        ASSERT_NE(topics[i]->state, PRES_TOPIC_STATE_ENABLED);
    }
    ServiceStandIn service;
    participant->serviceOperations = &service.operations;

    /* B's record names a local type that is gone: it cannot be paired. */
    VRAKCursor *cursor =
        PRESParticipant_startCursor(participant->localTopicCursor, PRES_LOCAL_TOPIC_TABLE_NAME, 0, "test", worker_);
    ASSERT_NE(cursor, nullptr);
    ASSERT_EQ(VRAKCursor_gotoWeakReference(cursor, nullptr, &topics[1]->localTopicWR), 1);
    // The read-only area of a local topic record begins with the weak reference to its local type.
    // The const is cast away so that the test can spoil this reference and restore it later.
    auto *localTypeWR =
        const_cast<VRAKWeakReference *>(static_cast<const VRAKWeakReference *>(VRAKCursor_getReadOnlyAreaFnc(cursor)));
    VRAKCursor_finish(cursor);
    ASSERT_NE(localTypeWR, nullptr);
    const VRAKWeakReference kept = *localTypeWR;
    // A generation that no longer matches makes the reference stale, as if the local type had been
    // removed.
    localTypeWR->generation += 1000;

    // B fails in the middle, yet C after it is enabled and the service is called. The failure
    // shows in the return value and the reason.
    EXPECT_EQ(PRESParticipant_enableAllEntities(participant, &reason, worker_), 0);
    EXPECT_NE(reason, PRES_RETURN_OK);
    EXPECT_EQ(topics[0]->state, PRES_TOPIC_STATE_ENABLED);
    EXPECT_NE(topics[1]->state, PRES_TOPIC_STATE_ENABLED);
    EXPECT_EQ(topics[2]->state, PRES_TOPIC_STATE_ENABLED);
    EXPECT_EQ(service.calls, 1) << "the service is enabled also after a failing topic";
    EXPECT_TRUE(logtest::logged("!enable localTopic")) << logtest::allLogged();

    *localTypeWR = kept;
    service.answer = PRES_RETURN_NOT_ENABLED;
    // With B's reference restored the topics all succeed, and A and C being enabled already does
    // no harm. The 0 now comes from the service alone.
    EXPECT_EQ(PRESParticipant_enableAllEntities(participant, &reason, worker_), 0);
    EXPECT_EQ(reason, PRES_RETURN_NOT_ENABLED) << "the service's fail reason";
    EXPECT_EQ(topics[1]->state, PRES_TOPIC_STATE_ENABLED);
    EXPECT_EQ(service.calls, 2);

    service.answer = PRES_RETURN_OK;
    EXPECT_EQ(PRESParticipant_enableAllEntities(participant, &reason, worker_), 1);
    EXPECT_EQ(reason, PRES_RETURN_OK);
    // Detaches the local service. The call below also shows that the fail reason may be null.
    participant->serviceOperations = nullptr;
    EXPECT_EQ(PRESParticipant_enableAllEntities(participant, nullptr, worker_), 1) << "no service attached";
}

// Covers what counting does by itself, with the three ways a status can go: the topic's own
// listener, the participant listener, or the condition when no listener takes it.
TEST_F(ParticipantTopicEventsTest, CountingPostsTheReportWhenAListenerTakesItElseTriggersTheCondition)
{
    PRESTopic *own = inconsistentTopic("Own", 0x0A, 0);
    PRESTopic *hidden = inconsistentTopic("Hidden", 0x3F, 0);
    PRESTopic *plain = inconsistentTopic("Plain", 0x0A, 0);
    ASSERT_TRUE(own != nullptr && hidden != nullptr && plain != nullptr);
    // The bit and listener are set while no change is pending, so the first report must come from
    // the count below.
    ASSERT_EQ(PRESTopic_setListener(own, nullptr, &topicListener_, PRES_TOPIC_INCONSISTENT_TOPIC_STATUS, worker_), 1);
    EXPECT_EQ(Reports::count(), 0u) << "nothing pending, nothing posted";

    ASSERT_EQ(PRESParticipant_incrementInconsistentTopicCount(participant, &own->localTopicWR, worker_), 1);
    ASSERT_TRUE(pollUntil([] { return Reports::count() == 1; })) << "reported on the event thread";
    EXPECT_EQ(Reports::copy()[0].listener, &topicListener_);
    EXPECT_EQ(Reports::copy()[0].status.totalCountChange, 1);

    /* The participant listener takes the status of a topic without a mask
     * bit, but never of the hidden kind. */
    participant->listener = &participantListener_;
    participant->listenerMask = PRES_PARTICIPANT_INCONSISTENT_TOPIC_STATUS;
    ASSERT_EQ(PRESParticipant_incrementInconsistentTopicCount(participant, &plain->localTopicWR, worker_), 1);
    ASSERT_TRUE(pollUntil([] { return Reports::count() == 2; }));
    EXPECT_EQ(Reports::copy()[1].listener, &participantListener_.topicListener);
    ASSERT_EQ(PRESParticipant_incrementInconsistentTopicCount(participant, &hidden->localTopicWR, worker_), 1);
    EXPECT_EQ(hidden->statusCondition.parent.triggerValue, 1) << "told to the condition at once";
    EXPECT_EQ(statusOf(hidden).totalCountChange, 1);

    /* A report that cannot be posted is logged; the count stands. */
    participant->facade = nullptr;
    logtest::clearCaptured();
    // Returns 1 although the post fails, because the count was already stored. Plain's total
    // becomes 2: one change reported earlier and this one, which no listener is told.
    EXPECT_EQ(PRESParticipant_incrementInconsistentTopicCount(participant, &plain->localTopicWR, worker_), 1);
    EXPECT_TRUE(logtest::logged("event")) << logtest::allLogged();
    EXPECT_EQ(statusOf(plain).totalCount, 2);
    participant->facade = &facade_;
    EXPECT_EQ(Reports::count(), 2u);
}

TEST_F(ParticipantTopicEventsTest, APendingChangeIsReportedWhenAListenerArrivesAndCallListenerReportsAtOnce)
{
    PRESTopic *t = inconsistentTopic("T", 0x0A, 2);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(Reports::count(), 0u) << "no one listened";
    // The listener is attached without its bit, so the two changes go on waiting. Adding the bit
    // in the next call is what releases them, as one report with a change of 2.
    ASSERT_EQ(PRESTopic_setListener(t, nullptr, &topicListener_, 0, worker_), 1);
    EXPECT_EQ(PRESTopic_setListener(t, nullptr, &topicListener_, PRES_TOPIC_INCONSISTENT_TOPIC_STATUS, worker_), 1);
    ASSERT_TRUE(pollUntil([] { return Reports::count() == 1; })) << "the waiting change goes to the new listener";
    EXPECT_EQ(Reports::copy()[0].status.totalCountChange, 2);
    // The report may be recorded before the handler has cleared the change. Waiting for 0 keeps
    // that clearing from overlapping with the status written below.
    EXPECT_TRUE(pollUntil([&] { return statusOf(t).totalCountChange == 0; }));

    /* callListener reports on the caller's thread, only for its bit. */
    PRESReturnCode_t reason = PRES_RETURN_OK;
    // The mask lacks the topic's bit, so the call succeeds without calling the listener.
    EXPECT_EQ(PRESTopic_callListener(t, &reason, 0x2u, worker_), 1);
    EXPECT_EQ(Reports::count(), 1u);
    // Total and change differ from each other and from the earlier counts, so the report below can
    // only pass if it carries this written status, field by field.
    const PRESInconsistentTopicStatus set = {5, 3};
    ASSERT_EQ(PRESTopic_setInconsistentTopicStatus(t, nullptr, &set, worker_), 1);
    EXPECT_EQ(PRESTopic_callListener(t, &reason, PRES_TOPIC_INCONSISTENT_TOPIC_STATUS, worker_), 1);
    ASSERT_EQ(Reports::count(), 2u) << "called before callListener returned";
    EXPECT_EQ(Reports::copy()[1].status.totalCount, 5);
    EXPECT_EQ(Reports::copy()[1].status.totalCountChange, 3);
    EXPECT_EQ(statusOf(t).totalCountChange, 0);

    PRESReturnCode_t createReason = 0;
    // This topic is created but never enabled, and callListener refuses it: it returns 0 with
    // PRES_RETURN_ERROR and logs the same message as for a destroyed topic.
    PRESTopic *created = PRESParticipant_createTopic(participant, &createReason, nullptr, "Created", "Point", 0x0A,
                                                     nullptr, nullptr, 0, worker_);
    ASSERT_NE(created, nullptr);
    logtest::clearCaptured();
    EXPECT_EQ(PRESTopic_callListener(created, &reason, PRES_TOPIC_INCONSISTENT_TOPIC_STATUS, worker_), 0);
    EXPECT_EQ(reason, PRES_RETURN_ERROR);
    EXPECT_TRUE(logtest::logged("already destroyed")) << logtest::allLogged();
}

} // namespace
