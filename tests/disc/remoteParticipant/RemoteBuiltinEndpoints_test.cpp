/* The builtin endpoints of a remote participant asserted in a real service:
 * exactly the announced pairs with their channel's QoS, the secure variants
 * under the security condition, the liveliness channel's registration, the
 * pending flags, the removal of monitoring endpoints a re-announcement
 * drops, and the default-locator update of the user endpoints. */
#include <gtest/gtest.h>

#include <string.h>

#include <set>
#include <vector>

#include "RemoteParticipantFixture.h"
#include "disc/remoteParticipant/RemoteBuiltinEndpoints.h"
#include "disc/remoteParticipant/RemoteParticipantLocatorHook.h"
#include "pres/participant/ParticipantDiscoveryHooks.h"

namespace {

struct RbeMaskCase {
    const char *name;
    uint32_t builtin;
    uint32_t vendor;
    std::vector<uint32_t> expected;
};

TEST_F(RemoteBuiltinEndpointsTest, AssertsExactlyTheAnnouncedEndpoints)
{
    const std::vector<RbeMaskCase> cases = {
        {"nothing announced", 0, 0, {}},
        {"service request pair", 0, 0x1u | 0x2u, {0x00020082u, 0x00020087u}},
        {"service request writer only", 0, 0x1u, {0x00020082u}},
        {"secure bits alone without security", 0, 0x10u | 0x20u, {}},
        {"type lookup request writer, reply reader", 0x1000u | 0x8000u, 0, {0x000300C3u, 0x000301C4u}},
        {"type lookup request reader, reply writer", 0x2000u | 0x4000u, 0, {0x000300C4u, 0x000301C3u}},
        {"monitoring periodic writer, event reader, logging reader",
         0,
         0x800u | 0x4000u | 0x10000u,
         {0x00000183u, 0x00000284u, 0x00000384u}},
        {"monitoring event writer, logging writer, periodic reader",
         0,
         0x2000u | 0x8000u | 0x1000u,
         {0x00000283u, 0x00000383u, 0x00000184u}},
    };
    uint32_t instance = 1;
    for (const RbeMaskCase &c : cases) {
        SCOPED_TRACE(c.name);
        const MIGRtpsGuidPrefix prefix = {0x0A0B0C0Du, 7u, instance++};
        ASSERT_TRUE(knowRemoteParticipant(prefix));
        data_.builtinEndpointMask = c.builtin;
        data_.vendorBuiltinEndpointMask = c.vendor;
        ASSERT_EQ(assertEndpoints(prefix), 1) << logtest::allLogged();
        const std::set<uint32_t> expected(c.expected.begin(), c.expected.end());
        EXPECT_EQ(known(prefix), expected);
    }
}

TEST_F(RemoteBuiltinEndpointsTest, RecordsCarryTheChannelsQos)
{
    const MIGRtpsGuidPrefix prefix = {0x0A0B0C0Du, 8u, 1u};
    ASSERT_TRUE(knowRemoteParticipant(prefix));
    data_.builtinEndpointMask = 0x1000u | 0x2000u;
    data_.vendorBuiltinEndpointMask = 0x1u | 0x2u | 0x800u | 0x1000u;
    ASSERT_EQ(assertEndpoints(prefix), 1) << logtest::allLogged();
    EXPECT_EQ(lastReason_, PRES_RETURN_OK);

    PRESPsRemoteWriterParameter w;
    PRESPsRemoteReaderParameter r;
    const MIGRtpsGuid srWriter = {prefix.hostId, prefix.appId, prefix.instanceId, 0x00020082u};
    ASSERT_TRUE(writerKnown(srWriter, &w));
    EXPECT_EQ(w.endpoint.reliabilityQosPolicy.kind, 2);
    EXPECT_EQ(w.endpoint.durabilityKind, 1) << "transient local";
    EXPECT_EQ(w.endpoint.presentationQosPolicy.accessScope, 1);
    EXPECT_EQ(w.endpoint.unicastLocator.count, 1);
    EXPECT_EQ(w.endpoint.unicastLocator.locators[0].port, 7410u);
    EXPECT_EQ(w.endpoint.vendorId, 0x0103);
    EXPECT_EQ(w.endpoint.virtualGuid.objectId, 0x00020082u);
    EXPECT_EQ(w.endpoint.dataRepresentationQosPolicy.length, 0u);

    const MIGRtpsGuid srReader = {prefix.hostId, prefix.appId, prefix.instanceId, 0x00020087u};
    ASSERT_TRUE(readerKnown(srReader, &r));
    EXPECT_EQ(r.multicastLocator.kind, -1) << "no metatraffic multicast: an invalid locator";

    const MIGRtpsGuid tlReader = {prefix.hostId, prefix.appId, prefix.instanceId, 0x000300C4u};
    ASSERT_TRUE(readerKnown(tlReader, &r));
    EXPECT_EQ(r.endpoint.durabilityKind, 0);
    ASSERT_EQ(r.endpoint.dataRepresentationQosPolicy.length, 1u);
    EXPECT_EQ(r.endpoint.dataRepresentationQosPolicy.value[0], 2) << "XCDR2";

    const MIGRtpsGuid periodic = {prefix.hostId, prefix.appId, prefix.instanceId, 0x00000183u};
    ASSERT_TRUE(writerKnown(periodic, &w));
    EXPECT_EQ(w.endpoint.reliabilityQosPolicy.kind, 1) << "best effort";
    EXPECT_EQ(w.endpoint.presentationQosPolicy.accessScope, 0) << "instance";
    EXPECT_EQ(w.endpoint.protocolVersion, 0x0205);

    /* A participant with a metatraffic multicast locator: the
     * service-request and monitoring readers take the first. */
    const MIGRtpsGuidPrefix second = {0x0A0B0C0Du, 8u, 2u};
    ASSERT_TRUE(knowRemoteParticipant(second));
    data_.metatrafficMulticastLocators.count = 1;
    data_.metatrafficMulticastLocators.locators[0] = testsupport::loopbackUdpv4Locator(1, 7400);
    data_.metatrafficMulticastLocators.locators[0].address[12] = 239;
    ASSERT_EQ(assertEndpoints(second), 1) << logtest::allLogged();
    const MIGRtpsGuid srReader2 = {second.hostId, second.appId, second.instanceId, 0x00020087u};
    ASSERT_TRUE(readerKnown(srReader2, &r));
    EXPECT_EQ(r.multicastLocator.port, 7400u);
    const MIGRtpsGuid periodicReader2 = {second.hostId, second.appId, second.instanceId, 0x00000184u};
    ASSERT_TRUE(readerKnown(periodicReader2, &r));
    EXPECT_EQ(r.multicastLocator.port, 7400u);
    const MIGRtpsGuid tlReader2 = {second.hostId, second.appId, second.instanceId, 0x000300C4u};
    ASSERT_TRUE(readerKnown(tlReader2, &r));
    EXPECT_EQ(r.multicastLocator.kind, -1) << "type lookup readers take no multicast locator";
}

TEST_F(RemoteBuiltinEndpointsTest, TheLivelinessChannelLearnsOfTheRemoteParticipant)
{
    ASSERT_NE(enableLivelinessChannel(), nullptr) << logtest::allLogged();
    ASSERT_EQ(participant_->participantChannels[0], channel_);
    const MIGRtpsGuidPrefix prefix = {0x0A0B0C0Du, 9u, 1u};
    ASSERT_TRUE(knowRemoteParticipant(prefix));
    ASSERT_EQ(assertEndpoints(prefix), 1) << logtest::allLogged();
    const std::set<uint32_t> expected = {0x000200C2u, 0x000200C7u};
    EXPECT_EQ(known(prefix), expected);
}

TEST_F(RemoteBuiltinEndpointsTest, PendingFlagsWithoutSecurityAssertNothing)
{
    const MIGRtpsGuidPrefix prefix = {0x0A0B0C0Du, 10u, 1u};
    ASSERT_TRUE(knowRemoteParticipant(prefix));
    data_.vendorBuiltinEndpointMask = 0x1u | 0x2u | 0x800u;
    ASSERT_EQ(assertEndpoints(prefix, nullptr, 1, 0), 1) << logtest::allLogged();
    EXPECT_TRUE(known(prefix).empty()) << "authentication pending";
    ASSERT_EQ(assertEndpoints(prefix, nullptr, 0, 1), 1) << logtest::allLogged();
    EXPECT_TRUE(known(prefix).empty()) << "configuration pending";
    EXPECT_EQ(lastReason_, PRES_RETURN_ERROR) << "no channel assertion ran";
}

TEST_F(RemoteBuiltinEndpointsTest, SecurityAddsTheSecurityChannelsAndTheAnnouncedSecureVariants)
{
    participant_->property.securityPluginsLoaded = 1;
    char classId[] = "DDS:Auth:PKI-DH:1.0";
    data_.securityTokens.identityToken.classId = classId;
    struct VersionCase {
        const char *name;
        PRESProductVersion version;
        uint32_t vendor;
        bool secure;
    };
    const VersionCase cases[] = {
        {"5.2 with the plain bits", {5, 2, 0, 0}, 0x1u | 0x2u, true},
        {"5.3 with the plain bits", {5, 3, 0, 0}, 0x1u | 0x2u, false},
        {"5.3 with the secure bits", {5, 3, 0, 0}, 0x1u | 0x2u | 0x10u | 0x20u, true},
    };
    uint32_t instance = 1;
    for (const VersionCase &c : cases) {
        SCOPED_TRACE(c.name);
        const MIGRtpsGuidPrefix prefix = {0x0A0B0C0Du, 11u, instance++};
        ASSERT_TRUE(knowRemoteParticipant(prefix));
        data_.productVersion = c.version;
        data_.vendorBuiltinEndpointMask = c.vendor;
        ASSERT_EQ(assertEndpoints(prefix), 1) << logtest::allLogged();
        const std::set<uint32_t> got = known(prefix);
        EXPECT_EQ(got.count(0xFF020082u) == 1, c.secure);
        EXPECT_EQ(got.count(0xFF020087u) == 1, c.secure);
        EXPECT_EQ(got.count(0x00020082u), 1u);
        EXPECT_EQ(got.count(0x000201C3u), 1u) << "stateless writer";
        EXPECT_EQ(got.count(0x000201C4u), 1u) << "stateless reader";
        EXPECT_EQ(got.count(0xFF0202C3u), 1u) << "secure volatile writer";
        EXPECT_EQ(got.count(0xFF0202C4u), 1u) << "secure volatile reader";
    }
    const MIGRtpsGuidPrefix last = {0x0A0B0C0Du, 11u, 3u};
    PRESPsRemoteWriterParameter w;
    PRESPsRemoteReaderParameter r;
    ASSERT_TRUE(writerKnown({last.hostId, last.appId, last.instanceId, 0xFF0202C3u}, &w));
    EXPECT_EQ(w.endpoint.unicastLocator.count, 0) << "the secure volatile writer carries no locator";
    ASSERT_TRUE(readerKnown({last.hostId, last.appId, last.instanceId, 0xFF0202C4u}, &r));
    EXPECT_EQ(r.endpoint.unicastLocator.count, 1);

    /* Authentication pending: only the stateless pair. */
    const MIGRtpsGuidPrefix pending = {0x0A0B0C0Du, 11u, 9u};
    ASSERT_TRUE(knowRemoteParticipant(pending));
    ASSERT_EQ(assertEndpoints(pending, nullptr, 1, 0), 1) << logtest::allLogged();
    EXPECT_EQ(known(pending), (std::set<uint32_t>{0x000201C3u, 0x000201C4u}));
    /* Configuration pending: both security pairs, nothing else. */
    const MIGRtpsGuidPrefix config = {0x0A0B0C0Du, 11u, 10u};
    ASSERT_TRUE(knowRemoteParticipant(config));
    ASSERT_EQ(assertEndpoints(config, nullptr, 0, 1), 1) << logtest::allLogged();
    EXPECT_EQ(known(config), (std::set<uint32_t>{0x000201C3u, 0x000201C4u, 0xFF0202C3u, 0xFF0202C4u}));
}

TEST_F(RemoteBuiltinEndpointsTest, FewerVendorBitsRemoveTheDroppedMonitoringEndpoints)
{
    const MIGRtpsGuidPrefix prefix = {0x0A0B0C0Du, 12u, 1u};
    ASSERT_TRUE(knowRemoteParticipant(prefix));
    data_.vendorBuiltinEndpointMask = 0x1u | 0x2u | 0x800u | 0x1000u | 0x2000u | 0x4000u;
    ASSERT_EQ(assertEndpoints(prefix), 1) << logtest::allLogged();
    ASSERT_EQ(known(prefix).size(), 6u);
    const PRESParticipantParameter old = data_;
    /* Periodic writer and event reader dropped; the logging pair was
     * never asserted, so its removal is silent. */
    data_.vendorBuiltinEndpointMask = 0x1u | 0x2u | 0x1000u | 0x2000u;
    logtest::clearCaptured();
    ASSERT_EQ(assertEndpoints(prefix, &old), 1) << logtest::allLogged();
    EXPECT_EQ(known(prefix), (std::set<uint32_t>{0x00020082u, 0x00020087u, 0x00000184u, 0x00000283u}));
    EXPECT_FALSE(logtest::logged("Remote Monitoring")) << logtest::allLogged();
}

/* The remote participant's announced lists, as discovery hands them to
 * the service. */
int32_t rbeTestLocators(PRESParticipant *, PRESParticipantLocatorParameter *parameter, const MIGRtpsGuidPrefix *,
                        VRAKWorker *)
{
    memset(parameter, 0, sizeof(*parameter));
    parameter->defaultUnicastLocators.count = 1;
    parameter->defaultUnicastLocators.locators[0] = testsupport::loopbackUdpv4Locator(2, 7411);
    return 1;
}

TEST_F(RemoteBuiltinEndpointsTest, ChangedDefaultLocatorsUpdateTheUserEndpointsOnly)
{
    const MIGRtpsGuidPrefix prefix = {0x0A0B0C0Du, 13u, 1u};
    ASSERT_TRUE(knowRemoteParticipant(prefix));
    data_.vendorBuiltinEndpointMask = 0x1u | 0x2u;
    ASSERT_EQ(assertEndpoints(prefix), 1) << logtest::allLogged();
    /* Taken out by hand: only a builtin assertion would bring it back. */
    const MIGRtpsGuid srWriter = {prefix.hostId, prefix.appId, prefix.instanceId, 0x00020082u};
    PRESReturnCode_t reason = PRES_RETURN_OK;
    ASSERT_EQ(PRESParticipant_removeRemoteEndpoint(participant_, &reason, &srWriter, worker_), 1);

    const PRESParticipantParameter old = data_;
    data_.defaultUnicastLocators.locators[0] = testsupport::loopbackUdpv4Locator(2, 7411);
    /* Pending flags: nothing at all. */
    logtest::clearCaptured();
    ASSERT_EQ(assertEndpoints(prefix, &old, 1, 0), 1);
    ASSERT_EQ(assertEndpoints(prefix, &old, 0, 1), 1);
    EXPECT_FALSE(logtest::logged("unicast locators")) << logtest::allLogged();

    PRESParticipantDiscoveryHooks hooks;
    memset(&hooks, 0, sizeof(hooks));
    hooks.getRemoteParticipantProperty = rbeTestLocators;
    const PRESParticipantDiscoveryHooks *saved = participant_->discoveryHooks;
    participant_->discoveryHooks = &hooks;
    const int32_t ok = assertEndpoints(prefix, &old);
    participant_->discoveryHooks = saved;
    ASSERT_EQ(ok, 1) << logtest::allLogged();
    EXPECT_TRUE(logtest::logged("Successfully updated remote endpoint unicast locators for service."))
        << logtest::allLogged();
    EXPECT_FALSE(writerKnown(srWriter)) << "no builtin endpoint asserted again";
    EXPECT_EQ(known(prefix).count(0x00020087u), 1u);

    /* Without the participant's hooks the service cannot read the lists:
     * the failure is logged twice and ends the call. */
    data_.defaultUnicastLocators.locators[0] = testsupport::loopbackUdpv4Locator(3, 7411);
    logtest::clearCaptured();
    EXPECT_EQ(assertEndpoints(prefix, &old), 0);
    EXPECT_TRUE(logtest::logged("Remote endpoint unicast locators in service.")) << logtest::allLogged();
    EXPECT_TRUE(logtest::logged("non-meta remote endpoints.")) << logtest::allLogged();
}

TEST_F(RemoteBuiltinEndpointsTest, MonitoringRowsOutsideTheTableAndUnknownTopicsAreRefused)
{
    const MIGRtpsGuidPrefix prefix = {0x0A0B0C0Du, 14u, 1u};
    MIGRtpsGuid writer = {prefix.hostId, prefix.appId, prefix.instanceId, 0};
    MIGRtpsGuid reader = writer;
    PRESPsRemoteWriterParameter w{};
    PRESPsRemoteReaderParameter r{};
    PRESReturnCode_t reason = PRES_RETURN_OK;
    EXPECT_EQ(PRESParticipant_assertMonitoringEndpointsWithParams(participant_, &reason, &writer, &reader, &w, &r,
                                                                  &data_, 0x1000u, worker_),
              0);
    EXPECT_EQ(PRESParticipant_assertTypeLookupEndpoints(participant_, &reason, &prefix, &data_, "PRESServiceRequest",
                                                        worker_),
              0);
    EXPECT_EQ(reason, PRES_RETURN_ERROR);
}

/* The locator hook reads back what the remote participant's row holds;
 * the service derives from it where an endpoint announcing no locators is
 * reached. An unknown participant has no lists. */
TEST_F(RemoteBuiltinEndpointsTest, LocatorHookReadsTheAnnouncedLists)
{
    const MIGRtpsGuidPrefix prefix = {0x0A0B0C0Du, 0x21u, 0x31u};
    ASSERT_TRUE(rbeBootstrapRecord(participant_, prefix, data_, worker_)) << logtest::allLogged();
    /* The locator lists, as the full participant data leaves them. */
    ASSERT_TRUE(rbeModifyRecord(participant_, prefix, worker_, [&](PRESRemoteParticipantRW &rw) {
        rw.metatrafficUnicastLocators.count = 1;
        rw.metatrafficUnicastLocators.locators[0] = data_.metatrafficUnicastLocators.locators[0];
        rw.defaultUnicastLocators.count = 1;
        rw.defaultUnicastLocators.locators[0] = data_.defaultUnicastLocators.locators[0];
    }));
    const PRESParticipantDiscoveryHooks *hooks = PRESParticipant_getRemoteParticipantLocatorHooks();
    ASSERT_NE(hooks->getRemoteParticipantProperty, nullptr);
    PRESParticipantLocatorParameter read;
    memset(&read, 0xA5, sizeof(read));
    ASSERT_EQ(hooks->getRemoteParticipantProperty(participant_, &read, &prefix, worker_), 1) << logtest::allLogged();
    ASSERT_EQ(read.builtinUnicastLocators.count, 1);
    EXPECT_EQ(read.builtinUnicastLocators.locators[0].port, 7410u);
    ASSERT_EQ(read.defaultUnicastLocators.count, 1);
    EXPECT_EQ(read.defaultUnicastLocators.locators[0].port, 7411u);
    EXPECT_EQ(read.builtinMulticastLocators.count, 0);
    EXPECT_EQ(read.defaultMulticastLocators.count, 0);
    const MIGRtpsGuidPrefix unknown = {0x0A0B0C0Du, 0x21u, 0x32u};
    EXPECT_EQ(hooks->getRemoteParticipantProperty(participant_, &read, &unknown, worker_), 0);
    /* Attached once: hooks already there are left as they are. */
    const PRESParticipantDiscoveryHooks *saved = participant_->discoveryHooks;
    participant_->discoveryHooks = nullptr;
    EXPECT_EQ(PRESParticipant_attachRemoteParticipantLocatorHooks(participant_), 1);
    EXPECT_EQ(participant_->discoveryHooks, hooks);
    EXPECT_EQ(PRESParticipant_attachRemoteParticipantLocatorHooks(participant_), 0);
    participant_->discoveryHooks = saved;
}

} // namespace
