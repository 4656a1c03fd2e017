/* The middleware logger (DdsConfigLogger.h) over the core's per-module log
 * masks and its output hook.
 *
 * Records: one static logger. The verbosities of categories 5 to 7, the
 * print format and the device pointer are atomics; the module masks are the
 * core's own. Installing a device replaces the core's output hook with one
 * that hands each line to the device; removing it puts the default back. */
#include "zephc/DdsConfigLogger.h"

#include <atomic>

#include "log/common/Log.h"
#include "osapi/thread/Thread.h"
#include "osapi/utility/Time.h"

struct ZEPH_Config_Logger {
    std::atomic<int32_t> unmapped[ZEPH_CONFIG_LOG_CATEGORY_COUNT];
    std::atomic<int32_t> printFormat;
    std::atomic<ZEPH_Config_LoggerDevice *> device;
};

namespace zeph::zephc::detail {
namespace {

ZEPH_Config_Logger g_configLogger = {{}, {ZEPH_CONFIG_LOG_PRINT_FORMAT_DEFAULT}, {nullptr}};
std::atomic<ORXLogOnMessageMethod> g_hookBeforeDevice{nullptr};

/* One core module's masks. */
struct ConfigModuleMasks {
    void (*get)(uint32_t *, uint32_t *) noexcept;
    void (*set)(uint32_t, uint32_t) noexcept;
};
#define ZEPH_CONFIG_MODULE(P)                                                                                          \
    {                                                                                                                  \
        P##_getBitmaps, P##_setBitmaps                                                                                 \
    }
const ConfigModuleMasks CONFIG_PLATFORM[] = {ZEPH_CONFIG_MODULE(ORXOsapiLog), ZEPH_CONFIG_MODULE(ORXClockLog),
                                             ZEPH_CONFIG_MODULE(VRAKLog), ZEPH_CONFIG_MODULE(ORXEventLog),
                                             ZEPH_CONFIG_MODULE(ADVLOGLog)};
const ConfigModuleMasks CONFIG_COMMUNICATION[] = {ZEPH_CONFIG_MODULE(ZEPH_Transport_Log),
                                                  ZEPH_CONFIG_MODULE(ORXNetioLog), ZEPH_CONFIG_MODULE(ORXNetioCapLog),
                                                  ZEPH_CONFIG_MODULE(MIGLog), ZEPH_CONFIG_MODULE(COMMENDLog)};
const ConfigModuleMasks CONFIG_DATABASE[] = {ZEPH_CONFIG_MODULE(ZEPH_WriterHistory_Log),
                                             ZEPH_CONFIG_MODULE(DLDRIVERLog)};
const ConfigModuleMasks CONFIG_ENTITIES[] = {ZEPH_CONFIG_MODULE(PRESLog), ZEPH_CONFIG_MODULE(DISCLog)};
const ConfigModuleMasks CONFIG_API[] = {ZEPH_CONFIG_MODULE(DDSLog)};
#undef ZEPH_CONFIG_MODULE

struct ConfigCategory {
    const ConfigModuleMasks *modules;
    size_t count;
};
const ConfigCategory CONFIG_CATEGORIES[] = {
    {CONFIG_PLATFORM, sizeof(CONFIG_PLATFORM) / sizeof(CONFIG_PLATFORM[0])},
    {CONFIG_COMMUNICATION, sizeof(CONFIG_COMMUNICATION) / sizeof(CONFIG_COMMUNICATION[0])},
    {CONFIG_DATABASE, sizeof(CONFIG_DATABASE) / sizeof(CONFIG_DATABASE[0])},
    {CONFIG_ENTITIES, sizeof(CONFIG_ENTITIES) / sizeof(CONFIG_ENTITIES[0])},
    {CONFIG_API, 1}};
constexpr int32_t CONFIG_MAPPED = (int32_t)(sizeof(CONFIG_CATEGORIES) / sizeof(CONFIG_CATEGORIES[0]));

const int32_t CONFIG_PRINT_FORMATS[] = {
    ZEPH_CONFIG_LOG_PRINT_FORMAT_DEFAULT, ZEPH_CONFIG_LOG_PRINT_FORMAT_TIMESTAMPED,
    ZEPH_CONFIG_LOG_PRINT_FORMAT_VERBOSE, ZEPH_CONFIG_LOG_PRINT_FORMAT_VERBOSE_TIMESTAMPED,
    ZEPH_CONFIG_LOG_PRINT_FORMAT_DEBUG,   ZEPH_CONFIG_LOG_PRINT_FORMAT_MINIMAL,
    ZEPH_CONFIG_LOG_PRINT_FORMAT_MAXIMAL};

bool configCategoryInRange(int32_t category) { return category >= 0 && category < ZEPH_CONFIG_LOG_CATEGORY_COUNT; }

void setConfigCategory(int32_t category, int32_t verbosity)
{
    if (category >= CONFIG_MAPPED) {
        g_configLogger.unmapped[category].store(verbosity, std::memory_order_relaxed);
        return;
    }
    const ConfigCategory &c = CONFIG_CATEGORIES[category];
    for (size_t i = 0; i < c.count; ++i) {
        uint32_t submodules = 0;
        uint32_t instrumentation = 0;
        c.modules[i].get(&submodules, &instrumentation);
        /* The core's masks are plain words read by every log call: they
         * are written only when they change. */
        if (instrumentation != (uint32_t)verbosity) c.modules[i].set(submodules, (uint32_t)verbosity);
    }
}

int32_t configDeviceHook(uint32_t, uint32_t levelIndex, uint32_t, uint32_t, uint32_t, const char *line)
{
    ZEPH_Config_LoggerDevice *device = g_configLogger.device.load(std::memory_order_acquire);
    if (device == nullptr || device->write == nullptr || line == nullptr) return 0;
    ZEPH_Config_LogMessage message = {};
    message.text = line;
    message.level = ZEPH_Config_LogLevel_from_level_index((int32_t)levelIndex);
    device->write(device, &message);
    return 0;
}

} // namespace
} // namespace zeph::zephc::detail

using namespace zeph::zephc::detail;

extern "C" {

ZEPH_Config_Logger *ZEPH_Config_Logger_get_instance(void) noexcept { return &g_configLogger; }

int32_t ZEPH_Config_Logger_get_verbosity_by_category(ZEPH_Config_Logger *self, int32_t category) noexcept
{
    if (self == nullptr || !configCategoryInRange(category)) return -1;
    if (category >= CONFIG_MAPPED) return self->unmapped[category].load(std::memory_order_relaxed);
    uint32_t submodules = 0;
    uint32_t instrumentation = 0;
    CONFIG_CATEGORIES[category].modules[0].get(&submodules, &instrumentation);
    return (int32_t)instrumentation;
}

uint8_t ZEPH_Config_Logger_set_verbosity_by_category(ZEPH_Config_Logger *self, int32_t category,
                                                     int32_t verbosity) noexcept
{
    if (self == nullptr || !configCategoryInRange(category) || verbosity < 0) return 0;
    setConfigCategory(category, verbosity);
    return 1;
}

uint8_t ZEPH_Config_Logger_set_verbosity(ZEPH_Config_Logger *self, int32_t verbosity) noexcept
{
    if (self == nullptr || verbosity < 0) return 0;
    for (int32_t c = 0; c < ZEPH_CONFIG_LOG_CATEGORY_COUNT; ++c) setConfigCategory(c, verbosity);
    return 1;
}

int32_t ZEPH_Config_Logger_get_print_format(ZEPH_Config_Logger *self) noexcept
{
    return self == nullptr ? -1 : self->printFormat.load(std::memory_order_relaxed);
}

uint8_t ZEPH_Config_Logger_set_print_format(ZEPH_Config_Logger *self, int32_t format) noexcept
{
    if (self == nullptr) return 0;
    for (int32_t known : CONFIG_PRINT_FORMATS) {
        if (known == format) {
            self->printFormat.store(format, std::memory_order_relaxed);
            return 1;
        }
    }
    return 0;
}

uint8_t ZEPH_Config_Logger_set_output_device(ZEPH_Config_Logger *self, ZEPH_Config_LoggerDevice *device) noexcept
{
    if (self == nullptr) return 0;
    ZEPH_Config_LoggerDevice *previous = self->device.exchange(device, std::memory_order_acq_rel);
    if (device != nullptr && previous == nullptr) {
        /* The hook in place before the device comes back with its removal. */
        g_hookBeforeDevice.store(ORXLog_onMessage, std::memory_order_release);
    }
    ORXLogOnMessageMethod before = g_hookBeforeDevice.load(std::memory_order_acquire);
    ORXLog_registerOnMessageMethod(
        device != nullptr ? configDeviceHook : (before != nullptr ? before : ORXLog_getDefaultOnMessageMethod()));
    if (previous != nullptr && previous != device && previous->close != nullptr) previous->close(previous);
    return 1;
}

DDS_ReturnCode_t ZEPH_Utility_sleep(const DDS_Duration_t *duration) noexcept
{
    if (duration == nullptr || duration->nanosec >= 1000000000u) return DDS_RETCODE_BAD_PARAMETER;
    ORXNtpTime t;
    t.sec = duration->sec;
    t.frac = ORXNtpTime_fracFromNanosec(duration->nanosec);
    return ORXOsapiThread_sleep(&t) != 0 ? DDS_RETCODE_OK : DDS_RETCODE_ERROR;
}

} // extern "C"
