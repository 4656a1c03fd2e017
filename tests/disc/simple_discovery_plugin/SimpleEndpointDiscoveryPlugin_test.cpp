/* Simple endpoint discovery on a real participant and service with the
 * plug-in manager: the builtin entities it makes, the remote builtin
 * endpoints it asserts for a remote participant, and the announcements of
 * local endpoints on its announcers. */
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "disc/builtin/EndpointParameterList.h"
#include "mig/rtps/RtpsTestSupport.h"
#include "SedpFixture.h"
#include "pres/psService/access/PsRemoteEndpointProperty.h"
#include "support/CraftedSpdpPeer.h"
#include "support/PcapTestSupport.h"
#include "support/SecurityPluginStandIn.h"

namespace {

TEST_F(SimpleEndpointDiscoveryTest, WithoutSecurityFourEndpointsTwoTopicsAndThePlainMask)
{
    const DISCSimpleEndpointDiscoveryPluginProperty before = sedpProperty_;
    ASSERT_NE(newPlugin(), nullptr) << logtest::allLogged();
    EXPECT_NE(plugin_->publicationTopic, nullptr);
    EXPECT_NE(plugin_->subscriptionTopic, nullptr);
    EXPECT_EQ(plugin_->securePublicationTopic, nullptr);
    EXPECT_EQ(plugin_->secureSubscriptionTopic, nullptr);
    EXPECT_NE(plugin_->publicationReader, nullptr);
    EXPECT_NE(plugin_->subscriptionReader, nullptr);
    EXPECT_NE(plugin_->publicationWriter, nullptr);
    EXPECT_NE(plugin_->subscriptionWriter, nullptr);
    EXPECT_EQ(plugin_->securePublicationReader, nullptr);
    EXPECT_EQ(plugin_->secureSubscriptionWriter, nullptr);
    EXPECT_EQ(DISCSimpleEndpointDiscoveryPlugin_getPublicationReader(plugin_), plugin_->publicationReader);
    EXPECT_EQ(DISCSimpleEndpointDiscoveryPlugin_getSubscriptionReader(plugin_), plugin_->subscriptionReader);
    EXPECT_EQ(builtinMask(), 0x3Cu);
    /* The settings forced on groups and endpoints went to the copy. */
    EXPECT_EQ(memcmp(&before, &sedpProperty_, sizeof(before)), 0);
    EXPECT_EQ(plugin_->property.writerGroupProperty.groupSettingB, 1);
    EXPECT_EQ(plugin_->property.publicationsAnnouncerProperty.parameter.common.reliabilityQosPolicy.kind, 2);
    EXPECT_EQ(plugin_->property.publicationsAnnouncerProperty.parameter.common.durabilityQosPolicy.kind, 1);
    EXPECT_EQ(plugin_->property.subscriptionsDetectorProperty.endpointKindMask, PRES_PS_ENDPOINT_KIND_STATEFUL);
    EXPECT_EQ(plugin_->property.publicationsAnnouncerProperty.topicQueryDispatchQosPolicy.enable, 0);
}

TEST_F(SimpleEndpointDiscoveryTest, EnableThenDeleteLeavesNoEntity)
{
    ASSERT_NE(newPlugin(), nullptr) << logtest::allLogged();
    enablePlugin();
    EXPECT_EQ(plugin_->enabled, 1) << logtest::allLogged();
    plugin_->listener.onBeforeLocalParticipantDeleted(&plugin_->listener, plugin_->handle, &participantGuid_, nullptr,
                                                      worker_);
    EXPECT_EQ(plugin_->enabled, 0);
    EXPECT_EQ(plugin_->publicationWriter, nullptr);
    EXPECT_EQ(plugin_->subscriptionReader, nullptr);
    EXPECT_EQ(plugin_->readerGroup, nullptr);
    EXPECT_EQ(plugin_->writerGroup, nullptr);
    EXPECT_EQ(plugin_->publicationTopic, nullptr);
    EXPECT_EQ(plugin_->subscriptionTopic, nullptr);
    EXPECT_FALSE(logtest::logged("!destroy")) << logtest::allLogged();
}

/* ---- Remote participants ---- */

struct RemoteCase {
    const char *name;
    uint32_t mask;
    std::vector<uint32_t> asserted;
};

class SimpleEndpointDiscoveryRemoteTest : public SimpleEndpointDiscoveryTest,
                                          public ::testing::WithParamInterface<RemoteCase> {};

TEST_P(SimpleEndpointDiscoveryRemoteTest, AssertsTheAnnouncedBuiltinEndpointsOnly)
{
    ASSERT_NE(newPlugin(), nullptr) << logtest::allLogged();
    enablePlugin();
    RemoteParticipant remote;
    fillRemote(&remote, GetParam().mask);
    EXPECT_EQ(remoteEnabled(remote), 1) << logtest::allLogged();
    for (uint32_t oid : {0x000003C2u, 0x000003C7u, 0x000004C2u, 0x000004C7u, 0xFF0003C2u, 0xFF0003C7u}) {
        const bool expected =
            std::find(GetParam().asserted.begin(), GetParam().asserted.end(), oid) != GetParam().asserted.end();
        EXPECT_EQ(takeRemoteEndpoint(remoteEndpoint(oid)), expected) << std::hex << oid;
    }
}

/* With the detectors, the remote builtin readers are matched with the
 * plug-in's transient-local announcers (linked with the history already
 * there), and the service goes on answering afterwards. */
INSTANTIATE_TEST_SUITE_P(
    Masks, SimpleEndpointDiscoveryRemoteTest,
    ::testing::Values(RemoteCase{"AnnouncersAndDetectors", 0x3Cu, {0x000003C2u, 0x000003C7u, 0x000004C2u, 0x000004C7u}},
                      RemoteCase{"PublicationsDetectorOnly", 0x8u, {0x000003C7u}},
                      RemoteCase{"BothAnnouncers", 0x14u, {0x000003C2u, 0x000004C2u}},
                      RemoteCase{"SubscriptionsAnnouncerOnly", 0x10u, {0x000004C2u}},
                      /* Secure bits without an identity token: nothing secure. */
                      RemoteCase{"SecureBitsWithoutToken", 0xF0004u, {0x000003C2u}}, RemoteCase{"None", 0u, {}}),
    [](const ::testing::TestParamInfo<RemoteCase> &caseInfo) { return std::string(caseInfo.param.name); });

/* The remote announcers are reached, as the remote detectors are, on the
 * participant's metatraffic unicast locator: the detectors acknowledge
 * the announcers' heartbeats there (a peer's announcer may send its
 * history only once acknowledged; an announcer asserted without locators
 * would leave a reliable detector with nowhere to send). */
TEST_F(SimpleEndpointDiscoveryTest, RemoteAnnouncersAreReachedOnTheMetatrafficLocators)
{
    COMMENDLog_g_instrumentationMask |= ORX_LOG_BIT_WARNING;
    COMMENDLog_g_submoduleMask = 0xFFFFFFFFu;
    ASSERT_NE(newPlugin(), nullptr) << logtest::allLogged();
    enablePlugin();
    RemoteParticipant remote;
    fillRemote(&remote, 0x3Cu);
    ASSERT_EQ(remoteEnabled(remote), 1) << logtest::allLogged();
    const ORXNetioLocator &metatraffic = remote.parameter.metatrafficUnicastLocators.locators[0];
    for (uint32_t oid : {0x000003C2u, 0x000004C2u}) {
        const MIGRtpsGuid guid = remoteEndpoint(oid);
        PRESPsRemoteWriterProperty p;
        memset(&p, 0, sizeof(p));
        PRESReturnCode_t reason = PRES_RETURN_ERROR;
        ASSERT_EQ(PRESPsService_getRemoteWriterProperty(service_, &reason, &p, nullptr, &guid, worker_), 1)
            << std::hex << oid << logtest::allLogged();
        EXPECT_EQ(p.parameter.endpoint.unicastLocator.count, 1) << std::hex << oid;
        EXPECT_EQ(p.parameter.endpoint.unicastLocator.locators[0].port, metatraffic.port) << std::hex << oid;
        PRESPsService_returnRemoteWriterProperty(service_, &p);
    }
    EXPECT_FALSE(logtest::logged("has no addressable locators")) << logtest::allLogged();
    EXPECT_FALSE(logtest::logged("No destinations available")) << logtest::allLogged();
    EXPECT_TRUE(takeRemoteEndpoint(remoteEndpoint(0x000003C2u)));
}

TEST_F(SimpleEndpointDiscoveryTest, TwoMulticastLocatorsAreRefused)
{
    ASSERT_NE(newPlugin(), nullptr) << logtest::allLogged();
    enablePlugin();
    RemoteParticipant remote;
    fillRemote(&remote, 0x3Cu, 2);
    EXPECT_EQ(remoteEnabled(remote), 0);
    EXPECT_TRUE(logtest::logged("Using more than one multicast receive address.")) << logtest::allLogged();
    EXPECT_FALSE(takeRemoteEndpoint(remoteEndpoint(0x000003C7u)));
}

TEST_F(SimpleEndpointDiscoveryTest, BootstrapRules)
{
    ASSERT_NE(newPlugin(), nullptr) << logtest::allLogged();
    enablePlugin();
    RemoteParticipant remote;
    fillRemote(&remote, 0x14u);
    /* Learnt through a participant proxy: accepted, nothing asserted. */
    DISCParticipantBootstrapInfo proxy{};
    proxy.words[0] = 2;
    proxy.words[1] = 1;
    proxy.words[2] = 1;
    EXPECT_EQ(remoteEnabled(remote, &proxy), 1);
    EXPECT_FALSE(takeRemoteEndpoint(remoteEndpoint(0x000003C2u)));
    /* Bootstrap information required: none refuses, {2, 1, 0} serves. */
    plugin_->property.requireBootstrapInfo = 1;
    EXPECT_EQ(remoteEnabled(remote), 0);
    DISCParticipantBootstrapInfo announced{};
    announced.words[0] = 2;
    announced.words[1] = 1;
    EXPECT_EQ(remoteEnabled(remote, &announced), 1) << logtest::allLogged();
    EXPECT_TRUE(takeRemoteEndpoint(remoteEndpoint(0x000003C2u)));
}

TEST_F(SimpleEndpointDiscoveryTest, RemoteParticipantDeletedRemovesItsBuiltinEndpoints)
{
    ASSERT_NE(newPlugin(), nullptr) << logtest::allLogged();
    enablePlugin();
    RemoteParticipant remote;
    fillRemote(&remote, 0x3Cu);
    ASSERT_EQ(remoteEnabled(remote), 1) << logtest::allLogged();
    const MIGRtpsGuid guid = remoteGuid(9);
    /* Still asserted by a participant plug-in: the unregistration keeps them. */
    plugin_->listener.onBeforeRemoteParticipantUnregistered(&plugin_->listener, plugin_->handle, &guid, 1, 0, nullptr,
                                                            nullptr, worker_);
    EXPECT_TRUE(takeRemoteEndpoint(remoteEndpoint(0x000004C2u)));
    plugin_->listener.onBeforeRemoteParticipantDeleted(&plugin_->listener, plugin_->handle, &guid, 1, nullptr, nullptr,
                                                       worker_);
    for (uint32_t oid : {0x000003C2u, 0x000003C7u, 0x000004C2u, 0x000004C7u}) {
        EXPECT_FALSE(takeRemoteEndpoint(remoteEndpoint(oid))) << std::hex << oid;
    }
    EXPECT_FALSE(logtest::logged("!remove remote endpoint")) << logtest::allLogged();
}

/* A remote participant comes and goes over and over while this thread
 * watches the detectors' match status: the event thread meanwhile links
 * the detectors with its announcers (each reliable detector sends its
 * preemptive ACKNACK to the participant's locators) and, after the
 * removal, unlinks them, updating the same readers' status. Every round
 * ends matched, then unmatched; none hangs, and the sanitizers see no
 * access to a freed destination. */
TEST_F(SimpleEndpointDiscoveryTest, RemoteParticipantComesAndGoesWhileTheDetectorsAreWatched)
{
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    const uint32_t rounds = 60;
#else
    const uint32_t rounds = 300;
#endif
    ASSERT_NE(newPlugin(), nullptr) << logtest::allLogged();
    enablePlugin();
    const MIGRtpsGuid base = remoteGuid(9);
    for (uint32_t round = 0; round < rounds; ++round) {
        /* A new prefix each round, as new participants come. */
        const MIGRtpsGuidPrefix prefix = {base.hostId, base.appId, base.instanceId + round};
        ASSERT_TRUE(announceRemote(prefix, 0x14u)) << "round " << round << logtest::allLogged();
        ASSERT_TRUE(testsupport::pollUntil([&] { return detectorsMatched(true); })) << "round " << round;
        forgetRemote(prefix);
        ASSERT_TRUE(testsupport::pollUntil([&] { return detectorsMatched(false); })) << "round " << round;
    }
}

/* ---- Local endpoints ---- */

class SimpleEndpointDiscoveryLocalTest : public SimpleEndpointDiscoveryTest {
protected:
    void SetUp() override
    {
        SimpleEndpointDiscoveryTest::SetUp();
        if (HasFatalFailure()) return;
        beforePlugin();
        ASSERT_NE(newPlugin(), nullptr) << logtest::allLogged();
        enablePlugin();
        ASSERT_EQ(plugin_->enabled, 1) << logtest::allLogged();
        ASSERT_EQ(DISCBuiltinTopicPublicationDataPluginSupport_initializeData_ex(&writer_, 1), 1);
        ASSERT_EQ(DISCBuiltinTopicSubscriptionDataPluginSupport_initializeData_ex(&reader_, 1), 1);
        writer_.guid = {participantGuid_.hostId, participantGuid_.appId, participantGuid_.instanceId, 0x80000002u};
        writer_.participantGuid = participantGuid_;
        reader_.guid = {participantGuid_.hostId, participantGuid_.appId, participantGuid_.instanceId, 0x80000107u};
        reader_.participantGuid = participantGuid_;
    }
    void TearDown() override
    {
        DISCBuiltinTopicPublicationDataPluginSupport_finalizeData_ex(&writer_, 1);
        DISCBuiltinTopicSubscriptionDataPluginSupport_finalizeData_ex(&reader_, 1);
        SimpleEndpointDiscoveryTest::TearDown();
    }

    /* What a derived fixture sets up before the plug-in is made. */
    virtual void beforePlugin() {}

    DISCBuiltinTopicPublicationData writer_{};
    DISCBuiltinTopicSubscriptionData reader_{};
};

TEST_F(SimpleEndpointDiscoveryLocalTest, WriterAnnouncedReannouncedAndDisposed)
{
    plugin_->listener.onAfterLocalWriterEnabled(&plugin_->listener, plugin_->handle, &writer_, 0, nullptr, worker_);
    ZEPH_WriterHistory_Statistics s = historyOf(plugin_->publicationWriter);
    EXPECT_EQ(s.sampleCount, 1) << logtest::allLogged();
    EXPECT_EQ(s.aliveInstanceCount, 1);
    EXPECT_EQ(historyOf(plugin_->subscriptionWriter).sampleCount, 0);
    /* A change replaces the announcement: one sample per endpoint. */
    plugin_->listener.onAfterLocalWriterChanged(&plugin_->listener, plugin_->handle, &writer_, 0, nullptr, worker_);
    s = historyOf(plugin_->publicationWriter);
    EXPECT_EQ(s.sampleCount, 1);
    EXPECT_EQ(s.aliveInstanceCount, 1);
    plugin_->listener.onAfterLocalWriterDeleted(&plugin_->listener, plugin_->handle, &writer_.guid, 0, nullptr,
                                                worker_);
    s = historyOf(plugin_->publicationWriter);
    EXPECT_EQ(s.disposedInstanceCount, 1);
    EXPECT_EQ(s.aliveInstanceCount, 0);
    EXPECT_FALSE(logtest::logged("!")) << logtest::allLogged();
}

TEST_F(SimpleEndpointDiscoveryLocalTest, ReaderAnnouncedAndDisposedOnTheSubscriptionsAnnouncer)
{
    plugin_->listener.onAfterLocalReaderEnabled(&plugin_->listener, plugin_->handle, &reader_, 0, nullptr, worker_);
    EXPECT_EQ(historyOf(plugin_->subscriptionWriter).aliveInstanceCount, 1) << logtest::allLogged();
    EXPECT_EQ(historyOf(plugin_->publicationWriter).sampleCount, 0);
    plugin_->listener.onAfterLocalReaderDeleted(&plugin_->listener, plugin_->handle, &reader_.guid, 0, nullptr,
                                                worker_);
    const ZEPH_WriterHistory_Statistics s = historyOf(plugin_->subscriptionWriter);
    EXPECT_EQ(s.disposedInstanceCount, 1);
    EXPECT_EQ(s.aliveInstanceCount, 0);
}

TEST_F(SimpleEndpointDiscoveryLocalTest, ProtectedEndpointWithoutSecureAnnouncerIsNeverAnnouncedInClear)
{
    plugin_->listener.onAfterLocalWriterEnabled(&plugin_->listener, plugin_->handle, &writer_, 1, nullptr, worker_);
    plugin_->listener.onAfterLocalReaderEnabled(&plugin_->listener, plugin_->handle, &reader_, 1, nullptr, worker_);
    EXPECT_EQ(historyOf(plugin_->publicationWriter).sampleCount, 0);
    EXPECT_EQ(historyOf(plugin_->subscriptionWriter).sampleCount, 0);
    EXPECT_EQ(logtest::countLogged("not announced: no secure announcer"), 2) << logtest::allLogged();
}

/* Under full security (the security plug-ins are the stand-in, the
 * identity's class not a pre-shared key): the secure announcers exist and
 * carry what is discovery protected; the plain ones carry the rest. */
class SecureSimpleEndpointDiscoveryLocalTest : public SimpleEndpointDiscoveryLocalTest {
protected:
    void beforePlugin() override
    {
        standIn_.attach(&suite_);
        participant_->security.pluginSuite = &suite_;
        participant_->property.securityPluginsLoaded = 1;
        savedClass_ = participant_->property.identityToken.classId;
        participant_->property.identityToken.classId = const_cast<char *>("DDS:Auth:PKI-DH:1.0");
    }
    void TearDown() override
    {
        if (participant_ != nullptr) participant_->property.identityToken.classId = savedClass_;
        SimpleEndpointDiscoveryLocalTest::TearDown();
        if (participant_ != nullptr) participant_->security.pluginSuite = nullptr;
    }

    securityplugin::StandIn standIn_;
    PRESSecurityPluginSuite suite_{};
    char *savedClass_ = nullptr;
};

TEST_F(SecureSimpleEndpointDiscoveryLocalTest, ProtectedEndpointsGoOnTheSecureAnnouncersOnly)
{
    ASSERT_NE(plugin_->securePublicationWriter, nullptr) << logtest::allLogged();
    ASSERT_NE(plugin_->secureSubscriptionWriter, nullptr) << logtest::allLogged();
    EXPECT_EQ(builtinMask(), 0xF003Cu);
    struct Case {
        const char *name;
        int32_t discoveryProtected;
        bool reader;
    };
    const Case cases[] = {{"protected writer", 1, false},
                          {"protected reader", 1, true},
                          {"plain writer", 0, false},
                          {"plain reader", 0, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PRESPsWriter *secure = c.reader ? plugin_->secureSubscriptionWriter : plugin_->securePublicationWriter;
        PRESPsWriter *plain = c.reader ? plugin_->subscriptionWriter : plugin_->publicationWriter;
        PRESPsWriter *chosen = c.discoveryProtected ? secure : plain;
        PRESPsWriter *other = c.discoveryProtected ? plain : secure;
        const int32_t otherBefore = historyOf(other).sampleCount;
        const int32_t before = historyOf(chosen).aliveInstanceCount;
        if (c.reader) {
            plugin_->listener.onAfterLocalReaderEnabled(&plugin_->listener, plugin_->handle, &reader_,
                                                        c.discoveryProtected, nullptr, worker_);
        } else {
            plugin_->listener.onAfterLocalWriterEnabled(&plugin_->listener, plugin_->handle, &writer_,
                                                        c.discoveryProtected, nullptr, worker_);
        }
        EXPECT_EQ(historyOf(chosen).aliveInstanceCount, before + 1) << logtest::allLogged();
        EXPECT_EQ(historyOf(other).sampleCount, otherBefore);
        /* The deletion is disposed on the announcer that carried it. */
        const MIGRtpsGuid &guid = c.reader ? reader_.guid : writer_.guid;
        if (c.reader) {
            plugin_->listener.onAfterLocalReaderDeleted(&plugin_->listener, plugin_->handle, &guid,
                                                        c.discoveryProtected, nullptr, worker_);
        } else {
            plugin_->listener.onAfterLocalWriterDeleted(&plugin_->listener, plugin_->handle, &guid,
                                                        c.discoveryProtected, nullptr, worker_);
        }
        EXPECT_EQ(historyOf(chosen).aliveInstanceCount, before);
        EXPECT_EQ(historyOf(other).sampleCount, otherBefore);
    }
    EXPECT_FALSE(logtest::logged("!")) << logtest::allLogged();
}

TEST_F(SimpleEndpointDiscoveryLocalTest, EmptyDetectorCallbackTakesNothing)
{
    DISCSimpleEndpointDiscoveryPlugin_publicationReaderListenerOnDataAvailable(&plugin_->publicationReaderListener.base,
                                                                               plugin_->publicationReader, worker_);
    DISCSimpleEndpointDiscoveryPlugin_subscriptionReaderListenerOnDataAvailable(
        &plugin_->subscriptionReaderListener.base, plugin_->subscriptionReader, worker_);
    EXPECT_FALSE(logtest::logged("!take")) << logtest::allLogged();
}

/* Our announcements as the announcers serialize them (their type
 * plug-in's endpoint data), in whole DATA(w) and DATA(r) messages: the
 * RTPS dissector of tshark reads every parameter, nothing malformed. */
TEST_F(SimpleEndpointDiscoveryLocalTest, TsharkReadsOurAnnouncementsWhole)
{
    strcpy(writer_.parameter->common.topic, "Square");
    strcpy(writer_.parameter->common.typeName, "ShapeType");
    strcpy(reader_.parameter->common.topic, "Square");
    strcpy(reader_.parameter->common.typeName, "ShapeType");
    rtpstest::StreamOver w(4096, true);
    ASSERT_EQ(
        DISCBuiltinTopicPublicationDataPlugin_serialize(
            PRESPsWriter_getEndpointData(plugin_->publicationWriter, worker_), &writer_, &w.stream, 1, 1, 1, nullptr),
        1)
        << logtest::allLogged();
    rtpstest::StreamOver r(4096, true);
    ASSERT_EQ(
        DISCBuiltinTopicSubscriptionDataPlugin_serialize(
            PRESPsWriter_getEndpointData(plugin_->subscriptionWriter, worker_), &reader_, &r.stream, 1, 1, 1, nullptr),
        1)
        << logtest::allLogged();
    const MIGRtpsGuidPrefix own = {participantGuid_.hostId, participantGuid_.appId, participantGuid_.instanceId};
    const craftedpeer::Bytes pub = w.written();
    const craftedpeer::Bytes sub = r.written();
    const craftedpeer::Bytes dataW = craftedpeer::message({own, true, writer_.guid, 1, 0, pub.data(), pub.size()});
    const craftedpeer::Bytes dataR = craftedpeer::message({own, false, reader_.guid, 1, 0, sub.data(), sub.size()});
    if (!pcaptest::haveTshark()) GTEST_SKIP() << "tshark is not installed (scripts/setup.sh installs it)";
    const std::string verbose =
        pcaptest::dissectRtps({std::string(dataW.begin(), dataW.end()), std::string(dataR.begin(), dataR.end())}, 7410);
    EXPECT_EQ(verbose.find("Malformed"), std::string::npos) << verbose;
    EXPECT_EQ(pcaptest::countOf(verbose, "serializedData:"), 2u) << verbose;
    EXPECT_EQ(pcaptest::countOf(verbose, "parameterId: PID_ENDPOINT_GUID"), 2u) << verbose;
    EXPECT_EQ(pcaptest::countOf(verbose, "parameterId: PID_TOPIC_NAME"), 2u) << verbose;
    EXPECT_NE(verbose.find("ENTITYID_BUILTIN_PUBLICATIONS_WRITER"), std::string::npos) << verbose;
    EXPECT_NE(verbose.find("ENTITYID_BUILTIN_SUBSCRIPTIONS_WRITER"), std::string::npos) << verbose;
    EXPECT_FALSE(pcaptest::hasExpertInfo(verbose)) << verbose;
}

} // namespace
