/* Whole-list operations on sequence-number interval lists: merge,
 * intersection, difference, the serialized form, printing and counting.
 *
 * Everything is built on assertInterval, so results merge compatible
 * adjacent intervals like any other insertion. The lists are walked through
 * their skiplist nodes directly; the callers' iteration positions stay where
 * they were (except getSampleCount, which walks with the list's own
 * iteration). The owner's lock covers every list involved.
 *
 * Serialized form: 16 bytes per entry (first high, first low, last high,
 * last low), host byte order, ascending, no header; the length gives the
 * count. It is stored and exchanged by the history and protocol layers, so
 * fromBuffer checks the whole buffer before it adds anything.
 */
#include <stdio.h>
#include <string.h>

#include "log/common/Log.h"
#include "vrak/VrakLog.h"
#include "vrak/sequenceNumber/SequenceNumber.h"
#include "vrak/sequenceNumber/SequenceNumber_impl.h"

// Combines, serializes and measures sorted lists of closed sequence-number intervals. Merge,
// intersection, difference and reading from a buffer all send their intervals through addRange,
// which inserts them and logs a failure under the caller's name. Intersection and difference walk
// both inputs side by side in one pass, which relies on each list being ascending and free of
// overlaps. Their result must be a separate list, since it is cleared before the inputs are read.
// When an insertion fails midway, the function returns 0 and the intervals added so far stay in
// the list.
#define SN_SUB VRAK_SUBMODULE_MASK_SEQUENCE_NUMBER

using zeph::vrak::detail::compare;

namespace {

using Interval = VRAKSequenceNumberInterval;
using List = VRAKSequenceNumberIntervalList;

using zeph::vrak::detail::isInitialized;

// An empty list gives nullptr, which ends the callers' loops before their first step.
const Interval *firstOf(const List *list)
{
    VRAKSkiplistNode *node = VRAKSkiplist_getFirstNode(&list->skiplist);
    return node == nullptr ? nullptr : (const Interval *)node->userData;
}

// Each interval keeps its own skiplist node, so the walk needs no cursor in the list. The interval
// must still be linked when this is called.
const Interval *nextOf(const Interval *i)
{
    VRAKSkiplistNode *node = VRAKSkiplistNode_getNext(i->skiplistNode);
    return node == nullptr ? nullptr : (const Interval *)node->userData;
}

// Inserts one closed interval. userData and expirationTime may be null, as they are for computed
// results that carry no data of their own.
bool addRange(List *list, int32_t *added, const VRAKSequenceNumber &first, const VRAKSequenceNumber &last,
              const VRAKBuffer *userData, const ORXNtpTime *expirationTime, const char *method)
{
    int32_t a = 0;
    if (!VRAKSequenceNumberIntervalList_assertInterval(list, &a, &first, &last, userData, expirationTime)) {
        VRAKLog_msg(ORX_LOG_BIT_ERROR, SN_SUB, method, ORX_LOG_ANY_FAILURE_s, "assert sn interval");
        return false;
    }
    // The flag is only ever raised, never lowered, so over a whole merge it means "at least one
    // call added something". This is why the callers clear it once, before their loop.
    if (a && added != nullptr) {
        *added = 1;
    }
    return true;
}

// high counts units of 2^32: high 1 and low 5 give 4294967301. A double is exact only up to 2^53,
// so this serves printing and not comparison.
double toDouble(const VRAKSequenceNumber &sn) { return (double)sn.high * 4294967296.0 + (double)sn.low; }

// memcpy lets the target have any alignment, because the buffer is a plain char area. getWords
// must read the words in the same order, high first.
void putWords(char *at, int32_t high, uint32_t low)
{
    memcpy(at, &high, 4);
    memcpy(at + 4, &low, 4);
}

void getWords(const char *at, VRAKSequenceNumber *sn)
{
    memcpy(&sn->high, at, 4);
    memcpy(&sn->low, at + 4, 4);
}

/* The list operations take non-const lists (for merging); the other list of a
 * merge, intersection or difference is only read. */
bool distinct(const List *result, const List *a, const List *b) { return result != a && result != b; }

} // namespace

// Each interval brings its own user data and expiration time along from the other list.
int32_t VRAKSequenceNumberIntervalList_merge(struct VRAKSequenceNumberIntervalList *list, int32_t *added,
                                             const struct VRAKSequenceNumberIntervalList *other) noexcept
{
    if (added != nullptr) {
        *added = 0;
    }
    // Merging a list into itself is refused, because the insertions could change the very nodes
    // being walked.
    if (!isInitialized(list) || !isInitialized(other) || list == other) {
        VRAKLog_msg(ORX_LOG_BIT_ERROR, SN_SUB, __func__, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    for (const Interval *i = firstOf(other); i != nullptr; i = nextOf(i)) {
        if (!addRange(list, added, i->firstSn, i->lastSn, &i->userData, &i->expirationTime, __func__)) {
            return 0;
        }
    }
    return 1;
}

// Works like merge, but gives one userData and one expirationTime to each interval taken over, in
// place of those stored in the other list.
int32_t VRAKSequenceNumberIntervalList_mergeWithUserData(struct VRAKSequenceNumberIntervalList *list, int32_t *added,
                                                         const struct VRAKSequenceNumberIntervalList *other,
                                                         const struct VRAKBuffer *userData,
                                                         const struct ORXNtpTime *expirationTime) noexcept
{
    if (added != nullptr) {
        *added = 0;
    }
    if (!isInitialized(list) || !isInitialized(other) || list == other) {
        VRAKLog_msg(ORX_LOG_BIT_ERROR, SN_SUB, __func__, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    for (const Interval *i = firstOf(other); i != nullptr; i = nextOf(i)) {
        if (!addRange(list, added, i->firstSn, i->lastSn, userData, expirationTime, __func__)) {
            return 0;
        }
    }
    return 1;
}

int32_t VRAKSequenceNumberIntervalList_intersect(struct VRAKSequenceNumberIntervalList *result,
                                                 const struct VRAKSequenceNumberIntervalList *a,
                                                 const struct VRAKSequenceNumberIntervalList *b) noexcept
{
    /* The result is cleared first, so it must not be one of the inputs. */
    if (!isInitialized(result) || !isInitialized(a) || !isInitialized(b) || !distinct(result, a, b)) {
        VRAKLog_msg(ORX_LOG_BIT_ERROR, SN_SUB, __func__, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    // Old content is dropped only after the checks, so a refused call leaves the result as it was.
    VRAKSequenceNumberIntervalList_clear(result);
    const Interval *r = firstOf(a);
    const Interval *s = firstOf(b);
    // As soon as one list ends, nothing more can overlap. For a = [1,5][8,10] and b = [4,9], the
    // first round adds [4,5] and advances r, the second adds [8,9] and advances s, and the loop
    // stops.
    while (r != nullptr && s != nullptr) {
        if (compare(r->lastSn, s->firstSn) < 0) { /* r entirely before s */
            r = nextOf(r);
            continue;
        }
        if (compare(s->lastSn, r->firstSn) < 0) { /* s entirely before r */
            s = nextOf(s);
            continue;
        }
        /* They overlap: add the common part and advance the one ending first. */
        const VRAKSequenceNumber &first = compare(r->firstSn, s->firstSn) >= 0 ? r->firstSn : s->firstSn;
        // Only the interval that ends first is finished; the other may still overlap the next one.
        // On a tie r advances, and the next round finds s entirely before the new r and skips it.
        const bool rEndsFirst = compare(r->lastSn, s->lastSn) <= 0;
        const VRAKSequenceNumber &last = rEndsFirst ? r->lastSn : s->lastSn;
        if (!addRange(result, nullptr, first, last, nullptr, nullptr, __func__)) {
            return 0;
        }
        if (rEndsFirst) {
            r = nextOf(r);
        } else {
            s = nextOf(s);
        }
    }
    return 1;
}

// Leaves in result the numbers of a that are not in b. For a = [1,10] and b = [3,4][8,12], it adds
// [1,2], continues with [5,10], adds [5,7], and stops because b covers the rest.
int32_t VRAKSequenceNumberIntervalList_substract(struct VRAKSequenceNumberIntervalList *result,
                                                 const struct VRAKSequenceNumberIntervalList *a,
                                                 const struct VRAKSequenceNumberIntervalList *b) noexcept
{
    if (!isInitialized(result) || !isInitialized(a) || !isInitialized(b) || !distinct(result, a, b)) {
        VRAKLog_msg(ORX_LOG_BIT_ERROR, SN_SUB, __func__, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    VRAKSequenceNumberIntervalList_clear(result);
    const Interval *r = firstOf(a);
    // Nothing minus anything is an empty result, which counts as success.
    if (r == nullptr) {
        return 1;
    }
    // wFirst and wLast are the part of the current interval of a that is still undecided. They are
    // copies because the start moves forward while the inputs must stay unchanged.
    VRAKSequenceNumber wFirst = r->firstSn;
    VRAKSequenceNumber wLast = r->lastSn;
    const Interval *s = firstOf(b);
    for (;;) {
        // With b used up, nothing more can be removed, so the remaining part and all later
        // intervals of a go over as they are.
        if (s == nullptr) {
            if (!addRange(result, nullptr, wFirst, wLast, nullptr, nullptr, __func__)) {
                return 0;
            }
            for (r = nextOf(r); r != nullptr; r = nextOf(r)) {
                if (!addRange(result, nullptr, r->firstSn, r->lastSn, nullptr, nullptr, __func__)) {
                    return 0;
                }
            }
            return 1;
        }
        // takeNext means that the current part of a is settled. s stays where it is, as it may
        // reach into the next interval: with a = [1,5][7,9] and b = [4,8], the same s cuts both
        // and leaves [1,3] and [9,9].
        bool takeNext = false;
        if (compare(s->lastSn, wFirst) < 0) { /* s entirely before w */
            s = nextOf(s);
        } else if (compare(wLast, s->firstSn) < 0) { /* w entirely before s */
            if (!addRange(result, nullptr, wFirst, wLast, nullptr, nullptr, __func__)) {
                return 0;
            }
            takeNext = true;
        } else if (compare(s->firstSn, wFirst) <= 0) {
            if (compare(s->lastSn, wLast) >= 0) { /* w inside s */
                takeNext = true;
            } else { /* s covers the start of w */
                // s ends before wLast in this branch, so the new start is at most wLast and the
                // remaining part is never empty.
                wFirst = zeph::vrak::detail::next(s->lastSn);
                s = nextOf(s);
            }
        } else { /* s starts inside w */
            // s starts after wFirst in this branch, so the number before it is at least wFirst and
            // the added piece holds at least one number.
            if (!addRange(result, nullptr, wFirst, zeph::vrak::detail::prev(s->firstSn), nullptr, nullptr, __func__)) {
                return 0;
            }
            if (compare(s->lastSn, wLast) >= 0) {
                takeNext = true;
            } else {
                wFirst = zeph::vrak::detail::next(s->lastSn);
                s = nextOf(s);
            }
        }
        if (takeNext) {
            r = nextOf(r);
            if (r == nullptr) {
                return 1;
            }
            wFirst = r->firstSn;
            wLast = r->lastSn;
        }
    }
}

// maximumLength is the room at buffer->pointer, while buffer->length is purely an output that
// restarts at 0. A null pointer is accepted only when there is no room to write to.
int32_t VRAKSequenceNumberIntervalList_toBuffer(const struct VRAKSequenceNumberIntervalList *list,
                                                struct VRAKBuffer *buffer, int32_t maximumLength,
                                                int32_t mergeContiguous, int32_t ignoreOverflow) noexcept
{
    if (!isInitialized(list) || buffer == nullptr || (buffer->pointer == nullptr && maximumLength > 0)) {
        VRAKLog_msg(ORX_LOG_BIT_ERROR, SN_SUB, __func__, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    buffer->length = 0;
    const int64_t maximum = maximumLength < 0 ? 0 : maximumLength;
    const Interval *i = firstOf(list);
    while (i != nullptr) {
        VRAKSequenceNumber first = i->firstSn;
        VRAKSequenceNumber last = i->lastSn;
        i = nextOf(i);
        // Joins neighbours in the output only; the list keeps them apart. [1,3][4,6] becomes the
        // single entry [1,6], 16 bytes instead of 32.
        while (mergeContiguous && i != nullptr &&
               zeph::vrak::detail::equal(zeph::vrak::detail::next(last), i->firstSn)) {
            last = i->lastSn;
            i = nextOf(i);
        }
        for (int half = 0; half < 2; ++half) {
            // Room is checked for each 8-byte half, so with ignoreOverflow and a maximum of 24 the
            // output ends after the first number of the second entry, at length 24. The 64-bit sum
            // cannot overflow when the length is close to INT32_MAX.
            if ((int64_t)buffer->length + 8 > maximum) {
                if (ignoreOverflow) {
                    return 1;
                }
                VRAKLog_msg(ORX_LOG_BIT_ERROR, SN_SUB, __func__, ORX_LOG_ANY_FAILURE_s,
                            "reached maximum buffer length");
                return 0;
            }
            const VRAKSequenceNumber &sn = half == 0 ? first : last;
            putWords(buffer->pointer + buffer->length, sn.high, sn.low);
            // The length grows only after the bytes are written, so it covers just the finished
            // halves, even when the call fails.
            buffer->length += 8;
        }
    }
    return 1;
}

// Adds to whatever the list already holds, because nothing is cleared first. The new intervals
// carry no user data and no expiration time.
int32_t VRAKSequenceNumberIntervalList_fromBuffer(struct VRAKSequenceNumberIntervalList *list,
                                                  const struct VRAKBuffer *buffer) noexcept
{
    if (!isInitialized(list) || buffer == nullptr) {
        VRAKLog_msg(ORX_LOG_BIT_ERROR, SN_SUB, __func__, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    const int32_t size = VRAK_SEQUENCE_NUMBER_INTERVAL_SERIALIZED_SIZE;
    // An empty buffer is valid and adds nothing, even with a null pointer. The remainder test
    // keeps the loops below from reading past the end, since they step by whole entries.
    if (buffer->length < 0 || buffer->length % size != 0 || (buffer->length > 0 && buffer->pointer == nullptr)) {
        VRAKLog_msg(ORX_LOG_BIT_ERROR, SN_SUB, __func__, ORX_LOG_ANY_FAILURE_s, "incorrect buffer length");
        return 0;
    }
    /* A buffer with any inconsistent entry is refused whole, so a bad buffer
     * never leaves half of itself in the list. */
    for (int32_t offset = 0; offset < buffer->length; offset += size) {
        VRAKSequenceNumber first, last;
        getWords(buffer->pointer + offset, &first);
        getWords(buffer->pointer + offset + 8, &last);
        // Equal bounds pass, as they describe an interval of one number.
        if (compare(last, first) < 0) {
            VRAKLog_msg(ORX_LOG_BIT_ERROR, SN_SUB, __func__, ORX_LOG_ANY_FAILURE_s, "assert sn interval");
            return 0;
        }
    }
    // The second pass runs only once all entries have passed the first. It can still stop early if
    // an insertion itself fails, and the entries before that one then remain.
    for (int32_t offset = 0; offset < buffer->length; offset += size) {
        VRAKSequenceNumber first, last;
        getWords(buffer->pointer + offset, &first);
        getWords(buffer->pointer + offset + 8, &last);
        if (!addRange(list, nullptr, first, last, nullptr, nullptr, __func__)) {
            return 0;
        }
    }
    return 1;
}

// Two intervals come out as {[1,3][5,5]}, without separators or a newline. A list that is not
// initialized prints nothing, not even the braces.
void VRAKSequenceNumberIntervalList_print(const struct VRAKSequenceNumberIntervalList *list) noexcept
{
    if (!isInitialized(list)) {
        return;
    }
    fputs("{", stdout);
    for (const Interval *i = firstOf(list); i != nullptr; i = nextOf(i)) {
        printf("[%.0f,%.0f]", toDouble(i->firstSn), toDouble(i->lastSn));
    }
    fputs("}", stdout);
}

// Finds the end of the unbroken run that starts at 1. [1,3][4,6][8,9] gives 6, while a list that
// begins at 2 gives 0.
void VRAKSequenceNumberIntervalList_findHighestContiguousNumber(const struct VRAKSequenceNumberIntervalList *list,
                                                                struct VRAKSequenceNumber *sn) noexcept
{
    if (sn == nullptr) {
        return;
    }
    // Zero is both the answer for "no such run" and the start of the search, since the first
    // interval has to begin right after it. It is set before the list is checked, so an
    // uninitialized list also gives 0.
    sn->high = 0;
    sn->low = 0;
    if (!isInitialized(list)) {
        return;
    }
    for (const Interval *i = firstOf(list);
         i != nullptr && zeph::vrak::detail::equal(i->firstSn, zeph::vrak::detail::next(*sn)); i = nextOf(i)) {
        *sn = i->lastSn;
    }
}

// Takes a non-const list because getFirstInterval and getNextInterval move its iteration position.
// Calling this inside a loop that uses the same position would disturb that loop.
uint64_t VRAKSequenceNumberIntervalList_getSampleCount(struct VRAKSequenceNumberIntervalList *list) noexcept
{
    if (!isInitialized(list)) {
        return 0;
    }
    uint64_t count = 0;
    for (const Interval *i = VRAKSequenceNumberIntervalList_getFirstInterval(list); i != nullptr;
         i = VRAKSequenceNumberIntervalList_getNextInterval(list)) {
        // Both bounds belong to the interval, hence the extra 1: [1,3][5,5] counts 3 + 1 = 4.
        count += zeph::vrak::detail::toBits(i->lastSn) - zeph::vrak::detail::toBits(i->firstSn) + 1u;
    }
    return count;
}
