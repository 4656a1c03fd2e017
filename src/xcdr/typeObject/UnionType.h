/* Union type descriptions (XTypes type descriptions): the union member
 * descriptions in their common, complete and minimal forms, with 32-bit
 * case labels and (the forms named ...64...) with 64-bit ones, the
 * discriminator descriptions, the union headers and the union types, the
 * branches 0x52 and 0x54 of the complete and minimal TypeObject. These
 * descriptions are themselves structs.
 *
 * Each type is one member list below, expanded into its record by
 * GeneratedType.h and into its TypeCode, sample access information and
 * operations by UnionType.cpp; see GeneratedType.h for the operation family
 * and the member kinds. The label sequences are sequences of primitives
 * (ORXXCdrLongSeq, ORXXCdrLongLongSeq) initialized with the sequence's own
 * defaults. Nothing here logs.
 */
#ifndef xcdr_typeObject_UnionType_h
#define xcdr_typeObject_UnionType_h

#include <stdint.h>

#include "log/Export.h"
#include "xcdr/typeObject/Annotation.h"
#include "xcdr/typeObject/GeneratedType.h"
#include "xcdr/typeObject/Sequence.h"
#include "xcdr/typeObject/StructType.h"
#include "xcdr/typeObject/TypeIdentifier.h"

ORX_EXTERN_C_BEGIN

/* Case labels of the described unions. */
ORX_XCDR_SEQUENCE_RECORD(ORXXCdrLongSeq, int32_t)
ORX_XCDR_SEQUENCE_DECLARE_OPERATIONS(ORXXCdrLongSeq, int32_t)
ORX_XCDR_SEQUENCE_DECLARE_GET(ORXXCdrLongSeq, int32_t)
ORX_XCDR_SEQUENCE_RECORD(ORXXCdrLongLongSeq, int64_t)
ORX_XCDR_SEQUENCE_DECLARE_OPERATIONS(ORXXCdrLongLongSeq, int64_t)
ORX_XCDR_SEQUENCE_DECLARE_GET(ORXXCdrLongLongSeq, int64_t)

#define DDS_XTypes_CommonUnionMember_MEMBERS(M)                                                                        \
    M(PLAIN, member_id, uint32_t, ulong)                                                                               \
    M(PLAIN, member_flags, uint16_t, ushort)                                                                           \
    M(INLINE, type_id, DDS_XTypes_TypeIdentifier, _)                                                                   \
    M(PRIMSEQ, label_seq, ORXXCdrLongSeq, long)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_CommonUnionMember)
ORX_XTYPES_DECLARE_RECURSIVE_OPERATIONS(DDS_XTypes_CommonUnionMember)

#define DDS_XTypes_CommonUnion64Member_MEMBERS(M)                                                                      \
    M(PLAIN, member_id, uint32_t, ulong)                                                                               \
    M(PLAIN, member_flags, uint16_t, ushort)                                                                           \
    M(INLINE, type_id, DDS_XTypes_TypeIdentifier, _)                                                                   \
    M(PRIMSEQ, label_seq, ORXXCdrLongLongSeq, longlong)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_CommonUnion64Member)
ORX_XTYPES_DECLARE_RECURSIVE_OPERATIONS(DDS_XTypes_CommonUnion64Member)

#define DDS_XTypes_CompleteUnionMember_MEMBERS(M)                                                                      \
    M(INLINE, common, DDS_XTypes_CommonUnionMember, _)                                                                 \
    M(INLINE, detail, DDS_XTypes_CompleteMemberDetail, _)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_CompleteUnionMember)
ORX_XTYPES_DECLARE_RECURSIVE_OPERATIONS(DDS_XTypes_CompleteUnionMember)

#define DDS_XTypes_CompleteUnion64Member_MEMBERS(M)                                                                    \
    M(INLINE, common, DDS_XTypes_CommonUnion64Member, _)                                                               \
    M(INLINE, detail, DDS_XTypes_CompleteMemberDetail, _)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_CompleteUnion64Member)
ORX_XTYPES_DECLARE_RECURSIVE_OPERATIONS(DDS_XTypes_CompleteUnion64Member)

#define DDS_XTypes_MinimalUnionMember_MEMBERS(M)                                                                       \
    M(INLINE, common, DDS_XTypes_CommonUnionMember, _)                                                                 \
    M(INLINE, detail, DDS_XTypes_MinimalMemberDetail, _)                                                               \
    M(OPTIONAL, ann_builtin, DDS_XTypes_MinimalAppliedBuiltinMemberAnnotations, _)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_MinimalUnionMember)
ORX_XTYPES_DECLARE_RECURSIVE_OPERATIONS(DDS_XTypes_MinimalUnionMember)

#define DDS_XTypes_MinimalUnion64Member_MEMBERS(M)                                                                     \
    M(INLINE, common, DDS_XTypes_CommonUnion64Member, _)                                                               \
    M(INLINE, detail, DDS_XTypes_MinimalMemberDetail, _)                                                               \
    M(OPTIONAL, ann_builtin, DDS_XTypes_MinimalAppliedBuiltinMemberAnnotations, _)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_MinimalUnion64Member)
ORX_XTYPES_DECLARE_RECURSIVE_OPERATIONS(DDS_XTypes_MinimalUnion64Member)

#define DDS_XTypes_CommonDiscriminatorMember_MEMBERS(M)                                                                \
    M(PLAIN, member_flags, uint16_t, ushort)                                                                           \
    M(INLINE, type_id, DDS_XTypes_TypeIdentifier, _)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_CommonDiscriminatorMember)
ORX_XTYPES_DECLARE_RECURSIVE_OPERATIONS(DDS_XTypes_CommonDiscriminatorMember)

#define DDS_XTypes_CompleteDiscriminatorMember_MEMBERS(M)                                                              \
    M(INLINE, common, DDS_XTypes_CommonDiscriminatorMember, _)                                                         \
    M(OPTIONAL, ann_builtin, DDS_XTypes_AppliedBuiltinDiscriminatorAnnotations, _)                                     \
    M(OPTSEQ, ann_custom, DDS_XTypes_AppliedAnnotationSeq, DDS_XTypes_AppliedAnnotation)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_CompleteDiscriminatorMember)
ORX_XTYPES_DECLARE_RECURSIVE_OPERATIONS(DDS_XTypes_CompleteDiscriminatorMember)

#define DDS_XTypes_MinimalDiscriminatorMember_MEMBERS(M)                                                               \
    M(INLINE, common, DDS_XTypes_CommonDiscriminatorMember, _)                                                         \
    M(OPTIONAL, ann_builtin, DDS_XTypes_MinimalAppliedBuiltinDiscriminatorAnnotations, _)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_MinimalDiscriminatorMember)
ORX_XTYPES_DECLARE_RECURSIVE_OPERATIONS(DDS_XTypes_MinimalDiscriminatorMember)

#define DDS_XTypes_CompleteUnionHeader_MEMBERS(M) M(INLINE, detail, DDS_XTypes_CompleteTypeDetail, _)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_CompleteUnionHeader)
ORX_XTYPES_DECLARE_RECURSIVE_OPERATIONS(DDS_XTypes_CompleteUnionHeader)

#define DDS_XTypes_MinimalUnionHeader_MEMBERS(M) M(INLINE, detail, DDS_XTypes_MinimalTypeDetail, _)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_MinimalUnionHeader)
ORX_XTYPES_DECLARE_OPERATIONS(DDS_XTypes_MinimalUnionHeader)

ORX_EXTERN_C_END

ORX_XCDR_SEQUENCE_DECLARE(DDS_XTypes_CompleteUnionMemberSeq, DDS_XTypes_CompleteUnionMember)
ORX_XCDR_SEQUENCE_DECLARE(DDS_XTypes_CompleteUnion64MemberSeq, DDS_XTypes_CompleteUnion64Member)
ORX_XCDR_SEQUENCE_DECLARE(DDS_XTypes_MinimalUnionMemberSeq, DDS_XTypes_MinimalUnionMember)
ORX_XCDR_SEQUENCE_DECLARE(DDS_XTypes_MinimalUnion64MemberSeq, DDS_XTypes_MinimalUnion64Member)

ORX_EXTERN_C_BEGIN

/* The four union types: one member list per form, the member sequence
 * named by the caller. */
#define DDS_XTypes_UNION_TYPE_MEMBERS(M, FORM, MEMBER_SEQ, MEMBER)                                                     \
    M(INLINE, union_flags, DDS_XTypes_UnionTypeFlag, _)                                                                \
    M(INLINE, header, DDS_XTypes_##FORM##UnionHeader, _)                                                               \
    M(INLINE, discriminator, DDS_XTypes_##FORM##DiscriminatorMember, _)                                                \
    M(SEQ, member_seq, MEMBER_SEQ, MEMBER)
#define DDS_XTypes_CompleteUnionType_MEMBERS(M)                                                                        \
    DDS_XTypes_UNION_TYPE_MEMBERS(M, Complete, DDS_XTypes_CompleteUnionMemberSeq, DDS_XTypes_CompleteUnionMember)
#define DDS_XTypes_CompleteUnion64Type_MEMBERS(M)                                                                      \
    DDS_XTypes_UNION_TYPE_MEMBERS(M, Complete, DDS_XTypes_CompleteUnion64MemberSeq, DDS_XTypes_CompleteUnion64Member)
#define DDS_XTypes_MinimalUnionType_MEMBERS(M)                                                                         \
    DDS_XTypes_UNION_TYPE_MEMBERS(M, Minimal, DDS_XTypes_MinimalUnionMemberSeq, DDS_XTypes_MinimalUnionMember)
#define DDS_XTypes_MinimalUnion64Type_MEMBERS(M)                                                                       \
    DDS_XTypes_UNION_TYPE_MEMBERS(M, Minimal, DDS_XTypes_MinimalUnion64MemberSeq, DDS_XTypes_MinimalUnion64Member)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_CompleteUnionType)
ORX_XTYPES_DECLARE_RECURSIVE_OPERATIONS(DDS_XTypes_CompleteUnionType)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_CompleteUnion64Type)
ORX_XTYPES_DECLARE_RECURSIVE_OPERATIONS(DDS_XTypes_CompleteUnion64Type)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_MinimalUnionType)
ORX_XTYPES_DECLARE_RECURSIVE_OPERATIONS(DDS_XTypes_MinimalUnionType)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_MinimalUnion64Type)
ORX_XTYPES_DECLARE_RECURSIVE_OPERATIONS(DDS_XTypes_MinimalUnion64Type)

ORX_EXTERN_C_END

/* The types of this Part, for the descriptions' declarations. */
// clang-format off
#define DDS_XTypes_UNION_TYPES(X)                                                               \
    X(DDS_XTypes_CommonUnionMember) X(DDS_XTypes_CommonUnion64Member)                           \
    X(DDS_XTypes_CompleteUnionMember) X(DDS_XTypes_CompleteUnion64Member)                       \
    X(DDS_XTypes_MinimalUnionMember) X(DDS_XTypes_MinimalUnion64Member)                         \
    X(DDS_XTypes_CommonDiscriminatorMember) X(DDS_XTypes_CompleteDiscriminatorMember)           \
    X(DDS_XTypes_MinimalDiscriminatorMember) X(DDS_XTypes_CompleteUnionHeader)                  \
    X(DDS_XTypes_MinimalUnionHeader) X(DDS_XTypes_CompleteUnionType)                            \
    X(DDS_XTypes_CompleteUnion64Type) X(DDS_XTypes_MinimalUnionType)                            \
    X(DDS_XTypes_MinimalUnion64Type)
// clang-format on
/* Its sequences that records hold as members. */
// clang-format off
#define DDS_XTypes_UNION_MEMBER_SEQUENCES(X)                                                    \
    X(ORXXCdrLongSeq) X(ORXXCdrLongLongSeq) X(DDS_XTypes_CompleteUnionMemberSeq)                \
    X(DDS_XTypes_CompleteUnion64MemberSeq) X(DDS_XTypes_MinimalUnionMemberSeq)                  \
    X(DDS_XTypes_MinimalUnion64MemberSeq)
// clang-format on

#endif /* xcdr_typeObject_UnionType_h */
