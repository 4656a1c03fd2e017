/* Pluggable memory allocator.
 *
 * A VRAKPluggableMemoryAllocator couples a constant operations table to the
 * state of one underlying pool; its creator owns it and deletes it (which
 * deletes the pool). Every buffer handed out is laid out as
 *     [8-byte back pointer to the allocator][caller bytes ...]
 * and the caller sees the address after the back pointer. Thread safety is
 * that of the underlying pool; the allocator itself keeps no mutable state.
 */
#include <limits.h>
#include <string.h>

#include "log/common/Log.h"
#include "osapi/memory/Heap.h"
#include "vrak/VrakLog.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/pluggableMemoryAllocator/PluggableMemoryAllocator.h"

// Serves buffers from a fast buffer pool or from the heap behind one interface, choosing the
// source through a table of function pointers. A constructor ties a table to its state; getBuffer
// then asks the source for eight extra bytes and stores the allocator's address in them.
// returnBuffer reads that address back to find the table and the state, so it works from the
// buffer alone. The allocator must therefore outlive the buffers it hands out, and each buffer
// must come back before the delete call.
#define PMALOG(LEVEL, METHOD, TMPL, ...)                                                                               \
    VRAKLog_msg((LEVEL), VRAK_SUBMODULE_MASK_PLUGGABLE_ALLOCATOR, (METHOD), (TMPL), ##__VA_ARGS__)
#define PMALOG_PARAM(LEVEL, METHOD, TMPL, FORMAT, ...)                                                                 \
    VRAKLog_paramMsg((LEVEL), VRAK_SUBMODULE_MASK_PLUGGABLE_ALLOCATOR, (METHOD), (TMPL), (FORMAT), ##__VA_ARGS__)

namespace {

// The header has to hold a pointer, which takes all 8 bytes on a 64-bit build. With an 8-aligned
// raw buffer, the address the caller sees is 8-aligned too.
constexpr int32_t kHeader = VRAK_PLUGGABLE_MEMORY_ALLOCATOR_HEADER_SIZE;

// The size arriving here already includes the header, since getBuffer adds it before calling the
// slot. The same holds for heapGet.
void *fastPoolGet(void *state, int32_t size) noexcept
{
    return VRAKFastBufferPool_getBufferWithSize(static_cast<VRAKFastBufferPool *>(state), size);
}
void fastPoolReturn(void *state, void *buffer) noexcept
{
    VRAKFastBufferPool_returnBuffer(static_cast<VRAKFastBufferPool *>(state), buffer);
}
void fastPoolDelete(void *state) noexcept { VRAKFastBufferPool_delete(static_cast<VRAKFastBufferPool *>(state)); }
// The pool was created with the header added to its buffer size, so it is taken off again here. A
// pool made for 100 caller bytes holds buffers of 108 and reports 100.
int32_t fastPoolSize(void *state) noexcept
{
    return VRAKFastBufferPool_getBufferSize(static_cast<VRAKFastBufferPool *>(state)) - kHeader;
}
void *heapGet(void *, int32_t size) noexcept
{
    unsigned char *bytes = nullptr;
    // The sign is tested before the cast, because a negative size would become a huge size_t.
    if (size < 0 || !ORXOsapiHeap_allocateBufferAligned(&bytes, (size_t)size, 8)) {
        return nullptr;
    }
    return bytes;
}
// Receives the raw address, header included, and pairs the aligned free with the aligned
// allocation in heapGet.
void heapReturn(void *, void *buffer) noexcept { ORXOsapiHeap_freeBufferAligned(static_cast<unsigned char *>(buffer)); }
// Must stay empty: the state of a heap allocator is the constant operations table, which is not to
// be freed.
void heapDelete(void *) noexcept {}
// -1 means that there is no upper limit.
int32_t heapMaxSize(void *) noexcept { return -1; }
// No record is kept of the sizes served, so 0 stands for "cannot tell".
int32_t heapCurrentMaxSize(void *) noexcept { return 0; }

/* Kind of the table, or UINT32_MAX (after logging) for an unknown one. */
uint32_t checkedKind(const VRAKPluggableMemoryAllocator *allocator, const char *method)
{
    uint32_t kind = allocator->operations->kind;
    // One upper bound is enough because the kinds are numbered from 0 without gaps and HEAP is the
    // highest. A kind added above HEAP would be refused here until this test is changed.
    if (kind > VRAK_PLUGGABLE_MEMORY_ALLOCATOR_KIND_HEAP) {
        PMALOG(ORX_LOG_BIT_FATAL, method, ORX_LOG_PRECONDITION_FAILURE);
        return UINT32_MAX;
    }
    return kind;
}

} // namespace

extern "C" {
// A const object at namespace scope is local to its source file in C++ by default; the extern
// declaration in the header is what makes the table visible to others. One function fills both
// size slots, as the pool has a single buffer size.
const struct VRAKPluggableMemoryAllocatorOps VRAKPluggableMemoryAllocator_g_fastBufferPoolOps = {
    .kind = VRAK_PLUGGABLE_MEMORY_ALLOCATOR_KIND_FAST_BUFFER_POOL,
    .getBuffer = fastPoolGet,
    .returnBuffer = fastPoolReturn,
    .deleteFnc = fastPoolDelete,
    .getMaxBufferSize = fastPoolSize,
    .getCurrentMaxBufferSize = fastPoolSize,
};
const struct VRAKPluggableMemoryAllocatorOps VRAKPluggableMemoryAllocator_g_heapOps = {
    .kind = VRAK_PLUGGABLE_MEMORY_ALLOCATOR_KIND_HEAP,
    .getBuffer = heapGet,
    .returnBuffer = heapReturn,
    .deleteFnc = heapDelete,
    .getMaxBufferSize = heapMaxSize,
    .getCurrentMaxBufferSize = heapCurrentMaxSize,
};
}

// Keeps both pointers as given, without copying the table, so the table must live as long as the
// allocator. On failure the state is left untouched and still belongs to the caller; newOwningPool
// is the variant that disposes of it.
struct VRAKPluggableMemoryAllocator *
VRAKPluggableMemoryAllocator_new(void *state, const struct VRAKPluggableMemoryAllocatorOps *operations) noexcept
{
    struct VRAKPluggableMemoryAllocator *allocator = nullptr;
    if (operations == nullptr || !ORXOsapiHeap_allocateStructure(&allocator, struct VRAKPluggableMemoryAllocator)) {
        PMALOG_PARAM(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "VRAKPluggableMemoryAllocator");
        return nullptr;
    }
    allocator->operations = operations;
    allocator->state = state;
    allocator->magic = VRAK_PLUGGABLE_MEMORY_ALLOCATOR_MAGIC;
    allocator->headerSize = kHeader;
    return allocator;
}

struct VRAKPluggableMemoryAllocator *
VRAKPluggableMemoryAllocator_newOwningPool(void *pool,
                                           const struct VRAKPluggableMemoryAllocatorOps *operations) noexcept
{
    struct VRAKPluggableMemoryAllocator *allocator = VRAKPluggableMemoryAllocator_new(pool, operations);
    // A NULL operations pointer is itself one reason for new to fail, so it is tested before the
    // delete slot is reached through it.
    if (allocator == nullptr && pool != nullptr && operations != nullptr) {
        operations->deleteFnc(pool);
    }
    return allocator;
}

void VRAKPluggableMemoryAllocator_delete(struct VRAKPluggableMemoryAllocator *allocator) noexcept
{
    if (allocator == nullptr) {
        return;
    }
    // The source is deleted before the structure, because the delete slot and its argument are
    // both read from that structure. A NULL state skips the slot.
    if (allocator->state != nullptr) {
        allocator->operations->deleteFnc(allocator->state);
        allocator->state = nullptr;
    }
    ORXOsapiHeap_freeStructure(allocator);
}

void *VRAKPluggableMemoryAllocator_getBuffer(struct VRAKPluggableMemoryAllocator *allocator, int32_t size) noexcept
{
    /* The header comes on top of the caller's size: a size that cannot carry
     * it (or a negative one) is refused rather than served short. */
    if (size < 0 || size > INT32_MAX - kHeader) {
        PMALOG_PARAM(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE, "buffer size %d out of range",
                     (int)size);
        return nullptr;
    }
    // A request for 100 bytes becomes 108. The largest accepted size is 2147483639, which gives
    // exactly INT32_MAX, and size 0 still yields a non-NULL address with no bytes for the caller
    // to use.
    int32_t enlarged = size + kHeader;
    char *raw = static_cast<char *>(allocator->operations->getBuffer(allocator->state, enlarged));
    if (raw == nullptr) {
        PMALOG_PARAM(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_FAILED_TO_GET_TEMPLATE, "buffer of size %d", (int)enlarged);
        return nullptr;
    }
    // Copies the value of the pointer, not the structure it points to. returnBuffer relies on
    // these bytes, so the caller must not write in front of its buffer.
    memcpy(raw, &allocator, sizeof(allocator));
    return raw + kHeader;
}

// Accepts only an address that getBuffer returned, or NULL, which is ignored. For another address,
// the eight bytes in front of it would be taken as an allocator pointer.
void VRAKPluggableMemoryAllocator_returnBuffer(void *buffer) noexcept
{
    if (buffer == nullptr) {
        return;
    }
    char *raw = static_cast<char *>(buffer) - kHeader;
    struct VRAKPluggableMemoryAllocator *allocator = nullptr;
    memcpy(&allocator, raw, sizeof(allocator));
    // The slot gets raw rather than buffer, since the source knows only the address it gave out
    // itself.
    allocator->operations->returnBuffer(allocator->state, raw);
}

uint32_t VRAKPluggableMemoryAllocator_getAllocatorKind(const struct VRAKPluggableMemoryAllocator *allocator) noexcept
{
    return allocator->operations->kind;
}

// An unknown kind is logged and becomes UINT32_MAX, which matches no kind, so the answer is 0 just
// as for the kinds that are not fixed-size.
int32_t VRAKPluggableMemoryAllocator_isFixedSize(const struct VRAKPluggableMemoryAllocator *allocator) noexcept
{
    uint32_t kind = checkedKind(allocator, __func__);
    return kind == VRAK_PLUGGABLE_MEMORY_ALLOCATOR_KIND_FAST_BUFFER_POOL ? 1 : 0;
}

int32_t VRAKPluggableMemoryAllocator_getMaxBufferSize(const struct VRAKPluggableMemoryAllocator *allocator) noexcept
{
    if (checkedKind(allocator, __func__) == UINT32_MAX || allocator->operations->getMaxBufferSize == nullptr) {
        // 0 signals failure here, because -1 already means "no limit", as the heap answers.
        return 0;
    }
    return allocator->operations->getMaxBufferSize(allocator->state);
}

int32_t VRAKPluggableMemoryAllocator_getCurrentMaxAllocatedBufferSize(
    const struct VRAKPluggableMemoryAllocator *allocator) noexcept
{
    if (checkedKind(allocator, __func__) == UINT32_MAX || allocator->operations->getCurrentMaxBufferSize == nullptr) {
        // The failure value differs from the one in getMaxBufferSize: here it is -1, while the
        // heap answers 0.
        return -1;
    }
    return allocator->operations->getCurrentMaxBufferSize(allocator->state);
}

// The const_cast only fits the table to the non-const state parameter; the heap slots ignore their
// state, so nothing writes through it. Each call makes a new allocator that the caller deletes.
struct VRAKPluggableMemoryAllocator *ORXOsapiHeap_newPluggableMemoryAllocator(void) noexcept
{
    /* The heap has no state; the table itself stands in so that delete's
     * "state != NULL" path runs the (empty) delete slot like every kind. */
    return VRAKPluggableMemoryAllocator_new(
        const_cast<VRAKPluggableMemoryAllocatorOps *>(&VRAKPluggableMemoryAllocator_g_heapOps),
        &VRAKPluggableMemoryAllocator_g_heapOps);
}

struct VRAKPluggableMemoryAllocator *
VRAKFastBufferPool_newPluggableMemoryAllocator(int32_t bufferSize, int32_t bufferAlignment,
                                               const struct VRAKFastBufferPoolProperty *property) noexcept
{
    static const char *const METHOD_NAME = "VRAKFastBufferPool_newPluggableMemoryAllocator";
    if (bufferSize <= 0) {
        PMALOG_PARAM(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE,
                     "bufferSize must be larger than 0");
        return nullptr;
    }
    if (bufferSize > INT32_MAX - kHeader) {
        PMALOG_PARAM(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_OVERFLOW_FAILURE_TEMPLATE,
                     "bufferSize %d plus the allocator header", (int)bufferSize);
        return nullptr;
    }
    // The pool's buffers are made larger by the header, so callers get the full bufferSize.
    // Alignments up to 8, zero and negative ones included, become 8, which suits the stored
    // pointer; larger ones pass unchanged.
    struct VRAKFastBufferPool *pool =
        VRAKFastBufferPool_newWithParams(bufferSize + kHeader, bufferAlignment < 9 ? 8 : bufferAlignment, nullptr,
                                         nullptr, nullptr, nullptr, property, nullptr, 0);
    if (pool == nullptr) {
        PMALOG_PARAM(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "VRAKFastBufferPool");
        return nullptr;
    }
    // From here on the pool belongs to the allocator. If the allocator structure cannot be made,
    // newOwningPool deletes the pool, so no cleanup is needed here.
    return VRAKPluggableMemoryAllocator_newOwningPool(pool, &VRAKPluggableMemoryAllocator_g_fastBufferPoolOps);
}
