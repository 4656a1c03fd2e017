/* The heap: calloc/realloc/free with allocation kinds and aligned blocks.
 *
 * A block either is what the system allocator returned (no header), or lies
 * after a 24-byte ORXOsapiHeapHeader inside a larger system allocation:
 *
 *     base (system result)      header (24 bytes)       block (caller's)
 *     |<-- alignment padding -->|tag|pad|base|record|---|<-- size bytes -->|
 *
 * The header is written when the caller asks for it (header mode 2, aligned
 * buffers), or in the default mode while heap monitoring is enabled. The tag
 * names the allocation kind and becomes the freed mark on release, which is
 * how a second free of the same block, or a free of memory that never came
 * from here, is reported instead of handed to the system allocator.
 *
 * Process-wide state (g_heapState) is a handful of words valid from load:
 * the monitoring flag and the monitor record belong to heap monitoring, the
 * outstanding-allocation count is changed atomically by any thread, and the
 * assumed system alignment only ever shrinks. Any thread may allocate and
 * free; no lock is taken here (monitoring takes its own). Tests may arm the
 * fault injection of Heap_impl.h to make one chosen allocation fail.
 */
#include "osapi/memory/Heap.h"

#include <ctype.h>
#include <errno.h>
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "log/common/Log.h"
#include "osapi/memory/Heap_impl.h"

namespace zeph::osapi::detail {

HeapState g_heapState = {{0}, {0}, {8}, {nullptr}, {nullptr}, {0}};

HeapFaultInjection g_heapFaultInjection = {{0}, {0}, {0}, {0}, {0}};

HeapFaultSite g_heapFaultSite = {{0}, {}};

namespace {

/* A per-thread address names the thread without a system call. */
uintptr_t heapThreadIdentity() noexcept
{
    static thread_local char marker;
    return (uintptr_t)&marker;
}

} // namespace

/* Bytes pools gave back to the heap since the last release to the system. */
int64_t g_releasedBytes = 0;
/* g_releasedBytes as the last releaseFreedMemory call that did not release
 * found it: the same figure again means the removals stopped. */
int64_t g_releasedBytesSeen = 0;

void heapFailAllocation(int64_t allocationIndex, bool callingThreadOnly, bool includeHeaderless) noexcept
{
    /* Disarm first so that no allocation sees the new filter with the old
     * countdown. */
    g_heapFaultInjection.countdown.store(0, std::memory_order_seq_cst);
    g_heapFaultInjection.thread.store(callingThreadOnly ? heapThreadIdentity() : 0, std::memory_order_relaxed);
    g_heapFaultInjection.includeHeaderless.store(includeHeaderless ? 1 : 0, std::memory_order_relaxed);
    g_heapFaultInjection.fired.store(0, std::memory_order_relaxed);
    g_heapFaultSite.recorded.store(0, std::memory_order_relaxed);
    g_heapFaultInjection.countdown.store(allocationIndex > 0 ? allocationIndex : 0, std::memory_order_seq_cst);
}

int32_t heapFaultDisarm() noexcept
{
    g_heapFaultInjection.countdown.store(0, std::memory_order_seq_cst);
    return g_heapFaultInjection.fired.load(std::memory_order_seq_cst);
}

void heapFaultRecordSite(bool on) noexcept
{
    g_heapFaultInjection.recordSite.store(on ? 1 : 0, std::memory_order_relaxed);
}

size_t heapFaultDescribeSite(char *buffer, size_t size) noexcept
{
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    buffer[0] = '\0';
    if (g_heapFaultSite.recorded.load(std::memory_order_acquire) == 0) {
        return 0;
    }
    return ORXOsapiThread_formatCapture(&g_heapFaultSite.capture, buffer, size);
}

bool heapFaultTakeStep(int32_t headerMode) noexcept
{
    if (headerMode == ORX_OSAPI_HEAP_HEADER_NEVER &&
        g_heapFaultInjection.includeHeaderless.load(std::memory_order_relaxed) == 0) {
        return false;
    }
    const uintptr_t thread = g_heapFaultInjection.thread.load(std::memory_order_relaxed);
    if (thread != 0 && thread != heapThreadIdentity()) {
        return false;
    }
    int64_t remaining = g_heapFaultInjection.countdown.load(std::memory_order_relaxed);
    while (remaining > 0) {
        if (g_heapFaultInjection.countdown.compare_exchange_weak(remaining, remaining - 1, std::memory_order_acq_rel)) {
            if (remaining == 1) {
                if (g_heapFaultInjection.recordSite.load(std::memory_order_relaxed) != 0) {
                    /* Starts at the allocation that fails. */
                    ORXOsapiThread_captureCurrent(&g_heapFaultSite.capture, 1);
                    g_heapFaultSite.recorded.store(1, std::memory_order_release);
                }
                g_heapFaultInjection.fired.store(1, std::memory_order_seq_cst);
                return true;
            }
            return false;
        }
    }
    return false;
}

const char *heapKindName(int32_t tag) noexcept
{
    switch (tag) {
    case ORX_OSAPI_ALLOC_KIND_STRUCTURE: return "ORXOsapiHeap_allocateStructure";
    case ORX_OSAPI_ALLOC_KIND_STRING: return "ORXOsapiHeap_allocateString";
    case ORX_OSAPI_ALLOC_KIND_ARRAY: return "ORXOsapiHeap_allocateArray";
    case ORX_OSAPI_ALLOC_KIND_BUFFER: return "ORXOsapiHeap_allocateBuffer";
    case ORX_OSAPI_ALLOC_KIND_BUFFER_ALIGNED: return "ORXOsapiHeap_allocateBufferAligned";
    case ORX_OSAPI_ALLOC_KIND_RAW: return "ORXOsapiHeap_malloc";
    case (int32_t)ORX_OSAPI_ALLOC_FREED_MARK: return "ORXOsapiHeap_freeXXX";
    default: return "ORXOsapiHeap_unknownFunction";
    }
}

} // namespace zeph::osapi::detail

using zeph::osapi::detail::g_heapState;
using zeph::osapi::detail::heapIsHeapTag;
using zeph::osapi::detail::heapKindName;

extern "C" {
const struct ORXLogMessage ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d[1] = {
    {0x2022000, "no space on heap for structure of size %d bytes\n"}};
const struct ORXLogMessage ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_ARRAY_dd[1] = {
    {0x2022001, "no space on heap for array with %d elements of size %d bytes\n"}};
const struct ORXLogMessage ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRING_d[1] = {
    {0x2022002, "no space on heap for string of %d characters\n"}};
const struct ORXLogMessage ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_BUFFER_dd[1] = {
    {0x2022003, "no space on heap for structure of size %d bytes aligned at %d bytes\n"}};
const struct ORXLogMessage ORX_OSAPI_MEMORY_LOG_INCONSIST_ALLOC_FREE_Xss[1] = {
    {0x2022004, "inconsistent free/alloc: block id %#X being freed with \"%s\" and was allocated "
                "with \"%s\"\n"}};
const struct ORXLogMessage ORX_OSAPI_MEMORY_LOG_INCONSIST_ALLOC_REALLOC_Xss[1] = {
    {0x2022005, "inconsistent realloc/alloc: block id %#X being realloced with \"%s\" and was "
                "allocated with \"%s\"\n"}};
const struct ORXLogMessage ORX_OSAPI_MEMORY_LOG_DOUBLE_FREE_Xs[1] = {
    {0x2022006, "possible double free: block id %#X being freed with \"%s\" has already been freed\n"}};
const struct ORXLogMessage ORX_OSAPI_MEMORY_LOG_MALLOC_WRONG_ALIGNMENT_dd[1] = {
    {0x2022007, "system alignment does not match expected value of %d, changing expected "
                "alignment to %d\n"}};
}

namespace {

constexpr uint32_t SUBMODULE_MEMORY = ORX_OSAPI_SUBMODULE_MASK_MEMORY;
constexpr size_t HEADER_SIZE = sizeof(struct ORXOsapiHeapHeader);

/* Block ids in reports are the low 32 bits of the header's base, as %#X
 * prints an unsigned int. */
unsigned int blockId(const void *base) noexcept { return (unsigned int)(uintptr_t)base; }

bool hasHeaderFor(int32_t headerMode) noexcept
{
    if (headerMode == ORX_OSAPI_HEAP_HEADER_NEVER) {
        return false;
    }
    if (headerMode == ORX_OSAPI_HEAP_HEADER_ALWAYS) {
        return true;
    }
    return g_heapState.monitoringEnabled.load(std::memory_order_relaxed) != 0;
}

struct ORXOsapiHeapHeader *headerOf(void *block) noexcept
{
    return (struct ORXOsapiHeapHeader *)((unsigned char *)block - HEADER_SIZE);
}

bool isPowerOfTwo(int64_t value) noexcept { return value > 0 && (value & (value - 1)) == 0; }

/* The system allocation that holds a block of `size` bytes (plus header and
 * padding). Returns false when the sum does not fit in a size_t. */
bool requestSize(size_t size, size_t alignment, bool hasHeader, size_t assumed, size_t *request) noexcept
{
    size_t total = size;
    if (hasHeader) {
        const size_t headerSpace = (HEADER_SIZE + alignment - 1) & ~(alignment - 1);
        if (__builtin_add_overflow(total, headerSpace, &total)) {
            return false;
        }
    }
    if (alignment > assumed) {
        const size_t padding = (alignment % assumed == 0) ? alignment - assumed : alignment - 1;
        if (__builtin_add_overflow(total, padding, &total)) {
            return false;
        }
    }
    /* No system allocation can exceed PTRDIFF_MAX (glibc refuses it too). */
    if (total > (size_t)PTRDIFF_MAX) {
        return false;
    }
    *request = total;
    return true;
}

void logInvalidRequest(const char *operationName, const char *why) noexcept
{
    ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, SUBMODULE_MEMORY, nullptr, operationName,
               ORX_LOG_ANY_s, why);
}

/* The untyped malloc-style entry points: default alignment, bytes as the
 * recorded type, NULL on any failure. */
void *allocateBytes(void *block, size_t size, int32_t reallocate, int32_t headerMode, const char *operationName,
                    int32_t kindTag) noexcept
{
    if (!ORXOsapiHeap_reallocateMemoryInternal(&block, size, ORX_OSAPI_HEAP_ALIGNMENT_DEFAULT, reallocate, headerMode,
                                               operationName, kindTag, "unsigned char")) {
        return nullptr;
    }
    return block;
}

} // namespace

extern "C" {

int32_t ORXOsapiHeap_reallocateMemoryInternal(void **blockPtr, size_t size, int32_t alignment, int32_t reallocate,
                                              int32_t headerMode, const char *operationName, int32_t kindTag,
                                              const char *typeName) noexcept
{
    const bool hasHeader = hasHeaderFor(headerMode);

    if (blockPtr == nullptr) {
        logInvalidRequest(operationName, "NULL pointer passed as output parameter.");
        return 0;
    }
    void *oldBlock = reallocate ? *blockPtr : nullptr;

    size_t align = 8;
    if (alignment != ORX_OSAPI_HEAP_ALIGNMENT_DEFAULT) {
        if (!hasHeader) {
            logInvalidRequest(operationName, "Invalid memory request: aligned allocation also requires a header.");
            return 0;
        }
        if (!isPowerOfTwo(alignment)) {
            logInvalidRequest(operationName, "Invalid memory request: alignment is not a power of two.");
            return 0;
        }
        align = (size_t)alignment < 8 ? 8 : (size_t)alignment;
    }
    /* No system allocation can reach half the address space; refusing here
     * also keeps the padding arithmetic below from wrapping. */
    if (size > (size_t)PTRDIFF_MAX) {
        logInvalidRequest(operationName, "Invalid memory request: size too large.");
        return 0;
    }

    /* A reallocation with a header works on the base of the old system
     * allocation; the data sits at oldOffset from it. */
    struct ORXOsapiHeapHeader *oldHeader = nullptr;
    void *reallocBase = nullptr;
    size_t oldOffset = 0;
    int32_t wasRecorded = 0;
    uint64_t recordedSize = 0;
    if (oldBlock != nullptr) {
        if (hasHeader) {
            oldHeader = headerOf(oldBlock);
            if (!heapIsHeapTag(oldHeader->tag)) {
                ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_ERROR, SUBMODULE_MEMORY, nullptr,
                           operationName, ORX_OSAPI_MEMORY_LOG_INCONSIST_ALLOC_REALLOC_Xss, blockId(oldHeader->base),
                           heapKindName(kindTag), heapKindName(oldHeader->tag));
                return 0;
            }
            reallocBase = oldHeader->base;
            oldOffset = (size_t)((unsigned char *)oldBlock - (unsigned char *)reallocBase);
            if (oldHeader->blockInfo != nullptr) {
                struct ORXOsapiHeapMonitor *monitor = g_heapState.monitor.load(std::memory_order_acquire);
                const zeph::osapi::detail::HeapMonitorOps *ops = g_heapState.monitorOps.load(std::memory_order_acquire);
                if (monitor != nullptr && ops != nullptr && ops->beforeReallocate != nullptr) {
                    if (!ops->beforeReallocate(monitor, oldHeader, oldBlock, &recordedSize)) {
                        return 0;
                    }
                    wasRecorded = 1;
                }
                oldHeader->blockInfo = nullptr;
            }
        } else {
            reallocBase = oldBlock;
        }
    }

    if (zeph::osapi::detail::heapFaultInjected(headerMode)) {
        /* A test's injected failure: reported as the system's refusal. */
        ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_WARNING, SUBMODULE_MEMORY, nullptr, operationName,
                   ORX_LOG_MALLOC_FAILURE_d, (int)size);
        ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_WARNING, SUBMODULE_MEMORY, nullptr, operationName,
                   ORX_LOG_SYSTEM_FAILURE_d, ENOMEM);
        return 0;
    }

    size_t assumed = (size_t)g_heapState.assumedAlignment.load(std::memory_order_relaxed);
    unsigned char *result = nullptr;
    size_t request = 0;
    for (;;) {
        if (!requestSize(size, align, hasHeader, assumed, &request)) {
            logInvalidRequest(operationName, "Invalid memory request: size too large.");
            return 0;
        }
        /* The old data must stay inside the new allocation until it is moved
         * to the new block position. */
        if (oldHeader != nullptr && request - size < oldOffset) {
            if (__builtin_add_overflow(oldOffset, size, &request) || request > (size_t)PTRDIFF_MAX) {
                logInvalidRequest(operationName, "Invalid memory request: size too large.");
                return 0;
            }
        }

        if (reallocBase == nullptr) {
            result = (unsigned char *)calloc(1, request);
        } else {
            result = (unsigned char *)realloc(reallocBase, request);
        }
        if (result == nullptr) {
            const int systemError = errno;
            ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_WARNING, SUBMODULE_MEMORY, nullptr, operationName,
                       ORX_LOG_MALLOC_FAILURE_d, (int)request);
            ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_WARNING, SUBMODULE_MEMORY, nullptr, operationName,
                       ORX_LOG_SYSTEM_FAILURE_d, systemError);
            return 0;
        }
        if (((uintptr_t)result & (assumed - 1)) == 0 || assumed == 1) {
            break;
        }
        /* The system allocator gives less alignment than assumed: trust it
         * less from now on (for every thread) and place the block again. A
         * reallocated result already holds the data and becomes the
         * allocation to resize on the next attempt. */
        ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_WARNING, SUBMODULE_MEMORY, nullptr, operationName,
                   ORX_OSAPI_MEMORY_LOG_MALLOC_WRONG_ALIGNMENT_dd, (int)assumed, (int)(assumed / 2));
        assumed /= 2;
        int32_t expected = g_heapState.assumedAlignment.load(std::memory_order_relaxed);
        while ((size_t)expected > assumed && !g_heapState.assumedAlignment.compare_exchange_weak(
                                                 expected, (int32_t)assumed, std::memory_order_relaxed)) {}
        if (reallocBase == nullptr) {
            free(result);
        } else {
            reallocBase = result;
            if (oldHeader != nullptr) {
                oldHeader = (struct ORXOsapiHeapHeader *)(result + oldOffset - HEADER_SIZE);
                oldHeader->base = result;
            }
        }
    }

    void *block;
    if (hasHeader) {
        const uintptr_t first = (uintptr_t)result + HEADER_SIZE;
        unsigned char *placed = (unsigned char *)((first + align - 1) & ~(uintptr_t)(align - 1));
        const size_t newOffset = (size_t)(placed - result);
        if (oldHeader != nullptr && newOffset != oldOffset) {
            /* realloc kept the bytes relative to the base; the alignment of
             * the new base puts the block elsewhere. */
            const size_t room = request - oldOffset;
            memmove(placed, result + oldOffset, size < room ? size : room);
        }
        struct ORXOsapiHeapHeader *header = headerOf(placed);
        header->tag = kindTag;
        header->_padding = 0;
        header->base = result;
        header->blockInfo = nullptr;
        block = placed;
        if (g_heapState.monitoringEnabled.load(std::memory_order_relaxed)) {
            struct ORXOsapiHeapMonitor *monitor = g_heapState.monitor.load(std::memory_order_acquire);
            const zeph::osapi::detail::HeapMonitorOps *ops = g_heapState.monitorOps.load(std::memory_order_acquire);
            if (monitor != nullptr && ops != nullptr && ops->afterAllocate != nullptr) {
                ops->afterAllocate(monitor, header, block, size, operationName, typeName, wasRecorded, recordedSize);
            }
        }
    } else {
        block = result;
        struct ORXOsapiHeapMonitor *monitor = g_heapState.monitor.load(std::memory_order_acquire);
        const zeph::osapi::detail::HeapMonitorOps *ops = g_heapState.monitorOps.load(std::memory_order_acquire);
        if (monitor != nullptr && ops != nullptr && ops->adjustApproximateUsage != nullptr) {
            ops->adjustApproximateUsage(monitor, (int64_t)size);
        }
    }

    *blockPtr = block;
    if (oldBlock == nullptr) {
        if (headerMode != ORX_OSAPI_HEAP_HEADER_NEVER) {
            g_heapState.outstandingAllocations.fetch_add(1, std::memory_order_relaxed);
        } else {
            g_heapState.outstandingHeaderlessAllocations.fetch_add(1, std::memory_order_relaxed);
        }
    }
    return 1;
}

void ORXOsapiHeap_freeMemoryInternal(void *block, int32_t headerMode, const char *operationName, int32_t kindTag,
                                     size_t size) noexcept
{
    if (block == nullptr) {
        return;
    }
    struct ORXOsapiHeapMonitor *monitor = g_heapState.monitor.load(std::memory_order_acquire);
    const zeph::osapi::detail::HeapMonitorOps *ops = g_heapState.monitorOps.load(std::memory_order_acquire);

    if (hasHeaderFor(headerMode)) {
        struct ORXOsapiHeapHeader *header = headerOf(block);
        const int32_t tag = header->tag;
        if (!heapIsHeapTag(tag)) {
            /* Refused: handing this address to free() would corrupt the
             * system heap. The block stays as it is. */
            if (tag == (int32_t)ORX_OSAPI_ALLOC_FREED_MARK) {
                ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_FATAL, SUBMODULE_MEMORY, nullptr,
                           operationName, ORX_OSAPI_MEMORY_LOG_DOUBLE_FREE_Xs, blockId(header->base), operationName);
            } else {
                ORXLog_msg(ORXOsapiLog, ORX_LOG_MODULE_OSAPI, ORX_LOG_BIT_FATAL, SUBMODULE_MEMORY, nullptr,
                           operationName, ORX_OSAPI_MEMORY_LOG_INCONSIST_ALLOC_FREE_Xss, blockId(header->base),
                           heapKindName(kindTag), heapKindName(tag));
            }
            return;
        }
        /* Any heap tag is accepted: the kind named by the free is only used
         * in reports. */
        header->tag = (int32_t)ORX_OSAPI_ALLOC_FREED_MARK;
        if (header->blockInfo != nullptr && monitor != nullptr && ops != nullptr && ops->beforeFree != nullptr) {
            ops->beforeFree(monitor, header, block, size);
        }
        header->blockInfo = nullptr;
        free(header->base);
    } else {
        if (monitor != nullptr && ops != nullptr && ops->adjustApproximateUsage != nullptr) {
            ops->adjustApproximateUsage(monitor, -(int64_t)size);
        }
        free(block);
    }

    if (headerMode != ORX_OSAPI_HEAP_HEADER_NEVER) {
        g_heapState.outstandingAllocations.fetch_sub(1, std::memory_order_relaxed);
    } else {
        g_heapState.outstandingHeaderlessAllocations.fetch_sub(1, std::memory_order_relaxed);
    }
}

void ORXOsapiHeap_noteReleasedBytes(int64_t bytes) noexcept
{
    if (bytes > 0) {
        __atomic_add_fetch(&zeph::osapi::detail::g_releasedBytes, bytes, __ATOMIC_RELAXED);
    }
}

int32_t ORXOsapiHeap_releaseFreedMemory(int64_t threshold) noexcept
{
    using zeph::osapi::detail::g_releasedBytes;
    using zeph::osapi::detail::g_releasedBytesSeen;
    const int64_t least = threshold > 0 ? threshold : 1;
    const int64_t noted = __atomic_load_n(&g_releasedBytes, __ATOMIC_RELAXED);
    const int64_t seen = __atomic_exchange_n(&g_releasedBytesSeen, noted, __ATOMIC_RELAXED);
    /* Below the threshold, the tail of a burst of removals (at least a
     * sixteenth of it noted, nothing more since the last call) is released
     * too, so that it does not wait for the next burst. */
    const bool quietTail = noted > 0 && noted >= least / 16 && noted == seen;
    if (noted < least && !quietTail) {
        return 0;
    }
    __atomic_store_n(&g_releasedBytesSeen, 0, __ATOMIC_RELAXED);
    /* Whatever is noted while the trim runs is counted toward the next one. */
    __atomic_store_n(&g_releasedBytes, 0, __ATOMIC_RELAXED);
    (void)malloc_trim(0);
    return 1;
}

void ORXOsapiHeap_discardPages(void *block, size_t size) noexcept
{
    const uintptr_t page = (uintptr_t)sysconf(_SC_PAGESIZE);
    const uintptr_t start = (uintptr_t)block;
    if (block == nullptr || page == 0 || (page & (page - 1)) != 0 || size > UINTPTR_MAX - start) {
        return;
    }
    const uintptr_t first = (start + page - 1) & ~(page - 1);
    const uintptr_t end = (start + size) & ~(page - 1);
    if (first >= end) {
        return;
    }
#if defined(MADV_DONTNEED)
    /* A refusal leaves the pages as they are, which the contract allows. */
    (void)madvise((void *)first, (size_t)(end - first), MADV_DONTNEED);
#endif
}

void *ORXOsapiHeap_malloc(size_t size) noexcept
{
    return allocateBytes(nullptr, size, 0, ORX_OSAPI_HEAP_HEADER_DEFAULT, "ORXOsapiHeap_malloc",
                         ORX_OSAPI_ALLOC_KIND_RAW);
}

void *ORXOsapiHeap_calloc(size_t count, size_t size) noexcept
{
    size_t total;
    if (__builtin_mul_overflow(count, size, &total)) {
        logInvalidRequest("ORXOsapiHeap_calloc", "Invalid memory request: element count times size overflows.");
        return nullptr;
    }
    return allocateBytes(nullptr, total, 0, ORX_OSAPI_HEAP_HEADER_DEFAULT, "ORXOsapiHeap_calloc",
                         ORX_OSAPI_ALLOC_KIND_RAW);
}

void *ORXOsapiHeap_realloc(void *block, size_t size) noexcept
{
    return allocateBytes(block, size, 1, ORX_OSAPI_HEAP_HEADER_DEFAULT, "ORXOsapiHeap_realloc",
                         ORX_OSAPI_ALLOC_KIND_RAW);
}

void ORXOsapiHeap_free(void *block) noexcept
{
    ORXOsapiHeap_freeMemoryInternal(block, ORX_OSAPI_HEAP_HEADER_DEFAULT, "ORXOsapiHeap_free", ORX_OSAPI_ALLOC_KIND_RAW,
                                    (size_t)-1);
}

void *ORXOsapiHeap_mallocWithoutHeapHeader(size_t size) noexcept
{
    return allocateBytes(nullptr, size, 0, ORX_OSAPI_HEAP_HEADER_NEVER, "ORXOsapiHeap_malloc",
                         ORX_OSAPI_ALLOC_KIND_RAW);
}

void ORXOsapiHeap_freeWithoutHeapHeader(void *block) noexcept
{
    ORXOsapiHeap_freeMemoryInternal(block, ORX_OSAPI_HEAP_HEADER_NEVER, "ORXOsapiHeap_free", ORX_OSAPI_ALLOC_KIND_RAW,
                                    (size_t)-1);
}

void *ORXOsapiHeap_allocateStructureFunc(size_t size) noexcept
{
    return allocateBytes(nullptr, size, 0, ORX_OSAPI_HEAP_HEADER_DEFAULT, "ORXOsapiHeap_allocateStructureFunc",
                         ORX_OSAPI_ALLOC_KIND_STRUCTURE);
}

int32_t ORXOsapiHeap_reallocateStringFunc(char **string, size_t length) noexcept
{
    return ORXOsapiHeap_reallocateMemoryInternal((void **)string, ORXOsapiHeap_stringSize(length),
                                                 ORX_OSAPI_HEAP_ALIGNMENT_DEFAULT, 1, ORX_OSAPI_HEAP_HEADER_DEFAULT,
                                                 "ORXOsapiHeap_reallocateString", ORX_OSAPI_ALLOC_KIND_STRING, "char");
}

void ORXOsapiHeap_freeStructureFunc(void *block) noexcept
{
    ORXOsapiHeap_freeMemoryInternal(block, ORX_OSAPI_HEAP_HEADER_DEFAULT, "ORXOsapiHeap_freeStructure",
                                    ORX_OSAPI_ALLOC_KIND_STRUCTURE, (size_t)-1);
}

int32_t ORXOsapiHeap_allocateArrayFunc(void **blockPtr, size_t count, size_t elementSize, const char *typeName) noexcept
{
    size_t total;
    if (__builtin_mul_overflow(count, elementSize, &total)) {
        logInvalidRequest("ORXOsapiHeap_allocateArray", "Invalid memory request: element count times size overflows.");
        return 0;
    }
    return ORXOsapiHeap_reallocateMemoryInternal(blockPtr, total, ORX_OSAPI_HEAP_ALIGNMENT_DEFAULT, 0,
                                                 ORX_OSAPI_HEAP_HEADER_DEFAULT, "ORXOsapiHeap_allocateArray",
                                                 ORX_OSAPI_ALLOC_KIND_ARRAY, typeName);
}

int32_t ORXOsapiHeap_reallocateArrayFunc(void **blockPtr, size_t count, size_t elementSize,
                                         const char *typeName) noexcept
{
    size_t total;
    if (__builtin_mul_overflow(count, elementSize, &total)) {
        logInvalidRequest("ORXOsapiHeap_reallocateArray",
                          "Invalid memory request: element count times size overflows.");
        return 0;
    }
    return ORXOsapiHeap_reallocateMemoryInternal(blockPtr, total, ORX_OSAPI_HEAP_ALIGNMENT_DEFAULT, 1,
                                                 ORX_OSAPI_HEAP_HEADER_DEFAULT, "ORXOsapiHeap_reallocateArray",
                                                 ORX_OSAPI_ALLOC_KIND_ARRAY, typeName);
}

void ORXOsapiMemory_hexdump(const char *label, const void *bytes, uint32_t length) noexcept
{
    if (length == 0 || bytes == nullptr) {
        return;
    }
    const unsigned char *data = (const unsigned char *)bytes;
    for (uint32_t offset = 0; offset < length; offset += 16) {
        const uint32_t count = (length - offset < 16) ? length - offset : 16;
        /* prefix + 16 * 3 + " |" + 16 + "|\n"; a long label is cut. */
        char line[ORX_LOG_LINE_MAX];
        int used = (label != nullptr) ? snprintf(line, sizeof(line), "%s:%08x:  ", label, offset)
                                      : snprintf(line, sizeof(line), "%08x:  ", offset);
        if (used < 0) {
            return;
        }
        /* Keep room for the 16-byte body whatever the label's length. */
        const size_t bodyRoom = 16 * 3 + 2 + 16 + 3;
        size_t pos = (size_t)used;
        if (pos > sizeof(line) - bodyRoom) {
            pos = sizeof(line) - bodyRoom;
        }
        for (uint32_t i = 0; i < 16; ++i) {
            if (i < count) {
                pos += (size_t)snprintf(line + pos, sizeof(line) - pos, i == 0 ? "%02x" : " %02x", data[offset + i]);
            } else {
                memcpy(line + pos, "   ", 3);
                pos += 3;
            }
        }
        memcpy(line + pos, " |", 2);
        pos += 2;
        for (uint32_t i = 0; i < 16; ++i) {
            if (i < count) {
                const unsigned char c = data[offset + i];
                line[pos++] = (c < 0x80 && isprint(c)) ? (char)c : '.';
            } else {
                line[pos++] = ' ';
            }
        }
        memcpy(line + pos, "|\n", 3);
        ORXLog_plainText("%s", line);
    }
}

int32_t ORXOsapiHeap_isMonitoringEnabled(void) noexcept
{
    return g_heapState.monitoringEnabled.load(std::memory_order_relaxed) != 0 ? 1 : 0;
}

int64_t ORXOsapiHeap_getOutstandingBlockCount(void) noexcept
{
    return g_heapState.outstandingAllocations.load(std::memory_order_acquire);
}

int64_t ORXOsapiHeap_getOutstandingHeaderlessBlockCount(void) noexcept
{
    return g_heapState.outstandingHeaderlessAllocations.load(std::memory_order_acquire);
}

int32_t ORXOsapiMemory_isZero(const void *bytes, uint32_t length) noexcept
{
    static const unsigned char zeros[32] = {0};
    if (length == 0) {
        return 1;
    }
    if (bytes == nullptr) {
        return 0;
    }
    const unsigned char *p = (const unsigned char *)bytes;
    while (length >= sizeof(zeros)) {
        if (memcmp(p, zeros, sizeof(zeros)) != 0) {
            return 0;
        }
        p += sizeof(zeros);
        length -= (uint32_t)sizeof(zeros);
    }
    return (length == 0 || memcmp(p, zeros, length) == 0) ? 1 : 0;
}

} /* extern "C" */
