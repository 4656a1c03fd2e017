/* Running a fused program: the cursor, the copies, the block, string
 * and sequence steps of writing and reading, whole samples in their frames,
 * the leaf top runs and the entry points (fusedSerialize, fusedDeserialize,
 * fusedReadTop and the topWrite and topRead a program gets). A fused program
 * is read-only once built (FusedProgramBuild.cpp), so any number of threads
 * may run it at once; a run keeps its state on the stack. */
#include "xcdr/interpreter/FusedProgram_impl.h"

#include <string.h>

#include <array>
#include <type_traits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "osapi/memory/Heap.h"
#include "xcdr/interpreter/FusedSteps_impl.h"
#include "xcdr/interpreter/Interpreter_impl.h"
#include "xcdr/stream/MemberHeader.h"
#include "xcdr/stream/Stream.h"

/* A string's length is scanned in aligned 16-byte blocks (see
 * boundedLength), which may read bytes past its terminator inside the block
 * that holds it; under the address and thread sanitizers, which would
 * report them (as out of bounds, or as racing with a write of another
 * thread next to the string), strnlen measures it. */
#if defined(__SSE2__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define ZEPH_XCDR_SCAN_BLOCKS 1
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || __has_feature(thread_sanitizer)
#undef ZEPH_XCDR_SCAN_BLOCKS
#endif
#endif
#endif

/* A sequence whose binding declares its record layout is read, and sized
 * on reading, in the record itself in the plain case (see
 * ORXXCdrSequenceRecordLayout); otherwise through the binding's callbacks. */

/* Running: a run is compiled once for each byte order (a run in the
 * host's order tests none) and, for writing, with and without member
 * headers; it works on a copy of the stream's position and window held in
 * locals, and stores it back only when the sample is done. A sample
 * written at the top into a window with room for the largest sample of
 * its type (counted when the program is built: bounds of strings and
 * sequences, padding at its largest) is written with that one room check;
 * otherwise each step checks its own, the encapsulation header with the
 * DHEADER's. The entry points that start a sample at the top call,
 * through the fused program, a function of its own compiled for the
 * program's byte order and frame (plain, in a DHEADER, or with member
 * headers or ids), which runs the ordinary executor itself when the fused
 * form declines (the arguments only that needs wait on the stack). A
 * string to write is measured in aligned 16-byte blocks (boundedLength)
 * rather than through a call. */

/* A final type's program in the host's order whose one sequence (if any)
 * is its last step and declares its record has leaf top runs
 * (writeTopLeaf, readTopLeaf): they make no call but the copy of that
 * sequence's elements, which comes after the stream is finished, so that
 * no value waits across a call and few registers need saving; a string of
 * any length is measured, and any run copied, in place. Writing, each
 * step is a function of its own kind (held in the step) that calls the
 * next step's last, as a tail call, with the cursor in a register, so
 * that a step takes only the registers its kind needs. Whatever they do
 * not take goes to the general top runs, which start over. A leaf
 * program of one step, alone or before its sequence, is written at the
 * top by one function compiled for that step's kind and the sequence's
 * (writeTopPair), which runs the header, the step and the sequence in
 * line, without the calls from step to step. Where every later byte lies
 * waits on the string's length, so writeTopPair measures the step's string
 * before anything else, and reads the two steps' fields (the string's
 * slot and bound, the sequence's record layout) and the header's from a
 * copy held in the program itself (topLeaf), one load from the program
 * rather than through its fused form and steps. A string whose pointer
 * lies in the first eight pointer places of the sample has a writeTopPair
 * compiled for its place (SLOT_PAIRS), so that loading the pointer waits
 * on no load from the program set or the program at all. Such a
 * program is read at the top the same way, by one function compiled for
 * the two kinds (readTopPair), without a dispatch per step, the steps'
 * fields (but a block's pieces) read from the deserialize program's own
 * copy: where the string's length word lies, and so every byte after it,
 * waits on the run's size. */

using namespace zeph::xcdr::detail;

namespace {

/* ---- Running: the cursor -------------------------------------------------------------- */

/* The stream's position and window, held in locals for the length of a
 * run: bytes written through a char pointer could be the stream record's
 * own fields as far as the compiler knows, so that every write would
 * reload them. Stored back into the stream when the run succeeds.
 *
 * The window is held as its end (the stream's start + length): a run
 * starts only with start <= at <= end (see inWindow) and moves at only
 * over room checked against end, so every room check is one subtraction
 * and one comparison. */
struct Cursor {
    char *at;
    char *start;
    char *origin;
    char *end;
};

/* The stream's window with the position at (the stream's cursor, as its
 * caller holds it). */
inline Cursor cursorAt(const ORXCdrStream *s, char *at) noexcept
{
    return Cursor{at, s->bufferStart, s->alignmentOrigin, s->bufferStart + s->length};
}

inline Cursor cursorOf(const ORXCdrStream *s) noexcept { return cursorAt(s, s->cursor); }

/* The position lies in the window; a stream whose cursor does not is left
 * to the ordinary executor. One comparison: a position before the start
 * leaves more than the window's length up to the end, one past the end
 * wraps to more. The room end - at is the one fitsAt takes, computed once
 * for both. */
inline bool inWindow(const Cursor &c) noexcept
{
    return (uint64_t)((uintptr_t)c.end - (uintptr_t)c.at) <= (uint64_t)((uintptr_t)c.end - (uintptr_t)c.start);
}

inline void storeCursor(ORXCdrStream *s, const Cursor &c) noexcept
{
    s->cursor = c.at;
    s->bufferStart = c.start;
    s->alignmentOrigin = c.origin;
    s->length = (uint32_t)(c.end - c.start);
}

[[gnu::always_inline]] inline uint32_t paddingAt(const Cursor &c, uint32_t alignment) noexcept
{
    return (0u - (uint32_t)(uintptr_t)(c.at - c.origin)) & (alignment - 1u);
}

/* n more bytes fit in the window (checked without forming at + n). */
[[gnu::always_inline]] inline bool fitsAt(const Cursor &c, uint64_t n) noexcept
{
    return n <= (uint64_t)(c.end - c.at);
}

/* Writing, the room of a step: Checked, tested against the window; else
 * known to fit (the sample's largest size was checked before its first
 * step). */
template <bool Checked>
[[gnu::always_inline]] inline bool roomFor(const Cursor &c, uint64_t n) noexcept
{
    return !Checked || fitsAt(c, n);
}

/* Writing: padding of the given length written as zeros in front of n
 * bytes of checked room, the cursor moved past it. */
[[gnu::always_inline]] inline void zeroPadding(Cursor &c, uint32_t padding, uint64_t n) noexcept
{
    if (padding == 0) return;
    /* At most 7 bytes, as overlapping stores of zeros inside the room
     * checked (the values written next cover what lies past the padding),
     * no byte loop. */
    const uint64_t room = (uint64_t)padding + n;
    const uint64_t zeros = 0;
    if (room >= 8) {
        memcpy(c.at, &zeros, 8);
    } else if (room >= 4) {
        memcpy(c.at, &zeros, 4);
        memcpy(c.at + room - 4, &zeros, 4);
    } else {
        c.at[0] = 0;
        c.at[padding / 2] = 0;
        c.at[padding - 1] = 0;
    }
    c.at += padding;
}

/* Writing: aligns (padding written as zeros) and checks that n more bytes
 * fit, as one test (Checked false: known to fit); on failure nothing
 * moved. */
template <bool Checked = true>
[[gnu::always_inline]] inline bool reserve(Cursor &c, uint32_t alignment, uint64_t n) noexcept
{
    const uint32_t padding = paddingAt(c, alignment);
    if (!roomFor<Checked>(c, (uint64_t)padding + n)) return false;
    zeroPadding(c, padding, n);
    return true;
}

/* Writing: aligns to 4 and checks that n more bytes fit, n at least 4
 * (a length word or a member header comes first), the padding written as
 * zeros without a test of its own (Checked false: known to fit; At4: the
 * cursor known to be 4-aligned, no padding); on failure nothing moved. */
template <bool Checked, bool At4 = false>
[[gnu::always_inline]] inline bool reserveWords(Cursor &c, uint64_t n) noexcept
{
    if (At4) return roomFor<Checked>(c, n);
    const uint32_t padding = paddingAt(c, 4);
    if (!roomFor<Checked>(c, (uint64_t)padding + n)) return false;
    const uint32_t zeros = 0;
    memcpy(c.at, &zeros, 4);
    c.at += padding;
    return true;
}

/* Writing a sample at the top: the 4-byte encapsulation header (in memory
 * order) at the cursor, then aligned room for n bytes, both checked as one
 * test (Checked false: known to fit); on failure nothing moved or was
 * written. */
template <bool Checked>
[[gnu::always_inline]] inline bool reserveWithHeader(Cursor &c, uint32_t headerWord, uint32_t alignment,
                                                     uint64_t n) noexcept
{
    const uint32_t after = (uint32_t)(uintptr_t)(c.at - c.origin) + 4u;
    const uint32_t padding = (0u - after) & (alignment - 1u);
    if (!roomFor<Checked>(c, 4ull + padding + n)) return false;
    memcpy(c.at, &headerWord, 4);
    c.at += 4;
    zeroPadding(c, padding, n);
    return true;
}

/* Reading: aligns (no fill) and checks that n more bytes are there; on
 * failure nothing moved. */
[[gnu::always_inline]] inline bool take(Cursor &c, uint32_t alignment, uint64_t n) noexcept
{
    const uint32_t padding = paddingAt(c, alignment);
    if (!fitsAt(c, (uint64_t)padding + n)) return false;
    c.at += padding;
    return true;
}

[[gnu::always_inline]] inline uint32_t bytesLeftAt(const Cursor &c) noexcept { return (uint32_t)(c.end - c.at); }

[[gnu::always_inline]] inline void putWord(Cursor &c, uint32_t v, bool swap) noexcept
{
    if (swap) v = __builtin_bswap32(v);
    memcpy(c.at, &v, 4);
    c.at += 4;
}

[[gnu::always_inline]] inline uint32_t getWord(Cursor &c, bool swap) noexcept
{
    uint32_t v;
    memcpy(&v, c.at, 4);
    c.at += 4;
    return swap ? __builtin_bswap32(v) : v;
}

/* ---- Running: copies ---------------------------------------------------------------- */

/* 16 bytes moved through a vector register: a char array as the
 * temporary would be kept on the stack, a store and a load more per half. */
typedef char Bytes16 __attribute__((vector_size(16)));

[[gnu::always_inline]] inline Bytes16 load16(const char *from) noexcept
{
    Bytes16 v;
    memcpy(&v, from, 16);
    return v;
}

[[gnu::always_inline]] inline void store16(char *to, Bytes16 v) noexcept { memcpy(to, &v, 16); }

/* n bytes as overlapping moves of Width bytes (every load before any
 * store): the first and last Width of them (Width 4 or 8: n from Width
 * to 2 * Width; 16: n from 16 to 32), or for Width 32 the first and last
 * 32 (n from 32 to 64). */
template <uint32_t Width>
[[gnu::always_inline]] inline void moveEnds(char *to, const char *from, uint32_t n) noexcept
{
    if constexpr (Width == 32) {
        const Bytes16 a = load16(from), b = load16(from + 16);
        const Bytes16 y = load16(from + n - 32), z = load16(from + n - 16);
        store16(to, a);
        store16(to + 16, b);
        store16(to + n - 32, y);
        store16(to + n - 16, z);
    } else if constexpr (Width == 16) {
        const Bytes16 a = load16(from), z = load16(from + n - 16);
        store16(to, a);
        store16(to + n - 16, z);
    } else {
        using Word = std::conditional_t<Width == 8, uint64_t, uint32_t>;
        Word head, tail;
        memcpy(&head, from, Width);
        memcpy(&tail, from + n - Width, Width);
        memcpy(to, &head, Width);
        memcpy(to + n - Width, &tail, Width);
    }
}

/* n bytes, more than 64, in 16-byte moves without a call (the last move
 * overlapping the one before it). */
[[gnu::always_inline]] inline void copyLongInline(char *to, const char *from, uint32_t n) noexcept
{
    for (uint32_t k = 0; k + 16u <= n; k += 16u) {
        /* Keeps the loop from being turned into a call of memcpy. */
        asm("" : "+r"(k));
        store16(to + k, load16(from + k));
    }
    store16(to + n - 16u, load16(from + n - 16u));
}

/* n bytes, the short runs members have as overlapping fixed-size moves
 * instead of a call into the C library. Leaf: the run makes no call (see
 * writeTopLeaf), a longer copy done in place too. */
template <bool Leaf = false>
[[gnu::always_inline]] inline void copyRun(char *to, const char *from, uint32_t n) noexcept
{
    if (n > 64) {
        if (Leaf) {
            copyLongInline(to, from, n);
        } else {
            memcpy(to, from, n);
        }
    } else if (n > 32) {
        moveEnds<32>(to, from, n);
    } else if (n >= 16) {
        moveEnds<16>(to, from, n);
    } else if (n >= 8) {
        moveEnds<8>(to, from, n);
    } else if (n >= 4) {
        moveEnds<4>(to, from, n);
    } else if (n != 0) {
        to[0] = from[0];
        to[n / 2] = from[n / 2];
        to[n - 1] = from[n - 1];
    }
}

/* bytes of values of size bytes each, every value reversed. */
void copySwapped(char *to, const char *from, uint32_t bytes, uint32_t size) noexcept
{
    switch (size) {
    case 2:
        for (uint32_t k = 0; k < bytes; k += 2) {
            uint16_t v;
            memcpy(&v, from + k, 2);
            v = __builtin_bswap16(v);
            memcpy(to + k, &v, 2);
        }
        return;
    case 4:
        for (uint32_t k = 0; k < bytes; k += 4) {
            uint32_t v;
            memcpy(&v, from + k, 4);
            v = __builtin_bswap32(v);
            memcpy(to + k, &v, 4);
        }
        return;
    default:
        for (uint32_t k = 0; k < bytes; k += 8) {
            uint64_t v;
            memcpy(&v, from + k, 8);
            v = __builtin_bswap64(v);
            memcpy(to + k, &v, 8);
        }
        return;
    }
}

/* Swap: the program's byte order is not the host's (a run instantiated
 * for each, so that a copy of values in the host's order tests nothing). */
template <bool Swap, bool Leaf = false>
[[gnu::always_inline]] inline void copyValues(char *to, const char *from, uint32_t bytes, uint32_t swapSize) noexcept
{
    if (Swap && swapSize > 1) {
        copySwapped(to, from, bytes, swapSize);
    } else {
        copyRun<Leaf>(to, from, bytes);
    }
}

/* A piece's values: a single 4- or 8-byte run in the host's order (the
 * common member) as one move, anything else as copyValues does it. */
template <bool Swap, bool Leaf = false>
[[gnu::always_inline]] inline void copyPiece(char *to, const char *from, uint32_t bytes, uint32_t swapSize) noexcept
{
    if (!Swap || swapSize <= 1) {
        if (bytes == 4) {
            uint32_t v;
            memcpy(&v, from, 4);
            memcpy(to, &v, 4);
            return;
        }
        if (bytes == 8) {
            uint64_t v;
            memcpy(&v, from, 8);
            memcpy(to, &v, 8);
            return;
        }
    }
    copyValues<Swap, Leaf>(to, from, bytes, swapSize);
}

/* One value of type T (4 or 8 bytes), reversed when Swap. */
template <bool Swap, typename T>
[[gnu::always_inline]] inline void moveValue(char *to, const char *from) noexcept
{
    T v;
    memcpy(&v, from, sizeof(T));
    if (Swap) v = sizeof(T) == 4 ? (T)__builtin_bswap32((uint32_t)v) : (T)__builtin_bswap64((uint64_t)v);
    memcpy(to, &v, sizeof(T));
}

/* The n bytes of a run of size class Kind as overlapping fixed-size moves
 * (every load before any store). */
template <uint8_t Kind>
[[gnu::always_inline]] inline void copyClass(char *to, const char *from, uint32_t n) noexcept
{
    if (Kind == FUSED_RUN4) {
        uint32_t v;
        memcpy(&v, from, 4);
        memcpy(to, &v, 4);
    } else if (Kind == FUSED_RUN8) {
        uint64_t v;
        memcpy(&v, from, 8);
        memcpy(to, &v, 8);
    } else {
        moveEnds<Kind == FUSED_RUN16 ? 8u : (Kind == FUSED_RUN32 ? 16u : 32u)>(to, from, n);
    }
}

/* Padding of at most Width - 1 bytes at the cursor, written as Width
 * zeros whatever its length: only where at least Width bytes from the
 * cursor are checked room and the bytes past the padding are written
 * next. */
template <uint32_t Width>
[[gnu::always_inline]] inline void zerosOver(char *at) noexcept
{
    const uint64_t zeros = 0;
    memcpy(at, &zeros, Width);
}

/* A callback's result record before the call, every field cleared. */
inline void clearResult(ORXXCdrSequenceBufferResult *r) noexcept
{
    r->isNull = 0;
    r->elementsArePointers = 0;
    r->data.alignAs[0] = 0;
    r->data.alignAs[1] = 0;
}

/* ---- Running: blocks ------------------------------------------------------------------ */

/* The value pieces of a block whose first byte on the wire is at wire,
 * moved to the wire (ToWire: Wire is char, Sample const char) or from it
 * into the sample (the other way round): the single 4- and 8-byte values,
 * then the other runs. Each group starts from its own first piece, so
 * that a loop does not wait for the one before it to count its pieces. */
template <bool Swap, bool ToWire, bool Leaf = false, typename Wire, typename Sample>
[[gnu::always_inline]] inline void moveBlockValues(const ORXXCdrFusedStep &step, Wire *wire, Sample *sample) noexcept
{
    const ORXXCdrFusedPiece *const words = step.piece + step.wordCount;
    const ORXXCdrFusedPiece *const doubles = words + step.doubleCount;
    const ORXXCdrFusedPiece *const values = step.piece + step.valueCount;
    for (const ORXXCdrFusedPiece *p = step.piece; p != words; ++p) {
        if constexpr (ToWire) {
            moveValue<Swap, uint32_t>(wire + p->wireOffset, sample + p->memoryOffset);
        } else {
            moveValue<Swap, uint32_t>(sample + p->memoryOffset, wire + p->wireOffset);
        }
    }
    for (const ORXXCdrFusedPiece *p = words; p != doubles; ++p) {
        if constexpr (ToWire) {
            moveValue<Swap, uint64_t>(wire + p->wireOffset, sample + p->memoryOffset);
        } else {
            moveValue<Swap, uint64_t>(sample + p->memoryOffset, wire + p->wireOffset);
        }
    }
    for (const ORXXCdrFusedPiece *p = doubles; p != values; ++p) {
        if constexpr (ToWire) {
            copyPiece<Swap, Leaf>(wire + p->wireOffset, sample + p->memoryOffset, p->bytes, p->swapSize);
        } else {
            copyPiece<Swap, Leaf>(sample + p->memoryOffset, wire + p->wireOffset, p->bytes, p->swapSize);
        }
    }
}

/* ---- Running: writing ---------------------------------------------------------------- */

/* A block whose room is reserved at the cursor. */
template <bool Swap, bool Leaf>
[[gnu::always_inline]] inline void fillBlock(Cursor &c, const ORXXCdrFusedStep &step, const char *sample) noexcept
{
    char *base = c.at;
    const ORXXCdrFusedPiece *piece = step.piece;
    if (step.oneRun) {
        copyPiece<Swap, Leaf>(base, sample + piece->memoryOffset, step.bytes, piece->swapSize);
    } else {
        if (step.hasImage) copyRun<Leaf>(base, step.image, step.bytes);
        moveBlockValues<Swap, true, Leaf>(step, base, sample);
    }
    c.at = base + step.bytes;
}

template <bool Swap, bool Checked, bool Leaf = false>
[[gnu::always_inline]] inline bool writeBlock(Cursor &c, const ORXXCdrFusedStep &step, const char *sample) noexcept
{
    if (!reserve<Checked>(c, step.alignment, step.bytes)) return false;
    fillBlock<Swap, Leaf>(c, step, sample);
    return true;
}

/* A run of a size class into room reserved at the cursor. */
template <uint8_t Kind>
[[gnu::always_inline]] inline void fillRun(Cursor &c, const ORXXCdrFusedStep &step, const char *sample) noexcept
{
    copyClass<Kind>(c.at, sample + step.offset, step.bytes);
    c.at += step.bytes;
}

/* A run of a size class: its room and padding checked as one test, the
 * padding written as zeros over the run's first bytes without a test of
 * its own (the run, at least as long as the zeros, covers what lies past
 * the padding). */
template <uint8_t Kind, bool Checked>
[[gnu::always_inline]] inline bool writeRun(Cursor &c, const ORXXCdrFusedStep &step, const char *sample) noexcept
{
    const uint32_t padding = paddingAt(c, step.alignment);
    if (!roomFor<Checked>(c, (uint64_t)padding + step.bytes)) return false;
    zerosOver<Kind == FUSED_RUN4 ? 4u : 8u>(c.at);
    c.at += padding;
    fillRun<Kind>(c, step, sample);
    return true;
}

/* The start of a string or sequence: aligns to 4 and checks room for a
 * mutable member's EMHEADER (and NEXTINT) and the following bytes after
 * them (which start 4-aligned too) as one test, then writes the EMHEADER.
 * *nextInt is where the NEXTINT goes (patched once the member is written),
 * or null. At4: the cursor is known to be 4-aligned (no padding). */
template <bool Headers, bool Checked, bool At4 = false, typename Step>
[[gnu::always_inline]] inline bool writeHeader(Cursor &c, const Step &step, uint64_t following, char **nextInt) noexcept
{
    *nextInt = NULL;
    if constexpr (!Headers) {
        return reserveWords<Checked, At4>(c, following);
    } else {
        const uint32_t headerBytes = step.hasHeader ? (step.nextInt ? 8u : 4u) : 0u;
        if (!reserveWords<Checked, At4>(c, headerBytes + following)) return false;
        if (!step.hasHeader) return true;
        memcpy(c.at, &step.headerWord, 4);
        c.at += 4;
        if (step.nextInt) {
            *nextInt = c.at;
            c.at += 4;
        }
        return true;
    }
}

template <bool Headers>
[[gnu::always_inline]] inline void patchNextInt(const Cursor &c, char *nextInt, bool swap) noexcept
{
    if (!Headers || nextInt == NULL) return;
    uint32_t v = (uint32_t)(c.at - nextInt) - 4u;
    if (swap) v = __builtin_bswap32(v);
    memcpy(nextInt, &v, 4);
}

/* strnlen(p, bound), bound at least 1, for the short strings samples hold
 * without a call: up to 64 bytes in aligned 16-byte blocks, the rest by
 * strnlen. A block is read only when it holds a byte strnlen would read,
 * and an aligned block never crosses a page, so no read can fault. */
[[gnu::always_inline]] inline size_t boundedLength(const char *p, size_t bound) noexcept
{
#if defined(ZEPH_XCDR_SCAN_BLOCKS)
    const uint32_t skew = (uint32_t)((uintptr_t)p & 15u);
    const __m128i *block = (const __m128i *)(const void *)(p - skew);
    const __m128i zero = _mm_setzero_si128();
    /* Bit i: p[i] is 0. */
    uint32_t zeros = (uint32_t)_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_load_si128(block), zero)) >> skew;
    /* p[0] to p[scanned - 1] are not 0; the next block starts at p + scanned. */
    size_t scanned = 0;
    for (uint32_t k = 0; zeros == 0; ++k) {
        scanned += k == 0 ? 16u - skew : 16u;
        if (scanned >= bound) return bound;
        if (k == 3) return scanned + strnlen(p + scanned, bound - scanned);
        zeros = (uint32_t)_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_load_si128(++block), zero));
    }
    const size_t at = scanned + (size_t)__builtin_ctz(zeros);
    return at < bound ? at : bound;
#else
    return strnlen(p, bound);
#endif
}

#if defined(ZEPH_XCDR_SCAN_BLOCKS)
/* The bits of a block's bytes from the k-th on. */
alignas(64) constexpr uint32_t BYTES_FROM[16] = {
    0xffffu, 0xfffeu, 0xfffcu, 0xfff8u, 0xfff0u, 0xffe0u, 0xffc0u, 0xff80u,
    0xff00u, 0xfe00u, 0xfc00u, 0xf800u, 0xf000u, 0xe000u, 0xc000u, 0x8000u,
};
#endif

/* A leaf write's string measure (see writeLeafStep): the terminator's
 * index in *length when it lies before p[bound] (bound at least 1), else
 * false; every block scanned in place, no call, the scan holding only the
 * block's address and the end of the bound (the first block's bytes in
 * front of p masked by a table rather than a shift by a count, which
 * would take a register of its own). Blocks are read as boundedLength
 * reads them. */
[[gnu::always_inline]] inline bool terminatorWithin(const char *p, uint32_t bound, uint32_t *length) noexcept
{
#if defined(ZEPH_XCDR_SCAN_BLOCKS)
    const char *const limit = p + bound;
    const char *block = (const char *)((uintptr_t)p & ~(uintptr_t)15u);
    const __m128i zero = _mm_setzero_si128();
    /* Bit i: block[i] is 0; the first block's bits in front of p cleared. */
    uint32_t zeros = (uint32_t)_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_load_si128((const __m128i *)block), zero)) &
                     BYTES_FROM[(uintptr_t)p & 15u];
    while (zeros == 0) {
        block += 16;
        if (block >= limit) return false;
        zeros = (uint32_t)_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_load_si128((const __m128i *)block), zero));
    }
    const char *const terminator = block + __builtin_ctz(zeros);
    if (terminator >= limit) return false;
    *length = (uint32_t)(terminator - p);
    return true;
#else
    *length = (uint32_t)strnlen(p, bound);
    return *length < bound;
#endif
}

/* The characters of a string step's string, whose pointer lies at slot,
 * and their count with the terminator; false for a null string or one that
 * reaches the bound. */
template <bool Leaf, typename Step>
[[gnu::always_inline]] inline bool slotStringToWrite(const Step &step, const char *slot, const char **chars,
                                                     uint32_t *n) noexcept
{
    memcpy(chars, slot, sizeof(*chars));
    if (*chars == NULL) return false;
    if constexpr (Leaf) {
        uint32_t length;
        if (!terminatorWithin(*chars, step.bound, &length)) return false;
        *n = length + 1u;
    } else {
        const size_t length = boundedLength(*chars, step.bound);
        if (length >= step.bound) return false;
        *n = (uint32_t)length + 1u;
    }
    return true;
}

/* slotStringToWrite of the step's slot in the sample. */
template <bool Leaf>
[[gnu::always_inline]] inline bool stringToWrite(const ORXXCdrFusedStep &step, const char *sample, const char **chars,
                                                 uint32_t *n) noexcept
{
    return slotStringToWrite<Leaf>(step, sample + step.offset, chars, n);
}

/* A string step's string of n bytes at chars, terminator included, as
 * stringToWrite measured it. At4: a FUSED_STRING_AT4 step. */
template <bool Swap, bool Headers, bool Checked, bool At4, bool Leaf = false, typename Step>
[[gnu::always_inline]] inline bool writeMeasuredString(Cursor &c, const Step &step, const char *chars,
                                                       uint32_t n) noexcept
{
    char *nextInt;
    if (!writeHeader<Headers, Checked, At4>(c, step, 4ull + n, &nextInt)) return false;
    putWord(c, n, Swap);
    /* The terminator found is copied with the characters. */
    copyRun<Leaf>(c.at, chars, n);
    c.at += n;
    patchNextInt<Headers>(c, nextInt, Swap);
    return true;
}

/* A string step: its string measured, then written. */
template <bool Swap, bool Headers, bool Checked, bool At4, bool Leaf = false>
[[gnu::always_inline]] inline bool writeString(Cursor &c, const ORXXCdrFusedStep &step, const char *sample) noexcept
{
    const char *chars;
    uint32_t n;
    return stringToWrite<Leaf>(step, sample, &chars, &n) &&
           writeMeasuredString<Swap, Headers, Checked, At4, Leaf>(c, step, chars, n);
}

/* A run-and-string step of kind Kind, its string of n bytes at chars
 * (terminator included) as stringToWrite measured it: the run's padding,
 * the run, the string's length word and characters, their room checked as
 * one test; the padding written as zeros over the run's first bytes (the
 * run and the length word, at least 8 bytes, cover what lies past it). */
template <uint8_t Kind, bool Swap, bool Checked, bool Leaf = false, typename Step>
[[gnu::always_inline]] inline bool writeMeasuredRunString(Cursor &c, const Step &step, const char *sample,
                                                          const char *chars, uint32_t n) noexcept
{
    /* In locals: the bytes written could be the step's as far as the
     * compiler knows. */
    const uint32_t runBytes = step.bytes;
    const uint32_t padding = paddingAt(c, step.alignment);
    if (!roomFor<Checked>(c, (uint64_t)padding + runBytes + 4u + n)) return false;
    zerosOver<8>(c.at);
    c.at += padding;
    copyClass<runOfRunString(Kind)>(c.at, sample + step.runOffset, runBytes);
    c.at += runBytes;
    putWord(c, n, Swap);
    copyRun<Leaf>(c.at, chars, n);
    c.at += n;
    return true;
}

/* A run-and-string step: its string measured, then the step written. */
template <uint8_t Kind, bool Swap, bool Checked, bool Leaf = false>
[[gnu::always_inline]] inline bool writeRunString(Cursor &c, const ORXXCdrFusedStep &step, const char *sample) noexcept
{
    const char *chars;
    uint32_t n;
    return stringToWrite<Leaf>(step, sample, &chars, &n) &&
           writeMeasuredRunString<Kind, Swap, Checked, Leaf>(c, step, sample, chars, n);
}

/* A field of a declared sequence record. */
template <typename T>
[[gnu::always_inline]] inline T recordField(const char *record, uint16_t offset) noexcept
{
    T v;
    memcpy(&v, record + offset, sizeof(v));
    return v;
}

/* A declared record in the plain case: initialised, its elements in one
 * buffer. */
[[gnu::always_inline]] inline bool plainRecord(const ORXXCdrSequenceRecordLayout &l, const char *record) noexcept
{
    return recordField<int32_t>(record, l.magic) == l.magicValue &&
           recordField<const void *>(record, l.elementPointers) == NULL;
}

/* The elements and length of a sequence to write from its declared
 * record at record (step.record) in the plain case; false otherwise. */
template <typename Step>
[[gnu::always_inline]] inline bool declaredRecordToWrite(const Step &step, const char *record, const char **elements,
                                                         uint32_t *length) noexcept
{
    if (!plainRecord(step.record, record)) return false;
    *length = recordField<uint32_t>(record, step.record.length);
    *elements = recordField<const char *>(record, step.record.elements);
    return true;
}

/* The elements and length of a sequence to write: read in place from a
 * declared record in the plain case (declaredRecordToWrite), else from
 * getSequenceBuffer. False when the sequence is null or its elements are
 * held through pointers. */
[[gnu::always_inline]] inline bool sequenceToWrite(const ORXXCdrFusedStep &step, const char *sample, void *userContext,
                                                   const char **elements, uint32_t *length) noexcept
{
    if (step.record.declared && declaredRecordToWrite(step, sample + step.offset, elements, length)) return true;
    const ORXXCdrInstruction *in = step.in;
    const ORXCdrTypeCode *seqType = in->memberType;
    ORXXCdrSequenceBufferResult r;
    clearResult(&r);
    /* Through a local: the caller's count stays in a register. */
    uint32_t n = 0;
    seqType->sampleAccessInfo->getSequenceBuffer(&r, (void *)sample, &n, step.offset, 0, seqType, in->member, 0,
                                                 userContext);
    *length = n;
    *elements = (const char *)r.data.buffer;
    return !r.isNull && !r.elementsArePointers;
}

/* Padded: a FUSED_SEQUENCE_PADDED step. */
template <bool Swap, bool Headers, bool Checked, bool Padded>
[[gnu::always_inline]] inline bool writeSequence(Cursor &c, const ORXXCdrFusedStep &step, const char *sample,
                                                 void *userContext) noexcept
{
    const char *elements;
    uint32_t length;
    if (!sequenceToWrite(step, sample, userContext, &elements, &length) || length > step.bound ||
        (elements == NULL && length != 0)) {
        return false;
    }
    const uint64_t bytes = (uint64_t)length * step.elementSize;
    /* Elements of at most 4-byte alignment follow the length word without
     * padding: one room check for the header, the length and them. */
    char *nextInt;
    if (!writeHeader<Headers, Checked>(c, step, Padded ? 4u : 4u + bytes, &nextInt)) return false;
    putWord(c, length, Swap);
    /* Unpadded, no test for an empty sequence: its copy moves nothing. */
    if (!Padded || length != 0) {
        if (Padded && !reserve<Checked>(c, step.elementAlignment, bytes)) return false;
        copyValues<Swap>(c.at, elements, (uint32_t)bytes, step.elementSize);
        c.at += bytes;
    }
    patchNextInt<Headers>(c, nextInt, Swap);
    return true;
}

/* A sample written at the top is done: the stream's cursor past it (its
 * encapsulation id was set when the run started, see startTopWrite). */
[[gnu::always_inline]] inline void finishTopWrite(ORXCdrStream *s, char *end) noexcept { s->cursor = end; }

/* The sequence a leaf run ends with (see writeTopLeaf), in a declared
 * record, in the host's order, into a window known to hold the largest
 * sample: checked and its length word written, then the sample finished
 * (finishTopWrite) before its elements are copied, so that no value
 * waits across that copy. Padded: a FUSED_SEQUENCE_PADDED step. */
template <bool Padded, typename Step>
[[gnu::always_inline]] inline bool writeLastSequence(Cursor &c, const Step &step, const char *record,
                                                     ORXCdrStream *s) noexcept
{
    const char *elements;
    uint32_t length;
    if (!declaredRecordToWrite(step, record, &elements, &length) || length > step.bound ||
        (elements == NULL && length != 0)) {
        return false;
    }
    /* Within the largest sample, below 2^31. */
    const uint32_t bytes = length * step.elementSize;
    reserveWords<false>(c, 4);
    putWord(c, length, false);
    if (Padded && length != 0) reserve<false>(c, step.elementAlignment, bytes);
    char *const to = c.at;
    finishTopWrite(s, to + bytes);
    copyRun(to, elements, bytes);
    return true;
}

/* ---- Running: reading ---------------------------------------------------------------- */

template <bool Swap, bool Leaf = false>
[[gnu::always_inline]] inline bool readBlock(Cursor &c, const ORXXCdrFusedStep &step, char *sample) noexcept
{
    if (!take(c, step.alignment, step.bytes)) return false;
    const char *base = c.at;
    const ORXXCdrFusedPiece *piece = step.piece;
    if (step.oneRun) {
        copyPiece<Swap, Leaf>(sample + piece->memoryOffset, base, step.bytes, piece->swapSize);
    } else {
        moveBlockValues<Swap, false, Leaf>(step, base, sample);
    }
    c.at += step.bytes;
    return true;
}

template <uint8_t Kind, typename Step>
[[gnu::always_inline]] inline bool readRun(Cursor &c, const Step &step, char *sample) noexcept
{
    if (!take(c, step.alignment, step.bytes)) return false;
    copyClass<Kind>(sample + step.offset, c.at, step.bytes);
    c.at += step.bytes;
    return true;
}

/* The block the ordinary reader provides for a string of n bytes, or null
 * (out of line: the common case below does without it). */
[[gnu::noinline]] char *providedStringTarget(const ORXXCdrFusedStep &step, const ORXXCdrProgram *p, char *slot,
                                             uint32_t n, void *userContext) noexcept
{
    ORXXCdrProgramContext ctx;
    memset(&ctx, 0, sizeof(ctx));
    ctx.userContext = userContext;
    StringTarget t;
    if (!stringStorage(p, step.in, slot, n, step.in->member, &ctx, &t) || t.elementAccess) return NULL;
    return t.buffer;
}

/* The block a string of n bytes is read into: the slot's own block when
 * the step allows it, otherwise as the ordinary reader provides it (Leaf:
 * null instead, the run making no call). */
template <bool Leaf, typename Step>
[[gnu::always_inline]] inline char *stringTarget(const Step &step, const ORXXCdrProgram *p, char *slot, uint32_t n,
                                                 void *userContext) noexcept
{
    if (step.slotHoldsStorage) {
        char *current;
        memcpy(&current, slot, sizeof(current));
        if (current != NULL) return current;
    }
    if constexpr (Leaf) {
        return NULL;
    } else {
        return providedStringTarget(step, p, slot, n, userContext);
    }
}

/* The n bytes of a string (its length word read, the cursor after it)
 * checked and copied into the block it is read into: n counts the
 * terminator, within the bound and the bytes left, the terminator in
 * place. */
template <bool Leaf, typename Step>
[[gnu::always_inline]] inline bool readChars(Cursor &c, const Step &step, const ORXXCdrProgram *p, char *sample,
                                             uint32_t n, void *userContext) noexcept
{
    /* n - 1 wraps for n 0: one test for both ends. */
    if (n - 1u >= step.bound || n > bytesLeftAt(c) || c.at[n - 1u] != 0) return false;
    char *buffer = stringTarget<Leaf>(step, p, sample + step.offset, n, userContext);
    if (buffer == NULL) return false;
    copyRun<Leaf>(buffer, c.at, n);
    c.at += n;
    return true;
}

/* A run-and-string step of kind Kind: the run and the string's length
 * word checked as one test (the run copied first, as its own step would
 * be). */
template <uint8_t Kind, bool Swap, bool Leaf = false, typename Step>
[[gnu::always_inline]] inline bool readRunString(Cursor &c, const Step &step, const ORXXCdrProgram *p, char *sample,
                                                 void *userContext) noexcept
{
    const uint32_t runBytes = step.bytes;
    if (!take(c, step.alignment, runBytes + 4u)) return false;
    copyClass<runOfRunString(Kind)>(sample + step.runOffset, c.at, runBytes);
    c.at += runBytes;
    return readChars<Leaf>(c, step, p, sample, getWord(c, Swap), userContext);
}

/* At4: a FUSED_STRING_AT4 step. */
template <bool Swap, bool At4, bool Leaf = false, typename Step>
[[gnu::always_inline]] inline bool readString(Cursor &c, const Step &step, const ORXXCdrProgram *p, char *sample,
                                              void *userContext) noexcept
{
    if (At4 ? !fitsAt(c, 4) : !take(c, 4, 4)) return false;
    return readChars<Leaf>(c, step, p, sample, getWord(c, Swap), userContext);
}

/* Sizes a sequence to length elements (within the step's bound) and gives
 * its elements: in place in a declared record in the plain case, when the
 * record's buffer holds them and would be kept as it is (not sized to the
 * count, or of that count already), else through setSequenceLength.
 * False when that fails or holds the elements through pointers (Leaf: when
 * it would be called, the run making no call). */
template <bool Leaf = false, typename Step>
[[gnu::always_inline]] inline bool sequenceToRead(const Step &step, char *sample, uint32_t length, void *userContext,
                                                  char **elements) noexcept
{
    char *record = sample + step.offset;
    /* A leaf run's sequence always declares its record (servedByLeaf). */
    if ((Leaf || step.record.declared) && plainRecord(step.record, record)) {
        const ORXXCdrSequenceRecordLayout &l = step.record;
        const uint32_t maximum = recordField<uint32_t>(record, l.maximum);
        /* A buffer of exactly the count first: it is kept whatever the
         * step's bounds. */
        if ((length == maximum || (length < maximum && !step.exact && step.bound < unboundedSize())) &&
            length <= recordField<uint32_t>(record, l.absoluteMaximum)) {
            memcpy(record + l.length, &length, 4);
            *elements = recordField<char *>(record, l.elements);
            return true;
        }
    }
    if constexpr (Leaf) {
        return false;
    } else {
        const ORXXCdrInstruction *in = step.in;
        /* Cleared field by field: a memset of the record becomes a string
         * instruction that costs a quarter of the whole read. */
        ORXXCdrSequenceBufferResult result;
        clearResult(&result);
        uint8_t failed = 0;
        in->memberType->sampleAccessInfo->setSequenceLength(&result, &failed, sample, length, step.offset,
                                                            in->memberType, in->member, 0, step.exact, 0, userContext);
        *elements = (char *)result.data.buffer;
        return !failed && !result.elementsArePointers;
    }
}

/* A sequence's length word and padding read and checked against its
 * bound and the bytes left, and the sequence sized (sequenceToRead): its
 * elements' bytes at the cursor then go to *elements, *bytes of them.
 * Padded: a FUSED_SEQUENCE_PADDED step. */
template <bool Swap, bool Padded, bool Leaf, typename Step>
[[gnu::always_inline]] inline bool sizeSequence(Cursor &c, const Step &step, char *sample, void *userContext,
                                                char **elements, uint32_t *bytes) noexcept
{
    if (!take(c, 4, 4)) return false;
    const uint32_t length = getWord(c, Swap);
    if (Padded && length != 0 && !take(c, step.elementAlignment, 0)) return false;
    const uint64_t n = (uint64_t)length * step.elementSize;
    if (length > step.bound || n > bytesLeftAt(c)) return false;
    if (!sequenceToRead<Leaf>(step, sample, length, userContext, elements) || (*elements == NULL && length != 0)) {
        return false;
    }
    *bytes = (uint32_t)n;
    return true;
}

/* Padded: a FUSED_SEQUENCE_PADDED step. */
template <bool Swap, bool Padded>
[[gnu::always_inline]] inline bool readSequence(Cursor &c, const ORXXCdrFusedStep &step, char *sample,
                                                void *userContext) noexcept
{
    char *elements;
    uint32_t bytes;
    if (!sizeSequence<Swap, Padded, false>(c, step, sample, userContext, &elements, &bytes)) return false;
    if (!Padded || bytes != 0) {
        copyValues<Swap>(elements, c.at, bytes, step.elementSize);
        c.at += bytes;
    }
    return true;
}

/* One step other than FUSED_END. */
template <bool Swap>
[[gnu::always_inline]] inline bool readStep(Cursor &c, const ORXXCdrFusedStep &step, const ORXXCdrProgram *p,
                                            char *sample, void *userContext) noexcept
{
    switch (step.kind) {
    case FUSED_BLOCK: return readBlock<Swap>(c, step, sample);
    case FUSED_RUN4: return readRun<FUSED_RUN4>(c, step, sample);
    case FUSED_RUN8: return readRun<FUSED_RUN8>(c, step, sample);
    case FUSED_RUN16: return readRun<FUSED_RUN16>(c, step, sample);
    case FUSED_RUN32: return readRun<FUSED_RUN32>(c, step, sample);
    case FUSED_RUN64: return readRun<FUSED_RUN64>(c, step, sample);
    case FUSED_STRING: return readString<Swap, false>(c, step, p, sample, userContext);
    case FUSED_STRING_AT4: return readString<Swap, true>(c, step, p, sample, userContext);
    case FUSED_SEQUENCE: return readSequence<Swap, false>(c, step, sample, userContext);
    case FUSED_SEQUENCE_PADDED: return readSequence<Swap, true>(c, step, sample, userContext);
    default: __builtin_unreachable(); /* found by id: never FUSED_END */
    }
}

/* The steps in their order, up to FUSED_END. */
template <bool Swap>
[[gnu::always_inline]] inline bool readSteps(Cursor &c, const ORXXCdrFusedStep *step, const ORXXCdrProgram *p,
                                             char *sample, void *userContext) noexcept
{
    for (;; ++step) {
        bool ok;
        switch (step->kind) {
        case FUSED_END: return true;
        case FUSED_BLOCK: ok = readBlock<Swap>(c, *step, sample); break;
        case FUSED_RUN4: ok = readRun<FUSED_RUN4>(c, *step, sample); break;
        case FUSED_RUN8: ok = readRun<FUSED_RUN8>(c, *step, sample); break;
        case FUSED_RUN16: ok = readRun<FUSED_RUN16>(c, *step, sample); break;
        case FUSED_RUN32: ok = readRun<FUSED_RUN32>(c, *step, sample); break;
        case FUSED_RUN64: ok = readRun<FUSED_RUN64>(c, *step, sample); break;
        case FUSED_STRING: ok = readString<Swap, false>(c, *step, p, sample, userContext); break;
        case FUSED_STRING_AT4: ok = readString<Swap, true>(c, *step, p, sample, userContext); break;
        case FUSED_RUN4_STRING: ok = readRunString<FUSED_RUN4_STRING, Swap>(c, *step, p, sample, userContext); break;
        case FUSED_RUN8_STRING: ok = readRunString<FUSED_RUN8_STRING, Swap>(c, *step, p, sample, userContext); break;
        case FUSED_RUN16_STRING: ok = readRunString<FUSED_RUN16_STRING, Swap>(c, *step, p, sample, userContext); break;
        case FUSED_RUN32_STRING: ok = readRunString<FUSED_RUN32_STRING, Swap>(c, *step, p, sample, userContext); break;
        case FUSED_RUN64_STRING: ok = readRunString<FUSED_RUN64_STRING, Swap>(c, *step, p, sample, userContext); break;
        case FUSED_SEQUENCE: ok = readSequence<Swap, false>(c, *step, sample, userContext); break;
        case FUSED_SEQUENCE_PADDED: ok = readSequence<Swap, true>(c, *step, sample, userContext); break;
        default: __builtin_unreachable(); /* every kind is named above */
        }
        if (!ok) return false;
    }
}

/* A DHEADER or a member's EMHEADER (and NEXTINT) has been read and its
 * length checked: the window narrows to the length bytes at the cursor
 * (start and origin there), the outer one kept in *outer. */
inline void narrow(Cursor &c, uint32_t length, Cursor *outer) noexcept
{
    *outer = c;
    c.start = c.at;
    c.origin = c.at;
    c.end = c.at + length;
}

/* Leaves a narrowed window at its end, the outer start and length back
 * (the origin stays where the window put it, as the ordinary reader
 * leaves it). */
inline void widen(Cursor &c, const Cursor &outer) noexcept
{
    c.at = c.end;
    c.start = outer.start;
    c.end = outer.end;
}

/* The DHEADER at the cursor, as the stream's reader checks it. */
inline bool enterDelimited(Cursor &c, bool swap, Cursor *outer) noexcept
{
    if (!take(c, 4, 4)) return false;
    const uint32_t length = getWord(c, swap);
    if (!fitsAt(c, length)) return false;
    narrow(c, length, outer);
    return true;
}

/* A member's EMHEADER (and NEXTINT) at the cursor, read and checked as the
 * stream's member-header reader does. */
inline bool enterMember(Cursor &c, bool swap, uint32_t *id, uint8_t *mu, Cursor *outer) noexcept
{
    if (!take(c, 4, 4)) return false;
    const uint32_t word = getWord(c, swap);
    const uint32_t lc = (word >> ORX_XCDR_EMHEADER_LC_SHIFT) & ORX_XCDR_EMHEADER_LC_MASK;
    uint64_t length;
    if (lc < ORX_XCDR_LC_NEXTINT) {
        length = 1u << lc;
    } else {
        if (!fitsAt(c, 4)) return false;
        const uint32_t next = getWord(c, swap);
        if (lc != ORX_XCDR_LC_NEXTINT) c.at -= 4; /* the member's own first word */
        length = lc == ORX_XCDR_LC_NEXTINT ? next : 4ull + (uint64_t)next * (lc == 5u ? 1u : (lc == 6u ? 4u : 8u));
        if (length > 0xffffffffull) return false;
    }
    if (!fitsAt(c, length)) return false;
    *id = word & ORX_XCDR_EMHEADER_MEMBER_ID_MASK;
    *mu = (word & ORX_XCDR_EMHEADER_MUST_UNDERSTAND) != 0 ? 1 : 0;
    narrow(c, (uint32_t)length, outer);
    return true;
}

/* Whether more than padding to the next multiple of 4 (counted from the
 * window's start) is left: a mutable sample ends when it is not. */
inline bool moreThanPadding(const Cursor &c) noexcept
{
    const uint32_t used = (uint32_t)(uintptr_t)(c.at - c.start);
    return bytesLeftAt(c) > ((0u - used) & 3u);
}

/* The members of a mutable sample, each found by its id, up to the end of
 * the DHEADER's window. Unknown members are passed over. */
template <bool Swap>
[[gnu::always_inline]] inline bool readMembers(Cursor &c, const ORXXCdrFusedProgram *f, const ORXXCdrProgram *p,
                                               char *sample, void *userContext) noexcept
{
    while (moreThanPadding(c)) {
        Cursor outer = c;
        uint32_t id = 0;
        uint8_t mu = 0;
        if (!enterMember(c, Swap, &id, &mu, &outer)) return false;
        const uint32_t step = id < f->idCount ? f->stepOfId[id] : 0u;
        if (step != 0) {
            if (!readStep<Swap>(c, stepsOf(f)[step - 1u], p, sample, userContext)) return false;
        } else if (mu) {
            return false;
        }
        widen(c, outer);
    }
    return true;
}

/* ---- Running: whole samples ----------------------------------------------------------- */

/* The steps in their order, up to FUSED_END; false at the first that
 * fails. Headers: the program writes member headers (a mutable type); a
 * run without tests nothing for them. Checked: each step checks its
 * room; else the largest sample was found to fit before the first. */
template <bool Swap, bool Headers, bool Checked = true>
[[gnu::always_inline]] inline bool writeSteps(Cursor &c, const ORXXCdrFusedStep *step, const char *sample,
                                              void *userContext) noexcept
{
    for (;; ++step) {
        bool ok;
        switch (step->kind) {
        case FUSED_END: return true;
        case FUSED_BLOCK: ok = writeBlock<Swap, Checked>(c, *step, sample); break;
        case FUSED_RUN4: ok = writeRun<FUSED_RUN4, Checked>(c, *step, sample); break;
        case FUSED_RUN8: ok = writeRun<FUSED_RUN8, Checked>(c, *step, sample); break;
        case FUSED_RUN16: ok = writeRun<FUSED_RUN16, Checked>(c, *step, sample); break;
        case FUSED_RUN32: ok = writeRun<FUSED_RUN32, Checked>(c, *step, sample); break;
        case FUSED_RUN64: ok = writeRun<FUSED_RUN64, Checked>(c, *step, sample); break;
        case FUSED_STRING: ok = writeString<Swap, Headers, Checked, false>(c, *step, sample); break;
        case FUSED_STRING_AT4: ok = writeString<Swap, Headers, Checked, true>(c, *step, sample); break;
        case FUSED_RUN4_STRING: ok = writeRunString<FUSED_RUN4_STRING, Swap, Checked>(c, *step, sample); break;
        case FUSED_RUN8_STRING: ok = writeRunString<FUSED_RUN8_STRING, Swap, Checked>(c, *step, sample); break;
        case FUSED_RUN16_STRING: ok = writeRunString<FUSED_RUN16_STRING, Swap, Checked>(c, *step, sample); break;
        case FUSED_RUN32_STRING: ok = writeRunString<FUSED_RUN32_STRING, Swap, Checked>(c, *step, sample); break;
        case FUSED_RUN64_STRING: ok = writeRunString<FUSED_RUN64_STRING, Swap, Checked>(c, *step, sample); break;
        case FUSED_SEQUENCE: ok = writeSequence<Swap, Headers, Checked, false>(c, *step, sample, userContext); break;
        case FUSED_SEQUENCE_PADDED:
            ok = writeSequence<Swap, Headers, Checked, true>(c, *step, sample, userContext);
            break;
        default: __builtin_unreachable(); /* every kind is named above */
        }
        if (!ok) return false;
    }
}

/* The DHEADER at dheader (when not null) set to the bytes after it. */
template <bool Swap>
inline void patchDHeader(const Cursor &c, char *dheader) noexcept
{
    if (dheader == NULL) return;
    uint32_t v = (uint32_t)(c.at - dheader) - 4u;
    if (Swap) v = __builtin_bswap32(v);
    memcpy(dheader, &v, 4);
}

/* The top runs: the stream's byte order and swap flag set for data in the
 * program's order (Swap: not the host's), as constants; false, nothing
 * set, when the stream counts the other order as native, which the
 * ordinary executors serve. */
template <bool Swap>
[[gnu::always_inline]] inline bool setProgramOrder(ORXCdrStream *s) noexcept
{
    const bool hostLittle = ORX_CDR_NATIVE_ENDIANNESS == ORX_CDR_LITTLE_ENDIAN;
    if ((s->nativeEndianness != ORX_CDR_BIG_ENDIAN) != hostLittle) return false;
    s->endianness = hostLittle != Swap ? ORX_CDR_LITTLE_ENDIAN : ORX_CDR_BIG_ENDIAN;
    s->needByteSwap = Swap ? 1 : 0;
    return true;
}

/* The start of a sample written at the top: the stream's byte order and
 * swap flag (setProgramOrder, false as it gives) and its encapsulation id,
 * the program's, set as every way of writing the sample leaves them (the
 * ordinary top, run when the fused form declines, sets the same id).
 * Top: the fused form or a leaf program's copy of it (topLeaf). */
template <bool Swap, typename Top>
[[gnu::always_inline]] inline bool startTopWrite(ORXCdrStream *s, const Top *f) noexcept
{
    if (!setProgramOrder<Swap>(s)) return false;
    s->encapsulationId = f->encapsulationId;
    return true;
}

/* Writes the sample at *io (which lies in the window); true when it was
 * written, *io then past it; false with *io untouched. The run works on a
 * local copy whose address does not escape, so that no byte written can
 * be its fields as far as the compiler knows. */
template <bool Swap, bool Headers>
[[gnu::always_inline]] inline bool writeSample(Cursor *io, const ORXXCdrFusedProgram *f, const char *sample,
                                               void *userContext) noexcept
{
    Cursor c = *io;
    char *dheader = NULL;
    if (f->delimited) {
        if (!reserve(c, 4, 4)) return false;
        dheader = c.at;
        c.at += 4;
    }
    if (!writeSteps<Swap, Headers>(c, stepsOf(f), sample, userContext)) return false;
    patchDHeader<Swap>(c, dheader);
    *io = c;
    return true;
}

/* writeSample with the encapsulation header in front, compiled for the
 * program's frame (Form; a mutable type's members carry headers): the
 * header's room is checked with the DHEADER's, unless (Checked false)
 * the largest sample was found to fit. */
template <bool Swap, uint8_t Form, bool Checked>
[[gnu::always_inline]] inline bool writeEncapsulated(Cursor &c, const ORXXCdrFusedProgram *f,
                                                     const char *sample) noexcept
{
    const ORXXCdrFusedStep *step = stepsOf(f);
    char *dheader = NULL;
    if (Form != FUSED_PLAIN) {
        if (!reserveWithHeader<Checked>(c, f->headerWord, 4, 4)) return false;
        dheader = c.at;
        c.at += 4;
    } else if (!reserveWithHeader<Checked>(c, f->headerWord, 1, 0)) {
        return false;
    }
    if (!writeSteps<Swap, Form == FUSED_MEMBERS, Checked>(c, step, sample, NULL)) return false;
    if (Form != FUSED_PLAIN) patchDHeader<Swap>(c, dheader);
    return true;
}

/* The arguments of a top run that only its fallback needs, stored on the
 * stack once on entry and read back only when the fused form declines:
 * held in registers, they would take callee-saved registers (saved and
 * restored on every call) from the run. volatile keeps the compiler from
 * holding them anywhere else. */
struct FallbackWrite {
    ORXXCdrProgram *program;
    uint16_t encapsulationId;
    ORXXCdrProgramContext *context;
    uint8_t *roomFailureOnlyOut;
};

[[gnu::noinline, gnu::cold]] uint8_t writeDeclined(const volatile FallbackWrite *a, const void *sample,
                                                   ORXCdrStream *s) noexcept
{
    return serializeTopOrdinarily(a->program, sample, s, a->encapsulationId, a->context, a->roomFailureOnlyOut);
}

/* An ORXXCdrProgramTopWrite: writeEncapsulated in a function of its own
 * for each byte order and frame, so that the run keeps its cursor, window
 * and step in registers (the arguments of the ordinary executor, needed
 * only when the fused form declines, wait on the stack). */
template <bool Swap, uint8_t Form>
[[gnu::noinline]] uint8_t writeTopAt(ORXXCdrProgram *program, const void *sample, ORXCdrStream *s,
                                     uint16_t encapsulationId, ORXXCdrProgramContext *context,
                                     uint8_t *roomFailureOnlyOut) noexcept
{
    const ORXXCdrFusedProgram *f = program->fused;
    volatile FallbackWrite fallback = {program, encapsulationId, context, roomFailureOnlyOut};
    if (startTopWrite<Swap>(s, f)) {
        Cursor c = cursorOf(s);
        if (inWindow(c) &&
            (fitsAt(c, f->largestTop) ? writeEncapsulated<Swap, Form, false>(c, f, (const char *)sample)
                                      : writeEncapsulated<Swap, Form, true>(c, f, (const char *)sample))) {
            finishTopWrite(s, c.at);
            return 1;
        }
    }
    return writeDeclined(&fallback, sample, s);
}

/* A leaf write's step of kind Kind other than FUSED_END and the
 * sequences, into a window known to hold the largest sample. */
template <uint8_t Kind>
[[gnu::always_inline]] inline bool writeLeafStepBody(Cursor &c, const ORXXCdrFusedStep &step,
                                                     const char *sample) noexcept
{
    if constexpr (Kind == FUSED_BLOCK) {
        return writeBlock<false, false, true>(c, step, sample);
    } else if constexpr (Kind == FUSED_STRING || Kind == FUSED_STRING_AT4) {
        return writeString<false, false, false, Kind == FUSED_STRING_AT4, true>(c, step, sample);
    } else if constexpr (isRunString(Kind)) {
        return writeRunString<Kind, false, false, true>(c, step, sample);
    } else {
        static_assert(Kind >= FUSED_RUN4 && Kind <= FUSED_RUN64, "a run of a size class");
        return writeRun<Kind, false>(c, step, sample);
    }
}

/* A leaf step of kind Kind that writes a string. */
constexpr bool writesString(uint8_t kind) noexcept
{
    return kind == FUSED_STRING || kind == FUSED_STRING_AT4 || isRunString(kind);
}

/* The string of a leaf step of kind Kind whose pointer lies at slot,
 * measured (slotStringToWrite) before anything of the sample is written,
 * so that the loads from the program to the characters, which the place
 * of every byte after them waits on, start first; true, nothing set, for
 * a kind without a string. */
template <uint8_t Kind, typename Step>
[[gnu::always_inline]] inline bool measureLeafString(const Step &step, const char *slot, const char **chars,
                                                     uint32_t *n) noexcept
{
    if constexpr (writesString(Kind)) {
        return slotStringToWrite<true>(step, slot, chars, n);
    } else {
        return true;
    }
}

/* writeLeafStepBody with the step's string already measured
 * (measureLeafString). */
template <uint8_t Kind, typename Step>
[[gnu::always_inline]] inline bool writeMeasuredLeafStep(Cursor &c, const Step &step, const char *sample,
                                                         const char *chars, uint32_t n) noexcept
{
    if constexpr (Kind == FUSED_STRING || Kind == FUSED_STRING_AT4) {
        return writeMeasuredString<false, false, false, Kind == FUSED_STRING_AT4, true>(c, step, chars, n);
    } else if constexpr (isRunString(Kind)) {
        return writeMeasuredRunString<Kind, false, false, true>(c, step, sample, chars, n);
    } else {
        return writeLeafStepBody<Kind>(c, step, sample);
    }
}

/* An ORXXCdrFusedLeafWrite for the steps of kind Kind, in the host's
 * order, into a window known to hold the largest sample: the step, then
 * the next one's by a tail call (the step, sample, cursor and stream
 * passed on in the same registers); FUSED_END and the sequence that ends
 * a leaf program finish the sample (finishTopWrite). A function of its
 * own per kind, so that a step uses only the registers its own kind
 * needs: a step of a plain kind saves none. The alignment origin is read
 * from the stream by the steps that pad. */
template <uint8_t Kind>
[[gnu::noinline]] bool writeLeafStep(const ORXXCdrFusedStep *step, const char *sample, char *at,
                                     ORXCdrStream *stream) noexcept
{
    if constexpr (Kind == FUSED_END) {
        finishTopWrite(stream, at);
        return true;
    } else {
        /* The window is not needed: every room is known to fit. */
        Cursor c{at, NULL, stream->alignmentOrigin, NULL};
        if constexpr (Kind == FUSED_SEQUENCE || Kind == FUSED_SEQUENCE_PADDED) {
            return writeLastSequence<Kind == FUSED_SEQUENCE_PADDED>(c, *step, sample + step->offset, stream);
        } else {
            if (!writeLeafStepBody<Kind>(c, *step, sample)) return false;
            const ORXXCdrFusedStep *next = step + 1;
            return next->leafWrite(next, sample, c.at, stream);
        }
    }
}

/* The leaf write of each step kind, indexed by the kind. */
const ORXXCdrFusedLeafWrite LEAF_WRITES[] = {
    writeLeafStep<FUSED_END>,          writeLeafStep<FUSED_BLOCK>,           writeLeafStep<FUSED_RUN4>,
    writeLeafStep<FUSED_RUN8>,         writeLeafStep<FUSED_RUN16>,           writeLeafStep<FUSED_RUN32>,
    writeLeafStep<FUSED_RUN64>,        writeLeafStep<FUSED_STRING>,          writeLeafStep<FUSED_SEQUENCE>,
    writeLeafStep<FUSED_STRING_AT4>,   writeLeafStep<FUSED_SEQUENCE_PADDED>, writeLeafStep<FUSED_RUN4_STRING>,
    writeLeafStep<FUSED_RUN8_STRING>,  writeLeafStep<FUSED_RUN16_STRING>,    writeLeafStep<FUSED_RUN32_STRING>,
    writeLeafStep<FUSED_RUN64_STRING>,
};
static_assert(sizeof(LEAF_WRITES) / sizeof(LEAF_WRITES[0]) == FUSED_RUN64_STRING + 1u, "a leaf write for each kind");

/* A leaf write's fallback: the sample and the stream wait on the stack
 * too, as the steps are called with nothing kept in a register across
 * them. */
struct FallbackLeafWrite {
    FallbackWrite write;
    const void *sample;
    ORXCdrStream *stream;
};

[[gnu::noinline, gnu::cold]] uint8_t leafDeclined(const volatile FallbackLeafWrite *a) noexcept
{
    return writeTopAt<false, FUSED_PLAIN>(a->write.program, a->sample, a->stream, a->write.encapsulationId,
                                          a->write.context, a->write.roomFailureOnlyOut);
}

/* The start of a leaf write at the top (writeTopLeaf, writeTopPair): the
 * stream's order and id set (startTopWrite), the window found to hold the
 * largest sample and its alignment found to count from the header's end
 * (as every entry point and the type plug-in set it), and the header
 * written; c then after it, at its origin, so that the first step's
 * padding is known to be none. False, with nothing written, when the leaf
 * write cannot take the sample. Top: as for startTopWrite. */
template <typename Top>
[[gnu::always_inline]] inline bool startLeafWrite(ORXCdrStream *s, const Top *f, Cursor &c) noexcept
{
    if (!startTopWrite<false>(s, f)) return false;
    c = cursorOf(s);
    if (!inWindow(c) || !fitsAt(c, f->largestTop)) return false;
    char *const body = c.at + ORX_CDR_ENCAPSULATION_HEADER_SIZE;
    if (c.origin != body) return false;
    memcpy(c.at, &f->headerWord, 4);
    c.at = body;
    c.origin = body;
    return true;
}

/* An ORXXCdrProgramTopWrite for a final type's program in the host's
 * order whose one sequence, if any, is its last step and declares its
 * record (servedByLeaf): its steps' leaf writes (writeLeafStep), which
 * make no call but the copy of that sequence's elements, which comes
 * last; a string is measured and any run copied in place. Nothing waits
 * in a register across the steps: the arguments wait on the stack, so
 * that neither this run nor a step of a plain kind saves a register.
 * Whatever the steps do not take (a window without room for the largest
 * sample, a sequence without its plain record, a string that reaches its
 * bound, a null one) goes to writeTopAt, which starts over. */
[[gnu::noinline]] uint8_t writeTopLeaf(ORXXCdrProgram *program, const void *sample, ORXCdrStream *s,
                                       uint16_t encapsulationId, ORXXCdrProgramContext *context,
                                       uint8_t *roomFailureOnlyOut) noexcept
{
    const ORXXCdrFusedProgram *f = program->fused;
    volatile FallbackLeafWrite fallback = {{program, encapsulationId, context, roomFailureOnlyOut}, sample, s};
    Cursor c;
    if (startLeafWrite(s, f, c)) {
        const ORXXCdrFusedStep *first = stepsOf(f);
        if (first->leafWrite(first, (const char *)sample, c.at, s)) return 1;
    }
    return leafDeclined(&fallback);
}

/* writeTopPair's Slot when it reads its string's slot from the program's
 * copy; the slots it is compiled for are the first SLOT_COUNT pointer
 * places of a sample (SLOT_PAIRS). */
constexpr uint32_t ANY_SLOT = UINT32_MAX;
constexpr size_t SLOT_COUNT = 8;

/* The first step of a leaf pair as writeTopPair and readTopPair read it:
 * the program's copy (topLeaf) when Copied, for a kind whose fields the
 * copy holds (not a block, whose pieces and image it does not hold); the
 * fused step otherwise. */
template <bool Copied>
[[gnu::always_inline]] inline decltype(auto) pairStepOf(const ORXXCdrProgram *program) noexcept
{
    if constexpr (Copied) {
        return (program->topLeaf.steps[0]);
    } else {
        return (stepsOf(program->fused)[0]);
    }
}

/* An ORXXCdrProgramTopWrite for a leaf program (servedByLeaf) of one step
 * of kind First, not a sequence, then Last: FUSED_END, or the sequence
 * (FUSED_SEQUENCE or FUSED_SEQUENCE_PADDED) that ends it. The header, the
 * step and the sequence run in this one function, as writeTopLeaf's steps
 * would run them, with the cursor, the sample and the steps' fields at
 * fixed places and no call but the copy of the sequence's elements, made
 * last; it declines what writeTopLeaf declines, to the same general run
 * (leafDeclined), which starts over. The step's string is measured first,
 * before the stream is touched. Everything but a block's pieces and image
 * is read from the program's copy (topLeaf), one load from the program,
 * not through its fused form and steps (pairStepOf); the string's slot
 * too, unless Slot gives it (see SLOT_PAIRS).
 * The stream, needed again only at the end, is read back from the
 * fallback's copy, which leaves the steps one more register. */
template <uint8_t First, uint8_t Last, uint32_t Slot>
[[gnu::noinline]] uint8_t writeTopPair(ORXXCdrProgram *program, const void *sample, ORXCdrStream *s,
                                       uint16_t encapsulationId, ORXXCdrProgramContext *context,
                                       uint8_t *roomFailureOnlyOut) noexcept
{
    const ORXXCdrProgramTopLeaf *top = &program->topLeaf;
    volatile FallbackLeafWrite fallback = {{program, encapsulationId, context, roomFailureOnlyOut}, sample, s};
    /* A run's step is written by the fused step's kind alone. */
    const auto &first = pairStepOf<writesString(First)>(program);
    const char *at = (const char *)sample;
    const char *chars = NULL;
    uint32_t n = 0;
    Cursor c;
    const uint32_t slot = Slot == ANY_SLOT ? first.offset : Slot;
    if (measureLeafString<First>(first, at + slot, &chars, &n) && startLeafWrite(s, top, c)) {
        if (writeMeasuredLeafStep<First>(c, first, at, chars, n)) {
            if constexpr (Last == FUSED_END) {
                finishTopWrite(fallback.stream, c.at);
                return 1;
            } else if (writeLastSequence<Last == FUSED_SEQUENCE_PADDED>(c, top->steps[1], at + top->steps[1].offset,
                                                                        fallback.stream)) {
                return 1;
            }
        }
    }
    return leafDeclined(&fallback);
}

/* writeTopPair<First, Last, Slot>, or null for a First that is no step
 * of its own kind (FUSED_END, a sequence) or, for a Slot given, for a
 * First that writes no string. */
template <uint8_t First, uint8_t Last, uint32_t Slot>
constexpr ORXXCdrProgramTopWrite pairOf() noexcept
{
    if constexpr (First == FUSED_END || First == FUSED_SEQUENCE || First == FUSED_SEQUENCE_PADDED ||
                  (Slot != ANY_SLOT && !writesString(First))) {
        return nullptr;
    } else {
        return writeTopPair<First, Last, Slot>;
    }
}

template <uint8_t Last, uint32_t Slot, size_t... First>
constexpr std::array<ORXXCdrProgramTopWrite, sizeof...(First)> pairsEndingWith(std::index_sequence<First...>) noexcept
{
    return {pairOf<(uint8_t)First, Last, Slot>()...};
}

/* writeTopPair for each first kind (index) and each Last: FUSED_END,
 * FUSED_SEQUENCE, FUSED_SEQUENCE_PADDED. */
constexpr size_t KIND_COUNT = FUSED_RUN64_STRING + 1u;
using PairsOfKinds = std::array<ORXXCdrProgramTopWrite, KIND_COUNT>;
const PairsOfKinds TOP_PAIRS[3] = {
    pairsEndingWith<FUSED_END, ANY_SLOT>(std::make_index_sequence<KIND_COUNT>()),
    pairsEndingWith<FUSED_SEQUENCE, ANY_SLOT>(std::make_index_sequence<KIND_COUNT>()),
    pairsEndingWith<FUSED_SEQUENCE_PADDED, ANY_SLOT>(std::make_index_sequence<KIND_COUNT>()),
};

template <uint8_t Last, size_t... Slot>
constexpr std::array<PairsOfKinds, sizeof...(Slot)> slotPairsEndingWith(std::index_sequence<Slot...>) noexcept
{
    return {pairsEndingWith<Last, (uint32_t)(Slot * sizeof(void *))>(std::make_index_sequence<KIND_COUNT>())...};
}

/* writeTopPair compiled for its string's slot, for each Last (as
 * TOP_PAIRS), each pointer-aligned slot of the first SLOT_COUNT (index)
 * and each first kind that writes a string (null for the others): the
 * load of the string's pointer, which its measure and so every later
 * byte wait on, then waits on no load from the program set or the
 * program. */
const std::array<PairsOfKinds, SLOT_COUNT> SLOT_PAIRS[3] = {
    slotPairsEndingWith<FUSED_END>(std::make_index_sequence<SLOT_COUNT>()),
    slotPairsEndingWith<FUSED_SEQUENCE>(std::make_index_sequence<SLOT_COUNT>()),
    slotPairsEndingWith<FUSED_SEQUENCE_PADDED>(std::make_index_sequence<SLOT_COUNT>()),
};

/* A step's fields as a leaf pair's top write reads them. */
ORXXCdrTopLeafStep topLeafStepOf(const ORXXCdrFusedStep &step) noexcept
{
    ORXXCdrTopLeafStep t{};
    t.offset = step.offset;
    t.bound = step.bound;
    t.runOffset = step.runOffset;
    t.bytes = step.bytes;
    t.alignment = step.alignment;
    t.elementSize = step.elementSize;
    t.elementAlignment = step.elementAlignment;
    t.exact = step.exact;
    t.slotHoldsStorage = step.slotHoldsStorage;
    t.record = step.record;
    return t;
}

/* A leaf program's copy for its top write (ORXXCdrProgram::topLeaf): its
 * first step and the one after it, FUSED_END at least. */
ORXXCdrProgramTopLeaf topLeafOf(const ORXXCdrFusedProgram *f) noexcept
{
    ORXXCdrProgramTopLeaf t{};
    t.largestTop = f->largestTop;
    t.headerWord = f->headerWord;
    t.encapsulationId = f->encapsulationId;
    t.steps[0] = topLeafStepOf(stepsOf(f)[0]);
    t.steps[1] = topLeafStepOf(stepsOf(f)[1]);
    return t;
}

/* The top write of a leaf program: writeTopPair when it is one step (not
 * a sequence) alone or before its sequence, compiled for its string's
 * slot where SLOT_PAIRS has one; else writeTopLeaf. */
ORXXCdrProgramTopWrite leafTopWrite(const ORXXCdrFusedProgram *f) noexcept
{
    const ORXXCdrFusedStep *step = stepsOf(f);
    uint32_t last;
    if (f->stepCount == 1) {
        last = 0;
    } else if (f->stepCount == 2 && (step[1].kind == FUSED_SEQUENCE || step[1].kind == FUSED_SEQUENCE_PADDED)) {
        last = step[1].kind == FUSED_SEQUENCE ? 1 : 2;
    } else {
        return writeTopLeaf;
    }
    const uint32_t slot = step[0].offset / (uint32_t)sizeof(void *);
    const bool compiledSlot =
        writesString(step[0].kind) && step[0].offset % (uint32_t)sizeof(void *) == 0 && slot < SLOT_COUNT;
    const ORXXCdrProgramTopWrite pair =
        compiledSlot ? SLOT_PAIRS[last][slot][step[0].kind] : TOP_PAIRS[last][step[0].kind];
    return pair != NULL ? pair : writeTopLeaf;
}

/* A program writeTopLeaf or readTopLeaf serves: final, in the host's
 * order, every sequence in a declared record and none but the last
 * step. */
bool servedByLeaf(const ORXXCdrFusedProgram *f) noexcept
{
    if (f->form != FUSED_PLAIN || f->swap) return false;
    for (uint32_t k = 0; k < f->stepCount; ++k) {
        const ORXXCdrFusedStep &step = stepsOf(f)[k];
        const bool sequence = step.kind == FUSED_SEQUENCE || step.kind == FUSED_SEQUENCE_PADDED;
        if (sequence && (!step.record.declared || k + 1 != f->stepCount)) return false;
    }
    return true;
}

/* Reads the sample at *io (which lies in the window); the verdict and
 * *io as writeSample gives them. Form: the program's (a mutable type's
 * members found by id). */
template <bool Swap, uint8_t Form>
[[gnu::always_inline]] inline bool readSample(Cursor *io, const ORXXCdrFusedProgram *f, const ORXXCdrProgram *p,
                                              char *sample, void *userContext) noexcept
{
    Cursor c = *io;
    Cursor outer = c;
    if (Form != FUSED_PLAIN && !enterDelimited(c, Swap, &outer)) return false;
    if (Form == FUSED_MEMBERS) {
        if (!readMembers<Swap>(c, f, p, sample, userContext)) return false;
    } else if (!readSteps<Swap>(c, stepsOf(f), p, sample, userContext)) {
        return false;
    }
    if (Form != FUSED_PLAIN) widen(c, outer);
    *io = c;
    return true;
}

/* The cursor of a sample read in the given form stored back in the
 * stream: only a DHEADER's window moves the stream's window and origin. */
template <uint8_t Form>
[[gnu::always_inline]] inline void storeRead(ORXCdrStream *s, const Cursor &c) noexcept
{
    if (Form == FUSED_PLAIN) {
        s->cursor = c.at;
    } else {
        storeCursor(s, c);
    }
}

/* readSample compiled for the program's form, the cursor stored back in
 * the stream when the sample is read. */
template <bool Swap>
[[gnu::always_inline]] inline bool readSampleForm(ORXCdrStream *s, Cursor *io, const ORXXCdrFusedProgram *f,
                                                  const ORXXCdrProgram *p, char *sample, void *userContext) noexcept
{
    switch (f->form) {
    case FUSED_PLAIN:
        if (!readSample<Swap, FUSED_PLAIN>(io, f, p, sample, userContext)) return false;
        storeRead<FUSED_PLAIN>(s, *io);
        return true;
    case FUSED_DELIMITED:
        if (!readSample<Swap, FUSED_DELIMITED>(io, f, p, sample, userContext)) return false;
        storeRead<FUSED_DELIMITED>(s, *io);
        return true;
    default:
        if (!readSample<Swap, FUSED_MEMBERS>(io, f, p, sample, userContext)) return false;
        storeRead<FUSED_MEMBERS>(s, *io);
        return true;
    }
}

/* As FallbackWrite, for reading. */
struct FallbackRead {
    ORXXCdrProgram *program;
    const ORXXCdrDeserializeSettings *settings;
};

[[gnu::noinline, gnu::cold]] uint8_t readDeclined(const volatile FallbackRead *a, void *sample,
                                                  ORXCdrStream *s) noexcept
{
    return deserializeTopOrdinarily(a->program, sample, s, a->settings);
}

/* An ORXXCdrProgramTopRead: readSample for one byte order and frame in a
 * function of its own, as writeTopAt is. */
template <bool Swap, uint8_t Form>
[[gnu::noinline]] uint8_t readTopAt(ORXXCdrProgram *program, void *sample, ORXCdrStream *s,
                                    const ORXXCdrDeserializeSettings *settings, char *body) noexcept
{
    volatile FallbackRead fallback = {program, settings};
    if (setProgramOrder<Swap>(s)) {
        Cursor c = cursorAt(s, body);
        if (inWindow(c) && readSample<Swap, Form>(&c, program->fused, program, (char *)sample, NULL)) {
            storeRead<Form>(s, c);
            return 1;
        }
    }
    return readDeclined(&fallback, sample, s);
}

/* The sequence a leaf read ends with (see readTopLeaf), in the host's
 * order, sized in its declared record: checked as readSequence checks it,
 * then the stream's cursor set past it before its elements are copied, so
 * that no value waits across that copy. Padded: a FUSED_SEQUENCE_PADDED
 * step. */
template <bool Padded, typename Step>
[[gnu::always_inline]] inline bool readLastSequence(Cursor &c, const Step &step, char *sample, ORXCdrStream *s) noexcept
{
    char *elements;
    uint32_t bytes;
    if (!sizeSequence<false, Padded, true>(c, step, sample, NULL, &elements, &bytes)) return false;
    /* An empty sequence copies nothing. */
    const char *const from = c.at;
    s->cursor = c.at + bytes;
    copyRun(elements, from, bytes);
    return true;
}

/* A leaf read's step of kind Kind other than FUSED_END and the
 * sequences. */
template <uint8_t Kind, typename Step>
[[gnu::always_inline]] inline bool readLeafStepBody(Cursor &c, const Step &step, char *sample) noexcept
{
    if constexpr (Kind == FUSED_BLOCK) {
        return readBlock<false, true>(c, step, sample);
    } else if constexpr (Kind == FUSED_STRING || Kind == FUSED_STRING_AT4) {
        return readString<false, Kind == FUSED_STRING_AT4, true>(c, step, NULL, sample, NULL);
    } else if constexpr (isRunString(Kind)) {
        return readRunString<Kind, false, true>(c, step, NULL, sample, NULL);
    } else {
        static_assert(Kind >= FUSED_RUN4 && Kind <= FUSED_RUN64, "a run of a size class");
        return readRun<Kind>(c, step, sample);
    }
}

/* The steps of a leaf read (see readTopLeaf) in their order, the stream's
 * cursor set at FUSED_END or by the sequence that ends them; false at the
 * first step that declines, the stream untouched. */
[[gnu::always_inline]] inline bool readLeafSteps(Cursor &c, const ORXXCdrFusedStep *step, char *sample,
                                                 ORXCdrStream *s) noexcept
{
    for (;; ++step) {
        bool ok;
        switch (step->kind) {
        case FUSED_END: s->cursor = c.at; return true;
        case FUSED_BLOCK: ok = readLeafStepBody<FUSED_BLOCK>(c, *step, sample); break;
        case FUSED_RUN4: ok = readLeafStepBody<FUSED_RUN4>(c, *step, sample); break;
        case FUSED_RUN8: ok = readLeafStepBody<FUSED_RUN8>(c, *step, sample); break;
        case FUSED_RUN16: ok = readLeafStepBody<FUSED_RUN16>(c, *step, sample); break;
        case FUSED_RUN32: ok = readLeafStepBody<FUSED_RUN32>(c, *step, sample); break;
        case FUSED_RUN64: ok = readLeafStepBody<FUSED_RUN64>(c, *step, sample); break;
        case FUSED_STRING: ok = readLeafStepBody<FUSED_STRING>(c, *step, sample); break;
        case FUSED_STRING_AT4: ok = readLeafStepBody<FUSED_STRING_AT4>(c, *step, sample); break;
        case FUSED_RUN4_STRING: ok = readLeafStepBody<FUSED_RUN4_STRING>(c, *step, sample); break;
        case FUSED_RUN8_STRING: ok = readLeafStepBody<FUSED_RUN8_STRING>(c, *step, sample); break;
        case FUSED_RUN16_STRING: ok = readLeafStepBody<FUSED_RUN16_STRING>(c, *step, sample); break;
        case FUSED_RUN32_STRING: ok = readLeafStepBody<FUSED_RUN32_STRING>(c, *step, sample); break;
        case FUSED_RUN64_STRING: ok = readLeafStepBody<FUSED_RUN64_STRING>(c, *step, sample); break;
        case FUSED_SEQUENCE: return readLastSequence<false>(c, *step, sample, s);
        case FUSED_SEQUENCE_PADDED: return readLastSequence<true>(c, *step, sample, s);
        default: __builtin_unreachable(); /* every kind is named above */
        }
        if (!ok) return false;
    }
}

[[gnu::noinline, gnu::cold]] uint8_t leafReadDeclined(const volatile FallbackRead *a, void *sample,
                                                      ORXCdrStream *s) noexcept
{
    /* The stream is as the leaf run found it. */
    return readTopAt<false, FUSED_PLAIN>(a->program, sample, s, a->settings, s->cursor);
}

/* An ORXXCdrProgramTopRead for the programs servedByLeaf takes, as
 * writeTopLeaf is for writing: no call but the copy of the last
 * sequence's elements, which comes last. Whatever it does not take (data
 * that ends early or is malformed, a string slot without its block, a
 * sequence its record cannot hold as it is) goes to readTopAt, which
 * starts over. */
[[gnu::noinline]] uint8_t readTopLeaf(ORXXCdrProgram *program, void *sample, ORXCdrStream *s,
                                      const ORXXCdrDeserializeSettings *settings, char *body) noexcept
{
    volatile FallbackRead fallback = {program, settings};
    if (setProgramOrder<false>(s)) {
        Cursor c = cursorAt(s, body);
        if (inWindow(c) && readLeafSteps(c, stepsOf(program->fused), (char *)sample, s)) return 1;
    }
    return leafReadDeclined(&fallback, sample, s);
}

/* An ORXXCdrProgramTopRead for a leaf program (servedByLeaf) of one step
 * of kind First, not a sequence, then Last: FUSED_END, or the sequence
 * (FUSED_SEQUENCE or FUSED_SEQUENCE_PADDED) that ends it, read in this one
 * function as readTopLeaf's steps would be, without a dispatch per step;
 * it declines what readTopLeaf declines, to the same general run
 * (leafReadDeclined). The steps' fields are read from the program's copy
 * (topLeaf) but a block's (pairStepOf), as writeTopPair reads them. */
template <uint8_t First, uint8_t Last>
[[gnu::noinline]] uint8_t readTopPair(ORXXCdrProgram *program, void *sample, ORXCdrStream *s,
                                      const ORXXCdrDeserializeSettings *settings, char *body) noexcept
{
    volatile FallbackRead fallback = {program, settings};
    if (setProgramOrder<false>(s)) {
        Cursor c = cursorAt(s, body);
        const auto &first = pairStepOf<First != FUSED_BLOCK>(program);
        if (inWindow(c) && readLeafStepBody<First>(c, first, (char *)sample)) {
            if constexpr (Last == FUSED_END) {
                s->cursor = c.at;
                return 1;
            } else if (readLastSequence<Last == FUSED_SEQUENCE_PADDED>(c, program->topLeaf.steps[1], (char *)sample,
                                                                       s)) {
                return 1;
            }
        }
    }
    return leafReadDeclined(&fallback, sample, s);
}

/* readTopPair<First, Last>, or null for a First that is no step of its
 * own kind (FUSED_END, a sequence). */
template <uint8_t First, uint8_t Last>
constexpr ORXXCdrProgramTopRead readPairOf() noexcept
{
    if constexpr (First == FUSED_END || First == FUSED_SEQUENCE || First == FUSED_SEQUENCE_PADDED) {
        return nullptr;
    } else {
        return readTopPair<First, Last>;
    }
}

template <uint8_t Last, size_t... First>
constexpr std::array<ORXXCdrProgramTopRead, sizeof...(First)>
readPairsEndingWith(std::index_sequence<First...>) noexcept
{
    return {readPairOf<(uint8_t)First, Last>()...};
}

/* readTopPair for each first kind (index) and each Last, as TOP_PAIRS. */
const std::array<ORXXCdrProgramTopRead, KIND_COUNT> READ_PAIRS[3] = {
    readPairsEndingWith<FUSED_END>(std::make_index_sequence<KIND_COUNT>()),
    readPairsEndingWith<FUSED_SEQUENCE>(std::make_index_sequence<KIND_COUNT>()),
    readPairsEndingWith<FUSED_SEQUENCE_PADDED>(std::make_index_sequence<KIND_COUNT>()),
};

/* The top read of a leaf program: readTopPair when it is one step (not a
 * sequence) alone or before its sequence, else readTopLeaf. */
ORXXCdrProgramTopRead leafTopRead(const ORXXCdrFusedProgram *f) noexcept
{
    const ORXXCdrFusedStep *step = stepsOf(f);
    ORXXCdrProgramTopRead pair = NULL;
    if (f->stepCount == 1) {
        pair = READ_PAIRS[0][step[0].kind];
    } else if (f->stepCount == 2 && (step[1].kind == FUSED_SEQUENCE || step[1].kind == FUSED_SEQUENCE_PADDED)) {
        pair = READ_PAIRS[step[1].kind == FUSED_SEQUENCE ? 1 : 2][step[0].kind];
    }
    return pair != NULL ? pair : readTopLeaf;
}

/* The top runs of each byte order (the host's, then swapped) and frame,
 * indexed by FusedForm. */
const ORXXCdrProgramTopWrite TOP_WRITES[2][3] = {
    {writeTopAt<false, FUSED_PLAIN>, writeTopAt<false, FUSED_DELIMITED>, writeTopAt<false, FUSED_MEMBERS>},
    {writeTopAt<true, FUSED_PLAIN>, writeTopAt<true, FUSED_DELIMITED>, writeTopAt<true, FUSED_MEMBERS>}};
const ORXXCdrProgramTopRead TOP_READS[2][3] = {
    {readTopAt<false, FUSED_PLAIN>, readTopAt<false, FUSED_DELIMITED>, readTopAt<false, FUSED_MEMBERS>},
    {readTopAt<true, FUSED_PLAIN>, readTopAt<true, FUSED_DELIMITED>, readTopAt<true, FUSED_MEMBERS>}};

/* fusedRead's run. */
[[gnu::always_inline]] inline bool readWhole(ORXCdrStream *s, void *sample, const ORXXCdrProgram *program,
                                             void *userContext) noexcept
{
    const ORXXCdrFusedProgram *f = program->fused;
    if (f == NULL || (s->needByteSwap != 0) != (f->swap != 0)) return false;
    Cursor c = cursorOf(s);
    if (!inWindow(c)) return false;
    return f->swap ? readSampleForm<true>(s, &c, f, program, (char *)sample, userContext)
                   : readSampleForm<false>(s, &c, f, program, (char *)sample, userContext);
}

} // namespace

namespace zeph::xcdr::detail {

/* ---- What building takes from running (FusedSteps_impl.h) ---------------------------- */

bool fusedServedByLeaf(const ORXXCdrFusedProgram *f) noexcept { return servedByLeaf(f); }

ORXXCdrFusedLeafWrite fusedLeafWriteOf(uint8_t kind) noexcept { return LEAF_WRITES[kind]; }

ORXXCdrProgramTopLeaf fusedTopLeafOf(const ORXXCdrFusedProgram *f) noexcept { return topLeafOf(f); }

ORXXCdrProgramTopWrite fusedTopWriteOf(const ORXXCdrFusedProgram *f) noexcept
{
    return f->leaf ? leafTopWrite(f) : TOP_WRITES[f->swap][f->form];
}

ORXXCdrProgramTopRead fusedTopReadOf(const ORXXCdrFusedProgram *f) noexcept
{
    return f->leaf ? leafTopRead(f) : TOP_READS[f->swap][f->form];
}

uint8_t fusedReadTop(ORXXCdrProgram *program, void *sample, ORXCdrStream *stream,
                     const ORXXCdrDeserializeSettings *settings) noexcept
{
    const ORXXCdrFusedProgram *f = program->fused;
    if (f->leaf) return readTopLeaf(program, sample, stream, settings, stream->cursor);
    return TOP_READS[f->swap][f->form](program, sample, stream, settings, stream->cursor);
}

bool fusedSerialize(ORXCdrStream *s, const void *sample, const ORXXCdrProgram *program,
                    ORXXCdrProgramContext *ctx) noexcept
{
    if (program->fused == NULL || ctx->inlineBase) return false;
    ctx->roomFailureOnly = 1;
    return fusedWrite(s, sample, program, ctx->userContext);
}

bool fusedDeserialize(ORXCdrStream *s, void *sample, const ORXXCdrProgram *program, ORXXCdrProgramContext *ctx) noexcept
{
    if (program->fused == NULL || ctx->inlineBase || ctx->injectedMemberIndex != NULL ||
        ctx->depth >= ORX_XCDR_MAX_DATA_DEPTH) {
        return false;
    }
    ctx->roomFailureOnly = 1;
    return fusedRead(s, sample, program, ctx->userContext);
}

bool fusedWrite(ORXCdrStream *s, const void *sample, const ORXXCdrProgram *program, void *userContext) noexcept
{
    const ORXXCdrFusedProgram *f = program->fused;
    if (f == NULL || (s->needByteSwap != 0) != (f->swap != 0)) return false;
    Cursor c = cursorOf(s);
    if (!inWindow(c)) return false;
    /* On failure the stream has not moved: the ordinary executor starts
     * over. */
    const char *at = (const char *)sample;
    const bool ok = f->swap ? (f->memberHeaders ? writeSample<true, true>(&c, f, at, userContext)
                                                : writeSample<true, false>(&c, f, at, userContext))
                            : (f->memberHeaders ? writeSample<false, true>(&c, f, at, userContext)
                                                : writeSample<false, false>(&c, f, at, userContext));
    if (!ok) return false;
    s->cursor = c.at;
    return true;
}

bool fusedRead(ORXCdrStream *s, void *sample, const ORXXCdrProgram *program, void *userContext) noexcept
{
    return readWhole(s, sample, program, userContext);
}

} // namespace zeph::xcdr::detail
