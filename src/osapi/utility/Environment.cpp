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
#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "log/common/Log.h"
#include "osapi/concurrency/Semaphore.h"
#include "osapi/memory/Heap.h"
#include "osapi/utility/File_impl.h"
#include "osapi/utility/String.h"
#include "osapi/utility/Time.h"
#include "osapi/utility/Utility_impl.h"

#define UTILITY_TEMPLATE(NAME, ID, TEXT) extern "C" ORXDllVariable const struct ORXLogMessage NAME[1] = {{ID, TEXT}}

UTILITY_TEMPLATE(ORX_OSAPI_UTILITY_LOG_ENV_VAR_NOT_FOUND_s, 0x2021000, "environment variable %s not found\n");
UTILITY_TEMPLATE(ORX_OSAPI_UTILITY_LOG_USING_ENV_VAR_s, 0x2021003, "using environment variable %s\n");
UTILITY_TEMPLATE(ORX_OSAPI_UTILITY_LOG_FILE_NOT_FOUND_s, 0x2021004, "file %s not found\n");
UTILITY_TEMPLATE(ORX_OSAPI_UTILITY_LOG_FILE_TOO_LONG_sd, 0x2021005, "file %s longer than %d item characters\n");
UTILITY_TEMPLATE(ORX_OSAPI_UTILITY_LOG_USING_FILE_s, 0x2021006, "using file %s\n");
UTILITY_TEMPLATE(ORX_OSAPI_UTILITY_LOG_ERROR_FILE_READ_ds, 0x2021007, "error %d reading file %s\n");
UTILITY_TEMPLATE(ORX_OSAPI_UTILITY_LOG_ERROR_FILE_WRITE_ss, 0x2021008, "error writing %s in file %s\n");
UTILITY_TEMPLATE(ORX_OSAPI_UTILITY_LOG_FAILURE_NOT_SUPPORTED, 0x2021009, "operation not supported\n");
UTILITY_TEMPLATE(ORX_OSAPI_UTILITY_LOG_FAILURE_CLOCK_CALIBRATION, 0x202100A, "unable to calibrate real-time clock\n");
UTILITY_TEMPLATE(ORX_OSAPI_UTILITY_LOG_FAILURE_GETHRTIME, 0x202100B, "unable to get hardware time\n");
UTILITY_TEMPLATE(ORX_OSAPI_UTILITY_LOG_NEGATIVE_NOW_xX, 0x202100C, "now {%08x,%08X} < 0\n");
UTILITY_TEMPLATE(ORX_OSAPI_UTILITY_LOG_NORMALIZE_PATH_FAILURE_s, 0x202100E, "!normalize path '%s'\n");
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
    return result == 0 ? scratch : nullptr;
}

/* GNU strerror_r: the text itself, in the buffer or a constant. */
[[maybe_unused]] const char *errorText(const char *result, const char *) noexcept { return result; }

} // namespace

extern "C" {

/* ---- OS error texts -------------------------------------------------------- */

const char *ORXOsapiUtility_getErrorString(char *buffer, size_t size, int32_t errorCode) noexcept
{
    if (buffer == nullptr || size == 0) {
        return kUnknownError;
    }
    const int savedErrno = errno;
    char scratch[kScratchSize];
    scratch[0] = '\0';
    const char *text = errorText(strerror_r(errorCode, scratch, sizeof(scratch)), scratch);
    errno = savedErrno;

    if (text != nullptr && text[0] != '\0') {
        const size_t length = strlen(text);
        if (length < size) {
            memcpy(buffer, text, length + 1);
            return buffer;
        }
        ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_UTILITY, nullptr,
                        __func__, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "OS error message, input buffer too small");
    }
    /* Cut to fit; the result is the constant either way. */
    (void)ORXOsapiUtility_strcpy(buffer, size - 1, kUnknownError);
    return kUnknownError;
}

void ORXOsapiUtility_reportFileErrnoI(const char *methodName, uint32_t levelBits, struct ORXLogMessage logTemplate,
                                      const char *path) noexcept
{
    /* First, before anything else can change it. */
    const int errorCode = errno;
    if ((ORXOsapiLog_g_instrumentationMask & levelBits) != 0 &&
        (ORXOsapiLog_g_submoduleMask & ORX_OSAPI_SUBMODULE_MASK_UTILITY) != 0) {
        char errorString[ORX_OSAPI_UTILITY_ERROR_STRING_SIZE];
        ORXLogMessageParamString_printWithParams(
            ORX_LOG_FORMAT_MASK_ALL, levelBits, ORX_LOG_MODULE_OSAPI, __FILE__, __LINE__, methodName, &logTemplate,
            "%s with error code %d (%s) in %s", path != nullptr ? path : "(null)", errorCode,
            ORXOsapiUtility_getErrorString(errorString, sizeof(errorString), errorCode),
            methodName != nullptr ? methodName : "(null)");
    }
    errno = errorCode;
}

} // extern "C"

/* ---- Environment, paths and process identity ---------------------------------
 *
 * The environment lock serializes this module's reads and writes of the
 * process environment (getenv/setenv are not safe against each other);
 * changes made elsewhere in the process are not covered. The scratch
 * directory of the process is remembered under its own lock so that a
 * second call hands back the same directory after checking it is still a
 * real directory of ours with mode 0700.
 */

#define ENV_LOG(LEVEL, METHOD, TMPL, FORMAT, ...)                                                                      \
    ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, (LEVEL), ORX_OSAPI_SUBMODULE_MASK_UTILITY, nullptr, (METHOD),   \
                    (TMPL), FORMAT, ##__VA_ARGS__)

namespace {

struct ORXOsapiGlobalLock g_environmentLock = ORX_OSAPI_GLOBAL_LOCK_INITIALIZER;
struct ORXOsapiGlobalLock g_scratchLock = ORX_OSAPI_GLOBAL_LOCK_INITIALIZER;
char g_scratchDirectory[ORX_OSAPI_UTILITY_TEMP_DIRECTORY_BUFFER_SIZE];

constexpr size_t kFileBlock = 511;
/* envVarUnset refuses names of this many characters or more: the limit that
 * callers of this interface have always had. */
constexpr size_t kVariableNameMax = 511;
constexpr size_t kExecutablePathMax = 1024;

/* Copies source into buffer of size bytes; a text that does not fit is cut
 * to size - 1 and gives false. */
bool copyCut(char *buffer, size_t size, const char *source) noexcept
{
    if (buffer == nullptr || size == 0) {
        return false;
    }
    const size_t length = strlen(source);
    if (length < size) {
        memcpy(buffer, source, length + 1);
        return true;
    }
    memcpy(buffer, source, size - 1);
    buffer[size - 1] = '\0';
    return false;
}

bool appendCut(char *buffer, size_t size, const char *source) noexcept
{
    const size_t used = strlen(buffer);
    return copyCut(buffer + used, size - used, source);
}

/* The executable's path from /proc; the length, or -1. */
ssize_t selfPath(char *buffer, size_t size) noexcept
{
    if (size == 0) {
        return -1;
    }
    const ssize_t length = readlink("/proc/self/exe", buffer, size - 1);
    if (length < 0) {
        return -1;
    }
    buffer[length] = '\0';
    return length;
}

/* A directory we may reuse: a real directory (no link), ours, mode 0700. */
bool isPrivateDirectory(const char *path) noexcept
{
    struct stat st;
    return lstat(path, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 07777) == 0700;
}

int32_t executableTimestamp(char *buffer, size_t size, bool creation) noexcept
{
    if (buffer == nullptr || size <= 20) {
        return 0;
    }
    char path[kExecutablePathMax];
    if (selfPath(path, sizeof(path)) < 0) {
        return 0;
    }
    struct statx sx;
    if (statx(AT_FDCWD, path, 0, STATX_ATIME | STATX_BTIME | STATX_CTIME, &sx) != 0) {
        return 0;
    }
    int64_t seconds = sx.stx_atime.tv_sec;
    if (creation) {
        seconds = (sx.stx_mask & STATX_BTIME) != 0 ? sx.stx_btime.tv_sec : sx.stx_ctime.tv_sec;
    }
    struct tm calendar;
    if (ORXOsapiUtility_gmtime(seconds, &calendar) == nullptr) {
        return 0;
    }
    const int written =
        snprintf(buffer, size, "%02d-%02d-%d %02d:%02d:%02dZ", calendar.tm_year + 1900, calendar.tm_mon + 1,
                 calendar.tm_mday, calendar.tm_hour, calendar.tm_min, calendar.tm_sec);
    if (written < 0 || (size_t)written >= size) {
        ENV_LOG(ORX_LOG_BIT_ERROR,
                creation ? "ORXOsapiUtility_getCreationTimestamp" : "ORXOsapiUtility_getExecutionTimestamp",
                ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s", "Buffer too small for date string");
        return 0;
    }
    return 1;
}

} // namespace

extern "C" {

/* ---- Environment variables ------------------------------------------------------- */

char *ORXOsapi_envVarGet(const char *envVariableName) noexcept
{
    if (envVariableName == nullptr) {
        ENV_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE, "%s",
                "envVariableName cannot be NULL");
        return nullptr;
    }
    if (ORXOsapi_globalLock(&g_environmentLock) != 0) {
        ENV_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "%s", "Environment lock");
        return nullptr;
    }
    char *result = nullptr;
    const char *value = getenv(envVariableName);
    if (value == nullptr) {
        ENV_LOG(ORX_LOG_BIT_LOCAL, __func__, ORX_LOG_FAILED_TO_FIND_TEMPLATE, "Environment variable %s.\n",
                envVariableName);
    } else {
        const size_t length = strlen(value);
        if (ORXOsapiHeap_allocateString(&result, length)) {
            memcpy(result, value, length + 1);
        } else {
            /* The value may be a secret: its length only. */
            ENV_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                    "string buffer of length=%zu for env of name=\"%s\"", length, envVariableName);
            result = nullptr;
        }
    }
    ORXOsapi_globalUnlock(&g_environmentLock);
    return result;
}

int32_t ORXOsapi_envVarSet(const char *envVariable) noexcept
{
    if (envVariable == nullptr) {
        ENV_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE, "%s",
                "envVariable cannot be NULL");
        return 0;
    }
    const char *equals = strchr(envVariable, '=');
    const size_t nameLength = equals != nullptr ? (size_t)(equals - envVariable) : 0;
    char name[256];
    if (equals == nullptr || nameLength == 0 || nameLength >= sizeof(name)) {
        ENV_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE,
                "Expected \"NAME=VALUE\" with a name of 1 to %zu characters (got %zu characters)", sizeof(name) - 1,
                strlen(envVariable));
        return 0;
    }
    memcpy(name, envVariable, nameLength);
    name[nameLength] = '\0';
    const char *value = equals + 1;
    if (ORXOsapi_globalLock(&g_environmentLock) != 0) {
        ENV_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "%s", "Environment lock");
        return 0;
    }
    /* setenv copies; an empty value removes the variable as the assignment
     * form always has. */
    const int rc = value[0] == '\0' ? unsetenv(name) : setenv(name, value, 1);
    ORXOsapi_globalUnlock(&g_environmentLock);
    if (rc != 0) {
        ENV_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_FAILED_TO_SET_TEMPLATE,
                "Environment variable %s (value of %zu characters)\n", name, strlen(value));
        return 0;
    }
    return 1;
}

int32_t ORXOsapi_envVarUnset(const char *varName) noexcept
{
    if (varName == nullptr) {
        ENV_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE, "%s", "varName cannot be NULL");
        return 0;
    }
    if (strchr(varName, '=') != nullptr) {
        ENV_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE,
                "Expected environment variable with format: \"VAR_NAME\", but got \"%s\" instead.", varName);
        return 0;
    }
    if (strlen(varName) >= kVariableNameMax) {
        ENV_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_INSUFFICIENT_SPACE_FAILURE_TEMPLATE,
                "Variable name \"%s\" too long", varName);
        return 0;
    }
    if (varName[0] == '\0') {
        return 1;
    }
    if (ORXOsapi_globalLock(&g_environmentLock) != 0) {
        ENV_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "%s", "Environment lock");
        return 0;
    }
    const int rc = unsetenv(varName);
    ORXOsapi_globalUnlock(&g_environmentLock);
    if (rc != 0) {
        ENV_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_FAILURE_TEMPLATE, "Failed to unset environment variable %s",
                varName);
        return 0;
    }
    return 1;
}

char *ORXOsapi_envVarOrFileGet(char *buffer, size_t bufferSize, const char *envVariableName, const char *fileName,
                               char separator, char commentCharacter) noexcept
{
    if (buffer == nullptr) {
        ENV_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE, "%s", "buffer cannot be NULL");
        return nullptr;
    }
    if (bufferSize < 1 || bufferSize > ORX_OSAPI_ENV_VAR_OR_FILE_BUFFER_MAX) {
        ENV_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE,
                "bufferSize must be between 1 and %d, got %zu", ORX_OSAPI_ENV_VAR_OR_FILE_BUFFER_MAX, bufferSize);
        return nullptr;
    }
    if (envVariableName == nullptr && fileName == nullptr) {
        ENV_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE, "%s",
                "envVariableName and fileName cannot both be NULL");
        return nullptr;
    }
    FILE *file = fileName != nullptr ? fopen(fileName, "r") : nullptr;
    if (file != nullptr) {
        ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_LOCAL, ORX_OSAPI_SUBMODULE_MASK_UTILITY, nullptr,
                   __func__, ORX_OSAPI_UTILITY_LOG_USING_FILE_s, fileName);
        size_t stored = 0;
        bool inComment = false;
        bool afterSeparator = true;
        bool stop = false;
        char block[kFileBlock];
        while (!stop && !feof(file)) {
            const size_t got = fread(block, 1, sizeof(block), file);
            if (got == 0) {
                if (!feof(file)) {
                    ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_UTILITY,
                               nullptr, __func__, ORX_OSAPI_UTILITY_LOG_ERROR_FILE_READ_ds, ferror(file), fileName);
                }
                break;
            }
            for (size_t i = 0; i < got && !stop; ++i) {
                const char c = block[i];
                if (inComment) {
                    if (c != '\n') {
                        continue;
                    }
                    inComment = false;
                } else if (c == commentCharacter) {
                    inComment = true;
                    continue;
                }
                if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == separator) {
                    if (!afterSeparator) {
                        if (stored < bufferSize - 1) {
                            buffer[stored++] = separator;
                        }
                        afterSeparator = true;
                    }
                    continue;
                }
                if (stored >= bufferSize - 1) {
                    ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_WARNING, ORX_OSAPI_SUBMODULE_MASK_UTILITY,
                               nullptr, __func__, ORX_OSAPI_UTILITY_LOG_FILE_TOO_LONG_sd, fileName,
                               ORX_OSAPI_ENV_VAR_OR_FILE_BUFFER_MAX);
                    stop = true;
                    break;
                }
                buffer[stored++] = c;
                afterSeparator = false;
            }
        }
        if (ferror(file)) {
            ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_UTILITY, nullptr,
                       __func__, ORX_OSAPI_UTILITY_LOG_ERROR_FILE_READ_ds, -1, fileName);
            fclose(file);
            return nullptr;
        }
        if (stored > 0 && afterSeparator && buffer[stored - 1] == separator) {
            --stored;
        }
        buffer[stored] = '\0';
        fclose(file);
        return buffer;
    }
    if (fileName != nullptr) {
        ENV_LOG(ORX_LOG_BIT_LOCAL, __func__, ORX_LOG_FAILED_TO_FIND_TEMPLATE, "File %s.\n", fileName);
    }
    if (envVariableName == nullptr) {
        return nullptr;
    }
    char *value = ORXOsapi_envVarGet(envVariableName);
    if (value == nullptr) {
        if (fileName == nullptr) {
            ENV_LOG(ORX_LOG_BIT_LOCAL, __func__, ORX_LOG_FAILED_TO_FIND_TEMPLATE, "Environment variable %s.\n",
                    envVariableName);
        } else {
            ENV_LOG(ORX_LOG_BIT_LOCAL, __func__, ORX_LOG_FAILED_TO_FIND_TEMPLATE,
                    "File %s and environment variable %s.\n", fileName, envVariableName);
        }
        return nullptr;
    }
    ENV_LOG(ORX_LOG_BIT_LOCAL, __func__, ORX_LOG_USE_OF_TEMPLATE, "Environment variable %s.\n", envVariableName);
    if (strlen(value) >= bufferSize) {
        ENV_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_INSUFFICIENT_SPACE_FAILURE_TEMPLATE,
                "Environment variable %s longer than %zu characters", envVariableName, bufferSize - 1);
    }
    if (!copyCut(buffer, bufferSize, value)) {
        ENV_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s", "environment variable value");
    }
    ORXOsapiHeap_freeString(value);
    return buffer;
}

/* ---- Process identity and paths ------------------------------------------------- */

int32_t ORXOsapiUtility_getUsername(char *buffer, size_t size) noexcept
{
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    struct passwd entry;
    struct passwd *found = nullptr;
    char scratch[1024];
    if (getpwuid_r(geteuid(), &entry, scratch, sizeof(scratch), &found) != 0 || found == nullptr) {
        return 0;
    }
    if (!copyCut(buffer, size, found->pw_name)) {
        ENV_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_FAILED_TO_COPY_TEMPLATE,
                "User name (required space %d, available space %zu)", (int)strlen(found->pw_name) + 1, size);
        return 0;
    }
    return 1;
}

int32_t ORXOsapiUtility_getTarget(char *buffer, size_t size) noexcept
{
    (void)copyCut(buffer, size, "x64Linux-gcc");
    return 1;
}

int32_t ORXOsapiUtility_getSelfFullpath(char *buffer, size_t size) noexcept
{
    if (buffer == nullptr || size == 0 || size > UINT32_MAX) {
        return 0;
    }
    char path[4096];
    if (selfPath(path, sizeof(path)) < 0) {
        return 0;
    }
    (void)copyCut(buffer, size, path);
    return 1;
}

int32_t ORXOsapiUtility_getSelfDirectoryPath(char *buffer, size_t size) noexcept
{
    if (!ORXOsapiUtility_getSelfFullpath(buffer, size)) {
        ENV_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_FAILED_TO_GET_TEMPLATE, "self executable full path");
        (void)copyCut(buffer, size, ".");
        return 0;
    }
    char *slash = strrchr(buffer, '/');
    if (slash != nullptr) {
        slash[1] = '\0';
    }
    return 1;
}

int32_t ORXOsapiUtility_getExecutablePath(char *buffer, uint32_t size) noexcept
{
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    const ssize_t length = selfPath(buffer, size);
    if (length < 0) {
        return 0;
    }
    if ((size_t)length >= (size_t)size - 1) {
        ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_UTILITY, nullptr,
                   __func__, ORX_OSAPI_UTILITY_LOG_FILE_TOO_LONG_sd, buffer, (int)size);
        return 0;
    }
    char *slash = strrchr(buffer, '/');
    if (slash == nullptr) {
        ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_UTILITY, nullptr,
                   __func__, ORX_OSAPI_UTILITY_LOG_USING_FILE_s, buffer);
        return 0;
    }
    slash[1] = '\0';
    return 1;
}

int32_t ORXOsapiUtility_getExecutableName(char *buffer, size_t size, int32_t stripExtension) noexcept
{
    char path[kExecutablePathMax + 1];
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    if (selfPath(path, sizeof(path)) < 0) {
        ENV_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "Executable full path.");
        return 0;
    }
    char *name = strrchr(path, '/');
    if (name == nullptr) {
        ENV_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "Executable name.");
        return 0;
    }
    ++name;
    if (stripExtension) {
        char *dot = strrchr(name, '.');
        if (dot != nullptr) {
            *dot = '\0';
        }
    }
    if (!copyCut(buffer, size, name)) {
        ENV_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_FAILED_TO_COPY_TEMPLATE,
                "Executable name (required space %zu, available space %zu)", strlen(name), size - 1);
        return 0;
    }
    return 1;
}

char *ORXOsapiUtility_getCurrentDirectory(char *buffer, size_t size) noexcept
{
    if (buffer == nullptr || size == 0 || size > UINT32_MAX) {
        return nullptr;
    }
    return getcwd(buffer, size);
}

int32_t ORXOsapiUtility_getExecutionTimestamp(char *buffer, size_t size) noexcept
{
    return executableTimestamp(buffer, size, false);
}

int32_t ORXOsapiUtility_getCreationTimestamp(char *buffer, size_t size) noexcept
{
    return executableTimestamp(buffer, size, true);
}

int32_t ORXOsapiUtility_getFilePath(char *buffer, size_t size, const char *fileName) noexcept
{
    struct stat st;
    if (buffer == nullptr || size == 0 || fileName == nullptr || stat(fileName, &st) != 0) {
        ENV_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_FAILED_TO_FIND_TEMPLATE, "file %s does not exist.",
                fileName != nullptr ? fileName : "(null)");
        return 0;
    }
    char *full = realpath(fileName, nullptr); /* system memory, freed below */
    if (full == nullptr || strlen(full) >= size) {
        char errorText[ORX_OSAPI_UTILITY_ERROR_STRING_SIZE];
        ENV_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_FAILED_TO_GET_TEMPLATE, "file full path: %s.",
                ORXOsapiUtility_getErrorString(errorText, sizeof(errorText), full == nullptr ? errno : ERANGE));
        free(full);
        return 0;
    }
    memcpy(buffer, full, strlen(full) + 1);
    free(full);
    char *slash = strrchr(buffer, '/');
    if (slash != nullptr) {
        slash[1] = '\0';
    } else {
        buffer[0] = '\0';
    }
    return 1;
}

int32_t ORXOsapiUtility_getCmdLine(char *buffer, size_t size) noexcept
{
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    buffer[0] = '\0';
    FILE *file = fopen("/proc/self/cmdline", "rb");
    if (file == nullptr) {
        return 0;
    }
    /* NUL-separated arguments become one blank-separated line. */
    size_t length = 0;
    size_t total = 0;
    int c;
    while ((c = getc(file)) != EOF) {
        ++total;
        if (length < size - 1) {
            buffer[length++] = c == '\0' ? ' ' : (char)c;
        }
    }
    fclose(file);
    if (total > 0 && length == total) {
        --length; /* the final NUL */
        --total;
    } else if (total > 0) {
        --total;
    }
    buffer[length] = '\0';
    if (total > length) {
        ENV_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_FAILED_TO_COPY_TEMPLATE,
                "Command line (required space %zu, available space %zu)", total, size - 1);
        return 0;
    }
    return 1;
}

int32_t ORXOsapiUtility_getHome(char *buffer, size_t size) noexcept
{
    (void)buffer;
    (void)size;
    ENV_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_NOT_SUPPORTED_TEMPLATE, "%s", "ORXOsapiUtility_getHome");
    return 0;
}

int32_t ORXOsapiUtility_getApplicationDataDirectory(char *buffer, size_t size) noexcept
{
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    buffer[0] = '\0';
    char *custom = ORXOsapi_envVarGet("ORX_QUORVAN_USER_HOME");
    if (custom != nullptr) {
        int32_t ok = 1;
        struct stat st;
        if (!copyCut(buffer, size, custom)) {
            /* Environment values stay out of the log: name and length only. */
            ENV_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_FAILED_TO_COPY_TEMPLATE,
                    "Custom application data directory (ORX_QUORVAN_USER_HOME, %zu characters) "
                    "to output buffer.",
                    strlen(custom));
            ok = 0;
        } else if (stat(buffer, &st) != 0 || !S_ISDIR(st.st_mode)) {
            ENV_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_FAILURE_TEMPLATE,
                    "Directory named by ORX_QUORVAN_USER_HOME (%zu characters) does not exist.", strlen(custom));
            ok = 0;
        }
        ORXOsapiHeap_freeString(custom);
        if (!ok) {
            return 0;
        }
    } else {
        char *xdg = ORXOsapi_envVarGet("XDG_DATA_HOME");
        /* A relative XDG_DATA_HOME is invalid and ignored, as the base
         * directory rules say. */
        if (xdg != nullptr && xdg[0] == '/') {
            const bool fits = copyCut(buffer, size, xdg);
            ORXOsapiHeap_freeString(xdg);
            if (!fits) {
                ENV_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_INSUFFICIENT_SPACE_FAILURE_TEMPLATE, "%s",
                        "Local data folder path does not fit.");
                return 0;
            }
        } else {
            if (xdg != nullptr) {
                ORXOsapiHeap_freeString(xdg);
            }
            char *home = ORXOsapi_envVarGet("HOME");
            char fallback[1024];
            const char *base = home;
            if (base == nullptr || base[0] == '\0') {
                struct passwd entry;
                struct passwd *found = nullptr;
                base = getpwuid_r(geteuid(), &entry, fallback, sizeof(fallback), &found) == 0 && found != nullptr
                           ? found->pw_dir
                           : nullptr;
            }
            const bool ok = base != nullptr && copyCut(buffer, size, base) &&
                            appendCut(buffer, size, base[strlen(base) - 1] == '/' ? ".local/share" : "/.local/share");
            if (home != nullptr) {
                ORXOsapiHeap_freeString(home);
            }
            if (!ok) {
                ENV_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "Local data folder");
                return 0;
            }
        }
    }
    const size_t length = strlen(buffer);
    if (length > 0 && buffer[length - 1] != '/' && !appendCut(buffer, size, "/")) {
        ENV_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "%s",
                "Separator to application data directory");
        return 0;
    }
    if (!appendCut(buffer, size, "Orx")) {
        ENV_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "'%s' to application data directory",
                "Orx");
        return 0;
    }
    return 1;
}

int32_t ORXOsapiUtility_normalizePath(char *destination, size_t destinationSize, const char *originalPath) noexcept
{
    enum { kStackMax = 126 };
    if (destination == nullptr || destinationSize == 0 || originalPath == nullptr) {
        return 0;
    }
    const size_t sourceLength = strlen(originalPath);
    if (sourceLength >= destinationSize) {
        ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_UTILITY, nullptr,
                   __func__, ORX_LOG_ANY_FAILURE_s, "originalPath too long");
        return 0;
    }
    destination[0] = '\0';
    if (sourceLength == 0) {
        return 1;
    }
    /* Components as (start, length) into the source; length 0 is the root
     * marker. */
    const char *start[kStackMax];
    size_t length[kStackMax];
    int depth = 0;
    const char *at = originalPath;
    for (;;) {
        const char *end = at;
        while (*end != '\0' && *end != '/' && *end != '\\') {
            ++end;
        }
        const size_t componentLength = (size_t)(end - at);
        bool push = false;
        if (componentLength == 0) {
            push = depth == 0;
        } else if (componentLength == 1 && at[0] == '.') {
            push = depth == 0;
        } else if (componentLength == 2 && at[0] == '.' && at[1] == '.') {
            if (depth == 0) {
                push = true;
            } else if (length[depth - 1] == 0) {
                /* ".." of the root is the root: the path stays absolute. */
            } else if ((length[depth - 1] == 2 && start[depth - 1][0] == '.' && start[depth - 1][1] == '.') ||
                       (depth == 1 && length[0] == 1 && start[0][0] == '.')) {
                push = true;
            } else {
                --depth;
            }
        } else {
            push = true;
        }
        if (push) {
            if (depth >= kStackMax) {
                ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_UTILITY,
                           nullptr, __func__, ORX_LOG_ANY_FAILURE_s, "originalPath too long");
                destination[0] = '\0';
                return 0;
            }
            start[depth] = at;
            length[depth] = componentLength;
            ++depth;
        }
        if (*end == '\0') {
            break;
        }
        at = end + 1;
    }
    size_t used = 0;
    for (int i = 0; i < depth; ++i) {
        if (used + length[i] >= destinationSize) {
            ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_UTILITY,
                            nullptr, __func__, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s", "Path component");
            destination[0] = '\0';
            return 0;
        }
        memcpy(destination + used, start[i], length[i]);
        used += length[i];
        if (i + 1 < depth || length[i] == 0) {
            if (used + 1 >= destinationSize) {
                ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_UTILITY,
                                nullptr, __func__, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s",
                                "Directory separator to normalized path");
                destination[0] = '\0';
                return 0;
            }
            destination[used++] = '/';
        }
    }
    destination[used] = '\0';
    return 1;
}

/* ---- Scratch directory ------------------------------------------------------------ */

int32_t ORXOsapiUtility_createTempDirectory(char *buffer) noexcept
{
    if (buffer == nullptr) {
        return 0;
    }
    if (ORXOsapi_globalLock(&g_scratchLock) != 0) {
        return 0;
    }
    int32_t result = 1;
    if (g_scratchDirectory[0] == '\0' || !isPrivateDirectory(g_scratchDirectory)) {
        const char *root = getenv("TMPDIR");
        if (root == nullptr || root[0] != '/') {
            root = "/tmp";
        }
        char path[ORX_OSAPI_UTILITY_TEMP_DIRECTORY_BUFFER_SIZE];
        const int written = snprintf(path, sizeof(path), "%s/dds_%llu_XXXXXX", root, (unsigned long long)getpid());
        if (written < 0 || (size_t)written >= sizeof(path)) {
            ENV_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_INSUFFICIENT_SPACE_FAILURE_TEMPLATE, "%s", "Path too long");
            result = 0;
        } else if (mkdtemp(path) == nullptr) {
            char errorText[ORX_OSAPI_UTILITY_ERROR_STRING_SIZE];
            const int error = errno;
            ENV_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_OS_FAILURE_TEMPLATE, "mkdtemp() failed with error %#x (%s)",
                    (unsigned)error, ORXOsapiUtility_getErrorString(errorText, sizeof(errorText), error));
            result = 0;
        } else {
            memcpy(g_scratchDirectory, path, (size_t)written + 1);
        }
    }
    if (result) {
        memcpy(buffer, g_scratchDirectory, strlen(g_scratchDirectory) + 1);
    }
    ORXOsapi_globalUnlock(&g_scratchLock);
    return result;
}

int32_t ORXOsapiUtility_deleteDirectory(const char *path) noexcept
{
    if (path == nullptr || strlen(path) >= 288) {
        ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_UTILITY, nullptr,
                   __func__, ORX_LOG_ANY_FAILURE_s, "path too long");
        return 0;
    }
    zeph::osapi::detail::RemoveTreeFailure failure;
    if (!zeph::osapi::detail::removeTree(path, &failure)) {
        char errorText[ORX_OSAPI_UTILITY_ERROR_STRING_SIZE];
        const int error = failure.error;
        ENV_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_OS_FAILURE_TEMPLATE,
                "removing %s failed at '%s' with error %#X (%s)", path, failure.name, (unsigned)error,
                ORXOsapiUtility_getErrorString(errorText, sizeof(errorText), error));
        return 0;
    }
    return 1;
}

} // extern "C"
