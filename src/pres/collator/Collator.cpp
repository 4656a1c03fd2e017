/* The collator record: creation from its property and deletion.
 *
 * Ownership: the collator owns its pools, its three skiplist descriptions,
 * its instance lists and remote-writer list, its two scratch streams, the
 * copies of the topic and type names and the shared user-data sample (given
 * back through the type plug-in). It does not own the type plug-in, the
 * clock, the reader record or its exclusive area.
 *
 * Threads: none of its own. Every call runs in the reader's exclusive area
 * (see Collator.h), so the pools are created without a mutex.
 *
 * Lifecycle: PRESCstReaderCollator_new -> operations of CollatorEntry.h and
 * CollatorInstance.h -> PRESCstReaderCollator_preDelete (optional) ->
 * PRESCstReaderCollator_delete. A failed creation runs the same deletion on
 * the half-built, zero-filled record.
 */
#include "pres/collator/Collator.h"

#include <string.h>

#include "cdr/stream/Stream.h"
#include "osapi/memory/Heap.h"
#include "pres/collator/CollatorEntry.h"
#include "pres/collator/CollatorInstance.h"
#include "pres/collator/CollatorRemoteWriter.h"
#include "pres/collator/Collator_impl.h"
#include "pres/readerQueue/IndexManager.h"
#include "pres/readerQueue/VirtualReader.h"
#include "pres/readerQueue/VirtualWriterList.h"
#include "pres/typePlugin/TypePlugin.h"

// Builds the collator record in stages and takes it apart again, and supplies the hash and compare
// functions that its instance lists are keyed by. Creation copies the settings first, because the
// later stages size lists and pools from those copies rather than from the caller's property. Pool
// sizes are first collected in a table of plans, from which the pools are then made. Remote-writer
// lists and pools, and the nodes for virtual writers per instance, wait for the assert functions.
// Deletion hands entries back before the pools and the type plug-in reference they need are gone,
// testing for null so that it also fits a half-built record.
ORX_EXTERN_C_BEGIN
const struct ORXLogMessage PRES_LOG_CST_READER_COLLATOR_EXCEEDED_sd[1] = {{0x20D1900u, "exceeded %s (%d)\n"}};
const struct ORXLogMessage PRES_LOG_CST_READER_COLLATOR_DESERIALIZE_sss[1] = {
    {0x20D1910u, "deserialize %s error in topic '%s' with type '%s'\n"}};
ORX_EXTERN_C_END

namespace zeph::pres::detail {
namespace {

// A property without a topic or type name gets a heap copy of this text. Both stored names are
// therefore non-null after a successful creation, and freeName can release them without asking
// where they came from.
constexpr const char *UNKNOWN_NAME = "unknown";

/* Which log template names a failed pool. */
enum PoolFailureLog { POOL_LOG_CREATION, POOL_LOG_FAILED_TO_CREATE, POOL_LOG_SERIALIZED_KEY };

// One row of the table filled by planPools and consumed by createPool. It separates sizing from
// creation, so the same calculation serves both the pools made at creation and those made with the
// first remote writer.
struct PoolPlan {
    // Address of the pool field inside the collator record. createPool stores its result through
    // it, so a pool made before a later failure is already where the deletion code looks for it.
    struct VRAKFastBufferPool **pool;
    const char *word;     /* in the failure message */
    const char *typeName; /* heap-monitoring name */
    int32_t bufferSize;
    // 8 for each pool except the serialized-key pool, which planPools changes to 4 after adding
    // the row.
    int32_t alignment;
    struct VRAKFastBufferPoolGrowthProperty growth;
    PoolFailureLog log;
    bool remoteWriterPart; /* made with the first remote writer */
};

// Writes *copy only on success. copyChildProperty depends on this: a name that could not be
// allocated stays null and is skipped by freeName.
int32_t duplicateName(const char **copy, const char *name) noexcept
{
    const char *source = name != nullptr ? name : UNKNOWN_NAME;
    size_t length = strlen(source);
    char *text = nullptr;
    if (!ORXOsapiHeap_allocateString(&text, length)) {
        return 0;
    }
    // The extra byte is the terminating zero, which strlen does not count: "abc" has length 3 and
    // 4 bytes are copied.
    memcpy(text, source, length + 1);
    *copy = text;
    return 1;
}

// Resets the pointer after the release, so a second call on the same field does nothing.
// copyChildProperty may already have freed the names when the deletion of the failed record comes
// here again.
void freeName(const char **name) noexcept
{
    if (*name != nullptr) {
        ORXOsapiHeap_freeString(const_cast<char *>(*name));
        *name = nullptr;
    }
}

// Copies the whole structure by value, then replaces the two borrowed name pointers with heap
// copies owned by the collator. On failure both names end up null, whichever of the two
// allocations failed.
int32_t copyChildProperty(struct PRESCstReaderCollatorChildProperty *to,
                          const struct PRESCstReaderCollatorChildProperty *from) noexcept
{
    *to = *from;
    // The assignment above has just copied the caller's pointers. They are cleared before anything
    // can fail, since the failure path below would otherwise free strings that belong to the
    // caller.
    to->topicName = nullptr;
    to->typeName = nullptr;
    if (!duplicateName(&to->topicName, from->topicName) || !duplicateName(&to->typeName, from->typeName)) {
        freeName(&to->topicName);
        freeName(&to->typeName);
        return 0;
    }
    return 1;
}

// Orders GUIDs by host, then application, instance and object id; the first word that differs
// decides. The words are compared rather than subtracted because an unsigned difference wraps: 0
// minus 0xFFFFFFFF gives 1, which would put the smaller id last.
int compareGuids(const struct MIGRtpsGuid *a, const struct MIGRtpsGuid *b) noexcept
{
    const uint32_t l[4] = {a->hostId, a->appId, a->instanceId, a->objectId};
    const uint32_t r[4] = {b->hostId, b->appId, b->instanceId, b->objectId};
    for (int i = 0; i < 4; ++i) {
        if (l[i] != r[i]) return l[i] < r[i] ? -1 : 1;
    }
    return 0;
}

// Order of the remote-writer list: by writer GUID alone, so two queues with the same GUID count as
// the same element. A null pointer sorts before a queue and two nulls are equal, which keeps the
// order consistent for null arguments too.
int compareRemoteWriterQueues(const void *left, const void *right) noexcept
{
    const auto *l = static_cast<const struct PRESCstReaderCollatorRemoteWriterQueue *>(left);
    const auto *r = static_cast<const struct PRESCstReaderCollatorRemoteWriterQueue *>(right);
    if (l == nullptr || r == nullptr) {
        return l == r ? 0 : (l == nullptr ? -1 : 1);
    }
    return compareGuids(&l->writerGuid, &r->writerGuid);
}

/* Nodes made up front for an expected count; a count that overflowed or was
 * negative makes none (the allocator grows on demand). */
uint32_t nodeCount(int32_t expected) noexcept { return expected < 0 ? 0u : (uint32_t)expected; }

/* The node allocators of the three skiplist kinds, sized by the expected counts. */
int32_t createDescriptions(struct PRESCstReaderCollator *c, struct VRAKWorker *worker) noexcept
{
    const struct PRESCstReaderCollatorChildProperty *p = &c->childProperty;
    // The description made here is shared by the primary and the secondary instance list, so it
    // has to outlive both. The delete function therefore releases it after deleteAllInstances. Its
    // first allocation covers the expected instances plus one.
    const int32_t totalInitial = p->totalInstanceCount.initial;
    if (!VRAKSkiplist_newDefaultAllocator(
            &c->instanceListDescription,
            VRAKSkiplist_getOptimumMaximumLevelWithLimit(p->totalInstanceCount.maximal, 1 << 24),
            nodeCount(growthSum(totalInitial, 1)))) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, worker, ORX_LOG_CREATION_FAILURE_s, "skiplistDescription");
        return 0;
    }
    return 1;
}

// Makes the list keyed by key hash and, if needed, a second one keyed by the secondary key hash.
// Each list pairs a hash with a compare function over the same bytes; a mismatched pair would
// search a bucket the entry was not put in.
int32_t createInstanceLists(struct PRESCstReaderCollator *c, struct VRAKWorker *worker) noexcept
{
    struct VRAKHashedSkiplistProperty hash = {PRESCstReaderCollator_hashKeyHash, c->childProperty.instanceHashBuckets};
    c->keyedList = VRAKHashedSkiplist_new(&c->instanceListDescription, PRESCstReaderCollator_compareKeyHash, &hash);
    if (c->keyedList == nullptr) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, worker, ORX_LOG_INIT_FAILURE_s, "keyedList");
        return 0;
    }
    const int32_t both = PRES_CST_READER_COLLATOR_XCDR | PRES_CST_READER_COLLATOR_XCDR2;
    // Both representation bits must be set, not just one of them. With only one representation the
    // secondary list stays null from the zero fill, and the deletion code skips it.
    if ((c->childProperty.dataRepresentationMask & both) == both) {
        struct VRAKHashedSkiplistProperty secondary = {PRESCstReaderCollator_hashSecondaryKeyHash,
                                                       c->childProperty.instanceHashBuckets};
        c->keyedSecondaryList = VRAKHashedSkiplist_new(&c->instanceListDescription,
                                                       PRESCstReaderCollator_compareSecondaryKeyHash, &secondary);
        if (c->keyedSecondaryList == nullptr) {
            PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, worker, ORX_LOG_INIT_FAILURE_s, "keyedSecondaryList");
            return 0;
        }
    }
    return 1;
}

/* The queue list and the node allocator of the queues' entry lists. */
int32_t createRemoteWriterLists(struct PRESCstReaderCollator *c, struct VRAKWorker *worker) noexcept
{
    // Runs from assertRemoteWriterParts, not at creation, and reads remoteWriterGrowth from the
    // record. It may stop halfway, leaving the descriptions it has made in the record; its caller
    // then removes them with deleteRemoteWriterParts.
    const struct PRESCstReaderCollatorChildProperty *p = &c->childProperty;
    const int32_t initial = c->remoteWriterGrowth.initial;
    // Starts with one node for each expected writer and two for each expected sample. For 4
    // writers and 32 samples that is 4 + 2 * 32 = 68 nodes.
    if (!VRAKSkiplist_newDefaultAllocator(&c->queuedEntryListDescription,
                                          VRAKSkiplist_getOptimumMaximumLevel(p->maxSamplesPerRemoteWriter),
                                          nodeCount(growthSum(initial, growthProduct(2, p->sampleCount.initial))))) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, worker, ORX_LOG_CREATION_FAILURE_s, "skiplistDescription");
        return 0;
    }
    if (!VRAKSkiplist_newDefaultAllocator(
            &c->remoteWriterListDescription,
            VRAKSkiplist_getOptimumMaximumLevelWithLimit(c->remoteWriterGrowth.maximal, 8192),
            (uint32_t)(initial > 0 ? initial : 0))) {
        PRESCstReaderCollatorLogParam(ORX_LOG_BIT_ERROR, worker, ORX_LOG_FAILED_TO_CREATE_TEMPLATE,
                                      "remote writer skiplist description");
        return 0;
    }
    c->remoteWriterList = VRAKSkiplist_new(&c->remoteWriterListDescription, compareRemoteWriterQueues, nullptr, 0, 0);
    if (c->remoteWriterList == nullptr) {
        PRESCstReaderCollatorLogParam(ORX_LOG_BIT_ERROR, worker, ORX_LOG_FAILED_TO_CREATE_TEMPLATE,
                                      "remote writer skiplist");
        return 0;
    }
    return 1;
}

/* The size of the serialized-key buffers, 0 when no key pool is kept. */
int32_t planSerializedKeys(struct PRESCstReaderCollator *c) noexcept
{
    // Needs base.typePlugin and typePluginEndpointData, so initializeRecord must have run. Types
    // without a user key, or plug-ins that cannot tell a maximum key size, get no key pool.
    const struct PRESTypePlugin *plugin = c->base.typePlugin;
    if (plugin->getKeyKind == nullptr || plugin->getKeyKind() != PRES_TYPEPLUGIN_USER_KEY ||
        plugin->getSerializedKeyMaxSize == nullptr) {
        return 0;
    }
    // When the mask allows both representations, the size is asked for the XCDR encapsulation; the
    // CDR2 one is used only if the XCDR bit is absent.
    const uint16_t encapsulation = (c->childProperty.dataRepresentationMask & PRES_CST_READER_COLLATOR_XCDR)
                                       ? PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR_LE
                                       : PRES_TYPEPLUGIN_ENCAPSULATION_ID_CDR2_LE;
    uint32_t size = plugin->getSerializedKeyMaxSize(c->typePluginEndpointData, 1, encapsulation, 0);
    /* Sizes past what a buffer can hold with its marker count as unbounded. */
    c->serializedKeyMaxSize = size > (uint32_t)(INT32_MAX - 16) ? INT32_MAX - 16 : (int32_t)size;
    if (c->serializedKeyMaxSize == 0) {
        return 0;
    }
    // A bound that is zero or more and below the key size limits the buffers and sets the capped
    // flag. With a maximum of 1000 bytes and a bound of 256, the result is 256 while
    // serializedKeyMaxSize keeps 1000. A negative bound limits nothing, and a bound of 0 leaves
    // the collator without a key pool.
    const int32_t cap = c->base.property.sampleBufferBound;
    if (cap >= 0 && cap < c->serializedKeyMaxSize) {
        c->serializedKeyPoolCapped = 1;
        return cap;
    }
    return c->serializedKeyMaxSize;
}

/* The pools of the collator, in creation order; returns how many. */
int32_t planPools(struct PRESCstReaderCollator *c, PoolPlan *plan) noexcept
{
    // Does more than fill the table: it also stores maxInfos, maxInfosInstanceReserve and the
    // serialized-key fields in the record. It runs again for the first remote writer, so the
    // settings it reads must not have changed in between, or those fields would no longer match
    // the pools already made.
    const struct PRESCstReaderCollatorChildProperty *p = &c->childProperty;
    // With some kind of instance removal enabled, the instance pools hold one entry beyond the
    // configured counts: 100 initial and 1000 maximal become 101 and 1001. Only the local copies
    // are raised, so childProperty keeps the configured limits for the other calculations here.
    const int32_t removal = anyInstanceRemoval(p);
    struct VRAKFastBufferPoolGrowthProperty instances = p->instanceCount;
    struct VRAKFastBufferPoolGrowthProperty total = p->totalInstanceCount;
    if (removal) {
        instances.initial = growthPlusOne(instances.initial);
        instances.maximal = growthPlusOne(instances.maximal);
        total.initial = growthPlusOne(total.initial);
        total.maximal = growthPlusOne(total.maximal);
    }
    const int32_t sampleInc = p->sampleCount.increment;
    const int32_t initialSamples = p->sampleCount.initial;
    const int32_t reads = p->outstandingReadCount.initial;
    // One entry per expected sample, plus, for each expected instance, one per outstanding read
    // and one more. With 32 samples, 2 reads and 8 instances this gives 32 + (2 + 1) * 8 = 56.
    const int32_t entriesInitial =
        growthSum(initialSamples, growthProduct(growthSum(reads, 1), p->instanceCount.initial));
    const int32_t filters = p->maxQueryConditionFilters;
    const int32_t infosInitial =
        growthSum(p->infoCount.initial, growthProduct(growthSum(reads, 1), p->instanceCount.initial));
    const int32_t maxReads = p->outstandingReadCount.maximal;
    // The info pool has a limit only if infos, instances and outstanding reads all have one. With
    // 100 infos, 10 instances and 4 reads the limit is 100 + 10 * (4 + 1) = 150.
    int32_t infosBounded = p->infoCount.maximal >= 0 && p->instanceCount.maximal >= 0 && maxReads >= 0;
    const int32_t infosMaximal =
        infosBounded ? growthSum(p->infoCount.maximal, growthProduct(p->instanceCount.maximal, growthSum(maxReads, 1)))
                     : -1;
    infosBounded = infosMaximal >= 0; /* a limit past the counters' range bounds nothing */
    // The pool's limit is kept as two parts. In the example of 150 above, maxInfos is 100 and the
    // instance reserve is 50. Both become -1 together when the pool is unlimited, so one must not
    // be set without the other.
    c->maxInfos = infosBounded ? p->infoCount.maximal : -1;
    c->maxInfosInstanceReserve = infosBounded ? growthProduct(maxReads + 1, p->instanceCount.maximal) : -1;
    const int32_t keyBuffer = planSerializedKeys(c);
    const struct VRAKFastBufferPoolGrowthProperty &rwi = p->remoteWritersPerInstanceCount;
    const struct VRAKFastBufferPoolGrowthProperty &rvw = p->remoteVirtualWritersPerInstanceCount;
    // Shared by the remote-writer entry pool and the remote-writer instance pool, which thus start
    // with equal counts: 2 writers per instance and 8 instances give 16 of each.
    const int32_t rwiInitial = growthProduct(rwi.initial, p->instanceCount.initial);
    const int32_t rvwMaximal = (rvw.maximal >= 0 && p->totalInstanceCount.maximal >= 0)
                                   ? growthProduct(rvw.maximal, p->totalInstanceCount.maximal)
                                   : -1;
    // Takes its value from the collator, not from childProperty, so remoteWriterGrowth has to be
    // set before the first call. An increment of 0 is raised to 1 here, as the creation function
    // does for the sample increment.
    const int32_t remoteWriterInc = c->remoteWriterGrowth.increment == 0 ? 1 : c->remoteWriterGrowth.increment;
    // Size of one pointer array, at least 1, so that a setting of zero or less does not ask the
    // pool for buffers of zero bytes.
    const int32_t perRead = p->maxSamplesPerRead > 0 ? p->maxSamplesPerRead : 1;
    int32_t n = 0;
    // Appends a row at plan[n] and advances n, so the order of the calls is the order of creation.
    // Growth is taken by value, which lets the limits be adjusted without touching the settings of
    // the caller.
    auto add = [&](struct VRAKFastBufferPool **pool, const char *word, const char *typeName, size_t size,
                   struct VRAKFastBufferPoolGrowthProperty growth, PoolFailureLog log, bool remoteWriterPart = false) {
        /* A computed initial that overflowed stays 0; a negative maximal is unlimited. */
        if (growth.initial < 0) growth.initial = 0;
        if (growth.maximal < 0) growth.maximal = -1;
        plan[n++] = PoolPlan{pool, word, typeName, (int32_t)size, 8, growth, log, remoteWriterPart};
    };
    // Without a limit of its own, like the sample pool below. The configured sample limit is held
    // in maxSamples instead, where the creation function moves it.
    add(&c->entryPool, "entryPool", "PRESCstReaderCollatorEntry", sizeof(struct PRESCstReaderCollatorEntry),
        {entriesInitial, -1, sampleInc}, POOL_LOG_CREATION);
    if (p->computeSampleSignature) {
        add(&c->sampleSignaturePool, "sampleSignaturePool", "PRESSampleSignature", kSampleSignatureSize,
            {entriesInitial, -1, sampleInc}, POOL_LOG_CREATION);
    }
    add(&c->samplePool, "samplePool", "PRESCstReaderCollatorSample", sizeof(struct PRESCstReaderCollatorSample),
        {initialSamples, -1, sampleInc}, POOL_LOG_CREATION);
    add(&c->remoteWriterPool, "remoteWriterPool", "PRESCstReaderCollatorRemoteWriterQueue",
        sizeof(struct PRESCstReaderCollatorRemoteWriterQueue), {c->remoteWriterGrowth.initial, -1, remoteWriterInc},
        POOL_LOG_CREATION, true);
    add(&c->registeredKeyedEntryPool, "keyedEntryPool", "PRESCstReaderCollatorRegisteredKeyedEntry",
        sizeof(struct PRESCstReaderCollatorRegisteredKeyedEntry), instances, POOL_LOG_CREATION);
    // Without query filters none of the three filter pools is planned; their fields stay null,
    // which deletePool accepts.
    if (filters > 0) {
        // One buffer serves an instance for all filters, so its size is multiplied by the filter
        // count: with 4 filters it holds 4 counter records side by side.
        add(&c->filteredSampleCountersPool, "filteredSampleCountPerInstancePool",
            "PRESCstReaderCollatorFilteredSampleCountersPerInstance", (size_t)kFilteredSampleCountersSize * filters,
            instances, POOL_LOG_CREATION);
        // Left out when access is ordered over a scope other than the instance. The instance-level
        // member nodes then have no pool, while the sample-level ones below are still planned.
        if (!(p->accessOrdered && p->accessScope != PRES_CST_READER_COLLATOR_ACCESS_SCOPE_INSTANCE)) {
            struct VRAKFastBufferPoolGrowthProperty members = instances;
            members.maximal = growthProduct(members.maximal, filters);
            add(&c->instanceFilterMemberNodePool, "instanceFilterMemberNodePool",
                "PRESCstReaderCollatorInstanceFilterMemberNode", kFilterMemberNodeSize, members, POOL_LOG_CREATION);
        }
        add(&c->sampleFilterMemberNodePool, "sampleFilterMemberNodePool", "PRESCstReaderCollatorSampleFilterMemberNode",
            kFilterMemberNodeSize, {initialSamples, -1, sampleInc}, POOL_LOG_CREATION);
    }
    add(&c->keyedEntryPool, "keyedEntryPool", "PRESCstReaderCollatorKeyedEntry",
        sizeof(struct PRESCstReaderCollatorKeyedEntry), total, POOL_LOG_CREATION);
    // The size is the key plus marker, rounded up to a multiple of 4. A key buffer of 18 bytes
    // gives 18 + 4 = 22, rounded to 24. planSerializedKeys keeps sizes at or below INT32_MAX - 16,
    // so the sum still fits the 32-bit size of the plan.
    if (keyBuffer > 0) {
        /* A 4-byte marker precedes the key (1: pool buffer, 0: heap block). */
        add(&c->serializedKeyPool, "serializedKeyPool", "serializedKey", ((size_t)keyBuffer + 4 + 3) & ~(size_t)3,
            total, POOL_LOG_SERIALIZED_KEY);
        // Changes the row just added, so it must directly follow that add call; a row inserted
        // between the two would get the alignment instead.
        plan[n - 1].alignment = 4;
    }
    add(&c->remoteWriterEntryPool, "remoteWriterPerInstancePool", "PRESCstReaderCollatorRemoteWriterEntry",
        sizeof(struct PRESCstReaderCollatorRemoteWriterEntry), {rwiInitial, -1, rwi.increment}, POOL_LOG_CREATION,
        true);
    add(&c->remoteWriterInstancePool, "instance per remote writer pool", "PRESCstReaderCollatorRemoteWriterInstance",
        sizeof(struct PRESCstReaderCollatorRemoteWriterInstance), {rwiInitial, -1, rwi.increment},
        POOL_LOG_FAILED_TO_CREATE, true);
    add(&c->instanceVirtualWriterEntryPool, "virtualWriterPerInstancePool",
        "PRESCstReaderCollatorInstanceVirtualWriterEntry", kInstanceVirtualWriterEntrySize,
        {growthProduct(rvw.initial, p->totalInstanceCount.initial), rvwMaximal, rvw.increment}, POOL_LOG_CREATION);
    add(&c->infoPool, "infoPool", "PRESLoanedSampleInfo", kLoanedSampleInfoSize,
        {infosInitial, infosMaximal, p->infoCount.increment}, POOL_LOG_CREATION);
    // Uses the same initial and maximal counts as the info pool, so there can be as many
    // coherent-set infos as sample infos. It is planned for coherent access only.
    if (p->coherentAccess) {
        add(&c->coherentSetInfoPool, "coherentSetInfoPool", "PRESCoherentSetInfo", kCoherentSetInfoSize,
            {infosInitial, infosMaximal, p->infoCount.increment}, POOL_LOG_CREATION);
    }
    // Starts with two arrays per expected read and stops at three per allowed read, each with room
    // for perRead pointers. With 2 expected reads, at most 4 reads and 64 samples per read, that
    // is 4 arrays at first and 12 at most, each of 512 bytes where pointers take 8.
    add(&c->ptrArrayPool, "ptrArrayPool", "ptrArray", sizeof(void *) * (size_t)perRead,
        {growthProduct(2, reads), maxReads < 0 ? -1 : growthProduct(3, maxReads), p->outstandingReadCount.increment},
        POOL_LOG_CREATION);
    return n;
}

void logPoolFailure(const PoolPlan &plan, struct VRAKWorker *worker) noexcept
{
    // The plan picks the message template. A failed key pool names a setting to adjust instead of
    // the plan's word, since its buffer size follows the largest serialized key of the type and
    // can be very large.
    switch (plan.log) {
    case POOL_LOG_FAILED_TO_CREATE:
        PRESCstReaderCollatorLogParam(ORX_LOG_BIT_ERROR, worker, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s", plan.word);
        break;
    case POOL_LOG_SERIALIZED_KEY:
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, worker, ORX_LOG_CREATION_FAILURE_ss,
                                 "serializedKeyPool. Consider setting the property",
                                 "dds.data_reader.history.memory_manager.fast_pool.pool_buffer_max_size");
        break;
    default: PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, worker, ORX_LOG_CREATION_FAILURE_s, plan.word); break;
    }
}

int32_t createPool(const PoolPlan &plan, struct VRAKWorker *worker) noexcept
{
    // Starts from the library's default property and replaces only the growth and the threading
    // flag. On failure the field is null and the pools made earlier stay in place; removing them
    // is up to the caller.
    struct VRAKFastBufferPoolProperty poolProperty = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
    poolProperty.growth = plan.growth;
    poolProperty.multiThreadedAccess = 0;
    *plan.pool = VRAKFastBufferPool_newWithParams(plan.bufferSize, plan.alignment, nullptr, nullptr, nullptr, nullptr,
                                                  &poolProperty, plan.typeName, 0);
    if (*plan.pool == nullptr) {
        logPoolFailure(plan, worker);
        return 0;
    }
    return 1;
}

/* The pools of creation (remoteWriterParts 0) or of the first remote
 * writer (1). */
int32_t createPools(struct PRESCstReaderCollator *c, int32_t remoteWriterParts, struct VRAKWorker *worker) noexcept
{
    // planPools adds at most 16 rows, with all optional pools included. Whoever adds pools there
    // has to keep the total within this array, as add does not check the bound.
    PoolPlan plan[20];
    const int32_t n = planPools(c, plan);
    for (int32_t i = 0; i < n; ++i) {
        // The whole table is planned on both calls and each call creates only its own share. The
        // comparison with 0 turns the argument into a bool, so a nonzero value other than 1
        // selects the remote-writer rows as well.
        if (plan[i].remoteWriterPart != (remoteWriterParts != 0)) continue;
        if (!createPool(plan[i], worker)) {
            return 0;
        }
    }
    return 1;
}

int32_t createStreams(struct PRESCstReaderCollator *c, const struct PRESCstReaderCollatorProperty *property,
                      struct VRAKWorker *worker) noexcept
{
    c->stream = ORXCdrStream_new();
    if (c->stream == nullptr) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, worker, ORX_LOG_CREATION_FAILURE_s, "stream");
        return 0;
    }
    // When the property omits the second stream its pointer stays null from the zero fill, and
    // deletion skips it.
    if (!property->omitBatchSampleInfoStream) {
        c->batchSampleInfoStream = ORXCdrStream_new();
        if (c->batchSampleInfoStream == nullptr) {
            PRESCstReaderCollatorLogParam(ORX_LOG_BIT_ERROR, worker, ORX_LOG_FAILED_TO_CREATE_TEMPLATE,
                                          "batchSampleInfoStream");
            return 0;
        }
    }
    return 1;
}

// Fills in what the stages before did not set, after the pools and streams exist. It cannot report
// failure, so steps that may fail belong in the functions around it.
void setInitialState(struct PRESCstReaderCollator *c, const struct PRESCstReaderCollatorResources *r) noexcept
{
    c->clock = r->clock;
    c->typePluginEndpointData = r->typePluginEndpointData;
    // The sample is created with the endpoint data, and deletePools passes the same endpoint data
    // when it gives the sample back. A plug-in without createSample leaves the pointer null.
    if (r->typePlugin->createSample != nullptr) {
        c->sharedUserData = r->typePlugin->createSample(r->typePluginEndpointData);
    }
    c->contentFilter = r->contentFilter;
    c->contentFilterResult = 0;
    c->contentFilterGeneration = 1;
    c->queryFilterGeneration = 1;
    c->queryFilterEvaluationGeneration = 1;
    // The high and low halves together start the reception numbers at 1, so 0 is not given to a
    // first entry.
    c->nextEntryReceptionSn.high = 0;
    c->nextEntryReceptionSn.low = 1;
    c->instanceIterator = nullptr;
    c->infoInitializer = r->infoInitializer;
    VRAKInlineList_init(&c->detachedInstanceList);
    VRAKInlineList_init(&c->aliveInstanceList);
    VRAKInlineList_init(&c->disposedInstanceList);
    VRAKInlineList_init(&c->noWritersInstanceList);
    VRAKInlineList_init(&c->nonEmptyInstanceList);
}

/* Virtual writers are kept when the reader commits through them, acknowledges
 * at application level or orders across a group. */
int32_t needsVirtualWriterList(const struct PRESCstReaderCollator *c) noexcept
{
    return c->base.property.virtualWriterMode != 0 || c->base.property.acknowledgmentKind > 0 ||
           c->childProperty.accessScope >= PRES_CST_READER_COLLATOR_ACCESS_SCOPE_GROUP;
}

// Yields 1 for a real duration and 0 for the infinite one, by which a setting is switched off in
// the flags derived from it.
int32_t isFinite(const struct ORXNtpTime *t) noexcept { return !ORXNtpTime_isInfinite(t); }

/* The copied settings, the base, the listener and the derived flags. */
int32_t initializeRecord(struct PRESCstReaderCollator *c, const struct PRESCstReaderCollatorProperty *property,
                         const struct PRESCstReaderCollatorResources *r, struct VRAKWorker *worker) noexcept
{
    // The area must be stored before the assertion two lines down, which gets nothing but the
    // record and the worker to check against.
    c->readerRecord = r->readerRecord;
    c->readerArea = r->readerArea;
    assertAreaHeld(c, worker);
    if (!copyChildProperty(&c->childProperty, &property->childProperty)) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, worker, ORX_LOG_CREATION_FAILURE_s,
                                 "PRESCstReaderCollatorProperty");
        return 0;
    }
    // Comes before the pools are planned: planSerializedKeys reads the type plug-in and the sample
    // buffer bound from the base, and createVirtualWriters later reads the acknowledgment and
    // virtual-writer modes there.
    if (!PRESReaderQueue_initialize(&c->base, &property->base, r->typePlugin, r->baseBufferPool)) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, worker, ORX_LOG_CREATION_FAILURE_s, "PRESReaderQueue");
        return 0;
    }
    // Set already here, although setInitialState stores the same value again, because planning the
    // key pool hands it to the plug-in before that function runs.
    c->typePluginEndpointData = r->typePluginEndpointData;
    // The listener is kept together with its parameter and a flag. Without a listener all three
    // stay zero, and createVirtualWriters then passes on null.
    if (r->readerQueueListener != nullptr) {
        c->readerQueueListener = r->readerQueueListener;
        c->readerQueueListenerParameter = r->readerQueueListenerParameter;
        c->readerQueueListenerGiven = 1;
    }
    /* A reader that keeps signatures hashes its samples too: the hash is
     * what a signature is checked against. */
    c->computeSampleHash = c->childProperty.computeSampleSignature;
    c->deadlineEnabled = isFinite(&c->childProperty.deadlinePeriod);
    // One finite delay is enough: if no-writer samples are purged after 10 seconds and disposed
    // samples stay forever, expiration is still enabled.
    c->entryExpirationEnabled = isFinite(&c->childProperty.autopurgeNoWriterSamplesDelay) ||
                                isFinite(&c->childProperty.autopurgeDisposedSamplesDelay);
    return 1;
}

/* The list's settings as given, with the ones the collator decides itself. */
struct PRESReaderQueueVirtualWriterListProperty
virtualWriterListProperty(const struct PRESCstReaderCollator *c,
                          const struct PRESCstReaderCollatorProperty *property) noexcept
{
    // Works on a copy, so the caller's settings stay as given. The pointer is dereferenced without
    // a test; createVirtualWriters checks it first. The four fields set below come from the
    // collator's own settings and override whatever the caller put there.
    struct PRESReaderQueueVirtualWriterListProperty p = *property->virtualWriterList;
    p.accessScope = c->childProperty.accessScope;
    p.reliabilityKind = c->base.property.reliabilityKind;
    p.acknowledgmentKind = c->base.property.acknowledgmentKind;
    p.virtualWriterMode = c->base.property.virtualWriterMode;
    return p;
}

/* Uses the group's list or makes the collator's own, then registers this
 * reader in it. The group's list must keep acknowledgement state when this
 * reader acknowledges at application level. */
int32_t createVirtualWriters(struct PRESCstReaderCollator *c, const struct PRESCstReaderCollatorProperty *property,
                             const struct PRESCstReaderCollatorResources *r, struct VRAKWorker *worker) noexcept
{
    if (r->groupVirtualWriterList != nullptr) {
        // For example, a reader with acknowledgment kind 1 cannot join a list made with kind 0.
        // The reverse is accepted: a reader of kind 0 may join a list that keeps acknowledgement
        // state.
        if (c->base.property.acknowledgmentKind > 0 && r->groupVirtualWriterList->property.acknowledgmentKind <= 0) {
            PRESCstReaderCollatorLogParam(ORX_LOG_BIT_ERROR, worker, ORX_LOG_NOT_SUPPORTED_TEMPLATE, "%s",
                                          "Creating an AppAck reader after creating a best-effort reader in the "
                                          "same group-ordered access subscriber is not supported.");
            return 0;
        }
        // virtualWriterListOwned stays 0 on this path, so deletion removes only this reader from
        // the list and leaves the list itself to the group.
        c->virtualWriterList = r->groupVirtualWriterList;
    } else {
        if (property->virtualWriterList == nullptr) {
            PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, worker, ORX_LOG_PRECONDITION_FAILURE_s,
                                     "virtual writer list settings");
            return 0;
        }
        const struct PRESReaderQueueVirtualWriterListProperty listProperty = virtualWriterListProperty(c, property);
        // Only mode 2 gives the list the reader queue listener; in the other modes the list is
        // created with null for both the listener and its parameter.
        const int32_t virtualOrder = c->base.property.virtualWriterMode == 2;
        c->virtualWriterList =
            PRESReaderQueueVirtualWriterList_new(&listProperty, virtualOrder ? c->readerQueueListener : nullptr,
                                                 virtualOrder ? c->readerQueueListenerParameter : nullptr);
        if (c->virtualWriterList == nullptr) {
            PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, worker, ORX_LOG_CREATION_FAILURE_s, "virtualWriterList");
            return 0;
        }
        // Set before the virtual reader is made, so if that step fails, deleteVirtualWriters still
        // deletes the new list.
        c->virtualWriterListOwned = 1;
    }
    /* The reader's settings in the list: restore flag, checkpoint frequency
     * and the constant limit (the destination-order settings stay with the
     * collator, which alone applies them). */
    struct PRESReaderQueueVirtualReaderPersistence persistence;
    // Clears the whole structure first, so settings not assigned below reach the list as zero
    // rather than as leftover stack contents.
    memset(&persistence, 0, sizeof(persistence));
    persistence.settings[0] = c->childProperty.restoreDurableState;
    persistence.settings[1] = c->childProperty.durableStateCheckpointFrequency;
    c->virtualReader = PRESReaderQueueVirtualWriterList_newVirtualReader(
        c->virtualWriterList, &c->childProperty.readerGuid, &persistence, r->durableStateConnection);
    if (c->virtualReader == nullptr) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, worker, ORX_LOG_CREATION_FAILURE_s, "virtualReader");
        return 0;
    }
    return 1;
}

void deleteVirtualWriters(struct PRESCstReaderCollator *c) noexcept
{
    // The virtual reader goes first because deleting it needs the list it is registered in. The
    // list is then deleted if this collator made it, and merely forgotten if it came from the
    // group.
    if (c->virtualReader != nullptr) {
        PRESReaderQueueVirtualWriterList_deleteVirtualReader(c->virtualWriterList, c->virtualReader);
        c->virtualReader = nullptr;
    }
    if (c->virtualWriterList != nullptr && c->virtualWriterListOwned) {
        PRESReaderQueueVirtualWriterList_delete(c->virtualWriterList);
    }
    c->virtualWriterList = nullptr;
    c->virtualWriterListOwned = 0;
}

void deleteAllInstances(struct PRESCstReaderCollator *c) noexcept
{
    // Walks the primary list bucket by bucket and releases what each instance holds, then drops
    // the nodes. The nodes must stay until the walk is over, since it follows their forward
    // pointers.
    if (c->keyedList != nullptr) {
        struct VRAKSkiplistNode *node = nullptr;
        while (VRAKHashedSkiplist_gotoFirstNodeInNextBucketInternal(c->keyedList, &node)) {
            // Stops on the last node of the bucket instead of running to null, so node still marks
            // a place in the list when the outer call receives it again. That last node is
            // released by the test after the loop.
            for (; node != nullptr && node->forward[0] != nullptr; node = node->forward[0]) {
                releaseKeyedEntryResources(c, static_cast<struct PRESCstReaderCollatorKeyedEntry *>(node->userData));
            }
            if (node != nullptr) {
                releaseKeyedEntryResources(c, static_cast<struct PRESCstReaderCollatorKeyedEntry *>(node->userData));
            }
        }
        VRAKHashedSkiplist_clearEA(c->keyedList);
        VRAKHashedSkiplist_delete(c->keyedList);
        c->keyedList = nullptr;
    }
    // Cleared without releasing anything: its nodes refer to the same kind of keyed entries, whose
    // resources were given back during the walk of the primary list. Releasing them here too would
    // return them twice.
    if (c->keyedSecondaryList != nullptr) {
        VRAKHashedSkiplist_clearEA(c->keyedSecondaryList);
        VRAKHashedSkiplist_delete(c->keyedSecondaryList);
        c->keyedSecondaryList = nullptr;
    }
}

void returnPolledEntries(struct PRESCstReaderCollator *c, struct VRAKWorker *worker) noexcept
{
    while (c->firstEntry != nullptr) {
        struct PRESCstReaderCollatorEntry *entry = c->firstEntry;
        // The next pointer is read and the entry unlinked from the head before the entry is
        // returned, because the return gives the entry up and its fields must not be read
        // afterwards.
        c->firstEntry = entry->nextInCollator;
        // Cleared before the return, so that an entry dropped by deletion is not marked for
        // automatic acknowledgement. Leaving the group's sample list also comes first, while the
        // entry is still valid.
        entry->autoAcknowledge = 0;
        leaveGroupSampleList(c, entry);
        PRESCstReaderCollator_returnCollatorEntry(c, entry, worker);
    }
    c->lastEntry = nullptr;
}

void deletePool(struct VRAKFastBufferPool **pool) noexcept
{
    if (*pool != nullptr) {
        VRAKFastBufferPool_delete(*pool);
        *pool = nullptr;
    }
}

void deleteDescription(struct VRAKSkiplistDescription *description) noexcept
{
    // A set createNodeFnc is the sign that the description was made. Zeroing the structure
    // afterwards restores the unmade state, so a repeated call does nothing and the assert
    // functions can make it anew.
    if (description->createNodeFnc != nullptr) {
        VRAKSkiplist_deleteDefaultAllocator(description);
        memset(description, 0, sizeof(*description));
    }
}

/* The remote-writer parts, with no queue left in the list. */
void deleteRemoteWriterParts(struct PRESCstReaderCollator *c) noexcept
{
    // The list is deleted before the descriptions, since its nodes come from the allocator in one
    // of them. The function handles any partial state, which lets assertRemoteWriterParts use it
    // to undo a failed attempt.
    if (c->remoteWriterList != nullptr) {
        VRAKSkiplist_delete(c->remoteWriterList);
        c->remoteWriterList = nullptr;
    }
    deleteDescription(&c->remoteWriterListDescription);
    deleteDescription(&c->queuedEntryListDescription);
    deletePool(&c->remoteWriterEntryPool);
    deletePool(&c->remoteWriterInstancePool);
    deletePool(&c->remoteWriterPool);
    c->remoteWriterPartsMade = 0;
}

void deletePools(struct PRESCstReaderCollator *c) noexcept
{
    // Expects instances and entries to have been returned already. The three remote-writer pools
    // are missing here because deleteRemoteWriterParts takes care of them.
    deletePool(&c->ptrArrayPool);
    deletePool(&c->infoPool);
    deletePool(&c->coherentSetInfoPool);
    deletePool(&c->instanceVirtualWriterEntryPool);
    deletePool(&c->registeredKeyedEntryPool);
    deletePool(&c->keyedEntryPool);
    deletePool(&c->serializedKeyPool);
    deletePool(&c->entryPool);
    deletePool(&c->sampleSignaturePool);
    // Must run before the base is finalized, as the plug-in is reached through it. The extra null
    // tests cover a creation that failed before the plug-in or the sample was set.
    if (c->sharedUserData != nullptr && c->base.typePlugin != nullptr && c->base.typePlugin->deleteSample != nullptr) {
        c->base.typePlugin->deleteSample(c->typePluginEndpointData, c->sharedUserData);
    }
    c->sharedUserData = nullptr;
    deletePool(&c->samplePool);
    if (c->queryFilters != nullptr) {
        ORXOsapiHeap_freeArray(c->queryFilters);
        c->queryFilters = nullptr;
    }
    deletePool(&c->filteredSampleCountersPool);
    deletePool(&c->sampleFilterMemberNodePool);
    deletePool(&c->instanceFilterMemberNodePool);
}

} // namespace

/* See Collator_impl.h. */
int32_t assertInstanceVirtualWriterNodes(struct PRESCstReaderCollator *c, struct VRAKWorker *worker) noexcept
{
    // Makes the nodes on the first call and returns at once on later ones. The first allocation is
    // the product of expected instances and virtual writers per instance: 10 instances with 2
    // writers each give 20 nodes.
    if (c->instanceVirtualWriterListDescription.createNodeFnc != nullptr) return 1;
    const struct PRESCstReaderCollatorChildProperty *p = &c->childProperty;
    if (!VRAKSkiplist_newDefaultAllocator(
            &c->instanceVirtualWriterListDescription,
            VRAKSkiplist_getOptimumMaximumLevelWithLimit(p->remoteVirtualWritersPerInstanceCount.maximal, 65536),
            nodeCount(growthProduct(p->totalInstanceCount.initial, p->remoteVirtualWritersPerInstanceCount.initial)))) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, worker, ORX_LOG_CREATION_FAILURE_s, "skiplistDescription");
        // Whatever a failed call left in the description is wiped, so the test at the top does not
        // take it for a finished one and a later call tries again.
        memset(&c->instanceVirtualWriterListDescription, 0, sizeof(c->instanceVirtualWriterListDescription));
        return 0;
    }
    return 1;
}

/* See Collator_impl.h. */
int32_t assertRemoteWriterParts(struct PRESCstReaderCollator *c, struct VRAKWorker *worker) noexcept
{
    if (c->remoteWriterPartsMade) return 1;
    // All or nothing: if a list or a pool fails, everything made so far is removed and the flag
    // stays 0, so the next call starts over. The lists come first, but neither step uses the
    // result of the other.
    if (!createRemoteWriterLists(c, worker) || !createPools(c, 1, worker)) {
        deleteRemoteWriterParts(c);
        return 0;
    }
    c->remoteWriterPartsMade = 1;
    return 1;
}

} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

extern "C" {

// The result depends only on the bytes and their count; a length of 0 gives 0. For the bytes 1 and
// 2 the tail loop gives 1 * 65599 + 2 = 65601. With 6 bytes, one four-byte step is followed by two
// single ones, with the same result as six single steps.
uint32_t PRESCstReaderCollator_hashBytes(const uint8_t *bytes, int32_t length) noexcept
{
    /* h = h * 65599 + byte, four bytes a step with the powers of 65599
     * (unsigned, so every product wraps as the byte-wise steps do): the
     * step's four products do not wait for each other. */
    constexpr uint32_t p1 = 65599u;
    constexpr uint32_t p2 = p1 * p1;
    constexpr uint32_t p3 = p2 * p1;
    constexpr uint32_t p4 = p3 * p1;
    uint32_t h = 0;
    int32_t i = 0;
    for (; i + 4 <= length; i += 4) {
        h = h * p4 + bytes[i] * p3 + bytes[i + 1] * p2 + bytes[i + 2] * p1 + bytes[i + 3];
    }
    for (; i < length; ++i) {
        h = h * p1 + bytes[i];
    }
    return h;
}

static int32_t bucketOf(const uint8_t *bytes, int32_t length, int32_t bucketCount) noexcept
{
    // Also keeps a bucket count of 0 away from the modulo below. With one bucket no hash is
    // needed, as everything goes to bucket 0.
    if (bucketCount <= 1) return 0;
    // Keeps the read within the key hash array. compareHashes applies the same upper limit; if the
    // two differed, entries that compare equal could land in different buckets.
    if (length < 0 || length > PRES_INSTANCE_HANDLE_KEY_HASH_LENGTH) length = PRES_INSTANCE_HANDLE_KEY_HASH_LENGTH;
    return (int32_t)(PRESCstReaderCollator_hashBytes(bytes, length) % (uint32_t)bucketCount);
}

int32_t PRESCstReaderCollator_hashKeyHash(const void *keyedEntry, int32_t bucketCount) noexcept
{
    const auto *k = static_cast<const struct PRESCstReaderCollatorKeyedEntry *>(keyedEntry);
    return bucketOf(k->keyHash, k->keyHashLength, bucketCount);
}

int32_t PRESCstReaderCollator_hashSecondaryKeyHash(const void *keyedEntry, int32_t bucketCount) noexcept
{
    const auto *k = static_cast<const struct PRESCstReaderCollatorKeyedEntry *>(keyedEntry);
    return bucketOf(k->secondaryKeyHash, k->secondaryKeyHashLength, bucketCount);
}

static int compareHashes(const uint8_t *l, int32_t ll, const uint8_t *r, int32_t rl) noexcept
{
    // The length decides before any byte is read: a 4-byte hash sorts before a 16-byte one
    // whatever they contain. Equal lengths above the array size are cut to it, and two empty
    // hashes are equal.
    if (ll != rl) return ll < rl ? -1 : 1;
    if (ll <= 0) return 0;
    if (ll > PRES_INSTANCE_HANDLE_KEY_HASH_LENGTH) ll = PRES_INSTANCE_HANDLE_KEY_HASH_LENGTH;
    int c = memcmp(l, r, (size_t)ll);
    // memcmp promises only a sign, so the result is reduced to -1, 0 or 1.
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int PRESCstReaderCollator_compareKeyHash(const void *left, const void *right) noexcept
{
    const auto *l = static_cast<const struct PRESCstReaderCollatorKeyedEntry *>(left);
    const auto *r = static_cast<const struct PRESCstReaderCollatorKeyedEntry *>(right);
    return compareHashes(l->keyHash, l->keyHashLength, r->keyHash, r->keyHashLength);
}

int PRESCstReaderCollator_compareSecondaryKeyHash(const void *left, const void *right) noexcept
{
    const auto *l = static_cast<const struct PRESCstReaderCollatorKeyedEntry *>(left);
    const auto *r = static_cast<const struct PRESCstReaderCollatorKeyedEntry *>(right);
    return compareHashes(l->secondaryKeyHash, l->secondaryKeyHashLength, r->secondaryKeyHash,
                         r->secondaryKeyHashLength);
}

struct PRESCstReaderCollator *PRESCstReaderCollator_new(const struct PRESCstReaderCollatorProperty *property,
                                                        const struct PRESCstReaderCollatorResources *resources,
                                                        struct VRAKWorker *worker) noexcept
{
    struct PRESCstReaderCollator *c = nullptr;
    if (property == nullptr || resources == nullptr || resources->typePlugin == nullptr ||
        resources->clock == nullptr) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, worker, ORX_LOG_PRECONDITION_FAILURE);
        return nullptr;
    }
    if (!ORXOsapiHeap_allocateStructure(&c, struct PRESCstReaderCollator)) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, worker, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d,
                                 (int)sizeof(struct PRESCstReaderCollator));
        return nullptr;
    }
    // The deletion of a half-built record relies on this fill: a null pointer or a zero flag means
    // that the part was not made.
    memset(c, 0, sizeof(*c));
    if (!initializeRecord(c, property, resources, worker) || !createDescriptions(c, worker) ||
        !createInstanceLists(c, worker)) {
        goto fail;
    }
    // For counts with increment 0 and maximal 1000, the increment becomes 1, maxSamples becomes
    // 1000 and the stored maximal becomes -1. Code that needs the sample limit must therefore read
    // maxSamples. The steps must precede createPools, which takes the increment for its sample
    // pools.
    c->childProperty.sampleCount.increment =
        c->childProperty.sampleCount.increment == 0 ? 1 : c->childProperty.sampleCount.increment;
    c->maxSamples = c->childProperty.sampleCount.maximal;
    c->childProperty.sampleCount.maximal = -1;
    // Needed by planPools even though the remote-writer pools are not made yet, and kept in the
    // record because the caller's property may be gone when the first remote writer arrives.
    c->remoteWriterGrowth = property->remoteWriterCount;
    c->base.remoteWriterLimit = property->remoteWriterCount.maximal;
    if (!createPools(c, 0, worker) || !createStreams(c, property, worker)) {
        goto fail;
    }
    setInitialState(c, resources);
    if (needsVirtualWriterList(c) && !createVirtualWriters(c, property, resources, worker)) {
        goto fail;
    }
    return c;
// A variable declared with an initializer between the gotos and this label would not compile, as
// C++ forbids jumping past it. New locals belong above the first goto or in a helper.
fail:
    PRESCstReaderCollator_delete(c, worker);
    return nullptr;
}

void PRESCstReaderCollator_preDelete(struct PRESCstReaderCollator *collator) noexcept
{
    /* The durable reader state belongs to the virtual reader; this build
     * refuses a durable-state connection, so a virtual reader never holds
     * state to write back. */
    assertAreaHeld(collator);
}

void PRESCstReaderCollator_delete(struct PRESCstReaderCollator *c, struct VRAKWorker *worker) noexcept
{
    if (c == nullptr) {
        return;
    }
    assertAreaHeld(c, worker);
    PRESCstReaderCollator_preDelete(c);
    // Queues go back first, while their list, pools and descriptions still exist. Without the
    // test, a collator that had no remote writer, or whose creation failed, would pass on a null
    // list.
    if (c->remoteWriterList != nullptr) PRESCstReaderCollator_returnAllRemoteWriterQueues(c, worker);
    deleteAllInstances(c);
    // Has to come before the virtual writers and the pools are deleted, since returning an entry
    // works on the collator's records. It also follows the instances, so what is left on the entry
    // chain is handled last.
    returnPolledEntries(c, worker);
    deleteVirtualWriters(c);
    deleteRemoteWriterParts(c);
    if (c->indexManager != nullptr) {
        PRESReaderQueueIndexManager_delete(c->indexManager);
        c->indexManager = nullptr;
    }
    if (c->stream != nullptr) {
        ORXCdrStream_delete(c->stream);
        c->stream = nullptr;
    }
    if (c->batchSampleInfoStream != nullptr) {
        ORXCdrStream_delete(c->batchSampleInfoStream);
        c->batchSampleInfoStream = nullptr;
    }
    // Pools go after all the users of their buffers: queues, instances and entries have been
    // handed back by now.
    deletePools(c);
    freeName(&c->childProperty.topicName);
    freeName(&c->childProperty.typeName);
    deleteDescription(&c->instanceVirtualWriterListDescription);
    deleteDescription(&c->instanceListDescription);
    // Finalized late because deletePools still needs the type plug-in held in the base. After this
    // only the record's own memory remains.
    PRESReaderQueue_finalize(&c->base);
    memset(c, 0, sizeof(*c));
    ORXOsapiHeap_freeStructure(c);
}

} // extern "C"
