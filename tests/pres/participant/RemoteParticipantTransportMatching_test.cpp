// Transport matching of a remote participant against a participant whose
// configurator has UDPv4 and no shared memory: the message-size mismatch
// lines, the shared-memory word, refused properties, and which remote
// participants use the 5.1.0-compatible locator kinds; then with a
// shared-memory plug-in installed too: class mismatches, address and
// reachability matching, and the lines left out when a remote locator is
// unreachable.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string.h>

#include <vector>

#include "pres/participant/RemoteParticipantLeaseFixture.h"
#include "pres/participant/RemoteParticipantTransportMatching.h"
#include "netio/configurator/LocatorString.h"
#include "support/LogFixture.h"
#include "transport/common/Transport.h"
#include "transport/shmem/Shmem.h"
#include "transport/common/VendorId.h"

namespace {

const MIGRtpsGuidPrefix kRemotePrefix = {0x01C5EE01u, 5, 6};

/* A property list over literal strings. */
struct PropertyList {
    // list points into this vector, so a list is usable only while its PropertyList lives, and a
    // copied PropertyList would still point at the entries of the one it was copied from.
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

// Holds pairs of transport class id and message_size_max, for example UDPv4 with 65507. As in
// PropertyList, seq points into items and must not outlive them, and an empty list gives a null
// pointer with length 0.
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
        // A failed ASSERT in the base SetUp returns from that function alone, so without this test
        // the next line could use a participant that was never created.
        if (HasFatalFailure()) return;
        savedTransports_ = participant_->property.transportInfoList;
        // Several tests expect an empty log, which lines from setting up would spoil.
        logtest::clearCaptured();
    }
    void TearDown() override
    {
        // check() leaves the participant pointing at a list local to the test, which is gone by
        // now, so the original goes back before the base tears the participant down.
        if (participant_ != nullptr) participant_->property.transportInfoList = savedTransports_;
        RemoteParticipantLeaseTest::TearDown();
    }

    // Runs the matching with a chosen local and remote side; without remoteLocators the remote has
    // none. The mismatch word is preset to 7, which no test expects, so a call that leaves it
    // unwritten shows. A return of 1 means the matching completed, even if it found a mismatch; 0
    // stands for a failure such as a refused property.
    int32_t check(const TransportList &local, const PRESRemoteParticipantTransportView &remote, uint32_t *mismatch,
                  const PRESLocatorQosPolicy *remoteLocators = nullptr)
    {
        participant_->property.transportInfoList = local.seq;
        PRESLocatorQosPolicy none{};
        *mismatch = 7;
        return PRESParticipant_checkTransportInfoMatching(participant_, &remote,
                                                          remoteLocators != nullptr ? remoteLocators : &none,
                                                          &kRemotePrefix, mismatch, worker_);
    }

    PRESTransportInfoSeq savedTransports_{};
};

TEST_F(TransportMatchingTest, MessageSizeMismatchOnUdpOnlyLogs)
{
    const TransportList local = {{ZEPH_TRANSPORT_CLASSID_UDPv4, 65507}};
    // The entry of class 99 has no local counterpart and does not fail the call. The differing UDP
    // sizes, 65507 here and 9000 there, produce log lines but do not fail it either.
    const TransportList remoteInfo = {{ZEPH_TRANSPORT_CLASSID_UDPv4, 9000}, {99, 1}};
    PRESRemoteParticipantTransportView remote = {MIG_RTPS_VENDOR_OWN, {7, 0, 0, 0}, "peer", nullptr, &remoteInfo.seq};
    uint32_t mismatch = 0;
    ASSERT_EQ(check(local, remote, &mismatch), 1) << logtest::allLogged();
    EXPECT_EQ(mismatch, 1u) << "no shared-memory plug-in locally";
    EXPECT_TRUE(logtest::logged("the message_size_max, 9000, for ")) << logtest::allLogged();
    EXPECT_TRUE(logtest::logged("name: 'peer'")) << logtest::allLogged();
    EXPECT_TRUE(logtest::logged("Will lose RTPS packets with size > 9000.")) << logtest::allLogged();

    /* The peer's name is printed escaped: it cannot break the line. */
    logtest::clearCaptured();
    remote.name = "pe\ner\x1B";
    ASSERT_EQ(check(local, remote, &mismatch), 1);
    EXPECT_TRUE(logtest::logged("name: 'pe\\x0Aer\\x1B'")) << logtest::allLogged();

    /* Equal sizes: nothing logged. */
    logtest::clearCaptured();
    const TransportList same = {{ZEPH_TRANSPORT_CLASSID_UDPv4, 65507}};
    remote.transportInfo = &same.seq;
    ASSERT_EQ(check(local, remote, &mismatch), 1);
    EXPECT_EQ(logtest::allLogged(), "");
}

TEST_F(TransportMatchingTest, NothingToCompareClearsTheWord)
{
    // The remote list is empty first and null later. Both must turn the preset 7 into 0, unlike
    // the remote of the test above, which lists transports but meets no local shared memory and
    // gets 1.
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
    // Without this the bad property would still fail the call and hide the cause tested here.
    remote.properties = nullptr;
    EXPECT_EQ(check(shmem, remote, &mismatch), 0);
    EXPECT_TRUE(logtest::logged("transport plugin with class id 16777216")) << logtest::allLogged();
}

// The function under test takes just the remote's view, so a log fixture is enough and no
// participant is needed.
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
    // Vendor comes first, then version, then properties. Another vendor gets 0 even with the
    // property on, and own version 5.1 gets 1 even with it off. For own versions 5.2 and 6 the
    // properties decide: the kinds property set to true, or a minimum compatibility version of
    // 5.1. The value 0 is accepted as false, while maybe fails the call.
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
        // Preset to neither 0 nor 1, so an expected 0 has to be written by the call, also in the
        // row that fails.
        int32_t uses = 7;
        EXPECT_EQ(PRESParticipant_usesCompatibleLocatorKinds(&uses, &remote), c.result) << c.what;
        EXPECT_EQ(uses, c.uses) << c.what;
    }
    EXPECT_TRUE(logtest::logged("Property 'dds.transport.use_510_compatible_locator_kinds' does not have a boolean"))
        << logtest::allLogged();
}

/* Ports of this process's shared-memory segments (keys stay in range). */
uint32_t tmShmemPort(uint32_t k) { return 0x10000u + ((uint32_t)getpid() & 0x3FFFu) * 16u + 8u + k; }

/* The UDPv4 participant with a shared-memory plug-in installed too; one
 * port has a receiver (its segment exists), another has none. */
class TransportMatchingShmemTest : public TransportMatchingTest {
protected:
    void SetUp() override
    {
        TransportMatchingTest::SetUp();
        if (HasFatalFailure()) return;
        ZEPH_Transport_Shmem_Property property;
        ZEPH_Transport_Shmem_Property_setDefault(&property);
        property.parent.message_size_max = 4096;
        property.receive_buffer_size = 64 * 1024;
        property.received_message_count_max = 16;
        property.parent.properties_bitmap |= ZEPH_TRANSPORT_PROPERTY_BIT_RECEIVE_POLLED;
        memcpy(property.host_address.network_ordered_value, "host-address", 12);
        shmem_ = ZEPH_Transport_Shmem_newI(&property);
        ASSERT_NE(shmem_, nullptr) << logtest::allLogged();
        ASSERT_EQ(ORXNetioConfigurator_installTransportPlugin(configurator_, &shmemWR_, shmem_, "builtin.shmem",
                                                              nullptr, worker_),
                  1)
            << logtest::allLogged();
        // Ports depend on the process id so that test processes running side by side rarely share
        // a segment. With id 5, tmShmemPort(0) is 65536 + 5 * 16 + 8 = 65624 and tmShmemPort(1) is
        // 65625.
        uint32_t port = tmShmemPort(0);
        // Only tmShmemPort(0) gets a receiver. tmShmemPort(1) has to stay without one, since the
        // tests use it as the unreachable port.
        ASSERT_EQ(shmem_->create_recvresource_rrEA(shmem_, &receiver_, &port, nullptr, 0), 1) << logtest::allLogged();
        /* The address the plug-in's receive interface stands for. */
        uint8_t network[16] = {};
        ZEPH_Transport_Interface interface = {};
        int32_t overflow = 0;
        int32_t count = 0;
        ASSERT_EQ(ORXNetioConfigurator_queryTransportPlugin(configurator_, nullptr, network, nullptr, shmem_, worker_),
                  1);
        ASSERT_EQ(shmem_->get_receive_interfaces_cEA(shmem_, &overflow, &count, &interface, 1), 1);
        // Joins the network part from the configurator with the plug-in's interface address into
        // the 16-byte form that locators carry, so a locator with ownAddress_ counts as one of
        // this host.
        ORXNetioConfiguratorUtil_assembleFullyQualifiedAddress(
            ownAddress_, network, interface.address.network_ordered_value, shmem_->property->address_bit_count);
        logtest::clearCaptured();
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: receiver, installation, plug-in, and last the base, whose
        // configurator the uninstall still needs. The null tests cover a SetUp that stopped at a
        // failed ASSERT.
        if (shmem_ != nullptr) {
            if (receiver_ != nullptr) shmem_->destroy_recvresource_rrEA(shmem_, &receiver_);
            ORXNetioConfigurator_uninstallTransportPlugin(configurator_, &shmemWR_, worker_);
            ZEPH_Transport_Plugin_delete(shmem_, nullptr);
        }
        TransportMatchingTest::TearDown();
    }

    /* A list of shared-memory locators: the served port at address, then
     * (when asked) a port nobody serves. */
    PRESLocatorQosPolicy shmemLocators(const uint8_t *address, bool withUnserved) const
    {
        PRESLocatorQosPolicy list{};
        list.count = withUnserved ? 2 : 1;
        for (int32_t i = 0; i < list.count; ++i) {
            list.locators[i].kind = ZEPH_TRANSPORT_CLASSID_SHMEM;
            memcpy(list.locators[i].address, address, 16);
            // Index 0 is the port with the receiver, index 1 the one without, so the second
            // locator differs from the first in its port alone.
            list.locators[i].port = tmShmemPort((uint32_t)i);
        }
        return list;
    }

    ZEPH_Transport_Plugin *shmem_ = nullptr;
    VRAKWeakReference shmemWR_ = VRAK_WEAK_REFERENCE_INITIALIZER;
    ZEPH_Transport_RecvResource receiver_ = nullptr;
    uint8_t ownAddress_[16] = {};
};

TEST_F(TransportMatchingShmemTest, UnreachableLocatorsOfTheList)
{
    PRESLocatorQosPolicy list{};
    EXPECT_EQ(PRESParticipant_hasUnreachableShmemOrUdpLocator(&list, configurator_, worker_), 0) << "empty";
    EXPECT_EQ(PRESParticipant_hasUnreachableShmemOrUdpLocator(nullptr, configurator_, worker_), 0) << "none";
    list = shmemLocators(ownAddress_, false);
    list.locators[1].kind = ZEPH_TRANSPORT_CLASSID_UDPv4; /* no report for UDP: reachable */
    list.locators[1].port = 7400;
    list.locators[2].kind = ZEPH_TRANSPORT_CLASSID_UDPv6; /* no plug-in installed */
    // A served shared-memory port, a UDPv4 locator and a UDPv6 locator without plug-in: none of
    // them counts as unreachable.
    list.count = 3;
    EXPECT_EQ(PRESParticipant_hasUnreachableShmemOrUdpLocator(&list, configurator_, worker_), 0);
    // A copy of the first locator with another port, so the missing receiver alone turns the
    // answer to 1.
    list.locators[3] = list.locators[0];
    list.locators[3].port = tmShmemPort(1);
    list.count = 4;
    EXPECT_EQ(PRESParticipant_hasUnreachableShmemOrUdpLocator(&list, configurator_, worker_), 1);
    // The unreachable entry is still in the array; with a negative count it must not be reported.
    list.count = -3;
    EXPECT_EQ(PRESParticipant_hasUnreachableShmemOrUdpLocator(&list, configurator_, worker_), 0) << "bad count";
    EXPECT_EQ(logtest::allLogged(), "");
}

TEST_F(TransportMatchingShmemTest, ClassMismatchIsLoggedOnlyWhenEveryLocatorIsReachable)
{
    const TransportList local = {{ZEPH_TRANSPORT_CLASSID_SHMEM, 4096}};
    const TransportList remoteInfo = {{ZEPH_TRANSPORT_CLASSID_SHMEM_510, 4096}};
    /* An older version of this system names shared memory 2. */
    const PRESRemoteParticipantTransportView remote = {
        MIG_RTPS_VENDOR_OWN, {5, 1, 0, 0}, "old", nullptr, &remoteInfo.seq};
    const PRESLocatorQosPolicy reachable = shmemLocators(ownAddress_, false);
    // The mismatch word is 1 with either list. One unreachable locator suppresses just the log
    // lines.
    const PRESLocatorQosPolicy oneUnreachable = shmemLocators(ownAddress_, true);
    uint32_t mismatch = 0;
    ASSERT_EQ(check(local, remote, &mismatch, &reachable), 1) << logtest::allLogged();
    EXPECT_EQ(mismatch, 1u);
    EXPECT_TRUE(logtest::logged("using the 'shmem' transport with class ID 2.")) << logtest::allLogged();
    EXPECT_TRUE(logtest::logged("does not match the class ID 16777216")) << logtest::allLogged();

    logtest::clearCaptured();
    ASSERT_EQ(check(local, remote, &mismatch, &oneUnreachable), 1);
    EXPECT_EQ(mismatch, 1u);
    EXPECT_EQ(logtest::allLogged(), "");

    /* Another vendor's class 2 is not shared memory of the old kinds. */
    const PRESRemoteParticipantTransportView other = {0x0103, {5, 1, 0, 0}, "other", nullptr, &remoteInfo.seq};
    // Version, class and locators are as in the first call, so the vendor alone turns the word
    // from 1 to 0.
    ASSERT_EQ(check(local, other, &mismatch, &reachable), 1);
    EXPECT_EQ(mismatch, 0u);
    EXPECT_EQ(logtest::allLogged(), "");
}

TEST_F(TransportMatchingShmemTest, AddressAndReachabilityMatching)
{
    const TransportList info = {{ZEPH_TRANSPORT_CLASSID_SHMEM, 4096}};
    PropertyList byAddress = {{PRES_PARTICIPANT_USE_530_SHMEM_LOCATOR_MATCHING_PROPERTY, "true"}};
    PropertyList byReachability = {{PRES_PARTICIPANT_USE_530_SHMEM_LOCATOR_MATCHING_PROPERTY, "false"}};
    uint8_t elsewhere[16];
    memcpy(elsewhere, "elsewhere-host-x", 16);
    const PRESLocatorQosPolicy here = shmemLocators(ownAddress_, false);
    const PRESLocatorQosPolicy there = shmemLocators(elsewhere, false);
    PRESLocatorQosPolicy unserved = shmemLocators(ownAddress_, false);
    // Keeps our address and changes the port, the reverse of there, so that each of the two ways
    // of matching is tried with what it ignores.
    unserved.locators[0].port = tmShmemPort(1);
    PRESLocatorQosPolicy empty{};
    struct Case {
        const char *what;
        PRESProductVersion version;
        const PRESSequenceProperty *properties;
        const PRESLocatorQosPolicy *locators;
        uint32_t mismatch;
    };
    // The property picks the way of matching. Matching by address ignores whether the port is
    // served: here and unserved both give 0, there gives 1. Matching by reachability ignores the
    // address: there gives 0 because its port has a receiver, unserved gives 1. Version 5.3 is
    // matched by address even with the property false. An empty locator list is a mismatch in both
    // ways.
    const Case cases[] = {
        {"address: ours", {7, 0, 0, 0}, &byAddress.list, &here, 0},
        {"address: another host's, port served", {7, 0, 0, 0}, &byAddress.list, &there, 1},
        {"address: ours, port not served", {7, 0, 0, 0}, &byAddress.list, &unserved, 0},
        {"address: no locators", {7, 0, 0, 0}, &byAddress.list, &empty, 1},
        {"older own version matches by address", {5, 3, 0, 0}, &byReachability.list, &there, 1},
        {"reachability: served port", {7, 0, 0, 0}, &byReachability.list, &there, 0},
        {"reachability: no receiver", {7, 0, 0, 0}, &byReachability.list, &unserved, 1},
        {"reachability: no locators", {7, 0, 0, 0}, nullptr, &empty, 1},
    };
    for (const Case &c : cases) {
        const PRESRemoteParticipantTransportView remote = {MIG_RTPS_VENDOR_OWN, c.version, "peer", c.properties,
                                                           &info.seq};
        uint32_t mismatch = 7;
        EXPECT_EQ(check(info, remote, &mismatch, c.locators), 1) << c.what << logtest::allLogged();
        EXPECT_EQ(mismatch, c.mismatch) << c.what;
    }
    // Mismatches found through the locators set the word without a log line.
    EXPECT_EQ(logtest::allLogged(), "");
}

TEST_F(TransportMatchingShmemTest, SharedMemorySizeMismatchSetsTheWord)
{
    // For shared memory, sizes that differ, here 4096 against 8192, are not just logged but also
    // set the word to 1, although the locator itself is reachable.
    const TransportList local = {{ZEPH_TRANSPORT_CLASSID_SHMEM, 4096}};
    const TransportList remoteInfo = {{ZEPH_TRANSPORT_CLASSID_SHMEM, 8192}};
    const PRESRemoteParticipantTransportView remote = {
        MIG_RTPS_VENDOR_OWN, {7, 0, 0, 0}, nullptr, nullptr, &remoteInfo.seq};
    const PRESLocatorQosPolicy reachable = shmemLocators(ownAddress_, false);
    uint32_t mismatch = 0;
    ASSERT_EQ(check(local, remote, &mismatch, &reachable), 1) << logtest::allLogged();
    EXPECT_EQ(mismatch, 1u);
    EXPECT_TRUE(logtest::logged("the message_size_max, 8192, for shared memory of the remote participant"))
        << logtest::allLogged();
    EXPECT_TRUE(logtest::logged("name: '<UNKNOWN>'), does not match the message_size_max, 4096"))
        << logtest::allLogged();

    logtest::clearCaptured();
    const PRESLocatorQosPolicy oneUnreachable = shmemLocators(ownAddress_, true);
    // The size mismatch still counts with an unreachable locator; as for class ids, just the log
    // lines are left out.
    ASSERT_EQ(check(local, remote, &mismatch, &oneUnreachable), 1);
    EXPECT_EQ(mismatch, 1u);
    EXPECT_EQ(logtest::allLogged(), "");
}

} // namespace
