/* Shared-memory segments and named semaphores and mutexes over POSIX.
 *
 * Names: a sem-mutex is "/ORXOsapiSharedMemorySemMutex<kind>-<key hex>"; a
 * segment "/ORXOsapiSharedMemorySegment-<key hex>" and its owner-alive marker
 * "/ORXOsapiSharedMemorySegmentID-<key hex>" (POSIX names allow no inner
 * '/').
 *
 * Semaphore kinds are POSIX named semaphores. The mutex kind is a small
 * shared-memory object holding a robust, process-shared pthread mutex: a
 * holder that dies leaves it "owner dead", and the next taker makes it
 * consistent and holds it, as an abandoned mutex counts as taken. The
 * creator writes a ready word last; an attacher waits briefly for it.
 *
 * The owner-alive marker is an exclusive flock on the marker object held by
 * the owning process through a close-on-exec descriptor. The kernel releases
 * it when that process ends in any way (SIGKILL included), which is what
 * makes the takeover of a crashed owner's segment safe.
 *
 * Records belong to their caller; the process-wide ignore-task-alive switch
 * is an atomic word.
 */
#include "osapi/sharedMemory/SharedMemory.h"

#include <atomic>
#include <errno.h>
#include <mutex>
#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "osapi/utility/Environment.h"

#define SHM_TEMPLATE(NAME, ID, TEXT) extern "C" ORXDllVariable const struct ORXLogMessage NAME[1] = {{ID, TEXT}}

SHM_TEMPLATE(ORX_OSAPI_SHM_LOG_INUSE_X, 0x2028000, "key %#X in use; you need to manually remove the shmem segment\n");
SHM_TEMPLATE(ORX_OSAPI_SHM_LOG_NOEXIST_X, 0x2028001, "key %#X does not exist\n");
SHM_TEMPLATE(ORX_OSAPI_SHM_LOG_BOUND_X, 0x2028002, "created key %#X\n");
SHM_TEMPLATE(ORX_OSAPI_SHM_LOG_ATTACHED_X, 0x2028003, "attached key %#X\n");
SHM_TEMPLATE(ORX_OSAPI_SHM_LOG_DETACHED_X, 0x2028004, "detached key %#X\n");
SHM_TEMPLATE(ORX_OSAPI_SHM_LOG_DELETED_X, 0x2028005, "deleted key %#X\n");

#define SHM_MSG(LEVEL, METHOD, TMPL, ...)                                                                              \
    ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, (LEVEL), ORX_OSAPI_SUBMODULE_MASK_SHARED_MEMORY, nullptr, (METHOD),  \
               (TMPL), ##__VA_ARGS__)
#define SHM_PARAM(LEVEL, METHOD, TMPL, FORMAT, ...)                                                                    \
    ORXLog_paramMsg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, (LEVEL), ORX_OSAPI_SUBMODULE_MASK_SHARED_MEMORY, nullptr,       \
                    (METHOD), (TMPL), FORMAT, ##__VA_ARGS__)

namespace {

constexpr mode_t kOwnerOnly = 0600;
constexpr uint32_t kMutexReady = 0x4D555458u; /* "MUTX" */

std::atomic<int32_t> g_ignoreTaskAlive{0};

/* The C library keeps its table of open named semaphores under a lock of its
 * own that race checkers cannot see; opening and closing under this mutex as
 * well (they are already serialised there) keeps that table's order visible. */
std::mutex g_namedSemaphoreTable;

sem_t *openNamedSemaphore(const char *name, int flags, mode_t mode) noexcept
{
    std::lock_guard<std::mutex> hold(g_namedSemaphoreTable);
    return (flags & O_CREAT) != 0 ? sem_open(name, flags, mode, 0u) : sem_open(name, flags);
}

int closeNamedSemaphore(sem_t *sem) noexcept
{
    std::lock_guard<std::mutex> hold(g_namedSemaphoreTable);
    return sem_close(sem);
}

struct MutexRegion {
    std::atomic<uint32_t> ready;
    uint32_t reserved;
    pthread_mutex_t mutex;
};

const char *const kMethods[3][5] = {
    {"ORXOsapiSharedMemorySemaphore_create", "ORXOsapiSharedMemorySemaphore_attach",
     "ORXOsapiSharedMemorySemaphore_take", "ORXOsapiSharedMemorySemaphore_detach",
     "ORXOsapiSharedMemorySemaphore_delete"},
    {"ORXOsapiSharedMemoryBinarySemaphore_create", "ORXOsapiSharedMemoryBinarySemaphore_attach",
     "ORXOsapiSharedMemoryBinarySemaphore_take", "ORXOsapiSharedMemoryBinarySemaphore_detach",
     "ORXOsapiSharedMemoryBinarySemaphore_delete"},
    {"ORXOsapiSharedMemoryMutex_create", "ORXOsapiSharedMemoryMutex_attach", "ORXOsapiSharedMemoryMutex_lock",
     "ORXOsapiSharedMemoryMutex_detach", "ORXOsapiSharedMemoryMutex_delete"},
};
enum { kCreate, kAttach, kTake, kDetach, kDelete };

const char *methodOf(int32_t kind, int op) noexcept
{
    return kind >= 0 && kind <= 2 ? kMethods[kind][op] : "ORXOsapiSharedMemorySemMutex";
}

void setStatus(int32_t *status, int32_t value) noexcept
{
    if (status != nullptr) {
        *status = value;
    }
}

void logOsFailure(const char *method, const char *call, int error) noexcept
{
    char text[ORX_OSAPI_UTILITY_ERROR_STRING_SIZE];
    SHM_MSG(ORX_LOG_BIT_ERROR, method, ORX_LOG_OS_FAILURE_sXs, call, (unsigned)error,
            ORXOsapiUtility_getErrorString(text, sizeof(text), error));
}

/* Status for a failed open of a named object: creating one that exists and
 * attaching one that does not are expected outcomes, anything else is an
 * OS failure worth logging. */
void setOpenFailureStatus(int32_t *status, bool create, int error, const char *method, const char *call) noexcept
{
    if (create && error == EEXIST) {
        setStatus(status, ORX_OSAPI_SHM_STATUS_ALREADY_EXISTS);
    } else if (!create && error == ENOENT) {
        setStatus(status, ORX_OSAPI_SHM_STATUS_DOES_NOT_EXIST);
    } else {
        logOsFailure(method, call, error);
        setStatus(status, ORX_OSAPI_SHM_STATUS_OS_ERROR);
    }
}

void semMutexName(char *buffer, size_t size, int32_t kind, uint32_t key) noexcept
{
    snprintf(buffer, size, "/ORXOsapiSharedMemorySemMutex%d-%x", (int)kind, (unsigned)key);
}

void segmentName(char *buffer, size_t size, uint32_t key) noexcept
{
    snprintf(buffer, size, "/ORXOsapiSharedMemorySegment-%x", (unsigned)key);
}

void ownerName(char *buffer, size_t size, uint32_t key) noexcept
{
    snprintf(buffer, size, "/ORXOsapiSharedMemorySegmentID-%x", (unsigned)key);
}

/* Another process creates a named object in steps (the object, its size,
 * its contents, a ready mark last); an attacher that comes in between gives
 * the creator this long, looking every step, before it calls the object
 * broken. */
constexpr int kCreatorGraceSteps = 1000;
constexpr long kCreatorGraceStepNanoseconds = 1000000L; /* 1 ms: 1 s in all */

void creatorGraceStep() noexcept
{
    struct timespec step = {0, kCreatorGraceStepNanoseconds};
    nanosleep(&step, nullptr);
}

/* Waits, within the creator's grace, until the object of fd has at least
 * `needed` bytes (a creator sizes it right after creating it); st holds the
 * last fstat. 0 when it has them, else the error: fstat's, or EINVAL when
 * the object stays smaller. */
int waitForObjectSize(int fd, struct stat *st, off_t needed) noexcept
{
    for (int i = 0; st->st_size < needed && i < kCreatorGraceSteps; ++i) {
        creatorGraceStep();
        if (fstat(fd, st) != 0) {
            return errno;
        }
    }
    return st->st_size >= needed ? 0 : EINVAL;
}

/* An object we may use: ours, and not open to anyone else. */
bool isOwnObject(const struct stat &st, const struct ORXOsapiSharedMemorySecurity &security) noexcept
{
    return st.st_uid == (uid_t)security.ownerId && (st.st_mode & 0077) == 0;
}

/* Named semaphores live as "sem.<name>" in the shared-memory file system. */
bool semaphoreIsOwn(const char *name, const struct ORXOsapiSharedMemorySecurity &security) noexcept
{
    char path[128];
    snprintf(path, sizeof(path), "/dev/shm/sem.%s", name + 1);
    struct stat st;
    return stat(path, &st) == 0 && isOwnObject(st, security);
}

int32_t semMutexOpen(struct ORXOsapiSharedMemorySemMutex *semMutex, int32_t *status, uint32_t key, int32_t kind,
                     bool create) noexcept
{
    const char *method = methodOf(kind, create ? kCreate : kAttach);
    setStatus(status, ORX_OSAPI_SHM_STATUS_FAILURE);
    if (semMutex == nullptr) {
        return 0;
    }
    memset(semMutex, 0, sizeof(*semMutex));
    struct ORXOsapiSharedMemorySecurity security;
    if (!ORXOsapiSharedMemory_setSecurity(&security)) {
        return 0;
    }
    if (kind < 0 || kind > 2) {
        setStatus(status, ORX_OSAPI_SHM_STATUS_OS_ERROR);
        return 0;
    }
    char name[96];
    semMutexName(name, sizeof(name), kind, key);
    if (kind != ORX_OSAPI_SHM_SEMMUTEX_KIND_MUTEX) {
        sem_t *sem;
        if (create) {
            sem = openNamedSemaphore(name, O_CREAT | O_EXCL, (mode_t)security.mode);
        } else {
            sem = openNamedSemaphore(name, 0, 0);
            if (sem != SEM_FAILED && !semaphoreIsOwn(name, security)) {
                closeNamedSemaphore(sem);
                sem = SEM_FAILED;
                errno = EACCES;
            }
        }
        if (sem == SEM_FAILED) {
            setOpenFailureStatus(status, create, errno, method, "sem_open");
            return 0;
        }
        semMutex->handle = sem;
    } else {
        const int fd = create ? shm_open(name, O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, (mode_t)security.mode)
                              : shm_open(name, O_RDWR | O_CLOEXEC, 0);
        if (fd < 0) {
            setOpenFailureStatus(status, create, errno, method, "shm_open");
            return 0;
        }
        struct stat st;
        int error = 0;
        const char *call = nullptr;
        if (fstat(fd, &st) != 0) {
            error = errno;
            call = "fstat";
        } else if (!create && !isOwnObject(st, security)) {
            error = EACCES;
            call = "shm_open (object of another user)";
        } else if (create && ftruncate(fd, sizeof(MutexRegion)) != 0) {
            error = errno;
            call = "ftruncate";
        } else if (!create && (error = waitForObjectSize(fd, &st, (off_t)sizeof(MutexRegion))) != 0) {
            call = error == EINVAL ? "shm_open (object too small)" : "fstat";
        }
        void *region = MAP_FAILED;
        if (call == nullptr) {
            region = mmap(nullptr, sizeof(MutexRegion), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (region == MAP_FAILED) {
                error = errno;
                call = "mmap";
            }
        }
        close(fd);
        if (call == nullptr) {
            MutexRegion *mutexRegion = static_cast<MutexRegion *>(region);
            if (create) {
                pthread_mutexattr_t attr;
                pthread_mutexattr_init(&attr);
                pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
                pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
                error = pthread_mutex_init(&mutexRegion->mutex, &attr);
                pthread_mutexattr_destroy(&attr);
                if (error != 0) {
                    call = "pthread_mutex_init";
                } else {
                    mutexRegion->ready.store(kMutexReady, std::memory_order_release);
                }
            } else {
                /* The creator may still be initialising: give it a moment. */
                for (int i = 0;
                     i < kCreatorGraceSteps && mutexRegion->ready.load(std::memory_order_acquire) != kMutexReady; ++i) {
                    creatorGraceStep();
                }
                if (mutexRegion->ready.load(std::memory_order_acquire) != kMutexReady) {
                    error = EAGAIN;
                    call = "pthread_mutex (never initialised)";
                }
            }
            if (call != nullptr) {
                munmap(region, sizeof(MutexRegion));
            }
        }
        if (call != nullptr) {
            if (create) {
                shm_unlink(name);
            }
            logOsFailure(method, call, error);
            setStatus(status, ORX_OSAPI_SHM_STATUS_OS_ERROR);
            return 0;
        }
        semMutex->handle = region;
    }
    semMutex->key = key;
    semMutex->kind = kind;
    SHM_MSG(ORX_LOG_BIT_LOCAL, method, create ? ORX_OSAPI_SHM_LOG_BOUND_X : ORX_OSAPI_SHM_LOG_ATTACHED_X,
            (unsigned)key);
    setStatus(status, create ? ORX_OSAPI_SHM_STATUS_CREATED : ORX_OSAPI_SHM_STATUS_ATTACHED);
    return 1;
}

int32_t semMutexClose(struct ORXOsapiSharedMemorySemMutex *semMutex, int32_t kind, bool unlinkName) noexcept
{
    const char *method = methodOf(kind, unlinkName ? kDelete : kDetach);
    if (semMutex == nullptr || semMutex->handle == nullptr) {
        return 0;
    }
    char name[96];
    semMutexName(name, sizeof(name), semMutex->kind, semMutex->key);
    if (semMutex->kind == ORX_OSAPI_SHM_SEMMUTEX_KIND_MUTEX) {
        if (munmap(semMutex->handle, sizeof(MutexRegion)) != 0) {
            logOsFailure(method, "munmap", errno);
            return 0;
        }
        if (unlinkName) {
            shm_unlink(name);
        }
    } else {
        if (closeNamedSemaphore(static_cast<sem_t *>(semMutex->handle)) != 0) {
            logOsFailure(method, "sem_close", errno);
            return 0;
        }
        if (unlinkName) {
            sem_unlink(name);
        }
    }
    SHM_MSG(ORX_LOG_BIT_LOCAL, method, unlinkName ? ORX_OSAPI_SHM_LOG_DELETED_X : ORX_OSAPI_SHM_LOG_DETACHED_X,
            (unsigned)semMutex->key);
    semMutex->handle = nullptr;
    return 1;
}

/* ---- Segments ---------------------------------------------------------------- */

int32_t segmentCreate(struct ORXOsapiSharedMemorySegment *segment, int32_t *status, uint32_t key, int32_t userSize,
                      uint32_t ownerWord, const char *method) noexcept
{
    setStatus(status, ORX_OSAPI_SHM_STATUS_FAILURE);
    if (segment == nullptr || userSize < 0 || (uint64_t)userSize + ORX_OSAPI_SHM_SEGMENT_HEADER_SIZE > UINT32_MAX) {
        return 0;
    }
    memset(segment, 0, sizeof(*segment));
    struct ORXOsapiSharedMemorySecurity security;
    if (!ORXOsapiSharedMemory_setSecurity(&security)) {
        setStatus(status, ORX_OSAPI_SHM_STATUS_OS_ERROR);
        return 0;
    }
    char name[96];
    segmentName(name, sizeof(name), key);
    const int fd = shm_open(name, O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, (mode_t)security.mode);
    if (fd < 0) {
        if (errno == EEXIST) {
            SHM_MSG(ORX_LOG_BIT_LOCAL, method, ORX_OSAPI_SHM_LOG_INUSE_X, (unsigned)key);
            setStatus(status, ORX_OSAPI_SHM_STATUS_ALREADY_EXISTS);
        } else {
            logOsFailure(method, "shm_open", errno);
            setStatus(status, ORX_OSAPI_SHM_STATUS_OS_ERROR);
        }
        return 0;
    }
    const size_t total = (size_t)userSize + ORX_OSAPI_SHM_SEGMENT_HEADER_SIZE;
    void *address = MAP_FAILED;
    /* The mode is set explicitly: the umask may only have narrowed it. */
    if (fchmod(fd, (mode_t)security.mode) != 0 || ftruncate(fd, (off_t)total) != 0) {
        logOsFailure(method, "ftruncate", errno);
    } else {
        address = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (address == MAP_FAILED) {
            logOsFailure(method, "mmap", errno);
        }
    }
    if (address == MAP_FAILED) {
        close(fd);
        shm_unlink(name);
        setStatus(status, ORX_OSAPI_SHM_STATUS_OS_ERROR);
        return 0;
    }
    struct ORXOsapiSharedMemorySegmentHeader *header = static_cast<struct ORXOsapiSharedMemorySegmentHeader *>(address);
    header->userSize = (uint32_t)userSize;
    header->ownerWord = ownerWord;
    header->key = key;
    /* Last, and released: an attacher that sees the total sees the rest. */
    __atomic_store_n(&header->totalSize, (uint32_t)total, __ATOMIC_RELEASE);
    segment->handle = (intptr_t)fd + 1;
    segment->segment = address;
    segment->userArea = static_cast<char *>(address) + ORX_OSAPI_SHM_SEGMENT_HEADER_SIZE;
    segment->mappedSize = total;
    setStatus(status, ORX_OSAPI_SHM_STATUS_CREATED);
    return 1;
}

int32_t segmentAttach(struct ORXOsapiSharedMemorySegment *segment, int32_t *status, uint32_t key,
                      const char *method) noexcept
{
    setStatus(status, ORX_OSAPI_SHM_STATUS_FAILURE);
    if (segment == nullptr) {
        return 0;
    }
    memset(segment, 0, sizeof(*segment));
    struct ORXOsapiSharedMemorySecurity security;
    if (!ORXOsapiSharedMemory_setSecurity(&security)) {
        return 0;
    }
    char name[96];
    segmentName(name, sizeof(name), key);
    const int fd = shm_open(name, O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) {
        if (errno == ENOENT) {
            if (status != nullptr) {
                SHM_MSG(ORX_LOG_BIT_DEBUG, method, ORX_OSAPI_SHM_LOG_NOEXIST_X, (unsigned)key);
            }
            setStatus(status, ORX_OSAPI_SHM_STATUS_DOES_NOT_EXIST);
        } else {
            logOsFailure(method, "shm_open", errno);
            setStatus(status, ORX_OSAPI_SHM_STATUS_OS_ERROR);
        }
        return 0;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        logOsFailure(method, "fstat", errno);
        close(fd);
        setStatus(status, ORX_OSAPI_SHM_STATUS_OS_ERROR);
        return 0;
    }
    if (!isOwnObject(st, security)) {
        logOsFailure(method, "shm_open (segment of another user or open to others)", EACCES);
        close(fd);
        setStatus(status, ORX_OSAPI_SHM_STATUS_OS_ERROR);
        return 0;
    }
    /* A creator that has not sized it yet is given its grace. */
    if (waitForObjectSize(fd, &st, (off_t)ORX_OSAPI_SHM_SEGMENT_HEADER_SIZE) != 0 || st.st_size > (off_t)UINT32_MAX) {
        logOsFailure(method, "shm_open (segment size out of range)", EINVAL);
        close(fd);
        setStatus(status, ORX_OSAPI_SHM_STATUS_FAILURE);
        return 0;
    }
    const size_t mapped = (size_t)st.st_size;
    void *address = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (address == MAP_FAILED) {
        logOsFailure(method, "mmap", errno);
        close(fd);
        setStatus(status, ORX_OSAPI_SHM_STATUS_OS_ERROR);
        return 0;
    }
    /* The header is written by another process: every size must agree with
     * the object actually mapped before anyone relies on it. */
    struct ORXOsapiSharedMemorySegmentHeader *header = static_cast<struct ORXOsapiSharedMemorySegmentHeader *>(address);
    /* The creator writes the total last: 0 means it is still writing. */
    for (int i = 0; i < kCreatorGraceSteps && __atomic_load_n(&header->totalSize, __ATOMIC_ACQUIRE) == 0; ++i) {
        creatorGraceStep();
    }
    if ((uint64_t)header->userSize + ORX_OSAPI_SHM_SEGMENT_HEADER_SIZE != header->totalSize ||
        header->totalSize != mapped || header->key != key) {
        SHM_PARAM(ORX_LOG_BIT_ERROR, method, ORX_LOG_INCONSISTENT_FAILURE_TEMPLATE,
                  "segment header of key %#X (user size %u, total size %u, key %#X) for an "
                  "object of %zu bytes",
                  (unsigned)key, (unsigned)header->userSize, (unsigned)header->totalSize, (unsigned)header->key,
                  mapped);
        munmap(address, mapped);
        close(fd);
        setStatus(status, ORX_OSAPI_SHM_STATUS_FAILURE);
        return 0;
    }
    segment->handle = (intptr_t)fd + 1;
    segment->segment = address;
    segment->userArea = static_cast<char *>(address) + ORX_OSAPI_SHM_SEGMENT_HEADER_SIZE;
    segment->mappedSize = mapped;
    setStatus(status, ORX_OSAPI_SHM_STATUS_ATTACHED);
    return 1;
}

/* Opens (creating when needed) the owner-alive marker and tries to hold its
 * lock. Returns the descriptor holding the lock, -1 when another process
 * holds it (errno EWOULDBLOCK) or on failure. */
int takeOwnerMarker(uint32_t key) noexcept
{
    struct ORXOsapiSharedMemorySecurity security;
    if (!ORXOsapiSharedMemory_setSecurity(&security)) {
        /* The default access of this module is owner-only as well. */
        security.mode = kOwnerOnly;
        security.ownerId = (uint32_t)geteuid();
    }
    char name[96];
    ownerName(name, sizeof(name), key);
    int fd = shm_open(name, O_CREAT | O_RDWR | O_CLOEXEC, (mode_t)security.mode);
    if (fd < 0) {
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !isOwnObject(st, security)) {
        close(fd);
        errno = EACCES;
        return -1;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

} // namespace

extern "C" {

/* On Windows this module's objects were open to everyone; here they stay
 * with the user who made them, which is what the shared-memory transport
 * needs between the processes of one user and shuts out everybody else. */
int32_t ORXOsapiSharedMemory_setSecurity(struct ORXOsapiSharedMemorySecurity *security) noexcept
{
    if (security == nullptr) {
        logOsFailure(__func__, "setSecurity (null record)", EINVAL);
        return 0;
    }
    security->mode = kOwnerOnly;
    security->ownerId = (uint32_t)geteuid();
    return 1;
}

/* ---- Semaphores and mutexes ------------------------------------------------------ */

int32_t ORXOsapiSharedMemorySemMutex_create(struct ORXOsapiSharedMemorySemMutex *semMutex, int32_t *status,
                                            uint32_t key, int32_t kind) noexcept
{
    return semMutexOpen(semMutex, status, key, kind, true);
}

int32_t ORXOsapiSharedMemorySemMutex_attach(struct ORXOsapiSharedMemorySemMutex *semMutex, int32_t *status,
                                            uint32_t key, int32_t kind) noexcept
{
    return semMutexOpen(semMutex, status, key, kind, false);
}

int32_t ORXOsapiSharedMemorySemMutex_createOrAttach(struct ORXOsapiSharedMemorySemMutex *semMutex, int32_t *status,
                                                    uint32_t key, int32_t kind) noexcept
{
    int32_t localStatus = ORX_OSAPI_SHM_STATUS_FAILURE;
    if (semMutexOpen(semMutex, &localStatus, key, kind, true)) {
        setStatus(status, localStatus);
        return 1;
    }
    if (localStatus != ORX_OSAPI_SHM_STATUS_ALREADY_EXISTS) {
        setStatus(status, localStatus);
        return 0;
    }
    return semMutexOpen(semMutex, status, key, kind, false);
}

int32_t ORXOsapiSharedMemorySemMutex_take(struct ORXOsapiSharedMemorySemMutex *semMutex, int32_t *status,
                                          int32_t kind) noexcept
{
    const char *method = methodOf(kind, kTake);
    if (semMutex == nullptr || semMutex->handle == nullptr) {
        setStatus(status, ORX_OSAPI_SHM_STATUS_FAILURE);
        return 0;
    }
    if (semMutex->kind == ORX_OSAPI_SHM_SEMMUTEX_KIND_MUTEX) {
        MutexRegion *region = static_cast<MutexRegion *>(semMutex->handle);
        int rc = pthread_mutex_lock(&region->mutex);
        if (rc == EOWNERDEAD) {
            /* The holder died: the mutex is ours, as an abandoned one. */
            pthread_mutex_consistent(&region->mutex);
            rc = 0;
        }
        if (rc != 0) {
            logOsFailure(method, "pthread_mutex_lock", rc);
            setStatus(status, ORX_OSAPI_SHM_STATUS_OS_ERROR);
            return 0;
        }
    } else {
        int rc;
        while ((rc = sem_wait(static_cast<sem_t *>(semMutex->handle))) != 0 && errno == EINTR) {}
        if (rc != 0) {
            logOsFailure(method, "sem_wait", errno);
            setStatus(status, ORX_OSAPI_SHM_STATUS_OS_ERROR);
            return 0;
        }
    }
    setStatus(status, ORX_OSAPI_SHM_STATUS_OK);
    return 1;
}

int32_t ORXOsapiSharedMemorySemMutex_give(struct ORXOsapiSharedMemorySemMutex *semMutex, int32_t *status,
                                          int32_t kind) noexcept
{
    if (kind < 0 || kind > 2) {
        SHM_MSG(ORX_LOG_BIT_FATAL, "ORXOsapiSharedMemorySemMutex_give_os", ORX_LOG_PRECONDITION_FAILURE);
        setStatus(status, ORX_OSAPI_SHM_STATUS_OS_ERROR);
        return 0;
    }
    if (semMutex == nullptr || semMutex->handle == nullptr) {
        setStatus(status, ORX_OSAPI_SHM_STATUS_FAILURE);
        return 0;
    }
    int ok;
    if (semMutex->kind == ORX_OSAPI_SHM_SEMMUTEX_KIND_MUTEX) {
        ok = pthread_mutex_unlock(&static_cast<MutexRegion *>(semMutex->handle)->mutex) == 0;
    } else {
        sem_t *sem = static_cast<sem_t *>(semMutex->handle);
        int value = 0;
        const int32_t maximum = semMutex->kind == ORX_OSAPI_SHM_SEMMUTEX_KIND_BINARY_SEMAPHORE ? 1 : 0x7FFFFFFF;
        /* A semaphore at its maximum stays there and the give still counts
         * as done. */
        if (sem_getvalue(sem, &value) == 0 && value >= maximum) {
            ok = 1;
        } else {
            ok = sem_post(sem) == 0 || errno == EOVERFLOW;
        }
    }
    setStatus(status, ok ? ORX_OSAPI_SHM_STATUS_OK : ORX_OSAPI_SHM_STATUS_FAILURE);
    return ok ? 1 : 0;
}

int32_t ORXOsapiSharedMemorySemMutex_detach(struct ORXOsapiSharedMemorySemMutex *semMutex, int32_t kind) noexcept
{
    return semMutexClose(semMutex, kind, false);
}

int32_t ORXOsapiSharedMemorySemMutex_delete(struct ORXOsapiSharedMemorySemMutex *semMutex, int32_t kind) noexcept
{
    return semMutexClose(semMutex, kind, true);
}

int32_t ORXOsapiSharedMemorySemMutex_useRobustMutex(void) noexcept { return 1; }

/* ---- Segments ----------------------------------------------------------------------- */

int32_t ORXOsapiSharedMemorySegment_create(struct ORXOsapiSharedMemorySegment *segment, int32_t *status, uint32_t key,
                                           int32_t userSize, uint32_t ownerWord) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiSharedMemorySegment_create";
    if (!segmentCreate(segment, status, key, userSize, ownerWord, METHOD_NAME)) {
        return 0;
    }
    SHM_MSG(ORX_LOG_BIT_LOCAL, METHOD_NAME, ORX_OSAPI_SHM_LOG_BOUND_X, (unsigned)key);
    return 1;
}

int32_t ORXOsapiSharedMemorySegment_attach(struct ORXOsapiSharedMemorySegment *segment, int32_t *status,
                                           uint32_t key) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiSharedMemorySegment_attach";
    if (!segmentAttach(segment, status, key, METHOD_NAME)) {
        return 0;
    }
    SHM_MSG(ORX_LOG_BIT_LOCAL, METHOD_NAME, ORX_OSAPI_SHM_LOG_ATTACHED_X, (unsigned)key);
    return 1;
}

int32_t ORXOsapiSharedMemorySegment_createOrAttach(struct ORXOsapiSharedMemorySegment *segment, int32_t *status,
                                                   uint32_t key, int32_t userSize, uint32_t ownerWord) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiSharedMemorySegment_createOrAttach";
    int32_t localStatus = ORX_OSAPI_SHM_STATUS_FAILURE;
    if (segmentCreate(segment, &localStatus, key, userSize, ownerWord, METHOD_NAME)) {
        const int markerFd = takeOwnerMarker(key);
        if (markerFd < 0) {
            /* A marker held by someone else while the segment is new would
             * mean a half-removed predecessor; we still own the segment. */
            logOsFailure(METHOD_NAME, "flock (owner-alive marker)", errno);
        } else {
            segment->ownerHandle = (intptr_t)markerFd + 1;
        }
        static_cast<struct ORXOsapiSharedMemorySegmentHeader *>(segment->segment)->ownerWord = (uint32_t)getpid();
        SHM_PARAM(ORX_LOG_BIT_LOCAL, METHOD_NAME, ORX_LOG_CREATE_TEMPLATE, "Shared memory key %#X", (unsigned)key);
        setStatus(status, ORX_OSAPI_SHM_STATUS_CREATED);
        return 1;
    }
    if (localStatus == ORX_OSAPI_SHM_STATUS_OS_ERROR) {
        setStatus(status, localStatus);
        return 0;
    }
    if (!segmentAttach(segment, &localStatus, key, METHOD_NAME)) {
        setStatus(status, localStatus);
        return 0;
    }
    const int markerFd = takeOwnerMarker(key);
    if (markerFd < 0 && g_ignoreTaskAlive.load(std::memory_order_relaxed) == 0) {
        ORXOsapiSharedMemorySegment_detach(segment);
        SHM_PARAM(ORX_LOG_BIT_LOCAL, METHOD_NAME, ORX_LOG_FAILED_TO_ATTACH_TEMPLATE, "Key %#X in use", (unsigned)key);
        setStatus(status, ORX_OSAPI_SHM_STATUS_ALREADY_EXISTS);
        return 0;
    }
    if (markerFd >= 0) {
        segment->ownerHandle = (intptr_t)markerFd + 1;
    }
    static_cast<struct ORXOsapiSharedMemorySegmentHeader *>(segment->segment)->ownerWord = (uint32_t)getpid();
    SHM_PARAM(ORX_LOG_BIT_LOCAL, METHOD_NAME, ORX_LOG_ATTACH_TEMPLATE, "Attached key %#X", (unsigned)key);
    setStatus(status, ORX_OSAPI_SHM_STATUS_ATTACHED);
    return 1;
}

int32_t ORXOsapiSharedMemorySegment_detach(struct ORXOsapiSharedMemorySegment *segment) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiSharedMemorySegment_detach";
    if (segment == nullptr || segment->segment == nullptr) {
        return 0;
    }
    munmap(segment->segment, segment->mappedSize);
    segment->segment = nullptr;
    segment->userArea = nullptr;
    if (segment->handle != 0 && close((int)(segment->handle - 1)) != 0) {
        logOsFailure(METHOD_NAME, "close", errno);
        segment->handle = 0;
        return 0;
    }
    segment->handle = 0;
    if (segment->ownerHandle != 0) {
        /* Closing the marker descriptor drops the lock: the segment is now
         * free for a takeover. */
        close((int)(segment->ownerHandle - 1));
        segment->ownerHandle = 0;
    }
    SHM_PARAM(ORX_LOG_BIT_LOCAL, METHOD_NAME, ORX_LOG_SUCCESS_TEMPLATE, "%s", "Detached from shared memory segment");
    return 1;
}

int32_t ORXOsapiSharedMemorySegment_delete(struct ORXOsapiSharedMemorySegment *segment) noexcept
{
    static const char *const METHOD_NAME = "ORXOsapiSharedMemorySegment_delete";
    if (segment == nullptr || segment->handle == 0) {
        return 0;
    }
    uint32_t key = 0;
    char name[96];
    if (segment->segment != nullptr) {
        struct ORXOsapiSharedMemorySegmentHeader *header =
            static_cast<struct ORXOsapiSharedMemorySegmentHeader *>(segment->segment);
        key = header->key;
        header->ownerWord = 0;
        munmap(segment->segment, segment->mappedSize);
        segmentName(name, sizeof(name), key);
        shm_unlink(name);
    }
    close((int)(segment->handle - 1));
    if (segment->ownerHandle != 0) {
        ownerName(name, sizeof(name), key);
        shm_unlink(name);
        close((int)(segment->ownerHandle - 1));
    }
    memset(segment, 0, sizeof(*segment));
    SHM_MSG(ORX_LOG_BIT_LOCAL, METHOD_NAME, ORX_OSAPI_SHM_LOG_DELETED_X, (unsigned)key);
    return 1;
}

void ORXOsapiSharedMemorySegment_setIgnoreTaskAlive(int32_t ignore) noexcept
{
    g_ignoreTaskAlive.store(ignore, std::memory_order_relaxed);
}

} // extern "C"
