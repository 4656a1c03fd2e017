/* TypeCode accessors over both forms. Every accessor reads through a view
 * (TypeCodeView.cpp), so the in-memory and the serialized form answer alike;
 * out values are written only on success. Walks over the type tree carry a
 * visited list on the stack, and stop at ORX_CDR_TYPECODE_MAX_DEPTH levels
 * so that a hostile serialized TypeCode cannot exhaust the stack.
 */
#include <string.h>

#include "cdr/typeCode/TypeCode.h"
#include "cdr/typeCode/TypeCode_impl.h"
#include "osapi/utility/Stdio.h"

using namespace zeph::cdr::detail;

namespace {

// The four kinds whose extensibility is taken from the flag bits of their kind word. Other kinds
// get a fixed answer, or that of their content, in
// ORXCdrTypeCode_get_extensibility_kind_with_node.
bool isAggregate(ORXCdrTCKind k)
{
    return k == ORX_CDR_TK_STRUCT || k == ORX_CDR_TK_UNION || k == ORX_CDR_TK_ENUM || k == ORX_CDR_TK_VALUE;
}

// The view has to be read first, since readMember locates the member through it. Both out views
// are usable only when this returns true; after a false result either may be unset.
bool member(const ORXCdrTypeCode *tc, uint32_t index, TcView *v, MemberView *m)
{
    return readView(tc, v) && readMember(tc, *v, index, m);
}

/* Member flags as both forms give them: 0 for a union member. */
uint8_t memberFlags(const TcView &v, const MemberView &m) { return v.kind == ORX_CDR_TK_UNION ? 0u : m.flags; }

/* The per-member accessors: *out gets what pick reads from member index,
 * and is left alone when there is no such member. */
template <typename Out, typename Pick>
int32_t memberField(const ORXCdrTypeCode *tc, uint32_t index, Out *out, Pick pick)
{
    TcView v;
    MemberView m;
    if (!member(tc, index, &v, &m)) {
        return 0;
    }
    *out = pick(v, m);
    return 1;
}

/* The concrete base: the constant null TypeCode for a struct, else the
 * content (the base of a value type). */
const ORXCdrTypeCode *concreteBase(const TcView &v)
{
    // A struct is never asked for its content here, so a walk up a chain of bases ends at the null
    // TypeCode once it reaches a struct.
    if (v.kind == ORX_CDR_TK_STRUCT) {
        return &ORXCdr_g_tc_null;
    }
    return v.content;
}

// Depth is the number of visited nodes linked so far, so a walker must add one node per level of
// recursion for this limit to work.
bool depthExceeded(const ORXXCdrTypeCodeVisitedNode *visited)
{
    return visitedDepth(visited) >= ORX_CDR_TYPECODE_MAX_DEPTH;
}

/* Kind of a TypeCode that may be null (null counts as kind 0). */
bool kindOf(const ORXCdrTypeCode *tc, ORXCdrTCKind *kind)
{
    // Accepting null lets callers treat a missing TypeCode and one of kind null alike.
    if (tc == nullptr) {
        *kind = ORX_CDR_TK_NULL;
        return true;
    }
    TcView v;
    if (!readView(tc, &v)) {
        return false;
    }
    *kind = v.kind;
    return true;
}

/* Follows aliases to the first TypeCode of another kind. */
const ORXCdrTypeCode *resolveAliases(const ORXCdrTypeCode *tc)
{
    // The bound also ends a cycle of aliases in memory, which would otherwise loop forever. Each
    // pass reads one TypeCode, so at most 127 aliases can precede the type that is returned; a
    // longer chain gives null, as does an alias without content.
    for (uint32_t depth = 0; tc != nullptr && depth < ORX_CDR_TYPECODE_MAX_DEPTH; ++depth) {
        TcView v;
        if (!readView(tc, &v)) {
            return nullptr;
        }
        if (v.kind != ORX_CDR_TK_ALIAS) {
            return tc;
        }
        tc = v.content;
    }
    return nullptr;
}

} // namespace

namespace zeph::cdr::detail {

/* The serialized form has no ids: members are numbered after those of
 * every base along the chain. */
static bool serializedBaseMemberCount(const TcView &v, uint64_t *count)
{
    // The sum is kept in 64 bits so that adding up 32-bit member counts along the chain cannot
    // wrap before the caller checks the range.
    uint64_t result = 0;
    const ORXCdrTypeCode *base = concreteBase(v);
    for (uint32_t depth = 0;; ++depth) {
        // The null TypeCode that closes a chain takes a pass of its own, so at most 127 bases can
        // be counted before it. A longer chain fails instead of giving a partial count.
        if (depth >= ORX_CDR_TYPECODE_MAX_DEPTH) {
            return false;
        }
        // A base may be named through an alias, and an alias has no members to count, so it is
        // resolved before its view is read.
        base = resolveAliases(base);
        if (base == nullptr) {
            return false;
        }
        TcView b;
        if (!readView(base, &b)) {
            return false;
        }
        // The normal end of the chain. For a struct this happens on the first pass, because its
        // concrete base is the null TypeCode, and the count is 0.
        if (b.kind == ORX_CDR_TK_NULL || !b.hasMembers) {
            break;
        }
        result += b.memberCount;
        base = concreteBase(b);
        if (base == nullptr) {
            break;
        }
    }
    *count = result;
    return true;
}

// Gives the id of member index. In memory the id is stored with the member; in the serialized form
// it is derived. The caller sets *baseCount to kBaseCountUnknown before the first member and can
// pass the same variable for the other members of that type, so the chain of bases is walked once.
// It must not be reused for another type.
bool memberRepresentationId(const TcView &v, const MemberView &m, uint32_t index, uint64_t *baseCount,
                            uint32_t *id) noexcept
{
    if (!v.serialized) {
        *id = m.id;
        return true;
    }
    // Union members are numbered from 1, so member 0 has id 1, and no base is looked up.
    if (v.kind == ORX_CDR_TK_UNION) {
        *id = index + 1u;
        return true;
    }
    if (*baseCount == kBaseCountUnknown && !serializedBaseMemberCount(v, baseCount)) {
        return false;
    }
    // Example: the direct base has 3 members and its own base has 2, so *baseCount is 5 and member
    // 1 gets id 6. A sum that needs more than 32 bits fails rather than wrapping onto another
    // member's id.
    const uint64_t result = (uint64_t)index + *baseCount;
    if (result > 0xFFFFFFFFull) {
        return false;
    }
    *id = (uint32_t)result;
    return true;
}

} // namespace zeph::cdr::detail

int32_t ORXCdrTypeCode_hasCdrRepresentation(const ORXCdrTypeCode *self) ORX_NOEXCEPT
{
    return ORXCdrTypeCode_isSerializedForm(self) ? 1 : 0;
}

// Passing onlyKind as 1 strips the flag bits, so the result can be compared directly with the
// ORX_CDR_TK constants.
int32_t ORXCdrTypeCode_get_kindFunc(const ORXCdrTypeCode *self, ORXCdrTCKind *kind) ORX_NOEXCEPT
{
    uint32_t word;
    ORXCdrTypeCode_get_kind_ex(self, &word, 1);
    *kind = word;
    return 1;
}

// Reads the first word without building a view, so self must not be null. With onlyKind 0 the type
// flags stay in the result, but the serialized mark is removed in either case.
int32_t ORXCdrTypeCode_get_kind_ex(const ORXCdrTypeCode *self, uint32_t *word, int32_t onlyKind) ORX_NOEXCEPT
{
    uint32_t w;
    // Copied byte by byte because self may point at serialized bytes rather than at a record.
    memcpy(&w, self, 4);
    // The mark is the top bit, 0x80000000, so in the opposite byte order it shows up as 0x80 in
    // the lowest byte. Example: 0x0A000080 has no top bit but has 0x80 set; swapped it is
    // 0x8000000A, and clearing the mark leaves 0x0000000A.
    if ((w & ORX_CDR_TYPECODE_SERIALIZED_MARK) == 0u && (w & 0x80u) != 0u) {
        w = __builtin_bswap32(w);
    }
    w &= ~ORX_CDR_TYPECODE_SERIALIZED_MARK;
    *word = onlyKind ? (w & ORX_CDR_TYPECODE_KIND_MASK) : w;
    return 1;
}

// The returned name is not a copy made here; it is the pointer held by the view.
const char *ORXCdrTypeCode_get_name(const ORXCdrTypeCode *self) ORX_NOEXCEPT
{
    TcView v;
    return readView(self, &v) ? v.name : nullptr;
}

// Kind null is returned on failure too, so only the logged error tells a broken alias chain from a
// TypeCode that really is of kind null.
ORXCdrTCKind ORXCdrTypeCode_get_resolved_kind(const ORXCdrTypeCode *self) ORX_NOEXCEPT
{
    const ORXCdrTypeCode *resolved = resolveAliases(self);
    ORXCdrTCKind kind;
    if (resolved == nullptr || !kindOf(resolved, &kind)) {
        ORXCdrTypeCode_logParamError(__func__, ORX_LOG_FAILED_TO_GET_TEMPLATE, "alias type");
        return ORX_CDR_TK_NULL;
    }
    return kind;
}

// Fails, rather than answering 0, when the view has no member list.
int32_t ORXCdrTypeCode_get_member_countFunc(const ORXCdrTypeCode *self, uint32_t *count) ORX_NOEXCEPT
{
    TcView v;
    if (!readView(self, &v) || !v.hasMembers) {
        return 0;
    }
    *count = v.memberCount;
    return 1;
}

// Goes to the record directly instead of through a view, because it hands out the member itself.
// Changes made through the pointer change the TypeCode.
ORXCdrTypeCodeMember *ORXCdrTypeCode_get_member(const ORXCdrTypeCode *self, uint32_t index) ORX_NOEXCEPT
{
    if (self == nullptr || ORXCdrTypeCode_isSerializedForm(self) || self->members == nullptr ||
        index >= self->memberCount) {
        return nullptr;
    }
    return &self->members[index];
}

const char *ORXCdrTypeCode_get_member_nameFunc(const ORXCdrTypeCode *self, uint32_t index) ORX_NOEXCEPT
{
    TcView v;
    MemberView m;
    return member(self, index, &v, &m) ? m.name : nullptr;
}

// The cast drops const only to fit the signature; the type still belongs to the TypeCode it was
// read from.
ORXCdrTypeCode *ORXCdrTypeCode_get_member_typeFunc(const ORXCdrTypeCode *self, uint32_t index) ORX_NOEXCEPT
{
    TcView v;
    MemberView m;
    return member(self, index, &v, &m) ? (ORXCdrTypeCode *)m.type : nullptr;
}

int32_t ORXCdrTypeCode_get_member_label_count(const ORXCdrTypeCode *self, uint32_t index, uint32_t *count) ORX_NOEXCEPT
{
    return memberField(self, index, count, [](const TcView &, const MemberView &m) { return m.labelCount; });
}

// Two lookups have to succeed: the member at index, then the label at labelIndex within it. On
// failure of the first, the second is not tried.
int32_t ORXCdrTypeCode_get_member_label(const ORXCdrTypeCode *self, uint32_t index, uint32_t labelIndex,
                                        int32_t *label) ORX_NOEXCEPT
{
    TcView v;
    MemberView m;
    return (member(self, index, &v, &m) && memberLabel(v, m, labelIndex, label)) ? 1 : 0;
}

int32_t ORXCdrTypeCode_get_member_ordinal(const ORXCdrTypeCode *self, uint32_t index, int32_t *ordinal) ORX_NOEXCEPT
{
    return memberField(self, index, ordinal, [](const TcView &, const MemberView &m) { return m.ordinal; });
}

// Goes through memberFlags, so a union member reads as 0 in both forms. The key and required
// queries build on this and inherit that rule.
int32_t ORXCdrTypeCode_get_member_flags(const ORXCdrTypeCode *self, uint32_t index, uint8_t *flags) ORX_NOEXCEPT
{
    return memberField(self, index, flags, [](const TcView &v, const MemberView &m) { return memberFlags(v, m); });
}

int32_t ORXCdrTypeCode_is_member_key(const ORXCdrTypeCode *self, uint32_t index, uint8_t *isKey) ORX_NOEXCEPT
{
    uint8_t flags;
    if (!ORXCdrTypeCode_get_member_flags(self, index, &flags)) {
        return 0;
    }
    *isKey = (flags & ORX_CDR_MEMBER_FLAG_KEY) ? 1u : 0u;
    return 1;
}

// Either of the two low flag bits makes a member required. Example: flags 2 gives 1 and flags 0
// gives 0. A union member has flags 0 and is therefore never required.
int32_t ORXCdrTypeCode_is_member_required(const ORXCdrTypeCode *self, uint32_t index, uint8_t *isRequired) ORX_NOEXCEPT
{
    uint8_t flags;
    if (!ORXCdrTypeCode_get_member_flags(self, index, &flags)) {
        return 0;
    }
    *isRequired = (flags & 3u) ? 1u : 0u;
    return 1;
}

int32_t ORXCdrTypeCode_is_member_optional(const ORXCdrTypeCode *self, uint32_t index, uint8_t *isOptional) ORX_NOEXCEPT
{
    TcView v;
    MemberView m;
    if (!member(self, index, &v, &m)) {
        ORXCdrTypeCode_logParamError(__func__, ORX_LOG_FAILED_TO_GET_TEMPLATE, "TypeCode member flags");
        return 0;
    }
    // Not simply the opposite of required: members of unions and enums are neither. Only a struct
    // or value member with both low bits clear is optional.
    const bool structLike = v.kind == ORX_CDR_TK_STRUCT || v.kind == ORX_CDR_TK_VALUE;
    *isOptional = (structLike && (memberFlags(v, m) & 3u) == 0u) ? 1u : 0u;
    return 1;
}

int32_t ORXCdrTypeCode_is_member_pointer(const ORXCdrTypeCode *self, uint32_t index, uint8_t *isPointer) ORX_NOEXCEPT
{
    return memberField(self, index, isPointer, [](const TcView &, const MemberView &m) { return m.isPointer; });
}

int32_t ORXCdrTypeCode_is_member_must_understand(const ORXCdrTypeCode *self, uint32_t index,
                                                 uint8_t *mustUnderstand) ORX_NOEXCEPT
{
    // Has to come before the member is read, because the answer below is taken from m.record, the
    // in-memory member, and from its annotations.
    if (self != nullptr && ORXCdrTypeCode_isSerializedForm(self)) {
        ORXCdrTypeCode_logParamError(__func__, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                     "must_understand property from serialized type");
        return 0;
    }
    TcView v;
    MemberView m;
    if (!member(self, index, &v, &m)) {
        return 0;
    }
    *mustUnderstand =
        ((m.record->flags & ORX_CDR_MEMBER_FLAG_KEY) != 0u || m.record->annotations.mustUnderstand != 0u) ? 1u : 0u;
    return 1;
}

// A negative bits value marks an ordinary member, so a width of 0 still counts as a bitfield.
int32_t ORXCdrTypeCode_is_member_bitfield(const ORXCdrTypeCode *self, uint32_t index, uint8_t *isBitfield) ORX_NOEXCEPT
{
    return memberField(self, index, isBitfield,
                       [](const TcView &, const MemberView &m) { return m.bits >= 0 ? 1u : 0u; });
}

// Also succeeds for a member that is not a bitfield; the value is then negative.
int32_t ORXCdrTypeCode_get_member_bitfield_bits(const ORXCdrTypeCode *self, uint32_t index, int16_t *bits) ORX_NOEXCEPT
{
    return memberField(self, index, bits, [](const TcView &, const MemberView &m) { return m.bits; });
}

// Struct members are reported as public whatever the view holds; for other kinds the view's own
// value is used.
int32_t ORXCdrTypeCode_get_member_visibility(const ORXCdrTypeCode *self, uint32_t index,
                                             int16_t *visibility) ORX_NOEXCEPT
{
    return memberField(self, index, visibility, [](const TcView &v, const MemberView &m) {
        return v.kind == ORX_CDR_TK_STRUCT ? (int16_t)ORX_CDR_VISIBILITY_PUBLIC : m.visibility;
    });
}

// Looks up a single member, so for a serialized type with bases each call walks the chain again.
// Code that needs the ids of many members can call memberRepresentationId with a shared count
// instead.
int32_t ORXCdrTypeCode_get_representation_id(const ORXCdrTypeCode *self, uint32_t index, uint32_t *id) ORX_NOEXCEPT
{
    TcView v;
    MemberView m;
    if (!member(self, index, &v, &m)) {
        return 0;
    }
    uint64_t baseCount = kBaseCountUnknown;
    return memberRepresentationId(v, m, index, &baseCount, id) ? 1 : 0;
}

// The discriminator is held in the view's content slot, the same one that serves element, aliased
// and base types. The kind is not checked here, so the caller must know that self is a union.
ORXCdrTypeCode *ORXCdrTypeCode_get_discriminator_type(const ORXCdrTypeCode *self) ORX_NOEXCEPT
{
    TcView v;
    return readView(self, &v) ? (ORXCdrTypeCode *)v.content : nullptr;
}

int32_t ORXCdrTypeCode_get_default_index(const ORXCdrTypeCode *self, int32_t *index) ORX_NOEXCEPT
{
    TcView v;
    if (!readView(self, &v)) {
        return 0;
    }
    *index = v.defaultIndex;
    return 1;
}

int32_t ORXCdrTypeCode_get_length(const ORXCdrTypeCode *self, uint32_t *length) ORX_NOEXCEPT
{
    TcView v;
    if (!readView(self, &v) || !v.hasLength) {
        return 0;
    }
    *length = v.length;
    return 1;
}

// In memory the stored count is returned for any kind, while a serialized TypeCode must be an
// array.
int32_t ORXCdrTypeCode_get_array_dimension_count(const ORXCdrTypeCode *self, uint32_t *count) ORX_NOEXCEPT
{
    TcView v;
    if (!readView(self, &v) || (v.serialized && v.kind != ORX_CDR_TK_ARRAY)) {
        return 0;
    }
    *count = v.dimensionCount;
    return 1;
}

int32_t ORXCdrTypeCode_get_array_dimension(const ORXCdrTypeCode *self, uint32_t index, uint32_t *dimension) ORX_NOEXCEPT
{
    TcView v;
    if (!readView(self, &v)) {
        return 0;
    }
    if (!v.serialized) {
        // With one dimension the size is kept in length, so the dimensions table is not consulted
        // and may be null.
        if (self->dimensionCount == 1u) {
            *dimension = self->length;
            return 1;
        }
        if (self->dimensions == nullptr || index >= self->dimensionCount) {
            return 0;
        }
        *dimension = self->dimensions[index];
        return 1;
    }
    if (v.kind != ORX_CDR_TK_ARRAY || index >= v.dimensionCount) {
        return 0;
    }
    uint32_t d;
    // The dimensions are consecutive 32-bit words, so index 2 starts at byte 8. They are copied
    // out because the address need not suit a direct 32-bit read, and then swapped if the TypeCode
    // has the other byte order.
    memcpy(&d, v.dimensions + (size_t)index * 4u, 4);
    *dimension = v.swap ? __builtin_bswap32(d) : d;
    return 1;
}

ORXCdrTypeCode *ORXCdrTypeCode_get_content_type(const ORXCdrTypeCode *self) ORX_NOEXCEPT
{
    TcView v;
    return readView(self, &v) ? (ORXCdrTypeCode *)v.content : nullptr;
}

int32_t ORXCdrTypeCode_is_alias_pointer(const ORXCdrTypeCode *self, uint8_t *isPointer) ORX_NOEXCEPT
{
    TcView v;
    if (!readView(self, &v) || (v.serialized && v.kind != ORX_CDR_TK_ALIAS)) {
        return 0;
    }
    *isPointer = v.isPointer;
    return 1;
}

// For a struct the result is the shared constant ORXCdr_g_tc_null with its const cast away, so
// callers must neither modify nor release it.
ORXCdrTypeCode *ORXCdrTypeCode_get_concrete_base_type(const ORXCdrTypeCode *self) ORX_NOEXCEPT
{
    TcView v;
    return readView(self, &v) ? (ORXCdrTypeCode *)concreteBase(v) : nullptr;
}

int32_t ORXCdrTypeCode_get_type_modifier(const ORXCdrTypeCode *self, int16_t *modifier) ORX_NOEXCEPT
{
    TcView v;
    if (!readView(self, &v)) {
        return 0;
    }
    *modifier = v.kind == ORX_CDR_TK_STRUCT ? (int16_t)0 : v.typeModifier;
    return 1;
}

// Tells a true value type from a struct with inheritance, as both have kind value. Example: a
// value type whose base is a value type derived from a plain struct ends with lastKind struct and
// gives 0; if the chain holds value types only, it gives 1.
int32_t ORXCdrTypeCode_is_valuetype(const ORXCdrTypeCode *self, uint8_t *isValueType) ORX_NOEXCEPT
{
    TcView v;
    if (!readView(self, &v)) {
        return 0;
    }
    if (v.kind != ORX_CDR_TK_VALUE) {
        *isValueType = 0;
        return 1;
    }
    const ORXCdrTypeCode *base = concreteBase(v);
    ORXCdrTCKind baseKind;
    if (base == nullptr || !kindOf(base, &baseKind)) {
        ORXCdrTypeCode_logError(__func__, ORX_LOG_GET_FAILURE_s, "baseTypeCode");
        return 0;
    }
    // A value type without a base has no root to inspect and counts as a true value type.
    if (baseKind == ORX_CDR_TK_NULL) {
        *isValueType = 1;
        return 1;
    }
    /* Follow the chain to its root; a root of kind struct makes this a
     * struct with inheritance. */
    ORXCdrTCKind lastKind = baseKind;
    // The depth limit makes a cyclic or overlong chain fail with *isValueType untouched.
    for (uint32_t depth = 0;; ++depth) {
        if (depth >= ORX_CDR_TYPECODE_MAX_DEPTH) {
            return 0;
        }
        // Aliases are not followed in this walk, so a base of any kind other than value or struct
        // ends it, and the answer is then 0.
        if (lastKind != ORX_CDR_TK_VALUE && lastKind != ORX_CDR_TK_STRUCT) {
            break;
        }
        TcView b;
        if (!readView(base, &b)) {
            return 0;
        }
        const ORXCdrTypeCode *next = concreteBase(b);
        ORXCdrTCKind nextKind;
        if (next == nullptr || !kindOf(next, &nextKind)) {
            ORXCdrTypeCode_logError(__func__, ORX_LOG_GET_FAILURE_s, "baseBaseTypeCode");
            return 0;
        }
        // The current base has no base of its own, so it is the root and lastKind already holds
        // its kind.
        if (nextKind == ORX_CDR_TK_NULL) {
            break;
        }
        base = next;
        lastKind = nextKind;
    }
    *isValueType = lastKind == ORX_CDR_TK_VALUE ? 1u : 0u;
    return 1;
}

// Recursive form for walkers that already keep a visited list; visited is null at the top level.
// Only aliases recurse, so the list grows by one node for each alias followed.
int32_t ORXCdrTypeCode_get_extensibility_kind_with_node(const ORXCdrTypeCode *self, ORXCdrExtensibilityKind *kind,
                                                        ORXXCdrTypeCodeVisitedNode *visited) ORX_NOEXCEPT
{
    if (isVisited(self, visited, nullptr)) {
        return 1;
    }
    if (depthExceeded(visited)) {
        return 0;
    }
    TcView v;
    if (!readView(self, &v)) {
        return 0;
    }
    if (isAggregate(v.kind)) {
        // Final is tested first and wins if both bits are set. With neither bit set the type is
        // appendable, which makes that the default for aggregates.
        if (v.word & ORX_CDR_TYPE_FLAG_FINAL) {
            *kind = ORX_CDR_EXTENSIBILITY_FINAL;
        } else if (v.word & ORX_CDR_TYPE_FLAG_MUTABLE) {
            *kind = ORX_CDR_EXTENSIBILITY_MUTABLE;
        } else {
            *kind = ORX_CDR_EXTENSIBILITY_APPENDABLE;
        }
        return 1;
    }
    switch (v.kind) {
    case ORX_CDR_TK_STRING:
    case ORX_CDR_TK_WSTRING:
    case ORX_CDR_TK_SEQUENCE:
    case ORX_CDR_TK_ARRAY: *kind = ORX_CDR_EXTENSIBILITY_MUTABLE; return 1;
    case ORX_CDR_TK_ALIAS: {
        if (v.content == nullptr) {
            return 0;
        }
        // The node lives in this stack frame and links back to the caller's list, so it is valid
        // only during the nested call and must not be kept.
        ORXXCdrTypeCodeVisitedNode node = {visited, self, nullptr};
        return ORXCdrTypeCode_get_extensibility_kind_with_node(v.content, kind, &node);
    }
    // Whatever is left, such as the primitive kinds, has no flags to consult and counts as final.
    default: *kind = ORX_CDR_EXTENSIBILITY_FINAL; return 1;
    }
}

int32_t ORXCdrTypeCode_get_extensibility_kind(const ORXCdrTypeCode *self, ORXCdrExtensibilityKind *kind) ORX_NOEXCEPT
{
    return ORXCdrTypeCode_get_extensibility_kind_with_node(self, kind, nullptr);
}

// The kind is not checked, so any TypeCode that has a length is compared with the default string
// bound. One without a length gives 0.
int32_t ORXCdrTypeCode_hasNonDefaultStringMaxLength(const ORXCdrTypeCode *self) ORX_NOEXCEPT
{
    uint32_t length;
    return (ORXCdrTypeCode_get_length(self, &length) && length != ORX_CDR_STRING_DEFAULT_BOUND) ? 1 : 0;
}

// This flag and the two transfer flags below are read straight from the kind word of the in-memory
// record; a serialized TypeCode answers 0 for all three. self must not be null.
int32_t ORXCdrTypeCode_is_indexed(const ORXCdrTypeCode *self, int32_t *isIndexed) ORX_NOEXCEPT
{
    *isIndexed = (!ORXCdrTypeCode_isSerializedForm(self) && (self->kind & ORX_CDR_TYPE_FLAG_INDEXED)) ? 1 : 0;
    return 1;
}

int32_t ORXCdrTypeCode_is_flat_data_language_binding(const ORXCdrTypeCode *self) ORX_NOEXCEPT
{
    return (!ORXCdrTypeCode_isSerializedForm(self) && (self->kind & ORX_CDR_TYPE_FLAG_FLAT_DATA)) ? 1 : 0;
}

int32_t ORXCdrTypeCode_is_shmem_ref_transfer_mode(const ORXCdrTypeCode *self) ORX_NOEXCEPT
{
    return (!ORXCdrTypeCode_isSerializedForm(self) && (self->kind & ORX_CDR_TYPE_FLAG_SHMEM_REF)) ? 1 : 0;
}

// Bits are only added to the kind word: a flag missing from typeObjectFlags leaves an earlier
// setting in place. A serialized TypeCode is refused, as it has no record to update.
int32_t ORXCdrTypeCode_setTypeCodeExtendedFlagsFromTypeObjectFlags(ORXCdrTypeCode *self,
                                                                   const uint16_t *typeObjectFlags) ORX_NOEXCEPT
{
    if (ORXCdrTypeCode_isSerializedForm(self)) {
        return 0;
    }
    if (*typeObjectFlags & 0x8000u) {
        self->kind |= ORX_CDR_TYPE_FLAG_SHMEM_REF;
    }
    // Flat data also replaces the allowed representations with XCDR2 alone, discarding any mask
    // set before.
    if (*typeObjectFlags & 0x4000u) {
        self->kind |= ORX_CDR_TYPE_FLAG_FLAT_DATA;
        self->annotations.allowedRepresentationMask = ORX_XCDR_REPRESENTATION_MASK_XCDR2;
    }
    return 1;
}

// Returns a pointer into the record itself with const cast away, so writes through it change the
// TypeCode, and it stays valid only as long as self does.
ORXXCdrTypeCodeAnnotations *ORXCdrTypeCode_get_annotations(const ORXCdrTypeCode *self) ORX_NOEXCEPT
{
    if (self == nullptr || ORXCdrTypeCode_isSerializedForm(self)) {
        return nullptr;
    }
    return (ORXXCdrTypeCodeAnnotations *)&self->annotations;
}

ORXXCdrTypeCodeAnnotations *ORXCdrTypeCode_get_memberAnnotations(const ORXCdrTypeCode *self,
                                                                 uint32_t index) ORX_NOEXCEPT
{
    // The lookup already rejects a null or serialized TypeCode and an index out of range, so a
    // single null test covers all these cases.
    ORXCdrTypeCodeMember *m = ORXCdrTypeCode_get_member(self, index);
    return m != nullptr ? &m->annotations : nullptr;
}
