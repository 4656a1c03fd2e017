/* The logger configuration of zephc (ZephcLogger.h).
 *
 * Records: the wrapper device (heap, AdvlogDevice below) that the advanced
 * logger owns while it is in a slot; the caller's zephc device it points
 * to; the four collection verbosities (process-wide, atomic).
 *
 * Threads: the wrapper's write runs on every thread that logs, under the
 * advanced logger's read lock, and only reads the wrapper; its close runs
 * once under the write lock, when no write is in progress. The creator
 * frees the wrapper after the setDevice that removed it.
 */
#include "zephc/ZephcLogger.h"

#include "advlog/logger/Logger.h"
#include "log/common/Log.h"
#include "osapi/memory/Heap.h"
#include "osapi/utility/Time.h"
#include "osapi/context/ActivityContext.h"
#include "vrak/worker/Worker.h"

namespace zeph::zephc::detail {
namespace {

/* Kind of the wrapper among the advanced logger's devices. */
constexpr int32_t kDeviceKind = 0x5A43;
constexpr uint32_t kVerbosityWarning = 31;
constexpr int32_t kFacilities[4] = {ORX_LOG_FACILITY_LOCAL7, ORX_LOG_FACILITY_AUTHPRIV, ORX_LOG_FACILITY_LOCAL6,
                                    ORX_LOG_FACILITY_USER};
uint32_t g_verbosity[4] = {kVerbosityWarning, kVerbosityWarning, kVerbosityWarning, kVerbosityWarning};

struct AdvlogDevice {
    struct ADVLOGLoggerDevice base; /* first: the logger sees this record as its device */
    struct ZEPH_Config_LoggerDevice *device;
};

int32_t facilityIndex(int32_t facility)
{
    for (int32_t i = 0; i < 4; ++i) {
        if (kFacilities[i] == facility) return i;
    }
    return -1;
}

bool inSecurityActivity(const struct VRAKWorker *worker)
{
    return worker != nullptr && worker->activityContext != nullptr &&
           (worker->activityContext->categoryFlags & ORX_LOG_CATEGORY_SECURITY) != 0;
}

void writeLine(struct ADVLOGLoggerDevice *base, struct VRAKWorker *worker, const struct ADVLOGMessageInfo *info)
{
    AdvlogDevice *self = (AdvlogDevice *)base;
    struct ZEPH_Config_LogMessage message = {};
    message.text = info->text;
    message.level = ZEPH_Config_LogLevel_from_level_index(info->levelIndex);
    message.is_security_message =
        info->facility == ORX_LOG_FACILITY_AUTHPRIV || inSecurityActivity(worker) ? (uint8_t)1 : (uint8_t)0;
    message.message_id = info->messageId;
    /* The wire's seconds are 32 bits wide, as the Logging type's source. */
    message.timestamp.sec = (int32_t)info->timestamp.sec;
    message.timestamp.nanosec = ORXNtpTime_fracToNanosec(info->timestamp.frac);
    message.facility = info->facility;
    self->device->write(self->device, &message);
}

void closeDevice(struct ADVLOGLoggerDevice *base, void *)
{
    AdvlogDevice *self = (AdvlogDevice *)base;
    if (self->device->close != nullptr) {
        self->device->close(self->device);
    }
}

} // namespace
} // namespace zeph::zephc::detail

using namespace zeph::zephc::detail;

int32_t ZEPH_Config_Logger_is_initialized(void) noexcept
{
    return __atomic_load_n(&ORXLog_onMessage, __ATOMIC_ACQUIRE) == ADVLOGLogger_onLogMessage ? 1 : 0;
}

struct ADVLOGLoggerDevice *ZEPH_Config_Logger_createADVLOGLoggerDevice(struct ZEPH_Config_LoggerDevice *device) noexcept
{
    if (device == nullptr || device->write == nullptr) {
        return nullptr;
    }
    AdvlogDevice *self = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&self, AdvlogDevice)) {
        return nullptr;
    }
    self->base.kind = kDeviceKind;
    self->base.write = writeLine;
    self->base.close = closeDevice;
    self->device = device;
    return &self->base;
}

void ZEPH_Config_Logger_deleteADVLOGLoggerDevice(struct ADVLOGLoggerDevice *device) noexcept
{
    if (device != nullptr && device->kind == kDeviceKind) {
        ORXOsapiHeap_freeStructure((AdvlogDevice *)device);
    }
}

ZEPH_Config_LogLevel ZEPH_Config_LogLevel_from_level_index(int32_t levelIndex) noexcept
{
    return levelIndex >= 0 && levelIndex < ORX_LOG_LEVEL_COUNT ? (1u << (uint32_t)levelIndex) : ORX_LOG_BIT_DEBUG;
}

int32_t ZEPH_Config_SyslogLevel_from_log_level(ZEPH_Config_LogLevel level) noexcept
{
    switch (level) {
    case ORX_LOG_BIT_FATAL: return 2;
    case ORX_LOG_BIT_ERROR: return 3;
    case ORX_LOG_BIT_WARNING: return 4;
    case ORX_LOG_BIT_LOCAL:
    case ORX_LOG_BIT_REMOTE: return 6;
    default: return 7;
    }
}

int32_t ZEPH_Config_Logger_get_verbosity_by_facility(int32_t facility, uint32_t *verbosity) noexcept
{
    const int32_t i = facilityIndex(facility);
    if (i < 0 || verbosity == nullptr) {
        return 0;
    }
    *verbosity = __atomic_load_n(&g_verbosity[i], __ATOMIC_RELAXED);
    return 1;
}

int32_t ZEPH_Config_Logger_set_verbosity_by_facility(int32_t facility, uint32_t verbosity) noexcept
{
    const int32_t i = facilityIndex(facility);
    if (i < 0) {
        return 0;
    }
    __atomic_store_n(&g_verbosity[i], verbosity, __ATOMIC_RELAXED);
    return 1;
}
