/* The parts of the monitoring class (see MonitoringClass_impl.h): each
 * builder turns the members of the class's property copy (zephc's record)
 * into its part's settings and makes the part; the command dispatcher's
 * owner operations and the application root's metric callbacks, which
 * reach the class's other parts, are here too.
 *
 * Threads: the builders run on the creating thread. The owner operations
 * run on the command thread, slot 8 on a thread of zephc or the command
 * thread (the event lock of index 0 held), the root's callbacks on the
 * event thread and the periodic collector's thread: what they read of
 * the class (the collection verbosity) is loaded and stored word by word
 * atomically; the capture guards its forwarding verbosity itself. */
#include <string.h>

#include "clock/Clock.h"
#include "log/common/LogTemplates.h"
#include "monitoring/collector/PeriodicMetricCollector.h"
#include "monitoring/command/CommandDispatcher.h"
#include "monitoring/dataModel/MonitoringLog.h"
#include "monitoring/event/EventSnapshotThread.h"
#include "monitoring/event/EventTaskExecutor.h"
#include "monitoring/logging/MonitoringLogging.h"
#include "monitoring/monitoringClass/MonitoringClass_impl.h"
#include "zephc/ZephcLogger.h"

namespace zeph::monitoring::detail {

namespace {

// Glue between the monitoring class and its parts. On creation, each builder copies fields of the
// class's property into a short-lived settings record, makes one part from it and finalizes the
// record whether or not the part came up; the event task executor has to exist before the snapshot
// thread, the periodic collector and the dispatcher are built around it. At run time, verbosity
// changes are stored first and then published through that executor as an update of the
// application root's logging group, so the publishing step reads back what was just stored. Log
// messages take a separate path, straight into the logging capture under a logging lock chosen by
// thread id.
#define PARTS_LOG(LEVEL, METHOD, TMPL, ...)                                                                            \
    ORX_MonitoringLog_paramMsg((LEVEL), ORX_MONITORING_SUBMODULE_MASK_CLASS, (METHOD), (TMPL), __VA_ARGS__)


/* ---- Settings from zephc's property ---------------------------------------------- */

DDS_Monitoring_Duration_t durationOf(const DDS_Duration_t &d) { return DDS_Monitoring_Duration_t{d.sec, d.nanosec}; }

/* out is initialized here; the caller finalizes it in every case. */
bool threadSettingsOf(DDS_Monitoring_ThreadSettings_t *out, const DDS_ThreadSettings_t &in)
{
    // Initialization comes first because the copy of cpu_list at the end needs a valid destination
    // sequence. The false result covers both this step and the list copy, and callers finalize out
    // after either.
    if (!DDS_Monitoring_ThreadSettings_t_initialize(out)) return false;
    out->mask = in.mask;
    out->priority = in.priority;
    out->stack_size = in.stack_size;
    out->cpu_rotation = (DDS_Monitoring_ThreadSettingsCpuRotationKind)in.cpu_rotation;
    // The CPU list is copied by element, so out owns its own list and finalizing it leaves the
    // property's list intact. Null from the copy means failure.
    return DDS_LongSeq_copy(&out->cpu_list, &in.cpu_list) != nullptr;
}

// A plain cast with no range check: the bits of the property or logger mask are kept as they are,
// so 31 stays 31.
DDS_Monitoring_SyslogVerbosity verbosityOf(uint32_t mask) { return (DDS_Monitoring_SyslogVerbosity)mask; }

/* ---- The collection verbosity, word by word atomic -------------------------------- */

void loadVerbosity(const ORX_MonitoringLoggingVerbositySetting_t *from, ORX_MonitoringLoggingVerbositySetting_t *to)
{
    // Each word is loaded on its own, so the four together are not one snapshot: a reader that
    // overlaps a store can see the new middleware word beside the old user word. Each single word
    // is whole.
    to->middleware = __atomic_load_n(&from->middleware, __ATOMIC_ACQUIRE);
    to->security_event = __atomic_load_n(&from->security_event, __ATOMIC_ACQUIRE);
    to->service = __atomic_load_n(&from->service, __ATOMIC_ACQUIRE);
    to->user = __atomic_load_n(&from->user, __ATOMIC_ACQUIRE);
}

// The releasing half of loadVerbosity. The new words arrive in a separate record, so they are
// gathered completely before the first shared word changes.
void storeVerbosity(ORX_MonitoringLoggingVerbositySetting_t *to, const ORX_MonitoringLoggingVerbositySetting_t &from)
{
    __atomic_store_n(&to->middleware, from.middleware, __ATOMIC_RELEASE);
    __atomic_store_n(&to->security_event, from.security_event, __ATOMIC_RELEASE);
    __atomic_store_n(&to->service, from.service, __ATOMIC_RELEASE);
    __atomic_store_n(&to->user, from.user, __ATOMIC_RELEASE);
}

// Valid only for the pointer that newCommandDispatcher puts into the owner record, which is the
// class itself; the cast checks nothing.
ORX_MonitoringClassImpl *classOf(void *owner) { return static_cast<ORX_MonitoringClassImpl *>(owner); }

/* The settings the root's logging group publishes: the collection
 * verbosity and the capture's forwarding verbosity (the property's when
 * there is no capture). */
void loggingSettingsOf(const ORX_MonitoringClassImpl *self, ORX_MonitoringLoggingSettings *out)
{
    // The collection half comes from the class's own words whether or not a capture exists; only
    // the forwarding half has two possible sources.
    loadVerbosity(&self->collection_verbosity, &out->collection);
    if (self->logging != nullptr) {
        ORX_MonitoringLogging_getForwardingVerbosity(self->logging, &out->forwarding);
        return;
    }
    // The property array has the member order of the setting: index 0 middleware, 1 security
    // event, 2 service, 3 user. Reordering either side would silently swap facilities, since all
    // four words have the same type.
    const uint32_t *f = self->property->logging.forwarding_verbosity;
    out->forwarding = {verbosityOf(f[0]), verbosityOf(f[1]), verbosityOf(f[2]), verbosityOf(f[3])};
}

/* Publishes the root's logging configuration as a metric update. Entry:
 * the event lock of index 0 (the root's) held. */
int32_t publishLoggingConfig(ORX_MonitoringClassImpl *self)
{
    // Settings are gathered afresh on each call, so callers store their change before publishing
    // and pass no values in.
    ORX_MonitoringLoggingSettings settings;
    loggingSettingsOf(self, &settings);
    DDS_Monitoring_LoggingConfig config;
    if (!DDS_Monitoring_LoggingConfig_initialize(&config)) return 0;
    int32_t ok = ORX_Monitoring_populateLoggingConfig(&settings, &config);
    if (ok) {
        // Posted only when the config was filled completely; a failed fill skips the post and its
        // 0 is returned.
        ok = ORX_MonitoringEventTaskExecutor_postEventUpdateTask(
            self->event_task_executor, &config, self->application_root, ORX_MONITORING_APPLICATION_GROUP_LOGGING);
    }
    // Reached after a failed fill or post too, so whatever the config holds is released on each
    // path past its initialization.
    DDS_Monitoring_LoggingConfig_finalize(&config);
    return ok;
}

/* ---- The command dispatcher's owner ----------------------------------------------- */

int32_t ownerLockParticipant(void *owner) noexcept { return ORX_Monitoring_lockMonitoringParticipant(classOf(owner)); }

int32_t ownerUnlockParticipant(void *owner) noexcept
{
    return ORX_Monitoring_unlockMonitoringParticipant(classOf(owner));
}

// Hands the registry to the event executor, so the snapshots go through the same executor as the
// metric updates posted by publishLoggingConfig.
int32_t ownerPostInitialSnapshots(void *owner) noexcept
{
    ORX_MonitoringClassImpl *self = classOf(owner);
    return ORX_MonitoringEventTaskExecutor_postInitialSnapshots(self->event_task_executor, self->resource_registry);
}

// Succeeds even without a logging capture, because the collection words live in the class;
// ownerGetForwardingVerbosity returns 0 in that case.
int32_t ownerGetCollectionVerbosity(void *owner, ORX_MonitoringLoggingVerbositySetting_t *out) noexcept
{
    loadVerbosity(&classOf(owner)->collection_verbosity, out);
    return 1;
}

// The owner is ignored because the verbosity belongs to the logger and not to this class. The
// class's collection_verbosity is not touched here; it catches up when onLoggingCollectionChange
// reads the logger back.
int32_t ownerSetLoggerVerbosity(void *, int32_t facility, DDS_Monitoring_SyslogVerbosity verbosity) noexcept
{
    return ZEPH_Config_Logger_set_verbosity_by_facility(facility, (uint32_t)verbosity);
}

int32_t ownerOnLoggingCollectionChange(void *owner) noexcept { return onLoggingCollectionChange(classOf(owner)); }

int32_t ownerGetForwardingVerbosity(void *owner, ORX_MonitoringLoggingVerbositySetting_t *out) noexcept
{
    ORX_MonitoringClassImpl *self = classOf(owner);
    // Without a capture there is no live forwarding verbosity to report, so out stays untouched
    // and 0 says so.
    if (self->logging == nullptr) return 0;
    ORX_MonitoringLogging_getForwardingVerbosity(self->logging, out);
    return 1;
}

/* Stores the new forwarding verbosity and publishes it under the event
 * lock of index 0 (the command thread holds no event lock here). */
void ownerSetForwardingVerbosity(void *owner, const ORX_MonitoringLoggingVerbositySetting_t *setting) noexcept
{
    ORX_MonitoringClassImpl *self = classOf(owner);
    if (self->logging == nullptr) return;
    // Stored before the lock is taken, since the capture guards these words itself and
    // publishLoggingConfig reads them back from it. If the lock cannot be had, the new verbosity
    // is in force but no update is posted.
    ORX_MonitoringLogging_setForwardingVerbosity(self->logging, setting);
    if (ORX_Monitoring_lockI(ORX_MONITORING_LOCK_KIND_EVENT, 0, 1, 1, nullptr) != ORX_MONITORING_LOCK_OK) return;
    (void)publishLoggingConfig(self);
    (void)ORX_Monitoring_unlockI(ORX_MONITORING_LOCK_KIND_EVENT, 0, 1);
}

// Static storage, so the address given to the dispatcher stays valid for as long as the program
// runs. Each entry receives the class as its untyped owner argument.
const ORX_MonitoringCommandOwnerInterface OWNER_OPS = {
    .lock_participant = ownerLockParticipant,
    .unlock_participant = ownerUnlockParticipant,
    .post_initial_snapshots = ownerPostInitialSnapshots,
    .get_collection_verbosity = ownerGetCollectionVerbosity,
    .set_logger_verbosity = ownerSetLoggerVerbosity,
    .on_logging_collection_change = ownerOnLoggingCollectionChange,
    .get_forwarding_verbosity = ownerGetForwardingVerbosity,
    .set_forwarding_verbosity = ownerSetForwardingVerbosity,
};

/* ---- The application root's metric callbacks --------------------------------------- */

/* The settings the logging group reads, one record per thread (the event
 * thread and the collector read the root at the same time). */
thread_local ORX_MonitoringLoggingSettings t_rootSettings;

int32_t beginRootCollection(void **context, void *) noexcept
{
    // The class is looked up through the globals, as the callback's own parameter is left unused.
    auto *self = static_cast<ORX_MonitoringClassImpl *>(ORX_MonitoringGlobals_get_instance()->monitoringClass);
    // The property is tested as well because loggingSettingsOf reads it when there is no capture.
    // With either missing, the collection still counts as begun, with a null context.
    if (self == nullptr || self->property == nullptr) {
        *context = nullptr;
        return 1;
    }
    // The context points into this thread's own record, so it holds until the same thread begins
    // another root collection, which overwrites it.
    loggingSettingsOf(self, &t_rootSettings);
    *context = &t_rootSettings;
    return 1;
}

// Nothing to release: the context is thread-local storage and no lock was taken at the beginning.
void endRootCollection(void *) noexcept {}

} // namespace

const ORX_MonitoringResourceMetricCallbacks APPLICATION_ROOT_CALLBACKS = {
    .begin_metric_collection = beginRootCollection,
    .get_metric_group = ORX_Monitoring_getApplicationMetricGroup,
    .return_metric_group = ORX_Monitoring_returnApplicationMetricGroup,
    .end_metric_collection = endRootCollection,
};

// Reads the verbosities back from the logger instead of taking them from the caller, so the
// published values are those the logger reports. Entry: the event lock of index 0 held, which
// publishLoggingConfig requires.
int32_t onLoggingCollectionChange(ORX_MonitoringClassImpl *self) noexcept
{
    // The order has to match the members filled below: masks[0] becomes middleware, masks[1]
    // security_event, masks[2] service and masks[3] user.
    static const int32_t FACILITIES[ORX_MONITORING_LOGGING_FACILITY_COUNT] = {
        ORX_MONITORING_LOGGING_FACILITY_MIDDLEWARE, ORX_MONITORING_LOGGING_FACILITY_SECURITY_EVENT,
        ORX_MONITORING_LOGGING_FACILITY_SERVICE, ORX_MONITORING_LOGGING_FACILITY_USER};
    // 31 is the starting value. Query results are ignored, so a facility whose query leaves its
    // mask alone is stored and published with 31.
    uint32_t masks[ORX_MONITORING_LOGGING_FACILITY_COUNT] = {31, 31, 31, 31};
    for (int i = 0; i < ORX_MONITORING_LOGGING_FACILITY_COUNT; ++i) {
        (void)ZEPH_Config_Logger_get_verbosity_by_facility(FACILITIES[i], &masks[i]);
    }
    // Must precede the publishing, which loads collection_verbosity again; in the other order the
    // update would carry the old values.
    storeVerbosity(&self->collection_verbosity,
                   {verbosityOf(masks[0]), verbosityOf(masks[1]), verbosityOf(masks[2]), verbosityOf(masks[3])});
    return publishLoggingConfig(self);
}

int32_t postLogMessage(ORX_MonitoringClassImpl *self, int32_t facility, int32_t level, const char *, const char *text,
                       int64_t timestampNs, uint32_t threadId, const char *category, int32_t) noexcept
{
    // No capture means there is nowhere to forward to, which counts as success, so a caller does
    // not see an error for each message.
    if (self->logging == nullptr) return 1;
    const ORX_MonitoringLockSet &locks = ORX_MonitoringGlobals_get_instance()->loggingLocks;
    // Guards the modulo below against division by zero.
    if (locks.count == 0) return 0;
    // One index picks both the lock and the queue, which gives postMessage the lock it expects its
    // caller to hold. With 4 locks, thread id 10 goes to index 2, and so do that thread's later
    // messages, while threads 10 and 14 share a queue.
    const uint32_t index = threadId % locks.count;
    if (ORX_Monitoring_lockI(ORX_MONITORING_LOCK_KIND_LOGGING, index, 1, 1, nullptr) != ORX_MONITORING_LOCK_OK) {
        return 0;
    }
    // Splits nanoseconds into whole seconds and the rest: 1500000000 becomes 1 s and 500000000 ns.
    // This expects a timestamp of zero or more, as the remainder is stored unsigned.
    const DDS_Monitoring_Time_t timestamp = {timestampNs / 1000000000, (uint32_t)(timestampNs % 1000000000)};
    // Message id 0 and null structured data: this path carries only text, level, facility, time
    // and category. The result is kept across the unlock, so the caller learns about the post and
    // not about the lock.
    const int32_t ok = ORX_MonitoringLogging_postMessage(self->logging, text, level, 0, &timestamp, facility, nullptr,
                                                         category, index);
    (void)ORX_Monitoring_unlockI(ORX_MONITORING_LOCK_KIND_LOGGING, index, 1);
    return ok;
}

ORX_MonitoringEventTaskExecutor *newEventTaskExecutor(ORX_MonitoringClassImpl *self,
                                                      const ORX_MonitoringGlobals *globals) noexcept
{
    const ORX_MonitoringEventProperty_t &p = self->property->event;
    ORX_MonitoringEventTaskExecutorSettings settings;
    // Zeroes the members not set below. The thread settings get their proper initialization later,
    // in threadSettingsOf.
    memset(&settings, 0, sizeof(settings));
    settings.wait_period = durationOf(p.executor_wait_period);
    settings.task_memory_size = p.task_memory_size;
    settings.cleanup_threshold = (uint32_t)p.cleanup_threshold;
    ORX_MonitoringEventTaskExecutor *x = nullptr;
    // If the thread settings cannot be copied, the executor is not attempted and x stays null, so
    // the caller sees one kind of failure for both steps.
    if (threadSettingsOf(&settings.thread_settings, p.thread)) {
        x = ORX_MonitoringEventTaskExecutor_new(&settings, self->library_entities->event_writer, &globals->eventLocks,
                                                self->application_root);
    }
    DDS_Monitoring_ThreadSettings_t_finalize(&settings.thread_settings);
    return x;
}

ORX_MonitoringEventSnapshotThread *newEventSnapshotThread(ORX_MonitoringClassImpl *self) noexcept
{
    DDS_Monitoring_ThreadSettings_t thread;
    ORX_MonitoringEventSnapshotThread *t = nullptr;
    if (threadSettingsOf(&thread, self->property->event.thread)) {
        // Uses the event executor's thread settings and the same event writer, so a change to
        // property.event.thread affects both threads. The registry and the executor are passed as
        // they stand in the class and so must be set beforehand.
        t = ORX_MonitoringEventSnapshotThread_new(self->resource_registry, self->event_task_executor,
                                                  self->library_entities->event_writer,
                                                  &self->property->event.snapshot_period, &thread);
    }
    DDS_Monitoring_ThreadSettings_t_finalize(&thread);
    return t;
}

ORX_MonitoringPeriodicMetricCollector *newPeriodicCollector(ORX_MonitoringClassImpl *self) noexcept
{
    ORX_MonitoringPeriodicSettings settings;
    memset(&settings, 0, sizeof(settings));
    // Converted field by field, since the property holds zephc's duration type and the collector's
    // settings hold the monitoring one.
    settings.publication_period = durationOf(self->property->periodic.publication_period);
    ORX_MonitoringPeriodicMetricCollector *c = nullptr;
    if (threadSettingsOf(&settings.thread_settings, self->property->periodic.thread)) {
        c = ORX_MonitoringPeriodicMetricCollector_new(
            &settings, self->library_entities->periodic_writer, self->worker_factory, self->clock,
            self->participant_guid.words, self->resource_registry, &self->library_entities->active_gathrel_services);
    }
    DDS_Monitoring_ThreadSettings_t_finalize(&settings.thread_settings);
    return c;
}

ORX_MonitoringLogging *newLoggingCapture(ORX_MonitoringClassImpl *self, const ORX_MonitoringGlobals *globals,
                                         bool *skipped) noexcept
{
    *skipped = false;
    // The capture cannot be initialized without the advanced logger, so this is checked up front
    // and reported through skipped. A null result with skipped true means running without Logging
    // samples; null with skipped false means a failure.
    if (!ZEPH_Config_Logger_is_initialized()) {
        PARTS_LOG(ORX_LOG_BIT_WARNING, CREATE, ORX_LOG_EMPTY_TEMPLATE, "%s",
                  "The advanced logger does not route the log: no Logging samples are published");
        *skipped = true;
        return nullptr;
    }
    const ORX_MonitoringLoggingProperty_t &p = self->property->logging;
    ORX_MonitoringLoggingCaptureSettings settings;
    if (!ORX_MonitoringLoggingCaptureSettings_initialize(&settings)) return nullptr;
    // Same index order as in loggingSettingsOf, so what is published without a capture matches
    // what a capture would start with.
    settings.forwarding_verbosity = {verbosityOf(p.forwarding_verbosity[0]), verbosityOf(p.forwarding_verbosity[1]),
                                     verbosityOf(p.forwarding_verbosity[2]), verbosityOf(p.forwarding_verbosity[3])};
    settings.executor_period = durationOf(p.executor_period);
    settings.memory_size = p.memory_size;
    settings.processed_task_threshold = (uint32_t)p.processed_task_threshold;
    // Signed property values are cast without a check, so a negative one would turn into a huge
    // count; the property has to hold sensible values before this point.
    settings.max_messages_per_update = (uint32_t)p.max_messages_per_sample;
    settings.snapshot_capacity = (uint32_t)p.snapshot_capacity;
    ORX_MonitoringLogging *capture = nullptr;
    DDS_Monitoring_ThreadSettings_t thread;
    // Goes through a separate record because threadSettingsOf initializes its output, while
    // settings.thread_settings was already initialized with the defaults. Copying into it keeps
    // each record initialized and finalized once.
    if (threadSettingsOf(&thread, p.thread) &&
        DDS_Monitoring_ThreadSettings_t_copy(&settings.thread_settings, &thread)) {
        // The root's GUID is read here, so the application root has to exist before the capture is
        // built.
        capture = ORX_MonitoringLogging_new(&settings, self->library_entities->logging_writer, &globals->loggingLocks,
                                            self->application_root->guid);
    }
    DDS_Monitoring_ThreadSettings_t_finalize(&thread);
    ORX_MonitoringLoggingCaptureSettings_finalize(&settings);
    return capture;
}

ORX_MonitoringCommandDispatcher *newCommandDispatcher(ORX_MonitoringClassImpl *self) noexcept
{
    const ORX_MonitoringCommandDispatcherProperty_t &p = self->property->remote_administration;
    // Starts from the defaults so that settings without a counterpart in the property keep a
    // defined value.
    ORX_MonitoringCommandDispatcherSettings settings = ORX_MONITORING_COMMAND_DISPATCHER_SETTINGS_DEFAULT;
    settings.acknowledgment_timeout = p.acknowledgment_timeout;
    settings.library_lock_timeout = p.library_lock_timeout;
    settings.stop_timeout = p.stop_timeout;
    // Only priority and stack size are taken over from the thread property; its mask, CPU list and
    // CPU rotation are not passed on, so no thread settings record needs finalizing here.
    settings.thread_priority = p.thread.priority;
    settings.thread_stack_size = p.thread.stack_size;
    settings.remote_administration_enabled = p.remote_administration_enabled ? 1 : 0;
    settings.max_pending_commands = p.max_pending_commands;
    // self is the pointer that the owner operations receive and cast back. The selections are
    // handed over by address, so they remain the class's own, and the poster comes from the event
    // executor, which must already be built.
    const ORX_MonitoringCommandOwner owner = {
        &OWNER_OPS,
        self,
        self->resource_registry,
        self->application_root,
        &self->selections,
        ORX_MonitoringEventTaskExecutor_getPoster(self->event_task_executor),
    };
    return ORX_MonitoringCommandDispatcher_new(&owner, self->service_request_writer, &settings);
}

} // namespace zeph::monitoring::detail
