/* Table orders, job orders and printers of the writer services. No state. */
#include "commend/facade/WriterServiceTables.h"

#include <string.h>

#include "log/common/Log.h"
#include "vrak/string/String.h"

namespace {

// Gives the writer services' tables and job queues their callbacks: three-way comparisons and log
// printers that take untyped pointers and cast them to the record they expect. A comparison tests
// one field after another through order() and stops at the first difference, so the sequence of
// the tests is the sort order. For jobs the work has two steps: a getter turns a job into a time
// key or priority key, and the compare functions then order two such keys, not the jobs
// themselves. The printers write straight to the log at the caller's indent.
template <typename T>
inline int32_t order(T a, T b)
{
    // Comparing instead of subtracting keeps large unsigned ids right: order(1u, 4000000000u) is
    // -1, while the 32-bit difference would wrap to a positive number.
    return a < b ? -1 : (a > b ? 1 : 0);
}

/* indent + 1, saturating at the largest 32-bit value. */
inline int32_t deeper(int32_t indent) { return indent == INT32_MAX ? INT32_MAX : indent + 1; }

// Adds no newline, so text must bring its own.
void printLine(int32_t indent, const char *text)
{
    VRAKString_printIndent(indent);
    ORXLog_plainText("%s", text);
}

void printReference(const VRAKWeakReference *reference, int32_t indent)
{
    VRAKWeakReference_print(reference, "-", deeper(indent));
}

} // namespace

// Does not follow the field order of the struct: multicast is tested before the size, though it is
// declared after it.
int32_t COMMENDWriterServiceGroupKey_compare(const void *left, const void *right) ORX_NOEXCEPT
{
    const COMMENDWriterServiceGroupKey *a = (const COMMENDWriterServiceGroupKey *)left;
    const COMMENDWriterServiceGroupKey *b = (const COMMENDWriterServiceGroupKey *)right;
    int32_t r = order(a->writerOid, b->writerOid);
    if (r != 0) return r;
    // Has to come before the size test. For one writer, a multicast key of size 100 against a
    // unicast key of size 65000 gives 1 here, and the sizes are never looked at.
    if (a->multicast != b->multicast) return a->multicast == 1 ? 1 : -1;
    r = order(a->destinationMessageSizeMax, b->destinationMessageSizeMax);
    if (r != 0) return r;
    return VRAKWeakReference_compare(&a->destination, &b->destination);
}

int32_t COMMENDWriterServiceLocatorKey_compare(const void *left, const void *right) ORX_NOEXCEPT
{
    const COMMENDWriterServiceLocatorKey *a = (const COMMENDWriterServiceLocatorKey *)left;
    const COMMENDWriterServiceLocatorKey *b = (const COMMENDWriterServiceLocatorKey *)right;
    int32_t r = order(a->writerOid, b->writerOid);
    if (r == 0) r = order(a->isMulticast, b->isMulticast);
    // The reference is compared only when writer and multicast flag are equal, so a writer's
    // unicast and multicast records form separate runs.
    if (r == 0) r = VRAKWeakReference_compare(&a->locatorWR, &b->locatorWR);
    return r;
}

void COMMENDWriterServiceLocatorKey_print(const void *keyArea, const char *name, int32_t indent) ORX_NOEXCEPT
{
    const COMMENDWriterServiceLocatorKey *key = (const COMMENDWriterServiceLocatorKey *)keyArea;
    VRAKString_printIndent(indent);
    if (name != nullptr) ORXLog_plainText("%s: ", name);
    // Not indented here: the name, when there is one, and this first field share a line whose
    // indent is already written.
    ORXLog_plainText("- writerOid : %d\n", (int)key->writerOid);
    printLine(indent, "- locatorWR :\n");
    printReference(&key->locatorWR, indent);
    VRAKString_printIndent(indent);
    ORXLog_plainText("- isMulticast : %d\n", (int)key->isMulticast);
}

int32_t COMMENDWriterServiceLocatorRW_compare(const void *left, const void *right) ORX_NOEXCEPT
{
    const int r = memcmp(left, right, sizeof(COMMENDWriterServiceLocatorRW));
    // memcmp promises only the sign of its result, so it is reduced to -1, 0 or 1.
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

void COMMENDWriterServiceLocatorRW_print(const void *area, const char *, int32_t indent) ORX_NOEXCEPT
{
    const COMMENDWriterServiceLocatorRW *rw = (const COMMENDWriterServiceLocatorRW *)area;
    VRAKString_printIndent(indent);
    ORXLog_plainText("- refcount : %d\n", (int)rw->refcount);
    VRAKString_printIndent(indent);
    ORXLog_plainText("- usagecount : %d\n", (int)rw->usagecount);
    VRAKString_printIndent(indent);
    ORXLog_plainText("- destinationMessageSizeMax : %u\n", (unsigned)rw->destinationMessageSizeMax);
    VRAKString_printIndent(indent);
    ORXLog_plainText("- designatedEncapsulation : %d\n", (int)rw->designatedEncapsulation);
    VRAKString_printIndent(indent);
    ORXLog_plainText("- designatedEncapsulationIndex : %d\n", (int)rw->designatedEncapsulationIndex);
    printLine(indent, "- remoteReaderWR :\n");
    // The count is a stored field, separate from the array's size; the clamp keeps the loop inside
    // the array. A count of 0 leaves just the heading.
    const uint32_t readers = rw->remoteReaderCount < COMMEND_WRITER_SERVICE_LOCATOR_READERS_MAX
                                 ? rw->remoteReaderCount
                                 : COMMEND_WRITER_SERVICE_LOCATOR_READERS_MAX;
    for (uint32_t i = 0; i < readers; ++i) printReference(&rw->remoteReaderWR[i], indent);
}

// Higher intervals sort first: 3-4 against 5-9 gives 1, and the reverse gives -1. For nested
// intervals the answer depends on the side: 5-9 against 3-12 gives -1, but 3-12 against 5-9 gives
// 0.
int32_t COMMENDSrReaderNackInfo_compare(const void *left, const void *right) ORX_NOEXCEPT
{
    const COMMENDSrReaderNackInfo *a = (const COMMENDSrReaderNackInfo *)left;
    const COMMENDSrReaderNackInfo *b = (const COMMENDSrReaderNackInfo *)right;
    if (VRAKSequenceNumber_compareValues(&a->first, &b->first) > 0) return -1;
    if (VRAKSequenceNumber_compareValues(&a->second, &b->second) < 0) return 1;
    return 0;
}

/* ---- Flow-controller jobs ---------------------------------------------------------- */

static void timeKeyOf(COMMENDJobTimeKey *key, const ORXNtpTime &time)
{
    // Saturates instead of wrapping: 2^32 + 5 seconds would otherwise become 5 and look early. The
    // fraction stays one below the all-ones key that -1 seconds with fraction 0 gets below, so the
    // two remain distinct.
    if (time.sec >= INT64_C(0xFFFFFFFF)) {
        key->seconds = 0xFFFFFFFFu;
        key->fraction = 0xFFFFFFFEu;
    } else if (time.sec == -1) {
        key->seconds = 0xFFFFFFFFu;
        key->fraction = (time.frac == 0 || time.frac == 0xFFFFFFFFu) ? 0xFFFFFFFFu : time.frac;
    } else {
        key->seconds = (uint32_t)((uint64_t)time.sec & 0xFFFFFFFFu);
        key->fraction = time.frac;
    }
}

void *COMMENDFlowControllerJob_getTimeKey(void *attributeOut, void *job) ORX_NOEXCEPT
{
    timeKeyOf((COMMENDJobTimeKey *)attributeOut, ((const COMMENDFlowControllerJob *)job)->time);
    return attributeOut;
}

// The attribute is read as well as written, so the caller must set its priority first: -1 takes
// the job's priority, any other value is kept. The time is overwritten in both cases.
void *COMMENDFlowControllerJob_getPriorityTimeKey(void *attribute, void *job) ORX_NOEXCEPT
{
    COMMENDJobPriorityKey *key = (COMMENDJobPriorityKey *)attribute;
    const COMMENDFlowControllerJob *j = (const COMMENDFlowControllerJob *)job;
    if (key->priority == -1) key->priority = j->priority;
    timeKeyOf(&key->time, j->time);
    return attribute;
}

/* Absent arguments order by address. */
static bool orderByAddress(const void *left, const void *right, int32_t *result)
{
    // With both present, result is left unwritten and the caller goes on to compare the keys.
    if (left != nullptr && right != nullptr) return false;
    const uintptr_t a = (uintptr_t)left;
    const uintptr_t b = (uintptr_t)right;
    *result = a > b ? 1 : (a < b ? -1 : 0);
    return true;
}

int32_t COMMENDFlowControllerJob_compareTimeKey(const void *left, const void *right) ORX_NOEXCEPT
{
    int32_t r;
    if (orderByAddress(left, right, &r)) return r;
    const COMMENDJobTimeKey *a = (const COMMENDJobTimeKey *)left;
    const COMMENDJobTimeKey *b = (const COMMENDJobTimeKey *)right;
    // The swapped arguments reverse the order: left at 10 s and right at 8 s calls order(8, 10),
    // which is -1.
    r = order(b->seconds, a->seconds);
    if (r == 0) r = order(b->fraction, a->fraction);
    return r;
}

int32_t COMMENDFlowControllerJob_comparePriority(const void *left, const void *right) ORX_NOEXCEPT
{
    int32_t r;
    if (orderByAddress(left, right, &r)) return r;
    // Not swapped, unlike the times: the larger priority gives 1, and the time in the key is
    // ignored.
    return order(((const COMMENDJobPriorityKey *)left)->priority, ((const COMMENDJobPriorityKey *)right)->priority);
}

int32_t COMMENDFlowControllerJob_comparePriorityTimeKey(const void *left, const void *right) ORX_NOEXCEPT
{
    int32_t r;
    if (orderByAddress(left, right, &r)) return r;
    const COMMENDJobPriorityKey *a = (const COMMENDJobPriorityKey *)left;
    const COMMENDJobPriorityKey *b = (const COMMENDJobPriorityKey *)right;
    r = order(a->priority, b->priority);
    // Priority 5 at 10 s against priority 5 at 8 s gives -1; a result of 0 therefore does not mean
    // the keys are identical.
    if (r == 0) r = order(b->time.seconds, a->time.seconds);
    return r;
}

/* ---- Statistics --------------------------------------------------------------------- */

/* The printed members, in record order: five groups of four. */
// clang-format off
#define COMMEND_PRINTED_STATISTICS(X)                                                             \
    X(samplesPushedCount) X(samplesPushedCountChange) X(samplesPushedBytes)                     \
    X(samplesPushedBytesChange) X(samplesFilteredCount) X(samplesFilteredCountChange)           \
    X(samplesFilteredBytes) X(samplesFilteredBytesChange) X(heartbeatsSentCount)                \
    X(heartbeatsSentCountChange) X(heartbeatsSentBytes) X(heartbeatsSentBytesChange)            \
    X(samplesPulledCount) X(samplesPulledCountChange) X(samplesPulledBytes)                     \
    X(samplesPulledBytesChange) X(gapsSentCount) X(gapsSentCountChange) X(gapsSentBytes)        \
    X(gapsSentBytesChange)
// clang-format on

void COMMENDWriterServiceMatchedDestinationStatistics_print(
    const struct COMMENDWriterServiceMatchedDestinationStatistics *s, const char *name, int32_t indent) ORX_NOEXCEPT
{
    VRAKString_printIndent(indent);
    if (name != nullptr) ORXLog_plainText("%s: ", name);
    // The first member follows the name on the line already indented; each later one starts its
    // own line and needs its own indent.
    bool first = true;
// The label is the member's own name turned into text, so renaming a field changes the log output.
// The cast makes the 64-bit counter match %lld on every platform.
#define COMMEND_PRINT_MEMBER(M)                                                                                        \
    if (!first) VRAKString_printIndent(indent);                                                                        \
    first = false;                                                                                                     \
    ORXLog_plainText("- " #M " : %lld\n", (long long)s->M);
    // Expands to one print per listed member. A new counter shows up only once it is added to the
    // list; the fragment counters are not on it.
    COMMEND_PRINTED_STATISTICS(COMMEND_PRINT_MEMBER)
#undef COMMEND_PRINT_MEMBER
}
