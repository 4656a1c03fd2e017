/* How zephc reports status changes of its monitored entities to the
 * monitoring library: each change becomes the update slot's call (slot 7)
 * for the entity's resource and the metric groups of the change, under the
 * event lock of the resource's concurrency index, so that the updates of
 * one change reach the event task executor together (and, within one of
 * its batches, become one Event sample).
 *
 * - The statuses come from the core's monitoring hook: the writers'
 *   publication matched, liveliness lost, offered deadline missed and
 *   offered incompatible QoS, the readers' subscription matched, sample
 *   rejected, liveliness changed, requested deadline missed, requested
 *   incompatible QoS and sample lost, the topics' inconsistent topic. The
 *   hook is the one which zephc sets when monitoring first starts
 *   (and leaves set: the hook does nothing for an entity that is not
 *   monitored, so with monitoring off nothing is called). A match the
 *   core makes inside a call of zephc that holds the participant's entity
 *   lock (creating, deleting or moving an endpoint) is kept by the thread
 *   (DeferredUpdates) and reported when the call has given the lock up.
 * - A partition change through Writer/Reader::setPartition is reported by
 *   zephc after the change, outside the participant's entity lock.
 *
 * Locking: the table of reported resources has a lock of its own, taken
 * last (inside the event lock, never around another lock) and held across
 * the slot call, so that a resource leaves the table (forgetUpdated...)
 * only when no update of it is in flight; the slot is called with no lock
 * of zephc held. */
#ifndef zephc_MonitoringUpdates_h
#define zephc_MonitoringUpdates_h

#ifndef __cplusplus
#error "zephc/MonitoringUpdates.h is C++ only"
#endif

#include <stdint.h>

#include <string>
#include <vector>

struct ORX_MonitoringResource;
struct ORX_MonitoringEntityUpdate;

namespace zeph::zephc::detail {

/* Sets the core's monitoring hook (once a process). */
void installMonitoringHook() noexcept;
/* A monitored entity's resource and concurrency index, for its updates;
 * core: the entity's core record that the hook names (a PRESPsWriter,
 * PRESPsReader or PRESTopic), null for other entities. Called with the library's
 * start lock held (MonitoringStart.cpp). */
void rememberUpdatedResource(const void *entity, const void *core, ORX_MonitoringResource *resource,
                             uint32_t concurrencyIndex) noexcept;
/* Before the resource goes: waits for an update of it in flight. */
void forgetUpdatedResource(const void *entity) noexcept;
void forgetAllUpdatedResources() noexcept;
/* The core endpoint of a monitored writer (reader): the hook's key. */
const void *coreEndpointOf(const void *endpoint, bool writer) noexcept;
/* The endpoint's matched and incompatible QoS statuses as they are now,
 * for an endpoint whose resource has just come: the core may have matched
 * it (or found it incompatible) on another thread before the resource
 * existed (such a change finds no resource and is not reported). Nothing
 * for a status that has never changed. The updates the thread's zephc
 * call kept go first, and a status is dropped when the hook has posted an
 * update of its kind since it was read (that one is as new or newer), so
 * the endpoint's updates of a kind keep their order. Called with no
 * entity lock of zephc held. */
void postCurrentStatuses(void *endpoint, bool writer) noexcept;
/* The partition update of a monitored endpoint's group (its publisher or
 * subscriber, the group zephc made for it). */
void postMonitoredPartition(const void *group, const std::vector<std::string> &names) noexcept;

/* Around a call that takes the participant's entity lock and may make the
 * core match or unmatch endpoints: the hook's updates on this thread wait
 * until the outermost guard goes, which reports them, outside the lock.
 * Construct it before the lock is taken. */
class DeferredUpdates {
public:
    DeferredUpdates() noexcept;
    ~DeferredUpdates();
    DeferredUpdates(const DeferredUpdates &) = delete;
    DeferredUpdates &operator=(const DeferredUpdates &) = delete;
};

/* The hook itself (for tests): value is the core's status, entity the core
 * endpoint. */
void pushEventMetric(const void *value, const void *entity, uint32_t entityClass, int32_t metric) noexcept;
/* The update record and groups (one or two) of a metric the hook gets;
 * false for a metric that zephc does not report. */
bool updateOfHookMetric(const void *value, uint32_t entityClass, int32_t metric, ORX_MonitoringEntityUpdate *update,
                        uint32_t groups[2], int *groupCount) noexcept;

} // namespace zeph::zephc::detail

#endif /* zephc_MonitoringUpdates_h */
