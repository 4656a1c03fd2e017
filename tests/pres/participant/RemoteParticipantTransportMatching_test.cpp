// Transport matching of a remote participant against a participant whose
// configurator has UDPv4 and no shared memory: the message-size mismatch
// lines, the shared-memory word, refused properties, and which remote
// participants use the 5.1.0-compatible locator kinds.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "pres/participant/RemoteParticipantLeaseFixture.h"
#include "pres/participant/RemoteParticipantTransportMatching.h"
#include "support/LogFixture.h"
#include "transport/common/Transport.h"
#include "transport/common/VendorId.h"

namespace {

const MIGRtpsGuidPrefix kRemotePrefix = {0x01C5EE01u, 5, 6};

/* A property list over literal strings. */
struct PropertyList {
    std::vector<PRESProperty> items;
    PRESSequenceProperty list{};

    PropertyList(std::initializer_list<std::pair<const char *, const char *>> entries)
    {
        for (const auto &e : entries) items.push_back({const_cast<char *>(e.first), const_cast<char *>(e.second), 0});
        list.maximum = (uint32_t)items.size();
        list.length = (uint32_t)items.size();
        list.items = items.empty() ? nullptr : items.data();
    }
};

struct TransportList {
    std::vector<PRESTransportInfo> items;
    PRESTransportInfoSeq seq{};

    TransportList(std::initializer_list<PRESTransportInfo> entries) : items(entries)
    {
        seq.maximum = (uint32_t)items.size();
        seq.length = (uint32_t)items.size();
        seq.items = items.empty() ? nullptr : items.data();
    }
};

class TransportMatchingTest : public RemoteParticipantLeaseTest {
protected:
    void SetUp() override
    {
        RemoteParticipantLeaseTest::SetUp();
        if (HasFatalFailure()) return;
        savedTransports_ = participant_->property.transportInfoList;
        logtest::clearCaptured();
    }
    void TearDown() override
    {
        if (participant_ != nullptr) participant_->property.transportInfoList = savedTransports_;
        RemoteParticipantLeaseTest::TearDown();
    }

    int32_t check(const TransportList &local, const PRESRemoteParticipantTransportView &remote, uint32_t *mismatch)
    {
        participant_->property.transportInfoList = local.seq;
        PRESLocatorQosPolicy none{};
        *mismatch = 7;
        return PRESParticipant_checkTransportInfoMatching(participant_, &remote, &none, &kRemotePrefix, mismatch,
                                                          worker_);
    }

    PRESTransportInfoSeq savedTransports_{};
};

TEST_F(TransportMatchingTest, MessageSizeMismatchOnUdpOnlyLogs)
{
    const TransportList local = {{ZEPH_TRANSPORT_CLASSID_UDPv4, 65507}};
    const TransportList remoteInfo = {{ZEPH_TRANSPORT_CLASSID_UDPv4, 9000}, {99, 1}};
    PRESRemoteParticipantTransportView remote = {MIG_RTPS_VENDOR_OWN, {7, 0, 0, 0}, "peer", nullptr, &remoteInfo.seq};
    uint32_t mismatch = 0;
    ASSERT_EQ(check(local, remote, &mismatch), 1) << logtest::allLogged();
    EXPECT_EQ(mismatch, 1u) << "no shared-memory plug-in locally";
    EXPECT_TRUE(logtest::logged("the message_size_max, 9000, for ")) << logtest::allLogged();
    EXPECT_TRUE(logtest::logged("name: 'peer'")) << logtest::allLogged();
    EXPECT_TRUE(logtest::logged("Will lose RTPS packets with size > 9000.")) << logtest::allLogged();

    /* Equal sizes: nothing logged. */
    logtest::clearCaptured();
    const TransportList same = {{ZEPH_TRANSPORT_CLASSID_UDPv4, 65507}};
    remote.transportInfo = &same.seq;
    ASSERT_EQ(check(local, remote, &mismatch), 1);
    EXPECT_EQ(logtest::allLogged(), "");
}

TEST_F(TransportMatchingTest, NothingToCompareClearsTheWord)
{
    const TransportList empty = {};
    const TransportList udp = {{ZEPH_TRANSPORT_CLASSID_UDPv4, 1}};
    PRESRemoteParticipantTransportView remote = {0x0103, {1, 0, 0, 0}, nullptr, nullptr, &empty.seq};
    uint32_t mismatch = 0;
    EXPECT_EQ(check(udp, remote, &mismatch), 1);
    EXPECT_EQ(mismatch, 0u);
    remote.transportInfo = nullptr;
    EXPECT_EQ(check(udp, remote, &mismatch), 1);
    EXPECT_EQ(mismatch, 0u);
}

TEST_F(TransportMatchingTest, RefusedPropertiesAndMissingPlugins)
{
    const TransportList udp = {{ZEPH_TRANSPORT_CLASSID_UDPv4, 1}};
    PropertyList bad = {{PRES_PARTICIPANT_USE_530_SHMEM_LOCATOR_MATCHING_PROPERTY, "perhaps"}};
    PRESRemoteParticipantTransportView remote = {MIG_RTPS_VENDOR_OWN, {7, 0, 0, 0}, nullptr, &bad.list, &udp.seq};
    uint32_t mismatch = 0;
    EXPECT_EQ(check(udp, remote, &mismatch), 0);
    EXPECT_TRUE(logtest::logged("Property 'dds.transport.use_530_shmem_locator_matching' does not have a boolean"))
        << logtest::allLogged();

    /* A local transport the configurator does not have. */
    logtest::clearCaptured();
    const TransportList shmem = {{ZEPH_TRANSPORT_CLASSID_SHMEM, 1}};
    remote.properties = nullptr;
    EXPECT_EQ(check(shmem, remote, &mismatch), 0);
    EXPECT_TRUE(logtest::logged("transport plugin with class id 16777216")) << logtest::allLogged();
}

class TransportMatchingKindsTest : public logtest::LogFixture {};

TEST_F(TransportMatchingKindsTest, WhoUsesTheCompatibleLocatorKinds)
{
    PropertyList none = {};
    PropertyList on = {{PRES_PARTICIPANT_USE_510_LOCATOR_KINDS_PROPERTY, "true"}};
    PropertyList off = {{PRES_PARTICIPANT_USE_510_LOCATOR_KINDS_PROPERTY, "0"}};
    PropertyList oldMinimum = {{"dds.transport.minimum_compatibility_version", "5.1"}};
    PropertyList bad = {{PRES_PARTICIPANT_USE_510_LOCATOR_KINDS_PROPERTY, "maybe"}};
    struct Case {
        const char *what;
        uint16_t vendor;
        PRESProductVersion version;
        const PRESSequenceProperty *properties;
        int32_t result, uses;
    };
    const Case cases[] = {
        {"other vendor", 0x0103, {5, 0, 0, 0}, &on.list, 1, 0},
        {"own 5.1", MIG_RTPS_VENDOR_OWN, {5, 1, 9, 9}, &off.list, 1, 1},
        {"own 5.2, property on", MIG_RTPS_VENDOR_OWN, {5, 2, 0, 0}, &on.list, 1, 1},
        {"own 6, property off", MIG_RTPS_VENDOR_OWN, {6, 0, 0, 0}, &off.list, 1, 0},
        {"own 6, no property", MIG_RTPS_VENDOR_OWN, {6, 0, 0, 0}, &none.list, 1, 0},
        {"own 6, minimum 5.1", MIG_RTPS_VENDOR_OWN, {6, 0, 0, 0}, &oldMinimum.list, 1, 1},
        {"own 6, no list", MIG_RTPS_VENDOR_OWN, {6, 0, 0, 0}, nullptr, 1, 0},
        {"own 6, bad value", MIG_RTPS_VENDOR_OWN, {6, 0, 0, 0}, &bad.list, 0, 0},
    };
    for (const Case &c : cases) {
        const PRESRemoteParticipantTransportView remote = {c.vendor, c.version, nullptr, c.properties, nullptr};
        int32_t uses = 7;
        EXPECT_EQ(PRESParticipant_usesCompatibleLocatorKinds(&uses, &remote), c.result) << c.what;
        EXPECT_EQ(uses, c.uses) << c.what;
    }
    EXPECT_TRUE(logtest::logged("Property 'dds.transport.use_510_compatible_locator_kinds' does not have a boolean"))
        << logtest::allLogged();
}

} // namespace
