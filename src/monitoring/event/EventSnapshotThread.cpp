/* The event snapshot thread (EventSnapshotThread.h).
 *
 * Records: the thread record (its owner's); the joinable thread and the
 * wake semaphore (the record's); the registry, the event task executor
 * and the Event writer (not owned, alive until finalization).
 *
 * Threads: the snapshot thread alone reads the writer's matched counts
 * and the seen_* fields; running is written by finalization and read by
 * the thread around every wait; registry state is read under the library
 * lock only.
 *
 * Lifecycle: initialize (semaphore, thread) -> waiting in 1 s slices ->
 * new match: period -> library lock -> posts -> waiting; finalize: running
 * 0, wake given, join (20 s at most), semaphore deleted.
 */
#include "monitoring/event/EventSnapshotThread.h"

#include <string.h>

#include "monitoring/event/EventTaskExecutor.h"
#include "monitoring/event/Event_impl.h"
#include "monitoring/executor/TaskExecutor.h"
#include "monitoring/resource/ResourceRegistry.h"
#include "osapi/concurrency/Semaphore.h"
#include "osapi/memory/Heap.h"
#include "osapi/thread/Thread.h"
#include "zephc/DdsMonitoring.h"
#include "zephc/Zephc.h"

namespace zeph::monitoring::detail {
namespace {

using Record = ORX_MonitoringEventSnapshotThread;

const char *const kRunMethod = "ORX_MonitoringEventSnapshotThread_run";
/* One wait slice while no match is pending. */
constexpr ORXNtpTime kMatchSlice = {1, 0u};
/* The longest single wait of the period (the OS layer counts whole
 * milliseconds in 32 bits). */
constexpr int64_t kPeriodSliceSec = 3600;
/* One attempt at the library lock. */
constexpr DDS_Duration_t kLibraryLockAttempt = {0, 200000000u};

bool isRunning(const Record *r) { return __atomic_load_n(&r->running, __ATOMIC_ACQUIRE) == 1; }

void setPhase(Record *r, int32_t phase) { __atomic_store_n(&r->phase, phase, __ATOMIC_RELEASE); }

enum class MatchOutcome { None, NewReader, Failed };

/* A new reader since the last look: the total rose and the current count
 * did not fall. */
MatchOutcome readMatch(Record *r)
{
    const ::zephc::MatchedStatus status = reinterpret_cast<::zephc::Writer *>(r->writer)->publicationMatched();
    if (status.current < 0 || status.total < 0) {
        ORX_MONITORING_EVENT_ERROR(kRunMethod, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                   "Event DataWriter DDS_PublicationMatchedStatus");
        return MatchOutcome::Failed;
    }
    const bool fresh = status.total > r->seen_total && status.current >= r->seen_current;
    __atomic_store_n(&r->seen_total, status.total, __ATOMIC_RELEASE);
    __atomic_store_n(&r->seen_current, status.current, __ATOMIC_RELEASE);
    return fresh ? MatchOutcome::NewReader : MatchOutcome::None;
}

/* Waits the snapshot period on the wake semaphore. 1 when it passed with
 * the thread still running. */
int32_t waitPeriod(Record *r)
{
    ORXNtpTime remaining = r->snapshot_period;
    while (remaining.sec > 0 || remaining.frac > 0) {
        ORXNtpTime slice = remaining;
        if (slice.sec >= kPeriodSliceSec) {
            slice.sec = kPeriodSliceSec;
            slice.frac = 0;
        }
        const int32_t status = ORXOsapiSemaphore_take(r->wake, &slice);
        if (!isRunning(r)) {
            return 0;
        }
        if (status == ORX_OSAPI_SEMAPHORE_STATUS_TIMEOUT) {
            ORXNtpTime_subtract(&remaining, &remaining, &slice);
        } else if (status != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
            ORX_MONITORING_EVENT_ERROR(kRunMethod, ORX_LOG_FAILURE_TEMPLATE, "%s",
                                       "Snapshot period wait returned an error");
            return 0;
        }
    }
    return isRunning(r) ? 1 : 0;
}

/* The library lock, in attempts of 200 ms while running. 1 when held. */
int32_t lockLibraryIfRunning(Record *r)
{
    for (;;) {
        const int32_t result = ORX_Monitoring_lockI(ORX_MONITORING_LOCK_KIND_LIBRARY, 0, 0, 0, &kLibraryLockAttempt);
        if (result == ORX_MONITORING_LOCK_OK) {
            if (isRunning(r)) {
                return 1;
            }
            ORX_Monitoring_unlockI(ORX_MONITORING_LOCK_KIND_LIBRARY, 0, 0);
            break;
        }
        if (result == ORX_MONITORING_LOCK_ERROR) {
            ORX_MONITORING_EVENT_ERROR(kRunMethod, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "%s", "Taking Velmora Lock");
            ORX_MONITORING_EVENT_ERROR(kRunMethod, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "%s", "Taking Velmora mutex");
            return 0;
        }
        if (result != ORX_MONITORING_LOCK_TIMEOUT || !isRunning(r)) {
            break;
        }
    }
    ORX_MONITORING_EVENT_LOG(ORX_LOG_BIT_LOCAL, kRunMethod, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "%s",
                             "Velmora is not enabled.");
    return 0;
}

int32_t unlockLibrary()
{
    if (ORX_Monitoring_unlockI(ORX_MONITORING_LOCK_KIND_LIBRARY, 0, 0) != ORX_MONITORING_LOCK_OK) {
        ORX_MONITORING_EVENT_ERROR(kRunMethod, ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE, "%s", "Giving Monitoring mutex\n");
        return 0;
    }
    return 1;
}

/* The registry's snapshot epoch, read under the library lock. */
int32_t readEpoch(Record *r, uint64_t *epoch)
{
    if (!lockLibraryIfRunning(r)) {
        return 0;
    }
    *epoch = r->registry->snapshot_epoch;
    return unlockLibrary();
}

/* One round after a new match. 1 to go on waiting, 0 to end the thread. */
int32_t snapshotRound(Record *r)
{
    uint64_t epoch = 0;
    if (!readEpoch(r, &epoch)) {
        return 0;
    }
    setPhase(r, ORX_MONITORING_EVENT_SNAPSHOT_PHASE_PERIOD);
    if (!waitPeriod(r) || !lockLibraryIfRunning(r)) {
        return 0;
    }
    setPhase(r, ORX_MONITORING_EVENT_SNAPSHOT_PHASE_POSTING);
    int32_t goOn = 1;
    if (r->registry->snapshot_epoch != epoch) {
        __atomic_add_fetch(&r->skipped, 1u, __ATOMIC_RELEASE);
    } else {
        if (ORX_MonitoringEventTaskExecutor_postInitialSnapshots(r->event_executor, r->registry)) {
            __atomic_add_fetch(&r->rounds, 1u, __ATOMIC_RELEASE);
        } else {
            ORX_MONITORING_EVENT_ERROR(kRunMethod, ORX_LOG_FAILED_TO_POST_TEMPLATE, "%s",
                                       "Initial resource and event snapshots");
            goOn = 0;
        }
    }
    if (!unlockLibrary()) {
        goOn = 0;
    }
    setPhase(r, ORX_MONITORING_EVENT_SNAPSHOT_PHASE_WAITING_FOR_MATCH);
    return goOn;
}

int32_t startThread(Record *r, const DDS_Monitoring_ThreadSettings_t *settings)
{
    static const char *const METHOD_NAME = "ORX_MonitoringEventSnapshotThread_initialize";
    r->wake = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_BINARY, nullptr);
    if (r->wake == nullptr) {
        ORX_MONITORING_EVENT_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s",
                                   "Event snapshot wake-up semaphore");
        return 0;
    }
    struct ORXOsapiCpuBitmap cpus;
    if (!ORX_MonitoringThreadSettings_toCpuBitmap(&cpus, settings)) {
        ORX_MONITORING_EVENT_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s", "CPU Bitmap");
        return 0;
    }
    r->thread = ORXOsapiJoinableThread_new(ORX_MONITORING_EVENT_SNAPSHOT_THREAD_NAME, settings->priority, 0,
                                           settings->stack_size, cpus.count > 0 ? &cpus : nullptr,
                                           ORX_MonitoringEventSnapshotThread_run, r);
    if (r->thread == nullptr) {
        ORX_MONITORING_EVENT_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s",
                                   "Monitoring Event Snapshot Thread");
        return 0;
    }
    return 1;
}

int32_t periodFromDuration(ORXNtpTime *out, const DDS_Duration_t *period)
{
    if (period->sec < 0 || period->nanosec >= (uint32_t)ORX_NTP_TIME_NSEC_PER_SEC) {
        return 0;
    }
    out->sec = period->sec;
    out->frac = ORXNtpTime_fracFromNanosec(period->nanosec);
    return 1;
}

} // namespace
} // namespace zeph::monitoring::detail

using namespace zeph::monitoring::detail;

void *ORX_MonitoringEventSnapshotThread_run(void *record) noexcept
{
    Record *r = static_cast<Record *>(record);
    while (isRunning(r)) {
        const int32_t status = ORXOsapiSemaphore_take(r->wake, &kMatchSlice);
        if (!isRunning(r)) {
            break;
        }
        if (status != ORX_OSAPI_SEMAPHORE_STATUS_OK && status != ORX_OSAPI_SEMAPHORE_STATUS_TIMEOUT) {
            ORX_MONITORING_EVENT_ERROR(kRunMethod, ORX_LOG_FAILURE_TEMPLATE,
                                       "WaitSet wait operation returned an error: %s", "ERROR");
            break;
        }
        const MatchOutcome match = readMatch(r);
        if (match == MatchOutcome::Failed || (match == MatchOutcome::NewReader && !snapshotRound(r))) {
            break;
        }
    }
    return nullptr;
}

int32_t ORX_MonitoringEventSnapshotThread_initialize(struct ORX_MonitoringEventSnapshotThread *record,
                                                     struct ORX_MonitoringResourceRegistry *registry,
                                                     struct ORX_MonitoringEventTaskExecutor *event_executor,
                                                     DDS_DataWriter *writer, const DDS_Duration_t *period,
                                                     const DDS_Monitoring_ThreadSettings_t *settings) noexcept
{
    static const char *const METHOD_NAME = "ORX_MonitoringEventSnapshotThread_initialize";
    if (record == nullptr) {
        return 0;
    }
    memset(record, 0, sizeof *record);
    if (registry == nullptr || event_executor == nullptr || writer == nullptr || period == nullptr ||
        settings == nullptr || !periodFromDuration(&record->snapshot_period, period)) {
        ORX_MONITORING_EVENT_ERROR(METHOD_NAME, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE, "%s",
                                   "registry, executor, Event writer, period or thread settings");
        return 0;
    }
    record->registry = registry;
    record->event_executor = event_executor;
    record->writer = writer;
    __atomic_store_n(&record->running, 1, __ATOMIC_RELEASE);
    if (!startThread(record, settings)) {
        ORX_MonitoringEventSnapshotThread_finalize(record);
        return 0;
    }
    return 1;
}

struct ORX_MonitoringEventSnapshotThread *ORX_MonitoringEventSnapshotThread_new(
    struct ORX_MonitoringResourceRegistry *registry, struct ORX_MonitoringEventTaskExecutor *event_executor,
    DDS_DataWriter *writer, const DDS_Duration_t *period, const DDS_Monitoring_ThreadSettings_t *settings) noexcept
{
    static const char *const METHOD_NAME = "ORX_MonitoringEventSnapshotThread_new";
    Record *record = nullptr;
    ORXOsapiHeap_allocateStructure(&record, struct ORX_MonitoringEventSnapshotThread);
    if (record == nullptr) {
        ORX_MONITORING_EVENT_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                                   "'struct ORX_MonitoringEventSnapshotThread' with size %u\n",
                                   (unsigned)sizeof(Record));
        return nullptr;
    }
    if (!ORX_MonitoringEventSnapshotThread_initialize(record, registry, event_executor, writer, period, settings)) {
        ORX_MONITORING_EVENT_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "%s",
                                   "Monitoring Event Snapshot Thread");
        ORXOsapiHeap_freeStructure(record);
        return nullptr;
    }
    return record;
}

int32_t ORX_MonitoringEventSnapshotThread_finalize(struct ORX_MonitoringEventSnapshotThread *record) noexcept
{
    static const char *const METHOD_NAME = "ORX_MonitoringEventSnapshotThread_finalize";
    if (record == nullptr) {
        return 1;
    }
    __atomic_store_n(&record->running, 0, __ATOMIC_RELEASE);
    if (record->thread != nullptr) {
        ORXOsapiSemaphore_give(record->wake);
        if (!ORXOsapiJoinableThread_stopAndDelete(record->thread, ORX_MONITORING_EVENT_SNAPSHOT_JOIN_TIMEOUT_MS)) {
            ORX_MONITORING_EVENT_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_FINALIZE_TEMPLATE, "%s",
                                       "Monitoring Event Snapshot Thread");
            return 0;
        }
        record->thread = nullptr;
    }
    if (record->wake != nullptr) {
        ORXOsapiSemaphore_delete(record->wake);
        record->wake = nullptr;
    }
    record->registry = nullptr;
    record->event_executor = nullptr;
    record->writer = nullptr;
    return 1;
}

int32_t ORX_MonitoringEventSnapshotThread_delete(struct ORX_MonitoringEventSnapshotThread *record) noexcept
{
    if (record == nullptr) {
        return 1;
    }
    if (!ORX_MonitoringEventSnapshotThread_finalize(record)) {
        return 0;
    }
    ORXOsapiHeap_freeStructure(record);
    return 1;
}
