/* Hashed skiplist: an array of skiplists with the bucket chosen by a hash of
 * the key, and the simple hash operations that choose it.
 *
 * Every node, bucket heads included, carries its bucket number in its
 * bucketIndex, which is how a walk moves from one bucket to the next. Within a
 * bucket nodes are in comparison order; across buckets there is no order. The
 * EA operations take no lock (the owning table's exclusive area guards them).
 */
#ifndef vrak_hashedSkiplist_HashedSkiplist_h
#define vrak_hashedSkiplist_HashedSkiplist_h

#include <stddef.h>
#include <stdint.h>

#include "log/Export.h"
#include "vrak/skiplist/Skiplist.h"

ORX_EXTERN_C_BEGIN

/* Takes the key record and a positive bucket count n; returns 0 to n - 1. */
typedef int32_t (*VRAKHashFunction)(const void *key, int32_t bucketCount);

struct VRAKHashedSkiplist {
    struct VRAKSkiplist **buckets;
    VRAKHashFunction hashFnc; /* NULL with one bucket */
    int32_t bucketCount;      /* at least 1 */
    int32_t nodeCount;        /* over all buckets */
};

struct VRAKHashedSkiplistProperty {
    VRAKHashFunction hashFnc;
    int32_t bucketCount;
};

ORXDllExport int32_t VRAKHash_hashSimpleInt(const void *key, int32_t bucketCount) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKHash_hashSimpleDoubleInt(const void *key, int32_t bucketCount) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKHash_hashSimpleTripleInt(const void *key, int32_t bucketCount) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKHash_hashSimpleQuadInt(const void *key, int32_t bucketCount) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKHash_hashSimpleFiveInt(const void *key, int32_t bucketCount) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKHash_hashWeakReference(const void *weakReference, int32_t bucketCount) ORX_NOEXCEPT;

ORXDllExport struct VRAKHashedSkiplist *
VRAKHashedSkiplist_new(struct VRAKSkiplistDescription *description, VRAKSkiplistCompareFunction compareFnc,
                       const struct VRAKHashedSkiplistProperty *property) ORX_NOEXCEPT;
ORXDllExport void VRAKHashedSkiplist_delete(struct VRAKHashedSkiplist *hashed) ORX_NOEXCEPT;
ORXDllExport struct VRAKSkiplistNode *VRAKHashedSkiplist_assertNodeEA(struct VRAKHashedSkiplist *hashed,
                                                                      int32_t *alreadyExisted, void *key,
                                                                      uint8_t userFlag) ORX_NOEXCEPT;
ORXDllExport struct VRAKSkiplistNode *VRAKHashedSkiplist_removeNodeEA(struct VRAKHashedSkiplist *hashed,
                                                                      const void *key) ORX_NOEXCEPT;
ORXDllExport void VRAKHashedSkiplist_deleteNode(struct VRAKHashedSkiplist *hashed,
                                                struct VRAKSkiplistNode *node) ORX_NOEXCEPT;
ORXDllExport void VRAKHashedSkiplist_clearEA(struct VRAKHashedSkiplist *hashed) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKHashedSkiplist_gotoFirstNodeInNextBucketInternal(
    const struct VRAKHashedSkiplist *hashed, struct VRAKSkiplistNode **position) ORX_NOEXCEPT;
ORXDllExport struct VRAKSkiplistNode *VRAKHashedSkiplist_findNodeEA(const struct VRAKHashedSkiplist *hashed,
                                                                    const void *key) ORX_NOEXCEPT;

/* ---- Inline forms of the simple hashes -----------------------------------
 * The words are summed as unsigned 32-bit values (wrapping without undefined
 * behaviour) and the sum then read as signed; the bucket is the absolute
 * value of the truncating remainder. The exported operations use these. */
static inline int32_t VRAKHash_bucketFromSumInline(uint32_t sum, int32_t bucketCount)
{
    /* A positive count (every table's) divides in 32 bits, a shorter
     * division with the same remainder; neither it nor its negation can
     * overflow then. Any other count takes the 64-bit form. */
    if (bucketCount > 0) {
        const int32_t remainder = (int32_t)sum % bucketCount;
        return remainder < 0 ? -remainder : remainder;
    }
    int64_t remainder = (int64_t)(int32_t)sum % (int64_t)bucketCount;
    return (int32_t)(remainder < 0 ? -remainder : remainder);
}

static inline int32_t VRAKHash_hashWordsInline(const void *key, int words, int32_t bucketCount)
{
    const uint32_t *k = (const uint32_t *)key;
    uint32_t sum = 0;
    for (int i = 0; i < words; ++i) {
        sum += k[i];
    }
    return VRAKHash_bucketFromSumInline(sum, bucketCount);
}

/* Number of words hashed when f is one of the five simple hashes, else 0. */
static inline int VRAKHash_getSimpleHashWordCount(VRAKHashFunction f)
{
    if (f == VRAKHash_hashSimpleInt) return 1;
    if (f == VRAKHash_hashSimpleDoubleInt) return 2;
    if (f == VRAKHash_hashSimpleTripleInt) return 3;
    if (f == VRAKHash_hashSimpleQuadInt) return 4;
    if (f == VRAKHash_hashSimpleFiveInt) return 5;
    return 0;
}

/* The bucket of `key`, as assert, remove and find choose it. */
static inline int32_t VRAKHashedSkiplist_getBucketIndexInline(const struct VRAKHashedSkiplist *hashed, const void *key)
{
    if (hashed->bucketCount <= 1) {
        return 0;
    }
    int words = VRAKHash_getSimpleHashWordCount(hashed->hashFnc);
    if (words != 0) {
        return VRAKHash_hashWordsInline(key, words, hashed->bucketCount);
    }
    return hashed->hashFnc(key, hashed->bucketCount);
}

ORX_EXTERN_C_END

#endif /* vrak_hashedSkiplist_HashedSkiplist_h */
