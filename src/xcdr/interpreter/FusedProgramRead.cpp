/* Reading a sample by its fused program: the steps of reading, members
 * found by id, whole samples in their frames, the leaf top runs and
 * readTopPair, the program's topRead and the entry points fusedReadTop,
 * fusedDeserialize and fusedRead. The program is read-only here
 * (FusedProgramBuild.cpp builds it). */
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
    if (!stringStorage(p, step.in, slot, n, step.in->member, &ctx, &t) || t.elementAccess) return nullptr;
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
        if (current != nullptr) return current;
    }
    if constexpr (Leaf) {
        return nullptr;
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
    if (buffer == nullptr) return false;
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
    if (!sequenceToRead<Leaf>(step, sample, length, userContext, elements) || (*elements == nullptr && length != 0)) {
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
        if (inWindow(c) && readSample<Swap, Form>(&c, program->fused, program, (char *)sample, nullptr)) {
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
    if (!sizeSequence<false, Padded, true>(c, step, sample, nullptr, &elements, &bytes)) return false;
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
        return readString<false, Kind == FUSED_STRING_AT4, true>(c, step, nullptr, sample, nullptr);
    } else if constexpr (isRunString(Kind)) {
        return readRunString<Kind, false, true>(c, step, nullptr, sample, nullptr);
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
    ORXXCdrProgramTopRead pair = nullptr;
    if (f->stepCount == 1) {
        pair = READ_PAIRS[0][step[0].kind];
    } else if (f->stepCount == 2 && (step[1].kind == FUSED_SEQUENCE || step[1].kind == FUSED_SEQUENCE_PADDED)) {
        pair = READ_PAIRS[step[1].kind == FUSED_SEQUENCE ? 1 : 2][step[0].kind];
    }
    return pair != nullptr ? pair : readTopLeaf;
}

/* The top runs of each byte order (the host's, then swapped) and frame,
 * indexed by FusedForm. */
const ORXXCdrProgramTopRead TOP_READS[2][3] = {
    {readTopAt<false, FUSED_PLAIN>, readTopAt<false, FUSED_DELIMITED>, readTopAt<false, FUSED_MEMBERS>},
    {readTopAt<true, FUSED_PLAIN>, readTopAt<true, FUSED_DELIMITED>, readTopAt<true, FUSED_MEMBERS>}};

/* fusedRead's run. */
[[gnu::always_inline]] inline bool readWhole(ORXCdrStream *s, void *sample, const ORXXCdrProgram *program,
                                             void *userContext) noexcept
{
    const ORXXCdrFusedProgram *f = program->fused;
    if (f == nullptr || (s->needByteSwap != 0) != (f->swap != 0)) return false;
    Cursor c = cursorOf(s);
    if (!inWindow(c)) return false;
    return f->swap ? readSampleForm<true>(s, &c, f, program, (char *)sample, userContext)
                   : readSampleForm<false>(s, &c, f, program, (char *)sample, userContext);
}

} // namespace

namespace zeph::xcdr::detail {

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

bool fusedDeserialize(ORXCdrStream *s, void *sample, const ORXXCdrProgram *program, ORXXCdrProgramContext *ctx) noexcept
{
    if (program->fused == nullptr || ctx->inlineBase || ctx->injectedMemberIndex != nullptr ||
        ctx->depth >= ORX_XCDR_MAX_DATA_DEPTH) {
        return false;
    }
    ctx->roomFailureOnly = 1;
    return fusedRead(s, sample, program, ctx->userContext);
}

bool fusedRead(ORXCdrStream *s, void *sample, const ORXXCdrProgram *program, void *userContext) noexcept
{
    return readWhole(s, sample, program, userContext);
}

} // namespace zeph::xcdr::detail
