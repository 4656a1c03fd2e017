/* Run-time loading of shared libraries by a platform-neutral name.
 *
 * Callers name a library without prefix or extension, optionally with an
 * absolute directory ("odbc", "/opt/x/lib/orxsqlite"); on Linux the name
 * becomes "libNAME.so" in the same directory and is loaded with dlopen.
 * The module keeps no state; the loader counts opens and closes.
 */
#ifndef osapi_library_Library_h
#define osapi_library_Library_h

#include <stddef.h>
#include <stdint.h>

#include "log/Export.h"

#include "log/common/Log.h" /* the ORXLogMessage templates below */

/* Open modes: 1 binds symbols lazily; every other value (callers pass 2)
 * binds them all at load. */
#define ORX_OSAPI_LIBRARY_RTLD_LAZY 1
#define ORX_OSAPI_LIBRARY_RTLD_NOW 2

/* Longest composed file name, terminator included. */
#define ORX_OSAPI_LIBRARY_NAME_BUFFER_SIZE 512

ORX_EXTERN_C_BEGIN

/* An opaque loaded-library handle; null means not loaded. */
typedef void *ORXOsapiLibraryHandle;

extern ORXDllVariable const struct ORXLogMessage ORX_OSAPI_LIBRARY_LOG_FAILURE_NOT_SUPPORTED[1];
extern ORXDllVariable const struct ORXLogMessage ORX_OSAPI_LIBRARY_LOG_FAILURE_OPEN_LIBRARY_s[1];
extern ORXDllVariable const struct ORXLogMessage ORX_OSAPI_LIBRARY_LOG_FAILURE_OPEN_LIBRARY_ss[1];
extern ORXDllVariable const struct ORXLogMessage ORX_OSAPI_LIBRARY_LOG_FAILURE_MODE_NOT_SUPPORTED_s[1];
extern ORXDllVariable const struct ORXLogMessage ORX_OSAPI_LIBRARY_LOG_FAILURE_CLOSE_LIBRARY[1];
extern ORXDllVariable const struct ORXLogMessage ORX_OSAPI_LIBRARY_LOG_FAILURE_GET_SYMBOL_s[1];
extern ORXDllVariable const struct ORXLogMessage ORX_OSAPI_LIBRARY_LOG_SYMBOL_NOT_FOUND_ss[1];
extern ORXDllVariable const struct ORXLogMessage ORX_OSAPI_LIBRARY_LOG_EXTENSION_SPECIFIED_s[1];

/* Writes the platform file name of libraryName into buffer (1/0). The debug
 * modifier has no effect on this platform. */
ORXDllExport int32_t ORXOsapiLibrary_getFullSharedLibraryName(char *buffer, size_t bufferSize, const char *libraryName,
                                                              int32_t useDebugModifier) ORX_NOEXCEPT;
/* Libraries are never loaded from the current directory: a name with a
 * folder part must be absolute, and a library that an empty or relative
 * LD_LIBRARY_PATH entry would supply is refused (null). */
ORXDllExport ORXOsapiLibraryHandle ORXOsapiLibrary_openEx(const char *libraryName, int32_t mode,
                                                          int32_t useDebugModifier, int32_t logFailures) ORX_NOEXCEPT;
ORXDllExport ORXOsapiLibraryHandle ORXOsapiLibrary_open(const char *libraryName, int32_t mode) ORX_NOEXCEPT;
ORXDllExport ORXOsapiLibraryHandle ORXOsapiLibrary_openNoDebugModifier(const char *libraryName,
                                                                       int32_t mode) ORX_NOEXCEPT;
ORXDllExport void *ORXOsapiLibrary_getSymbolAddress(ORXOsapiLibraryHandle handle, const char *symbolName) ORX_NOEXCEPT;
/* 0 when the library was released, 1 when the loader refused (note the sense). */
ORXDllExport int32_t ORXOsapiLibrary_close(ORXOsapiLibraryHandle handle) ORX_NOEXCEPT;
/* 1 when path names a library file that only root or the effective user can
 * have placed: an absolute path whose resolved file is a regular file owned by
 * root or the user and not writable by group or others, in a directory chain
 * (from / down) of directories owned by root or the user, none writable by
 * group or others unless it has the sticky bit. No message. */
ORXDllExport int32_t ORXOsapiLibrary_isTrustedPath(const char *path) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiLibrary_isDynamicLibraryLoadingSupported(void) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiLibrary_isSharedLibrary(void) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* osapi_library_Library_h */
