/* The basic QoS policies of the monitoring data model (DDS::Monitoring):
 * the mirrors of the standard policies from user data to history, with
 * their enumerations, and the allocation record AllocationSettings_t.
 *
 * Members are numbered by the hashed member names. Every structure is
 * appendable but AllocationSettings_t (final); none has an optional or key
 * member. Every value starts at zero, false, the enumerator of value 0 and
 * empty sequences, never at a standard QoS default (a HistoryQosPolicy
 * starts with depth 0). The data policies hold their bytes in DDS_UInt8Seq,
 * PartitionQosPolicy its names in DDS_StringSeq; no other type here owns
 * memory. The enumeration ReliabilityQosPolicyAcknowledgmentModeKind is
 * spelt without an e after the g, while its enumerators and the member
 * `acknowledgementKind` of ReliabilityQosPolicy have one. See
 * DataModelCommon.h.
 */
#ifndef monitoring_dataModel_QosBasicPolicies_h
#define monitoring_dataModel_QosBasicPolicies_h

#include "monitoring/dataModel/BasicTypes.h"

// clang-format off
/* ---- Enumerations ------------------------------------------------------------- */

#define DDS_Monitoring_PresentationQosPolicyAccessScopeKind_ENUMERATORS(E)                                             \
    E(DDS_Monitoring_INSTANCE_PRESENTATION_QOS, INSTANCE_PRESENTATION_QOS, 0)                                          \
    E(DDS_Monitoring_TOPIC_PRESENTATION_QOS, TOPIC_PRESENTATION_QOS, 1)                                                \
    E(DDS_Monitoring_GROUP_PRESENTATION_QOS, GROUP_PRESENTATION_QOS, 2)
// The scopes widen with their numbers, instance 0, topic 1, group 2, which is the order DDS uses
// when it matches an offered scope against a requested one, so a renumbering would change what a
// comparison of two values means. A freshly initialized PresentationQosPolicy has access_scope 0
// and therefore reads as instance scope. That structure names this type for its member, so the
// enumeration has to be declared ahead of it. A new enumeration follows the same path: its
// enumerator list and declaration here, its entry in DDS_Monitoring_QOS_BASIC_POLICIES, and its
// DDS_Monitoring_DEFINE_QOS_ENUM line in QosBasicPolicies.cpp.
DDS_MONITORING_ENUM(PresentationQosPolicyAccessScopeKind)

#define DDS_Monitoring_OwnershipQosPolicyKind_ENUMERATORS(E)                                                           \
    E(DDS_Monitoring_SHARED_OWNERSHIP_QOS, SHARED_OWNERSHIP_QOS, 0)                                                    \
    E(DDS_Monitoring_EXCLUSIVE_OWNERSHIP_QOS, EXCLUSIVE_OWNERSHIP_QOS, 1)
DDS_MONITORING_ENUM(OwnershipQosPolicyKind)

#define DDS_Monitoring_LivelinessQosPolicyKind_ENUMERATORS(E)                                                          \
    E(DDS_Monitoring_AUTOMATIC_LIVELINESS_QOS, AUTOMATIC_LIVELINESS_QOS, 0)                                            \
    E(DDS_Monitoring_MANUAL_BY_PARTICIPANT_LIVELINESS_QOS, MANUAL_BY_PARTICIPANT_LIVELINESS_QOS, 1)                    \
    E(DDS_Monitoring_MANUAL_BY_TOPIC_LIVELINESS_QOS, MANUAL_BY_TOPIC_LIVELINESS_QOS, 2)
DDS_MONITORING_ENUM(LivelinessQosPolicyKind)

#define DDS_Monitoring_ReliabilityQosPolicyKind_ENUMERATORS(E)                                                         \
    E(DDS_Monitoring_BEST_EFFORT_RELIABILITY_QOS, BEST_EFFORT_RELIABILITY_QOS, 0)                                      \
    E(DDS_Monitoring_RELIABLE_RELIABILITY_QOS, RELIABLE_RELIABILITY_QOS, 1)
DDS_MONITORING_ENUM(ReliabilityQosPolicyKind)

#define DDS_Monitoring_ReliabilityQosPolicyAcknowledgmentModeKind_ENUMERATORS(E)                                       \
    E(DDS_Monitoring_PROTOCOL_ACKNOWLEDGEMENT_MODE, PROTOCOL_ACKNOWLEDGEMENT_MODE, 0)                                  \
    E(DDS_Monitoring_APPLICATION_AUTO_ACKNOWLEDGEMENT_MODE, APPLICATION_AUTO_ACKNOWLEDGEMENT_MODE, 1)                  \
    E(DDS_Monitoring_APPLICATION_ORDERED_ACKNOWLEDGEMENT_MODE, APPLICATION_ORDERED_ACKNOWLEDGEMENT_MODE, 2)            \
    E(DDS_Monitoring_APPLICATION_EXPLICIT_ACKNOWLEDGEMENT_MODE, APPLICATION_EXPLICIT_ACKNOWLEDGEMENT_MODE, 3)
DDS_MONITORING_ENUM(ReliabilityQosPolicyAcknowledgmentModeKind)

#define DDS_Monitoring_InstanceStateConsistencyKind_ENUMERATORS(E)                                                     \
    E(DDS_Monitoring_NO_RECOVER_INSTANCE_STATE_CONSISTENCY, NO_RECOVER_INSTANCE_STATE_CONSISTENCY, 0)                  \
    E(DDS_Monitoring_RECOVER_INSTANCE_STATE_CONSISTENCY, RECOVER_INSTANCE_STATE_CONSISTENCY, 1)
DDS_MONITORING_ENUM(InstanceStateConsistencyKind)

#define DDS_Monitoring_OutOfOrderDeliveryKind_ENUMERATORS(E)                                                           \
    E(DDS_Monitoring_DISALLOW_OUT_OF_ORDER_DELIVERY, DISALLOW_OUT_OF_ORDER_DELIVERY, 0)                                \
    E(DDS_Monitoring_DISALLOW_OUT_OF_ORDER_DELIVERY_PER_INSTANCE, DISALLOW_OUT_OF_ORDER_DELIVERY_PER_INSTANCE, 1)      \
    E(DDS_Monitoring_ALLOW_OUT_OF_ORDER_DELIVERY, ALLOW_OUT_OF_ORDER_DELIVERY, 2)
DDS_MONITORING_ENUM(OutOfOrderDeliveryKind)

#define DDS_Monitoring_DestinationOrderQosPolicyKind_ENUMERATORS(E)                                                    \
    E(DDS_Monitoring_BY_RECEPTION_TIMESTAMP_DESTINATIONORDER_QOS, BY_RECEPTION_TIMESTAMP_DESTINATIONORDER_QOS, 0)      \
    E(DDS_Monitoring_BY_SOURCE_TIMESTAMP_DESTINATIONORDER_QOS, BY_SOURCE_TIMESTAMP_DESTINATIONORDER_QOS, 1)
DDS_MONITORING_ENUM(DestinationOrderQosPolicyKind)

#define DDS_Monitoring_DestinationOrderQosPolicyScopeKind_ENUMERATORS(E)                                               \
    E(DDS_Monitoring_INSTANCE_SCOPE_DESTINATIONORDER_QOS, INSTANCE_SCOPE_DESTINATIONORDER_QOS, 0)                      \
    E(DDS_Monitoring_TOPIC_SCOPE_DESTINATIONORDER_QOS, TOPIC_SCOPE_DESTINATIONORDER_QOS, 1)
DDS_MONITORING_ENUM(DestinationOrderQosPolicyScopeKind)

#define DDS_Monitoring_HistoryQosPolicyKind_ENUMERATORS(E)                                                             \
    E(DDS_Monitoring_KEEP_LAST_HISTORY_QOS, KEEP_LAST_HISTORY_QOS, 0)                                                  \
    E(DDS_Monitoring_KEEP_ALL_HISTORY_QOS, KEEP_ALL_HISTORY_QOS, 1)
DDS_MONITORING_ENUM(HistoryQosPolicyKind)

/* ---- Structures --------------------------------------------------------------- */

#define DDS_Monitoring_DATA_POLICY_MEMBERS(M) M(PRIMSEQ, value, DDS_UInt8Seq, uint8, 0)
#define DDS_Monitoring_UserDataQosPolicy_MEMBERS(M) DDS_Monitoring_DATA_POLICY_MEMBERS(M)
DDS_MONITORING_STRUCT(UserDataQosPolicy)
#define DDS_Monitoring_TopicDataQosPolicy_MEMBERS(M) DDS_Monitoring_DATA_POLICY_MEMBERS(M)
DDS_MONITORING_STRUCT(TopicDataQosPolicy)
#define DDS_Monitoring_GroupDataQosPolicy_MEMBERS(M) DDS_Monitoring_DATA_POLICY_MEMBERS(M)
DDS_MONITORING_STRUCT(GroupDataQosPolicy)

#define DDS_Monitoring_TransportPriorityQosPolicy_MEMBERS(M) DDS_MONITORING_LONG(M, value)
DDS_MONITORING_STRUCT(TransportPriorityQosPolicy)

#define DDS_Monitoring_LifespanQosPolicy_MEMBERS(M)                                                                    \
    DDS_MONITORING_DURATION(M, duration)                                                                               \
    DDS_MONITORING_BOOLEAN(M, use_source_timestamp)
DDS_MONITORING_STRUCT(LifespanQosPolicy)

#define DDS_Monitoring_AllocationSettings_t_MEMBERS(M)                                                                 \
    DDS_MONITORING_LONG(M, initial_count)                                                                              \
    DDS_MONITORING_LONG(M, max_count)                                                                                  \
    DDS_MONITORING_LONG(M, incremental_count)
DDS_MONITORING_STRUCT(AllocationSettings_t)
/* A member of the allocation record. */
#define DDS_MONITORING_ALLOCATION(M, NAME) M(INLINE, NAME, DDS_Monitoring_AllocationSettings_t, _, 0)

#define DDS_Monitoring_PresentationQosPolicy_MEMBERS(M)                                                                \
    M(ENUM, access_scope, DDS_Monitoring_PresentationQosPolicyAccessScopeKind, _, 0)                                   \
    DDS_MONITORING_BOOLEAN(M, coherent_access)                                                                         \
    DDS_MONITORING_BOOLEAN(M, ordered_access)                                                                          \
    DDS_MONITORING_BOOLEAN(M, drop_incomplete_coherent_set)
DDS_MONITORING_STRUCT(PresentationQosPolicy)

#define DDS_Monitoring_DeadlineQosPolicy_MEMBERS(M) DDS_MONITORING_DURATION(M, period)
DDS_MONITORING_STRUCT(DeadlineQosPolicy)

#define DDS_Monitoring_LatencyBudgetQosPolicy_MEMBERS(M) DDS_MONITORING_DURATION(M, duration)
DDS_MONITORING_STRUCT(LatencyBudgetQosPolicy)

#define DDS_Monitoring_OwnershipQosPolicy_MEMBERS(M) M(ENUM, kind, DDS_Monitoring_OwnershipQosPolicyKind, _, 0)
DDS_MONITORING_STRUCT(OwnershipQosPolicy)

#define DDS_Monitoring_OwnershipStrengthQosPolicy_MEMBERS(M) DDS_MONITORING_LONG(M, value)
DDS_MONITORING_STRUCT(OwnershipStrengthQosPolicy)

#define DDS_Monitoring_LivelinessQosPolicy_MEMBERS(M)                                                                  \
    M(ENUM, kind, DDS_Monitoring_LivelinessQosPolicyKind, _, 0)                                                        \
    DDS_MONITORING_DURATION(M, lease_duration)                                                                         \
    DDS_MONITORING_LONG(M, assertions_per_lease_duration)
DDS_MONITORING_STRUCT(LivelinessQosPolicy)

#define DDS_Monitoring_TimeBasedFilterQosPolicy_MEMBERS(M) DDS_MONITORING_DURATION(M, minimum_separation)
DDS_MONITORING_STRUCT(TimeBasedFilterQosPolicy)

#define DDS_Monitoring_PartitionQosPolicy_MEMBERS(M) M(STRSEQ, name, DDS_StringSeq, _, 0)
DDS_MONITORING_STRUCT(PartitionQosPolicy)

#define DDS_Monitoring_ReliabilityQosPolicy_MEMBERS(M)                                                                 \
    M(ENUM, kind, DDS_Monitoring_ReliabilityQosPolicyKind, _, 0)                                                       \
    DDS_MONITORING_DURATION(M, max_blocking_time)                                                                      \
    M(ENUM, acknowledgementKind, DDS_Monitoring_ReliabilityQosPolicyAcknowledgmentModeKind, _, 0)                      \
    M(ENUM, instance_state_consistency_kind, DDS_Monitoring_InstanceStateConsistencyKind, _, 0)                        \
    DDS_MONITORING_BOOLEAN(M, exact_reliability_kind_match)                                                            \
    M(ENUM, out_of_order_delivery_kind, DDS_Monitoring_OutOfOrderDeliveryKind, _, 0)
DDS_MONITORING_STRUCT(ReliabilityQosPolicy)

#define DDS_Monitoring_DestinationOrderQosPolicy_MEMBERS(M)                                                            \
    M(ENUM, kind, DDS_Monitoring_DestinationOrderQosPolicyKind, _, 0)                                                  \
    M(ENUM, scope, DDS_Monitoring_DestinationOrderQosPolicyScopeKind, _, 0)                                            \
    DDS_MONITORING_DURATION(M, source_timestamp_tolerance)
DDS_MONITORING_STRUCT(DestinationOrderQosPolicy)

#define DDS_Monitoring_HistoryQosPolicy_MEMBERS(M)                                                                     \
    M(ENUM, kind, DDS_Monitoring_HistoryQosPolicyKind, _, 0)                                                           \
    DDS_MONITORING_LONG(M, depth)
DDS_MONITORING_STRUCT(HistoryQosPolicy)

#define DDS_Monitoring_QOS_BASIC_POLICIES(X)                                                                           \
    X(ENUM, DDS_Monitoring_PresentationQosPolicyAccessScopeKind) X(ENUM, DDS_Monitoring_OwnershipQosPolicyKind)        \
    X(ENUM, DDS_Monitoring_LivelinessQosPolicyKind) X(ENUM, DDS_Monitoring_ReliabilityQosPolicyKind)                   \
    X(ENUM, DDS_Monitoring_ReliabilityQosPolicyAcknowledgmentModeKind)                                                 \
    X(ENUM, DDS_Monitoring_InstanceStateConsistencyKind) X(ENUM, DDS_Monitoring_OutOfOrderDeliveryKind)                \
    X(ENUM, DDS_Monitoring_DestinationOrderQosPolicyKind) X(ENUM, DDS_Monitoring_DestinationOrderQosPolicyScopeKind)   \
    X(ENUM, DDS_Monitoring_HistoryQosPolicyKind)                                                                       \
    X(STRUCT, DDS_Monitoring_UserDataQosPolicy) X(STRUCT, DDS_Monitoring_TopicDataQosPolicy)                           \
    X(STRUCT, DDS_Monitoring_GroupDataQosPolicy) X(STRUCT, DDS_Monitoring_TransportPriorityQosPolicy)                  \
    X(STRUCT, DDS_Monitoring_LifespanQosPolicy) X(STRUCT, DDS_Monitoring_AllocationSettings_t)                         \
    X(STRUCT, DDS_Monitoring_PresentationQosPolicy) X(STRUCT, DDS_Monitoring_DeadlineQosPolicy)                        \
    X(STRUCT, DDS_Monitoring_LatencyBudgetQosPolicy) X(STRUCT, DDS_Monitoring_OwnershipQosPolicy)                      \
    X(STRUCT, DDS_Monitoring_OwnershipStrengthQosPolicy) X(STRUCT, DDS_Monitoring_LivelinessQosPolicy)                 \
    X(STRUCT, DDS_Monitoring_TimeBasedFilterQosPolicy) X(STRUCT, DDS_Monitoring_PartitionQosPolicy)                    \
    X(STRUCT, DDS_Monitoring_ReliabilityQosPolicy) X(STRUCT, DDS_Monitoring_DestinationOrderQosPolicy)                 \
    X(STRUCT, DDS_Monitoring_HistoryQosPolicy)
// clang-format on

#endif /* monitoring_dataModel_QosBasicPolicies_h */
