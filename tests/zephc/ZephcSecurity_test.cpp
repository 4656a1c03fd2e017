/* The library's participants with security plug-ins (the stand-ins of
 * tests/support): the security channel over the caller's message
 * forwarder, the security message handlers the service's dispatch hands
 * received messages to, the crypto-token channel of the service and the
 * lending remote operations, and their removal at deletion with every
 * sample back with the forwarder. Without plug-ins none of it exists. */
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "disc/remoteParticipant/RemoteParticipantTokens.h"
#include "disc/remoteParticipant/SecurityMessageHandlers.h"
#include "pres/PresLog.h"
#include "pres/participant/Participant.h"
#include "pres/participant/ParticipantAccessors.h"
#include "pres/participant/ParticipantLookup.h"
#include "pres/participant/ParticipantEvents.h"
#include "pres/participant/RemoteParticipantQueries.h"
#include "pres/participant/RemoteParticipantRecord.h"
#include "pres/participant/RemoteParticipantSecurityStatus.h"
#include "pres/psService/records/PsBuiltinChannelDispatch.h"
#include "pres/psService/matching/PsMatchTokens.h"
#include "pres/psService/records/PsServiceCore.h"
#include "pres/psService/records/PsServiceRecords.h"
#include "pres/psService/endpointOps/PsStatusNotification.h"
#include "pres/securityChannel/SecurityChannel.h"
#include "support/AuthenticatingRemote.h"
#include "support/GenericMessageForwarderStandIn.h"
#include "zephc/GenericMessage.h"
#include "support/LiveCapture.h"
#include "support/LogFixture.h"
#include "support/PeerPipes.h"
#include "support/PsServiceSecurityStandIn.h"
#include "support/Poll.h"
#include "support/SecretAuthStandIn.h"
#include "support/SecurityPluginStandIn.h"
#include "support/SecuritySuiteStandIn.h"
#include "support/TestDomain.h"
#include "support/TypeLookupForwarderStandIn.h"
#include "vrak/table/Cursor.h"
#include "vrak/worker/Worker.h"
#include "zephc/CoreGuid.h"
#include "zephc/Zephc.h"
#include "ZephcSixTopic.h"

namespace {

const MIGRtpsGuidPrefix PEER = {0x0D0D0E0Eu, 9u, 1u};

zephc::ParticipantOptions manualOptions()
{
    zephc::ParticipantOptions options;
    options.domainId = testsupport::claimedDomain();
    options.discovery = zephc::DiscoveryMode::Manual;
    return options;
}

class ZephcSecurityTest : public logtest::LogFixture {
protected:
    void SetUp() override
    {
        LogFixture::SetUp();
        plugins_.attach(&suite_.suite);
        auth_.install(plugins_);
        block_ = suite_.block();
    }

    zephc::ParticipantOptions secureOptions(zephc::DiscoveryMode mode = zephc::DiscoveryMode::Manual)
    {
        zephc::ParticipantOptions options = manualOptions();
        options.discovery = mode;
        options.initialPeers = {"127.0.0.1"};
        options.multicastAddress.clear();
        options.security.block = &block_;
        options.security.messageForwarder = &forwarder_.table;
        return options;
    }

    /* A generic message of kind from PEER through the participant's
     * service dispatch, as the builtin reader's receive path hands it. */
    int32_t dispatch(zephc::Participant &p, int32_t kind, PRESReturnCode_t *reason)
    {
        genericmessage::Sample sample{};
        sample.serviceId = (uint32_t)kind;
        sample.header.sourceGuid = MIGRtpsGuid{PEER.hostId, PEER.appId, PEER.instanceId, 0x000201C3u};
        sample.header.sequenceNumber = VRAKSequenceNumber{0, 1};
        secretauth::slots::writeStep(sample.body, "s3cret", "request");
        const typelookupstandin::SampleInfo info = typelookupstandin::sampleInfo(sample.header.sourceGuid, {0, 0, 0});
        PRESParticipant *participant = p.coreParticipant();
        VRAKWorker *worker = p.worker();
        EXPECT_TRUE(VRAKWorker_enterExclusiveArea(worker, nullptr, participant->exclusiveArea));
        const int32_t ok = PRESPsService_dispatchBuiltinChannelSample(
            p.coreService(), reason, PRES_PS_GENERIC_MESSAGE_CHANNEL, kind, nullptr, &sample, &info, worker);
        EXPECT_TRUE(VRAKWorker_leaveExclusiveArea(worker, nullptr, participant->exclusiveArea));
        return ok;
    }

    /* Declared first, destroyed last: the participants of a test go before
     * the records they point at. */
    securitysuite::StandIn suite_;
    securityplugin::StandIn plugins_;
    secretauth::SecretAuth auth_;
    genericmessage::Forwarder forwarder_;
    PRESParticipantSecurity block_{};
};

TEST_F(ZephcSecurityTest, WithoutPluginsNothingIsInstalled)
{
    zephc::ParticipantOptions options = manualOptions();
    options.security.messageForwarder = &forwarder_.table; /* a forwarder alone changes nothing */
    PRESParticipantSecurity noSuite{};
    options.security.block = &noSuite;
    auto p = zephc::Participant::create(options);
    ASSERT_NE(p, nullptr) << logtest::allLogged();
    EXPECT_EQ(p->coreSecurityChannel(), nullptr);
    EXPECT_EQ(p->coreParticipant()->security.pluginSuite, nullptr);
    EXPECT_EQ(p->coreParticipant()->remoteOperations, nullptr);
    EXPECT_EQ(p->coreService()->builtinChannelHandlers, nullptr);
    EXPECT_EQ(p->coreService()->cryptoTokenChannel, nullptr);
    /* The service has the library's own forwarder, which hands no
     * channel on. */
    const PRESPsServiceBuiltinChannelForwarder *own = PRESPsService_getBuiltinChannelForwarder(p->coreService());
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->data, nullptr);
    p.reset();
    EXPECT_TRUE(forwarder_.calls.empty());
}

TEST_F(ZephcSecurityTest, PluginsBringTheChannelHandlersAndTokenChannel)
{
    auto p = zephc::Participant::create(secureOptions());
    ASSERT_NE(p, nullptr) << logtest::allLogged();
    auto *channel = static_cast<PRESSecurityChannel *>(p->coreSecurityChannel());
    ASSERT_NE(channel, nullptr);
    PRESParticipant *participant = p->coreParticipant();
    PRESPsService *service = p->coreService();
    EXPECT_EQ(participant->security.pluginSuite, &suite_.suite);
    EXPECT_EQ(PRESSecurityChannel_getParticipant(channel), participant);
    /* The library's forwarder, which hands the security messages on to
     * the given one. */
    const PRESPsServiceBuiltinChannelForwarder *own = PRESPsService_getBuiltinChannelForwarder(service);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->data, &forwarder_.table);
    EXPECT_EQ(service->builtinChannelHandlers, PRESParticipant_getSecurityMessageHandlers());
    ASSERT_NE(service->cryptoTokenChannel, nullptr);
    EXPECT_EQ(service->cryptoTokenChannel->context, channel);
    /* No builtin security message writer exists yet: the channel is not
     * published, so no message is written. */
    EXPECT_EQ(participant->securityChannel, nullptr);

    /* The remote operations lend the channel's samples and take them back. */
    const PRESParticipantRemoteOperations *ops = participant->remoteOperations;
    ASSERT_NE(ops, nullptr);
    ASSERT_NE(ops->getSecurityChannelSample, nullptr);
    ASSERT_NE(ops->returnSecurityChannelSample, nullptr);
    EXPECT_NE(ops->writeToSecurityChannel, nullptr) << "the remote-participant component's own slots stay";
    void *lent = ops->getSecurityChannelSample(participant, 1, p->worker());
    ASSERT_NE(lent, nullptr);
    EXPECT_EQ(forwarder_.live, 1);
    ops->returnSecurityChannelSample(participant, lent, 1, p->worker());
    EXPECT_EQ(forwarder_.live, 0);

    /* The service's token channel stamps and writes through the channel,
     * refused while the channel has no writers. */
    const PRESPsCryptoTokenChannel *tokens = service->cryptoTokenChannel;
    void *message = tokens->getSample(tokens->context, 4, p->worker());
    ASSERT_NE(message, nullptr);
    VRAKSequenceNumber sn = {7, 7};
    EXPECT_EQ(tokens->write(tokens->context, &sn, 4, &PEER, message, p->worker()), 0);
    EXPECT_EQ((static_cast<genericmessage::Sample *>(message)->header.sequenceNumber.low), 1u)
        << "stamped with the volatile secure writer's first identity";
    EXPECT_EQ(sn.high, 7);
    tokens->returnSample(tokens->context, message, 4, p->worker());
    EXPECT_EQ(forwarder_.live, 0);
}

TEST_F(ZephcSecurityTest, ReceivedSecurityMessagesReachTheHandlers)
{
    auto p = zephc::Participant::create(secureOptions());
    ASSERT_NE(p, nullptr) << logtest::allLogged();
    auth_.holds(p->coreParticipant(), "s3cret");
    for (int32_t kind : {PRES_PS_GENERIC_MESSAGE_HANDSHAKE, PRES_PS_GENERIC_MESSAGE_AUTH_REQUEST,
                         PRES_PS_GENERIC_MESSAGE_PARTICIPANT_CRYPTO_TOKENS}) {
        PRESReturnCode_t reason = PRES_RETURN_OK;
        EXPECT_EQ(dispatch(*p, kind, &reason), 1) << kind << logtest::allLogged();
        EXPECT_EQ(reason, PRES_RETURN_OK) << kind;
    }
    EXPECT_EQ(forwarder_.callsOf("toPres").size(), 3u);
    /* PEER is not known: nothing of it is validated or created. */
    EXPECT_EQ(plugins_.count("beginHandshakeReply"), 0);
    EXPECT_EQ(plugins_.count("validateRemoteIdentity"), 0);
}

TEST_F(ZephcSecurityTest, DeletionGivesEverySampleBack)
{
    auto p = zephc::Participant::create(secureOptions());
    ASSERT_NE(p, nullptr) << logtest::allLogged();
    PRESParticipant *participant = p->coreParticipant();
    /* A held credential token message and a sample the channel tracks. */
    participant->security.identityStatusTokenMessage =
        participant->remoteOperations->getSecurityChannelSample(participant, 10, p->worker());
    ASSERT_NE(participant->security.identityStatusTokenMessage, nullptr);
    auto *channel = static_cast<PRESSecurityChannel *>(p->coreSecurityChannel());
    ASSERT_NE(PRESSecurityChannel_getTrackedSample(channel, 2, nullptr, p->worker()), nullptr);
    EXPECT_EQ(forwarder_.live, 2);
    p.reset();
    EXPECT_EQ(forwarder_.live, 0) << "held and tracked samples go back with the channel";
    EXPECT_EQ(forwarder_.callsOf("delete").size(), 2u);
}

TEST_F(ZephcSecurityTest, RecordsEmptiedAfterTheChannelLeftStillGiveTheirSamplesBack)
{
    auto p = zephc::Participant::create(secureOptions());
    ASSERT_NE(p, nullptr) << logtest::allLogged();
    PRESParticipant *participant = p->coreParticipant();
    void *handshake = participant->remoteOperations->getSecurityChannelSample(participant, 1, p->worker());
    ASSERT_NE(handshake, nullptr);
    testsupport::AuthenticatingRemote remote;
    remote.prefix = PEER;
    remote.handshakeMessage = handshake;
    ASSERT_NO_FATAL_FAILURE(testsupport::assertAuthenticatingRemote(participant, remote, p->worker()));
    EXPECT_EQ(forwarder_.live, 1);
    /* Deletion detaches the channel before the tables empty; the record's
     * finalizer still reaches the channel through the remote operations. */
    p.reset();
    EXPECT_EQ(forwarder_.live, 0) << logtest::allLogged();
    bool returned = false;
    for (const genericmessage::Call &c : forwarder_.callsOf("delete")) returned = returned || c.sample == handshake;
    EXPECT_TRUE(returned);
}

TEST_F(ZephcSecurityTest, PluginsWithoutAForwarderFailCreationAndLeaveNothing)
{
    zephc::ParticipantOptions options = secureOptions();
    options.security.messageForwarder = nullptr;
    EXPECT_EQ(zephc::Participant::create(options), nullptr);
    options.security.messageForwarder = &forwarder_.table;
    forwarder_.table.returnPresSampleLoan = nullptr; /* incomplete */
    EXPECT_EQ(zephc::Participant::create(options), nullptr);
    EXPECT_TRUE(logtest::logged("\"ReturnPresSampleLoan\" function is NULL.")) << logtest::allLogged();
    forwarder_.table.returnPresSampleLoan = genericmessage::Forwarder::returnPresLoan;
    /* The failed attempts released their ports and the registry. */
    auto p = zephc::Participant::create(options);
    ASSERT_NE(p, nullptr) << logtest::allLogged();
    EXPECT_NE(p->coreSecurityChannel(), nullptr);
}

TEST_F(ZephcSecurityTest, SimpleDiscoveryWithPluginsStartsAndStops)
{
    auto p = zephc::Participant::create(secureOptions(zephc::DiscoveryMode::Simple));
    ASSERT_NE(p, nullptr) << logtest::allLogged();
    EXPECT_NE(p->coreSecurityChannel(), nullptr);
    EXPECT_EQ(p->coreParticipant()->remoteOperations->getSecurityChannelSample != nullptr, true);
    p.reset();
    EXPECT_EQ(forwarder_.live, 0);
}

/* Instance-state requests of an authenticating participant go out on the
 * secure service request writer, which the participant does not make: an
 * endpoint with instance-state consistency is refused, leaving nothing
 * behind, and plain ones are still made. */
TEST_F(ZephcSecurityTest, WithPluginsAConsistentEndpointIsRefused)
{
    auto p = zephc::Participant::create(secureOptions(zephc::DiscoveryMode::Simple));
    ASSERT_NE(p, nullptr) << logtest::allLogged();
    ASSERT_TRUE(p->registerType("Six", sixPlugin()));
    zephc::Topic *topic = p->createTopic("Squares", "Six");
    ASSERT_NE(topic, nullptr);
    zephc::EndpointQos consistent = reliableKeepAll();
    consistent.instanceStateConsistency = true;
    EXPECT_EQ(p->createWriter(topic, consistent), nullptr);
    EXPECT_EQ(p->createReader(topic, consistent), nullptr);
    EXPECT_TRUE(logtest::logged("Service request secure")) << logtest::allLogged();
    EXPECT_EQ(p->coreService()->instanceStateRequestService, nullptr);
    EXPECT_NE(p->createWriter(topic, reliableKeepAll()), nullptr) << logtest::allLogged();
    EXPECT_NE(p->createReader(topic, reliableKeepAll()), nullptr) << logtest::allLogged();
}

bool hasEntity(zephc::Participant &p, uint32_t objectId)
{
    MIGRtpsGuid guid = p.coreParticipant()->guid;
    guid.objectId = objectId;
    PRESReturnCode_t reason = PRES_RETURN_OK;
    return PRESParticipant_lookupEntity(p.coreParticipant(), &reason, &guid, p.worker()) != nullptr;
}

constexpr uint32_t MESSAGE_ENDPOINTS[] = {0x000201C3u, 0x000201C4u, 0xFF0202C3u, 0xFF0202C4u};

/* With the library's own forwarder the participant has the builtin
 * message writers and readers, so the channel is published; it announces
 * its identity token and the secure endpoint bits. */
TEST_F(ZephcSecurityTest, LibraryForwarderBringsTheMessageEndpointsAndPublishesTheChannel)
{
    zephc::ParticipantOptions options = secureOptions(zephc::DiscoveryMode::Simple);
    options.security.messageForwarder = zephc::genericMessageForwarder();
    char identityClass[] = "DDS:Auth:PKI-DH:1.0";
    PRESParticipantSecurityToken identityToken{};
    identityToken.classId = identityClass;
    options.security.identityToken = &identityToken;
    auto p = zephc::Participant::create(options);
    ASSERT_NE(p, nullptr) << logtest::allLogged();
    for (uint32_t oid : MESSAGE_ENDPOINTS) EXPECT_TRUE(hasEntity(*p, oid)) << std::hex << oid;
    PRESParticipant *participant = p->coreParticipant();
    EXPECT_EQ(participant->securityChannel, p->coreSecurityChannel());
    EXPECT_EQ(participant->property.builtinEndpointMask & 0x3C00000u, 0x3C00000u);
    EXPECT_STREQ(PRESParticipant_getIdentityToken(participant)->classId, identityClass);
    /* A stamped message now goes out through the volatile secure writer. */
    const PRESPsCryptoTokenChannel *tokens = p->coreService()->cryptoTokenChannel;
    void *message = tokens->getSample(tokens->context, 4, p->worker());
    ASSERT_NE(message, nullptr);
    VRAKSequenceNumber sn = {0, 0};
    EXPECT_EQ(tokens->write(tokens->context, &sn, 4, &PEER, message, p->worker()), 1) << logtest::allLogged();
    const auto *m = static_cast<const zephc::GenericMessage *>(message);
    EXPECT_EQ(m->messageClassId, "dds.sec.datawriter_crypto_tokens");
    EXPECT_EQ(m->messageIdentity.sequenceNumber, 1);
    EXPECT_EQ(m->messageIdentity.source.objectId, 0xFF0202C3u);
    tokens->returnSample(tokens->context, message, 4, p->worker());
    p.reset();
}

/* The permissions credential token put off for a remote participant
 * (it could not take it when the token was propagated) goes out once its
 * key exchange reader is matched: the local credential event posted for
 * it writes the participant's own token sample through the volatile
 * secure writer, which clears the put-off flag; so a further match sends
 * nothing again. */
TEST_F(ZephcSecurityTest, APutOffCredentialTokenGoesOutOnce)
{
    /* Full security with key revisions brings the local credential thread. */
    block_ = suite_.block(PRES_PARTICIPANT_SECURITY_ATTRIBUTE_KEY_REVISION);
    zephc::ParticipantOptions options = secureOptions(zephc::DiscoveryMode::Simple);
    options.security.messageForwarder = zephc::genericMessageForwarder();
    char identityClass[] = "DDS:Auth:PKI-DH:1.0";
    PRESParticipantSecurityToken identityToken{};
    identityToken.classId = identityClass;
    options.security.identityToken = &identityToken;
    auto p = zephc::Participant::create(options);
    ASSERT_NE(p, nullptr) << logtest::allLogged();
    PRESParticipant *participant = p->coreParticipant();
    VRAKWorker *worker = p->worker();
    ASSERT_NE(participant->localCredentialThread, nullptr);
    testsupport::AuthenticatingRemote remote;
    remote.prefix = PEER;
    remote.state = PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED;
    remote.identity = &suite_.identityHandle;
    ASSERT_NO_FATAL_FAILURE(testsupport::assertAuthenticatingRemote(participant, remote, worker));
    /* Under the participant's area, as the credential event thread that
     * clears the flag holds it (the record has no area of its own). */
    auto putOff = [&](int32_t *flag) {
        if (!VRAKWorker_enterExclusiveArea(worker, nullptr, participant->exclusiveArea)) return false;
        VRAKCursor *cursor = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(participant->remoteParticipantSecurityCursor, &cursor, nullptr,
                                                         worker)) {
            (void)VRAKWorker_leaveExclusiveArea(worker, nullptr, participant->exclusiveArea);
            return false;
        }
        bool done = false;
        if (PRESParticipant_gotoRemoteParticipant(cursor, &PEER, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN, 1)) {
            auto *rw = static_cast<PRESRemoteParticipantSecurityRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
            if (rw != nullptr) {
                if (*flag >= 0) rw->permissionsCredentialTokenPending = *flag;
                *flag = rw->permissionsCredentialTokenPending;
                VRAKCursor_finishReadWriteArea(cursor);
                done = true;
            }
        }
        VRAKCursor_finish(cursor);
        (void)VRAKWorker_leaveExclusiveArea(worker, nullptr, participant->exclusiveArea);
        return done;
    };
    int32_t flag = 1;
    ASSERT_TRUE(putOff(&flag));
    /* The token sample the suite fills, as a propagation leaves it. */
    ASSERT_TRUE(VRAKWorker_enterExclusiveArea(worker, nullptr, participant->exclusiveArea));
    void *token = PRESSecurityChannel_getSample(static_cast<PRESSecurityChannel *>(p->coreSecurityChannel()), 11,
                                                nullptr, worker);
    participant->security.permissionsCredentialTokenMessage = token; /* the channel takes it back */
    ASSERT_TRUE(VRAKWorker_leaveExclusiveArea(worker, nullptr, participant->exclusiveArea));
    ASSERT_NE(token, nullptr);

    /* The key exchange reader matched. */
    EXPECT_EQ(PRESParticipant_writeParticipantTokenIfNeeded(participant, &PEER, 11, worker), 1) << logtest::allLogged();
    EXPECT_TRUE(testsupport::pollUntil([&] {
        int32_t now = -1;
        return putOff(&now) && now == 0;
    })) << logtest::allLogged();
    EXPECT_FALSE(logtest::logged("dds.sec.permissions_credential_token message to remote DP")) << logtest::allLogged();

    /* Matched again: nothing is put off any more, nothing is posted. */
    EXPECT_EQ(PRESParticipant_writeParticipantTokenIfNeeded(participant, &PEER, 11, worker), 1);
    p.reset();
}

/* With another forwarder (the stand-in's samples are not of the message
 * type) no message endpoint is made and the channel stays unpublished. */
TEST_F(ZephcSecurityTest, OtherForwardersGetNoMessageEndpoints)
{
    auto p = zephc::Participant::create(secureOptions(zephc::DiscoveryMode::Simple));
    ASSERT_NE(p, nullptr) << logtest::allLogged();
    for (uint32_t oid : MESSAGE_ENDPOINTS) EXPECT_FALSE(hasEntity(*p, oid)) << std::hex << oid;
    EXPECT_EQ(p->coreParticipant()->securityChannel, nullptr);
}

/* The library's forwarder: an outgoing message takes the channel's header
 * and its kind's class id; a received one gives the dispatch its prefixes,
 * identity and an identity hash, with itself as the body; a created
 * sample copies its source; other channels are refused. */
TEST(ZephcGenericMessageForwarder, CarriesHeadersBothWays)
{
    const PRESPsServiceBuiltinChannelForwarder *f = zephc::genericMessageForwarder();
    PRESSecurityChannelSampleMetaData h{};
    h.sourceGuid = {1, 2, 3, 0x000201C3u};
    h.sequenceNumber = {1, 5};
    h.relatedSourceGuid = {4, 5, 6, 0x000201C3u};
    h.relatedSequenceNumber = {0, 9};
    h.destinationParticipantGuid = {4, 5, 6, 0x000001C1u};
    void *sample = f->createSample(f, PRES_SECURITY_CHANNEL_TYPE_LABEL, 1, nullptr, nullptr);
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(f->transformSampleFromPres(f, PRES_SECURITY_CHANNEL_TYPE_LABEL, 1, nullptr, sample, &h), 1);
    auto *m = static_cast<zephc::GenericMessage *>(sample);
    EXPECT_EQ(m->messageClassId, "dds.sec.auth");
    EXPECT_EQ(m->messageIdentity.sequenceNumber, (int64_t)0x100000005ll);
    EXPECT_EQ(m->relatedMessageIdentity.sequenceNumber, 9);
    EXPECT_EQ(f->transformSampleFromPres(f, PRES_SECURITY_CHANNEL_TYPE_LABEL, 8, nullptr, sample, &h), 0)
        << "a kind without class id";
    EXPECT_EQ(f->transformSampleFromPres(f, "DDSServiceRequest", 1, nullptr, sample, &h), 0);

    PRESSecurityChannelCreateContext context = {nullptr, sample};
    void *copy = f->createSample(f, PRES_SECURITY_CHANNEL_TYPE_LABEL, 1,
                                 reinterpret_cast<const MIGRtpsGuidPrefix *>(&context), nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(static_cast<zephc::GenericMessage *>(copy)->messageIdentity.sequenceNumber,
              m->messageIdentity.sequenceNumber);

    PRESPsServiceGenericMessage out{};
    EXPECT_EQ(f->transformSampleToPres(f, PRES_SECURITY_CHANNEL_TYPE_LABEL, 1, nullptr, &out, copy), 1);
    EXPECT_EQ(out.sourceParticipant.instanceId, 3u);
    EXPECT_EQ(out.destinationParticipant.instanceId, 6u);
    EXPECT_EQ(out.identitySequenceNumber.high, 1);
    EXPECT_EQ(out.identitySequenceNumber.low, 5u);
    EXPECT_EQ(out.body, copy);
    EXPECT_EQ(out.sampleHash.flags, PRES_SAMPLE_HASH_FLAG_PRESENT);
    PRESPsServiceGenericMessage again{};
    EXPECT_EQ(f->transformSampleToPres(f, PRES_SECURITY_CHANNEL_TYPE_LABEL, 1, nullptr, &again, sample), 1);
    EXPECT_EQ(memcmp(&out.sampleHash, &again.sampleHash, sizeof(out.sampleHash)), 0) << "same identity, same hash";
    EXPECT_EQ(f->createSample(f, "DDSServiceRequest", 1, nullptr, nullptr), nullptr);
    f->deleteSample(f, PRES_SECURITY_CHANNEL_TYPE_LABEL, 1, nullptr, copy, nullptr);
    f->deleteSample(f, PRES_SECURITY_CHANNEL_TYPE_LABEL, 1, nullptr, sample, nullptr);
}

/* The hash the dispatch tells repeats by: one message received twice
 * hashes the same; a message of the same identity but another body (the
 * first message of a participant started again under the same prefix)
 * or another identity hashes differently. */
TEST(ZephcGenericMessageForwarder, HashTellsARepeatFromAnotherMessageOfTheSameNumber)
{
    const PRESPsServiceBuiltinChannelForwarder *f = zephc::genericMessageForwarder();
    auto hashOf = [&](const zephc::GenericMessage &m) {
        PRESPsServiceGenericMessage out{};
        EXPECT_EQ(f->transformSampleToPres(f, PRES_SECURITY_CHANNEL_TYPE_LABEL, 6, nullptr, &out, &m), 1);
        return std::string(reinterpret_cast<const char *>(out.sampleHash.value), out.sampleHash.length);
    };
    zephc::GenericMessage first;
    first.messageIdentity = {{1, 2, 3, 0x000201C3u}, 1};
    first.messageClassId = "dds.sec.auth_request";
    first.messageData.assign(1, zephc::DataHolder{});
    first.messageData[0].classId = "request:1";
    zephc::GenericMessage resent = first;
    zephc::GenericMessage restarted = first;
    restarted.messageData[0].classId = "request:2";
    zephc::GenericMessage binary = first;
    binary.messageData[0].binaryProperties.push_back({"challenge", {1, 2, 3}});
    zephc::GenericMessage next = first;
    next.messageIdentity.sequenceNumber = 2;
    EXPECT_EQ(hashOf(first), hashOf(resent));
    for (const zephc::GenericMessage *other : {&restarted, &binary, &next}) EXPECT_NE(hashOf(first), hashOf(*other));
}

/* ---- Authentication between two processes ---------------------------------------- */

using namespace std::chrono_literals;

constexpr const char *SECRET = "s3cret";
/* How long authentication may take under load. */
constexpr std::chrono::seconds AUTH_LIMIT = 60s;

/* A challenge drawn once per process. A real handshake message carries a
 * fresh challenge, so a peer started again under the same GUID prefix,
 * which numbers its messages from 1 again, never sends the very message
 * (same identity, same body) of its earlier life; without one, the
 * stand-ins' fixed texts let the restarted peer's reply be taken for a
 * repeat of the killed peer's whenever the two lives' sequence numbers
 * lined up. */
const std::vector<uint8_t> &processChallenge()
{
    static const std::vector<uint8_t> challenge = [] {
        std::random_device source;
        std::vector<uint8_t> bytes(8);
        for (uint8_t &b : bytes) b = static_cast<uint8_t>(source());
        return bytes;
    }();
    return challenge;
}

/* The stand-ins' handshake steps and tokens in a generic message: one
 * data holder whose class id is the text, with the process's challenge. */
void writeMessageText(void *sample, const std::string &text)
{
    auto *m = static_cast<zephc::GenericMessage *>(sample);
    m->messageData.assign(1, zephc::DataHolder{});
    m->messageData[0].classId = text;
    m->messageData[0].binaryProperties.push_back({"challenge", processChallenge()});
}

std::string readMessageText(const void *sample)
{
    const auto *m = static_cast<const zephc::GenericMessage *>(sample);
    return m->messageData.empty() ? std::string() : m->messageData[0].classId;
}

/* Prefixes of the two processes: the test's is the smaller, so its
 * participant begins the handshake (SecretAuthStandIn.h). */
MIGRtpsGuidPrefix processPrefix(pid_t testPid, uint32_t side)
{
    return {0x5EC00000u | (uint32_t)(testPid & 0xFFFF), side, 1u};
}

/* Either process: simple discovery over loopback unicast in domain, the
 * library's message forwarder, both sides' stand-ins granting everyone
 * and holding the same secret. */
class ZephcAuthenticationTest : public ZephcSecurityTest {
protected:
    void SetUp() override
    {
        ZephcSecurityTest::SetUp();
        saved_ = securityplugin::tokenCodec();
        securityplugin::tokenCodec() = securityplugin::TokenCodec{writeMessageText, readMessageText};
        auth_.grantUnlisted = true;
        auth_.holdsByDefault(SECRET);
        /* The admission's outcome lines, the authentication time-out's
         * and the drop of a forged message. */
        PRESLog_g_instrumentationMask |= ORX_LOG_BIT_REMOTE | ORX_LOG_BIT_WARNING;
    }
    void TearDown() override
    {
        /* Its threads log: gone before the log masks are put back. */
        side_.reset();
        securityplugin::tokenCodec() = saved_;
        ZephcSecurityTest::TearDown();
    }

    zephc::ParticipantOptions authOptions(int32_t domain, const MIGRtpsGuidPrefix &prefix)
    {
        zephc::ParticipantOptions options = secureOptions(zephc::DiscoveryMode::Simple);
        options.domainId = domain;
        options.guidPrefix = zephc::fromCore(prefix);
        options.transports = zephc::TRANSPORT_UDPV4;
        options.security.messageForwarder = zephc::genericMessageForwarder();
        identityToken_.classId = identityClass_;
        permissionsToken_.classId = permissionsClass_;
        options.security.identityToken = &identityToken_;
        options.security.permissionsToken = &permissionsToken_;
        return options;
    }

    /* Whether this side checked the handshake message of step (its last
     * one) and then validated the remote permissions. */
    bool handshakeDone(const char *step) const
    {
        const std::vector<std::string> checked = received("processHandshake");
        return checked.size() == 1 && checked.front() == secretauth::proof(SECRET, step) &&
               plugins_.count("validateRemotePermissions") == 1;
    }

    /* Whether the replies began (in order) end with the one to the
     * request, the only one the stand-in accepts, and hold no other
     * request. The refused ones before it are messages still resent to a
     * peer's earlier incarnation under the same prefix, such as the final
     * message to a killed peer reaching the restarted one. */
    static bool answeredTheRequest(const std::vector<std::string> &replies)
    {
        const std::string request = secretauth::proof(SECRET, "request");
        return !replies.empty() && replies.back() == request &&
               std::count(replies.begin(), replies.end(), request) == 1;
    }

    /* The texts the handshake slots received, in order. */
    std::vector<std::string> received(const char *slot) const
    {
        std::vector<std::string> texts;
        for (const securityplugin::Call &c : plugins_.copyCalls())
            if (c.slot == slot) texts.push_back(c.text);
        return texts;
    }

    /* The slots called, for failure messages. */
    std::string slotsText() const
    {
        std::string text;
        for (const std::string &slot : plugins_.slotsCalled()) text += slot + " ";
        return text;
    }

    /* The participant with the six-byte type and the topic both sides use. */
    zephc::Topic *secureTopic(zephc::Participant &p)
    {
        return p.registerType("Six", sixPlugin()) ? p.createTopic("Secured", "Six") : nullptr;
    }

    /* The test's side: its participant (the smaller prefix) in domain with
     * a reliable writer of the topic; null when any of it failed. */
    zephc::Writer *startWriterSide(int32_t domain, int32_t leaseSeconds = zephc::ParticipantOptions{}.leaseSeconds)
    {
        zephc::ParticipantOptions options = authOptions(domain, processPrefix(getpid(), 1));
        options.leaseSeconds = leaseSeconds;
        side_ = zephc::Participant::create(options);
        zephc::Topic *topic = side_ != nullptr ? secureTopic(*side_) : nullptr;
        return topic != nullptr ? side_->createWriter(topic, reliableKeepAll()) : nullptr;
    }

    /* Once writer has matched the replier's reader: the writer's first
     * sample, and the replier's "admitted" on answer. */
    void admittedWithAFirstSample(zephc::Writer *writer, int answer)
    {
        ASSERT_TRUE(testsupport::pollUntil([&] { return writer->publicationMatched().current > 0; }, AUTH_LIMIT))
            << slotsText() << logtest::allLogged();
        unsigned char sample[6];
        sampleOf(1, sample);
        EXPECT_TRUE(writer->write(sample)) << logtest::allLogged();
        ASSERT_EQ(peerprocess::readLine(answer, AUTH_LIMIT), "admitted");
    }

    /* The test's side in domain with its writer, then a replier peer of
     * role admitted by it with a first sample: the writer, the peer's
     * pipes and its guard (set as soon as the peer runs) come back. */
    void admitReplier(int32_t domain, const char *role, zephc::Writer **writer, int *answer, int *order,
                      std::unique_ptr<peerprocess::StoppablePeerGuard> *guard)
    {
        *writer = startWriterSide(domain);
        ASSERT_NE(*writer, nullptr) << logtest::allLogged();
        const pid_t peer = peerprocess::spawnPeer("ZephcAuthenticationTest.ReplierPeer", role, domain, answer, order);
        ASSERT_GT(peer, 0);
        *guard = std::make_unique<peerprocess::StoppablePeerGuard>(peer);
        ASSERT_NO_FATAL_FAILURE(admittedWithAFirstSample(*writer, *answer));
    }

    /* In the watched or repeating replier, once the forger or the
     * repeats have been at it: "unchanged" when the test's participant
     * stays admitted with its one authentication (no second state, no
     * further handshake step), its second sample arrived and differs (what
     * the caller found amiss) is empty; else what differs. */
    std::string stateOfTheTestParticipant(zephc::Participant &p, int samples, std::string differs);

    securityplugin::TokenCodec saved_{};
    std::unique_ptr<zephc::Participant> side_;
    char identityClass_[24] = "DDS:Auth:PKI-DH:1.0";
    char permissionsClass_[32] = "DDS:Access:Permissions:1.0";
    PRESParticipantSecurityToken identityToken_{};
    PRESParticipantSecurityToken permissionsToken_{};
};

/* A live capture of the loopback traffic on the ports of domain only (the
 * loopback carries other tests' too); false when none can be had. */
bool captureDomain(pcaptest::LiveCapture &capture, int32_t domain)
{
    const uint32_t first = zephc::wellKnownPorts(domain, 0).metatrafficMulticast;
    const uint32_t last = zephc::wellKnownPorts(domain, 119).userUnicast;
    return capture.start("lo", "udp portrange " + std::to_string(first) + "-" + std::to_string(last));
}

/* Whether the remote participant table of p holds prefix. */
bool knowsRemote(zephc::Participant &p, const MIGRtpsGuidPrefix &prefix)
{
    PRESParticipant *participant = p.coreParticipant();
    VRAKCursor *cursor = nullptr;
    if (!VRAKCursorPerWorker_assertAndStartCursorFnc(participant->remoteParticipantCursor, &cursor, nullptr,
                                                     p.worker())) {
        return false;
    }
    const bool found = VRAKCursor_gotoKeyEqual(cursor, nullptr, &prefix) != 0;
    VRAKCursor_finish(cursor);
    return found;
}

/* The main and re-authentication security records of prefix's record in
 * p; false when p does not know prefix. */
bool securityRecordsOf(zephc::Participant &p, const MIGRtpsGuidPrefix &prefix, VRAKWeakReference *main,
                       VRAKWeakReference *reauthentication)
{
    PRESParticipant *participant = p.coreParticipant();
    VRAKCursor *cursor = nullptr;
    if (!VRAKCursorPerWorker_assertAndStartCursorFnc(participant->remoteParticipantCursor, &cursor, nullptr,
                                                     p.worker())) {
        return false;
    }
    bool found = false;
    if (VRAKCursor_gotoKeyEqual(cursor, nullptr, &prefix)) {
        auto *rw = static_cast<PRESRemoteParticipantRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
        if (rw != nullptr) {
            *main = rw->mainSecurity;
            *reauthentication = rw->reauthenticationSecurity;
            VRAKCursor_finishReadWriteArea(cursor);
            found = true;
        }
    }
    VRAKCursor_finish(cursor);
    return found;
}

/* The read-write area of the security record r names in p; false when p
 * no longer has it. */
bool securityStateOf(zephc::Participant &p, const VRAKWeakReference &r, PRESRemoteParticipantSecurityRW *out)
{
    if (r.manager == nullptr || r.slot == 0xFFFFFFFFu) return false;
    VRAKCursor *cursor = nullptr;
    if (!VRAKCursorPerWorker_assertAndStartCursorFnc(p.coreParticipant()->remoteParticipantSecurityCursor, &cursor,
                                                     nullptr, p.worker())) {
        return false;
    }
    const bool found = VRAKCursor_gotoWeakReference(cursor, nullptr, &r) != 0 &&
                       VRAKCursor_copyReadWriteArea(cursor, nullptr, out, (int32_t)sizeof(*out), 0, 0) != 0;
    VRAKCursor_finish(cursor);
    return found;
}

/* Writes the handshake message p last sent to prefix (the one its main
 * security record holds) again as it is, identity and all, through p's
 * channel: what a sender whose message was lost does. Whether it went. */
bool resendHandshakeMessage(zephc::Participant &p, const MIGRtpsGuidPrefix &prefix)
{
    VRAKWeakReference main{}, second{};
    if (!securityRecordsOf(p, prefix, &main, &second)) return false;
    PRESParticipant *participant = p.coreParticipant();
    auto *channel = static_cast<PRESSecurityChannel *>(p.coreSecurityChannel());
    VRAKCursor *cursor = nullptr;
    if (!VRAKWorker_enterExclusiveArea(p.worker(), nullptr, participant->exclusiveArea)) return false;
    bool sent = false;
    if (VRAKCursorPerWorker_assertAndStartCursorFnc(participant->remoteParticipantSecurityCursor, &cursor, nullptr,
                                                    p.worker())) {
        if (VRAKCursor_gotoWeakReference(cursor, nullptr, &main)) {
            auto *rw = static_cast<PRESRemoteParticipantSecurityRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
            sent = rw != nullptr && rw->handshakeMessage != nullptr &&
                   PRESSecurityChannel_write(channel, nullptr, PRES_SECURITY_SERVICE_AUTH, &prefix, nullptr,
                                             rw->handshakeMessage, p.worker());
            if (rw != nullptr) VRAKCursor_finishReadWriteArea(cursor);
        }
        VRAKCursor_finish(cursor);
    }
    return VRAKWorker_leaveExclusiveArea(p.worker(), nullptr, participant->exclusiveArea) && sent;
}

constexpr const char *ADMITTED = "Authentication and authorization completed for remote DP";

/* The entity key of the endpoints the third process sends tokens for, and
 * how the service's log of received tokens shows it. */
constexpr uint32_t FORGED_ENDPOINT_KEY = 0x00ABCD00u;
constexpr const char *FORGED_ENDPOINT_TEXT = ":0x00ABCD0";

/* The lease a peer that is to be forgotten announces. */
constexpr int32_t PEER_LEASE_SECONDS = 3;

/* The replying side of the two-process tests, holding the test's secret
 * (role "authReplier") or another one ("authReplierWrongSecret"), with a
 * reader of the test's topic. With the secret it answers "admitted" once
 * it checked the request and the final message, validated the test
 * participant's permissions, admitted it, matched its writer and took a
 * sample, with no lock refused on the way; else what it saw at the
 * deadline. With the wrong one it answers "refused" once it turned the
 * request down while its reader stayed unmatched and it admitted no one.
 * Watched ("authReplierWatched") or repeating its reply to the test's
 * participant every 100 ms until ordered to stop ("authReplierRepeating"),
 * it then answers how it holds the test's participant. */
TEST_F(ZephcAuthenticationTest, ReplierPeer)
{
    const bool shortLease = peerprocess::playsRole("authReplierWrongSecretShortLease");
    const bool wrongSecret = shortLease || peerprocess::playsRole("authReplierWrongSecret");
    const bool asking = peerprocess::playsRole("authReplierAsking");
    const bool watched = peerprocess::playsRole("authReplierWatched");
    const bool repeating = peerprocess::playsRole("authReplierRepeating");
    if (!wrongSecret && !asking && !watched && !repeating && !peerprocess::playsRole("authReplier")) {
        GTEST_SKIP() << "the peer of TwoProcesses...";
    }
    if (wrongSecret) auth_.holdsByDefault("not the secret");
    auth_.asksToBegin = asking;
    const int answer = peerprocess::answerFd();
    zephc::ParticipantOptions options = authOptions(peerprocess::peerDomain(), processPrefix(getppid(), 2));
    if (shortLease) options.leaseSeconds = PEER_LEASE_SECONDS;
    auto p = zephc::Participant::create(options);
    zephc::Topic *topic = p != nullptr ? secureTopic(*p) : nullptr;
    std::atomic<int> taken{0};
    zephc::Reader *reader = topic != nullptr
                                ? p->createReader(topic, reliableKeepAll(),
                                                  [&](zephc::Reader &r) {
                                                      taken += r.take([](const zephc::SampleInfo &, const void *) {});
                                                  })
                                : nullptr;
    if (reader == nullptr) _exit(4);
    std::string line;
    if (wrongSecret) {
        const bool refused =
            testsupport::pollUntil([&] { return !received("beginHandshakeReply").empty(); }, AUTH_LIMIT);
        line = refused && reader->subscriptionMatched().total == 0 && !logtest::logged(ADMITTED)
                   ? "refused"
                   : "not refused: " + slotsText() + logtest::allLogged();
    } else {
        const bool done = testsupport::pollUntil([&] { return handshakeDone("final"); }, AUTH_LIMIT) &&
                          testsupport::pollUntil([&] { return taken.load() > 0; }, AUTH_LIMIT);
        line = done && answeredTheRequest(received("beginHandshakeReply")) && logtest::logged(ADMITTED) &&
                       !logtest::logged("FAILED TO LOCK")
                   ? "admitted"
                   : "not admitted: " + slotsText() + "[" +
                         (received("beginHandshakeReply").empty() ? std::string()
                                                                  : received("beginHandshakeReply").front()) +
                         "] " + logtest::allLogged();
    }
    for (char &c : line) c = c == '\n' ? ' ' : c;
    if (!peerprocess::answerLine(answer, line)) _exit(6);
    if (repeating) {
        const MIGRtpsGuidPrefix test = processPrefix(getppid(), 1);
        const auto until = std::chrono::steady_clock::now() + AUTH_LIMIT;
        while (!peerprocess::orderGiven(peerprocess::orderFd(), 100ms) && std::chrono::steady_clock::now() < until) {
            (void)resendHandshakeMessage(*p, test);
        }
    } else {
        peerprocess::awaitOrder(peerprocess::orderFd());
    }
    if (watched || repeating) {
        (void)testsupport::pollUntil([&] { return taken.load() >= 2; }, AUTH_LIMIT);
        std::string differs;
        if (watched && !logtest::logged("Security message in the name of remote DP")) differs += "no drop logged ";
        /* Tokens that came by the stateless channel never reach the
         * service, whoever they claim to be from. */
        if (watched && logtest::logged(FORGED_ENDPOINT_TEXT)) differs += "forged tokens dispatched ";
        /* The final message that came again is dropped as one seen before;
         * one of another identity would be taken for a new handshake
         * message to an authenticated participant. */
        if (repeating && logtest::logged("which is already authenticated")) differs += "a new handshake message ";
        line = stateOfTheTestParticipant(*p, taken.load(), differs);
        for (char &c : line) c = c == '\n' ? ' ' : c;
        if (!peerprocess::answerLine(answer, line)) _exit(6);
    }
    p.reset();
    _exit(0);
}

/* Two processes with the stand-in plug-ins and one secret complete the
 * handshake through their stateless message endpoints: the test's
 * participant (the smaller prefix) sends the request, the peer replies,
 * the test's participant checks the reply and sends the final message,
 * which the peer checks; each then validates the other's permissions and
 * admits the other. Only then do the user endpoints match (the test's
 * writer, the peer's reader) and a sample crosses. Admission runs on the
 * event thread, so no lock is refused on the way. */
TEST_F(ZephcAuthenticationTest, TwoProcessesCompleteTheHandshake)
{
    if (peerprocess::isPeer()) GTEST_SKIP();
    const int32_t domain = testsupport::claimedDomain();
    pcaptest::LiveCapture capture;
    const bool capturing = captureDomain(capture, domain);
    zephc::Writer *writer = startWriterSide(domain);
    ASSERT_NE(writer, nullptr) << logtest::allLogged();
    int answer = -1, order = -1;
    const pid_t peer =
        peerprocess::spawnPeer("ZephcAuthenticationTest.ReplierPeer", "authReplier", domain, &answer, &order);
    ASSERT_GT(peer, 0);
    /* Authorization comes before admission, which the match needs. */
    bool authorizedFirst = true;
    EXPECT_TRUE(testsupport::pollUntil(
        [&] {
            const bool matched = writer->publicationMatched().current > 0;
            authorizedFirst = authorizedFirst && (!matched || plugins_.count("validateRemotePermissions") == 1);
            return matched;
        },
        AUTH_LIMIT))
        << slotsText() << logtest::allLogged();
    EXPECT_TRUE(authorizedFirst);
    EXPECT_TRUE(handshakeDone("reply")) << slotsText();
    EXPECT_TRUE(testsupport::pollUntil([&] { return logtest::logged(ADMITTED); }, AUTH_LIMIT)) << logtest::allLogged();
    unsigned char sample[6];
    sampleOf(1, sample);
    EXPECT_TRUE(writer->write(sample)) << logtest::allLogged();
    EXPECT_EQ(peerprocess::readLine(answer, AUTH_LIMIT), "admitted");
    close(answer);
    close(order);
    EXPECT_EQ(peerprocess::waitFor(peer, 60s), 0);
    EXPECT_EQ(plugins_.count("beginHandshakeReply"), 0) << "the test's participant begins";
    EXPECT_FALSE(logtest::logged("FAILED TO LOCK")) << logtest::allLogged();
    side_.reset();
    if (!capturing) GTEST_SKIP() << "no live capture here (tshark absent or cannot capture)";
    capture.stop();
    /* tshark reads the messages of the stateless writer 0x000201C3 (sent to
     * any reader id: the stateless readers take them by the writer): the
     * request and the final message from here, the reply from the peer. */
    const std::string stateless = "rtps.sm.id == 0x15 && rtps.sm.wrEntityId == 0x000201c3 && ";
    for (uint32_t side : {1u, 2u}) {
        const MIGRtpsGuidPrefix from = processPrefix(getpid(), side);
        EXPECT_GE(pcaptest::packetsMatching(
                      capture.file, stateless + pcaptest::sourcePrefixFilter(from.hostId, from.appId, from.instanceId)),
                  side == 1 ? 2u : 1u)
            << side;
    }
}

/* A peer holding another secret turns the request down: neither side
 * admits the other and the user endpoints never match, while the request
 * keeps being sent. */
TEST_F(ZephcAuthenticationTest, AParticipantWithAnotherSecretIsNotAdmitted)
{
    if (peerprocess::isPeer()) GTEST_SKIP();
    const int32_t domain = testsupport::claimedDomain();
    zephc::Writer *writer = startWriterSide(domain);
    ASSERT_NE(writer, nullptr) << logtest::allLogged();
    int answer = -1, order = -1;
    const pid_t peer = peerprocess::spawnPeer("ZephcAuthenticationTest.ReplierPeer", "authReplierWrongSecret", domain,
                                              &answer, &order);
    ASSERT_GT(peer, 0);
    const MIGRtpsGuidPrefix other = processPrefix(getpid(), 2);
    EXPECT_TRUE(testsupport::pollUntil([&] { return knowsRemote(*side_, other); }, AUTH_LIMIT)) << "discovered";
    EXPECT_EQ(peerprocess::readLine(answer, AUTH_LIMIT), "refused");
    /* The request keeps being sent and turned down meanwhile. */
    EXPECT_FALSE(testsupport::pollUntil([&] { return writer->publicationMatched().total > 0; }, 3s));
    EXPECT_EQ(plugins_.count("processHandshake"), 0) << "no reply came";
    EXPECT_EQ(plugins_.count("validateRemotePermissions"), 0);
    close(answer);
    close(order);
    EXPECT_EQ(peerprocess::waitFor(peer, 60s), 0);
    EXPECT_EQ(writer->publicationMatched().total, 0);
    EXPECT_FALSE(logtest::logged(ADMITTED));
    EXPECT_FALSE(logtest::logged("FAILED TO LOCK")) << logtest::allLogged();
}

/* A refused peer that stops announcing (killed: it says no goodbye) is
 * removed once discovery finds its announcements stayed away for its
 * lease, not left until the authentication time-out: its lease, held
 * open while its authentication went on, counts as run out then. */
TEST_F(ZephcAuthenticationTest, ARefusedPeerIsRemovedWhenItsLeaseRunsOut)
{
    if (peerprocess::isPeer()) GTEST_SKIP();
    const int32_t domain = testsupport::claimedDomain(2);
    zephc::Writer *writer = startWriterSide(domain);
    ASSERT_NE(writer, nullptr) << logtest::allLogged();
    int answer = -1, order = -1;
    const pid_t peer = peerprocess::spawnPeer("ZephcAuthenticationTest.ReplierPeer", "authReplierWrongSecretShortLease",
                                              domain, &answer, &order);
    ASSERT_GT(peer, 0);
    peerprocess::StoppablePeerGuard guard(peer);
    const MIGRtpsGuidPrefix other = processPrefix(getpid(), 2);
    EXPECT_TRUE(testsupport::pollUntil([&] { return knowsRemote(*side_, other); }, AUTH_LIMIT)) << "discovered";
    EXPECT_EQ(peerprocess::readLine(answer, AUTH_LIMIT), "refused");
    kill(peer, SIGKILL);
    EXPECT_EQ(guard.wait(30s), -1);
    close(answer);
    close(order);
    EXPECT_TRUE(testsupport::pollUntil([&] { return !knowsRemote(*side_, other); }, AUTH_LIMIT))
        << logtest::allLogged();
    /* The removal logs its line after the record has left the table. */
    EXPECT_TRUE(testsupport::pollUntil(
        [] { return logtest::logged("PRESParticipant_unregisterRemoteParticipant:DELETE"); }, AUTH_LIMIT))
        << logtest::allLogged();
    EXPECT_FALSE(logtest::logged("Timed out (remote DP")) << "removed by the authentication time-out";
    EXPECT_EQ(writer->publicationMatched().total, 0);
    EXPECT_FALSE(logtest::logged(ADMITTED));
}

/* A peer killed and started again under the same GUID prefix comes back
 * with a new identity while the test's participant still holds the old
 * one, admitted. The peer asks to be authenticated; the test's
 * participant authenticates it on a second security state, which then
 * becomes the main one while the old state goes. The old identity's
 * endpoints go with it, the new ones match and a sample crosses again. */
TEST_F(ZephcAuthenticationTest, ARestartedPeerIsAuthenticatedAgainUnderItsNewIdentity)
{
    if (peerprocess::isPeer()) GTEST_SKIP();
    const int32_t domain = testsupport::claimedDomain(3);
    /* A short lease: the restarted peer hears this side's announcements
     * soon (they come three times per lease). */
    zephc::Writer *writer = startWriterSide(domain, 6);
    ASSERT_NE(writer, nullptr) << logtest::allLogged();
    const MIGRtpsGuidPrefix other = processPrefix(getpid(), 2);
    unsigned char sample[6];
    sampleOf(1, sample);
    int answer = -1, order = -1;
    pid_t peer =
        peerprocess::spawnPeer("ZephcAuthenticationTest.ReplierPeer", "authReplierAsking", domain, &answer, &order);
    ASSERT_GT(peer, 0);
    {
        peerprocess::StoppablePeerGuard guard(peer);
        ASSERT_TRUE(testsupport::pollUntil([&] { return writer->publicationMatched().current > 0; }, AUTH_LIMIT))
            << slotsText() << logtest::allLogged();
        EXPECT_TRUE(writer->write(sample)) << logtest::allLogged();
        ASSERT_EQ(peerprocess::readLine(answer, AUTH_LIMIT), "admitted");
        kill(peer, SIGKILL);
        EXPECT_EQ(guard.wait(30s), -1);
        close(answer);
        close(order);
    }
    VRAKWeakReference main{}, second{};
    PRESRemoteParticipantSecurityRW before{}, after{};
    ASSERT_TRUE(securityRecordsOf(*side_, other, &main, &second)) << "killed without a word: still known";
    ASSERT_TRUE(securityStateOf(*side_, main, &before));
    EXPECT_FALSE(securityStateOf(*side_, second, &after)) << "no second state yet";

    peer = peerprocess::spawnPeer("ZephcAuthenticationTest.ReplierPeer", "authReplierAsking", domain, &answer, &order);
    ASSERT_GT(peer, 0);
    peerprocess::StoppablePeerGuard guard(peer);
    /* The old reader unmatched, the new one matched. */
    EXPECT_TRUE(testsupport::pollUntil(
        [&] {
            const zephc::MatchedStatus m = writer->publicationMatched();
            return logtest::countLogged(ADMITTED) == 2 && m.current == 1 && m.total == 2;
        },
        AUTH_LIMIT))
        << slotsText() << logtest::allLogged();
    EXPECT_TRUE(writer->write(sample)) << logtest::allLogged();
    EXPECT_EQ(peerprocess::readLine(answer, AUTH_LIMIT), "admitted");
    /* The second authentication began from the peer's request. */
    const std::vector<std::string> validated = received("validateRemoteIdentity");
    ASSERT_EQ(validated.size(), 2u) << slotsText();
    EXPECT_EQ(validated[0], "");
    EXPECT_EQ(validated[1].rfind("authrequest:", 0), 0u) << validated[1];
    EXPECT_EQ(received("processHandshake"),
              (std::vector<std::string>{secretauth::proof(SECRET, "reply"), secretauth::proof(SECRET, "reply")}));
    EXPECT_EQ(plugins_.count("validateRemotePermissions"), 2);
    /* The main record holds the new state (a new identity handle); the
     * second record, which held it during the handshake, is gone. */
    EXPECT_TRUE(testsupport::pollUntil(
        [&] {
            VRAKWeakReference now{};
            return securityRecordsOf(*side_, other, &main, &now) && !securityStateOf(*side_, now, &after);
        },
        AUTH_LIMIT));
    ASSERT_TRUE(securityStateOf(*side_, main, &after));
    EXPECT_EQ(after.state, PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED);
    EXPECT_NE(after.remoteIdentityHandle, before.remoteIdentityHandle);
    EXPECT_NE(after.remoteIdentityHandle, nullptr);
    close(answer);
    close(order);
    EXPECT_EQ(guard.wait(60s), 0);
    EXPECT_FALSE(logtest::logged("FAILED TO LOCK")) << logtest::allLogged();
}

std::string ZephcAuthenticationTest::stateOfTheTestParticipant(zephc::Participant &p, int samples, std::string differs)
{
    const MIGRtpsGuidPrefix test = processPrefix(getppid(), 1);
    VRAKWeakReference main{}, second{};
    PRESRemoteParticipantSecurityRW state{};
    if (!securityRecordsOf(p, test, &main, &second) || !securityStateOf(p, main, &state)) return "not known";
    if (state.state != PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED) differs += "state ";
    if (securityStateOf(p, second, &state)) differs += "second state ";
    if (received("processHandshake") != std::vector<std::string>{secretauth::proof(SECRET, "final")}) {
        differs += "handshake steps ";
    }
    if (received("beginHandshakeReply") != std::vector<std::string>{secretauth::proof(SECRET, "request")}) {
        differs += "replies ";
    }
    if (samples < 2) differs += "second sample missing ";
    return differs.empty() ? "unchanged" : differs + slotsText() + logtest::allLogged();
}

/* The third process of ForgedHandshakesFromAThirdProcessChangeNothing: a
 * participant holding another secret, which once it hears from the
 * replier sends it, over its own stateless writer, handshake messages and
 * an authentication request that name the test's participant as their
 * source (a request and a final message with the right proofs), and
 * endpoint crypto tokens in the test participant's name and in its own
 * (for endpoints FORGED_ENDPOINT_KEY names), again and again for a while;
 * then answers "forged". */
TEST_F(ZephcAuthenticationTest, ForgerPeer)
{
    if (!peerprocess::playsRole("authForger")) GTEST_SKIP() << "the peer of ForgedHandshakes...";
    auth_.holdsByDefault("not the secret");
    const int answer = peerprocess::answerFd();
    auto p = zephc::Participant::create(authOptions(peerprocess::peerDomain(), processPrefix(getppid(), 3)));
    if (p == nullptr) _exit(4);
    const MIGRtpsGuidPrefix test = processPrefix(getppid(), 1);
    const MIGRtpsGuidPrefix replier = processPrefix(getppid(), 2);
    /* The replier begins with this participant (the smaller prefix): its
     * request arriving shows both stateless pairs are matched. */
    if (!testsupport::pollUntil([&] { return !received("beginHandshakeReply").empty(); }, AUTH_LIMIT)) _exit(5);
    auto *channel = static_cast<PRESSecurityChannel *>(p->coreSecurityChannel());
    PRESParticipant *participant = p->coreParticipant();
    struct Forged {
        uint32_t kind;
        std::string text;
        MIGRtpsGuidPrefix source;
        uint32_t tokensKind; /* 0: the message is of kind */
    };
    const MIGRtpsGuidPrefix self = processPrefix(getppid(), 3);
    /* Tokens travel as messages of their own kind over the stateless
     * writer, which reaches a participant that has not admitted this one. */
    const Forged forged[] = {{1, secretauth::proof(SECRET, "request"), test, 0},
                             {1, secretauth::proof(SECRET, "final"), test, 0},
                             {6, "authrequest:forged", test, 0},
                             {1, "tokens:forged", test, PRES_SECURITY_SERVICE_DATAWRITER_CRYPTO_TOKENS},
                             {1, "tokens:forged", self, PRES_SECURITY_SERVICE_DATAWRITER_CRYPTO_TOKENS},
                             {1, "tokens:forged", self, PRES_SECURITY_SERVICE_DATAREADER_CRYPTO_TOKENS}};
    int sent = 0;
    const auto until = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < until) {
        for (const Forged &f : forged) {
            if (!VRAKWorker_enterExclusiveArea(p->worker(), nullptr, participant->exclusiveArea)) _exit(6);
            void *sample = PRESSecurityChannel_getSample(channel, f.kind, nullptr, p->worker());
            if (sample != nullptr &&
                PRESSecurityChannel_generateSampleMetaData(channel, f.kind, sample, nullptr, &replier, p->worker())) {
                auto *m = static_cast<zephc::GenericMessage *>(sample);
                m->messageIdentity.source = {f.source.hostId, f.source.appId, f.source.instanceId, 0x000201C3u};
                if (f.tokensKind != 0) {
                    const uint32_t kindByte =
                        f.tokensKind == PRES_SECURITY_SERVICE_DATAWRITER_CRYPTO_TOKENS ? 0x02 : 0x07;
                    m->messageClassId = zephc::genericMessageClassIdOf((int32_t)f.tokensKind);
                    m->sourceEndpoint = {f.source.hostId, f.source.appId, f.source.instanceId,
                                         FORGED_ENDPOINT_KEY | kindByte};
                    m->destinationEndpoint = {replier.hostId, replier.appId, replier.instanceId,
                                              kindByte == 0x02 ? 0x00000107u : 0x00000102u};
                }
                writeMessageText(sample, f.text);
                sent += PRESSecurityChannel_write(channel, nullptr, f.kind, &replier, nullptr, sample, p->worker());
            }
            if (sample != nullptr) (void)PRESSecurityChannel_returnSample(channel, sample, f.kind, p->worker());
            if (!VRAKWorker_leaveExclusiveArea(p->worker(), nullptr, participant->exclusiveArea)) _exit(6);
        }
        std::this_thread::sleep_for(100ms);
    }
    if (!peerprocess::answerLine(answer, sent > 0 ? "forged" : "nothing sent: " + logtest::allLogged())) _exit(6);
    p.reset();
    _exit(0);
}

/* A third process sends the replier handshake messages and an
 * authentication request in the test participant's name: the replier
 * drops them (their source is not the participant whose writer carried
 * them), so its state for the test's participant stays as the
 * handshake left it, and the two stay admitted: a second sample
 * crosses. Endpoint crypto tokens the third process sends by the
 * stateless channel, in the test participant's name or its own, are
 * dropped before the service sees them. */
TEST_F(ZephcAuthenticationTest, ForgedHandshakesFromAThirdProcessChangeNothing)
{
    if (peerprocess::isPeer()) GTEST_SKIP();
    const int32_t domain = testsupport::claimedDomain(1);
    zephc::Writer *writer = nullptr;
    int answer = -1, order = -1;
    std::unique_ptr<peerprocess::StoppablePeerGuard> guard;
    ASSERT_NO_FATAL_FAILURE(admitReplier(domain, "authReplierWatched", &writer, &answer, &order, &guard));

    int forgerAnswer = -1;
    const pid_t forger =
        peerprocess::spawnPeer("ZephcAuthenticationTest.ForgerPeer", "authForger", domain, &forgerAnswer);
    ASSERT_GT(forger, 0);
    EXPECT_EQ(peerprocess::readLine(forgerAnswer, AUTH_LIMIT), "forged");
    close(forgerAnswer);
    EXPECT_EQ(peerprocess::waitFor(forger, 60s), 0);

    /* This side is as the handshake left it, and still matched. */
    unsigned char sample[6];
    sampleOf(2, sample);
    EXPECT_TRUE(writer->write(sample)) << logtest::allLogged();
    EXPECT_EQ(received("processHandshake"), std::vector<std::string>{secretauth::proof(SECRET, "reply")});
    EXPECT_EQ(plugins_.count("validateRemotePermissions"), 1);
    EXPECT_EQ(writer->publicationMatched().current, 1);
    /* The replier reads its state once the second sample is in. */
    close(order);
    EXPECT_EQ(peerprocess::readLine(answer, AUTH_LIMIT), "unchanged");
    close(answer);
    EXPECT_EQ(guard->wait(60s), 0);
}

/* A message's identity and related identity as tshark shows them:
 * "<source GUID>,<related source GUID>/<sequence number>,<related one>",
 * each GUID in 32 hex digits. */
std::string wireIdentity(const zephc::GenericMessage &m)
{
    char text[160];
    const MIGRtpsGuid &s = m.messageIdentity.source, &r = m.relatedMessageIdentity.source;
    snprintf(text, sizeof(text), "%08x%08x%08x%08x,%08x%08x%08x%08x/%lld,%lld", s.hostId, s.appId, s.instanceId,
             s.objectId, r.hostId, r.appId, r.instanceId, r.objectId, (long long)m.messageIdentity.sequenceNumber,
             (long long)m.relatedMessageIdentity.sequenceNumber);
    return text;
}

/* What p holds of the handshake message it last sent to prefix (its main
 * security record holds it), read under p's area: the sample, its
 * identities (wireIdentity) and its text; false when there is none. */
bool heldHandshakeMessage(zephc::Participant &p, const MIGRtpsGuidPrefix &prefix, const void **sample,
                          std::string *identity, std::string *text)
{
    PRESParticipant *participant = p.coreParticipant();
    if (!VRAKWorker_enterExclusiveArea(p.worker(), nullptr, participant->exclusiveArea)) return false;
    VRAKWeakReference main{}, second{};
    PRESRemoteParticipantSecurityRW state{};
    const bool held = securityRecordsOf(p, prefix, &main, &second) && securityStateOf(p, main, &state) &&
                      state.handshakeMessage != nullptr;
    if (held) {
        *sample = state.handshakeMessage;
        *identity = wireIdentity(*static_cast<const zephc::GenericMessage *>(state.handshakeMessage));
        *text = readMessageText(state.handshakeMessage);
    }
    return VRAKWorker_leaveExclusiveArea(p.worker(), nullptr, participant->exclusiveArea) && held;
}

/* The peer's reply, whose answer was the final message, arrives again
 * after the handshake (the peer repeats it as a sender whose reply was
 * lost would): each time the test's participant sends its final message
 * again, the very message it sent first, identity and all. The peer drops
 * it as a message it has seen and both stay admitted. */
TEST_F(ZephcAuthenticationTest, ARepeatedReplyMakesTheSameFinalMessageGoOutAgain)
{
    if (peerprocess::isPeer()) GTEST_SKIP();
    const int32_t domain = testsupport::claimedDomain(4);
    pcaptest::LiveCapture capture;
    const bool capturing = captureDomain(capture, domain);
    zephc::Writer *writer = startWriterSide(domain);
    ASSERT_NE(writer, nullptr) << logtest::allLogged();
    int answer = -1, order = -1;
    const pid_t peer =
        peerprocess::spawnPeer("ZephcAuthenticationTest.ReplierPeer", "authReplierRepeating", domain, &answer, &order);
    ASSERT_GT(peer, 0);
    peerprocess::StoppablePeerGuard guard(peer);
    ASSERT_NO_FATAL_FAILURE(admittedWithAFirstSample(writer, answer));
    const MIGRtpsGuidPrefix other = processPrefix(getpid(), 2);
    const void *finalMessage = nullptr;
    std::string sent, text;
    ASSERT_TRUE(heldHandshakeMessage(*side_, other, &finalMessage, &sent, &text));
    ASSERT_EQ(text, secretauth::proof(SECRET, "final"));

    char resent[160];
    snprintf(resent, sizeof(resent),
             "Duplicate AUTH REQUEST from the same remote DP (GUID: 0x%08X,0x%08X,0x%08X:0x000001C1). Resending the "
             "last sample.",
             other.hostId, other.appId, other.instanceId);
    EXPECT_TRUE(testsupport::pollUntil([&] { return logtest::countLogged(resent) >= 2; }, AUTH_LIMIT))
        << logtest::allLogged();
    EXPECT_FALSE(logtest::logged("Duplicate AUTH REQUEST message to remote")) << "a failed resend";
    /* The held message is the first one, unchanged; no handshake step ran
     * again and the peer stays admitted and matched. */
    const void *held = nullptr;
    std::string now;
    ASSERT_TRUE(heldHandshakeMessage(*side_, other, &held, &now, &text));
    EXPECT_EQ(held, finalMessage);
    EXPECT_EQ(now, sent);
    EXPECT_EQ(text, secretauth::proof(SECRET, "final"));
    EXPECT_EQ(received("processHandshake"), std::vector<std::string>{secretauth::proof(SECRET, "reply")});
    EXPECT_EQ(plugins_.count("validateRemotePermissions"), 1);
    unsigned char sample[6];
    sampleOf(2, sample);
    EXPECT_TRUE(writer->write(sample)) << logtest::allLogged();
    EXPECT_EQ(writer->publicationMatched().current, 1);
    close(order);
    EXPECT_EQ(peerprocess::readLine(answer, AUTH_LIMIT), "unchanged");
    close(answer);
    EXPECT_EQ(guard.wait(60s), 0);
    side_.reset();
    if (!capturing) GTEST_SKIP() << "no live capture here (tshark absent or cannot capture)";
    capture.stop();
    /* Every final message from here to the peer on the wire: the RTPS
     * sequence number of the send that carried it (a packet may reach
     * more than one locator), then its identity and related identity. */
    const MIGRtpsGuidPrefix self = processPrefix(getpid(), 1);
    const std::string finals = "rtps.pgm && rtps.sm.wrEntityId == 0x000201c3 && " +
                               pcaptest::sourcePrefixFilter(self.hostId, self.appId, self.instanceId) +
                               " && rtps.pgm.dst_participant_guid == " +
                               pcaptest::guidPrefixBytes(other.hostId, other.appId, other.instanceId) +
                               ":00:00:01:c1 && rtps.pgm.data_holder.class_id contains \"final:\"";
    std::istringstream lines(pcaptest::run(pcaptest::readCommand(capture.file, finals) +
                                           " -T fields -e rtps.pgm.message_identity.source_guid"
                                           " -e rtps.sm.seqNumber 2>/dev/null"));
    std::set<std::string> sends;
    for (std::string line; std::getline(lines, line);) {
        const size_t tab = line.find('\t');
        const size_t comma = line.find(',', tab);
        ASSERT_TRUE(tab != std::string::npos && comma != std::string::npos) << line;
        sends.insert(line.substr(tab + 1, comma - tab - 1));
        EXPECT_EQ(line.substr(0, tab) + "/" + line.substr(comma + 1), sent) << line;
    }
    EXPECT_GE(sends.size(), 2u) << "the final message and at least one resend";
}

/* The third process of AThirdParticipantWithoutCredentials...: a
 * participant without security plug-ins (no identity, no permissions), on
 * the test's topic with a reader, announcing a short lease. Once it has
 * heard of the test's participant it answers "unmatched" when its reader
 * found no writer meanwhile, else what matched; then it waits to be
 * killed (it says no goodbye). */
TEST_F(ZephcAuthenticationTest, PlainPeer)
{
    if (!peerprocess::playsRole("plainParticipant")) GTEST_SKIP() << "the peer of AThirdParticipantWithout...";
    const int answer = peerprocess::answerFd();
    zephc::ParticipantOptions options;
    options.domainId = peerprocess::peerDomain();
    options.guidPrefix = zephc::fromCore(processPrefix(getppid(), 3));
    options.discovery = zephc::DiscoveryMode::Simple;
    options.initialPeers = {"127.0.0.1"};
    options.multicastAddress.clear();
    options.transports = zephc::TRANSPORT_UDPV4;
    options.leaseSeconds = PEER_LEASE_SECONDS;
    auto p = zephc::Participant::create(options);
    zephc::Topic *topic = p != nullptr ? secureTopic(*p) : nullptr;
    zephc::Reader *reader = topic != nullptr ? p->createReader(topic, reliableKeepAll(), nullptr) : nullptr;
    if (reader == nullptr) _exit(4);
    const MIGRtpsGuidPrefix test = processPrefix(getppid(), 1);
    const bool heard = testsupport::pollUntil([&] { return knowsRemote(*p, test); }, AUTH_LIMIT);
    /* Long enough for the test's writer to have matched an admitted peer. */
    const bool matched = testsupport::pollUntil([&] { return reader->subscriptionMatched().total > 0; }, 3s);
    const std::string line = !heard    ? "never heard of the test's participant"
                             : matched ? "matched " + std::to_string(reader->subscriptionMatched().total)
                                       : "unmatched";
    if (!peerprocess::answerLine(answer, line)) _exit(6);
    peerprocess::awaitOrder(peerprocess::orderFd());
    p.reset();
    _exit(0);
}

/* ---- Protected samples between two processes ------------------------------------------ */

/* The topic whose writers and readers access control protects: their
 * submessages (valid, submessage protection), no plug-in protection. */
constexpr const char *PROTECTED_TOPIC = "Protected";
constexpr uint32_t SUBMESSAGE_PROTECTION = 0x80000008u;
constexpr uint32_t NO_PLUGIN_PROTECTION = 0x80000000u;

/* Endpoint crypto tokens in a generic message: the text, from the local
 * endpoint to the remote one. */
void writeTokenMessage(void *sample, const std::string &text, const MIGRtpsGuid &local, const MIGRtpsGuid &remote)
{
    writeMessageText(sample, text);
    auto *m = static_cast<zephc::GenericMessage *>(sample);
    m->sourceEndpoint = local;
    m->destinationEndpoint = remote;
}

/* The match records of local writer writerId with endpoints of prefix in
 * p; -1 when the table cannot be read. */
int matchRecordsOf(zephc::Participant &p, uint32_t writerId, const MIGRtpsGuidPrefix &prefix)
{
    VRAKCursor *cursor = nullptr;
    if (!VRAKCursorPerWorker_assertAndStartCursorFnc(p.coreService()->writerMatchingCursor, &cursor, nullptr,
                                                     p.worker())) {
        return -1;
    }
    int n = 0;
    for (VRAKCursor_gotoTopFnc(cursor); VRAKCursor_gotoNextFnc(cursor);) {
        const auto *key = static_cast<const PRESPsServiceMatchingKey *>(VRAKCursor_getKeyFnc(cursor));
        if (key == nullptr) continue;
        const MIGRtpsGuid &g = key->remoteGuid;
        n += key->localObjectId == writerId && g.hostId == prefix.hostId && g.appId == prefix.appId &&
                     g.instanceId == prefix.instanceId
                 ? 1
                 : 0;
    }
    VRAKCursor_finish(cursor);
    return n;
}

/* Either process: the authentication of ZephcAuthenticationTest, access
 * control protecting PROTECTED_TOPIC, the service's stand-in interceptor
 * (readable tokens per local handle, remote handle and revision, in the
 * generic messages; the stand-in framing of SEC_PREFIX, SEC_BODY and
 * SEC_POSTFIX) and the suite unframing what peers protected. */
class ZephcProtectionTest : public ZephcAuthenticationTest {
protected:
    void SetUp() override
    {
        ZephcAuthenticationTest::SetUp();
        suite_.unframe = true;
        plugins_.registersRemoteCrypto = true;
        plugins_.endpointProtection[PROTECTED_TOPIC] = {SUBMESSAGE_PROTECTION, NO_PLUGIN_PROTECTION};
        crypto_.tokenText = {writeTokenMessage, readMessageText};
    }

    zephc::ParticipantOptions protectedOptions(int32_t domain, const MIGRtpsGuidPrefix &prefix)
    {
        zephc::ParticipantOptions options = authOptions(domain, prefix);
        options.security.endpointCrypto = &crypto_.operations;
        options.security.interceptor = &crypto_.interceptor;
        return options;
    }

    zephc::Topic *protectedTopic(zephc::Participant &p)
    {
        return p.registerType("Six", sixPlugin()) ? p.createTopic(PROTECTED_TOPIC, "Six") : nullptr;
    }

    /* The token texts the interceptor was given for remote endpoints. */
    std::vector<std::string> tokensReceived() const
    {
        std::vector<std::string> texts;
        for (const pssecurity::Call &c : crypto_.copyCalls()) {
            if (c.slot == "setRemoteWriterCryptoTokens" || c.slot == "setRemoteReaderCryptoTokens") {
                texts.push_back(c.text);
            }
        }
        return texts;
    }

    /* The peer's participant (prefix 2 of the test's process) with a reader
     * of the protected topic adding what it takes to taken; nullptr when a
     * step fails. */
    zephc::Reader *startProtectedReader(std::unique_ptr<zephc::Participant> *p, Taken *taken)
    {
        *p = zephc::Participant::create(protectedOptions(peerprocess::peerDomain(), processPrefix(getppid(), 2)));
        zephc::Topic *topic = *p != nullptr ? protectedTopic(**p) : nullptr;
        if (topic == nullptr) return nullptr;
        return (*p)->createReader(topic, reliableKeepAll(), [taken](zephc::Reader &r) {
            r.take([taken](const zephc::SampleInfo &info, const void *data) { taken->add(info, data); });
        });
    }

    /* What the reading side saw against protection, empty when nothing:
     * its interceptor was given the writer's tokens (a readable text) and
     * every submessage of the writer reached it protected (decoded through
     * the suite, nothing refused). */
    std::string protectionFaults()
    {
        std::string differs;
        const std::vector<std::string> tokens = tokensReceived();
        if (tokens.empty() || tokens.front().rfind("TOKENS local=", 0) != 0) differs += "no writer tokens; ";
        if (suite_.count("decodeWriterSubmessage") == 0) differs += "nothing decoded; ";
        if (logtest::logged("FAILED TO DECODE")) differs += "a refused decode; ";
        return differs;
    }

    /* The test's side: its participant (prefix 1) with a reliable keep-all
     * writer of the protected topic, registered once with the crypto
     * plug-in, and the peer of role started; the writer once it matched the
     * peer's reader, which needs the tokens to have gone both ways. */
    zephc::Writer *linkedProtectedWriter(int32_t domain, const char *test, const char *role, int *answer, int *order,
                                         std::unique_ptr<peerprocess::StoppablePeerGuard> *guard)
    {
        side_ = zephc::Participant::create(protectedOptions(domain, processPrefix(getpid(), 1)));
        zephc::Topic *topic = side_ != nullptr ? protectedTopic(*side_) : nullptr;
        zephc::Writer *writer = topic != nullptr ? side_->createWriter(topic, reliableKeepAll()) : nullptr;
        EXPECT_NE(writer, nullptr) << logtest::allLogged();
        if (writer == nullptr) return nullptr;
        int registered = 0;
        for (const pssecurity::Call &c : crypto_.copyCalls()) {
            registered += c.slot == "registerLocalWriter" && c.guid.objectId == writer->guid().objectId ? 1 : 0;
        }
        EXPECT_EQ(registered, 1) << "registered with the crypto plug-in";
        const pid_t peer = peerprocess::spawnPeer(test, role, domain, answer, order);
        EXPECT_GT(peer, 0);
        if (peer <= 0) return nullptr;
        *guard = std::make_unique<peerprocess::StoppablePeerGuard>(peer);
        const bool linked =
            testsupport::pollUntil([&] { return writer->publicationMatched().current > 0; }, AUTH_LIMIT);
        EXPECT_TRUE(linked) << slotsText() << logtest::allLogged();
        return linked ? writer : nullptr;
    }

    /* Declared after the suite and plug-ins (ZephcSecurityTest): destroyed
     * before them, after the participants. */
    pssecurity::StandIn crypto_;
};

/* Answers line on the peer's answer pipe, each line break a space (the
 * pipe carries one line). */
bool answerOneLine(int answer, std::string line)
{
    for (char &c : line) c = c == '\n' ? ' ' : c;
    return peerprocess::answerLine(answer, line);
}

/* The reading side ("protectedReader"): a reader of the protected topic.
 * It answers "protected" once it took the samples 1 to 3 intact, its
 * interceptor was given the writer's tokens (a readable text) and every
 * submessage of the writer reached it protected (decoded through the suite,
 * nothing refused); else what it saw. Ordered to stop, it answers its
 * matched count and leaves. */
TEST_F(ZephcProtectionTest, ProtectedReaderPeer)
{
    if (!peerprocess::playsRole("protectedReader")) GTEST_SKIP() << "the peer of TwoProcesses...";
    const int answer = peerprocess::answerFd();
    std::unique_ptr<zephc::Participant> p;
    Taken taken;
    zephc::Reader *reader = startProtectedReader(&p, &taken);
    if (reader == nullptr) _exit(4);
    const bool tookAll = testsupport::pollUntil([&] { return taken.hasAll(3); }, AUTH_LIMIT);
    std::string differs;
    if (!tookAll || !taken.eachOnce()) differs += "samples missing; ";
    if (taken.damagedCount() != 0) differs += "damaged samples; ";
    differs += protectionFaults();
    const std::string line = differs.empty() ? "protected" : differs + slotsText() + logtest::allLogged();
    if (!answerOneLine(answer, line)) _exit(6);
    peerprocess::awaitOrder(peerprocess::orderFd());
    if (!peerprocess::answerLine(answer, std::to_string(reader->subscriptionMatched().current))) _exit(6);
    p.reset();
    _exit(0);
}

/* Two processes with the secret authenticate each other and a sample
 * crosses; a third participant, without any credentials, joins the
 * domain: the test's participant admits it never (no handshake with it,
 * no permissions validated, its reader never matched, the admitted peer
 * stays the one match), and once the third goes without a goodbye its
 * record expires with its lease, while the admitted peer stays matched
 * and a further sample crosses to it. */
TEST_F(ZephcAuthenticationTest, AThirdParticipantWithoutCredentialsIsRefusedAndExpires)
{
    if (peerprocess::isPeer()) GTEST_SKIP();
    const int32_t domain = testsupport::claimedDomain(5);
    zephc::Writer *writer = nullptr;
    int answer = -1, order = -1;
    std::unique_ptr<peerprocess::StoppablePeerGuard> guard;
    ASSERT_NO_FATAL_FAILURE(admitReplier(domain, "authReplier", &writer, &answer, &order, &guard));

    int plainAnswer = -1, plainOrder = -1;
    const pid_t plain = peerprocess::spawnPeer("ZephcAuthenticationTest.PlainPeer", "plainParticipant", domain,
                                               &plainAnswer, &plainOrder);
    ASSERT_GT(plain, 0);
    peerprocess::StoppablePeerGuard plainGuard(plain);
    const MIGRtpsGuidPrefix third = processPrefix(getpid(), 3);
    EXPECT_EQ(peerprocess::readLine(plainAnswer, AUTH_LIMIT), "unmatched");
    EXPECT_TRUE(testsupport::pollUntil([&] { return knowsRemote(*side_, third); }, AUTH_LIMIT)) << "discovered";
    EXPECT_EQ(PRESParticipant_isRemoteParticipantAuthenticated(side_->coreParticipant(), &third, side_->worker()), 0);
    EXPECT_EQ(plugins_.count("validateRemotePermissions"), 1) << "only the peer with the secret";
    EXPECT_EQ(received("processHandshake"), std::vector<std::string>{secretauth::proof(SECRET, "reply")});
    EXPECT_EQ(logtest::countLogged(ADMITTED), 1) << logtest::allLogged();
    EXPECT_EQ(writer->publicationMatched().current, 1);
    EXPECT_EQ(writer->publicationMatched().total, 1);

    kill(plain, SIGKILL);
    EXPECT_EQ(plainGuard.wait(30s), -1);
    close(plainAnswer);
    close(plainOrder);
    EXPECT_TRUE(testsupport::pollUntil([&] { return !knowsRemote(*side_, third); }, AUTH_LIMIT))
        << logtest::allLogged();
    EXPECT_FALSE(logtest::logged("Timed out (remote DP")) << "removed by the authentication time-out";

    /* The admitted peer is untouched by all of it. */
    unsigned char sample[6];
    sampleOf(2, sample);
    EXPECT_TRUE(writer->write(sample)) << logtest::allLogged();
    EXPECT_EQ(writer->publicationMatched().current, 1);
    EXPECT_EQ(logtest::countLogged(ADMITTED), 1);
    close(order);
    close(answer);
    EXPECT_EQ(guard->wait(60s), 0);
    EXPECT_FALSE(logtest::logged("FAILED TO LOCK")) << logtest::allLogged();
}

/* A key revision over the participant's real security channel and
 * service, with nobody to tell yet: the plug-in creates it (asked to keep
 * one revision: no reliable writer protects its payload), the service
 * stores its writers' tokens and re-protects nothing it still needs, and
 * the revision is active at once; the next one replaces it the same way. */
TEST_F(ZephcAuthenticationTest, AKeyRevisionWithNobodyToTellIsActiveAtOnce)
{
    if (peerprocess::isPeer()) GTEST_SKIP();
    block_ = suite_.block(PRES_PARTICIPANT_SECURITY_ATTRIBUTE_KEY_REVISION);
    auto p = zephc::Participant::create(authOptions(testsupport::claimedDomain(6), processPrefix(getpid(), 1)));
    ASSERT_NE(p, nullptr) << logtest::allLogged();
    PRESParticipant *participant = p->coreParticipant();
    VRAKWorker *worker = p->worker();
    ASSERT_TRUE(VRAKWorker_enterExclusiveArea(worker, nullptr, participant->exclusiveArea));
    participant->keyRevisionMaxHistoryDepth = 4;
    ASSERT_TRUE(VRAKWorker_leaveExclusiveArea(worker, nullptr, participant->exclusiveArea));
    const PRESParticipantRemoteOperations *operations = participant->remoteOperations;
    ASSERT_NE(operations, nullptr);
    ASSERT_NE(operations->createAndSendKeyRevision, nullptr);
    for (uint32_t revision : {1u, 2u}) {
        ASSERT_EQ(operations->createAndSendKeyRevision(participant, worker), 1) << logtest::allLogged();
        EXPECT_EQ(participant->latestCreatedKeyRevision, revision);
        EXPECT_EQ(participant->latestActivatedKeyRevision, revision) << "nobody to wait for";
    }
    EXPECT_EQ(plugins_.count("createLocalKeyRevision"), 2);
    EXPECT_EQ(plugins_.count("activateLocalKeyRevision"), 2);
    for (const securityplugin::Call &c : plugins_.copyCalls()) {
        if (c.slot == "createLocalKeyRevision") {
            EXPECT_EQ(c.value, 1) << "revisions kept";
        }
    }
    EXPECT_EQ(participant->requiredKeyRevision[0] | participant->requiredKeyRevision[1], 0u) << "no message went";
    EXPECT_FALSE(logtest::logged("failed to")) << logtest::allLogged();
    p.reset();
}

/* Two processes whose access control protects the topic: the test's
 * writer and the peer's reader match once authentication admitted each
 * other, exchange their crypto tokens over the volatile secure channel and
 * link only when both sides hold the other's tokens and the peer
 * acknowledged ours. Samples then cross protected: on the wire each
 * submessage of the writer is a SEC_PREFIX, SEC_BODY and SEC_POSTFIX, and
 * no DATA of the writer is in clear. A secure unmatch of the peer then
 * takes the match out of the writer's counts once, and the peer's leaving
 * takes nothing more. */
TEST_F(ZephcProtectionTest, TwoProcessesExchangeProtectedSamples)
{
    if (peerprocess::isPeer()) GTEST_SKIP();
    const int32_t domain = testsupport::claimedDomain(7);
    pcaptest::LiveCapture capture;
    const bool capturing = captureDomain(capture, domain);
    int answer = -1, order = -1;
    std::unique_ptr<peerprocess::StoppablePeerGuard> guard;
    zephc::Writer *writer = linkedProtectedWriter(domain, "ZephcProtectionTest.ProtectedReaderPeer", "protectedReader",
                                                  &answer, &order, &guard);
    ASSERT_NE(writer, nullptr);
    EXPECT_GE(crypto_.count("fillEndpointCryptoTokensMessage"), 1);
    const std::vector<std::string> tokens = tokensReceived();
    ASSERT_FALSE(tokens.empty()) << "the reader's tokens came before the link";
    EXPECT_EQ(tokens.front().rfind("TOKENS local=", 0), 0u) << tokens.front();
    for (uint32_t k = 1; k <= 3; ++k) {
        unsigned char sample[6];
        sampleOf(k, sample);
        EXPECT_TRUE(writer->write(sample)) << logtest::allLogged();
    }
    EXPECT_EQ(peerprocess::readLine(answer, AUTH_LIMIT), "protected");
    EXPECT_GT(crypto_.count("encodeDataWriterSubmessage"), 0);

    /* The secure unmatch of the peer, as its volatile secure reader's
     * inactivity asks it through the participant's service table: the
     * writer's match leaves its counts once. */
    const MIGRtpsGuidPrefix other = processPrefix(getpid(), 2);
    PRESParticipant *participant = side_->coreParticipant();
    int32_t noKeyExchange = -1;
    ASSERT_NE(participant->service, nullptr);
    ASSERT_TRUE(VRAKWorker_enterExclusiveArea(side_->worker(), nullptr, participant->exclusiveArea));
    const int32_t unmatched = participant->service->unmatchSecureRemoteEndpoints(side_->coreService(), &noKeyExchange,
                                                                                 &other, side_->worker());
    ASSERT_TRUE(VRAKWorker_leaveExclusiveArea(side_->worker(), nullptr, participant->exclusiveArea));
    EXPECT_EQ(unmatched, 1) << logtest::allLogged();
    EXPECT_EQ(noKeyExchange, 0) << "the key exchange had completed";
    const zephc::MatchedStatus afterUnmatch = writer->publicationMatched();
    EXPECT_EQ(afterUnmatch.current, 0);
    EXPECT_EQ(afterUnmatch.total, 1);

    /* The peer leaves (its reader announced gone): the match leaves the
     * writer's table, which reports nothing more. */
    close(order);
    EXPECT_EQ(peerprocess::readLine(answer, AUTH_LIMIT), "1") << "the peer knows nothing of the unmatch";
    close(answer);
    EXPECT_EQ(guard->wait(60s), 0);
    EXPECT_TRUE(testsupport::pollUntil([&] { return matchRecordsOf(*side_, writer->guid().objectId, other) == 0; },
                                       AUTH_LIMIT));
    const zephc::MatchedStatus afterLeave = writer->publicationMatched();
    EXPECT_EQ(afterLeave.current, 0);
    EXPECT_EQ(afterLeave.total, 1);
    const MIGRtpsGuid writerGuid = zephc::toCore(writer->guid());
    side_.reset();
    if (!capturing) GTEST_SKIP() << "no live capture here (tshark absent or cannot capture)";
    capture.stop();
    const MIGRtpsGuidPrefix self = processPrefix(getpid(), 1);
    const std::string fromHere = pcaptest::sourcePrefixFilter(self.hostId, self.appId, self.instanceId);
    for (const char *id : {"0x31", "0x30", "0x32"}) { /* SEC_PREFIX, SEC_BODY, SEC_POSTFIX */
        EXPECT_GT(pcaptest::packetsMatching(capture.file, fromHere + " && rtps.sm.id == " + id), 0u) << id;
    }
    char writerId[16];
    snprintf(writerId, sizeof(writerId), "0x%08x", writerGuid.objectId);
    EXPECT_EQ(pcaptest::packetsMatching(capture.file,
                                        fromHere + " && rtps.sm.id == 0x15 && rtps.sm.wrEntityId == " + writerId),
              0u)
        << "no DATA of the protected writer in clear";
}

constexpr const char *PROTECTED_FULL_ENV = "ZEPHC_TEST_PROTECTED_FULL";

/* The samples of the many-sample protected run: the full 100,000, but
 * fewer under a sanitizer unless PROTECTED_FULL_ENV is set. */
uint32_t protectedSamples()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    if (getenv(PROTECTED_FULL_ENV) == nullptr) return 10000;
#endif
    return 100000;
}

/* Writes sample k, again while the writer's full history keeps the write
 * from going through (it gave up blocking before the acknowledgements
 * came), until limit passed without it going through. */
bool writeRetrying(zephc::Writer *writer, uint32_t k, std::chrono::milliseconds limit)
{
    unsigned char sample[6];
    sampleOf(k, sample);
    return testsupport::pollUntil([&] { return writer->write(sample); }, limit);
}

/* The reading side ("protectedManyReader") of ManyReliableProtectedSamples
 * ...: answers "all" once it took every sample once, in order per
 * instance and intact, and every one reached it protected as
 * ProtectedReaderPeer's did; else what it saw. It gives up once nothing new
 * came for a minute (no bound on the whole run). */
TEST_F(ZephcProtectionTest, ProtectedManyReaderPeer)
{
    if (!peerprocess::playsRole("protectedManyReader")) GTEST_SKIP() << "the peer of ManyReliableProtected...";
    const int answer = peerprocess::answerFd();
    std::unique_ptr<zephc::Participant> p;
    Taken taken;
    zephc::Reader *reader = startProtectedReader(&p, &taken);
    if (reader == nullptr) _exit(4);
    const uint32_t samples = protectedSamples();
    size_t had = 0;
    while (!taken.hasAll(samples)) {
        if (!testsupport::pollUntil([&] { return taken.hasAll(samples) || taken.distinct() > had; }, 60s)) break;
        had = taken.distinct();
    }
    std::string differs;
    if (!taken.hasAll(samples)) differs += "stalled at " + std::to_string(taken.distinct()) + "; ";
    if (!taken.eachOnce()) differs += "a sample taken twice; ";
    if (taken.outOfOrderCount() != 0) differs += std::to_string(taken.outOfOrderCount()) + " out of order; ";
    if (taken.damagedCount() != 0) differs += std::to_string(taken.damagedCount()) + " damaged; ";
    differs += protectionFaults();
    if (suite_.count("decodeWriterSubmessage") < samples) differs += "fewer decodes than samples; ";
    const std::string line = differs.empty() ? "all" : differs + slotsText() + logtest::allLogged();
    if (!answerOneLine(answer, line)) _exit(6);
    peerprocess::awaitOrder(peerprocess::orderFd());
    p.reset();
    _exit(0);
}

/* Protected user data in bulk: two processes with the stand-ins
 * authenticate each other, exchange their crypto tokens, and 100,000
 * reliable keep-all samples of the protected topic (fewer under a
 * sanitizer unless ZEPHC_TEST_PROTECTED_FULL=1) cross, each once, in order
 * per instance and intact, every one encoded by the writer's interceptor
 * and decoded by the peer's. The writer writes again while its history is
 * full. */
TEST_F(ZephcProtectionTest, ManyReliableProtectedSamplesArriveInOrder)
{
    if (peerprocess::isPeer()) GTEST_SKIP();
    const auto started = std::chrono::steady_clock::now();
    int answer = -1, order = -1;
    std::unique_ptr<peerprocess::StoppablePeerGuard> guard;
    zephc::Writer *writer =
        linkedProtectedWriter(testsupport::claimedDomain(8), "ZephcProtectionTest.ProtectedManyReaderPeer",
                              "protectedManyReader", &answer, &order, &guard);
    ASSERT_NE(writer, nullptr);
    const auto linked = std::chrono::steady_clock::now();
    const uint32_t samples = protectedSamples();
    for (uint32_t k = 1; k <= samples; ++k) {
        ASSERT_TRUE(writeRetrying(writer, k, AUTH_LIMIT)) << "sample " << k << "\n" << logtest::allLogged();
    }
    /* The peer gives up on its own when the run stalls. */
    EXPECT_EQ(peerprocess::readLine(answer, std::chrono::seconds(3600)), "all");
    const auto ended = std::chrono::steady_clock::now();
    EXPECT_GE(crypto_.count("encodeDataWriterSubmessage"), (int)samples);
    EXPECT_EQ(writer->publicationMatched().current, 1);
    close(order);
    close(answer);
    EXPECT_EQ(guard->wait(60s), 0);
    const auto ms = [](auto d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
    RecordProperty("samples", std::to_string(samples));
    RecordProperty("link_ms", std::to_string(ms(linked - started)));
    RecordProperty("samples_ms", std::to_string(ms(ended - linked)));
    printf("%u protected samples: linked in %lld ms, crossed in %lld ms\n", samples, (long long)ms(linked - started),
           (long long)ms(ended - linked));
}

} // namespace
