/* The resource registry: every monitored resource of one monitoring class,
 * in a skiplist by resource GUID and in a flat list in which a parent
 * precedes its descendants (a new resource goes right after its parent, so
 * each subtree is contiguous and among siblings the newest comes first).
 *
 * The registry mutex (recursive) guards the skiplist, the list with its
 * count and every resource's lock fields; lookups by GUID take it too, as
 * application threads and the command thread insert and delete while
 * others look up. Tree links, children_guids and the subscription lists
 * are not guarded here: callers serialise tree changes (the monitoring
 * class's library lock). The periodic metric collector walks the list
 * with getFirstResource/getNextResource and a resource lock; deletion
 * waits for that lock and then takes the collector's mutex (when one was
 * handed in) before it frees the record, so the collector never holds a
 * resource that is being freed.
 *
 * Lock order: library lock, registry mutex, event lock; the collector's
 * mutex is never taken with the registry mutex held.
 */
#ifndef monitoring_resource_ResourceRegistry_h
#define monitoring_resource_ResourceRegistry_h

#include <stdint.h>

#include "log/Export.h"
#include "monitoring/resource/MonitoringResource.h"
#include "vrak/skiplist/Skiplist.h"

#define ORX_MONITORING_RESOURCE_REGISTRY_EXPECTED_COUNT 8192
#define ORX_MONITORING_RESOURCE_REGISTRY_INITIAL_NODES 1024
#define ORX_MONITORING_ENABLE_OBSERVABLES_ENV "ORX_MONITORING_ENABLE_OBSERVABLES_IN_CONFIGURATION"

ORX_EXTERN_C_BEGIN

struct ORX_MonitoringResourceRegistry {
    DDS_Monitoring_ResourceRegistry registry_sample; /* filled by refreshSampleSequence only */
    struct VRAKSkiplistDescription skiplist_description;
    struct VRAKSkiplist skiplist;                        /* resources by GUID; mutex */
    struct ORXOsapiSemaphore *mutex;                     /* "Resources mutex in the resource list" */
    struct VRAKInlineList resource_list;                 /* parents before descendants; mutex */
    uint64_t snapshot_epoch;                             /* registry snapshots posted */
    struct VRAKInlineList *metric_selection_list;        /* not owned */
    struct VRAKInlineList *observable_selection_list;    /* not owned */
    int32_t observables_in_configuration;                /* the environment variable was set */
    const struct ORX_MonitoringResourceGlobals *globals; /* not owned; may be null */
    /* The periodic collector's lock, taken around the freeing of a deleted
     * resource; not owned; may be null. */
    struct ORXOsapiSemaphore *collector_mutex;
    int32_t skiplist_ready;
};

ORXDllExport struct ORX_MonitoringResourceRegistry *ORX_MonitoringResourceRegistry_new(
    struct VRAKInlineList *metric_selection_list, struct VRAKInlineList *observable_selection_list,
    const struct ORX_MonitoringResourceGlobals *globals, struct ORXOsapiSemaphore *collector_mutex) ORX_NOEXCEPT;
ORXDllExport void ORX_MonitoringResourceRegistry_delete(struct ORX_MonitoringResourceRegistry *registry) ORX_NOEXCEPT;
ORXDllExport int32_t ORX_MonitoringResourceRegistry_initialize(struct ORX_MonitoringResourceRegistry *registry,
                                                               struct VRAKInlineList *metric_selection_list,
                                                               struct VRAKInlineList *observable_selection_list,
                                                               const struct ORX_MonitoringResourceGlobals *globals,
                                                               struct ORXOsapiSemaphore *collector_mutex) ORX_NOEXCEPT;
/* Deletes every remaining resource without events; safe on a zero-filled
 * or half-initialised record. */
ORXDllExport int32_t ORX_MonitoringResourceRegistry_finalize(struct ORX_MonitoringResourceRegistry *registry)
    ORX_NOEXCEPT;

/* The resource that stands for the entity, created when there is none.
 * user_guid, name, entity, parent, required_resources and callbacks may be
 * null; a resource without name must come with a user GUID. With notify
 * the creation event and a first event-metric snapshot are posted. */
ORXDllExport struct ORX_MonitoringResource *ORX_MonitoringResourceRegistry_assertResource(
    struct ORX_MonitoringResourceRegistry *registry, const uint8_t *user_guid, uint32_t class_id, const char *name,
    void *entity, struct ORX_MonitoringResource *parent,
    const struct ORX_MonitoringResourceHandleSeq *required_resources,
    const struct ORX_MonitoringResourceMetricCallbacks *callbacks, int32_t notify, struct ORX_MonitoringResource *root,
    const struct ORX_MonitoringEventPoster *event_executor) ORX_NOEXCEPT;
/* The application root: named after the application (or host, process id
 * and a fresh UUID without one), class application, no entity, no parent,
 * concurrency index 0; no event is posted. Null on failure. */
ORXDllExport struct ORX_MonitoringResource *
ORX_MonitoringResource_createRoot(struct ORX_MonitoringResourceRegistry *registry, const char *application_name,
                                  const struct ORX_MonitoringResourceMetricCallbacks *callbacks) ORX_NOEXCEPT;
/* Lookup by resource GUID, under the registry mutex (the lists change on
 * application threads and the command thread while others look up). */
ORXDllExport struct ORX_MonitoringResource *
ORX_MonitoringResourceRegistry_findResource(struct ORX_MonitoringResourceRegistry *registry,
                                            const uint8_t *guid) ORX_NOEXCEPT;
/* Deletes the resource and its subtree; with notify one removal event, of
 * the resource only. A removal event that cannot be posted still frees the
 * resource (it has left the tree); the call then returns 0. */
ORXDllExport int32_t ORX_MonitoringResourceRegistry_deleteResource(
    struct ORX_MonitoringResourceRegistry *registry, struct ORX_MonitoringResource *resource, int32_t notify,
    struct ORX_MonitoringResource *root, const struct ORX_MonitoringEventPoster *event_executor) ORX_NOEXCEPT;
/* Deletes the child subtrees whose class is not in keep_class_ids (null:
 * every child). */
ORXDllExport int32_t ORX_MonitoringResourceRegistry_deleteResourceChildren(
    struct ORX_MonitoringResourceRegistry *registry, struct ORX_MonitoringResource *resource, int32_t notify,
    struct ORX_MonitoringResource *root, const struct ORX_MonitoringEventPoster *event_executor,
    const DDS_UnsignedLongSeq *keep_class_ids) ORX_NOEXCEPT;
ORXDllExport int32_t ORX_MonitoringResourceRegistry_addResourceToResourceLists(
    struct ORX_MonitoringResourceRegistry *registry, struct ORX_MonitoringResource *resource) ORX_NOEXCEPT;
ORXDllExport int32_t ORX_MonitoringResourceRegistry_deleteResourceFromResourceLists(
    struct ORX_MonitoringResourceRegistry *registry, struct ORX_MonitoringResource *resource) ORX_NOEXCEPT;
/* Iteration in list order. With lock the resource returned is locked for
 * lock_owner and the mutex is taken around the step (unless mutex_held);
 * without lock the mutex is not taken and the caller serialises. */
ORXDllExport struct ORX_MonitoringResource *
ORX_MonitoringResourceRegistry_getFirstResource(struct ORX_MonitoringResourceRegistry *registry, int32_t lock,
                                                uint32_t lock_owner) ORX_NOEXCEPT;
ORXDllExport struct ORX_MonitoringResource *
ORX_MonitoringResourceRegistry_getNextResource(struct ORX_MonitoringResourceRegistry *registry,
                                               struct ORX_MonitoringResource *current, int32_t lock,
                                               uint32_t lock_owner, int32_t mutex_held) ORX_NOEXCEPT;
/* Copies every resource, in list order, into registry_sample. */
ORXDllExport int32_t
ORX_MonitoringResourceRegistry_refreshSampleSequence(struct ORX_MonitoringResourceRegistry *registry) ORX_NOEXCEPT;
/* The registry mutex, for callers that step with mutex_held. */
ORXDllExport int32_t ORX_MonitoringResourceRegistry_takeMutex(struct ORX_MonitoringResourceRegistry *registry)
    ORX_NOEXCEPT;
ORXDllExport int32_t ORX_MonitoringResourceRegistry_giveMutex(struct ORX_MonitoringResourceRegistry *registry)
    ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* monitoring_resource_ResourceRegistry_h */
