/* Creation and destruction of an in-memory writer history.
 *
 * Records: the WriterHistoryMemory record owns its statistics, its pools
 * and allocators, its skiplists, the session manager, the three session-id
 * arrays (from sessionIdArrayPool) and the components of
 * MemoryComponents.cpp. Entries and instances come from its pools; the
 * session samples that carry them belong to the session manager.
 *
 * Lifecycle: createHistory builds the parts in a fixed order and unwinds
 * any failure through destroyHistory, which accepts a half-built record
 * (every part is null or flagged until made).
 */
#include <stddef.h>
#include <string.h>

#include "osapi/memory/Heap.h"
#include "vrak/bufferPool/BufferPool.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/hashedSkiplist/HashedSkiplist.h"
#include "vrak/orderedDataType/OrderedDataType.h"
#include "vrak/pluggableMemoryAllocator/PluggableMemoryAllocator.h"
#include "writer_history/common/InstanceStateData.h"
#include "writer_history/common/WriterHistoryPool.h"
#include "writer_history/memory/MemoryPlugin_impl.h"
#include "writer_history/session/SessionManager.h"

namespace {

// Thin wrapper that every pool here except the entry pool goes through. It supplies no
// initializer, and a finalizer only when the caller gives one. The type name is passed on to the
// pool unchanged.
struct VRAKFastBufferPool *whMemoryNewPool(int32_t size, int32_t alignment,
                                           const struct ZEPH_WriterHistory_ResourceGrowth &growth, const char *typeName,
                                           VRAKFastBufferPoolBufferFinalizeFunction fin = nullptr) noexcept
{
    return ZEPH_WriterHistory_newPool(size, alignment, &growth, typeName, nullptr, nullptr, fin, nullptr);
}

/* The initializer of the entry pool, which leaves the contents: each take
 * (whEntryTake) clears and sets what an entry starts with, so the pool
 * need not clear the whole record first. */
int32_t whMemoryLeaveEntryContents(void *, void *) noexcept { return 1; }

// Sizes and counts are multiplied in 64 bits, where two 32-bit factors cannot overflow, and then
// clamped. 1,073,741,824 initial samples over 4 sessions give 4,294,967,296, which comes back as
// INT32_MAX; a plain 32-bit product would overflow, which is undefined for signed integers.
int32_t whMemorySaturatingProduct(int32_t a, int32_t b) noexcept
{
    const int64_t product = (int64_t)a * (int64_t)b;
    if (product > INT32_MAX) return INT32_MAX;
    if (product < INT32_MIN) return INT32_MIN;
    return (int32_t)product;
}

// Ordering for virtualWriterInfoList. Both arguments are read as the start of a
// WriterHistoryMemoryVirtualWriterInfo, so a search key has to carry the GUID and the session id
// at the same offsets as a stored info.
int whMemoryCompareVirtualWriterInfo(const void *nodeUserData, const void *key) noexcept
{
    /* An info begins with its key: the virtual GUID, then the session id. */
    const int byGuid = VRAKOrderedDataType_compareQuadUInt(nodeUserData, key);
    if (byGuid != 0) return byGuid;
    const int32_t a = ((const struct WriterHistoryMemoryVirtualWriterInfo *)nodeUserData)->sessionId;
    const int32_t b = ((const struct WriterHistoryMemoryVirtualWriterInfo *)key)->sessionId;
    // Compared rather than subtracted, since the difference of two distant 32-bit ids could
    // overflow and turn the order round. With equal GUIDs, session 2 sorts before session 5, and
    // equal ids give 0, the same key.
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Passed as the finalizer of instanceUpdateDataSeqPool, the one pool here that has one. The first
// parameter is ignored because finalizing a sequence needs nothing beyond the buffer itself.
void whMemoryFinalizeUpdateDataSeq(void *, void *buffer) noexcept
{
    ZEPH_WriterHistory_InstanceUpdateDataSeq_finalize((ZEPH_WriterHistory_InstanceUpdateDataSeq *)buffer);
}

} // namespace

// Gives an instance and everything it holds back to the pools they came from. It neither unlinks
// the instance nor calls the listener, so the caller does both: destroyHistory calls
// finalizeInstance first, then either takes the node off its list beforehand or clears the list
// node's user data afterwards.
void WriterHistoryMemoryPlugin_returnInstance(struct WriterHistoryMemory *history,
                                              struct WriterHistoryMemoryKeyedEntry *instance) ORX_NOEXCEPT
{
    const int32_t encapsulations = history->property.encapsulationCount;
    if (instance->keyData != nullptr) {
        for (int32_t i = 0; i < encapsulations; ++i) {
            // An encapsulation without a key has no buffer, hence the test on each slot. The
            // allocator is not passed along: the return call works from the buffer pointer alone.
            if (instance->keyData[i].pointer != nullptr) {
                VRAKPluggableMemoryAllocator_returnBuffer(instance->keyData[i].pointer);
                instance->keyData[i].pointer = nullptr;
            }
        }
        // With one encapsulation the array is the instance's own inlineKeyData, which never came
        // from a pool. Only an array from keyDataArrayPool goes back, and that pool exists only
        // with two or more encapsulations. The key buffers above go first because their pointers
        // live in this array.
        if (instance->keyData != &instance->inlineKeyData && history->keyDataArrayPool != nullptr) {
            VRAKFastBufferPool_returnBuffer(history->keyDataArrayPool, instance->keyData);
        }
        instance->keyData = nullptr;
    }
    // Cached ids follow the same pattern as the key array: either the single inline id or an array
    // from sessionIdArrayPool, the pool that also supplies the history's own three arrays. In the
    // inline case only the pointer is cleared.
    if (instance->cachedSessionIds != nullptr && instance->cachedSessionIds != &instance->inlineCachedSessionId &&
        history->sessionIdArrayPool != nullptr) {
        VRAKFastBufferPool_returnBuffer(history->sessionIdArrayPool, instance->cachedSessionIds);
    }
    instance->cachedSessionIds = nullptr;
    // The pool is null when instance-state data is disabled, and then there is nothing to return.
    if (instance->updateData != nullptr && history->instanceUpdateDataPool != nullptr) {
        VRAKFastBufferPool_returnBuffer(history->instanceUpdateDataPool, instance->updateData);
        instance->updateData = nullptr;
    }
    // Last, because all the steps above read fields of the instance, which no longer belongs to
    // the caller once it is back in the pool.
    VRAKFastBufferPool_returnBuffer(history->keyedEntryPool, instance);
}

// Deepest skiplist level for a given maximum of instances: the whole part of its base-2 logarithm,
// kept between 1 and VRAK_SKIPLIST_LEVEL_LIMIT. A maximum of 10 goes 10, 5, 2, 1 and gives 3, as
// long as neither cap is lower.
uint8_t WriterHistoryMemoryPlugin_getInstanceListLevel(int32_t maxInstances) ORX_NOEXCEPT
{
    // Zero or a negative maximum sets no bound to size the list by, so the list gets the deepest
    // level there is.
    if (maxInstances <= 0) return VRAK_SKIPLIST_LEVEL_LIMIT;
    // The halving loop would give level 0 for one instance; the list gets one level instead.
    if (maxInstances == 1) return 1;
    uint32_t value = (uint32_t)maxInstances;
    // Larger maxima are cut down first, so beyond this constant the level stops growing with the
    // number of instances.
    if (value > (uint32_t)WRITER_HISTORY_MEMORY_MAX_INSTANCES_FOR_LEVEL) {
        value = (uint32_t)WRITER_HISTORY_MEMORY_MAX_INSTANCES_FOR_LEVEL;
    }
    uint8_t level = 0;
    while (value > 1) {
        value >>= 1;
        ++level;
    }
    return level > VRAK_SKIPLIST_LEVEL_LIMIT ? (uint8_t)VRAK_SKIPLIST_LEVEL_LIMIT : level;
}

namespace {

const char *const CREATE_METHOD = "WriterHistoryMemoryPlugin_createHistory";

/* Why a creation step failed: the part it could not make and how the line
 * reads; `logged` when the step logged its own line. */
struct CreationFailure {
    const char *part;
    // Starts as the creation template in createHistory. Steps that take a buffer or build a key
    // allocator switch it, so it has to be right at the moment a step returns false.
    const struct ORXLogMessage *tmpl;
    // Chooses the logging macro in createHistory: when set, the template is logged through the
    // parameter macro with a "%s\n" format, otherwise the part name is the template's own
    // argument. Set it together with tmpl, never alone.
    bool paramTemplate;
    bool logged;
};

// Always returns false, so a step can record the failed part and leave in one statement. The
// template is left as it is, and the name is kept as a pointer, which is why callers pass string
// literals.
bool whMemoryFail(CreationFailure *f, const char *part) noexcept
{
    f->part = part;
    return false;
}

/* The history record and its statistics, the driver's property copied in
 * without the arrays it owns (read during creation only); null (logged) on
 * failure, with nothing left allocated. */
struct WriterHistoryMemory *whMemoryAllocateHistory(const struct ZEPH_WriterHistory_Property *property) noexcept
{
    struct WriterHistoryMemory *history = nullptr;
    // The half-built record that destroyHistory accepts depends on pointers and flags starting out
    // as zero; a part counts as made only once its pointer or flag is set.
    if (!ORXOsapiHeap_allocateStructure(&history, struct WriterHistoryMemory)) {
        WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, CREATE_METHOD, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d,
                                  (int)sizeof(struct WriterHistoryMemory));
        return nullptr;
    }
    history->property = *property;
    history->property.driverScratch32 = 0;
    history->property.driverScratch64 = 0;
    // These arrays stay with the driver, so the history keeps no pointers to them that could
    // outlive the call. That is why the steps that need them, for the session manager, the session
    // ids and the keys, take the driver's property as a parameter next to the history.
    history->property.nonCacheableSessionIds = nullptr;
    history->property.encapsulations = nullptr;
    history->property.maxSerializedSampleSizes = nullptr;
    history->property.maxSerializedKeySizes = nullptr;
    // Zero is a valid session id, so -1 marks that there is no historical session until
    // whMemoryCreateSessionIdArrays picks one.
    history->historicalSessionId = -1;
    if (!ORXOsapiHeap_allocateStructure(&history->statistics, struct ZEPH_WriterHistory_Statistics)) {
        // The record holds no other resource at this point, so it is freed directly rather than
        // through destroyHistory.
        ORXOsapiHeap_freeStructure(history);
        WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, CREATE_METHOD, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d,
                                  (int)sizeof(struct ZEPH_WriterHistory_Statistics));
        return nullptr;
    }
    return history;
}

/* The history's identity, clocks and the behaviours that depend on its
 * kind (keyless or keyed, whether keep last can reach maxSamples). */
void whMemorySetBehaviour(struct WriterHistoryMemory *history, const struct ZEPH_WriterHistory_Listener *listener,
                          const struct MIGRtpsGuid *writerGuid, const struct MIGRtpsGuid *virtualGuid,
                          struct ORXClock *clock, struct ORXClock *alternateClock) noexcept
{
    // For the test below: with keep last, historyDepth 5 and maxInstances 10, at most 50 samples
    // are kept, so maxSamples 50 sets the flag and 49 does not. Unlimited samples (-1) set it too,
    // while unlimited instances with a finite maxSamples leave it clear. The product is taken in
    // 64 bits so that large limits cannot overflow it.
    const struct ZEPH_WriterHistory_Property *p = &history->property;
    /* Keep last can never reach the maximum of samples when every instance
     * holding its depth still fits. */
    history->maxSamplesUnreachable =
        p->historyKind == ZEPH_WRITER_HISTORY_KEEP_LAST &&
        (p->maxSamples == -1 ||
         (p->maxInstances != -1 && (int64_t)p->maxSamples >= (int64_t)p->maxInstances * (int64_t)p->historyDepth));
    // The listener is copied by value, and the session manager is later given the address of this
    // copy. The record therefore must not move while the session manager exists.
    history->listener = *listener;
    history->isSampleRelevant = WriterHistoryMemoryPlugin_isSessionSampleNeeded;
    history->clock = clock;
    history->alternateClock = alternateClock;
    history->lifespanOnAlternateClock = p->useSourceTimestamp != 0;
    // A null GUID leaves the field as it was allocated. The writer GUID has to be in place before
    // whMemoryCreateSessionManager, which copies it into the session manager's property.
    if (writerGuid != nullptr) history->writerGuid = *writerGuid;
    if (virtualGuid != nullptr) history->virtualGuid = *virtualGuid;
    // Picking the functions here saves callers of dropSamples and removeEntry from testing for a
    // key each time. Both pointers are set in both branches and have to stay a matching pair.
    if (p->keyless) {
        history->dropSamples = WriterHistoryMemoryPlugin_dropSingleInstanceSamples;
        history->removeEntry = WriterHistoryMemoryPlugin_removeSingleInstanceEntry;
    } else {
        history->dropSamples = WriterHistoryMemoryPlugin_dropSamples;
        history->removeEntry = WriterHistoryMemoryPlugin_removeEntry;
    }
}

/* The entry and instance lists, the keyed lists and the virtual writers'
 * list. */
bool whMemoryCreateInstanceLists(struct WriterHistoryMemory *history, CreationFailure *f) noexcept
{
    const struct ZEPH_WriterHistory_Property *p = &history->property;
    history->instanceListLevel = WriterHistoryMemoryPlugin_getInstanceListLevel(p->maxInstances);
    // A negative initial count is raised to 0 before the cast, since -1 as an unsigned value would
    // ask for 4,294,967,295 nodes up front.
    if (!VRAKSkiplist_newDefaultAllocator(&history->skiplistDescription, history->instanceListLevel,
                                          (uint32_t)(p->initialInstances < 0 ? 0 : p->initialInstances))) {
        return whMemoryFail(f, "skiplistDescription");
    }
    // The description is embedded in the record, so there is no pointer to test. This flag tells
    // destroyHistory that an allocator has to be deleted, and it is set only once creation has
    // succeeded.
    history->hasSkiplistDescription = 1;
    WriterHistoryMemoryLinkList_init(&history->entryList);
    VRAKInlineList_init(&history->disposedInstances);
    VRAKInlineList_init(&history->aliveInstances);
    VRAKInlineList_init(&history->unregisteredInstances);
    VRAKInlineList_init(&history->disposedInstancesBySn);
    VRAKInlineList_init(&history->unregisteredInstancesBySn);
    VRAKInlineList_init(&history->emptyUnregisteredInstances);
    VRAKInlineList_init(&history->emptyDisposedInstances);
    VRAKInlineList_init(&history->emptyRegisteredInstances);
    VRAKInlineList_init(&history->loanedRemovedInstances);
    WriterHistoryMemoryLinkList_init(&history->detachedEntries);
    ORXNtpTime_setInfinite(&history->deadlinePeriod);
    struct VRAKHashedSkiplistProperty hashProperty;
    hashProperty.hashFnc = WriterHistoryMemoryPlugin_hashKeyHash;
    /* Each bucket's list has a head of the list's deepest level: a few
     * hundred bytes per bucket, however few instances the history holds. */
    hashProperty.bucketCount = p->keyless || p->instanceHashBuckets <= 3 ? 1 : p->instanceHashBuckets;
    // Several buckets are used only for a keyed history with more than 3 configured: 3 gives 1, 16
    // gives 16. The buckets draw their nodes from skiplistDescription, so that description has to
    // outlive the list.
    history->keyedList =
        VRAKHashedSkiplist_new(&history->skiplistDescription, WriterHistoryMemoryPlugin_compareKeyHash, &hashProperty);
    if (history->keyedList == nullptr) return whMemoryFail(f, "keyedList");
    // This list needs no flag of its own, because destroyHistory looks for the skiplist magic in
    // it. It shares the description, and so the level, with keyedList.
    if (p->keyedListBySnEnabled && !VRAKSkiplist_init(&history->keyedListBySn, &history->skiplistDescription,
                                                      WriterHistoryMemoryPlugin_compareKeyedEntryBySn, nullptr, 0, 0)) {
        return whMemoryFail(f, "keyedListBySn");
    }
    // When the list is disabled both flags stay 0 and destroyHistory passes over it. The pool of
    // virtual writer nodes is still created in the next step.
    if (!p->virtualWriterInfoListEnabled) return true;
    if (!VRAKSkiplist_newDefaultAllocator(&history->virtualWriterInfoListDescription,
                                          WRITER_HISTORY_MEMORY_VIRTUAL_WRITER_INFO_LEVEL, 2)) {
        return whMemoryFail(f, "virtualWriterInfoListDescription");
    }
    history->hasVirtualWriterInfoListDescription = 1;
    // The description and the list have separate flags because this call can fail after the
    // description was made; destroyHistory then deletes the description without touching a list
    // that was never set up.
    if (!VRAKSkiplist_init(&history->virtualWriterInfoList, &history->virtualWriterInfoListDescription,
                           whMemoryCompareVirtualWriterInfo, nullptr, 0, 0)) {
        return whMemoryFail(f, "virtualWriterInfoList");
    }
    history->hasVirtualWriterInfoList = 1;
    return true;
}

// Creates the pools for entries and for the records that hang off them. Each pool is stored in the
// history as soon as it is made, so when a later one fails, destroyHistory finds and deletes the
// earlier ones.
bool whMemoryCreateEntryPools(struct WriterHistoryMemory *history, CreationFailure *f) noexcept
{
    const struct ZEPH_WriterHistory_Property *p = &history->property;
    const struct ZEPH_WriterHistory_ResourceGrowth samples = {p->initialSamples, p->maxSamples, p->samplesIncrement};
    /* Entries beyond maxSamples: those detached while a loaned sample
     * still carries them, so that a loan out never makes a write to a
     * history with room fail. The history's own count bounds the rest. */
    const struct ZEPH_WriterHistory_ResourceGrowth entries = {p->initialSamples, -1, p->samplesIncrement};
    // Called directly rather than through whMemoryNewPool because this pool passes an initializer.
    // Whoever takes an entry has to set its fields, as the buffer may still hold what its last
    // user left.
    history->entryPool = ZEPH_WriterHistory_newPool(
        (int32_t)sizeof(struct WriterHistoryMemoryEntry), (int32_t)alignof(struct WriterHistoryMemoryEntry), &entries,
        "struct WriterHistoryMemoryEntry", whMemoryLeaveEntryContents, nullptr, nullptr, nullptr);
    if (history->entryPool == nullptr) return whMemoryFail(f, "entryPool");
    // Unlike the entry pool, this one stops at maxSamples.
    history->virtualSampleInfoPool =
        whMemoryNewPool((int32_t)sizeof(struct WriterHistoryMemoryPooledVirtualSampleInfo),
                        (int32_t)alignof(struct WriterHistoryMemoryPooledVirtualSampleInfo), samples,
                        "struct WriterHistoryMemoryPooledVirtualSampleInfo");
    if (history->virtualSampleInfoPool == nullptr) return whMemoryFail(f, "virtualSampleInfoPool");
    /* Only samples written in relation to another writer's take one. */
    const struct ZEPH_WriterHistory_ResourceGrowth related = {0, -1, -1};
    history->relatedWriterInfoPool = whMemoryNewPool((int32_t)sizeof(struct WriterHistoryMemoryOriginalWriterInfo),
                                                     (int32_t)alignof(struct WriterHistoryMemoryOriginalWriterInfo),
                                                     related, "struct WriterHistoryMemoryOriginalWriterInfo");
    if (history->relatedWriterInfoPool == nullptr) return whMemoryFail(f, "relatedWriterInfoPool");
    // Its growth comes from the property's own virtual writer settings, not from the sample
    // limits.
    history->virtualWriterNodePool =
        whMemoryNewPool((int32_t)sizeof(struct WriterHistoryMemoryVirtualWriterInfo),
                        (int32_t)alignof(struct WriterHistoryMemoryVirtualWriterInfo), p->virtualWriterListProperty,
                        "struct WriterHistoryMemoryVirtualWriterInfo");
    if (history->virtualWriterNodePool == nullptr) return whMemoryFail(f, "virtualWriterNodePool");
    // Unbounded like the entries, but an increment of zero or less is replaced by -1: an increment
    // of 32 is kept, while 0 and -2 both become -1.
    const struct ZEPH_WriterHistory_ResourceGrowth identities = {p->initialSamples, -1,
                                                                 p->samplesIncrement > 0 ? p->samplesIncrement : -1};
    history->virtualSampleIdentityPool =
        whMemoryNewPool((int32_t)sizeof(struct WriterHistoryMemoryVirtualSampleIdentity),
                        (int32_t)alignof(struct WriterHistoryMemoryVirtualSampleIdentity), identities,
                        "struct WriterHistoryMemoryVirtualSampleIdentity");
    if (history->virtualSampleIdentityPool == nullptr) return whMemoryFail(f, "virtualSampleIdentityPool");
    return true;
}

/* The first sequence number and the session manager: the sessions share
 * the history's counter only with one session and no batching. */
bool whMemoryCreateSessionManager(struct WriterHistoryMemory *history,
                                  const struct ZEPH_WriterHistory_Property *property, CreationFailure *f) noexcept
{
    const struct ZEPH_WriterHistory_Property *p = &history->property;
    // High -1 with low 0xFFFFFFFF marks a first sequence number that was not given, and numbering
    // then starts at 1. Any other value is used as it is.
    if (p->firstSn.high == -1 && p->firstSn.low == 0xFFFFFFFFu) {
        history->nextSn.high = 0;
        history->nextSn.low = 1;
    } else {
        history->nextSn = p->firstSn;
    }
    history->savedNextSn = history->nextSn;
    struct WriterHistorySessionManagerProperty sm;
    // Members not assigned below then read as zero rather than as stack contents.
    memset(&sm, 0, sizeof(sm));
    sm.sessionCount = p->sessionCount;
    sm.sampleSize = (int32_t)sizeof(struct ZEPH_WriterHistory_Sample);
    sm.sampleAlignment = (int32_t)alignof(struct ZEPH_WriterHistory_Sample);
    // Only the first encapsulation's sample size is used. Index 0 is valid because
    // whMemoryIsPropertyUsable requires at least one encapsulation and a non-null array.
    sm.maxSerializedSampleSize = property->maxSerializedSampleSizes[0].size;
    sm.maxSerializedSampleAlignment = property->maxSerializedSampleSizes[0].alignment;
    sm.sampleInfoSize = p->sessionSampleMetaDataSize;
    sm.sampleInfoAlignment = p->sessionSampleMetaDataAlignment;
    sm.inlineQosSize = p->inlineQosSize;
    sm.inlineQosAlignment = 4;
    sm.shortInlineQos = p->keyless ? 0 : 1;
    sm.initialSamples = p->initialSamples;
    sm.maxSamples = p->maxSamples;
    sm.batchingEnabled = p->batchingEnabled;
    sm.maxSamplesPerBatch = p->maxSamplesPerBatch;
    sm.keepDurationMin = p->keepDurationMin;
    sm.keepDurationMax = p->keepDurationMax;
    sm.keepDurationPeriod = p->keepDurationPeriod;
    sm.keepDurationCheckDivisor = p->keepDurationCheckDivisor;
    sm.keepDurationCheckSampleCount = p->keepDurationCheckSampleCount;
    sm.encapsulationCount = p->encapsulationCount;
    sm.encapsulations = property->encapsulations;
    sm.cookieSize = p->cookieSize;
    sm.writerInfoGuid = history->writerGuid;
    sm.filterIndexCount = p->filterIndexCount;
    // Points at the copy inside the record, not at the driver's listener, so it stays valid after
    // createHistory returns. It also means the session manager has to be deleted before the record
    // is freed.
    sm.listener = &history->listener;
    // One session without batching gives 1; two sessions, or one with batching, give 0. The
    // counter's address is passed in both cases, so nextSn has to be set before this call.
    const int32_t share = p->sessionCount == 1 && !p->batchingEnabled;
    history->sessionManager =
        WriterHistorySessionManager_new(&sm, &history->nextSn, share, WriterHistoryMemoryPlugin_isSessionSampleNeeded);
    if (history->sessionManager == nullptr) return whMemoryFail(f, "session manager");
    return true;
}

/* The three session-id arrays: every session, the non-cacheable ones and
 * their flags; then the historical session. */
bool whMemoryCreateSessionIdArrays(struct WriterHistoryMemory *history,
                                   const struct ZEPH_WriterHistory_Property *property, CreationFailure *f) noexcept
{
    const int32_t sessions = history->property.sessionCount;
    // Three buffers up front cover the history's own arrays. The pool stays unbounded because
    // instances can also take cached session id arrays from it, which returnInstance gives back
    // here.
    const struct ZEPH_WriterHistory_ResourceGrowth arrays = {3, -1, -1};
    // Each buffer has room for one id per session, so 4 sessions make buffers of 16 bytes. The
    // flags array relies on the same size, since it is indexed by session id.
    history->sessionIdArrayPool = whMemoryNewPool(whMemorySaturatingProduct(sessions, (int32_t)sizeof(uint32_t)),
                                                  (int32_t)alignof(uint32_t), arrays, "sizeof(ORX_UINT32)");
    if (history->sessionIdArrayPool == nullptr) return whMemoryFail(f, "sessionIdArrayPool");
    // The pool exists from here on, so a failure now means that a buffer could not be taken, and
    // the log line should say that. The creation template is put back below.
    f->tmpl = ORX_LOG_GET_FAILURE_s;
    history->sessionIds = (int32_t *)VRAKFastBufferPool_getBufferWithSize(history->sessionIdArrayPool, -1);
    if (history->sessionIds == nullptr) return whMemoryFail(f, "sessionIds");
    // Position and id are the same: 3 sessions give 0, 1, 2.
    for (int32_t i = 0; i < sessions; ++i) history->sessionIds[i] = i;
    history->nonCacheableSessionIds = (int32_t *)VRAKFastBufferPool_getBufferWithSize(history->sessionIdArrayPool, -1);
    if (history->nonCacheableSessionIds == nullptr) return whMemoryFail(f, "nonCacheableSessionIds");
    history->nonCacheableSessionFlags =
        (int32_t *)VRAKFastBufferPool_getBufferWithSize(history->sessionIdArrayPool, -1);
    if (history->nonCacheableSessionFlags == nullptr) return whMemoryFail(f, "nonCacheableSessionIdsMap");
    // Only the flags need clearing, as they are looked up for any session. The list of
    // non-cacheable ids is valid only up to nonCacheableSessionCount, and slots after that hold
    // whatever the pool handed out.
    memset(history->nonCacheableSessionFlags, 0, sizeof(int32_t) * (size_t)sessions);
    for (int32_t i = 0; i < property->nonCacheableSessionCount; ++i) {
        const int32_t id = property->nonCacheableSessionIds[i];
        /* An id outside the sessions would write past the map. */
        if (id < 0 || id >= sessions) continue;
        // List and flags are filled together. With 4 sessions and the ids 2, 7, 0 the list becomes
        // 2, 0 with a count of 2, and the flags become 1, 0, 1, 0. An id given twice is listed
        // twice, but the list still fits, because whMemoryIsPropertyUsable limits the given count
        // to the number of sessions.
        history->nonCacheableSessionIds[history->nonCacheableSessionCount++] = id;
        history->nonCacheableSessionFlags[id] = 1;
    }
    // Without this, a failure in any later step that does not set its own template would be logged
    // as a failed get.
    f->tmpl = ORX_LOG_CREATION_FAILURE_s;
    if (history->property.historicalSessionEnabled) {
        // The last session takes the role, so with 4 sessions it is id 3, and with one session it
        // is id 0. Marking it needs the session manager, which is why this step runs after
        // whMemoryCreateSessionManager.
        history->historicalSessionId = sessions - 1;
        WriterHistorySessionManager_getSession(history->sessionManager, sessions - 1)->historical = 1;
    }
    return true;
}

/* How instances grow: a keyless history has exactly one. */
struct ZEPH_WriterHistory_ResourceGrowth whMemoryInstanceGrowth(const struct ZEPH_WriterHistory_Property *p) noexcept
{
    // Shared by the instance pool, the key allocators and the key array pool, so all three start
    // from the same counts. A keyless history ignores whatever instance limits the property holds.
    return p->keyless ? ZEPH_WriterHistory_ResourceGrowth{1, 1, 1}
                      : ZEPH_WriterHistory_ResourceGrowth{p->initialInstances, p->maxInstances, p->instancesIncrement};
}

/* The links between entries and session samples (one per session and
 * sample), and the instances. */
bool whMemoryCreateLinksAndInstances(struct WriterHistoryMemory *history, CreationFailure *f) noexcept
{
    const struct ZEPH_WriterHistory_Property *p = &history->property;
    const int32_t sessions = p->sessionCount;
    int32_t increment = p->samplesIncrement;
    // The increment is scaled like the initial count, so 32 samples over 2 sessions grow by 64
    // links. The values -1 and -2 are not plain counts and pass unscaled; multiplying them would
    // turn them into other numbers.
    if (increment != -1 && increment != -2) increment = whMemorySaturatingProduct(increment, sessions);
    // A negative initial sample count is treated as 0. The links have no maximum of their own.
    const struct ZEPH_WriterHistory_ResourceGrowth links = {
        whMemorySaturatingProduct(p->initialSamples < 0 ? 0 : p->initialSamples, sessions), -1, increment};
    history->sessionSampleInfoPool =
        whMemoryNewPool((int32_t)sizeof(struct WriterHistoryMemoryPooledSessionSampleInfo),
                        (int32_t)alignof(struct WriterHistoryMemoryPooledSessionSampleInfo), links,
                        "struct WriterHistoryMemoryPooledSessionSampleInfo");
    if (history->sessionSampleInfoPool == nullptr) return whMemoryFail(f, "sessionSampleInfoPool");
    history->keyedEntryPool = whMemoryNewPool((int32_t)sizeof(struct WriterHistoryMemoryKeyedEntry),
                                              (int32_t)alignof(struct WriterHistoryMemoryKeyedEntry),
                                              whMemoryInstanceGrowth(p), "struct WriterHistoryMemoryKeyedEntry");
    if (history->keyedEntryPool == nullptr) return whMemoryFail(f, "keyedEntryPool");
    return true;
}

/* The allocator of one encapsulation's keys: a pool for small keys, a pool
 * set up to the key's size for large ones. */
struct VRAKPluggableMemoryAllocator *
whMemoryNewKeyAllocator(const struct ZEPH_WriterHistory_SizeAlignment &key,
                        const struct ZEPH_WriterHistory_ResourceGrowth &instances) noexcept
{
    // An alignment of zero or less falls back to 1, meaning any address will do.
    const int32_t alignment = key.alignment > 0 ? key.alignment : 1;
    struct VRAKFastBufferPoolProperty keyPool = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
    keyPool.growth.initial = instances.initial < 0 ? 0 : instances.initial;
    // Key buffers are unbounded even when maxInstances is finite; the limit on instances comes
    // from keyedEntryPool, not from here.
    keyPool.growth.maximal = VRAK_FAST_BUFFER_POOL_UNLIMITED;
    keyPool.growth.increment = instances.increment;
    // The comparison is strict: a key exactly at the threshold already uses the pool set.
    if (key.size < WRITER_HISTORY_MEMORY_KEY_POOL_SET_THRESHOLD) {
        return VRAKFastBufferPool_newPluggableMemoryAllocator(key.size, alignment, &keyPool);
    }
    struct VRAKFastBufferPoolSetProperty setProperty;
    memset(&setProperty, 0, sizeof(setProperty));
    setProperty.poolProperty = keyPool;
    // The largest bucket is the key size itself, and the set is made from a list with that one
    // size, so no request for a key should exceed it.
    setProperty.maxBucket = key.size;
    setProperty.bufferAlignment = alignment;
    return VRAKFastBufferPoolSet_newPluggableMemoryAllocator(1, &key.size, &setProperty);
}

/* One key allocator per encapsulation with keys, and the pool of
 * per-instance key arrays when there are several encapsulations. */
bool whMemoryCreateKeyAllocators(struct WriterHistoryMemory *history,
                                 const struct ZEPH_WriterHistory_Property *property, CreationFailure *f) noexcept
{
    const int32_t encapsulations = history->property.encapsulationCount;
    const struct ZEPH_WriterHistory_ResourceGrowth instances = whMemoryInstanceGrowth(&history->property);
    // destroyHistory reads every slot of this array, including slots that the loop below skipped
    // or had not reached when it failed, so all of them have to start out null.
    if (!ORXOsapiHeap_allocateArray(&history->keyedDataAllocatorArray, encapsulations,
                                    struct VRAKPluggableMemoryAllocator *)) {
        return whMemoryFail(f, "keyedDataAllocatorArray");
    }
    if (!ORXOsapiHeap_allocateArray(&history->keyBufferSizes, encapsulations, int32_t)) {
        return whMemoryFail(f, "keyBufferSizes");
    }
    for (int32_t i = 0; i < encapsulations; ++i) {
        const struct ZEPH_WriterHistory_SizeAlignment key = property->maxSerializedKeySizes[i];
        // The size is recorded even where no allocator is made. Key sizes of 16 and 0 give the
        // sizes 16 and 0, with an allocator only at index 0; a negative size is stored as 0.
        history->keyBufferSizes[i] = key.size > 0 ? key.size : 0;
        if (key.size <= 0) continue;
        history->keyedDataAllocatorArray[i] = whMemoryNewKeyAllocator(key, instances);
        if (history->keyedDataAllocatorArray[i] == nullptr) {
            // These two fields change together so that the failure is logged through the parameter
            // macro. They are set only on the failing path, so the other steps keep the default
            // form.
            f->tmpl = ORX_LOG_FAILED_TO_CREATE_TEMPLATE;
            f->paramTemplate = true;
            return whMemoryFail(f, "keyDataAllocator");
        }
    }
    // A single encapsulation uses the key buffer embedded in the instance, so no array pool is
    // needed. returnInstance relies on this when it tells the inline array from a pooled one.
    if (encapsulations < 2) return true;
    // One buffer is a whole array with a slot per encapsulation: with 3 encapsulations, an
    // instance takes one buffer holding 3 VRAKBuffer records.
    history->keyDataArrayPool =
        whMemoryNewPool(whMemorySaturatingProduct(encapsulations, (int32_t)sizeof(struct VRAKBuffer)),
                        (int32_t)alignof(struct VRAKBuffer), instances, "struct VRAKBuffer");
    if (history->keyDataArrayPool == nullptr) {
        f->tmpl = ORX_LOG_FAILED_TO_CREATE_TEMPLATE;
        f->paramTemplate = true;
        return whMemoryFail(f, "keyDataArrayPool");
    }
    return true;
}

/* The pools of instance-state data, when the history keeps it; each
 * failure logs the pool and its sizes. */
bool whMemoryCreateInstanceStateData(struct WriterHistoryMemory *history, CreationFailure *f) noexcept
{
    const struct ZEPH_WriterHistory_Property *p = &history->property;
    // All three pools then stay null, which returnInstance checks before it gives back update
    // data.
    if (!p->instanceStateDataEnabled) return true;
    const struct ZEPH_WriterHistory_ResourceGrowth growth = {p->initialInstances, -1, -1};
    // One buffer serves one instance and holds an update record for each session, so with 4
    // sessions it is 4 times the size of a single record.
    const int32_t updateSize =
        whMemorySaturatingProduct(p->sessionCount, (int32_t)sizeof(struct WriterHistoryMemoryKeyedEntryUpdateData));
    history->instanceUpdateDataPool =
        whMemoryNewPool(updateSize, (int32_t)alignof(struct WriterHistoryMemoryKeyedEntryUpdateData), growth,
                        "struct WriterHistoryMemoryKeyedEntryUpdateData");
    if (history->instanceUpdateDataPool == nullptr) {
        WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, CREATE_METHOD, ORX_LOG_FAILED_TO_CREATE_TEMPLATE,
                                        "Instance update data pool. (initial number of buffers %d with size %u bytes)",
                                        growth.initial, (unsigned)updateSize);
        // The line above already gives the pool and its sizes. Setting this keeps createHistory
        // from logging again with part still null.
        f->logged = true;
        return false;
    }
    const struct ZEPH_WriterHistory_ResourceGrowth responses = {1, -1, -1};
    history->instanceStateResponsePool = whMemoryNewPool((int32_t)sizeof(ZEPH_WriterHistory_InstanceStateDataResponse),
                                                         (int32_t)alignof(ZEPH_WriterHistory_InstanceStateDataResponse),
                                                         responses, "ZEPH_WriterHistory_InstanceStateDataResponse");
    if (history->instanceStateResponsePool == nullptr) {
        WRITER_HISTORY_MEMORY_PARAM_LOG(
            ORX_LOG_BIT_ERROR, CREATE_METHOD, ORX_LOG_FAILED_TO_CREATE_TEMPLATE,
            "Instance update response sample pool. (initial number of buffers %d with size %u bytes)",
            responses.initial, (unsigned)sizeof(ZEPH_WriterHistory_InstanceStateDataResponse));
        f->logged = true;
        return false;
    }
    const struct ZEPH_WriterHistory_ResourceGrowth sequences = {3, -1, -1};
    // Sequences own memory of their own, so this pool gets a finalizer; without it, deleting the
    // pool would free the buffers but not what the sequences hold.
    history->instanceUpdateDataSeqPool =
        whMemoryNewPool((int32_t)sizeof(ZEPH_WriterHistory_InstanceUpdateDataSeq),
                        (int32_t)alignof(ZEPH_WriterHistory_InstanceUpdateDataSeq), sequences,
                        "ZEPH_WriterHistoryInstanceUpdateDataSeq", whMemoryFinalizeUpdateDataSeq);
    if (history->instanceUpdateDataSeqPool == nullptr) {
        WRITER_HISTORY_MEMORY_PARAM_LOG(
            ORX_LOG_BIT_ERROR, CREATE_METHOD, ORX_LOG_FAILED_TO_CREATE_TEMPLATE,
            "Instance update data sequence pool. (initial number of buffers %d with size %u bytes)", sequences.initial,
            (unsigned)sizeof(ZEPH_WriterHistory_InstanceUpdateDataSeq));
        f->logged = true;
        return false;
    }
    return true;
}

/* The end-of-coherent-set entry (one sample, counts 0; marked removed
 * while it is in no session) and the counters a new history starts with. */
void whMemoryInitializeCounters(struct WriterHistoryMemory *history) noexcept
{
    const struct ZEPH_WriterHistory_Property *p = &history->property;
    // This entry is embedded in the record rather than taken from entryPool. Its kind is what
    // destroyHistory tests so that it never hands the entry to returnEntry.
    history->endCoherentSetEntry.kind = WRITER_HISTORY_MEMORY_ENTRY_KIND_END_COHERENT_SET;
    history->endCoherentSetEntry.sampleCount = 1;
    history->endCoherentSetEntry.isRemoved = 1;
    WriterHistoryMemoryLinkList_init(&history->endCoherentSetEntry.virtualSampleInfoList);
    WriterHistoryMemoryLinkList_init(&history->endCoherentSetEntry.sessionSampleInfoList);
    history->endCoherentSetEntry.firstVirtualSample.isLinked = 0;
    history->endCoherentSetEntry.firstSessionSampleInfo.sessionSample = nullptr;
    WriterHistoryMemoryVirtualSampleInfo_setEntry(&history->endCoherentSetVirtualSample.info,
                                                  &history->endCoherentSetEntry);
    // The sample is marked as acknowledged from the start, at both the application and the
    // durability level, so by these flags it is not waiting for any acknowledgement.
    history->endCoherentSetVirtualSample.info.isAppAcked = 1;
    history->endCoherentSetVirtualSample.info.isDurAcked = 1;
    history->endCoherentSetVirtualSample.info.isLinked = 0;
    // Comes after the list has been initialized and isLinked cleared, so the link is made from a
    // known empty state.
    WriterHistoryMemoryEntry_linkVirtualSampleInfo(&history->endCoherentSetEntry,
                                                   &history->endCoherentSetVirtualSample.info);
    // The same pair that whMemoryCreateSessionManager reads as a number not given; here it means
    // that no coherent set has a start yet.
    history->coherentSetStartSn.high = -1;
    history->coherentSetStartSn.low = 0xFFFFFFFFu;
    history->entryCount = 0;
    history->nonReclaimableCount = 0;
    // The durability depth matters only where it is tighter than the history itself. Under keep
    // last with historyDepth 10, a depth of 3 sets the flag and 10 does not; under keep all any
    // depth of 1 or more sets it. Zero or a negative depth leaves it clear.
    history->durabilityWriterDepthInForce =
        p->durabilityWriterDepth >= 1 &&
        (p->historyKind == ZEPH_WRITER_HISTORY_KEEP_ALL || p->durabilityWriterDepth < p->historyDepth);
    history->lastReplacingSn.high = 0;
    history->lastReplacingSn.low = 0;
    // Instance numbers start at 1, while lastReplacingSn starts at 0, below the first default
    // sample number.
    history->nextInstanceSn.high = 0;
    history->nextInstanceSn.low = 1;
}

/* Whether the driver's property holds everything creation reads from its
 * arrays. */
bool whMemoryIsPropertyUsable(const struct ZEPH_WriterHistory_Property *property) noexcept
{
    // The limit on non-cacheable ids matters for memory: they are copied into an array with one
    // slot per session. Key and sample size arrays are read up to the encapsulation count, but
    // only their pointers can be checked here, so their length is up to the driver.
    return property->sessionCount >= 1 && property->encapsulationCount >= 1 && property->encapsulations != nullptr &&
           property->maxSerializedSampleSizes != nullptr && property->maxSerializedKeySizes != nullptr &&
           property->nonCacheableSessionCount >= 0 && property->nonCacheableSessionCount <= property->sessionCount &&
           (property->nonCacheableSessionCount == 0 || property->nonCacheableSessionIds != nullptr);
}

} // namespace

// Builds in two stages: whMemoryAllocateHistory cleans up after itself, and from then on every
// failure goes to the one exit at the end. On success the caller owns the record and releases it
// with destroyHistory. Once the pointer arguments pass the first check, the output is null on any
// failure.
int32_t WriterHistoryMemoryPlugin_createHistory(struct ZEPH_WriterHistory_Plugin *plugin, void **historyOut,
                                                const struct ZEPH_WriterHistory_Property *property,
                                                const struct ZEPH_WriterHistory_Listener *listener,
                                                const struct MIGRtpsGuid *writerGuid,
                                                const struct MIGRtpsGuid *virtualGuid, void *, struct ORXClock *clock,
                                                struct ORXClock *alternateClock, void *,
                                                struct VRAKWorker *worker) ORX_NOEXCEPT
{
    // The output is not written here, as it may be the pointer that is null.
    if (historyOut == nullptr || property == nullptr || listener == nullptr) {
        WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, CREATE_METHOD, ORX_LOG_PRECONDITION_FAILURE);
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    *historyOut = nullptr;
    if (!whMemoryIsPropertyUsable(property)) {
        WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, CREATE_METHOD, ORX_LOG_PRECONDITION_FAILURE);
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    struct WriterHistoryMemory *history = whMemoryAllocateHistory(property);
    if (history == nullptr) return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    whMemorySetBehaviour(history, listener, writerGuid, virtualGuid, clock, alternateClock);

    CreationFailure failure = {nullptr, ORX_LOG_CREATION_FAILURE_s, false, false};
    // Runs before any pool or list exists, so a failure here sends destroyHistory a record with
    // little more than its statistics and behaviour set. The callee's failure is treated as
    // already logged.
    if (WriterHistoryMemoryPlugin_keepCreationCryptoTokens(plugin, history, property) !=
        ZEPH_WRITERHISTORY_RETCODE_OK) {
        failure.logged = true;
        goto fail;
    }
    // The chain stops at the first step that fails, and its order carries dependencies: marking
    // the historical session needs the session manager, and the template that the session id step
    // restores is the one the last steps and the components fail with. Components report their
    // failed part straight into failure.part.
    if (!whMemoryCreateInstanceLists(history, &failure) || !whMemoryCreateEntryPools(history, &failure) ||
        !whMemoryCreateSessionManager(history, property, &failure) ||
        !whMemoryCreateSessionIdArrays(history, property, &failure) ||
        !whMemoryCreateLinksAndInstances(history, &failure) ||
        !whMemoryCreateKeyAllocators(history, property, &failure) ||
        !whMemoryCreateInstanceStateData(history, &failure) ||
        !WriterHistoryMemoryPlugin_createComponents(history, &failure.part)) {
        goto fail;
    }
    whMemoryInitializeCounters(history);
    *historyOut = history;
    return ZEPH_WRITERHISTORY_RETCODE_OK;

fail:
    // Exactly one line is logged per failure: none here if the step logged its own, otherwise one
    // in the form that the template needs.
    if (!failure.logged && failure.paramTemplate) {
        WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, CREATE_METHOD, failure.tmpl, "%s\n", failure.part);
    } else if (!failure.logged) {
        WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, CREATE_METHOD, failure.tmpl, failure.part);
    }
    // The return value is ignored because creation reports an error in any case.
    WriterHistoryMemoryPlugin_destroyHistory(plugin, history, worker);
    return ZEPH_WRITERHISTORY_RETCODE_ERROR;
}

// Takes the history apart from the users of memory down to its sources: instances and entries go
// back to their pools first, then lists, allocators and components go, then the session manager
// and the pools, and the record last. A failing step is logged and turns the result into an error,
// but teardown goes on, so the handle is gone whatever is returned.
int32_t WriterHistoryMemoryPlugin_destroyHistory(struct ZEPH_WriterHistory_Plugin *, void *handle,
                                                 struct VRAKWorker *worker) ORX_NOEXCEPT
{
    const char *const METHOD_NAME = "WriterHistoryMemoryPlugin_destroyHistory";
    auto *history = (struct WriterHistoryMemory *)handle;
    if (history == nullptr) return ZEPH_WRITERHISTORY_RETCODE_OK;
    int32_t result = ZEPH_WRITERHISTORY_RETCODE_OK;
    // Set before any listener or helper runs, so that whatever is called from here on can tell
    // that the history is ending.
    history->destroying = 1;
    // The magic shows whether this embedded list was ever initialized; it is not when the option
    // is off or creation stopped early. It is finalized while the instances are still allocated.
    if (history->keyedListBySn.magic == VRAK_SKIPLIST_MAGIC) VRAKSkiplist_finalize(&history->keyedListBySn);
    if (history->keyedList != nullptr) {
        /* Each bucket from its first node; nodes are freed with the list. */
        for (int32_t b = 0; b < history->keyedList->bucketCount; ++b) {
            struct VRAKSkiplist *bucket = history->keyedList->buckets[b];
            if (bucket == nullptr) continue;
            for (struct VRAKSkiplistNode *node = VRAKSkiplist_getFirstNode(bucket); node != nullptr;
                 node = VRAKSkiplistNode_getNext(node)) {
                auto *instance = (struct WriterHistoryMemoryKeyedEntry *)node->userData;
                if (instance == nullptr) continue;
                // The listener comes before the return to the pool because it is handed the
                // instance and may still need its contents. The callback is optional.
                if (history->listener.finalizeInstance != nullptr &&
                    history->listener.finalizeInstance(&history->listener, instance, worker) != 0) {
                    WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                                              "finalize instance");
                    result = ZEPH_WRITERHISTORY_RETCODE_ERROR;
                }
                WriterHistoryMemoryPlugin_returnInstance(history, instance);
                // The instance is back in its pool, so the node must not keep pointing at it while
                // the list is walked and deleted.
                node->userData = nullptr;
            }
        }
        VRAKHashedSkiplist_delete(history->keyedList);
        history->keyedList = nullptr;
    }
    /* Instances removed while still loaned: the history ends their loans. */
    struct VRAKInlineListNode *node = nullptr;
    // Always takes the first node, since each pass removes one. The pool test covers a history
    // whose creation stopped before keyedEntryPool was made, when there can be no such instances.
    while (history->keyedEntryPool != nullptr &&
           (node = VRAKInlineList_getFirst(&history->loanedRemovedInstances)) != nullptr) {
        // Unlinked first, because the node is part of the instance and would go back to the pool
        // with it.
        VRAKInlineList_removeNodeEA(&history->loanedRemovedInstances, node);
        struct WriterHistoryMemoryKeyedEntry *instance = WriterHistoryMemoryKeyedEntry_ofStateNode(node);
        if (history->listener.finalizeInstance != nullptr &&
            history->listener.finalizeInstance(&history->listener, instance, worker) != 0) {
            WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "finalize instance");
            result = ZEPH_WRITERHISTORY_RETCODE_ERROR;
        }
        WriterHistoryMemoryPlugin_returnInstance(history, instance);
    }
    /* Entries waiting for loaned samples: the loans end with the history. */
    struct WriterHistoryMemoryLink *link = nullptr;
    while (history->entryPool != nullptr &&
           (link = WriterHistoryMemoryLinkList_first(&history->detachedEntries)) != nullptr) {
        WriterHistoryMemoryLinkList_remove(&history->detachedEntries, link);
        auto *entry = WriterHistoryMemoryEntry_ofHistoryNode(link);
        // Releasing a detached entry is attempted only when the pool of its session links exists.
        // If it fails, the entry still goes back to entryPool below, so nothing stays behind.
        if (history->sessionSampleInfoPool != nullptr && WriterHistoryMemoryPlugin_releaseDetachedEntryOnDestroy(
                                                             history, entry, worker) != ZEPH_WRITERHISTORY_RETCODE_OK) {
            WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "finalize sample");
            result = ZEPH_WRITERHISTORY_RETCODE_ERROR;
        }
        VRAKFastBufferPool_returnBuffer(history->entryPool, entry);
    }
    link = WriterHistoryMemoryLinkList_first(&history->entryList);
    while (link != nullptr) {
        // Read before the entry is returned, because the link is part of the entry and may not be
        // read afterwards.
        struct WriterHistoryMemoryLink *next = WriterHistoryMemoryLink_next(link);
        auto *entry = WriterHistoryMemoryEntry_ofHistoryNode(link);
        WriterHistoryMemoryLinkList_remove(&history->entryList, link);
        // The end-of-coherent-set entry can be in this list too, but it is part of the record, so
        // it is only unlinked.
        if (entry->kind != WRITER_HISTORY_MEMORY_ENTRY_KIND_END_COHERENT_SET &&
            WriterHistoryMemoryPlugin_returnEntry(history, entry, worker) != ZEPH_WRITERHISTORY_RETCODE_OK) {
            WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "return entry");
            result = ZEPH_WRITERHISTORY_RETCODE_ERROR;
        }
        link = next;
    }
    if (history->hasVirtualWriterInfoList) {
        // The nodes are cleared, then the list is finalized, and only then is the description
        // deleted below, because the nodes come from that description's allocator.
        VRAKSkiplist_clearEA(&history->virtualWriterInfoList);
        VRAKSkiplist_finalize(&history->virtualWriterInfoList);
    }
    if (history->hasVirtualWriterInfoListDescription) {
        VRAKSkiplist_deleteDefaultAllocator(&history->virtualWriterInfoListDescription);
    }
    /* The embedded end-of-coherent-set entry's session links. */
    if (history->sessionSampleInfoPool != nullptr) {
        WriterHistoryMemoryEntry_returnSessionSampleInfos(history, &history->endCoherentSetEntry);
    }
    // Safe to reach only after the instances above were returned, since their key buffers came
    // from these allocators. Slots for encapsulations without keys are null.
    if (history->keyedDataAllocatorArray != nullptr) {
        for (int32_t i = 0; i < history->property.encapsulationCount; ++i) {
            if (history->keyedDataAllocatorArray[i] != nullptr) {
                VRAKPluggableMemoryAllocator_delete(history->keyedDataAllocatorArray[i]);
            }
        }
        ORXOsapiHeap_freeArray(history->keyedDataAllocatorArray);
    }
    if (history->keyBufferSizes != nullptr) {
        ORXOsapiHeap_freeArray(history->keyBufferSizes);
    }
    // The three arrays are handed back before the pool itself is deleted further down. Each has
    // its own test because creation may have stopped between any two of them.
    if (history->sessionIdArrayPool != nullptr) {
        if (history->sessionIds != nullptr)
            VRAKFastBufferPool_returnBuffer(history->sessionIdArrayPool, history->sessionIds);
        if (history->nonCacheableSessionIds != nullptr) {
            VRAKFastBufferPool_returnBuffer(history->sessionIdArrayPool, history->nonCacheableSessionIds);
        }
        if (history->nonCacheableSessionFlags != nullptr) {
            VRAKFastBufferPool_returnBuffer(history->sessionIdArrayPool, history->nonCacheableSessionFlags);
        }
    }
    /* The components before the pools their records may come from. */
    WriterHistoryMemoryPlugin_deleteComponents(history);
    // Follows the return of all entries, whose session samples belong to the session manager, and
    // comes before the record is freed, because the manager holds pointers to the listener and the
    // sequence counter inside it.
    WriterHistorySessionManager_delete(history->sessionManager);
    // The pools go only now that everything taken from them has been returned. These calls are
    // made without a test, so they receive null for any pool that is disabled or was not reached
    // during creation.
    VRAKFastBufferPool_delete(history->instanceUpdateDataSeqPool);
    VRAKFastBufferPool_delete(history->instanceStateResponsePool);
    VRAKFastBufferPool_delete(history->instanceUpdateDataPool);
    VRAKFastBufferPool_delete(history->keyDataArrayPool);
    VRAKFastBufferPool_delete(history->keyedEntryPool);
    VRAKFastBufferPool_delete(history->sessionSampleInfoPool);
    VRAKFastBufferPool_delete(history->sessionIdArrayPool);
    VRAKFastBufferPool_delete(history->virtualSampleIdentityPool);
    VRAKFastBufferPool_delete(history->virtualWriterNodePool);
    VRAKFastBufferPool_delete(history->virtualSampleInfoPool);
    VRAKFastBufferPool_delete(history->relatedWriterInfoPool);
    VRAKFastBufferPool_delete(history->entryPool);
    WriterHistoryMemoryPlugin_releaseCryptoTokens(history);
    if (history->statistics != nullptr) ORXOsapiHeap_freeStructure(history->statistics);
    // Last of the allocators, after keyedList and keyedListBySn, whose nodes come from this
    // description.
    if (history->hasSkiplistDescription) VRAKSkiplist_deleteDefaultAllocator(&history->skiplistDescription);
    // Wipes the flags, pointers and list magic before the memory goes back to the heap. The result
    // was kept in a local variable, so nothing is read from the record after this.
    memset(history, 0, sizeof(*history));
    ORXOsapiHeap_freeStructure(history);
    return result;
}
