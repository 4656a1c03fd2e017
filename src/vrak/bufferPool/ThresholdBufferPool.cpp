/* Threshold buffer pool: buffers up to `threshold` bytes come from one
 * fixed-size fast pool, larger ones from a dynamic-mode fast pool (made with
 * the pool, on first need, or never). A 32-bit tag at the start of the
 * header in front of each buffer names its pool, and becomes the "returned"
 * tag on return so a double free is caught. The caller serializes.
 */
#include <limits.h>
#include <string.h>

#include "log/common/Log.h"
#include "osapi/memory/Heap.h"
#include "vrak/VrakLog.h"
#include "vrak/bufferPool/BufferPool.h"
#include "vrak/bufferPool/BufferPool_impl.h"
#include "vrak/pluggableMemoryAllocator/PluggableMemoryAllocator.h"

// Hands out buffers from one of two fast pools picked by request size, and takes them back by
// reading a tag stored just in front of the caller's pointer. Both directions share one
// headerSize, fixed at initialization, so the step from raw block to caller pointer and back is
// the same distance. A single buffersInUse count spans both pools; it feeds the limit check on get
// and the error logged when a pool is finalized early. The static functions near the end adapt the
// same calls to the pluggable allocator's table of operations, where the pool travels as an
// untyped state pointer.
#define THLOG(LEVEL, METHOD, TMPL, ...)                                                                                \
    VRAKLog_msg((LEVEL), VRAK_SUBMODULE_MASK_FAST_BUFFER, (METHOD), (TMPL), ##__VA_ARGS__)
// Takes a template plus a printf-style format. The ## before __VA_ARGS__ drops the comma when no
// arguments follow, which the calls passing only a plain string depend on.
#define THLOG_PARAM(LEVEL, METHOD, TMPL, FORMAT, ...)                                                                  \
    VRAKLog_paramMsg((LEVEL), VRAK_SUBMODULE_MASK_FAST_BUFFER, (METHOD), (TMPL), (FORMAT), ##__VA_ARGS__)

namespace {

using zeph::vrak::detail::isPowerOfTwo;

using zeph::vrak::detail::askBacktrace;

// Keeps the first reason found and logs it once. An alignment of -1 is accepted as a request for
// the default, and a threshold of 0 is accepted as long as a dynamic pool mode is set. The
// property is read without a null check.
int32_t isConsistent(const VRAKThresholdBufferPoolProperty *p)
{
    static const char *const METHOD_NAME = "VRAKThresholdBufferPoolProperty_isConsistent";
    const char *why = nullptr;
    if (p->poolProperty.multiThreadedAccess != 0) {
        why = "multi threaded access not implemented in the threshold buffer pool yet!";
    } else if (p->alignment != -1 && !isPowerOfTwo(p->alignment)) {
        why = "invalid bufferAlignment";
    } else if (p->threshold == 0 && p->dynamicPoolMode == 0) {
        why = "invalid settings, both the dynamic and fixed pool are disabled";
    } else if (p->threshold < 0) {
        why = "The threshold must be a positive finite value.";
    }
    if (why != nullptr) {
        THLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE_s, why);
        return 0;
    }
    return 1;
}

// Copies the pool's own property and changes only the allocation mode, so growth settings are the
// same as those given for the fixed pool. It uses the alignment already stored in the pool, so -1
// must have been replaced before this runs.
VRAKFastBufferPool *createDynamicPool(const VRAKThresholdBufferPool *pool)
{
    VRAKFastBufferPoolProperty property = pool->property.poolProperty;
    property.dynamicAlloc = VRAK_FAST_BUFFER_POOL_DYNAMIC_ALLOC_ENABLED;
    return VRAKFastBufferPool_newWithParams(1, pool->property.alignment, nullptr, nullptr, nullptr, nullptr, &property,
                                            nullptr, 0);
}

// Also serves as the cleanup for a half-built pool, so either pointer may still be null here.
// Buffers still out are only reported; the pools are deleted regardless, and the caller must not
// touch those buffers afterwards.
void finalizePool(VRAKThresholdBufferPool *pool)
{
    if (pool->buffersInUse > 0) {
        THLOG(ORX_LOG_BIT_ERROR, "VRAKThresholdBufferPool_finalize", ORX_LOG_ANY_sssd,
              "finalizing pool with buffers still in use:", "", "", (int)pool->buffersInUse);
    }
    VRAKFastBufferPool_delete(pool->fixedPool);
    VRAKFastBufferPool_delete(pool->dynamicPool);
    pool->fixedPool = nullptr;
    pool->dynamicPool = nullptr;
}

// Expects fixedPool, dynamicPool and buffersInUse to be zero on entry, since it leaves them alone
// on the paths that do not need them. After a failure nothing it created remains, so the caller
// has only the structure itself to free.
int32_t initializePool(VRAKThresholdBufferPool *pool, const VRAKThresholdBufferPoolProperty *property)
{
    static const char *const METHOD_NAME = "VRAKThresholdBufferPool_initialize";
    if (!isConsistent(property)) {
        THLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE_s, "inconsistent pool property");
        return 0;
    }
    pool->property = *property;
    if (pool->property.alignment == -1) {
        pool->property.alignment = 8;
    }
    const int32_t alignment = pool->property.alignment;
    // Rounds the 4-byte tag up to a multiple of the alignment, so that the caller's pointer is as
    // aligned as the raw block. Alignment 8 gives 11 / 8 * 8 = 8, alignment 16 gives 19 / 16 * 16
    // = 16, and alignment 1 gives 4.
    pool->headerSize = (4 + alignment - 1) / alignment * alignment;
    if (pool->property.threshold != 0) {
        // Written as a subtraction because headerSize + threshold could itself overflow 32 bits.
        if (pool->property.threshold > INT32_MAX - pool->headerSize) {
            THLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "fixed size buffer pool");
            return 0;
        }
        VRAKFastBufferPoolProperty fixed = pool->property.poolProperty;
        fixed.dynamicAlloc = VRAK_FAST_BUFFER_POOL_DYNAMIC_ALLOC_DISABLED;
        pool->fixedPool = VRAKFastBufferPool_newWithParams(pool->headerSize + pool->property.threshold, alignment,
                                                           nullptr, nullptr, nullptr, nullptr, &fixed, nullptr, 0);
        if (pool->fixedPool == nullptr) {
            THLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "fixed size buffer pool");
            finalizePool(pool);
            return 0;
        }
    }
    // In lazy mode nothing is created here; the first request above the threshold does it in
    // getBuffer.
    if (pool->property.dynamicPoolMode == VRAK_THRESHOLD_BUFFER_POOL_DYNAMIC_EAGER) {
        pool->dynamicPool = createDynamicPool(pool);
        if (pool->dynamicPool == nullptr) {
            THLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "dynamic buffer pool");
            finalizePool(pool);
            return 0;
        }
    }
    return 1;
}

} // namespace

struct VRAKThresholdBufferPool *
VRAKThresholdBufferPool_new(const struct VRAKThresholdBufferPoolProperty *property) noexcept
{
    struct VRAKThresholdBufferPool *pool = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&pool, struct VRAKThresholdBufferPool)) {
        THLOG(ORX_LOG_BIT_ERROR, __func__, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d,
              (int)sizeof(struct VRAKThresholdBufferPool));
        return nullptr;
    }
    if (!initializePool(pool, property)) {
        THLOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_INIT_FAILURE_s, "threshold buffer pool");
        // Freeing the structure is enough, because initializePool has already finalized any fast
        // pool it managed to create.
        ORXOsapiHeap_freeStructure(pool);
        return nullptr;
    }
    return pool;
}

void VRAKThresholdBufferPool_delete(struct VRAKThresholdBufferPool *pool) noexcept
{
    if (pool == nullptr) {
        return;
    }
    finalizePool(pool);
    ORXOsapiHeap_freeStructure(pool);
}

void *VRAKThresholdBufferPool_getBuffer(struct VRAKThresholdBufferPool *pool, int32_t size) noexcept
{
    if (size <= 0) {
        THLOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_ANY_sssd, "bufferSize must be greater than 0. ",
              "Requested buffer size =", "", (int)size);
        return nullptr;
    }
    VRAKFastBufferPool *chosen;
    uint32_t tag;
    // With a threshold of 0 no size passes this test, since sizes below 1 were refused above, so
    // the missing fixed pool is never chosen.
    if (size <= pool->property.threshold) {
        chosen = pool->fixedPool;
        tag = VRAK_THRESHOLD_BUFFER_POOL_TAG_FIXED;
    } else {
        // A failed creation leaves dynamicPool null, so the next large request tries again.
        if (pool->dynamicPool == nullptr && pool->property.dynamicPoolMode == VRAK_THRESHOLD_BUFFER_POOL_DYNAMIC_LAZY) {
            pool->dynamicPool = createDynamicPool(pool);
            if (pool->dynamicPool == nullptr) {
                THLOG_PARAM(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "Lazy dynamic pool");
                return nullptr;
            }
        }
        chosen = pool->dynamicPool;
        tag = VRAK_THRESHOLD_BUFFER_POOL_TAG_DYNAMIC;
    }
    // Reached when the size is above the threshold and the dynamic pool is disabled.
    if (chosen == nullptr) {
        askBacktrace();
        THLOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_REACHED_MAX_sd,
              "buffer size. The requested size is bigger than expected", (int)size);
        return nullptr;
    }
    // The limit belongs to the chosen pool, but buffersInUse counts buffers from both. With a
    // maximal of 10, six fixed and four dynamic buffers out are enough to refuse the next request.
    // A maximal below 1 means no check here.
    const int32_t maximal = chosen->property.growth.maximal;
    if (maximal >= 1 && pool->buffersInUse >= maximal) {
        THLOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_REACHED_MAX_sd, "buffers in use", (int)maximal);
        return nullptr;
    }
    /* The header comes on top of the caller's bytes: refuse what cannot carry it. */
    if (size > INT32_MAX - pool->headerSize) {
        THLOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_REACHED_MAX_sd, "buffer size", (int)size);
        return nullptr;
    }
    // Buffers of the fixed pool already have headerSize + threshold bytes, so no size is passed
    // for them; the dynamic pool needs the full size including the header.
    char *raw = static_cast<char *>(VRAKFastBufferPool_getBufferWithSize(
        chosen, chosen == pool->fixedPool ? VRAK_FAST_BUFFER_POOL_BUFFER_SIZE_AUTO : size + pool->headerSize));
    if (raw == nullptr) {
        THLOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_GET_FAILURE_s, "buffer");
        return nullptr;
    }
    // Copied with memcpy so that the tag needs no particular alignment or type at that address.
    memcpy(raw, &tag, sizeof(tag));
    pool->buffersInUse += 1;
    return raw + pool->headerSize;
}

void VRAKThresholdBufferPool_returnBuffer(struct VRAKThresholdBufferPool *pool, void *buffer) noexcept
{
    if (buffer == nullptr) {
        return;
    }
    // Steps back over the header, so the pointer must be exactly the one getBuffer returned, with
    // readable memory in front of it.
    char *raw = static_cast<char *>(buffer) - pool->headerSize;
    uint32_t tag;
    memcpy(&tag, raw, sizeof(tag));
    VRAKFastBufferPool *owner = nullptr;
    if (tag == VRAK_THRESHOLD_BUFFER_POOL_TAG_FIXED) {
        owner = pool->fixedPool;
    } else if (tag == VRAK_THRESHOLD_BUFFER_POOL_TAG_DYNAMIC) {
        owner = pool->dynamicPool;
    }
    if (owner != nullptr) {
        // The tag is replaced before the block goes back, because from the next call on its bytes
        // belong to the fast pool.
        const uint32_t returned = VRAK_THRESHOLD_BUFFER_POOL_TAG_RETURNED;
        memcpy(raw, &returned, sizeof(returned));
        VRAKFastBufferPool_returnBuffer(owner, raw);
        pool->buffersInUse -= 1;
        return;
    }
    askBacktrace();
    if (tag == VRAK_THRESHOLD_BUFFER_POOL_TAG_RETURNED) {
        THLOG(ORX_LOG_BIT_WARNING, __func__, ORX_LOG_ANY_FAILURE_s, "double free");
    } else {
        THLOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_ANY_FAILURE_s,
              "attempting to return a buffer to a pool that it was not allocated from.");
    }
}

namespace {

/* The threshold pool behind a pluggable allocator. */
void *thresholdGet(void *state, int32_t size) noexcept
{
    return VRAKThresholdBufferPool_getBuffer(static_cast<VRAKThresholdBufferPool *>(state), size);
}
void thresholdReturn(void *state, void *buffer) noexcept
{
    VRAKThresholdBufferPool_returnBuffer(static_cast<VRAKThresholdBufferPool *>(state), buffer);
}
void thresholdDelete(void *state) noexcept
{
    VRAKThresholdBufferPool_delete(static_cast<VRAKThresholdBufferPool *>(state));
}
int32_t thresholdMaxSize(void *) noexcept { return -1; }
int32_t thresholdCurrentMaxSize(void *state) noexcept
{
    return static_cast<VRAKThresholdBufferPool *>(state)->property.threshold -
           VRAK_PLUGGABLE_MEMORY_ALLOCATOR_HEADER_SIZE;
}

} // namespace

// The extern linkage matters: a const object at namespace scope would otherwise be private to this
// translation unit.
extern "C" const struct VRAKPluggableMemoryAllocatorOps VRAKPluggableMemoryAllocator_g_thresholdBufferPoolOps = {
    .kind = VRAK_PLUGGABLE_MEMORY_ALLOCATOR_KIND_THRESHOLD_BUFFER_POOL,
    .getBuffer = thresholdGet,
    .returnBuffer = thresholdReturn,
    .deleteFnc = thresholdDelete,
    .getMaxBufferSize = thresholdMaxSize,
    .getCurrentMaxBufferSize = thresholdCurrentMaxSize,
};

struct VRAKPluggableMemoryAllocator *
VRAKThresholdBufferPool_newPluggableMemoryAllocator(const struct VRAKThresholdBufferPoolProperty *property) noexcept
{
    if (!isConsistent(property)) {
        THLOG_PARAM(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_INCONSISTENT_FAILURE_TEMPLATE,
                    "VRAKThresholdBufferPoolProperty");
        return nullptr;
    }
    // Works on a copy so that the caller's property stays unchanged.
    struct VRAKThresholdBufferPoolProperty adjusted = *property;
    if (adjusted.threshold > INT32_MAX - 8) {
        THLOG_PARAM(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_OVERFLOW_FAILURE_TEMPLATE, "threshold %d plus header",
                    (int)adjusted.threshold);
        return nullptr;
    }
    if (adjusted.threshold != 0) {
        // Makes room for the allocator's own header, so a request of the original threshold still
        // lands in the fixed pool. A threshold of 1024 becomes 1032, and initializePool adds its
        // 8-byte header for blocks of 1040 bytes. Zero is left alone, since raising it would
        // switch on a fixed pool that the caller disabled.
        adjusted.threshold += 8;
    }
    // Raises -1, 1, 2 and 4 to 8 and leaves 16 and above as they are. The power-of-two check has
    // already passed, so 9 to 15 cannot occur.
    if (adjusted.alignment < 9) {
        adjusted.alignment = 8;
    }
    struct VRAKThresholdBufferPool *pool = VRAKThresholdBufferPool_new(&adjusted);
    if (pool == nullptr) {
        THLOG_PARAM(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "VRAKThresholdBufferPool");
        return nullptr;
    }
    return VRAKPluggableMemoryAllocator_newOwningPool(pool, &VRAKPluggableMemoryAllocator_g_thresholdBufferPoolOps);
}
