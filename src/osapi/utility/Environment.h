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
#include "log/Export.h"

/* The text given for a code the system cannot describe into the buffer. */
#define ORX_OSAPI_UTILITY_UNKNOWN_ERROR_TEXT "Unknown error"
/* Buffer the file-failure reporter uses for the error text. */
#define ORX_OSAPI_UTILITY_ERROR_STRING_SIZE 128

ORX_EXTERN_C_BEGIN

/* Log templates of the OS-layer utility family (module 0x02, family 0x21). */
extern ORXDllVariable const struct ORXLogMessage ORX_OSAPI_UTILITY_LOG_ENV_VAR_NOT_FOUND_s[1];         /* 0x2021000 */
extern ORXDllVariable const struct ORXLogMessage ORX_OSAPI_UTILITY_LOG_USING_ENV_VAR_s[1];             /* 0x2021003 */
extern ORXDllVariable const struct ORXLogMessage ORX_OSAPI_UTILITY_LOG_FILE_NOT_FOUND_s[1];            /* 0x2021004 */
extern ORXDllVariable const struct ORXLogMessage ORX_OSAPI_UTILITY_LOG_FILE_TOO_LONG_sd[1];            /* 0x2021005 */
extern ORXDllVariable const struct ORXLogMessage ORX_OSAPI_UTILITY_LOG_USING_FILE_s[1];                /* 0x2021006 */
extern ORXDllVariable const struct ORXLogMessage ORX_OSAPI_UTILITY_LOG_ERROR_FILE_READ_ds[1];          /* 0x2021007 */
extern ORXDllVariable const struct ORXLogMessage ORX_OSAPI_UTILITY_LOG_ERROR_FILE_WRITE_ss[1];         /* 0x2021008 */
extern ORXDllVariable const struct ORXLogMessage ORX_OSAPI_UTILITY_LOG_FAILURE_NOT_SUPPORTED[1];       /* 0x2021009 */
extern ORXDllVariable const struct ORXLogMessage ORX_OSAPI_UTILITY_LOG_FAILURE_CLOCK_CALIBRATION[1];   /* 0x202100A */
extern ORXDllVariable const struct ORXLogMessage ORX_OSAPI_UTILITY_LOG_FAILURE_GETHRTIME[1];           /* 0x202100B */
extern ORXDllVariable const struct ORXLogMessage ORX_OSAPI_UTILITY_LOG_NEGATIVE_NOW_xX[1];             /* 0x202100C */
extern ORXDllVariable const struct ORXLogMessage ORX_OSAPI_UTILITY_LOG_NORMALIZE_PATH_FAILURE_s[1];    /* 0x202100E */
extern ORXDllVariable const struct ORXLogMessage ORX_OSAPI_UTILITY_LOG_SNPRINTF_GENERAL_FAILURE_dd[1]; /* 0x202100F */
extern ORXDllVariable const struct ORXLogMessage ORX_OSAPI_UTILITY_LOG_SNPRINTF_INT_FAILURE_ddd[1];    /* 0x2021010 */
extern ORXDllVariable const struct ORXLogMessage
    ORX_OSAPI_UTILITY_LOG_SNPRINTF_GUID_PREFIX_FAILURE_dxxxd[1];                              /* 0x2021011 */
extern ORXDllVariable const struct ORXLogMessage ORX_OSAPI_UTILITY_LOG_STRCAT_FAILURE_sds[1]; /* 0x2021012 */

/* ---- OS error texts -------------------------------------------------------- */
/* The system's text for errorCode (an errno value) copied into buffer,
 * returning buffer. A NULL buffer, or a text that cannot be had or does not
 * fit (the buffer then holds "Unknown error" cut to size), gives the
 * constant ORX_OSAPI_UTILITY_UNKNOWN_ERROR_TEXT. */
ORXDllExport const char *ORXOsapiUtility_getErrorString(char *buffer, size_t size, int32_t errorCode) ORX_NOEXCEPT;
/* Logs "<path> with error code <errno> (<text>) in <method>" under the given
 * template (word template such as ORX_LOG_FAILED_TO_OPEN_FILE_TEMPLATE) at
 * levelBits, when the OS layer's masks let it through. errno is read first
 * and left unchanged. */
ORXDllExport void ORXOsapiUtility_reportFileErrnoI(const char *methodName, uint32_t levelBits,
                                                   struct ORXLogMessage logTemplate, const char *path) ORX_NOEXCEPT;

/* ---- Environment variables -------------------------------------------------- */
/* Largest buffer ORXOsapi_envVarOrFileGet accepts. */
#define ORX_OSAPI_ENV_VAR_OR_FILE_BUFFER_MAX 4096
/* Room ORXOsapiUtility_createTempDirectory needs. */
#define ORX_OSAPI_UTILITY_TEMP_DIRECTORY_BUFFER_SIZE 256

/* The value as a new heap string (free with ORXOsapiHeap_freeString), or
 * NULL when unset. */
ORXDllExport char *ORXOsapi_envVarGet(const char *envVariableName) ORX_NOEXCEPT;
/* "NAME=VALUE" sets NAME (copied; the argument may be temporary); "NAME="
 * removes it. */
ORXDllExport int32_t ORXOsapi_envVarSet(const char *envVariable) ORX_NOEXCEPT;
/* A name longer than the environment's name limit is refused (0). */
ORXDllExport int32_t ORXOsapi_envVarUnset(const char *varName) ORX_NOEXCEPT;
/* A setting read from fileName (white space and separators collapsed to one
 * separator, comments from the comment character to the end of the line
 * dropped), else the value of envVariableName as it is. Returns buffer, or
 * NULL. bufferSize is 1 to 4096. */
ORXDllExport char *ORXOsapi_envVarOrFileGet(char *buffer, size_t bufferSize, const char *envVariableName,
                                            const char *fileName, char separator, char commentCharacter) ORX_NOEXCEPT;

/* ---- Process identity and paths ------------------------------------------- */
ORXDllExport int32_t ORXOsapiUtility_getUsername(char *buffer, size_t size) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiUtility_getTarget(char *buffer, size_t size) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiUtility_getSelfFullpath(char *buffer, size_t size) ORX_NOEXCEPT;
/* The executable's directory with its trailing '/'. */
ORXDllExport int32_t ORXOsapiUtility_getSelfDirectoryPath(char *buffer, size_t size) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiUtility_getExecutablePath(char *buffer, uint32_t size) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiUtility_getExecutableName(char *buffer, size_t size, int32_t stripExtension) ORX_NOEXCEPT;
ORXDllExport char *ORXOsapiUtility_getCurrentDirectory(char *buffer, size_t size) ORX_NOEXCEPT;
/* "YYYY-MM-D hh:mm:ssZ" (UTC; the day not zero-padded) of the executable's
 * last access or creation. */
ORXDllExport int32_t ORXOsapiUtility_getExecutionTimestamp(char *buffer, size_t size) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiUtility_getCreationTimestamp(char *buffer, size_t size) ORX_NOEXCEPT;
/* The absolute directory of fileName with its trailing '/'. */
ORXDllExport int32_t ORXOsapiUtility_getFilePath(char *buffer, size_t size, const char *fileName) ORX_NOEXCEPT;
/* The arguments of the process joined by single blanks. */
ORXDllExport int32_t ORXOsapiUtility_getCmdLine(char *buffer, size_t size) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiUtility_getHome(char *buffer, size_t size) ORX_NOEXCEPT;
/* $ORX_QUORVAN_USER_HOME (which must exist), else $XDG_DATA_HOME, else
 * ~/.local/share; followed by "/Orx". Not created here. */
ORXDllExport int32_t ORXOsapiUtility_getApplicationDataDirectory(char *buffer, size_t size) ORX_NOEXCEPT;
/* Removes "." and "name/.." and doubled separators; joins with '/'. A ".."
 * at the root stays at the root ("/../etc" gives "/etc"). */
/* ".." at the root stays at the root ("/../etc" gives "/etc"). */
ORXDllExport int32_t ORXOsapiUtility_normalizePath(char *destination, size_t destinationSize,
                                                   const char *originalPath) ORX_NOEXCEPT;

/* ---- Scratch directory ----------------------------------------------------- */
/* The process's private scratch directory (mode 0700, under $TMPDIR or
 * /tmp), made on the first call and given again while it is still ours.
 * buffer holds at least 256 bytes. */
ORXDllExport int32_t ORXOsapiUtility_createTempDirectory(char *buffer) ORX_NOEXCEPT;
/* Removes the tree at path; symbolic links are removed, never followed. */
ORXDllExport int32_t ORXOsapiUtility_deleteDirectory(const char *path) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* osapi_utility_Environment_h */
