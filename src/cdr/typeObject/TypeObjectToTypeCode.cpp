/* Conversion of a TypeObject to an in-memory TypeCode.
 *
 * Every constructed type becomes a heap TypeCode owned by the one that refers
 * to it; primitive types refer to the shared primitive TypeCodes. The
 * conversion keeps the type ids it is inside of: a TypeObject whose type
 * refers to itself (possible in received data) cannot be written as a tree
 * of TypeCodes and fails, as do nesting past the depth limit and
 * impossible shapes (a union without cases). A failed conversion destroys
 * what it built.
 */
#include <string.h>

#include "cdr/typeCode/TypeCode.h"
#include "cdr/typeCode/TypeCodeUtils.h"
#include "cdr/typeObject/TypeObject.h"
#include "cdr/typeObject/TypeObjectAssignability.h"
#include "cdr/typeObject/TypeObject_impl.h"
#include "osapi/memory/Heap.h"
#include "xcdr/infrastructure/String.h"
#include "xcdr/interpreter/Interpreter.h"
#include "xcdr/typeCode/TypeCode.h"

using namespace zeph::cdr::detail;

namespace {

// Passed as the method name in most error logs of the converter, so the nested steps report under
// one name whichever helper failed.
const char *const METHOD = "ORXCdrTypeObjectTypeLibrary_convertElementToTypeCode";
// Caps the work of one conversion, which the depth limit alone does not do. A type used in two
// places is converted twice, so 21 structures that each hold two members of the next one expand to
// 2^21 - 1 = 2097151 TypeCodes without any cycle, which is more than this budget.
constexpr uint64_t TO_TC_WORK_BUDGET = 2000000;

// Maps a primitive type id to the library-wide TypeCode object for it. The numbers 14 to 23 and
// anything above 25 give null, which content() logs and its callers treat as a failed conversion.
// The returned objects are shared, so they must not be modified.
const ORXCdrTypeCode *primitiveTypeCode(uint16_t kind) noexcept
{
    switch (kind) {
    case 0: return &ORXCdr_g_tc_null;
    case 1: return &ORXCdr_g_tc_boolean;
    case 2: return &ORXCdr_g_tc_octet;
    case 3: return &ORXCdr_g_tc_short;
    case 4: return &ORXCdr_g_tc_ushort;
    case 5: return &ORXCdr_g_tc_long;
    case 6: return &ORXCdr_g_tc_ulong;
    case 7: return &ORXCdr_g_tc_longlong;
    case 8: return &ORXCdr_g_tc_ulonglong;
    case 9: return &ORXCdr_g_tc_float;
    case 10: return &ORXCdr_g_tc_double;
    case 11: return &ORXCdr_g_tc_longdouble;
    case 12: return &ORXCdr_g_tc_char;
    case 13: return &ORXCdr_g_tc_wchar;
    case 24: return &ORXCdr_g_tc_int8;
    case 25: return &ORXCdr_g_tc_uint8;
    default: return nullptr;
    }
}

// One link in the chain of types currently being converted, innermost first. Each node is a local
// of a convert() call and points to the node of an enclosing call, so the chain needs no heap and
// is valid only while those calls are still running.
struct ToTcPathNode {
    const ToTcPathNode *previous;
    const ORXCdrTypeObjectTypeLibraryElement *element;
};

// State of a single conversion. convert() fills in a TypeCode that already exists and calls
// content() for each type it refers to, which allocates a child and calls convert() again one
// level deeper. The budget is shared by the whole recursion, so a Converter must not be reused for
// a second conversion that expects a full budget.
struct Converter {
    const ORXCdrTypeObjectTypeLibrary *lib;
    bool unbounded;
    uint64_t budget = TO_TC_WORK_BUDGET;

    // Gives a TypeCode that can be handed to the destroy function at any later stage: pointers and
    // counts are zero until they are filled in. The caller owns the result.
    ORXCdrTypeCode *newTypeCode() noexcept
    {
        ORXCdrTypeCode *tc = nullptr;
        if (!ORXOsapiHeap_allocateStructure(&tc, ORXCdrTypeCode)) {
            ORXCdrTypeObject_logError(METHOD, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d, (int)sizeof(ORXCdrTypeCode));
            return nullptr;
        }
        memset(tc, 0, sizeof(*tc));
        // Zero would name the first member as the default case, so -1 stands for no default. Only
        // unionType() changes it.
        tc->defaultIndex = -1;
        if (!ORXCdrTypeCode_initializeAnnotations(tc)) {
            // Nothing hangs off the structure yet, so the plain heap release is enough here; later
            // failures go through ORXXCdrTypeCode_destroyTypeCode instead.
            ORXOsapiHeap_freeStructure(tc);
            ORXCdrTypeObject_logError(METHOD, ORX_LOG_INIT_FAILURE_s, "annotations");
            return nullptr;
        }
        return tc;
    }

    /* The TypeCode of a content, base, discriminator or member type. */
    ORXCdrTypeCode *content(const ORXCdrTypeObjectTypeId &id, const ToTcPathNode *path, uint32_t depth) noexcept
    {
        // Primitives end the recursion: they need no library lookup, use no budget and add no
        // depth.
        if (ORX_CDR_TYPE_OBJECT_KIND_IS_PRIMITIVE(id.kind)) {
            const ORXCdrTypeCode *p = primitiveTypeCode(id.kind);
            if (p == nullptr) {
                ORXCdrTypeObject_logError(METHOD, ORX_LOG_GET_FAILURE_s, "Primitive TypeCode");
            }
            // The cast only fits the non-const contentType and type fields. The object stays
            // shared, so code that receives a result from content() must not write through it or
            // assume it was allocated for that use.
            return const_cast<ORXCdrTypeCode *>(p);
        }
        ORXCdrTypeCode *tc = newTypeCode();
        // convert() leaves a partly filled TypeCode behind when it fails, so the level that
        // allocated it destroys it. The parent then stores null and fails in turn, and each level
        // cleans up its own TypeCode on the way out.
        if (tc != nullptr && !convert(tc, id, path, depth + 1)) {
            ORXXCdrTypeCode_destroyTypeCode(tc);
            return nullptr;
        }
        return tc;
    }

    // Sets the fully qualified name as a heap copy. The name is first built in a stack buffer
    // through a temporary TypeObject that pairs the library with the id; the view borrows the
    // library and does not own it.
    bool name(ORXCdrTypeCode *tc, const ORXCdrTypeObjectTypeId &id) noexcept
    {
        char buffer[ORX_CDR_TYPE_OBJECT_NAME_MAX + 1] = "";
        const ORXCdrTypeObject view = {const_cast<ORXCdrTypeObjectTypeLibrary *>(lib), id};
        if (!ORXCdrTypeObject_getFullyQualifiedName(&view, buffer, sizeof(buffer))) {
            ORXCdrTypeObject_logTemplate(ORX_LOG_BIT_ERROR, "ORXCdrTypeObjectTypeLibrary_getFullyQualifiedTypeName",
                                         ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s", "Type name property");
            return false;
        }
        tc->name = ORXXCdrString_duplicate(buffer);
        if (tc->name == nullptr) {
            ORXCdrTypeObject_logTemplate(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                                         "TypeCode name (%zu bytes)", strlen(buffer) + 1);
            return false;
        }
        return true;
    }

    // Allocates and initialises n members. With n equal to 0 it succeeds and leaves members null,
    // so callers must check n before touching members[0].
    bool members(ORXCdrTypeCode *tc, uint32_t n) noexcept
    {
        if (n == 0) {
            return true;
        }
        if (!ORXOsapiHeap_allocateArray(&tc->members, n, ORXCdrTypeCodeMember)) {
            ORXCdrTypeObject_logError(METHOD, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_ARRAY_dd, (int)n,
                                      (int)sizeof(ORXCdrTypeCodeMember));
            return false;
        }
        memset(tc->members, 0, (size_t)n * sizeof(ORXCdrTypeCodeMember));
        for (uint32_t i = 0; i < n; ++i) {
            tc->members[i].bits = -1;
            if (!ORXCdrTypeCodeMember_initializeAnnotations(&tc->members[i])) {
                ORXCdrTypeObject_logError(METHOD, ORX_LOG_INIT_FAILURE_s, "member annotations");
                return false;
            }
        }
        // Set last, so that the count never covers a member whose annotations were not
        // initialised.
        tc->memberCount = n;
        return true;
    }

    /* One structure or union member from a TypeObject member. */
    bool member(ORXCdrTypeCodeMember *out, const ORXCdrTypeObjectMember &m, bool valueType, const ToTcPathNode *path,
                uint32_t depth) noexcept
    {
        // A member without a name gets an empty string, so after success the name is never null.
        // It is a copy, so the TypeCode does not depend on the lifetime of the TypeObject.
        out->name = ORXXCdrString_duplicate(m.property.name != nullptr ? m.property.name : "");
        if (out->name == nullptr) {
            ORXCdrTypeObject_logTemplate(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                                         "TypeCode member name (%zu bytes)", strlen(m.property.name) + 1);
            return false;
        }
        // The caller's own node is on the path passed here, so a member whose type leads back to
        // the enclosing type is caught in convert().
        out->type = content(m.property.type_id, path, depth);
        if (out->type == nullptr) {
            ORXCdrTypeObject_logError(METHOD, ORX_LOG_ANY_s, "converting member TypeObject into TypeCode");
            return false;
        }
        out->id = m.property.member_id;
        out->isPointer = (m.property.flag & ORX_CDR_TYPE_OBJECT_MEMBER_FLAG_POINTER) != 0;
        // Members of a value type, that is of a structure with a base type, get 1; those of plain
        // structures and unions get 0.
        out->visibility = valueType ? 1 : 0;
        return true;
    }

    /* A union: the discriminator as content type, the cases as members. */
    bool unionType(ORXCdrTypeCode *tc, const ORXCdrTypeObjectTypeId &id, const ORXCdrTypeObjectUnionType &ut,
                   const ToTcPathNode *node, uint32_t depth) noexcept
    {
        const auto &m = ut.member;
        // The length is used only when the magic number shows the sequence was initialised;
        // otherwise it counts as empty. The same test guards the other sequences read by the
        // converter.
        const uint32_t n = m.init_magic == ORX_XCDR_SEQUENCE_MAGIC_NUMBER ? m.length : 0;
        // Entry 0 holds the discriminator and the cases start at entry 1, so fewer than two
        // entries means there is no case. With n equal to 4 the union gets 3 members, and entry j
        // becomes members[j - 1].
        if (n < 2) {
            ORXCdrTypeObject_logError(METHOD, ORX_LOG_ANY_FAILURE_s, "union without cases");
            return false;
        }
        tc->kind = ORX_CDR_TK_UNION;
        if (!name(tc, id)) {
            return false;
        }
        tc->contentType = content(m.contiguous_buffer[0].parent.property.type_id, node, depth);
        if (tc->contentType == nullptr) {
            ORXCdrTypeObject_logError(METHOD, ORX_LOG_ANY_s, "Converting discriminator TypeObject into TypeCode ");
            return false;
        }
        if (!members(tc, n - 1)) {
            return false;
        }
        for (uint32_t j = 1; j < n; ++j) {
            const ORXCdrTypeObjectUnionMember &src = m.contiguous_buffer[j];
            ORXCdrTypeCodeMember *out = &tc->members[j - 1];
            if (!member(out, src.parent, false, node, depth)) {
                return false;
            }
            out->flags = (src.parent.property.flag & ORX_CDR_TYPE_OBJECT_MEMBER_FLAG_KEY) ? ORX_CDR_MEMBER_FLAG_KEY : 0;
            const uint32_t labels = src.label.init_magic == ORX_XCDR_SEQUENCE_MAGIC_NUMBER ? src.label.length : 0;
            // A single label lives only in label, with labels left null. With labels 1, 2 and 5,
            // label is 1, labelCount is 3 and labels holds all three, the first included.
            if (labels > 0) {
                out->label = src.label.contiguous_buffer[0];
                out->labelCount = labels;
            }
            if (labels > 1) {
                if (!ORXOsapiHeap_allocateArray(&out->labels, labels, int32_t)) {
                    // Brings the count back in line with what is stored: one label in label and no
                    // array. A count above 1 would claim an array that does not exist when the
                    // TypeCode is destroyed.
                    out->labelCount = 1;
                    return false;
                }
                memcpy(out->labels, src.label.contiguous_buffer, (size_t)labels * sizeof(int32_t));
            }
            // A case is the default when it is flagged so or has no labels at all. For entry j = 3
            // defaultIndex becomes 2, the index in the TypeCode. label then takes the reserved
            // default value, and a case without labels still counts as having one.
            if (labels == 0 || (src.parent.property.flag & ORX_CDR_TYPE_OBJECT_MEMBER_FLAG_UNION_DEFAULT)) {
                tc->defaultIndex = (int32_t)(j - 1);
                out->label = ORX_CDR_UNION_DEFAULT_LABEL;
                if (out->labelCount == 0) {
                    out->labelCount = 1;
                }
            }
        }
        return true;
    }

    /* A structure, or a value type when it has a base type. */
    bool structureType(ORXCdrTypeCode *tc, const ORXCdrTypeObjectTypeId &id, const ORXCdrTypeObjectStructureType &st,
                       const ToTcPathNode *node, uint32_t depth) noexcept
    {
        const auto &base = st.base_type;
        // The presence of a base type decides three things: the kind, whether contentType is
        // filled in, and the visibility given to the members. Inherited members are not copied in;
        // they are reached through contentType.
        const bool valueType = base.kind != ORX_CDR_TYPE_OBJECT_NO_TYPE;
        tc->kind = valueType ? ORX_CDR_TK_VALUE : ORX_CDR_TK_STRUCT;
        if (!name(tc, id)) {
            return false;
        }
        if (valueType) {
            tc->contentType = content(base, node, depth);
            if (tc->contentType == nullptr) {
                ORXCdrTypeObject_logError(METHOD, ORX_LOG_ANY_FAILURE_s,
                                          "convert base TypeObject library element into TypeCode");
                return false;
            }
        }
        const auto &m = st.member;
        const uint32_t n = m.init_magic == ORX_XCDR_SEQUENCE_MAGIC_NUMBER ? m.length : 0;
        if (!members(tc, n)) {
            return false;
        }
        for (uint32_t j = 0; j < n; ++j) {
            const ORXCdrTypeObjectMember &src = m.contiguous_buffer[j];
            ORXCdrTypeCodeMember *out = &tc->members[j];
            if (!member(out, src, valueType, node, depth)) {
                return false;
            }
            const uint16_t f = src.property.flag;
            // Key is tested before optional, so a member flagged as both is a key. A member with
            // neither flag is marked required, and only a non-key optional one gets 0.
            out->flags = (f & ORX_CDR_TYPE_OBJECT_MEMBER_FLAG_KEY)        ? ORX_CDR_MEMBER_FLAG_KEY
                         : (f & ORX_CDR_TYPE_OBJECT_MEMBER_FLAG_OPTIONAL) ? 0
                                                                          : ORX_CDR_MEMBER_FLAG_REQUIRED;
            // The flag is recorded only for members that are not keys: key plus must-understand
            // gives the key flag with mustUnderstand false.
            out->annotations.mustUnderstand =
                (f & ORX_CDR_TYPE_OBJECT_MEMBER_FLAG_MUST_UNDERSTAND) && !(f & ORX_CDR_TYPE_OBJECT_MEMBER_FLAG_KEY);
        }
        return true;
    }

    // Fills tc from the library element that id resolves to. On failure tc may be partly built and
    // still belongs to the caller, who must destroy it. The root is at depth 0, and depths up to
    // and including the limit are accepted.
    bool convert(ORXCdrTypeCode *tc, const ORXCdrTypeObjectTypeId &id, const ToTcPathNode *path,
                 uint32_t depth) noexcept
    {
        const ORXCdrTypeObjectTypeLibraryElement *e = findElement(lib, id, 0, &budget);
        if (e == nullptr) {
            ORXCdrTypeObject_logError(METHOD, ORX_LOG_ANY_FAILURE_s, "found TypeObject");
            return false;
        }
        // Only enclosing types are compared, so two sibling members of the same type are fine,
        // while a structure holding a sequence of itself fails. The comparison uses the resolved
        // element, and it runs before the depth check so that a cycle is reported as one.
        for (const ToTcPathNode *p = path; p != nullptr; p = p->previous) {
            if (p->element == e) {
                ORXCdrTypeObject_logError(METHOD, ORX_LOG_ANY_FAILURE_s, "type refers to itself");
                return false;
            }
        }
        // The budget is tested before it is lowered, because the unsigned value would wrap around
        // at 0. Running out of budget is logged with the same text as excessive depth.
        if (depth > ORX_CDR_TYPE_OBJECT_CHECK_DEPTH_MAX || budget == 0) {
            ORXCdrTypeObject_logError(METHOD, ORX_LOG_ANY_FAILURE_s, "type nesting too deep");
            return false;
        }
        --budget;
        const ToTcPathNode node = {path, e};
        const ORXCdrTypeObjectType *head =
            ORXCdrTypeObjectTypeLibraryElement_getType(const_cast<ORXCdrTypeObjectTypeLibraryElement *>(e));
        const auto &u = e->_u;
        // A bound of 0 means unbounded. It is replaced by the interpreter's unbounded size only if
        // the caller asked for that; otherwise 0 is kept. Sequences and strings use this, array
        // dimensions are copied as they are.
        auto bound = [&](uint32_t b) noexcept {
            return b == 0 && unbounded ? ORXXCdrInterpreter_getUnboundedSize() : b;
        };
        bool withExtensibility = false;
        switch (e->kind) {
        case ORX_CDR_TYPE_OBJECT_ENUMERATION_TYPE: {
            tc->kind = ORX_CDR_TK_ENUM;
            const auto &c = u.enumeration_type.constant;
            const uint32_t n = c.init_magic == ORX_XCDR_SEQUENCE_MAGIC_NUMBER ? c.length : 0;
            if (!name(tc, id) || !members(tc, n)) {
                return false;
            }
            for (uint32_t i = 0; i < n; ++i) {
                tc->members[i].name =
                    ORXXCdrString_duplicate(c.contiguous_buffer[i].name ? c.contiguous_buffer[i].name : "");
                if (tc->members[i].name == nullptr) {
                    return false;
                }
                tc->members[i].ordinal = c.contiguous_buffer[i].value;
            }
            /* This form marks no default literal: the default is the first
             * one, as for a TypeCode whose enumeration names none. */
            if (n > 0) {
                tc->annotations.defaultValue.kind = ORX_CDR_TK_ENUM;
                tc->annotations.defaultValue.value.raw = 0;
                tc->annotations.defaultValue.value.enumValue = tc->members[0].ordinal;
            }
            withExtensibility = true;
            break;
        }
        case ORX_CDR_TYPE_OBJECT_ALIAS_TYPE:
            tc->kind = ORX_CDR_TK_ALIAS;
            if (!name(tc, id)) {
                return false;
            }
            tc->contentType = content(u.alias_type.base_type, &node, depth);
            if (tc->contentType == nullptr) {
                ORXCdrTypeObject_logError(METHOD, ORX_LOG_ANY_s, "converting alias TypeObject into TypeCode");
                return false;
            }
            break;
        case ORX_CDR_TYPE_OBJECT_ARRAY_TYPE: {
            tc->kind = ORX_CDR_TK_ARRAY;
            const auto &b = u.array_type.bound;
            const uint32_t n = b.init_magic == ORX_XCDR_SEQUENCE_MAGIC_NUMBER ? b.length : 0;
            if (n == 0) {
                ORXCdrTypeObject_logError(METHOD, ORX_LOG_ANY_FAILURE_s, "array without bounds");
                return false;
            }
            // For bounds 3 and 4, dimensionCount is 2, length is 3 and dimensions holds both. For
            // the single bound 5, length is 5 and dimensions stays null.
            tc->dimensionCount = n;
            tc->length = b.contiguous_buffer[0];
            if (n > 1) {
                if (!ORXOsapiHeap_allocateArray(&tc->dimensions, n, uint32_t)) {
                    // Without the array, a count above 1 would describe dimensions that are not
                    // there.
                    tc->dimensionCount = 0;
                    return false;
                }
                memcpy(tc->dimensions, b.contiguous_buffer, (size_t)n * sizeof(uint32_t));
            }
            tc->contentType = content(u.array_type.parent.element_type, &node, depth);
            if (tc->contentType == nullptr) {
                ORXCdrTypeObject_logError(METHOD, ORX_LOG_ANY_s, "converting array element TypeObject into TypeCode");
                return false;
            }
            break;
        }
        case ORX_CDR_TYPE_OBJECT_SEQUENCE_TYPE:
            tc->kind = ORX_CDR_TK_SEQUENCE;
            tc->length = bound(u.sequence_type.bound);
            tc->contentType = content(u.sequence_type.parent.element_type, &node, depth);
            if (tc->contentType == nullptr) {
                ORXCdrTypeObject_logError(METHOD, ORX_LOG_ANY_s,
                                          "converting sequence element TypeObject into TypeCode");
                return false;
            }
            break;
        case ORX_CDR_TYPE_OBJECT_STRING_TYPE: {
            const auto &el = u.string_type.parent.element_type;
            // Value 12 is the id primitiveTypeCode() maps to char. Every other element type makes
            // a wide string. The element type is expressed by the kind alone, so contentType stays
            // null.
            tc->kind = el.kind == ORX_CDR_TYPE_OBJECT_CHAR_8_TYPE && el.value.primitive_type_id == 12
                           ? ORX_CDR_TK_STRING
                           : ORX_CDR_TK_WSTRING;
            tc->length = bound(u.string_type.bound);
            break;
        }
        case ORX_CDR_TYPE_OBJECT_UNION_TYPE:
            if (!unionType(tc, id, u.union_type, &node, depth)) {
                return false;
            }
            withExtensibility = true;
            break;
        case ORX_CDR_TYPE_OBJECT_STRUCTURE_TYPE:
            if (!structureType(tc, id, u.structure_type, &node, depth)) {
                return false;
            }
            withExtensibility = true;
            break;
        default:
            ORXCdrTypeObject_logError(METHOD, ORX_LOG_ANY_s, "TypeObject construct not supported in TypeCode");
            return false;
        }
        // Only enumerations, unions and structures carry extensibility. The flag is combined into
        // kind, so this must come after the case has set the plain kind, and code that later
        // compares kind has to allow for these extra bits. Final wins if both flags are set; with
        // neither, no bit is added.
        if (withExtensibility) {
            const uint16_t f = head->property.flag;
            tc->kind |= (f & ORX_CDR_TYPE_OBJECT_TYPE_FLAG_FINAL)     ? ORX_CDR_TYPE_FLAG_FINAL
                        : (f & ORX_CDR_TYPE_OBJECT_TYPE_FLAG_MUTABLE) ? ORX_CDR_TYPE_FLAG_MUTABLE
                                                                      : 0u;
            ORXCdrTypeCode_setTypeCodeExtendedFlagsFromTypeObjectFlags(tc, &f);
        }
        return true;
    }
};

} // namespace

// Returns 1 and hands the caller a TypeCode to destroy, or returns 0. Whenever typeCode itself is
// not null, a failure leaves null in it. A null unbounded acts like one that points to 0.
extern "C" uint8_t ORXCdrTypeObject_convertToTypeCode(const ORXCdrTypeObject *self, ORXCdrTypeCode **typeCode,
                                                      const int32_t *unbounded) noexcept
{
    if (typeCode == nullptr) {
        return 0;
    }
    *typeCode = nullptr;
    if (self == nullptr || self->library == nullptr) {
        return 0;
    }
    Converter c{self->library, unbounded != nullptr && *unbounded != 0};
    // The top type goes straight to convert() rather than through content(), so the caller
    // receives a heap TypeCode and never a shared primitive one.
    ORXCdrTypeCode *tc = c.newTypeCode();
    if (tc == nullptr) {
        return 0;
    }
    if (!c.convert(tc, self->the_type, nullptr, 0)) {
        ORXCdrTypeObject_logError("ORXCdrTypeObject_convertToTypeCode", ORX_LOG_ANY_FAILURE_s,
                                  "convert TypeObject library element to TypeCode");
        ORXXCdrTypeCode_destroyTypeCode(tc);
        return 0;
    }
    *typeCode = tc;
    return 1;
}
