/* Writer-history sessions.
 *
 * Records: the manager owns its sessions (one array), its pools and the
 * owner's buffer allocator (made by the listener's createBufferPool). Each
 * session chains its samples in session-SN order through the samples
 * themselves and keeps a skiplist over every few of them (its sample
 * index, keyed by the sample's first member, its SN), so that a look-up
 * by SN walks a few samples of the chain from the indexed one before it.
 * A sample owns its
 * serialized-data items unless it shares them with the samples of the same
 * entry in other sessions; the shared array goes back when its reference
 * count reaches zero.
 *
 * Thread: no lock of its own; the history's caller holds the writer's
 * exclusive area around every call.
 *
 * Lifecycle: _new → (getNewSample → addSample → … → removeSample →
 * returnSample)* → _delete, which gives back whatever samples are left.
 * A sample that keep-last replaces is given back with keepSessionSample
 * instead: its block and buffer wait in the manager for the sample that
 * replaces it, and releaseKeptSample gives back what that did not take.
 *
 * SN counters: a session reads the SN of a new sample from *snCounter, which
 * is its own nextSn (raised by addSample, so its samples are numbered 1, 2,
 * 3, … in the order they are added) or, with one session and no batching,
 * the history's next SN, which the history advances itself (then session
 * SN and writer SN are the same number).
 */
#include "writer_history/session/SessionManager.h"

#include <stddef.h>
#include <string.h>

#include <bit>

#include "log/common/Log.h"
#include "osapi/memory/Heap.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/inlineList/InlineList.h"
#include "writer_history/WriterHistoryLog.h"
#include "writer_history/common/WriterHistoryPlugin.h"
#include "writer_history/common/WriterHistoryPool.h"

#define WH_SESSION_LOG(LEVEL, METHOD, TMPL, ...)                                                                       \
    ORXLog_msg(ZEPH_WriterHistory_Log, ORX_LOG_MODULE_WRITER_HISTORY, (LEVEL),                                         \
               ZEPH_WRITER_HISTORY_SUBMODULE_MASK_SESSION, nullptr, (METHOD), (TMPL), ##__VA_ARGS__)
#define WH_SESSION_PARAM_LOG(LEVEL, METHOD, TMPL, FORMAT, ...)                                                         \
    ORXLog_paramMsg(ZEPH_WriterHistory_Log, ORX_LOG_MODULE_WRITER_HISTORY, (LEVEL),                                    \
                    ZEPH_WRITER_HISTORY_SUBMODULE_MASK_SESSION, nullptr, (METHOD), (TMPL), FORMAT, ##__VA_ARGS__)

namespace {

/* The keep-duration check period when none can be derived: 0.1 ms. */
constexpr uint32_t kDefaultCheckPeriodFraction = 429496u;
/* Alignment of cookies: that of an RTPS submessage. */
constexpr int32_t kCookieAlignment = 4;
constexpr uint8_t kSampleIndexLevel = 31;

int32_t whSessionSaturatingProduct(int32_t a, int32_t b) noexcept
{
    if (a < 0 || b < 0) return -1;
    const int64_t product = (int64_t)a * (int64_t)b;
    return product > INT32_MAX ? INT32_MAX : (int32_t)product;
}

struct VRAKFastBufferPool *whSessionNewPool(int32_t size, int32_t alignment, int32_t initial, int32_t maximal,
                                            int32_t increment, const char *typeName,
                                            VRAKFastBufferPoolBufferInitializeFunction init = nullptr,
                                            void *initParam = nullptr,
                                            VRAKFastBufferPoolBufferFinalizeFunction fin = nullptr,
                                            void *finParam = nullptr) noexcept
{
    const struct ZEPH_WriterHistory_ResourceGrowth growth = {initial, maximal, increment};
    return ZEPH_WriterHistory_newPool(size, alignment, &growth, typeName, init, initParam, fin, finParam);
}

/* The level of a new node of a session's sample index: indexed samples
 * join the index at its end in SN order, so levels taken from the
 * insertion count (an eighth of the nodes of each level reach the next)
 * build an eight-way list. It finds an SN in at most 8 log8 n steps, a
 * third more than a list of halving levels (2 log2 n), with a seventh as
 * many nodes above level 0 as level-0 ones (the node pools keep their free
 * lists in the free nodes, so a node has no pool slot). */
uint8_t whSessionChooseLevel(void *param, uint8_t maximumLevel, int32_t nodeCount) noexcept
{
    auto *manager = (struct WriterHistorySessionManager *)param;
    const uint32_t n = ++manager->sampleIndexInsertions;
    uint32_t level = n == 0 ? 0u : (uint32_t)std::countr_zero(n) / 3u;
    /* No more levels than the index's size calls for (log8 of its nodes),
     * so that a short index that has seen many samples takes no tall
     * nodes. */
    const uint32_t bySize = (uint32_t)std::bit_width(nodeCount > 0 ? (uint32_t)nodeCount : 0u) / 3u;
    if (level > bySize) level = bySize;
    return (uint8_t)(level < maximumLevel ? level : maximumLevel);
}

int whSessionCompareSn(const void *nodeUserData, const void *key) noexcept
{
    /* Both are read as the SN they begin with (a sample starts with its
     * session SN). */
    return VRAKSequenceNumber_compareValues((const struct VRAKSequenceNumber *)nodeUserData,
                                            (const struct VRAKSequenceNumber *)key);
}

/* The filter status of a sample of a manager that keeps them, right after
 * the record in the sample's block. */
struct COMMENDFilterStatus *whSessionFilterStatusOf(struct ZEPH_WriterHistory_Sample *sample) noexcept
{
    return (struct COMMENDFilterStatus *)(void *)(sample + 1);
}

static_assert(sizeof(struct ZEPH_WriterHistory_Sample) % alignof(struct COMMENDFilterStatus) == 0,
              "a filter status that follows a sample is aligned");

/* Bytes of a sample's block taken by its filter status (none when the
 * manager keeps none). */
size_t whSessionFilterStatusSize(const struct WriterHistorySessionManager *manager) noexcept
{
    return manager->useFilterStatus ? sizeof(struct COMMENDFilterStatus) : 0;
}

/* The flag bits a new sample of the manager starts with: what its block
 * holds after the record. */
void whSessionSetNewSampleBits(struct WriterHistorySessionManager *manager) noexcept
{
    struct ZEPH_WriterHistory_Sample bits;
    bits.sampleBits = 0;
    bits.blockParts = (manager->useFilterStatus ? WRITER_HISTORY_SAMPLE_HAS_FILTER_STATUS : 0u) |
                      (manager->sharesHistorySn ? 0u : WRITER_HISTORY_SAMPLE_HAS_WRITER_SN);
    manager->newSampleBits = bits.sampleBits;
}

/* Bytes of a sample's block taken by its entry's SN after the filter
 * status (none when the session SN is the entry's). */
size_t whSessionWriterSnSize(const struct WriterHistorySessionManager *manager) noexcept
{
    return manager->sharesHistorySn ? 0 : sizeof(struct VRAKSequenceNumber);
}

static_assert(sizeof(struct VRAKSequenceNumber) % alignof(struct ZEPH_WriterHistory_SerializedData) == 0,
              "items that follow an entry's SN are aligned");

int32_t whSessionSampleInit(void *param, void *buffer) noexcept
{
    const auto *manager = (const struct WriterHistorySessionManager *)param;
    auto *sample = (struct ZEPH_WriterHistory_Sample *)buffer;
    sample->blockParts = 0;
    if (!manager->useFilterStatus) return 1;
    struct COMMENDFilterStatus *status = whSessionFilterStatusOf(sample);
    if (manager->property.filterIndexCount > 0) {
        if (!COMMENDFilterStatus_init(status, manager->property.filterIndexCount)) return 0;
    } else {
        memset(status, 0, sizeof(*status));
    }
    sample->blockParts = WRITER_HISTORY_SAMPLE_HAS_FILTER_STATUS;
    return 1;
}

/* The initializer of the batch sample-info buffers, which leaves their
 * contents: the writer-history driver clears and writes the bytes of each
 * sample info it adds, and a batch uses a small part of its buffer (sized
 * for the most samples a batch could hold), so clearing the whole buffer
 * for every batch would cost more than filling it. */
int32_t whSessionLeaveContents(void *, void *) noexcept { return 1; }

void whSessionSampleFinalize(void *param, void *buffer) noexcept
{
    const auto *manager = (const struct WriterHistorySessionManager *)param;
    auto *sample = (struct ZEPH_WriterHistory_Sample *)buffer;
    if (manager->useFilterStatus) COMMENDFilterStatus_finalize(whSessionFilterStatusOf(sample));
}

void whSessionReturnPoolBuffer(struct VRAKFastBufferPool *pool, void *buffer) noexcept
{
    if (pool != nullptr && buffer != nullptr) VRAKFastBufferPool_returnBufferInline(pool, buffer);
}

/* Where a sample's block holds its serialized-data items or the pointer
 * to them: after its parts (the filter status and the entry's SN). A
 * manager of one session has no other session's samples to share them
 * with, so its samples carry their items there instead of taking a block
 * of sampleSerializedDataPool (a historical session, whose samples share
 * the items of other samples, takes them from the pool all the same). */
char *whSessionItemsPlaceOf(const struct WriterHistorySessionManager *manager,
                            struct ZEPH_WriterHistory_Sample *sample) noexcept
{
    return (char *)(sample + 1) + manager->itemsOffset;
}

static_assert(sizeof(struct ZEPH_WriterHistory_Sample) % alignof(struct ZEPH_WriterHistory_SerializedData) == 0 &&
                  sizeof(struct COMMENDFilterStatus) % alignof(struct ZEPH_WriterHistory_SerializedData) == 0,
              "items that follow a sample are aligned");
static_assert(sizeof(struct ZEPH_WriterHistory_SerializedData) >= sizeof(struct ZEPH_WriterHistory_SerializedData *),
              "a sample's own items leave room for the pointer a sample without them holds in their place");
static_assert(sizeof(struct COMMENDFilterStatus) + sizeof(struct VRAKSequenceNumber) <= UINT8_MAX,
              "the readers' table holds the block parts' sizes in bytes");

/* Points a sample whose items do not stand in its block at the items
 * (null: none), in their place. */
void whSessionPointItems(const struct WriterHistorySessionManager *manager, struct ZEPH_WriterHistory_Sample *sample,
                         struct ZEPH_WriterHistory_SerializedData *items) noexcept
{
    memcpy(whSessionItemsPlaceOf(manager, sample), &items, sizeof(items));
}

/* The sample holds no items any more: a null pointer in their place. */
void whSessionHoldNoItems(const struct WriterHistorySessionManager *manager,
                          struct ZEPH_WriterHistory_Sample *sample) noexcept
{
    whSessionPointItems(manager, sample, nullptr);
    sample->itemsInBlock = 0;
    sample->serializedDataCounted = 0;
}

bool whSessionSamplesOwnItems(const struct WriterHistorySessionManager *manager) noexcept
{
    return manager->sessionCount == 1;
}

/* A block of sampleSerializedDataPool for a new sample's items, which the
 * sample then points at (null, logged, when the pool refuses; the sample
 * then holds none). Apart from whSessionTakeItems, so that a sample's own
 * items are taken without the registers that this call's return keeps. */
[[gnu::noinline]] struct ZEPH_WriterHistory_SerializedData *
whSessionTakePoolItems(struct WriterHistorySessionManager *manager, struct ZEPH_WriterHistory_Sample *sample) noexcept
{
    auto *items = (struct ZEPH_WriterHistory_SerializedData *)VRAKFastBufferPool_getBufferWithSize(
        manager->sampleSerializedDataPool, -1);
    if (items == nullptr) {
        WH_SESSION_PARAM_LOG(ORX_LOG_BIT_ERROR, "WriterHistorySessionManager_getNewSample",
                             ORX_LOG_FAILED_TO_GET_TEMPLATE, "Sample serialized data\n");
    }
    whSessionPointItems(manager, sample, items); /* a new sample's items are not in its block */
    return items;
}

/* The items a new sample of the session uses, which the sample then
 * holds: its own (cleared, itemsInBlock), or a block of
 * sampleSerializedDataPool (whSessionTakePoolItems). */
struct ZEPH_WriterHistory_SerializedData *whSessionTakeItems(struct WriterHistorySessionManager *manager,
                                                             const struct WriterHistorySession *session,
                                                             struct ZEPH_WriterHistory_Sample *sample) noexcept
{
    if (!whSessionSamplesOwnItems(manager) || session->historical) return whSessionTakePoolItems(manager, sample);
    auto *items = (struct ZEPH_WriterHistory_SerializedData *)(void *)whSessionItemsPlaceOf(manager, sample);
    sample->itemsInBlock = 1;
    /* One encapsulation, the common case, is cleared by a clear of a
     * known size, which the compiler writes in line, rather than a call
     * of memset for a size read at run time. */
    const int32_t count = manager->property.encapsulationCount;
    if (count == 1) {
        memset(items, 0, sizeof(*items));
    } else {
        memset(items, 0, sizeof(*items) * (size_t)count);
    }
    return items;
}

/* Gives back the serialized data of a sample, which then holds none: the
 * shared array only when its last user goes. A sample's own items
 * (itemsInBlock) are never shared and have no count. */
void whSessionReleaseSerializedData(struct WriterHistorySessionManager *manager,
                                    struct ZEPH_WriterHistory_Sample *sample) noexcept
{
    char *place = whSessionItemsPlaceOf(manager, sample);
    const bool own = sample->itemsInBlock;
    struct ZEPH_WriterHistory_SerializedData *items;
    if (own) {
        items = (struct ZEPH_WriterHistory_SerializedData *)(void *)place;
    } else {
        memcpy(&items, place, sizeof(items));
    }
    if (items == nullptr) return;
    if (own || sample->serializedDataCounted) {
        if (!own && --*WriterHistorySessionManager_sharedItemsCount(manager, items) > 0) {
            whSessionHoldNoItems(manager, sample);
            return;
        }
        const struct ZEPH_WriterHistory_Listener *listener = manager->property.listener;
        for (int32_t i = 0; i < manager->property.encapsulationCount; ++i) {
            struct ZEPH_WriterHistory_SerializedData *item = &items[i];
            if (item->buffer.pointer != nullptr && listener != nullptr) {
                if (listener->returnBuffer != nullptr) {
                    listener->returnBuffer(manager->bufferAllocator, &item->buffer, item->encapsulationId);
                } else if (listener->returnBufferWithParams != nullptr) {
                    listener->returnBufferWithParams(manager->bufferAllocator, &item->buffer, item->buffer.length,
                                                     item->ownership);
                }
            }
            memset(item, 0, sizeof(*item));
        }
    }
    if (!own) VRAKFastBufferPool_returnBufferInline(manager->sampleSerializedDataPool, items);
    whSessionHoldNoItems(manager, sample);
}

/* The sample's extra record, made empty from the pool the first time it
 * is asked for; null when the pool refuses. */
struct ZEPH_WriterHistory_SampleExtra *whSessionTakeExtra(struct WriterHistorySessionManager *manager,
                                                          struct ZEPH_WriterHistory_Sample *sample) noexcept
{
    if (sample->extra != nullptr) return sample->extra;
    auto *extra =
        (struct ZEPH_WriterHistory_SampleExtra *)VRAKFastBufferPool_getBufferWithSize(manager->sampleExtraPool, -1);
    if (extra == nullptr) return nullptr;
    extra->cookie.length = 0;
    extra->cookie.pointer = nullptr;
    extra->batchStatus = nullptr;
    extra->sampleInfos = nullptr;
    extra->coherentSetSn.high = -1;
    extra->coherentSetSn.low = 0xFFFFFFFFu;
    extra->coherentSetSampleCount = 0;
    extra->priority = 0;
    extra->cookieFromPool = 0;
    extra->keepUntil = manager->sessions[sample->sessionId].nextKeepDurationExpiry;
    extra->readerGuid = MIGRtpsGuid{0, 0, 0, 0};
    sample->extra = extra;
    return extra;
}

/* Gives back the sample's extra record with its cookie and batch parts. */
void whSessionReleaseExtra(struct WriterHistorySessionManager *manager,
                           struct ZEPH_WriterHistory_Sample *sample) noexcept
{
    struct ZEPH_WriterHistory_SampleExtra *extra = sample->extra;
    if (extra == nullptr) return;
    if (extra->cookie.pointer != nullptr) {
        if (extra->cookieFromPool) {
            VRAKFastBufferPool_returnBuffer(manager->cookiePool, extra->cookie.pointer);
        } else {
            ORXOsapiHeap_freeBufferAligned(extra->cookie.pointer);
        }
    }
    if (extra->sampleInfos != nullptr) {
        for (int32_t i = 0; i < manager->property.encapsulationCount; ++i) {
            whSessionReturnPoolBuffer(manager->sampleInfoPool, extra->sampleInfos[i].pointer);
        }
        whSessionReturnPoolBuffer(manager->sampleInfoArrayPool, extra->sampleInfos);
    }
    whSessionReturnPoolBuffer(manager->batchStatusPool, extra->batchStatus);
    VRAKFastBufferPool_returnBufferInline(manager->sampleExtraPool, extra);
    sample->extra = nullptr;
}

/* The batch parts of a new batch sample; 0 with the failure's text. */
int32_t whSessionTakeBatchParts(struct WriterHistorySessionManager *manager, struct ZEPH_WriterHistory_Sample *sample,
                                const char **failure) noexcept
{
    const int32_t encapsulations = manager->property.encapsulationCount;
    struct ZEPH_WriterHistory_SampleExtra *extra = whSessionTakeExtra(manager, sample);
    if (extra == nullptr) {
        *failure = "Batch sample extra\n";
        return 0;
    }
    extra->sampleInfos = (struct VRAKBuffer *)VRAKFastBufferPool_getBufferWithSize(manager->sampleInfoArrayPool, -1);
    if (extra->sampleInfos == nullptr) {
        *failure = "Batch sample info\n";
        return 0;
    }
    memset(extra->sampleInfos, 0, sizeof(struct VRAKBuffer) * (size_t)encapsulations);
    for (int32_t i = 0; i < encapsulations; ++i) {
        extra->sampleInfos[i].pointer = (char *)VRAKFastBufferPool_getBufferWithSize(manager->sampleInfoPool, -1);
        if (extra->sampleInfos[i].pointer == nullptr) {
            *failure = "Batch sample info\n";
            return 0;
        }
        extra->sampleInfos[i].length = 0;
    }
    auto *virtualSamples = (struct ZEPH_WriterHistory_SampleEntryArray *)VRAKFastBufferPool_getBufferWithSize(
        manager->virtualSamplePtrArrayPool, -1);
    if (virtualSamples == nullptr) {
        *failure = "Virtual samples\n";
        return 0;
    }
    virtualSamples->entryCount = 0;
    virtualSamples->attachedEntryCount = 0;
    sample->entryArray = virtualSamples;
    sample->hasEntryArray = 1;
    extra->batchStatus =
        (struct ZEPH_WriterHistory_BatchStatus *)VRAKFastBufferPool_getBufferWithSize(manager->batchStatusPool, -1);
    if (extra->batchStatus == nullptr) {
        *failure = "Batch status\n";
        return 0;
    }
    return 1;
}

void whSessionReleaseBatchParts(struct WriterHistorySessionManager *manager,
                                struct ZEPH_WriterHistory_Sample *sample) noexcept
{
    if (sample->hasEntryArray) {
        whSessionReturnPoolBuffer(manager->virtualSamplePtrArrayPool, sample->entryArray);
        sample->entryArray = nullptr;
        sample->hasEntryArray = 0;
    }
    whSessionReleaseExtra(manager, sample);
}

/* Copies the request's cookie (not empty) into the sample's extra record:
 * 0 when a record or the cookie's buffer is refused. */
int32_t whSessionTakeCookie(struct WriterHistorySessionManager *manager, struct ZEPH_WriterHistory_Sample *sample,
                            const struct WriterHistorySessionSampleRequest *request) noexcept
{
    struct ZEPH_WriterHistory_SampleExtra *extra = whSessionTakeExtra(manager, sample);
    if (extra == nullptr) return 0;
    const int32_t length = request->cookie->length;
    if (manager->cookiePool != nullptr && length <= manager->property.cookieSize) {
        extra->cookie.pointer = (char *)VRAKFastBufferPool_getBufferWithSize(manager->cookiePool, -1);
        extra->cookieFromPool = 1;
    } else {
        char *block = nullptr;
        if (ORXOsapiHeap_allocateBufferAligned(&block, (size_t)length, kCookieAlignment)) {
            extra->cookie.pointer = block;
        }
        extra->cookieFromPool = 0;
    }
    if (extra->cookie.pointer == nullptr) return 0;
    extra->cookie.length = length;
    if (request->cookie->pointer != nullptr) {
        memcpy(extra->cookie.pointer, request->cookie->pointer, (size_t)length);
    }
    return 1;
}

/* Records the request's coherent set in the sample's extra record, made
 * only for a sample in a coherent set or ending one: 0 when a record is
 * refused. */
int32_t whSessionTakeCoherentSet(struct WriterHistorySessionManager *manager, struct ZEPH_WriterHistory_Sample *sample,
                                 const struct WriterHistorySessionSampleRequest *request) noexcept
{
    const bool end = request->kind == ZEPH_WRITER_HISTORY_SAMPLE_KIND_END_COHERENT_SET;
    const bool inSet = request->coherentSetSn.high != -1 || request->coherentSetSn.low != 0xFFFFFFFFu;
    if (!inSet && !end) return 1;
    struct ZEPH_WriterHistory_SampleExtra *extra = whSessionTakeExtra(manager, sample);
    if (extra == nullptr) return 0;
    extra->coherentSetSn = request->coherentSetSn;
    extra->coherentSetSampleCount = end ? request->coherentSetSampleCount : 0;
    return 1;
}

/* Records the request's priority in the sample's extra record, made only
 * for a priority other than 0: 0 when a record is refused. */
int32_t whSessionTakePriority(struct WriterHistorySessionManager *manager, struct ZEPH_WriterHistory_Sample *sample,
                              const struct WriterHistorySessionSampleRequest *request) noexcept
{
    if (request->priority == 0) return 1;
    struct ZEPH_WriterHistory_SampleExtra *extra = whSessionTakeExtra(manager, sample);
    if (extra == nullptr) return 0;
    extra->priority = request->priority;
    return 1;
}

/* Records the reader of a directed write in the sample's extra record,
 * made only for such a write: 0 when a record is refused. */
int32_t whSessionTakeReaderGuid(struct WriterHistorySessionManager *manager, struct ZEPH_WriterHistory_Sample *sample,
                                const struct WriterHistorySessionSampleRequest *request) noexcept
{
    const struct MIGRtpsGuid *reader = request->readerGuid;
    if (reader == nullptr || (reader->hostId | reader->appId | reader->instanceId | reader->objectId) == 0) return 1;
    struct ZEPH_WriterHistory_SampleExtra *extra = whSessionTakeExtra(manager, sample);
    if (extra == nullptr) return 0;
    extra->readerGuid = *reader;
    return 1;
}

/* Records the time the sample's keep duration keeps it to in its extra
 * record: in the keep-duration mode its own (its sample time and the check
 * period), lowering the session's next expiry; else the session's next
 * expiry while that is finite (what a sample without a record reads is
 * infinite). 0 when a record is refused. */
int32_t whSessionTakeKeepUntil(struct WriterHistorySessionManager *manager, struct WriterHistorySession *session,
                               struct ZEPH_WriterHistory_Sample *sample) noexcept
{
    if (!session->keepDurationMode && ORXNtpTime_isInfinite(&session->nextKeepDurationExpiry)) return 1;
    struct ZEPH_WriterHistory_SampleExtra *extra = whSessionTakeExtra(manager, sample);
    if (extra == nullptr) return 0;
    if (!session->keepDurationMode) return 1;
    const struct ORXNtpTime sampleTime = WriterHistorySessionSample_sampleTime(sample);
    ORXNtpTime_add(&extra->keepUntil, &sampleTime, &manager->keepDurationCheckPeriod);
    if (ORXNtpTime_compare(&extra->keepUntil, &session->nextKeepDurationExpiry) < 0) {
        session->nextKeepDurationExpiry = extra->keepUntil;
    }
    return 1;
}

/* The owner's buffer for an item through its getBuffer, or the kept one
 * (the only encapsulation's, of the length getBuffer gives: see
 * WriterHistorySessionManager::bufferLength). 0 when getBuffer fails. */
int32_t whSessionGetBuffer(struct WriterHistorySessionManager *manager,
                           const struct ZEPH_WriterHistory_Listener *listener,
                           struct ZEPH_WriterHistory_SerializedData *item) noexcept
{
    if (manager->keptBuffer != nullptr) {
        item->buffer.pointer = manager->keptBuffer;
        item->buffer.length = manager->bufferLength;
        manager->keptBuffer = nullptr;
        return 1;
    }
    if (!listener->getBuffer(manager->bufferAllocator, &item->buffer, item->encapsulationId)) return 0;
    if (item->buffer.pointer != nullptr && manager->bufferLength != item->buffer.length) {
        /* Kept only where it can go back as it came, and where it holds
         * the largest sample: an owner that sizes each buffer by its sample
         * (buckets of a pool set) gives shorter ones, which a larger next
         * sample would not fit. */
        const bool keepable = manager->bufferLength == 0 && item->buffer.length > 0 &&
                              item->buffer.length >= manager->property.maxSerializedSampleSize &&
                              manager->property.encapsulationCount == 1 && listener->returnBuffer != nullptr;
        manager->bufferLength = keepable ? item->buffer.length : -1;
    }
    return 1;
}

/* Takes the serialized-data items of a sample that carries data; the
 * status is set to 5 when the owner's buffers are exhausted. */
int32_t whSessionTakeSerializedData(struct WriterHistorySessionManager *manager, struct WriterHistorySession *session,
                                    struct ZEPH_WriterHistory_Sample *sample,
                                    const struct WriterHistorySessionSampleRequest *request, int32_t *status) noexcept
{
    const char *const METHOD_NAME = "WriterHistorySessionManager_getNewSample";
    const int32_t sessionId = session->index;
    const int32_t encapsulations = manager->property.encapsulationCount;
    struct ZEPH_WriterHistory_SerializedData *items = whSessionTakeItems(manager, session, sample);
    if (items == nullptr) return 0;
    for (int32_t i = 0; i < encapsulations; ++i) {
        items[i].encapsulationId = manager->encapsulations[i].encapsulationId;
    }
    /* The count first (pool items): from here on, giving the sample back
     * releases the buffers taken so far through the normal path, which
     * own items always take. */
    if (!sample->itemsInBlock) {
        sample->serializedDataCounted = 1;
        *WriterHistorySessionSample_dataRefCount(manager, sample) = 1;
    }
    if (request->cookie != nullptr && request->cookie->length > 0 && !whSessionTakeCookie(manager, sample, request)) {
        WH_SESSION_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE, "Sample cookie\n");
        return 0;
    }
    const struct ZEPH_WriterHistory_Listener *listener = manager->property.listener;
    for (int32_t i = 0; i < encapsulations; ++i) {
        const struct ORXEncapsulationInfo *info = &manager->encapsulations[i];
        if (info->lazyBufferGet != 0 || info->immediateBufferReturn != 0 || info->zeroCopy != 0) {
            continue;
        }
        if (listener == nullptr) continue;
        if (listener->getBuffer != nullptr) {
            if (!whSessionGetBuffer(manager, listener, &items[i])) {
                WH_SESSION_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                                     "Buffer for serialized data from allocator (getBuffer)");
                return 0;
            }
        } else if (listener->getBufferWithParams != nullptr) {
            if (!listener->getBufferWithParams(manager->bufferAllocator, &items[i].buffer,
                                               manager->property.maxSerializedSampleSize, request->allocationValue)) {
                WH_SESSION_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                                     "Buffer for serialized data from allocator (getBufferWithParams)");
                return 0;
            }
        } else {
            continue;
        }
        if (items[i].buffer.pointer == nullptr) {
            /* An ordinary flow-control condition: debug level only. */
            WH_SESSION_PARAM_LOG(ORX_LOG_BIT_DEBUG, METHOD_NAME, ORX_LOG_OUT_OF_RESOURCES_TEMPLATE,
                                 "No more buffers for serialized data allocation in session %d and "
                                 "encapsulation %u\n",
                                 sessionId, (unsigned)items[i].encapsulationId);
            items[i].buffer.length = 0;
            *status = WRITER_HISTORY_SESSION_STATUS_OUT_OF_RESOURCES;
            return 0;
        }
        items[i].ownership = 1;
    }
    return 1;
}

/* Where a walk of the session's chain towards sn starts: the last indexed
 * sample below sn, else the first sample (null for an empty session). From
 * there at most WRITER_HISTORY_SESSION_INDEX_SPACING samples lie before sn
 * or the next indexed sample. */
struct ZEPH_WriterHistory_Sample *whSessionWalkStart(const struct WriterHistorySession *session,
                                                     const struct VRAKSequenceNumber *sn) noexcept
{
    const struct VRAKSkiplist *index = &session->sampleIndex;
    struct VRAKSkiplistNode *node = index->head;
    for (int level = index->currentLevel; level >= 0; --level) {
        while (node->forward[level] != nullptr &&
               VRAKSequenceNumber_compareValues((const struct VRAKSequenceNumber *)node->forward[level]->userData, sn) <
                   0) {
            node = node->forward[level];
        }
    }
    return node == index->head ? session->firstSample : (struct ZEPH_WriterHistory_Sample *)node->userData;
}

/* The first sample of the session at or above sn (null when none). */
struct ZEPH_WriterHistory_Sample *whSessionFindFrom(const struct WriterHistorySession *session,
                                                    const struct VRAKSequenceNumber *sn) noexcept
{
    struct ZEPH_WriterHistory_Sample *first = session->firstSample;
    /* Acknowledgements and repairs mostly ask from the first sample on:
     * no search then. */
    if (first == nullptr || sn == nullptr || VRAKSequenceNumber_compareValues(&first->sn, sn) >= 0) return first;
    struct ZEPH_WriterHistory_Sample *sample = whSessionWalkStart(session, sn);
    while (sample != nullptr && VRAKSequenceNumber_compareValues(&sample->sn, sn) < 0) sample = sample->nextInSession;
    return sample;
}

/* The sample of the session with SN sn (null when none). */
struct ZEPH_WriterHistory_Sample *whSessionFindAt(const struct WriterHistorySession *session,
                                                  const struct VRAKSequenceNumber *sn) noexcept
{
    struct ZEPH_WriterHistory_Sample *sample = whSessionFindFrom(session, sn);
    return sample != nullptr && VRAKSequenceNumber_compareValues(&sample->sn, sn) == 0 ? sample : nullptr;
}

/* The sample before `sample` in its session's chain, in *before (null for
 * the first); false when the chain does not hold it. */
bool whSessionFindBefore(const struct WriterHistorySession *session, const struct ZEPH_WriterHistory_Sample *sample,
                         struct ZEPH_WriterHistory_Sample **before) noexcept
{
    *before = nullptr;
    if (session->firstSample == sample) return sample != nullptr;
    struct ZEPH_WriterHistory_Sample *at = whSessionWalkStart(session, &sample->sn);
    while (at != nullptr && at->nextInSession != sample && VRAKSequenceNumber_compareValues(&at->sn, &sample->sn) < 0) {
        at = at->nextInSession;
    }
    if (at == nullptr || at->nextInSession != sample) return false;
    *before = at;
    return true;
}

/* The index leaves a sample that leaves the chain: the sample after it,
 * when that one is not indexed, takes its place (it lies between the same
 * two indexed samples, so the order holds and no run grows); otherwise its
 * node goes, and when it was the last sample the next one added is
 * indexed, as the run from the indexed sample before it is not known. The
 * index compares with the manager's own SN order, so its nodes cache no
 * key to rewrite. */
void whSessionUnindex(struct WriterHistorySession *session, struct ZEPH_WriterHistory_Sample *sample) noexcept
{
    struct VRAKSkiplist *index = &session->sampleIndex;
    struct VRAKSkiplistNode *node = VRAKSkiplist_getFirstNode(index);
    if (node == nullptr || node->userData != sample) node = VRAKSkiplist_findNodeEA(index, &sample->sn);
    sample->inSessionIndex = 0;
    if (node == nullptr || node->userData != sample) return;
    struct ZEPH_WriterHistory_Sample *after = sample->nextInSession;
    if (after != nullptr && !after->inSessionIndex) {
        node->userData = after;
        after->inSessionIndex = 1;
        return;
    }
    struct VRAKSkiplistNode *removed = VRAKSkiplist_removeGivenNodeEA(index, node);
    if (removed != nullptr) VRAKSkiplist_deleteNode(index, removed);
    if (after == nullptr) session->indexTailRun = WRITER_HISTORY_SESSION_INDEX_SPACING;
}

/* Every member of a sample fresh from the pool, as the request sets it
 * (what it leaves is zero, null or none); the filter status after the
 * record, which the pool's initializer made, is kept. Written member by
 * member rather than cleared whole and written again. The pool's buffer
 * holds whatever its last sample left. The serialized-data items, the
 * batch parts and a keep duration's expiry are the caller's next steps. */
void whSessionSetUpSample(const struct WriterHistorySessionManager *manager, const struct WriterHistorySession *session,
                          struct ZEPH_WriterHistory_Sample *sample,
                          const struct WriterHistorySessionSampleRequest *request, int32_t batch) noexcept
{
    static const struct ORXNtpTime kZeroTime = {0, 0};
    sample->sn = *session->snCounter;
    /* Sharing the history's counter, the session SN is the entry's. */
    sample->sampleBits = manager->newSampleBits;
    if (!manager->sharesHistorySn) {
        *(struct VRAKSequenceNumber *)(void *)((char *)(sample + 1) + whSessionFilterStatusSize(manager)) =
            request->entrySn;
    }
    WriterHistorySessionSample_setSampleTime(sample, request->sampleTime != nullptr ? request->sampleTime : &kZeroTime);
    WriterHistorySessionSample_setSourceTime(sample, request->sourceTime != nullptr ? request->sourceTime : &kZeroTime);
    sample->keyHash =
        batch || request->keyHash == nullptr || request->keyHash->length == 0 ? nullptr : request->keyHash;
    sample->reclaimable = 0;
    sample->sessionBits = 0;
    sample->inProgress = 1;
    sample->kind = (uint8_t)request->kind; /* one of the seven kinds */
    /* No items yet: a null pointer in their place (sampleBits leaves
     * itemsInBlock clear). */
    whSessionPointItems(manager, sample, nullptr);
    sample->extra = nullptr;
    sample->inlineQos = nullptr;
    sample->inlineQosLength = 0;
    sample->sessionId = (int16_t)session->index; /* below the manager's session limit */
    sample->loanCount = 0;
    sample->appAckPendingCount = 0;
    sample->singleEntry = nullptr;
    sample->userData = nullptr;
    sample->nextInSession = nullptr;
}
static_assert(sizeof(struct ZEPH_WriterHistory_Sample) == 96,
              "whSessionSetUpSample sets every member of a sample: a member added must be set there too");
/* The two times take three eight-byte groups, where two whole times
 * would take four; the narrow members (a flag and the kind as bytes, two
 * session bits in one byte, the block parts and six flags as bits of
 * another, the session's index and the inline-QoS length) fill one
 * eight-byte group between the key hash's pointer and the pointers; the
 * two counts before the entries take one group (the entry counts of a
 * sample of one entry are two of those bits, a batch's are in its entry
 * array); the serialized-data items, or the pointer to them, stand in the
 * sample's block after the record. The extra record is two pointers, a
 * buffer, an SN, a count, the priority and the cookie's flag, and a
 * time. */
static_assert(sizeof(struct ORXNtpTime) == 16 && offsetof(struct ORXNtpTime, frac) == 8 &&
                  offsetof(struct ZEPH_WriterHistory_Sample, timeParts.sourceTimeFrac) ==
                      offsetof(struct ZEPH_WriterHistory_Sample, sourceTime.frac) &&
                  offsetof(struct ZEPH_WriterHistory_Sample, timeParts.sampleTimeFrac) ==
                      offsetof(struct ZEPH_WriterHistory_Sample, sourceTime) + 12,
              "the sample time's fraction takes the four bytes after the source time's fraction");
static_assert(offsetof(struct ZEPH_WriterHistory_Sample, keyHash) ==
                  offsetof(struct ZEPH_WriterHistory_Sample, sourceTime) + 24,
              "the two times take three groups of eight bytes");
static_assert(offsetof(struct ZEPH_WriterHistory_Sample, extra) ==
                  offsetof(struct ZEPH_WriterHistory_Sample, keyHash) + 16,
              "the narrow members after the key hash's pointer take one group of eight bytes");
static_assert(offsetof(struct ZEPH_WriterHistory_Sample, singleEntry) ==
                  offsetof(struct ZEPH_WriterHistory_Sample, loanCount) + 8,
              "the two counts before the entries take one group of eight bytes");
static_assert(sizeof(struct ZEPH_WriterHistory_SampleExtra) == 88, "the extra record holds no more than it names");

/* Session i of a new manager, in the sessions' zero-filled array: its
 * counters, an empty chain and index, its keep duration and writer-info
 * GUID. sharedSn: the history's counter it numbers its samples with, or
 * null for its own. false when its index cannot be made. */
bool whSessionInitialize(struct WriterHistorySessionManager *manager, struct WriterHistorySession *session, int32_t i,
                         struct VRAKSequenceNumber *sharedSn) noexcept
{
    const struct WriterHistorySessionManagerProperty *property = &manager->property;
    session->index = i;
    VRAKInlineList_init(&session->virtualWriterInfoList);
    session->nextSn.high = 0;
    session->nextSn.low = 1;
    session->snCounter = sharedSn != nullptr ? sharedSn : &session->nextSn;
    session->firstSample = nullptr;
    session->lastSample = nullptr;
    session->sampleCount = 0;
    session->indexTailRun = 0;
    /* whSessionUnindex rewrites a node's record in place: the index must
     * cache no key in its nodes. */
    if (!VRAKSkiplist_init(&session->sampleIndex, &manager->skiplistDescription, whSessionCompareSn, nullptr, 0, 0) ||
        session->sampleIndex.hasKnownCompare) {
        return false;
    }
    session->keepDurationMode = 0;
    session->protocolAckRequired = 1;
    ORXNtpTime_setInfinite(&session->nextKeepDurationExpiry);
    if (ORXNtpTime_isInfinite(&property->keepDurationMin)) {
        ORXNtpTime_setInfinite(&session->keepDuration);
    } else {
        /* Midpoint of the range, in 2^-32 s units. */
        const uint64_t lo = ((uint64_t)property->keepDurationMin.sec << 32) | property->keepDurationMin.frac;
        const uint64_t hi = ORXNtpTime_isInfinite(&property->keepDurationMax)
                                ? lo
                                : ((uint64_t)property->keepDurationMax.sec << 32) | property->keepDurationMax.frac;
        const uint64_t mid = lo / 2 + hi / 2 + ((lo & 1) + (hi & 1)) / 2;
        session->keepDuration.sec = (int64_t)(mid >> 32);
        session->keepDuration.frac = (uint32_t)mid;
    }
    session->writerInfo.writerGuid = property->writerInfoGuid;
    session->writerInfo.writerGuid.objectId += WRITER_HISTORY_SESSION_WRITER_INFO_GUID_STEP * (uint32_t)i;
    return true;
}

void whSessionRaiseSn(struct VRAKSequenceNumber *sn) noexcept
{
    if (++sn->low == 0) ++sn->high;
}

} // namespace

struct WriterHistorySessionManager *
WriterHistorySessionManager_new(const struct WriterHistorySessionManagerProperty *property,
                                struct VRAKSequenceNumber *historyNextSn, int32_t shareHistorySn,
                                WriterHistorySampleRelevanceFunction isSampleRelevant) ORX_NOEXCEPT
{
    const char *const METHOD_NAME = "WriterHistorySessionManager_new";
    struct WriterHistorySessionManager *manager = nullptr;
    /* A sample counts the octets of its inline-QoS buffer in 16 bits. */
    if (property == nullptr || property->sessionCount < 1 || property->sessionCount > INT16_MAX ||
        property->encapsulationCount < 1 || property->inlineQosSize > UINT16_MAX) {
        WH_SESSION_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return nullptr;
    }
    if (!ORXOsapiHeap_allocateStructure(&manager, struct WriterHistorySessionManager)) {
        WH_SESSION_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d,
                       (int)sizeof(struct WriterHistorySessionManager));
        return nullptr;
    }
    manager->property = *property;
    manager->property.encapsulations = nullptr; /* the manager's own copy is below */
    manager->isSampleRelevant = isSampleRelevant;
    manager->sessionCount = property->sessionCount;
    manager->historyNextSn = historyNextSn;
    manager->sharesHistorySn = shareHistorySn && historyNextSn != nullptr ? 1 : 0;
    manager->keepDurationCheckPeriod.sec = 0;
    manager->keepDurationCheckPeriod.frac = kDefaultCheckPeriodFraction;
    manager->keptSample = nullptr;
    manager->keptBuffer = nullptr;
    manager->bufferLength = 0;

    const int32_t sessions = property->sessionCount;
    const int32_t encapsulations = property->encapsulationCount;
    const int32_t batching = property->batchingEnabled != 0;
    const int32_t initialSamples = property->initialSamples < 0 ? 0 : property->initialSamples;
    const int32_t initialTotal = whSessionSaturatingProduct(sessions, initialSamples);
    int32_t maxTotal = whSessionSaturatingProduct(sessions, property->maxSamples);
    if (maxTotal >= 0 && batching) maxTotal = maxTotal > INT32_MAX - sessions ? INT32_MAX : maxTotal + sessions;
    const char *failure = nullptr;

    /* The indexes hold one sample in WRITER_HISTORY_SESSION_INDEX_SPACING. */
    if (!VRAKSkiplist_newDefaultAllocatorWithPoolFlags(&manager->skiplistDescription, kSampleIndexLevel,
                                                       (uint32_t)initialSamples / WRITER_HISTORY_SESSION_INDEX_SPACING,
                                                       VRAK_FAST_BUFFER_POOL_FLAG_FREE_LIST_IN_BUFFERS)) {
        failure = "skiplistDescription";
        goto fail;
    }
    manager->hasSkiplistDescription = 1;
    manager->skiplistDescription.chooseLevelFnc = whSessionChooseLevel;
    manager->skiplistDescription.chooseLevelParam = manager;

    /* Samples that carry their items hold this pool's maximum themselves
     * (each takes one block of either kind); the pool then serves only a
     * historical session, so it starts empty. */
    manager->sampleSerializedDataPool = whSessionNewPool(
        (int32_t)(sizeof(struct ZEPH_WriterHistory_SerializedData) * (size_t)encapsulations + sizeof(int32_t)),
        (int32_t)alignof(struct ZEPH_WriterHistory_SerializedData),
        whSessionSamplesOwnItems(manager) ? 0 : initialTotal, maxTotal, -1,
        "property->sampleSerializedDataSize.alignment");
    if (manager->sampleSerializedDataPool == nullptr) {
        failure = "sampleSerializedDataPool";
        goto fail;
    }
    if (property->listener != nullptr && property->listener->createBufferPool != nullptr) {
        const int32_t alignment =
            property->maxSerializedSampleAlignment > 4 ? property->maxSerializedSampleAlignment : 4;
        manager->bufferAllocator = property->listener->createBufferPool(
            property->listener, property->maxSerializedSampleSize, alignment, initialTotal);
        if (manager->bufferAllocator == nullptr) {
            failure = "newAllocator";
            goto fail;
        }
    }
    if (property->inlineQosSize > 0) {
        manager->sampleInlineQosPool = whSessionNewPool(property->inlineQosSize, property->inlineQosAlignment,
                                                        initialTotal, -1, -1, "property->inlineQosSize.alignment");
        if (manager->sampleInlineQosPool == nullptr) {
            failure = "sampleInlineQosPool";
            goto fail;
        }
        if (property->shortInlineQos && property->inlineQosSize > ZEPH_WRITER_HISTORY_SHORT_INLINE_QOS_SIZE) {
            manager->sampleShortInlineQosPool =
                whSessionNewPool(ZEPH_WRITER_HISTORY_SHORT_INLINE_QOS_SIZE, property->inlineQosAlignment, initialTotal,
                                 -1, -1, "property->inlineQosSize.alignment");
            if (manager->sampleShortInlineQosPool == nullptr) {
                failure = "sampleShortInlineQosPool";
                goto fail;
            }
        }
    }
    if (batching) {
        /* Without a limit on the samples of a batch, the pointer array is
         * sized from the sample-info size (one pointer per 8 bytes). */
        int32_t pointerBytes;
        if (property->maxSamplesPerBatch > 0) {
            pointerBytes = whSessionSaturatingProduct(property->maxSamplesPerBatch, (int32_t)sizeof(void *));
        } else {
            pointerBytes = property->sampleInfoSize & ~7;
        }
        if (pointerBytes < (int32_t)sizeof(void *)) pointerBytes = (int32_t)sizeof(void *);
        /* The batch's counts come first in the block. */
        static_assert(sizeof(struct ZEPH_WriterHistory_SampleEntryArray) % alignof(void *) == 0,
                      "the entry pointers after the counts are aligned");
        const int64_t arrayBytes = (int64_t)pointerBytes + (int64_t)sizeof(struct ZEPH_WriterHistory_SampleEntryArray);
        pointerBytes = arrayBytes > INT32_MAX ? INT32_MAX : (int32_t)arrayBytes;
        manager->virtualSamplePtrArrayPool =
            whSessionNewPool(pointerBytes, (int32_t)alignof(void *), sessions, -1, -1, "virtualSamplePtrArray");
        if (manager->virtualSamplePtrArrayPool == nullptr) {
            failure = "virtualSamplePtrArrayPool";
            goto fail;
        }
        manager->sampleInfoPool = whSessionNewPool(property->sampleInfoSize > 0 ? property->sampleInfoSize : 4,
                                                   property->sampleInfoAlignment, sessions * encapsulations, -1, -1,
                                                   "property->sampleInfoSize.alignment", whSessionLeaveContents);
        if (manager->sampleInfoPool == nullptr) {
            failure = "sampleInfoPool";
            goto fail;
        }
        manager->sampleInfoArrayPool =
            whSessionNewPool((int32_t)sizeof(struct VRAKBuffer) * encapsulations, (int32_t)alignof(struct VRAKBuffer),
                             sessions, -1, -1, "struct VRAKBuffer");
        if (manager->sampleInfoArrayPool == nullptr) {
            failure = "sampleInfoArrayPool";
            goto fail;
        }
        manager->batchStatusPool = whSessionNewPool((int32_t)sizeof(struct ZEPH_WriterHistory_BatchStatus),
                                                    (int32_t)alignof(struct ZEPH_WriterHistory_BatchStatus), sessions,
                                                    -1, -1, "ZEPH_WriterHistory_BatchStatus");
        if (manager->batchStatusPool == nullptr) {
            failure = "batchStatusPool";
            goto fail;
        }
    }
    /* Sized for every sample only where cookies or batches are expected;
     * it grows when a write brings a cookie anyway. */
    manager->sampleExtraPool = whSessionNewPool(
        (int32_t)sizeof(struct ZEPH_WriterHistory_SampleExtra), (int32_t)alignof(struct ZEPH_WriterHistory_SampleExtra),
        property->cookieSize > 0 ? initialTotal : (batching ? sessions : 1), -1, -1, "ZEPH_WriterHistory_SampleExtra");
    if (manager->sampleExtraPool == nullptr) {
        failure = "sampleExtraPool";
        goto fail;
    }
    manager->useFilterStatus = property->filterIndexCount >= 0;
    whSessionSetNewSampleBits(manager);
    manager->itemsOffset = (uint32_t)(whSessionFilterStatusSize(manager) + whSessionWriterSnSize(manager));
    manager->samplePool =
        whSessionNewPool((int32_t)(sizeof(struct ZEPH_WriterHistory_Sample) + manager->itemsOffset +
                                   (whSessionSamplesOwnItems(manager)
                                        ? sizeof(struct ZEPH_WriterHistory_SerializedData) * (size_t)encapsulations
                                        : sizeof(struct ZEPH_WriterHistory_SerializedData *))),
                         (int32_t)alignof(struct ZEPH_WriterHistory_Sample), initialTotal,
                         whSessionSamplesOwnItems(manager) ? maxTotal : -1, -1, "property->sampleSize.alignment",
                         whSessionSampleInit, manager, whSessionSampleFinalize, manager);
    if (manager->samplePool == nullptr) {
        failure = "samplePool";
        goto fail;
    }
    if (property->cookieSize > 0) {
        manager->cookiePool = whSessionNewPool(property->cookieSize, kCookieAlignment, initialTotal, -1, -1, "cookie");
        if (manager->cookiePool == nullptr) {
            failure = "cookiePool";
            goto fail;
        }
    }

    if (!ORXOsapiHeap_allocateArray(&manager->sessions, sessions, struct WriterHistorySession)) {
        failure = "sessions";
        goto fail;
    }
    for (int32_t i = 0; i < sessions; ++i) {
        if (!whSessionInitialize(manager, &manager->sessions[i], i,
                                 manager->sharesHistorySn ? historyNextSn : nullptr)) {
            failure = "sessions";
            goto fail;
        }
    }
    if (!ORXOsapiHeap_allocateArray(&manager->encapsulations, encapsulations, struct ORXEncapsulationInfo)) {
        WH_SESSION_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d,
                       (int)(sizeof(struct ORXEncapsulationInfo) * (size_t)encapsulations));
        WriterHistorySessionManager_delete(manager);
        return nullptr;
    }
    if (property->encapsulations != nullptr) {
        memcpy(manager->encapsulations, property->encapsulations,
               sizeof(struct ORXEncapsulationInfo) * (size_t)encapsulations);
    }
    manager->property.encapsulations = manager->encapsulations;
    return manager;

fail:
    WH_SESSION_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, failure);
    WriterHistorySessionManager_delete(manager);
    return nullptr;
}

void WriterHistorySessionManager_delete(struct WriterHistorySessionManager *manager) ORX_NOEXCEPT
{
    if (manager == nullptr) return;
    WriterHistorySessionManager_releaseKeptSample(manager);
    if (manager->sessions != nullptr) {
        for (int32_t i = 0; i < manager->sessionCount; ++i) {
            struct WriterHistorySession *session = &manager->sessions[i];
            if (session->writerInfo.node.inlineList != nullptr) {
                VRAKInlineList_removeNodeEA(session->writerInfo.node.inlineList, &session->writerInfo.node);
            }
            struct ZEPH_WriterHistory_Sample *sample = session->firstSample;
            while (sample != nullptr) {
                struct ZEPH_WriterHistory_Sample *next = sample->nextInSession;
                if (sample == session->openBatch) session->openBatch = nullptr;
                WriterHistorySessionManager_returnSample(manager, sample);
                sample = next;
            }
            session->firstSample = nullptr;
            session->lastSample = nullptr;
            if (session->sampleIndex.magic == VRAK_SKIPLIST_MAGIC) VRAKSkiplist_finalize(&session->sampleIndex);
            if (session->openBatch != nullptr) {
                WriterHistorySessionManager_returnSample(manager, session->openBatch);
            }
        }
        ORXOsapiHeap_freeArray(manager->sessions);
    }
    VRAKFastBufferPool_delete(manager->cookiePool);
    VRAKFastBufferPool_delete(manager->samplePool);
    VRAKFastBufferPool_delete(manager->sampleExtraPool);
    VRAKFastBufferPool_delete(manager->batchStatusPool);
    VRAKFastBufferPool_delete(manager->sampleInfoArrayPool);
    VRAKFastBufferPool_delete(manager->sampleInfoPool);
    VRAKFastBufferPool_delete(manager->virtualSamplePtrArrayPool);
    VRAKFastBufferPool_delete(manager->sampleInlineQosPool);
    VRAKFastBufferPool_delete(manager->sampleShortInlineQosPool);
    if (manager->bufferAllocator != nullptr && manager->property.listener != nullptr &&
        manager->property.listener->deleteBufferPool != nullptr) {
        manager->property.listener->deleteBufferPool(manager->bufferAllocator);
    }
    VRAKFastBufferPool_delete(manager->sampleSerializedDataPool);
    if (manager->hasSkiplistDescription) VRAKSkiplist_deleteDefaultAllocator(&manager->skiplistDescription);
    if (manager->encapsulations != nullptr) ORXOsapiHeap_freeArray(manager->encapsulations);
    ORXOsapiHeap_freeStructure(manager);
}

struct ZEPH_WriterHistory_Sample *
WriterHistorySessionManager_getNewSample(struct WriterHistorySessionManager *manager, int32_t *status,
                                         int32_t sessionId, const struct WriterHistorySessionSampleRequest *request,
                                         struct VRAKWorker *) ORX_NOEXCEPT
{
    const char *const METHOD_NAME = "WriterHistorySessionManager_getNewSample";
    int32_t localStatus = WRITER_HISTORY_SESSION_STATUS_ERROR;
    if (status == nullptr) status = &localStatus;
    *status = WRITER_HISTORY_SESSION_STATUS_ERROR;
    struct WriterHistorySession *session = WriterHistorySessionManager_getSession(manager, sessionId);
    if (session == nullptr || request == nullptr) {
        WH_SESSION_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return nullptr;
    }
    struct ZEPH_WriterHistory_Sample *sample = manager->keptSample;
    manager->keptSample = nullptr;
    if (sample == nullptr) {
        sample = (struct ZEPH_WriterHistory_Sample *)VRAKFastBufferPool_getBufferWithSize(manager->samplePool, -1);
    }
    if (sample == nullptr) {
        WH_SESSION_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                             "Buffer to create a sample\n");
        return nullptr;
    }
    const int32_t batch = request->batch && manager->property.batchingEnabled;
    whSessionSetUpSample(manager, session, sample, request, batch);
    if (!whSessionTakeCoherentSet(manager, sample, request)) {
        WH_SESSION_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE, "Sample coherent set\n");
        WriterHistorySessionManager_returnSample(manager, sample);
        return nullptr;
    }
    if (!whSessionTakePriority(manager, sample, request)) {
        WH_SESSION_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE, "Sample priority\n");
        WriterHistorySessionManager_returnSample(manager, sample);
        return nullptr;
    }
    if (!whSessionTakeReaderGuid(manager, sample, request)) {
        WH_SESSION_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE, "Sample reader GUID\n");
        WriterHistorySessionManager_returnSample(manager, sample);
        return nullptr;
    }
    const char *failure = nullptr;
    if (batch && !whSessionTakeBatchParts(manager, sample, &failure)) {
        WH_SESSION_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", failure);
        WriterHistorySessionManager_returnSample(manager, sample);
        return nullptr;
    }
    if (request->sharedSerializedData != nullptr && request->sharedRefCount != nullptr) {
        whSessionPointItems(manager, sample, request->sharedSerializedData);
        sample->serializedDataCounted = 1;
        ++*request->sharedRefCount;
    } else if (batch || request->kind == ZEPH_WRITER_HISTORY_SAMPLE_KIND_DISPOSE ||
               request->kind == ZEPH_WRITER_HISTORY_SAMPLE_KIND_DISPOSE_UNREGISTER || request->withData) {
        if (!whSessionTakeSerializedData(manager, session, sample, request, status)) {
            const int32_t kept = *status;
            WriterHistorySessionManager_returnSample(manager, sample);
            *status = kept;
            return nullptr;
        }
    } else {
        if (whSessionTakeItems(manager, session, sample) == nullptr) {
            WriterHistorySessionManager_returnSample(manager, sample);
            return nullptr;
        }
    }
    if (!whSessionTakeKeepUntil(manager, session, sample)) {
        WH_SESSION_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE, "Sample keep duration\n");
        WriterHistorySessionManager_returnSample(manager, sample);
        *status = WRITER_HISTORY_SESSION_STATUS_ERROR;
        return nullptr;
    }
    if (batch) session->openBatch = sample;
    *status = WRITER_HISTORY_SESSION_STATUS_OK;
    return sample;
}

int32_t WriterHistorySessionManager_addSample(struct WriterHistorySessionManager *manager,
                                              struct ZEPH_WriterHistory_Sample *sample) ORX_NOEXCEPT
{
    const char *const METHOD_NAME = "WriterHistorySessionManager_addSample";
    struct WriterHistorySession *session =
        sample == nullptr ? nullptr : WriterHistorySessionManager_getSession(manager, sample->sessionId);
    if (session == nullptr || !sample->inProgress) {
        WH_SESSION_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    struct ZEPH_WriterHistory_Sample *last = session->lastSample;
    /* A sample that ends a full run starts the next one in the index. */
    const bool indexed = session->indexTailRun >= WRITER_HISTORY_SESSION_INDEX_SPACING;
    if ((last != nullptr && VRAKSequenceNumber_compareValues(&last->sn, &sample->sn) >= 0) ||
        (indexed && VRAKSkiplist_addNonExistingNodeAtEndEA(&session->sampleIndex, sample, 0, 0) == nullptr)) {
        WH_SESSION_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE, "Session sample\n");
        return 0;
    }
    session->indexTailRun = indexed ? 1 : session->indexTailRun + 1;
    sample->nextInSession = nullptr;
    if (last != nullptr) {
        last->nextInSession = sample;
    } else {
        session->firstSample = sample;
    }
    session->lastSample = sample;
    ++session->sampleCount;
    whSessionRaiseSn(&session->nextSn);
    if (session->openBatch == sample) session->openBatch = nullptr;
    /* Out of progress, and in the index or not: one store. */
    sample->sessionBits = 0;
    sample->inSessionIndex = indexed ? 1 : 0;
    if (!session->keepDurationMode) sample->reclaimable = 1;
    if (!session->protocolAckRequired) {
        sample->acknowledged = 1;
        if (VRAKSequenceNumber_compareValues(&sample->sn, &session->highestAckedSn) > 0) {
            session->highestAckedSn = sample->sn;
        }
    }
    if (sample->kind != ZEPH_WRITER_HISTORY_SAMPLE_KIND_END_COHERENT_SET) ++session->nonReclaimableCount;
    return 1;
}

int32_t WriterHistorySessionManager_removeSample(struct WriterHistorySessionManager *manager,
                                                 struct ZEPH_WriterHistory_Sample *sample) ORX_NOEXCEPT
{
    struct WriterHistorySession *session =
        sample == nullptr ? nullptr : WriterHistorySessionManager_getSession(manager, sample->sessionId);
    if (session == nullptr) return 0;
    return WriterHistorySessionManager_removeSessionSample(manager, session, sample);
}

int32_t WriterHistorySessionManager_removeSessionSample(struct WriterHistorySessionManager *,
                                                        struct WriterHistorySession *session,
                                                        struct ZEPH_WriterHistory_Sample *sample) ORX_NOEXCEPT
{
    /* Acknowledged samples mostly leave from the front of the chain: no
     * search then. */
    struct ZEPH_WriterHistory_Sample *before = nullptr;
    if (sample == nullptr || !whSessionFindBefore(session, sample, &before)) return 0;
    /* The sample the iteration stands on is loaned to it and stays valid:
     * the iteration goes on from its SN. A pending start moves on to the
     * next sample. */
    if (session->iteratorStart == sample) session->iteratorStart = sample->nextInSession;
    if (session->keepDurationPosition == sample) session->keepDurationPosition = nullptr;
    if (session->ackPosition == sample) session->ackPosition = nullptr;
    if (sample->inSessionIndex) whSessionUnindex(session, sample);
    if (before != nullptr) {
        before->nextInSession = sample->nextInSession;
    } else {
        session->firstSample = sample->nextInSession;
    }
    if (session->lastSample == sample) session->lastSample = before;
    sample->nextInSession = nullptr;
    if (--session->sampleCount == 0) session->indexTailRun = 0;
    return 1;
}

/* Gives back everything a sample holds but its block. */
static void whSessionReleaseParts(struct WriterHistorySessionManager *manager, struct WriterHistorySession *session,
                                  struct ZEPH_WriterHistory_Sample *sample) noexcept
{
    whSessionReleaseSerializedData(manager, sample);
    struct VRAKFastBufferPool *qosPool = ZEPH_WriterHistory_inlineQosPoolFor(
        manager->sampleInlineQosPool, manager->sampleShortInlineQosPool, sample->inlineQosLength);
    if (sample->inlineQos != nullptr && qosPool != nullptr) VRAKFastBufferPool_returnBuffer(qosPool, sample->inlineQos);
    sample->inlineQos = nullptr;
    whSessionReleaseBatchParts(manager, sample);
    if (session != nullptr && session->openBatch == sample) session->openBatch = nullptr;
}

int32_t WriterHistorySessionManager_returnSample(struct WriterHistorySessionManager *manager,
                                                 struct ZEPH_WriterHistory_Sample *sample) ORX_NOEXCEPT
{
    if (manager == nullptr || sample == nullptr) return 1;
    WriterHistorySessionManager_returnSessionSample(
        manager, WriterHistorySessionManager_getSession(manager, sample->sessionId), sample);
    return 1;
}

void WriterHistorySessionManager_returnSessionSample(struct WriterHistorySessionManager *manager,
                                                     struct WriterHistorySession *session,
                                                     struct ZEPH_WriterHistory_Sample *sample) ORX_NOEXCEPT
{
    if (manager == nullptr || sample == nullptr) return;
    whSessionReleaseParts(manager, session, sample);
    VRAKFastBufferPool_returnBufferInline(manager->samplePool, sample);
}

void WriterHistorySessionManager_keepSessionSample(struct WriterHistorySessionManager *manager,
                                                   struct WriterHistorySession *session,
                                                   struct ZEPH_WriterHistory_Sample *sample) ORX_NOEXCEPT
{
    if (manager == nullptr || sample == nullptr) return;
    if (manager->keptSample != nullptr || manager->keptBuffer != nullptr) {
        WriterHistorySessionManager_releaseKeptSample(manager);
    }
    /* The one buffer of the sample's own item, which getBuffer gave (its
     * ownership) of the one length getBuffer gives (bufferLength is then
     * above 0, with one encapsulation), stands for the next getBuffer: it
     * leaves the item, which then holds nothing to give back. */
    if (sample->itemsInBlock && manager->bufferLength > 0) {
        const struct ZEPH_WriterHistory_SerializedData *item = WriterHistorySessionSample_serializedData(sample);
        if (item->buffer.pointer != nullptr && item->ownership == 1) {
            manager->keptBuffer = item->buffer.pointer;
            whSessionHoldNoItems(manager, sample);
        }
    }
    whSessionReleaseParts(manager, session, sample);
    manager->keptSample = sample;
}

void WriterHistorySessionManager_releaseKeptParts(struct WriterHistorySessionManager *manager) ORX_NOEXCEPT
{
    if (manager->keptSample != nullptr) {
        VRAKFastBufferPool_returnBufferInline(manager->samplePool, manager->keptSample);
        manager->keptSample = nullptr;
    }
    if (manager->keptBuffer != nullptr) {
        struct VRAKBuffer buffer = {manager->bufferLength, manager->keptBuffer};
        manager->keptBuffer = nullptr;
        manager->property.listener->returnBuffer(manager->bufferAllocator, &buffer,
                                                 manager->encapsulations[0].encapsulationId);
    }
}

int32_t WriterHistorySessionManager_beginSampleIteration(struct WriterHistorySessionManager *manager, int32_t sessionId,
                                                         const struct VRAKSequenceNumber *sn) ORX_NOEXCEPT
{
    struct WriterHistorySession *session = WriterHistorySessionManager_getSession(manager, sessionId);
    if (session == nullptr) return WRITER_HISTORY_SESSION_SAMPLE_NOT_FOUND;
    if (session->iteratorSample != nullptr) {
        if (session->iteratorSample->loanCount > 0) --session->iteratorSample->loanCount;
        session->iteratorSample = nullptr;
    }
    session->iteratorStart = whSessionFindFrom(session, sn);
    return session->iteratorStart == nullptr ? WRITER_HISTORY_SESSION_SAMPLE_NOT_FOUND : 0;
}

void WriterHistorySessionManager_findFirstSampleFromSn(struct WriterHistorySessionManager *manager,
                                                       struct ZEPH_WriterHistory_Sample **sample,
                                                       const struct VRAKSequenceNumber *sn,
                                                       int32_t sessionId) ORX_NOEXCEPT
{
    struct WriterHistorySession *session = WriterHistorySessionManager_getSession(manager, sessionId);
    if (sample == nullptr) return;
    *sample = session == nullptr ? nullptr : whSessionFindFrom(session, sn);
}

int32_t WriterHistorySessionManager_findSample(struct WriterHistorySessionManager *manager,
                                               struct ZEPH_WriterHistory_Sample **sample,
                                               struct VRAKSequenceNumber *firstSn,
                                               struct VRAKSequenceNumber *firstWriterSn,
                                               struct VRAKSequenceNumber *lastSn, int32_t sessionId,
                                               const struct VRAKSequenceNumber *sn) ORX_NOEXCEPT
{
    struct WriterHistorySession *session = WriterHistorySessionManager_getSession(manager, sessionId);
    if (sample != nullptr) *sample = nullptr;
    const struct VRAKSequenceNumber zero = {0, 0};
    if (firstSn != nullptr) *firstSn = zero;
    if (firstWriterSn != nullptr) *firstWriterSn = zero;
    if (lastSn != nullptr) *lastSn = zero;
    if (session == nullptr) return WRITER_HISTORY_SESSION_SAMPLE_NOT_FOUND;
    if (session->sampleCount > 0) {
        const struct ZEPH_WriterHistory_Sample *first = session->firstSample;
        const struct ZEPH_WriterHistory_Sample *last = session->lastSample;
        if (firstSn != nullptr) *firstSn = first->sn;
        if (firstWriterSn != nullptr) *firstWriterSn = *WriterHistorySessionSample_writerSn(first);
        if (lastSn != nullptr) *lastSn = last->sn;
    }
    if (sn == nullptr) return WRITER_HISTORY_SESSION_SAMPLE_NOT_FOUND;
    struct ZEPH_WriterHistory_Sample *found = whSessionFindAt(session, sn);
    if (found == nullptr) return WRITER_HISTORY_SESSION_SAMPLE_NOT_FOUND;
    if (sample != nullptr) *sample = found;
    return 0;
}

void WriterHistorySessionManager_getFirstNonReclaimableSample(struct WriterHistorySessionManager *manager,
                                                              struct VRAKSequenceNumber *sn,
                                                              struct ORXNtpTime *keepUntil,
                                                              int32_t sessionId) ORX_NOEXCEPT
{
    struct WriterHistorySession *session = WriterHistorySessionManager_getSession(manager, sessionId);
    struct ORXNtpTime infinite;
    ORXNtpTime_setInfinite(&infinite);
    infinite.frac = 0xFFFFFFFFu;
    if (session == nullptr) {
        if (keepUntil != nullptr) *keepUntil = infinite;
        return;
    }
    const struct ZEPH_WriterHistory_Sample *from = session->ackPosition;
    const struct ZEPH_WriterHistory_Sample *sample =
        from != nullptr ? whSessionFindAt(session, &from->sn) : session->firstSample;
    for (; sample != nullptr; sample = sample->nextInSession) {
        if (sample->acknowledged && sample->reclaimable) continue;
        if (sn != nullptr) *sn = sample->sn;
        if (keepUntil != nullptr) {
            const struct ORXNtpTime sampleTime = WriterHistorySessionSample_sampleTime(sample);
            if (ORXNtpTime_isInfinite(&sampleTime) || ORXNtpTime_isInfinite(&session->keepDuration)) {
                *keepUntil = infinite;
            } else {
                ORXNtpTime_add(keepUntil, &sampleTime, &session->keepDuration);
            }
        }
        return;
    }
    if (sn != nullptr) *sn = *session->snCounter;
    if (keepUntil != nullptr) *keepUntil = infinite;
}

int32_t WriterHistorySessionManager_setSampleKeepDuration(struct WriterHistorySessionManager *manager,
                                                          int32_t sessionId,
                                                          const struct ORXNtpTime *duration) ORX_NOEXCEPT
{
    struct WriterHistorySession *session = WriterHistorySessionManager_getSession(manager, sessionId);
    if (session == nullptr || duration == nullptr) return 0;
    session->keepDuration = *duration;
    const int32_t a = manager->property.keepDurationCheckDivisor;
    const int32_t b = manager->property.keepDurationCheckSampleCount;
    const int32_t perBatch = manager->property.maxSamplesPerBatch;
    /* The time as a 48-bit fixed-point value: seconds in the high 32 bits,
     * the fraction's high 16 bits below; the arithmetic is 128-bit so a
     * large duration times a large count cannot wrap. */
    const uint64_t seconds = ORXNtpTime_isInfinite(duration) ? 0xFFFFFFFFu
                             : duration->sec < 0             ? 0u
                                                             : (uint64_t)duration->sec;
    const unsigned __int128 fixed = ((unsigned __int128)seconds << 16) | (duration->frac >> 16);
    unsigned __int128 period = 0;
    bool derived = false;
    if (manager->property.batchingEnabled) {
        if (a > 0) {
            period = fixed / (unsigned)a;
            derived = true;
        } else if (b > 0 && perBatch > 0) {
            /* Only with a limit on the samples of a batch: the text divides
             * by the limit even when it is 0 or -1 (no limit). */
            period = fixed * (unsigned)b * 100u * 655u / 65536u / (unsigned)perBatch;
            derived = true;
        }
    } else if (b > 0) {
        period = fixed / (unsigned)b;
        derived = true;
    }
    if (!derived) {
        manager->keepDurationCheckPeriod.sec = 0;
        manager->keepDurationCheckPeriod.frac = kDefaultCheckPeriodFraction;
        return 0;
    }
    const unsigned __int128 maxFixed = ((unsigned __int128)0xFFFFFFFFu << 16) | 0xFFFFu;
    if (period > maxFixed) period = maxFixed;
    manager->keepDurationCheckPeriod.sec = (int64_t)(uint64_t)(period >> 16);
    manager->keepDurationCheckPeriod.frac = (uint32_t)((uint64_t)(period & 0xFFFFu) << 16);
    return 0;
}
