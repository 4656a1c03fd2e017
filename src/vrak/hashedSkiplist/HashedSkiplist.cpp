/* Hashed skiplist and the simple hash operations.
 *
 * The record owns its bucket array and one skiplist per bucket; all buckets
 * share the caller's description (and so its node allocator), which must
 * outlive the record. Nodes carry their bucket number in bucketIndex. No
 * lock: the EA operations run under the owner's exclusive area.
 */
#include "log/common/Log.h"
#include "osapi/memory/Heap.h"
#include "vrak/VrakLog.h"
#include "vrak/hashedSkiplist/HashedSkiplist.h"

namespace {

// Deletes the first `made` skiplists, then the array that held them. Slots from `made` on are not
// touched, so a half-built record can be undone as well. The record itself stays for the caller to
// free.
void releaseBuckets(VRAKHashedSkiplist *hashed, int32_t made)
{
    if (hashed->buckets != nullptr) {
        for (int32_t i = 0; i < made; ++i) {
            VRAKSkiplist_delete(hashed->buckets[i]);
        }
        ORXOsapiHeap_freeArray(hashed->buckets);
        hashed->buckets = nullptr;
    }
}

} // namespace

extern "C" {

int32_t VRAKHash_hashSimpleInt(const void *key, int32_t bucketCount) noexcept
{
    return VRAKHash_hashWordsInline(key, 1, bucketCount);
}

int32_t VRAKHash_hashSimpleDoubleInt(const void *key, int32_t bucketCount) noexcept
{
    return VRAKHash_hashWordsInline(key, 2, bucketCount);
}

int32_t VRAKHash_hashSimpleTripleInt(const void *key, int32_t bucketCount) noexcept
{
    return VRAKHash_hashWordsInline(key, 3, bucketCount);
}

int32_t VRAKHash_hashSimpleQuadInt(const void *key, int32_t bucketCount) noexcept
{
    return VRAKHash_hashWordsInline(key, 4, bucketCount);
}

int32_t VRAKHash_hashSimpleFiveInt(const void *key, int32_t bucketCount) noexcept
{
    return VRAKHash_hashWordsInline(key, 5, bucketCount);
}

// Makes the same call as VRAKHash_hashSimpleQuadInt, so equal words give equal buckets in both.
int32_t VRAKHash_hashWeakReference(const void *weakReference, int32_t bucketCount) noexcept
{
    return VRAKHash_hashWordsInline(weakReference, 4, bucketCount);
}

// Returns null on failure, after giving back whatever it had made. A null property, a null hashFnc
// or fewer than 4 buckets gives one plain bucket: a request for 3 buckets yields 1, a request for
// 4 yields 4.
struct VRAKHashedSkiplist *VRAKHashedSkiplist_new(struct VRAKSkiplistDescription *description,
                                                  VRAKSkiplistCompareFunction compareFnc,
                                                  const struct VRAKHashedSkiplistProperty *property) noexcept
{
    static const char *const METHOD_NAME = "VRAKHashedSkiplist_new";
    VRAKHashedSkiplist *hashed = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&hashed, struct VRAKHashedSkiplist)) {
        return nullptr;
    }
    /* Two or three buckets are not worth a hash. */
    if (property != nullptr && property->bucketCount >= 4 && property->hashFnc != nullptr) {
        hashed->bucketCount = property->bucketCount;
        hashed->hashFnc = property->hashFnc;
    } else {
        hashed->bucketCount = 1;
        hashed->hashFnc = nullptr;
    }
    if (!ORXOsapiHeap_allocateArray(&hashed->buckets, hashed->bucketCount, struct VRAKSkiplist *)) {
        ORXOsapiHeap_freeStructure(hashed);
        return nullptr;
    }
    for (int32_t i = 0; i < hashed->bucketCount; ++i) {
        hashed->buckets[i] = VRAKSkiplist_new(description, compareFnc, nullptr, i, 0);
        if (hashed->buckets[i] == nullptr) {
            VRAKLog_msg(ORX_LOG_BIT_ERROR, VRAK_SUBMODULE_MASK_HASHED_SKIPLIST, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s,
                        "hashBucket");
            // i is the bucket that failed and also the number made before it: a failure at i = 2
            // deletes buckets 0 and 1.
            releaseBuckets(hashed, i);
            ORXOsapiHeap_freeStructure(hashed);
            return nullptr;
        }
    }
    return hashed;
}

void VRAKHashedSkiplist_delete(struct VRAKHashedSkiplist *hashed) noexcept
{
    if (hashed == nullptr) {
        return;
    }
    // Must come before the record is freed, as the array pointer and the count are read from it.
    releaseBuckets(hashed, hashed->bucketCount);
    ORXOsapiHeap_freeStructure(hashed);
}

// Finds the key's node or adds one, and counts only an added one: asserting a new key twice raises
// nodeCount by 1, and the second call reports 1 in alreadyExisted.
struct VRAKSkiplistNode *VRAKHashedSkiplist_assertNodeEA(struct VRAKHashedSkiplist *hashed, int32_t *alreadyExisted,
                                                         void *key, uint8_t userFlag) noexcept
{
    const int32_t bucket = VRAKHashedSkiplist_getBucketIndexInline(hashed, key);
    int32_t existed = 0;
    struct VRAKSkiplistNode *node = VRAKSkiplist_assertNodeEA(hashed->buckets[bucket], &existed, key, bucket, userFlag);
    if (node != nullptr && !existed) {
        /* relaxed atomic: table cursors read the count without the lock
         * (a statistic, ordered with nothing). */
        __atomic_store_n(&hashed->nodeCount, hashed->nodeCount + 1, __ATOMIC_RELAXED);
    }
    // A failed insertion also reports 0 here, so only the returned pointer tells failure from a
    // new node.
    if (alreadyExisted != nullptr) {
        *alreadyExisted = node != nullptr ? existed : 0;
    }
    return node;
}

// Lowers nodeCount when a node was found; VRAKHashedSkiplist_deleteNode leaves the count alone, so
// removing and then deleting a node counts once.
struct VRAKSkiplistNode *VRAKHashedSkiplist_removeNodeEA(struct VRAKHashedSkiplist *hashed, const void *key) noexcept
{
    const int32_t bucket = VRAKHashedSkiplist_getBucketIndexInline(hashed, key);
    struct VRAKSkiplistNode *node = VRAKSkiplist_removeNodeEA(hashed->buckets[bucket], key);
    if (node != nullptr) {
        // Only the store is atomic, not the read before it: two writers at once could lose a
        // change, hence the need for the exclusive area.
        __atomic_store_n(&hashed->nodeCount, hashed->nodeCount - 1, __ATOMIC_RELAXED);
    }
    return node;
}

// Takes the bucket from the node and hashes no key. A node whose bucketIndex is out of range is
// ignored and not deleted.
void VRAKHashedSkiplist_deleteNode(struct VRAKHashedSkiplist *hashed, struct VRAKSkiplistNode *node) noexcept
{
    if (hashed == nullptr || node == nullptr || node->bucketIndex < 0 || node->bucketIndex >= hashed->bucketCount) {
        return;
    }
    VRAKSkiplist_deleteNode(hashed->buckets[node->bucketIndex], node);
}

void VRAKHashedSkiplist_clearEA(struct VRAKHashedSkiplist *hashed) noexcept
{
    if (hashed == nullptr) {
        return;
    }
    for (int32_t i = 0; i < hashed->bucketCount; ++i) {
        VRAKSkiplist_clearEA(hashed->buckets[i]);
    }
    // Set after the buckets are emptied, so a reader without the lock may still see the old count
    // meanwhile.
    __atomic_store_n(&hashed->nodeCount, 0, __ATOMIC_RELAXED);
}

// Moves position to the first node of the next non-empty bucket: from a node in bucket 2 the
// search starts at 3, from null at 0. At the end position becomes null and the result 0; a further
// call would start over, so a loop must stop on 0.
int32_t VRAKHashedSkiplist_gotoFirstNodeInNextBucketInternal(const struct VRAKHashedSkiplist *hashed,
                                                             struct VRAKSkiplistNode **position) noexcept
{
    const int32_t from = (*position != nullptr ? (*position)->bucketIndex : -1) + 1;
    // A bucketIndex below -1 would give a negative start, which is raised to 0.
    for (int32_t i = from < 0 ? 0 : from; i < hashed->bucketCount; ++i) {
        struct VRAKSkiplistNode *first = VRAKSkiplist_getFirstNode(hashed->buckets[i]);
        if (first != nullptr) {
            *position = first;
            return 1;
        }
    }
    *position = nullptr;
    return 0;
}

// Searches one bucket only, so keys that compare equal must hash alike, or an existing node is
// missed.
struct VRAKSkiplistNode *VRAKHashedSkiplist_findNodeEA(const struct VRAKHashedSkiplist *hashed,
                                                       const void *key) noexcept
{
    const int32_t bucket = VRAKHashedSkiplist_getBucketIndexInline(hashed, key);
    return VRAKSkiplist_findNodeEA(hashed->buckets[bucket], key);
}

} // extern "C"
