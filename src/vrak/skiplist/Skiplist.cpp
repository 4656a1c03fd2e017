/* Skiplist, its default node allocators and the managed skiplist.
 *
 * Records: the skiplist (caller memory or heap) owns its head and nodes, which
 * come from and go back to the description's node allocator; the caller's
 * records are never touched. The default allocator owns one fast buffer pool
 * per level (created lazily for levels the expected count never reaches) and
 * the array of pool pointers; the thread-safe variant adds a parameter record
 * with a mutex taken around every create and destroy.
 *
 * Locking: no skiplist operation locks; the EA operations run under the
 * caller's lock. Only the safe allocator and the managed skiplist's finalize
 * take a mutex.
 *
 * Lifecycle: description (allocator) -> init/new -> assert/remove/find ...
 * -> finalize/delete -> delete allocator.
 */
#include <string.h>

#include <atomic>
#include <bit>

#include "log/common/Log.h"
#include "osapi/concurrency/Semaphore.h"
#include "osapi/memory/Heap.h"
#include "osapi/utility/Math.h"
#include "vrak/VrakLog.h"
#include "vrak/orderedDataType/OrderedDataType.h"
#include "vrak/skiplist/Skiplist.h"

extern "C" {
const struct VRAKManagedSkiplistProperty VRAK_MANAGED_SKIPLIST_PROPERTY_DEFAULT = {
    {{2, -1, -1}, 0, 0, 0, 0}, 0, 1, 100};
}

namespace {

#define SLLOG(METHOD, TMPL, ...)                                                                                       \
    VRAKLog_msg(ORX_LOG_BIT_ERROR, VRAK_SUBMODULE_MASK_SKIPLIST, (METHOD), (TMPL), ##__VA_ARGS__)
#define SLLOG_PARAM(METHOD, TMPL, FORMAT, ...)                                                                         \
    VRAKLog_paramMsg(ORX_LOG_BIT_ERROR, VRAK_SUBMODULE_MASK_SKIPLIST, (METHOD), (TMPL), (FORMAT), ##__VA_ARGS__)

constexpr const char *kNodeTypeExpression = "ORXOsapiAlignment_getAlignmentOf(struct VRAKSkiplistNode)";
constexpr const char *kAllocatorMutexText = "Skiplist allocator mutex.";

struct VRAKSkiplistNode **forwardLinks(struct VRAKSkiplistNode *node) { return node->forward; }

/* ---- Stores that lock-free readers may race with ------------------------
 * The EA operations run under the caller's lock, but the table database
 * (through the hashed skiplist) lets cursors walk a list without that lock
 * while the lock's holder inserts and removes nodes. Those readers load the
 * forward links and `currentLevel` atomically, so every store to a link that
 * is reachable from the head, and to `currentLevel`, is an atomic store too.
 * On x86-64 a relaxed or release store is the same plain move, so the
 * single-threaded users pay nothing. The holder's own reads stay plain: only
 * it ever writes these words. */

/* Publishes `node` (or a bypass) in a link readers may be following.
 * release: whatever the lock's holder wrote before it - the fields and own
 * links of a new node, or (for a removal) everything it saw of the successor
 * under the lock - is visible to a reader whose acquire load returns this
 * value. Removal uses release as well: a reader that reaches the successor
 * through the bypass has no other edge to the successor's initialisation. */
void publishLink(VRAKSkiplistNode **link, VRAKSkiplistNode *node) { __atomic_store_n(link, node, __ATOMIC_RELEASE); }

/* relaxed: readers use the level only as the top of their search and clamp
 * it to the head's links; a stale value means one useless level (higher) or
 * a search starting lower (still correct, only slower, since every node is
 * linked at level 0). */
void storeCurrentLevel(VRAKSkiplist *skiplist, uint8_t level)
{
    __atomic_store_n(&skiplist->currentLevel, level, __ATOMIC_RELAXED);
}

/* The search shared by assert, remove and find: fills update[0..currentLevel]
 * and returns the last comparison result (negative when none was made). One
 * copy of the loop per comparison form, so a recognised comparison is
 * compiled into the loop instead of being chosen again at every node.
 * compare(r) compares the record of node r with the key.
 *
 * The node that ended a level is usually the first one met again on the
 * level below; its result is known (the comparison is a function of the two
 * records), so it is not compared twice. With FIND_ONLY (no update
 * positions wanted) the search ends at the first equal record, and the
 * node found is left in update[0]'s place (see findEA). */
template <bool FIND_ONLY = false, typename Compare>
inline int searchWith(const VRAKSkiplist *skiplist, VRAKSkiplistNode **update, Compare compare)
{
    int c = -1;
    VRAKSkiplistNode *x = skiplist->head;
    const VRAKSkiplistNode *stop = nullptr;
    int stopResult = -1;
    for (int i = skiplist->currentLevel; i >= 0; --i) {
        for (;;) {
            VRAKSkiplistNode *r = forwardLinks(x)[i];
            /* The node below, where the search goes on when r ends the
             * level: fetched while r is compared, so the two cache misses of
             * a step overlap instead of following each other. */
            __builtin_prefetch(forwardLinks(x)[i > 0 ? i - 1 : 0]);
            if (r == nullptr) {
                break;
            }
            if (r == stop) {
                c = stopResult;
                break;
            }
            if (r->userData == nullptr) {
                break;
            }
            c = compare(r);
            if (c < 0) {
                x = r;
            } else {
                if (FIND_ONLY && c == 0) {
                    update[0] = r;
                    return 0;
                }
                stop = r;
                stopResult = c;
                break;
            }
        }
        if (!FIND_ONLY) {
            update[i] = x;
        }
    }
    return c;
}

/* The prefix and the prefixed comparison of kind KIND, folded at compile
 * time (Skiplist.h). */
template <int KIND>
inline uint64_t prefixOf(const void *key)
{
    return VRAKSkiplist_keyPrefixInline(KIND, key);
}

template <int KIND>
inline int comparePrefixed(const VRAKSkiplistNode *r, uint64_t keyPrefix, const void *key)
{
    return VRAKSkiplist_comparePrefixedInline(KIND, r, keyPrefix, key);
}

template <bool FIND_ONLY, int KIND>
int searchKnown(const VRAKSkiplist *skiplist, const void *key, VRAKSkiplistNode **update)
{
    const uint64_t keyPrefix = prefixOf<KIND>(key);
    return searchWith<FIND_ONLY>(skiplist, update, [keyPrefix, key](const VRAKSkiplistNode *r) {
        return comparePrefixed<KIND>(r, keyPrefix, key);
    });
}

/* The recognised comparison kind of the list, or NONE. */
int knownKind(const VRAKSkiplist *skiplist)
{
    return skiplist->hasKnownCompare
               ? VRAKOrderedDataType_getKnownCompareKind((VRAKOrderedDataTypeCompareFunction)skiplist->compareFnc)
               : VRAK_ORDERED_DATA_TYPE_KNOWN_NONE;
}

/* The prefix a new node of the list keeps for its record. */
uint64_t nodeKeyPrefix(const VRAKSkiplist *skiplist, const void *userData)
{
    if (userData == nullptr) {
        return 0;
    }
    switch (knownKind(skiplist)) {
    case VRAK_ORDERED_DATA_TYPE_KNOWN_NONE: return 0;
    case VRAK_ORDERED_DATA_TYPE_KNOWN_UINT: return prefixOf<VRAK_ORDERED_DATA_TYPE_KNOWN_UINT>(userData);
    case VRAK_ORDERED_DATA_TYPE_KNOWN_POINTER:
    case VRAK_ORDERED_DATA_TYPE_KNOWN_QUAD_POINTER: return prefixOf<VRAK_ORDERED_DATA_TYPE_KNOWN_POINTER>(userData);
    default: return prefixOf<VRAK_ORDERED_DATA_TYPE_KNOWN_DOUBLE_UINT>(userData);
    }
}

template <bool FIND_ONLY>
int searchAny(const VRAKSkiplist *skiplist, const void *key, VRAKSkiplistNode **update)
{
    switch (knownKind(skiplist)) {
    case VRAK_ORDERED_DATA_TYPE_KNOWN_UINT:
        return searchKnown<FIND_ONLY, VRAK_ORDERED_DATA_TYPE_KNOWN_UINT>(skiplist, key, update);
    case VRAK_ORDERED_DATA_TYPE_KNOWN_DOUBLE_UINT:
        return searchKnown<FIND_ONLY, VRAK_ORDERED_DATA_TYPE_KNOWN_DOUBLE_UINT>(skiplist, key, update);
    case VRAK_ORDERED_DATA_TYPE_KNOWN_TRIPLE_UINT:
        return searchKnown<FIND_ONLY, VRAK_ORDERED_DATA_TYPE_KNOWN_TRIPLE_UINT>(skiplist, key, update);
    case VRAK_ORDERED_DATA_TYPE_KNOWN_QUAD_UINT:
        return searchKnown<FIND_ONLY, VRAK_ORDERED_DATA_TYPE_KNOWN_QUAD_UINT>(skiplist, key, update);
    case VRAK_ORDERED_DATA_TYPE_KNOWN_FIVE_UINT:
        return searchKnown<FIND_ONLY, VRAK_ORDERED_DATA_TYPE_KNOWN_FIVE_UINT>(skiplist, key, update);
    case VRAK_ORDERED_DATA_TYPE_KNOWN_SIX_UINT:
        return searchKnown<FIND_ONLY, VRAK_ORDERED_DATA_TYPE_KNOWN_SIX_UINT>(skiplist, key, update);
    case VRAK_ORDERED_DATA_TYPE_KNOWN_POINTER:
        return searchKnown<FIND_ONLY, VRAK_ORDERED_DATA_TYPE_KNOWN_POINTER>(skiplist, key, update);
    case VRAK_ORDERED_DATA_TYPE_KNOWN_QUAD_POINTER:
        return searchKnown<FIND_ONLY, VRAK_ORDERED_DATA_TYPE_KNOWN_QUAD_POINTER>(skiplist, key, update);
    default: break;
    }
    if (skiplist->compareExFnc != nullptr) {
        const VRAKSkiplistCompareExFunction f = skiplist->compareExFnc;
        void *const param = skiplist->compareExParam;
        return searchWith<FIND_ONLY>(skiplist, update,
                                     [f, param, key](const VRAKSkiplistNode *r) { return f(r->userData, key, param); });
    }
    const VRAKSkiplistCompareFunction f = skiplist->compareFnc;
    return searchWith<FIND_ONLY>(skiplist, update, [f, key](const VRAKSkiplistNode *r) { return f(r->userData, key); });
}

int searchEA(const VRAKSkiplist *skiplist, const void *key, VRAKSkiplistNode **update)
{
    return searchAny<false>(skiplist, key, update);
}

/* The node whose record compares equal to key, or NULL: the search of
 * searchEA, ended at the first equal record. */
VRAKSkiplistNode *findEA(const VRAKSkiplist *skiplist, const void *key)
{
    VRAKSkiplistNode *found[1] = {nullptr};
    return searchAny<true>(skiplist, key, found) == 0 ? found[0] : nullptr;
}

/* One comparison as the search makes it. */
int compareRecord(const VRAKSkiplist *skiplist, const void *userData, const void *key)
{
    if (skiplist->hasKnownCompare) {
        const int known =
            VRAKOrderedDataType_getKnownCompareKind((VRAKOrderedDataTypeCompareFunction)skiplist->compareFnc);
        if (known != VRAK_ORDERED_DATA_TYPE_KNOWN_NONE) {
            return VRAKOrderedDataType_compareKnownInline(known, userData, key);
        }
    }
    if (skiplist->compareExFnc != nullptr) {
        return skiplist->compareExFnc(userData, key, skiplist->compareExParam);
    }
    return skiplist->compareFnc(userData, key);
}

/* The insert positions at the end of every level: a walk along the links
 * without a comparison. */
void findEndEA(const VRAKSkiplist *skiplist, VRAKSkiplistNode **update)
{
    VRAKSkiplistNode *x = skiplist->head;
    for (int i = skiplist->currentLevel; i >= 0; --i) {
        while (forwardLinks(x)[i] != nullptr) {
            x = forwardLinks(x)[i];
        }
        update[i] = x;
    }
}

/* The nodes that precede, on levels 0 to top, a node whose level-0
 * predecessor is `from`: the one of level k is the nearest node from `from`
 * back of level k or more, and the head (whose level is the maximum) ends
 * every walk. false when the walk would exceed its step budget. */
bool walkBackEA(VRAKSkiplistNode *from, VRAKSkiplistNode **update, int top)
{
    int budget = 64;
    VRAKSkiplistNode *x = from;
    for (int k = 0; k <= top; ++k) {
        while (x->level < k) {
            if (--budget < 0) {
                return false;
            }
            x = x->backward;
        }
        update[k] = x;
    }
    return true;
}

/* The insert positions at the end of levels 0 to top, walked back from the
 * last node along the level-0 predecessors: the position of level k is the
 * last node of level k or more, and the head (whose level is the maximum)
 * ends every walk. Appending a record that sorts last - queues, sequence
 * numbers - so touches only the nodes at the end of the list, the ones the
 * appender itself made last, where the walk from the head goes through the
 * front (which a consumer may be taking apart on another core). A level-0
 * node needs no step at all; each higher level about twice the steps of the
 * one below. false when the walk would exceed its step budget (a tall node
 * far from the end): the caller then walks from the head. */
bool findEndBackwardEA(const VRAKSkiplist *skiplist, VRAKSkiplistNode **update, int top)
{
    return walkBackEA(skiplist->last, update, top);
}

/* Random bits for node levels from a generator of the calling thread
 * (xorshift64*): no state shared between threads, and 64 bits a draw, where
 * the OS layer's rand() gives 15 and so would cap levels at 14, too low for
 * lists beyond some 30,000 nodes. Seeded once per thread from the address of
 * its state and a process-wide serial. */
/* initial-exec: one load from the thread pointer instead of a
 * __tls_get_addr call per draw (eight bytes fit the static TLS room glibc
 * keeps even for a library loaded late). */
[[gnu::tls_model("initial-exec")]] thread_local uint64_t tls_levelState = 0;
std::atomic<uint64_t> g_levelSeedSerial{0};

uint64_t drawLevelBits()
{
    uint64_t x = tls_levelState;
    if (x == 0) {
        /* splitmix64 of the address and serial: never 0 in practice, and
         * forced odd so the xorshift state is never 0. */
        uint64_t z = (uint64_t)(uintptr_t)&tls_levelState ^
                     (g_levelSeedSerial.fetch_add(1, std::memory_order_relaxed) * 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        x = (z ^ (z >> 31)) | 1u;
    }
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    tls_levelState = x;
    return x * 0x2545F4914F6CDD1Dull;
}

uint8_t chooseLevelEA(VRAKSkiplist *skiplist, VRAKSkiplistNode **update)
{
    const VRAKSkiplistDescription *d = skiplist->description;
    uint32_t level;
    if (d->chooseLevelFnc != nullptr) {
        level = d->chooseLevelFnc(d->chooseLevelParam, d->maximumLevel, skiplist->nodeCount);
    } else {
        /* Each further level with probability 1/2 (a run of one bits),
         * within maximumLevel bits, and never more levels than halvings of
         * half the node count: a list of n nodes grows about log2(n) levels. */
        const uint64_t r = drawLevelBits() & ((1ull << (d->maximumLevel & 31u)) - 1u);
        const uint32_t byCount = (uint32_t)std::bit_width((uint32_t)(skiplist->nodeCount >> 1));
        const uint32_t ones = (uint32_t)std::countr_one(r);
        level = ones < byCount ? ones : byCount;
    }
    /* The head has maximumLevel + 1 links: a level beyond that (a faulty level
     * function) would link past it. */
    if (level > d->maximumLevel) {
        level = d->maximumLevel;
    }
    if (level > VRAK_SKIPLIST_LEVEL_LIMIT) {
        level = VRAK_SKIPLIST_LEVEL_LIMIT;
    }
    if (level > skiplist->currentLevel) {
        for (uint32_t k = (uint32_t)skiplist->currentLevel + 1; k <= level; ++k) {
            update[k] = skiplist->head;
        }
        storeCurrentLevel(skiplist, (uint8_t)level);
    }
    return (uint8_t)level;
}

/* The fields of a new node, which is not reachable yet (plain stores). */
inline void fillNode(const VRAKSkiplist *skiplist, VRAKSkiplistNode *node, uint8_t level, void *userData,
                     int32_t bucketIndex, uint8_t userFlag)
{
    node->level = level;
    node->userData = userData;
    node->bucketIndex = bucketIndex;
    node->userFlag = userFlag;
    node->keyPrefix = skiplist->hasKnownCompare ? nodeKeyPrefix(skiplist, userData) : 0;
}

VRAKSkiplistNode *insertEA(VRAKSkiplist *skiplist, VRAKSkiplistNode **update, uint8_t level, void *userData,
                           int32_t bucketIndex, uint8_t userFlag, const char *method)
{
    const VRAKSkiplistDescription *d = skiplist->description;
    VRAKSkiplistNode *node = d->createNodeFnc(level, skiplist->nodeCount, d->createNodeParam);
    if (node == nullptr) {
        SLLOG_PARAM(method, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "Node");
        return nullptr;
    }
    /* The node is not reachable yet: plain stores. All of its own links are
     * set before the first one that publishes it, so a reader that finds it
     * at any level can go on from it. */
    fillNode(skiplist, node, level, userData, bucketIndex, userFlag);
    for (int k = 0; k <= level; ++k) {
        forwardLinks(node)[k] = forwardLinks(update[k])[k];
    }
    node->backward = update[0];
    for (int k = 0; k <= level; ++k) {
        publishLink(&forwardLinks(update[k])[k], node);
    }
    if (forwardLinks(node)[0] != nullptr) {
        forwardLinks(node)[0]->backward = node;
    }
    if (skiplist->last == nullptr || skiplist->last == update[0]) {
        skiplist->last = node;
    }
    ++skiplist->nodeCount;
    return node;
}

/* Appends a node for a record that sorts after every node: the level is
 * drawn first (so only the positions of levels up to it are needed), then
 * found from the end of the list, or from the head when the list is empty
 * or the walk back runs long. */
VRAKSkiplistNode *appendEA(VRAKSkiplist *skiplist, VRAKSkiplistNode **update, void *userData, int32_t bucketIndex,
                           uint8_t userFlag, const char *method)
{
    const int inUse = skiplist->currentLevel;
    /* Levels above the ones in use get the head as their position here. */
    const uint8_t level = chooseLevelEA(skiplist, update);
    /* The node a level-0 node goes behind: the last one, or the head of an
     * empty list (whose level-0 link is null then). */
    VRAKSkiplistNode *const last =
        skiplist->last != nullptr ? skiplist->last : (skiplist->nodeCount == 0 ? skiplist->head : nullptr);
    if (level == 0 && last != nullptr) {
        /* Half the nodes, and a list's first one: linked behind the last
         * node on level 0 alone. */
        const VRAKSkiplistDescription *d = skiplist->description;
        VRAKSkiplistNode *node = d->createNodeFnc(0, skiplist->nodeCount, d->createNodeParam);
        if (node == nullptr) {
            SLLOG_PARAM(method, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "Node");
            return nullptr;
        }
        fillNode(skiplist, node, 0, userData, bucketIndex, userFlag);
        forwardLinks(node)[0] = nullptr;
        node->backward = last;
        publishLink(&forwardLinks(last)[0], node);
        skiplist->last = node;
        ++skiplist->nodeCount;
        return node;
    }
    const int top = level < inUse ? level : inUse;
    if (skiplist->last == nullptr || !findEndBackwardEA(skiplist, update, top)) {
        findEndEA(skiplist, update);
    }
    return insertEA(skiplist, update, level, userData, bucketIndex, userFlag, method);
}

/* Lowers the current level past the levels left empty by a removal. */
void lowerCurrentLevelEA(VRAKSkiplist *skiplist)
{
    uint8_t level = skiplist->currentLevel;
    while (level > 0 && forwardLinks(skiplist->head)[level] == nullptr) {
        --level;
    }
    if (level != skiplist->currentLevel) {
        storeCurrentLevel(skiplist, level);
    }
}

/* Unlinks node, preceded on each of its levels k by update[k]. */
VRAKSkiplistNode *unlinkEA(VRAKSkiplist *skiplist, VRAKSkiplistNode *node, VRAKSkiplistNode **update)
{
    for (int k = 0; k <= skiplist->currentLevel && k <= node->level; ++k) {
        if (forwardLinks(update[k])[k] != node) {
            break;
        }
        VRAKSkiplistNode *successor = forwardLinks(node)[k];
        publishLink(&forwardLinks(update[k])[k], successor);
        if (successor != nullptr && successor->backward == node) {
            successor->backward = update[k];
        }
    }
    if (skiplist->nodeCount == 1) {
        skiplist->last = nullptr;
    } else if (skiplist->last == node) {
        skiplist->last = update[0];
    }
    --skiplist->nodeCount;
    lowerCurrentLevelEA(skiplist);
    return node;
}

/* Unlinks the first node: the head precedes it on each of its own levels,
 * so only those links change (no position is gathered for the levels above
 * it), and the current level can drop only when the node reached it. A
 * queue taken from the front so costs a few stores whatever the list's
 * height. */
[[gnu::always_inline]] inline VRAKSkiplistNode *removeFirstEA(VRAKSkiplist *skiplist, VRAKSkiplistNode *node)
{
    VRAKSkiplistNode *const head = skiplist->head;
    const int top = node->level;
    for (int k = 0; k <= top; ++k) {
        if (forwardLinks(head)[k] != node) {
            break;
        }
        publishLink(&forwardLinks(head)[k], forwardLinks(node)[k]);
    }
    VRAKSkiplistNode *const successor = forwardLinks(node)[0];
    if (successor != nullptr) {
        successor->backward = head;
    } else {
        skiplist->last = nullptr;
    }
    --skiplist->nodeCount;
    if (top >= skiplist->currentLevel) {
        lowerCurrentLevelEA(skiplist);
    }
    return node;
}

/* Unlinks a node that is not the first (null for null or the head): its
 * predecessors walked back from its own level-0 one, or, past the step
 * budget (a tall node after a long run of short ones), the search for its
 * record. Out of line, so that taking the first node stays a few stores. */
[[gnu::noinline]] VRAKSkiplistNode *removeInnerNodeEA(VRAKSkiplist *skiplist, VRAKSkiplistNode *node)
{
    if (node == nullptr || node == skiplist->head) {
        return nullptr;
    }
    VRAKSkiplistNode *update[VRAK_SKIPLIST_UPDATE_SIZE];
    if (!walkBackEA(node->backward, update, node->level) &&
        (searchEA(skiplist, node->userData, update) != 0 || forwardLinks(update[0])[0] != node)) {
        return nullptr;
    }
    return unlinkEA(skiplist, node, update);
}

bool initCommon(VRAKSkiplist *skiplist, VRAKSkiplistDescription *description, void *headUserData,
                int32_t headBucketIndex, uint8_t headUserFlag, const char *method)
{
    memset(skiplist, 0, sizeof(*skiplist));
    uint8_t maximumLevel = description->maximumLevel;
    if (maximumLevel > VRAK_SKIPLIST_LEVEL_LIMIT) {
        maximumLevel = VRAK_SKIPLIST_LEVEL_LIMIT;
        description->maximumLevel = maximumLevel;
    }
    VRAKSkiplistNode *head = description->createNodeFnc(maximumLevel, 0, description->createNodeParam);
    if (head == nullptr) {
        SLLOG(method, ORX_LOG_CREATION_FAILURE_s, "head");
        return false;
    }
    head->userData = headUserData;
    head->level = maximumLevel;
    head->userFlag = headUserFlag;
    head->bucketIndex = headBucketIndex;
    head->keyPrefix = 0;
    head->backward = nullptr;
    for (int k = 0; k <= maximumLevel; ++k) {
        forwardLinks(head)[k] = nullptr;
    }
    skiplist->magic = VRAK_SKIPLIST_MAGIC;
    skiplist->head = head;
    skiplist->description = description;
    return true;
}

int32_t clampInitialCount(uint32_t count) { return count > 0x7FFFFFFFu ? 0x7FFFFFFF : (int32_t)count; }

/* poolFlags: the level pools' opt-in creation flags (the free list in the
 * free nodes, or 0). */
VRAKFastBufferPool *newLevelPool(uint32_t level, int32_t initialCount, uint32_t poolFlags)
{
    VRAKFastBufferPoolProperty property = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
    property.growth.initial = initialCount;
    property.growth.maximal = -1;
    property.growth.increment = -1;
    return VRAKFastBufferPool_newWithParams(VRAK_SKIPLIST_NODE_SIZE(level), 8, nullptr, nullptr, nullptr, nullptr,
                                            &property, kNodeTypeExpression,
                                            VRAK_FAST_BUFFER_POOL_FLAG_PARSE_TYPE_NAME | poolFlags);
}

/* The opt-in flags of an allocator's pools, as its level-0 pool holds them
 * (newPools always makes that pool when there are any). */
uint32_t levelPoolFlags(VRAKFastBufferPool *const *pools)
{
    return pools[0] == nullptr ? 0 : pools[0]->flags & VRAK_FAST_BUFFER_POOL_FLAG_FREE_LIST_IN_BUFFERS;
}

void deletePools(VRAKFastBufferPool **pools, uint32_t count)
{
    if (pools == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        VRAKFastBufferPool_delete(pools[i]);
        pools[i] = nullptr;
    }
    ORXOsapiHeap_freeArray(pools);
}

/* The pool array with the pools the expected count calls for; NULL on
 * failure (logged, nothing left allocated). */
VRAKFastBufferPool **newPools(uint8_t maximumLevel, uint32_t expectedCount, uint32_t poolFlags, const char *method)
{
    VRAKFastBufferPool **pools = nullptr;
    const uint32_t count = (uint32_t)maximumLevel + 1;
    if (!ORXOsapiHeap_allocateArray(&pools, count, struct VRAKFastBufferPool *)) {
        SLLOG_PARAM(method, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "poolArray");
        return nullptr;
    }
    for (uint32_t d = 0; d <= maximumLevel; ++d) {
        uint32_t initial = d < 32 ? expectedCount >> d : 0;
        uint32_t level = d;
        bool last = false;
        /* With flags, level 0 is always made: the pools made later take
         * their flags from it. */
        if (initial < 1 && (d > 0 || poolFlags == 0)) {
            initial = 1;
            level = maximumLevel;
            last = true;
        }
        pools[level] = newLevelPool(level, clampInitialCount(initial > 0 ? initial : 1), poolFlags);
        if (pools[level] == nullptr) {
            SLLOG_PARAM(method, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "Fast buffer pool");
            deletePools(pools, count);
            return nullptr;
        }
        if (last) {
            break;
        }
    }
    return pools;
}

/* Trims each level pool of an allocator with trim, each keeping at least
 * half of its nodes in use, and at least reserve, free (serialized by the
 * caller). The bytes given back. */
int64_t trimLevelPools(VRAKFastBufferPool **pools, uint8_t maximumLevel, int32_t reserve,
                       int64_t (*trim)(VRAKFastBufferPool *, int32_t) noexcept)
{
    int64_t bytes = 0;
    for (uint32_t level = 0; level <= (uint32_t)maximumLevel; ++level) {
        VRAKFastBufferPool *pool = pools[level];
        if (pool == nullptr) {
            continue;
        }
        VRAKFastBufferPoolInfo info;
        VRAKFastBufferPool_getInfo(pool, &info);
        bytes += trim(pool, info.buffersInUse / 2 > reserve ? info.buffersInUse / 2 : reserve);
    }
    return bytes;
}

} // namespace

extern "C" {

void VRAKSkiplistDescription_init(struct VRAKSkiplistDescription *description, uint8_t maximumLevel,
                                  VRAKSkiplistCreateNodeFunction createNodeFnc, void *createNodeParam,
                                  VRAKSkiplistDestroyNodeFunction destroyNodeFnc, void *destroyNodeParam,
                                  VRAKSkiplistChooseLevelFunction chooseLevelFnc, void *chooseLevelParam) noexcept
{
    description->createNodeFnc = createNodeFnc;
    description->createNodeParam = createNodeParam;
    description->destroyNodeFnc = destroyNodeFnc;
    description->destroyNodeParam = destroyNodeParam;
    description->chooseLevelFnc = chooseLevelFnc;
    description->chooseLevelParam = chooseLevelParam;
    description->maximumLevel = maximumLevel;
}

int32_t VRAKSkiplist_init(struct VRAKSkiplist *skiplist, struct VRAKSkiplistDescription *description,
                          VRAKSkiplistCompareFunction compareFnc, void *headUserData, int32_t headBucketIndex,
                          uint8_t headUserFlag) noexcept
{
    if (!initCommon(skiplist, description, headUserData, headBucketIndex, headUserFlag, "VRAKSkiplist_init")) {
        return 0;
    }
    skiplist->compareFnc = compareFnc;
    skiplist->hasKnownCompare = VRAKOrderedDataType_getKnownCompareKind(
                                    (VRAKOrderedDataTypeCompareFunction)compareFnc) != VRAK_ORDERED_DATA_TYPE_KNOWN_NONE
                                    ? 1
                                    : 0;
    return 1;
}

int32_t VRAKSkiplist_init_ex(struct VRAKSkiplist *skiplist, struct VRAKSkiplistDescription *description,
                             VRAKSkiplistCompareExFunction compareExFnc, void *compareExParam, void *headUserData,
                             int32_t headBucketIndex, uint8_t headUserFlag) noexcept
{
    if (!initCommon(skiplist, description, headUserData, headBucketIndex, headUserFlag, "VRAKSkiplist_init_ex")) {
        return 0;
    }
    skiplist->compareExFnc = compareExFnc;
    skiplist->compareExParam = compareExParam;
    return 1;
}

struct VRAKSkiplist *VRAKSkiplist_new(struct VRAKSkiplistDescription *description,
                                      VRAKSkiplistCompareFunction compareFnc, void *headUserData,
                                      int32_t headBucketIndex, uint8_t headUserFlag) noexcept
{
    VRAKSkiplist *skiplist = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&skiplist, struct VRAKSkiplist)) {
        return nullptr;
    }
    if (!VRAKSkiplist_init(skiplist, description, compareFnc, headUserData, headBucketIndex, headUserFlag)) {
        SLLOG("VRAKSkiplist_new", ORX_LOG_INIT_FAILURE_s, "list");
        ORXOsapiHeap_freeStructure(skiplist);
        return nullptr;
    }
    return skiplist;
}

struct VRAKSkiplist *VRAKSkiplist_new_ex(struct VRAKSkiplistDescription *description,
                                         VRAKSkiplistCompareExFunction compareExFnc, void *compareExParam,
                                         void *headUserData, int32_t headBucketIndex, uint8_t headUserFlag) noexcept
{
    VRAKSkiplist *skiplist = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&skiplist, struct VRAKSkiplist)) {
        return nullptr;
    }
    if (!VRAKSkiplist_init_ex(skiplist, description, compareExFnc, compareExParam, headUserData, headBucketIndex,
                              headUserFlag)) {
        SLLOG("VRAKSkiplist_new_ex", ORX_LOG_INIT_FAILURE_s, "list");
        ORXOsapiHeap_freeStructure(skiplist);
        return nullptr;
    }
    return skiplist;
}

void VRAKSkiplist_finalize(struct VRAKSkiplist *skiplist) noexcept
{
    if (skiplist == nullptr || skiplist->magic != VRAK_SKIPLIST_MAGIC) {
        return;
    }
    const VRAKSkiplistDescription *d = skiplist->description;
    VRAKSkiplistNode *node = forwardLinks(skiplist->head)[0];
    d->destroyNodeFnc(d->destroyNodeParam, skiplist->head);
    while (node != nullptr) {
        VRAKSkiplistNode *next = forwardLinks(node)[0];
        d->destroyNodeFnc(d->destroyNodeParam, node);
        node = next;
    }
    memset(skiplist, 0, sizeof(*skiplist));
}

int32_t VRAKSkiplist_switchNodeAllocatorEA(struct VRAKSkiplist *skiplist,
                                           struct VRAKSkiplistDescription *description) noexcept
{
    /* The head's links and the levels chosen for new nodes are sized by the
     * maximum level, so only a description of the same maximum may take over. */
    if (skiplist == nullptr || description == nullptr || skiplist->magic != VRAK_SKIPLIST_MAGIC ||
        skiplist->nodeCount != 0 || description->createNodeFnc == nullptr || description->destroyNodeFnc == nullptr ||
        description->maximumLevel != skiplist->description->maximumLevel) {
        return 0;
    }
    skiplist->description = description;
    return 1;
}

void VRAKSkiplist_delete(struct VRAKSkiplist *skiplist) noexcept
{
    if (skiplist == nullptr) {
        return;
    }
    VRAKSkiplist_finalize(skiplist);
    ORXOsapiHeap_freeStructure(skiplist);
}

struct VRAKSkiplistNode *VRAKSkiplist_assertNodeEA(struct VRAKSkiplist *skiplist, int32_t *alreadyExisted,
                                                   void *userData, int32_t bucketIndex, uint8_t userFlag) noexcept
{
    static const char *const METHOD_NAME = "VRAKSkiplist_assertNodeEA";
    VRAKSkiplistNode *update[VRAK_SKIPLIST_UPDATE_SIZE];
    /* A record that sorts after the last one (queues, sequence numbers)
     * goes to the end after one comparison instead of a search. */
    const VRAKSkiplistNode *last = skiplist->last;
    if (last != nullptr && last->userData != nullptr && compareRecord(skiplist, last->userData, userData) < 0) {
        if (alreadyExisted != nullptr) {
            *alreadyExisted = 0;
        }
        VRAKSkiplistNode *node = appendEA(skiplist, update, userData, bucketIndex, userFlag, METHOD_NAME);
        if (node == nullptr) {
            SLLOG_PARAM(METHOD_NAME, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "Skiplist node");
        }
        return node;
    }
    if (searchEA(skiplist, userData, update) == 0) {
        if (alreadyExisted != nullptr) {
            *alreadyExisted = 1;
        }
        return forwardLinks(update[0])[0];
    }
    if (alreadyExisted != nullptr) {
        *alreadyExisted = 0;
    }
    const uint8_t level = chooseLevelEA(skiplist, update);
    VRAKSkiplistNode *node = insertEA(skiplist, update, level, userData, bucketIndex, userFlag, METHOD_NAME);
    if (node == nullptr) {
        SLLOG_PARAM(METHOD_NAME, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "Skiplist node");
    }
    return node;
}

struct VRAKSkiplistNode *VRAKSkiplist_addNonExistingNodeAtEndEA(struct VRAKSkiplist *skiplist, void *userData,
                                                                int32_t bucketIndex, uint8_t userFlag) noexcept
{
    static const char *const METHOD_NAME = "VRAKSkiplist_addNonExistingNodeAtEndEA";
    VRAKSkiplistNode *update[VRAK_SKIPLIST_UPDATE_SIZE];
    VRAKSkiplistNode *node = appendEA(skiplist, update, userData, bucketIndex, userFlag, METHOD_NAME);
    if (node == nullptr) {
        SLLOG_PARAM(METHOD_NAME, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "Node");
    }
    return node;
}

struct VRAKSkiplistNode *VRAKSkiplist_removeNodeEA(struct VRAKSkiplist *skiplist, const void *key) noexcept
{
    VRAKSkiplistNode *const first = forwardLinks(skiplist->head)[0];
    if (first != nullptr && first->userData == key) {
        /* The first record itself (keys are unique, so it is the match). */
        return removeFirstEA(skiplist, first);
    }
    VRAKSkiplistNode *update[VRAK_SKIPLIST_UPDATE_SIZE];
    if (searchEA(skiplist, key, update) != 0) {
        return nullptr;
    }
    return unlinkEA(skiplist, forwardLinks(update[0])[0], update);
}

struct VRAKSkiplistNode *VRAKSkiplist_removeGivenNodeEA(struct VRAKSkiplist *skiplist,
                                                        struct VRAKSkiplistNode *node) noexcept
{
    if (node != nullptr && node == forwardLinks(skiplist->head)[0]) {
        return removeFirstEA(skiplist, node);
    }
    return removeInnerNodeEA(skiplist, node);
}

struct VRAKSkiplistNode *VRAKSkiplist_findNodeEA(const struct VRAKSkiplist *skiplist, const void *key) noexcept
{
    return findEA(skiplist, key);
}

void VRAKSkiplist_deleteNode(struct VRAKSkiplist *skiplist, struct VRAKSkiplistNode *node) noexcept
{
    if (skiplist == nullptr || node == nullptr) {
        return;
    }
    skiplist->description->destroyNodeFnc(skiplist->description->destroyNodeParam, node);
}

void VRAKSkiplist_clearEA(struct VRAKSkiplist *skiplist) noexcept
{
    if (skiplist == nullptr || skiplist->magic != VRAK_SKIPLIST_MAGIC) {
        return;
    }
    const VRAKSkiplistDescription *d = skiplist->description;
    VRAKSkiplistNode *node = forwardLinks(skiplist->head)[0];
    /* Unlink first, with the same atomic stores as a removal, so that a
     * lock-free reader starting now finds an empty list rather than nodes
     * being released. */
    for (int k = 0; k <= skiplist->head->level; ++k) {
        publishLink(&forwardLinks(skiplist->head)[k], nullptr);
    }
    storeCurrentLevel(skiplist, 0);
    skiplist->nodeCount = 0;
    skiplist->last = nullptr;
    while (node != nullptr) {
        VRAKSkiplistNode *next = forwardLinks(node)[0];
        d->destroyNodeFnc(d->destroyNodeParam, node);
        node = next;
    }
}

uint8_t VRAKSkiplist_getOptimumMaximumLevel(int32_t expectedCount) noexcept
{
    if (expectedCount < 1) {
        return VRAK_SKIPLIST_LEVEL_LIMIT;
    }
    if (expectedCount == 1) {
        return 1;
    }
    uint8_t k = 0;
    while (k < VRAK_SKIPLIST_LEVEL_LIMIT && ((int64_t)1 << k) < expectedCount) {
        ++k;
    }
    return k;
}

uint8_t VRAKSkiplist_getOptimumMaximumLevelWithLimit(int32_t expectedCount, int32_t limit) noexcept
{
    if (limit > 0 && (expectedCount < 0 || expectedCount > limit)) {
        expectedCount = limit;
    }
    return VRAKSkiplist_getOptimumMaximumLevel(expectedCount);
}

struct VRAKSkiplistNode *VRAKSkiplistDefaultAllocator_createSkiplistNode(uint8_t level, int32_t nodeCount,
                                                                         void *param) noexcept
{
    static const char *const METHOD_NAME = "VRAKSkiplistDefaultAllocator_createSkiplistNode";
    VRAKFastBufferPool **pools = (VRAKFastBufferPool **)param;
    if (level > VRAK_SKIPLIST_LEVEL_LIMIT) {
        return nullptr;
    }
    if (pools[level] == nullptr) {
        int32_t initial = nodeCount > 0 ? (int32_t)((uint32_t)nodeCount >> level) : 0;
        if (initial <= 2) {
            initial = 2;
        }
        pools[level] = newLevelPool(level, initial, levelPoolFlags(pools));
        if (pools[level] == nullptr) {
            SLLOG_PARAM(METHOD_NAME, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "Fast buffer pool for skiplist level %d.",
                        (int)level);
            return nullptr;
        }
    }
    VRAKSkiplistNode *node = (VRAKSkiplistNode *)VRAKFastBufferPool_getBufferInline(pools[level]);
    if (node == nullptr) {
        SLLOG_PARAM(METHOD_NAME, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "Skiplist node for level %d.", (int)level);
    }
    return node;
}

void VRAKSkiplistDefaultAllocator_destroySkiplistNode(void *param, struct VRAKSkiplistNode *node) noexcept
{
    if (node == nullptr) {
        return;
    }
    VRAKFastBufferPool **pools = (VRAKFastBufferPool **)param;
    VRAKFastBufferPool_returnBufferInline(pools[node->level], node);
}

struct VRAKSkiplistNode *VRAKSkiplistDefaultAllocator_createHandOverNode(uint8_t level, int32_t nodeCount,
                                                                         void *param) noexcept
{
    VRAKSkiplistNode *node = VRAKSkiplistDefaultAllocator_createSkiplistNode(level, nodeCount, param);
    if (node != nullptr) {
        VRAKFastBufferPool_prefetchTopEA(((VRAKFastBufferPool **)param)[level]);
    }
    return node;
}

void VRAKSkiplistDefaultAllocator_destroyHandOverNode(void *param, struct VRAKSkiplistNode *node) noexcept
{
    if (node == nullptr) {
        return;
    }
    VRAKFastBufferPool *pool = ((VRAKFastBufferPool **)param)[node->level];
    VRAKFastBufferPool_returnBufferInline(pool, node);
    VRAKFastBufferPool_prefetchReturnSlotsEA(pool);
}

struct VRAKSkiplistNode *VRAKSkiplistDefaultAllocator_createSkiplistNodeSafe(uint8_t level, int32_t nodeCount,
                                                                             void *param) noexcept
{
    static const char *const METHOD_NAME = "VRAKSkiplistDefaultAllocator_createSkiplistNodeSafe";
    VRAKSkiplistDefaultAllocatorParameter *p = (VRAKSkiplistDefaultAllocatorParameter *)param;
    if (ORXOsapiSemaphore_take(p->mutex, nullptr) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        SLLOG_PARAM(METHOD_NAME, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "%s", kAllocatorMutexText);
        return nullptr;
    }
    VRAKSkiplistNode *node = VRAKSkiplistDefaultAllocator_createSkiplistNode(level, nodeCount, p->pools);
    if (ORXOsapiSemaphore_give(p->mutex) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        SLLOG_PARAM(METHOD_NAME, ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE, "%s", kAllocatorMutexText);
    }
    return node;
}

void VRAKSkiplistDefaultAllocator_destroySkiplistNodeSafe(void *param, struct VRAKSkiplistNode *node) noexcept
{
    static const char *const METHOD_NAME = "VRAKSkiplistDefaultAllocator_destroySkiplistNodeSafe";
    VRAKSkiplistDefaultAllocatorParameter *p = (VRAKSkiplistDefaultAllocatorParameter *)param;
    if (ORXOsapiSemaphore_take(p->mutex, nullptr) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        SLLOG_PARAM(METHOD_NAME, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "%s", kAllocatorMutexText);
        return;
    }
    VRAKSkiplistDefaultAllocator_destroySkiplistNode(p->pools, node);
    if (ORXOsapiSemaphore_give(p->mutex) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        SLLOG_PARAM(METHOD_NAME, ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE, "%s", kAllocatorMutexText);
    }
}

int32_t VRAKSkiplist_newDefaultAllocator(struct VRAKSkiplistDescription *description, uint8_t maximumLevel,
                                         uint32_t expectedCount) noexcept
{
    return VRAKSkiplist_newDefaultAllocatorWithPoolFlags(description, maximumLevel, expectedCount, 0);
}

int32_t VRAKSkiplist_newDefaultAllocatorWithPoolFlags(struct VRAKSkiplistDescription *description, uint8_t maximumLevel,
                                                      uint32_t expectedCount, uint32_t poolFlags) noexcept
{
    if (maximumLevel > VRAK_SKIPLIST_LEVEL_LIMIT) {
        maximumLevel = VRAK_SKIPLIST_LEVEL_LIMIT;
    }
    VRAKFastBufferPool **pools =
        newPools(maximumLevel, expectedCount, poolFlags & VRAK_FAST_BUFFER_POOL_FLAG_FREE_LIST_IN_BUFFERS,
                 "VRAKSkiplist_newDefaultAllocator");
    if (pools == nullptr) {
        return 0;
    }
    VRAKSkiplistDescription_init(description, maximumLevel, VRAKSkiplistDefaultAllocator_createSkiplistNode, pools,
                                 VRAKSkiplistDefaultAllocator_destroySkiplistNode, pools, nullptr, nullptr);
    return 1;
}

int32_t VRAKSkiplist_newHandOverAllocator(struct VRAKSkiplistDescription *description, uint8_t maximumLevel,
                                          uint32_t expectedCount) noexcept
{
    if (!VRAKSkiplist_newDefaultAllocator(description, maximumLevel, expectedCount)) {
        return 0;
    }
    description->createNodeFnc = VRAKSkiplistDefaultAllocator_createHandOverNode;
    description->destroyNodeFnc = VRAKSkiplistDefaultAllocator_destroyHandOverNode;
    return 1;
}

void VRAKSkiplist_deleteDefaultAllocator(struct VRAKSkiplistDescription *description) noexcept
{
    if (description == nullptr || (description->createNodeFnc != VRAKSkiplistDefaultAllocator_createSkiplistNode &&
                                   description->createNodeFnc != VRAKSkiplistDefaultAllocator_createHandOverNode)) {
        return;
    }
    deletePools((VRAKFastBufferPool **)description->createNodeParam, (uint32_t)description->maximumLevel + 1);
    description->createNodeFnc = nullptr;
    description->createNodeParam = nullptr;
    description->destroyNodeParam = nullptr;
}

int32_t VRAKSkiplist_newDefaultAllocatorSafe(struct VRAKSkiplistDescription *description, uint8_t maximumLevel,
                                             uint32_t expectedCount) noexcept
{
    static const char *const METHOD_NAME = "VRAKSkiplist_newDefaultAllocatorSafe";
    if (maximumLevel > VRAK_SKIPLIST_LEVEL_LIMIT) {
        maximumLevel = VRAK_SKIPLIST_LEVEL_LIMIT;
    }
    VRAKSkiplistDefaultAllocatorParameter *p = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&p, struct VRAKSkiplistDefaultAllocatorParameter)) {
        SLLOG_PARAM(METHOD_NAME, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "allocatorParameter");
        return 0;
    }
    p->mutex = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_MUTEX, nullptr);
    if (p->mutex == nullptr) {
        SLLOG_PARAM(METHOD_NAME, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "allocatorParameter mutex");
        ORXOsapiHeap_freeStructure(p);
        return 0;
    }
    p->pools = newPools(maximumLevel, expectedCount, 0, METHOD_NAME);
    if (p->pools == nullptr) {
        ORXOsapiSemaphore_delete(p->mutex);
        ORXOsapiHeap_freeStructure(p);
        return 0;
    }
    VRAKSkiplistDescription_init(description, maximumLevel, VRAKSkiplistDefaultAllocator_createSkiplistNodeSafe, p,
                                 VRAKSkiplistDefaultAllocator_destroySkiplistNodeSafe, p, nullptr, nullptr);
    return 1;
}

int64_t VRAKSkiplist_trimDefaultAllocator(struct VRAKSkiplistDescription *description, int32_t reserve) noexcept
{
    if (description == nullptr || description->createNodeParam == nullptr ||
        (description->createNodeFnc != VRAKSkiplistDefaultAllocator_createSkiplistNode &&
         description->createNodeFnc != VRAKSkiplistDefaultAllocator_createHandOverNode)) {
        return 0;
    }
    return trimLevelPools((VRAKFastBufferPool **)description->createNodeParam, description->maximumLevel, reserve,
                          VRAKFastBufferPool_trimExcess);
}

int64_t VRAKSkiplist_trimDefaultAllocatorSafe(struct VRAKSkiplistDescription *description, int32_t reserve) noexcept
{
    static const char *const METHOD_NAME = "VRAKSkiplist_trimDefaultAllocatorSafe";
    if (description == nullptr || description->createNodeParam == nullptr ||
        description->createNodeFnc != VRAKSkiplistDefaultAllocator_createSkiplistNodeSafe) {
        return 0;
    }
    VRAKSkiplistDefaultAllocatorParameter *p = (VRAKSkiplistDefaultAllocatorParameter *)description->createNodeParam;
    if (ORXOsapiSemaphore_take(p->mutex, nullptr) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        SLLOG_PARAM(METHOD_NAME, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "%s", kAllocatorMutexText);
        return 0;
    }
    const int64_t bytes = trimLevelPools(p->pools, description->maximumLevel, reserve, VRAKFastBufferPool_trim);
    if (ORXOsapiSemaphore_give(p->mutex) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        SLLOG_PARAM(METHOD_NAME, ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE, "%s", kAllocatorMutexText);
    }
    return bytes;
}

void VRAKSkiplist_deleteDefaultAllocatorSafe(struct VRAKSkiplistDescription *description) noexcept
{
    /* Only a parameter record this allocator made may be taken apart. */
    if (description == nullptr || description->createNodeParam == nullptr ||
        description->createNodeFnc != VRAKSkiplistDefaultAllocator_createSkiplistNodeSafe) {
        return;
    }
    VRAKSkiplistDefaultAllocatorParameter *p = (VRAKSkiplistDefaultAllocatorParameter *)description->createNodeParam;
    deletePools(p->pools, (uint32_t)description->maximumLevel + 1);
    ORXOsapiSemaphore_delete(p->mutex);
    ORXOsapiHeap_freeStructure(p);
    description->createNodeFnc = nullptr;
    description->createNodeParam = nullptr;
    description->destroyNodeParam = nullptr;
}

int32_t VRAKManagedSkiplist_initializeWithParams(struct VRAKManagedSkiplist *managed, const char *userDataTypeName,
                                                 int32_t userDataSize, int32_t userDataAlignment,
                                                 VRAKSkiplistCompareFunction compareFnc,
                                                 const struct VRAKManagedSkiplistProperty *property) noexcept
{
    static const char *const METHOD_NAME = "VRAKManagedSkiplist_initializeWithParams";
    if (property == nullptr) {
        property = &VRAK_MANAGED_SKIPLIST_PROPERTY_DEFAULT;
    }
    memset(managed, 0, sizeof(*managed));
    if (property->useMutex) {
        managed->mutex = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_MUTEX, nullptr);
        if (managed->mutex == nullptr) {
            SLLOG(METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "mutex");
            VRAKManagedSkiplist_finalize(managed);
            return 0;
        }
    }
    if (property->createUserDataPool) {
        VRAKFastBufferPoolProperty poolProperty = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
        poolProperty.growth = property->userDataPoolProperty.growth;
        managed->userDataPool = VRAKFastBufferPool_newWithParams(userDataSize, userDataAlignment, nullptr, nullptr,
                                                                 nullptr, nullptr, &poolProperty, userDataTypeName, 0);
        if (managed->userDataPool == nullptr) {
            SLLOG(METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "userDataPool");
            VRAKManagedSkiplist_finalize(managed);
            return 0;
        }
    }
    const uint8_t maximumLevel = VRAKSkiplist_getOptimumMaximumLevel(property->expectedElementCount);
    const int32_t initial = property->userDataPoolProperty.growth.initial;
    if (!VRAKSkiplist_newDefaultAllocator(&managed->description, maximumLevel, initial > 0 ? (uint32_t)initial : 0u)) {
        SLLOG(METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "description");
        VRAKManagedSkiplist_finalize(managed);
        return 0;
    }
    if (!VRAKSkiplist_init(&managed->skiplist, &managed->description, compareFnc, nullptr, 0, 0)) {
        SLLOG(METHOD_NAME, ORX_LOG_INIT_FAILURE_s, "list");
        VRAKManagedSkiplist_finalize(managed);
        return 0;
    }
    return 1;
}

void VRAKManagedSkiplist_finalize(struct VRAKManagedSkiplist *managed) noexcept
{
    static const char *const METHOD_NAME = "VRAKManagedSkiplist_finalize";
    if (managed == nullptr) {
        return;
    }
    if (managed->mutex != nullptr && ORXOsapiSemaphore_take(managed->mutex, nullptr) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        SLLOG(METHOD_NAME, ORX_LOG_MUTEX_TAKE_FAILURE);
    }
    if (managed->skiplist.magic == VRAK_SKIPLIST_MAGIC) {
        if (managed->userDataPool != nullptr) {
            for (VRAKSkiplistNode *node = VRAKSkiplist_getFirstNode(&managed->skiplist); node != nullptr;
                 node = VRAKSkiplistNode_getNext(node)) {
                VRAKFastBufferPool_returnBuffer(managed->userDataPool, node->userData);
            }
        }
        VRAKSkiplist_finalize(&managed->skiplist);
    }
    VRAKSkiplist_deleteDefaultAllocator(&managed->description);
    VRAKFastBufferPool_delete(managed->userDataPool);
    managed->userDataPool = nullptr;
    if (managed->mutex != nullptr) {
        struct ORXOsapiSemaphore *mutex = managed->mutex;
        managed->mutex = nullptr;
        if (ORXOsapiSemaphore_give(mutex) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
            SLLOG(METHOD_NAME, ORX_LOG_MUTEX_GIVE_FAILURE);
        }
        ORXOsapiSemaphore_delete(mutex);
    }
}

void VRAKManagedSkiplistIterator_initialize(struct VRAKManagedSkiplistIterator *iterator,
                                            struct VRAKManagedSkiplist *managed) noexcept
{
    iterator->skiplist = &managed->skiplist;
    iterator->node = managed->skiplist.head;
    iterator->userData = nullptr;
}

void VRAKManagedSkiplistIterator_finalize(struct VRAKManagedSkiplistIterator *iterator) noexcept
{
    iterator->skiplist = nullptr;
}

int32_t VRAKManagedSkiplistIterator_next(struct VRAKManagedSkiplistIterator *iterator) noexcept
{
    if (iterator->node == nullptr) {
        return 0;
    }
    iterator->node = VRAKSkiplistNode_getNext(iterator->node);
    if (iterator->node == nullptr) {
        return 0;
    }
    iterator->userData = iterator->node->userData;
    return 1;
}

int32_t VRAKManagedSkiplistIterator_prev(struct VRAKManagedSkiplistIterator *iterator) noexcept
{
    if (iterator->node == nullptr) {
        return 0;
    }
    iterator->node = iterator->node->backward;
    if (iterator->node == nullptr || iterator->node == iterator->skiplist->head) {
        return 0;
    }
    iterator->userData = iterator->node->userData;
    return 1;
}

int32_t VRAKManagedSkiplistIterator_getElementCount(const struct VRAKManagedSkiplistIterator *iterator) noexcept
{
    return iterator->skiplist->nodeCount;
}

} // extern "C"
