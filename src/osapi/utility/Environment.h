/* The process environment as the OS layer sees it, and the text of OS error
 * codes.
 *
 * ORXOsapiUtility_getErrorString and ORXOsapiUtility_reportFileErrnoI are
 * used on the failure paths of nearly every OS-layer module. Error codes
 * are errno values.
 */
#ifndef osapi_utility_Environment_h
#define osapi_utility_Environment_h

#include <stddef.h>
#include <stdint.h>

#include "log/common/Log.h"
#include "osapi/Export.h"

/* The text given for a code the system cannot describe into the buffer. */
#define ORX_OSAPI_UTILITY_UNKNOWN_ERROR_TEXT "Unknown error"
/* Buffer the file-failure reporter uses for the error text. */
#define ORX_OSAPI_UTILITY_ERROR_STRING_SIZE 128

ORX_EXTERN_C_BEGIN

/* Log templates of the OS-layer utility family (module 0x02, family 0x21). */
extern ORXDllVariable const struct ORXLogMessage ORX_OSAPI_UTILITY_LOG_ENV_VAR_NOT_FOUND_s[1]; /* 0x2021000 */
extern ORXDllVariable const struct ORXLogMessage ORX_OSAPI_UTILITY_LOG_USING_ENV_VAR_s[1]; /* 0x2021003 */
extern ORXDllVariable const struct ORXLogMessage ORX_OSAPI_UTILITY_LOG_FILE_NOT_FOUND_s[1]; /* 0x2021004 */
extern ORXDllVariable const struct ORXLogMessage ORX_OSAPI_UTILITY_LOG_FILE_TOO_LONG_sd[1]; /* 0x2021005 */
extern ORXDllVariable const struct ORXLogMessage ORX_OSAPI_UTILITY_LOG_USING_FILE_s[1]; /* 0x2021006 */
extern ORXDllVariable const struct ORXLogMessage ORX_OSAPI_UTILITY_LOG_ERROR_FILE_READ_ds[1]; /* 0x2021007 */
extern ORXDllVariable const struct ORXLogMessage ORX_OSAPI_UTILITY_LOG_ERROR_FILE_WRITE_ss[1]; /* 0x2021008 */
extern ORXDllVariable const struct ORXLogMessage ORX_OSAPI_UTILITY_LOG_FAILURE_NOT_SUPPORTED[1]; /* 0x2021009 */
extern ORXDllVariable const struct ORXLogMessage ORX_OSAPI_UTILITY_LOG_FAILURE_CLOCK_CALIBRATION[1]; /* 0x202100A */
extern ORXDllVariable const struct ORXLogMessage ORX_OSAPI_UTILITY_LOG_FAILURE_GETHRTIME[1]; /* 0x202100B */
extern ORXDllVariable const struct ORXLogMessage ORX_OSAPI_UTILITY_LOG_NEGATIVE_NOW_xX[1]; /* 0x202100C */
extern ORXDllVariable const struct ORXLogMessage ORX_OSAPI_UTILITY_LOG_NORMALIZE_PATH_FAILURE_s[1]; /* 0x202100E */
extern ORXDllVariable const struct ORXLogMessage ORX_OSAPI_UTILITY_LOG_SNPRINTF_GENERAL_FAILURE_dd[1]; /* 0x202100F */
extern ORXDllVariable const struct ORXLogMessage ORX_OSAPI_UTILITY_LOG_SNPRINTF_INT_FAILURE_ddd[1]; /* 0x2021010 */
extern ORXDllVariable const struct ORXLogMessage ORX_OSAPI_UTILITY_LOG_SNPRINTF_GUID_PREFIX_FAILURE_dxxxd[1]; /* 0x2021011 */
extern ORXDllVariable const struct ORXLogMessage ORX_OSAPI_UTILITY_LOG_STRCAT_FAILURE_sds[1]; /* 0x2021012 */

/* ---- OS error texts -------------------------------------------------------- */
/* The system's text for errorCode (an errno value) copied into buffer,
 * returning buffer. A NULL buffer, or a text that cannot be had or does not
 * fit (the buffer then holds "Unknown error" cut to size), gives the
 * constant ORX_OSAPI_UTILITY_UNKNOWN_ERROR_TEXT. */
ORXDllExport const char *ORXOsapiUtility_getErrorString(char *buffer, size_t size,
                                                        int32_t errorCode) ORX_NOEXCEPT;
/* Logs "<path> with error code <errno> (<text>) in <method>" under the given
 * template (word template such as ORX_LOG_FAILED_TO_OPEN_FILE_TEMPLATE) at
 * levelBits, when the OS layer's masks let it through. errno is read first
 * and left unchanged. */
ORXDllExport void ORXOsapiUtility_reportFileErrnoI(const char *methodName, uint32_t levelBits,
                                                   struct ORXLogMessage logTemplate,
                                                   const char *path) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* osapi_utility_Environment_h */
