/* The monitoring class: the spine of the monitoring library. zephc calls
 * ORX_Monitoring_initialize (which stores the create hook in zephc's
 * monitoring globals), then the hook, ORX_Monitoring_create, with its
 * participant factory and its ORX_MonitoringProperty_t, and from then on
 * only the class's table of 14 operations:
 *
 *     struct ORX_MonitoringGlobals *g = ORX_Monitoring_initialize();
 *     ORX_MonitoringClassImpl *c = (ORX_MonitoringClassImpl *)g->createHook(factory, &property);
 *     c->ops.assertResource(c, &index, guid, classId, name, entity, parent, NULL, NULL);
 *     ...
 *     c->ops.prefinalize(c);
 *     c->ops.deleteClass(c);
 *
 * The class owns the library entities (its own participant and three
 * writers), the resource registry with the application root, the
 * persisted metric and observable selections and the event task executor;
 * the event snapshot thread, the periodic metric collector, the logging
 * capture and the command dispatcher are parts whose builders plug in
 * through ORX_MonitoringClassParts (MonitoringClass_impl.h); until then
 * each is an empty record made and freed in its step.
 *
 * Threads: no lock of its own. Its members are written only by create and
 * delete (no slot runs meanwhile; slot 1 runs before slot 2); the other
 * slots run on any application thread, the parts guarding their state. */
#ifndef monitoring_monitoringClass_MonitoringClass_h
#define monitoring_monitoringClass_MonitoringClass_h

#include <stdint.h>

#include "log/Export.h"
#include "monitoring/entities/LibraryEntities.h"
#include "monitoring/resource/MonitoringSelection.h"
#include "monitoring/resource/ResourceRegistry.h"
#include "osapi/utility/Time.h"
#include "zephc/DdsMonitoring.h"
#include "zephc/DdsMonitoringProperty.h"

ORX_EXTERN_C_BEGIN

struct ORX_MonitoringClassImpl;
struct ORX_MonitoringTaskExecutor;
/* The parts that later builders fill. */
struct ORX_MonitoringEventSnapshotThread;
struct ORX_MonitoringPeriodicMetricCollector;
struct ORX_MonitoringLogging;
struct ORX_MonitoringCommandDispatcher;

#define ORX_MONITORING_EVENT_THREAD_NAME "qMo#######Event"
#define ORX_MONITORING_EVENT_SNAPSHOT_THREAD_NAME "qMo###EventSnap"
#define ORX_MONITORING_PERIODIC_THREAD_NAME "qMo###Periodic"
#define ORX_MONITORING_LOGGING_THREAD_NAME "qMo#####Logging"
#define ORX_MONITORING_COMMAND_THREAD_NAME "qMo###Command"
/* The state of an enabled periodic metric collector. */
#define ORX_MONITORING_PERIODIC_STATE_ENABLED 1

/* Its head is zephc's ORX_MonitoringClassHead (zephc/DdsMonitoring.h). */
struct ORX_MonitoringClassImpl {
    DDS_DomainParticipantFactory *context;
    struct ORX_MonitoringResource *application_root;
    struct ORX_MonitoringClassInterface ops;
    uint8_t security_enabled;
    struct ORX_MonitoringPeriodicMetricCollector *periodic_metric_collector;
    struct ORX_MonitoringTaskExecutor *event_task_executor;
    struct ORX_MonitoringEventSnapshotThread *event_snapshot_thread; /* null: infinite period */
    struct ORX_MonitoringLogging *logging;
    struct ORX_MonitoringLibraryEntities *library_entities;
    struct ORX_MonitoringResourceRegistry *resource_registry;
    struct ORX_MonitoringCommandDispatcher *command_dispatcher;
    int32_t command_dispatcher_prefinalized;
    ORX_MonitoringProperty_t *property; /* the class's own copy */
    /* The last logging collection verbosities read (middleware, security
     * event, service, user). */
    uint32_t collection_verbosity[4];
    struct ORXNtpTime snapshot_period;
    /* The persisted metric and observable selections, their indexes and
     * pools, and the disable-all template. */
    struct ORX_MonitoringSelections selections;
    int32_t selections_ready;
    /* What the registry's resources read of the class: concurrency level,
     * root, event locks. */
    struct ORX_MonitoringResourceGlobals resource_globals;
    struct ORX_MonitoringGuid_t {
        uint32_t words[4];
    } participant_guid;
    DDS_DataWriter *service_request_writer;
    /* The parts' table this class was made with (never null once made). */
    const struct ORX_MonitoringClassParts *parts;
};

/* Stores ORX_Monitoring_create as zephc's create hook; returns the globals.
 * Creates nothing. */
ORXDllExport struct ORX_MonitoringGlobals *ORX_Monitoring_initialize(void) ORX_NOEXCEPT;
/* The class with everything running, or null (logged) with nothing left:
 * no thread, entity or heap block. context is the participant factory;
 * property is copied. zephc's monitoring globals must be enabled (the
 * event locks). */
ORXDllExport struct ORX_MonitoringClassImpl *ORX_Monitoring_create(void *context, const void *property) ORX_NOEXCEPT;
/* Stops the command dispatcher, the logging capture and the periodic
 * collector, in that order, stopping at the first failure; 0 for null. */
ORXDllExport int32_t ORX_Monitoring_prefinalize(struct ORX_MonitoringClassImpl *self) ORX_NOEXCEPT;
/* Releases everything the class owns (see MonitoringClass.cpp for the
 * order); null is ignored. */
ORXDllExport void ORX_Monitoring_delete(struct ORX_MonitoringClassImpl *self) ORX_NOEXCEPT;
ORXDllExport int32_t ORX_Monitoring_is_shared_library(void) ORX_NOEXCEPT;
ORXDllExport int32_t ORX_Monitoring_lockMonitoringParticipant(struct ORX_MonitoringClassImpl *self) ORX_NOEXCEPT;
ORXDllExport int32_t ORX_Monitoring_unlockMonitoringParticipant(struct ORX_MonitoringClassImpl *self) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* monitoring_monitoringClass_MonitoringClass_h */
