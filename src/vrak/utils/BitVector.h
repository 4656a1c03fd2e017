/* Heap-held bit arrays and growable vectors of fixed-size elements.
 * Used by one thread at a time. */
#ifndef vrak_utils_BitVector_h
#define vrak_utils_BitVector_h

#include <stdint.h>

#include "log/Export.h"

ORX_EXTERN_C_BEGIN

struct VRAKPluggableMemoryAllocator;

struct VRAKBitVector {
    uint8_t *data;
    int32_t bitCount;
    int32_t byteCount; /* bitCount / 8 rounded up */
};

struct VRAKVector {
    void *data; /* from the allocator, or NULL */
    struct VRAKPluggableMemoryAllocator *allocator;
    int32_t elementSize;
    int32_t count;
    int32_t capacity;
};

ORXDllExport struct VRAKBitVector *VRAKBitVector_new(int32_t bitCount) ORX_NOEXCEPT;
ORXDllExport void VRAKBitVector_delete(struct VRAKBitVector *vector) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKBitVector_resize(struct VRAKBitVector *vector, int32_t bitCount) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKBitVector_copy(struct VRAKBitVector *destination,
                                        const struct VRAKBitVector *source) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKBitVector_compare(const struct VRAKBitVector *a, const struct VRAKBitVector *b) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKBitVector_equals(const struct VRAKBitVector *a, const struct VRAKBitVector *b) ORX_NOEXCEPT;
ORXDllExport struct VRAKBitVector *VRAKBitVector_or(struct VRAKBitVector *destination,
                                                    const struct VRAKBitVector *source) ORX_NOEXCEPT;
ORXDllExport struct VRAKBitVector *VRAKBitVector_and(struct VRAKBitVector *destination,
                                                     const struct VRAKBitVector *source) ORX_NOEXCEPT;
ORXDllExport void VRAKBitVector_one(struct VRAKBitVector *vector) ORX_NOEXCEPT;
ORXDllExport void VRAKBitVector_zero(struct VRAKBitVector *vector) ORX_NOEXCEPT;
ORXDllExport void VRAKBitVector_finalize(struct VRAKBitVector *vector) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKBitVector_size(const struct VRAKBitVector *vector) ORX_NOEXCEPT;

ORXDllExport int32_t VRAKVector_initialize(struct VRAKVector *vector, int32_t capacity, int32_t elementSize,
                                           struct VRAKPluggableMemoryAllocator *allocator) ORX_NOEXCEPT;
ORXDllExport void VRAKVector_finalize(struct VRAKVector *vector) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKVector_setCapacity(struct VRAKVector *vector, int32_t capacity) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKVector_setCount(struct VRAKVector *vector, int32_t count) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* vrak_utils_BitVector_h */
