/* The topic types of the logging group, Logging and LoggingSetting: their
 * creators with parameter records, their top-level type plug-ins
 * (DDS_Monitoring_LoggingPlugin_new, ...) and their type support
 * (DDS_Monitoring_LoggingTypeSupport_register_type, ...); see
 * zephc/DdsTopicTypePlugin.h. The monitoring library registers Logging
 * under "dds::monitoring::Logging" for its topic
 * "DCPSLoggingStatusMonitoring"; LoggingSetting's type support is there for
 * other programs; their typed writers and readers are DdsTypedEntities.h's.
 * The plug-in functions every logging type has come with
 * DataModelPlugins.h. */
#ifndef monitoring_dataModel_LoggingPlugin_h
#define monitoring_dataModel_LoggingPlugin_h

#include "monitoring/dataModel/DataModelPlugins.h"
#include "zephc/DdsTypedEntities.h"
#include "zephc/DdsTopicTypePlugin.h"

/* The name of the logging topic and the type name it is registered under. */
#define DDS_MONITORING_LOGGING_TOPIC_NAME "DCPSLoggingStatusMonitoring"
#define DDS_MONITORING_LOGGING_TYPE_NAME "dds::monitoring::Logging"

ORX_GENTYPE_DECLARE_PLUGIN_W_PARAMS(DDS_Monitoring_, Logging)
ORX_GENTYPE_DECLARE_PLUGIN_W_PARAMS(DDS_Monitoring_, LoggingSetting)
ORX_GENTYPE_DECLARE_TOPIC_PLUGIN(DDS_Monitoring_, Logging)
ORX_GENTYPE_DECLARE_TOPIC_PLUGIN(DDS_Monitoring_, LoggingSetting)
ORX_TYPED_ENTITIES_DECLARE(DDS_Monitoring_, Logging)
ORX_TYPED_ENTITIES_DECLARE(DDS_Monitoring_, LoggingSetting)

#endif /* monitoring_dataModel_LoggingPlugin_h */
