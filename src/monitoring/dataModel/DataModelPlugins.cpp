/* The plug-in functions of every core type, defined from the one list of
 * the types over the plug-in bodies of zephc. */
#include "monitoring/dataModel/DataModelPlugins.h"

#include "monitoring/dataModel/DataModel_impl.h"

#define DDS_MONITORING_DEFINE_PLUGIN_STRUCT(T) ORX_GENTYPE_PLUGIN_OF(DDS_Monitoring_, T)
#define DDS_MONITORING_DEFINE_PLUGIN_UNION(T) ORX_GENTYPE_PLUGIN_OF(DDS_Monitoring_, T)
#define DDS_MONITORING_DEFINE_PLUGIN_ALIAS(T) ORX_GENTYPE_PLUGIN_SUPPORT_OF(DDS_Monitoring_, T)
#define DDS_MONITORING_DEFINE_PLUGIN_ENUM(T) ORX_GENTYPE_PLUGIN_MAX_SIZE_OF(T)
#define DDS_MONITORING_DEFINE_PLUGIN(SHAPE, T) DDS_MONITORING_DEFINE_PLUGIN_##SHAPE(T)

DDS_Monitoring_CORE_TYPES(DDS_MONITORING_DEFINE_PLUGIN)
