/* Transport set-up utilities, with the fake transport and the
 * real intra-process, UDPv4, UDPv6 and shared-memory transports. */
#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "netio/configurator/Configurator.h"
#include "netio/configurator/ConfiguratorTestSupport.h"
#include "netio/configurator/ConfiguratorUtil.h"
#include "osapi/memory/Heap_impl.h"
#include "transport/intra/Intra.h"
#include "transport/udp/Udp.h"
#include "transport/udp/UdpProperty.h"

namespace {

using cfgtest::allLogged;
using cfgtest::countLogged;
using faketransport::Fake;
using faketransport::plugin;

using cfgtest::DESTINATION;
using cfgtest::ENTRYPORT;

// Drives the set-up, entry-port and clean-up utilities against a live configurator and judges them
// by snapshots of its installed records, destination routes and entry-port routes. The usual path
// is a set-up that installs a plug-in and adds one route to each routing table, a check of the
// snapshots, a clean-up through a weak reference, and last the deletion of the plug-in. That order
// matters, because the records point at the plug-in and clean-up does not delete it. The later
// fixtures build a new configurator for each round and make one heap allocation fail per round, to
// show that a half-done set-up is undone.
class ConfiguratorUtilTest : public cfgtest::ConfiguratorFixture {};

TEST_F(ConfiguratorUtilTest, DefaultUdpProperties)
{
    // One structure serves three class ids in turn, so each call has to overwrite what the one
    // before left: multicast_enabled goes from 1 to 0, port_offset from 0 to 125 and use_checksum
    // from 1 to 0.
    ZEPH_Transport_UDP_Property p;
    ASSERT_EQ(ORXNetioConfiguratorUtil_getDefaultUdpProperty(&p, 1), 1);
    EXPECT_EQ(p.parent.classid, 1);
    EXPECT_EQ(p.parent.address_bit_count, 32);
    // The largest UDP payload over IPv4: 65535 less a 20-byte IP header and an 8-byte UDP header
    // is 65507. The same 28 bytes are the protocol overhead checked below.
    EXPECT_EQ(p.parent.message_size_max, 65507);
    EXPECT_EQ(p.parent.gather_send_buffer_count_max, 16);
    EXPECT_EQ(p.parent.max_interface_count, -1);
    EXPECT_EQ(p.send_socket_buffer_size, 2097152);
    EXPECT_EQ(p.multicast_enabled, 1);
    EXPECT_EQ(p.use_checksum, 1);
    EXPECT_EQ(p.protocol_overhead_max, 28);
    EXPECT_EQ(p.interface_poll_period, 500);
    EXPECT_EQ(p.join_multicast_group_timeout, 5000);
    EXPECT_EQ(p.transport_priority_mapping_high, 255);
    EXPECT_EQ(p.port_offset, 0);
    EXPECT_EQ(ZEPH_Transport_UDP_Property_verify(&p), 1) << allLogged();

    // The WAN class runs over UDPv4 but uses all 128 address bits, since its addresses hold more
    // than an IPv4 address.
    ASSERT_EQ(ORXNetioConfiguratorUtil_getDefaultUdpProperty(&p, 0x1000001), 1);
    EXPECT_EQ(p.parent.address_bit_count, 128);
    EXPECT_EQ(p.parent.message_size_max, 1400);
    EXPECT_EQ(p.multicast_enabled, 0);
    EXPECT_EQ(p.port_offset, 125);
    EXPECT_EQ(p.binding_ping_period, 1000);

    ASSERT_EQ(ORXNetioConfiguratorUtil_getDefaultUdpProperty(&p, 2), 1);
    EXPECT_EQ(p.parent.classid, 2);
    // For UDPv6 the headers take 40 + 8 = 48 bytes, and 65535 - 48 = 65487.
    EXPECT_EQ(p.parent.message_size_max, 65487);
    EXPECT_EQ(p.use_checksum, 0);
    EXPECT_EQ(p.protocol_overhead_max, 48);
    EXPECT_EQ(ZEPH_Transport_UDP_Property_verify(&p), 1) << allLogged();

    // A configurator with use510ClassIds set uses 5 for UDPv6, but this function is given no
    // configurator and so refuses that id.
    EXPECT_EQ(ORXNetioConfiguratorUtil_getDefaultUdpProperty(&p, 5), 0);
}

TEST_F(ConfiguratorUtilTest, RealUdpv4WithNoPropertyAndNoAliasList)
{
    VRAKWeakReference wr = VRAK_WEAK_REFERENCE_INITIALIZER;
    // A null property makes the set-up use the defaults of its class. The returned plug-in belongs
    // to the caller, who deletes it at the end.
    ZEPH_Transport_Plugin *udp =
        ORXNetioConfiguratorUtil_setupUDPv4Plugin(&wr, configurator_, nullptr, nullptr, nullptr, worker_);
    ASSERT_NE(udp, nullptr) << allLogged();
    EXPECT_NE(wr.manager, nullptr);
    EXPECT_EQ(udp->property->classid, 1);
    const std::vector<cfgtest::Installed> all = installed();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].plugin, udp);
    // Installing puts the class name and a comma in front of the alias list. The set-up has
    // already replaced the null list by the class name, so the name appears twice.
    EXPECT_STREQ(all[0].record.aliasList.value, "udpv4,udpv4");
    for (uint8_t b : all[0].record.networkAddress) {
        EXPECT_EQ(b, 0);
    }
    for (int table : {DESTINATION, ENTRYPORT}) {
        const std::vector<cfgtest::Route> r = routes(table);
        ASSERT_EQ(r.size(), 1u);
        // Each routing table numbers its routes from 0, so the first route of a new configurator
        // has key 0 in both.
        EXPECT_EQ(r[0].key, 0u);
        EXPECT_EQ(r[0].record.serviceTransportClass, 1);
        // The filter covers the bits that the transport does not use itself. With 32 address bits
        // that leaves 128 - 32 = 96 bits, or 12 bytes: mask bytes 0 to 11 are 0xFF and the last
        // four are 0.
        EXPECT_EQ(r[0].record.serviceAddressRange.mask[11], 0xFF);
        EXPECT_EQ(r[0].record.serviceAddressRange.mask[12], 0x00);
    }

    /* Its interfaces become the unicast locators. */
    ZEPH_Transport_UDP *me = reinterpret_cast<ZEPH_Transport_UDP *>(udp);
    ORXNetioLocator locators[16];
    int32_t count = 0, excess = -1;
    ASSERT_EQ(ORXNetioConfigurator_populateUnicastLocators(configurator_, &excess, &count, locators, 16, "udpv4", 7410,
                                                           "", worker_),
              1);
    // Interfaces can share an address, and a shared address yields one locator. The set therefore
    // holds whole addresses: three interfaces with two different addresses give an expected count
    // of 2. The length of 16 is passed explicitly because the addresses contain zero bytes, which
    // would end a C string.
    std::set<std::string> distinct;
    for (int32_t i = 0; i < me->_interfaceCount; ++i) {
        distinct.insert(
            std::string(reinterpret_cast<const char *>(me->_interfaces[i].address.network_ordered_value), 16));
    }
    EXPECT_EQ(count, (int32_t)std::min<size_t>(distinct.size(), 16));
    for (int32_t i = 0; i < count; ++i) {
        EXPECT_EQ(locators[i].kind, 1);
        EXPECT_EQ(locators[i].port, 7410u);
    }
    ORXNetioLocatorInfo infos[16];
    // Starts at a value that no successful call leaves, so the comparison with count shows that it
    // was written.
    int32_t infoCount = -1;
    EXPECT_EQ(
        ORXNetioConfiguratorUtil_populateEntryports(configurator_, infos, &infoCount, 16, "udpv4", 7411, 3, worker_),
        1);
    EXPECT_EQ(infoCount, count);
    for (int32_t i = 0; i < infoCount; ++i) {
        EXPECT_EQ(infos[i].transport_priority, 3);
        // Each entry carries the alias text given to the call, not the plug-in's stored list,
        // which is "udpv4,udpv4" here.
        EXPECT_STREQ(infos[i].aliasList.value, "udpv4");
        EXPECT_EQ(infos[i].locator.port, 7411u);
    }

    // One call takes out the installed record and the routes in both tables that belong to this
    // reference.
    ASSERT_EQ(ORXNetioConfiguratorUtil_cleanupTransportPlugin(configurator_, &wr, worker_), 1);
    EXPECT_TRUE(installed().empty());
    EXPECT_TRUE(routes(DESTINATION).empty());
    EXPECT_TRUE(routes(ENTRYPORT).empty());
    // Deletion comes after the clean-up, as until then the tables still hold pointers to this
    // plug-in.
    ZEPH_Transport_Plugin_delete(udp, worker_);
}

TEST_F(ConfiguratorUtilTest, RealUdpv4WithAliases)
{
    // The weak reference is optional. Without it the caller must look the plug-in up later, as is
    // done below before the clean-up.
    ZEPH_Transport_Plugin *udp =
        ORXNetioConfiguratorUtil_setupUDPv4Plugin(nullptr, configurator_, nullptr, "lan,wan", nullptr, worker_);
    ASSERT_NE(udp, nullptr) << allLogged();
    EXPECT_STREQ(installed().at(0).record.aliasList.value, "udpv4,lan,wan");
    EXPECT_EQ(ORXNetioConfigurator_getTransportClassFromAlias(configurator_, "wan", worker_), 1);
    VRAKWeakReference wr = VRAK_WEAK_REFERENCE_INITIALIZER;
    // Finds the record by the plug-in's pointer and fills only the weak reference; the alias list
    // and network address are declined with null.
    ASSERT_EQ(ORXNetioConfigurator_queryTransportPlugin(configurator_, nullptr, nullptr, &wr, udp, worker_), 1);
    ASSERT_EQ(ORXNetioConfiguratorUtil_cleanupTransportPlugin(configurator_, &wr, worker_), 1);
    ZEPH_Transport_Plugin_delete(udp, worker_);
}

TEST_F(ConfiguratorUtilTest, RealUdpv6AndSharedMemory)
{
    VRAKWeakReference v6wr = VRAK_WEAK_REFERENCE_INITIALIZER;
    ZEPH_Transport_Plugin *v6 =
        ORXNetioConfiguratorUtil_setupUDPv6Plugin(&v6wr, configurator_, nullptr, nullptr, nullptr, worker_);
    ASSERT_NE(v6, nullptr) << allLogged();
    EXPECT_EQ(v6->property->classid, 2);
    VRAKWeakReference shmemWR = VRAK_WEAK_REFERENCE_INITIALIZER;
    // The remaining 13 bytes are zero. Byte 2 is compared with the stored record below to show
    // that the address reached the table.
    const uint8_t network[16] = {1, 2, 3};
    ZEPH_Transport_Plugin *shmem =
        ORXNetioConfiguratorUtil_setupShmemPlugin(&shmemWR, network, configurator_, nullptr, nullptr, worker_);
    ASSERT_NE(shmem, nullptr) << allLogged();
    std::vector<cfgtest::Installed> all = installed();
    // UDPv6 was installed first and its class id 2 is also below that of shared memory, 0x1000000,
    // so index 0 is UDPv6 and index 1 is shared memory.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_STREQ(all[0].record.aliasList.value, "udpv6,udpv6");
    EXPECT_STREQ(all[1].record.aliasList.value, "shmem,shmem");
    EXPECT_EQ(all[1].record.networkAddress[2], 3);
    EXPECT_EQ(routes(DESTINATION).size(), 2u);
    EXPECT_EQ(routes(ENTRYPORT).size(), 2u);
    ZEPH_Transport_Plugin *invalid = nullptr;
    EXPECT_EQ(ORXNetioConfiguratorUtil_isShmemPluginValid(configurator_, &invalid, worker_), 1);
    ASSERT_EQ(ORXNetioConfiguratorUtil_cleanupTransportPlugin(configurator_, &shmemWR, worker_), 1);
    ASSERT_EQ(ORXNetioConfiguratorUtil_cleanupTransportPlugin(configurator_, &v6wr, worker_), 1);
    EXPECT_TRUE(installed().empty());
    ZEPH_Transport_Plugin_delete(shmem, worker_);
    ZEPH_Transport_Plugin_delete(v6, worker_);
}

TEST_F(ConfiguratorUtilTest, TheWanClassIsCreatedAndInstalled)
{
    VRAKWeakReference wr = VRAK_WEAK_REFERENCE_INITIALIZER;
    ZEPH_Transport_Plugin *wan =
        ORXNetioConfiguratorUtil_setupUDPv4WanPlugin(&wr, configurator_, nullptr, nullptr, nullptr, worker_);
    ASSERT_NE(wan, nullptr) << allLogged();
    EXPECT_EQ(wan->property->classid, 0x1000001);
    // The WAN transport fills this slot. Comparing two WAN locators with different addresses goes
    // through it.
    EXPECT_NE(wan->are_addresses_equivalent, nullptr);
    const std::vector<cfgtest::Installed> all = installed();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].plugin, wan);
    ASSERT_EQ(ORXNetioConfiguratorUtil_cleanupTransportPlugin(configurator_, &wr, worker_), 1);
    EXPECT_TRUE(installed().empty());
    ZEPH_Transport_Plugin_delete(wan, worker_);
}

TEST_F(ConfiguratorUtilTest, AClassTheUdpFrontEndRefuses)
{
    // The property is valid in itself but is for class 2, while the call below sets up UDPv4. The
    // plug-in is never created, so the call returns null, logs one error and leaves nothing to
    // delete.
    ZEPH_Transport_UDP_Property p;
    ASSERT_EQ(ORXNetioConfiguratorUtil_getDefaultUdpProperty(&p, 2), 1);
    EXPECT_EQ(ORXNetioConfiguratorUtil_setupUDPv4Plugin(nullptr, configurator_, nullptr, nullptr, &p, worker_),
              nullptr);
    EXPECT_EQ(countLogged("!create plugin"), 1) << allLogged();
}

/* The network address of the intra-process set-up: generated from the
 * class id and the three integers (one octal digit a byte) when the caller
 * gives none or an all-zero one, written back into the caller's buffer;
 * kept as given otherwise. */
TEST_F(ConfiguratorUtilTest, IntraProcessNetworkAddress)
{
    /* Class 3: digits 0 3; first 0o1234: 1 2 3 4; second 0o567: 5 6 7;
     * third 2: 2; fourth 0: 0 0. */
    const uint8_t generated[16] = {0, 3, 1, 2, 3, 4, 5, 6, 7, 2, 0, 0, 0, 0, 0, 0};
    // The bytes at both ends are non-zero, so a change to the prefix or to the last four bytes
    // would show.
    const uint8_t given[16] = {9, 9, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 0, 0, 1};
    struct Case {
        const char *name;
        bool buffer;
        const uint8_t *in;
        const uint8_t *expected;
    };
    const uint8_t zero[16] = {0};
    // Counts the finished rounds and is also the route key expected next: a clean-up removes the
    // routes but does not turn the key counters back, so the three rounds see keys 0, 1 and 2.
    uint32_t setups = 0;
    for (const Case &c : {Case{"all-zero buffer", true, zero, generated}, Case{"no buffer", false, nullptr, generated},
                          Case{"address given", true, given, given}}) {
        // A copy for each round, because the set-up may write the generated address into it and
        // the case tables must stay as they are. In the round without a buffer it stays unset and
        // is not read.
        uint8_t buffer[16];
        if (c.buffer) {
            memcpy(buffer, c.in, sizeof(buffer));
        }
        VRAKWeakReference wr = VRAK_WEAK_REFERENCE_INITIALIZER;
        // The leading zeros make these octal literals, so their digits are the expected bytes.
        // Decimal 1234 is octal 02322 and would give 2 3 2 2 instead of 1 2 3 4.
        ZEPH_Transport_Plugin *intra = ORXNetioConfiguratorUtil_setupIntraPlugin(
            &wr, c.buffer ? buffer : nullptr, configurator_, 01234, 0567, 2, nullptr, nullptr, worker_);
        ASSERT_NE(intra, nullptr) << c.name << allLogged();
        EXPECT_EQ(intra->property->classid, ZEPH_TRANSPORT_CLASSID_INTRA) << c.name;
        const std::vector<cfgtest::Installed> all = installed();
        ASSERT_EQ(all.size(), 1u) << c.name;
        EXPECT_STREQ(all[0].record.aliasList.value, "intra,intra") << c.name;
        // In the round without a buffer the caller never sees the generated address, so the stored
        // record is where it can be checked.
        EXPECT_EQ(memcmp(all[0].record.networkAddress, c.expected, 16), 0)
            << c.name << ": " << cfgtest::addressText(all[0].record.networkAddress);
        if (c.buffer) {
            EXPECT_EQ(memcmp(buffer, c.expected, 16), 0) << c.name;
        }
        for (int table : {DESTINATION, ENTRYPORT}) {
            const std::vector<cfgtest::Route> r = routes(table);
            ASSERT_EQ(r.size(), 1u) << c.name;
            EXPECT_EQ(r[0].key, setups) << "route keys are never reused";
            EXPECT_EQ(r[0].record.serviceTransportClass, ZEPH_TRANSPORT_CLASSID_INTRA);
            /* No transport bits: the filter is the whole network address. */
            for (int i = 0; i < 16; ++i) {
                EXPECT_EQ(r[0].record.serviceAddressRange.mask[i], 0xFF) << c.name << " " << i;
            }
            // With a full mask the range is this single address, so the route's filter compares
            // all 16 bytes.
            EXPECT_EQ(memcmp(r[0].record.serviceAddressRange.address, c.expected, 16), 0) << c.name;
        }
        EXPECT_EQ(ORXNetioConfigurator_getTransportClassFromAlias(configurator_, "intra", worker_),
                  ZEPH_TRANSPORT_CLASSID_INTRA);
        ASSERT_EQ(ORXNetioConfiguratorUtil_cleanupTransportPlugin(configurator_, &wr, worker_), 1);
        EXPECT_TRUE(installed().empty());
        EXPECT_TRUE(routes(DESTINATION).empty());
        EXPECT_TRUE(routes(ENTRYPORT).empty());
        // The plug-in is removed and deleted before the next round, which expects exactly one
        // installed record again.
        ZEPH_Transport_Plugin_delete(intra, worker_);
        ++setups;
    }
}

TEST_F(ConfiguratorUtilTest, IntraProcessWithPropertyAliasesAndARefusedProperty)
{
    ZEPH_Transport_Intra_Property p;
    ZEPH_Transport_Intra_Property_get_default(&p);
    EXPECT_EQ(p.parent.classid, 3);
    // No address bits belong to this transport, which is why its routes get a mask of 0xFF in
    // every byte.
    EXPECT_EQ(p.parent.address_bit_count, 0);
    EXPECT_EQ(p.parent.properties_bitmap, 2);
    EXPECT_EQ(p.parent.gather_send_buffer_count_max, 1024);
    EXPECT_EQ(p.parent.message_size_max, 9216);
    EXPECT_EQ(p.parent.max_interface_count, -1);
    EXPECT_EQ(p.received_message_count_max, 10);
    // Room for 10 messages of 9216 bytes: 10 * 9216 = 92160.
    EXPECT_EQ(p.receive_buffer_size, 92160);

    // Only the message size is changed. Ten messages of 4096 bytes need 40960 bytes and still fit
    // the default receive buffer.
    p.parent.message_size_max = 4096;
    ZEPH_Transport_Plugin *intra =
        ORXNetioConfiguratorUtil_setupIntraPlugin(nullptr, nullptr, configurator_, 1, 2, 3, "local,lan", &p, worker_);
    ASSERT_NE(intra, nullptr) << allLogged();
    EXPECT_EQ(intra->property->message_size_max, 4096);
    EXPECT_STREQ(installed().at(0).record.aliasList.value, "intra,local,lan");
    int32_t size = 0;
    // One plug-in matches "local", so the smallest maximum over the matches is that plug-in's own
    // 4096.
    ASSERT_EQ(ORXNetioConfigurator_getMinMaxMessageSize(configurator_, "local", &size, worker_), 1);
    EXPECT_EQ(size, 4096);
    VRAKWeakReference wr = VRAK_WEAK_REFERENCE_INITIALIZER;
    ASSERT_EQ(ORXNetioConfigurator_queryTransportPlugin(configurator_, nullptr, nullptr, &wr, intra, worker_), 1);
    ASSERT_EQ(ORXNetioConfiguratorUtil_cleanupTransportPlugin(configurator_, &wr, worker_), 1);
    ZEPH_Transport_Plugin_delete(intra, worker_);

    /* A property the transport refuses: nothing is installed, the caller's
     * buffer is not touched. */
    logtest::captured().clear();
    // A queue for zero messages is refused when the plug-in is created, before any table is
    // touched.
    p.received_message_count_max = 0;
    uint8_t buffer[16] = {0};
    EXPECT_EQ(ORXNetioConfiguratorUtil_setupIntraPlugin(nullptr, buffer, configurator_, 1, 2, 3, nullptr, &p, worker_),
              nullptr);
    EXPECT_EQ(countLogged("!plugin"), 1) << allLogged();
    EXPECT_TRUE(installed().empty());
    EXPECT_TRUE(routes(DESTINATION).empty());
    // A set-up that works writes the digits 0 3 for class 3 at the start of a zero buffer, so byte
    // 1 would be 3 had the address been generated before the refusal.
    for (uint8_t b : buffer) {
        EXPECT_EQ(b, 0);
    }
}

TEST_F(ConfiguratorUtilTest, SetupOfAnyPlugin)
{
    Fake *f = fake(1, "fake", {"10.0.0.5"});
    VRAKWeakReference wr = VRAK_WEAK_REFERENCE_INITIALIZER;
    ASSERT_EQ(ORXNetioConfiguratorUtil_setupTransportPlugin(&wr, configurator_, "lan,wan", nullptr, plugin(f), worker_),
              1);
    EXPECT_STREQ(installed().at(0).record.aliasList.value, "fake,lan,wan");
    EXPECT_EQ(routes(DESTINATION).size(), 1u);
    EXPECT_EQ(routes(ENTRYPORT).size(), 1u);
    /* Null alias list and address, no weak reference asked for. */
    Fake *g = fake(2, "other");
    ASSERT_EQ(
        ORXNetioConfiguratorUtil_setupTransportPlugin(nullptr, configurator_, nullptr, nullptr, plugin(g), worker_), 1);
    // The general set-up treats a null alias list as empty and leaves only the class name and its
    // comma. The set-ups for real transports repeat the class name instead.
    EXPECT_STREQ(installed().at(1).record.aliasList.value, "other,");
    EXPECT_EQ(routes(DESTINATION).size(), 2u);
    // The reference belongs to the first fake, so its record and its route in each table go, while
    // those of the second stay.
    ASSERT_EQ(ORXNetioConfiguratorUtil_cleanupTransportPlugin(configurator_, &wr, worker_), 1);
    EXPECT_EQ(installed().size(), 1u);
    EXPECT_EQ(routes(DESTINATION).size(), 1u);
    EXPECT_EQ(routes(ENTRYPORT).size(), 1u);
}

TEST_F(ConfiguratorUtilTest, EntryPortsWithTooLittleRoom)
{
    Fake *f = fake(1, "udpv4", {"10.0.0.5", "10.0.0.6", "10.0.0.7"});
    ASSERT_EQ(ORXNetioConfiguratorUtil_setupTransportPlugin(nullptr, configurator_, "", nullptr, plugin(f), worker_),
              1);
    ORXNetioLocatorInfo infos[3];
    // Fills the entries with a pattern, so that a write past the capacity can be seen in the third
    // one and a field left unset in the first two.
    memset(infos, 0xEE, sizeof(infos));
    int32_t count = -1;
    // Three interfaces for a capacity of 2: the call returns 0, yet the two entries that fit are
    // complete and counted.
    EXPECT_EQ(ORXNetioConfiguratorUtil_populateEntryports(configurator_, infos, &count, 2, "udpv4", 7400, 5, worker_),
              0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(countLogged("*** SKIPPING some locators; not enough room  ***"), 1) << allLogged();
    // An IPv4 address lies in the last four bytes, so byte 15 holds the 5 of 10.0.0.5.
    EXPECT_EQ(infos[0].locator.address[15], 5);
    EXPECT_EQ(infos[1].locator.address[15], 6);
    // The pointer was 0xEE bytes before the call, so null shows that the locator was initialised
    // and not just given an address.
    EXPECT_EQ(infos[1].locator.hostname, nullptr);
    EXPECT_EQ(infos[1].transport_priority, 5);
    EXPECT_STREQ(infos[1].aliasList.value, "udpv4");
    EXPECT_EQ((uint8_t)infos[2].aliasList.value[0], 0xEE) << "nothing past the capacity";
}

TEST_F(ConfiguratorUtilTest, EntryPortsBeyondFifty)
{
    std::vector<std::string> names;
    for (int i = 0; i < 55; ++i) {
        names.push_back("10.0.2." + std::to_string(i));
    }
    // Filled only after names is complete: a growing vector moves its strings, and pointers taken
    // earlier could be left dangling.
    std::vector<const char *> interfaces;
    for (const std::string &n : names) {
        interfaces.push_back(n.c_str());
    }
    Fake *f = fake(1, "udpv4", interfaces);
    ASSERT_EQ(ORXNetioConfiguratorUtil_setupTransportPlugin(nullptr, configurator_, "", nullptr, plugin(f), worker_),
              1);
    // There is room for 60 entries and there are 55 addresses, so neither the caller's capacity
    // nor the plug-in explains a count of 50. The limit lies inside the call.
    std::vector<ORXNetioLocatorInfo> infos(60);
    int32_t count = 0;
    // Unlike a caller's buffer that is too small, going over the internal limit is only logged and
    // the result stays 1.
    EXPECT_EQ(
        ORXNetioConfiguratorUtil_populateEntryports(configurator_, infos.data(), &count, 60, "", 7400, 0, worker_), 1);
    EXPECT_EQ(count, 50);
    EXPECT_EQ(countLogged("\"\" ignoring excess locators > capacity 50"), 2) << allLogged();
}

TEST_F(ConfiguratorUtilTest, ACleanupThatCannotFindThePluginStops)
{
    Fake *f = fake(1, "udpv4");
    VRAKWeakReference wr = VRAK_WEAK_REFERENCE_INITIALIZER;
    ASSERT_EQ(ORXNetioConfiguratorUtil_setupTransportPlugin(&wr, configurator_, "", nullptr, plugin(f), worker_), 1);
    ASSERT_EQ(ORXNetioConfiguratorUtil_cleanupTransportPlugin(configurator_, &wr, worker_), 1);
    // The first clean-up removed the record that wr refers to. A reference that no longer resolves
    // counts as success, so a clean-up can be repeated.
    EXPECT_EQ(ORXNetioConfiguratorUtil_cleanupTransportPlugin(configurator_, &wr, worker_), 1)
        << "nothing left: every step has nothing to do";
}

/* Set-up followed by a failed install, destination route or entry-port
 * route: each allocation of the set-up fails in turn, on a configurator
 * whose three tables are full so that each step has to grow its table. */
class ConfiguratorUtilStepTest : public cfgtest::ConfiguratorFixture {
protected:
    // The flag is set before the base SetUp runs so that no configurator is made there. prepare()
    // makes one for each round instead.
    void SetUp() override
    {
        makeAtSetUp_ = false;
        cfgtest::ConfiguratorFixture::SetUp();
    }

    /* Two plug-ins with their default routes and two more routes in each
     * routing table: 2 of 2 installed records, 4 of 4 routes each. */
    void prepare()
    {
        makeConfigurator();
        ASSERT_NE(configurator_, nullptr);
        // Each pass adds one record and two routes to each routing table, one from the set-up and
        // one added by hand. Two passes reach the default initial sizes of 2, 4 and 4.
        for (int i = 0; i < 2; ++i) {
            Fake *f = fake(1, "udpv4", {"10.0.0.5"});
            VRAKWeakReference wr = VRAK_WEAK_REFERENCE_INITIALIZER;
            ASSERT_EQ(
                ORXNetioConfiguratorUtil_setupTransportPlugin(&wr, configurator_, "", nullptr, plugin(f), worker_), 1);
            ASSERT_EQ(ORXNetioConfigurator_addDestinationRoute(configurator_, 1, nullptr, &wr, 1, worker_), 1);
            ASSERT_EQ(ORXNetioConfigurator_addEntryportRoute(configurator_, nullptr, &wr, worker_), 1);
        }
        // Confirms that the tables are full. With a free slot the next insertion would need no
        // growth, and a step could lose its point of failure.
        ASSERT_EQ(installed().size(), 2u);
        ASSERT_EQ(routes(DESTINATION).size(), 4u);
        ASSERT_EQ(routes(ENTRYPORT).size(), 4u);
    }
};

TEST_F(ConfiguratorUtilStepTest, AFailedSetupUndoesEverythingAtEachStep)
{
    std::set<std::string> stepsFailed;
    // Made once and used in every round, as neither an undone set-up nor a stopped configurator
    // deletes the plug-in.
    Fake *third = fake(2, "udpv6");
    bool completed = false;
    int64_t failurePoints = 0;
    // Round n fails the n-th allocation. If a set-up makes 12 allocations, rounds 1 to 12 hit one
    // and round 13 runs through and ends the loop. The limit of 500 only keeps a set-up that never
    // gets through from looping forever.
    for (int64_t n = 1; n <= 500 && !completed; ++n) {
        prepare();
        // A failed ASSERT inside prepare() leaves only prepare(), so the test has to stop itself
        // here.
        if (HasFatalFailure()) {
            return;
        }
        logtest::captured().clear();
        VRAKWeakReference wr = VRAK_WEAK_REFERENCE_INITIALIZER;
        // Armed after prepare() and right before the call, so that n counts the allocations of
        // this set-up alone.
        zeph::osapi::detail::heapFailAllocation(n, true, false);
        const int32_t result =
            ORXNetioConfiguratorUtil_setupTransportPlugin(&wr, configurator_, "x", nullptr, plugin(third), worker_);
        // A result other than 0 means the fault was hit. It has to be disarmed before the
        // snapshots below, because they allocate too.
        const bool fired = zeph::osapi::detail::heapFaultDisarm() != 0;
        if (!fired) {
            EXPECT_EQ(result, 1) << "step " << n;
            completed = true;
        } else {
            ++failurePoints;
        }
        // Depends on the result and not on whether the fault fired, since a set-up may get over a
        // failed allocation. The routes are two more than the records: 5 after success, 4 after an
        // undone set-up.
        const size_t expectRecords = result ? 3u : 2u;
        EXPECT_EQ(installed().size(), expectRecords) << "step " << n << allLogged();
        EXPECT_EQ(routes(DESTINATION).size(), expectRecords + 2) << "step " << n << allLogged();
        EXPECT_EQ(routes(ENTRYPORT).size(), expectRecords + 2) << "step " << n << allLogged();
        if (!result) {
            for (const std::string &step : {std::string("Install transport plugin"), std::string("Destination route"),
                                            std::string("Entry port route")}) {
                // The log names the step that failed. Collecting the names in a set shows at the
                // end that installing, the destination route and the entry-port route each failed
                // at least once.
                if (countLogged(step) > 0) {
                    stepsFailed.insert(step);
                }
            }
            for (const cfgtest::Installed &i : installed()) {
                EXPECT_NE(i.plugin, plugin(third));
            }
        }
        // The next round needs new tables at their initial size, as a table that has grown would
        // no longer allocate at the same points.
        stopConfigurator();
    }
    EXPECT_TRUE(completed);
    EXPECT_EQ(stepsFailed.size(), 3u) << "failed steps seen: " << stepsFailed.size();
    EXPECT_GE(failurePoints, 3);
}

/* The set-ups of real transports delete the plug-in they made when the
 * set-up fails: every allocation of a set-up fails in turn on full tables;
 * the configurator is left as it was and nothing leaks. */
class ConfiguratorUtilRealSetupTest : public ConfiguratorUtilStepTest {
protected:
    using Setup = std::function<ZEPH_Transport_Plugin *()>;

    // Runs the given set-up once per failure point. The callback must return a new plug-in or null
    // and may be called many times, each time on a new configurator.
    void walkFailedSetups(const Setup &setup)
    {
        /* Warm up: a first transport and its set-up, then taken down. */
        prepare();
        // Whatever a first transport allocates once and keeps is allocated here, outside the
        // counted rounds.
        ZEPH_Transport_Plugin *warm = setup();
        ASSERT_NE(warm, nullptr) << allLogged();
        tearDown(warm);
        stopConfigurator();

        int failedSetups = 0;
        bool completed = false;
        for (int64_t n = 1; n <= 500 && !completed; ++n) {
            prepare();
            logtest::captured().clear();
            zeph::osapi::detail::heapFailAllocation(n, true, false);
            ZEPH_Transport_Plugin *made = setup();
            const bool fired = zeph::osapi::detail::heapFaultDisarm() != 0;
            if (made == nullptr) {
                // Null can also mean that the plug-in itself could not be created. Only failures
                // logged by the set-up step count towards the minimum of three checked at the end.
                failedSetups += countLogged("!setup") > 0 ? 1 : 0;
                EXPECT_EQ(installed().size(), 2u) << "step " << n;
                EXPECT_EQ(routes(DESTINATION).size(), 4u) << "step " << n;
                EXPECT_EQ(routes(ENTRYPORT).size(), 4u) << "step " << n;
            } else {
                // The set-up can succeed although an allocation failed. The plug-in is then
                // installed and has to be taken down like any other.
                tearDown(made);
            }
            stopConfigurator();
            // No fault was hit, so n is beyond the last allocation and the set-up must have
            // succeeded.
            if (!fired) {
                EXPECT_NE(made, nullptr);
                completed = true;
            }
        }
        EXPECT_TRUE(completed);
        EXPECT_GE(failedSetups, 3) << "install and both routes";
    }

    // Needs the configurator still running, so it is called before stopConfigurator(). It looks
    // the reference up because the callbacks ask for none. The name differs from the test
    // framework's TearDown only in case.
    void tearDown(ZEPH_Transport_Plugin *made)
    {
        VRAKWeakReference wr = VRAK_WEAK_REFERENCE_INITIALIZER;
        ASSERT_EQ(ORXNetioConfigurator_queryTransportPlugin(configurator_, nullptr, nullptr, &wr, made, worker_), 1);
        ASSERT_EQ(ORXNetioConfiguratorUtil_cleanupTransportPlugin(configurator_, &wr, worker_), 1);
        ZEPH_Transport_Plugin_delete(made, worker_);
    }
};

TEST_F(ConfiguratorUtilRealSetupTest, AFailedUdpSetupDeletesItsPlugin)
{
    ZEPH_Transport_UDP_Property p;
    ASSERT_EQ(ORXNetioConfiguratorUtil_getDefaultUdpProperty(&p, 1), 1);
    p.disable_interface_tracking = 1;
    walkFailedSetups([&] {
        return ORXNetioConfiguratorUtil_setupUDPv4Plugin(nullptr, configurator_, nullptr, nullptr, &p, worker_);
    });
}

TEST_F(ConfiguratorUtilRealSetupTest, AFailedIntraProcessSetupDeletesItsPlugin)
{
    walkFailedSetups([&] {
        // A new zero buffer for each call, so that the address is generated every time. A shared
        // one would keep the address written by an earlier success.
        uint8_t network[16] = {0};
        return ORXNetioConfiguratorUtil_setupIntraPlugin(nullptr, network, configurator_, 7, 7, 7, nullptr, nullptr,
                                                         worker_);
    });
}

} // namespace
