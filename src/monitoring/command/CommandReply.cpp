/* The replies of the command dispatcher: the outcome written into a
 * command's Result union, the reply sample on the service-request writer,
 * the wait for its acknowledgement and the dispose of the request
 * instance. No state; the writer's operations may run on any thread. */
#include <stddef.h>
#include <string.h>

#include "log/common/LogTemplates.h"
#include "monitoring/command/Command_impl.h"
#include "monitoring/remoteAdmin/MonitoringCommandHelper.h"

namespace zeph::monitoring::detail {
namespace {

using AnyResult = DDS_Monitoring_MonitoringService_set_metric_subscription_state_Result;

#define ORX_MONITORING_COMMAND_SAME_RESULT(X, CMD, LABEL)                                                              \
    static_assert(sizeof(DDS_Monitoring_MonitoringService_##CMD##_Result) == sizeof(AnyResult) &&                      \
                      offsetof(DDS_Monitoring_MonitoringService_##CMD##_Result, _u.monitoringcommanderror_ex) ==       \
                          offsetof(AnyResult, _u.monitoringcommanderror_ex),                                           \
                  "every Result union has one layout");
DDS_Monitoring_COMMANDS(ORX_MONITORING_COMMAND_SAME_RESULT, _)
#undef ORX_MONITORING_COMMAND_SAME_RESULT

    /* A service-request sample with service id 5 for the identity; the body
 * is the caller's to fill. */
    DDS_ServiceRequest replySample(const ORX_MonitoringCommandReplyIdentity &id)
{
    DDS_ServiceRequest sample = DDS_SERVICE_REQUEST_DEFAULT;
    sample.service_id = DDS_MONITORING_SERVICE_REPLY_ID;
    sample.instance_id = id.instance_id;
    return sample;
}

DDS_WriteParams_t replyParams(const ORX_MonitoringCommandReplyIdentity &id)
{
    DDS_WriteParams_t params = DDS_WRITEPARAMS_DEFAULT;
    params.related_source_guid = id.command_uuid;
    return params;
}

int32_t disposeCommand(DDS_DataWriter *writer, const ORX_MonitoringCommandReplyIdentity &id) noexcept
{
    static const char *const METHOD = "ORX_MonitoringCommandDispatcher_disposeCommand";
    DDS_ServiceRequest sample = replySample(id);
    const DDS_WriteParams_t params = replyParams(id);
    /* The dispose and the unregistration that ends the exchange go to
     * every matched reader: the instance's room in the writer is given
     * back once all of them acknowledged both, and a change directed to
     * the requester alone is never acknowledged by the others, which
     * would keep the room taken for good. They carry no body. */
    const DDS_ReturnCode_t rc =
        DDS_DataWriter_dispose_w_params_untyped_generalI(writer, &DDS_HANDLE_NIL, &sample, &params);
    const DDS_ReturnCode_t unregistered =
        rc == DDS_RETCODE_OK
            ? DDS_DataWriter_unregister_instance_w_params_untyped_generalI(writer, &DDS_HANDLE_NIL, &sample, &params)
            : rc;
    DDS_ServiceRequest_finalize(&sample);
    if (rc != DDS_RETCODE_OK) {
        ORX_MONITORING_COMMAND_ERROR(METHOD, ORX_LOG_FAILED_TO_SEND_TEMPLATE, "%s", "monitoring reply dispose.\n");
        ORX_MONITORING_COMMAND_ERROR(METHOD, ORX_LOG_FAILED_TO_SEND_TEMPLATE, "%s", "Dispose message for reply\n");
        return 0;
    }
    if (unregistered != DDS_RETCODE_OK) {
        ORX_MONITORING_COMMAND_LOG(ORX_LOG_BIT_WARNING, METHOD, ORX_LOG_FAILED_TO_SEND_TEMPLATE, "%s",
                                   "Unregistration of the reply instance\n");
    }
    return 1;
}

} // namespace

DDS_Monitoring_MonitoringService_set_metric_subscription_state_Result *
replyResult(DDS_Monitoring_MonitoringService_Reply *reply, const CommandRow &row) noexcept
{
    reply->data._d = row.hash;
    return reinterpret_cast<AnyResult *>(reinterpret_cast<char *>(&reply->data) + row.resultOffset);
}

bool setReplyOutcome(DDS_Monitoring_MonitoringService_Reply *reply, const CommandRow &row, int32_t code,
                     const char *message) noexcept
{
    static const char *const METHOD = "ORX_MonitoringCommandDispatcher_setReplyOutcome";
    AnyResult *result = replyResult(reply, row);
    result->_d = DDS_Monitoring_MONITORING_COMMAND_ERROR_LABEL;
    DDS_Monitoring_MonitoringCommandError *error = &result->_u.monitoringcommanderror_ex;
    error->ret_code = (DDS_Monitoring_ReturnCode_t)code;
    const char *text = code == DDS_MONITORING_COMMAND_NO_ERROR || message == nullptr ? "" : message;
    if (DDS_String_replace(&error->error_message, text) == nullptr) {
        if (text[0] == '\0') {
            ORX_MONITORING_COMMAND_ERROR(METHOD, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s", "Empty error message");
        } else {
            ORX_MONITORING_COMMAND_ERROR(METHOD, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "Error message: '%s'", text);
        }
        error->ret_code = DDS_MONITORING_COMMAND_INTERNAL_ERROR;
        return false;
    }
    return true;
}

int32_t replyCode(const DDS_Monitoring_MonitoringService_Reply *reply, const CommandRow &row) noexcept
{
    const AnyResult *result =
        reinterpret_cast<const AnyResult *>(reinterpret_cast<const char *>(&reply->data) + row.resultOffset);
    if (reply->data._d != row.hash || result->_d != DDS_Monitoring_MONITORING_COMMAND_ERROR_LABEL) {
        return DDS_MONITORING_COMMAND_INTERNAL_ERROR;
    }
    return (int32_t)result->_u.monitoringcommanderror_ex.ret_code;
}

} // namespace zeph::monitoring::detail

using namespace zeph::monitoring::detail;

int32_t ORX_MonitoringCommandDispatcher_sendReply(DDS_DataWriter *writer,
                                                  const struct ORX_MonitoringCommandReplyIdentity *id,
                                                  const DDS_Monitoring_MonitoringService_Reply *reply) noexcept
{
    static const char *const METHOD = "ORX_MonitoringCommandDispatcher_sendReply";
    if (writer == nullptr || id == nullptr || reply == nullptr) return 0;
    DDS_ServiceRequest sample = replySample(*id);
    if (!ORX_MonitoringCommandHelper_replyToOctetSeq(reply, &sample.request_body)) {
        ORX_MONITORING_COMMAND_ERROR(METHOD, ORX_LOG_FAILED_TO_SERIALIZE_TEMPLATE, "%s",
                                     "the monitoring reply sample was not converted into a service request sample.\n");
        DDS_ServiceRequest_finalize(&sample);
        return 0;
    }
    const DDS_WriteParams_t params = replyParams(*id);
    const DDS_ReturnCode_t rc =
        DDS_DataWriter_write_w_params_untyped_generalI(writer, &id->reply_target, &sample, &params);
    DDS_ServiceRequest_finalize(&sample);
    if (rc != DDS_RETCODE_OK) {
        ORX_MONITORING_COMMAND_ERROR(METHOD, ORX_LOG_FAILED_TO_SEND_TEMPLATE, "%s", "monitoring reply.");
        return 0;
    }
    return 1;
}

int32_t ORX_MonitoringCommandDispatcher_sendReplyAndDispose(DDS_DataWriter *writer,
                                                            const struct ORX_MonitoringCommandReplyIdentity *id,
                                                            const DDS_Monitoring_MonitoringService_Reply *reply,
                                                            const DDS_Duration_t *ackTimeout) noexcept
{
    static const char *const METHOD = "ORX_MonitoringCommandDispatcher_sendReplyAndDispose";
    if (!ORX_MonitoringCommandDispatcher_sendReply(writer, id, reply)) {
        const uint8_t *g = id != nullptr ? id->command_uuid.value : DDS_GUID_UNKNOWN.value;
        ORX_MONITORING_COMMAND_ERROR(METHOD, ORX_LOG_FAILED_TO_SEND_TEMPLATE,
                                     "Monitoring Command reply for command with hash: '%d' and UUID: "
                                     "(" ORX_MONITORING_COMMAND_GUID_FMT ")",
                                     reply != nullptr ? (int)reply->data._d : 0, ORX_MONITORING_COMMAND_GUID_ARGS(g));
        return 0;
    }
    const DDS_ReturnCode_t ackRc = DDS_DataWriter_wait_for_acknowledgments(writer, ackTimeout);
    if (ackRc != DDS_RETCODE_OK) {
        ORX_MONITORING_COMMAND_LOG(ORX_LOG_BIT_WARNING, METHOD, ORX_LOG_PROCESSING_TEMPLATE, "%s",
                                   "Monitoring Command acknowledgment timedout\n");
    }
    return disposeCommand(writer, *id);
}
