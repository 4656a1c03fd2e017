/* The common property block, class ids, and the compare and print of plug-ins. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "osapi/memory/Heap.h"
#include "osapi/utility/String.h"
#include "transport/TransportLogTest.h"
#include "transport/common/Transport.h"
#include "transport/common/TransportLog.h"

namespace {

using logtest::captured;

// Tests the rules of the common property block and of the helpers around plug-ins. Most tests take
// the block from validProperty(), change a field or two, call one function and check both its
// result and the lines it logged. The log is held in captured(), which is shared by all the calls
// of a test, so a test that counts or searches lines for several calls clears it in between. The
// lists from makeList() are heap memory because the finalize functions free them.
class TransportCommonTest : public transporttest::TransportLogTest {
protected:
    static ZEPH_Transport_Property validProperty()
    {
        // The braces zero every member, so the lists and the prefix are null and their lengths 0
        // until a test fills them in.
        ZEPH_Transport_Property p{};
        p.classid = ZEPH_TRANSPORT_CLASSID_UDPv4;
        p.address_bit_count = 32;
        p.gather_send_buffer_count_max = 16;
        p.message_size_max = 65507;
        // -1 passes verification with or without an allow list, so the block is valid while its
        // lists are empty.
        p.max_interface_count = -1;
        return p;
    }


    /* A heap list of heap strings, as a property owns them. */
    static char **makeList(const std::vector<const char *> &items)
    {
        // The list carries no length of its own; the caller sets the matching length field, and
        // finalize depends on the two agreeing.
        char **list = nullptr;
        // One slot more than there are items, so the request is never for zero elements. The loop
        // below does not fill that last slot, so the length given to the property must not count
        // it.
        EXPECT_TRUE(ORXOsapiHeap_allocateArray(&list, items.size() + 1, char *));
        for (size_t i = 0; i < items.size(); ++i) {
            // A null item becomes a null entry, which is how the tests build a damaged list.
            list[i] = items[i] != nullptr ? ORXOsapiUtility_strDuplicate(items[i]) : nullptr;
        }
        return list;
    }
};

TEST_F(TransportCommonTest, VerifyReportsEveryBrokenRuleInOneCall)
{
    ZEPH_Transport_Property p = validProperty();
    EXPECT_EQ(ZEPH_Transport_Property_verify(&p), 1);
    // A valid block must log nothing at all, which also gives the line counts below a start at
    // zero.
    EXPECT_TRUE(captured().empty());

    // Three independent rules break at once: 2 is under the minimum of 3, 200 is over 128, and the
    // class id is the invalid one. Three warnings prove that the check goes on after the first
    // broken rule.
    p.gather_send_buffer_count_max = 2;
    p.address_bit_count = 200;
    p.classid = ZEPH_TRANSPORT_CLASSID_INVALID;
    EXPECT_EQ(ZEPH_Transport_Property_verify(&p), 0);
    EXPECT_EQ(linesAt(ORX_LOG_INDEX_WARNING), 3u);
    EXPECT_TRUE(logged("invalid classid"));
    EXPECT_TRUE(logged("gather_send_buffer_count_max 2 < min 3"));
    EXPECT_TRUE(logged("invalid address_bit_count"));

    /* The error rules are reported together with the warnings. */
    captured().clear();
    // The three fields above are still broken, so the same three warnings come back beside the
    // single error for this one.
    p.max_interface_count = 0;
    EXPECT_EQ(ZEPH_Transport_Property_verify(&p), 0);
    EXPECT_EQ(linesAt(ORX_LOG_INDEX_WARNING), 3u);
    EXPECT_EQ(linesAt(ORX_LOG_INDEX_ERROR), 1u);
}

TEST_F(TransportCommonTest, VerifyAddressBitCountBounds)
{
    // Both ends of the range belong to it, and negative counts are legal.
    for (int32_t bits : {-128, -96, 0, 32, 128}) {
        ZEPH_Transport_Property p = validProperty();
        p.address_bit_count = bits;
        EXPECT_EQ(ZEPH_Transport_Property_verify(&p), 1) << bits;
    }
    // One step past either end is enough to fail.
    for (int32_t bits : {-129, 129}) {
        ZEPH_Transport_Property p = validProperty();
        p.address_bit_count = bits;
        EXPECT_EQ(ZEPH_Transport_Property_verify(&p), 0) << bits;
    }
}

TEST_F(TransportCommonTest, VerifyMaxInterfaceCount)
{
    struct Case {
        int32_t maxCount;
        int32_t allowed;
        int32_t expected;
    };
    // A limit of 5 needs at least one allowed interface: it fails with 0 and passes with 1. -1
    // passes either way, while -2 and 0 fail even with an interface allowed.
    const Case cases[] = {{5, 0, 0}, {5, 1, 1}, {-1, 0, 1}, {-1, 1, 1}, {-2, 1, 0}, {0, 1, 0}};
    for (const Case &c : cases) {
        captured().clear();
        ZEPH_Transport_Property p = validProperty();
        p.max_interface_count = c.maxCount;
        // Only the length is set and the list pointer stays null, so verification has to judge by
        // the length.
        p.allow_interfaces_list_length = c.allowed;
        EXPECT_EQ(ZEPH_Transport_Property_verify(&p), c.expected) << c.maxCount << " with " << c.allowed << " allowed";
        // A refused value gives exactly one error line, so the range rule and the allow-list rule
        // never both report the same case.
        EXPECT_EQ(linesAt(ORX_LOG_INDEX_ERROR), c.expected ? 0u : 1u);
    }
    captured().clear();
    ZEPH_Transport_Property p = validProperty();
    // The table above checked the results; here the text matters, because the two kinds of refusal
    // have different messages.
    p.max_interface_count = 5;
    ZEPH_Transport_Property_verify(&p);
    EXPECT_TRUE(logged("Inconsistent QoS property: max_interface_count cannot be set"));
    captured().clear();
    p.max_interface_count = -2;
    ZEPH_Transport_Property_verify(&p);
    EXPECT_TRUE(logged("max_interface_count value (-2) out of range"));
}

TEST_F(TransportCommonTest, CopyDuplicatesListsAndPrefixAndFinalizeFreesThem)
{
    ZEPH_Transport_Property source = validProperty();
    source.allow_interfaces_list = makeList({"eth0", "192.168.1.*"});
    source.allow_interfaces_list_length = 2;
    source.deny_multicast_interfaces_list = makeList({"lo"});
    source.deny_multicast_interfaces_list_length = 1;
    // The prefix has to be a heap string too, since finalize frees it with the lists.
    source.thread_name_prefix = ORXOsapiUtility_strDuplicate("app");
    int participant = 0;
    // This points to a local variable, so the property can only borrow it: copy passes on the same
    // address, and finalize may clear the pointer but must not free it.
    source.domain_participant_ptr = &participant;
    source.participant_guid_prefix[1] = 0x1234;

    ZEPH_Transport_Property copy;
    // The target starts as garbage, so copy must write every member without reading or freeing old
    // ones. The null deny_interfaces_list checked below can only come from copy itself.
    memset(&copy, 0xA5, sizeof(copy));
    ASSERT_EQ(ZEPH_Transport_Property_copy(&copy, &source), 1);
    EXPECT_EQ(copy.classid, source.classid);
    EXPECT_EQ(copy.participant_guid_prefix[1], 0x1234u);
    EXPECT_EQ(copy.domain_participant_ptr, &participant);
    // A shared array would be freed twice by the two finalize calls, and the same goes for the
    // strings in it, which are compared further down.
    ASSERT_NE(copy.allow_interfaces_list, source.allow_interfaces_list);
    ASSERT_EQ(copy.allow_interfaces_list_length, 2);
    EXPECT_STREQ(copy.allow_interfaces_list[1], "192.168.1.*");
    EXPECT_NE(copy.allow_interfaces_list[1], source.allow_interfaces_list[1]);
    EXPECT_EQ(copy.deny_interfaces_list, nullptr);
    EXPECT_STREQ(copy.deny_multicast_interfaces_list[0], "lo");
    EXPECT_STREQ(copy.thread_name_prefix, "app");
    EXPECT_NE(copy.thread_name_prefix, source.thread_name_prefix);

    // Finalize also resets pointers and lengths, and that is what makes a repeated call harmless.
    ZEPH_Transport_Property_finalize(&copy);
    EXPECT_EQ(copy.allow_interfaces_list, nullptr);
    EXPECT_EQ(copy.allow_interfaces_list_length, 0);
    EXPECT_EQ(copy.deny_multicast_interfaces_list, nullptr);
    EXPECT_EQ(copy.thread_name_prefix, nullptr);
    EXPECT_EQ(copy.domain_participant_ptr, nullptr);
    /* The source is untouched and still owns its lists. */
    EXPECT_STREQ(source.allow_interfaces_list[0], "eth0");
    ZEPH_Transport_Property_finalize(&source);
    /* A second finalize finds nothing to free. */
    ZEPH_Transport_Property_finalize(&source);
}

TEST_F(TransportCommonTest, CopyOfListWithNullEntryFailsAndLeavesOnlyOwnedCopies)
{
    ZEPH_Transport_Property source = validProperty();
    source.allow_interfaces_list = makeList({"eth0"});
    source.allow_interfaces_list_length = 1;
    // The second of three entries is null. The allow list before it is sound, so the test can tell
    // what was copied from what was not.
    source.deny_interfaces_list = makeList({"eth1", nullptr, "eth2"});
    source.deny_interfaces_list_length = 3;
    source.thread_name_prefix = ORXOsapiUtility_strDuplicate("p");

    // Zeroed this time, because the members are inspected and finalized after a failed copy.
    ZEPH_Transport_Property copy{};
    EXPECT_EQ(ZEPH_Transport_Property_copy(&copy, &source), 0);
    EXPECT_TRUE(logged("!create copy property failed"));
    /* What was copied stays for the caller; nothing points into the source. */
    ASSERT_NE(copy.allow_interfaces_list, nullptr);
    EXPECT_NE(copy.allow_interfaces_list, source.allow_interfaces_list);
    // The failed list may be null or partly built, but it must not be the source's own array, or
    // the clean-up below would free the source's strings.
    EXPECT_NE(copy.deny_interfaces_list, source.deny_interfaces_list);
    // The source has a prefix, yet the failed copy must not hold one.
    EXPECT_EQ(copy.thread_name_prefix, nullptr);
    ZEPH_Transport_Property_finalize(&copy);
    /* The source survives the caller's clean-up of the failed copy. */
    EXPECT_STREQ(source.deny_interfaces_list[2], "eth2");
    // This list still has its null entry, so finalize has to cope with it here as well.
    ZEPH_Transport_Property_finalize(&source);
}

TEST_F(TransportCommonTest, FinalizeOneListAcceptsNullEntries)
{
    char **list = makeList({"a", nullptr, "c"});
    // The length counts the null entry too. It is passed by address because the function sets it
    // to 0 along with the pointer.
    int32_t length = 3;
    ZEPH_Transport_Property_finalize_interface_list(&list, &length);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(length, 0);
}

TEST_F(TransportCommonTest, ParseClassIds)
{
    struct Case {
        const char *text;
        int32_t value;
    };
    // Names come first, then plain numbers. Two names may share a value, as
    // ZEPH_TRANSPORT_CLASSID_SHMEM_510 and ZEPH_TRANSPORT_CLASSID_UDPv6 do with 2. The prefix of a
    // number selects its base, so 010 is octal and gives 8, and a number such as 999 needs no
    // name.
    const Case cases[] = {
        {"ZEPH_TRANSPORT_CLASSID_INVALID", -1},
        {"ZEPH_TRANSPORT_CLASSID_ANY", 0},
        {"ZEPH_TRANSPORT_CLASSID_UDPv4", 1},
        {"ZEPH_TRANSPORT_CLASSID_UDPv4_WAN", 0x01000001},
        {"ZEPH_TRANSPORT_CLASSID_SHMEM", 0x01000000},
        {"ZEPH_TRANSPORT_CLASSID_SHMEM_510", 2},
        {"ZEPH_TRANSPORT_CLASSID_INTRA", 3},
        {"ZEPH_TRANSPORT_CLASSID_UDPv6", 2},
        {"ZEPH_TRANSPORT_CLASSID_UDPv6_510", 5},
        {"ZEPH_TRANSPORT_CLASSID_TCPV4_WAN", 9},
        {"ZEPH_TRANSPORT_CLASSID_TCPV4_LAN", 8},
        {"ZEPH_TRANSPORT_CLASSID_TLSV4_LAN", 10},
        {"ZEPH_TRANSPORT_CLASSID_TLSV4_WAN", 11},
        {"ZEPH_TRANSPORT_CLASSID_PCIE", 12},
        {"ZEPH_TRANSPORT_CLASSID_ITP", 13},
        {"0x1000000", 0x01000000},
        {"010", 8},
        {"999", 999},
        {"-1", -1},
    };
    for (const Case &c : cases) {
        // 12345 is not an expected value of any case, so an output left unwritten shows up.
        int32_t value = 12345;
        EXPECT_EQ(ZEPH_Transport_parse_transport_class_id(c.text, &value), 1) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
    EXPECT_TRUE(captured().empty());
    // The whole text must match: digits followed by letters, a name in lower case and a hex prefix
    // without digits are all refused, and the caller's value stays as it was.
    for (const char *bad : {"abc", "12abc", "", "zeph_transport_classid_udpv4", "0x"}) {
        captured().clear();
        int32_t value = 12345;
        EXPECT_EQ(ZEPH_Transport_parse_transport_class_id(bad, &value), 0) << bad;
        EXPECT_EQ(value, 12345);
        EXPECT_TRUE(logged(std::string("Failure parsing 'parent.classid': ") + bad)) << bad;
    }
    captured().clear();
    int32_t value = 0;
    // A null text fails silently, unlike a text that cannot be parsed.
    EXPECT_EQ(ZEPH_Transport_parse_transport_class_id(nullptr, &value), 0);
    EXPECT_TRUE(captured().empty());
}

TEST_F(TransportCommonTest, CommonPropertyNamesEndWithEmptyString)
{
    const char *const *names = ZEPH_Transport_Property_get_common_properties();
    std::vector<std::string> all;
    // The loop stops at a string whose first character is zero, not at a null pointer, so a reader
    // of this list must test the character.
    for (; **names != '\0'; ++names) {
        all.emplace_back(*names);
    }
    // The count leaves out the end marker. Adding or moving a name changes this number and the
    // index used below.
    ASSERT_EQ(all.size(), 21u);
    EXPECT_EQ(all.front(), "parent.classid");
    EXPECT_EQ(all[9], "parent.domain_participant_ptr");
    EXPECT_EQ(all.back(), "thread_name_prefix");
}

TEST_F(TransportCommonTest, CompareOrdersNullThenClassIdThenAddress)
{
    ZEPH_Transport_Property p1 = validProperty();
    ZEPH_Transport_Property p2 = validProperty();
    p2.classid = ZEPH_TRANSPORT_CLASSID_UDPv6;
    ZEPH_Transport_Plugin plugins[3]{};
    // The first two plug-ins share a property, so nothing but their addresses can tell them apart,
    // and being elements of one array fixes which address is lower.
    plugins[0].property = &p1;
    plugins[1].property = &p1;
    plugins[2].property = &p2;
    // Compare takes the address of a plug-in pointer, so null can occur at two levels: the
    // argument itself or the pointer it leads to. Both sort first.
    ZEPH_Transport_Plugin *a = &plugins[0];
    ZEPH_Transport_Plugin *b = &plugins[1];
    ZEPH_Transport_Plugin *c = &plugins[2];
    ZEPH_Transport_Plugin *none = nullptr;

    EXPECT_EQ(ZEPH_Transport_Plugin_compare(nullptr, nullptr), 0);
    EXPECT_EQ(ZEPH_Transport_Plugin_compare(nullptr, &a), -1);
    EXPECT_EQ(ZEPH_Transport_Plugin_compare(&a, nullptr), 1);
    EXPECT_EQ(ZEPH_Transport_Plugin_compare(&none, &a), -1);
    EXPECT_EQ(ZEPH_Transport_Plugin_compare(&a, &none), 1);
    EXPECT_EQ(ZEPH_Transport_Plugin_compare(&none, &none), 0);
    /* Equal class ids: the record addresses decide. */
    EXPECT_EQ(ZEPH_Transport_Plugin_compare(&a, &b), -1);
    EXPECT_EQ(ZEPH_Transport_Plugin_compare(&b, &a), 1);
    EXPECT_EQ(ZEPH_Transport_Plugin_compare(&a, &a), 0);
    /* Different class ids: their difference. */
    EXPECT_EQ(ZEPH_Transport_Plugin_compare(&a, &c), 1 - 2);
    EXPECT_EQ(ZEPH_Transport_Plugin_compare(&c, &a), 2 - 1);
    /* A missing property sorts first. */
    ZEPH_Transport_Plugin bare{};
    // This plug-in exists but its property is null, so its class id must not be read.
    ZEPH_Transport_Plugin *d = &bare;
    EXPECT_EQ(ZEPH_Transport_Plugin_compare(&d, &a), -1);
    EXPECT_EQ(ZEPH_Transport_Plugin_compare(&a, &d), 1);
}

TEST_F(TransportCommonTest, PrintWritesWhateverTheMasks)
{
    // With every log bit off, ordinary messages are suppressed; print has to write all the same.
    ZEPH_Transport_Log_g_instrumentationMask = 0;
    ZEPH_Transport_Property p = validProperty();
    ZEPH_Transport_Plugin plugin{};
    plugin.property = &p;
    ZEPH_Transport_Plugin *ref = &plugin;
    ZEPH_Transport_Plugin_print(&ref, "udp", 0);
    std::string all = allText();
    EXPECT_NE(all.find("udp: \n"), std::string::npos);
    EXPECT_NE(all.find("transport classid: 1\n"), std::string::npos);

    captured().clear();
    ZEPH_Transport_Interface iface{};
    iface.transport_classid = 2;
    // The address is in network order, so byte 15 is the last one and prints as the final group
    // 0001.
    iface.address.network_ordered_value[15] = 1;
    // The description may be null here, and the fields must still be printed.
    ZEPH_Transport_Interface_print(&iface, nullptr, 1);
    all = allText();
    EXPECT_NE(all.find("transport classid: 2\n"), std::string::npos);
    EXPECT_NE(all.find("address: 0000:0000:0000:0000:0000:0000:0000:0001\n"), std::string::npos);
}

} // namespace
