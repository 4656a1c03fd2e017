/* The type identifier family: each type's TypeCode, sample access
 * information and operations, expanded from its member list in
 * TypeIdentifier.h, and the sequences of these types. */
#include "xcdr/typeObject/TypeIdentifier.h"

#include <stddef.h>

#include "xcdr/typeObject/GeneratedTypes_impl.h"
#include "xcdr/typeObject/SequenceTemplate.h"

/* ---- Sequences -------------------------------------------------------------------- */

ORX_XCDR_SEQUENCE_DEFINE(ORXXCdrOctetSeq, uint8_t, VALUE)
ORX_XCDR_SEQUENCE_DEFINE(ORXXCdrUnsignedLongSeq, uint32_t, VALUE)
ORX_XTYPES_DEFINE_SEQUENCE_OPS(ORXXCdrOctetSeq)
ORX_XTYPES_DEFINE_SEQUENCE_OPS(ORXXCdrUnsignedLongSeq)

ORX_XCDR_SEQUENCE_DEFINE(DDS_XTypes_TypeIdentifierSeq, DDS_XTypes_TypeIdentifier, RECORD)
ORX_XCDR_SEQUENCE_DEFINE_NO_GET(DDS_XTypes_EquivalenceHashSeq, DDS_XTypes_EquivalenceHash, VALUE)
ORX_XCDR_SEQUENCE_DEFINE_NO_GET(DDS_XTypes_NameHashSeq, DDS_XTypes_NameHash, VALUE)
#define DDS_XTypes_DEFINE_FLAG_SEQUENCE(NAME) ORX_XCDR_SEQUENCE_DEFINE(DDS_XTypes_##NAME##Seq, DDS_XTypes_##NAME, VALUE)
DDS_XTypes_FLAG_TYPES(DDS_XTypes_DEFINE_FLAG_SEQUENCE)

    /* ---- Types ---------------------------------------------------------------------------- */

    ORX_XTYPES_DEFINE_ALIAS_OF_ARRAY(
        DDS_XTypes_EquivalenceHash, "DDS::XTypes::EquivalenceHash", octet,
        DDS_XTypes_EQUIVALENCE_HASH_LENGTH) ORX_XTYPES_DEFINE_ALIAS_OF_ARRAY(DDS_XTypes_NameHash,
                                                                             "DDS::XTypes::NameHash", octet,
                                                                             DDS_XTypes_NAME_HASH_LENGTH)

        ORX_XTYPES_DEFINE_ALIAS_OF_PRIMITIVE(DDS_XTypes_TypeFlag, "DDS::XTypes::TypeFlag", ushort)
#define DDS_XTypes_DEFINE_FLAG_ALIAS(NAME)                                                                             \
    ORX_XTYPES_DEFINE_ALIAS_OF_ALIAS(DDS_XTypes_##NAME, "DDS::XTypes::" #NAME, DDS_XTypes_TypeFlag)
            DDS_XTypes_DEFINE_FLAG_ALIAS(StructTypeFlag) DDS_XTypes_DEFINE_FLAG_ALIAS(UnionTypeFlag)
                DDS_XTypes_DEFINE_FLAG_ALIAS(CollectionTypeFlag) DDS_XTypes_DEFINE_FLAG_ALIAS(AnnotationTypeFlag)
                    DDS_XTypes_DEFINE_FLAG_ALIAS(AliasTypeFlag) DDS_XTypes_DEFINE_FLAG_ALIAS(EnumTypeFlag)
                        DDS_XTypes_DEFINE_FLAG_ALIAS(BitmaskTypeFlag) DDS_XTypes_DEFINE_FLAG_ALIAS(BitsetTypeFlag)

                            ORX_XTYPES_DEFINE_STRUCT(DDS_XTypes_EmptyStruct, "DDS::XTypes::EmptyStruct",
                                                     ORX_CDR_TYPE_FLAG_FINAL,
                                                     false) ORX_XTYPES_DEFINE_STRUCT(DDS_XTypes_ExtendedTypeDefn,
                                                                                     "DDS::XTypes::ExtendedTypeDefn",
                                                                                     ORX_CDR_TYPE_FLAG_MUTABLE, false)
                                ORX_XTYPES_DEFINE_STRUCT(DDS_XTypes_StringSTypeDefn, "DDS::XTypes::StringSTypeDefn",
                                                         ORX_CDR_TYPE_FLAG_FINAL,
                                                         false) ORX_XTYPES_DEFINE_STRUCT(DDS_XTypes_StringLTypeDefn,
                                                                                         "DDS::XTypes::StringLTypeDefn",
                                                                                         ORX_CDR_TYPE_FLAG_FINAL, false)
                                    ORX_XTYPES_DEFINE_STRUCT(DDS_XTypes_FixedPointDefn, "DDS::XTypes::FixedPointDefn",
                                                             ORX_CDR_TYPE_FLAG_FINAL, false)
                                        ORX_XTYPES_DEFINE_STRUCT(DDS_XTypes_PlainCollectionHeader,
                                                                 "DDS::XTypes::PlainCollectionHeader",
                                                                 ORX_CDR_TYPE_FLAG_FINAL, false)
#define DDS_XTypes_DEFINE_PLAIN_DEFINITION(NAME)                                                                       \
    ORX_XTYPES_DEFINE_STRUCT(DDS_XTypes_##NAME, "DDS::XTypes::" #NAME, ORX_CDR_TYPE_FLAG_FINAL, true)                  \
    ORX_XTYPES_DEFINE_WITH_NODE(DDS_XTypes_##NAME)
                                            DDS_XTypes_DEFINE_PLAIN_DEFINITION(PlainSequenceSElemDefn)
                                                DDS_XTypes_DEFINE_PLAIN_DEFINITION(PlainSequenceLElemDefn)
                                                    DDS_XTypes_DEFINE_PLAIN_DEFINITION(PlainArraySElemDefn)
                                                        DDS_XTypes_DEFINE_PLAIN_DEFINITION(PlainArrayLElemDefn)
                                                            DDS_XTypes_DEFINE_PLAIN_DEFINITION(PlainMapSTypeDefn)
                                                                DDS_XTypes_DEFINE_PLAIN_DEFINITION(PlainMapLTypeDefn)
                                                                    ORX_XTYPES_DEFINE_UNION(
                                                                        DDS_XTypes_TypeObjectHashId,
                                                                        "DDS::XTypes::TypeObjectHashId",
                                                                        ORX_CDR_TYPE_FLAG_FINAL, false)
                                                                        ORX_XTYPES_DEFINE_STRUCT(
                                                                            DDS_XTypes_StronglyConnectedComponentId,
                                                                            "DDS::XTypes::StronglyConnectedComponentId",
                                                                            0u, false)
                                                                            ORX_XTYPES_DEFINE_UNION(
                                                                                DDS_XTypes_TypeIdentifier,
                                                                                "DDS::XTypes::TypeIdentifier",
                                                                                ORX_CDR_TYPE_FLAG_FINAL, true)
                                                                                ORX_XTYPES_DEFINE_WITH_NODE(
                                                                                    DDS_XTypes_TypeIdentifier)
