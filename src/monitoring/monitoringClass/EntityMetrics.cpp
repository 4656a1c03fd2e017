/* The metric callbacks the class gives the resources of zephc's data
 * writers and data readers when zephc asserts them without callbacks of
 * their own: the endpoint's periodic cache and protocol groups, filled
 * from the core's counts of the endpoint (zephc::Writer::counts,
 * zephc::Reader::counts). zephc sits below the monitoring data model and
 * cannot build its values itself.
 *
 * One read a resource a collection: begin_metric_collection reads the
 * core's counts once and fills both groups' values; every group asked in
 * that collection points at them. A get without a collection context
 * reads the counts itself.
 *
 * Threads: the periodic collector's and the event thread's; each thread
 * fills values of its own (thread-local), valid until the same thread
 * begins another collection or asks without a context, which the
 * callers' begin-get-copy-return-end order allows. The entity is alive
 * while its resource is: zephc removes the resource (which waits for the
 * collector to let it go) before it deletes the endpoint. */
#include <string.h>

#include "monitoring/dataModel/EntityStatusTypes.h"
#include "monitoring/dataModel/MetricTables.h"
#include "monitoring/dataModel/ResourceClassIds.h"
#include "monitoring/monitoringClass/MonitoringClass_impl.h"
#include "zephc/Zephc.h"

namespace zeph::monitoring::detail {

namespace {

/* An endpoint class's periodic groups, after its event groups: the cache
 * status series (three groups, the metrics of the series' windows), then
 * the protocol status series (three). Every group of a series gets the
 * current counts. */
constexpr uint32_t CACHE_GROUP_OFFSET = 0;
constexpr uint32_t PROTOCOL_GROUP_OFFSET = 3;
constexpr uint32_t SERIES_LENGTH = 3;
/* What get answers for a group it does not read: neither a value nor a
 * failure, so that the caller skips the group without a message. */
constexpr int32_t GROUP_NOT_READ = 2;

/* What one endpoint kind reads and fills. */
struct WriterKind {
    using Entity = ::zephc::Writer;
    using Cache = DDS_Monitoring_DataWriterCacheStatus;
    using Protocol = DDS_Monitoring_DataWriterProtocolStatus;
    static const DDS_Monitoring_ResourceInfo *info() { return DDS_Monitoring_DataWriter_get_resource_info(); }

    /* false when the core's counts could not be read */
    static bool fill(Entity *entity, Cache *cache, Protocol *protocol)
    {
        const ::zephc::WriterCounts counts = entity->counts();
        if (counts.sampleCount < 0 || counts.pushedSampleCount < 0) return false;
        cache->sample_count = counts.sampleCount;
        protocol->pushed_sample_count = counts.pushedSampleCount;
        return true;
    }
};

struct ReaderKind {
    using Entity = ::zephc::Reader;
    using Cache = DDS_Monitoring_DataReaderCacheStatus;
    using Protocol = DDS_Monitoring_DataReaderProtocolStatus;
    static const DDS_Monitoring_ResourceInfo *info() { return DDS_Monitoring_DataReader_get_resource_info(); }

    static bool fill(Entity *entity, Cache *cache, Protocol *protocol)
    {
        const ::zephc::ReaderCounts counts = entity->counts();
        if (counts.sampleCount < 0 || counts.receivedSampleCount < 0) return false;
        cache->sample_count = counts.sampleCount;
        cache->sample_count_peak = counts.sampleCountPeak;
        protocol->received_sample_count = counts.receivedSampleCount;
        protocol->received_sample_bytes = counts.receivedSampleBytes;
        return true;
    }
};

/* The values of one endpoint's collection, filled at its first cache or
 * protocol group: a collection that asks for none (an event snapshot,
 * taken under the event lock) never enters the endpoint's records. */
template <typename Kind>
struct Snapshot {
    typename Kind::Cache cache;
    typename Kind::Protocol protocol;
    void *entity; /* whose counts the collection reads */
    bool taken;   /* the counts were asked for */
    bool read;    /* and could be read */
};

template <typename Kind>
Snapshot<Kind> &threadSnapshot()
{
    thread_local Snapshot<Kind> snapshot;
    return snapshot;
}

template <typename Kind>
Snapshot<Kind> *startSnapshot(void *entity)
{
    Snapshot<Kind> &s = threadSnapshot<Kind>();
    s.entity = entity;
    s.taken = false;
    s.read = false;
    return &s;
}

template <typename Kind>
void fillSnapshot(Snapshot<Kind> *s)
{
    memset(&s->cache, 0, sizeof(s->cache));
    memset(&s->protocol, 0, sizeof(s->protocol));
    s->taken = true;
    s->read =
        s->entity != nullptr && Kind::fill(static_cast<typename Kind::Entity *>(s->entity), &s->cache, &s->protocol);
}

template <typename Kind>
int32_t beginEndpointCollection(void **context, void *entity) noexcept
{
    *context = startSnapshot<Kind>(entity);
    return 1;
}

template <typename Kind>
int32_t getEndpointGroup(void **value, void *entity, void *context, uint32_t group) noexcept
{
    if (entity == nullptr) return GROUP_NOT_READ;
    const uint32_t periodic = group - Kind::info()->event_group_count; /* wraps for an event group */
    const bool cache = periodic - CACHE_GROUP_OFFSET < SERIES_LENGTH;
    const bool protocol = periodic - PROTOCOL_GROUP_OFFSET < SERIES_LENGTH;
    if (!cache && !protocol) return GROUP_NOT_READ;
    Snapshot<Kind> *s = context != nullptr ? static_cast<Snapshot<Kind> *>(context) : startSnapshot<Kind>(entity);
    if (!s->taken) fillSnapshot(s);
    if (!s->read) return 1;
    *value = cache ? static_cast<void *>(&s->cache) : static_cast<void *>(&s->protocol);
    return 0;
}

/* The values stay the thread's: nothing to give back. */
void returnEndpointGroup(void *, uint32_t) noexcept {}
void endEndpointCollection(void *) noexcept {}

template <typename Kind>
constexpr ORX_MonitoringResourceMetricCallbacks ENDPOINT_CALLBACKS = {
    .begin_metric_collection = beginEndpointCollection<Kind>,
    .get_metric_group = getEndpointGroup<Kind>,
    .return_metric_group = returnEndpointGroup,
    .end_metric_collection = endEndpointCollection,
};

} // namespace

const ORX_MonitoringResourceMetricCallbacks *defaultEntityCallbacks(uint32_t classId) noexcept
{
    switch (classId) {
    case ORX_MONITORING_RESOURCE_CLASS_ID_DATA_WRITER: return &ENDPOINT_CALLBACKS<WriterKind>;
    case ORX_MONITORING_RESOURCE_CLASS_ID_DATA_READER: return &ENDPOINT_CALLBACKS<ReaderKind>;
    default: return nullptr;
    }
}

} // namespace zeph::monitoring::detail
