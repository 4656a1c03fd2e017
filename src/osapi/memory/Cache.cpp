/* Which cache hints the processor has, read once at load. */
#include "osapi/memory/Cache.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

int32_t detectPrefetchForWrite() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    unsigned int a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(0x80000001u, &a, &b, &c, &d)) {
        return (c & (1u << 8)) != 0 ? 1 : 0;
    }
#endif
    return 0;
}

} // namespace

int32_t ORXOsapiCache_prefetchForWriteSupported = detectPrefetchForWrite();
