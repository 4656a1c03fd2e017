/* Writing a sample by its fused program: the steps of writing, whole
 * samples in their frames, the leaf top runs and writeTopPair, the
 * program's topWrite and the entry points fusedSerialize and fusedWrite;
 * with what building takes from the writing side (FusedSteps_impl.h). The
 * program is read-only here (FusedProgramBuild.cpp builds it). */
#include "xcdr/interpreter/FusedProgram_impl.h"

#include <string.h>

#include <array>
#include <type_traits>
#include <utility>

#include "xcdr/interpreter/FusedRun_impl.h"
#include "xcdr/interpreter/FusedSteps_impl.h"
#include "xcdr/interpreter/Interpreter_impl.h"
#include "xcdr/stream/MemberHeader.h"
#include "xcdr/stream/Stream.h"

using namespace zeph::xcdr::detail;

namespace {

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
    *nextInt = nullptr;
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
    if (!Headers || nextInt == nullptr) return;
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
    if (*chars == nullptr) return false;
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
        (elements == nullptr && length != 0)) {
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
        (elements == nullptr && length != 0)) {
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
    if (dheader == nullptr) return;
    uint32_t v = (uint32_t)(c.at - dheader) - 4u;
    if (Swap) v = __builtin_bswap32(v);
    memcpy(dheader, &v, 4);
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
    char *dheader = nullptr;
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
    char *dheader = nullptr;
    if (Form != FUSED_PLAIN) {
        if (!reserveWithHeader<Checked>(c, f->headerWord, 4, 4)) return false;
        dheader = c.at;
        c.at += 4;
    } else if (!reserveWithHeader<Checked>(c, f->headerWord, 1, 0)) {
        return false;
    }
    if (!writeSteps<Swap, Form == FUSED_MEMBERS, Checked>(c, step, sample, nullptr)) return false;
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
        Cursor c{at, nullptr, stream->alignmentOrigin, nullptr};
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
    const char *chars = nullptr;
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
    return pair != nullptr ? pair : writeTopLeaf;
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

/* The top runs of each byte order (the host's, then swapped) and frame,
 * indexed by FusedForm. */
const ORXXCdrProgramTopWrite TOP_WRITES[2][3] = {
    {writeTopAt<false, FUSED_PLAIN>, writeTopAt<false, FUSED_DELIMITED>, writeTopAt<false, FUSED_MEMBERS>},
    {writeTopAt<true, FUSED_PLAIN>, writeTopAt<true, FUSED_DELIMITED>, writeTopAt<true, FUSED_MEMBERS>}};

} // namespace

namespace zeph::xcdr::detail {

/* ---- What building takes from writing (FusedSteps_impl.h) ---------------------------- */

bool fusedServedByLeaf(const ORXXCdrFusedProgram *f) noexcept { return servedByLeaf(f); }

ORXXCdrFusedLeafWrite fusedLeafWriteOf(uint8_t kind) noexcept { return LEAF_WRITES[kind]; }

ORXXCdrProgramTopLeaf fusedTopLeafOf(const ORXXCdrFusedProgram *f) noexcept { return topLeafOf(f); }

ORXXCdrProgramTopWrite fusedTopWriteOf(const ORXXCdrFusedProgram *f) noexcept
{
    return f->leaf ? leafTopWrite(f) : TOP_WRITES[f->swap][f->form];
}

bool fusedSerialize(ORXCdrStream *s, const void *sample, const ORXXCdrProgram *program,
                    ORXXCdrProgramContext *ctx) noexcept
{
    if (program->fused == nullptr || ctx->inlineBase) return false;
    ctx->roomFailureOnly = 1;
    return fusedWrite(s, sample, program, ctx->userContext);
}

bool fusedWrite(ORXCdrStream *s, const void *sample, const ORXXCdrProgram *program, void *userContext) noexcept
{
    const ORXXCdrFusedProgram *f = program->fused;
    if (f == nullptr || (s->needByteSwap != 0) != (f->swap != 0)) return false;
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

} // namespace zeph::xcdr::detail
