/* The transport multicast, multicast-mapping, unicast and selection QoS
 * policies of the monitoring data model (DDS::Monitoring), with the
 * sequences of mappings and of unicast settings.
 *
 * Members are numbered by the hashed member names; every structure is
 * appendable and none has an optional member. An initialized
 * TransportMulticastQosPolicy holds a buffer of four initialized multicast
 * settings (its bound) with length 0: a copy or a read of a fifth element
 * fails before anything is written. TransportUnicastSettings_t owns 128
 * zero-filled transport names of room for 128 characters, and the mapping
 * function its two names of room for 255 characters each: texts above the
 * bound fail the copy or the read. The other sequences start empty. See
 * DataModelCommon.h.
 */
#ifndef monitoring_dataModel_QosTransportPolicies_h
#define monitoring_dataModel_QosTransportPolicies_h

#include "monitoring/dataModel/QosChannelPolicies.h"

// clang-format off
#define DDS_Monitoring_TransportMulticastQosPolicyKind_ENUMERATORS(E)                                                  \
    E(DDS_Monitoring_AUTOMATIC_TRANSPORT_MULTICAST_QOS, AUTOMATIC_TRANSPORT_MULTICAST_QOS, 0)                          \
    E(DDS_Monitoring_UNICAST_ONLY_TRANSPORT_MULTICAST_QOS, UNICAST_ONLY_TRANSPORT_MULTICAST_QOS, 1)
DDS_MONITORING_ENUM(TransportMulticastQosPolicyKind)

/* The most multicast settings a TransportMulticastQosPolicy holds. */
#define DDS_Monitoring_TRANSPORT_MULTICAST_SETTINGS_BOUND 4

#define DDS_Monitoring_TransportMulticastQosPolicy_MEMBERS(M)                                                          \
    M(SEQ, value, DDS_Monitoring_TransportMulticastSettings_tSeq, DDS_Monitoring_TransportMulticastSettings_t,         \
      BOUND(DDS_Monitoring_TRANSPORT_MULTICAST_SETTINGS_BOUND))                                                        \
    M(ENUM, kind, DDS_Monitoring_TransportMulticastQosPolicyKind, _, 0)
DDS_MONITORING_STRUCT(TransportMulticastQosPolicy)

#define DDS_Monitoring_TransportMulticastMappingFunction_t_MEMBERS(M)                                                  \
    M(STRING, dll, 255, _, 0)                                                                                          \
    M(STRING, function_name, 255, _, 0)
DDS_MONITORING_STRUCT(TransportMulticastMappingFunction_t)

#define DDS_Monitoring_TransportMulticastMapping_t_MEMBERS(M)                                                          \
    M(USTRING, addresses, _, _, 0)                                                                                     \
    M(USTRING, topic_expression, _, _, 0)                                                                              \
    M(INLINE, mapping_function, DDS_Monitoring_TransportMulticastMappingFunction_t, _, 0)
DDS_MONITORING_STRUCT(TransportMulticastMapping_t)
DDS_MONITORING_SEQUENCE(DDS_Monitoring_TransportMulticastMapping_tSeq, DDS_Monitoring_TransportMulticastMapping_t)

#define DDS_Monitoring_TransportMulticastMappingQosPolicy_MEMBERS(M)                                                   \
    M(SEQ, value, DDS_Monitoring_TransportMulticastMapping_tSeq, DDS_Monitoring_TransportMulticastMapping_t, 0)
DDS_MONITORING_STRUCT(TransportMulticastMappingQosPolicy)

#define DDS_Monitoring_TransportSelectionQosPolicy_MEMBERS(M) M(STRSEQ, enabled_transports, DDS_StringSeq, _, 0)
DDS_MONITORING_STRUCT(TransportSelectionQosPolicy)

#define DDS_Monitoring_TransportUnicastSettings_t_MEMBERS(M)                                                           \
    M(BSTRSEQ, transports, DDS_StringSeq, DDS_Monitoring_TRANSPORT_NAME_BOUND,                                         \
      BOUND(DDS_Monitoring_TRANSPORT_COUNT_BOUND))                                                                     \
    M(PLAIN, receive_port, int32_t, long, 0)
DDS_MONITORING_STRUCT(TransportUnicastSettings_t)
DDS_MONITORING_SEQUENCE(DDS_Monitoring_TransportUnicastSettings_tSeq, DDS_Monitoring_TransportUnicastSettings_t)

#define DDS_Monitoring_TransportUnicastQosPolicy_MEMBERS(M)                                                            \
    M(SEQ, value, DDS_Monitoring_TransportUnicastSettings_tSeq, DDS_Monitoring_TransportUnicastSettings_t, 0)
DDS_MONITORING_STRUCT(TransportUnicastQosPolicy)

#define DDS_Monitoring_QOS_TRANSPORT_TYPES(X)                                                                          \
    X(ENUM, DDS_Monitoring_TransportMulticastQosPolicyKind) X(STRUCT, DDS_Monitoring_TransportMulticastQosPolicy)      \
    X(STRUCT, DDS_Monitoring_TransportMulticastMappingFunction_t) X(STRUCT, DDS_Monitoring_TransportMulticastMapping_t) \
    X(STRUCT, DDS_Monitoring_TransportMulticastMappingQosPolicy) X(STRUCT, DDS_Monitoring_TransportSelectionQosPolicy) \
    X(STRUCT, DDS_Monitoring_TransportUnicastSettings_t) X(STRUCT, DDS_Monitoring_TransportUnicastQosPolicy)
#define DDS_Monitoring_QOS_TRANSPORT_MEMBER_SEQUENCES(X)                                                               \
    X(DDS_Monitoring_TransportMulticastMapping_tSeq) X(DDS_Monitoring_TransportUnicastSettings_tSeq)
// clang-format on

#endif /* monitoring_dataModel_QosTransportPolicies_h */
