/* The observable entity types (ObservableEntityTypes.h), expanded by the
 * engine: mutable, member ids the hashed names, each block carrying its
 * class and its owner's class. */
#include "monitoring/dataModel/ObservableEntityTypes.h"

#include "monitoring/dataModel/DataModel_impl.h"

#define DDS_Monitoring_DEFINE_OBSERVABLE(NAME, CLASS, OWNER)                                                           \
    ORX_GENTYPE_RESOURCE_CLASS(DDS_Monitoring_##NAME, CLASS, OWNER)                                                    \
    ORX_GENTYPE_DEFINE_STRUCT(DDS_Monitoring_, NAME, "DDS::Monitoring::" #NAME, ORX_CDR_TYPE_FLAG_MUTABLE)

// clang-format off
DDS_Monitoring_DEFINE_OBSERVABLE(RegisteredType, "type", "domain_participant")
DDS_Monitoring_DEFINE_OBSERVABLE(Topic, "topic", "domain_participant")
DDS_Monitoring_DEFINE_OBSERVABLE(DataWriter, "data_writer", "publisher")
DDS_Monitoring_DEFINE_OBSERVABLE(Publisher, "publisher", "domain_participant")
DDS_Monitoring_DEFINE_OBSERVABLE(DataReader, "data_reader", "subscriber")
DDS_Monitoring_DEFINE_OBSERVABLE(Subscriber, "subscriber", "domain_participant")
DDS_Monitoring_DEFINE_OBSERVABLE(Participant, "domain_participant", "application")
DDS_Monitoring_DEFINE_OBSERVABLE(Application, "application", nullptr)
    // clang-format on
