/* Pools for buffers of varying size, built on the fast buffer pool.
 *
 * VRAKFastBufferPoolSet: fast pools bucketed by size, created on demand,
 *   each buffer preceded by a pointer to its bucket node.
 * VRAKThresholdBufferPool: small buffers from one fixed-size pool, larger
 *   ones from a dynamic-mode pool; a 32-bit tag before each buffer says which.
 * VRAKUnboundedBufferPool: a few reusable heap buffers that grow as asked,
 *   each with an 8-byte marker ("USEDUSED"/"FREEFREE") in front.
 *
 * None of them locks its own structure: the caller serializes.
 */
#ifndef vrak_bufferPool_BufferPool_h
#define vrak_bufferPool_BufferPool_h

#include <stddef.h>
#include <stdint.h>

#include "log/Export.h"
#include "vrak/buffer/Buffer.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/inlineList/InlineList.h"

/* maxBucket value meaning "no maximum". */
#define VRAK_FAST_BUFFER_POOL_SET_UNLIMITED_BUCKET 2147483632 /* 0x7FFFFFF0 */

#define VRAK_THRESHOLD_BUFFER_POOL_TAG_FIXED 0x5E555551u
#define VRAK_THRESHOLD_BUFFER_POOL_TAG_DYNAMIC 0x5E555552u
#define VRAK_THRESHOLD_BUFFER_POOL_TAG_RETURNED 0x7B9B9B9Bu

#define VRAK_THRESHOLD_BUFFER_POOL_DYNAMIC_NONE 0
#define VRAK_THRESHOLD_BUFFER_POOL_DYNAMIC_EAGER 1
#define VRAK_THRESHOLD_BUFFER_POOL_DYNAMIC_LAZY 2

#define VRAK_UNBOUNDED_BUFFER_POOL_MARKER_FREE 0x4545524645455246ull /* "FREEFREE" */
#define VRAK_UNBOUNDED_BUFFER_POOL_MARKER_USED 0x4445535544455355ull /* "USEDUSED" */

ORX_EXTERN_C_BEGIN

struct VRAKPluggableMemoryAllocator;

struct VRAKFastBufferPoolSetProperty {
    struct VRAKFastBufferPoolProperty poolProperty;
    int32_t maxBucket;       /* largest bucket; VRAK_FAST_BUFFER_POOL_SET_UNLIMITED_BUCKET: none */
    int32_t bufferAlignment; /* power of two */
};

struct VRAKFastBufferPoolNode {
    struct VRAKInlineListNode node;
    int32_t bucketSize;              /* buffer size of its pool, header included */
    struct VRAKFastBufferPool *pool; /* NULL until first needed */
};

struct VRAKFastBufferPoolSet {
    struct VRAKInlineList nodes; /* ascending bucketSize */
    struct VRAKFastBufferPoolSetProperty property;
    int32_t headerSize; /* smallest multiple of bufferAlignment >= 8 */
};

struct VRAKFastBufferPoolSetInfo {
    int32_t count;
    struct VRAKFastBufferPoolInfo *poolInfo; /* count entries, list order */
};

struct VRAKThresholdBufferPoolProperty {
    int32_t threshold;
    int32_t dynamicPoolMode; /* VRAK_THRESHOLD_BUFFER_POOL_DYNAMIC_* */
    int32_t alignment;       /* -1 (8) or a power of two */
    struct VRAKFastBufferPoolProperty poolProperty;
};

struct VRAKThresholdBufferPool {
    int32_t buffersInUse;
    int32_t headerSize;
    struct VRAKFastBufferPool *fixedPool;
    struct VRAKFastBufferPool *dynamicPool;
    struct VRAKThresholdBufferPoolProperty property;
};

struct VRAKUnboundedBufferPool {
    struct VRAKBuffer *buffers; /* maxBuffers descriptors */
    uint64_t inUse;
    uint64_t reallocations;
    uint64_t totalBytes;
    int32_t maxRequested;
    int32_t maxBuffers;
    int32_t allocated;
};

struct VRAKUnboundedBufferPoolStats {
    uint64_t inUse;
    uint64_t reallocations;
    uint64_t totalBytes;
    int32_t maxRequested;
};

/* ---- Pool set ---------------------------------------------------------- */
ORXDllExport struct VRAKFastBufferPoolSet *
VRAKFastBufferPoolSet_new(int32_t count, const int32_t *bufferSizes,
                          const struct VRAKFastBufferPoolSetProperty *property) ORX_NOEXCEPT;
ORXDllExport void VRAKFastBufferPoolSet_delete(struct VRAKFastBufferPoolSet *set) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKFastBufferPoolSet_getBufferSizeBucket(const struct VRAKFastBufferPoolSetProperty *property,
                                                               int32_t size) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKFastBufferPoolSet_addPool(struct VRAKFastBufferPoolSet *set, int32_t bufferSize) ORX_NOEXCEPT;
/* The getBuffer calls of the pools never return a buffer smaller than
 * asked: a negative size, or one that overflows with the pool's header,
 * gives null (getBuffer(2147483647) is null, not a smallest-bucket buffer). */
ORXDllExport void *VRAKFastBufferPoolSet_getBuffer(struct VRAKFastBufferPoolSet *set, int32_t size) ORX_NOEXCEPT;
ORXDllExport void VRAKFastBufferPoolSet_returnBuffer(struct VRAKFastBufferPoolSet *set, void *buffer) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKFastBufferPoolSet_getMaxBucket(const struct VRAKFastBufferPoolSet *set) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKFastBufferPoolSet_getPoolCount(const struct VRAKFastBufferPoolSet *set) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKFastBufferPoolSet_getCurrentMaxBucket(struct VRAKFastBufferPoolSet *set) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKFastBufferPoolSet_getInfo(struct VRAKFastBufferPoolSet *set,
                                                   struct VRAKFastBufferPoolSetInfo *info) ORX_NOEXCEPT;
ORXDllExport void VRAKFastBufferPoolSet_returnInfo(struct VRAKFastBufferPoolSetInfo *info) ORX_NOEXCEPT;
ORXDllExport struct VRAKPluggableMemoryAllocator *
VRAKFastBufferPoolSet_newPluggableMemoryAllocator(int32_t count, const int32_t *bufferSizes,
                                                  const struct VRAKFastBufferPoolSetProperty *property) ORX_NOEXCEPT;

/* ---- Threshold pool ---------------------------------------------------- */
ORXDllExport struct VRAKThresholdBufferPool *
VRAKThresholdBufferPool_new(const struct VRAKThresholdBufferPoolProperty *property) ORX_NOEXCEPT;
ORXDllExport void VRAKThresholdBufferPool_delete(struct VRAKThresholdBufferPool *pool) ORX_NOEXCEPT;
ORXDllExport void *VRAKThresholdBufferPool_getBuffer(struct VRAKThresholdBufferPool *pool, int32_t size) ORX_NOEXCEPT;
ORXDllExport void VRAKThresholdBufferPool_returnBuffer(struct VRAKThresholdBufferPool *pool, void *buffer) ORX_NOEXCEPT;
ORXDllExport struct VRAKPluggableMemoryAllocator *VRAKThresholdBufferPool_newPluggableMemoryAllocator(
    const struct VRAKThresholdBufferPoolProperty *property) ORX_NOEXCEPT;

/* ---- Unbounded pool ---------------------------------------------------- */
ORXDllExport struct VRAKUnboundedBufferPool *VRAKUnboundedBufferPool_new(int32_t maxBuffers,
                                                                         int32_t initialSize) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKUnboundedBufferPool_initialize(struct VRAKUnboundedBufferPool *pool, int32_t maxBuffers,
                                                        int32_t initialSize) ORX_NOEXCEPT;
ORXDllExport void VRAKUnboundedBufferPool_finalize(struct VRAKUnboundedBufferPool *pool) ORX_NOEXCEPT;
ORXDllExport void VRAKUnboundedBufferPool_delete(struct VRAKUnboundedBufferPool *pool) ORX_NOEXCEPT;
ORXDllExport void *VRAKUnboundedBufferPool_getBuffer(struct VRAKUnboundedBufferPool *pool, int32_t size) ORX_NOEXCEPT;
ORXDllExport void VRAKUnboundedBufferPool_returnBuffer(struct VRAKUnboundedBufferPool *pool, void *buffer) ORX_NOEXCEPT;
ORXDllExport void VRAKUnboundedBufferPool_getStats(const struct VRAKUnboundedBufferPool *pool,
                                                   struct VRAKUnboundedBufferPoolStats *stats) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKUnboundedBufferPool_getCurrentMaxBuffer(const struct VRAKUnboundedBufferPool *pool)
    ORX_NOEXCEPT;
ORXDllExport struct VRAKPluggableMemoryAllocator *
VRAKUnboundedBufferPool_newPluggableMemoryAllocator(int32_t maxBuffers, int32_t initialSize) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* vrak_bufferPool_BufferPool_h */
