/* A participant in the middle of a remote participant's authentication:
 * a real participant and service with the security plug-in stand-in, the
 * remote participant's records made directly, a security channel over the
 * generic-message forwarder stand-in, and the remote operations that lend
 * and take back the channel's samples. receive() hands a handshake
 * message to the handshake as the dispatcher would. The channel is not
 * enabled (the service has no builtin security writers here), so an
 * immediate write fails. Used by the tests and the fuzz target. */
#ifndef tests_disc_remoteParticipant_RemoteParticipantHandshakeFixture_h
#define tests_disc_remoteParticipant_RemoteParticipantHandshakeFixture_h

#include <string.h>

#include "disc/remoteParticipant/RemoteParticipantOperations.h"
#include "RemoteParticipantFixture.h"
#include "disc/remoteParticipant/RemoteParticipantHandshake.h"
#include "pres/participant/ParticipantEvents.h"
#include "pres/participant/ParticipantListener.h"
#include "pres/participant/RemoteParticipantRecord.h"
#include "pres/psService/records/PsBuiltinChannelDispatch.h"
#include "pres/securityChannel/SecurityChannel.h"
#include "support/AuthenticatingRemote.h"
#include "support/GenericMessageForwarderStandIn.h"
#include "support/SecurityPluginStandIn.h"
#include "support/TypeLookupForwarderStandIn.h"

namespace {

using genericmessage::Sample;

/* The remote participant the handshake tests talk to. */
const MIGRtpsGuidPrefix PEER = {0x0D0D0E0Eu, 9u, 1u};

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
        ASSERT_TRUE(VRAKWorker_enterExclusiveArea(worker_, nullptr, participant_->exclusiveArea));
        participant_->securityChannel = channel_;
        ASSERT_TRUE(VRAKWorker_leaveExclusiveArea(worker_, nullptr, participant_->exclusiveArea));
        g_channel = channel_;
        /* The component's operations, with the channel's lending slots, as
         * the library installs them. */
        operations_ = *PRESParticipant_getRemoteParticipantOperations();
        operations_.getSecurityChannelSample = lendSample;
        operations_.returnSecurityChannelSample = takeSampleBack;
        participant_->remoteOperations = &operations_;
    }

    void TearDown() override
    {
        if (channel_ != nullptr) {
            EXPECT_TRUE(VRAKWorker_enterExclusiveArea(worker_, nullptr, participant_->exclusiveArea));
            PRESSecurityChannel_detach(channel_, worker_);
            EXPECT_TRUE(VRAKWorker_leaveExclusiveArea(worker_, nullptr, participant_->exclusiveArea));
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
        testsupport::AuthenticatingRemote remote;
        remote.prefix = prefix;
        remote.state = state;
        remote.identity = identity;
        ASSERT_NO_FATAL_FAILURE(testsupport::assertAuthenticatingRemote(participant_, remote, worker_));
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
                 uint32_t sn = 1, uint8_t hashLength = 16, const MIGRtpsGuid *destination = nullptr)
    {
        header_ = PRESSecurityChannelSampleMetaData{};
        if (destination != nullptr) header_.destinationParticipantGuid = *destination;
        header_.sourceGuid = MIGRtpsGuid{prefix.hostId, prefix.appId, prefix.instanceId, 0x000201C3u};
        header_.sequenceNumber = VRAKSequenceNumber{0, sn};
        const MIGRtpsGuidPrefix &w = writer != nullptr ? *writer : prefix;
        PRESParticipantReceivedSecurityMessage message{};
        message.header = &header_;
        message.sample = &received_;
        message.hash.length = hashLength;
        message.hash.flags = PRES_SAMPLE_HASH_FLAG_PRESENT;
        memset(message.hash.value, tag, 16);
        message.writerGuid = MIGRtpsGuid{w.hostId, w.appId, w.instanceId, 0x000201C3u};
        PRESParticipant_processHandshake(participant_, &message, worker_);
    }

    /* An authentication request from prefix, its hash made from tag. */
    void request(const MIGRtpsGuidPrefix &prefix, uint8_t tag, const MIGRtpsGuidPrefix *writer = nullptr)
    {
        header_ = PRESSecurityChannelSampleMetaData{};
        header_.sourceGuid = MIGRtpsGuid{prefix.hostId, prefix.appId, prefix.instanceId, 0x000201C3u};
        const MIGRtpsGuidPrefix &w = writer != nullptr ? *writer : prefix;
        PRESParticipantReceivedSecurityMessage message{};
        message.header = &header_;
        message.sample = &received_;
        message.hash.length = 16;
        message.hash.flags = PRES_SAMPLE_HASH_FLAG_PRESENT;
        memset(message.hash.value, tag, 16);
        message.writerGuid = MIGRtpsGuid{w.hostId, w.appId, w.instanceId, 0x000201C3u};
        PRESParticipant_processAuthRequest(participant_, &message, worker_);
    }

    int pluginSteps() { return standIn_.count("beginHandshakeReply") + standIn_.count("processHandshake"); }

    /* A received generic message sample of kind carried by writer, through
     * the service's dispatch under the participant exclusive area. */
    int32_t dispatch(int32_t kind, const Sample &sample, const MIGRtpsGuid &writer)
    {
        const typelookupstandin::SampleInfo info = typelookupstandin::sampleInfo(writer, {0, 0, 0});
        EXPECT_TRUE(VRAKWorker_enterExclusiveArea(worker_, nullptr, participant_->exclusiveArea));
        const int32_t ok = PRESPsService_dispatchBuiltinChannelSample(
            service_, nullptr, PRES_PS_GENERIC_MESSAGE_CHANNEL, kind, nullptr, &sample, &info, worker_);
        EXPECT_TRUE(VRAKWorker_leaveExclusiveArea(worker_, nullptr, participant_->exclusiveArea));
        return ok;
    }

    genericmessage::Forwarder forwarder_;
    PRESParticipantRemoteOperations operations_{};
    PRESSecurityChannel *channel_ = nullptr;
    PRESSecurityChannelSampleMetaData header_{};
    Sample received_{};
};

} // namespace

#endif /* tests_disc_remoteParticipant_RemoteParticipantHandshakeFixture_h */
