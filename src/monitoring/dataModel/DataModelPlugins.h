/* The plug-in functions of every core type of the monitoring data model
 * (zephc/DdsTypePlugin.h: create, destroy and copy, serialize and
 * deserialize to and from CDR buffers, the maximum serialized size, the
 * text form and the program set for structures and unions; create, destroy,
 * copy and the maximum size for aliases; the maximum size for
 * enumerations), declared from the one list of the types. */
#ifndef monitoring_dataModel_DataModelPlugins_h
#define monitoring_dataModel_DataModelPlugins_h

#include "monitoring/dataModel/DataModelTypes.h"
#include "zephc/DdsTypePlugin.h"

#define DDS_MONITORING_DECLARE_PLUGIN_STRUCT(T) ORX_GENTYPE_DECLARE_PLUGIN_OF(T)
#define DDS_MONITORING_DECLARE_PLUGIN_UNION(T) ORX_GENTYPE_DECLARE_PLUGIN_OF(T)
#define DDS_MONITORING_DECLARE_PLUGIN_ALIAS(T) ORX_GENTYPE_DECLARE_PLUGIN_SUPPORT_OF(T)
#define DDS_MONITORING_DECLARE_PLUGIN_ENUM(T) ORX_GENTYPE_DECLARE_PLUGIN_MAX_SIZE_OF(T)
#define DDS_MONITORING_DECLARE_PLUGIN(SHAPE, T) DDS_MONITORING_DECLARE_PLUGIN_##SHAPE(T)

ORX_EXTERN_C_BEGIN
DDS_Monitoring_CORE_TYPES(DDS_MONITORING_DECLARE_PLUGIN) ORX_EXTERN_C_END

#endif /* monitoring_dataModel_DataModelPlugins_h */
