/* The durability policies (QosDurabilityPolicies.h), expanded by the engine. */
#include "monitoring/dataModel/QosDurabilityPolicies.h"

#include "monitoring/dataModel/DataModel_impl.h"

// clang-format off
DDS_Monitoring_DEFINE_QOS_ENUM(DurabilityQosPolicyKind)
DDS_Monitoring_DEFINE_QOS_ENUM(PersistentJournalKind)
DDS_Monitoring_DEFINE_QOS_ENUM(PersistentSynchronizationKind)
DDS_Monitoring_DEFINE_APPENDABLE(PersistentStorageSettings)
DDS_Monitoring_DEFINE_QOS_POLICY(DurabilityQosPolicy)
    // clang-format on
