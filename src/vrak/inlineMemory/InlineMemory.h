/* Inline memory: a small heap laid in one contiguous area (a manager),
 * optionally continued by a chain of extension managers.
 *
 * Everything inside an area is an offset from the area start, so an area can
 * be copied byte for byte, moved or cloned, and a buffer keeps its identity
 * as an integer reference that stays valid in the copy. One owner; no locks.
 */
#ifndef vrak_inlineMemory_InlineMemory_h
#define vrak_inlineMemory_InlineMemory_h

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "log/common/Log.h"
#include "log/Export.h"

#define VRAK_INLINE_MEMORY_ALIVE_MARK 0x7F5FAF2Bu
#define VRAK_INLINE_MEMORY_UNLIMITED 2147483647
#define VRAK_INLINE_MEMORY_HEADER_SIZE 80
#define VRAK_INLINE_MEMORY_MIN_SIZE 96
#define VRAK_INLINE_MEMORY_FIRST_REFERENCE 100
#define VRAK_INLINE_MEMORY_NO_BLOCK 0x7FFFFFFF

ORX_EXTERN_C_BEGIN

typedef void *(*VRAKInlineMemoryAllocateFnc)(void *userData, int32_t size);
typedef void (*VRAKInlineMemoryReleaseFnc)(void *userData, void *area);

struct VRAKInlineMemoryProperty {
    int32_t size;    /* first area, header included; multiple of 8, >= 96 */
    int32_t maximal; /* growth limit; VRAK_INLINE_MEMORY_UNLIMITED */
    int32_t growthPercent;
    int32_t relocate; /* non-zero: grow by relocation; 0: by chaining */
    int32_t zeroBuffers;
    VRAKInlineMemoryAllocateFnc allocate;
    VRAKInlineMemoryReleaseFnc release;
    void *userData;
};

/* The 80-byte header at the start of every area. */
struct VRAKInlineMemory {
    int32_t firstFree;             /* offset of the first free block, or NO_BLOCK */
    int32_t base;                  /* reference of the first byte after the header */
    struct VRAKInlineMemory *next; /* extension manager */
    uint32_t alive;
    int32_t hint; /* offset of a large free block, 0 for none */
    int32_t size;
    int32_t maximal;
    int32_t growthPercent;
    int32_t relocate;
    int32_t zeroBuffers;
    int32_t _pad;
    VRAKInlineMemoryAllocateFnc allocate;
    VRAKInlineMemoryReleaseFnc release;
    void *userData;
    int32_t areaSize;
    int32_t _pad2;
};

struct VRAKInlineMemoryStat {
    int32_t freeBlocks;
    int32_t freeBytes;
    int32_t largestFree;
    int32_t smallestFree;
    int32_t usedBlocks;
    int32_t usedBytes;
    int32_t largestUsed;
    int32_t smallestUsed;
};

typedef char VRAKInlineMemBuffer;

ORXDllExport struct VRAKInlineMemory *
VRAKInlineMemory_new(const struct VRAKInlineMemoryProperty *property) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKInlineMemory_initialize(void *area,
                                                 const struct VRAKInlineMemoryProperty *property) ORX_NOEXCEPT;
ORXDllExport void VRAKInlineMemory_finalize(struct VRAKInlineMemory *memory) ORX_NOEXCEPT;
ORXDllExport void VRAKInlineMemory_delete(struct VRAKInlineMemory *memory) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKInlineMemory_reset(struct VRAKInlineMemory *memory) ORX_NOEXCEPT;
ORXDllExport VRAKInlineMemBuffer *VRAKInlineMemory_reserveBufferI(struct VRAKInlineMemory **memory, int32_t size,
                                                                  int32_t allowRelocation) ORX_NOEXCEPT;
/* exactSize non-zero records the block at exactly the size needed even when a
 * remainder too small to stay free is handed out with it. */
ORXDllExport VRAKInlineMemBuffer *VRAKInlineMemory_reserveBlock(struct VRAKInlineMemory **memory, int32_t size,
                                                                int32_t allowRelocation,
                                                                int32_t exactSize) ORX_NOEXCEPT;
ORXDllExport VRAKInlineMemBuffer *VRAKInlineMemoryAllocator_reserveBuffer(struct VRAKInlineMemory **memory,
                                                                          int32_t size) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKInlineMemBuffer_release(VRAKInlineMemBuffer *buffer) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKInlineMemoryAllocator_freeBuffer(void *ignored, VRAKInlineMemBuffer *buffer) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKInlineMemBuffer_getSize(const VRAKInlineMemBuffer *buffer) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKInlineMemBuffer_isValid(const VRAKInlineMemBuffer *buffer) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKInlineMemory_getReferenceFromBuffer(const VRAKInlineMemBuffer *buffer) ORX_NOEXCEPT;
ORXDllExport VRAKInlineMemBuffer *VRAKInlineMemory_getBufferFromReference(struct VRAKInlineMemory *memory,
                                                                          int32_t reference) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKInlineMemory_copy(struct VRAKInlineMemory **destination,
                                           struct VRAKInlineMemory *source) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKInlineMemory_fastCopy(struct VRAKInlineMemory *destination,
                                               struct VRAKInlineMemory *source) ORX_NOEXCEPT;
ORXDllExport struct VRAKInlineMemory *VRAKInlineMemory_clone(struct VRAKInlineMemory *source) ORX_NOEXCEPT;
ORXDllExport void VRAKInlineMemory_getProperty(const struct VRAKInlineMemory *memory,
                                               struct VRAKInlineMemoryProperty *property) ORX_NOEXCEPT;
ORXDllExport void VRAKInlineMemory_getStat(const struct VRAKInlineMemory *memory,
                                           struct VRAKInlineMemoryStat *stats) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKInlineMemory_allBuffersReturned(const struct VRAKInlineMemory *memory) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKInlineMemory_isAliveManager(const struct VRAKInlineMemory *memory) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKInlineMemory_size(const struct VRAKInlineMemory *memory) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKInlineMemory_userDataSize(const struct VRAKInlineMemory *memory) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKInlineMemory_minimumBlockSizeForBuffer(int32_t size) ORX_NOEXCEPT;
/* INT_MAX where the size would overflow 32 bits. */
ORXDllExport int32_t VRAKInlineMemory_minManagerSizeToHoldBuffer(int32_t size) ORX_NOEXCEPT;
ORXDllExport void VRAKInlineMemory_printToFile(const struct VRAKInlineMemory *memory, FILE *file) ORX_NOEXCEPT;
ORXDllExport void VRAKInlineMemory_print(const struct VRAKInlineMemory *memory) ORX_NOEXCEPT;

ORXDllExport void *VRAKInlineMemoryLowerLevelAllocator_mallocAllocate(void *userData, int32_t size) ORX_NOEXCEPT;
ORXDllExport void VRAKInlineMemoryLowerLevelAllocator_mallocFree(void *userData, void *area) ORX_NOEXCEPT;
ORXDllExport void *VRAKInlineMemoryLowerLevelAllocator_memoryManagerAllocate(void *userData, int32_t size) ORX_NOEXCEPT;
ORXDllExport void VRAKInlineMemoryLowerLevelAllocator_memoryManagerRelease(void *userData, void *area) ORX_NOEXCEPT;

extern ORXDllVariable const struct ORXLogMessage VRAK_LOG_INLINE_MEMORY_INVALID_PROPERTY_INITIAL_MAXIMAL[1];
extern ORXDllVariable const struct ORXLogMessage VRAK_LOG_INLINE_MEMORY_INVALID_PROPERTY_MINIMAL_SIZE_d[1];
extern ORXDllVariable const struct ORXLogMessage VRAK_LOG_INLINE_MEMORY_INCORRECT_ALIGNMENT[1];
extern ORXDllVariable const struct ORXLogMessage VRAK_LOG_INLINE_MEMORY_BLOCK_ALREADY_RETURNED[1];
extern ORXDllVariable const struct ORXLogMessage VRAK_LOG_INLINE_MEMORY_RELOCATION_FAILED[1];
extern ORXDllVariable const struct ORXLogMessage VRAK_LOG_INLINE_MEMORY_SOURCE_TOO_LARGE_FOR_DESTINATION[1];
extern ORXDllVariable const struct ORXLogMessage VRAK_LOG_INLINE_MEMORY_UNKNOWN_MEMORY_BLOCK[1];
extern ORXDllVariable const struct ORXLogMessage VRAK_LOG_INLINE_MEMORY_MIN_BUFFER_SIZE_dd[1];
extern ORXDllVariable const struct ORXLogMessage VRAK_LOG_INLINE_MEMORY_REFERENCE_NOT_FOUND[1];
extern ORXDllVariable const struct ORXLogMessage VRAK_LOG_INLINE_MEMORY_MANAGER_NOT_ALIVE[1];
extern ORXDllVariable const struct ORXLogMessage VRAK_LOG_INLINE_MEMORY_MANAGER_INITIALIZE_ALIVE[1];
extern ORXDllVariable const struct ORXLogMessage VRAK_LOG_INLINE_MEMORY_INCORRECT_CODE_PATH[1];

ORX_EXTERN_C_END

#ifdef __cplusplus
static_assert(sizeof(struct VRAKInlineMemory) == 80, "manager header is 80 bytes");
static_assert(offsetof(struct VRAKInlineMemory, next) == 8, "layout");
static_assert(offsetof(struct VRAKInlineMemory, hint) == 20, "layout");
static_assert(offsetof(struct VRAKInlineMemory, size) == 24, "layout");
static_assert(offsetof(struct VRAKInlineMemory, allocate) == 48, "layout");
static_assert(offsetof(struct VRAKInlineMemory, userData) == 64, "layout");
static_assert(offsetof(struct VRAKInlineMemory, areaSize) == 72, "layout");
#endif

#endif /* vrak_inlineMemory_InlineMemory_h */
