/* What the cache files share with their tests. */
#ifndef osapi_memory_Cache_impl_h
#define osapi_memory_Cache_impl_h

#include <stddef.h>

namespace zeph::osapi::detail {

/* The size in bytes of a cache size text as Linux writes it in sysfs:
 * decimal digits, an optional K, M or G (powers of 1024), an optional
 * newline, nothing else. 0 for any other text, a value of 0 or one that
 * does not fit in size_t. */
size_t parseCacheSizeText(const char *text, size_t length) noexcept;

} // namespace zeph::osapi::detail

#endif /* osapi_memory_Cache_impl_h */
