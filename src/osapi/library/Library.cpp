/* Shared libraries loaded at run time: name composition, dlopen, dlsym, dlclose.
 *
 * No state of its own: the dynamic loader counts opens and closes, so
 * opening a library twice needs two closes. Any thread may open, look up
 * and close; the loader serializes loads.
 *
 * Where libraries are looked for: a composed name with a directory must be
 * absolute, and a bare name goes to the loader's standard search
 * (LD_LIBRARY_PATH, the run path, the system cache and directories). That
 * search never includes the current directory, except through an empty or
 * relative LD_LIBRARY_PATH entry; a library that such an entry would supply
 * is refused, so that a file dropped in the working directory is never
 * loaded in place of the intended one.
 */
#include "osapi/library/Library.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "log/common/Log.h"
#include "osapi/OsapiLog.h"
#include "osapi/utility/String.h"

const struct ORXLogMessage ORX_OSAPI_LIBRARY_LOG_FAILURE_NOT_SUPPORTED[1] = {{0x202A000, "operation not supported\n"}};
const struct ORXLogMessage ORX_OSAPI_LIBRARY_LOG_FAILURE_OPEN_LIBRARY_s[1] = {{0x202A001, "!open library=%s\n"}};
const struct ORXLogMessage ORX_OSAPI_LIBRARY_LOG_FAILURE_OPEN_LIBRARY_ss[1] = {{0x202A002, "!open library=%s: %s\n"}};
const struct ORXLogMessage ORX_OSAPI_LIBRARY_LOG_FAILURE_MODE_NOT_SUPPORTED_s[1] = {
    {0x202A003, "the mode %s is not supported for this architecture\n"}};
const struct ORXLogMessage ORX_OSAPI_LIBRARY_LOG_FAILURE_CLOSE_LIBRARY[1] = {{0x202A004, "!close ibrary\n"}};
const struct ORXLogMessage ORX_OSAPI_LIBRARY_LOG_FAILURE_GET_SYMBOL_s[1] = {{0x202A005, "!get symbol=%s\n"}};
const struct ORXLogMessage ORX_OSAPI_LIBRARY_LOG_SYMBOL_NOT_FOUND_ss[1] = {
    {0x202A006, "symbol=%s not found in library=%s\n"}};
const struct ORXLogMessage ORX_OSAPI_LIBRARY_LOG_EXTENSION_SPECIFIED_s[1] = {
    {0x202A007, "library %s, extension specified by user. Consider removing extension to "
                "prevent library mismatches (release vs. debug)\n"}};

namespace {

constexpr const char LIBRARY_PREFIX[] = "lib";
constexpr const char LIBRARY_EXTENSION[] = ".so";
constexpr size_t PREFIX_LENGTH = sizeof(LIBRARY_PREFIX) - 1;
constexpr size_t EXTENSION_LENGTH = sizeof(LIBRARY_EXTENSION) - 1;

/* A base name that already names a shared object: "x.so" or "x.so.1.2". */
bool hasSharedObjectExtension(const char *baseName)
{
    for (const char *p = strstr(baseName, LIBRARY_EXTENSION); p != nullptr; p = strstr(p + 1, LIBRARY_EXTENSION)) {
        const char after = p[EXTENSION_LENGTH];
        if (after == '\0' || after == '.') {
            return true;
        }
    }
    return false;
}

/* Whether an empty or relative LD_LIBRARY_PATH entry (resolved against the
 * current directory) holds fileName; if so its path goes to hit. The loader
 * reads the variable at process start; reading it now is what a caller can
 * see and matches unless the process changed it since. */
bool relativeSearchHit(const char *fileName, char *hit, size_t hitSize)
{
    const char *path = getenv("LD_LIBRARY_PATH");
    if (path == nullptr) {
        return false;
    }
    const char *p = path;
    for (;;) {
        const char *end = p;
        while (*end != '\0' && *end != ':' && *end != ';') {
            ++end;
        }
        const int entryLength = (int)(end - p);
        if (entryLength == 0 || p[0] != '/') {
            const int written = entryLength == 0 ? snprintf(hit, hitSize, "./%s", fileName)
                                                 : snprintf(hit, hitSize, "%.*s/%s", entryLength, p, fileName);
            /* A candidate too long to name cannot be opened by the loader either. */
            if (written > 0 && (size_t)written < hitSize && access(hit, F_OK) == 0) {
                return true;
            }
        }
        if (*end == '\0') {
            break;
        }
        p = end + 1;
    }
    return false;
}

/* The composition, with its messages only when logFailures is set (so that
 * a silent open stays silent). Lengths are checked before each copy, so the
 * string helpers never have to cut (and log) themselves. */
int32_t composeName(char *buffer, size_t bufferSize, const char *libraryName, bool logFailures)
{
    static const char *const METHOD_NAME = "ORXOsapiLibrary_getFullSharedLibraryName";
#define COMPOSE_FAILURE(TMPL, ...)                                                                                     \
    do {                                                                                                               \
        if (logFailures) {                                                                                             \
            ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_LIBRARY,    \
                            nullptr, METHOD_NAME, TMPL, __VA_ARGS__);                                                  \
        }                                                                                                              \
    } while (0)

    const size_t n = libraryName != nullptr ? strlen(libraryName) : 0;
    if (n == 0 || n > 2147483647u) {
        COMPOSE_FAILURE(ORX_LOG_FAILURE_TEMPLATE, "libraryNameLength = %zu is out of range. Range: [%d, %d].\n", n, 1,
                        2147483647);
        return 0;
    }
    const char *lastSeparator = strrchr(libraryName, '/');
    if (lastSeparator != nullptr && lastSeparator[1] == '\0') {
        COMPOSE_FAILURE(ORX_LOG_FAILURE_TEMPLATE, "invalid library name: %s", libraryName);
        return 0;
    }
    const size_t room = bufferSize > 0 ? bufferSize - 1 : 0;
    if (buffer == nullptr || n > room || ORXOsapiUtility_strcpy(buffer, room, libraryName) == nullptr) {
        COMPOSE_FAILURE(ORX_LOG_FAILED_TO_COPY_TEMPLATE, "Whole library name. Available space %zu < %zu\n", room, n);
        return 0;
    }
    const size_t directoryLength = lastSeparator != nullptr ? (size_t)(lastSeparator - libraryName) + 1 : 0;
    const char *baseName = libraryName + directoryLength;
    if (hasSharedObjectExtension(baseName)) {
        if (logFailures) {
            ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_WARNING, ORX_OSAPI_SUBMODULE_MASK_LIBRARY,
                       nullptr, METHOD_NAME, ORX_OSAPI_LIBRARY_LOG_EXTENSION_SPECIFIED_s, libraryName);
        }
        return 1;
    }
    buffer[directoryLength] = '\0';
    if (n + PREFIX_LENGTH > room || ORXOsapiUtility_strcat(buffer, room, LIBRARY_PREFIX) == nullptr ||
        ORXOsapiUtility_strcat(buffer, room, baseName) == nullptr) {
        COMPOSE_FAILURE(ORX_LOG_FAILED_TO_ADD_TEMPLATE, "LIbrary base name. Available space %zu < %zu\n", room,
                        n + PREFIX_LENGTH);
        return 0;
    }
    if (n + PREFIX_LENGTH + EXTENSION_LENGTH > room ||
        ORXOsapiUtility_strcat(buffer, room, LIBRARY_EXTENSION) == nullptr) {
        COMPOSE_FAILURE(ORX_LOG_FAILED_TO_ADD_TEMPLATE, "Dylib file extension. Available space %zu < %zu\n", room,
                        n + PREFIX_LENGTH + EXTENSION_LENGTH);
        return 0;
    }
    return 1;
#undef COMPOSE_FAILURE
}

} // namespace

int32_t ORXOsapiLibrary_getFullSharedLibraryName(char *buffer, size_t bufferSize, const char *libraryName,
                                                 int32_t useDebugModifier) ORX_NOEXCEPT
{
    (void)useDebugModifier; /* no debug-build naming on this platform */
    return composeName(buffer, bufferSize, libraryName, true);
}

ORXOsapiLibraryHandle ORXOsapiLibrary_openEx(const char *libraryName, int32_t mode, int32_t useDebugModifier,
                                             int32_t logFailures) ORX_NOEXCEPT
{
    static const char *const METHOD_NAME = "ORXOsapiLibrary_openEx";
    char fileName[ORX_OSAPI_LIBRARY_NAME_BUFFER_SIZE];
    (void)useDebugModifier; /* no debug-build naming on this platform */
    if (!composeName(fileName, sizeof(fileName), libraryName, logFailures != 0)) {
        if (logFailures) {
            ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_LIBRARY,
                            nullptr, METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE, "full shared library name");
        }
        return nullptr;
    }

    if (strchr(fileName, '/') != nullptr) {
        /* dlopen resolves a relative directory against the working directory. */
        if (fileName[0] != '/') {
            if (logFailures) {
                ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_LIBRARY,
                                nullptr, METHOD_NAME, ORX_LOG_FAILED_TO_OPEN_FILE_TEMPLATE,
                                "library=%s. A library directory must be an absolute path.", fileName);
            }
            return nullptr;
        }
    } else {
        char hit[PATH_MAX];
        if (relativeSearchHit(fileName, hit, sizeof(hit))) {
            if (logFailures) {
                ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_LIBRARY,
                                nullptr, METHOD_NAME, ORX_LOG_FAILED_TO_OPEN_FILE_TEMPLATE,
                                "library=%s. It would be loaded from %s through an empty or "
                                "relative %s entry.",
                                fileName, hit, "LD_LIBRARY_PATH");
            }
            return nullptr;
        }
    }

    const int flags = (mode == ORX_OSAPI_LIBRARY_RTLD_LAZY ? RTLD_LAZY : RTLD_NOW) | RTLD_LOCAL;
    void *handle = dlopen(fileName, flags);
    if (handle == nullptr && logFailures) {
        const char *reason = dlerror();
        ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_LIBRARY, nullptr,
                        METHOD_NAME, ORX_LOG_FAILED_TO_OPEN_FILE_TEMPLATE,
                        "library=%s. Make sure the library and its dependencies are in your %s "
                        "environment variable.",
                        fileName, "LD_LIBRARY_PATH");
        ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_LIBRARY, nullptr,
                   METHOD_NAME, ORX_OSAPI_LIBRARY_LOG_FAILURE_OPEN_LIBRARY_ss, fileName,
                   reason != nullptr ? reason : "unknown reason");
    }
    return handle;
}

ORXOsapiLibraryHandle ORXOsapiLibrary_open(const char *libraryName, int32_t mode) ORX_NOEXCEPT
{
    return ORXOsapiLibrary_openEx(libraryName, mode, 1, 1);
}

ORXOsapiLibraryHandle ORXOsapiLibrary_openNoDebugModifier(const char *libraryName, int32_t mode) ORX_NOEXCEPT
{
    return ORXOsapiLibrary_openEx(libraryName, mode, 0, 1);
}

void *ORXOsapiLibrary_getSymbolAddress(ORXOsapiLibraryHandle handle, const char *symbolName) ORX_NOEXCEPT
{
    static const char *const METHOD_NAME = "ORXOsapiLibrary_getSymbolAddress";
    void *address = nullptr;
    /* dlsym(NULL, ...) would search the whole process (RTLD_DEFAULT); a
     * caller without a handle gets nothing instead. */
    if (handle != nullptr && symbolName != nullptr) {
        (void)dlerror();
        address = dlsym(handle, symbolName);
    }
    if (address == nullptr) {
        ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_LIBRARY, nullptr,
                   METHOD_NAME, ORX_OSAPI_LIBRARY_LOG_FAILURE_GET_SYMBOL_s,
                   symbolName != nullptr ? symbolName : "(null)");
    }
    return address;
}

int32_t ORXOsapiLibrary_close(ORXOsapiLibraryHandle handle) ORX_NOEXCEPT
{
    static const char *const METHOD_NAME = "ORXOsapiLibrary_close";
    /* glibc's dlclose dereferences the handle, so null is refused here. */
    if (handle == nullptr || dlclose(handle) != 0) {
        ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, ORX_OSAPI_SUBMODULE_MASK_LIBRARY, nullptr,
                   METHOD_NAME, ORX_OSAPI_LIBRARY_LOG_FAILURE_CLOSE_LIBRARY);
        return 1;
    }
    return 0;
}

int32_t ORXOsapiLibrary_isDynamicLibraryLoadingSupported(void) ORX_NOEXCEPT { return 1; }

int32_t ORXOsapiLibrary_isSharedLibrary(void) ORX_NOEXCEPT { return 1; }

namespace {

bool trustedOwner(const struct stat &st) noexcept { return st.st_uid == 0 || st.st_uid == geteuid(); }

} // namespace

int32_t ORXOsapiLibrary_isTrustedPath(const char *path) ORX_NOEXCEPT
{
    if (path == nullptr || path[0] != '/') {
        return 0;
    }
    char resolved[PATH_MAX];
    if (realpath(path, resolved) == nullptr) {
        return 0;
    }
    struct stat st;
    if (stat(resolved, &st) != 0 || !S_ISREG(st.st_mode) || !trustedOwner(st) || (st.st_mode & 022) != 0) {
        return 0;
    }
    /* Every directory from the file's own up to the root. */
    for (char *slash = strrchr(resolved, '/'); slash != nullptr; slash = strrchr(resolved, '/')) {
        if (slash == resolved) {
            resolved[1] = '\0';
        } else {
            *slash = '\0';
        }
        if (stat(resolved, &st) != 0 || !S_ISDIR(st.st_mode) || !trustedOwner(st)) {
            return 0;
        }
        if ((st.st_mode & 022) != 0 && (st.st_mode & S_ISVTX) == 0) {
            return 0;
        }
        if (slash == resolved) {
            break;
        }
    }
    return 1;
}
