/* Interface query and selection: tables over interface arrays made here,
 * the OS layer's fake interfaces, and the real interfaces of a network
 * namespace made by the test. */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string.h>

#include <string>
#include <vector>

#include "osapi/memory/Heap.h"
#include "osapi/socket/Interfaces.h"
#include "support/SocketTestSupport.h"
#include "transport/TransportLogTest.h"
#include "transport/common/Address.h"
#include "transport/common/TransportLog.h"
#include "transport/udp/IpTransport.h"

namespace {

using logtest::captured;

// Checks how interfaces are queried, matched against allow and deny lists, and reduced to the ones
// a transport will use. Early tests feed tables to the text expansion, the list matching and the
// allow/deny decision one at a time. Later ones pass whole interface arrays to the selection,
// which shrinks them in place and calls allowListener when a listener is given. TestPlugin
// supplies the property with the lists, and iface() builds array entries. The last tests query the
// operating system, first with an added fake interface and then inside a separate network
// namespace.
constexpr uint32_t UP = ZEPH_TRANSPORT_IP_INTERFACE_FLAG_UP;
constexpr uint32_t RUNNING = ZEPH_TRANSPORT_IP_INTERFACE_FLAG_RUNNING;
constexpr uint32_t MCAST = ZEPH_TRANSPORT_IP_INTERFACE_FLAG_MULTICAST;
constexpr uint32_t LOOP = ZEPH_TRANSPORT_IP_INTERFACE_FLAG_LOOPBACK;

// Zero initialisation sets the remaining fields and keeps the name terminated, since at most size
// - 1 characters are copied. The address check is an EXPECT because ASSERT cannot be used in a
// function that returns a value.
ZEPH_Transport_IP_Interface_t iface(const char *address, const char *name, uint32_t flags, uint32_t index = 1)
{
    ZEPH_Transport_IP_Interface_t i{};
    EXPECT_EQ(ZEPH_Transport_Address_from_string(&i.address, address), 1) << address;
    strncpy(i.name, name, sizeof(i.name) - 1);
    i.flags = flags;
    i.index = index;
    return i;
}

/* A plug-in with a property whose lists point at the test's strings. */
struct TestPlugin {
    ZEPH_Transport_Property property{};
    ZEPH_Transport_Plugin plugin{};
    // Three levels have to stay alive together: storage owns the characters, lists holds pointers
    // to them, and property points into lists. A copied TestPlugin would still point into the
    // original, so pass it by reference.
    std::vector<std::string> storage[4];
    std::vector<char *> lists[4];

    explicit TestPlugin(int32_t classId = ZEPH_TRANSPORT_CLASSID_UDPv4)
    {
        property.classid = classId;
        // A value of -1 means no limit on the number of interfaces.
        property.max_interface_count = -1;
        plugin.property = &property;
    }
    // Replaces one list completely, and pointers from an earlier call for the same list become
    // invalid. The index is one of the ALLOW to DENY_MC constants.
    void setList(int which, std::vector<std::string> items)
    {
        // The strings move to their final place before pointers are taken, because a short string
        // can keep its characters inside the object itself.
        storage[which] = std::move(items);
        lists[which].clear();
        for (std::string &s : storage[which]) {
            lists[which].push_back(s.data());
        }
        // An empty list is stored as a null pointer with length 0, which the selection treats as
        // no list.
        char **data = lists[which].empty() ? nullptr : lists[which].data();
        const int32_t length = (int32_t)lists[which].size();
        switch (which) {
        case 0:
            property.allow_interfaces_list = data;
            property.allow_interfaces_list_length = length;
            break;
        case 1:
            property.deny_interfaces_list = data;
            property.deny_interfaces_list_length = length;
            break;
        case 2:
            property.allow_multicast_interfaces_list = data;
            property.allow_multicast_interfaces_list_length = length;
            break;
        default:
            property.deny_multicast_interfaces_list = data;
            property.deny_multicast_interfaces_list_length = length;
            break;
        }
    }
};
// The values are the case labels in setList() and the indexes of storage and lists, so they have
// to change together.
enum { ALLOW = 0, DENY = 1, ALLOW_MC = 2, DENY_MC = 3 };

using IpTransportTest = transporttest::TransportLogTest;

TEST_F(IpTransportTest, FamiliesAndClassNames)
{
    struct Case {
        int32_t classId;
        int32_t family;
        const char *name;
    };
    // Several class ids share a family and even a name: 2 and 5 are both "udpv6", while the TCP
    // and TLS classes count as family 1.
    const Case cases[] = {{1, 1, "udpv4"},      {0x01000001, 1, "udpv4_wan"}, {2, 2, "udpv6"},
                          {5, 2, "udpv6"},      {8, 1, "tcpv4_lan"},          {9, 1, "tcpv4_wan"},
                          {10, 1, "tlsv4_lan"}, {11, 1, "tlsv4_wan"}};
    for (const Case &c : cases) {
        TestPlugin p(c.classId);
        EXPECT_EQ(ZEPH_Transport_IP_get_family(&p.plugin), c.family) << c.classId;
        EXPECT_STREQ(ZEPH_Transport_IP_get_class_name(&p.plugin), c.name) << c.classId;
    }
    // A class id outside the table gives family 0 and a null name. Family 0 is also the answer for
    // a null plug-in, so callers can test one value.
    TestPlugin other(3);
    EXPECT_EQ(ZEPH_Transport_IP_get_family(&other.plugin), 0);
    EXPECT_EQ(ZEPH_Transport_IP_get_family(nullptr), 0);
    EXPECT_EQ(ZEPH_Transport_IP_get_class_name(&other.plugin), nullptr);
    EXPECT_TRUE(logged("family parameter not valid"));
}

TEST_F(IpTransportTest, Ipv6ExpansionTable)
{
    struct Case {
        const char *text;
        int32_t wildcards;
        const char *expanded; /* null: does not expand */
    };
    // Short groups are padded with zeros on the left, and letter case is kept. With wildcards on,
    // a group with a star is padded with stars instead, on the side of the star: "fe*" becomes
    // "fe**" and "*e" becomes "***e". With wildcards off the star is an ordinary character, so
    // "fe*" becomes "0fe*". Interface names are not refused: "lo" comes out as "00lo".
    const Case cases[] = {
        {"fe80::*", 1, "fe80:0000:0000:0000:0000:0000:0000:****"},
        {"::1", 1, "0000:0000:0000:0000:0000:0000:0000:0001"},
        {"::1", 0, "0000:0000:0000:0000:0000:0000:0000:0001"},
        {"fe80::1:a", 0, "fe80:0000:0000:0000:0000:0000:0001:000a"},
        {"1:2:3:4:5:6:7:8", 0, "0001:0002:0003:0004:0005:0006:0007:0008"},
        {"FE80:0000:0000:0000:0000:0000:0000:0001", 0, "FE80:0000:0000:0000:0000:0000:0000:0001"},
        {"fe*::1", 1, "fe**:0000:0000:0000:0000:0000:0000:0001"},
        {"*e::1", 1, "***e:0000:0000:0000:0000:0000:0000:0001"},
        {"fe*::1", 0, "0fe*:0000:0000:0000:0000:0000:0000:0001"},
        {"eth0", 0, "eth0"},
        {"lo", 0, "00lo"},
        {"fe80::", 1, nullptr},            /* nothing after "::" */
        {"abcd:abcd:abcd::1", 0, nullptr}, /* the shorthand does not fit */
        {"1:2:3:4:5:6:7:8:9", 0, nullptr}, /* too long for the output */
    };
    for (const Case &c : cases) {
        // Eight groups of four characters and seven colons make 39, plus the terminating null.
        // Filling with 'x' first keeps a stray zero byte from passing as the terminator.
        char out[40];
        memset(out, 'x', sizeof(out));
        const int32_t ok = ZEPH_Transport_IP_expandIPv6Address(out, nullptr, c.text, c.wildcards);
        if (c.expanded == nullptr) {
            EXPECT_EQ(ok, 0) << c.text;
        } else {
            ASSERT_EQ(ok, 1) << c.text;
            EXPECT_STREQ(out, c.expanded) << c.text;
        }
    }
}

TEST_F(IpTransportTest, ListMatchingTable)
{
    struct Case {
        int32_t family;
        const char *text;
        std::vector<const char *> list;
        bool match;
        uint16_t position;
    };
    const Case cases[] = {
        {1, "192.168.1.7", {"192.168.1.*"}, true, 1},
        {1, "192.168.1.7", {"10.0.0.1,192.168.1.*"}, true, 1},
        {1, "192.168.1.7", {"10.*", "192.168.*"}, true, 2},
        {1, "192.168.1.7", {"10.*", "192.168.1.70"}, false, 0},
        {1, "eth1", {"eth0", "eth1"}, true, 2},
        {1, "eth1", {"ETH1"}, false, 0},
        {1, "eth1", {"eth?"}, true, 1},
        {2, "FE80:0000:0000:0000:0000:0000:0000:0001", {"fe80::*"}, true, 1},
        {2, "FE80:0000:0000:0000:0000:0000:0000:0001", {"::1"}, false, 0},
        {2, "0000:0000:0000:0000:0000:0000:0000:0001", {"fe80::*", "::1"}, true, 2},
        /* A pattern that does not expand ends the search. */
        {2, "FE80:0000:0000:0000:0000:0000:0000:0001", {"fe80::", "fe80::*"}, false, 0},
        {2, "eth0", {"eth*"}, true, 1},
    };
    for (const Case &c : cases) {
        // Starting from 99 proves that a failed match writes 0 instead of leaving the old value.
        uint16_t position = 99;
        std::vector<char *> list;
        for (const char *e : c.list) {
            list.push_back(const_cast<char *>(e));
        }
        EXPECT_EQ(
            ZEPH_Transport_IP_isAddressContainedInList(&position, c.text, list.data(), (int32_t)list.size(), c.family),
            c.match ? 1 : 0)
            << c.text << " in " << c.list[0];
        EXPECT_EQ(position, c.position) << c.text << " in " << c.list[0];
    }
    char *entry = const_cast<char *>("x");
    // Even an identical text does not match under family 3. The position pointer is null here,
    // which this path has to tolerate.
    EXPECT_EQ(ZEPH_Transport_IP_isAddressContainedInList(nullptr, "x", &entry, 1, 3), 0);
    EXPECT_TRUE(logged("family not supported"));
}

TEST_F(IpTransportTest, AllowAndDenyDecisions)
{
    struct Case {
        const char *what;
        std::vector<std::string> allow, deny, allowMc, denyMc;
        bool allowed;
        bool multicast;
        uint16_t position;
    };
    const Case cases[] = {
        {"no lists", {}, {}, {}, {}, true, true, 0},
        {"allowed by pattern", {"192.168.1.*"}, {}, {}, {}, true, true, 1},
        {"denied by name wins", {"192.168.1.*"}, {"eth1"}, {}, {}, false, false, 1},
        {"allowed by name", {"eth0", "eth1"}, {}, {}, {}, true, true, 2},
        {"not in the allow list", {"10.*"}, {}, {}, {}, false, false, 0},
        {"multicast allow list narrows", {}, {}, {"10.*"}, {}, true, false, 0},
        {"multicast allow list by name", {}, {}, {"eth1"}, {}, true, true, 0},
        {"multicast deny list", {}, {}, {}, {"192.168.1.7"}, true, false, 0},
        {"multicast allow then deny", {}, {}, {"eth1"}, {"eth*"}, true, false, 0},
    };
    for (const Case &c : cases) {
        TestPlugin p;
        p.setList(ALLOW, c.allow);
        p.setList(DENY, c.deny);
        p.setList(ALLOW_MC, c.allowMc);
        p.setList(DENY_MC, c.denyMc);
        // Built anew for each case, since the call writes allow_position into it.
        ZEPH_Transport_IP_Interface_t i = iface("192.168.1.7", "eth1", UP | RUNNING | MCAST);
        int32_t multicast = -1;
        EXPECT_EQ(ZEPH_Transport_IP_isAddressAllowed(&multicast, &i, i.name, &p.property, 1), c.allowed ? 1 : 0)
            << c.what;
        EXPECT_EQ(multicast, c.multicast ? 1 : 0) << c.what;
        // The position refers to the ordinary allow list alone. It stays 1 when the deny list then
        // refuses the interface, and 0 when only a multicast list matched.
        EXPECT_EQ(i.allow_position, c.position) << c.what;
    }
    // Checked once after the loop, since it is enough that one of the allowed cases logged this
    // line.
    EXPECT_TRUE(logged("interface 192.168.1.7 (eth1), enabled=1, multicast=1"));

    /* IPv6: the address text is the full upper-case form. */
    TestPlugin p6(ZEPH_TRANSPORT_CLASSID_UDPv6);
    p6.setList(ALLOW, {"fe80::*"});
    // The address is stored in binary and turned into full text for matching, so the short
    // lower-case pattern has to be expanded before the two can agree.
    ZEPH_Transport_IP_Interface_t i6 = iface("fe80::1", "eth0", UP | RUNNING | MCAST);
    int32_t multicast = -1;
    // Without a name only the address is matched, and the log line leaves out the part in
    // parentheses.
    EXPECT_EQ(ZEPH_Transport_IP_isAddressAllowed(&multicast, &i6, nullptr, &p6.property, 2), 1);
    EXPECT_EQ(i6.allow_position, 1);
    EXPECT_TRUE(logged("interface FE80:0000:0000:0000:0000:0000:0000:0001, enabled=1"));
}

/* The listener the UDP core installs: the allow/deny decision. */
int32_t allowListener(ZEPH_Transport_IP_InterfaceSelectionListener *, ZEPH_Transport_Plugin *plugin,
                      ZEPH_Transport_IP_Interface_t *i, int32_t *multicast)
{
    // The return value says whether the interface may be used, and multicast is filled in by the
    // same call. The family follows from the plug-in's class, so one listener serves IPv4 and
    // IPv6.
    return ZEPH_Transport_IP_isAddressAllowed(multicast, i, i->name, plugin->property,
                                              ZEPH_Transport_IP_get_family(plugin));
}

// Takes the count separately, because selection lowers the count and leaves the array at its old
// size; entries past n are not part of the result.
std::vector<std::string> namesOf(const ZEPH_Transport_IP_Interface_t *array, int32_t n)
{
    std::vector<std::string> names;
    for (int32_t i = 0; i < n; ++i) {
        names.emplace_back(array[i].name);
    }
    return names;
}

TEST_F(IpTransportTest, LoopbackRules)
{
    struct Case {
        const char *what;
        std::vector<ZEPH_Transport_IP_Interface_t> in;
        int32_t ignoreLoopback;
        std::vector<std::string> kept;
        bool multicastAvailable;
        const char *loopback; /* expected loopback address, null: none */
    };
    // A loopback interface stays if nothing else is left, or if it offers multicast and no other
    // interface does. That is why eth0 without multicast keeps a multicast lo beside it, while
    // eth0 with multicast removes it. Between two loopbacks the multicast one wins. No case sets
    // LOOP, so loopback has to be recognised without that flag.
    const Case cases[] = {
        {"only loopback", {iface("127.0.0.1", "lo", UP | RUNNING)}, 0, {"lo"}, false, "127.0.0.1"},
        {"only loopback, ignored", {iface("127.0.0.1", "lo", UP | RUNNING)}, 1, {}, false, nullptr},
        {"loopback and another",
         {iface("127.0.0.1", "lo", UP | RUNNING), iface("10.0.0.3", "eth0", UP | RUNNING)},
         0,
         {"eth0"},
         false,
         nullptr},
        {"two loopbacks, one multicast",
         {iface("127.0.0.1", "lo", UP | RUNNING), iface("127.0.0.2", "lo2", UP | RUNNING | MCAST)},
         0,
         {"lo2"},
         true,
         "127.0.0.2"},
        {"multicast loopback beside a unicast-only interface",
         {iface("10.0.0.3", "eth0", UP | RUNNING), iface("127.0.0.1", "lo", UP | RUNNING | MCAST)},
         0,
         {"eth0", "lo"},
         true,
         "127.0.0.1"},
        {"multicast interface drops the multicast loopback",
         {iface("10.0.0.3", "eth0", UP | RUNNING | MCAST), iface("127.0.0.1", "lo", UP | RUNNING | MCAST)},
         0,
         {"eth0"},
         true,
         nullptr},
    };
    for (const Case &c : cases) {
        TestPlugin p;
        // Selection compacts the array in place, so it works on a copy of the constant table
        // entry.
        std::vector<ZEPH_Transport_IP_Interface_t> array = c.in;
        int32_t n = (int32_t)array.size();
        ZEPH_Transport_Address loopback;
        // The pattern here and the 7 below are values that selection has to replace: the address
        // becomes all zeros if no loopback is kept, and the multicast field becomes 0 or 1.
        memset(&loopback, 0x55, sizeof(loopback));
        p.plugin.multicastInterfaceAvailable = 7;
        EXPECT_EQ(
            ZEPH_Transport_IP_selectValidInterfaces(&p.plugin, array.data(), &loopback, &n, c.ignoreLoopback, nullptr),
            1);
        EXPECT_EQ(namesOf(array.data(), n), c.kept) << c.what;
        EXPECT_EQ(p.plugin.multicastInterfaceAvailable, c.multicastAvailable ? 1 : 0) << c.what;
        ZEPH_Transport_Address expected{};
        if (c.loopback != nullptr) {
            ZEPH_Transport_Address_from_string(&expected, c.loopback);
        }
        EXPECT_EQ(memcmp(&loopback, &expected, sizeof(expected)), 0) << c.what;
    }
    EXPECT_TRUE(logged("skipped interface lo, address: 127.0.0.1"));
}

TEST_F(IpTransportTest, Ipv6LoopbackIsMarked)
{
    TestPlugin p(ZEPH_TRANSPORT_CLASSID_UDPv6);
    std::vector<ZEPH_Transport_IP_Interface_t> array = {iface("::1", "lo", UP | RUNNING, 1),
                                                        iface("fe80::1", "eth0", UP | RUNNING, 2)};
    int32_t n = 2;
    // A null loopback address is allowed when the caller does not need it. As in the IPv4 table,
    // lo disappears once eth0 is there.
    ZEPH_Transport_IP_selectValidInterfaces(&p.plugin, array.data(), nullptr, &n, 0, nullptr);
    EXPECT_EQ(namesOf(array.data(), n), std::vector<std::string>{"eth0"});
}

TEST_F(IpTransportTest, ListenerAndMaximumCount)
{
    TestPlugin p;
    p.setList(ALLOW, {"10.*", "192.168.*"});
    p.setList(ALLOW_MC, {"192.168.*"});
    // With room for one, allow_position decides instead of the array order. eth1 matches the
    // second entry and gets 2, eth2 matches none and is dropped, and eth0 gets 1 and stays
    // although it comes last.
    p.property.max_interface_count = 1;
    std::vector<ZEPH_Transport_IP_Interface_t> array = {iface("192.168.1.7", "eth1", UP | RUNNING | MCAST),
                                                        iface("172.16.0.1", "eth2", UP | RUNNING | MCAST),
                                                        iface("10.0.0.3", "eth0", UP | RUNNING | MCAST)};
    int32_t n = 3;
    ZEPH_Transport_IP_InterfaceSelectionListener listener{allowListener};
    ZEPH_Transport_IP_selectValidInterfaces(&p.plugin, array.data(), nullptr, &n, 0, &listener);
    ASSERT_EQ(n, 1);
    EXPECT_STREQ(array[0].name, "eth0") << "the earliest allow-list entry survives the limit";
    EXPECT_EQ(array[0].allow_position, 1);
    EXPECT_EQ(array[0].flags & MCAST, 0u) << "not in the multicast allow list";
    EXPECT_EQ(p.plugin.multicastInterfaceAvailable, 0);
    EXPECT_TRUE(logged("skipped interface eth2, address: 172.16.0.1"));

    /* Without the limit both allowed ones stay, in enumeration order. */
    p.property.max_interface_count = -1;
    // The array is built again because the first selection reordered it and changed flags, and n
    // is reset because it is both input and output.
    array = {iface("192.168.1.7", "eth1", UP | RUNNING | MCAST), iface("10.0.0.3", "eth0", UP | RUNNING | MCAST)};
    n = 2;
    ZEPH_Transport_IP_selectValidInterfaces(&p.plugin, array.data(), nullptr, &n, 0, &listener);
    EXPECT_EQ(namesOf(array.data(), n), (std::vector<std::string>{"eth1", "eth0"}));
    // eth1 alone provides multicast here, and one such interface is enough.
    EXPECT_EQ(p.plugin.multicastInterfaceAvailable, 1);
}

TEST_F(IpTransportTest, AllDeniedWarnsWithTheClassName)
{
    TestPlugin p;
    // The single star matches any address text or name, so nothing is left to select.
    p.setList(DENY, {"*"});
    std::vector<ZEPH_Transport_IP_Interface_t> array = {iface("10.0.0.3", "eth0", UP | RUNNING)};
    int32_t n = 1;
    ZEPH_Transport_IP_InterfaceSelectionListener listener{allowListener};
    // An empty result is reported through n and a warning that names the transport class.
    ZEPH_Transport_IP_selectValidInterfaces(&p.plugin, array.data(), nullptr, &n, 0, &listener);
    EXPECT_EQ(n, 0);
    EXPECT_TRUE(logged("No interfaces for transport udpv4 match allowed patterns"));
}

TEST_F(IpTransportTest, InterfacesAreEqualAndMappedAddresses)
{
    // a and b share an address, and a and c share an index, so each comparison mode has one equal
    // and one unequal pair.
    const ZEPH_Transport_IP_Interface_t a = iface("10.0.0.1", "a", UP, 1);
    const ZEPH_Transport_IP_Interface_t b = iface("10.0.0.1", "b", UP, 2);
    const ZEPH_Transport_IP_Interface_t c = iface("10.0.0.2", "c", UP, 1);
    // Mode 1 compares addresses and mode 2 compares interface indexes. An unknown mode such as 7
    // reports unequal.
    EXPECT_EQ(ZEPH_Transport_IP_interfacesAreEqual(&a, &b, 1), 1);
    EXPECT_EQ(ZEPH_Transport_IP_interfacesAreEqual(&a, &c, 1), 0);
    EXPECT_EQ(ZEPH_Transport_IP_interfacesAreEqual(&a, &b, 2), 0);
    EXPECT_EQ(ZEPH_Transport_IP_interfacesAreEqual(&a, &c, 2), 1);
    EXPECT_EQ(ZEPH_Transport_IP_interfacesAreEqual(&a, &c, 7), 0);

    ZEPH_Transport_Address m;
    ZEPH_Transport_Address_from_string(&m, "::ffff:10.0.0.1");
    EXPECT_EQ(ZEPH_Transport_UDP_isIPv4MappedAddress(m.network_ordered_value), 1);
    ZEPH_Transport_Address_from_string(&m, "10.0.0.1");
    EXPECT_EQ(ZEPH_Transport_UDP_isIPv4MappedAddress(m.network_ordered_value), 0);
}

/* The OS layer's fake interfaces stand beside the real ones. */
class FakeOsInterfaces {
public:
    // Takes the address in host order and registers the description at once, so the fake is
    // visible from construction to destruction. Only one such object should exist at a time, since
    // the destructor clears the whole registration.
    FakeOsInterfaces(const char *name, uint32_t address, uint32_t index, uint32_t flags)
    {
        memset(&fake_, 0, sizeof(fake_));
        memset(&sa_, 0, sizeof(sa_));
        sa_.sin_family = AF_INET;
        sa_.sin_addr.s_addr = htonl(address);
        strncpy(fake_.nameBuffer, name, sizeof(fake_.nameBuffer) - 1);
        // The name and the address point into this object, so it must not be copied or moved while
        // it is registered.
        fake_.name = fake_.nameBuffer;
        fake_.index = index;
        fake_.flags = flags;
        fake_.address = (struct sockaddr *)&sa_;
        ORXOsapiTestHelper_setFakeInterfaces(&fake_, 1);
        ORXOsapiTestHelper_enableAllFakeInterfaces();
    }
    // Disables the fakes before removing them, so they are never enabled without a description
    // behind them, and later tests see only the real interfaces.
    ~FakeOsInterfaces()
    {
        ORXOsapiTestHelper_disableAllFakeInterfaces();
        ORXOsapiTestHelper_setFakeInterfaces(nullptr, 0);
    }

private:
    ORXOsapiSocket_InterfaceDescription fake_;
    sockaddr_in sa_;
};

TEST_F(IpTransportTest, QueryFillsAndGrowsTheArray)
{
    FakeOsInterfaces fake("fake7", 0x0A070707u, 4242, UP | RUNNING | MCAST);
    TestPlugin p;
    // A null array with capacity 0 asks the query to allocate. The caller then owns the array and
    // frees it with ORXOsapiHeap_freeArray().
    ZEPH_Transport_IP_Interface_t *array = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    ASSERT_EQ(ZEPH_Transport_IP_query_interfaces(&p.plugin, nullptr, &array, &count, &capacity, 0, 0, -1), 1);
    ASSERT_GE(count, 1);
    EXPECT_GE(capacity, count);
    bool found = false;
    // Searched by name, because real interfaces can be in the array too and their number depends
    // on the machine.
    for (int32_t i = 0; i < count; ++i) {
        if (strcmp(array[i].name, "fake7") == 0) {
            found = true;
            EXPECT_EQ(ZEPH_Transport_Address_to_ipv4_host_byte(&array[i].address), 0x0A070707u);
            EXPECT_EQ(array[i].index, 4242u);
            EXPECT_EQ(array[i].status, 1);
            // The class id is copied from the plug-in's property, 1 for UDPv4, so entries can be
            // traced to their transport.
            EXPECT_EQ(array[i].transport_classid, 1);
        }
    }
    EXPECT_TRUE(found);
    ORXOsapiHeap_freeArray(array);

    int32_t zero = 0;
    // The count pointer is required; without it the query fails before doing any work that a
    // caller would have to undo.
    EXPECT_EQ(ZEPH_Transport_IP_query_interfaces(&p.plugin, nullptr, &array, nullptr, &zero, 0, 0, -1), 0);
    EXPECT_TRUE(logged("Invalid input parameters"));
}

TEST_F(IpTransportTest, QueryRefusesAnIndexAboveInt32)
{
    // 0x80000000 is 2147483648, one more than the largest int32 value, 2147483647. A single such
    // interface makes the whole query fail instead of being skipped.
    FakeOsInterfaces fake("fakebig", 0x0A070708u, 0x80000000u, UP | RUNNING);
    TestPlugin p;
    ZEPH_Transport_IP_Interface_t *array = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    EXPECT_EQ(ZEPH_Transport_IP_query_interfaces(&p.plugin, nullptr, &array, &count, &capacity, 0, 0, -1), 0);
    EXPECT_TRUE(logged("Interface array index 2147483648 exceeds ORX_INT32_MAX"));
    ORXOsapiHeap_freeArray(array);
}

/* The real interfaces of a namespace: lo and a dummy interface. */
TEST_F(IpTransportTest, SelectionOverANetworkNamespace)
{
    std::string report;
    // Inside the callback, results travel as a return code plus text passed to say(), not as gtest
    // checks: 1 for a failed query, 2 for a wrong selection, 3 for an ignored deny list, 0 for
    // success.
    const int rc = sockettest::runInNetworkNamespace(
        [](const std::function<void(const std::string &)> &say) {
            // A system that cannot provide the dummy interface leads to a skipped test, not a
            // failed one.
            if (!sockettest::addMulticastInterface("10.77.0.5/24")) {
                say("cannot make a dummy interface");
                return sockettest::CHILD_SKIP;
            }
            TestPlugin p;
            ZEPH_Transport_IP_Interface_t *array = nullptr;
            int32_t count = 0;
            int32_t capacity = 0;
            if (!ZEPH_Transport_IP_query_interfaces(&p.plugin, nullptr, &array, &count, &capacity, 0, 0, -1)) {
                say("query failed");
                return 1;
            }
            ZEPH_Transport_IP_InterfaceSelectionListener listener{allowListener};
            // Selection lowers n, while count keeps the number of interfaces that the query found.
            int32_t n = count;
            ZEPH_Transport_IP_selectValidInterfaces(&p.plugin, array, nullptr, &n, 0, &listener);
            /* lo is dropped beside zt0. */
            if (n != 1 || strcmp(array[0].name, "zt0") != 0 ||
                ZEPH_Transport_Address_to_ipv4_host_byte(&array[0].address) != 0x0A4D0005u ||
                p.plugin.multicastInterfaceAvailable != 1) {
                say("unexpected selection: " + std::to_string(n));
                ORXOsapiHeap_freeArray(array);
                return 2;
            }
            /* Denying zt0 by name leaves lo (the only one left). */
            p.setList(DENY, {"zt*"});
            // The earlier selection compacted the array, so the interfaces are enumerated again.
            // Array and capacity are handed back in, which lets the query reuse the memory it
            // allocated before.
            ZEPH_Transport_IP_query_interfaces(&p.plugin, nullptr, &array, &count, &capacity, 0, 0, -1);
            n = count;
            ZEPH_Transport_Address loopback{};
            ZEPH_Transport_IP_selectValidInterfaces(&p.plugin, array, &loopback, &n, 0, &listener);
            const bool ok = n == 1 && strcmp(array[0].name, "lo") == 0 &&
                            ZEPH_Transport_Address_to_ipv4_host_byte(&loopback) == 0x7F000001u;
            ORXOsapiHeap_freeArray(array);
            if (!ok) {
                say("deny list not applied: " + std::to_string(n));
                return 3;
            }
            return 0;
        },
        &report);
    // The skip is issued here because GTEST_SKIP has to act on the test body itself; report
    // carries the reason given to say().
    if (rc == sockettest::CHILD_SKIP) {
        GTEST_SKIP() << report;
    }
    EXPECT_EQ(rc, 0) << report;
}

} // namespace
