/* The periodic types (PeriodicTypes.h), expanded by the engine: the eight
 * class structures mutable with positional ids, the union switched by a
 * ResourceClassId, the topic type appendable and top-level. */
#include "monitoring/dataModel/PeriodicTypes.h"

#include "monitoring/dataModel/DataModel_impl.h"
#include "xcdr/typeObject/HashedId.h"

#define DDS_Monitoring_DEFINE_PERIODIC(NAME)                                                                           \
    ORX_GENTYPE_DEFINE_STRUCT_NUMBERED(DDS_Monitoring_, NAME, "DDS::Monitoring::" #NAME, ORX_CDR_TYPE_FLAG_MUTABLE)

// clang-format off
DDS_Monitoring_DEFINE_PERIODIC(RegisteredTypePeriodic)
DDS_Monitoring_DEFINE_PERIODIC(TopicPeriodic)
DDS_Monitoring_DEFINE_PERIODIC(DataWriterPeriodic)
DDS_Monitoring_DEFINE_PERIODIC(PublisherPeriodic)
DDS_Monitoring_DEFINE_PERIODIC(DataReaderPeriodic)
DDS_Monitoring_DEFINE_PERIODIC(SubscriberPeriodic)
DDS_Monitoring_DEFINE_PERIODIC(ParticipantPeriodic)
DDS_Monitoring_DEFINE_PERIODIC(ApplicationPeriodic)
ORX_GENTYPE_DEFINE_UNION_SWITCH(DDS_Monitoring_, PeriodicUnion, "DDS::Monitoring::PeriodicUnion", 0,
                                DDS_Monitoring_ResourceClassId)
ORX_GENTYPE_DEFINE_STRUCT_WITH_FLAGS(DDS_Monitoring_, Periodic, "DDS::Monitoring::Periodic", 0,
                                     zeph::xcdr::detail::TYPE_TOP_LEVEL)
    // clang-format on

    ORX_XCDR_SEQUENCE_DEFINE(DDS_Monitoring_PeriodicSeq, DDS_Monitoring_Periodic, RECORD)
        ORX_XCDR_SEQUENCE_DEFINE_AREA_FORMS(DDS_Monitoring_PeriodicSeq, DDS_Monitoring_Periodic, RECORD)
