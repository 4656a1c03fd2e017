/* What the cache files share with their tests. */
#ifndef osapi_memory_Cache_impl_h
#define osapi_memory_Cache_impl_h

#include <stddef.h>
#include <stdint.h>

namespace zeph::osapi::detail {

/* The size in bytes of a cache size text as Linux writes it in sysfs:
 * decimal digits, an optional K, M or G (powers of 1024), an optional
 * newline, nothing else. 0 for any other text, a value of 0 or one that
 * does not fit in size_t. */
size_t parseCacheSizeText(const char *text, size_t length) noexcept;

/* The two streaming copies ORXOsapiCache_copyStreaming chooses from: 16-byte
 * units (SSE2; memcpy without it) and, where wideStreamingSupported() is 1,
 * 32-byte units (AVX). Same contract as ORXOsapiCache_copyStreaming. */
int32_t wideStreamingSupported() noexcept;
void copyStreamingNarrow(void *to, const void *from, size_t n) noexcept;
#if defined(__x86_64__)
void copyStreamingWide(void *to, const void *from, size_t n) noexcept;
#endif

} // namespace zeph::osapi::detail

#endif /* osapi_memory_Cache_impl_h */
