/* Bit vectors (heap bytes owned by the record) and growable vectors (storage
 * from a pluggable allocator the caller owns). One thread at a time. */
#include <string.h>

#include "log/common/Log.h"
#include "osapi/memory/Heap.h"
#include "vrak/VrakLog.h"
#include "vrak/pluggableMemoryAllocator/PluggableMemoryAllocator.h"
#include "vrak/utils/BitVector.h"

#define BVLOG(LEVEL, METHOD, TMPL, ...)                                                                                \
    VRAKLog_msg((LEVEL), VRAK_SUBMODULE_MASK_BIT_VECTOR, (METHOD), (TMPL), ##__VA_ARGS__)
#define BVLOG_PARAM(LEVEL, METHOD, TMPL, FORMAT, ...)                                                                  \
    VRAKLog_paramMsg((LEVEL), VRAK_SUBMODULE_MASK_BIT_VECTOR, (METHOD), (TMPL), (FORMAT), ##__VA_ARGS__)

namespace {

/* Type text of the bit array as heap monitoring lists it. */
constexpr const char *kDataTypeName = "ORX_UINT8";

int32_t bytesFor(int32_t bits) { return (int32_t)(((int64_t)bits + 7) / 8); }

bool initializeBits(VRAKBitVector *v, int32_t bitCount)
{
    static const char *const METHOD_NAME = "VRAKBitVector_initialize";
    if (bitCount < 0) {
        if (ORXLog_isOn(VRAKLog_g_instrumentationMask, VRAKLog_g_submoduleMask, ORX_LOG_BIT_ERROR,
                        VRAK_SUBMODULE_MASK_BIT_VECTOR, nullptr)) {
            ORXLog_plainText("%s: size too large (allowed: %u, specified: %d)\n", METHOD_NAME, 2147483647u,
                             (int)bitCount);
        }
        return false;
    }
    if (bitCount == 0) {
        if (ORXLog_isOn(VRAKLog_g_instrumentationMask, VRAKLog_g_submoduleMask, ORX_LOG_BIT_ERROR,
                        VRAK_SUBMODULE_MASK_BIT_VECTOR, nullptr)) {
            ORXLog_plainText("%s: size too small (allowed: %u, specified: %d)\n", METHOD_NAME, 1u, 0);
        }
        return false;
    }
    v->bitCount = bitCount;
    v->byteCount = bytesFor(bitCount);
    if (!ORXOsapiHeap_allocateArrayFunc((void **)&v->data, (size_t)v->byteCount, 1, kDataTypeName)) {
        BVLOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_ARRAY_dd, (int)v->byteCount, 1);
        return false;
    }
    return true;
}

} // namespace

struct VRAKBitVector *VRAKBitVector_new(int32_t bitCount) noexcept
{
    struct VRAKBitVector *v = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&v, struct VRAKBitVector)) {
        BVLOG(ORX_LOG_BIT_ERROR, __func__, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d,
              (int)sizeof(struct VRAKBitVector));
        return nullptr;
    }
    if (!initializeBits(v, bitCount)) {
        BVLOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_INIT_FAILURE_s, "VRAKBitVector");
        ORXOsapiHeap_freeStructure(v);
        return nullptr;
    }
    return v;
}

void VRAKBitVector_finalize(struct VRAKBitVector *v) noexcept
{
    if (v == nullptr) {
        return;
    }
    if (v->data != nullptr) {
        ORXOsapiHeap_freeArray(v->data);
    }
    v->data = nullptr;
}

void VRAKBitVector_delete(struct VRAKBitVector *v) noexcept
{
    if (v == nullptr) {
        return;
    }
    VRAKBitVector_finalize(v);
    ORXOsapiHeap_freeStructure(v);
}

int32_t VRAKBitVector_resize(struct VRAKBitVector *v, int32_t bitCount) noexcept
{
    if (bitCount == v->bitCount) {
        return 1;
    }
    if (bitCount < 0) {
        BVLOG(ORX_LOG_BIT_ERROR, __func__, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_ARRAY_dd, (int)bitCount, 1);
        return 0;
    }
    const int32_t byteCount = bytesFor(bitCount);
    uint8_t *bytes = nullptr;
    if (byteCount > 0 && !ORXOsapiHeap_allocateArrayFunc((void **)&bytes, (size_t)byteCount, 1, kDataTypeName)) {
        BVLOG(ORX_LOG_BIT_ERROR, __func__, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_ARRAY_dd, (int)byteCount, 1);
        return 0;
    }
    if (bytes != nullptr && v->data != nullptr) {
        memcpy(bytes, v->data, (size_t)(byteCount < v->byteCount ? byteCount : v->byteCount));
    }
    if (v->data != nullptr) {
        ORXOsapiHeap_freeArray(v->data);
    }
    v->data = bytes;
    v->bitCount = bitCount;
    v->byteCount = byteCount;
    return 1;
}

int32_t VRAKBitVector_copy(struct VRAKBitVector *destination, const struct VRAKBitVector *source) noexcept
{
    if (!VRAKBitVector_resize(destination, source->bitCount)) {
        BVLOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_ANY_FAILURE_s, "resize vector");
        return 0;
    }
    if (source->byteCount > 0 && destination->data != source->data) {
        memcpy(destination->data, source->data, (size_t)source->byteCount);
    }
    return 1;
}

int32_t VRAKBitVector_compare(const struct VRAKBitVector *a, const struct VRAKBitVector *b) noexcept
{
    if (a == b || a->data == b->data) {
        return 0;
    }
    if (a->bitCount != b->bitCount) {
        return a->bitCount - b->bitCount;
    }
    return a->byteCount == 0 ? 0 : memcmp(a->data, b->data, (size_t)a->byteCount);
}

int32_t VRAKBitVector_equals(const struct VRAKBitVector *a, const struct VRAKBitVector *b) noexcept
{
    if (a == b || a->data == b->data) {
        return 1;
    }
    if (a->bitCount != b->bitCount) {
        return 0;
    }
    return (a->byteCount == 0 || memcmp(a->data, b->data, (size_t)a->byteCount) == 0) ? 1 : 0;
}

struct VRAKBitVector *VRAKBitVector_or(struct VRAKBitVector *d, const struct VRAKBitVector *s) noexcept
{
    const int32_t n = d->byteCount < s->byteCount ? d->byteCount : s->byteCount;
    for (int32_t i = 0; i < n; ++i) {
        d->data[i] |= s->data[i];
    }
    return d;
}

struct VRAKBitVector *VRAKBitVector_and(struct VRAKBitVector *d, const struct VRAKBitVector *s) noexcept
{
    const int32_t n = d->byteCount < s->byteCount ? d->byteCount : s->byteCount;
    for (int32_t i = 0; i < n; ++i) {
        d->data[i] &= s->data[i];
    }
    return d;
}

void VRAKBitVector_one(struct VRAKBitVector *v) noexcept
{
    if (v->byteCount > 0) {
        memset(v->data, 0xFF, (size_t)v->byteCount);
    }
}

void VRAKBitVector_zero(struct VRAKBitVector *v) noexcept
{
    if (v->byteCount > 0) {
        memset(v->data, 0, (size_t)v->byteCount);
    }
}

int32_t VRAKBitVector_size(const struct VRAKBitVector *v) noexcept { return v->bitCount; }

/* ---- Vector ------------------------------------------------------------ */

namespace {

void *takeBuffer(VRAKVector *v, int32_t capacity)
{
    int64_t bytes = (int64_t)capacity * v->elementSize;
    if (v->allocator == nullptr || bytes > INT32_MAX || bytes < 0) {
        return nullptr;
    }
    return VRAKPluggableMemoryAllocator_getBuffer(v->allocator, (int32_t)bytes);
}

} // namespace

int32_t VRAKVector_initialize(struct VRAKVector *v, int32_t capacity, int32_t elementSize,
                              struct VRAKPluggableMemoryAllocator *allocator) noexcept
{
    v->data = nullptr;
    v->allocator = allocator;
    v->elementSize = elementSize;
    v->count = 0;
    v->capacity = 0;
    if (capacity <= 0) {
        return 1;
    }
    v->data = takeBuffer(v, capacity);
    if (v->data == nullptr) {
        BVLOG_PARAM(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_FAILED_TO_GET_TEMPLATE, "Data Buffer");
        return 0;
    }
    v->capacity = capacity;
    return 1;
}

void VRAKVector_finalize(struct VRAKVector *v) noexcept
{
    if (v == nullptr) {
        return;
    }
    if (v->data != nullptr && v->allocator != nullptr) {
        VRAKPluggableMemoryAllocator_returnBuffer(v->data);
    }
    v->data = nullptr;
}

int32_t VRAKVector_setCapacity(struct VRAKVector *v, int32_t capacity) noexcept
{
    if (capacity == v->capacity) {
        return 1;
    }
    if (capacity <= 0) {
        VRAKVector_finalize(v);
        v->count = 0;
        v->capacity = 0;
        return capacity == 0 ? 1 : 0;
    }
    void *bytes = takeBuffer(v, capacity);
    if (bytes == nullptr) {
        BVLOG_PARAM(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_FAILED_TO_GET_TEMPLATE, "New Data Buffer");
        return 0;
    }
    if (v->count > capacity) {
        v->count = capacity;
    }
    if (v->count > 0) {
        memcpy(bytes, v->data, (size_t)v->count * (size_t)v->elementSize);
    }
    VRAKVector_finalize(v);
    v->data = bytes;
    v->capacity = capacity;
    return 1;
}

int32_t VRAKVector_setCount(struct VRAKVector *v, int32_t count) noexcept
{
    if (count < 0) {
        return 0;
    }
    if (count > v->capacity && !VRAKVector_setCapacity(v, count)) {
        BVLOG_PARAM(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_FAILURE_TEMPLATE, "Cannot resize vector to %d elements",
                    (int)count);
        return 0;
    }
    v->count = count;
    return 1;
}
