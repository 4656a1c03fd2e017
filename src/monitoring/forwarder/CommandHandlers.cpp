/* The six forwarded commands: a handler taken from the pool, its common
 * fields, its destinations chosen among the registry's applications by
 * the command's selectors and minimum product version, and the selectors
 * copied into the request; and the turning of an upstream request into a
 * self-managed handler. No state of its own; the getters run on the
 * caller's thread and take the registry's mutex, then the destination
 * mutex inside it, while destinations are chosen. */
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "monitoring/forwarder/ApplicationRegistry.h"
#include "monitoring/forwarder/CommandManager_impl.h"
#include "monitoring/remoteAdmin/MonitoringCommandHelper.h"

namespace zeph::monitoring::detail {
namespace {

using AnyResult = DDS_Monitoring_MonitoringService_set_metric_subscription_state_Result;

// Names the sequence type behind the untyped pointers below. Each helper casts by this value
// alone, so a kind paired with another sequence type would read foreign memory without a compile
// error.
enum class Selectors { Metrics, LoggingGroups, Observables, Expressions };

/* One forwarded command. */
struct CommandRow {
    int32_t hash;
    const char *name;
    // Must agree with the type of the member callMemberOf returns for the same hash, since
    // copySelectors and emptySelectors cast that member by kind.
    Selectors kind;
    // Goes into chooseDestinations as {7, minimumMinor}: with 6, an application owner at 7.5 is
    // passed over and one at 7.6 is chosen.
    uint8_t minimumMinor; /* of major 7 */
    bool localWhenNone;   /* the no-destination line at the LOCAL level */
    // Governs the general initialization and destination messages in getSelectorHandler. A
    // selector's own failure is copied to the caller whatever this says.
    bool reportsErrors;   /* the metric and observable getters give their failures to the caller */
};

// Being listed here is what makes a command forwarded. A new row also needs a case in
// callMemberOf; without one, the null default would be handed to copySelectors as the target.
const CommandRow kRows[] = {
    {DDS_Monitoring_MonitoringService_set_metric_subscription_state_Hash, "set_metric_subscription_state",
     Selectors::Metrics, 3, false, true},
    {DDS_Monitoring_MonitoringService_update_metric_subscription_state_Hash, "update_metric_subscription_state",
     Selectors::Metrics, 3, false, true},
    {DDS_Monitoring_MonitoringService_set_logging_collection_level_Hash, "set_logging_collection_level",
     Selectors::LoggingGroups, 3, false, false},
    {DDS_Monitoring_MonitoringService_set_logging_forwarding_level_Hash, "set_logging_forwarding_level",
     Selectors::LoggingGroups, 3, false, false},
    {DDS_Monitoring_MonitoringService_set_observable_subscription_state_Hash, "set_observable_subscription_state",
     Selectors::Observables, 6, true, true},
    {DDS_Monitoring_MonitoringService_request_resource_registry_Hash, "request_resource_registry",
     Selectors::Expressions, 3, true, false},
};

// Linear search over the table. Null is an ordinary answer meaning "not forwarded", which
// isForwardedCommand, clearCallMember and parseSampleForForwarding rely on.
const CommandRow *rowOf(int32_t hash)
{
    for (const CommandRow &r : kRows) {
        if (r.hash == hash) return &r;
    }
    return nullptr;
}

/* The Call member a command's selectors go into. */
void *callMemberOf(DDS_Monitoring_MonitoringService_Call *call, int32_t hash)
{
    // The members share one union, so the address is meaningful for the command whose hash is
    // given and for no other. It serves both as the target of a copy and, in
    // parseSampleForForwarding, as the source.
    switch (hash) {
    case DDS_Monitoring_MonitoringService_set_metric_subscription_state_Hash:
        return &call->_u.set_metric_subscription_state.metrics;
    case DDS_Monitoring_MonitoringService_update_metric_subscription_state_Hash:
        return &call->_u.update_metric_subscription_state.metrics;
    case DDS_Monitoring_MonitoringService_set_logging_collection_level_Hash:
        return &call->_u.set_logging_collection_level.logging_groups;
    case DDS_Monitoring_MonitoringService_set_logging_forwarding_level_Hash:
        return &call->_u.set_logging_forwarding_level.logging_groups;
    case DDS_Monitoring_MonitoringService_set_observable_subscription_state_Hash:
        return &call->_u.set_observable_subscription_state.observables;
    case DDS_Monitoring_MonitoringService_request_resource_registry_Hash:
        return &call->_u.request_resource_registry.applications;
    // Callers pass the hash of a table row, and each of the six rows has a case above, so this is
    // not reached with the present table.
    default: return nullptr;
    }
}

// The const_cast is there because the sequence functions are called through non-const pointers;
// the sequence is just read.
int32_t lengthOf(Selectors kind, const void *seq)
{
    switch (kind) {
    case Selectors::Metrics:
        return DDS_Monitoring_MetricSelectorSeq_get_length(
            static_cast<DDS_Monitoring_MetricSelectorSeq *>(const_cast<void *>(seq)));
    case Selectors::LoggingGroups:
        return DDS_Monitoring_LoggingGroupSeq_get_length(
            static_cast<DDS_Monitoring_LoggingGroupSeq *>(const_cast<void *>(seq)));
    case Selectors::Observables:
        return DDS_Monitoring_ObservableSelectorSeq_get_length(
            static_cast<DDS_Monitoring_ObservableSelectorSeq *>(const_cast<void *>(seq)));
    case Selectors::Expressions: return DDS_StringSeq_get_length(static_cast<DDS_StringSeq *>(const_cast<void *>(seq)));
    }
    // Follows the switch for a value outside the enumeration; chooseDestinations would then look
    // at no selector.
    return 0;
}

// The string stays owned by the sequence, so the pointer holds while the sequence is unchanged.
// The index must lie in 0 to lengthOf - 1, because the element reference is dereferenced without a
// test. The string itself may be null, which chooseDestinations treats as a failed selector.
const char *selectorAt(Selectors kind, const void *seq, int32_t i)
{
    switch (kind) {
    case Selectors::Metrics:
        return DDS_Monitoring_MetricSelectorSeq_get_reference(
                   static_cast<DDS_Monitoring_MetricSelectorSeq *>(const_cast<void *>(seq)), i)
            ->resource_selector;
    case Selectors::LoggingGroups:
        return DDS_Monitoring_LoggingGroupSeq_get_reference(
                   static_cast<DDS_Monitoring_LoggingGroupSeq *>(const_cast<void *>(seq)), i)
            ->application_selector;
    case Selectors::Observables:
        return DDS_Monitoring_ObservableSelectorSeq_get_reference(
                   static_cast<DDS_Monitoring_ObservableSelectorSeq *>(const_cast<void *>(seq)), i)
            ->resource_selector;
    case Selectors::Expressions:
        // A string sequence refers to its elements as pointers to char pointers, hence the extra
        // dereference compared with the structure sequences above.
        return *DDS_StringSeq_get_reference(static_cast<DDS_StringSeq *>(const_cast<void *>(seq)), i);
    }
    return nullptr;
}

// Copies the elements rather than lending them, so the handler's request outlives the sequence it
// was made from. Both pointers must be of the type kind names.
bool copySelectors(Selectors kind, void *to, const void *from)
{
    switch (kind) {
    case Selectors::Metrics:
        return DDS_Monitoring_MetricSelectorSeq_copy(
                   static_cast<DDS_Monitoring_MetricSelectorSeq *>(to),
                   static_cast<DDS_Monitoring_MetricSelectorSeq *>(const_cast<void *>(from))) != nullptr;
    case Selectors::LoggingGroups:
        return DDS_Monitoring_LoggingGroupSeq_copy(
                   static_cast<DDS_Monitoring_LoggingGroupSeq *>(to),
                   static_cast<DDS_Monitoring_LoggingGroupSeq *>(const_cast<void *>(from))) != nullptr;
    case Selectors::Observables:
        return DDS_Monitoring_ObservableSelectorSeq_copy(
                   static_cast<DDS_Monitoring_ObservableSelectorSeq *>(to),
                   static_cast<DDS_Monitoring_ObservableSelectorSeq *>(const_cast<void *>(from))) != nullptr;
    case Selectors::Expressions:
        return DDS_StringSeq_copy(static_cast<DDS_StringSeq *>(to),
                                  static_cast<DDS_StringSeq *>(const_cast<void *>(from))) != nullptr;
    }
    return false;
}

// Sets the length to zero without finalizing the sequence, so it remains initialized for the next
// command that uses the record.
void emptySelectors(Selectors kind, void *seq)
{
    switch (kind) {
    case Selectors::Metrics:
        (void)DDS_Monitoring_MetricSelectorSeq_set_length(static_cast<DDS_Monitoring_MetricSelectorSeq *>(seq), 0);
        break;
    case Selectors::LoggingGroups:
        (void)DDS_Monitoring_LoggingGroupSeq_set_length(static_cast<DDS_Monitoring_LoggingGroupSeq *>(seq), 0);
        break;
    case Selectors::Observables:
        (void)DDS_Monitoring_ObservableSelectorSeq_set_length(static_cast<DDS_Monitoring_ObservableSelectorSeq *>(seq),
                                                              0);
        break;
    case Selectors::Expressions: (void)DDS_StringSeq_set_length(static_cast<DDS_StringSeq *>(seq), 0); break;
    }
}

// Failures that occur while there is no handler record to carry them, or that the row's
// reportsErrors flag releases to the caller, go out this way, always with the internal error code.
// On the forwarding path exception is null and is passed on as it is.
void toCaller(DDS_Monitoring_MonitoringCommandError *exception, const char *message)
{
    setError(exception, DDS_MONITORING_COMMAND_INTERNAL_ERROR, message);
}

/* Under the registry's mutex, each selector's matching applications of at
 * least the minimum version into the handler; stops at the first selector
 * that fails (its message in the handler's record). */
bool chooseDestinations(CommandManager *m, CommandHandler *h, const CommandRow &row, const void *seq)
{
    static const char *const METHOD =
        "ORX_MonitoringForwarderCommandManager_getDestinationsFromResourcePathExpressionList";
    // Held across all selectors, so they are matched against one unchanging set of applications.
    // assertMatchingDestinations takes the same mutex again for each selector, which works because
    // it is reentrant.
    if (!ORX_MonitoringForwarderApplicationRegistry_lock(m->registry)) {
        COMMAND_LOG(ERROR, METHOD, FAILED_TO_LOCK, "%s", "Application registry");
        setHandlerError(h, "Failed to lock the application registry");
        return false;
    }
    const uint8_t minimum[2] = {7, row.minimumMinor};
    bool ok = true;
    const int32_t n = lengthOf(row.kind, seq);
    // Destinations added by earlier selectors stay in the handler when a later one fails; the
    // caller discards them by releasing the handler. A selector that matches nothing is not a
    // failure here: it adds no destination, and getSelectorHandler notices if none was added at
    // all.
    for (int32_t i = 0; ok && i < n; ++i) {
        // A null selector is not passed to the registry; it takes the failure path below and is
        // logged as an empty string.
        const char *selector = selectorAt(row.kind, seq, i);
        if (selector != nullptr &&
            ORX_MonitoringForwarderApplicationRegistry_assertMatchingDestinations(m->registry, h, selector, minimum)) {
            continue;
        }
        char logged[256];
        // The selector may have come from an upstream request, so it is escaped before it enters
        // the log or the error message. At most 255 characters remain, so the 38-character prefix
        // and the text, 293 together, fit the message buffer without being cut.
        ORX_MonitoringForwarder_escapeForLog(logged, sizeof(logged), selector != nullptr ? selector : "");
        COMMAND_LOG(ERROR, METHOD, FAILED_TO_ASSERT, "Destinations for resource selector '%s'", logged);
        char message[1024];
        // snprintf gives a negative value on an encoding error, which leaves the buffer unusable;
        // the fixed text is used then.
        if (snprintf(message, sizeof(message), "Failed to parse the resource selector %s", logged) < 0) {
            setHandlerError(h, "Failed to parse the resource selector");
        } else {
            setHandlerError(h, message);
        }
        ok = false;
    }
    // Reached after a failed selector as well, since the loop ends through ok and not by
    // returning. A failed unlock makes the whole choice fail, even if every selector succeeded.
    if (!ORX_MonitoringForwarderApplicationRegistry_unlock(m->registry)) {
        COMMAND_LOG(ERROR, METHOD, FAILED_TO_UNLOCK, "%s", "Application registry");
        setHandlerError(h, "Failed to unlock the application registry");
        ok = false;
    }
    return ok;
}

/* What a selector-based getter is asked. */
struct GetterCall {
    CommandManager *m;
    // Must not be null: getSelectorHandler dereferences it without a test.
    const CommandRow *row;
    // May be null, as it is for upstream requests and for the resource-registry getter.
    DDS_Monitoring_MonitoringCommandError *exception;
    // Borrowed for the duration of the call; its real type follows from row->kind.
    const void *selectors;
    int32_t blocking;
    int32_t selfManaged;
    const ORX_MonitoringForwarderUpstreamIdentity *upstream;
    // May be null. Set to 1 when the selectors were processed without error but chose nobody,
    // which tells that outcome from a failure, as both return null.
    int32_t *noDestination;
};

// The steps run in a fixed order: take a handler, fill its common fields, choose destinations,
// copy the selectors. From the moment the handler is taken, each failing path must release it, or
// the record is lost to the pool. On success the caller receives it unreleased.
CommandHandler *getSelectorHandler(const GetterCall &c)
{
    static const char *const METHOD = "ORX_MonitoringForwarderCommandManager_getCommandHandler";
    // Cleared before the first return, so null with 0 means an error on every path and null with 1
    // means no match.
    if (c.noDestination != nullptr) *c.noDestination = 0;
    if (c.m == nullptr || c.selectors == nullptr) return nullptr;
    // A manager that is not enabled is reported with the text "Timedout" but under the internal
    // error code, as toCaller sets no other.
    if (!managerEnabled(c.m)) {
        toCaller(c.exception, "Timedout");
        return nullptr;
    }
    CommandHandler *h = takeHandler(c.m);
    if (h == nullptr) {
        toCaller(c.exception, "Failed to get a handler for the command");
        return nullptr;
    }
    const CommandRow &row = *c.row;
    char text[128];
    if (!populateCommonFields(c.m, h, row.hash, c.exception, c.blocking, c.selfManaged, c.upstream)) {
        (void)snprintf(text, sizeof(text), "command handler for %s command", row.name);
        // The manager is asked again because it may have been disabled since the test above; a
        // command cut off by that is not logged as an initialization error.
        if (managerEnabled(c.m)) COMMAND_LOG(ERROR, METHOD, FAILED_TO_INITIALIZE, "%s", text);
        if (row.reportsErrors) toCaller(c.exception, "Failed to initialize a handler for the command");
        releaseHandlerRecord(c.m, h);
        return nullptr;
    }
    (void)snprintf(text, sizeof(text), "Destinations for %s command", row.name);
    if (!chooseDestinations(c.m, h, row, c.selectors)) {
        COMMAND_LOG(ERROR, METHOD, FAILED_TO_GET, "%s", text);
        if (row.reportsErrors) setHandlerError(h, "Failed to get destinations for the command");
        // The handler may be working directly on the caller's error record; then the message is
        // already there and copying a record onto itself is skipped. Otherwise it must be copied
        // before the release below, because the handler's record goes back with the handler.
        if (h->exception != c.exception && c.exception != nullptr && h->exception != nullptr) {
            setError(c.exception, h->exception->ret_code, h->exception->error_message);
        }
        releaseHandlerRecord(c.m, h);
        return nullptr;
    }
    // Also the outcome of an empty selector sequence: the loop in chooseDestinations runs zero
    // times and succeeds, leaving no reply to expect.
    if (h->expected_replies == 0) {
        // Having no match is logged at the LOCAL level for observable and resource-registry
        // commands, and as an error for the metric and logging commands.
        if (row.localWhenNone) {
            COMMAND_LOG(LOCAL, METHOD, FAILED_TO_FIND, "%s", text);
        } else {
            COMMAND_LOG(ERROR, METHOD, FAILED_TO_FIND, "%s", text);
        }
        setError(h->exception, DDS_MONITORING_COMMAND_NO_RESOURCE_FOUND_ERROR, "");
        if (c.noDestination != nullptr) *c.noDestination = 1;
        releaseHandlerRecord(c.m, h);
        return nullptr;
    }
    // Comes after the choice of destinations, so a command that reaches nobody costs no copy. The
    // copy lets the caller dispose of its sequence as soon as the getter returns.
    if (!copySelectors(row.kind, callMemberOf(&h->request.data, row.hash), c.selectors)) {
        COMMAND_LOG(ERROR, METHOD, FAILED_TO_COPY, "%s", "selector sequence");
        setHandlerError(h, "Failed to copy the selector sequence for the command");
        releaseHandlerRecord(c.m, h);
        return nullptr;
    }
    return h;
}

/* The resource-registry request for one participant's destination. */
bool requestWholeRegistry(CommandHandler *h, const DDS_InstanceHandle_t *destination)
{
    static const char *const METHOD = "ORX_MonitoringForwarderCommandManager_getRequestResourceRegistryHandler";
    // The destination is given by handle, so the registry is not searched and no minimum product
    // version is applied, unlike in chooseDestinations.
    if (!ORX_MonitoringForwarderCommandHandler_assertDestination(h, destination)) {
        COMMAND_LOG(ERROR, METHOD, FAILED_TO_ASSERT, "%s",
                    "command destination to the active command destination index");
        return false;
    }
    DDS_StringSeq *applications = &h->request.data._u.request_resource_registry.applications;
    if (!DDS_StringSeq_ensure_length(applications, 1, 1)) {
        COMMAND_LOG(ERROR, METHOD, FAILED_TO_SET, "%s", "Resource path expression sequence length (1)");
        setHandlerError(h, "Failed to set the length of the resource path expression sequence");
        return false;
    }
    // The request must own its strings, as finalizing or refilling the sequence frees them;
    // DDS_String_replace therefore stores an allocated copy, not the literal. It takes the address
    // of the element so that it can swap the pointer.
    if (DDS_String_replace(DDS_StringSeq_get_reference(applications, 0), "//*") == nullptr) {
        COMMAND_LOG(ERROR, METHOD, FAILED_TO_COPY, "%s", "Wildcard string into resource path expression");
        setHandlerError(h, "Failed to copy the wildcard string into the resource path expression");
        return false;
    }
    return true;
}

} // namespace

bool isForwardedCommand(int32_t hash) noexcept { return rowOf(hash) != nullptr; }

// Accepts the six table commands plus four that have no row. For those four
// parseSampleForForwarding returns null without the "Unsupported" log line.
bool isAnswerableCommand(int32_t hash) noexcept
{
    return isForwardedCommand(hash) || hash == DDS_Monitoring_MonitoringService_subscribe_Hash ||
           hash == DDS_Monitoring_MonitoringService_unsubscribe_Hash ||
           hash == DDS_Monitoring_MonitoringService_request_logging_snapshot_Hash ||
           hash == DDS_Monitoring_MonitoringService_request_snapshot_Hash;
}

// Expanded once per command. The assertions stop the build if a command's Result differs in size
// or in the offset of its error member from AnyResult, as resultOf's cast depends on both.
#define FORWARDER_RESULT_CASE(X, CMD, LABEL)                                                                           \
    static_assert(sizeof(DDS_Monitoring_MonitoringService_##CMD##_Result) == sizeof(AnyResult) &&                      \
                      offsetof(DDS_Monitoring_MonitoringService_##CMD##_Result, _u.monitoringcommanderror_ex) ==       \
                          offsetof(AnyResult, _u.monitoringcommanderror_ex),                                           \
                  "every Result union has one layout");                                                                \
    if (hash == (int32_t)(LABEL)) return reinterpret_cast<AnyResult *>(&data->_u.CMD);

// Lets a caller reach the error member of a reply without a switch over the commands. Read through
// the returned pointer just what the asserted common layout covers. A hash that matches no command
// yields the set_metric_subscription_state member, so the result is not null.
AnyResult *resultOf(DDS_Monitoring_MonitoringService_Return *data, int32_t hash) noexcept
{
    // The list expands to a run of "if ... return" statements; the return written after it on the
    // same line is the fallback once none of them matched.
    DDS_Monitoring_COMMANDS(FORWARDER_RESULT_CASE,
                            _) return reinterpret_cast<AnyResult *>(&data->_u.set_metric_subscription_state);
}
#undef FORWARDER_RESULT_CASE

// Finds the member through h->hash, so it has to run while hash still names the command whose
// selectors were copied. If hash were changed first, the union would be treated as another
// sequence type. A hash without a row leaves the request untouched.
void clearCallMember(CommandHandler *h) noexcept
{
    const CommandRow *row = rowOf(h->hash);
    if (row != nullptr) emptySelectors(row->kind, callMemberOf(&h->request.data, row->hash));
}

// Deserializes the entry into a local request and builds a non-blocking, self-managed handler from
// it. Null covers several cases: unreadable bytes, an unsupported command, an answerable command
// that is not forwarded, no matching destination, or a failed getter. There is no error record to
// fill, so failures show up in the log.
CommandHandler *parseSampleForForwarding(CommandManager *m, const ORX_MonitoringForwarderForwardEntry &entry,
                                         const ORX_MonitoringForwarderUpstreamIdentity &upstream) noexcept
{
    static const char *const METHOD = "ORX_MonitoringForwarderCommandManager_parseSampleForForwarding";
    DDS_Monitoring_MonitoringService_Request request;
    if (!DDS_Monitoring_MonitoringService_Request_initialize(&request)) {
        COMMAND_LOG(ERROR, METHOD, FAILED_TO_INITIALIZE, "%s", "Service request");
        return nullptr;
    }
    CommandHandler *h = nullptr;
    DDS_UInt8Seq octets;
    (void)DDS_UInt8Seq_initialize(&octets);
    // The bytes are lent, not copied, so entry.body must stay valid until the unloan below. An
    // entry of length 0 is not lent and ends as a deserialization error.
    const bool loaned =
        entry.length > 0 && DDS_UInt8Seq_loan_contiguous(&octets, entry.body, entry.length, entry.length);
    if (!loaned || !ORX_MonitoringCommandHelper_octetSeqToRequest(&request, &octets)) {
        COMMAND_LOG(ERROR, METHOD, FAILED_TO_DESERIALIZE, "%s", "Service request");
    } else if (const CommandRow *row = rowOf(request.data._d)) {
        // Separates "nobody matched", which getSelectorHandler has already logged at the row's
        // level, from real failures; without it the ordinary no-match case would be logged a
        // second time as an error.
        int32_t none = 0;
        if (row->kind == Selectors::Expressions) {
            h = ORX_MonitoringForwarderCommandManager_getRequestResourceRegistryHandler(
                m, &request.data._u.request_resource_registry.applications, nullptr, &upstream, &none);
        } else {
            // The same settings as the branch above ends up with: no error record, not blocking,
            // self-managed.
            const GetterCall c{m, row, nullptr, callMemberOf(&request.data, row->hash), 0, 1, &upstream, &none};
            h = getSelectorHandler(c);
        }
        if (h == nullptr && !none) COMMAND_LOG(ERROR, METHOD, FAILED_TO_GET, "Command handler for %s", row->name);
    } else if (!isAnswerableCommand(request.data._d)) {
        COMMAND_LOG(ERROR, METHOD, FAILED_TO_INITIALIZE, "Unsupported Monitoring Command with hash: '%d'",
                    (int)request.data._d);
    }
    // The buffer belongs to the entry, so it is detached before octets goes out of scope, and just
    // when the loan succeeded.
    if (loaned) (void)DDS_UInt8Seq_unloan(&octets);
    // Frees the selectors the getter was given; h is unaffected because it holds its own copy.
    DDS_Monitoring_MonitoringService_Request_finalize(&request);
    return h;
}

} // namespace zeph::monitoring::detail

using namespace zeph::monitoring::detail;

namespace {

// Common path of the public getters. hash must be one of the six table commands, because a null
// row from rowOf would be dereferenced later.
ORX_MonitoringForwarderCommandHandler *selectorGetter(ORX_MonitoringForwarderCommandManager *m, int32_t hash,
                                                      DDS_Monitoring_MonitoringCommandError *exception,
                                                      const void *selectors, int32_t blocking, int32_t selfManaged,
                                                      const ORX_MonitoringForwarderUpstreamIdentity *upstream,
                                                      int32_t *noDestination)
{
    const GetterCall c{m, rowOf(hash), exception, selectors, blocking, selfManaged, upstream, noDestination};
    return getSelectorHandler(c);
}

} // namespace

ORX_MonitoringForwarderCommandHandler *ORX_MonitoringForwarderCommandManager_getSetMetricSubscriptionStateHandler(
    ORX_MonitoringForwarderCommandManager *m, DDS_Monitoring_MonitoringCommandError *exception,
    const DDS_Monitoring_MetricSelectorSeq *selectors, int32_t blocking, int32_t self_managed,
    const ORX_MonitoringForwarderUpstreamIdentity *upstream) noexcept
{
    // No no-match flag is offered here, so the null passed last means a null result alone does not
    // tell the caller whether nothing matched or something failed.
    return selectorGetter(m, DDS_Monitoring_MonitoringService_set_metric_subscription_state_Hash, exception, selectors,
                          blocking, self_managed, upstream, nullptr);
}

ORX_MonitoringForwarderCommandHandler *ORX_MonitoringForwarderCommandManager_getUpdateMetricSubscriptionStateHandler(
    ORX_MonitoringForwarderCommandManager *m, DDS_Monitoring_MonitoringCommandError *exception,
    const DDS_Monitoring_MetricSelectorSeq *selectors, int32_t blocking, int32_t self_managed,
    const ORX_MonitoringForwarderUpstreamIdentity *upstream) noexcept
{
    // Takes the same selector type as the set command; the hash decides which union member
    // receives the copy.
    return selectorGetter(m, DDS_Monitoring_MonitoringService_update_metric_subscription_state_Hash, exception,
                          selectors, blocking, self_managed, upstream, nullptr);
}

ORX_MonitoringForwarderCommandHandler *ORX_MonitoringForwarderCommandManager_getSetLoggingCollectionLevelHandler(
    ORX_MonitoringForwarderCommandManager *m, DDS_Monitoring_MonitoringCommandError *exception,
    const DDS_Monitoring_LoggingGroupSeq *groups, int32_t blocking, int32_t self_managed,
    const ORX_MonitoringForwarderUpstreamIdentity *upstream) noexcept
{
    // With reportsErrors off for logging commands, a failure to fill the common fields gets no
    // general message from getSelectorHandler, while a failing selector's message still reaches
    // exception.
    return selectorGetter(m, DDS_Monitoring_MonitoringService_set_logging_collection_level_Hash, exception, groups,
                          blocking, self_managed, upstream, nullptr);
}

ORX_MonitoringForwarderCommandHandler *ORX_MonitoringForwarderCommandManager_getSetLoggingForwardingLevelHandler(
    ORX_MonitoringForwarderCommandManager *m, DDS_Monitoring_MonitoringCommandError *exception,
    const DDS_Monitoring_LoggingGroupSeq *groups, int32_t blocking, int32_t self_managed,
    const ORX_MonitoringForwarderUpstreamIdentity *upstream) noexcept
{
    return selectorGetter(m, DDS_Monitoring_MonitoringService_set_logging_forwarding_level_Hash, exception, groups,
                          blocking, self_managed, upstream, nullptr);
}

ORX_MonitoringForwarderCommandHandler *ORX_MonitoringForwarderCommandManager_getSetObservableSubscriptionStateHandler(
    ORX_MonitoringForwarderCommandManager *m, DDS_Monitoring_MonitoringCommandError *exception,
    const DDS_Monitoring_ObservableSelectorSeq *selectors, int32_t blocking, int32_t self_managed,
    const ORX_MonitoringForwarderUpstreamIdentity *upstream, int32_t *no_destination) noexcept
{
    // Requires owners of at least 7.6, so a selector can match applications and still give no
    // destination; no_destination reports that case.
    return selectorGetter(m, DDS_Monitoring_MonitoringService_set_observable_subscription_state_Hash, exception,
                          selectors, blocking, self_managed, upstream, no_destination);
}

ORX_MonitoringForwarderCommandHandler *ORX_MonitoringForwarderCommandManager_getRequestResourceRegistryHandler(
    ORX_MonitoringForwarderCommandManager *m, const DDS_StringSeq *applications,
    const DDS_InstanceHandle_t *destination, const ORX_MonitoringForwarderUpstreamIdentity *upstream,
    int32_t *no_destination) noexcept
{
    static const char *const METHOD = "ORX_MonitoringForwarderCommandManager_getRequestResourceRegistryHandler";
    // Stays 0 in destination mode, where no search is made that could come up empty.
    if (no_destination != nullptr) *no_destination = 0;
    if (applications == nullptr && destination == nullptr) {
        COMMAND_LOG(ERROR, METHOD, BAD_PARAMETER_FAILURE, "%s",
                    "Applications and destination are NULL, only one of them should be provided");
        return nullptr;
    }
    if (applications != nullptr && destination != nullptr) {
        COMMAND_LOG(ERROR, METHOD, BAD_PARAMETER_FAILURE, "%s",
                    "Applications and destination are not NULL, only one of them should be provided");
        return nullptr;
    }
    if (m == nullptr) return nullptr;
    if (applications != nullptr) {
        return selectorGetter(m, DDS_Monitoring_MonitoringService_request_resource_registry_Hash, nullptr, applications,
                              0, 1, upstream, no_destination);
    }
    // Destination mode repeats the first steps of getSelectorHandler, because there is no selector
    // sequence to describe in a GetterCall. Null is returned without a log line when the manager
    // is not enabled or no handler can be taken.
    if (!managerEnabled(m)) return nullptr;
    CommandHandler *h = takeHandler(m);
    if (h == nullptr) return nullptr;
    if (!populateCommonFields(m, h, DDS_Monitoring_MonitoringService_request_resource_registry_Hash, nullptr, 0, 1,
                              upstream)) {
        if (managerEnabled(m)) {
            COMMAND_LOG(ERROR, METHOD, FAILED_TO_INITIALIZE, "%s",
                        "command handler for request_resource_registry command");
        }
        releaseHandlerRecord(m, h);
        return nullptr;
    }
    // From here a failure must give the handler back, as in getSelectorHandler; on success it
    // passes to the caller with one destination and one expression.
    if (!requestWholeRegistry(h, destination)) {
        releaseHandlerRecord(m, h);
        return nullptr;
    }
    return h;
}
