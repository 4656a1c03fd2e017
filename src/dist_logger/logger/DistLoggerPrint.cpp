/* The logger's print routine, its level table and its version. */
#include <stdio.h>
#include <string.h>

#include "dist_logger/logger/DistLogger.h"

namespace zeph::dist_logger::detail {
namespace {

// Prints a diagnostic as label, context and text on standard output, and answers queries for level
// numbers and the version. The print turns down null arguments and empty text first, then picks
// the label and flushes, so the line has left the stdio buffer when the call returns. No logger
// object or lock is involved, so it works while no logger runs.
constexpr const char *PRINT = "ORX_DL_DistLogger_printMessage";

/* The label of a level, copied into the buffer of 14 characters the
 * print uses. */
const char *labelOf(int32_t level)
{
    // The match is exact, not by range: 600 gives "DL Info", but 650 gives "DL Silent".
    switch (level) {
    case ORX_DL_LEVEL_FATAL: return "DL Fatal";
    case ORX_DL_LEVEL_SEVERE: return "DL Severe";
    case ORX_DL_LEVEL_ERROR: return "DL Error";
    case ORX_DL_LEVEL_WARNING: return "DL Warning";
    case ORX_DL_LEVEL_NOTICE: return "DL Notice";
    case ORX_DL_LEVEL_INFO: return "DL Info";
    case ORX_DL_LEVEL_DEBUG: return "DL Debug";
    case ORX_DL_LEVEL_TRACE: return "DL Trace";
    default: return "DL Silent";
    }
}

// The same four numbers appear in BUILD_VERSION, so both change together. Callers get a pointer to
// this static array and must not free it.
const uint8_t VERSION[4] = {7, 7, 0, 1};
constexpr const char *BUILD_VERSION = "ORXDISTRIBUTEDLOGC_BUILD_7.7.0.1_20260803T000000Z_ORX_REL";

} // namespace
} // namespace zeph::dist_logger::detail

using namespace zeph::dist_logger::detail;

extern "C" {

int32_t ORX_DL_DistLogger_printMessage(const char *text, const char *context, int32_t level) noexcept
{
    if (text == nullptr || context == nullptr) {
        printf("DL Error: %s: String passed as parameter is NULL.\n", PRINT);
        (void)fflush(stdout);
        return 4;
    }
    if (text[0] == '\0') {
        printf("DL Error: %s: Message to print is empty.\n", PRINT);
        (void)fflush(stdout);
        return 3;
    }
    char label[14];
    (void)snprintf(label, sizeof(label), "%s", labelOf(level));
    const size_t n = strlen(text);
    // The text is known to be non-empty here, so n - 1 is a valid index. A newline is added only
    // when the text lacks one: "started" and "started\n" print the same line.
    printf(text[n - 1] == '\n' ? "%s: %s: %s" : "%s: %s: %s\n", label, context, text);
    (void)fflush(stdout);
    return 0;
}

int32_t ORX_DL_DistLogger_get_fatal_log_level(void) noexcept { return ORX_DL_LEVEL_FATAL; }
int32_t ORX_DL_DistLogger_get_error_log_level(void) noexcept { return ORX_DL_LEVEL_ERROR; }
int32_t ORX_DL_DistLogger_get_warning_log_level(void) noexcept { return ORX_DL_LEVEL_WARNING; }
int32_t ORX_DL_DistLogger_get_notice_log_level(void) noexcept { return ORX_DL_LEVEL_NOTICE; }
int32_t ORX_DL_DistLogger_get_info_log_level(void) noexcept { return ORX_DL_LEVEL_INFO; }
int32_t ORX_DL_DistLogger_get_debug_log_level(void) noexcept { return ORX_DL_LEVEL_DEBUG; }

const char *ORX_DL_DistLogger_get_api_build_version(void) noexcept { return BUILD_VERSION; }
const char *ORX_DL_DistLogger_get_api_version_string(void) noexcept { return BUILD_VERSION; }
const uint8_t *ORX_DL_DistLogger_get_version(void) noexcept { return VERSION; }

} // extern "C"
