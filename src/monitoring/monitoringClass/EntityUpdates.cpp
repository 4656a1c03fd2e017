/* The update slot's values for zephc's entities: zephc hands an
 * ORX_MonitoringEntityUpdate (zephc/DdsMonitoringUpdate.h) for a metric
 * group of one of its data writers, data readers, publishers or
 * subscribers; the group's value is built here, on the caller's stack, and
 * posted (the post copies it). The application root's updates are posted
 * with their value as given. */
#include <string.h>

#include "monitoring/dataModel/EntityStatusTypes.h"
#include "monitoring/dataModel/QosBasicPolicies.h"
#include "monitoring/dataModel/ResourceClassIds.h"
#include "monitoring/event/EventTaskExecutor.h"
#include "monitoring/monitoringClass/MonitoringClass_impl.h"
#include "monitoring/resource/MonitoringResource.h"
#include "zephc/DdsMonitoringUpdate.h"

namespace zeph::monitoring::detail {

namespace {

bool isEntityClass(uint32_t classId)
{
    return classId == ORX_MONITORING_RESOURCE_CLASS_ID_DATA_WRITER ||
           classId == ORX_MONITORING_RESOURCE_CLASS_ID_DATA_READER ||
           classId == ORX_MONITORING_RESOURCE_CLASS_ID_PUBLISHER ||
           classId == ORX_MONITORING_RESOURCE_CLASS_ID_SUBSCRIBER;
}

/* The two matched statuses share their layout but for the handle, which
 * is not published. */
template <typename Status>
Status matchedValue(const ORX_MonitoringMatchedUpdate &m)
{
    Status s;
    memset(&s, 0, sizeof(s));
    s.total_count = m.total_count;
    s.total_count_change = m.total_count_change;
    s.current_count = m.current_count;
    s.current_count_peak = m.current_count_peak;
    s.current_count_change = m.current_count_change;
    return s;
}

int32_t postPartition(ORX_MonitoringEventTaskExecutor *executor, const ORX_MonitoringEntityUpdate &u,
                      ORX_MonitoringResource *resource, uint32_t group)
{
    /* The names are loaned, not copied: the post copies the value. */
    if (u.partition_count > 0x7FFFFFFFu || (u.partition_count > 0 && u.partition_names == nullptr)) return 0;
    DDS_Monitoring_PartitionQosPolicy value;
    memset(&value, 0, sizeof(value));
    DDS_StringSeq_initialize(&value.name);
    const int32_t n = (int32_t)u.partition_count;
    if (n > 0 && !DDS_StringSeq_loan_contiguous(&value.name, const_cast<char **>(u.partition_names), n, n)) {
        return 0;
    }
    const int32_t ok = ORX_MonitoringEventTaskExecutor_postEventUpdateTask(executor, &value, resource, group);
    if (n > 0) (void)DDS_StringSeq_unloan(&value.name);
    DDS_StringSeq_finalize(&value.name);
    return ok;
}

} // namespace

int32_t postEntityUpdate(ORX_MonitoringEventTaskExecutor *executor, void *updateData, ORX_MonitoringResource *resource,
                         uint32_t group) noexcept
{
    if (resource == nullptr || updateData == nullptr || !isEntityClass(resource->class_id)) {
        return ORX_MonitoringEventTaskExecutor_postEventUpdateTask(executor, updateData, resource, group);
    }
    const auto &u = *static_cast<const ORX_MonitoringEntityUpdate *>(updateData);
    const bool writer = resource->class_id == ORX_MONITORING_RESOURCE_CLASS_ID_DATA_WRITER;
    const bool reader = resource->class_id == ORX_MONITORING_RESOURCE_CLASS_ID_DATA_READER;
    /* The value's type must be the group's: the post copies it as such. */
    if (u.kind == ORX_MONITORING_ENTITY_UPDATE_MATCHED && writer &&
        (group == ORX_MONITORING_WRITER_GROUP_PUBLICATION_MATCHED ||
         group == ORX_MONITORING_WRITER_GROUP_PUBLICATION_MATCHED_1)) {
        const auto value = matchedValue<DDS_Monitoring_PublicationMatchedStatus>(u.matched);
        return ORX_MonitoringEventTaskExecutor_postEventUpdateTask(executor, &value, resource, group);
    }
    if (u.kind == ORX_MONITORING_ENTITY_UPDATE_MATCHED && reader &&
        (group == ORX_MONITORING_READER_GROUP_SUBSCRIPTION_MATCHED ||
         group == ORX_MONITORING_READER_GROUP_SUBSCRIPTION_MATCHED_1)) {
        const auto value = matchedValue<DDS_Monitoring_SubscriptionMatchedStatus>(u.matched);
        return ORX_MonitoringEventTaskExecutor_postEventUpdateTask(executor, &value, resource, group);
    }
    if (u.kind == ORX_MONITORING_ENTITY_UPDATE_PARTITION && !writer && !reader &&
        group == ORX_MONITORING_GROUP_GROUP_PARTITION) {
        return postPartition(executor, u, resource, group);
    }
    /* An update whose kind does not fit the class and group: refused. */
    return 0;
}

} // namespace zeph::monitoring::detail
