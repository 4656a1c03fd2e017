/* Tests of the builtin data properties: the shapes, order and values of the
 * participant and endpoint limit lists, the endpoint kind check, the builtin
 * topic names and the RTPS context read from an attribute list. */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "disc/builtin/BuiltinProperties.h"
#include "mig/rtps/Rtps.h"
#include "pres/typePlugin/TypePlugin.h"
#include "support/LogFixture.h"

namespace {

// Checks the builtin property module from both ends: limits are turned into name/value lists, and
// attribute lists of the same shape are parsed back into limits or into an RTPS context. The
// helper below reduces a list to its names so order can be compared in one step. A list filled by
// a create call is handed to the delete call by the test that made it. The shared base fixture
// gives access to the log, which one test inspects after a refused value.
class BuiltinProperties : public logtest::LogFixture {};

std::vector<std::string> names(const PRESPropertyQosPolicy &list)
{
    // The names are copied into strings, so the result stays usable after the list itself has been
    // deleted.
    std::vector<std::string> out;
    for (uint32_t i = 0; i < list.value.length; ++i) out.push_back(list.value.items[i].name);
    return out;
}

TEST_F(BuiltinProperties, ParticipantListHoldsTheNineLimitsInOrder)
{
    /* The widest values still fit the fixed capacity. */
    const DISCBuiltinParticipantLimits limits = {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN,
                                                 INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};
    // The list starts zeroed, which is also the state that the delete call leaves behind and that
    // the second create below starts from.
    PRESPropertyQosPolicy list{};
    ASSERT_EQ(DISCBuiltin_createParticipantProperties(&list, &limits), 1);
    EXPECT_EQ(list.value.maximum, 9u);
    // The number works out as 235 name characters, nine NULs and 32 bytes per value: 235 + 9 + 9 *
    // 32 = 532. The longest value used here, "-2147483648", takes 12 bytes with its NUL.
    EXPECT_EQ(list.value.stringCapacity, 532u);
    EXPECT_EQ(names(list),
              (std::vector<std::string>{"DiscBuiltinUserDataMaxLength", "DiscBuiltinPropertyListMaxLength",
                                        "DiscBuiltinPropertyStringMaxLength", "DiscTransportInfoListMaxLength",
                                        "DiscIdentityTokenLength", "DiscPermissionsTokenLength",
                                        "DiscBuiltinMaxPartitions", "DiscBuiltinPartitionMaxLength", "DiscBERDO"}));
    for (uint32_t i = 0; i < list.value.length; ++i) {
        EXPECT_STREQ(list.value.items[i].value, "-2147483648");
        EXPECT_EQ(list.value.items[i].propagate, 0);
    }
    DISCBuiltin_deleteProperties(&list);
    EXPECT_EQ(list.value.items, nullptr);
    EXPECT_EQ(list.value.stringArea, nullptr);
    // One sum covers the four counters: they are unsigned, so a leftover in one cannot be
    // cancelled by a negative in another.
    EXPECT_EQ(list.value.maximum + list.value.length + list.value.stringCapacity + list.value.stringUsed, 0u);

    // The initialiser is positional and follows the order of the names checked above, so index 3
    // (DiscTransportInfoListMaxLength) must read "4" and index 8 (DiscBERDO) must read "1".
    const DISCBuiltinParticipantLimits some = {1, 2, 3, 4, 0, 0, 7, 8, 1};
    ASSERT_EQ(DISCBuiltin_createParticipantProperties(&list, &some), 1);
    EXPECT_STREQ(list.value.items[3].value, "4");
    EXPECT_STREQ(list.value.items[8].value, "1");
    DISCBuiltin_deleteProperties(&list);
}

// Both kinds end in the same 17 entries, from DiscBuiltinUserDataMaxLength to DiscLBID, and differ
// in what precedes them. The subscription list has one entry of its own in front (18 - 17 = 1),
// the publication list two (19 - 17 = 2). Adding a common limit therefore changes both counts,
// both capacities and the constant 17 below.
TEST_F(BuiltinProperties, EndpointListsDependOnTheKind)
{
    DISCBuiltinEndpointLimits limits{};
    limits.serializationClassId = -1;
    limits.contentFilterPropertyMaxLength = 256;
    limits.locatorFilterSeqMaxLength = 4;
    limits.locatorFilterExpressionMaxLength = 0x7FFFFFFF;
    limits.userDataMaxLength = 100;
    struct Case {
        int32_t kind;
        uint32_t count;
        uint32_t capacity;
        const char *first;
        const char *firstValue;
    } const cases[] = {
        {DISC_BUILTIN_ENDPOINT_KIND_SUBSCRIPTION, 18, 996, "DiscBuiltinCFTPropertyMaxLength", "256"},
        {DISC_BUILTIN_ENDPOINT_KIND_PUBLICATION, 19, 1070, "DiscBuiltinLocatorFilterSeqMaxLength", "4"},
    };
    for (const Case &c : cases) {
        PRESPropertyQosPolicy list{};
        ASSERT_EQ(DISCBuiltin_createEndpointProperties(&list, &limits, c.kind), 1) << c.kind;
        EXPECT_EQ(list.value.length, c.count);
        EXPECT_EQ(list.value.maximum, c.count);
        EXPECT_EQ(list.value.stringCapacity, c.capacity);
        const std::vector<std::string> n = names(list);
        EXPECT_EQ(n.front(), c.first);
        EXPECT_STREQ(list.value.items[0].value, c.firstValue);
        EXPECT_EQ(n.back(), "DiscLBID");
        EXPECT_STREQ(list.value.items[c.count - 1].value, "-1");
        // Counting from the end finds the first common entry for either kind: index 1 for the
        // subscription list, index 2 for the publication list.
        EXPECT_EQ(n[c.count - 17], "DiscBuiltinUserDataMaxLength");
        EXPECT_STREQ(list.value.items[c.count - 17].value, "100");
        DISCBuiltin_deleteProperties(&list);
    }
    // These kinds must differ from the two accepted constants. The list is fresh for each one, so
    // the null pointers show that the refused call stored nothing in it.
    for (int32_t kind : {0, 3, -1}) {
        PRESPropertyQosPolicy list{};
        EXPECT_EQ(DISCBuiltin_createEndpointProperties(&list, &limits, kind), 0);
        EXPECT_EQ(list.value.items, nullptr) << "nothing allocated";
        EXPECT_EQ(list.value.stringArea, nullptr);
    }
}

TEST_F(BuiltinProperties, BuiltinTopicNamesMatchExactly)
{
    // The rows expecting 0 pin down the comparison: a plausible name that is not in the set, a
    // change of case, a trailing space and the empty name.
    const std::pair<const char *, int32_t> cases[] = {
        {"DISCParticipant", 1},        {"DISCParticipantProxy", 1},
        {"DISCParticipantState", 1},   {"DISCPublication", 1},
        {"DISCSubscription", 1},       {"DISCPublicationsSecure", 1},
        {"DISCSubscriptionSecure", 1}, {"DISCParticipantBootstrap", 1},
        {"DISCParticipantConfig", 1},  {"DISCParticipantConfigSecure", 1},
        {"DISCParticipantSecure", 0},  {"discparticipant", 0},
        {"DISCParticipant ", 0},       {"", 0},
    };
    for (const auto &[name, want] : cases) EXPECT_EQ(DISCBuiltin_isBuiltinTopicName(name), want) << name;
    EXPECT_EQ(DISCBuiltin_isBuiltinTopicName(nullptr), 0);
}

// The setting is parsed with C base prefixes, so "0x10" gives 16 and "010" gives 8. The whole text
// must be a number: "5x" and "" make the creation fail and return null, while a missing attribute
// simply leaves the setting at 0.
TEST_F(BuiltinProperties, RtpsContextReadsTheOptimisationSetting)
{
    const MIGRtpsGuid guid = {0x01020304u, 0x05060708u, 0x090A0B0Cu, 0x000001C1u};
    struct Case {
        const char *value; /* null: attribute absent */
        bool ok;
        int32_t setting;
    } const cases[] = {
        {nullptr, true, 0}, {"1", true, 1},    {"0x10", true, 16}, {"010", true, 8},
        {"-1", true, -1},   {"abc", false, 0}, {"5x", false, 0},   {"", false, 0},
    };
    for (const Case &c : cases) {
        char other[] = "Other", otherValue[] = "7", name[] = "DiscBERDO";
        // An unrelated attribute comes first, so the setting has to be found by name and the 7
        // must not be taken for it.
        std::vector<PRESProperty> properties = {{other, otherValue, 0}};
        if (c.value != nullptr) properties.push_back({name, const_cast<char *>(c.value), 0});
        // The attribute list points into the vector, so nothing may be added to the vector after
        // this line.
        PRESTypePluginAttributeList attributes{(uint32_t)properties.size(), properties.data()};
        PRESRtpsContext *context = DISCBuiltin_createRtpsContext(&guid, &attributes);
        if (!c.ok) {
            EXPECT_EQ(context, nullptr) << c.value;
            continue;
        }
        ASSERT_NE(context, nullptr) << (c.value != nullptr ? c.value : "absent");
        EXPECT_EQ(context->enableRtpsDiscoveryOptimization, c.setting);
        EXPECT_EQ(context->guidPrefix[0], guid.hostId);
        EXPECT_EQ(context->guidPrefix[2], guid.instanceId);
        EXPECT_EQ(context->vendorIdAndProtocolVersion, 0x020501C5u);
        DISCBuiltin_deleteRtpsContext(context);
    }
    // A null attribute list counts as one without the setting, not as an error.
    PRESRtpsContext *none = DISCBuiltin_createRtpsContext(&guid, nullptr);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->enableRtpsDiscoveryOptimization, 0);
    DISCBuiltin_deleteRtpsContext(none);
}

TEST_F(BuiltinProperties, EndpointDataLimitsAreReadBackFromTheAttributes)
{
    /* None given: every limit 0 but the class id and the alias counts. */
    DISCBuiltinEndpointDataLimits limits;
    // The pattern makes a field that the call fails to write show up as 0x55555555 instead of as
    // an accidental 0.
    std::memset(&limits, 0x55, sizeof(limits));
    PRESTypePluginAttributeList none{0, nullptr};
    ASSERT_EQ(DISCBuiltinEndpointDataLimits_configureWithProperty(&limits, &none), 1);
    EXPECT_EQ(limits.lbSerializationClassId, 1);
    EXPECT_EQ(limits.userDataMaximumLength, 0);
    EXPECT_EQ(limits.typeObjectLbSerializationThreshold, 0);
    // The derived length is 16 bytes per property plus the string bytes plus 4, so with both
    // limits at 0 the 4 remains.
    EXPECT_EQ(limits.propertyListMaximumSerializedLength, 4);
    EXPECT_EQ(limits.topicAliasMaximumCount, 1);
    EXPECT_EQ(limits.typeAliasMaximumCount, 1);

    /* The lists this module builds are read back as they were written. */
    DISCBuiltinEndpointLimits written{};
    written.serializationClassId = 3;
    written.userDataMaxLength = 0x100;
    written.propertyListMaxLength = 8;
    written.propertyStringMaxLength = 1024;
    written.dataTagListMaxLength = 2;
    written.dataTagStringMaxLength = 64;
    written.typeObjectSerializationThreshold = -1;
    written.maxPartitions = 64;
    PRESPropertyQosPolicy list{};
    ASSERT_EQ(DISCBuiltin_createEndpointProperties(&list, &written, DISC_BUILTIN_ENDPOINT_KIND_SUBSCRIPTION), 1);
    PRESTypePluginAttributeList attributes{list.value.length, list.value.items};
    ASSERT_EQ(DISCBuiltinEndpointDataLimits_configureWithProperty(&limits, &attributes), 1);
    EXPECT_EQ(limits.lbSerializationClassId, 3);
    EXPECT_EQ(limits.userDataMaximumLength, 256);
    EXPECT_EQ(limits.maximumPartitions, 64);
    EXPECT_EQ(limits.typeObjectLbSerializationThreshold, -1);
    // This is 128 + 1024 + 4 = 1156; the data tag length below follows the same rule with 32 + 64
    // + 4 = 100.
    EXPECT_EQ(limits.propertyListMaximumSerializedLength, 16 * 8 + 1024 + 4);
    EXPECT_EQ(limits.dataTagListMaximumSerializedLength, 16 * 2 + 64 + 4);
    DISCBuiltin_deleteProperties(&list);

    // The row with 2147483647 must stay last: the saturation check after the loop looks at the
    // limits left by the final iteration, where 16 times that value no longer fits 32 bits.
    struct Case {
        const char *name;
        const char *value;
        int32_t ok;
    } const cases[] = {
        {"DiscLBID", "-1", 1},
        {"DiscBuiltinUserDataMaxLength", "0x100", 1},
        {"DiscBuiltinUserDataMaxLength", "abc", 0},
        {"DiscBuiltinUserDataMaxLength", "12 ", 0},
        {"DiscLBID", "x", 0},
        {"DiscBuiltinPropertyListMaxLength", "2147483647", 1},
    };
    for (const Case &c : cases) {
        char topicData[] = "DiscBuiltinTopicDataMaxLength", seven[] = "7";
        std::vector<PRESProperty> properties = {{topicData, seven, 0},
                                                {const_cast<char *>(c.name), const_cast<char *>(c.value), 0}};
        PRESTypePluginAttributeList one{2, properties.data()};
        std::memset(&limits, 0, sizeof(limits));
        EXPECT_EQ(DISCBuiltinEndpointDataLimits_configureWithProperty(&limits, &one), c.ok) << c.value;
        if (c.ok) {
            // A class id of -1 is accepted but read as the default 1, the same result as in the
            // accepted rows that do not give the attribute.
            EXPECT_EQ(limits.lbSerializationClassId, 1) << c.value;
            EXPECT_EQ(limits.userDataMaximumLength, std::strcmp(c.value, "0x100") == 0 ? 256 : 0);
        } else if (std::strcmp(c.name, "DiscLBID") != 0) {
            EXPECT_EQ(limits.topicDataMaximumLength, 7) << "the limits read before the failure stay";
            EXPECT_TRUE(logtest::logged("userDataMaximumLength"));
        }
    }
    /* Saturation of the derived lengths. */
    EXPECT_EQ(limits.propertyListMaximumSerializedLength, INT32_MAX);
}

} // namespace
