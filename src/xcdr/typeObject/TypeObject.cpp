/* TypeObject, type-object pairs and TypeInformation: each type's TypeCode,
 * sample access information and operations, expanded from its member list
 * in TypeObject.h, and the sequences of these types. */
#include "xcdr/typeObject/TypeObject.h"

#include <stddef.h>

#include "xcdr/typeObject/GeneratedTypes_impl.h"
#include "xcdr/typeObject/SequenceTemplate.h"

ORX_XCDR_SEQUENCE_DEFINE(DDS_XTypes_TypeObjectSeq, DDS_XTypes_TypeObject, RECORD)
ORX_XCDR_SEQUENCE_DEFINE(DDS_XTypes_TypeIdentifierPairSeq, DDS_XTypes_TypeIdentifierPair, RECORD)
ORX_XCDR_SEQUENCE_DEFINE(DDS_XTypes_TypeIdentifierTypeObjectPairSeq, DDS_XTypes_TypeIdentifierTypeObjectPair, RECORD)
ORX_XCDR_SEQUENCE_DEFINE(DDS_XTypes_TypeIdentifierWithSizeSeq, DDS_XTypes_TypeIdentifierWithSize, RECORD)
ORX_XCDR_SEQUENCE_DEFINE(DDS_XTypes_TypeIdentifierWithDependenciesSeq, DDS_XTypes_TypeIdentifierWithDependencies,
                         RECORD)
ORX_XCDR_SEQUENCE_DEFINE(DDS_XTypes_TypeInformationSeq, DDS_XTypes_TypeInformation, RECORD)
DDS_XTypes_TYPE_OBJECT_MEMBER_SEQUENCES(ORX_XTYPES_DEFINE_SEQUENCE_OPS)

    ORX_XTYPES_DEFINE_STRUCT(DDS_XTypes_CompleteExtendedType, "DDS::XTypes::CompleteExtendedType",
                             ORX_CDR_TYPE_FLAG_MUTABLE, false)
        ORX_XTYPES_DEFINE_STRUCT(DDS_XTypes_MinimalExtendedType, "DDS::XTypes::MinimalExtendedType",
                                 ORX_CDR_TYPE_FLAG_MUTABLE, false)
            ORX_XTYPES_DEFINE_UNION(DDS_XTypes_CompleteTypeObject, "DDS::XTypes::CompleteTypeObject",
                                    ORX_CDR_TYPE_FLAG_FINAL,
                                    true) ORX_XTYPES_DEFINE_WITH_NODE(DDS_XTypes_CompleteTypeObject)
                ORX_XTYPES_DEFINE_UNION(DDS_XTypes_MinimalTypeObject, "DDS::XTypes::MinimalTypeObject",
                                        ORX_CDR_TYPE_FLAG_FINAL,
                                        true) ORX_XTYPES_DEFINE_WITH_NODE(DDS_XTypes_MinimalTypeObject)
                    ORX_XTYPES_DEFINE_UNION(DDS_XTypes_TypeObject, "DDS::XTypes::TypeObject", 0u,
                                            true) ORX_XTYPES_DEFINE_WITH_NODE(DDS_XTypes_TypeObject)

#define DDS_XTypes_DEFINE_TYPE_OBJECT_PART(NAME, FLAG)                                                                 \
    ORX_XTYPES_DEFINE_STRUCT(DDS_XTypes_##NAME, "DDS::XTypes::" #NAME, FLAG, true)                                     \
    ORX_XTYPES_DEFINE_WITH_NODE(DDS_XTypes_##NAME)

                        DDS_XTypes_DEFINE_TYPE_OBJECT_PART(TypeIdentifierTypeObjectPair, ORX_CDR_TYPE_FLAG_FINAL)
                            DDS_XTypes_DEFINE_TYPE_OBJECT_PART(TypeIdentifierPair, ORX_CDR_TYPE_FLAG_FINAL)
                                DDS_XTypes_DEFINE_TYPE_OBJECT_PART(TypeIdentifierWithSize, 0u)
                                    DDS_XTypes_DEFINE_TYPE_OBJECT_PART(TypeIdentifierTypeObjectPairSeqContainer,
                                                                       ORX_CDR_TYPE_FLAG_FINAL)
                                        DDS_XTypes_DEFINE_TYPE_OBJECT_PART(TypeIdentifierWithDependencies, 0u)
                                            ORX_XTYPES_DEFINE_STRUCT_WITH_IDS(DDS_XTypes_TypeInformation,
                                                                              "DDS::XTypes::TypeInformation",
                                                                              ORX_CDR_TYPE_FLAG_MUTABLE, true,
                                                                              (DDS_XTypes_TYPE_INFORMATION_MINIMAL_ID,
                                                                               DDS_XTypes_TYPE_INFORMATION_COMPLETE_ID))
                                                ORX_XTYPES_DEFINE_WITH_NODE(DDS_XTypes_TypeInformation)
