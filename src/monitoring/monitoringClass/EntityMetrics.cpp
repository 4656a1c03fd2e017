/* The metric callbacks the class gives the resources of zephc's data
 * writers when zephc asserts them without callbacks of their own: the
 * writer's periodic cache and protocol groups, filled from the core's
 * counts of the writer (zephc::Writer::counts). zephc sits below the
 * monitoring data model and cannot build its values itself.
 *
 * Threads: the periodic collector's and the event thread's; each thread
 * fills values of its own (thread-local), valid until the same thread
 * asks again, which the callers' get-copy-return order allows. The entity
 * is alive while its resource is: zephc removes the resource (which waits
 * for the collector to let it go) before it deletes the writer. */
#include <string.h>

#include "monitoring/application/ApplicationMetrics.h"
#include "monitoring/dataModel/EntityStatusTypes.h"
#include "monitoring/dataModel/ResourceClassIds.h"
#include "monitoring/monitoringClass/MonitoringClass_impl.h"
#include "zephc/Zephc.h"

namespace zeph::monitoring::detail {

namespace {

/* The writer class's periodic groups, after its event groups: the cache
 * status series (three groups, the metrics of the series' windows), then
 * the protocol status series (three). Every group of a series gets the
 * current counts. */
constexpr uint32_t WRITER_CACHE_GROUP_OFFSET = 0;
constexpr uint32_t WRITER_PROTOCOL_GROUP_OFFSET = 3;
constexpr uint32_t WRITER_SERIES_LENGTH = 3;
/* What get answers for a group it does not read: neither a value nor a
 * failure, so that the caller skips the group without a message. */
constexpr int32_t GROUP_NOT_READ = 2;

struct WriterValues {
    DDS_Monitoring_DataWriterCacheStatus cache;
    DDS_Monitoring_DataWriterProtocolStatus protocol;
};
thread_local WriterValues t_writerValues;

int32_t getWriterGroup(void **value, void *entity, void *, uint32_t group) noexcept
{
    const DDS_Monitoring_ResourceInfo *info =
        ORX_Monitoring_getResourceInfo(ORX_MONITORING_RESOURCE_CLASS_ID_DATA_WRITER);
    if (entity == nullptr || info == nullptr) return GROUP_NOT_READ;
    const uint32_t periodic = group - info->event_group_count; /* wraps for an event group */
    const bool cache = periodic - WRITER_CACHE_GROUP_OFFSET < WRITER_SERIES_LENGTH;
    const bool protocol = periodic - WRITER_PROTOCOL_GROUP_OFFSET < WRITER_SERIES_LENGTH;
    if (!cache && !protocol) return GROUP_NOT_READ;
    const ::zephc::WriterCounts counts = static_cast<::zephc::Writer *>(entity)->counts();
    if (counts.sampleCount < 0 || counts.pushedSampleCount < 0) return 1;
    if (cache) {
        memset(&t_writerValues.cache, 0, sizeof(t_writerValues.cache));
        t_writerValues.cache.sample_count = counts.sampleCount;
        *value = &t_writerValues.cache;
    } else {
        memset(&t_writerValues.protocol, 0, sizeof(t_writerValues.protocol));
        t_writerValues.protocol.pushed_sample_count = counts.pushedSampleCount;
        *value = &t_writerValues.protocol;
    }
    return 0;
}

void returnWriterGroup(void *, uint32_t) noexcept {}

const ORX_MonitoringResourceMetricCallbacks WRITER_CALLBACKS = {
    .begin_metric_collection = nullptr,
    .get_metric_group = getWriterGroup,
    .return_metric_group = returnWriterGroup,
    .end_metric_collection = nullptr,
};

} // namespace

const ORX_MonitoringResourceMetricCallbacks *defaultEntityCallbacks(uint32_t classId) noexcept
{
    return classId == ORX_MONITORING_RESOURCE_CLASS_ID_DATA_WRITER ? &WRITER_CALLBACKS : nullptr;
}

} // namespace zeph::monitoring::detail
