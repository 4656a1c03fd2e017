/* A pointer with a reference count, and the sticky counter under it: a
 * lock-free count that can never be revived once it has reached zero. */
#ifndef vrak_sharedPointer_SharedPointer_h
#define vrak_sharedPointer_SharedPointer_h

#include <stdint.h>

#include "log/Export.h"

#define VRAK_STICKY_COUNTER_ZERO ((int64_t)0x8000000000000000ull)
#define VRAK_STICKY_COUNTER_CLAIMED ((int64_t)0xC000000000000000ull)

ORX_EXTERN_C_BEGIN

/* Only ever touched with atomic read-modify-write operations. */
struct VRAKStickyCounter {
    int64_t value;
};

struct VRAKSharedPointer {
    void *pointer;
    struct VRAKStickyCounter count; /* 1 at creation */
    int64_t value;
};

ORXDllExport struct VRAKSharedPointer *VRAKSharedPointer_makeShared(void *pointer, int64_t value) ORX_NOEXCEPT;
ORXDllExport int64_t VRAKStickyCounter_get(struct VRAKStickyCounter *counter) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKStickyCounter_decrease(struct VRAKStickyCounter *counter) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* vrak_sharedPointer_SharedPointer_h */
