/* Byte-buffer descriptor and two bump allocators over one buffer.
 *
 * VRAKBuffer is the (length, pointer) pair every module passes around; it
 * does not own its bytes by itself. VRAKBufferManager carves aligned pieces
 * out of one fixed buffer; VRAKDynamicBufferManager keeps the buffer made at
 * initialization and switches to a larger one on demand. Neither manager
 * locks: its owner serializes access.
 */
#ifndef vrak_buffer_Buffer_h
#define vrak_buffer_Buffer_h

#include <stddef.h>
#include <stdint.h>

#include "log/Export.h"

ORX_EXTERN_C_BEGIN

struct VRAKBuffer {
    int32_t length; /* valid (or allocated) bytes */
    char *pointer;
};

struct VRAKBufferManager {
    int32_t length;     /* size of the managed buffer in bytes */
    char *buffer;       /* 8-aligned heap bytes, or NULL for length 0 */
    char *current;      /* first byte not yet handed out */
    int32_t errorCount; /* requests refused since the last reset */
};

struct VRAKDynamicBufferManagerProperty {
    int32_t initialCapacity;
    int32_t keepInitialBuffer;
};

struct VRAKDynamicBufferManager {
    /* The buffer in use; same layout as VRAKBufferManager so the plain
     * operations apply to it. */
    struct VRAKBufferManager manager;
    struct VRAKDynamicBufferManagerProperty property;
    struct VRAKBuffer initialBuffer;
    struct VRAKBuffer dynamicBuffer;
};

ORXDllExport int32_t VRAKBuffer_ensureLengthWithAlignment(struct VRAKBuffer *buffer, int32_t size,
                                                          int32_t alignment) ORX_NOEXCEPT;

ORXDllExport int32_t VRAKBufferManager_createBuffer(struct VRAKBufferManager *manager, int32_t length) ORX_NOEXCEPT;
ORXDllExport void VRAKBufferManager_deleteBuffer(struct VRAKBufferManager *manager) ORX_NOEXCEPT;
ORXDllExport char *VRAKBufferManager_getBuffer(struct VRAKBufferManager *manager, int32_t size,
                                               int32_t alignment) ORX_NOEXCEPT;
ORXDllExport void VRAKBufferManager_reset(struct VRAKBufferManager *manager, int32_t zero) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKBufferManager_getErrorCount(const struct VRAKBufferManager *manager) ORX_NOEXCEPT;

ORXDllExport int32_t VRAKDynamicBufferManager_initialize(
    struct VRAKDynamicBufferManager *manager, const struct VRAKDynamicBufferManagerProperty *property) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKDynamicBufferManager_ensureCapacity(struct VRAKDynamicBufferManager *manager,
                                                             uint32_t capacity) ORX_NOEXCEPT;
ORXDllExport void VRAKDynamicBufferManager_trim(struct VRAKDynamicBufferManager *manager) ORX_NOEXCEPT;
ORXDllExport char *VRAKDynamicBufferManager_getBuffer(struct VRAKDynamicBufferManager *manager, uint32_t size,
                                                      int32_t alignment) ORX_NOEXCEPT;
ORXDllExport void VRAKDynamicBufferManager_reset(struct VRAKDynamicBufferManager *manager, int32_t zero) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKDynamicBufferManager_getCapacity(const struct VRAKDynamicBufferManager *manager) ORX_NOEXCEPT;
ORXDllExport void VRAKDynamicBufferManager_finalize(struct VRAKDynamicBufferManager *manager) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* vrak_buffer_Buffer_h */
