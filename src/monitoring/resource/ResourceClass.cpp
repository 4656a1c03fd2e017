/* The class table (ResourceClass.h). Constant data; the metric tables are
 * those of the data model, reached through its getters. */
#include "monitoring/resource/ResourceClass.h"

#include <stddef.h>

#include "monitoring/dataModel/MetricTables.h"

namespace zeph::monitoring::detail {
namespace {

/* Label groups: indexes into the class's event groups (the Event member
 * in brackets). */
const ORX_MonitoringResourceClass kClasses[] = {
    {ORX_MONITORING_RESOURCE_CLASS_ID_APPLICATION,
     "applications",
     "application",
     16,
     DDS_Monitoring_Application_get_resource_info,
     DDS_Monitoring_Application_get_metric_group_info,
     DDS_Monitoring_Application_get_metric_info,
     3,
     {3 /* process_id */, 2 /* hostname */, 5 /* logging */}},
    {ORX_MONITORING_RESOURCE_CLASS_ID_PARTICIPANT,
     "domain_participants",
     "domain_participant",
     23,
     DDS_Monitoring_Participant_get_resource_info,
     DDS_Monitoring_Participant_get_metric_group_info,
     DDS_Monitoring_Participant_get_metric_info,
     4,
     {0 /* dds_guid */, 1 /* domain_id */, 3 /* platform */, 2 /* product_version */}},
    {ORX_MONITORING_RESOURCE_CLASS_ID_PUBLISHER,
     "publishers",
     "publisher",
     14,
     DDS_Monitoring_Publisher_get_resource_info,
     DDS_Monitoring_Publisher_get_metric_group_info,
     DDS_Monitoring_Publisher_get_metric_info,
     1,
     {0 /* dds_guid */}},
    {ORX_MONITORING_RESOURCE_CLASS_ID_SUBSCRIBER,
     "subscribers",
     "subscriber",
     15,
     DDS_Monitoring_Subscriber_get_resource_info,
     DDS_Monitoring_Subscriber_get_metric_group_info,
     DDS_Monitoring_Subscriber_get_metric_info,
     1,
     {0 /* dds_guid */}},
    {ORX_MONITORING_RESOURCE_CLASS_ID_TOPIC,
     "topics",
     "topic",
     10,
     DDS_Monitoring_Topic_get_resource_info,
     DDS_Monitoring_Topic_get_metric_group_info,
     DDS_Monitoring_Topic_get_metric_info,
     3,
     {0 /* dds_guid */, 1 /* topic_name */, 2 /* registered_type_name */}},
    {ORX_MONITORING_RESOURCE_CLASS_ID_TYPE,
     "types",
     "type",
     9,
     DDS_Monitoring_RegisteredType_get_resource_info,
     DDS_Monitoring_RegisteredType_get_metric_group_info,
     DDS_Monitoring_RegisteredType_get_metric_info,
     5,
     {0 /* identifier */, 1 /* identifier_v1 */, 2 /* type_object_v1 */, 3 /* registered_type_name */,
      4 /* type_object_v2 */}},
    {ORX_MONITORING_RESOURCE_CLASS_ID_DATA_WRITER,
     "data_writers",
     "data_writer",
     16,
     DDS_Monitoring_DataWriter_get_resource_info,
     DDS_Monitoring_DataWriter_get_metric_group_info,
     DDS_Monitoring_DataWriter_get_metric_info,
     3,
     {0 /* dds_guid */, 7 /* topic_name */, 8 /* registered_type_name */}},
    {ORX_MONITORING_RESOURCE_CLASS_ID_DATA_READER,
     "data_readers",
     "data_reader",
     16,
     DDS_Monitoring_DataReader_get_resource_info,
     DDS_Monitoring_DataReader_get_metric_group_info,
     DDS_Monitoring_DataReader_get_metric_info,
     3,
     {0 /* dds_guid */, 8 /* topic_name */, 9 /* registered_type_name */}},
};

} // namespace
} // namespace zeph::monitoring::detail

const ORX_MonitoringResourceClass *ORX_MonitoringResourceClass_find(uint32_t class_id) noexcept
{
    for (const ORX_MonitoringResourceClass &c : zeph::monitoring::detail::kClasses) {
        if (c.class_id == class_id) {
            return &c;
        }
    }
    return nullptr;
}

const char *ORX_Monitoring_resourceClassIdToPathName(uint32_t class_id) noexcept
{
    const ORX_MonitoringResourceClass *c = ORX_MonitoringResourceClass_find(class_id);
    return c != nullptr ? c->path_name : ORX_MONITORING_RESOURCE_CLASS_PATH_NAME_UNKNOWN;
}
