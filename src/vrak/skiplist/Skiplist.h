/* Skiplist: the ordered container of the system.
 *
 * Each node points at one caller record that is also the key; nodes stay in
 * ascending order of the comparison and keys never repeat. Nodes come from the
 * node allocator of a VRAKSkiplistDescription (the default allocators keep one
 * fast buffer pool per level). The EA operations take no lock: the caller
 * holds whatever protects the list.
 */
#ifndef vrak_skiplist_Skiplist_h
#define vrak_skiplist_Skiplist_h

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "log/Export.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/orderedDataType/OrderedDataType.h"

#define VRAK_SKIPLIST_MAGIC 0x7344u
/* Levels run from 0 to 31; a search keeps 32 update positions. */
#define VRAK_SKIPLIST_LEVEL_LIMIT 31
#define VRAK_SKIPLIST_UPDATE_SIZE 32

ORX_EXTERN_C_BEGIN

struct ORXOsapiSemaphore;
struct VRAKSkiplistNode;

typedef int (*VRAKSkiplistCompareFunction)(const void *nodeUserData, const void *key);
typedef int (*VRAKSkiplistCompareExFunction)(const void *nodeUserData, const void *key, void *param);
typedef struct VRAKSkiplistNode *(*VRAKSkiplistCreateNodeFunction)(uint8_t level, int32_t nodeCount, void *param);
typedef void (*VRAKSkiplistDestroyNodeFunction)(void *param, struct VRAKSkiplistNode *node);
typedef uint8_t (*VRAKSkiplistChooseLevelFunction)(void *param, uint8_t maximumLevel, int32_t nodeCount);

struct VRAKSkiplistNode {
    void *userData;
    uint8_t level; /* the node has level + 1 forward links */
    uint8_t userFlag;
    int32_t bucketIndex;
    /* The first key words of userData, kept at insertion when the list has a
     * known comparison (hasKnownCompare): the search compares them in the
     * node and reads the record only when they are equal and the key has
     * more words. So a record's key must not change while it is linked (it
     * could not anyway without breaking the order). 0 otherwise. */
    uint64_t keyPrefix;
    struct VRAKSkiplistNode *backward;   /* level-0 predecessor; the head for the first node */
    struct VRAKSkiplistNode *forward[1]; /* level + 1 links */
};

/* Bytes of a node of level L (40 + 8 * L: the 32 + 8 * L of the links and
 * fields, and the key prefix). */
#define VRAK_SKIPLIST_NODE_SIZE(L)                                                                                     \
    ((int32_t)(offsetof(struct VRAKSkiplistNode, forward) + sizeof(void *) * ((size_t)(L) + 1)))

struct VRAKSkiplistDescription {
    VRAKSkiplistCreateNodeFunction createNodeFnc;
    void *createNodeParam;
    VRAKSkiplistDestroyNodeFunction destroyNodeFnc;
    void *destroyNodeParam;
    VRAKSkiplistChooseLevelFunction chooseLevelFnc; /* NULL: built-in random choice */
    void *chooseLevelParam;
    uint8_t maximumLevel; /* at most 31 */
};

struct VRAKSkiplist {
    uint32_t magic; /* 0x7344 once initialised, 0 after finalization */
    int32_t nodeCount;
    struct VRAKSkiplistNode *head;
    struct VRAKSkiplistNode *last;
    struct VRAKSkiplistDescription *description; /* not owned */
    VRAKSkiplistCompareFunction compareFnc;
    uint8_t currentLevel;
    VRAKSkiplistCompareExFunction compareExFnc;
    void *compareExParam;
    int32_t hasKnownCompare; /* 1 when compareFnc is compared inline by the search */
};

struct VRAKSkiplistDefaultAllocatorParameter {
    struct VRAKFastBufferPool **pools;
    struct ORXOsapiSemaphore *mutex;
};

struct VRAKManagedSkiplistProperty {
    struct VRAKFastBufferPoolProperty userDataPoolProperty;
    int32_t useMutex;
    int32_t createUserDataPool;
    int32_t expectedElementCount;
};

struct VRAKManagedSkiplist {
    struct VRAKFastBufferPool *userDataPool;
    struct ORXOsapiSemaphore *mutex;
    struct VRAKSkiplistDescription description;
    struct VRAKSkiplist skiplist;
};

struct VRAKManagedSkiplistIterator {
    struct VRAKSkiplist *skiplist;
    struct VRAKSkiplistNode *node;
    void *userData;
};

extern ORXDllVariable const struct VRAKManagedSkiplistProperty VRAK_MANAGED_SKIPLIST_PROPERTY_DEFAULT;

ORXDllExport void VRAKSkiplistDescription_init(struct VRAKSkiplistDescription *description, uint8_t maximumLevel,
                                               VRAKSkiplistCreateNodeFunction createNodeFnc, void *createNodeParam,
                                               VRAKSkiplistDestroyNodeFunction destroyNodeFnc, void *destroyNodeParam,
                                               VRAKSkiplistChooseLevelFunction chooseLevelFnc,
                                               void *chooseLevelParam) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKSkiplist_init(struct VRAKSkiplist *skiplist, struct VRAKSkiplistDescription *description,
                                       VRAKSkiplistCompareFunction compareFnc, void *headUserData,
                                       int32_t headBucketIndex, uint8_t headUserFlag) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKSkiplist_init_ex(struct VRAKSkiplist *skiplist, struct VRAKSkiplistDescription *description,
                                          VRAKSkiplistCompareExFunction compareExFnc, void *compareExParam,
                                          void *headUserData, int32_t headBucketIndex,
                                          uint8_t headUserFlag) ORX_NOEXCEPT;
ORXDllExport struct VRAKSkiplist *VRAKSkiplist_new(struct VRAKSkiplistDescription *description,
                                                   VRAKSkiplistCompareFunction compareFnc, void *headUserData,
                                                   int32_t headBucketIndex, uint8_t headUserFlag) ORX_NOEXCEPT;
ORXDllExport struct VRAKSkiplist *VRAKSkiplist_new_ex(struct VRAKSkiplistDescription *description,
                                                      VRAKSkiplistCompareExFunction compareExFnc, void *compareExParam,
                                                      void *headUserData, int32_t headBucketIndex,
                                                      uint8_t headUserFlag) ORX_NOEXCEPT;
ORXDllExport void VRAKSkiplist_finalize(struct VRAKSkiplist *skiplist) ORX_NOEXCEPT;
ORXDllExport void VRAKSkiplist_delete(struct VRAKSkiplist *skiplist) ORX_NOEXCEPT;

ORXDllExport struct VRAKSkiplistNode *VRAKSkiplist_assertNodeEA(struct VRAKSkiplist *skiplist, int32_t *alreadyExisted,
                                                                void *userData, int32_t bucketIndex,
                                                                uint8_t userFlag) ORX_NOEXCEPT;
ORXDllExport struct VRAKSkiplistNode *VRAKSkiplist_addNonExistingNodeAtEndEA(struct VRAKSkiplist *skiplist,
                                                                             void *userData, int32_t bucketIndex,
                                                                             uint8_t userFlag) ORX_NOEXCEPT;
ORXDllExport struct VRAKSkiplistNode *VRAKSkiplist_removeNodeEA(struct VRAKSkiplist *skiplist,
                                                                const void *key) ORX_NOEXCEPT;
/* Unlinks a node of this list that the caller holds (from a find, the
 * first or last node, or a walk) and returns it for deleteNode: the removal
 * of its record without a search from the top, its predecessors found
 * walking back from it. null for null or the head. */
ORXDllExport struct VRAKSkiplistNode *VRAKSkiplist_removeGivenNodeEA(struct VRAKSkiplist *skiplist,
                                                                     struct VRAKSkiplistNode *node) ORX_NOEXCEPT;
ORXDllExport struct VRAKSkiplistNode *VRAKSkiplist_findNodeEA(const struct VRAKSkiplist *skiplist,
                                                              const void *key) ORX_NOEXCEPT;
ORXDllExport void VRAKSkiplist_deleteNode(struct VRAKSkiplist *skiplist, struct VRAKSkiplistNode *node) ORX_NOEXCEPT;
ORXDllExport void VRAKSkiplist_clearEA(struct VRAKSkiplist *skiplist) ORX_NOEXCEPT;
/* Makes an empty list take its nodes from (and give them back to) another
 * description's allocator, for example one whose lock the caller holds anyway.
 * The head stays the one made by the list's first allocator, and finalize
 * gives it back to the list's description: switch back before the list is
 * finalized. 0 (nothing changed) when the list has nodes, is not
 * initialised, or the description has another maximum level. */
ORXDllExport int32_t VRAKSkiplist_switchNodeAllocatorEA(struct VRAKSkiplist *skiplist,
                                                        struct VRAKSkiplistDescription *description) ORX_NOEXCEPT;

ORXDllExport uint8_t VRAKSkiplist_getOptimumMaximumLevel(int32_t expectedCount) ORX_NOEXCEPT;
ORXDllExport uint8_t VRAKSkiplist_getOptimumMaximumLevelWithLimit(int32_t expectedCount, int32_t limit) ORX_NOEXCEPT;

ORXDllExport int32_t VRAKSkiplist_newDefaultAllocator(struct VRAKSkiplistDescription *description, uint8_t maximumLevel,
                                                      uint32_t expectedCount) ORX_NOEXCEPT;
/* As VRAKSkiplist_newDefaultAllocator, with opt-in creation flags for the
 * level pools: VRAK_FAST_BUFFER_POOL_FLAG_FREE_LIST_IN_BUFFERS (the others
 * are ignored) keeps the free list in the free nodes, so a node costs its
 * own bytes only; a destroyed node's first pointer-sized bytes (userData)
 * then hold the link to the next free node. The level-0 pool is made at
 * once even for an expected count of 0. */
ORXDllExport int32_t VRAKSkiplist_newDefaultAllocatorWithPoolFlags(struct VRAKSkiplistDescription *description,
                                                                   uint8_t maximumLevel, uint32_t expectedCount,
                                                                   uint32_t poolFlags) ORX_NOEXCEPT;
ORXDllExport void VRAKSkiplist_deleteDefaultAllocator(struct VRAKSkiplistDescription *description) ORX_NOEXCEPT;
/* The default allocator for the nodes of lists that one thread fills and
 * another empties (a producer and a consumer, each holding the list's lock
 * in turn): the same pools, but taking a node asks the CPU for the next
 * free nodes of its level and returning one for the next slots of the
 * level's free stack, so that they cross from the other core while the
 * caller works. Deleted with VRAKSkiplist_deleteDefaultAllocator. */
ORXDllExport int32_t VRAKSkiplist_newHandOverAllocator(struct VRAKSkiplistDescription *description,
                                                       uint8_t maximumLevel, uint32_t expectedCount) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKSkiplist_newDefaultAllocatorSafe(struct VRAKSkiplistDescription *description,
                                                          uint8_t maximumLevel, uint32_t expectedCount) ORX_NOEXCEPT;
ORXDllExport void VRAKSkiplist_deleteDefaultAllocatorSafe(struct VRAKSkiplistDescription *description) ORX_NOEXCEPT;
/* Gives the wholly free blocks of a thread-safe default allocator's level
 * pools back to the heap (VRAKFastBufferPool_trim), each level keeping at
 * least half of its nodes in use, and at least reserve, free; under the
 * allocator's mutex. The bytes given back; 0 for a description this
 * allocator did not make. */
ORXDllExport int64_t VRAKSkiplist_trimDefaultAllocatorSafe(struct VRAKSkiplistDescription *description,
                                                           int32_t reserve) ORX_NOEXCEPT;
/* As trimDefaultAllocatorSafe, for a default or hand-over allocator, whose
 * user serializes it as for a node's creation; each level pool is trimmed
 * through VRAKFastBufferPool_trimExcess, so that a removal path may call it
 * at a constant cost until there is enough to give back. 0 for a
 * description this allocator did not make. */
ORXDllExport int64_t VRAKSkiplist_trimDefaultAllocator(struct VRAKSkiplistDescription *description,
                                                       int32_t reserve) ORX_NOEXCEPT;
ORXDllExport struct VRAKSkiplistNode *VRAKSkiplistDefaultAllocator_createSkiplistNode(uint8_t level, int32_t nodeCount,
                                                                                      void *param) ORX_NOEXCEPT;
ORXDllExport void VRAKSkiplistDefaultAllocator_destroySkiplistNode(void *param,
                                                                   struct VRAKSkiplistNode *node) ORX_NOEXCEPT;
ORXDllExport struct VRAKSkiplistNode *VRAKSkiplistDefaultAllocator_createHandOverNode(uint8_t level, int32_t nodeCount,
                                                                                      void *param) ORX_NOEXCEPT;
ORXDllExport void VRAKSkiplistDefaultAllocator_destroyHandOverNode(void *param,
                                                                   struct VRAKSkiplistNode *node) ORX_NOEXCEPT;
ORXDllExport struct VRAKSkiplistNode *
VRAKSkiplistDefaultAllocator_createSkiplistNodeSafe(uint8_t level, int32_t nodeCount, void *param) ORX_NOEXCEPT;
ORXDllExport void VRAKSkiplistDefaultAllocator_destroySkiplistNodeSafe(void *param,
                                                                       struct VRAKSkiplistNode *node) ORX_NOEXCEPT;

ORXDllExport int32_t VRAKManagedSkiplist_initializeWithParams(
    struct VRAKManagedSkiplist *managed, const char *userDataTypeName, int32_t userDataSize, int32_t userDataAlignment,
    VRAKSkiplistCompareFunction compareFnc, const struct VRAKManagedSkiplistProperty *property) ORX_NOEXCEPT;
ORXDllExport void VRAKManagedSkiplist_finalize(struct VRAKManagedSkiplist *managed) ORX_NOEXCEPT;
ORXDllExport void VRAKManagedSkiplistIterator_initialize(struct VRAKManagedSkiplistIterator *iterator,
                                                         struct VRAKManagedSkiplist *managed) ORX_NOEXCEPT;
ORXDllExport void VRAKManagedSkiplistIterator_finalize(struct VRAKManagedSkiplistIterator *iterator) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKManagedSkiplistIterator_next(struct VRAKManagedSkiplistIterator *iterator) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKManagedSkiplistIterator_prev(struct VRAKManagedSkiplistIterator *iterator) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKManagedSkiplistIterator_getElementCount(const struct VRAKManagedSkiplistIterator *iterator)
    ORX_NOEXCEPT;

/* ---- Key prefixes ------------------------------------------------------
 * A list with a recognised comparison (hasKnownCompare) keeps in each node
 * the first key words of its record (keyPrefix), so a search compares in the
 * node and reads the record only on equal prefixes. `kind` is the list's
 * VRAK_ORDERED_DATA_TYPE_KNOWN_* code (not NONE); called with a constant
 * kind, both fold to a few instructions. */

/* The prefix of a key of kind `kind`: the first pointer word (pointer
 * kinds), the first 32-bit word (one-word keys), or the first two 32-bit
 * words as one number, the first one high. As unsigned 64-bit numbers,
 * prefixes order exactly as the words they hold compare. */
static inline uint64_t VRAKSkiplist_keyPrefixInline(int kind, const void *key)
{
    if ((kind & 0x10) != 0) {
        uintptr_t p;
        memcpy(&p, key, sizeof p);
        return (uint64_t)p;
    }
    if (kind == VRAK_ORDERED_DATA_TYPE_KNOWN_UINT) {
        uint32_t w;
        memcpy(&w, key, sizeof w);
        return w;
    }
    uint32_t w[2];
    memcpy(w, key, sizeof w);
    return ((uint64_t)w[0] << 32) | w[1];
}

/* The comparison of kind `kind` of node r's record with `key`, whose prefix
 * is keyPrefix: the prefixes first; the record is read only when they are
 * equal and the key has words beyond them. */
static inline int VRAKSkiplist_comparePrefixedInline(int kind, const struct VRAKSkiplistNode *r, uint64_t keyPrefix,
                                                     const void *key)
{
    if (r->keyPrefix != keyPrefix) {
        return r->keyPrefix < keyPrefix ? -1 : 1;
    }
    if ((kind & 0x10) != 0) {
        const int words = kind & 0xF;
        return words == 1 ? 0
                          : VRAKOrderedDataType_comparePointerWordsInline((const uintptr_t *)r->userData + 1,
                                                                          (const uintptr_t *)key + 1, words - 1);
    }
    return kind <= VRAK_ORDERED_DATA_TYPE_KNOWN_DOUBLE_UINT
               ? 0
               : VRAKOrderedDataType_compareUIntWordsInline((const uint32_t *)r->userData + 2,
                                                            (const uint32_t *)key + 2, kind - 2);
}

/* ---- Reading the list (caller holds the list's lock) ------------------- */

static inline struct VRAKSkiplistNode *VRAKSkiplist_getFirstNode(const struct VRAKSkiplist *skiplist)
{
    return skiplist->head->forward[0];
}

static inline struct VRAKSkiplistNode *VRAKSkiplist_getLastNode(const struct VRAKSkiplist *skiplist)
{
    return skiplist->last;
}

static inline int32_t VRAKSkiplist_getNodeCount(const struct VRAKSkiplist *skiplist) { return skiplist->nodeCount; }

static inline struct VRAKSkiplistNode *VRAKSkiplistNode_getNext(const struct VRAKSkiplistNode *node)
{
    return node->forward[0];
}

/* The predecessor, NULL when it is the head (whose backward link is NULL). */
static inline struct VRAKSkiplistNode *VRAKSkiplistNode_getPrev(const struct VRAKSkiplistNode *node)
{
    struct VRAKSkiplistNode *prev = node->backward;
    return (prev == NULL || prev->backward == NULL) ? NULL : prev;
}

static inline void *VRAKSkiplistNode_getUserData(const struct VRAKSkiplistNode *node) { return node->userData; }

ORX_EXTERN_C_END

#endif /* vrak_skiplist_Skiplist_h */
