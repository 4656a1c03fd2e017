/* Internal to the type-object module: the engine (GeneratedTypeEngine.h)
 * and the declarations every .cpp of the model needs to name the types of
 * the other Parts in its member lists: each type's description getter and
 * the type-erased operations of each sequence that records hold as
 * members. The lists live in the public headers, next to the member lists
 * (DDS_XTypes_<PART>_TYPES, DDS_XTypes_<PART>_MEMBER_SEQUENCES). */
#ifndef xcdr_typeObject_GeneratedTypes_impl_h
#define xcdr_typeObject_GeneratedTypes_impl_h

#include "xcdr/typeObject/Annotation.h"
#include "xcdr/typeObject/AnnotationType.h"
#include "xcdr/typeObject/CollectionType.h"
#include "xcdr/typeObject/EnumType.h"
#include "xcdr/typeObject/GeneratedTypeEngine.h"
#include "xcdr/typeObject/StructType.h"
#include "xcdr/typeObject/TypeIdentifier.h"
#include "xcdr/typeObject/TypeObject.h"
#include "xcdr/typeObject/UnionType.h"

#define ORX_XTYPES_ALL_TYPES(X)                                                                                        \
    DDS_XTypes_IDENTIFIER_TYPES(X) DDS_XTypes_ANNOTATION_TYPES(X) DDS_XTypes_STRUCT_TYPES(X) DDS_XTypes_UNION_TYPES(X) \
        DDS_XTypes_ANNOTATION_TYPE_TYPES(X) DDS_XTypes_COLLECTION_TYPES(X) DDS_XTypes_ENUM_TYPES(X)                    \
            DDS_XTypes_TYPE_OBJECT_TYPES(X)
#define ORX_XTYPES_ALL_MEMBER_SEQUENCES(X)                                                                             \
    DDS_XTypes_IDENTIFIER_MEMBER_SEQUENCES(X) DDS_XTypes_ANNOTATION_MEMBER_SEQUENCES(X)                                \
        DDS_XTypes_STRUCT_MEMBER_SEQUENCES(X) DDS_XTypes_UNION_MEMBER_SEQUENCES(X)                                     \
            DDS_XTypes_ANNOTATION_TYPE_MEMBER_SEQUENCES(X) DDS_XTypes_ENUM_MEMBER_SEQUENCES(X)                         \
                DDS_XTypes_TYPE_OBJECT_MEMBER_SEQUENCES(X)

#define ORX_XTYPES_DECLARE_TYPE_INFO(T) const zeph::xcdr::detail::TypeInfo &T##_typeInfo();
ORX_XTYPES_ALL_TYPES(ORX_XTYPES_DECLARE_TYPE_INFO)
ORX_XTYPES_ALL_MEMBER_SEQUENCES(ORX_XTYPES_DECLARE_SEQUENCE_OPS)

#endif /* xcdr_typeObject_GeneratedTypes_impl_h */
