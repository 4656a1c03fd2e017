/* The handlers of the commands the monitoring library supports, the
 * command table and the reply of the commands it answers as unsupported.
 *
 * Each supported command has a selection handler (which resources it
 * works on) and a processing handler; both write their outcome into the
 * reply (the command's Result in its error branch: code 0 with an empty
 * message, 2 with a message, 3 for no resource). No state of their own:
 * what they change lives in the resources, the owner's selections, the
 * logger and the logging capture. All run on the command thread; the
 * selection handlers and the metric, observable and registry processing
 * under the library lock, the two logging commands' processing without
 * it. Temporary selection lists go back to their pools before a handler
 * returns. */
#include <stddef.h>
#include <string.h>

#include "log/common/LogTemplates.h"
#include "monitoring/command/Command_impl.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "zephc/DdsMonitoring.h"

namespace zeph::monitoring::detail {
namespace {

const char *const HANDLER = "ORX_MonitoringCommandDispatcher_handler";

using Dispatcher = ORX_MonitoringCommandDispatcher;
using Reply = DDS_Monitoring_MonitoringService_Reply;
using Request = DDS_Monitoring_MonitoringService_Request;
using Setting = ORX_MonitoringLoggingVerbositySetting_t;

const CommandRow &rowOf(const Request *request) { return *findCommand(request->data._d); }

/* Starts the reply from code 2, as every handler does. */
void beginReply(Reply *reply, const CommandRow &row)
{
    (void)setReplyOutcome(reply, row, DDS_MONITORING_COMMAND_INTERNAL_ERROR, "");
}

int32_t failed(Reply *reply, const CommandRow &row, const char *message)
{
    (void)setReplyOutcome(reply, row, DDS_MONITORING_COMMAND_INTERNAL_ERROR, message);
    return COMMAND_FAILED;
}

int32_t failedSelection(Reply *reply, const CommandRow &row, CommandResources *r, const char *message)
{
    CommandResources_clear(r);
    return failed(reply, row, message);
}

int32_t nothingFound(Reply *reply, const CommandRow &row)
{
    return setReplyOutcome(reply, row, DDS_MONITORING_COMMAND_NO_RESOURCE_FOUND_ERROR, "") ? COMMAND_NOTHING
                                                                                           : COMMAND_FAILED;
}

int32_t succeeded(Reply *reply, const CommandRow &row)
{
    return setReplyOutcome(reply, row, DDS_MONITORING_COMMAND_NO_ERROR, "") ? COMMAND_DONE : COMMAND_FAILED;
}

/* Whether the expression, matched from the application, names the
 * resource; false with *ok false when the match fails. */
bool matches(const Dispatcher *d, ORX_MonitoringResource *resource, const char *expression, bool *ok)
{
    int32_t match = 0;
    *ok = ORX_Monitoring_isResourceMatchingPathExpression(&match, resource, expression != nullptr ? expression : "",
                                                          &ORX_MonitoringResource_g_navigation,
                                                          d->owner.application) != 0;
    return *ok && match != 0;
}

bool fullyQualifiedName(const Dispatcher *d, char (&fqn)[ORX_MONITORING_RESOURCE_FQN_SIZE])
{
    const ORX_MonitoringResource *app = d->owner.application;
    fqn[0] = '\0';
    if (ORX_MonitoringResource_getFullyQualifiedNameI(fqn, sizeof(fqn), app->parent, app->user_resource_guid, app->name,
                                                      app->class_id) != 0) {
        return true;
    }
    ORX_MONITORING_COMMAND_ERROR(HANDLER, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                 "Fully qualified name of the resource (" ORX_MONITORING_COMMAND_GUID_FMT ")",
                                 ORX_MONITORING_COMMAND_GUID_ARGS(app->guid));
    return false;
}

int32_t selectApplication(const Dispatcher *d, CommandResources *r, Reply *reply, const CommandRow &row)
{
    CommandResources_clear(r);
    if (!CommandResources_append(r, d->owner.application)) {
        ORX_MONITORING_COMMAND_ERROR(HANDLER, ORX_LOG_FAILED_TO_SET_TEMPLATE, "%s",
                                     "length (1) of the resources sequence");
        return failedSelection(reply, row, r, "Failed to set the length of the resources sequence");
    }
    return COMMAND_DONE;
}

/* ---- request_resource_registry ---------------------------------------------- */

int32_t getResourcesToRequestResourceRegistry(Dispatcher *d, CommandResources *r, Reply *reply, const Request *request)
{
    const CommandRow &row = rowOf(request);
    beginReply(reply, row);
    DDS_StringSeq *apps = const_cast<DDS_StringSeq *>(&request->data._u.request_resource_registry.applications);
    const int32_t n = DDS_StringSeq_get_length(apps);
    for (int32_t i = 0; i < n; ++i) {
        const char *expression = DDS_StringSeq_get(apps, i);
        bool ok = true;
        if (matches(d, d->owner.application, expression, &ok)) return selectApplication(d, r, reply, row);
        if (!ok) {
            ORX_MONITORING_COMMAND_ERROR(HANDLER, ORX_LOG_FAILED_TO_PROCESS_TEMPLATE, "%s",
                                         "Resource matching the resource_selection expression.");
            return failedSelection(reply, row, r,
                                   "Failed to process the resource matching the resource_selection expression");
        }
        ORX_MONITORING_COMMAND_LOCAL(HANDLER, ORX_LOG_PROCESSING_TEMPLATE,
                                     "Resource selector '%s' does not match application '/applications/%s'",
                                     expression != nullptr ? expression : "", d->owner.application->name);
    }
    return nothingFound(reply, row);
}

int32_t processRequestResourceRegistry(Dispatcher *d, Reply *reply, CommandResources *, const Request *request)
{
    const CommandRow &row = rowOf(request);
    const ORX_MonitoringCommandOwnerInterface *ops = d->owner.ops;
    if (ops->post_initial_snapshots == nullptr || !ops->post_initial_snapshots(d->owner.owner)) {
        ORX_MONITORING_COMMAND_ERROR(HANDLER, ORX_LOG_FAILED_TO_POST_TEMPLATE, "%s",
                                     "Initial resources and event snapshots");
        return failed(reply, row, "Failed to post the initial snapshots");
    }
    return succeeded(reply, row);
}

/* ---- Logging commands ----------------------------------------------------------- */

const DDS_Monitoring_LoggingGroupSeq *loggingGroupsOf(const Request *request)
{
    if (request->data._d == DDS_Monitoring_MonitoringService_set_logging_collection_level_Hash) {
        return &request->data._u.set_logging_collection_level.logging_groups;
    }
    return &request->data._u.set_logging_forwarding_level.logging_groups;
}

int32_t getResourcesFromLoggingGroupSeq(Dispatcher *d, CommandResources *r, Reply *reply, const Request *request)
{
    const CommandRow &row = rowOf(request);
    beginReply(reply, row);
    char fqn[ORX_MONITORING_RESOURCE_FQN_SIZE];
    if (!fullyQualifiedName(d, fqn)) {
        return failedSelection(reply, row, r, "Failed to get the fully qualified name of the application");
    }
    auto *groups = const_cast<DDS_Monitoring_LoggingGroupSeq *>(loggingGroupsOf(request));
    const int32_t n = DDS_Monitoring_LoggingGroupSeq_get_length(groups);
    for (int32_t i = 0; i < n; ++i) {
        const char *selector = DDS_Monitoring_LoggingGroupSeq_get_reference(groups, i)->application_selector;
        bool ok = true;
        if (matches(d, d->owner.application, selector, &ok)) {
            if (selectApplication(d, r, reply, row) != COMMAND_DONE) return COMMAND_FAILED;
            continue;
        }
        if (!ok) {
            ORX_MONITORING_COMMAND_ERROR(HANDLER, ORX_LOG_FAILED_TO_PROCESS_TEMPLATE, "%s",
                                         "Resource matching the application_selector expression.");
            return failedSelection(reply, row, r,
                                   "Failed to process resource matching the resource_selection expression");
        }
        ORX_MONITORING_COMMAND_LOCAL(HANDLER, ORX_LOG_PROCESSING_TEMPLATE,
                                     "Application_selector '%s' does not match application '%s'",
                                     selector != nullptr ? selector : "", fqn);
    }
    return r->length > 0 ? COMMAND_DONE : nothingFound(reply, row);
}

/* Applies the settings of every group that selects the application, in
 * order (a later group wins for the facilities it names). COMMAND_DONE, or
 * COMMAND_FAILED with the reply's message set. */
int32_t applyLoggingGroups(Dispatcher *d, const Request *request, Setting *setting, Reply *reply,
                           const char *matchFailure)
{
    const CommandRow &row = rowOf(request);
    char fqn[ORX_MONITORING_RESOURCE_FQN_SIZE];
    if (!fullyQualifiedName(d, fqn))
        return failed(reply, row, "Failed to get the fully qualified name of the resource");
    auto *groups = const_cast<DDS_Monitoring_LoggingGroupSeq *>(loggingGroupsOf(request));
    const int32_t n = DDS_Monitoring_LoggingGroupSeq_get_length(groups);
    for (int32_t i = 0; i < n; ++i) {
        const DDS_Monitoring_LoggingGroup *group = DDS_Monitoring_LoggingGroupSeq_get_reference(groups, i);
        bool ok = true;
        if (!matches(d, d->owner.application, group->application_selector, &ok)) {
            if (ok) continue;
            ORX_MONITORING_COMMAND_ERROR(HANDLER, ORX_LOG_FAILED_TO_PROCESS_TEMPLATE, "%s",
                                         "Resource matching the application_selector expression.");
            return failed(reply, row, matchFailure);
        }
        if (!ORX_MonitoringLoggingVerbositySetting_t_fromLoggingSettingSeq(setting, &group->logging_settings)) {
            ORX_MONITORING_COMMAND_ERROR(HANDLER, ORX_LOG_FAILED_TO_SET_TEMPLATE,
                                         "Logging settings for application '%s' include an unexpected facility", fqn);
            return failed(reply, row, "Unexpected facility");
        }
    }
    return COMMAND_DONE;
}

bool setLoggerVerbosities(const Dispatcher *d, const Setting &s)
{
    const ORX_MonitoringCommandOwnerInterface *ops = d->owner.ops;
    const struct {
        int32_t facility;
        DDS_Monitoring_SyslogVerbosity verbosity;
    } order[] = {{ORX_MONITORING_LOGGING_FACILITY_MIDDLEWARE, s.middleware},
                 {ORX_MONITORING_LOGGING_FACILITY_SECURITY_EVENT, s.security_event},
                 {ORX_MONITORING_LOGGING_FACILITY_SERVICE, s.service},
                 {ORX_MONITORING_LOGGING_FACILITY_USER, s.user}};
    for (const auto &o : order) {
        if (!ops->set_logger_verbosity(d->owner.owner, o.facility, o.verbosity)) return false;
    }
    return true;
}

/* The owner's publication of the logging configuration, under the event
 * lock of index 0 as every other change of it runs. */
bool publishLoggingCollectionChange(const Dispatcher *d)
{
    const ORX_MonitoringCommandOwnerInterface *ops = d->owner.ops;
    if (ops->on_logging_collection_change == nullptr) return false;
    if (ORX_Monitoring_lockI(ORX_MONITORING_LOCK_KIND_EVENT, 0, 1, 1, nullptr) != ORX_MONITORING_LOCK_OK) return false;
    const bool published = ops->on_logging_collection_change(d->owner.owner) == 1;
    const bool unlocked = ORX_Monitoring_unlockI(ORX_MONITORING_LOCK_KIND_EVENT, 0, 1) == ORX_MONITORING_LOCK_OK;
    return published && unlocked;
}

int32_t processSetLoggingCollectionLevel(Dispatcher *d, Reply *reply, CommandResources *, const Request *request)
{
    const CommandRow &row = rowOf(request);
    const ORX_MonitoringCommandOwnerInterface *ops = d->owner.ops;
    Setting setting;
    if (ops->get_collection_verbosity == nullptr || !ops->get_collection_verbosity(d->owner.owner, &setting)) {
        ORX_MONITORING_COMMAND_ERROR(HANDLER, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s", "Logging verbosity setting");
        return failed(reply, row, "Failed to copy the current logging verbosity setting");
    }
    const int32_t applied =
        applyLoggingGroups(d, request, &setting, reply, "Failed to get the resources to set the collection level");
    if (applied != COMMAND_DONE) return applied;
    if (ops->set_logger_verbosity == nullptr) {
        ORX_MONITORING_COMMAND_ERROR(HANDLER, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "ZEPH_Config_Logger");
        return failed(reply, row, "Unable to get the logger");
    }
    if (!setLoggerVerbosities(d, setting)) {
        ORX_MONITORING_COMMAND_ERROR(HANDLER, ORX_LOG_FAILED_TO_SET_TEMPLATE, "%s", "Logger verbosity");
        return failed(reply, row, "Failed to set the logger verbosity");
    }
    if (!publishLoggingCollectionChange(d)) {
        ORX_MONITORING_COMMAND_ERROR(HANDLER, ORX_LOG_FAILED_TO_SEND_TEMPLATE, "%s", "Logging metric update");
        return failed(reply, row, "Failed to send the metric update after changing the logging collection level");
    }
    return succeeded(reply, row);
}

int32_t processSetLoggingForwardingLevel(Dispatcher *d, Reply *reply, CommandResources *, const Request *request)
{
    const CommandRow &row = rowOf(request);
    const ORX_MonitoringCommandOwnerInterface *ops = d->owner.ops;
    if (ops->get_forwarding_verbosity == nullptr || ops->set_forwarding_verbosity == nullptr) {
        ORX_MONITORING_COMMAND_ERROR(HANDLER, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "Monitoring logging property");
        return failed(reply, row, "Failed to get the Monitoring Library logging configuration");
    }
    Setting setting;
    if (!ops->get_forwarding_verbosity(d->owner.owner, &setting)) {
        ORX_MONITORING_COMMAND_ERROR(HANDLER, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s", "Logging verbosity setting");
        return failed(reply, row, "Failed to copy the current logging verbosity setting");
    }
    const int32_t applied =
        applyLoggingGroups(d, request, &setting, reply, "Failed to get the resources to set the forwarding level");
    if (applied != COMMAND_DONE) return applied;
    ops->set_forwarding_verbosity(d->owner.owner, &setting);
    return succeeded(reply, row);
}

/* ---- Metric and observable subscriptions ------------------------------------------- */

/* Every resource of the registry, in list order, that one of the selectors
 * names; each at most once. 1 (2 when none: code 3) or 0. */
int32_t getResourcesFromSelectorList(Dispatcher *d, CommandResources *r, Reply *reply, const Request *request,
                                     const void *selectors, ORX_MonitoringSelectorAccessor selectorAt)
{
    const CommandRow &row = rowOf(request);
    beginReply(reply, row);
    ORX_MonitoringResourceRegistry *registry = d->owner.registry;
    for (ORX_MonitoringResource *res = ORX_MonitoringResourceRegistry_getFirstResource(registry, 0, 0); res != nullptr;
         res = ORX_MonitoringResourceRegistry_getNextResource(registry, res, 0, 0, 0)) {
        for (int32_t i = 0; selectorAt(selectors, i) != nullptr; ++i) {
            const char *expression = selectorAt(selectors, i);
            bool ok = true;
            if (matches(d, res, expression, &ok)) {
                if (!CommandResources_append(r, res)) {
                    ORX_MONITORING_COMMAND_ERROR(HANDLER, ORX_LOG_FAILED_TO_SET_TEMPLATE,
                                                 "length (%d) of the resources sequence", (int)(r->length + 1));
                    return failedSelection(reply, row, r, "Failed to set the length of the resources sequence");
                }
                break;
            }
            if (!ok) {
                ORX_MONITORING_COMMAND_ERROR(HANDLER, ORX_LOG_FAILED_TO_PROCESS_TEMPLATE, "%s",
                                             "Resource matching the resource_selector expression.");
                return failedSelection(reply, row, r, "Failed to get the resources for the command");
            }
            ORX_MONITORING_COMMAND_LOCAL(HANDLER, ORX_LOG_PROCESSING_TEMPLATE,
                                         "Resource selector '%s' does not match resource named '%s'", expression,
                                         res->name != nullptr ? res->name : "");
        }
    }
    return r->length > 0 ? COMMAND_DONE : nothingFound(reply, row);
}

/* Selected or not, the command is processed (it persists its selections). */
int32_t processedEvenIfNone(int32_t selected) { return selected == COMMAND_NOTHING ? COMMAND_DONE : selected; }

int32_t getResourcesToSetMetricSubscriptionState(Dispatcher *d, CommandResources *r, Reply *reply,
                                                 const Request *request)
{
    return processedEvenIfNone(getResourcesFromSelectorList(d, r, reply, request,
                                                            &request->data._u.set_metric_subscription_state.metrics,
                                                            ORX_Monitoring_getMetricSelectorResourceSelector));
}

int32_t getResourcesToUpdateMetricSubscriptionState(Dispatcher *d, CommandResources *r, Reply *reply,
                                                    const Request *request)
{
    return processedEvenIfNone(getResourcesFromSelectorList(d, r, reply, request,
                                                            &request->data._u.update_metric_subscription_state.metrics,
                                                            ORX_Monitoring_getMetricSelectorResourceSelector));
}

int32_t getResourcesToSetObservableSubscriptionState(Dispatcher *d, CommandResources *r, Reply *reply,
                                                     const Request *request)
{
    return processedEvenIfNone(getResourcesFromSelectorList(
        d, r, reply, request, &request->data._u.set_observable_subscription_state.observables,
        ORX_Monitoring_getObservableSelectorResourceSelector));
}

/* The command's metric selectors as a list of selections from the owner's
 * pool (resource selector, metrics to enable, metrics to disable). */
bool metricSelectorsToList(const DDS_Monitoring_MetricSelectorSeq *seq, VRAKInlineList *list, VRAKFastBufferPool *pool)
{
    auto *s = const_cast<DDS_Monitoring_MetricSelectorSeq *>(seq);
    const int32_t n = DDS_Monitoring_MetricSelectorSeq_get_length(s);
    for (int32_t i = 0; i < n; ++i) {
        const DDS_Monitoring_MetricSelector *in = DDS_Monitoring_MetricSelectorSeq_get_reference(s, i);
        auto *node = static_cast<ORX_MonitoringMetricSelectionNode *>(
            VRAKFastBufferPool_getBufferWithSize(pool, VRAK_FAST_BUFFER_POOL_BUFFER_SIZE_AUTO));
        if (node == nullptr) return false;
        VRAKInlineList_addNodeToBackEA(list, &node->node);
        DDS_MonitoringMetricSelection *out = &node->selection;
        /* A node from the pool keeps what its last use left in it (strings
         * of sequences it no longer counts): start from a fresh selection. */
        DDS_MonitoringMetricSelection_finalize(out);
        if (!DDS_MonitoringMetricSelection_initialize(out)) return false;
        if (DDS_String_replace(&out->resource_selection,
                               in->resource_selector != nullptr ? in->resource_selector : "") == nullptr ||
            DDS_StringSeq_copy(&out->enabled_metrics_selection, &in->subscribe_metric_selector) == nullptr ||
            DDS_StringSeq_copy(&out->disabled_metrics_selection, &in->unsubscribe_metric_selector) == nullptr) {
            return false;
        }
    }
    return true;
}

const char *resourceName(const ORX_MonitoringResource *r) { return r->name != nullptr ? r->name : ""; }

/* Applies and persists a selection list; COMMAND_DONE, COMMAND_NOTHING or
 * COMMAND_FAILED. The list is emptied in every case. */
template <typename Modify, typename Persist>
int32_t applyAndPersist(Reply *reply, const CommandRow &row, CommandResources *r, const char *what, const char *failure,
                        Modify modify, Persist persist)
{
    for (int32_t i = 0; i < r->length; ++i) {
        ORX_MonitoringResource *res = r->items[i];
        if (!modify(res)) {
            ORX_MONITORING_COMMAND_ERROR(HANDLER, ORX_LOG_FAILED_TO_SET_TEMPLATE,
                                         "%s for resource '%s' with GUID:" ORX_MONITORING_COMMAND_GUID_FMT, what,
                                         resourceName(res), ORX_MONITORING_COMMAND_GUID_ARGS(res->guid));
            return failed(reply, row, failure);
        }
    }
    const int32_t persisted = persist();
    if (persisted < 0) {
        ORX_MONITORING_COMMAND_ERROR(HANDLER, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s",
                                     "New configuration on Velmora configuration.");
        return failed(reply, row, "Failed to persist the subscription state");
    }
    return persisted > 0 || r->length > 0 ? succeeded(reply, row) : nothingFound(reply, row);
}

int32_t processSetOrUpdateMetricSubscriptionState(Dispatcher *d, Reply *reply, CommandResources *r,
                                                  const Request *request, int32_t update)
{
    const CommandRow &row = rowOf(request);
    ORX_MonitoringSelections *selections = d->owner.selections;
    VRAKInlineList list;
    VRAKInlineList_init(&list);
    const DDS_Monitoring_MetricSelectorSeq *metrics = update
                                                          ? &request->data._u.update_metric_subscription_state.metrics
                                                          : &request->data._u.set_metric_subscription_state.metrics;
    int32_t result;
    if (selections == nullptr || !metricSelectorsToList(metrics, &list, selections->metric_pool)) {
        ORX_MONITORING_COMMAND_ERROR(HANDLER, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s",
                                     "Metric selection sequence into a list");
        result = failed(reply, row, "Failed to convert the metric selection sequence into a list");
    } else {
        result = applyAndPersist(
            reply, row, r, "Metrics",
            update ? "Failed to update the subscription state" : "Failed to set the subscription state",
            [&](ORX_MonitoringResource *res) {
                return ORX_MonitoringResource_modifyMetricSelection(res, d->owner.event_poster, &list,
                                                                    d->owner.application, update) != 0;
            },
            [&]() { return ORX_Monitoring_persistMetricSelection(selections, &list, update); });
    }
    if (selections != nullptr) ORX_Monitoring_clearSelectionList(&list, selections->metric_pool);
    return result;
}

int32_t processSetMetricSubscriptionState(Dispatcher *d, Reply *reply, CommandResources *r, const Request *request)
{
    return processSetOrUpdateMetricSubscriptionState(d, reply, r, request, 0);
}

int32_t processUpdateMetricSubscriptionState(Dispatcher *d, Reply *reply, CommandResources *r, const Request *request)
{
    return processSetOrUpdateMetricSubscriptionState(d, reply, r, request, 1);
}

int32_t processSetObservableSubscriptionState(Dispatcher *d, Reply *reply, CommandResources *r, const Request *request)
{
    const CommandRow &row = rowOf(request);
    ORX_MonitoringSelections *selections = d->owner.selections;
    VRAKInlineList list;
    VRAKInlineList_init(&list);
    int32_t result;
    if (selections == nullptr ||
        !ORX_Monitoring_observableSelectorSeqToList(&request->data._u.set_observable_subscription_state.observables,
                                                    &list, selections->observable_pool)) {
        ORX_MONITORING_COMMAND_ERROR(HANDLER, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s",
                                     "Observable selection sequence into a list");
        result = failed(reply, row, "Failed to convert the observable selection sequence into a list");
    } else {
        result = applyAndPersist(
            reply, row, r, "Observables", "Failed to set the subscription state",
            [&](ORX_MonitoringResource *res) {
                return ORX_MonitoringResource_modifyObservableSelection(res, d->owner.event_poster, &list,
                                                                        d->owner.application) != 0;
            },
            [&]() { return ORX_Monitoring_persistObservableSelection(selections, &list); });
    }
    if (selections != nullptr) ORX_Monitoring_clearSelectionList(&list, selections->observable_pool);
    return result;
}

#define ORX_MONITORING_COMMAND_RESULT_OFFSET(CMD) offsetof(DDS_Monitoring_MonitoringService_Return, _u.CMD)
#define ORX_MONITORING_COMMAND_HASH(CMD) DDS_Monitoring_MonitoringService_##CMD##_Hash
#define ORX_MONITORING_SUPPORTED(CMD, GET, PROCESS, KEEPS)                                                             \
    {                                                                                                                  \
        ORX_MONITORING_COMMAND_HASH(CMD), #CMD, GET, PROCESS, KEEPS, nullptr,                                          \
            ORX_MONITORING_COMMAND_RESULT_OFFSET(CMD)                                                                  \
    }
#define ORX_MONITORING_UNSUPPORTED(CMD)                                                                                \
    {                                                                                                                  \
        ORX_MONITORING_COMMAND_HASH(CMD), #CMD, nullptr, nullptr, false,                                               \
            "The " #CMD " command is not supported by this instance of Velmora",                                       \
            ORX_MONITORING_COMMAND_RESULT_OFFSET(CMD)                                                                  \
    }

/* The commands that get a reply; the others (pause_subscription,
 * resume_subscription, request_event_subscription_snapshot, unknown
 * hashes) are dropped unanswered. */
const CommandRow COMMANDS[] = {
    ORX_MONITORING_SUPPORTED(set_metric_subscription_state, getResourcesToSetMetricSubscriptionState,
                             processSetMetricSubscriptionState, true),
    ORX_MONITORING_SUPPORTED(update_metric_subscription_state, getResourcesToUpdateMetricSubscriptionState,
                             processUpdateMetricSubscriptionState, true),
    ORX_MONITORING_UNSUPPORTED(subscribe),
    ORX_MONITORING_UNSUPPORTED(unsubscribe),
    ORX_MONITORING_SUPPORTED(request_resource_registry, getResourcesToRequestResourceRegistry,
                             processRequestResourceRegistry, true),
    ORX_MONITORING_UNSUPPORTED(request_logging_snapshot),
    ORX_MONITORING_UNSUPPORTED(request_snapshot),
    ORX_MONITORING_SUPPORTED(set_logging_collection_level, getResourcesFromLoggingGroupSeq,
                             processSetLoggingCollectionLevel, false),
    ORX_MONITORING_SUPPORTED(set_logging_forwarding_level, getResourcesFromLoggingGroupSeq,
                             processSetLoggingForwardingLevel, false),
    ORX_MONITORING_SUPPORTED(set_observable_subscription_state, getResourcesToSetObservableSubscriptionState,
                             processSetObservableSubscriptionState, true),
};

} // namespace

const CommandRow *findCommand(int32_t hash) noexcept
{
    for (const CommandRow &row : COMMANDS) {
        if (row.hash == hash) return &row;
    }
    return nullptr;
}

int32_t sendUnsupportedCommandReply(ORX_MonitoringCommandDispatcher *d, DDS_Monitoring_MonitoringService_Reply *reply,
                                    const CommandEvent *event) noexcept
{
    (void)setReplyOutcome(reply, *event->row, DDS_MONITORING_COMMAND_INTERNAL_ERROR, event->row->unsupportedMessage);
    if (isStopping(d)) return 1;
    if (!ORX_MonitoringCommandDispatcher_sendReplyAndDispose(d->writer, &event->identity, reply,
                                                             &d->property.acknowledgment_timeout)) {
        return 0;
    }
    __atomic_add_fetch(&d->counts.replied, 1u, __ATOMIC_RELAXED);
    return 1;
}

} // namespace zeph::monitoring::detail
