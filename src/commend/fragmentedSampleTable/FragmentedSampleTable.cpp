/* Fragmented sample table: reassembly of DATA_FRAG samples.
 *
 * Records: the resource pool (owned by the local reader's read-only area)
 * owns four fast buffer pools (entries, bitmap nodes, sample buffers unless
 * the caller supplies that pool, params buffers) and a copy of its name. A
 * table (owned by the remote writer's read-only area) owns its entries; an
 * entry owns its chain of bitmap nodes, its sample buffer and its params,
 * all of which go back to the pool's pools when it is removed.
 *
 * Lifecycle: pool_new; per remote writer table_new; per DATA_FRAG checkSizes,
 * assertSample, addFragments, getData and, once complete, removeSample;
 * table_delete; pool_delete (refused while a table exists).
 *
 * The four calls of a DATA_FRAG name the same sample: a look-up by number
 * first tries the table's lastFound (the entry found or made last, checked
 * by its number), so a sample's fragments walk samplesBySn once. Entries
 * leave the table (removal, eviction by the caller, table_delete) only
 * through removeEntry, which clears lastFound when it is the entry going;
 * so lastFound never names an entry back in its pool. For a kept entry of
 * the same sizes assertSample has nothing to check again (its sizes passed
 * when it was made, against limits that do not change), and getData only
 * compares two counts until the sample is complete.
 *
 * Memory is bounded three ways: the pools' maxima, the number of samples per
 * table, and a byte budget per table that counts every sample buffer (a
 * pooled one at its full size), params copy and bitmap node of its entries
 * (entry.bytesHeld, table.bytesHeld).
 * Fragment offsets are products of two 32-bit values and are computed in 64
 * bits. The caller serializes every call on a table and its pool.
 */
#include "commend/fragmentedSampleTable/FragmentedSampleTable.h"

#include <stddef.h>
#include <string.h>

#include "commend/CommendServiceLog_impl.h"
#include "osapi/memory/Cache.h"
#include "osapi/memory/Heap.h"
#include "osapi/utility/RateLimiter.h"
#include "vrak/buffer/Buffer.h"
#include "vrak/fastBuffer/FastBufferPool.h"

const struct ORXLogMessage COMMEND_LOG_SAMPLE_SIZE_EXCEEDS_MAX_SIZE_dd[1] = {
    {0x20B1001u, "sampleSize (%d) is more than maxSampleSize (%d)\n"}};

namespace {

typedef COMMENDFragmentedSampleTableBitmapNode BitmapNode;

constexpr uint32_t kFragmentsPerNode = MIG_RTPS_BITMAP_BITS_MAX;
constexpr int32_t kPoolAlignment = 8;
/* Sample buffers start on a cache line: the fragments' copies then store
 * whole lines, whatever the alignment of the datagrams they come from. */
constexpr int32_t kSampleDataAlignment = 64;
constexpr int64_t kInt32Max = 2147483647;

#define FST_SUB COMMEND_SUBMODULE_MASK_FRAGMENTED_SAMPLE_TABLE
#define FST_LOG(LEVEL, WORKER, METHOD, TMPL, ...)                                                                      \
    COMMENDLog_workerMsg((LEVEL), FST_SUB, (WORKER), (METHOD), (TMPL), ##__VA_ARGS__)
/* The receive path's lines: every one follows from a peer's DATA_FRAG, so
 * they share the rate limit of malformed input. */
#define FST_INPUT_LOG(LEVEL, WORKER, METHOD, TMPL, ...)                                                                \
    ORXLog_malformedInputMsg(COMMENDLog, FST_SUB, (LEVEL), FST_SUB, (WORKER), (METHOD), (TMPL), ##__VA_ARGS__)
#define FST_INPUT_PARAM_LOG(LEVEL, WORKER, METHOD, TMPL, FORMAT, ...)                                                  \
    ORXLog_malformedInputParamMsg(COMMENDLog, FST_SUB, (LEVEL), FST_SUB, (WORKER), (METHOD), (TMPL), (FORMAT),         \
                                  ##__VA_ARGS__)
#define FST_INPUT_FREE_LOG(LEVEL, WORKER, METHOD, FORMAT, ...)                                                         \
    ORXLog_malformedInputGate_(COMMENDLog, FST_SUB, (LEVEL), FST_SUB, (WORKER), (METHOD),                              \
                               ORXLogParamString_printWithParams(ORX_LOG_FORMAT_MASK_ALL, (LEVEL), FST_SUB, __FILE__,  \
                                                                 __LINE__, (METHOD), (FORMAT), ##__VA_ARGS__))

inline int64_t clampToInt32(int64_t v) { return v > kInt32Max ? kInt32Max : v; }

inline uint32_t nodeCountFor(uint64_t fragmentCount)
{
    return (uint32_t)((fragmentCount + kFragmentsPerNode - 1) / kFragmentsPerNode);
}

/* Writes a run of fragments into the sample at offset. A sample larger
 * than the caches would only evict what others keep there, and each of its
 * lines would be read from memory before being overwritten: such samples
 * are written with streaming stores. */
inline void copyFragments(COMMENDFragmentedSampleInfo *entry, int32_t stream, uint64_t offset, const char *from,
                          uint64_t length)
{
    if (stream) {
        ORXOsapiCache_copyStreaming(entry->sampleData + offset, from, (size_t)length);
    } else {
        memcpy(entry->sampleData + offset, from, (size_t)length);
    }
}

inline int32_t isPooled(const VRAKFastBufferPool *pool)
{
    return VRAKFastBufferPool_getProperty(pool)->dynamicAlloc == VRAK_FAST_BUFFER_POOL_DYNAMIC_ALLOC_DISABLED;
}

inline COMMENDFragmentedSampleInfo *entryOfSnNode(VRAKInlineListNode *node)
{
    return (COMMENDFragmentedSampleInfo *)node; /* bySnNode is the first member */
}

inline COMMENDFragmentedSampleInfo *towardsHead(COMMENDFragmentedSampleInfo *entry)
{
    VRAKInlineListNode *prev = VRAKInlineListNode_getPrev(&entry->bySnNode);
    return prev == nullptr ? nullptr : entryOfSnNode(prev);
}

inline int32_t bitOf(const MIGRtpsBitmap &bitmap, uint32_t i)
{
    return (bitmap.bits[i / 32] & (0x80000000u >> (i % 32))) != 0;
}

inline void setBit(MIGRtpsBitmap &bitmap, uint32_t i) { bitmap.bits[i / 32] |= 0x80000000u >> (i % 32); }

/* Bits of node index k that stand for real fragments of the entry. */
inline uint32_t validBitsOfNode(const COMMENDFragmentedSampleInfo *entry, uint32_t k)
{
    const uint64_t start = (uint64_t)k * kFragmentsPerNode;
    if (start >= entry->fragmentCount) return 0;
    const uint64_t rest = entry->fragmentCount - start;
    return rest < kFragmentsPerNode ? (uint32_t)rest : kFragmentsPerNode;
}

VRAKFastBufferPool *makePool(int32_t bufferSize, int32_t alignment, int64_t initial, int64_t maximal, int32_t zeroed,
                             int32_t dynamic, const char *typeName)
{
    VRAKFastBufferPoolProperty property = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
    property.growth.initial = (int32_t)clampToInt32(initial < 0 ? 0 : initial);
    property.growth.maximal = maximal < 0 ? VRAK_FAST_BUFFER_POOL_UNLIMITED : (int32_t)clampToInt32(maximal);
    property.growth.increment = VRAK_FAST_BUFFER_POOL_GROWTH_DOUBLE;
    property.multiThreadedAccess = 0;
    property.zeroBufferContent = zeroed;
    property.dynamicAlloc =
        dynamic ? VRAK_FAST_BUFFER_POOL_DYNAMIC_ALLOC_ENABLED : VRAK_FAST_BUFFER_POOL_DYNAMIC_ALLOC_DISABLED;
    if (property.growth.maximal >= 0 && property.growth.initial > property.growth.maximal) {
        property.growth.initial = property.growth.maximal;
    }
    return VRAKFastBufferPool_newWithParams(bufferSize, alignment, nullptr, nullptr, nullptr, nullptr, &property,
                                            typeName, 0);
}

void releasePool(COMMENDFragmentedSampleTableResourcePool *pool)
{
    if (pool->bitmapNodePool != nullptr) VRAKFastBufferPool_delete(pool->bitmapNodePool);
    if (pool->sampleDataPool != nullptr && !pool->externalDataPool) VRAKFastBufferPool_delete(pool->sampleDataPool);
    if (pool->sampleParamsPool != nullptr) VRAKFastBufferPool_delete(pool->sampleParamsPool);
    if (pool->sampleInfoNodePool != nullptr) VRAKFastBufferPool_delete(pool->sampleInfoNodePool);
    if (pool->property.name != nullptr) ORXOsapiHeap_freeString((char *)pool->property.name);
    ORXOsapiHeap_freeStructure(pool);
}

inline int32_t sameSn(const VRAKSequenceNumber &a, const VRAKSequenceNumber &b)
{
    return a.low == b.low && a.high == b.high;
}

/* The table's last found entry when it is the entry of sn, else null. */
inline COMMENDFragmentedSampleInfo *keptEntry(const COMMENDFragmentedSampleTable *table, const VRAKSequenceNumber *sn)
{
    COMMENDFragmentedSampleInfo *kept = table->lastFound;
    return kept != nullptr && sameSn(kept->sn, *sn) ? kept : nullptr;
}

/* The entry of sn, or null; one found is kept as the table's lastFound. */
COMMENDFragmentedSampleInfo *findEntry(COMMENDFragmentedSampleTable *table, const VRAKSequenceNumber *sn)
{
    COMMENDFragmentedSampleInfo *kept = keptEntry(table, sn);
    if (kept != nullptr) return kept;
    for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&table->samplesBySn); n != nullptr; n = n->next) {
        COMMENDFragmentedSampleInfo *entry = entryOfSnNode(n);
        const int c = VRAKSequenceNumber_compareValues(&entry->sn, sn);
        if (c == 0) {
            table->lastFound = entry;
            return entry;
        }
        if (c < 0) return nullptr; /* descending: the rest are lower */
    }
    return nullptr;
}

/* The kept entry of sn when assertSample would find it with these sizes
 * and change nothing: the sizes were checked when it was made, and the
 * params (none, or the entry has its own already) add nothing. */
inline int32_t heldUnchanged(const COMMENDFragmentedSampleInfo *kept, uint32_t sampleSize, uint32_t fragmentSize,
                             const VRAKBuffer *params)
{
    if (kept == nullptr || kept->fragmentSize != fragmentSize || (uint32_t)kept->sampleSize != sampleSize) return 0;
    const int32_t paramsLength = params != nullptr ? params->length : 0;
    return paramsLength == 0 || (paramsLength > 0 && params->pointer != nullptr && kept->params != nullptr);
}

void returnBitmapNodes(COMMENDFragmentedSampleTableResourcePool *pool, COMMENDFragmentedSampleInfo *entry)
{
    BitmapNode *node = entry->bitmapNodes;
    while (node != nullptr) {
        BitmapNode *next = node->next;
        VRAKFastBufferPool_returnBuffer(pool->bitmapNodePool, node);
        node = next;
    }
    entry->bitmapNodes = nullptr;
    if (entry->nodeIndex != nullptr) ORXOsapiHeap_freeArray(entry->nodeIndex);
    entry->nodeIndex = nullptr;
}

/* Bytes of the node index of a chain of nodeCount nodes (none for one). */
inline int64_t nodeIndexBytes(uint32_t nodeCount)
{
    return nodeCount > 1 ? (int64_t)nodeCount * (int64_t)sizeof(BitmapNode *) : 0;
}

/* Takes nodeCount cleared nodes, chained in order, and the index of a chain
 * of more than one; the name of what failed, else null. On failure what was
 * taken stays on the entry for returnBitmapNodes. */
const char *takeBitmapNodes(COMMENDFragmentedSampleTableResourcePool *pool, COMMENDFragmentedSampleInfo *entry,
                            uint32_t nodeCount)
{
    if (nodeCount > 1 && !ORXOsapiHeap_allocateArray(&entry->nodeIndex, nodeCount, BitmapNode *)) {
        entry->nodeIndex = nullptr;
        return "newBitmapNodeIndex";
    }
    BitmapNode *tail = nullptr;
    for (uint32_t k = 0; k < nodeCount; ++k) {
        BitmapNode *node = (BitmapNode *)VRAKFastBufferPool_getBuffer(pool->bitmapNodePool);
        if (node == nullptr) return "newBitmapNode";
        memset(node, 0, sizeof(*node));
        node->bitmap.base.low = k * kFragmentsPerNode;
        node->bitmap.bitCount = (int32_t)kFragmentsPerNode;
        node->previous = tail;
        if (tail == nullptr) {
            entry->bitmapNodes = node;
        } else {
            tail->next = node;
        }
        if (entry->nodeIndex != nullptr) entry->nodeIndex[k] = node;
        tail = node;
    }
    return nullptr;
}

/* Node k of the entry's chain, without a walk. */
inline BitmapNode *nodeAt(const COMMENDFragmentedSampleInfo *entry, uint64_t k)
{
    return entry->nodeIndex != nullptr ? entry->nodeIndex[k] : entry->bitmapNodes;
}

void releaseParams(COMMENDFragmentedSampleTableResourcePool *pool, COMMENDFragmentedSampleInfo *entry)
{
    if (entry->params == nullptr) return;
    if (pool->sampleParamsPool != nullptr) {
        VRAKFastBufferPool_returnBuffer(pool->sampleParamsPool, entry->params);
    } else {
        ORXOsapiHeap_freeBufferAligned(entry->params);
    }
    entry->params = nullptr;
    entry->paramsLength = 0;
}

/* Missing fragments of node k (index k in the chain) of entry: 1 with the
 * result (base = first missing index, 1 = missing, ending at the last missing
 * fragment of the node) when the node misses any, else 0. */
int32_t missingOfNode(const COMMENDFragmentedSampleInfo *entry, const BitmapNode *node, uint32_t k, MIGRtpsBitmap *out)
{
    const uint32_t valid = validBitsOfNode(entry, k);
    uint32_t first = valid, last = 0;
    for (uint32_t i = 0; i < valid; ++i) {
        if (!bitOf(node->bitmap, i)) {
            if (first == valid) first = i;
            last = i;
        }
    }
    if (first == valid) return 0;
    memset(out, 0, sizeof(*out));
    out->base.high = 0;
    out->base.low = k * kFragmentsPerNode + first;
    out->bitCount = (int32_t)(last - first + 1);
    for (uint32_t i = first; i <= last; ++i) {
        if (!bitOf(node->bitmap, i)) setBit(*out, i - first);
    }
    return 1;
}

/* Whether fragment index f of the entry was received. */
inline int32_t receivedAt(const COMMENDFragmentedSampleInfo *entry, uint64_t f)
{
    return bitOf(nodeAt(entry, f / kFragmentsPerNode)->bitmap, (uint32_t)(f % kFragmentsPerNode));
}

/* Marks fragment indices first to last (within the sample) received and
 * copies the ones not received before, in runs, from body (the octets of
 * the sample from offset begin on): a repeated or overlapping fragment
 * keeps the octets it first came with. */
void storeNewFragments(COMMENDFragmentedSampleInfo *entry, int32_t stream, uint64_t first, uint64_t last,
                       const char *body, uint64_t begin)
{
    uint64_t f = first;
    while (f <= last) {
        while (f <= last && receivedAt(entry, f)) ++f;
        if (f > last) return;
        const uint64_t runStart = f;
        do {
            setBit(nodeAt(entry, f / kFragmentsPerNode)->bitmap, (uint32_t)(f % kFragmentsPerNode));
            ++entry->receivedCount;
            ++f;
        } while (f <= last && !receivedAt(entry, f));
        const uint64_t from = runStart * entry->fragmentSize;
        uint64_t to = f * entry->fragmentSize;
        if (to > (uint64_t)entry->sampleSize) to = (uint64_t)entry->sampleSize;
        copyFragments(entry, stream, from, body + (from - begin), to - from);
    }
}

/* Index of a node in its chain: node k has base 256 k. */
inline uint32_t chainIndex(const BitmapNode *node) { return node->bitmap.base.low / kFragmentsPerNode; }

} // namespace

/* ---- Resource pool ------------------------------------------------------------ */

struct COMMENDFragmentedSampleTableResourcePool *
COMMENDFragmentedSampleTableResourcePool_new(const struct COMMENDFragmentedSampleTableResourcePoolProperty *property,
                                             struct VRAKFastBufferPool *externalDataPool) ORX_NOEXCEPT
{
    static const char *const METHOD_NAME = "COMMENDFragmentedSampleTableResourcePool_new";
    COMMENDFragmentedSampleTableResourcePool *pool = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&pool, struct COMMENDFragmentedSampleTableResourcePool)) {
        FST_LOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d,
                (int)sizeof(COMMENDFragmentedSampleTableResourcePool));
        return nullptr;
    }
    memset(pool, 0, sizeof(*pool));
    pool->property = *property;
    pool->property.name = nullptr;
    const char *name = property->name != nullptr ? property->name : "unknown";
    char *nameCopy = nullptr;
    if (!ORXOsapiHeap_allocateString(&nameCopy, strlen(name))) {
        FST_LOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRING_d, (int)strlen(name));
        releasePool(pool);
        return nullptr;
    }
    memcpy(nameCopy, name, strlen(name) + 1);
    pool->property.name = nameCopy;

    /* The per-sample fragment limit is always finite; bitmap nodes are
     * sized from it as for a caller's own limit, and without one the node
     * pool grows on demand within the tables' byte budgets. */
    const int32_t callerLimit = property->maxFragmentsPerSample;
    if (callerLimit <= 0)
        pool->property.maxFragmentsPerSample = COMMEND_FRAGMENTED_SAMPLE_TABLE_FRAGMENTS_PER_SAMPLE_DEFAULT;
    const int64_t k = (int64_t)pool->property.maxFragmentsPerSample / kFragmentsPerNode + 1;
    const int64_t nodeInitial = callerLimit <= 0 ? (int64_t)property->initialCount * 3 : property->initialCount * k;
    const int64_t nodeMaximal = (callerLimit <= 0 || property->maxCount < 0) ? -1 : property->maxCount * k;

    if (pool->property.maxBytesPerTable <= 0) {
        const int64_t paramsMax = property->sampleParamsSize >= 0 ? property->sampleParamsSize
                                                                  : COMMEND_FRAGMENTED_SAMPLE_TABLE_HEAP_PARAMS_MAX;
        const uint32_t mostNodes = nodeCountFor((uint64_t)pool->property.maxFragmentsPerSample);
        /* A pooled buffer counts at its size, rounded up to its alignment. */
        const int64_t oneSample = (int64_t)property->sampleDataSize + kSampleDataAlignment + paramsMax +
                                  (int64_t)mostNodes * (int64_t)sizeof(BitmapNode) + nodeIndexBytes(mostNodes);
        pool->property.maxBytesPerTable = oneSample > COMMEND_FRAGMENTED_SAMPLE_TABLE_BYTES_PER_TABLE_DEFAULT
                                              ? oneSample
                                              : COMMEND_FRAGMENTED_SAMPLE_TABLE_BYTES_PER_TABLE_DEFAULT;
    }

    const char *failed = nullptr;
    pool->sampleInfoNodePool =
        makePool((int32_t)sizeof(COMMENDFragmentedSampleInfo), kPoolAlignment, property->initialCount,
                 property->maxCount, 1, 0, "struct COMMENDFragmentedSampleInfo");
    if (pool->sampleInfoNodePool == nullptr) failed = "sampleInfoNodePool";
    if (failed == nullptr) {
        pool->bitmapNodePool =
            makePool((int32_t)sizeof(BitmapNode), kPoolAlignment, nodeInitial, nodeMaximal, 1, 0, "struct BitmapNode");
        if (pool->bitmapNodePool == nullptr) failed = "bitmapNodePool";
    }
    if (failed == nullptr) {
        if (externalDataPool != nullptr) {
            pool->sampleDataPool = externalDataPool;
            pool->externalDataPool = 1;
        } else if (property->sampleDataSize > (uint32_t)kInt32Max) {
            failed = "sampleDataPool";
        } else {
            /* Not zeroed on get: the fragments overwrite every byte of a
             * sample before it counts as complete (a body shorter than its
             * fragments is refused), so zeroing would only cost a pass over
             * the whole buffer per sample. */
            const int32_t dynamic = property->dynamicSampleDataAllocation != 0;
            pool->sampleDataPool = makePool((int32_t)property->sampleDataSize, kSampleDataAlignment,
                                            property->initialCount, property->maxCount, 0, dynamic, "unsigned char");
            if (pool->sampleDataPool == nullptr) failed = "sampleDataPool";
        }
    }
    if (failed == nullptr && property->sampleParamsSize != -1) {
        pool->sampleParamsPool = makePool(property->sampleParamsSize, kPoolAlignment, property->initialCount,
                                          property->maxCount, 1, 0, "unsigned char");
        if (pool->sampleParamsPool == nullptr) failed = "sampleParamsPool";
    }
    if (failed != nullptr) {
        FST_LOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, failed);
        releasePool(pool);
        return nullptr;
    }
    pool->tableCount = 0;
    pool->streamingCopyFrom = ORXOsapiCache_getStreamingCopyThreshold();
    return pool;
}

void COMMENDFragmentedSampleTableResourcePool_delete(struct COMMENDFragmentedSampleTableResourcePool *pool) ORX_NOEXCEPT
{
    if (pool == nullptr) return;
    if (pool->tableCount > 0) {
        FST_LOG(ORX_LOG_BIT_ERROR, nullptr, "COMMENDFragmentedSampleTableResourcePool_delete",
                ORX_LOG_DESTRUCTION_FAILURE_s, "COMMENDFragmentedSampleTableResourcePool");
        return;
    }
    releasePool(pool);
}

/* ---- Table ------------------------------------------------------------------------ */

struct COMMENDFragmentedSampleTable *
COMMENDFragmentedSampleTable_new(struct COMMENDFragmentedSampleTableResourcePool *pool) ORX_NOEXCEPT
{
    COMMENDFragmentedSampleTable *table = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&table, struct COMMENDFragmentedSampleTable)) {
        FST_LOG(ORX_LOG_BIT_ERROR, nullptr, "COMMENDFragmentedSampleTable_new",
                ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d, (int)sizeof(COMMENDFragmentedSampleTable));
        return nullptr;
    }
    memset(table, 0, sizeof(*table));
    VRAKInlineList_init(&table->samplesBySn);
    VRAKInlineList_init(&table->samplesByCreation);
    table->resourcePool = pool;
    ++pool->tableCount;
    return table;
}

void COMMENDFragmentedSampleTable_delete(struct COMMENDFragmentedSampleTable *table) ORX_NOEXCEPT
{
    if (table == nullptr) return;
    VRAKInlineListNode *node = VRAKInlineList_getFirst(&table->samplesBySn);
    while (node != nullptr) {
        VRAKInlineListNode *next = node->next;
        COMMENDFragmentedSampleTable_removeEntry(table, entryOfSnNode(node), 1);
        node = next;
    }
    --table->resourcePool->tableCount;
    ORXOsapiHeap_freeStructure(table);
}

namespace {

/* Whether every check of checkSizes passes, without naming the ones that
 * fail: the common case costs no more than the comparisons. Fragment index
 * i lies in the sample when i * fragmentSize < sampleSize, so the check of
 * the last index also covers the start (products below 2^49). */
inline int32_t sizesPass(const COMMENDFragmentedSampleTableResourcePool *pool, uint32_t sampleSize,
                         uint32_t maxSampleSize, uint16_t fragmentSize, uint16_t fragmentsInSubmessage,
                         uint32_t fragmentStartingNumber)
{
    if (sampleSize - 1u >= (uint32_t)kInt32Max || fragmentSize == 0 || fragmentSize > sampleSize ||
        fragmentsInSubmessage == 0 || fragmentStartingNumber == 0 || sampleSize > maxSampleSize) {
        return 0;
    }
    const uint64_t lastIndex = (uint64_t)fragmentStartingNumber - 1 + fragmentsInSubmessage - 1;
    return (uint64_t)fragmentsInSubmessage * fragmentSize <= (uint64_t)kInt32Max &&
           lastIndex * fragmentSize < sampleSize &&
           (pool->property.dynamicSampleDataAllocation || sampleSize <= pool->property.sampleDataSize);
}

/* checkSizes once a check failed: runs every check, logging each failure. */
[[gnu::cold, gnu::noinline]] int32_t reportSizeFaults(const COMMENDFragmentedSampleTableResourcePool *pool,
                                                      uint32_t sampleSize, uint32_t maxSampleSize,
                                                      uint16_t fragmentSize, uint16_t fragmentsInSubmessage,
                                                      uint32_t fragmentStartingNumber)
{
    static const char *const METHOD_NAME = "COMMENDFragmentedSampleTable_checkSizes";
    int32_t ok = 1;
    auto fail = [&](const char *text) {
        FST_INPUT_LOG(ORX_LOG_BIT_WARNING, nullptr, METHOD_NAME, ORX_LOG_ANY_s, text);
        ok = 0;
    };
    if (sampleSize == 0) fail("sampleSize is 0");
    if (sampleSize > (uint32_t)kInt32Max) fail("sampleSize is more than 2147483647");
    if (fragmentSize == 0) fail("fragmentSize is 0");
    if (fragmentSize > sampleSize) fail("fragmentSize is more than sampleSize");
    if (fragmentsInSubmessage == 0) fail("numFragmentsInSubmessage is 0");
    if ((uint64_t)fragmentsInSubmessage * fragmentSize > (uint64_t)kInt32Max) {
        fail("numFragmentsInSubmessage * fragmentSize is more than 2147483647");
    }
    if (sampleSize > maxSampleSize) {
        FST_INPUT_FREE_LOG(ORX_LOG_BIT_WARNING, nullptr, METHOD_NAME,
                           "Possible data corruption. The sample size (%u) of the fragmented sample is greater "
                           "than the maximum sample size expected for the current endpoint (%u)\n",
                           (unsigned)sampleSize, (unsigned)maxSampleSize);
        ok = 0;
    }
    /* The first fragment must start inside the sample (a start at its very
     * end holds no octet), and the last must not pass the fragment count. */
    const uint64_t start = (uint64_t)fragmentSize * ((uint64_t)fragmentStartingNumber - 1);
    if (fragmentStartingNumber == 0 || start >= sampleSize) {
        fail("fragmentStartingNumber * fragmentSize is more than sampleSize");
    } else if (fragmentSize != 0 && fragmentsInSubmessage != 0) {
        /* Index i is a fragment of the sample when i * fragmentSize <
         * sampleSize (i < ceil(sampleSize / fragmentSize)); below 2^49. */
        const uint64_t lastIndex = (uint64_t)fragmentStartingNumber - 1 + fragmentsInSubmessage - 1;
        if (lastIndex * fragmentSize >= sampleSize) {
            fail("fragmentStartingNumber + numFragmentsInSubmessage - 1 is more than the fragment count");
        }
    }
    if (!pool->property.dynamicSampleDataAllocation && sampleSize > pool->property.sampleDataSize) {
        FST_INPUT_LOG(ORX_LOG_BIT_WARNING, nullptr, METHOD_NAME, COMMEND_LOG_SAMPLE_SIZE_EXCEEDS_MAX_SIZE_dd,
                      (int)sampleSize, (int)pool->property.sampleDataSize);
        return 0;
    }
    return ok;
}

} // namespace

int32_t COMMENDFragmentedSampleTable_checkSizes(struct COMMENDFragmentedSampleTable *table, uint32_t sampleSize,
                                                uint32_t maxSampleSize, uint16_t fragmentSize,
                                                uint16_t fragmentsInSubmessage,
                                                uint32_t fragmentStartingNumber) ORX_NOEXCEPT
{
    const COMMENDFragmentedSampleTableResourcePool *pool = table->resourcePool;
    if (sizesPass(pool, sampleSize, maxSampleSize, fragmentSize, fragmentsInSubmessage, fragmentStartingNumber)) {
        return 1;
    }
    return reportSizeFaults(pool, sampleSize, maxSampleSize, fragmentSize, fragmentsInSubmessage,
                            fragmentStartingNumber);
}

namespace {

/* assertSample but for a kept entry it would leave unchanged. */
[[gnu::noinline]] int32_t findOrMakeEntry(COMMENDFragmentedSampleTable *table, const VRAKSequenceNumber *sn,
                                          uint32_t sampleSize, uint32_t fragmentSize, const VRAKBuffer *params,
                                          int32_t *reasonOut)
{
    static const char *const METHOD_NAME = "COMMENDFragmentedSampleTable_assertSample";
    COMMENDFragmentedSampleTableResourcePool *pool = table->resourcePool;
    const int32_t paramsLength = params != nullptr ? params->length : 0;
    if (sampleSize == 0 || fragmentSize == 0 || sampleSize > (uint32_t)kInt32Max || paramsLength < 0 ||
        (paramsLength > 0 && params->pointer == nullptr) ||
        (isPooled(pool->sampleDataPool) &&
         sampleSize > (uint32_t)VRAKFastBufferPool_getBufferSize(pool->sampleDataPool))) {
        FST_INPUT_LOG(ORX_LOG_BIT_WARNING, nullptr, METHOD_NAME, ORX_LOG_ANY_s, "invalid sample or fragment size");
        *reasonOut = COMMEND_FRAGMENTED_SAMPLE_TABLE_REASON_INVALID;
        return 0;
    }
    const uint64_t count = ((uint64_t)sampleSize + fragmentSize - 1) / fragmentSize;
    if (count > (uint64_t)pool->property.maxFragmentsPerSample) {
        FST_INPUT_LOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_ANY_s, "max_fragments_per_sample exceeded");
        *reasonOut = COMMEND_FRAGMENTED_SAMPLE_TABLE_REASON_TOO_MANY_FRAGMENTS;
        return 0;
    }

    /* The entry of sn, or the entry the new one goes before. */
    COMMENDFragmentedSampleInfo *entry = nullptr;
    VRAKInlineListNode *before = nullptr;
    for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&table->samplesBySn); n != nullptr; n = n->next) {
        COMMENDFragmentedSampleInfo *e = entryOfSnNode(n);
        const int c = VRAKSequenceNumber_compareValues(&e->sn, sn);
        if (c == 0) {
            entry = e;
            break;
        }
        if (c < 0) {
            before = n;
            break;
        }
    }
    if (entry != nullptr && (entry->fragmentSize != fragmentSize || (uint32_t)entry->sampleSize != sampleSize)) {
        FST_INPUT_LOG(ORX_LOG_BIT_WARNING, nullptr, METHOD_NAME, ORX_LOG_ANY_s,
                      "fragments inconsistent with existing data");
        *reasonOut = COMMEND_FRAGMENTED_SAMPLE_TABLE_REASON_INCONSISTENT;
        return 0;
    }

    const int32_t wantParams = paramsLength > 0 && (entry == nullptr || entry->params == nullptr);
    if (wantParams &&
        paramsLength > (pool->sampleParamsPool != nullptr ? VRAKFastBufferPool_getBufferSize(pool->sampleParamsPool)
                                                          : COMMEND_FRAGMENTED_SAMPLE_TABLE_HEAP_PARAMS_MAX)) {
        FST_INPUT_LOG(ORX_LOG_BIT_WARNING, nullptr, METHOD_NAME, ORX_LOG_ANY_s, "params larger than a params buffer");
        *reasonOut = COMMEND_FRAGMENTED_SAMPLE_TABLE_REASON_TOO_LARGE;
        return 0;
    }
    const uint32_t nodeCount = nodeCountFor(count);
    /* A pooled buffer is held whole whatever size the peer announces: it
     * is what the sample costs, so a writer of tiny announced samples
     * cannot pin more buffers than its budget pays for. */
    const int64_t bufferBytes = isPooled(pool->sampleDataPool)
                                    ? (int64_t)VRAKFastBufferPool_getBufferSize(pool->sampleDataPool)
                                    : (int64_t)sampleSize;
    const int64_t needed =
        (entry == nullptr ? bufferBytes + (int64_t)nodeCount * (int64_t)sizeof(BitmapNode) + nodeIndexBytes(nodeCount)
                          : 0) +
        (wantParams ? paramsLength : 0);

    if (needed > pool->property.maxBytesPerTable) {
        FST_INPUT_LOG(ORX_LOG_BIT_WARNING, nullptr, METHOD_NAME, ORX_LOG_ANY_s, "sample larger than maxBytesPerTable");
        *reasonOut = COMMEND_FRAGMENTED_SAMPLE_TABLE_REASON_TOO_LARGE;
        return 0;
    }
    if (entry == nullptr) {
        if (table->sampleCount >= pool->property.maxFragmentedSamplesPerTable) {
            FST_INPUT_LOG(ORX_LOG_BIT_WARNING, nullptr, METHOD_NAME, ORX_LOG_ANY_s,
                          "maxFragmentedSamplesPerTable exceeded");
            *reasonOut = COMMEND_FRAGMENTED_SAMPLE_TABLE_REASON_OUT_OF_RESOURCES;
            return 0;
        }
    }
    if (table->bytesHeld + needed > pool->property.maxBytesPerTable) {
        FST_INPUT_LOG(ORX_LOG_BIT_WARNING, nullptr, METHOD_NAME, ORX_LOG_ANY_s, "maxBytesPerTable exceeded");
        *reasonOut = COMMEND_FRAGMENTED_SAMPLE_TABLE_REASON_OUT_OF_RESOURCES;
        return 0;
    }

    const int32_t isNew = entry == nullptr;
    if (isNew) {
        entry = (COMMENDFragmentedSampleInfo *)VRAKFastBufferPool_getBuffer(pool->sampleInfoNodePool);
        if (entry == nullptr) {
            FST_INPUT_LOG(ORX_LOG_BIT_WARNING, nullptr, METHOD_NAME, ORX_LOG_GET_FAILURE_s, "newSampleInfoNode");
            *reasonOut = COMMEND_FRAGMENTED_SAMPLE_TABLE_REASON_OUT_OF_RESOURCES;
            return 0;
        }
        memset(entry, 0, sizeof(*entry));
        entry->fragmentSize = fragmentSize;
        entry->sn = *sn;
        entry->sampleSize = (int32_t)sampleSize;
        entry->sampleData = (char *)VRAKFastBufferPool_getBufferWithSize(
            pool->sampleDataPool,
            isPooled(pool->sampleDataPool) ? VRAK_FAST_BUFFER_POOL_BUFFER_SIZE_AUTO : (int32_t)sampleSize);
        const char *failedGet =
            entry->sampleData == nullptr ? "newSampleInfoNode" : takeBitmapNodes(pool, entry, nodeCount);
        if (failedGet != nullptr) {
            FST_INPUT_LOG(ORX_LOG_BIT_WARNING, nullptr, METHOD_NAME, ORX_LOG_GET_FAILURE_s, failedGet);
            returnBitmapNodes(pool, entry);
            if (entry->sampleData != nullptr) VRAKFastBufferPool_returnBuffer(pool->sampleDataPool, entry->sampleData);
            VRAKFastBufferPool_returnBuffer(pool->sampleInfoNodePool, entry);
            *reasonOut = COMMEND_FRAGMENTED_SAMPLE_TABLE_REASON_OUT_OF_RESOURCES;
            return 0;
        }
        entry->fragmentCount = (uint32_t)count;
        /* A sample this large is far beyond the caches and its fragments
         * land all over it; large pages spare each a translation miss. */
        if ((uint64_t)sampleSize >= pool->streamingCopyFrom) {
            ORXOsapiCache_adviseLargePages(entry->sampleData, sampleSize);
        }
    }

    if (wantParams) {
        char *copy = nullptr;
        int32_t reason = COMMEND_FRAGMENTED_SAMPLE_TABLE_REASON_OUT_OF_RESOURCES;
        if (pool->sampleParamsPool != nullptr) {
            copy = (char *)VRAKFastBufferPool_getBuffer(pool->sampleParamsPool);
            if (copy == nullptr)
                FST_INPUT_LOG(ORX_LOG_BIT_WARNING, nullptr, METHOD_NAME, ORX_LOG_GET_FAILURE_s, "newSampleInfoNode");
        } else if (!ORXOsapiHeap_allocateBufferAligned(&copy, paramsLength, 8)) {
            copy = nullptr;
            FST_INPUT_LOG(ORX_LOG_BIT_WARNING, nullptr, METHOD_NAME, ORX_LOG_MALLOC_FAILURE_d, (unsigned)paramsLength);
            reason = COMMEND_FRAGMENTED_SAMPLE_TABLE_REASON_NO_HEAP;
        }
        if (copy == nullptr) {
            if (isNew) {
                returnBitmapNodes(pool, entry);
                VRAKFastBufferPool_returnBuffer(pool->sampleDataPool, entry->sampleData);
                VRAKFastBufferPool_returnBuffer(pool->sampleInfoNodePool, entry);
            }
            *reasonOut = reason;
            return 0;
        }
        memcpy(copy, params->pointer, (size_t)paramsLength);
        entry->params = copy;
        entry->paramsLength = paramsLength;
    }

    if (isNew) {
        if (before != nullptr) {
            VRAKInlineList_addNodeBeforeEA(&table->samplesBySn, &entry->bySnNode, before);
        } else {
            VRAKInlineList_addNodeToBackEA(&table->samplesBySn, &entry->bySnNode);
        }
        VRAKInlineList_addNodeToFrontEA(&table->samplesByCreation, &entry->byCreationNode);
        ++table->sampleCount;
    }
    table->lastFound = entry;
    entry->bytesHeld += needed;
    table->bytesHeld += needed;
    return 1;
}

} // namespace

int32_t COMMENDFragmentedSampleTable_assertSample(struct COMMENDFragmentedSampleTable *table,
                                                  const struct VRAKSequenceNumber *sn, uint32_t sampleSize,
                                                  uint32_t fragmentSize, const struct VRAKBuffer *params,
                                                  int32_t *reasonOut) ORX_NOEXCEPT
{
    /* The calls of each further fragment of a sample end here. */
    if (heldUnchanged(keptEntry(table, sn), sampleSize, fragmentSize, params)) return 1;
    return findOrMakeEntry(table, sn, sampleSize, fragmentSize, params, reasonOut);
}

int32_t COMMENDFragmentedSampleTable_addFragments(struct COMMENDFragmentedSampleTable *table,
                                                  const struct VRAKSequenceNumber *sn, uint32_t fragmentStartingNumber,
                                                  uint32_t fragmentsInSubmessage, const struct VRAKBuffer *data,
                                                  const unsigned char *firstFragmentInfo) ORX_NOEXCEPT
{
    static const char *const METHOD_NAME = "COMMENDFragmentedSampleTable_addFragments";
    COMMENDFragmentedSampleInfo *entry = findEntry(table, sn);
    if (entry == nullptr) {
        FST_INPUT_PARAM_LOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_FAILED_TO_FIND_TEMPLATE,
                            "Fragment bitmap");
        return 0;
    }
    if (fragmentStartingNumber == 0 || fragmentsInSubmessage == 0) {
        FST_INPUT_PARAM_LOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE,
                            "Fragment bitmap");
        return 0;
    }
    const uint64_t first = (uint64_t)fragmentStartingNumber - 1;
    const uint64_t last = first + fragmentsInSubmessage - 1;
    if (last >= entry->fragmentCount) {
        FST_INPUT_PARAM_LOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE,
                            "Invalid fragment number input, lastFragmentNum = %u > maxfrags = %u",
                            (unsigned)(last > UINT32_MAX ? UINT32_MAX : last), (unsigned)entry->fragmentCount);
        return 0;
    }
    /* Octets the range stands for: whole fragments, the last one cut at the
     * sample's end. A body shorter than that is refused, so a short body is
     * taken only for the real last fragments and only when it holds them
     * whole; a gap would leave stale octets in a sample taken as complete. */
    const uint64_t begin = first * entry->fragmentSize;
    uint64_t end = (last + 1) * entry->fragmentSize;
    if (end > (uint64_t)entry->sampleSize) end = (uint64_t)entry->sampleSize;
    const int32_t length = data != nullptr ? data->length : 0;
    if (length < 0 || (uint64_t)length < end - begin || (end > begin && data->pointer == nullptr)) {
        FST_INPUT_PARAM_LOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE,
                            "Fragment data of %d bytes is shorter than fragments %u to %u", (int)length,
                            (unsigned)fragmentStartingNumber, (unsigned)(last + 1));
        return 0;
    }

    if (fragmentStartingNumber == 1 && firstFragmentInfo != nullptr) {
        memcpy(entry->firstFragmentInfo, firstFragmentInfo, sizeof(entry->firstFragmentInfo));
        entry->hasFirstFragmentInfo = 1;
    }
    const int32_t stream = (uint64_t)entry->sampleSize >= table->resourcePool->streamingCopyFrom;
    storeNewFragments(entry, stream, first, last, data->pointer, begin);
    /* The streamed octets are ordered before the sample can be handed on.
     * An incomplete one changes threads only under the caller's exclusive
     * area, whose release is a locked compare-exchange: a locked
     * instruction drains the write-combining buffers as a fence does. */
    if (stream && entry->receivedCount == entry->fragmentCount) ORXOsapiCache_fenceStreamingStores();
    return 1;
}

int32_t COMMENDFragmentedSampleTable_getData(struct COMMENDFragmentedSampleTable *table,
                                             const struct VRAKSequenceNumber *sn, struct VRAKBuffer *dataOut,
                                             int32_t *hasParamsOut, struct VRAKBuffer *paramsOut,
                                             int32_t *hasFirstFragmentInfoOut,
                                             unsigned char *firstFragmentInfoOut) ORX_NOEXCEPT
{
    COMMENDFragmentedSampleInfo *entry = findEntry(table, sn);
    /* Counted as fragments arrive, so a sample of many fragments is not
     * scanned again for every one of them. */
    if (entry == nullptr || entry->receivedCount != entry->fragmentCount) return 0;
    dataOut->length = entry->sampleSize;
    dataOut->pointer = entry->sampleData;
    *hasParamsOut = entry->params != nullptr && entry->paramsLength > 0;
    if (*hasParamsOut) {
        paramsOut->length = entry->paramsLength;
        paramsOut->pointer = entry->params;
    }
    *hasFirstFragmentInfoOut = entry->hasFirstFragmentInfo;
    if (entry->hasFirstFragmentInfo && firstFragmentInfoOut != nullptr) {
        memcpy(firstFragmentInfoOut, entry->firstFragmentInfo, sizeof(entry->firstFragmentInfo));
    }
    return 1;
}

void COMMENDFragmentedSampleTable_removeEntry(struct COMMENDFragmentedSampleTable *table,
                                              struct COMMENDFragmentedSampleInfo *entry,
                                              int32_t returnSampleData) ORX_NOEXCEPT
{
    COMMENDFragmentedSampleTableResourcePool *pool = table->resourcePool;
    if (table->lastFound == entry) table->lastFound = nullptr;
    returnBitmapNodes(pool, entry);
    if (returnSampleData && entry->sampleData != nullptr) {
        VRAKFastBufferPool_returnBuffer(pool->sampleDataPool, entry->sampleData);
    }
    entry->sampleData = nullptr;
    releaseParams(pool, entry);
    VRAKInlineList_removeNodeEA(&table->samplesBySn, &entry->bySnNode);
    VRAKInlineList_removeNodeEA(&table->samplesByCreation, &entry->byCreationNode);
    --table->sampleCount;
    table->bytesHeld -= entry->bytesHeld;
    VRAKFastBufferPool_returnBuffer(pool->sampleInfoNodePool, entry);
}

int32_t COMMENDFragmentedSampleTable_removeSample(struct COMMENDFragmentedSampleTable *table,
                                                  const struct VRAKSequenceNumber *sn,
                                                  int32_t returnSampleData) ORX_NOEXCEPT
{
    COMMENDFragmentedSampleInfo *entry = findEntry(table, sn);
    if (entry != nullptr) COMMENDFragmentedSampleTable_removeEntry(table, entry, returnSampleData);
    return 1;
}

int32_t COMMENDFragmentedSampleTable_removeSamplesBeforeSn(struct COMMENDFragmentedSampleTable *table,
                                                           const struct VRAKSequenceNumber *sn) ORX_NOEXCEPT
{
    VRAKInlineListNode *node = VRAKInlineList_getLast(&table->samplesBySn);
    while (node != nullptr) {
        COMMENDFragmentedSampleInfo *entry = entryOfSnNode(node);
        if (VRAKSequenceNumber_compareValues(&entry->sn, sn) >= 0) break;
        node = VRAKInlineListNode_getPrev(node);
        COMMENDFragmentedSampleTable_removeEntry(table, entry, 1);
    }
    return 1;
}

int32_t COMMENDFragmentedSampleTable_getMissingFragments(struct COMMENDFragmentedSampleTable *table,
                                                         const struct VRAKSequenceNumber *sn,
                                                         struct MIGRtpsBitmap *missingOut) ORX_NOEXCEPT
{
    COMMENDFragmentedSampleInfo *entry = findEntry(table, sn);
    if (entry == nullptr) return 0;
    uint32_t k = 0;
    for (const BitmapNode *node = entry->bitmapNodes; node != nullptr; node = node->next, ++k) {
        if (missingOfNode(entry, node, k, missingOut)) return 1;
    }
    return 0;
}

int32_t COMMENDFragmentedSampleTable_getFirstMissingFragments(struct COMMENDFragmentedSampleTable *table,
                                                              struct COMMENDFragmentedSampleInfoIterator *iterator,
                                                              int32_t *foundOut) ORX_NOEXCEPT
{
    VRAKInlineListNode *tail = VRAKInlineList_getLast(&table->samplesBySn);
    iterator->currentEntry = tail != nullptr ? entryOfSnNode(tail) : nullptr;
    iterator->currentBitmapNode = iterator->currentEntry != nullptr ? iterator->currentEntry->bitmapNodes : nullptr;
    return COMMENDFragmentedSampleTable_getNextMissingFragments(iterator, foundOut);
}

int32_t COMMENDFragmentedSampleTable_getNextMissingFragments(struct COMMENDFragmentedSampleInfoIterator *iterator,
                                                             int32_t *foundOut) ORX_NOEXCEPT
{
    *foundOut = 0;
    while (iterator->currentEntry != nullptr) {
        COMMENDFragmentedSampleInfo *entry = iterator->currentEntry;
        for (; iterator->currentBitmapNode != nullptr;
             iterator->currentBitmapNode = iterator->currentBitmapNode->next) {
            if (missingOfNode(entry, iterator->currentBitmapNode, chainIndex(iterator->currentBitmapNode),
                              &iterator->missing)) {
                iterator->sn = entry->sn;
                *foundOut = 1;
                return 1;
            }
        }
        iterator->currentEntry = towardsHead(entry);
        iterator->currentBitmapNode = iterator->currentEntry != nullptr ? iterator->currentEntry->bitmapNodes : nullptr;
    }
    return 1;
}

void COMMENDFragmentedSampleTable_advanceIterator(struct COMMENDFragmentedSampleInfoIterator *iterator) ORX_NOEXCEPT
{
    if (iterator->currentBitmapNode != nullptr && iterator->currentBitmapNode->next != nullptr) {
        iterator->currentBitmapNode = iterator->currentBitmapNode->next;
        return;
    }
    if (iterator->currentEntry == nullptr) return;
    iterator->currentEntry = towardsHead(iterator->currentEntry);
    iterator->currentBitmapNode = iterator->currentEntry != nullptr ? iterator->currentEntry->bitmapNodes : nullptr;
}
