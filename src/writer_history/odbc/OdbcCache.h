/* The bounded caches of the durable writer history (one of instances by key
 * hash, one of samples by SN) and the disposed-instance key cache.
 *
 *     WriterHistoryOdbcCache_new(&cache, compare, canRemove, onRemove, history, maximum);
 *     WriterHistoryOdbcCache_addNode(&cache, record, worker);   // may evict
 *     WriterHistoryOdbcCache_findNode(&record, &cache, key);
 *     WriterHistoryOdbcCache_delete(&cache);                   // no callbacks
 *
 * A full cache makes room by evicting the smallest record (in its order)
 * that canRemove accepts, through onRemove, which writes back what only
 * memory holds and frees the record: eviction never loses data, every row
 * stays in the database. A record's key must not change while it is
 * cached. Records begin with their key (an instance with its key hash, a
 * sample with its SN), so a record stands for its key in the comparison.
 *
 * Under the writer's exclusive area; nothing locks.
 */
#ifndef writer_history_odbc_OdbcCache_h
#define writer_history_odbc_OdbcCache_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "vrak/skiplist/Skiplist.h"

ORX_EXTERN_C_BEGIN

struct VRAKWorker;

/* 1 when the record may leave the cache now. */
typedef int32_t (*WriterHistoryOdbcCacheCanRemoveFunction)(const void *record);
/* Writes back and frees a record leaving the cache; 1, or 0 (the record
 * then stays allocated but out of the cache). */
typedef int32_t (*WriterHistoryOdbcCacheOnRemoveFunction)(void *record, void *userData, struct VRAKWorker *worker);

struct WriterHistoryOdbcCache {
    struct VRAKSkiplistDescription description; /* node allocator: level 20, 10 nodes expected */
    struct VRAKSkiplist skiplist;
    struct VRAKSkiplistNode *cursor; /* last node visited by nextNode */
    WriterHistoryOdbcCacheCanRemoveFunction canRemove;
    WriterHistoryOdbcCacheOnRemoveFunction onRemove;
    void *userData;
    int32_t nodeCount;
    int32_t maxNodeCount; /* -1: no limit */
    int32_t ready;
};

/* Key hashes: length first (shorter first), then the bytes up to it. */
ORXDllExport int WriterHistoryOdbcCache_compareKeyHash(const void *left, const void *right) ORX_NOEXCEPT;
/* SNs: high half signed, then low half unsigned. A sample record begins
 * with its header's SN, which WriterHistoryOdbcSample_fillHeader sets
 * before the record joins the sample cache; a look-up's key is a bare
 * SN. */
ORXDllExport int WriterHistoryOdbcCache_compareSn(const void *left, const void *right) ORX_NOEXCEPT;
/* The removable records: a sample without loans whose kind is not 4; an
 * instance without loans of itself or of its samples. */
ORXDllExport int32_t WriterHistoryOdbcCache_canRemoveSample(const void *sample) ORX_NOEXCEPT;
ORXDllExport int32_t WriterHistoryOdbcCache_canRemoveInstance(const void *instance) ORX_NOEXCEPT;

/* A negative maximum means no limit. 1, or 0 ("create cache skiplist")
 * with nothing left allocated. */
ORXDllExport int32_t WriterHistoryOdbcCache_new(struct WriterHistoryOdbcCache *cache,
                                                VRAKSkiplistCompareFunction compare,
                                                WriterHistoryOdbcCacheCanRemoveFunction canRemove,
                                                WriterHistoryOdbcCacheOnRemoveFunction onRemove, void *userData,
                                                int32_t maximum) ORX_NOEXCEPT;
/* Frees the nodes and the allocator; no callback runs. Accepts a
 * zero-filled cache. */
ORXDllExport void WriterHistoryOdbcCache_delete(struct WriterHistoryOdbcCache *cache) ORX_NOEXCEPT;
/* 1 added; 0 "cache full" (nothing removable), "node already in cache" or
 * an allocation failure, the count unchanged. */
ORXDllExport int32_t WriterHistoryOdbcCache_addNode(struct WriterHistoryOdbcCache *cache, void *record,
                                                    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* Takes the record out and calls onRemove. 0 when it was not cached, or
 * when onRemove failed (the record is then out, the count unchanged). */
ORXDllExport int32_t WriterHistoryOdbcCache_removeNode(struct WriterHistoryOdbcCache *cache, void *record,
                                                       struct VRAKWorker *worker) ORX_NOEXCEPT;
/* 1 and the record equal to key, or 0 and null. */
ORXDllExport int32_t WriterHistoryOdbcCache_findNode(void **record, struct WriterHistoryOdbcCache *cache,
                                                     const void *key) ORX_NOEXCEPT;
/* Sets the cursor before the first record. */
ORXDllExport void WriterHistoryOdbcCache_rewind(struct WriterHistoryOdbcCache *cache) ORX_NOEXCEPT;
/* Advances the cursor: 1 and its record, or 0 at the end. The cursor moves
 * before the record is handed out, so the caller may remove it. */
ORXDllExport int32_t WriterHistoryOdbcCache_nextNode(void **record, struct WriterHistoryOdbcCache *cache) ORX_NOEXCEPT;

/* Key hashes of disposed instances, while they fit. */
struct WriterHistoryOdbcDisposedInstanceCache {
    struct MIGRtpsKeyHash *entries;
    int32_t capacity;
    int32_t count;
    int32_t disposedCount; /* disposed instances of the history; -1 unknown */
};

/* 1, or 0 when the array cannot be allocated. */
ORXDllExport int32_t WriterHistoryOdbcDisposedInstanceCache_initialize(
    struct WriterHistoryOdbcDisposedInstanceCache *cache, int32_t capacity) ORX_NOEXCEPT;
ORXDllExport void
WriterHistoryOdbcDisposedInstanceCache_finalize(struct WriterHistoryOdbcDisposedInstanceCache *cache) ORX_NOEXCEPT;
ORXDllExport int32_t WriterHistoryOdbcDisposedInstanceCache_add(struct WriterHistoryOdbcDisposedInstanceCache *cache,
                                                                const struct MIGRtpsKeyHash *keyHash) ORX_NOEXCEPT;
ORXDllExport int32_t WriterHistoryOdbcDisposedInstanceCache_remove(struct WriterHistoryOdbcDisposedInstanceCache *cache,
                                                                   const struct MIGRtpsKeyHash *keyHash) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* writer_history_odbc_OdbcCache_h */
