/* A monitoring resource: one observed thing of the application, the
 * application itself (the root of the tree) or one DDS entity.
 *
 * Its first eight fields are exactly a DDS_Monitoring_Resource (identity,
 * place in the tree, enabled metric ids), so that the record can be copied
 * into registry snapshots and resource updates as it stands. The rest
 * holds the tree links, the metric callbacks of the entity, and the lists
 * of subscribed metric groups computed from the metric and observable
 * selections.
 *
 * Resources are created and deleted only by the resource registry
 * (ResourceRegistry.h). What the monitoring class provides and is not in
 * this module (event posts, event locks, the process-wide values of the
 * public API library) reaches it through two small interfaces,
 * ORX_MonitoringEventPoster and ORX_MonitoringResourceGlobals.
 *
 * Threads: the subscription lists are written at creation (before the
 * resource is in the registry's lists) and by the two modify operations,
 * which pause the resource first; paused_count changes atomically;
 * lock_count and lock_owners change only under the registry mutex.
 */
#ifndef monitoring_resource_MonitoringResource_h
#define monitoring_resource_MonitoringResource_h

#include <stddef.h>
#include <stdint.h>

#include "log/Export.h"
#include "monitoring/dataModel/ResourceTypes.h"
#include "monitoring/dataModel/StatisticsTypes.h"
#include "monitoring/resource/MonitoringSelection.h"
#include "monitoring/resource/ResourceClass.h"
#include "monitoring/resource/ResourcePathExpression.h"
#include "vrak/inlineList/InlineList.h"

/* Size of the buffers of fully qualified and root names. */
#define ORX_MONITORING_RESOURCE_FQN_SIZE 1024
/* Owners of a resource lock (bits of lock_owners). */
#define ORX_MONITORING_RESOURCE_LOCK_OWNER_PERIODIC 0x1u
#define ORX_MONITORING_RESOURCE_LOCK_OWNER_COMMAND 0x2u
/* Transports asked of a participant entity. */
#define ORX_MONITORING_TRANSPORT_UDPV4 1
#define ORX_MONITORING_TRANSPORT_UDPV6 2

ORX_EXTERN_C_BEGIN

struct ORX_MonitoringResource;
struct ORX_MonitoringResourceRegistry;
struct ORXOsapiSemaphore;

/* The calls that read an entity's metrics; given with each resource and
 * copied at creation. Any slot may be null. */
struct ORX_MonitoringResourceMetricCallbacks {
    /* Opens a collection context for one snapshot; 1 or 0. */
    int32_t (*begin_metric_collection)(void **context, void *entity);
    /* The current value of one metric group; 1 means failure. */
    int32_t (*get_metric_group)(void **value, void *entity, void *context, uint32_t metric_group_index);
    /* Releases a value that get_metric_group gave. */
    void (*return_metric_group)(void *value, uint32_t metric_group_index);
    /* Closes the context. */
    void (*end_metric_collection)(void *context);
};

/* ---- The event posts (filled by the monitoring class from its event task
 * executor). Each slot returns 1 when posted, 0 on failure; called on the
 * thread that changes the resource. ---------------------------------------- */
struct ORX_MonitoringEventPostInterface {
    /* The creation event of a resource, published under root. */
    int32_t (*post_resource_creation)(void *executor, struct ORX_MonitoringResource *resource,
                                      struct ORX_MonitoringResource *root);
    /* An event-metric snapshot of the resource. */
    int32_t (*post_event_metric_snapshot)(void *executor, struct ORX_MonitoringResource *resource);
    /* A removal: update has kind deletion and the removed GUID; the slot
     * copies what it keeps. */
    int32_t (*post_resource_deletion)(void *executor, const DDS_Monitoring_ResourceUpdate *update,
                                      struct ORX_MonitoringResource *root, uint32_t concurrency_index);
    /* A change of the resource's enabled metrics. */
    int32_t (*post_resource_change)(void *executor, struct ORX_MonitoringResource *resource,
                                    struct ORX_MonitoringResource *root);
};

struct ORX_MonitoringEventPoster {
    const struct ORX_MonitoringEventPostInterface *ops;
    void *executor;
};

/* ---- What the monitoring class and the public API library hold for the
 * whole process: set before the registry's first assert, read on any
 * thread, not changed while resources exist (application_root aside, set
 * once after the root's creation). ------------------------------------------ */
struct ORX_MonitoringResourceGlobals {
    uint32_t concurrency_level; /* number of event queues and locks; 0: every index is 0 */
    const void *handle_owner;   /* owner value of this class's resource handles */
    /* the root that selections are matched from; null: each resource
     * matches from itself */
    struct ORX_MonitoringResource *application_root;
    /* the event lock of a concurrency index: 1 taken or given, 0 failure */
    int32_t (*lock_event)(void *param, uint32_t concurrency_index);
    int32_t (*unlock_event)(void *param, uint32_t concurrency_index);
    void *lock_param;
    /* whether a participant entity has transport kind enabled (1 UDPv4, 2
     * UDPv6); null: none is */
    int32_t (*is_transport_enabled)(void *entity, int32_t transport);
};

/* A resource handle of the public API library; nil when all three fields
 * are zero. */
struct ORX_MonitoringResourceHandle {
    const void *owner;
    struct ORX_MonitoringResource *resource;
    uint32_t concurrency_index;
};

struct ORX_MonitoringResourceHandleSeq {
    const struct ORX_MonitoringResourceHandle *elements;
    uint32_t length;
};

struct ORX_MonitoringResourceListNode {
    struct VRAKInlineListNode node; /* in the registry's resource_list */
    struct ORX_MonitoringResource *resource;
};

struct ORX_MonitoringResource {
    /* ---- the DDS_Monitoring_Resource part ---- */
    DDS_Monitoring_GUID_t guid;               /* MD5 of (user GUID, entity pointer, fully qualified name) */
    DDS_Monitoring_GUID_t user_resource_guid; /* the entity's GUID; zero when none */
    uint32_t class_id;
    char *name;                       /* owned */
    DDS_Monitoring_GUID_t owner_guid; /* the parent's GUID; zero for the root */
    DDS_Monitoring_GUID_tSeq children_guids;
    DDS_Monitoring_GUID_tSeq required_guids; /* zero where unresolved */
    DDS_UnsignedLongSeq metric_ids;          /* ids of the enabled metrics */
    /* ---- the rest ---- */
    void *entity; /* null for the root */
    struct ORX_MonitoringResource *parent;
    struct ORX_MonitoringResourceMetricCallbacks callbacks;
    uint32_t concurrency_index;                         /* event queue and lock; < the concurrency level */
    uint32_t lock_count;                                /* owners holding the resource; registry mutex */
    uint32_t lock_owners;                               /* ORX_MONITORING_RESOURCE_LOCK_OWNER_* bits; registry mutex */
    DDS_UnsignedLongSeq periodic_metric_group_indexes;  /* maximum: periodic group count */
    DDS_UnsignedLongSeq event_metric_group_indexes;     /* label groups included; maximum: event group count */
    DDS_UnsignedLongSeq event_observable_group_indexes; /* from observable selections */
    DDS_UnsignedLongSeq event_group_send_indexes;       /* union of the two above, no duplicates */
    DDS_UnsignedLongSeq metric_info_indexes;            /* rows of the class's metric info; maximum: metric count */
    struct ORX_MonitoringResourceListNode list_node;
    struct ORX_MonitoringResource *first_child; /* children in creation order */
    struct ORX_MonitoringResource *last_child;
    struct ORX_MonitoringResource *previous_sibling;
    struct ORX_MonitoringResource *next_sibling;
    struct ORX_MonitoringResourceRegistry *registry;
    int32_t paused_count; /* atomic; metrics paused while not 0 */
};

/* The navigation of the resource tree for path-expression matching. */
extern ORXDllVariable const struct ORX_MonitoringOpaqueResourceInterface ORX_MonitoringResource_g_navigation;

/* ---- Names ---------------------------------------------------------------- */

/* The root's name into a buffer of 1024 bytes: the application name, or
 * "<host>:<process id>:0x%08X,0x%08X,0x%08X" with a fresh 96-bit UUID. */
ORXDllExport int32_t ORX_MonitoringResource_getRootResourceName(char *buffer,
                                                                const char *application_name) ORX_NOEXCEPT;
/* Appends "/<class path>/<name or user GUID text>" after the parent's own
 * fully qualified name; the characters written, 0 on failure. buffer must
 * hold a terminated text (empty at the first call). */
ORXDllExport size_t ORX_MonitoringResource_getFullyQualifiedNameI(char *buffer, size_t size,
                                                                  const struct ORX_MonitoringResource *parent,
                                                                  const uint8_t *user_guid, const char *name,
                                                                  uint32_t class_id) ORX_NOEXCEPT;
ORXDllExport size_t ORX_MonitoringResource_addStrToFullyQualifiedNameI(char *buffer, size_t size,
                                                                       const char *text) ORX_NOEXCEPT;

/* ---- Subscriptions --------------------------------------------------------- */

struct ORX_MonitoringMetricSupportContext {
    uint32_t class_id;
    int32_t flag1; /* application: process memory readable; participant: UDPv4 enabled */
    int32_t flag2; /* participant: UDPv6 enabled */
};

ORXDllExport void
ORX_MonitoringResource_prepareSupportContext(struct ORX_MonitoringMetricSupportContext *context,
                                             const struct ORX_MonitoringResource *resource) ORX_NOEXCEPT;
ORXDllExport int32_t ORX_MonitoringResource_isMetricSupported(const struct ORX_MonitoringMetricSupportContext *context,
                                                              const struct DDS_Monitoring_MetricInfo *info)
    ORX_NOEXCEPT;
ORXDllExport int32_t ORX_MonitoringResource_applyMetricSelectionList(
    struct ORX_MonitoringResource *resource, struct VRAKInlineList *metric_selections) ORX_NOEXCEPT;
ORXDllExport int32_t ORX_MonitoringResource_computeMetricInfoIndexList(
    struct ORX_MonitoringResource *resource, struct VRAKInlineList *metric_selections) ORX_NOEXCEPT;
ORXDllExport int32_t ORX_MonitoringResource_updateMetricSubscriptionSequences(struct ORX_MonitoringResource *resource)
    ORX_NOEXCEPT;
ORXDllExport int32_t ORX_MonitoringResource_registerLabelMetrics(struct ORX_MonitoringResource *resource) ORX_NOEXCEPT;
ORXDllExport int32_t ORX_MonitoringResource_deDuplicateMonitoredEventGroupIndex(struct ORX_MonitoringResource *resource)
    ORX_NOEXCEPT;
ORXDllExport int32_t ORX_MonitoringResource_updateObservableSubscriptionSequences(
    struct ORX_MonitoringResource *resource, struct VRAKInlineList *observable_selections) ORX_NOEXCEPT;
/* With update_flag the list applies on top of the current selection,
 * without it the selection starts empty. The resource is paused around
 * the update and always resumed. */
ORXDllExport int32_t ORX_MonitoringResource_modifyMetricSelection(
    struct ORX_MonitoringResource *resource, const struct ORX_MonitoringEventPoster *event_executor,
    struct VRAKInlineList *metric_selections, struct ORX_MonitoringResource *root, int32_t update_flag) ORX_NOEXCEPT;
ORXDllExport int32_t ORX_MonitoringResource_modifyObservableSelection(
    struct ORX_MonitoringResource *resource, const struct ORX_MonitoringEventPoster *event_executor,
    struct VRAKInlineList *observable_selections, struct ORX_MonitoringResource *root) ORX_NOEXCEPT;
/* Appends value unless present; 1 when present or appended. */
ORXDllExport int32_t DDS_UnsignedLongSeq_assertElement(DDS_UnsignedLongSeq *sequence, uint32_t value) ORX_NOEXCEPT;
/* Removes value (the last element takes its place); 1 also when absent. */
ORXDllExport int32_t DDS_UnsignedLongSeq_removeElement(DDS_UnsignedLongSeq *sequence, uint32_t value) ORX_NOEXCEPT;

/* ---- Pause, resume, lock ---------------------------------------------------- */

/* Waits while the periodic collector holds the resource, then counts one
 * pause under the event lock. Pauses nest. */
ORXDllExport int32_t ORX_MonitoringResource_pauseMetrics(struct ORX_MonitoringResource *resource) ORX_NOEXCEPT;
/* One pause less (never below 0), then an event-metric snapshot is posted. */
ORXDllExport int32_t ORX_MonitoringResource_resumeMetrics(
    struct ORX_MonitoringResource *resource, const struct ORX_MonitoringEventPoster *event_executor) ORX_NOEXCEPT;
/* Both with the registry mutex held. lock fails when the owner holds it. */
ORXDllExport int32_t ORX_MonitoringResource_lock(struct ORX_MonitoringResource *resource, uint32_t owner) ORX_NOEXCEPT;
ORXDllExport void ORX_MonitoringResource_unlock(struct ORX_MonitoringResource *resource, uint32_t owner) ORX_NOEXCEPT;

/* ---- Navigation ------------------------------------------------------------- */
ORXDllExport void *ORX_MonitoringResource_getNextSibling(void *resource) ORX_NOEXCEPT;
ORXDllExport void *ORX_MonitoringResource_getFirstChild(void *resource) ORX_NOEXCEPT;
ORXDllExport void *ORX_MonitoringResource_getParent(void *resource) ORX_NOEXCEPT;
ORXDllExport void *ORX_MonitoringResource_findByGuid(void *resource, const uint8_t guid[16]) ORX_NOEXCEPT;
ORXDllExport void
ORX_MonitoringResource_getDescription(void *resource, struct ORX_MonitoringOpaqueResourceDescription *out) ORX_NOEXCEPT;

/* ---- The process-memory metric of the application ----------------------------
 * On Linux: resident_memory_bytes is the resident set and
 * virtual_memory_bytes the mapped virtual size, both from /proc/self/statm
 * (pages times the page size). 1, or 0 with both values 0. */
ORXDllExport int32_t ORX_MonitoringResource_getProcessMemoryUsage(DDS_Monitoring_ProcessMemoryUtilization *out)
    ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* monitoring_resource_MonitoringResource_h */
