/* Pluggable memory allocator: one operations table over every kind of
 * variable-size buffer source (fast pool, pool set, unbounded pool,
 * threshold pool, heap).
 *
 * Each buffer handed out is preceded by a hidden 8-byte back pointer to its
 * allocator, so VRAKPluggableMemoryAllocator_returnBuffer needs no allocator
 * argument. The allocator adds no locking of its own.
 */
#ifndef vrak_pluggableMemoryAllocator_PluggableMemoryAllocator_h
#define vrak_pluggableMemoryAllocator_PluggableMemoryAllocator_h

#include <stddef.h>
#include <stdint.h>

#include "log/Export.h"

#define VRAK_PLUGGABLE_MEMORY_ALLOCATOR_KIND_FAST_BUFFER_POOL 0u
#define VRAK_PLUGGABLE_MEMORY_ALLOCATOR_KIND_FAST_BUFFER_POOL_SET 1u
#define VRAK_PLUGGABLE_MEMORY_ALLOCATOR_KIND_UNBOUNDED_BUFFER_POOL 2u
#define VRAK_PLUGGABLE_MEMORY_ALLOCATOR_KIND_THRESHOLD_BUFFER_POOL 3u
#define VRAK_PLUGGABLE_MEMORY_ALLOCATOR_KIND_HEAP 4u

#define VRAK_PLUGGABLE_MEMORY_ALLOCATOR_MAGIC 0xAB1247FEu
#define VRAK_PLUGGABLE_MEMORY_ALLOCATOR_HEADER_SIZE 8

ORX_EXTERN_C_BEGIN

struct VRAKFastBufferPoolProperty;

/* Slot contracts: getBuffer returns at least size bytes or NULL;
 * returnBuffer takes exactly what getBuffer gave; delete releases the
 * underlying pool (state). The two size slots answer for the caller's bytes
 * (the back pointer already taken off): the largest buffer the pool can
 * ever give (-1: no limit) and the largest it has given so far (0 or -1 as
 * the kind defines when it cannot tell). Same thread discipline as the
 * pool. Each pool kind fills its table beside the pool, so this component
 * knows no pool but the fast buffer pool it wraps itself. */
typedef void *(*VRAKPluggableMemoryAllocatorGetBufferFnc)(void *state, int32_t size);
typedef void (*VRAKPluggableMemoryAllocatorReturnBufferFnc)(void *state, void *buffer);
typedef void (*VRAKPluggableMemoryAllocatorDeleteFnc)(void *state);
typedef int32_t (*VRAKPluggableMemoryAllocatorSizeFnc)(void *state);

struct VRAKPluggableMemoryAllocatorOps {
    uint32_t kind;
    VRAKPluggableMemoryAllocatorGetBufferFnc getBuffer;
    VRAKPluggableMemoryAllocatorReturnBufferFnc returnBuffer;
    VRAKPluggableMemoryAllocatorDeleteFnc deleteFnc;
    VRAKPluggableMemoryAllocatorSizeFnc getMaxBufferSize;
    VRAKPluggableMemoryAllocatorSizeFnc getCurrentMaxBufferSize;
};

struct VRAKPluggableMemoryAllocator {
    const struct VRAKPluggableMemoryAllocatorOps *operations;
    void *state;
    uint32_t magic;     /* VRAK_PLUGGABLE_MEMORY_ALLOCATOR_MAGIC */
    int32_t headerSize; /* 8: the back pointer in front of every buffer */
};

/* The five operation tables (the pool set's, the unbounded pool's and the
 * threshold pool's are defined with their pools). */
extern ORXDllVariable const struct VRAKPluggableMemoryAllocatorOps VRAKPluggableMemoryAllocator_g_fastBufferPoolOps;
extern ORXDllVariable const struct VRAKPluggableMemoryAllocatorOps VRAKPluggableMemoryAllocator_g_fastBufferPoolSetOps;
extern ORXDllVariable const struct VRAKPluggableMemoryAllocatorOps
    VRAKPluggableMemoryAllocator_g_unboundedBufferPoolOps;
extern ORXDllVariable const struct VRAKPluggableMemoryAllocatorOps
    VRAKPluggableMemoryAllocator_g_thresholdBufferPoolOps;
extern ORXDllVariable const struct VRAKPluggableMemoryAllocatorOps VRAKPluggableMemoryAllocator_g_heapOps;

ORXDllExport struct VRAKPluggableMemoryAllocator *
VRAKPluggableMemoryAllocator_new(void *state, const struct VRAKPluggableMemoryAllocatorOps *operations) ORX_NOEXCEPT;
/* The pool kinds' constructors: wraps pool (the state) in a new allocator
 * that owns it. When the allocator cannot be made (logged), the pool is
 * deleted through operations->deleteFnc and the result is NULL. Internal. */
struct VRAKPluggableMemoryAllocator *
VRAKPluggableMemoryAllocator_newOwningPool(void *pool,
                                           const struct VRAKPluggableMemoryAllocatorOps *operations) ORX_NOEXCEPT;
ORXDllExport void VRAKPluggableMemoryAllocator_delete(struct VRAKPluggableMemoryAllocator *allocator) ORX_NOEXCEPT;
ORXDllExport void *VRAKPluggableMemoryAllocator_getBuffer(struct VRAKPluggableMemoryAllocator *allocator,
                                                          int32_t size) ORX_NOEXCEPT;
ORXDllExport void VRAKPluggableMemoryAllocator_returnBuffer(void *buffer) ORX_NOEXCEPT;
ORXDllExport uint32_t
VRAKPluggableMemoryAllocator_getAllocatorKind(const struct VRAKPluggableMemoryAllocator *allocator) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKPluggableMemoryAllocator_isFixedSize(const struct VRAKPluggableMemoryAllocator *allocator)
    ORX_NOEXCEPT;
ORXDllExport int32_t VRAKPluggableMemoryAllocator_getMaxBufferSize(const struct VRAKPluggableMemoryAllocator *allocator)
    ORX_NOEXCEPT;
ORXDllExport int32_t VRAKPluggableMemoryAllocator_getCurrentMaxAllocatedBufferSize(
    const struct VRAKPluggableMemoryAllocator *allocator) ORX_NOEXCEPT;

ORXDllExport struct VRAKPluggableMemoryAllocator *ORXOsapiHeap_newPluggableMemoryAllocator(void) ORX_NOEXCEPT;
ORXDllExport struct VRAKPluggableMemoryAllocator *
VRAKFastBufferPool_newPluggableMemoryAllocator(int32_t bufferSize, int32_t bufferAlignment,
                                               const struct VRAKFastBufferPoolProperty *property) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* vrak_pluggableMemoryAllocator_PluggableMemoryAllocator_h */
