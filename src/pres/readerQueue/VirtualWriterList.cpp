/* Virtual writer list: creation, virtual and physical writers, virtual
 * samples in virtual order, endpoint-group quorum and the availability
 * waits, remote writers of a group. See VirtualWriterList.h.
 *
 * Records and ownership:
 * - the list (heap) owns the node allocators, the pools, the copy of the
 *   required endpoint groups (element array on the heap, role names in one
 *   character buffer) and every record below;
 * - a virtual writer (virtual-writer pool) owns its physical writers, its
 *   virtual samples, its endpoint-group array (endpoint-group pool, role
 *   names pointing into the list's buffer) and its acknowledgement state;
 * - a virtual sample (virtual-sample pool) owns its physical-sample array.
 *
 * Assertions take every buffer and link every record before they change any
 * count or flag, so a failed assertion leaves the list as it was.
 */
#include "pres/readerQueue/VirtualWriterList.h"
#include "pres/readerQueue/VirtualReader.h"
#include "pres/readerQueue/VirtualWriterList_impl.h"

#include <stddef.h>
#include <string.h>

#include "clock/Clock.h"
#include "osapi/memory/Heap.h"
#include "pres/readerQueue/ReaderStatePersistence.h"
#include "vrak/fastBuffer/FastBufferPool.h"

namespace zeph::pres::detail {
namespace {

// The descriptionsMade bits record which node allocators exist. A bit is set right after its
// allocator is made, so the delete paths release exactly those, even when creation stopped
// halfway.
constexpr int32_t kDescVirtualWriter = 0x1;
constexpr int32_t kDescPhysicalWriter = 0x2;
constexpr int32_t kDescVirtualSample = 0x4;
constexpr int32_t kDescInterval = 0x8;
constexpr int32_t kDescRemoteWriter = 0x10;

// Compares the four words as unsigned numbers, hostId first, and a later word counts only when the
// earlier ones are equal: {1, 9, 9, 9} sorts before {2, 0, 0, 0}. A result of 0 means all four
// words match, which the skiplists take as the same record.
int compareGuids(const struct MIGRtpsGuid *l, const struct MIGRtpsGuid *r) noexcept
{
    const uint32_t lw[4] = {l->hostId, l->appId, l->instanceId, l->objectId};
    const uint32_t rw[4] = {r->hostId, r->appId, r->instanceId, r->objectId};
    for (int i = 0; i < 4; ++i) {
        if (lw[i] != rw[i]) return lw[i] < rw[i] ? -1 : 1;
    }
    return 0;
}

// Both arguments are whole records, but just virtualGuid is read. A lookup can therefore pass a
// stack record with no other field set, and removeRecord can pass the stored record as its own
// key. virtualGuid must not change while the record is linked.
int compareVirtualWriters(const void *node, const void *key) noexcept
{
    return compareGuids(&static_cast<const struct PRESReaderQueueVirtualWriter *>(node)->virtualGuid,
                        &static_cast<const struct PRESReaderQueueVirtualWriter *>(key)->virtualGuid);
}

int comparePhysicalWriters(const void *node, const void *key) noexcept
{
    return compareGuids(&static_cast<const struct PRESReaderQueuePhysicalWriter *>(node)->guid,
                        &static_cast<const struct PRESReaderQueuePhysicalWriter *>(key)->guid);
}

// Ascending virtual numbers make the first node the lowest sample still held.
// getNextComittableVirtualSample depends on this, as it looks at that node alone, and so do the
// group-set scans, which stop at the first sample past a set.
int compareVirtualSamples(const void *node, const void *key) noexcept
{
    return snCompare(static_cast<const struct PRESReaderQueueVirtualSample *>(node)->virtualSn,
                     static_cast<const struct PRESReaderQueueVirtualSample *>(key)->virtualSn);
}

int compareRemoteWriters(const void *node, const void *key) noexcept
{
    return compareGuids(&static_cast<const struct PRESReaderQueueRemoteWriter *>(node)->guid,
                        &static_cast<const struct PRESReaderQueueRemoteWriter *>(key)->guid);
}

/* Unlinks the record (its own key) and gives its node back. */
void removeRecord(struct VRAKSkiplist *skiplist, const void *record) noexcept
{
    // Removal and deletion of the node are two steps. The record it pointed to is untouched, so
    // the caller must still give it back to its pool. A record that is not found leaves the list
    // unchanged.
    struct VRAKSkiplistNode *node = VRAKSkiplist_removeNodeEA(skiplist, record);
    if (node != nullptr) VRAKSkiplist_deleteNode(skiplist, node);
}

// A zero time-out means no waiting at all: new writers and samples are then ready at once.
int32_t isZero(const struct ORXNtpTime &t) noexcept { return t.sec == 0 && t.frac == 0; }

// 0xFFFFFFFF seconds or more counts as infinite. With such a time-out nothing enters a time-out
// list, since no expiry will ever have to be looked for.
int32_t isFinite(const struct ORXNtpTime &t) noexcept { return t.sec < 0xFFFFFFFFLL; }

/* Skiplist level for a maximal count: 31 unlimited, 1 for one, else log2 of
 * the count capped at 0x10000. */
uint8_t levelForMaximal(int32_t maximal) noexcept
{
    // For example 1000 halves nine times before it reaches 1, so the level is 9; 65536 gives 16,
    // and so does every larger count. Zero and negative counts are the unlimited case.
    if (maximal < 1) return 31;
    if (maximal == 1) return 1;
    uint32_t capped = maximal > 0x10000 ? 0x10000u : (uint32_t)maximal;
    uint8_t level = 0;
    while (capped > 1) {
        capped >>= 1;
        ++level;
    }
    return level;
}

uint32_t initialCount(int32_t initial) noexcept { return initial < 0 ? 0u : (uint32_t)initial; }

// A negative initial count becomes 0, while maximal and increment pass unchanged, so a negative
// maximal reaches the pool as it was given.
struct VRAKFastBufferPoolGrowthProperty toGrowth(const struct PRESReaderQueueGrowth &g) noexcept
{
    struct VRAKFastBufferPoolGrowthProperty growth;
    growth.initial = g.initial < 0 ? 0 : g.initial;
    growth.maximal = g.maximal;
    growth.increment = g.increment;
    return growth;
}

// Starts from the default property and replaces just the growth, so the other pool settings keep
// their defaults. Callers test the result for null and log the failure under their own name for
// the pool.
struct VRAKFastBufferPool *newPool(int32_t size, const struct VRAKFastBufferPoolGrowthProperty &growth,
                                   const char *typeName) noexcept
{
    struct VRAKFastBufferPoolProperty property = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
    property.growth = growth;
    return VRAKFastBufferPool_newWithParams(size, 8, nullptr, nullptr, nullptr, nullptr, &property, typeName, 0);
}

/* Physical writers: the remote-writer growth, its maximal multiplied by the
 * virtual-writer maximal (unlimited when either is). */
struct VRAKFastBufferPoolGrowthProperty
physicalWriterGrowth(const struct PRESReaderQueueVirtualWriterListProperty *p) noexcept
{
    // Physical writers belong to one virtual writer each, so the pool must cover remote writers
    // times virtual writers: maximals of 100 and 50 give 5000. The initial and increment counts
    // are not multiplied.
    struct VRAKFastBufferPoolGrowthProperty growth = toGrowth(p->remoteWriterGrowth);
    if (growth.maximal > 0) {
        if (p->virtualWriterGrowth.maximal < 1) {
            growth.maximal = p->virtualWriterGrowth.maximal;
        } else {
            // The product is formed in 64 bits because it can exceed int32_t: 100000 times 100000
            // would overflow and becomes -1 instead.
            const int64_t product = (int64_t)growth.maximal * p->virtualWriterGrowth.maximal;
            growth.maximal = product > INT32_MAX ? -1 : (int32_t)product;
        }
    }
    return growth;
}

// The writer parts are made later, with the first virtual writer, but log under this name too, so
// a creation message can appear long after the list itself was made.
const char *const kNewMethod = "PRESReaderQueueVirtualWriterList_new";

// Returns 0 so that a creation step can log and fail in one return statement.
int32_t logCreation(const char *what) noexcept
{
    PRES_VWL_LOG(ORX_LOG_BIT_ERROR, kNewMethod, ORX_LOG_CREATION_FAILURE_s, what);
    return 0;
}

// Makes the node allocators and then the virtual-writer skiplist. On failure it cleans nothing up;
// ensureWriterParts calls deleteWriterParts, which reads descriptionsMade to learn how far this
// got.
int32_t createAllocators(struct PRESReaderQueueVirtualWriterList *list) noexcept
{
    const struct PRESReaderQueueVirtualWriterListProperty *p = &list->property;
    if (!VRAKSkiplist_newDefaultAllocator(&list->virtualWriterDescription,
                                          levelForMaximal(p->virtualWriterGrowth.maximal),
                                          initialCount(p->virtualWriterGrowth.initial))) {
        return logCreation("virtual writer list");
    }
    list->descriptionsMade |= kDescVirtualWriter;
    if (!VRAKSkiplist_newDefaultAllocator(&list->physicalWriterDescription,
                                          levelForMaximal(p->remoteWriterGrowth.maximal),
                                          initialCount(p->remoteWriterGrowth.initial))) {
        return logCreation("physical writer list");
    }
    list->descriptionsMade |= kDescPhysicalWriter;
    // An unlimited sample maximal gives no size to tune the skiplist for, so the initial count
    // stands in: maximal -1 with initial 32 asks for the level that suits 32.
    const int32_t expectedSamples =
        p->virtualSampleGrowth.maximal > 0 ? p->virtualSampleGrowth.maximal : p->virtualSampleGrowth.initial;
    if (!VRAKSkiplist_newDefaultAllocator(&list->virtualSampleDescription,
                                          VRAKSkiplist_getOptimumMaximumLevel(expectedSamples),
                                          initialCount(p->virtualSampleGrowth.initial))) {
        return logCreation("virtual writer list");
    }
    list->descriptionsMade |= kDescVirtualSample;
    // Intervals are used for acknowledgements alone, so without them neither the allocator nor its
    // bit is made.
    if (listHasAppAck(list)) {
        if (!VRAKSkiplist_newDefaultAllocator(&list->intervalDescription, levelForMaximal(p->intervalGrowth.maximal),
                                              initialCount(p->intervalGrowth.initial))) {
            return logCreation("sequence number interval list desc");
        }
        list->descriptionsMade |= kDescInterval;
    }
    // This comes last because the skiplist takes its nodes from virtualWriterDescription, which
    // must exist by now.
    if (!VRAKSkiplist_init(&list->virtualWriters, &list->virtualWriterDescription, compareVirtualWriters, nullptr, 0,
                           0)) {
        PRES_VWL_LOG(ORX_LOG_BIT_ERROR, kNewMethod, ORX_LOG_INIT_FAILURE_s, "virtual writer list");
        return 0;
    }
    return 1;
}

// Pools stay in the list when a later one fails; the caller gives them back through
// deleteWriterParts.
int32_t createWriterPools(struct PRESReaderQueueVirtualWriterList *list) noexcept
{
    const struct PRESReaderQueueVirtualWriterListProperty *p = &list->property;
    list->virtualWriterPool = newPool((int32_t)sizeof(struct PRESReaderQueueVirtualWriter),
                                      toGrowth(p->virtualWriterGrowth), "struct PRESReaderQueueVirtualWriter");
    if (list->virtualWriterPool == nullptr) return logCreation("virtualWriter pool");
    // Virtual samples are kept in mode 2 alone. In other modes virtualSamplePool stays null, and
    // newSample uses that null to refuse a sample.
    if (p->virtualWriterMode == 2) {
        list->virtualSamplePool = newPool((int32_t)sizeof(struct PRESReaderQueueVirtualSample),
                                          toGrowth(p->virtualSampleGrowth), "struct PRESReaderQueueVirtualSample");
        if (list->virtualSamplePool == nullptr) return logCreation("virtualWriterSample pool");
    }
    list->physicalWriterPool = newPool((int32_t)sizeof(struct PRESReaderQueuePhysicalWriter), physicalWriterGrowth(p),
                                       "struct PRESReaderQueuePhysicalWriter");
    if (list->physicalWriterPool == nullptr) return logCreation("physicalWriter pool");
    return 1;
}

// Leaves all acknowledgement pointers null when the list has no acknowledgements.
// deleteWriterParts copes with that, since it tests each pointer before it deletes anything.
int32_t createAppAckPools(struct PRESReaderQueueVirtualWriterList *list) noexcept
{
    const struct PRESReaderQueueVirtualWriterListProperty *p = &list->property;
    if (!listHasAppAck(list)) return 1;
    // A virtual writer has at most one acknowledgement state, so this pool grows by the
    // virtual-writer limits.
    list->appAckStatePool = newPool((int32_t)sizeof(struct PRESReaderQueueVirtualWriterAppAckState),
                                    toGrowth(p->virtualWriterGrowth), "struct PRESReaderQueueVirtualWriterAppAckState");
    if (list->appAckStatePool == nullptr) {
        PRES_VWL_TEXT(ORX_LOG_BIT_ERROR, kNewMethod, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                      "virtualWriterAppAckStatePool.");
        return 0;
    }
    list->pendingAppAckList = VRAKInlineList_new();
    if (list->pendingAppAckList == nullptr) {
        PRES_VWL_TEXT(ORX_LOG_BIT_ERROR, kNewMethod, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                      "_pendingAppAckVirtualWriterList.");
        return 0;
    }
    list->intervalPool = newPool((int32_t)sizeof(struct VRAKSequenceNumberInterval), toGrowth(p->intervalGrowth),
                                 "struct VRAKSequenceNumberInterval");
    if (list->intervalPool == nullptr) return logCreation("sequenceNumberInterval pool");
    // The response buffers follow the interval growth, and a size of 0 leaves responseDataPool
    // null. The size is a byte count set by the property, not that of a record type.
    if (p->responseDataSize > 0) {
        struct VRAKFastBufferPoolProperty property = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
        property.growth = toGrowth(p->intervalGrowth);
        list->responseDataPool = VRAKFastBufferPool_newWithParams(p->responseDataSize, 1, nullptr, nullptr, nullptr,
                                                                  nullptr, &property, "responseData", 0);
        if (list->responseDataPool == nullptr) return logCreation("sequenceNumberInterval pool");
    }
    return 1;
}

/* The list's own copy of the required groups: the element array and one
 * character buffer holding every role name. */
int32_t copyRequiredGroups(struct PRESReaderQueueVirtualWriterList *list,
                           const struct PRESEndpointGroupSeq *groups) noexcept
{
    // The property was copied by plain assignment, so elements still points at the caller's array.
    // It must be cleared before anything can fail, or deleting the list would free memory the list
    // does not own.
    list->property.requiredMatchedEndpointGroups.maximum = 0;
    list->property.requiredMatchedEndpointGroups.length = 0;
    list->property.requiredMatchedEndpointGroups.elements = nullptr;
    // An empty or missing group list is a success: length stays 0, no group pool is made, and
    // virtual writers then start with their groups matched.
    if (groups->length <= 0 || groups->elements == nullptr) return 1;
    const int32_t count = groups->length;
    const struct VRAKFastBufferPoolGrowthProperty growth = {1, -1, 1};
    // One buffer of this pool holds the whole group array of one virtual writer, so its size is
    // the element size times the group count.
    list->endpointGroupPool =
        newPool((int32_t)sizeof(struct PRESEndpointGroup) * count, growth, "struct PRESEndpointGroup");
    if (list->endpointGroupPool == nullptr) return logCreation("endpointGroupBuffer pool");
    struct PRESEndpointGroup *elements = nullptr;
    if (!ORXOsapiHeap_allocateArray(&elements, (size_t)count, struct PRESEndpointGroup)) {
        PRES_VWL_LOG(ORX_LOG_BIT_ERROR, kNewMethod, ORX_LOG_GET_FAILURE_s, "endpointGroup buffer");
        return 0;
    }
    // Stored before the role names are allocated, so that a failure there still lets the list's
    // delete free the array. The length stays 0 until every element is filled.
    list->property.requiredMatchedEndpointGroups.elements = elements;
    size_t total = 0;
    for (int32_t i = 0; i < count; ++i) {
        // Each name counts its terminator and a null name counts as an empty one: "ab" and null
        // need 3 + 1 = 4 bytes. The copy loop below must use the same rule, or it would run past
        // the buffer.
        total += groups->elements[i].roleName != nullptr ? strlen(groups->elements[i].roleName) + 1 : 1;
    }
    if (!ORXOsapiHeap_allocateString(&list->roleNames, total)) return logCreation("endpointGroup string array");
    char *cursor = list->roleNames;
    for (int32_t i = 0; i < count; ++i) {
        const char *name = groups->elements[i].roleName != nullptr ? groups->elements[i].roleName : "";
        const size_t length = strlen(name) + 1;
        memcpy(cursor, name, length);
        // The element points into the shared buffer, so no name is freed on its own. Virtual
        // writers copy these pointers too, which is why roleNames must outlive all of them.
        elements[i].roleName = cursor;
        elements[i].quorumCount = groups->elements[i].quorumCount;
        cursor += length;
    }
    list->property.requiredMatchedEndpointGroups.maximum = count;
    list->property.requiredMatchedEndpointGroups.length = count;
    return 1;
}

// Every virtual sample has one array with room for all its physical samples, so this pool grows in
// step with the sample pool. createGroupParts has already raised physicalSamplesPerVirtualSample
// to at least 1, which keeps the buffer size above zero.
int32_t createSampleArrayPool(struct PRESReaderQueueVirtualWriterList *list) noexcept
{
    const struct PRESReaderQueueVirtualWriterListProperty *p = &list->property;
    if (p->virtualWriterMode != 2) return 1;
    list->physicalSampleArrayPool =
        newPool((int32_t)sizeof(struct PRESReaderQueuePhysicalSample) * p->physicalSamplesPerVirtualSample,
                toGrowth(p->virtualSampleGrowth), "struct PRESReaderQueuePhysicalSample");
    if (list->physicalSampleArrayPool == nullptr) return logCreation("physicalSampleArray pool");
    return 1;
}

// Takes the addresses of the pool fields, so that it can set each to null after deleting it. A
// second call, or one after a partial creation, then finds nothing left to delete.
void deletePools(struct VRAKFastBufferPool **const *pools, size_t count) noexcept
{
    for (size_t i = 0; i < count; ++i) {
        if (*pools[i] != nullptr) VRAKFastBufferPool_delete(*pools[i]);
        *pools[i] = nullptr;
    }
}

/* The writer parts: what only a virtual writer uses (its lists' node
 * allocators, the writer, sample and acknowledgement pools). */
void deleteWriterParts(struct PRESReaderQueueVirtualWriterList *list) noexcept
{
    // The skiplist goes before its node allocator below. A magic of 0 means it was never
    // initialized, as the list starts zeroed.
    if (list->virtualWriters.magic != 0) VRAKSkiplist_finalize(&list->virtualWriters);
    // endpointGroupPool is left out on purpose: it is made with the list, not with the writer
    // parts, and must survive a failed ensureWriterParts so that a later attempt can use it.
    struct VRAKFastBufferPool **const pools[] = {
        &list->virtualWriterPool, &list->appAckStatePool,  &list->physicalWriterPool,     &list->virtualSamplePool,
        &list->intervalPool,      &list->responseDataPool, &list->physicalSampleArrayPool};
    deletePools(pools, sizeof(pools) / sizeof(pools[0]));
    if (list->pendingAppAckList != nullptr) VRAKInlineList_delete(list->pendingAppAckList);
    list->pendingAppAckList = nullptr;
    struct VRAKSkiplistDescription *descriptions[] = {&list->virtualWriterDescription, &list->physicalWriterDescription,
                                                      &list->virtualSampleDescription, &list->intervalDescription};
    const int32_t bits[] = {kDescVirtualWriter, kDescPhysicalWriter, kDescVirtualSample, kDescInterval};
    for (int i = 0; i < 4; ++i) {
        // Deletes just the allocators that were made and clears their bits. The remote-writer bit
        // is kept, because that allocator lives as long as the list.
        if (list->descriptionsMade & bits[i]) VRAKSkiplist_deleteDefaultAllocator(descriptions[i]);
        list->descriptionsMade &= ~bits[i];
    }
    list->writerPartsMade = 0;
}

/* Makes the writer parts with the list's first virtual writer: a reader
 * that never meets a writer keeps none of them. 0 with none kept. */
int32_t ensureWriterParts(struct PRESReaderQueueVirtualWriterList *list) noexcept
{
    if (list->writerPartsMade) return 1;
    // The order matters: the skiplists need their allocators first, and the steps stop at the
    // first failure. writerPartsMade then stays 0, so the next virtual writer tries everything
    // again.
    if (!createAllocators(list) || !createWriterPools(list) || !createAppAckPools(list) ||
        !createSampleArrayPool(list)) {
        deleteWriterParts(list);
        return 0;
    }
    list->writerPartsMade = 1;
    return 1;
}

int32_t createGroupParts(struct PRESReaderQueueVirtualWriterList *list) noexcept
{
    const struct PRESReaderQueueVirtualWriterListProperty *p = &list->property;
    // A limit below 1 is raised to 1 and written back into the list's property, because
    // assertVirtualSample and createSampleArrayPool read it from there later.
    const int32_t samplesPerVirtual = p->physicalSamplesPerVirtualSample < 1 ? 1 : p->physicalSamplesPerVirtualSample;
    list->property.physicalSamplesPerVirtualSample = samplesPerVirtual;
    list->virtualReaderPool = newPool((int32_t)sizeof(struct PRESReaderQueueVirtualReader),
                                      toGrowth(p->virtualReaderGrowth), "struct PRESReaderQueueVirtualReader");
    if (list->virtualReaderPool == nullptr) return logCreation("virtualReader pool");
    // Remote writers are tracked from access scope 2 upwards. Below that remoteWriterPool stays
    // null, and the remote-writer functions take this as the sign that none are kept.
    if (p->accessScope >= 2) {
        list->remoteWriterPool = newPool((int32_t)sizeof(struct PRESReaderQueueRemoteWriter),
                                         toGrowth(p->remoteWriterListGrowth), "struct PRESReaderQueueRemoteWriter");
        if (list->remoteWriterPool == nullptr) return logCreation("remoteWriter pool");
        if (!VRAKSkiplist_newDefaultAllocator(&list->remoteWriterDescription,
                                              levelForMaximal(p->remoteWriterListGrowth.maximal),
                                              initialCount(p->remoteWriterListGrowth.initial))) {
            return logCreation("remote writer list");
        }
        list->descriptionsMade |= kDescRemoteWriter;
        if (!VRAKSkiplist_init(&list->remoteWriters, &list->remoteWriterDescription, compareRemoteWriters, nullptr, 0,
                               0)) {
            PRES_VWL_LOG(ORX_LOG_BIT_ERROR, kNewMethod, ORX_LOG_INIT_FAILURE_s, "remote writer list");
            return 0;
        }
    }
    return 1;
}

/* ---- Waiting ---------------------------------------------------------------------- */

void unlinkFrom(struct VRAKInlineList *list, struct VRAKInlineListNode *node) noexcept
{
    // The check makes the call harmless for a node that is in no list or in a different one.
    // Callers can thus unlink from each list in turn without knowing where the node is.
    if (VRAKInlineListNode_getList(node) == list) {
        VRAKInlineList_removeNodeEA(list, node);
    }
}

// quorumCount holds how many writers a group still lacks, so 0 or less means matched. With a
// quorum of 2, a third writer brings it to -1, and losing one writer then leaves it at 0, still
// matched.
int32_t allQuorumsMet(const struct PRESReaderQueueVirtualWriter *vw) noexcept
{
    for (int32_t i = 0; i < vw->requiredGroups.length; ++i) {
        if (vw->requiredGroups.elements[i].quorumCount >= 1) return 0;
    }
    return 1;
}

/* The time an entry enters a time-out list, on the list's clock. */
struct ORXNtpTime entryTime(const struct PRESReaderQueueVirtualWriterList *list) noexcept
{
    // Without a clock, or when the clock fails, the entry time is 0. Waiting goes on rather than
    // failing the assertion that started it.
    struct ORXNtpTime now = {0, 0};
    struct ORXClock *clock = list->property.clock;
    if (clock != nullptr && !ORXClock_getTime(clock, &now)) now = {0, 0};
    return now;
}

/* A writer waits for its groups: into the endpoint-availability list and the
 * listener asked for the time-out when the time-out is finite and a listener
 * is present. */
void startWaitingForGroups(struct PRESReaderQueueVirtualWriter *vw, const char *method) noexcept
{
    struct PRESReaderQueueVirtualWriterList *list = vw->list;
    // Both flags are cleared first. With an infinite time-out or no listener the writer stays like
    // this, in no list, until its groups match or the wait is stopped from outside.
    vw->endpointsReady = 0;
    vw->initialDataReady = 0;
    if (!isFinite(list->property.endpointAvailabilityTimeout) || !list->listenerGiven) return;
    // The node is taken out first, so that a writer already waiting moves to the back and is not
    // linked twice.
    unlinkFrom(&list->endpointAvailabilityList, &vw->node);
    VRAKInlineList_addNodeToBackEA(&list->endpointAvailabilityList, &vw->node);
    vw->availabilityEntryTime = entryTime(list);
    // The listener has to arrange the time-out. If it is absent or refuses, the writer is declared
    // ready, since otherwise it could wait for an expiry that nobody will signal.
    if (list->listener.onLostRequiredMatchedEndpointGroups == nullptr ||
        !list->listener.onLostRequiredMatchedEndpointGroups(&list->listener, list->listenerParam, vw)) {
        vw->endpointsReady = 1;
        vw->initialDataReady = 1;
        PRES_VWL_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_ADD_FAILURE_s,
                     "virtual writer endpoint availability timeout event");
    }
}

/* The groups are matched: wait for the first data when a finite data time-out
 * and a listener say so. */
void groupsMatched(struct PRESReaderQueueVirtualWriter *vw, const char *method) noexcept
{
    struct PRESReaderQueueVirtualWriterList *list = vw->list;
    vw->endpointsReady = 1;
    vw->initialDataReady = 0;
    // The writer has a single node for both availability lists, so it must leave the endpoint list
    // before it can join the initial-data list below.
    unlinkFrom(&list->endpointAvailabilityList, &vw->node);
    const struct ORXNtpTime &timeout = list->property.dataAvailabilityTimeout;
    // An infinite data time-out also means ready at once here, unlike the endpoint wait, where
    // infinite means waiting on.
    if (isZero(timeout) || !isFinite(timeout) || !list->listenerGiven) {
        vw->initialDataReady = 1;
        return;
    }
    VRAKInlineList_addNodeToBackEA(&list->initialDataAvailabilityList, &vw->node);
    vw->availabilityEntryTime = entryTime(list);
    // As with the endpoint wait, a listener that is absent or refuses ends the wait, so the
    // writer's samples are not held back for a time-out that will not come.
    if (list->listener.onDiscoveredRequiredMatchedEndpointGroups == nullptr ||
        !list->listener.onDiscoveredRequiredMatchedEndpointGroups(&list->listener, list->listenerParam, vw)) {
        PRES_VWL_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_ADD_FAILURE_s,
                     "virtual writer data availability timeout event");
        vw->initialDataReady = 1;
    }
}

int32_t groupQuorumApplies(const struct PRESReaderQueueVirtualWriter *vw, const char *roleName) noexcept
{
    return roleName != nullptr && vw->requiredGroups.length > 0 &&
           !isZero(vw->list->property.endpointAvailabilityTimeout);
}

// delta is -1 when a physical writer arrives and +1 when one leaves. There is no early exit, so a
// role name listed twice has both counts adjusted; a name that matches no group changes nothing.
void adjustQuorum(struct PRESReaderQueueVirtualWriter *vw, const char *roleName, int32_t delta) noexcept
{
    for (int32_t i = 0; i < vw->requiredGroups.length; ++i) {
        if (strcmp(vw->requiredGroups.elements[i].roleName, roleName) == 0) {
            vw->requiredGroups.elements[i].quorumCount += delta;
        }
    }
}

/* ---- Virtual writers ------------------------------------------------------------------- */

const char *const kAssertVwMethod = "PRESReaderQueueVirtualWriterList_assertVirtualWriter";

// Copes with a half-built writer: the zeroed record has null pointers and magic 0 for whatever was
// never made. The caller must already have emptied the two skiplists, because their records are
// not returned here.
void releaseVirtualWriterParts(struct PRESReaderQueueVirtualWriterList *list,
                               struct PRESReaderQueueVirtualWriter *vw) noexcept
{
    if (vw->appAckState != nullptr) {
        PRESReaderQueueVirtualWriterAppAckState_delete(list, vw->appAckState);
        vw->appAckState = nullptr;
    }
    // Tests the pointer and not the length, since stopWaitingForRequiredMatchedEndpointGroups sets
    // the length to 0 while the writer still owns the buffer.
    if (vw->requiredGroups.elements != nullptr) {
        VRAKFastBufferPool_returnBuffer(list->endpointGroupPool, vw->requiredGroups.elements);
        vw->requiredGroups.elements = nullptr;
    }
    if (vw->virtualSamples.magic != 0) VRAKSkiplist_finalize(&vw->virtualSamples);
    if (vw->physicalWriters.magic != 0) VRAKSkiplist_finalize(&vw->physicalWriters);
}

void initializeVirtualWriterFields(struct PRESReaderQueueVirtualWriterList *list,
                                   struct PRESReaderQueueVirtualWriter *vw, const struct MIGRtpsGuid *guid) noexcept
{
    // Pool buffers are reused, so the record is zeroed first. The zeros matter: magic 0, null
    // pointers and zero sequence numbers are what the release and commit code take for "not yet
    // set".
    memset(vw, 0, sizeof(*vw));
    vw->list = list;
    vw->virtualGuid = *guid;
    vw->keyHashLength = 16;
}

/* The parts of a new virtual writer that take memory; 0 with all of them
 * given back. */
int32_t buildVirtualWriter(struct PRESReaderQueueVirtualWriterList *list, struct PRESReaderQueueVirtualWriter *vw,
                           int32_t *failReason) noexcept
{
    // A failure here or below just returns 0. What was built stays in the record, and
    // assertVirtualWriter gives it back through releaseVirtualWriterParts.
    if (!VRAKSkiplist_init(&vw->virtualSamples, &list->virtualSampleDescription, compareVirtualSamples, nullptr, 0,
                           0)) {
        PRES_VWL_LOG(ORX_LOG_BIT_ERROR, kAssertVwMethod, ORX_LOG_INIT_FAILURE_s, "virtual writer sample list");
        return 0;
    }
    if (!VRAKSkiplist_init(&vw->physicalWriters, &list->physicalWriterDescription, comparePhysicalWriters, nullptr, 0,
                           0)) {
        PRES_VWL_LOG(ORX_LOG_BIT_ERROR, kAssertVwMethod, ORX_LOG_INIT_FAILURE_s, "physical writer list");
        return 0;
    }
    if (listHasAppAck(list)) {
        vw->appAckState = PRESReaderQueueVirtualWriterAppAckState_new(list, vw);
        if (vw->appAckState == nullptr) return 0;
    }
    const struct PRESEndpointGroupSeq *groups = &list->property.requiredMatchedEndpointGroups;
    if (groups->length > 0) {
        vw->requiredGroups.elements =
            static_cast<struct PRESEndpointGroup *>(VRAKFastBufferPool_getBuffer(list->endpointGroupPool));
        if (vw->requiredGroups.elements == nullptr) {
            *failReason = PRES_READER_QUEUE_FAIL_REASON_EXHAUSTED;
            PRES_VWL_LOG(ORX_LOG_BIT_ERROR, kAssertVwMethod, ORX_LOG_GET_FAILURE_s, "endpointGroup buffer");
            return 0;
        }
        // Every virtual writer needs its own counts because its writers come and go independently.
        // The role name pointers are copied as they are and still lead into the list's buffer.
        memcpy(vw->requiredGroups.elements, groups->elements,
               sizeof(struct PRESEndpointGroup) * (size_t)groups->length);
        vw->requiredGroups.maximum = groups->length;
        vw->requiredGroups.length = groups->length;
    }
    return 1;
}

/* The waiting rule of a new virtual writer. */
void startNewVirtualWriter(struct PRESReaderQueueVirtualWriter *vw) noexcept
{
    const struct PRESReaderQueueVirtualWriterList *list = vw->list;
    // With no required groups the writer counts as matched from the start, whatever the time-out
    // is.
    if (vw->requiredGroups.length == 0) vw->allGroupsMatched = 1;
    if (isZero(list->property.endpointAvailabilityTimeout) || vw->requiredGroups.length == 0) {
        vw->endpointsReady = 1;
        vw->initialDataReady = 1;
        return;
    }
    // Reached with groups required and a non-zero time-out. The writer has no physical writers
    // yet, so it starts out waiting.
    startWaitingForGroups(vw, kAssertVwMethod);
}

/* ---- Physical writers -------------------------------------------------------------------- */

const char *const kAssertPwMethod = "PRESReaderQueueVirtualWriter_assertPhysicalWriter";

// Takes and fills a physical-writer record but does not link it or touch any quorum, so the caller
// can still return it to the pool and leave no trace. An empty pool sets the exhausted reason.
struct PRESReaderQueuePhysicalWriter *
takePhysicalWriter(struct PRESReaderQueueVirtualWriter *vw, int32_t *failReason,
                   const struct PRESReaderQueueVirtualSampleParams *params) noexcept
{
    auto *pw =
        static_cast<struct PRESReaderQueuePhysicalWriter *>(VRAKFastBufferPool_getBuffer(vw->list->physicalWriterPool));
    if (pw == nullptr) {
        *failReason = PRES_READER_QUEUE_FAIL_REASON_EXHAUSTED;
        PRES_VWL_LOG(ORX_LOG_BIT_WARNING, kAssertPwMethod, ORX_LOG_GET_FAILURE_s, "physical writer");
        return nullptr;
    }
    memset(pw, 0, sizeof(*pw));
    pw->awaitingNode.userData = pw;
    pw->guid = params->physicalGuid;
    // This pointer, remoteWriterQueue and roleName are kept, not copied. What they point to must
    // outlive the record: updateVirtualWriterInfo reads through firstRelevantSn, and the role name
    // is compared again when the writer is removed.
    pw->firstRelevantSn = params->firstRelevantSn;
    pw->remoteWriterQueue = params->remoteWriterQueue;
    pw->virtualWriter = vw;
    pw->roleName = params->roleName;
    // While infoComplete is 0 the writer holds back group coherent sets, and also those samples
    // past a gap that need every writer's information. It starts at 1 when either condition here
    // says there is nothing to wait for.
    pw->infoComplete = params->remoteReliabilityKind < 2 || vw->list->property.reliabilityKind == 1;
    pw->remoteWriterKind = params->remoteWriterKind;
    pw->keyed = params->keyed;
    pw->appAckRecord.virtualGuid = vw->virtualGuid;
    return pw;
}

int32_t linkPhysicalWriter(struct PRESReaderQueueVirtualWriter *vw, struct PRESReaderQueuePhysicalWriter *pw) noexcept
{
    // existed is not examined, because both callers have just searched for this guid and found
    // nothing.
    int32_t existed = 0;
    if (VRAKSkiplist_assertNodeEA(&vw->physicalWriters, &existed, pw, 0, 0) == nullptr) {
        PRES_VWL_LOG(ORX_LOG_BIT_WARNING, kAssertPwMethod, ORX_LOG_ADD_FAILURE_s, "physical writer");
        return 0;
    }
    return 1;
}

/* What a newly linked physical writer changes: the group quorum and its
 * place in the acknowledgement message. */
void applyNewPhysicalWriter(struct PRESReaderQueueVirtualWriter *vw, struct PRESReaderQueuePhysicalWriter *pw,
                            struct PRESReaderQueueAppAckMessage *message) noexcept
{
    // Lowers the missing count for the writer's role. With groups A:1 and B:1, a writer of role A
    // leaves B at 1, so nothing is matched; a later writer of role B brings both to 0.
    if (groupQuorumApplies(vw, pw->roleName)) {
        adjustQuorum(vw, pw->roleName, -1);
        vw->allGroupsMatched = allQuorumsMet(vw);
        // The step to the data wait is taken just when the writer was still waiting, so extra
        // writers in a matched group do not restart it.
        if (!vw->endpointsReady && vw->allGroupsMatched) {
            groupsMatched(vw, kAssertPwMethod);
        }
    }
    // The acknowledgement record is attached when the virtual writer has an initialized
    // acknowledgement state and the caller supplied a message; otherwise the physical writer stays
    // out of the message.
    if (vw->appAckState != nullptr && vw->appAckState->initialized && message != nullptr) {
        pw->inAppAckMessage = 1;
        attachAppAckRecord(vw, pw, message);
    }
}

void releasePhysicalWriter(struct PRESReaderQueueVirtualWriter *vw, struct PRESReaderQueuePhysicalWriter *pw) noexcept
{
    // The record must leave the awaiting list and the acknowledgement message before its buffer
    // goes back, or they would point at reused memory. The caller has already removed it from the
    // skiplist.
    unlinkAwaiting(vw, pw);
    detachAppAckRecord(pw);
    VRAKFastBufferPool_returnBuffer(vw->list->physicalWriterPool, pw);
}

struct PRESReaderQueuePhysicalWriter *findPhysical(struct PRESReaderQueueVirtualWriter *vw,
                                                   const struct MIGRtpsGuid *guid) noexcept
{
    // Only the guid is filled in, as comparePhysicalWriters reads nothing else.
    struct PRESReaderQueuePhysicalWriter key;
    key.guid = *guid;
    struct VRAKSkiplistNode *node = VRAKSkiplist_findNodeEA(&vw->physicalWriters, &key);
    return node != nullptr ? static_cast<struct PRESReaderQueuePhysicalWriter *>(node->userData) : nullptr;
}

/* ---- Virtual samples ----------------------------------------------------------------------- */

const char *const kAssertVsMethod = "PRESReaderQueueVirtualWriter_assertVirtualSample";

struct PRESReaderQueueVirtualSample *findSample(struct PRESReaderQueueVirtualWriter *vw,
                                                const struct VRAKSequenceNumber &sn) noexcept
{
    struct PRESReaderQueueVirtualSample key;
    key.virtualSn = sn;
    struct VRAKSkiplistNode *node = VRAKSkiplist_findNodeEA(&vw->virtualSamples, &key);
    return node != nullptr ? static_cast<struct PRESReaderQueueVirtualSample *>(node->userData) : nullptr;
}

void returnSample(struct PRESReaderQueueVirtualWriterList *list, struct PRESReaderQueueVirtualSample *vs) noexcept
{
    // A sample may still be waiting for its data time-out, so its node leaves that list before the
    // buffers are returned. The array goes before the sample that points to it.
    unlinkFrom(&list->dataAvailabilityList, &vs->node);
    VRAKFastBufferPool_returnBuffer(list->physicalSampleArrayPool, vs->physicalSamples);
    VRAKFastBufferPool_returnBuffer(list->virtualSamplePool, vs);
}

/* A new virtual sample, linked, ready 0; null with nothing kept. */
struct PRESReaderQueueVirtualSample *newSample(struct PRESReaderQueueVirtualWriter *vw, int32_t *failReason,
                                               const struct PRESReaderQueueVirtualSampleParams *params) noexcept
{
    struct PRESReaderQueueVirtualWriterList *list = vw->list;
    // The pool is null unless the list keeps virtual samples, so asking for one in another mode
    // fails with the caller's general error reason.
    if (list->virtualSamplePool == nullptr) {
        PRES_VWL_TEXT(ORX_LOG_BIT_ERROR, kAssertVsMethod, ORX_LOG_PRECONDITION_TEMPLATE, "virtual samples not kept");
        return nullptr;
    }
    auto *vs =
        static_cast<struct PRESReaderQueueVirtualSample *>(VRAKFastBufferPool_getBuffer(list->virtualSamplePool));
    // The array is asked for just when the sample was obtained, so a null array covers both
    // shortages. The test below then gives back a sample that was left alone.
    auto *array = vs != nullptr ? static_cast<struct PRESReaderQueuePhysicalSample *>(
                                      VRAKFastBufferPool_getBuffer(list->physicalSampleArrayPool))
                                : nullptr;
    if (array == nullptr) {
        if (vs != nullptr) VRAKFastBufferPool_returnBuffer(list->virtualSamplePool, vs);
        *failReason = PRES_READER_QUEUE_FAIL_REASON_EXHAUSTED;
        PRES_VWL_LOG(ORX_LOG_BIT_WARNING, kAssertVsMethod, ORX_LOG_GET_FAILURE_s, "virtual sample");
        return nullptr;
    }
    memset(vs, 0, sizeof(*vs));
    vs->virtualSn = params->virtualSn;
    // A sample outside any coherent set gets this fixed marker, and getNextComittableVirtualSample
    // then does not treat it as part of a group set.
    vs->groupCoherentSetSn =
        params->coherentSet != nullptr ? params->coherentSet->groupCoherentSetSn : VRAKSequenceNumber{-1, 0xFFFFFFFFu};
    vs->physicalSamples = array;
    vs->virtualWriter = vw;
    vs->keyed = params->keyed;
    vs->ready = PRES_VIRTUAL_SAMPLE_WAITING;
    int32_t existed = 0;
    if (VRAKSkiplist_assertNodeEA(&vw->virtualSamples, &existed, vs, 0, 0) == nullptr) {
        PRES_VWL_LOG(ORX_LOG_BIT_ERROR, kAssertVsMethod, ORX_LOG_ADD_FAILURE_s, "virtual sample");
        VRAKFastBufferPool_returnBuffer(list->physicalSampleArrayPool, array);
        VRAKFastBufferPool_returnBuffer(list->virtualSamplePool, vs);
        return nullptr;
    }
    return vs;
}

/* The writer's virtual and physical numbers after one more sample. */
void recordSample(struct PRESReaderQueuePhysicalWriter *pw, const struct PRESReaderQueueVirtualSampleParams *params,
                  int32_t *snStep) noexcept
{
    // The three numbers only ever move up, so a late sample with a lower virtual number leaves
    // them alone.
    const struct VRAKSequenceNumber &vsn = params->virtualSn;
    if (snCompare(pw->receivedVirtualSn, vsn) < 0) pw->receivedVirtualSn = vsn;
    if (snCompare(pw->announcedVirtualSn, vsn) < 0) pw->announcedVirtualSn = vsn;
    if (snCompare(pw->availableVirtualSn, vsn) < 0) pw->availableVirtualSn = vsn;
    // When nothing announced is outstanding, everything up to availableVirtualSn counts as
    // received. With received 5, announced 5 and available 9, sample 6 first raises two of them to
    // 6, then both jump to 9, so this writer no longer holds back a gap below 9.
    if (snCompare(pw->receivedVirtualSn, pw->announcedVirtualSn) >= 0 &&
        snCompare(pw->availableVirtualSn, pw->receivedVirtualSn) > 0) {
        pw->receivedVirtualSn = pw->availableVirtualSn;
        pw->announcedVirtualSn = pw->availableVirtualSn;
    }
    // The step is the distance in physical numbers from this writer's previous sample: 22 after 20
    // gives 2. For 10 after 12 the unsigned difference wraps and its upper half is not zero, so
    // the step becomes 0xFFFFFF and looks like a large gap. The first sample is measured from 0.
    const uint64_t diff =
        VRAKSequenceNumber_toBits(&params->physicalSn) - VRAKSequenceNumber_toBits(&pw->lastPhysicalSn);
    *snStep = (diff >> 32) == 0 ? (int32_t)(uint32_t)diff : 0xFFFFFF;
    pw->lastPhysicalSn = params->physicalSn;
}

void appendPhysicalSample(struct PRESReaderQueueVirtualSample *vs, struct PRESReaderQueuePhysicalWriter *pw,
                          const struct PRESReaderQueueVirtualSampleParams *params, int32_t snStep) noexcept
{
    // There is no bounds check here: assertVirtualSample has already compared the count with
    // physicalSamplesPerVirtualSample. The array is not cleared when taken, so entries at or past
    // physicalSampleCount must not be read.
    struct PRESReaderQueuePhysicalSample *ps = &vs->physicalSamples[vs->physicalSampleCount++];
    ps->physicalWriter = pw;
    ps->coherentSet = params->coherentSet;
    ps->snStep = snStep;
    ps->endOfGroupCoherentSet = params->endOfGroupCoherentSet;
    ps->entry = params->entry;
}

int32_t someWriterReceivedUpTo(struct PRESReaderQueueVirtualWriter *vw, const struct VRAKSequenceNumber &sn) noexcept
{
    for (struct VRAKSkiplistNode *n = vw->physicalWriters.head->forward[0]; n != nullptr; n = n->forward[0]) {
        const auto *pw = static_cast<const struct PRESReaderQueuePhysicalWriter *>(n->userData);
        // Looks for equality, not for "at least": a writer that is already past sn does not prove
        // that it delivered sn itself.
        if (snCompare(pw->receivedVirtualSn, sn) == 0) return 1;
    }
    return 0;
}

/* Ready at once, or waiting behind a gap (with a time-out when finite). */
void decideReadiness(struct PRESReaderQueueVirtualWriter *vw, struct PRESReaderQueueVirtualSample *vs) noexcept
{
    struct PRESReaderQueueVirtualWriterList *list = vw->list;
    const struct ORXNtpTime &timeout = list->property.dataAvailabilityTimeout;
    // Example with last committed 4: sample 5 is ready at once. Sample 7 is ready when some
    // writer's received number is exactly 6; this must be another writer, since recordSample has
    // already raised the sender's number to 7 or more.
    const struct VRAKSequenceNumber previous = snAdd(vs->virtualSn, -1);
    if (isZero(timeout) || snCompare(vs->virtualSn, snAdd(vw->lastCommittedVirtualSn, 1)) <= 0 ||
        someWriterReceivedUpTo(vw, previous)) {
        vs->ready = PRES_VIRTUAL_SAMPLE_READY;
        return;
    }
    // With an infinite time-out the sample stays waiting without entering the list, and can go out
    // once the writers' numbers show that the gap will not be filled.
    if (!isFinite(timeout)) return;
    VRAKInlineList_addNodeToBackEA(&list->dataAvailabilityList, &vs->node);
    vs->dataAvailabilityEntryTime = entryTime(list);
    // Without a listener the sample still stands in the time-out list with its entry time, so
    // whoever reads that list can expire it.
    if (!list->listenerGiven) return;
    // If the listener is absent or refuses, the sample is made ready, because no time-out event
    // would release it later.
    if (list->listener.onNewVirtualSample == nullptr ||
        !list->listener.onNewVirtualSample(&list->listener, list->listenerParam, vw, vs)) {
        vs->ready = PRES_VIRTUAL_SAMPLE_READY;
        PRES_VWL_LOG(ORX_LOG_BIT_ERROR, kAssertVsMethod, ORX_LOG_ADD_FAILURE_s,
                     "virtual sample data availability timeout event");
    }
}

/* ---- Committing ------------------------------------------------------------------------------- */

int32_t committableAcrossGap(struct PRESReaderQueueVirtualWriter *vw,
                             const struct PRESReaderQueueVirtualSample *vs) noexcept
{
    /* A sample whose data wait ran out gives its gap up, whatever the
     * physical writers still announce. */
    if (vs->dataAvailabilityExpired) return vw->endpointsReady && vw->initialDataReady;
    // Suppose sample 7 follows last committed 4. A writer with received 6 or more is counted, as
    // it has nothing left for the gap. One with received 5 and announced 8 may still send sample
    // 6, so the answer is no at once. One with received 5 and announced 5 is not counted but does
    // not block either.
    const struct VRAKSequenceNumber previous = snAdd(vs->virtualSn, -1);
    int32_t writers = 0;
    int32_t counted = 0;
    int32_t allComplete = 1;
    for (struct VRAKSkiplistNode *n = vw->physicalWriters.head->forward[0]; n != nullptr; n = n->forward[0]) {
        const auto *pw = static_cast<const struct PRESReaderQueuePhysicalWriter *>(n->userData);
        ++writers;
        if (!pw->infoComplete) allComplete = 0;
        if (snCompare(pw->receivedVirtualSn, previous) >= 0) {
            ++counted;
        } else if (snCompare(pw->announcedVirtualSn, pw->receivedVirtualSn) > 0) {
            return 0; /* that writer may still deliver the missing sample */
        }
    }
    // Checked after the loop, so an outstanding announcement and an unmatched group both hold the
    // sample back.
    if (!vw->endpointsReady) return 0;
    // Either all writers are past the gap with complete information, or the sample is no longer
    // waiting and the initial data wait is over. With no physical writers at all, 0 equals 0 and
    // the first case holds.
    return (counted == writers && allComplete) || (vs->ready != PRES_VIRTUAL_SAMPLE_WAITING && vw->initialDataReady);
}

// A virtual writer without physical writers counts as complete.
int32_t allInfoComplete(struct PRESReaderQueueVirtualWriter *vw) noexcept
{
    for (struct VRAKSkiplistNode *n = vw->physicalWriters.head->forward[0]; n != nullptr; n = n->forward[0]) {
        if (!static_cast<const struct PRESReaderQueuePhysicalWriter *>(n->userData)->infoComplete) return 0;
    }
    return 1;
}

/* ---- Group coherent sets --------------------------------------------------------------------- */

/* The physical sample of pw in vs, or null. */
struct PRESReaderQueuePhysicalSample *sampleOfWriter(struct PRESReaderQueueVirtualSample *vs,
                                                     const struct PRESReaderQueuePhysicalWriter *pw) noexcept
{
    for (int32_t i = 0; i < vs->physicalSampleCount; ++i) {
        if (vs->physicalSamples[i].physicalWriter == pw) return &vs->physicalSamples[i];
    }
    return nullptr;
}

/* 1 when vs lies past the group set g (a later set, or no set and a later
 * virtual number). */
int32_t endsGroupSet(const struct PRESReaderQueueVirtualSample *vs, const struct VRAKSequenceNumber &g) noexcept
{
    // Without a set of its own, a sample is placed by its virtual number: with g = 10, sample 12
    // lies past the set and sample 9 does not.
    if (snIsUnknown(vs->groupCoherentSetSn)) return snCompare(vs->virtualSn, g) > 0;
    return snCompare(vs->groupCoherentSetSn, g) > 0;
}

/* Whether writer pw's part of group set g is complete: -1 when its samples
 * do not yet reach past the set (nothing can be decided), else 1 or 0. */
int32_t writerPartComplete(struct PRESReaderQueueVirtualWriter *vw, const struct PRESReaderQueuePhysicalWriter *pw,
                           const struct VRAKSequenceNumber &g) noexcept
{
    int32_t complete = 1;
    int32_t inSet = 0;
    for (struct VRAKSkiplistNode *n = vw->virtualSamples.head->forward[0]; n != nullptr; n = n->forward[0]) {
        auto *vs = static_cast<struct PRESReaderQueueVirtualSample *>(n->userData);
        struct PRESReaderQueuePhysicalSample *ps = sampleOfWriter(vs, pw);
        // Samples that this writer did not send say nothing about its part and are passed over.
        if (ps == nullptr) continue;
        if (!snIsUnknown(vs->groupCoherentSetSn) && snCompare(vs->groupCoherentSetSn, g) == 0) {
            inSet = 1;
            // State 1 is what checkCoherentSetCommittable writes for an incomplete set, so one
            // such sample spoils the writer's part. The scan goes on, because the end of the set
            // must still be seen.
            if (ps->coherentSet != nullptr && ps->coherentSet->coherentSetState == 1) complete = 0;
            continue;
        }
        if (!endsGroupSet(vs, g)) continue; /* an earlier set */
        // The writer has reached past the set and had samples in it, so what was collected above
        // is its answer.
        if (inSet) return complete;
        /* The writer had nothing in the set: the sample after it tells
         * whether it skipped samples of the set. */
        const struct PRESReaderQueueEndOfGroupCoherentSet *end = ps->endOfGroupCoherentSet;
        // Without end-of-set information the physical step decides: a step of 2 passes, a step of
        // 3 means the part is incomplete.
        if (end == nullptr) return ps->snStep < 3;
        // The end information belongs to another set, so the rule is stricter: any skipped
        // physical number makes the part incomplete.
        if (snCompare(end->sn, g) != 0) return ps->snStep <= 1;
        // The end information names this very set. As no sample of it was found, the part is
        // complete just when the announced count is 0.
        return end->sampleCount == 0;
    }
    // Ran out of samples before seeing one past the set, so more samples of it may still come from
    // this writer.
    return -1;
}

/* Decides the readiness of the samples of group set g once every writer's
 * part of it is known. */
void checkCoherentSetCommittable(struct PRESReaderQueueVirtualWriter *vw,
                                 struct PRESReaderQueueVirtualSample *first) noexcept
{
    const struct VRAKSequenceNumber g = first->groupCoherentSetSn;
    // The set was decided earlier and this is a late sample of it. It becomes ready at once, even
    // if the check below returns undecided.
    if (snCompare(g, vw->lastCommittedGroupCoherentSetSn) <= 0) first->ready = PRES_VIRTUAL_SAMPLE_READY;
    int32_t complete = 1;
    for (struct VRAKSkiplistNode *n = vw->physicalWriters.head->forward[0]; n != nullptr; n = n->forward[0]) {
        const int32_t part =
            writerPartComplete(vw, static_cast<const struct PRESReaderQueuePhysicalWriter *>(n->userData), g);
        // One undecided writer leaves the whole set as it is; a later call scans it again. No
        // state has been written for the set at this point.
        if (part < 0) return;
        if (part == 0) complete = 0;
    }
    // The same number goes into both ready and coherentSetState: 2 for a complete set, 1 for an
    // incomplete one. Either ends the waiting, so an incomplete set is also released, but marked.
    const int32_t state = complete ? 2 : 1;
    for (struct VRAKSkiplistNode *n = vw->virtualSamples.head->forward[0]; n != nullptr; n = n->forward[0]) {
        auto *vs = static_cast<struct PRESReaderQueueVirtualSample *>(n->userData);
        if (endsGroupSet(vs, g)) break;
        // Samples that are no longer waiting, for example after a data time-out, keep the state
        // they have.
        if (vs->ready == PRES_VIRTUAL_SAMPLE_WAITING && !snIsUnknown(vs->groupCoherentSetSn) &&
            snCompare(vs->groupCoherentSetSn, g) == 0) {
            vs->ready = state;
            for (int32_t i = 0; i < vs->physicalSampleCount; ++i) {
                if (vs->physicalSamples[i].coherentSet != nullptr)
                    vs->physicalSamples[i].coherentSet->coherentSetState = state;
            }
        }
        // The mark rises when the set is decided, not when its samples are handed out. first
        // belongs to the set, so this line is reached at least once.
        if (snCompare(vw->lastCommittedGroupCoherentSetSn, g) < 0) vw->lastCommittedGroupCoherentSetSn = g;
    }
}

} // namespace
} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

/* ---- The list ------------------------------------------------------------------------------------ */

struct PRESReaderQueueVirtualWriterList *
PRESReaderQueueVirtualWriterList_new(const struct PRESReaderQueueVirtualWriterListProperty *property,
                                     const struct PRESReaderQueueListener *listener, void *listenerParam) noexcept
{
    struct PRESReaderQueueVirtualWriterList *list = nullptr;
    if (property == nullptr) {
        PRES_VWL_LOG(ORX_LOG_BIT_ERROR, kNewMethod, ORX_LOG_PRECONDITION_FAILURE);
        return nullptr;
    }
    if (!ORXOsapiHeap_allocateStructure(&list, struct PRESReaderQueueVirtualWriterList)) {
        PRES_VWL_LOG(ORX_LOG_BIT_ERROR, kNewMethod, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d,
                     (int)sizeof(struct PRESReaderQueueVirtualWriterList));
        return nullptr;
    }
    // Zeroing gives magic 0, null pools and no descriptionsMade bits, which is what lets the
    // delete function run on a list that was built only in part.
    memset(list, 0, sizeof(*list));
    list->property = *property;
    // The listener structure is copied, so the caller's may go away, but listenerParam is kept as
    // a pointer and must stay valid as long as the list.
    if (listener != nullptr) {
        list->listenerGiven = 1;
        list->listener = *listener;
        list->listenerParam = listenerParam;
    }
    VRAKInlineList_init(&list->endpointAvailabilityList);
    VRAKInlineList_init(&list->dataAvailabilityList);
    VRAKInlineList_init(&list->initialDataAvailabilityList);
    VRAKInlineList_init(&list->virtualReaders);
    PRESReaderQueueGroupSampleList_initialize(&list->groupSampleList);
    // The groups are copied first because the property still points at the caller's array until
    // then. No writer parts are made here; ensureWriterParts does that with the first virtual
    // writer.
    if (!copyRequiredGroups(list, &property->requiredMatchedEndpointGroups) || !createGroupParts(list)) {
        if (list->property.requiredMatchedEndpointGroups.elements == nullptr) {
            list->property.requiredMatchedEndpointGroups.length = 0;
        }
        PRESReaderQueueVirtualWriterList_delete(list);
        return nullptr;
    }
    return list;
}

void PRESReaderQueueVirtualWriterList_delete(struct PRESReaderQueueVirtualWriterList *list) noexcept
{
    if (list == nullptr) return;
    // The writers go first: they give their records back to pools and drop their references in the
    // virtual readers, so both must still exist.
    if (list->virtualWriters.magic != 0) {
        struct VRAKSkiplistNode *n = list->virtualWriters.head->forward[0];
        while (n != nullptr) {
            auto *vw = static_cast<struct PRESReaderQueueVirtualWriter *>(n->userData);
            // The next node is read before the call, because deleting the writer also deletes the
            // node n stands on.
            n = n->forward[0];
            PRESReaderQueueVirtualWriterList_deleteVirtualWriter(list, nullptr, vw);
        }
    }
    // Takes the first reader again each time and relies on deleteVirtualReader to unlink it.
    while (VRAKInlineList_getFirst(&list->virtualReaders) != nullptr) {
        PRESReaderQueueVirtualWriterList_deleteVirtualReader(
            list,
            reinterpret_cast<struct PRESReaderQueueVirtualReader *>(VRAKInlineList_getFirst(&list->virtualReaders)));
    }
    if (list->remoteWriters.magic != 0) {
        struct VRAKSkiplistNode *n = list->remoteWriters.head->forward[0];
        while (n != nullptr) {
            // The records are returned without removing their nodes one by one, as the whole
            // skiplist is finalized right after.
            void *rw = n->userData;
            n = n->forward[0];
            VRAKFastBufferPool_returnBuffer(list->remoteWriterPool, rw);
        }
        VRAKSkiplist_finalize(&list->remoteWriters);
    }
    // All writers are gone, so their pools and node allocators can go too.
    deleteWriterParts(list);
    struct VRAKFastBufferPool **const pools[] = {&list->virtualReaderPool, &list->endpointGroupPool,
                                                 &list->remoteWriterPool};
    deletePools(pools, sizeof(pools) / sizeof(pools[0]));
    if (list->descriptionsMade & kDescRemoteWriter) VRAKSkiplist_deleteDefaultAllocator(&list->remoteWriterDescription);
    // The group array and the names behind it are freed last, after every virtual writer that
    // pointed into them.
    if (list->property.requiredMatchedEndpointGroups.elements != nullptr) {
        ORXOsapiHeap_freeArray(list->property.requiredMatchedEndpointGroups.elements);
    }
    if (list->roleNames != nullptr) ORXOsapiHeap_freeString(list->roleNames);
    ORXOsapiHeap_freeStructure(list);
}

struct PRESReaderQueueVirtualWriter *
PRESReaderQueueVirtualWriterList_findVirtualWriter(struct PRESReaderQueueVirtualWriterList *list,
                                                   const struct MIGRtpsGuid *virtualGuid) noexcept
{
    struct PRESReaderQueueVirtualWriter key;
    key.virtualGuid = *virtualGuid;
    // The skiplist is made with the first virtual writer, so before that it has no head to search.
    if (list->virtualWriters.magic == 0) return nullptr; /* no writer yet */
    struct VRAKSkiplistNode *node = VRAKSkiplist_findNodeEA(&list->virtualWriters, &key);
    return node != nullptr ? static_cast<struct PRESReaderQueueVirtualWriter *>(node->userData) : nullptr;
}

namespace zeph::pres::detail {
namespace {

/* A persisting virtual reader's reference to vw, and with persist the row of
 * a newly referenced one. 0 (logged, reason set) when either fails; a new
 * reference is then dropped again. */
int32_t referenceVirtualWriter(struct PRESReaderQueueVirtualReader *vr, struct PRESReaderQueueVirtualWriter *vw,
                               int32_t persist, int32_t *failReason) noexcept
{
    // With no reader, or one without persistent state, there is nothing to reference, and that
    // counts as success.
    if (vr == nullptr || vr->odbcState == nullptr) return 1;
    int32_t added = 0;
    if (!PRESReaderStatePersistence_addReference(vr->odbcState, vw, &added)) {
        if (failReason != nullptr) *failReason = PRES_READER_QUEUE_FAIL_REASON_EXHAUSTED;
        return 0;
    }
    // A row is written just for a new reference, so asserting the same writer again for the same
    // reader does not persist it twice. Without persist the new reference stands alone.
    if (!added || !persist || PRESReaderStatePersistence_persistVirtualWriter(vr->odbcState, vw, 0)) return 1;
    PRES_VWL_LOG(ORX_LOG_BIT_ERROR, kAssertVwMethod, ORX_LOG_ANY_s, "error persisting virtual writer state");
    // Undoes the reference just added, so that the reader state does not keep pointing at a writer
    // whose assertion failed.
    PRESReaderStatePersistence_removeReference(vr->odbcState, vw);
    if (failReason != nullptr) *failReason = PRES_READER_QUEUE_FAIL_REASON_ERROR;
    return 0;
}

} // namespace
} // namespace zeph::pres::detail

struct PRESReaderQueueVirtualWriter *PRESReaderQueueVirtualWriterList_assertVirtualWriter(
    struct PRESReaderQueueVirtualWriterList *list, struct PRESReaderQueueVirtualReader *virtualReader,
    int32_t *failReason, const struct MIGRtpsGuid *virtualGuid, int32_t persist) noexcept
{
    int32_t reason = PRES_READER_QUEUE_FAIL_REASON_ERROR;
    struct PRESReaderQueueVirtualWriter *vw = PRESReaderQueueVirtualWriterList_findVirtualWriter(list, virtualGuid);
    // An existing writer is returned as it is, without restarting its waits. It can still fail
    // here when this reader cannot reference it; the writer itself then stays in the list.
    if (vw != nullptr) return referenceVirtualWriter(virtualReader, vw, persist, failReason) ? vw : nullptr;
    if (!ensureWriterParts(list)) {
        if (failReason != nullptr) *failReason = PRES_READER_QUEUE_FAIL_REASON_EXHAUSTED;
        PRES_VWL_LOG(ORX_LOG_BIT_WARNING, kAssertVwMethod, ORX_LOG_GET_FAILURE_s, "virtual writer");
        return nullptr;
    }
    vw = static_cast<struct PRESReaderQueueVirtualWriter *>(VRAKFastBufferPool_getBuffer(list->virtualWriterPool));
    if (vw == nullptr) {
        if (failReason != nullptr) *failReason = PRES_READER_QUEUE_FAIL_REASON_EXHAUSTED;
        PRES_VWL_LOG(ORX_LOG_BIT_WARNING, kAssertVwMethod, ORX_LOG_GET_FAILURE_s, "virtual writer");
        return nullptr;
    }
    initializeVirtualWriterFields(list, vw, virtualGuid);
    int32_t existed = 0;
    // The writer is linked after all its parts are built, so a search cannot find a half-made one.
    // On either failure the same release code runs.
    if (!buildVirtualWriter(list, vw, &reason) ||
        VRAKSkiplist_assertNodeEA(&list->virtualWriters, &existed, vw, 0, 0) == nullptr) {
        // Tells the two failures apart: if every part was built, then linking must have failed and
        // is logged here. A build failure is not logged a second time.
        if (vw->physicalWriters.magic != 0 && (!listHasAppAck(list) || vw->appAckState != nullptr) &&
            (list->property.requiredMatchedEndpointGroups.length == 0 || vw->requiredGroups.elements != nullptr)) {
            PRES_VWL_LOG(ORX_LOG_BIT_ERROR, kAssertVwMethod, ORX_LOG_ADD_FAILURE_s, "virtual writer");
        }
        releaseVirtualWriterParts(list, vw);
        VRAKFastBufferPool_returnBuffer(list->virtualWriterPool, vw);
        if (failReason != nullptr) *failReason = reason;
        return nullptr;
    }
    // The writer is already linked, so undoing it takes the full delete and not just the release
    // of its parts.
    if (!referenceVirtualWriter(virtualReader, vw, persist, failReason)) {
        PRESReaderQueueVirtualWriterList_deleteVirtualWriter(list, nullptr, vw);
        return nullptr;
    }
    // Comes last because it may call the listener, which must not hear of a writer that is dropped
    // again.
    startNewVirtualWriter(vw);
    return vw;
}

struct PRESReaderQueueVirtualWriter *
PRESReaderQueueVirtualWriterList_getFirstVirtualWriter(struct PRESReaderQueueVirtualWriterList *list) noexcept
{
    // Starts the list's single cursor, so two iterations over the virtual writers cannot be
    // nested.
    list->virtualWriterIteration = list->virtualWriters.magic != 0 ? list->virtualWriters.head->forward[0] : nullptr;
    return list->virtualWriterIteration != nullptr
               ? static_cast<struct PRESReaderQueueVirtualWriter *>(list->virtualWriterIteration->userData)
               : nullptr;
}

struct PRESReaderQueueVirtualWriter *
PRESReaderQueueVirtualWriterList_getNextVirtualWriter(struct PRESReaderQueueVirtualWriterList *list) noexcept
{
    // After the last writer the cursor stays null, and further calls keep returning null until the
    // iteration is started again.
    if (list->virtualWriterIteration == nullptr) return nullptr;
    list->virtualWriterIteration = list->virtualWriterIteration->forward[0];
    return list->virtualWriterIteration != nullptr
               ? static_cast<struct PRESReaderQueueVirtualWriter *>(list->virtualWriterIteration->userData)
               : nullptr;
}

int32_t
PRESReaderQueueVirtualWriterList_getVirtualWriterCount(const struct PRESReaderQueueVirtualWriterList *list) noexcept
{
    // Is 0 before the first writer, as the skiplist is still zeroed then.
    return list->virtualWriters.nodeCount;
}

const struct ORXNtpTime *PRESReaderQueueVirtualWriterList_getEndpointAvailabilityTimeout(
    const struct PRESReaderQueueVirtualWriterList *list) noexcept
{
    // The pointer leads into the list's own property and is valid as long as the list is.
    return &list->property.endpointAvailabilityTimeout;
}

const struct ORXNtpTime *PRESReaderQueueVirtualWriterList_getDataAvailabilityTimeout(
    const struct PRESReaderQueueVirtualWriterList *list) noexcept
{
    return &list->property.dataAvailabilityTimeout;
}

struct PRESReaderQueueVirtualWriter *
PRESReaderQueueVirtualWriterList_getFirstVirtualWriterInEndpointAvailabilityTimeoutList(
    struct PRESReaderQueueVirtualWriterList *list) noexcept
{
    // The cast needs node to be the first member of the virtual writer. An empty list gives null,
    // and entries come back oldest first because they are added at the back.
    return reinterpret_cast<struct PRESReaderQueueVirtualWriter *>(
        VRAKInlineList_getFirst(&list->endpointAvailabilityList));
}

struct PRESReaderQueueVirtualWriter *
PRESReaderQueueVirtualWriterList_getFirstVirtualWriterInInitialDataAvailabilityTimeoutList(
    struct PRESReaderQueueVirtualWriterList *list) noexcept
{
    return reinterpret_cast<struct PRESReaderQueueVirtualWriter *>(
        VRAKInlineList_getFirst(&list->initialDataAvailabilityList));
}

struct PRESReaderQueueVirtualSample *
PRESReaderQueueVirtualWriterList_getFirstVirtualSampleInDataAvailabilityTimeoutList(
    struct PRESReaderQueueVirtualWriterList *list) noexcept
{
    // Relies in the same way on node being the first member of the virtual sample.
    return reinterpret_cast<struct PRESReaderQueueVirtualSample *>(
        VRAKInlineList_getFirst(&list->dataAvailabilityList));
}

void PRESReaderQueueVirtualWriterList_removeVirtualWriterFromEndpointAvailabilityTimeoutList(
    struct PRESReaderQueueVirtualWriterList *list, struct PRESReaderQueueVirtualWriter *virtualWriter) noexcept
{
    // Does nothing when the writer is not in this list. The writer's ready flags are not changed,
    // so removal alone does not end its wait.
    unlinkFrom(&list->endpointAvailabilityList, &virtualWriter->node);
}

void PRESReaderQueueVirtualWriterList_removeVirtualWriterFromInitialDataAvailabilityTimeoutList(
    struct PRESReaderQueueVirtualWriterList *list, struct PRESReaderQueueVirtualWriter *virtualWriter) noexcept
{
    unlinkFrom(&list->initialDataAvailabilityList, &virtualWriter->node);
}

void PRESReaderQueueVirtualWriterList_removeVirtualSampleFromDataAvailabilityTimeoutList(
    struct PRESReaderQueueVirtualWriterList *list, struct PRESReaderQueueVirtualSample *virtualSample) noexcept
{
    unlinkFrom(&list->dataAvailabilityList, &virtualSample->node);
}

void PRESReaderQueueVirtualWriterList_deleteVirtualWriter(struct PRESReaderQueueVirtualWriterList *list,
                                                          struct PRESReaderQueueVirtualReader *virtualReader,
                                                          struct PRESReaderQueueVirtualWriter *virtualWriter) noexcept
{
    (void)virtualReader;
    // Drops the reference in every reader with persistent state, not just in the one passed,
    // because each such state may hold a pointer to this writer.
    for (struct VRAKInlineListNode *n = VRAKInlineList_getFirst(&list->virtualReaders); n != nullptr;
         n = VRAKInlineListNode_getNext(n)) {
        auto *vr = reinterpret_cast<struct PRESReaderQueueVirtualReader *>(n);
        if (vr->odbcState != nullptr) PRESReaderStatePersistence_removeReference(vr->odbcState, virtualWriter);
    }
    // Unlinking comes first, so the writer can no longer be found while its parts are taken down.
    removeRecord(&list->virtualWriters, virtualWriter);
    struct VRAKSkiplistNode *n = virtualWriter->virtualSamples.head->forward[0];
    while (n != nullptr) {
        auto *vs = static_cast<struct PRESReaderQueueVirtualSample *>(n->userData);
        // The next node is read before removeRecord deletes the current one.
        n = n->forward[0];
        removeRecord(&virtualWriter->virtualSamples, vs);
        returnSample(list, vs);
    }
    // Physical writers go after the samples, since the physical samples point at them. No quorum
    // is raised here, as the whole virtual writer is going away.
    n = virtualWriter->physicalWriters.head->forward[0];
    while (n != nullptr) {
        auto *pw = static_cast<struct PRESReaderQueuePhysicalWriter *>(n->userData);
        n = n->forward[0];
        removeRecord(&virtualWriter->physicalWriters, pw);
        releasePhysicalWriter(virtualWriter, pw);
    }
    // The node may be in either availability list, and must be out of both before the buffer
    // returns to the pool.
    unlinkFrom(&list->endpointAvailabilityList, &virtualWriter->node);
    unlinkFrom(&list->initialDataAvailabilityList, &virtualWriter->node);
    releaseVirtualWriterParts(list, virtualWriter);
    VRAKFastBufferPool_returnBuffer(list->virtualWriterPool, virtualWriter);
}

/* ---- A virtual writer ---------------------------------------------------------------------------- */

struct PRESReaderQueuePhysicalWriter *
PRESReaderQueueVirtualWriter_findPhysicalWriter(struct PRESReaderQueueVirtualWriter *virtualWriter,
                                                const struct MIGRtpsGuid *guid) noexcept
{
    return findPhysical(virtualWriter, guid);
}

struct PRESReaderQueuePhysicalWriter *
PRESReaderQueueVirtualWriter_assertPhysicalWriter(struct PRESReaderQueueVirtualWriter *virtualWriter,
                                                  int32_t *failReason, int32_t *existed,
                                                  const struct PRESReaderQueueVirtualSampleParams *params) noexcept
{
    int32_t reason = PRES_READER_QUEUE_FAIL_REASON_ERROR;
    struct PRESReaderQueuePhysicalWriter *pw = findPhysical(virtualWriter, &params->physicalGuid);
    if (pw != nullptr) {
        // For an existing writer the other params are ignored: its role, kind and pointers stay as
        // they were first given.
        if (existed != nullptr) *existed = 1;
        return pw;
    }
    pw = takePhysicalWriter(virtualWriter, &reason, params);
    // An unlinked record has changed nothing else yet, so returning its buffer is the complete
    // undo.
    if (pw != nullptr && !linkPhysicalWriter(virtualWriter, pw)) {
        VRAKFastBufferPool_returnBuffer(virtualWriter->list->physicalWriterPool, pw);
        pw = nullptr;
    }
    if (pw == nullptr) {
        if (failReason != nullptr) *failReason = reason;
        return nullptr;
    }
    // Follows the linking, because adjusting the quorum can call the listener and has no undo
    // here.
    applyNewPhysicalWriter(virtualWriter, pw, params->appAckMessage);
    if (existed != nullptr) *existed = 0;
    return pw;
}

int32_t PRESReaderQueueVirtualWriter_removePhysicalWriter(struct PRESReaderQueueVirtualWriter *virtualWriter,
                                                          const struct MIGRtpsGuid *guid) noexcept
{
    struct PRESReaderQueuePhysicalWriter *pw = findPhysical(virtualWriter, guid);
    if (pw == nullptr) return 0;
    if (groupQuorumApplies(virtualWriter, pw->roleName)) {
        // Waiting starts again just when this removal breaks the match. With a quorum of 1 and two
        // writers the count goes from -1 to 0 and nothing happens; removing the second gives 1,
        // and the wait restarts.
        const int32_t wasMatched = virtualWriter->allGroupsMatched;
        adjustQuorum(virtualWriter, pw->roleName, +1);
        virtualWriter->allGroupsMatched = allQuorumsMet(virtualWriter);
        if (wasMatched && !virtualWriter->allGroupsMatched) {
            // startWaitingForGroups unlinks from the endpoint list alone, so the shared node must
            // leave the initial-data list here before it can be added there.
            unlinkFrom(&virtualWriter->list->initialDataAvailabilityList, &virtualWriter->node);
            startWaitingForGroups(virtualWriter, "PRESReaderQueueVirtualWriter_removePhysicalWriter");
        }
    }
    // The removal comes after the quorum change, which still needs the record's role name.
    removeRecord(&virtualWriter->physicalWriters, pw);
    releasePhysicalWriter(virtualWriter, pw);
    return 1;
}

struct PRESReaderQueueVirtualSample *
PRESReaderQueueVirtualWriter_assertVirtualSample(struct PRESReaderQueueVirtualWriter *virtualWriter,
                                                 int32_t *failReason, int32_t *existed,
                                                 struct PRESReaderQueuePhysicalWriter **physicalWriter,
                                                 const struct PRESReaderQueueVirtualSampleParams *params) noexcept
{
    struct PRESReaderQueueVirtualWriterList *list = virtualWriter->list;
    int32_t reason = PRES_READER_QUEUE_FAIL_REASON_ERROR;
    struct PRESReaderQueuePhysicalWriter *pw = findPhysical(virtualWriter, &params->physicalGuid);
    struct PRESReaderQueuePhysicalWriter *newPw = nullptr;
    struct PRESReaderQueueVirtualSample *vs = findSample(virtualWriter, params->virtualSn);
    const int32_t sampleExisted = vs != nullptr;
    // The limit is checked before anything is taken. With a limit of 1, a second copy of a virtual
    // sample, for example from another writer, is refused as exhausted. The check also guards the
    // unchecked write in appendPhysicalSample.
    if (sampleExisted && vs->physicalSampleCount >= list->property.physicalSamplesPerVirtualSample) {
        reason = PRES_READER_QUEUE_FAIL_REASON_EXHAUSTED;
        PRES_VWL_LOG(ORX_LOG_BIT_WARNING, kAssertVsMethod, ORX_LOG_ADD_FAILURE_s, "physical sample");
        goto fail;
    }
    if (pw == nullptr) {
        newPw = takePhysicalWriter(virtualWriter, &reason, params);
        if (newPw == nullptr || !linkPhysicalWriter(virtualWriter, newPw)) {
            if (newPw != nullptr) VRAKFastBufferPool_returnBuffer(list->physicalWriterPool, newPw);
            newPw = nullptr;
            PRES_VWL_LOG(ORX_LOG_BIT_ERROR, kAssertVsMethod, ORX_LOG_ASSERT_FAILURE_s, "physical writer");
            goto fail;
        }
        pw = newPw;
    }
    if (!sampleExisted) {
        vs = newSample(virtualWriter, &reason, params);
        if (vs == nullptr) {
            // The new physical writer has not yet touched a quorum or the acknowledgement message,
            // so unlinking it and returning its buffer leaves the list as before. One that existed
            // already is kept.
            if (newPw != nullptr) {
                removeRecord(&virtualWriter->physicalWriters, newPw);
                VRAKFastBufferPool_returnBuffer(list->physicalWriterPool, newPw);
            }
            goto fail;
        }
    }
    /* Everything is linked: from here on nothing fails. */
    if (newPw != nullptr) applyNewPhysicalWriter(virtualWriter, newPw, params->appAckMessage);
    {
        int32_t snStep = 0;
        // The numbers are updated for repeated samples too, and before decideReadiness, which
        // reads the received numbers of the writers.
        recordSample(pw, params, &snStep);
        appendPhysicalSample(vs, pw, params, snStep);
    }
    // Readiness is decided once, with the first copy. A further copy neither starts a new data
    // wait nor changes the sample's state.
    if (!sampleExisted) decideReadiness(virtualWriter, vs);
    if (existed != nullptr) *existed = sampleExisted;
    if (physicalWriter != nullptr) *physicalWriter = pw;
    return vs;
fail:
    if (failReason != nullptr) *failReason = reason;
    return nullptr;
}

void PRESReaderQueueVirtualWriter_removeVirtualSample(struct PRESReaderQueueVirtualWriter *virtualWriter,
                                                      struct PRESReaderQueueVirtualSample *virtualSample) noexcept
{
    removeRecord(&virtualWriter->virtualSamples, virtualSample);
    if (virtualWriter->sampleIteration != nullptr && virtualWriter->sampleIteration->userData == virtualSample) {
        virtualWriter->sampleIteration = nullptr;
    }
    // Also takes the sample out of the data time-out list, so a pending wait ends with it.
    returnSample(virtualWriter->list, virtualSample);
}

struct PRESReaderQueueVirtualSample *
PRESReaderQueueVirtualWriter_getFirstVirtualSample(struct PRESReaderQueueVirtualWriter *virtualWriter) noexcept
{
    // Each virtual writer has one sample cursor, so iterations over its samples cannot be nested.
    virtualWriter->sampleIteration = virtualWriter->virtualSamples.head->forward[0];
    return virtualWriter->sampleIteration != nullptr
               ? static_cast<struct PRESReaderQueueVirtualSample *>(virtualWriter->sampleIteration->userData)
               : nullptr;
}

struct PRESReaderQueueVirtualSample *
PRESReaderQueueVirtualWriter_getNextVirtualSample(struct PRESReaderQueueVirtualWriter *virtualWriter) noexcept
{
    if (virtualWriter->sampleIteration == nullptr) return nullptr;
    virtualWriter->sampleIteration = virtualWriter->sampleIteration->forward[0];
    return virtualWriter->sampleIteration != nullptr
               ? static_cast<struct PRESReaderQueueVirtualSample *>(virtualWriter->sampleIteration->userData)
               : nullptr;
}

struct PRESReaderQueueVirtualSample *
PRESReaderQueueVirtualWriter_getNextComittableVirtualSample(struct PRESReaderQueueVirtualWriter *virtualWriter) noexcept
{
    // Looks at the lowest sample alone; if that one must wait, so do all later ones, which keeps
    // the virtual order. Nothing is removed and lastCommittedVirtualSn is not advanced, so the
    // caller must do this to reach the next sample.
    struct VRAKSkiplistNode *first = virtualWriter->virtualSamples.head->forward[0];
    if (first == nullptr) return nullptr;
    auto *vs = static_cast<struct PRESReaderQueueVirtualSample *>(first->userData);
    if (virtualWriter->list->property.accessScope >= 2 && !snIsUnknown(vs->groupCoherentSetSn)) {
        /* Group coherent sets: only once every writer's information is in
         * and every writer's part of the set is known (or the wait ended). */
        if (!virtualWriter->endpointsReady || !allInfoComplete(virtualWriter)) return nullptr;
        // The check may end without a decision, so the state is tested again before going on.
        if (vs->ready == PRES_VIRTUAL_SAMPLE_WAITING) checkCoherentSetCommittable(virtualWriter, vs);
        if (vs->ready == PRES_VIRTUAL_SAMPLE_WAITING) return nullptr;
    }
    // A sample that directly follows the last committed one, or lies below it, goes out without
    // looking at the writers. With last committed 4, sample 5 passes here, while sample 7 has to
    // go through the gap rules.
    if (snCompare(vs->virtualSn, snAdd(virtualWriter->lastCommittedVirtualSn, 1)) <= 0) return vs;
    return committableAcrossGap(virtualWriter, vs) ? vs : nullptr;
}

void PRESReaderQueueVirtualWriter_stopWaitingForRequiredMatchedEndpointGroups(
    struct PRESReaderQueueVirtualWriter *virtualWriter) noexcept
{
    struct PRESReaderQueueVirtualWriterList *list = virtualWriter->list;
    unlinkFrom(&list->endpointAvailabilityList, &virtualWriter->node);
    unlinkFrom(&list->initialDataAvailabilityList, &virtualWriter->node);
    virtualWriter->endpointsReady = 1;
    virtualWriter->initialDataReady = 1;
    virtualWriter->allGroupsMatched = 1;
    // Length 0 switches the quorum rule off for good, so a writer that leaves later cannot start a
    // new wait. The elements pointer is kept, because the buffer is still owned and is returned
    // with the writer.
    virtualWriter->requiredGroups.length = 0;
}

void PRESReaderQueueVirtualWriterList_expireVirtualWriter(struct PRESReaderQueueVirtualWriterList *,
                                                          struct PRESReaderQueueVirtualWriter *virtualWriter,
                                                          int32_t endpointList) noexcept
{
    // endpointList tells which wait ran out: the endpoint wait sets both flags, the initial-data
    // wait just the second. Either one ends all waiting of this writer.
    if (endpointList) virtualWriter->endpointAvailabilityExpired = 1;
    virtualWriter->availabilityExpired = 1;
    PRESReaderQueueVirtualWriter_stopWaitingForRequiredMatchedEndpointGroups(virtualWriter);
}

void PRESReaderQueueVirtualWriterList_expireVirtualSample(struct PRESReaderQueueVirtualWriterList *list,
                                                          struct PRESReaderQueueVirtualSample *virtualSample) noexcept
{
    // The flag lets committableAcrossGap skip the announcements of the physical writers. It does
    // not override the group and initial-data waits, which must still be over.
    virtualSample->dataAvailabilityExpired = 1;
    // A state already decided for a coherent set is kept, so the mark for an incomplete set is not
    // lost.
    if (virtualSample->ready == PRES_VIRTUAL_SAMPLE_WAITING) virtualSample->ready = PRES_VIRTUAL_SAMPLE_READY;
    unlinkFrom(&list->dataAvailabilityList, &virtualSample->node);
}

void PRESReaderQueueVirtualWriter_updateVirtualWriterInfo(
    struct PRESReaderQueueVirtualWriter *virtualWriter, struct PRESReaderQueuePhysicalWriter *physicalWriter,
    const struct PRESReaderQueueVirtualWriterInfo *info,
    const struct VRAKSequenceNumber *lastAvailableVirtualSn) noexcept
{
    (void)virtualWriter;
    struct PRESReaderQueuePhysicalWriter *pw = physicalWriter;
    // With no available number given, everything announced so far counts as received: received 5
    // and announced 8 become 8 and 8, and the writer stops holding back a gap.
    if (snIsUnknown(info->lastAvailableVirtualSn)) {
        if (snCompare(pw->receivedVirtualSn, pw->announcedVirtualSn) < 0)
            pw->receivedVirtualSn = pw->announcedVirtualSn;
        return;
    }
    // Goes to one below the reported number, not to the number itself: received 5 and a report of
    // 8 give 7. A lower or equal report does not move it back.
    if (snCompare(info->lastReceivedVirtualSn, pw->receivedVirtualSn) > 0) {
        pw->receivedVirtualSn = snAdd(info->lastReceivedVirtualSn, -1);
    }
    pw->announcedVirtualSn = info->lastAvailableVirtualSn;
    // The last available physical number lies before the first relevant one, so the announced
    // samples will not be delivered to this reader and must not be waited for.
    if (!snIsUnknown(info->lastAvailableRtpsSn) && pw->firstRelevantSn != nullptr &&
        snCompare(info->lastAvailableRtpsSn, *pw->firstRelevantSn) < 0 &&
        snCompare(pw->receivedVirtualSn, pw->announcedVirtualSn) < 0) {
        pw->receivedVirtualSn = pw->announcedVirtualSn;
    }
    // Keeps announced from falling below received, as committableAcrossGap takes announced above
    // received to mean that samples are outstanding.
    if (snCompare(pw->announcedVirtualSn, pw->receivedVirtualSn) < 0) pw->announcedVirtualSn = pw->receivedVirtualSn;
    // The same jump as in recordSample. With received and announced both 7 and
    // lastAvailableVirtualSn 9, both become 9; with announced 10, samples 8 to 10 are still
    // awaited and nothing jumps.
    if (snCompare(pw->receivedVirtualSn, pw->announcedVirtualSn) >= 0 &&
        snCompare(*lastAvailableVirtualSn, pw->receivedVirtualSn) > 0) {
        pw->receivedVirtualSn = *lastAvailableVirtualSn;
        pw->announcedVirtualSn = *lastAvailableVirtualSn;
    }
    pw->availableVirtualSn = *lastAvailableVirtualSn;
}

/* ---- Remote writers of a group --------------------------------------------------------------------- */

int32_t PRESReaderQueueVirtualWriterList_assertRemoteWriter(struct PRESReaderQueueVirtualWriterList *list,
                                                            const struct MIGRtpsGuid *guid) noexcept
{
    const char *method = "PRESReaderQueueVirtualWriterList_assertRemoteWriter";
    if (list->remoteWriterPool == nullptr) return 0;
    // A known writer counts as success but does not raise the change count, so that the count
    // moves just when the set really changes.
    if (PRESReaderQueueVirtualWriterList_existsRemoteWriter(list, guid)) return 1;
    auto *rw = static_cast<struct PRESReaderQueueRemoteWriter *>(VRAKFastBufferPool_getBuffer(list->remoteWriterPool));
    if (rw == nullptr) {
        PRES_VWL_LOG(ORX_LOG_BIT_WARNING, method, ORX_LOG_GET_FAILURE_s, "remote writer");
        return 0;
    }
    // The guid is the record's key and must be set before it is linked.
    rw->guid = *guid;
    int32_t existed = 0;
    if (VRAKSkiplist_assertNodeEA(&list->remoteWriters, &existed, rw, 0, 0) == nullptr) {
        PRES_VWL_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_ADD_FAILURE_s, "virtual writer");
        VRAKFastBufferPool_returnBuffer(list->remoteWriterPool, rw);
        return 0;
    }
    ++list->remoteWriterChangeCount;
    return 1;
}

void PRESReaderQueueVirtualWriterList_removeRemoteWriter(struct PRESReaderQueueVirtualWriterList *list,
                                                         const struct MIGRtpsGuid *guid) noexcept
{
    if (list->remoteWriterPool == nullptr) return;
    struct PRESReaderQueueRemoteWriter key;
    key.guid = *guid;
    struct VRAKSkiplistNode *node = VRAKSkiplist_removeNodeEA(&list->remoteWriters, &key);
    if (node == nullptr) return;
    // The record is read from the node before the node is deleted, as nothing else leads to it
    // afterwards.
    void *rw = node->userData;
    VRAKSkiplist_deleteNode(&list->remoteWriters, node);
    VRAKFastBufferPool_returnBuffer(list->remoteWriterPool, rw);
    // Adding and removing both count up, so a changed value means the set was touched, even if its
    // size is the same.
    ++list->remoteWriterChangeCount;
}

void PRESReaderQueueVirtualWriterList_removeRemoteWritersWhere(struct PRESReaderQueueVirtualWriterList *list,
                                                               int32_t (*selects)(const struct MIGRtpsGuid *guid,
                                                                                  void *context),
                                                               void *context) noexcept
{
    if (list->remoteWriterPool == nullptr) return;
    struct VRAKSkiplistNode *node = VRAKSkiplist_getFirstNode(&list->remoteWriters);
    while (node != nullptr && node->userData != nullptr) {
        // The next node is taken before the callback runs, because removal deletes the current
        // one. For the same reason selects must not change this list itself.
        struct VRAKSkiplistNode *next = node->forward[0];
        // A copy is needed: the guid is passed on as the removal key, while the record it came
        // from goes back to its pool.
        const struct MIGRtpsGuid guid = static_cast<const struct PRESReaderQueueRemoteWriter *>(node->userData)->guid;
        if (selects(&guid, context)) PRESReaderQueueVirtualWriterList_removeRemoteWriter(list, &guid);
        node = next;
    }
}

int32_t
PRESReaderQueueVirtualWriterList_keepsRemoteWriters(const struct PRESReaderQueueVirtualWriterList *list) noexcept
{
    // The pool doubles as the flag; it exists exactly when the access scope asked for remote
    // writers.
    return list->remoteWriterPool != nullptr ? 1 : 0;
}

int32_t PRESReaderQueueVirtualWriterList_existsRemoteWriter(struct PRESReaderQueueVirtualWriterList *list,
                                                            const struct MIGRtpsGuid *guid) noexcept
{
    if (list->remoteWriterPool == nullptr) return 0;
    struct PRESReaderQueueRemoteWriter key;
    key.guid = *guid;
    return VRAKSkiplist_findNodeEA(&list->remoteWriters, &key) != nullptr;
}
