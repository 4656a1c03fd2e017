/* The monitoring class (see MonitoringClass.h).
 *
 * Records: ORX_MonitoringClassImpl, one per process, zeroed from the heap.
 * It owns the property copy, the selections, the library entities, the
 * registry (and through it the root and every resource), the event task
 * executor and the parts of ORX_MonitoringClassParts; zephc owns the
 * globals and their locks, and the property it passed in.
 *
 * Lifecycle:
 *     create: class, selections, property copy, slots, library entities,
 *             snapshot thread (finite period only), registry, application
 *             root, event task executor, participant GUID, periodic
 *             collector, logging capture, enable entities, security flag,
 *             service-request writer, command dispatcher, collector enabled
 *     prefinalize: command dispatcher, logging capture, periodic collector
 *     delete: snapshot thread, event task executor, periodic collector,
 *             logging capture, library entities, command dispatcher,
 *             registry, property copy, selections, class
 * A failing creation step logs and leaves through one exit that runs
 * delete on the half-built class, which skips what does not exist. */
#include "monitoring/monitoringClass/MonitoringClass.h"

#include <stddef.h>
#include <string.h>

#include "log/common/LogTemplates.h"
#include "monitoring/dataModel/MonitoringLog.h"
#include "monitoring/dataModel/ResourceClassIds.h"
#include "monitoring/executor/TaskExecutor.h"
#include "monitoring/monitoringClass/MonitoringClass_impl.h"
#include "zephc/MonitoringStart.h"
#include "osapi/memory/Heap.h"

/* zephc calls the class through its head. */
static_assert(offsetof(ORX_MonitoringClassImpl, context) == offsetof(ORX_MonitoringClassHead, context));
static_assert(offsetof(ORX_MonitoringClassImpl, application_root) ==
              offsetof(ORX_MonitoringClassHead, application_root));
static_assert(offsetof(ORX_MonitoringClassImpl, ops) == offsetof(ORX_MonitoringClassHead, ops));
/* The classes zephc asserts its entities under are the data model's. */
static_assert(zeph::zephc::detail::RESOURCE_CLASS_PARTICIPANT == ORX_MONITORING_RESOURCE_CLASS_ID_PARTICIPANT);
static_assert(zeph::zephc::detail::RESOURCE_CLASS_TOPIC == ORX_MONITORING_RESOURCE_CLASS_ID_TOPIC);
static_assert(zeph::zephc::detail::RESOURCE_CLASS_TYPE == ORX_MONITORING_RESOURCE_CLASS_ID_TYPE);
static_assert(zeph::zephc::detail::RESOURCE_CLASS_WRITER == ORX_MONITORING_RESOURCE_CLASS_ID_DATA_WRITER);
static_assert(zeph::zephc::detail::RESOURCE_CLASS_READER == ORX_MONITORING_RESOURCE_CLASS_ID_DATA_READER);

namespace zeph::monitoring::detail {

namespace {

#define CLASS_LOG(LEVEL, METHOD, TMPL, ...)                                                                            \
    ORX_MonitoringLog_paramMsg((LEVEL), ORX_MONITORING_SUBMODULE_MASK_CLASS, (METHOD), (TMPL), __VA_ARGS__)
#define CLASS_ERROR(METHOD, TMPL, ...) CLASS_LOG(ORX_LOG_BIT_ERROR, (METHOD), (TMPL), __VA_ARGS__)

const char *const CREATE = "ORX_Monitoring_create";

/* ---- The event locks, as the registry's resources take them ---------------- */

int32_t lockEvent(void *, uint32_t index)
{
    return ORX_Monitoring_lockI(ORX_MONITORING_LOCK_KIND_EVENT, index, 0, 1, nullptr) == ORX_MONITORING_LOCK_OK;
}

int32_t unlockEvent(void *, uint32_t index)
{
    return ORX_Monitoring_unlockI(ORX_MONITORING_LOCK_KIND_EVENT, index, 1) == ORX_MONITORING_LOCK_OK;
}

/* ---- The slots ---------------------------------------------------------------- */

ORX_MonitoringResource *assertResourceSlot(ORX_MonitoringClassImpl *self, uint32_t *concurrencyIndex,
                                           const uint8_t *userGuid, uint32_t classId, const char *name, void *entity,
                                           ORX_MonitoringResource *parent,
                                           const ORX_MonitoringResourceHandleSeq *required,
                                           const ORX_MonitoringResourceMetricCallbacks *callbacks)
{
    ORX_MonitoringResource *r =
        ORX_MonitoringResourceRegistry_assertResource(self->resource_registry, userGuid, classId, name, entity, parent,
                                                      required, callbacks, 1, self->application_root, nullptr);
    if (r == nullptr) {
        CLASS_ERROR("ORX_Monitoring_assertResource", ORX_LOG_FAILED_TO_ASSERT_TEMPLATE, "Monitoring resource %s%s\n",
                    name != nullptr ? "with name " : "", name != nullptr ? name : "");
        return nullptr;
    }
    if (concurrencyIndex != nullptr) *concurrencyIndex = r->concurrency_index;
    return r;
}

void deleteResourceSlot(ORX_MonitoringClassImpl *self, ORX_MonitoringResource *resource)
{
    (void)ORX_MonitoringResourceRegistry_deleteResource(self->resource_registry, resource, 1, self->application_root,
                                                        nullptr);
}

void deleteResourceChildrenSlot(ORX_MonitoringClassImpl *self, const DDS_UnsignedLongSeq *keep,
                                ORX_MonitoringResource *resource)
{
    (void)ORX_MonitoringResourceRegistry_deleteResourceChildren(self->resource_registry, resource, 1,
                                                                self->application_root, nullptr, keep);
}

bool sendsGroup(const ORX_MonitoringResource *resource, uint32_t group)
{
    DDS_UnsignedLongSeq *indexes = const_cast<DDS_UnsignedLongSeq *>(&resource->event_group_send_indexes);
    for (int32_t i = 0; i < DDS_UnsignedLongSeq_get_length(indexes); ++i) {
        if (*DDS_UnsignedLongSeq_get_reference(indexes, i) == group) return true;
    }
    return false;
}

int32_t postEventUpdateSlot(ORX_MonitoringClassImpl *self, void *updateData, ORX_MonitoringResource *resource,
                            uint32_t group)
{
    if (resource == nullptr) return 0;
    if (__atomic_load_n(&resource->paused_count, __ATOMIC_ACQUIRE) != 0 || !sendsGroup(resource, group)) return 1;
    if (self->parts->postMetricUpdate == nullptr) return 1;
    if (!self->parts->postMetricUpdate(self, updateData, resource, group)) {
        ORX_MonitoringLog_paramMsg(ORX_LOG_BIT_ERROR, ORX_MONITORING_SUBMODULE_MASK_EVENT,
                                   "ORX_MonitoringEventTaskExecutor_postEventUpdateTask",
                                   ORX_LOG_FAILED_TO_POST_TEMPLATE,
                                   "Event update for metric group with index %u in concurrency queue with index %u.\n",
                                   group, resource->concurrency_index);
        return 0;
    }
    return 1;
}

int32_t onLoggingCollectionChangeSlot(ORX_MonitoringClassImpl *) { return 1; }

const ORX_MonitoringProperty_t *getPropertySlot(ORX_MonitoringClassImpl *self) { return self->property; }

int32_t dispatchCommandSlot(ORX_MonitoringClassImpl *self, const void *sample, const void *info)
{
    if (self->command_dispatcher_prefinalized) return 1;
    if (self->parts->dispatch == nullptr || self->command_dispatcher == nullptr) return 0;
    return self->parts->dispatch(self->command_dispatcher, sample, info);
}

int32_t pauseMetricsSlot(ORX_MonitoringClassImpl *, ORX_MonitoringResource *resource)
{
    return ORX_MonitoringResource_pauseMetrics(resource) ? 1 : 0;
}

/* Depth first, each child before its own children; stops at the first
 * failure (the children paused so far stay paused). Bounded by the tree,
 * which the registry builds from the entity hierarchy (at most application,
 * participant, publisher or subscriber, endpoint). */
int32_t pauseChildrenSlot(ORX_MonitoringClassImpl *self, ORX_MonitoringResource *resource)
{
    for (ORX_MonitoringResource *c = resource->first_child; c != nullptr; c = c->next_sibling) {
        const bool paused = ORX_MonitoringResource_pauseMetrics(c) != 0;
        if (!paused || !pauseChildrenSlot(self, c)) {
            CLASS_ERROR("ORX_Monitoring_pauseResourceChildrenMetrics", ORX_LOG_FAILED_TO_PROCESS_TEMPLATE,
                        paused ? "Pausing children of resource %s%s" : "Pausing resource %s%s",
                        c->name != nullptr ? "with name " : "", c->name != nullptr ? c->name : "");
            return 0;
        }
    }
    return 1;
}

int32_t resumeMetricsSlot(ORX_MonitoringClassImpl *, ORX_MonitoringResource *resource)
{
    return ORX_MonitoringResource_resumeMetrics(resource, nullptr) ? 1 : 0;
}

int32_t postLogMessageSlot(ORX_MonitoringClassImpl *, int32_t, int32_t, const char *, const char *, int64_t, uint32_t,
                           const char *, int32_t)
{
    /* The logging capture takes log messages once it is built in; until
     * then none is forwarded. */
    return 1;
}

const ORX_MonitoringClassInterface CLASS_OPS = {
    .prefinalize = ORX_Monitoring_prefinalize,
    .deleteClass = ORX_Monitoring_delete,
    .isSharedLibrary = ORX_Monitoring_is_shared_library,
    .assertResource = assertResourceSlot,
    .deleteResource = deleteResourceSlot,
    .deleteResourceChildren = deleteResourceChildrenSlot,
    .postEventUpdateTask = postEventUpdateSlot,
    .onLoggingCollectionChange = onLoggingCollectionChangeSlot,
    .getProperty = getPropertySlot,
    .dispatchCommand = dispatchCommandSlot,
    .pauseMetrics = pauseMetricsSlot,
    .pauseResourceChildrenMetrics = pauseChildrenSlot,
    .resumeMetrics = resumeMetricsSlot,
    .postLogMessage = postLogMessageSlot,
};

/* ---- Creation steps ------------------------------------------------------------------ */

/* The state of one creation. */
struct Creation {
    ORX_MonitoringClassImpl *self;
    const ORX_MonitoringProperty_t *property;
    const CreateOptions &options;
    ORX_MonitoringGlobals *globals;

    /* Whether the step passed: its call succeeded and the test did not ask
     * for it to fail. */
    bool passed(CreateStep step, bool ok) const { return ok && options.failAt != step; }
};

bool isFinite(const DDS_Duration_t &d)
{
    return d.sec != DDS_DURATION_INFINITE_SEC && d.nanosec != DDS_DURATION_INFINITE_NSEC && d.nanosec != 0xFFFFFFFFu;
}

/* The snapshot period as NTP time: seconds sign-extended, the fraction
 * (nanoseconds * 2305843009) >> 29, close to nanoseconds * 2^32 / 10^9. */
ORXNtpTime snapshotPeriodOf(const DDS_Duration_t &d)
{
    ORXNtpTime t;
    t.sec = (int64_t)d.sec;
    t.frac = (uint32_t)(((uint64_t)d.nanosec * 2305843009ull) >> 29);
    return t;
}

bool copyProperty(Creation &c)
{
    ORX_MonitoringClassImpl *self = c.self;
    if (!ORXOsapiHeap_allocateStructure(&self->property, ORX_MonitoringProperty_t)) {
        CLASS_ERROR(CREATE, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "'struct ORX_MonitoringProperty_t' with size %zu",
                    sizeof(ORX_MonitoringProperty_t));
        return false;
    }
    ORX_MonitoringProperty_t_initialize(self->property);
    if (!c.passed(CreateStep::PropertyCopy, ORX_MonitoringProperty_t_copy_ex(self->property, c.property, nullptr))) {
        CLASS_ERROR(CREATE, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s", "property");
        return false;
    }
    return true;
}

bool createEventTaskExecutor(Creation &c)
{
    ORX_MonitoringClassImpl *self = c.self;
    ORX_MonitoringTaskExecutorProperty p;
    memset(&p, 0, sizeof(p));
    p.queueCount = c.globals->eventLocks.count;
    p.queueMutexes = c.globals->eventLocks.locks;
    p.threadSettings.priority = self->property->event.thread.priority;
    p.threadSettings.stack_size = self->property->event.thread.stack_size;
    p.taskMemorySize = self->property->event.task_memory_size;
    p.waitPeriod.sec = self->property->event.executor_wait_period.sec;
    p.waitPeriod.nanosec = self->property->event.executor_wait_period.nanosec;
    p.cleanupThreshold = (uint32_t)self->property->event.cleanup_threshold;
    /* Until the Event samples are built, a posted task is run as nothing. */
    const ORX_MonitoringTaskExecutorListener listener = {
        self, [](void *, ORX_MonitoringTaskExecutorTask *) -> int32_t { return 1; }, nullptr};
    self->event_task_executor =
        p.queueCount == 0 ? nullptr : ORX_MonitoringTaskExecutor_new(&p, &listener, ORX_MONITORING_EVENT_THREAD_NAME);
    if (!c.passed(CreateStep::EventTaskExecutor, self->event_task_executor != nullptr)) {
        CLASS_ERROR(CREATE, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "Monitoring event metric thread with name %s",
                    ORX_MONITORING_EVENT_THREAD_NAME);
        return false;
    }
    return true;
}

/* A part's record made in its step; false (logged) when it failed. */
bool createPart(Creation &c, CreateStep step, const ORX_MonitoringPartOps &ops, void **out, const char *format,
                const char *threadName)
{
    *out = ops.create != nullptr ? ops.create(c.self) : nullptr;
    if (!c.passed(step, *out != nullptr)) {
        CLASS_ERROR(CREATE, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, format, threadName);
        return false;
    }
    return true;
}

bool createRegistryAndRoot(Creation &c)
{
    ORX_MonitoringClassImpl *self = c.self;
    self->resource_globals.concurrency_level = c.globals->concurrencyLevel;
    self->resource_globals.handle_owner = self;
    self->resource_globals.lock_event = lockEvent;
    self->resource_globals.unlock_event = unlockEvent;
    self->resource_registry = ORX_MonitoringResourceRegistry_new(
        &self->selections.metric_list, &self->selections.observable_list, &self->resource_globals, nullptr);
    if (!c.passed(CreateStep::Registry, self->resource_registry != nullptr)) {
        CLASS_ERROR(CREATE, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s", "Monitoring resource registry");
        return false;
    }
    self->application_root =
        ORX_MonitoringResource_createRoot(self->resource_registry, self->property->application_name, nullptr);
    if (!c.passed(CreateStep::ApplicationRoot, self->application_root != nullptr)) {
        CLASS_ERROR(CREATE, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s", "Monitoring resource application root");
        return false;
    }
    self->application_root->concurrency_index = 0;
    self->resource_globals.application_root = self->application_root;
    return true;
}

bool readParticipantGuid(Creation &c)
{
    ORX_MonitoringClassImpl *self = c.self;
    DDS_GUID_t guid;
    const bool ok = DDS_Entity_get_guid(DDS_DomainParticipant_as_entity(self->library_entities->participant), &guid) ==
                    DDS_RETCODE_OK;
    if (!c.passed(CreateStep::ParticipantGuid, ok)) {
        CLASS_ERROR(CREATE, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "Monitoring Participant GUID");
        return false;
    }
    for (int i = 0; i < 4; ++i) {
        const uint8_t *o = &guid.value[i * 4];
        self->participant_guid.words[i] = (uint32_t)o[0] << 24 | (uint32_t)o[1] << 16 | (uint32_t)o[2] << 8 | o[3];
    }
    return true;
}

/* Steps 1 to 11 of the list at the top: up to the snapshot thread. */
bool createFront(Creation &c)
{
    ORX_MonitoringClassImpl *self = c.self;
    self->selections_ready = ORX_MonitoringSelections_initialize(&self->selections, nullptr, nullptr) ? 1 : 0;
    if (!c.passed(CreateStep::Selections, self->selections_ready != 0)) {
        CLASS_ERROR(CREATE, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "%s", "disableSelection");
        return false;
    }
    if (!copyProperty(c)) return false;
    self->ops = CLASS_OPS;
    self->security_enabled = 0;
    self->library_entities = ORX_MonitoringLibraryEntities_new(self->context, self->property);
    if (!c.passed(CreateStep::LibraryEntities, self->library_entities != nullptr)) {
        CLASS_ERROR(CREATE, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s", "Monitoring library entities");
        return false;
    }
    const DDS_Duration_t &period = self->property->event.snapshot_period;
    self->snapshot_period = snapshotPeriodOf(period);
    if (isFinite(period) &&
        !createPart(c, CreateStep::SnapshotThread, self->parts->eventSnapshotThread,
                    reinterpret_cast<void **>(&self->event_snapshot_thread),
                    "Monitoring Event Snapshot Thread with name %s", ORX_MONITORING_EVENT_SNAPSHOT_THREAD_NAME)) {
        return false;
    }
    return true;
}

/* Steps 12 to 23: from the registry on. */
bool createBack(Creation &c)
{
    ORX_MonitoringClassImpl *self = c.self;
    const ORX_MonitoringClassParts *parts = self->parts;
    if (!createRegistryAndRoot(c) || !createEventTaskExecutor(c) || !readParticipantGuid(c)) return false;
    if (!createPart(c, CreateStep::PeriodicCollector, parts->periodicMetricCollector,
                    reinterpret_cast<void **>(&self->periodic_metric_collector),
                    "Monitoring periodic event thread with name %s", ORX_MONITORING_PERIODIC_THREAD_NAME) ||
        !createPart(c, CreateStep::Logging, parts->logging, reinterpret_cast<void **>(&self->logging),
                    "Monitoring logging thread with name %s", ORX_MONITORING_LOGGING_THREAD_NAME)) {
        return false;
    }
    if (!c.passed(CreateStep::EnableEntities, ORX_MonitoringLibraryEntities_enable(self->library_entities))) {
        CLASS_ERROR(CREATE, ORX_LOG_FAILED_TO_ENABLE_TEMPLATE, "%s", "Monitoring Library Entities");
        return false;
    }
    DDS_DomainParticipant *participant = self->library_entities->participant;
    self->security_enabled = DDS_DomainParticipant_isSecurityEnabled(participant);
    self->service_request_writer =
        DDS_DomainParticipant_get_builtin_datawriterI(participant, DDS_SERVICE_REQUEST_TOPIC_NAME, 0);
    if (!c.passed(CreateStep::ServiceRequestWriter, self->service_request_writer != nullptr)) {
        CLASS_ERROR(CREATE, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                    "Built-in DataWriter for replier DomainParticipant.\n");
        return false;
    }
    if (!createPart(c, CreateStep::CommandDispatcher, parts->commandDispatcher,
                    reinterpret_cast<void **>(&self->command_dispatcher),
                    "Monitoring Command dispatcher with thread name %s", ORX_MONITORING_COMMAND_THREAD_NAME)) {
        return false;
    }
    const bool enabled =
        parts->setPeriodicState == nullptr ||
        parts->setPeriodicState(self->periodic_metric_collector, ORX_MONITORING_PERIODIC_STATE_ENABLED) != 0;
    if (!c.passed(CreateStep::PeriodicState, enabled)) {
        CLASS_ERROR(CREATE, ORX_LOG_FAILED_TO_SET_TEMPLATE, "%s", "Monitoring periodic metric collector state");
        return false;
    }
    return true;
}

/* A part's record released in its deletion step: kept (and logged) when
 * its finalization fails. */
void deletePart(const ORX_MonitoringPartOps &ops, void **part, const char *what)
{
    if (*part == nullptr) return;
    if (ops.destroy == nullptr || !ops.destroy(*part)) {
        CLASS_ERROR("ORX_Monitoring_delete", ORX_LOG_FAILED_TO_FINALIZE_TEMPLATE, "%s", what);
        return;
    }
    *part = nullptr;
}

} // namespace

ORX_MonitoringClassImpl *createClass(void *context, const ORX_MonitoringProperty_t *property,
                                     const CreateOptions &options) noexcept
{
    if (property == nullptr || options.parts == nullptr) return nullptr;
    ORX_MonitoringGlobals *globals = ORX_MonitoringGlobals_get_instance();
    ORX_MonitoringClassImpl *self = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&self, struct ORX_MonitoringClassImpl) ||
        options.failAt == CreateStep::AllocateClass) {
        CLASS_ERROR(CREATE, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "'struct ORX_MonitoringClass' with size %u",
                    (unsigned)sizeof(ORX_MonitoringClassImpl));
        if (self != nullptr) ORXOsapiHeap_freeStructure(self);
        return nullptr;
    }
    memset(self, 0, sizeof(*self));
    self->context = static_cast<DDS_DomainParticipantFactory *>(context);
    self->parts = options.parts;
    Creation c{self, property, options, globals};
    if (!createFront(c) || !createBack(c)) {
        ORX_Monitoring_delete(self);
        return nullptr;
    }
    return self;
}

} // namespace zeph::monitoring::detail

using namespace zeph::monitoring::detail;

ORX_EXTERN_C_BEGIN

struct ORX_MonitoringGlobals *ORX_Monitoring_initialize(void) ORX_NOEXCEPT
{
    struct ORX_MonitoringGlobals *globals = ORX_MonitoringGlobals_get_instance();
    globals->createHook = [](void *context, const void *property) -> void * {
        return ORX_Monitoring_create(context, property);
    };
    return globals;
}

struct ORX_MonitoringClassImpl *ORX_Monitoring_create(void *context, const void *property) ORX_NOEXCEPT
{
    const CreateOptions options = {&ORX_MonitoringClassParts_DEFAULT, CreateStep::None};
    return createClass(context, static_cast<const ORX_MonitoringProperty_t *>(property), options);
}

int32_t ORX_Monitoring_prefinalize(struct ORX_MonitoringClassImpl *self) ORX_NOEXCEPT
{
    static const char *const METHOD = "ORX_Monitoring_prefinalize";
    if (self == nullptr) return 0;
    const ORX_MonitoringClassParts *parts = self->parts;
    if (self->command_dispatcher != nullptr && parts->commandDispatcher.prefinalize != nullptr &&
        !parts->commandDispatcher.prefinalize(self->command_dispatcher)) {
        CLASS_ERROR(METHOD, ORX_LOG_FAILED_TO_FINALIZE_TEMPLATE, "%s",
                    "Monitoring Command Dispatcher pre-finalization.");
        return 0;
    }
    self->command_dispatcher_prefinalized = 1;
    if (self->logging != nullptr && parts->logging.prefinalize != nullptr &&
        !parts->logging.prefinalize(self->logging)) {
        CLASS_ERROR(METHOD, ORX_LOG_FAILED_TO_FINALIZE_TEMPLATE, "%s", "Monitoring logging pre-finalization.\n");
        return 0;
    }
    if (self->periodic_metric_collector != nullptr && parts->periodicMetricCollector.prefinalize != nullptr &&
        !parts->periodicMetricCollector.prefinalize(self->periodic_metric_collector)) {
        CLASS_ERROR(METHOD, ORX_LOG_FAILED_TO_FINALIZE_TEMPLATE, "%s",
                    "Monitoring periodic metric collector pre-finalization");
        return 0;
    }
    return 1;
}

void ORX_Monitoring_delete(struct ORX_MonitoringClassImpl *self) ORX_NOEXCEPT
{
    if (self == nullptr) return;
    const ORX_MonitoringClassParts *parts = self->parts;
    deletePart(parts->eventSnapshotThread, reinterpret_cast<void **>(&self->event_snapshot_thread),
               "Monitoring Event Snapshot Thread");
    if (self->event_task_executor != nullptr && ORX_MonitoringTaskExecutor_delete(self->event_task_executor)) {
        self->event_task_executor = nullptr;
    }
    deletePart(parts->periodicMetricCollector, reinterpret_cast<void **>(&self->periodic_metric_collector),
               "Monitoring periodic metric collector");
    deletePart(parts->logging, reinterpret_cast<void **>(&self->logging), "ORX_MonitoringLogging.\n");
    if (self->library_entities != nullptr &&
        ORX_MonitoringLibraryEntities_finalize(self->library_entities, self->context)) {
        ORXOsapiHeap_freeStructure(self->library_entities);
        self->library_entities = nullptr;
    }
    deletePart(parts->commandDispatcher, reinterpret_cast<void **>(&self->command_dispatcher),
               "Monitoring Command dispatcher");
    if (self->resource_registry != nullptr) {
        ORX_MonitoringResourceRegistry_delete(self->resource_registry);
        self->resource_registry = nullptr;
        self->application_root = nullptr;
    }
    if (self->property != nullptr) {
        ORX_MonitoringProperty_t_finalize_ex(self->property);
        ORXOsapiHeap_freeStructure(self->property);
        self->property = nullptr;
    }
    if (self->selections_ready) ORX_MonitoringSelections_finalize(&self->selections);
    ORXOsapiHeap_freeStructure(self);
}

int32_t ORX_Monitoring_is_shared_library(void) ORX_NOEXCEPT { return 1; }

int32_t ORX_Monitoring_lockMonitoringParticipant(struct ORX_MonitoringClassImpl *self) ORX_NOEXCEPT
{
    if (self == nullptr || self->library_entities == nullptr ||
        DDS_Entity_lock(DDS_DomainParticipant_as_entity(self->library_entities->participant)) != DDS_RETCODE_OK) {
        CLASS_ERROR("ORX_Monitoring_lockMonitoringParticipant", ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "%s",
                    "Monitoring Participant");
        return 0;
    }
    return 1;
}

int32_t ORX_Monitoring_unlockMonitoringParticipant(struct ORX_MonitoringClassImpl *self) ORX_NOEXCEPT
{
    if (self == nullptr || self->library_entities == nullptr ||
        DDS_Entity_unlock(DDS_DomainParticipant_as_entity(self->library_entities->participant)) != DDS_RETCODE_OK) {
        CLASS_ERROR("ORX_Monitoring_unlockMonitoringParticipant", ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE, "%s",
                    "Monitoring Participant");
        return 0;
    }
    return 1;
}

ORX_EXTERN_C_END
