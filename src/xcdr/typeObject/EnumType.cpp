/* Enumerated, bitmask and bitset type descriptions: each type's TypeCode,
 * sample access information and operations, expanded from its member list
 * in EnumType.h, and the literal, flag and field sequences. */
#include "xcdr/typeObject/EnumType.h"

#include <stddef.h>

#include "xcdr/typeObject/GeneratedTypes_impl.h"
#include "xcdr/typeObject/SequenceTemplate.h"

/* The minimal elements hold nothing to release: zero-filled, copied by
 * their own copy, never finalized. */
ORX_XCDR_SEQUENCE_DEFINE(DDS_XTypes_CompleteEnumeratedLiteralSeq, DDS_XTypes_CompleteEnumeratedLiteral, RECORD)
ORX_XCDR_SEQUENCE_DEFINE(DDS_XTypes_MinimalEnumeratedLiteralSeq, DDS_XTypes_MinimalEnumeratedLiteral, VALUE_W_COPY)
ORX_XCDR_SEQUENCE_DEFINE(DDS_XTypes_CompleteBitflagSeq, DDS_XTypes_CompleteBitflag, RECORD)
ORX_XCDR_SEQUENCE_DEFINE(DDS_XTypes_MinimalBitflagSeq, DDS_XTypes_MinimalBitflag, VALUE_W_COPY)
ORX_XCDR_SEQUENCE_DEFINE(DDS_XTypes_CompleteBitfieldSeq, DDS_XTypes_CompleteBitfield, RECORD)
ORX_XCDR_SEQUENCE_DEFINE(DDS_XTypes_MinimalBitfieldSeq, DDS_XTypes_MinimalBitfield, VALUE_W_COPY)
DDS_XTypes_ENUM_MEMBER_SEQUENCES(ORX_XTYPES_DEFINE_SEQUENCE_OPS)

/* A complete form: reaches the type identifier through its details. */
#define DDS_XTypes_DEFINE_ENUM_DESCRIPTION(NAME, FLAG)                                                                 \
    ORX_XTYPES_DEFINE_STRUCT(DDS_XTypes_##NAME, "DDS::XTypes::" #NAME, FLAG, true)                                     \
    ORX_XTYPES_DEFINE_WITH_NODE(DDS_XTypes_##NAME)
/* A minimal or common form. */
#define DDS_XTypes_DEFINE_ENUM_PART(NAME, FLAG)                                                                        \
    ORX_XTYPES_DEFINE_STRUCT(DDS_XTypes_##NAME, "DDS::XTypes::" #NAME, FLAG, false)

    DDS_XTypes_DEFINE_ENUM_PART(CommonEnumeratedLiteral,
                                0u) DDS_XTypes_DEFINE_ENUM_DESCRIPTION(CompleteEnumeratedLiteral, 0u)
        DDS_XTypes_DEFINE_ENUM_PART(MinimalEnumeratedLiteral, 0u) DDS_XTypes_DEFINE_ENUM_PART(CommonEnumeratedHeader,
                                                                                              ORX_CDR_TYPE_FLAG_FINAL)
            DDS_XTypes_DEFINE_ENUM_DESCRIPTION(CompleteEnumeratedHeader,
                                               0u) DDS_XTypes_DEFINE_ENUM_PART(MinimalEnumeratedHeader, 0u)
                DDS_XTypes_DEFINE_ENUM_DESCRIPTION(CompleteEnumeratedType, ORX_CDR_TYPE_FLAG_FINAL)
                    DDS_XTypes_DEFINE_ENUM_PART(MinimalEnumeratedType, ORX_CDR_TYPE_FLAG_FINAL)
                        DDS_XTypes_DEFINE_ENUM_PART(CommonBitflag, ORX_CDR_TYPE_FLAG_FINAL)
                            DDS_XTypes_DEFINE_ENUM_DESCRIPTION(CompleteBitflag,
                                                               0u) DDS_XTypes_DEFINE_ENUM_PART(MinimalBitflag, 0u)
                                DDS_XTypes_DEFINE_ENUM_PART(CommonBitmaskHeader, ORX_CDR_TYPE_FLAG_FINAL)
                                    DDS_XTypes_DEFINE_ENUM_DESCRIPTION(CompleteBitmaskType, 0u)
                                        DDS_XTypes_DEFINE_ENUM_PART(MinimalBitmaskType, 0u)
                                            DDS_XTypes_DEFINE_ENUM_PART(CommonBitfield, ORX_CDR_TYPE_FLAG_FINAL)
                                                DDS_XTypes_DEFINE_ENUM_DESCRIPTION(CompleteBitfield, 0u)
                                                    DDS_XTypes_DEFINE_ENUM_PART(MinimalBitfield, 0u)
                                                        DDS_XTypes_DEFINE_ENUM_DESCRIPTION(CompleteBitsetHeader, 0u)
                                                            DDS_XTypes_DEFINE_ENUM_PART(MinimalBitsetHeader, 0u)
                                                                DDS_XTypes_DEFINE_ENUM_DESCRIPTION(CompleteBitsetType,
                                                                                                   0u)
                                                                    DDS_XTypes_DEFINE_ENUM_PART(MinimalBitsetType, 0u)
