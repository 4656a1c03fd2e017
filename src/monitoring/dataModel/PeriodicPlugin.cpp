/* The topic plug-in, type support and typed entities of Periodic
 * (PeriodicPlugin.h). */
#include "monitoring/dataModel/PeriodicPlugin.h"

#include "monitoring/dataModel/DataModel_impl.h"

ORX_GENTYPE_DEFINE_PLUGIN_W_PARAMS(DDS_Monitoring_, Periodic)
ORX_GENTYPE_DEFINE_TOPIC_PLUGIN(DDS_Monitoring_, Periodic, "DDS::Monitoring::Periodic")
ORX_TYPED_ENTITIES_DEFINE(DDS_Monitoring_, Periodic)
