/* Structural equality of two TypeCodes of either form, and the member
 * lookups of enumerations and unions. The equality walk keeps the pairs it
 * has entered on a visited list (first TypeCode as resource, its partner as
 * the word), so recursive types compare in finite time.
 */
#include <string.h>

#include "cdr/typeCode/TypeCode.h"
#include "cdr/typeCode/TypeCode_impl.h"
#include "osapi/utility/Stdio.h"

using namespace zeph::cdr::detail;

namespace {

bool sameName(const char *a, const char *b) { return strcmp(a != nullptr ? a : "", b != nullptr ? b : "") == 0; }

/* Kinds that compare with each other. */
ORXCdrTCKind kindClass(ORXCdrTCKind k)
{
    if (k == ORX_CDR_TK_VALUE) {
        return ORX_CDR_TK_STRUCT;
    }
    if (k == ORX_CDR_TK_INT8 || k == ORX_CDR_TK_UINT8) {
        return ORX_CDR_TK_OCTET;
    }
    return k;
}

/* Compares two TypeCodes either of which may be null (the absent base). */
int32_t equalTc(const ORXCdrTypeCode *a, const ORXCdrTypeCode *b, uint8_t *eq, ORXXCdrTypeCodeVisitedNode *visited)
{
    if (a == nullptr || b == nullptr) {
        *eq = (a == b) ? 1u : 0u;
        return 1;
    }
    return ORXCdrTypeCode_equal_with_node(a, b, eq, visited);
}

bool mustUnderstand(const ORXCdrTypeCodeMember *m)
{
    return (m->flags & ORX_CDR_MEMBER_FLAG_KEY) != 0u || m->annotations.mustUnderstand != 0u;
}

/* How one comparison step ends: a TypeCode cannot be read (ERROR), the two
 * differ, or they still match. */
enum class Cmp { ERROR, DIFFERENT, SAME };

/* An equality of two sub-TypeCodes as a step's verdict. */
Cmp compareTc(const ORXCdrTypeCode *a, const ORXCdrTypeCode *b, ORXXCdrTypeCodeVisitedNode *node)
{
    uint8_t eq = 0;
    if (!equalTc(a, b, &eq, node)) {
        return Cmp::ERROR;
    }
    return eq ? Cmp::SAME : Cmp::DIFFERENT;
}

/* The verdict as the equality's result: 0 on error, else 1 with *isEqual. */
int32_t verdict(Cmp c, uint8_t *isEqual)
{
    *isEqual = c == Cmp::SAME ? 1u : 0u;
    return c == Cmp::ERROR ? 0 : 1;
}

/* What an aggregated type holds besides its members: a struct's or value
 * type's base and modifier, a union's default and discriminator; then the
 * number of members. */
Cmp compareAggregateHead(const ORXCdrTypeCode *self, const ORXCdrTypeCode *other, const TcView &a, const TcView &b,
                         ORXXCdrTypeCodeVisitedNode *node)
{
    if (a.name == nullptr || b.name == nullptr) {
        return Cmp::ERROR;
    }
    if (strcmp(a.name, b.name) != 0) {
        return Cmp::DIFFERENT;
    }
    if (a.kind == ORX_CDR_TK_STRUCT || a.kind == ORX_CDR_TK_VALUE) {
        const Cmp base =
            compareTc(ORXCdrTypeCode_get_concrete_base_type(self), ORXCdrTypeCode_get_concrete_base_type(other), node);
        if (base != Cmp::SAME) {
            return base;
        }
        int16_t ma;
        int16_t mb;
        if (!ORXCdrTypeCode_get_type_modifier(self, &ma) || !ORXCdrTypeCode_get_type_modifier(other, &mb)) {
            return Cmp::ERROR;
        }
        if (ma != mb) {
            return Cmp::DIFFERENT;
        }
    } else if (a.kind == ORX_CDR_TK_UNION) {
        if (a.defaultIndex != b.defaultIndex) {
            return Cmp::DIFFERENT;
        }
        const Cmp discriminator = compareTc(a.content, b.content, node);
        if (discriminator != Cmp::SAME) {
            return discriminator;
        }
    }
    return a.memberCount == b.memberCount ? Cmp::SAME : Cmp::DIFFERENT;
}

/* Two union members' labels, one by one. */
Cmp compareLabels(const TcView &a, const TcView &b, const MemberView &ma, const MemberView &mb)
{
    if (ma.labelCount == 0u || mb.labelCount == 0u) {
        return Cmp::ERROR;
    }
    if (ma.labelCount != mb.labelCount) {
        return Cmp::DIFFERENT;
    }
    for (uint32_t j = 0; j < ma.labelCount; ++j) {
        int32_t la;
        int32_t lb;
        if (!memberLabel(a, ma, j, &la) || !memberLabel(b, mb, j, &lb)) {
            return Cmp::ERROR;
        }
        if (la != lb) {
            return Cmp::DIFFERENT;
        }
    }
    return Cmp::SAME;
}

/* The member ids of both sides; each side counts its base's members once. */
struct MemberWalk {
    uint32_t index;
    uint64_t baseCountA;
    uint64_t baseCountB;
};

/* Two members at the same position: name, optional and key flags, must
 * understand, id, type, pointer, then bits and visibility (struct and
 * value type) or labels (union). */
Cmp compareMember(const TcView &a, const TcView &b, const MemberView &ma, const MemberView &mb, MemberWalk *walk,
                  ORXXCdrTypeCodeVisitedNode *node)
{
    const bool isUnion = a.kind == ORX_CDR_TK_UNION;
    const uint8_t fa = isUnion ? 0u : ma.flags;
    const uint8_t fb = b.kind == ORX_CDR_TK_UNION ? 0u : mb.flags;
    if (!sameName(ma.name, mb.name) || ((fa & 3u) != 0u) != ((fb & 3u) != 0u)) {
        return Cmp::DIFFERENT;
    }
    if (!isUnion) {
        if ((fa & ORX_CDR_MEMBER_FLAG_KEY) != (fb & ORX_CDR_MEMBER_FLAG_KEY)) {
            return Cmp::DIFFERENT;
        }
        if (!a.serialized && !b.serialized && mustUnderstand(ma.record) != mustUnderstand(mb.record)) {
            return Cmp::DIFFERENT;
        }
    }
    uint32_t ida;
    uint32_t idb;
    if (!memberRepresentationId(a, ma, walk->index, &walk->baseCountA, &ida) ||
        !memberRepresentationId(b, mb, walk->index, &walk->baseCountB, &idb)) {
        return Cmp::ERROR;
    }
    if (ida != idb) {
        return Cmp::DIFFERENT;
    }
    const Cmp type = compareTc(ma.type, mb.type, node);
    if (type != Cmp::SAME) {
        return type;
    }
    if (ma.isPointer != mb.isPointer) {
        return Cmp::DIFFERENT;
    }
    if (isUnion) {
        return compareLabels(a, b, ma, mb);
    }
    const int16_t va = a.kind == ORX_CDR_TK_STRUCT ? 1 : ma.visibility;
    const int16_t vb = b.kind == ORX_CDR_TK_STRUCT ? 1 : mb.visibility;
    return ma.bits == mb.bits && va == vb ? Cmp::SAME : Cmp::DIFFERENT;
}

/* Whether `holder` has an enumerator of every name and ordinal `from`
 * lists. Enumerators are matched by name and ordinal, not by position; an
 * enumeration may repeat one, so each side must hold every enumerator of
 * the other, or equality would hold one way only. */
Cmp holdsEveryEnumerator(const ORXCdrTypeCode *holder, const ORXCdrTypeCode *from, const TcView &fromView)
{
    MemberCursor cursor = {0, 0};
    for (uint32_t i = 0; i < fromView.memberCount; ++i) {
        MemberView m;
        uint8_t found = 0;
        uint32_t index;
        if (!readNextMember(from, fromView, &cursor, &m) ||
            !ORXCdrTypeCode_find_enum_member_by_ordinal_and_name(holder, &found, &index, m.ordinal, m.name)) {
            return Cmp::ERROR;
        }
        if (!found) {
            return Cmp::DIFFERENT;
        }
    }
    return Cmp::SAME;
}

/* Structs, value types, unions and enumerations: the head, then the
 * members in order (enumerators by name and ordinal, both ways). */
Cmp compareAggregate(const ORXCdrTypeCode *self, const ORXCdrTypeCode *other, const TcView &a, const TcView &b,
                     ORXXCdrTypeCodeVisitedNode *node)
{
    const Cmp head = compareAggregateHead(self, other, a, b, node);
    if (head != Cmp::SAME) {
        return head;
    }
    if (a.kind == ORX_CDR_TK_ENUM) {
        const Cmp forth = holdsEveryEnumerator(other, self, a);
        return forth != Cmp::SAME ? forth : holdsEveryEnumerator(self, other, b);
    }
    MemberCursor ca = {0, 0};
    MemberCursor cb = {0, 0};
    MemberWalk walk = {0, kBaseCountUnknown, kBaseCountUnknown};
    for (walk.index = 0; walk.index < a.memberCount; ++walk.index) {
        MemberView ma;
        MemberView mb;
        if (!readNextMember(self, a, &ca, &ma) || !readNextMember(other, b, &cb, &mb)) {
            return Cmp::ERROR;
        }
        const Cmp member = compareMember(a, b, ma, mb, &walk, node);
        if (member != Cmp::SAME) {
            return member;
        }
    }
    return Cmp::SAME;
}

/* Arrays: the element type, then every dimension. */
Cmp compareArray(const ORXCdrTypeCode *self, const ORXCdrTypeCode *other, const TcView &a, const TcView &b,
                 ORXXCdrTypeCodeVisitedNode *node)
{
    const Cmp element = compareTc(a.content, b.content, node);
    if (element != Cmp::SAME) {
        return element;
    }
    if (a.dimensionCount == 0u || b.dimensionCount == 0u) {
        return Cmp::ERROR;
    }
    if (a.dimensionCount != b.dimensionCount) {
        return Cmp::DIFFERENT;
    }
    for (uint32_t i = 0; i < a.dimensionCount; ++i) {
        uint32_t da;
        uint32_t db;
        if (!ORXCdrTypeCode_get_array_dimension(self, i, &da) || !ORXCdrTypeCode_get_array_dimension(other, i, &db)) {
            return Cmp::ERROR;
        }
        if (da != db) {
            return Cmp::DIFFERENT;
        }
    }
    return Cmp::SAME;
}

/* Aliases: the name, the aliased type and whether it is a pointer. */
Cmp compareAlias(const TcView &a, const TcView &b, ORXXCdrTypeCodeVisitedNode *node)
{
    if (a.name == nullptr || b.name == nullptr) {
        return Cmp::ERROR;
    }
    if (strcmp(a.name, b.name) != 0) {
        return Cmp::DIFFERENT;
    }
    const Cmp aliased = compareTc(a.content, b.content, node);
    if (aliased != Cmp::SAME) {
        return aliased;
    }
    return a.isPointer == b.isPointer ? Cmp::SAME : Cmp::DIFFERENT;
}

/* The kinds compare by what their kind holds. */
Cmp compareByKind(const ORXCdrTypeCode *self, const ORXCdrTypeCode *other, const TcView &a, const TcView &b,
                  ORXXCdrTypeCodeVisitedNode *node)
{
    switch (a.kind) {
    case ORX_CDR_TK_STRUCT:
    case ORX_CDR_TK_UNION:
    case ORX_CDR_TK_ENUM:
    case ORX_CDR_TK_VALUE: return compareAggregate(self, other, a, b, node);
    case ORX_CDR_TK_STRING:
    case ORX_CDR_TK_WSTRING: return a.length == b.length ? Cmp::SAME : Cmp::DIFFERENT;
    case ORX_CDR_TK_SEQUENCE: return a.length != b.length ? Cmp::DIFFERENT : compareTc(a.content, b.content, node);
    case ORX_CDR_TK_ARRAY: return compareArray(self, other, a, b, node);
    case ORX_CDR_TK_ALIAS: return compareAlias(a, b, node);
    default: return Cmp::SAME;
    }
}

} // namespace

int32_t ORXCdrTypeCode_equal_with_node(const ORXCdrTypeCode *self, const ORXCdrTypeCode *other, uint8_t *isEqual,
                                       ORXXCdrTypeCodeVisitedNode *visited) ORX_NOEXCEPT
{
    *isEqual = 0;
    if (visitedDepth(visited) >= ORX_CDR_TYPECODE_MAX_DEPTH) {
        return 0;
    }
    TcView a;
    TcView b;
    if (!readView(self, &a) || !readView(other, &b)) {
        return 0;
    }
    if (kindClass(a.kind) != kindClass(b.kind)) {
        return 1;
    }
    ORXCdrExtensibilityKind ea = 0;
    ORXCdrExtensibilityKind eb = 0;
    if (!ORXCdrTypeCode_get_extensibility_kind(self, &ea) || !ORXCdrTypeCode_get_extensibility_kind(other, &eb)) {
        return 0;
    }
    if (ea != eb) {
        return 1;
    }
    const void *partner = nullptr;
    if (isVisited(self, visited, &partner)) {
        *isEqual = partner == other ? 1u : 0u;
        return 1;
    }
    ORXXCdrTypeCodeVisitedNode node = {visited, self, other};
    return verdict(compareByKind(self, other, a, b, &node), isEqual);
}

int32_t ORXCdrTypeCode_equal(const ORXCdrTypeCode *self, const ORXCdrTypeCode *other, uint8_t *isEqual) ORX_NOEXCEPT
{
    return ORXCdrTypeCode_equal_with_node(self, other, isEqual, nullptr);
}

int32_t ORXCdrTypeCode_find_enum_member_by_ordinal_and_name(const ORXCdrTypeCode *self, uint8_t *found, uint32_t *index,
                                                            int32_t ordinal, const char *name) ORX_NOEXCEPT
{
    TcView v;
    if (!readView(self, &v) || !v.hasMembers) {
        ORXCdrTypeCode_logParamError(__func__, ORX_LOG_FAILED_TO_GET_TEMPLATE, "member count");
        return 0;
    }
    *found = 0;
    MemberCursor cursor = {0, 0};
    for (uint32_t i = 0; i < v.memberCount; ++i) {
        MemberView m;
        if (!readNextMember(self, v, &cursor, &m)) {
            ORXCdrTypeCode_logParamError(__func__, ORX_LOG_FAILED_TO_GET_TEMPLATE, "member ordinal");
            return 0;
        }
        if (m.ordinal == ordinal && sameName(m.name, name)) {
            *found = 1;
            *index = i;
            return 1;
        }
    }
    return 1;
}

int32_t ORXCdrTypeCode_find_member_by_label(const ORXCdrTypeCode *self, uint32_t *index, int32_t label) ORX_NOEXCEPT
{
    TcView v;
    if (!readView(self, &v)) {
        ORXCdrTypeCode_logParamError(__func__, ORX_LOG_FAILED_TO_GET_TEMPLATE, "member count");
        return 0;
    }
    if (v.kind != ORX_CDR_TK_UNION && v.kind != ORX_CDR_TK_ENUM) {
        ORXCdrTypeCode_logParamError(__func__, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE,
                                     "self must be either a union or an enum");
        return 0;
    }
    MemberCursor cursor = {0, 0};
    for (uint32_t i = 0; i < v.memberCount; ++i) {
        MemberView m;
        if (!readNextMember(self, v, &cursor, &m)) {
            ORXCdrTypeCode_logParamError(__func__, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                         v.kind == ORX_CDR_TK_ENUM ? "member ordinal" : "member label count");
            return 0;
        }
        if (v.kind == ORX_CDR_TK_ENUM) {
            if (m.ordinal == label) {
                *index = i;
                return 1;
            }
            continue;
        }
        for (uint32_t j = 0; j < m.labelCount; ++j) {
            int32_t l;
            if (!memberLabel(v, m, j, &l)) {
                ORXCdrTypeCode_logParamError(__func__, ORX_LOG_FAILED_TO_GET_TEMPLATE, "member label");
                return 0;
            }
            if (l == label) {
                *index = i;
                return 1;
            }
        }
    }
    return 0;
}

int32_t ORXCdrTypeCode_get_enum_member_name(char *buffer, const ORXCdrTypeCode *self, uint32_t index) ORX_NOEXCEPT
{
    const char *typeName = ORXCdrTypeCode_get_name(self);
    if (typeName == nullptr) {
        ORXCdrTypeCode_logParamError(__func__, ORX_LOG_FAILED_TO_GET_TEMPLATE, "enum type name");
        return 0;
    }
    const char *memberName = ORXCdrTypeCode_get_member_nameFunc(self, index);
    if (memberName == nullptr) {
        ORXCdrTypeCode_logParamError(__func__, ORX_LOG_FAILED_TO_GET_TEMPLATE, "enum member name");
        return 0;
    }
    const char *scopeEnd = nullptr;
    if (strchr(typeName, ':') != nullptr) {
        for (const char *p = strstr(typeName, "::"); p != nullptr; p = strstr(p + 1, "::")) {
            scopeEnd = p;
        }
    }
    if (scopeEnd != nullptr) {
        const int32_t n =
            ORXOsapiUtility_snprintf(buffer, 256, "%.*s::%s", (int)(scopeEnd - typeName), typeName, memberName);
        if (n < 0 || n >= 256) {
            ORXCdrTypeCode_logParamError(__func__, ORX_LOG_FAILED_TO_SET_TEMPLATE, "fully qualified enum member name");
            return 0;
        }
        return 1;
    }
    const int32_t n = ORXOsapiUtility_snprintf(buffer, 256, "%s", memberName);
    if (n < 0 || n >= 256) {
        ORXCdrTypeCode_logParamError(__func__, ORX_LOG_FAILED_TO_SET_TEMPLATE, "enum member name");
        return 0;
    }
    return 1;
}

int32_t ORXCdrTypeCode_get_enum_member_name_from_ordinal(char *buffer, const ORXCdrTypeCode *self,
                                                         int32_t ordinal) ORX_NOEXCEPT
{
    const ORXCdrTypeCode *tc = self;
    for (uint32_t depth = 0; tc != nullptr && depth < ORX_CDR_TYPECODE_MAX_DEPTH; ++depth) {
        TcView v;
        if (!readView(tc, &v) || v.kind != ORX_CDR_TK_ALIAS) {
            break;
        }
        tc = v.content;
    }
    if (tc != nullptr && !ORXCdrTypeCode_isSerializedForm(tc) &&
        (tc->kind & ORX_CDR_TYPECODE_KIND_MASK) == ORX_CDR_TK_ENUM && tc->members != nullptr) {
        for (uint32_t i = 0; i < tc->memberCount; ++i) {
            if (tc->members[i].ordinal == ordinal) {
                return ORXCdrTypeCode_get_enum_member_name(buffer, tc, i);
            }
        }
    }
    ORXCdrTypeCode_logParamError(__func__, ORX_LOG_FAILED_TO_GET_TEMPLATE, "enum member name");
    return 0;
}

namespace zeph::cdr::detail {

bool unionLabelName(char *buffer, const ORXCdrTypeCode *discriminator, int32_t label) noexcept
{
    int32_t n;
    const char *what;
    ORXCdrTCKind kind = ORX_CDR_TK_NULL;
    if (discriminator != nullptr) {
        ORXCdrTypeCode_get_kindFunc(discriminator, &kind);
    }
    if (label == ORX_CDR_UNION_DEFAULT_LABEL) {
        n = ORXOsapiUtility_snprintf(buffer, 256, "%s", "default");
        what = "default label name";
    } else if (kind == ORX_CDR_TK_ENUM) {
        uint32_t found;
        if (!ORXCdrTypeCode_find_member_by_label(discriminator, &found, label)) {
            ORXCdrTypeCode_logParamLocal("ORXCdrTypeCode_get_union_label_name", ORX_LOG_FAILED_TO_FIND_TEMPLATE,
                                         "member in enum with label %d", label);
            return false;
        }
        if (!ORXCdrTypeCode_get_enum_member_name(buffer, discriminator, found)) {
            ORXCdrTypeCode_logParamError("ORXCdrTypeCode_get_union_label_name", ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                         "enum label name");
            return false;
        }
        return true;
    } else if (kind == ORX_CDR_TK_BOOLEAN) {
        n = ORXOsapiUtility_snprintf(buffer, 256, "%s", label == 0 ? "FALSE" : "TRUE");
        what = "boolean label name";
    } else {
        n = ORXOsapiUtility_snprintf(buffer, 256, "%d", label);
        what = "integer label name";
    }
    if (n < 0 || n >= 256) {
        ORXCdrTypeCode_logParamError("ORXCdrTypeCode_get_union_label_name", ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", what);
        return false;
    }
    return true;
}

} // namespace zeph::cdr::detail

int32_t ORXCdrTypeCode_get_union_label_name(char *buffer, const ORXCdrTypeCode *self,
                                            const ORXCdrTypeCode *discriminator, uint32_t index,
                                            uint32_t labelIndex) ORX_NOEXCEPT
{
    int32_t label;
    if (!ORXCdrTypeCode_get_member_label(self, index, labelIndex, &label)) {
        ORXCdrTypeCode_logParamError(__func__, ORX_LOG_FAILED_TO_GET_TEMPLATE, "member label");
        return 0;
    }
    return zeph::cdr::detail::unionLabelName(buffer, discriminator, label) ? 1 : 0;
}
