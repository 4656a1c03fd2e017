/* Inline memory.
 *
 * Records: a manager is the 80-byte VRAKInlineMemory header at the start of an
 * area, followed by blocks that tile the area from offset 80 (a trailing
 * fragment of fewer than 16 bytes may stay outside the tiling). A block
 * header is two 32-bit words: word 0 is the next free offset (free) or the
 * negative distance back to the area start (in use); word 1 is the block
 * size, header included. A free block keeps its previous free offset in the
 * word after the header. Free lists are per manager, in address order.
 *
 * Ownership: the first manager's area belongs to whoever made it (the caller
 * for initialize, the property's allocator for new); extensions are always
 * made through the allocator of the memory and released with it. One owner,
 * no locks.
 *
 * Lifecycle: new/initialize -> reserve/release ... (reserve may chain an
 * extension, or move everything into a bigger area and hand back a new
 * memory pointer) -> delete/finalize.
 *
 * Sizes: every sum and product is computed in 64 bits and checked against
 * the 32-bit fields, so a request that cannot be represented fails instead
 * of yielding a smaller block.
 */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "osapi/memory/Heap.h"
#include "vrak/VrakLog.h"
#include "vrak/inlineMemory/InlineMemory.h"

extern "C" {
const struct ORXLogMessage VRAK_LOG_INLINE_MEMORY_INVALID_PROPERTY_INITIAL_MAXIMAL[1] = {
    {0x2042E00u, "invalid initial or maximal properties\n"}};
const struct ORXLogMessage VRAK_LOG_INLINE_MEMORY_INVALID_PROPERTY_MINIMAL_SIZE_d[1] = {
    {0x2042E01u, "invalid initial size, should be larger than the minimal size: %d\n"}};
const struct ORXLogMessage VRAK_LOG_INLINE_MEMORY_INCORRECT_ALIGNMENT[1] = {{0x2042E02u, "incorrect alignment\n"}};
const struct ORXLogMessage VRAK_LOG_INLINE_MEMORY_BLOCK_ALREADY_RETURNED[1] = {
    {0x2042E03u, "block already returned\n"}};
const struct ORXLogMessage VRAK_LOG_INLINE_MEMORY_RELOCATION_FAILED[1] = {{0x2042E04u, "relocation failed\n"}};
const struct ORXLogMessage VRAK_LOG_INLINE_MEMORY_SOURCE_TOO_LARGE_FOR_DESTINATION[1] = {
    {0x2042E05u, "source too large for destination\n"}};
const struct ORXLogMessage VRAK_LOG_INLINE_MEMORY_UNKNOWN_MEMORY_BLOCK[1] = {
    {0x2042E06u, "unknown memory block cannot be handled by this manager\n"}};
const struct ORXLogMessage VRAK_LOG_INLINE_MEMORY_MIN_BUFFER_SIZE_dd[1] = {
    {0x2042E07u, "memory available to the manager: %d, minimal required:%d\n"}};
const struct ORXLogMessage VRAK_LOG_INLINE_MEMORY_REFERENCE_NOT_FOUND[1] = {{0x2042E08u, "reference not found\n"}};
const struct ORXLogMessage VRAK_LOG_INLINE_MEMORY_MANAGER_NOT_ALIVE[1] = {
    {0x2042E09u, "no longer alive manager. The manager may have been relocated\n"}};
const struct ORXLogMessage VRAK_LOG_INLINE_MEMORY_MANAGER_INITIALIZE_ALIVE[1] = {
    {0x2042E0Au, "do not call initialize in an alive manager. Use reset\n"}};
const struct ORXLogMessage VRAK_LOG_INLINE_MEMORY_INCORRECT_CODE_PATH[1] = {
    {0x2042E0Bu, "code path only valid when using backpointers\n"}};
}

namespace {

#define IMLOG(METHOD, TMPL, ...)                                                                                       \
    VRAKLog_msg(ORX_LOG_BIT_ERROR, VRAK_SUBMODULE_MASK_INLINE_MEMORY, (METHOD), (TMPL), ##__VA_ARGS__)

constexpr int32_t kHeader = VRAK_INLINE_MEMORY_HEADER_SIZE;
constexpr int32_t kNone = VRAK_INLINE_MEMORY_NO_BLOCK;
constexpr int32_t kMinBlock = 16;
constexpr int64_t kInt32Max = 0x7FFFFFFF;

typedef VRAKInlineMemory Mem;

inline char *areaOf(const Mem *m) { return (char *)m; }
inline int32_t *blk(const Mem *m, int32_t off) { return (int32_t *)(areaOf(m) + off); }
inline int32_t &bNext(const Mem *m, int32_t off) { return blk(m, off)[0]; }
inline int32_t &bSize(const Mem *m, int32_t off) { return blk(m, off)[1]; }
inline int32_t &bPrev(const Mem *m, int32_t off) { return blk(m, off)[2]; }

inline int64_t round8(int64_t v) { return (v + 7) & ~(int64_t)7; }

/* Block size needed for a caller size; 0 when it cannot be represented. */
int32_t neededFor(int32_t size)
{
    if (size <= 0) {
        return 0;
    }
    int64_t n = round8((int64_t)(size < 8 ? 8 : size) + 8);
    return n > kInt32Max ? 0 : (int32_t)n;
}

/* True when a block header at off is sane for walking the tiling. */
inline bool blockFits(const Mem *m, int32_t off)
{
    if (off + kMinBlock > m->areaSize) {
        return false;
    }
    int32_t s = bSize(m, off);
    return s >= kMinBlock && (s & 7) == 0 && (int64_t)off + s <= m->areaSize;
}

/* End of the block tiling: where a trailing fragment, if any, begins. */
int32_t tilingEnd(const Mem *m)
{
    int32_t off = kHeader;
    while (blockFits(m, off)) {
        off += bSize(m, off);
    }
    return off;
}

void recomputeBases(Mem *m)
{
    for (; m != nullptr && m->next != nullptr; m = m->next) {
        m->next->base = (int32_t)((int64_t)m->base + m->areaSize - kHeader);
    }
}

void resetOne(Mem *m)
{
    int32_t s = (m->areaSize - kHeader) & ~7;
    m->firstFree = kHeader;
    m->hint = kHeader;
    bNext(m, kHeader) = kNone;
    bSize(m, kHeader) = s;
    bPrev(m, kHeader) = 0;
}

/* Turns free block off (size f) into a reserved block of `needed` bytes. */
char *takeBlock(Mem *m, int32_t off, int32_t needed, int32_t exactSize)
{
    int32_t f = bSize(m, off);
    int32_t next = bNext(m, off);
    int32_t prev = bPrev(m, off);
    int32_t size = f;
    if (f - needed >= kMinBlock) {
        int32_t rest = off + needed;
        bNext(m, rest) = next;
        bSize(m, rest) = f - needed;
        bPrev(m, rest) = prev;
        if (prev == 0) {
            m->firstFree = rest;
        } else {
            bNext(m, prev) = rest;
        }
        if (next != kNone) {
            bPrev(m, next) = rest;
        }
        if (m->hint == off) {
            m->hint = rest;
        }
        size = needed;
    } else {
        if (prev == 0) {
            m->firstFree = next;
        } else {
            bNext(m, prev) = next;
        }
        if (next != kNone) {
            bPrev(m, next) = prev;
        }
        if (m->hint == off) {
            m->hint = 0;
        }
        /* A shorter exact block is only possible at the end of the area,
         * where the few bytes left over fall outside the tiling; inside the
         * area they would break the walk to the next block. */
        if (exactSize && (int64_t)off + f + kMinBlock > m->areaSize) {
            size = needed;
        }
    }
    bNext(m, off) = -off;
    bSize(m, off) = size;
    char *buffer = areaOf(m) + off + 8;
    if (m->zeroBuffers) {
        memset(buffer, 0, (size_t)(size - 8));
    }
    return buffer;
}

/* First fit in one manager. A manager with an extension gets one probe (its
 * first free block or the hint) so that reservations move on down the chain. */
char *reserveIn(Mem *m, int32_t needed, int32_t exactSize)
{
    if (m->firstFree == kNone) {
        return nullptr;
    }
    int32_t start = m->firstFree;
    if (bSize(m, start) < needed && m->hint != 0) {
        start = m->hint;
    }
    if (bSize(m, start) >= needed) {
        return takeBlock(m, start, needed, exactSize);
    }
    if (m->next != nullptr) {
        return nullptr;
    }
    int32_t cur = start;
    for (;;) {
        cur = bNext(m, cur);
        if (cur == kNone) {
            cur = m->firstFree;
        }
        if (cur == start) {
            return nullptr;
        }
        if (bSize(m, cur) >= needed) {
            return takeBlock(m, cur, needed, exactSize);
        }
    }
}

Mem *relocate(Mem *source, int32_t newSize, bool releaseSource);
Mem *newExtension(const Mem *model, int32_t size);
int32_t fastCopyInternal(Mem *dst, Mem *src);
char *reserveBlock(Mem **memory, int32_t size, int32_t allowRelocation, int32_t exactSize);

char *extendAndReserve(Mem **memory, int32_t needed, int32_t exactSize)
{
    static const char *const METHOD_NAME = "VRAKInlineMemory_extendAndReserveBlock";
    Mem *last = *memory;
    while (last->next != nullptr) {
        last = last->next;
    }
    int64_t n = last->areaSize;
    int64_t t = (int64_t)needed + round8(n);
    if (t >= last->maximal && last->maximal != VRAK_INLINE_MEMORY_UNLIMITED) {
        return nullptr;
    }
    int64_t newSize = n * (100 + (int64_t)last->growthPercent) / 100;
    if (last->maximal > 0 && last->maximal < newSize) {
        newSize = last->maximal;
    }
    newSize &= ~(int64_t)7;
    if (newSize < t) {
        newSize = t;
    }
    if (newSize > (kInt32Max & ~7)) {
        return nullptr;
    }
    if ((*memory)->relocate) {
        Mem *moved = relocate(*memory, (int32_t)newSize, true);
        if (moved == nullptr) {
            return nullptr;
        }
        *memory = moved;
        return reserveBlock(memory, needed - 8, 0, exactSize);
    }
    Mem *ext = newExtension(last, (int32_t)newSize);
    if (ext == nullptr) {
        IMLOG(METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "extensionManager");
        return nullptr;
    }
    last->next = ext;
    /* Only the new manager is based: earlier bases may have been set by a
     * block-by-block copy and must stay. */
    recomputeBases(last);
    return reserveIn(ext, needed, exactSize);
}

char *reserveBlock(Mem **memory, int32_t size, int32_t allowRelocation, int32_t exactSize)
{
    if (memory == nullptr || *memory == nullptr) {
        return nullptr;
    }
    int32_t needed = neededFor(size);
    if (needed == 0) {
        return nullptr;
    }
    for (Mem *m = *memory; m != nullptr; m = m->next) {
        char *b = reserveIn(m, needed, exactSize);
        if (b != nullptr) {
            return b;
        }
    }
    if (allowRelocation || !(*memory)->relocate) {
        return extendAndReserve(memory, needed, exactSize);
    }
    return nullptr;
}

void fillProperty(const Mem *m, VRAKInlineMemoryProperty *p)
{
    p->size = m->size;
    p->maximal = m->maximal;
    p->growthPercent = m->growthPercent;
    p->relocate = m->relocate;
    p->zeroBuffers = m->zeroBuffers;
    p->allocate = m->allocate;
    p->release = m->release;
    p->userData = m->userData;
}

Mem *newExtension(const Mem *model, int32_t size)
{
    VRAKInlineMemoryProperty p;
    fillProperty(model, &p);
    p.size = size;
    p.relocate = 0;
    return VRAKInlineMemory_new(&p);
}

/* Releases the extensions after m, each through its own release function. */
void deleteExtensions(Mem *m)
{
    Mem *ext = m->next;
    m->next = nullptr;
    while (ext != nullptr) {
        Mem *following = ext->next;
        ext->alive = 0;
        ext->release(ext->userData, ext);
        ext = following;
    }
}

Mem *relocate(Mem *source, int32_t newSize, bool releaseSource)
{
    static const char *const METHOD_NAME = "VRAKInlineMemory_relocate";
    VRAKInlineMemoryProperty p;
    if (source != nullptr) {
        fillProperty(source, &p);
    } else {
        p.maximal = VRAK_INLINE_MEMORY_UNLIMITED;
        p.growthPercent = 50;
        p.relocate = 0;
        p.zeroBuffers = 0;
        p.allocate = VRAKInlineMemoryLowerLevelAllocator_mallocAllocate;
        p.release = VRAKInlineMemoryLowerLevelAllocator_mallocFree;
        p.userData = nullptr;
    }
    p.size = newSize;
    if (p.maximal != VRAK_INLINE_MEMORY_UNLIMITED && p.maximal < newSize) {
        p.maximal = newSize;
    }
    Mem *created = VRAKInlineMemory_new(&p);
    if (created == nullptr) {
        return nullptr;
    }
    if (source != nullptr && !VRAKInlineMemory_copy(&created, source)) {
        IMLOG(METHOD_NAME, VRAK_LOG_INLINE_MEMORY_RELOCATION_FAILED);
        VRAKInlineMemory_delete(created);
        return nullptr;
    }
    if (source != nullptr && releaseSource) {
        VRAKInlineMemory_delete(source);
    }
    return created;
}

int64_t capacity(const Mem *m)
{
    int64_t c = 0;
    for (; m != nullptr; m = m->next) {
        c += m->areaSize - kHeader;
    }
    return c;
}

/* Locates the manager and offset of an in-use buffer; false for anything
 * that is not an in-use block of an alive manager. */
bool locate(const char *buffer, Mem **manager, int32_t *offset)
{
    if (buffer == nullptr || ((uintptr_t)buffer & 7) != 0) {
        return false;
    }
    const int32_t *h = (const int32_t *)(buffer - 8);
    if (h[0] >= 0) {
        return false;
    }
    int32_t off = -h[0];
    Mem *m = (Mem *)(buffer - 8 - off);
    if (off < kHeader || (off & 7) != 0 || m->alive != VRAK_INLINE_MEMORY_ALIVE_MARK || h[1] < kMinBlock ||
        (int64_t)off + h[1] > m->areaSize) {
        return false;
    }
    *manager = m;
    *offset = off;
    return true;
}

int32_t returnBlock(char *buffer)
{
    static const char *const METHOD_NAME = "VRAKInlineMemBlock_returnBlock";
    if (buffer == nullptr) {
        return 0;
    }
    if (((uintptr_t)buffer & 7) == 0 && ((const int32_t *)(buffer - 8))[0] >= 0) {
        IMLOG(METHOD_NAME, VRAK_LOG_INLINE_MEMORY_BLOCK_ALREADY_RETURNED);
        return 0;
    }
    Mem *m = nullptr;
    int32_t off = 0;
    if (!locate(buffer, &m, &off)) {
        IMLOG(METHOD_NAME, VRAK_LOG_INLINE_MEMORY_UNKNOWN_MEMORY_BLOCK);
        return 0;
    }
    /* Predecessor: the last free block before off (0 when none). */
    int32_t pred = 0;
    for (int32_t cur = m->firstFree; cur != kNone && cur < off; cur = bNext(m, cur)) {
        pred = cur;
    }
    int32_t next = pred == 0 ? m->firstFree : bNext(m, pred);
    bNext(m, off) = next;
    bPrev(m, off) = pred;
    if (pred == 0) {
        m->firstFree = off;
    } else {
        bNext(m, pred) = off;
    }
    if (next != kNone) {
        bPrev(m, next) = off;
    }
    if (next != kNone && off + bSize(m, off) == next) {
        int32_t absorbed = bSize(m, next);
        int32_t after = bNext(m, next);
        bSize(m, off) += absorbed;
        bNext(m, off) = after;
        if (after != kNone) {
            bPrev(m, after) = off;
        }
        if (m->hint == next || m->hint == 0 || bSize(m, m->hint) < absorbed) {
            m->hint = off;
        }
    }
    if (pred != 0 && pred + bSize(m, pred) == off) {
        int32_t after = bNext(m, off);
        bSize(m, pred) += bSize(m, off);
        bNext(m, pred) = after;
        if (after != kNone) {
            bPrev(m, after) = pred;
        }
        if (m->hint == off || m->hint == 0 || bSize(m, m->hint) < bSize(m, pred)) {
            m->hint = pred;
        }
    }
    return 1;
}

int32_t fastCopyInternal(Mem *dst, Mem *src)
{
    static const char *const METHOD_NAME = "VRAKInlineMemory_fastCopyInternal";
    if (dst->areaSize < src->areaSize) {
        IMLOG(METHOD_NAME, VRAK_LOG_INLINE_MEMORY_SOURCE_TOO_LARGE_FOR_DESTINATION);
        return 0;
    }
    if (dst == src) {
        return 1;
    }
    Mem keep = *dst;
    memcpy(areaOf(dst), areaOf(src), (size_t)src->areaSize);
    /* The destination keeps its own property, chain and size. */
    dst->next = keep.next;
    dst->size = keep.size;
    dst->maximal = keep.maximal;
    dst->growthPercent = keep.growthPercent;
    dst->relocate = keep.relocate;
    dst->zeroBuffers = keep.zeroBuffers;
    dst->allocate = keep.allocate;
    dst->release = keep.release;
    dst->userData = keep.userData;
    dst->areaSize = keep.areaSize;
    /* The room beyond the source's tiling joins the free list as one block. */
    int32_t end = tilingEnd(src);
    int32_t tail = (dst->areaSize - end) & ~7;
    if (tail >= kMinBlock) {
        bNext(dst, end) = -end;
        bSize(dst, end) = tail;
        returnBlock(areaOf(dst) + end + 8);
    }
    if (src->next == nullptr) {
        /* Extensions the source lacks are left empty. */
        for (Mem *e = dst->next; e != nullptr; e = e->next) {
            resetOne(e);
        }
        recomputeBases(dst);
        return 1;
    }
    if (dst->next == nullptr) {
        Mem *ext = newExtension(dst, src->next->areaSize);
        if (ext == nullptr) {
            IMLOG(METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "extensionManager");
            return 0;
        }
        dst->next = ext;
    }
    recomputeBases(dst);
    return fastCopyInternal(dst->next, src->next);
}

/* Whether copy may take the byte-for-byte path (references stay equal). */
bool fastCopyFits(const Mem *dst, const Mem *src)
{
    if (dst->areaSize < src->areaSize) {
        return false;
    }
    if (src->next == nullptr) {
        return true;
    }
    if (dst->areaSize != src->areaSize || dst->relocate) {
        return false;
    }
    const Mem *d = dst->next;
    for (const Mem *s = src->next; s != nullptr && d != nullptr; s = s->next, d = d->next) {
        if (d->areaSize < s->areaSize || (s->next != nullptr && d->areaSize != s->areaSize)) {
            return false;
        }
    }
    return true;
}

int32_t referenceOf(const Mem *m, int32_t off) { return (int32_t)((int64_t)m->base + off - kHeader); }

/* Visits the blocks of a chain in reference order. A block-by-block copy may
 * base a later manager below the range of earlier ones (those it passed over
 * are left empty); blocks at or above the lowest later base are shadowed:
 * free, and not reachable by reference, as lookups search from the last
 * manager back. */
struct BlockWalk {
    const Mem *m;
    int32_t off;
    int32_t end;
    int64_t limit;

    explicit BlockWalk(const Mem *first) : m(first), off(kHeader), end(0), limit(0) { enter(); }
    bool done() const { return m == nullptr; }
    int32_t ref() const { return referenceOf(m, off); }
    int32_t size() const { return bSize(m, off); }
    bool used() const { return bNext(m, off) < 0; }
    void advance()
    {
        off += bSize(m, off);
        settle();
    }
    void enter()
    {
        if (m == nullptr) {
            return;
        }
        end = tilingEnd(m);
        limit = INT64_MAX;
        for (const Mem *q = m->next; q != nullptr; q = q->next) {
            if (q->base < limit) {
                limit = q->base;
            }
        }
        settle();
    }
    void settle()
    {
        if (m != nullptr && (off >= end || referenceOf(m, off) >= limit)) {
            m = m->next;
            off = kHeader;
            enter();
        }
    }
};

/* Makes the next block reserved in m start at reference ref, when the free
 * space at the head of its free list starts a little before it (the source
 * left a hole there, such as the fragment at the end of an area). A hole of
 * 16 bytes or more is held by a filler block, returned at the end of the
 * copy; a hole of 8 bytes widens the block before it. */
bool closeGap(Mem *m, int32_t lastOff, int32_t ref)
{
    int32_t f = m->firstFree;
    if (f == kNone) {
        return true;
    }
    int64_t gap = (int64_t)ref - referenceOf(m, f);
    if (gap <= 0 || gap >= bSize(m, f)) {
        return true; /* nothing to close, or the block cannot land here anyway */
    }
    if (gap >= kMinBlock && bSize(m, f) - gap >= kMinBlock) {
        takeBlock(m, f, (int32_t)gap, 0);
        return true;
    }
    if (gap == 8 && lastOff != 0 && lastOff + bSize(m, lastOff) == f && bSize(m, f) - 8 >= kMinBlock) {
        int32_t next = bNext(m, f), prev = bPrev(m, f), size = bSize(m, f) - 8;
        int32_t moved = f + 8;
        bNext(m, moved) = next;
        bSize(m, moved) = size;
        bPrev(m, moved) = prev;
        if (prev == 0) {
            m->firstFree = moved;
        } else {
            bNext(m, prev) = moved;
        }
        if (next != kNone) {
            bPrev(m, next) = moved;
        }
        if (m->hint == f) {
            m->hint = moved;
        }
        bSize(m, lastOff) += 8;
        return true;
    }
    return false;
}

/* Block-by-block copy: every source block is reserved in the destination at
 * the same reference, then every destination block that is not a used source
 * block (source free blocks and fillers) is returned. */
int32_t copyBlocks(Mem **destination, Mem *source)
{
    Mem *filling = *destination;
    int32_t lastOff = 0;
    for (BlockWalk w(source); !w.done(); w.advance()) {
        int32_t sz = w.size();
        int32_t ref = w.ref();
        if (!closeGap(filling, lastOff, ref)) {
            return 0;
        }
        Mem *before = *destination;
        char *b = reserveBlock(destination, sz - 8, 0, (*destination)->relocate ? 0 : 1);
        if (b == nullptr || *destination != before) {
            return 0;
        }
        Mem *m = nullptr;
        int32_t doff = 0;
        if (!locate(b, &m, &doff)) {
            return 0;
        }
        if (m != filling) {
            /* Passed-over managers take nothing more, and the receiving one
             * is based so that this block keeps its reference. */
            Mem *p = filling;
            while (p != nullptr && p != m) {
                p->firstFree = kNone;
                p->hint = 0;
                p = p->next;
            }
            if (p == nullptr) {
                return 0; /* landed before the manager being filled */
            }
            m->base = (int32_t)((int64_t)ref - (doff - kHeader));
            recomputeBases(m);
            filling = m;
        }
        if (referenceOf(m, doff) != ref) {
            return 0;
        }
        bool lastBlock = w.m->next == nullptr && w.off + sz >= w.end;
        int32_t dsz = bSize(m, doff);
        if (dsz != sz && !(lastBlock && (*destination)->relocate && dsz > sz)) {
            return 0;
        }
        lastOff = doff;
        if (w.used()) {
            memcpy(b, areaOf(w.m) + w.off + 8, (size_t)(sz - 8));
        }
    }
    BlockWalk s(source);
    for (BlockWalk d(*destination); !d.done();) {
        const Mem *dm = d.m;
        int32_t doff = d.off;
        bool used = d.used();
        int32_t ref = d.ref();
        d.advance(); /* before a return merges the block away */
        if (!used) {
            continue;
        }
        while (!s.done() && s.ref() < ref) {
            s.advance();
        }
        if (s.done() || s.ref() != ref || !s.used()) {
            if (!returnBlock(areaOf(dm) + doff + 8)) {
                return 0;
            }
        }
    }
    return 1;
}

} // namespace

extern "C" {

struct VRAKInlineMemory *VRAKInlineMemory_new(const struct VRAKInlineMemoryProperty *property) ORX_NOEXCEPT
{
    if (property == nullptr) {
        return nullptr;
    }
    int32_t size = property->size & ~7;
    if (size < VRAK_INLINE_MEMORY_MIN_SIZE) {
        IMLOG(__func__, VRAK_LOG_INLINE_MEMORY_INVALID_PROPERTY_MINIMAL_SIZE_d, VRAK_INLINE_MEMORY_MIN_SIZE);
        return nullptr;
    }
    VRAKInlineMemoryAllocateFnc allocate = property->allocate;
    VRAKInlineMemoryReleaseFnc release = property->release;
    if (allocate == nullptr || release == nullptr) {
        allocate = VRAKInlineMemoryLowerLevelAllocator_mallocAllocate;
        release = VRAKInlineMemoryLowerLevelAllocator_mallocFree;
    }
    void *area = allocate(property->userData, size);
    if (area == nullptr) {
        IMLOG(__func__, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_BUFFER_dd, size, 4);
        return nullptr;
    }
    if (!VRAKInlineMemory_initialize(area, property)) {
        IMLOG(__func__, ORX_LOG_INIT_FAILURE_s, "VRAKInlineMemory");
        Mem *m = (Mem *)area;
        m->next = nullptr;
        VRAKInlineMemory_finalize(m);
        release(property->userData, area);
        return nullptr;
    }
    return (Mem *)area;
}

int32_t VRAKInlineMemory_initialize(void *area, const struct VRAKInlineMemoryProperty *property) ORX_NOEXCEPT
{
    if (area == nullptr || property == nullptr) {
        return 0;
    }
    Mem *m = (Mem *)area;
    int32_t size = property->size & ~7;
    if (((uintptr_t)area & 7) != 0) {
        IMLOG(__func__, VRAK_LOG_INLINE_MEMORY_INCORRECT_ALIGNMENT);
        return 0;
    }
    memset(m, 0, sizeof(*m));
    m->alive = VRAK_INLINE_MEMORY_ALIVE_MARK;
    if (property->maximal < size && property->maximal != VRAK_INLINE_MEMORY_UNLIMITED) {
        IMLOG(__func__, VRAK_LOG_INLINE_MEMORY_INVALID_PROPERTY_INITIAL_MAXIMAL);
        return 0;
    }
    if (size < VRAK_INLINE_MEMORY_MIN_SIZE) {
        IMLOG(__func__, VRAK_LOG_INLINE_MEMORY_INVALID_PROPERTY_MINIMAL_SIZE_d, VRAK_INLINE_MEMORY_MIN_SIZE);
        return 0;
    }
    m->size = size;
    m->maximal = property->maximal;
    m->growthPercent = property->growthPercent;
    m->relocate = property->relocate;
    m->zeroBuffers = property->zeroBuffers;
    m->allocate = property->allocate;
    m->release = property->release;
    if (m->allocate == nullptr || m->release == nullptr) {
        /* Growth needs a complete pair; the heap stands in for a missing one. */
        m->allocate = VRAKInlineMemoryLowerLevelAllocator_mallocAllocate;
        m->release = VRAKInlineMemoryLowerLevelAllocator_mallocFree;
    }
    m->userData = property->userData;
    m->areaSize = size;
    return VRAKInlineMemory_reset(m);
}

void VRAKInlineMemory_finalize(struct VRAKInlineMemory *memory) ORX_NOEXCEPT
{
    if (memory == nullptr) {
        return;
    }
    deleteExtensions(memory);
    memory->alive = 0;
}

void VRAKInlineMemory_delete(struct VRAKInlineMemory *memory) ORX_NOEXCEPT
{
    if (memory == nullptr) {
        return;
    }
    VRAKInlineMemory_finalize(memory);
    memory->release(memory->userData, memory);
}

int32_t VRAKInlineMemory_reset(struct VRAKInlineMemory *memory) ORX_NOEXCEPT
{
    if (memory == nullptr) {
        return 0;
    }
    memory->base = VRAK_INLINE_MEMORY_FIRST_REFERENCE;
    for (Mem *m = memory; m != nullptr; m = m->next) {
        resetOne(m);
    }
    recomputeBases(memory);
    return 1;
}

VRAKInlineMemBuffer *VRAKInlineMemory_reserveBufferI(struct VRAKInlineMemory **memory, int32_t size,
                                                     int32_t allowRelocation) ORX_NOEXCEPT
{
    return reserveBlock(memory, size, allowRelocation, 0);
}

VRAKInlineMemBuffer *VRAKInlineMemory_reserveBlock(struct VRAKInlineMemory **memory, int32_t size,
                                                   int32_t allowRelocation, int32_t exactSize) ORX_NOEXCEPT
{
    return reserveBlock(memory, size, allowRelocation, exactSize);
}

VRAKInlineMemBuffer *VRAKInlineMemoryAllocator_reserveBuffer(struct VRAKInlineMemory **memory,
                                                             int32_t size) ORX_NOEXCEPT
{
    return reserveBlock(memory, size, 1, 0);
}

int32_t VRAKInlineMemBuffer_release(VRAKInlineMemBuffer *buffer) ORX_NOEXCEPT { return returnBlock(buffer); }

int32_t VRAKInlineMemoryAllocator_freeBuffer(void *ignored, VRAKInlineMemBuffer *buffer) ORX_NOEXCEPT
{
    (void)ignored;
    return returnBlock(buffer);
}

int32_t VRAKInlineMemBuffer_getSize(const VRAKInlineMemBuffer *buffer) ORX_NOEXCEPT
{
    if (buffer == nullptr) {
        return 0;
    }
    return ((const int32_t *)(buffer - 8))[1] - 8;
}

int32_t VRAKInlineMemBuffer_isValid(const VRAKInlineMemBuffer *buffer) ORX_NOEXCEPT
{
    if (buffer == nullptr || ((uintptr_t)buffer & 7) != 0) {
        return 0;
    }
    int32_t d = ((const int32_t *)(buffer - 8))[0];
    return d < 0 && (uintptr_t)(buffer - 8) + (intptr_t)d != 0;
}

int32_t VRAKInlineMemory_getReferenceFromBuffer(const VRAKInlineMemBuffer *buffer) ORX_NOEXCEPT
{
    if (buffer == nullptr || ((const int32_t *)(buffer - 8))[0] >= 0) {
        return 0;
    }
    int32_t off = -((const int32_t *)(buffer - 8))[0];
    const Mem *m = (const Mem *)(buffer - 8 - off);
    return referenceOf(m, off);
}

VRAKInlineMemBuffer *VRAKInlineMemory_getBufferFromReference(struct VRAKInlineMemory *memory,
                                                             int32_t reference) ORX_NOEXCEPT
{
    /* Searched from the last manager: after a block-by-block copy a later
     * manager's base may lie inside an earlier manager's range. */
    Mem *found = nullptr;
    for (Mem *m = memory; m != nullptr; m = m->next) {
        if (reference >= m->base && (int64_t)reference < (int64_t)m->base + m->areaSize - kHeader) {
            found = m;
        }
    }
    if (found == nullptr) {
        return nullptr;
    }
    return areaOf(found) + ((int64_t)reference - found->base + kHeader) + 8;
}

int32_t VRAKInlineMemory_copy(struct VRAKInlineMemory **destination, struct VRAKInlineMemory *source) ORX_NOEXCEPT
{
    if (destination == nullptr || source == nullptr) {
        return 0;
    }
    if (*destination == nullptr) {
        *destination = VRAKInlineMemory_clone(source);
        return *destination != nullptr;
    }
    if (*destination == source) {
        return 1;
    }
    VRAKInlineMemory_reset(*destination);
    int64_t needed = capacity(source);
    if ((*destination)->relocate && capacity(*destination) < needed) {
        if (needed > kInt32Max - 8) {
            return 0;
        }
        char *b = reserveBlock(destination, (int32_t)needed, 1, 0);
        if (b == nullptr) {
            return 0;
        }
        returnBlock(b);
    }
    if (fastCopyFits(*destination, source)) {
        return fastCopyInternal(*destination, source);
    }
    return copyBlocks(destination, source);
}

int32_t VRAKInlineMemory_fastCopy(struct VRAKInlineMemory *destination, struct VRAKInlineMemory *source) ORX_NOEXCEPT
{
    if (destination == nullptr || source == nullptr) {
        return 0;
    }
    return fastCopyInternal(destination, source);
}

struct VRAKInlineMemory *VRAKInlineMemory_clone(struct VRAKInlineMemory *source) ORX_NOEXCEPT
{
    if (source == nullptr) {
        return nullptr;
    }
    return relocate(source, source->areaSize, false);
}

void VRAKInlineMemory_getProperty(const struct VRAKInlineMemory *memory,
                                  struct VRAKInlineMemoryProperty *property) ORX_NOEXCEPT
{
    if (memory != nullptr && property != nullptr) {
        fillProperty(memory, property);
    }
}

void VRAKInlineMemory_getStat(const struct VRAKInlineMemory *memory, struct VRAKInlineMemoryStat *stats) ORX_NOEXCEPT
{
    if (stats == nullptr) {
        return;
    }
    memset(stats, 0, sizeof(*stats));
    for (const Mem *m = memory; m != nullptr; m = m->next) {
        int32_t end = tilingEnd(m);
        for (int32_t off = kHeader; off < end; off += bSize(m, off)) {
            int32_t s = bSize(m, off);
            bool isFree = bNext(m, off) >= 0;
            int32_t *count = isFree ? &stats->freeBlocks : &stats->usedBlocks;
            int32_t *bytes = isFree ? &stats->freeBytes : &stats->usedBytes;
            int32_t *largest = isFree ? &stats->largestFree : &stats->largestUsed;
            int32_t *smallest = isFree ? &stats->smallestFree : &stats->smallestUsed;
            ++*count;
            *bytes += s;
            if (s > *largest) {
                *largest = s;
            }
            if (*smallest == 0 || s < *smallest) {
                *smallest = s;
            }
        }
    }
}

int32_t VRAKInlineMemory_allBuffersReturned(const struct VRAKInlineMemory *memory) ORX_NOEXCEPT
{
    VRAKInlineMemoryStat st;
    VRAKInlineMemory_getStat(memory, &st);
    return st.usedBlocks == 0;
}

int32_t VRAKInlineMemory_isAliveManager(const struct VRAKInlineMemory *memory) ORX_NOEXCEPT
{
    return memory != nullptr && memory->alive == VRAK_INLINE_MEMORY_ALIVE_MARK;
}

int32_t VRAKInlineMemory_size(const struct VRAKInlineMemory *memory) ORX_NOEXCEPT
{
    int64_t total = 0;
    for (; memory != nullptr; memory = memory->next) {
        total += memory->areaSize;
    }
    return total > kInt32Max ? (int32_t)kInt32Max : (int32_t)total;
}

int32_t VRAKInlineMemory_userDataSize(const struct VRAKInlineMemory *memory) ORX_NOEXCEPT
{
    return VRAKInlineMemory_size(memory) - 88;
}

int32_t VRAKInlineMemory_minimumBlockSizeForBuffer(int32_t size) ORX_NOEXCEPT
{
    if (size < 8) {
        return kMinBlock;
    }
    int64_t n = round8((int64_t)size + 8);
    return n > kInt32Max ? (int32_t)kInt32Max : (int32_t)n;
}

int32_t VRAKInlineMemory_minManagerSizeToHoldBuffer(int32_t size) ORX_NOEXCEPT
{
    if (size > 0x7FFFFFA6) {
        return (int32_t)kInt32Max;
    }
    int64_t n = kHeader + round8((int64_t)size + 8);
    if (n > kInt32Max) {
        return (int32_t)kInt32Max; /* the last few sizes below the cut-off still overflow */
    }
    return n < VRAK_INLINE_MEMORY_MIN_SIZE ? VRAK_INLINE_MEMORY_MIN_SIZE : (int32_t)n;
}

void VRAKInlineMemory_printToFile(const struct VRAKInlineMemory *memory, FILE *file) ORX_NOEXCEPT
{
    if (file == nullptr) {
        return;
    }
    for (const Mem *m = memory; m != nullptr; m = m->next) {
        fprintf(file, "\nM[%d,[%d-%d)] ", m->areaSize, m->base, m->base + m->areaSize - kHeader);
        const unsigned char *bytes = (const unsigned char *)m;
        int32_t nextBlock = kHeader;
        int32_t end = tilingEnd(m);
        for (int32_t i = 0; i < m->areaSize; ++i) {
            if (i == nextBlock && i < end) {
                int32_t s = bSize(m, i);
                fprintf(file, "\n");
                if (bNext(m, i) >= 0) {
                    fprintf(file, "      ");
                } else {
                    fprintf(file, "    B[%d,%d] ", referenceOf(m, i), s - 8);
                }
                nextBlock = i + s;
            }
            if (i % 4 == 0 && i + 4 <= m->areaSize) {
                int32_t v;
                memcpy(&v, bytes + i, 4);
                fprintf(file, "|(%d) ", v);
            }
            fprintf(file, "%02X ", bytes[i]);
        }
    }
    fprintf(file, "\n");
}

void VRAKInlineMemory_print(const struct VRAKInlineMemory *memory) ORX_NOEXCEPT
{
    VRAKInlineMemory_printToFile(memory, stdout);
}

void *VRAKInlineMemoryLowerLevelAllocator_mallocAllocate(void *userData, int32_t size) ORX_NOEXCEPT
{
    (void)userData;
    void *p = nullptr;
    if (size <= 0 || !ORXOsapiHeap_allocateBufferAligned(&p, (size_t)size, 8)) {
        return nullptr;
    }
    return p;
}

void VRAKInlineMemoryLowerLevelAllocator_mallocFree(void *userData, void *area) ORX_NOEXCEPT
{
    (void)userData;
    if (area != nullptr) {
        ORXOsapiHeap_freeBufferAligned(area);
    }
}

/* userData is the address of the holder's memory pointer, so the holder
 * follows when the hosting memory relocates. */
void *VRAKInlineMemoryLowerLevelAllocator_memoryManagerAllocate(void *userData, int32_t size) ORX_NOEXCEPT
{
    Mem **host = (Mem **)userData;
    if (host == nullptr || *host == nullptr) {
        return nullptr;
    }
    return reserveBlock(host, size, 1, 0);
}

void VRAKInlineMemoryLowerLevelAllocator_memoryManagerRelease(void *userData, void *area) ORX_NOEXCEPT
{
    (void)userData;
    returnBlock((char *)area);
}

} // extern "C"
