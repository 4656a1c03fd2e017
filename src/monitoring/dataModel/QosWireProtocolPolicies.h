/* The type-support, user-object, wire-protocol and builtin-reader limit
 * QoS policies of the monitoring data model (DDS::Monitoring), with the
 * well-known ports and three 32-bit masks whose bits the module does not
 * name.
 *
 * Members are numbered by the hashed member names. UserObjectSettings_t is
 * final, every other structure appendable. No member owns memory, is
 * optional or a key: every value starts at zero, false and the first
 * enumerator (the well-known ports too, not at the RTPS defaults), and a
 * copy is member by member. See DataModelCommon.h.
 */
#ifndef monitoring_dataModel_QosWireProtocolPolicies_h
#define monitoring_dataModel_QosWireProtocolPolicies_h

#include "monitoring/dataModel/DataModelCommon.h"

// clang-format off
#define DDS_Monitoring_CdrPaddingKind_ENUMERATORS(E)                                                                   \
    E(DDS_Monitoring_ZERO_CDR_PADDING, ZERO_CDR_PADDING, 0) E(DDS_Monitoring_NOT_SET_CDR_PADDING, NOT_SET_CDR_PADDING, 1) \
    E(DDS_Monitoring_AUTO_CDR_PADDING, AUTO_CDR_PADDING, 2)
// Each row gives the C constant, the plain enumerator name and its number. CDR carries an enum as
// its number, so renumbering or reusing one changes what a peer reads: a 2 sent for
// AUTO_CDR_PADDING has to remain 2. The first row is also the initial value, so a fresh
// TypeSupportQosPolicy has cdr_padding_kind at ZERO_CDR_PADDING (0), and NOT_SET_CDR_PADDING (1)
// or AUTO_CDR_PADDING must be assigned explicitly. The type is declared ahead of that policy
// because the policy holds it by value, and it is listed as ENUM, not STRUCT, in
// DDS_Monitoring_QOS_WIRE_PROTOCOL_TYPES.
DDS_MONITORING_ENUM(CdrPaddingKind)

#define DDS_Monitoring_WireProtocolQosPolicyAutoKind_ENUMERATORS(E)                                                    \
    E(DDS_Monitoring_RTPS_AUTO_ID_FROM_IP, RTPS_AUTO_ID_FROM_IP, 0)                                                    \
    E(DDS_Monitoring_RTPS_AUTO_ID_FROM_MAC, RTPS_AUTO_ID_FROM_MAC, 1)                                                  \
    E(DDS_Monitoring_RTPS_AUTO_ID_FROM_UUID, RTPS_AUTO_ID_FROM_UUID, 2)
DDS_MONITORING_ENUM(WireProtocolQosPolicyAutoKind)

DDS_MONITORING_ALIAS(RtpsReservedPortKindMask, PLAIN, int32_t, long)
DDS_MONITORING_ALIAS(DiscoveryConfigBuiltinPluginKindMask, PLAIN, int32_t, long)
DDS_MONITORING_ALIAS(DiscoveryConfigBuiltinChannelKindMask, PLAIN, int32_t, long)

#define DDS_Monitoring_TypeSupportQosPolicy_MEMBERS(M)                                                                 \
    M(PLAIN, plugin_data, int64_t, longlong, 0)                                                                        \
    M(ENUM, cdr_padding_kind, DDS_Monitoring_CdrPaddingKind, _, 0)
DDS_MONITORING_STRUCT(TypeSupportQosPolicy)

#define DDS_Monitoring_UserObjectSettings_t_MEMBERS(M)                                                                 \
    M(PLAIN, size, int32_t, long, 0)                                                                                   \
    M(PLAIN, alignment, int32_t, long, 0)
DDS_MONITORING_STRUCT(UserObjectSettings_t)

#define DDS_MONITORING_USER_OBJECT(M, NAME) M(INLINE, NAME, DDS_Monitoring_UserObjectSettings_t, _, 0)
#define DDS_Monitoring_UserObjectQosPolicy_MEMBERS(M)                                                                  \
    DDS_MONITORING_USER_OBJECT(M, participant_user_object) DDS_MONITORING_USER_OBJECT(M, topic_user_object)            \
    DDS_MONITORING_USER_OBJECT(M, content_filtered_topic_user_object)                                                  \
    DDS_MONITORING_USER_OBJECT(M, publisher_user_object) DDS_MONITORING_USER_OBJECT(M, data_writer_user_object)        \
    DDS_MONITORING_USER_OBJECT(M, subscriber_user_object) DDS_MONITORING_USER_OBJECT(M, data_reader_user_object)       \
    DDS_MONITORING_USER_OBJECT(M, read_condition_user_object) DDS_MONITORING_USER_OBJECT(M, query_condition_user_object) \
    DDS_MONITORING_USER_OBJECT(M, index_condition_user_object)                                                         \
    DDS_MONITORING_USER_OBJECT(M, flow_controller_user_object)
DDS_MONITORING_STRUCT(UserObjectQosPolicy)

#define DDS_Monitoring_RtpsWellKnownPorts_t_MEMBERS(M)                                                                 \
    M(PLAIN, port_base, int32_t, long, 0)                                                                              \
    M(PLAIN, domain_id_gain, int32_t, long, 0)                                                                         \
    M(PLAIN, participant_id_gain, int32_t, long, 0)                                                                    \
    M(PLAIN, builtin_multicast_port_offset, int32_t, long, 0)                                                          \
    M(PLAIN, builtin_unicast_port_offset, int32_t, long, 0)                                                            \
    M(PLAIN, user_multicast_port_offset, int32_t, long, 0)                                                             \
    M(PLAIN, user_unicast_port_offset, int32_t, long, 0)
DDS_MONITORING_STRUCT(RtpsWellKnownPorts_t)

#define DDS_Monitoring_WireProtocolQosPolicy_MEMBERS(M)                                                                \
    M(PLAIN, participant_id, int32_t, long, 0)                                                                         \
    M(PLAIN, rtps_host_id, uint32_t, ulong, 0)                                                                         \
    M(PLAIN, rtps_app_id, uint32_t, ulong, 0)                                                                          \
    M(PLAIN, rtps_instance_id, uint32_t, ulong, 0)                                                                     \
    M(INLINE, rtps_well_known_ports, DDS_Monitoring_RtpsWellKnownPorts_t, _, 0)                                        \
    M(INLINE, rtps_reserved_port_mask, DDS_Monitoring_RtpsReservedPortKindMask, _, 0)                                  \
    M(ENUM, rtps_auto_id_kind, DDS_Monitoring_WireProtocolQosPolicyAutoKind, _, 0)                                     \
    M(PLAIN, compute_crc, uint8_t, boolean, 0)                                                                         \
    M(PLAIN, check_crc, uint8_t, boolean, 0)
DDS_MONITORING_STRUCT(WireProtocolQosPolicy)

/* The fragmentation limits, shared by both reader-limit records under the
 * same names (and so the same member ids). */
#define DDS_MONITORING_FRAGMENTATION_LIMITS(M)                                                                         \
    M(PLAIN, disable_fragmentation_support, uint8_t, boolean, 0)                                                       \
    M(PLAIN, max_fragmented_samples, int32_t, long, 0)                                                                 \
    M(PLAIN, initial_fragmented_samples, int32_t, long, 0)                                                             \
    M(PLAIN, max_fragmented_samples_per_remote_writer, int32_t, long, 0)                                               \
    M(PLAIN, max_fragments_per_sample, int32_t, long, 0)                                                               \
    M(PLAIN, dynamically_allocate_fragmented_samples, uint8_t, boolean, 0)

#define DDS_Monitoring_BuiltinTopicReaderResourceLimits_t_MEMBERS(M)                                                   \
    M(PLAIN, initial_samples, int32_t, long, 0)                                                                        \
    M(PLAIN, max_samples, int32_t, long, 0)                                                                            \
    M(PLAIN, initial_infos, int32_t, long, 0)                                                                          \
    M(PLAIN, max_infos, int32_t, long, 0)                                                                              \
    M(PLAIN, initial_outstanding_reads, int32_t, long, 0)                                                              \
    M(PLAIN, max_outstanding_reads, int32_t, long, 0)                                                                  \
    M(PLAIN, max_samples_per_read, int32_t, long, 0)                                                                   \
    DDS_MONITORING_FRAGMENTATION_LIMITS(M)
DDS_MONITORING_STRUCT(BuiltinTopicReaderResourceLimits_t)

#define DDS_Monitoring_DiscoveryBuiltinReaderFragmentationResourceLimits_t_MEMBERS(M)                                  \
    DDS_MONITORING_FRAGMENTATION_LIMITS(M)
DDS_MONITORING_STRUCT(DiscoveryBuiltinReaderFragmentationResourceLimits_t)

#define DDS_Monitoring_QOS_WIRE_PROTOCOL_TYPES(X)                                                                      \
    X(ENUM, DDS_Monitoring_CdrPaddingKind) X(STRUCT, DDS_Monitoring_TypeSupportQosPolicy)                              \
    X(STRUCT, DDS_Monitoring_UserObjectSettings_t) X(STRUCT, DDS_Monitoring_UserObjectQosPolicy)                       \
    X(ENUM, DDS_Monitoring_WireProtocolQosPolicyAutoKind) X(STRUCT, DDS_Monitoring_RtpsWellKnownPorts_t)               \
    X(ALIAS, DDS_Monitoring_RtpsReservedPortKindMask) X(STRUCT, DDS_Monitoring_WireProtocolQosPolicy)                  \
    X(STRUCT, DDS_Monitoring_BuiltinTopicReaderResourceLimits_t)                                                       \
    X(ALIAS, DDS_Monitoring_DiscoveryConfigBuiltinPluginKindMask)                                                      \
    X(ALIAS, DDS_Monitoring_DiscoveryConfigBuiltinChannelKindMask)                                                     \
    X(STRUCT, DDS_Monitoring_DiscoveryBuiltinReaderFragmentationResourceLimits_t)
#define DDS_Monitoring_QOS_WIRE_PROTOCOL_MEMBER_SEQUENCES(X)
// clang-format on

#endif /* monitoring_dataModel_QosWireProtocolPolicies_h */
