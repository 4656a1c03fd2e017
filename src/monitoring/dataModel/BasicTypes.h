/* The basic types of the monitoring data model (module DDS::Monitoring):
 * domain and QoS policy ids, names, GUIDs, instance handles, sequence
 * numbers, durations and times, properties and the serialized type
 * identifiers and objects, with the GUID and property sequences.
 *
 * The structures number their members by the hashed member names and are
 * final, but for Property_t (appendable); `propagate` of Property_t is kept
 * in memory and never serialized. GUID_t is a plain array of 16 bytes; its
 * sequence has no _get (an array cannot be returned by value). See
 * DataModelCommon.h for the decisions every type here follows.
 */
#ifndef monitoring_dataModel_BasicTypes_h
#define monitoring_dataModel_BasicTypes_h

#include "monitoring/dataModel/DataModelCommon.h"

// clang-format off
DDS_MONITORING_ALIAS(DomainId_t, PLAIN, int32_t, long)
DDS_MONITORING_ALIAS(QosPolicyId_t, PLAIN, int32_t, long)
DDS_MONITORING_ALIAS(ObjectName, USTRING, _, _)
DDS_MONITORING_ALIAS(XmlString, USTRING, _, _)
DDS_MONITORING_ALIAS(GUID_t, ARRAY, (uint8_t, 16), uint8)
DDS_MONITORING_ALIAS(TypeIdentifierSerialized, PRIMSEQ, DDS_UInt8Seq, uint8)
DDS_MONITORING_ALIAS(TypeIdentifierSerializedV1, PRIMSEQ, DDS_UInt8Seq, uint8)
DDS_MONITORING_ALIAS(TypeObjectSerializedV1, PRIMSEQ, DDS_UInt8Seq, uint8)
DDS_MONITORING_ALIAS(TypeObjectSerializedV2, PRIMSEQ, DDS_UInt8Seq, uint8)

#define DDS_Monitoring_InstanceHandle_t_MEMBERS(M) M(ARRAY, value, (uint8_t, 24), uint8, 0)
DDS_MONITORING_STRUCT(InstanceHandle_t)

#define DDS_Monitoring_SequenceNumber_t_MEMBERS(M)                                                                     \
    M(PLAIN, high, int32_t, long, 0)                                                                                   \
    M(PLAIN, low, uint32_t, ulong, 0)
DDS_MONITORING_STRUCT(SequenceNumber_t)

#define DDS_Monitoring_Duration_t_MEMBERS(M)                                                                           \
    M(PLAIN, sec, int32_t, long, 0)                                                                                    \
    M(PLAIN, nanosec, uint32_t, ulong, 0)
DDS_MONITORING_STRUCT(Duration_t)

#define DDS_Monitoring_Time_t_MEMBERS(M)                                                                               \
    M(PLAIN, sec, int64_t, longlong, 0)                                                                                \
    M(PLAIN, nanosec, uint32_t, ulong, 0)
DDS_MONITORING_STRUCT(Time_t)

#define DDS_Monitoring_Property_t_MEMBERS(M)                                                                           \
    M(USTRING, name, _, _, 0)                                                                                          \
    M(USTRING, value, _, _, 0)                                                                                         \
    M(PLAIN, propagate, uint8_t, boolean, NOSER)
DDS_MONITORING_STRUCT(Property_t)

ORX_XCDR_SEQUENCE_DECLARE_NO_GET(DDS_Monitoring_GUID_tSeq, DDS_Monitoring_GUID_t)
ORX_XCDR_SEQUENCE_DECLARE_AREA_FORMS(DDS_Monitoring_GUID_tSeq, DDS_Monitoring_GUID_t)
DDS_MONITORING_SEQUENCE(DDS_Monitoring_Property_tSeq, DDS_Monitoring_Property_t)

#define DDS_Monitoring_BASIC_TYPES(X)                                                                                  \
    X(ALIAS, DDS_Monitoring_DomainId_t) X(ALIAS, DDS_Monitoring_QosPolicyId_t) X(ALIAS, DDS_Monitoring_ObjectName)     \
    X(ALIAS, DDS_Monitoring_XmlString) X(ALIAS, DDS_Monitoring_GUID_t)                                                 \
    X(ALIAS, DDS_Monitoring_TypeIdentifierSerialized) X(ALIAS, DDS_Monitoring_TypeIdentifierSerializedV1)              \
    X(ALIAS, DDS_Monitoring_TypeObjectSerializedV1) X(ALIAS, DDS_Monitoring_TypeObjectSerializedV2)                    \
    X(STRUCT, DDS_Monitoring_InstanceHandle_t) X(STRUCT, DDS_Monitoring_SequenceNumber_t)                              \
    X(STRUCT, DDS_Monitoring_Duration_t) X(STRUCT, DDS_Monitoring_Time_t) X(STRUCT, DDS_Monitoring_Property_t)
#define DDS_Monitoring_BASIC_MEMBER_SEQUENCES(X) X(DDS_Monitoring_GUID_tSeq) X(DDS_Monitoring_Property_tSeq)
// clang-format on

#endif /* monitoring_dataModel_BasicTypes_h */
