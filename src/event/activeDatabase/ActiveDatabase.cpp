/* The active database.
 *
 * Records: the active database (owned by its creator), its VRAKDatabase,
 * its thread record and the thread's worker (released by delete). The
 * state word is written by the thread (1, 8), by shutdown (1 -> 4) and by
 * delete (0 -> 4, to stop a thread that has not started yet), and read
 * everywhere, so it is accessed atomically; the thread and delete also meet
 * under the caller's exclusive area when the thread stops.
 *
 * Lifecycle:
 *   new -> thread: timer start, state 1, cleanup every period
 *   shutdown (state 4, wakes the timer) -> thread cleans until the database
 *   is empty -> enters the area, onThreadStopped, state 8, leaves the area,
 *   finished = 1, gives the stopped semaphore (its last touch)
 *   delete waits for that semaphore (at most 5 s; on time-out it releases
 *   nothing and fails), then frees worker, thread record and database.
 */
#include "event/activeDatabase/ActiveDatabase.h"

#include "event/EventLog.h"
#include "event/generator/Generator.h"
#include "event/generator/Generator_impl.h"
#include "event/timer/Timer.h"
#include "osapi/concurrency/Semaphore.h"
#include "osapi/memory/Heap.h"
#include "osapi/threadFactory/ThreadFactory.h"
#include "vrak/worker/Worker.h"

#include <string.h>

extern "C" {

const struct ORXLogMessage ORXEVENT_LOG_DB_GC_THREAD_START_sdd[1] = {
    {0x2066002u, "database gc thread starting up: name=%s, priority=%d, stack=%dB\n"}};
const struct ORXLogMessage ORXEVENT_LOG_DB_GC_COLLECTING_s[1] = {{0x2066003u, "%s collecting garbage\n"}};

} // extern "C"

using zeph::event::detail::exchangeState;
using zeph::event::detail::formatTime;
using zeph::event::detail::loadState;
using zeph::event::detail::releaseThreadRecord;
using zeph::event::detail::createThreadRecord;
using zeph::event::detail::storeState;
using zeph::event::detail::useThreadFactory;
using zeph::event::detail::workerName;

namespace {

constexpr uint32_t kSubmodule = ORX_EVENT_SUBMODULE_MASK_ACTIVE_DATABASE;

/* How long delete waits for the thread to finish before it gives up. */
const struct ORXNtpTime kJoinTimeout = {5, 0};

const struct ORXEventActiveDatabaseProperty kDefaultProperty = ORX_EVENT_ACTIVE_DATABASE_PROPERTY_DEFAULT;

bool enterArea(struct ORXEventActiveDatabase *database, struct VRAKWorker *worker, const char *method) noexcept
{
    int32_t reason = 0;
    if (!VRAKWorker_enterExclusiveArea(worker, &reason, database->ea)) {
        ORXEventLog_msg(ORX_LOG_BIT_ERROR, kSubmodule, worker, method, VRAK_LOG_WORKER_EXCLUSIVE_AREA_FAILURE_s,
                        workerName(worker));
        return false;
    }
    return true;
}

bool leaveArea(struct ORXEventActiveDatabase *database, struct VRAKWorker *worker, const char *method) noexcept
{
    int32_t reason = 0;
    if (!VRAKWorker_leaveExclusiveArea(worker, &reason, database->ea)) {
        ORXEventLog_msg(ORX_LOG_BIT_ERROR, kSubmodule, worker, method, VRAK_LOG_WORKER_EXCLUSIVE_AREA_FAILURE_s,
                        workerName(worker));
        return false;
    }
    return true;
}

/* Everything but the thread; false when the database refuses deletion. */
bool destroy(struct ORXEventActiveDatabase *database, struct VRAKWorker *worker, const char *method) noexcept
{
    /* Per-worker objects (cursors) leave their areas with a worker; the
     * thread's own one serves when the caller gave none. */
    releaseThreadRecord(database, worker);
    if (database->ownsThreadFactory) {
        ORXOsapiThreadFactory_delete(database->threadFactory);
        database->threadFactory = nullptr;
        database->ownsThreadFactory = 0;
    }
    if (database->database != nullptr) {
        if (!VRAKDatabase_delete(database->database, worker)) {
            ORXEventLog_msg(ORX_LOG_BIT_ERROR, kSubmodule, worker, method, ORX_LOG_DESTRUCTION_FAILURE_s, "parent");
            return false;
        }
        database->database = nullptr;
    }
    memset(database, 0, sizeof(*database));
    ORXOsapiHeap_freeStructure(database);
    return true;
}

} // namespace

extern "C" {

void *ORXEventActiveDatabaseThread_loop(void *param) noexcept
{
    struct ORXEventActiveDatabaseThread *record = (struct ORXEventActiveDatabaseThread *)param;
    struct ORXEventActiveDatabase *database = record->activeDatabase;
    struct VRAKWorker *worker = record->worker;
    struct ORXEventActiveDatabaseThreadListener *listener = database->threadListener;

    if (ORXOsapiThread_associateWorker != nullptr) {
        ORXOsapiThread_associateWorker(worker);
    }
    ORXEventLog_msg(ORX_LOG_BIT_LOCAL, kSubmodule, worker, __func__, ORX_LOG_CREATE_s, workerName(worker));
    if (!ORXEventTimer_start(database->timer)) {
        ORXEventLog_msg(ORX_LOG_BIT_ERROR, kSubmodule, worker, __func__, ORX_LOG_ANY_FAILURE_s, "start timer");
    } else {
        /* A delete before we started has already asked for the stop (4). */
        exchangeState(database, ORX_EVENT_ACTIVE_DATABASE_STATE_CREATED, ORX_EVENT_ACTIVE_DATABASE_STATE_RUNNING);
        if (listener->onThreadStarted != nullptr) {
            listener->onThreadStarted(database, listener->onThreadStartedParam, worker);
        }
        /* Formatted by the log gate only when a line prints. */
        char text[32];
        int32_t empty = 0;
        while (empty == 0 || loadState(database) == ORX_EVENT_ACTIVE_DATABASE_STATE_RUNNING) {
            ORXEventLog_msg(ORX_LOG_BIT_DEBUG, kSubmodule, worker, __func__, ORXEVENT_LOG_THREAD_SLEEP_ss,
                            workerName(worker), formatTime(text, &database->cleanupPeriod));
            if (!ORXEventTimer_sleep(database->timer, &database->cleanupPeriod)) {
                ORXEventLog_msg(ORX_LOG_BIT_ERROR, kSubmodule, worker, __func__, ORX_LOG_SLEEP_FAILURE_s,
                                formatTime(text, &database->cleanupPeriod));
                break;
            }
            ORXEventLog_msg(ORX_LOG_BIT_DEBUG, kSubmodule, worker, __func__, ORXEVENT_LOG_DB_GC_COLLECTING_s,
                            workerName(worker));
            if (listener->onPreCleanup != nullptr) {
                listener->onPreCleanup(listener, worker);
            }
            if (!VRAKDatabase_cleanup(database->database, &empty, worker)) {
                ORXEventLog_msg(ORX_LOG_BIT_ERROR, kSubmodule, worker, __func__, ORX_LOG_ANY_FAILURE_s, "cleanup");
                break;
            }
        }
    }
    const bool entered = enterArea(database, worker, __func__);
    if (listener->onThreadStopped != nullptr) {
        listener->onThreadStopped(database, listener->onThreadStoppedParam, worker);
    }
    storeState(database, ORX_EVENT_ACTIVE_DATABASE_STATE_STOPPED);
    ORXEventLog_msg(ORX_LOG_BIT_LOCAL, kSubmodule, worker, __func__, ORX_LOG_STOP_s, workerName(worker));
    if (entered) {
        leaveArea(database, worker, __func__);
    }
    __atomic_store_n(&record->finished, 1, __ATOMIC_RELEASE);
    /* The last touch: after this give, delete may free all of it. */
    ORXOsapiSemaphore_give(record->stoppedSemaphore);
    return param;
}

struct ORXEventActiveDatabase *ORXEventActiveDatabase_new(struct VRAKWorkerFactory *workerFactory,
                                                          struct VRAKExclusiveArea *ea, struct ORXEventTimer *timer,
                                                          struct ORXEventActiveDatabaseThreadListener *threadListener,
                                                          const struct ORXEventActiveDatabaseProperty *property,
                                                          struct ORXOsapiThreadFactory *threadFactory,
                                                          struct VRAKWorker *worker) noexcept
{
    if (workerFactory == nullptr || ea == nullptr || threadListener == nullptr || timer == nullptr) {
        ORXEventLog_msg(ORX_LOG_BIT_FATAL, kSubmodule, worker, __func__, ORX_LOG_PRECONDITION_FAILURE);
        return nullptr;
    }
    struct ORXEventActiveDatabase *database = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&database, struct ORXEventActiveDatabase)) {
        ORXEventLog_msg(ORX_LOG_BIT_ERROR, kSubmodule, worker, __func__, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d,
                        (int)sizeof(struct ORXEventActiveDatabase));
        return nullptr;
    }
    memset(database, 0, sizeof(*database));
    database->threadListener = threadListener;
    database->workerFactory = workerFactory;
    database->ea = ea;
    database->timer = timer;
    const char *failure = nullptr;
    char name[ORX_OSAPI_THREAD_NAME_LENGTH_MAX] = {0};
    struct ORXEventActiveDatabaseThread *record = nullptr;
    do {
        if (!useThreadFactory(database, threadFactory)) {
            failure = "thread factory";
            break;
        }
        const struct ORXEventActiveDatabaseProperty *chosen = property != nullptr ? property : &kDefaultProperty;
        database->threadSettings = chosen->thread;
        database->cleanupPeriod = chosen->cleanupPeriod;
        database->database = VRAKDatabase_new(workerFactory, ea, &chosen->database, worker);
        if (database->database == nullptr) {
            failure = "parent";
            break;
        }
        if (!createThreadRecord(database, &ORXEventActiveDatabaseThread::activeDatabase,
                                "struct ORXEventActiveDatabaseThread", kSubmodule, worker, __func__, &failure)) {
            break;
        }
        record = database->threadRecord;
        if (!ORXOsapiThread_createParticipantThreadName(name, "qCo", chosen->threadNameIdentifier, -1, "Dtb")) {
            failure = "thread name";
            break;
        }
        record->worker = VRAKWorkerFactory_createWorker(workerFactory, name);
        if (record->worker == nullptr) {
            failure = name;
            break;
        }
        database->state = ORX_EVENT_ACTIVE_DATABASE_STATE_CREATED;
        ORXEventLog_msg(ORX_LOG_BIT_LOCAL, kSubmodule, worker, __func__, ORXEVENT_LOG_DB_GC_THREAD_START_sdd, name,
                        database->threadSettings.priority, database->threadSettings.stackSize);
        record->thread = ORXOsapiThreadFactory_createThread(
            database->threadFactory, name, database->threadSettings.priority, database->threadSettings.options,
            database->threadSettings.stackSize, &database->threadSettings.cpuBitmap, ORXEventActiveDatabaseThread_loop,
            record);
        if (record->thread == nullptr) {
            record->finished = 1;
            failure = name;
            break;
        }
        return database;
    } while (false);

    if (failure != nullptr) {
        ORXEventLog_msg(ORX_LOG_BIT_ERROR, kSubmodule, worker, __func__, ORX_LOG_CREATION_FAILURE_s, failure);
    }
    storeState(database, ORX_EVENT_ACTIVE_DATABASE_STATE_STOPPED);
    destroy(database, worker, __func__);
    return nullptr;
}

int32_t ORXEventActiveDatabase_shutdown(struct ORXEventActiveDatabase *database, struct VRAKWorker *worker) noexcept
{
    if (database == nullptr || !exchangeState(database, ORX_EVENT_ACTIVE_DATABASE_STATE_RUNNING,
                                              ORX_EVENT_ACTIVE_DATABASE_STATE_STOP_REQUESTED)) {
        ORXEventLog_msg(ORX_LOG_BIT_FATAL, kSubmodule, worker, __func__, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    if (worker != nullptr) {
        ORXEventLog_msg(ORX_LOG_BIT_LOCAL, kSubmodule, worker, __func__, ORXEVENT_LOG_THREAD_SHUTDOWN_s,
                        workerName(worker));
    }
    if (!ORXEventTimer_wakeup(database->timer)) {
        ORXEventLog_msg(ORX_LOG_BIT_ERROR, kSubmodule, worker, __func__, ORX_LOG_ANY_FAILURE_s,
                        "wake up for garbage collection");
        return 0;
    }
    return 1;
}

int32_t ORXEventActiveDatabase_delete(struct ORXEventActiveDatabase *database, struct VRAKWorker *worker) noexcept
{
    if (database == nullptr) {
        return 1;
    }
    if (!enterArea(database, worker, __func__)) {
        return 0;
    }
    const int32_t state = loadState(database);
    const bool refused =
        state == ORX_EVENT_ACTIVE_DATABASE_STATE_RUNNING || state == ORX_EVENT_ACTIVE_DATABASE_STATE_STOP_REQUESTED;
    if (refused) {
        ORXEventLog_msg(ORX_LOG_BIT_FATAL, kSubmodule, worker, __func__, ORX_LOG_PRECONDITION_FAILURE);
    }
    if (!leaveArea(database, worker, __func__) || refused) {
        return 0;
    }
    struct ORXEventActiveDatabaseThread *record = database->threadRecord;
    if (record != nullptr && record->thread != nullptr) {
        /* A thread that has not started yet is asked to stop: it cleans
         * until the database is empty and leaves. */
        if (exchangeState(database, ORX_EVENT_ACTIVE_DATABASE_STATE_CREATED,
                          ORX_EVENT_ACTIVE_DATABASE_STATE_STOP_REQUESTED)) {
            ORXEventTimer_wakeup(database->timer);
        }
        /* The wait happens outside the area, which the thread enters to stop. */
        if (ORXOsapiSemaphore_take(record->stoppedSemaphore, &kJoinTimeout) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
            /* Still running: it keeps its worker and record; nothing freed. */
            ORXEventLog_msg(ORX_LOG_BIT_ERROR, kSubmodule, worker, __func__, ORX_LOG_DESTRUCTION_FAILURE_s,
                            "thread still running");
            return 0;
        }
    }
    return destroy(database, worker, __func__) ? 1 : 0;
}

void ORXEventActiveDatabase_getProperty(const struct ORXEventActiveDatabase *database,
                                        struct ORXEventActiveDatabaseProperty *property) noexcept
{
    if (database == nullptr || property == nullptr) {
        return;
    }
    VRAKDatabase_getProperty(database->database, &property->database);
    property->thread = database->threadSettings;
    property->cleanupPeriod = database->cleanupPeriod;
}

} // extern "C"
