/* The basic QoS policies (QosBasicPolicies.h), expanded by the engine. */
#include "monitoring/dataModel/QosBasicPolicies.h"

#include "monitoring/dataModel/DataModel_impl.h"

// clang-format off
DDS_Monitoring_DEFINE_QOS_ENUM(PresentationQosPolicyAccessScopeKind)
DDS_Monitoring_DEFINE_QOS_ENUM(OwnershipQosPolicyKind)
DDS_Monitoring_DEFINE_QOS_ENUM(LivelinessQosPolicyKind)
DDS_Monitoring_DEFINE_QOS_ENUM(ReliabilityQosPolicyKind)
DDS_Monitoring_DEFINE_QOS_ENUM(ReliabilityQosPolicyAcknowledgmentModeKind)
DDS_Monitoring_DEFINE_QOS_ENUM(InstanceStateConsistencyKind)
DDS_Monitoring_DEFINE_QOS_ENUM(OutOfOrderDeliveryKind)
DDS_Monitoring_DEFINE_QOS_ENUM(DestinationOrderQosPolicyKind)
DDS_Monitoring_DEFINE_QOS_ENUM(DestinationOrderQosPolicyScopeKind)
DDS_Monitoring_DEFINE_QOS_ENUM(HistoryQosPolicyKind)

/* AllocationSettings_t is final and keeps the initial block settings. */
ORX_GENTYPE_DEFINE_STRUCT(DDS_Monitoring_, AllocationSettings_t, "DDS::Monitoring::AllocationSettings_t",
                          ORX_CDR_TYPE_FLAG_FINAL)

/* The appendable policies, whose blocks all have the further settings 1
 * and 1. */
#define DDS_Monitoring_BASIC_APPENDABLE_POLICIES(X)                                                                    \
    X(UserDataQosPolicy) X(TopicDataQosPolicy) X(GroupDataQosPolicy) X(TransportPriorityQosPolicy)                     \
    X(LifespanQosPolicy) X(PresentationQosPolicy) X(DeadlineQosPolicy) X(LatencyBudgetQosPolicy)                       \
    X(OwnershipQosPolicy) X(OwnershipStrengthQosPolicy) X(LivelinessQosPolicy) X(TimeBasedFilterQosPolicy)             \
    X(PartitionQosPolicy) X(ReliabilityQosPolicy) X(DestinationOrderQosPolicy) X(HistoryQosPolicy)
DDS_Monitoring_BASIC_APPENDABLE_POLICIES(DDS_Monitoring_DEFINE_QOS_POLICY)
    // clang-format on
