/* The in-memory TypeCode: the one description of a data type that program
 * generation, the TypeObject conversions, the printers and the builtin topic
 * data share, with its members, its annotation blocks, the constant primitive
 * TypeCodes, the per-kind size and alignment tables, and the helpers that
 * answer questions about a type (alignment, plain layout, keys, equality,
 * release...).
 *
 * A TypeCode pointer may also point to the serialized CDR form of a TypeCode;
 * bit 31 of the first word tells them apart (ORXCdrTypeCode_isSerialized).
 * Every operation declared here whose name starts with ORXXCdrTypeCode takes
 * the in-memory form only; the ORXCdrTypeCode_ accessors of the cdr module
 * accept both.
 *
 * Ownership: a TypeCode built at run time owns its name, dimensions, members
 * (with their names, labels and annotation texts) and every TypeCode it
 * reaches through contentType or a member type, except the constant
 * primitive TypeCodes below, which are never released. sampleAccessInfo and
 * typePluginInfo belong to the type's language binding.
 *
 * Recursive walks carry a visited list: a chain of ORXXCdrTypeCodeVisitedNode
 * records living on the walker's stack. Callers start a walk with null.
 *
 * The record layouts are read directly by the cdr module, the interpreter and
 * generated type support: fields are in a fixed order, checked below. Add
 * nothing in the middle of them.
 */
#ifndef xcdr_typeCode_TypeCode_h
#define xcdr_typeCode_TypeCode_h

#include <stddef.h>
#include <stdint.h>

#include "log/Export.h"
#include "xcdr/infrastructure/String.h"

/* ---- Kinds ----------------------------------------------------------------
 * The kind of a TypeCode is bits 0..7 of its kind word; bits 8..19 are type
 * flags; bits 20..30 are always zero; bit 31 marks the serialized form. */
typedef uint32_t ORXCdrTCKind;

#define ORX_CDR_TK_NULL 0u
#define ORX_CDR_TK_SHORT 1u
#define ORX_CDR_TK_LONG 2u
#define ORX_CDR_TK_USHORT 3u
#define ORX_CDR_TK_ULONG 4u
#define ORX_CDR_TK_FLOAT 5u
#define ORX_CDR_TK_DOUBLE 6u
#define ORX_CDR_TK_BOOLEAN 7u
#define ORX_CDR_TK_CHAR 8u
#define ORX_CDR_TK_OCTET 9u
#define ORX_CDR_TK_STRUCT 10u
#define ORX_CDR_TK_UNION 11u
#define ORX_CDR_TK_ENUM 12u
#define ORX_CDR_TK_STRING 13u
#define ORX_CDR_TK_SEQUENCE 14u
#define ORX_CDR_TK_ARRAY 15u
#define ORX_CDR_TK_ALIAS 16u
#define ORX_CDR_TK_LONGLONG 17u
#define ORX_CDR_TK_ULONGLONG 18u
#define ORX_CDR_TK_LONGDOUBLE 19u
#define ORX_CDR_TK_WCHAR 20u
#define ORX_CDR_TK_WSTRING 21u
#define ORX_CDR_TK_VALUE 22u
#define ORX_CDR_TK_INT8 23u
#define ORX_CDR_TK_UINT8 24u
/* Number of rows of the per-kind tables (kinds 0..24). */
#define ORX_CDR_TK_COUNT 25u

/* Masks that extract the kind from the kind word. A stray bit in 20..30
 * survives the mask, so such a word matches no kind. */
#define ORX_CDR_TYPECODE_KIND_MASK 0xfff000ffu
#define ORX_CDR_TYPECODE_SERIALIZED_KIND_MASK 0x7ff000ffu
/* Bit 31 of the first word: set in the serialized form. */
#define ORX_CDR_TYPECODE_SERIALIZED_MARK 0x80000000u
/* The mark as seen when a serialized TypeCode of the opposite byte order is
 * read natively: the mark byte lands in bits 0..7. */
#define ORX_CDR_TYPECODE_SERIALIZED_TEST_MASK 0x80000080u

/* Type flags of the kind word. FINAL is tested before MUTABLE; neither means
 * appendable. */
#define ORX_CDR_TYPE_FLAG_MUTABLE 0x2000u
#define ORX_CDR_TYPE_FLAG_FINAL 0x4000u
#define ORX_CDR_TYPE_FLAG_INDEXED 0x8000u
#define ORX_CDR_TYPE_FLAG_FLAT_DATA 0x10000u
#define ORX_CDR_TYPE_FLAG_SHMEM_REF 0x20000u

/* Member flags. A struct or value member with neither flag is optional. */
#define ORX_CDR_MEMBER_FLAG_KEY 1u
#define ORX_CDR_MEMBER_FLAG_REQUIRED 2u

/* Carried among the labels of a union's default member. */
#define ORX_CDR_UNION_DEFAULT_LABEL 0x40000001

/* Extensibility kinds. */
typedef uint32_t ORXCdrExtensibilityKind;
#define ORX_CDR_EXTENSIBILITY_FINAL 0u
#define ORX_CDR_EXTENSIBILITY_APPENDABLE 1u
#define ORX_CDR_EXTENSIBILITY_MUTABLE 2u

/* Member visibility of value-type members. */
#define ORX_CDR_VISIBILITY_PRIVATE 0
#define ORX_CDR_VISIBILITY_PUBLIC 1

/* Value-type modifiers. */
#define ORX_CDR_VALUE_MODIFIER_NONE 0
#define ORX_CDR_VALUE_MODIFIER_CUSTOM 1
#define ORX_CDR_VALUE_MODIFIER_ABSTRACT 2
#define ORX_CDR_VALUE_MODIFIER_TRUNCATABLE 3
#define ORX_CDR_VALUE_MODIFIER_MUTABLE 4

/* Default bound of a string. */
#define ORX_CDR_STRING_DEFAULT_BOUND 0x7fffffffu

/* allowedRepresentationMask bits. */
#define ORX_XCDR_REPRESENTATION_MASK_XCDR 0x1u
#define ORX_XCDR_REPRESENTATION_MASK_XCDR2 0x4u

/* Rows of the encoding-dependent tables. */
#define ORX_XCDR_ENCODING_ROW_XCDR1 0
#define ORX_XCDR_ENCODING_ROW_XCDR2 1

ORX_EXTERN_C_BEGIN

struct ORXCdrTypeCode;
/* Records of the language binding (interpreter); see SampleAccessInfo.h. */
struct ORXXCdrSampleAccessInfo;
struct ORXXCdrTypePluginInfo;

/* ---- Annotation values -------------------------------------------------- */

/* A tagged annotation value. kind 0 means no value. The value word's
 * meaning follows the kind: 16-bit integer for 1, 3 and 20; 32-bit for 2, 4
 * and 12 (an enumeration value is the ordinal); float for 5; double for 6;
 * one byte for 7, 8, 9, 23 and 24; 64-bit for 17 and 18; an owned text for
 * 13; an owned wide text for 21. */
struct ORXXCdrAnnotationParameterValue {
    ORXCdrTCKind kind;
    union {
        int16_t shortValue;
        uint16_t ushortValue;
        int32_t longValue;
        uint32_t ulongValue;
        int32_t enumValue;
        float floatValue;
        double doubleValue;
        uint8_t booleanValue;
        char charValue;
        uint8_t octetValue;
        int8_t int8Value;
        uint8_t uint8Value;
        int64_t longlongValue;
        uint64_t ulonglongValue;
        uint16_t wcharValue;
        char *stringValue;
        ORXXCdrWchar *wstringValue;
        /* The whole 8-byte word, as copies move it. */
        uint64_t raw;
    } value;
};

/* The annotation block of a TypeCode or member (initial values in
 * ORXXCdrTypeCodeAnnotations_initialize). */
struct ORXXCdrTypeCodeAnnotations {
    struct ORXXCdrAnnotationParameterValue defaultValue;
    struct ORXXCdrAnnotationParameterValue minValue;
    struct ORXXCdrAnnotationParameterValue maxValue;
    /* Owned; null or empty means no unit. */
    char *unit;
    /* Bit 0 XCDR, bit 2 XCDR2; initially 5, flat-data types hold 4. */
    uint32_t allowedRepresentationMask;
    /* The aux fields belong to the TypeCode factory of the API library; this
     * module initialises, copies and compares them. The texts are heap
     * strings owned by the block: copies duplicate them, finalize and
     * ORXXCdrTypeCode_destroyTypeCode free them. */
    uint32_t auxKind;
    uint8_t auxFlag1;
    char *auxText1;
    char *auxText2;
    uint8_t auxFlag2;
    uint8_t auxFlag3;
    /* 0 on a member means no plain CDR layout for its type. */
    uint32_t memberSetting;
    uint32_t isNested;
    uint32_t isAutoidHash;
    /* Members: must-understand; kept 0 on key members; not compared. */
    uint32_t mustUnderstand;
};

/* ---- Members -------------------------------------------------------------- */

struct ORXCdrTypeCodeMember {
    /* Owned member or enumerator name. */
    char *name;
    uint32_t id;
    /* External member: held through a pointer. */
    uint8_t isPointer;
    /* Bit-field width; negative (builders store -1) when not a bit field. */
    int16_t bits;
    /* Member type (unused for enumerators). */
    struct ORXCdrTypeCode *type;
    /* Enumerator value. */
    int32_t ordinal;
    /* Union members: number of case labels; label holds the only one when
     * labelCount is 1, labels (owned) all of them when it is above 1. */
    uint32_t labelCount;
    int32_t label;
    int32_t *labels;
    /* ORX_CDR_MEMBER_FLAG_*. */
    uint8_t flags;
    int16_t visibility;
    struct ORXXCdrTypeCodeAnnotations annotations;
};

/* ---- The TypeCode --------------------------------------------------------- */

struct ORXCdrTypeCode {
    /* Kind word: kind | type flags; bit 31 clear in memory. */
    uint32_t kind;
    /* Alias: the aliased type is held through a pointer. Array: the array
     * is held through a pointer. */
    uint8_t isPointer;
    /* Union: index of the default member, else -1. */
    int32_t defaultIndex;
    /* Owned type name of structs, unions, enumerations, aliases and value
     * types; null for other kinds. */
    char *name;
    /* Sequence/array element, alias target, union discriminator, value
     * base. */
    struct ORXCdrTypeCode *contentType;
    /* Bound of strings and sequences; first dimension of an array. */
    uint32_t length;
    uint32_t dimensionCount;
    /* Owned; every dimension, used only when dimensionCount is above 1. */
    uint32_t *dimensions;
    uint32_t memberCount;
    /* Owned array of memberCount members, in declaration order. */
    struct ORXCdrTypeCodeMember *members;
    int16_t typeModifier;
    struct ORXXCdrTypeCodeAnnotations annotations;
    /* 1 in TypeCodes that the TypeObject conversions allocate. */
    uint8_t fromTypeObject;
    /* Not owned: set by the type's language binding. */
    struct ORXXCdrSampleAccessInfo *sampleAccessInfo;
    struct ORXXCdrTypePluginInfo *typePluginInfo;
};

/* The XCDR operations' name for the same record. */
typedef struct ORXCdrTypeCode ORXXCdrTypeCode;
typedef struct ORXCdrTypeCode ORXCdrTypeCode;
typedef struct ORXCdrTypeCodeMember ORXCdrTypeCodeMember;
typedef struct ORXCdrTypeCodeMember ORXXCdrTypeCodeMember;
typedef struct ORXXCdrTypeCodeAnnotations ORXXCdrTypeCodeAnnotations;
typedef struct ORXXCdrAnnotationParameterValue ORXXCdrAnnotationParameterValue;

/* One node of a visited list, on the walker's stack. word is free for the
 * walker (the pairwise equality keeps the other TypeCode there). */
struct ORXXCdrTypeCodeVisitedNode {
    const struct ORXXCdrTypeCodeVisitedNode *previous;
    const void *resource;
    const void *word;
};

/* ---- Constant TypeCodes and tables ------------------------------------- */

extern ORXDllVariable const struct ORXCdrTypeCode ORXCdr_g_tc_null;
extern ORXDllVariable const struct ORXCdrTypeCode ORXCdr_g_tc_short;
extern ORXDllVariable const struct ORXCdrTypeCode ORXCdr_g_tc_ushort;
extern ORXDllVariable const struct ORXCdrTypeCode ORXCdr_g_tc_long;
extern ORXDllVariable const struct ORXCdrTypeCode ORXCdr_g_tc_ulong;
extern ORXDllVariable const struct ORXCdrTypeCode ORXCdr_g_tc_longlong;
extern ORXDllVariable const struct ORXCdrTypeCode ORXCdr_g_tc_ulonglong;
extern ORXDllVariable const struct ORXCdrTypeCode ORXCdr_g_tc_float;
extern ORXDllVariable const struct ORXCdrTypeCode ORXCdr_g_tc_double;
extern ORXDllVariable const struct ORXCdrTypeCode ORXCdr_g_tc_longdouble;
extern ORXDllVariable const struct ORXCdrTypeCode ORXCdr_g_tc_boolean;
extern ORXDllVariable const struct ORXCdrTypeCode ORXCdr_g_tc_char;
extern ORXDllVariable const struct ORXCdrTypeCode ORXCdr_g_tc_wchar;
extern ORXDllVariable const struct ORXCdrTypeCode ORXCdr_g_tc_octet;
extern ORXDllVariable const struct ORXCdrTypeCode ORXCdr_g_tc_int8;
extern ORXDllVariable const struct ORXCdrTypeCode ORXCdr_g_tc_uint8;

extern ORXDllVariable const struct ORXCdrTypeCode ORXXCdr_g_tc_null;
extern ORXDllVariable const struct ORXCdrTypeCode ORXXCdr_g_tc_short;
extern ORXDllVariable const struct ORXCdrTypeCode ORXXCdr_g_tc_ushort;
extern ORXDllVariable const struct ORXCdrTypeCode ORXXCdr_g_tc_long;
extern ORXDllVariable const struct ORXCdrTypeCode ORXXCdr_g_tc_ulong;
extern ORXDllVariable const struct ORXCdrTypeCode ORXXCdr_g_tc_longlong;
extern ORXDllVariable const struct ORXCdrTypeCode ORXXCdr_g_tc_ulonglong;
extern ORXDllVariable const struct ORXCdrTypeCode ORXXCdr_g_tc_float;
extern ORXDllVariable const struct ORXCdrTypeCode ORXXCdr_g_tc_double;
extern ORXDllVariable const struct ORXCdrTypeCode ORXXCdr_g_tc_longdouble;
extern ORXDllVariable const struct ORXCdrTypeCode ORXXCdr_g_tc_boolean;
extern ORXDllVariable const struct ORXCdrTypeCode ORXXCdr_g_tc_char;
extern ORXDllVariable const struct ORXCdrTypeCode ORXXCdr_g_tc_wchar;
extern ORXDllVariable const struct ORXCdrTypeCode ORXXCdr_g_tc_octet;
extern ORXDllVariable const struct ORXCdrTypeCode ORXXCdr_g_tc_int8;
extern ORXDllVariable const struct ORXCdrTypeCode ORXXCdr_g_tc_uint8;

/* Per kind 0..24: serialized size and alignment (row 0 XCDR1, row 1 XCDR2)
 * and size in memory. Non-primitive kinds hold 0 (enumeration: 4; string
 * and wide string in memory: a pointer). */
extern ORXDllVariable const int32_t ORXXCdr_TCKind_g_primitiveCdrSizes[2][ORX_CDR_TK_COUNT];
extern ORXDllVariable const int32_t ORXXCdr_TCKind_g_primitiveCdrAlignments[2][ORX_CDR_TK_COUNT];
extern ORXDllVariable const int32_t ORXXCdr_TCKind_g_primitiveSizes[ORX_CDR_TK_COUNT];

/* ---- Kind word helpers (inline, used across the type system) ------------ */

/* 1 when tc points to the serialized form (in either byte order). */
static inline int ORXCdrTypeCode_isSerializedForm(const void *tc)
{
    return ((*(const uint32_t *)tc) & ORX_CDR_TYPECODE_SERIALIZED_TEST_MASK) != 0u;
}

/* Kind of an in-memory TypeCode; a word with stray bits matches no kind. */
static inline ORXCdrTCKind ORXXCdrTypeCode_kindOf(const struct ORXCdrTypeCode *tc)
{
    return tc->kind & ORX_CDR_TYPECODE_KIND_MASK;
}

/* Kinds 1..9, 17..20, 23, 24: those with a constant TypeCode. */
static inline int ORXXCdrTCKind_isPrimitive(ORXCdrTCKind kind)
{
    return (kind >= 1u && kind <= 9u) || (kind >= 17u && kind <= 20u) || kind == 23u || kind == 24u;
}

/* ---- Annotations ------------------------------------------------------- */

ORXDllExport void ORXXCdrTypeCodeAnnotations_initialize(struct ORXXCdrTypeCodeAnnotations *self) ORX_NOEXCEPT;
ORXDllExport void ORXXCdrTypeCodeAnnotations_setKindDefaults(struct ORXXCdrTypeCodeAnnotations *self,
                                                             ORXCdrTCKind kind) ORX_NOEXCEPT;
ORXDllExport void ORXXCdrTypeCode_initializeAnnotations(struct ORXCdrTypeCode *self, ORXCdrTCKind kind) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrTypeCodeMember_initializeAnnotations(struct ORXCdrTypeCodeMember *self) ORX_NOEXCEPT;
ORXDllExport void ORXXCdrAnnotationParameterValue_finalize(struct ORXXCdrAnnotationParameterValue *self) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrAnnotationParameterValue_copy(struct ORXXCdrAnnotationParameterValue *destination,
                                                          const struct ORXXCdrAnnotationParameterValue *source)
    ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrAnnotationParameterValue_equals(const struct ORXXCdrAnnotationParameterValue *left,
                                                            const struct ORXXCdrAnnotationParameterValue *right)
    ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrAnnotationParameterValue_isLess(const struct ORXXCdrAnnotationParameterValue *left,
                                                            const struct ORXXCdrAnnotationParameterValue *right)
    ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrAnnotationParameterValue_isNonZero(const struct ORXXCdrAnnotationParameterValue *self)
    ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrTypeCodeAnnotations_copy(struct ORXXCdrTypeCodeAnnotations *destination,
                                                     const struct ORXXCdrTypeCodeAnnotations *source) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrTypeCodeAnnotations_valuesEqual(
    const struct ORXXCdrTypeCodeAnnotations *left, const struct ORXXCdrTypeCodeAnnotations *right) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrTypeCodeAnnotations_equals(const struct ORXXCdrTypeCodeAnnotations *left,
                                                       const struct ORXXCdrTypeCodeAnnotations *right) ORX_NOEXCEPT;
ORXDllExport void ORXXCdrTypeCodeAnnotations_finalize(struct ORXXCdrTypeCodeAnnotations *self) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrTypeCodeAnnotations_isDefaultAndRangeConsistent(
    const struct ORXXCdrTypeCodeAnnotations *self, uint8_t checkZeroDefault, uint8_t skipZeroDefault) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrTypeCodeAnnotations_hasNonDefaultRangeEx(const struct ORXXCdrTypeCodeAnnotations *self,
                                                                     uint8_t *minDiffers,
                                                                     uint8_t *maxDiffers) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrTypeCodeAnnotations_hasNonDefaultRange(const struct ORXXCdrTypeCodeAnnotations *self)
    ORX_NOEXCEPT;
ORXDllExport const char *ORXXCdrTypeCodeAnnotations_getUnit(const struct ORXXCdrTypeCodeAnnotations *self) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrTypeCode_hasNonDefaultDefault(
    const struct ORXCdrTypeCode *self, const struct ORXXCdrAnnotationParameterValue *value) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrTypeCode_hasMemberNonDefaultDefault(const struct ORXCdrTypeCode *self,
                                                                const struct ORXCdrTypeCodeMember *member,
                                                                uint32_t memberIndex) ORX_NOEXCEPT;

/* ---- Helpers -------------------------------------------------------------
 * Booleans are 1/0 bytes. Walkers taking a visited list are started with
 * null. */

ORXDllExport uint32_t ORXXCdrTypeCode_getArrayElementCount(const struct ORXCdrTypeCode *self) ORX_NOEXCEPT;
ORXDllExport struct ORXCdrTypeCode *ORXXCdrTypeCode_resolveAlias(const struct ORXCdrTypeCode *self) ORX_NOEXCEPT;
ORXDllExport ORXCdrExtensibilityKind ORXXCdrTypeCode_getExtensibilityKind(const struct ORXCdrTypeCode *self)
    ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrTypeCode_selectDefaultDiscriminator(const struct ORXCdrTypeCode *self, int32_t *value,
                                                                uint8_t useDefaultAnnotation) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrTypeCode_discValuesSelectSameMember(const struct ORXCdrTypeCode *self, int32_t first,
                                                                int32_t second) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrTypeCode_isKeyed(const struct ORXCdrTypeCode *self) ORX_NOEXCEPT;
/* Whether a union member carries the label value. A member whose label count
 * needs a labels array that is missing carries none. defaultMatches tells
 * whether the default label's marker (ORX_CDR_UNION_DEFAULT_LABEL) counts as
 * a label like any other (when checking which values are taken) or never
 * matches (when selecting the member of a discriminator value). */
ORXDllExport uint8_t ORXXCdrTypeCodeMember_hasLabel(const struct ORXCdrTypeCodeMember *self, int32_t value,
                                                    uint8_t defaultMatches) ORX_NOEXCEPT;
ORXDllExport void ORXXCdrTypeCode_getAlignment(const struct ORXCdrTypeCode *self, int32_t *alignment,
                                               uint8_t encodingRow, int32_t wantMaximum,
                                               const struct ORXXCdrTypeCodeVisitedNode *visited) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrTypeCode_hasCFriendlyCdrLayout(const struct ORXCdrTypeCode *self, uint64_t *size,
                                                           int32_t *alignment, int32_t count, uint8_t xcdr2,
                                                           uint8_t restrictArrays, uint8_t enumArrays) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrTypeCode_hasUnboundedMember(const struct ORXCdrTypeCode *self, uint8_t keyOnly,
                                                        uint32_t threshold,
                                                        const struct ORXXCdrTypeCodeVisitedNode *visited) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrTypeCode_hasOptionalMember(const struct ORXCdrTypeCode *self, uint8_t mutableCounts,
                                                       const struct ORXXCdrTypeCodeVisitedNode *visited) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrTypeCode_isZeroInitializable(const struct ORXCdrTypeCode *self, uint8_t honourDefaults,
                                                         const struct ORXXCdrTypeCodeVisitedNode *visited) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrTypeCode_hasRangeAnnotation(const struct ORXCdrTypeCode *self,
                                                        const struct ORXXCdrTypeCodeVisitedNode *visited) ORX_NOEXCEPT;
ORXDllExport uint32_t ORXXCdrTypeCode_countConstructedTypes(
    const struct ORXCdrTypeCode *self, const struct ORXXCdrTypeCodeVisitedNode *visited) ORX_NOEXCEPT;
ORXDllExport uint32_t ORXXCdrTypeCode_countNonPrimitiveCollectionMembers(const struct ORXCdrTypeCode *self,
                                                                         uint8_t enumAsPrimitive,
                                                                         uint8_t resolveAliases) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrTypeCode_sampleMayRequirePadding(const struct ORXCdrTypeCode *self,
                                                             uint8_t xcdr2) ORX_NOEXCEPT;
/* options[0]: ignore annotations; options[1]: ignore names. No visited list:
 * never give it a TypeCode that reaches itself. */
ORXDllExport uint8_t ORXXCdrTypeCode_equal(const struct ORXCdrTypeCode *left, const struct ORXCdrTypeCode *right,
                                           const uint8_t options[2]) ORX_NOEXCEPT;
/* Releases a run-time TypeCode tree (null ignored). Constant TypeCodes
 * reached from it are left alone. No visited list: the tree must not reach
 * itself. */
ORXDllExport void ORXXCdrTypeCode_destroyTypeCode(struct ORXCdrTypeCode *self) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrTypeCode_isResourceVisited(const void *resource,
                                                       const struct ORXXCdrTypeCodeVisitedNode *visited,
                                                       const void **word) ORX_NOEXCEPT;
ORXDllExport uint8_t ORXXCdrTypeCodeMember_isMustUnderstand(const struct ORXCdrTypeCodeMember *self) ORX_NOEXCEPT;
ORXDllExport uint32_t ORXXCdrTypeCodeMember_getId(const struct ORXCdrTypeCodeMember *self, uint32_t *id) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#ifdef __cplusplus
static_assert(sizeof(struct ORXXCdrAnnotationParameterValue) == 16, "tag + 8-byte value");
static_assert(offsetof(struct ORXXCdrAnnotationParameterValue, value) == 8, "value word at 8");
static_assert(offsetof(struct ORXXCdrTypeCodeAnnotations, unit) == 48, "three values first");
static_assert(offsetof(struct ORXXCdrTypeCodeAnnotations, mustUnderstand) == 104, "annotation block layout");
static_assert(sizeof(struct ORXXCdrTypeCodeAnnotations) == 112, "annotation block size");
static_assert(offsetof(struct ORXCdrTypeCodeMember, type) == 16, "member layout");
static_assert(offsetof(struct ORXCdrTypeCodeMember, annotations) == 56, "member layout");
static_assert(sizeof(struct ORXCdrTypeCodeMember) == 168, "member size");
static_assert(offsetof(struct ORXCdrTypeCode, kind) == 0, "kind word first");
static_assert(offsetof(struct ORXCdrTypeCode, contentType) == 24, "TypeCode layout");
static_assert(offsetof(struct ORXCdrTypeCode, members) == 56, "TypeCode layout");
static_assert(offsetof(struct ORXCdrTypeCode, annotations) == 72, "TypeCode layout");
static_assert(offsetof(struct ORXCdrTypeCode, sampleAccessInfo) == 192, "TypeCode layout");
static_assert(sizeof(struct ORXCdrTypeCode) == 208, "TypeCode size");
#endif

#endif /* xcdr_typeCode_TypeCode_h */
