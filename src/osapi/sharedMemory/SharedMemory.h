/* Shared-memory segments and named semaphores and mutexes shared between the
 * processes of one user.
 *
 * A segment is a POSIX shared-memory object named for its 32-bit key, mapped
 * whole, with a 16-byte header (user size, owner word, key, total size; host
 * order, which is little-endian on every target) followed by the user area.
 * The creator of a segment made by createOrAttach holds an exclusive flock on
 * a second object, the owner-alive marker; the kernel drops that lock when
 * the process ends however it ends, so a later createOrAttach can tell a
 * segment left by a dead process from one still in use and take it over.
 *
 * Every object is created owner-only (mode 0600, O_EXCL); attaching refuses
 * objects that belong to another user, and every size in a segment header is
 * checked against the real size of the object before the segment is used.
 */
#ifndef osapi_sharedMemory_SharedMemory_h
#define osapi_sharedMemory_SharedMemory_h

#include <stddef.h>
#include <stdint.h>

#include "log/common/Log.h"
#include "log/Export.h"
#include "osapi/OsapiLog.h"

#define ORX_OSAPI_SHM_STATUS_FAILURE 0x02028001
#define ORX_OSAPI_SHM_STATUS_ALREADY_EXISTS 0x02028002
#define ORX_OSAPI_SHM_STATUS_DOES_NOT_EXIST 0x02028003
#define ORX_OSAPI_SHM_STATUS_OS_ERROR 0x02028004
#define ORX_OSAPI_SHM_STATUS_CREATED 0x02028006
#define ORX_OSAPI_SHM_STATUS_ATTACHED 0x02028007
#define ORX_OSAPI_SHM_STATUS_OK 0x02028009

#define ORX_OSAPI_SHM_SEMMUTEX_KIND_COUNTING_SEMAPHORE 0
#define ORX_OSAPI_SHM_SEMMUTEX_KIND_BINARY_SEMAPHORE 1
#define ORX_OSAPI_SHM_SEMMUTEX_KIND_MUTEX 2

/* Bytes of the segment header before the user area. */
#define ORX_OSAPI_SHM_SEGMENT_HEADER_SIZE 16

ORX_EXTERN_C_BEGIN

struct ORXOsapiSharedMemorySemMutex {
    /* sem_t * for the semaphore kinds; the mapped robust-mutex region for
     * the mutex kind; null when not open. */
    void *handle;
    uint32_t key;
    int32_t kind;
    int32_t unused1; /* 0 */
    void *unused2;   /* null */
};

struct ORXOsapiSharedMemorySegment {
    /* Descriptor of the shared-memory object + 1; 0 when not attached. */
    intptr_t handle;
    void *segment;  /* the header */
    void *userArea; /* header + 16 */
    /* Linux additions: the mapped length, and the owner-alive marker's
     * descriptor + 1 while this process owns the segment (else 0). */
    size_t mappedSize;
    intptr_t ownerHandle;
};

/* The access every named object of this module is created with, and the
 * owner an attacher requires: objects are private to one user (mode 0600,
 * owned by the effective user id), never open to everyone. */
struct ORXOsapiSharedMemorySecurity {
    uint32_t mode;    /* permission bits for shm_open/sem_open: 0600 */
    uint32_t ownerId; /* effective user id an object must belong to */
};

/* The segment header as laid out at offset 0 of the shared memory. */
struct ORXOsapiSharedMemorySegmentHeader {
    uint32_t userSize;
    uint32_t ownerWord;
    uint32_t key;
    uint32_t totalSize;
};

extern ORXDllVariable const struct ORXLogMessage ORX_OSAPI_SHM_LOG_INUSE_X[1];
extern ORXDllVariable const struct ORXLogMessage ORX_OSAPI_SHM_LOG_NOEXIST_X[1];
extern ORXDllVariable const struct ORXLogMessage ORX_OSAPI_SHM_LOG_BOUND_X[1];
extern ORXDllVariable const struct ORXLogMessage ORX_OSAPI_SHM_LOG_ATTACHED_X[1];
extern ORXDllVariable const struct ORXLogMessage ORX_OSAPI_SHM_LOG_DETACHED_X[1];
extern ORXDllVariable const struct ORXLogMessage ORX_OSAPI_SHM_LOG_DELETED_X[1];

/* Fills security with the owner-only access above; 1, or 0 (logged) for a
 * null record. Every create and attach of this module goes through it. */
ORXDllExport int32_t ORXOsapiSharedMemory_setSecurity(struct ORXOsapiSharedMemorySecurity *security) ORX_NOEXCEPT;

/* ---- Semaphores and mutexes (status may be null) --------------------------- */
ORXDllExport int32_t ORXOsapiSharedMemorySemMutex_create(struct ORXOsapiSharedMemorySemMutex *semMutex, int32_t *status,
                                                         uint32_t key, int32_t kind) ORX_NOEXCEPT;
/* An object another process is still making (not yet sized, or its mutex
 * not yet initialised) is waited for, up to one second, before the attach
 * fails and logs it as broken; an attach that met an object not yet sized
 * used to fail at once. */
ORXDllExport int32_t ORXOsapiSharedMemorySemMutex_attach(struct ORXOsapiSharedMemorySemMutex *semMutex, int32_t *status,
                                                         uint32_t key, int32_t kind) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiSharedMemorySemMutex_createOrAttach(struct ORXOsapiSharedMemorySemMutex *semMutex,
                                                                 int32_t *status, uint32_t key,
                                                                 int32_t kind) ORX_NOEXCEPT;
/* Waits without time-out; a mutex whose holder died counts as taken. */
ORXDllExport int32_t ORXOsapiSharedMemorySemMutex_take(struct ORXOsapiSharedMemorySemMutex *semMutex, int32_t *status,
                                                       int32_t kind) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiSharedMemorySemMutex_give(struct ORXOsapiSharedMemorySemMutex *semMutex, int32_t *status,
                                                       int32_t kind) ORX_NOEXCEPT;
/* Closes this process's handle. */
ORXDllExport int32_t ORXOsapiSharedMemorySemMutex_detach(struct ORXOsapiSharedMemorySemMutex *semMutex,
                                                         int32_t kind) ORX_NOEXCEPT;
/* Closes the handle and removes the name. */
ORXDllExport int32_t ORXOsapiSharedMemorySemMutex_delete(struct ORXOsapiSharedMemorySemMutex *semMutex,
                                                         int32_t kind) ORX_NOEXCEPT;
/* 1: the mutex kind is a robust process-shared mutex. */
ORXDllExport int32_t ORXOsapiSharedMemorySemMutex_useRobustMutex(void) ORX_NOEXCEPT;

/* ---- Segments (status may be null) -------------------------------------------- */
ORXDllExport int32_t ORXOsapiSharedMemorySegment_create(struct ORXOsapiSharedMemorySegment *segment, int32_t *status,
                                                        uint32_t key, int32_t userSize,
                                                        uint32_t ownerWord) ORX_NOEXCEPT;
/* A segment another process is still making (not yet sized, or its header
 * not yet written: the creator writes the total size last) is waited for,
 * up to one second, before the attach fails (status FAILURE, logged); an
 * attach used to fail at once in that window. */
ORXDllExport int32_t ORXOsapiSharedMemorySegment_attach(struct ORXOsapiSharedMemorySegment *segment, int32_t *status,
                                                        uint32_t key) ORX_NOEXCEPT;
/* Creates, or attaches and takes over a segment whose owner has ended. The
 * header's owner word becomes the owning process id. */
ORXDllExport int32_t ORXOsapiSharedMemorySegment_createOrAttach(struct ORXOsapiSharedMemorySegment *segment,
                                                                int32_t *status, uint32_t key, int32_t userSize,
                                                                uint32_t ownerWord) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiSharedMemorySegment_detach(struct ORXOsapiSharedMemorySegment *segment) ORX_NOEXCEPT;
/* Unmaps and removes the segment's name (and the owner-alive marker this
 * process holds); processes still attached keep their mapping. */
ORXDllExport int32_t ORXOsapiSharedMemorySegment_delete(struct ORXOsapiSharedMemorySegment *segment) ORX_NOEXCEPT;
ORXDllExport void ORXOsapiSharedMemorySegment_setIgnoreTaskAlive(int32_t ignore) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#ifdef __cplusplus
static_assert(sizeof(struct ORXOsapiSharedMemorySegmentHeader) == ORX_OSAPI_SHM_SEGMENT_HEADER_SIZE,
              "the segment header is 16 bytes");
#endif

#endif /* osapi_sharedMemory_SharedMemory_h */
