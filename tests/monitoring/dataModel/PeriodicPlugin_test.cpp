/* The topic plug-in and type support of Periodic without a participant:
 * the record, the programs of a participant attach, the writer's maximum
 * size against the largest sample of every class, the return of a pooled
 * sample without its optional members, and the type support's names, null
 * arguments and size query. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "monitoring/dataModel/PeriodicPlugin.h"
#include "pres/common/PropertyList.h"
#include "pres/typePlugin/DefaultEndpointData.h"
#include "pres/typePlugin/InterpretedSlots.h"
#include "support/AttachedTypePlugin.h"
#include "support/TypeCodeSampleFill.h"
#include "xcdr/interpreter/Interpreter.h"

/* Named, so that the helpers of each file stay apart in a unity build. */
namespace periodicplugin {
namespace {

const TypeAllocationParams kWithOptionals = {1, 1, 1};

/* A heap Periodic of the class selected by `label`, every optional member
 * of that class present and filled. */
DDS_Monitoring_Periodic *fullPeriodic(int32_t label)
{
    DDS_Monitoring_Periodic *p = DDS_Monitoring_PeriodicTypeSupport_create_data_w_params(&kWithOptionals);
    if (p == nullptr) return nullptr;
    const ORXCdrTypeCode *u = DDS_Monitoring_PeriodicUnion_get_typecode();
    for (uint32_t i = 0; i < u->memberCount; ++i) {
        if (u->members[i].label == label && !zephtest::fillSample(DDS_Monitoring_Periodic_get_typecode(), p, i + 7)) {
            DDS_Monitoring_PeriodicTypeSupport_delete_data(p);
            return nullptr;
        }
    }
    /* fillSample picks the branch by the seed; seed i + 7 gives the union
     * seed i + 8, which selects branch i. */
    return p;
}

const int32_t kLabels[] = {0x2CC9D59, 0xC689B9D, 0x87D172C, 0x6EDAD52, 0xAB57F51, 0x5A96793, 0x5EA8ECB, 0xFD57636};
/* The optional members of each class's structure, in the order above. */
const uint32_t kMembers[] = {0, 0, 8, 0, 6, 0, 39, 34};

/* The record as the participant gets it: keyless, the kind tag and version
 * of the core's records, interpreted serialization, the type's TypeCode
 * and scoped name. */
TEST(PeriodicTopicPlugin, RecordIsKeylessWithTheTypesNameAndTypeCode)
{
    PRESTypePlugin *p = DDS_Monitoring_PeriodicPlugin_new();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->typePluginKind, 0x561234);
    EXPECT_EQ(p->typePluginVersion, 2);
    EXPECT_STREQ(p->endpointTypeName, "DDS::Monitoring::Periodic");
    EXPECT_EQ(p->typeCode, DDS_Monitoring_Periodic_get_typecode());
    EXPECT_EQ(p->getKeyKind(), 0);
    EXPECT_EQ(DDS_Monitoring_PeriodicPlugin_get_key_kind(), 0);
    EXPECT_EQ(p->serialize, PRESTypePlugin_interpretedSerialize);
    EXPECT_EQ(p->getSerializedSampleSize, PRESTypePlugin_interpretedGetSerializedSampleSize);
    EXPECT_EQ(p->instanceToKeyHash, nullptr);
    EXPECT_EQ(p->serializeKey, nullptr);
    EXPECT_EQ(p->getKey, nullptr);
    DDS_Monitoring_PeriodicPlugin_delete(p);
    DDS_Monitoring_PeriodicPlugin_delete(nullptr);
}

/* XCDR2 and big-endian programs (generation flags 2 and 4) are left out
 * for the monitoring library's own participant only. */
TEST(PeriodicTopicPlugin, MonitoringParticipantGetsLittleEndianXcdr1Programs)
{
    for (const char *value : {static_cast<const char *>(nullptr), "true", "false", "maybe"}) {
        SCOPED_TRACE(value != nullptr ? value : "(none)");
        const bool monitoring = value != nullptr && strcmp(value, "true") == 0;
        PRESProperty property{};
        property.name = const_cast<char *>("orx.monitoring2.participant");
        property.value = const_cast<char *>(value != nullptr ? value : "");
        PRESTypePluginParticipantInfo info{};
        if (value != nullptr) {
            info.properties.length = 1;
            info.properties.properties = &property;
        }
        void *data = DDS_Monitoring_PeriodicPlugin_on_participant_attached(nullptr, &info, 1, nullptr, nullptr);
        ASSERT_NE(data, nullptr);
        ORXXCdrInterpreterProgramsGenProperty expected;
        memset(&expected, 0, sizeof(expected));
        expected.wantXcdr1 = expected.wantLittleEndian = 1;
        expected.wantXcdr2 = expected.wantBigEndian = monitoring ? 0 : 1;
        expected.wantFullSample = expected.wantKeyOnly = 1;
        expected.resolveAliases = expected.enumsAsPrimitives = 1;
        expected.flattenPlainTypes = expected.flattenInSequences = 1;
        expected.pointerStride = 8;
        expected.unboundedSize = 0x7FFFFFFFu;
        EXPECT_EQ(static_cast<PRESTypePluginDefaultParticipantData *>(data)->programs,
                  DDS_TypeCodeFactory_assert_programs_in_global_list(
                      DDS_TypeCodeFactory_get_instance(), DDS_Monitoring_Periodic_get_typecode(), &expected, 0x7F));
        ORXXCdrInterpreterPrograms *programs = static_cast<PRESTypePluginDefaultParticipantData *>(data)->programs;
        DDS_Monitoring_PeriodicPlugin_on_participant_detached(data);
        EXPECT_EQ(DDS_TypeCodeFactory_remove_programs_from_global_list(DDS_TypeCodeFactory_get_instance(), programs),
                  DDS_RETCODE_PRECONDITION_NOT_MET);
    }
}

/* Every optional member is bounded, so a writer's maximum is a number, at
 * least the size of the largest sample of every class; a reader's is
 * unset. */
TEST(PeriodicTopicPlugin, WriterMaximumHoldsTheLargestSampleOfEveryClass)
{
    typeplugintest::AttachedTypePlugin writer(DDS_Monitoring_PeriodicPlugin_new, DDS_Monitoring_PeriodicPlugin_delete,
                                              PRES_TYPEPLUGIN_ENDPOINT_KIND_WRITER);
    ASSERT_NE(writer.endpoint(), nullptr);
    const uint32_t maximum =
        static_cast<PRESTypePluginDefaultEndpointData *>(writer.endpoint())->interpreter.serializedSampleMaxSize;
    EXPECT_LT(maximum, 0x7FFFFBFFu);
    for (int32_t label : kLabels) {
        SCOPED_TRACE(label);
        DDS_Monitoring_Periodic *p = fullPeriodic(label);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->value._d, label);
        for (uint8_t representation : {0, 2}) {
            uint32_t size = 0;
            ASSERT_EQ(
                DDS_Monitoring_PeriodicTypeSupport_serialize_data_to_cdr_buffer_ex(nullptr, &size, p, representation),
                DDS_RETCODE_OK);
            EXPECT_LE(size, maximum);
        }
        DDS_Monitoring_PeriodicTypeSupport_delete_data(p);
    }
    typeplugintest::AttachedTypePlugin reader(DDS_Monitoring_PeriodicPlugin_new, DDS_Monitoring_PeriodicPlugin_delete,
                                              PRES_TYPEPLUGIN_ENDPOINT_KIND_READER);
    ASSERT_NE(reader.endpoint(), nullptr);
    EXPECT_EQ(static_cast<PRESTypePluginDefaultEndpointData *>(reader.endpoint())->interpreter.serializedSampleMaxSize,
              0u);
}

uint32_t presentMembers(const DDS_Monitoring_PeriodicUnion &u)
{
    uint32_t n = 0;
    auto count = [&n](const void *x, const ORXCdrTypeCode *tc) {
        for (uint32_t i = 0; i < tc->memberCount; ++i) {
            const size_t offset = tc->sampleAccessInfo->memberAccessInfos[i].offsets[0];
            n += *reinterpret_cast<void *const *>(static_cast<const char *>(x) + offset) != nullptr ? 1u : 0u;
        }
    };
    count(&u._u.data_writer, DDS_Monitoring_DataWriterPeriodic_get_typecode());
    count(&u._u.data_reader, DDS_Monitoring_DataReaderPeriodic_get_typecode());
    count(&u._u.domain_participant, DDS_Monitoring_ParticipantPeriodic_get_typecode());
    count(&u._u.application, DDS_Monitoring_ApplicationPeriodic_get_typecode());
    return n;
}

/* A sample back in the pool keeps no optional member of any class; a
 * placeholder class has nothing to release. */
TEST(PeriodicTopicPlugin, ReturnedSampleLosesItsOptionalMembers)
{
    typeplugintest::AttachedTypePlugin reader(DDS_Monitoring_PeriodicPlugin_new, DDS_Monitoring_PeriodicPlugin_delete);
    ASSERT_NE(reader.endpoint(), nullptr);
    PRESTypePlugin *plugin = reader.plugin();
    for (size_t c = 0; c < sizeof(kLabels) / sizeof(kLabels[0]); ++c) {
        const int32_t label = kLabels[c];
        SCOPED_TRACE(label);
        void *handle = nullptr;
        auto *sample = static_cast<DDS_Monitoring_Periodic *>(plugin->getSample(reader.endpoint(), &handle));
        ASSERT_NE(sample, nullptr);
        EXPECT_EQ(presentMembers(sample->value), 0u) << "a pool sample starts without optional members";
        DDS_Monitoring_Periodic *full = fullPeriodic(label);
        ASSERT_NE(full, nullptr);
        ASSERT_EQ(plugin->copySample(reader.endpoint(), sample, full), 1);
        EXPECT_EQ(memcmp(sample->resource_guid, full->resource_guid, 16), 0);
        EXPECT_EQ(presentMembers(sample->value), kMembers[c]) << "the copy takes the selected branch only";
        plugin->returnSample(reader.endpoint(), sample, handle);
        EXPECT_EQ(presentMembers(sample->value), 0u);
        DDS_Monitoring_PeriodicTypeSupport_delete_data(full);
    }
    EXPECT_EQ(DDS_Monitoring_PeriodicPlugin_copy_sample(nullptr, nullptr, nullptr), 0);
    DDS_Monitoring_PeriodicPlugin_finalize_optional_members(nullptr, nullptr, 1);
}

TEST(PeriodicTypeSupport, NamesNullArgumentsAndTheSizeQuery)
{
    EXPECT_STREQ(DDS_Monitoring_PeriodicTypeSupport_get_type_name(), "DDS::Monitoring::Periodic");
    EXPECT_EQ(DDS_Monitoring_PeriodicTypeSupport_get_typecode(), DDS_Monitoring_Periodic_get_typecode());
    EXPECT_EQ(DDS_Monitoring_PeriodicTypeSupport_register_type(nullptr, DDS_MONITORING_PERIODIC_TYPE_NAME),
              DDS_RETCODE_ERROR);
    EXPECT_EQ(DDS_Monitoring_PeriodicTypeSupport_unregister_type(nullptr, DDS_MONITORING_PERIODIC_TYPE_NAME),
              DDS_RETCODE_ERROR);
    EXPECT_EQ(DDS_Monitoring_PeriodicTypeSupport_initialize_data(nullptr), DDS_RETCODE_ERROR);
    EXPECT_EQ(DDS_Monitoring_PeriodicTypeSupport_delete_data(nullptr), DDS_RETCODE_OK);
    DDS_Monitoring_Periodic untouched;
    memset(&untouched, 0x6B, sizeof(untouched));
    EXPECT_EQ(DDS_Monitoring_PeriodicTypeSupport_initialize_data_w_params(&untouched, nullptr), DDS_RETCODE_ERROR);
    EXPECT_EQ(untouched.resource_guid[0], 0x6B);

    DDS_Monitoring_Periodic *p = fullPeriodic(0x5EA8ECB);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(DDS_Monitoring_PeriodicTypeSupport_copy_data(p, nullptr), DDS_RETCODE_ERROR);
    uint32_t size = 0;
    ASSERT_EQ(DDS_Monitoring_PeriodicTypeSupport_serialize_data_to_cdr_buffer(nullptr, &size, p), DDS_RETCODE_OK);
    std::vector<char> buffer(size);
    uint32_t length = size;
    ASSERT_EQ(DDS_Monitoring_PeriodicTypeSupport_serialize_data_to_cdr_buffer(buffer.data(), &length, p),
              DDS_RETCODE_OK);
    EXPECT_EQ(length, size) << "the query gives the exact size, header included";
    DDS_Monitoring_Periodic *back = DDS_Monitoring_PeriodicTypeSupport_create_data();
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(DDS_Monitoring_PeriodicTypeSupport_deserialize_data_from_cdr_buffer(back, buffer.data(), length),
              DDS_RETCODE_OK);
    EXPECT_EQ(back->value._d, 0x5EA8ECB);
    EXPECT_EQ(presentMembers(back->value), 39u);
    DDS_Monitoring_PeriodicTypeSupport_delete_data(back);
    DDS_Monitoring_PeriodicTypeSupport_delete_data(p);
}

} // namespace
} // namespace periodicplugin
