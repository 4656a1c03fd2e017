/* The bounded record caches and the disposed-instance key cache of the
 * durable writer history. A cache is a skiplist of records in key order
 * with its own node allocator; the history owns both caches and calls them
 * under the writer's exclusive area. Eviction walks from the first record
 * and takes the first removable one, so it drops the smallest removable
 * key: the oldest sample, the instance with the smallest key hash.
 */
#include "writer_history/odbc/OdbcCache.h"

#include <string.h>

#include "log/common/Log.h"
#include "log/common/LogTemplates.h"
#include "osapi/memory/Heap.h"
#include "writer_history/WriterHistoryLog.h"
#include "writer_history/odbc/OdbcPlugin_impl.h"

namespace zeph::writer_history::detail {
namespace {

constexpr uint8_t kMaximumLevel = 20;
constexpr uint32_t kExpectedNodes = 10;

void logFailure(const char *method, const char *text) noexcept
{
    WRITER_HISTORY_ODBC_LOG(ORX_LOG_BIT_FATAL, method, ORX_LOG_ANY_FAILURE_s, text);
}

bool sameKeyHash(const struct MIGRtpsKeyHash &a, const struct MIGRtpsKeyHash &b) noexcept
{
    return WriterHistoryOdbcCache_compareKeyHash(&a, &b) == 0;
}

/* Evicts the first removable record; 1 when one left. */
bool cleanupOneNode(struct WriterHistoryOdbcCache *cache, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcCache_cleanupOneNode";
    for (struct VRAKSkiplistNode *node = VRAKSkiplist_getFirstNode(&cache->skiplist); node != nullptr;
         node = VRAKSkiplistNode_getNext(node)) {
        void *record = VRAKSkiplistNode_getUserData(node);
        if (!cache->canRemove(record)) continue;
        if (WriterHistoryOdbcCache_removeNode(cache, record, worker)) return true;
        logFailure(METHOD_NAME, "remove node from cache");
        break;
    }
    logFailure(METHOD_NAME, "cache full");
    return false;
}

} // namespace
} // namespace zeph::writer_history::detail

using namespace zeph::writer_history::detail;

int WriterHistoryOdbcCache_compareKeyHash(const void *left, const void *right) noexcept
{
    const struct MIGRtpsKeyHash *a = (const struct MIGRtpsKeyHash *)left;
    const struct MIGRtpsKeyHash *b = (const struct MIGRtpsKeyHash *)right;
    if (a->length != b->length) return a->length < b->length ? -1 : 1;
    const uint32_t n = a->length < MIG_RTPS_KEY_HASH_MAX_LENGTH ? a->length : MIG_RTPS_KEY_HASH_MAX_LENGTH;
    const int c = memcmp(a->value, b->value, n);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int WriterHistoryOdbcCache_compareSn(const void *left, const void *right) noexcept
{
    return VRAKSequenceNumber_compareValues((const struct VRAKSequenceNumber *)left,
                                            (const struct VRAKSequenceNumber *)right);
}

int32_t WriterHistoryOdbcCache_canRemoveSample(const void *record) noexcept
{
    const struct WriterHistoryOdbcSample *sample = (const struct WriterHistoryOdbcSample *)record;
    return sample->loanCount == 0 && sample->kind != WRITER_HISTORY_ODBC_KIND_END_COHERENT_SET;
}

int32_t WriterHistoryOdbcCache_canRemoveInstance(const void *record) noexcept
{
    const struct WriterHistoryOdbcInstance *instance = (const struct WriterHistoryOdbcInstance *)record;
    return instance->loanCount == 0 && instance->sampleLoanCount == 0;
}

int32_t WriterHistoryOdbcCache_new(struct WriterHistoryOdbcCache *cache, VRAKSkiplistCompareFunction compare,
                                   WriterHistoryOdbcCacheCanRemoveFunction canRemove,
                                   WriterHistoryOdbcCacheOnRemoveFunction onRemove, void *userData,
                                   int32_t maximum) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcCache_new";
    memset(cache, 0, sizeof(*cache));
    if (!VRAKSkiplist_newDefaultAllocator(&cache->description, kMaximumLevel, kExpectedNodes)) {
        logFailure(METHOD_NAME, "create cache skiplist");
        return 0;
    }
    if (!VRAKSkiplist_init(&cache->skiplist, &cache->description, compare, nullptr, 0, 0)) {
        VRAKSkiplist_deleteDefaultAllocator(&cache->description);
        memset(cache, 0, sizeof(*cache));
        logFailure(METHOD_NAME, "create cache skiplist");
        return 0;
    }
    cache->canRemove = canRemove;
    cache->onRemove = onRemove;
    cache->userData = userData;
    cache->maxNodeCount = maximum < 0 ? -1 : maximum;
    cache->ready = 1;
    return 1;
}

void WriterHistoryOdbcCache_delete(struct WriterHistoryOdbcCache *cache) noexcept
{
    if (cache == nullptr || !cache->ready) return;
    VRAKSkiplist_finalize(&cache->skiplist);
    VRAKSkiplist_deleteDefaultAllocator(&cache->description);
    memset(cache, 0, sizeof(*cache));
}

int32_t WriterHistoryOdbcCache_addNode(struct WriterHistoryOdbcCache *cache, void *record,
                                       struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcCache_addNode";
    if (cache->maxNodeCount >= 0 && cache->nodeCount >= cache->maxNodeCount) {
        /* A present record is refused before anything is evicted for it. */
        if (VRAKSkiplist_findNodeEA(&cache->skiplist, record) != nullptr) {
            logFailure(METHOD_NAME, "node already in cache");
            return 0;
        }
        if (!cleanupOneNode(cache, worker)) return 0;
    }
    int32_t already = 0;
    if (VRAKSkiplist_assertNodeEA(&cache->skiplist, &already, record, 0, 0) == nullptr) {
        logFailure(METHOD_NAME, "VRAKSkiplist_assertNodeEA");
        return 0;
    }
    if (already) {
        logFailure(METHOD_NAME, "node already in cache");
        return 0;
    }
    ++cache->nodeCount;
    return 1;
}

int32_t WriterHistoryOdbcCache_removeNode(struct WriterHistoryOdbcCache *cache, void *record,
                                          struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcCache_removeNode";
    struct VRAKSkiplistNode *node = VRAKSkiplist_removeNodeEA(&cache->skiplist, record);
    if (node == nullptr) {
        logFailure(METHOD_NAME, "VRAKSkiplist_removeNodeEA");
        return 0;
    }
    if (cache->cursor == node) cache->cursor = nullptr;
    VRAKSkiplist_deleteNode(&cache->skiplist, node);
    if (cache->onRemove != nullptr && !cache->onRemove(record, cache->userData, worker)) {
        logFailure(METHOD_NAME, "on remove callback function");
        return 0;
    }
    --cache->nodeCount;
    return 1;
}

int32_t WriterHistoryOdbcCache_findNode(void **record, struct WriterHistoryOdbcCache *cache, const void *key) noexcept
{
    struct VRAKSkiplistNode *node = VRAKSkiplist_findNodeEA(&cache->skiplist, key);
    *record = node != nullptr ? VRAKSkiplistNode_getUserData(node) : nullptr;
    return node != nullptr ? 1 : 0;
}

void WriterHistoryOdbcCache_rewind(struct WriterHistoryOdbcCache *cache) noexcept { cache->cursor = nullptr; }

int32_t WriterHistoryOdbcCache_nextNode(void **record, struct WriterHistoryOdbcCache *cache) noexcept
{
    cache->cursor = cache->cursor == nullptr ? VRAKSkiplist_getFirstNode(&cache->skiplist)
                                             : VRAKSkiplistNode_getNext(cache->cursor);
    *record = cache->cursor != nullptr ? VRAKSkiplistNode_getUserData(cache->cursor) : nullptr;
    return cache->cursor != nullptr ? 1 : 0;
}

int32_t WriterHistoryOdbcDisposedInstanceCache_initialize(struct WriterHistoryOdbcDisposedInstanceCache *cache,
                                                          int32_t capacity) noexcept
{
    memset(cache, 0, sizeof(*cache));
    cache->capacity = capacity < 0 ? 0 : capacity;
    if (cache->capacity > 0 && !ORXOsapiHeap_allocateArray(&cache->entries, cache->capacity, struct MIGRtpsKeyHash)) {
        cache->capacity = 0;
        return 0;
    }
    return 1;
}

void WriterHistoryOdbcDisposedInstanceCache_finalize(struct WriterHistoryOdbcDisposedInstanceCache *cache) noexcept
{
    if (cache->entries != nullptr) ORXOsapiHeap_freeArray(cache->entries);
    memset(cache, 0, sizeof(*cache));
}

int32_t WriterHistoryOdbcDisposedInstanceCache_add(struct WriterHistoryOdbcDisposedInstanceCache *cache,
                                                   const struct MIGRtpsKeyHash *keyHash) noexcept
{
    if (cache->count < cache->capacity) cache->entries[cache->count++] = *keyHash;
    if (cache->disposedCount != -1) ++cache->disposedCount;
    return 1;
}

int32_t WriterHistoryOdbcDisposedInstanceCache_remove(struct WriterHistoryOdbcDisposedInstanceCache *cache,
                                                      const struct MIGRtpsKeyHash *keyHash) noexcept
{
    for (int32_t i = 0; i < cache->count; ++i) {
        if (sameKeyHash(cache->entries[i], *keyHash)) {
            cache->entries[i] = cache->entries[cache->count - 1];
            --cache->count;
            break;
        }
    }
    if (cache->disposedCount != -1) --cache->disposedCount;
    return 1;
}
