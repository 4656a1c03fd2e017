/* Fast buffer pool.
 *
 * Records: the pool (owned by its creator), its storage records (one per
 * block, newest first, each owning one aligned heap block of n x bufferSize
 * bytes) and its free-pointer array (room for every buffer ever made, so a
 * return never needs to grow it), or, with FREE_LIST_IN_BUFFERS, no array:
 * the free buffers link to each other through their first bytes. In
 * dynamic mode there are no blocks and no array: each buffer is its own
 * aligned heap allocation and bufferCount counts the ones outstanding.
 *
 * Locking: with multiThreadedAccess the pool's mutex guards the stack,
 * bufferCount, nextGrowth and growth (including the initialize and finalize
 * functions a growth calls). Without it the caller serializes. Deletion is
 * never guarded: the owner deletes once no other thread uses the pool.
 *
 * Lifecycle: newWithParams (grows once when initial > 0) -> get/return ... ->
 * delete. With the deferred-delete flag, a delete while buffers are out only
 * marks the pool; the return of the last buffer completes the deletion.
 *
 * Sizes: every product and sum of counts and sizes is computed in 64 bits
 * and checked against the 32-bit fields, so a growth that cannot be
 * represented fails instead of making fewer or smaller buffers.
 */
#include <string.h>

#include <algorithm>

#include "log/common/Log.h"
#include "osapi/concurrency/Semaphore.h"
#include "osapi/context/Context.h"
#include "osapi/context/HeapContext.h"
#include "osapi/memory/Heap.h"
#include "vrak/VrakLog.h"
#include "vrak/fastBuffer/FastBufferPool.h"

extern "C" {
const struct ORXLogMessage VRAK_LOG_FAST_BUFFER_ALLOCATE_BUFFERS_FAILURE_ddd[1] = {
    {0x2040200u, "no space on heap for buffer of %llu bytes for %d buffers with size %d\n"}};
}

namespace {

constexpr int32_t kInt32Max = 0x7FFFFFFF;
constexpr const char *kMutexText = "Fast buffer pool mutex.";
constexpr size_t kAlignmentExpressionPrefix = 33; /* strlen("ORXOsapiAlignment_getAlignmentOf(") */

#define FBLOG(LEVEL, METHOD, TMPL, ...)                                                                                \
    VRAKLog_msg((LEVEL), VRAK_SUBMODULE_MASK_FAST_BUFFER, (METHOD), (TMPL), ##__VA_ARGS__)
#define FBLOG_PARAM(LEVEL, METHOD, TMPL, FORMAT, ...)                                                                  \
    VRAKLog_paramMsg((LEVEL), VRAK_SUBMODULE_MASK_FAST_BUFFER, (METHOD), (TMPL), (FORMAT), ##__VA_ARGS__)

bool isPooled(const VRAKFastBufferPool *pool)
{
    return pool->property.dynamicAlloc == VRAK_FAST_BUFFER_POOL_DYNAMIC_ALLOC_DISABLED;
}

bool keepsFreeListInBuffers(const VRAKFastBufferPool *pool)
{
    return (pool->flags & VRAK_FAST_BUFFER_POOL_FLAG_FREE_LIST_IN_BUFFERS) != 0;
}

int32_t freeCount(const VRAKFastBufferPool *pool)
{
    if (keepsFreeListInBuffers(pool)) {
        return pool->freeListCount;
    }
    if (pool->top == nullptr || pool->base == nullptr || pool->top < pool->base) {
        return 0;
    }
    return (int32_t)(pool->top - pool->base) + 1;
}

bool lockPool(VRAKFastBufferPool *pool, const char *method)
{
    if (pool->mutex == nullptr) {
        return true;
    }
    if (ORXOsapiSemaphore_take(pool->mutex, nullptr) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        FBLOG_PARAM(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "%s", kMutexText);
        return false;
    }
    return true;
}

bool unlockPool(VRAKFastBufferPool *pool, const char *method)
{
    if (pool->mutex == nullptr) {
        return true;
    }
    if (ORXOsapiSemaphore_give(pool->mutex) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        FBLOG_PARAM(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE, "%s", kMutexText);
        return false;
    }
    return true;
}

const char *allocationTypeName(const VRAKFastBufferPool *pool, const char *fallback)
{
    return pool->typeName != nullptr ? pool->typeName : fallback;
}

bool heapMonitoringEnabled() { return ORXOsapiHeap_isMonitoringEnabled() != 0; }

/* The type name inside "ORXOsapiAlignment_getAlignmentOf(<type>)", as a
 * private heap copy; NULL when the text is not such an expression or the
 * copy cannot be made (logged). */
char *parseTypeName(const char *expression)
{
    static const char *const METHOD_NAME = "VRAKFastBufferPool_parseTypeName";
    if (expression == nullptr || strstr(expression, "ORXOsapiAlignment_getAlignmentOf(") == nullptr) {
        return nullptr;
    }
    const size_t length = strlen(expression);
    if (length <= kAlignmentExpressionPrefix || expression[length - 1] != ')') {
        return nullptr;
    }
    const char *start = expression + kAlignmentExpressionPrefix;
    const char *end = expression + length - 1;
    while (start < end && (*start == ' ' || (*start >= 9 && *start <= 13))) {
        ++start;
    }
    const size_t n = (size_t)(end - start);
    char *copy = nullptr;
    if (!ORXOsapiHeap_allocateString(&copy, n)) {
        ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, 0x2u, nullptr, METHOD_NAME,
                   ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRING_d, (int)(n + 1));
        return nullptr;
    }
    memcpy(copy, start, n);
    copy[n] = '\0';
    return copy;
}

/* The largest block a doubling or proportional growth makes: beyond it
 * the pool grows by blocks of this size, so that the records a burst left
 * behind pin only small blocks and the rest can be trimmed. */
constexpr int64_t kGrowthBlockBytesMax = 64 * 1024;

/* Buffers the growth after one of n buffers (total now) creates. */
int32_t computeNextGrowth(const VRAKFastBufferPool *pool, int32_t total, int32_t n)
{
    const VRAKFastBufferPoolGrowthProperty &g = pool->property.growth;
    int64_t next;
    if (g.increment > 0) {
        next = g.increment;
    } else if (g.increment == VRAK_FAST_BUFFER_POOL_GROWTH_PROPORTIONAL) {
        if (total <= 99) {
            next = 2 * (int64_t)total;
        } else {
            next = (int64_t)total * 5 / 100;
            if (next < 50) {
                next = 50;
            }
        }
    } else if (g.increment < 0) {
        next = 2 * (int64_t)n;
    } else {
        next = pool->property.ignoreMaximal ? 2 * (int64_t)n : 0;
    }
    if (g.increment < 0) {
        const int64_t blockMax = std::max<int64_t>(1, kGrowthBlockBytesMax / pool->bufferSize);
        next = std::min(next, blockMax);
    }
    if (g.maximal >= 0 && !pool->property.ignoreMaximal) {
        if (total >= g.maximal) {
            next = 0;
        } else if ((int64_t)g.maximal - total < next * 3 / 2) {
            next = (int64_t)g.maximal - total;
        }
    }
    /* bufferCount must stay representable. */
    if (next > (int64_t)kInt32Max - total) {
        next = (int64_t)kInt32Max - total;
    }
    return (int32_t)next;
}

/* Grows a pool whose stack is empty (pooled mode; under the pool's mutex). */
bool growEmptyPoolEA(VRAKFastBufferPool *pool)
{
    static const char *const METHOD_NAME = "VRAKFastBufferPool_growEmptyPoolEA";
    const int32_t n = pool->nextGrowth;
    if (n <= 0 || n > kInt32Max - pool->bufferCount) {
        return false;
    }
    const uint64_t totalBytes = (uint64_t)n * (uint64_t)pool->bufferSize;
    const int32_t newCount = pool->bufferCount + n;

    VRAKFastBufferPoolStorage *storage = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&storage, struct VRAKFastBufferPoolStorage)) {
        ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, 0x2u, nullptr, METHOD_NAME,
                   ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d, (int)sizeof(VRAKFastBufferPoolStorage));
        return false;
    }
    /* With heap monitoring on, the block is recorded as a pool allocation of
     * the pool's new size; the entry lives on this stack frame only for the
     * allocation, and a thread without a heap context simply goes unlabelled. */
    struct ORXOsapiHeapContextEntry poolEntry = {1, newCount, pool->bufferSize, nullptr, nullptr};
    struct ORXOsapiContext *heapContext =
        heapMonitoringEnabled() ? ORXOsapiContextSupport_getContext(ORX_OSAPI_CONTEXT_INDEX_HEAP) : nullptr;
    ORXOsapiContext_pushEntry(heapContext, &poolEntry);
    void *block = nullptr;
    const bool blockAllocated = totalBytes <= (uint64_t)(size_t)-1 / 2 &&
                                ORXOsapiHeap_reallocateMemoryInternal(
                                    &block, (size_t)totalBytes, pool->alignment, 0, ORX_OSAPI_HEAP_HEADER_ALWAYS,
                                    "ORXOsapiHeap_allocateBufferAligned", ORX_OSAPI_ALLOC_KIND_BUFFER_ALIGNED,
                                    allocationTypeName(pool, "unsigned char"));
    ORXOsapiContext_popEntry(heapContext);
    if (!blockAllocated) {
        FBLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, VRAK_LOG_FAST_BUFFER_ALLOCATE_BUFFERS_FAILURE_ddd,
              (unsigned long long)totalBytes, (int)n, (int)pool->bufferSize);
        ORXOsapiHeap_freeStructure(storage);
        return false;
    }
    /* The stack is empty here, so a larger array needs no copy; it grows at
     * least by half, as blocks of a bounded size come one after another. */
    void **array = nullptr;
    const int32_t capacity =
        newCount <= pool->baseCapacity
            ? pool->baseCapacity
            : (int32_t)std::min<int64_t>(kInt32Max, std::max<int64_t>(newCount, (int64_t)pool->baseCapacity * 3 / 2));
    if (!keepsFreeListInBuffers(pool) && capacity != pool->baseCapacity &&
        !ORXOsapiHeap_allocateArray(&array, (size_t)capacity, void *)) {
        ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, 0x2u, nullptr, METHOD_NAME,
                   ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_ARRAY_dd, (int)capacity, (int)sizeof(void *));
        ORXOsapiHeap_freeBufferAligned(block);
        ORXOsapiHeap_freeStructure(storage);
        return false;
    }
    char *bytes = (char *)block;
    /* Buffers that nothing writes before they are handed out (their free
     * stack is apart from them and no initializer runs) take memory only
     * from their first use: the block's whole pages are given back and
     * read as the zeros the heap filled them with. An initial block sized
     * for more than a participant uses then costs address, not memory. */
    constexpr uint64_t kDiscardedBlockMin = 16384;
    if (!keepsFreeListInBuffers(pool) && pool->bufferInitializeFnc == nullptr && totalBytes >= kDiscardedBlockMin) {
        ORXOsapiHeap_discardPages(block, (size_t)totalBytes);
    }
    if (pool->bufferInitializeFnc != nullptr) {
        for (int32_t i = 0; i < n; ++i) {
            if (!pool->bufferInitializeFnc(pool->bufferInitializeParam, bytes + (size_t)i * (size_t)pool->bufferSize)) {
                FBLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_INIT_FAILURE_s, "newly allocated buffer");
                if (pool->bufferFinalizeFnc != nullptr) {
                    for (int32_t j = i - 1; j >= 0; --j) {
                        pool->bufferFinalizeFnc(pool->bufferFinalizeParam,
                                                bytes + (size_t)j * (size_t)pool->bufferSize);
                    }
                }
                ORXOsapiHeap_freeArray(array);
                ORXOsapiHeap_freeBufferAligned(block);
                ORXOsapiHeap_freeStructure(storage);
                return false;
            }
        }
    }
    storage->block = block;
    storage->next = pool->storage;
    storage->bufferCount = n;
    pool->storage = storage;
    pool->bufferCount = newCount;
    if (keepsFreeListInBuffers(pool)) {
        /* Linked from the last down, so that the block goes out ascending
         * as from the stack. */
        for (int32_t i = n - 1; i >= 0; --i) {
            VRAKFastBufferPool_pushFreeListEA(pool, bytes + (size_t)i * (size_t)pool->bufferSize);
        }
    } else {
        if (array != nullptr) {
            if (pool->base != nullptr) {
                ORXOsapiHeap_freeArray(pool->base);
            }
            pool->base = array;
            pool->baseCapacity = capacity;
        }
        for (int32_t i = 0; i < n; ++i) {
            pool->base[i] = bytes + (size_t)(n - 1 - i) * (size_t)pool->bufferSize;
        }
        pool->top = &pool->base[n - 1];
    }
    pool->nextGrowth = computeNextGrowth(pool, newCount, n);
    return true;
}

/* The finalize function over the free buffers (free of them), before the
 * blocks go. */
void finalizeFreeBuffers(VRAKFastBufferPool *pool, int32_t free)
{
    if (!keepsFreeListInBuffers(pool)) {
        for (int32_t i = 0; i < free; ++i) {
            pool->bufferFinalizeFnc(pool->bufferFinalizeParam, pool->base[i]);
        }
        return;
    }
    /* The link is read before the finalizer may change the buffer. */
    void *buffer = pool->freeListHead;
    while (buffer != nullptr) {
        void *next;
        memcpy(&next, buffer, sizeof(void *));
        pool->bufferFinalizeFnc(pool->bufferFinalizeParam, buffer);
        buffer = next;
    }
}

/* Releases everything the pool owns except the array (already gone). */
void releasePool(VRAKFastBufferPool *pool)
{
    VRAKFastBufferPoolStorage *storage = pool->storage;
    while (storage != nullptr) {
        VRAKFastBufferPoolStorage *next = storage->next;
        ORXOsapiHeap_freeBufferAligned(storage->block);
        ORXOsapiHeap_freeStructure(storage);
        storage = next;
    }
    pool->storage = nullptr;
    if (pool->base != nullptr) {
        ORXOsapiHeap_freeArray(pool->base);
        pool->base = nullptr;
        pool->top = nullptr;
        pool->baseCapacity = 0;
    }
    if (pool->mutex != nullptr) {
        ORXOsapiSemaphore_delete(pool->mutex);
        pool->mutex = nullptr;
    }
    if ((pool->flags & VRAK_FAST_BUFFER_POOL_FLAG_PARSE_TYPE_NAME) != 0 && pool->typeName != nullptr) {
        ORXOsapiHeap_freeString(const_cast<char *>(pool->typeName));
    }
    pool->typeName = nullptr;
    ORXOsapiHeap_freeStructure(pool);
}

/* ---- Trim ------------------------------------------------------------------
 * A block can go back to the heap only when every buffer in it is free. The
 * trim counts the free buffers per block (blocks sorted by address, each
 * free buffer found by binary search), picks the wholly free blocks, largest
 * first, while the free buffers left stay at least the reserve, takes their
 * buffers off the free stack (or list) and frees the blocks. */

/* One block as the trim sees it. */
/* Blocks a trim sorts without allocating (a pool that stayed below a
 * megabyte or so); more take one temporary array. */
const int32_t TRIM_BLOCKS_ON_STACK = 64;

struct TrimBlock {
    const char *start;
    const char *end; /* one past the last buffer */
    int32_t bufferCount;
    int32_t freeBuffers;
    bool released;
};

/* The block holding buffer, by address (blocks sorted by start); NULL when
 * none does. */
TrimBlock *blockOf(TrimBlock *blocks, int32_t count, const void *buffer)
{
    const char *b = static_cast<const char *>(buffer);
    TrimBlock *const last = blocks + count;
    TrimBlock *upper = std::upper_bound(blocks, last, b, [](const char *p, const TrimBlock &t) { return p < t.start; });
    if (upper == blocks) {
        return nullptr;
    }
    TrimBlock *candidate = upper - 1;
    return b < candidate->end ? candidate : nullptr;
}

/* Counts the free buffers of each block (sorted by start). */
void countFreeBuffers(VRAKFastBufferPool *pool, TrimBlock *blocks, int32_t count)
{
    if (keepsFreeListInBuffers(pool)) {
        for (void *buffer = pool->freeListHead; buffer != nullptr; memcpy(&buffer, buffer, sizeof(void *))) {
            if (TrimBlock *block = blockOf(blocks, count, buffer)) {
                ++block->freeBuffers;
            }
        }
        return;
    }
    const int32_t free = freeCount(pool);
    for (int32_t i = 0; i < free; ++i) {
        if (TrimBlock *block = blockOf(blocks, count, pool->base[i])) {
            ++block->freeBuffers;
        }
    }
}

/* Marks the wholly free blocks to release, largest first, keeping at least
 * reserve free buffers, except that a block larger than both twice the
 * reserve and initial (the pool's first growth) goes regardless: keeping it
 * would hold far more than the reserve idle. The blocks are left sorted by
 * start. Returns the number of buffers they hold. */
int32_t chooseReleasedBlocks(TrimBlock *blocks, int32_t count, int32_t free, int32_t reserve, int32_t initial)
{
    std::sort(blocks, blocks + count,
              [](const TrimBlock &a, const TrimBlock &b) { return a.bufferCount > b.bufferCount; });
    const int64_t oversized = std::max<int64_t>(2 * (int64_t)reserve, initial);
    int32_t released = 0;
    for (int32_t i = 0; i < count; ++i) {
        TrimBlock &block = blocks[i];
        const bool beyondReserve = free - released - block.bufferCount >= reserve;
        if (block.freeBuffers == block.bufferCount && (beyondReserve || block.bufferCount > oversized)) {
            block.released = true;
            released += block.bufferCount;
        }
    }
    std::sort(blocks, blocks + count, [](const TrimBlock &a, const TrimBlock &b) { return a.start < b.start; });
    return released;
}

bool isReleased(TrimBlock *blocks, int32_t count, void *buffer)
{
    const TrimBlock *block = blockOf(blocks, count, buffer);
    return block != nullptr && block->released;
}

void finalizeReleased(VRAKFastBufferPool *pool, void *buffer)
{
    if (pool->bufferFinalizeFnc != nullptr) {
        pool->bufferFinalizeFnc(pool->bufferFinalizeParam, buffer);
    }
}

/* Takes the buffers of the released blocks off the free stack (or list),
 * finalizing each; the others keep their order. */
void dropReleasedFreeBuffers(VRAKFastBufferPool *pool, TrimBlock *blocks, int32_t count)
{
    if (keepsFreeListInBuffers(pool)) {
        void *head = nullptr;
        void *tail = nullptr;
        int32_t kept = 0;
        void *buffer = pool->freeListHead;
        while (buffer != nullptr) {
            void *next;
            memcpy(&next, buffer, sizeof(void *));
            if (isReleased(blocks, count, buffer)) {
                finalizeReleased(pool, buffer);
            } else {
                if (tail == nullptr) {
                    head = buffer;
                } else {
                    memcpy(tail, &buffer, sizeof(void *));
                }
                tail = buffer;
                ++kept;
            }
            buffer = next;
        }
        if (tail != nullptr) {
            memset(tail, 0, sizeof(void *));
        }
        pool->freeListHead = head;
        pool->freeListCount = kept;
        return;
    }
    const int32_t free = freeCount(pool);
    int32_t kept = 0;
    for (int32_t i = 0; i < free; ++i) {
        void *buffer = pool->base[i];
        if (isReleased(blocks, count, buffer)) {
            finalizeReleased(pool, buffer);
        } else {
            pool->base[kept++] = buffer;
        }
    }
    pool->top = kept > 0 ? &pool->base[kept - 1] : nullptr;
}

/* Frees the released blocks and their storage records. */
void freeReleasedBlocks(VRAKFastBufferPool *pool, TrimBlock *blocks, int32_t count)
{
    VRAKFastBufferPoolStorage **link = &pool->storage;
    while (*link != nullptr) {
        VRAKFastBufferPoolStorage *storage = *link;
        if (!isReleased(blocks, count, storage->block)) {
            link = &storage->next;
            continue;
        }
        *link = storage->next;
        pool->bufferCount -= storage->bufferCount;
        ORXOsapiHeap_freeBufferAligned(storage->block);
        ORXOsapiHeap_freeStructure(storage);
    }
    /* The next growth continues from the newest block left, as after it
     * was made; an empty pool starts over as a new one. */
    const VRAKFastBufferPoolGrowthProperty &g = pool->property.growth;
    pool->nextGrowth = pool->storage != nullptr ? computeNextGrowth(pool, pool->bufferCount, pool->storage->bufferCount)
                                                : (g.initial != 0 ? g.initial : 1);
}

/* After blocks went: a free stack with room for more than twice the
 * buffers left is moved to one of their size (kept as it is when the heap
 * has none). */
void shrinkFreeStack(VRAKFastBufferPool *pool)
{
    if (pool->base == nullptr || (int64_t)pool->baseCapacity <= 2 * (int64_t)pool->bufferCount) {
        return;
    }
    const int32_t free = freeCount(pool);
    void **array = nullptr;
    if (pool->bufferCount == 0 || !ORXOsapiHeap_allocateArray(&array, (size_t)pool->bufferCount, void *)) {
        if (pool->bufferCount == 0) {
            ORXOsapiHeap_freeArray(pool->base);
            pool->base = nullptr;
            pool->top = nullptr;
            pool->baseCapacity = 0;
        }
        return;
    }
    if (free > 0) {
        memcpy(array, pool->base, (size_t)free * sizeof(void *));
    }
    ORXOsapiHeap_freeArray(pool->base);
    pool->base = array;
    pool->baseCapacity = pool->bufferCount;
    pool->top = free > 0 ? &array[free - 1] : nullptr;
}

/* The trim of a pooled pool (under its mutex): bytes given back. */
int64_t trimEA(VRAKFastBufferPool *pool, int32_t reserve)
{
    const int32_t free = freeCount(pool);
    if (free <= reserve || free == 0) {
        return 0;
    }
    int32_t count = 0;
    for (const VRAKFastBufferPoolStorage *s = pool->storage; s != nullptr; s = s->next) {
        ++count;
    }
    /* The blocks of most pools fit on the stack, so that a trim does not
     * depend on an allocation (nor costs one). */
    TrimBlock onStack[TRIM_BLOCKS_ON_STACK];
    TrimBlock *blocks = count <= TRIM_BLOCKS_ON_STACK ? onStack : nullptr;
    if (count == 0 || (blocks == nullptr && !ORXOsapiHeap_allocateArray(&blocks, (size_t)count, TrimBlock))) {
        return 0;
    }
    int32_t i = 0;
    for (const VRAKFastBufferPoolStorage *s = pool->storage; s != nullptr; s = s->next, ++i) {
        const char *start = static_cast<const char *>(s->block);
        blocks[i] = {start, start + (size_t)s->bufferCount * (size_t)pool->bufferSize, s->bufferCount, 0, false};
    }
    std::sort(blocks, blocks + count, [](const TrimBlock &a, const TrimBlock &b) { return a.start < b.start; });
    countFreeBuffers(pool, blocks, count);
    const int32_t released = chooseReleasedBlocks(blocks, count, free, reserve, pool->property.growth.initial);
    if (released > 0) {
        dropReleasedFreeBuffers(pool, blocks, count);
        freeReleasedBlocks(pool, blocks, count);
        shrinkFreeStack(pool);
    }
    if (blocks != onStack) {
        ORXOsapiHeap_freeArray(blocks);
    }
    pool->trimmedFreeCount = free - released;
    pool->trimmedInUseCount = pool->bufferCount - pool->trimmedFreeCount;
    return (int64_t)released * pool->bufferSize;
}

} // namespace

extern "C" {

int32_t VRAKFastBufferPoolProperty_isConsistent(const struct VRAKFastBufferPoolProperty *property) noexcept
{
    static const char *const METHOD_NAME = "VRAKFastBufferPoolProperty_isConsistent";
    if (property->growth.initial < 0) {
        FBLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE_s, "propertyIn->growth.initial < 0");
        return 0;
    }
    if (property->growth.maximal >= 0 && property->growth.maximal < property->growth.initial) {
        FBLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE_s, "exceeded max entries");
        return 0;
    }
    return 1;
}

struct VRAKFastBufferPool *VRAKFastBufferPool_newWithParams(
    int32_t bufferSize, int32_t bufferAlignment, VRAKFastBufferPoolBufferInitializeFunction bufferInitializeFnc,
    void *initParam, VRAKFastBufferPoolBufferFinalizeFunction bufferFinalizeFnc, void *finalizeParam,
    const struct VRAKFastBufferPoolProperty *property, const char *typeName, uint32_t flags) noexcept
{
    static const char *const METHOD_NAME = "VRAKFastBufferPool_newWithParams";
    static const VRAKFastBufferPoolProperty kDefault = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
    if (property == nullptr) {
        property = &kDefault;
    }
    if (bufferSize < 1) {
        FBLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE_s, "bufferSize < 1");
        return nullptr;
    }
    if (bufferAlignment <= 0 || (bufferAlignment & (bufferAlignment - 1)) != 0) {
        FBLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE_s, "invalid bufferAlignment");
        return nullptr;
    }
    if (!VRAKFastBufferPoolProperty_isConsistent(property)) {
        FBLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE_s, "inconsistent property");
        return nullptr;
    }
    if (bufferInitializeFnc != nullptr && property->zeroBufferContent != 0) {
        FBLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE_s,
              "bufferInitializeFnc != NULL && propertyIn->zeroBufferContent != 0");
        return nullptr;
    }
    VRAKFastBufferPool *pool = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&pool, struct VRAKFastBufferPool)) {
        FBLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "fast buffer pool");
        return nullptr;
    }
    pool->property = *property;
    if (pool->property.dynamicAlloc == VRAK_FAST_BUFFER_POOL_DYNAMIC_ALLOC_DEFAULT) {
        pool->property.dynamicAlloc = VRAK_FAST_BUFFER_POOL_DYNAMIC_ALLOC_DISABLED;
    }
    const int64_t aligned = ((int64_t)bufferSize + bufferAlignment - 1) & ~((int64_t)bufferAlignment - 1);
    if (aligned < 1 || aligned > kInt32Max) {
        FBLOG_PARAM(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_INSUFFICIENT_SPACE_FAILURE_TEMPLATE,
                    "Buffer size %d aligned to %d bytes is less than 1.", (int)bufferSize, (int)bufferAlignment);
        ORXOsapiHeap_freeStructure(pool);
        return nullptr;
    }
    pool->bufferSize = (int32_t)aligned;
    pool->alignment = bufferAlignment;
    pool->bufferInitializeFnc = bufferInitializeFnc;
    pool->bufferInitializeParam = initParam;
    pool->bufferFinalizeFnc = bufferFinalizeFnc;
    pool->bufferFinalizeParam = finalizeParam;
    pool->bufferCount = 0;
    pool->nextGrowth = property->growth.initial != 0 ? property->growth.initial : 1;
    pool->storage = nullptr;
    pool->top = nullptr;
    pool->base = nullptr;
    pool->flags = flags & (VRAK_FAST_BUFFER_POOL_FLAG_PARSE_TYPE_NAME | VRAK_FAST_BUFFER_POOL_FLAG_DEFERRED_DELETE);
    if ((flags & VRAK_FAST_BUFFER_POOL_FLAG_FREE_LIST_IN_BUFFERS) != 0 && isPooled(pool) &&
        pool->bufferSize >= (int32_t)sizeof(void *)) {
        pool->flags |= VRAK_FAST_BUFFER_POOL_FLAG_FREE_LIST_IN_BUFFERS;
    }
    pool->freeListHead = nullptr;
    pool->freeListCount = 0;
    pool->trimmedFreeCount = 0;
    pool->trimmedInUseCount = 0;
    pool->baseCapacity = 0;
    pool->typeName = nullptr;
    if (heapMonitoringEnabled()) {
        if ((flags & VRAK_FAST_BUFFER_POOL_FLAG_PARSE_TYPE_NAME) != 0) {
            pool->typeName = parseTypeName(typeName);
        } else {
            pool->typeName = typeName;
        }
    }
    if (property->multiThreadedAccess) {
        pool->mutex = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_MUTEX, nullptr);
        if (pool->mutex == nullptr) {
            FBLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "mutex");
            releasePool(pool);
            return nullptr;
        }
    }
    if (property->growth.initial != 0 && isPooled(pool)) {
        if (!growEmptyPoolEA(pool)) {
            FBLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "fast buffer pool buffers");
            releasePool(pool);
            return nullptr;
        }
    }
    pool->flags &= ~(uint32_t)VRAK_FAST_BUFFER_POOL_FLAG_DELETE_PENDING;
    return pool;
}

void *VRAKFastBufferPool_getBufferWithSize(struct VRAKFastBufferPool *pool, int32_t size) noexcept
{
    static const char *const METHOD_NAME = "VRAKFastBufferPool_getBufferWithSize";
    if (size == VRAK_FAST_BUFFER_POOL_BUFFER_SIZE_AUTO) {
        void *buffer = VRAKFastBufferPool_takeShort(pool);
        if (buffer != nullptr) [[likely]] {
            return buffer;
        }
    }
    if (size < VRAK_FAST_BUFFER_POOL_BUFFER_SIZE_AUTO) {
        FBLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE_s,
              "bufferSize != VRAK_FAST_BUFFER_POOL_BUFFER_SIZE_AUTO && bufferSize < 0");
        return nullptr;
    }
    if (isPooled(pool)) {
        if (size > pool->bufferSize) {
            FBLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE_s,
                  "bufferSize > pool->bufferSize && pool->property.dynamicAlloc IS DISABLED");
            return nullptr;
        }
        if (!lockPool(pool, METHOD_NAME)) {
            return nullptr;
        }
        void *buffer = VRAKFastBufferPool_popFreeEA(pool);
        if (buffer == nullptr && growEmptyPoolEA(pool)) {
            buffer = VRAKFastBufferPool_popFreeEA(pool);
        }
        if (!unlockPool(pool, METHOD_NAME)) {
            return buffer;
        }
        if (buffer != nullptr && pool->property.zeroBufferContent) {
            memset(buffer, 0, (size_t)pool->bufferSize);
        }
        return buffer;
    }

    const int32_t wanted = size == VRAK_FAST_BUFFER_POOL_BUFFER_SIZE_AUTO ? pool->bufferSize : size;
    if (!lockPool(pool, METHOD_NAME)) {
        return nullptr;
    }
    void *buffer = nullptr;
    bool allocationFailed = false;
    bool initFailed = false;
    const VRAKFastBufferPoolGrowthProperty &g = pool->property.growth;
    if (g.maximal < 0 || pool->property.ignoreMaximal || pool->bufferCount < g.maximal) {
        if (pool->bufferCount == kInt32Max ||
            !ORXOsapiHeap_reallocateMemoryInternal(&buffer, (size_t)wanted, pool->alignment, 0,
                                                   ORX_OSAPI_HEAP_HEADER_ALWAYS, "ORXOsapiHeap_allocateBufferAligned",
                                                   ORX_OSAPI_ALLOC_KIND_BUFFER_ALIGNED,
                                                   allocationTypeName(pool, "unavailable type"))) {
            buffer = nullptr;
            allocationFailed = true;
        } else if (pool->bufferInitializeFnc != nullptr &&
                   !pool->bufferInitializeFnc(pool->bufferInitializeParam, buffer)) {
            ORXOsapiHeap_freeBufferAligned(buffer);
            buffer = nullptr;
            initFailed = true;
        } else {
            ++pool->bufferCount;
        }
    }
    if (!unlockPool(pool, METHOD_NAME)) {
        return buffer;
    }
    if (allocationFailed) {
        FBLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "get buffer");
    } else if (initFailed) {
        FBLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "init newly allocated buffer");
    }
    if (buffer != nullptr && pool->property.zeroBufferContent) {
        memset(buffer, 0, (size_t)wanted);
    }
    return buffer;
}

void *VRAKFastBufferPool_getBufferNoMalloc(struct VRAKFastBufferPool *pool) noexcept
{
    static const char *const METHOD_NAME = "VRAKFastBufferPool_getBufferNoMalloc";
    if (!isPooled(pool)) {
        return nullptr;
    }
    if (!lockPool(pool, METHOD_NAME)) {
        return nullptr;
    }
    void *buffer = VRAKFastBufferPool_popFreeEA(pool);
    unlockPool(pool, METHOD_NAME);
    return buffer;
}

void VRAKFastBufferPool_returnBuffer(struct VRAKFastBufferPool *pool, void *buffer) noexcept
{
    static const char *const METHOD_NAME = "VRAKFastBufferPool_returnBuffer";
    if (buffer == nullptr || pool == nullptr) {
        return;
    }
    if (VRAKFastBufferPool_giveShort(pool, buffer)) [[likely]] {
        return;
    }
    if (isPooled(pool)) {
        if (!lockPool(pool, METHOD_NAME)) {
            return;
        }
        /* The array has room for every buffer the pool made; a return beyond
         * that is a double return or a foreign buffer and would write past
         * the array, so it is refused. */
        if (!VRAKFastBufferPool_pushFreeEA(pool, buffer)) {
            unlockPool(pool, METHOD_NAME);
            FBLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                  "return buffer: more buffers returned than taken");
            return;
        }
        unlockPool(pool, METHOD_NAME);
    } else {
        if (pool->bufferFinalizeFnc != nullptr) {
            pool->bufferFinalizeFnc(pool->bufferFinalizeParam, buffer);
        }
        ORXOsapiHeap_freeBufferAligned(buffer);
        if (!lockPool(pool, METHOD_NAME)) {
            return;
        }
        --pool->bufferCount;
        unlockPool(pool, METHOD_NAME);
    }
    const uint32_t pending = VRAK_FAST_BUFFER_POOL_FLAG_DELETE_PENDING | VRAK_FAST_BUFFER_POOL_FLAG_DEFERRED_DELETE;
    if ((pool->flags & pending) == pending) {
        VRAKFastBufferPool_delete(pool);
    }
}

void VRAKFastBufferPool_delete(struct VRAKFastBufferPool *pool) noexcept
{
    static const char *const METHOD_NAME = "VRAKFastBufferPool_delete";
    if (pool == nullptr) {
        return;
    }
    const bool deferred = (pool->flags & VRAK_FAST_BUFFER_POOL_FLAG_DEFERRED_DELETE) != 0;
    if (pool->base != nullptr || (keepsFreeListInBuffers(pool) && pool->bufferCount > 0)) {
        const int32_t free = freeCount(pool);
        if (deferred && free != pool->bufferCount) {
            pool->flags |= VRAK_FAST_BUFFER_POOL_FLAG_DELETE_PENDING;
            return;
        }
        if (pool->bufferFinalizeFnc != nullptr) {
            finalizeFreeBuffers(pool, free);
            if (free != pool->bufferCount) {
                FBLOG(ORX_LOG_BIT_WARNING, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "all buffers returned");
            }
        }
        if (pool->base != nullptr) {
            ORXOsapiHeap_freeArray(pool->base);
        }
        pool->base = nullptr;
        pool->top = nullptr;
        pool->baseCapacity = 0;
    } else if (pool->bufferCount > 0) {
        if (deferred) {
            pool->flags |= VRAK_FAST_BUFFER_POOL_FLAG_DELETE_PENDING;
            return;
        }
        FBLOG_PARAM(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_EQUALS_FAILURE_TEMPLATE,
                    "pool->bufferCount: expected 0, got %d", (int)pool->bufferCount);
        return;
    }
    releasePool(pool);
}

int64_t VRAKFastBufferPool_trim(struct VRAKFastBufferPool *pool, int32_t reserve) noexcept
{
    static const char *const METHOD_NAME = "VRAKFastBufferPool_trim";
    if (pool == nullptr || !isPooled(pool) || (pool->flags & VRAK_FAST_BUFFER_POOL_FLAG_DELETE_PENDING) != 0) {
        return 0;
    }
    if (!lockPool(pool, METHOD_NAME)) {
        return 0;
    }
    const int64_t bytes = trimEA(pool, reserve < 0 ? 0 : reserve);
    unlockPool(pool, METHOD_NAME);
    return bytes;
}

int64_t VRAKFastBufferPool_trimExcess(struct VRAKFastBufferPool *pool, int32_t reserve) noexcept
{
    static const char *const METHOD_NAME = "VRAKFastBufferPool_trimExcess";
    if (pool == nullptr || !isPooled(pool) || (pool->flags & VRAK_FAST_BUFFER_POOL_FLAG_DELETE_PENDING) != 0) {
        return 0;
    }
    if (!lockPool(pool, METHOD_NAME)) {
        return 0;
    }
    const int32_t free = freeCount(pool);
    if (free < pool->trimmedFreeCount) {
        pool->trimmedFreeCount = free; /* buffers taken since: the mark follows them down */
    }
    const int32_t inUse = pool->bufferCount - free;
    const bool freeDoubled = free > 2 * (int64_t)pool->trimmedFreeCount;
    const bool useHalved = pool->trimmedInUseCount > 0 && 2 * (int64_t)inUse <= pool->trimmedInUseCount;
    const int64_t bytes = free > reserve && (freeDoubled || useHalved) ? trimEA(pool, reserve < 0 ? 0 : reserve) : 0;
    unlockPool(pool, METHOD_NAME);
    return bytes;
}

int64_t VRAKFastBufferPool_trimExcessAfterRemoval(struct VRAKFastBufferPool *pool) noexcept
{
    if (pool == nullptr) {
        return 0;
    }
    const int64_t bytes = VRAKFastBufferPool_trimExcess(pool, pool->property.growth.initial);
    ORXOsapiHeap_noteReleasedBytes(bytes);
    return bytes;
}

int32_t VRAKFastBufferPool_getBufferSize(const struct VRAKFastBufferPool *pool) noexcept { return pool->bufferSize; }

int32_t VRAKFastBufferPool_getBufferCount(const struct VRAKFastBufferPool *pool) noexcept { return pool->bufferCount; }

const struct VRAKFastBufferPoolProperty *VRAKFastBufferPool_getProperty(const struct VRAKFastBufferPool *pool) noexcept
{
    return &pool->property;
}

void VRAKFastBufferPool_getInfo(struct VRAKFastBufferPool *pool, struct VRAKFastBufferPoolInfo *info) noexcept
{
    info->pool = pool;
    info->bufferSize = pool->bufferSize;
    info->alignment = pool->alignment;
    info->bufferCount = pool->bufferCount;
    info->buffersInUse = isPooled(pool) ? pool->bufferCount - freeCount(pool) : pool->bufferCount;
    info->maximal = pool->property.growth.maximal;
}

void VRAKFastBuffer_statGet(struct VRAKFastBufferStatistics *stats) noexcept
{
    if (stats != nullptr) {
        memset(stats, 0, sizeof(*stats));
    }
}

void VRAKFastBuffer_statReset(void) noexcept
{ /* Nothing counts, so there is nothing to clear. */
}

} // extern "C"
