/* The processor's data cache, as the hot paths see it: the line size the
 * system lays records out by, hints that fetch a line ahead of its use, the
 * size of the cache the cores share, a copy whose stores bypass the
 * caches for buffers larger than they are, and large pages for such
 * buffers.
 *
 * A hint changes no memory and no result, and never faults, whatever the
 * address. */
#ifndef osapi_memory_Cache_h
#define osapi_memory_Cache_h

#include <stddef.h>
#include <stdint.h>

#include "log/Export.h"

/* The line size records are aligned and padded to (x86-64 and the usual
 * ARM cores). */
#define ORX_OSAPI_CACHE_LINE_SIZE 64

ORX_EXTERN_C_BEGIN

/* 1 when the processor reports the prefetch-for-write instruction (x86-64:
 * CPUID leaf 0x80000001, ECX bit 8), read once when the library is loaded;
 * 0 before that and elsewhere. Read only. */
extern ORXDllVariable int32_t ORXOsapiCache_prefetchForWriteSupported;

/* Bytes of the last-level data cache of the first processor (the cache its
 * cores share), as the system reports it; ORX_OSAPI_CACHE_SHARED_SIZE_DEFAULT
 * when it reports none. Read on the first call, the same for the process
 * after that. Any thread. */
ORXDllExport size_t ORXOsapiCache_getSharedSize(void) ORX_NOEXCEPT;

/* The size from which a buffer that is written once and read later is
 * better filled with ORXOsapiCache_copyStreaming: a quarter of the shared
 * cache. Smaller buffers stay in the cache for their reader; a larger one
 * only evicts what other threads keep there, and its ordinary stores cost a
 * read of every line from memory first. */
ORXDllExport size_t ORXOsapiCache_getStreamingCopyThreshold(void) ORX_NOEXCEPT;

/* memcpy of n bytes (the ranges must not overlap) whose stores bypass the
 * caches: the destination's lines are written to memory without being read
 * first, and leave no copy in the cache. The stores are of 32-byte units
 * where the processor has AVX (found at load), else of 16-byte units; the
 * bytes before the first aligned unit of the destination and after its
 * last whole unit are copied with memcpy. The calling thread reads the
 * copy back as usual, but the streaming stores are not ordered with later
 * stores: call ORXOsapiCache_fenceStreamingStores once the buffer is
 * filled, before it is handed to another thread by anything but a lock.
 * Plain memcpy where the processor has no streaming stores (built without
 * SSE2). */
ORXDllExport void ORXOsapiCache_copyStreaming(void *to, const void *from, size_t n) ORX_NOEXCEPT;

/* Orders every streaming store of the calling thread before its later
 * stores (a store fence): a buffer filled by ORXOsapiCache_copyStreaming
 * may then be published as one filled by memcpy. The fence waits until
 * the stores have left the core, so it belongs at the end of a buffer, not
 * after each copy into it. */
ORXDllExport void ORXOsapiCache_fenceStreamingStores(void) ORX_NOEXCEPT;

/* Asks the system to back the whole large pages (2 MiB on x86-64) inside
 * [block, block + size) with large pages from their first touch on, so a
 * buffer written or read in a scattered order needs one address
 * translation per large page instead of one per 4 KiB page (the
 * processor's translation cache holds a few thousand entries: 4 KiB pages
 * cover 8 MiB of them, large pages 4 GiB). Linux: madvise MADV_HUGEPAGE,
 * which the system honours when its transparent huge page setting is
 * "always" or "madvise"; pages touched before the call keep their size
 * until the system merges them. Changes no byte and no result, and
 * ignores a range that holds no whole large page or that the system
 * refuses. For buffers of several MiB that outlive the call, such as
 * reassembly buffers from the streaming threshold on. Any thread. */
ORXDllExport void ORXOsapiCache_adviseLargePages(void *block, size_t size) ORX_NOEXCEPT;

/* The large page size ORXOsapiCache_adviseLargePages rounds to. */
#define ORX_OSAPI_CACHE_LARGE_PAGE_SIZE ((size_t)2 * 1024 * 1024)

ORX_EXTERN_C_END

/* Assumed size of the shared cache when the system reports none. */
#define ORX_OSAPI_CACHE_SHARED_SIZE_DEFAULT ((size_t)8 * 1024 * 1024)

/* Fetches the line of address for writing: the line arrives owned, so the
 * stores that follow need no second trip to another core that last wrote
 * it. A read prefetch would bring the line shared and each later store
 * would still wait for the other core to give it up. On x86-64 this is
 * PREFETCHW where the processor reports it (the compiler's built-in gives a
 * read prefetch for the baseline the system is built for), else a read
 * prefetch. */
static inline void ORXOsapiCache_prefetchForWrite(const void *address)
{
#if defined(__x86_64__) || defined(__i386__)
    if (__builtin_expect(ORXOsapiCache_prefetchForWriteSupported != 0, 1)) {
        __asm__ volatile("prefetchw %0" : : "m"(*(const char *)address));
        return;
    }
#endif
    __builtin_prefetch(address, 1, 3);
}

/* Fetches the line of address for reading. */
static inline void ORXOsapiCache_prefetchForRead(const void *address) { __builtin_prefetch(address, 0, 3); }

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
