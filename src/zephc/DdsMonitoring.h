/* The monitoring globals of zephc: the one record through which the
 * monitoring library finds its create hook and class object, and the locks
 * that zephc owns for it: the library lock, one event lock per concurrency
 * index and a set of logging locks.
 *
 *     struct ORX_MonitoringGlobals *g = ORX_MonitoringGlobals_get_instance();
 *     if (ORX_Monitoring_lockI(ORX_MONITORING_LOCK_KIND_EVENT, index, 1, 1, NULL) == ORX_MONITORING_LOCK_OK) {
 *         ...
 *         ORX_Monitoring_unlockI(ORX_MONITORING_LOCK_KIND_EVENT, index, 1);
 *     }
 *
 * The lock sets exist while monitoring is enabled
 * (ORX_MonitoringGlobals_enableI, which zephc calls before the library's
 * create hook, and ORX_MonitoringGlobals_disableI after the class is
 * deleted). Every lock is a plain (not recursive) lock that a time-out can
 * bound: a thread never takes a lock it already holds.
 *
 * The two flags of ORX_Monitoring_lockI:
 * - requireEnabled: once disabling has begun, the call returns
 *   ORX_MONITORING_LOCK_NOT_ENABLED instead of taking the lock. Without it
 *   the lock is taken as long as the sets exist (a thread that ends its
 *   work during disabling, such as the snapshot thread, still gets it);
 * - logFailure: an error or time-out is logged.
 * The flag of ORX_Monitoring_unlockI logs a failed give. Disabling waits
 * until no thread holds or waits for a lock of the sets, so a lock is never
 * freed under its holder.
 */
#ifndef zephc_DdsMonitoring_h
#define zephc_DdsMonitoring_h

#include <stdint.h>

#include "log/Export.h"
#include "zephc/Dds.h"

ORX_EXTERN_C_BEGIN

struct ORXOsapiSemaphore;
struct ORX_MonitoringGlobals;

/* The monitoring class's table of 14 operations, in slot order, and the
 * head of the class object (context, application root, table) through
 * which zephc calls it. The resources and their records are the
 * library's; zephc holds their pointers only. */
struct ORX_MonitoringClassImpl;
struct ORX_MonitoringResource;
struct ORX_MonitoringResourceHandleSeq;
struct ORX_MonitoringResourceMetricCallbacks;
struct ORX_MonitoringProperty_t;
struct ORX_MonitoringClassInterface {
    int32_t (*prefinalize)(struct ORX_MonitoringClassImpl *self);
    void (*deleteClass)(struct ORX_MonitoringClassImpl *self);
    int32_t (*isSharedLibrary)(void);
    struct ORX_MonitoringResource *(*assertResource)(struct ORX_MonitoringClassImpl *self, uint32_t *concurrencyIndex,
                                                     const uint8_t *userGuid, uint32_t classId, const char *name,
                                                     void *entity, struct ORX_MonitoringResource *parent,
                                                     const struct ORX_MonitoringResourceHandleSeq *required,
                                                     const struct ORX_MonitoringResourceMetricCallbacks *callbacks);
    void (*deleteResource)(struct ORX_MonitoringClassImpl *self, struct ORX_MonitoringResource *resource);
    void (*deleteResourceChildren)(struct ORX_MonitoringClassImpl *self, const DDS_UnsignedLongSeq *keepClassIds,
                                   struct ORX_MonitoringResource *resource);
    int32_t (*postEventUpdateTask)(struct ORX_MonitoringClassImpl *self, void *updateData,
                                   struct ORX_MonitoringResource *resource, uint32_t metricGroupIndex);
    int32_t (*onLoggingCollectionChange)(struct ORX_MonitoringClassImpl *self);
    const struct ORX_MonitoringProperty_t *(*getProperty)(struct ORX_MonitoringClassImpl *self);
    int32_t (*dispatchCommand)(struct ORX_MonitoringClassImpl *self, const void *sample, const void *info);
    int32_t (*pauseMetrics)(struct ORX_MonitoringClassImpl *self, struct ORX_MonitoringResource *resource);
    int32_t (*pauseResourceChildrenMetrics)(struct ORX_MonitoringClassImpl *self,
                                            struct ORX_MonitoringResource *resource);
    int32_t (*resumeMetrics)(struct ORX_MonitoringClassImpl *self, struct ORX_MonitoringResource *resource);
    int32_t (*postLogMessage)(struct ORX_MonitoringClassImpl *self, int32_t facility, int32_t level, const char *module,
                              const char *text, int64_t timestampNs, uint32_t threadId, const char *category,
                              int32_t flags);
};

struct ORX_MonitoringClassHead {
    void *context;
    struct ORX_MonitoringResource *application_root;
    struct ORX_MonitoringClassInterface ops;
};

/* The lock kinds and the results of ORX_Monitoring_lockI. */
#define ORX_MONITORING_LOCK_KIND_LIBRARY 0
#define ORX_MONITORING_LOCK_KIND_EVENT 1
#define ORX_MONITORING_LOCK_KIND_LOGGING 2
#define ORX_MONITORING_LOCK_OK 0
#define ORX_MONITORING_LOCK_ERROR 1
#define ORX_MONITORING_LOCK_NOT_ENABLED 2
#define ORX_MONITORING_LOCK_TIMEOUT 3

/* The library's create entry point as zephc calls it: the participant
 * factory context and the monitoring property; returns the class object. */
typedef void *(*ORX_MonitoringCreateFunction)(void *context, const void *property);

/* A set of locks, indexed from 0. */
struct ORX_MonitoringLockSet {
    uint32_t count;
    struct ORXOsapiSemaphore **locks;
};

/* The globals. The create hook is the first member (the library's
 * initialize stores it there); the rest is zephc's. */
struct ORX_MonitoringGlobals {
    ORX_MonitoringCreateFunction createHook;
    /* The class object the create hook returned; null while none exists. */
    void *monitoringClass;
    /* The number of concurrency indexes: the size of the event lock set. */
    uint32_t concurrencyLevel;
    struct ORX_MonitoringLockSet eventLocks;
    struct ORX_MonitoringLockSet loggingLocks;
    struct ORXOsapiSemaphore *libraryLock;
    /* The state in the top byte (0 not enabled, 1 enabled, 2 disabling, 3
     * the sets being made or freed) and the number of threads inside
     * ORX_Monitoring_lockI or holding a lock of the sets below it, in one
     * word read and written atomically, so that no thread enters once
     * disabling has seen the count at 0. */
    uint32_t access;
};

/* The one globals record of the process; never null. */
ORXDllExport struct ORX_MonitoringGlobals *ORX_MonitoringGlobals_get_instance(void) ORX_NOEXCEPT;

/* Creates the lock sets (concurrencyLevel event locks, loggingLockCount
 * logging locks, both at least 1 and at most 1024) and marks monitoring
 * enabled. Returns 1, or 0 when it is already enabled, an argument is out
 * of range or a lock cannot be made (then nothing is left made). */
ORXDllExport int32_t ORX_MonitoringGlobals_enableI(uint32_t concurrencyLevel, uint32_t loggingLockCount) ORX_NOEXCEPT;

/* Marks disabling, waits until no thread holds or waits for a lock, frees
 * the sets and marks monitoring not enabled. The create hook and the class
 * pointer are left as they are. Nothing when not enabled. */
ORXDllExport void ORX_MonitoringGlobals_disableI(void) ORX_NOEXCEPT;

/* Takes the lock of the kind at index (the library lock has index 0 only);
 * timeout null waits for ever. Returns ORX_MONITORING_LOCK_OK when taken,
 * _NOT_ENABLED when the sets do not exist (or, with requireEnabled,
 * disabling has begun), _TIMEOUT when the time-out passed, _ERROR for an
 * unknown kind, an index out of range or a failing lock. */
ORXDllExport int32_t ORX_Monitoring_lockI(int32_t kind, uint32_t index, int32_t requireEnabled, int32_t logFailure,
                                          const DDS_Duration_t *timeout) ORX_NOEXCEPT;

/* Gives a lock that ORX_Monitoring_lockI took. Returns
 * ORX_MONITORING_LOCK_OK, or _ERROR for an unknown kind or index or a
 * failed give (logged with logFailure). */
ORXDllExport int32_t ORX_Monitoring_unlockI(int32_t kind, uint32_t index, int32_t logFailure) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif
