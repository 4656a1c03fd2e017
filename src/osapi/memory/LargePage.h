/* Large pages for large blocks: a hint to the system that a block is to be
 * backed by 2 MiB pages where it can, so that one address-translation entry
 * covers 2 MiB of it instead of 4 KiB. */
#ifndef osapi_memory_LargePage_h
#define osapi_memory_LargePage_h

#include <stddef.h>

#include "log/Export.h"

/* Blocks of at least this many bytes are worth backing with large pages:
 * below it, the few 2 MiB pages inside a block would cover little of it. */
#define ORX_OSAPI_LARGE_PAGE_MINIMUM ((size_t)4 << 20)

ORX_EXTERN_C_BEGIN

/* Asks the system to back the 2 MiB-aligned pages inside [block, block +
 * size) with large pages (Linux: madvise MADV_HUGEPAGE), for a large block
 * that is walked at random or filled piece by piece. Best called before the
 * block is first written. A hint: changes no byte, and does nothing for a
 * block under ORX_OSAPI_LARGE_PAGE_MINIMUM, on other systems, or where the
 * system declines (transparent large pages off). */
ORXDllExport void ORXOsapiLargePage_advise(void *block, size_t size) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* osapi_memory_LargePage_h */
