/* Sequence numbers and sequence-number interval lists.
 *
 * A VRAKSequenceNumberIntervalList keeps a set of 64-bit sequence numbers as
 * sorted, disjoint intervals [firstSn, lastSn] held in a skiplist. Each
 * interval may carry a private copy of caller user data and an expiration
 * time; adjacent intervals merge whenever they are compatible (same validity
 * and, when valid, equal user data). The range does not wrap: the highest
 * number {INT32_MAX, UINT32_MAX} and the lowest {INT32_MIN, 0} are not
 * adjacent, so intervals at the two ends never merge into one. Interval records and user-data copies
 * come from caller-owned fast buffer pools, so the list makes no heap calls
 * while numbers are added and removed.
 *
 * A list takes no lock: its owner serialises every call (and every use of
 * the pools it shares with other lists). Interval pointers handed out stay
 * valid until the next operation that changes the list.
 */
#ifndef vrak_sequenceNumber_SequenceNumber_h
#define vrak_sequenceNumber_SequenceNumber_h

#include <stdint.h>

#include "log/Export.h"
#include "osapi/utility/Time.h"
#include "vrak/buffer/Buffer.h"
#include "vrak/inlineList/InlineList.h"
#include "vrak/skiplist/Skiplist.h"

#define VRAK_SEQUENCE_NUMBER_INTERVAL_LIST_MAGIC 0x7344u

/* Bytes of one entry of the serialized form (first high, low, last high, low). */
#define VRAK_SEQUENCE_NUMBER_INTERVAL_SERIALIZED_SIZE 16

ORX_EXTERN_C_BEGIN

struct VRAKFastBufferPool;

struct VRAKSequenceNumber {
    int32_t high; /* compared signed */
    uint32_t low; /* compared unsigned */
};

struct VRAKSequenceNumberInterval {
    struct VRAKInlineListNode node; /* link in the list's expirationList; NULLs when not in it */
    struct VRAKSkiplistNode *skiplistNode;
    struct VRAKSequenceNumber firstSn; /* firstSn <= lastSn */
    struct VRAKSequenceNumber lastSn;
    struct VRAKBuffer userData;       /* private copy from userDataPool; {0, NULL} when none */
    int32_t valid;                    /* 1 when created; 0 once its user data expired */
    struct ORXNtpTime expirationTime; /* infinite when none was given */
};

struct VRAKSequenceNumberIntervalList {
    struct VRAKSkiplist skiplist; /* nodes point at intervals */
    uint32_t magic;               /* 0x7344 while initialised */
    struct VRAKInlineList expirationList;
    struct VRAKFastBufferPool *intervalPool; /* caller-owned */
    struct VRAKFastBufferPool *userDataPool; /* caller-owned; NULL: no user data */
    struct VRAKSkiplistNode *iterationNode;
    int32_t ordered;
    int32_t userDataHistoryDepth;
    uint32_t windowSize; /* 0: no window */
    struct VRAKSequenceNumberInterval *lastUserDataInterval;
};

struct VRAKSequenceNumberIntervalListProperty {
    int32_t ordered;
    int32_t userDataHistoryDepth;
    int32_t windowSize;
};

#define VRAK_SEQUENCE_NUMBER_INTERVAL_LIST_PROPERTY_DEFAULT                                                            \
    {                                                                                                                  \
        0, 0, 0                                                                                                        \
    }

/* ---- Sequence numbers ---------------------------------------------------- */

/* high * 2^32 + low: the 64-bit two's complement image of the number, so
 * that sums and differences of two numbers are plain (wrapping) unsigned
 * 64-bit arithmetic, and the signed image orders numbers as they order. */
static inline uint64_t VRAKSequenceNumber_toBits(const struct VRAKSequenceNumber *sn)
{
    return ((uint64_t)(uint32_t)sn->high << 32) | sn->low;
}

static inline struct VRAKSequenceNumber VRAKSequenceNumber_fromBits(uint64_t v)
{
    struct VRAKSequenceNumber sn;
    sn.high = (int32_t)(uint32_t)(v >> 32);
    sn.low = (uint32_t)v;
    return sn;
}

/* Signed high half, then unsigned low half: -1, 0 or 1. */
static inline int VRAKSequenceNumber_compareValues(const struct VRAKSequenceNumber *a,
                                                   const struct VRAKSequenceNumber *b)
{
    if (a->high != b->high) return a->high < b->high ? -1 : 1;
    if (a->low != b->low) return a->low < b->low ? -1 : 1;
    return 0;
}


ORXDllExport void VRAKSequenceNumber_print(const struct VRAKSequenceNumber *sn, const char *desc,
                                           int32_t indent) ORX_NOEXCEPT;

/* ---- Interval lists -------------------------------------------------------- */

ORXDllExport int32_t VRAKSequenceNumberIntervalList_initialize(struct VRAKSequenceNumberIntervalList *list,
                                                               struct VRAKSkiplistDescription *description,
                                                               struct VRAKFastBufferPool *intervalPool,
                                                               struct VRAKFastBufferPool *userDataPool, int32_t ordered,
                                                               int32_t userDataHistoryDepth) ORX_NOEXCEPT;
ORXDllExport struct VRAKSequenceNumberIntervalList *
VRAKSequenceNumberIntervalList_new(struct VRAKSkiplistDescription *description, struct VRAKFastBufferPool *intervalPool,
                                   struct VRAKFastBufferPool *userDataPool, int32_t ordered,
                                   int32_t userDataHistoryDepth) ORX_NOEXCEPT;
ORXDllExport struct VRAKSequenceNumberIntervalList *VRAKSequenceNumberIntervalList_newWithProperty(
    struct VRAKSkiplistDescription *description, struct VRAKFastBufferPool *intervalPool,
    struct VRAKFastBufferPool *userDataPool,
    const struct VRAKSequenceNumberIntervalListProperty *property) ORX_NOEXCEPT;
ORXDllExport void VRAKSequenceNumberIntervalList_finalize(struct VRAKSequenceNumberIntervalList *list) ORX_NOEXCEPT;
ORXDllExport void VRAKSequenceNumberIntervalList_delete(struct VRAKSequenceNumberIntervalList *list) ORX_NOEXCEPT;

/* Adds one number (with a copy of userData). With a window (windowSize != 0;
 * an ordered list with a window refuses every number: NULL), a number below the front of a list that already
 * spans windowSize numbers is not added: the first interval is returned with
 * *alreadyExisted 0. After an addition the list is trimmed (adjustWindow);
 * a number trimmed away at once is answered the same way. Spans are counted
 * without wrapping (see adjustWindow). */
ORXDllExport struct VRAKSequenceNumberInterval *VRAKSequenceNumberIntervalList_assertSequenceNumberWithUserData(
    struct VRAKSequenceNumberIntervalList *list, int32_t *alreadyExisted, const struct VRAKSequenceNumber *sn,
    const struct VRAKBuffer *userData, const struct ORXNtpTime *expirationTime) ORX_NOEXCEPT;
ORXDllExport struct VRAKSequenceNumberInterval *VRAKSequenceNumberIntervalList_assertOrderedSequenceNumberWithUserData(
    struct VRAKSequenceNumberIntervalList *list, int32_t *alreadyExisted, const struct VRAKSequenceNumber *sn,
    const struct VRAKBuffer *userData, const struct ORXNtpTime *expirationTime) ORX_NOEXCEPT;
ORXDllExport struct VRAKSequenceNumberInterval *VRAKSequenceNumberIntervalList_assertExplicitSequenceNumberWithUserData(
    struct VRAKSequenceNumberIntervalList *list, int32_t *alreadyExisted, const struct VRAKSequenceNumber *sn,
    const struct VRAKBuffer *userData, const struct ORXNtpTime *expirationTime) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKSequenceNumberIntervalList_assertInterval(
    struct VRAKSequenceNumberIntervalList *list, int32_t *added, const struct VRAKSequenceNumber *firstSn,
    const struct VRAKSequenceNumber *lastSn, const struct VRAKBuffer *userData,
    const struct ORXNtpTime *expirationTime) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKSequenceNumberIntervalList_containsSequenceNumber(
    const struct VRAKSequenceNumberIntervalList *list, const struct VRAKSequenceNumber *sn) ORX_NOEXCEPT;
/* Removes one number; an absent number succeeds without change. The parts of
 * the interval on either side of it keep the interval's user data, validity
 * and expiration time (a number alone in its interval releases the user
 * data with the interval). Keeping the user data is deliberate: the
 * key-revision lists record in it the revision their samples were encoded
 * with and trim themselves through adjustWindow, which deletes numbers from
 * the front one interval at a time; dropping the user data of what remains
 * would make those samples look encoded with no revision, so they would be
 * skipped when that revision is retired. The interval is split in place
 * rather than re-added, so the parts merge with nothing. */
ORXDllExport int32_t VRAKSequenceNumberIntervalList_deleteSequenceNumber(
    struct VRAKSequenceNumberIntervalList *list, const struct VRAKSequenceNumber *sn) ORX_NOEXCEPT;
/* Trims the front until the list spans at most windowSize numbers; the
 * interval left at the front keeps its user data (see deleteSequenceNumber).
 * The span is counted without wrapping, so a list reaching from the lowest
 * to the highest number is trimmed too. */
ORXDllExport int32_t VRAKSequenceNumberIntervalList_adjustWindow(struct VRAKSequenceNumberIntervalList *list)
    ORX_NOEXCEPT;
ORXDllExport struct VRAKSequenceNumberInterval *VRAKSequenceNumberIntervalList_updateIntervalUserData(
    struct VRAKSequenceNumberIntervalList *list, struct VRAKSequenceNumberInterval *interval,
    const struct VRAKBuffer *userData, const struct ORXNtpTime *expirationTime) ORX_NOEXCEPT;
ORXDllExport void VRAKSequenceNumberIntervalList_invalidateExpiredUserData(struct VRAKSequenceNumberIntervalList *list,
                                                                           const struct ORXNtpTime *now) ORX_NOEXCEPT;
ORXDllExport struct VRAKSequenceNumberInterval *
VRAKSequenceNumberIntervalList_getFirstExpiredInterval(struct VRAKSequenceNumberIntervalList *list,
                                                       const struct ORXNtpTime *now) ORX_NOEXCEPT;
ORXDllExport struct VRAKSequenceNumberInterval *
VRAKSequenceNumberIntervalList_getFirstInterval(struct VRAKSequenceNumberIntervalList *list) ORX_NOEXCEPT;
ORXDllExport struct VRAKSequenceNumberInterval *
VRAKSequenceNumberIntervalList_getNextInterval(struct VRAKSequenceNumberIntervalList *list) ORX_NOEXCEPT;
ORXDllExport struct VRAKSequenceNumberInterval *
VRAKSequenceNumberIntervalList_getLastInterval(struct VRAKSequenceNumberIntervalList *list) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKSequenceNumberIntervalList_getIntervalCount(const struct VRAKSequenceNumberIntervalList *list)
    ORX_NOEXCEPT;
ORXDllExport void VRAKSequenceNumberIntervalList_clear(struct VRAKSequenceNumberIntervalList *list) ORX_NOEXCEPT;

/* ---- Whole-list operations --------------------------------------------------- */

ORXDllExport int32_t VRAKSequenceNumberIntervalList_merge(struct VRAKSequenceNumberIntervalList *list, int32_t *added,
                                                          const struct VRAKSequenceNumberIntervalList *other)
    ORX_NOEXCEPT;
ORXDllExport int32_t VRAKSequenceNumberIntervalList_mergeWithUserData(
    struct VRAKSequenceNumberIntervalList *list, int32_t *added, const struct VRAKSequenceNumberIntervalList *other,
    const struct VRAKBuffer *userData, const struct ORXNtpTime *expirationTime) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKSequenceNumberIntervalList_intersect(
    struct VRAKSequenceNumberIntervalList *result, const struct VRAKSequenceNumberIntervalList *a,
    const struct VRAKSequenceNumberIntervalList *b) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKSequenceNumberIntervalList_substract(
    struct VRAKSequenceNumberIntervalList *result, const struct VRAKSequenceNumberIntervalList *a,
    const struct VRAKSequenceNumberIntervalList *b) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKSequenceNumberIntervalList_toBuffer(const struct VRAKSequenceNumberIntervalList *list,
                                                             struct VRAKBuffer *buffer, int32_t maximumLength,
                                                             int32_t mergeContiguous,
                                                             int32_t ignoreOverflow) ORX_NOEXCEPT;
ORXDllExport int32_t VRAKSequenceNumberIntervalList_fromBuffer(struct VRAKSequenceNumberIntervalList *list,
                                                               const struct VRAKBuffer *buffer) ORX_NOEXCEPT;
ORXDllExport void VRAKSequenceNumberIntervalList_print(const struct VRAKSequenceNumberIntervalList *list) ORX_NOEXCEPT;
ORXDllExport void
VRAKSequenceNumberIntervalList_findHighestContiguousNumber(const struct VRAKSequenceNumberIntervalList *list,
                                                           struct VRAKSequenceNumber *sn) ORX_NOEXCEPT;
ORXDllExport uint64_t VRAKSequenceNumberIntervalList_getSampleCount(struct VRAKSequenceNumberIntervalList *list)
    ORX_NOEXCEPT;

ORX_EXTERN_C_END

#ifdef __cplusplus
static_assert(sizeof(struct VRAKSequenceNumber) == 8, "a sequence number is two 32-bit words");
#endif

#endif /* vrak_sequenceNumber_SequenceNumber_h */
