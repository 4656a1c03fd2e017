/* Device sets, slot operations and the built-in devices of the advanced
 * logger.
 *
 * Records: a device set (ADVLOGLoggerDeviceMgr, from the logger's device-set
 * pool) has ten slot entries and a list of the occupied ones in ascending
 * slot order, so the router writes devices in slot order without looking at
 * free slots. The global set belongs to the logger; a worker's set is that
 * worker's per-worker object. A device installed in a slot belongs to the
 * set until it leaves the slot, when it is closed; built-in devices
 * (kinds 0, 1, 2) also go back to the built-in pool then.
 *
 * Locking: slot changes take the logger's write lock, the router walks the
 * sets under the read lock, so a device is never closed while it is written.
 * The built-in devices may be written by several threads at once: each line
 * reserves its characters with an atomic compare-and-swap on `used`, so two
 * lines never overlap in a memory buffer and the count never loses an
 * update.
 */
#include <string.h>

#include "advlog/logger/Logger.h"
#include "advlog/logger/Logger_impl.h"
#include "log/common/Log.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/worker/Worker.h"

extern "C" {
const struct ORXLogMessage ADVLOG_LOGGER_LOG_INVALID_PARAMETER_s[1] = {{0x2052000u, "Invalid paramater %s\n"}};
const struct ORXLogMessage ADVLOG_LOGGER_LOG_FAILED_TO_GET_s[1] = {{0x2052001u, "Failed to get %s\n"}};
const struct ORXLogMessage ADVLOG_LOGGER_LOG_FAILED_TO_OPEN_FILE_s[1] = {{0x2052002u, "Failed to open file \"%s\"\n"}};
const struct ORXLogMessage ADVLOG_LOGGER_LOG_BAD_SLOT_dd[1] = {
    {0x2052003u, "Invalid slot: %d. Should be 0 <= slot <= %d\n"}};
}

ORXLogOnMessageMethod ADVLOGLoggerDeviceStdio_g_output = nullptr;

namespace {

constexpr int32_t kMaxSlot = ADVLOG_LOGGER_DEVICE_SLOT_COUNT - 1;

bool isBuiltinKind(int32_t kind) noexcept
{
    return kind == ADVLOG_LOGGER_DEVICE_KIND_MEMORY || kind == ADVLOG_LOGGER_DEVICE_KIND_FILE ||
           kind == ADVLOG_LOGGER_DEVICE_KIND_STDIO;
}

void closeDevice(struct ADVLOGLoggerDevice *device) noexcept
{
    if (device == nullptr) {
        return;
    }
    if (device->close != nullptr) {
        device->close(device, nullptr);
    }
    if (isBuiltinKind(device->kind) && ADVLOGLogger_g_state.builtinPool != nullptr) {
        VRAKFastBufferPool_returnBuffer(ADVLOGLogger_g_state.builtinPool, device);
    }
}

/* Reserves n characters of a built-in device; false when they do not fit. */
bool reserve(struct ADVLOGLoggerDeviceBuiltin *device, int32_t n, int32_t *start) noexcept
{
    int32_t used = __atomic_load_n(&device->used, __ATOMIC_RELAXED);
    do {
        if (n > device->capacity - used) {
            return false;
        }
    } while (!__atomic_compare_exchange_n(&device->used, &used, used + n, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED));
    *start = used;
    return true;
}

/* The text's length, or -1 for a text too long to count in 32 bits. */
int32_t lineLength(const struct ADVLOGMessageInfo *info) noexcept
{
    const size_t n = strnlen(info->text, sizeof(info->text));
    return n > 0x7FFFFFFFu ? -1 : (int32_t)n;
}

void writeMemory(struct ADVLOGLoggerDevice *device, struct VRAKWorker *, const struct ADVLOGMessageInfo *info) noexcept
{
    struct ADVLOGLoggerDeviceBuiltin *self = (struct ADVLOGLoggerDeviceBuiltin *)device;
    const int32_t n = lineLength(info);
    int32_t start = 0;
    if (n <= 0 || !reserve(self, n, &start)) {
        return;
    }
    memcpy((char *)self->target + start, info->text, (size_t)n);
}

void writeFile(struct ADVLOGLoggerDevice *device, struct VRAKWorker *, const struct ADVLOGMessageInfo *info) noexcept
{
    struct ADVLOGLoggerDeviceBuiltin *self = (struct ADVLOGLoggerDeviceBuiltin *)device;
    const int32_t n = lineLength(info);
    int32_t start = 0;
    if (n <= 0 || !reserve(self, n, &start)) {
        return;
    }
    /* stdio locks the stream for each call, so whole lines reach the file. */
    fwrite(info->text, 1, (size_t)n, (FILE *)self->target);
}

void writeStdio(struct ADVLOGLoggerDevice *, struct VRAKWorker *, const struct ADVLOGMessageInfo *info) noexcept
{
    const ORXLogOnMessageMethod output = ADVLOGLoggerDeviceStdio_g_output;
    if (output != nullptr) {
        output(ORX_LOG_FORMAT_MASK_ALL, (uint32_t)info->levelIndex, info->moduleWord, info->messageId,
               (uint32_t)info->facility, info->text);
    }
}

/* The caller's file and buffer stay the caller's. */
void closeBuiltin(struct ADVLOGLoggerDevice *, void *) noexcept {}

/* Takes and fills a built-in record, or logs and returns null. */
struct ADVLOGLoggerDeviceBuiltin *takeBuiltin(const char *method, int32_t kind, void *target, int32_t capacity) noexcept
{
    struct ADVLOGLoggerDeviceBuiltin *device =
        (struct ADVLOGLoggerDeviceBuiltin *)VRAKFastBufferPool_getBuffer(ADVLOGLogger_g_state.builtinPool);
    if (device == nullptr) {
        ADVLOGLog_msg(ORX_LOG_BIT_WARNING, method, ADVLOG_LOGGER_LOG_FAILED_TO_GET_s, "built-in device");
        return nullptr;
    }
    device->base.kind = kind;
    device->base.write = kind == ADVLOG_LOGGER_DEVICE_KIND_MEMORY ? writeMemory
                         : kind == ADVLOG_LOGGER_DEVICE_KIND_FILE ? writeFile
                                                                  : writeStdio;
    device->base.close = closeBuiltin;
    device->target = target;
    device->capacity = capacity;
    device->used = 0;
    return device;
}

int32_t installBuiltin(const char *method, int32_t slot, int32_t kind, void *target, int32_t capacity,
                       struct VRAKWorker *worker, int32_t scope) noexcept
{
    struct ADVLOGLoggerDeviceBuiltin *device = takeBuiltin(method, kind, target, capacity);
    if (device == nullptr) {
        return 0;
    }
    if (!ADVLOGLogger_setDevice(slot, &device->base, worker, scope)) {
        VRAKFastBufferPool_returnBuffer(ADVLOGLogger_g_state.builtinPool, device);
        return 0;
    }
    return 1;
}

/* The checks common to the memory and file devices. */
bool builtinTargetAccepted(const char *method, const void *target, const char *nullText, int32_t maxCapacity) noexcept
{
    if (ADVLOGLogger_g_state.globalDevices == nullptr) {
        ADVLOGLog_msg(ORX_LOG_BIT_WARNING, method, ORX_LOG_ANY_FAILURE_s, "ADVLOG logger not initialized");
        return false;
    }
    if (target == nullptr) {
        ADVLOGLog_msg(ORX_LOG_BIT_WARNING, method, ADVLOG_LOGGER_LOG_INVALID_PARAMETER_s, nullText);
        return false;
    }
    if (maxCapacity <= 0) {
        ADVLOGLog_msg(ORX_LOG_BIT_WARNING, method, ADVLOG_LOGGER_LOG_INVALID_PARAMETER_s, "maxCapacity <= 0");
        return false;
    }
    return true;
}

} // namespace

struct ADVLOGLoggerDeviceMgr *ADVLOGLoggerDeviceMgr_new(void) noexcept
{
    struct ADVLOGLoggerDeviceMgr *mgr =
        (struct ADVLOGLoggerDeviceMgr *)VRAKFastBufferPool_getBuffer(ADVLOGLogger_g_state.deviceMgrPool);
    if (mgr == nullptr) {
        return nullptr;
    }
    VRAKInlineList_init(&mgr->list);
    for (int32_t i = 0; i < ADVLOG_LOGGER_DEVICE_SLOT_COUNT; ++i) {
        mgr->entry[i].node.inlineList = nullptr;
        mgr->entry[i].node.next = nullptr;
        mgr->entry[i].node.prev = nullptr;
        mgr->entry[i].slot = -1;
        mgr->entry[i].device = nullptr;
    }
    mgr->alsoToGlobal = nullptr;
    for (int32_t i = 0; i < ORX_LOG_LEVEL_COUNT; ++i) {
        mgr->printMask[i] = ADVLOG_LOGGER_PRINT_MASK_UNSET;
    }
    return mgr;
}

void ADVLOGLoggerDeviceMgr_delete(struct ADVLOGLoggerDeviceMgr *mgr) noexcept
{
    if (mgr == nullptr) {
        return;
    }
    for (int32_t i = 0; i < ADVLOG_LOGGER_DEVICE_SLOT_COUNT; ++i) {
        closeDevice(mgr->entry[i].device);
        mgr->entry[i].device = nullptr;
        mgr->entry[i].slot = -1;
    }
    VRAKInlineList_init(&mgr->list);
    VRAKFastBufferPool_returnBuffer(ADVLOGLogger_g_state.deviceMgrPool, mgr);
}

extern "C" {

int32_t ADVLOGLogger_setDevice(int32_t slot, struct ADVLOGLoggerDevice *device, struct VRAKWorker *worker,
                               int32_t scope) noexcept
{
    static const char *const METHOD_NAME = "ADVLOGLogger_setDevice";
    if (ADVLOGLogger_g_state.globalDevices == nullptr ||
        (scope == ADVLOG_LOGGER_DEVICE_SCOPE_WORKER && ADVLOGLogger_g_state.deviceMgrKind == nullptr)) {
        ADVLOGLog_msg(ORX_LOG_BIT_WARNING, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "ADVLOG logger not fully initialized");
        return 0;
    }
    if ((uint32_t)slot > (uint32_t)kMaxSlot) {
        ADVLOGLog_msg(ORX_LOG_BIT_WARNING, METHOD_NAME, ADVLOG_LOGGER_LOG_BAD_SLOT_dd, (int)slot, (int)kMaxSlot);
        return 0;
    }
    struct ADVLOGLoggerDeviceMgr *mgr = nullptr;
    if (scope == ADVLOG_LOGGER_DEVICE_SCOPE_GLOBAL) {
        mgr = ADVLOGLogger_g_state.globalDevices;
    } else if (scope == ADVLOG_LOGGER_DEVICE_SCOPE_WORKER) {
        mgr = ADVLOGLogger_assertDeviceMgrGuarded(worker);
    } else {
        mgr = (struct ADVLOGLoggerDeviceMgr *)ADVLOGLogger_peekWorkerObject(worker, ADVLOGLogger_g_state.deviceMgrKind);
    }
    if (mgr == nullptr) {
        ADVLOGLog_msg(ORX_LOG_BIT_ERROR, METHOD_NAME, ADVLOG_LOGGER_LOG_FAILED_TO_GET_s, "logger");
        return 0;
    }
    if (!ADVLOGLogger_takeLockForWriting()) {
        return 0;
    }
    struct ADVLOGLoggerDeviceEntry *entry = &mgr->entry[slot];
    if (device != nullptr) {
        if (entry->slot != -1) {
            closeDevice(entry->device);
            entry->device = device;
        } else {
            entry->slot = slot;
            entry->device = device;
            struct ADVLOGLoggerDeviceEntry *before = nullptr;
            for (int32_t i = slot - 1; i >= 0; --i) {
                if (mgr->entry[i].slot != -1) {
                    before = &mgr->entry[i];
                    break;
                }
            }
            struct VRAKInlineListNode *next =
                before != nullptr ? before->node.next : VRAKInlineList_getFirst(&mgr->list);
            if (next != nullptr) {
                VRAKInlineList_addNodeBeforeEA(&mgr->list, &entry->node, next);
            } else {
                VRAKInlineList_addNodeToBackEA(&mgr->list, &entry->node);
            }
        }
    } else if (entry->slot != -1) {
        VRAKInlineList_removeNodeEA(&mgr->list, &entry->node);
        closeDevice(entry->device);
        entry->device = nullptr;
        entry->slot = -1;
    }
    return ADVLOGLogger_giveLockForWriting();
}

struct ADVLOGLoggerDevice *ADVLOGLogger_getDevice(int32_t slot) noexcept
{
    static const char *const METHOD_NAME = "ADVLOGLogger_getDevice";
    struct ADVLOGLoggerDeviceMgr *global = ADVLOGLogger_g_state.globalDevices;
    if (global == nullptr) {
        ADVLOGLog_msg(ORX_LOG_BIT_ERROR, METHOD_NAME, ADVLOG_LOGGER_LOG_FAILED_TO_GET_s, "logger");
        return nullptr;
    }
    /* The set has ten entries: any other slot would read past them. */
    if ((uint32_t)slot > (uint32_t)kMaxSlot) {
        ADVLOGLog_msg(ORX_LOG_BIT_WARNING, METHOD_NAME, ADVLOG_LOGGER_LOG_BAD_SLOT_dd, (int)slot, (int)kMaxSlot);
        return nullptr;
    }
    return global->entry[slot].device;
}

int32_t ADVLOGLogger_setDeviceBuiltinMemory(char *buffer, int32_t maxCapacity, struct VRAKWorker *worker,
                                            int32_t scope) noexcept
{
    static const char *const METHOD_NAME = "ADVLOGLogger_setDeviceBuiltinMemory";
    if (!builtinTargetAccepted(METHOD_NAME, buffer, "buffer == NULL", maxCapacity)) {
        return 0;
    }
    return installBuiltin(METHOD_NAME, ADVLOG_LOGGER_DEVICE_SLOT_MEMORY, ADVLOG_LOGGER_DEVICE_KIND_MEMORY, buffer,
                          maxCapacity, worker, scope);
}

int32_t ADVLOGLogger_setDeviceBuiltinFile(FILE *file, int32_t maxCapacity, struct VRAKWorker *worker,
                                          int32_t scope) noexcept
{
    static const char *const METHOD_NAME = "ADVLOGLogger_setDeviceBuiltinFile";
    if (!builtinTargetAccepted(METHOD_NAME, file, "file == NULL", maxCapacity)) {
        return 0;
    }
    return installBuiltin(METHOD_NAME, ADVLOG_LOGGER_DEVICE_SLOT_FILE, ADVLOG_LOGGER_DEVICE_KIND_FILE, file,
                          maxCapacity, worker, scope);
}

int32_t ADVLOGLogger_setDeviceBuiltinStdio(struct VRAKWorker *worker, int32_t scope) noexcept
{
    static const char *const METHOD_NAME = "ADVLOGLogger_setDeviceBuiltinStdio";
    if (ADVLOGLogger_g_state.globalDevices == nullptr) {
        ADVLOGLog_msg(ORX_LOG_BIT_WARNING, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "ADVLOG logger not initialized");
        return 0;
    }
    ADVLOGLoggerDeviceStdio_g_output = ORXLog_getDefaultOnMessageMethod();
    return installBuiltin(METHOD_NAME, ADVLOG_LOGGER_DEVICE_SLOT_STDIO, ADVLOG_LOGGER_DEVICE_KIND_STDIO, nullptr, -1,
                          worker, scope);
}

int32_t ADVLOGLogger_resetStdioAndFileDevice(void) noexcept
{
    if (!ADVLOGLogger_setDevice(ADVLOG_LOGGER_DEVICE_SLOT_STDIO, nullptr, nullptr, ADVLOG_LOGGER_DEVICE_SCOPE_GLOBAL)) {
        return 0;
    }
    return ADVLOGLogger_setDevice(ADVLOG_LOGGER_DEVICE_SLOT_FILE, nullptr, nullptr, ADVLOG_LOGGER_DEVICE_SCOPE_GLOBAL);
}

int32_t ADVLOGLogger_setThreadLogAlsoToGlobal(struct VRAKWorker *worker, int32_t flag) noexcept
{
    static const char *const METHOD_NAME = "ADVLOGLogger_setThreadLogAlsoToGlobal";
    struct ADVLOGLoggerDeviceMgr *mgr =
        (struct ADVLOGLoggerDeviceMgr *)ADVLOGLogger_peekWorkerObject(worker, ADVLOGLogger_g_state.deviceMgrKind);
    if (mgr == nullptr) {
        ADVLOGLog_msg(ORX_LOG_BIT_WARNING, METHOD_NAME, ADVLOG_LOGGER_LOG_FAILED_TO_GET_s, "logger");
        return 0;
    }
    mgr->alsoToGlobal = flag ? ADVLOGLogger_g_state.globalDevices : nullptr;
    return 1;
}

} // extern "C"
