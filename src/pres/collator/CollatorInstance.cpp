/* Instances of the collator.
 *
 * Records: a keyed entry (keyedEntryPool) is the instance as long as the
 * collator remembers it; it sits in keyedList (and in keyedSecondaryList once
 * its secondary key hash is known) and in one of the state lists or the
 * detached list. Its registered entry (registeredKeyedEntryPool) exists while
 * it is registered and links it into the registered list and, while it holds
 * entries, nonEmptyInstanceList. A serialized key lives in serializedKeyPool
 * or, past the pool's buffers, on the heap; a 4-byte marker before the key
 * says which.
 *
 * Lifecycle: addInstanceEntry (created and registered) -> detached by
 * removeRegisteredInstanceEntry (registered again by assertInstance) ->
 * removeInstanceEntry, reuse as the oldest detached instance, or collator
 * deletion. All under the reader's exclusive area.
 */
#include "pres/collator/CollatorInstance.h"

#include <string.h>

#include "osapi/memory/Heap.h"
#include "pres/collator/CollatorAppAck.h"
#include "pres/collator/CollatorEntry.h"
#include "pres/collator/Collator_impl.h"
#include "pres/typePlugin/TypePlugin.h"
#include "vrak/buffer/Buffer.h"
#include "vrak/pluggableMemoryAllocator/PluggableMemoryAllocator.h"
#include "cdr/stream/Stream.h"
#include "xcdr/stream/Stream.h"

namespace zeph::pres::detail {
namespace {

// The marker is written by getKeyBuffer and read back by returnSerializedKeyBuffer, so both must
// agree on these values: 1 sends the block back to serializedKeyPool, anything else frees it from
// the heap.
constexpr uint32_t KEY_MARKER_POOL = 1;
constexpr uint32_t KEY_MARKER_HEAP = 0;
// Must equal sizeof(uint32_t), the size of the marker copied in and out. The key starts this many
// bytes into its block, so a pool buffer of 68 bytes holds a key of at most 64.
constexpr int32_t KEY_MARKER_SIZE = 4;

// Both bits must be set, not just one. When they are, keyedList is searched by the XCDR2 key hash
// and keyedSecondaryList by the other one, which is how findInstance picks its list.
int32_t hasBothRepresentations(const struct PRESCstReaderCollator *c) noexcept
{
    const int32_t both = PRES_CST_READER_COLLATOR_XCDR | PRES_CST_READER_COLLATOR_XCDR2;
    return (c->childProperty.dataRepresentationMask & both) == both;
}

/* The per-instance virtual-writer entries begin with the virtual writer's
 * GUID. */
int compareInstanceVirtualWriters(const void *left, const void *right) noexcept
{
    // The comparison reads nothing past the leading GUID, so that GUID must stay the first member
    // of the entry, and two entries with the same GUID count as duplicates within one instance's
    // list.
    return compareGuid(static_cast<const struct MIGRtpsGuid *>(left), static_cast<const struct MIGRtpsGuid *>(right));
}

// The node itself records which list holds it, so a caller need not know whether the instance is
// in a state list or the detached one. An instance in no list is left alone, which makes this
// usable on a record that was never linked.
void leaveList(struct PRESCstReaderCollatorKeyedEntry *k) noexcept
{
    if (k->node.inlineList != nullptr) {
        VRAKInlineList_removeNodeEA(k->node.inlineList, &k->node);
    }
}

// An entry can carry several samples, so it counts as read only when readSampleCount has reached
// the size of its sample list: 2 read out of 3 makes the instance not read, and 3 out of 3 does
// not. An entry without samples does not count as unread.
int32_t holdsNotReadSample(const struct PRESCstReaderCollatorRegisteredKeyedEntry *r) noexcept
{
    for (struct VRAKInlineListNode *n = VRAKInlineList_getFirst(&r->entries); n != nullptr;
         n = VRAKInlineListNode_getNext(n)) {
        // The cast works because the list node is the entry's first member; moving it would break
        // this walk and the similar ones over keyed entries and remote-writer entries.
        const auto *e = reinterpret_cast<const struct PRESCstReaderCollatorEntry *>(n);
        if (e->readSampleCount < VRAKInlineList_getSize(&e->samples)) return 1;
    }
    return 0;
}

// Decides whether one instance may be replaced under the given removal kind. A detached instance
// does not qualify, as it no longer counts against max_instances, and neither does one in use. An
// unknown kind is treated as no removal.
int32_t qualifiesForRemoval(const struct PRESCstReaderCollatorKeyedEntry *k, int32_t kind) noexcept
{
    const struct PRESCstReaderCollatorRegisteredKeyedEntry *r = k->registered;
    if (r == nullptr || r->inUse) return 0;
    switch (kind) {
    // This looks at sampleCount rather than at the entry list.
    case PRES_CST_READER_COLLATOR_EMPTY_INSTANCE_REMOVAL: return r->sampleCount == 0;
    /* Application acknowledgement needs the virtual writer list, which a
     * collator does not have yet, so reading every sample is enough. */
    case PRES_CST_READER_COLLATOR_FULLY_PROCESSED_INSTANCE_REMOVAL: return !holdsNotReadSample(r);
    case PRES_CST_READER_COLLATOR_ANY_INSTANCE_REMOVAL: return 1;
    default: return 0;
    }
}

// Returns the first match in list order, without comparing times; findReplaceableInstance compares
// the winners of the three lists afterwards.
struct PRESCstReaderCollatorKeyedEntry *firstQualifying(struct VRAKInlineList *list, int32_t kind) noexcept
{
    if (kind == PRES_CST_READER_COLLATOR_NO_INSTANCE_REMOVAL) return nullptr;
    for (struct VRAKInlineListNode *n = VRAKInlineList_getFirst(list); n != nullptr;
         n = VRAKInlineListNode_getNext(n)) {
        auto *k = reinterpret_cast<struct PRESCstReaderCollatorKeyedEntry *>(n);
        if (qualifiesForRemoval(k, kind)) return k;
    }
    return nullptr;
}

void logInstanceLimit(struct PRESCstReaderCollator *c, struct VRAKWorker *worker) noexcept
{
    PRESCstReaderCollatorLog(ORX_LOG_BIT_WARNING, worker, PRES_LOG_CST_READER_COLLATOR_EXCEEDED_sd,
                             "ResourceLimitsQosPolicy.max_instances", (int)c->childProperty.instanceCount.maximal);
    PRESCstReaderCollatorLog(ORX_LOG_BIT_WARNING, worker, ORX_LOG_ANY_s,
                             "Consider increasing the max_instances resource limit or setting the "
                             "DataReaderResourceLimitsQosPolicy.instance_replacement QoS.");
}

// Only registered instances count towards the limit; detached ones are bounded by
// totalInstanceCount instead. A negative maximum means unlimited. With a maximum of 10, a count of
// 9 still leaves room and a count of 10 does not.
int32_t atInstanceLimit(const struct PRESCstReaderCollator *c) noexcept
{
    const int32_t max = c->childProperty.instanceCount.maximal;
    return max >= 0 && c->registeredInstanceCount >= max;
}

/* The record of a new instance: a fresh keyed entry, or the oldest detached one reused. */
struct PRESCstReaderCollatorKeyedEntry *takeKeyedEntry(struct PRESCstReaderCollator *c,
                                                       struct VRAKWorker *worker) noexcept
{
    const int32_t maxTotal = c->childProperty.totalInstanceCount.maximal;
    // keyedList holds registered and detached instances alike, so its node count is measured
    // against the total limit. When a victim has already been chosen in instanceToReplace, a fresh
    // record is taken even at that limit and no detached instance is given up.
    if (maxTotal < 0 || c->keyedList->nodeCount < maxTotal || c->instanceToReplace != nullptr) {
        void *buffer = VRAKFastBufferPool_getBufferWithSize(c->keyedEntryPool, VRAK_FAST_BUFFER_POOL_BUFFER_SIZE_AUTO);
        if (buffer == nullptr) {
            PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, worker, ORX_LOG_CREATION_FAILURE_s, "entry");
        }
        return static_cast<struct PRESCstReaderCollatorKeyedEntry *>(buffer);
    }
    PRESCstReaderCollatorLog(ORX_LOG_BIT_DEBUG, worker, PRES_LOG_CST_READER_COLLATOR_EXCEEDED_sd,
                             "DataReaderResourceLimitsQosPolicy.max_total_instances", (int)maxTotal);
    // Detaching appends to the back of this list, so its front is the instance that has been
    // detached longest. An empty list here means that the whole total is taken up by instances
    // that are not detached, and there is nothing to reuse.
    auto *oldest =
        reinterpret_cast<struct PRESCstReaderCollatorKeyedEntry *>(VRAKInlineList_getFirst(&c->detachedInstanceList));
    if (oldest == nullptr) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, worker, ORX_LOG_ANY_s, "unexpected error");
        return nullptr;
    }
    // Passing 0 for returnToPool keeps the memory out of the pool, because the same record is
    // handed to the caller. Its key buffer, virtual-writer list and list links are released by the
    // call, so the caller can clear and rebuild it.
    if (!PRESCstReaderCollator_removeInstanceEntry(c, oldest, 0, worker)) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, worker, ORX_LOG_REMOVE_FAILURE_s, "InstanceEntry");
        return nullptr;
    }
    return oldest;
}

// Clearing the whole record also drops the stale pointers of a reused one, so it must run only
// after those resources were released. The caller initializes the virtualWriters skiplist
// separately, since that step can fail.
void initializeKeyedEntry(struct PRESCstReaderCollatorKeyedEntry *k, const struct PRESInstanceHandle *handle,
                          const struct ORXNtpTime *time) noexcept
{
    memset(k, 0, sizeof(*k));
    k->keyHashLength = clampHashLength(handle->length);
    memcpy(k->keyHash, handle->keyHash, sizeof(k->keyHash));
    k->stateChangeTime = *time;
    // The lowest possible strength, together with the zeroed owner GUID, means "no owner": a
    // writer of any strength is then a candidate in isOwnershipCandidate, even one whose strength
    // is INT32_MIN itself.
    k->ownerStrength = INT32_MIN;
    VRAKInlineList_init(&k->remoteWriterEntries);
}


/* Serialized key, registration and the instance lists for a new instance; 0
 * after logging, with what was built undone. */
int32_t completeKeyedEntry(struct PRESCstReaderCollator *c, struct PRESCstReaderCollatorKeyedEntry *k,
                           const struct PRESInstanceHandle *secondary, int32_t needsSerializedKey, const void *keyData,
                           const struct ORXNtpTime *time, struct VRAKWorker *worker) noexcept
{
    // Building the key comes first because its failure leaves nothing to undo: the record is still
    // in no list and has no registered entry.
    if (needsSerializedKey && !PRESCstReaderCollator_getSerializedKey(c, k, keyData, worker)) {
        PRESCstReaderCollatorLogParam(ORX_LOG_BIT_ERROR, worker, ORX_LOG_FAILED_TO_GET_TEMPLATE, "serialized key\n");
        return 0;
    }
    if (PRESCstReaderCollator_addRegisteredInstanceEntry(c, k, time, worker) == nullptr) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, worker, ORX_LOG_ADD_FAILURE_s, "registered instance");
        goto undoKey;
    }
    {
        int32_t existed = 0;
        // An existing node with the same key hash belongs to another record, so a duplicate is
        // refused like a failed insertion. Registration has already happened by now and must be
        // taken back, or the registered list would keep pointing at a record that returns to the
        // pool.
        if (VRAKHashedSkiplist_assertNodeEA(c->keyedList, &existed, k, 0) == nullptr || existed) {
            PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, worker,
                                     existed ? ORX_LOG_ALREADY_CREATED_s : ORX_LOG_ASSERT_FAILURE_s, "node");
            PRESCstReaderCollator_removeRegisteredInstanceEntry(c, k->registered, worker);
            leaveList(k); /* out of the detached list the detaching put it in */
            goto undoKey;
        }
    }
    /* A secondary handle of kind 0 is not known: the instance keeps none. */
    if (c->keyedSecondaryList != nullptr && secondary != nullptr && secondary->kind != PRES_INSTANCE_HANDLE_KIND_NONE) {
        // This step is last because it cannot fail the call: once the primary node is in, no later
        // step needs the undo path.
        addSecondaryNode(c, k, secondary, worker);
    }
    return 1;
undoKey:
    // For a GUID key, serializedKey points at the record's own keyHash, which is not a buffer of
    // its own and has no marker in front of it, so it must not be returned.
    if (k->serializedKey != nullptr && k->serializedKey != k->keyHash) {
        PRESCstReaderCollator_returnSerializedKeyBuffer(c, k->serializedKey);
    }
    k->serializedKey = nullptr;
    return 0;
}

// The counters go back first because their pointer is stored in the registered entry, which must
// not be read once it is in its pool. The caller has to unlink the entry beforehand; nothing is
// unlinked here.
void returnRegisteredEntry(struct PRESCstReaderCollator *c,
                           struct PRESCstReaderCollatorRegisteredKeyedEntry *r) noexcept
{
    if (r->filteredSampleCounters != nullptr) {
        VRAKFastBufferPool_returnBuffer(c->filteredSampleCountersPool, r->filteredSampleCounters);
        r->filteredSampleCounters = nullptr;
    }
    VRAKFastBufferPool_returnBuffer(c->registeredKeyedEntryPool, r);
}

// Used both to size the key buffer and to serialize into it, so the two always agree. With both
// representations enabled the stored key is in XCDR form, little-endian, whereas lookupInstance
// computes the key hash from the big-endian XCDR2 form.
uint16_t keyEncapsulation(const struct PRESCstReaderCollator *c) noexcept
{
    return (c->childProperty.dataRepresentationMask & PRES_CST_READER_COLLATOR_XCDR)
               ? PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR_LE
               : PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR2_LE;
}

/* Removes an instance's entries; 0 while samples of it are on loan. */
int32_t removeInstanceSamples(struct PRESCstReaderCollator *c, struct PRESCstReaderCollatorRegisteredKeyedEntry *r,
                              uint32_t *queryFilterChanges, struct VRAKWorker *worker) noexcept
{
    struct VRAKInlineListNode *n = VRAKInlineList_getFirst(&r->entries);
    while (n != nullptr) {
        // The successor is read before the removal, since the entry may be gone afterwards.
        struct VRAKInlineListNode *next = VRAKInlineListNode_getNext(n);
        // The removal reports drops through a pointer to a 64-bit counter. Starting from the
        // current statistic and writing the result back accumulates over the loop: with 7 dropped
        // before and two more samples removed, the statistic ends at 9.
        int64_t dropped = c->statistics.instance_replacement_dropped_sample_count;
        PRESCstReaderCollator_removeCollatorEntry(c, nullptr, &dropped,
                                                  reinterpret_cast<struct PRESCstReaderCollatorEntry *>(n),
                                                  queryFilterChanges, 0, worker);
        c->statistics.instance_replacement_dropped_sample_count = dropped;
        n = next;
    }
    // Samples that are still counted here could not be removed. The entries that did go are not
    // restored, so a failed call can still have emptied part of the instance.
    if (r->sampleCount > 0) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, worker, ORX_LOG_REMOVE_FAILURE_s, "samples from instance");
        return 0;
    }
    return 1;
}

} // namespace

void addSecondaryNode(struct PRESCstReaderCollator *c, struct PRESCstReaderCollatorKeyedEntry *k,
                      const struct PRESInstanceHandle *secondary, struct VRAKWorker *worker) noexcept
{
    // The hash and its length are stored before the insertion because the list finds a record's
    // place from them. A length of 0 means the hash is not known: the record stays out of the
    // secondary list, and removeInstanceEntry uses the same test to skip it there. A failed
    // insertion is only a warning, as the instance can still be found by its primary hash.
    k->secondaryKeyHashLength = clampHashLength(secondary->length);
    memcpy(k->secondaryKeyHash, secondary->keyHash, sizeof(k->secondaryKeyHash));
    if (k->secondaryKeyHashLength == 0) return;
    int32_t existed = 0;
    if (VRAKHashedSkiplist_assertNodeEA(c->keyedSecondaryList, &existed, k, 0) == nullptr) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_WARNING, worker, ORX_LOG_ASSERT_FAILURE_s, "secondary node");
    }
}

// Gives back what a keyed entry owns, and then the entry itself. It does not take the entry out of
// the keyed, state or registered lists and changes no instance counts, so it suits a caller that
// is discarding those as well; a single instance of a live collator goes through
// removeInstanceEntry.
void releaseKeyedEntryResources(struct PRESCstReaderCollator *c, struct PRESCstReaderCollatorKeyedEntry *k) noexcept
{
    PRESCstReaderCollator_removeInstanceRemoteWriterEntries(c, k);
    if (k->serializedKey != nullptr && k->serializedKey != k->keyHash) {
        PRESCstReaderCollator_returnSerializedKeyBuffer(c, k->serializedKey);
    }
    k->serializedKey = nullptr;
    if (k->registered != nullptr) {
        returnRegisteredEntry(c, k->registered);
        k->registered = nullptr;
    }
    // The virtual-writer entries must be returned while their skiplist still exists, so finalizing
    // comes after this, and the record that contains the list goes back last.
    PRESCstReaderCollator_returnInstanceVirtualWriterEntries(c, k);
    VRAKSkiplist_finalize(&k->virtualWriters);
    VRAKFastBufferPool_returnBuffer(c->keyedEntryPool, k);
}

} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

extern "C" {

// Finds an instance, registered or detached, by its key hash; callers that need a registered one
// check k->registered themselves. The handle's kind picks the list, so a handle with the right
// bytes but the wrong kind can miss. Returns null when there is no match.
struct PRESCstReaderCollatorKeyedEntry *
PRESCstReaderCollator_findInstance(struct PRESCstReaderCollator *c, const struct PRESInstanceHandle *handle) noexcept
{
    assertAreaHeld(c);
    /* The lists' hash and compare functions read only the key hash and
     * its length of the one list searched: the rest of the record, which
     * a sample's lookup would otherwise clear every time, is left unset. */
    struct PRESCstReaderCollatorKeyedEntry key;
    struct VRAKSkiplistNode *node = nullptr;
    // With both representations enabled, a hash that is not of an XCDR2 kind is found only in the
    // secondary list, which must exist in that case. With a single representation, the primary
    // list is used whatever the handle's kind.
    if (hasBothRepresentations(c) && handle->kind != PRES_INSTANCE_HANDLE_KIND_XCDR2 &&
        handle->kind != PRES_INSTANCE_HANDLE_KIND_XCDR2_MD5) {
        memcpy(key.secondaryKeyHash, handle->keyHash, sizeof(key.secondaryKeyHash));
        key.secondaryKeyHashLength = clampHashLength(handle->length);
        node = VRAKHashedSkiplist_findNodeEA(c->keyedSecondaryList, &key);
    } else {
        memcpy(key.keyHash, handle->keyHash, sizeof(key.keyHash));
        key.keyHashLength = clampHashLength(handle->length);
        node = VRAKHashedSkiplist_findNodeEA(c->keyedList, &key);
    }
    return node != nullptr ? static_cast<struct PRESCstReaderCollatorKeyedEntry *>(node->userData) : nullptr;
}

// Shared last step of the two lookups: an instance that is unknown or merely detached is reported
// as a handle of zeros that keeps its standard length. The handle is changed in place, so the
// caller tells a miss from a hit by the handle alone.
static void keepIfRegistered(struct PRESCstReaderCollator *c, struct PRESInstanceHandle *handle) noexcept
{
    struct PRESCstReaderCollatorKeyedEntry *k = PRESCstReaderCollator_findInstance(c, handle);
    if (k == nullptr || k->registered == nullptr) {
        memset(handle, 0, sizeof(*handle));
        handle->length = PRES_INSTANCE_HANDLE_KEY_HASH_LENGTH;
    }
}

void PRESCstReaderCollator_lookupInstance(struct PRESCstReaderCollator *c, const void *keySample,
                                          struct PRESInstanceHandle *handle) noexcept
{
    assertAreaHeld(c);
    const struct PRESTypePlugin *plugin = c->base.typePlugin;
    // XCDR2 is preferred when it is enabled at all. The resulting handle then leads findInstance
    // to the primary list, both when one representation is enabled and when both are.
    const int32_t xcdr2 = (c->childProperty.dataRepresentationMask & PRES_CST_READER_COLLATOR_XCDR2) != 0;
    struct MIGRtpsKeyHash keyHash;
    memset(&keyHash, 0, sizeof(keyHash));
    memset(handle, 0, sizeof(*handle));
    handle->length = PRES_INSTANCE_HANDLE_KEY_HASH_LENGTH;
    // On this path the handle is already the "not found" value, with zero hash and kind and the
    // standard length, so returning early gives the same result as an unknown instance.
    if (plugin->instanceToKeyHash == nullptr ||
        !plugin->instanceToKeyHash(c->typePluginEndpointData, &keyHash, keySample,
                                   xcdr2 ? PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR2_BE
                                         : PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR_BE)) {
        return;
    }
    memcpy(handle->keyHash, keyHash.value, PRES_INSTANCE_HANDLE_KEY_HASH_LENGTH);
    // Relies on the MD5 kind being numbered one above the plain kind of the same representation.
    handle->kind = (xcdr2 ? PRES_INSTANCE_HANDLE_KIND_XCDR2 : PRES_INSTANCE_HANDLE_KIND_XCDR) +
                   (c->childProperty.forceMd5KeyHash ? 1 : 0);
    keepIfRegistered(c, handle);
}

void PRESCstReaderCollator_lookupInstanceX(struct PRESCstReaderCollator *c, const uint32_t keyHash[4],
                                           struct PRESInstanceHandle *handle) noexcept
{
    assertAreaHeld(c);
    for (int i = 0; i < 4; ++i) {
        // Each word is spread out with its most significant byte first, whatever the host's byte
        // order: 0x01020304 becomes the bytes 01 02 03 04. The handle is marked as XCDR, so a
        // collator with both representations searches its secondary list for it.
        handle->keyHash[4 * i] = (uint8_t)(keyHash[i] >> 24);
        handle->keyHash[4 * i + 1] = (uint8_t)(keyHash[i] >> 16);
        handle->keyHash[4 * i + 2] = (uint8_t)(keyHash[i] >> 8);
        handle->keyHash[4 * i + 3] = (uint8_t)keyHash[i];
    }
    handle->length = PRES_INSTANCE_HANDLE_KEY_HASH_LENGTH;
    handle->kind = PRES_INSTANCE_HANDLE_KIND_XCDR;
    keepIfRegistered(c, handle);
}

/* The instance an entry names: by the entry's handle, or by its
 * secondary handle (which then gives the entry its primary handle). 0 when
 * the entry cannot name an instance. */
static int32_t findEntryInstance(struct PRESCstReaderCollator *c, struct PRESCstReaderCollatorEntry *e,
                                 struct PRESCstReaderCollatorKeyedEntry **found, struct VRAKWorker *worker) noexcept
{
    if (e->instanceHandle.kind != PRES_INSTANCE_HANDLE_KIND_NONE) {
        *found = PRESCstReaderCollator_findInstance(c, &e->instanceHandle);
        // Success does not mean that the instance exists: *found may be null here, and
        // assertInstance then creates the instance from the primary handle.
        return 1;
    }
    if (e->secondaryInstanceHandle.kind != PRES_INSTANCE_HANDLE_KIND_NONE) {
        struct PRESCstReaderCollatorKeyedEntry *k = PRESCstReaderCollator_findInstance(c, &e->secondaryInstanceHandle);
        if (k != nullptr) {
            // The entry takes over the primary hash of the instance it matched, so that later
            // steps can use its primary handle. A secondary hash that matches nothing cannot
            // create an instance, because the primary hash that keyedList needs is not known.
            memcpy(e->instanceHandle.keyHash, k->keyHash, sizeof(e->instanceHandle.keyHash));
            e->instanceHandle.length = PRES_INSTANCE_HANDLE_KEY_HASH_LENGTH;
            e->instanceHandle.kind = k->keyHashLength != 0 ? collatorKind(c) : PRES_INSTANCE_HANDLE_KIND_NONE;
            *found = k;
            return 1;
        }
    }
    PRESCstReaderCollatorLog(ORX_LOG_BIT_WARNING, worker, ORX_LOG_ANY_FAILURE_s,
                             "keyhash not available, dropping the sample...");
    return 0;
}

static const void *firstSampleData(const struct PRESCstReaderCollatorEntry *e) noexcept
{
    struct VRAKInlineListNode *n = VRAKInlineList_getFirst(&e->samples);
    return n != nullptr ? reinterpret_cast<const struct PRESCstReaderCollatorSample *>(n)->userData : nullptr;
}

// Finds or creates the instance an entry belongs to and, when asked, registers it. A caller that
// already knows the instance passes it as k, which skips the lookup. *created and *newlyRegistered
// report what this call changed; both are cleared first, so they are 0 when the lookup or the
// creation fails.
struct PRESCstReaderCollatorKeyedEntry *
PRESCstReaderCollator_assertInstance(struct PRESCstReaderCollator *c, int32_t *created, int32_t *newlyRegistered,
                                     struct PRESCstReaderCollatorEntry *e, struct PRESCstReaderCollatorKeyedEntry *k,
                                     const struct ORXNtpTime *time, const struct MIGRtpsGuid *registrationGuid,
                                     int32_t doRegister, struct VRAKWorker *worker) noexcept
{
    assertAreaHeld(c, worker);
    *created = 0;
    *newlyRegistered = 0;
    // A serialized key can be made only from a sample that carries data or a key. An instance
    // first met without either is stored without one, and a later entry that has it fills the gap
    // further down.
    const int32_t needsKey = e->hasData || e->hasKey;
    if (k == nullptr && !findEntryInstance(c, e, &k, worker)) {
        return nullptr;
    }
    if (k == nullptr) {
        // A new instance is registered as part of its creation, even when doRegister is 0; that
        // flag matters only for an instance that already exists, and for the registration GUID.
        k = PRESCstReaderCollator_addInstanceEntry(c, &e->instanceHandle, &e->secondaryInstanceHandle, needsKey,
                                                   firstSampleData(e), time, worker);
        if (k == nullptr) {
            PRESCstReaderCollatorLog(ORX_LOG_BIT_WARNING, worker, ORX_LOG_ADD_FAILURE_s, "instance entry");
            return nullptr;
        }
        *created = 1;
        *newlyRegistered = 1;
    } else {
        // The secondary hash can become known later than the instance. It is filled in once, while
        // its length is still 0, and a hash already stored is not replaced. This happens before
        // the doRegister test, so an unregistered instance benefits too.
        if (e->secondaryInstanceHandle.kind != PRES_INSTANCE_HANDLE_KIND_NONE && k->secondaryKeyHashLength == 0 &&
            c->keyedSecondaryList != nullptr) {
            addSecondaryNode(c, k, &e->secondaryInstanceHandle, worker);
        }
        if (!doRegister) {
            return k;
        }
        if (k->registered == nullptr) {
            if (PRESCstReaderCollator_addRegisteredInstanceEntry(c, k, time, worker) == nullptr) {
                PRESCstReaderCollatorLog(ORX_LOG_BIT_WARNING, worker, ORX_LOG_ADD_FAILURE_s, "instance entry");
                return nullptr;
            }
            *newlyRegistered = 1;
        }
        if (k->serializedKey == nullptr && needsKey) {
            // Sample data is passed on only for a user key; for a GUID key, getSerializedKey takes
            // the key from the stored key hash and does not look at the data.
            const int32_t userKey = c->base.typePlugin->getKeyKind != nullptr &&
                                    c->base.typePlugin->getKeyKind() == PRES_TYPEPLUGIN_USER_KEY;
            if (!PRESCstReaderCollator_getSerializedKey(c, k, userKey ? firstSampleData(e) : nullptr, worker)) {
                PRESCstReaderCollatorLogParam(ORX_LOG_BIT_ERROR, worker, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                              "serialized key\n");
                // A registration made by this very call is taken back, whereas one that existed
                // before stays as it was.
                if (*newlyRegistered) {
                    PRESCstReaderCollator_removeRegisteredInstanceEntry(c, k->registered, worker);
                    *newlyRegistered = 0;
                }
                return nullptr;
            }
        }
    }
    if (doRegister && registrationGuid != nullptr && k->registered != nullptr) {
        k->registered->registrationGuid = *registrationGuid;
    }
    return k;
}

// Creates an instance in order: room under the instance limit, virtual-writer nodes, record, key,
// registration, lists. On failure it returns null, and a record taken by then has gone back to its
// pool. The handle must carry the primary hash, and *time becomes the time of the first state
// change.
struct PRESCstReaderCollatorKeyedEntry *
PRESCstReaderCollator_addInstanceEntry(struct PRESCstReaderCollator *c, const struct PRESInstanceHandle *handle,
                                       const struct PRESInstanceHandle *secondaryHandle, int32_t needsSerializedKey,
                                       const void *keyData, const struct ORXNtpTime *time,
                                       struct VRAKWorker *worker) noexcept
{
    assertAreaHeld(c, worker);
    // Expired entries are pruned first, since that may free room without giving up a live
    // instance; the limit is then tested again. A victim is only noted in instanceToReplace here
    // and not removed. removeInstance and removeInstanceEntry clear the note when that instance
    // goes.
    if (atInstanceLimit(c)) {
        if (c->entryExpirationEnabled) {
            PRESCstReaderCollator_pruneAndUpdate(c, time, 0, 0, nullptr, 0, nullptr, 0, nullptr, nullptr, worker);
        }
        if (atInstanceLimit(c)) {
            c->instanceToReplace = PRESCstReaderCollator_findReplaceableInstance(c);
            if (c->instanceToReplace == nullptr) {
                logInstanceLimit(c, worker);
                return nullptr;
            }
        }
    }
    // Done before a record is taken, so that a failure here has nothing to give back.
    if (!assertInstanceVirtualWriterNodes(c, worker)) return nullptr;
    struct PRESCstReaderCollatorKeyedEntry *k = takeKeyedEntry(c, worker);
    if (k == nullptr) {
        return nullptr;
    }
    initializeKeyedEntry(k, handle, time);
    if (!VRAKSkiplist_init(&k->virtualWriters, &c->instanceVirtualWriterListDescription, compareInstanceVirtualWriters,
                           nullptr, 0, 0)) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, worker, ORX_LOG_INIT_FAILURE_s, "entry skiplist");
        VRAKFastBufferPool_returnBuffer(c->keyedEntryPool, k);
        return nullptr;
    }
    if (!completeKeyedEntry(c, k, secondaryHandle, needsSerializedKey, keyData, time, worker)) {
        // completeKeyedEntry has already taken the record out of its lists and released the key,
        // so what is left is the virtual-writer list and the record. The entries go before the
        // skiplist that holds them.
        PRESCstReaderCollator_returnInstanceVirtualWriterEntries(c, k);
        VRAKSkiplist_finalize(&k->virtualWriters);
        VRAKFastBufferPool_returnBuffer(c->keyedEntryPool, k);
        return nullptr;
    }
    return k;
}

// Registers an instance, new or detached, and appends it to the registered list. k may be null,
// giving a registered entry without a keyed entry. The new entry has instance state 0, which no
// statistic counts, and this function puts the instance in no state list.
struct PRESCstReaderCollatorRegisteredKeyedEntry *
PRESCstReaderCollator_addRegisteredInstanceEntry(struct PRESCstReaderCollator *c,
                                                 struct PRESCstReaderCollatorKeyedEntry *k,
                                                 const struct ORXNtpTime *time, struct VRAKWorker *worker) noexcept
{
    assertAreaHeld(c, worker);
    // When addInstanceEntry has already chosen a victim, the choice is kept instead of searching
    // again; the search here serves callers that register a detached instance directly.
    if (atInstanceLimit(c) && c->instanceToReplace == nullptr) {
        c->instanceToReplace = PRESCstReaderCollator_findReplaceableInstance(c);
        if (c->instanceToReplace == nullptr) {
            logInstanceLimit(c, worker);
            return nullptr;
        }
    }
    auto *r = static_cast<struct PRESCstReaderCollatorRegisteredKeyedEntry *>(
        VRAKFastBufferPool_getBufferWithSize(c->registeredKeyedEntryPool, VRAK_FAST_BUFFER_POOL_BUFFER_SIZE_AUTO));
    if (r == nullptr) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, worker, ORX_LOG_CREATION_FAILURE_s, "entry");
        return nullptr;
    }
    memset(r, 0, sizeof(*r));
    // The counters are needed only when query-condition filters are allowed; otherwise the pointer
    // stays null, which returnRegisteredEntry checks. The buffer is cleared over its full pool
    // size because it may hold the counts of an earlier instance.
    if (c->childProperty.maxQueryConditionFilters > 0) {
        r->filteredSampleCounters =
            VRAKFastBufferPool_getBufferWithSize(c->filteredSampleCountersPool, VRAK_FAST_BUFFER_POOL_BUFFER_SIZE_AUTO);
        if (r->filteredSampleCounters == nullptr) {
            VRAKFastBufferPool_returnBuffer(c->registeredKeyedEntryPool, r);
            PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, worker, ORX_LOG_CREATION_FAILURE_s, "filteredSampleCounters");
            return nullptr;
        }
        memset(r->filteredSampleCounters, 0, (size_t)VRAKFastBufferPool_getBufferSize(c->filteredSampleCountersPool));
    }
    // The instance leaves the detached list only after both allocations have succeeded, so a
    // failed registration leaves it detached and counted as such. A new record is in no list yet
    // and skips this.
    if (k != nullptr && k->node.inlineList == &c->detachedInstanceList) {
        VRAKInlineList_removeNodeEA(&c->detachedInstanceList, &k->node);
        --c->statistics.detached_instance_count;
    }
    r->keyedEntry = k;
    r->lastUpdateTime = *time;
    r->stateChangeTimePending = 1;
    VRAKInlineList_init(&r->entries);
    if (k != nullptr) k->registered = r;
    ++c->registeredInstanceCount;
    // Appending at the tail keeps the registered list in order of registration. An empty list has
    // a null tail, and the new entry then becomes the head as well.
    r->prevRegistered = c->lastRegisteredInstance;
    if (c->lastRegisteredInstance != nullptr) {
        c->lastRegisteredInstance->nextRegistered = r;
    } else {
        c->firstRegisteredInstance = r;
    }
    c->lastRegisteredInstance = r;
    return r;
}

// Links an entry to its instance, or refuses it with *reason set. The instance's sample counts are
// only read, not raised, and *reason is left untouched on success.
struct PRESCstReaderCollatorEntry *PRESCstReaderCollator_addEntryToInstance(
    struct PRESCstReaderCollator *c, int32_t *reason, struct PRESCstReaderCollatorRegisteredKeyedEntry *r,
    struct PRESCstReaderCollatorEntry *e, int32_t checkLimit, struct VRAKWorker *worker) noexcept
{
    assertAreaHeld(c, worker);
    const int32_t max = c->childProperty.maxSamplesPerInstance;
    // A negative maximum means no limit. With a maximum of 5, a limitedSampleCount of 4 is
    // accepted and 5 is refused; a negative count is refused as well. With checkLimit 0 the entry
    // is linked regardless.
    if (checkLimit && max >= 0 && (r->limitedSampleCount < 0 || r->limitedSampleCount >= max)) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_WARNING, worker, PRES_LOG_CST_READER_COLLATOR_EXCEEDED_sd,
                                 "ResourceLimitsQosPolicy.max_samples_per_instance", (int)max);
        *reason = PRES_CST_READER_COLLATOR_REASON_LIMIT;
        return nullptr;
    }
    VRAKInlineList_addNodeToBackEA(&r->entries, &e->node);
    // A size of 1 right after the insertion means that the instance was empty before. The second
    // test avoids linking a node that is already in a list, which would corrupt it.
    if (VRAKInlineList_getSize(&r->entries) == 1 && r->node.inlineList == nullptr) {
        VRAKInlineList_addNodeToBackEA(&c->nonEmptyInstanceList, &r->node);
    }
    return e;
}

// Takes one candidate from each state list, by that state's own removal kind, and picks the one
// whose state changed longest ago. Null means that no instance may be replaced, and the callers
// then refuse the new one. Nothing is removed here.
struct PRESCstReaderCollatorKeyedEntry *
PRESCstReaderCollator_findReplaceableInstance(struct PRESCstReaderCollator *c) noexcept
{
    assertAreaHeld(c);
    struct PRESCstReaderCollatorKeyedEntry *candidates[3] = {
        firstQualifying(&c->noWritersInstanceList, c->childProperty.noWritersInstanceRemoval),
        firstQualifying(&c->disposedInstanceList, c->childProperty.disposedInstanceRemoval),
        firstQualifying(&c->aliveInstanceList, c->childProperty.aliveInstanceRemoval)};
    struct PRESCstReaderCollatorKeyedEntry *victim = nullptr;
    for (struct PRESCstReaderCollatorKeyedEntry *k : candidates) {
        if (k != nullptr &&
            (victim == nullptr || ORXNtpTime_compare(&k->stateChangeTime, &victim->stateChangeTime) < 0)) {
            victim = k;
        }
    }
    return victim;
}

// Detaches an instance: its registered entry is unlinked and returned, while its keyed entry moves
// to the back of the detached list. Entries still linked to r are not released here, so
// removeInstance removes them first. The detached count is left to the callers, because
// removeInstanceEntry takes the record off that list again at once.
void PRESCstReaderCollator_removeRegisteredInstanceEntry(struct PRESCstReaderCollator *c,
                                                         struct PRESCstReaderCollatorRegisteredKeyedEntry *r,
                                                         struct VRAKWorker *worker) noexcept
{
    assertAreaHeld(c, worker);
    struct PRESCstReaderCollatorKeyedEntry *k = r->keyedEntry;
    // A walk in progress may be standing on this entry; moving it on keeps it from following a
    // link out of memory that has gone back to the pool.
    if (c->instanceIterator == r) {
        c->instanceIterator = r->nextRegistered;
    }
    PRESCstReaderCollator_decrementInstanceStatistics(c, r->instanceState, worker);
    if (r->prevRegistered != nullptr) {
        r->prevRegistered->nextRegistered = r->nextRegistered;
    } else {
        c->firstRegisteredInstance = r->nextRegistered;
    }
    if (r->nextRegistered != nullptr) {
        r->nextRegistered->prevRegistered = r->prevRegistered;
    } else {
        c->lastRegisteredInstance = r->prevRegistered;
    }
    if (r->node.inlineList != nullptr) {
        VRAKInlineList_removeNodeEA(&c->nonEmptyInstanceList, &r->node);
    }
    if (k != nullptr) {
        // When instance state is recovered, the writer entries stay with the detached instance,
        // and removeInstanceEntry releases them later.
        if (!recoversInstanceState(c)) {
            PRESCstReaderCollator_removeInstanceRemoteWriterEntries(c, k);
        }
        leaveList(k);
        VRAKInlineList_addNodeToBackEA(&c->detachedInstanceList, &k->node);
        k->registered = nullptr;
    }
    --c->registeredInstanceCount;
    returnRegisteredEntry(c, r);
}

// Empties an instance and then either forgets it or detaches it, keeping its minimum state.
// Returns 0 when samples on loan keep it from being emptied, in which case it stays registered.
int32_t PRESCstReaderCollator_removeInstance(struct PRESCstReaderCollator *c, struct PRESCstReaderCollatorKeyedEntry *k,
                                             int32_t removeCompletely, uint32_t *queryFilterChanges,
                                             struct VRAKWorker *worker) noexcept
{
    assertAreaHeld(c, worker);
    if (k->registered != nullptr && !removeInstanceSamples(c, k->registered, queryFilterChanges, worker)) {
        return 0;
    }
    if (c->instanceToReplace == k) {
        c->instanceToReplace = nullptr;
    }
    const struct PRESCstReaderCollatorChildProperty *p = &c->childProperty;
    // The record is kept only if there is a virtual writer list, complete removal was not asked
    // for, and some setting works per instance: instance access scope, a destination order scope
    // other than topic, or exclusive ownership. With topic scope and shared ownership the instance
    // is removed entirely; switching to exclusive ownership alone makes it detached instead.
    if (c->virtualWriterList == nullptr || removeCompletely ||
        (p->accessScope != PRES_CST_READER_COLLATOR_ACCESS_SCOPE_INSTANCE &&
         p->destinationOrderScope == PRES_CST_READER_COLLATOR_TOPIC_SCOPE &&
         p->ownershipKind != PRES_CST_READER_COLLATOR_EXCLUSIVE_OWNERSHIP)) {
        return PRESCstReaderCollator_removeInstanceEntry(c, k, 1, worker);
    }
    if (k->registered != nullptr) {
        PRESCstReaderCollator_removeRegisteredInstanceEntry(c, k->registered, worker);
        struct PRESCstReaderCollatorCacheStatus *s = &c->statistics;
        ++s->detached_instance_count;
        // The peak follows the current count only while the number of known instances is within
        // the total limit: with a limit of 100 it can rise at 100 known instances but not at 101.
        if (s->detached_instance_count > s->detached_instance_count_peak &&
            (p->totalInstanceCount.maximal < 0 || p->totalInstanceCount.maximal >= c->keyedList->nodeCount)) {
            s->detached_instance_count_peak = s->detached_instance_count;
        }
    }
    return 1;
}

// Forgets an instance altogether, registered or detached. returnToPool 0 leaves the emptied record
// with the caller for reuse. On 0 nothing has been changed, because the primary node is looked up
// before anything is released.
int32_t PRESCstReaderCollator_removeInstanceEntry(struct PRESCstReaderCollator *c,
                                                  struct PRESCstReaderCollatorKeyedEntry *k, int32_t returnToPool,
                                                  struct VRAKWorker *worker) noexcept
{
    assertAreaHeld(c, worker);
    struct VRAKSkiplistNode *node = VRAKHashedSkiplist_removeNodeEA(c->keyedList, k);
    if (node == nullptr) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_WARNING, worker, ORX_LOG_REMOVE_FAILURE_s, "node");
        return 0;
    }
    VRAKHashedSkiplist_deleteNode(c->keyedList, node);
    // This removal looks the record up by its hash too, so the hashes must stay intact until both
    // nodes are gone.
    if (c->keyedSecondaryList != nullptr && k->secondaryKeyHashLength != 0) {
        struct VRAKSkiplistNode *secondary = VRAKHashedSkiplist_removeNodeEA(c->keyedSecondaryList, k);
        if (secondary != nullptr) VRAKHashedSkiplist_deleteNode(c->keyedSecondaryList, secondary);
    }
    if (k->serializedKey != nullptr && k->serializedKey != k->keyHash) {
        PRESCstReaderCollator_returnSerializedKeyBuffer(c, k->serializedKey);
    }
    k->serializedKey = nullptr;
    // A registered instance passes through the detached list without being counted there, and
    // leaveList takes it out below. One that was already detached had been counted, so the count
    // drops for it alone.
    if (k->registered != nullptr) {
        PRESCstReaderCollator_removeRegisteredInstanceEntry(c, k->registered, worker);
    } else {
        --c->statistics.detached_instance_count;
    }
    // Without state recovery these entries went when the instance was detached; with it they are
    // still here and would be lost along with the record.
    if (recoversInstanceState(c)) {
        PRESCstReaderCollator_removeInstanceRemoteWriterEntries(c, k);
    }
    PRESCstReaderCollator_returnInstanceVirtualWriterEntries(c, k);
    VRAKSkiplist_finalize(&k->virtualWriters);
    leaveList(k);
    if (c->instanceToReplace == k) {
        c->instanceToReplace = nullptr;
    }
    if (returnToPool) {
        VRAKFastBufferPool_returnBuffer(c->keyedEntryPool, k);
    }
    return 1;
}

// Removes an instance that holds no samples if one of the given conditions applies to it. The
// entry must have a keyed entry, and r must not be used after the call, since a purge returns it
// to its pool.
void PRESCstReaderCollator_autoPurgeInstance(struct PRESCstReaderCollator *c,
                                             struct PRESCstReaderCollatorRegisteredKeyedEntry *r, int32_t conditions,
                                             struct VRAKWorker *worker) noexcept
{
    assertAreaHeld(c, worker);
    /* Samples on loan point at their instance: it stays while any is out. */
    if (r->sampleCount != 0 || r->inUse != 0) {
        return;
    }
    struct PRESCstReaderCollatorKeyedEntry *k = r->keyedEntry;
    int32_t writers = VRAKInlineList_getSize(&k->remoteWriterEntries);
    // With state recovery, the list may still hold entries of writers that are gone, so its size
    // says nothing about live writers; an alive count of 0 is taken as having none.
    if (recoversInstanceState(c) && r->aliveWriterCount == 0) {
        writers = 0;
    }
    const struct PRESCstReaderCollatorChildProperty *p = &c->childProperty;
    int32_t purge = 0;
    // A delay of exactly zero purges a disposed instance at once, even with writers left; an
    // infinite delay purges it only when no writer is left. With two writers, zero removes it and
    // infinite keeps it. Any other delay does not trigger a purge here.
    if ((conditions & PRES_CST_READER_COLLATOR_PURGE_DISPOSED) && r->instanceState == PRES_INSTANCE_STATE_DISPOSED &&
        (isExactlyZero(&p->autopurgeDisposedInstancesDelay) ||
         (ORXNtpTime_isInfinite(&p->autopurgeDisposedInstancesDelay) && writers == 0))) {
        purge = 1;
    }
    if ((conditions & PRES_CST_READER_COLLATOR_PURGE_NO_WRITERS) &&
        r->instanceState == PRES_INSTANCE_STATE_NO_WRITERS && writers == 0 &&
        isExactlyZero(&p->autopurgeNoWriterInstancesDelay)) {
        purge = 1;
    }
    // This condition ignores both the instance state and the configured delays.
    if ((conditions & PRES_CST_READER_COLLATOR_PURGE_WRITERLESS) && writers == 0) {
        purge = 1;
    }
    if (purge && !PRESCstReaderCollator_removeInstance(c, k, p->keepMinimumStateForInstances == 0, nullptr, worker)) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, worker, ORX_LOG_REMOVE_FAILURE_s, "instance");
    }
}

// Returns a buffer for one serialized key and its usable size in *size, or null after logging. The
// pointer lies just past the marker, so it must be released through returnSerializedKeyBuffer and
// not handed to the pool or heap directly.
uint8_t *PRESCstReaderCollator_getKeyBuffer(struct PRESCstReaderCollator *c, int32_t *size, const void *keyData,
                                            struct VRAKWorker *worker) noexcept
{
    assertAreaHeld(c, worker);
    const int32_t poolCapacity = VRAKFastBufferPool_getBufferSize(c->serializedKeyPool) - KEY_MARKER_SIZE;
    // When the pool is not capped, its buffers are taken to fit any key, so the size is not
    // computed and the heap is not used.
    uint32_t needed = (uint32_t)poolCapacity;
    if (c->serializedKeyPoolCapped) {
        /* This key's own size; the plug-in sizes the sample that carries it,
         * which is never smaller than the key. */
        const struct PRESTypePlugin *plugin = c->base.typePlugin;
        needed = plugin->getSerializedSampleSize != nullptr
                     ? plugin->getSerializedSampleSize(c->typePluginEndpointData, 1, keyEncapsulation(c), 0, keyData)
                     : (uint32_t)c->serializedKeyMaxSize;
        // The size must fit in the int32_t result, and adding the marker must not wrap around. The
        // largest size accepted is INT32_MAX - 16, that is 2147483631.
        if (needed >= 0xFFFFFFFCu || needed > (uint32_t)(INT32_MAX - 16)) {
            PRESCstReaderCollatorLogParam(ORX_LOG_BIT_ERROR, worker, ORX_LOG_OVERFLOW_FAILURE_TEMPLATE,
                                          "serialized sample size\n");
            return nullptr;
        }
    }
    uint8_t *block = nullptr;
    uint32_t marker = KEY_MARKER_POOL;
    // A key of exactly the pool's capacity still fits. With a capacity of 64, a need of 64 takes a
    // pool buffer, while 65 allocates 69 bytes on the heap, marker included. A pool buffer is
    // reported with its full capacity rather than the size needed.
    if (needed > (uint32_t)poolCapacity) {
        if (!ORXOsapiHeap_allocateBufferAligned(&block, (size_t)needed + KEY_MARKER_SIZE, 4)) {
            block = nullptr;
        }
        marker = KEY_MARKER_HEAP;
    } else {
        needed = (uint32_t)poolCapacity;
        block = static_cast<uint8_t *>(
            VRAKFastBufferPool_getBufferWithSize(c->serializedKeyPool, VRAK_FAST_BUFFER_POOL_BUFFER_SIZE_AUTO));
    }
    if (block == nullptr) {
        PRESCstReaderCollatorLogParam(ORX_LOG_BIT_ERROR, worker, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                                      "serialized key buffer\n");
        return nullptr;
    }
    memcpy(block, &marker, sizeof(marker));
    *size = (int32_t)needed;
    return block + KEY_MARKER_SIZE;
}

// Accepts null, but otherwise only a pointer from getKeyBuffer: the marker is read from the 4
// bytes in front of it. This is why the callers first compare serializedKey with keyHash.
void PRESCstReaderCollator_returnSerializedKeyBuffer(struct PRESCstReaderCollator *c, uint8_t *buffer) noexcept
{
    if (buffer == nullptr) return;
    uint8_t *block = buffer - KEY_MARKER_SIZE;
    uint32_t marker = 0;
    memcpy(&marker, block, sizeof(marker));
    if (marker == KEY_MARKER_POOL) {
        VRAKFastBufferPool_returnBuffer(c->serializedKeyPool, block);
    } else {
        ORXOsapiHeap_freeBufferAligned(block);
    }
}

// Gives the instance its serialized key, depending on the plug-in's key kind. On failure the
// record's key fields are unchanged and the buffer is already returned. On success the key belongs
// to the record until the instance is removed.
int32_t PRESCstReaderCollator_getSerializedKey(struct PRESCstReaderCollator *c,
                                               struct PRESCstReaderCollatorKeyedEntry *k, const void *keyData,
                                               struct VRAKWorker *worker) noexcept
{
    assertAreaHeld(c, worker);
    const struct PRESTypePlugin *plugin = c->base.typePlugin;
    const int32_t kind = plugin->getKeyKind != nullptr ? plugin->getKeyKind() : PRES_TYPEPLUGIN_NO_KEY;
    // The GUID key is kept by pointing into the record itself, so nothing is allocated, and the
    // length is left at 0.
    if (kind == PRES_TYPEPLUGIN_GUID_KEY) {
        k->serializedKey = k->keyHash;
        k->serializedKeyLength = 0;
        return 1;
    }
    if (kind != PRES_TYPEPLUGIN_USER_KEY) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_FATAL, worker, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    // A collator without a key pool keeps no serialized keys. That counts as success, so a null
    // serializedKey after a return of 1 is a valid outcome.
    if (c->serializedKeyPool == nullptr) {
        k->serializedKey = nullptr;
        return 1;
    }
    int32_t size = 0;
    uint8_t *buffer = PRESCstReaderCollator_getKeyBuffer(c, &size, keyData, worker);
    if (buffer == nullptr) {
        PRESCstReaderCollatorLogParam(ORX_LOG_BIT_ERROR, worker, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                                      "serialized key\n");
        return 0;
    }
    struct ORXCdrStream stream;
    ORXCdrStream_init(&stream);
    stream.bufferStart = reinterpret_cast<char *>(buffer);
    // Alignment is measured from the start of the key, not of the block, so the marker in front
    // does not shift the padding inside the serialized key.
    stream.alignmentOrigin = stream.bufferStart;
    stream.cursor = stream.bufferStart;
    stream.length = (uint32_t)size;
    if (plugin->serializeKey == nullptr ||
        !plugin->serializeKey(c->typePluginEndpointData, keyData, &stream, 1, keyEncapsulation(c), 1,
                              c->childProperty.keySerializationParameter)) {
        PRESCstReaderCollatorLogParam(ORX_LOG_BIT_ERROR, worker, ORX_LOG_FAILED_TO_SERIALIZE_TEMPLATE, "key\n");
        PRESCstReaderCollator_returnSerializedKeyBuffer(c, buffer);
        return 0;
    }
    k->serializedKey = buffer;
    // The length is what the serializer wrote, not the size of the buffer: a cursor 20 bytes past
    // the start gives 20 even in a buffer of 64.
    k->serializedKeyLength = (int32_t)(stream.cursor - stream.bufferStart);
    return 1;
}

// Releases the instance's links to its remote writers. It may be called on an instance that has
// none, and leaves the list empty and usable.
void PRESCstReaderCollator_removeInstanceRemoteWriterEntries(struct PRESCstReaderCollator *c,
                                                             struct PRESCstReaderCollatorKeyedEntry *k) noexcept
{
    assertAreaHeld(c);
    struct VRAKInlineListNode *n;
    while ((n = VRAKInlineList_getFirst(&k->remoteWriterEntries)) != nullptr) {
        auto *w = reinterpret_cast<struct PRESCstReaderCollatorRemoteWriterEntry *>(n);
        VRAKInlineList_removeNodeEA(&k->remoteWriterEntries, n);
        // The paired record also sits in the list of instances kept by the writer's queue. It must
        // leave that list before it is returned, or updateRemoteWriterOwnership would walk into
        // pooled memory.
        if (w->remoteWriterInstance != nullptr) {
            if (w->remoteWriterInstance->node.inlineList != nullptr) {
                VRAKInlineList_removeNodeEA(w->remoteWriterInstance->node.inlineList, &w->remoteWriterInstance->node);
            }
            VRAKFastBufferPool_returnBuffer(c->remoteWriterInstancePool, w->remoteWriterInstance);
        }
        VRAKFastBufferPool_returnBuffer(c->remoteWriterEntryPool, w);
    }
}

void PRESCstReaderCollator_decrementInstanceStatistics(struct PRESCstReaderCollator *c, int32_t instanceState,
                                                       struct VRAKWorker *worker) noexcept
{
    struct PRESCstReaderCollatorCacheStatus *s = &c->statistics;
    switch (instanceState) {
    // A registered entry starts with state 0 and has not been counted under any state, so there is
    // nothing to take back.
    case 0: break;
    case PRES_INSTANCE_STATE_ALIVE: --s->alive_instance_count; break;
    case PRES_INSTANCE_STATE_DISPOSED: --s->disposed_instance_count; break;
    case PRES_INSTANCE_STATE_NO_WRITERS: --s->no_writers_instance_count; break;
    default:
        PRESCstReaderCollatorLog(ORX_LOG_BIT_FATAL, worker, ORX_LOG_PRECONDITION_FAILURE_s, "unknown instance state");
        break;
    }
}

// Clearing the pointer and length after the return makes a second call on the same buffer do
// nothing.
void PRESCstReaderCollator_returnDecodeBuffer(struct VRAKBuffer *buffer) noexcept
{
    if (buffer == nullptr || buffer->pointer == nullptr) {
        return;
    }
    VRAKPluggableMemoryAllocator_returnBuffer(buffer->pointer);
    buffer->pointer = nullptr;
    buffer->length = 0;
}

// Higher strength wins, and a tie goes to the lower GUID. With strength 10 on both sides, a writer
// with GUID 2 displaces owner 5, but 7 does not. The current owner compares equal and so remains a
// candidate, and an instance without an owner accepts any writer of equal or higher strength.
int32_t PRESCstReaderCollator_isOwnershipCandidate(const struct PRESCstReaderCollatorRemoteWriterQueue *q,
                                                   const struct PRESCstReaderCollatorKeyedEntry *k) noexcept
{
    if (q->ownershipStrength != k->ownerStrength) {
        return q->ownershipStrength > k->ownerStrength;
    }
    return guidIsZero(&k->ownerGuid) || compareGuid(&q->writerGuid, &k->ownerGuid) <= 0;
}

// Elects the owner again from the instance's remote writers. The result does not depend on list
// order: with strengths 5, 8 and 8 the owner is the writer of strength 8 with the lower GUID. If
// no writer is eligible, the instance ends with a zero owner GUID and the lowest strength.
void PRESCstReaderCollator_resetInstanceOwner(struct PRESCstReaderCollatorKeyedEntry *k,
                                              int32_t excludeCurrentOwner) noexcept
{
    struct VRAKInlineListNode *n;
    // The mark stays on the writer's entry after this call, so later elections and updates pass
    // that writer over too. It must be set before the owner GUID is cleared below, as that GUID
    // identifies the entry.
    if (excludeCurrentOwner && !guidIsZero(&k->ownerGuid)) {
        for (n = VRAKInlineList_getFirst(&k->remoteWriterEntries); n != nullptr; n = VRAKInlineListNode_getNext(n)) {
            auto *w = reinterpret_cast<struct PRESCstReaderCollatorRemoteWriterEntry *>(n);
            if (compareGuid(&w->remoteWriterQueue->writerGuid, &k->ownerGuid) == 0) w->ownershipExcluded = 1;
        }
    }
    k->ownerStrength = INT32_MIN;
    memset(&k->ownerGuid, 0, sizeof(k->ownerGuid));
    memset(&k->ownerVirtualGuid, 0, sizeof(k->ownerVirtualGuid));
    for (n = VRAKInlineList_getFirst(&k->remoteWriterEntries); n != nullptr; n = VRAKInlineListNode_getNext(n)) {
        auto *w = reinterpret_cast<struct PRESCstReaderCollatorRemoteWriterEntry *>(n);
        const struct PRESCstReaderCollatorRemoteWriterQueue *q = w->remoteWriterQueue;
        // A writer with a nonzero inactivation time is not eligible, whatever its strength.
        if (w->ownershipExcluded || !isExactlyZero(&q->inactivationTime)) continue;
        if (PRESCstReaderCollator_isOwnershipCandidate(q, k)) {
            k->ownerGuid = q->writerGuid;
            k->ownerVirtualGuid = q->virtualGuid;
            k->ownerStrength = q->ownershipStrength;
        }
    }
}

// Applies a change in one writer to the instances linked to it. With lost 0, the writer takes over
// where it is a candidate, and where it already owns the instance its stored strength and virtual
// GUID are refreshed. With lost set, the instances it owns elect an owner again, and the others
// are untouched.
void PRESCstReaderCollator_updateRemoteWriterOwnership(struct PRESCstReaderCollatorRemoteWriterQueue *q,
                                                       int32_t lost) noexcept
{
    for (struct VRAKInlineListNode *n = VRAKInlineList_getFirst(&q->instances); n != nullptr;
         n = VRAKInlineListNode_getNext(n)) {
        auto *ri = reinterpret_cast<struct PRESCstReaderCollatorRemoteWriterInstance *>(n);
        struct PRESCstReaderCollatorKeyedEntry *k = ri->keyedEntry;
        if (ri->remoteWriterEntry != nullptr && ri->remoteWriterEntry->ownershipExcluded) continue;
        // The zero test keeps an instance without an owner from being mistaken for one owned by a
        // writer whose GUID is zero.
        const int32_t owns = compareGuid(&q->writerGuid, &k->ownerGuid) == 0 && !guidIsZero(&k->ownerGuid);
        if (!lost) {
            if (owns || PRESCstReaderCollator_isOwnershipCandidate(q, k)) {
                k->ownerGuid = q->writerGuid;
                k->ownerVirtualGuid = q->virtualGuid;
                k->ownerStrength = q->ownershipStrength;
            }
        } else if (owns) {
            // Passing 0 does not exclude the writer, so while it is still in the instance's list
            // it loses only if its inactivation time is already set; otherwise it can be elected
            // again.
            PRESCstReaderCollator_resetInstanceOwner(k, 0);
        }
    }
}

} // extern "C"
