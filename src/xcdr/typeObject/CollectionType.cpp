/* Alias and collection type descriptions: each type's TypeCode, sample
 * access information and operations, expanded from its member list in
 * CollectionType.h. */
#include "xcdr/typeObject/CollectionType.h"

#include <stddef.h>

#include "xcdr/typeObject/GeneratedTypes_impl.h"

/* A type that reaches the type identifier: get_typecode_with_node,
 * initialize without allocating pointers. */
#define DDS_XTypes_DEFINE_COLLECTION_DESCRIPTION(NAME, FLAG)                                                           \
    ORX_XTYPES_DEFINE_STRUCT(DDS_XTypes_##NAME, "DDS::XTypes::" #NAME, FLAG, true)                                     \
    ORX_XTYPES_DEFINE_WITH_NODE(DDS_XTypes_##NAME)
/* One that does not. */
#define DDS_XTypes_DEFINE_COLLECTION_PART(NAME, FLAG)                                                                  \
    ORX_XTYPES_DEFINE_STRUCT(DDS_XTypes_##NAME, "DDS::XTypes::" #NAME, FLAG, false)

DDS_XTypes_DEFINE_COLLECTION_DESCRIPTION(CommonAliasBody, ORX_CDR_TYPE_FLAG_FINAL)
    DDS_XTypes_DEFINE_COLLECTION_DESCRIPTION(CompleteAliasBody,
                                             0u) DDS_XTypes_DEFINE_COLLECTION_DESCRIPTION(MinimalAliasBody, 0u)
        DDS_XTypes_DEFINE_COLLECTION_DESCRIPTION(CompleteAliasHeader, 0u) DDS_XTypes_DEFINE_COLLECTION_PART(
            MinimalAliasHeader, 0u) DDS_XTypes_DEFINE_COLLECTION_DESCRIPTION(CompleteAliasType, ORX_CDR_TYPE_FLAG_FINAL)
            DDS_XTypes_DEFINE_COLLECTION_DESCRIPTION(MinimalAliasType, ORX_CDR_TYPE_FLAG_FINAL)
                DDS_XTypes_DEFINE_COLLECTION_DESCRIPTION(CompleteElementDetail, ORX_CDR_TYPE_FLAG_FINAL)
                    DDS_XTypes_DEFINE_COLLECTION_DESCRIPTION(CommonCollectionElement, ORX_CDR_TYPE_FLAG_FINAL)
                        DDS_XTypes_DEFINE_COLLECTION_DESCRIPTION(CompleteCollectionElement, 0u)
                            DDS_XTypes_DEFINE_COLLECTION_DESCRIPTION(MinimalCollectionElement, 0u)
                                DDS_XTypes_DEFINE_COLLECTION_PART(CommonCollectionHeader, ORX_CDR_TYPE_FLAG_FINAL)
                                    DDS_XTypes_DEFINE_COLLECTION_DESCRIPTION(CompleteCollectionHeader, 0u)
                                        DDS_XTypes_DEFINE_COLLECTION_PART(MinimalCollectionHeader, 0u)
                                            DDS_XTypes_DEFINE_COLLECTION_DESCRIPTION(CompleteSequenceType,
                                                                                     ORX_CDR_TYPE_FLAG_FINAL)
                                                DDS_XTypes_DEFINE_COLLECTION_DESCRIPTION(MinimalSequenceType,
                                                                                         ORX_CDR_TYPE_FLAG_FINAL)
                                                    DDS_XTypes_DEFINE_COLLECTION_PART(CommonArrayHeader,
                                                                                      ORX_CDR_TYPE_FLAG_FINAL)
                                                        DDS_XTypes_DEFINE_COLLECTION_DESCRIPTION(CompleteArrayHeader,
                                                                                                 0u)
                                                            DDS_XTypes_DEFINE_COLLECTION_PART(MinimalArrayHeader, 0u)
    /* Appendable, unlike its minimal form and the sequence and map types. */
    DDS_XTypes_DEFINE_COLLECTION_DESCRIPTION(CompleteArrayType, 0u)
        DDS_XTypes_DEFINE_COLLECTION_DESCRIPTION(MinimalArrayType, ORX_CDR_TYPE_FLAG_FINAL)
            DDS_XTypes_DEFINE_COLLECTION_DESCRIPTION(CompleteMapType, ORX_CDR_TYPE_FLAG_FINAL)
                DDS_XTypes_DEFINE_COLLECTION_DESCRIPTION(MinimalMapType, ORX_CDR_TYPE_FLAG_FINAL)
