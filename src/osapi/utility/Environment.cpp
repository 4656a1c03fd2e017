/* The process environment as the OS layer sees it, and the text of OS error
 * codes.
 *
 * Error texts come from strerror_r. glibc offers two forms of it: the GNU
 * one (returns the text, which may be a constant and not the buffer) under
 * _GNU_SOURCE, which g++ always defines, and the XSI one (returns 0 or an
 * error number, text in the buffer). An overload on the return type picks
 * the right reading, so the code is correct under either.
 */
#include "osapi/utility/Environment.h"

#include <errno.h>
#include <string.h>

#include "log/common/Log.h"
#include "osapi/utility/String.h"
#include "osapi/utility/Utility_impl.h"

#define UTILITY_TEMPLATE(NAME, ID, TEXT) \
    extern "C" ORXDllVariable const struct ORXLogMessage NAME[1] = {{ID, TEXT}}

UTILITY_TEMPLATE(ORX_OSAPI_UTILITY_LOG_ENV_VAR_NOT_FOUND_s, 0x2021000,
                 "environment variable %s not found\n");
UTILITY_TEMPLATE(ORX_OSAPI_UTILITY_LOG_USING_ENV_VAR_s, 0x2021003,
                 "using environment variable %s\n");
UTILITY_TEMPLATE(ORX_OSAPI_UTILITY_LOG_FILE_NOT_FOUND_s, 0x2021004, "file %s not found\n");
UTILITY_TEMPLATE(ORX_OSAPI_UTILITY_LOG_FILE_TOO_LONG_sd, 0x2021005,
                 "file %s longer than %d item characters\n");
UTILITY_TEMPLATE(ORX_OSAPI_UTILITY_LOG_USING_FILE_s, 0x2021006, "using file %s\n");
UTILITY_TEMPLATE(ORX_OSAPI_UTILITY_LOG_ERROR_FILE_READ_ds, 0x2021007, "error %d reading file %s\n");
UTILITY_TEMPLATE(ORX_OSAPI_UTILITY_LOG_ERROR_FILE_WRITE_ss, 0x2021008,
                 "error writing %s in file %s\n");
UTILITY_TEMPLATE(ORX_OSAPI_UTILITY_LOG_FAILURE_NOT_SUPPORTED, 0x2021009, "operation not supported\n");
UTILITY_TEMPLATE(ORX_OSAPI_UTILITY_LOG_FAILURE_CLOCK_CALIBRATION, 0x202100A,
                 "unable to calibrate real-time clock\n");
UTILITY_TEMPLATE(ORX_OSAPI_UTILITY_LOG_FAILURE_GETHRTIME, 0x202100B, "unable to get hardware time\n");
UTILITY_TEMPLATE(ORX_OSAPI_UTILITY_LOG_NEGATIVE_NOW_xX, 0x202100C, "now {%08x,%08X} < 0\n");
UTILITY_TEMPLATE(ORX_OSAPI_UTILITY_LOG_NORMALIZE_PATH_FAILURE_s, 0x202100E,
                 "!normalize path '%s'\n");
UTILITY_TEMPLATE(ORX_OSAPI_UTILITY_LOG_SNPRINTF_GENERAL_FAILURE_dd, 0x202100F,
                 "snprintf(max size %d) failed with return value %d\n");
UTILITY_TEMPLATE(ORX_OSAPI_UTILITY_LOG_SNPRINTF_INT_FAILURE_ddd, 0x2021010,
                 "snprintf(max size %d, int value %d) failed with return value %d\n");
UTILITY_TEMPLATE(ORX_OSAPI_UTILITY_LOG_SNPRINTF_GUID_PREFIX_FAILURE_dxxxd, 0x2021011,
                 "snprintf(max size %d, guid prefix value %x,%x,%x) failed with return value %d\n");
UTILITY_TEMPLATE(ORX_OSAPI_UTILITY_LOG_STRCAT_FAILURE_sds, 0x2021012,
                 "strcat(dest %s, max size %d, src %s) returned NULL\n");

namespace {

constexpr const char kUnknownError[] = ORX_OSAPI_UTILITY_UNKNOWN_ERROR_TEXT;

/* Large enough for every message glibc has. */
constexpr size_t kScratchSize = 256;

/* XSI strerror_r: 0 and the text in the buffer, or an error number. */
[[maybe_unused]] const char *errorText(int result, const char *scratch) noexcept
{
    return result == 0 ? scratch : NULL;
}

/* GNU strerror_r: the text itself, in the buffer or a constant. */
[[maybe_unused]] const char *errorText(const char *result, const char *) noexcept
{
    return result;
}

} // namespace

extern "C" {

/* ---- OS error texts -------------------------------------------------------- */

const char *ORXOsapiUtility_getErrorString(char *buffer, size_t size, int32_t errorCode) noexcept
{
    if (buffer == NULL || size == 0) {
        return kUnknownError;
    }
    const int savedErrno = errno;
    char scratch[kScratchSize];
    scratch[0] = '\0';
    const char *text = errorText(strerror_r(errorCode, scratch, sizeof(scratch)), scratch);
    errno = savedErrno;

    if (text != NULL && text[0] != '\0') {
        const size_t length = strlen(text);
        if (length < size) {
            memcpy(buffer, text, length + 1);
            return buffer;
        }
        ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR,
                        ORX_OSAPI_SUBMODULE_MASK_UTILITY, NULL, __func__,
                        ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                        "OS error message, input buffer too small");
    }
    /* Cut to fit; the result is the constant either way. */
    (void)ORXOsapiUtility_strcpy(buffer, size - 1, kUnknownError);
    return kUnknownError;
}

void ORXOsapiUtility_reportFileErrnoI(const char *methodName, uint32_t levelBits,
                                      struct ORXLogMessage logTemplate, const char *path) noexcept
{
    /* First, before anything else can change it. */
    const int errorCode = errno;
    if ((ORXOsapiLog_g_instrumentationMask & levelBits) != 0 &&
        (ORXOsapiLog_g_submoduleMask & ORX_OSAPI_SUBMODULE_MASK_UTILITY) != 0) {
        char errorString[ORX_OSAPI_UTILITY_ERROR_STRING_SIZE];
        ORXLogMessageParamString_printWithParams(
            ORX_LOG_FORMAT_MASK_ALL, levelBits, ORX_LOG_MODULE_OSAPI, __FILE__, __LINE__,
            methodName, &logTemplate, "%s with error code %d (%s) in %s",
            path != NULL ? path : "(null)", errorCode,
            ORXOsapiUtility_getErrorString(errorString, sizeof(errorString), errorCode),
            methodName != NULL ? methodName : "(null)");
    }
    errno = errorCode;
}

} // extern "C"
