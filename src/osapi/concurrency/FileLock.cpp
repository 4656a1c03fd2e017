/* An exclusive lock on a whole file.
 *
 * The lock is flock(2) on a descriptor the object opens itself. flock locks
 * belong to the open file description, so a second lock object on the same
 * file (its own open) is excluded inside this process as well as in others;
 * fcntl record locks would not do that, being owned by the process. The
 * descriptor is opened close-on-exec so a started program does not inherit
 * the lock. A lock object belongs to one thread.
 */
#include "osapi/concurrency/FileLock.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "log/common/Log.h"
#include "osapi/concurrency/Semaphore.h"
#include "osapi/memory/Heap.h"

namespace {

constexpr uint32_t kFileLockSubmodule = ORX_OSAPI_SUBMODULE_MASK_SEMAPHORE;

/* Device names that the lock refuses, kept from the platforms where they
 * name devices in every folder; on Linux devices are caught again by the
 * regular-file check. */
const char *const kReservedNames[] = {
    "nul",  "con",  "prn",  "aux",  "com1", "com2", "com3", "com4", "com5", "com6", "com7",
    "com8", "com9", "lpt1", "lpt2", "lpt3", "lpt4", "lpt5", "lpt6", "lpt7", "lpt8", "lpt9",
};

bool isReservedName(const char *name) noexcept
{
    if (strncmp(name, "\\\\.\\", 4) == 0) {
        return true;
    }
    for (const char *reserved : kReservedNames) {
        if (strcasecmp(name, reserved) == 0) {
            return true;
        }
    }
    return false;
}

/* Sets fd to -1 whatever happens. 1 when closed, 0 when close failed. */
int32_t closeHandle(struct ORXOsapiFileLock *lock, const char *method) noexcept
{
    if (lock->fd < 0) {
        return 1;
    }
    int rc = close(lock->fd);
    lock->fd = -1;
    if (rc != 0 && errno != EINTR) { /* after EINTR the descriptor is gone on Linux */
        ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, kFileLockSubmodule, nullptr, method,
                        ORX_LOG_FAILED_TO_CLOSE_FILE_TEMPLATE, "file lock (%s)", lock->fileName);
        return 0;
    }
    return 1;
}

} // namespace

extern "C" {

struct ORXOsapiFileLock *ORXOsapiFileLock_new(const char *fileName) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiFileLock_new";
    struct ORXOsapiFileLock *lock = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&lock, struct ORXOsapiFileLock)) {
        ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, kFileLockSubmodule, nullptr, METHOD_NAME,
                        ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "file lock (%zu bytes)", sizeof(struct ORXOsapiFileLock));
        return nullptr;
    }
    lock->fd = -1;
    const char *name = fileName != nullptr ? fileName : "";
    size_t length = strnlen(name, ORX_OSAPI_FILELOCK_NAME_LENGTH_MAX);
    if (fileName == nullptr || length >= ORX_OSAPI_FILELOCK_NAME_LENGTH_MAX) {
        ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, kFileLockSubmodule, nullptr,
                        "ORXOsapiFileLock_initialize", ORX_LOG_FAILED_TO_COPY_TEMPLATE, "file lock filename (%.*s)",
                        (int)length, name);
        ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, kFileLockSubmodule, nullptr, METHOD_NAME,
                        ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "file lock (%.*s)", (int)length, name);
        ORXOsapiHeap_freeStructure(lock);
        return nullptr;
    }
    memcpy(lock->fileName, name, length + 1);
    return lock;
}

void ORXOsapiFileLock_delete(struct ORXOsapiFileLock *lock) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiFileLock_delete";
    if (lock == nullptr) {
        return;
    }
    if (!closeHandle(lock, METHOD_NAME)) {
        ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, kFileLockSubmodule, nullptr, METHOD_NAME,
                        ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "file lock (%s)", lock->fileName);
        return;
    }
    ORXOsapiHeap_freeStructure(lock);
}

int32_t ORXOsapiFileLock_acquire(struct ORXOsapiFileLock *lock) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiFileLock_acquire";
    if (lock->fd >= 0) {
        /* A second acquire through the same object would open another
         * description and wait on its own lock for ever. */
        ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, kFileLockSubmodule, nullptr, METHOD_NAME,
                        ORX_LOG_PRECONDITION_TEMPLATE, "file lock (%s) is already held", lock->fileName);
        return ORX_OSAPI_FILELOCK_ERROR;
    }
    if (isReservedName(lock->fileName)) {
        ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, kFileLockSubmodule, nullptr, METHOD_NAME,
                        ORX_LOG_PRECONDITION_TEMPLATE, "file lock (%s) is a reserved filename", lock->fileName);
        return ORX_OSAPI_FILELOCK_ERROR;
    }
    /* O_NONBLOCK keeps the open itself from hanging on a FIFO or device
     * that the regular-file check then refuses; flock still waits. */
    int fd;
    do {
        fd = open(lock->fileName, O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, kFileLockSubmodule, nullptr, METHOD_NAME,
                        ORX_LOG_FAILED_TO_OPEN_FILE_TEMPLATE, "file lock (%s)", lock->fileName);
        return ORX_OSAPI_FILELOCK_ERROR;
    }
    lock->fd = fd;
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, kFileLockSubmodule, nullptr, METHOD_NAME,
                        ORX_LOG_PRECONDITION_TEMPLATE, "file lock (%s) is not a regular file", lock->fileName);
    } else {
        int rc;
        do {
            rc = flock(fd, LOCK_EX);
        } while (rc != 0 && errno == EINTR);
        if (rc == 0) {
            return ORX_OSAPI_FILELOCK_OK;
        }
        ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, kFileLockSubmodule, nullptr, METHOD_NAME,
                        ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "file lock (%s)", lock->fileName);
    }
    if (!closeHandle(lock, METHOD_NAME)) {
        ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, kFileLockSubmodule, nullptr, METHOD_NAME,
                        ORX_LOG_FAILED_TO_FINALIZE_TEMPLATE, "file lock (%s)", lock->fileName);
    }
    return ORX_OSAPI_FILELOCK_ERROR;
}

int32_t ORXOsapiFileLock_release(struct ORXOsapiFileLock *lock) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiFileLock_release";
    if (lock->fd < 0 || flock(lock->fd, LOCK_UN) != 0) {
        ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, kFileLockSubmodule, nullptr, METHOD_NAME,
                        ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE, "file lock");
        return ORX_OSAPI_FILELOCK_ERROR;
    }
    if (!closeHandle(lock, METHOD_NAME)) {
        ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, kFileLockSubmodule, nullptr, METHOD_NAME,
                        ORX_LOG_FAILED_TO_FINALIZE_TEMPLATE, "file lock (%s)", lock->fileName);
        return ORX_OSAPI_FILELOCK_ERROR;
    }
    return ORX_OSAPI_FILELOCK_OK;
}

int32_t ORXOsapiFileLock_isHeld(const struct ORXOsapiFileLock *lock) noexcept { return lock->fd >= 0 ? 1 : 0; }

int32_t ORXOsapiFileLock_getFilename(const struct ORXOsapiFileLock *lock, char *buffer, uint32_t size) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiFileLock_getFilename";
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    size_t length = strlen(lock->fileName);
    if (length + 1 > size) {
        memcpy(buffer, lock->fileName, size - 1);
        buffer[size - 1] = '\0';
        ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, kFileLockSubmodule, nullptr, METHOD_NAME,
                        ORX_LOG_FAILED_TO_COPY_TEMPLATE, "file lock filename (%s)", lock->fileName);
        return 0;
    }
    memcpy(buffer, lock->fileName, length + 1);
    return 1;
}

} // extern "C"
