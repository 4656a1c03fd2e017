/* The logging types and their topic plug-ins without a participant: the
 * verbosity masks, Logging's optional sequences through copy, finalize
 * and deserialize, the pointer alias LogReference, the creators with
 * parameters, and the plug-in records and type support of Logging and
 * LoggingSetting (attach, maximum size, return of a sample). */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "monitoring/dataModel/LoggingTestSamples.h"
#include "pres/common/PropertyList.h"
#include "pres/typePlugin/DefaultEndpointData.h"
#include "pres/typePlugin/InterpretedSlots.h"
#include "support/AttachedTypePlugin.h"
#include "support/GeneratedFixtureType.h"
#include "support/LogFixture.h"
#include "xcdr/interpreter/Interpreter.h"

namespace {

using loggingtest::newLogging;
using loggingtest::textOf;

TEST(LoggingTypes, EachVerbosityAdmitsItsLevelAndEveryMoreSevereOne)
{
    struct Case {
        DDS_Monitoring_SyslogVerbosity verbosity;
        int32_t lowest; /* the least severe level admitted, -1 none */
    };
    const Case cases[] = {
        {DDS_Monitoring_SYSLOG_VERBOSITY_SILENT, -1},
        {DDS_Monitoring_SYSLOG_VERBOSITY_EMERGENCY, DDS_Monitoring_EMERGENCY_LEVEL},
        {DDS_Monitoring_SYSLOG_VERBOSITY_ALERT, DDS_Monitoring_ALERT_LEVEL},
        {DDS_Monitoring_SYSLOG_VERBOSITY_CRITICAL, DDS_Monitoring_CRITICAL_LEVEL},
        {DDS_Monitoring_SYSLOG_VERBOSITY_ERROR, DDS_Monitoring_ERROR_LEVEL},
        {DDS_Monitoring_SYSLOG_VERBOSITY_WARNING, DDS_Monitoring_WARNING_LEVEL},
        {DDS_Monitoring_SYSLOG_VERBOSITY_NOTICE, DDS_Monitoring_NOTICE_LEVEL},
        {DDS_Monitoring_SYSLOG_VERBOSITY_INFORMATIONAL, DDS_Monitoring_INFORMATIONAL_LEVEL},
        {DDS_Monitoring_SYSLOG_VERBOSITY_DEBUG, DDS_Monitoring_DEBUG_LEVEL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.verbosity);
        EXPECT_EQ((uint32_t)c.verbosity, (1u << (c.lowest + 1)) - 1u) << "2^(n+1) - 1";
        for (int32_t severity = -1; severity <= 8; ++severity) {
            const bool admitted = severity >= 0 && severity <= c.lowest;
            EXPECT_EQ(DDS_Monitoring_SyslogVerbosity_admits(c.verbosity, severity) != 0, admitted) << severity;
        }
    }
}

TEST(LoggingTypes, MessageStartsWithItsOptionalStringsAbsent)
{
    DDS_Monitoring_LoggingMessage *m = DDS_Monitoring_LoggingMessagePluginSupport_create_data();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->hostname, nullptr);
    EXPECT_EQ(m->hostip, nullptr);
    EXPECT_EQ(m->appname, nullptr);
    EXPECT_EQ(m->procid, nullptr);
    EXPECT_STREQ(m->msgid, "");
    EXPECT_STREQ(m->message, "");
    DDS_Monitoring_LoggingMessagePluginSupport_destroy_data(m);
}

/* Copies between an update and a snapshot sample: the destination ends
 * with the source's sequences, each reference with a message of its own. */
TEST(LoggingTypes, CopyFollowsTheSourcesOptionalSequences)
{
    DDS_Monitoring_Logging *update = newLogging(false, 3, 100);
    DDS_Monitoring_Logging *snapshot = newLogging(true, 2, 200);
    DDS_Monitoring_Logging *dst = DDS_Monitoring_LoggingPluginSupport_create_data();
    ASSERT_TRUE(update != nullptr && snapshot != nullptr && dst != nullptr);
    ASSERT_EQ(dst->update, nullptr);

    ASSERT_EQ(DDS_Monitoring_Logging_copy(dst, update), 1);
    ASSERT_NE(dst->update, nullptr);
    EXPECT_EQ(dst->snapshot, nullptr);
    ASSERT_EQ(DDS_Monitoring_LogReferenceSeq_get_length(dst->update), 3);
    for (int32_t i = 0; i < 3; ++i) {
        DDS_Monitoring_LoggingMessage *mine = *DDS_Monitoring_LogReferenceSeq_get_reference(dst->update, i);
        DDS_Monitoring_LoggingMessage *theirs = *DDS_Monitoring_LogReferenceSeq_get_reference(update->update, i);
        ASSERT_NE(mine, nullptr);
        EXPECT_NE(mine, theirs) << "a message of its own";
        EXPECT_EQ(mine->sn, theirs->sn);
    }
    EXPECT_EQ(textOf(dst), textOf(update));

    /* The snapshot has no update: the destination's goes, messages and all. */
    ASSERT_EQ(DDS_Monitoring_Logging_copy(dst, snapshot), 1);
    EXPECT_EQ(dst->update, nullptr);
    ASSERT_NE(dst->snapshot, nullptr);
    EXPECT_EQ(textOf(dst), textOf(snapshot));

    DDS_Monitoring_LoggingPluginSupport_destroy_data(dst);
    DDS_Monitoring_LoggingPluginSupport_destroy_data(update);
    DDS_Monitoring_LoggingPluginSupport_destroy_data(snapshot);
}

/* The same copies in the inline-memory form: an absent destination
 * sequence is made in the area (each reference with a message of its own
 * there), and a source without the sequence only sets the destination's
 * absent, its buffers staying with the area that goes as a whole. */
TEST(LoggingTypes, AreaCopyFollowsTheSourcesOptionalSequences)
{
    DDS_Monitoring_Logging *update = newLogging(false, 3, 100);
    DDS_Monitoring_Logging *snapshot = newLogging(true, 2, 200);
    ASSERT_TRUE(update != nullptr && snapshot != nullptr);
    VRAKInlineMemory *area = zephtest::newChainedArea(256);
    ASSERT_NE(area, nullptr);
    DDS_Monitoring_Logging dst;
    memset(&dst, 0, sizeof(dst));
    ASSERT_EQ(DDS_Monitoring_Logging_initialize_ex_w_memory_manager(&dst, area, 1, 1), 1);
    ASSERT_EQ(dst.update, nullptr);

    ASSERT_EQ(DDS_Monitoring_Logging_copy_w_memory_manager(&dst, area, update), 1);
    ASSERT_NE(dst.update, nullptr);
    EXPECT_EQ(dst.snapshot, nullptr);
    ASSERT_EQ(DDS_Monitoring_LogReferenceSeq_get_length(dst.update), 3);
    for (int32_t i = 0; i < 3; ++i) {
        DDS_Monitoring_LoggingMessage *mine = *DDS_Monitoring_LogReferenceSeq_get_reference(dst.update, i);
        ASSERT_NE(mine, nullptr);
        EXPECT_NE(mine, *DDS_Monitoring_LogReferenceSeq_get_reference(update->update, i)) << "a message of its own";
    }
    EXPECT_EQ(textOf(&dst), textOf(update));

    ASSERT_EQ(DDS_Monitoring_Logging_copy_w_memory_manager(&dst, area, snapshot), 1);
    EXPECT_EQ(dst.update, nullptr);
    ASSERT_NE(dst.snapshot, nullptr);
    EXPECT_EQ(textOf(&dst), textOf(snapshot));

    DDS_Monitoring_Logging_finalize_w_memory_manager(&dst);
    VRAKInlineMemory_delete(area);
    DDS_Monitoring_LoggingPluginSupport_destroy_data(update);
    DDS_Monitoring_LoggingPluginSupport_destroy_data(snapshot);
}

TEST(LoggingTypes, ReferenceCopyNeedsAMessageOnBothSides)
{
    DDS_Monitoring_LogReference *full = DDS_Monitoring_LogReferencePluginSupport_create_data();
    ASSERT_NE(full, nullptr);
    ASSERT_NE(*full, nullptr) << "create allocates the message";
    (*full)->sn = 7;
    DDS_Monitoring_LogReference empty = nullptr;
    EXPECT_EQ(DDS_Monitoring_LogReference_copy(full, &empty), 0);
    EXPECT_EQ((*full)->sn, 7u) << "nothing changed";
    EXPECT_EQ(DDS_Monitoring_LogReference_copy(&empty, full), 0);
    EXPECT_EQ(empty, nullptr);
    DDS_Monitoring_LogReference other = DDS_Monitoring_LoggingMessagePluginSupport_create_data();
    EXPECT_EQ(DDS_Monitoring_LogReference_copy(&other, full), 1);
    EXPECT_EQ(other->sn, 7u);
    DDS_Monitoring_LoggingMessagePluginSupport_destroy_data(other);
    DDS_Monitoring_LogReferencePluginSupport_destroy_data(full);
}

TEST(LoggingTypes, FinalizeWithoutDeleteOptionalMembersKeepsTheSequences)
{
    DDS_Monitoring_Logging *x = newLogging(false, 2, 1);
    ASSERT_NE(x, nullptr);
    DDS_Monitoring_LogReferenceSeq *update = x->update;
    const TypeDeallocationParams keep = {1, 0};
    DDS_Monitoring_Logging_finalize_w_params(x, &keep);
    EXPECT_EQ(x->update, update);
    DDS_Monitoring_Logging_finalize_optional_members(x, 1);
    EXPECT_EQ(x->update, nullptr);
    EXPECT_EQ(x->snapshot, nullptr);
    DDS_Monitoring_LoggingPluginSupport_destroy_data(x);
}

/* Reading into samples that hold optional members releases them first
 * (the sanitizer run sees a leak otherwise): a snapshot read into an
 * update sample leaves no update, a message without optional strings
 * read into one with them leaves none. */
TEST(LoggingTypes, DeserializeReleasesTheOptionalMembersFirst)
{
    DDS_Monitoring_Logging *snapshot = newLogging(true, 2, 5);
    DDS_Monitoring_Logging *into = newLogging(false, 4, 9);
    ASSERT_TRUE(snapshot != nullptr && into != nullptr);
    uint32_t size = 0;
    ASSERT_EQ(DDS_Monitoring_LoggingPlugin_serialize_to_cdr_buffer(nullptr, &size, snapshot), 1);
    std::vector<char> bytes(size);
    ASSERT_EQ(DDS_Monitoring_LoggingPlugin_serialize_to_cdr_buffer(bytes.data(), &size, snapshot), 1);
    ASSERT_EQ(DDS_Monitoring_LoggingPlugin_deserialize_from_cdr_buffer(into, bytes.data(), size), 1);
    EXPECT_EQ(into->update, nullptr);
    EXPECT_EQ(textOf(into), textOf(snapshot));

    DDS_Monitoring_LoggingMessage plain{};
    const TypeAllocationParams defaults = DDS_TYPE_ALLOCATION_PARAMS_DEFAULT;
    ASSERT_EQ(DDS_Monitoring_LoggingMessage_initialize_w_params(&plain, &defaults), 1);
    DDS_Monitoring_LoggingMessage *held = DDS_Monitoring_LoggingMessageSeq_get_reference(snapshot->snapshot, 0);
    ASSERT_NE(held->hostname, nullptr);
    ASSERT_EQ(DDS_Monitoring_LoggingMessagePlugin_serialize_to_cdr_buffer(nullptr, &size, &plain), 1);
    bytes.assign(size, 0);
    ASSERT_EQ(DDS_Monitoring_LoggingMessagePlugin_serialize_to_cdr_buffer(bytes.data(), &size, &plain), 1);
    ASSERT_EQ(DDS_Monitoring_LoggingMessagePlugin_deserialize_from_cdr_buffer(held, bytes.data(), size), 1);
    EXPECT_EQ(held->hostname, nullptr);
    EXPECT_EQ(held->procid, nullptr);
    DDS_Monitoring_LoggingMessage_finalize(&plain);
    DDS_Monitoring_LoggingPluginSupport_destroy_data(snapshot);
    DDS_Monitoring_LoggingPluginSupport_destroy_data(into);
}

/* Both representations, both sample shapes: what is read equals what was
 * written. */
TEST(LoggingTypes, UpdateAndSnapshotReadBackInBothRepresentations)
{
    for (const bool isSnapshot : {false, true}) {
        for (const DDS_DataRepresentationId_t r : {DDS_XCDR_DATA_REPRESENTATION, DDS_XCDR2_DATA_REPRESENTATION}) {
            SCOPED_TRACE(std::to_string(isSnapshot) + "/" + std::to_string(r));
            DDS_Monitoring_Logging *x = newLogging(isSnapshot, 3, 40);
            DDS_Monitoring_Logging *back = DDS_Monitoring_LoggingPluginSupport_create_data();
            uint32_t size = 0;
            ASSERT_EQ(DDS_Monitoring_LoggingTypeSupport_serialize_data_to_cdr_buffer_ex(nullptr, &size, x, r),
                      DDS_RETCODE_OK);
            std::vector<char> bytes(size);
            ASSERT_EQ(DDS_Monitoring_LoggingTypeSupport_serialize_data_to_cdr_buffer_ex(bytes.data(), &size, x, r),
                      DDS_RETCODE_OK);
            EXPECT_EQ(DDS_Monitoring_LoggingTypeSupport_deserialize_data_from_cdr_buffer(back, bytes.data(), size),
                      DDS_RETCODE_OK);
            EXPECT_EQ(textOf(back), textOf(x));
            EXPECT_EQ(DDS_Monitoring_LoggingTypeSupport_delete_data(back), DDS_RETCODE_OK);
            EXPECT_EQ(DDS_Monitoring_LoggingTypeSupport_delete_data(x), DDS_RETCODE_OK);
        }
    }
}

class LoggingCreators : public logtest::LogFixture {};

TEST_F(LoggingCreators, WithParamsRefusesParametersWithoutMemory)
{
    const TypeAllocationParams noMemory = {1, 1, 0};
    EXPECT_EQ(DDS_Monitoring_LoggingPluginSupport_create_data_w_params(nullptr), nullptr);
    EXPECT_EQ(logtest::countLogged("not assignable"), 0);
    EXPECT_EQ(DDS_Monitoring_LoggingPluginSupport_create_data_w_params(&noMemory), nullptr);
    EXPECT_EQ(DDS_Monitoring_LoggingSettingTypeSupport_create_data_w_params(&noMemory), nullptr);
    EXPECT_EQ(logtest::countLogged("types are not assignable: alloc_params->allocate_memory: false"), 2)
        << logtest::allLogged();
    EXPECT_TRUE(logtest::logged("DDS_Monitoring_LoggingPluginSupport_create_data_w_params"));
}

TEST(LoggingTypeSupport, NamesAndNullArguments)
{
    EXPECT_STREQ(DDS_Monitoring_LoggingTypeSupport_get_type_name(), "DDS::Monitoring::Logging");
    EXPECT_STREQ(DDS_Monitoring_LoggingSettingTypeSupport_get_type_name(), "DDS::Monitoring::LoggingSetting");
    EXPECT_EQ(DDS_Monitoring_LoggingTypeSupport_get_typecode(), DDS_Monitoring_Logging_get_typecode());
    EXPECT_EQ(DDS_Monitoring_LoggingTypeSupport_register_type(nullptr, "dds::monitoring::Logging"), DDS_RETCODE_ERROR);
    EXPECT_EQ(DDS_Monitoring_LoggingSettingTypeSupport_register_type(nullptr, "x"), DDS_RETCODE_ERROR);
    EXPECT_EQ(DDS_Monitoring_LoggingTypeSupport_initialize_data(nullptr), DDS_RETCODE_ERROR);
    EXPECT_EQ(DDS_Monitoring_LoggingTypeSupport_unregister_type(nullptr, "x"), DDS_RETCODE_ERROR);
    EXPECT_EQ(DDS_Monitoring_LoggingSettingTypeSupport_copy_data(nullptr, nullptr), DDS_RETCODE_ERROR);
    DDS_Monitoring_LoggingSetting a{DDS_Monitoring_SYSLOG_VERBOSITY_NOTICE, 23};
    DDS_Monitoring_LoggingSetting b{};
    EXPECT_EQ(DDS_Monitoring_LoggingSettingTypeSupport_copy_data(&b, &a), DDS_RETCODE_OK);
    EXPECT_EQ(b.verbosity, DDS_Monitoring_SYSLOG_VERBOSITY_NOTICE);
    EXPECT_EQ(b.facility, 23);
}

/* The record as the participant gets it: keyless, the kind tag and version
 * of the core's records, interpreted serialization, the type's TypeCode
 * and scoped name. */
TEST(LoggingTopicPlugin, RecordOfEachTopicType)
{
    struct Case {
        PRESTypePlugin *(*make)();
        void (*drop)(PRESTypePlugin *);
        const ORXCdrTypeCode *typeCode;
        const char *name;
    };
    const Case cases[] = {
        {DDS_Monitoring_LoggingPlugin_new, DDS_Monitoring_LoggingPlugin_delete, DDS_Monitoring_Logging_get_typecode(),
         "DDS::Monitoring::Logging"},
        {DDS_Monitoring_LoggingSettingPlugin_new, DDS_Monitoring_LoggingSettingPlugin_delete,
         DDS_Monitoring_LoggingSetting_get_typecode(), "DDS::Monitoring::LoggingSetting"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PRESTypePlugin *p = c.make();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->typePluginKind, 0x561234);
        EXPECT_EQ(p->typePluginVersion, 2);
        EXPECT_STREQ(p->endpointTypeName, c.name);
        EXPECT_EQ(p->typeCode, c.typeCode);
        EXPECT_EQ(p->getKeyKind(), 0);
        EXPECT_EQ(p->serialize, PRESTypePlugin_interpretedSerialize);
        EXPECT_NE(p->deserialize, nullptr);
        EXPECT_EQ(p->getSerializedSampleSize, PRESTypePlugin_interpretedGetSerializedSampleSize);
        EXPECT_NE(p->getBuffer, nullptr);
        EXPECT_EQ(p->instanceToKeyHash, nullptr);
        EXPECT_EQ(p->serializeKey, nullptr);
        EXPECT_EQ(p->getKey, nullptr);
        c.drop(p);
    }
}

/* The programs a participant attach asks for: key-only programs always,
 * XCDR2 and big-endian (generation flags 2 and 4) off for the monitoring
 * library's own participant, whose property must read true. */
TEST(LoggingTopicPlugin, MonitoringParticipantGetsLittleEndianXcdr1Programs)
{
    struct Case {
        const char *value; /* null: no property */
        bool monitoring;
    };
    const Case cases[] = {{nullptr, false}, {"true", true}, {"1", true},      {"YES", true},
                          {"false", false}, {"no", false},  {"maybe", false}, {"", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value != nullptr ? c.value : "(none)");
        PRESProperty property{};
        property.name = const_cast<char *>("orx.monitoring2.participant");
        property.value = const_cast<char *>(c.value != nullptr ? c.value : "");
        PRESTypePluginParticipantInfo info{};
        if (c.value != nullptr) {
            info.properties.length = 1;
            info.properties.properties = &property;
        }
        void *data = DDS_Monitoring_LoggingPlugin_on_participant_attached(nullptr, &info, 1, nullptr, nullptr);
        ASSERT_NE(data, nullptr);
        ORXXCdrInterpreterProgramsGenProperty expected;
        memset(&expected, 0, sizeof(expected));
        expected.wantXcdr1 = 1;
        expected.wantXcdr2 = c.monitoring ? 0 : 1;
        expected.wantLittleEndian = 1;
        expected.wantBigEndian = c.monitoring ? 0 : 1;
        expected.wantFullSample = expected.wantKeyOnly = 1;
        expected.resolveAliases = expected.enumsAsPrimitives = 1;
        expected.flattenPlainTypes = expected.flattenInSequences = 1;
        expected.pointerStride = 8;
        expected.unboundedSize = 0x7FFFFFFFu;
        EXPECT_EQ(static_cast<PRESTypePluginDefaultParticipantData *>(data)->programs,
                  DDS_TypeCodeFactory_assert_programs_in_global_list(
                      DDS_TypeCodeFactory_get_instance(), DDS_Monitoring_Logging_get_typecode(), &expected, 0x7F));
        ORXXCdrInterpreterPrograms *programs = static_cast<PRESTypePluginDefaultParticipantData *>(data)->programs;
        DDS_Monitoring_LoggingPlugin_on_participant_detached(data);
        /* The detach dropped the one reference the attach counted; the set
         * stays in the list. */
        EXPECT_EQ(DDS_TypeCodeFactory_remove_programs_from_global_list(DDS_TypeCodeFactory_get_instance(), programs),
                  DDS_RETCODE_PRECONDITION_NOT_MET);
    }
}

/* A writer's endpoint records the unbounded maximum and has buffers; a
 * reader's has neither. */
TEST(LoggingTopicPlugin, WriterAttachRecordsTheUnboundedMaximum)
{
    typeplugintest::AttachedTypePlugin writer(DDS_Monitoring_LoggingPlugin_new, DDS_Monitoring_LoggingPlugin_delete,
                                              PRES_TYPEPLUGIN_ENDPOINT_KIND_WRITER);
    ASSERT_NE(writer.endpoint(), nullptr);
    auto *data = static_cast<PRESTypePluginDefaultEndpointData *>(writer.endpoint());
    EXPECT_EQ(data->interpreter.serializedSampleMaxSize, 0x7FFFFBFFu);
    typeplugintest::AttachedTypePlugin reader(DDS_Monitoring_LoggingPlugin_new, DDS_Monitoring_LoggingPlugin_delete,
                                              PRES_TYPEPLUGIN_ENDPOINT_KIND_READER);
    ASSERT_NE(reader.endpoint(), nullptr);
    EXPECT_EQ(static_cast<PRESTypePluginDefaultEndpointData *>(reader.endpoint())->interpreter.serializedSampleMaxSize,
              0u);
}

/* A sample back in the pool has no optional member left: the next one to
 * take it finds update and snapshot absent. */
TEST(LoggingTopicPlugin, ReturnedSampleLosesItsOptionalMembers)
{
    typeplugintest::AttachedTypePlugin reader(DDS_Monitoring_LoggingPlugin_new, DDS_Monitoring_LoggingPlugin_delete);
    ASSERT_NE(reader.endpoint(), nullptr);
    PRESTypePlugin *p = reader.plugin();
    void *handle = nullptr;
    auto *sample = static_cast<DDS_Monitoring_Logging *>(p->getSample(reader.endpoint(), &handle));
    ASSERT_NE(sample, nullptr);
    DDS_Monitoring_Logging *update = newLogging(false, 2, 3);
    ASSERT_EQ(p->copySample(reader.endpoint(), sample, update), 1);
    ASSERT_NE(sample->update, nullptr);
    p->returnSample(reader.endpoint(), sample, handle);
    EXPECT_EQ(sample->update, nullptr);
    EXPECT_EQ(sample->snapshot, nullptr);
    DDS_Monitoring_LoggingPluginSupport_destroy_data(update);
}

} // namespace

namespace {

/* A refused input leaves nothing of itself in the pool's sample: an
 * unknown enumerator read before the refusal is gone, so that a later
 * short sample (an appendable one without its last members) does not
 * carry it to the reader. */
TEST(LoggingTopicPlugin, RefusedInputLeavesTheSampleAsCreated)
{
    typeplugintest::AttachedTypePlugin reader(DDS_Monitoring_LoggingSettingPlugin_new,
                                              DDS_Monitoring_LoggingSettingPlugin_delete);
    ASSERT_NE(reader.endpoint(), nullptr);
    const uint8_t unknownEnumerator[] = {0, 1, 0, 0, 0x39, 0x30, 0, 0, 7};
    bool refused = false;
    int32_t left = -1;
    typeplugintest::deserializeCopy(
        reader, unknownEnumerator, sizeof(unknownEnumerator), [](void *, uint16_t) {},
        [&](void *sample) {
            refused = true;
            left = static_cast<DDS_Monitoring_LoggingSetting *>(sample)->verbosity;
        });
    EXPECT_TRUE(refused);
    EXPECT_EQ(left, DDS_Monitoring_SYSLOG_VERBOSITY_SILENT);
}

} // namespace
