/* The engine behind the generated record types, for the .cpp files that
 * define such types (the XTypes model here, the families of the libraries
 * above the core elsewhere): each type is described by one constant TypeInfo built from its member
 * list by the ORX_XTYPES_DEFINE_* macros, and every operation of the family
 * is a thin C wrapper over the walkers declared here. The walkers apply the
 * per-kind member rules in member order; the TypeCode completion fills the
 * type's static TypeCode once per process (see completeTypeCode).
 */
#ifndef xcdr_typeObject_GeneratedTypeEngine_h
#define xcdr_typeObject_GeneratedTypeEngine_h

#ifndef __cplusplus
#error "GeneratedTypeEngine.h is C++ only: include it from the .cpp that defines generated types"
#endif

#include <stddef.h>
#include <stdint.h>

#include <atomic>

#include "xcdr/interpreter/Interpreter.h"
#include "xcdr/typeCode/SampleAccessInfo.h"
#include "xcdr/typeCode/TypeCode.h"
#include "vrak/inlineMemory/InlineMemory.h"
#include "xcdr/typeObject/GeneratedType.h"

namespace zeph::xcdr::detail {

enum class MemberKind : uint8_t {
    Plain,
    Inline,
    External,
    /* Strings: bounded (buffer of bound + 1), bounded wide, unbounded and
     * optional (unbounded, or bounded: MemberInfo::bound below the
     * unbounded size, a present one holding room for the bound). */
    String,
    WideString,
    UnboundedString,
    OptionalString,
    /* A generated record through a pointer, null when absent. */
    Optional,
    /* Sequences of generated records: inline, or through a pointer (null
     * when absent). */
    Sequence,
    OptionalSequence,
    PrimitiveSequence,
    Dummy,
    /* An enumeration held as its 32-bit value. */
    Enum,
    /* An array of primitives held in place (bound: the length). */
    Array,
    /* A pointer alias: a generated record through a pointer that a copy
     * never allocates (both sides must hold one). */
    Pointer,
    /* A sequence of unbounded strings. */
    StringSequence,
    /* A bounded sequence of bounded strings (bound: the string bound,
     * sequenceBound: the sequence bound) whose every slot holds a buffer of
     * room for the string bound from initialization on: received and copied
     * texts are written into those buffers, never past them. */
    BoundedStringSequence,
    /* An optional primitive through a pointer to a separately allocated
     * value, null when absent (nested: the value's type, a primitive;
     * primitive: its TypeCode). */
    OptionalPrimitive,
    /* An optional member of a one-member alias (nested: the alias), null
     * when absent: for an alias of a string the string pointer itself (an
     * optional string of the alias's bound), else a pointer to a
     * separately allocated alias record. */
    OptionalAlias,
    /* An array of generated records held in place (nested: the element
     * type, bound: the length); each element is walked as an inline
     * record. */
    RecordArray
};
/* MemberAlias: an alias of one member kind (the prefixed families), walked
 * as a record of that one member at offset 0. */
enum class Shape : uint8_t { Struct, Union, AliasOfPrimitive, AliasOfAlias, AliasOfArray, Enum, MemberAlias };

/* MemberInfo::flags. */
enum MemberFlag : uint8_t { MEMBER_KEY = 1, MEMBER_NOT_SERIALIZED = 2 };
/* TypeInfo::typeFlags. */
enum TypeFlag : uint8_t {
    /* Member ids are the hashed names (autoid hash). */
    TYPE_HASHED_IDS = 1,
    /* The union's discriminator is 32-bit and its branches are initialized
     * with the caller's allocate_pointers. */
    TYPE_WIDE_UNION = 2,
    /* A top-level type of its family: its TypeCode does not carry the
     * nested flag that every other structure and union carries. */
    TYPE_TOP_LEVEL = 4,
    /* The TypeCode carries the autoid-hash flag although the member ids
     * are the positions. */
    TYPE_AUTOID_FLAG = 8
};

/* The operations of a sequence member, type-erased. */
struct SequenceOps {
    /* "struct <sequence type>": the heap's type name of an optional
     * sequence's record. */
    const char *typeName;
    uint32_t recordSize;
    uint8_t (*initialize)(void *seq);
    uint8_t (*setMaximum)(void *seq, int32_t maximum);
    int32_t (*getLength)(void *seq);
    uint8_t (*setLength)(void *seq, int32_t length);
    uint8_t (*setAbsoluteMaximum)(void *seq, int32_t maximum);
    uint8_t (*setElementAllocationParams)(void *seq, const TypeAllocationParams *p);
    uint8_t (*setElementDeallocationParams)(void *seq, const TypeDeallocationParams *p);
    uint8_t (*setElementPointersAllocation)(void *seq, uint8_t allocate);
    void *(*getReference)(void *seq, int32_t i);
    uint8_t (*copy)(void *dst, const void *src);
    /* The inline-memory forms; null for sequences without them. */
    uint8_t (*newBufferInArea)(void *seq, VRAKInlineMemory *area, int32_t count);
    uint8_t (*copyInArea)(void *dst, VRAKInlineMemory *area, const void *src);
    uint8_t (*unloanAndFinalizeInArea)(void *seq);
};

struct Enumerator {
    const char *name;
    int32_t value;
};

struct TypeInfo;
using TypeInfoGetter = const TypeInfo &(*)();

struct MemberInfo {
    MemberKind kind;
    const char *name;
    uint32_t offset;
    uint32_t size;
    /* Plain, dummy: the member's type; primitive sequence: the element
     * type. */
    const ORXCdrTypeCode *primitive;
    /* Inline, external, optional: the nested generated type; sequences of
     * records: the element type. */
    TypeInfoGetter nested;
    const SequenceOps *sequence;
    /* Bounded strings: the bound in characters. */
    uint32_t bound;
    /* Union branches: case labels (ORX_CDR_UNION_DEFAULT_LABEL marks the
     * default branch). */
    const int32_t *labels;
    uint32_t labelCount;
    /* MemberFlag bits. */
    uint8_t flags;
    /* Sequences: the bound, 0 when unbounded. */
    uint32_t sequenceBound;
    /* The unit annotation text, null for none. */
    const char *unit;
    /* The further settings of the member's annotation block
     * (ORX_GENTYPE_SETTINGS), 0 keeping the defaults. */
    uint8_t settings;
};

/* The static records of one type and their completion state. */
struct TypeState {
    ORXCdrTypeCode typeCode;
    ORXCdrTypeCodeMember *members;
    /* One unnamed TypeCode per member (sequence bounds) or for the alias
     * (the hashes' array). */
    ORXCdrTypeCode *unnamed;
    ORXXCdrSampleAccessInfo sampleAccessInfo;
    ORXXCdrMemberAccessInfo *memberAccess;
    ORXXCdrTypePluginInfo pluginInfo;
    /* Guarded by the completion lock. */
    bool completed;
    /* Published to lock-free readers once every TypeCode completed in the
     * same outermost call is complete. */
    std::atomic<bool> published;
    std::atomic<bool> sampleAccessFilled;
    /* Next type completed in the same outermost call (completion lock). */
    TypeState *nextPending;
    /* The members from which an optional member can be reached (through
     * inline, pointed and sequence members), bit i for member i (members
     * past the 64th always count), found out on first use: optionalReach
     * 0 not yet, 1 being found out (every member counts), 2 known. */
    std::atomic<uint8_t> optionalReach;
    std::atomic<uint64_t> optionalMembers;
};

struct TypeInfo {
    /* The C name, given to the heap for records allocated for pointers. */
    const char *cName;
    const char *typeCodeName;
    Shape shape;
    /* Kind word: TCKind and extensibility flag. */
    uint32_t kindWord;
    uint32_t size;
    uint32_t discriminatorOffset;
    const MemberInfo *members;
    uint32_t memberCount;
    /* Struct member ids when not the positions (null: the positions). */
    const uint32_t *memberIds;
    /* The type can reach the type identifier: initialize passes
     * allocate_pointers FALSE. */
    bool recursive;
    /* Alias of primitive: the primitive; alias of array: the element. */
    const ORXCdrTypeCode *aliasPrimitive;
    /* Alias of alias: the aliased generated type. */
    TypeInfoGetter aliasTarget;
    uint32_t arrayLength;
    TypeState *state;
    ORXXCdrTypePluginInfo_InitializeExFunc initializeEx;
    ORXXCdrTypePluginInfo_FinalizeWithReturnFunc finalizeWithReturn;
    /* TypeFlag bits. */
    uint8_t typeFlags;
    /* Enumerations. */
    const Enumerator *enumerators;
    /* The further settings of the type's annotation block
     * (ORX_GENTYPE_SETTINGS), 0 keeping the defaults. */
    uint8_t typeSettings;
    /* 32-bit unions: the enumeration of the discriminator; null for long. */
    TypeInfoGetter discriminator;
    /* The resource-class words of the type's annotation block
     * (ORX_GENTYPE_RESOURCE_CLASS); null for a type that names no class. */
    const struct ResourceClassWords *resourceClass;
};

/* The further settings of a type's annotation block, 0 unless
 * ORX_GENTYPE_TYPE_SETTINGS gives the type others. */
template <typename T>
struct TypeAnnotationSettings {
    static constexpr uint8_t value = 0;
};

/* The two further settings of an annotation block that the generated
 * types set (the 32-bit one, initially 2, and the one-byte one, initially
 * 0), packed in one byte: 0 keeps both initial values, otherwise bit 7 is
 * set, bits 0-1 hold the 32-bit setting and bit 2 the one-byte one. */
#define ORX_GENTYPE_SETTINGS(KIND, FLAG) (uint8_t)(0x80u | ((uint32_t)(KIND)&3u) | ((FLAG) != 0 ? 4u : 0u))
/* Gives the type T the further settings KIND and FLAG of its annotation
 * block; written at file scope before the type's ORX_GENTYPE_DEFINE_*. */
#define ORX_GENTYPE_TYPE_SETTINGS(T, KIND, FLAG)                                                                       \
    template <>                                                                                                        \
    struct zeph::xcdr::detail::TypeAnnotationSettings<T> {                                                             \
        static constexpr uint8_t value = ORX_GENTYPE_SETTINGS(KIND, FLAG);                                             \
    };

/* The resource-class words of a type's annotation block: the class name,
 * the owner class name (null for a class without owner, which then carries
 * the root-class flag) and the resource-class flag, which every type with
 * words carries. */
struct ResourceClassWords {
    const char *className;
    const char *ownerClassName;
};
template <typename T>
struct TypeResourceClass {
    static constexpr const ResourceClassWords *value = nullptr;
};
/* Gives the type T the resource class CLASS owned by OWNER (a text, or
 * nullptr for the root class); written at file scope before the type's
 * ORX_GENTYPE_DEFINE_*. */
#define ORX_GENTYPE_RESOURCE_CLASS(T, CLASS, OWNER)                                                                    \
    template <>                                                                                                        \
    struct zeph::xcdr::detail::TypeResourceClass<T> {                                                                  \
        static constexpr zeph::xcdr::detail::ResourceClassWords words = {CLASS, OWNER};                                \
        static constexpr const zeph::xcdr::detail::ResourceClassWords *value = &words;                                 \
    };

/* The type of a primitive value held through an optional member's pointer
 * (OPTPRIM): NAME labels its heap block; walked as one value of SIZE bytes
 * and never completed as a TypeCode of its own. */
constexpr TypeInfo primitiveValueType(const char *name, uint32_t size, const ORXCdrTypeCode *primitive) noexcept
{
    return TypeInfo{name,    name,      Shape::AliasOfPrimitive,
                    0u,      size,      0u,
                    nullptr, 0u,        nullptr,
                    false,   primitive, nullptr,
                    0u,      nullptr,   nullptr,
                    nullptr, 0u,        nullptr,
                    0u,      nullptr,   nullptr};
}

/* The engine's entry points, exported from the core for the generated
 * families of the libraries above it (their operations expand to calls of
 * these). */
ORXDllExport ORXCdrTypeCode *completeTypeCode(const TypeInfo &type, const ORXXCdrTypeCodeNode *list) noexcept;
ORXDllExport ORXXCdrSampleAccessInfo *sampleAccessInfo(const TypeInfo &type) noexcept;
ORXDllExport bool initialize(const TypeInfo &type, void *x, const TypeAllocationParams *p) noexcept;
ORXDllExport void finalize(const TypeInfo &type, void *x, const TypeDeallocationParams *p) noexcept;
/* Releases the optional members the sample holds, at every depth; walks
 * only the members from which an optional member can be reached. A union
 * releases those of every branch, selected or not, so that a branch filled
 * before the discriminator changed keeps none of its members. */
ORXDllExport void finalizeOptionalMembers(const TypeInfo &type, void *x, bool deletePointers) noexcept;
ORXDllExport bool copy(const TypeInfo &type, void *dst, const void *src) noexcept;
/* The inline-memory forms: the same rules with every buffer reserved from
 * the area (chained, never relocated) and given back to it. */
ORXDllExport bool initializeInArea(const TypeInfo &type, void *x, VRAKInlineMemory *area,
                                   const TypeAllocationParams *p) noexcept;
ORXDllExport void finalizeInArea(const TypeInfo &type, void *x, const TypeDeallocationParams *p) noexcept;
ORXDllExport bool copyInArea(const TypeInfo &type, void *dst, VRAKInlineMemory *area, const void *src) noexcept;

} // namespace zeph::xcdr::detail

/* ---- Expansion of a member list into a TypeInfo -------------------------- */

#define ORX_XTYPES_UNPAREN(...) __VA_ARGS__
#define ORX_XTYPES_COUNT(KIND, NAME, A, B) +1
#define ORX_XTYPES_BRANCH_COUNT(KIND, NAME, A, B, LABELS) +1

/* kind, name, offset, size, primitive, nested, sequence operations, bound */
#define ORX_XTYPES_MEMBER_PLAIN(NAME, A, B, OFFSET)                                                                    \
    zeph::xcdr::detail::MemberKind::Plain, #NAME, (uint32_t)(OFFSET), (uint32_t)sizeof(A), &ORXXCdr_g_tc_##B, nullptr, \
        nullptr, 0u
#define ORX_XTYPES_MEMBER_DUMMY(NAME, A, B, OFFSET)                                                                    \
    zeph::xcdr::detail::MemberKind::Dummy, #NAME, (uint32_t)(OFFSET), 4u, &ORXXCdr_g_tc_long, nullptr, nullptr, 0u
#define ORX_XTYPES_MEMBER_INLINE(NAME, A, B, OFFSET)                                                                   \
    zeph::xcdr::detail::MemberKind::Inline, #NAME, (uint32_t)(OFFSET), (uint32_t)sizeof(A), nullptr, &A##_typeInfo,    \
        nullptr, 0u
#define ORX_XTYPES_MEMBER_EXTERNAL(NAME, A, B, OFFSET)                                                                 \
    zeph::xcdr::detail::MemberKind::External, #NAME, (uint32_t)(OFFSET), (uint32_t)sizeof(void *), nullptr,            \
        &A##_typeInfo, nullptr, 0u
#define ORX_XTYPES_MEMBER_STRING(NAME, A, B, OFFSET)                                                                   \
    zeph::xcdr::detail::MemberKind::String, #NAME, (uint32_t)(OFFSET), (uint32_t)sizeof(char *), nullptr, nullptr,     \
        nullptr, (uint32_t)(A)
#define ORX_XTYPES_MEMBER_WSTRING(NAME, A, B, OFFSET)                                                                  \
    zeph::xcdr::detail::MemberKind::WideString, #NAME, (uint32_t)(OFFSET), (uint32_t)sizeof(void *), nullptr, nullptr, \
        nullptr, (uint32_t)(A)
#define ORX_XTYPES_MEMBER_USTRING(NAME, A, B, OFFSET)                                                                  \
    zeph::xcdr::detail::MemberKind::UnboundedString, #NAME, (uint32_t)(OFFSET), (uint32_t)sizeof(char *), nullptr,     \
        nullptr, nullptr, ORX_XCDR_UNBOUNDED_SIZE_DEFAULT
#define ORX_XTYPES_MEMBER_OPTSTRING(NAME, A, B, OFFSET)                                                                \
    zeph::xcdr::detail::MemberKind::OptionalString, #NAME, (uint32_t)(OFFSET), (uint32_t)sizeof(char *), nullptr,      \
        nullptr, nullptr, ORX_XCDR_UNBOUNDED_SIZE_DEFAULT
/* An optional string of bound A: the optional kind with that bound. */
#define ORX_XTYPES_MEMBER_OPTBSTRING(NAME, A, B, OFFSET)                                                               \
    zeph::xcdr::detail::MemberKind::OptionalString, #NAME, (uint32_t)(OFFSET), (uint32_t)sizeof(char *), nullptr,      \
        nullptr, nullptr, (uint32_t)(A)
#define ORX_XTYPES_MEMBER_OPTIONAL(NAME, A, B, OFFSET)                                                                 \
    zeph::xcdr::detail::MemberKind::Optional, #NAME, (uint32_t)(OFFSET), (uint32_t)sizeof(void *), nullptr,            \
        &A##_typeInfo, nullptr, 0u
/* An optional primitive of the C type A, whose TypeCode suffix is
 * ORX_GENTYPE_PRIMITIVE_##A (zephc/Dds.h names the DDS ones). */
#define ORX_GENTYPE_PRIMITIVE_TC(SUFFIX) ORX_GENTYPE_PRIMITIVE_TC_(SUFFIX)
#define ORX_GENTYPE_PRIMITIVE_TC_(SUFFIX) ORXXCdr_g_tc_##SUFFIX
#define ORX_XTYPES_MEMBER_OPTPRIM(NAME, A, B, OFFSET)                                                                  \
    zeph::xcdr::detail::MemberKind::OptionalPrimitive, #NAME, (uint32_t)(OFFSET), (uint32_t)sizeof(void *),            \
        &ORX_GENTYPE_PRIMITIVE_TC(ORX_GENTYPE_PRIMITIVE_##A),                                                          \
        []() noexcept -> const zeph::xcdr::detail::TypeInfo & {                                                        \
            static constexpr zeph::xcdr::detail::TypeInfo value = zeph::xcdr::detail::primitiveValueType(              \
                #A, (uint32_t)sizeof(A), &ORX_GENTYPE_PRIMITIVE_TC(ORX_GENTYPE_PRIMITIVE_##A));                        \
            return value;                                                                                              \
        },                                                                                                             \
        nullptr, 0u
#define ORX_XTYPES_MEMBER_OPTALIAS(NAME, A, B, OFFSET)                                                                 \
    zeph::xcdr::detail::MemberKind::OptionalAlias, #NAME, (uint32_t)(OFFSET), (uint32_t)sizeof(void *), nullptr,       \
        &A##_typeInfo, nullptr, 0u
#define ORX_XTYPES_MEMBER_SEQ(NAME, A, B, OFFSET)                                                                      \
    zeph::xcdr::detail::MemberKind::Sequence, #NAME, (uint32_t)(OFFSET), (uint32_t)sizeof(A), nullptr, &B##_typeInfo,  \
        &A##_sequenceOps, 0u
#define ORX_XTYPES_MEMBER_OPTSEQ(NAME, A, B, OFFSET)                                                                   \
    zeph::xcdr::detail::MemberKind::OptionalSequence, #NAME, (uint32_t)(OFFSET), (uint32_t)sizeof(void *), nullptr,    \
        &B##_typeInfo, &A##_sequenceOps, 0u
#define ORX_XTYPES_MEMBER_PRIMSEQ(NAME, A, B, OFFSET)                                                                  \
    zeph::xcdr::detail::MemberKind::PrimitiveSequence, #NAME, (uint32_t)(OFFSET), (uint32_t)sizeof(A),                 \
        &ORXXCdr_g_tc_##B, nullptr, &A##_sequenceOps, 0u

#define ORX_XTYPES_MEMBER_ENUM(NAME, A, B, OFFSET)                                                                     \
    zeph::xcdr::detail::MemberKind::Enum, #NAME, (uint32_t)(OFFSET), 4u, nullptr, &A##_typeInfo, nullptr, 0u
#define ORX_XTYPES_MEMBER_ARRAY(NAME, A, B, OFFSET)                                                                    \
    zeph::xcdr::detail::MemberKind::Array, #NAME, (uint32_t)(OFFSET), (uint32_t)sizeof(((Record *)nullptr)->NAME),     \
        &ORXXCdr_g_tc_##B, nullptr, nullptr, (uint32_t)(ORX_GENTYPE_ARRAY_LENGTH A)
#define ORX_GENTYPE_ARRAY_ELEMENT_INFO(TYPE, LENGTH) &TYPE##_typeInfo
#define ORX_XTYPES_MEMBER_RECARRAY(NAME, A, B, OFFSET)                                                                 \
    zeph::xcdr::detail::MemberKind::RecordArray, #NAME, (uint32_t)(OFFSET),                                            \
        (uint32_t)sizeof(((Record *)nullptr)->NAME), nullptr, ORX_GENTYPE_ARRAY_ELEMENT_INFO A, nullptr,               \
        (uint32_t)(ORX_GENTYPE_ARRAY_LENGTH A)
#define ORX_XTYPES_MEMBER_POINTER(NAME, A, B, OFFSET)                                                                  \
    zeph::xcdr::detail::MemberKind::Pointer, #NAME, (uint32_t)(OFFSET), (uint32_t)sizeof(void *), nullptr,             \
        &A##_typeInfo, nullptr, 0u
#define ORX_XTYPES_MEMBER_STRSEQ(NAME, A, B, OFFSET)                                                                   \
    zeph::xcdr::detail::MemberKind::StringSequence, #NAME, (uint32_t)(OFFSET), (uint32_t)sizeof(A), nullptr, nullptr,  \
        &A##_sequenceOps, ORX_XCDR_UNBOUNDED_SIZE_DEFAULT

#define ORX_XTYPES_MEMBER_BSTRSEQ(NAME, A, B, OFFSET)                                                                  \
    zeph::xcdr::detail::MemberKind::BoundedStringSequence, #NAME, (uint32_t)(OFFSET), (uint32_t)sizeof(A), nullptr,    \
        nullptr, &A##_sequenceOps, (uint32_t)(B)

#define ORX_XTYPES_STRUCT_MEMBER(KIND, NAME, A, B)                                                                     \
    {ORX_XTYPES_MEMBER_##KIND(NAME, A, B, offsetof(Record, NAME)), nullptr, 0u, 0u, 0u, nullptr, 0u},
#define ORX_XTYPES_BRANCH_LABELS(KIND, NAME, A, B, LABELS)                                                             \
    static constexpr int32_t NAME##_labels[] = {ORX_XTYPES_UNPAREN LABELS};
#define ORX_XTYPES_UNION_BRANCH(KIND, NAME, A, B, LABELS)                                                              \
    {ORX_XTYPES_MEMBER_##KIND(NAME, A, B, offsetof(Record, _u.NAME)),                                                  \
     NAME##_labels,                                                                                                    \
     (uint32_t)(sizeof(NAME##_labels) / sizeof(int32_t)),                                                              \
     0u,                                                                                                               \
     0u,                                                                                                               \
     nullptr,                                                                                                          \
     0u},

/* The fifth column of the prefixed families: flags, sequence bound, unit,
 * further settings. 0, KEY, NOSER, BOUND(N); UNIT("B/s") a unit text;
 * ANNOT(UNIT, SETTINGS) a unit (or nullptr) with the further settings of
 * the member's block (ORX_GENTYPE_SETTINGS); CLASSIFIED(N) the settings N
 * and 1 without a unit. Every other annotation of a
 * member follows from its kind: primitives default 0 with the full range
 * of their kind, strings the empty string, enumerations their first
 * enumerator. */
#define ORX_GENTYPE_OPTION_0 0u, 0u, nullptr, 0u
#define ORX_GENTYPE_OPTION_KEY (uint8_t) zeph::xcdr::detail::MEMBER_KEY, 0u, nullptr, 0u
#define ORX_GENTYPE_OPTION_NOSER (uint8_t) zeph::xcdr::detail::MEMBER_NOT_SERIALIZED, 0u, nullptr, 0u
#define ORX_GENTYPE_OPTION_BOUND(N) 0u, (uint32_t)(N), nullptr, 0u
#define ORX_GENTYPE_OPTION_UNIT(U) 0u, 0u, U, 0u
#define ORX_GENTYPE_OPTION_ANNOT(U, S) 0u, 0u, U, (uint8_t)(S)
/* CLASSIFIED(N): no unit, the 32-bit setting N with its flag set. */
#define ORX_GENTYPE_OPTION_CLASSIFIED(N) ORX_GENTYPE_OPTION_ANNOT(nullptr, ORX_GENTYPE_SETTINGS(N, 1))
#define ORX_GENTYPE_STRUCT_MEMBER(KIND, NAME, A, B, X)                                                                 \
    {ORX_XTYPES_MEMBER_##KIND(NAME, A, B, offsetof(Record, NAME)), nullptr, 0u, ORX_GENTYPE_OPTION_##X},
#define ORX_GENTYPE_COUNT(KIND, NAME, A, B, X) +1
#define ORX_GENTYPE_BRANCH_COUNT(KIND, NAME, A, B, X, LABELS) +1
#define ORX_GENTYPE_BRANCH_LABELS(KIND, NAME, A, B, X, LABELS)                                                         \
    static constexpr int32_t NAME##_labels[] = {ORX_XTYPES_UNPAREN LABELS};
#define ORX_GENTYPE_UNION_BRANCH(KIND, NAME, A, B, X, LABELS)                                                          \
    {ORX_XTYPES_MEMBER_##KIND(NAME, A, B, offsetof(Record, _u.NAME)), NAME##_labels,                                   \
     (uint32_t)(sizeof(NAME##_labels) / sizeof(int32_t)), ORX_GENTYPE_OPTION_##X},
#define ORX_GENTYPE_ENUMERATOR_INFO(CNAME, NAME, VALUE) {#NAME, (int32_t)(VALUE)},
#define ORX_GENTYPE_ENUMERATOR_COUNT(CNAME, NAME, VALUE) +1

/* The static records of T with room for COUNT members. */
#define ORX_XTYPES_STATE(T, COUNT)                                                                                     \
    static ORXCdrTypeCodeMember T##_tcMembers[(COUNT) + 1];                                                            \
    static ORXCdrTypeCode T##_tcUnnamed[(COUNT) + 1];                                                                  \
    static ORXXCdrMemberAccessInfo T##_memberAccess[(COUNT) + 2];                                                      \
    static zeph::xcdr::detail::TypeState T##_state = {                                                                 \
        {}, T##_tcMembers, T##_tcUnnamed, {}, T##_memberAccess, {}, false, {false}, {false}, nullptr, {0}, {0}};

/* The heap operation family of T (declared by ORX_XTYPES_DECLARE_*); P is
 * the allocate_pointers value of initialize. The forms that take booleans
 * copy the family's default records (ALLOC, DEALLOC: expressions read at
 * every call) and overwrite the flags their arguments fix. */
#define ORX_GENTYPE_HEAP_OPERATIONS(T, P, ALLOC, DEALLOC)                                                              \
    static int32_t T##_pluginInitializeEx(void *x, int32_t a, int32_t m) noexcept                                      \
    {                                                                                                                  \
        return T##_initialize_ex((T *)x, a, m);                                                                        \
    }                                                                                                                  \
    static int32_t T##_pluginFinalize(void *x) noexcept { return T##_finalize_w_return((T *)x); }                      \
    ORXCdrTypeCode *T##_get_typecode(void) noexcept                                                                    \
    {                                                                                                                  \
        return zeph::xcdr::detail::completeTypeCode(T##_typeInfo(), nullptr);                                          \
    }                                                                                                                  \
    ORXXCdrSampleAccessInfo *T##_get_sample_access_info(void) noexcept                                                 \
    {                                                                                                                  \
        return zeph::xcdr::detail::sampleAccessInfo(T##_typeInfo());                                                   \
    }                                                                                                                  \
    ORXXCdrTypePluginInfo *T##_get_type_plugin_info(void) noexcept                                                     \
    {                                                                                                                  \
        T##_get_typecode();                                                                                            \
        return &T##_state.pluginInfo;                                                                                  \
    }                                                                                                                  \
    int32_t T##_initialize_w_params(T *x, const TypeAllocationParams *p) noexcept                                      \
    {                                                                                                                  \
        return zeph::xcdr::detail::initialize(T##_typeInfo(), x, p) ? 1 : 0;                                           \
    }                                                                                                                  \
    int32_t T##_initialize_ex(T *x, int32_t a, int32_t m) noexcept                                                     \
    {                                                                                                                  \
        TypeAllocationParams p = ALLOC;                                                                                \
        p.allocate_pointers = (uint8_t)(a != 0);                                                                       \
        p.allocate_memory = (uint8_t)(m != 0);                                                                         \
        return T##_initialize_w_params(x, &p);                                                                         \
    }                                                                                                                  \
    int32_t T##_initialize(T *x) noexcept { return T##_initialize_ex(x, (P), 1); }                                     \
    void T##_finalize_w_params(T *x, const TypeDeallocationParams *p) noexcept                                         \
    {                                                                                                                  \
        zeph::xcdr::detail::finalize(T##_typeInfo(), x, p);                                                            \
    }                                                                                                                  \
    void T##_finalize_ex(T *x, int32_t d) noexcept                                                                     \
    {                                                                                                                  \
        TypeDeallocationParams p = DEALLOC;                                                                            \
        p.delete_pointers = (uint8_t)(d != 0);                                                                         \
        T##_finalize_w_params(x, &p);                                                                                  \
    }                                                                                                                  \
    void T##_finalize(T *x) noexcept { T##_finalize_ex(x, 1); }                                                        \
    int32_t T##_finalize_w_return(T *x) noexcept                                                                       \
    {                                                                                                                  \
        T##_finalize_ex(x, 1);                                                                                         \
        return 1;                                                                                                      \
    }                                                                                                                  \
    void T##_finalize_optional_members(T *x, int32_t d) noexcept                                                       \
    {                                                                                                                  \
        zeph::xcdr::detail::finalizeOptionalMembers(T##_typeInfo(), x, d != 0);                                        \
    }                                                                                                                  \
    int32_t T##_copy(T *dst, const T *src) noexcept                                                                    \
    {                                                                                                                  \
        return zeph::xcdr::detail::copy(T##_typeInfo(), dst, src) ? 1 : 0;                                             \
    }

/* The XTypes model's defaults: optional members left absent by the boolean
 * forms, and released by finalize. */
#define ORX_XTYPES_ALLOCATION_DEFAULT (TypeAllocationParams{0, 0, 0})
#define ORX_XTYPES_DEALLOCATION_DEFAULT (TypeDeallocationParams{0, 1})
#define ORX_XTYPES_OPERATIONS(T, P)                                                                                    \
    ORX_GENTYPE_HEAP_OPERATIONS(T, P, ORX_XTYPES_ALLOCATION_DEFAULT, ORX_XTYPES_DEALLOCATION_DEFAULT)

/* The inline-memory forms of T (declared by ORX_GENTYPE_DECLARE_AREA_FORMS);
 * null area: FALSE, or nothing for the finalize forms (which take no area:
 * each buffer knows its own). */
#define ORX_GENTYPE_AREA_OPERATIONS(T, ALLOC, DEALLOC)                                                                 \
    int32_t T##_initialize_w_params_w_memory_manager(T *x, VRAKInlineMemory *area,                                     \
                                                     const TypeAllocationParams *p) noexcept                           \
    {                                                                                                                  \
        return zeph::xcdr::detail::initializeInArea(T##_typeInfo(), x, area, p) ? 1 : 0;                               \
    }                                                                                                                  \
    int32_t T##_initialize_ex_w_memory_manager(T *x, VRAKInlineMemory *area, int32_t a, int32_t m) noexcept            \
    {                                                                                                                  \
        TypeAllocationParams p = ALLOC;                                                                                \
        p.allocate_pointers = (uint8_t)(a != 0);                                                                       \
        p.allocate_memory = (uint8_t)(m != 0);                                                                         \
        return T##_initialize_w_params_w_memory_manager(x, area, &p);                                                  \
    }                                                                                                                  \
    int32_t T##_initialize_w_memory_manager(T *x, VRAKInlineMemory *area) noexcept                                     \
    {                                                                                                                  \
        return T##_initialize_ex_w_memory_manager(x, area, 1, 1);                                                      \
    }                                                                                                                  \
    void T##_finalize_w_params_w_memory_manager(T *x, const TypeDeallocationParams *p) noexcept                        \
    {                                                                                                                  \
        zeph::xcdr::detail::finalizeInArea(T##_typeInfo(), x, p);                                                      \
    }                                                                                                                  \
    void T##_finalize_ex_w_memory_manager(T *x, int32_t d) noexcept                                                    \
    {                                                                                                                  \
        TypeDeallocationParams p = DEALLOC;                                                                            \
        p.delete_pointers = (uint8_t)(d != 0);                                                                         \
        T##_finalize_w_params_w_memory_manager(x, &p);                                                                 \
    }                                                                                                                  \
    void T##_finalize_w_memory_manager(T *x) noexcept { T##_finalize_ex_w_memory_manager(x, 1); }                      \
    int32_t T##_copy_w_memory_manager(T *dst, VRAKInlineMemory *area, const T *src) noexcept                           \
    {                                                                                                                  \
        return zeph::xcdr::detail::copyInArea(T##_typeInfo(), dst, area, src) ? 1 : 0;                                 \
    }

/* The whole family of a prefixed type T: the family's defaults are
 * ORX_GENTYPE_ALLOCATION_DEFAULT_<PREFIX> and ..._DEALLOCATION_DEFAULT_<PREFIX>,
 * defined by the library that owns the prefix. */
#define ORX_GENTYPE_OPERATIONS(PREFIX, T)                                                                              \
    ORX_GENTYPE_HEAP_OPERATIONS(T, 1, ORX_GENTYPE_ALLOCATION_DEFAULT_##PREFIX,                                         \
                                ORX_GENTYPE_DEALLOCATION_DEFAULT_##PREFIX)                                             \
    ORX_GENTYPE_AREA_OPERATIONS(T, ORX_GENTYPE_ALLOCATION_DEFAULT_##PREFIX, ORX_GENTYPE_DEALLOCATION_DEFAULT_##PREFIX)

#define ORX_XTYPES_TYPE_INFO(T, TCNAME, SHAPE, KIND_WORD, MEMBERS, COUNT, IDS, RECURSIVE, PRIM, TARGET, ARRAY_LENGTH)  \
    ORX_GENTYPE_TYPE_INFO(T, TCNAME, SHAPE, KIND_WORD, MEMBERS, COUNT, IDS, RECURSIVE, PRIM, TARGET, ARRAY_LENGTH, 0u, \
                          nullptr, nullptr)
#define ORX_GENTYPE_TYPE_INFO(T, TCNAME, SHAPE, KIND_WORD, MEMBERS, COUNT, IDS, RECURSIVE, PRIM, TARGET, ARRAY_LENGTH, \
                              TYPE_FLAGS, ENUMERATORS, DISCRIMINATOR)                                                  \
    static int32_t T##_pluginInitializeEx(void *, int32_t, int32_t) noexcept;                                          \
    static int32_t T##_pluginFinalize(void *) noexcept;                                                                \
    const zeph::xcdr::detail::TypeInfo &T##_typeInfo()                                                                 \
    {                                                                                                                  \
        static const zeph::xcdr::detail::TypeInfo info = {#T,                                                          \
                                                          TCNAME,                                                      \
                                                          zeph::xcdr::detail::Shape::SHAPE,                            \
                                                          KIND_WORD,                                                   \
                                                          (uint32_t)sizeof(T),                                         \
                                                          0u,                                                          \
                                                          MEMBERS,                                                     \
                                                          COUNT,                                                       \
                                                          IDS,                                                         \
                                                          RECURSIVE,                                                   \
                                                          PRIM,                                                        \
                                                          TARGET,                                                      \
                                                          ARRAY_LENGTH,                                                \
                                                          &T##_state,                                                  \
                                                          &T##_pluginInitializeEx,                                     \
                                                          &T##_pluginFinalize,                                         \
                                                          (uint8_t)(TYPE_FLAGS),                                       \
                                                          ENUMERATORS,                                                 \
                                                          zeph::xcdr::detail::TypeAnnotationSettings<T>::value,        \
                                                          DISCRIMINATOR,                                               \
                                                          zeph::xcdr::detail::TypeResourceClass<T>::value};            \
        return info;                                                                                                   \
    }

/* A struct with member list T##_MEMBERS; FLAG the extensibility bits of the
 * kind word. Member ids are the positions; ORX_XTYPES_DEFINE_STRUCT_WITH_IDS
 * gives them explicitly, one per member in order: (0x1001, 0x1002). */
#define ORX_XTYPES_DEFINE_STRUCT_IMPL(T, TCNAME, FLAG, RECURSIVE, IDS)                                                 \
    ORX_XTYPES_STATE(T, 0 T##_MEMBERS(ORX_XTYPES_COUNT))                                                               \
    struct T##_Layout {                                                                                                \
        using Record = T;                                                                                              \
        static const zeph::xcdr::detail::MemberInfo members[];                                                         \
    };                                                                                                                 \
    const zeph::xcdr::detail::MemberInfo T##_Layout::members[] = {T##_MEMBERS(ORX_XTYPES_STRUCT_MEMBER)};              \
    ORX_XTYPES_TYPE_INFO(T, TCNAME, Struct, ORX_CDR_TK_STRUCT | (FLAG), T##_Layout::members,                           \
                         0 T##_MEMBERS(ORX_XTYPES_COUNT), IDS, RECURSIVE, nullptr, nullptr, 0u)                        \
    ORX_XTYPES_OPERATIONS(T, (RECURSIVE) ? 0 : 1)
#define ORX_XTYPES_DEFINE_STRUCT(T, TCNAME, FLAG, RECURSIVE)                                                           \
    ORX_XTYPES_DEFINE_STRUCT_IMPL(T, TCNAME, FLAG, RECURSIVE, nullptr)
#define ORX_XTYPES_DEFINE_STRUCT_WITH_IDS(T, TCNAME, FLAG, RECURSIVE, IDS)                                             \
    static constexpr uint32_t T##_memberIds[] = {ORX_XTYPES_UNPAREN IDS};                                              \
    static_assert(sizeof(T##_memberIds) / sizeof(uint32_t) == 0 T##_MEMBERS(ORX_XTYPES_COUNT), "one id per member");   \
    ORX_XTYPES_DEFINE_STRUCT_IMPL(T, TCNAME, FLAG, RECURSIVE, T##_memberIds)

/* A union with branch list T##_BRANCHES and an octet discriminator. */
#define ORX_XTYPES_DEFINE_UNION(T, TCNAME, FLAG, RECURSIVE)                                                            \
    ORX_XTYPES_STATE(T, 0 T##_BRANCHES(ORX_XTYPES_BRANCH_COUNT))                                                       \
    struct T##_Layout {                                                                                                \
        using Record = T;                                                                                              \
        T##_BRANCHES(ORX_XTYPES_BRANCH_LABELS) static const zeph::xcdr::detail::MemberInfo members[];                  \
    };                                                                                                                 \
    const zeph::xcdr::detail::MemberInfo T##_Layout::members[] = {T##_BRANCHES(ORX_XTYPES_UNION_BRANCH)};              \
    ORX_XTYPES_TYPE_INFO(T, TCNAME, Union, ORX_CDR_TK_UNION | (FLAG), T##_Layout::members,                             \
                         0 T##_BRANCHES(ORX_XTYPES_BRANCH_COUNT), nullptr, RECURSIVE, nullptr, nullptr, 0u)            \
    ORX_XTYPES_OPERATIONS(T, (RECURSIVE) ? 0 : 1)                                                                      \
    uint8_t T##_getDefaultDiscriminator(void) noexcept { return 0; }

/* An alias of a primitive (PRIM: ORXXCdr_g_tc_<PRIM>). */
#define ORX_XTYPES_DEFINE_ALIAS_OF_PRIMITIVE(T, TCNAME, PRIM)                                                          \
    ORX_XTYPES_STATE(T, 0)                                                                                             \
    ORX_XTYPES_TYPE_INFO(T, TCNAME, AliasOfPrimitive, ORX_CDR_TK_ALIAS, nullptr, 0u, nullptr, false,                   \
                         &ORXXCdr_g_tc_##PRIM, nullptr, 0u)                                                            \
    ORX_XTYPES_OPERATIONS(T, 1)
/* An alias of the generated alias TARGET. */
#define ORX_XTYPES_DEFINE_ALIAS_OF_ALIAS(T, TCNAME, TARGET)                                                            \
    ORX_XTYPES_STATE(T, 0)                                                                                             \
    ORX_XTYPES_TYPE_INFO(T, TCNAME, AliasOfAlias, ORX_CDR_TK_ALIAS, nullptr, 0u, nullptr, false, nullptr,              \
                         &TARGET##_typeInfo, 0u)                                                                       \
    ORX_XTYPES_OPERATIONS(T, 1)
/* An alias of an unnamed array of LENGTH elements of PRIM. */
#define ORX_XTYPES_DEFINE_ALIAS_OF_ARRAY(T, TCNAME, PRIM, LENGTH)                                                      \
    ORX_XTYPES_STATE(T, 0)                                                                                             \
    ORX_XTYPES_TYPE_INFO(T, TCNAME, AliasOfArray, ORX_CDR_TK_ALIAS, nullptr, 0u, nullptr, false, &ORXXCdr_g_tc_##PRIM, \
                         nullptr, LENGTH)                                                                              \
    ORX_XTYPES_OPERATIONS(T, 1)

/* ---- The prefixed families --------------------------------------------- */

/* A struct PREFIX##NAME with the five-column member list
 * PREFIX##NAME##_MEMBERS; FLAG the extensibility bits; member ids are the
 * hashed member names (autoid hash), or with ..._NUMBERED the positions
 * 0, 1, 2. */
#define ORX_GENTYPE_DEFINE_STRUCT_OF(PREFIX, T, TCNAME, FLAG, TYPE_FLAGS)                                              \
    const zeph::xcdr::detail::TypeInfo &T##_typeInfo();                                                                \
    ORX_XTYPES_STATE(T, 0 T##_MEMBERS(ORX_GENTYPE_COUNT))                                                              \
    struct T##_Layout {                                                                                                \
        using Record = T;                                                                                              \
        static const zeph::xcdr::detail::MemberInfo members[];                                                         \
    };                                                                                                                 \
    const zeph::xcdr::detail::MemberInfo T##_Layout::members[] = {T##_MEMBERS(ORX_GENTYPE_STRUCT_MEMBER)};             \
    ORX_GENTYPE_TYPE_INFO(T, TCNAME, Struct, ORX_CDR_TK_STRUCT | (FLAG), T##_Layout::members,                          \
                          0 T##_MEMBERS(ORX_GENTYPE_COUNT), nullptr, false, nullptr, nullptr, 0u, TYPE_FLAGS, nullptr, \
                          nullptr)                                                                                     \
    ORX_GENTYPE_OPERATIONS(PREFIX, T)
#define ORX_GENTYPE_DEFINE_STRUCT(PREFIX, NAME, TCNAME, FLAG)                                                          \
    ORX_GENTYPE_DEFINE_STRUCT_OF(PREFIX, PREFIX##NAME, TCNAME, FLAG, zeph::xcdr::detail::TYPE_HASHED_IDS)
/* The same for a topic type, whose TypeCode is not nested. */
#define ORX_GENTYPE_DEFINE_TOPIC_STRUCT(PREFIX, NAME, TCNAME, FLAG)                                                    \
    ORX_GENTYPE_DEFINE_STRUCT_OF(PREFIX, PREFIX##NAME, TCNAME, FLAG,                                                   \
                                 zeph::xcdr::detail::TYPE_HASHED_IDS | zeph::xcdr::detail::TYPE_TOP_LEVEL)
#define ORX_GENTYPE_DEFINE_STRUCT_NUMBERED(PREFIX, NAME, TCNAME, FLAG)                                                 \
    ORX_GENTYPE_DEFINE_STRUCT_OF(PREFIX, PREFIX##NAME, TCNAME, FLAG, 0u)
/* A struct with positional ids and further TypeFlag bits (TYPE_TOP_LEVEL,
 * TYPE_AUTOID_FLAG, or TYPE_HASHED_IDS for hashed ids). */
#define ORX_GENTYPE_DEFINE_STRUCT_WITH_FLAGS(PREFIX, NAME, TCNAME, FLAG, TYPE_FLAGS)                                   \
    ORX_GENTYPE_DEFINE_STRUCT_OF(PREFIX, PREFIX##NAME, TCNAME, FLAG, TYPE_FLAGS)

/* A union PREFIX##NAME (32-bit discriminator, branches side by side) with
 * the branch list PREFIX##NAME##_BRANCHES, B(KIND, field, A, B, X, (labels));
 * DISCRIMINATOR the getter of the discriminator's enumeration, or nullptr
 * for long. */
#define ORX_GENTYPE_DEFINE_UNION_OF(PREFIX, T, TCNAME, FLAG, DISCRIMINATOR)                                            \
    ORX_GENTYPE_DEFINE_UNION_WITH_FLAGS(PREFIX, T, TCNAME, FLAG, DISCRIMINATOR, 0u)
/* The same with further TypeFlag bits (TYPE_TOP_LEVEL). */
#define ORX_GENTYPE_DEFINE_UNION_WITH_FLAGS(PREFIX, T, TCNAME, FLAG, DISCRIMINATOR, TYPE_FLAGS)                        \
    const zeph::xcdr::detail::TypeInfo &T##_typeInfo();                                                                \
    ORX_XTYPES_STATE(T, 0 T##_BRANCHES(ORX_GENTYPE_BRANCH_COUNT))                                                      \
    struct T##_Layout {                                                                                                \
        using Record = T;                                                                                              \
        T##_BRANCHES(ORX_GENTYPE_BRANCH_LABELS) static const zeph::xcdr::detail::MemberInfo members[];                 \
    };                                                                                                                 \
    const zeph::xcdr::detail::MemberInfo T##_Layout::members[] = {T##_BRANCHES(ORX_GENTYPE_UNION_BRANCH)};             \
    ORX_GENTYPE_TYPE_INFO(T, TCNAME, Union, ORX_CDR_TK_UNION | (FLAG), T##_Layout::members,                            \
                          0 T##_BRANCHES(ORX_GENTYPE_BRANCH_COUNT), nullptr, false, nullptr, nullptr, 0u,              \
                          zeph::xcdr::detail::TYPE_WIDE_UNION | (TYPE_FLAGS), nullptr, DISCRIMINATOR)                  \
    ORX_GENTYPE_OPERATIONS(PREFIX, T)                                                                                  \
    int32_t T##_getDefaultDiscriminator(void) noexcept { return 0; }
#define ORX_GENTYPE_DEFINE_UNION(PREFIX, NAME, TCNAME, FLAG)                                                           \
    ORX_GENTYPE_DEFINE_UNION_OF(PREFIX, PREFIX##NAME, TCNAME, FLAG, nullptr)
/* The same with the generated enumeration ENUM (held as its 32-bit value)
 * as the discriminator's TypeCode. */
#define ORX_GENTYPE_DEFINE_UNION_SWITCH(PREFIX, NAME, TCNAME, FLAG, ENUM)                                              \
    ORX_GENTYPE_DEFINE_UNION_OF(PREFIX, PREFIX##NAME, TCNAME, FLAG, &ENUM##_typeInfo)

/* An enumeration PREFIX##NAME with the enumerators PREFIX##NAME##_ENUMERATORS. */
#define ORX_GENTYPE_DEFINE_ENUM_OF(PREFIX, T, TCNAME)                                                                  \
    const zeph::xcdr::detail::TypeInfo &T##_typeInfo();                                                                \
    ORX_XTYPES_STATE(T, 0 T##_ENUMERATORS(ORX_GENTYPE_ENUMERATOR_COUNT))                                               \
    static const zeph::xcdr::detail::Enumerator T##_enumerators[] = {T##_ENUMERATORS(ORX_GENTYPE_ENUMERATOR_INFO)};    \
    ORX_GENTYPE_TYPE_INFO(T, TCNAME, Enum, ORX_CDR_TK_ENUM, nullptr, 0 T##_ENUMERATORS(ORX_GENTYPE_ENUMERATOR_COUNT),  \
                          nullptr, false, nullptr, nullptr, 0u, 0u, T##_enumerators, nullptr)                          \
    ORX_GENTYPE_OPERATIONS(PREFIX, T)
#define ORX_GENTYPE_DEFINE_ENUM(PREFIX, NAME, TCNAME) ORX_GENTYPE_DEFINE_ENUM_OF(PREFIX, PREFIX##NAME, TCNAME)

/* An alias PREFIX##NAME of one member kind (ORX_GENTYPE_ALIAS_RECORD):
 * KIND, A, B, X as in a member list. */
#define ORX_GENTYPE_DEFINE_ALIAS_OF(PREFIX, T, TCNAME, KIND, A, B, X)                                                  \
    const zeph::xcdr::detail::TypeInfo &T##_typeInfo();                                                                \
    ORX_XTYPES_STATE(T, 1)                                                                                             \
    struct T##_Layout {                                                                                                \
        struct Record {                                                                                                \
            T value;                                                                                                   \
        };                                                                                                             \
        static const zeph::xcdr::detail::MemberInfo members[];                                                         \
    };                                                                                                                 \
    const zeph::xcdr::detail::MemberInfo T##_Layout::members[] = {ORX_GENTYPE_STRUCT_MEMBER(KIND, value, A, B, X)};    \
    ORX_GENTYPE_TYPE_INFO(T, TCNAME, MemberAlias, ORX_CDR_TK_ALIAS, T##_Layout::members, 1u, nullptr, false, nullptr,  \
                          nullptr, 0u, 0u, nullptr, nullptr)                                                           \
    ORX_GENTYPE_OPERATIONS(PREFIX, T)
#define ORX_GENTYPE_DEFINE_ALIAS(PREFIX, NAME, TCNAME, KIND, A, B, X)                                                  \
    ORX_GENTYPE_DEFINE_ALIAS_OF(PREFIX, PREFIX##NAME, TCNAME, KIND, A, B, X)

/* get_typecode_with_node of a recursive type. */
#define ORX_XTYPES_DEFINE_WITH_NODE(T)                                                                                 \
    ORXCdrTypeCode *T##_get_typecode_with_node(const ORXXCdrTypeCodeNode *list) noexcept                               \
    {                                                                                                                  \
        return zeph::xcdr::detail::completeTypeCode(T##_typeInfo(), list);                                             \
    }

/* The type-erased operations of a sequence SEQ used as a member, defined
 * once in the .cpp that defines SEQ (declared for every file by
 * ORX_XTYPES_DECLARE_SEQUENCE_OPS in GeneratedTypes_impl.h). */
#define ORX_XTYPES_DECLARE_SEQUENCE_OPS(SEQ) extern const zeph::xcdr::detail::SequenceOps SEQ##_sequenceOps;
#define ORX_XTYPES_SEQUENCE_OPS_WITH(SEQ, AREA)                                                                        \
    const zeph::xcdr::detail::SequenceOps SEQ##_sequenceOps = {                                                        \
        "struct " #SEQ,                                                                                                \
        (uint32_t)sizeof(SEQ),                                                                                         \
        [](void *s) noexcept -> uint8_t { return SEQ##_initialize((SEQ *)s); },                                        \
        [](void *s, int32_t n) noexcept -> uint8_t { return SEQ##_set_maximum((SEQ *)s, n); },                         \
        [](void *s) noexcept -> int32_t { return SEQ##_get_length((SEQ *)s); },                                        \
        [](void *s, int32_t n) noexcept -> uint8_t { return SEQ##_set_length((SEQ *)s, n); },                          \
        [](void *s, int32_t n) noexcept -> uint8_t { return SEQ##_set_absolute_maximum((SEQ *)s, n); },                \
        [](void *s, const TypeAllocationParams *p) noexcept -> uint8_t {                                               \
            return SEQ##_set_element_allocation_params((SEQ *)s, p);                                                   \
        },                                                                                                             \
        [](void *s, const TypeDeallocationParams *p) noexcept -> uint8_t {                                             \
            return SEQ##_set_element_deallocation_params((SEQ *)s, p);                                                 \
        },                                                                                                             \
        [](void *s, uint8_t a) noexcept -> uint8_t { return SEQ##_set_element_pointers_allocation((SEQ *)s, a); },     \
        [](void *s, int32_t i) noexcept -> void * { return (void *)SEQ##_get_reference((SEQ *)s, i); },                \
        [](void *d, const void *s) noexcept -> uint8_t {                                                               \
            return SEQ##_copy((SEQ *)d, (const SEQ *)s) != nullptr ? 1 : 0;                                            \
        },                                                                                                             \
        AREA};

#define ORX_XTYPES_DEFINE_SEQUENCE_OPS(SEQ) ORX_XTYPES_SEQUENCE_OPS_WITH(SEQ, ORX_XTYPES_NO_AREA_OPS)
#define ORX_XTYPES_NO_AREA_OPS nullptr, nullptr, nullptr
/* The same for a sequence with the inline-memory forms. */
#define ORX_GENTYPE_DEFINE_SEQUENCE_OPS(SEQ) ORX_XTYPES_SEQUENCE_OPS_WITH(SEQ, ORX_GENTYPE_AREA_OPS(SEQ))
#define ORX_GENTYPE_AREA_OPS(SEQ)                                                                                      \
    [](void *s, VRAKInlineMemory *m, int32_t n) noexcept -> uint8_t {                                                  \
        return SEQ##_new_buffer_and_loan_w_memory_manager((SEQ *)s, m, n);                                             \
    },                                                                                                                 \
        [](void *d, VRAKInlineMemory *m, const void *s) noexcept -> uint8_t {                                          \
            return SEQ##_copy_w_memory_manager((SEQ *)d, m, (const SEQ *)s) != nullptr ? 1 : 0;                        \
        },                                                                                                             \
        [](void *s) noexcept -> uint8_t { return SEQ##_unloan_and_finalize_w_memory_manager((SEQ *)s); }

#endif /* xcdr_typeObject_GeneratedTypeEngine_h */
