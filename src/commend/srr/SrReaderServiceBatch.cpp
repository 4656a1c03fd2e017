/* Batch infos of the reliable reader: what each DATA_BATCH of a remote
 * writer accounted for, so that the receive path can map the writer's
 * batch sequence numbers onto the virtual sequence numbers of its samples.
 *
 * The infos are buffers of the reader's batchInfoPool, listed per writer in
 * a skiplist (by batchSn) whose nodes come from the reader's shared
 * allocator. All of it is changed inside the reader's exclusive area.
 */
#include <string.h>

#include "commend/srr/SrReaderService_impl.h"
#include "mig/rtps/Rtps.h"

using namespace zeph::commend::detail;

namespace {

constexpr int64_t INT32_MAX_VALUE = 2147483647;

int compareBatchInfo(const void *nodeUserData, const void *key) noexcept
{
    const auto *a = static_cast<const COMMENDSrReaderServiceBatchInfo *>(nodeUserData);
    const auto *b = static_cast<const COMMENDSrReaderServiceBatchInfo *>(key);
    return VRAKSequenceNumber_compareValues(&a->batchSn, &b->batchSn);
}

int64_t distance(const VRAKSequenceNumber &a, const VRAKSequenceNumber &b) noexcept
{
    return (int64_t)MIGRtpsSequenceNumber_getDistance(&a, &b);
}

VRAKSequenceNumber addOffset(const VRAKSequenceNumber &sn, int64_t offset) noexcept
{
    return VRAKSequenceNumber_fromBits(VRAKSequenceNumber_toBits(&sn) + (uint64_t)offset);
}

bool followsDirectly(const VRAKSequenceNumber &later, const VRAKSequenceNumber &earlier) noexcept
{
    const VRAKSequenceNumber next = addOffset(earlier, 1);
    return VRAKSequenceNumber_compareValues(&later, &next) == 0;
}

/* The distance between a batch's first virtual SN and the previous batch's
 * last one (its first plus its offset). */
int64_t gapAfter(const COMMENDSrReaderServiceBatchInfo &previous, const VRAKSequenceNumber &firstVirtualSn) noexcept
{
    const VRAKSequenceNumber previousLast = addOffset(previous.firstVirtualSn, previous.lastSampleOffset);
    return distance(firstVirtualSn, previousLast);
}

/* Distances are absolute, so batches whose virtual SNs do not rise with
 * their batch SNs, or a next virtual SN above the listed batches (both only
 * from a broken or hostile writer), can make the count negative. A negative
 * count would reach the presentation layer as a reservation (-1 even as "no
 * reservation change"), so it counts as nothing to reserve. */
int32_t notNegative(int64_t count) noexcept { return count < 0 ? 0 : (int32_t)count; }

} // namespace

int32_t COMMENDSrReaderServiceRemoteWriterRW_assertBatchInfoResources(
    struct COMMENDSrReaderServiceRemoteWriterRW *writerRW, struct COMMENDSrReaderServiceReaderRW *readerRW,
    const struct VRAKFastBufferPoolGrowthProperty *growth, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "COMMENDSrReaderServiceRemoteWriterRW_assertBatchInfoResources";
    if (growth != nullptr) {
        if (!COMMENDSrReaderServiceReaderRW_assertBatchInfoResources(readerRW, growth, worker)) {
            SRR_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE, "%s",
                          "Local Reader batch resources.");
            releaseBatchInfoList(readerRW, writerRW);
            return 0;
        }
    } else if (readerRW->batchInfoPool == nullptr || readerRW->batchInfoListDescription == nullptr) {
        SRR_LOG(ORX_LOG_BIT_FATAL, worker, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    writerRW->batchMode = 1;
    if (writerRW->batchInfoList == nullptr) {
        writerRW->batchInfoList = VRAKSkiplist_new(readerRW->batchInfoListDescription, compareBatchInfo, nullptr, 0, 0);
        if (writerRW->batchInfoList == nullptr) {
            SRR_PARAM_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s",
                          "Batch info skiplist.");
            return 0;
        }
    }
    return 1;
}

int32_t COMMENDSrReaderServiceReaderRW_assertBatchInfo(struct COMMENDSrReaderServiceReaderRW *readerRW,
                                                       struct COMMENDSrReaderServiceRemoteWriterRW *writerRW,
                                                       const struct VRAKSequenceNumber *batchSn,
                                                       const struct VRAKSequenceNumber *firstVirtualSn,
                                                       int32_t lastSampleOffset) noexcept
{
    static const char *const METHOD_NAME = "COMMENDSrReaderServiceReaderRW_assertBatchInfo";
    if (readerRW->batchInfoPool == nullptr || writerRW->batchInfoList == nullptr || lastSampleOffset < 0) {
        SRR_LOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_GET_FAILURE_s, "batch info buffer");
        return 0;
    }
    auto *info = static_cast<COMMENDSrReaderServiceBatchInfo *>(
        VRAKFastBufferPool_getBufferWithSize(readerRW->batchInfoPool, -1));
    if (info == nullptr) {
        SRR_LOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_GET_FAILURE_s, "batch info buffer");
        return 0;
    }
    info->batchSn = *batchSn;
    info->firstVirtualSn = *firstVirtualSn;
    info->lastSampleOffset = lastSampleOffset;
    /* lastSampleOffset < INT32_MAX here, so the count fits. */
    info->virtualCount = lastSampleOffset == 2147483647 ? lastSampleOffset : lastSampleOffset + 1;
    int32_t existed = 0;
    if (VRAKSkiplist_assertNodeEA(writerRW->batchInfoList, &existed, info, 0, 0) == nullptr) {
        VRAKFastBufferPool_returnBuffer(readerRW->batchInfoPool, info);
        SRR_LOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_GET_FAILURE_s, "batch info buffer");
        return 0;
    }
    if (existed) {
        VRAKFastBufferPool_returnBuffer(readerRW->batchInfoPool, info);
    }
    return 1;
}

void COMMENDSrReaderServiceRemoteWriterRW_removeBatchInfosBefore(struct COMMENDSrReaderServiceReaderRW *readerRW,
                                                                 struct COMMENDSrReaderServiceRemoteWriterRW *writerRW,
                                                                 struct VRAKSequenceNumber *nextVirtualSnOut,
                                                                 const struct VRAKSequenceNumber *sn) noexcept
{
    if (writerRW->batchInfoList == nullptr) {
        return;
    }
    VRAKSkiplistNode *node = VRAKSkiplist_getFirstNode(writerRW->batchInfoList);
    while (node != nullptr) {
        auto *info = static_cast<COMMENDSrReaderServiceBatchInfo *>(VRAKSkiplistNode_getUserData(node));
        if (VRAKSequenceNumber_compareValues(&info->batchSn, sn) > 0) {
            break;
        }
        *nextVirtualSnOut = addOffset(info->firstVirtualSn, (int64_t)info->lastSampleOffset + 1);
        VRAKSkiplistNode *removed = VRAKSkiplist_removeNodeEA(writerRW->batchInfoList, info);
        if (removed != nullptr) {
            VRAKSkiplist_deleteNode(writerRW->batchInfoList, removed);
        }
        VRAKFastBufferPool_returnBuffer(readerRW->batchInfoPool, info);
        node = VRAKSkiplist_getFirstNode(writerRW->batchInfoList);
    }
}

/* The virtual SNs the writer's listed batches account for up to sn, less
 * those they already hold: the samples the reader must reserve before it
 * can deliver sn. Each batch adds its sample count; between two batches of
 * consecutive batch SNs the virtual SNs that neither holds are added too
 * (they were never sent in a batch, so the writer gave them up). Without B
 * the count runs to sn through the last batch; with B it runs through B. */
int32_t COMMENDSrReaderService_getVirtualReservedCount(const struct COMMENDSrReaderServiceRemoteWriterRW *writerRW,
                                                       const struct VRAKSequenceNumber *sn,
                                                       const struct COMMENDSrReaderServiceBatchInfo *batch) noexcept
{
    static const char *const METHOD_NAME = "COMMENDSrReaderService_getVirtualReservedCount";
    int64_t sum = 0;
    const COMMENDSrReaderServiceBatchInfo *previous = nullptr;
    if (writerRW->batchInfoList != nullptr) {
        for (VRAKSkiplistNode *node = VRAKSkiplist_getFirstNode(writerRW->batchInfoList); node != nullptr;
             node = VRAKSkiplistNode_getNext(node)) {
            const auto *info = static_cast<const COMMENDSrReaderServiceBatchInfo *>(VRAKSkiplistNode_getUserData(node));
            sum += (int64_t)info->lastSampleOffset + 1;
            if (sum > INT32_MAX_VALUE) {
                SRR_PARAM_LOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_OVERFLOW_FAILURE_TEMPLATE, "%s",
                              "batch offset to last sample sequence number");
                return 0;
            }
            if (previous != nullptr && followsDirectly(info->batchSn, previous->batchSn)) {
                const int64_t l = gapAfter(*previous, info->firstVirtualSn);
                if (l == 0) {
                    SRR_PARAM_LOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_INCONSISTENT_FAILURE_TEMPLATE, "%s",
                                  "negative sequence number distance");
                    return 0;
                }
                sum += l - 1;
                if (sum > INT32_MAX_VALUE) {
                    SRR_PARAM_LOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_OVERFLOW_FAILURE_TEMPLATE, "%s",
                                  "number of received sequence number");
                    return 0;
                }
            }
            previous = info;
        }
    }
    if (batch == nullptr) {
        if (previous == nullptr) {
            return 0;
        }
        int64_t through = (int64_t)previous->lastSampleOffset + 1 + distance(previous->firstVirtualSn, *sn);
        if (through > INT32_MAX_VALUE) through = INT32_MAX_VALUE;
        return notNegative(through - sum);
    }
    const int64_t d = distance(batch->firstVirtualSn, *sn);
    int64_t b;
    if (previous != nullptr && distance(previous->batchSn, batch->batchSn) == 1) {
        const int64_t l = gapAfter(*previous, batch->firstVirtualSn);
        b = d - l > 2147483646 ? INT32_MAX_VALUE : d - l + 1;
    } else if (distance(writerRW->lastReservedSn, batch->batchSn) == 1) {
        b = 0;
    } else {
        b = d;
    }
    int64_t total = b + batch->virtualCount;
    if (total > INT32_MAX_VALUE) total = INT32_MAX_VALUE;
    return notNegative(total - sum);
}
