/* The reader-queue base's per-sample steps in their common case, in line
 * for the queue kinds of this module: data neither protected nor
 * compressed, and a restore with no scratch buffer to return. Each falls
 * back on the exported call, which does the same in every case. */
#ifndef pres_readerQueue_ReaderQueue_impl_h
#define pres_readerQueue_ReaderQueue_impl_h

#include "cdr/stream/Stream.h"
#include "mig/generator/Generator.h"
#include "pres/readerQueue/ReaderQueue.h"
#include "xcdr/stream/Stream.h"

namespace zeph::pres::detail {

/* The common case of decodeAndUncompress, data neither protected nor
 * compressed whose header and padding are sound: checked whole before the
 * stream is touched, so that nothing can fail once it is and the stream
 * need not be saved. What it leaves equals the stepwise path's success.
 * False (nothing changed) when the sample needs that path. */
inline bool rqTakePlainData(struct PRESReaderQueue *queue, struct ORXCdrStream *stream,
                            const struct MIGGeneratorSample *sample, struct VRAKBuffer *received,
                            void *remoteWriterHandle) noexcept
{
    if (queue->property.participant != nullptr && remoteWriterHandle != nullptr) return false;
    char *data = received->pointer;
    const int32_t length = received->length;
    if (data == nullptr || length < (int32_t)ORX_CDR_ENCAPSULATION_HEADER_SIZE) return false;
    const uint16_t options = (uint16_t)(((uint16_t)(uint8_t)data[2] << 8) | (uint8_t)data[3]);
    if ((options & ORX_CDR_ENCAPSULATION_OPTIONS_COMPRESSION_MASK) != 0) return false;
    const bool batch = sample->batchSampleInfo.pointer != nullptr && sample->batchSampleInfo.length > 0;
    const int32_t padding = batch ? 0 : (uint8_t)data[3] & ORX_CDR_ENCAPSULATION_OPTIONS_PADDING_MASK;
    if (padding > length - (int32_t)ORX_CDR_ENCAPSULATION_HEADER_SIZE) return false;
    queue->savedSerializedData = *received;
    ORXXCdrStream_initWithBuffer(stream, data, (uint32_t)length);
    stream->holdsUncompressedCopy = 0;
    received->length = length - padding;
    return true;
}

/* PRESReaderQueue_decodeAndUncompress, its common case in line. */
inline int32_t rqDecodeAndUncompress(struct PRESReaderQueue *queue, int32_t *failReason, struct ORXCdrStream *stream,
                                     const struct MIGGeneratorSample *sample, struct VRAKBuffer *data,
                                     void *remoteWriterHandle, struct VRAKWorker *worker) noexcept
{
    if (rqTakePlainData(queue, stream, sample, data, remoteWriterHandle)) {
        if (failReason != nullptr) *failReason = PRES_READER_QUEUE_FAIL_REASON_ERROR;
        return 1;
    }
    return PRESReaderQueue_decodeAndUncompress(queue, failReason, stream, sample, data, remoteWriterHandle, worker);
}

/* PRESReaderQueue_restoreReceivedData, in line while no scratch buffer is
 * held (the buffers' fields are left as the returns leave them). */
inline void rqRestoreReceivedData(struct PRESReaderQueue *queue, struct VRAKBuffer *data) noexcept
{
    if (queue->uncompressBuffer.pointer != nullptr || queue->property.decodeBuffer != nullptr) {
        PRESReaderQueue_restoreReceivedData(queue, data);
        return;
    }
    *data = queue->savedSerializedData;
    queue->uncompressBuffer.length = 0;
    queue->property.decodeBufferSize = 0;
}

} // namespace zeph::pres::detail

#endif
