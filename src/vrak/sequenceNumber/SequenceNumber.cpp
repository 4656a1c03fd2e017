/* Sequence-number interval lists.
 *
 * Records: the list embeds its skiplist (ordered by interval: a key compares
 * equal to the interval containing its firstSn) and the inline list of the
 * intervals whose user data may still expire. Interval records come from the
 * caller's interval pool, user-data copies from its user-data pool; both
 * pools and the skiplist description belong to the owner and outlive the list.
 *
 * Lifecycle: initialize (or new / newWithProperty) -> assert / delete /
 * iterate ... -> finalize (or delete). No lock is taken here; the owner of
 * the list serialises every call.
 *
 * Intervals never overlap. Their bounds are changed in place, which keeps the
 * skiplist ordered as long as every change stays between the neighbours; the
 * operations below shrink or delete an interval before its neighbour grows
 * over the freed numbers.
 */
#include "vrak/sequenceNumber/SequenceNumber.h"

#include <string.h>

#include "log/common/Log.h"
#include "osapi/memory/Heap.h"
#include "vrak/VrakLog.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/sequenceNumber/SequenceNumber_impl.h"
#include "vrak/string/String.h"

#define SN_SUB VRAK_SUBMODULE_MASK_SEQUENCE_NUMBER

using zeph::vrak::detail::compare;
using zeph::vrak::detail::equal;

namespace {

using Interval = VRAKSequenceNumberInterval;
using List = VRAKSequenceNumberIntervalList;

// Compares a stored interval with a search key, of which only firstSn is read. A positive result
// means the key lies below the interval, a negative one above it, and 0 inside it, both ends
// included. For the interval [5,9] the key 4 gives 1, 7 gives 0 and 10 gives -1. Two overlapping
// intervals would break the single order this relies on.
int intervalCompare(const void *nodeUserData, const void *key)
{
    const Interval *node = (const Interval *)nodeUserData;
    const Interval *k = (const Interval *)key;
    if (compare(k->firstSn, node->firstSn) < 0) {
        return 1;
    }
    if (compare(k->firstSn, node->lastSn) > 0) {
        return -1;
    }
    return 0;
}

Interval *intervalOf(const VRAKSkiplistNode *node) { return node == nullptr ? nullptr : (Interval *)node->userData; }

/* The skiplist search, stopping at the first comparison that gives 0. Returns
 * the containing interval's node (found = true), else the node of the first
 * interval starting above sn, or NULL. */
VRAKSkiplistNode *lookup(const List *list, const VRAKSequenceNumber &sn, bool *found)
{
    // Only firstSn is filled in, because intervalCompare reads nothing else from its key.
    Interval key;
    key.firstSn = sn;
    *found = false;
    VRAKSkiplistNode *current = list->skiplist.head;
    if (current == nullptr) {
        return nullptr;
    }
    // Each level runs right while the intervals lie wholly below sn, then drops one level at the
    // first that lies above it. With [1,3] and [7,9] stored, a search for 5 stops on [1,3] and the
    // level 0 link below yields [7,9] with found still false.
    for (int level = (int)list->skiplist.currentLevel; level >= 0; --level) {
        for (;;) {
            VRAKSkiplistNode *r = current->forward[level];
            // A node without user data is treated like the end of the level, so the comparison
            // never sees a null interval.
            if (r == nullptr || r->userData == nullptr) {
                break;
            }
            const int c = intervalCompare(r->userData, &key);
            if (c == 0) {
                *found = true;
                return r;
            }
            if (c > 0) {
                break;
            }
            current = r;
        }
    }
    // current is now the last node wholly below sn, or the head when there is none, so its level 0
    // successor is where a new interval for sn would go.
    return current->forward[0];
}

// Drops the successor that lookup reports on a miss, so a non-null result here really holds sn.
Interval *findContaining(const List *list, const VRAKSequenceNumber &sn)
{
    bool found = false;
    VRAKSkiplistNode *node = lookup(list, sn, &found);
    return found ? intervalOf(node) : nullptr;
}

/* Seconds as signed, then fraction as unsigned. */
int ntpCompare(const ORXNtpTime &a, const ORXNtpTime &b)
{
    if (a.sec != b.sec) {
        return a.sec < b.sec ? -1 : 1;
    }
    if (a.frac != b.frac) {
        return a.frac < b.frac ? -1 : 1;
    }
    return 0;
}

// A null buffer, a null pointer and a length of zero or less all count as having no data. The
// callers depend on this single definition when they compare, copy or refuse user data.
bool hasUserData(const VRAKBuffer *ud) { return ud != nullptr && ud->length > 0 && ud->pointer != nullptr; }

// Two buffers without data are equal whatever their other fields hold. Contents are compared only
// when the lengths agree, so memcmp never reads past the shorter one.
bool userDataEqual(const VRAKBuffer *a, const VRAKBuffer *b)
{
    const bool ha = hasUserData(a);
    const bool hb = hasUserData(b);
    if (ha != hb) {
        return false;
    }
    if (!ha) {
        return true;
    }
    return a->length == b->length && memcmp(a->pointer, b->pointer, (size_t)a->length) == 0;
}

/* A number or range being added counts as valid. */
bool compatibleWithAdded(const Interval *i, const VRAKBuffer *ud)
{
    // An invalidated interval never absorbs an added number, even when neither carries data. The
    // number gets an interval of its own or joins a valid neighbour.
    return i->valid && userDataEqual(&i->userData, ud);
}

bool compatibleIntervals(const Interval *a, const Interval *b)
{
    if ((a->valid != 0) != (b->valid != 0)) {
        return false;
    }
    // Two invalid intervals match without looking at their data. Two valid ones must also carry
    // the same bytes, or none.
    return !a->valid || userDataEqual(&a->userData, &b->userData);
}

// Resets the buffer fields after handing the copy back, so a second call on the same interval
// finds nothing to return. The removal paths can therefore call it without tracking whether the
// data is already gone.
void releaseUserData(List *list, Interval *i)
{
    if (i->userData.length > 0 && i->userData.pointer != nullptr && list->userDataPool != nullptr) {
        VRAKFastBufferPool_returnBuffer(list->userDataPool, i->userData.pointer);
    }
    i->userData.length = 0;
    i->userData.pointer = nullptr;
}

// The inlineList pointer in the node tells whether the interval is linked at all, so an interval
// that has already left the expiration list can be passed here again.
void unlinkExpiration(List *list, Interval *i)
{
    if (i->node.inlineList != nullptr) {
        VRAKInlineList_removeNodeEA(&list->expirationList, &i->node);
    }
}

/* Front when not later than the current front, else back: the front stays the
 * earliest as far as this placement can keep it. */
void linkExpiration(List *list, Interval *i)
{
    // The cast of a list node to an interval needs the link to sit at the very start of the
    // interval record. The same holds for the other casts of a list front in these functions.
    VRAKInlineListNode *front = VRAKInlineList_getFirst(&list->expirationList);
    if (front == nullptr || ntpCompare(i->expirationTime, ((Interval *)front)->expirationTime) > 0) {
        VRAKInlineList_addNodeToBackEA(&list->expirationList, &i->node);
    } else {
        VRAKInlineList_addNodeToFrontEA(&list->expirationList, &i->node);
    }
}

void moveExpiration(List *list, Interval *i, const ORXNtpTime *expirationTime)
{
    // The interval is unlinked before the front is read, otherwise an interval that is itself the
    // front would be compared with its own old time.
    unlinkExpiration(list, i);
    VRAKInlineListNode *front = VRAKInlineList_getFirst(&list->expirationList);
    if (expirationTime != nullptr && front != nullptr &&
        ntpCompare(*expirationTime, ((Interval *)front)->expirationTime) <= 0) {
        VRAKInlineList_addNodeToFrontEA(&list->expirationList, &i->node);
    } else {
        VRAKInlineList_addNodeToBackEA(&list->expirationList, &i->node);
    }
    // Without a new time the interval goes to the back of the list and keeps the time it had. This
    // differs from createInterval, where a missing time becomes infinite.
    if (expirationTime != nullptr) {
        i->expirationTime = *expirationTime;
    }
}

// Builds a valid interval from pool memory and enters it in both the skiplist and the expiration
// list. The steps that can fail come before the expiration link, and each failure returns what was
// taken so far. The caller must make sure the whole range is free: the skiplist compares by the
// first number, so it would not notice a last number reaching into the next interval.
Interval *createInterval(List *list, const VRAKSequenceNumber &first, const VRAKSequenceNumber &last,
                         const VRAKBuffer *ud, const ORXNtpTime *expirationTime)
{
    static const char *const METHOD_NAME = "VRAKSequenceNumberIntervalList_createInterval";
    Interval *i = (Interval *)VRAKFastBufferPool_getBuffer(list->intervalPool);
    if (i == nullptr) {
        VRAKLog_msg(ORX_LOG_BIT_ERROR, SN_SUB, METHOD_NAME, ORX_LOG_GET_FAILURE_s, "new interval");
        return nullptr;
    }
    // Pool records are reused, so the old contents must go. The zeroed link also makes
    // unlinkExpiration see the interval as not linked yet.
    memset(i, 0, sizeof(*i));
    i->firstSn = first;
    i->lastSn = last;
    i->valid = 1;
    if (hasUserData(ud)) {
        // Pool buffers have one fixed size, so longer data has to be refused here or the memcpy
        // below would run over the end of the buffer.
        if (list->userDataPool == nullptr || ud->length > VRAKFastBufferPool_getBufferSize(list->userDataPool)) {
            VRAKLog_msg(ORX_LOG_BIT_ERROR, SN_SUB, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "user data is too big");
            VRAKFastBufferPool_returnBuffer(list->intervalPool, i);
            return nullptr;
        }
        char *copy = (char *)VRAKFastBufferPool_getBuffer(list->userDataPool);
        if (copy == nullptr) {
            VRAKLog_msg(ORX_LOG_BIT_ERROR, SN_SUB, METHOD_NAME, ORX_LOG_GET_FAILURE_s, "user data copy");
            VRAKFastBufferPool_returnBuffer(list->intervalPool, i);
            return nullptr;
        }
        // The bytes are copied, so every interval owns its data and the caller may reuse its
        // buffer. deleteSequenceNumber counts on this when it passes the data of one half of a
        // split to create the other half.
        memcpy(copy, ud->pointer, (size_t)ud->length);
        i->userData.pointer = copy;
        i->userData.length = ud->length;
    }
    if (expirationTime != nullptr) {
        i->expirationTime = *expirationTime;
    } else {
        // An interval created without a time still goes into the expiration list, but as infinite.
        ORXNtpTime_setInfinite(&i->expirationTime);
    }
    int32_t existed = 0;
    VRAKSkiplistNode *node = VRAKSkiplist_assertNodeEA(&list->skiplist, &existed, i, 0, 0);
    // existed is set when some interval already contains the first number. That node belongs to
    // the other interval, so only the new record and its data are given back.
    if (node == nullptr || existed) {
        if (node == nullptr) {
            VRAKLog_msg(ORX_LOG_BIT_ERROR, SN_SUB, METHOD_NAME, ORX_LOG_ASSERT_FAILURE_s, "new interval node");
        } else {
            VRAKLog_msg(ORX_LOG_BIT_ERROR, SN_SUB, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                        "new interval node already exists");
        }
        releaseUserData(list, i);
        VRAKFastBufferPool_returnBuffer(list->intervalPool, i);
        return nullptr;
    }
    // The back reference lets prevInterval, nextInterval and deleteInterval step through the
    // skiplist from an interval without searching.
    i->skiplistNode = node;
    linkExpiration(list, i);
    return i;
}

/* Removes the interval from the list and returns it to the pools. An iteration
 * standing on it steps back to its predecessor (the head for the first), so
 * that the next getNextInterval continues after the deleted interval instead
 * of reading a released node. */
bool deleteInterval(List *list, Interval *i)
{
    // The predecessor has to be read before the removal, while the node is still linked between
    // its neighbours.
    VRAKSkiplistNode *back = i->skiplistNode != nullptr ? i->skiplistNode->backward : nullptr;
    // The node is found by searching for the interval's first number, not through skiplistNode.
    // The bounds must therefore still be in order with the neighbours when an interval is deleted.
    VRAKSkiplistNode *node = VRAKSkiplist_removeNodeEA(&list->skiplist, i);
    if (node != nullptr) {
        if (list->iterationNode == node) {
            list->iterationNode = back;
        }
        VRAKSkiplist_deleteNode(&list->skiplist, node);
    }
    unlinkExpiration(list, i);
    releaseUserData(list, i);
    // A remembered pointer to this record would otherwise survive it, and applyUserDataHistory
    // would later strip data from whatever interval reuses the memory.
    if (list->lastUserDataInterval == i) {
        list->lastUserDataInterval = nullptr;
    }
    // The record goes back whether or not the node was found, so the caller must not touch the
    // interval after this call, even when the result is false.
    VRAKFastBufferPool_returnBuffer(list->intervalPool, i);
    return node != nullptr;
}

Interval *prevInterval(const Interval *i) { return intervalOf(VRAKSkiplistNode_getPrev(i->skiplistNode)); }

Interval *nextInterval(const Interval *i) { return intervalOf(VRAKSkiplistNode_getNext(i->skiplistNode)); }

// Strips the data and then merges the interval with the neighbours it has become equal to. The
// interval passed in always survives and takes over their range, so the caller's pointer stays
// good on success, while pointers to the neighbours may not. With [1,4] and [6,9] valid and
// without data, stripping a valid [5,5] leaves the one interval [1,9].
Interval *removeUserData(List *list, Interval *i)
{
    static const char *const METHOD_NAME = "VRAKSequenceNumberIntervalList_removeUserData";
    releaseUserData(list, i);
    Interval *p = prevInterval(i);
    // Being compatible is not enough: the neighbour must also touch. With [1,3] and [5,5] the
    // missing number 4 keeps them apart, since a merge would claim it as present.
    if (p != nullptr && compatibleIntervals(p, i) && equal(zeph::vrak::detail::next(p->lastSn), i->firstSn)) {
        const VRAKSequenceNumber first = p->firstSn;
        // The neighbour is deleted before the bound moves. Growing first would make two intervals
        // contain the same numbers, and the search for the one to delete could hit the wrong one.
        if (!deleteInterval(list, p)) {
            VRAKLog_paramMsg(ORX_LOG_BIT_ERROR, SN_SUB, METHOD_NAME, ORX_LOG_FAILED_TO_DESTROY_TEMPLATE,
                             "previous interval");
            return nullptr;
        }
        i->firstSn = first;
    }
    Interval *n = nextInterval(i);
    if (n != nullptr && compatibleIntervals(n, i) && equal(zeph::vrak::detail::next(i->lastSn), n->firstSn)) {
        const VRAKSequenceNumber last = n->lastSn;
        if (!deleteInterval(list, n)) {
            VRAKLog_paramMsg(ORX_LOG_BIT_ERROR, SN_SUB, METHOD_NAME, ORX_LOG_FAILED_TO_DESTROY_TEMPLATE,
                             "next interval");
            return nullptr;
        }
        i->lastSn = last;
    }
    return i;
}

bool applyUserDataHistory(List *list, Interval *i)
{
    static const char *const METHOD_NAME = "VRAKSequenceNumberIntervalList_applyUserDataHistory";
    // Only a depth of 1 limits the history; with other values all data stays until it expires or
    // is removed. An interval without data changes nothing, so the last one that had data stays
    // remembered.
    if (list->userDataHistoryDepth != 1 || i->userData.length <= 0) {
        return true;
    }
    if (list->lastUserDataInterval != nullptr && list->lastUserDataInterval != i) {
        // Stripping the older interval may delete its neighbours, but not i: i is valid and still
        // has data, while the stripped interval has none, so the two are not compatible. With
        // depth 1, adding 5 with data and then 6 with other data leaves the data on 6 alone.
        if (removeUserData(list, list->lastUserDataInterval) == nullptr) {
            VRAKLog_paramMsg(ORX_LOG_BIT_ERROR, SN_SUB, METHOD_NAME, ORX_LOG_FAILURE_TEMPLATE,
                             "Could not invalidate previous interval user data");
            return false;
        }
    }
    list->lastUserDataInterval = i;
    return true;
}

bool userDataEnabled(const List *list, const VRAKBuffer *ud, const char *method)
{
    // A list built without a user-data pool can hold numbers only. Empty user data is still
    // accepted there, as it needs no copy.
    if (hasUserData(ud) && list->userDataPool == nullptr) {
        VRAKLog_paramMsg(ORX_LOG_BIT_ERROR, SN_SUB, method, ORX_LOG_PRECONDITION_TEMPLATE, "user data not enabled");
        return false;
    }
    return true;
}

using zeph::vrak::detail::isInitialized;

/* Argument checks the ordered and explicit asserts share; clears
 * alreadyExisted once the call is known to go ahead. */
bool assertArgumentsValid(const List *list, int32_t *alreadyExisted, const VRAKSequenceNumber *sn,
                          const VRAKBuffer *userData, const char *method)
{
    if (!isInitialized(list) || sn == nullptr) {
        VRAKLog_msg(ORX_LOG_BIT_ERROR, SN_SUB, method, ORX_LOG_PRECONDITION_FAILURE);
        return false;
    }
    if (!userDataEnabled(list, userData, method)) {
        return false;
    }
    // The flag is left untouched when a check above fails, so it has meaning only together with a
    // successful call.
    if (alreadyExisted != nullptr) {
        *alreadyExisted = 0;
    }
    return true;
}

} // namespace

/* ---- Sequence numbers ------------------------------------------------------ */

void VRAKSequenceNumber_print(const struct VRAKSequenceNumber *sn, const char *desc, int32_t indent) noexcept
{
    if (sn == nullptr) {
        return;
    }
    // The sentinel is recognised by its address, not its text, so this test must come before desc
    // is used as a string. The compact form leaves out indent, description and line break so that
    // it can sit inside a longer line: high 1 and low 2 give (0X00000001,00000002).
    if (desc == ORX_LOG_PRINT_DESCRIPTOR_COMPACT_SENTINEL) {
        ORXLog_plainText("(%#010X,%08X)", (unsigned)sn->high, (unsigned)sn->low);
        return;
    }
    VRAKString_printIndent(indent);
    if (desc != nullptr) {
        ORXLog_plainText("%s: ", desc);
    }
    ORXLog_plainText("(%#010X,%08X)\n", (unsigned)sn->high, (unsigned)sn->low);
}

/* ---- Life cycle -------------------------------------------------------------- */

int32_t VRAKSequenceNumberIntervalList_initialize(struct VRAKSequenceNumberIntervalList *list,
                                                  struct VRAKSkiplistDescription *description,
                                                  struct VRAKFastBufferPool *intervalPool,
                                                  struct VRAKFastBufferPool *userDataPool, int32_t ordered,
                                                  int32_t userDataHistoryDepth) noexcept
{
    // The user-data pool may be null, which gives a list that refuses user data. The other
    // pointers are required.
    if (list == nullptr || description == nullptr || intervalPool == nullptr) {
        VRAKLog_msg(ORX_LOG_BIT_ERROR, SN_SUB, __func__, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    // Overwrites whatever the structure held without releasing it, so a list in use must be
    // finalized before it is initialized again.
    memset(list, 0, sizeof(*list));
    if (!VRAKSkiplist_init(&list->skiplist, description, intervalCompare, nullptr, 0, 0)) {
        VRAKLog_paramMsg(ORX_LOG_BIT_ERROR, SN_SUB, __func__, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "skiplist");
        return 0;
    }
    VRAKInlineList_init(&list->expirationList);
    list->intervalPool = intervalPool;
    list->userDataPool = userDataPool;
    list->iterationNode = nullptr;
    list->ordered = ordered;
    list->userDataHistoryDepth = userDataHistoryDepth;
    // A list set up through this function has no window. newWithProperty fills in the size
    // afterwards, which is why it must not do so before calling here.
    list->windowSize = 0;
    list->lastUserDataInterval = nullptr;
    // The mark is written last, so a list whose skiplist could not be built keeps the zero from
    // the memset.
    list->magic = VRAK_SEQUENCE_NUMBER_INTERVAL_LIST_MAGIC;
    return 1;
}

struct VRAKSequenceNumberIntervalList *VRAKSequenceNumberIntervalList_new(struct VRAKSkiplistDescription *description,
                                                                          struct VRAKFastBufferPool *intervalPool,
                                                                          struct VRAKFastBufferPool *userDataPool,
                                                                          int32_t ordered,
                                                                          int32_t userDataHistoryDepth) noexcept
{
    // Asks for no window; a caller that wants one goes through newWithProperty.
    struct VRAKSequenceNumberIntervalListProperty property = {ordered, userDataHistoryDepth, 0};
    return VRAKSequenceNumberIntervalList_newWithProperty(description, intervalPool, userDataPool, &property);
}

struct VRAKSequenceNumberIntervalList *VRAKSequenceNumberIntervalList_newWithProperty(
    struct VRAKSkiplistDescription *description, struct VRAKFastBufferPool *intervalPool,
    struct VRAKFastBufferPool *userDataPool, const struct VRAKSequenceNumberIntervalListProperty *property) noexcept
{
    static const struct VRAKSequenceNumberIntervalListProperty DEFAULT =
        VRAK_SEQUENCE_NUMBER_INTERVAL_LIST_PROPERTY_DEFAULT;
    if (property == nullptr) {
        property = &DEFAULT;
    }
    /* An ordered list restarts at 1 whenever the window empties it, so it
     * could never slide; a negative window has no meaning. Both are refused. */
    if (property->windowSize < 0 || (property->windowSize != 0 && property->ordered != 0)) {
        VRAKLog_msg(ORX_LOG_BIT_ERROR, SN_SUB, __func__, ORX_LOG_ANY_FAILURE_s,
                    "window not supported with this property");
        return nullptr;
    }
    struct VRAKSequenceNumberIntervalList *list = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&list, struct VRAKSequenceNumberIntervalList)) {
        VRAKLog_paramMsg(ORX_LOG_BIT_ERROR, SN_SUB, __func__, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "interval list");
        return nullptr;
    }
    if (!VRAKSequenceNumberIntervalList_initialize(list, description, intervalPool, userDataPool, property->ordered,
                                                   property->userDataHistoryDepth)) {
        VRAKLog_paramMsg(ORX_LOG_BIT_ERROR, SN_SUB, __func__, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "list");
        ORXOsapiHeap_freeStructure(list);
        return nullptr;
    }
    // Negative sizes were refused above, so the conversion to unsigned keeps the value.
    list->windowSize = (uint32_t)property->windowSize;
    return list;
}

void VRAKSequenceNumberIntervalList_finalize(struct VRAKSequenceNumberIntervalList *list) noexcept
{
    if (!isInitialized(list)) {
        return;
    }
    // The records and data copies must go back while the pool pointers are still set, and before
    // the skiplist that leads to them is taken down.
    VRAKSequenceNumberIntervalList_clear(list);
    VRAKSkiplist_finalize(&list->skiplist);
    list->intervalPool = nullptr;
    list->userDataPool = nullptr;
    list->iterationNode = nullptr;
    // Withdraws the mark that initialize set as its last step.
    list->magic = 0;
}

void VRAKSequenceNumberIntervalList_delete(struct VRAKSequenceNumberIntervalList *list) noexcept
{
    if (list == nullptr) {
        return;
    }
    // The memory is freed even when finalize finds nothing to do, so this is for lists from new or
    // newWithProperty. A list that was initialized in the caller's own storage is ended with
    // finalize alone.
    VRAKSequenceNumberIntervalList_finalize(list);
    ORXOsapiHeap_freeStructure(list);
}

/* ---- Adding numbers ------------------------------------------------------------ */

struct VRAKSequenceNumberInterval *VRAKSequenceNumberIntervalList_assertSequenceNumberWithUserData(
    struct VRAKSequenceNumberIntervalList *list, int32_t *alreadyExisted, const struct VRAKSequenceNumber *sn,
    const struct VRAKBuffer *userData, const struct ORXNtpTime *expirationTime) noexcept
{
    if (!isInitialized(list) || sn == nullptr) {
        VRAKLog_msg(ORX_LOG_BIT_ERROR, SN_SUB, __func__, ORX_LOG_PRECONDITION_FAILURE);
        return nullptr;
    }
    if (list->windowSize != 0) {
        if (list->ordered != 0) {
            /* see newWithProperty: the combination cannot slide */
            VRAKLog_msg(ORX_LOG_BIT_ERROR, SN_SUB, __func__, ORX_LOG_ANY_FAILURE_s,
                        "window not supported with ordered insertion");
            return nullptr;
        }
        // Once the list spans the full window, a number below its front has already slid out and
        // is not added. With a window of 4 and the numbers 7 to 10 present, the span is 3, so
        // asserting 5 returns the first interval with alreadyExisted at 0. A non-null result
        // therefore does not prove that the number is stored.
        VRAKSkiplistNode *firstNode = VRAKSkiplist_getFirstNode(&list->skiplist);
        VRAKSkiplistNode *lastNode = VRAKSkiplist_getLastNode(&list->skiplist);
        if (firstNode != nullptr && lastNode != nullptr) {
            // Each assert on a non-empty windowed list rewinds the iteration to the first
            // interval, so a walk in progress does not keep its place across it.
            list->iterationNode = firstNode;
            Interval *first = intervalOf(firstNode);
            Interval *last = intervalOf(lastNode);
            if (zeph::vrak::detail::span(last->lastSn, first->firstSn) >= (uint64_t)list->windowSize - 1 &&
                compare(*sn, first->firstSn) < 0) {
                if (alreadyExisted != nullptr) {
                    *alreadyExisted = 0;
                }
                return first;
            }
        }
    }
    // A local flag is used because the caller's pointer may be null, while the outcome is needed
    // here to decide about the window.
    int32_t existed = 0;
    Interval *result = list->ordered != 0 ? VRAKSequenceNumberIntervalList_assertOrderedSequenceNumberWithUserData(
                                                list, &existed, sn, userData, expirationTime)
                                          : VRAKSequenceNumberIntervalList_assertExplicitSequenceNumberWithUserData(
                                                list, &existed, sn, userData, expirationTime);
    if (result == nullptr) {
        return nullptr;
    }
    // A number that was already present has not moved the last number, so there is nothing for the
    // window to trim.
    if (existed) {
        if (alreadyExisted != nullptr) {
            *alreadyExisted = 1;
        }
        return result;
    }
    if (list->windowSize != 0) {
        if (!VRAKSequenceNumberIntervalList_adjustWindow(list)) {
            return result;
        }
        /* The window may have trimmed or removed the interval just returned;
         * a number that fell out at once is answered like the short cut. */
        result = findContaining(list, *sn);
        if (result == nullptr) {
            result = intervalOf(VRAKSkiplist_getFirstNode(&list->skiplist));
        }
    }
    if (alreadyExisted != nullptr) {
        *alreadyExisted = 0;
    }
    return result;
}

struct VRAKSequenceNumberInterval *VRAKSequenceNumberIntervalList_assertOrderedSequenceNumberWithUserData(
    struct VRAKSequenceNumberIntervalList *list, int32_t *alreadyExisted, const struct VRAKSequenceNumber *sn,
    const struct VRAKBuffer *userData, const struct ORXNtpTime *expirationTime) noexcept
{
    if (!assertArgumentsValid(list, alreadyExisted, sn, userData, __func__)) {
        return nullptr;
    }
    Interval *result = nullptr;
    VRAKSkiplistNode *lastNode = VRAKSkiplist_getLastNode(&list->skiplist);
    if (lastNode == nullptr) {
        // In an ordered list a number stands for all numbers up to it. Asserting 5 on an empty
        // list creates [1,5], and the user data and time given apply to that whole range.
        const VRAKSequenceNumber one = {0, 1};
        if (compare(*sn, one) < 0) {
            /* the run starts at 1; [1, sn] would be empty */
            VRAKLog_paramMsg(ORX_LOG_BIT_ERROR, SN_SUB, __func__, ORX_LOG_FAILURE_TEMPLATE,
                             "inconsistent interval list");
            return nullptr;
        }
        result = createInterval(list, one, *sn, userData, expirationTime);
        if (result == nullptr) {
            VRAKLog_paramMsg(ORX_LOG_BIT_ERROR, SN_SUB, __func__, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "interval");
            return nullptr;
        }
        // The first interval becomes the iteration position, so a following getNextInterval
        // returns what is added after it.
        list->iterationNode = result->skiplistNode;
    } else {
        Interval *last = intervalOf(lastNode);
        if (last == nullptr) {
            VRAKLog_paramMsg(ORX_LOG_BIT_ERROR, SN_SUB, __func__, ORX_LOG_FAILURE_TEMPLATE,
                             "listInterval invalid node");
            return nullptr;
        }
        // The ordered run is expected to cover everything up to its last number. If a deletion has
        // left a hole there, asserting a number in the hole is reported as a failure and does not
        // fill it.
        if (compare(*sn, last->lastSn) <= 0) {
            Interval *containing = findContaining(list, *sn);
            if (containing == nullptr) {
                VRAKLog_paramMsg(ORX_LOG_BIT_ERROR, SN_SUB, __func__, ORX_LOG_FAILURE_TEMPLATE,
                                 "inconsistent interval list");
                return nullptr;
            }
            if (alreadyExisted != nullptr) {
                *alreadyExisted = 1;
            }
            return containing;
        }
        if (compatibleWithAdded(last, userData)) {
            // The last interval has no neighbour above, so it can grow by any distance without
            // disturbing the skiplist order.
            last->lastSn = *sn;
            moveExpiration(list, last, expirationTime);
            result = last;
        } else {
            // The new interval starts right after the last one, so no gap appears. With [1,5]
            // present and other user data, asserting 8 creates [6,8], and 6 and 7 share the data
            // given for 8. next cannot wrap, because sn is above last->lastSn.
            result = createInterval(list, zeph::vrak::detail::next(last->lastSn), *sn, userData, expirationTime);
            if (result == nullptr) {
                VRAKLog_paramMsg(ORX_LOG_BIT_ERROR, SN_SUB, __func__, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "interval");
                return nullptr;
            }
        }
    }
    if (!applyUserDataHistory(list, result)) {
        VRAKLog_paramMsg(ORX_LOG_BIT_ERROR, SN_SUB, __func__, ORX_LOG_FAILURE_TEMPLATE,
                         "Could not update previous interval user data");
        return nullptr;
    }
    return result;
}

struct VRAKSequenceNumberInterval *VRAKSequenceNumberIntervalList_assertExplicitSequenceNumberWithUserData(
    struct VRAKSequenceNumberIntervalList *list, int32_t *alreadyExisted, const struct VRAKSequenceNumber *sn,
    const struct VRAKBuffer *userData, const struct ORXNtpTime *expirationTime) noexcept
{
    if (!assertArgumentsValid(list, alreadyExisted, sn, userData, __func__)) {
        return nullptr;
    }
    bool found = false;
    // On a miss the same search also delivers the upper neighbour, which is the only interval that
    // could start at sn + 1.
    VRAKSkiplistNode *node = lookup(list, *sn, &found);
    if (found) {
        if (alreadyExisted != nullptr) {
            *alreadyExisted = 1;
        }
        return intervalOf(node);
    }
    // Has to be read before the insert, since the count is no longer zero afterwards.
    const bool wasEmpty = VRAKSkiplist_getNodeCount(&list->skiplist) == 0;
    Interval *n = intervalOf(node);
    bool merged = false;
    /* The ends of the range have no neighbour: next(MAX) and prev(MIN)
     * would wrap to the other end and build an inverted interval. */
    if (n != nullptr && !zeph::vrak::detail::isMax(*sn) && equal(zeph::vrak::detail::next(*sn), n->firstSn) &&
        compatibleWithAdded(n, userData)) {
        // Moving the start down by one keeps the order, because sn was just found to be in no
        // interval.
        n->firstSn = *sn;
        merged = true;
    }
    Interval *result = nullptr;
    // The lower neighbour is searched by the number just below sn, so a non-null p is known to end
    // there and touch sn.
    Interval *p = zeph::vrak::detail::isMin(*sn) ? nullptr : findContaining(list, zeph::vrak::detail::prev(*sn));
    if (p != nullptr && p != n && compatibleWithAdded(p, userData)) {
        // The number closed the gap between two matching intervals. With [1,4] and [6,9], adding 5
        // has turned the upper one into [5,9]; it is now deleted and the lower one takes its end,
        // giving [1,9]. The end is saved first because the record is gone after the delete, and p
        // grows only once those numbers are free.
        if (merged) {
            const VRAKSequenceNumber last = n->lastSn;
            if (!deleteInterval(list, n)) {
                VRAKLog_paramMsg(ORX_LOG_BIT_ERROR, SN_SUB, __func__, ORX_LOG_FAILED_TO_DESTROY_TEMPLATE, "interval");
                return nullptr;
            }
            p->lastSn = last;
        } else {
            p->lastSn = *sn;
        }
        moveExpiration(list, p, expirationTime);
        result = p;
    } else if (merged) {
        result = n;
    } else {
        result = createInterval(list, *sn, *sn, userData, expirationTime);
        if (result == nullptr) {
            VRAKLog_paramMsg(ORX_LOG_BIT_ERROR, SN_SUB, __func__, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "interval");
            return nullptr;
        }
        // As in the ordered assert, the first interval of an empty list becomes the iteration
        // position. In a list that already had intervals the iteration stays where it was.
        if (wasEmpty) {
            list->iterationNode = result->skiplistNode;
        }
    }
    if (!applyUserDataHistory(list, result)) {
        VRAKLog_paramMsg(ORX_LOG_BIT_ERROR, SN_SUB, __func__, ORX_LOG_FAILURE_TEMPLATE,
                         "Could not update previous interval user data");
        return nullptr;
    }
    return result;
}

int32_t VRAKSequenceNumberIntervalList_assertInterval(struct VRAKSequenceNumberIntervalList *list, int32_t *added,
                                                      const struct VRAKSequenceNumber *firstSn,
                                                      const struct VRAKSequenceNumber *lastSn,
                                                      const struct VRAKBuffer *userData,
                                                      const struct ORXNtpTime *expirationTime) noexcept
{
    int32_t addedLocal = 0;
    // Pointing at a local lets the code below write the result without testing for null each time.
    if (added == nullptr) {
        added = &addedLocal;
    }
    if (!isInitialized(list) || firstSn == nullptr || lastSn == nullptr) {
        VRAKLog_msg(ORX_LOG_BIT_ERROR, SN_SUB, __func__, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    if (compare(*lastSn, *firstSn) < 0) {
        VRAKLog_msg(ORX_LOG_BIT_ERROR, SN_SUB, __func__, ORX_LOG_ANY_FAILURE_s, "startSn > endSn");
        return 0;
    }
    *added = 0;
    if (hasUserData(userData) && list->userDataPool == nullptr) {
        VRAKLog_msg(ORX_LOG_BIT_ERROR, SN_SUB, __func__, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    int32_t existed = 0;
    // An ordered list fills up to a number by itself, so asserting the end of the range is enough.
    // A range of one number takes the same path, which also applies the window if there is one.
    if (equal(*firstSn, *lastSn) || list->ordered == 1) {
        Interval *i = VRAKSequenceNumberIntervalList_assertSequenceNumberWithUserData(list, &existed, lastSn, userData,
                                                                                      expirationTime);
        if (i == nullptr) {
            VRAKLog_msg(ORX_LOG_BIT_ERROR, SN_SUB, __func__, ORX_LOG_ADD_FAILURE_s, "interval end");
            return 0;
        }
        *added = existed ? 0 : 1;
        return 1;
    }
    // The two ends are added first, which fixes the intervals a and b. The walk further down then
    // only has to deal with what lies between them.
    Interval *a = VRAKSequenceNumberIntervalList_assertExplicitSequenceNumberWithUserData(list, &existed, firstSn,
                                                                                          userData, expirationTime);
    if (a == nullptr) {
        VRAKLog_msg(ORX_LOG_BIT_ERROR, SN_SUB, __func__, ORX_LOG_ADD_FAILURE_s, "interval beginning");
        return 0;
    }
    if (!existed) {
        *added = 1;
    }
    // With nothing stored above a, the rest of the range is free and a can be stretched in one
    // step. With [1,5] present, asserting 6 to 20 first makes it [1,6] and then [1,20]. If a
    // carries other data it must stay as it is, and the general path below takes over.
    if (a->skiplistNode == VRAKSkiplist_getLastNode(&list->skiplist)) {
        if (compare(*lastSn, a->lastSn) <= 0) {
            return 1;
        }
        if (compatibleWithAdded(a, userData)) {
            a->lastSn = *lastSn;
            *added = 1;
            return 1;
        }
    }
    Interval *b = VRAKSequenceNumberIntervalList_assertExplicitSequenceNumberWithUserData(list, &existed, lastSn,
                                                                                          userData, expirationTime);
    if (b == nullptr) {
        VRAKLog_msg(ORX_LOG_BIT_ERROR, SN_SUB, __func__, ORX_LOG_ADD_FAILURE_s, "interval end");
        return 0;
    }
    if (!existed) {
        *added = 1;
    }
    /* Adding `last` may have merged the interval holding `first` into b. */
    a = findContaining(list, *firstSn);
    if (a == nullptr) {
        VRAKLog_msg(ORX_LOG_BIT_ERROR, SN_SUB, __func__, ORX_LOG_ADD_FAILURE_s, "interval beginning");
        return 0;
    }
    // One interval holds both ends and therefore everything between them, so no gap is left to
    // fill.
    if (a == b) {
        return 1;
    }

    /* Fill every gap from a to b: compatible runs melt into one interval that
     * spans the gaps, incompatible intervals stay, new gap intervals carry the
     * given user data. */
    bool previousCompatible = compatibleWithAdded(a, userData);
    VRAKSequenceNumber s = previousCompatible ? a->firstSn : zeph::vrak::detail::next(a->lastSn);
    Interval *previous = a;
    for (;;) {
        Interval *x = nextInterval(previous);
        if (x == nullptr) {
            /* b lies after a, so the walk must reach it */
            VRAKLog_paramMsg(ORX_LOG_BIT_ERROR, SN_SUB, __func__, ORX_LOG_FAILURE_TEMPLATE,
                             "inconsistent interval list");
            return 0;
        }
        /* every gap in the walk gets covered, so a gap means numbers were added */
        if (compare(zeph::vrak::detail::next(previous->lastSn), x->firstSn) < 0) {
            *added = 1;
        }
        const bool xCompatible = compatibleWithAdded(x, userData);
        if (!xCompatible) {
            // x has previous below it, so it does not start at the minimum and prev cannot wrap.
            const VRAKSequenceNumber gapEnd = zeph::vrak::detail::prev(x->firstSn);
            // The compatible run ends just before x. Its start comes from s and not from previous,
            // because earlier intervals of the run were deleted and their numbers must now be
            // covered by this one.
            if (previousCompatible) {
                previous->firstSn = s;
                previous->lastSn = gapEnd;
                moveExpiration(list, previous, expirationTime);
            } else if (compare(s, gapEnd) <= 0) {
                Interval *gap = createInterval(list, s, gapEnd, userData, expirationTime);
                if (gap == nullptr) {
                    VRAKLog_msg(ORX_LOG_BIT_ERROR, SN_SUB, __func__, ORX_LOG_ADD_FAILURE_s, "interval");
                    return 0;
                }
                *added = 1;
            }
            // Numbers through x->lastSn are settled, so the next run or gap starts after x. When x
            // is b the walk ends and this value is not used.
            s = zeph::vrak::detail::next(x->lastSn);
        } else {
            if (previousCompatible) {
                // The earlier interval melts into the run. Its start is still held in s, so
                // nothing is lost: with [1,2], [5,6] and [9,9] all compatible, the first two are
                // deleted in turn and b ends up as [1,9].
                if (!deleteInterval(list, previous)) {
                    VRAKLog_msg(ORX_LOG_BIT_ERROR, SN_SUB, __func__, ORX_LOG_DESTRUCTION_FAILURE_s,
                                x == b ? "previous interval no-subsume case" : "previous interval subsume case");
                    return 0;
                }
            }
            if (x == b) {
                // Done after the delete above, so b grows only over numbers that no interval holds
                // any more.
                b->firstSn = s;
            }
        }
        if (x == b) {
            break;
        }
        previous = x;
        previousCompatible = xCompatible;
    }
    return 1;
}

/* ---- Queries and removal ---------------------------------------------------------- */

int32_t VRAKSequenceNumberIntervalList_containsSequenceNumber(const struct VRAKSequenceNumberIntervalList *list,
                                                              const struct VRAKSequenceNumber *sn) noexcept
{
    if (!isInitialized(list) || sn == nullptr) {
        return 0;
    }
    // Validity is not looked at: a number whose interval was invalidated by expiration still
    // counts as contained.
    return findContaining(list, *sn) != nullptr ? 1 : 0;
}

/* The interval is split in place, so the numbers around the deleted one keep
 * their user data, validity and expiration time. */
int32_t VRAKSequenceNumberIntervalList_deleteSequenceNumber(struct VRAKSequenceNumberIntervalList *list,
                                                            const struct VRAKSequenceNumber *sn) noexcept
{
    if (!isInitialized(list) || sn == nullptr) {
        VRAKLog_msg(ORX_LOG_BIT_ERROR, SN_SUB, __func__, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    Interval *i = findContaining(list, *sn);
    if (i == nullptr) {
        // A number that is not in the list counts as deleted, so repeating the call succeeds.
        return 1;
    }
    const bool atFirst = equal(*sn, i->firstSn);
    const bool atLast = equal(*sn, i->lastSn);
    if (atFirst && atLast) {
        if (!deleteInterval(list, i)) {
            VRAKLog_msg(ORX_LOG_BIT_ERROR, SN_SUB, __func__, ORX_LOG_DESTRUCTION_FAILURE_s, "interval");
            return 0;
        }
        return 1;
    }
    if (atFirst) {
        // The interval holds more than this number, so next stays within it and cannot wrap. The
        // same goes for prev in the case below.
        i->firstSn = zeph::vrak::detail::next(*sn);
        return 1;
    }
    if (atLast) {
        i->lastSn = zeph::vrak::detail::prev(*sn);
        return 1;
    }
    const VRAKSequenceNumber last = i->lastSn;
    // The lower half has to shrink before the upper one is created, otherwise the skiplist would
    // find the new first number inside the old interval and refuse it. Deleting 6 from [3,9]
    // leaves [3,5] here and creates [7,9].
    i->lastSn = zeph::vrak::detail::prev(*sn);
    Interval *upper = createInterval(list, zeph::vrak::detail::next(*sn), last, &i->userData, &i->expirationTime);
    if (upper == nullptr) {
        // Puts the full range back, so a failed split leaves the interval as it was.
        i->lastSn = last;
        VRAKLog_msg(ORX_LOG_BIT_ERROR, SN_SUB, __func__, ORX_LOG_ASSERT_FAILURE_s, "sn interval");
        return 0;
    }
    // createInterval marks its interval valid, so the state of the original has to be carried
    // over.
    upper->valid = i->valid;
    if (i->node.inlineList == nullptr) {
        unlinkExpiration(list, upper); /* i's data already expired: nothing left to expire */
    }
    return 1;
}

/* Trims the front in whole steps (instead of one number at a time), so a jump
 * of the last number costs work per interval, not per number. */
int32_t VRAKSequenceNumberIntervalList_adjustWindow(struct VRAKSequenceNumberIntervalList *list) noexcept
{
    if (!isInitialized(list)) {
        return 0;
    }
    if (list->windowSize == 0) {
        return 1;
    }
    // Each pass removes one whole interval or cuts the front one, then measures again. With a
    // window of 4 and [1,2] and [5,10] stored, 7 is the lowest number that stays: the first pass
    // deletes [1,2], the second cuts [5,10] to [7,10], and the third finds a span of 3 and stops.
    // The last interval always reaches past keep, so trimming never empties the list.
    for (;;) {
        Interval *f = intervalOf(VRAKSkiplist_getFirstNode(&list->skiplist));
        Interval *l = intervalOf(VRAKSkiplist_getLastNode(&list->skiplist));
        if (f == nullptr || l == nullptr) {
            return 1;
        }
        const uint64_t limit = (uint64_t)list->windowSize - 1;
        if (zeph::vrak::detail::span(l->lastSn, f->firstSn) <= limit) {
            return 1;
        }
        /* the lowest number that stays: l.lastSn - (windowSize - 1) */
        const VRAKSequenceNumber keep = zeph::vrak::detail::fromBits(zeph::vrak::detail::toBits(l->lastSn) - limit);
        if (compare(f->lastSn, keep) < 0) {
            /* deleteInterval hands the record back to its pool even on failure */
            const VRAKSequenceNumber dropped = f->firstSn;
            if (!deleteInterval(list, f)) {
                VRAKLog_paramMsg(ORX_LOG_BIT_ERROR, SN_SUB, __func__, ORX_LOG_FAILED_TO_DELETE_TEMPLATE,
                                 "out-of-range SN (%d, %u) from interval list", dropped.high, dropped.low);
                return 0;
            }
        } else {
            f->firstSn = keep;
        }
    }
}

struct VRAKSequenceNumberInterval *VRAKSequenceNumberIntervalList_updateIntervalUserData(
    struct VRAKSequenceNumberIntervalList *list, struct VRAKSequenceNumberInterval *interval,
    const struct VRAKBuffer *userData, const struct ORXNtpTime *expirationTime) noexcept
{
    if (!isInitialized(list) || interval == nullptr) {
        VRAKLog_msg(ORX_LOG_BIT_ERROR, SN_SUB, __func__, ORX_LOG_PRECONDITION_FAILURE);
        return nullptr;
    }
    // The bounds are copied because the record goes back to its pool with the delete. From then on
    // the caller's interval pointer is dead and the returned one takes its place. userData must
    // not point at the interval's own copy either, since that buffer is returned before the new
    // data is read.
    const VRAKSequenceNumber first = interval->firstSn;
    const VRAKSequenceNumber last = interval->lastSn;
    if (!deleteInterval(list, interval)) {
        VRAKLog_msg(ORX_LOG_BIT_ERROR, SN_SUB, __func__, ORX_LOG_DESTRUCTION_FAILURE_s, "interval");
        return nullptr;
    }
    int32_t added = 0;
    if (!VRAKSequenceNumberIntervalList_assertInterval(list, &added, &first, &last, userData, expirationTime)) {
        VRAKLog_msg(ORX_LOG_BIT_ERROR, SN_SUB, __func__, ORX_LOG_ASSERT_FAILURE_s, "interval");
        return nullptr;
    }
    // The result can be wider than the interval passed in, as the assert merges it with matching
    // neighbours. With [1,4] without data and [5,6] with data, both valid, updating the second to
    // no data returns [1,6].
    Interval *result = findContaining(list, first);
    if (result == nullptr) {
        VRAKLog_msg(ORX_LOG_BIT_ERROR, SN_SUB, __func__, ORX_LOG_GET_FAILURE_s, "the node that was just asserted");
    }
    return result;
}

/* ---- Expiration ----------------------------------------------------------------------- */

void VRAKSequenceNumberIntervalList_invalidateExpiredUserData(struct VRAKSequenceNumberIntervalList *list,
                                                              const struct ORXNtpTime *now) noexcept
{
    if (!isInitialized(list) || now == nullptr) {
        return;
    }
    /* Each expired interval leaves the list before its user data is removed:
     * the merge may delete neighbours that are themselves in the list, so the
     * walk always restarts at the (new) front. Intervals whose data could not
     * be removed wait in `failed` and return to the front afterwards. */
    VRAKInlineList failed;
    VRAKInlineList_init(&failed);
    for (;;) {
        VRAKInlineListNode *front = VRAKInlineList_getFirst(&list->expirationList);
        if (front == nullptr) {
            break;
        }
        Interval *i = (Interval *)front;
        // An interval whose time equals now counts as expired. The walk stops at the first later
        // one and does not look behind it.
        if (ntpCompare(i->expirationTime, *now) > 0) {
            break;
        }
        VRAKInlineList_removeNodeEA(&list->expirationList, &i->node);
        // Cleared before the data is removed, so that the merge joins the interval with neighbours
        // that are invalid too and leaves the valid ones alone.
        i->valid = 0;
        if (removeUserData(list, i) == nullptr) {
            VRAKLog_paramMsg(ORX_LOG_BIT_ERROR, SN_SUB, __func__, ORX_LOG_FAILURE_TEMPLATE,
                             "Could not remove interval user data");
            VRAKLog_paramMsg(ORX_LOG_BIT_ERROR, SN_SUB, __func__, ORX_LOG_FAILURE_TEMPLATE,
                             "Could not invalidate interval user data");
            VRAKInlineList_addNodeToBackEA(&failed, &i->node);
        }
    }
    // Taking from the back and adding to the front keeps the original order: if A and then B
    // failed, B goes to the front first and A ends up before it.
    while (VRAKInlineList_getLast(&failed) != nullptr) {
        VRAKInlineListNode *n = VRAKInlineList_getLast(&failed);
        VRAKInlineList_removeNodeEA(&failed, n);
        VRAKInlineList_addNodeToFrontEA(&list->expirationList, n);
    }
}

struct VRAKSequenceNumberInterval *
VRAKSequenceNumberIntervalList_getFirstExpiredInterval(struct VRAKSequenceNumberIntervalList *list,
                                                       const struct ORXNtpTime *now) noexcept
{
    if (!isInitialized(list) || now == nullptr) {
        return nullptr;
    }
    // Only looks at the front and leaves it linked and valid, so repeated calls give the same
    // interval until it is invalidated, moved or deleted. The record still belongs to the list.
    VRAKInlineListNode *front = VRAKInlineList_getFirst(&list->expirationList);
    if (front == nullptr || ntpCompare(((Interval *)front)->expirationTime, *now) > 0) {
        return nullptr;
    }
    return (Interval *)front;
}

/* ---- Iteration ----------------------------------------------------------------------- */

struct VRAKSequenceNumberInterval *
VRAKSequenceNumberIntervalList_getFirstInterval(struct VRAKSequenceNumberIntervalList *list) noexcept
{
    if (!isInitialized(list)) {
        return nullptr;
    }
    // The position is kept in the list itself, so there is one iteration per list and a nested
    // walk would move the outer one.
    list->iterationNode = VRAKSkiplist_getFirstNode(&list->skiplist);
    return intervalOf(list->iterationNode);
}

struct VRAKSequenceNumberInterval *
VRAKSequenceNumberIntervalList_getNextInterval(struct VRAKSequenceNumberIntervalList *list) noexcept
{
    // After the end the position is null and stays so until getFirstInterval is called or a first
    // interval is added to the empty list.
    if (!isInitialized(list) || list->iterationNode == nullptr) {
        return nullptr;
    }
    // Works after deleting the current interval too: deleteInterval has stepped the position back.
    // Standing on [4,5] between [1,2] and [8,9], deleting it moves back to [1,2], and this returns
    // [8,9].
    list->iterationNode = VRAKSkiplistNode_getNext(list->iterationNode);
    return intervalOf(list->iterationNode);
}

struct VRAKSequenceNumberInterval *
VRAKSequenceNumberIntervalList_getLastInterval(struct VRAKSequenceNumberIntervalList *list) noexcept
{
    if (!isInitialized(list)) {
        return nullptr;
    }
    // Leaves the iteration position alone, unlike getFirstInterval.
    return intervalOf(VRAKSkiplist_getLastNode(&list->skiplist));
}

int32_t VRAKSequenceNumberIntervalList_getIntervalCount(const struct VRAKSequenceNumberIntervalList *list) noexcept
{
    if (!isInitialized(list)) {
        return 0;
    }
    // Counts intervals, not numbers: a list holding just [1,9] gives 1.
    return VRAKSkiplist_getNodeCount(&list->skiplist);
}

void VRAKSequenceNumberIntervalList_clear(struct VRAKSequenceNumberIntervalList *list) noexcept
{
    if (!isInitialized(list)) {
        return;
    }
    // Releases the records in one pass and leaves the nodes linked until the end, which keeps
    // getNext usable during the walk and saves the search that deleteInterval makes for each
    // interval.
    for (VRAKSkiplistNode *node = VRAKSkiplist_getFirstNode(&list->skiplist); node != nullptr;
         node = VRAKSkiplistNode_getNext(node)) {
        Interval *i = intervalOf(node);
        if (i == nullptr) {
            continue;
        }
        // The link lives inside the record, so it must leave the expiration list before the record
        // goes back to the pool.
        unlinkExpiration(list, i);
        releaseUserData(list, i);
        VRAKFastBufferPool_returnBuffer(list->intervalPool, i);
        // The record now belongs to the pool, so the node must not lead to it any more.
        node->userData = nullptr;
    }
    VRAKSkiplist_clearEA(&list->skiplist);
    // Both pointers refer to things that were just released. The pools, the window and the other
    // settings stay, so the list can be filled again at once.
    list->lastUserDataInterval = nullptr;
    list->iterationNode = nullptr;
}
