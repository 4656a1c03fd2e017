/* Build identification of the core library. */
#ifndef vrak_version_LibraryVersion_h
#define vrak_version_LibraryVersion_h

#include <stdint.h>

#include "log/Export.h"

ORX_EXTERN_C_BEGIN

struct VERSLibraryVersion_t {
    int32_t major;
    int32_t minor;
    int32_t release;
    int32_t revision;
};

ORXDllExport const char *VERSLibraryVersion_getBuildNumberString(void) ORX_NOEXCEPT;
ORXDllExport const struct VERSLibraryVersion_t *VERSLibraryVersion_getCoreVersion(void) ORX_NOEXCEPT;
ORXDllExport const char *VERSLibraryVersion_coreVersionToString(void) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#ifdef __cplusplus
static_assert(sizeof(struct VERSLibraryVersion_t) == 16, "four 32-bit numbers");
#endif

#endif /* vrak_version_LibraryVersion_h */
