/* The forwarder's application registry (ApplicationRegistry.h).
 *
 * Records: the registry owns every application record (heap, from a
 * successful assert until it is deleted) and every monitoring participant
 * record (from assertParticipant until removeParticipant), and the pending
 * nodes. An application is in both indexes or in neither; its owner and
 * owner index name its slot in the owner's list. A participant is in the
 * pending list at most once, from its insertion until its request was
 * handed out or it was removed, and pending_node says where.
 *
 * Locks: the reentrant registry mutex guards everything, taken for the
 * whole of every operation (they call one another under it). The sink and
 * request callbacks run under it.
 *
 * Lifecycle: new, then assertParticipant / processApplicationEventSample /
 * removeParticipant / processParticipantsPendingRequest from any thread,
 * finalize (frees what is left, no events).
 */
#include "monitoring/forwarder/ApplicationRegistry.h"

#include "monitoring/forwarder/CommandManager.h"

#include <stdio.h>
#include <string.h>

#include "monitoring/dataModel/EventPlugin.h"
#include "monitoring/dataModel/MonitoringLog.h"
#include "monitoring/dataModel/ResourceClassIds.h"
#include "osapi/concurrency/Semaphore.h"
#include "osapi/memory/Heap.h"

// Pastes LEVEL and TMPL into the names of the log bit and the message template, so ERROR with
// FAILED_TO_ADD selects ORX_LOG_BIT_ERROR and ORX_LOG_FAILED_TO_ADD_TEMPLATE. The first variable
// argument is the format of the text and at least one value has to follow it, which is why fixed
// texts are passed through "%s". Messages that belong to the forwarder submodule call
// ORX_MonitoringLog_paramMsg directly, because the submodule mask is fixed here.
#define REGISTRY_LOG(LEVEL, METHOD, TMPL, ...)                                                                         \
    ORX_MonitoringLog_paramMsg(ORX_LOG_BIT_##LEVEL, ORX_MONITORING_SUBMODULE_MASK_RESOURCE, METHOD,                    \
                               ORX_LOG_##TMPL##_TEMPLATE, __VA_ARGS__)

using Registry = ORX_MonitoringForwarderApplicationRegistry;
using Application = ORX_MonitoringForwarderApplicationResourceImpl;
using MonParticipant = ORX_MonitoringForwarderMonitoringParticipant;

namespace zeph::monitoring::detail {
namespace {

// Sizes the skip lists' maximum level; it is an expectation, and no code here refuses entry 8193.
constexpr int32_t kExpectedEntries = 8192;
constexpr int32_t kInitialNodes = 1024;
// The three Ready values are separate bits of indexes_ready. Initialization sets one after each
// index is usable, so a complete registry holds 1 + 2 + 4 = 7, and finalize walks just the indexes
// whose bit is set.
constexpr int32_t kNameIndexReady = 1;
constexpr int32_t kGuidIndexReady = 2;
constexpr int32_t kParticipantIndexReady = 4;
/* The room of a peer's text in one log line. */
constexpr size_t kLoggedTextSize = 128;

/* Both application indexes compare application records: an index's own
 * entries, or a search record holding only a name and a GUID. */
int compareName(const void *nodeUserData, const void *key)
{
    // The name decides first and the GUID breaks ties, so two applications with one name and
    // different GUIDs are two entries of the name index. Both sides need a non-null name: records
    // get theirs in newApplication and SearchKey substitutes an empty string.
    const auto *a = static_cast<const Application *>(nodeUserData);
    const auto *k = static_cast<const Application *>(key);
    const int byName = strcmp(a->fully_qualified_name, k->fully_qualified_name);
    return byName != 0 ? byName : memcmp(a->resource.guid, k->resource.guid, 16);
}

// Ignores the name, so the GUID index holds at most one application per GUID whatever it is
// called. This is what makes addToIndexes refuse a known GUID that arrives under a second name.
int compareGuid(const void *nodeUserData, const void *key)
{
    return memcmp(static_cast<const Application *>(nodeUserData)->resource.guid,
                  static_cast<const Application *>(key)->resource.guid, 16);
}

/* A search record (not initialised beyond the two fields the indexes
 * compare). */
struct SearchKey {
    // Borrows the caller's name instead of copying it. The key must therefore not outlive that
    // string and must not be passed to finalizeApplication, which would free it.
    Application record;
    SearchKey(const char *fqn, const uint8_t guid[16])
    {
        // The zero fill leaves the other members in a defined state; the name may be empty because
        // lookups without a name go to the GUID index, whose comparison does not read it.
        memset(&record, 0, sizeof(record));
        record.fully_qualified_name = const_cast<char *>(fqn != nullptr ? fqn : "");
        memcpy(record.resource.guid, guid, 16);
    }
};

/* A null key orders after every GUID; two null keys are equal. */
int compareParticipant(const void *nodeUserData, const void *key)
{
    const auto *p = static_cast<const MonParticipant *>(nodeUserData);
    // The sign follows the skip list's convention of entry against key: a negative result places
    // the entry before the key, so a null key lies behind all real entries.
    if (key == nullptr) return p == nullptr ? 0 : -1;
    if (p == nullptr) return 1;
    // Lookups pass 16 bare GUID bytes as the key, while assertParticipant hands the index the
    // participant record itself. The comparison therefore relies on the GUID lying at the very
    // start of the record; a member placed before it would break insertion order and duplicate
    // detection.
    return memcmp(p->guid, key, 16);
}

/* Holds the registry mutex for a scope; held says whether it was had. */
struct RegistryScope {
    // Kept for the destructor, which unlocks through it. It may be null: the lock then fails, held
    // is false and the destructor does nothing.
    Registry *registry;
    bool held;
    // Callers have to test held right after construction and return their failure value, since a
    // failed lock does not stop them by itself. Scopes nest freely on one thread because the mutex
    // is reentrant, and each scope gives back exactly the one lock it took.
    RegistryScope(Registry *r, const char *method)
        : registry(r), held(ORX_MonitoringForwarderApplicationRegistry_lock(r) != 0)
    {
        if (!held) REGISTRY_LOG(ERROR, method, FAILED_TO_LOCK, "%s", "Application registry");
    }
    ~RegistryScope()
    {
        if (held) (void)ORX_MonitoringForwarderApplicationRegistry_unlock(registry);
    }
    // A copy would unlock the mutex a second time for a single lock.
    RegistryScope(const RegistryScope &) = delete;
    RegistryScope &operator=(const RegistryScope &) = delete;
};

/* ---- Application records ------------------------------------------------------- */

void finalizeApplication(Application *a)
{
    // Releases what the record holds but not the record itself, and does not touch the indexes or
    // the owner's list; callers unlink first and free the structure afterwards. It also serves
    // half-built records from newApplication, hence the null test on the name.
    DDS_Monitoring_Resource_finalize(&a->resource);
    DDS_Monitoring_LoggingConfig_finalize(&a->logging_config);
    if (a->fully_qualified_name != nullptr) ORXOsapiHeap_freeString(a->fully_qualified_name);
    memset(a, 0, sizeof(*a));
}

/* A new record for the resource, or null (logged). */
Application *newApplication(Registry *r, const DDS_Monitoring_Resource *resource, const char *fqn)
{
    static const char *const METHOD = "ORX_MonitoringForwarderApplicationResource_initialize";
    Application *a = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&a, Application)) {
        REGISTRY_LOG(ERROR, METHOD, FAILED_TO_GET, "%s", "application resource from fast buffer pool");
        return nullptr;
    }
    // The steps below form a chain that stops at the first failure, and failure names that step
    // for the one shared cleanup path. The string is still null when everything succeeded.
    const char *failure = nullptr;
    const size_t fqnLength = strlen(fqn);
    if (!DDS_Monitoring_Resource_initialize(&a->resource)) {
        failure = "internal monitoring resource\n";
    } else if (!DDS_Monitoring_Resource_copy(&a->resource, resource)) {
        failure = "monitoring resource for application resource";
    } else if (!ORXOsapiHeap_allocateString(&a->fully_qualified_name, fqnLength)) {
        failure = "fully qualified name for application resource";
    } else if (!DDS_Monitoring_LoggingConfig_initialize(&a->logging_config)) {
        failure = "logging config for application resource\n";
    }
    if (failure != nullptr) {
        REGISTRY_LOG(ERROR, METHOD, FAILED_TO_INITIALIZE, "%s", failure);
        finalizeApplication(a);
        ORXOsapiHeap_freeStructure(a);
        return nullptr;
    }
    // Copies the terminator along with the text: the allocation was asked for the length without
    // it, so this relies on allocateString reserving that extra byte.
    memcpy(a->fully_qualified_name, fqn, fqnLength + 1);
    // A new record belongs to no participant and is in no index yet. An owner index of -1 goes
    // with a null owner, the state in which removeFromOwner does nothing.
    a->owner = nullptr;
    a->owner_index = -1;
    // The back pointer lets deleteApplication and findByGuid reach the registry from a bare
    // application record.
    a->registry = r;
    return a;
}

/* ---- A participant's application list ----------------------------------------- */

/* The next maximum of a full list: twice the current one, clamped. */
int32_t grownMaximum(int32_t maximum)
{
    // An empty list starts at 1 and then grows 2, 4, 8 and so on. Comparing with half the limit
    // before doubling keeps the result within the limit and the multiplication from overflowing.
    if (maximum < 1) return 1;
    if (maximum > ORX_MONITORING_FORWARDER_APPLICATIONS_MAX / 2) return ORX_MONITORING_FORWARDER_APPLICATIONS_MAX;
    return maximum * 2;
}

// Appends the application and records its slot, so that removal needs no search. On failure
// nothing is linked and the application stays with the caller, who has to delete it.
bool addToOwner(MonParticipant *p, Application *a)
{
    static const char *const METHOD = "ORX_MonitoringForwarderMonitoringParticipant_addApplication";
    // Checked before any growth: with the count below the limit, a full list can always be given a
    // larger maximum by grownMaximum.
    if (p->application_count >= ORX_MONITORING_FORWARDER_APPLICATIONS_MAX) {
        REGISTRY_LOG(ERROR, METHOD, FAILED_TO_ADD,
                     "application. The application registry reached the limit (%d) of managed applications.",
                     p->application_count);
        return false;
    }
    if (p->application_count == p->application_maximum) {
        const int32_t maximum = grownMaximum(p->application_maximum);
        if (!ORXOsapiHeap_reallocateArray(&p->applications, maximum, Application *)) {
            REGISTRY_LOG(ERROR, METHOD, FAILED_TO_SET,
                         "length (%d) and maximum (%d) for the application list of a Monitoring Participant with "
                         "current length (%d) and current maximum (%d)",
                         p->application_count + 1, maximum, p->application_count, p->application_maximum);
            return false;
        }
        p->application_maximum = maximum;
    }
    p->applications[p->application_count] = a;
    // Keeps the rule that applications[owner_index] of the owner is this very record;
    // removeFromOwner depends on it.
    a->owner = p;
    a->owner_index = p->application_count;
    ++p->application_count;
    return true;
}

/* The last entry moves into the removed one's slot. */
void removeFromOwner(Application *a)
{
    MonParticipant *p = a->owner;
    // An application without an owner, or with a slot outside the list, is left as it is, so
    // deleteApplication can call this for records that were never attached.
    if (p == nullptr || a->owner_index < 0 || a->owner_index >= p->application_count) return;
    const int32_t last = p->application_count - 1;
    // Removal takes constant time but does not keep the order. With A, B, C in the list, removing
    // A puts C in slot 0, sets C's owner index to 0 and leaves a count of 2. Removing the last
    // entry needs no move.
    if (a->owner_index != last) {
        p->applications[a->owner_index] = p->applications[last];
        p->applications[a->owner_index]->owner_index = a->owner_index;
    }
    p->applications[last] = nullptr;
    p->application_count = last;
    a->owner = nullptr;
    a->owner_index = -1;
}

// Detaches the remaining applications without freeing them, so that none keeps a pointer to the
// freed participant. The pending node is not handled here: a participant that is in the pending
// list must go through unlinkPending first, or the list would keep a pointer to freed memory.
void freeParticipant(MonParticipant *p)
{
    while (p->application_count > 0) removeFromOwner(p->applications[p->application_count - 1]);
    if (p->applications != nullptr) ORXOsapiHeap_freeArray(p->applications);
    ORXOsapiHeap_freeStructure(p);
}

/* ---- Indexes -------------------------------------------------------------------- */

bool addToIndexes(Registry *r, Application *a)
{
    static const char *const METHOD = "ORX_MonitoringForwarderApplicationRegistry_addResourceToIndexes";
    char name[kLoggedTextSize];
    int32_t existed = 0;
    // A null node means the insertion failed, and existed means an equal name and GUID is already
    // there. Either way the record has not been added, and it still belongs to the caller.
    if (VRAKSkiplist_assertNodeEA(&r->name_index, &existed, a, 0, 0) == nullptr || existed) {
        ORX_MonitoringForwarder_escapeForLog(name, sizeof(name), a->fully_qualified_name);
        REGISTRY_LOG(ERROR, METHOD, FAILED_TO_ADD, "Application resource (name: %s), into the application registry",
                     name);
        return false;
    }
    // Reached with the name entry already in place. If an application "/applications/a" has GUID G
    // and "/applications/b" arrives with the same G, the name index accepts it but this one
    // reports it as existing; the name entry is then taken out again, so the record ends up in
    // neither index.
    if (VRAKSkiplist_assertNodeEA(&r->guid_index, &existed, a, 0, 0) == nullptr || existed) {
        VRAKSkiplistNode *n = VRAKSkiplist_removeNodeEA(&r->name_index, a);
        if (n != nullptr) VRAKSkiplist_deleteNode(&r->name_index, n);
        ORX_MonitoringForwarder_escapeForLog(name, sizeof(name), a->fully_qualified_name);
        REGISTRY_LOG(ERROR, METHOD, FAILED_TO_ADD,
                     "Application resource (name: %s), into the application registry, by GUID", name);
        return false;
    }
    return true;
}

// Finds the entries by comparing the name and GUID of the record, so both must still be intact
// when this runs. An entry that is not found is skipped without a message.
void removeFromIndexes(Registry *r, Application *a)
{
    VRAKSkiplistNode *n = VRAKSkiplist_removeNodeEA(&r->name_index, a);
    if (n != nullptr) VRAKSkiplist_deleteNode(&r->name_index, n);
    n = VRAKSkiplist_removeNodeEA(&r->guid_index, a);
    if (n != nullptr) VRAKSkiplist_deleteNode(&r->guid_index, n);
}

/* Out of both indexes and its owner's list, then freed. Mutex held. */
void deleteApplication(Application *a)
{
    // The order matters: the index removals read the name and the GUID, and removeFromOwner reads
    // the owner and slot, all of which finalizeApplication then frees or zeroes. The registry
    // pointer is read first for the same reason.
    Registry *r = a->registry;
    removeFromIndexes(r, a);
    removeFromOwner(a);
    finalizeApplication(a);
    ORXOsapiHeap_freeStructure(a);
}

/* ---- Pending requests ------------------------------------------------------------ */

void unlinkPending(Registry *r, MonParticipant *p)
{
    // Makes the call harmless for a participant whose request was already handed out, so removal
    // and finalization can call it without checking.
    if (p->pending_node == nullptr) return;
    VRAKInlineList_removeNodeEA(&r->pending_list, &p->pending_node->node);
    ORXOsapiHeap_freeStructure(p->pending_node);
    p->pending_node = nullptr;
}

/* ---- Application events ------------------------------------------------------------ */

bool registerResources(Registry *r, const DDS_Monitoring_ResourceRegistry *registry, const uint8_t guid[16])
{
    static const char *const METHOD = "ORX_MonitoringForwarderApplicationRegistry_processApplicationEventSample";
    // The const is cast away because the sequence accessors are called with a non-const pointer;
    // the sequence is just read here.
    DDS_Monitoring_ResourceReferenceSeq *resources =
        const_cast<DDS_Monitoring_ResourceReferenceSeq *>(&registry->resources);
    const int32_t count = DDS_Monitoring_ResourceReferenceSeq_get_length(resources);
    for (int32_t i = 0; i < count; ++i) {
        const DDS_Monitoring_ResourceReference *ref = DDS_Monitoring_ResourceReferenceSeq_get_reference(resources, i);
        if (ref == nullptr || *ref == nullptr) continue;
        const DDS_Monitoring_Resource *resource = *ref;
        // The registry of a participant can list resources of several classes; those of other
        // classes are passed over without an error.
        if (resource->class_id != ORX_MONITORING_RESOURCE_CLASS_ID_APPLICATION) continue;
        // The first refusal ends the loop, and applications asserted before it stay registered.
        // Receiving the same list again does no harm, since asserting an application its
        // participant already owns returns the existing record.
        if (ORX_MonitoringForwarderApplicationRegistry_assertApplicationResource(r, resource->name, resource, guid) ==
            nullptr) {
            REGISTRY_LOG(ERROR, METHOD, FAILED_TO_ASSERT, "%s", "application resource");
            return false;
        }
    }
    return true;
}

/* Only the owner's Events change an application's logging settings, as
 * only they delete it. */
bool applyLoggingConfig(Registry *r, const DDS_Monitoring_Event *event, const uint8_t participantGuid[16])
{
    static const char *const METHOD = "ORX_MonitoringForwarderApplicationRegistry_processApplicationEventSample";
    Application *a =
        ORX_MonitoringForwarderApplicationRegistry_findApplicationResource(r, nullptr, event->resource_guid);
    // An unknown application, or one owned by another participant, counts as success: the Event is
    // ignored and the caller sees no error.
    if (a == nullptr || a->owner == nullptr || memcmp(a->owner->guid, participantGuid, 16) != 0) return true;
    // Non-null here, because processApplicationEventSample calls this after testing that member.
    const DDS_Monitoring_LoggingConfig *config = event->value._u.application.logging;
    if (!DDS_Monitoring_LoggingConfig_copy(&a->logging_config, config)) {
        REGISTRY_LOG(ERROR, METHOD, FAILED_TO_SET, "%s", "Logging config on application resource");
        return false;
    }
    return true;
}

/* One application of a removed participant: its deletion Event filled,
 * the application deleted (whatever the Event's fate: the participant is
 * leaving), then the Event to the sink. */
bool retireApplication(Registry *r, Application *a, const MonParticipant *p,
                       ORX_MonitoringForwarderDeletionSinkFnc sink, void *sinkData)
{
    static const char *const METHOD = "ORX_MonitoringForwarderApplicationRegistry_removeParticipant";
    // Has to come before the deletion, since the sample takes its GUIDs from the application
    // record. The result is kept and examined later so that a failure here cannot leave the
    // application in the participant's list.
    const bool populated = ORX_MonitoringApplicationRegistry_populateSample(r, a) != 0;
    // The single member of deletion_info that changes from one deletion to the next; it presents
    // the Event as coming from the event writer of the leaving participant.
    r->deletion_info.publication_handle = p->event_writer_handle;
    deleteApplication(a);
    if (!populated) {
        REGISTRY_LOG(ERROR, METHOD, FAILED_TO_SET, "%s", "Application resource deletion event sample");
        return false;
    }
    // When the sink runs, the application can no longer be found in the registry. The sample and
    // its info belong to the registry and are refilled for the next application, so a sink that
    // wants to keep them has to copy them. Without a sink the Event is dropped and the call
    // succeeds.
    if (sink != nullptr && !sink(sinkData, r->deletion_sample, &r->deletion_info)) {
        REGISTRY_LOG(
            ERROR, METHOD, FAILED_TO_ADD, "%s",
            "Application resource deletion event sample to cache DataReader for " DDS_MONITORING_EVENT_TOPIC_NAME);
        return false;
    }
    return true;
}

} // namespace
} // namespace zeph::monitoring::detail

using namespace zeph::monitoring::detail;

/* ---- Life cycle ---------------------------------------------------------------------- */

Registry *ORX_MonitoringForwarderApplicationRegistry_new(void) noexcept
{
    static const char *const METHOD = "ORX_MonitoringForwarderApplicationRegistry_new";
    Registry *r = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&r, Registry)) {
        REGISTRY_LOG(ERROR, METHOD, FAILED_TO_ALLOCATE,
                     "'struct ORX_MonitoringForwarderApplicationRegistry' with size %u", (unsigned)sizeof(Registry));
        return nullptr;
    }
    // A failed initialization has already released its own parts, so just the structure is left to
    // free.
    if (!ORX_MonitoringForwarderApplicationRegistry_initialize(r)) {
        REGISTRY_LOG(ERROR, METHOD, FAILED_TO_INITIALIZE, "%s", "ORX_MonitoringForwarderApplicationRegistry");
        ORXOsapiHeap_freeStructure(r);
        return nullptr;
    }
    return r;
}

// No other thread may still be using the registry, because finalization destroys the very mutex
// that would hold it off.
void ORX_MonitoringForwarderApplicationRegistry_delete(Registry *r) noexcept
{
    if (r == nullptr) return;
    (void)ORX_MonitoringForwarderApplicationRegistry_finalize(r);
    ORXOsapiHeap_freeStructure(r);
}

// Builds the parts in one chain that stops at the first failure and then lets finalize undo
// whatever exists. The record must not hold a live registry: the zero fill would drop its pointers
// without freeing anything.
int32_t ORX_MonitoringForwarderApplicationRegistry_initialize(Registry *r) noexcept
{
    static const char *const METHOD = "ORX_MonitoringForwarderApplicationRegistry_initialize";
    if (r == nullptr) return 0;
    // Finalize decides by null pointers and unset bits what there is to release, so everything
    // must be zero before the first step can fail.
    memset(r, 0, sizeof(*r));
    // The same level serves all three skip lists, each of which gets its own allocator below.
    const uint8_t level = VRAKSkiplist_getOptimumMaximumLevel(kExpectedEntries);
    const char *failure = nullptr;
    // One sample is built once and reused for all deletion Events. Its resource_update is created
    // separately, and populateSample refuses to work without it.
    r->deletion_sample = DDS_Monitoring_EventPluginSupport_create_data_ex(1);
    if (r->deletion_sample == nullptr) {
        failure = "event sample";
    } else if ((r->deletion_sample->value._u.application.resource_update =
                    DDS_Monitoring_ResourceUpdatePluginSupport_create_data_ex(1)) == nullptr) {
        failure = "Application event sample";
    } else if ((r->mutex = ORXOsapiReentrantMutex_new()) == nullptr) {
        failure = "Application Registry mutex";
    } else if (!VRAKSkiplist_newDefaultAllocator(&r->name_allocator, level, kInitialNodes) ||
               !VRAKSkiplist_init(&r->name_index, &r->name_allocator, compareName, nullptr, 0, 0)) {
        failure = "Application resource name index";
    } else if ((r->indexes_ready |= kNameIndexReady,
                !VRAKSkiplist_newDefaultAllocator(&r->guid_allocator, level, kInitialNodes) ||
                    !VRAKSkiplist_init(&r->guid_index, &r->guid_allocator, compareGuid, nullptr, 0, 0))) {
        failure = "Application resource GUID index";
    } else if ((r->indexes_ready |= kGuidIndexReady,
                !VRAKSkiplist_newDefaultAllocator(&r->participant_allocator, level, kInitialNodes) ||
                    !VRAKSkiplist_init(&r->participant_index, &r->participant_allocator, compareParticipant, nullptr, 0,
                                       0))) {
        failure = "Monitoring Participant index";
    } else {
        r->indexes_ready |= kParticipantIndexReady;
    }
    if (failure != nullptr) {
        // The bits set so far steer the cleanup. The comma expressions above mark the previous
        // index ready before trying the next one, so if the GUID index fails, indexes_ready is 1
        // and finalize touches the name index alone; if the participant index fails, it is 3.
        REGISTRY_LOG(ERROR, METHOD, FAILED_TO_CREATE, "%s", failure);
        (void)ORX_MonitoringForwarderApplicationRegistry_finalize(r);
        return 0;
    }
    // Placed after the failure test without harm to the cleanup: finalize reaches the pending list
    // through participants, and there are none before this point.
    VRAKInlineList_init(&r->pending_list);
    // These values are the same for all deletion Events, so they are set once; retireApplication
    // adds the publication handle for each.
    r->deletion_info.valid_data = 1;
    r->deletion_info.sample_state = DDS_NOT_READ_SAMPLE_STATE;
    r->deletion_info.view_state = DDS_NEW_VIEW_STATE;
    r->deletion_info.instance_state = DDS_ALIVE_INSTANCE_STATE;
    r->deletion_info.source_timestamp_ns = -1;
    return 1;
}

// Takes no lock, as the mutex itself is destroyed here. Participants go before applications
// because freeParticipant writes the owner fields of the application records, which must still
// exist at that time.
int32_t ORX_MonitoringForwarderApplicationRegistry_finalize(Registry *r) noexcept
{
    if (r == nullptr) return 0;
    if ((r->indexes_ready & kParticipantIndexReady) != 0) {
        // The records are freed during the walk while the index nodes stay, so stepping to the
        // next node is still valid; the nodes go afterwards in one sweep. No comparison may run in
        // between, since it would read freed records.
        for (VRAKSkiplistNode *n = VRAKSkiplist_getFirstNode(&r->participant_index); n != nullptr;
             n = VRAKSkiplistNode_getNext(n)) {
            auto *p = static_cast<MonParticipant *>(VRAKSkiplistNode_getUserData(n));
            unlinkPending(r, p);
            freeParticipant(p);
        }
        VRAKSkiplist_clearEA(&r->participant_index);
        VRAKSkiplist_finalize(&r->participant_index);
    }
    if ((r->indexes_ready & kNameIndexReady) != 0) {
        // Both application indexes point to the same records, so they are freed through this index
        // alone; freeing them through the GUID index too would be a double free.
        for (VRAKSkiplistNode *n = VRAKSkiplist_getFirstNode(&r->name_index); n != nullptr;
             n = VRAKSkiplistNode_getNext(n)) {
            auto *a = static_cast<Application *>(VRAKSkiplistNode_getUserData(n));
            finalizeApplication(a);
            ORXOsapiHeap_freeStructure(a);
        }
        VRAKSkiplist_clearEA(&r->name_index);
        VRAKSkiplist_finalize(&r->name_index);
    }
    if ((r->indexes_ready & kGuidIndexReady) != 0) {
        VRAKSkiplist_clearEA(&r->guid_index);
        VRAKSkiplist_finalize(&r->guid_index);
    }
    // Allocators are tested apart from the ready bits, because one can exist although the skip
    // list built on it failed to initialize. They are deleted after the lists whose nodes they
    // provide.
    VRAKSkiplistDescription *allocators[] = {&r->name_allocator, &r->guid_allocator, &r->participant_allocator};
    for (VRAKSkiplistDescription *d : allocators) {
        if (d->createNodeFnc != nullptr) VRAKSkiplist_deleteDefaultAllocator(d);
    }
    if (r->mutex != nullptr) ORXOsapiReentrantMutex_delete(r->mutex);
    if (r->deletion_sample != nullptr) DDS_Monitoring_EventPluginSupport_destroy_data(r->deletion_sample);
    // Leaves null pointers and no ready bits, so a second call finds nothing to release and
    // returns 1.
    memset(r, 0, sizeof(*r));
    return 1;
}

// Reports failure for a null registry or one without a mutex and logs nothing itself;
// RegistryScope writes the message under the name of the calling method.
int32_t ORX_MonitoringForwarderApplicationRegistry_lock(Registry *r) noexcept
{
    return r != nullptr && r->mutex != nullptr &&
           ORXOsapiReentrantMutex_lock(r->mutex, nullptr) == ORX_OSAPI_SEMAPHORE_STATUS_OK;
}

// Logs its own failure, because the destructor of RegistryScope discards the result.
int32_t ORX_MonitoringForwarderApplicationRegistry_unlock(Registry *r) noexcept
{
    if (r == nullptr || r->mutex == nullptr ||
        ORXOsapiReentrantMutex_unlock(r->mutex) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        REGISTRY_LOG(ERROR, "ORX_MonitoringForwarderApplicationRegistry_unlock", FAILED_TO_UNLOCK, "%s",
                     "Application registry");
        return 0;
    }
    return 1;
}

/* ---- Applications -------------------------------------------------------------------- */

Application *ORX_MonitoringForwarderApplicationRegistry_findApplicationResource(Registry *r, const char *fqn,
                                                                                const uint8_t guid[16]) noexcept
{
    // The lock is given back on return while the result points to the registry's own record. A
    // caller that goes on using it must hold the mutex around this call, as the methods here do
    // with their own scopes; otherwise another thread could delete the record.
    RegistryScope scope(r, "ORX_MonitoringForwarderApplicationRegistry_findApplicationResource");
    if (!scope.held || guid == nullptr) return nullptr;
    const SearchKey key(fqn, guid);
    // The name selects the index. With a name, both name and GUID have to match; with null, the
    // GUID alone decides. An application with GUID G named "/applications/a" is thus found by
    // (null, G) but not by ("/applications/b", G).
    VRAKSkiplistNode *n = VRAKSkiplist_findNodeEA(fqn != nullptr ? &r->name_index : &r->guid_index, &key.record);
    return n != nullptr ? static_cast<Application *>(VRAKSkiplistNode_getUserData(n)) : nullptr;
}

// Returns the application of this name and GUID owned by the given participant, creating it when
// needed. An application that is already known keeps the resource copy taken when it was created;
// a later assert does not refresh it.
Application *ORX_MonitoringForwarderApplicationRegistry_assertApplicationResource(
    Registry *r, const char *name, const DDS_Monitoring_Resource *resource, const uint8_t participantGuid[16]) noexcept
{
    static const char *const METHOD = "ORX_MonitoringForwarderApplicationRegistry_assertApplicationResource";
    char fqn[ORX_MONITORING_FORWARDER_FQN_SIZE];
    const int written = snprintf(fqn, sizeof(fqn), "/applications/%s", name != nullptr ? name : "");
    // A name that does not fit is refused instead of being indexed in its cut form, where two long
    // names could become equal. The resource is tested here because its GUID is read further down.
    if (written < 0 || (size_t)written >= sizeof(fqn) || resource == nullptr) {
        REGISTRY_LOG(ERROR, METHOD, CREATE, "%s", "application fully-qualified name");
        return nullptr;
    }
    RegistryScope scope(r, METHOD);
    if (!scope.held) return nullptr;
    MonParticipant *p =
        ORX_MonitoringForwarderApplicationRegistry_findApplicationMonitoringParticipant(r, participantGuid);
    if (p == nullptr) {
        REGISTRY_LOG(ERROR, METHOD, FAILED_TO_GET, "%s", "Monitoring Participant from monitoring registry");
        return nullptr;
    }
    // Looks for name and GUID together. A GUID already registered under another name is not found
    // here, and is refused later by addToIndexes.
    Application *a = ORX_MonitoringForwarderApplicationRegistry_findApplicationResource(r, fqn, resource->guid);
    if (a != nullptr) {
        // Makes a repeated announcement by the owner harmless: nothing is added twice.
        if (a->owner == p) return a;
        if (a->owner != nullptr) {
            /* Its owner is matched (an owner leaves with its applications):
             * the claim of another participant is refused. */
            char logged[kLoggedTextSize];
            ORX_MonitoringForwarder_escapeForLog(logged, sizeof(logged), fqn);
            REGISTRY_LOG(WARNING, METHOD, FAILED_TO_ASSERT,
                         "application '%s': another Monitoring Participant owns it while it is matched", logged);
            return nullptr;
        }
        // Reached by an indexed application that has no owner: the claiming participant adopts it.
        // If that fails the application is deleted, so no ownerless record stays behind.
        if (!addToOwner(p, a)) {
            deleteApplication(a);
            return nullptr;
        }
        return a;
    }
    a = newApplication(r, resource, fqn);
    if (a == nullptr) return nullptr;
    // At this point the record is in no index and no list, so it is finalized and freed directly.
    if (!addToIndexes(r, a)) {
        finalizeApplication(a);
        ORXOsapiHeap_freeStructure(a);
        return nullptr;
    }
    // The record is in both indexes by now, so undoing it takes deleteApplication; freeing it
    // directly would leave index entries pointing to freed memory.
    if (!addToOwner(p, a)) {
        deleteApplication(a);
        return nullptr;
    }
    return a;
}

// Deletes whoever the owner is and sends no deletion Event. An unknown GUID gives a warning and
// still returns 1, since the wanted state already holds.
int32_t ORX_MonitoringForwarderApplicationRegistry_deleteApplicationResource(Registry *r,
                                                                             const uint8_t guid[16]) noexcept
{
    static const char *const METHOD = "ORX_MonitoringForwarderApplicationRegistry_deleteApplicationResource";
    RegistryScope scope(r, METHOD);
    if (!scope.held) return 0;
    Application *a = ORX_MonitoringForwarderApplicationRegistry_findApplicationResource(r, nullptr, guid);
    if (a == nullptr) {
        REGISTRY_LOG(WARNING, METHOD, FAILED_TO_FIND, "%s", "Application resource within applications list");
        return 1;
    }
    deleteApplication(a);
    return 1;
}

// Counts by walking the GUID index, so the cost grows with the number of applications. Returns -1
// when the mutex was not had, which callers must tell apart from an empty registry's 0.
int32_t ORX_MonitoringForwarderApplicationRegistry_getApplicationCount(Registry *r) noexcept
{
    RegistryScope scope(r, "ORX_MonitoringForwarderApplicationRegistry_getApplicationCount");
    if (!scope.held) return -1;
    int32_t count = 0;
    for (VRAKSkiplistNode *n = VRAKSkiplist_getFirstNode(&r->guid_index); n != nullptr;
         n = VRAKSkiplistNode_getNext(n)) {
        ++count;
    }
    return count;
}

/* ---- Monitoring participants ------------------------------------------------------------ */

MonParticipant *
ORX_MonitoringForwarderApplicationRegistry_findApplicationMonitoringParticipant(Registry *r,
                                                                                const uint8_t guid[16]) noexcept
{
    // As with applications, the returned record is the registry's own and is valid for as long as
    // the caller itself holds the mutex.
    RegistryScope scope(r, "ORX_MonitoringForwarderApplicationRegistry_findApplicationMonitoringParticipant");
    if (!scope.held || guid == nullptr) return nullptr;
    VRAKSkiplistNode *n = VRAKSkiplist_findNodeEA(&r->participant_index, guid);
    return n != nullptr ? static_cast<MonParticipant *>(VRAKSkiplistNode_getUserData(n)) : nullptr;
}

// Adds the participant and queues it for one registry request. The destination handle tells the
// two kinds of success apart: it is the new participant's handle after an insertion, and stays
// DDS_HANDLE_NIL when the participant was already known, whose version and writer handle are then
// left unchanged.
int32_t ORX_MonitoringForwarderApplicationRegistry_assertParticipant(
    Registry *r, DDS_InstanceHandle_t *destinationHandle, const uint8_t guid[16],
    const DDS_InstanceHandle_t *eventWriterHandle, const ORX_MonitoringForwarderProductVersion *version) noexcept
{
    static const char *const METHOD = "ORX_MonitoringForwarderApplicationRegistry_assertParticipant";
    if (destinationHandle == nullptr || guid == nullptr) return 0;
    *destinationHandle = DDS_HANDLE_NIL;
    RegistryScope scope(r, METHOD);
    if (!scope.held) return 0;
    if (ORX_MonitoringForwarderApplicationRegistry_findApplicationMonitoringParticipant(r, guid) != nullptr) return 1;
    MonParticipant *p = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&p, MonParticipant)) {
        REGISTRY_LOG(ERROR, METHOD, FAILED_TO_ALLOCATE, "%s", "Monitoring Participant");
        return 0;
    }
    memcpy(p->guid, guid, 16);
    p->event_writer_handle = eventWriterHandle != nullptr ? *eventWriterHandle : DDS_HANDLE_NIL;
    // The destination is the participant's GUID with its last 4 bytes replaced: 12 bytes are taken
    // over and the fixed object id fills the rest.
    memcpy(p->destination_handle.keyHash, guid, 12);
    const uint32_t objectId = ORX_MONITORING_FORWARDER_DESTINATION_OBJECT_ID;
    // Shifting writes the most significant byte first whatever the byte order of the host; an id
    // of 0x01020304 becomes the bytes 01 02 03 04. Copying the integer itself would give a
    // different handle on a little-endian machine.
    const uint8_t objectBytes[4] = {(uint8_t)(objectId >> 24), (uint8_t)(objectId >> 16), (uint8_t)(objectId >> 8),
                                    (uint8_t)objectId};
    memcpy(p->destination_handle.keyHash + 12, objectBytes, 4);
    p->destination_handle.length = 16;
    // assertMatchingDestinations passes over owners whose handle is not marked valid.
    p->destination_handle.isValid = 1;
    if (version != nullptr) p->product_version = *version;
    int32_t existed = 0;
    // The search above ran under the same lock, so an existing entry is not expected here; it is
    // treated as a failure, and the new record is freed before anyone else can see it.
    if (VRAKSkiplist_assertNodeEA(&r->participant_index, &existed, p, 0, 0) == nullptr || existed) {
        REGISTRY_LOG(ERROR, METHOD, FAILED_TO_ASSERT, "%s", "Monitoring Participant into list of participants");
        freeParticipant(p);
        return 0;
    }
    VRAKInlineListUserDataNode *node = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&node, VRAKInlineListUserDataNode)) {
        /* Without a pending node it would never be asked for its registry:
         * it leaves the index again (its next match asserts it anew). */
        REGISTRY_LOG(ERROR, METHOD, FAILED_TO_ALLOCATE, "%s", "Monitoring Participant node from buffer pool");
        VRAKSkiplistNode *n = VRAKSkiplist_removeNodeEA(&r->participant_index, guid);
        if (n != nullptr) VRAKSkiplist_deleteNode(&r->participant_index, n);
        freeParticipant(p);
        return 0;
    }
    node->userData = p;
    // Appending at the back while requests are taken from the front serves participants in the
    // order of their arrival.
    VRAKInlineList_addNodeToBackEA(&r->pending_list, &node->node);
    // Lets unlinkPending take the participant out directly, without searching the list.
    p->pending_node = node;
    *destinationHandle = p->destination_handle;
    return 1;
}

// Removes the participant together with all its applications. A failed deletion Event turns the
// result to 0 but does not stop the removal; an unknown GUID returns 1 at once, so a repeated
// removal is harmless.
int32_t ORX_MonitoringForwarderApplicationRegistry_removeParticipant(Registry *r,
                                                                     ORX_MonitoringForwarderDeletionSinkFnc sink,
                                                                     void *sinkData, const uint8_t guid[16]) noexcept
{
    static const char *const METHOD = "ORX_MonitoringForwarderApplicationRegistry_removeParticipant";
    RegistryScope scope(r, METHOD);
    if (!scope.held) return 0;
    MonParticipant *p = ORX_MonitoringForwarderApplicationRegistry_findApplicationMonitoringParticipant(r, guid);
    if (p == nullptr) return 1;
    int32_t ok = 1;
    // Ends because retireApplication deletes its application even when it reports failure, so the
    // count drops by one on each pass. Working from the back also spares removeFromOwner from
    // moving entries.
    while (p->application_count > 0) {
        if (!retireApplication(r, p->applications[p->application_count - 1], p, sink, sinkData)) ok = 0;
    }
    // Must come before the participant is freed, as the pending node points to it and a later
    // request round would otherwise use freed memory.
    unlinkPending(r, p);
    VRAKSkiplistNode *n = VRAKSkiplist_removeNodeEA(&r->participant_index, guid);
    if (n == nullptr) {
        REGISTRY_LOG(ERROR, METHOD, FAILED_TO_DELETE, "%s", "Monitoring Participant from list of participants");
        return 0;
    }
    VRAKSkiplist_deleteNode(&r->participant_index, n);
    freeParticipant(p);
    return ok;
}

int32_t
ORX_MonitoringForwarderApplicationRegistry_processApplicationEventSample(Registry *r, const DDS_Monitoring_Event *event,
                                                                         const uint8_t participantGuid[16]) noexcept
{
    static const char *const METHOD = "ORX_MonitoringForwarderApplicationRegistry_processApplicationEventSample";
    // Tests the discriminator before the application member of the union is read. Events of other
    // resource classes are ignored with success.
    if (event == nullptr || (uint32_t)event->value._d != ORX_MONITORING_RESOURCE_CLASS_ID_APPLICATION) return 1;
    RegistryScope scope(r, METHOD);
    if (!scope.held) return 0;
    const DDS_Monitoring_ApplicationEvent &app = event->value._u.application;
    // One Event is handled as one thing, in the order registry, logging, update: when a resource
    // registry is present, the other two members are not looked at.
    if (app.resource_registry != nullptr) return registerResources(r, app.resource_registry, participantGuid) ? 1 : 0;
    if (app.logging != nullptr) return applyLoggingConfig(r, event, participantGuid) ? 1 : 0;
    const DDS_Monitoring_ResourceUpdate *update = app.resource_update;
    // Other kinds of update are accepted and have no effect, as has a deletion for an unknown
    // GUID.
    if (update != nullptr && update->_d == DDS_Monitoring_RESOURCE_UPDATE_DELETION_KIND) {
        Application *a = ORX_MonitoringForwarderApplicationRegistry_findApplicationResource(
            r, nullptr, update->_u.delete_resource.guid);
        /* Only its owner's Events delete it. */
        if (a != nullptr && a->owner != nullptr && memcmp(a->owner->guid, participantGuid, 16) == 0) {
            deleteApplication(a);
        }
    }
    return 1;
}

int32_t ORX_MonitoringForwarderApplicationRegistry_processParticipantsPendingRequest(
    Registry *r, ORX_MonitoringForwarderRegistryRequestFnc request, void *requestData) noexcept
{
    static const char *const METHOD = "ORX_MonitoringForwarder_requestResourceRegistryFromDestination";
    RegistryScope scope(r, "ORX_MonitoringForwarderApplicationRegistry_processParticipantsPendingRequest");
    if (!scope.held) return 0;
    // Takes the first node afresh on each pass, because unlinkPending frees the current node and
    // its next pointer goes with it. The list is empty when the loop ends.
    for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&r->pending_list); n != nullptr;
         n = VRAKInlineList_getFirst(&r->pending_list)) {
        // The cast from the list node to its enclosing structure relies on `node` being the first
        // member of VRAKInlineListUserDataNode.
        auto *p = static_cast<MonParticipant *>(reinterpret_cast<VRAKInlineListUserDataNode *>(n)->userData);
        // The participant is used again after the callback returns, so the callback must not
        // remove it from the registry. A null request simply empties the list.
        if (request != nullptr && !request(requestData, p)) {
            ORX_MonitoringLog_paramMsg(ORX_LOG_BIT_ERROR, ORX_MONITORING_SUBMODULE_MASK_FORWARDER, METHOD,
                                       ORX_LOG_FAILED_TO_SEND_TEMPLATE, "%s", "request_resource_registry command");
        }
        // Also done after a failed request: the failure is logged and not tried again, and the
        // method still returns 1.
        unlinkPending(r, p);
    }
    return 1;
}

int32_t ORX_MonitoringForwarderApplicationRegistry_getPendingRequestCount(Registry *r) noexcept
{
    RegistryScope scope(r, "ORX_MonitoringForwarderApplicationRegistry_getPendingRequestCount");
    // -1 means the mutex was not had, as opposed to 0 for an empty list.
    return scope.held ? VRAKInlineList_getSize(&r->pending_list) : -1;
}

/* ---- Listing and matching ----------------------------------------------------------------- */

int32_t ORX_MonitoringForwarderApplicationRegistry_getApplicationsAsSequence(
    Registry *r, ORX_MonitoringOpaqueResourceSeq *applications) noexcept
{
    static const char *const METHOD = "ORX_MonitoringForwarderApplicationRegistry_getApplicationsAsSequence";
    RegistryScope scope(r, METHOD);
    if (!scope.held || applications == nullptr) return 0;
    // Count and walk happen under the same outer lock, so the number of applications cannot change
    // between them and each slot of the sequence gets filled.
    const int32_t count = ORX_MonitoringForwarderApplicationRegistry_getApplicationCount(r);
    if (count < 0 || !ORX_MonitoringOpaqueResourceSeq_ensure_length(applications, count, count)) {
        REGISTRY_LOG(ERROR, METHOD, FAILED_TO_SET, "Application sequence length to %d", count);
        return 0;
    }
    int32_t i = 0;
    // Delivers the applications in GUID order. The sequence receives pointers to the registry's
    // records, not copies, so the caller must hold the mutex for as long as it uses them; the test
    // on i keeps the writes within the length set above.
    for (VRAKSkiplistNode *n = VRAKSkiplist_getFirstNode(&r->guid_index); n != nullptr && i < count;
         n = VRAKSkiplistNode_getNext(n), ++i) {
        *ORX_MonitoringOpaqueResourceSeq_get_reference(applications, i) = VRAKSkiplistNode_getUserData(n);
    }
    return 1;
}

int32_t ORX_MonitoringForwarderApplicationRegistry_findMatchingApplications(
    Registry *r, ORX_MonitoringOpaqueResourceSeq *applications, const char *expression) noexcept
{
    static const char *const METHOD = "ORX_MonitoringForwarderApplicationRegistry_findMatchingApplications";
    RegistryScope scope(r, METHOD);
    if (!scope.held) return 0;
    // Holds all applications as the input of the matcher. From its initialization on, each path
    // runs down to the finalization below, which is why failures set ok instead of returning.
    ORX_MonitoringOpaqueResourceSeq all;
    if (!ORX_MonitoringOpaqueResourceSeq_initialize(&all)) return 0;
    int32_t ok = ORX_MonitoringForwarderApplicationRegistry_getApplicationsAsSequence(r, &all);
    if (ok && !ORX_Monitoring_getMatchingResourcesToPathExpressionFromSequence(
                  applications, expression, ORX_MonitoringForwarderApplicationResource_getInterface(), &all)) {
        char logged[kLoggedTextSize];
        ORX_MonitoringForwarder_escapeForLog(logged, sizeof(logged), expression);
        REGISTRY_LOG(ERROR, METHOD, FAILED_TO_GET, "Applications matching expression '%s'", logged);
        ok = 0;
    }
    if (!ORX_MonitoringOpaqueResourceSeq_finalize(&all)) {
        REGISTRY_LOG(ERROR, METHOD, FAILED_TO_FINALIZE, "%s", "Opaque resource sequence");
        ok = 0;
    }
    return ok;
}

namespace {

/* A participant's version against a minimum (major, minor, each a signed
 * octet); an unknown version (0.0) is taken as this system's own. */
bool versionAtLeast(const ORX_MonitoringForwarderProductVersion &v, const uint8_t minimum[2])
{
    // The octets are read as signed, so 0xFF counts as -1 and lies below any minimum with a major
    // of 0 or more.
    int8_t major = (int8_t)v.major;
    int8_t minor = (int8_t)v.minor;
    if (major == 0 && minor == 0) {
        major = ORX_MONITORING_FORWARDER_OWN_PRODUCT_VERSION_MAJOR;
        minor = ORX_MONITORING_FORWARDER_OWN_PRODUCT_VERSION_MINOR;
    }
    // The minor number matters when the majors are equal. Against a minimum of 7.3, version 7.2
    // fails, 7.3 passes and 8.0 passes although its minor is smaller.
    return major > (int8_t)minimum[0] || (major == (int8_t)minimum[0] && minor >= (int8_t)minimum[1]);
}

} // namespace

// Turns the applications matching the expression into the destinations of their owners. No match
// is a success that leaves the handler as it was.
int32_t ORX_MonitoringForwarderApplicationRegistry_assertMatchingDestinations(
    Registry *r, struct ORX_MonitoringForwarderCommandHandler *handler, const char *expression,
    const uint8_t minimum_version[2]) noexcept
{
    static const char *const METHOD = "ORX_MonitoringForwarderApplicationRegistry_assertMatchingDestinations";
    if (r == nullptr || handler == nullptr || expression == nullptr || minimum_version == nullptr) return 0;
    RegistryScope scope(r, METHOD);
    if (!scope.held) return 0;
    ORX_MonitoringOpaqueResourceSeq matches;
    if (!ORX_MonitoringOpaqueResourceSeq_initialize(&matches)) return 0;
    int32_t ok = ORX_MonitoringForwarderApplicationRegistry_findMatchingApplications(r, &matches, expression);
    // The first destination that fails ends the loop through ok; those asserted before it stay in
    // the handler.
    for (int32_t i = 0; ok && i < ORX_MonitoringOpaqueResourceSeq_get_length(&matches); ++i) {
        const auto *a = static_cast<const ORX_MonitoringForwarderApplicationResourceImpl *>(
            *ORX_MonitoringOpaqueResourceSeq_get_reference(&matches, i));
        // Applications whose owner has no valid handle or too old a version are left out silently,
        // without making the call fail.
        if (a->owner == nullptr || !a->owner->destination_handle.isValid ||
            !versionAtLeast(a->owner->product_version, minimum_version)) {
            continue;
        }
        // Two matching applications of one participant share its handle, so the handler may be
        // given the same destination more than once.
        if (!ORX_MonitoringForwarderCommandHandler_assertDestination(handler, &a->owner->destination_handle)) {
            REGISTRY_LOG(ERROR, METHOD, FAILED_TO_ASSERT, "%s", "Destination into destination sequence");
            ok = 0;
        }
    }
    if (!ORX_MonitoringOpaqueResourceSeq_finalize(&matches)) {
        REGISTRY_LOG(ERROR, METHOD, FAILED_TO_FINALIZE, "%s", "Opaque resource sequence");
        ok = 0;
    }
    return ok;
}

namespace zeph::monitoring::detail {
namespace {

// The one facility applySetting appends to a list that lacks it; others are changed just where an
// entry exists.
constexpr uint8_t kMiddlewareFacility = 23;

/* Collection levels keep two steps below warning: the errors and the
 * informational messages. */
DDS_Monitoring_SyslogVerbosity collectionLevelOf(DDS_Monitoring_SyslogVerbosity v)
{
    // Rounds a requested level to one that is kept: ALERT becomes ERROR and NOTICE becomes
    // INFORMATIONAL. Values not listed pass through the default branch unchanged.
    switch (v) {
    case DDS_Monitoring_SYSLOG_VERBOSITY_EMERGENCY:
    case DDS_Monitoring_SYSLOG_VERBOSITY_ALERT:
    case DDS_Monitoring_SYSLOG_VERBOSITY_CRITICAL:
    case DDS_Monitoring_SYSLOG_VERBOSITY_ERROR: return DDS_Monitoring_SYSLOG_VERBOSITY_ERROR;
    case DDS_Monitoring_SYSLOG_VERBOSITY_NOTICE:
    case DDS_Monitoring_SYSLOG_VERBOSITY_INFORMATIONAL: return DDS_Monitoring_SYSLOG_VERBOSITY_INFORMATIONAL;
    default: return v;
    }
}

/* One requested setting into an application's list. */
bool applySetting(Application *a, DDS_Monitoring_LoggingSettingSeq *list, const DDS_Monitoring_LoggingSetting &want,
                  bool forwarding)
{
    static const char *const METHOD = "ORX_MonitoringForwarder_applyLoggingLevelChange";
    // Taken before the list can grow, so n is later also the index of the appended entry.
    const int32_t n = DDS_Monitoring_LoggingSettingSeq_get_length(list);
    for (int32_t i = 0; i < n; ++i) {
        DDS_Monitoring_LoggingSetting *have = DDS_Monitoring_LoggingSettingSeq_get_reference(list, i);
        // The first entry of the facility is changed and the search ends, which supposes one entry
        // per facility in a list.
        if (have->facility != want.facility) continue;
        // For an existing entry, forwarding takes the level as requested while collection takes
        // the rounded one.
        have->verbosity = forwarding ? want.verbosity : collectionLevelOf(want.verbosity);
        return true;
    }
    // A setting for another facility without an entry is dropped and still counts as success, so
    // the group's remaining settings are applied.
    if (want.facility != kMiddlewareFacility) return true;
    if (!DDS_Monitoring_LoggingSettingSeq_ensure_length(list, n + 1, n + 1)) {
        char logged[kLoggedTextSize];
        ORX_MonitoringForwarder_escapeForLog(logged, sizeof(logged), a->fully_qualified_name);
        ORX_MonitoringLog_paramMsg(ORX_LOG_BIT_ERROR, ORX_MONITORING_SUBMODULE_MASK_FORWARDER, METHOD,
                                   ORX_LOG_FAILED_TO_SET_TEMPLATE, "Verbosity %d for facility %d for application '%s'",
                                   (int)want.verbosity, (int)want.facility, logged);
        return false;
    }
    // Fetched after the list was extended, since growing it can move the entries; a reference from
    // the search above could be stale by now.
    DDS_Monitoring_LoggingSetting *added = DDS_Monitoring_LoggingSettingSeq_get_reference(list, n);
    added->verbosity = want.verbosity;
    added->facility = want.facility;
    return true;
}

/* One group over the applications its selector names. */
void applyGroup(ORX_MonitoringOpaqueResourceSeq *all, const DDS_Monitoring_LoggingGroup &group, bool forwarding)
{
    static const char *const METHOD = "ORX_MonitoringForwarder_applyLoggingLevelChange";
    ORX_MonitoringOpaqueResourceSeq matches;
    if (!ORX_MonitoringOpaqueResourceSeq_initialize(&matches)) return;
    // Matches against the list prepared by the caller instead of reading the registry again. A
    // selector that fails is logged and affects this group alone, as the function returns nothing.
    if (!ORX_Monitoring_getMatchingApplicationToPathExpressionFromSequence(
            &matches, group.application_selector, ORX_MonitoringForwarderApplicationResource_getInterface(), all)) {
        char logged[kLoggedTextSize];
        ORX_MonitoringForwarder_escapeForLog(logged, sizeof(logged), group.application_selector);
        ORX_MonitoringLog_paramMsg(ORX_LOG_BIT_ERROR, ORX_MONITORING_SUBMODULE_MASK_FORWARDER, METHOD,
                                   ORX_LOG_FAILED_TO_GET_TEMPLATE, "Applications matching expression '%s'", logged);
    } else {
        auto *settings = const_cast<DDS_Monitoring_LoggingSettingSeq *>(&group.logging_settings);
        const int32_t wanted = DDS_Monitoring_LoggingSettingSeq_get_length(settings);
        for (int32_t m = 0; m < ORX_MonitoringOpaqueResourceSeq_get_length(&matches); ++m) {
            auto *a = static_cast<Application *>(*ORX_MonitoringOpaqueResourceSeq_get_reference(&matches, m));
            // The sequence holds pointers to the live records, so the change takes effect in the
            // registry at once; this is why the mutex has to be held.
            DDS_Monitoring_LoggingSettingSeq *list =
                forwarding ? &a->logging_config.logging_forwarding : &a->logging_config.logging_collection;
            for (int32_t k = 0; k < wanted; ++k) {
                // A failure gives up the remaining settings for this application. Those already
                // applied stay, and the next application is still handled.
                if (!applySetting(a, list, *DDS_Monitoring_LoggingSettingSeq_get_reference(settings, k), forwarding)) {
                    break;
                }
            }
        }
    }
    (void)ORX_MonitoringOpaqueResourceSeq_finalize(&matches);
}

// Presents applications to the path matcher as a flat set: none has a sibling, child or parent.
void *noRelative(void *) { return nullptr; }

// Uses the given application just to reach its registry, so any registered application can serve
// as the starting point. The lookup takes the mutex again, which works under a caller's lock
// because it is reentrant.
void *findByGuid(void *resource, const uint8_t guid[16])
{
    auto *a = static_cast<Application *>(resource);
    return ORX_MonitoringForwarderApplicationRegistry_findApplicationResource(a->registry, nullptr, guid);
}

// Gives the matcher a copy of the resource's own name, without the "/applications/" prefix of the
// fully qualified one.
void describe(void *resource, ORX_MonitoringOpaqueResourceDescription *out)
{
    const auto *a = static_cast<const Application *>(resource);
    memset(out, 0, sizeof(*out));
    if (a->resource.name != nullptr) {
        // Copies at most one byte less than the field holds; the zero fill before it supplies the
        // terminator, so a longer name is cut but still ends properly.
        strncpy(out->name, a->resource.name, sizeof(out->name) - 1);
    }
    memcpy(out->guid, a->resource.guid, 16);
    out->class_id = ORX_MONITORING_RESOURCE_CLASS_ID_APPLICATION;
}

// Holds functions and no state, so one constant instance serves all registries and threads.
const ORX_MonitoringOpaqueResourceInterface kApplicationInterface = {
    .get_next_sibling = noRelative,
    .get_first_child = noRelative,
    .get_parent = noRelative,
    .find_by_guid = findByGuid,
    .get_description = describe,
};

} // namespace
} // namespace zeph::monitoring::detail

const ORX_MonitoringOpaqueResourceInterface *ORX_MonitoringForwarderApplicationResource_getInterface(void) noexcept
{
    return &kApplicationInterface;
}

// Updates the logging settings the registry keeps for matching applications; a non-zero forwarding
// selects the forwarding lists, zero the collection lists.
int32_t ORX_MonitoringForwarderApplicationRegistry_applyLoggingLevelChange(Registry *r,
                                                                           const DDS_Monitoring_LoggingGroupSeq *groups,
                                                                           int32_t forwarding) noexcept
{
    static const char *const METHOD = "ORX_MonitoringForwarder_applyLoggingLevelChange";
    RegistryScope scope(r, METHOD);
    if (!scope.held || groups == nullptr) return 0;
    // One snapshot of the applications serves all groups. It stays valid because the scope above
    // holds the mutex until the method returns.
    ORX_MonitoringOpaqueResourceSeq all;
    if (!ORX_MonitoringOpaqueResourceSeq_initialize(&all)) return 0;
    const int32_t ok = ORX_MonitoringForwarderApplicationRegistry_getApplicationsAsSequence(r, &all);
    auto *list = const_cast<DDS_Monitoring_LoggingGroupSeq *>(groups);
    // Groups are applied in sequence order, so when two of them match one application and name the
    // same facility, the later one wins. Failures inside a group are logged there and do not
    // change the result.
    for (int32_t g = 0; ok && g < DDS_Monitoring_LoggingGroupSeq_get_length(list); ++g) {
        applyGroup(&all, *DDS_Monitoring_LoggingGroupSeq_get_reference(list, g), forwarding != 0);
    }
    if (!ORX_MonitoringOpaqueResourceSeq_finalize(&all)) {
        REGISTRY_LOG(ERROR, METHOD, FAILED_TO_FINALIZE, "%s", "Opaque resource sequence");
        return 0;
    }
    return ok;
}

// Fills the registry's shared deletion sample and takes no lock, so the caller must hold the mutex
// until it has finished with the sample. The application must not be null: its GUID is read on the
// failure path too.
int32_t ORX_MonitoringApplicationRegistry_populateSample(Registry *r, const Application *a) noexcept
{
    static const char *const METHOD = "ORX_MonitoringApplicationRegistry_populateSample";
    DDS_Monitoring_Event *e = r != nullptr ? r->deletion_sample : nullptr;
    if (e == nullptr || e->value._u.application.resource_update == nullptr) {
        REGISTRY_LOG(ERROR, METHOD, FAILED_TO_SET, ORX_MONITORING_GUID_TEXT_FORMAT,
                     ORX_MONITORING_GUID_TEXT_ARGS(a->resource.guid));
        return 0;
    }
    // The GUID goes into the Event here and into the deletion update below, so a reader finds it
    // in either place.
    memcpy(e->resource_guid, a->resource.guid, 16);
    e->info.epoch_resource = 0;
    e->info.epoch_metric = 0;
    e->info.is_snapshot = 0;
    // The discriminators of the Event and of the update are written anew each time, so they agree
    // with the union members filled here even if the shared sample was altered after its last use.
    e->value._d = (int32_t)ORX_MONITORING_RESOURCE_CLASS_ID_APPLICATION;
    DDS_Monitoring_ResourceUpdate *update = e->value._u.application.resource_update;
    update->_d = DDS_Monitoring_RESOURCE_UPDATE_DELETION_KIND;
    memcpy(update->_u.delete_resource.guid, a->resource.guid, 16);
    return 1;
}

// Makes text from a peer printable for a log line: control characters, bytes from 0x7F up and the
// backslash become \xHH, so a newline is written as \x0A and cannot start a new line. The result
// is terminated whenever size is at least 1.
void ORX_MonitoringForwarder_escapeForLog(char *out, size_t size, const char *text) noexcept
{
    if (out == nullptr || size == 0) return;
    static const char kHex[] = "0123456789ABCDEF";
    const char *in = text != nullptr ? text : "";
    size_t n = 0;
    for (; *in != '\0'; ++in) {
        const auto c = (unsigned char)*in;
        // The backslash is escaped as well, so that an escape in the output cannot be confused
        // with the same characters in the input.
        const bool plain = c >= 0x20 && c < 0x7F && c != '\\';
        const size_t need = plain ? 1 : 4;
        // Accepts a character only if three dots and the terminator still fit behind it. With size
        // 8 and "abcdef", a to d pass, e gives 4 + 1 + 3 = 8 and stops, and the result is
        // "abcd...". An escape is checked with its full 4 bytes, so it is not cut in the middle.
        if (n + need + 3 >= size) {
            /* Each step kept room for "..." and the terminator. */
            if (size >= 4) {
                memcpy(out + n, "...", 3);
                n += 3;
            }
            break;
        }
        if (plain) {
            out[n++] = (char)c;
        } else {
            out[n++] = '\\';
            out[n++] = 'x';
            // The upper four bits give the first digit and the lower four the second, so 0x1B
            // becomes 1B; c is unsigned, which keeps the index within 0 to 15.
            out[n++] = kHex[c >> 4];
            out[n++] = kHex[c & 0xF];
        }
    }
    // With a size below 4 the first character already stops the loop without dots, so n is 0 and
    // the result is an empty string.
    out[n < size ? n : size - 1] = '\0';
}
