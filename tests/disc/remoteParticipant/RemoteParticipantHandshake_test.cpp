/* The authentication handshake on a real participant and service with the
 * security plug-in stand-in: the remote participant's records are made
 * directly (a participant in the middle of its authentication), and
 * handshake messages are handed to the handshake as the dispatcher would,
 * with a security channel over the generic-message forwarder stand-in.
 * The channel is not enabled (the service has no builtin security
 * writers here), so an immediate write fails: the tests read what was
 * stamped and scheduled instead. */
#include <gtest/gtest.h>

#include <string.h>

#include "RemoteParticipantFixture.h"
#include "disc/remoteParticipant/RemoteParticipantHandshake.h"
#include "pres/participant/ParticipantEvents.h"
#include "pres/participant/ParticipantListener.h"
#include "pres/participant/RemoteParticipantRecord.h"
#include "pres/securityChannel/SecurityChannel.h"
#include "support/GenericMessageForwarderStandIn.h"
#include "support/SecurityPluginStandIn.h"

namespace {

using genericmessage::Sample;

/* The channel the remote operations below lend samples from: the
 * fixture's, kept here because the participant's reference is cleared
 * before its tables are emptied. */
PRESSecurityChannel *g_channel = nullptr;

void *lendSample(PRESParticipant *, uint32_t serviceId, VRAKWorker *worker)
{
    return PRESSecurityChannel_getSample(g_channel, serviceId, nullptr, worker);
}

void takeSampleBack(PRESParticipant *, void *sample, uint32_t serviceId, VRAKWorker *worker)
{
    (void)PRESSecurityChannel_returnSample(g_channel, sample, serviceId, worker);
}

class HandshakeTest : public WithSecurityStandIn<RemoteBuiltinEndpointsTest> {
protected:
    void SetUp() override
    {
        WithSecurityStandIn<RemoteBuiltinEndpointsTest>::SetUp();
        if (HasFatalFailure()) return;
        service_->core.builtinChannelForwarder = &forwarder_.table;
        PRESSecurityChannelProperty property{{nullptr, nullptr}, nullptr};
        channel_ = PRESSecurityChannel_new(participant_, &property, worker_);
        ASSERT_NE(channel_, nullptr) << logtest::allLogged();
        participant_->securityChannel = channel_;
        g_channel = channel_;
        operations_.writeToSecurityChannel = PRESParticipant_writeToSecurityChannel;
        operations_.getSecurityChannelSample = lendSample;
        operations_.returnSecurityChannelSample = takeSampleBack;
        participant_->remoteOperations = &operations_;
    }

    void TearDown() override
    {
        if (channel_ != nullptr) {
            PRESSecurityChannel_detach(channel_);
        }
        WithSecurityStandIn<RemoteBuiltinEndpointsTest>::TearDown();
        /* The remote tables went with the participant, their samples back
         * through the channel, which goes last. */
        PRESSecurityChannel_delete(channel_, nullptr);
        g_channel = nullptr;
        EXPECT_EQ(forwarder_.live, 0) << "every sample went back to the forwarder";
    }

    /* A remote participant record and its main security record in state. */
    void knowAuthenticating(const MIGRtpsGuidPrefix &prefix,
                            int32_t state = PRES_REMOTE_PARTICIPANT_AUTHENTICATION_IN_PROGRESS,
                            void *identity = reinterpret_cast<void *>(0x51))
    {
        VRAKCursor *remote = nullptr;
        ASSERT_TRUE(VRAKCursorPerWorker_assertAndStartCursorFnc(participant_->remoteParticipantCursor, &remote, nullptr,
                                                                worker_));
        VRAKWeakReference remoteRef = VRAK_WEAK_REFERENCE_INITIALIZER;
        int32_t exists = 0;
        ASSERT_TRUE(VRAKCursor_assertRecord(remote, nullptr, &exists, &remoteRef, &prefix, nullptr));
        auto *rw = static_cast<PRESRemoteParticipantRW *>(VRAKCursor_modifyReadWriteArea(remote, nullptr));
        ASSERT_NE(rw, nullptr);
        VRAKInlineList_init(&rw->sampleHashList);

        VRAKCursor *security = nullptr;
        ASSERT_TRUE(VRAKCursorPerWorker_assertAndStartCursorFnc(participant_->remoteParticipantSecurityCursor,
                                                                &security, nullptr, worker_));
        const PRESRemoteParticipantSecurityKey key = {prefix, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN};
        PRESRemoteParticipantSecurityRO readOnly{};
        readOnly.remoteParticipant = remoteRef;
        ASSERT_TRUE(VRAKCursor_assertRecord(security, nullptr, &exists, &rw->mainSecurity, &key, &readOnly));
        auto *srw = static_cast<PRESRemoteParticipantSecurityRW *>(VRAKCursor_modifyReadWriteArea(security, nullptr));
        ASSERT_NE(srw, nullptr);
        srw->state = state;
        srw->remoteIdentityHandle = identity;
        VRAKCursor_finishReadWriteArea(security);
        VRAKCursor_finish(security);
        VRAKCursor_finishReadWriteArea(remote);
        VRAKCursor_finish(remote);
    }

    PRESRemoteParticipantSecurityRW readSecurity(const MIGRtpsGuidPrefix &prefix)
    {
        PRESRemoteParticipantSecurityRW out{};
        const PRESRemoteParticipantRW remote = readRemote(prefix);
        VRAKCursor *cursor = nullptr;
        EXPECT_TRUE(VRAKCursorPerWorker_assertAndStartCursorFnc(participant_->remoteParticipantSecurityCursor, &cursor,
                                                                nullptr, worker_));
        if (cursor == nullptr) return out;
        EXPECT_TRUE(VRAKCursor_gotoWeakReference(cursor, nullptr, &remote.mainSecurity));
        EXPECT_TRUE(VRAKCursor_copyReadWriteArea(cursor, nullptr, &out, (int32_t)sizeof(out), 0, 0));
        VRAKCursor_finish(cursor);
        return out;
    }

    /* A handshake message from prefix (carried by writer's prefix), its
     * hash made from tag. */
    void receive(const MIGRtpsGuidPrefix &prefix, uint8_t tag, const MIGRtpsGuidPrefix *writer = nullptr,
                 uint32_t sn = 1)
    {
        header_ = PRESSecurityChannelSampleMetaData{};
        header_.sourceGuid = MIGRtpsGuid{prefix.hostId, prefix.appId, prefix.instanceId, 0x000201C3u};
        header_.sequenceNumber = VRAKSequenceNumber{0, sn};
        const MIGRtpsGuidPrefix &w = writer != nullptr ? *writer : prefix;
        PRESParticipantReceivedSecurityMessage message{};
        message.header = &header_;
        message.sample = &received_;
        message.hash.length = 16;
        message.hash.flags = PRES_SAMPLE_HASH_FLAG_PRESENT;
        memset(message.hash.value, tag, 16);
        message.writerGuid = MIGRtpsGuid{w.hostId, w.appId, w.instanceId, 0x000201C3u};
        PRESParticipant_processHandshake(participant_, &message, worker_);
    }

    int pluginSteps() { return standIn_.count("beginHandshakeReply") + standIn_.count("processHandshake"); }

    genericmessage::Forwarder forwarder_;
    PRESParticipantRemoteOperations operations_{};
    PRESSecurityChannel *channel_ = nullptr;
    PRESSecurityChannelSampleMetaData header_{};
    Sample received_{};
};

const MIGRtpsGuidPrefix PEER = {0x0D0D0E0Eu, 9u, 1u};

TEST_F(HandshakeTest, AMessageInAnotherParticipantsNameChangesNothing)
{
    knowAuthenticating(PEER);
    const MIGRtpsGuidPrefix third = {0x0D0D0E0Eu, 9u, 3u};
    receive(PEER, 1, &third);
    EXPECT_EQ(pluginSteps(), 0);
    EXPECT_EQ(readRemote(PEER).sampleHashList.size, 0) << "the forged message is not even remembered";
    const PRESRemoteParticipantSecurityRW security = readSecurity(PEER);
    EXPECT_EQ(security.state, PRES_REMOTE_PARTICIPANT_AUTHENTICATION_IN_PROGRESS);
    EXPECT_EQ(security.handshakeHandle, nullptr);
    EXPECT_TRUE(logtest::logged("sent by (GUID: 0x0D0D0E0E,0x00000009,0x00000003)")) << logtest::allLogged();
}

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
    EXPECT_EQ(securityplugin::tokenText(reply),
              "handshake-reply:" + std::to_string((uintptr_t)security.handshakeHandle));

    receive(PEER, 1, nullptr, 7);
    EXPECT_EQ(pluginSteps(), 1) << "a duplicate of a message answered with a pending reply is dropped";
    EXPECT_EQ(readSecurity(PEER).handshakeMessage, security.handshakeMessage);
}

TEST_F(HandshakeTest, TheEleventhMessagePushesOutTheOldestHash)
{
    knowAuthenticating(PEER);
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
    const int liveBefore = forwarder_.live;
    receive(PEER, 2);
    const PRESRemoteParticipantSecurityRW after = readSecurity(PEER);
    EXPECT_EQ(after.state, before.state);
    EXPECT_EQ(after.handshakeMessage, before.handshakeMessage);
    EXPECT_EQ(after.handshakeResendEnabled, 1u);
    EXPECT_EQ(after.lastHandshakeResult, 1u);
    EXPECT_EQ(forwarder_.live, liveBefore) << "the unused reply sample went back";
    EXPECT_TRUE(logtest::logged("Handshake validation failed."));
}

TEST_F(HandshakeTest, AnAuthenticatedParticipantWithoutReauthenticationIgnoresHandshakes)
{
    knowAuthenticating(PEER, PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED);
    receive(PEER, 1);
    EXPECT_EQ(pluginSteps(), 0);
    EXPECT_TRUE(logtest::logged("which is already authenticated (no secondary authentication in progress)"))
        << logtest::allLogged();
    EXPECT_EQ(readSecurity(PEER).state, PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED);
}

TEST_F(HandshakeTest, ANullIdentityIsRemovedUnlessUnauthenticatedParticipantsAreAllowed)
{
    participant_->security.allowUnauthenticatedParticipants = 1;
    knowAuthenticating(PEER, PRES_REMOTE_PARTICIPANT_AUTHENTICATION_IN_PROGRESS, nullptr);
    receive(PEER, 1);
    EXPECT_EQ(pluginSteps(), 0);
    EXPECT_TRUE(rbeRecordExists(participant_->remoteParticipantCursor, PEER, worker_));

    participant_->security.allowUnauthenticatedParticipants = 0;
    receive(PEER, 2);
    EXPECT_TRUE(logtest::logged("IdentityHandle is null")) << logtest::allLogged();
    EXPECT_FALSE(rbeRecordExists(participant_->remoteParticipantCursor, PEER, worker_));
}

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

struct Discovery {
    PRESLocalParticipantConfigListener listener{};
    int32_t answer = 1;
    int calls = 0;
    static int32_t authenticated(const PRESLocalParticipantConfigListener *l, const MIGRtpsGuid *guid,
                                 const PRESParticipantParameter *, VRAKWorker *)
    {
        auto *self = static_cast<Discovery *>(l->parameter);
        ++self->calls;
        EXPECT_EQ(guid->objectId, 0x000001C1u);
        return self->answer;
    }
    Discovery()
    {
        listener.parameter = this;
        listener.onAfterRemoteParticipantAuthenticated = authenticated;
    }
};

TEST_F(HandshakeTest, ACompletedHandshakeIsAuthorizedAndAdmitted)
{
    Discovery discovery;
    const PRESLocalParticipantConfigListener *saved = participant_->localParticipantConfigListener;
    participant_->localParticipantConfigListener = &discovery.listener;
    knowAuthenticating(PEER);
    receive(PEER, 1); /* pending reply */
    receive(PEER, 2); /* the peer's final message: processHandshake answers OK */
    EXPECT_EQ(readSecurity(PEER).state, PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED) << logtest::allLogged();
    EXPECT_EQ(standIn_.count("validateRemotePermissions"), 1);
    EXPECT_EQ(discovery.calls, 1);
    EXPECT_TRUE(logtest::logged("Authentication and authorization completed for remote DP")) << logtest::allLogged();
    const PRESRemoteParticipantRW remote = readRemote(PEER);
    EXPECT_NE(remote.autoLivelinessTs.sec, 0) << "the lease starts anew";
    EXPECT_EQ(readSecurity(PEER).handshakeResendEnabled, 0u);
    participant_->localParticipantConfigListener = saved;
}

TEST_F(HandshakeTest, AParticipantDiscoveryRefusesIsRemoved)
{
    Discovery discovery;
    discovery.answer = 0;
    const PRESLocalParticipantConfigListener *saved = participant_->localParticipantConfigListener;
    participant_->localParticipantConfigListener = &discovery.listener;
    knowAuthenticating(PEER);
    receive(PEER, 1);
    receive(PEER, 2);
    EXPECT_EQ(discovery.calls, 1);
    EXPECT_FALSE(rbeRecordExists(participant_->remoteParticipantCursor, PEER, worker_));
    EXPECT_TRUE(logtest::logged("but it no longer exists")) << logtest::allLogged();
    participant_->localParticipantConfigListener = saved;
}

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
