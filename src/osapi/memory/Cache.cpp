/* Which cache hints the processor has, read once at load; the size of the
 * shared cache, read once on first use; the streaming copy and its fence.
 *
 * The shared cache is the data or unified cache of the highest level that
 * Linux lists for processor 0 under /sys/devices/system/cpu/cpu0/cache/
 * (indexN/level, indexN/type, indexN/size). glibc's sysconf figure for the
 * third level is not used: on processors whose third level is split into
 * slices it reports the sum of all slices, several times what one core can
 * use. */
#include "osapi/memory/Cache.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "osapi/memory/Cache_impl.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr size_t kStreamUnit = 16;
constexpr size_t kWideStreamUnit = 32;
constexpr int kMaxCacheIndex = 16;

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

/* 1 when the processor and the OS give 32-byte vector stores (AVX). */
int32_t detectWideStreaming() noexcept
{
#if defined(__x86_64__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") ? 1 : 0;
#else
    return 0;
#endif
}

const int32_t g_wideStreaming = detectWideStreaming();

/* Reads at most capacity - 1 bytes of a small file into buffer, terminated;
 * the length, or -1 when the file cannot be read. */
ssize_t readSmallFile(const char *path, char *buffer, size_t capacity) noexcept
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    const ssize_t length = read(fd, buffer, capacity - 1);
    close(fd);
    if (length < 0) return -1;
    buffer[length] = '\0';
    return length;
}

/* One attribute file of cache index; the length read, or -1. */
ssize_t readCacheAttribute(int index, const char *attribute, char *buffer, size_t capacity) noexcept
{
    char path[96];
    const int written = snprintf(path, sizeof(path), "/sys/devices/system/cpu/cpu0/cache/index%d/%s", index, attribute);
    if (written < 0 || (size_t)written >= sizeof(path)) return -1;
    return readSmallFile(path, buffer, capacity);
}

/* The size of the highest-level data or unified cache of processor 0; 0
 * when the system lists none that can be read. */
size_t readSharedCacheSize() noexcept
{
    size_t best = 0;
    long bestLevel = 0;
    for (int index = 0; index < kMaxCacheIndex; ++index) {
        char level[16], type[32], size[32];
        if (readCacheAttribute(index, "level", level, sizeof(level)) <= 0) break;
        const ssize_t typeLength = readCacheAttribute(index, "type", type, sizeof(type));
        const ssize_t sizeLength = readCacheAttribute(index, "size", size, sizeof(size));
        if (typeLength <= 0 || sizeLength <= 0) continue;
        if (strncmp(type, "Data", 4) != 0 && strncmp(type, "Unified", 7) != 0) continue;
        const size_t levelNumber = zeph::osapi::detail::parseCacheSizeText(level, strlen(level));
        const size_t bytes = zeph::osapi::detail::parseCacheSizeText(size, (size_t)sizeLength);
        if (levelNumber == 0 || levelNumber > 8 || bytes == 0 || (long)levelNumber < bestLevel) continue;
        bestLevel = (long)levelNumber;
        best = bytes;
    }
    return best;
}

size_t sharedCacheSize() noexcept
{
    const size_t read = readSharedCacheSize();
    return read != 0 ? read : ORX_OSAPI_CACHE_SHARED_SIZE_DEFAULT;
}

} // namespace

namespace zeph::osapi::detail {

size_t parseCacheSizeText(const char *text, size_t length) noexcept
{
    if (text == nullptr) return 0;
    if (length > 0 && text[length - 1] == '\n') --length;
    size_t at = 0, value = 0;
    for (; at < length && text[at] >= '0' && text[at] <= '9'; ++at) {
        const size_t digit = (size_t)(text[at] - '0');
        if (value > (SIZE_MAX - digit) / 10) return 0;
        value = value * 10 + digit;
    }
    if (at == 0) return 0;
    unsigned shift = 0;
    if (at < length) {
        switch (text[at]) {
        case 'K': shift = 10; break;
        case 'M': shift = 20; break;
        case 'G': shift = 30; break;
        default: return 0;
        }
        ++at;
    }
    if (at != length || value > (SIZE_MAX >> shift)) return 0;
    return value << shift;
}

int32_t wideStreamingSupported() noexcept { return g_wideStreaming; }

/* Copies with memcpy the bytes before the destination's first address
 * aligned to unit (a power of two). True with d, s and n moved past them
 * when at least one whole unit remains to stream; false when memcpy has
 * copied all n bytes. */
inline bool copyHead(unsigned char *&d, const unsigned char *&s, size_t &n, size_t unit) noexcept
{
    const size_t head = (size_t)(-(uintptr_t)d & (unit - 1));
    if (n < head + unit) {
        if (n != 0) memcpy(d, s, n);
        return false;
    }
    if (head != 0) memcpy(d, s, head);
    d += head;
    s += head;
    n -= head;
    return true;
}


void copyStreamingNarrow(void *to, const void *from, size_t n) noexcept
{
#if defined(__SSE2__)
    unsigned char *d = (unsigned char *)to;
    const unsigned char *s = (const unsigned char *)from;
    if (!copyHead(d, s, n, kStreamUnit)) return;
    /* Four units a round: one line when the destination is line aligned,
     * as sample buffers are. */
    for (; n >= 4 * kStreamUnit; n -= 4 * kStreamUnit, d += 4 * kStreamUnit, s += 4 * kStreamUnit) {
        const __m128i a = _mm_loadu_si128((const __m128i *)s);
        const __m128i b = _mm_loadu_si128((const __m128i *)(s + kStreamUnit));
        const __m128i c = _mm_loadu_si128((const __m128i *)(s + 2 * kStreamUnit));
        const __m128i e = _mm_loadu_si128((const __m128i *)(s + 3 * kStreamUnit));
        _mm_stream_si128((__m128i *)d, a);
        _mm_stream_si128((__m128i *)(d + kStreamUnit), b);
        _mm_stream_si128((__m128i *)(d + 2 * kStreamUnit), c);
        _mm_stream_si128((__m128i *)(d + 3 * kStreamUnit), e);
    }
    for (; n >= kStreamUnit; n -= kStreamUnit, d += kStreamUnit, s += kStreamUnit) {
        _mm_stream_si128((__m128i *)d, _mm_loadu_si128((const __m128i *)s));
    }
    if (n != 0) memcpy(d, s, n);
#else
    if (n != 0) memcpy(to, from, n);
#endif
}

#if defined(__x86_64__)
/* Half as many stores as the 16-byte copy: each streaming store holds a
 * store-queue entry until it leaves the core, and a 1 KiB fragment in
 * 16-byte stores fills the queue, so the reader's own stores after it wait
 * for memory. */
__attribute__((target("avx"))) void copyStreamingWide(void *to, const void *from, size_t n) noexcept
{
    unsigned char *d = (unsigned char *)to;
    const unsigned char *s = (const unsigned char *)from;
    if (!copyHead(d, s, n, kWideStreamUnit)) return;
    for (; n >= 2 * kWideStreamUnit; n -= 2 * kWideStreamUnit, d += 2 * kWideStreamUnit, s += 2 * kWideStreamUnit) {
        const __m256i a = _mm256_loadu_si256((const __m256i *)s);
        const __m256i b = _mm256_loadu_si256((const __m256i *)(s + kWideStreamUnit));
        _mm256_stream_si256((__m256i *)d, a);
        _mm256_stream_si256((__m256i *)(d + kWideStreamUnit), b);
    }
    for (; n >= kWideStreamUnit; n -= kWideStreamUnit, d += kWideStreamUnit, s += kWideStreamUnit) {
        _mm256_stream_si256((__m256i *)d, _mm256_loadu_si256((const __m256i *)s));
    }
    if (n != 0) memcpy(d, s, n);
}
#endif

} // namespace zeph::osapi::detail

int32_t ORXOsapiCache_prefetchForWriteSupported = detectPrefetchForWrite();

size_t ORXOsapiCache_getSharedSize(void) noexcept
{
    static const size_t size = sharedCacheSize();
    return size;
}

size_t ORXOsapiCache_getStreamingCopyThreshold(void) noexcept { return ORXOsapiCache_getSharedSize() / 4; }

void ORXOsapiCache_copyStreaming(void *to, const void *from, size_t n) noexcept
{
#if defined(__x86_64__)
    if (g_wideStreaming) {
        zeph::osapi::detail::copyStreamingWide(to, from, n);
        return;
    }
#endif
    zeph::osapi::detail::copyStreamingNarrow(to, from, n);
}

void ORXOsapiCache_fenceStreamingStores(void) noexcept
{
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

void ORXOsapiCache_adviseLargePages(void *block, size_t size) noexcept
{
    const uintptr_t first =
        ((uintptr_t)block + ORX_OSAPI_CACHE_LARGE_PAGE_SIZE - 1) & ~(ORX_OSAPI_CACHE_LARGE_PAGE_SIZE - 1);
    const uintptr_t end = (uintptr_t)block + size;
    /* Null, a range that wraps, or no whole large page inside it. */
    if (block == nullptr || end < (uintptr_t)block || first < (uintptr_t)block || first > end ||
        end - first < ORX_OSAPI_CACHE_LARGE_PAGE_SIZE) {
        return;
    }
    const size_t length = (size_t)((end - first) & ~(ORX_OSAPI_CACHE_LARGE_PAGE_SIZE - 1));
#if defined(MADV_HUGEPAGE)
    /* A refusal (EINVAL where the kernel has no transparent huge pages)
     * leaves the pages as they are, which is all the call promises. */
    (void)madvise((void *)first, length, MADV_HUGEPAGE);
#else
    (void)length;
#endif
}
