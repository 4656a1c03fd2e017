/* The thread settings record of the DDS API: which kind of thread an entity
 * asks for (kind mask), its priority, stack size and the CPUs it may run on.
 * The distributed logger's options carry one for its write thread; the
 * record is a plain value with the operations below.
 */
#ifndef zephc_DdsThreadSettings_h
#define zephc_DdsThreadSettings_h

#include <stdint.h>

#include "log/Export.h"
#include "zephc/Dds.h"

/* Kind mask bits (DDS_ThreadSettings_t.mask); 0 is the default kind. */
#define DDS_THREAD_SETTINGS_KIND_MASK_DEFAULT 0x00u
#define DDS_THREAD_SETTINGS_FLOATING_POINT 0x01u
#define DDS_THREAD_SETTINGS_STDIO 0x02u
#define DDS_THREAD_SETTINGS_REALTIME_PRIORITY 0x08u
#define DDS_THREAD_SETTINGS_PRIORITY_ENFORCE 0x10u

/* Priorities, on the OS layer's scale (-3..3). */
#define DDS_THREAD_PRIORITY_DEFAULT 0
#define DDS_THREAD_PRIORITY_HIGH 3
#define DDS_THREAD_PRIORITY_ABOVE_NORMAL 2
#define DDS_THREAD_PRIORITY_NORMAL 0
#define DDS_THREAD_PRIORITY_BELOW_NORMAL (-2)
#define DDS_THREAD_PRIORITY_LOW (-3)

/* Stack size: the platform's default. */
#define DDS_THREAD_STACK_SIZE_DEFAULT (-1)

ORX_EXTERN_C_BEGIN

typedef uint32_t DDS_ThreadSettingsKindMask;

typedef enum DDS_ThreadSettingsCpuRotationKind {
    DDS_THREAD_SETTINGS_CPU_NO_ROTATION = 0,
    DDS_THREAD_SETTINGS_CPU_RR_ROTATION = 1
} DDS_ThreadSettingsCpuRotationKind;

typedef struct DDS_ThreadSettings_t {
    DDS_ThreadSettingsKindMask mask;
    int32_t priority;   /* DDS_THREAD_PRIORITY_* or another value of the scale */
    int32_t stack_size; /* bytes; DDS_THREAD_STACK_SIZE_DEFAULT for the default */
    DDS_LongSeq cpu_list;
    /* A DDS_ThreadSettingsCpuRotationKind; kept as a plain 32-bit value so
     * that a value outside the enumeration stays what it was. */
    int32_t cpu_rotation;
} DDS_ThreadSettings_t;

/* The defaults: mask 0, priority 0, stack size -1, an empty CPU list, no
 * rotation. Any previous CPU list buffer is not released. 0 for null. */
ORXDllExport uint8_t DDS_ThreadSettings_t_initialize(DDS_ThreadSettings_t *self) ORX_NOEXCEPT;
/* Releases the CPU list, leaving it empty; the other members stay. Nothing
 * for null. */
ORXDllExport void DDS_ThreadSettings_t_finalize(DDS_ThreadSettings_t *self) ORX_NOEXCEPT;
/* Deep copy into an initialised destination; returns self, or null on a null
 * argument or when the CPU list cannot be copied (self then keeps its own
 * list and the other members of src). */
ORXDllExport DDS_ThreadSettings_t *DDS_ThreadSettings_t_copy(DDS_ThreadSettings_t *self,
                                                             const DDS_ThreadSettings_t *src) ORX_NOEXCEPT;
/* 1 when every member is equal (the CPU lists element by element); 0
 * otherwise and when either is null. */
ORXDllExport uint8_t DDS_ThreadSettings_is_equal(const DDS_ThreadSettings_t *left,
                                                 const DDS_ThreadSettings_t *right) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* zephc_DdsThreadSettings_h */
