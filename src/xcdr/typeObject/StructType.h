/* Struct type descriptions (XTypes type descriptions): the common,
 * complete and minimal member descriptions and details, the builtin type
 * annotations, the complete and minimal type details (also the details of
 * the union, annotation, alias, collection, enumerated, bitmask and bitset
 * descriptions), the struct headers and the struct types, the branches
 * 0x51 of the complete and minimal TypeObject.
 *
 * Each type is one member list below, expanded into its record by
 * GeneratedType.h and into its TypeCode, sample access information and
 * operations by StructType.cpp; see GeneratedType.h for the operation
 * family and the member kinds. Names (`name`, `type_name`) live in buffers
 * of 257 bytes; copy fails on a longer source and never reallocates.
 * Optional members are pointers, null when absent. The minimal type
 * detail holds only the never-serialized `dummy`. Nothing here logs.
 */
#ifndef xcdr_typeObject_StructType_h
#define xcdr_typeObject_StructType_h

#include <stdint.h>

#include "log/Export.h"
#include "xcdr/typeObject/Annotation.h"
#include "xcdr/typeObject/GeneratedType.h"
#include "xcdr/typeObject/Sequence.h"
#include "xcdr/typeObject/TypeIdentifier.h"

/* Bound of member and type names (characters, the terminator not counted). */
#define DDS_XTypes_TYPE_NAME_BOUND 256

/* Member flag bits (the member_flags words of the descriptions). */
#define DDS_XTypes_MEMBER_FLAG_TRY_CONSTRUCT1 0x0001
#define DDS_XTypes_MEMBER_FLAG_TRY_CONSTRUCT2 0x0002
#define DDS_XTypes_MEMBER_FLAG_IS_EXTERNAL 0x0004
#define DDS_XTypes_MEMBER_FLAG_IS_OPTIONAL 0x0008
#define DDS_XTypes_MEMBER_FLAG_IS_MUST_UNDERSTAND 0x0010
#define DDS_XTypes_MEMBER_FLAG_IS_KEY 0x0020
#define DDS_XTypes_MEMBER_FLAG_IS_DEFAULT 0x0040

ORX_EXTERN_C_BEGIN

#define DDS_XTypes_CommonStructMember_MEMBERS(M)                                                                       \
    M(PLAIN, member_id, uint32_t, ulong)                                                                               \
    M(PLAIN, member_flags, uint16_t, ushort)                                                                           \
    M(INLINE, member_type_id, DDS_XTypes_TypeIdentifier, _)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_CommonStructMember)
ORX_XTYPES_DECLARE_RECURSIVE_OPERATIONS(DDS_XTypes_CommonStructMember)

#define DDS_XTypes_CompleteMemberDetail_MEMBERS(M)                                                                     \
    M(STRING, name, DDS_XTypes_TYPE_NAME_BOUND, _)                                                                     \
    M(OPTIONAL, ann_builtin, DDS_XTypes_AppliedBuiltinMemberAnnotations, _)                                            \
    M(OPTSEQ, ann_custom, DDS_XTypes_AppliedAnnotationSeq, DDS_XTypes_AppliedAnnotation)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_CompleteMemberDetail)
ORX_XTYPES_DECLARE_RECURSIVE_OPERATIONS(DDS_XTypes_CompleteMemberDetail)

#define DDS_XTypes_MinimalMemberDetail_MEMBERS(M) M(INLINE, name_hash, DDS_XTypes_NameHash, _)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_MinimalMemberDetail)
ORX_XTYPES_DECLARE_OPERATIONS(DDS_XTypes_MinimalMemberDetail)

#define DDS_XTypes_CompleteStructMember_MEMBERS(M)                                                                     \
    M(INLINE, common, DDS_XTypes_CommonStructMember, _)                                                                \
    M(INLINE, detail, DDS_XTypes_CompleteMemberDetail, _)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_CompleteStructMember)
ORX_XTYPES_DECLARE_RECURSIVE_OPERATIONS(DDS_XTypes_CompleteStructMember)

#define DDS_XTypes_MinimalStructMember_MEMBERS(M)                                                                      \
    M(INLINE, common, DDS_XTypes_CommonStructMember, _)                                                                \
    M(INLINE, detail, DDS_XTypes_MinimalMemberDetail, _)                                                               \
    M(OPTIONAL, ann_builtin, DDS_XTypes_MinimalAppliedBuiltinMemberAnnotations, _)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_MinimalStructMember)
ORX_XTYPES_DECLARE_RECURSIVE_OPERATIONS(DDS_XTypes_MinimalStructMember)

#define DDS_XTypes_AppliedBuiltinTypeAnnotations_MEMBERS(M)                                                            \
    M(OPTIONAL, verbatim, DDS_XTypes_AppliedVerbatimAnnotation, _)                                                     \
    M(OPTSEQ, verbatim_seq, DDS_XTypes_AppliedVerbatimAnnotationSeq, DDS_XTypes_AppliedVerbatimAnnotation)             \
    M(OPTSEQ, doc_seq, DDS_XTypes_AppliedDocAnnotationSeq, DDS_XTypes_AppliedDocAnnotation)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_AppliedBuiltinTypeAnnotations)
ORX_XTYPES_DECLARE_RECURSIVE_OPERATIONS(DDS_XTypes_AppliedBuiltinTypeAnnotations)

#define DDS_XTypes_MinimalTypeDetail_MEMBERS(M) M(DUMMY, dummy, _, _)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_MinimalTypeDetail)
ORX_XTYPES_DECLARE_OPERATIONS(DDS_XTypes_MinimalTypeDetail)

#define DDS_XTypes_CompleteTypeDetail_MEMBERS(M)                                                                       \
    M(OPTIONAL, ann_builtin, DDS_XTypes_AppliedBuiltinTypeAnnotations, _)                                              \
    M(OPTSEQ, ann_custom, DDS_XTypes_AppliedAnnotationSeq, DDS_XTypes_AppliedAnnotation)                               \
    M(STRING, type_name, DDS_XTypes_TYPE_NAME_BOUND, _)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_CompleteTypeDetail)
ORX_XTYPES_DECLARE_RECURSIVE_OPERATIONS(DDS_XTypes_CompleteTypeDetail)

#define DDS_XTypes_CompleteStructHeader_MEMBERS(M)                                                                     \
    M(INLINE, base_type, DDS_XTypes_TypeIdentifier, _)                                                                 \
    M(INLINE, detail, DDS_XTypes_CompleteTypeDetail, _)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_CompleteStructHeader)
ORX_XTYPES_DECLARE_RECURSIVE_OPERATIONS(DDS_XTypes_CompleteStructHeader)

#define DDS_XTypes_MinimalStructHeader_MEMBERS(M)                                                                      \
    M(INLINE, base_type, DDS_XTypes_TypeIdentifier, _)                                                                 \
    M(INLINE, detail, DDS_XTypes_MinimalTypeDetail, _)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_MinimalStructHeader)
ORX_XTYPES_DECLARE_RECURSIVE_OPERATIONS(DDS_XTypes_MinimalStructHeader)

ORX_EXTERN_C_END

ORX_XCDR_SEQUENCE_DECLARE(DDS_XTypes_CompleteStructMemberSeq, DDS_XTypes_CompleteStructMember)
ORX_XCDR_SEQUENCE_DECLARE(DDS_XTypes_MinimalStructMemberSeq, DDS_XTypes_MinimalStructMember)

ORX_EXTERN_C_BEGIN

#define DDS_XTypes_CompleteStructType_MEMBERS(M)                                                                       \
    M(INLINE, struct_flags, DDS_XTypes_StructTypeFlag, _)                                                              \
    M(INLINE, header, DDS_XTypes_CompleteStructHeader, _)                                                              \
    M(SEQ, member_seq, DDS_XTypes_CompleteStructMemberSeq, DDS_XTypes_CompleteStructMember)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_CompleteStructType)
ORX_XTYPES_DECLARE_RECURSIVE_OPERATIONS(DDS_XTypes_CompleteStructType)

#define DDS_XTypes_MinimalStructType_MEMBERS(M)                                                                        \
    M(INLINE, struct_flags, DDS_XTypes_StructTypeFlag, _)                                                              \
    M(INLINE, header, DDS_XTypes_MinimalStructHeader, _)                                                               \
    M(SEQ, member_seq, DDS_XTypes_MinimalStructMemberSeq, DDS_XTypes_MinimalStructMember)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_MinimalStructType)
ORX_XTYPES_DECLARE_RECURSIVE_OPERATIONS(DDS_XTypes_MinimalStructType)

ORX_EXTERN_C_END

/* The types of this Part, for the descriptions' declarations. */
// clang-format off
#define DDS_XTypes_STRUCT_TYPES(X)                                                              \
    X(DDS_XTypes_CommonStructMember) X(DDS_XTypes_CompleteMemberDetail)                         \
    X(DDS_XTypes_MinimalMemberDetail) X(DDS_XTypes_CompleteStructMember)                        \
    X(DDS_XTypes_MinimalStructMember) X(DDS_XTypes_AppliedBuiltinTypeAnnotations)               \
    X(DDS_XTypes_MinimalTypeDetail) X(DDS_XTypes_CompleteTypeDetail)                            \
    X(DDS_XTypes_CompleteStructHeader) X(DDS_XTypes_MinimalStructHeader)                        \
    X(DDS_XTypes_CompleteStructType) X(DDS_XTypes_MinimalStructType)
// clang-format on
/* Its sequences that records hold as members. */
// clang-format off
#define DDS_XTypes_STRUCT_MEMBER_SEQUENCES(X)                                                   \
    X(DDS_XTypes_CompleteStructMemberSeq) X(DDS_XTypes_MinimalStructMemberSeq)
// clang-format on

#endif /* xcdr_typeObject_StructType_h */
