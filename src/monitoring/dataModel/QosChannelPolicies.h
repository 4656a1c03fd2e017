/* The channel and transport-encapsulation QoS policies of the monitoring
 * data model (DDS::Monitoring): the multicast settings of a transport, the
 * channels of a multi-channel writer and the encapsulations each transport
 * uses, with the three sequences of these settings records.
 *
 * Members are numbered by the hashed member names. The settings records are
 * final, the two policies appendable. An initialized settings record owns
 * every bounded buffer to its bound: `transports` holds 128 zero-filled
 * strings of room for 128 characters (BSTRSEQ), `receive_address` room for
 * 40 characters; received and copied texts are written into those buffers
 * and a text or count above its bound fails the read or the copy before
 * anything is written. The sequences of settings start empty.
 * `filter_name` of MultiChannelQosPolicy is optional, absent or empty by
 * the allocation flags. See DataModelCommon.h.
 */
#ifndef monitoring_dataModel_QosChannelPolicies_h
#define monitoring_dataModel_QosChannelPolicies_h

#include "monitoring/dataModel/LocatorTypes.h"

/* The bounds of the transport names every settings record holds. */
#define DDS_Monitoring_TRANSPORT_NAME_BOUND 128
#define DDS_Monitoring_TRANSPORT_COUNT_BOUND 128

// clang-format off
#define DDS_Monitoring_TransportMulticastSettings_t_MEMBERS(M)                                                         \
    M(BSTRSEQ, transports, DDS_StringSeq, DDS_Monitoring_TRANSPORT_NAME_BOUND,                                         \
      BOUND(DDS_Monitoring_TRANSPORT_COUNT_BOUND))                                                                     \
    M(STRING, receive_address, 40, _, 0)                                                                               \
    M(PLAIN, receive_port, int32_t, long, 0)
DDS_MONITORING_STRUCT(TransportMulticastSettings_t)
DDS_MONITORING_SEQUENCE(DDS_Monitoring_TransportMulticastSettings_tSeq, DDS_Monitoring_TransportMulticastSettings_t)

#define DDS_Monitoring_ChannelSettings_t_MEMBERS(M)                                                                    \
    M(SEQ, multicast_settings, DDS_Monitoring_TransportMulticastSettings_tSeq,                                         \
      DDS_Monitoring_TransportMulticastSettings_t, 0)                                                                  \
    M(USTRING, filter_expression, _, _, 0)                                                                             \
    M(PLAIN, priority, int32_t, long, 0)
DDS_MONITORING_STRUCT(ChannelSettings_t)
DDS_MONITORING_SEQUENCE(DDS_Monitoring_ChannelSettings_tSeq, DDS_Monitoring_ChannelSettings_t)

#define DDS_Monitoring_MultiChannelQosPolicy_MEMBERS(M)                                                                \
    M(SEQ, channels, DDS_Monitoring_ChannelSettings_tSeq, DDS_Monitoring_ChannelSettings_t, 0)                         \
    M(OPTSTRING, filter_name, _, _, 0)
DDS_MONITORING_STRUCT(MultiChannelQosPolicy)

#define DDS_Monitoring_TransportEncapsulationSettings_t_MEMBERS(M)                                                     \
    M(BSTRSEQ, transports, DDS_StringSeq, DDS_Monitoring_TRANSPORT_NAME_BOUND,                                         \
      BOUND(DDS_Monitoring_TRANSPORT_COUNT_BOUND))                                                                     \
    M(SEQ, encapsulations, DDS_UnsignedShortSeq, DDS_Monitoring_EncapsulationId_t, BOUND(8))
DDS_MONITORING_STRUCT(TransportEncapsulationSettings_t)
DDS_MONITORING_SEQUENCE(DDS_Monitoring_TransportEncapsulationSettings_tSeq,
                        DDS_Monitoring_TransportEncapsulationSettings_t)

#define DDS_Monitoring_TransportEncapsulationQosPolicy_MEMBERS(M)                                                      \
    M(SEQ, value, DDS_Monitoring_TransportEncapsulationSettings_tSeq, DDS_Monitoring_TransportEncapsulationSettings_t, \
      0)
DDS_MONITORING_STRUCT(TransportEncapsulationQosPolicy)

#define DDS_Monitoring_QOS_CHANNEL_TYPES(X)                                                                            \
    X(STRUCT, DDS_Monitoring_TransportMulticastSettings_t) X(STRUCT, DDS_Monitoring_ChannelSettings_t)                 \
    X(STRUCT, DDS_Monitoring_MultiChannelQosPolicy) X(STRUCT, DDS_Monitoring_TransportEncapsulationSettings_t)         \
    X(STRUCT, DDS_Monitoring_TransportEncapsulationQosPolicy)
#define DDS_Monitoring_QOS_CHANNEL_MEMBER_SEQUENCES(X)                                                                 \
    X(DDS_Monitoring_TransportMulticastSettings_tSeq) X(DDS_Monitoring_ChannelSettings_tSeq)                           \
    X(DDS_Monitoring_TransportEncapsulationSettings_tSeq)
// clang-format on

#endif /* monitoring_dataModel_QosChannelPolicies_h */
