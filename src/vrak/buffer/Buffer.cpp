/* Buffers and buffer managers.
 *
 * A VRAKBufferManager owns its one buffer (heap, aligned-buffer kind) and
 * hands out aligned pieces by advancing `current`; nothing is returned
 * piecewise, a reset starts over. A VRAKDynamicBufferManager owns up to two
 * buffers: the initial one and a larger dynamic one; the embedded manager
 * describes whichever is in use. The owner serializes all calls.
 */
#include <string.h>

#include "log/common/Log.h"
#include "osapi/memory/Heap.h"
#include "vrak/VrakLog.h"
#include "vrak/buffer/Buffer.h"

namespace {

constexpr int32_t kManagerAlignment = 8;
// The largest int32_t, because lengths are stored as int32_t while ensureCapacity takes a
// uint32_t.
constexpr uint32_t kMaxCapacity = 2147483647u;

// Accepts null, so a length-0 buffer or one already released and cleared can be passed without a
// test at the call.
void freeBytes(char *bytes)
{
    if (bytes != nullptr) {
        ORXOsapiHeap_freeBufferAligned(bytes);
    }
}

/* Aligned piece of `size` bytes from the manager; NULL when it does not fit. */
char *takePiece(VRAKBufferManager *manager, uint64_t size, int32_t alignment)
{
    // A zero-size request ignores the alignment, moves nothing and counts no error, even without a
    // buffer. In that case the result is null although nothing was refused; errorCount tells the
    // two apart.
    if (size == 0) {
        return manager->current;
    }
    if (manager->buffer == nullptr) {
        ++manager->errorCount;
        return nullptr;
    }
    // An alignment of zero or less means none. The mask below needs a power of two.
    const uintptr_t a = alignment > 0 ? (uintptr_t)alignment : 1u;
    const uintptr_t begin = (uintptr_t)manager->buffer;
    const uintptr_t end = begin + (uintptr_t)manager->length;
    const uintptr_t cur = (uintptr_t)manager->current;
    // Rounds current up to the next boundary: with a = 8, address 1003 gives 1010 & ~7 = 1008. The
    // five skipped bytes stay unused until a reset.
    const uintptr_t aligned = (cur + a - 1) & ~(a - 1);
    /* Compare remaining room rather than pointer sums, which could wrap. */
    if (aligned < cur || aligned > end || size > (uint64_t)(end - aligned)) {
        ++manager->errorCount;
        return nullptr;
    }
    // Moved only on success, so after a refusal a smaller request can still fit.
    manager->current = (char *)(aligned + (uintptr_t)size);
    return (char *)aligned;
}

// Copies the descriptor and rewinds to its start, so pieces taken from this buffer earlier may be
// handed out again. Ownership stays with initialBuffer or dynamicBuffer; the embedded manager is
// just a view.
void useBuffer(VRAKDynamicBufferManager *manager, const VRAKBuffer &buffer)
{
    manager->manager.length = buffer.length;
    manager->manager.buffer = buffer.pointer;
    manager->manager.current = buffer.pointer;
    manager->manager.errorCount = 0;
}

// Leaves the embedded manager alone. If that describes the dynamic buffer it dangles afterwards,
// so each caller follows up with useBuffer or clears it.
void freeDynamic(VRAKDynamicBufferManager *manager)
{
    freeBytes(manager->dynamicBuffer.pointer);
    manager->dynamicBuffer.pointer = nullptr;
    manager->dynamicBuffer.length = 0;
}

} // namespace

extern "C" {

// Grows the buffer but never shrinks it. Old contents are lost on growth, and alignment matters
// only when new bytes are allocated. The existing pointer must be null or come from the aligned
// heap calls, since it is freed here.
int32_t VRAKBuffer_ensureLengthWithAlignment(struct VRAKBuffer *buffer, int32_t size, int32_t alignment) noexcept
{
    if (buffer->length >= size) {
        return 1;
    }
    // Releasing first keeps the old and new bytes from existing together. Clearing the fields
    // means a failed allocation leaves an empty buffer, not a stale pointer.
    freeBytes(buffer->pointer);
    buffer->pointer = nullptr;
    buffer->length = 0;
    char *bytes = nullptr;
    if (size < 0 || !ORXOsapiHeap_allocateBufferAligned(&bytes, (size_t)size, alignment)) {
        VRAKLog_paramMsg(ORX_LOG_BIT_ERROR, VRAK_SUBMODULE_MASK_BUFFER, __func__, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                         "buffer of %d bytes", (int)size);
        return 0;
    }
    buffer->pointer = bytes;
    buffer->length = size;
    return 1;
}

// Overwrites the manager without freeing what it held, so pass one that owns nothing. Length 0
// succeeds with a null buffer, and a failure leaves the manager unchanged.
int32_t VRAKBufferManager_createBuffer(struct VRAKBufferManager *manager, int32_t length) noexcept
{
    char *bytes = nullptr;
    if (length < 0 || (length > 0 && !ORXOsapiHeap_allocateBufferAligned(&bytes, (size_t)length, kManagerAlignment))) {
        VRAKLog_msg(ORX_LOG_BIT_ERROR, VRAK_SUBMODULE_MASK_BUFFER, __func__, ORX_LOG_ANY_FAILURE_s, "allocate buffer");
        return 0;
    }
    manager->buffer = bytes;
    manager->current = bytes;
    manager->length = length;
    manager->errorCount = 0;
    return 1;
}

void VRAKBufferManager_deleteBuffer(struct VRAKBufferManager *manager) noexcept
{
    if (manager == nullptr) {
        return;
    }
    freeBytes(manager->buffer);
    manager->buffer = nullptr;
    manager->current = nullptr;
    manager->length = 0;
    manager->errorCount = 0;
}

char *VRAKBufferManager_getBuffer(struct VRAKBufferManager *manager, int32_t size, int32_t alignment) noexcept
{
    // Refused before the cast, which would turn -1 into a huge unsigned size.
    if (size < 0) {
        ++manager->errorCount;
        return nullptr;
    }
    return takePiece(manager, (uint64_t)size, alignment);
}

// Invalidates all pieces handed out so far. Zeroing covers the full length, not just the used
// part, so its cost follows the buffer size.
void VRAKBufferManager_reset(struct VRAKBufferManager *manager, int32_t zero) noexcept
{
    manager->current = manager->buffer;
    manager->errorCount = 0;
    if (zero && manager->buffer != nullptr && manager->length > 0) {
        memset(manager->buffer, 0, (size_t)manager->length);
    }
}

// Lets a caller take several pieces and test once at the end, as refusals accumulate until a reset
// or a buffer switch.
int32_t VRAKBufferManager_getErrorCount(const struct VRAKBufferManager *manager) noexcept
{
    return manager->errorCount;
}

int32_t VRAKDynamicBufferManager_initialize(struct VRAKDynamicBufferManager *manager,
                                            const struct VRAKDynamicBufferManagerProperty *property) noexcept
{
    static const char *const METHOD_NAME = "VRAKDynamicBufferManager_initialize";
    // Cleared before any check, so finalize can be called even after a failed initialize: it finds
    // null pointers.
    memset(manager, 0, sizeof(*manager));
    if (property->initialCapacity < 0) {
        // The unsigned cast makes the message read as an excess: -1 is logged as 4294967295
        // against 2147483647.
        VRAKLog_msg(ORX_LOG_BIT_ERROR, VRAK_SUBMODULE_MASK_BUFFER, METHOD_NAME, ORX_LOG_EXCEED_HEAP_FAILURE_uu,
                    (unsigned)property->initialCapacity, (unsigned)kMaxCapacity);
        return 0;
    }
    manager->property = *property;
    if (!VRAKBufferManager_createBuffer(&manager->manager, property->initialCapacity)) {
        VRAKLog_msg(ORX_LOG_BIT_ERROR, VRAK_SUBMODULE_MASK_BUFFER, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "buffer");
        return 0;
    }
    // Records the owner of the bytes; from here finalize and ensureCapacity free them through
    // initialBuffer, not through the embedded manager.
    manager->initialBuffer.length = manager->manager.length;
    manager->initialBuffer.pointer = manager->manager.buffer;
    return 1;
}

int32_t VRAKDynamicBufferManager_ensureCapacity(struct VRAKDynamicBufferManager *manager, uint32_t capacity) noexcept
{
    static const char *const METHOD_NAME = "VRAKDynamicBufferManager_ensureCapacity";
    static const char *const REALLOCATE_NAME = "VRAKDynamicBufferManager_reallocate";
    /* A freed initial buffer has length 0, so it only satisfies capacity 0. */
    if ((uint32_t)manager->initialBuffer.length >= capacity) {
        // With keepInitialBuffer set, a small request drops the larger buffer and rewinds to the
        // initial one. Without it nothing changes, and current keeps its position.
        if (manager->property.keepInitialBuffer) {
            freeDynamic(manager);
            useBuffer(manager, manager->initialBuffer);
        }
        return 1;
    }
    if (manager->dynamicBuffer.pointer != nullptr && (uint32_t)manager->dynamicBuffer.length >= capacity) {
        // The dynamic buffer is reused but rewound, so callers must be done with earlier pieces
        // before asking for capacity.
        useBuffer(manager, manager->dynamicBuffer);
        return 1;
    }
    bool ok = true;
    // Tested before anything is freed, so an oversized request leaves the buffer in use and its
    // pieces intact.
    if (capacity > kMaxCapacity) {
        VRAKLog_msg(ORX_LOG_BIT_ERROR, VRAK_SUBMODULE_MASK_BUFFER, REALLOCATE_NAME, ORX_LOG_EXCEED_HEAP_FAILURE_uu,
                    (unsigned)capacity, (unsigned)kMaxCapacity);
        ok = false;
    } else {
        // Old buffers go before the new one is made, and their contents are not copied. With an
        // initial buffer of 100 bytes and a request for 500, keepInitialBuffer decides whether the
        // 100 bytes remain for a later trim.
        freeDynamic(manager);
        if (!manager->property.keepInitialBuffer) {
            freeBytes(manager->initialBuffer.pointer);
            manager->initialBuffer.pointer = nullptr;
            manager->initialBuffer.length = 0;
        }
        /* Nothing valid is in use until the new buffer exists. */
        memset(&manager->manager, 0, sizeof(manager->manager));
        // Built in a local, so the embedded manager stays empty if creation fails. Later nonzero
        // requests for pieces are then refused and counted.
        VRAKBufferManager fresh;
        memset(&fresh, 0, sizeof(fresh));
        if (!VRAKBufferManager_createBuffer(&fresh, (int32_t)capacity)) {
            VRAKLog_msg(ORX_LOG_BIT_ERROR, VRAK_SUBMODULE_MASK_BUFFER, REALLOCATE_NAME, ORX_LOG_CREATION_FAILURE_s,
                        "buffer");
            ok = false;
        } else {
            manager->dynamicBuffer.length = fresh.length;
            manager->dynamicBuffer.pointer = fresh.buffer;
            useBuffer(manager, manager->dynamicBuffer);
        }
    }
    if (!ok) {
        VRAKLog_msg(ORX_LOG_BIT_ERROR, VRAK_SUBMODULE_MASK_BUFFER, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "reallocate");
        return 0;
    }
    return 1;
}

// Goes back to the initial buffer and rewinds it, ending the life of all pieces. Without
// keepInitialBuffer the initial bytes may already be gone, so the call does nothing.
void VRAKDynamicBufferManager_trim(struct VRAKDynamicBufferManager *manager) noexcept
{
    if (!manager->property.keepInitialBuffer) {
        return;
    }
    freeDynamic(manager);
    useBuffer(manager, manager->initialBuffer);
}

// The size is unsigned, so no negative check is needed; one that is too large fails the room test
// in takePiece.
char *VRAKDynamicBufferManager_getBuffer(struct VRAKDynamicBufferManager *manager, uint32_t size,
                                         int32_t alignment) noexcept
{
    return takePiece(&manager->manager, (uint64_t)size, alignment);
}

void VRAKDynamicBufferManager_reset(struct VRAKDynamicBufferManager *manager, int32_t zero) noexcept
{
    VRAKBufferManager_reset(&manager->manager, zero);
}

// Reports the whole length of the buffer in use, not the room left; it is 0 after a failed
// reallocation.
int32_t VRAKDynamicBufferManager_getCapacity(const struct VRAKDynamicBufferManager *manager) noexcept
{
    return manager->manager.length;
}

// Frees through the two owning descriptors only. The embedded manager aliases one of them, and
// freeing it too would release the same bytes twice. The final clearing makes a second call
// harmless.
void VRAKDynamicBufferManager_finalize(struct VRAKDynamicBufferManager *manager) noexcept
{
    if (manager == nullptr) {
        return;
    }
    freeDynamic(manager);
    freeBytes(manager->initialBuffer.pointer);
    memset(manager, 0, sizeof(*manager));
}

} // extern "C"
