/* Heap operations, the pluggable-allocator wrapper and pointer narrowing.
 * Stateless thin layer over the OS heap and the buffer pools.
 */
#include "xcdr/infrastructure/Heap.h"

#include "osapi/memory/Heap.h"
#include "vrak/bufferPool/BufferPool.h"
#include "vrak/pluggableMemoryAllocator/PluggableMemoryAllocator.h"
#include "xcdr/infrastructure/Log_impl.h"

using namespace zeph::xcdr::detail;

namespace {

void *allocateBuffer(uint32_t size, int32_t kind, const char *method)
{
    if (size > 0x7FFFFFFFu) {
        return nullptr;
    }
    void *buffer = nullptr;
    if (!ORXOsapiHeap_reallocateMemoryInternal(
            &buffer, size, ORX_OSAPI_HEAP_ALIGNMENT_DEFAULT, 0, ORX_OSAPI_HEAP_HEADER_DEFAULT,
            kind == ORX_OSAPI_ALLOC_KIND_BUFFER ? "ORXOsapiHeap_allocateBufferNotAligned"
                                                : "ORXOsapiHeap_allocateBufferNotAlignedWithAllocKind",
            kind, "unsigned char")) {
        logError1d(__FILE__, __LINE__, method, ORX_XCDR_LOG_MSG_OUT_OF_HEAP_BUFFER_dd, (int32_t)size);
        return nullptr;
    }
    return buffer;
}

} // namespace

extern "C" {

void *ORXXCdrHeap_allocate(uint32_t size) noexcept
{
    return allocateBuffer(size, ORX_OSAPI_ALLOC_KIND_BUFFER, __func__);
}

void *ORXXCdrHeap_allocateWithAllocKind(uint32_t size, int32_t kind) noexcept
{
    return allocateBuffer(size, kind, __func__);
}

void ORXXCdrHeap_free(void *buffer) noexcept
{
    if (buffer != nullptr) {
        ORXOsapiHeap_freeBufferNotAligned(buffer);
    }
}

void ORXXCdrFlatData_deleteSample(void *sample) noexcept { ORXXCdrHeap_free(sample); }

uint32_t ORXXCdrUtility_pointerToUnsignedLong(uint64_t value) noexcept
{
    if (value <= 0xFFFFFFFFull) {
        return (uint32_t)value;
    }
    logError1s(__FILE__, __LINE__, __func__, ORX_XCDR_LOG_MSG_PRECONDITION_FAILURE_s,
               "pointer doesn't fit in unsigned long");
    return 0xFFFFFFFFu;
}

struct ORXXCdrPluggableMemoryAllocator *ORXXCdrUnboundedBufferPool_newPluggableMemoryAllocator(int32_t first,
                                                                                               int32_t second) noexcept
{
    VRAKPluggableMemoryAllocator *inner = VRAKUnboundedBufferPool_newPluggableMemoryAllocator(first, second);
    if (inner == nullptr) {
        logErrorSu(__FILE__, __LINE__, __func__, ORX_XCDR_LOG_MSG_ALLOCATE_STRUCTURE_FAILURE_su,
                   "VRAKPluggableMemoryAllocator", 0);
        return nullptr;
    }
    ORXXCdrPluggableMemoryAllocator *wrapper = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&wrapper, struct ORXXCdrPluggableMemoryAllocator)) {
        logErrorSu(__FILE__, __LINE__, __func__, ORX_XCDR_LOG_MSG_ALLOCATE_STRUCTURE_FAILURE_su,
                   "ORXXCdrPluggableMemoryAllocator", (uint32_t)sizeof(struct ORXXCdrPluggableMemoryAllocator));
        VRAKPluggableMemoryAllocator_delete(inner);
        return nullptr;
    }
    wrapper->allocator = inner;
    return wrapper;
}

void ORXXCdrPluggableMemoryAllocator_delete(struct ORXXCdrPluggableMemoryAllocator *allocator) noexcept
{
    if (allocator == nullptr) {
        return;
    }
    VRAKPluggableMemoryAllocator_delete(allocator->allocator);
    ORXOsapiHeap_freeStructure(allocator);
}

} // extern "C"
