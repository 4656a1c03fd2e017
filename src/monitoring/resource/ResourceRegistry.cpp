/* The resource registry (ResourceRegistry.h).
 *
 * Records: the registry owns every ORX_MonitoringResource from a
 * successful assert until deleteResource frees it; a resource is in the
 * skiplist exactly when it is in resource_list, and the list's size is the
 * number of resources.
 *
 * Locks: the registry mutex (recursive) guards the skiplist, the list and
 * the resources' lock fields. Tree links and subscription lists are
 * serialised by the callers. Deletion gives the mutex while it waits for a
 * resource lock to go (steps of about 23 ms), and takes the collector's
 * mutex only after the resource left the lists, with the registry mutex
 * given back.
 *
 * Lifecycle: new (or initialize), assertResource / findResource /
 * deleteResource / the walks, finalize (deletes what is left, no events).
 */
#include "monitoring/resource/ResourceRegistry.h"

#include <stdio.h>
#include <string.h>

#include "monitoring/dataModel/MetricTables.h"
#include "monitoring/resource/Resource_impl.h"
#include "osapi/concurrency/Semaphore.h"
#include "osapi/hash/Hash.h"
#include "osapi/memory/Heap.h"
#include "osapi/thread/Thread.h"
#include "osapi/utility/Environment.h"

namespace zeph::monitoring::detail {
namespace {

using Registry = ORX_MonitoringResourceRegistry;
using Resource = ORX_MonitoringResource;

/* 16 bytes of user GUID, 8 of entity pointer, at most 1024 of the name. */
constexpr size_t kGuidInputSize = 16 + 8 + ORX_MONITORING_RESOURCE_FQN_SIZE;

/* The order of resources by their 16-byte GUID (the key is the GUID, the
 * first field of a resource). */
int compareGuid(const void *nodeUserData, const void *key) { return memcmp(nodeUserData, key, 16); }

// Scoped hold of the registry mutex: the constructor takes it and the destructor gives it back on
// every return path. Users must check held before touching the lists, because a failed take is
// only logged.
struct MutexScope {
    Registry *registry;
    bool held;
    explicit MutexScope(Registry *r) : registry(r), held(ORX_MonitoringResourceRegistry_takeMutex(r) != 0)
    {
        if (!held) {
            ORX_MONITORING_RESOURCE_ERROR("ORX_MonitoringResourceRegistry", ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "%s",
                                          "Taking resources mutex in the resource list");
        }
    }
    ~MutexScope()
    {
        // Gives only what was taken. A give without a take would upset the count of the recursive
        // mutex.
        if (held && !ORX_MonitoringResourceRegistry_giveMutex(registry)) {
            ORX_MONITORING_RESOURCE_ERROR("ORX_MonitoringResourceRegistry", ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE, "%s",
                                          "Giving resources mutex in the resource list");
        }
    }
    // A copied scope would give the mutex twice for a single take, so copying is ruled out.
    MutexScope(const MutexScope &) = delete;
    MutexScope &operator=(const MutexScope &) = delete;
};

/* MD5 of (user GUID, entity pointer, fully qualified name). */
void computeResourceGuid(uint8_t out[16], const uint8_t *userGuid, const void *entity, const char *fqn)
{
    // Sized for the largest case, 16 + 8 bytes plus a name that fills the whole limit, so the
    // copies below cannot run past the end.
    uint8_t input[kGuidInputSize] = {0};
    size_t n = 0;
    // Missing parts are left out rather than padded, and n counts only the bytes written. With a
    // GUID, an entity and the name "abc" the hash covers 16 + 8 + 3 = 27 bytes; with the name
    // alone it covers 3.
    if (userGuid != nullptr) {
        memcpy(input, userGuid, 16);
        n += 16;
    }
    if (entity != nullptr) {
        // Widened to 64 bits so that the pointer takes 8 bytes of input whatever the platform's
        // pointer size. Because the address is part of the hash, the same name on two live
        // entities gives two GUIDs.
        const uint64_t pointer = (uint64_t)(uintptr_t)entity;
        memcpy(input + n, &pointer, 8);
        n += 8;
    }
    // The bounded length keeps the copy inside the buffer even if the name has no terminator
    // within the limit. The terminator itself is not hashed.
    const size_t nameLength = strnlen(fqn, ORX_MONITORING_RESOURCE_FQN_SIZE);
    memcpy(input + n, fqn, nameLength);
    n += nameLength;
    ORXOsapiMD5_computeMD5(out, input, n);
}

// Spreads resources over the concurrency levels by the sum of the first four GUID bytes. With
// bytes 10, 20, 30, 41 and level 4 the sum is 101 and the index 1. The sum is at most 1020, so it
// cannot overflow, and the same GUID maps to the same index as long as the level is unchanged.
uint32_t concurrencyIndexOf(const uint8_t guid[16], const ORX_MonitoringResourceGlobals *g)
{
    const uint32_t level = g != nullptr ? g->concurrency_level : 0;
    // Without globals, or with level 0, everything shares index 0. This also keeps the modulo
    // below from dividing by zero.
    if (level == 0) {
        return 0;
    }
    return ((uint32_t)guid[0] + guid[1] + guid[2] + guid[3]) % level;
}

// Logs an error that identifies the resource. The text must hold the GUID format followed by
// exactly two %s, which receive the ", name: " label and the name, or two empty strings while the
// resource has no name yet.
void logWithGuid(const char *method, const struct ORXLogMessage *tmpl, const char *text, const Resource *r)
{
    const bool named = r->name != nullptr && r->name[0] != '\0';
    ORX_MONITORING_RESOURCE_ERROR(method, tmpl, text, ORX_MONITORING_GUID_TEXT_ARGS(r->guid), named ? ", name: " : "",
                                  named ? r->name : "");
}

// Gives the resource a name of its own on the heap, which freeResource releases. A null or empty
// name is replaced by the text form of the user GUID, so after success name is never null.
bool setName(Resource *r, const char *name, const uint8_t *userGuid)
{
    if (name != nullptr && name[0] != '\0') {
        // DDS_String_alloc takes the length without the terminator and reserves the extra byte
        // itself, which is why the copy below may write strlen + 1 bytes.
        r->name = DDS_String_alloc(strlen(name));
        if (r->name == nullptr) {
            ORX_MONITORING_RESOURCE_ERROR(__func__, ORX_LOG_FAILED_TO_CREATE_TEMPLATE,
                                          "Monitoring resource name '%.64s'\n", name);
            return false;
        }
        memcpy(r->name, name, strlen(name) + 1);
        return true;
    }
    r->name = DDS_String_alloc(ORX_MONITORING_GUID_TEXT_SIZE);
    if (r->name == nullptr) {
        ORX_MONITORING_RESOURCE_ERROR(__func__, ORX_LOG_FAILED_TO_COPY_TEMPLATE,
                                      "Monitoring Resource GUID: " ORX_MONITORING_GUID_TEXT_FORMAT
                                      " into resource name.",
                                      ORX_MONITORING_GUID_TEXT_ARGS(r->user_resource_guid));
        return false;
    }
    (void)userGuid;
    snprintf(r->name, ORX_MONITORING_GUID_TEXT_SIZE, ORX_MONITORING_GUID_TEXT_FORMAT,
             ORX_MONITORING_GUID_TEXT_ARGS(r->user_resource_guid));
    return true;
}

/* Links the new resource as the parent's last child. */
bool addToParent(Resource *r, Resource *parent)
{
    // The caller must keep other threads from changing the same parent meanwhile, as no mutex is
    // taken here. The sequence is grown before any sibling link is touched, so a failure leaves
    // the parent's child list as it was.
    r->parent = parent;
    const int32_t n = DDS_Monitoring_GUID_tSeq_get_length(&parent->children_guids);
    // The requested maximum is 4 for up to four children and twice the new length beyond that: the
    // fifth child asks for 10. Growing in such steps avoids a reallocation for each added child.
    if (!DDS_Monitoring_GUID_tSeq_ensure_length(&parent->children_guids, n + 1, n + 1 > 4 ? (n + 1) * 2 : 4)) {
        ORX_MONITORING_RESOURCE_ERROR(__func__, ORX_LOG_FAILED_TO_SET_TEMPLATE,
                                      "Monitoring resource children sequence length %d\n", n + 1);
        ORX_MONITORING_RESOURCE_ERROR(__func__, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "%s",
                                      "Resource to the list of children of the parent\n");
        // Must be reset, since the failed resource is later passed to removeFromParent. With the
        // parent still set and no siblings linked, it would be taken for the only child, and the
        // parent's first_child and last_child would both become null.
        r->parent = nullptr;
        return false;
    }
    memcpy(*DDS_Monitoring_GUID_tSeq_get_reference(&parent->children_guids, n), r->guid, 16);
    if (parent->last_child == nullptr) {
        parent->first_child = r;
    } else {
        // Siblings form a doubly linked list in order of creation, so the old last child and the
        // new one have to point at each other before last_child moves on.
        parent->last_child->next_sibling = r;
        r->previous_sibling = parent->last_child;
    }
    parent->last_child = r;
    memcpy(r->owner_guid, parent->guid, 16);
    return true;
}

// Undoes addToParent: drops the GUID from the parent's sequence and unlinks the resource from its
// siblings. A resource without a parent, such as the root or one whose linking failed, is left
// alone.
void removeFromParent(Resource *r)
{
    Resource *parent = r->parent;
    if (parent == nullptr) {
        return;
    }
    const int32_t n = DDS_Monitoring_GUID_tSeq_get_length(&parent->children_guids);
    for (int32_t i = 0; i < n; ++i) {
        DDS_Monitoring_GUID_t *g = DDS_Monitoring_GUID_tSeq_get_reference(&parent->children_guids, i);
        if (memcmp(*g, r->guid, 16) == 0) {
            // The last GUID fills the gap, which saves shifting the rest: removing B from A, B, C,
            // D leaves A, D, C. The sequence order can therefore differ from the sibling order,
            // which stays A, C, D. When the entry is itself the last, shortening is enough.
            if (i != n - 1) {
                memcpy(*g, *DDS_Monitoring_GUID_tSeq_get_reference(&parent->children_guids, n - 1), 16);
            }
            DDS_Monitoring_GUID_tSeq_set_length(&parent->children_guids, n - 1);
            break;
        }
    }
    // A missing neighbour means the resource was at that end of the list, so the parent's end
    // pointer moves instead of a sibling's link. For an only child both ends become null.
    if (r->previous_sibling != nullptr) {
        r->previous_sibling->next_sibling = r->next_sibling;
    } else {
        parent->first_child = r->next_sibling;
    }
    if (r->next_sibling != nullptr) {
        r->next_sibling->previous_sibling = r->previous_sibling;
    } else {
        parent->last_child = r->previous_sibling;
    }
    // With the links cleared, a second call finds no parent and does nothing, and no stale pointer
    // leads back into the tree.
    r->previous_sibling = nullptr;
    r->next_sibling = nullptr;
    r->parent = nullptr;
}

// Translates the handles of the required resources into their GUIDs, one slot for each handle and
// in the same order. Only GUIDs are stored, so the resource keeps no pointer to what it requires.
bool resolveRequired(Resource *r, const ORX_MonitoringResourceHandleSeq *required,
                     const ORX_MonitoringResourceGlobals *g)
{
    if (required == nullptr || required->length == 0) {
        return true;
    }
    if (!DDS_Monitoring_GUID_tSeq_set_length(&r->required_guids, (int32_t)required->length)) {
        ORX_MONITORING_RESOURCE_ERROR(__func__, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "%s", "Required resources");
        return false;
    }
    const void *owner = g != nullptr ? g->handle_owner : nullptr;
    for (uint32_t i = 0; i < required->length; ++i) {
        const ORX_MonitoringResourceHandle &h = required->elements[i];
        DDS_Monitoring_GUID_t *slot = DDS_Monitoring_GUID_tSeq_get_reference(&r->required_guids, (int32_t)i);
        // Slots are cleared first because a skipped handle keeps its place. If the second of three
        // handles belongs to another owner, the result is a GUID, 16 zero bytes and a GUID, still
        // with length 3.
        memset(*slot, 0, 16);
        const bool nil = h.owner == nullptr && h.resource == nullptr && h.concurrency_index == 0;
        // Nil handles and handles of a different owner are not errors. Their resource pointer is
        // not followed, as only handles of this owner refer to resources handled here.
        if (nil || h.owner != owner) {
            continue;
        }
        // A handle that is not nil and carries the right owner but no resource is an error, and it
        // makes the whole creation fail.
        if (h.resource == nullptr) {
            ORX_MONITORING_RESOURCE_ERROR(__func__, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s", "Required resource GUID");
            return false;
        }
        memcpy(*slot, h.resource->guid, 16);
    }
    return true;
}

// Reserves capacity without changing the length. The text is used as a format and must contain one
// %u for the maximum.
bool setMaximum(DDS_UnsignedLongSeq *seq, uint32_t maximum, const char *text)
{
    if (!DDS_UnsignedLongSeq_set_maximum(seq, (int32_t)maximum)) {
        ORX_MONITORING_RESOURCE_ERROR(__func__, ORX_LOG_FAILED_TO_SET_TEMPLATE, text, maximum);
        return false;
    }
    return true;
}

// Reserves room in the six index and ID sequences from the counts of the resource's class, so each
// can hold every group or metric the class defines. It has to run before buildResource applies the
// selection lists. An unknown class ID fails the creation.
bool sizeSequences(Resource *r)
{
    const ORX_MonitoringResourceClass *cls = ORX_MonitoringResourceClass_find(r->class_id);
    if (cls == nullptr) {
        ORX_MONITORING_RESOURCE_ERROR(__func__, ORX_LOG_FAILED_TO_GET_TEMPLATE, "Resource info for class ID %u.",
                                      r->class_id);
        return false;
    }
    const DDS_Monitoring_ResourceInfo *info = cls->get_resource_info();
    // The chain stops at the first sequence that cannot be sized. Capacity already reserved is
    // released later by freeResource.
    return setMaximum(&r->periodic_metric_group_indexes, info->periodic_group_count,
                      "Monitored periodic metric group index sequence with maximum %u.") &&
           setMaximum(&r->event_metric_group_indexes, info->event_group_count,
                      "Monitored event metric group index sequence with maximum %u.") &&
           setMaximum(&r->event_observable_group_indexes, info->event_group_count,
                      "Monitored event observable group index sequence with maximum %u.") &&
           setMaximum(&r->event_group_send_indexes, info->event_group_count,
                      "Monitored event group send metrics index sequence with maximum %u.") &&
           setMaximum(&r->metric_ids, info->metric_count, "Monitored metric IDs sequence with maximum %u.") &&
           setMaximum(&r->metric_info_indexes, info->metric_count,
                      "Monitored metric info index sequence with maximum %u.");
}

/* The record zeroed, its identity set and its sequences initialised. */
Resource *allocateResource(Registry *registry, const uint8_t guid[16], const uint8_t *userGuid, uint32_t classId,
                           void *entity)
{
    Resource *r = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&r, struct ORX_MonitoringResource)) {
        ORX_MONITORING_RESOURCE_ERROR(__func__, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                                      "'struct ORX_MonitoringResource' with size %u\n", (unsigned)sizeof(Resource));
        return nullptr;
    }
    // Nothing after the allocation can fail. Whatever step of buildResource fails later,
    // freeResource therefore finds each sequence initialised and can finalize it.
    r->registry = registry;
    memcpy(r->guid, guid, 16);
    if (userGuid != nullptr) {
        memcpy(r->user_resource_guid, userGuid, 16);
    }
    r->class_id = classId;
    r->entity = entity;
    r->concurrency_index = concurrencyIndexOf(guid, registry->globals);
    // Back pointer for the walks: they get a list node, cast it to ORX_MonitoringResourceListNode
    // and read the resource from here. The cast needs the inline node to stay the first member of
    // that structure.
    r->list_node.resource = r;
    DDS_Monitoring_GUID_tSeq_initialize(&r->children_guids);
    DDS_Monitoring_GUID_tSeq_initialize(&r->required_guids);
    DDS_UnsignedLongSeq *seqs[] = {&r->metric_ids,
                                   &r->periodic_metric_group_indexes,
                                   &r->event_metric_group_indexes,
                                   &r->event_observable_group_indexes,
                                   &r->event_group_send_indexes,
                                   &r->metric_info_indexes};
    for (DDS_UnsignedLongSeq *s : seqs) {
        DDS_UnsignedLongSeq_initialize(s);
    }
    return r;
}

// Releases what the resource owns and then the record. It does not unlink anything, so the
// resource must already be out of the tree and of both lists, with no thread still using it.
void freeResource(Resource *r)
{
    // The entity belongs to the caller of assertResource; the pointer is dropped and the object is
    // not freed.
    r->entity = nullptr;
    DDS_String_free(r->name);
    r->name = nullptr;
    DDS_UnsignedLongSeq *seqs[] = {&r->metric_ids,
                                   &r->periodic_metric_group_indexes,
                                   &r->event_metric_group_indexes,
                                   &r->event_observable_group_indexes,
                                   &r->event_group_send_indexes,
                                   &r->metric_info_indexes};
    for (DDS_UnsignedLongSeq *s : seqs) {
        DDS_UnsignedLongSeq_finalize(s);
    }
    DDS_Monitoring_GUID_tSeq_finalize(&r->children_guids);
    DDS_Monitoring_GUID_tSeq_finalize(&r->required_guids);
    ORXOsapiHeap_freeStructure(r);
}

// Announces a new resource, first its creation and then its initial event metrics, so the snapshot
// is not posted for a resource that was never announced. A missing poster, table or callback
// counts as success; a false result makes assertResource delete the resource again.
bool postCreation(const ORX_MonitoringEventPoster *p, Resource *r, Resource *root)
{
    if (p == nullptr || p->ops == nullptr) {
        return true;
    }
    if (p->ops->post_resource_creation != nullptr && !p->ops->post_resource_creation(p->executor, r, root)) {
        ORX_MONITORING_RESOURCE_ERROR(__func__, ORX_LOG_FAILED_TO_POST_TEMPLATE, "%s", "Created resource update\n");
        return false;
    }
    if (p->ops->post_event_metric_snapshot != nullptr && !p->ops->post_event_metric_snapshot(p->executor, r)) {
        ORX_MONITORING_RESOURCE_ERROR(__func__, ORX_LOG_FAILED_TO_POST_TEMPLATE, "%s",
                                      "Initial event metric snapshot\n");
        return false;
    }
    return true;
}

// Posts the removal of a resource. The update carries just the GUID, and this must run before
// freeResource because the GUID and the concurrency index are read from the record.
bool postDeletion(const ORX_MonitoringEventPoster *p, const Resource *r, Resource *root)
{
    if (p == nullptr || p->ops == nullptr || p->ops->post_resource_deletion == nullptr) {
        return true;
    }
    DDS_Monitoring_ResourceUpdate update;
    memset(&update, 0, sizeof update);
    update._d = DDS_Monitoring_RESOURCE_UPDATE_DELETION_KIND;
    memcpy(update._u.delete_resource.guid, r->guid, 16);
    if (!p->ops->post_resource_deletion(p->executor, &update, root, r->concurrency_index)) {
        ORX_MONITORING_LOG(ORX_LOG_BIT_ERROR, ORX_MONITORING_SUBMODULE_MASK_EVENT, __func__,
                           ORX_LOG_FAILED_TO_POST_TEMPLATE, "%s", "Task for resource removal\n");
        ORX_MONITORING_RESOURCE_ERROR(__func__, ORX_LOG_FAILED_TO_POST_TEMPLATE, "%s", "Removal resource update\n");
        return false;
    }
    return true;
}

// Tells whether a class ID is in the list of classes to keep. A null list keeps nothing. The cast
// drops const for the sequence accessors; the list is only read.
bool keepsClass(const DDS_UnsignedLongSeq *keep, uint32_t classId)
{
    DDS_UnsignedLongSeq *k = (DDS_UnsignedLongSeq *)keep;
    const int32_t n = keep != nullptr ? DDS_UnsignedLongSeq_get_length(k) : 0;
    for (int32_t i = 0; i < n; ++i) {
        if (*DDS_UnsignedLongSeq_get_reference(k, i) == classId) {
            return true;
        }
    }
    return false;
}

/* Creation steps after the record exists; false when the half-built
 * resource must be deleted again. */
bool buildResource(Registry *registry, Resource *r, const char *name, Resource *parent,
                   const ORX_MonitoringResourceHandleSeq *required, const ORX_MonitoringResourceMetricCallbacks *cb)
{
    static const char *const METHOD = "ORX_MonitoringResourceRegistry_assertResource";
    if (!setName(r, name, r->user_resource_guid)) {
        return false;
    }
    if (cb != nullptr) {
        // The callback table is copied by value, so the caller's structure need not outlive the
        // call.
        r->callbacks = *cb;
    }
    // Evaluated left to right and stopped at the first failure. A resource without a parent skips
    // the linking and goes straight to its required resources.
    if ((parent != nullptr && !addToParent(r, parent)) || !resolveRequired(r, required, registry->globals) ||
        !sizeSequences(r)) {
        return false;
    }
    /* The subscription lists are filled before the resource enters the
     * registry's lists: from then on the periodic collector and the
     * snapshots read them on their threads. */
    if (!ORX_MonitoringResource_applyMetricSelectionList(r, registry->metric_selection_list) ||
        !ORX_MonitoringResource_updateObservableSubscriptionSequences(r, registry->observable_selection_list)) {
        logWithGuid(METHOD, ORX_LOG_FAILED_TO_REGISTER_TEMPLATE,
                    "Subscribed metrics for resource (GUID: " ORX_MONITORING_GUID_TEXT_FORMAT "%s%s)", r);
        return false;
    }
    if (!ORX_MonitoringResourceRegistry_addResourceToResourceLists(registry, r)) {
        logWithGuid(METHOD, ORX_LOG_FAILED_TO_ADD_TEMPLATE,
                    "Monitoring resource, (GUID: " ORX_MONITORING_GUID_TEXT_FORMAT "%s%s), into the registry\n", r);
        return false;
    }
    return true;
}

} // namespace
} // namespace zeph::monitoring::detail

using namespace zeph::monitoring::detail;

// Returns 0 for a null registry or one without a mutex as well as for a failed take, so callers
// need a single check. As the mutex is recursive, each successful take needs its own give.
int32_t ORX_MonitoringResourceRegistry_takeMutex(ORX_MonitoringResourceRegistry *registry) noexcept
{
    return registry != nullptr && registry->mutex != nullptr &&
           ORXOsapiSemaphore_take(registry->mutex, nullptr) == ORX_OSAPI_SEMAPHORE_STATUS_OK;
}

int32_t ORX_MonitoringResourceRegistry_giveMutex(ORX_MonitoringResourceRegistry *registry) noexcept
{
    return registry != nullptr && registry->mutex != nullptr &&
           ORXOsapiSemaphore_give(registry->mutex) == ORX_OSAPI_SEMAPHORE_STATUS_OK;
}

// Prepares a registry in memory supplied by the caller. The selection lists, the globals and the
// collector mutex are stored as pointers and not copied, so they must outlive the registry.
int32_t ORX_MonitoringResourceRegistry_initialize(ORX_MonitoringResourceRegistry *registry,
                                                  VRAKInlineList *metric_selection_list,
                                                  VRAKInlineList *observable_selection_list,
                                                  const ORX_MonitoringResourceGlobals *globals,
                                                  ORXOsapiSemaphore *collector_mutex) noexcept
{
    static const char *const METHOD = "ORX_MonitoringResourceRegistry_initialize";
    if (registry == nullptr) {
        return 0;
    }
    // Zeroing first lets finalize tell which parts exist when a later step fails. It also means
    // that a registry in use must not be initialised again, because its mutex and resources would
    // be lost.
    memset(registry, 0, sizeof *registry);
    const char *failure = nullptr;
    // The steps form one chain: the first failure names itself and the later ones are not tried.
    // The skiplist needs its description, so the description comes first.
    registry->mutex = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_MUTEX, nullptr);
    if (registry->mutex == nullptr) {
        failure = "Resources mutex in the resource list";
    } else if (!VRAKSkiplist_newDefaultAllocator(
                   &registry->skiplist_description,
                   VRAKSkiplist_getOptimumMaximumLevel(ORX_MONITORING_RESOURCE_REGISTRY_EXPECTED_COUNT),
                   ORX_MONITORING_RESOURCE_REGISTRY_INITIAL_NODES)) {
        failure = "Monitoring resource list description\n";
    } else if (!VRAKSkiplist_init(&registry->skiplist, &registry->skiplist_description, compareGuid, nullptr, 0, 0)) {
        failure = "Monitoring resource list\n";
    } else if (!DDS_Monitoring_ResourceRegistry_initialize_ex(&registry->registry_sample, 1, 1)) {
        failure = "Monitoring resource registry base\n";
    }
    // Taken from the skiplist itself and not from failure, because the sample can fail after the
    // skiplist was set up. finalize then still has to release the skiplist.
    registry->skiplist_ready = registry->skiplist.magic == VRAK_SKIPLIST_MAGIC;
    if (failure != nullptr) {
        ORX_MONITORING_RESOURCE_ERROR(METHOD, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "%s", failure);
        ORX_MonitoringResourceRegistry_finalize(registry);
        return 0;
    }
    VRAKInlineList_init(&registry->resource_list);
    registry->metric_selection_list = metric_selection_list;
    registry->observable_selection_list = observable_selection_list;
    registry->globals = globals;
    registry->collector_mutex = collector_mutex;
    // Only the presence of the variable counts: setting it to 0 has the same effect as setting it
    // to 1. The returned string is a heap copy and has to be freed.
    char *value = ORXOsapi_envVarGet(ORX_MONITORING_ENABLE_OBSERVABLES_ENV);
    registry->observables_in_configuration = value != nullptr ? 1 : 0;
    if (value != nullptr) {
        ORXOsapiHeap_freeString(value);
    }
    registry->snapshot_epoch = 0;
    return 1;
}

// Tears the registry down in reverse order of dependence: resources, skiplist, its node allocator,
// the sample and last the mutex, which the deletions still need. No other thread may use the
// registry by then.
int32_t ORX_MonitoringResourceRegistry_finalize(ORX_MonitoringResourceRegistry *registry) noexcept
{
    if (registry == nullptr) {
        return 0;
    }
    if (registry->skiplist_ready) {
        // The first node is fetched anew each time, since deleting one resource also deletes its
        // descendants and a remembered next node might already be gone. The loop ends when the
        // skiplist is empty.
        for (VRAKSkiplistNode *n = VRAKSkiplist_getFirstNode(&registry->skiplist); n != nullptr;
             n = VRAKSkiplist_getFirstNode(&registry->skiplist)) {
            if (!ORX_MonitoringResourceRegistry_deleteResource(registry, (Resource *)VRAKSkiplistNode_getUserData(n), 0,
                                                               nullptr, nullptr)) {
                // A failed deletion can leave its node in first place, and going on would then
                // repeat the same attempt without end.
                break;
            }
        }
        VRAKSkiplist_clearEA(&registry->skiplist);
        VRAKSkiplist_finalize(&registry->skiplist);
        registry->skiplist_ready = 0;
    }
    // Skipped when the description was never created. It must come after the skiplist is
    // finalized, whose nodes were made by this allocator.
    if (registry->skiplist_description.createNodeFnc != nullptr) {
        VRAKSkiplist_deleteDefaultAllocator(&registry->skiplist_description);
    }
    DDS_Monitoring_ResourceRegistry_finalize(&registry->registry_sample);
    if (registry->mutex != nullptr) {
        ORXOsapiSemaphore_delete(registry->mutex);
        registry->mutex = nullptr;
    }
    registry->metric_selection_list = nullptr;
    return 1;
}

ORX_MonitoringResourceRegistry *ORX_MonitoringResourceRegistry_new(VRAKInlineList *metric_selection_list,
                                                                   VRAKInlineList *observable_selection_list,
                                                                   const ORX_MonitoringResourceGlobals *globals,
                                                                   ORXOsapiSemaphore *collector_mutex) noexcept
{
    ORX_MonitoringResourceRegistry *r = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&r, struct ORX_MonitoringResourceRegistry)) {
        ORX_MONITORING_RESOURCE_ERROR(__func__, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                                      "'struct ORX_MonitoringResourceRegistry' with size %u\n",
                                      (unsigned)sizeof(ORX_MonitoringResourceRegistry));
        return nullptr;
    }
    // A failed initialize has already finalized the contents, so only the structure itself is left
    // to free.
    if (!ORX_MonitoringResourceRegistry_initialize(r, metric_selection_list, observable_selection_list, globals,
                                                   collector_mutex)) {
        ORX_MONITORING_RESOURCE_ERROR(__func__, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "%s",
                                      "ORX_MonitoringResourceRegistry\n");
        ORXOsapiHeap_freeStructure(r);
        return nullptr;
    }
    return r;
}

// Counterpart of new: finalizes and also frees the structure. A registry set up with initialize in
// the caller's own memory must be ended with finalize instead.
void ORX_MonitoringResourceRegistry_delete(ORX_MonitoringResourceRegistry *registry) noexcept
{
    if (registry != nullptr && ORX_MonitoringResourceRegistry_finalize(registry)) {
        ORXOsapiHeap_freeStructure(registry);
    }
}

// Looks a resource up by its computed GUID, not by the user GUID. The result is not locked and the
// mutex is given back on return, so the caller has to make sure that the resource is not deleted
// while the pointer is in use.
ORX_MonitoringResource *ORX_MonitoringResourceRegistry_findResource(ORX_MonitoringResourceRegistry *registry,
                                                                    const uint8_t *guid) noexcept
{
    if (registry == nullptr || guid == nullptr) {
        ORX_MONITORING_RESOURCE_ERROR(__func__, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s", "Resource GUID\n");
        return nullptr;
    }
    MutexScope scope(registry);
    if (!scope.held) {
        return nullptr;
    }
    VRAKSkiplistNode *n = VRAKSkiplist_findNodeEA(&registry->skiplist, guid);
    return n != nullptr ? (Resource *)VRAKSkiplistNode_getUserData(n) : nullptr;
}

// Returns the resource with the given identity, creating it if needed. The identity is the hash of
// user GUID, entity and fully qualified name, so repeating a call with the same values leads to
// the same record. Null means failure, and nothing of the new resource remains registered.
ORX_MonitoringResource *ORX_MonitoringResourceRegistry_assertResource(
    ORX_MonitoringResourceRegistry *registry, const uint8_t *user_guid, uint32_t class_id, const char *name,
    void *entity, ORX_MonitoringResource *parent, const ORX_MonitoringResourceHandleSeq *required_resources,
    const ORX_MonitoringResourceMetricCallbacks *callbacks, int32_t notify, ORX_MonitoringResource *root,
    const ORX_MonitoringEventPoster *event_executor) noexcept
{
    static const char *const METHOD = "ORX_MonitoringResourceRegistry_assertResource";
    if (registry == nullptr) {
        return nullptr;
    }
    char fqn[ORX_MONITORING_RESOURCE_FQN_SIZE] = {0};
    if (ORX_MonitoringResource_getFullyQualifiedNameI(fqn, sizeof fqn, parent, user_guid, name, class_id) == 0) {
        ORX_MONITORING_RESOURCE_ERROR(METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                      "Monitoring resource fullyQualifiedName\n");
        return nullptr;
    }
    uint8_t guid[16];
    computeResourceGuid(guid, user_guid, entity, fqn);
    Resource *existing = ORX_MonitoringResourceRegistry_findResource(registry, guid);
    // An existing resource comes back unchanged: the callbacks and required resources of this call
    // are ignored and no event is posted.
    if (existing != nullptr) {
        return existing;
    }
    Resource *r = allocateResource(registry, guid, user_guid, class_id, entity);
    if (r == nullptr) {
        return nullptr;
    }
    // Events are posted only after the build has succeeded, when the resource can already be found
    // in the lists. With notify 0 the poster is not used.
    if (!buildResource(registry, r, name, parent, required_resources, callbacks) ||
        (notify && !postCreation(event_executor, r, root))) {
        // deleteResource copes with a half-built resource: each unlinking step first checks
        // whether the resource was linked there. No removal event is posted, as notify is 0.
        ORX_MonitoringResourceRegistry_deleteResource(registry, r, 0, root, event_executor);
        return nullptr;
    }
    return r;
}

// Creates the resource at the top of the tree. It has no user GUID, entity or parent, so its GUID
// depends on the fully qualified name alone, and no creation event is posted.
ORX_MonitoringResource *
ORX_MonitoringResource_createRoot(ORX_MonitoringResourceRegistry *registry, const char *application_name,
                                  const ORX_MonitoringResourceMetricCallbacks *callbacks) noexcept
{
    char name[ORX_MONITORING_RESOURCE_FQN_SIZE];
    if (registry == nullptr || !ORX_MonitoringResource_getRootResourceName(name, application_name)) {
        ORX_MONITORING_RESOURCE_ERROR(__func__, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "root resource name");
        return nullptr;
    }
    Resource *root =
        ORX_MonitoringResourceRegistry_assertResource(registry, nullptr, ORX_MONITORING_RESOURCE_CLASS_ID_APPLICATION,
                                                      name, nullptr, nullptr, nullptr, callbacks, 0, nullptr, nullptr);
    if (root != nullptr) {
        // The root is pinned to index 0, replacing the value that allocateResource derived from
        // the GUID.
        root->concurrency_index = 0;
    }
    return root;
}

// Makes the resource visible to lookups and walks. The skiplist comes first because it can refuse
// the resource; the linked list is then untouched and the two keep the same contents.
int32_t ORX_MonitoringResourceRegistry_addResourceToResourceLists(ORX_MonitoringResourceRegistry *registry,
                                                                  ORX_MonitoringResource *resource) noexcept
{
    MutexScope scope(registry);
    if (!scope.held) {
        return 0;
    }
    int32_t existed = 0;
    // assertResource looks up and inserts under separate holds of the mutex, so another thread may
    // have added the same GUID in between. Such a duplicate is refused here and the earlier
    // resource stays.
    if (VRAKSkiplist_assertNodeEA(&registry->skiplist, &existed, resource, 0, 0) == nullptr || existed) {
        ORX_MONITORING_RESOURCE_ERROR(__func__, ORX_LOG_FAILED_TO_ADD_TEMPLATE,
                                      "Monitoring resource (GUID: " ORX_MONITORING_GUID_TEXT_FORMAT
                                      ", name: %s), into the skiplist of resources.",
                                      ORX_MONITORING_GUID_TEXT_ARGS(resource->guid),
                                      resource->name != nullptr ? resource->name : "");
        return 0;
    }
    VRAKInlineListNode *node = &resource->list_node.node;
    VRAKInlineListNode *after = resource->parent != nullptr ? &resource->parent->list_node.node : nullptr;
    // A child goes right behind its parent, so a walk meets parents before their children. Adding
    // A and then B under root R gives R, B, A, and a child C of A then gives R, B, A, C. With no
    // node behind the parent, the back of the list is the same place; a resource without a listed
    // parent goes to the front.
    if (after != nullptr && after->inlineList == &registry->resource_list && after->next != nullptr) {
        VRAKInlineList_addNodeBeforeEA(&registry->resource_list, node, after->next);
    } else if (after != nullptr && after->inlineList == &registry->resource_list) {
        VRAKInlineList_addNodeToBackEA(&registry->resource_list, node);
    } else {
        VRAKInlineList_addNodeToFrontEA(&registry->resource_list, node);
    }
    return 1;
}

/* On entry and exit nothing is held; waits, mutex given, while the
 * resource is locked. */
int32_t ORX_MonitoringResourceRegistry_deleteResourceFromResourceLists(ORX_MonitoringResourceRegistry *registry,
                                                                       ORX_MonitoringResource *resource) noexcept
{
    // The mutex is recursive, so if the caller held it already, the give in the loop would not
    // really release it, and the thread that has to drop the resource lock could be kept out.
    if (!ORX_MonitoringResourceRegistry_takeMutex(registry)) {
        ORX_MONITORING_RESOURCE_ERROR(__func__, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "%s",
                                      "Taking resources mutex in the resource list");
        return 0;
    }
    // The count is read again after each take, because a new lock can be set while the mutex is
    // free. There is no time limit: a caller that has locked the resource itself would wait here
    // for ever.
    while (resource->lock_count != 0) {
        ORX_MonitoringResourceRegistry_giveMutex(registry);
        ORXOsapiThread_sleep(&kLockWaitStep);
        if (!ORX_MonitoringResourceRegistry_takeMutex(registry)) {
            ORX_MONITORING_RESOURCE_ERROR(__func__, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "%s",
                                          "Taking resources mutex in the resource list");
            return 0;
        }
    }
    VRAKSkiplistNode *n = VRAKSkiplist_findNodeEA(&registry->skiplist, resource->guid);
    // The node must belong to this very resource. When a duplicate was refused, the GUID leads to
    // the earlier resource, which has to stay in the skiplist.
    if (n != nullptr && VRAKSkiplistNode_getUserData(n) == resource) {
        VRAKSkiplist_deleteNode(&registry->skiplist, VRAKSkiplist_removeGivenNodeEA(&registry->skiplist, n));
    }
    // A resource that never reached the linked list has no list recorded in its node, so the
    // removal is skipped for it.
    if (resource->list_node.node.inlineList == &registry->resource_list) {
        VRAKInlineList_removeNodeEA(&registry->resource_list, &resource->list_node.node);
    }
    if (!ORX_MonitoringResourceRegistry_giveMutex(registry)) {
        ORX_MONITORING_RESOURCE_ERROR(__func__, ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE, "%s",
                                      "Giving resources mutex in the resource list");
        return 0;
    }
    return 1;
}

// Deletes the direct children, except those whose class is in keep_class_ids. The exception does
// not reach deeper: a deleted child loses its whole subtree, whatever the classes. With children
// of classes 3, 5, 3 and class 5 kept, one child and one GUID remain.
int32_t ORX_MonitoringResourceRegistry_deleteResourceChildren(ORX_MonitoringResourceRegistry *registry,
                                                              ORX_MonitoringResource *resource, int32_t notify,
                                                              ORX_MonitoringResource *root,
                                                              const ORX_MonitoringEventPoster *event_executor,
                                                              const DDS_UnsignedLongSeq *keep_class_ids) noexcept
{
    if (registry == nullptr || resource == nullptr) {
        return 0;
    }
    bool kept = false;
    for (Resource *child = resource->first_child; child != nullptr;) {
        // Read before the deletion, which unlinks the child and frees it.
        Resource *next = child->next_sibling;
        if (keepsClass(keep_class_ids, child->class_id)) {
            kept = true;
        } else if (!ORX_MonitoringResourceRegistry_deleteResource(registry, child, notify, root, event_executor)) {
            // Stops at the first failure. Children deleted before it are gone, and those after it
            // remain.
            return 0;
        }
        child = next;
    }
    // With no child left, the memory of the sequence is released too, the length going to 0 before
    // the maximum. If a child was kept, its GUID is still in the sequence, which removeFromParent
    // has already shortened.
    if (!kept && (!DDS_Monitoring_GUID_tSeq_set_length(&resource->children_guids, 0) ||
                  !DDS_Monitoring_GUID_tSeq_set_maximum(&resource->children_guids, 0))) {
        ORX_MONITORING_RESOURCE_ERROR(__func__, ORX_LOG_FAILED_TO_FINALIZE_TEMPLATE, "%s",
                                      "Monitoring resource children");
        return 0;
    }
    return 1;
}

// Deletes a resource with its whole subtree: first the children, then the tree links, the lists,
// the event and the memory. Must be called without the registry mutex and without a lock on any
// resource of the subtree.
int32_t ORX_MonitoringResourceRegistry_deleteResource(ORX_MonitoringResourceRegistry *registry,
                                                      ORX_MonitoringResource *resource, int32_t notify,
                                                      ORX_MonitoringResource *root,
                                                      const ORX_MonitoringEventPoster *event_executor) noexcept
{
    static const char *const METHOD = "ORX_MonitoringResourceRegistry_deleteResource";
    if (registry == nullptr || resource == nullptr) {
        return 0;
    }
    // Children go first because they point to this resource as their parent. They are deleted with
    // notify 0, so only the resource named by the caller gets a removal event, and a null keep
    // list spares none of them.
    if (!ORX_MonitoringResourceRegistry_deleteResourceChildren(registry, resource, 0, root, event_executor, nullptr)) {
        return 0;
    }
    removeFromParent(resource);
    if (!ORX_MonitoringResourceRegistry_deleteResourceFromResourceLists(registry, resource)) {
        ORX_MONITORING_RESOURCE_ERROR(METHOD, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "%s",
                                      "Resource node from resource lists.");
        return 0;
    }
    /* The resource has left the tree and the lists: it is freed even when
     * its removal event could not be posted (the failure is reported). */
    const bool posted = !notify || postDeletion(event_executor, resource, root);
    /* The collector may still be between two steps of a pass that saw the
     * resource; its mutex orders the free after that pass. */
    ORXOsapiSemaphore *collector = registry->collector_mutex;
    // A registry without a collector mutex has no collector pass to wait for and goes straight on
    // to the free.
    if (collector != nullptr && ORXOsapiSemaphore_take(collector, nullptr) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        ORX_MONITORING_RESOURCE_ERROR(METHOD, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "%s", "periodic collector mutex");
        return 0;
    }
    freeResource(resource);
    if (collector != nullptr) {
        ORXOsapiSemaphore_give(collector);
    }
    // A 0 at this point means that just the event failed while the resource is already freed. The
    // caller must therefore not use the pointer or repeat the deletion after a 0.
    return posted ? 1 : 0;
}

// Starts a walk over all resources, and getNextResource continues it. Null means an empty list and
// also a failed take or lock. A lock obtained here must be released by the caller, since a
// deletion of the resource waits until it is gone.
ORX_MonitoringResource *ORX_MonitoringResourceRegistry_getFirstResource(ORX_MonitoringResourceRegistry *registry,
                                                                        int32_t lock, uint32_t lock_owner) noexcept
{
    if (registry == nullptr) {
        return nullptr;
    }
    // Without lock the list is read with no mutex taken, so the caller must hold it or otherwise
    // keep the list from changing.
    if (!lock) {
        VRAKInlineListNode *n = VRAKInlineList_getFirst(&registry->resource_list);
        return n != nullptr ? ((ORX_MonitoringResourceListNode *)n)->resource : nullptr;
    }
    MutexScope scope(registry);
    if (!scope.held) {
        return nullptr;
    }
    VRAKInlineListNode *n = VRAKInlineList_getFirst(&registry->resource_list);
    Resource *r = n != nullptr ? ((ORX_MonitoringResourceListNode *)n)->resource : nullptr;
    // The lock is set under the mutex that the deletion holds while it checks lock_count. A
    // resource found here can therefore not be removed between the lookup and the lock.
    if (r != nullptr && !ORX_MonitoringResource_lock(r, lock_owner)) {
        ORX_MONITORING_RESOURCE_ERROR(__func__, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "%s", "Monitoring Resource");
        return nullptr;
    }
    return r;
}

// Returns the resource after current, locked on request. The lock on current is not released here;
// the caller keeps it, or the mutex, until this call returns, because the link is read from
// current's own node.
ORX_MonitoringResource *ORX_MonitoringResourceRegistry_getNextResource(ORX_MonitoringResourceRegistry *registry,
                                                                       ORX_MonitoringResource *current, int32_t lock,
                                                                       uint32_t lock_owner, int32_t mutex_held) noexcept
{
    if (registry == nullptr || current == nullptr) {
        return nullptr;
    }
    // Kept as a function so that each path reads the link at its own moment; on the last path that
    // is only after the mutex has been taken.
    const auto next = [current]() -> Resource * {
        VRAKInlineListNode *n = VRAKInlineListNode_getNext(&current->list_node.node);
        return n != nullptr ? ((ORX_MonitoringResourceListNode *)n)->resource : nullptr;
    };
    if (!lock) {
        return next();
    }
    // The caller vouches that it holds the mutex, for instance around a whole walk, so it is not
    // taken again.
    if (mutex_held) {
        Resource *r = next();
        if (r != nullptr && !ORX_MonitoringResource_lock(r, lock_owner)) {
            ORX_MONITORING_RESOURCE_ERROR(__func__, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "%s", "Monitoring Resource");
            return nullptr;
        }
        return r;
    }
    MutexScope scope(registry);
    if (!scope.held) {
        return nullptr;
    }
    Resource *r = next();
    if (r != nullptr && !ORX_MonitoringResource_lock(r, lock_owner)) {
        ORX_MONITORING_RESOURCE_ERROR(__func__, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "%s", "Monitoring Resource");
        return nullptr;
    }
    return r;
}

// Rebuilds the registry sample as a copy of all resources in list order. The mutex is held
// throughout, so creation and removal from the lists wait until the copy is complete.
int32_t ORX_MonitoringResourceRegistry_refreshSampleSequence(ORX_MonitoringResourceRegistry *registry) noexcept
{
    if (registry == nullptr) {
        return 0;
    }
    MutexScope scope(registry);
    if (!scope.held) {
        return 0;
    }
    // The size stays true for the whole walk because the mutex is held, so i remains below n and
    // inside the sequence. An empty registry gives a sample of length 0.
    const int32_t n = VRAKInlineList_getSize(&registry->resource_list);
    // Advances with each attempt that gets the mutex, including one that fails further down.
    ++registry->snapshot_epoch;
    DDS_Monitoring_ResourceReferenceSeq *seq = &registry->registry_sample.resources;
    if (!DDS_Monitoring_ResourceReferenceSeq_ensure_length(seq, n, n)) {
        ORX_MONITORING_RESOURCE_ERROR(__func__, ORX_LOG_FAILED_TO_SET_TEMPLATE, "registry sample length %d", n);
        return 0;
    }
    int32_t i = 0;
    for (VRAKInlineListNode *node = VRAKInlineList_getFirst(&registry->resource_list); node != nullptr;
         node = VRAKInlineListNode_getNext(node), ++i) {
        // The sequence holds pointers, so an element that has no sample behind it shows up as null
        // and ends the refresh as a failure.
        DDS_Monitoring_Resource *dst = *DDS_Monitoring_ResourceReferenceSeq_get_reference(seq, i);
        const Resource *r = ((ORX_MonitoringResourceListNode *)node)->resource;
        // The cast relies on a resource beginning with the fields of DDS_Monitoring_Resource in
        // the same layout, so new internal fields must come after them. If a copy fails, the
        // entries before i already hold new data and the sample as a whole must not be used.
        if (dst == nullptr || !DDS_Monitoring_Resource_copy(dst, (const DDS_Monitoring_Resource *)r)) {
            ORX_MONITORING_RESOURCE_ERROR(__func__, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "resource %d of the registry", i);
            return 0;
        }
    }
    return 1;
}
