/* Fuzz target: log-line texts through the logging capture's category
 * extraction. Byte 0's low bit is the security flag; the rest is the line
 * (cut at its first zero byte). Checked: the category buffer is terminated
 * within its size; a success gives "N/A", a name copied from after "|LC:"
 * (with ",Security" for a security line unless present) or "Security"; a
 * failure leaves an empty text. */
#include <string.h>

#include <string>

#include "monitoring/dataModel/MonitoringLog.h"
#include "monitoring/logging/MonitoringLogging.h"
#include "support/Fuzz.h"
#include "support/FuzzQuiet.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    zephFuzzQuietLog();
    ORX_MonitoringLog_setBitmaps(ORX_MONITORING_SUBMODULE_MASK_LOGGING, ORX_LOG_BIT_FATAL | ORX_LOG_BIT_ERROR);
    zephFuzzDropLogOutput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    const int32_t security = data[0] & 1;
    const std::string text(reinterpret_cast<const char *>(data + 1),
                           strnlen(reinterpret_cast<const char *>(data + 1), size - 1));
    char out[ORX_MONITORING_LOGGING_CATEGORY_MAX + 2];
    memset(out, 'X', sizeof(out));
    const int32_t ok = ORX_MonitoringLogging_getCategoryFromLogMessage(out, text.c_str(), security);
    zephFuzzCheck(out[ORX_MONITORING_LOGGING_CATEGORY_MAX + 1] == 'X');
    const char *end = static_cast<const char *>(memchr(out, '\0', ORX_MONITORING_LOGGING_CATEGORY_MAX + 1));
    zephFuzzCheck(end != nullptr);
    const std::string category(out);
    if (!ok) {
        zephFuzzCheck(category.empty());
        return 0;
    }
    const size_t marker = text.find("|LC:");
    if (marker == std::string::npos) {
        zephFuzzCheck(category == (security ? "Security" : "N/A"));
        return 0;
    }
    const std::string name = text.substr(marker + 4, text.find(']', marker + 4) - (marker + 4));
    if (!security) {
        zephFuzzCheck(category == (name.empty() ? "N/A" : name));
    } else if (name.find("Security") != std::string::npos) {
        zephFuzzCheck(category == name);
    } else {
        zephFuzzCheck(category == (name.empty() ? "Security" : name + ",Security"));
    }
    return 0;
}
