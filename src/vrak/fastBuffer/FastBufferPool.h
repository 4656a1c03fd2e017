/* Fast buffer pool: the allocator of fixed-size records.
 *
 * A pool hands out buffers of one size (the requested size raised to a
 * multiple of a power-of-two alignment) from a stack of free pointers and
 * grows in blocks, one heap allocation per block, as its growth property
 * says. With VRAK_FAST_BUFFER_POOL_FLAG_FREE_LIST_IN_BUFFERS the free
 * buffers form a list through their own first pointer-sized bytes instead,
 * so the pool keeps no slot per buffer. In dynamic mode every buffer is a separate heap allocation of any
 * size. With multiThreadedAccess the pool has its own mutex; otherwise the
 * caller serializes access (normally by its exclusive area).
 */
#ifndef vrak_fastBuffer_FastBufferPool_h
#define vrak_fastBuffer_FastBufferPool_h

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "log/common/Log.h"
#include "log/Export.h"
#include "osapi/memory/Cache.h"

/* getBufferWithSize: the pool's own buffer size. */
#define VRAK_FAST_BUFFER_POOL_BUFFER_SIZE_AUTO (-1)

/* growth.maximal: no limit. */
#define VRAK_FAST_BUFFER_POOL_UNLIMITED (-1)
/* growth.increment values with a meaning of their own. A doubling or
 * proportional growth makes blocks of at most 64 KiB (or of one buffer, for
 * larger buffers); once there, the pool grows by blocks of that size, so
 * that a trim after a burst finds wholly free blocks even when a few
 * records of the burst stay. */
#define VRAK_FAST_BUFFER_POOL_GROWTH_DOUBLE (-1)
#define VRAK_FAST_BUFFER_POOL_GROWTH_PROPORTIONAL (-2)

/* property.dynamicAlloc */
#define VRAK_FAST_BUFFER_POOL_DYNAMIC_ALLOC_DEFAULT 0
#define VRAK_FAST_BUFFER_POOL_DYNAMIC_ALLOC_ENABLED 1
#define VRAK_FAST_BUFFER_POOL_DYNAMIC_ALLOC_DISABLED 2

/* Creation flags (0x2 is the pool's own). */
#define VRAK_FAST_BUFFER_POOL_FLAG_PARSE_TYPE_NAME 0x1
#define VRAK_FAST_BUFFER_POOL_FLAG_DELETE_PENDING 0x2
#define VRAK_FAST_BUFFER_POOL_FLAG_DEFERRED_DELETE 0x4
/* Opt-in: a free buffer holds the link to the next free one in its first
 * pointer-sized bytes, which its user must then not expect to find again
 * when it takes the buffer back (an initialize function's work elsewhere in
 * the buffer stays). Gets, returns, the refusal of a return beyond the
 * buffers taken, getInfo and the finalize calls of delete are as with the
 * stack. Ignored (the stack is used) in dynamic mode and for buffers
 * smaller than a pointer. */
#define VRAK_FAST_BUFFER_POOL_FLAG_FREE_LIST_IN_BUFFERS 0x8

ORX_EXTERN_C_BEGIN

struct ORXOsapiSemaphore;
struct VRAKPluggableMemoryAllocator;

typedef int32_t (*VRAKFastBufferPoolBufferInitializeFunction)(void *param, void *buffer);
typedef void (*VRAKFastBufferPoolBufferFinalizeFunction)(void *param, void *buffer);

struct VRAKFastBufferPoolGrowthProperty {
    int32_t initial;   /* buffers made with the pool; 0: none, the first growth makes 1 */
    int32_t maximal;   /* negative: unlimited */
    int32_t increment; /* >0 fixed; -2 proportional; other negative: doubling; 0: none */
};

struct VRAKFastBufferPoolProperty {
    struct VRAKFastBufferPoolGrowthProperty growth;
    int32_t multiThreadedAccess;
    int32_t zeroBufferContent;
    int32_t ignoreMaximal;
    int32_t dynamicAlloc; /* 0 default (stored as 2), 2 pooled, other: dynamic */
};

#define VRAK_FAST_BUFFER_POOL_GROWTH_PROPERTY_DEFAULT                                                                  \
    {                                                                                                                  \
        2, -1, -1                                                                                                      \
    }
#define VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT                                                                         \
    {                                                                                                                  \
        VRAK_FAST_BUFFER_POOL_GROWTH_PROPERTY_DEFAULT, 0, 0, 0, 0                                                      \
    }

struct VRAKFastBufferPoolStorage {
    void *block;
    struct VRAKFastBufferPoolStorage *next;
    int32_t bufferCount; /* buffers in block */
};

struct VRAKFastBufferPool {
    struct VRAKFastBufferPoolProperty property; /* first: getProperty returns the pool */
    uint32_t flags;
    int32_t bufferSize; /* aligned */
    int32_t alignment;  /* power of two */
    VRAKFastBufferPoolBufferInitializeFunction bufferInitializeFnc;
    void *bufferInitializeParam;
    VRAKFastBufferPoolBufferFinalizeFunction bufferFinalizeFnc;
    void *bufferFinalizeParam;
    int32_t bufferCount;                       /* pooled: created so far; dynamic: outstanding */
    int32_t nextGrowth;                        /* buffers the next growth creates; <= 0 at the maximal */
    struct VRAKFastBufferPoolStorage *storage; /* newest first */
    struct ORXOsapiSemaphore *mutex;           /* only with multiThreadedAccess */
    void **top;                                /* top used slot; stack empty when below base (or both NULL) */
    void **base;                               /* room for baseCapacity pointers */
    const char *typeName;
    /* FREE_LIST_IN_BUFFERS (top and base stay NULL): the first free buffer,
     * each naming the next in its first bytes, NULL-terminated, and their
     * number (at most bufferCount). */
    void *freeListHead;
    int32_t freeListCount;
    /* The free buffers the last trim left (0 before any), lowered to the
     * free count trimExcess sees when buffers were taken since: it waits
     * for twice as many before it walks the pool again. */
    int32_t trimmedFreeCount;
    /* The buffers in use when the last trim ran (0 before any): trimExcess
     * walks again once they halved, so that the tail of a removal (few
     * buffers left in use, the free ones short of doubling) is trimmed too. */
    int32_t trimmedInUseCount;
    /* The pointers base has room for: at least bufferCount (0 without an
     * array). */
    int32_t baseCapacity;
};

struct VRAKFastBufferPoolInfo {
    struct VRAKFastBufferPool *pool;
    int32_t bufferSize;
    int32_t alignment;
    int32_t bufferCount;
    int32_t buffersInUse;
    int32_t maximal;
};

struct VRAKFastBufferStatistics {
    uint64_t counter[8];
};


ORXDllExport int32_t VRAKFastBufferPoolProperty_isConsistent(const struct VRAKFastBufferPoolProperty *property)
    ORX_NOEXCEPT;
ORXDllExport struct VRAKFastBufferPool *VRAKFastBufferPool_newWithParams(
    int32_t bufferSize, int32_t bufferAlignment, VRAKFastBufferPoolBufferInitializeFunction bufferInitializeFnc,
    void *initParam, VRAKFastBufferPoolBufferFinalizeFunction bufferFinalizeFnc, void *finalizeParam,
    const struct VRAKFastBufferPoolProperty *property, const char *typeName, uint32_t flags) ORX_NOEXCEPT;
ORXDllExport void *VRAKFastBufferPool_getBufferWithSize(struct VRAKFastBufferPool *pool, int32_t size) ORX_NOEXCEPT;
ORXDllExport void *VRAKFastBufferPool_getBufferNoMalloc(struct VRAKFastBufferPool *pool) ORX_NOEXCEPT;
/* A buffer returned to a pool whose free stack is full (returned twice, or
 * not from this pool) is refused and logged, not stored. */
ORXDllExport void VRAKFastBufferPool_returnBuffer(struct VRAKFastBufferPool *pool, void *buffer) ORX_NOEXCEPT;
ORXDllExport void VRAKFastBufferPool_delete(struct VRAKFastBufferPool *pool) ORX_NOEXCEPT;
/* Gives back to the heap the blocks of a pooled pool whose buffers are all
 * free, as long as at least `reserve` free buffers stay (so the pool keeps
 * at most reserve free buffers plus those of the blocks still in use or
 * needed to make up the reserve); a wholly free block of more than twice
 * the reserve and more than the pool's initial buffers goes even when fewer
 * than reserve free buffers stay, so that one large block is not kept for a
 * small reserve (the pool grows again on demand, from its initial size when
 * no block is left). Each freed buffer goes through the finalize
 * function first. For a caller off the hot path (a clean-up pass after a
 * batch of removals): it walks the free buffers and sorts the blocks, and
 * needs one temporary array (no trim, 0, when it cannot be had). The caller
 * serializes as for a get (the pool's own mutex is taken when it has one).
 * Returns the bytes given back; 0 for a dynamic pool, which frees every
 * buffer on its return already. Later gets grow the pool again as its
 * growth property says. */
ORXDllExport int64_t VRAKFastBufferPool_trim(struct VRAKFastBufferPool *pool, int32_t reserve) ORX_NOEXCEPT;
/* As trim, for a path that may run often (the removal of one record among
 * many): nothing, in constant time, until the free buffers exceed the
 * reserve and either twice what the last trim left free or the buffers in
 * use fell to half of those of the last trim; so a pool whose free buffers
 * are spread over blocks still in use is walked again only after its free
 * buffers doubled or its use halved. */
ORXDllExport int64_t VRAKFastBufferPool_trimExcess(struct VRAKFastBufferPool *pool, int32_t reserve) ORX_NOEXCEPT;
/* trimExcess keeping the pool's initial buffers, the bytes given back noted
 * for the heap's release to the system (ORXOsapiHeap_noteReleasedBytes):
 * for the removal of a record that held buffers of a growing pool, so that
 * a burst of records that came and went is not kept. Returns the bytes. */
ORXDllExport int64_t VRAKFastBufferPool_trimExcessAfterRemoval(struct VRAKFastBufferPool *pool) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKFastBufferPool_getBufferSize(const struct VRAKFastBufferPool *pool) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKFastBufferPool_getBufferCount(const struct VRAKFastBufferPool *pool) ORX_NOEXCEPT;
ORXDllExport const struct VRAKFastBufferPoolProperty *
VRAKFastBufferPool_getProperty(const struct VRAKFastBufferPool *pool) ORX_NOEXCEPT;
ORXDllExport void VRAKFastBufferPool_getInfo(struct VRAKFastBufferPool *pool,
                                             struct VRAKFastBufferPoolInfo *info) ORX_NOEXCEPT;
ORXDllExport void VRAKFastBuffer_statGet(struct VRAKFastBufferStatistics *stats) ORX_NOEXCEPT;
ORXDllExport void VRAKFastBuffer_statReset(void) ORX_NOEXCEPT;

/* "no space on heap for buffer of %llu bytes for %d buffers with size %d\n" */
extern ORXDllVariable const struct ORXLogMessage VRAK_LOG_FAST_BUFFER_ALLOCATE_BUFFERS_FAILURE_ddd[1];

ORX_EXTERN_C_END

#ifdef __cplusplus
static_assert(offsetof(struct VRAKFastBufferPool, property) == 0,
              "getProperty hands out the pool itself as its property");
static_assert(sizeof(struct VRAKFastBufferPoolProperty) == 7 * sizeof(int32_t), "seven 32-bit words");
#endif

ORX_EXTERN_C_BEGIN

/* ---- The short path of get and return, in line --------------------------
 * A pooled pool without a mutex of its own (the caller serializes) hands out
 * and takes back buffers by moving the top of its free stack; only an empty
 * stack (growth), a full one (a refused return), zeroing, a mutex, dynamic
 * mode or a pending deletion need the exported functions, which take the
 * same short path first. Results, bounds and counts are those of the
 * exported functions. */

/* The free stack (or free list) of a pooled pool, with its mutex held if it
 * has one: the top free buffer taken off it (NULL when it is empty), and a
 * buffer pushed on it (0 when it already holds every buffer the pool made: a
 * double return or a foreign buffer, which would write past the array). */
/* The free list kept in the buffers (an empty one for a pool with a stack);
 * the links are copied bytewise, as a buffer of a small alignment may not
 * be aligned for a pointer. */
static inline void *VRAKFastBufferPool_popFreeListEA(struct VRAKFastBufferPool *pool)
{
    void *const buffer = pool->freeListHead;
    if (buffer != NULL) {
        memcpy(&pool->freeListHead, buffer, sizeof(void *));
        --pool->freeListCount;
    }
    return buffer;
}

static inline int VRAKFastBufferPool_pushFreeListEA(struct VRAKFastBufferPool *pool, void *buffer)
{
    if ((pool->flags & VRAK_FAST_BUFFER_POOL_FLAG_FREE_LIST_IN_BUFFERS) == 0 ||
        pool->freeListCount >= pool->bufferCount) {
        return 0;
    }
    memcpy(buffer, &pool->freeListHead, sizeof(void *));
    pool->freeListHead = buffer;
    ++pool->freeListCount;
    return 1;
}

static inline void *VRAKFastBufferPool_popFreeEA(struct VRAKFastBufferPool *pool)
{
    void **const top = pool->top;
    if (top == NULL) {
        return VRAKFastBufferPool_popFreeListEA(pool);
    }
    pool->top = top == pool->base ? NULL : top - 1;
    return *top;
}

static inline int VRAKFastBufferPool_pushFreeEA(struct VRAKFastBufferPool *pool, void *buffer)
{
    void **const top = pool->top;
    if (pool->base == NULL) {
        return VRAKFastBufferPool_pushFreeListEA(pool, buffer);
    }
    if (top != NULL && top - pool->base + 1 >= pool->bufferCount) {
        return 0;
    }
    pool->top = top == NULL ? pool->base : top + 1;
    *pool->top = buffer;
    return 1;
}

/* ---- Hints for buffers that travel between threads ---------------------
 * A pool whose buffers one thread takes and another returns (a producer and
 * a consumer) has each buffer, and the free stack's slots, last written by
 * the other thread's core; every first touch then waits for the line to
 * cross. A caller that takes or returns buffers in a row asks for the lines
 * it touches next while it works on the current ones. Only hints: they
 * change nothing, read no slot outside the stack, and may be called on any
 * pool, with its mutex held if it has one. A pool used by one thread gains
 * nothing from them. */

/* After a get: the buffer the get after next hands out (the next one when
 * it is the last), for writing, and the line of stack slots the gets reach
 * after the current one. */
static inline void VRAKFastBufferPool_prefetchTopEA(const struct VRAKFastBufferPool *pool)
{
    void **const top = pool->top;
    if (top == NULL) {
        return;
    }
    /* Gets in a row: the next buffer was the second one at the last get. */
    ORXOsapiCache_prefetchBlockForWrite(top != pool->base ? top[-1] : *top, (size_t)pool->bufferSize);
    ORXOsapiCache_prefetchForRead((const void *)((uintptr_t)top - ORX_OSAPI_CACHE_LINE_SIZE));
}

/* After a return: the line of stack slots the returns reach next, for
 * writing. */
static inline void VRAKFastBufferPool_prefetchReturnSlotsEA(const struct VRAKFastBufferPool *pool)
{
    void **const top = pool->top;
    if (top != NULL) {
        ORXOsapiCache_prefetchForWrite((const void *)((uintptr_t)top + ORX_OSAPI_CACHE_LINE_SIZE));
    }
}

/* The top free buffer, taken; NULL when the short path does not apply. */
static inline void *VRAKFastBufferPool_takeShort(struct VRAKFastBufferPool *pool)
{
    /* The mutex first: the stack of a pool with one is read only under it. */
    if (pool->mutex != NULL || pool->property.dynamicAlloc != VRAK_FAST_BUFFER_POOL_DYNAMIC_ALLOC_DISABLED ||
        pool->property.zeroBufferContent) {
        return NULL;
    }
    return VRAKFastBufferPool_popFreeEA(pool);
}

/* 1 when the buffer went back on the short path, 0 when the exported
 * function must take it. */
static inline int VRAKFastBufferPool_giveShort(struct VRAKFastBufferPool *pool, void *buffer)
{
    if (buffer == NULL || pool->mutex != NULL ||
        pool->property.dynamicAlloc != VRAK_FAST_BUFFER_POOL_DYNAMIC_ALLOC_DISABLED ||
        (pool->flags & VRAK_FAST_BUFFER_POOL_FLAG_DELETE_PENDING) != 0) {
        return 0;
    }
    return VRAKFastBufferPool_pushFreeEA(pool, buffer);
}

/* A pool buffer of the pool's own size, as VRAKFastBufferPool_getBufferWithSize
 * with VRAK_FAST_BUFFER_POOL_BUFFER_SIZE_AUTO. */
static inline void *VRAKFastBufferPool_getBufferInline(struct VRAKFastBufferPool *pool)
{
    void *buffer = VRAKFastBufferPool_takeShort(pool);
    return buffer != NULL ? buffer : VRAKFastBufferPool_getBufferWithSize(pool, VRAK_FAST_BUFFER_POOL_BUFFER_SIZE_AUTO);
}

/* As VRAKFastBufferPool_returnBuffer. */
static inline void VRAKFastBufferPool_returnBufferInline(struct VRAKFastBufferPool *pool, void *buffer)
{
    if (pool == NULL || !VRAKFastBufferPool_giveShort(pool, buffer)) {
        VRAKFastBufferPool_returnBuffer(pool, buffer);
    }
}

ORX_EXTERN_C_END

/* A pool buffer of the pool's own size. */
#define VRAKFastBufferPool_getBuffer(POOL) VRAKFastBufferPool_getBufferInline(POOL)

#endif /* vrak_fastBuffer_FastBufferPool_h */
