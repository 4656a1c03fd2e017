/* Index manager of a reader queue.
 *
 * Records and ownership:
 * - PRESReaderQueueIndexManager (heap): the property copy; three skiplist
 *   node allocators (index list, indexed samples of every index, conditions
 *   of every index); the index pool; the index list (by name); the triggered
 *   and changed condition lists and the handed-out flag.
 * - PRESReaderQueueIndex (index pool buffer): its name, the sample skiplist
 *   (indexed samples by view, then reception and writer sequence numbers),
 *   the condition skiplist (conditions by key view, then condition id), the
 *   indexed-sample pool and the condition pool it owns.
 * - A condition buffer: PRESReaderQueueIndexConditionNode, then the
 *   PRESPsIndexCondition, then the user data (at the user-data alignment).
 *
 * Invariant kept by add, update and remove: a condition is in the triggered
 * list exactly when its matching count is above 0; a condition whose count
 * dropped to 0 goes to the changed list until the list is cleared.
 *
 * Lifecycle: _new, createIndex, createIndexCondition, addSample /
 * updateSample / removeSample as the queue changes, getIndexConditionLists
 * after each change, deleteIndexCondition, deleteIndex, _delete. Everything
 * runs under the owning reader's exclusive area.
 */
#include "pres/readerQueue/IndexManager.h"
#include "pres/readerQueue/IndexManager_impl.h"

#include <stddef.h>
#include <string.h>

#include "log/common/LogTemplates.h"
#include "osapi/memory/Heap.h"
#include "pres/PresLog.h"

namespace zeph::pres::detail {
namespace {

// Adds the level, the reader queue's submodule mask and the method name to a PRESLog_msg call, so
// a log site gives only the template and its arguments. The ## drops the comma before an empty
// argument list.
#define INDEX_LOG(LEVEL, METHOD, TMPL, ...)                                                                            \
    PRESLog_msg((LEVEL), PRES_SUBMODULE_MASK_READER_QUEUE, (METHOD), (TMPL), ##__VA_ARGS__)

/* ---- Orders ------------------------------------------------------------------ */

int compareSequenceNumbers(const struct VRAKSequenceNumber *a, const struct VRAKSequenceNumber *b)
{
    // The high word decides and the low word counts only between equal high words: {high 1, low 5}
    // comes after {high 0, low 9}, although its low word is smaller.
    if (a->high != b->high) {
        return a->high < b->high ? -1 : 1;
    }
    if (a->low != b->low) {
        return a->low < b->low ? -1 : 1;
    }
    return 0;
}

// Runs the index's own comparison and folds its result to -1, 0 or 1, so a function that returns,
// say, -37 serves as well as one that returns -1. Both skiplists of the index are sorted by it, so
// it must give one consistent order and the same answer for the same pair for as long as either
// record is listed.
int compareViews(const struct PRESReaderQueueIndex *index, const struct PRESReaderQueueIndexSampleView *a,
                 const struct PRESReaderQueueIndexSampleView *b)
{
    const int32_t c = index->compareFnc(a, b, index->userParam);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

/* Sample skiplist: view, then reception sequence number, then writer one. */
int compareIndexSamples(const void *nodeUserData, const void *key, void *param)
{
    const auto *index = (const struct PRESReaderQueueIndex *)param;
    const auto *a = (const struct PRESReaderQueueIndexSample *)nodeUserData;
    const auto *b = (const struct PRESReaderQueueIndexSample *)key;
    // The key view must lead the order: it keeps the samples of one key side by side, so that a
    // walk can start at the first of them and stop at the first other key. The two sequence
    // numbers only separate samples with equal keys. The state fields take no part, which lets an
    // update change them in place.
    int c = compareViews(index, &a->view, &b->view);
    if (c == 0) {
        c = compareSequenceNumbers(&a->view.receptionSequenceNumber, &b->view.receptionSequenceNumber);
    }
    if (c == 0) {
        c = compareSequenceNumbers(&a->view.writerSequenceNumber, &b->view.writerSequenceNumber);
    }
    return c;
}

/* Condition skiplist: key view, then condition id. */
int compareConditions(const void *nodeUserData, const void *key, void *param)
{
    const auto *index = (const struct PRESReaderQueueIndex *)param;
    const auto *a = (const struct PRESPsIndexCondition *)nodeUserData;
    const auto *b = (const struct PRESPsIndexCondition *)key;
    // Conditions with the same key lie side by side for the same reason as the samples. The id
    // then keeps them apart, in order of creation: with equal keys, id 3 comes before id 7.
    // Without it, a second condition on a key would count as a duplicate of the first.
    const int c = compareViews(index, &a->key.view, &b->key.view);
    if (c != 0) {
        return c;
    }
    return a->conditionId == b->conditionId ? 0 : (a->conditionId < b->conditionId ? -1 : 1);
}

/* Index list: names as unsigned bytes (the name leads the index record). */
int compareIndexNames(const void *nodeUserData, const void *key)
{
    /* strcmp compares as unsigned char. */
    const int c = strcmp((const char *)nodeUserData, (const char *)key);
    // The key may be a bare character array, as in a lookup, or a whole index record, as in an
    // insertion. Both work because only the leading name bytes are read.
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

/* The first node whose record is not below key (null: none), walking the
 * levels of the list as a search does. below(record) is record < key. */
template <typename Below>
struct VRAKSkiplistNode *firstNotBelow(const struct VRAKSkiplist *skiplist, Below below)
{
    // On each level the walk moves right while the next record is still below the key, then drops
    // one level, so x stays the last node known to be below the key. On level 0 its successor is
    // the answer. below must hold for a leading stretch of the list and for nothing after it,
    // which is so when it tests the key view that leads both sort orders.
    struct VRAKSkiplistNode *x = skiplist->head;
    for (int i = skiplist->currentLevel; i >= 0; --i) {
        for (;;) {
            struct VRAKSkiplistNode *r = x->forward[i];
            if (r == nullptr || r->userData == nullptr || !below(r->userData)) {
                break;
            }
            x = r;
        }
    }
    // The result can also be a node with null userData, which marks the end of the list like a
    // null node does. Callers therefore test both before they read the record.
    return x->forward[0];
}

/* ---- States and lists ---------------------------------------------------------- */

bool statesMatch(const struct PRESPsIndexCondition *condition, int32_t sampleState, int32_t viewState,
                 int32_t instanceState)
{
    // Each state must share at least one bit with its mask, and the three tests are joined by
    // "and". A mask of 3 accepts a state of 1 or 2, while a mask of 0 accepts nothing and so keeps
    // the condition from ever matching.
    return (sampleState & condition->sampleStateMask) != 0 && (viewState & condition->viewStateMask) != 0 &&
           (instanceState & condition->instanceStateMask) != 0;
}

// Takes the states from the view it is given. Passing the stored record's view or the caller's new
// one is how an update tells "matched before" from "matches now".
bool viewMatches(const struct PRESPsIndexCondition *condition, const struct PRESReaderQueueIndexSampleView *view)
{
    return statesMatch(condition, view->sampleState, view->viewState, view->instanceState);
}

// Takes the node out of whichever of the two lists holds it. The node itself knows its list, so
// callers need not, and a node in neither list is left as it is.
void unlinkNode(struct PRESReaderQueueIndexConditionNode *node)
{
    struct VRAKInlineList *list = node->node.inlineList;
    if (list != nullptr) {
        VRAKInlineList_removeNodeEA(list, &node->node);
    }
}

// Called when a count rises from 0 to 1. The condition may still stand in the changed list from an
// earlier drop to 0, so it is unlinked first; a node can be in one list only. The newest triggered
// condition goes to the front, with its mark cleared.
void moveToTriggered(struct PRESReaderQueueIndex *index, struct PRESPsIndexCondition *condition)
{
    unlinkNode(condition->listNode);
    condition->listNode->marked = 0;
    VRAKInlineList_addNodeToFrontEA(index->triggeredList, &condition->listNode->node);
}

// Called when a count falls from 1 to 0, with the condition still in the triggered list.
void moveToChanged(struct PRESReaderQueueIndex *index, struct PRESPsIndexCondition *condition)
{
    unlinkNode(condition->listNode);
    // A raised flag means the present contents of the changed list were already given to a caller.
    // They are dropped before the new entry goes in, so the next caller sees only changes since
    // the last hand-out. Clearing also lowers the flag, so further drops pile up behind this one.
    if (*index->handedOutFlag) {
        PRESReaderQueueIndexManager_clearChangedIndexConditionList(index->changedList, index->handedOutFlag);
    }
    VRAKInlineList_addNodeToFrontEA(index->changedList, &condition->listNode->node);
}

/* Applies a change of one sample's contribution (-1, 0 or +1) to a
 * condition's count and moves it between the lists on 0 <-> 1. */
void applyDelta(struct PRESReaderQueueIndex *index, struct PRESPsIndexCondition *condition, int delta)
{
    // Only the steps between 0 and 1 touch the lists. Counts going 0, 1, 2, 1, 0 move the
    // condition to the triggered list at the first step and to the changed list at the last; the
    // two steps between change only the number. A delta of 0 does nothing, and a count of 0 is not
    // lowered further.
    if (delta > 0) {
        if (condition->matchingCount++ == 0) {
            moveToTriggered(index, condition);
        }
    } else if (delta < 0 && condition->matchingCount > 0) {
        if (--condition->matchingCount == 0) {
            moveToChanged(index, condition);
        }
    }
}

/* Visits every condition whose key equals view, in condition order. */
template <typename Visit>
void forEachConditionWithKey(struct PRESReaderQueueIndex *index, const struct PRESReaderQueueIndexSampleView *view,
                             Visit visit)
{
    // Searches by key view alone, without an id, and so lands on the oldest condition of that key.
    // The loop below then runs to the first condition with a different key.
    struct VRAKSkiplistNode *node = firstNotBelow(&index->conditionList, [&](const void *record) {
        return compareViews(index, &((const struct PRESPsIndexCondition *)record)->key.view, view) < 0;
    });
    for (; node != nullptr && node->userData != nullptr; node = node->forward[0]) {
        auto *condition = (struct PRESPsIndexCondition *)node->userData;
        if (compareViews(index, &condition->key.view, view) != 0) {
            break;
        }
        // visit may move the condition between the triggered and changed lists, as these use the
        // condition's list node and not the skiplist. It must not add or delete conditions, since
        // the walk goes on from the current skiplist node.
        visit(condition);
    }
}

/* The record equal to view (same key and tie-break keys), or null. */
struct PRESReaderQueueIndexSample *findSample(struct PRESReaderQueueIndex *index,
                                              const struct PRESReaderQueueIndexSampleView *view)
{
    // The comparison reads only the view, so a probe on the stack with a null queueSample is
    // enough. The states in view may differ from the stored ones; key and sequence numbers must be
    // the same.
    struct PRESReaderQueueIndexSample probe;
    memset(&probe, 0, sizeof(probe));
    probe.view = *view;
    struct VRAKSkiplistNode *node = VRAKSkiplist_findNodeEA(&index->sampleList, &probe);
    return node == nullptr ? nullptr : (struct PRESReaderQueueIndexSample *)node->userData;
}

/* The bytes of one condition buffer: the slot, then the user data at the
 * user-data alignment; -1 when the sizes are invalid. An alignment of 0 or
 * one that is not a power of two cannot place the user data and is refused
 * like a negative one. */
int32_t computeConditionBufferSize(int32_t userDataSize, int32_t userDataAlignment, int32_t *userDataOffset)
{
    // For a power of two, a & (a - 1) is 0: 8 & 7 is 0, whereas 12 & 11 is 8 and is refused. The
    // test also applies when the user data size is 0, so an index without user data still needs a
    // valid alignment.
    if (userDataSize < 0 || userDataAlignment <= 0 || (userDataAlignment & (userDataAlignment - 1)) != 0) {
        return -1;
    }
    // Rounds the slot size up to the next multiple of the alignment. If the slot took 100 bytes
    // and the alignment were 16, the offset would be 115 / 16 * 16 = 112, and 20 bytes of user
    // data would make a buffer of 132. The sums are done in 64 bits so that a size near INT32_MAX
    // is caught by the check below and does not wrap.
    const int64_t slot = (int64_t)sizeof(struct PRESReaderQueueIndexConditionSlot);
    const int64_t offset = (slot + userDataAlignment - 1) / userDataAlignment * userDataAlignment;
    if (userDataSize == 0) {
        *userDataOffset = 0;
        return (int32_t)slot;
    }
    if (offset + userDataSize > INT32_MAX) {
        return -1;
    }
    *userDataOffset = (int32_t)offset;
    return (int32_t)(offset + userDataSize);
}

// Deletes conditions from the front until none is left, one by one, because each may also stand in
// the manager's triggered or changed list and must leave it before its buffer goes back. The magic
// test skips a list that was not initialised.
void releaseConditions(struct PRESReaderQueueIndex *index)
{
    while (index->conditionList.magic == VRAK_SKIPLIST_MAGIC && VRAKSkiplist_getNodeCount(&index->conditionList) > 0) {
        auto *condition = (struct PRESPsIndexCondition *)VRAKSkiplist_getFirstNode(&index->conditionList)->userData;
        PRESReaderQueueIndex_deleteIndexCondition(index, nullptr, condition);
    }
}

// Returns the records to the pool first, then empties the skiplist in one go. The counts of the
// conditions are not lowered, so this is only for an index that is being torn down; in normal use
// samples leave through removeSampleFromIndex.
void releaseSamples(struct PRESReaderQueueIndex *index)
{
    if (index->sampleList.magic != VRAK_SKIPLIST_MAGIC) {
        return;
    }
    struct VRAKSkiplistNode *node = VRAKSkiplist_getFirstNode(&index->sampleList);
    for (; node != nullptr && node->userData != nullptr; node = node->forward[0]) {
        VRAKFastBufferPool_returnBuffer(index->samplePool, node->userData);
    }
    VRAKSkiplist_clearEA(&index->sampleList);
}

/* ---- One index: samples ----------------------------------------------------------- */

/* 1 on success (also when an equal record was already there). */
int32_t addSampleToIndex(struct PRESReaderQueueIndex *index, void *queueSample,
                         const struct PRESReaderQueueIndexSampleView *view)
{
    static const char *const METHOD_NAME = "PRESReaderQueueIndex_addSample";
    // The record is filled before the insertion because it serves as the search key as well as the
    // stored data.
    auto *record = (struct PRESReaderQueueIndexSample *)VRAKFastBufferPool_getBufferWithSize(index->samplePool, -1);
    if (record == nullptr) {
        INDEX_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_GET_FAILURE_s, "indexed sample");
        return 0;
    }
    record->queueSample = queueSample;
    record->view = *view;
    int32_t existed = 0;
    if (VRAKSkiplist_assertNodeEA(&index->sampleList, &existed, record, 0, 0) == nullptr) {
        INDEX_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ADD_FAILURE_s, "sample to index");
        VRAKFastBufferPool_returnBuffer(index->samplePool, record);
        return 0;
    }
    // The record already in the index stays, with its own queueSample and states, and the new one
    // goes back to the pool. Returning before the conditions are visited keeps the sample from
    // being counted twice.
    if (existed) {
        INDEX_LOG(ORX_LOG_BIT_WARNING, METHOD_NAME, ORX_LOG_ADD_FAILURE_s, "sample already exists");
        VRAKFastBufferPool_returnBuffer(index->samplePool, record);
        return 1;
    }
    // Only conditions on the sample's own key can match, so the visit is limited to these. Each
    // whose masks accept the states goes up by one, and becomes triggered if this is its first
    // match.
    forEachConditionWithKey(index, view, [&](struct PRESPsIndexCondition *condition) {
        applyDelta(index, condition, viewMatches(condition, view) ? 1 : 0);
    });
    return 1;
}

/* 0 when the index does not hold the sample. */
int32_t removeSampleFromIndex(struct PRESReaderQueueIndex *index, const struct PRESReaderQueueIndexSampleView *view,
                              bool logAbsence)
{
    struct PRESReaderQueueIndexSample probe;
    memset(&probe, 0, sizeof(probe));
    probe.view = *view;
    struct VRAKSkiplistNode *node = VRAKSkiplist_removeNodeEA(&index->sampleList, &probe);
    if (node == nullptr) {
        if (logAbsence) {
            INDEX_LOG(ORX_LOG_BIT_ERROR, "PRESReaderQueueIndexManager_removeSample", ORX_LOG_ANY_FAILURE_ss,
                      "sample removal failed for index ", index->name);
        }
        return 0;
    }
    // The record is taken from the node before the node is deleted. It belongs to the sample pool
    // and not to the node, so it stays readable until it is returned at the end.
    auto *record = (struct PRESReaderQueueIndexSample *)node->userData;
    VRAKSkiplist_deleteNode(&index->sampleList, node);
    // Uses the stored view and not the caller's. The counts were built from the stored states; if
    // the caller's states are newer, testing those could lower a count that was never raised, or
    // leave one too high.
    forEachConditionWithKey(index, &record->view, [&](struct PRESPsIndexCondition *condition) {
        applyDelta(index, condition, viewMatches(condition, &record->view) ? -1 : 0);
    });
    VRAKFastBufferPool_returnBuffer(index->samplePool, record);
    return 1;
}

// Changes the states of a sample already in the index and corrects the counts to fit. The sample
// keeps its place, because the states are not part of the sort order.
int32_t updateSampleInIndex(struct PRESReaderQueueIndex *index, const struct PRESReaderQueueIndexSampleView *view)
{
    struct PRESReaderQueueIndexSample *record = findSample(index, view);
    if (record == nullptr) {
        INDEX_LOG(ORX_LOG_BIT_ERROR, "PRESReaderQueueIndex_updateSample", ORX_LOG_ANY_FAILURE_ss,
                  "update sample failed for index ", index->name);
        return 0;
    }
    forEachConditionWithKey(index, view, [&](struct PRESPsIndexCondition *condition) {
        // The difference is the change in the count: +1 when the sample starts to match, -1 when
        // it stops, 0 when it matches both times or neither time. A sample that still matches thus
        // causes no move between the lists.
        const int now = viewMatches(condition, view) ? 1 : 0;
        const int before = viewMatches(condition, &record->view) ? 1 : 0;
        applyDelta(index, condition, now - before);
    });
    // Stored only after the visit, which needs the old states for its "before" value. If they were
    // written first, each difference would be 0 and the counts would no longer fit the samples.
    record->view.sampleState = view->sampleState;
    record->view.viewState = view->viewState;
    record->view.instanceState = view->instanceState;
    return 1;
}

/* ---- Manager helpers ---------------------------------------------------------------- */

void cutName(char out[PRES_READER_QUEUE_INDEX_NAME_MAX_LENGTH + 1], const char *name)
{
    // Copies at most the maximum length into a buffer one byte longer that was zeroed first, so
    // the result is always terminated. Longer names are cut, and two names that agree in that many
    // leading bytes mean the same index. Creation and lookup both cut, so a long name still finds
    // its index. name must not be null.
    memset(out, 0, PRES_READER_QUEUE_INDEX_NAME_MAX_LENGTH + 1);
    strncpy(out, name, PRES_READER_QUEUE_INDEX_NAME_MAX_LENGTH);
}

// Limits the expected count before the skiplist level is derived from it: with a cap of 0x10000
// (65536), an expected count of 200000 gives the level for 65536. Smaller values pass through
// unchanged.
uint8_t levelFor(int32_t expected, int32_t cap)
{
    return VRAKSkiplist_getOptimumMaximumLevel(expected > cap ? cap : expected);
}

} // namespace
} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

/* ---- Index ------------------------------------------------------------------------- */

int32_t PRESReaderQueueIndex_initialize(struct PRESReaderQueueIndex *index, struct PRESReaderQueueIndexManager *manager,
                                        const char *name, PRESReaderQueueIndexCompareFnc compareFnc, void *userParam,
                                        int32_t userDataSize, int32_t userDataAlignment) noexcept
{
    static const char *const METHOD_NAME = "PRESReaderQueueIndex_initialize";
    // Zeroing comes first so that the cleanup at fail can tell what was made: the lists by their
    // magic, the pools by a null pointer.
    memset(index, 0, sizeof(*index));
    index->userParam = userParam;
    // The index keeps pointers into the manager, so its conditions enter lists shared by all
    // indexes of that manager. The manager must stay at its address and outlive the index.
    index->triggeredList = &manager->triggeredList;
    index->changedList = &manager->changedList;
    index->handedOutFlag = &manager->changedListHandedOut;
    index->userDataSize = userDataSize;
    index->userDataAlignment = userDataAlignment;
    index->compareFnc = compareFnc;
    struct VRAKFastBufferPoolProperty poolProperty;
    // Declared with its value ahead of the first goto, since C++ does not allow a jump forward
    // past an initialised variable into its scope.
    int32_t conditionSize = 0;
    // Each list gets the index itself as the comparison parameter, because the comparisons need
    // its compareFnc and userParam. These must be set by now, and the index must not be moved
    // afterwards.
    if (!VRAKSkiplist_init_ex(&index->sampleList, &manager->sampleNodeDescription, compareIndexSamples, index, nullptr,
                              0, 0) ||
        !VRAKSkiplist_init_ex(&index->conditionList, &manager->conditionNodeDescription, compareConditions, index,
                              nullptr, 0, 0)) {
        INDEX_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_INIT_FAILURE_s, "indexed sample list");
        goto fail;
    }
    memset(&poolProperty, 0, sizeof(poolProperty));
    poolProperty.growth = manager->property.sampleGrowth;
    index->samplePool =
        VRAKFastBufferPool_newWithParams((int32_t)sizeof(struct PRESReaderQueueIndexSample), 8, nullptr, nullptr,
                                         nullptr, nullptr, &poolProperty, "struct PRESReaderQueueIndexSample", 0);
    if (index->samplePool == nullptr) {
        INDEX_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "indexed sample pool");
        goto fail;
    }
    conditionSize = computeConditionBufferSize(userDataSize, userDataAlignment, &index->userDataOffset);
    if (conditionSize < 0) {
        INDEX_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_UNEXPECTED_VALUE_sd, "totalSize", -1);
        goto fail;
    }
    memset(&poolProperty, 0, sizeof(poolProperty));
    poolProperty.growth.initial = 2;
    poolProperty.growth.maximal = -1;
    poolProperty.growth.increment = -1;
    /* The buffer starts at the stricter of the slot's and the user data's
     * alignment, so that the user data lie aligned in memory too. */
    index->conditionPool =
        VRAKFastBufferPool_newWithParams(conditionSize,
                                         userDataAlignment > (int32_t)alignof(struct PRESReaderQueueIndexConditionSlot)
                                             ? userDataAlignment
                                             : (int32_t)alignof(struct PRESReaderQueueIndexConditionSlot),
                                         nullptr, nullptr, nullptr, nullptr, &poolProperty, "ORX_CDR_OCTET_ALIGN", 0);
    if (index->conditionPool == nullptr) {
        INDEX_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "index condition pool");
        goto fail;
    }
    // The name is the sort key of the manager's index list, so it must be in place before the
    // index is inserted there and must not change while it is listed.
    cutName(index->name, name);
    index->nextConditionId = 0;
    return 1;
fail:
    PRESReaderQueueIndex_finalize(index);
    return 0;
}

// Takes down a complete index or one whose initialisation stopped half way, checking each part
// before it is released. The index record itself stays with the caller, who returns it to the
// pool.
void PRESReaderQueueIndex_finalize(struct PRESReaderQueueIndex *index) noexcept
{
    // The records go back before the lists and pools that hold them are destroyed. Releasing the
    // samples ahead of the conditions, without touching the counts, also means that no condition
    // passes through the changed list on its way out.
    releaseSamples(index);
    releaseConditions(index);
    if (index->sampleList.magic == VRAK_SKIPLIST_MAGIC) {
        VRAKSkiplist_finalize(&index->sampleList);
    }
    if (index->conditionList.magic == VRAK_SKIPLIST_MAGIC) {
        VRAKSkiplist_finalize(&index->conditionList);
    }
    if (index->samplePool != nullptr) {
        VRAKFastBufferPool_delete(index->samplePool);
        index->samplePool = nullptr;
    }
    if (index->conditionPool != nullptr) {
        VRAKFastBufferPool_delete(index->conditionPool);
        index->conditionPool = nullptr;
    }
}

struct PRESPsIndexCondition *
PRESReaderQueueIndex_createIndexCondition(struct PRESReaderQueueIndex *index, void *owner,
                                          const struct PRESReaderQueueIndexSampleView *keyInfo, int32_t sampleStateMask,
                                          int32_t viewStateMask, int32_t instanceStateMask) noexcept
{
    static const char *const METHOD_NAME = "PRESReaderQueueIndex_createIndexCondition";
    auto *slot =
        (struct PRESReaderQueueIndexConditionSlot *)VRAKFastBufferPool_getBufferWithSize(index->conditionPool, -1);
    if (slot == nullptr) {
        INDEX_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_GET_FAILURE_s, "index condition node");
        return nullptr;
    }
    // Clears only the slot, so a new condition starts with a count of 0 and in neither list. User
    // data behind the slot are not set here.
    memset(slot, 0, sizeof(*slot));
    struct PRESPsIndexCondition *condition = &slot->condition;
    condition->headerWord0 = 0;
    condition->headerWord1 = 1;
    // The key view is copied into the condition, and the masks are stored beside it. matchingCount
    // is worked out from these values, so they must stay as they are while the condition is in the
    // index: a changed key would break the sort order, and a changed mask would leave the count
    // wrong.
    condition->key.view = *keyInfo;
    condition->sampleStateMask = sampleStateMask;
    condition->viewStateMask = viewStateMask;
    condition->instanceStateMask = instanceStateMask;
    condition->owner = owner;
    condition->index = index;
    condition->userParam = index->userParam;
    condition->userData = index->userDataSize > 0 ? (char *)slot + index->userDataOffset : nullptr;
    condition->listNode = &slot->node;
    // Ids count up within one index, and an id is used up even when the insertion below fails. Two
    // indexes can therefore have conditions with the same id.
    condition->conditionId = index->nextConditionId++;
    int32_t existed = 0;
    if (VRAKSkiplist_assertNodeEA(&index->conditionList, &existed, condition, 0, 0) == nullptr) {
        INDEX_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ADD_FAILURE_s, "index condition to index");
        VRAKFastBufferPool_returnBuffer(index->conditionPool, slot);
        return nullptr;
    }
    if (existed) {
        INDEX_LOG(ORX_LOG_BIT_WARNING, METHOD_NAME, ORX_LOG_ADD_FAILURE_s, "index condition already exists");
    }
    // Counts the samples that were in the index before the condition. With three samples on the
    // key, two of them accepted by the masks, the count ends at 2 and the condition is in the
    // triggered list when it is returned. With no match it is in neither list.
    struct VRAKSkiplistNode *node = firstNotBelow(&index->sampleList, [&](const void *record) {
        return compareViews(index, &((const struct PRESReaderQueueIndexSample *)record)->view, keyInfo) < 0;
    });
    for (; node != nullptr && node->userData != nullptr; node = node->forward[0]) {
        const auto *record = (const struct PRESReaderQueueIndexSample *)node->userData;
        if (compareViews(index, &record->view, keyInfo) != 0) {
            break;
        }
        if (viewMatches(condition, &record->view)) {
            applyDelta(index, condition, 1);
        }
    }
    return condition;
}

int32_t PRESReaderQueueIndex_deleteIndexCondition(struct PRESReaderQueueIndex *index, void *unused,
                                                  struct PRESPsIndexCondition *condition) noexcept
{
    (void)unused;
    // Every path returns 1, so the result does not tell whether a condition was deleted. The
    // condition must still be readable memory, as the search compares its key and id.
    if (index == nullptr || condition == nullptr || index->conditionList.magic != VRAK_SKIPLIST_MAGIC) {
        return 1;
    }
    struct VRAKSkiplistNode *node = VRAKSkiplist_findNodeEA(&index->conditionList, condition);
    // An equal key and id are not proof enough, because each index numbers its conditions from 0.
    // The address settles whether this very condition was found.
    if (node == nullptr || node->userData != condition) {
        return 1; /* not this index's: its buffer is not ours to return */
    }
    VRAKSkiplist_removeNodeEA(&index->conditionList, condition);
    VRAKSkiplist_deleteNode(&index->conditionList, node);
    // A deleted condition leaves the triggered or changed list at once and is not reported as
    // changed. This must come before the buffer is returned, since the list node lies inside that
    // buffer.
    unlinkNode(condition->listNode);
    // The list node is at the start of the slot, so its address is also that of the buffer taken
    // from the pool.
    VRAKFastBufferPool_returnBuffer(index->conditionPool, condition->listNode);
    return 1;
}

// Searches for the first sample with the condition's key and walks on while the key stays the
// same, copying the queueSample pointer of each that the masks accept. The results come in
// reception order, then writer order. At most capacity pointers are written; a count equal to
// capacity may mean that more samples match. The samples stay in the index.
void PRESReaderQueueIndexCondition_getMatchingSamples(struct PRESReaderQueueIndex *index, void **samples,
                                                      int32_t *count, int32_t capacity,
                                                      const struct PRESPsIndexCondition *condition) noexcept
{
    int32_t copied = 0;
    struct VRAKSkiplistNode *node = firstNotBelow(&index->sampleList, [&](const void *record) {
        return compareViews(index, &((const struct PRESReaderQueueIndexSample *)record)->view, &condition->key.view) <
               0;
    });
    for (; node != nullptr && node->userData != nullptr && copied < capacity; node = node->forward[0]) {
        const auto *record = (const struct PRESReaderQueueIndexSample *)node->userData;
        if (compareViews(index, &record->view, &condition->key.view) != 0) {
            break;
        }
        if (viewMatches(condition, &record->view)) {
            samples[copied++] = record->queueSample;
        }
    }
    *count = copied;
}

int32_t PRESPsIndexCondition_getSampleStateMask(const struct PRESPsIndexCondition *condition) noexcept
{
    return condition->sampleStateMask;
}

int32_t PRESPsIndexCondition_getViewStateMask(const struct PRESPsIndexCondition *condition) noexcept
{
    return condition->viewStateMask;
}

int32_t PRESPsIndexCondition_getInstanceStateMask(const struct PRESPsIndexCondition *condition) noexcept
{
    return condition->instanceStateMask;
}

/* ---- Manager --------------------------------------------------------------------------- */

struct PRESReaderQueueIndexManager *
PRESReaderQueueIndexManager_new(const struct PRESReaderQueueIndexManagerProperty *property) noexcept
{
    static const char *const METHOD_NAME = "PRESReaderQueueIndexManager_new";
    // Both locals stand ahead of the first goto, which may not jump over an initialised
    // declaration.
    struct PRESReaderQueueIndexManager *manager = nullptr;
    struct VRAKFastBufferPoolProperty poolProperty;
    if (!ORXOsapiHeap_allocateStructure(&manager, struct PRESReaderQueueIndexManager)) {
        INDEX_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "reader queue index manager");
        return nullptr;
    }
    manager->property = *property;
    VRAKInlineList_init(&manager->triggeredList);
    VRAKInlineList_init(&manager->changedList);
    manager->changedListHandedOut = 0;
    memset(&poolProperty, 0, sizeof(poolProperty));
    poolProperty.growth = property->sampleGrowth;
    manager->indexPool =
        VRAKFastBufferPool_newWithParams((int32_t)sizeof(struct PRESReaderQueueIndex), 8, nullptr, nullptr, nullptr,
                                         nullptr, &poolProperty, "struct PRESReaderQueueIndex", 0);
    if (manager->indexPool == nullptr) {
        INDEX_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "index pool");
        goto fail;
    }
    if (!VRAKSkiplist_newDefaultAllocator(&manager->sampleNodeDescription,
                                          VRAKSkiplist_getOptimumMaximumLevel(property->maxSamples), 1)) {
        INDEX_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "sample list description");
        goto fail;
    }
    // Set only once the allocator exists, so that the cleanup at fail releases exactly the
    // allocators that were made. The same holds for the other two flags.
    manager->hasSampleNodeDescription = 1;
    if (!VRAKSkiplist_newDefaultAllocator(&manager->conditionNodeDescription,
                                          levelFor(property->expectedIndexConditions, 0x10000), 1)) {
        INDEX_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "index condition list description");
        goto fail;
    }
    manager->hasConditionNodeDescription = 1;
    if (!VRAKSkiplist_newDefaultAllocator(&manager->indexNodeDescription, levelFor(property->expectedIndexes, 0x10000),
                                          1)) {
        INDEX_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "index list description");
        goto fail;
    }
    manager->hasIndexNodeDescription = 1;
    if (!VRAKSkiplist_init(&manager->indexList, &manager->indexNodeDescription, compareIndexNames, nullptr, 0, 0)) {
        INDEX_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_INIT_FAILURE_s, "index list");
        goto fail;
    }
    return manager;
fail:
    PRESReaderQueueIndexManager_delete(manager);
    return nullptr;
}

void PRESReaderQueueIndexManager_delete(struct PRESReaderQueueIndexManager *manager) noexcept
{
    if (manager == nullptr) {
        return;
    }
    // Each index is finalised while the manager's lists, its pools and the node allocators still
    // exist, because its conditions unlink themselves from the shared lists and its skiplist nodes
    // come from those allocators. The allocators therefore go last, after the index list too.
    if (manager->indexList.magic == VRAK_SKIPLIST_MAGIC) {
        struct VRAKSkiplistNode *node = VRAKSkiplist_getFirstNode(&manager->indexList);
        for (; node != nullptr && node->userData != nullptr; node = node->forward[0]) {
            auto *index = (struct PRESReaderQueueIndex *)node->userData;
            PRESReaderQueueIndex_finalize(index);
            VRAKFastBufferPool_returnBuffer(manager->indexPool, index);
        }
        VRAKSkiplist_clearEA(&manager->indexList);
        VRAKSkiplist_finalize(&manager->indexList);
    }
    if (manager->indexPool != nullptr) {
        VRAKFastBufferPool_delete(manager->indexPool);
    }
    if (manager->hasSampleNodeDescription) {
        VRAKSkiplist_deleteDefaultAllocator(&manager->sampleNodeDescription);
    }
    if (manager->hasConditionNodeDescription) {
        VRAKSkiplist_deleteDefaultAllocator(&manager->conditionNodeDescription);
    }
    if (manager->hasIndexNodeDescription) {
        VRAKSkiplist_deleteDefaultAllocator(&manager->indexNodeDescription);
    }
    ORXOsapiHeap_freeStructure(manager);
}

struct PRESReaderQueueIndex *PRESReaderQueueIndexManager_findIndex(struct PRESReaderQueueIndexManager *manager,
                                                                   const char *name) noexcept
{
    // The name is cut as it was when the index was created, so a name that is too long still finds
    // its index. name must not be null; callers that accept null replace it first.
    char key[PRES_READER_QUEUE_INDEX_NAME_MAX_LENGTH + 1];
    cutName(key, name);
    struct VRAKSkiplistNode *node = VRAKSkiplist_findNodeEA(&manager->indexList, key);
    return node == nullptr ? nullptr : (struct PRESReaderQueueIndex *)node->userData;
}

int32_t PRESReaderQueueIndexManager_createIndex(struct PRESReaderQueueIndexManager *manager, const char *name,
                                                PRESReaderQueueIndexCompareFnc compareFnc, void *userParam,
                                                int32_t userDataSize, int32_t userDataAlignment) noexcept
{
    static const char *const METHOD_NAME = "PRESReaderQueueIndexManager_createIndex";
    if (name == nullptr || compareFnc == nullptr) {
        INDEX_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_INIT_FAILURE_s, "index");
        return 0;
    }
    auto *index = (struct PRESReaderQueueIndex *)VRAKFastBufferPool_getBufferWithSize(manager->indexPool, -1);
    if (index == nullptr) {
        INDEX_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_GET_FAILURE_s, "index");
        return 0;
    }
    // A failed initialisation has already finalised the index, so only the buffer is left to
    // return. After a failed insertion further down, the index is complete and needs both steps.
    if (!PRESReaderQueueIndex_initialize(index, manager, name, compareFnc, userParam, userDataSize,
                                         userDataAlignment)) {
        INDEX_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_INIT_FAILURE_s, "index");
        VRAKFastBufferPool_returnBuffer(manager->indexPool, index);
        return 0;
    }
    int32_t existed = 0;
    struct VRAKSkiplistNode *node = VRAKSkiplist_assertNodeEA(&manager->indexList, &existed, index, 0, 0);
    // A name already in use is an error: the existing index keeps its place, its samples and its
    // conditions, and the new one is taken down again.
    if (node == nullptr || existed) {
        INDEX_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ADD_FAILURE_s,
                  node == nullptr ? "index" : "index already exists");
        PRESReaderQueueIndex_finalize(index);
        VRAKFastBufferPool_returnBuffer(manager->indexPool, index);
        return 0;
    }
    // A new index holds no samples. It receives those passed to addSample from now on, and those
    // already in the queue are not brought in here.
    return 1;
}

int32_t PRESReaderQueueIndexManager_deleteIndex(struct PRESReaderQueueIndexManager *manager, const char *name) noexcept
{
    char key[PRES_READER_QUEUE_INDEX_NAME_MAX_LENGTH + 1];
    cutName(key, name == nullptr ? "" : name);
    struct VRAKSkiplistNode *node = VRAKSkiplist_removeNodeEA(&manager->indexList, key);
    if (node == nullptr) {
        INDEX_LOG(ORX_LOG_BIT_ERROR, "PRESReaderQueueIndexManager_deleteIndex", ORX_LOG_ANY_FAILURE_s,
                  "index not found");
        return 0;
    }
    // The index is out of the list before it is finalised, so the list does not lead to a record
    // that is being taken down. Its remaining conditions go with it, and pointers to them must not
    // be used afterwards.
    auto *index = (struct PRESReaderQueueIndex *)node->userData;
    VRAKSkiplist_deleteNode(&manager->indexList, node);
    PRESReaderQueueIndex_finalize(index);
    VRAKFastBufferPool_returnBuffer(manager->indexPool, index);
    return 1;
}

struct PRESPsIndexCondition *PRESReaderQueueIndexManager_createIndexCondition(
    struct PRESReaderQueueIndexManager *manager, void *owner, const char *indexName,
    const struct PRESReaderQueueIndexSampleView *keyInfo, int32_t sampleStateMask, int32_t viewStateMask,
    int32_t instanceStateMask) noexcept
{
    struct PRESReaderQueueIndex *index =
        PRESReaderQueueIndexManager_findIndex(manager, indexName == nullptr ? "" : indexName);
    if (index == nullptr) {
        INDEX_LOG(ORX_LOG_BIT_ERROR, "PRESReaderQueueIndexManager_createIndexCondition", ORX_LOG_ANY_FAILURE_s,
                  "index not found");
        return nullptr;
    }
    return PRESReaderQueueIndex_createIndexCondition(index, owner, keyInfo, sampleStateMask, viewStateMask,
                                                     instanceStateMask);
}

int32_t PRESReaderQueueIndexManager_containsIndexCondition(struct PRESReaderQueueIndex *index,
                                                           const struct PRESPsIndexCondition *condition) noexcept
{
    struct VRAKSkiplistNode *node = VRAKSkiplist_findNodeEA(&index->conditionList, condition);
    // The search alone could find another condition with an equal key and id, so the address is
    // compared as well.
    return node != nullptr && node->userData == condition ? 1 : 0;
}

void PRESReaderQueueIndexManager_getIndexConditionLists(struct PRESReaderQueueIndexManager *manager,
                                                        struct VRAKInlineList **triggeredList,
                                                        struct VRAKInlineList **changedList) noexcept
{
    // If nothing has dropped to 0 since the last hand-out, the flag is still 1: the old entries
    // are cleared and the caller gets an empty changed list. If something has, moveToChanged
    // already cleared them and set the flag to 0, so the list holds only new entries and is now
    // marked as handed out. Each drop is thus shown in one call only.
    if (manager->changedListHandedOut) {
        PRESReaderQueueIndexManager_clearChangedIndexConditionList(&manager->changedList,
                                                                   &manager->changedListHandedOut);
    } else {
        manager->changedListHandedOut = 1;
    }
    *triggeredList = &manager->triggeredList;
    *changedList = &manager->changedList;
}

// Empties the list and lowers the flag. The conditions are only unlinked; they stay in their index
// and can enter either list again.
void PRESReaderQueueIndexManager_clearChangedIndexConditionList(struct VRAKInlineList *changedList,
                                                                int32_t *handedOutFlag) noexcept
{
    struct VRAKInlineListNode *node = VRAKInlineList_getFirst(changedList);
    while (node != nullptr) {
        // The successor is read before the removal, since a node that has left the list can no
        // longer be relied on to lead to it.
        struct VRAKInlineListNode *next = VRAKInlineListNode_getNext(node);
        VRAKInlineList_removeNodeEA(changedList, node);
        node = next;
    }
    *handedOutFlag = 0;
}

int32_t *PRESReaderQueueIndexManager_getHandedOutFlag(struct PRESReaderQueueIndexManager *manager) noexcept
{
    return &manager->changedListHandedOut;
}

struct PRESPsIndexCondition *PRESReaderQueueIndexManager_conditionFromNode(struct VRAKInlineListNode *node) noexcept
{
    // The cast relies on the list node being the first member of the slot. It is valid only for
    // nodes of conditions, such as those in the triggered and changed lists.
    return &((struct PRESReaderQueueIndexConditionSlot *)(void *)node)->condition;
}

int32_t PRESReaderQueueIndexManager_addSample(struct PRESReaderQueueIndexManager *manager, void *queueSample,
                                              const struct PRESReaderQueueIndexSampleView *view) noexcept
{
    // Offers the sample to each index in name order and stops at the first failure. With no index
    // the loop does not run and the result is 1.
    struct VRAKSkiplistNode *node = VRAKSkiplist_getFirstNode(&manager->indexList);
    for (; node != nullptr && node->userData != nullptr; node = node->forward[0]) {
        if (addSampleToIndex((struct PRESReaderQueueIndex *)node->userData, queueSample, view)) {
            continue;
        }
        INDEX_LOG(ORX_LOG_BIT_ERROR, "PRESReaderQueueIndexManager_addSample", ORX_LOG_ADD_FAILURE_s, "sample to index");
        /* Undo only in the indexes that took the sample, so that no index
         * reports a sample it never held. */
        struct VRAKSkiplistNode *done = VRAKSkiplist_getFirstNode(&manager->indexList);
        // Runs from the first index up to the failing one, which is left out. false keeps the
        // removal from logging an error for an index that does not hold the sample.
        for (; done != node; done = done->forward[0]) {
            removeSampleFromIndex((struct PRESReaderQueueIndex *)done->userData, view, false);
        }
        return 0;
    }
    return 1;
}

int32_t PRESReaderQueueIndexManager_removeSample(struct PRESReaderQueueIndexManager *manager,
                                                 const struct PRESReaderQueueIndexSampleView *view) noexcept
{
    int32_t ok = 1;
    struct VRAKSkiplistNode *node = VRAKSkiplist_getFirstNode(&manager->indexList);
    for (; node != nullptr && node->userData != nullptr; node = node->forward[0]) {
        // A failure in one index does not stop the loop: the remaining indexes still drop the
        // sample, and the result is 0 if at least one did not hold it. Stopping early would leave
        // the later indexes with a record whose sample has left the queue.
        if (!removeSampleFromIndex((struct PRESReaderQueueIndex *)node->userData, view, true)) {
            ok = 0;
        }
    }
    return ok;
}

int32_t PRESReaderQueueIndexManager_updateSample(struct PRESReaderQueueIndexManager *manager,
                                                 const struct PRESReaderQueueIndexSampleView *view) noexcept
{
    int32_t ok = 1;
    struct VRAKSkiplistNode *node = VRAKSkiplist_getFirstNode(&manager->indexList);
    for (; node != nullptr && node->userData != nullptr; node = node->forward[0]) {
        // As with removal, the remaining indexes are still updated after a failure, so their
        // counts follow the new states even when one index does not know the sample.
        if (!updateSampleInIndex((struct PRESReaderQueueIndex *)node->userData, view)) {
            ok = 0;
        }
    }
    return ok;
}
