/* The active database: a VRAKDatabase with its own garbage-collection
 * thread, which wakes every cleanup period (or when woken) and purges the
 * records removed from the tables. After shutdown the thread goes on
 * cleaning until the database reports that it is empty.
 *
 *     adb = ORXEventActiveDatabase_new(workerFactory, ea, timer, &listener, NULL, NULL, worker);
 *     ... tables of adb->database ...
 *     ORXEventActiveDatabase_shutdown(adb, worker);
 *     ... wait for state 8 (or the thread-stopped function) ...
 *     ORXEventActiveDatabase_delete(adb, worker);  // joins the thread first
 *
 * State word: 0 created, 1 running, 4 stop requested, 8 stopped.
 */
#ifndef event_activeDatabase_ActiveDatabase_h
#define event_activeDatabase_ActiveDatabase_h

#include <stdint.h>

#include "log/Export.h"
#include "osapi/thread/Thread.h"
#include "osapi/utility/Time.h"
#include "vrak/database/Database.h"

#define ORX_EVENT_ACTIVE_DATABASE_STATE_CREATED 0
#define ORX_EVENT_ACTIVE_DATABASE_STATE_RUNNING 1
#define ORX_EVENT_ACTIVE_DATABASE_STATE_STOP_REQUESTED 4
#define ORX_EVENT_ACTIVE_DATABASE_STATE_STOPPED 8

ORX_EXTERN_C_BEGIN

struct ORXEventTimer;
struct ORXOsapiSemaphore;
struct ORXOsapiThreadFactory;
struct VRAKExclusiveArea;
struct VRAKWorker;
struct VRAKWorkerFactory;
struct ORXEventActiveDatabase;
struct ORXEventActiveDatabaseThreadListener;

/* Called on the database thread as (active database, parameter, worker). */
typedef void (*ORXEventActiveDatabaseThreadListenerFunction)(struct ORXEventActiveDatabase *database, void *param,
                                                             struct VRAKWorker *worker);
/* Called on the database thread before every cleanup. */
typedef void (*ORXEventActiveDatabasePreCleanupFunction)(struct ORXEventActiveDatabaseThreadListener *listener,
                                                         struct VRAKWorker *worker);

/* Owned by the user; must outlive the active database. Each function optional. */
struct ORXEventActiveDatabaseThreadListener {
    ORXEventActiveDatabaseThreadListenerFunction onThreadStopped;
    void *onThreadStoppedParam;
    ORXEventActiveDatabaseThreadListenerFunction onThreadStarted;
    void *onThreadStartedParam;
    ORXEventActiveDatabasePreCleanupFunction onPreCleanup;
};

struct ORXEventActiveDatabaseThreadSettings {
    int32_t priority;                   /* 0 */
    int32_t stackSize;                  /* -1 */
    int32_t options;                    /* 0x12 */
    struct ORXOsapiCpuBitmap cpuBitmap; /* all zero */
    int32_t spare;                      /* kept and reported only */
};

struct ORXEventActiveDatabaseProperty {
    struct VRAKDatabaseProperty database;
    struct ORXEventActiveDatabaseThreadSettings thread;
    struct ORXNtpTime cleanupPeriod; /* {30, 0} */
    char threadNameIdentifier[8];    /* "#####" */
};

#define ORX_EVENT_ACTIVE_DATABASE_PROPERTY_DEFAULT                                                                     \
    {                                                                                                                  \
        VRAK_DATABASE_PROPERTY_DEFAULT, {0, -1, 0x12, {{0}, 0, 0}, 0}, {30, 0}, "#####"                                \
    }

struct ORXEventActiveDatabaseThread {
    struct ORXEventActiveDatabase *activeDatabase;
    struct VRAKWorker *worker;
    void *thread;     /* from the thread factory */
    int32_t finished; /* 1 once the thread no longer runs (atomic) */
    /* Given by the thread after its last use of the database, its worker
     * and this record; delete waits for it before releasing them. */
    struct ORXOsapiSemaphore *stoppedSemaphore;
};

struct ORXEventActiveDatabase {
    struct VRAKDatabase *database;
    int32_t state; /* written by the thread, shutdown and delete; atomic access */
    struct ORXOsapiThreadFactory *threadFactory;
    int32_t ownsThreadFactory;
    struct ORXEventActiveDatabaseThread *threadRecord;
    struct ORXEventTimer *timer;
    struct VRAKWorkerFactory *workerFactory;
    struct VRAKExclusiveArea *ea;
    struct ORXEventActiveDatabaseThreadListener *threadListener;
    struct ORXEventActiveDatabaseThreadSettings threadSettings;
    struct ORXNtpTime cleanupPeriod;
};

ORXDllExport struct ORXEventActiveDatabase *
ORXEventActiveDatabase_new(struct VRAKWorkerFactory *workerFactory, struct VRAKExclusiveArea *ea,
                           struct ORXEventTimer *timer, struct ORXEventActiveDatabaseThreadListener *threadListener,
                           const struct ORXEventActiveDatabaseProperty *property,
                           struct ORXOsapiThreadFactory *threadFactory, struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t ORXEventActiveDatabase_shutdown(struct ORXEventActiveDatabase *database,
                                                     struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Waits (up to 5 s) for the thread's "stopped" notification, then frees
 * everything (1). On time-out it frees nothing and returns 0: the caller may
 * call it again. */
ORXDllExport int32_t ORXEventActiveDatabase_delete(struct ORXEventActiveDatabase *database,
                                                   struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void ORXEventActiveDatabase_getProperty(const struct ORXEventActiveDatabase *database,
                                                     struct ORXEventActiveDatabaseProperty *property) ORX_NOEXCEPT;
/* The thread function (parameter: the thread record). */
ORXDllExport void *ORXEventActiveDatabaseThread_loop(void *threadRecord) ORX_NOEXCEPT;

extern ORXDllVariable const struct ORXLogMessage ORXEVENT_LOG_DB_GC_THREAD_START_sdd[1];
extern ORXDllVariable const struct ORXLogMessage ORXEVENT_LOG_DB_GC_COLLECTING_s[1];

ORX_EXTERN_C_END

#endif /* event_activeDatabase_ActiveDatabase_h */
