/* An exclusive lock on a whole file, held against other processes and
 * against other file lock objects on the same file in this process.
 * A lock object belongs to one thread.
 */
#ifndef osapi_concurrency_FileLock_h
#define osapi_concurrency_FileLock_h

#include <stdint.h>

#include "log/Export.h"

/* Results. */
#define ORX_OSAPI_FILELOCK_OK 0
#define ORX_OSAPI_FILELOCK_ERROR 9

#define ORX_OSAPI_FILELOCK_NAME_LENGTH_MAX 512 /* terminator included */

ORX_EXTERN_C_BEGIN

struct ORXOsapiFileLock {
    char fileName[ORX_OSAPI_FILELOCK_NAME_LENGTH_MAX];
    int32_t fd; /* -1 while the lock is not held */
};

ORXDllExport struct ORXOsapiFileLock *ORXOsapiFileLock_new(const char *fileName) ORX_NOEXCEPT;
ORXDllExport void ORXOsapiFileLock_delete(struct ORXOsapiFileLock *lock) ORX_NOEXCEPT;
/* Waits until the lock is held. A lock object already held refuses a second
 * acquire rather than wait on itself, and a path that is not a regular file
 * is refused: both give ORX_OSAPI_FILELOCK_ERROR. */
ORXDllExport int32_t ORXOsapiFileLock_acquire(struct ORXOsapiFileLock *lock) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiFileLock_release(struct ORXOsapiFileLock *lock) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiFileLock_isHeld(const struct ORXOsapiFileLock *lock) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiFileLock_getFilename(const struct ORXOsapiFileLock *lock, char *buffer,
                                                  uint32_t size) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* osapi_concurrency_FileLock_h */
