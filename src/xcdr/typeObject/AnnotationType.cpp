/* Annotation type descriptions: each type's TypeCode, sample access
 * information and operations, expanded from its member list in
 * AnnotationType.h, and the parameter sequences. */
#include "xcdr/typeObject/AnnotationType.h"

#include <stddef.h>

#include "xcdr/typeObject/GeneratedTypes_impl.h"
#include "xcdr/typeObject/SequenceTemplate.h"

ORX_XCDR_SEQUENCE_DEFINE(DDS_XTypes_CompleteAnnotationParameterSeq, DDS_XTypes_CompleteAnnotationParameter, RECORD)
ORX_XCDR_SEQUENCE_DEFINE(DDS_XTypes_MinimalAnnotationParameterSeq, DDS_XTypes_MinimalAnnotationParameter, RECORD)
DDS_XTypes_ANNOTATION_TYPE_MEMBER_SEQUENCES(ORX_XTYPES_DEFINE_SEQUENCE_OPS)

/* Every type but the two headers reaches the type identifier. */
#define DDS_XTypes_DEFINE_ANNOTATION_DESCRIPTION(NAME, FLAG)                                                           \
    ORX_XTYPES_DEFINE_STRUCT(DDS_XTypes_##NAME, "DDS::XTypes::" #NAME, FLAG, true)                                     \
    ORX_XTYPES_DEFINE_WITH_NODE(DDS_XTypes_##NAME)

    DDS_XTypes_DEFINE_ANNOTATION_DESCRIPTION(CommonAnnotationParameter, ORX_CDR_TYPE_FLAG_FINAL)
        DDS_XTypes_DEFINE_ANNOTATION_DESCRIPTION(CompleteAnnotationParameter, 0u)
            DDS_XTypes_DEFINE_ANNOTATION_DESCRIPTION(MinimalAnnotationParameter, 0u)
                ORX_XTYPES_DEFINE_STRUCT(DDS_XTypes_CompleteAnnotationHeader, "DDS::XTypes::CompleteAnnotationHeader",
                                         0u, false)
                    ORX_XTYPES_DEFINE_STRUCT(DDS_XTypes_MinimalAnnotationHeader, "DDS::XTypes::MinimalAnnotationHeader",
                                             0u, false)
                        DDS_XTypes_DEFINE_ANNOTATION_DESCRIPTION(CompleteAnnotationType, ORX_CDR_TYPE_FLAG_FINAL)
                            DDS_XTypes_DEFINE_ANNOTATION_DESCRIPTION(MinimalAnnotationType, ORX_CDR_TYPE_FLAG_FINAL)
