/* The largest and the smallest serialized size of a type, by its
 * maximum-size and minimum-size programs.
 *
 * Both walks run the program's instructions against no sample: they advance
 * a counting stream (no memory behind it) exactly as the serializer would
 * move its cursor, so padding is counted as it would be written, with every
 * string and sequence at its bound (maximum) or empty (minimum), every
 * optional member present (maximum) or absent (minimum), and the largest or
 * the smallest branch of each union. XCDR1 member headers are counted in
 * their extended form by the maximum (the serializer picks the short form
 * only when this maximum allows it) and in the form the context asks for by
 * the minimum.
 *
 * Runs of like elements (arrays, bounded sequences) are not measured one by
 * one: the fast-forward of the stream layer measures them until their
 * alignment phase repeats and multiplies.
 *
 * A size that cannot be counted (unbounded, recursive, or past the counting
 * stream) is not a failure: the result is ORX_XCDR_MAX_SERIALIZED_SIZE and
 * context->sizeOverflow is set. Only a malformed program fails.
 */
#include <string.h>

#include "xcdr/infrastructure/Log_impl.h"
#include "xcdr/interpreter/Interpreter.h"
#include "xcdr/interpreter/Interpreter_impl.h"
#include "xcdr/interpreter/TypePluginProgram.h"
#include "xcdr/stream/MemberHeader.h"
#include "xcdr/stream/Stream.h"

using namespace zeph::xcdr::detail;

namespace {

const char *const BOUND_MAX_METHOD = "ORXXCdrInterpreter_getSerSampleMaxSize";
const char *const BOUND_MIN_METHOD = "ORXXCdrInterpreter_getSerSampleMinSize";

/* One link of the chain of types whose minimum is being measured
 * (context->minSizeVisited). */
struct MinSizeVisit {
    const MinSizeVisit *previous;
    const ORXCdrTypeCode *type;
};

bool isBeingMeasured(const ORXXCdrProgramContext *ctx, const ORXCdrTypeCode *type) noexcept
{
    for (const MinSizeVisit *v = (const MinSizeVisit *)ctx->minSizeVisited; v != nullptr; v = v->previous) {
        if (v->type == type) return true;
    }
    return false;
}

/* What a union branch leaves behind on the counting stream. */
struct StreamPlace {
    char *bufferStart;
    char *alignmentOrigin;
    char *savedOrigin;
    char *cursor;
    uint32_t length;
};

StreamPlace placeOf(const ORXCdrStream *s) noexcept
{
    return {s->bufferStart, s->alignmentOrigin, s->savedOrigin, s->cursor, s->length};
}

void moveTo(ORXCdrStream *s, const StreamPlace &place) noexcept
{
    s->bufferStart = place.bufferStart;
    s->alignmentOrigin = place.alignmentOrigin;
    s->savedOrigin = place.savedOrigin;
    s->cursor = place.cursor;
    s->length = place.length;
}

/* One maximum or minimum walk over one program. */
struct BoundWalk {
    ORXCdrStream *s;
    const ORXXCdrProgram *p;
    const ORXCdrTypeCode *tc;
    ORXXCdrProgramContext *ctx;
    bool max;
};

const char *methodOf(const BoundWalk &w) noexcept { return w.max ? BOUND_MAX_METHOD : BOUND_MIN_METHOD; }

/* A malformed program: logged (skip report) and failed. */
bool boundFailure(BoundWalk &w, const ORXXCdrInstruction *in, int32_t line) noexcept
{
    w.ctx->roomFailureOnly = 0;
    if (w.ctx->logFailures) {
        ORXXCdrInterpreter_reportSkipFailure(w.tc, in, ORX_XCDR_LOG_MSG_SKIP_FAILURE_ss, nullptr, methodOf(w), line);
    }
    return false;
}

/* The size saturates: nothing more is counted. */
inline void saturate(BoundWalk &w) noexcept { w.ctx->sizeOverflow = 1; }

inline bool saturated(const BoundWalk &w) noexcept { return w.ctx->sizeOverflow != 0; }

/* Counts n bytes after aligning; a counting stream that cannot grow is a
 * saturated size. */
inline void grow(BoundWalk &w, uint32_t alignment, uint64_t n) noexcept
{
    if (!countBytes(w.s, alignment, n)) saturate(w);
}

/* count like elements, each measured by measureOne, fast-forwarded once
 * their alignment phase repeats. Elements that move the alignment origin
 * (the XCDR1 sentinel of a mutable type) leave it, after the elements
 * passed over, as far behind the cursor as the last one measured left it.
 * False on a failure of measureOne. */
template <class MeasureOne>
bool repeated(BoundWalk &w, uint32_t count, MeasureOne measureOne) noexcept
{
    ORXXCdrFastForwardState state;
    ORXXCdrFastForwardState_initialize(&state);
    bool originMoves = false;
    for (;;) {
        uint8_t done = 0;
        char *const before = w.s->cursor;
        const ptrdiff_t originGap = w.s->cursor - w.s->alignmentOrigin;
        if (!ORXXCdrStream_fastForwardRepeatedElements(&state, w.s, &done, count)) {
            saturate(w);
            return true;
        }
        if (originMoves && w.s->cursor != before) w.s->alignmentOrigin = w.s->cursor - originGap;
        if (done) return true;
        char *const origin = w.s->alignmentOrigin;
        if (!measureOne()) return false;
        originMoves = w.s->alignmentOrigin != origin;
        if (saturated(w)) return true;
    }
}

/* One complex element: the type plug-in's size function, or the nested
 * program's walk on the same counting stream. */
bool complexElement(BoundWalk &w, const ORXXCdrInstruction *in, const ORXCdrTypeCode *elementType) noexcept
{
    ORXXCdrProgramContext *ctx = w.ctx;
    const ORXXCdrTypePluginInfo *info = in->u.complex.typePluginInfo;
    if (info != nullptr) {
        if (w.max) {
            ORXXCdrTypePluginInfo_GetSerializedMaxSizeFunc f =
                ctx->keyMode ? info->getSerializedKeyMaxSize : info->getSerializedSampleMaxSize;
            if (f != nullptr) {
                int32_t overflow = 0;
                const uint32_t n = f(ctx->endpointData, &overflow, 0, ctx->encapsulationId, 0);
                if (overflow) {
                    saturate(w);
                } else {
                    grow(w, 1, n);
                }
                return true;
            }
        } else if (info->getSerializedSampleMinSize != nullptr) {
            grow(w, 1, info->getSerializedSampleMinSize(ctx->endpointData, 0, ctx->encapsulationId, 0));
            return true;
        }
    }
    ORXXCdrProgram *nested = in->u.complex.program;
    if (nested == nullptr) return boundFailure(w, in, __LINE__);
    const uint8_t savedBase = ctx->inlineBase;
    ctx->program = nested;
    ctx->typeCode = elementType;
    ctx->inlineBase = in->u.complex.baseMember;
    const uint8_t ok = w.max ? ORXXCdrInterpreter_getSerSampleMaxSize(nullptr, elementType, nested, ctx)
                             : ORXXCdrInterpreter_getSerSampleMinSize(nullptr, elementType, nested, ctx);
    ctx->inlineBase = savedBase;
    if (!ok) {
        if (ctx->logFailures && !ctx->roomFailureOnly) {
            ORXXCdrInterpreter_reportSkipFailure(w.tc, in, ORX_XCDR_LOG_MSG_SKIP_FAILURE_ss, nullptr, methodOf(w),
                                                 __LINE__);
        }
        return false;
    }
    return true;
}

/* elementCount complex elements. The minimum of a member whose type is
 * being measured already (a type that reaches itself) cannot be counted:
 * it saturates, and a union does not count the branch that holds it. */
bool complexMember(BoundWalk &w, const ORXXCdrInstruction *in) noexcept
{
    if (w.max) {
        return repeated(w, in->elementCount, [&] { return complexElement(w, in, in->memberType); });
    }
    if (isBeingMeasured(w.ctx, in->memberType)) {
        saturate(w);
        return true;
    }
    const MinSizeVisit visit = {(const MinSizeVisit *)w.ctx->minSizeVisited, in->memberType};
    w.ctx->minSizeVisited = (void *)&visit;
    const bool ok = repeated(w, in->elementCount, [&] { return complexElement(w, in, in->memberType); });
    w.ctx->minSizeVisited = (void *)visit.previous;
    return ok;
}

/* One string at its bound: the length word, then every character
 * (XCDR2 wide strings carry no terminator); at its smallest, an empty
 * string (the length word and the terminator; XCDR2 wide: the length word
 * alone). */
void oneString(BoundWalk &w, const ORXXCdrInstruction *in) noexcept
{
    const uint32_t charAlignment = in->u.string.charAlignment;
    const uint32_t charSize = in->u.string.charSize;
    grow(w, 4, 4);
    if (w.max) {
        if (in->u.string.charMaxCount >= 0x7fffffffu) {
            saturate(w);
            return;
        }
        uint64_t bytes = (uint64_t)in->u.string.charMaxCount * charSize;
        if (charAlignment == 2) bytes -= charSize;
        grow(w, charAlignment, bytes);
    } else if (charAlignment != 2) {
        grow(w, charAlignment, charSize);
    }
}

/* One sequence of a sequence instruction: its collection DHEADER and
 * length word, then (maximum) bound elements. */
bool oneSequence(BoundWalk &w, const ORXXCdrInstruction *in) noexcept
{
    if (in->collectionHeader) grow(w, 4, 4);
    grow(w, 4, 4);
    if (!w.max || saturated(w)) return true;
    const uint32_t bound = in->memberType != nullptr ? in->memberType->length : 0u;
    if (bound >= w.p->unboundedSize) {
        saturate(w);
        return true;
    }
    if (bound == 0) return true;
    switch (in->opcode & ORX_XCDR_OP_KIND_MASK) {
    case ORX_XCDR_OP_KIND_PRIMITIVE_SEQ: {
        const uint32_t orig = in->u.primitive.origPrimitiveSize;
        uint64_t values = bound;
        if (in->u.primitive.byteCount != orig && orig != 0) values *= in->u.primitive.byteCount / orig;
        grow(w, in->u.primitive.primitiveAlignment, values * orig);
        return true;
    }
    case ORX_XCDR_OP_KIND_STRING_SEQ:
    case ORX_XCDR_OP_KIND_WSTRING_SEQ:
        return repeated(w, bound, [&] {
            oneString(w, in);
            return true;
        });
    default: return repeated(w, bound, [&] { return complexElement(w, in, in->elementType); });
    }
}

/* The XCDR1 sentinel, in the extended form for the maximum; the origin
 * moves past it. */
void sentinel(BoundWalk &w) noexcept
{
    if (!ORXXCdrStream_incrementV1ParameterHeaderSize(w.s, nullptr, w.max ? 1 : 0)) saturate(w);
}

/* Closes an XCDR1 parameter: padding to 4 with compliance bit 2, and the
 * outer window put back. */
void closeParameter(BoundWalk &w, ORXCdrStreamWindow *window, uint8_t extended) noexcept
{
    const uint8_t pad = (w.p->complianceMask & ORX_XCDR_COMPLIANCE_V1_PARAMETER_PADDING) != 0 ? 1 : 0;
    if (!ORXXCdrStream_serializeV1ParameterLength(w.s, window, extended, pad, nullptr)) saturate(w);
}

bool walk(BoundWalk &w, uint32_t from, uint32_t to, bool top) noexcept;

/* The member-header instruction at i and its member, up to its value
 * instruction (*last). The maximum counts every member present, with the
 * extended XCDR1 header; the minimum counts an optional member absent (of
 * a mutable type: nothing; else an empty XCDR1 parameter or the presence
 * byte, as the serializer writes it). */
bool memberWithHeader(BoundWalk &w, const ORXXCdrInstruction *in, uint32_t i, uint32_t *last) noexcept
{
    const ORXXCdrProgram *p = w.p;
    const uint32_t v = memberValueIndex(p, i);
    if (v == ORX_XCDR_INSTRUCTION_INDEX_NONE) return boundFailure(w, in, __LINE__);
    *last = v;
    const bool isMutable = p->extensibility == ORX_CDR_EXTENSIBILITY_MUTABLE;
    const bool present = w.max || p->instructions[v].accessKind != ORX_XCDR_ACCESS_KIND_OPTIONAL;
    if (!present && isMutable) return true;
    uint8_t extended = 1;
    if (!w.max) {
        const uint8_t form = in->u.memberHeader.v1HeaderForm;
        extended = form == ORX_XCDR_V1_HEADER_FORM_BY_SIZE ? w.ctx->extendedParameterHeaders
                                                           : (form == ORX_XCDR_V1_HEADER_FORM_EXTENDED ? 1 : 0);
    }
    ORXCdrStreamWindow window;
    if (!p->xcdr2) {
        if (!ORXXCdrStream_incrementV1ParameterHeaderSize(w.s, &window, extended)) {
            saturate(w);
            return true;
        }
    } else if (isMutable) {
        if (!ORXXCdrStream_incrementV2ParameterHeaderSize(w.s, in->u.memberHeader.lengthCode)) saturate(w);
    } else {
        grow(w, 1, 1);
    }
    const bool ok = !present || walk(w, i + 1, v + 1, false);
    if (!p->xcdr2) closeParameter(w, &window, extended);
    return ok;
}

/* A union's branches after its discriminator (first: the instruction after
 * it), each measured from where the discriminator ended, with the sentinel
 * of a mutable XCDR1 union after it; the largest (maximum) or the smallest
 * (minimum) is kept. A union without a default member may select none, so
 * its discriminator alone is a branch too (ending with the sentinel only
 * under compliance bit 0x80, as the serializer writes it). In the minimum a
 * branch that saturates (a type that reaches itself) does not count; a
 * union none of whose branches counts saturates. */
bool unionBranches(BoundWalk &w, uint32_t first) noexcept
{
    const ORXXCdrProgram *p = w.p;
    const uint32_t count = p->instructionCount;
    const bool hasSentinel = count > first && p->instructions[count - 1].opcode == ORX_XCDR_OP_SKIP_SENTINEL_HEADER;
    const uint32_t branchesEnd = hasSentinel ? count - 1 : count;
    const bool withSentinel = hasSentinel && (!w.ctx->inlineBase || p->baseSentinel);
    const StreamPlace start = placeOf(w.s);
    StreamPlace best = start;
    bool counted = false;
    bool anySaturated = false;
    auto branch = [&](uint32_t from, uint32_t to, bool sentinelAfter) {
        moveTo(w.s, start);
        w.ctx->sizeOverflow = 0;
        if (!walk(w, from, to, false)) return false;
        if (sentinelAfter && !saturated(w)) sentinel(w);
        if (saturated(w)) {
            anySaturated = true;
            return true;
        }
        if (!counted || (w.max ? w.s->cursor > best.cursor : w.s->cursor < best.cursor)) {
            best = placeOf(w.s);
            counted = true;
        }
        return true;
    };
    for (uint32_t j = first; j < branchesEnd; ++j) {
        if (isHeaderOpcode(p->instructions[j].opcode)) continue;
        if (!branch(unionBranchStart(p, j), j + 1, withSentinel)) return false;
    }
    if (p->typeCode == nullptr || p->typeCode->defaultIndex < 0) {
        const bool sentinelAfter = withSentinel && (p->complianceMask & ORX_XCDR_COMPLIANCE_V1_UNION_SENTINEL) != 0;
        if (!branch(first, first, sentinelAfter)) return false;
    }
    moveTo(w.s, best);
    w.ctx->sizeOverflow = (w.max && anySaturated) || !counted ? 1u : 0u;
    return true;
}

/* Instructions [from, to) of the program. A top-level walk of a union goes
 * on with its branches after the discriminator. */
bool walk(BoundWalk &w, uint32_t from, uint32_t to, bool top) noexcept
{
    const ORXXCdrProgram *p = w.p;
    ORXXCdrProgramContext *ctx = w.ctx;
    for (uint32_t i = from; i < to && !saturated(w); ++i) {
        const ORXXCdrInstruction *in = &p->instructions[i];
        bool ok = true;
        switch (in->opcode) {
        case ORX_XCDR_OP_SKIP_PRIMITIVE:
            grow(w, in->u.primitive.mustAlign ? in->u.primitive.primitiveAlignment : 1u, primitiveRunBytes(in));
            break;
        case ORX_XCDR_OP_SKIP_STRING:
        case ORX_XCDR_OP_SKIP_WSTRING:
            ok = repeated(w, in->elementCount, [&] {
                oneString(w, in);
                return true;
            });
            break;
        case ORX_XCDR_OP_SKIP_PRIMITIVE_SEQ:
        case ORX_XCDR_OP_SKIP_STRING_SEQ:
        case ORX_XCDR_OP_SKIP_WSTRING_SEQ:
        case ORX_XCDR_OP_SKIP_COMPLEX_SEQ:
            ok = repeated(w, in->elementCount, [&] { return oneSequence(w, in); });
            break;
        case ORX_XCDR_OP_SKIP_COMPLEX: ok = complexMember(w, in); break;
        case ORX_XCDR_OP_SKIP_DHEADER:
            if (!ctx->inlineBase) grow(w, 4, 4);
            break;
        case ORX_XCDR_OP_SKIP_COLLECTION_DHEADER: grow(w, 4, 4); break;
        case ORX_XCDR_OP_SKIP_SENTINEL_HEADER:
            if (!ctx->inlineBase || p->baseSentinel) sentinel(w);
            break;
        case ORX_XCDR_OP_SKIP_MEMBER_HEADER: ok = memberWithHeader(w, in, i, &i); break;
        default: return boundFailure(w, in, __LINE__);
        }
        if (!ok) return false;
        if (top && p->discriminatorKind != 0 && i == p->discriminatorIndex && !saturated(w)) {
            return unionBranches(w, i + 1);
        }
    }
    return true;
}

/* The entry of both executors. */
uint8_t boundSize(uint32_t *size, const ORXCdrTypeCode *typeCode, ORXXCdrProgram *program, ORXXCdrProgramContext *ctx,
                  bool max) noexcept
{
    ctx->roomFailureOnly = 1;
    ORXCdrStream *shared = ctx->sizeStream;
    if (max && program->unbounded) {
        ctx->sizeOverflow = 1;
        if (size != nullptr) *size = ORX_XCDR_MAX_SERIALIZED_SIZE;
        return 1;
    }
    if (program->instructions == nullptr || program->instructionCount == 0) {
        /* Computed at generation (or nothing to count). */
        if (program->cachedSize >= ORX_XCDR_MAX_SERIALIZED_SIZE) ctx->sizeOverflow = 1;
        if (shared != nullptr && !countBytes(shared, 1, program->cachedSize)) ctx->sizeOverflow = 1;
        if (size != nullptr) *size = program->cachedSize;
        return 1;
    }
    ORXCdrStream counting;
    if (shared == nullptr) {
        ctx->sizeOverflow = 0;
        initCountingStream(&counting, program->encapsulationId);
        ctx->sizeStream = &counting;
    }
    ORXCdrStream *s = ctx->sizeStream;
    char *const start = s->cursor;
    BoundWalk w = {s, program, typeCode != nullptr ? typeCode : program->typeCode, ctx, max};
    const bool ok = walk(w, 0, program->instructionCount, true);
    const uint64_t used = (uint64_t)(s->cursor - start);
    if (shared == nullptr) ctx->sizeStream = nullptr;
    if (!ok && !ctx->roomFailureOnly) return 0;
    if (!ok || ctx->sizeOverflow) {
        ctx->sizeOverflow = 1;
        if (size != nullptr) *size = ORX_XCDR_MAX_SERIALIZED_SIZE;
        return 1;
    }
    if (size != nullptr) {
        const uint64_t total = (uint64_t)*size + used;
        if (used > ORX_XCDR_MAX_SERIALIZED_SIZE || total > ORX_XCDR_MAX_SERIALIZED_SIZE) {
            *size = ORX_XCDR_MAX_SERIALIZED_SIZE;
            ctx->sizeOverflow = 1;
        } else {
            *size = (uint32_t)total;
        }
    }
    return 1;
}

} // namespace

extern "C" {

uint8_t ORXXCdrInterpreter_getSerSampleMaxSize(uint32_t *size, const struct ORXCdrTypeCode *typeCode,
                                               struct ORXXCdrProgram *program,
                                               struct ORXXCdrProgramContext *context) noexcept
{
    return boundSize(size, typeCode, program, context, true);
}

uint8_t ORXXCdrInterpreter_getSerSampleMinSize(uint32_t *size, const struct ORXCdrTypeCode *typeCode,
                                               struct ORXXCdrProgram *program,
                                               struct ORXXCdrProgramContext *context) noexcept
{
    return boundSize(size, typeCode, program, context, false);
}

} // extern "C"
