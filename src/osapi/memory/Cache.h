/* The processor's data cache, as the hot paths see it: the line size the
 * system lays records out by, and hints that fetch a line ahead of its use.
 *
 * A hint changes no memory and no result; on a processor without the
 * instruction it does nothing. */
#ifndef osapi_memory_Cache_h
#define osapi_memory_Cache_h

#include <stddef.h>
#include <stdint.h>

/* The line size records are aligned and padded to (x86-64 and the usual
 * ARM cores). */
#define ORX_OSAPI_CACHE_LINE_SIZE 64

/* Fetches the line of address for writing: the line arrives owned, so the
 * stores that follow need no second trip to another core that last wrote
 * it. A read prefetch would bring the line shared and each later store
 * would still wait for the other core to give it up. On x86-64 this is
 * PREFETCHW, which processors that lack it execute as a no-op. */
static inline void ORXOsapiCache_prefetchForWrite(const void *address)
{
#if defined(__x86_64__) || defined(__i386__)
    __asm__ volatile("prefetchw %0" : : "m"(*(const char *)address));
#else
    __builtin_prefetch(address, 1, 3);
#endif
}

/* Fetches the line of address for reading. */
static inline void ORXOsapiCache_prefetchForRead(const void *address)
{
    __builtin_prefetch(address, 0, 3);
}

/* ORXOsapiCache_prefetchForWrite on every line of [address, address + size),
 * at most four lines (a longer block is fetched by its first four). */
static inline void ORXOsapiCache_prefetchBlockForWrite(const void *address, size_t size)
{
    const uintptr_t start = (uintptr_t)address;
    const uintptr_t end = start + size;
    uintptr_t line = start & ~(uintptr_t)(ORX_OSAPI_CACHE_LINE_SIZE - 1);
    for (int n = 0; n < 4 && line < end; ++n, line += ORX_OSAPI_CACHE_LINE_SIZE) {
        ORXOsapiCache_prefetchForWrite((const void *)line);
    }
}

#endif /* osapi_memory_Cache_h */
