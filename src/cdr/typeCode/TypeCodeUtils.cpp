/* Whole-type tests of type registration and the name lookups of the
 * printers. The tests read through the accessors, so both TypeCode forms
 * answer alike; each level pushes itself on the visited list, which both
 * stops at types that reach themselves and bounds the depth of the walk.
 */
#include "cdr/typeCode/TypeCodeUtils.h"
#include "cdr/typeCode/TypeCode_impl.h"

using namespace zeph::cdr::detail;

namespace {

struct NameRow {
    uint32_t key;
    const char *text;
};

/* Both kind tables list the kinds in the same order. */
const NameRow KIND_CLASSIC[] = {
    {0, "null"},          {1, "short"},
    {2, "long"},          {3, "unsigned short"},
    {4, "unsigned long"}, {5, "float"},
    {6, "double"},        {7, "boolean"},
    {8, "char"},          {9, "octet"},
    {23, "int8"},         {24, "uint8"},
    {17, "long long"},    {18, "unsigned long long"},
    {19, "long double"},  {20, "wchar"},
    {13, "string"},       {21, "wstring"},
    {14, "sequence"},
};
const NameRow KIND_IDL4[] = {
    {0, "null"},      {1, "int16"},   {2, "int32"},   {3, "uint16"},   {4, "uint32"},    {5, "float32"}, {6, "float64"},
    {7, "boolean"},   {8, "char8"},   {9, "byte"},    {23, "int8"},    {24, "uint8"},    {17, "int64"},  {18, "uint64"},
    {19, "float128"}, {20, "char16"}, {13, "string"}, {21, "wstring"}, {14, "sequence"},
};
const NameRow EXTENSIBILITY[] = {{0, "final"}, {1, "appendable"}, {2, "mutable"}};
const NameRow VISIBILITY[] = {{0, "private"}, {1, "public"}};
const NameRow MODIFIER[] = {{0, ""}, {1, "custom"}, {2, "abstract"}, {3, "truncatable"}, {4, "mutable"}};

template <size_t N>
const char *lookup(const NameRow (&table)[N], uint32_t key)
{
    for (const NameRow &row : table) {
        if (row.key == key) {
            return row.text;
        }
    }
    return "";
}

bool tooDeep(const ORXXCdrTypeCodeVisitedNode *visited) { return visitedDepth(visited) >= ORX_CDR_TYPECODE_MAX_DEPTH; }

/* True when the concrete base of a value type is a real base: neither the
 * null TypeCode itself nor equal to it. A missing base counts as none. */
bool hasRealBase(const ORXCdrTypeCode *base, bool *has, const char *method)
{
    *has = false;
    if (base == nullptr || base == &ORXCdr_g_tc_null) {
        return true;
    }
    uint8_t isNull = 0;
    if (!ORXCdrTypeCode_equal(base, &ORXCdr_g_tc_null, &isNull)) {
        ORXCdrTypeCode_logError(method, ORX_LOG_ANY_FAILURE_s, "equal");
        return false;
    }
    *has = isNull == 0u;
    return true;
}

/* The two whole-type tests differ only where their property shows itself;
 * the rest, one walk of the type and every type it contains, is shared:
 *   alias(self, found, method): 0 on failure, found set when the alias
 *       itself shows the property (else the alias is walked as its content);
 *   baseShows: a real base of a value type shows the property (else the
 *       base is walked like a member);
 *   member(m, found): found set when the member itself shows the property;
 *   readFailure: the text logged when a member cannot be read. */
struct ExternalMembers {
    static int32_t alias(const ORXCdrTypeCode *self, int32_t *found, const char *method)
    {
        uint8_t isPointer = 0;
        if (!ORXCdrTypeCode_is_alias_pointer(self, &isPointer)) {
            ORXCdrTypeCode_logError(method, ORX_LOG_ANY_FAILURE_s, "is_alias_pointer");
            return 0;
        }
        *found = isPointer ? 1 : 0;
        return 1;
    }
    static constexpr bool baseShows = false;
    static void member(const MemberView &m, int32_t *found) { *found = m.isPointer ? 1 : 0; }
    static constexpr const char *readFailure = "member pointer attribute";
};

struct Inheritance {
    static int32_t alias(const ORXCdrTypeCode *, int32_t *, const char *) { return 1; }
    static constexpr bool baseShows = true;
    static void member(const MemberView &, int32_t *) {}
    static constexpr const char *readFailure = "member type";
};

/* Every member of a value, struct or union type, in order with a cursor:
 * reading member i on its own would step over every earlier member of a
 * serialized TypeCode again. */
template <class Rule>
int32_t walkMembers(const ORXCdrTypeCode *self, const TcView &v, int32_t *found, ORXXCdrTypeCodeVisitedNode *node,
                    const char *method);

/* A type met again adds nothing new: a recursive type is a valid answer,
 * not a failed walk. */
template <class Rule>
int32_t walkType(const ORXCdrTypeCode *self, int32_t *found, ORXXCdrTypeCodeVisitedNode *visited, const char *method)
{
    *found = 0;
    if (isVisited(self, visited, nullptr)) {
        return 1;
    }
    if (tooDeep(visited)) {
        return 0;
    }
    TcView v;
    if (!readView(self, &v)) {
        return 0;
    }
    ORXXCdrTypeCodeVisitedNode node = {visited, self, nullptr};
    switch (v.kind) {
    case ORX_CDR_TK_ALIAS:
        if (!Rule::alias(self, found, method)) {
            return 0;
        }
        if (*found) {
            return 1;
        }
        [[fallthrough]];
    case ORX_CDR_TK_SEQUENCE:
    case ORX_CDR_TK_ARRAY:
        if (v.content == nullptr) {
            ORXCdrTypeCode_logError(method, ORX_LOG_GET_FAILURE_s, "member type");
            return 0;
        }
        return walkType<Rule>(v.content, found, &node, method);
    case ORX_CDR_TK_VALUE:
    case ORX_CDR_TK_STRUCT:
    case ORX_CDR_TK_UNION: {
        if (v.kind == ORX_CDR_TK_VALUE) {
            bool hasBase;
            if (!hasRealBase(v.content, &hasBase, method)) {
                return 0;
            }
            if (hasBase && Rule::baseShows) {
                *found = 1;
                return 1;
            }
            if (hasBase) {
                if (!walkType<Rule>(v.content, found, &node, method)) {
                    return 0;
                }
                if (*found) {
                    return 1;
                }
            }
        }
        return walkMembers<Rule>(self, v, found, &node, method);
    }
    default: return 1;
    }
}

template <class Rule>
int32_t walkMembers(const ORXCdrTypeCode *self, const TcView &v, int32_t *found, ORXXCdrTypeCodeVisitedNode *node,
                    const char *method)
{
    if (!v.hasMembers) {
        ORXCdrTypeCode_logError(method, ORX_LOG_GET_FAILURE_s, "member count");
        return 0;
    }
    MemberCursor cursor = {0, 0};
    for (uint32_t i = 0; i < v.memberCount; ++i) {
        MemberView m;
        if (!readNextMember(self, v, &cursor, &m)) {
            ORXCdrTypeCode_logError(method, ORX_LOG_GET_FAILURE_s, Rule::readFailure);
            return 0;
        }
        Rule::member(m, found);
        if (*found) {
            return 1;
        }
        if (m.type == nullptr) {
            ORXCdrTypeCode_logError(method, ORX_LOG_GET_FAILURE_s, "member type");
            return 0;
        }
        if (!walkType<Rule>(m.type, found, node, method)) {
            return 0;
        }
        if (*found) {
            return 1;
        }
    }
    return 1;
}

} // namespace

int32_t ORXCdrTypeCodeUtils_type_has_external_members_with_node(const ORXCdrTypeCode *self, int32_t *hasExternal,
                                                                ORXXCdrTypeCodeVisitedNode *visited) ORX_NOEXCEPT
{
    return walkType<ExternalMembers>(self, hasExternal, visited,
                                     "ORXCdrTypeCodeUtils_type_has_external_members_with_node");
}

int32_t ORXCdrTypeCodeUtils_type_has_external_members(const ORXCdrTypeCode *self, int32_t *hasExternal) ORX_NOEXCEPT
{
    return ORXCdrTypeCodeUtils_type_has_external_members_with_node(self, hasExternal, nullptr);
}

int32_t ORXCdrTypeCodeUtils_type_uses_inheritance_with_node(const ORXCdrTypeCode *self, int32_t *usesInheritance,
                                                            ORXXCdrTypeCodeVisitedNode *visited) ORX_NOEXCEPT
{
    return walkType<Inheritance>(self, usesInheritance, visited, "ORXCdrTypeCodeUtils_type_uses_inheritance_with_node");
}

int32_t ORXCdrTypeCodeUtils_type_uses_inheritance(const ORXCdrTypeCode *self, int32_t *usesInheritance) ORX_NOEXCEPT
{
    return ORXCdrTypeCodeUtils_type_uses_inheritance_with_node(self, usesInheritance, nullptr);
}

const char *ORXCdrTypeCodeUtils_getKindName(ORXCdrTCKind kind, int32_t selector) ORX_NOEXCEPT
{
    if (selector == 0) {
        return lookup(KIND_CLASSIC, kind);
    }
    if (selector == 1) {
        return lookup(KIND_IDL4, kind);
    }
    return "";
}

const char *ORXCdrTypeCodeUtils_getExtensibilityName(uint32_t kind) ORX_NOEXCEPT { return lookup(EXTENSIBILITY, kind); }

const char *ORXCdrTypeCodeUtils_getVisibilityName(int16_t visibility) ORX_NOEXCEPT
{
    return lookup(VISIBILITY, (uint32_t)(uint16_t)visibility);
}

const char *ORXCdrTypeCodeUtils_getModifierName(int16_t modifier) ORX_NOEXCEPT
{
    return lookup(MODIFIER, (uint32_t)(uint16_t)modifier);
}
