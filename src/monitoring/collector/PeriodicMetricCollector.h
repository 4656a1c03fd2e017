/* The periodic metric collector of the monitoring library: once per period
 * it walks the resource registry and writes one Periodic sample
 * ("DCPSPeriodicStatusMonitoring") per resource that has periodic metric
 * groups subscribed, from one reused sample and one collection memory.
 *
 *     struct ORX_MonitoringPeriodicMetricCollector *c = ORX_MonitoringPeriodicMetricCollector_new(
 *         &settings, periodicWriter, workerFactory, clock, participantGuid, registry, &activeServices);
 *     ORX_MonitoringPeriodicMetricCollector_enable(c);      // the last step of the class's creation
 *     ...
 *     ORX_MonitoringPeriodicMetricCollector_prefinalize(c); // the thread has stopped (or 10 s passed)
 *     ORX_MonitoringPeriodicMetricCollector_delete(c);
 *
 * One timed event of an active generator (thread "qMo###Periodic") fires
 * every period. Nothing is collected before enable, and nothing while the
 * list of active Gathrel services is given and empty (a null list never
 * suppresses collection).
 *
 * Decisions:
 * - Every value that a resource's get_metric_group hands out is given back
 *   with its return_metric_group, also when copying it fails: a failed
 *   copy ends that resource's sample for the period, but it never keeps
 *   the value.
 * - A resource whose callbacks have both begin_metric_collection and
 *   end_metric_collection is read in one collection context a period (as
 *   the event side reads a snapshot): begin before its first group, the
 *   context given to every get_metric_group, end after its last group,
 *   also when a copy ends the resource early. A failed begin skips the
 *   resource for the period (warning). Callbacks without the pair are
 *   asked with a null context. The class's endpoint callbacks read the
 *   core's counts once in begin.
 * - The state is written by the creating and finalizing thread and read
 *   by the generator thread: it is loaded and stored atomically.
 * - The active Gathrel services are read through the list's mutex
 *   (ActiveServiceList.h).
 * - An event that fires while the collector is stopping is dropped rather
 *   than re-armed: re-arming it without a new time would fire it again at
 *   once until the thread ends.
 * - The clock is a parameter (the class hands in the clock of zephc's
 *   monitoring globals); the collector does not own it.
 */
#ifndef monitoring_collector_PeriodicMetricCollector_h
#define monitoring_collector_PeriodicMetricCollector_h

#include <stdint.h>

#include "event/activeGenerator/ActiveGenerator.h"
#include "event/generator/Generator.h"
#include "log/Export.h"
#include "monitoring/dataModel/PeriodicTypes.h"
#include "monitoring/dataModel/QosThreadPolicies.h"
#include "osapi/utility/Time.h"
#include "zephc/Dds.h"

#define ORX_MONITORING_PERIODIC_THREAD_NAME "qMo###Periodic"
/* How long prefinalize waits for the generator thread, in seconds. */
#define ORX_MONITORING_PERIODIC_STOP_TIMEOUT_SEC 10

/* Collector states. */
#define ORX_MONITORING_PERIODIC_STATE_CREATED 0
#define ORX_MONITORING_PERIODIC_STATE_RUNNING 1
#define ORX_MONITORING_PERIODIC_STATE_STOPPING 2
#define ORX_MONITORING_PERIODIC_STATE_STOPPED 3

ORX_EXTERN_C_BEGIN

struct ORXClock;
struct ORXEventSmartTimer;
struct ORXOsapiSemaphore;
struct VRAKInlineMemory;
struct VRAKWorkerFactory;
struct ORX_ActiveGathrelServiceInfoList;
struct ORX_MonitoringResourceRegistry;

/* The periodic settings of the monitoring property. */
struct ORX_MonitoringPeriodicSettings {
    DDS_Monitoring_Duration_t publication_period; /* infinite: the first firing is the last */
    DDS_Monitoring_ThreadSettings_t thread_settings;
};

/* Where a Periodic sample goes; DDS return code. The collector writes
 * through the Periodic writer; a test replaces it right after initialize. */
typedef DDS_ReturnCode_t (*ORX_MonitoringPeriodicWriteFunction)(void *param, const DDS_Monitoring_Periodic *sample);
struct ORX_MonitoringPeriodicSampleWriter {
    ORX_MonitoringPeriodicWriteFunction write;
    void *param;
};

struct ORX_MonitoringPeriodicMetricCollector {
    /* First: the generator hands the listener back to the event callback. */
    struct ORXEventListener eventListener;
    DDS_DataWriter *writer; /* the Periodic writer; not owned */
    struct ORX_MonitoringPeriodicSampleWriter sampleWriter;
    DDS_Monitoring_Periodic *sample; /* owned; all zero between two resources; generator thread */
    struct VRAKInlineMemory *memory; /* owned; reset between two resources; generator thread */
    struct ORXClock *clock;          /* not owned */
    struct ORXEventSmartTimer *timer;
    struct ORXEventActiveGenerator *generator;
    struct ORXOsapiSemaphore *stopSemaphore; /* binary, given when the generator thread stops */
    struct ORXEventActiveGeneratorThreadListener stopListener;
    struct ORXNtpTime period;
    int32_t state;                                                  /* ORX_MONITORING_PERIODIC_STATE_*; atomic */
    struct ORX_MonitoringResourceRegistry *registry;                /* not owned */
    struct ORX_ActiveGathrelServiceInfoList *activeGathrelServices; /* not owned; may be null */
    /* counts of the generator thread, read from any thread: atomic */
    uint64_t firings;        /* events fired */
    uint64_t samplesWritten; /* Periodic samples written */
};

ORXDllExport struct ORX_MonitoringPeriodicMetricCollector *
ORX_MonitoringPeriodicMetricCollector_new(const struct ORX_MonitoringPeriodicSettings *settings, DDS_DataWriter *writer,
                                          struct VRAKWorkerFactory *workerFactory, struct ORXClock *clock,
                                          const uint32_t *participantGuid,
                                          struct ORX_MonitoringResourceRegistry *registry,
                                          struct ORX_ActiveGathrelServiceInfoList *activeGathrelServices) ORX_NOEXCEPT;
/* Builds timer, semaphore, generator, sample and memory and posts the one
 * event (at once, then every period). participantGuid (four words) may be
 * null. 1, or 0 after finalizing what was built. */
ORXDllExport int32_t ORX_MonitoringPeriodicMetricCollector_initialize(
    struct ORX_MonitoringPeriodicMetricCollector *collector, const struct ORX_MonitoringPeriodicSettings *settings,
    DDS_DataWriter *writer, struct VRAKWorkerFactory *workerFactory, struct ORXClock *clock,
    const uint32_t *participantGuid, struct ORX_MonitoringResourceRegistry *registry,
    struct ORX_ActiveGathrelServiceInfoList *activeGathrelServices) ORX_NOEXCEPT;
/* From created to running: the next firing collects. 1, or 0 in another state. */
ORXDllExport int32_t
ORX_MonitoringPeriodicMetricCollector_enable(struct ORX_MonitoringPeriodicMetricCollector *collector) ORX_NOEXCEPT;
/* Stopping: a walk in progress ends at the next resource; waits for the
 * generator thread to stop (at most 10 s). 1, or 0 on failure. */
ORXDllExport int32_t
ORX_MonitoringPeriodicMetricCollector_prefinalize(struct ORX_MonitoringPeriodicMetricCollector *collector) ORX_NOEXCEPT;
/* Runs prefinalize unless stopped, then frees what the collector owns;
 * accepts a zero-filled record. 1, or 0 (the record must then be kept). */
ORXDllExport int32_t
ORX_MonitoringPeriodicMetricCollector_finalize(struct ORX_MonitoringPeriodicMetricCollector *collector) ORX_NOEXCEPT;
/* Finalizes and frees a record of _new; null ignored. 1, or 0 (kept). */
ORXDllExport int32_t
ORX_MonitoringPeriodicMetricCollector_delete(struct ORX_MonitoringPeriodicMetricCollector *collector) ORX_NOEXCEPT;

/* The event callback (generator thread): 1 keeps the event, with *newTime
 * the next firing. */
ORXDllExport int32_t ORX_MonitoringPeriodicMetricCollector_collectAndPublish(
    const struct ORXEventListener *listener, struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
    const struct ORXNtpTime *now, const struct ORXNtpTime *time, const struct ORXNtpTime *snooze,
    const struct ORXEventCookie *cookie, struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The generator's stop callback: gives the stop semaphore. */
ORXDllExport void ORX_MonitoringPeriodicMetricCollector_onStopGenerator(struct ORXEventActiveGenerator *generator,
                                                                        void *param,
                                                                        struct VRAKWorker *worker) ORX_NOEXCEPT;
/* One walk of the registry as a firing makes it (generator thread, or a
 * test with the collector enabled and its generator idle): 1, or 0 when
 * the registry's mutex could not be given back at the end. */
ORXDllExport int32_t
ORX_MonitoringPeriodicMetricCollector_publishAll(struct ORX_MonitoringPeriodicMetricCollector *collector) ORX_NOEXCEPT;

/* A DDS duration as an NTP time; the infinite duration (either part) is
 * the infinite time. */
ORXDllExport void ORX_MonitoringDuration_toNtpTime(struct ORXNtpTime *out,
                                                   const DDS_Monitoring_Duration_t *duration) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* monitoring_collector_PeriodicMetricCollector_h */
