/* Enumerated, bitmask and bitset type descriptions (XTypes type
 * descriptions): literals, flags and fields with their common parts,
 * headers and types in their complete and minimal forms, the branches 0x40,
 * 0x41 and 0x53 of the complete and minimal TypeObject. The bitmask types
 * use the enumerated headers.
 *
 * Each type is one member list below, expanded into its record by
 * GeneratedType.h and into its TypeCode, sample access information and
 * operations by EnumType.cpp; see GeneratedType.h for the operation family
 * and the member kinds. No record here has an optional member of its own;
 * the complete forms reach those of their member details. Nothing here
 * logs.
 */
#ifndef xcdr_typeObject_EnumType_h
#define xcdr_typeObject_EnumType_h

#include <stdint.h>

#include "log/Export.h"
#include "xcdr/typeObject/GeneratedType.h"
#include "xcdr/typeObject/Sequence.h"
#include "xcdr/typeObject/StructType.h"
#include "xcdr/typeObject/TypeIdentifier.h"

// Builds the descriptions in layers: a common record holds the plain values, the complete and
// minimal records embed it beside a detail or name hash, and the type records join flags, a header
// and a sequence of literals, flags or fields. The order of declarations carries this: an element
// record comes before its sequence, and the sequence before the type that holds it. The sequence
// declarations stand between two C linkage blocks. Complete forms declare the recursive
// operations, common and minimal forms the plain ones. The two closing lists name the records and
// member sequences, so a type added above also needs its entry there.
ORX_EXTERN_C_BEGIN

#define DDS_XTypes_CommonEnumeratedLiteral_MEMBERS(M)                                                                  \
    M(PLAIN, value, int32_t, long)                                                                                     \
    M(PLAIN, flags, uint16_t, ushort)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_CommonEnumeratedLiteral)
ORX_XTYPES_DECLARE_OPERATIONS(DDS_XTypes_CommonEnumeratedLiteral)

#define DDS_XTypes_CompleteEnumeratedLiteral_MEMBERS(M)                                                                \
    M(INLINE, common, DDS_XTypes_CommonEnumeratedLiteral, _)                                                           \
    M(INLINE, detail, DDS_XTypes_CompleteMemberDetail, _)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_CompleteEnumeratedLiteral)
ORX_XTYPES_DECLARE_RECURSIVE_OPERATIONS(DDS_XTypes_CompleteEnumeratedLiteral)

#define DDS_XTypes_MinimalEnumeratedLiteral_MEMBERS(M)                                                                 \
    M(INLINE, common, DDS_XTypes_CommonEnumeratedLiteral, _)                                                           \
    M(INLINE, detail, DDS_XTypes_MinimalMemberDetail, _)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_MinimalEnumeratedLiteral)
ORX_XTYPES_DECLARE_OPERATIONS(DDS_XTypes_MinimalEnumeratedLiteral)

#define DDS_XTypes_CommonEnumeratedHeader_MEMBERS(M) M(PLAIN, bit_bound, uint16_t, ushort)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_CommonEnumeratedHeader)
ORX_XTYPES_DECLARE_OPERATIONS(DDS_XTypes_CommonEnumeratedHeader)

#define DDS_XTypes_CompleteEnumeratedHeader_MEMBERS(M)                                                                 \
    M(INLINE, common, DDS_XTypes_CommonEnumeratedHeader, _)                                                            \
    M(INLINE, detail, DDS_XTypes_CompleteTypeDetail, _)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_CompleteEnumeratedHeader)
ORX_XTYPES_DECLARE_RECURSIVE_OPERATIONS(DDS_XTypes_CompleteEnumeratedHeader)

#define DDS_XTypes_MinimalEnumeratedHeader_MEMBERS(M) M(INLINE, common, DDS_XTypes_CommonEnumeratedHeader, _)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_MinimalEnumeratedHeader)
ORX_XTYPES_DECLARE_OPERATIONS(DDS_XTypes_MinimalEnumeratedHeader)

#define DDS_XTypes_CommonBitflag_MEMBERS(M)                                                                            \
    M(PLAIN, position, uint16_t, ushort)                                                                               \
    M(PLAIN, flags, uint16_t, ushort)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_CommonBitflag)
ORX_XTYPES_DECLARE_OPERATIONS(DDS_XTypes_CommonBitflag)

#define DDS_XTypes_CompleteBitflag_MEMBERS(M)                                                                          \
    M(INLINE, common, DDS_XTypes_CommonBitflag, _)                                                                     \
    M(INLINE, detail, DDS_XTypes_CompleteMemberDetail, _)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_CompleteBitflag)
ORX_XTYPES_DECLARE_RECURSIVE_OPERATIONS(DDS_XTypes_CompleteBitflag)

#define DDS_XTypes_MinimalBitflag_MEMBERS(M)                                                                           \
    M(INLINE, common, DDS_XTypes_CommonBitflag, _)                                                                     \
    M(INLINE, detail, DDS_XTypes_MinimalMemberDetail, _)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_MinimalBitflag)
ORX_XTYPES_DECLARE_OPERATIONS(DDS_XTypes_MinimalBitflag)

#define DDS_XTypes_CommonBitmaskHeader_MEMBERS(M) M(PLAIN, bit_bound, uint16_t, ushort)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_CommonBitmaskHeader)
ORX_XTYPES_DECLARE_OPERATIONS(DDS_XTypes_CommonBitmaskHeader)

#define DDS_XTypes_CommonBitfield_MEMBERS(M)                                                                           \
    M(PLAIN, position, uint16_t, ushort)                                                                               \
    M(PLAIN, flags, uint16_t, ushort)                                                                                  \
    M(PLAIN, bitcount, uint8_t, octet)                                                                                 \
    M(PLAIN, holder_type, uint8_t, octet)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_CommonBitfield)
ORX_XTYPES_DECLARE_OPERATIONS(DDS_XTypes_CommonBitfield)

#define DDS_XTypes_CompleteBitfield_MEMBERS(M)                                                                         \
    M(INLINE, common, DDS_XTypes_CommonBitfield, _)                                                                    \
    M(INLINE, detail, DDS_XTypes_CompleteMemberDetail, _)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_CompleteBitfield)
ORX_XTYPES_DECLARE_RECURSIVE_OPERATIONS(DDS_XTypes_CompleteBitfield)

#define DDS_XTypes_MinimalBitfield_MEMBERS(M)                                                                          \
    M(INLINE, common, DDS_XTypes_CommonBitfield, _)                                                                    \
    M(INLINE, name_hash, DDS_XTypes_NameHash, _)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_MinimalBitfield)
ORX_XTYPES_DECLARE_OPERATIONS(DDS_XTypes_MinimalBitfield)

#define DDS_XTypes_CompleteBitsetHeader_MEMBERS(M) M(INLINE, detail, DDS_XTypes_CompleteTypeDetail, _)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_CompleteBitsetHeader)
ORX_XTYPES_DECLARE_RECURSIVE_OPERATIONS(DDS_XTypes_CompleteBitsetHeader)

#define DDS_XTypes_MinimalBitsetHeader_MEMBERS(M) M(DUMMY, dummy, _, _)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_MinimalBitsetHeader)
ORX_XTYPES_DECLARE_OPERATIONS(DDS_XTypes_MinimalBitsetHeader)

ORX_EXTERN_C_END

ORX_XCDR_SEQUENCE_DECLARE(DDS_XTypes_CompleteEnumeratedLiteralSeq, DDS_XTypes_CompleteEnumeratedLiteral)
ORX_XCDR_SEQUENCE_DECLARE(DDS_XTypes_MinimalEnumeratedLiteralSeq, DDS_XTypes_MinimalEnumeratedLiteral)
ORX_XCDR_SEQUENCE_DECLARE(DDS_XTypes_CompleteBitflagSeq, DDS_XTypes_CompleteBitflag)
ORX_XCDR_SEQUENCE_DECLARE(DDS_XTypes_MinimalBitflagSeq, DDS_XTypes_MinimalBitflag)
ORX_XCDR_SEQUENCE_DECLARE(DDS_XTypes_CompleteBitfieldSeq, DDS_XTypes_CompleteBitfield)
ORX_XCDR_SEQUENCE_DECLARE(DDS_XTypes_MinimalBitfieldSeq, DDS_XTypes_MinimalBitfield)

ORX_EXTERN_C_BEGIN

#define DDS_XTypes_CompleteEnumeratedType_MEMBERS(M)                                                                   \
    M(INLINE, enum_flags, DDS_XTypes_EnumTypeFlag, _)                                                                  \
    M(INLINE, header, DDS_XTypes_CompleteEnumeratedHeader, _)                                                          \
    M(SEQ, literal_seq, DDS_XTypes_CompleteEnumeratedLiteralSeq, DDS_XTypes_CompleteEnumeratedLiteral)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_CompleteEnumeratedType)
ORX_XTYPES_DECLARE_RECURSIVE_OPERATIONS(DDS_XTypes_CompleteEnumeratedType)

#define DDS_XTypes_MinimalEnumeratedType_MEMBERS(M)                                                                    \
    M(INLINE, enum_flags, DDS_XTypes_EnumTypeFlag, _)                                                                  \
    M(INLINE, header, DDS_XTypes_MinimalEnumeratedHeader, _)                                                           \
    M(SEQ, literal_seq, DDS_XTypes_MinimalEnumeratedLiteralSeq, DDS_XTypes_MinimalEnumeratedLiteral)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_MinimalEnumeratedType)
ORX_XTYPES_DECLARE_OPERATIONS(DDS_XTypes_MinimalEnumeratedType)

#define DDS_XTypes_CompleteBitmaskType_MEMBERS(M)                                                                      \
    M(INLINE, bitmask_flags, DDS_XTypes_BitmaskTypeFlag, _)                                                            \
    M(INLINE, header, DDS_XTypes_CompleteEnumeratedHeader, _)                                                          \
    M(SEQ, flag_seq, DDS_XTypes_CompleteBitflagSeq, DDS_XTypes_CompleteBitflag)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_CompleteBitmaskType)
ORX_XTYPES_DECLARE_RECURSIVE_OPERATIONS(DDS_XTypes_CompleteBitmaskType)

#define DDS_XTypes_MinimalBitmaskType_MEMBERS(M)                                                                       \
    M(INLINE, bitmask_flags, DDS_XTypes_BitmaskTypeFlag, _)                                                            \
    M(INLINE, header, DDS_XTypes_MinimalEnumeratedHeader, _)                                                           \
    M(SEQ, flag_seq, DDS_XTypes_MinimalBitflagSeq, DDS_XTypes_MinimalBitflag)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_MinimalBitmaskType)
ORX_XTYPES_DECLARE_OPERATIONS(DDS_XTypes_MinimalBitmaskType)

#define DDS_XTypes_CompleteBitsetType_MEMBERS(M)                                                                       \
    M(INLINE, bitset_flags, DDS_XTypes_BitsetTypeFlag, _)                                                              \
    M(INLINE, header, DDS_XTypes_CompleteBitsetHeader, _)                                                              \
    M(SEQ, field_seq, DDS_XTypes_CompleteBitfieldSeq, DDS_XTypes_CompleteBitfield)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_CompleteBitsetType)
ORX_XTYPES_DECLARE_RECURSIVE_OPERATIONS(DDS_XTypes_CompleteBitsetType)

#define DDS_XTypes_MinimalBitsetType_MEMBERS(M)                                                                        \
    M(INLINE, bitset_flags, DDS_XTypes_BitsetTypeFlag, _)                                                              \
    M(INLINE, header, DDS_XTypes_MinimalBitsetHeader, _)                                                               \
    M(SEQ, field_seq, DDS_XTypes_MinimalBitfieldSeq, DDS_XTypes_MinimalBitfield)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_MinimalBitsetType)
ORX_XTYPES_DECLARE_OPERATIONS(DDS_XTypes_MinimalBitsetType)

ORX_EXTERN_C_END

/* The types of this Part, for the descriptions' declarations. */
// clang-format off
#define DDS_XTypes_ENUM_TYPES(X)                                                                \
    X(DDS_XTypes_CommonEnumeratedLiteral) X(DDS_XTypes_CompleteEnumeratedLiteral)               \
    X(DDS_XTypes_MinimalEnumeratedLiteral) X(DDS_XTypes_CommonEnumeratedHeader)                 \
    X(DDS_XTypes_CompleteEnumeratedHeader) X(DDS_XTypes_MinimalEnumeratedHeader)                \
    X(DDS_XTypes_CompleteEnumeratedType) X(DDS_XTypes_MinimalEnumeratedType)                    \
    X(DDS_XTypes_CommonBitflag) X(DDS_XTypes_CompleteBitflag) X(DDS_XTypes_MinimalBitflag)      \
    X(DDS_XTypes_CommonBitmaskHeader) X(DDS_XTypes_CompleteBitmaskType)                         \
    X(DDS_XTypes_MinimalBitmaskType) X(DDS_XTypes_CommonBitfield) X(DDS_XTypes_CompleteBitfield) \
    X(DDS_XTypes_MinimalBitfield) X(DDS_XTypes_CompleteBitsetHeader)                            \
    X(DDS_XTypes_MinimalBitsetHeader) X(DDS_XTypes_CompleteBitsetType)                          \
    X(DDS_XTypes_MinimalBitsetType)
// clang-format on
/* Its sequences that records hold as members. */
// clang-format off
#define DDS_XTypes_ENUM_MEMBER_SEQUENCES(X)                                                     \
    X(DDS_XTypes_CompleteEnumeratedLiteralSeq) X(DDS_XTypes_MinimalEnumeratedLiteralSeq)        \
    X(DDS_XTypes_CompleteBitflagSeq) X(DDS_XTypes_MinimalBitflagSeq)                            \
    X(DDS_XTypes_CompleteBitfieldSeq) X(DDS_XTypes_MinimalBitfieldSeq)
// clang-format on

#endif /* xcdr_typeObject_EnumType_h */
