/* What the advanced logger's own files share: the process-wide state, the
 * logging shorthands and the device-set helpers. */
#ifndef advlog_logger_Logger_impl_h
#define advlog_logger_Logger_impl_h

#include <stdint.h>

#include "advlog/logger/Logger.h"

struct ORXOsapiRWLock;
struct VRAKFastBufferPool;
struct VRAKObjectPerWorker;
struct VRAKWorkerFactory;

#define ADVLOGLog_msg(LEVEL, METHOD, TMPL, ...)                                                                        \
    ORXLog_msg(ADVLOGLog, ORX_LOG_MODULE_ADVLOG, (LEVEL), ADVLOG_SUBMODULE_MASK_LOGGER, NULL, (METHOD), (TMPL),        \
               ##__VA_ARGS__)
#define ADVLOGLog_paramMsg(LEVEL, METHOD, TMPL, FORMAT, ...)                                                           \
    ORXLog_paramMsg(ADVLOGLog, ORX_LOG_MODULE_ADVLOG, (LEVEL), ADVLOG_SUBMODULE_MASK_LOGGER, NULL, (METHOD), (TMPL),   \
                    (FORMAT), ##__VA_ARGS__)

/* The value of the re-entry guard while a thread is inside the router. */
#define ADVLOG_LOGGER_GUARD_RAISED ((void *)(intptr_t)22)

/* Process-wide state. The creator sets it up and tears it down while no
 * other thread logs; in between the fields are only read, except the print
 * masks and the clock, which are plain variables the creator may set. */
struct ADVLOGLoggerState {
    struct ORXOsapiRWLock *lock; /* guards the device sets' slots */
    struct VRAKFastBufferPool *deviceMgrPool;
    struct VRAKFastBufferPool *queuePool;
    struct VRAKFastBufferPool *builtinPool;
    struct ADVLOGLoggerDeviceMgr *globalDevices;
    struct ADVLOGLoggerWorkerProvider provider; /* copy; zero until init */
    struct VRAKWorkerFactory *workerFactory;
    struct VRAKObjectPerWorker *deviceMgrKind; /* "ADVLOGLoggerDeviceMgr" */
    struct VRAKObjectPerWorker *queueKind;     /* "ADVLOGLoggerMessageQueue" */
    int32_t guardKey;                          /* -1 when none */
    void *creatorData;                         /* kept, not read */
    uint32_t printMask[ORX_LOG_LEVEL_COUNT];   /* global; survive finalize */
};

extern struct ADVLOGLoggerState ADVLOGLogger_g_state;

/* The output function of standard-output devices. */
extern ORXLogOnMessageMethod ADVLOGLoggerDeviceStdio_g_output;

/* Guard handling: raise returns false when the guard was already raised or
 * cannot be stored; lower clears it. Both keep errno as it was. */
bool ADVLOGLogger_raiseGuard() noexcept;
void ADVLOGLogger_lowerGuard() noexcept;

/* A per-worker object that already exists, or null; never creates. */
void *ADVLOGLogger_peekWorkerObject(struct VRAKWorker *worker, const struct VRAKObjectPerWorker *kind) noexcept;
/* The worker's device set, made on first request, under the guard (null
 * when the guard is raised or the set cannot be made). */
struct ADVLOGLoggerDeviceMgr *ADVLOGLogger_assertDeviceMgrGuarded(struct VRAKWorker *worker) noexcept;

/* Device sets (LoggerDevice.cpp). */
struct ADVLOGLoggerDeviceMgr *ADVLOGLoggerDeviceMgr_new(void) noexcept;
void ADVLOGLoggerDeviceMgr_delete(struct ADVLOGLoggerDeviceMgr *mgr) noexcept;

#endif /* advlog_logger_Logger_impl_h */
