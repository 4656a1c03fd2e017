/* Threads of the OS layer: start with a name, priority, options and stack
 * size behind a start hand-shake; joinable threads; priority conversion;
 * '#'-padded thread names; sleep; CPU times; and the hooks through which the
 * worker layer gives each started thread a worker.
 *
 *     struct ORXOsapiThread *t = ORXOsapiThread_new("qEv##Generator", 0, 0, 0, NULL, fn, arg);
 *     ...                                  // t runs detached; fn must return by itself
 *     ORXOsapiThread_delete(t);            // frees the record only
 *
 *     struct ORXOsapiJoinableThread *j = ORXOsapiJoinableThread_new(...);
 *     ...                                  // make fn return
 *     if (!ORXOsapiJoinableThread_stopAndDelete(j, 1000)) { ...still running... }
 *
 * Thread-specific storage is declared in Tss.h, included here.
 */
#ifndef osapi_thread_Thread_h
#define osapi_thread_Thread_h

#include <stdint.h>

#include "log/common/LogMessage.h"
#include "log/Export.h"
#include "osapi/OsapiLog.h"
#include "osapi/thread/Tss.h"
#include "osapi/utility/Time.h"

/* Option bit: the new thread creates no contexts of its own. */
#define ORX_OSAPI_THREAD_OPTION_NO_CONTEXT 0x40

/* Native priority scale (the OS layer's -3..3, with -15 and 15 accepted). */
#define ORX_OSAPI_THREAD_PRIORITY_IDLE (-15)
#define ORX_OSAPI_THREAD_PRIORITY_LOWEST (-2)
#define ORX_OSAPI_THREAD_PRIORITY_BELOW_NORMAL (-1)
#define ORX_OSAPI_THREAD_PRIORITY_NORMAL 0
#define ORX_OSAPI_THREAD_PRIORITY_ABOVE_NORMAL 1
#define ORX_OSAPI_THREAD_PRIORITY_HIGHEST 2
#define ORX_OSAPI_THREAD_PRIORITY_TIME_CRITICAL 15

/* Thread names: 15 characters and the terminator. */
#define ORX_OSAPI_THREAD_NAME_LENGTH_MAX 16

/* Sleep and join: "for ever". */
#define ORX_OSAPI_THREAD_WAIT_FOREVER 0xFFFFFFFFu

ORX_EXTERN_C_BEGIN

struct ORXOsapiSemaphore;
struct VRAKWorker;

/* The function a thread runs; its result is returned by the joinable
 * wrapper and the factory entry, and otherwise unused. */
typedef void *(*ORXOsapiThreadOnSpawnedMethod)(void *param);

struct ORXOsapiThread {
    uint64_t handle; /* pthread_t of the thread */
    uint64_t id;     /* kernel thread id, 0 while unknown */
};

/* Handed to the new thread; it frees it once it has taken its parameters. */
struct ORXOsapiThreadChild {
    struct ORXOsapiSemaphore *startSemaphore; /* binary, created taken */
    int32_t options;
    int32_t priority; /* native scale */
    ORXOsapiThreadOnSpawnedMethod userFunction;
    void *userParam;
    char *name; /* at most 15 characters, or null */
    struct ORXOsapiThread *thread;
    /* binary, created taken; given by the new thread once it has stored its
     * id and copied its parameters, so the creator may free this record */
    struct ORXOsapiSemaphore *startedSemaphore;
};

struct ORXOsapiJoinableThread {
    /* handle and id, so the record serves as the thread record of its start */
    struct ORXOsapiThread thread;
    struct ORXOsapiSemaphore *exitSemaphore; /* given when the function returns */
    ORXOsapiThreadOnSpawnedMethod userFunction;
    void *userParam;
    struct VRAKWorker *worker; /* from ORXOsapiThread_createWorker, or null */
};

/* Up to 1024 CPUs; the two trailing fields take part in equality only. */
struct ORXOsapiCpuBitmap {
    uint32_t words[32];
    int32_t kind;
    int32_t count;
};

struct ORXOsapiThreadCpuInfo {
    uint64_t threadId;
    struct ORXNtpTime cpuTime; /* user plus system time */
};

/* Hooks, null until the advanced logger sets them. */
typedef struct VRAKWorker *(*ORXOsapiThreadCreateWorkerMethod)(const char *threadName);
typedef void (*ORXOsapiThreadDestroyWorkerMethod)(struct VRAKWorker *worker);
typedef int32_t (*ORXOsapiThreadAssociateWorkerMethod)(struct VRAKWorker *worker);

extern ORXDllVariable ORXOsapiThreadCreateWorkerMethod ORXOsapiThread_createWorker;
extern ORXDllVariable ORXOsapiThreadDestroyWorkerMethod ORXOsapiThread_destroyWorker;
extern ORXDllVariable ORXOsapiThreadAssociateWorkerMethod ORXOsapiThread_associateWorker;

/* Module templates (thread submodule). */
extern ORXDllVariable const struct ORXLogMessage ORX_OSAPI_THREAD_SET_PRIORITY_FAILURE_sXsd[1];
extern ORXDllVariable const struct ORXLogMessage ORX_OSAPI_THREAD_SET_STACK_SIZE_FAILURE_sXsd[1];
extern ORXDllVariable const struct ORXLogMessage ORX_OSAPI_THREAD_JOIN_TIMEOUT_EXPIRED_u[1];

/* Threads. */
ORXDllExport struct ORXOsapiThread *ORXOsapiThread_new(const char *name, int32_t priority, int32_t options,
                                                       int32_t stackSize, const struct ORXOsapiCpuBitmap *cpuBitmap,
                                                       ORXOsapiThreadOnSpawnedMethod userFunction,
                                                       void *userParam) ORX_NOEXCEPT;
ORXDllExport struct ORXOsapiThread *ORXOsapiThread_newWithStack(const char *name, int32_t priority, int32_t options,
                                                                void *stackAddress, int32_t stackSize,
                                                                const struct ORXOsapiCpuBitmap *cpuBitmap,
                                                                ORXOsapiThreadOnSpawnedMethod userFunction,
                                                                void *userParam) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiThread_initialize(struct ORXOsapiThread *thread, const char *name, int32_t priority,
                                               int32_t options, int32_t stackSize,
                                               const struct ORXOsapiCpuBitmap *cpuBitmap,
                                               ORXOsapiThreadOnSpawnedMethod userFunction,
                                               void *userParam) ORX_NOEXCEPT;
ORXDllExport void ORXOsapiThread_delete(struct ORXOsapiThread *thread) ORX_NOEXCEPT;
ORXDllExport void ORXOsapiThread_deleteEx(struct ORXOsapiThread *thread) ORX_NOEXCEPT;
/* Not supported on this platform: logs "not supported" and leaves the
 * thread running (cancelling would unwind through code that may not throw). */
ORXDllExport void ORXOsapiThread_terminateThread(struct ORXOsapiThread *thread) ORX_NOEXCEPT;
ORXDllExport struct ORXOsapiThread *ORXOsapiThread_getCurrentThread(void) ORX_NOEXCEPT;
ORXDllExport uint32_t ORXOsapiThread_getCurrentThreadID(void) ORX_NOEXCEPT;
ORXDllExport uint64_t ORXOsapiThread_getId(const struct ORXOsapiThread *thread) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiThread_getPriority(const struct ORXOsapiThread *thread) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiJoinableThread_getPriority(const struct ORXOsapiJoinableThread *thread) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiThread_getNativePriorityFromNormal(int32_t *nativeOut, int32_t normal, int32_t min,
                                                                int32_t max) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiThread_getNormalPriorityFromNative(int32_t *normalOut, int32_t native, int32_t min,
                                                                int32_t max) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiThread_sleep(const struct ORXNtpTime *duration) ORX_NOEXCEPT;
ORXDllExport void ORXOsapiThread_getCpuInfo(const struct ORXOsapiThread *thread,
                                            struct ORXOsapiThreadCpuInfo *out) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiCpuBitmap_equals(const struct ORXOsapiCpuBitmap *a,
                                              const struct ORXOsapiCpuBitmap *b) ORX_NOEXCEPT;
ORXDllExport void ORXOsapiThread_setCreateContextOnSpawned(int32_t enable) ORX_NOEXCEPT;

/* The start routine of every thread started here (runs on the new thread). */
ORXDllExport void *ORXOsapiThreadChild_onSpawned(void *child) ORX_NOEXCEPT;

/* Names, into a buffer of ORX_OSAPI_THREAD_NAME_LENGTH_MAX characters. */
ORXDllExport int32_t ORXOsapiThread_createThreadName(char *buffer, const char *prefix, int32_t index,
                                                     const char *suffix) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiThread_createParticipantThreadName(char *buffer, const char *prefix,
                                                                const char *participantPart, int32_t index,
                                                                const char *suffix) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiThread_createTransportThreadName(char *buffer, const char *prefix, const char *middle,
                                                              const char *suffix) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiThread_createCustomThreadName(char *buffer, const char *first, const char *middle,
                                                           const char *last) ORX_NOEXCEPT;

/* Fixed results on this platform. */
ORXDllExport int32_t ORXOsapiThread_setName(struct ORXOsapiThread *thread, const char *name) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiThread_getName(const struct ORXOsapiThread *thread, char *buffer,
                                            uint32_t size) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiThread_isManagedStackSupported(void) ORX_NOEXCEPT;
ORXDllExport void ORXOsapiThread_logCpuAffinity(const struct ORXOsapiCpuBitmap *cpuBitmap) ORX_NOEXCEPT;

/* Joinable threads. */
ORXDllExport struct ORXOsapiJoinableThread *ORXOsapiJoinableThread_new(const char *name, int32_t priority,
                                                                       int32_t options, int32_t stackSize,
                                                                       const struct ORXOsapiCpuBitmap *cpuBitmap,
                                                                       ORXOsapiThreadOnSpawnedMethod userFunction,
                                                                       void *userParam) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiJoinableThread_stopAndDelete(struct ORXOsapiJoinableThread *thread,
                                                          uint32_t timeoutMs) ORX_NOEXCEPT;
ORXDllExport void *ORXOsapiJoinableThread_spawnMethodWithTermination(void *thread) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* osapi_thread_Thread_h */
