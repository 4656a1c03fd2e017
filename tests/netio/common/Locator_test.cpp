/* Locators, locator infos, alias lists and address filters. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "netio/NetioLog.h"
#include "netio/common/AliasList.h"
#include "netio/common/Locator.h"
#include "netio/common/TableRecordKey.h"
#include "support/LogFixture.h"
#include "transport/common/Transport.h"

namespace {

// Builds locators, alias lists and table keys by value and checks how they are copied, compared,
// formatted, split and masked. The helper here starts from the library's initializer and puts the
// four octets in address bytes 12 to 15, which the byte positions and hexadecimal forms expected
// below depend on. Plain assignment of a locator shares its host name pointer, while
// ORXNetioLocator_copy makes a string of its own that has to be finalized. The log fixture
// captures the messages that two of the alias tests look for; the table key test runs without it.
ORXNetioLocator v4(int32_t kind, uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint32_t port)
{
    ORXNetioLocator l;
    ORXNetioLocator_initialize(&l);
    l.kind = kind;
    l.address[12] = a;
    l.address[13] = b;
    l.address[14] = c;
    l.address[15] = d;
    l.port = port;
    return l;
}

ORXNetioAliasList aliases(const char *text)
{
    ORXNetioAliasList list;
    memset(&list, 0, sizeof(list));
    // strncpy writes no terminator when the text reaches the limit; the zeroes from the memset end
    // the string then.
    strncpy(list.value, text, ORX_NETIO_ALIAS_LIST_LENGTH_MAX);
    return list;
}

using LocatorTest = logtest::LogFixture;

TEST_F(LocatorTest, InitializeMarksInvalidAndCopyOwnsHostname)
{
    ORXNetioLocator a;
    ORXNetioLocator_initialize(&a);
    EXPECT_EQ(a.kind, -1);
    EXPECT_EQ(a.hostname, nullptr);

    ORXNetioLocator src = v4(1, 10, 0, 0, 1, 7400);
    char name[] = "peer.example";
    src.hostname = name;
    ORXNetioLocator dst;
    // The copy releases a name the destination already holds, so an uninitialized pointer here
    // would be freed as if it were one.
    ORXNetioLocator_initialize(&dst);
    ASSERT_EQ(ORXNetioLocator_copy(&dst, &src), 1);
    ASSERT_NE(dst.hostname, nullptr);
    EXPECT_NE(dst.hostname, src.hostname);
    EXPECT_STREQ(dst.hostname, "peer.example");
    EXPECT_EQ(ORXNetioLocator_compare(&dst, &src), 0);
    /* A second copy over a locator that owns a name frees the old one. */
    ASSERT_EQ(ORXNetioLocator_copy(&dst, &src), 1);
    // Source and destination are one object here: freeing the old name before duplicating it would
    // read freed memory.
    ASSERT_EQ(ORXNetioLocator_copy(&dst, &dst), 1);
    // Only dst is finalized, because the name in src is an array on the stack and not an
    // allocation.
    ORXNetioLocator_finalize(&dst);
    EXPECT_EQ(dst.hostname, nullptr);
}

TEST_F(LocatorTest, CopyKeepsAtMost256CharactersOfHostname)
{
    std::string longName(400, 'h');
    ORXNetioLocator src = v4(1, 1, 2, 3, 4, 1);
    src.hostname = longName.data();
    ORXNetioLocator dst;
    ORXNetioLocator_initialize(&dst);
    // 400 characters go in and 256 are kept, and the copy still returns 1, so the return value
    // does not tell the caller of the cut.
    ASSERT_EQ(ORXNetioLocator_copy(&dst, &src), 1);
    EXPECT_EQ(strlen(dst.hostname), 256u);
    ORXNetioLocator_finalize(&dst);
}

TEST_F(LocatorTest, CompareOrder)
{
    ORXNetioLocator a = v4(1, 10, 0, 0, 1, 7400);
    ORXNetioLocator b = a;
    char name[] = "host";
    b.hostname = name;
    /* Host name only under compareHostname; no name sorts first. */
    EXPECT_EQ(ORXNetioLocator_compare(&a, &b), 0);
    const ORXNetioLocatorCompareOptions withName = {0, 1, 1, 1};
    EXPECT_EQ(ORXNetioLocator_compareWithCompareOptions(&a, &b, &withName), -1);
    EXPECT_EQ(ORXNetioLocator_compareWithCompareOptions(&b, &a, &withName), 1);

    /* Kinds are signed. */
    ORXNetioLocator shm = v4(0x1000000, 0, 0, 0, 0, 0);
    ORXNetioLocator k11 = v4(11, 0, 0, 0, 0, 0);
    // Read as unsigned, -1 would be 0xFFFFFFFF and sort after 11 instead of before it.
    ORXNetioLocator bad = v4(-1, 0, 0, 0, 0, 0);
    EXPECT_EQ(ORXNetioLocator_compare(&shm, &k11), 1);
    EXPECT_EQ(ORXNetioLocator_compare(&bad, &k11), -1);

    /* Address words read little-endian: 1.0.0.10 sorts after 2.0.0.9. */
    ORXNetioLocator x = v4(1, 1, 0, 0, 10, 0);
    ORXNetioLocator y = v4(1, 2, 0, 0, 9, 0);
    EXPECT_EQ(ORXNetioLocator_compare(&x, &y), 1);

    /* Port after address, unsigned. */
    ORXNetioLocator p1 = v4(1, 1, 1, 1, 1, 1);
    // As a signed number this port would be negative and sort before 1.
    ORXNetioLocator p2 = v4(1, 1, 1, 1, 1, 0x80000000u);
    EXPECT_EQ(ORXNetioLocator_compare(&p1, &p2), -1);

    /* Encapsulations only with their option. */
    ORXNetioLocator e1 = v4(1, 1, 1, 1, 1, 1);
    ORXNetioLocator e2 = e1;
    const uint16_t id = 7;
    ORXNetioLocator_addEncapsulations(&e2, 1, &id, nullptr);
    // e2 now carries id 7, which the default comparison passes over; the next call counts it and
    // puts the locator without ids first.
    EXPECT_EQ(ORXNetioLocator_compare(&e1, &e2), 0);
    EXPECT_EQ(ORXNetioLocator_compareWithEncapsulationODT(&e1, &e2), -1);

    ORXNetioLocator arr1[2] = {x, y};
    ORXNetioLocator arr2[2] = {x, x};
    EXPECT_EQ(ORXNetioLocator_arrayCompare(0, nullptr, 0, nullptr), 0);
    // The first elements are equal, so the shorter array sorts first. Only the sign is checked
    // here, not the value.
    EXPECT_LT(ORXNetioLocator_arrayCompare(1, arr1, 2, arr2), 0);
    /* y (2.0.0.9) sorts before x (1.0.0.10). */
    EXPECT_EQ(ORXNetioLocator_arrayCompare(2, arr1, 2, arr2), -1);
}

TEST_F(LocatorTest, AddEncapsulationsSkipsDuplicatesAndReportsOverflow)
{
    ORXNetioLocator l = v4(1, 0, 0, 0, 0, 0);
    // Starting from -1 shows that the call writes the flag even when nothing overflows.
    int32_t overflow = -1;
    const uint16_t dup[] = {1, 2, 1};
    ORXNetioLocator_addEncapsulations(&l, 3, dup, &overflow);
    EXPECT_EQ(overflow, 0);
    // The second 1 takes no slot and does not count as overflow, so three ids give a count of 2.
    ASSERT_EQ(l.encapsulationCount, 2u);
    EXPECT_EQ(l.encapsulations[0], 1);
    EXPECT_EQ(l.encapsulations[1], 2);

    ORXNetioLocator m = v4(1, 0, 0, 0, 0, 0);
    const uint16_t five[] = {1, 2, 3, 4, 5};
    ORXNetioLocator_addEncapsulations(&m, 5, five, &overflow);
    // Four ids fit. The fifth is dropped and reported, while the first four stay in the order
    // given.
    EXPECT_EQ(overflow, 1);
    EXPECT_EQ(m.encapsulationCount, 4u);
    EXPECT_EQ(m.encapsulations[3], 4);
}

TEST_F(LocatorTest, ToStringForms)
{
    char buffer[ORX_NETIO_LOCATOR_STRING_SIZE];
    ORXNetioLocator l = v4(1, 192, 168, 1, 3, 7400);
    ASSERT_EQ(ORXNetioLocator_toString(&l, nullptr, buffer, sizeof(buffer)), 1);
    EXPECT_STREQ(buffer, "udpv4://192.168.1.3:7400");

    // The same sixteen bytes now print as hexadecimal groups: 192.168 becomes C0A8 and 1.3 becomes
    // 0103. The port follows the last group after one more colon, still in decimal.
    l.kind = 9;
    ASSERT_EQ(ORXNetioLocator_toString(&l, nullptr, buffer, sizeof(buffer)), 1);
    EXPECT_STREQ(buffer, "tcpv4_wan://0000:0000:0000:0000:0000:0000:C0A8:0103:7400");

    l.kind = 77;
    ASSERT_EQ(ORXNetioLocator_toString(&l, nullptr, buffer, sizeof(buffer)), 1);
    // rfind from position 0 can match only at the start, which makes it a prefix test.
    EXPECT_EQ(std::string(buffer).rfind("77://", 0), 0u);
    ASSERT_EQ(ORXNetioLocator_toString(&l, "mine", buffer, sizeof(buffer)), 1);
    EXPECT_EQ(std::string(buffer).rfind("mine://", 0), 0u);
    // An empty name is treated like a null one, so the number of the kind is printed again.
    ASSERT_EQ(ORXNetioLocator_toString(&l, "", buffer, sizeof(buffer)), 1);
    EXPECT_EQ(std::string(buffer).rfind("77://", 0), 0u);

    /* A known kind ignores the caller's name; UDPv6 id 2 is always udpv6. */
    l.kind = 2;
    ASSERT_EQ(ORXNetioLocator_toString(&l, "mine", buffer, sizeof(buffer)), 1);
    EXPECT_EQ(std::string(buffer).rfind("udpv6://", 0), 0u);

    /* Room for the address but not for the port suffix. */
    l = v4(1, 192, 168, 1, 3, 7400);
    // The address part takes 19 characters and a terminator, 20 in all. With 3 more the buffer has
    // 23 bytes, but the text with ":7400" needs 25, so the call must fail and not return a
    // shortened port.
    const size_t addressOnly = strlen("udpv4://192.168.1.3") + 1;
    EXPECT_EQ(ORXNetioLocator_toString(&l, nullptr, buffer, addressOnly + 3), 0);
    EXPECT_EQ(ORXNetioLocator_toString(&l, nullptr, buffer, 0), 0);
}

TEST_F(LocatorTest, LocatorInfoCompare)
{
    ORXNetioLocatorInfo a;
    memset(&a, 0, sizeof(a));
    a.locator = v4(1, 1, 1, 1, 1, 5);
    ORXNetioLocatorInfo b = a;
    b.locator.address[15] = 2;
    EXPECT_EQ(ORXNetioLocatorInfo_compare(&a, &b, 0), 0);
    EXPECT_LT(ORXNetioLocatorInfo_compare(&a, &b, 1), 0);
    b = a;
    b.transport_priority = -1;
    // Priority 0 sorts after -1, so priorities compare as signed numbers.
    EXPECT_GT(ORXNetioLocatorInfo_compare(&a, &b, 1), 0);
    b = a;
    b.aliasList = aliases("lan");
    // With all else equal, the empty alias list sorts before "lan".
    EXPECT_LT(ORXNetioLocatorInfo_compare(&a, &b, 1), 0);
}

TEST_F(LocatorTest, AliasListAppend)
{
    ORXNetioAliasList list = aliases("");
    // Null is accepted and adds nothing, not even a comma, so the list is still empty for the
    // append that follows.
    EXPECT_EQ(ORXNetioAliasList_append(&list, nullptr), 1);
    EXPECT_EQ(ORXNetioAliasList_append(&list, "udpv4"), 1);
    EXPECT_EQ(ORXNetioAliasList_appendFromString(&list, "lan"), 1);
    EXPECT_STREQ(list.value, "udpv4,lan");

    // The warning bit goes on before the append that is cut short, as its message is looked for
    // below.
    ORXNetioLog_g_instrumentationMask |= ORX_LOG_BIT_WARNING;
    std::string text(126, 'x');
    list = aliases(text.c_str());
    // 126 characters plus the comma leave room for one more within 128, so only the "a" of "abc"
    // goes in. The result is 0 although the list has changed: a failed append can leave a
    // shortened alias behind.
    EXPECT_EQ(ORXNetioAliasList_append(&list, "abc"), 0);
    EXPECT_EQ(std::string(list.value), text + ",a");
    EXPECT_TRUE(logtest::logged("is too long"));
    /* A full list takes nothing more. */
    EXPECT_EQ(ORXNetioAliasList_append(&list, "z"), 0);
    EXPECT_EQ(strlen(list.value), 128u);
}

TEST_F(LocatorTest, AliasListSplit)
{
    ORXNetioAliasList first, rest;
    ORXNetioAliasList list = aliases("udpv4,");
    // A trailing comma is no error; it leaves an empty remainder.
    ASSERT_EQ(ORXNetioAliasList_split(&list, &first, &rest), 1);
    EXPECT_STREQ(first.value, "udpv4");
    EXPECT_STREQ(rest.value, "");
    list = aliases("udpv4,lan,wan");
    ASSERT_EQ(ORXNetioAliasList_split(&list, &first, &rest), 1);
    EXPECT_STREQ(first.value, "udpv4");
    EXPECT_STREQ(rest.value, "lan,wan");
    /* Splitting a list into itself. */
    ASSERT_EQ(ORXNetioAliasList_split(&rest, &rest, &first), 1);
    // The input is overwritten with its own first element, so the remainder has to be worked out
    // from the old text or "wan" would be lost.
    EXPECT_STREQ(rest.value, "lan");
    EXPECT_STREQ(first.value, "wan");
    list = aliases("");
    // An empty list has no first element and gives 0, which lets a caller that keeps splitting the
    // remainder stop.
    EXPECT_EQ(ORXNetioAliasList_split(&list, &first, &rest), 0);
}

TEST_F(LocatorTest, AliasListFromStringsAndLocatorStrings)
{
    ORXNetioAliasList list;
    const char *strings[] = {"udpv4", "lan", "wan"};
    // The list is uninitialized at this point; the call sets its whole contents and does not
    // append to them.
    ORXNetioAliasList_fromStringArray(&list, strings, 3);
    EXPECT_STREQ(list.value, "udpv4,lan,wan");
    // A negative count works like an empty array and clears the earlier text.
    ORXNetioAliasList_fromStringArray(&list, strings, -1);
    EXPECT_STREQ(list.value, "");

    ORXNetioAliasList_fromLocatorString(&list, "shmem://");
    EXPECT_STREQ(list.value, "shmem");
    // Without "://" the text is taken as a bare address, so no alias comes out of it.
    ORXNetioAliasList_fromLocatorString(&list, "10.1.1.1");
    EXPECT_STREQ(list.value, "");
    std::string longAlias(200, 'a');
    // The temporary string lives until the end of this statement, so its pointer holds for the
    // whole call.
    ORXNetioAliasList_fromLocatorString(&list, (longAlias + "://1.2.3.4").c_str());
    EXPECT_EQ(strlen(list.value), 128u);
    EXPECT_TRUE(logtest::logged("locator string too long"));

    ORXNetioAliasList a = aliases("udpv4,lan");
    ORXNetioAliasList b = aliases("udpv4,lan");
    EXPECT_EQ(ORXNetioAliasList_compare(&a, &b), 0);
    // Blanks around an element and its letter case are ignored, and one shared element is enough.
    EXPECT_EQ(ORXNetioAliasList_selects("udpv4,lan", " LAN "), 1);
    EXPECT_EQ(ORXNetioAliasList_selects("udpv4,lan", "wan"), 0);
    // An empty list sets no restriction, so it selects everything.
    EXPECT_EQ(ORXNetioAliasList_selects("", "wan"), 1);
}

TEST_F(LocatorTest, AddressFilterFromBitCount)
{
    ORXNetioAddressFilter f;
    uint8_t zero[16] = {0};
    // A positive count frees that many bits at the end of the address: 32 bits are 4 bytes, so
    // bytes 12 to 15 are free and bytes 0 to 11 must match.
    ORXNetioAddressFilter_from(&f, zero, 32);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(f.mask[i], i < 12 ? 0xFF : 0x00) << i;
    }
    uint8_t any[16] = {0};
    any[12] = 10;
    any[15] = 7;
    EXPECT_EQ(ORXNetioAddressFilter_passes(&f, any), 1);
    // Byte 3 lies in the part that must match, so this one bit turns the address away. It stays
    // set for the checks further down.
    any[3] = 1;
    EXPECT_EQ(ORXNetioAddressFilter_passes(&f, any), 0);

    // 36 bits are 4 whole bytes and 4 bits more, so byte 11 keeps only its upper half in the mask.
    ORXNetioAddressFilter_from(&f, zero, 36);
    EXPECT_EQ(f.mask[10], 0xFF);
    EXPECT_EQ(f.mask[11], 0xF0);
    EXPECT_EQ(f.mask[12], 0x00);

    uint8_t net[16];
    memset(net, 0xAB, sizeof(net));
    // A negative count frees bits from the front instead. The stored address is masked as well:
    // byte 0 turns from 0xAB to 0, while byte 15 keeps its value.
    ORXNetioAddressFilter_from(&f, net, -8);
    EXPECT_EQ(f.mask[0], 0x00);
    EXPECT_EQ(f.address[0], 0x00);
    EXPECT_EQ(f.mask[1], 0xFF);
    EXPECT_EQ(f.address[15], 0xAB);

    // With no free bits the network is stored unchanged.
    ORXNetioAddressFilter_from(&f, net, 0);
    EXPECT_EQ(memcmp(f.address, net, 16), 0);
    ORXNetioAddressFilter_from(&f, net, 128);
    // No byte of any equals 0xAB, so passing shows that all 128 bits are free; the next check does
    // the same from the other end.
    EXPECT_EQ(ORXNetioAddressFilter_passes(&f, any), 1);
    ORXNetioAddressFilter_from(&f, net, -128);
    EXPECT_EQ(ORXNetioAddressFilter_passes(&f, any), 1);
    /* Out-of-range counts from a misconfigured transport are clamped. */
    ORXNetioAddressFilter_from(&f, net, 1000);
    EXPECT_EQ(ORXNetioAddressFilter_passes(&f, any), 1);
}

TEST_F(LocatorTest, PrintsWithoutCrashing)
{
    ORXNetioLocatorInfo info;
    memset(&info, 0, sizeof(info));
    info.locator = v4(1, 1, 2, 3, 4, 5);
    const uint16_t id = 1;
    // Gives the printing code an encapsulation id to go through. No output is compared in this
    // test; the calls only have to return, with a null name too.
    ORXNetioLocator_addEncapsulations(&info.locator, 1, &id, nullptr);
    info.transport_priority = 3;
    info.aliasList = aliases("lan");
    ORXNetioLocatorInfo_print(&info, "info", 1);
    ORXNetioAliasList_print(&info.aliasList, nullptr, 0);
    ORXNetioAddressFilter f;
    ORXNetioAddressFilter_from(&f, info.locator.address, 32);
    ORXNetioAddressFilter_print(&f, "serviceAddressRange", 0);
}

/* Keys of the sender's and receiver's tables: the locator info first, the
 * address unless the plug-in calls the two equivalent, then the resource. */
int32_t sameLastByteIsEquivalent(ZEPH_Transport_Plugin *, const ZEPH_Transport_Address *a,
                                 const ZEPH_Transport_Address *b)
{
    return a->network_ordered_value[15] == b->network_ordered_value[15] ? 1 : 0;
}

TEST(CommonTableRecordKey, OrderAndEquivalentAddresses)
{
    ZEPH_Transport_Plugin wan;
    memset(&wan, 0, sizeof(wan));
    wan.are_addresses_equivalent = sameLastByteIsEquivalent;
    ZEPH_Transport_Plugin plain;
    // The callback stays null, so this plug-in has no say on equivalence and the addresses are
    // compared as if there were none.
    memset(&plain, 0, sizeof(plain));
    auto key = [](uint8_t a, uint8_t d, uint32_t port, uint32_t slot, ZEPH_Transport_Plugin *p) {
        ORXNetioCommonTableRecordKey k;
        // Clears the fields that are not set below, so that two keys differ only in the arguments
        // given.
        memset(&k, 0, sizeof(k));
        k.locatorInfo.locator = v4(1, a, 0, 0, d, port);
        k.resourceWR.slot = slot;
        k.plugin = p;
        return k;
    };
    struct Case {
        const char *name;
        ORXNetioCommonTableRecordKey left, right;
        int expected;
    };
    // The slot value of a null resource. It is the largest unsigned number, yet has to sort before
    // slot 0, so a plain comparison of slots would not do.
    const uint32_t NONE = 0xFFFFFFFFu;
    for (const Case &c : {
             Case{"equal", key(10, 1, 7400, 3, nullptr), key(10, 1, 7400, 3, nullptr), 0},
             Case{"port before address", key(10, 1, 7401, 3, nullptr), key(9, 1, 7400, 3, nullptr), 1},
             Case{"address without plug-in", key(10, 1, 7400, 3, nullptr), key(11, 1, 7400, 3, nullptr), -1},
             Case{"plug-in without the slot", key(10, 1, 7400, 3, &plain), key(11, 1, 7400, 3, &plain), -1},
             Case{"equivalent addresses, same resource", key(10, 1, 7400, 3, &wan), key(11, 1, 7400, 3, nullptr), 0},
             Case{"right plug-in asked when the left has none", key(10, 1, 7400, 3, nullptr), key(11, 1, 7400, 2, &wan),
                  1},
             Case{"not equivalent", key(10, 1, 7400, 3, &wan), key(10, 2, 7400, 3, &wan), -1},
             Case{"null resource first", key(10, 1, 7400, NONE, nullptr), key(10, 1, 7400, 0, nullptr), -1},
             Case{"resource slots", key(10, 1, 7400, 5, nullptr), key(10, 1, 7400, 4, nullptr), 1},
         }) {
        EXPECT_EQ(ORXNetioCommonTableRecordKey_compare(&c.left, &c.right), c.expected) << c.name;
        // Swapping the keys must negate the result, as a sorted table needs, and it also puts the
        // plug-in on the other side.
        EXPECT_EQ(ORXNetioCommonTableRecordKey_compare(&c.right, &c.left), -c.expected) << c.name;
    }
    const ORXNetioCommonTableRecordKey k = key(10, 1, 7400, 3, nullptr);
    ORXNetioCommonTableRecordKey_print(&k, "key", 0);
    ORXNetioCommonTableRecordKey_print(&k, nullptr, 1);
}

} // namespace
