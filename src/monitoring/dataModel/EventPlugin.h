/* The topic type Event: its creators with parameter records, its top-level
 * type plug-in (DDS_Monitoring_EventPlugin_new, ...) and its type support
 * (DDS_Monitoring_EventTypeSupport_register_type, ...); see
 * zephc/DdsTopicTypePlugin.h. The monitoring library registers it under
 * "dds::monitoring::Event" for its topic "DCPSEventStatusMonitoring"; its
 * typed writer and reader are DdsTypedEntities.h's. Keyless: every sample of
 * the topic belongs to one instance. A sample returned to a reader's pool
 * loses the optional members it holds, in every branch of its union. The
 * plug-in functions every Event type has come with DataModelPlugins.h. */
#ifndef monitoring_dataModel_EventPlugin_h
#define monitoring_dataModel_EventPlugin_h

#include "monitoring/dataModel/DataModelPlugins.h"
#include "zephc/DdsTypedEntities.h"
#include "zephc/DdsTopicTypePlugin.h"

/* The name of the event topic and the type name it is registered under. */
#define DDS_MONITORING_EVENT_TOPIC_NAME "DCPSEventStatusMonitoring"
#define DDS_MONITORING_EVENT_TYPE_NAME "dds::monitoring::Event"

ORX_GENTYPE_DECLARE_PLUGIN_W_PARAMS(DDS_Monitoring_, Event)
ORX_GENTYPE_DECLARE_TOPIC_PLUGIN(DDS_Monitoring_, Event)
ORX_TYPED_ENTITIES_DECLARE(DDS_Monitoring_, Event)

#endif /* monitoring_dataModel_EventPlugin_h */
