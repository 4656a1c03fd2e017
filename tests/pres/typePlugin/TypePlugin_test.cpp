/* The type plug-in record, its encapsulation names and the attribute-list
 * helpers. */
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "pres/common/PropertyList.h"
#include "pres/typePlugin/TypePlugin.h"
#include "support/LogFixture.h"
#include "TypePluginTestSupport.h"

namespace {

using typeplugintest::Attributes;

class TypePluginLogTest : public logtest::ModuleLogFixture<PRESLog_g_instrumentationMask, PRESLog_g_submoduleMask> {};

int32_t keyKindNone() { return PRES_TYPEPLUGIN_NO_KEY; }
void *createSample(void *) { return nullptr; }

TEST(TypePluginRecord, UnkeyedRecordLeavesOptionalSlotsEmptyAndCopyShares)
{
    auto *plugin = static_cast<PRESTypePlugin *>(calloc(1, sizeof(PRESTypePlugin)));
    ASSERT_NE(plugin, nullptr);
    static const char kName[] = "DDS::Monitoring::Event";
    int typeCodeStandIn = 0;
    plugin->createSample = createSample;
    plugin->getKeyKind = keyKindNone;
    plugin->typeCode = reinterpret_cast<ORXCdrTypeCode *>(&typeCodeStandIn);
    plugin->endpointTypeName = kName;
    plugin->typePluginKind = PRES_TYPEPLUGIN_KIND_DEFAULT;
    plugin->typePluginVersion = PRES_TYPEPLUGIN_VERSION;
    int user = 0;
    PRESTypePlugin_setUserData(plugin, &user);

    EXPECT_EQ(plugin->getKey, nullptr);
    EXPECT_EQ(plugin->returnKey, nullptr);
    EXPECT_EQ(plugin->instanceToKey, nullptr);
    EXPECT_EQ(plugin->keyToInstance, nullptr);
    EXPECT_EQ(plugin->getSerializedSampleMinSize, nullptr);
    EXPECT_EQ(plugin->serializedSampleToKey, nullptr);
    EXPECT_EQ(plugin->reserved15, nullptr);
    EXPECT_EQ(plugin->reservedOption, 0);

    PRESTypePlugin copy;
    std::memset(&copy, 0xA5, sizeof(copy));
    PRESTypePlugin_copy(&copy, plugin);
    EXPECT_EQ(std::memcmp(&copy, plugin, sizeof(copy)), 0);
    EXPECT_EQ(PRESTypePlugin_getEndpointTypeName(&copy), kName); /* shared, not duplicated */
    EXPECT_EQ(copy.typeCode, plugin->typeCode);
    EXPECT_EQ(PRESTypePlugin_getUserData(&copy), &user);
    EXPECT_EQ(copy.typePluginKind, 0x561234);
    EXPECT_EQ(copy.typePluginVersion, 2);
    free(plugin);
}

TEST(TypePluginRecord, KindsAndEncapsulationNames)
{
    EXPECT_EQ(PRES_TYPEPLUGIN_KIND_JAVA, ('J' << 24) | ('A' << 16) | ('V' << 8) | 'A');
    EXPECT_EQ(PRES_TYPEPLUGIN_KIND_DYNAMIC, ('D' << 16) | ('Y' << 8) | 'N');
    EXPECT_EQ(PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR_NATIVE, 1u);
    const char *const expected[] = {"CDR_BE",  "CDR_LE",  "PL_CDR_BE", "PL_CDR_LE", nullptr,      nullptr,
                                    "CDR2_BE", "CDR2_LE", "D_CDR2_BE", "D_CDR2_LE", "PL_CDR2_BE", "PL_CDR2_LE"};
    for (uint16_t id = 0; id < 12; ++id) {
        const std::string name = PRESTypePlugin_getEncapsulationIdName(id);
        EXPECT_EQ(name, expected[id] ? expected[id] : "Unknown Encapsulation ID") << id;
    }
    EXPECT_STREQ(PRESTypePlugin_getEncapsulationIdName(12), "Unknown Encapsulation ID");
    EXPECT_STREQ(PRESTypePlugin_getEncapsulationIdName(0xFFFF), "Unknown Encapsulation ID");
}

TEST(TypePluginAttributes, LookupIsExactAndFirstMatchWins)
{
    Attributes attrs({{"a.b", "first"}, {"a.bc", "prefix"}, {"a.b", "second"}, {"A.B", "case"}});
    EXPECT_EQ(PRESTypePluginAttributeListHelper_getLength(attrs.list()), 4u);
    EXPECT_EQ(PRESTypePluginAttributeListHelper_getPropertyArray(attrs.list()), attrs.list()->properties);
    EXPECT_STREQ(PRESTypePluginAttributeListHelper_getPropertyValue(attrs.list(), "a.b"), "first");
    EXPECT_EQ(PRESTypePluginAttributeListHelper_getPropertyValue(attrs.list(), "a.b"),
              attrs.list()->properties[0].value); /* as stored, no copy */
    EXPECT_STREQ(PRESTypePluginAttributeListHelper_getPropertyValue(attrs.list(), "A.B"), "case");
    EXPECT_EQ(PRESTypePluginAttributeListHelper_getPropertyValue(attrs.list(), "a"), nullptr);
    Attributes empty{};
    EXPECT_EQ(PRESTypePluginAttributeListHelper_getPropertyValue(empty.list(), "a.b"), nullptr);
}

TEST(TypePluginAttributes, BooleanWords)
{
    struct Case {
        const char *value;
        int32_t status;
        int32_t result; /* 7: untouched */
    };
    const Case cases[] = {{"YES", 0, 1}, {"true", 0, 1}, {"True", 0, 1}, {"1", 0, 1},    {"no", 0, 0}, {"FALSE", 0, 0},
                          {"0", 0, 0},   {"on", 1, 7},   {"", 1, 7},     {"yes ", 1, 7}, {"01", 1, 7}};
    for (const Case &c : cases) {
        Attributes attrs({{"p", c.value}});
        int32_t result = 7;
        EXPECT_EQ(PRESTypePluginAttributeListHelper_getPropertyValueAsBool(&result, attrs.list(), "p"), c.status)
            << c.value;
        EXPECT_EQ(result, c.result) << c.value;
    }
    Attributes attrs({{"p", "yes"}});
    int32_t result = 7;
    EXPECT_EQ(PRESTypePluginAttributeListHelper_getPropertyValueAsBool(&result, attrs.list(), "q"), -1);
    EXPECT_EQ(result, 7);
}

TEST_F(TypePluginLogTest, IntegerValues)
{
    struct Case {
        const char *value;
        int32_t status;
        int32_t result; /* 7: untouched */
    };
    const Case cases[] = {{"LENGTH_UNLIMITED", 0, -1},
                          {"DDS_LENGTH_UNLIMITED", 0, -1},
                          {"length_unlimited", 1, 7},
                          {"0x10", 0, 16},
                          {"010", 0, 8},
                          {"-5", 0, -5},
                          {"12abc", 1, 7},
                          {"", 1, 7},
                          {"99999999999", 1, 7}};
    for (const Case &c : cases) {
        logtest::clearCaptured();
        Attributes attrs({{"p", c.value}});
        int32_t result = 7;
        EXPECT_EQ(PRESTypePluginAttributeListHelper_getPropertyValueAsInt(&result, attrs.list(), "p"), c.status)
            << c.value;
        EXPECT_EQ(result, c.result) << c.value;
        if (c.status == 1) {
            EXPECT_EQ(logtest::countLogged("failed numeric conversion from '" + std::string(c.value) + "'"), 1)
                << logtest::allLogged();
        } else {
            EXPECT_EQ(logtest::captured().size(), 0u) << logtest::allLogged();
        }
    }
    Attributes attrs({{"p", "3"}});
    int32_t result = 7;
    EXPECT_EQ(PRESTypePluginAttributeListHelper_getPropertyValueAsInt(&result, attrs.list(), "x"), -1);
    EXPECT_EQ(result, 7);
}

TEST(TypePluginSnapshotOrder, ComparesEightUnsignedWordsInOrder)
{
    uint32_t left[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint32_t right[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(PRESWriterHistoryDriver_compareSnapshotTopicQueryInfo(left, right), 0);
    right[7] = 0xFFFFFFFFu; /* unsigned: larger than 8 */
    EXPECT_EQ(PRESWriterHistoryDriver_compareSnapshotTopicQueryInfo(left, right), -1);
    EXPECT_EQ(PRESWriterHistoryDriver_compareSnapshotTopicQueryInfo(right, left), 1);
    left[0] = 2; /* the first differing word decides */
    EXPECT_EQ(PRESWriterHistoryDriver_compareSnapshotTopicQueryInfo(left, right), 1);
}

} // namespace
