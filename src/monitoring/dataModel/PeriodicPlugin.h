/* The topic type Periodic: its creators with parameter records, its
 * top-level type plug-in (DDS_Monitoring_PeriodicPlugin_new, ...), its type
 * support (DDS_Monitoring_PeriodicTypeSupport_register_type, ...; see
 * zephc/DdsTopicTypePlugin.h) and its typed writer and reader
 * (DdsTypedEntities.h). The monitoring library registers Periodic under
 * "dds::monitoring::Periodic" for its topic "DCPSPeriodicStatusMonitoring".
 * The plug-in functions every periodic type has come with
 * DataModelPlugins.h.
 *
 * Releasing a sample's optional members (the record's finalize slot, and
 * return_sample before a sample goes back to the pool) releases those of
 * every branch of its union, not only of the selected one
 * (PeriodicTypes.h): a pooled sample never keeps members of an earlier
 * class.
 */
#ifndef monitoring_dataModel_PeriodicPlugin_h
#define monitoring_dataModel_PeriodicPlugin_h

#include "monitoring/dataModel/DataModelPlugins.h"
#include "zephc/DdsTypedEntities.h"
#include "zephc/DdsTopicTypePlugin.h"

/* The name of the periodic-metric topic and the type name it is registered
 * under. */
#define DDS_MONITORING_PERIODIC_TOPIC_NAME "DCPSPeriodicStatusMonitoring"
#define DDS_MONITORING_PERIODIC_TYPE_NAME "dds::monitoring::Periodic"

ORX_GENTYPE_DECLARE_PLUGIN_W_PARAMS(DDS_Monitoring_, Periodic)
ORX_GENTYPE_DECLARE_TOPIC_PLUGIN(DDS_Monitoring_, Periodic)
ORX_TYPED_ENTITIES_DECLARE(DDS_Monitoring_, Periodic)

#endif /* monitoring_dataModel_PeriodicPlugin_h */
