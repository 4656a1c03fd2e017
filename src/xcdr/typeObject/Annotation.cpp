/* Annotation parameter values and applied annotations: each type's
 * TypeCode, sample access information and operations, expanded from its
 * member list in Annotation.h, and the sequences of these types. */
#include "xcdr/typeObject/Annotation.h"

#include <stddef.h>

#include "xcdr/typeObject/GeneratedTypes_impl.h"
#include "xcdr/typeObject/SequenceTemplate.h"

/* ---- Sequences -------------------------------------------------------------------- */

ORX_XCDR_SEQUENCE_DEFINE(DDS_XTypes_AppliedAnnotationParameterSeq, DDS_XTypes_AppliedAnnotationParameter, RECORD)
ORX_XCDR_SEQUENCE_DEFINE(DDS_XTypes_AppliedAnnotationSeq, DDS_XTypes_AppliedAnnotation, RECORD)
ORX_XCDR_SEQUENCE_DEFINE(DDS_XTypes_AppliedVerbatimAnnotationSeq, DDS_XTypes_AppliedVerbatimAnnotation, RECORD)
ORX_XCDR_SEQUENCE_DEFINE(DDS_XTypes_AppliedDocAnnotationSeq, DDS_XTypes_AppliedDocAnnotation, RECORD)
ORX_XCDR_SEQUENCE_DEFINE(DDS_XTypes_AppliedBuiltinDiscriminatorAnnotationsSeq,
                         DDS_XTypes_AppliedBuiltinDiscriminatorAnnotations, RECORD)
ORX_XCDR_SEQUENCE_DEFINE(DDS_XTypes_MinimalAppliedBuiltinDiscriminatorAnnotationsSeq,
                         DDS_XTypes_MinimalAppliedBuiltinDiscriminatorAnnotations, RECORD)
ORX_XCDR_SEQUENCE_DEFINE(DDS_XTypes_MinimalAppliedBuiltinMemberAnnotationsSeq,
                         DDS_XTypes_MinimalAppliedBuiltinMemberAnnotations, RECORD)
DDS_XTypes_ANNOTATION_MEMBER_SEQUENCES(ORX_XTYPES_DEFINE_SEQUENCE_OPS)

    /* ---- Types ---------------------------------------------------------------------------- */

    ORX_XTYPES_DEFINE_STRUCT(DDS_XTypes_ExtendedAnnotationParameterValue,
                             "DDS::XTypes::ExtendedAnnotationParameterValue", ORX_CDR_TYPE_FLAG_MUTABLE, false)
        ORX_XTYPES_DEFINE_UNION(DDS_XTypes_AnnotationParameterValue, "DDS::XTypes::AnnotationParameterValue",
                                ORX_CDR_TYPE_FLAG_FINAL,
                                false) ORX_XTYPES_DEFINE_STRUCT(DDS_XTypes_AppliedAnnotationParameter,
                                                                "DDS::XTypes::AppliedAnnotationParameter", 0u, false)
            ORX_XTYPES_DEFINE_STRUCT(DDS_XTypes_AppliedAnnotation, "DDS::XTypes::AppliedAnnotation", 0u,
                                     true) ORX_XTYPES_DEFINE_WITH_NODE(DDS_XTypes_AppliedAnnotation)
                ORX_XTYPES_DEFINE_STRUCT(DDS_XTypes_AppliedVerbatimAnnotation, "DDS::XTypes::AppliedVerbatimAnnotation",
                                         ORX_CDR_TYPE_FLAG_FINAL, false)
                    ORX_XTYPES_DEFINE_STRUCT(DDS_XTypes_AppliedDocAnnotation, "DDS::XTypes::AppliedDocAnnotation",
                                             ORX_CDR_TYPE_FLAG_FINAL, false)
                        ORX_XTYPES_DEFINE_STRUCT(DDS_XTypes_MinimalAppliedBuiltinMemberAnnotations,
                                                 "DDS::XTypes::MinimalAppliedBuiltinMemberAnnotations", 0u, false)
                            ORX_XTYPES_DEFINE_STRUCT(DDS_XTypes_AppliedBuiltinMemberAnnotations,
                                                     "DDS::XTypes::AppliedBuiltinMemberAnnotations", 0u, false)
                                ORX_XTYPES_DEFINE_STRUCT(DDS_XTypes_MinimalAppliedBuiltinDiscriminatorAnnotations,
                                                         "DDS::XTypes::MinimalAppliedBuiltinDiscriminatorAnnotations",
                                                         0u, false)
                                    ORX_XTYPES_DEFINE_STRUCT(DDS_XTypes_AppliedBuiltinDiscriminatorAnnotations,
                                                             "DDS::XTypes::AppliedBuiltinDiscriminatorAnnotations", 0u,
                                                             false)
