/* The entity QoS aggregates (QosEntityAggregates.h), expanded by the
 * engine. */
#include "monitoring/dataModel/QosEntityAggregates.h"

#include "monitoring/dataModel/DataModel_impl.h"

// clang-format off
ORX_GENTYPE_DEFINE_STRUCT(DDS_Monitoring_, DomainParticipantFactoryQos, "DDS::Monitoring::DomainParticipantFactoryQos",
                          ORX_CDR_TYPE_FLAG_MUTABLE)
ORX_GENTYPE_DEFINE_STRUCT(DDS_Monitoring_, DomainParticipantQos, "DDS::Monitoring::DomainParticipantQos",
                          ORX_CDR_TYPE_FLAG_MUTABLE)
ORX_GENTYPE_DEFINE_STRUCT(DDS_Monitoring_, TopicQos, "DDS::Monitoring::TopicQos", ORX_CDR_TYPE_FLAG_MUTABLE)
ORX_GENTYPE_DEFINE_STRUCT(DDS_Monitoring_, DataWriterQos, "DDS::Monitoring::DataWriterQos", ORX_CDR_TYPE_FLAG_MUTABLE)
ORX_GENTYPE_DEFINE_STRUCT(DDS_Monitoring_, PublisherQos, "DDS::Monitoring::PublisherQos", ORX_CDR_TYPE_FLAG_MUTABLE)
ORX_GENTYPE_DEFINE_STRUCT(DDS_Monitoring_, DataReaderQos, "DDS::Monitoring::DataReaderQos", ORX_CDR_TYPE_FLAG_MUTABLE)
ORX_GENTYPE_DEFINE_STRUCT(DDS_Monitoring_, SubscriberQos, "DDS::Monitoring::SubscriberQos", ORX_CDR_TYPE_FLAG_MUTABLE)
// clang-format on
