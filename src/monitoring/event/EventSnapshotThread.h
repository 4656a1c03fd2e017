/* The event snapshot thread ("qMo###EventSnap"): Event samples go out only
 * when something changes, so a reader of the Event topic that joins late
 * would not know the resources and their event-metric values. When a new
 * reader matches the Event writer, the thread lets the snapshot period
 * pass and then posts the initial snapshots of the event task executor:
 * the registry snapshot first, then an event-metric snapshot of every
 * resource that is not paused.
 *
 *     t = ORX_MonitoringEventSnapshotThread_new(registry, eventExecutor, eventWriter, &period, &threadSettings);
 *     ...
 *     if (ORX_MonitoringEventSnapshotThread_delete(t)) t = NULL;   // else keep it
 *
 * Matches: the thread reads the writer's matched counts once per wake-up
 * slice (1 s); a slice in which the total count rose and the current count
 * did not fall is a new match (a slice with unmatches only is ignored).
 *
 * Waiting: every wait (the slices and the snapshot period) is a time-out
 * on the thread's wake semaphore, which finalization gives. Decision: the
 * period is not slept unwakeable, so finalization returns as soon as the
 * thread sees the cleared running flag, whatever the period (a period
 * longer than the 20 s join limit would otherwise make finalization fail
 * and leave the record to leak); a thread woken during the period posts
 * nothing.
 *
 * Locks: the library lock of the monitoring globals (taken in 200 ms
 * attempts while running) around the epoch read and the posts, so that
 * the registry's tree and snapshot_epoch do not change under them. The
 * epoch is remembered before the period and compared after it: when a
 * registry snapshot was posted meanwhile (a remote request), this round
 * posts nothing. Any failure ends the thread for good.
 */
#ifndef monitoring_event_EventSnapshotThread_h
#define monitoring_event_EventSnapshotThread_h

#include <stdint.h>

#include "log/Export.h"
#include "monitoring/dataModel/QosThreadPolicies.h"
#include "osapi/utility/Time.h"
#include "zephc/Dds.h"

ORX_EXTERN_C_BEGIN

struct ORXOsapiJoinableThread;
struct ORXOsapiSemaphore;
struct ORX_MonitoringResourceRegistry;
struct ORX_MonitoringEventTaskExecutor;

#define ORX_MONITORING_EVENT_SNAPSHOT_THREAD_NAME "qMo###EventSnap"
/* The longest finalization waits for the thread, in ms. */
#define ORX_MONITORING_EVENT_SNAPSHOT_JOIN_TIMEOUT_MS 20000u

/* What the thread is doing (for diagnostics). */
#define ORX_MONITORING_EVENT_SNAPSHOT_PHASE_WAITING_FOR_MATCH 0
#define ORX_MONITORING_EVENT_SNAPSHOT_PHASE_PERIOD 1 /* epoch remembered, the period running */
#define ORX_MONITORING_EVENT_SNAPSHOT_PHASE_POSTING 2

struct ORX_MonitoringEventSnapshotThread {
    struct ORXOsapiJoinableThread *thread;
    struct ORX_MonitoringResourceRegistry *registry;        /* not owned */
    struct ORX_MonitoringEventTaskExecutor *event_executor; /* not owned */
    DDS_DataWriter *writer;                                 /* the Event writer; not owned */
    struct ORXNtpTime snapshot_period;
    struct ORXOsapiSemaphore *wake; /* binary; given by finalization */
    int32_t running;                /* atomic; 1 from initialization until finalization starts */
    int32_t seen_total;             /* atomic, written by the thread: matched counts last read */
    int32_t seen_current;           /* atomic, written by the thread */
    uint32_t rounds;                /* atomic: rounds of initial snapshots posted */
    uint32_t skipped;               /* atomic: rounds a registry snapshot of someone else made void */
    int32_t phase;                  /* atomic: ORX_MONITORING_EVENT_SNAPSHOT_PHASE_* */
};

/* period: the snapshot period (finite); settings: priority, stack size and
 * CPU list of the thread. Null on failure. */
ORXDllExport struct ORX_MonitoringEventSnapshotThread *ORX_MonitoringEventSnapshotThread_new(
    struct ORX_MonitoringResourceRegistry *registry, struct ORX_MonitoringEventTaskExecutor *event_executor,
    DDS_DataWriter *writer, const DDS_Duration_t *period, const DDS_Monitoring_ThreadSettings_t *settings) ORX_NOEXCEPT;
ORXDllExport int32_t ORX_MonitoringEventSnapshotThread_initialize(
    struct ORX_MonitoringEventSnapshotThread *record, struct ORX_MonitoringResourceRegistry *registry,
    struct ORX_MonitoringEventTaskExecutor *event_executor, DDS_DataWriter *writer, const DDS_Duration_t *period,
    const DDS_Monitoring_ThreadSettings_t *settings) ORX_NOEXCEPT;
/* Wakes and joins the thread (at most 20 s); accepts a zero-filled record.
 * 0 when the thread did not end: the record must then be kept. */
ORXDllExport int32_t ORX_MonitoringEventSnapshotThread_finalize(struct ORX_MonitoringEventSnapshotThread *record)
    ORX_NOEXCEPT;
/* Finalizes and frees a record of _new (null ignored); 0, record kept,
 * when finalization failed. */
ORXDllExport int32_t ORX_MonitoringEventSnapshotThread_delete(struct ORX_MonitoringEventSnapshotThread *record)
    ORX_NOEXCEPT;
/* The thread body. */
ORXDllExport void *ORX_MonitoringEventSnapshotThread_run(void *record) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* monitoring_event_EventSnapshotThread_h */
