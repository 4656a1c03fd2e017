/* The basic types (BasicTypes.h), expanded by the engine. */
#include "monitoring/dataModel/BasicTypes.h"

#include "monitoring/dataModel/DataModel_impl.h"

// Expands the alias shapes and member lists of BasicTypes.h into type definitions, the two
// sequences first. The GUID sequence is put together from three macros because
// DDS_MONITORING_DEFINE_RECORD_SEQUENCE would define a _get, which an array element type cannot
// have; it must stay paired with the NO_GET declaration in the header. Each alias repeats the kind
// and record type of its header line, so a change such as another GUID length has to be made in
// both places. The bounds 24 and 16 of the two type identifier aliases are written only here.
// Property_t passes flag 0, the other four structures FINAL.
ORX_XCDR_SEQUENCE_DEFINE_NO_GET(DDS_Monitoring_GUID_tSeq, DDS_Monitoring_GUID_t, VALUE)
ORX_XCDR_SEQUENCE_DEFINE_AREA_FORMS(DDS_Monitoring_GUID_tSeq, DDS_Monitoring_GUID_t, VALUE)
ORX_GENTYPE_DEFINE_SEQUENCE_OPS(DDS_Monitoring_GUID_tSeq)
DDS_MONITORING_DEFINE_RECORD_SEQUENCE(DDS_Monitoring_Property_tSeq, DDS_Monitoring_Property_t)

// clang-format off
ORX_GENTYPE_DEFINE_ALIAS(DDS_Monitoring_, DomainId_t, "DDS::Monitoring::DomainId_t", PLAIN, int32_t, long, 0)
ORX_GENTYPE_DEFINE_ALIAS(DDS_Monitoring_, QosPolicyId_t, "DDS::Monitoring::QosPolicyId_t", PLAIN, int32_t, long, 0)
ORX_GENTYPE_DEFINE_ALIAS(DDS_Monitoring_, ObjectName, "DDS::Monitoring::ObjectName", USTRING, _, _, 0)
ORX_GENTYPE_DEFINE_ALIAS(DDS_Monitoring_, XmlString, "DDS::Monitoring::XmlString", USTRING, _, _, 0)
ORX_GENTYPE_DEFINE_ALIAS(DDS_Monitoring_, GUID_t, "DDS::Monitoring::GUID_t", ARRAY, (uint8_t, 16), uint8, 0)
ORX_GENTYPE_DEFINE_ALIAS(DDS_Monitoring_, TypeIdentifierSerialized, "DDS::Monitoring::TypeIdentifierSerialized",
                         PRIMSEQ, DDS_UInt8Seq, uint8, BOUND(24))
ORX_GENTYPE_DEFINE_ALIAS(DDS_Monitoring_, TypeIdentifierSerializedV1, "DDS::Monitoring::TypeIdentifierSerializedV1",
                         PRIMSEQ, DDS_UInt8Seq, uint8, BOUND(16))
ORX_GENTYPE_DEFINE_ALIAS(DDS_Monitoring_, TypeObjectSerializedV1, "DDS::Monitoring::TypeObjectSerializedV1", PRIMSEQ,
                         DDS_UInt8Seq, uint8, 0)
ORX_GENTYPE_DEFINE_ALIAS(DDS_Monitoring_, TypeObjectSerializedV2, "DDS::Monitoring::TypeObjectSerializedV2", PRIMSEQ,
                         DDS_UInt8Seq, uint8, 0)

ORX_GENTYPE_DEFINE_STRUCT(DDS_Monitoring_, InstanceHandle_t, "DDS::Monitoring::InstanceHandle_t", ORX_CDR_TYPE_FLAG_FINAL)
ORX_GENTYPE_DEFINE_STRUCT(DDS_Monitoring_, SequenceNumber_t, "DDS::Monitoring::SequenceNumber_t", ORX_CDR_TYPE_FLAG_FINAL)
ORX_GENTYPE_DEFINE_STRUCT(DDS_Monitoring_, Duration_t, "DDS::Monitoring::Duration_t", ORX_CDR_TYPE_FLAG_FINAL)
ORX_GENTYPE_DEFINE_STRUCT(DDS_Monitoring_, Time_t, "DDS::Monitoring::Time_t", ORX_CDR_TYPE_FLAG_FINAL)
ORX_GENTYPE_DEFINE_STRUCT(DDS_Monitoring_, Property_t, "DDS::Monitoring::Property_t", 0)
// clang-format on
