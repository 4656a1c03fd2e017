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
 * persisted metric and observable selections, the event task executor
 * (Event samples), the event snapshot thread, the periodic metric
 * collector (Periodic samples, while the participant lists a collecting
 * service), the logging capture (Logging samples; its device sits in the
 * advanced logger's monitoring slot) and the command dispatcher (service
 * id 4 on the monitoring participant's service-request channel, routed to
 * slot 10).
 *
 * What a caller sees beyond the plain sequence of parts:
 * - The snapshot thread is made right after the event task executor (it
 *   posts to the executor and reads the registry, which its constructor
 *   takes), not before the registry.
 * - zephc has no process-wide worker factory: the class makes its own
 *   worker factory and system clock for the periodic collector (the
 *   "Worker factory" step) and frees them last.
 * - The logging capture needs the advanced logger routing the log
 *   (ZEPH_Config_Logger_is_initialized). zephc installs the router before
 *   it creates the class, unless the process routes the log itself, and
 *   takes it down after the class is deleted. Without a router (it failed
 *   to come up, or the class is created another way) the class is made
 *   without a capture (one warning): slot 14 then drops its messages and
 *   reports success, and the forwarding verbosity cannot be set remotely.
 *
 * Threads: no lock of its own. Its members are written only by create and
 * delete (no slot runs meanwhile; slot 1 runs before slot 2); the other
 * slots run on any application thread, the parts guarding their state. */
#ifndef monitoring_monitoringClass_MonitoringClass_h
#define monitoring_monitoringClass_MonitoringClass_h

#include <stdint.h>

#include "log/Export.h"
#include "monitoring/application/ApplicationMetrics.h"
#include "monitoring/entities/LibraryEntities.h"
#include "monitoring/resource/MonitoringSelection.h"
#include "monitoring/resource/ResourceRegistry.h"
#include "osapi/utility/Time.h"
#include "zephc/DdsMonitoring.h"
#include "zephc/DdsMonitoringProperty.h"

ORX_EXTERN_C_BEGIN

struct ORX_MonitoringClassImpl;
struct ORX_MonitoringEventTaskExecutor;
struct ORX_MonitoringEventSnapshotThread;
struct ORX_MonitoringPeriodicMetricCollector;
struct ORX_MonitoringLogging;
struct ORX_MonitoringCommandDispatcher;
struct ORXClock;
struct VRAKWorkerFactory;

/* Its head is zephc's ORX_MonitoringClassHead (zephc/DdsMonitoring.h). */
struct ORX_MonitoringClassImpl {
    DDS_DomainParticipantFactory *context;
    struct ORX_MonitoringResource *application_root;
    struct ORX_MonitoringClassInterface ops;
    uint8_t security_enabled;
    struct ORX_MonitoringPeriodicMetricCollector *periodic_metric_collector;
    struct ORX_MonitoringEventTaskExecutor *event_task_executor;
    struct ORX_MonitoringEventSnapshotThread *event_snapshot_thread; /* null: infinite period */
    struct ORX_MonitoringLogging *logging;                           /* null without the advanced logger */
    struct ORX_MonitoringLibraryEntities *library_entities;
    struct ORX_MonitoringResourceRegistry *resource_registry;
    struct ORX_MonitoringCommandDispatcher *command_dispatcher;
    int32_t command_dispatcher_prefinalized; /* atomic: slot 10 does nothing once set */
    ORX_MonitoringProperty_t *property;      /* the class's own copy */
    /* The last logging collection verbosities read from the logger; each
     * word loaded and stored atomically (slot 8 and the command thread). */
    ORX_MonitoringLoggingVerbositySetting_t collection_verbosity;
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
    /* The periodic collector's workers and clock; owned. */
    struct VRAKWorkerFactory *worker_factory;
    struct ORXClock *clock;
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
