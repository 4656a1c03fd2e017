/* The heap: every allocation of the system goes through here.
 *
 * Each allocation and each free names an allocation kind; while heap
 * monitoring is on (or always, for aligned buffers) a 24-byte header before
 * the block records the kind, so that a double free or a free of foreign
 * memory is reported instead of done. The named forms below are the only
 * way modules allocate:
 *
 *     struct Foo *foo = NULL;
 *     if (!ORXOsapiHeap_allocateStructure(&foo, struct Foo)) { ...log...; }
 *     ...
 *     ORXOsapiHeap_freeStructure(foo);
 *
 * Fresh blocks are zero-filled. A failed allocation leaves the pointer as it was.
 */
#ifndef osapi_memory_Heap_h
#define osapi_memory_Heap_h

#include <stddef.h>
#include <stdint.h>

#include "log/common/Log.h"
#include "log/Export.h"
#include "osapi/OsapiLog.h"

/* Allocation-kind tags: "ZPH" and a fourth character, big-endian. */
#define ORX_OSAPI_ALLOC_KIND_STRUCTURE 0x5A504841      /* ZPHA */
#define ORX_OSAPI_ALLOC_KIND_STRING 0x5A504842         /* ZPHB */
#define ORX_OSAPI_ALLOC_KIND_ARRAY 0x5A504843          /* ZPHC */
#define ORX_OSAPI_ALLOC_KIND_BUFFER 0x5A504844         /* ZPHD */
#define ORX_OSAPI_ALLOC_KIND_BUFFER_ALIGNED 0x5A504845 /* ZPHE */
#define ORX_OSAPI_ALLOC_KIND_RAW 0x5A504846            /* ZPHF */
/* The mark that replaces the tag of a freed block. */
#define ORX_OSAPI_ALLOC_FREED_MARK 0x7B9B9B9B

/* Header modes of the internal operations. */
#define ORX_OSAPI_HEAP_HEADER_DEFAULT 0 /* a header while monitoring is on */
#define ORX_OSAPI_HEAP_HEADER_NEVER 1
#define ORX_OSAPI_HEAP_HEADER_ALWAYS 2

#define ORX_OSAPI_HEAP_ALIGNMENT_DEFAULT (-1)

ORX_EXTERN_C_BEGIN

/* Laid immediately before the block when there is a header. */
struct ORXOsapiHeapBlockInfo;
struct ORXOsapiHeapHeader {
    int32_t tag;
    int32_t _padding;
    void *base;
    struct ORXOsapiHeapBlockInfo *blockInfo;
};

ORXDllExport int32_t ORXOsapiHeap_reallocateMemoryInternal(void **blockPtr, size_t size, int32_t alignment,
                                                           int32_t reallocate, int32_t headerMode,
                                                           const char *operationName, int32_t kindTag,
                                                           const char *typeName) ORX_NOEXCEPT;
ORXDllExport void ORXOsapiHeap_freeMemoryInternal(void *block, int32_t headerMode, const char *operationName,
                                                  int32_t kindTag, size_t size) ORX_NOEXCEPT;

ORXDllExport void *ORXOsapiHeap_malloc(size_t size) ORX_NOEXCEPT;
ORXDllExport void *ORXOsapiHeap_calloc(size_t count, size_t size) ORX_NOEXCEPT;
ORXDllExport void *ORXOsapiHeap_realloc(void *block, size_t size) ORX_NOEXCEPT;
ORXDllExport void ORXOsapiHeap_free(void *block) ORX_NOEXCEPT;
ORXDllExport void *ORXOsapiHeap_mallocWithoutHeapHeader(size_t size) ORX_NOEXCEPT;
ORXDllExport void ORXOsapiHeap_freeWithoutHeapHeader(void *block) ORX_NOEXCEPT;
ORXDllExport void *ORXOsapiHeap_allocateStructureFunc(size_t size) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiHeap_reallocateStringFunc(char **string, size_t length) ORX_NOEXCEPT;
ORXDllExport void ORXOsapiHeap_freeStructureFunc(void *block) ORX_NOEXCEPT;

/* Array and buffer forms with the size product checked for overflow: an
 * overflowing request is refused (returns 0) instead of allocating less. */
ORXDllExport int32_t ORXOsapiHeap_allocateArrayFunc(void **blockPtr, size_t count, size_t elementSize,
                                                    const char *typeName) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiHeap_reallocateArrayFunc(void **blockPtr, size_t count, size_t elementSize,
                                                      const char *typeName) ORX_NOEXCEPT;

/* Memory-submodule log templates. The out-of-heap ones are for callers whose
 * allocation failed. */
extern ORXDllVariable const struct ORXLogMessage ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d[1];
extern ORXDllVariable const struct ORXLogMessage ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_ARRAY_dd[1];
extern ORXDllVariable const struct ORXLogMessage ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRING_d[1];
extern ORXDllVariable const struct ORXLogMessage ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_BUFFER_dd[1];
extern ORXDllVariable const struct ORXLogMessage ORX_OSAPI_MEMORY_LOG_INCONSIST_ALLOC_FREE_Xss[1];
extern ORXDllVariable const struct ORXLogMessage ORX_OSAPI_MEMORY_LOG_INCONSIST_ALLOC_REALLOC_Xss[1];
extern ORXDllVariable const struct ORXLogMessage ORX_OSAPI_MEMORY_LOG_DOUBLE_FREE_Xs[1];
extern ORXDllVariable const struct ORXLogMessage ORX_OSAPI_MEMORY_LOG_MALLOC_WRONG_ALIGNMENT_dd[1];

/* Queries of the heap's process-wide state, so that no other module and no
 * test reads that state itself (internal: not exported). */
/* 1 while heap monitoring is on, else 0 (a relaxed read: a caller uses it to
 * choose a path, such as labelling its blocks for the monitor). */
int32_t ORXOsapiHeap_isMonitoringEnabled(void) ORX_NOEXCEPT;
/* Blocks allocated and not yet freed: those of header modes "always" and
 * "when monitoring" (0 and 2), and those of mode "never" (1), which
 * monitoring's own records use. Leak checks compare them before and after. */
int64_t ORXOsapiHeap_getOutstandingBlockCount(void) ORX_NOEXCEPT;
int64_t ORXOsapiHeap_getOutstandingHeaderlessBlockCount(void) ORX_NOEXCEPT;

/* Giving freed memory back to the system. Pools that free whole blocks off
 * the hot path (a clean-up pass after a batch of removals) note the bytes
 * they gave back to the heap; once at least threshold bytes were noted since
 * the last release, releaseFreedMemory hands the heap's free pages back to
 * the system (on Linux, glibc's malloc_trim(0): the top of each arena is
 * shrunk and wholly free pages inside it are returned) and returns 1; it
 * does so too when at least a sixteenth of threshold was noted and nothing
 * more since its previous call (the tail of a burst of removals, which
 * would otherwise wait for the next burst); else it does nothing and
 * returns 0. Any thread may note; the release is for a
 * thread that holds no lock a hot path waits on, as it may take a few
 * milliseconds on a large heap. */
ORXDllExport void ORXOsapiHeap_noteReleasedBytes(int64_t bytes) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiHeap_releaseFreedMemory(int64_t threshold) ORX_NOEXCEPT;
/* Tells the system that the whole pages inside [block, block + size) of a
 * live block (any heap block, kept by its caller) need not keep their bytes:
 * on Linux they are given back (madvise MADV_DONTNEED on the heap's private
 * anonymous memory) and read as zeros when next touched, a page first
 * written takes memory again; elsewhere they keep their bytes. The block
 * stays valid to read and write; the bytes before the first and after the
 * last whole page keep their values. A reader that may run meanwhile must
 * take both its old bytes and zeros, page by page, as valid. */
ORXDllExport void ORXOsapiHeap_discardPages(void *block, size_t size) ORX_NOEXCEPT;

ORXDllExport void ORXOsapiMemory_hexdump(const char *label, const void *bytes, uint32_t length) ORX_NOEXCEPT;
ORXDllExport int32_t ORXOsapiMemory_isZero(const void *bytes, uint32_t length) ORX_NOEXCEPT;

ORX_EXTERN_C_END

/* length + 1 for a string's terminator, saturating: a length of SIZE_MAX
 * (often a negative length cast) must not wrap to a 0-byte request. The
 * saturated size is refused by the allocation. */
static inline size_t ORXOsapiHeap_stringSize(size_t length) { return length == (size_t)-1 ? length : length + 1; }

#ifdef __cplusplus
static_assert(sizeof(struct ORXOsapiHeapHeader) == 24, "the heap header is 24 bytes");
#endif

/* ---- Named forms ---------------------------------------------------------
 * Each is one call of an internal operation with its fixed name, kind tag and
 * header mode; allocation forms evaluate to 1 on success, 0 on failure. */
#define ORXOsapiHeap_allocateStructure(PTR, TYPE)                                                                      \
    ORXOsapiHeap_reallocateMemoryInternal((void **)(PTR), sizeof(TYPE), ORX_OSAPI_HEAP_ALIGNMENT_DEFAULT, 0,           \
                                          ORX_OSAPI_HEAP_HEADER_DEFAULT, "ORXOsapiHeap_allocateStructure",             \
                                          ORX_OSAPI_ALLOC_KIND_STRUCTURE, #TYPE)
#define ORXOsapiHeap_freeStructure(PTR)                                                                                \
    ORXOsapiHeap_freeMemoryInternal((void *)(PTR), ORX_OSAPI_HEAP_HEADER_DEFAULT, "ORXOsapiHeap_freeStructure",        \
                                    ORX_OSAPI_ALLOC_KIND_STRUCTURE, (size_t)-1)
/* A structure of SIZE bytes (at least sizeof(TYPE), e.g. padded to whole
 * cache lines) starting on an ALIGNMENT boundary; freed only with
 * ORXOsapiHeap_freeStructureAligned. Kind and type name as for any structure. */
#define ORXOsapiHeap_allocateStructureAligned(PTR, TYPE, SIZE, ALIGNMENT)                                              \
    ORXOsapiHeap_reallocateMemoryInternal((void **)(PTR), (size_t)(SIZE), (int32_t)(ALIGNMENT), 0,                     \
                                          ORX_OSAPI_HEAP_HEADER_ALWAYS, "ORXOsapiHeap_allocateStructureAligned",       \
                                          ORX_OSAPI_ALLOC_KIND_STRUCTURE, #TYPE)
#define ORXOsapiHeap_freeStructureAligned(PTR)                                                                         \
    ORXOsapiHeap_freeMemoryInternal((void *)(PTR), ORX_OSAPI_HEAP_HEADER_ALWAYS, "ORXOsapiHeap_freeStructureAligned",  \
                                    ORX_OSAPI_ALLOC_KIND_STRUCTURE, (size_t)-1)

/* A string of LENGTH characters plus its terminator. */
#define ORXOsapiHeap_allocateString(PTR, LENGTH)                                                                       \
    ORXOsapiHeap_reallocateMemoryInternal((void **)(PTR), ORXOsapiHeap_stringSize((size_t)(LENGTH)),                   \
                                          ORX_OSAPI_HEAP_ALIGNMENT_DEFAULT, 0, ORX_OSAPI_HEAP_HEADER_DEFAULT,          \
                                          "ORXOsapiHeap_allocateString", ORX_OSAPI_ALLOC_KIND_STRING, "char")
#define ORXOsapiHeap_reallocateString(PTR, LENGTH)                                                                     \
    ORXOsapiHeap_reallocateMemoryInternal((void **)(PTR), ORXOsapiHeap_stringSize((size_t)(LENGTH)),                   \
                                          ORX_OSAPI_HEAP_ALIGNMENT_DEFAULT, 1, ORX_OSAPI_HEAP_HEADER_DEFAULT,          \
                                          "ORXOsapiHeap_reallocateString", ORX_OSAPI_ALLOC_KIND_STRING, "char")
#define ORXOsapiHeap_freeString(PTR)                                                                                   \
    ORXOsapiHeap_freeMemoryInternal((void *)(PTR), ORX_OSAPI_HEAP_HEADER_DEFAULT, "ORXOsapiHeap_freeString",           \
                                    ORX_OSAPI_ALLOC_KIND_STRING, (size_t)-1)

#define ORXOsapiHeap_allocateArray(PTR, COUNT, TYPE)                                                                   \
    ORXOsapiHeap_allocateArrayFunc((void **)(PTR), (size_t)(COUNT), sizeof(TYPE), #TYPE)
#define ORXOsapiHeap_reallocateArray(PTR, COUNT, TYPE)                                                                 \
    ORXOsapiHeap_reallocateArrayFunc((void **)(PTR), (size_t)(COUNT), sizeof(TYPE), #TYPE)
#define ORXOsapiHeap_freeArray(PTR)                                                                                    \
    ORXOsapiHeap_freeMemoryInternal((void *)(PTR), ORX_OSAPI_HEAP_HEADER_DEFAULT, "ORXOsapiHeap_freeArray",            \
                                    ORX_OSAPI_ALLOC_KIND_ARRAY, (size_t)-1)

#define ORXOsapiHeap_allocateBufferNotAligned(PTR, SIZE)                                                               \
    ORXOsapiHeap_reallocateMemoryInternal((void **)(PTR), (size_t)(SIZE), ORX_OSAPI_HEAP_ALIGNMENT_DEFAULT, 0,         \
                                          ORX_OSAPI_HEAP_HEADER_DEFAULT, "ORXOsapiHeap_allocateBufferNotAligned",      \
                                          ORX_OSAPI_ALLOC_KIND_BUFFER, "unsigned char")
#define ORXOsapiHeap_allocateBufferNotAlignedWithAllocKind(PTR, SIZE, KIND)                                            \
    ORXOsapiHeap_reallocateMemoryInternal(                                                                             \
        (void **)(PTR), (size_t)(SIZE), ORX_OSAPI_HEAP_ALIGNMENT_DEFAULT, 0, ORX_OSAPI_HEAP_HEADER_DEFAULT,            \
        "ORXOsapiHeap_allocateBufferNotAlignedWithAllocKind", (KIND), "unsigned char")
#define ORXOsapiHeap_freeBufferNotAligned(PTR)                                                                         \
    ORXOsapiHeap_freeMemoryInternal((void *)(PTR), ORX_OSAPI_HEAP_HEADER_DEFAULT, "ORXOsapiHeap_freeBufferNotAligned", \
                                    ORX_OSAPI_ALLOC_KIND_BUFFER, (size_t)-1)

#define ORXOsapiHeap_allocateBufferAligned(PTR, SIZE, ALIGNMENT)                                                       \
    ORXOsapiHeap_reallocateMemoryInternal((void **)(PTR), (size_t)(SIZE), (int32_t)(ALIGNMENT), 0,                     \
                                          ORX_OSAPI_HEAP_HEADER_ALWAYS, "ORXOsapiHeap_allocateBufferAligned",          \
                                          ORX_OSAPI_ALLOC_KIND_BUFFER_ALIGNED, "unsigned char")
#define ORXOsapiHeap_reallocateBufferAligned(PTR, SIZE, ALIGNMENT)                                                     \
    ORXOsapiHeap_reallocateMemoryInternal((void **)(PTR), (size_t)(SIZE), (int32_t)(ALIGNMENT), 1,                     \
                                          ORX_OSAPI_HEAP_HEADER_ALWAYS, "ORXOsapiHeap_reallocateBufferAligned",        \
                                          ORX_OSAPI_ALLOC_KIND_BUFFER_ALIGNED, "unsigned char")
#define ORXOsapiHeap_freeBufferAligned(PTR)                                                                            \
    ORXOsapiHeap_freeMemoryInternal((void *)(PTR), ORX_OSAPI_HEAP_HEADER_ALWAYS, "ORXOsapiHeap_freeBufferAligned",     \
                                    ORX_OSAPI_ALLOC_KIND_BUFFER_ALIGNED, (size_t)-1)

#endif /* osapi_memory_Heap_h */
