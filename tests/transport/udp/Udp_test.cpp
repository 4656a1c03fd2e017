/* Creation and deletion of the UDP transport core, through the UDPv4 and
 * UDPv6 front ends and directly, with the real socket factories and with a
 * recording one. */
#include <gtest/gtest.h>

#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "osapi/memory/Heap.h"
#include "osapi/process/Host.h"
#include "transport/TransportLogTest.h"
#include "transport/udp/Udp.h"
#include "transport/udp/UdpWanSupport.h"
#include "transport/udpv4/Udpv4.h"
#include "transport/udpv4/Udpv4SocketFactory.h"
#include "transport/udpv6/Udpv6.h"

namespace {

// The cast holds only because the plugin record sits at the very start of the UDP record, so both
// share one address. Nothing checks the type, so pass only plugins returned by the UDP creation
// functions.
ZEPH_Transport_UDP *udpOf(ZEPH_Transport_Plugin *p) { return reinterpret_cast<ZEPH_Transport_UDP *>(p); }

ZEPH_Transport_UDP_Property defaultsOf(int32_t classId)
{
    ZEPH_Transport_UDP_Property p;
    // A non-fatal check is used because gtest's ASSERT macros need a function returning void; on
    // failure the test carries on with whatever the call left in p.
    EXPECT_EQ(ZEPH_Transport_UDP_Property_get_default(&p, classId), 1);
    return p;
}

/* A socket factory that makes no sockets and records what it is asked to
 * close. */
std::vector<int32_t> g_destroyed;
int32_t fakeSend(const ZEPH_Transport_UDP_SocketFactory *, uint16_t *, ZEPH_Transport_UDP *,
                 const ZEPH_Transport_Address *, const uint32_t *) noexcept
{
    // -1 is the "no socket" value throughout these tests. The port argument is left untouched, and
    // the transports built on this factory below are still created successfully.
    return -1;
}
int32_t fakeReceive(const ZEPH_Transport_UDP_SocketFactory *, uint16_t *, ZEPH_Transport_UDP *,
                    const ZEPH_Transport_Address *) noexcept
{
    return -1;
}
int32_t fakeDestroy(const ZEPH_Transport_UDP_SocketFactory *, int32_t socket) noexcept
{
    // Requests to close -1 are answered but not recorded, so g_destroyed lists only real socket
    // numbers and tests can compare it exactly.
    if (socket != -1) {
        g_destroyed.push_back(socket);
    }
    return 1;
}
// The initialisers are positional: send, receive, destroy. Two of the three functions have
// different signatures from the third, but swapping the first two would not compile either, as
// their parameter lists differ.
const ZEPH_Transport_UDP_SocketFactory FAKE_FACTORY = {fakeSend, fakeReceive, fakeDestroy};

/* Rejects every interface and counts the questions. */
int g_asked = 0;
int32_t rejectAll(const ZEPH_Transport_InterfaceListener *, ZEPH_Transport_Plugin *, int32_t *multicast,
                  ZEPH_Transport_IP_Interface_t *, const char *) noexcept
{
    // The callback has no test object to write to, so the count lives in a global that SetUp
    // resets.
    ++g_asked;
    *multicast = 0;
    // Returning 0 refuses the interface; the multicast answer is cleared as well, so the interface
    // counts for neither kind of traffic.
    return 0;
}
const ZEPH_Transport_InterfaceListener REJECT_ALL = {rejectAll};

class UdpTest : public transporttest::TransportLogTest {
protected:
    void SetUp() override
    {
        TransportLogTest::SetUp();
        // The recording globals outlive a single test, so they are emptied before each one;
        // otherwise sockets closed by an earlier test would show up in DeleteClosesOwnedSockets.
        g_destroyed.clear();
        g_asked = 0;
    }
};

// One row per front end, holding its creation function and what a transport made by it must
// contain. The family is 1 for IPv4 and 2 for IPv6, as stored in the record's _family.
struct FrontEnd {
    const char *name;
    int32_t classId;
    ZEPH_Transport_Plugin *(*create)(const ZEPH_Transport_UDP_Property *, const ZEPH_Transport_UDP_SocketFactory *,
                                     const ZEPH_Transport_InterfaceListener *) noexcept;
    int32_t family;
    const ZEPH_Transport_InterfaceListener *defaultListener;
};

const FrontEnd FRONT_ENDS[] = {
    {"UDPv4", ZEPH_TRANSPORT_CLASSID_UDPv4, ZEPH_Transport_UDPv4_newI, 1, &ZEPH_Transport_UDPv4_g_interfaceListener},
    {"UDPv6", ZEPH_TRANSPORT_CLASSID_UDPv6, ZEPH_Transport_UDPv6_newI, 2, &ZEPH_Transport_UDPv6_g_interfaceListener},
};

class UdpFrontEndTest : public UdpTest, public ::testing::WithParamInterface<FrontEnd> {};

/* The default property of each class makes a complete transport that
 * deletes cleanly; the record holds its own copy of the property. */
TEST_P(UdpFrontEndTest, DefaultPropertyCreatesAndDeletes)
{
    const FrontEnd &f = GetParam();
    // Three nulls ask for the class's default property, its own socket factory and its own
    // interface listener.
    ZEPH_Transport_Plugin *p = f.create(nullptr, nullptr, nullptr);
    ASSERT_NE(p, nullptr) << allText();
    ZEPH_Transport_UDP *me = udpOf(p);
    // The plugin's property pointer must lead into the record itself, not to memory of the caller,
    // so it stays valid for as long as the transport does.
    EXPECT_EQ(p->property, &me->_property.parent);
    EXPECT_EQ(me->_family, f.family);
    EXPECT_EQ(me->_property.parent.classid, f.classId);
    EXPECT_EQ(me->_interfaceListener, f.defaultListener);
    EXPECT_NE(me->_interfaceTracker, nullptr);
    EXPECT_NE(me->_semaphore, nullptr);
    EXPECT_EQ(p->delete_cEA, ZEPH_Transport_UDP_delete_cEA);
    EXPECT_EQ(p->are_addresses_equivalent, nullptr);
    // Creation alone leaves both socket slots at -1 for these classes; the WAN class differs, as
    // its test below expects an auxiliary socket.
    EXPECT_EQ(me->_unisocket, -1);
    EXPECT_EQ(me->_auxSocket, -1);
    EXPECT_STREQ(me->_fakeInterface.name, "fake0");
    EXPECT_EQ(me->_fakeInterface.transport_classid, f.classId);
    // Both start at 0 so that the expected -1 can only come from the call having written them.
    int32_t low = 0;
    int32_t high = 0;
    ZEPH_Transport_UDP_get_priority_range(p, &low, &high);
    EXPECT_EQ(low, -1);
    EXPECT_EQ(high, -1);
    EXPECT_EQ(ZEPH_Transport_UDP_get_ignore_loopback_interface_status(p), -1);
    /* message_size_max already leaves room for the headers. */
    EXPECT_EQ(me->_property.parent.message_size_max, defaultsOf(f.classId).parent.message_size_max);
    EXPECT_FALSE(logged("truncated"));
    ZEPH_Transport_Plugin_delete(p, nullptr);
}

TEST_P(UdpFrontEndTest, WrongClassIdIsRefusedBeforeTheCore)
{
    const FrontEnd &f = GetParam();
    // Takes the defaults of the opposite family, so the property is complete and only its class id
    // is wrong for this front end.
    ZEPH_Transport_UDP_Property other =
        defaultsOf(f.family == 1 ? ZEPH_TRANSPORT_CLASSID_UDPv6 : ZEPH_TRANSPORT_CLASSID_UDPv4);
    EXPECT_EQ(f.create(&other, nullptr, nullptr), nullptr);
    EXPECT_TRUE(logged("class id not supported"));
    // This line belongs to the core's own property check. Its absence shows that the front end
    // refused the class id before handing the property on.
    EXPECT_FALSE(logged("Invalid transport properties"));
}

/* Without a given listener the family's own decides; a given one is asked
 * about every interface and can leave none selected. */
TEST_P(UdpFrontEndTest, InterfaceListenerDecidesSelection)
{
    const FrontEnd &f = GetParam();
    ZEPH_Transport_UDP_Property property = defaultsOf(f.classId);
    property.disable_interface_tracking = 1;
    ZEPH_Transport_Plugin *p = f.create(&property, &FAKE_FACTORY, &REJECT_ALL);
    // Selecting no interface is not a creation error: the transport exists with a count of 0 and
    // no multicast.
    ASSERT_NE(p, nullptr) << allText();
    EXPECT_EQ(udpOf(p)->_interfaceTracker, nullptr);
    EXPECT_TRUE(logged("no interface tracking enabled"));
    EXPECT_EQ(udpOf(p)->_interfaceCount, 0);
    EXPECT_EQ(p->multicastInterfaceAvailable, 0);
    // The question count is asserted for IPv4 only, since a host may have no IPv6 interface to ask
    // about.
    if (f.family == 1) {
        EXPECT_GT(g_asked, 0) << "the host has at least its loopback interface";
    }
    ZEPH_Transport_Plugin_delete(p, nullptr);
}

// The name generator makes the cases end in UDPv4 or UDPv6 rather than 0 or 1. gtest requires
// these names to be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Families, UdpFrontEndTest, ::testing::ValuesIn(FRONT_ENDS),
                         [](const ::testing::TestParamInfo<FrontEnd> &i) { return i.param.name; });

TEST_F(UdpTest, Udpv6AcceptsTheOlderClassId)
{
    ZEPH_Transport_UDP_Property property = defaultsOf(ZEPH_TRANSPORT_CLASSID_UDPv6);
    // Only the class id is replaced, after the defaults were filled in for the current one, so the
    // older id is the sole difference from an ordinary IPv6 property.
    property.parent.classid = ZEPH_TRANSPORT_CLASSID_UDPv6_510;
    ZEPH_Transport_Plugin *p = ZEPH_Transport_UDPv6_newI(&property, nullptr, nullptr);
    ASSERT_NE(p, nullptr) << allText();
    EXPECT_EQ(udpOf(p)->_family, 2);
    ZEPH_Transport_Plugin_delete(p, nullptr);
}

TEST_F(UdpTest, WanClassBuildsItsWanSupport)
{
    ZEPH_Transport_Plugin *p = ZEPH_Transport_UDPv4_WAN_newI(nullptr, nullptr, nullptr);
    ASSERT_NE(p, nullptr) << allText();
    ZEPH_Transport_UDP *me = udpOf(p);
    EXPECT_NE(me->_eventThread, nullptr);
    // This check is fatal because the following lines read through the pointer.
    ASSERT_NE(me->_wanState, nullptr);
    EXPECT_NE(me->_wanState->thread, nullptr);
    EXPECT_NE(me->_auxSocket, -1);
    EXPECT_NE(p->are_addresses_equivalent, nullptr);
    EXPECT_NE(p->update_destination, nullptr);
    /* One local WAN address per selected interface, for every RTPS port. */
    EXPECT_EQ(me->_wanState->localAddresses.count, me->_interfaceCount);
    ZEPH_Transport_Plugin_delete(p, nullptr);
    ZEPH_Transport_UDP_Property v4 = defaultsOf(ZEPH_TRANSPORT_CLASSID_UDPv4);
    // The plain IPv4 class id is refused by the WAN front end although both are IPv4; the same
    // property then creates a plain transport, which shows the property itself is good.
    EXPECT_EQ(ZEPH_Transport_UDPv4_WAN_newI(&v4, nullptr, nullptr), nullptr);
    EXPECT_TRUE(logged("class id not supported"));
    /* The other classes have no WAN slots. */
    ZEPH_Transport_Plugin *plain = ZEPH_Transport_UDPv4_newI(&v4, nullptr, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->are_addresses_equivalent, nullptr);
    ZEPH_Transport_Plugin_delete(plain, nullptr);
}

/* Each failure is reported with its own line and leaves nothing behind
 * (the allocation walk checks the heap; here the lines and the order). */
TEST_F(UdpTest, CreationFailuresAreNamed)
{
    // Each case spoils one thing in a valid setup. The line must be logged, and the absent text,
    // which belongs to a different check or step, must not be, which pins down where creation
    // stopped.
    struct Case {
        const char *name;
        // A plain function pointer is enough because the lambdas in the table capture nothing; one
        // with a capture would not convert.
        void (*edit)(ZEPH_Transport_UDP_Property &);
        const ZEPH_Transport_UDP_SocketFactory *factory;
        const char *line;
        const char *absent;
    };
    static const ZEPH_Transport_UDP_SocketFactory NO_DESTROY = {fakeSend, fakeReceive, nullptr};
    const Case cases[] = {
        {"class 3", [](ZEPH_Transport_UDP_Property &p) { p.parent.classid = 3; }, &FAKE_FACTORY,
         "family parameter not valid", "Invalid transport properties"},
        {"bad property", [](ZEPH_Transport_UDP_Property &p) { p.interface_poll_period = 0; }, &FAKE_FACTORY,
         "Invalid transport properties.", "null socket factory"},
        {"null factory", [](ZEPH_Transport_UDP_Property &) {}, nullptr, "null socket factory", "synchronization mutex"},
        {"factory without destroy", [](ZEPH_Transport_UDP_Property &) {}, &NO_DESTROY,
         "!ZEPH_Transport_UDP_SocketFactory_is_valid(me->_socketFactory)", "null socket factory"},
        {"malformed public address",
         [](ZEPH_Transport_UDP_Property &p) { p.public_address = const_cast<char *>("1.2.3.4/8"); }, &FAKE_FACTORY,
         "error resolving public IP address '1.2.3.4/8'", "initialize interfaces"},
    };
    for (const Case &c : cases) {
        // Messages pile up across the loop, so they are cleared first; a line left by the previous
        // case could otherwise satisfy or break this one.
        logtest::captured().clear();
        // A fresh property for each case keeps the edits from adding up.
        ZEPH_Transport_UDP_Property property = defaultsOf(ZEPH_TRANSPORT_CLASSID_UDPv4);
        property.disable_interface_tracking = 1;
        c.edit(property);
        EXPECT_EQ(ZEPH_Transport_UDP_newI(&property, c.factory, nullptr), nullptr) << c.name;
        EXPECT_TRUE(logged(c.line)) << c.name << ": " << allText();
        EXPECT_FALSE(logged(c.absent)) << c.name;
    }
}

TEST_F(UdpTest, MessageSizeLeavesRoomForHeaders)
{
    ZEPH_Transport_UDP_Property property = defaultsOf(ZEPH_TRANSPORT_CLASSID_UDPv4);
    property.disable_interface_tracking = 1;
    // One byte over the limit: 65535 less 28 bytes of headers is 65507, so 65508 is the smallest
    // value that must be cut.
    property.parent.message_size_max = 65508;
    ZEPH_Transport_Plugin *p = ZEPH_Transport_UDP_newI(&property, &FAKE_FACTORY, nullptr);
    ASSERT_NE(p, nullptr) << allText();
    EXPECT_EQ(p->property->message_size_max, 65507);
    EXPECT_TRUE(logged("Specified message_size_max will be truncated down from 65508 to 65507. 28 "
                       "bytes from the maximum UDP datagram length of 65535"));
    EXPECT_EQ(property.parent.message_size_max, 65508) << "the caller's property is read only";
    ZEPH_Transport_Plugin_delete(p, nullptr);
}

/* The property's strings are the transport's own copies. */
TEST_F(UdpTest, PropertyIsDeepCopied)
{
    ZEPH_Transport_UDP_Property property = defaultsOf(ZEPH_TRANSPORT_CLASSID_UDPv4);
    property.disable_interface_tracking = 1;
    // Local arrays rather than literals give these strings addresses of their own, so comparing
    // pointers later tells a deep copy from a shared one.
    char name[] = "lo";
    char *list[] = {name};
    char prefix[] = "px";
    property.parent.deny_interfaces_list = list;
    property.parent.deny_interfaces_list_length = 1;
    property.parent.thread_name_prefix = prefix;
    property.public_address = const_cast<char *>("10.1.2.3");
    ZEPH_Transport_Plugin *p = ZEPH_Transport_UDP_newI(&property, &FAKE_FACTORY, nullptr);
    ASSERT_NE(p, nullptr) << allText();
    ZEPH_Transport_UDP *me = udpOf(p);
    // The list array itself must be a new one; the next check reads its first entry, hence the
    // fatal form.
    ASSERT_NE(me->_property.parent.deny_interfaces_list, list);
    EXPECT_STREQ(me->_property.parent.deny_interfaces_list[0], "lo");
    EXPECT_NE(me->_property.parent.thread_name_prefix, prefix);
    const unsigned char publicV4[4] = {10, 1, 2, 3};
    EXPECT_EQ(memcmp(&me->_publicAddress.network_ordered_value[12], publicV4, 4), 0);
    ZEPH_Transport_Plugin_delete(p, nullptr);
}

/* The unblock identity: the first interface's IPv4 word, the process id,
 * then a value of the transport's own, different for two transports. */
TEST_F(UdpTest, UnblockIdentityIsRandomPerTransport)
{
    ZEPH_Transport_Plugin *a = ZEPH_Transport_UDPv4_newI(nullptr, nullptr, nullptr);
    // Both transports are alive together in one process, so the process id part is the same for
    // both and the comparison has to rest on the last eight bytes.
    ZEPH_Transport_Plugin *b = ZEPH_Transport_UDPv4_newI(nullptr, nullptr, nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const unsigned char *ia = udpOf(a)->_unblockIdentity;
    const unsigned char *ib = udpOf(b)->_unblockIdentity;
    const uint32_t pid = ORXOsapiProcess_getId();
    // The process id is compared as raw memory, that is, in the host's byte order, at bytes 4 to
    // 7.
    EXPECT_EQ(memcmp(ia + 4, &pid, 4), 0);
    // With no interface selected there is no first address to compare, so bytes 0 to 3 are checked
    // only when one exists.
    if (udpOf(a)->_interfaceCount > 0) {
        EXPECT_EQ(memcmp(ia, &udpOf(a)->_interfaces[0].address.network_ordered_value[12], 4), 0);
    }
    EXPECT_NE(memcmp(ia + 8, ib + 8, 8), 0);
    /* Nothing of the record's address is in it. */
    const uintptr_t address = reinterpret_cast<uintptr_t>(a);
    EXPECT_NE(memcmp(ia + 8, &address, 8), 0);
    ZEPH_Transport_Plugin_delete(a, nullptr);
    ZEPH_Transport_Plugin_delete(b, nullptr);
}

TEST_F(UdpTest, NetworkListenerIsCopiedAtCreation)
{
    int context = 0;
    ZEPH_Transport_UDP_g_networkListener.context = &context;
    ZEPH_Transport_Plugin *p = ZEPH_Transport_UDPv4_newI(nullptr, nullptr, nullptr);
    // The global is put back before any check can end the test; otherwise a failure would leave it
    // pointing at a local variable that no longer exists. It also means the pointer found in the
    // record can only be a copy.
    ZEPH_Transport_UDP_g_networkListener.context = nullptr;
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(udpOf(p)->_networkListener.context, &context);
    ZEPH_Transport_Plugin_delete(p, nullptr);
}

/* Delete closes what the transport owns through its factory: the shared
 * unicast socket once even when it doubles as the auxiliary one, and every
 * multicast send socket. */
TEST_F(UdpTest, DeleteClosesOwnedSockets)
{
    ZEPH_Transport_UDP_Property property = defaultsOf(ZEPH_TRANSPORT_CLASSID_UDPv4);
    property.disable_interface_tracking = 1;
    ZEPH_Transport_Plugin *p = ZEPH_Transport_UDP_newI(&property, &FAKE_FACTORY, nullptr);
    ASSERT_NE(p, nullptr);
    ZEPH_Transport_UDP *me = udpOf(p);
    // The recording factory makes no sockets, so plausible numbers are planted in the record. The
    // same number in both slots sets up the shared case.
    me->_unisocket = 40;
    me->_auxSocket = 40;
    // The array comes from the library's heap because the transport owns it from here on and
    // deletes it along with itself.
    ASSERT_TRUE(ORXOsapiHeap_allocateArray(&me->_multisocket, 2, int32_t));
    me->_multisocket[0] = 41;
    // An empty slot among the multicast sockets, which must not appear in the record of closed
    // ones.
    me->_multisocket[1] = -1;
    me->_multisocketCount = 2;
    ZEPH_Transport_Plugin_delete(p, nullptr);
    // A multiset ignores the closing order but keeps repeats: closing 40 twice would give {40, 40,
    // 41} and fail, where a plain set would hide it.
    EXPECT_EQ(std::multiset<int32_t>(g_destroyed.begin(), g_destroyed.end()), (std::multiset<int32_t>{40, 41}));
    // Deleting a null plugin must simply return.
    ZEPH_Transport_UDP_delete_cEA(nullptr, nullptr);
}

} // namespace
