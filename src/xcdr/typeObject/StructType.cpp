/* Struct type descriptions: each type's TypeCode, sample access
 * information and operations, expanded from its member list in
 * StructType.h, and the sequences of struct members. */
#include "xcdr/typeObject/StructType.h"

#include <stddef.h>

#include "xcdr/typeObject/GeneratedTypes_impl.h"
#include "xcdr/typeObject/SequenceTemplate.h"

ORX_XCDR_SEQUENCE_DEFINE(DDS_XTypes_CompleteStructMemberSeq, DDS_XTypes_CompleteStructMember, RECORD)
ORX_XCDR_SEQUENCE_DEFINE(DDS_XTypes_MinimalStructMemberSeq, DDS_XTypes_MinimalStructMember, RECORD)
DDS_XTypes_STRUCT_MEMBER_SEQUENCES(ORX_XTYPES_DEFINE_SEQUENCE_OPS)

/* A type that reaches the type identifier (everything but the two minimal
 * details): get_typecode_with_node, initialize without allocating pointers. */
#define DDS_XTypes_DEFINE_STRUCT_DESCRIPTION(NAME, FLAG)                                                               \
    ORX_XTYPES_DEFINE_STRUCT(DDS_XTypes_##NAME, "DDS::XTypes::" #NAME, FLAG, true)                                     \
    ORX_XTYPES_DEFINE_WITH_NODE(DDS_XTypes_##NAME)

    DDS_XTypes_DEFINE_STRUCT_DESCRIPTION(CommonStructMember, ORX_CDR_TYPE_FLAG_FINAL)
        DDS_XTypes_DEFINE_STRUCT_DESCRIPTION(CompleteMemberDetail, ORX_CDR_TYPE_FLAG_FINAL)
            ORX_XTYPES_DEFINE_STRUCT(DDS_XTypes_MinimalMemberDetail, "DDS::XTypes::MinimalMemberDetail",
                                     ORX_CDR_TYPE_FLAG_FINAL,
                                     false) DDS_XTypes_DEFINE_STRUCT_DESCRIPTION(CompleteStructMember, 0u)
                DDS_XTypes_DEFINE_STRUCT_DESCRIPTION(MinimalStructMember, 0u)
                    DDS_XTypes_DEFINE_STRUCT_DESCRIPTION(AppliedBuiltinTypeAnnotations, 0u)
                        ORX_XTYPES_DEFINE_STRUCT(DDS_XTypes_MinimalTypeDetail, "DDS::XTypes::MinimalTypeDetail",
                                                 ORX_CDR_TYPE_FLAG_FINAL,
                                                 false) DDS_XTypes_DEFINE_STRUCT_DESCRIPTION(CompleteTypeDetail,
                                                                                             ORX_CDR_TYPE_FLAG_FINAL)
                            DDS_XTypes_DEFINE_STRUCT_DESCRIPTION(CompleteStructHeader, 0u)
                                DDS_XTypes_DEFINE_STRUCT_DESCRIPTION(MinimalStructHeader, 0u)
                                    DDS_XTypes_DEFINE_STRUCT_DESCRIPTION(CompleteStructType, ORX_CDR_TYPE_FLAG_FINAL)
                                        DDS_XTypes_DEFINE_STRUCT_DESCRIPTION(MinimalStructType, ORX_CDR_TYPE_FLAG_FINAL)
