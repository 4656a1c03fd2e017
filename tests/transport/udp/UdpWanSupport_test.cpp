/* WAN addresses, UUIDs, address texts and the WAN state's mapping tables. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "transport/TransportLogTest.h"
#include "transport/common/Address.h"
#include "transport/udp/UdpWanSupport.h"

namespace {

using transporttest::TransportLogTest;

constexpr uint32_t IP_A = 0xCB007105; /* 203.0.113.5 */
constexpr uint32_t IP_B = 0xC6336401; /* 198.51.100.1 */
constexpr uint32_t IP_LOCAL = 0x0A000001;

// Fills the UUID with bytes counting up from first, so uuidOf(1) is 01 to 09 and uuidOf(0x11)
// starts at 0x11. Different arguments give different UUIDs, and a smaller argument gives a smaller
// first byte, which the pingeable list test relies on for record order.
ZEPH_Transport_UDP_WAN_UUID uuidOf(unsigned char first)
{
    ZEPH_Transport_UDP_WAN_UUID u{};
    for (int i = 0; i < ZEPH_TRANSPORT_UDP_WAN_UUID_LENGTH; ++i) {
        u.value[i] = (unsigned char)(first + i);
    }
    return u;
}

std::string wanText(const ZEPH_Transport_Address &a)
{
    char text[72];
    EXPECT_EQ(ZEPH_Transport_UDPv4_WAN_Address_toStringI(&a, text, sizeof(text)), 1);
    return text;
}

/* ---------------- addresses and UUID ---------------- */

TEST(UdpWanAddress, TextFormAndAccessors)
{
    struct Case {
        uint8_t flags;
        uint16_t port;
        uint32_t ip;
        const char *text;
    };
    // Flag letters are printed from the highest bit to the lowest: bit 0 is U, bit 1 is P, bit 2
    // is B, bit 3 is R and the upper four bits are X. So 0x0A, with bits 3 and 1 set, gives RP,
    // and 0x00 gives an empty list that still keeps its comma.
    const Case cases[] = {
        {0x07, 7400, IP_A, "f=BPU,u={01,02,03,04,05,06,07,08,09},p=203.0.113.5:7400"},
        {0x00, 0, 0, "f=,u={01,02,03,04,05,06,07,08,09},p=0.0.0.0:0"},
        {0xFF, 65535, 0xFFFFFFFF, "f=XXXXRBPU,u={01,02,03,04,05,06,07,08,09},p=255.255.255.255:65535"},
        {0x0A, 1, IP_B, "f=RP,u={01,02,03,04,05,06,07,08,09},p=198.51.100.1:1"},
    };
    for (const Case &c : cases) {
        ZEPH_Transport_Address a{};
        // The 16 bytes are laid out as flags in byte 0, UUID in bytes 1 to 9, port in bytes 10 and
        // 11, and IPv4 address in bytes 12 to 15. Flags and UUID are written by hand here, so the
        // setters below must leave them alone for the text to match.
        a.network_ordered_value[0] = c.flags;
        const ZEPH_Transport_UDP_WAN_UUID u = uuidOf(1);
        std::memcpy(&a.network_ordered_value[1], u.value, 9);
        ZEPH_Transport_UDPv4_WAN_Address_set_public_port(&a, c.port);
        ZEPH_Transport_UDPv4_WAN_Address_set_public_address(&a, c.ip);
        EXPECT_EQ(wanText(a), c.text);
        EXPECT_EQ(ZEPH_Transport_UDPv4_WAN_Address_get_public_port(&a), c.port);
        EXPECT_EQ(ZEPH_Transport_UDPv4_WAN_Address_get_public_address(&a), c.ip);
        /* big-endian on the wire */
        EXPECT_EQ(a.network_ordered_value[10], (unsigned char)(c.port >> 8));
        // For the first case the port 7400 is 0x1CE8, so byte 10 holds 0x1C, and byte 12 holds
        // 0xCB, the 203 of the address.
        EXPECT_EQ(a.network_ordered_value[12], (unsigned char)(c.ip >> 24));
    }
}

TEST(UdpWanAddress, PublicPortForRtpsPort)
{
    ZEPH_Transport_Address a{};
    // A public port of zero means it is not known, so it is derived as RTPS port plus offset: 7410
    // + 125 = 7535. The next check sums to 65537, which leaves 1 in 16 bits.
    EXPECT_EQ(ZEPH_Transport_UDPv4_WAN_Address_get_public_port_for_rtps_port(&a, 7410, 125), 7535);
    /* cut to 16 bits */
    EXPECT_EQ(ZEPH_Transport_UDPv4_WAN_Address_get_public_port_for_rtps_port(&a, 65535, 2), 1);
    // Once a public port is set it wins, and neither the RTPS port nor the offset plays a part.
    ZEPH_Transport_UDPv4_WAN_Address_set_public_port(&a, 4000);
    EXPECT_EQ(ZEPH_Transport_UDPv4_WAN_Address_get_public_port_for_rtps_port(&a, 7410, 125), 4000);
}

TEST(UdpWanUuid, Md5OfPrefixAndAddress)
{
    const uint32_t prefix[3] = {0x01020304, 0x05060708, 0x090A0B0C};
    ZEPH_Transport_UDP_WAN_UUID u{};
    ZEPH_Transport_UDP_WAN_UUID again{};
    ZEPH_Transport_UDP_WAN_UUID other{};
    ASSERT_EQ(ZEPH_Transport_UDP_WAN_UUID_populate(&u, prefix, 0xC0A80001), 1);
    // Comparing two calls with each other would not notice a change in the input's byte order or
    // in which digest bytes are kept, since both calls would change alike. The fixed bytes do
    // notice it, and they must stay the same for peers to agree on a UUID.
    const unsigned char expected[9] = {0xFD, 0x97, 0x5E, 0x02, 0xD4, 0x51, 0x69, 0x17, 0x0A};
    EXPECT_EQ(std::memcmp(u.value, expected, 9), 0);
    ZEPH_Transport_UDP_WAN_UUID_populate(&again, prefix, 0xC0A80001);
    ZEPH_Transport_UDP_WAN_UUID_populate(&other, prefix, 0xC0A80002);
    EXPECT_EQ(std::memcmp(u.value, again.value, 9), 0);
    EXPECT_NE(std::memcmp(u.value, other.value, 9), 0);
}

/* ---------------- address texts ---------------- */

class UdpWanText : public TransportLogTest {
protected:
    void SetUp() override
    {
        TransportLogTest::SetUp();
        state_ = ZEPH_Transport_UDP_WAN_State_new();
        ASSERT_NE(state_, nullptr);
        ZEPH_Transport_UDP_Property p{};
        // Each entry is RTPS port, host port, public port. The entry for RTPS port 0 is the
        // default mapping: it serves ports without an entry of their own and supplies port 9000
        // for public addresses given as text. The array ends with SetUp, so mappings read later
        // must not depend on it.
        const ZEPH_Transport_UDP_CommPortMapping ports[] = {{0, 7000, 9000}, {7410, 7001, 9001}};
        p.comm_ports = ports;
        p.comm_ports_count = 2;
        ASSERT_EQ(ZEPH_Transport_UDP_WAN_State_initialize(state_, &p), 1);
    }
    void TearDown() override
    {
        ZEPH_Transport_UDP_WAN_State_delete(state_);
        TransportLogTest::TearDown();
    }
    ZEPH_Transport_UDP_WAN_State *state_ = nullptr;
};

// The isPublic argument selects one of two rules for the text. A public address must come without
// a port, because the port is taken from the default comm port mapping, while an initial peer must
// bring its own port after a colon.
TEST_F(UdpWanText, PublicAddressesAndInitialPeers)
{
    struct Case {
        const char *name;
        const char *text;
        int32_t isPublic;
        bool ok;
        const char *result; /* text form on success, log fragment on failure */
    };
    // Successful results carry B and P but not U, as the text names no UUID and those bytes stay
    // zero. The hexadecimal 0x1CE8 equals 7400, so both spellings must end in the same address.
    const Case cases[] = {
        {"public", "203.0.113.5", 1, true, "f=BP,u={00,00,00,00,00,00,00,00,00},p=203.0.113.5:9000"},
        {"public with port", "203.0.113.5:7400", 1, false, "use the comm_ports property instead"},
        {"peer", "203.0.113.5:7400", 0, true, "f=BP,u={00,00,00,00,00,00,00,00,00},p=203.0.113.5:7400"},
        {"peer hex port", "203.0.113.5:0x1CE8", 0, true, "p=203.0.113.5:7400"},
        {"peer port too big", "203.0.113.5:70000", 0, false, "port 70000 is invalid in address '203.0.113.5:70000'"},
        {"peer without port", "203.0.113.5", 0, false, "initial peers addresses must contain ':'"},
        {"peer with slash", "203.0.113.5/24:7400", 0, false, "malformed address: 203.0.113.5/24:7400"},
        {"peer port not numeric", "203.0.113.5:abc", 0, false, "malformed address"},
        {"peer empty port", "203.0.113.5:", 0, false, "malformed address"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a line logged by an earlier case could satisfy the check of a later one;
        // several failing cases share the words "malformed address".
        logtest::captured().clear();
        ZEPH_Transport_Address a{};
        // A marker value: a failing call must leave it in place, while a successful one must
        // overwrite it with the real flags.
        a.network_ordered_value[0] = 0xEE;
        const int32_t r = ZEPH_Transport_UDP_WAN_State_stringToV4Address(state_, &a, c.text, c.isPublic, 0);
        if (c.ok) {
            ASSERT_NE(r, 0);
            // A substring search lets a case name just the part it is about, as the hexadecimal
            // port case does.
            EXPECT_NE(wanText(a).find(c.result), std::string::npos) << wanText(a);
        } else {
            EXPECT_EQ(r, 0);
            EXPECT_TRUE(logged(c.result));
            EXPECT_EQ(a.network_ordered_value[0], 0xEE); /* untouched */
        }
    }
    // The text consists only of ones, so the 128 looked for in the log has to be the reported
    // length and cannot be an echo of the text.
    const std::string longText(128, '1');
    ZEPH_Transport_Address a{};
    EXPECT_EQ(ZEPH_Transport_UDP_WAN_State_stringToV4Address(state_, &a, longText.c_str(), 1, 0), 0);
    EXPECT_TRUE(logged("128"));
}

// With no state there is no default mapping to take the port from. The call still succeeds and
// leaves the port at zero, the value that makes the port lookup derive one from the RTPS port.
TEST(UdpWanTextNoState, PublicAddressWithoutDefaultMappingHasPortZero)
{
    ZEPH_Transport_Address a{};
    ASSERT_NE(ZEPH_Transport_UDP_WAN_State_stringToV4Address(nullptr, &a, "203.0.113.5", 1, 0), 0);
    EXPECT_EQ(ZEPH_Transport_UDPv4_WAN_Address_get_public_port(&a), 0);
    // 0x06 is the B and P bits, the same flags that a state with a default mapping gives.
    EXPECT_EQ(a.network_ordered_value[0], 0x06);
}

/* ---------------- state and comm ports ---------------- */

TEST_F(UdpWanText, CommPortsKeepFirstPortsAndFallBackToDefault)
{
    ZEPH_Transport_UDP_WAN_CommPortsMappingTable *t = &state_->commPorts;
    uint16_t host = 0;
    uint16_t pub = 0;
    // Starts at a value that is neither 0 nor 1, so the check below fails if getMapping does not
    // write it.
    int32_t isDefault = -1;
    ASSERT_EQ(ZEPH_Transport_UDP_WAN_CommPortsMappingTable_getMapping(t, &host, &pub, &isDefault, 7410), 1);
    EXPECT_EQ(host, 7001);
    EXPECT_EQ(pub, 9001);
    EXPECT_EQ(isDefault, 0);
    // 7411 has no entry, so the lookup still returns 1 but hands out the host port of the default
    // entry and says so through isDefault.
    ASSERT_EQ(ZEPH_Transport_UDP_WAN_CommPortsMappingTable_getMapping(t, &host, &pub, &isDefault, 7411), 1);
    EXPECT_EQ(host, 7000);
    EXPECT_EQ(isDefault, 1);

    /* A second add only counts: the first ports stay, two removes are needed. */
    ASSERT_EQ(ZEPH_Transport_UDP_WAN_CommPortsMappingTable_addMapping(t, 7410, 1, 2), 1);
    ZEPH_Transport_UDP_WAN_CommPortsMappingTable_removeMapping(t, 7410);
    ZEPH_Transport_UDP_WAN_CommPortsMappingTable_getMapping(t, &host, &pub, &isDefault, 7410);
    EXPECT_EQ(host, 7001);
    EXPECT_EQ(isDefault, 0);
    ZEPH_Transport_UDP_WAN_CommPortsMappingTable_removeMapping(t, 7410);
    ZEPH_Transport_UDP_WAN_CommPortsMappingTable_getMapping(t, &host, &pub, &isDefault, 7410);
    EXPECT_EQ(isDefault, 1);
}

TEST_F(UdpWanText, InitializeRequiresTheDefaultCommPort)
{
    // A second state is needed, as the fixture's own has already been initialized with a default
    // mapping. A failed initialize does not free the state, so the test still deletes it.
    ZEPH_Transport_UDP_WAN_State *s = ZEPH_Transport_UDP_WAN_State_new();
    ZEPH_Transport_UDP_Property p{};
    const ZEPH_Transport_UDP_CommPortMapping ports[] = {{7410, 7001, 9001}};
    p.comm_ports = ports;
    p.comm_ports_count = 1;
    EXPECT_EQ(ZEPH_Transport_UDP_WAN_State_initialize(s, &p), 0);
    EXPECT_TRUE(logged("missing default mapping"));
    ZEPH_Transport_UDP_WAN_State_delete(s);
}

// Local mappings are keyed by RTPS port and UUID together. A lookup tries the exact port first and
// then port 0 under the same UUID.
TEST_F(UdpWanText, LocalMappingsExactThenPortZero)
{
    ZEPH_Transport_UDPv4_WAN_LocalAddressMappingTable *t = &state_->localAddresses;
    const ZEPH_Transport_UDP_WAN_UUID u = uuidOf(1);
    ZEPH_Transport_Address wan{};
    ASSERT_EQ(ZEPH_Transport_UDPv4_WAN_LocalAddressMappingTable_addMapping(t, 0, &u, &wan, IP_LOCAL, 7000, 0), 1);
    ASSERT_EQ(ZEPH_Transport_UDPv4_WAN_LocalAddressMappingTable_addMapping(t, 7410, &u, &wan, IP_LOCAL, 7001, 0), 1);
    // The key is taken, so the add is refused although the host port differs, and the lookup below
    // still finds 7001. Unlike comm ports, a repeated add is an error here and not a second
    // reference.
    EXPECT_EQ(ZEPH_Transport_UDPv4_WAN_LocalAddressMappingTable_addMapping(t, 7410, &u, &wan, IP_LOCAL, 7002, 0), 0);
    EXPECT_TRUE(logged("mapping already exists"));
    EXPECT_EQ(ZEPH_Transport_UDPv4_WAN_LocalAddressMappingTable_findMapping(t, 7410, &u)->hostPort, 7001);
    EXPECT_EQ(ZEPH_Transport_UDPv4_WAN_LocalAddressMappingTable_findMapping(t, 7412, &u)->hostPort, 7000);
    const ZEPH_Transport_UDP_WAN_UUID other = uuidOf(2);
    // The fallback to port 0 stays within one UUID: the port 0 entry belongs to uuidOf(1) and must
    // not answer for another one.
    EXPECT_EQ(ZEPH_Transport_UDPv4_WAN_LocalAddressMappingTable_findMapping(t, 7410, &other), nullptr);
}

/* ---------------- public mappings ---------------- */

struct Listened {
    std::vector<std::string> texts;
    std::vector<uint32_t> ports;
};

void onMapping(void *context, const ZEPH_Transport_Address *wan, uint32_t rtpsPort)
{
    auto *l = static_cast<Listened *>(context);
    l->texts.push_back(wanText(*wan));
    l->ports.push_back(rtpsPort);
}

class UdpWanPublic : public TransportLogTest {
protected:
    // The clock is read through the context pointer, so adding to now_ moves the table's time at
    // once and no test has to sleep.
    static uint64_t fakeNow(void *context) { return *static_cast<uint64_t *>(context); }

    void SetUp() override
    {
        TransportLogTest::SetUp();
        state_ = ZEPH_Transport_UDP_WAN_State_new();
        ASSERT_NE(state_, nullptr);
        ZEPH_Transport_UDP_Property p{};
        p.binding_ping_mapping_expiration = 30000;
        // listener_ and listened_ are members because the callbacks arrive while the test body
        // runs, after the locals of SetUp are gone.
        listener_ = {&listened_, onMapping};
        p.wan_listener_ptr = &listener_;
        ASSERT_EQ(ZEPH_Transport_UDP_WAN_State_initialize(state_, &p), 1);
        t_ = &state_->publicAddresses;
        // The fake clock goes in after initialize and before any mapping is asserted, so every
        // expiry time in these tests is counted from now_.
        t_->now = fakeNow;
        t_->nowContext = &now_;
    }
    void TearDown() override
    {
        ZEPH_Transport_UDP_WAN_State_delete(state_);
        TransportLogTest::TearDown();
    }
    // The defaults describe one destination, RTPS port 7410 with uuidOf(1), so calls that differ
    // only in kind add competing records for the same key. The result is null when the table
    // refuses the mapping.
    ZEPH_Transport_UDPv4_WAN_PublicAddressMappingInfo *assertKind(int32_t kind, uint32_t ip, uint16_t port,
                                                                  uint8_t flags = 0x03, uint32_t rtps = 7410,
                                                                  unsigned char u = 1)
    {
        const ZEPH_Transport_UDP_WAN_UUID id = uuidOf(u);
        return ZEPH_Transport_UDPv4_WAN_PublicAddressMappingTable_assertMapping(t_, rtps, &id, kind, ip, port, flags);
    }
    // Records of several kinds can share one port and UUID; the lookup returns the one that ranks
    // highest, not the one added last.
    ZEPH_Transport_UDPv4_WAN_PublicAddressMappingInfo *find(uint32_t rtps = 7410, unsigned char u = 1)
    {
        const ZEPH_Transport_UDP_WAN_UUID id = uuidOf(u);
        return ZEPH_Transport_UDPv4_WAN_PublicAddressMappingTable_findMapping(t_, rtps, &id);
    }
    // Searches again on every use, because records are added to and removed from the array between
    // checks. It takes the first send resource whatever its key, so a test should keep to a single
    // send destination.
    ZEPH_Transport_UDPv4_WAN_PublicAddressMappingInfo *sendRecord()
    {
        for (int32_t i = 0; i < t_->count; ++i) {
            if (t_->records[i].kind == ZEPH_TRANSPORT_UDP_WAN_MAPPING_SEND_RESOURCE) {
                return &t_->records[i];
            }
        }
        return nullptr;
    }
    ZEPH_Transport_UDP_WAN_State *state_ = nullptr;
    ZEPH_Transport_UDPv4_WAN_PublicAddressMappingTable *t_ = nullptr;
    ZEPH_Transport_UDP_WanListener listener_{};
    Listened listened_;
    uint64_t now_ = 1000;
};

TEST_F(UdpWanPublic, SendResourceMirrorsTheLowestKind)
{
    // A send resource brings no address of its own. It takes address, port and flags from the best
    // mapping of the same key, and takes them again whenever a mapping is added, removed or
    // expires.
    ASSERT_NE(assertKind(ZEPH_TRANSPORT_UDP_WAN_MAPPING_SEND_RESOURCE, 0, 0), nullptr);
    EXPECT_EQ(sendRecord()->address, 0u); /* not resolved yet */
    assertKind(ZEPH_TRANSPORT_UDP_WAN_MAPPING_ANNOUNCED, IP_A, 7400, 0x03);
    EXPECT_EQ(sendRecord()->port, 7400);
    /* A ping from the announced address (another NAT port) outranks it. */
    assertKind(ZEPH_TRANSPORT_UDP_WAN_MAPPING_LEARNED, IP_A, 40001, 0x07);
    EXPECT_EQ(sendRecord()->port, 40001);
    EXPECT_EQ(sendRecord()->flags, 0x07);
    /* A local address outranks both. */
    assertKind(ZEPH_TRANSPORT_UDP_WAN_MAPPING_LOCAL, IP_LOCAL, 7000);
    EXPECT_EQ(sendRecord()->address, IP_LOCAL);
    EXPECT_EQ(find()->kind, ZEPH_TRANSPORT_UDP_WAN_MAPPING_LOCAL);
    /* Removing the local one falls back to the learned one. */
    const ZEPH_Transport_UDP_WAN_UUID id = uuidOf(1);
    ASSERT_EQ(ZEPH_Transport_UDPv4_WAN_PublicAddressMappingTable_removeMapping(t_, 7410, &id,
                                                                               ZEPH_TRANSPORT_UDP_WAN_MAPPING_LOCAL),
              1);
    EXPECT_EQ(sendRecord()->port, 40001);
    /* The listener hears of the fall-back, not only of additions. */
    ASSERT_FALSE(listened_.texts.empty());
    EXPECT_EQ(listened_.texts.back(), "f=BPU,u={01,02,03,04,05,06,07,08,09},p=203.0.113.5:40001");
    EXPECT_EQ(listened_.ports.back(), 7410u);
    /* The learned one expiring falls back to the announced one, told too. */
    ASSERT_EQ(ZEPH_Transport_UDPv4_WAN_PublicAddressMappingTable_removeMapping(t_, 7410, &id,
                                                                               ZEPH_TRANSPORT_UDP_WAN_MAPPING_LEARNED),
              1);
    // Removing a learned mapping returns 1 but leaves the record for expire. Learned at time 1000
    // with a lifetime of 30000, it goes at 31000, and only then does the send resource return to
    // port 7400.
    now_ += 30000;
    EXPECT_EQ(ZEPH_Transport_UDPv4_WAN_PublicAddressMappingTable_expire(t_), 1);
    EXPECT_EQ(sendRecord()->port, 7400);
    EXPECT_EQ(listened_.texts.back(), "f=PU,u={01,02,03,04,05,06,07,08,09},p=203.0.113.5:7400");
}

TEST_F(UdpWanPublic, SendReferencesAndLastReleaseClearTheDestination)
{
    assertKind(ZEPH_TRANSPORT_UDP_WAN_MAPPING_ANNOUNCED, IP_A, 7400);
    // Asserting the send resource twice yields one record with two references, so it takes two
    // removes to release it.
    assertKind(ZEPH_TRANSPORT_UDP_WAN_MAPPING_SEND_RESOURCE, 0, 0);
    assertKind(ZEPH_TRANSPORT_UDP_WAN_MAPPING_SEND_RESOURCE, 0, 0);
    EXPECT_EQ(sendRecord()->references, 2);
    assertKind(ZEPH_TRANSPORT_UDP_WAN_MAPPING_LEARNED, IP_A, 40001);
    const ZEPH_Transport_UDP_WAN_UUID id = uuidOf(1);
    ZEPH_Transport_UDPv4_WAN_PublicAddressMappingTable_removeMapping(t_, 7410, &id,
                                                                     ZEPH_TRANSPORT_UDP_WAN_MAPPING_SEND_RESOURCE);
    EXPECT_TRUE(logged("refCount-  "));
    EXPECT_EQ(sendRecord()->references, 1);
    ZEPH_Transport_UDPv4_WAN_PublicAddressMappingTable_removeMapping(t_, 7410, &id,
                                                                     ZEPH_TRANSPORT_UDP_WAN_MAPPING_SEND_RESOURCE);
    /* The learned one stays for the expiration, the others go. */
    ASSERT_EQ(t_->count, 1);
    EXPECT_EQ(t_->records[0].kind, ZEPH_TRANSPORT_UDP_WAN_MAPPING_LEARNED);
    // The lifetime of 30000 set in the fixture applies because a send resource used this mapping;
    // the next test covers the shorter one for mappings nobody sends to.
    EXPECT_EQ(t_->records[0].expiryMs, now_ + 30000);
    // The record was learned at 1000 and expires at 31000. At 30999 it must still be there and at
    // 31000 it must go, so a mapping ends when the clock reaches expiryMs, not one step later.
    now_ += 29999;
    EXPECT_EQ(ZEPH_Transport_UDPv4_WAN_PublicAddressMappingTable_expire(t_), 0);
    now_ += 1;
    EXPECT_EQ(ZEPH_Transport_UDPv4_WAN_PublicAddressMappingTable_expire(t_), 1);
    EXPECT_EQ(t_->count, 0);
    EXPECT_EQ(t_->learnedCount, 0);
}

TEST_F(UdpWanPublic, UnusedLearnedMappingsExpireQuicklyUnlessRefreshed)
{
    assertKind(ZEPH_TRANSPORT_UDP_WAN_MAPPING_LEARNED, IP_A, 40001);
    // With L as the lifetime, the mapping is learned at 1000 and would end at 1000 + L. The ping
    // at 999 + L moves the end to 999 + 2L, so the check at 1001 + L finds it alive only thanks to
    // that refresh. Another L later it is gone.
    now_ += ZEPH_TRANSPORT_UDP_WAN_UNREFERENCED_LEARNED_LIFETIME_MS - 1;
    assertKind(ZEPH_TRANSPORT_UDP_WAN_MAPPING_LEARNED, IP_A, 40001); /* the next ping */
    now_ += 2;
    EXPECT_EQ(ZEPH_Transport_UDPv4_WAN_PublicAddressMappingTable_expire(t_), 0);
    now_ += ZEPH_TRANSPORT_UDP_WAN_UNREFERENCED_LEARNED_LIFETIME_MS;
    EXPECT_EQ(ZEPH_Transport_UDPv4_WAN_PublicAddressMappingTable_expire(t_), 1);
    EXPECT_EQ(find(), nullptr);
}

TEST_F(UdpWanPublic, ForgedPingCannotRedirectAnAnnouncedPeer)
{
    assertKind(ZEPH_TRANSPORT_UDP_WAN_MAPPING_ANNOUNCED, IP_A, 7400);
    assertKind(ZEPH_TRANSPORT_UDP_WAN_MAPPING_SEND_RESOURCE, 0, 0);
    // With an announced address on record, a learned mapping is accepted only from that same
    // address; a different port would be fine, as the mirror test shows. The refused one leaves no
    // trace in the send resource.
    EXPECT_EQ(assertKind(ZEPH_TRANSPORT_UDP_WAN_MAPPING_LEARNED, IP_B, 666), nullptr);
    EXPECT_TRUE(logged("not the announced address"));
    EXPECT_EQ(sendRecord()->address, IP_A);
    EXPECT_EQ(sendRecord()->port, 7400);

    /* Learned first from a stranger, then announced elsewhere: dropped. */
    assertKind(ZEPH_TRANSPORT_UDP_WAN_MAPPING_LEARNED, IP_B, 666, 0x03, 7412);
    assertKind(ZEPH_TRANSPORT_UDP_WAN_MAPPING_ANNOUNCED, IP_A, 7402, 0x03, 7412);
    // A learned mapping outranks an announced one, so getting the announced one back shows the
    // learned record is really gone. The count below shows that its place under the cap was given
    // back too.
    EXPECT_EQ(find(7412)->kind, ZEPH_TRANSPORT_UDP_WAN_MAPPING_ANNOUNCED);
    EXPECT_EQ(t_->learnedCount, 0);
}

/* A destination that announced nothing keeps the address it was learned
 * from: another sender moves it only when expected or once it went silent. */
TEST_F(UdpWanPublic, LearnedMappingMovesOnlyToAnExpectedSenderOrAfterSilence)
{
    assertKind(ZEPH_TRANSPORT_UDP_WAN_MAPPING_SEND_RESOURCE, 0, 0);
    const ZEPH_Transport_UDP_WAN_UUID id = uuidOf(1);
    // The expected argument tells the table whether the sender is a known peer. It matters only
    // when the address differs from the one on record.
    auto learn = [&](uint32_t ip, uint16_t port, int32_t expected) {
        return ZEPH_Transport_UDPv4_WAN_PublicAddressMappingTable_assertMappingFrom(
            t_, 7410, &id, ZEPH_TRANSPORT_UDP_WAN_MAPPING_LEARNED, ip, port, 0x07, expected);
    };
    ASSERT_NE(learn(IP_A, 40001, 0), nullptr);
    /* A stranger is refused; the mapping and the send resource stay. */
    EXPECT_EQ(learn(IP_B, 666, 0), nullptr);
    EXPECT_TRUE(logged("not the address the mapping was learned from"));
    EXPECT_EQ(sendRecord()->address, IP_A);
    /* The same sender through a new NAT port is followed. */
    ASSERT_NE(learn(IP_A, 40002, 0), nullptr);
    EXPECT_EQ(sendRecord()->port, 40002);
    /* An expected peer moves it. */
    ASSERT_NE(learn(IP_B, 7400, 1), nullptr);
    EXPECT_EQ(sendRecord()->address, IP_B);
    /* The old sender is now the stranger, until the mapping goes stale. */
    now_ += ZEPH_TRANSPORT_UDP_WAN_LEARNED_STALE_MS - 1;
    EXPECT_EQ(learn(IP_A, 40002, 0), nullptr);
    now_ += 1;
    ASSERT_NE(learn(IP_A, 40002, 0), nullptr);
    EXPECT_EQ(sendRecord()->address, IP_A);
    // Each accepted move rewrote the one learned record and did not add another.
    EXPECT_EQ(t_->learnedCount, 1);
}

TEST_F(UdpWanPublic, FloodStaysWithinCapsAndLogsRarely)
{
    assertKind(ZEPH_TRANSPORT_UDP_WAN_MAPPING_ANNOUNCED, IP_A, 7400);
    assertKind(ZEPH_TRANSPORT_UDP_WAN_MAPPING_LEARNED, IP_A, 40001);
    logtest::captured().clear();
    /* One source, many forged UUIDs. */
    int accepted = 0;
    for (int i = 0; i < 500; ++i) {
        // Every pass uses a new RTPS port and thus a new key, so no call is a mere refresh. The
        // comparison adds 1 for an accepted mapping and 0 for a refused one.
        accepted += assertKind(ZEPH_TRANSPORT_UDP_WAN_MAPPING_LEARNED, IP_B, 1, 0x03, 8000 + i, 50) != nullptr;
    }
    EXPECT_EQ(accepted, ZEPH_TRANSPORT_UDP_WAN_LEARNED_MAPPINGS_PER_SOURCE_MAX);
    /* Many sources. */
    for (uint32_t s = 0; s < 5000; ++s) {
        assertKind(ZEPH_TRANSPORT_UDP_WAN_MAPPING_LEARNED, 0x0B000000 + s, 1, 0x03, 9000 + s, 60);
    }
    EXPECT_EQ(t_->learnedCount, ZEPH_TRANSPORT_UDP_WAN_LEARNED_MAPPINGS_MAX);
    EXPECT_LE(t_->count, ZEPH_TRANSPORT_UDP_WAN_PUBLIC_MAPPINGS_MAX);
    /* The real mapping is intact, and the refusals made one line (same second). */
    EXPECT_EQ(find()->port, 40001);
    EXPECT_EQ(find()->address, IP_A);
    // The clock has not moved since the log was cleared, so the refusals of both loops fall into
    // one reporting interval and must share one line.
    size_t refusalLines = 0;
    for (const auto &c : logtest::captured()) {
        refusalLines += c.line.find("refused") != std::string::npos;
    }
    EXPECT_EQ(refusalLines, 1u);
    // IP_B still holds its full share, so this new key is refused again. A second has passed, so
    // the refusal is logged, together with those that were kept quiet.
    now_ += 1000;
    assertKind(ZEPH_TRANSPORT_UDP_WAN_MAPPING_LEARNED, IP_B, 1, 0x03, 7999, 50);
    EXPECT_TRUE(logged("refused since the last report"));
}

/* ---------------- pingeable destinations ---------------- */

TEST_F(UdpWanPublic, PingeableDestinations)
{
    ZEPH_Transport_UDPv4_WAN_PingeableDestinationList *l = &state_->pingeableDestinations;
    const ZEPH_Transport_UDP_WAN_UUID u = uuidOf(1);
    int32_t changed = -1;
    auto *d =
        ZEPH_Transport_UDPv4_WAN_PingeableDestinationList_assertDestination(l, &changed, 7410, &u, IP_A, 7400, 2, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(changed, 1);
    /* Same UUID, same address, new port: found by UUID, not changed. */
    d = ZEPH_Transport_UDPv4_WAN_PingeableDestinationList_assertDestination(l, &changed, 7410, &u, IP_A, 7401, 0, 0);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(d->port, 7401);
    EXPECT_EQ(d->pingKind, 2);
    EXPECT_EQ(d->references, 2);
    EXPECT_EQ(l->count, 1);
    /* Without a reference a missing destination is an error. */
    const ZEPH_Transport_UDP_WAN_UUID other = uuidOf(9);
    EXPECT_EQ(
        ZEPH_Transport_UDPv4_WAN_PingeableDestinationList_assertDestination(l, nullptr, 7410, &other, IP_A, 1, 0, 1),
        nullptr);
    /* Initial peers (zero UUID) are found only by their exact address. */
    ZEPH_Transport_UDPv4_WAN_PingeableDestinationList_assertDestination(l, nullptr, 7410, nullptr, IP_B, 7400, 2, 0);
    EXPECT_EQ(ZEPH_Transport_UDPv4_WAN_PingeableDestinationList_findDestination(
                  l, 7410, &ZEPH_Transport_UDP_WAN_UUID_ZERO, IP_B, 7401),
              nullptr);
    EXPECT_NE(ZEPH_Transport_UDPv4_WAN_PingeableDestinationList_findDestination(
                  l, 7410, &ZEPH_Transport_UDP_WAN_UUID_ZERO, IP_B, 7400),
              nullptr);
    /* A destination moved to a new address keeps its side of the
     * binding-ping walk's place: visited stays visited, and not the reverse. */
    for (int32_t place : {1, 2}) {
        l->pingIndex = place; /* [initial peer, (7410, u)]: 2 has visited both */
        ZEPH_Transport_UDPv4_WAN_PingeableDestinationList_assertDestination(l, nullptr, 7410, &u, IP_A,
                                                                            (uint16_t)(7500 + place), 0, 1);
        EXPECT_EQ(l->pingIndex, place);
        // Puts the port back to 7401 for the next pass and for the removals at the end. The final
        // 1 keeps the references at two, which those removals count on.
        ZEPH_Transport_UDPv4_WAN_PingeableDestinationList_assertDestination(l, nullptr, 7410, &u, IP_A, 7401, 0, 1);
    }
    /* A new record before the place is counted as visited. */
    const ZEPH_Transport_UDP_WAN_UUID early = uuidOf(0);
    l->pingIndex = 2;
    ASSERT_NE(
        ZEPH_Transport_UDPv4_WAN_PingeableDestinationList_assertDestination(l, nullptr, 7410, &early, IP_A, 1, 2, 0),
        nullptr);
    EXPECT_EQ(l->pingIndex, 3);
    // The record is found by its UUID although address and port are passed as zero. It lay before
    // the place, so its removal moves the place back by one.
    EXPECT_EQ(ZEPH_Transport_UDPv4_WAN_PingeableDestinationList_removeDestination(state_, 7410, &early, 0, 0), 1);
    EXPECT_EQ(l->pingIndex, 2);
    l->pingIndex = 0;
    /* References count down before the record goes. */
    EXPECT_EQ(ZEPH_Transport_UDPv4_WAN_PingeableDestinationList_removeDestination(state_, 7410, &u, IP_A, 7401), 1);
    EXPECT_EQ(l->count, 2);
    EXPECT_EQ(ZEPH_Transport_UDPv4_WAN_PingeableDestinationList_removeDestination(state_, 7410, &u, IP_A, 7401), 1);
    EXPECT_EQ(l->count, 1);
    EXPECT_EQ(ZEPH_Transport_UDPv4_WAN_PingeableDestinationList_removeDestination(state_, 7410, &u, IP_A, 7401), 0);
}

} // namespace

namespace {

/* ---------------- binding ping ---------------- */

class UdpWanPing : public TransportLogTest {};

TEST_F(UdpWanPing, RoundTripAndLayout)
{
    const uint32_t prefix[3] = {0x01020304, 0x05060708, 0x090A0B0C};
    const ZEPH_Transport_UDP_WAN_UUID u = uuidOf(0x11);
    unsigned char ping[ZEPH_TRANSPORT_UDP_WAN_BINDING_PING_SIZE];
    for (int32_t shared : {0, 1}) {
        ZEPH_Transport_UDP_WAN_serializeBindingPing(ping, 0x01C5, prefix, 7410, &u, shared);
        // Covers the magic, the two version bytes, the vendor id with its high byte first, and the
        // first prefix word. The header stays big-endian although the submessage after it is
        // little-endian.
        EXPECT_EQ(std::memcmp(ping, "RTPS\x02\x05\x01\xC5\x01\x02\x03\x04", 12), 0);
        EXPECT_EQ(ping[20], 0x82);
        // Bit 0 marks the submessage as little-endian and bit 2 carries the shared argument.
        EXPECT_EQ(ping[21], shared ? 0x05 : 0x01);
        // The 40 bytes are a 20-byte header, a 4-byte submessage header and this payload of 16:
        // four bytes of port, nine of UUID from offset 28, and three of padding.
        EXPECT_EQ(ping[22], 16);
        EXPECT_EQ(ping[24], 0xF2); /* 7410 little-endian */
        EXPECT_EQ(ping[37] | ping[38] | ping[39], 0);
        uint32_t port = 0;
        ZEPH_Transport_UDP_WAN_UUID out{};
        int32_t sharedOut = -1;
        ASSERT_EQ(ZEPH_Transport_UDP_WAN_deserializeBindingPing(&port, &out, &sharedOut, ping, sizeof(ping)), 1);
        EXPECT_EQ(port, 7410u);
        EXPECT_EQ(std::memcmp(out.value, u.value, 9), 0);
        EXPECT_EQ(sharedOut, shared);
    }
    /* Big-endian pings are read in their order. */
    ping[21] = 0x00;
    ping[22] = 0;
    ping[23] = 16;
    ping[24] = 0;
    ping[25] = 0;
    ping[26] = 0x1C;
    ping[27] = 0xF2;
    uint32_t port = 0;
    ZEPH_Transport_UDP_WAN_UUID out{};
    int32_t shared = 0;
    ASSERT_EQ(ZEPH_Transport_UDP_WAN_deserializeBindingPing(&port, &out, &shared, ping, sizeof(ping)), 1);
    EXPECT_EQ(port, 7410u);
}

TEST_F(UdpWanPing, RejectsWhatIsNotAPing)
{
    const uint32_t prefix[3] = {1, 2, 3};
    const ZEPH_Transport_UDP_WAN_UUID u = uuidOf(1);
    struct Case {
        const char *name;
        int offset;
        unsigned char value;
        uint32_t length;
        const char *line;
    };
    // Each case breaks one thing in a valid ping; offset -1 changes no byte and only shortens the
    // stated length. Logged values are decimal, so id 0x15 appears as 21. Flag 0x02 is refused
    // even though the little-endian bit beside it is fine.
    const Case cases[] = {
        {"short", -1, 0, 39, "available space 39 < 40"},      {"header", 0, 'X', 40, "rtps message header"},
        {"submessage id", 20, 0x15, 40, "submessageId 21"},   {"flag 0x02", 21, 0x03, 40, "submessageFlags 3"},
        {"length", 22, 20, 40, "submessagePayloadLength 20"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        logtest::captured().clear();
        unsigned char ping[ZEPH_TRANSPORT_UDP_WAN_BINDING_PING_SIZE];
        ZEPH_Transport_UDP_WAN_serializeBindingPing(ping, 0x01C5, prefix, 7410, &u, 0);
        if (c.offset >= 0) {
            ping[c.offset] = c.value;
        }
        // Port 99 and shared 7 are markers: a rejected message must not have written to the
        // outputs.
        uint32_t port = 99;
        ZEPH_Transport_UDP_WAN_UUID out{};
        int32_t shared = 7;
        EXPECT_EQ(ZEPH_Transport_UDP_WAN_deserializeBindingPing(&port, &out, &shared, ping, c.length), 0);
        EXPECT_EQ(port, 99u);
        EXPECT_EQ(shared, 7);
        EXPECT_TRUE(logged(c.line));
        // A rejection logs two lines, the precise reason and then the general failure of the
        // operation.
        EXPECT_TRUE(logged("deserialize binding ping"));
    }
}

/* Which received messages the WAN receive path takes for binding pings. */
TEST(UdpWanPingClassify, PlainProtectedAndWalkedMessages)
{
    const uint32_t prefix[3] = {1, 2, 3};
    const ZEPH_Transport_UDP_WAN_UUID u = uuidOf(1);
    unsigned char raw[ZEPH_TRANSPORT_UDP_WAN_BINDING_PING_SIZE];
    ZEPH_Transport_UDP_WAN_serializeBindingPing(raw, 0x01C5, prefix, 7410, &u, 0);
    const std::string ping((const char *)raw, sizeof(raw));
    const std::string header = ping.substr(0, 20);
    const std::string pingSubmessage = ping.substr(20);
    // Builds one submessage: id, flags, 16-bit length, body. The little argument must agree with
    // bit 0 of the flags. A body of 8 is written as 08 00 or 00 08, and read in the wrong order it
    // would be 2048 and run past the message.
    auto sub = [](unsigned char id, unsigned char flags, const std::string &body, bool little = true) {
        std::string s;
        s += (char)id;
        s += (char)flags;
        const size_t n = body.size();
        s += little ? (char)(n & 0xFF) : (char)(n >> 8);
        s += little ? (char)(n >> 8) : (char)(n & 0xFF);
        return s + body;
    };
    // Byte 7 is the low byte of the vendor id, so this header claims 0x01C6 while
    // classifyBindingPing is told that 0x01C5 is its own.
    std::string foreign = header;
    foreign[7] = (char)0xC6;
    constexpr int32_t NONE = ZEPH_TRANSPORT_UDP_WAN_PING_NONE;
    constexpr int32_t PLAIN = ZEPH_TRANSPORT_UDP_WAN_PING_PLAIN;
    constexpr int32_t PROTECTED = ZEPH_TRANSPORT_UDP_WAN_PING_PROTECTED;
    struct Case {
        const char *name;
        std::string message;
        int32_t kind;
    };
    const std::string pad8(8, '\0');
    // Flag 0x80 on submessage 0x33 settles the matter at once, but only under the own vendor id.
    // Without it the submessages are walked until a ping turns up. A length of zero lets the walk
    // step over INFO_TS, but on DATA it means the rest of the message, so nothing can follow. The
    // walk also gives up on a length of 6, which would break the 4-byte alignment, and on a length
    // of 400 in a message cut to 40 bytes.
    const std::vector<Case> cases = {
        {"plain", ping, PLAIN},
        {"too short", ping.substr(0, 39), NONE},
        {"not RTPS", "RTPX" + ping.substr(4), NONE},
        {"other first submessage", header + sub(0x15, 0x01, std::string(16, '\0')), NONE},
        {"flagged protected, own vendor", header + sub(0x33, 0x81, std::string(16, '\0')), PROTECTED},
        {"flagged protected, foreign vendor", foreign + sub(0x33, 0x81, std::string(16, '\0')), NONE},
        {"ping after the protection header", header + sub(0x33, 0x01, pad8) + pingSubmessage, PROTECTED},
        {"ping after a big-endian submessage", header + sub(0x33, 0x00, pad8, false) + pingSubmessage, PROTECTED},
        {"empty INFO_TS before the ping", header + sub(0x33, 0x01, pad8) + sub(0x09, 0x01, "") + pingSubmessage,
         PROTECTED},
        {"empty DATA stops the walk", header + sub(0x33, 0x01, pad8) + sub(0x15, 0x01, "") + pingSubmessage, NONE},
        {"length not a multiple of 4", header + sub(0x33, 0x01, std::string(6, '\0')) + pingSubmessage, NONE},
        {"length runs past the message", header + sub(0x33, 0x01, std::string(400, '\0')).substr(0, 40), NONE},
        {"no ping inside", header + sub(0x33, 0x01, pad8) + sub(0x15, 0x01, std::string(16, '\0')), NONE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        /* An exact copy, so that a read past the end would be caught. */
        std::vector<unsigned char> bytes(c.message.begin(), c.message.end());
        EXPECT_EQ(ZEPH_Transport_UDP_WAN_classifyBindingPing(bytes.data(), (uint32_t)bytes.size(), 0x01C5), c.kind);
    }
}

} // namespace
