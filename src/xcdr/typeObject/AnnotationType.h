/* Annotation type descriptions (XTypes type descriptions): the annotation
 * parameters in their common, complete and minimal forms, the annotation
 * headers and the annotation types, the branches 0x50 of the complete and
 * minimal TypeObject.
 *
 * Each type is one member list below, expanded into its record by
 * GeneratedType.h and into its TypeCode, sample access information and
 * operations by AnnotationType.cpp; see GeneratedType.h for the operation
 * family and the member kinds. Names live in buffers of 257 bytes; copy
 * fails on a longer source and never reallocates. No member here is
 * optional. Nothing here logs.
 */
#ifndef xcdr_typeObject_AnnotationType_h
#define xcdr_typeObject_AnnotationType_h

#include <stdint.h>

#include "log/Export.h"
#include "xcdr/typeObject/Annotation.h"
#include "xcdr/typeObject/GeneratedType.h"
#include "xcdr/typeObject/Sequence.h"
#include "xcdr/typeObject/StructType.h"
#include "xcdr/typeObject/TypeIdentifier.h"

ORX_EXTERN_C_BEGIN

#define DDS_XTypes_CommonAnnotationParameter_MEMBERS(M)                                                                \
    M(PLAIN, member_flags, uint16_t, ushort)                                                                           \
    M(INLINE, member_type_id, DDS_XTypes_TypeIdentifier, _)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_CommonAnnotationParameter)
ORX_XTYPES_DECLARE_RECURSIVE_OPERATIONS(DDS_XTypes_CommonAnnotationParameter)

#define DDS_XTypes_CompleteAnnotationParameter_MEMBERS(M)                                                              \
    M(INLINE, common, DDS_XTypes_CommonAnnotationParameter, _)                                                         \
    M(STRING, name, DDS_XTypes_TYPE_NAME_BOUND, _)                                                                     \
    M(INLINE, default_value, DDS_XTypes_AnnotationParameterValue, _)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_CompleteAnnotationParameter)
ORX_XTYPES_DECLARE_RECURSIVE_OPERATIONS(DDS_XTypes_CompleteAnnotationParameter)

#define DDS_XTypes_MinimalAnnotationParameter_MEMBERS(M)                                                               \
    M(INLINE, common, DDS_XTypes_CommonAnnotationParameter, _)                                                         \
    M(INLINE, name_hash, DDS_XTypes_NameHash, _)                                                                       \
    M(INLINE, default_value, DDS_XTypes_AnnotationParameterValue, _)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_MinimalAnnotationParameter)
ORX_XTYPES_DECLARE_RECURSIVE_OPERATIONS(DDS_XTypes_MinimalAnnotationParameter)

#define DDS_XTypes_CompleteAnnotationHeader_MEMBERS(M) M(STRING, annotation_name, DDS_XTypes_TYPE_NAME_BOUND, _)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_CompleteAnnotationHeader)
ORX_XTYPES_DECLARE_OPERATIONS(DDS_XTypes_CompleteAnnotationHeader)

#define DDS_XTypes_MinimalAnnotationHeader_MEMBERS(M) M(DUMMY, dummy, _, _)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_MinimalAnnotationHeader)
ORX_XTYPES_DECLARE_OPERATIONS(DDS_XTypes_MinimalAnnotationHeader)

ORX_EXTERN_C_END

ORX_XCDR_SEQUENCE_DECLARE(DDS_XTypes_CompleteAnnotationParameterSeq, DDS_XTypes_CompleteAnnotationParameter)
ORX_XCDR_SEQUENCE_DECLARE(DDS_XTypes_MinimalAnnotationParameterSeq, DDS_XTypes_MinimalAnnotationParameter)

ORX_EXTERN_C_BEGIN

#define DDS_XTypes_CompleteAnnotationType_MEMBERS(M)                                                                   \
    M(INLINE, annotation_flag, DDS_XTypes_AnnotationTypeFlag, _)                                                       \
    M(INLINE, header, DDS_XTypes_CompleteAnnotationHeader, _)                                                          \
    M(SEQ, member_seq, DDS_XTypes_CompleteAnnotationParameterSeq, DDS_XTypes_CompleteAnnotationParameter)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_CompleteAnnotationType)
ORX_XTYPES_DECLARE_RECURSIVE_OPERATIONS(DDS_XTypes_CompleteAnnotationType)

#define DDS_XTypes_MinimalAnnotationType_MEMBERS(M)                                                                    \
    M(INLINE, annotation_flag, DDS_XTypes_AnnotationTypeFlag, _)                                                       \
    M(INLINE, header, DDS_XTypes_MinimalAnnotationHeader, _)                                                           \
    M(SEQ, member_seq, DDS_XTypes_MinimalAnnotationParameterSeq, DDS_XTypes_MinimalAnnotationParameter)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_MinimalAnnotationType)
ORX_XTYPES_DECLARE_RECURSIVE_OPERATIONS(DDS_XTypes_MinimalAnnotationType)

ORX_EXTERN_C_END

/* The types of this Part, for the descriptions' declarations. */
// clang-format off
#define DDS_XTypes_ANNOTATION_TYPE_TYPES(X)                                                     \
    X(DDS_XTypes_CommonAnnotationParameter) X(DDS_XTypes_CompleteAnnotationParameter)           \
    X(DDS_XTypes_MinimalAnnotationParameter) X(DDS_XTypes_CompleteAnnotationHeader)             \
    X(DDS_XTypes_MinimalAnnotationHeader) X(DDS_XTypes_CompleteAnnotationType)                  \
    X(DDS_XTypes_MinimalAnnotationType)
// clang-format on
/* Its sequences that records hold as members. */
// clang-format off
#define DDS_XTypes_ANNOTATION_TYPE_MEMBER_SEQUENCES(X)                                          \
    X(DDS_XTypes_CompleteAnnotationParameterSeq) X(DDS_XTypes_MinimalAnnotationParameterSeq)
// clang-format on

#endif /* xcdr_typeObject_AnnotationType_h */
