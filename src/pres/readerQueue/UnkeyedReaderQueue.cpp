/* The unkeyed reader queue record: creation from its property, enabling,
 * deletion, and taking entries and samples from the pools and giving them
 * back.
 *
 * Ownership: the queue owns its pools, its skiplist node allocator, its two
 * streams, its copies of the topic and type names, the shared user sample
 * (given back through the type plug-in), the query-filter slot array, its
 * virtual reader and, unless a group list was given, its virtual writer
 * list. It does not own the type plug-in, the clock, the content filter, the
 * info listener or the reader record.
 *
 * Threads: none of its own; every call runs in the reader's exclusive area,
 * and so does every pool access: application threads give loans back
 * through the reader's finish, which enters that area first. No pool takes
 * a lock of its own.
 *
 * A failed creation runs PRESPsReaderQueue_delete on the half-built,
 * zero-filled record, so every step below leaves a record delete can undo.
 */
#include "pres/readerQueue/UnkeyedReaderQueue.h"

#include <stddef.h>
#include <string.h>

#include "cdr/stream/Stream.h"
#include "osapi/memory/Heap.h"
#include "pres/readerQueue/IndexManager.h"
#include "pres/readerQueue/ReaderStatePersistence.h"
#include "pres/readerQueue/UnkeyedReaderQueueIntake.h"
#include "pres/readerQueue/UnkeyedReaderQueue_impl.h"
#include "pres/typePlugin/TypePlugin.h"
#include "vrak/fastBuffer/FastBufferPool.h"

// In each name the trailing letters give the argument types in format order: dusdussd is %d, %u,
// %s, %d, %u, %s, %s and a final %lld, so the last argument must be 64 bits wide. A change to a
// format has to keep letters, text and call sites in step.
ORX_EXTERN_C_BEGIN
const struct ORXLogMessage PRES_LOG_PS_READER_QUEUE_DESERIALIZE_sss[1] = {
    {0x20D2A00u, "deserialize %s error in topic '%s' with type '%s'\n"}};
const struct ORXLogMessage PRES_LOG_PS_SERVICE_LENGTH_EXCEED_MAX_CHANNEL_LENGTH_uux[1] = {
    {0x20D2A01u, "Possible Data Corruption. The sample serialized size (%u) is greater than the maximum expected size "
                 "(%u) for endpoint with object id (%x)\n"}};
const struct ORXLogMessage PRES_LOG_PS_SERVICE_ACCEPT_WRITER_REMOVED_BATCH_SAMPLE_dusdussd[1] = {
    {0x20D2A02u, "Accepting sample (%d, %u) for topic '%s' from batch (%d, %u)%s%s even though the writer has marked "
                 "the sample as removed. writer_removed_batch_sample_dropped_sample_count=%lld\n"}};
const struct ORXLogMessage PRES_LOG_PS_SERVICE_DROP_WRITER_REMOVED_BATCH_SAMPLE_dusdussd[1] = {
    {0x20D2A03u, "Dropping sample (%d, %u) for topic '%s' from batch (%d, %u)%s%s because the writer has marked the "
                 "sample as removed. writer_removed_batch_sample_dropped_sample_count=%lld\n"}};
ORX_EXTERN_C_END

namespace zeph::pres::detail {

// Counts a sample that has just joined the queue; PRESPsReaderQueue_returnQueueSample is the
// counterpart that lowers the count. The peak only rises: with count 5 and peak 6, adding one
// gives 6 and leaves the peak, and the next addition makes both 7. cacheStatus is an optional
// mirror and is updated in the same call so that it agrees with the counters.
void urqCountSample(struct PRESPsReaderQueue *q) noexcept
{
    ++q->sampleCount;
    q->counters.sampleCount = q->sampleCount;
    if (q->counters.sampleCount > q->counters.sampleCountPeak) {
        q->counters.sampleCountPeak = q->counters.sampleCount;
    }
    if (q->base.cacheStatus != nullptr) {
        q->base.cacheStatus->sampleCount = q->counters.sampleCount;
        q->base.cacheStatus->sampleCountPeak = q->counters.sampleCountPeak;
    }
}

// Sets the defaults that differ from zero and makes the list of filter memberships usable. It
// clears nothing, so the sample must have been cleared before, by urqClearSample or, for an
// embedded sample, by urqInitializeEntry.
void urqSetSampleDefaults(struct PRESPsReaderQueueSample *sample) noexcept
{
    sample->topicQuerySampleCount = -1;
    sample->sampleState = 2; /* NOT_READ */
    urqSnSetUnknown(&sample->relatedSn);
    VRAKInlineList_init(&sample->filterMemberNodes);
}

// Clears the members in front of hash and then marks the hash as empty through its length, which
// spares writing the hash bytes. Whatever lies from hash onward keeps the content of the buffer's
// previous use, so a new member placed there needs its own reset.
void urqClearSample(struct PRESPsReaderQueueSample *sample) noexcept
{
    urqClearPrefix<offsetof(struct PRESPsReaderQueueSample, hash)>(sample);
    sample->hash.length = 0;
    sample->hash.flags = 0;
}

void urqInitializeSample(struct PRESPsReaderQueueSample *sample) noexcept
{
    // The clear has to come first: run after the defaults, it would wipe those that lie in front
    // of the hash.
    urqClearSample(sample);
    urqSetSampleDefaults(sample);
}

/* The user sample of sample back to the type plug-in, when it owns one.
 * A zero-copy sample shows the received data, which it does not own. */
void urqReturnUserSample(struct PRESPsReaderQueue *q, struct PRESPsReaderQueueSample *sample) noexcept
{
    // Three things must hold before the plug-in gets a sample back: this sample owns it, there is
    // one, and it is not a view of received data. A sample showing the queue's shared user sample
    // has ownsUserSample 0 and so leaves it alone.
    if (sample->ownsUserSample && sample->userSample != nullptr &&
        sample->userSampleHandle != PRES_PS_READER_QUEUE_HANDLE_ZERO_COPY) {
        const struct PRESTypePlugin *tp = q->base.typePlugin;
        if (tp != nullptr && tp->returnSample != nullptr) {
            tp->returnSample(q->typePluginEndpointData, sample->userSample, (void *)(intptr_t)sample->userSampleHandle);
        }
    }
    // Cleared whoever owned it, so a second call for the same sample gives nothing back twice. The
    // receive buffer goes after this, when the sample no longer points at data that may lie inside
    // it.
    sample->userSample = nullptr;
    if (sample->receiveBuffer != nullptr) {
        VRAKFastBufferPool_returnBuffer(q->base.receiveBufferPool, sample->receiveBuffer);
        sample->receiveBuffer = nullptr;
    }
}

namespace {

// Stands in for a null topic or type name, so that the copies held by a queue can be printed
// without a null test.
constexpr const char *URQ_UNKNOWN_NAME = "unknown";
// The creation helpers log under the name of the public call they serve.
constexpr const char *URQ_NEW = "PRESPsReaderQueue_new";
/* Builtin readers whose samples are bounded by the channel limit. */
constexpr uint32_t URQ_CHANNEL_READER_IDS[] = {0x000100C2u, 0x000100C7u, 0x00010082u,
                                               0x00010087u, 0x000201C3u, 0x000201C4u};

// Makes a heap copy for urqFreeName to release. The allocation takes the length without the
// terminator while the copy includes it: "Square" has length 6 and 7 bytes are copied. On failure
// *copy is left as it was, which lets the caller free both of its names unconditionally.
int32_t urqDuplicateName(const char **copy, const char *name) noexcept
{
    const char *source = name != nullptr ? name : URQ_UNKNOWN_NAME;
    const size_t length = strlen(source);
    char *text = nullptr;
    if (!ORXOsapiHeap_allocateString(&text, length)) {
        URQ_LOG(ORX_LOG_BIT_ERROR, nullptr, "PRESPsReaderQueueChildProperty_copy",
                ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRING_d, (int32_t)length + 1);
        return 0;
    }
    memcpy(text, source, length + 1);
    *copy = text;
    return 1;
}

void urqFreeName(const char **name) noexcept
{
    // Null is accepted and the pointer is reset, so this works on names that were never made, as
    // in a record whose creation stopped early.
    if (*name != nullptr) {
        ORXOsapiHeap_freeString(const_cast<char *>(*name));
        *name = nullptr;
    }
}

/* The pointer-array pool's maximum: 3 x maxLoans in 64 bits; a negative
 * count or one that does not fit a 32-bit count is unlimited. */
int32_t urqPointerArrayMaximum(int32_t maxLoans) noexcept
{
    // Widened before multiplying, because 3 x 715827883 is 2147483649 and no longer fits 32 bits;
    // that count yields -1 (unlimited), while 715827882 still yields 2147483646. An unlimited
    // maxLoans of -1 gives -3 and therefore -1 as well.
    const int64_t product = 3 * (int64_t)maxLoans;
    return product < 0 || product > INT32_MAX ? -1 : (int32_t)product;
}

// Buffers to make up front, two for each initial loan: 4 loans give 8. Unlike the maximum, an
// oversized product is clamped to INT32_MAX and a negative one becomes 0, since an initial count
// has no unlimited value.
int32_t urqPointerArrayInitial(int32_t initialLoans) noexcept
{
    const int64_t product = 2 * (int64_t)initialLoans;
    return product < 0 ? 0 : product > INT32_MAX ? INT32_MAX : (int32_t)product;
}

// Registered as the info pool's buffer initializer, with the queue as param. It lets the listener
// set up the extension of each info and reports success whatever the listener did, because the
// callback's result is not looked at.
int32_t urqInitializeInfo(void *param, void *buffer) noexcept
{
    auto *q = static_cast<struct PRESPsReaderQueue *>(param);
    auto *info = static_cast<struct PRESLoanedSampleInfo *>(buffer);
    if (q->infoListener != nullptr && q->infoListener->initializeInfo != nullptr) {
        q->infoListener->initializeInfo(&info->extension, q->infoListener->userData, param, buffer);
    }
    return 1;
}

// Counterpart of urqInitializeInfo, registered with the same queue as param. Deleting the info
// pool may call it, so the listener must outlive the queue, and the pool has to go before the
// record is cleared.
void urqFinalizeInfo(void *param, void *buffer) noexcept
{
    auto *q = static_cast<struct PRESPsReaderQueue *>(param);
    auto *info = static_cast<struct PRESLoanedSampleInfo *>(buffer);
    if (q->infoListener != nullptr && q->infoListener->finalizeInfo != nullptr) {
        q->infoListener->finalizeInfo(&info->extension, q->infoListener->userData, param, buffer);
    }
}

// Describes one pool, so that urqCreatePools can list its pools in a table and create them in one
// loop.
struct UrqPoolPlan {
    // Where the handle is stored in the queue. Null means that the queue's settings do not need
    // this pool, and it is skipped.
    struct VRAKFastBufferPool **pool;
    const char *name; /* logged when creation fails */
    int32_t bufferSize;
    struct VRAKFastBufferPoolGrowthProperty growth;
    // Nonzero only for the info pool of a queue with an info listener.
    int32_t withInfoCallbacks;
};

int32_t urqCreatePool(struct PRESPsReaderQueue *q, const UrqPoolPlan &plan, struct VRAKWorker *worker) noexcept
{
    // Starts from the library's defaults so that just the growth and the locking differ. The
    // handle is written to the queue even when creation fails; it is then null, which
    // PRESPsReaderQueue_delete skips.
    struct VRAKFastBufferPoolProperty property = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
    property.growth = plan.growth;
    property.multiThreadedAccess = 0; /* under the reader's area */
    *plan.pool = VRAKFastBufferPool_newWithParams(
        plan.bufferSize, 8, plan.withInfoCallbacks ? urqInitializeInfo : nullptr, q,
        plan.withInfoCallbacks ? urqFinalizeInfo : nullptr, q, &property, plan.name, 0);
    if (*plan.pool == nullptr) {
        URQ_LOG(ORX_LOG_BIT_ERROR, worker, URQ_NEW, ORX_LOG_CREATION_FAILURE_s, plan.name);
        return 0;
    }
    return 1;
}

/* The eight pools in the order of creation (the sample-signature pool right
 * after the entry pool); the query-filter slots come before the member-node
 * pool. */
int32_t urqCreatePools(struct PRESPsReaderQueue *q, const struct PRESPsReaderQueueProperty *property,
                       struct VRAKWorker *worker) noexcept
{
    // Read from the queue's own copy, not from the caller's property: urqInitializeRecord has
    // already turned a sample increment of 0 into 1 there, and the growth settings below rely on
    // that.
    const struct PRESPsReaderQueueChildProperty *p = &q->childProperty;
    // Without a maximum (-1): the sample limit is checked by PRESPsReaderQueue_getQueueEntry
    // against the queue's count, not by the pools.
    const struct VRAKFastBufferPoolGrowthProperty samples = {p->initialSamples, -1, p->sampleAllocationIncrement};
    const int32_t rwIncrement =
        property->base.remoteWriterGrowth.increment == 0 ? 1 : property->base.remoteWriterGrowth.increment;
    const struct VRAKFastBufferPoolGrowthProperty infos = {p->initialInfos, p->maxInfos, p->infoAllocationIncrement};
    // Pointers in one array: one more than a read may return, so 1024 samples per read need 1025
    // pointers. A negative, unlimited setting gives arrays of a single pointer.
    const int32_t perRead = p->maxSamplesPerRead < 0 ? 1 : p->maxSamplesPerRead + 1;
    const UrqPoolPlan plans[] = {
        {&q->entryPool, "entryPool", (int32_t)sizeof(struct PRESPsReaderQueueEntry), samples, 0},
        {p->sampleSignature ? &q->sampleSignaturePool : nullptr, "sampleSignaturePool",
         (int32_t)sizeof(struct PRESPsReaderQueueSampleSignature), samples, 0},
        {&q->samplePool, "samplePool", (int32_t)sizeof(struct PRESPsReaderQueueSample), samples, 0},
        {&q->remoteWriterPool,
         "remoteWriterPool",
         (int32_t)sizeof(struct PRESPsReaderQueueRemoteWriterQueue),
         {property->base.remoteWriterGrowth.initial, -1, rwIncrement},
         0},
        {&q->infoPool, "infoPool", (int32_t)sizeof(struct PRESLoanedSampleInfo), infos, q->infoListener != nullptr},
        {p->coherentAccess ? &q->coherentSetInfoPool : nullptr, "coherentSetInfoPool",
         (int32_t)sizeof(struct PRESReaderQueueCoherentSetInfo), infos, 0},
        {&q->ptrArrayPool,
         "ptrArrayPool",
         (int32_t)(sizeof(void *) * (size_t)perRead),
         {urqPointerArrayInitial(p->initialLoans), urqPointerArrayMaximum(p->maxLoans), p->loanAllocationIncrement},
         0},
    };
    // Stops at the first failure and undoes nothing here. The pools already made are recorded in
    // the queue, and PRESPsReaderQueue_delete frees them.
    for (const UrqPoolPlan &plan : plans) {
        if (plan.pool != nullptr && !urqCreatePool(q, plan, worker)) {
            return 0;
        }
    }
    // With no query filters neither the slot array nor the member-node pool exists, and both
    // pointers stay null.
    if (p->maxQueryConditionFilters > 0) {
        if (!ORXOsapiHeap_allocateArray(&q->queryConditionFilters, (size_t)p->maxQueryConditionFilters,
                                        struct PRESPsReaderQueueQueryConditionContentFilterEntry)) {
            URQ_LOG(ORX_LOG_BIT_ERROR, worker, URQ_NEW, ORX_LOG_CREATION_FAILURE_s, "_queryConditionFilterInfo");
            return 0;
        }
        // Each slot is zeroed before its member list is initialized; the other order would wipe
        // the list head again.
        for (int32_t i = 0; i < p->maxQueryConditionFilters; ++i) {
            memset(&q->queryConditionFilters[i], 0, sizeof(q->queryConditionFilters[i]));
            VRAKInlineList_init(&q->queryConditionFilters[i].members);
        }
        const UrqPoolPlan members = {&q->sampleFilterMemberNodePool, "sampleFilterMemberNodePool",
                                     (int32_t)sizeof(struct PRESPsReaderQueueSampleFilterMemberNode), samples, 0};
        if (!urqCreatePool(q, members, worker)) {
            return 0;
        }
    }
    return 1;
}

int32_t urqCreateStreams(struct PRESPsReaderQueue *q, const struct PRESPsReaderQueueProperty *property,
                         struct VRAKWorker *worker) noexcept
{
    q->sampleStream = ORXCdrStream_new();
    if (q->sampleStream == nullptr) {
        URQ_LOG(ORX_LOG_BIT_ERROR, worker, URQ_NEW, ORX_LOG_CREATION_FAILURE_s, "stream");
        return 0;
    }
    // With the lazy setting the pointer stays null after creation, so code that uses this stream
    // must not assume that it exists.
    if (!property->base.lazyBatchInformationStream) {
        q->batchSampleInfoStream = ORXCdrStream_new();
        if (q->batchSampleInfoStream == nullptr) {
            URQ_TEXT(ORX_LOG_BIT_ERROR, worker, URQ_NEW, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s",
                     "batchSampleInfoStream");
            return 0;
        }
    }
    return 1;
}

int32_t urqIsFinite(const struct ORXNtpTime *t) noexcept { return !ORXNtpTime_isInfinite(t); }

// Fills in what needs neither allocation in the queue nor a failure path. It reads the property
// copies, so urqInitializeRecord must have succeeded before.
void urqSetInitialState(struct PRESPsReaderQueue *q, const struct PRESPsReaderQueueResources *r) noexcept
{
    q->clock = r->clock;
    q->typePluginEndpointData = r->typePluginEndpointData;
    // The user sample shared by entries that do not own one. A missing or failing createSample
    // does not fail the creation of the queue; instead, urqSetFirstSample refuses each entry that
    // would need the shared sample.
    if (r->typePlugin != nullptr && r->typePlugin->createSample != nullptr) {
        q->sharedSample = r->typePlugin->createSample(r->typePluginEndpointData);
    }
    // The lowest 32-bit signed value, -2147483648, so no strength that a writer can have compares
    // below the initial one.
    q->ownerStrength = (int32_t)0x80000000u;
    q->contentFilter = r->contentFilter;
    // Worked out once here, so later checks need not test the period for infinity again.
    q->deadlineFinite = urqIsFinite(&q->childProperty.deadlinePeriod);
    q->receptionSnCounter.high = 0;
    q->receptionSnCounter.low = 1;
    // Infinite means that no expiration is pending.
    ORXNtpTime_setInfinite(&q->notAliveExpirationTime);
    q->viewState = 1;     /* NEW */
    q->instanceState = 1; /* ALIVE */
    q->queryFilterGeneration = 1;
    q->builtinLengthLimit = PRES_READER_QUEUE_SAMPLE_SIZE_MAX;
    // A reader whose object id is in the list is limited by the configured channel sample size;
    // the others keep the general maximum. The reader 0x000100C2, for example, gets
    // maxChannelSampleSize.
    for (uint32_t id : URQ_CHANNEL_READER_IDS) {
        if (q->childProperty.readerGuid.objectId == id) {
            q->builtinLengthLimit = q->base.property.maxChannelSampleSize;
        }
    }
}

/* The virtual writer list (own or the group's) and this queue's virtual
 * reader in it, when the queue commits by virtual writer, acknowledges at
 * application level or orders across a group. */
int32_t urqCreateVirtualReader(struct PRESPsReaderQueue *q, const struct PRESPsReaderQueueProperty *property,
                               const struct PRESPsReaderQueueResources *r, struct VRAKWorker *worker) noexcept
{
    const struct PRESReaderQueuePropertyCopy *b = &q->base.property;
    // A queue that needs none of the three succeeds without a list or a virtual reader, so both
    // may be null in a working queue. Mode 0, acknowledgement 0 and access scope 1 end here; the
    // same settings with scope 2 go on.
    if (b->virtualWriterMode == 0 && b->acknowledgmentKind <= 0 && q->childProperty.accessScope < 2) {
        return 1;
    }
    if (r->groupVirtualWriterList != nullptr) {
        // A group list keeps the acknowledgement kind it was made with. A reader that acknowledges
        // at application level cannot join a list made without it; the reverse combination is
        // accepted.
        if (b->acknowledgmentKind > 0 && r->groupVirtualWriterList->property.acknowledgmentKind <= 0) {
            URQ_TEXT(ORX_LOG_BIT_ERROR, worker, URQ_NEW, ORX_LOG_NOT_SUPPORTED_TEMPLATE, "%s",
                     "Creating an AppAck reader after creating a best-effort reader in the same group-ordered "
                     "access subscriber is not supported.");
            return 0;
        }
        // Borrowed: ownsVirtualWriterList stays 0, and deleting the queue leaves the list to the
        // group.
        q->virtualWriterList = r->groupVirtualWriterList;
    } else {
        // Works on a copy because the caller's property is const. The four members set below come
        // from the queue's own settings and replace whatever the caller put there.
        struct PRESReaderQueueVirtualWriterListProperty listProperty = property->virtualWriterListProperty;
        listProperty.accessScope = q->childProperty.accessScope;
        listProperty.reliabilityKind = b->reliabilityKind;
        listProperty.acknowledgmentKind = b->acknowledgmentKind;
        listProperty.virtualWriterMode = b->virtualWriterMode;
        // The listener is handed over only in mode 2, even if one was given; in the other modes
        // the list is made without one.
        const int32_t withListener = b->virtualWriterMode == 2 && q->virtualWriterListenerSet;
        q->virtualWriterList =
            PRESReaderQueueVirtualWriterList_new(&listProperty, withListener ? &q->virtualWriterListener : nullptr,
                                                 withListener ? q->virtualWriterListenerData : nullptr);
        if (q->virtualWriterList == nullptr) {
            URQ_LOG(ORX_LOG_BIT_ERROR, worker, URQ_NEW, ORX_LOG_CREATION_FAILURE_s, "virtualWriterList");
            return 0;
        }
        q->ownsVirtualWriterList = 1;
    }
    // On failure a list made above stays in the queue, marked as owned, and is freed by
    // PRESPsReaderQueue_delete.
    q->virtualReader =
        PRESReaderQueueVirtualWriterList_newVirtualReader(q->virtualWriterList, &q->childProperty.readerGuid,
                                                          &property->virtualReaderPersistence, r->durableStateContext);
    if (q->virtualReader == nullptr) {
        URQ_LOG(ORX_LOG_BIT_ERROR, worker, URQ_NEW, ORX_LOG_CREATION_FAILURE_s, "virtualReader");
        return 0;
    }
    return 1;
}

/* By-source-timestamp order with durable instance state: the last source
 * timestamp comes back from the database, or a zero one is stored. Failures
 * are only logged. */
void urqRestoreLastSourceTimestamp(struct PRESPsReaderQueue *q, struct VRAKWorker *worker) noexcept
{
    // The order of the tests matters: the virtual reader is checked for null before its state is
    // read. The instance calls below fail and log without the instance table, so a reader that
    // keeps none returns early.
    if (q->childProperty.destinationOrderKind != 1 || q->virtualReader == nullptr ||
        !PRESReaderStatePersistence_keepsInstanceState(q->virtualReader->odbcState)) {
        return;
    }
    struct PRESReaderStateInstanceEntry entry;
    memset(&entry, 0, sizeof(entry));
    // Length 0 would ask for the row with the latest timestamp, whatever its key. Length 16
    // selects the row stored under the zero hash, the same one that is inserted below.
    entry.keyHashLength = 16; /* the all-zero key of a reader without key */
    int32_t found = 0;
    // Three outcomes: an error is logged and the timestamp stays zero; a stored row sets it; no
    // row inserts a zero one (last argument 0), so that a later update has a row to change.
    if (!PRESReaderStatePersistence_restoreInstanceEntry(q->virtualReader->odbcState, &entry, &found)) {
        URQ_LOG(ORX_LOG_BIT_ERROR, worker, URQ_NEW, ORX_LOG_ANY_FAILURE_s, "restore instance state");
    } else if (found) {
        q->lastSourceTimestamp.sec = entry.seconds;
        q->lastSourceTimestamp.frac = (uint32_t)entry.fraction;
    } else if (!PRESReaderStatePersistence_persistInstanceEntry(q->virtualReader->odbcState, &entry, 0)) {
        URQ_LOG(ORX_LOG_BIT_ERROR, worker, URQ_NEW, ORX_LOG_ANY_FAILURE_s, "persist instance state");
    }
}

/* The record, its property copy and the base. */
int32_t urqInitializeRecord(struct PRESPsReaderQueue *q, const struct PRESPsReaderQueueProperty *property,
                            const struct PRESPsReaderQueueResources *r, struct VRAKWorker *worker) noexcept
{
    q->reader = r->reader;
    q->changeNotice.reader = r->reader;
    q->infoListener = r->infoListener;
    // Comes before everything that reads childProperty. If it fails, both name pointers in the
    // zero-filled record are still null and the deletion has no name to free.
    if (!PRESPsReaderQueueChildProperty_copy(&q->childProperty, &property->childProperty)) {
        URQ_LOG(ORX_LOG_BIT_ERROR, worker, URQ_NEW, ORX_LOG_INIT_FAILURE_s, "property");
        return 0;
    }
    if (!PRESReaderQueue_initialize(&q->base, &property->base, r->typePlugin, r->receiveBufferPool)) {
        URQ_LOG(ORX_LOG_BIT_ERROR, worker, URQ_NEW, ORX_LOG_CREATION_FAILURE_s, "PRESReaderQueue");
        return 0;
    }
    // The listener is copied by value, so the caller's structure may go away afterwards; the user
    // data is kept as a pointer and must stay valid.
    if (r->virtualWriterListener != nullptr) {
        q->virtualWriterListenerSet = 1;
        q->virtualWriterListener = *r->virtualWriterListener;
        q->virtualWriterListenerData = r->virtualWriterListenerData;
    }
    // One finite delay is enough. If both are infinite, nothing has to be purged by time on
    // account of these two settings.
    q->expirationNeeded = urqIsFinite(&q->childProperty.readerDataLifecycle.autopurgeNoWriterSamplesDelay) ||
                          urqIsFinite(&q->childProperty.readerDataLifecycle.autopurgeDisposedSamplesDelay);
    // Expected number of skiplist nodes, from the initial remote writers and samples: 4 and 32
    // give 36. Summed in 64 bits and then clamped to 0..INT32_MAX, so that extreme settings cannot
    // wrap around.
    const int64_t expected =
        (int64_t)property->base.remoteWriterGrowth.initial + property->childProperty.initialSamples;
    if (!VRAKSkiplist_newDefaultAllocator(&q->skiplistDescription, 31,
                                          expected < 0           ? 0
                                          : expected > INT32_MAX ? INT32_MAX
                                                                 : (int32_t)expected)) {
        URQ_LOG(ORX_LOG_BIT_ERROR, worker, URQ_NEW, ORX_LOG_CREATION_FAILURE_s, "skiplistDescription");
        return 0;
    }
    // The allocator is embedded in the record and has no pointer to test, so this flag tells the
    // deletion whether there is one to release.
    q->skiplistDescriptionMade = 1;
    // Must happen before urqCreatePools, which copies this increment into the growth settings of
    // the sample pools.
    if (q->childProperty.sampleAllocationIncrement == 0) {
        q->childProperty.sampleAllocationIncrement = 1;
    }
    // The limit moves to q->maxSamples, and the property copy then reads unlimited. Code that
    // enforces the limit must use q->maxSamples.
    q->maxSamples = q->childProperty.maxSamples;
    q->childProperty.maxSamples = -1;
    VRAKInlineList_init(&q->appAckPendingList);
    VRAKInlineList_init(&q->changedQueueList);
    // A group sample node that stands for the queue itself and not for a sample, hence the null
    // entry and the queue's own not-alive sample state. It lives inside the record, so it must
    // leave the group's sample list before the record is freed.
    q->virtualReaderNode.reader = r->reader;
    q->virtualReaderNode.sampleState = &q->notAliveSampleState;
    q->virtualReaderNode.viewState = &q->viewState;
    q->virtualReaderNode.instanceState = &q->instanceState;
    q->virtualReaderNode.queue = q;
    q->virtualReaderNode.entry = nullptr;
    return 1;
}

} // namespace
} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

// Duplicates both names before it touches the destination, so a failure leaves the destination
// unchanged. Names already held by the destination are overwritten, not freed; it must therefore
// be a fresh record.
int32_t PRESPsReaderQueueChildProperty_copy(struct PRESPsReaderQueueChildProperty *destination,
                                            const struct PRESPsReaderQueueChildProperty *source) noexcept
{
    const char *topic = nullptr;
    const char *type = nullptr;
    // If the second copy fails, the first is released; if the first fails, both pointers are still
    // null and freeing them does nothing.
    if (!urqDuplicateName(&topic, source->topicName) || !urqDuplicateName(&type, source->typeName)) {
        urqFreeName(&topic);
        urqFreeName(&type);
        return 0;
    }
    *destination = *source;
    destination->topicName = topic;
    destination->typeName = type;
    return 1;
}

// Builds a queue in dependent steps: record and property copy, pools, streams, initial state,
// virtual reader, restored timestamp. Each step reads what earlier ones stored in the queue, so
// they cannot be swapped freely. Returns null on failure, with everything made so far released.
struct PRESPsReaderQueue *PRESPsReaderQueue_new(const struct PRESPsReaderQueueProperty *property,
                                                const struct PRESPsReaderQueueResources *resources,
                                                struct VRAKWorker *worker) noexcept
{
    struct PRESPsReaderQueue *q = nullptr;
    // Checked before the allocation, so a refused property leaves nothing to undo.
    if (property->childProperty.maxQueryConditionFilters > PRES_PS_READER_QUEUE_QUERY_FILTER_MAX ||
        property->childProperty.maxQueryConditionFilters < 0) {
        URQ_TEXT(ORX_LOG_BIT_ERROR, worker, URQ_NEW, ORX_LOG_INCONSISTENT_FAILURE_TEMPLATE,
                 "maxQueryConditionFilters %d is outside 0..%d", property->childProperty.maxQueryConditionFilters,
                 PRES_PS_READER_QUEUE_QUERY_FILTER_MAX);
        return nullptr;
    }
    if (!ORXOsapiHeap_allocateStructure(&q, struct PRESPsReaderQueue)) {
        URQ_LOG(ORX_LOG_BIT_ERROR, worker, URQ_NEW, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d,
                (int32_t)sizeof(struct PRESPsReaderQueue));
        return nullptr;
    }
    // A failing step ends the chain, and the later ones do not run. No variable with an
    // initializer may be declared between these jumps and the label, since C++ does not allow a
    // goto to skip one.
    if (!urqInitializeRecord(q, property, resources, worker) || !urqCreatePools(q, property, worker) ||
        !urqCreateStreams(q, property, worker)) {
        goto fail;
    }
    urqSetInitialState(q, resources);
    if (!urqCreateVirtualReader(q, property, resources, worker)) {
        goto fail;
    }
    // Needs the virtual reader, through which the durable state is reached. It cannot fail the
    // creation.
    urqRestoreLastSourceTimestamp(q, worker);
    q->computeSampleHash = q->childProperty.computeSampleHash;
    return q;
fail:
    PRESPsReaderQueue_delete(q, worker);
    return nullptr;
}

void PRESPsReaderQueue_enable(struct PRESPsReaderQueue *queue, const struct ORXNtpTime *now) noexcept
{
    // Repeated calls change nothing: the reception time stays that of the first enable.
    if (queue->enabled) {
        return;
    }
    queue->enabled = 1;
    queue->lastDataReceptionTime = *now;
}

void PRESPsReaderQueue_preDelete(struct PRESPsReaderQueue *queue) noexcept
{
    /* The virtual reader holds no database state in this build: nothing to
     * finish. */
    (void)queue;
}

namespace {

// Empties the list of polled entries during deletion. The next pointer is read before the entry is
// returned, because its buffer then belongs to the pool again.
void urqReturnPolledEntries(struct PRESPsReaderQueue *q, struct VRAKWorker *worker) noexcept
{
    while (q->polledHead != nullptr) {
        struct PRESPsReaderQueueEntry *entry = q->polledHead;
        q->polledHead = entry->polledNext;
        entry->polledNext = entry->polledPrev = nullptr;
        entry->autoAcknowledge = 0; /* deletion acknowledges nothing */
        PRESPsReaderQueue_returnQueueEntry(q, entry, worker);
    }
    q->polledTail = nullptr;
    q->polledSampleCount = 0;
}

void urqDeletePool(struct VRAKFastBufferPool **pool) noexcept
{
    if (*pool != nullptr) {
        VRAKFastBufferPool_delete(*pool);
        *pool = nullptr;
    }
}

} // namespace

// Accepts null and records at any stage of creation, testing each resource before releasing it.
// Entries and samples go first, while the pools, the type plug-in and the virtual writer list they
// are returned to still exist; the containers follow, and the base and the record come last.
void PRESPsReaderQueue_delete(struct PRESPsReaderQueue *queue, struct VRAKWorker *worker) noexcept
{
    if (queue == nullptr) {
        return;
    }
    struct PRESPsReaderQueue *q = queue;
    PRESPsReaderQueue_preDelete(q);
    // The remote writer pool is created after the entry and sample pools, so when it exists, the
    // pools that returning entries relies on exist too.
    if (q->remoteWriterPool != nullptr && q->entryPool != nullptr) {
        PRESPsReaderQueue_returnAllRemoteWriterQueues(q, worker);
    }
    // A group's list outlives this queue; a node left in it would point into freed memory.
    if (q->virtualWriterList != nullptr && q->virtualReaderNode.node.inlineList != nullptr) {
        PRESReaderQueueVirtualReader_removeSampleEntry(&q->virtualWriterList->groupSampleList, &q->virtualReaderNode);
    }
    /* No changed-queue list keeps the queue's notice, and its own list lets
     * the notices of the others go. */
    if (VRAKInlineListNode_getList(&q->changeNotice.node) != nullptr) {
        VRAKInlineList_removeNodeEA(VRAKInlineListNode_getList(&q->changeNotice.node), &q->changeNotice.node);
    }
    struct VRAKInlineListNode *notice;
    // The notices belong to other queues. They are unlinked, not freed, so that none keeps a
    // pointer to this list head.
    while ((notice = VRAKInlineList_getFirst(&q->changedQueueList)) != nullptr) {
        VRAKInlineList_removeNodeEA(&q->changedQueueList, notice);
    }
    // Runs before the virtual writer list is let go, because returning an entry may have to take
    // it out of the group sample list.
    if (q->entryPool != nullptr) {
        urqReturnPolledEntries(q, worker);
    }
    // The virtual reader is this queue's even in a group's list, so it is deleted in both cases,
    // and before an owned list is.
    if (q->virtualReader != nullptr) {
        PRESReaderQueueVirtualWriterList_deleteVirtualReader(q->virtualWriterList, q->virtualReader);
        q->virtualReader = nullptr;
    }
    if (q->ownsVirtualWriterList) {
        PRESReaderQueueVirtualWriterList_delete(q->virtualWriterList);
    }
    q->virtualWriterList = nullptr;
    if (q->indexManager != nullptr) {
        PRESReaderQueueIndexManager_delete(q->indexManager);
        q->indexManager = nullptr;
    }
    if (q->sampleStream != nullptr) ORXCdrStream_delete(q->sampleStream);
    if (q->batchSampleInfoStream != nullptr) ORXCdrStream_delete(q->batchSampleInfoStream);
    if (q->queryConditionFilters != nullptr) ORXOsapiHeap_freeArray(q->queryConditionFilters);
    urqDeletePool(&q->sampleFilterMemberNodePool);
    urqDeletePool(&q->ptrArrayPool);
    urqDeletePool(&q->infoPool);
    urqDeletePool(&q->coherentSetInfoPool);
    urqDeletePool(&q->remoteWriterPool);
    urqDeletePool(&q->entryPool);
    urqDeletePool(&q->sampleSignaturePool);
    // By now the entries that showed the shared sample have been returned. The plug-in is reached
    // through the base, which must not be finalized yet.
    if (q->sharedSample != nullptr && q->base.typePlugin != nullptr && q->base.typePlugin->deleteSample != nullptr) {
        q->base.typePlugin->deleteSample(q->typePluginEndpointData, q->sharedSample);
    }
    urqDeletePool(&q->samplePool);
    urqFreeName(&q->childProperty.topicName);
    urqFreeName(&q->childProperty.typeName);
    if (q->skiplistDescriptionMade) {
        VRAKSkiplist_deleteDefaultAllocator(&q->skiplistDescription);
    }
    // After the last use of the base: the type plug-in above, and the receive buffer pool while
    // samples were being returned.
    PRESReaderQueue_finalize(&q->base);
    memset(q, 0, sizeof(*q));
    ORXOsapiHeap_freeStructure(q);
}

struct PRESPsReaderQueue *
PRESPsReaderQueueRemoteWriterQueue_getReaderQueue(const struct PRESPsReaderQueueRemoteWriterQueue *rwq) noexcept
{
    return rwq->queue;
}

/* ---- Entries ------------------------------------------------------------------------- */
namespace {

// Prepares a buffer that may hold an earlier entry. The clear covers what lies in front of the
// embedded sample's hash; members behind it keep old content unless a line below sets them, so a
// new member there needs one too.
void urqInitializeEntry(struct PRESPsReaderQueue *q, struct PRESPsReaderQueueEntry *entry) noexcept
{
    urqClearPrefix<offsetof(struct PRESPsReaderQueueEntry, firstSample.hash)>(entry);
    entry->firstSample.hash.length = 0;
    entry->firstSample.hash.flags = 0;
    urqSnSetUnknown(&entry->coherentSetSn);
    urqSnSetUnknown(&entry->groupCoherentSetSn);
    urqSnSetUnknown(&entry->endGroupCoherentSetSn);
    urqSnSetUnknown(&entry->relatedSampleIdentitySn);
    entry->endCoherentSetSampleCount = -1;
    entry->encapsulationId = -1;
    ORXNtpTime_setInfinite(&entry->lifespan);
    ORXNtpTime_setInfinite(&entry->expirationTime);
    /* Member by member: an aggregate would be cleared whole and then written. */
    struct PRESReaderQueueGroupSampleNode *group = &entry->groupSampleNode;
    group->node = VRAKInlineListNode{nullptr, nullptr, nullptr};
    group->notReadNode = VRAKInlineListNode{nullptr, nullptr, nullptr};
    group->reader = q->reader;
    group->sampleState = &kUrqNoSampleState;
    // Without a key there is a single instance, so nodes and entries point at the queue's own view
    // and instance state. A change in the queue is seen through all of them at once.
    group->viewState = &q->viewState;
    group->instanceState = &q->instanceState;
    group->queue = q;
    group->entry = entry;
    entry->currentSampleState = nullptr;
    entry->viewState = &q->viewState;
    entry->instanceState = &q->instanceState;
    entry->polledNext = nullptr;
    entry->polledPrev = nullptr;
    entry->remoteWriterQueue = nullptr;
    entry->queue = q;
}

/* The embedded sample of an entry urqInitializeEntry has just cleared, with
 * its user sample: own (from the plug-in when asked) or the queue's shared
 * one. 0 with the failure logged. */
int32_t urqSetFirstSample(struct PRESPsReaderQueue *q, struct PRESPsReaderQueueEntry *entry, int32_t ownUserSample,
                          int32_t fromPlugin) noexcept
{
    static const char *const METHOD = "PRESPsReaderQueue_getQueueEntry";
    struct PRESPsReaderQueueSample *sample = &entry->firstSample;
    urqSetSampleDefaults(sample);
    // Three cases: owned and from the plug-in, owned but left null for the caller to fill in, or
    // the shared sample. In the last case ownsUserSample stays 0, which keeps urqReturnUserSample
    // from giving the shared one back.
    if (ownUserSample) {
        if (fromPlugin) {
            void *handle = nullptr;
            const struct PRESTypePlugin *tp = q->base.typePlugin;
            sample->userSample =
                tp != nullptr && tp->getSample != nullptr ? tp->getSample(q->typePluginEndpointData, &handle) : nullptr;
            if (sample->userSample == nullptr) {
                URQ_LOG(ORX_LOG_BIT_ERROR, nullptr, METHOD, ORX_LOG_CREATION_FAILURE_s, "sample");
                return 0;
            }
            sample->userSampleHandle = (int64_t)(intptr_t)handle;
        }
        sample->ownsUserSample = 1;
    } else {
        if (q->sharedSample == nullptr) {
            URQ_LOG(ORX_LOG_BIT_ERROR, nullptr, METHOD, ORX_LOG_GET_FAILURE_s, "shared sample");
            return 0;
        }
        sample->userSample = q->sharedSample;
    }
    // Appending and counting come last, so that a failure above leaves the entry's list and the
    // queue's counts untouched.
    urqSampleAppend(entry, sample);
    urqCountSample(q);
    return 1;
}

} // namespace

// Takes an entry from the pool and initializes it, with its embedded first sample if asked for.
// Without a first sample the entry is empty and the sample count does not change. *failReason is
// written only on failure and tells a reached limit from a lack of memory.
struct PRESPsReaderQueueEntry *PRESPsReaderQueue_getQueueEntry(struct PRESPsReaderQueue *queue, int32_t *failReason,
                                                               int32_t withFirstSample, int32_t ownUserSample,
                                                               int32_t fromPlugin, int32_t checkLimit) noexcept
{
    // A limit of -1 means unlimited. With a limit of 100, a count of 99 passes and becomes 100
    // once the first sample is added; the next call is refused before a buffer is taken.
    if (checkLimit && queue->maxSamples != -1 && queue->sampleCount >= queue->maxSamples) {
        *failReason = PRES_PS_READER_QUEUE_ENTRY_LIMIT;
        return nullptr;
    }
    auto *entry = static_cast<struct PRESPsReaderQueueEntry *>(VRAKFastBufferPool_getBuffer(queue->entryPool));
    if (entry == nullptr) {
        URQ_LOG(ORX_LOG_BIT_ERROR, nullptr, "PRESPsReaderQueue_getQueueEntry", ORX_LOG_CREATION_FAILURE_s, "entry");
        *failReason = PRES_PS_READER_QUEUE_ENTRY_NO_MEMORY;
        return nullptr;
    }
    urqInitializeEntry(queue, entry);
    if (withFirstSample && !urqSetFirstSample(queue, entry, ownUserSample, fromPlugin)) {
        // Giving back the buffer is enough here: a failed urqSetFirstSample has neither linked nor
        // counted the sample.
        VRAKFastBufferPool_returnBuffer(queue->entryPool, entry);
        *failReason = PRES_PS_READER_QUEUE_ENTRY_NO_MEMORY;
        return nullptr;
    }
    return entry;
}

void PRESPsReaderQueue_returnQueueSample(struct PRESPsReaderQueue *queue, struct PRESPsReaderQueueEntry *entry,
                                         struct PRESPsReaderQueueSample *sample, struct VRAKWorker *worker) noexcept
{
    // Acknowledged first, while the sample still has its place and its data; the steps below take
    // both away.
    urqAutoAcknowledgeSample(queue, entry, sample, worker);
    if (!sample->taken) urqSampleUnlink(entry, sample); /* a taken sample left its entry at take */
    urqReturnUserSample(queue, sample);
    PRESPsReaderQueue_removeSampleFromQueryFilterQueues(queue, sample);
    // The first sample is part of the entry's own buffer and goes back with it; the others came
    // from the sample pool.
    if (sample != &entry->firstSample) {
        VRAKFastBufferPool_returnBufferInline(queue->samplePool, sample);
    }
    // Lowers the count that urqCountSample raised, which makes room under the sample limit. The
    // peak is left as it is.
    --queue->sampleCount;
    queue->counters.sampleCount = queue->sampleCount;
    if (queue->base.cacheStatus != nullptr) {
        queue->base.cacheStatus->sampleCount = queue->sampleCount;
    }
}

void PRESPsReaderQueue_returnQueueEntry(struct PRESPsReaderQueue *queue, struct PRESPsReaderQueueEntry *entry,
                                        struct VRAKWorker *worker) noexcept
{
    // Each call unlinks the head, so the loop ends. Taken samples are no longer in this list and
    // are not returned here; since the first one lives in the entry's buffer, nobody may still
    // hold it when the entry goes back.
    while (entry->sampleListHead != nullptr) {
        PRESPsReaderQueue_returnQueueSample(queue, entry, entry->sampleListHead, worker);
    }
    // The node is part of the entry, so it must leave the group list before the buffer can be used
    // again.
    if (entry->groupSampleNode.node.inlineList != nullptr && queue->virtualWriterList != nullptr) {
        PRESReaderQueueVirtualReader_removeSampleEntry(&queue->virtualWriterList->groupSampleList,
                                                       &entry->groupSampleNode);
    }
    if (entry->sampleSignature != nullptr) {
        VRAKFastBufferPool_returnBuffer(queue->sampleSignaturePool, entry->sampleSignature);
        entry->sampleSignature = nullptr;
    }
    VRAKFastBufferPool_returnBufferInline(queue->entryPool, entry);
}

// Returns every entry of list and, when rwq is given, also takes each out of that writer's
// skiplist. Pass null for entries that are in no such skiplist.
void PRESPsReaderQueue_returnEntryList(struct PRESPsReaderQueue *queue, struct PRESPsReaderQueueEntryList *list,
                                       struct PRESPsReaderQueueRemoteWriterQueue *rwq,
                                       struct VRAKWorker *worker) noexcept
{
    while (list->head != nullptr) {
        struct PRESPsReaderQueueEntry *entry = list->head;
        // A magic of 0 is taken as a skiplist that was not set up, which must not be searched.
        if (rwq != nullptr && rwq->entryList.magic != 0) {
            struct VRAKSkiplistNode *node = VRAKSkiplist_findNodeEA(&rwq->entryList, entry);
            // The search goes by comparison and can find a different entry that compares equal.
            // Only the node holding this very entry is removed, and only then is the writer's
            // count lowered.
            if (node != nullptr && node->userData == entry) {
                VRAKSkiplist_deleteNode(&rwq->entryList, VRAKSkiplist_removeNodeEA(&rwq->entryList, entry));
                rwq->samplesInList -= entry->sampleCount;
            }
        }
        // Unlinked before it is returned: afterwards the entry's links are no longer its own, and
        // the loop depends on the head moving on.
        urqEntryListRemove(list, entry);
        PRESPsReaderQueue_returnQueueEntry(queue, entry, worker);
    }
    list->count = 0;
}
