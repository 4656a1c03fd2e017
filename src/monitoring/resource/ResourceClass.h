/* The eight classes of monitored resources: their ids, the path names that
 * resource path expressions use, their label metric groups and the metric
 * tables of the data model that belong to each.
 *
 * A class id is the hashed member id of the class's member of the Event
 * union (the first four bytes of the MD5 digest of the member name, read
 * little-endian, top four bits cleared); the ids are also the
 * discriminators of the Event and Periodic unions. The table is constant
 * and may be read from any thread.
 */
#ifndef monitoring_resource_ResourceClass_h
#define monitoring_resource_ResourceClass_h

#include <stdint.h>

#include "log/Export.h"
#include "monitoring/dataModel/ResourceClassIds.h"


/* The path name of an id outside the table. */
#define ORX_MONITORING_RESOURCE_CLASS_PATH_NAME_UNKNOWN "unknown"

/* Most label groups a class has. */
#define ORX_MONITORING_RESOURCE_LABEL_GROUP_MAX 5

ORX_EXTERN_C_BEGIN

struct DDS_Monitoring_ResourceInfo;
struct DDS_Monitoring_MetricGroupInfo;
struct DDS_Monitoring_MetricInfo;

struct ORX_MonitoringResourceClass {
    uint32_t class_id;
    const char *path_name;         /* "applications", "domain_participants", ... */
    const char *member_name;       /* the Event union member: "application", ... */
    uint32_t metric_prefix_length; /* characters of "dds_<class>_" before a metric's own name */
    const struct DDS_Monitoring_ResourceInfo *(*get_resource_info)(void);
    const struct DDS_Monitoring_MetricGroupInfo *(*get_metric_group_info)(void);
    const struct DDS_Monitoring_MetricInfo *(*get_metric_info)(void);
    /* event group indexes every resource of the class subscribes, in order */
    uint32_t label_group_count;
    uint32_t label_groups[ORX_MONITORING_RESOURCE_LABEL_GROUP_MAX];
};

/* The class of an id, null for an unknown id. */
ORXDllExport const struct ORX_MonitoringResourceClass *ORX_MonitoringResourceClass_find(uint32_t class_id) ORX_NOEXCEPT;
/* The path name of an id; "unknown" for an id outside the table. */
ORXDllExport const char *ORX_Monitoring_resourceClassIdToPathName(uint32_t class_id) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* monitoring_resource_ResourceClass_h */
