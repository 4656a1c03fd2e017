/* The pieces both directions of a fused run share (FusedProgramWrite.cpp,
 * FusedProgramRead.cpp): the cursor over the stream's window and its room
 * checks, the copies of runs, values and strings, the moves of a block's
 * values, and the stream's byte order for a top run. In line, for the
 * runs' steps. */
#ifndef xcdr_interpreter_FusedRun_impl_h
#define xcdr_interpreter_FusedRun_impl_h

#include "xcdr/interpreter/FusedProgram_impl.h"
#include "xcdr/interpreter/FusedSteps_impl.h"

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

namespace zeph::xcdr::detail {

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
inline void copySwapped(char *to, const char *from, uint32_t bytes, uint32_t size) noexcept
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

/* The step kinds, as a count. */
constexpr size_t KIND_COUNT = FUSED_RUN64_STRING + 1u;

} // namespace zeph::xcdr::detail

#endif /* xcdr_interpreter_FusedRun_impl_h */
