/* The history-listener slots of a batching writer: closing a batch (its
 * sample-info length word and the fill counts the history keeps), marking
 * batched samples removed by walking their sample infos (checked against
 * the sample-info buffer before any flag is changed), the largest
 * serialized size of a sample, and installing these slots with the buffer
 * sizes a batch needs. The writer history calls them from inside the
 * driver's own calls, with the writer's exclusive area held. */
#include "pres/writerHistoryDriver/WriterHistoryDriverBatch.h"

#include "pres/typePlugin/SecurityInterceptor.h"
#include "pres/typePlugin/TypePlugin.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverBatch_impl.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverSecurity.h"
#include "pres/writerHistoryDriver/WriterHistoryDriver_impl.h"
#include "writer_history/session/SessionManager.h"

namespace zeph::pres::detail {
namespace {

const char *const kCloseBatch = "PRESWriterHistoryDriver_closeBatch";
const char *const kFinalizeSampleInBatch = "PRESWriterHistoryDriver_finalizeSampleInBatch";

} // namespace
} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

// Completes the batch that PRESWriterHistoryDriver_beginSessionBatch started and
// PRESWriterHistoryDriver_initializeSampleInBatch filled. The sample-info buffers begin at length
// 4, so their first word is still free to be written here.
int32_t PRESWriterHistoryDriver_closeBatch(ZEPH_WriterHistory_Listener *listener,
                                           ZEPH_WriterHistory_Sample *batch) noexcept
{
    PRESWriterHistoryDriver *d = batchDriverOf(listener);
    PRESWriterHistoryDriverBatchStatus *status = batchStatusOf(d, batch);
    if (status == nullptr) {
        WHD_LOG(ORX_LOG_BIT_ERROR, nullptr, kCloseBatch, ORX_LOG_PRECONDITION_FAILURE);
        return PRES_WHD_BATCH_ERROR;
    }
    // Both halves are joined in 64 bits so that a range crossing a change of the high word
    // compares correctly. First {0, 5} and last {1, 4} differ by 2^32 - 1 and pass; last {1, 5} is
    // refused.
    const int64_t last = ((int64_t)status->lastSn.high << 32) | status->lastSn.low;
    const int64_t first = ((int64_t)status->firstSn.high << 32) | status->firstSn.low;
    if (last - first >= ((int64_t)1 << 32) || last < first) {
        WHD_LOG(ORX_LOG_BIT_ERROR, nullptr, kCloseBatch, ORX_LOG_ANY_s, "batch sn offset too big");
        return PRES_WHD_BATCH_ERROR;
    }
    // The word counts the sample infos without itself: a buffer length of 36 gives 32.
    // Encapsulation 0 stands for all, because each sample adds the same number of info bytes to
    // every encapsulation.
    const uint32_t infoLength = (uint32_t)batch->extra->sampleInfos[0].length - 4u;
    for (uint32_t k = 0; k < d->encapsulationCount; ++k) {
        batchPut32((uint8_t *)batch->extra->sampleInfos[k].pointer, infoLength, status->littleEndian != 0);
    }
    ZEPH_WriterHistory_BatchStatus *fill = WriterHistorySessionSample_batchStatus(batch);
    if (fill != nullptr) {
        fill->sampleCount = status->sampleCount;
        // Takes the buffer length as it stands, header included. For a compressed batch it is the
        // flushed size only if PRESWriterHistoryDriver_flushCompressedStream ran before.
        fill->dataSize = batchItem(batch, 0).buffer.length;
        fill->lastSn = status->lastSn;
        fill->firstSn = status->firstSn;
    }
    return PRES_WHD_BATCH_OK;
}

// Walks the sample infos from the cursor in encapsulation 0's buffer, steps over skipCount entries
// and flags the next removeCount as removed in every encapsulation. With skipCount 2 and
// removeCount 1, only the third entry is flagged. Returns 0, or 1 with the cursor unmoved when an
// entry runs past its end.
int32_t PRESWriterHistoryDriver_finalizeSampleInBatchCursor(ZEPH_WriterHistory_Listener *listener,
                                                            ZEPH_WriterHistory_Sample *batch, VRAKBuffer *cursor,
                                                            int32_t removeCount, int32_t skipCount) noexcept
{
    PRESWriterHistoryDriver *d = batchDriverOf(listener);
    PRESWriterHistoryDriverBatchStatus *status = batchStatusOf(d, batch);
    const VRAKBuffer entry = *cursor;
    const char *const base = batch->extra->sampleInfos[0].pointer;
    if (status == nullptr || entry.pointer == nullptr || entry.length < 0 || entry.pointer < base ||
        entry.pointer + entry.length > base + batch->extra->sampleInfos[0].length) {
        WHD_LOG(ORX_LOG_BIT_ERROR, nullptr, kFinalizeSampleInBatch, ORX_LOG_ANY_s,
                "error deserializing batch sample info");
        return 1;
    }
    const bool little = status->littleEndian != 0;
    const uint8_t *const begin = (const uint8_t *)entry.pointer;
    const uint8_t *const end = begin + entry.length;
    const uint8_t *p = begin;
    // The sum is taken in 64 bits so that two large counts cannot overflow.
    for (int64_t i = 0; i < (int64_t)skipCount + removeCount; ++i) {
        if (end - p < kBatchInfoFixed) goto bad;
        {
            // Read before the flag is set, since p points into the buffer changed below. The old
            // value shows whether the sample was already removed, so a repeated removal does not
            // lower sampleCount twice.
            const uint8_t flags = p[1];
            const uint32_t octets = batchGet16(p + 2, little);
            if (i >= skipCount) {
                // An entry stands at the same offset in each encapsulation's buffer, so one walk
                // serves them all.
                const ptrdiff_t offset = (const char *)p - base;
                for (uint32_t k = 0; k < d->encapsulationCount; ++k) {
                    if (offset + 2 > batch->extra->sampleInfos[k].length) goto bad;
                    batch->extra->sampleInfos[k].pointer[offset + 1] = (char)(flags | PRES_WHD_BATCH_FLAG_REMOVED);
                }
                ZEPH_WriterHistory_BatchStatus *fill = WriterHistorySessionSample_batchStatus(batch);
                if ((flags & PRES_WHD_BATCH_FLAG_REMOVED) == 0 && fill != nullptr) {
                    --fill->sampleCount;
                }
            }
            // octets counts from byte 4 of the entry and leaves out the inline parameters. An
            // entry with only a timestamp has octets 12 and takes 16 bytes.
            if ((int64_t)(end - p) < 4 + (int64_t)octets) goto bad;
            p += 4 + octets;
            if ((flags & PRES_WHD_BATCH_FLAG_INLINE_QOS) == 0) continue;
            // Inline parameters have no total length, so each header must be followed up to the
            // sentinel. p moves before the id is tested, which leaves it behind the sentinel, at
            // the next entry.
            for (;;) {
                if (end - p < 4) goto bad;
                const uint32_t id = batchGet16(p, little);
                const uint32_t length = batchGet16(p + 2, little);
                if ((int64_t)(end - p) < 4 + (int64_t)length) goto bad;
                p += 4 + length;
                if (id == kBatchPidSentinel) break;
            }
        }
    }
    // Only a walk without skipping hands its end back, so that a further call can go on from
    // there. Otherwise the cursor stays at the entry the skip count starts from.
    if (skipCount == 0) {
        cursor->pointer = (char *)p;
        cursor->length = (int32_t)(end - p);
    }
    return 0;
bad:
    WHD_LOG(ORX_LOG_BIT_ERROR, nullptr, kFinalizeSampleInBatch, ORX_LOG_ANY_s, "error deserializing batch sample info");
    return 1;
}

int32_t PRESWriterHistoryDriver_finalizeSampleInBatch(ZEPH_WriterHistory_Listener *listener,
                                                      ZEPH_WriterHistory_Sample *batch, uint32_t batchSampleInfoValue,
                                                      void *batchSampleInfo, int32_t count, int32_t offset) noexcept
{
    VRAKBuffer cursor = {(int32_t)batchSampleInfoValue, (char *)batchSampleInfo};
    // A length beyond int32_t becomes -1, which the cursor variant rejects before reading an
    // entry.
    if (batchSampleInfoValue > (uint32_t)kInt32Max) cursor.length = -1;
    return PRESWriterHistoryDriver_finalizeSampleInBatchCursor(listener, batch, &cursor, count, offset);
}

// One figure has to cover every encapsulation, so the largest is reported: 20 and 24 give 24, and
// no encapsulations give 0.
int32_t PRESWriterHistoryDriver_getSerializedSampleSize(ZEPH_WriterHistory_Listener *listener, uint32_t *size,
                                                        const void *sample) noexcept
{
    PRESWriterHistoryDriver *d = batchDriverOf(listener);
    uint32_t largest = 0;
    for (uint32_t k = 0; k < d->encapsulationCount; ++k) {
        const uint32_t one = serializedSampleSizeOf(d, d->encapsulations[k].encapsulationId, sample);
        if (one > largest) largest = one;
    }
    *size = largest;
    return 0;
}

void PRESWriterHistoryDriver_prepareBatching(PRESWriterHistoryDriver *driver) noexcept
{
    ZEPH_WriterHistory_Listener &l = driver->historyListener;
    // The slot has a general function type, so the function must be cast back to its real
    // signature before it is called.
    l.closeBatch = reinterpret_cast<ZEPH_WriterHistory_ListenerOperation>(
        reinterpret_cast<void (*)(void)>(PRESWriterHistoryDriver_closeBatch));
    l.finalizeSampleInBatch = PRESWriterHistoryDriver_finalizeSampleInBatch;
    l.getMaxSerializedSampleSize = reinterpret_cast<ZEPH_WriterHistory_ListenerOperation>(
        reinterpret_cast<void (*)(void)>(PRESWriterHistoryDriver_getSerializedSampleSize));
    // Rounds up to a multiple of 4, 1021 to 1024, in 64 bits so that adding 3 cannot overflow.
    int64_t batchBytes = ((int64_t)driver->whProperty.maxBatchDataSize + 3) & ~(int64_t)3;
    /* A protected writer's batch is encoded into a buffer of the same pool:
     * every buffer has room for the encoded form of a full batch. */
    if (PRESWriterHistoryDriver_isPayloadProtected(driver) && batchBytes > 0 && batchBytes <= 0x7FFFFBFC) {
        batchBytes = PRESSecurityInterceptor_encodedBufferSize(
            driver->security.interceptor, driver->security.participant, (uint32_t)batchBytes, nullptr);
    }
    for (uint32_t k = 0; driver->sampleBufferProperty != nullptr && k < driver->encapsulationCount; ++k) {
        ZEPH_WriterHistory_SizeAlignment &size = driver->sampleBufferProperty[k];
        // Sizes only grow: 1024 batch bytes raise 1000 to 1024 but leave 2000 alone. A result
        // above the limit changes nothing.
        if (batchBytes > size.size && batchBytes <= 0x7FFFFBFC) size.size = (int32_t)batchBytes;
    }
}
