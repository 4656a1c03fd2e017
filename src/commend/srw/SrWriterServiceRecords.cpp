/* Orders, printers and list placement of the reliable writer's records. No
 * state of its own; the list operations run inside the writer's exclusive
 * area, which guards both lists and every remote reader's node. */
#include "commend/srw/SrWriterServiceRecords.h"

#include <stddef.h>
#include <string.h>

#include "log/common/Log.h"
#include "vrak/string/String.h"

namespace {

template <typename T>
inline int32_t srwOrder(T a, T b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

int32_t srwBytes(const void *left, const void *right, size_t size)
{
    const int r = memcmp(left, right, size);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

inline int32_t srwDeeper(int32_t indent) { return indent == INT32_MAX ? INT32_MAX : indent + 1; }

void srwPrintHeading(int32_t indent, const char *text)
{
    VRAKString_printIndent(indent);
    ORXLog_plainText("%s", text);
}

/* Prints the valid references of an array under a heading. */
void srwPrintReferences(int32_t indent, const char *heading, const VRAKWeakReference *references, uint32_t count)
{
    srwPrintHeading(indent, heading);
    for (uint32_t i = 0; i < count; ++i) {
        if (COMMENDSrWriterService_isValidWeakReference(&references[i])) {
            VRAKWeakReference_print(&references[i], "-", srwDeeper(indent));
        }
    }
}

} // namespace

void COMMENDSrWriterService_clearWeakReference(VRAKWeakReference *reference) ORX_NOEXCEPT
{
    reference->manager = nullptr;
    reference->slot = VRAK_WEAK_REFERENCE_SLOT_NONE;
    reference->generation = 0;
}

int32_t COMMENDSrWriterServiceStatsLocatorKey_compare(const void *left, const void *right) ORX_NOEXCEPT
{
    const COMMENDSrWriterServiceStatsLocatorKey *a = (const COMMENDSrWriterServiceStatsLocatorKey *)left;
    const COMMENDSrWriterServiceStatsLocatorKey *b = (const COMMENDSrWriterServiceStatsLocatorKey *)right;
    const int32_t r = srwOrder(a->writerOid, b->writerOid);
    if (r != 0) return r;
    const int order = VRAKWeakReference_compare(&a->destinationWR, &b->destinationWR);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

int32_t COMMENDSrWriterServiceStatsLocatorRW_compare(const void *left, const void *right) ORX_NOEXCEPT
{
    const COMMENDSrWriterServiceStatsLocatorRW *a = (const COMMENDSrWriterServiceStatsLocatorRW *)left;
    const COMMENDSrWriterServiceStatsLocatorRW *b = (const COMMENDSrWriterServiceStatsLocatorRW *)right;
    const int32_t r = srwOrder(a->refCount, b->refCount);
    if (r != 0) return r;
    return srwBytes(&a->statistics, &b->statistics, sizeof(a->statistics));
}

void COMMENDSrWriterServiceStatsLocatorKey_print(const void *keyArea, const char *name, int32_t indent) ORX_NOEXCEPT
{
    const COMMENDSrWriterServiceStatsLocatorKey *key = (const COMMENDSrWriterServiceStatsLocatorKey *)keyArea;
    VRAKString_printIndent(indent);
    if (name != nullptr) ORXLog_plainText("%s: ", name);
    ORXLog_plainText("- writerOid : %d\n", (int)key->writerOid);
    srwPrintHeading(indent, "- destinationWR :\n");
    VRAKWeakReference_print(&key->destinationWR, "-", srwDeeper(indent));
}

void COMMENDSrWriterServiceStatsLocatorRW_print(const void *area, const char *name, int32_t indent) ORX_NOEXCEPT
{
    const COMMENDSrWriterServiceStatsLocatorRW *rw = (const COMMENDSrWriterServiceStatsLocatorRW *)area;
    VRAKString_printIndent(indent);
    ORXLog_plainText("- refCount : %lld\n", (long long)rw->refCount);
    COMMENDWriterServiceMatchedDestinationStatistics_print(&rw->statistics, name, indent);
}

int32_t COMMENDSrWriterServiceRemoteReaderKey_compare(const void *left, const void *right) ORX_NOEXCEPT
{
    const COMMENDSrWriterServiceRemoteReaderKey *a = (const COMMENDSrWriterServiceRemoteReaderKey *)left;
    const COMMENDSrWriterServiceRemoteReaderKey *b = (const COMMENDSrWriterServiceRemoteReaderKey *)right;
    int32_t r = srwOrder(a->writerOid, b->writerOid);
    if (r == 0) r = MIGRtpsGuid_compareFunction(&a->readerGuid, &b->readerGuid);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int32_t COMMENDSrWriterServiceRemoteReaderRO_compare(const void *left, const void *right) ORX_NOEXCEPT
{
    return srwBytes(left, right, sizeof(COMMENDSrWriterServiceRemoteReaderRO));
}

int32_t COMMENDSrWriterServiceRemoteReaderRW_compare(const void *left, const void *right) ORX_NOEXCEPT
{
    return srwBytes(left, right, offsetof(COMMENDSrWriterServiceRemoteReaderRW, matchedStatistics));
}

int32_t COMMENDSrWriterServiceGroupRW_compare(const void *left, const void *right) ORX_NOEXCEPT
{
    return srwBytes(left, right, sizeof(COMMENDSrWriterServiceGroupRW));
}

int32_t COMMENDSrWriterServiceWriterRW_compare(const void *left, const void *right) ORX_NOEXCEPT
{
    return srwBytes(left, right, offsetof(COMMENDSrWriterServiceWriterRW, writerStatistics));
}

void COMMENDSrWriterServiceRemoteReaderRW_print(const void *area, const char *, int32_t indent) ORX_NOEXCEPT
{
    const COMMENDSrWriterServiceRemoteReaderRW *rw = (const COMMENDSrWriterServiceRemoteReaderRW *)area;
    uint32_t unicastCount = rw->unicastLocatorCount;
    if (unicastCount > COMMEND_SR_WRITER_SERVICE_UNICAST_LOCATOR_MAX) {
        unicastCount = COMMEND_SR_WRITER_SERVICE_UNICAST_LOCATOR_MAX; /* never past the arrays */
    }
    srwPrintReferences(indent, "Multicast Locators:\n", &rw->multicastLocatorWR, 1);
    srwPrintReferences(indent, "Multicast Destinations:\n", &rw->multicastDestinationWR, 1);
    srwPrintReferences(indent, "Multicast Stats Locators WRs:\n", &rw->multicastStatsLocatorWR, 1);
    srwPrintReferences(indent, "Unicast Locators:\n", rw->unicastLocatorWR, unicastCount);
    srwPrintReferences(indent, "Unicast Stats Locators WRs:\n", rw->unicastStatsLocatorWR, unicastCount);
    srwPrintReferences(indent, "Unicast Destinations:\n", rw->unicastDestinationWR, unicastCount);
}

void COMMENDSrWriterService_removeRemoteReaderFromWriterLists(COMMENDSrWriterServiceRemoteReaderRW *reader,
                                                              COMMENDSrWriterServiceWriterRW *writer) ORX_NOEXCEPT
{
    VRAKInlineList *list = reader->writerListNode.inlineList;
    /* Only the writer's own lists are touched: a node claiming another list
     * is a broken record, not something to unlink from here. */
    if (list == &writer->unicastPendingAckList || list == &writer->multicastReaderList) {
        VRAKInlineList_removeNodeEA(list, &reader->writerListNode);
    }
}

void COMMENDSrWriterService_placeRemoteReaderInWriterLists(COMMENDSrWriterServiceRemoteReaderRW *reader,
                                                           COMMENDSrWriterServiceWriterRW *writer,
                                                           const VRAKSequenceNumber *referenceSn, int32_t a,
                                                           int32_t b) ORX_NOEXCEPT
{
    COMMENDSrWriterService_removeRemoteReaderFromWriterLists(reader, writer);
    if (COMMENDSrWriterService_isValidWeakReference(&reader->multicastLocatorWR)) {
        VRAKInlineList_addNodeToBackEA(&writer->multicastReaderList, &reader->writerListNode);
        return;
    }
    if (a == 0 && b != 0 && VRAKSequenceNumber_compareValues(&reader->lowestUnackedSn, referenceSn) > 0) {
        return;
    }
    VRAKInlineList_addNodeToBackEA(&writer->unicastPendingAckList, &reader->writerListNode);
}
