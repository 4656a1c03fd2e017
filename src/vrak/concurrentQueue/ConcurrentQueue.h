/* Concurrent queue: a bounded queue of variable-size messages laid entirely
 * in caller memory (no pointers inside), so it can live in memory shared
 * between processes.
 *
 * One writer side and one reader side, without locks; writers among
 * themselves and readers among themselves are serialized by the caller.
 * The memory is treated as untrusted: attach checks the header against the
 * mapping size, and every index, position and message size read from the
 * shared state is range-checked before use; a violation marks the handle
 * broken.
 */
#ifndef vrak_concurrentQueue_ConcurrentQueue_h
#define vrak_concurrentQueue_ConcurrentQueue_h

#include <stddef.h>
#include <stdint.h>

#include "log/Export.h"

#define VRAK_CONCURRENT_QUEUE_MAJOR_VERSION 4
#define VRAK_CONCURRENT_QUEUE_FLAG_SMALL_DESCRIPTORS 0x80
#define VRAK_CONCURRENT_QUEUE_HEADER_SIZE 56
#define VRAK_CONCURRENT_QUEUE_STATE_OFFSET 56
#define VRAK_CONCURRENT_QUEUE_BACKUP_STATE_OFFSET 112
#define VRAK_CONCURRENT_QUEUE_DESCRIPTORS_OFFSET 168

ORX_EXTERN_C_BEGIN

struct VRAKConcurrentQueueVersion {
    uint8_t major;
    uint8_t flags;
};

/* Layout of the state and backup-state records in the queue memory. */
struct VRAKConcurrentQueueState {
    int32_t writerBusy;
    int32_t readerBusy;
    int32_t bytesWritten;
    int32_t bytesReleased;
    int32_t releasePosition;
    int32_t readPosition;
    int32_t writePosition;
    int32_t inUseIndex;
    int32_t readIndex;
    int32_t emptyIndex;
    int32_t reserved;
    int32_t savedSlot;
    int32_t savedWord0;
    int32_t savedWord1;
};

struct VRAKConcurrentQueueHandle {
    int32_t byteBudget;
    int32_t messageSizeMax;
    int32_t messageCountMax;
    char *memory;
    int32_t swapped;
    struct VRAKConcurrentQueueState *state;
    struct VRAKConcurrentQueueState *backupState;
    char *descriptors;
    char *data;
    int32_t dataSize;
    int32_t broken;
    /* Our own: the descriptor size (8 or 12) and the mapping size that
     * attach validated the header against (0 when unknown). */
    int32_t descriptorSize;
    int32_t majorVersion;
    size_t memorySize;
};

struct VRAKConcurrentQueueStateInfo {
    int32_t bytesWritten;
    int32_t bytesReleased;
    int32_t messageAvailable;
    int32_t messageBeingWritten;
    int32_t readMessageSize;
    int32_t readIndex;
    int32_t readCookie;
    int32_t messageInUse;
    int32_t inUseMessageSize;
    int32_t inUseIndex;
    int32_t inUseCookie;
};

ORXDllExport int32_t VRAKConcurrentQueue_getOverhead(int32_t messageSizeMax, int32_t messageCountMax,
                                                     const struct VRAKConcurrentQueueVersion *version) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKConcurrentQueue_getSizeRequired(int32_t messageSizeMax, int32_t messageCountMax,
                                                         int32_t byteBudget,
                                                         const struct VRAKConcurrentQueueVersion *version) ORX_NOEXCEPT;
/* create and attach refuse (0) a null memory address; attach refuses a
 * queue written in the other byte order. */
ORXDllExport int32_t VRAKConcurrentQueue_createWithProperty(
    struct VRAKConcurrentQueueHandle *handle, int32_t messageCountMax, int32_t messageSizeMax, void *memory,
    int32_t memorySize, const struct VRAKConcurrentQueueVersion *version) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKConcurrentQueue_create(struct VRAKConcurrentQueueHandle *handle, int32_t messageCountMax,
                                                int32_t messageSizeMax, void *memory, int32_t memorySize) ORX_NOEXCEPT;
/* Attach without a known mapping size: trusts the header's sizes. Prefer
 * VRAKConcurrentQueue_attachWithSize for memory shared with another process. */
ORXDllExport int32_t VRAKConcurrentQueue_attach(struct VRAKConcurrentQueueHandle *handle, void *memory) ORX_NOEXCEPT;
/* Attach that checks every offset and size of the header against memorySize. */
ORXDllExport int32_t VRAKConcurrentQueue_attachWithSize(struct VRAKConcurrentQueueHandle *handle, void *memory,
                                                        size_t memorySize) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKConcurrentQueue_detach(struct VRAKConcurrentQueueHandle *handle) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKConcurrentQueue_unlink(struct VRAKConcurrentQueueHandle *handle) ORX_NOEXCEPT;
/* A write of zero bytes is refused (0): it could never read as committed. */
ORXDllExport int32_t VRAKConcurrentQueue_startWriteEA(struct VRAKConcurrentQueueHandle *handle, int32_t *slot,
                                                      char **data, int32_t messageSize,
                                                      int32_t writerCookie) ORX_NOEXCEPT;
/* Commit of a started write: stores the size, positive, into word 0 with
 * release ordering (after the message bytes). */
ORXDllExport void VRAKConcurrentQueue_finishWriteEA(struct VRAKConcurrentQueueHandle *handle, int32_t slot,
                                                    int32_t messageSize) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKConcurrentQueue_startReadEA(struct VRAKConcurrentQueueHandle *handle, int32_t *slot,
                                                     char **data, int32_t readerCookie) ORX_NOEXCEPT;
ORXDllExport void VRAKConcurrentQueue_finishReadEA(struct VRAKConcurrentQueueHandle *handle, int32_t slot) ORX_NOEXCEPT;
ORXDllExport void VRAKConcurrentQueue_flushReadEA(struct VRAKConcurrentQueueHandle *handle,
                                                  int32_t readerCookie) ORX_NOEXCEPT;
ORXDllExport void VRAKConcurrentQueue_getQueueStateInfoReadEA(struct VRAKConcurrentQueueHandle *handle,
                                                              struct VRAKConcurrentQueueStateInfo *info) ORX_NOEXCEPT;
/* 1 when a write of messageSizeMax bytes can still start while the reader
 * holds one such message between startRead and finishRead; 0 for a queue of
 * one message or one whose byte budget cannot hold two largest messages. A
 * reader that answers (writes into this same queue) before it finishes its
 * read needs a copy of the message on such a queue, or its answer is
 * refused for as long as the exchange lasts. */
ORXDllExport int32_t VRAKConcurrentQueue_canWriteBesideRead(const struct VRAKConcurrentQueueHandle *handle)
    ORX_NOEXCEPT;
ORXDllExport int32_t VRAKConcurrentQueue_isWriterPotentiallyStuck(
    const struct VRAKConcurrentQueueHandle *handle, const struct VRAKConcurrentQueueStateInfo *earlier,
    const struct VRAKConcurrentQueueStateInfo *later) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKConcurrentQueue_isReaderPotentiallyStuck(
    const struct VRAKConcurrentQueueHandle *handle, const struct VRAKConcurrentQueueStateInfo *earlier,
    const struct VRAKConcurrentQueueStateInfo *later) ORX_NOEXCEPT;
ORXDllExport int32_t *VRAKConcurrentQueue_getCookieFromHandle(struct VRAKConcurrentQueueHandle *handle,
                                                              const int32_t *slot) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#ifdef __cplusplus
static_assert(sizeof(struct VRAKConcurrentQueueState) == 56, "state record is 56 bytes");
#endif

#endif /* vrak_concurrentQueue_ConcurrentQueue_h */
