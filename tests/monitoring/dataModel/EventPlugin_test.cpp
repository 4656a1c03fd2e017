/* The Event topic type's plug-in record and type support without a
 * participant: names, keyless record, the creator with parameters, the
 * writer's maximum size, a returned sample that loses its optional
 * members (in every branch of its union), and the text of a sample. */
#include <gtest/gtest.h>

#include <string.h>

#include "monitoring/dataModel/EventPlugin.h"
#include "pres/typePlugin/DefaultEndpointData.h"
#include "pres/typePlugin/InterpretedSlots.h"
#include "support/AttachedTypePlugin.h"

namespace {

TEST(EventTypeSupport, NamesAndNullArguments)
{
    EXPECT_STREQ(DDS_Monitoring_EventTypeSupport_get_type_name(), "DDS::Monitoring::Event");
    EXPECT_EQ(DDS_Monitoring_EventTypeSupport_get_typecode(), DDS_Monitoring_Event_get_typecode());
    EXPECT_EQ(DDS_Monitoring_EventTypeSupport_register_type(nullptr, DDS_MONITORING_EVENT_TYPE_NAME),
              DDS_RETCODE_ERROR);
    EXPECT_EQ(DDS_Monitoring_EventTypeSupport_copy_data(nullptr, nullptr), DDS_RETCODE_ERROR);
    EXPECT_STREQ(DDS_MONITORING_EVENT_TOPIC_NAME, "DCPSEventStatusMonitoring");
}

/* Keyless, the core's kind tag and version, interpreted serialization. */
TEST(EventTopicPlugin, RecordIsKeyless)
{
    PRESTypePlugin *p = DDS_Monitoring_EventPlugin_new();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->typePluginKind, 0x561234);
    EXPECT_EQ(p->typePluginVersion, 2);
    EXPECT_STREQ(p->endpointTypeName, "DDS::Monitoring::Event");
    EXPECT_EQ(p->typeCode, DDS_Monitoring_Event_get_typecode());
    EXPECT_EQ(p->getKeyKind(), 0);
    EXPECT_EQ(p->serialize, PRESTypePlugin_interpretedSerialize);
    EXPECT_EQ(p->getSerializedSampleSize, PRESTypePlugin_interpretedGetSerializedSampleSize);
    EXPECT_EQ(p->instanceToKeyHash, nullptr);
    EXPECT_EQ(p->serializeKey, nullptr);
    EXPECT_EQ(p->getKey, nullptr);
    DDS_Monitoring_EventPlugin_delete(p);
}

/* The creator with parameters starts with every optional member absent
 * under the library's defaults, and frees what it made. */
TEST(EventTopicPlugin, CreatedSampleStartsEmpty)
{
    const TypeAllocationParams defaults = DDS_TYPE_ALLOCATION_PARAMS_DEFAULT;
    DDS_Monitoring_Event *e = DDS_Monitoring_EventPluginSupport_create_data_w_params(&defaults);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->value._d, 0);
    EXPECT_EQ(e->value._u.application.resource_update, nullptr);
    EXPECT_EQ(e->value._u.data_writer.dds_guid, nullptr);
    const TypeDeallocationParams release = DDS_TYPE_DEALLOCATION_PARAMS_DEFAULT;
    DDS_Monitoring_EventPluginSupport_destroy_data_w_params(e, &release);
}

/* An optional member whose type is an alias of a string (topic_name, an
 * ObjectName) is held as the string's own pointer: the text shows the
 * string when present and null when absent. */
TEST(EventTopicPlugin, TextShowsAnOptionalAliasOfAString)
{
    const TypeAllocationParams defaults = DDS_TYPE_ALLOCATION_PARAMS_DEFAULT;
    DDS_Monitoring_Event *e = DDS_Monitoring_EventPluginSupport_create_data_w_params(&defaults);
    ASSERT_NE(e, nullptr);
    e->value._d = 0x87D172C; /* a data writer */
    e->value._u.data_writer.topic_name = DDS_String_dup("a monitored topic");
    const DDS_PrintFormatProperty property{DDS_DEFAULT_PRINT_FORMAT, 0, 0, 0};
    char text[4096];
    uint32_t size = sizeof(text);
    ASSERT_EQ(DDS_Monitoring_EventPlugin_data_to_string(e, text, &size, &property), DDS_RETCODE_OK);
    EXPECT_NE(strstr(text, "topic_name: \"a monitored topic\""), nullptr) << text;
    EXPECT_NE(strstr(text, "registered_type_name: null"), nullptr) << text;
    const TypeDeallocationParams release = {1, 1};
    DDS_Monitoring_EventPluginSupport_destroy_data_w_params(e, &release);
}

/* The writer's endpoint records the unbounded maximum (the Event holds
 * unbounded sequences); a reader's records none. */
TEST(EventTopicPlugin, WriterAttachRecordsTheUnboundedMaximum)
{
    typeplugintest::AttachedTypePlugin writer(DDS_Monitoring_EventPlugin_new, DDS_Monitoring_EventPlugin_delete,
                                              PRES_TYPEPLUGIN_ENDPOINT_KIND_WRITER);
    ASSERT_NE(writer.endpoint(), nullptr);
    EXPECT_EQ(static_cast<PRESTypePluginDefaultEndpointData *>(writer.endpoint())->interpreter.serializedSampleMaxSize,
              0x7FFFFBFFu);
    typeplugintest::AttachedTypePlugin reader(DDS_Monitoring_EventPlugin_new, DDS_Monitoring_EventPlugin_delete,
                                              PRES_TYPEPLUGIN_ENDPOINT_KIND_READER);
    ASSERT_NE(reader.endpoint(), nullptr);
    EXPECT_EQ(static_cast<PRESTypePluginDefaultEndpointData *>(reader.endpoint())->interpreter.serializedSampleMaxSize,
              0u);
}

/* A sample back in the pool keeps no optional member, also in a branch its
 * discriminator no longer selects. */
TEST(EventTopicPlugin, ReturnedSampleLosesItsOptionalMembers)
{
    typeplugintest::AttachedTypePlugin reader(DDS_Monitoring_EventPlugin_new, DDS_Monitoring_EventPlugin_delete);
    ASSERT_NE(reader.endpoint(), nullptr);
    PRESTypePlugin *p = reader.plugin();
    void *handle = nullptr;
    auto *sample = static_cast<DDS_Monitoring_Event *>(p->getSample(reader.endpoint(), &handle));
    ASSERT_NE(sample, nullptr);
    DDS_Monitoring_Event *source = DDS_Monitoring_EventPluginSupport_create_data();
    ASSERT_NE(source, nullptr);
    source->value._d = 0xFD57636;
    source->value._u.application.hostname = DDS_String_alloc(255);
    strcpy(source->value._u.application.hostname, "host");
    ASSERT_EQ(p->copySample(reader.endpoint(), sample, source), 1);
    ASSERT_NE(sample->value._u.application.hostname, nullptr);
    sample->value._d = 0x5A96793;
    p->returnSample(reader.endpoint(), sample, handle);
    EXPECT_EQ(sample->value._u.application.hostname, nullptr);
    DDS_Monitoring_EventPluginSupport_destroy_data(source);
}

} // namespace
