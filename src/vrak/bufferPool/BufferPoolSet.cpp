/* Fast buffer pool set: fast pools bucketed by size.
 *
 * The set owns its nodes (one per bucket, ascending size) and each node owns
 * its pool, created when the node is made (growth.initial != 0) or on the
 * first request of its bucket. A buffer handed out is laid out as
 *     [headerSize bytes: node pointer, padding][caller bytes]
 * so a return finds its pool without a search. The node list is unguarded:
 * the caller serializes (its exclusive area).
 *
 * Caller sizes are checked before the header is added: a negative size or
 * one whose sum with the header overflows is refused, and every bucket is at
 * least the size asked for plus the header.
 */
#include <limits.h>
#include <string.h>

#include "log/common/Log.h"
#include "osapi/memory/Heap.h"
#include "vrak/VrakLog.h"
#include "vrak/bufferPool/BufferPool.h"
#include "vrak/bufferPool/BufferPool_impl.h"
#include "vrak/pluggableMemoryAllocator/PluggableMemoryAllocator.h"

#define SETLOG(LEVEL, METHOD, TMPL, ...)                                                                               \
    VRAKLog_msg((LEVEL), VRAK_SUBMODULE_MASK_FAST_BUFFER, (METHOD), (TMPL), ##__VA_ARGS__)
// The ## before __VA_ARGS__ drops the comma when a message has no format arguments.
#define SETLOG_PARAM(LEVEL, METHOD, TMPL, FORMAT, ...)                                                                 \
    VRAKLog_paramMsg((LEVEL), VRAK_SUBMODULE_MASK_FAST_BUFFER, (METHOD), (TMPL), (FORMAT), ##__VA_ARGS__)

namespace {

// A multiple of 16 that lies 15 below INT32_MAX. It serves both as the "no maximum" mark and as
// the actual ceiling for bucket sizes.
constexpr int32_t kUnlimited = VRAK_FAST_BUFFER_POOL_SET_UNLIMITED_BUCKET;

using zeph::vrak::detail::isPowerOfTwo;

// Works in 64 bits so that rounding near INT32_MAX cannot wrap before the caller compares the
// result with its limit. Needs v >= 0 and a positive alignment: roundUp(100, 8) is 107 / 8 * 8 =
// 104.
int64_t roundUp(int64_t v, int64_t alignment) { return (v + alignment - 1) / alignment * alignment; }

// Valid because the list node is the first member of VRAKFastBufferPoolNode; it must stay first.
VRAKFastBufferPoolNode *nodeOf(VRAKInlineListNode *n) { return reinterpret_cast<VRAKFastBufferPoolNode *>(n); }

// bucketSize already includes the set's header, so nothing is added here. All pools of a set share
// its alignment and poolProperty.
VRAKFastBufferPool *createNodePool(const VRAKFastBufferPoolSet *set, int32_t bucketSize)
{
    return VRAKFastBufferPool_newWithParams(bucketSize, set->property.bufferAlignment, nullptr, nullptr, nullptr,
                                            nullptr, &set->property.poolProperty, nullptr, 0);
}

// Finds the node of a bucket or inserts a new one, so each bucket size occurs once in the list.
// Null means an allocation failed, and the list is then unchanged. The search is linear in the
// number of buckets.
VRAKFastBufferPoolNode *assertPoolNode(VRAKFastBufferPoolSet *set, int32_t bucketSize)
{
    static const char *const METHOD_NAME = "VRAKFastBufferPoolSet_assertPoolNode";
    // When the loop ends without a match, this is the first node with a bigger bucket, or null if
    // there is none. It doubles as the insertion point that keeps the list ascending.
    VRAKInlineListNode *larger = VRAKInlineList_getFirst(&set->nodes);
    for (; larger != nullptr; larger = VRAKInlineListNode_getNext(larger)) {
        if (nodeOf(larger)->bucketSize == bucketSize) {
            return nodeOf(larger);
        }
        if (nodeOf(larger)->bucketSize > bucketSize) {
            break;
        }
    }
    VRAKFastBufferPoolNode *node = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&node, struct VRAKFastBufferPoolNode)) {
        SETLOG_PARAM(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "VRAKFastBufferPoolNode");
        return nullptr;
    }
    node->bucketSize = bucketSize;
    // With growth.initial at 0 the node goes in without a pool, and getBuffer makes one on the
    // bucket's first request.
    if (set->property.poolProperty.growth.initial != 0) {
        node->pool = createNodePool(set, bucketSize);
        if (node->pool == nullptr) {
            SETLOG_PARAM(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "VRAKFastBufferPool");
            ORXOsapiHeap_freeStructure(node);
            return nullptr;
        }
    }
    // Linking comes last, after everything that can fail, so the error paths above free the node
    // without having to unlink it.
    if (larger != nullptr) {
        VRAKInlineList_addNodeBeforeEA(&set->nodes, &node->node, larger);
    } else {
        VRAKInlineList_addNodeToBackEA(&set->nodes, &node->node);
    }
    return node;
}

/* Bucket of a caller size plus the set's header; -1 when refused. */
int32_t bucketWithHeader(const VRAKFastBufferPoolSet *set, int32_t size, const char *method)
{
    // Subtracting on the right keeps the test itself from overflowing. With a header of 8, sizes
    // up to 2147483639 pass; a caller size of 100 goes on as 108 and lands in bucket 128.
    if (size < 0 || size > INT32_MAX - set->headerSize) {
        SETLOG_PARAM(ORX_LOG_BIT_ERROR, method, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE, "buffer size %d out of range",
                     (int)size);
        return -1;
    }
    return VRAKFastBufferPoolSet_getBufferSizeBucket(&set->property, size + set->headerSize);
}

} // namespace

// Maps a size, header included, to the buffer size of its pool. The steps widen with the size,
// which limits the number of pools. The result is at least size and at most maxBucket, or -1 when
// refused.
int32_t VRAKFastBufferPoolSet_getBufferSizeBucket(const struct VRAKFastBufferPoolSetProperty *property,
                                                  int32_t size) noexcept
{
    static const char *const METHOD_NAME = "VRAKFastBufferPoolSet_getBufferSizeBucket";
    const int32_t maxBucket = property->maxBucket;
    if (size > maxBucket) {
        SETLOG_PARAM(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE,
                     "Requested buffer size (%d) is bigger than configured max (%d)", (int)size, (int)maxBucket);
        return -1;
    }
    if (size < 0) {
        /* A negative size would otherwise land in the smallest bucket. */
        SETLOG_PARAM(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE,
                     "Requested buffer size (%d) is negative", (int)size);
        return -1;
    }
    // The maximum need not be a regular step, so it is returned as it is and not rounded past
    // itself.
    if (size == maxBucket) {
        return maxBucket;
    }
    int64_t n;
    // Powers of two from 32 up to 1024, then multiples of 4096, 32768 and 1048576: 100 gives 128,
    // 5000 gives 8192, 70000 gives 98304 and 1500000 gives 2097152. Size 0 gives 32.
    if (size <= 1024) {
        n = 32;
        while (n < size) {
            n *= 2;
        }
    } else if (size <= 65536) {
        n = roundUp(size, 4096);
    } else if (size <= 1048576) {
        n = roundUp(size, 32768);
    } else {
        n = roundUp(size, 1048576);
    }
    // Still large enough, because size is below maxBucket here. Without a maximum, 2147000000
    // rounds to 2147483648, which no int32_t holds, and gets 2147483632 instead.
    if (n > maxBucket) {
        return maxBucket;
    }
    const int32_t alignment = property->bufferAlignment;
    // Changes n only when the alignment is coarser than the step: bucket 32 with alignment 64
    // becomes 64, while 128 stays 128.
    int64_t aligned = roundUp(n, alignment);
    if (aligned > INT32_MAX) {
        SETLOG_PARAM(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_OVERFLOW_FAILURE_TEMPLATE,
                     "aligning bucket buffer size (%d) to a %d byte boundary", (int)n, (int)alignment);
        return -1;
    }
    if (aligned <= maxBucket) {
        return (int32_t)aligned;
    }
    // Not an error, only logged: the maximum still covers size, though the buffer is smaller than
    // the regular bucket.
    SETLOG_PARAM(ORX_LOG_BIT_LOCAL, METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                 "Calculated bucket for buffer size %d is %d, which exceeds the configured maximum bucket of %d. "
                 "The configured maximum bucket (%d) will be used as the buffer size.",
                 (int)size, (int)aligned, (int)maxBucket, (int)maxBucket);
    return maxBucket;
}

struct VRAKFastBufferPoolSet *VRAKFastBufferPoolSet_new(int32_t count, const int32_t *bufferSizes,
                                                        const struct VRAKFastBufferPoolSetProperty *property) noexcept
{
    static const char *const METHOD_NAME = "VRAKFastBufferPoolSet_new";
    if (count < 0 || (count > 0 && bufferSizes == nullptr) || property == nullptr) {
        SETLOG_PARAM(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE, "bufferSizes");
        return nullptr;
    }
    // All sizes are checked before anything is allocated. Strict order also refuses duplicates,
    // yet two sizes may still share a bucket: with a header of 8, sizes 100 and 110 both give 128
    // and one node.
    for (int32_t i = 0; i < count; ++i) {
        if (bufferSizes[i] <= 0) {
            SETLOG_PARAM(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE,
                         "bufferSizes must be positive");
            return nullptr;
        }
        if (i > 0 && bufferSizes[i] <= bufferSizes[i - 1]) {
            SETLOG_PARAM(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE,
                         "bufferSizes must be ordered by size");
            return nullptr;
        }
    }
    struct VRAKFastBufferPoolSet *set = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&set, struct VRAKFastBufferPoolSet)) {
        SETLOG_PARAM(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "VRAKFastBufferPoolSet");
        return nullptr;
    }
    // Must precede the failure exits below, since VRAKFastBufferPoolSet_delete walks this list.
    VRAKInlineList_init(&set->nodes);
    // The set keeps its own copy, and the corrections to alignment and maximum below go into that
    // copy. The caller's property is not changed.
    set->property = *property;
    if (!isPowerOfTwo(set->property.bufferAlignment)) {
        set->property.bufferAlignment = 8;
        SETLOG_PARAM(ORX_LOG_BIT_LOCAL, METHOD_NAME, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE,
                     "Invalid bufferAlignment provided, using default alignment for this architecture (%u)", 8u);
    }
    const int32_t alignment = set->property.bufferAlignment;
    const int32_t givenMax = set->property.maxBucket;
    if (givenMax <= 0) {
        SETLOG_PARAM(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE,
                     "maxBucket (%d) must be a positive integer", (int)givenMax);
        VRAKFastBufferPoolSet_delete(set);
        return nullptr;
    }
    int64_t maxBucket = givenMax;
    // The "no maximum" mark is kept from rounding, which would change it: with alignment 64 it
    // would become 2147483648.
    if (maxBucket != kUnlimited) {
        maxBucket = roundUp(maxBucket, alignment);
    }
    // Room for the node pointer in front of the caller's bytes. As a multiple of the alignment it
    // keeps those bytes as aligned as the raw buffer: alignment 4 or 8 gives 8, and 64 gives 64.
    set->headerSize = (int32_t)roundUp(8, alignment);
    // The maximum grows by the header so that a caller can still ask for the full size it
    // configured. With maxBucket 1000 and alignment 8 the set stores 1008, and a request for 1000
    // arrives as exactly 1008. Sums above 0x7FFFFFF0 turn into "no maximum".
    if (set->headerSize + maxBucket < 0x7FFFFFF1LL) {
        maxBucket = roundUp(set->headerSize + maxBucket, alignment);
        if (maxBucket > kUnlimited || maxBucket < givenMax) {
            SETLOG_PARAM(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_OVERFLOW_FAILURE_TEMPLATE, "Aligning %d",
                         (int)givenMax);
            VRAKFastBufferPoolSet_delete(set);
            return nullptr;
        }
    } else {
        maxBucket = kUnlimited;
    }
    set->property.maxBucket = (int32_t)maxBucket;
    // Needs the final headerSize and maxBucket, because addPool computes buckets from both. One
    // failure discards the whole set, including the nodes already added.
    for (int32_t i = 0; i < count; ++i) {
        if (!VRAKFastBufferPoolSet_addPool(set, bufferSizes[i])) {
            SETLOG_PARAM(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_ADD_TEMPLATE,
                         "VRAKFastBufferPool of size %d", (int)bufferSizes[i]);
            VRAKFastBufferPoolSet_delete(set);
            return nullptr;
        }
    }
    return set;
}

// Frees the pools and nodes, so buffers still held by callers must not be returned afterwards:
// their headers point to freed nodes.
void VRAKFastBufferPoolSet_delete(struct VRAKFastBufferPoolSet *set) noexcept
{
    if (set == nullptr) {
        return;
    }
    VRAKInlineListNode *n;
    // Takes the first node each time instead of stepping along the list, as a freed node can no
    // longer supply its successor.
    while ((n = VRAKInlineList_getFirst(&set->nodes)) != nullptr) {
        VRAKInlineList_removeNodeEA(&set->nodes, n);
        VRAKFastBufferPoolNode *node = nodeOf(n);
        VRAKFastBufferPool_delete(node->pool);
        ORXOsapiHeap_freeStructure(node);
    }
    ORXOsapiHeap_freeStructure(set);
}

// Prepares the bucket for a caller size given without the header. Adding a bucket that exists
// succeeds and changes nothing.
int32_t VRAKFastBufferPoolSet_addPool(struct VRAKFastBufferPoolSet *set, int32_t bufferSize) noexcept
{
    int32_t bucket = bucketWithHeader(set, bufferSize, __func__);
    if (bucket <= 0) {
        SETLOG_PARAM(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_FAILED_TO_GET_TEMPLATE, "bucket for buffer size %d",
                     (int)bufferSize);
        return 0;
    }
    return assertPoolNode(set, bucket) != nullptr ? 1 : 0;
}

// Picks the bucket, finds or makes its node and pool, then stamps the node into the buffer.
// Several sizes share a bucket, so the caller may get more bytes than asked. Size 0 is accepted
// and still yields a buffer.
void *VRAKFastBufferPoolSet_getBuffer(struct VRAKFastBufferPoolSet *set, int32_t size) noexcept
{
    int32_t bucket = bucketWithHeader(set, size, __func__);
    if (bucket <= 0) {
        SETLOG_PARAM(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_FAILED_TO_GET_TEMPLATE, "bucketSize for bufferSize %d",
                     (int)size);
        return nullptr;
    }
    VRAKFastBufferPoolNode *node = assertPoolNode(set, bucket);
    if (node == nullptr) {
        SETLOG_PARAM(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE,
                     "VRAKFastBufferPoolNode for buffers of size %d", (int)bucket);
        return nullptr;
    }
    // If creation fails the node stays in the list without a pool, and the next request for this
    // bucket tries again.
    if (node->pool == nullptr) {
        node->pool = createNodePool(set, node->bucketSize);
        if (node->pool == nullptr) {
            SETLOG_PARAM(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "VRAKFastBufferPool");
            return nullptr;
        }
    }
    char *raw =
        static_cast<char *>(VRAKFastBufferPool_getBufferWithSize(node->pool, VRAK_FAST_BUFFER_POOL_BUFFER_SIZE_AUTO));
    if (raw == nullptr) {
        SETLOG_PARAM(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_FAILED_TO_GET_TEMPLATE, "buffer for size %d", (int)bucket);
        return nullptr;
    }
    // Stores the address of the node, not a copy of it. It is written on each request, so nothing
    // depends on what an earlier user left in the header.
    memcpy(raw, &node, sizeof(node));
    return raw + set->headerSize;
}

// The buffer must come from this same set, as the step back uses its headerSize. The caller must
// not have written in front of its bytes, because the node pointer read there selects the pool.
void VRAKFastBufferPoolSet_returnBuffer(struct VRAKFastBufferPoolSet *set, void *buffer) noexcept
{
    if (buffer == nullptr) {
        return;
    }
    char *raw = static_cast<char *>(buffer) - set->headerSize;
    VRAKFastBufferPoolNode *node = nullptr;
    memcpy(&node, raw, sizeof(node));
    // The pool gets back the raw start it handed out, not the caller's pointer.
    VRAKFastBufferPool_returnBuffer(node->pool, raw);
}

// Includes the header and any rounding, so it can exceed the maxBucket given at creation: 1000
// with alignment 8 reads back as 1008.
int32_t VRAKFastBufferPoolSet_getMaxBucket(const struct VRAKFastBufferPoolSet *set) noexcept
{
    return set->property.maxBucket;
}

int32_t VRAKFastBufferPoolSet_getPoolCount(const struct VRAKFastBufferPoolSet *set) noexcept
{
    return VRAKInlineList_getSize(&set->nodes);
}

// The list is ascending, so the last node has the largest bucket. An empty set gives 0, and a
// bucket without a pool counts too.
int32_t VRAKFastBufferPoolSet_getCurrentMaxBucket(struct VRAKFastBufferPoolSet *set) noexcept
{
    VRAKInlineListNode *last = VRAKInlineList_getLast(&set->nodes);
    return last == nullptr ? 0 : nodeOf(last)->bucketSize;
}

// Fills info with a new array that the caller releases through returnInfo. Whatever info held
// before is overwritten without being freed. An empty set succeeds with count 0 and no array.
int32_t VRAKFastBufferPoolSet_getInfo(struct VRAKFastBufferPoolSet *set,
                                      struct VRAKFastBufferPoolSetInfo *info) noexcept
{
    int32_t count = VRAKInlineList_getSize(&set->nodes);
    info->count = 0;
    info->poolInfo = nullptr;
    if (count == 0) {
        return 1;
    }
    if (!ORXOsapiHeap_allocateArray(&info->poolInfo, count, struct VRAKFastBufferPoolInfo)) {
        SETLOG_PARAM(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "VRAKFastBufferPoolInfo");
        return 0;
    }
    int32_t i = 0;
    for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&set->nodes); n != nullptr && i < count;
         n = VRAKInlineListNode_getNext(n), ++i) {
        VRAKFastBufferPoolNode *node = nodeOf(n);
        // Gives defined values to buckets that have no pool yet; those report their bucket size
        // and zero for the rest.
        memset(&info->poolInfo[i], 0, sizeof(info->poolInfo[i]));
        if (node->pool != nullptr) {
            VRAKFastBufferPool_getInfo(node->pool, &info->poolInfo[i]);
        } else {
            info->poolInfo[i].bufferSize = node->bucketSize;
        }
    }
    // Set last, so a failed allocation leaves count at 0.
    info->count = i;
    return 1;
}

// Clearing the pointer lets a second call return early instead of freeing twice.
void VRAKFastBufferPoolSet_returnInfo(struct VRAKFastBufferPoolSetInfo *info) noexcept
{
    if (info == nullptr || info->poolInfo == nullptr) {
        return;
    }
    ORXOsapiHeap_freeArray(info->poolInfo);
    info->poolInfo = nullptr;
    info->count = 0;
}

namespace {

/* The pool set behind a pluggable allocator. */
void *poolSetGet(void *state, int32_t size) noexcept
{
    return VRAKFastBufferPoolSet_getBuffer(static_cast<VRAKFastBufferPoolSet *>(state), size);
}
void poolSetReturn(void *state, void *buffer) noexcept
{
    VRAKFastBufferPoolSet_returnBuffer(static_cast<VRAKFastBufferPoolSet *>(state), buffer);
}
void poolSetDelete(void *state) noexcept { VRAKFastBufferPoolSet_delete(static_cast<VRAKFastBufferPoolSet *>(state)); }
int32_t poolSetMaxSize(void *state) noexcept
{
    int32_t max = VRAKFastBufferPoolSet_getMaxBucket(static_cast<VRAKFastBufferPoolSet *>(state));
    // The "no maximum" mark passes through unchanged so that callers can still compare against it.
    return max == VRAK_FAST_BUFFER_POOL_SET_UNLIMITED_BUCKET ? max : max - VRAK_PLUGGABLE_MEMORY_ALLOCATOR_HEADER_SIZE;
}
int32_t poolSetCurrentMaxSize(void *state) noexcept
{
    int32_t max = VRAKFastBufferPoolSet_getCurrentMaxBucket(static_cast<VRAKFastBufferPoolSet *>(state));
    // An empty set reports 0; subtracting from that would give a negative size.
    return (max < 1 || max == VRAK_FAST_BUFFER_POOL_SET_UNLIMITED_BUCKET)
               ? max
               : max - VRAK_PLUGGABLE_MEMORY_ALLOCATOR_HEADER_SIZE;
}

} // namespace

// The explicit extern gives the table external linkage, which a const object at namespace scope
// lacks by default in C++. Each entry takes the set as an untyped state pointer and casts it back.
extern "C" const struct VRAKPluggableMemoryAllocatorOps VRAKPluggableMemoryAllocator_g_fastBufferPoolSetOps = {
    .kind = VRAK_PLUGGABLE_MEMORY_ALLOCATOR_KIND_FAST_BUFFER_POOL_SET,
    .getBuffer = poolSetGet,
    .returnBuffer = poolSetReturn,
    .deleteFnc = poolSetDelete,
    .getMaxBufferSize = poolSetMaxSize,
    .getCurrentMaxBufferSize = poolSetCurrentMaxSize,
};

struct VRAKPluggableMemoryAllocator *
VRAKFastBufferPoolSet_newPluggableMemoryAllocator(int32_t count, const int32_t *bufferSizes,
                                                  const struct VRAKFastBufferPoolSetProperty *property) noexcept
{
    // A copy, because the property is const and two of its fields are adjusted. It is read before
    // any check, so it must not be null here.
    struct VRAKFastBufferPoolSetProperty adjusted = *property;
    // Makes room for 8 more bytes in front of each buffer: 1001 becomes 1008 + 8 = 1016. Zero and
    // negative values stay as they are, so VRAKFastBufferPoolSet_new rejects them.
    if (adjusted.maxBucket != kUnlimited && adjusted.maxBucket > 0) {
        int64_t max = roundUp(adjusted.maxBucket, 8) + 8;
        adjusted.maxBucket = max > kUnlimited ? kUnlimited : (int32_t)max;
    }
    // Raises small, zero and negative alignments to 8 without a log message; larger values are
    // checked in VRAKFastBufferPoolSet_new.
    if (adjusted.bufferAlignment < 9) {
        adjusted.bufferAlignment = 8;
    }
    struct VRAKFastBufferPoolSet *set = VRAKFastBufferPoolSet_new(count, bufferSizes, &adjusted);
    if (set == nullptr) {
        SETLOG_PARAM(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "VRAKFastBufferPoolSet");
        return nullptr;
    }
    return VRAKPluggableMemoryAllocator_newOwningPool(set, &VRAKPluggableMemoryAllocator_g_fastBufferPoolSetOps);
}
