/* Building a fused program (fusedProgramBuild): whether a program
 * qualifies, its steps and block pieces, the member-id table of a mutable
 * type's deserialize program, and the entry points it gets. The fused record
 * is built here right after the program's instructions and indexes, and
 * freed with them (fusedProgramRelease); running it is FusedProgramWrite.cpp's and FusedProgramRead.cpp's. */
#include "xcdr/interpreter/FusedProgram_impl.h"

#include <string.h>

#include "osapi/memory/Heap.h"
#include "xcdr/interpreter/FusedSteps_impl.h"
#include "xcdr/interpreter/Interpreter_impl.h"
#include "xcdr/stream/MemberHeader.h"
#include "xcdr/stream/Stream.h"

/* Records: ORXXCdrFusedProgram belongs to one program (program->fused),
 * is built by fusedProgramBuild right after the program's instructions and
 * indexes, and is freed with them. It holds the steps, the pieces of the
 * block steps and, for a mutable type's deserialize program, the step of
 * each member id. Like the program it is read-only once built, so any
 * number of threads may run it at once; a run keeps its state on the stack. */

/* Layout of a block: the block's first byte is aligned to the alignment of
 * its first piece, and a piece joins the open block only when its own
 * alignment divides that one, so the padding in front of every piece is the
 * same for every sample and is worked out here once. Values that follow
 * each other both in the sample and on the wire (and are swapped alike)
 * are one piece, copied at once. Constant words (an
 * EMHEADER, the NEXTINT of a member of fixed size) are stored already in
 * the program's byte order, and a block that holds constants or padding
 * has an image of them: it is written as one copy of its image, then one
 * copy per value. */

/* Single 4- and 8-byte values of a block are moved in loops of their own,
 * without a size test per value. A string right after a block that ends
 * 4-aligned wherever it lies, and every string of a member found by id
 * (whose window starts at the member), has a step kind of its own that
 * neither works out nor writes padding in front of its length word; when
 * the block before it is one run of 4 to 64 bytes in the host's order and
 * the string carries no member header, the two are one step, their room
 * (on reading, the run and the length word) checked as one; such a step
 * has a kind for each size class of its run, so that the run's copy is
 * chosen by the step's dispatch rather than by a size test. */

/* What qualifies: a struct (no base type, no union) with no optional or
 * external member and no member whose values are checked (enumerations,
 * ranges) or reached through element callbacks; every member a primitive
 * run, one narrow string, or one sequence of primitives without a
 * collection DHEADER; XCDR1 only for final and appendable types. Anything
 * else keeps the program as it is. */

using namespace zeph::xcdr::detail;

namespace {

const uint32_t NO_BLOCK = 0xffffffffu;

/* ---- Building ----------------------------------------------------------------- */

struct Building {
    const ORXXCdrProgram *p;
    ORXXCdrFusedProgram *f;
    bool serialize;
    bool isMutable;
    /* Step of the block pieces are added to, or NO_BLOCK. */
    uint32_t openBlock;
    /* Capacities of the arrays. */
    uint32_t stepCapacity;
    uint32_t pieceCapacity;
    /* Step made for each instruction (deserialize by member id). */
    uint32_t *stepOfInstruction;
};

inline uint32_t toProgramOrder(const Building &b, uint32_t word) noexcept
{
    return b.f->swap ? __builtin_bswap32(word) : word;
}

/* Binding callbacks that make a value's type something other than plain
 * memory, as the fast path judges them. */
bool plainTypes(const ORXXCdrInstruction *in) noexcept
{
    const ORXCdrTypeCode *types[2] = {in->memberType, in->elementType};
    for (const ORXCdrTypeCode *t : types) {
        const ORXXCdrSampleAccessInfo *sai = t != nullptr ? t->sampleAccessInfo : nullptr;
        if (sai == nullptr) continue;
        const bool isSequence = ORXXCdrTypeCode_kindOf(t) == ORX_CDR_TK_SEQUENCE;
        if (sai->setSequenceElement != nullptr ||
            (!isSequence && sai->getSequenceBuffer != nullptr && !sai->callbacksForPointersOnly)) {
            return false;
        }
    }
    return true;
}

ORXXCdrFusedStep *newStep(Building &b, uint8_t kind, const ORXXCdrInstruction *in) noexcept
{
    if (b.f->stepCount >= b.stepCapacity) return nullptr;
    ORXXCdrFusedStep *step = &stepsOf(b.f)[b.f->stepCount++];
    memset(step, 0, sizeof(*step));
    step->kind = kind;
    step->in = in;
    step->firstPiece = b.f->pieceCount;
    return step;
}

/* Adds a piece of the given alignment to the open block, or opens a new
 * block when there is none, when the piece needs more alignment than the
 * block's start gives, or when newBlock asks for one. */
ORXXCdrFusedPiece *addPiece(Building &b, uint32_t alignment, uint32_t bytes, bool newBlock,
                            const ORXXCdrInstruction *in) noexcept
{
    if (alignment == 0) alignment = 1;
    ORXXCdrFusedStep *block = b.openBlock == NO_BLOCK || newBlock ? nullptr : &stepsOf(b.f)[b.openBlock];
    if (block != nullptr && alignment > block->alignment) block = nullptr;
    if (block == nullptr) {
        block = newStep(b, FUSED_BLOCK, in);
        if (block == nullptr) return nullptr;
        block->alignment = (uint8_t)alignment;
        b.openBlock = b.f->stepCount - 1;
    }
    if (b.f->pieceCount >= b.pieceCapacity) return nullptr;
    const uint64_t at = ((uint64_t)block->bytes + alignment - 1u) & ~(uint64_t)(alignment - 1u);
    if (at + bytes > 0x7fffffffu) return nullptr;
    ORXXCdrFusedPiece *piece = &b.f->pieces[b.f->pieceCount++];
    memset(piece, 0, sizeof(*piece));
    piece->wireOffset = (uint32_t)at;
    piece->bytes = bytes;
    block->bytes = (uint32_t)at + bytes;
    block->pieceCount++;
    return piece;
}

bool addConstant(Building &b, uint32_t word, bool newBlock, const ORXXCdrInstruction *in) noexcept
{
    ORXXCdrFusedPiece *piece = addPiece(b, 4, 4, newBlock, in);
    if (piece == nullptr) return false;
    piece->constant = 1;
    piece->word = toProgramOrder(b, word);
    return true;
}

/* The EMHEADER word of the member whose header instruction is given. */
uint32_t headerWordOf(const ORXXCdrProgram *p, const ORXXCdrInstruction *header,
                      const ORXXCdrInstruction *value) noexcept
{
    const ORXCdrTypeCodeMember *m = value->member;
    const bool mu = (m != nullptr && m->annotations.mustUnderstand != 0) ||
                    ((p->complianceMask & ORX_XCDR_COMPLIANCE_KEY_MUST_UNDERSTAND) != 0 &&
                     (m == nullptr || (m->flags & ORX_CDR_MEMBER_FLAG_KEY) != 0));
    const uint32_t id = m != nullptr ? m->id : 0u;
    return id | ((uint32_t)header->u.memberHeader.lengthCode << ORX_XCDR_EMHEADER_LC_SHIFT) |
           (mu ? ORX_XCDR_EMHEADER_MUST_UNDERSTAND : 0u);
}

/* A primitive run held in place with nothing to check per value. */
bool addPrimitive(Building &b, const ORXXCdrInstruction *in, const ORXXCdrInstruction *header) noexcept
{
    const ORXXCdrPrimitiveInstructionPart &prim = in->u.primitive;
    if (in->accessKind != ORX_XCDR_ACCESS_KIND_INLINE || prim.rangeCheck || prim.enumType != nullptr ||
        in->viaSequenceCallbacks || !plainTypes(in) || (prim.primitiveKind == ORX_CDR_TK_WCHAR && !b.p->xcdr2)) {
        return false;
    }
    const uint32_t size = prim.primitiveSize;
    uint64_t bytes = prim.byteCount;
    uint8_t swapSize = 0;
    if (size != 1) {
        bytes = (uint64_t)in->elementCount * size;
        if (b.f->swap) {
            if (size != 2 && size != 4 && size != 8) return false;
            swapSize = (uint8_t)size;
        }
    }
    if (bytes == 0 || bytes > 0x7fffffffu) return false;
    /* A mutable member gets its own block on reading (it is found by id);
     * on writing its header joins the block of the members before it. */
    bool newBlock = b.isMutable && !b.serialize;
    if (header != nullptr) {
        const uint8_t lc = header->u.memberHeader.lengthCode;
        if (!addConstant(b, headerWordOf(b.p, header, in), false, in)) return false;
        if (lc == ORX_XCDR_LC_NEXTINT && !addConstant(b, (uint32_t)bytes, false, in)) return false;
        if (lc > ORX_XCDR_LC_NEXTINT) return false;
    }
    ORXXCdrFusedPiece *piece = addPiece(b, prim.primitiveAlignment, (uint32_t)bytes, newBlock, in);
    if (piece == nullptr) return false;
    piece->memoryOffset = in->memberOffsets[0];
    piece->swapSize = swapSize;
    return true;
}

/* One narrow string held in its slot as a pointer (or, on reading, given
 * storage by the binding). */
bool addString(Building &b, const ORXXCdrInstruction *in) noexcept
{
    const ORXXCdrSampleAccessInfo *sai = in->memberType != nullptr ? in->memberType->sampleAccessInfo : nullptr;
    if (in->elementCount != 1 || in->accessKind != ORX_XCDR_ACCESS_KIND_INLINE || in->u.string.charSize != 1 ||
        in->viaSequenceCallbacks) {
        return false;
    }
    if (sai != nullptr && (b.serialize ? sai->getSequenceBuffer != nullptr : sai->setSequenceElement != nullptr))
        return false;
    ORXXCdrFusedStep *step = newStep(b, FUSED_STRING, in);
    if (step == nullptr) return false;
    step->offset = in->memberOffsets[0];
    step->bound = in->u.string.charMaxCount;
    /* The storage rule of the ordinary reader, decided here once: a bounded
     * string without callbacks keeps the block its slot holds. */
    const uint32_t typeBound = in->memberType != nullptr ? in->memberType->length : 0u;
    const bool unbounded = b.p->unboundedSize <= typeBound || in->u.string.charMaxCount == 0x7fffffffu;
    const bool callbacks = sai != nullptr && sai->setSequenceLength != nullptr;
    step->slotHoldsStorage = (in->opcode & ORX_XCDR_OP_KIND_SEQ) == 0 && !unbounded && !callbacks ? 1 : 0;
    b.openBlock = NO_BLOCK;
    return true;
}

/* One sequence of primitives reached through its type's buffer
 * callbacks. */
bool addSequence(Building &b, const ORXXCdrInstruction *in) noexcept
{
    const ORXXCdrPrimitiveInstructionPart &prim = in->u.primitive;
    const ORXCdrTypeCode *seqType = in->memberType;
    const ORXXCdrSampleAccessInfo *sai = seqType != nullptr ? seqType->sampleAccessInfo : nullptr;
    const uint32_t orig = prim.origPrimitiveSize;
    if (in->elementCount != 1 || in->accessKind != ORX_XCDR_ACCESS_KIND_INLINE || in->collectionHeader ||
        prim.rangeCheck || prim.enumType != nullptr || sai == nullptr || !plainTypes(in) ||
        (orig != 1 && orig != 2 && orig != 4 && orig != 8) || prim.byteCount != orig ||
        (prim.primitiveKind == ORX_CDR_TK_WCHAR && !b.p->xcdr2)) {
        return false;
    }
    if (b.serialize ? sai->getSequenceBuffer == nullptr : sai->setSequenceLength == nullptr) return false;
    ORXXCdrFusedStep *step = newStep(b, prim.primitiveAlignment > 4 ? FUSED_SEQUENCE_PADDED : FUSED_SEQUENCE, in);
    if (step == nullptr) return false;
    step->offset = in->memberOffsets[0];
    step->bound = seqType->length;
    step->elementSize = (uint8_t)orig;
    step->elementAlignment = (uint8_t)prim.primitiveAlignment;
    step->exact = b.p->unboundedSize <= seqType->length ? 1 : 0;
    step->record = sai->sequenceRecord;
    b.openBlock = NO_BLOCK;
    return true;
}

/* The value instruction of a member: its step (after the header, for a
 * mutable type written). */
bool addValue(Building &b, uint32_t i, const ORXXCdrInstruction *header) noexcept
{
    const ORXXCdrInstruction *in = &b.p->instructions[i];
    const uint32_t before = b.f->stepCount;
    bool ok;
    switch (in->opcode & ORX_XCDR_OP_KIND_MASK) {
    case ORX_XCDR_OP_KIND_PRIMITIVE:
        if (!addPrimitive(b, in, header)) return false;
        b.stepOfInstruction[i] = b.openBlock;
        return true;
    case ORX_XCDR_OP_KIND_STRING: ok = addString(b, in); break;
    case ORX_XCDR_OP_KIND_PRIMITIVE_SEQ: ok = addSequence(b, in); break;
    default: return false;
    }
    if (!ok) return false;
    ORXXCdrFusedStep *step = &stepsOf(b.f)[before];
    if (header != nullptr) {
        const uint8_t lc = header->u.memberHeader.lengthCode;
        step->hasHeader = 1;
        step->nextInt = lc == ORX_XCDR_LC_NEXTINT ? 1 : 0;
        step->headerWord = toProgramOrder(b, headerWordOf(b.p, header, in));
    }
    b.stepOfInstruction[i] = before;
    return true;
}

bool qualifies(const ORXXCdrProgram *p) noexcept
{
    if (p->kind != ORX_XCDR_PROGRAM_KIND_SERIALIZE && p->kind != ORX_XCDR_PROGRAM_KIND_DESERIALIZE) return false;
    if (p->instructions == nullptr || p->instructionCount == 0 || p->typeCode == nullptr) return false;
    if (ORXXCdrTypeCode_kindOf(p->typeCode) != ORX_CDR_TK_STRUCT) return false;
    if (p->hasBaseType || p->discriminatorKind != 0 || p->alignmentSensitive || p->keyOnly ||
        p->labelIndex != nullptr) {
        return false;
    }
    if (p->extensibility == ORX_CDR_EXTENSIBILITY_MUTABLE) {
        if (!p->xcdr2) return false;
        if (p->kind == ORX_XCDR_PROGRAM_KIND_DESERIALIZE && p->memberIdIndex == nullptr) return false;
    }
    return true;
}

/* Walks the instructions into steps; false when one does not qualify. */
bool buildSteps(Building &b) noexcept
{
    const ORXXCdrProgram *p = b.p;
    for (uint32_t i = 0; i < p->instructionCount; ++i) {
        const ORXXCdrInstruction *in = &p->instructions[i];
        switch (in->opcode & ORX_XCDR_OP_KIND_MASK) {
        case ORX_XCDR_OP_KIND_DHEADER:
            if (i != 0) return false;
            b.f->delimited = 1;
            continue;
        case ORX_XCDR_OP_KIND_MEMBER_HEADER: {
            /* Only the EMHEADERs of a mutable XCDR2 type, over a member
             * held in place right after them. */
            if (!b.isMutable || i + 1 >= p->instructionCount || isHeaderOpcode(p->instructions[i + 1].opcode) ||
                p->instructions[i + 1].accessKind != ORX_XCDR_ACCESS_KIND_INLINE) {
                return false;
            }
            if (!addValue(b, i + 1, b.serialize ? in : nullptr)) return false;
            ++i;
            continue;
        }
        default:
            if (b.isMutable && b.serialize) return false; /* a member without its header */
            if (!addValue(b, i, nullptr)) return false;
            continue;
        }
    }
    return b.f->stepCount != 0;
}

/* The step of each member id, from the program's member-id index (the
 * first member of an id answers, as the index does). */
bool buildIdTable(Building &b) noexcept
{
    const ORXXCdrInstructionIndex *index = b.p->memberIdIndex;
    uint32_t maxId = 0;
    for (uint32_t e = 0; e < index->count; ++e) {
        if (index->entries[e].declaringType != b.p->typeCode) return false;
        if (index->entries[e].key.memberId > maxId) maxId = index->entries[e].key.memberId;
    }
    if (maxId > MAX_TABLED_MEMBER_ID) return false;
    b.f->idCount = maxId + 1;
    if (!ORXOsapiHeap_allocateArray(&b.f->stepOfId, b.f->idCount, uint32_t)) return false;
    memset(b.f->stepOfId, 0, sizeof(uint32_t) * b.f->idCount);
    for (uint32_t e = 0; e < index->count; ++e) {
        const uint32_t id = index->entries[e].key.memberId;
        const uint32_t i = index->entries[e].instructionIndex;
        if (i >= b.p->instructionCount || b.stepOfInstruction[i] == NO_BLOCK) return false;
        if (b.f->stepOfId[id] == 0) b.f->stepOfId[id] = b.stepOfInstruction[i] + 1u;
    }
    return true;
}

/* Joins value pieces that follow each other both in the sample and on the
 * wire and are copied the same way; returns how many are left. */
uint32_t mergeValues(ORXXCdrFusedPiece *pieces, uint32_t count) noexcept
{
    if (count == 0) return 0;
    uint32_t kept = 1;
    for (uint32_t i = 1; i < count; ++i) {
        ORXXCdrFusedPiece &last = pieces[kept - 1];
        const ORXXCdrFusedPiece &next = pieces[i];
        if (next.swapSize == last.swapSize && next.wireOffset == last.wireOffset + last.bytes &&
            next.memoryOffset == last.memoryOffset + last.bytes) {
            last.bytes += next.bytes;
        } else {
            pieces[kept++] = next;
        }
    }
    return kept;
}

/* Moves the pieces of the given size (one value of it, swapped when the
 * program swaps) in front of pieces[0, count), keeping the order of both
 * groups; returns how many there are. */
uint32_t gatherSingleValues(ORXXCdrFusedPiece *pieces, uint32_t count, uint32_t size, bool swap) noexcept
{
    uint32_t gathered = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (pieces[i].bytes != size || pieces[i].swapSize != (swap ? size : 0u)) continue;
        const ORXXCdrFusedPiece value = pieces[i];
        for (uint32_t j = i; j > gathered; --j) pieces[j] = pieces[j - 1];
        pieces[gathered++] = value;
    }
    return gathered;
}

/* Orders each block's pieces values first and, for the blocks that hold
 * constant words or padding, lays these out once in the program's image:
 * writing such a block is then one copy of its image and one per value. */
bool finishBlocks(Building &b) noexcept
{
    ORXXCdrFusedProgram *f = b.f;
    uint64_t imageBytes = 0;
    for (uint32_t k = 0; k < f->stepCount; ++k) {
        ORXXCdrFusedStep &step = stepsOf(f)[k];
        if (step.kind != FUSED_BLOCK) continue;
        ORXXCdrFusedPiece *pieces = &f->pieces[step.firstPiece];
        uint32_t at = 0;
        bool image = false;
        for (uint32_t i = 0; i < step.pieceCount; ++i) {
            image = image || pieces[i].constant || pieces[i].wireOffset != at;
            at = pieces[i].wireOffset + pieces[i].bytes;
        }
        /* Values first, each group in its order. */
        uint32_t values = 0;
        for (uint32_t i = 0; i < step.pieceCount; ++i) {
            if (pieces[i].constant) continue;
            const ORXXCdrFusedPiece value = pieces[i];
            for (uint32_t j = i; j > values; --j) pieces[j] = pieces[j - 1];
            pieces[values++] = value;
        }
        step.valueCount = mergeValues(pieces, values);
        if (step.valueCount != values) {
            /* The merged pieces' slots go to the constants after them. */
            for (uint32_t i = values; i < step.pieceCount; ++i) pieces[step.valueCount + i - values] = pieces[i];
            step.pieceCount -= values - step.valueCount;
        }
        step.oneRun = !image && step.valueCount == 1 && step.pieceCount == 1 ? 1 : 0;
        step.wordCount = gatherSingleValues(pieces, step.valueCount, 4, f->swap != 0);
        step.doubleCount =
            gatherSingleValues(pieces + step.wordCount, step.valueCount - step.wordCount, 8, f->swap != 0);
        if (image) {
            step.hasImage = 1;
            step.imageOffset = (uint32_t)imageBytes;
            imageBytes += step.bytes;
            if (imageBytes > 0x7fffffffu) return false;
        }
    }
    if (imageBytes == 0) return true;
    if (!ORXOsapiHeap_allocateArray(&f->image, imageBytes, char)) return false;
    memset(f->image, 0, (size_t)imageBytes);
    for (uint32_t k = 0; k < f->stepCount; ++k) {
        const ORXXCdrFusedStep &step = stepsOf(f)[k];
        if (step.kind != FUSED_BLOCK || !step.hasImage) continue;
        for (uint32_t i = step.valueCount; i < step.pieceCount; ++i) {
            const ORXXCdrFusedPiece &piece = f->pieces[step.firstPiece + i];
            memcpy(f->image + step.imageOffset + piece.wireOffset, &piece.word, 4);
        }
    }
    return true;
}

/* The size class of a block that is one run in the host's order, or
 * FUSED_BLOCK. A run of a class is at least 4 bytes (8 from FUSED_RUN8),
 * which the padding written in front of it relies on. */
uint8_t runKindOf(const ORXXCdrFusedStep &step, const ORXXCdrFusedPiece &piece) noexcept
{
    if (!step.oneRun || piece.swapSize > 1 || step.alignment > 8) return FUSED_BLOCK;
    const uint32_t n = step.bytes;
    if (n == 4) return step.alignment <= 4 ? FUSED_RUN4 : FUSED_BLOCK;
    if (n == 8) return FUSED_RUN8;
    if (n < 8) return FUSED_BLOCK;
    if (n <= 16) return FUSED_RUN16;
    if (n <= 32) return FUSED_RUN32;
    return n <= 64 ? FUSED_RUN64 : FUSED_BLOCK;
}

/* A block or run that ends 4-aligned wherever it lies: its start is
 * aligned to at least 4 and its length a multiple of 4. */
bool endsAt4(const ORXXCdrFusedStep &step) noexcept
{
    const bool block = step.kind >= FUSED_BLOCK && step.kind <= FUSED_RUN64;
    return block && step.alignment >= 4 && step.bytes % 4u == 0;
}

/* A run of a size class followed by a string that starts 4-aligned and
 * carries no member header become one run-and-string step of the run's
 * class (members found by id keep a step each: the id table points at
 * them). */
void mergeRunsAndStrings(ORXXCdrFusedProgram *f) noexcept
{
    uint32_t kept = 0;
    for (uint32_t k = 0; k < f->stepCount; ++k) {
        ORXXCdrFusedStep &step = stepsOf(f)[k];
        const ORXXCdrFusedStep *next = k + 1 < f->stepCount ? &stepsOf(f)[k + 1] : nullptr;
        if (step.kind >= FUSED_RUN4 && step.kind <= FUSED_RUN64 && next != nullptr && next->kind == FUSED_STRING_AT4 &&
            !next->hasHeader) {
            ORXXCdrFusedStep merged = *next;
            merged.kind = (uint8_t)(FUSED_RUN4_STRING + (step.kind - FUSED_RUN4));
            merged.alignment = step.alignment;
            merged.bytes = step.bytes;
            merged.runOffset = step.offset;
            stepsOf(f)[kept++] = merged;
            ++k;
            continue;
        }
        stepsOf(f)[kept++] = step;
    }
    f->stepCount = kept;
}

/* Once the arrays are final: each block's pieces and image by address,
 * the runs' size classes, the strings known to start 4-aligned, and the
 * FUSED_END step after the last. */
void finishSteps(Building &b) noexcept
{
    ORXXCdrFusedProgram *f = b.f;
    for (uint32_t k = 0; k < f->stepCount; ++k) {
        ORXXCdrFusedStep &step = stepsOf(f)[k];
        if (step.kind != FUSED_BLOCK) continue;
        step.piece = &f->pieces[step.firstPiece];
        step.image = step.hasImage ? f->image + step.imageOffset : nullptr;
        step.kind = runKindOf(step, *step.piece);
        if (step.kind != FUSED_BLOCK) step.offset = step.piece->memoryOffset;
    }
    for (uint32_t k = 0; k < f->stepCount; ++k) {
        if (stepsOf(f)[k].kind == FUSED_STRING && (f->byMemberId || (k > 0 && endsAt4(stepsOf(f)[k - 1])))) {
            stepsOf(f)[k].kind = FUSED_STRING_AT4;
        }
    }
    if (!f->byMemberId) mergeRunsAndStrings(f);
    memset(&stepsOf(f)[f->stepCount], 0, sizeof(ORXXCdrFusedStep));
    stepsOf(f)[f->stepCount].kind = FUSED_END;
}

/* Serialize: the most bytes a sample written at the top can take, its
 * encapsulation header included, padding counted at its largest; a
 * window with that much room needs no check of its own per step. Past
 * 2^31 (unbounded strings and sequences), more than any window holds. */
uint64_t largestTopOf(const ORXXCdrFusedProgram *f) noexcept
{
    const uint64_t beyond = 0xffffffffffffffffull;
    /* The header, and the DHEADER after up to 3 bytes of padding. */
    uint64_t n = f->delimited ? 4u + 3u + 4u : 4u;
    for (uint32_t k = 0; k < f->stepCount; ++k) {
        const ORXXCdrFusedStep &step = stepsOf(f)[k];
        const uint64_t header = step.hasHeader ? (step.nextInt ? 8u : 4u) : 0u;
        switch (step.kind) {
        case FUSED_STRING:
        case FUSED_STRING_AT4: n += 3u + header + 4u + step.bound; break;
        case FUSED_SEQUENCE:
        case FUSED_SEQUENCE_PADDED:
            n += 3u + header + 4u + (step.elementAlignment > 4 ? step.elementAlignment - 1u : 0u) +
                 (uint64_t)step.bound * step.elementSize;
            break;
        default:
            n += step.alignment - 1u + step.bytes;
            if (isRunString(step.kind)) n += 4u + step.bound;
            break;
        }
        if (n > 0x7fffffffu) return beyond;
    }
    return n;
}

void freeFused(ORXXCdrFusedProgram *f) noexcept
{
    if (f == nullptr) return;
    if (f->pieces != nullptr) ORXOsapiHeap_freeArray(f->pieces);
    if (f->stepOfId != nullptr) ORXOsapiHeap_freeArray(f->stepOfId);
    if (f->image != nullptr) ORXOsapiHeap_freeArray(f->image);
    ORXOsapiHeap_freeStructureAligned(f);
}

} // namespace

namespace zeph::xcdr::detail {

void fusedProgramBuild(ORXXCdrProgram *program) noexcept
{
    if (program == nullptr || program->fused != nullptr || !qualifies(program)) return;
    /* The record, then its steps: one step more for FUSED_END. */
    const size_t bytes =
        sizeof(ORXXCdrFusedProgram) + ((size_t)program->instructionCount + 1u) * sizeof(ORXXCdrFusedStep);
    ORXXCdrFusedProgram *f = nullptr;
    if (!ORXOsapiHeap_allocateStructureAligned(&f, ORXXCdrFusedProgram, bytes, 64)) return;
    memset(f, 0, sizeof(*f));
    Building b;
    memset(&b, 0, sizeof(b));
    b.p = program;
    b.f = f;
    b.serialize = program->kind == ORX_XCDR_PROGRAM_KIND_SERIALIZE;
    b.isMutable = program->extensibility == ORX_CDR_EXTENSIBILITY_MUTABLE;
    b.openBlock = NO_BLOCK;
    b.stepCapacity = program->instructionCount;
    b.pieceCapacity = 3u * program->instructionCount;
    f->swap = ORX_CDR_ENCAPSULATION_ID_IS_LITTLE_ENDIAN(program->encapsulationId) ==
                      (ORX_CDR_NATIVE_ENDIANNESS == ORX_CDR_LITTLE_ENDIAN)
                  ? 0
                  : 1;
    f->byMemberId = b.isMutable && !b.serialize ? 1 : 0;
    f->memberHeaders = b.isMutable && b.serialize ? 1 : 0;
    const unsigned char header[4] = {(unsigned char)(program->encapsulationId >> 8),
                                     (unsigned char)(program->encapsulationId & 0xffu), 0, 0};
    memcpy(&f->headerWord, header, 4);
    f->encapsulationId = program->encapsulationId;
    bool ok = ORXOsapiHeap_allocateArray(&f->pieces, b.pieceCapacity, ORXXCdrFusedPiece) &&
              ORXOsapiHeap_allocateArray(&b.stepOfInstruction, program->instructionCount, uint32_t);
    if (ok) {
        for (uint32_t i = 0; i < program->instructionCount; ++i) b.stepOfInstruction[i] = NO_BLOCK;
        ok = buildSteps(b) && (!f->byMemberId || buildIdTable(b)) && finishBlocks(b);
        /* A mutable type is delimited: its reading needs the window. */
        ok = ok && (!b.isMutable || f->delimited);
        if (ok) finishSteps(b);
        f->form = f->byMemberId || f->memberHeaders ? FUSED_MEMBERS : (f->delimited ? FUSED_DELIMITED : FUSED_PLAIN);
        if (b.serialize) f->largestTop = largestTopOf(f);
        f->leaf = ok && fusedServedByLeaf(f) ? 1 : 0;
        if (f->leaf && b.serialize) {
            for (uint32_t k = 0; k <= f->stepCount; ++k) stepsOf(f)[k].leafWrite = fusedLeafWriteOf(stepsOf(f)[k].kind);
        }
    }
    if (b.stepOfInstruction != nullptr) ORXOsapiHeap_freeArray(b.stepOfInstruction);
    if (!ok) {
        freeFused(f);
        return;
    }
    program->fused = f;
    /* A type with a plug-in may have its sample initialized before it is
     * read: its entry point goes the long way, through fusedReadTop. */
    if (f->leaf && f->stepCount >= 1) program->topLeaf = fusedTopLeafOf(f);
    if (b.serialize) {
        program->topWrite = fusedTopWriteOf(f);
    } else if (program->typeCode->typePluginInfo == nullptr) {
        program->topRead = fusedTopReadOf(f);
    }
}

void fusedProgramRelease(ORXXCdrProgram *program) noexcept
{
    if (program == nullptr) return;
    freeFused(program->fused);
    program->fused = nullptr;
    program->topLeaf = ORXXCdrProgramTopLeaf{};
    program->topWrite = serializeTopOrdinarily;
    program->topRead = nullptr;
}

} // namespace zeph::xcdr::detail
