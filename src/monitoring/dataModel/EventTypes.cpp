/* The Event types (EventTypes.h), expanded by the engine: the eight
 * structures mutable with the positions as member ids, the union
 * appendable with the class ids as labels and ResourceClassId as its
 * discriminator, the topic type appendable and not nested. */
#include "monitoring/dataModel/EventTypes.h"

#include "monitoring/dataModel/DataModel_impl.h"
#include "xcdr/typeObject/HashedId.h"

ORX_XCDR_SEQUENCE_DEFINE(DDS_Monitoring_EventSeq, DDS_Monitoring_Event, RECORD)
ORX_XCDR_SEQUENCE_DEFINE_AREA_FORMS(DDS_Monitoring_EventSeq, DDS_Monitoring_Event, RECORD)

#define DDS_Monitoring_DEFINE_EVENT(NAME)                                                                              \
    ORX_GENTYPE_DEFINE_STRUCT_NUMBERED(DDS_Monitoring_, NAME, "DDS::Monitoring::" #NAME, ORX_CDR_TYPE_FLAG_MUTABLE)

// clang-format off
DDS_Monitoring_DEFINE_EVENT(RegisteredTypeEvent)
DDS_Monitoring_DEFINE_EVENT(TopicEvent)
DDS_Monitoring_DEFINE_EVENT(DataWriterEvent)
DDS_Monitoring_DEFINE_EVENT(PublisherEvent)
DDS_Monitoring_DEFINE_EVENT(DataReaderEvent)
DDS_Monitoring_DEFINE_EVENT(SubscriberEvent)
DDS_Monitoring_DEFINE_EVENT(ParticipantEvent)
DDS_Monitoring_DEFINE_EVENT(ApplicationEvent)
ORX_GENTYPE_DEFINE_UNION_OF(DDS_Monitoring_, DDS_Monitoring_EventUnion, "DDS::Monitoring::EventUnion", 0,
                            &DDS_Monitoring_ResourceClassId_typeInfo)
ORX_GENTYPE_DEFINE_STRUCT_WITH_FLAGS(DDS_Monitoring_, Event, "DDS::Monitoring::Event", 0,
                                     zeph::xcdr::detail::TYPE_TOP_LEVEL)
    // clang-format on
