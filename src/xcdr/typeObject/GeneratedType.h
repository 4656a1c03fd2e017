/* Generated record types: the macros that turn one member list into the
 * record, and the declarations of the operation family every such type
 * has. See docs/generated-types.md for how a type is added.
 *
 * Two spellings share one engine: the XTypes model writes full type names
 * (ORX_XTYPES_*, four-column member lists); every other family names its
 * operation prefix (DDS_Monitoring_, dds_rpc_, ORX_DL_, ...) as the first
 * argument of ORX_GENTYPE_* and writes five-column member lists (the fifth
 * column: 0, KEY, NOSER or BOUND(n)).
 *
 * A type is written once, as a member list:
 *
 *     #define DDS_XTypes_FixedPointDefn_MEMBERS(M)   \
 *         M(PLAIN, total_digits, uint8_t, uint8)    \
 *         M(PLAIN, fraction_digits, uint8_t, uint8) \
 *         M(PLAIN, base, uint8_t, uint8)
 *     ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_FixedPointDefn)
 *     ORX_XTYPES_DECLARE_OPERATIONS(DDS_XTypes_FixedPointDefn)
 *
 * M(KIND, field, type argument, TypeCode argument), KIND one of
 *   PLAIN     integer field of C type A, TypeCode ORXXCdr_g_tc_<B>;
 *   INLINE    nested generated record A held inline (B unused, write _);
 *             an alias of a primitive (the type flags) is held as its
 *             value and its member carries the primitive's range;
 *   EXTERNAL  nested generated record A held through a pointer (B: _);
 *   STRING    string of bound A (a number) in a buffer of A + 1 bytes; a
 *             copy into a destination whose text is shorter than the
 *             source first gives it room for the bound, so the
 *             destination's pointer may change (a destination string of
 *             any size receives the copy);
 *   WSTRING   wide string of bound A in an array of A + 1 characters;
 *   USTRING   unbounded string (A, B: _);
 *   OPTSTRING optional unbounded string, null when absent (A, B: _);
 *   OPTBSTRING optional string of bound A, null when absent; a present one
 *             always has room for the bound, and a copy of a longer text
 *             fails (B: _);
 *   OPTIONAL  optional generated record A through a pointer, null when
 *             absent (B: _);
 *   OPTPRIM   optional primitive of C type A (a name with a TypeCode suffix
 *             ORX_GENTYPE_PRIMITIVE_<A>, e.g. DDS_Long) through a pointer
 *             to a separately allocated value, null when absent (B: _);
 *   OPTALIAS  optional member of the generated alias A (ORX_GENTYPE_ALIAS_
 *             RECORD), null when absent: a pointer to a separately
 *             allocated alias record, or for an alias of a string the
 *             string pointer itself (A##_OptionalMember; B: _);
 *   SEQ       inline sequence record A of generated records B;
 *   OPTSEQ    optional sequence record A of generated records B through a
 *             pointer, null when absent;
 *   PRIMSEQ   inline sequence record A of primitive ORXXCdr_g_tc_<B>;
 *   DUMMY     the int32 placeholder of a type without members (A, B: _).
 * A union lists its branches the same way with one more argument, the
 * parenthesised case labels ((DDS_XTypes_DEFAULT_LABEL) for the default
 * branch).
 * The .cpp that owns a type expands the same list with
 * ORX_XTYPES_DEFINE_* (GeneratedTypeEngine.h) into its TypeCode, sample
 * access information, plug-in information and operations.
 */
#ifndef xcdr_typeObject_GeneratedType_h
#define xcdr_typeObject_GeneratedType_h

#include <stdint.h>

#include "log/Export.h"
#include "xcdr/typeObject/TypeAllocationParams.h"

struct ORXCdrTypeCode;
struct VRAKInlineMemory;
struct ORXXCdrSampleAccessInfo;
struct ORXXCdrTypePluginInfo;

/* One node of the list of TypeCodes being completed, on the callers'
 * stacks; a null list or a node with a null TypeCode is the empty list. */
typedef struct ORXXCdrTypeCodeNode {
    const struct ORXXCdrTypeCodeNode *next;
    const struct ORXCdrTypeCode *typeCode;
} ORXXCdrTypeCodeNode;

/* ---- Record fields ------------------------------------------------------- */

#define ORX_XTYPES_FIELD_PLAIN(NAME, A, B) A NAME;
#define ORX_XTYPES_FIELD_INLINE(NAME, A, B) A NAME;
#define ORX_XTYPES_FIELD_EXTERNAL(NAME, A, B) struct A *NAME;
#define ORX_XTYPES_FIELD_STRING(NAME, A, B) char *NAME;
#define ORX_XTYPES_FIELD_WSTRING(NAME, A, B) uint16_t *NAME;
#define ORX_XTYPES_FIELD_USTRING(NAME, A, B) char *NAME;
#define ORX_XTYPES_FIELD_OPTSTRING(NAME, A, B) char *NAME;
#define ORX_XTYPES_FIELD_OPTBSTRING(NAME, A, B) char *NAME;
#define ORX_XTYPES_FIELD_OPTIONAL(NAME, A, B) struct A *NAME;
#define ORX_XTYPES_FIELD_OPTPRIM(NAME, A, B) A *NAME;
#define ORX_XTYPES_FIELD_OPTALIAS(NAME, A, B) A##_OptionalMember NAME;
#define ORX_XTYPES_FIELD_SEQ(NAME, A, B) A NAME;
#define ORX_XTYPES_FIELD_OPTSEQ(NAME, A, B) struct A *NAME;
#define ORX_XTYPES_FIELD_PRIMSEQ(NAME, A, B) A NAME;
#define ORX_XTYPES_FIELD_DUMMY(NAME, A, B) int32_t NAME;
/* Kinds of the prefixed families: an enumeration A held as its 32-bit
 * value; an array (element type, length) of primitive B; a record A
 * through a pointer (a pointer alias); a sequence record A of unbounded
 * strings. */
#define ORX_XTYPES_FIELD_ENUM(NAME, A, B) int32_t NAME;
#define ORX_GENTYPE_ARRAY_ELEMENT(TYPE, LENGTH) TYPE
#define ORX_GENTYPE_ARRAY_LENGTH(TYPE, LENGTH) LENGTH
#define ORX_XTYPES_FIELD_ARRAY(NAME, A, B) ORX_GENTYPE_ARRAY_ELEMENT A NAME[ORX_GENTYPE_ARRAY_LENGTH A];
#define ORX_XTYPES_FIELD_POINTER(NAME, A, B) struct A *NAME;
/* An array (element type, length) of generated records, held in place. */
#define ORX_XTYPES_FIELD_RECARRAY(NAME, A, B) ORX_GENTYPE_ARRAY_ELEMENT A NAME[ORX_GENTYPE_ARRAY_LENGTH A];
#define ORX_XTYPES_FIELD_STRSEQ(NAME, A, B) A NAME;
/* A sequence record A of strings of bound B; the fifth column gives the
 * sequence's bound (BOUND(n)). */
#define ORX_XTYPES_FIELD_BSTRSEQ(NAME, A, B) A NAME;
#define ORX_XTYPES_FIELD(KIND, NAME, A, B) ORX_XTYPES_FIELD_##KIND(NAME, A, B)
#define ORX_XTYPES_BRANCH_FIELD(KIND, NAME, A, B, LABELS) ORX_XTYPES_FIELD_##KIND(NAME, A, B)

/* struct T { members in order }. */
#define ORX_XTYPES_STRUCT_RECORD(T)                                                                                    \
    typedef struct T {                                                                                                 \
        T##_MEMBERS(ORX_XTYPES_FIELD)                                                                                  \
    } T;

/* struct T { uint8_t _d; struct { every branch, each in its own storage } _u; }. */
#define ORX_XTYPES_UNION_RECORD(T)                                                                                     \
    typedef struct T {                                                                                                 \
        uint8_t _d;                                                                                                    \
        struct {                                                                                                       \
            T##_BRANCHES(ORX_XTYPES_BRANCH_FIELD)                                                                      \
        } _u;                                                                                                          \
    } T;

/* ---- Records of the prefixed families ------------------------------------ */

#define ORX_GENTYPE_FIELD(KIND, NAME, A, B, X) ORX_XTYPES_FIELD_##KIND(NAME, A, B)
#define ORX_GENTYPE_BRANCH_FIELD(KIND, NAME, A, B, X, LABELS) ORX_XTYPES_FIELD_##KIND(NAME, A, B)
#define ORX_GENTYPE_ENUMERATOR(CNAME, NAME, VALUE) CNAME = (VALUE),

#define ORX_GENTYPE_STRUCT_RECORD_OF(T)                                                                                \
    typedef struct T {                                                                                                 \
        T##_MEMBERS(ORX_GENTYPE_FIELD)                                                                                 \
    } T;
/* struct PREFIX##NAME { members in order } from PREFIX##NAME##_MEMBERS. */
#define ORX_GENTYPE_STRUCT_RECORD(PREFIX, NAME) ORX_GENTYPE_STRUCT_RECORD_OF(PREFIX##NAME)

/* A union: the 32-bit discriminator, then every branch side by side. */
#define ORX_GENTYPE_UNION_RECORD_OF(T)                                                                                 \
    typedef struct T {                                                                                                 \
        int32_t _d;                                                                                                    \
        struct {                                                                                                       \
            T##_BRANCHES(ORX_GENTYPE_BRANCH_FIELD)                                                                     \
        } _u;                                                                                                          \
    } T;
#define ORX_GENTYPE_UNION_RECORD(PREFIX, NAME) ORX_GENTYPE_UNION_RECORD_OF(PREFIX##NAME)

/* An enumeration: its 32-bit value and the enumerators of
 * PREFIX##NAME##_ENUMERATORS(E), E(C name, TypeCode name, value). */
#define ORX_GENTYPE_ENUM_RECORD_OF(T)                                                                                  \
    typedef int32_t T;                                                                                                 \
    enum T##_Enumerators{T##_ENUMERATORS(ORX_GENTYPE_ENUMERATOR)};
#define ORX_GENTYPE_ENUM_RECORD(PREFIX, NAME) ORX_GENTYPE_ENUM_RECORD_OF(PREFIX##NAME)

/* An alias PREFIX##NAME of one member kind, whose record is what a member
 * of that kind holds: an integer, an array, a string pointer, a sequence
 * record, or (POINTER, a pointer alias) a pointer to the aliased record. */
#define ORX_GENTYPE_ALIAS_RECORD_OF(T, KIND, A, B)                                                                     \
    typedef ORX_XTYPES_FIELD_##KIND(T, A, B) typedef ORX_GENTYPE_OPTIONAL_HOLDER_##KIND(T) T##_OptionalMember;
/* What an optional member of an alias of that kind (OPTALIAS) holds: a
 * string alias the string pointer itself, every other alias a pointer to
 * a separately allocated alias record. */
#define ORX_GENTYPE_OPTIONAL_HOLDER_STRING(T) char *
#define ORX_GENTYPE_OPTIONAL_HOLDER_USTRING(T) char *
#define ORX_GENTYPE_OPTIONAL_HOLDER_PLAIN(T) T *
#define ORX_GENTYPE_OPTIONAL_HOLDER_ENUM(T) T *
#define ORX_GENTYPE_OPTIONAL_HOLDER_INLINE(T) T *
#define ORX_GENTYPE_OPTIONAL_HOLDER_ARRAY(T) T *
#define ORX_GENTYPE_OPTIONAL_HOLDER_POINTER(T) T *
#define ORX_GENTYPE_OPTIONAL_HOLDER_SEQ(T) T *
#define ORX_GENTYPE_OPTIONAL_HOLDER_PRIMSEQ(T) T *
#define ORX_GENTYPE_OPTIONAL_HOLDER_STRSEQ(T) T *
#define ORX_GENTYPE_OPTIONAL_HOLDER_BSTRSEQ(T) T *
#define ORX_GENTYPE_ALIAS_RECORD(PREFIX, NAME, KIND, A, B) ORX_GENTYPE_ALIAS_RECORD_OF(PREFIX##NAME, KIND, A, B)

/* ---- The operation family -------------------------------------------------- */

#define ORX_XTYPES_DECLARE_COMMON(T)                                                                                   \
    ORXDllExport struct ORXCdrTypeCode *T##_get_typecode(void) ORX_NOEXCEPT;                                           \
    ORXDllExport struct ORXXCdrSampleAccessInfo *T##_get_sample_access_info(void) ORX_NOEXCEPT;                        \
    ORXDllExport struct ORXXCdrTypePluginInfo *T##_get_type_plugin_info(void) ORX_NOEXCEPT;                            \
    ORXDllExport int32_t T##_initialize(T *x) ORX_NOEXCEPT;                                                            \
    ORXDllExport int32_t T##_initialize_ex(T *x, int32_t allocatePointers, int32_t allocateMemory) ORX_NOEXCEPT;       \
    ORXDllExport int32_t T##_initialize_w_params(T *x, const struct TypeAllocationParams *p) ORX_NOEXCEPT;             \
    ORXDllExport void T##_finalize(T *x) ORX_NOEXCEPT;                                                                 \
    ORXDllExport int32_t T##_finalize_w_return(T *x) ORX_NOEXCEPT;                                                     \
    ORXDllExport void T##_finalize_ex(T *x, int32_t deletePointers) ORX_NOEXCEPT;                                      \
    ORXDllExport void T##_finalize_w_params(T *x, const struct TypeDeallocationParams *p) ORX_NOEXCEPT;                \
    ORXDllExport void T##_finalize_optional_members(T *x, int32_t deletePointers) ORX_NOEXCEPT;                        \
    ORXDllExport int32_t T##_copy(T *dst, const T *src) ORX_NOEXCEPT;

/* A type from which the TypeIdentifier is reachable also has
 * get_typecode_with_node. */
#define ORX_XTYPES_DECLARE_OPERATIONS(T) ORX_XTYPES_DECLARE_COMMON(T)
#define ORX_XTYPES_DECLARE_RECURSIVE_OPERATIONS(T)                                                                     \
    ORX_XTYPES_DECLARE_COMMON(T)                                                                                       \
    ORXDllExport struct ORXCdrTypeCode *T##_get_typecode_with_node(const ORXXCdrTypeCodeNode *list) ORX_NOEXCEPT;
/* The inline-memory forms of the prefixed families: strings, sequence
 * buffers and pointed records come from (and go back to) the area. */
#define ORX_GENTYPE_DECLARE_AREA_FORMS(T)                                                                              \
    ORXDllExport int32_t T##_initialize_w_memory_manager(T *x, struct VRAKInlineMemory *area) ORX_NOEXCEPT;            \
    ORXDllExport int32_t T##_initialize_ex_w_memory_manager(                                                           \
        T *x, struct VRAKInlineMemory *area, int32_t allocatePointers, int32_t allocateMemory) ORX_NOEXCEPT;           \
    ORXDllExport int32_t T##_initialize_w_params_w_memory_manager(T *x, struct VRAKInlineMemory *area,                 \
                                                                  const struct TypeAllocationParams *p) ORX_NOEXCEPT;  \
    ORXDllExport void T##_finalize_w_memory_manager(T *x) ORX_NOEXCEPT;                                                \
    ORXDllExport void T##_finalize_ex_w_memory_manager(T *x, int32_t deletePointers) ORX_NOEXCEPT;                     \
    ORXDllExport void T##_finalize_w_params_w_memory_manager(T *x, const struct TypeDeallocationParams *p)             \
        ORX_NOEXCEPT;                                                                                                  \
    ORXDllExport int32_t T##_copy_w_memory_manager(T *dst, struct VRAKInlineMemory *area, const T *src) ORX_NOEXCEPT;
#define ORX_GENTYPE_DECLARE_OPERATIONS_OF(T) ORX_XTYPES_DECLARE_COMMON(T) ORX_GENTYPE_DECLARE_AREA_FORMS(T)
/* The whole family of PREFIX##NAME, with C linkage. */
#define ORX_GENTYPE_DECLARE_OPERATIONS(PREFIX, NAME)                                                                   \
    ORX_EXTERN_C_BEGIN                                                                                                 \
    ORX_GENTYPE_DECLARE_OPERATIONS_OF(PREFIX##NAME)                                                                    \
    ORX_EXTERN_C_END
#define ORX_GENTYPE_DECLARE_UNION_OPERATIONS(PREFIX, NAME)                                                             \
    ORX_EXTERN_C_BEGIN                                                                                                 \
    ORX_GENTYPE_DECLARE_OPERATIONS_OF(PREFIX##NAME)                                                                    \
    ORXDllExport int32_t PREFIX##NAME##_getDefaultDiscriminator(void) ORX_NOEXCEPT;                                    \
    ORX_EXTERN_C_END

/* Unions also have getDefaultDiscriminator. */
#define ORX_XTYPES_DECLARE_DEFAULT_DISCRIMINATOR(T) ORXDllExport uint8_t T##_getDefaultDiscriminator(void) ORX_NOEXCEPT;

#endif /* xcdr_typeObject_GeneratedType_h */
