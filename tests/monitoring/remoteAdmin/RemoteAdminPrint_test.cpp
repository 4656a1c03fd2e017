/* print_data of the remote-administration types: the heading, the null
 * sample, the enumeration's own rule, unions by their discriminator and
 * sequences element by element, compared with the text whole. */
#include <gtest/gtest.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "monitoring/remoteAdmin/RemoteAdminTestSupport.h"
#include "support/LogFixture.h"

namespace {

// Fixture whose tests print into the captured log and compare the text with what they expect. The
// expectations fix the layout: three spaces per indentation level, a heading line ending in a
// colon when a description is given, and members one level below it.
class RemoteAdminPrint : public logtest::LogFixture {
protected:
    // Clearing first keeps the text of an earlier print in the same test out of the result, so one
    // test can compare several prints whole.
    static std::string printed(const std::function<void()> &print)
    {
        logtest::clearCaptured();
        print();
        return logtest::allLogged();
    }
};

TEST_F(RemoteAdminPrint, HeadingsAndNullSamples)
{
    // A null description at level 0 still ends its heading line, hence the leading newline before
    // the zeroed dummy octet.
    DDS_Monitoring_MonitoringService_subscribe_Out out{};
    EXPECT_EQ(
        printed([&] { DDS_Monitoring_MonitoringService_subscribe_OutPluginSupport_print_data(&out, nullptr, 0); }),
        "\n   dummy: 0x00\n");
    // Level 2 puts six spaces before the heading, while NULL below it starts at the margin.
    EXPECT_EQ(printed([] { DDS_Monitoring_MonitoringCommandErrorPluginSupport_print_data(nullptr, "error", 2); }),
              "      error:\nNULL\n");
    // The enumeration differs from the structures: without a description it writes no heading line
    // at all, and its value sits one level below the one passed, so level 1 gives six spaces.
    EXPECT_EQ(printed([] { DDS_Monitoring_ReturnCode_tPluginSupport_print_data(nullptr, nullptr, 1); }),
              "      NULL\n");
    // The value is printed as its number, 2 here, after the name of the type.
    DDS_Monitoring_ReturnCode_t code = DDS_MONITORING_COMMAND_INTERNAL_ERROR;
    EXPECT_EQ(printed([&] { DDS_Monitoring_ReturnCode_tPluginSupport_print_data(&code, "code", 0); }),
              "code:\n   DDS_Monitoring_ReturnCode_t: 2\n");
}

TEST_F(RemoteAdminPrint, StructuresUnionsAndSequences)
{
    DDS_Monitoring_MonitoringCommandError error;
    ASSERT_TRUE(DDS_Monitoring_MonitoringCommandError_initialize(&error));
    error.ret_code = DDS_MONITORING_COMMAND_NOT_IMPLEMENTED;
    DDS_String_replace(&error.error_message, "oops");
    // The nested enumeration adds its own heading: ret_code is at level 1, so its number lands at
    // level 2, behind six spaces.
    EXPECT_EQ(printed([&] { DDS_Monitoring_MonitoringCommandErrorPluginSupport_print_data(&error, "e", 0); }),
              "e:\n   ret_code:\n      DDS_Monitoring_ReturnCode_t: 1\n   error_message: \"oops\"\n");
    DDS_Monitoring_MonitoringCommandError_finalize(&error);

    // A freshly initialized union has discriminator 0, which selects the result branch, so that
    // branch is printed too.
    DDS_Monitoring_MonitoringService_subscribe_Result result;
    ASSERT_TRUE(DDS_Monitoring_MonitoringService_subscribe_Result_initialize(&result));
    EXPECT_EQ(
        printed([&] { DDS_Monitoring_MonitoringService_subscribe_ResultPluginSupport_print_data(&result, "r", 0); }),
        "r:\n   _d: 0\n   _u.result:\n      dummy: 0x00\n");
    // No branch has the label 5, so the printer stops after the discriminator.
    result._d = 5;
    EXPECT_EQ(
        printed([&] { DDS_Monitoring_MonitoringService_subscribe_ResultPluginSupport_print_data(&result, "r", 0); }),
        "r:\n   _d: 5\n");
    DDS_Monitoring_MonitoringService_subscribe_Result_finalize(&result);

    remoteadmintest::RequestSample request;
    // The same rule for a Call: 12345 is no command's label, so only the discriminator appears.
    request.value.data._d = 12345;
    EXPECT_EQ(
        printed([&] { DDS_Monitoring_MonitoringService_CallPluginSupport_print_data(&request.value.data, "c", 0); }),
        "c:\n   _d: 12345\n");

    DDS_Monitoring_ObservableSelector selector;
    ASSERT_TRUE(DDS_Monitoring_ObservableSelector_initialize(&selector));
    DDS_String_replace(&selector.resource_selector, "r");
    // The length has to be set before the writes, because the references to elements 0 and 1 exist
    // only within it.
    ASSERT_TRUE(DDS_UnsignedLongSeq_ensure_length(&selector.subscribe_observable_selector, 2, 2));
    *DDS_UnsignedLongSeq_get_reference(&selector.subscribe_observable_selector, 0) = 7;
    *DDS_UnsignedLongSeq_get_reference(&selector.subscribe_observable_selector, 1) = 8;
    // Elements of a primitive sequence repeat the member name with their index, one level below
    // the heading.
    EXPECT_EQ(printed([&] { DDS_Monitoring_ObservableSelectorPluginSupport_print_data(&selector, "o", 0); }),
              "o:\n   resource_selector: \"r\"\n   subscribe_observable_selector:\n"
              "      subscribe_observable_selector[0]: 7\n      subscribe_observable_selector[1]: 8\n");
    DDS_Monitoring_ObservableSelector_finalize(&selector);

    DDS_Monitoring_MonitoringService_pause_subscription_In in;
    ASSERT_TRUE(DDS_Monitoring_MonitoringService_pause_subscription_In_initialize(&in));
    // A string sequence prints differently from a primitive one: a line with a bare colon follows
    // the member's heading, and the elements below it carry the index without the name.
    ASSERT_TRUE(DDS_StringSeq_ensure_length(&in.resources, 1, 1));
    DDS_String_replace(DDS_StringSeq_get_reference(&in.resources, 0), "a");
    EXPECT_EQ(
        printed([&] { DDS_Monitoring_MonitoringService_pause_subscription_InPluginSupport_print_data(&in, "i", 0); }),
        "i:\n   resources:\n      :\n         [0]: \"a\"\n");
    DDS_Monitoring_MonitoringService_pause_subscription_In_finalize(&in);
}

TEST_F(RemoteAdminPrint, ALoggingGroupPrintsTheLinesOfItsArrayAlone)
{
    DDS_Monitoring_LoggingGroup group;
    ASSERT_TRUE(DDS_Monitoring_LoggingGroup_initialize(&group));
    DDS_String_replace(&group.application_selector, "a");
    // Three settings are present, yet the expected text ends at the heading of the array: neither
    // an element nor an index is printed.
    ASSERT_TRUE(DDS_Monitoring_LoggingSettingSeq_ensure_length(&group.logging_settings, 3, 3));
    EXPECT_EQ(printed([&] { DDS_Monitoring_LoggingGroupPluginSupport_print_data(&group, "g", 0); }),
              "g:\n   application_selector: \"a\"\n   logging_settings:\n");
    DDS_Monitoring_LoggingGroup_finalize(&group);
}

TEST_F(RemoteAdminPrint, TheRequestHeaderPrintsItsIdentityOctetByOctet)
{
    // Zeroing the header makes each octet not set below print as 0x00, so only the entity kind and
    // the exception code stand out.
    dds_rpc_ReplyHeader header{};
    header.relatedRequestId.writer_guid.entityId.entityKind = 0xC1;
    header.remoteEx = REMOTE_EX_INVALID_ARGUMENT;
    const std::string text = printed([&] { dds_rpc_ReplyHeaderPluginSupport_print_data(&header, "h", 0); });
    // Only chosen lines are searched for. Index 11 is the last octet of the twelve-octet GUID
    // prefix, so finding it shows that the loop reaches the end.
    EXPECT_NE(text.find("      writer_guid:\n"), std::string::npos) << text;
    EXPECT_NE(text.find("guidPrefix[11]: 0x00\n"), std::string::npos) << text;
    EXPECT_NE(text.find("entityKind: 0xc1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("   remoteEx:\n      dds_rpc_RemoteExceptionCode_t: 2\n"), std::string::npos) << text;
}

} // namespace
