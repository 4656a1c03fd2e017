/* The topic plug-in and type support of Event (EventPlugin.h). */
#include "monitoring/dataModel/EventPlugin.h"

#include "monitoring/dataModel/DataModel_impl.h"

ORX_GENTYPE_DEFINE_PLUGIN_W_PARAMS(DDS_Monitoring_, Event)
ORX_GENTYPE_DEFINE_TOPIC_PLUGIN(DDS_Monitoring_, Event, "DDS::Monitoring::Event")
ORX_TYPED_ENTITIES_DEFINE(DDS_Monitoring_, Event)
