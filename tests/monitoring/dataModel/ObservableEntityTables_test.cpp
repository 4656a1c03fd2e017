/* The TypeCodes of the observable entity types against their table
 * (TypeTableSupport.h says what a row checks), the resource-class words of
 * their blocks, the classification of every member, the class ids by the
 * hashed-id rule and the member ids that several types share. */
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <string>

#include "monitoring/dataModel/TypeTableSupport.h"

namespace {

using namespace typetables;

// clang-format off
const Row kObservableRows[] = {
    {"RegisteredType", Ext::MUTABLE, Ids::HASHED,
     "TypeIdentifierSerialized identifier; TypeIdentifierSerializedV1 identifier_v1; "
     "TypeObjectSerializedV1 type_object_v1; string registered_type_name; TypeObjectSerializedV2 type_object_v2"},
    {"Topic", Ext::MUTABLE, Ids::HASHED,
     "GUID_t dds_guid; ObjectName topic_name; string registered_type_name; TopicStatus status; TopicQos qos"},
    {"DataWriter", Ext::MUTABLE, Ids::HASHED,
     "GUID_t dds_guid; DataWriterStatus status; ObjectName topic_name; string registered_type_name; "
     "DataWriterQos qos; long max_sample_serialized_size; LocatorInfoList unicast_locators; "
     "EndpointTrustInfo trust_info"},
    {"Publisher", Ext::MUTABLE, Ids::HASHED, "GUID_t dds_guid; PublisherQos qos"},
    {"DataReader", Ext::MUTABLE, Ids::HASHED,
     "GUID_t dds_guid; DataReaderStatus status; ObjectName topic_name; string registered_type_name; "
     "DataReaderQos qos; LocatorInfoList unicast_locators; LocatorInfoList multicast_locators; "
     "ContentFilterProperty_t content_filter_property; EndpointTrustInfo trust_info"},
    {"Subscriber", Ext::MUTABLE, Ids::HASHED, "GUID_t dds_guid; SubscriberQos qos"},
    {"Participant", Ext::MUTABLE, Ids::HASHED,
     "GUID_t dds_guid; DomainId_t domain_id; ProductVersion_t product_version; string platform; SendStat send; "
     "ReceiveStat receive; TransportUtilization udpv4_usage; TransportUtilization udpv6_usage; "
     "DomainParticipantQos qos; ProtocolInfo rtps_protocol_info; ulong dds_builtin_endpoints; "
     "LocatorInfoList metatraffic_unicast_locators; LocatorInfoList metatraffic_multicast_locators; "
     "LocatorInfoList default_unicast_locators; TransportInfoList transport_info; "
     "ParticipantTrustInfo trust_info; ulong vendor_builtin_endpoints; ulong available_builtin_endpoints_ext"},
    {"Application", Ext::MUTABLE, Ids::HASHED,
     "string hostname; ulonglong process_id; HostPlatformResources host_resources; "
     "HostPlatformUtilization host_utilization; ProcessPlatformUtilization process_utilization; "
     "LoggingConfig logging; LabelList labels"},
};
// clang-format on

TEST(ObservableEntityTables, EveryTypeMatchesItsTableInTheOrderOfTheList)
{
    for (const Row &row : kObservableRows) checkRow(row);
#define OBSERVABLE_TYPE_NAME(SHAPE, T) T##_get_typecode()->name,
    const char *listed[] = {DDS_Monitoring_OBSERVABLE_ENTITY_TYPES(OBSERVABLE_TYPE_NAME)};
#undef OBSERVABLE_TYPE_NAME
    ASSERT_EQ(sizeof(listed) / sizeof(listed[0]), sizeof(kObservableRows) / sizeof(kObservableRows[0]));
    for (size_t i = 0; i < sizeof(listed) / sizeof(listed[0]); ++i) {
        EXPECT_EQ(std::string(listed[i]), fullName(kObservableRows[i].name));
    }
}

/* Class name, owner, the root-class and resource-class flags, and the
 * class id the hashed class name gives. */
TEST(ObservableEntityTables, BlocksCarryTheirClassAndOwner)
{
    struct Case {
        ORXCdrTypeCode *(*typeCode)();
        const char *className;
        const char *owner;
        uint32_t classId;
    };
    const Case cases[] = {
        {&DDS_Monitoring_RegisteredType_get_typecode, "type", "domain_participant", 0x2CC9D59u},
        {&DDS_Monitoring_Topic_get_typecode, "topic", "domain_participant", 0xC689B9Du},
        {&DDS_Monitoring_DataWriter_get_typecode, "data_writer", "publisher", 0x87D172Cu},
        {&DDS_Monitoring_Publisher_get_typecode, "publisher", "domain_participant", 0x6EDAD52u},
        {&DDS_Monitoring_DataReader_get_typecode, "data_reader", "subscriber", 0xAB57F51u},
        {&DDS_Monitoring_Subscriber_get_typecode, "subscriber", "domain_participant", 0x5A96793u},
        {&DDS_Monitoring_Participant_get_typecode, "domain_participant", "application", 0x5EA8ECBu},
        {&DDS_Monitoring_Application_get_typecode, "application", nullptr, 0xFD57636u},
    };
    for (const Case &c : cases) {
        const ORXCdrTypeCode *tc = c.typeCode();
        SCOPED_TRACE(tc->name);
        const ORXXCdrTypeCodeAnnotations &a = tc->annotations;
        EXPECT_STREQ(a.auxText1, c.className);
        if (c.owner == nullptr) {
            EXPECT_EQ(a.auxText2, nullptr);
        } else {
            EXPECT_STREQ(a.auxText2, c.owner);
        }
        EXPECT_EQ(a.auxFlag2, c.owner == nullptr ? 1u : 0u) << "only the application is a root class";
        EXPECT_EQ(a.auxFlag3, 1u);
        EXPECT_EQ(settingsOf(a), "- 2/0") << "the classification word unset";
        EXPECT_EQ(a.isNested, 1u);
        EXPECT_EQ(hashedId(c.className), c.classId);
    }
    /* No other type names a class. */
    EXPECT_EQ(DDS_Monitoring_TopicQos_get_typecode()->annotations.auxText1, nullptr);
    EXPECT_EQ(DDS_Monitoring_TopicQos_get_typecode()->annotations.auxFlag3, 0u);
}

/* Identity and configuration members (primitives, strings, aliases) carry
 * classification 1, structure members 2, each with its flag set. */
TEST(ObservableEntityTables, EveryMemberCarriesItsClassification)
{
    for (const Row &row : kObservableRows) {
        const ORXCdrTypeCode *tc = coretypes::coreTypeNamed(fullName(row.name).c_str())->typeCode();
        for (uint32_t i = 0; i < tc->memberCount; ++i) {
            const ORXCdrTypeCodeMember &m = tc->members[i];
            const bool structure = ORXXCdrTypeCode_kindOf(m.type) == ORX_CDR_TK_STRUCT;
            EXPECT_EQ(settingsOf(m.annotations), structure ? "- 2/1" : "- 1/1") << row.name << "." << m.name;
        }
    }
}

TEST(ObservableEntityTables, SharedMemberNamesHaveOneIdEverywhere)
{
    struct Case {
        const char *member;
        uint32_t id;
    };
    const Case cases[] = {{"dds_guid", 0x535A4C3u},
                          {"qos", 0xEE014C5u},
                          {"status", 0x444CB9Au},
                          {"topic_name", 0x52466EBu},
                          {"registered_type_name", 0xB60E05Bu},
                          {"trust_info", 0x5179ADAu},
                          {"unicast_locators", 0x1A82911u},
                          {"metatraffic_unicast_locators", 0x068CE13u},
                          {"process_id", 0x87ECFC9u},
                          {"logging", 0x5228AADu},
                          {"labels", 0xFCFCE42u}};
    for (const Case &c : cases) {
        uint32_t seen = 0;
        for (const Row &row : kObservableRows) {
            const ORXCdrTypeCode *tc = coretypes::coreTypeNamed(fullName(row.name).c_str())->typeCode();
            for (uint32_t i = 0; i < tc->memberCount; ++i) {
                if (strcmp(tc->members[i].name, c.member) != 0) continue;
                EXPECT_EQ(tc->members[i].id, c.id) << row.name << "." << c.member;
                ++seen;
            }
        }
        EXPECT_GE(seen, 1u) << c.member;
    }
}

/* Initialized with memory: empty strings, a zero GUID, zero numbers; a
 * copy into another initialized sample succeeds and is equal. */
TEST(ObservableEntityTables, InitializedSamplesHoldEmptyValuesAndCopy)
{
    DDS_Monitoring_DataWriter a;
    DDS_Monitoring_DataWriter b;
    ASSERT_EQ(DDS_Monitoring_DataWriter_initialize(&a), 1);
    ASSERT_EQ(DDS_Monitoring_DataWriter_initialize(&b), 1);
    const uint8_t zero[16] = {};
    EXPECT_EQ(memcmp(a.dds_guid, zero, sizeof(zero)), 0);
    ASSERT_NE(a.topic_name, nullptr);
    EXPECT_STREQ(a.topic_name, "");
    ASSERT_NE(a.registered_type_name, nullptr);
    EXPECT_STREQ(a.registered_type_name, "");
    EXPECT_EQ(a.max_sample_serialized_size, 0);
    a.max_sample_serialized_size = 65536;
    a.dds_guid[15] = 7;
    EXPECT_EQ(DDS_Monitoring_DataWriter_copy(&b, &a), 1);
    EXPECT_EQ(b.max_sample_serialized_size, 65536);
    EXPECT_EQ(b.dds_guid[15], 7);
    EXPECT_STREQ(b.topic_name, "");
    DDS_Monitoring_DataWriter_finalize(&a);
    DDS_Monitoring_DataWriter_finalize(&b);
}

/* The application's nested records copy with their owned sequences: a
 * logging configuration with settings is a copy of its own. */
TEST(ObservableEntityTables, ApplicationCopiesItsLoggingConfiguration)
{
    DDS_Monitoring_Application a;
    DDS_Monitoring_Application b;
    ASSERT_EQ(DDS_Monitoring_Application_initialize(&a), 1);
    ASSERT_EQ(DDS_Monitoring_Application_initialize(&b), 1);
    ASSERT_NE(a.hostname, nullptr);
    EXPECT_STREQ(a.hostname, "");
    EXPECT_EQ(a.process_id, 0u);
    EXPECT_EQ(DDS_Monitoring_LoggingSettingSeq_get_length(&a.logging.logging_collection), 0);
    a.process_id = 0xFFFFFFFFFFFFFFFFull;
    ASSERT_EQ(DDS_Monitoring_LoggingSettingSeq_ensure_length(&a.logging.logging_forwarding, 2, 2), 1);
    DDS_Monitoring_LoggingSettingSeq_get_reference(&a.logging.logging_forwarding, 1)->facility = 23;
    ASSERT_NE(DDS_String_replace(&a.hostname, "host-1"), nullptr);
    EXPECT_EQ(DDS_Monitoring_Application_copy(&b, &a), 1);
    DDS_Monitoring_Application_finalize(&a);
    EXPECT_EQ(b.process_id, 0xFFFFFFFFFFFFFFFFull);
    EXPECT_STREQ(b.hostname, "host-1");
    ASSERT_EQ(DDS_Monitoring_LoggingSettingSeq_get_length(&b.logging.logging_forwarding), 2);
    EXPECT_EQ(DDS_Monitoring_LoggingSettingSeq_get_reference(&b.logging.logging_forwarding, 1)->facility, 23);
    DDS_Monitoring_Application_finalize(&b);
}

} // namespace

const typetables::Table &typetables::observableEntityTable()
{
    static const Table table = {kObservableRows, sizeof(kObservableRows) / sizeof(kObservableRows[0]), nullptr, 0};
    return table;
}
