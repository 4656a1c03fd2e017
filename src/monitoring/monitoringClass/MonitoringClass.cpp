/* The monitoring class (see MonitoringClass.h).
 *
 * Records: ORX_MonitoringClassImpl, one per process, zeroed from the heap.
 * It owns the property copy, the selections, the library entities, the
 * worker factory and clock, the registry (and through it the root and
 * every resource) and the parts (ClassParts.cpp); zephc owns the globals
 * and their locks, and the property it passed in.
 *
 * Lifecycle:
 *     create: class, selections, property copy, slots, library entities,
 *             worker factory and clock, registry, application root, event
 *             task executor, snapshot thread (finite period only),
 *             participant GUID, periodic collector, logging capture (with
 *             the advanced logger only), enable entities, security flag,
 *             service-request writer, command dispatcher (then routed from
 *             the participant's service-request channel), collector
 *             enabled
 *     prefinalize: command dispatcher (and its route), logging capture,
 *             periodic collector
 *     delete: snapshot thread, event task executor, periodic collector,
 *             logging capture, library entities, command dispatcher,
 *             registry, property copy, selections, worker factory and
 *             clock, class
 * A failing creation step logs and leaves through one exit that runs
 * delete on the half-built class, which skips what does not exist. */
#include "monitoring/monitoringClass/MonitoringClass.h"

#include <stddef.h>
#include <string.h>

#include "log/common/LogTemplates.h"
#include "monitoring/dataModel/MonitoringLog.h"
#include "monitoring/dataModel/ResourceClassIds.h"
#include "clock/Clock.h"
#include "monitoring/collector/PeriodicMetricCollector.h"
#include "monitoring/command/CommandDispatcher.h"
#include "monitoring/event/EventSnapshotThread.h"
#include "monitoring/event/EventTaskExecutor.h"
#include "monitoring/logging/MonitoringLogging.h"
#include "monitoring/monitoringClass/MonitoringClass_impl.h"
#include "osapi/memory/Heap.h"
#include "vrak/worker/Worker.h"
#include "zephc/DdsServiceRequest.h"
#include "zephc/MonitoringStart.h"

/* zephc calls the class through its head. */
static_assert(offsetof(ORX_MonitoringClassImpl, context) == offsetof(ORX_MonitoringClassHead, context));
// The head is a view of the same memory under another type, so these members must lie at equal
// offsets in both structs. Moving a field ahead of them in one struct only stops the build here.
static_assert(offsetof(ORX_MonitoringClassImpl, application_root) ==
              offsetof(ORX_MonitoringClassHead, application_root));
static_assert(offsetof(ORX_MonitoringClassImpl, ops) == offsetof(ORX_MonitoringClassHead, ops));
/* The classes zephc asserts its entities under are the data model's. */
static_assert(zeph::zephc::detail::RESOURCE_CLASS_PARTICIPANT == ORX_MONITORING_RESOURCE_CLASS_ID_PARTICIPANT);
static_assert(zeph::zephc::detail::RESOURCE_CLASS_TOPIC == ORX_MONITORING_RESOURCE_CLASS_ID_TOPIC);
static_assert(zeph::zephc::detail::RESOURCE_CLASS_PUBLISHER == ORX_MONITORING_RESOURCE_CLASS_ID_PUBLISHER);
static_assert(zeph::zephc::detail::RESOURCE_CLASS_SUBSCRIBER == ORX_MONITORING_RESOURCE_CLASS_ID_SUBSCRIBER);
static_assert(zeph::zephc::detail::RESOURCE_CLASS_TYPE == ORX_MONITORING_RESOURCE_CLASS_ID_TYPE);
static_assert(zeph::zephc::detail::RESOURCE_CLASS_WRITER == ORX_MONITORING_RESOURCE_CLASS_ID_DATA_WRITER);
static_assert(zeph::zephc::detail::RESOURCE_CLASS_READER == ORX_MONITORING_RESOURCE_CLASS_ID_DATA_READER);

namespace zeph::monitoring::detail {

namespace {

// Logs under the class's own submodule mask. The variable part must hold at least the format
// string, so fixed texts are passed as "%s" plus the text.
#define CLASS_LOG(LEVEL, METHOD, TMPL, ...)                                                                            \
    ORX_MonitoringLog_paramMsg((LEVEL), ORX_MONITORING_SUBMODULE_MASK_CLASS, (METHOD), (TMPL), __VA_ARGS__)
#define CLASS_ERROR(METHOD, TMPL, ...) CLASS_LOG(ORX_LOG_BIT_ERROR, (METHOD), (TMPL), __VA_ARGS__)


/* ---- The event locks, as the registry's resources take them ---------------- */

int32_t lockEvent(void *, uint32_t index)
{
    // Translates the lock's status code into the 1 or 0 that the resources' callback expects. The
    // owner argument is unused, since the index alone picks the lock.
    return ORX_Monitoring_lockI(ORX_MONITORING_LOCK_KIND_EVENT, index, 0, 1, nullptr) == ORX_MONITORING_LOCK_OK;
}

// The counterpart of lockEvent: it must get the same index, or another resource's lock would be
// released.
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
    // Only data writers and data readers have defaults. For any other class this stays null, and
    // the registry gets a resource without metric callbacks.
    if (callbacks == nullptr) callbacks = defaultEntityCallbacks(classId);
    // The registry gets the root and the executor's poster with each call and does not look them
    // up itself. Both come from the class, so this slot needs a class whose creation has passed
    // the executor step.
    ORX_MonitoringResource *r = ORX_MonitoringResourceRegistry_assertResource(
        self->resource_registry, userGuid, classId, name, entity, parent, required, callbacks, 1,
        self->application_root, ORX_MonitoringEventTaskExecutor_getPoster(self->event_task_executor));
    if (r == nullptr) {
        CLASS_ERROR("ORX_Monitoring_assertResource", ORX_LOG_FAILED_TO_ASSERT_TEMPLATE, "Monitoring resource %s%s\n",
                    name != nullptr ? "with name " : "", name != nullptr ? name : "");
        return nullptr;
    }
    // Written on success only; after a null result the caller's index keeps its former content.
    // The caller needs it to take the right event lock before it posts updates for this resource.
    if (concurrencyIndex != nullptr) *concurrencyIndex = r->concurrency_index;
    return r;
}

// The registry's result is dropped because the slot returns nothing: zephc goes on deleting its
// entity either way.
void deleteResourceSlot(ORX_MonitoringClassImpl *self, ORX_MonitoringResource *resource)
{
    (void)ORX_MonitoringResourceRegistry_deleteResource(
        self->resource_registry, resource, 1, self->application_root,
        ORX_MonitoringEventTaskExecutor_getPoster(self->event_task_executor));
}

// Passes `keep` through to the registry as the last argument, after the same root and poster that
// the single delete uses.
void deleteResourceChildrenSlot(ORX_MonitoringClassImpl *self, const DDS_UnsignedLongSeq *keep,
                                ORX_MonitoringResource *resource)
{
    (void)ORX_MonitoringResourceRegistry_deleteResourceChildren(
        self->resource_registry, resource, 1, self->application_root,
        ORX_MonitoringEventTaskExecutor_getPoster(self->event_task_executor), keep);
}

/* Entry: the event lock of the resource's concurrency index held. A
 * paused resource, or a group it does not send, drops the update (1). */
int32_t postEventUpdateSlot(ORX_MonitoringClassImpl *self, void *updateData, ORX_MonitoringResource *resource,
                            uint32_t group)
{
    return postEntityUpdate(self->event_task_executor, updateData, resource, group);
}

// A thin adapter: the slot table needs a function of this exact signature, while the work is done
// by the function of the logging part.
int32_t onLoggingCollectionChangeSlot(ORX_MonitoringClassImpl *self) { return onLoggingCollectionChange(self); }

// Returns the class's own copy, not the property zephc passed at creation. The pointer is valid
// until ORX_Monitoring_delete frees that copy.
const ORX_MonitoringProperty_t *getPropertySlot(ORX_MonitoringClassImpl *self) { return self->property; }

int32_t dispatchCommandSlot(ORX_MonitoringClassImpl *self, const void *sample, const void *info)
{
    // Once pre-finalization has set the flag, a late request is answered with 1 and dropped
    // without touching the dispatcher. The acquire load pairs with the release store in
    // ORX_Monitoring_prefinalize, so a thread that sees the flag also sees what was done before it
    // was set.
    if (__atomic_load_n(&self->command_dispatcher_prefinalized, __ATOMIC_ACQUIRE)) return 1;
    return ORX_MonitoringCommandDispatcher_dispatchCommand(self->command_dispatcher,
                                                           static_cast<const DDS_ServiceRequest *>(sample),
                                                           static_cast<const DDS_ServiceRequestSampleInfo *>(info));
}

int32_t pauseMetricsSlot(ORX_MonitoringClassImpl *, ORX_MonitoringResource *resource)
{
    // Reduces the result to exactly 1 or 0. No poster is passed here, unlike in resumeMetricsSlot.
    return ORX_MonitoringResource_pauseMetrics(resource) ? 1 : 0;
}

/* Depth first, each child before its own children; stops at the first
 * failure (the children paused so far stay paused). Bounded by the tree,
 * which the registry builds from the entity hierarchy (at most application,
 * participant, publisher or subscriber, endpoint). */
int32_t pauseChildrenSlot(ORX_MonitoringClassImpl *self, ORX_MonitoringResource *resource)
{
    // Starts at the first child, so the resource passed in is not paused itself. With no children
    // the loop does not run and the call succeeds.
    for (ORX_MonitoringResource *c = resource->first_child; c != nullptr; c = c->next_sibling) {
        const bool paused = ORX_MonitoringResource_pauseMetrics(c) != 0;
        // The short circuit skips the subtree of a child that could not be paused. `paused` then
        // selects the message: false means the child itself failed, true means something below it
        // did.
        if (!paused || !pauseChildrenSlot(self, c)) {
            // Each level on the way up adds a message. If a writer under participant and publisher
            // fails in a call on the application, the log shows "Pausing resource" for the writer,
            // then "Pausing children of resource" for the publisher and again for the participant.
            CLASS_ERROR("ORX_Monitoring_pauseResourceChildrenMetrics", ORX_LOG_FAILED_TO_PROCESS_TEMPLATE,
                        paused ? "Pausing children of resource %s%s" : "Pausing resource %s%s",
                        c->name != nullptr ? "with name " : "", c->name != nullptr ? c->name : "");
            return 0;
        }
    }
    return 1;
}

// Resuming takes the executor's poster, which pausing does not, so the event task executor must
// exist when this slot is called.
int32_t resumeMetricsSlot(ORX_MonitoringClassImpl *self, ORX_MonitoringResource *resource)
{
    return ORX_MonitoringResource_resumeMetrics(resource,
                                                ORX_MonitoringEventTaskExecutor_getPoster(self->event_task_executor))
               ? 1
               : 0;
}

// The table that createFront copies into each class, where zephc finds it through the head. C++
// requires designated initializers in the order the members are declared, so a new slot has to be
// placed here as it is in the interface.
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
    .postLogMessage = postLogMessage,
};

/* ---- Creation steps ------------------------------------------------------------------ */

/* The state of one creation. */
struct Creation {
    // Belongs to the creation until createClass returns it. Each step stores what it makes here
    // before it tests for failure, which is how the delete finds a part made by a failing step.
    ORX_MonitoringClassImpl *self;
    // The caller's property, read only by copyProperty; later steps use the class's copy, so the
    // caller's may go away after creation.
    const ORX_MonitoringProperty_t *property;
    // A reference to the caller's options, so a Creation must not outlive the createClass call it
    // is built in.
    const CreateOptions &options;
    ORX_MonitoringGlobals *globals;

    /* Whether the step passed: its call succeeded and the test did not ask
     * for it to fail. */
    bool passed(CreateStep step, bool ok) const { return ok && options.failAt != step; }
};

// One infinite marker in either field is enough to make the period infinite, and then no snapshot
// thread is created. A duration with ordinary seconds but 0xFFFFFFFF nanoseconds therefore counts
// as infinite too.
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
    // The product is formed in 64 bits, which even the largest 32-bit nanosecond value does not
    // overflow. Half a second, 500000000 ns, gives 2147483647, one below the exact 2^31, since the
    // shift rounds down. For less than a second the result fits the 32-bit fraction.
    t.frac = (uint32_t)(((uint64_t)d.nanosec * 2305843009ull) >> 29);
    return t;
}

// Gives the class a property of its own. The record hangs on the class from its allocation on, so
// a copy that fails halfway is still finalized and freed by ORX_Monitoring_delete.
bool copyProperty(Creation &c)
{
    ORX_MonitoringClassImpl *self = c.self;
    if (!ORXOsapiHeap_allocateStructure(&self->property, ORX_MonitoringProperty_t)) {
        CLASS_ERROR(CREATE, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "'struct ORX_MonitoringProperty_t' with size %zu",
                    sizeof(ORX_MonitoringProperty_t));
        return false;
    }
    // Has to precede the copy: the copy writes into an existing value, and the later finalize must
    // find valid members even when the copy stopped early.
    ORX_MonitoringProperty_t_initialize(self->property);
    if (!c.passed(CreateStep::PropertyCopy, ORX_MonitoringProperty_t_copy_ex(self->property, c.property, nullptr))) {
        CLASS_ERROR(CREATE, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s", "property");
        return false;
    }
    return true;
}

/* The event task executor, then (with a finite period) the snapshot
 * thread that posts to it. */
bool createEventParts(Creation &c)
{
    ORX_MonitoringClassImpl *self = c.self;
    // Made before the snapshot thread, which posts to it; deleteThreadParts takes the two down in
    // the opposite order.
    self->event_task_executor = newEventTaskExecutor(self, c.globals);
    if (!c.passed(CreateStep::EventTaskExecutor, self->event_task_executor != nullptr)) {
        CLASS_ERROR(CREATE, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "Monitoring event metric thread with name %s",
                    ORX_MONITORING_EVENT_THREAD_NAME);
        return false;
    }
    // Read from the class's copy, so copyProperty must have run.
    const DDS_Duration_t &period = self->property->event.snapshot_period;
    // Stored before the finite test, so the field is set for an infinite period as well; without a
    // snapshot thread it merely lies there.
    self->snapshot_period = snapshotPeriodOf(period);
    // Success without a thread: event_snapshot_thread stays null from the zeroed class, and the
    // deletion skips it.
    if (!isFinite(period)) return true;
    self->event_snapshot_thread = newEventSnapshotThread(self);
    if (!c.passed(CreateStep::SnapshotThread, self->event_snapshot_thread != nullptr)) {
        CLASS_ERROR(CREATE, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "Monitoring Event Snapshot Thread with name %s",
                    ORX_MONITORING_EVENT_SNAPSHOT_THREAD_NAME);
        return false;
    }
    return true;
}

/* The periodic collector's worker factory and clock (zephc has no
 * process-wide one to lend). */
bool createWorkerFactory(Creation &c)
{
    ORX_MonitoringClassImpl *self = c.self;
    // Factory and clock are both tried before the one test that follows. If only one of them could
    // be made, the delete still finds and frees it, since it looks at each pointer by itself.
    self->worker_factory = VRAKWorkerFactory_new(64);
    self->clock = ORXSystemClock_new();
    if (!c.passed(CreateStep::WorkerFactory, self->worker_factory != nullptr && self->clock != nullptr)) {
        CLASS_ERROR(CREATE, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "Worker factory");
        return false;
    }
    return true;
}

// Builds the registry and the root of its resource tree. The shared resource globals are filled
// first, because the registry receives their address along with the addresses of the two selection
// lists. All three live inside the class, so the class must stay at its address and outlive the
// registry.
bool createRegistryAndRoot(Creation &c)
{
    ORX_MonitoringClassImpl *self = c.self;
    self->resource_globals.concurrency_level = c.globals->concurrencyLevel;
    // The class itself is named as owner of the handles, next to the two event lock callbacks of
    // this file.
    self->resource_globals.handle_owner = self;
    self->resource_globals.lock_event = lockEvent;
    self->resource_globals.unlock_event = unlockEvent;
    self->resource_registry = ORX_MonitoringResourceRegistry_new(
        &self->selections.metric_list, &self->selections.observable_list, &self->resource_globals, nullptr);
    if (!c.passed(CreateStep::Registry, self->resource_registry != nullptr)) {
        CLASS_ERROR(CREATE, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s", "Monitoring resource registry");
        return false;
    }
    // The root takes its name from the property copy and its metric callbacks from the
    // application's table, not from defaultEntityCallbacks.
    self->application_root = ORX_MonitoringResource_createRoot(
        self->resource_registry, self->property->application_name, &APPLICATION_ROOT_CALLBACKS);
    if (!c.passed(CreateStep::ApplicationRoot, self->application_root != nullptr)) {
        CLASS_ERROR(CREATE, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s", "Monitoring resource application root");
        return false;
    }
    // Fixes the root on the first event lock; entity resources report their own index through
    // assertResourceSlot.
    self->application_root->concurrency_index = 0;
    // Can be set only now, since the root needs the registry and the registry needed these
    // globals. Until this line the field is null from the zeroed class.
    self->resource_globals.application_root = self->application_root;
    return true;
}

// Needs the library entities, since the GUID is that of the participant they hold. The GUID is
// kept as four 32-bit words and not as 16 bytes.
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
        // Joins four bytes with the first as the highest, whatever the machine's byte order: 01 02
        // 03 04 becomes 0x01020304. The casts come before the shifts so that a first byte of 0x80
        // or more is not shifted into the sign bit of an int.
        const uint8_t *o = &guid.value[i * 4];
        self->participant_guid.words[i] = (uint32_t)o[0] << 24 | (uint32_t)o[1] << 16 | (uint32_t)o[2] << 8 | o[3];
    }
    return true;
}

/* The list at the top up to the worker factory. */
bool createFront(Creation &c)
{
    ORX_MonitoringClassImpl *self = c.self;
    // The selections are a member and not a pointer, so no null test can tell whether they were
    // initialized. This flag does it for the delete, which finalizes them only when it is 1.
    self->selections_ready = ORX_MonitoringSelections_initialize(&self->selections, nullptr, nullptr) ? 1 : 0;
    if (!c.passed(CreateStep::Selections, self->selections_ready != 0)) {
        CLASS_ERROR(CREATE, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "%s", "disableSelection");
        return false;
    }
    if (!copyProperty(c)) return false;
    // Copied by value, so the class carries its own table and callers reach a slot without a
    // further pointer. It is in place before any part exists that might call back through it.
    self->ops = CLASS_OPS;
    self->security_enabled = 0;
    // Comes after the property copy, which it is given, and before createBack, whose steps use the
    // participant held in these entities.
    self->library_entities = ORX_MonitoringLibraryEntities_new(self->context, self->property);
    if (!c.passed(CreateStep::LibraryEntities, self->library_entities != nullptr)) {
        CLASS_ERROR(CREATE, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s", "Monitoring library entities");
        return false;
    }
    return createWorkerFactory(c);
}

/* The periodic collector and the logging capture (none without the
 * advanced logger). */
bool createCollectorAndCapture(Creation &c)
{
    ORX_MonitoringClassImpl *self = c.self;
    // Stored in the class but not yet started on its work: createBack enables it as the very last
    // step, once everything it reads exists.
    self->periodic_metric_collector = newPeriodicCollector(self);
    if (!c.passed(CreateStep::PeriodicCollector, self->periodic_metric_collector != nullptr)) {
        CLASS_ERROR(CREATE, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "Monitoring periodic event thread with name %s",
                    ORX_MONITORING_PERIODIC_THREAD_NAME);
        return false;
    }
    bool skipped = false;
    // A null result has two meanings, which `skipped` separates: with it set there is simply no
    // capture to run, and creation goes on with logging left null. Null without it is a failure.
    self->logging = newLoggingCapture(self, c.globals, &skipped);
    if (!c.passed(CreateStep::Logging, self->logging != nullptr || skipped)) {
        CLASS_ERROR(CREATE, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "Monitoring logging thread with name %s",
                    ORX_MONITORING_LOGGING_THREAD_NAME);
        return false;
    }
    return true;
}

/* The command dispatcher, then the route of the participant's
 * remote-administration requests to slot 10. */
bool createCommandDispatcher(Creation &c)
{
    ORX_MonitoringClassImpl *self = c.self;
    // Must be stored in the class before the participant is given the class below. From then on a
    // request may reach dispatchCommandSlot, which hands this pointer on without testing it for
    // null.
    self->command_dispatcher = newCommandDispatcher(self);
    if (!c.passed(CreateStep::CommandDispatcher, self->command_dispatcher != nullptr)) {
        CLASS_ERROR(CREATE, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "Monitoring Command dispatcher with thread name %s",
                    ORX_MONITORING_COMMAND_THREAD_NAME);
        return false;
    }
    (void)DDS_DomainParticipant_set_monitoring_classI(self->library_entities->participant, self);
    return true;
}

/* From the registry on. */
bool createBack(Creation &c)
{
    ORX_MonitoringClassImpl *self = c.self;
    // The order carries dependencies: the executor follows the registry and root, and the
    // collector and capture come after both. The chain stops at the first failure, so later steps
    // do not run on a class that lacks what they need.
    if (!createRegistryAndRoot(c) || !createEventParts(c) || !readParticipantGuid(c) || !createCollectorAndCapture(c)) {
        return false;
    }
    // The entities are created earlier and enabled only here, after the registry, the threads'
    // parts and the GUID are ready.
    if (!c.passed(CreateStep::EnableEntities, ORX_MonitoringLibraryEntities_enable(self->library_entities))) {
        CLASS_ERROR(CREATE, ORX_LOG_FAILED_TO_ENABLE_TEMPLATE, "%s", "Monitoring Library Entities");
        return false;
    }
    DDS_DomainParticipant *participant = self->library_entities->participant;
    self->security_enabled = DDS_DomainParticipant_isSecurityEnabled(participant);
    // A built-in writer of the participant, so the class only borrows it; the delete does not free
    // it. It is obtained before the command dispatcher is made.
    self->service_request_writer =
        DDS_DomainParticipant_get_builtin_datawriterI(participant, DDS_SERVICE_REQUEST_TOPIC_NAME, 0);
    if (!c.passed(CreateStep::ServiceRequestWriter, self->service_request_writer != nullptr)) {
        CLASS_ERROR(CREATE, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                    "Built-in DataWriter for replier DomainParticipant.\n");
        return false;
    }
    if (!createCommandDispatcher(c)) return false;
    // Last on purpose: collection starts when nothing can fail any more, so a creation that is
    // given up at an earlier step does not have to stop a collector already at work.
    const bool enabled = ORX_MonitoringPeriodicMetricCollector_enable(self->periodic_metric_collector) != 0;
    if (!c.passed(CreateStep::PeriodicState, enabled)) {
        CLASS_ERROR(CREATE, ORX_LOG_FAILED_TO_SET_TEMPLATE, "%s", "Monitoring periodic metric collector state");
        return false;
    }
    return true;
}

/* Deletion steps of the parts that may keep their record: a part whose
 * finalization fails stays allocated (logged) and deletion goes on. */
void logKept(const char *what)
{
    // Shared message of the parts below. It only logs; the caller leaves its pointer as it is and
    // moves on to the next part.
    CLASS_ERROR("ORX_Monitoring_delete", ORX_LOG_FAILED_TO_FINALIZE_TEMPLATE, "%s", what);
}

// Takes down the parts that have threads, ahead of everything those threads read: library
// entities, registry, property and clock. Each block tests for null, so it suits a class at any
// stage of creation. A pointer is cleared only when its part was really deleted.
void deleteThreadParts(ORX_MonitoringClassImpl *self)
{
    // First, because this thread posts to the event task executor, which is deleted next.
    if (self->event_snapshot_thread != nullptr) {
        if (ORX_MonitoringEventSnapshotThread_delete(self->event_snapshot_thread)) {
            self->event_snapshot_thread = nullptr;
        } else {
            logKept("Monitoring Event Snapshot Thread");
        }
    }
    if (self->event_task_executor != nullptr) {
        if (ORX_MonitoringEventTaskExecutor_delete(self->event_task_executor)) {
            self->event_task_executor = nullptr;
        } else {
            logKept("Monitoring event task executor");
        }
    }
    if (self->periodic_metric_collector != nullptr) {
        if (ORX_MonitoringPeriodicMetricCollector_delete(self->periodic_metric_collector)) {
            self->periodic_metric_collector = nullptr;
        } else {
            logKept("Monitoring periodic metric collector");
        }
    }
    // The same pattern as above, but logged under the logging submodule and its own method name in
    // place of logKept.
    if (self->logging != nullptr) {
        if (ORX_MonitoringLogging_delete(self->logging)) {
            self->logging = nullptr;
        } else {
            ORX_MonitoringLog_paramMsg(ORX_LOG_BIT_ERROR, ORX_MONITORING_SUBMODULE_MASK_LOGGING,
                                       "ORX_MonitoringLogging_delete", ORX_LOG_FAILED_TO_FINALIZE_TEMPLATE, "%s",
                                       "ORX_MonitoringLogging.\n");
        }
    }
}

} // namespace

// Builds a class step by step and returns it complete or not at all. `options` may name one step
// that is to count as failed, which lets a test run the clean-up from any stage. The caller owns
// the result and ends it with ORX_Monitoring_delete.
ORX_MonitoringClassImpl *createClass(void *context, const ORX_MonitoringProperty_t *property,
                                     const CreateOptions &options) noexcept
{
    // A missing property gives null without a log message, before anything is allocated.
    if (property == nullptr) return nullptr;
    ORX_MonitoringGlobals *globals = ORX_MonitoringGlobals_get_instance();
    ORX_MonitoringClassImpl *self = nullptr;
    // The allocation stands first in the test, so a requested failure at this step has real memory
    // to give back; after a genuine failure `self` is null and nothing is freed.
    if (!ORXOsapiHeap_allocateStructure(&self, struct ORX_MonitoringClassImpl) ||
        options.failAt == CreateStep::AllocateClass) {
        CLASS_ERROR(CREATE, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "'struct ORX_MonitoringClass' with size %u",
                    (unsigned)sizeof(ORX_MonitoringClassImpl));
        if (self != nullptr) ORXOsapiHeap_freeStructure(self);
        return nullptr;
    }
    // The whole clean-up rests on this: a null pointer or zero flag means the part does not exist.
    // A new member that needs releasing must therefore read as absent when it is zero.
    memset(self, 0, sizeof(*self));
    // The context is taken to be the participant factory; the library entities are created from it
    // and finalized with it.
    self->context = static_cast<DDS_DomainParticipantFactory *>(context);
    Creation c{self, property, options, globals};
    if (!createFront(c) || !createBack(c)) {
        // Frees the class record as well as its parts, so `self` must not be used after this call.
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
    // Does not create a class. It only installs the hook through which one can be created later,
    // and returns the process's globals that hold it. Calling it again stores the same hook once
    // more.
    struct ORX_MonitoringGlobals *globals = ORX_MonitoringGlobals_get_instance();
    // The lambda captures nothing, which is what lets it convert to a plain function pointer. It
    // also hides the class type behind void *.
    globals->createHook = [](void *context, const void *property) -> void * {
        return ORX_Monitoring_create(context, property);
    };
    return globals;
}

struct ORX_MonitoringClassImpl *ORX_Monitoring_create(void *context, const void *property) ORX_NOEXCEPT
{
    // None matches no creation step, so here a step fails only when its own call fails.
    const CreateOptions options = {CreateStep::None};
    return createClass(context, static_cast<const ORX_MonitoringProperty_t *>(property), options);
}

// Stops the parts that could still bring in work, while all records stay allocated for the later
// delete. Returns 1 when all parts stopped. At the first failure it logs and returns 0, and the
// parts after it are left as they were. A null class also gives 0; a part that was not created is
// skipped.
int32_t ORX_Monitoring_prefinalize(struct ORX_MonitoringClassImpl *self) ORX_NOEXCEPT
{
    static const char *const METHOD = "ORX_Monitoring_prefinalize";
    if (self == nullptr) return 0;
    if (self->command_dispatcher != nullptr) {
        // The dispatcher is stopped before its route is taken away. If it fails, route and flag
        // stay as they are, and ORX_Monitoring_delete tries this step again because the flag is
        // still 0.
        if (!ORX_MonitoringCommandDispatcher_prefinalize(self->command_dispatcher)) {
            CLASS_ERROR(METHOD, ORX_LOG_FAILED_TO_FINALIZE_TEMPLATE, "%s",
                        "Monitoring Command Dispatcher pre-finalization.");
            return 0;
        }
        (void)DDS_DomainParticipant_set_monitoring_classI(self->library_entities->participant, nullptr);
    }
    // Set even when there was no dispatcher. Release order publishes the steps above to
    // dispatchCommandSlot, which then drops requests. From here on the delete does not stop the
    // dispatcher a second time, even if one of the steps below fails.
    __atomic_store_n(&self->command_dispatcher_prefinalized, 1, __ATOMIC_RELEASE);
    if (self->logging != nullptr && !ORX_MonitoringLogging_prefinalize(self->logging)) {
        CLASS_ERROR(METHOD, ORX_LOG_FAILED_TO_FINALIZE_TEMPLATE, "%s", "Monitoring logging pre-finalization.\n");
        return 0;
    }
    // Comes last of the three, so a failing logging capture leaves the collector untouched for the
    // delete.
    if (self->periodic_metric_collector != nullptr &&
        !ORX_MonitoringPeriodicMetricCollector_prefinalize(self->periodic_metric_collector)) {
        CLASS_ERROR(METHOD, ORX_LOG_FAILED_TO_FINALIZE_TEMPLATE, "%s",
                    "Monitoring periodic metric collector pre-finalization");
        return 0;
    }
    return 1;
}

// Frees a finished class or one that creation gave up on. The order follows use: threads first,
// then the library entities, the dispatcher, the registry, and last the data they were built on.
// Null is accepted and does nothing.
void ORX_Monitoring_delete(struct ORX_MonitoringClassImpl *self) ORX_NOEXCEPT
{
    if (self == nullptr) return;
    /* A class that creation gave up on was never pre-finalized: its
     * dispatcher stops here, while the participant whose lock it takes
     * still exists. */
    if (self->command_dispatcher != nullptr &&
        !__atomic_load_n(&self->command_dispatcher_prefinalized, __ATOMIC_ACQUIRE)) {
        (void)ORX_MonitoringCommandDispatcher_prefinalize(self->command_dispatcher);
    }
    // Has to come before the library entities and the registry go, so that no collection or event
    // task is still working with them.
    deleteThreadParts(self);
    if (self->library_entities != nullptr) {
        // Covers the class that was never pre-finalized: the participant must not keep a pointer
        // to a class about to be freed. After a pre-finalization the pointer is null already and
        // this changes nothing.
        if (self->command_dispatcher != nullptr) {
            (void)DDS_DomainParticipant_set_monitoring_classI(self->library_entities->participant, nullptr);
        }
        // Finalizing releases what the record holds, and only then is the record itself freed. On
        // failure both stay.
        if (ORX_MonitoringLibraryEntities_finalize(self->library_entities, self->context)) {
            ORXOsapiHeap_freeStructure(self->library_entities);
            self->library_entities = nullptr;
        }
    }
    // Later than the participant on purpose: with the route removed and the participant gone, no
    // request can arrive for the dispatcher being deleted.
    if (self->command_dispatcher != nullptr) {
        ORX_MonitoringCommandDispatcher_delete(self->command_dispatcher);
        self->command_dispatcher = nullptr;
    }
    // The root belongs to the registry and goes with it, so both pointers are cleared together and
    // the root is not freed separately.
    if (self->resource_registry != nullptr) {
        ORX_MonitoringResourceRegistry_delete(self->resource_registry);
        self->resource_registry = nullptr;
        self->application_root = nullptr;
    }
    // Finalize releases the strings and sequences inside the property, the free only its outer
    // record; both are needed, in this order.
    if (self->property != nullptr) {
        ORX_MonitoringProperty_t_finalize_ex(self->property);
        ORXOsapiHeap_freeStructure(self->property);
        self->property = nullptr;
    }
    // After the registry, which was given the addresses of the lists inside the selections.
    if (self->selections_ready) ORX_MonitoringSelections_finalize(&self->selections);
    // The periodic collector works with this factory and clock, so they wait until
    // deleteThreadParts has dealt with it.
    if (self->worker_factory != nullptr) VRAKWorkerFactory_delete(self->worker_factory);
    if (self->clock != nullptr) ORXSystemClock_delete(self->clock);
    ORXOsapiHeap_freeStructure(self);
}

// A constant, answered without looking at any class; it serves as the isSharedLibrary slot.
int32_t ORX_Monitoring_is_shared_library(void) ORX_NOEXCEPT { return 1; }

// Takes the entity lock of the library's participant. The null tests come first, so a class
// without library entities logs and returns 0 like a failed lock. Only a result of 1 may be
// followed by the unlock.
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

// Gives back the lock taken by ORX_Monitoring_lockMonitoringParticipant. The library entities must
// still be the same between the two calls, since the participant is looked up again here.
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
