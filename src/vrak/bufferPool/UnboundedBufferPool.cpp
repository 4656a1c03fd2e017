/* Unbounded buffer pool: up to maxBuffers reusable heap buffers, each grown
 * on demand. Slot i of `buffers` owns its bytes (aligned-buffer heap kind);
 * each buffer begins with an 8-byte marker (free/used) and the caller's bytes
 * follow it. A slot whose enlargement failed has no bytes (NULL pointer) and
 * counts as free. The caller serializes.
 */
#include <limits.h>
#include <string.h>

#include "log/common/Log.h"
#include "osapi/memory/Heap.h"
#include "vrak/VrakLog.h"
#include "vrak/bufferPool/BufferPool.h"
#include "vrak/bufferPool/BufferPool_impl.h"
#include "vrak/pluggableMemoryAllocator/PluggableMemoryAllocator.h"

// Serves each request by reusing a free slot that is large enough, then by enlarging a free slot,
// and only then by opening a new one. Slots below `allocated` have been opened, and `inUse` tells
// how many of them callers hold. Returning a buffer flips its marker and keeps the memory with the
// slot, so the pool gives memory back to the heap only when finalized. The functions near the end
// expose the pool through the pluggable allocator's table of operations.
#define UBLOG(LEVEL, METHOD, TMPL, ...)                                                                                \
    VRAKLog_msg((LEVEL), VRAK_SUBMODULE_MASK_FAST_BUFFER, (METHOD), (TMPL), ##__VA_ARGS__)
#define UBLOG_PARAM(LEVEL, METHOD, TMPL, FORMAT, ...)                                                                  \
    VRAKLog_paramMsg((LEVEL), VRAK_SUBMODULE_MASK_FAST_BUFFER, (METHOD), (TMPL), (FORMAT), ##__VA_ARGS__)

namespace {

// Eight bytes, so that a caller's pointer keeps the 8-byte alignment of the slot's memory.
constexpr int32_t kMarker = 8;

// Requires a slot that has bytes; callers test the pointer for null first.
uint64_t markerOf(const VRAKBuffer *b)
{
    uint64_t m;
    memcpy(&m, b->pointer, sizeof(m));
    return m;
}

void setMarker(VRAKBuffer *b, uint64_t m) { memcpy(b->pointer, &m, sizeof(m)); }

// Whatever is not the used marker counts as free. The null test has to come first, as a slot that
// lost its memory has no marker to read.
bool slotFree(const VRAKBuffer *b)
{
    return b->pointer == nullptr || markerOf(b) != VRAK_UNBOUNDED_BUFFER_POOL_MARKER_USED;
}

using zeph::vrak::detail::askBacktrace;

} // namespace

// Overwrites the structure without looking at it, so calling it on a live pool would lose that
// pool's buffers. On failure it has released everything it allocated, and the caller frees only
// the structure.
int32_t VRAKUnboundedBufferPool_initialize(struct VRAKUnboundedBufferPool *pool, int32_t maxBuffers,
                                           int32_t initialSize) noexcept
{
    memset(pool, 0, sizeof(*pool));
    pool->maxBuffers = maxBuffers;
    if (maxBuffers <= 0 || !ORXOsapiHeap_allocateArray(&pool->buffers, maxBuffers, struct VRAKBuffer)) {
        UBLOG_PARAM(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                    "VRAKUnboundedBufferPool buffer array");
        return 0;
    }
    // Without an initial size no slot is opened; `allocated` stays 0 and getBuffer allocates on
    // demand.
    if (initialSize <= 0) {
        return 1;
    }
    if (initialSize > INT32_MAX - kMarker) {
        UBLOG_PARAM(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                    "VRAKUnboundedBufferPool buffer of %d bytes", (int)initialSize);
        VRAKUnboundedBufferPool_finalize(pool);
        return 0;
    }
    pool->maxRequested = initialSize;
    for (int32_t i = 0; i < maxBuffers; ++i) {
        pool->totalBytes += (uint64_t)initialSize;
        if (!VRAKBuffer_ensureLengthWithAlignment(&pool->buffers[i], initialSize + kMarker, 8)) {
            UBLOG_PARAM(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                        "VRAKUnboundedBufferPool buffer of %d bytes", (int)(initialSize + kMarker));
            VRAKUnboundedBufferPool_finalize(pool);
            return 0;
        }
        // The marker must be written before the slot is counted, because getBuffer scans slots
        // below `allocated` and reads their markers.
        setMarker(&pool->buffers[i], VRAK_UNBOUNDED_BUFFER_POOL_MARKER_FREE);
        pool->allocated += 1;
    }
    return 1;
}

struct VRAKUnboundedBufferPool *VRAKUnboundedBufferPool_new(int32_t maxBuffers, int32_t initialSize) noexcept
{
    struct VRAKUnboundedBufferPool *pool = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&pool, struct VRAKUnboundedBufferPool)) {
        UBLOG_PARAM(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "VRAKUnboundedBufferPool");
        return nullptr;
    }
    if (!VRAKUnboundedBufferPool_initialize(pool, maxBuffers, initialSize)) {
        UBLOG_PARAM(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "VRAKUnboundedBufferPool");
        // No finalize is needed here, since initialize cleans up after itself on its failure
        // paths.
        ORXOsapiHeap_freeStructure(pool);
        return nullptr;
    }
    return pool;
}

// Clearing `buffers` makes a second call return at once, so calling delete after an explicit
// finalize frees nothing twice.
void VRAKUnboundedBufferPool_finalize(struct VRAKUnboundedBufferPool *pool) noexcept
{
    if (pool == nullptr || pool->buffers == nullptr) {
        return;
    }
    // Walks all maxBuffers slots and not just the opened ones, because initialize can fail on a
    // slot it has not yet counted. This relies on untouched slots holding a null pointer.
    for (int32_t i = 0; i < pool->maxBuffers; ++i) {
        if (pool->buffers[i].pointer != nullptr) {
            ORXOsapiHeap_freeBufferAligned(pool->buffers[i].pointer);
        }
    }
    ORXOsapiHeap_freeArray(pool->buffers);
    pool->buffers = nullptr;
    pool->allocated = 0;
}

void VRAKUnboundedBufferPool_delete(struct VRAKUnboundedBufferPool *pool) noexcept
{
    if (pool == nullptr) {
        return;
    }
    VRAKUnboundedBufferPool_finalize(pool);
    ORXOsapiHeap_freeStructure(pool);
}

// A size of 0 is allowed and yields a valid pointer to a slot with room for the marker alone. The
// contents of a reused buffer are whatever its previous user left.
void *VRAKUnboundedBufferPool_getBuffer(struct VRAKUnboundedBufferPool *pool, int32_t size) noexcept
{
    /* The marker comes on top of the caller's bytes. */
    if (size < 0 || size > INT32_MAX - kMarker) {
        UBLOG_PARAM(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE, "buffer size %d out of range",
                    (int)size);
        return nullptr;
    }
    const int32_t needed = size + kMarker;
    VRAKBuffer *chosen = nullptr;
    VRAKBuffer *firstFree = nullptr;
    // Skips the scan when every opened slot is taken.
    if (pool->inUse < (uint64_t)pool->allocated) {
        for (int32_t i = 0; i < pool->allocated; ++i) {
            VRAKBuffer *b = &pool->buffers[i];
            if (!slotFree(b)) {
                continue;
            }
            // Remembered as the slot to enlarge in case no free one is large enough. With free
            // slots of length 40 and 136 and a request of 100, needed is 108: the first slot is
            // remembered and the second is chosen.
            if (firstFree == nullptr) {
                firstFree = b;
            }
            if (b->pointer != nullptr && b->length >= needed) {
                chosen = b;
                break;
            }
        }
    }
    // Enlarging a free slot comes before opening a new one, so `allocated` grows only when no free
    // slot exists.
    if (chosen == nullptr && firstFree != nullptr) {
        int32_t oldLength = firstFree->pointer != nullptr ? firstFree->length : 0;
        if (!VRAKBuffer_ensureLengthWithAlignment(firstFree, needed, 8)) {
            UBLOG_PARAM(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                        "VRAKUnboundedBufferPool buffer");
            return nullptr;
        }
        pool->reallocations += 1;
        // The difference is never negative, as a free slot with length >= needed would have been
        // chosen in the scan. Going from 72 to 136 adds 64.
        pool->totalBytes += (uint64_t)(needed - oldLength);
        chosen = firstFree;
    } else if (chosen == nullptr) {
        if (pool->allocated >= pool->maxBuffers) {
            UBLOG_PARAM(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_INSUFFICIENT_SPACE_FAILURE_TEMPLATE,
                        "All buffers are already in use (%d allocated)", (int)pool->maxBuffers);
            return nullptr;
        }
        VRAKBuffer *b = &pool->buffers[pool->allocated];
        if (!VRAKBuffer_ensureLengthWithAlignment(b, needed, 8)) {
            UBLOG_PARAM(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                        "VRAKUnboundedBufferPool buffer");
            return nullptr;
        }
        // Counted only after the allocation succeeded; on failure the same slot is tried again by
        // a later request.
        pool->allocated += 1;
        pool->totalBytes += (uint64_t)size;
        chosen = b;
    }
    // Written on each path, since an enlarged or new slot has no marker that can be relied on.
    setMarker(chosen, VRAK_UNBOUNDED_BUFFER_POOL_MARKER_USED);
    pool->inUse += 1;
    if (size > pool->maxRequested) {
        pool->maxRequested = size;
    }
    return chosen->pointer + kMarker;
}

void VRAKUnboundedBufferPool_returnBuffer(struct VRAKUnboundedBufferPool *pool, void *buffer) noexcept
{
    if (buffer == nullptr) {
        return;
    }
    // Pointers handed out are multiples of 8, so any other address cannot belong to this pool and
    // needs no search.
    if (((uintptr_t)buffer & 7u) != 0) {
        askBacktrace();
        UBLOG_PARAM(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_EMPTY_TEMPLATE,
                    "Returned buffer that is not properly aligned");
        return;
    }
    /* Find the slot first, so a foreign pointer is never read through. */
    VRAKBuffer *slot = nullptr;
    // A linear search over the opened slots, so the cost of a return grows with `allocated`. Only
    // the exact start address matches; a pointer into the middle of a buffer is reported as
    // foreign.
    for (int32_t i = 0; i < pool->allocated; ++i) {
        if (pool->buffers[i].pointer != nullptr && pool->buffers[i].pointer + kMarker == buffer) {
            slot = &pool->buffers[i];
            break;
        }
    }
    // The 0 is just a filler, because both comparisons below also require a slot.
    uint64_t marker = slot != nullptr ? markerOf(slot) : 0;
    if (slot != nullptr && marker == VRAK_UNBOUNDED_BUFFER_POOL_MARKER_USED) {
        setMarker(slot, VRAK_UNBOUNDED_BUFFER_POOL_MARKER_FREE);
        if (pool->inUse > 0) {
            pool->inUse -= 1;
        }
        return;
    }
    // Nothing is changed from here on, so a double return leaves inUse and the slot as they were.
    askBacktrace();
    if (slot != nullptr && marker == VRAK_UNBOUNDED_BUFFER_POOL_MARKER_FREE) {
        UBLOG_PARAM(ORX_LOG_BIT_WARNING, __func__, ORX_LOG_EMPTY_TEMPLATE,
                    "Double free of VRAKUnboundedBufferPool buffer");
    } else {
        UBLOG_PARAM(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_EMPTY_TEMPLATE,
                    "Returned buffer that is not from this VRAKUnboundedBufferPool");
    }
}

// A plain copy of the counters with no locking, so it falls under the same serialization as get
// and return.
void VRAKUnboundedBufferPool_getStats(const struct VRAKUnboundedBufferPool *pool,
                                      struct VRAKUnboundedBufferPoolStats *stats) noexcept
{
    stats->inUse = pool->inUse;
    stats->reallocations = pool->reallocations;
    stats->totalBytes = pool->totalBytes;
    stats->maxRequested = pool->maxRequested;
}

// Reports the largest size asked for so far, or the initial size if that is larger; it is not a
// limit on later requests.
int32_t VRAKUnboundedBufferPool_getCurrentMaxBuffer(const struct VRAKUnboundedBufferPool *pool) noexcept
{
    return pool->maxRequested;
}

namespace {

/* The unbounded pool behind a pluggable allocator. */
void *unboundedGet(void *state, int32_t size) noexcept
{
    return VRAKUnboundedBufferPool_getBuffer(static_cast<VRAKUnboundedBufferPool *>(state), size);
}
void unboundedReturn(void *state, void *buffer) noexcept
{
    VRAKUnboundedBufferPool_returnBuffer(static_cast<VRAKUnboundedBufferPool *>(state), buffer);
}
void unboundedDelete(void *state) noexcept
{
    VRAKUnboundedBufferPool_delete(static_cast<VRAKUnboundedBufferPool *>(state));
}
int32_t unboundedMaxSize(void *) noexcept { return -1; }
int32_t unboundedCurrentMaxSize(void *state) noexcept
{
    int32_t max = VRAKUnboundedBufferPool_getCurrentMaxBuffer(static_cast<VRAKUnboundedBufferPool *>(state));
    // Takes off the room the allocator's header occupies. Zero is passed through, as it means that
    // nothing has been requested yet and there is no header to deduct.
    return max <= 0 ? max : max - VRAK_PLUGGABLE_MEMORY_ALLOCATOR_HEADER_SIZE;
}

} // namespace

extern "C" const struct VRAKPluggableMemoryAllocatorOps VRAKPluggableMemoryAllocator_g_unboundedBufferPoolOps = {
    .kind = VRAK_PLUGGABLE_MEMORY_ALLOCATOR_KIND_UNBOUNDED_BUFFER_POOL,
    .getBuffer = unboundedGet,
    .returnBuffer = unboundedReturn,
    .deleteFnc = unboundedDelete,
    .getMaxBufferSize = unboundedMaxSize,
    .getCurrentMaxBufferSize = unboundedCurrentMaxSize,
};

struct VRAKPluggableMemoryAllocator *VRAKUnboundedBufferPool_newPluggableMemoryAllocator(int32_t maxBuffers,
                                                                                         int32_t initialSize) noexcept
{
    // Guards the addition of 8 below; the marker added later has its own check in initialize.
    if (initialSize > INT32_MAX - 8) {
        UBLOG_PARAM(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "VRAKUnboundedBufferPool");
        return nullptr;
    }
    // The extra 8 bytes leave room for the allocator's header: an initial size of 100 becomes 108,
    // and initialize allocates 116 with the marker. Values of 0 or less stay unchanged, otherwise
    // -4 would become 4 and switch on preallocation.
    struct VRAKUnboundedBufferPool *pool =
        VRAKUnboundedBufferPool_new(maxBuffers, initialSize <= 0 ? initialSize : initialSize + 8);
    if (pool == nullptr) {
        UBLOG_PARAM(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "VRAKUnboundedBufferPool");
        return nullptr;
    }
    return VRAKPluggableMemoryAllocator_newOwningPool(pool, &VRAKPluggableMemoryAllocator_g_unboundedBufferPoolOps);
}
