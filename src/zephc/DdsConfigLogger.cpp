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

ZEPH_Config_Logger g_logger = {{}, {ZEPH_CONFIG_LOG_PRINT_FORMAT_DEFAULT}, {nullptr}};

/* One core module's masks. */
struct ModuleMasks {
    void (*get)(uint32_t *, uint32_t *) noexcept;
    void (*set)(uint32_t, uint32_t) noexcept;
};
#define ZEPH_CONFIG_MODULE(P)                                                                                          \
    {                                                                                                                  \
        P##_getBitmaps, P##_setBitmaps                                                                                 \
    }
const ModuleMasks PLATFORM[] = {ZEPH_CONFIG_MODULE(ORXOsapiLog), ZEPH_CONFIG_MODULE(ORXClockLog),
                                ZEPH_CONFIG_MODULE(VRAKLog), ZEPH_CONFIG_MODULE(ORXEventLog),
                                ZEPH_CONFIG_MODULE(ADVLOGLog)};
const ModuleMasks COMMUNICATION[] = {ZEPH_CONFIG_MODULE(ZEPH_Transport_Log), ZEPH_CONFIG_MODULE(ORXNetioLog),
                                     ZEPH_CONFIG_MODULE(ORXNetioCapLog), ZEPH_CONFIG_MODULE(MIGLog),
                                     ZEPH_CONFIG_MODULE(COMMENDLog)};
const ModuleMasks DATABASE[] = {ZEPH_CONFIG_MODULE(ZEPH_WriterHistory_Log), ZEPH_CONFIG_MODULE(DLDRIVERLog)};
const ModuleMasks ENTITIES[] = {ZEPH_CONFIG_MODULE(PRESLog), ZEPH_CONFIG_MODULE(DISCLog)};
const ModuleMasks API[] = {ZEPH_CONFIG_MODULE(DDSLog)};
#undef ZEPH_CONFIG_MODULE

struct Category {
    const ModuleMasks *modules;
    size_t count;
};
const Category CATEGORIES[] = {{PLATFORM, sizeof(PLATFORM) / sizeof(PLATFORM[0])},
                               {COMMUNICATION, sizeof(COMMUNICATION) / sizeof(COMMUNICATION[0])},
                               {DATABASE, sizeof(DATABASE) / sizeof(DATABASE[0])},
                               {ENTITIES, sizeof(ENTITIES) / sizeof(ENTITIES[0])},
                               {API, 1}};
constexpr int32_t MAPPED = (int32_t)(sizeof(CATEGORIES) / sizeof(CATEGORIES[0]));

const int32_t PRINT_FORMATS[] = {ZEPH_CONFIG_LOG_PRINT_FORMAT_DEFAULT, ZEPH_CONFIG_LOG_PRINT_FORMAT_TIMESTAMPED,
                                 ZEPH_CONFIG_LOG_PRINT_FORMAT_VERBOSE, ZEPH_CONFIG_LOG_PRINT_FORMAT_VERBOSE_TIMESTAMPED,
                                 ZEPH_CONFIG_LOG_PRINT_FORMAT_DEBUG,   ZEPH_CONFIG_LOG_PRINT_FORMAT_MINIMAL,
                                 ZEPH_CONFIG_LOG_PRINT_FORMAT_MAXIMAL};

bool inRange(int32_t category) { return category >= 0 && category < ZEPH_CONFIG_LOG_CATEGORY_COUNT; }

void setCategory(int32_t category, int32_t verbosity)
{
    if (category >= MAPPED) {
        g_logger.unmapped[category].store(verbosity, std::memory_order_relaxed);
        return;
    }
    const Category &c = CATEGORIES[category];
    for (size_t i = 0; i < c.count; ++i) {
        uint32_t submodules = 0;
        uint32_t instrumentation = 0;
        c.modules[i].get(&submodules, &instrumentation);
        /* The core's masks are plain words read by every log call: they
         * are written only when they change. */
        if (instrumentation != (uint32_t)verbosity) c.modules[i].set(submodules, (uint32_t)verbosity);
    }
}

int32_t deviceHook(uint32_t, uint32_t levelIndex, uint32_t, uint32_t, uint32_t, const char *line)
{
    ZEPH_Config_LoggerDevice *device = g_logger.device.load(std::memory_order_acquire);
    if (device == nullptr || device->write == nullptr || line == nullptr) return 0;
    const ZEPH_Config_LogMessage message = {line, (int32_t)levelIndex};
    device->write(device, &message);
    return 0;
}

} // namespace
} // namespace zeph::zephc::detail

using namespace zeph::zephc::detail;

extern "C" {

ZEPH_Config_Logger *ZEPH_Config_Logger_get_instance(void) noexcept { return &g_logger; }

int32_t ZEPH_Config_Logger_get_verbosity_by_category(ZEPH_Config_Logger *self, int32_t category) noexcept
{
    if (self == nullptr || !inRange(category)) return -1;
    if (category >= MAPPED) return self->unmapped[category].load(std::memory_order_relaxed);
    uint32_t submodules = 0;
    uint32_t instrumentation = 0;
    CATEGORIES[category].modules[0].get(&submodules, &instrumentation);
    return (int32_t)instrumentation;
}

uint8_t ZEPH_Config_Logger_set_verbosity_by_category(ZEPH_Config_Logger *self, int32_t category,
                                                     int32_t verbosity) noexcept
{
    if (self == nullptr || !inRange(category) || verbosity < 0) return 0;
    setCategory(category, verbosity);
    return 1;
}

uint8_t ZEPH_Config_Logger_set_verbosity(ZEPH_Config_Logger *self, int32_t verbosity) noexcept
{
    if (self == nullptr || verbosity < 0) return 0;
    for (int32_t c = 0; c < ZEPH_CONFIG_LOG_CATEGORY_COUNT; ++c) setCategory(c, verbosity);
    return 1;
}

int32_t ZEPH_Config_Logger_get_print_format(ZEPH_Config_Logger *self) noexcept
{
    return self == nullptr ? -1 : self->printFormat.load(std::memory_order_relaxed);
}

uint8_t ZEPH_Config_Logger_set_print_format(ZEPH_Config_Logger *self, int32_t format) noexcept
{
    if (self == nullptr) return 0;
    for (int32_t known : PRINT_FORMATS) {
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
    ORXLog_registerOnMessageMethod(device != nullptr ? deviceHook : ORXLog_getDefaultOnMessageMethod());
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
