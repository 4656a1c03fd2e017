// The shared-secret authentication stand-in (support/SecretAuthStandIn.h):
// first its three-step handshake between participants that hold the same
// secret, a participant with another secret refused, the access table and
// scripted results; then a real participant authenticating a peer through
// the service's dispatch with the installed security message handlers,
// refusing a peer with another secret and one the access table refuses.
#include <gtest/gtest.h>

#include <memory>

#include "RemoteParticipantHandshakeFixture.h"
#include "disc/remoteParticipant/SecurityMessageHandlers.h"
#include "support/SecretAuthStandIn.h"

namespace {

using genericmessage::Sample;
using securityplugin::TokenSample;

// The secret shared by the sides that should accept each other; the tests use "guess" as the one
// that does not match.
const char *const SECRET = "s3cret";

std::unique_ptr<PRESParticipant> fakeParticipant(const MIGRtpsGuidPrefix &prefix)
{
    auto p = std::make_unique<PRESParticipant>();
    p->guid = MIGRtpsGuid{prefix.hostId, prefix.appId, prefix.instanceId, 0x000001C1u};
    return p;
}

// Drops the object id, leaving the three words by which the access table and the identity request
// name a participant.
MIGRtpsGuidPrefix prefixOf(const PRESParticipant &p) { return {p.guid.hostId, p.guid.appId, p.guid.instanceId}; }

/* Identity validation of remote by local; *handshake receives the handle
 * of a begun handshake. */
int32_t validate(PRESParticipant *local, const PRESParticipant &remote, void **handshake, TokenSample *request)
{
    // The identity handle is received but not passed on, because the later helpers work from the
    // handshake handle alone.
    void *identity = nullptr;
    const MIGRtpsGuidPrefix prefix = prefixOf(remote);
    PRESSecurityRemoteIdentityRequest r{};
    r.identityHandleOut = &identity;
    r.handshakeHandleOut = handshake;
    r.handshakeSample = request;
    r.prefix = &prefix;
    return secretauth::slots::validateRemoteIdentity(local, &r, nullptr);
}

// The answering side's step: local checks the received request and writes its answer to out. A
// handle in *handshake means a handshake was begun; after a refusal it keeps the caller's value,
// so callers start it at null.
int32_t reply(PRESParticipant *local, const TokenSample &request, void **handshake, TokenSample *out)
{
    PRESSecurityHandshakeReplyRequest r{};
    r.handshakeHandleOut = handshake;
    r.replySample = out;
    r.receivedSample = &request;
    return secretauth::slots::beginHandshakeReply(local, &r, nullptr);
}

// Feeds a received reply or final to a handshake already begun. The slot takes the outgoing sample
// before the received one, the reverse of this helper's order.
int32_t process(PRESParticipant *local, void *handshake, const TokenSample &received, TokenSample *out)
{
    return secretauth::slots::processHandshake(local, out, &received, handshake, nullptr, nullptr);
}

// Asks whether remote may join, without a handshake having to come first. The result is 1 for
// granted and 0 for refused, not one of the PRES_SECURITY_VALIDATION codes the other helpers
// return.
int32_t authorize(PRESParticipant *local, const MIGRtpsGuidPrefix &remote)
{
    void *permissions = nullptr;
    void *shared = nullptr;
    PRESSecurityRemotePermissionsRequest r{};
    r.permissionsHandleOut = &permissions;
    r.sharedSecretHandleOut = &shared;
    r.prefix = &remote;
    return secretauth::slots::validateRemotePermissions(local, &r, nullptr);
}

class SecretAuthStandInTest : public ::testing::Test {
protected:
    securityplugin::StandIn standIn_;
    secretauth::SecretAuth auth_;
    // The prefixes decide who begins: {1,1,1} is smaller than {2,2,2}, so a_ sends the request to
    // b_. The intruder's {0,0,9} is smaller still, which gives it a request of its own to present
    // to b_.
    std::unique_ptr<PRESParticipant> a_ = fakeParticipant({1, 1, 1});
    std::unique_ptr<PRESParticipant> b_ = fakeParticipant({2, 2, 2});
    std::unique_ptr<PRESParticipant> intruder_ = fakeParticipant({0, 0, 9});

    void SetUp() override
    {
        auth_.install(standIn_);
        auth_.holds(a_.get(), SECRET);
        auth_.holds(b_.get(), SECRET);
        auth_.holds(intruder_.get(), "guess");
    }
};

TEST_F(SecretAuthStandInTest, HoldersOfTheSameSecretCompleteRequestReplyAndFinal)
{
    void *ha = nullptr;
    void *hb = nullptr;
    TokenSample request{}, answer{}, final{}, none{};
    EXPECT_EQ(validate(a_.get(), *b_, &ha, &request), PRES_SECURITY_VALIDATION_PENDING_HANDSHAKE_MESSAGE);
    ASSERT_NE(ha, nullptr) << "the smaller prefix begins";
    EXPECT_EQ(validate(b_.get(), *a_, &hb, &none), PRES_SECURITY_VALIDATION_PENDING_HANDSHAKE_MESSAGE);
    EXPECT_EQ(hb, nullptr) << "the other waits for the request";
    EXPECT_EQ(securityplugin::tokenText(&request).find(SECRET), std::string::npos) << "the secret never travels";

    EXPECT_EQ(reply(b_.get(), request, &hb, &answer), PRES_SECURITY_VALIDATION_PENDING_HANDSHAKE_MESSAGE);
    ASSERT_NE(hb, nullptr);
    // The two sides finish with different codes: a_ is done but still has a final message to
    // deliver, while b_ is done only once it has processed that message.
    EXPECT_EQ(process(a_.get(), ha, answer, &final), PRES_SECURITY_VALIDATION_OK_FINAL_MESSAGE);
    EXPECT_EQ(process(b_.get(), hb, final, &none), PRES_SECURITY_VALIDATION_OK);
    EXPECT_EQ(process(b_.get(), hb, answer, &none), PRES_SECURITY_VALIDATION_FAILED) << "a reply is no final";

    // Calls are recorded in order whatever their result, so the last processHandshake, which
    // failed, is listed too.
    EXPECT_EQ(standIn_.slotsCalled(),
              (std::vector<std::string>{"validateRemoteIdentity", "validateRemoteIdentity", "beginHandshakeReply",
                                        "processHandshake", "processHandshake", "processHandshake"}));
}

TEST_F(SecretAuthStandInTest, AnotherSecretIsRefusedAtEveryStep)
{
    void *hi = nullptr;
    void *hb = nullptr;
    TokenSample forged{}, answer{};
    // Validating an identity does not compare secrets, so the intruder gets as far as a request.
    // The mismatch shows only when b_ checks that request.
    ASSERT_EQ(validate(intruder_.get(), *b_, &hi, &forged), PRES_SECURITY_VALIDATION_PENDING_HANDSHAKE_MESSAGE);
    EXPECT_EQ(reply(b_.get(), forged, &hb, &answer), PRES_SECURITY_VALIDATION_FAILED);
    EXPECT_EQ(hb, nullptr);

    // This participant was not given to holds(), so validation fails outright instead of waiting
    // for a handshake message.
    std::unique_ptr<PRESParticipant> bare = fakeParticipant({3, 3, 3});
    void *h = nullptr;
    TokenSample none{};
    EXPECT_EQ(validate(bare.get(), *a_, &h, &none), PRES_SECURITY_VALIDATION_FAILED) << "no secret, no identity";
}

TEST_F(SecretAuthStandInTest, ScriptedResultsReplaceTheComputedOnes)
{
    void *ha = nullptr;
    TokenSample request{};
    // Results are scripted by slot name and stay in force until erased. While one is set here no
    // handshake is begun, so ha remains null until the computed path returns below.
    standIn_.results["validateRemoteIdentity"] = PRES_SECURITY_VALIDATION_OK;
    EXPECT_EQ(validate(a_.get(), *b_, &ha, &request), PRES_SECURITY_VALIDATION_OK);
    EXPECT_EQ(ha, nullptr);
    standIn_.results["validateRemoteIdentity"] = PRES_SECURITY_VALIDATION_FAILED;
    EXPECT_EQ(validate(a_.get(), *b_, &ha, &request), PRES_SECURITY_VALIDATION_FAILED);
    standIn_.results.erase("validateRemoteIdentity");
    ASSERT_EQ(validate(a_.get(), *b_, &ha, &request), PRES_SECURITY_VALIDATION_PENDING_HANDSHAKE_MESSAGE);
    void *hb = nullptr;
    TokenSample answer{};
    // The scripted code also selects what is written: with OK_FINAL_MESSAGE the answer carries the
    // proof for "final", where an unscripted call would carry the one for "reply".
    standIn_.results["beginHandshakeReply"] = PRES_SECURITY_VALIDATION_OK_FINAL_MESSAGE;
    EXPECT_EQ(reply(b_.get(), request, &hb, &answer), PRES_SECURITY_VALIDATION_OK_FINAL_MESSAGE);
    EXPECT_EQ(securityplugin::tokenText(&answer), secretauth::proof(SECRET, "final"));
}

TEST_F(SecretAuthStandInTest, TheAccessTableGrantsAndRefuses)
{
    auth_.grant(prefixOf(*b_));
    auth_.refuse(prefixOf(*intruder_));
    EXPECT_EQ(authorize(a_.get(), prefixOf(*b_)), 1);
    EXPECT_EQ(authorize(a_.get(), prefixOf(*intruder_)), 0);
    EXPECT_EQ(authorize(a_.get(), {7, 7, 7}), 0) << "unlisted";
    // The switch changes only the outcome for prefixes missing from the table: {7,7,7} goes from 0
    // to 1, while the intruder's explicit refusal still wins.
    auth_.grantUnlisted = true;
    EXPECT_EQ(authorize(a_.get(), {7, 7, 7}), 1);
    EXPECT_EQ(authorize(a_.get(), prefixOf(*intruder_)), 0) << "listed as refused";
}

/* ---- A real participant through the service's dispatch ---- */

class SecretHandshakeTest : public HandshakeTest {
protected:
    secretauth::SecretAuth auth_;

    void SetUp() override
    {
        HandshakeTest::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so without this check
        // the lines below would go on with a participant or service that may not exist.
        if (HasFatalFailure()) return;
        auth_.install(standIn_);
        auth_.holds(participant_, SECRET);
        PRESParticipant_installSecurityMessageHandlers(service_);
    }
    void TearDown() override
    {
        // The handlers come off while the service still exists; the base tear-down follows.
        PRESPsService_setBuiltinChannelHandlers(service_, nullptr);
        HandshakeTest::TearDown();
    }

    /* A handshake message from PEER holding secret, of step, with the
     * message identity sequence number sn. */
    void send(const char *secret, const char *step, uint32_t sn)
    {
        Sample sample{};
        sample.serviceId = PRES_PS_GENERIC_MESSAGE_HANDSHAKE;
        sample.header.sourceGuid = MIGRtpsGuid{PEER.hostId, PEER.appId, PEER.instanceId, 0x000201C3u};
        sample.header.sequenceNumber = VRAKSequenceNumber{0, sn};
        secretauth::slots::writeStep(sample.body, secret, step);
        // A result of 1 means the message was dispatched, not that the peer was accepted: messages
        // made with the wrong secret are expected to return 1 as well.
        EXPECT_EQ(dispatch(PRES_PS_GENERIC_MESSAGE_HANDSHAKE, sample, sample.header.sourceGuid), 1);
    }
};

TEST_F(SecretHandshakeTest, APeerWithTheSecretIsAuthenticatedAndAuthorized)
{
    // The table must be filled before the final message, since permissions are checked while that
    // message is being dispatched.
    auth_.grant(PEER);
    knowAuthenticating(PEER);
    send(SECRET, "request", 1);
    // The record is a copy, but its handshakeMessage is still a pointer to the stored reply, so
    // the text is compared before the next message is sent.
    const PRESRemoteParticipantSecurityRW pending = readSecurity(PEER);
    ASSERT_NE(pending.handshakeMessage, nullptr) << logtest::allLogged();
    EXPECT_EQ(securityplugin::tokenText(pending.handshakeMessage), secretauth::proof(SECRET, "reply"));
    EXPECT_EQ(pending.state, PRES_REMOTE_PARTICIPANT_AUTHENTICATION_IN_PROGRESS);

    send(SECRET, "final", 2);
    // The state is already final when send() returns, so it is read without polling, unlike the
    // admission below.
    EXPECT_EQ(readSecurity(PEER).state, PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED) << logtest::allLogged();
    EXPECT_EQ(standIn_.count("validateRemotePermissions"), 1);
    /* The admission posted to the event thread ends before the fixture
     * takes the participant down. */
    EXPECT_TRUE(testsupport::pollUntil([&] { return logtest::logged("Authentication and authorization completed"); }))
        << logtest::allLogged();
}

TEST_F(SecretHandshakeTest, APeerWithAnotherSecretIsRefused)
{
    // The peer is granted on purpose, so that only its secret can be the cause of the refusal.
    auth_.grant(PEER);
    knowAuthenticating(PEER);
    send("guess", "request", 1);
    const PRESRemoteParticipantSecurityRW security = readSecurity(PEER);
    EXPECT_NE(security.state, PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED);
    EXPECT_NE(security.state, PRES_REMOTE_PARTICIPANT_AUTHENTICATION_COMPLETED);
    // One call shows that the request reached the authentication slot and was turned down there,
    // not dropped earlier.
    EXPECT_EQ(standIn_.count("beginHandshakeReply"), 1);
    EXPECT_EQ(standIn_.count("validateRemotePermissions"), 0);
    send("guess", "final", 2);
    EXPECT_EQ(standIn_.count("validateRemotePermissions"), 0) << "no final message admits it";
}

TEST_F(SecretHandshakeTest, APeerTheAccessTableRefusesIsRemoved)
{
    // The mirror case: the secret is right, so authentication succeeds and the access table alone
    // stops the peer.
    auth_.refuse(PEER);
    knowAuthenticating(PEER);
    send(SECRET, "request", 1);
    send(SECRET, "final", 2);
    EXPECT_EQ(standIn_.count("validateRemotePermissions"), 1);
    EXPECT_TRUE(logtest::logged("Failed to authorize remote DP")) << logtest::allLogged();
    // Refusal goes beyond withholding access: the peer's record is gone from the remote
    // participant table by the time the final message has been dispatched.
    EXPECT_FALSE(rbeRecordExists(participant_->remoteParticipantCursor, PEER, worker_));
}

} // namespace
