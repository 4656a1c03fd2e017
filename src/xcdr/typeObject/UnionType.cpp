/* Union type descriptions: each type's TypeCode, sample access information
 * and operations, expanded from its member list in UnionType.h, and the
 * label and member sequences. */
#include "xcdr/typeObject/UnionType.h"

#include <stddef.h>

#include "xcdr/typeObject/GeneratedTypes_impl.h"
#include "xcdr/typeObject/SequenceTemplate.h"

ORX_XCDR_SEQUENCE_DEFINE(ORXXCdrLongSeq, int32_t, VALUE)
ORX_XCDR_SEQUENCE_DEFINE(ORXXCdrLongLongSeq, int64_t, VALUE)
ORX_XCDR_SEQUENCE_DEFINE(DDS_XTypes_CompleteUnionMemberSeq, DDS_XTypes_CompleteUnionMember, RECORD)
ORX_XCDR_SEQUENCE_DEFINE(DDS_XTypes_CompleteUnion64MemberSeq, DDS_XTypes_CompleteUnion64Member, RECORD)
ORX_XCDR_SEQUENCE_DEFINE(DDS_XTypes_MinimalUnionMemberSeq, DDS_XTypes_MinimalUnionMember, RECORD)
ORX_XCDR_SEQUENCE_DEFINE(DDS_XTypes_MinimalUnion64MemberSeq, DDS_XTypes_MinimalUnion64Member, RECORD)
DDS_XTypes_UNION_MEMBER_SEQUENCES(ORX_XTYPES_DEFINE_SEQUENCE_OPS)

/* Every type but the minimal header reaches the type identifier. */
#define DDS_XTypes_DEFINE_UNION_DESCRIPTION(NAME, FLAG)                                                                \
    ORX_XTYPES_DEFINE_STRUCT(DDS_XTypes_##NAME, "DDS::XTypes::" #NAME, FLAG, true)                                     \
    ORX_XTYPES_DEFINE_WITH_NODE(DDS_XTypes_##NAME)

    DDS_XTypes_DEFINE_UNION_DESCRIPTION(CommonUnionMember, ORX_CDR_TYPE_FLAG_FINAL)
        DDS_XTypes_DEFINE_UNION_DESCRIPTION(CommonUnion64Member, ORX_CDR_TYPE_FLAG_FINAL)
            DDS_XTypes_DEFINE_UNION_DESCRIPTION(CompleteUnionMember, 0u)
                DDS_XTypes_DEFINE_UNION_DESCRIPTION(CompleteUnion64Member, 0u)
                    DDS_XTypes_DEFINE_UNION_DESCRIPTION(MinimalUnionMember, 0u)
                        DDS_XTypes_DEFINE_UNION_DESCRIPTION(MinimalUnion64Member, 0u)
                            DDS_XTypes_DEFINE_UNION_DESCRIPTION(CommonDiscriminatorMember, ORX_CDR_TYPE_FLAG_FINAL)
                                DDS_XTypes_DEFINE_UNION_DESCRIPTION(CompleteDiscriminatorMember, 0u)
                                    DDS_XTypes_DEFINE_UNION_DESCRIPTION(MinimalDiscriminatorMember, 0u)
                                        DDS_XTypes_DEFINE_UNION_DESCRIPTION(CompleteUnionHeader, 0u)
                                            ORX_XTYPES_DEFINE_STRUCT(DDS_XTypes_MinimalUnionHeader,
                                                                     "DDS::XTypes::MinimalUnionHeader", 0u, false)
                                                DDS_XTypes_DEFINE_UNION_DESCRIPTION(CompleteUnionType,
                                                                                    ORX_CDR_TYPE_FLAG_FINAL)
                                                    DDS_XTypes_DEFINE_UNION_DESCRIPTION(CompleteUnion64Type,
                                                                                        ORX_CDR_TYPE_FLAG_FINAL)
                                                        DDS_XTypes_DEFINE_UNION_DESCRIPTION(MinimalUnionType,
                                                                                            ORX_CDR_TYPE_FLAG_FINAL)
                                                            DDS_XTypes_DEFINE_UNION_DESCRIPTION(MinimalUnion64Type,
                                                                                                ORX_CDR_TYPE_FLAG_FINAL)
