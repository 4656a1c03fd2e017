/* Questions about an in-memory TypeCode that program generation, the
 * TypeObject conversions and the type plug-ins ask: element counts, alias
 * resolution, extensibility, alignment, default discriminators, keys, plain
 * CDR layout, padding, equality, and the release of a run-time TypeCode.
 *
 * Every recursive walk pushes a ORXXCdrTypeCodeVisitedNode on its own stack
 * and looks its TypeCode up in the chain on entry; a TypeCode met again (a
 * recursive type) gives the walk's fixed revisit answer instead of a
 * descent. Nothing here allocates, logs or takes a lock. Malformed TypeCodes
 * (null members arrays with a count, null member types, null content types,
 * stray kind bits) are read as "no such item", never dereferenced.
 */
#include <string.h>

#include "osapi/memory/Heap.h"
#include "xcdr/infrastructure/String.h"
#include "xcdr/typeCode/SampleAccessInfo.h"
#include "xcdr/typeCode/TypeCode.h"
#include "xcdr/typeCode/TypeCode_impl.h"

using namespace zeph::xcdr::detail;

namespace {

using Node = ORXXCdrTypeCodeVisitedNode;

ORXCdrTCKind kindOf(const ORXCdrTypeCode *tc) noexcept
{
    return tc != nullptr ? ORXXCdrTypeCode_kindOf(tc) : ORX_CDR_TK_NULL;
}

/* Members that may be read: none when the array is missing. */
uint32_t memberCountOf(const ORXCdrTypeCode *tc) noexcept
{
    return tc != nullptr && tc->members != nullptr ? tc->memberCount : 0u;
}

bool isStructLike(ORXCdrTCKind k) noexcept { return k == ORX_CDR_TK_STRUCT || k == ORX_CDR_TK_VALUE; }

bool isPrimitiveOrEnum(ORXCdrTCKind k) noexcept { return ORXXCdrTCKind_isPrimitive(k) || k == ORX_CDR_TK_ENUM; }

/* The base of a kind-22 TypeCode, or null when it has none. */
const ORXCdrTypeCode *baseOf(const ORXCdrTypeCode *tc) noexcept
{
    if (kindOf(tc) != ORX_CDR_TK_VALUE || tc->contentType == nullptr || kindOf(tc->contentType) == ORX_CDR_TK_NULL) {
        return nullptr;
    }
    return tc->contentType;
}

bool isOptionalMember(const ORXCdrTypeCodeMember *m) noexcept
{
    return (m->flags & (ORX_CDR_MEMBER_FLAG_KEY | ORX_CDR_MEMBER_FLAG_REQUIRED)) == 0 && m->labelCount == 0;
}

/* Label i of a union member (i < labelCount); false when the labels array
 * that a count above 1 needs is missing. */
bool labelAt(const ORXCdrTypeCodeMember *m, uint32_t i, int32_t *label) noexcept
{
    if (m->labelCount == 1) {
        *label = m->label;
        return true;
    }
    if (m->labels == nullptr) {
        return false;
    }
    *label = m->labels[i];
    return true;
}

bool unionUsesLabel(const ORXCdrTypeCode *tc, int32_t value) noexcept
{
    for (uint32_t i = 0; i < memberCountOf(tc); ++i) {
        if (ORXXCdrTypeCodeMember_hasLabel(&tc->members[i], value, 1)) {
            return true;
        }
    }
    return false;
}

const ORXCdrTypeCode *const kConstants[] = {
    &ORXCdr_g_tc_null,    &ORXCdr_g_tc_short,       &ORXCdr_g_tc_ushort,     &ORXCdr_g_tc_long,
    &ORXCdr_g_tc_ulong,   &ORXCdr_g_tc_longlong,    &ORXCdr_g_tc_ulonglong,  &ORXCdr_g_tc_float,
    &ORXCdr_g_tc_double,  &ORXCdr_g_tc_longdouble,  &ORXCdr_g_tc_boolean,    &ORXCdr_g_tc_char,
    &ORXCdr_g_tc_wchar,   &ORXCdr_g_tc_octet,       &ORXCdr_g_tc_int8,       &ORXCdr_g_tc_uint8,
    &ORXXCdr_g_tc_null,   &ORXXCdr_g_tc_short,      &ORXXCdr_g_tc_ushort,    &ORXXCdr_g_tc_long,
    &ORXXCdr_g_tc_ulong,  &ORXXCdr_g_tc_longlong,   &ORXXCdr_g_tc_ulonglong, &ORXXCdr_g_tc_float,
    &ORXXCdr_g_tc_double, &ORXXCdr_g_tc_longdouble, &ORXXCdr_g_tc_boolean,   &ORXXCdr_g_tc_char,
    &ORXXCdr_g_tc_wchar,  &ORXXCdr_g_tc_octet,      &ORXXCdr_g_tc_int8,      &ORXXCdr_g_tc_uint8,
};

/* One of the read-only constants, which must never reach the heap. */
bool isConstantTypeCode(const ORXCdrTypeCode *tc) noexcept
{
    for (const ORXCdrTypeCode *c : kConstants) {
        if (tc == c) {
            return true;
        }
    }
    return false;
}

bool isVisited(const ORXCdrTypeCode *tc, const Node *visited) noexcept
{
    return ORXXCdrTypeCode_isResourceVisited(tc, visited, nullptr) != 0;
}

/* ---- keyed ---- */

bool hasOwnKeyMember(const ORXCdrTypeCode *tc) noexcept
{
    for (uint32_t i = 0; i < memberCountOf(tc); ++i) {
        if (tc->members[i].flags & ORX_CDR_MEMBER_FLAG_KEY) {
            return true;
        }
    }
    return false;
}

bool isKeyedWithNode(const ORXCdrTypeCode *tc, const Node *visited) noexcept
{
    if (tc == nullptr || kindOf(tc) == ORX_CDR_TK_UNION || isVisited(tc, visited)) {
        return false;
    }
    const Node node{visited, tc, nullptr};
    const ORXCdrTypeCode *base = baseOf(tc);
    if (base != nullptr) {
        return isKeyedWithNode(base, &node);
    }
    return hasOwnKeyMember(tc);
}

/* ---- plain CDR layout ---- */

struct LayoutParams {
    bool xcdr2;
    bool restrictArrays;
    bool enumArrays;
};

bool hasSequenceCallbacks(const ORXCdrTypeCode *tc) noexcept
{
    const ORXXCdrSampleAccessInfo *sai = tc != nullptr ? tc->sampleAccessInfo : nullptr;
    return sai != nullptr && sai->getSequenceBuffer != nullptr && !sai->callbacksForPointersOnly;
}

bool keepsMaxSizeProgram(const ORXCdrTypeCode *tc) noexcept
{
    return tc->sampleAccessInfo != nullptr &&
           tc->sampleAccessInfo->bindingKind == ORX_XCDR_BINDING_KIND_KEEP_MAX_SIZE_PROGRAM;
}

int32_t alignmentOf(const ORXCdrTypeCode *tc, uint8_t row, const Node *visited) noexcept
{
    int32_t a = -1;
    ORXXCdrTypeCode_getAlignment(tc, &a, row, 0, visited);
    return a;
}

/* Serialized sizes are 32-bit; a larger running offset is no plain layout. */
constexpr uint64_t kMaxLayoutOffset = 0xFFFFFFFFull;

bool layoutCheck(const ORXCdrTypeCode *t, uint64_t start, int32_t alignment, int32_t count, const LayoutParams &p,
                 uint64_t *size, const Node *visited) noexcept
{
    t = followAllAliases(t);
    if (t == nullptr || alignment <= 0 || count < 1 || isVisited(t, visited)) {
        return false;
    }
    const Node node{visited, t, nullptr};
    const ORXCdrExtensibilityKind ext = ORXXCdrTypeCode_getExtensibilityKind(t);
    if (ext == ORX_CDR_EXTENSIBILITY_MUTABLE || (ext == ORX_CDR_EXTENSIBILITY_APPENDABLE && p.xcdr2) ||
        baseOf(t) != nullptr) {
        return false;
    }
    if (t->memberCount != 0 && t->members == nullptr) {
        return false;
    }
    uint64_t offset = start;
    for (uint32_t i = 0; i < t->memberCount; ++i) {
        const ORXCdrTypeCodeMember *m = &t->members[i];
        const ORXCdrTypeCode *mt = followAllAliases(m->type);
        if (m->annotations.memberSetting == 0 || isOptionalMember(m) || m->isPointer || mt == nullptr ||
            hasSequenceCallbacks(mt)) {
            return false;
        }
        uint64_t elements = 1;
        const ORXCdrTypeCode *e = mt;
        if (kindOf(mt) == ORX_CDR_TK_ARRAY) {
            elements = ORXXCdrTypeCode_getArrayElementCount(mt);
            e = followAllAliases(mt->contentType);
            const ORXCdrTCKind ek = kindOf(e);
            if (p.xcdr2 && p.restrictArrays && !ORXXCdrTCKind_isPrimitive(ek) &&
                !(p.enumArrays && ek == ORX_CDR_TK_ENUM)) {
                return false;
            }
        }
        const ORXCdrTCKind ek = kindOf(e);
        switch (ek) {
        case ORX_CDR_TK_SHORT:
        case ORX_CDR_TK_LONG:
        case ORX_CDR_TK_USHORT:
        case ORX_CDR_TK_ULONG:
        case ORX_CDR_TK_FLOAT:
        case ORX_CDR_TK_DOUBLE:
        case ORX_CDR_TK_CHAR:
        case ORX_CDR_TK_OCTET:
        case ORX_CDR_TK_LONGLONG:
        case ORX_CDR_TK_ULONGLONG:
        case ORX_CDR_TK_INT8:
        case ORX_CDR_TK_UINT8: {
            const uint64_t a = (uint64_t)ORXXCdr_TCKind_g_primitiveCdrAlignments[0][ek];
            if (offset % a != 0) {
                return false;
            }
            offset += elements * (uint64_t)ORXXCdr_TCKind_g_primitiveCdrSizes[0][ek];
            break;
        }
        case ORX_CDR_TK_STRUCT:
        case ORX_CDR_TK_VALUE: {
            const int32_t a2 = alignmentOf(e, 0, &node);
            if (a2 == -1 || (a2 < 4 && keepsMaxSizeProgram(t)) || offset % (uint64_t)a2 != 0) {
                return false;
            }
            /* elements never exceeds 0x7fffffff (getArrayElementCount). */
            uint64_t sub = 0;
            if (!layoutCheck(e, offset % 8u, a2, (int32_t)elements, p, &sub, &node) || sub % (uint64_t)a2 != 0) {
                return false;
            }
            offset += sub;
            break;
        }
        default:
            /* Boolean, enumeration, long double, wide character, strings,
             * sequences, unions, nested arrays: no plain image. */
            return false;
        }
        if (offset > kMaxLayoutOffset) {
            return false;
        }
    }
    if (count != 1 && offset % (uint64_t)alignment != 0) {
        return false;
    }
    *size = (offset - start) * (uint64_t)count;
    return true;
}

/* ---- release ---- */

void destroyWithNode(ORXCdrTypeCode *tc, const Node *visited) noexcept;

/* A reached TypeCode is released unless it is a constant: every primitive
 * kind, and the constant null TypeCodes used as "no base". */
void destroyReached(ORXCdrTypeCode *tc, const Node *visited) noexcept
{
    if (tc == nullptr || ORXXCdrTCKind_isPrimitive(ORXXCdrTypeCode_kindOf(tc)) || isConstantTypeCode(tc)) {
        return;
    }
    destroyWithNode(tc, visited);
}

void releaseBlock(ORXXCdrTypeCodeAnnotations *block) noexcept { ORXXCdrTypeCodeAnnotations_finalize(block); }

void destroyWithNode(ORXCdrTypeCode *tc, const Node *visited) noexcept
{
    /* A TypeCode still on the stack is released by its own frame once its
     * children are gone; meeting it again must not free it twice. */
    if (tc == nullptr || isVisited(tc, visited)) {
        return;
    }
    const Node node{visited, tc, nullptr};
    if (tc->members != nullptr) {
        for (uint32_t i = 0; i < tc->memberCount; ++i) {
            ORXCdrTypeCodeMember *m = &tc->members[i];
            destroyReached(m->type, &node);
            m->type = nullptr;
            ORXXCdrString_free(m->name);
            m->name = nullptr;
            if (m->labelCount > 1 && m->labels != nullptr) {
                ORXOsapiHeap_freeArray(m->labels);
            }
            m->labels = nullptr;
            releaseBlock(&m->annotations);
        }
        ORXOsapiHeap_freeArray(tc->members);
    }
    tc->members = nullptr;
    tc->memberCount = 0;
    ORXXCdrString_free(tc->name);
    tc->name = nullptr;
    if (tc->dimensionCount > 1 && tc->dimensions != nullptr) {
        ORXOsapiHeap_freeArray(tc->dimensions);
    }
    tc->dimensions = nullptr;
    tc->dimensionCount = 0;
    destroyReached(tc->contentType, &node);
    tc->contentType = nullptr;
    releaseBlock(&tc->annotations);
    ORXOsapiHeap_freeStructure(tc);
}

/* ---- equality ---- */

bool sameName(const char *a, const char *b) noexcept
{
    return strcmp(a != nullptr ? a : "", b != nullptr ? b : "") == 0;
}

bool equalWithNode(const ORXCdrTypeCode *l, const ORXCdrTypeCode *r, const uint8_t *options,
                   const Node *visited) noexcept;

bool membersReadable(const ORXCdrTypeCode *l, const ORXCdrTypeCode *r) noexcept
{
    return (l->memberCount == 0 || l->members != nullptr) && (r->memberCount == 0 || r->members != nullptr);
}

bool equalStructLike(const ORXCdrTypeCode *l, const ORXCdrTypeCode *r, bool ignoreAnnotations, bool ignoreNames,
                     const uint8_t *options, const Node *node) noexcept
{
    if (!ignoreNames && !sameName(l->name, r->name)) {
        return false;
    }
    if (kindOf(l) == ORX_CDR_TK_VALUE || kindOf(r) == ORX_CDR_TK_VALUE) {
        const ORXCdrTypeCode *lb = baseOf(l);
        const ORXCdrTypeCode *rb = baseOf(r);
        if ((lb == nullptr) != (rb == nullptr) || (lb != nullptr && !equalWithNode(lb, rb, options, node)) ||
            l->typeModifier != r->typeModifier) {
            return false;
        }
    }
    if (l->memberCount != r->memberCount || !membersReadable(l, r)) {
        return false;
    }
    for (uint32_t i = 0; i < l->memberCount; ++i) {
        const ORXCdrTypeCodeMember *a = &l->members[i];
        const ORXCdrTypeCodeMember *b = &r->members[i];
        if ((!ignoreNames && !sameName(a->name, b->name)) || isOptionalMember(a) != isOptionalMember(b) ||
            (a->flags & ORX_CDR_MEMBER_FLAG_KEY) != (b->flags & ORX_CDR_MEMBER_FLAG_KEY) ||
            ORXXCdrTypeCodeMember_isMustUnderstand(a) != ORXXCdrTypeCodeMember_isMustUnderstand(b) ||
            (!ignoreAnnotations && !ORXXCdrTypeCodeAnnotations_valuesEqual(&a->annotations, &b->annotations)) ||
            a->id != b->id || !equalWithNode(a->type, b->type, options, node) || a->isPointer != b->isPointer ||
            a->visibility != b->visibility) {
            return false;
        }
    }
    return true;
}

bool equalUnion(const ORXCdrTypeCode *l, const ORXCdrTypeCode *r, bool ignoreAnnotations, bool ignoreNames,
                const uint8_t *options, const Node *node) noexcept
{
    if (!ignoreNames && !sameName(l->name, r->name)) {
        return false;
    }
    if (l->defaultIndex != r->defaultIndex || !equalWithNode(l->contentType, r->contentType, options, node) ||
        l->memberCount != r->memberCount || !membersReadable(l, r)) {
        return false;
    }
    for (uint32_t i = 0; i < l->memberCount; ++i) {
        const ORXCdrTypeCodeMember *a = &l->members[i];
        const ORXCdrTypeCodeMember *b = &r->members[i];
        if ((!ignoreNames && !sameName(a->name, b->name)) ||
            (!ignoreAnnotations && !ORXXCdrTypeCodeAnnotations_valuesEqual(&a->annotations, &b->annotations)) ||
            a->id != b->id || !equalWithNode(a->type, b->type, options, node) || a->isPointer != b->isPointer ||
            a->labelCount != b->labelCount) {
            return false;
        }
        for (uint32_t j = 0; j < a->labelCount; ++j) {
            int32_t la = 0;
            int32_t lb = 0;
            if (!labelAt(a, j, &la) || !labelAt(b, j, &lb) || la != lb) {
                return false;
            }
        }
    }
    return true;
}

bool equalWithNode(const ORXCdrTypeCode *l, const ORXCdrTypeCode *r, const uint8_t *options,
                   const Node *visited) noexcept
{
    if (l == r) {
        return true;
    }
    if (l == nullptr || r == nullptr) {
        return false;
    }
    /* A pair already being compared further up is assumed equal: if the
     * rest of the comparison finds no difference, the recursive types are
     * equal. This keeps a recursive pair from recursing forever. */
    for (const Node *n = visited; n != nullptr; n = n->previous) {
        if (n->resource == l && n->word == r) {
            return true;
        }
    }
    const Node node{visited, l, r};
    const bool ignoreAnnotations = options != nullptr && options[0] != 0;
    const bool ignoreNames = options != nullptr && options[1] != 0;
    const ORXCdrTCKind lk = kindOf(l);
    const ORXCdrTCKind rk = kindOf(r);
    if (lk != rk && !(isStructLike(lk) && isStructLike(rk))) {
        return false;
    }
    if (ORXXCdrTypeCode_getExtensibilityKind(l) != ORXXCdrTypeCode_getExtensibilityKind(r)) {
        return false;
    }
    switch (lk) {
    case ORX_CDR_TK_STRUCT:
    case ORX_CDR_TK_VALUE: return equalStructLike(l, r, ignoreAnnotations, ignoreNames, options, &node);
    case ORX_CDR_TK_UNION: return equalUnion(l, r, ignoreAnnotations, ignoreNames, options, &node);
    case ORX_CDR_TK_ENUM:
        if ((!ignoreNames && !sameName(l->name, r->name)) || l->memberCount != r->memberCount ||
            !membersReadable(l, r)) {
            return false;
        }
        for (uint32_t i = 0; i < l->memberCount; ++i) {
            if ((!ignoreNames && !sameName(l->members[i].name, r->members[i].name)) ||
                l->members[i].ordinal != r->members[i].ordinal) {
                return false;
            }
        }
        return true;
    case ORX_CDR_TK_STRING:
    case ORX_CDR_TK_WSTRING: return l->length == r->length;
    case ORX_CDR_TK_SEQUENCE:
        return l->length == r->length && equalWithNode(l->contentType, r->contentType, options, &node);
    case ORX_CDR_TK_ARRAY:
        if (l->length != r->length || l->dimensionCount != r->dimensionCount) {
            return false;
        }
        if (l->dimensionCount > 1) {
            if (l->dimensions == nullptr || r->dimensions == nullptr) {
                return false;
            }
            for (uint32_t i = 1; i < l->dimensionCount; ++i) {
                if (l->dimensions[i] != r->dimensions[i]) {
                    return false;
                }
            }
        }
        return equalWithNode(l->contentType, r->contentType, options, &node);
    case ORX_CDR_TK_ALIAS:
        return (ignoreNames || sameName(l->name, r->name)) &&
               equalWithNode(l->contentType, r->contentType, options, &node) && l->isPointer == r->isPointer &&
               (ignoreAnnotations || ORXXCdrTypeCodeAnnotations_equals(&l->annotations, &r->annotations));
    default: return true;
    }
}

/* ---- padding ---- */

bool paddingWithNode(const ORXCdrTypeCode *tc, bool xcdr2, const Node *visited) noexcept
{
    if (tc == nullptr || isVisited(tc, visited)) {
        return false;
    }
    const ORXCdrTCKind k = kindOf(tc);
    /* Only a constructed type's own extensibility decides here: strings and
     * sequences report "mutable" as extensibility, yet a string at the end
     * of an XCDR1 sample does need padding after it. */
    if (!xcdr2 && (isStructLike(k) || k == ORX_CDR_TK_UNION) &&
        ORXXCdrTypeCode_getExtensibilityKind(tc) == ORX_CDR_EXTENSIBILITY_MUTABLE) {
        return false;
    }
    const Node node{visited, tc, nullptr};
    const uint8_t row = xcdr2 ? 1 : 0;
    switch (k) {
    case ORX_CDR_TK_STRUCT:
    case ORX_CDR_TK_VALUE: {
        const uint32_t n = memberCountOf(tc);
        if (n == 0) {
            const ORXCdrTypeCode *base = baseOf(tc);
            return base != nullptr ? paddingWithNode(base, xcdr2, &node) : true;
        }
        const ORXCdrTypeCodeMember *last = &tc->members[n - 1];
        if (xcdr2 && isOptionalMember(last)) {
            return true;
        }
        return paddingWithNode(last->type, xcdr2, &node);
    }
    case ORX_CDR_TK_STRING: return true;
    case ORX_CDR_TK_WSTRING: return xcdr2;
    case ORX_CDR_TK_UNION:
        for (uint32_t i = 0; i < memberCountOf(tc); ++i) {
            if (paddingWithNode(tc->members[i].type, xcdr2, &node)) {
                return true;
            }
        }
        return paddingWithNode(tc->contentType, xcdr2, &node);
    case ORX_CDR_TK_SEQUENCE:
    case ORX_CDR_TK_ARRAY:
    case ORX_CDR_TK_ALIAS: return paddingWithNode(tc->contentType, xcdr2, &node);
    default:
        if (isPrimitiveOrEnum(k)) {
            return ORXXCdr_TCKind_g_primitiveCdrAlignments[row][k] < 4 ||
                   ORXXCdr_TCKind_g_primitiveCdrSizes[row][k] % 4 != 0;
        }
        return false;
    }
}

uint32_t saturatingAdd(uint32_t a, uint32_t b) noexcept { return a > UINT32_MAX - b ? UINT32_MAX : a + b; }

bool isPrimitiveLike(const ORXCdrTypeCode *tc, bool enumAsPrimitive) noexcept
{
    const ORXCdrTCKind k = kindOf(tc);
    return ORXXCdrTCKind_isPrimitive(k) || (enumAsPrimitive && k == ORX_CDR_TK_ENUM);
}

} // namespace

/* ---- exported operations ------------------------------------------------ */

uint32_t ORXXCdrTypeCode_getArrayElementCount(const ORXCdrTypeCode *self) noexcept
{
    if (self == nullptr) {
        return 0;
    }
    uint64_t count = 1;
    if (self->dimensionCount == 1) {
        count = self->length;
    } else if (self->dimensionCount > 1) {
        if (self->dimensions == nullptr) {
            return 0;
        }
        for (uint32_t i = 0; i < self->dimensionCount && count < 0x80000000ull; ++i) {
            /* count < 2^31 and a dimension < 2^32: the product fits. */
            count *= self->dimensions[i];
        }
    }
    return count >= 0x80000000ull ? 0u : (uint32_t)count;
}

ORXCdrTypeCode *ORXXCdrTypeCode_resolveAlias(const ORXCdrTypeCode *self) noexcept
{
    uint32_t steps = 0;
    while (self != nullptr && kindOf(self) == ORX_CDR_TK_ALIAS && !self->isPointer) {
        if (++steps > kMaxAliasChain) {
            return nullptr;
        }
        self = self->contentType;
    }
    return const_cast<ORXCdrTypeCode *>(self);
}

ORXCdrExtensibilityKind ORXXCdrTypeCode_getExtensibilityKind(const ORXCdrTypeCode *self) noexcept
{
    self = followAllAliases(self);
    switch (kindOf(self)) {
    case ORX_CDR_TK_STRUCT:
    case ORX_CDR_TK_UNION:
    case ORX_CDR_TK_ENUM:
    case ORX_CDR_TK_VALUE:
        if (self->kind & ORX_CDR_TYPE_FLAG_FINAL) {
            return ORX_CDR_EXTENSIBILITY_FINAL;
        }
        return (self->kind & ORX_CDR_TYPE_FLAG_MUTABLE) ? ORX_CDR_EXTENSIBILITY_MUTABLE
                                                        : ORX_CDR_EXTENSIBILITY_APPENDABLE;
    case ORX_CDR_TK_STRING:
    case ORX_CDR_TK_SEQUENCE:
    case ORX_CDR_TK_ARRAY:
    case ORX_CDR_TK_WSTRING: return ORX_CDR_EXTENSIBILITY_MUTABLE;
    default: return ORX_CDR_EXTENSIBILITY_FINAL;
    }
}

uint8_t ORXXCdrTypeCode_selectDefaultDiscriminator(const ORXCdrTypeCode *self, int32_t *value,
                                                   uint8_t useDefaultAnnotation) noexcept
{
    if (self == nullptr || value == nullptr) {
        return 0;
    }
    const ORXCdrTypeCode *disc = followAllAliases(self->contentType);
    if (useDefaultAnnotation) {
        *value = disc != nullptr ? (int32_t)disc->annotations.defaultValue.value.ulongValue : 0;
        return 1;
    }
    const uint32_t memberCount = memberCountOf(self);
    if (self->defaultIndex != -1) {
        if (kindOf(disc) == ORX_CDR_TK_ENUM) {
            if (memberCount == 0) {
                *value = memberCountOf(disc) > 0 ? disc->members[0].ordinal : 0;
                return 1;
            }
            for (uint32_t i = 0; i < memberCountOf(disc); ++i) {
                if (!unionUsesLabel(self, disc->members[i].ordinal)) {
                    *value = disc->members[i].ordinal;
                    return 1;
                }
            }
            /* Every enumerator is a label: fall back to the smallest one. */
        } else {
            uint32_t candidate = 0;
            while (candidate < 0xfffffffeu && unionUsesLabel(self, (int32_t)candidate)) {
                ++candidate;
            }
            *value = (int32_t)candidate;
            return 1;
        }
    }
    bool found = false;
    int32_t smallest = 0;
    for (uint32_t i = 0; i < memberCount; ++i) {
        const ORXCdrTypeCodeMember *m = &self->members[i];
        for (uint32_t j = 0; j < m->labelCount; ++j) {
            int32_t label = 0;
            if (!labelAt(m, j, &label)) {
                break;
            }
            if (!found || label < smallest) {
                smallest = label;
                found = true;
            }
        }
    }
    if (found) {
        *value = smallest;
    }
    return found ? 1 : 0;
}

uint8_t ORXXCdrTypeCode_discValuesSelectSameMember(const ORXCdrTypeCode *self, int32_t first, int32_t second) noexcept
{
    if (self == nullptr) {
        return 0;
    }
    int64_t firstMember = -1;
    int64_t secondMember = -1;
    for (uint32_t i = 0; i < memberCountOf(self); ++i) {
        const ORXCdrTypeCodeMember *m = &self->members[i];
        if (m->labelCount == 1) {
            if (m->label == first || m->label == second) {
                return first == second ? 1 : 0;
            }
            continue;
        }
        const bool holdsFirst = ORXXCdrTypeCodeMember_hasLabel(m, first, 1);
        const bool holdsSecond = ORXXCdrTypeCodeMember_hasLabel(m, second, 1);
        if (holdsFirst && holdsSecond) {
            return 1;
        }
        if (holdsFirst && firstMember == -1) {
            firstMember = i;
        }
        if (holdsSecond && secondMember == -1) {
            secondMember = i;
        }
    }
    if (firstMember == -1 || secondMember == -1) {
        if (self->defaultIndex == -1) {
            return 0;
        }
        if (firstMember == -1) {
            firstMember = self->defaultIndex;
        }
        if (secondMember == -1) {
            secondMember = self->defaultIndex;
        }
    }
    return firstMember == secondMember ? 1 : 0;
}

uint8_t ORXXCdrTypeCode_isKeyed(const ORXCdrTypeCode *self) noexcept { return isKeyedWithNode(self, nullptr) ? 1 : 0; }

void ORXXCdrTypeCode_getAlignment(const ORXCdrTypeCode *self, int32_t *alignment, uint8_t encodingRow,
                                  int32_t wantMaximum, const ORXXCdrTypeCodeVisitedNode *visited) noexcept
{
    if (alignment == nullptr) {
        return;
    }
    *alignment = -1;
    self = followAllAliases(self);
    const uint8_t row = encodingRow != 0 ? 1 : 0;
    if (self == nullptr || isVisited(self, visited)) {
        return;
    }
    const Node node{visited, self, nullptr};
    const ORXCdrTCKind k = kindOf(self);
    int32_t result = -1;
    auto take = [&](int32_t a) {
        if (a > result) {
            result = a;
        }
    };
    switch (k) {
    case ORX_CDR_TK_STRING:
    case ORX_CDR_TK_WSTRING: *alignment = ORXXCdr_TCKind_g_primitiveCdrAlignments[row][ORX_CDR_TK_LONG]; return;
    case ORX_CDR_TK_SEQUENCE: {
        result = ORXXCdr_TCKind_g_primitiveCdrAlignments[row][ORX_CDR_TK_LONG];
        if (wantMaximum) {
            int32_t e = -1;
            ORXXCdrTypeCode_getAlignment(self->contentType, &e, row, 1, &node);
            take(e);
        }
        *alignment = result;
        return;
    }
    case ORX_CDR_TK_ARRAY:
        /* The chain is carried on (not restarted) so that an array of a
         * type that contains the array cannot recurse forever. */
        ORXXCdrTypeCode_getAlignment(self->contentType, alignment, row, 0, &node);
        return;
    case ORX_CDR_TK_UNION: {
        int32_t d = -1;
        ORXXCdrTypeCode_getAlignment(self->contentType, &d, row, 0, &node);
        if (!wantMaximum) {
            *alignment = d;
            return;
        }
        take(d);
        break;
    }
    case ORX_CDR_TK_STRUCT: break;
    case ORX_CDR_TK_VALUE: {
        const ORXCdrTypeCode *base = baseOf(self);
        if (base != nullptr) {
            int32_t b = -1;
            ORXXCdrTypeCode_getAlignment(base, &b, row, wantMaximum, &node);
            if (!wantMaximum && b != -1) {
                *alignment = b;
                return;
            }
            take(b);
        }
        break;
    }
    default:
        if (isPrimitiveOrEnum(k)) {
            *alignment = ORXXCdr_TCKind_g_primitiveCdrAlignments[row][k];
        }
        return;
    }
    for (uint32_t i = 0; i < memberCountOf(self); ++i) {
        int32_t a = -1;
        ORXXCdrTypeCode_getAlignment(self->members[i].type, &a, row, wantMaximum, &node);
        if (!wantMaximum && a != -1) {
            *alignment = a;
            return;
        }
        take(a);
    }
    *alignment = result;
}

uint8_t ORXXCdrTypeCode_hasCFriendlyCdrLayout(const ORXCdrTypeCode *self, uint64_t *size, int32_t *alignment,
                                              int32_t count, uint8_t xcdr2, uint8_t restrictArrays,
                                              uint8_t enumArrays) noexcept
{
    uint64_t outSize = 0;
    int32_t outAlignment = -1;
    uint8_t result = 0;
    const ORXCdrTypeCode *t = followAllAliases(self);
    if (t != nullptr && isStructLike(kindOf(t))) {
        outAlignment = alignmentOf(t, xcdr2 ? 1 : 0, nullptr);
        const int32_t a1 = alignmentOf(t, 0, nullptr);
        if (outAlignment != -1 && a1 != -1 && !(a1 < 4 && keepsMaxSizeProgram(t)) && a1 <= 8) {
            const LayoutParams p{xcdr2 != 0, restrictArrays != 0, enumArrays != 0};
            /* The image must hold wherever the sample starts relative to an
             * 8-byte boundary, so every start the alignment allows is tried. */
            result = 1;
            for (int32_t start = 8; start >= 1 && start >= a1; start /= 2) {
                if (!layoutCheck(t, (uint64_t)start, a1, count, p, &outSize, nullptr)) {
                    result = 0;
                    outSize = 0;
                    break;
                }
            }
        }
    }
    if (size != nullptr) {
        *size = outSize;
    }
    if (alignment != nullptr) {
        *alignment = outAlignment;
    }
    return result;
}

uint8_t ORXXCdrTypeCode_hasUnboundedMember(const ORXCdrTypeCode *self, uint8_t keyOnly, uint32_t threshold,
                                           const ORXXCdrTypeCodeVisitedNode *visited) noexcept
{
    if (self == nullptr) {
        return 0;
    }
    if (isVisited(self, visited)) {
        return 1;
    }
    const Node node{visited, self, nullptr};
    switch (kindOf(self)) {
    case ORX_CDR_TK_STRING:
    case ORX_CDR_TK_WSTRING: return self->length >= threshold ? 1 : 0;
    case ORX_CDR_TK_SEQUENCE:
        if (self->length >= threshold) {
            return 1;
        }
        return ORXXCdrTypeCode_hasUnboundedMember(self->contentType, keyOnly, threshold, &node);
    case ORX_CDR_TK_ARRAY:
    case ORX_CDR_TK_ALIAS: return ORXXCdrTypeCode_hasUnboundedMember(self->contentType, keyOnly, threshold, &node);
    case ORX_CDR_TK_UNION:
        for (uint32_t i = 0; i < memberCountOf(self); ++i) {
            if (ORXXCdrTypeCode_hasUnboundedMember(self->members[i].type, keyOnly, threshold, &node)) {
                return 1;
            }
        }
        return 0;
    case ORX_CDR_TK_STRUCT:
    case ORX_CDR_TK_VALUE: {
        const ORXCdrTypeCode *base = baseOf(self);
        const bool baseKeyed = base != nullptr && isKeyedWithNode(base, &node);
        const bool keysOnly = keyOnly && (hasOwnKeyMember(self) || baseKeyed);
        if (base != nullptr && !(keysOnly && !baseKeyed) &&
            ORXXCdrTypeCode_hasUnboundedMember(base, keyOnly, threshold, &node)) {
            return 1;
        }
        for (uint32_t i = 0; i < memberCountOf(self); ++i) {
            const ORXCdrTypeCodeMember *m = &self->members[i];
            if (keysOnly && !(m->flags & ORX_CDR_MEMBER_FLAG_KEY)) {
                continue;
            }
            if (ORXXCdrTypeCode_hasUnboundedMember(m->type, keyOnly, threshold, &node)) {
                return 1;
            }
        }
        return 0;
    }
    default: return 0;
    }
}

uint8_t ORXXCdrTypeCode_hasOptionalMember(const ORXCdrTypeCode *self, uint8_t mutableCounts,
                                          const ORXXCdrTypeCodeVisitedNode *visited) noexcept
{
    if (self == nullptr || isVisited(self, visited)) {
        return 0;
    }
    const Node node{visited, self, nullptr};
    const ORXCdrTCKind k = kindOf(self);
    switch (k) {
    case ORX_CDR_TK_STRUCT:
    case ORX_CDR_TK_UNION:
    case ORX_CDR_TK_VALUE: {
        if (mutableCounts && memberCountOf(self) > 0 &&
            ORXXCdrTypeCode_getExtensibilityKind(self) == ORX_CDR_EXTENSIBILITY_MUTABLE) {
            return 1;
        }
        const ORXCdrTypeCode *base = baseOf(self);
        if (base != nullptr && ORXXCdrTypeCode_hasOptionalMember(base, mutableCounts, &node)) {
            return 1;
        }
        for (uint32_t i = 0; i < memberCountOf(self); ++i) {
            const ORXCdrTypeCodeMember *m = &self->members[i];
            if ((k != ORX_CDR_TK_UNION && isOptionalMember(m)) ||
                ORXXCdrTypeCode_hasOptionalMember(m->type, mutableCounts, &node)) {
                return 1;
            }
        }
        return 0;
    }
    case ORX_CDR_TK_SEQUENCE:
    case ORX_CDR_TK_ARRAY:
    case ORX_CDR_TK_ALIAS: return ORXXCdrTypeCode_hasOptionalMember(self->contentType, mutableCounts, &node);
    default: return 0;
    }
}

uint8_t ORXXCdrTypeCode_isZeroInitializable(const ORXCdrTypeCode *self, uint8_t honourDefaults,
                                            const ORXXCdrTypeCodeVisitedNode *visited) noexcept
{
    if (self == nullptr || isVisited(self, visited)) {
        return 1;
    }
    const Node node{visited, self, nullptr};
    switch (kindOf(self)) {
    case ORX_CDR_TK_UNION:
    case ORX_CDR_TK_STRING:
    case ORX_CDR_TK_SEQUENCE:
    case ORX_CDR_TK_WSTRING: return 0;
    case ORX_CDR_TK_ARRAY:
        if (self->isPointer) {
            return 0;
        }
        return ORXXCdrTypeCode_isZeroInitializable(self->contentType, honourDefaults, &node);
    case ORX_CDR_TK_ALIAS: {
        const ORXCdrTypeCode *target = ORXXCdrTypeCode_resolveAlias(self->contentType);
        if (target == nullptr) {
            return 1;
        }
        if (target->isPointer) {
            return 0;
        }
        if (isPrimitiveOrEnum(kindOf(target))) {
            /* A default may sit on the alias or on the target; either one
             * that is not zero makes an all-zero sample wrong. */
            return honourDefaults && (ORXXCdrAnnotationParameterValue_isNonZero(&target->annotations.defaultValue) ||
                                      ORXXCdrAnnotationParameterValue_isNonZero(&self->annotations.defaultValue))
                       ? 0
                       : 1;
        }
        return ORXXCdrTypeCode_isZeroInitializable(target, honourDefaults, &node);
    }
    case ORX_CDR_TK_VALUE:
    case ORX_CDR_TK_STRUCT: {
        const ORXCdrTypeCode *base = baseOf(self);
        if (base != nullptr && !ORXXCdrTypeCode_isZeroInitializable(base, honourDefaults, &node)) {
            return 0;
        }
        for (uint32_t i = 0; i < memberCountOf(self); ++i) {
            const ORXCdrTypeCodeMember *m = &self->members[i];
            if (isOptionalMember(m) || m->isPointer) {
                return 0;
            }
            if (m->type == nullptr) {
                continue;
            }
            if (isPrimitiveOrEnum(kindOf(m->type))) {
                if (honourDefaults && ORXXCdrAnnotationParameterValue_isNonZero(&m->annotations.defaultValue)) {
                    return 0;
                }
            } else if (!ORXXCdrTypeCode_isZeroInitializable(m->type, honourDefaults, &node)) {
                return 0;
            }
        }
        return 1;
    }
    default: return 1;
    }
}

uint8_t ORXXCdrTypeCode_hasRangeAnnotation(const ORXCdrTypeCode *self,
                                           const ORXXCdrTypeCodeVisitedNode *visited) noexcept
{
    if (self == nullptr) {
        return 0;
    }
    if (isVisited(self, visited)) {
        return 1;
    }
    const Node node{visited, self, nullptr};
    switch (kindOf(self)) {
    case ORX_CDR_TK_ALIAS:
        if (ORXXCdrTypeCodeAnnotations_hasNonDefaultRange(&self->annotations)) {
            return 1;
        }
        return ORXXCdrTypeCode_hasRangeAnnotation(self->contentType, &node);
    case ORX_CDR_TK_SEQUENCE:
    case ORX_CDR_TK_ARRAY: return ORXXCdrTypeCode_hasRangeAnnotation(self->contentType, &node);
    case ORX_CDR_TK_STRUCT:
    case ORX_CDR_TK_UNION:
    case ORX_CDR_TK_VALUE: {
        const ORXCdrTypeCode *base = baseOf(self);
        if (base != nullptr && ORXXCdrTypeCode_hasRangeAnnotation(base, &node)) {
            return 1;
        }
        for (uint32_t i = 0; i < memberCountOf(self); ++i) {
            const ORXCdrTypeCodeMember *m = &self->members[i];
            if (ORXXCdrTypeCodeAnnotations_hasNonDefaultRange(&m->annotations) ||
                ORXXCdrTypeCode_hasRangeAnnotation(m->type, &node)) {
                return 1;
            }
        }
        return 0;
    }
    default: return 0;
    }
}

uint32_t ORXXCdrTypeCode_countConstructedTypes(const ORXCdrTypeCode *self,
                                               const ORXXCdrTypeCodeVisitedNode *visited) noexcept
{
    if (self == nullptr || isVisited(self, visited)) {
        return 0;
    }
    const Node node{visited, self, nullptr};
    uint32_t count = 0;
    switch (kindOf(self)) {
    case ORX_CDR_TK_VALUE: {
        const ORXCdrTypeCode *base = baseOf(self);
        if (base != nullptr) {
            count = ORXXCdrTypeCode_countConstructedTypes(base, &node);
        }
    }
        /* fall through */
    case ORX_CDR_TK_STRUCT:
    case ORX_CDR_TK_UNION:
        count = saturatingAdd(count, 1);
        for (uint32_t i = 0; i < memberCountOf(self); ++i) {
            count = saturatingAdd(count, ORXXCdrTypeCode_countConstructedTypes(self->members[i].type, &node));
        }
        return count;
    case ORX_CDR_TK_SEQUENCE:
    case ORX_CDR_TK_ARRAY:
    case ORX_CDR_TK_ALIAS: return ORXXCdrTypeCode_countConstructedTypes(self->contentType, &node);
    default: return 0;
    }
}

uint32_t ORXXCdrTypeCode_countNonPrimitiveCollectionMembers(const ORXCdrTypeCode *self, uint8_t enumAsPrimitive,
                                                            uint8_t resolveAliases) noexcept
{
    if (self == nullptr) {
        return 0;
    }
    switch (kindOf(self)) {
    case ORX_CDR_TK_SEQUENCE:
    case ORX_CDR_TK_ARRAY:
    case ORX_CDR_TK_ALIAS: return isPrimitiveLike(followAllAliases(self->contentType), enumAsPrimitive != 0) ? 0 : 1;
    default: break;
    }
    uint32_t count = 0;
    for (uint32_t i = 0; i < memberCountOf(self); ++i) {
        const ORXCdrTypeCode *mt = self->members[i].type;
        if (resolveAliases) {
            mt = followAllAliases(mt);
        }
        const ORXCdrTCKind k = kindOf(mt);
        if ((k == ORX_CDR_TK_SEQUENCE || k == ORX_CDR_TK_ARRAY) &&
            !isPrimitiveLike(followAllAliases(mt->contentType), enumAsPrimitive != 0)) {
            ++count;
        }
    }
    return count;
}

uint8_t ORXXCdrTypeCode_sampleMayRequirePadding(const ORXCdrTypeCode *self, uint8_t xcdr2) noexcept
{
    return paddingWithNode(self, xcdr2 != 0, nullptr) ? 1 : 0;
}

uint8_t ORXXCdrTypeCode_equal(const ORXCdrTypeCode *left, const ORXCdrTypeCode *right,
                              const uint8_t options[2]) noexcept
{
    return equalWithNode(left, right, options, nullptr) ? 1 : 0;
}

void ORXXCdrTypeCode_destroyTypeCode(ORXCdrTypeCode *self) noexcept
{
    if (self == nullptr || isConstantTypeCode(self)) {
        return;
    }
    destroyWithNode(self, nullptr);
}

uint8_t ORXXCdrTypeCode_isResourceVisited(const void *resource, const ORXXCdrTypeCodeVisitedNode *visited,
                                          const void **word) noexcept
{
    for (const Node *n = visited; n != nullptr; n = n->previous) {
        if (n->resource == resource) {
            if (word != nullptr) {
                *word = n->word;
            }
            return 1;
        }
    }
    return 0;
}

uint8_t ORXXCdrTypeCodeMember_isMustUnderstand(const ORXCdrTypeCodeMember *self) noexcept
{
    return self != nullptr && ((self->flags & ORX_CDR_MEMBER_FLAG_KEY) || self->annotations.mustUnderstand != 0) ? 1
                                                                                                                 : 0;
}

uint32_t ORXXCdrTypeCodeMember_getId(const ORXCdrTypeCodeMember *self, uint32_t *id) noexcept
{
    const uint32_t value = self != nullptr ? self->id : 0u;
    if (id != nullptr) {
        *id = value;
    }
    return value;
}

uint8_t ORXXCdrTypeCodeMember_hasLabel(const ORXCdrTypeCodeMember *self, int32_t value, uint8_t defaultMatches) noexcept
{
    if (self == nullptr) {
        return 0;
    }
    if (!defaultMatches && value == ORX_CDR_UNION_DEFAULT_LABEL) {
        return 0;
    }
    for (uint32_t i = 0; i < self->labelCount; ++i) {
        int32_t label = 0;
        if (!labelAt(self, i, &label)) {
            return 0;
        }
        if (label == value) {
            return 1;
        }
    }
    return 0;
}
