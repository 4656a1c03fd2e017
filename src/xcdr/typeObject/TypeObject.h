/* The top of the XTypes type descriptions: the complete and minimal
 * TypeObject unions with their extension placeholders, the TypeObject
 * that carries one of the two forms, the pairs of a type identifier with a
 * TypeObject or another identifier, the container of pair sequences that
 * type lookup replies carry, and the TypeInformation that discovery
 * exchanges (its members travel under the ids 0x1001 and 0x1002).
 *
 * Each type is one member list below, expanded into its record by
 * GeneratedType.h and into its TypeCode, sample access information and
 * operations by TypeObject.cpp; see GeneratedType.h for the operation
 * family. A union record holds every branch in storage of its own, so a
 * TypeObject record holds a whole complete and a whole minimal TypeObject,
 * each with every branch: initialize and finalize treat them all, copy only
 * the branch the source's discriminator selects (in the two forms any other
 * value selects extended_type; in the TypeObject, values other than 0xF1 and
 * 0xF2 select nothing). Nothing here logs.
 */
#ifndef xcdr_typeObject_TypeObject_h
#define xcdr_typeObject_TypeObject_h

#include <stdint.h>

#include "log/Export.h"
#include "xcdr/typeObject/AnnotationType.h"
#include "xcdr/typeObject/CollectionType.h"
#include "xcdr/typeObject/EnumType.h"
#include "xcdr/typeObject/GeneratedType.h"
#include "xcdr/typeObject/Sequence.h"
#include "xcdr/typeObject/StructType.h"
#include "xcdr/typeObject/TypeIdentifier.h"
#include "xcdr/typeObject/UnionType.h"

/* Type kinds that select the branches of the two forms. */
#define DDS_XTypes_TK_ALIAS 0x30
#define DDS_XTypes_TK_BITMASK 0x41
#define DDS_XTypes_TK_ANNOTATION 0x50
#define DDS_XTypes_TK_STRUCTURE 0x51
#define DDS_XTypes_TK_UNION 0x52
#define DDS_XTypes_TK_BITSET 0x53
#define DDS_XTypes_TK_UNION64 0x54
#define DDS_XTypes_TK_SEQUENCE 0x60
#define DDS_XTypes_TK_ARRAY 0x61
#define DDS_XTypes_TK_MAP 0x62
/* Member ids of the TypeInformation. */
#define DDS_XTypes_TYPE_INFORMATION_MINIMAL_ID 0x1001
#define DDS_XTypes_TYPE_INFORMATION_COMPLETE_ID 0x1002

ORX_EXTERN_C_BEGIN

#define DDS_XTypes_CompleteExtendedType_MEMBERS(M) M(DUMMY, dummy, _, _)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_CompleteExtendedType)
ORX_XTYPES_DECLARE_OPERATIONS(DDS_XTypes_CompleteExtendedType)

#define DDS_XTypes_MinimalExtendedType_MEMBERS(M) M(DUMMY, dummy, _, _)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_MinimalExtendedType)
ORX_XTYPES_DECLARE_OPERATIONS(DDS_XTypes_MinimalExtendedType)

/* The complete and minimal forms: the same branches, each of its form. */
#define DDS_XTypes_TYPE_OBJECT_FORM_BRANCHES(B, FORM)                                                                  \
    B(INLINE, alias_type, DDS_XTypes_##FORM##AliasType, _, (0x30))                                                     \
    B(INLINE, annotation_type, DDS_XTypes_##FORM##AnnotationType, _, (0x50))                                           \
    B(INLINE, struct_type, DDS_XTypes_##FORM##StructType, _, (0x51))                                                   \
    B(INLINE, union_type, DDS_XTypes_##FORM##UnionType, _, (0x52))                                                     \
    B(INLINE, union64_type, DDS_XTypes_##FORM##Union64Type, _, (0x54))                                                 \
    B(INLINE, bitset_type, DDS_XTypes_##FORM##BitsetType, _, (0x53))                                                   \
    B(INLINE, sequence_type, DDS_XTypes_##FORM##SequenceType, _, (0x60))                                               \
    B(INLINE, array_type, DDS_XTypes_##FORM##ArrayType, _, (0x61))                                                     \
    B(INLINE, map_type, DDS_XTypes_##FORM##MapType, _, (0x62))                                                         \
    B(INLINE, enumerated_type, DDS_XTypes_##FORM##EnumeratedType, _, (0x40))                                           \
    B(INLINE, bitmask_type, DDS_XTypes_##FORM##BitmaskType, _, (0x41))                                                 \
    B(INLINE, extended_type, DDS_XTypes_##FORM##ExtendedType, _, (DDS_XTypes_DEFAULT_LABEL))
#define DDS_XTypes_CompleteTypeObject_BRANCHES(B) DDS_XTypes_TYPE_OBJECT_FORM_BRANCHES(B, Complete)
#define DDS_XTypes_MinimalTypeObject_BRANCHES(B) DDS_XTypes_TYPE_OBJECT_FORM_BRANCHES(B, Minimal)
ORX_XTYPES_UNION_RECORD(DDS_XTypes_CompleteTypeObject)
ORX_XTYPES_DECLARE_RECURSIVE_OPERATIONS(DDS_XTypes_CompleteTypeObject)
ORX_XTYPES_DECLARE_DEFAULT_DISCRIMINATOR(DDS_XTypes_CompleteTypeObject)
ORX_XTYPES_UNION_RECORD(DDS_XTypes_MinimalTypeObject)
ORX_XTYPES_DECLARE_RECURSIVE_OPERATIONS(DDS_XTypes_MinimalTypeObject)
ORX_XTYPES_DECLARE_DEFAULT_DISCRIMINATOR(DDS_XTypes_MinimalTypeObject)

#define DDS_XTypes_TypeObject_BRANCHES(B)                                                                              \
    B(INLINE, complete, DDS_XTypes_CompleteTypeObject, _, (DDS_XTypes_EK_COMPLETE))                                    \
    B(INLINE, minimal, DDS_XTypes_MinimalTypeObject, _, (DDS_XTypes_EK_MINIMAL))
ORX_XTYPES_UNION_RECORD(DDS_XTypes_TypeObject)
ORX_XTYPES_DECLARE_RECURSIVE_OPERATIONS(DDS_XTypes_TypeObject)
ORX_XTYPES_DECLARE_DEFAULT_DISCRIMINATOR(DDS_XTypes_TypeObject)

#define DDS_XTypes_TypeIdentifierTypeObjectPair_MEMBERS(M)                                                             \
    M(INLINE, type_identifier, DDS_XTypes_TypeIdentifier, _)                                                           \
    M(INLINE, type_object, DDS_XTypes_TypeObject, _)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_TypeIdentifierTypeObjectPair)
ORX_XTYPES_DECLARE_RECURSIVE_OPERATIONS(DDS_XTypes_TypeIdentifierTypeObjectPair)

#define DDS_XTypes_TypeIdentifierPair_MEMBERS(M)                                                                       \
    M(INLINE, type_identifier1, DDS_XTypes_TypeIdentifier, _)                                                          \
    M(INLINE, type_identifier2, DDS_XTypes_TypeIdentifier, _)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_TypeIdentifierPair)
ORX_XTYPES_DECLARE_RECURSIVE_OPERATIONS(DDS_XTypes_TypeIdentifierPair)

#define DDS_XTypes_TypeIdentifierWithSize_MEMBERS(M)                                                                   \
    M(INLINE, type_id, DDS_XTypes_TypeIdentifier, _)                                                                   \
    M(PLAIN, typeobject_serialized_size, uint32_t, ulong)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_TypeIdentifierWithSize)
ORX_XTYPES_DECLARE_RECURSIVE_OPERATIONS(DDS_XTypes_TypeIdentifierWithSize)

ORX_EXTERN_C_END

ORX_XCDR_SEQUENCE_DECLARE(DDS_XTypes_TypeObjectSeq, DDS_XTypes_TypeObject)
ORX_XCDR_SEQUENCE_DECLARE(DDS_XTypes_TypeIdentifierPairSeq, DDS_XTypes_TypeIdentifierPair)
ORX_XCDR_SEQUENCE_DECLARE(DDS_XTypes_TypeIdentifierTypeObjectPairSeq, DDS_XTypes_TypeIdentifierTypeObjectPair)
ORX_XCDR_SEQUENCE_DECLARE(DDS_XTypes_TypeIdentifierWithSizeSeq, DDS_XTypes_TypeIdentifierWithSize)

ORX_EXTERN_C_BEGIN

#define DDS_XTypes_TypeIdentifierTypeObjectPairSeqContainer_MEMBERS(M)                                                 \
    M(SEQ, pair_seq, DDS_XTypes_TypeIdentifierTypeObjectPairSeq, DDS_XTypes_TypeIdentifierTypeObjectPair)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_TypeIdentifierTypeObjectPairSeqContainer)
ORX_XTYPES_DECLARE_RECURSIVE_OPERATIONS(DDS_XTypes_TypeIdentifierTypeObjectPairSeqContainer)

#define DDS_XTypes_TypeIdentifierWithDependencies_MEMBERS(M)                                                           \
    M(INLINE, typeid_with_size, DDS_XTypes_TypeIdentifierWithSize, _)                                                  \
    M(PLAIN, dependent_typeid_count, int32_t, long)                                                                    \
    M(SEQ, dependent_typeids, DDS_XTypes_TypeIdentifierWithSizeSeq, DDS_XTypes_TypeIdentifierWithSize)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_TypeIdentifierWithDependencies)
ORX_XTYPES_DECLARE_RECURSIVE_OPERATIONS(DDS_XTypes_TypeIdentifierWithDependencies)

/* Mutable; members under the ids DDS_XTypes_TYPE_INFORMATION_*_ID. */
#define DDS_XTypes_TypeInformation_MEMBERS(M)                                                                          \
    M(INLINE, minimal, DDS_XTypes_TypeIdentifierWithDependencies, _)                                                   \
    M(INLINE, complete, DDS_XTypes_TypeIdentifierWithDependencies, _)
ORX_XTYPES_STRUCT_RECORD(DDS_XTypes_TypeInformation)
ORX_XTYPES_DECLARE_RECURSIVE_OPERATIONS(DDS_XTypes_TypeInformation)

ORX_EXTERN_C_END

ORX_XCDR_SEQUENCE_DECLARE(DDS_XTypes_TypeIdentifierWithDependenciesSeq, DDS_XTypes_TypeIdentifierWithDependencies)
ORX_XCDR_SEQUENCE_DECLARE(DDS_XTypes_TypeInformationSeq, DDS_XTypes_TypeInformation)

/* The types of this Part, for the descriptions' declarations. */
// clang-format off
#define DDS_XTypes_TYPE_OBJECT_TYPES(X)                                                         \
    X(DDS_XTypes_CompleteExtendedType) X(DDS_XTypes_MinimalExtendedType)                        \
    X(DDS_XTypes_CompleteTypeObject) X(DDS_XTypes_MinimalTypeObject) X(DDS_XTypes_TypeObject)   \
    X(DDS_XTypes_TypeIdentifierTypeObjectPair) X(DDS_XTypes_TypeIdentifierPair)                 \
    X(DDS_XTypes_TypeIdentifierWithSize) X(DDS_XTypes_TypeIdentifierTypeObjectPairSeqContainer) \
    X(DDS_XTypes_TypeIdentifierWithDependencies) X(DDS_XTypes_TypeInformation)
// clang-format on
/* Its sequences that records hold as members. */
// clang-format off
#define DDS_XTypes_TYPE_OBJECT_MEMBER_SEQUENCES(X)                                              \
    X(DDS_XTypes_TypeIdentifierTypeObjectPairSeq) X(DDS_XTypes_TypeIdentifierWithSizeSeq)
// clang-format on

#endif /* xcdr_typeObject_TypeObject_h */
