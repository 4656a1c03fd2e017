/* The forwarder's command operations (MonitoringForwarder.h): one family
 * over the command manager's getters, its send and its release; and the
 * installation of the output participant. No state of its own; any
 * thread of the collecting service. */
#include "monitoring/dataModel/MonitoringLog.h"
#include "monitoring/forwarder/CommandManager_impl.h"
#include "monitoring/forwarder/Forwarder_impl.h"

// Turns the forwarder's logging, metric and observable subscription requests into command
// handlers, sends them through the command manager and reports failures to the log. The public
// functions fix the variant and pass it to a shared helper, which checks the arguments, asks the
// manager for a handler bound to the caller's exception record and hands it to runCommand. There
// the handler is sent, a successful logging change is copied into the application registry, and a
// handler the caller owns is released. The order is fixed: check, get, send, apply, release. The
// last two functions only reach the command manager, to install the output participant or to
// return the manager itself.
#define FORWARDER_LOG(LEVEL, METHOD, TMPL, ...)                                                                        \
    ORX_MonitoringLog_paramMsg(ORX_LOG_BIT_##LEVEL, ORX_MONITORING_SUBMODULE_MASK_FORWARDER, METHOD,                   \
                               ORX_LOG_##TMPL##_TEMPLATE, __VA_ARGS__)

namespace zeph::monitoring::detail {
namespace {

// Tells runCommand what to write to the registry after a success: None leaves it alone, Collection
// is passed on as 0 and Forwarding as 1.
enum class LoggingChange { None, Collection, Forwarding };

/* One command operation: its texts and what a success changes. */
struct CommandCall {
    // Public function name under which the shared helpers log, so a message points to the
    // operation the application called and not to the helper.
    const char *method;
    // Logged when the getter returns no handler.
    const char *handlerText;
    // Logged when a handler exists but sending it failed.
    const char *sendText;
    // Anything but None makes runCommand read the exception record and use groups.
    LoggingChange change;
    // Borrowed from the caller and read only while the call runs. It is null where change is None,
    // so it may be used only after change has been tested.
    const DDS_Monitoring_LoggingGroupSeq *groups;
};

/* Sends the handler the getter built, applies a logging change that
 * succeeded and releases a handler that the caller owns. */
void runCommand(ORX_MonitoringForwarderImpl *f, ORX_MonitoringForwarderCommandHandler *h,
                DDS_Monitoring_MonitoringCommandError *exception, const CommandCall &c, bool selfManaged)
{
    // The callers have already logged a missing handler where it is an error, so this return stays
    // silent. Without it a null handler would go on to the send and the release.
    if (h == nullptr) return;
    const bool sent = ORX_MonitoringForwarderCommandManager_sendCommand(f->command_manager, h) != 0;
    // The third macro argument is pasted into a template name: FAILED_TO_SEND becomes
    // ORX_LOG_FAILED_TO_SEND_TEMPLATE. A new message therefore needs a template of that exact
    // form. A failed send does not return here, because the handler still has to reach the release
    // below.
    if (!sent) FORWARDER_LOG(ERROR, c.method, FAILED_TO_SEND, "%s", c.sendText);
    // A successful send is not enough. The getter was given the exception record, and its ret_code
    // must also report no error before the registry takes over the new levels. The tests run from
    // left to right, so the registry is called last and only if all the others hold. For example,
    // a forwarding command that was sent with ret_code at no error calls applyLoggingLevelChange
    // with 1, while a metric command stops at None and never reads ret_code.
    if (sent && c.change != LoggingChange::None && exception->ret_code == DDS_MONITORING_COMMAND_NO_ERROR &&
        !ORX_MonitoringForwarderApplicationRegistry_applyLoggingLevelChange(
            f->registry, c.groups, c.change == LoggingChange::Forwarding ? 1 : 0)) {
        // A registry failure is logged only. The command has already gone out, and the exception
        // record is not changed here.
        FORWARDER_LOG(ERROR, c.method, FAILED_TO_SET, "%s", "Logging configuration of the applications");
    }
    // Reached after a failed send as well, so a handler owned by the caller is released on each
    // path that obtained one. A self-managed handler is not touched again after the send.
    if (!selfManaged) ORX_MonitoringForwarderCommandManager_releaseHandler(f->command_manager, h);
}

// Guards every command before a getter runs. It reports through the log alone and does not write
// to the exception record, even when that record is present.
bool checkArguments(ORX_MonitoringForwarderImpl *f, const void *exception, const void *input, const char *method)
{
    // Tested first and on its own, so the log names the exact argument. If both exception and
    // input are null, only the exception is reported.
    if (exception == nullptr) {
        FORWARDER_LOG(ERROR, method, BAD_PARAMETER_FAILURE, "%s", "exception cannot be NULL");
        return false;
    }
    // The test of f must stand before f->command_manager, which would otherwise be read through a
    // null pointer.
    if (f == nullptr || f->command_manager == nullptr || input == nullptr) {
        FORWARDER_LOG(ERROR, method, BAD_PARAMETER_FAILURE, "%s", "forwarder and input cannot be NULL");
        return false;
    }
    return true;
}

// Shared body of the two logging operations. The forwarding flag chooses the texts, the getter and
// the registry change together, so the three cannot disagree.
void loggingCommand(ORX_MonitoringForwarderImpl *f, DDS_Monitoring_MonitoringCommandError *exception,
                    const DDS_Monitoring_LoggingGroupSeq *groups, bool forwarding)
{
    // Built before the arguments are checked because the check needs c.method. This only stores
    // the groups pointer, so a null one does no harm yet.
    const CommandCall c = {forwarding ? "ORX_MonitoringForwarder_set_logging_forwarding_level"
                                      : "ORX_MonitoringForwarder_set_logging_collection_level",
                           forwarding ? "Command handler for set_logging_forwarding_level command"
                                      : "Command handler for set_logging_collection_level command",
                           forwarding ? "set_logging_forwarding_level command" : "set_logging_collection_level command",
                           forwarding ? LoggingChange::Forwarding : LoggingChange::Collection, groups};
    // Must come before the getters, which are reached through f->command_manager.
    if (!checkArguments(f, exception, groups, c.method)) return;
    ORX_MonitoringForwarderCommandHandler *h =
        forwarding
            ? ORX_MonitoringForwarderCommandManager_getSetLoggingForwardingLevelHandler(f->command_manager, exception,
                                                                                        groups, 1, 0, nullptr)
            : ORX_MonitoringForwarderCommandManager_getSetLoggingCollectionLevelHandler(f->command_manager, exception,
                                                                                        groups, 1, 0, nullptr);
    // No return is needed after the log, since runCommand does nothing with a null handler.
    if (h == nullptr) FORWARDER_LOG(ERROR, c.method, FAILED_TO_GET, "%s", c.handlerText);
    runCommand(f, h, exception, c, false);
}

// Shared body of the two metric operations, built like loggingCommand. The registry is not
// involved, so the change is None and the groups are null.
void metricCommand(ORX_MonitoringForwarderImpl *f, DDS_Monitoring_MonitoringCommandError *exception,
                   const DDS_Monitoring_MetricSelectorSeq *selectors, bool update)
{
    const CommandCall c = {update ? "ORX_MonitoringForwarder_update_metric_subscription_state"
                                  : "ORX_MonitoringForwarder_set_metric_subscription_state",
                           update ? "Command handler for update_metric_subscription_state command"
                                  : "Command handler for set_metric_subscription_state command",
                           update ? "update_metric_subscription_state command"
                                  : "set_metric_subscription_state command",
                           LoggingChange::None, nullptr};
    if (!checkArguments(f, exception, selectors, c.method)) return;
    // Both getters take the same arguments. The 1 and the 0 stand where the observable operation
    // passes blocking and self-managed, which matches the false given to runCommand: the handler
    // is released here after the send.
    ORX_MonitoringForwarderCommandHandler *h =
        update ? ORX_MonitoringForwarderCommandManager_getUpdateMetricSubscriptionStateHandler(
                     f->command_manager, exception, selectors, 1, 0, nullptr)
               : ORX_MonitoringForwarderCommandManager_getSetMetricSubscriptionStateHandler(
                     f->command_manager, exception, selectors, 1, 0, nullptr);
    if (h == nullptr) FORWARDER_LOG(ERROR, c.method, FAILED_TO_GET, "%s", c.handlerText);
    runCommand(f, h, exception, c, false);
}

} // namespace
} // namespace zeph::monitoring::detail

using namespace zeph::monitoring::detail;

// The outcome reaches the caller through the exception record, as there is no return value. On
// success the registry records the forwarding levels for the same groups.
void ORX_MonitoringForwarder_set_logging_forwarding_level(ORX_MonitoringForwarder *f,
                                                          DDS_Monitoring_MonitoringCommandError *exception,
                                                          const DDS_Monitoring_LoggingGroupSeq *logging_groups) noexcept
{
    loggingCommand(f, exception, logging_groups, true);
}

void ORX_MonitoringForwarder_set_logging_collection_level(ORX_MonitoringForwarder *f,
                                                          DDS_Monitoring_MonitoringCommandError *exception,
                                                          const DDS_Monitoring_LoggingGroupSeq *logging_groups) noexcept
{
    loggingCommand(f, exception, logging_groups, false);
}

// Passes false for update, which selects the set getter; the update operation below differs in
// this flag alone.
void ORX_MonitoringForwarder_set_metric_subscription_state(ORX_MonitoringForwarder *f,
                                                           DDS_Monitoring_MonitoringCommandError *exception,
                                                           const DDS_Monitoring_MetricSelectorSeq *selectors) noexcept
{
    metricCommand(f, exception, selectors, false);
}

void ORX_MonitoringForwarder_update_metric_subscription_state(
    ORX_MonitoringForwarder *f, DDS_Monitoring_MonitoringCommandError *exception,
    const DDS_Monitoring_MetricSelectorSeq *selectors) noexcept
{
    metricCommand(f, exception, selectors, true);
}

// The one command whose caller chooses how it is waited for and who owns the handler, so it calls
// the getter itself instead of using a shared helper.
void ORX_MonitoringForwarder_set_observable_subscription_state(ORX_MonitoringForwarder *f,
                                                               DDS_Monitoring_MonitoringCommandError *exception,
                                                               const DDS_Monitoring_ObservableSelectorSeq *selectors,
                                                               DDS_Boolean blocking, DDS_Boolean self_managed) noexcept
{
    const CommandCall c = {"ORX_MonitoringForwarder_set_observable_subscription_state",
                           "Command handler for set_observable_subscription_state command",
                           "set_observable_subscription_state command", LoggingChange::None, nullptr};
    if (!checkArguments(f, exception, selectors, c.method)) return;
    /* A self-managed command is sent without waiting: a blocking one is
     * refused here, in the caller's record. */
    if (blocking && self_managed) {
        // The argument check has passed, so the exception record can be written. No handler has
        // been requested yet, so there is nothing to release on this return.
        FORWARDER_LOG(ERROR, c.method, BAD_PARAMETER_FAILURE, "%s", "a self-managed command cannot be blocking");
        zeph::monitoring::detail::setError(exception, DDS_MONITORING_COMMAND_INTERNAL_ERROR,
                                           "Trying to send a blocking command in a self managed way");
        return;
    }
    /* A non-blocking command is the manager's: its caller would release
     * it while it is still pending. */
    const bool selfManaged = self_managed || !blocking;
    // Filled in by the getter. It lets a null handler that is no failure be told apart from one
    // that could not be obtained.
    int32_t none = 0;
    ORX_MonitoringForwarderCommandHandler *h =
        ORX_MonitoringForwarderCommandManager_getSetObservableSubscriptionStateHandler(
            f->command_manager, exception, selectors, blocking ? 1 : 0, selfManaged ? 1 : 0, nullptr, &none);
    // A null handler with none set is accepted silently: nothing is logged and nothing is sent.
    if (h == nullptr && !none) FORWARDER_LOG(ERROR, c.method, FAILED_TO_GET, "%s", c.handlerText);
    // With blocking 1 and self_managed 0, selfManaged is false and the handler is released after
    // the send. With blocking 0 it is true whatever the caller passed, so the handler stays with
    // the manager.
    runCommand(f, h, exception, c, selfManaged);
}

int32_t ORX_MonitoringForwarder_set_output_service_request_queues(ORX_MonitoringForwarder *f,
                                                                  DDS_DomainParticipant *output_participant) noexcept
{
    // Returns 0 without a log entry when there is no manager to configure. The output participant
    // is passed on unchecked.
    if (f == nullptr || f->command_manager == nullptr) return 0;
    return ORX_MonitoringForwarderCommandManager_configureOutputServiceRequestHandler(f->command_manager,
                                                                                      output_participant);
}

ORX_MonitoringForwarderCommandManager *ORX_MonitoringForwarder_get_command_manager(ORX_MonitoringForwarder *f) noexcept
{
    // The manager stays the forwarder's; the caller gets a borrowed pointer, which may be null.
    return f != nullptr ? f->command_manager : nullptr;
}
