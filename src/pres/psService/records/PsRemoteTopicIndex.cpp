/* The remote endpoint rows by topic name. See PsRemoteTopicIndex_impl.h.
 *
 * Records: PRESPsServiceRemoteTopicIndex holds a bucket array of singly
 * linked name nodes; a node's rows are an unordered heap array (a removal
 * moves the last row into the gap). The bucket array doubles when the
 * nodes outnumber the buckets twice, so a lookup walks about two nodes.
 * All of it is guarded by the index's mutex. */
#include "pres/psService/records/PsRemoteTopicIndex_impl.h"

#include <string.h>

#include "osapi/memory/Heap.h"
#include "osapi/concurrency/Semaphore.h"
#include "vrak/hashedSkiplist/HashedSkiplist.h"

namespace zeph::pres::detail {

/* One name's rows (a type of the index record, so not file-local). */
struct RemoteTopicNode {
    VRAKWeakReference name;
    VRAKWeakReference *rows; /* heap array of capacity, count used */
    int32_t count;
    int32_t capacity;
    RemoteTopicNode *next;
};

} // namespace zeph::pres::detail

namespace {

using TopicNode = zeph::pres::detail::RemoteTopicNode;

constexpr int32_t TOPIC_INDEX_INITIAL_BUCKETS = 64;

bool sameTopicIndexRef(const VRAKWeakReference &a, const VRAKWeakReference &b) noexcept
{
    return VRAKWeakReference_isSameInline(&a, &b) != 0;
}

} // namespace

struct PRESPsServiceRemoteTopicIndex {
    ORXOsapiSemaphore *mutex;
    zeph::pres::detail::RemoteTopicNode **buckets; /* heap array of bucketCount */
    int32_t bucketCount;
    int32_t nodeCount;
    bool incomplete; /* a row could not be listed: no lookups from then on */
};

namespace {

/* The index's mutex held for a scope. */
class HeldTopicIndex {
public:
    explicit HeldTopicIndex(PRESPsServiceRemoteTopicIndex *index) noexcept : index_(index)
    {
        ok_ = ORXOsapiSemaphore_take(index->mutex, nullptr) == ORX_OSAPI_SEMAPHORE_STATUS_OK;
    }
    ~HeldTopicIndex()
    {
        if (ok_) ORXOsapiSemaphore_give(index_->mutex);
    }
    HeldTopicIndex(const HeldTopicIndex &) = delete;
    HeldTopicIndex &operator=(const HeldTopicIndex &) = delete;
    bool ok() const noexcept { return ok_; }

private:
    PRESPsServiceRemoteTopicIndex *index_;
    bool ok_;
};

TopicNode **topicBucketOf(PRESPsServiceRemoteTopicIndex *index, const VRAKWeakReference &name) noexcept
{
    return &index->buckets[VRAKHash_hashWeakReference(&name, index->bucketCount)];
}

TopicNode *findTopicNode(PRESPsServiceRemoteTopicIndex *index, const VRAKWeakReference &name) noexcept
{
    for (TopicNode *n = *topicBucketOf(index, name); n != nullptr; n = n->next) {
        if (sameTopicIndexRef(n->name, name)) return n;
    }
    return nullptr;
}

/* Twice the buckets, the nodes moved over; on no memory the index keeps
 * its buckets (lookups only walk longer chains). */
void growTopicBuckets(PRESPsServiceRemoteTopicIndex *index) noexcept
{
    TopicNode **grown = nullptr;
    const int32_t count = index->bucketCount * 2;
    if (!ORXOsapiHeap_allocateArray(&grown, count, TopicNode *)) return;
    TopicNode **old = index->buckets;
    const int32_t oldCount = index->bucketCount;
    index->buckets = grown;
    index->bucketCount = count;
    for (int32_t i = 0; i < oldCount; ++i) {
        while (old[i] != nullptr) {
            TopicNode *n = old[i];
            old[i] = n->next;
            TopicNode **b = topicBucketOf(index, n->name);
            n->next = *b;
            *b = n;
        }
    }
    ORXOsapiHeap_freeArray(old);
}

/* The node of name, made when there is none; null on no memory. */
TopicNode *assertTopicNode(PRESPsServiceRemoteTopicIndex *index, const VRAKWeakReference &name) noexcept
{
    TopicNode *n = findTopicNode(index, name);
    if (n != nullptr) return n;
    if (!ORXOsapiHeap_allocateStructure(&n, TopicNode)) return nullptr;
    n->name = name;
    TopicNode **b = topicBucketOf(index, name);
    n->next = *b;
    *b = n;
    if (++index->nodeCount > 2 * index->bucketCount) growTopicBuckets(index);
    return n;
}

constexpr int32_t TOPIC_ROWS_FIRST_CAPACITY = 4;

bool appendTopicRow(TopicNode *n, const VRAKWeakReference &row) noexcept
{
    if (n->count == n->capacity) {
        const int32_t capacity = n->capacity == 0 ? TOPIC_ROWS_FIRST_CAPACITY : n->capacity * 2;
        if (capacity <= n->capacity || !ORXOsapiHeap_reallocateArray(&n->rows, capacity, VRAKWeakReference)) {
            return false;
        }
        n->capacity = capacity;
    }
    n->rows[n->count++] = row;
    return true;
}

/* After a removal: a node's rows that fell to a quarter of their capacity
 * move to an array of half that capacity (never below the first one), so
 * that the rows a burst of remote endpoints grew are given back as they go
 * while a node that stays about its size reallocates at most once in as
 * many removals as it has rows. On no memory the rows stay as they are. */
void shrinkTopicRows(TopicNode *n) noexcept
{
    if (n->capacity <= TOPIC_ROWS_FIRST_CAPACITY || n->count > n->capacity / 4) return;
    const int32_t capacity = n->capacity / 2;
    if (ORXOsapiHeap_reallocateArray(&n->rows, capacity, VRAKWeakReference)) n->capacity = capacity;
}

void freeTopicNode(TopicNode *n) noexcept
{
    if (n->rows != nullptr) ORXOsapiHeap_freeArray(n->rows);
    ORXOsapiHeap_freeStructure(n);
}

/* Unlinks and frees the node of name when it lists no row. */
void dropTopicNodeIfEmpty(PRESPsServiceRemoteTopicIndex *index, const VRAKWeakReference &name) noexcept
{
    for (TopicNode **at = topicBucketOf(index, name); *at != nullptr; at = &(*at)->next) {
        TopicNode *n = *at;
        if (!sameTopicIndexRef(n->name, name)) continue;
        if (n->count != 0) return;
        *at = n->next;
        freeTopicNode(n);
        --index->nodeCount;
        return;
    }
}

bool topicNameSeenBefore(const VRAKWeakReference *names, int32_t i) noexcept
{
    for (int32_t j = 0; j < i; ++j) {
        if (sameTopicIndexRef(names[j], names[i])) return true;
    }
    return false;
}

} // namespace

namespace zeph::pres::detail {

PRESPsServiceRemoteTopicIndex *remoteTopicIndexNew() noexcept
{
    PRESPsServiceRemoteTopicIndex *index = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&index, PRESPsServiceRemoteTopicIndex)) return nullptr;
    index->mutex = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_MUTEX, nullptr);
    if (index->mutex == nullptr ||
        !ORXOsapiHeap_allocateArray(&index->buckets, TOPIC_INDEX_INITIAL_BUCKETS, TopicNode *)) {
        remoteTopicIndexDelete(index);
        return nullptr;
    }
    index->bucketCount = TOPIC_INDEX_INITIAL_BUCKETS;
    return index;
}

void remoteTopicIndexDelete(PRESPsServiceRemoteTopicIndex *index) noexcept
{
    if (index == nullptr) return;
    for (int32_t i = 0; index->buckets != nullptr && i < index->bucketCount; ++i) {
        while (index->buckets[i] != nullptr) {
            TopicNode *n = index->buckets[i];
            index->buckets[i] = n->next;
            freeTopicNode(n);
        }
    }
    if (index->buckets != nullptr) ORXOsapiHeap_freeArray(index->buckets);
    if (index->mutex != nullptr) ORXOsapiSemaphore_delete(index->mutex);
    ORXOsapiHeap_freeStructure(index);
}

void remoteTopicIndexAdd(PRESPsServiceRemoteTopicIndex *index, const VRAKWeakReference *names, int32_t nameCount,
                         const VRAKWeakReference &row) noexcept
{
    if (index == nullptr) return;
    HeldTopicIndex held(index);
    if (!held.ok()) {
        index->incomplete = true; /* racy, but only ever set: lookups stop */
        return;
    }
    if (index->incomplete) return;
    for (int32_t i = 0; i < nameCount; ++i) {
        if (topicNameSeenBefore(names, i)) continue;
        TopicNode *n = assertTopicNode(index, names[i]);
        if (n == nullptr || !appendTopicRow(n, row)) {
            index->incomplete = true;
            return;
        }
    }
}

void remoteTopicIndexRemove(PRESPsServiceRemoteTopicIndex *index, const VRAKWeakReference *names, int32_t nameCount,
                            const VRAKWeakReference &row) noexcept
{
    if (index == nullptr) return;
    HeldTopicIndex held(index);
    if (!held.ok()) return;
    for (int32_t i = 0; i < nameCount; ++i) {
        TopicNode *n = findTopicNode(index, names[i]);
        if (n == nullptr) continue;
        for (int32_t j = 0; j < n->count; ++j) {
            if (!sameTopicIndexRef(n->rows[j], row)) continue;
            n->rows[j] = n->rows[--n->count];
            shrinkTopicRows(n);
            break;
        }
        dropTopicNodeIfEmpty(index, names[i]);
    }
}

bool remoteTopicIndexRows(PRESPsServiceRemoteTopicIndex *index, const VRAKWeakReference &name, VRAKWeakReference **rows,
                          int32_t *capacity, int32_t *count) noexcept
{
    *count = 0;
    if (index == nullptr) return false;
    HeldTopicIndex held(index);
    if (!held.ok() || index->incomplete) return false;
    const TopicNode *n = findTopicNode(index, name);
    if (n == nullptr || n->count == 0) return true;
    if (n->count > *capacity) {
        if (!ORXOsapiHeap_reallocateArray(rows, n->count, VRAKWeakReference)) return false;
        *capacity = n->count;
    }
    memcpy(*rows, n->rows, sizeof(VRAKWeakReference) * (size_t)n->count);
    *count = n->count;
    return true;
}

} // namespace zeph::pres::detail
