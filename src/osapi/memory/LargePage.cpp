/* Large-page advice for large blocks (see LargePage.h). */
#include "osapi/memory/LargePage.h"

#include <stdint.h>

#if defined(__linux__)
#include <sys/mman.h>
#endif

void ORXOsapiLargePage_advise(void *block, size_t size) noexcept
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t kLargePage = (uintptr_t)2 << 20;
    if (block == NULL || size < ORX_OSAPI_LARGE_PAGE_MINIMUM) {
        return;
    }
    const uintptr_t start = ((uintptr_t)block + kLargePage - 1) & ~(kLargePage - 1);
    const uintptr_t end = ((uintptr_t)block + size) & ~(kLargePage - 1);
    if (end > start) {
        /* A refusal leaves the block as it was: only the hint is lost. */
        (void)madvise((void *)start, (size_t)(end - start), MADV_HUGEPAGE);
    }
#else
    (void)block;
    (void)size;
#endif
}
