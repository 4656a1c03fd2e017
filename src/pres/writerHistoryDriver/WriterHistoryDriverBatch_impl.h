/* What the batching files of the writer-history driver share: the batch's
 * data item per encapsulation, the fixed part of a sample info, the byte
 * order of a batch's words, the driver and batch state a history-listener
 * slot is called for, and the compression-stream steps the encoder and the
 * adding path both take (defined in WriterHistoryDriverBatchEncode.cpp). */
#ifndef pres_writerHistoryDriver_WriterHistoryDriverBatch_impl_h
#define pres_writerHistoryDriver_WriterHistoryDriverBatch_impl_h

#include <stdint.h>

#include "mig/rtps/Rtps.h"
#include "pres/writerHistoryDriver/WriterHistoryDriver.h"
#include "writer_history/session/SessionManager.h"

namespace zeph::pres::detail {

/* The batch's serialized-data item of encapsulation k (a batch carries
 * one per encapsulation). */
inline ZEPH_WriterHistory_SerializedData &batchItem(const ZEPH_WriterHistory_Sample *batch, uint32_t k)
{
    return WriterHistorySessionSample_serializedData(batch)[k];
}

/* Fixed part of a sample info: padding, flags, octetsToInlineQos and
 * serializedDataLength. */
constexpr int32_t kBatchInfoFixed = 8;
constexpr uint16_t kBatchPidSentinel = 0x0001u;

/* The batch's words in its own byte order (little when true). */
inline void batchPut16(uint8_t *p, uint32_t v, bool little)
{
    if (little) {
        p[0] = (uint8_t)v;
        p[1] = (uint8_t)(v >> 8);
    } else {
        p[0] = (uint8_t)(v >> 8);
        p[1] = (uint8_t)v;
    }
}

inline void batchPut32(uint8_t *p, uint32_t v, bool little)
{
    if (little) {
        batchPut16(p, v & 0xFFFFu, true);
        batchPut16(p + 2, v >> 16, true);
    } else {
        batchPut16(p, v >> 16, false);
        batchPut16(p + 2, v & 0xFFFFu, false);
    }
}

inline uint32_t batchGet16(const uint8_t *p, bool little)
{
    return little ? (uint32_t)p[0] | ((uint32_t)p[1] << 8) : ((uint32_t)p[0] << 8) | (uint32_t)p[1];
}

inline bool batchIsZeroGuid(const MIGRtpsGuid &g)
{
    return g.hostId == 0 && g.appId == 0 && g.instanceId == 0 && g.objectId == 0;
}

/* The driver a history-listener slot is called for. */
inline PRESWriterHistoryDriver *batchDriverOf(ZEPH_WriterHistory_Listener *listener)
{
    return (PRESWriterHistoryDriver *)listener->owner;
}

/* The batch state of the batch's session; null for a session the driver
 * does not batch. */
inline PRESWriterHistoryDriverBatchStatus *batchStatusOf(PRESWriterHistoryDriver *d,
                                                         const ZEPH_WriterHistory_Sample *batch)
{
    if (d->batchStatus == nullptr || batch->sessionId < 0 || batch->sessionId >= d->sessionCount) {
        return nullptr;
    }
    return &d->batchStatus[batch->sessionId];
}

/* Takes the bytes of the sample being added back out of every compression
 * stream of the session that took them. */
void batchDiscardStreamWrites(PRESWriterHistoryDriver *d, int32_t session);

/* Attaches the session's compression streams to the batch's data buffers
 * when the writer compresses; false, the batch staying uncompressed, when
 * any stream is missing or refuses. */
bool batchAttachCompression(PRESWriterHistoryDriver *d, int32_t session, ZEPH_WriterHistory_Sample *batch);

} // namespace zeph::pres::detail

#endif
