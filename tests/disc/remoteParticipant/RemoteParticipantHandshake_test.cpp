/* The authentication handshake (RemoteParticipantHandshakeFixture.h): the
 * channel is not enabled there, so the tests read what was stamped and
 * scheduled rather than what went out. */
#include <gtest/gtest.h>

#include <string.h>

#include <atomic>

#include "RemoteParticipantHandshakeFixture.h"
#include "disc/remoteParticipant/SecurityMessageHandlers.h"
#include "pres/participant/RemoteParticipantSecurityEvents.h"
#include "support/Poll.h"

namespace {

using genericmessage::Sample;

// receive() puts PEER into the header's source but the third prefix into writerGuid, so the
// message claims one participant and is carried by another. That mismatch must stop it before the
// plug-in is asked and before anything in PEER's records changes.
TEST_F(HandshakeTest, AMessageInAnotherParticipantsNameChangesNothing)
{
    knowAuthenticating(PEER);
    const MIGRtpsGuidPrefix third = {0x0D0D0E0Eu, 9u, 3u};
    receive(PEER, 1, &third);
    EXPECT_EQ(pluginSteps(), 0);
    // Remembering the hash would do harm even with the message refused: a genuine message from
    // PEER with the same hash would then be dropped as a duplicate.
    EXPECT_EQ(readRemote(PEER).sampleHashList.size, 0) << "the forged message is not even remembered";
    const PRESRemoteParticipantSecurityRW security = readSecurity(PEER);
    EXPECT_EQ(security.state, PRES_REMOTE_PARTICIPANT_AUTHENTICATION_IN_PROGRESS);
    EXPECT_EQ(security.handshakeHandle, nullptr);
    EXPECT_TRUE(logtest::logged("sent by (GUID: 0x0D0D0E0E,0x00000009,0x00000003)")) << logtest::allLogged();
}

// knowAuthenticating() is left out on purpose, so PEER has no record and the message has no
// security state to be applied to.
TEST_F(HandshakeTest, AMessageFromAnUnknownParticipantIsIgnored)
{
    receive(PEER, 1);
    EXPECT_EQ(pluginSteps(), 0);
    EXPECT_TRUE(logtest::logged("Discovery information is not currently available for this DP"))
        << logtest::allLogged();
}

TEST_F(HandshakeTest, APendingReplyIsStampedKeptAndItsDuplicateDropped)
{
    knowAuthenticating(PEER);
    // Sequence number 7 differs from the 1 that the reply gets as its own, so the checks below can
    // tell the reply's number from the number of the message it answers.
    receive(PEER, 1, nullptr, 7);
    ASSERT_EQ(standIn_.count("beginHandshakeReply"), 1) << logtest::allLogged();
    PRESRemoteParticipantSecurityRW security = readSecurity(PEER);
    EXPECT_EQ(security.state, PRES_REMOTE_PARTICIPANT_AUTHENTICATION_IN_PROGRESS);
    EXPECT_EQ(security.handshakeResendEnabled, 1u);
    EXPECT_EQ(security.lastHandshakeResult, 4u);
    ASSERT_NE(security.handshakeMessage, nullptr);
    const auto *reply = static_cast<const Sample *>(security.handshakeMessage);
    EXPECT_EQ(reply->header.sequenceNumber.low, 1u) << "the first stateless message";
    EXPECT_EQ(reply->header.sourceGuid.objectId, 0x000201C3u);
    EXPECT_EQ(reply->header.relatedSourceGuid.instanceId, PEER.instanceId) << "it answers the received message";
    EXPECT_EQ(reply->header.relatedSequenceNumber.low, 7u);
    // The token text ends in the handle's pointer value, which ties the kept sample to the very
    // handshake stored in the security record.
    EXPECT_EQ(securityplugin::tokenText(reply),
              "handshake-reply:" + std::to_string((uintptr_t)security.handshakeHandle));

    // The same tag fills the hash with the same 16 octets, and that makes this message a repeat of
    // the first.
    receive(PEER, 1, nullptr, 7);
    EXPECT_EQ(pluginSteps(), 1) << "a duplicate of a message answered with a pending reply is dropped";
    // Comparing pointers shows that the kept reply was neither replaced nor cleared by the repeat,
    // so it is still there to be sent again.
    EXPECT_EQ(readSecurity(PEER).handshakeMessage, security.handshakeMessage);
}

/* A handshake message as a received sample through the service's dispatch
 * with the installed handlers: the same steps as a direct call, the
 * repeated sample (same message identity, so the same hash) dropped. */
TEST_F(HandshakeTest, ReceivedSamplesReachTheHandshakeThroughTheServiceDispatch)
{
    knowAuthenticating(PEER);
    // The handlers have to be on the service before the first sample is dispatched. They are taken
    // off again at the end of the test, ahead of the fixture's teardown.
    PRESParticipant_installSecurityMessageHandlers(service_);
    Sample sample{};
    sample.serviceId = PRES_PS_GENERIC_MESSAGE_HANDSHAKE;
    sample.header.sourceGuid = MIGRtpsGuid{PEER.hostId, PEER.appId, PEER.instanceId, 0x000201C3u};
    sample.header.sequenceNumber = VRAKSequenceNumber{0, 7};
    // The header's source also serves as the writer, so the two agree and the message is not taken
    // for a forged one. The expected 1 holds for both calls: dropping a repeat is not reported as
    // a failed dispatch.
    auto dispatchIt = [&] {
        EXPECT_EQ(dispatch(PRES_PS_GENERIC_MESSAGE_HANDSHAKE, sample, sample.header.sourceGuid), 1);
    };
    dispatchIt();
    ASSERT_EQ(standIn_.count("beginHandshakeReply"), 1) << logtest::allLogged();
    const PRESRemoteParticipantSecurityRW security = readSecurity(PEER);
    ASSERT_NE(security.handshakeMessage, nullptr);
    const auto *reply = static_cast<const Sample *>(security.handshakeMessage);
    EXPECT_EQ(reply->header.relatedSequenceNumber.low, 7u) << "the message identity travels through the dispatch";
    EXPECT_EQ(reply->header.relatedSourceGuid.instanceId, PEER.instanceId) << "it answers the received message";
    // The hash here comes from the forwarder and not from a tag; one entry shows that it reached
    // the remote's list.
    EXPECT_EQ(readRemote(PEER).sampleHashList.size, 1);

    dispatchIt();
    EXPECT_EQ(pluginSteps(), 1) << "the repeated sample is dropped";
    PRESPsService_setBuiltinChannelHandlers(service_, nullptr);
}

// The list holds ten hashes. Tags 1 to 10 fill it and tag 11 pushes out tag 1, leaving 2 to 11.
// Tag 11 is then recognised and the count stays at 11, while tag 1 is new again and makes it 12.
TEST_F(HandshakeTest, TheEleventhMessagePushesOutTheOldestHash)
{
    knowAuthenticating(PEER);
    // A failing validation keeps the authentication unfinished, so each new message still gets as
    // far as the plug-in. pluginSteps() adds up both plug-in calls, so it counts the messages
    // accepted as new, whichever call took them.
    standIn_.results["processHandshake"] = PRES_SECURITY_VALIDATION_FAILED;
    for (uint8_t tag = 1; tag <= 11; ++tag) receive(PEER, tag);
    EXPECT_EQ(pluginSteps(), 11);
    EXPECT_EQ(readRemote(PEER).sampleHashList.size, 10);
    receive(PEER, 11);
    EXPECT_EQ(pluginSteps(), 11) << "the newest is still known";
    receive(PEER, 1);
    EXPECT_EQ(pluginSteps(), 12) << "the oldest was pushed out and counts as new";
}

TEST_F(HandshakeTest, AFailedValidationLeavesTheStateAndReturnsTheReplySample)
{
    knowAuthenticating(PEER);
    receive(PEER, 1); /* begin: pending reply */
    const PRESRemoteParticipantSecurityRW before = readSecurity(PEER);
    standIn_.results["processHandshake"] = PRES_SECURITY_VALIDATION_FAILED;
    // Counted after the first message, so the pending reply held by the security record is already
    // included. The second message may borrow a sample for its answer but has to give it back,
    // which leaves the number unchanged.
    const int liveBefore = forwarder_.live;
    receive(PEER, 2);
    const PRESRemoteParticipantSecurityRW after = readSecurity(PEER);
    EXPECT_EQ(after.state, before.state);
    // The earlier reply stays in place and its resending stays enabled, so one bad message cannot
    // stall a handshake that is still under way.
    EXPECT_EQ(after.handshakeMessage, before.handshakeMessage);
    EXPECT_EQ(after.handshakeResendEnabled, 1u);
    // The failure is recorded as the last result although the state itself does not move.
    EXPECT_EQ(after.lastHandshakeResult, 1u);
    EXPECT_EQ(forwarder_.live, liveBefore) << "the unused reply sample went back";
    EXPECT_TRUE(logtest::logged("Handshake validation failed."));
}

// With authorization complete, a late or repeated handshake message must not start the exchange
// again; it is turned away before the plug-in sees it and the state stays as it was.
TEST_F(HandshakeTest, AnAuthenticatedParticipantWithoutReauthenticationIgnoresHandshakes)
{
    knowAuthenticating(PEER, PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED);
    receive(PEER, 1);
    EXPECT_EQ(pluginSteps(), 0);
    EXPECT_TRUE(logtest::logged("which is already authenticated (no secondary authentication in progress)"))
        << logtest::allLogged();
    EXPECT_EQ(readSecurity(PEER).state, PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED);
}

// One record goes through both settings. While unauthenticated participants are allowed, the
// missing identity only keeps the plug-in out of it; once they are not, the next message removes
// the participant.
TEST_F(HandshakeTest, ANullIdentityIsRemovedUnlessUnauthenticatedParticipantsAreAllowed)
{
    participant_->security.allowUnauthenticatedParticipants = 1;
    knowAuthenticating(PEER, PRES_REMOTE_PARTICIPANT_AUTHENTICATION_IN_PROGRESS, nullptr);
    receive(PEER, 1);
    EXPECT_EQ(pluginSteps(), 0);
    EXPECT_TRUE(rbeRecordExists(participant_->remoteParticipantCursor, PEER, worker_));

    participant_->security.allowUnauthenticatedParticipants = 0;
    // A new tag, so that this message cannot be dropped as a repeat of the one before and the
    // changed setting is what decides.
    receive(PEER, 2);
    EXPECT_TRUE(logtest::logged("IdentityHandle is null")) << logtest::allLogged();
    EXPECT_FALSE(rbeRecordExists(participant_->remoteParticipantCursor, PEER, worker_));
}

// A pending reply survives the disabled channel because it is only kept and scheduled. A final
// message is written at once, so here the write fails, and the participant is removed instead of
// being left half authenticated.
TEST_F(HandshakeTest, AFinalMessageThatCannotBeSentRemovesTheParticipant)
{
    knowAuthenticating(PEER);
    receive(PEER, 1);
    standIn_.results["processHandshake"] = PRES_SECURITY_VALIDATION_OK_FINAL_MESSAGE;
    receive(PEER, 2);
    EXPECT_TRUE(logtest::logged("Final handshake message to remote DP")) << logtest::allLogged();
    EXPECT_FALSE(rbeRecordExists(participant_->remoteParticipantCursor, PEER, worker_));
}

} // namespace

namespace {

/* Discovery's authenticated operation: counts the calls and keeps the
 * highest area level the calling worker held (-1: none). Discovery's
 * tables lie below every participant area, so it must be told with none
 * held. */
struct Discovery {
    PRESLocalParticipantConfigListener listener{};
    // Returned to the caller as discovery's verdict: 1 lets the admission go on, 0 refuses the
    // participant.
    int32_t answer = 1;
    // Atomic because the callback runs on the event thread while the test thread reads the values.
    std::atomic<int> calls{0};
    std::atomic<int32_t> heldLevel{-1};
    // Static so that it fits the listener's plain function pointer; it finds its object again
    // through the listener's parameter.
    static int32_t authenticated(const PRESLocalParticipantConfigListener *l, const MIGRtpsGuid *guid,
                                 const PRESParticipantParameter *, VRAKWorker *worker)
    {
        auto *self = static_cast<Discovery *>(l->parameter);
        EXPECT_EQ(guid->objectId, 0x000001C1u);
        // Written only when an area is held, so a later call without one cannot wipe out a level
        // seen earlier.
        if (worker->highestEa != nullptr) self->heldLevel = worker->highestEa->level;
        // Raised after the level is stored, so a test that has seen the new count also reads the
        // level belonging to that call.
        ++self->calls;
        return self->answer;
    }
    Discovery()
    {
        listener.parameter = this;
        listener.onAfterRemoteParticipantAuthenticated = authenticated;
    }
};

/* The handshake runs inside the participant's area; the admission it
 * posts runs on the event thread with no area held. */
TEST_F(HandshakeTest, ACompletedHandshakeIsAuthorizedAndAdmitted)
{
    Discovery discovery;
    // The participant keeps a bare pointer to a listener on this test's stack, so the old one is
    // saved here and put back before the test ends.
    const PRESLocalParticipantConfigListener *saved = participant_->localParticipantConfigListener;
    participant_->localParticipantConfigListener = &discovery.listener;
    knowAuthenticating(PEER);
    receive(PEER, 1); /* pending reply */
    receive(PEER, 2); /* the peer's final message: processHandshake answers OK */
    // Read without polling: the state is already set when receive() returns, and only the
    // admission is left to the event thread.
    EXPECT_EQ(readSecurity(PEER).state, PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED) << logtest::allLogged();
    EXPECT_EQ(standIn_.count("validateRemotePermissions"), 1);
    // The wait has to come before the checks on discovery, which would otherwise race with the
    // event thread.
    EXPECT_TRUE(testsupport::pollUntil([&] { return logtest::logged("Authentication and authorization completed"); }))
        << logtest::allLogged();
    EXPECT_EQ(discovery.calls.load(), 1);
    EXPECT_EQ(discovery.heldLevel.load(), -1) << "discovery told with an area held";
    EXPECT_FALSE(logtest::logged("FAILED TO LOCK")) << logtest::allLogged();
    const PRESRemoteParticipantRW remote = readRemote(PEER);
    EXPECT_NE(remote.autoLivelinessTs.sec, 0) << "the lease starts anew";
    // The pending reply from the first message had turned resending on; a completed handshake has
    // nothing left to repeat.
    EXPECT_EQ(readSecurity(PEER).handshakeResendEnabled, 0u);
    participant_->localParticipantConfigListener = saved;
}

/* A participant gone before the posted admission runs is reported gone;
 * one that discovery refuses is removed. */
TEST_F(HandshakeTest, AParticipantGoneOrRefusedByDiscoveryIsNotAdmitted)
{
    Discovery discovery;
    // The handshake itself succeeds; it is discovery's 0 that gets the participant removed during
    // the admission.
    discovery.answer = 0;
    const PRESLocalParticipantConfigListener *saved = participant_->localParticipantConfigListener;
    participant_->localParticipantConfigListener = &discovery.listener;
    knowAuthenticating(PEER);
    receive(PEER, 1);
    receive(PEER, 2);
    EXPECT_TRUE(testsupport::pollUntil([&] { return logtest::logged("but it no longer exists"); }))
        << logtest::allLogged();
    EXPECT_EQ(discovery.calls.load(), 1);
    EXPECT_FALSE(rbeRecordExists(participant_->remoteParticipantCursor, PEER, worker_));

    // The first half has already logged the line polled for below, so without clearing it the
    // second wait would end at once and prove nothing.
    logtest::clearCaptured();
    // Posting succeeds for a participant that is already gone, because its existence is checked
    // when the event runs and not when it is posted.
    EXPECT_EQ(
        PRESParticipant_postRemoteParticipantAdmission(participant_, &PEER, 0, PRES_ADMISSION_AFTER_HANDSHAKE, worker_),
        1);
    EXPECT_TRUE(testsupport::pollUntil([&] { return logtest::logged("but it no longer exists"); }))
        << logtest::allLogged();
    EXPECT_EQ(discovery.calls.load(), 1) << "nothing left to admit";
    participant_->localParticipantConfigListener = saved;
}

/* An admission that fails with the participant still there (here the
 * re-authenticated participant's old endpoints cannot be taken out of a
 * service that is not bound) says so in the line of the operation that
 * completed the authentication, and leaves the participant known. */
TEST_F(HandshakeTest, AFailedAdmissionReportsTheIncompleteAuthorization)
{
    // Pairs the operation that completed the authentication with the line expected for it; the two
    // texts differ, so a mixed-up origin would show.
    struct Case {
        int32_t origin;
        const char *line;
    };
    const Case cases[] = {
        {PRES_ADMISSION_AFTER_HANDSHAKE, "Authentication of remote DP (GUID: 0x0D0D0E0E,0x00000009,0x00000001:"
                                         "0x000001C1) completed,but authorization failed to complete."},
        {PRES_ADMISSION_AFTER_AUTH_REQUEST, "Remote DP (GUID: 0x0D0D0E0E,0x00000009,0x00000001:0x000001C1) "
                                            "completed, but authorization failed to complete."},
    };
    knowAuthenticating(PEER, PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED);
    const PRESParticipantServiceOperations *saved = participant_->serviceOperations;
    participant_->serviceOperations = nullptr;
    for (const Case &c : cases) {
        logtest::clearCaptured();
        EXPECT_EQ(PRESParticipant_postRemoteParticipantAdmission(participant_, &PEER, 1, c.origin, worker_), 1);
        EXPECT_TRUE(testsupport::pollUntil([&] { return logtest::logged(c.line); })) << logtest::allLogged();
        EXPECT_TRUE(rbeRecordExists(participant_->remoteParticipantCursor, PEER, worker_)) << c.line;
    }
    // Put back only after both polls have seen their lines, since the posted admissions run on the
    // event thread and must still find the operations missing.
    participant_->serviceOperations = saved;
}

// The handshake completes and only the permission check refuses. That check runs inside the second
// receive(), so the removal can be checked straight away, without polling.
TEST_F(HandshakeTest, RefusedAuthorizationRemovesTheParticipant)
{
    knowAuthenticating(PEER);
    standIn_.results["validateRemotePermissions"] = 0;
    receive(PEER, 1);
    receive(PEER, 2);
    EXPECT_TRUE(logtest::logged("Failed to authorize remote DP")) << logtest::allLogged();
    EXPECT_FALSE(rbeRecordExists(participant_->remoteParticipantCursor, PEER, worker_));
}

} // namespace

namespace {

// Distinct from PEER, because the test below needs an authenticated and a still authenticating
// participant side by side.
const MIGRtpsGuidPrefix REQUESTER = {0x0D0D0E0Eu, 9u, 5u};

// One request is accepted, then four are turned away: a repeat, one carried by another writer, one
// from a participant still authenticating and one from an unknown participant. The count of the
// processing line staying at 1 shows that the repeat and the unfinished participant got no
// further.
TEST_F(HandshakeTest, AnAuthenticationRequestIsTakenOnceAndOnlyFromAnAuthenticatedParticipant)
{
    knowAuthenticating(REQUESTER, PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED);
    request(REQUESTER, 1);
    EXPECT_EQ(logtest::countLogged("Processing authentication request from remote DP"), 1) << logtest::allLogged();
    /* No identity announced: a re-authentication cannot start, its record
     * goes again and the main state stays. */
    PRESRemoteParticipantRW remote = readRemote(REQUESTER);
    EXPECT_EQ(remote.reauthenticationSecurity.manager, nullptr);
    EXPECT_EQ(readSecurity(REQUESTER).state, PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED);
    // The hash is kept even though no re-authentication could start, and that is why the same
    // request is dropped below.
    EXPECT_EQ(remote.sampleHashList.size, 1);

    request(REQUESTER, 1);
    EXPECT_EQ(logtest::countLogged("Processing authentication request from remote DP"), 1)
        << "the same request again is dropped";

    const MIGRtpsGuidPrefix other = {0x0D0D0E0Eu, 9u, 6u};
    // Tag 2 has not been used before, so only the foreign writer can be the reason for the
    // refusal.
    request(REQUESTER, 2, &other);
    EXPECT_EQ(readRemote(REQUESTER).sampleHashList.size, 1) << "a request in another's name is not even remembered";

    knowAuthenticating(PEER);
    request(PEER, 3);
    EXPECT_EQ(logtest::countLogged("Processing authentication request from remote DP"), 1)
        << "a participant still authenticating is not re-authenticated";

    const MIGRtpsGuidPrefix unknown = {0x0D0D0E0Eu, 9u, 7u};
    request(unknown, 4);
    EXPECT_TRUE(logtest::logged("no discovery information available at the moment"));
}

} // namespace

namespace {

/* The weak reference of prefix's record in "remoteParticipant". */
VRAKWeakReference remoteRecordOf(PRESParticipant *participant, const MIGRtpsGuidPrefix &prefix, VRAKWorker *worker)
{
    // Starts out zeroed, and is returned like that if no cursor can be started.
    VRAKWeakReference reference{};
    VRAKCursor *cursor = nullptr;
    EXPECT_TRUE(
        VRAKCursorPerWorker_assertAndStartCursorFnc(participant->remoteParticipantCursor, &cursor, nullptr, worker));
    if (cursor == nullptr) return reference;
    // The cursor has to stand on the record before its weak reference can be taken. The reference
    // is copied out, so it outlives the cursor finished below.
    EXPECT_TRUE(VRAKCursor_gotoKeyEqual(cursor, nullptr, &prefix));
    EXPECT_TRUE(VRAKCursor_getWeakReference(cursor, nullptr, &reference));
    VRAKCursor_finish(cursor);
    return reference;
}

/* An authentication that times out while unauthenticated participants
 * are allowed admits the participant unauthenticated: it is marked so,
 * discovery is told (with no area held) and its lease starts; nothing
 * crypto is scheduled for it. */
TEST_F(HandshakeTest, ATimedOutAuthenticationAdmitsTheParticipantUnauthenticatedWhenAllowed)
{
    Discovery discovery;
    const PRESLocalParticipantConfigListener *saved = participant_->localParticipantConfigListener;
    participant_->localParticipantConfigListener = &discovery.listener;
    knowAuthenticating(PEER);
    // The timeout event is given the record's weak reference and not the prefix, so the record has
    // to exist before this line.
    const VRAKWeakReference record = remoteRecordOf(participant_, PEER, worker_);
    // A timeout of zero has run out by the time the event looks at it, so the test does not have
    // to wait. It is set before the event is posted.
    participant_->authenticationTimeout = ORXNtpTime{0, 0};
    ASSERT_EQ(PRESParticipant_postCheckAuthenticationTimeoutEvent(participant_, &record, 1, 0, worker_), 1);
    EXPECT_TRUE(testsupport::pollUntil([&] { return discovery.calls.load() == 1; })) << logtest::allLogged();
    // A separate wait, because discovery being told does not mean that the event thread has
    // already logged the outcome.
    EXPECT_TRUE(testsupport::pollUntil([&] {
        return logtest::logged("timed out, but authorization completed because allow_unauthenticated_participants");
    })) << logtest::allLogged();
    EXPECT_EQ(discovery.heldLevel.load(), -1) << "discovery told with an area held";
    EXPECT_EQ(readSecurity(PEER).state, PRES_REMOTE_PARTICIPANT_AUTHENTICATION_UNAUTHENTICATED);
    // 0xFFFFFFFF seconds is the infinite time; any other value means the participant can now
    // expire like an authenticated one.
    EXPECT_NE(readRemote(PEER).autoLivelinessTs.sec, 0xFFFFFFFFll) << "the lease runs";
    EXPECT_FALSE(logtest::logged("remote participant operations")) << logtest::allLogged();
    EXPECT_FALSE(logtest::logged("FAILED TO LOCK")) << logtest::allLogged();
    participant_->localParticipantConfigListener = saved;
}

} // namespace
