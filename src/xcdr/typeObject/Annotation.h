/* Annotation parameter values and applied annotations (XTypes type
 * descriptions): the union of the constants an annotation parameter can
 * take, an annotation applied by its type identifier with its parameters,
 * the verbatim and documentation annotations, and the builtin annotations
 * of members and union discriminators in their complete and minimal forms.
 *
 * Each type is one member list below, expanded into its record by
 * GeneratedType.h and into its TypeCode, sample access information and
 * operations by Annotation.cpp; see GeneratedType.h for the operation
 * family. Strings of bound 32 and 128 live in buffers of their bound plus
 * the terminator, allocated by initialize and never reallocated by copy
 * (a longer source fails the copy); the unbounded `text` is reallocated to
 * fit. Optional members are pointers, null when absent: initialize and
 * initialize_ex never allocate them, copy allocates those the source has
 * and frees those it lacks, finalize frees them. Nothing here logs.
 */
#ifndef xcdr_typeObject_Annotation_h
#define xcdr_typeObject_Annotation_h

#include <stdint.h>

#include "log/Export.h"
#include "xcdr/typeObject/GeneratedType.h"
#include "xcdr/typeObject/Sequence.h"
#include "xcdr/typeObject/TypeIdentifier.h"

/* Discriminator values of the annotation parameter value (XTypes type
 * kinds) not named with the type identifier's. */
#define DDS_XTypes_TK_BOOLEAN 0x01
#define DDS_XTypes_TK_BYTE 0x02
#define DDS_XTypes_TK_INT16 0x03
#define DDS_XTypes_TK_INT32 0x04
#define DDS_XTypes_TK_INT64 0x05
#define DDS_XTypes_TK_UINT16 0x06
#define DDS_XTypes_TK_UINT32 0x07
#define DDS_XTypes_TK_UINT64 0x08
#define DDS_XTypes_TK_FLOAT32 0x09
#define DDS_XTypes_TK_FLOAT64 0x0A
#define DDS_XTypes_TK_FLOAT128 0x0B
#define DDS_XTypes_TK_INT8 0x0C
#define DDS_XTypes_TK_UINT8 0x0D
#define DDS_XTypes_TK_CHAR8 0x10
#define DDS_XTypes_TK_CHAR16 0x11
#define DDS_XTypes_TK_STRING8 0x20
#define DDS_XTypes_TK_STRING16 0x21
#define DDS_XTypes_TK_ENUM 0x40

/* Bounds of the bounded strings (characters, the terminator not counted). */
#define DDS_XTypes_ANNOTATION_STRING_BOUND 128
#define DDS_XTypes_LANGUAGE_STRING_BOUND 32

ORX_EXTERN_C_BEGIN

/* The 16 bytes of a float128 value, as they travel. */
typedef struct DDS_XTypes_LongDouble {
    uint8_t bytes[16];
} DDS_XTypes_LongDouble;

#define DDS_XTypes_ExtendedAnnotationParameterValue_MEMBERS(M) M(DUMMY, dummy, _, _)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_ExtendedAnnotationParameterValue)
ORX_XTYPES_DECLARE_OPERATIONS(DDS_XTypes_ExtendedAnnotationParameterValue)

#define DDS_XTypes_AnnotationParameterValue_BRANCHES(B)                                                                \
    B(PLAIN, boolean_value, uint8_t, boolean, (0x01))                                                                  \
    B(PLAIN, byte_value, uint8_t, octet, (0x02))                                                                       \
    B(PLAIN, int8_value, int8_t, int8, (0x0C))                                                                         \
    B(PLAIN, uint8_value, uint8_t, uint8, (0x0D))                                                                      \
    B(PLAIN, int16_value, int16_t, short, (0x03))                                                                      \
    B(PLAIN, uint16_value, uint16_t, ushort, (0x06))                                                                   \
    B(PLAIN, int32_value, int32_t, long, (0x04))                                                                       \
    B(PLAIN, uint32_value, uint32_t, ulong, (0x07))                                                                    \
    B(PLAIN, int64_value, int64_t, longlong, (0x05))                                                                   \
    B(PLAIN, uint64_value, uint64_t, ulonglong, (0x08))                                                                \
    B(PLAIN, float32_value, float, float, (0x09))                                                                      \
    B(PLAIN, float64_value, double, double, (0x0A))                                                                    \
    B(PLAIN, float128_value, DDS_XTypes_LongDouble, longdouble, (0x0B))                                                \
    B(PLAIN, char_value, char, char, (0x10))                                                                           \
    B(PLAIN, wchar_value, uint16_t, wchar, (0x11))                                                                     \
    B(PLAIN, enumerated_value, int32_t, long, (0x40))                                                                  \
    B(STRING, string8_value, DDS_XTypes_ANNOTATION_STRING_BOUND, _, (0x20))                                            \
    B(WSTRING, string16_value, DDS_XTypes_ANNOTATION_STRING_BOUND, _, (0x21))                                          \
    B(INLINE, extended_value, DDS_XTypes_ExtendedAnnotationParameterValue, _, (DDS_XTypes_DEFAULT_LABEL))
ORX_XTYPES_UNION_RECORD(DDS_XTypes_AnnotationParameterValue)
ORX_XTYPES_DECLARE_OPERATIONS(DDS_XTypes_AnnotationParameterValue)
ORX_XTYPES_DECLARE_DEFAULT_DISCRIMINATOR(DDS_XTypes_AnnotationParameterValue)

#define DDS_XTypes_AppliedAnnotationParameter_MEMBERS(M)                                                               \
    M(INLINE, paramname_hash, DDS_XTypes_NameHash, _)                                                                  \
    M(INLINE, value, DDS_XTypes_AnnotationParameterValue, _)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_AppliedAnnotationParameter)
ORX_XTYPES_DECLARE_OPERATIONS(DDS_XTypes_AppliedAnnotationParameter)

ORX_EXTERN_C_END
ORX_XCDR_SEQUENCE_DECLARE(DDS_XTypes_AppliedAnnotationParameterSeq, DDS_XTypes_AppliedAnnotationParameter)
ORX_EXTERN_C_BEGIN

#define DDS_XTypes_AppliedAnnotation_MEMBERS(M)                                                                        \
    M(INLINE, annotation_typeid, DDS_XTypes_TypeIdentifier, _)                                                         \
    M(OPTSEQ, param_seq, DDS_XTypes_AppliedAnnotationParameterSeq, DDS_XTypes_AppliedAnnotationParameter)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_AppliedAnnotation)
ORX_XTYPES_DECLARE_RECURSIVE_OPERATIONS(DDS_XTypes_AppliedAnnotation)

#define DDS_XTypes_AppliedVerbatimAnnotation_MEMBERS(M)                                                                \
    M(STRING, placement, DDS_XTypes_LANGUAGE_STRING_BOUND, _)                                                          \
    M(STRING, language, DDS_XTypes_LANGUAGE_STRING_BOUND, _)                                                           \
    M(USTRING, text, _, _)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_AppliedVerbatimAnnotation)
ORX_XTYPES_DECLARE_OPERATIONS(DDS_XTypes_AppliedVerbatimAnnotation)

#define DDS_XTypes_AppliedDocAnnotation_MEMBERS(M)                                                                     \
    M(STRING, format, DDS_XTypes_LANGUAGE_STRING_BOUND, _)                                                             \
    M(USTRING, text, _, _)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_AppliedDocAnnotation)
ORX_XTYPES_DECLARE_OPERATIONS(DDS_XTypes_AppliedDocAnnotation)

ORX_EXTERN_C_END
ORX_XCDR_SEQUENCE_DECLARE(DDS_XTypes_AppliedAnnotationSeq, DDS_XTypes_AppliedAnnotation)
ORX_XCDR_SEQUENCE_DECLARE(DDS_XTypes_AppliedVerbatimAnnotationSeq, DDS_XTypes_AppliedVerbatimAnnotation)
ORX_XCDR_SEQUENCE_DECLARE(DDS_XTypes_AppliedDocAnnotationSeq, DDS_XTypes_AppliedDocAnnotation)
ORX_EXTERN_C_BEGIN

/* Builtin annotations: every member optional. */
#define DDS_XTypes_MinimalAppliedBuiltinMemberAnnotations_MEMBERS(M)                                                   \
    M(OPTSTRING, unit, _, _)                                                                                           \
    M(OPTIONAL, min, DDS_XTypes_AnnotationParameterValue, _)                                                           \
    M(OPTIONAL, max, DDS_XTypes_AnnotationParameterValue, _)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_MinimalAppliedBuiltinMemberAnnotations)
ORX_XTYPES_DECLARE_OPERATIONS(DDS_XTypes_MinimalAppliedBuiltinMemberAnnotations)

#define DDS_XTypes_AppliedBuiltinMemberAnnotations_MEMBERS(M)                                                          \
    M(OPTSTRING, unit, _, _)                                                                                           \
    M(OPTIONAL, min, DDS_XTypes_AnnotationParameterValue, _)                                                           \
    M(OPTIONAL, max, DDS_XTypes_AnnotationParameterValue, _)                                                           \
    M(OPTSTRING, hash_id, _, _)                                                                                        \
    M(OPTIONAL, default_value, DDS_XTypes_AnnotationParameterValue, _)                                                 \
    M(OPTSEQ, verbatim_seq, DDS_XTypes_AppliedVerbatimAnnotationSeq, DDS_XTypes_AppliedVerbatimAnnotation)             \
    M(OPTSEQ, doc_seq, DDS_XTypes_AppliedDocAnnotationSeq, DDS_XTypes_AppliedDocAnnotation)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_AppliedBuiltinMemberAnnotations)
ORX_XTYPES_DECLARE_OPERATIONS(DDS_XTypes_AppliedBuiltinMemberAnnotations)

#define DDS_XTypes_MinimalAppliedBuiltinDiscriminatorAnnotations_MEMBERS(M)                                            \
    M(OPTIONAL, min, DDS_XTypes_AnnotationParameterValue, _)                                                           \
    M(OPTIONAL, max, DDS_XTypes_AnnotationParameterValue, _)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_MinimalAppliedBuiltinDiscriminatorAnnotations)
ORX_XTYPES_DECLARE_OPERATIONS(DDS_XTypes_MinimalAppliedBuiltinDiscriminatorAnnotations)

#define DDS_XTypes_AppliedBuiltinDiscriminatorAnnotations_MEMBERS(M)                                                   \
    M(OPTIONAL, verbatim, DDS_XTypes_AppliedVerbatimAnnotation, _)                                                     \
    M(OPTIONAL, min, DDS_XTypes_AnnotationParameterValue, _)                                                           \
    M(OPTIONAL, max, DDS_XTypes_AnnotationParameterValue, _)                                                           \
    M(OPTIONAL, default_value, DDS_XTypes_AnnotationParameterValue, _)                                                 \
    M(OPTSEQ, verbatim_seq, DDS_XTypes_AppliedVerbatimAnnotationSeq, DDS_XTypes_AppliedVerbatimAnnotation)             \
    M(OPTSEQ, doc_seq, DDS_XTypes_AppliedDocAnnotationSeq, DDS_XTypes_AppliedDocAnnotation)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_AppliedBuiltinDiscriminatorAnnotations)
ORX_XTYPES_DECLARE_OPERATIONS(DDS_XTypes_AppliedBuiltinDiscriminatorAnnotations)

ORX_EXTERN_C_END

ORX_XCDR_SEQUENCE_DECLARE(DDS_XTypes_AppliedBuiltinDiscriminatorAnnotationsSeq,
                          DDS_XTypes_AppliedBuiltinDiscriminatorAnnotations)
ORX_XCDR_SEQUENCE_DECLARE(DDS_XTypes_MinimalAppliedBuiltinDiscriminatorAnnotationsSeq,
                          DDS_XTypes_MinimalAppliedBuiltinDiscriminatorAnnotations)
ORX_XCDR_SEQUENCE_DECLARE(DDS_XTypes_MinimalAppliedBuiltinMemberAnnotationsSeq,
                          DDS_XTypes_MinimalAppliedBuiltinMemberAnnotations)

/* The types of this Part, for the descriptions' declarations. */
// clang-format off
#define DDS_XTypes_ANNOTATION_TYPES(X)                                                          \
    X(DDS_XTypes_ExtendedAnnotationParameterValue) X(DDS_XTypes_AnnotationParameterValue)       \
    X(DDS_XTypes_AppliedAnnotationParameter) X(DDS_XTypes_AppliedAnnotation)                    \
    X(DDS_XTypes_AppliedVerbatimAnnotation) X(DDS_XTypes_AppliedDocAnnotation)                  \
    X(DDS_XTypes_MinimalAppliedBuiltinMemberAnnotations)                                        \
    X(DDS_XTypes_AppliedBuiltinMemberAnnotations)                                               \
    X(DDS_XTypes_MinimalAppliedBuiltinDiscriminatorAnnotations)                                 \
    X(DDS_XTypes_AppliedBuiltinDiscriminatorAnnotations)
// clang-format on
/* Its sequences that records hold as members. */
// clang-format off
#define DDS_XTypes_ANNOTATION_MEMBER_SEQUENCES(X)                                               \
    X(DDS_XTypes_AppliedAnnotationParameterSeq) X(DDS_XTypes_AppliedAnnotationSeq)              \
    X(DDS_XTypes_AppliedVerbatimAnnotationSeq) X(DDS_XTypes_AppliedDocAnnotationSeq)
// clang-format on

#endif /* xcdr_typeObject_Annotation_h */
