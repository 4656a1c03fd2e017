/* The advanced logger: a router that takes over the log output hook, prefixes
 * each composed line (timestamp, level, thread, activity context,
 * categories), writes it to the devices of up to ten numbered slots (a global
 * device set and, optionally, one per worker) and keeps the last ten error
 * and warning lines of every worker.
 *
 * The creator drives the lifecycle:
 *
 *     ADVLOGLogger_preinit();                       // lock, pools, global device set
 *     ADVLOGLogger_init(factory, &provider, clock, data);
 *     ADVLOGLogger_install();                       // ORXLog_onMessage = router
 *     ... log, ADVLOGLogger_setDevice...(...) ...
 *     ADVLOGLogger_uninstall();
 *     ADVLOGLogger_finalize(worker);
 *
 * Devices (ADVLOGLoggerDevice) are records of a write and a close operation
 * followed by the device's own data; three are built in (memory buffer, open
 * file, standard output).
 */
#ifndef advlog_logger_Logger_h
#define advlog_logger_Logger_h

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "advlog/AdvlogLog.h"
#include "log/common/Log.h"
#include "log/Export.h"
#include "osapi/utility/Time.h"
#include "vrak/inlineList/InlineList.h"

/* Advanced print-mask bits: each adds a prefix field. */
#define ADVLOG_LOGGER_PRINT_TIMESTAMP 0x100u
#define ADVLOG_LOGGER_PRINT_THREAD_NAME 0x200u
#define ADVLOG_LOGGER_PRINT_ACTIVITY_CONTEXT 0x400u
#define ADVLOG_LOGGER_PRINT_LINE_BREAK 0x800u
#define ADVLOG_LOGGER_PRINT_CATEGORIES 0x1000u
#define ADVLOG_LOGGER_PRINT_LEVEL_NAME 0x2000u
#define ADVLOG_LOGGER_PRINT_COLOR 0x10000000u
/* The global masks' initial value: level name and activity context. */
#define ADVLOG_LOGGER_PRINT_MASK_DEFAULT 0x2400u
/* A device set's mask that defers to the global one (any negative value does). */
#define ADVLOG_LOGGER_PRINT_MASK_UNSET 0x80000000u

/* Device slots. */
#define ADVLOG_LOGGER_DEVICE_SLOT_COUNT 10
#define ADVLOG_LOGGER_DEVICE_SLOT_MEMORY 1
#define ADVLOG_LOGGER_DEVICE_SLOT_FILE 3
#define ADVLOG_LOGGER_DEVICE_SLOT_MONITORING 5
#define ADVLOG_LOGGER_DEVICE_SLOT_STDIO 7

/* Kinds of the built-in devices; devices made elsewhere use other values. */
#define ADVLOG_LOGGER_DEVICE_KIND_MEMORY 0
#define ADVLOG_LOGGER_DEVICE_KIND_FILE 1
#define ADVLOG_LOGGER_DEVICE_KIND_STDIO 2

/* Scope of the slot operations. */
#define ADVLOG_LOGGER_DEVICE_SCOPE_GLOBAL 0
#define ADVLOG_LOGGER_DEVICE_SCOPE_WORKER 1          /* the worker's set, created if missing */
#define ADVLOG_LOGGER_DEVICE_SCOPE_WORKER_EXISTING 2 /* any other value: only an existing set */

/* Lines kept per worker. */
#define ADVLOG_LOGGER_MESSAGE_QUEUE_CAPACITY 10

ORX_EXTERN_C_BEGIN

struct ORXClock;
struct VRAKWorker;
struct VRAKWorkerFactory;
struct VRAKFastBufferPool;

/* The calling thread's worker, or null; called for every routed line. */
typedef struct VRAKWorker *(*ADVLOGLoggerGetWorkerFnc)(void *provider);
typedef struct VRAKWorker *(*ADVLOGLoggerCreateWorkerFnc)(void *provider, const char *threadName);
/* Its result is passed back unchanged by ADVLOGLogger_destroyWorker. */
typedef int32_t (*ADVLOGLoggerDestroyWorkerFnc)(void *provider, struct VRAKWorker *worker);
typedef int32_t (*ADVLOGLoggerAssociateWorkerFnc)(void *provider, struct VRAKWorker *worker);

/* Copied at initialisation; each function receives the logger's copy (whose
 * data field is the creator's). */
struct ADVLOGLoggerWorkerProvider {
    ADVLOGLoggerGetWorkerFnc getWorker;
    ADVLOGLoggerCreateWorkerFnc createWorker;
    ADVLOGLoggerDestroyWorkerFnc destroyWorker;
    ADVLOGLoggerAssociateWorkerFnc associateWorkerWithCurrentThread;
    void *data; /* opaque, must not be null */
};

/* What every device receives for one routed line; the text comes first so a
 * device may treat the record as the NUL-terminated line. */
struct ADVLOGMessageInfo {
    char text[ORX_LOG_LINE_MAX];
    int32_t levelIndex;
    uint32_t moduleWord;
    uint32_t messageId;
    struct ORXNtpTime timestamp;
    int32_t facility;
};

struct ADVLOGLoggerDevice;

/* Called under the logger's read lock, possibly by several threads at once:
 * a device that needs it serialises itself. */
typedef void (*ADVLOGLoggerDeviceWriteFnc)(struct ADVLOGLoggerDevice *device, struct VRAKWorker *worker,
                                           const struct ADVLOGMessageInfo *info);
/* Called once when the device leaves its slot (replaced, removed, its set
 * destroyed), under the write lock; param is null. */
typedef void (*ADVLOGLoggerDeviceCloseFnc)(struct ADVLOGLoggerDevice *device, void *param);

/* The head of every device; the device's own data follows. */
struct ADVLOGLoggerDevice {
    int32_t kind;
    ADVLOGLoggerDeviceWriteFnc write;
    ADVLOGLoggerDeviceCloseFnc close;
};

/* A built-in device (from the logger's built-in device pool). */
struct ADVLOGLoggerDeviceBuiltin {
    struct ADVLOGLoggerDevice base;
    void *target;     /* FILE * (file), char * (memory), null (standard output) */
    int32_t capacity; /* most characters accepted in all; -1 for standard output */
    int32_t used;     /* characters written so far; changed atomically */
};

/* One of the ten slots of a device set. */
struct ADVLOGLoggerDeviceEntry {
    struct VRAKInlineListNode node; /* first member: the list holds entries */
    int32_t slot;                   /* -1 while free */
    struct ADVLOGLoggerDevice *device;
};

/* A device set: global, or one per worker. Changed under the write lock,
 * walked under the read lock. */
struct ADVLOGLoggerDeviceMgr {
    struct VRAKInlineList list; /* occupied entries, ascending slot */
    struct ADVLOGLoggerDeviceEntry entry[ADVLOG_LOGGER_DEVICE_SLOT_COUNT];
    struct ADVLOGLoggerDeviceMgr *alsoToGlobal; /* the global set, or null */
    uint32_t printMask[ORX_LOG_LEVEL_COUNT];    /* negative as int32: not set */
};

typedef struct ADVLOGMessageInfo *(*ADVLOGLoggerCircularQueueCreateElementFnc)(void);
typedef void (*ADVLOGLoggerCircularQueueDestroyElementFnc)(struct ADVLOGMessageInfo *element);

/* The last error and warning lines of one worker; only that worker's thread
 * changes it. */
struct ADVLOGLoggerCircularQueue {
    struct ADVLOGMessageInfo **element; /* capacity entries */
    ADVLOGLoggerCircularQueueCreateElementFnc createElement;
    ADVLOGLoggerCircularQueueDestroyElementFnc destroyElement;
    uint32_t capacity;   /* 10 once built */
    uint32_t count;      /* stored lines, at most capacity */
    uint32_t writeIndex; /* element the next line goes to */
};

/* The clock read for each line's timestamp; null for none. */
extern ORXDllVariable struct ORXClock *ADVLOGLogger_g_TimestampClock;

/* ---- Set-up and tear-down ------------------------------------------------- */
ORXDllExport int32_t ADVLOGLogger_preinit(void) ORX_NOEXCEPT;
ORXDllExport int32_t ADVLOGLogger_init(struct VRAKWorkerFactory *workerFactory,
                                       const struct ADVLOGLoggerWorkerProvider *workerProvider,
                                       struct ORXClock *timestampClock, void *data) ORX_NOEXCEPT;
ORXDllExport int32_t ADVLOGLogger_install(void) ORX_NOEXCEPT;
ORXDllExport int32_t ADVLOGLogger_uninstall(void) ORX_NOEXCEPT;
ORXDllExport void ADVLOGLogger_finalize_preinit(struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t ADVLOGLogger_finalize(struct VRAKWorker *worker) ORX_NOEXCEPT;

/* ---- Workers (forwarders to the provider) ------------------------------- */
ORXDllExport struct VRAKWorker *ADVLOGLogger_getWorker(void) ORX_NOEXCEPT;
ORXDllExport struct VRAKWorker *ADVLOGLogger_createWorker(const char *threadName) ORX_NOEXCEPT;
ORXDllExport int32_t ADVLOGLogger_destroyWorker(struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport int32_t ADVLOGLogger_associateWorkerWithCurrentThread(struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport void ADVLOGLogger_printWorkerExclusiveAreas(void) ORX_NOEXCEPT;

/* ---- Masks, clock and locks -------------------------------------------- */
ORXDllExport uint32_t ADVLOGLogger_getPrintMaskByLogLevel(uint32_t levelIndex, struct VRAKWorker *worker,
                                                          int32_t useWorker) ORX_NOEXCEPT;
ORXDllExport uint32_t ADVLOGLogger_getPrintMask(struct VRAKWorker *worker, int32_t useWorker) ORX_NOEXCEPT;
ORXDllExport int32_t ADVLOGLogger_setPrintMaskByLogLevel(uint32_t mask, uint32_t levelIndex, struct VRAKWorker *worker,
                                                         int32_t useWorker) ORX_NOEXCEPT;
ORXDllExport int32_t ADVLOGLogger_setPrintMask(uint32_t mask, struct VRAKWorker *worker,
                                               int32_t useWorker) ORX_NOEXCEPT;
ORXDllExport void ADVLOGLogger_setClock(struct ORXClock *clock) ORX_NOEXCEPT;
ORXDllExport int32_t ADVLOGLogger_takeLockForReading(void) ORX_NOEXCEPT;
ORXDllExport int32_t ADVLOGLogger_giveLockForReading(void) ORX_NOEXCEPT;
ORXDllExport int32_t ADVLOGLogger_takeLockForWriting(void) ORX_NOEXCEPT;
ORXDllExport int32_t ADVLOGLogger_giveLockForWriting(void) ORX_NOEXCEPT;

/* ---- Routing ------------------------------------------------------------- */
/* The output hook installed by ADVLOGLogger_install. Threads may still be
 * logging when the creator uninstalls and finalizes: finalize waits until
 * no thread is inside this hook, and a line that reaches it after finalize
 * began (or before init finished) goes to the log's default hook. So a
 * device's write must not wait for anything the finalizing thread holds,
 * and a finalize called from inside the hook (by a device) is refused
 * (finalize returns 0, finalize_preinit does nothing). */
ORXDllExport int32_t ADVLOGLogger_onLogMessage(uint32_t formatMask, uint32_t levelIndex, uint32_t moduleWord,
                                               uint32_t messageId, uint32_t facility, const char *line) ORX_NOEXCEPT;
/* Writes the prefixed line into info->text (at most 1023 characters). */
ORXDllExport void ADVLOGLogger_composeMessage(struct ADVLOGMessageInfo *info, uint32_t mask, struct VRAKWorker *worker,
                                              const char *line) ORX_NOEXCEPT;

/* ---- Recent messages ----------------------------------------------------- */
/* length: in, the characters the buffer holds before its terminator; out, the
 * size the listing needs with its terminator. buffer may be null. Returns 1
 * when a queue was read, 0 without worker or queue. */
ORXDllExport int32_t ADVLOGLogger_getLastErrorMessages(struct VRAKWorker *worker, char *buffer,
                                                       int32_t *length) ORX_NOEXCEPT;
ORXDllExport int32_t ADVLOGLogger_emptyMessageInfoQueue(struct VRAKWorker *worker) ORX_NOEXCEPT;
ORXDllExport struct ADVLOGLoggerCircularQueue *
ADVLOGLoggerCircularQueue_init(struct VRAKFastBufferPool *pool) ORX_NOEXCEPT;
ORXDllExport struct ADVLOGMessageInfo *ADVLOGLogger_createMessageQueueElement(void) ORX_NOEXCEPT;

/* ---- Function history ---------------------------------------------------- */
ORXDllExport int32_t ADVLOGLogger_enableFunctionHistory(void) ORX_NOEXCEPT;
ORXDllExport int32_t ADVLOGLogger_disableFunctionHistorySupport(void) ORX_NOEXCEPT;

/* ---- Devices ------------------------------------------------------------- */
/* Slots 0 to 9; setDevice refuses (0) and getDevice answers null for any
 * other slot. */
ORXDllExport int32_t ADVLOGLogger_setDevice(int32_t slot, struct ADVLOGLoggerDevice *device, struct VRAKWorker *worker,
                                            int32_t scope) ORX_NOEXCEPT;
ORXDllExport struct ADVLOGLoggerDevice *ADVLOGLogger_getDevice(int32_t slot) ORX_NOEXCEPT;
ORXDllExport int32_t ADVLOGLogger_setDeviceBuiltinMemory(char *buffer, int32_t maxCapacity, struct VRAKWorker *worker,
                                                         int32_t scope) ORX_NOEXCEPT;
ORXDllExport int32_t ADVLOGLogger_setDeviceBuiltinFile(FILE *file, int32_t maxCapacity, struct VRAKWorker *worker,
                                                       int32_t scope) ORX_NOEXCEPT;
ORXDllExport int32_t ADVLOGLogger_setDeviceBuiltinStdio(struct VRAKWorker *worker, int32_t scope) ORX_NOEXCEPT;
ORXDllExport int32_t ADVLOGLogger_resetStdioAndFileDevice(void) ORX_NOEXCEPT;
ORXDllExport int32_t ADVLOGLogger_setThreadLogAlsoToGlobal(struct VRAKWorker *worker, int32_t flag) ORX_NOEXCEPT;

/* ---- Templates of this module --------------------------------------------- */
extern ORXDllVariable const struct ORXLogMessage ADVLOG_LOGGER_LOG_INVALID_PARAMETER_s[1];   /* 0x2052000 */
extern ORXDllVariable const struct ORXLogMessage ADVLOG_LOGGER_LOG_FAILED_TO_GET_s[1];       /* 0x2052001 */
extern ORXDllVariable const struct ORXLogMessage ADVLOG_LOGGER_LOG_FAILED_TO_OPEN_FILE_s[1]; /* 0x2052002 */
extern ORXDllVariable const struct ORXLogMessage ADVLOG_LOGGER_LOG_BAD_SLOT_dd[1];           /* 0x2052003 */

ORX_EXTERN_C_END

#ifdef __cplusplus
static_assert(offsetof(struct ADVLOGMessageInfo, text) == 0, "devices read the message info as its line");
static_assert(offsetof(struct ADVLOGLoggerDeviceBuiltin, base) == 0, "a built-in device is a device");
static_assert(offsetof(struct ADVLOGLoggerDeviceEntry, node) == 0, "list nodes are entries");
#endif

#endif /* advlog_logger_Logger_h */
