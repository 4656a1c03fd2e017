/* Alias and collection type descriptions (XTypes type descriptions): alias
 * bodies, headers and types, collection elements and element details,
 * collection and array headers, and the sequence, array and map types in
 * their complete and minimal forms, the branches 0x30, 0x60, 0x61 and 0x62
 * of the complete and minimal TypeObject.
 *
 * Each type is one member list below, expanded into its record by
 * GeneratedType.h and into its TypeCode, sample access information and
 * operations by CollectionType.cpp; see GeneratedType.h for the operation
 * family and the member kinds. Optional members (the builtin and custom
 * annotations, the detail of the complete collection header) are pointers,
 * null when absent. Nothing here logs.
 */
#ifndef xcdr_typeObject_CollectionType_h
#define xcdr_typeObject_CollectionType_h

#include <stdint.h>

#include "log/Export.h"
#include "xcdr/typeObject/Annotation.h"
#include "xcdr/typeObject/GeneratedType.h"
#include "xcdr/typeObject/Sequence.h"
#include "xcdr/typeObject/StructType.h"
#include "xcdr/typeObject/TypeIdentifier.h"

ORX_EXTERN_C_BEGIN

#define DDS_XTypes_CommonAliasBody_MEMBERS(M)                                                                          \
    M(PLAIN, related_flags, uint16_t, ushort)                                                                          \
    M(INLINE, related_type, DDS_XTypes_TypeIdentifier, _)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_CommonAliasBody)
ORX_XTYPES_DECLARE_RECURSIVE_OPERATIONS(DDS_XTypes_CommonAliasBody)

#define DDS_XTypes_CompleteAliasBody_MEMBERS(M)                                                                        \
    M(INLINE, common, DDS_XTypes_CommonAliasBody, _)                                                                   \
    M(OPTIONAL, ann_builtin, DDS_XTypes_AppliedBuiltinMemberAnnotations, _)                                            \
    M(OPTSEQ, ann_custom, DDS_XTypes_AppliedAnnotationSeq, DDS_XTypes_AppliedAnnotation)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_CompleteAliasBody)
ORX_XTYPES_DECLARE_RECURSIVE_OPERATIONS(DDS_XTypes_CompleteAliasBody)

#define DDS_XTypes_MinimalAliasBody_MEMBERS(M)                                                                         \
    M(INLINE, common, DDS_XTypes_CommonAliasBody, _)                                                                   \
    M(OPTIONAL, ann_builtin, DDS_XTypes_MinimalAppliedBuiltinMemberAnnotations, _)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_MinimalAliasBody)
ORX_XTYPES_DECLARE_RECURSIVE_OPERATIONS(DDS_XTypes_MinimalAliasBody)

#define DDS_XTypes_CompleteAliasHeader_MEMBERS(M) M(INLINE, detail, DDS_XTypes_CompleteTypeDetail, _)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_CompleteAliasHeader)
ORX_XTYPES_DECLARE_RECURSIVE_OPERATIONS(DDS_XTypes_CompleteAliasHeader)

#define DDS_XTypes_MinimalAliasHeader_MEMBERS(M) M(DUMMY, dummy, _, _)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_MinimalAliasHeader)
ORX_XTYPES_DECLARE_OPERATIONS(DDS_XTypes_MinimalAliasHeader)

#define DDS_XTypes_CompleteAliasType_MEMBERS(M)                                                                        \
    M(INLINE, alias_flags, DDS_XTypes_AliasTypeFlag, _)                                                                \
    M(INLINE, header, DDS_XTypes_CompleteAliasHeader, _)                                                               \
    M(INLINE, body, DDS_XTypes_CompleteAliasBody, _)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_CompleteAliasType)
ORX_XTYPES_DECLARE_RECURSIVE_OPERATIONS(DDS_XTypes_CompleteAliasType)

#define DDS_XTypes_MinimalAliasType_MEMBERS(M)                                                                         \
    M(INLINE, alias_flags, DDS_XTypes_AliasTypeFlag, _)                                                                \
    M(INLINE, header, DDS_XTypes_MinimalAliasHeader, _)                                                                \
    M(INLINE, body, DDS_XTypes_MinimalAliasBody, _)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_MinimalAliasType)
ORX_XTYPES_DECLARE_RECURSIVE_OPERATIONS(DDS_XTypes_MinimalAliasType)

#define DDS_XTypes_CompleteElementDetail_MEMBERS(M)                                                                    \
    M(OPTIONAL, ann_builtin, DDS_XTypes_AppliedBuiltinMemberAnnotations, _)                                            \
    M(OPTSEQ, ann_custom, DDS_XTypes_AppliedAnnotationSeq, DDS_XTypes_AppliedAnnotation)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_CompleteElementDetail)
ORX_XTYPES_DECLARE_RECURSIVE_OPERATIONS(DDS_XTypes_CompleteElementDetail)

#define DDS_XTypes_CommonCollectionElement_MEMBERS(M)                                                                  \
    M(PLAIN, element_flags, uint16_t, ushort)                                                                          \
    M(INLINE, type, DDS_XTypes_TypeIdentifier, _)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_CommonCollectionElement)
ORX_XTYPES_DECLARE_RECURSIVE_OPERATIONS(DDS_XTypes_CommonCollectionElement)

#define DDS_XTypes_CompleteCollectionElement_MEMBERS(M)                                                                \
    M(INLINE, common, DDS_XTypes_CommonCollectionElement, _)                                                           \
    M(INLINE, detail, DDS_XTypes_CompleteElementDetail, _)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_CompleteCollectionElement)
ORX_XTYPES_DECLARE_RECURSIVE_OPERATIONS(DDS_XTypes_CompleteCollectionElement)

#define DDS_XTypes_MinimalCollectionElement_MEMBERS(M) M(INLINE, common, DDS_XTypes_CommonCollectionElement, _)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_MinimalCollectionElement)
ORX_XTYPES_DECLARE_RECURSIVE_OPERATIONS(DDS_XTypes_MinimalCollectionElement)

#define DDS_XTypes_CommonCollectionHeader_MEMBERS(M) M(PLAIN, bound, uint32_t, ulong)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_CommonCollectionHeader)
ORX_XTYPES_DECLARE_OPERATIONS(DDS_XTypes_CommonCollectionHeader)

#define DDS_XTypes_CompleteCollectionHeader_MEMBERS(M)                                                                 \
    M(INLINE, common, DDS_XTypes_CommonCollectionHeader, _)                                                            \
    M(OPTIONAL, detail, DDS_XTypes_CompleteTypeDetail, _)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_CompleteCollectionHeader)
ORX_XTYPES_DECLARE_RECURSIVE_OPERATIONS(DDS_XTypes_CompleteCollectionHeader)

#define DDS_XTypes_MinimalCollectionHeader_MEMBERS(M) M(INLINE, common, DDS_XTypes_CommonCollectionHeader, _)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_MinimalCollectionHeader)
ORX_XTYPES_DECLARE_OPERATIONS(DDS_XTypes_MinimalCollectionHeader)

#define DDS_XTypes_CompleteSequenceType_MEMBERS(M)                                                                     \
    M(INLINE, collection_flag, DDS_XTypes_CollectionTypeFlag, _)                                                       \
    M(INLINE, header, DDS_XTypes_CompleteCollectionHeader, _)                                                          \
    M(INLINE, element, DDS_XTypes_CompleteCollectionElement, _)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_CompleteSequenceType)
ORX_XTYPES_DECLARE_RECURSIVE_OPERATIONS(DDS_XTypes_CompleteSequenceType)

#define DDS_XTypes_MinimalSequenceType_MEMBERS(M)                                                                      \
    M(INLINE, collection_flag, DDS_XTypes_CollectionTypeFlag, _)                                                       \
    M(INLINE, header, DDS_XTypes_MinimalCollectionHeader, _)                                                           \
    M(INLINE, element, DDS_XTypes_MinimalCollectionElement, _)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_MinimalSequenceType)
ORX_XTYPES_DECLARE_RECURSIVE_OPERATIONS(DDS_XTypes_MinimalSequenceType)

#define DDS_XTypes_CommonArrayHeader_MEMBERS(M) M(PRIMSEQ, bound_seq, ORXXCdrUnsignedLongSeq, ulong)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_CommonArrayHeader)
ORX_XTYPES_DECLARE_OPERATIONS(DDS_XTypes_CommonArrayHeader)

#define DDS_XTypes_CompleteArrayHeader_MEMBERS(M)                                                                      \
    M(INLINE, common, DDS_XTypes_CommonArrayHeader, _)                                                                 \
    M(INLINE, detail, DDS_XTypes_CompleteTypeDetail, _)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_CompleteArrayHeader)
ORX_XTYPES_DECLARE_RECURSIVE_OPERATIONS(DDS_XTypes_CompleteArrayHeader)

#define DDS_XTypes_MinimalArrayHeader_MEMBERS(M) M(INLINE, common, DDS_XTypes_CommonArrayHeader, _)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_MinimalArrayHeader)
ORX_XTYPES_DECLARE_OPERATIONS(DDS_XTypes_MinimalArrayHeader)

#define DDS_XTypes_CompleteArrayType_MEMBERS(M)                                                                        \
    M(INLINE, collection_flag, DDS_XTypes_CollectionTypeFlag, _)                                                       \
    M(INLINE, header, DDS_XTypes_CompleteArrayHeader, _)                                                               \
    M(INLINE, element, DDS_XTypes_CompleteCollectionElement, _)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_CompleteArrayType)
ORX_XTYPES_DECLARE_RECURSIVE_OPERATIONS(DDS_XTypes_CompleteArrayType)

#define DDS_XTypes_MinimalArrayType_MEMBERS(M)                                                                         \
    M(INLINE, collection_flag, DDS_XTypes_CollectionTypeFlag, _)                                                       \
    M(INLINE, header, DDS_XTypes_MinimalArrayHeader, _)                                                                \
    M(INLINE, element, DDS_XTypes_MinimalCollectionElement, _)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_MinimalArrayType)
ORX_XTYPES_DECLARE_RECURSIVE_OPERATIONS(DDS_XTypes_MinimalArrayType)

#define DDS_XTypes_CompleteMapType_MEMBERS(M)                                                                          \
    M(INLINE, collection_flag, DDS_XTypes_CollectionTypeFlag, _)                                                       \
    M(INLINE, header, DDS_XTypes_CompleteCollectionHeader, _)                                                          \
    M(INLINE, key, DDS_XTypes_CompleteCollectionElement, _)                                                            \
    M(INLINE, element, DDS_XTypes_CompleteCollectionElement, _)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_CompleteMapType)
ORX_XTYPES_DECLARE_RECURSIVE_OPERATIONS(DDS_XTypes_CompleteMapType)

#define DDS_XTypes_MinimalMapType_MEMBERS(M)                                                                           \
    M(INLINE, collection_flag, DDS_XTypes_CollectionTypeFlag, _)                                                       \
    M(INLINE, header, DDS_XTypes_MinimalCollectionHeader, _)                                                           \
    M(INLINE, key, DDS_XTypes_MinimalCollectionElement, _)                                                             \
    M(INLINE, element, DDS_XTypes_MinimalCollectionElement, _)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_MinimalMapType)
ORX_XTYPES_DECLARE_RECURSIVE_OPERATIONS(DDS_XTypes_MinimalMapType)

ORX_EXTERN_C_END

/* The types of this Part, for the descriptions' declarations. */
// clang-format off
#define DDS_XTypes_COLLECTION_TYPES(X)                                                          \
    X(DDS_XTypes_CommonAliasBody) X(DDS_XTypes_CompleteAliasBody) X(DDS_XTypes_MinimalAliasBody) \
    X(DDS_XTypes_CompleteAliasHeader) X(DDS_XTypes_MinimalAliasHeader)                          \
    X(DDS_XTypes_CompleteAliasType) X(DDS_XTypes_MinimalAliasType)                              \
    X(DDS_XTypes_CompleteElementDetail) X(DDS_XTypes_CommonCollectionElement)                   \
    X(DDS_XTypes_CompleteCollectionElement) X(DDS_XTypes_MinimalCollectionElement)              \
    X(DDS_XTypes_CommonCollectionHeader) X(DDS_XTypes_CompleteCollectionHeader)                 \
    X(DDS_XTypes_MinimalCollectionHeader) X(DDS_XTypes_CompleteSequenceType)                    \
    X(DDS_XTypes_MinimalSequenceType) X(DDS_XTypes_CommonArrayHeader)                           \
    X(DDS_XTypes_CompleteArrayHeader) X(DDS_XTypes_MinimalArrayHeader)                          \
    X(DDS_XTypes_CompleteArrayType) X(DDS_XTypes_MinimalArrayType) X(DDS_XTypes_CompleteMapType) \
    X(DDS_XTypes_MinimalMapType)
// clang-format on

#endif /* xcdr_typeObject_CollectionType_h */
