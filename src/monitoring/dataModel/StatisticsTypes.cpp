/* The statistics types (StatisticsTypes.h), expanded by the engine. */
#include "monitoring/dataModel/StatisticsTypes.h"

#include "monitoring/dataModel/DataModel_impl.h"

/* The types whose annotation blocks have further settings other than the
 * initial ones; every other block keeps them. */
ORX_GENTYPE_TYPE_SETTINGS(DDS_Monitoring_Int32Stat, 2, 1)
ORX_GENTYPE_TYPE_SETTINGS(DDS_Monitoring_PercentStat, 2, 1)
ORX_GENTYPE_TYPE_SETTINGS(DDS_Monitoring_FloatStat, 2, 1)
ORX_GENTYPE_TYPE_SETTINGS(DDS_Monitoring_ProcessMemoryUtilization, 0, 1)
ORX_GENTYPE_TYPE_SETTINGS(DDS_Monitoring_HostPlatformResources, 1, 1)

#define DDS_Monitoring_DEFINE_STATISTICS_STRUCT(NAME)                                                                  \
    ORX_GENTYPE_DEFINE_STRUCT(DDS_Monitoring_, NAME, "DDS::Monitoring::" #NAME, 0)
DDS_Monitoring_STATISTICS_STRUCTS(DDS_Monitoring_DEFINE_STATISTICS_STRUCT)
