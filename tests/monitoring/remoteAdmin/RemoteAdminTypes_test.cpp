/* The remote-administration types through their operations: the RPC
 * headers as DDS-RPC gives them, the Request of every command initialised,
 * copied by its label and finalised, the Result, Return and Call copies by
 * discriminator, the instance name's bound and the creation refusal. */
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "monitoring/remoteAdmin/RemoteAdminTestSupport.h"
#include "support/LogFixture.h"
#include "support/TypeCodeSampleFill.h"

namespace {

using remoteadmintest::commands;
using remoteadmintest::ReplySample;
using remoteadmintest::RequestSample;

std::string memberNames(const ORXCdrTypeCode *tc)
{
    std::string names;
    for (uint32_t i = 0; i < tc->memberCount; ++i) {
        names += (i > 0 ? " " : "") + std::string(tc->members[i].name);
    }
    return names;
}

TEST(RpcHeaderTypes, FollowDdsRpc)
{
    EXPECT_STREQ(dds_rpc_RequestHeader_get_typecode()->name, "dds::rpc::RequestHeader");
    EXPECT_EQ(memberNames(dds_rpc_RequestHeader_get_typecode()), "requestId instanceName");
    EXPECT_EQ(memberNames(dds_rpc_ReplyHeader_get_typecode()), "relatedRequestId remoteEx");
    EXPECT_EQ(memberNames(dds_SampleIdentity_t_get_typecode()), "writer_guid sequence_number");
    EXPECT_EQ(memberNames(dds_GUID_t_get_typecode()), "guidPrefix entityId");
    EXPECT_EQ(memberNames(dds_EntityId_t_get_typecode()), "entityKey entityKind");
    EXPECT_EQ(memberNames(dds_SequenceNumber_t_get_typecode()), "high low");
    EXPECT_EQ(sizeof(dds_GUID_t), 16u);
    EXPECT_EQ(sizeof(dds_SampleIdentity_t), 24u);
    EXPECT_EQ(offsetof(dds_rpc_ReplyHeader, remoteEx), 24u);

    const ORXCdrTypeCode *codes = dds_rpc_RemoteExceptionCode_t_get_typecode();
    const std::vector<std::string> names = {"REMOTE_EX_OK",
                                            "REMOTE_EX_UNSUPPORTED",
                                            "REMOTE_EX_INVALID_ARGUMENT",
                                            "REMOTE_EX_OUT_OF_RESOURCES",
                                            "REMOTE_EX_UNKNOWN_OPERATION",
                                            "REMOTE_EX_UNKNOWN_EXCEPTION"};
    ASSERT_EQ(codes->memberCount, names.size());
    for (uint32_t i = 0; i < codes->memberCount; ++i) {
        EXPECT_EQ(codes->members[i].name, names[i]);
        EXPECT_EQ(codes->members[i].ordinal, (int32_t)i);
    }
    EXPECT_EQ(DDS_Monitoring_ReturnCode_t_get_typecode()->memberCount, 5u);
    EXPECT_EQ(DDS_MONITORING_COMMAND_RESPONSE_TIMEOUT_ERROR, 4);
}

/* The nested and autoid-hash flags of the TypeCodes: the four types of
 * the service are top level; the command error, In, Out, Request and Reply
 * carry the autoid flag with positional ids. */
TEST(RemoteAdminTypeCodes, CarryTheirNestedAndAutoidFlags)
{
    struct Row {
        const ORXCdrTypeCode *tc;
        uint32_t nested;
        uint32_t autoid;
    };
    const std::vector<Row> rows = {
        {DDS_Monitoring_MonitoringService_Request_get_typecode(), 0, 1},
        {DDS_Monitoring_MonitoringService_Reply_get_typecode(), 0, 1},
        {DDS_Monitoring_MonitoringService_Call_get_typecode(), 0, 0},
        {DDS_Monitoring_MonitoringService_Return_get_typecode(), 0, 0},
        {DDS_Monitoring_MonitoringCommandError_get_typecode(), 1, 1},
        {DDS_Monitoring_MonitoringService_subscribe_In_get_typecode(), 1, 1},
        {DDS_Monitoring_MonitoringService_subscribe_Out_get_typecode(), 1, 1},
        {DDS_Monitoring_MonitoringService_subscribe_Result_get_typecode(), 1, 0},
        {DDS_Monitoring_MetricSelector_get_typecode(), 1, 0},
        {dds_rpc_RequestHeader_get_typecode(), 1, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.tc->name);
        EXPECT_EQ(r.tc->annotations.isNested, r.nested);
        EXPECT_EQ(r.tc->annotations.isAutoidHash, r.autoid);
        EXPECT_EQ(r.tc->annotations.allowedRepresentationMask, 5u);
        EXPECT_EQ(r.tc->kind & (ORX_CDR_TYPE_FLAG_FINAL | ORX_CDR_TYPE_FLAG_MUTABLE), 0u);
        if (ORXXCdrTypeCode_kindOf(r.tc) == ORX_CDR_TK_STRUCT) {
            for (uint32_t i = 0; i < r.tc->memberCount; ++i) EXPECT_EQ(r.tc->members[i].id, i);
        }
    }
}

TEST(RpcHeaderTypes, TheInstanceNameCopiesUpToItsBound)
{
    dds_rpc_RequestHeader source;
    dds_rpc_RequestHeader destination;
    ASSERT_TRUE(dds_rpc_RequestHeader_initialize(&source));
    ASSERT_TRUE(dds_rpc_RequestHeader_initialize(&destination));
    const std::string fits(DDS_RPC_INSTANCE_NAME_MAX, 'a');
    strcpy(source.instanceName, fits.c_str());
    source.requestId.sequence_number.low = 7;
    EXPECT_TRUE(dds_rpc_RequestHeader_copy(&destination, &source));
    EXPECT_EQ(destination.instanceName, fits);
    EXPECT_EQ(destination.requestId.sequence_number.low, 7u);

    const std::string tooLong(DDS_RPC_INSTANCE_NAME_MAX + 1, 'b');
    char *bounded = source.instanceName;
    source.instanceName = const_cast<char *>(tooLong.c_str());
    EXPECT_FALSE(dds_rpc_RequestHeader_copy(&destination, &source));
    source.instanceName = bounded;
    dds_rpc_RequestHeader_finalize(&source);
    dds_rpc_RequestHeader_finalize(&destination);
    EXPECT_EQ(source.instanceName, nullptr);
}

/* For every command: a Request initialises, copies the branch its label
 * selects (the destination's other branches keep what they held) and
 * finalises, freeing the instance name whatever the discriminator. */
TEST(RemoteAdminRequest, EveryCommandInitialisesCopiesByLabelAndFinalises)
{
    for (size_t i = 0; i < commands().size(); ++i) {
        const remoteadmintest::Command &c = commands()[i];
        const remoteadmintest::Command &other = commands()[(i + 1) % commands().size()];
        SCOPED_TRACE(c.name);
        RequestSample source;
        EXPECT_EQ(source.value.data._d, 0);
        ASSERT_NE(source.value.header.instanceName, nullptr);
        EXPECT_STREQ(source.value.header.instanceName, "");
        source.value.data._d = c.label;
        ASSERT_TRUE(zephtest::fillSample(c.inTypeCode(), remoteadmintest::callBranch(source.value.data, c), 1));
        strcpy(source.value.header.instanceName, "source");

        RequestSample destination;
        ASSERT_TRUE(
            zephtest::fillSample(other.inTypeCode(), remoteadmintest::callBranch(destination.value.data, other), 2));
        RequestSample reference;
        ASSERT_TRUE(
            zephtest::fillSample(other.inTypeCode(), remoteadmintest::callBranch(reference.value.data, other), 2));

        ASSERT_TRUE(DDS_Monitoring_MonitoringService_Request_copy(&destination.value, &source.value));
        EXPECT_EQ(remoteadmintest::requestBytes(destination.value), remoteadmintest::requestBytes(source.value));
        ASSERT_TRUE(dds_rpc_RequestHeader_copy(&reference.value.header, &source.value.header));
        destination.value.data._d = other.label;
        reference.value.data._d = other.label;
        EXPECT_EQ(remoteadmintest::requestBytes(destination.value), remoteadmintest::requestBytes(reference.value));
    }
    DDS_Monitoring_MonitoringService_Request request;
    ASSERT_TRUE(DDS_Monitoring_MonitoringService_Request_initialize(&request));
    ASSERT_EQ(request.data._d, 0);
    DDS_Monitoring_MonitoringService_Request_finalize(&request);
    EXPECT_EQ(request.header.instanceName, nullptr);
}

TEST(RemoteAdminResult, CopiesTheBranchItsDiscriminatorSelects)
{
    DDS_Monitoring_MonitoringService_subscribe_Result source;
    DDS_Monitoring_MonitoringService_subscribe_Result destination;
    ASSERT_TRUE(DDS_Monitoring_MonitoringService_subscribe_Result_initialize(&source));
    ASSERT_TRUE(DDS_Monitoring_MonitoringService_subscribe_Result_initialize(&destination));
    EXPECT_EQ(source._d, 0);
    EXPECT_EQ(source._u.result.dummy, 0);
    EXPECT_STREQ(source._u.monitoringcommanderror_ex.error_message, "");
    EXPECT_EQ(DDS_Monitoring_MonitoringService_subscribe_Result_getDefaultDiscriminator(), 0);

    source._d = DDS_Monitoring_MONITORING_COMMAND_ERROR_LABEL;
    source._u.result.dummy = 9;
    source._u.monitoringcommanderror_ex.ret_code = DDS_MONITORING_COMMAND_NO_RESOURCE_FOUND_ERROR;
    DDS_String_replace(&source._u.monitoringcommanderror_ex.error_message, "none");
    destination._u.result.dummy = 4;
    ASSERT_TRUE(DDS_Monitoring_MonitoringService_subscribe_Result_copy(&destination, &source));
    EXPECT_EQ(destination._d, DDS_Monitoring_MONITORING_COMMAND_ERROR_LABEL);
    EXPECT_EQ(destination._u.monitoringcommanderror_ex.ret_code, DDS_MONITORING_COMMAND_NO_RESOURCE_FOUND_ERROR);
    EXPECT_STREQ(destination._u.monitoringcommanderror_ex.error_message, "none");
    EXPECT_EQ(destination._u.result.dummy, 4);

    source._d = 0;
    ASSERT_TRUE(DDS_Monitoring_MonitoringService_subscribe_Result_copy(&destination, &source));
    EXPECT_EQ(destination._u.result.dummy, 9);

    source._d = 5;
    source._u.result.dummy = 1;
    ASSERT_TRUE(DDS_Monitoring_MonitoringService_subscribe_Result_copy(&destination, &source));
    EXPECT_EQ(destination._d, 5);
    EXPECT_EQ(destination._u.result.dummy, 9);

    /* Finalised with the success label, the error message is freed all the same. */
    destination._d = 0;
    DDS_Monitoring_MonitoringService_subscribe_Result_finalize(&source);
    DDS_Monitoring_MonitoringService_subscribe_Result_finalize(&destination);
    EXPECT_EQ(destination._u.monitoringcommanderror_ex.error_message, nullptr);
}

TEST(RemoteAdminReturn, CopiesOnlyTheSelectedResult)
{
    ReplySample source;
    ReplySample destination;
    EXPECT_EQ(source.value.data._d, 0);
    EXPECT_EQ(source.value.data._u.remoteEx, 0);
    source.value.data._u.remoteEx = 3;
    ASSERT_TRUE(DDS_Monitoring_MonitoringService_Return_copy(&destination.value.data, &source.value.data));
    EXPECT_EQ(destination.value.data._u.remoteEx, 3);

    source.value.data._d = DDS_Monitoring_MonitoringService_pause_subscription_Hash;
    source.value.data._u.pause_subscription._d = DDS_Monitoring_MONITORING_COMMAND_ERROR_LABEL;
    DDS_String_replace(&source.value.data._u.pause_subscription._u.monitoringcommanderror_ex.error_message, "p");
    DDS_String_replace(&source.value.data._u.resume_subscription._u.monitoringcommanderror_ex.error_message, "r");
    destination.value.data._u.remoteEx = 11;
    ASSERT_TRUE(DDS_Monitoring_MonitoringService_Return_copy(&destination.value.data, &source.value.data));
    EXPECT_STREQ(destination.value.data._u.pause_subscription._u.monitoringcommanderror_ex.error_message, "p");
    EXPECT_STREQ(destination.value.data._u.resume_subscription._u.monitoringcommanderror_ex.error_message, "");
    EXPECT_EQ(destination.value.data._u.remoteEx, 11);

    source.value.header.remoteEx = REMOTE_EX_UNSUPPORTED;
    source.value.header.relatedRequestId.sequence_number.high = 2;
    ASSERT_TRUE(DDS_Monitoring_MonitoringService_Reply_copy(&destination.value, &source.value));
    EXPECT_EQ(destination.value.header.remoteEx, REMOTE_EX_UNSUPPORTED);
    EXPECT_EQ(destination.value.header.relatedRequestId.sequence_number.high, 2);
    EXPECT_FALSE(DDS_Monitoring_MonitoringService_Return_copy(nullptr, &source.value.data));
}

TEST(RemoteAdminCall, AFreshCallSelectsNoCommandAndAnUnknownLabelCopiesTheDiscriminatorOnly)
{
    RequestSample source;
    RequestSample destination;
    DDS_Monitoring_MonitoringService_Call &call = source.value.data;
    ASSERT_TRUE(zephtest::fillSample(commands()[4].inTypeCode(), remoteadmintest::callBranch(call, commands()[4]), 3));
    EXPECT_TRUE(DDS_Monitoring_MonitoringService_Call_copy(&destination.value.data, &call));
    EXPECT_EQ(destination.value.data._u.request_event_subscription_snapshot.LastReceivedEpoch, 0u);
    call._d = 12345;
    EXPECT_TRUE(DDS_Monitoring_MonitoringService_Call_copy(&destination.value.data, &call));
    EXPECT_EQ(destination.value.data._d, 12345);
    EXPECT_EQ(destination.value.data._u.request_event_subscription_snapshot.LastReceivedEpoch, 0u);

    call._d = DDS_Monitoring_MonitoringService_request_event_subscription_snapshot_Hash;
    EXPECT_TRUE(DDS_Monitoring_MonitoringService_Call_copy(&destination.value.data, &call));
    EXPECT_EQ(destination.value.data._u.request_event_subscription_snapshot.LastReceivedEpoch,
              call._u.request_event_subscription_snapshot.LastReceivedEpoch);
    EXPECT_NE(call._u.request_event_subscription_snapshot.LastReceivedEpoch, 0u);
}

class RemoteAdminCreate : public logtest::LogFixture {};

TEST_F(RemoteAdminCreate, WithoutAllocatingMemoryIsRefusedAndLogged)
{
    TypeAllocationParams p = DDS_TYPE_ALLOCATION_PARAMS_DEFAULT;
    p.allocate_memory = 0;
    EXPECT_EQ(DDS_Monitoring_MonitoringService_RequestPluginSupport_create_data_w_params(&p), nullptr);
    EXPECT_TRUE(logtest::logged("alloc_params->allocate_memory")) << logtest::allLogged();
    EXPECT_EQ(DDS_Monitoring_MonitoringService_RequestPluginSupport_create_data_w_params(nullptr), nullptr);
    p.allocate_memory = 1;
    DDS_Monitoring_MonitoringService_Request *r =
        DDS_Monitoring_MonitoringService_RequestPluginSupport_create_data_w_params(&p);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->header.instanceName, "");
    DDS_Monitoring_MonitoringService_RequestPluginSupport_destroy_data(r);
    DDS_Monitoring_MonitoringService_ReplyPluginSupport_destroy_data(nullptr);
}

} // namespace
