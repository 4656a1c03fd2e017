/* The entity status types (EntityStatusTypes.h), expanded by the engine. */
#include "monitoring/dataModel/EntityStatusTypes.h"

#include "monitoring/dataModel/DataModel_impl.h"

// Defines the entity status types by expanding the lists of EntityStatusTypes.h. The aliases, the
// enumerations and the final QosPolicyCount are written out one by one, while the remaining
// structures come from two name lists, the appendable statuses with flag 0 and then the three
// aggregates with the MUTABLE flag. The settings rows stand before the structure definitions, as
// they also do in DDS_Monitoring_DEFINE_QOS_POLICY. All 17 names of the appendable list have a
// row: 12 with 1, 1 and the five cache and protocol ones with 0, 1. QosPolicyCount and the
// aggregates have none and keep the initial settings.
DDS_MONITORING_DEFINE_RECORD_SEQUENCE(DDS_Monitoring_QosPolicyCountSeq, DDS_Monitoring_QosPolicyCount)

// clang-format off
ORX_GENTYPE_DEFINE_ALIAS(DDS_Monitoring_, StatusKind, "DDS::Monitoring::StatusKind", PLAIN, uint32_t, ulong, 0)
ORX_GENTYPE_DEFINE_ALIAS(DDS_Monitoring_, StatusMask, "DDS::Monitoring::StatusMask", PLAIN, uint32_t, ulong, 0)
ORX_GENTYPE_DEFINE_ENUM(DDS_Monitoring_, SampleLostStatusKind, "DDS::Monitoring::SampleLostStatusKind")
ORX_GENTYPE_DEFINE_ENUM(DDS_Monitoring_, SampleRejectedStatusKind, "DDS::Monitoring::SampleRejectedStatusKind")
ORX_GENTYPE_DEFINE_STRUCT(DDS_Monitoring_, QosPolicyCount, "DDS::Monitoring::QosPolicyCount", ORX_CDR_TYPE_FLAG_FINAL)
// clang-format on

/* The types whose annotation blocks have further settings other than the
 * initial ones; every other block keeps them. */
ORX_GENTYPE_TYPE_SETTINGS(DDS_Monitoring_InconsistentTopicStatus, 1, 1)
ORX_GENTYPE_TYPE_SETTINGS(DDS_Monitoring_SampleLostStatus, 1, 1)
ORX_GENTYPE_TYPE_SETTINGS(DDS_Monitoring_SampleRejectedStatus, 1, 1)
ORX_GENTYPE_TYPE_SETTINGS(DDS_Monitoring_LivelinessLostStatus, 1, 1)
ORX_GENTYPE_TYPE_SETTINGS(DDS_Monitoring_LivelinessChangedStatus, 1, 1)
ORX_GENTYPE_TYPE_SETTINGS(DDS_Monitoring_OfferedDeadlineMissedStatus, 1, 1)
ORX_GENTYPE_TYPE_SETTINGS(DDS_Monitoring_RequestedDeadlineMissedStatus, 1, 1)
ORX_GENTYPE_TYPE_SETTINGS(DDS_Monitoring_OfferedIncompatibleQosStatus, 1, 1)
ORX_GENTYPE_TYPE_SETTINGS(DDS_Monitoring_RequestedIncompatibleQosStatus, 1, 1)
ORX_GENTYPE_TYPE_SETTINGS(DDS_Monitoring_PublicationMatchedStatus, 1, 1)
ORX_GENTYPE_TYPE_SETTINGS(DDS_Monitoring_SubscriptionMatchedStatus, 1, 1)
ORX_GENTYPE_TYPE_SETTINGS(DDS_Monitoring_ReliableReaderActivityChangedStatus, 1, 1)
ORX_GENTYPE_TYPE_SETTINGS(DDS_Monitoring_DataWriterCacheStatus, 0, 1)
ORX_GENTYPE_TYPE_SETTINGS(DDS_Monitoring_DataWriterProtocolStatus, 0, 1)
ORX_GENTYPE_TYPE_SETTINGS(DDS_Monitoring_ReliableWriterCacheChangedStatus, 0, 1)
ORX_GENTYPE_TYPE_SETTINGS(DDS_Monitoring_DataReaderCacheStatus, 0, 1)
ORX_GENTYPE_TYPE_SETTINGS(DDS_Monitoring_DataReaderProtocolStatus, 0, 1)

#define DDS_Monitoring_DEFINE_APPENDABLE_STATUS(NAME)                                                                  \
    ORX_GENTYPE_DEFINE_STRUCT(DDS_Monitoring_, NAME, "DDS::Monitoring::" #NAME, 0)
DDS_Monitoring_APPENDABLE_STATUSES(DDS_Monitoring_DEFINE_APPENDABLE_STATUS)
#define DDS_Monitoring_DEFINE_STATUS_AGGREGATE(NAME)                                                                   \
    ORX_GENTYPE_DEFINE_STRUCT(DDS_Monitoring_, NAME, "DDS::Monitoring::" #NAME, ORX_CDR_TYPE_FLAG_MUTABLE)
    DDS_Monitoring_STATUS_AGGREGATES(DDS_Monitoring_DEFINE_STATUS_AGGREGATE)
