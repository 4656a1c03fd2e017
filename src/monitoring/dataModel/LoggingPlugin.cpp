/* The topic plug-ins and type support of Logging and LoggingSetting
 * (LoggingPlugin.h). */
#include "monitoring/dataModel/LoggingPlugin.h"

#include "monitoring/dataModel/DataModel_impl.h"

ORX_GENTYPE_DEFINE_PLUGIN_W_PARAMS(DDS_Monitoring_, Logging)
ORX_GENTYPE_DEFINE_PLUGIN_W_PARAMS(DDS_Monitoring_, LoggingSetting)
ORX_GENTYPE_DEFINE_TOPIC_PLUGIN(DDS_Monitoring_, Logging, "DDS::Monitoring::Logging")
ORX_GENTYPE_DEFINE_TOPIC_PLUGIN(DDS_Monitoring_, LoggingSetting, "DDS::Monitoring::LoggingSetting")
ORX_TYPED_ENTITIES_DEFINE(DDS_Monitoring_, Logging)
ORX_TYPED_ENTITIES_DEFINE(DDS_Monitoring_, LoggingSetting)
