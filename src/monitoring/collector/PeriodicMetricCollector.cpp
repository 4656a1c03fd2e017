/* The periodic metric collector (PeriodicMetricCollector.h).
 *
 * Records: the collector (its owner's); its timer, stop semaphore,
 * generator, sample and collection memory (the collector's); the writer,
 * clock, registry and service list (not owned).
 *
 * Who touches what:
 *   - the generator thread alone runs collectAndPublish: the sample and the
 *     memory are its own (its counts are atomic); it holds a resource (lock bit
 *     of the periodic owner, counted under the registry mutex) from its
 *     lookup to its release, and the registry mutex only to hand over
 *     from one resource to the next;
 *   - the creating and finalizing thread writes the state (atomic) and
 *     takes the generator down; the stop semaphore orders the end of the
 *     thread before the frees.
 *
 * Lifecycle: new/initialize (event posted; state created) -> enable
 * (running) -> prefinalize (stopping, generator shut down and waited for;
 * stopped) -> finalize (freed).
 */
#include "monitoring/collector/PeriodicMetricCollector.h"

#include <string.h>

#include "clock/Clock.h"
#include "event/timer/Timer.h"
#include "monitoring/application/ApplicationMetrics.h"
#include "monitoring/collector/ActiveServiceList.h"
#include "monitoring/dataModel/MonitoringLog.h"
#include "monitoring/dataModel/PeriodicPlugin.h"
#include "monitoring/executor/TaskExecutor.h"
#include "monitoring/resource/ResourceRegistry.h"
#include "osapi/concurrency/Semaphore.h"
#include "osapi/memory/Heap.h"
#include "vrak/inlineMemory/InlineMemory.h"

// Fixes the submodule mask to periodic for the messages of the collector; the error and warning
// forms below add just the level.
#define PERIODIC_LOG(LEVEL, METHOD, TMPL, ...)                                                                         \
    ORX_MonitoringLog_paramMsg((LEVEL), ORX_MONITORING_SUBMODULE_MASK_PERIODIC, (METHOD), (TMPL), __VA_ARGS__)
#define PERIODIC_ERROR(METHOD, TMPL, ...) PERIODIC_LOG(ORX_LOG_BIT_ERROR, METHOD, TMPL, __VA_ARGS__)
#define PERIODIC_WARNING(METHOD, TMPL, ...) PERIODIC_LOG(ORX_LOG_BIT_WARNING, METHOD, TMPL, __VA_ARGS__)

namespace zeph::monitoring::detail {
namespace {

using Collector = ORX_MonitoringPeriodicMetricCollector;
using Resource = ORX_MonitoringResource;

constexpr int32_t kMemoryInitialSize = 1024;
constexpr int32_t kMemoryGrowthPercent = 50;
// The helpers log under the name of the public function they work for, so a message from any
// initialization step names initialize and one from any collection step names collectAndPublish.
constexpr const char *kInitialize = "ORX_MonitoringPeriodicMetricCollector_initialize";
constexpr const char *kCollect = "ORX_MonitoringPeriodicMetricCollector_collectAndPublish";

// The acquire load pairs with the release store below: a thread that sees a new state also sees
// what the storing thread wrote before it. The generator thread reads the state while another
// thread changes it, so plain access would be a data race.
int32_t loadState(const Collector *c) { return __atomic_load_n(&c->state, __ATOMIC_ACQUIRE); }
void storeState(Collector *c, int32_t state) { __atomic_store_n(&c->state, state, __ATOMIC_RELEASE); }

// The default target of sampleWriter. publishResource calls it through that function pointer, with
// the collector as param, and the writer is looked up in the collector at each write.
DDS_ReturnCode_t writeToDataWriter(void *param, const DDS_Monitoring_Periodic *sample)
{
    auto *c = (Collector *)param;
    return DDS_DataWriter_write_untyped_generalI(DDS_Monitoring_PeriodicDataWriter_narrow(c->writer), nullptr, nullptr,
                                                 sample, &DDS_HANDLE_NIL);
}

/* ---- Initialization steps ------------------------------------------------------- */

bool createTimerAndSemaphore(Collector *c)
{
    // The timer and the semaphore come before the generator, which is built on the timer and whose
    // stop callback gives the semaphore.
    c->timer = ORXEventSmartTimer_new();
    if (c->timer == nullptr) {
        PERIODIC_ERROR(kInitialize, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "%s", "Timer\n");
        return false;
    }
    // Binary, so a give that comes before prefinalize starts to wait is kept and the wait then
    // ends at once.
    c->stopSemaphore = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_BINARY, nullptr);
    if (c->stopSemaphore == nullptr) {
        PERIODIC_ERROR(kInitialize, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "%s", "Binary semaphore\n");
        return false;
    }
    return true;
}

bool createGenerator(Collector *c, const ORX_MonitoringPeriodicSettings *settings, VRAKWorkerFactory *workerFactory,
                     const uint32_t *participantGuid)
{
    // The listener must be filled in before the generator is made, because the generator is handed
    // its address and calls it from its own side when the thread stops.
    c->stopListener.onThreadStopped = ORX_MonitoringPeriodicMetricCollector_onStopGenerator;
    c->stopListener.onThreadStoppedParam = c;
    // Starts from the defaults and replaces the priority, stack size, options and CPU bitmap with
    // the configured thread settings; the other properties keep their default.
    struct ORXEventActiveGeneratorProperty property = ORX_EVENT_ACTIVE_GENERATOR_PROPERTY_DEFAULT;
    property.threadPriority = settings->thread_settings.priority;
    property.threadStackSize = settings->thread_settings.stack_size;
    property.threadOptions = (int32_t)settings->thread_settings.mask;
    // Settings that cannot be turned into a CPU bitmap end the initialization here, while there is
    // still no thread to stop.
    if (!ORX_MonitoringThreadSettings_toCpuBitmap(&property.threadCpuBitmap, &settings->thread_settings)) {
        PERIODIC_ERROR(kInitialize, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "%s", "Event generator\n");
        return false;
    }
    // The generator works with the collector's timer and the caller's clock, so both have to
    // outlive it; finalize deletes the generator before the timer for this reason.
    c->generator =
        ORXEventActiveGenerator_new(ORX_MONITORING_PERIODIC_THREAD_NAME, workerFactory, c->clock, &c->timer->parent,
                                    &c->stopListener, &property, nullptr, participantGuid, nullptr);
    if (c->generator == nullptr) {
        PERIODIC_ERROR(kInitialize, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "%s", "Event generator\n");
        return false;
    }
    return true;
}

bool createSampleAndMemory(Collector *c)
{
    // One sample is reused for all resources: publishResource fills it, writes it and clears it
    // again.
    c->sample = DDS_Monitoring_PeriodicPluginSupport_create_data_ex(1);
    if (c->sample == nullptr) {
        PERIODIC_ERROR(kInitialize, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "%s", "Periodic sample\n");
        return false;
    }
    // Holds the copies of the metric values that the sample points to. It has no upper limit,
    // grows as a resource needs it and is emptied after each resource, so its use follows the
    // largest resource and not the number of resources.
    struct VRAKInlineMemoryProperty property = {};
    property.size = kMemoryInitialSize;
    property.maximal = VRAK_INLINE_MEMORY_UNLIMITED;
    property.growthPercent = kMemoryGrowthPercent;
    property.relocate = 0; /* the sample points into it */
    property.allocate = VRAKInlineMemoryLowerLevelAllocator_mallocAllocate;
    property.release = VRAKInlineMemoryLowerLevelAllocator_mallocFree;
    c->memory = VRAKInlineMemory_new(&property);
    if (c->memory == nullptr) {
        PERIODIC_ERROR(kInitialize, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "%s", "Memory manager\n");
        return false;
    }
    return true;
}

// Posted as the last step of initialize, because from here on the generator thread may call
// collectAndPublish, which uses the sample, the memory and the registry.
bool postFirstEvent(Collector *c)
{
    static const char *const METHOD_NAME = "ORX_MonitoringPeriodicMetricCollector_postEvent";
    struct ORXNtpTime now;
    // The first event is due now, not one period from now. With a period of 5 s, posted at 100 s
    // and enabled at 101 s, the firing at 100 s only schedules the next one, and the first
    // collection happens at about 105 s.
    if (!ORXClock_getTime(c->clock, &now)) {
        PERIODIC_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "Time\n");
        return false;
    }
    const struct ORXNtpTime snooze = ORX_NTP_TIME_ZERO_INITIALIZER;
    struct ORXEventCookie cookie;
    memset(&cookie, 0, sizeof(cookie));
    cookie.u.pointers[0] = c;
    cookie.u.pointers[1] = c->registry;
    if (!ORXEventGenerator_postEvent(&c->generator->parent, &now, &snooze, &c->eventListener, &cookie, 0, nullptr)) {
        PERIODIC_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_POST_TEMPLATE, "%s", "Event\n");
        return false;
    }
    return true;
}

/* ---- One resource --------------------------------------------------------------- */

/* What collecting one resource gave. */
enum class ResourceOutcome { SKIPPED, NOTHING_SET, DISCARDED, SAMPLE };

/* Gets, copies and sets one group; returns false when the resource is
 * discarded for this period (its copy failed). Every value obtained is
 * given back. */
bool collectGroup(Collector *c, Resource *r, void *context, const DDS_Monitoring_MetricGroupInfo *info, uint32_t index,
                  uint32_t *setCount)
{
    void *value = nullptr;
    const int32_t rc = r->callbacks.get_metric_group(&value, r->entity, context, index);
    // Only the result 1 is reported. Any other nonzero result means that there is no value for
    // this group and passes silently. In both cases the resource goes on with its next group, and
    // as no value was handed out, none is returned.
    if (rc == 1) {
        PERIODIC_WARNING(kCollect, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                         "Metric group with index %u. For resource (GUID: " ORX_MONITORING_GUID_TEXT_FORMAT ") \n",
                         (unsigned)index, ORX_MONITORING_GUID_TEXT_ARGS(r->guid));
        return true;
    }
    if (rc != 0) {
        return true;
    }
    // The copy goes into the collector's memory, so the sample never refers to a value that
    // belongs to the callback. A group without a copy function counts as a failed copy.
    void *copy = info[index].copy != nullptr ? info[index].copy(value, c->memory) : nullptr;
    // The value is given back before the copy is checked, so that a failed copy does not keep it.
    if (r->callbacks.return_metric_group != nullptr) {
        r->callbacks.return_metric_group(value, index);
    }
    if (copy == nullptr) {
        PERIODIC_WARNING(
            kCollect, ORX_LOG_FAILED_TO_COPY_TEMPLATE,
            "Distribution data for metric group index %u. For resource (GUID: " ORX_MONITORING_GUID_TEXT_FORMAT ") \n",
            (unsigned)index, ORX_MONITORING_GUID_TEXT_ARGS(r->guid));
        return false;
    }
    // Links the copy into the sample under this group's member; the copy has to stay valid until
    // the sample is written, which is why the memory is reset only afterwards.
    info[index].set(c->sample, copy);
    ++*setCount;
    return true;
}

// Asks a resource for each of its selected periodic groups and gathers the answers in c->sample.
// SKIPPED means that nothing was asked, NOTHING_SET that no group gave a value, DISCARDED that a
// copy failed, and SAMPLE that at least one group is set. The caller must clear the sample
// whatever the outcome, since DISCARDED can leave groups set.
ResourceOutcome collectResource(Collector *c, Resource *r)
{
    // The pause count is read once, at the start: a pause that arrives later takes effect at the
    // next period.
    if (__atomic_load_n(&r->paused_count, __ATOMIC_ACQUIRE) != 0 || r->callbacks.get_metric_group == nullptr) {
        return ResourceOutcome::SKIPPED;
    }
    DDS_UnsignedLongSeq *indexes = &r->periodic_metric_group_indexes;
    const int32_t count = DDS_UnsignedLongSeq_get_length(indexes);
    if (count <= 0) {
        return ResourceOutcome::SKIPPED;
    }
    const DDS_Monitoring_MetricGroupInfo *info = ORX_Monitoring_getMetricGroupInfo(r->class_id);
    const DDS_Monitoring_ResourceInfo *sizes = ORX_Monitoring_getResourceInfo(r->class_id);
    if (info == nullptr || sizes == nullptr) {
        PERIODIC_WARNING(kCollect, ORX_LOG_FAILED_TO_GET_TEMPLATE, "Metric group info of classId %u",
                         (unsigned)r->class_id);
        return ResourceOutcome::SKIPPED;
    }
    /* One collection context a resource, when its callbacks open one: the
     * entity's values are read once for all its groups. */
    const ORX_MonitoringResourceMetricCallbacks &cb = r->callbacks;
    // The context is used only when both callbacks exist, so that a context that was opened can
    // also be closed. Otherwise the getter receives a null context.
    const bool collects = cb.begin_metric_collection != nullptr && cb.end_metric_collection != nullptr;
    void *context = nullptr;
    // When opening the context fails, the end callback is not called and the resource is left out
    // for this period.
    if (collects && !cb.begin_metric_collection(&context, r->entity)) {
        PERIODIC_WARNING(kCollect, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                         "Metric group collection. For resource (GUID: " ORX_MONITORING_GUID_TEXT_FORMAT ") \n",
                         ORX_MONITORING_GUID_TEXT_ARGS(r->guid));
        return ResourceOutcome::SKIPPED;
    }
    // The class's table is indexed across its periodic and event groups together. With 3 periodic
    // and 2 event groups, indexes 0 to 4 may be looked up and 5 is passed over, which keeps the
    // access to info within the table.
    const uint32_t groups = sizes->periodic_group_count + sizes->event_group_count;
    // Null when the sequence does not keep its elements in one contiguous buffer; the loop then
    // fetches each element by reference.
    const uint32_t *contiguous = DDS_UnsignedLongSeq_get_contiguous_bufferI(indexes);
    uint32_t set = 0;
    ResourceOutcome outcome = ResourceOutcome::NOTHING_SET;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t index = contiguous != nullptr ? contiguous[i] : *DDS_UnsignedLongSeq_get_reference(indexes, i);
        if (index >= groups || info[index].set == nullptr) {
            continue; /* not a group of the class: nothing to ask for */
        }
        // One failed copy drops the whole resource for this period, including the groups already
        // set, rather than publishing a sample with a part missing. The break still leads through
        // the end callback below.
        if (!collectGroup(c, r, context, info, index, &set)) {
            outcome = ResourceOutcome::DISCARDED;
            break;
        }
    }
    if (collects) {
        cb.end_metric_collection(context);
    }
    if (outcome == ResourceOutcome::DISCARDED) {
        return outcome;
    }
    return set > 0 ? ResourceOutcome::SAMPLE : ResourceOutcome::NOTHING_SET;
}

// Collects one resource, writes its sample if there is one, and always leaves the sample and the
// memory empty for the next. The caller holds the resource's lock throughout but not the registry
// mutex, so a slow getter or write does not block the registry.
void publishResource(Collector *c, Resource *r)
{
    const ResourceOutcome outcome = collectResource(c, r);
    if (outcome == ResourceOutcome::SAMPLE) {
        memcpy(c->sample->resource_guid, r->guid, sizeof(c->sample->resource_guid));
        // A failed write is logged and not repeated; the next attempt for this resource is at the
        // next period.
        if (c->sampleWriter.write(c->sampleWriter.param, c->sample) != DDS_RETCODE_OK) {
            PERIODIC_WARNING(kCollect, ORX_LOG_FAILED_TO_SEND_TEMPLATE, "%s", "Periodic sample\n");
        } else {
            // Relaxed order is enough for a count on which no other data depends.
            __atomic_add_fetch(&c->samplesWritten, 1, __ATOMIC_RELAXED);
        }
    } else if (outcome == ResourceOutcome::NOTHING_SET) {
        PERIODIC_WARNING(kCollect, ORX_LOG_FAILED_TO_COPY_TEMPLATE,
                         "Resource (GUID: " ORX_MONITORING_GUID_TEXT_FORMAT ") \n",
                         ORX_MONITORING_GUID_TEXT_ARGS(r->guid));
    }
    // The sample is cleared before the memory is reset, so that it never holds pointers into
    // memory that has been given up. This also removes the groups of a discarded resource, which
    // would otherwise appear in the next resource's sample.
    memset(c->sample, 0, sizeof(*c->sample));
    (void)VRAKInlineMemory_reset(c->memory);
}

// True in the created state as well, so that the event keeps firing until enable is called.
bool nextTimeDue(const Collector *c)
{
    const int32_t state = loadState(c);
    return state != ORX_MONITORING_PERIODIC_STATE_STOPPING && state != ORX_MONITORING_PERIODIC_STATE_STOPPED;
}

} // namespace
} // namespace zeph::monitoring::detail

using namespace zeph::monitoring::detail;

// An infinite value in either field makes the whole period infinite; the fields are not combined
// in that case.
void ORX_MonitoringDuration_toNtpTime(struct ORXNtpTime *out, const DDS_Monitoring_Duration_t *duration) noexcept
{
    if (duration->sec == DDS_DURATION_INFINITE_SEC || duration->nanosec == DDS_DURATION_INFINITE_NSEC ||
        duration->nanosec == 0xFFFFFFFFu) {
        ORXNtpTime_setInfinite(out);
        return;
    }
    out->sec = (int64_t)duration->sec;
    // Scales nanoseconds to units of 1/2^32 s without a division: 2305843009 is 2^61 / 10^9
    // rounded down, and the shift by 29 leaves 2^32 / 10^9. The product fits in 64 bits for every
    // 32-bit nanosec. The result is rounded down: 500000000 gives 2147483647, one below the exact
    // half of 2147483648.
    out->frac = (uint32_t)(((uint64_t)duration->nanosec * UINT64_C(2305843009)) >> 29);
}

/* ---- Lifecycle ------------------------------------------------------------------ */

int32_t ORX_MonitoringPeriodicMetricCollector_initialize(
    struct ORX_MonitoringPeriodicMetricCollector *collector, const struct ORX_MonitoringPeriodicSettings *settings,
    DDS_DataWriter *writer, struct VRAKWorkerFactory *workerFactory, struct ORXClock *clock,
    const uint32_t *participantGuid, struct ORX_MonitoringResourceRegistry *registry,
    struct ORX_ActiveGathrelServiceInfoList *activeGathrelServices) noexcept
{
    if (collector == nullptr) {
        return 0;
    }
    // Everything starts as zero so that finalize can tell by the null pointers which parts were
    // made when a later step fails.
    memset(collector, 0, sizeof(*collector));
    collector->activeGathrelServices = activeGathrelServices;
    collector->writer = writer;
    collector->sampleWriter.write = writeToDataWriter;
    collector->sampleWriter.param = collector;
    collector->registry = registry;
    collector->eventListener.onEvent = ORX_MonitoringPeriodicMetricCollector_collectAndPublish;
    storeState(collector, ORX_MONITORING_PERIODIC_STATE_CREATED);
    if (settings == nullptr || registry == nullptr || clock == nullptr) {
        PERIODIC_ERROR(kInitialize, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "%s",
                       clock == nullptr ? "Clock\n" : "Periodic settings or registry\n");
        return 0;
    }
    collector->clock = clock;
    ORX_MonitoringDuration_toNtpTime(&collector->period, &settings->publication_period);
    // The order matters: each step uses what the earlier ones made, and the first event comes
    // last. The || chain stops at the first failure, and finalize then takes down what exists.
    if (!createTimerAndSemaphore(collector) || !createGenerator(collector, settings, workerFactory, participantGuid) ||
        !createSampleAndMemory(collector) || !postFirstEvent(collector)) {
        (void)ORX_MonitoringPeriodicMetricCollector_finalize(collector);
        return 0;
    }
    return 1;
}

struct ORX_MonitoringPeriodicMetricCollector *
ORX_MonitoringPeriodicMetricCollector_new(const struct ORX_MonitoringPeriodicSettings *settings, DDS_DataWriter *writer,
                                          struct VRAKWorkerFactory *workerFactory, struct ORXClock *clock,
                                          const uint32_t *participantGuid,
                                          struct ORX_MonitoringResourceRegistry *registry,
                                          struct ORX_ActiveGathrelServiceInfoList *activeGathrelServices) noexcept
{
    static const char *const METHOD_NAME = "ORX_MonitoringPeriodicMetricCollector_new";
    Collector *c = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&c, struct ORX_MonitoringPeriodicMetricCollector)) {
        PERIODIC_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                       "'struct ORX_MonitoringPeriodicMetricCollector' with size %u\n", (unsigned)sizeof(Collector));
        return nullptr;
    }
    if (!ORX_MonitoringPeriodicMetricCollector_initialize(c, settings, writer, workerFactory, clock, participantGuid,
                                                          registry, activeGathrelServices)) {
        PERIODIC_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE,
                       "Monitoring periodic metric with thread name %s\n", ORX_MONITORING_PERIODIC_THREAD_NAME);
        // Only the structure itself is freed here; initialize has already called finalize for its
        // parts when one of its steps failed.
        ORXOsapiHeap_freeStructure(c);
        return nullptr;
    }
    return c;
}

// Succeeds once, from the created state only. The compare and exchange makes a second enable, or
// one after stopping has begun, return 0 instead of setting a stopping collector running again.
// Collection starts with the next firing, not with this call.
int32_t ORX_MonitoringPeriodicMetricCollector_enable(struct ORX_MonitoringPeriodicMetricCollector *collector) noexcept
{
    if (collector == nullptr) {
        return 0;
    }
    int32_t expected = ORX_MONITORING_PERIODIC_STATE_CREATED;
    return __atomic_compare_exchange_n(&collector->state, &expected, ORX_MONITORING_PERIODIC_STATE_RUNNING, false,
                                       __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)
               ? 1
               : 0;
}

int32_t
ORX_MonitoringPeriodicMetricCollector_prefinalize(struct ORX_MonitoringPeriodicMetricCollector *collector) noexcept
{
    static const char *const METHOD_NAME = "ORX_MonitoringPeriodicMetricCollector_prefinalize";
    if (collector == nullptr) {
        return 0;
    }
    // Set before the shutdown, so that a pass in progress ends after its current resource and the
    // event does not schedule itself again.
    storeState(collector, ORX_MONITORING_PERIODIC_STATE_STOPPING);
    // Without a generator there is no thread and nobody to give the semaphore, so a wait would
    // only run into the timeout. This is the case after a failure early in initialize.
    if (collector->generator != nullptr) {
        if (!ORXEventActiveGenerator_shutdown(collector->generator, nullptr)) {
            PERIODIC_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_FINALIZE_TEMPLATE, "%s", "Event generator\n");
            return 0;
        }
        const struct ORXNtpTime timeout = {ORX_MONITORING_PERIODIC_STOP_TIMEOUT_SEC, 0};
        // Waits for onStopGenerator. On a timeout the state stays at stopping and 0 is returned,
        // which makes finalize free nothing, as the thread may still be using the sample and the
        // memory.
        if (ORXOsapiSemaphore_take(collector->stopSemaphore, &timeout) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
            PERIODIC_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "Taking failure after timeout (%lld)\n",
                           (long long)ORX_MONITORING_PERIODIC_STOP_TIMEOUT_SEC);
            return 0;
        }
    }
    storeState(collector, ORX_MONITORING_PERIODIC_STATE_STOPPED);
    return 1;
}

int32_t ORX_MonitoringPeriodicMetricCollector_finalize(struct ORX_MonitoringPeriodicMetricCollector *collector) noexcept
{
    static const char *const METHOD_NAME = "ORX_MonitoringPeriodicMetricCollector_finalize";
    if (collector == nullptr) {
        return 0;
    }
    // A caller that has already run prefinalize with success does not wait a second time: the
    // semaphore was used up by that wait and would not be given again.
    if (loadState(collector) != ORX_MONITORING_PERIODIC_STATE_STOPPED &&
        !ORX_MonitoringPeriodicMetricCollector_prefinalize(collector)) {
        PERIODIC_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_FINALIZE_TEMPLATE, "%s", "Periodic metric collector");
        return 0;
    }
    // The generator goes first, because it uses the timer and its stop callback gives the
    // semaphore. Each pointer is set to null after its release, so a repeated finalize does not
    // free twice.
    if (collector->generator != nullptr) {
        ORXEventActiveGenerator_delete(collector->generator);
        collector->generator = nullptr;
    }
    collector->clock = nullptr;
    if (collector->timer != nullptr) {
        ORXEventSmartTimer_delete(collector->timer);
        collector->timer = nullptr;
    }
    if (collector->stopSemaphore != nullptr) {
        ORXOsapiSemaphore_delete(collector->stopSemaphore);
        collector->stopSemaphore = nullptr;
    }
    collector->writer = nullptr;
    if (collector->sample != nullptr) {
        /* All zero between two resources: nothing points into the memory. */
        DDS_Monitoring_PeriodicPluginSupport_destroy_data_ex(collector->sample, 1);
        collector->sample = nullptr;
    }
    if (collector->memory != nullptr) {
        VRAKInlineMemory_delete(collector->memory);
        collector->memory = nullptr;
    }
    return 1;
}

// Null counts as success here, unlike in finalize. When finalize fails the structure is kept, so
// the caller still has a valid collector.
int32_t ORX_MonitoringPeriodicMetricCollector_delete(struct ORX_MonitoringPeriodicMetricCollector *collector) noexcept
{
    if (collector == nullptr) {
        return 1;
    }
    if (!ORX_MonitoringPeriodicMetricCollector_finalize(collector)) {
        return 0;
    }
    ORXOsapiHeap_freeStructure(collector);
    return 1;
}

/* ---- Firing --------------------------------------------------------------------- */

int32_t
ORX_MonitoringPeriodicMetricCollector_publishAll(struct ORX_MonitoringPeriodicMetricCollector *collector) noexcept
{
    ORX_MonitoringResourceRegistry *registry = collector->registry;
    const uint32_t owner = ORX_MONITORING_RESOURCE_LOCK_OWNER_PERIODIC;
    bool mutexHeld = false;
    // At the top of each turn r is locked for the periodic owner and the registry mutex is not
    // held.
    for (Resource *r = ORX_MonitoringResourceRegistry_getFirstResource(registry, 1, owner); r != nullptr;) {
        publishResource(collector, r);
        if (!ORX_MonitoringResourceRegistry_takeMutex(registry)) {
            PERIODIC_ERROR(kCollect, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "%s", "Resources mutex");
            break;
        }
        // Unlocking r and finding its successor happen under one hold of the mutex. Otherwise r
        // could be removed in between, and the search would start from a resource that no longer
        // exists.
        ORX_MonitoringResource_unlock(r, owner);
        // Checked before the next resource is looked up, so that none is locked once stopping has
        // begun. Only stopping can be seen here, because prefinalize sets stopped after this
        // thread has ended. The mutex is still held on this exit and is given after the loop.
        if (loadState(collector) == ORX_MONITORING_PERIODIC_STATE_STOPPING) {
            mutexHeld = true;
            break;
        }
        r = ORX_MonitoringResourceRegistry_getNextResource(registry, r, 1, owner, 1);
        // Also given when there is no next resource, so a normal end of the loop leaves the mutex
        // free. A failed give returns 0, and collectAndPublish then schedules no further firing.
        if (!ORX_MonitoringResourceRegistry_giveMutex(registry)) {
            PERIODIC_ERROR(kCollect, ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE, "%s", "Resources mutex");
            return 0;
        }
    }
    memset(collector->sample, 0, sizeof(*collector->sample));
    (void)VRAKInlineMemory_reset(collector->memory);
    if (mutexHeld && !ORX_MonitoringResourceRegistry_giveMutex(registry)) {
        PERIODIC_ERROR(kCollect, ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE, "%s", "Resources mutex");
        return 0;
    }
    return 1;
}

// The timer callback on the generator thread. Returning 1 with newTime set asks for another
// firing, and 0 ends the series.
int32_t ORX_MonitoringPeriodicMetricCollector_collectAndPublish(const struct ORXEventListener *listener,
                                                                struct ORXNtpTime *newTime, struct ORXNtpTime *,
                                                                const struct ORXNtpTime *now, const struct ORXNtpTime *,
                                                                const struct ORXNtpTime *,
                                                                const struct ORXEventCookie *,
                                                                struct VRAKWorker *) noexcept
{
    // The cast is valid only while eventListener is the first member of the collector.
    auto *collector = (Collector *)(const_cast<struct ORXEventListener *>(listener));
    __atomic_add_fetch(&collector->firings, 1, __ATOMIC_RELAXED);
    const int32_t state = loadState(collector);
    if (state == ORX_MONITORING_PERIODIC_STATE_STOPPING || state == ORX_MONITORING_PERIODIC_STATE_STOPPED) {
        return 0;
    }
    int32_t keep = 1;
    // Before enable, or while a service list is given but empty, the firing does no work and only
    // schedules the next one. Without a service list the collector does not wait for a service.
    const bool collect = state == ORX_MONITORING_PERIODIC_STATE_RUNNING &&
                         (collector->activeGathrelServices == nullptr ||
                          ORX_ActiveGathrelServiceInfoList_getCount(collector->activeGathrelServices) > 0);
    if (collect) {
        keep = ORX_MonitoringPeriodicMetricCollector_publishAll(collector);
    }
    // The state is read again because prefinalize may have run during the pass.
    if (keep && nextTimeDue(collector)) {
        // The period is added to the time passed in, not to a clock reading taken after the
        // collection, so the time spent collecting does not lengthen the interval.
        ORXNtpTime_add(newTime, now, &collector->period);
        return 1;
    }
    return 0;
}

// Called when the generator's thread stops; param is the collector set in createGenerator. Giving
// the semaphore lets prefinalize go on, after which the collector's parts may be freed, so nothing
// may use the collector after a successful give.
void ORX_MonitoringPeriodicMetricCollector_onStopGenerator(struct ORXEventActiveGenerator *, void *param,
                                                           struct VRAKWorker *) noexcept
{
    static const char *const METHOD_NAME = "ORX_MonitoringPeriodicMetricCollector_onStopGenerator";
    auto *collector = (Collector *)param;
    if (ORXOsapiSemaphore_give(collector->stopSemaphore) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        PERIODIC_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE, "%s",
                       "Giving periodic metric binary semaphore\n");
    }
}
