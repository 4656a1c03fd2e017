/* Heap operations of the extended-CDR module, its pluggable memory
 * allocator wrapper and a pointer-narrowing helper.
 *
 * Blocks are tagged with an allocation kind by the OS heap and freed with
 * the same kind; sizes above 0x7FFFFFFF are refused before the heap is asked.
 */
#ifndef xcdr_infrastructure_Heap_h
#define xcdr_infrastructure_Heap_h

#include <stdint.h>

#include "log/Export.h"

ORX_EXTERN_C_BEGIN

struct VRAKPluggableMemoryAllocator;

/* A pluggable memory allocator over an unbounded buffer pool it owns. */
struct ORXXCdrPluggableMemoryAllocator {
    struct VRAKPluggableMemoryAllocator *allocator;
};

/* An unaligned byte buffer ("unsigned char"), or null. */
ORXDllExport void *ORXXCdrHeap_allocate(uint32_t size) ORX_NOEXCEPT;
/* The same with the caller's allocation kind (ORX_OSAPI_ALLOC_KIND_*). */
ORXDllExport void *ORXXCdrHeap_allocateWithAllocKind(uint32_t size, int32_t kind) ORX_NOEXCEPT;
/* Frees a buffer of the unaligned-buffer kind; null is ignored. */
ORXDllExport void ORXXCdrHeap_free(void *buffer) ORX_NOEXCEPT;
/* The same operation under the name generated flat-data code uses. */
ORXDllExport void ORXXCdrFlatData_deleteSample(void *sample) ORX_NOEXCEPT;

/* A 64-bit value narrowed to 32 bits; 0xFFFFFFFF (logged) when it does not fit. */
ORXDllExport uint32_t ORXXCdrUtility_pointerToUnsignedLong(uint64_t value) ORX_NOEXCEPT;

ORXDllExport struct ORXXCdrPluggableMemoryAllocator *
ORXXCdrUnboundedBufferPool_newPluggableMemoryAllocator(int32_t first, int32_t second) ORX_NOEXCEPT;
ORXDllExport void
ORXXCdrPluggableMemoryAllocator_delete(struct ORXXCdrPluggableMemoryAllocator *allocator) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* xcdr_infrastructure_Heap_h */
