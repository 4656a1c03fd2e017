// Security token messages of remote participants on a real participant
// with the security plug-in stand-in: each kind reaches the plug-ins with
// the handle of the participant that wrote it; a message in another
// participant's name is dropped by all four handlers; crypto tokens before
// the crypto handle, key revision tokens while regeneration is off or from
// another vendor, and tokens of a participant with only a
// re-authentication record are dropped; a pending-for-removal record
// still takes them; the put-off sending of our own tokens. The same
// routes through the service's dispatch with the participant's installed
// security message handlers.
#include "disc/remoteParticipant/RemoteParticipantTokens.h"

#include <gtest/gtest.h>

#include <string.h>

#include "RemoteParticipantHandshakeFixture.h"
#include "disc/remoteParticipant/SecurityMessageHandlers.h"
#include "pres/participant/ParticipantEvents.h"

#include "pres/participant/RemoteParticipantQueries.h"
#include "pres/psService/matching/PsEndpointCryptoTokens.h"

namespace {

const MIGRtpsGuidPrefix THIRD = {0x0D0D0E0Eu, 9u, 3u};

enum class Kind { CRYPTO, KEY_REVISION, IDENTITY, STATUS, PERMISSIONS };

class TokensTest : public HandshakeTest {
protected:
    securityplugin::TokenSample token_{};

    /* The MAIN security record of PEER: authorized, with handles and vendor. */
    void knowPeer(uint16_t vendor = MIG_RTPS_VENDOR_OWN, void *crypto = reinterpret_cast<void *>(0x53))
    {
        knowAuthenticating(PEER, PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED);
        if (HasFatalFailure()) return;
        VRAKCursor *cursor = nullptr;
        ASSERT_TRUE(VRAKCursorPerWorker_assertAndStartCursorFnc(participant_->remoteParticipantSecurityCursor, &cursor,
                                                                nullptr, worker_));
        ASSERT_TRUE(
            PRESParticipant_gotoRemoteParticipant(cursor, &PEER, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN, 1));
        auto *ro =
            static_cast<PRESRemoteParticipantSecurityRO *>(const_cast<void *>(VRAKCursor_getReadOnlyAreaFnc(cursor)));
        ASSERT_NE(ro, nullptr);
        ro->vendorId = vendor;
        auto *rw = static_cast<PRESRemoteParticipantSecurityRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
        ASSERT_NE(rw, nullptr);
        rw->cryptoHandle = crypto;
        rw->remotePermissionsHandle = reinterpret_cast<void *>(0x52);
        VRAKCursor_finishReadWriteArea(cursor);
        VRAKCursor_finish(cursor);
    }

    /* A security record of kind only (no MAIN one) for prefix. */
    void knowOnly(const MIGRtpsGuidPrefix &prefix, uint32_t kind)
    {
        VRAKCursor *cursor = nullptr;
        ASSERT_TRUE(VRAKCursorPerWorker_assertAndStartCursorFnc(participant_->remoteParticipantSecurityCursor, &cursor,
                                                                nullptr, worker_));
        const PRESRemoteParticipantSecurityKey key = {prefix, kind};
        PRESRemoteParticipantSecurityRO readOnly{};
        readOnly.vendorId = MIG_RTPS_VENDOR_OWN;
        VRAKWeakReference reference = VRAK_WEAK_REFERENCE_INITIALIZER;
        int32_t exists = 0;
        ASSERT_TRUE(VRAKCursor_assertRecord(cursor, nullptr, &exists, &reference, &key, &readOnly));
        auto *rw = static_cast<PRESRemoteParticipantSecurityRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
        ASSERT_NE(rw, nullptr);
        rw->cryptoHandle = reinterpret_cast<void *>(0x77);
        VRAKCursor_finishReadWriteArea(cursor);
        VRAKCursor_finish(cursor);
    }

    /* A token message of kind in the name of source, carried by writer. */
    void deliver(Kind kind, const MIGRtpsGuidPrefix &source, const MIGRtpsGuidPrefix &writer)
    {
        header_ = PRESSecurityChannelSampleMetaData{};
        header_.sourceGuid = MIGRtpsGuid{source.hostId, source.appId, source.instanceId, 0xFF0202C3u};
        securityplugin::writeToken(&token_, "tokens", 9);
        PRESParticipantReceivedSecurityMessage message{};
        message.header = &header_;
        message.sample = &token_;
        message.writerGuid = MIGRtpsGuid{writer.hostId, writer.appId, writer.instanceId, 0xFF0202C3u};
        switch (kind) {
        case Kind::CRYPTO: PRESParticipant_processParticipantCryptoTokens(participant_, &message, worker_); break;
        case Kind::KEY_REVISION: PRESParticipant_processKeyRevisionInfoTokens(participant_, &message, worker_); break;
        case Kind::IDENTITY: PRESParticipant_processIdentityToken(participant_, &message, 0, worker_); break;
        case Kind::STATUS: PRESParticipant_processIdentityToken(participant_, &message, 2, worker_); break;
        case Kind::PERMISSIONS:
            PRESParticipant_processPermissionsCredentialToken(participant_, &message, worker_);
            break;
        }
    }

    void deliver(Kind kind) { deliver(kind, PEER, PEER); }

    /* The same message as a received sample of serviceId, through the
     * service's dispatch. */
    int32_t dispatchToken(uint32_t serviceId, const MIGRtpsGuidPrefix &source, const MIGRtpsGuidPrefix &writer)
    {
        genericmessage::Sample sample{};
        sample.serviceId = serviceId;
        sample.header.sourceGuid = MIGRtpsGuid{source.hostId, source.appId, source.instanceId, 0xFF0202C3u};
        securityplugin::writeToken(sample.body, "tokens", 9);
        return dispatch((int32_t)serviceId, sample,
                        MIGRtpsGuid{writer.hostId, writer.appId, writer.instanceId, 0xFF0202C3u});
    }

    /* Puts off (or not) the permissions credential token of PEER's MAIN
     * record; returns the record's remote participant reference. */
    VRAKWeakReference putOffPermissionsToken(int32_t putOff)
    {
        VRAKWeakReference remote = VRAK_WEAK_REFERENCE_INITIALIZER;
        VRAKCursor *cursor = nullptr;
        EXPECT_TRUE(VRAKCursorPerWorker_assertAndStartCursorFnc(participant_->remoteParticipantSecurityCursor, &cursor,
                                                                nullptr, worker_));
        if (cursor == nullptr) return remote;
        EXPECT_TRUE(
            PRESParticipant_gotoRemoteParticipant(cursor, &PEER, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN, 1));
        const auto *ro = static_cast<const PRESRemoteParticipantSecurityRO *>(VRAKCursor_getReadOnlyAreaFnc(cursor));
        if (ro != nullptr) remote = ro->remoteParticipant;
        auto *rw = static_cast<PRESRemoteParticipantSecurityRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
        EXPECT_NE(rw, nullptr);
        if (rw != nullptr) {
            rw->permissionsCredentialTokenPending = putOff;
            VRAKCursor_finishReadWriteArea(cursor);
        }
        VRAKCursor_finish(cursor);
        return remote;
    }

    int tokenCalls()
    {
        return standIn_.count("setRemoteParticipantCryptoTokens") + standIn_.count("setRemoteKeyRevisionTokens") +
               standIn_.count("setRemoteCredentialToken");
    }
};

struct RouteCase {
    const char *name;
    Kind kind;
    uint32_t serviceId;
    const char *slot;
    uintptr_t handle; /* the sender's handle the plug-ins get */
    int32_t value;    /* the token kind passed, 0 when none */
};

const RouteCase ROUTES[] = {
    {"CryptoTokens", Kind::CRYPTO, 3, "setRemoteParticipantCryptoTokens", 0x53, 0},
    {"KeyRevisionTokens", Kind::KEY_REVISION, 7, "setRemoteKeyRevisionTokens", 0x53, 0},
    {"IdentityCredential", Kind::IDENTITY, 9, "setRemoteCredentialToken", 0x51, 0},
    {"IdentityStatus", Kind::STATUS, 10, "setRemoteCredentialToken", 0x51, 2},
    {"PermissionsCredential", Kind::PERMISSIONS, 11, "setRemoteCredentialToken", 0x52, 3},
};

class TokenRoutes : public TokensTest, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(TokenRoutes, ReachThePluginsWithTheSendersHandle)
{
    const RouteCase &k = GetParam();
    participant_->keyRevisionMaxHistoryDepth = 14;
    knowPeer();
    deliver(k.kind);
    ASSERT_EQ(standIn_.count(k.slot), 1) << logtest::allLogged();
    const std::vector<securityplugin::Call> calls = standIn_.copyCalls();
    for (const securityplugin::Call &c : calls) {
        if (c.slot != k.slot) continue;
        EXPECT_EQ(c.handle, k.handle);
        EXPECT_EQ(c.value, k.value);
        EXPECT_EQ(c.text, "tokens:9") << "the received sample, unchanged";
    }
}

TEST_P(TokenRoutes, AreDroppedInAnotherParticipantsName)
{
    participant_->keyRevisionMaxHistoryDepth = 14;
    knowPeer();
    knowAuthenticating(THIRD, PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED);
    deliver(GetParam().kind, PEER, THIRD);
    EXPECT_EQ(tokenCalls(), 0) << "the writer of the sample is not the named sender";
}

TEST_P(TokenRoutes, ReachThePluginsThroughTheServiceDispatch)
{
    const RouteCase &k = GetParam();
    participant_->keyRevisionMaxHistoryDepth = 14;
    knowPeer();
    knowAuthenticating(THIRD, PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED);
    PRESPsServiceBuiltinChannelHandlers handlers{};
    PRESParticipant_fillSecurityMessageHandlers(&handlers);
    EXPECT_EQ(handlers.endpointCryptoTokens, PRESPsService_postEndpointCryptoTokens) << "the service's own";
    EXPECT_EQ(handlers.topicQuery, nullptr);
    PRESPsService_setBuiltinChannelHandlers(service_, &handlers);

    EXPECT_EQ(dispatchToken(k.serviceId, PEER, THIRD), 1);
    EXPECT_EQ(tokenCalls(), 0) << "carried by another participant's writer";
    EXPECT_EQ(dispatchToken(k.serviceId, PEER, PEER), 1) << logtest::allLogged();
    ASSERT_EQ(standIn_.count(k.slot), 1) << logtest::allLogged();
    const securityplugin::Call last = standIn_.copyCalls().back();
    EXPECT_EQ(last.slot, k.slot);
    EXPECT_EQ(last.handle, k.handle);
    EXPECT_EQ(last.value, k.value);
    EXPECT_EQ(last.text, "tokens:9") << "the received sample, unchanged";
    PRESPsService_setBuiltinChannelHandlers(service_, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Table, TokenRoutes, ::testing::ValuesIn(ROUTES),
                         [](const ::testing::TestParamInfo<RouteCase> &caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

TEST_F(TokensTest, CryptoTokensBeforeTheCryptoHandleAreDropped)
{
    knowPeer(MIG_RTPS_VENDOR_OWN, nullptr);
    deliver(Kind::CRYPTO);
    EXPECT_EQ(tokenCalls(), 0);
    EXPECT_TRUE(logtest::logged("Received crypto tokens from unregistered")) << logtest::allLogged();
}

TEST_F(TokensTest, KeyRevisionTokensNeedRegenerationAndOurOwnVendor)
{
    knowPeer(0x0110);
    deliver(Kind::KEY_REVISION);
    EXPECT_EQ(tokenCalls(), 0) << "regeneration disabled";
    participant_->keyRevisionMaxHistoryDepth = 14;
    deliver(Kind::KEY_REVISION);
    EXPECT_EQ(tokenCalls(), 0) << "another vendor";
}

TEST_F(TokensTest, APendingForRemovalRecordTakesTokensAReauthenticationOneDoesNot)
{
    knowOnly(PEER, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_PENDING_FOR_REMOVAL);
    deliver(Kind::CRYPTO);
    ASSERT_EQ(standIn_.count("setRemoteParticipantCryptoTokens"), 1);
    EXPECT_EQ(standIn_.copyCalls().back().handle, 0x77u);

    knowOnly(THIRD, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_REAUTHENTICATION);
    deliver(Kind::CRYPTO, THIRD, THIRD);
    EXPECT_EQ(standIn_.count("setRemoteParticipantCryptoTokens"), 1) << "not found";
}

TEST_F(TokensTest, OurOwnTokensAreSentOnlyWhenPutOff)
{
    const MIGRtpsGuidPrefix own = {participant_->guid.hostId, participant_->guid.appId, participant_->guid.instanceId};
    EXPECT_EQ(PRESParticipant_writeParticipantTokenIfNeeded(participant_, &own, 9, worker_), 1) << "ourselves";
    EXPECT_EQ(PRESParticipant_writeParticipantTokenIfNeeded(participant_, &PEER, 9, worker_), 0) << "no MAIN record";
    knowPeer();
    for (uint32_t id : {9u, 10u, 11u}) {
        EXPECT_EQ(PRESParticipant_writeParticipantTokenIfNeeded(participant_, &PEER, id, worker_), 1) << "flag clear";
    }
    EXPECT_EQ(PRESParticipant_writeParticipantTokenIfNeeded(participant_, &PEER, 3, worker_), 0) << "not a token";

    /* Put off: the local credential event is posted (here there is no
     * credential thread, so the post fails and says so). */
    putOffPermissionsToken(1);
    EXPECT_EQ(PRESParticipant_writeParticipantTokenIfNeeded(participant_, &PEER, 10, worker_), 1) << "other flag";
    EXPECT_EQ(PRESParticipant_writeParticipantTokenIfNeeded(participant_, &PEER, 11, worker_),
              participant_->localCredentialThread != nullptr ? 1 : 0);
    EXPECT_EQ(readSecurity(PEER).permissionsCredentialTokenPending, 1) << "the flag is left as it is";
}

/* The event that sends a put-off token writes the participant's own token
 * sample (the one its security block keeps, filled whole by the plug-ins)
 * to the remote participant; the put-off flag goes only with a write that
 * went (here the channel is not enabled, so the write fails, is logged,
 * and the flag stays for the next match). */
TEST_F(TokensTest, APutOffTokenIsWrittenToItsParticipantAndStaysPutOffUntilAWriteGoes)
{
    knowPeer();
    const VRAKWeakReference remote = putOffPermissionsToken(1);
    ASSERT_NE(remote.manager, nullptr);
    auto write = [&] {
        return PRESParticipant_writeToSecurityChannel(participant_, &remote, PRES_PARTICIPANT_SECURITY_SLOT_MAIN, 11,
                                                      worker_);
    };
    const char *const FAILED = "dds.sec.permissions_credential_token message to remote DP";
    EXPECT_EQ(write(), 0);
    EXPECT_EQ(logtest::countLogged(FAILED), 0) << "without a token sample there is nothing to write";

    void *token = PRESSecurityChannel_getSample(channel_, 11, nullptr, worker_);
    ASSERT_NE(token, nullptr);
    participant_->security.permissionsCredentialTokenMessage = token; /* the channel takes it back at detach */
    EXPECT_EQ(write(), 0) << "a token is not re-sent by itself";
    EXPECT_EQ(logtest::countLogged(FAILED), 1) << logtest::allLogged();
    EXPECT_TRUE(forwarder_.callsOf("fromPres").empty()) << "the plug-ins' message goes as they filled it";
    EXPECT_EQ(readSecurity(PEER).permissionsCredentialTokenPending, 1) << "not written: still put off";
}

} // namespace
