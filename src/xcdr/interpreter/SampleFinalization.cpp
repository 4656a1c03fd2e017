/* Sample finalisation: running an allocated-members program over a sample
 * to release what its members hold.
 *
 * Every block freed here has its pointer set to null at once, and every
 * sequence is emptied through its type's callbacks, so that a sample
 * finalised twice, or finalised after a failed initialisation or copy,
 * releases nothing twice.
 *
 * Sequences under the plain binding: the interpreter releases the storage
 * of the elements it can see (up to the sequence's length), then asks the
 * binding to empty the sequence (setSequenceLength to 0) and to release it
 * (finalizeMember with release flag 1), which frees the buffer and whatever
 * the binding keeps beyond the length.
 */
#include <string.h>

#include "xcdr/infrastructure/Log_impl.h"
#include "xcdr/interpreter/Interpreter.h"
#include "xcdr/interpreter/Interpreter_impl.h"
#include "xcdr/interpreter/SampleProgram.h"
#include "xcdr/interpreter/SampleProgram_impl.h"

namespace zeph::xcdr::detail {

namespace {

// Walks a program's instructions over one sample and gives back the memory its members own. The
// exported function checks its arguments and calls finalizeElement, which picks the instruction
// range and hands each instruction to finInstruction; that chooses a handler by opcode. Handlers
// for complex members and sequences go back into finalizeElement through finalizeNested, so the
// recursion follows the nesting of the type. The interpreter state is shared by all levels: the
// binding kind and the sequence access kind change on the way down and must be put back on the way
// up. The first failure ends the run and is reported again by each enclosing level.
const char *const FIN_METHOD = "ORXXCdrSampleInterpreter_finalizeSample";

// The fixed context of one program run over one sample. It is passed by const reference, but the
// state behind the pointer stays writable and is the same object in nested runs.
struct FinRun {
    char *sample;
    const ORXCdrTypeCode *tc;
    const ORXXCdrProgram *p;
    // When true, only what optional members hold is released; other members are merely searched
    // for optional members nested inside them.
    bool optionalOnly;
    ORXXCdrSampleInterpreterState *state;
};

// Returns false so that a handler can report and leave in one statement.
bool finFailure(const FinRun &r, const ORXXCdrInstruction *in, int32_t line) noexcept
{
    reportMember(ORX_XCDR_LOG_MSG_FINALIZE_FAILURE_ss, r.tc, in, FIN_METHOD, line);
    return false;
}

/* Calls the type's finalizeMember; false when it has none. */
bool callFinalizeMember(const ORXCdrTypeCode *type, void *sample, uint32_t offset, const ORXCdrTypeCodeMember *member,
                        uint8_t release, const ORXXCdrSampleInterpreterState *state) noexcept
{
    const ORXXCdrSampleAccessInfo *sai = saiOf(type);
    // False tells the caller to release the storage itself. True only says that the callback ran,
    // since its outcome is not examined.
    if (sai == nullptr || sai->finalizeMember == nullptr) return false;
    sai->finalizeMember(sample, offset, member, release, state->userData);
    return true;
}

// Takes optionalOnly as an argument instead of using r.optionalOnly, because an optional member
// met in an optional-only run has to be finalised completely, with everything below it.
bool finalizeNested(const FinRun &r, const ORXXCdrInstruction *in, char *element, bool optionalOnly) noexcept
{
    const ORXXCdrProgram *nested = in->u.sample.sampleProgram;
    if (nested == nullptr) return finFailure(r, in, __LINE__);
    // finalizeElement sets the binding kind for the nested type. The old value is restored before
    // the result is looked at, so the outer program continues with its own binding on either
    // outcome.
    const uint8_t savedBinding = r.state->bindingKind;
    // No discriminator value is handed down: a value given by the caller belongs to the outermost
    // union, and a nested one has to consult its own stored discriminator.
    const bool ok = finalizeElement(element, nested->typeCode, nested, nullptr, optionalOnly, r.state);
    r.state->bindingKind = savedBinding;
    return ok || finFailure(r, in, __LINE__);
}

// The type callbacks take a base address and an offset, while placeOf yields an address. A place
// 24 bytes past the start of the sample gives 24.
uint32_t offsetIn(const FinRun &r, const ORXXCdrInstruction *in) noexcept
{
    return (uint32_t)(placeOf(in, r.sample, r.state) - r.sample);
}

// Works in two steps: first the nested program runs over the elements, then the storage holding
// them is released. The order matters because the elements are reached through that storage.
bool finComplex(const FinRun &r, const ORXXCdrInstruction *in, bool release) noexcept
{
    const ORXXCdrProgram *nested = in->u.sample.sampleProgram;
    const bool array = in->opcode == ORX_XCDR_OP_ALLOCATED_ARRAY;
    char *place = placeOf(in, r.sample, r.state);
    ORXCdrTypeCodeMember substitute;
    // Without release the walk is worthwhile only if the nested program has optional members
    // somewhere; otherwise nothing below could be released.
    if (release || (nested != nullptr && nested->hasOptionalMembers)) {
        if (in->accessKind == ORX_XCDR_ACCESS_KIND_EXTERNAL) {
            for (uint32_t k = 0; k < in->elementCount; ++k) {
                char *e = externalElement(r.p, in, place, k);
                if (e == nullptr) continue;
                // Passing !release turns a releasing visit into a full nested run. In an
                // optional-only run, an optional member has release true, so its elements are
                // finalised with optionalOnly false.
                if (!finalizeNested(r, in, e, !release)) return false;
                // The block is freed only when the sample holds the pointer itself. With a
                // resolver there is no pointer slot here to clear, so the element's contents are
                // finalised but its memory is left alone.
                if (release && r.p->memberPointerResolver == nullptr) {
                    freeBlock(e, ORX_OSAPI_ALLOC_KIND_STRUCTURE);
                    storePointer(place + (size_t)k * strideOf(r.p), nullptr);
                }
            }
            return true;
        }
        char *storage;
        // Members reached through callbacks have no address that can be computed here, so the
        // binding is asked for the buffer. A result marked null leaves storage null and the loop
        // below is skipped.
        if (in->viaSequenceCallbacks) {
            const ORXXCdrSampleAccessInfo *sai = saiOf(in->memberType);
            ORXXCdrSequenceBufferResult result;
            memset(&result, 0, sizeof(result));
            uint32_t length = 0;
            sai->getSequenceBuffer(&result, r.sample, &length, offsetIn(r, in), 0, in->memberType,
                                   callbackMember(in, r.state, &substitute), 0, r.state->userData);
            storage = result.isNull ? nullptr : (char *)result.data.buffer;
        } else if (in->accessKind == ORX_XCDR_ACCESS_KIND_OPTIONAL) {
            storage = loadPointer(place);
        } else {
            storage = place;
        }
        char *element = storage;
        for (uint32_t k = 0; storage != nullptr && k < in->elementCount; ++k) {
            // The step is taken before each element but the first, so three elements need two
            // steps and the pointer is never moved past the last one.
            if (k > 0) {
                element = array ? nextArrayElement(element, in, r.state)
                                : nextElement(element, in->memberType, nested, r.state);
            }
            if (!finalizeNested(r, in, element, !release)) return false;
        }
    }
    // In an optional-only run a member that is not optional keeps its storage; only its nested
    // optional members were released above.
    if (!release) return true;
    // The type's own finalizeMember has priority. The block is freed by hand only when the type
    // offers no such callback, otherwise it would be released twice.
    if (callFinalizeMember(in->memberType, r.sample, offsetIn(r, in), callbackMember(in, r.state, &substitute), 1,
                           r.state)) {
        return true;
    }
    // Only an optional member held by a plain pointer has a block of its own. In-place storage is
    // part of the sample and must not be freed.
    if (in->accessKind == ORX_XCDR_ACCESS_KIND_OPTIONAL && !in->viaSequenceCallbacks) {
        freeBlock(loadPointer(place), ORX_OSAPI_ALLOC_KIND_STRUCTURE);
        storePointer(place, nullptr);
    }
    return true;
}

/* Releases the string in one slot: through the string type's
 * finalizeMember, or as a heap block. */
void releaseString(const FinRun &r, const ORXXCdrInstruction *in, char *slot) noexcept
{
    ORXCdrTypeCodeMember substitute;
    // The slot itself is passed as the base with offset 0, because the string may be one element
    // of an array or lie in a separate holder block, where the member's offset would not lead to
    // it.
    if (!callFinalizeMember(stringTypeOf(in), slot, 0, callbackMember(in, r.state, &substitute), 1, r.state)) {
        releaseStringSlot(slot, in->u.string.charSize);
    }
}

// Three layouts are handled: external elements each have a holder block containing the string
// pointer, an optional member has one block with all its pointers, and other strings have their
// slots in the sample.
bool finString(const FinRun &r, const ORXXCdrInstruction *in) noexcept
{
    char *place = placeOf(in, r.sample, r.state);
    if (in->accessKind == ORX_XCDR_ACCESS_KIND_EXTERNAL) {
        for (uint32_t k = 0; k < in->elementCount; ++k) {
            char *holder = externalElement(r.p, in, place, k);
            if (holder == nullptr) continue;
            // The text goes before the holder, since the only pointer to the text is inside the
            // holder.
            releaseString(r, in, holder);
            if (r.p->memberPointerResolver == nullptr) {
                freeBlock(holder, ORX_OSAPI_ALLOC_KIND_STRUCTURE);
                storePointer(place + (size_t)k * strideOf(r.p), nullptr);
            }
        }
        return true;
    }
    if (in->accessKind == ORX_XCDR_ACCESS_KIND_OPTIONAL) {
        char *holder = loadPointer(place);
        if (holder == nullptr) return true;
        // The block of an optional member is a packed row of 8-byte pointers, as initString lays
        // it out: three strings sit at offsets 0, 8 and 16.
        for (uint32_t k = 0; k < in->elementCount; ++k) releaseString(r, in, holder + 8u * k);
        freeBlock(holder, ORX_OSAPI_ALLOC_KIND_STRUCTURE);
        storePointer(place, nullptr);
        return true;
    }
    const uint32_t stride = stringStride(in);
    for (uint32_t k = 0; k < in->elementCount; ++k) releaseString(r, in, place + (size_t)k * stride);
    return true;
}

// A primitive owns nothing itself, so there is work only where it lies behind a pointer. No path
// here fails.
bool finPrimitive(const FinRun &r, const ORXXCdrInstruction *in) noexcept
{
    char *place = placeOf(in, r.sample, r.state);
    if (in->accessKind == ORX_XCDR_ACCESS_KIND_OPTIONAL) {
        ORXCdrTypeCodeMember substitute;
        // All elements of an optional primitive share one block, so a single release covers an
        // array too.
        if (!callFinalizeMember(in->memberType, r.sample, offsetIn(r, in), callbackMember(in, r.state, &substitute), 1,
                                r.state)) {
            freeBlock(loadPointer(place), ORX_OSAPI_ALLOC_KIND_STRUCTURE);
            storePointer(place, nullptr);
        }
        return true;
    }
    // External primitives have one block for each element, hence one free and one cleared slot per
    // element. Blocks found through a resolver are left as they are.
    if (in->accessKind == ORX_XCDR_ACCESS_KIND_EXTERNAL && r.p->memberPointerResolver == nullptr) {
        for (uint32_t k = 0; k < in->elementCount; ++k) {
            char *slot = place + (size_t)k * strideOf(r.p);
            freeBlock(loadPointer(slot), ORX_OSAPI_ALLOC_KIND_STRUCTURE);
            storePointer(slot, nullptr);
        }
    }
    return true;
}

// Handles a member whose type is a sequence with a program of its own: each record is a whole
// sequence, and the nested program's sequence instruction empties it.
bool finSequenceMember(const FinRun &r, const ORXXCdrInstruction *in, bool release) noexcept
{
    const uint8_t saved = r.state->sequenceAccessKind;
    // The nested instruction cannot see how this member is held, so the access kind is passed
    // through the state. finInstruction and releaseSequence read it there.
    r.state->sequenceAccessKind = in->accessKind;
    char *place = placeOf(in, r.sample, r.state);
    const uint32_t recordSize = typeSizeAt(in->memberType, nullptr, r.state);
    bool ok = true;
    // The loop ends through ok instead of returning, so that the saved access kind is restored
    // after a failure as well.
    for (uint32_t k = 0; ok && k < in->elementCount; ++k) {
        char *record;
        if (in->accessKind == ORX_XCDR_ACCESS_KIND_EXTERNAL) {
            record = externalElement(r.p, in, place, k);
            if (record == nullptr) continue;
        } else {
            record = place + (size_t)k * recordSize;
        }
        // r.optionalOnly is passed unchanged here, unlike in finComplex. If the member is
        // optional, the nested finInstruction still computes release as true, because it finds the
        // optional access kind in the state.
        ok = finalizeNested(r, in, record, r.optionalOnly);
        // The record is freed only after its sequence was emptied successfully; freeing it earlier
        // would lose the sequence's buffer.
        if (ok && release && in->accessKind == ORX_XCDR_ACCESS_KIND_EXTERNAL && r.p->memberPointerResolver == nullptr) {
            freeBlock(record, ORX_OSAPI_ALLOC_KIND_STRUCTURE);
            storePointer(place + (size_t)k * strideOf(r.p), nullptr);
        }
    }
    r.state->sequenceAccessKind = saved;
    return ok;
}

/* The element buffer and length of the sequence at the instruction's
 * place; false when the binding reports it absent. */
bool sequenceContents(const FinRun &r, const ORXXCdrInstruction *in, char **buffer, uint32_t *length,
                      bool *pointers) noexcept
{
    const ORXXCdrSampleAccessInfo *sai = saiOf(in->memberType);
    *buffer = nullptr;
    *length = 0;
    *pointers = false;
    // A type without this callback counts as present but empty: the caller visits no elements and
    // still goes on to the release step.
    if (sai == nullptr || sai->getSequenceBuffer == nullptr) return true;
    ORXXCdrSequenceBufferResult result;
    memset(&result, 0, sizeof(result));
    ORXCdrTypeCodeMember substitute;
    sai->getSequenceBuffer(&result, r.sample, length, offsetIn(r, in), 0, in->memberType,
                           callbackMember(in, r.state, &substitute), 0, r.state->userData);
    // Callers treat an absent sequence as success and leave without releasing anything.
    if (result.isNull) return false;
    *buffer = (char *)result.data.buffer;
    *pointers = result.elementsArePointers != 0;
    // Forcing the length to zero with a null buffer lets the callers loop over the length without
    // testing the buffer.
    if (*buffer == nullptr) *length = 0;
    return true;
}

/* Empties the sequence (plain binding) and releases it through the
 * binding. */
bool releaseSequence(const FinRun &r, const ORXXCdrInstruction *in) noexcept
{
    const ORXXCdrSampleAccessInfo *sai = saiOf(in->memberType);
    ORXCdrTypeCodeMember substitute;
    const ORXCdrTypeCodeMember *member = callbackMember(in, r.state, &substitute);
    // Under a fixed-layout binding the length is not touched and finalizeMember alone does the
    // release.
    if (!isFixedLayout(r.state->bindingKind) && sai != nullptr && sai->setSequenceLength != nullptr) {
        ORXXCdrSequenceBufferResult result;
        memset(&result, 0, sizeof(result));
        uint8_t failed = 0;
        // The same test as in initSequenceForm, so an optional sequence is described to the
        // binding in the same way when it is created and when it is emptied.
        const bool o = r.state->sequenceAccessKind == ORX_XCDR_ACCESS_KIND_OPTIONAL && sai->typeSizes[0] != 0;
        sai->setSequenceLength(&result, &failed, r.sample, 0, offsetIn(r, in), in->memberType, member, o ? 1 : 0, 1, 0,
                               r.state->userData);
        if (failed) return finFailure(r, in, __LINE__);
    }
    (void)callFinalizeMember(in->memberType, r.sample, offsetIn(r, in), member, 1, r.state);
    // A type without finalizeMember is no error here, which is why the result of the call above is
    // discarded.
    return true;
}

bool finComplexSeq(const FinRun &r, const ORXXCdrInstruction *in, bool release) noexcept
{
    const ORXXCdrProgram *nested = in->u.sample.sampleProgram;
    // In an optional-only run, elements without optional members need no visit, which saves
    // walking the whole sequence.
    if (!release && (nested == nullptr || !nested->hasOptionalMembers)) return true;
    char *buffer;
    uint32_t length;
    bool pointers;
    if (!sequenceContents(r, in, &buffer, &length, &pointers)) return true;
    const uint32_t elementSize = zeph::xcdr::detail::typeSizeOf(in->elementType);
    for (uint32_t i = 0; i < length; ++i) {
        // The buffer holds either 8-byte pointers or the elements themselves. With 24-byte
        // elements, element 2 is found through the pointer at offset 16 or directly at offset 48.
        char *element = pointers ? loadPointer(buffer + 8u * i) : buffer + (size_t)i * elementSize;
        if (element == nullptr) continue;
        if (!finalizeNested(r, in, element, !release)) return false;
    }
    // In an optional-only run the sequence keeps its buffer and length, and only the optional
    // members inside its elements are gone.
    return !release || releaseSequence(r, in);
}

bool finStringSeq(const FinRun &r, const ORXXCdrInstruction *in) noexcept
{
    char *buffer;
    uint32_t length;
    bool pointers;
    if (!sequenceContents(r, in, &buffer, &length, &pointers)) return true;
    const uint32_t stride = stringStride(in);
    for (uint32_t i = 0; i < length; ++i) {
        char *slot = pointers ? loadPointer(buffer + 8u * i) : buffer + (size_t)i * stride;
        // Each text is released while the buffer still exists, because releaseSequence may free
        // the buffer that holds the pointers to them.
        if (slot != nullptr) releaseString(r, in, slot);
    }
    return releaseSequence(r, in);
}

bool finInstruction(const FinRun &r, const ORXXCdrInstruction *in) noexcept
{
    // Storage is released in a full run, for an optional member, or inside a sequence that is
    // itself held as an optional member.
    const bool release = !r.optionalOnly || in->accessKind == ORX_XCDR_ACCESS_KIND_OPTIONAL ||
                         r.state->sequenceAccessKind == ORX_XCDR_ACCESS_KIND_OPTIONAL;
    switch (in->opcode) {
    case ORX_XCDR_OP_ALLOCATED_COMPLEX:
    case ORX_XCDR_OP_ALLOCATED_ARRAY: return finComplex(r, in, release);
    case ORX_XCDR_OP_ALLOCATED_STRING:
    case ORX_XCDR_OP_ALLOCATED_WSTRING: return !release || finString(r, in);
    case ORX_XCDR_OP_ALLOCATED_PRIMITIVE: return !release || finPrimitive(r, in);
    // Runs even when release is false, since the elements of the sequence may contain optional
    // members.
    case ORX_XCDR_OP_ALLOCATED_SEQ: return finSequenceMember(r, in, release);
    case ORX_XCDR_OP_ALLOCATED_COMPLEX_SEQ: return finComplexSeq(r, in, release);
    case ORX_XCDR_OP_ALLOCATED_WSTRING_SEQ:
    case ORX_XCDR_OP_ALLOCATED_STRING_SEQ: return !release || finStringSeq(r, in);
    // The elements own nothing, so none is visited. The contents are requested only to learn
    // whether the sequence is present; buffer and length are not used.
    case ORX_XCDR_OP_ALLOCATED_PRIMITIVE_SEQ: {
        if (!release) return true;
        ORXCdrTypeCodeMember substitute;
        char *buffer;
        uint32_t length;
        bool pointers;
        if (!sequenceContents(r, in, &buffer, &length, &pointers)) return true;
        (void)callFinalizeMember(in->memberType, r.sample, offsetIn(r, in), callbackMember(in, r.state, &substitute), 1,
                                 r.state);
        return true;
    }
    // An unknown opcode fails the run, so a program made for another purpose is not silently
    // accepted.
    default: return finFailure(r, in, __LINE__);
    }
}

} // namespace

/* The instructions of a program that run over a sample: a union's selected
 * member (fixed-layout bindings) or every member (plain binding). */
bool sampleInstructionRange(const ORXXCdrProgram *program, const void *sample, const int32_t *discriminatorValue,
                            bool allMembersOfPlainUnion, ORXXCdrSampleInterpreterState *state, uint32_t *first,
                            uint32_t *end) noexcept
{
    // A program without an instruction array gets an empty range, which callers run through
    // successfully.
    const uint32_t count = program->instructions != nullptr ? program->instructionCount : 0u;
    *first = 0;
    *end = count;
    if (kindOf(program->typeCode) != ORX_CDR_TK_UNION || count == 0) return true;
    // Under the plain binding initialisation runs over every member of a union, so any of them may
    // own storage, not just the selected one. The range starts at 1 because instruction 0 is the
    // discriminator.
    if (allMembersOfPlainUnion && !isFixedLayout(state->bindingKind)) {
        *first = 1;
        return true;
    }
    uint32_t selected = count;
    if (!ORXXCdrSampleInterpreter_selectUnionMember(&selected, program, sample, discriminatorValue, state)) {
        return false;
    }
    *first = selected;
    *end = selected < count ? selected + 1u : selected;
    // With 5 instructions, a selected index of 3 gives the range 3 to 4, end excluded. If no
    // member is selected the index is 5 and the range is empty, which is still a success.
    return true;
}

// The common entry for the outermost sample and for every nested element. On failure the
// instructions that follow are not run, so their members keep their storage.
bool finalizeElement(char *sample, const ORXCdrTypeCode *tc, const ORXXCdrProgram *program,
                     const int32_t *discriminatorValue, bool optionalMembersOnly,
                     ORXXCdrSampleInterpreterState *state) noexcept
{
    FinRun r;
    r.sample = sample;
    r.tc = tc != nullptr ? tc : program->typeCode;
    r.p = program;
    r.optionalOnly = optionalMembersOnly;
    r.state = state;
    // Has to come before the range is computed, because the choice between one union member and
    // all of them depends on the binding kind in the state.
    takeBinding(r.tc, state);
    uint32_t first;
    uint32_t end;
    if (!sampleInstructionRange(program, sample, discriminatorValue, true, state, &first, &end)) {
        return finFailure(r, program->instructions, __LINE__);
    }
    for (uint32_t i = first; i < end; ++i) {
        if (!finInstruction(r, &program->instructions[i])) return false;
    }
    return true;
}

} // namespace zeph::xcdr::detail

extern "C" {

uint8_t ORXXCdrSampleInterpreter_finalizeSample(void *sample, const struct ORXCdrTypeCode *typeCode,
                                                const struct ORXXCdrProgram *program, const int32_t *discriminatorValue,
                                                const uint8_t *optionalMembersOnly,
                                                struct ORXXCdrSampleInterpreterState *state) noexcept
{
    if (sample == nullptr || program == nullptr || state == nullptr) {
        zeph::xcdr::detail::logError1s(__FILE__, __LINE__, zeph::xcdr::detail::FIN_METHOD,
                                       ORX_XCDR_LOG_MSG_BAD_PARAM_FAILURE_s,
                                       sample == nullptr    ? "sample"
                                       : program == nullptr ? "program"
                                                            : "state");
        return 0;
    }
    // A null pointer means a full finalisation, the same as a pointer to 0.
    const bool optionalOnly = optionalMembersOnly != nullptr && *optionalMembersOnly != 0;
    return zeph::xcdr::detail::finalizeElement((char *)sample, typeCode, program, discriminatorValue, optionalOnly,
                                               state)
               ? 1
               : 0;
}

} // extern "C"
