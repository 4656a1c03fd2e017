/* Structural equality of two TypeCodes of either form, and the member
 * lookups of enumerations and unions. The equality walk keeps the pairs it
 * has entered on a visited list (first TypeCode as resource, its partner as
 * the word), so recursive types compare in finite time.
 */
#include <string.h>

#include "cdr/typeCode/TypeCode.h"
#include "cdr/typeCode/TypeCode_impl.h"
#include "osapi/utility/Stdio.h"

using namespace zeph::cdr::typecode;

namespace {

bool sameName(const char *a, const char *b)
{
    return strcmp(a != nullptr ? a : "", b != nullptr ? b : "") == 0;
}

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
int32_t equalTc(const ORXCdrTypeCode *a, const ORXCdrTypeCode *b, uint8_t *eq,
                ORXXCdrTypeCodeVisitedNode *visited)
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
    uint8_t eq = 0;
    switch (a.kind) {
    case ORX_CDR_TK_STRUCT:
    case ORX_CDR_TK_UNION:
    case ORX_CDR_TK_ENUM:
    case ORX_CDR_TK_VALUE: {
        if (a.name == nullptr || b.name == nullptr) {
            return 0;
        }
        if (strcmp(a.name, b.name) != 0) {
            return 1;
        }
        if (a.kind == ORX_CDR_TK_STRUCT || a.kind == ORX_CDR_TK_VALUE) {
            const ORXCdrTypeCode *baseA = ORXCdrTypeCode_get_concrete_base_type(self);
            const ORXCdrTypeCode *baseB = ORXCdrTypeCode_get_concrete_base_type(other);
            int16_t ma;
            int16_t mb;
            if (!equalTc(baseA, baseB, &eq, &node)) {
                return 0;
            }
            if (!eq) {
                return 1;
            }
            if (!ORXCdrTypeCode_get_type_modifier(self, &ma) || !ORXCdrTypeCode_get_type_modifier(other, &mb)) {
                return 0;
            }
            if (ma != mb) {
                return 1;
            }
        } else if (a.kind == ORX_CDR_TK_UNION) {
            if (a.defaultIndex != b.defaultIndex) {
                return 1;
            }
            if (!equalTc(a.content, b.content, &eq, &node)) {
                return 0;
            }
            if (!eq) {
                return 1;
            }
        }
        if (a.memberCount != b.memberCount) {
            return 1;
        }
        MemberCursor ca = {0, 0};
        MemberCursor cb = {0, 0};
        uint64_t baseCountA = kBaseCountUnknown;
        uint64_t baseCountB = kBaseCountUnknown;
        for (uint32_t i = 0; i < a.memberCount; ++i) {
            MemberView ma;
            MemberView mb;
            if (!readNextMember(self, a, &ca, &ma)) {
                return 0;
            }
            if (a.kind == ORX_CDR_TK_ENUM) {
                uint8_t found = 0;
                uint32_t index;
                if (!ORXCdrTypeCode_find_enum_member_by_ordinal_and_name(other, &found, &index, ma.ordinal,
                                                                         ma.name)) {
                    return 0;
                }
                if (!found) {
                    return 1;
                }
                continue;
            }
            if (!readNextMember(other, b, &cb, &mb)) {
                return 0;
            }
            const uint8_t fa = a.kind == ORX_CDR_TK_UNION ? 0u : ma.flags;
            const uint8_t fb = b.kind == ORX_CDR_TK_UNION ? 0u : mb.flags;
            if (!sameName(ma.name, mb.name) || ((fa & 3u) != 0u) != ((fb & 3u) != 0u)) {
                return 1;
            }
            if (a.kind != ORX_CDR_TK_UNION) {
                if ((fa & ORX_CDR_MEMBER_FLAG_KEY) != (fb & ORX_CDR_MEMBER_FLAG_KEY)) {
                    return 1;
                }
                if (!a.serialized && !b.serialized &&
                    mustUnderstand(ma.record) != mustUnderstand(mb.record)) {
                    return 1;
                }
            }
            uint32_t ida;
            uint32_t idb;
            if (!memberRepresentationId(a, ma, i, &baseCountA, &ida) ||
                !memberRepresentationId(b, mb, i, &baseCountB, &idb)) {
                return 0;
            }
            if (ida != idb) {
                return 1;
            }
            if (!equalTc(ma.type, mb.type, &eq, &node)) {
                return 0;
            }
            if (!eq || ma.isPointer != mb.isPointer) {
                return 1;
            }
            if (a.kind != ORX_CDR_TK_UNION) {
                int16_t va = a.kind == ORX_CDR_TK_STRUCT ? 1 : ma.visibility;
                int16_t vb = b.kind == ORX_CDR_TK_STRUCT ? 1 : mb.visibility;
                if (ma.bits != mb.bits || va != vb) {
                    return 1;
                }
            } else {
                if (ma.labelCount == 0u || mb.labelCount == 0u) {
                    return 0;
                }
                if (ma.labelCount != mb.labelCount) {
                    return 1;
                }
                for (uint32_t j = 0; j < ma.labelCount; ++j) {
                    int32_t la;
                    int32_t lb;
                    if (!memberLabel(a, ma, j, &la) || !memberLabel(b, mb, j, &lb)) {
                        return 0;
                    }
                    if (la != lb) {
                        return 1;
                    }
                }
            }
        }
        /* Enumerators are matched by name and ordinal, not by position; an
         * enumeration may repeat one, so each side must hold every
         * enumerator of the other, or equality would hold one way only. */
        if (a.kind == ORX_CDR_TK_ENUM) {
            MemberCursor back = {0, 0};
            for (uint32_t i = 0; i < b.memberCount; ++i) {
                MemberView mb;
                uint8_t found = 0;
                uint32_t index;
                if (!readNextMember(other, b, &back, &mb) ||
                    !ORXCdrTypeCode_find_enum_member_by_ordinal_and_name(self, &found, &index, mb.ordinal,
                                                                         mb.name)) {
                    return 0;
                }
                if (!found) {
                    return 1;
                }
            }
        }
        *isEqual = 1;
        return 1;
    }
    case ORX_CDR_TK_STRING:
    case ORX_CDR_TK_WSTRING:
        *isEqual = a.length == b.length ? 1u : 0u;
        return 1;
    case ORX_CDR_TK_SEQUENCE:
        if (a.length != b.length) {
            return 1;
        }
        if (!equalTc(a.content, b.content, &eq, &node)) {
            return 0;
        }
        *isEqual = eq;
        return 1;
    case ORX_CDR_TK_ARRAY: {
        if (!equalTc(a.content, b.content, &eq, &node)) {
            return 0;
        }
        if (!eq) {
            return 1;
        }
        if (a.dimensionCount == 0u || b.dimensionCount == 0u) {
            return 0;
        }
        if (a.dimensionCount != b.dimensionCount) {
            return 1;
        }
        for (uint32_t i = 0; i < a.dimensionCount; ++i) {
            uint32_t da;
            uint32_t db;
            if (!ORXCdrTypeCode_get_array_dimension(self, i, &da) ||
                !ORXCdrTypeCode_get_array_dimension(other, i, &db)) {
                return 0;
            }
            if (da != db) {
                return 1;
            }
        }
        *isEqual = 1;
        return 1;
    }
    case ORX_CDR_TK_ALIAS:
        if (a.name == nullptr || b.name == nullptr) {
            return 0;
        }
        if (strcmp(a.name, b.name) != 0) {
            return 1;
        }
        if (!equalTc(a.content, b.content, &eq, &node)) {
            return 0;
        }
        *isEqual = (eq && a.isPointer == b.isPointer) ? 1u : 0u;
        return 1;
    default:
        *isEqual = 1;
        return 1;
    }
}

int32_t ORXCdrTypeCode_equal(const ORXCdrTypeCode *self, const ORXCdrTypeCode *other, uint8_t *isEqual) ORX_NOEXCEPT
{
    return ORXCdrTypeCode_equal_with_node(self, other, isEqual, nullptr);
}

int32_t ORXCdrTypeCode_find_enum_member_by_ordinal_and_name(const ORXCdrTypeCode *self, uint8_t *found,
                                                            uint32_t *index, int32_t ordinal,
                                                            const char *name) ORX_NOEXCEPT
{
    TcView v;
    if (!readView(self, &v) || !v.hasMembers) {
        ORXCdrTypeCode_logError(__func__, ORX_LOG_FAILED_TO_GET_TEMPLATE, "member count");
        return 0;
    }
    *found = 0;
    MemberCursor cursor = {0, 0};
    for (uint32_t i = 0; i < v.memberCount; ++i) {
        MemberView m;
        if (!readNextMember(self, v, &cursor, &m)) {
            ORXCdrTypeCode_logError(__func__, ORX_LOG_FAILED_TO_GET_TEMPLATE, "member ordinal");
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
        ORXCdrTypeCode_logError(__func__, ORX_LOG_FAILED_TO_GET_TEMPLATE, "member count");
        return 0;
    }
    if (v.kind != ORX_CDR_TK_UNION && v.kind != ORX_CDR_TK_ENUM) {
        ORXCdrTypeCode_logError(__func__, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE,
                                "self must be either a union or an enum");
        return 0;
    }
    MemberCursor cursor = {0, 0};
    for (uint32_t i = 0; i < v.memberCount; ++i) {
        MemberView m;
        if (!readNextMember(self, v, &cursor, &m)) {
            ORXCdrTypeCode_logError(__func__, ORX_LOG_FAILED_TO_GET_TEMPLATE,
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
                ORXCdrTypeCode_logError(__func__, ORX_LOG_FAILED_TO_GET_TEMPLATE, "member label");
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
        ORXCdrTypeCode_logError(__func__, ORX_LOG_FAILED_TO_GET_TEMPLATE, "enum type name");
        return 0;
    }
    const char *memberName = ORXCdrTypeCode_get_member_nameFunc(self, index);
    if (memberName == nullptr) {
        ORXCdrTypeCode_logError(__func__, ORX_LOG_FAILED_TO_GET_TEMPLATE, "enum member name");
        return 0;
    }
    const char *scopeEnd = nullptr;
    if (strchr(typeName, ':') != nullptr) {
        for (const char *p = strstr(typeName, "::"); p != nullptr; p = strstr(p + 1, "::")) {
            scopeEnd = p;
        }
    }
    if (scopeEnd != nullptr) {
        const int32_t n = ORXOsapiUtility_snprintf(buffer, 256, "%.*s::%s", (int)(scopeEnd - typeName), typeName,
                                                   memberName);
        if (n < 0 || n >= 256) {
            ORXCdrTypeCode_logError(__func__, ORX_LOG_FAILED_TO_SET_TEMPLATE, "fully qualified enum member name");
            return 0;
        }
        return 1;
    }
    const int32_t n = ORXOsapiUtility_snprintf(buffer, 256, "%s", memberName);
    if (n < 0 || n >= 256) {
        ORXCdrTypeCode_logError(__func__, ORX_LOG_FAILED_TO_SET_TEMPLATE, "enum member name");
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
    ORXCdrTypeCode_logError(__func__, ORX_LOG_FAILED_TO_GET_TEMPLATE, "enum member name");
    return 0;
}

namespace zeph::cdr::typecode {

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
            ORXCdrTypeCode_logError("ORXCdrTypeCode_get_union_label_name", ORX_LOG_FAILED_TO_GET_TEMPLATE,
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
        ORXCdrTypeCode_logError("ORXCdrTypeCode_get_union_label_name", ORX_LOG_FAILED_TO_GET_TEMPLATE, what);
        return false;
    }
    return true;
}

} // namespace zeph::cdr::typecode

int32_t ORXCdrTypeCode_get_union_label_name(char *buffer, const ORXCdrTypeCode *self,
                                            const ORXCdrTypeCode *discriminator, uint32_t index,
                                            uint32_t labelIndex) ORX_NOEXCEPT
{
    int32_t label;
    if (!ORXCdrTypeCode_get_member_label(self, index, labelIndex, &label)) {
        ORXCdrTypeCode_logError(__func__, ORX_LOG_FAILED_TO_GET_TEMPLATE, "member label");
        return 0;
    }
    return zeph::cdr::typecode::unionLabelName(buffer, discriminator, label) ? 1 : 0;
}
