/* The type identifier and the records it is made of: hashes, type flags,
 * string and fixed-point definitions, plain collection definitions, the
 * strongly connected component id and the placeholder types, with their
 * sequences. Each type is one member list below; GeneratedType.h expands it
 * into the record and TypeIdentifier.cpp into the TypeCode, sample access
 * information and operations.
 *
 * Operations never log; see GeneratedType.h for the family. The unions hold
 * every branch in storage of its own; copy copies only the branch the
 * source's _d selects. The six plain collection definitions hold their
 * element (and key) identifiers through pointers: initialize leaves them
 * null, initialize_ex(x, 1, 1) allocates one level, copy allocates the
 * destination's when absent and fails on a null source identifier.
 */
#ifndef xcdr_typeObject_TypeIdentifier_h
#define xcdr_typeObject_TypeIdentifier_h

#include <stdint.h>

#include "log/Export.h"
#include "xcdr/typeObject/GeneratedType.h"
#include "xcdr/typeObject/Sequence.h"

/* Discriminator values of the type identifier. */
#define DDS_XTypes_TK_NONE 0x00
#define DDS_XTypes_TI_STRING8_SMALL 0x70
#define DDS_XTypes_TI_STRING8_LARGE 0x71
#define DDS_XTypes_TI_STRING16_SMALL 0x72
#define DDS_XTypes_TI_STRING16_LARGE 0x73
#define DDS_XTypes_TI_FIXED_POINT 0x78
#define DDS_XTypes_TI_PLAIN_SEQUENCE_SMALL 0x80
#define DDS_XTypes_TI_PLAIN_SEQUENCE_LARGE 0x81
#define DDS_XTypes_TI_PLAIN_ARRAY_SMALL 0x90
#define DDS_XTypes_TI_PLAIN_ARRAY_LARGE 0x91
#define DDS_XTypes_TI_PLAIN_MAP_SMALL 0xA0
#define DDS_XTypes_TI_PLAIN_MAP_LARGE 0xA1
#define DDS_XTypes_TI_STRONGLY_CONNECTED_COMPONENT 0xB0
#define DDS_XTypes_EK_MINIMAL 0xF1
#define DDS_XTypes_EK_COMPLETE 0xF2
#define DDS_XTypes_EK_BOTH 0xF3
/* The case label that marks a union's default branch. */
#define DDS_XTypes_DEFAULT_LABEL 0x40000001
#define DDS_XTypes_EQUIVALENCE_HASH_LENGTH 14
#define DDS_XTypes_NAME_HASH_LENGTH 4

/* Type flag bits. */
#define DDS_XTypes_TYPE_FLAG_IS_FINAL 0x0001
#define DDS_XTypes_TYPE_FLAG_IS_APPENDABLE 0x0002
#define DDS_XTypes_TYPE_FLAG_IS_MUTABLE 0x0004
#define DDS_XTypes_TYPE_FLAG_IS_NESTED 0x0008
#define DDS_XTypes_TYPE_FLAG_IS_AUTOID_HASH 0x0010

ORX_EXTERN_C_BEGIN

/* Inline bound lists of the plain array definitions. */
ORX_XCDR_SEQUENCE_RECORD(ORXXCdrOctetSeq, uint8_t)
ORX_XCDR_SEQUENCE_DECLARE_OPERATIONS(ORXXCdrOctetSeq, uint8_t)
ORX_XCDR_SEQUENCE_DECLARE_GET(ORXXCdrOctetSeq, uint8_t)
ORX_XCDR_SEQUENCE_RECORD(ORXXCdrUnsignedLongSeq, uint32_t)
ORX_XCDR_SEQUENCE_DECLARE_OPERATIONS(ORXXCdrUnsignedLongSeq, uint32_t)
ORX_XCDR_SEQUENCE_DECLARE_GET(ORXXCdrUnsignedLongSeq, uint32_t)

/* ---- Aliases ---------------------------------------------------------------- */

typedef uint8_t DDS_XTypes_EquivalenceHash[DDS_XTypes_EQUIVALENCE_HASH_LENGTH];
typedef uint8_t DDS_XTypes_NameHash[DDS_XTypes_NAME_HASH_LENGTH];
ORX_XTYPES_DECLARE_OPERATIONS(DDS_XTypes_EquivalenceHash)
ORX_XTYPES_DECLARE_OPERATIONS(DDS_XTypes_NameHash)

/* The type flag and its kind-specific aliases: X(name). */
// clang-format off
#define DDS_XTypes_FLAG_TYPES(X)                                                              \
    X(TypeFlag) X(StructTypeFlag) X(UnionTypeFlag) X(CollectionTypeFlag)                      \
    X(AnnotationTypeFlag) X(AliasTypeFlag) X(EnumTypeFlag) X(BitmaskTypeFlag)                 \
    X(BitsetTypeFlag)
// clang-format on
#define DDS_XTypes_DECLARE_FLAG_TYPE(NAME)                                                                             \
    typedef uint16_t DDS_XTypes_##NAME;                                                                                \
    ORX_XTYPES_DECLARE_OPERATIONS(DDS_XTypes_##NAME)
DDS_XTypes_FLAG_TYPES(DDS_XTypes_DECLARE_FLAG_TYPE)

/* ---- Records ------------------------------------------------------------------ */

#define DDS_XTypes_EmptyStruct_MEMBERS(M) M(DUMMY, dummy, _, _)
    ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_EmptyStruct) ORX_XTYPES_DECLARE_OPERATIONS(DDS_XTypes_EmptyStruct)

#define DDS_XTypes_ExtendedTypeDefn_MEMBERS(M) M(DUMMY, dummy, _, _)
        ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_ExtendedTypeDefn) ORX_XTYPES_DECLARE_OPERATIONS(DDS_XTypes_ExtendedTypeDefn)

#define DDS_XTypes_StringSTypeDefn_MEMBERS(M) M(PLAIN, bound, uint8_t, octet)
            ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_StringSTypeDefn)
                ORX_XTYPES_DECLARE_OPERATIONS(DDS_XTypes_StringSTypeDefn)

#define DDS_XTypes_StringLTypeDefn_MEMBERS(M) M(PLAIN, bound, uint32_t, ulong)
                    ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_StringLTypeDefn)
                        ORX_XTYPES_DECLARE_OPERATIONS(DDS_XTypes_StringLTypeDefn)

#define DDS_XTypes_FixedPointDefn_MEMBERS(M)                                                                           \
    M(PLAIN, total_digits, uint8_t, uint8)                                                                             \
    M(PLAIN, fraction_digits, uint8_t, uint8)                                                                          \
    M(PLAIN, base, uint8_t, uint8)
                            ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_FixedPointDefn)
                                ORX_XTYPES_DECLARE_OPERATIONS(DDS_XTypes_FixedPointDefn)

#define DDS_XTypes_PlainCollectionHeader_MEMBERS(M)                                                                    \
    M(PLAIN, equiv_kind, uint8_t, octet)                                                                               \
    M(PLAIN, element_flags, uint16_t, ushort)
                                    ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_PlainCollectionHeader)
                                        ORX_XTYPES_DECLARE_OPERATIONS(DDS_XTypes_PlainCollectionHeader)

                                            struct DDS_XTypes_TypeIdentifier;

/* The small (S) and large (L) plain collection definitions differ only in
 * the width of the bound: one member list per pair. */
#define DDS_XTypes_PLAIN_SEQUENCE_MEMBERS(M, BOUND, BOUND_TC)                                                          \
    M(INLINE, header, DDS_XTypes_PlainCollectionHeader, _)                                                             \
    M(PLAIN, bound, BOUND, BOUND_TC)                                                                                   \
    M(EXTERNAL, element_identifier, DDS_XTypes_TypeIdentifier, _)
#define DDS_XTypes_PLAIN_ARRAY_MEMBERS(M, BOUND_SEQ, BOUND_TC)                                                         \
    M(INLINE, header, DDS_XTypes_PlainCollectionHeader, _)                                                             \
    M(PRIMSEQ, array_bound_seq, BOUND_SEQ, BOUND_TC)                                                                   \
    M(EXTERNAL, element_identifier, DDS_XTypes_TypeIdentifier, _)
#define DDS_XTypes_PLAIN_MAP_MEMBERS(M, BOUND, BOUND_TC)                                                               \
    M(INLINE, header, DDS_XTypes_PlainCollectionHeader, _)                                                             \
    M(PLAIN, bound, BOUND, BOUND_TC)                                                                                   \
    M(EXTERNAL, element_identifier, DDS_XTypes_TypeIdentifier, _)                                                      \
    M(PLAIN, key_flags, uint16_t, ushort)                                                                              \
    M(EXTERNAL, key_identifier, DDS_XTypes_TypeIdentifier, _)

#define DDS_XTypes_PlainSequenceSElemDefn_MEMBERS(M) DDS_XTypes_PLAIN_SEQUENCE_MEMBERS(M, uint8_t, octet)
#define DDS_XTypes_PlainSequenceLElemDefn_MEMBERS(M) DDS_XTypes_PLAIN_SEQUENCE_MEMBERS(M, uint32_t, ulong)
#define DDS_XTypes_PlainArraySElemDefn_MEMBERS(M) DDS_XTypes_PLAIN_ARRAY_MEMBERS(M, ORXXCdrOctetSeq, octet)
#define DDS_XTypes_PlainArrayLElemDefn_MEMBERS(M) DDS_XTypes_PLAIN_ARRAY_MEMBERS(M, ORXXCdrUnsignedLongSeq, ulong)
#define DDS_XTypes_PlainMapSTypeDefn_MEMBERS(M) DDS_XTypes_PLAIN_MAP_MEMBERS(M, uint8_t, octet)
#define DDS_XTypes_PlainMapLTypeDefn_MEMBERS(M) DDS_XTypes_PLAIN_MAP_MEMBERS(M, uint32_t, ulong)
#define DDS_XTypes_DECLARE_PLAIN_DEFINITION(T)                                                                         \
    ORX_XTYPES_STRUCT_RECORD(T)                                                                                        \
    ORX_XTYPES_DECLARE_RECURSIVE_OPERATIONS(T)
DDS_XTypes_DECLARE_PLAIN_DEFINITION(DDS_XTypes_PlainSequenceSElemDefn)
    DDS_XTypes_DECLARE_PLAIN_DEFINITION(DDS_XTypes_PlainSequenceLElemDefn)
        DDS_XTypes_DECLARE_PLAIN_DEFINITION(DDS_XTypes_PlainArraySElemDefn)
            DDS_XTypes_DECLARE_PLAIN_DEFINITION(DDS_XTypes_PlainArrayLElemDefn)
                DDS_XTypes_DECLARE_PLAIN_DEFINITION(DDS_XTypes_PlainMapSTypeDefn)
                    DDS_XTypes_DECLARE_PLAIN_DEFINITION(DDS_XTypes_PlainMapLTypeDefn)

#define DDS_XTypes_TypeObjectHashId_BRANCHES(B)                                                                        \
    B(INLINE, hash, DDS_XTypes_EquivalenceHash, _, (DDS_XTypes_EK_COMPLETE, DDS_XTypes_EK_MINIMAL))
                        ORX_XTYPES_UNION_RECORD(DDS_XTypes_TypeObjectHashId)
                            ORX_XTYPES_DECLARE_OPERATIONS(DDS_XTypes_TypeObjectHashId)
                                ORX_XTYPES_DECLARE_DEFAULT_DISCRIMINATOR(DDS_XTypes_TypeObjectHashId)

#define DDS_XTypes_StronglyConnectedComponentId_MEMBERS(M)                                                             \
    M(INLINE, scc_hashid, DDS_XTypes_TypeObjectHashId, _)                                                              \
    M(PLAIN, scc_length, int32_t, long)                                                                                \
    M(PLAIN, scc_index, int32_t, long)
                                    ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_StronglyConnectedComponentId)
                                        ORX_XTYPES_DECLARE_OPERATIONS(DDS_XTypes_StronglyConnectedComponentId)

/* The primitive kinds, in the order the "unused" branch lists them. */
#define DDS_XTypes_TypeIdentifier_PRIMITIVE_LABELS                                                                     \
    (0x00, 0x01, 0x02, 0x0C, 0x03, 0x04, 0x05, 0x0D, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x10, 0x11)
#define DDS_XTypes_TypeIdentifier_BRANCHES(B)                                                                          \
    B(INLINE, unused, DDS_XTypes_EmptyStruct, _, DDS_XTypes_TypeIdentifier_PRIMITIVE_LABELS)                           \
    B(INLINE, string_sdefn, DDS_XTypes_StringSTypeDefn, _, (0x70, 0x72))                                               \
    B(INLINE, string_ldefn, DDS_XTypes_StringLTypeDefn, _, (0x71, 0x73))                                               \
    B(INLINE, fixed_point_defn, DDS_XTypes_FixedPointDefn, _, (0x78))                                                  \
    B(INLINE, seq_sdefn, DDS_XTypes_PlainSequenceSElemDefn, _, (0x80))                                                 \
    B(INLINE, seq_ldefn, DDS_XTypes_PlainSequenceLElemDefn, _, (0x81))                                                 \
    B(INLINE, array_sdefn, DDS_XTypes_PlainArraySElemDefn, _, (0x90))                                                  \
    B(INLINE, array_ldefn, DDS_XTypes_PlainArrayLElemDefn, _, (0x91))                                                  \
    B(INLINE, map_sdefn, DDS_XTypes_PlainMapSTypeDefn, _, (0xA0))                                                      \
    B(INLINE, map_ldefn, DDS_XTypes_PlainMapLTypeDefn, _, (0xA1))                                                      \
    B(INLINE, sc_component_id, DDS_XTypes_StronglyConnectedComponentId, _, (0xB0))                                     \
    B(INLINE, equivalence_hash, DDS_XTypes_EquivalenceHash, _, (0xF2, 0xF1))                                           \
    B(INLINE, extended_defn, DDS_XTypes_ExtendedTypeDefn, _, (DDS_XTypes_DEFAULT_LABEL))
                                            ORX_XTYPES_UNION_RECORD(DDS_XTypes_TypeIdentifier)
                                                ORX_XTYPES_DECLARE_RECURSIVE_OPERATIONS(DDS_XTypes_TypeIdentifier)
                                                    ORX_XTYPES_DECLARE_DEFAULT_DISCRIMINATOR(DDS_XTypes_TypeIdentifier)

                                                        ORX_EXTERN_C_END

    /* ---- Sequences ------------------------------------------------------------------ */

    ORX_XCDR_SEQUENCE_DECLARE(DDS_XTypes_TypeIdentifierSeq, DDS_XTypes_TypeIdentifier)
        ORX_XCDR_SEQUENCE_DECLARE_NO_GET(DDS_XTypes_EquivalenceHashSeq, DDS_XTypes_EquivalenceHash)
            ORX_XCDR_SEQUENCE_DECLARE_NO_GET(DDS_XTypes_NameHashSeq, DDS_XTypes_NameHash)
#define DDS_XTypes_DECLARE_FLAG_SEQUENCE(NAME) ORX_XCDR_SEQUENCE_DECLARE(DDS_XTypes_##NAME##Seq, DDS_XTypes_##NAME)
                DDS_XTypes_FLAG_TYPES(DDS_XTypes_DECLARE_FLAG_SEQUENCE)

/* The types of this Part, for the descriptions' declarations. */
// clang-format off
#define DDS_XTypes_IDENTIFIER_TYPES(X)                                                            \
    X(DDS_XTypes_EquivalenceHash) X(DDS_XTypes_NameHash) X(DDS_XTypes_EmptyStruct)               \
    X(DDS_XTypes_ExtendedTypeDefn) X(DDS_XTypes_StringSTypeDefn) X(DDS_XTypes_StringLTypeDefn)   \
    X(DDS_XTypes_FixedPointDefn) X(DDS_XTypes_PlainCollectionHeader)                             \
    X(DDS_XTypes_PlainSequenceSElemDefn) X(DDS_XTypes_PlainSequenceLElemDefn)                    \
    X(DDS_XTypes_PlainArraySElemDefn) X(DDS_XTypes_PlainArrayLElemDefn)                          \
    X(DDS_XTypes_PlainMapSTypeDefn) X(DDS_XTypes_PlainMapLTypeDefn)                              \
    X(DDS_XTypes_TypeObjectHashId) X(DDS_XTypes_StronglyConnectedComponentId)                    \
    X(DDS_XTypes_TypeIdentifier) X(DDS_XTypes_TypeFlag) X(DDS_XTypes_StructTypeFlag)             \
    X(DDS_XTypes_UnionTypeFlag) X(DDS_XTypes_CollectionTypeFlag) X(DDS_XTypes_AnnotationTypeFlag) \
    X(DDS_XTypes_AliasTypeFlag) X(DDS_XTypes_EnumTypeFlag) X(DDS_XTypes_BitmaskTypeFlag)         \
    X(DDS_XTypes_BitsetTypeFlag)
// clang-format on
/* Its sequences that records hold as members. */
#define DDS_XTypes_IDENTIFIER_MEMBER_SEQUENCES(X) X(ORXXCdrOctetSeq) X(ORXXCdrUnsignedLongSeq)

#endif /* xcdr_typeObject_TypeIdentifier_h */
