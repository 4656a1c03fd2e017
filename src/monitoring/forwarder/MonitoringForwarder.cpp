/* The monitoring forwarder (MonitoringForwarder.h).
 *
 * Records: the forwarder owns its registry, entities, wait set and
 * condition handler; the entities own the participant unless it was
 * supplied.
 *
 * Lifecycle: new = registry, entities (the readers' listeners may run from
 * then on), wait set, condition handler attached, wait set started; delete
 * = wait set stopped and deleted (the condition detached), entities,
 * condition handler, registry; the command manager is made after the
 * entities and before the wait set starts, and deleted once the wait set
 * stopped (no resource-registry request is being built then) and before
 * anything else. The wait set's thread "qMo##Fwd" hands the monitoring
 * participants that wait for their resource registry to the command
 * manager, one self-managed request each. */
#include <string.h>

#include <new>

#include "monitoring/dataModel/MonitoringLog.h"
#include "monitoring/forwarder/Forwarder_impl.h"
#include "osapi/memory/Heap.h"
#include "zephc/Zephc.h"

// LEVEL and TMPL are pasted into names, so FORWARDER_LOG(ERROR, METHOD, FAILED_TO_GET, ...) passes
// ORX_LOG_BIT_ERROR and ORX_LOG_FAILED_TO_GET_TEMPLATE. Both must be bare suffixes, not variables,
// and the variadic part needs at least a format string.
#define FORWARDER_LOG(LEVEL, METHOD, TMPL, ...)                                                                        \
    ORX_MonitoringLog_paramMsg(ORX_LOG_BIT_##LEVEL, ORX_MONITORING_SUBMODULE_MASK_FORWARDER, METHOD,                   \
                               ORX_LOG_##TMPL##_TEMPLATE, __VA_ARGS__)

using Forwarder = ORX_MonitoringForwarderImpl;
using ConditionHandler = ORX_MonitoringForwarderConditionHandler;

namespace zeph::monitoring::detail {
namespace {

/* The resource-registry request of one participant, handed to the
 * command manager (which releases the handler). */
int32_t requestResourceRegistry(void *forwarder, const ORX_MonitoringForwarderMonitoringParticipant *participant)
{
    static const char *const METHOD = "ORX_MonitoringForwarder_requestResourceRegistryFromDestination";
    auto *f = static_cast<Forwarder *>(forwarder);
    // Having no command manager is reported as success, so a result of 1 does not prove that a
    // command was sent. The manager is set before the wait set starts and cleared after it is
    // stopped.
    if (f->command_manager == nullptr) return 1;
    ORX_MonitoringForwarderCommandHandler *h = ORX_MonitoringForwarderCommandManager_getRequestResourceRegistryHandler(
        f->command_manager, nullptr, &participant->destination_handle, nullptr, nullptr);
    if (h == nullptr) {
        FORWARDER_LOG(ERROR, METHOD, FAILED_TO_GET, "%s", "Command handler for request_resource_registry command");
        return 0;
    }
    // The handler goes to the manager together with the send, so this function does not touch it
    // again, whatever the result.
    if (!ORX_MonitoringForwarderCommandManager_sendCommand(f->command_manager, h)) {
        FORWARDER_LOG(ERROR, METHOD, FAILED_TO_SEND, "%s", "request_resource_registry command");
        return 0;
    }
    return 1;
}

// Runs on the wait set's thread when the guard condition is triggered. It goes through the
// registry's waiting participants and calls requestResourceRegistry for them, with the forwarder
// as the callback's first argument.
void onRequestResourceRegistry(void *handlerData, DDS_Condition *)
{
    static const char *const METHOD = "ORX_MonitoringForwarder_onRequestResourceRegistryConditionTriggered";
    auto *h = static_cast<ConditionHandler *>(handlerData);
    Forwarder *f = h->forwarder;
    // The trigger is cleared before the registry is processed. A participant that becomes pending
    // during the processing can then set it again and cause another pass; clearing it afterwards
    // would wipe out that signal.
    if (DDS_GuardCondition_set_trigger_value(h->condition, 0) != DDS_RETCODE_OK) {
        FORWARDER_LOG(ERROR, METHOD, FAILED_TO_SET, "%s",
                      "Request resource registry guard condition trigger value to false");
        return;
    }
    if (!ORX_MonitoringForwarderApplicationRegistry_processParticipantsPendingRequest(f->registry,
                                                                                      requestResourceRegistry, f)) {
        FORWARDER_LOG(ERROR, METHOD, FAILED_TO_PROCESS, "%s", "DomainParticipants pending a resource registry request");
    }
}

// Called by the wait set for a condition it lets go, which includes the detaching done while the
// wait set is deleted. It takes handler_data to be a ConditionHandler, so every condition attached
// to this wait set must carry one.
void onForwarderConditionDetached(void *listenerData, DDS_Condition *condition)
{
    DDS_ConditionHandler handler;
    if (DDS_Condition_get_handler(condition, &handler) != DDS_RETCODE_OK || handler.handler_data == nullptr) {
        FORWARDER_LOG(ERROR, "ORX_MonitoringForwarder_onConditionDetachedCallback", FAILED_TO_GET, "%s",
                      "Condition handler");
        return;
    }
    auto *f = static_cast<Forwarder *>(listenerData);
    /* The forwarder's own handler is deleted by delete. */
    if (handler.handler_data == f->condition_handler) return;
    // A handler other than the forwarder's own has no other owner here: its guard condition goes
    // first, then the record that held the pointer to it.
    auto *other = static_cast<ConditionHandler *>(handler.handler_data);
    (void)DDS_GuardCondition_delete(other->condition);
    ORXOsapiHeap_freeStructure(other);
}

// Accepts null and a record whose condition was never made, so the failure path of
// newConditionHandler and finalizeForwarder can both use it.
void deleteConditionHandler(ConditionHandler *h)
{
    if (h == nullptr) return;
    if (h->condition != nullptr) (void)DDS_GuardCondition_delete(h->condition);
    ORXOsapiHeap_freeStructure(h);
}

ConditionHandler *newConditionHandler(Forwarder *f)
{
    static const char *const METHOD = "ORX_MonitoringForwarderConditionHandler_new";
    ConditionHandler *h = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&h, ConditionHandler)) {
        FORWARDER_LOG(ERROR, METHOD, FAILED_TO_ALLOCATE, "%s",
                      "ORX_MonitoringForwarderConditionHandler for guard condition");
        return nullptr;
    }
    // The record is its own handler data, which lets the callback get from the condition back to
    // the forwarder. The condition keeps this address, so the record must stay at the same place
    // and outlive any dispatch.
    h->handler.handler_data = h;
    h->handler.on_condition_triggered = onRequestResourceRegistry;
    h->forwarder = f;
    h->condition = DDS_GuardCondition_new();
    // The null test comes first, so a condition that could not be made is never converted or given
    // a handler. Either failure ends in deleteConditionHandler, which copes with both states.
    if (h->condition == nullptr ||
        DDS_Condition_set_handler(DDS_GuardCondition_as_condition(h->condition), &h->handler) != DDS_RETCODE_OK) {
        FORWARDER_LOG(ERROR, METHOD, FAILED_TO_INITIALIZE, "%s",
                      "ORX_MonitoringForwarderConditionHandler for guard condition");
        deleteConditionHandler(h);
        return nullptr;
    }
    return h;
}

// Builds the wait set without starting it. The caller still has to attach the condition and start
// it, which keeps callbacks from running on a forwarder that is not complete.
bool createForwarderWaitSet(Forwarder *f)
{
    DDS_AsyncWaitSetProperty_t property = DDS_ASYNC_WAITSET_PROPERTY_DEFAULT;
    // The name is duplicated on the heap because the property's finalize below releases it; a
    // literal put here directly would be freed. If the copy fails, no wait set is made and the
    // function returns false.
    property.thread_name = DDS_String_dup("qMo##Fwd");
    // Zero seconds and 500000000 nanoseconds: each wait lasts at most half a second.
    property.wait_timeout = DDS_Duration_t{0, 500000000u};
    f->wait_set_listener = DDS_AsyncWaitSetListener_INITIALIZER;
    f->wait_set_listener.listener_data = f;
    f->wait_set_listener.on_condition_detached = onForwarderConditionDetached;
    f->wait_set = property.thread_name != nullptr ? DDS_AsyncWaitSet_new_with_listener(&property, &f->wait_set_listener)
                                                  : nullptr;
    (void)DDS_AsyncWaitSetProperty_t_finalize(&property);
    return f->wait_set != nullptr;
}

// Takes down whatever was built, in an order that follows who uses what. It also serves a creation
// that stopped halfway, which works because the record is zeroed first and each step here
// tolerates a null member or tests for it. The forwarder record itself is left for the caller to
// free.
void finalizeForwarder(Forwarder *f)
{
    // Stopping comes first because the wait set's thread uses the command manager and the
    // registry. A failed stop is logged and the teardown continues.
    if (f->wait_set != nullptr && DDS_AsyncWaitSet_stop(f->wait_set) != DDS_RETCODE_OK) {
        FORWARDER_LOG(ERROR, "ORX_MonitoringForwarder_finalize", FAILED_TO_FINALIZE, "%s",
                      "Monitoring Forwarder AsyncWaitSet");
    }
    ORX_MonitoringForwarderCommandManager_delete(f->command_manager);
    f->command_manager = nullptr;
    if (f->wait_set != nullptr) {
        (void)DDS_AsyncWaitSet_delete(f->wait_set);
        // The wait set is deleted while condition_handler is still set. The detach callback
        // compares against that member to recognise the forwarder's own handler; were it cleared
        // earlier, the callback would free the handler as a foreign one.
        f->wait_set = nullptr;
    }
    // The entities go before the condition handler and the registry, since reader listeners can
    // still run until then and a match may set the condition. The record is freed once its
    // entities report success.
    if (f->entities != nullptr && forwarderEntitiesFinalize(f->entities)) {
        ORXOsapiHeap_freeStructure(f->entities);
        f->entities = nullptr;
    }
    deleteConditionHandler(f->condition_handler);
    f->condition_handler = nullptr;
    // The registry goes last: the command manager was created with it, and the wait set's callback
    // reads it.
    ORX_MonitoringForwarderApplicationRegistry_delete(f->registry);
    f->registry = nullptr;
}

/* The steps of creation in order; a failure logs and the caller
 * finalizes. */
bool initializeForwarder(Forwarder *f, ::zephc::Participant *participant, const ORX_MonitoringForwarderProperty_t *p)
{
    static const char *const METHOD = "ORX_MonitoringForwarder_initialize";
    // Zeroing comes before the first step that can fail, so finalizeForwarder sees null for
    // everything not yet built.
    memset(f, 0, sizeof(*f));
    // The listener is optional. Its function pointer is copied, so the forwarder does not keep the
    // address of the listener record.
    if (p->subscription_matched_listener != nullptr) {
        f->subscription_matched = p->subscription_matched_listener->on_subscription_matched;
    }
    if ((f->registry = ORX_MonitoringForwarderApplicationRegistry_new()) == nullptr) {
        FORWARDER_LOG(ERROR, METHOD, FAILED_TO_CREATE, "%s", "Monitoring Forwarder Application Registry\n");
        return false;
    }
    /* The handler exists before the readers: their first match may set
     * its condition. */
    if ((f->condition_handler = newConditionHandler(f)) == nullptr) {
        FORWARDER_LOG(ERROR, METHOD, FAILED_TO_CREATE, "%s", "Condition to handle resource registry requests");
        return false;
    }
    if (!ORXOsapiHeap_allocateStructure(&f->entities, ORX_MonitoringForwarderEntitiesImpl)) {
        FORWARDER_LOG(ERROR, METHOD, FAILED_TO_CREATE, "%s", "Monitoring Forwarder entities\n");
        return false;
    }
    const ORX_MonitoringForwarderReaderListener listener = {
        .listener_data = f,
        .on_event_data_available = forwarderOnEventDataAvailable,
        .on_periodic_data_available = forwarderOnPeriodicDataAvailable,
        .on_logging_data_available = forwarderOnLoggingDataAvailable,
        .on_subscription_matched = forwarderOnSubscriptionMatched,
    };
    // On failure the record is freed and the member cleared here, so finalizeForwarder does not
    // finalize these entities. forwarderEntitiesInitialize therefore has to undo its own partial
    // work before it returns false.
    if (!forwarderEntitiesInitialize(f->entities, participant, p, &listener)) {
        ORXOsapiHeap_freeStructure(f->entities);
        f->entities = nullptr;
        FORWARDER_LOG(ERROR, METHOD, FAILED_TO_CREATE, "%s", "Monitoring Forwarder entities\n");
        return false;
    }
    // The participant is read back from the entities rather than from the argument, which is null
    // when the forwarder makes its own.
    f->command_manager = ORX_MonitoringForwarderCommandManager_new(DDS_DomainParticipant_of(f->entities->participant),
                                                                   f->registry, &p->response_timeout);
    if (f->command_manager == nullptr) {
        FORWARDER_LOG(ERROR, METHOD, FAILED_TO_CREATE, "%s", "Monitoring Forwarder command manager\n");
        return false;
    }
    if (!createForwarderWaitSet(f)) {
        FORWARDER_LOG(ERROR, METHOD, FAILED_TO_CREATE, "%s", "AsyncWaitSet for the monitoring samples");
        return false;
    }
    // Attached before the start. A match may already have triggered the condition by now; the
    // trigger value stays set, so the thread finds it on its first wait and the request is not
    // lost.
    if (DDS_AsyncWaitSet_attach_condition(
            f->wait_set, DDS_GuardCondition_as_condition(f->condition_handler->condition)) != DDS_RETCODE_OK) {
        FORWARDER_LOG(ERROR, METHOD, FAILED_TO_ATTACH, "%s", "Condition to handle resource registry requests");
        return false;
    }
    // Starting is the last step, because from here on the callback may run and needs the registry,
    // the condition handler and the command manager in place.
    if (DDS_AsyncWaitSet_start(f->wait_set) != DDS_RETCODE_OK) {
        FORWARDER_LOG(ERROR, METHOD, FAILED_TO_ENABLE, "%s", "AsyncWaitSet for the monitoring samples");
        return false;
    }
    return true;
}

// Common path of both public constructors; a null participant means that none was supplied. It
// returns either a fully started forwarder or null, with the reason logged.
Forwarder *newForwarder(::zephc::Participant *participant, const ORX_MonitoringForwarderProperty_t *property)
{
    static const char *const METHOD = "ORX_MonitoringForwarder_newI";
    if (property == nullptr) {
        FORWARDER_LOG(ERROR, METHOD, BAD_PARAMETER_FAILURE, "%s", "property cannot be NULL");
        return nullptr;
    }
    Forwarder *f = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&f, Forwarder)) {
        FORWARDER_LOG(ERROR, METHOD, FAILED_TO_ALLOCATE, "'struct ORX_MonitoringForwarder' with size %zu\n",
                      sizeof(Forwarder));
        return nullptr;
    }
    // A failed creation goes through the same teardown as a normal delete, then the record is
    // freed, so the caller has nothing to clean up.
    if (!initializeForwarder(f, participant, property)) {
        FORWARDER_LOG(ERROR, METHOD, FAILED_TO_INITIALIZE, "%s", "struct ORX_MonitoringForwarder\n");
        finalizeForwarder(f);
        ORXOsapiHeap_freeStructure(f);
        return nullptr;
    }
    return f;
}

} // namespace
} // namespace zeph::monitoring::detail

using namespace zeph::monitoring::detail;

// Puts the default values back: domain 2, a response timeout of 10 seconds, logging enabled. The
// QoS and listener pointers are dropped without being freed, so what they point to remains the
// caller's.
void ORX_MonitoringForwarderProperty_t_finalize(ORX_MonitoringForwarderProperty_t *property) noexcept
{
    if (property == nullptr) return;
    property->domain_id = 2;
    property->participant_qos = nullptr;
    property->subscriber_qos = nullptr;
    property->event_reader_qos = nullptr;
    property->periodic_reader_qos = nullptr;
    property->logging_reader_qos = nullptr;
    property->response_timeout = DDS_Duration_t{10, 0};
    property->enable_logging = 1;
    property->subscription_matched_listener = nullptr;
}

ORX_MonitoringForwarder *ORX_MonitoringForwarder_new(const ORX_MonitoringForwarderProperty_t *property) noexcept
{
    return newForwarder(nullptr, property);
}

ORX_MonitoringForwarder *
ORX_MonitoringForwarder_new_w_participant(DDS_DomainParticipant *participant,
                                          const ORX_MonitoringForwarderProperty_t *property) noexcept
{
    // Null is refused here because newForwarder would read it as a request for a participant of
    // the forwarder's own.
    if (participant == nullptr) {
        FORWARDER_LOG(ERROR, "ORX_MonitoringForwarder_new_w_participant", BAD_PARAMETER_FAILURE, "%s",
                      "participant cannot be NULL");
        return nullptr;
    }
    return newForwarder(DDS_DomainParticipant_participant(participant), property);
}

// Null is accepted and does nothing. The wait set is stopped inside finalizeForwarder, so the
// record is freed after its thread's work has ended.
void ORX_MonitoringForwarder_delete(ORX_MonitoringForwarder *forwarder) noexcept
{
    if (forwarder == nullptr) return;
    finalizeForwarder(forwarder);
    ORXOsapiHeap_freeStructure(forwarder);
}

// The reader is lent, not handed over: it belongs to the entities and must not be used after the
// forwarder is deleted. The same holds for the other getters.
DDS_DataReader *ORX_MonitoringForwarder_get_event_cache_reader(ORX_MonitoringForwarder *f) noexcept
{
    return f != nullptr ? f->entities->event_cache_reader : nullptr;
}

DDS_DataReader *ORX_MonitoringForwarder_get_periodic_cache_reader(ORX_MonitoringForwarder *f) noexcept
{
    return f != nullptr ? f->entities->periodic_cache_reader : nullptr;
}

DDS_DataReader *ORX_MonitoringForwarder_get_logging_cache_reader(ORX_MonitoringForwarder *f) noexcept
{
    return f != nullptr ? f->entities->logging_cache_reader : nullptr;
}

DDS_DomainParticipant *ORX_MonitoringForwarder_get_participant(ORX_MonitoringForwarder *f) noexcept
{
    return f != nullptr ? DDS_DomainParticipant_of(f->entities->participant) : nullptr;
}

ORX_MonitoringForwarderApplicationRegistry *
ORX_MonitoringForwarder_get_application_registry(ORX_MonitoringForwarder *f) noexcept
{
    return f != nullptr ? f->registry : nullptr;
}

// A null forwarder counts as a failed lock and is logged like one. A caller that gets 1 holds the
// registry and must release it with the matching unlock call; one that gets 0 must not.
int32_t ORX_MonitoringForwarder_lock_application_registry(ORX_MonitoringForwarder *f) noexcept
{
    if (f == nullptr || !ORX_MonitoringForwarderApplicationRegistry_lock(f->registry)) {
        FORWARDER_LOG(ERROR, "ORX_MonitoringForwarder_lock_application_registry", FAILED_TO_LOCK, "%s",
                      "Application registry");
        return 0;
    }
    return 1;
}

int32_t ORX_MonitoringForwarder_unlock_application_registry(ORX_MonitoringForwarder *f) noexcept
{
    if (f == nullptr || !ORX_MonitoringForwarderApplicationRegistry_unlock(f->registry)) {
        FORWARDER_LOG(ERROR, "ORX_MonitoringForwarder_unlock_application_registry", FAILED_TO_UNLOCK, "%s",
                      "Application registry");
        return 0;
    }
    return 1;
}

int32_t ORX_MonitoringForwarder_find_matching_applications(ORX_MonitoringForwarder *f,
                                                           ORX_MonitoringOpaqueResourceSeq *applications,
                                                           const char *selector) noexcept
{
    // The null tests come before the registry call, and a null argument and a failed search give
    // the same result, 0.
    if (f == nullptr || applications == nullptr || selector == nullptr ||
        !ORX_MonitoringForwarderApplicationRegistry_findMatchingApplications(f->registry, applications, selector)) {
        char logged[128];
        // The selector is the caller's text, so the log line shows its escaped form, held in a
        // local buffer of 128 bytes.
        ORX_MonitoringForwarder_escapeForLog(logged, sizeof(logged), selector);
        FORWARDER_LOG(LOCAL, "ORX_MonitoringForwarder_find_matching_applications", FAILED_TO_FIND,
                      "Applications Matching the application selector '%s'", logged);
        return 0;
    }
    return 1;
}
