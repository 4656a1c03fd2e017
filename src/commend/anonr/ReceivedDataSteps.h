/* The receive steps of a DATA kind, in line for the reader services that run
 * them once per received sample (the best-effort and the reliable reader):
 * reading the fixed fields, checking their numbers, reading the inline QoS,
 * batch information and payload, counting a loss, and filling the sample
 * record handed to the presentation layer. Out of line, every step costs a call and a copy of
 * the context's fields per sample; in line, the record is written once and
 * the reads share the loads of the context.
 *
 * These are the bodies of the COMMENDReaderReceive_ functions of the same
 * names (commend/anonr/ReaderReceive.h says what each reads, checks and
 * returns); the exported functions call them. The body comes from any peer:
 * every read checks the octets that remain first.
 */
#ifndef commend_anonr_ReceivedDataSteps_h
#define commend_anonr_ReceivedDataSteps_h

#ifndef __cplusplus
#error "commend/anonr/ReceivedDataSteps.h is C++ only: in-line steps of the reader services"
#endif

#include <stdint.h>
#include <string.h>

#include "cdr/stream/Stream.h"
#include "commend/anonr/ReaderReceive.h"
#include "mig/generator/Generator.h"
#include "mig/interpreter/Interpreter.h"
#include "mig/rtps/Rtps.h"
#include "vrak/sequenceNumber/SequenceNumber.h"

namespace zeph::commend::detail {

/* Octets of the fixed fields in a body (from submessageBody). */
constexpr int32_t kReceivedSnSize = 8;
constexpr int32_t kReceivedDataSessionFixed = 16; /* sn, virtual sn */
constexpr int32_t kReceivedDataBatchFixed = 24;   /* sn, first sn, offset, count */

inline bool receivedLittle(const MIGInterpreterContext *c) { return (c->submessageFlags & MIG_RTPS_FLAG_E) != 0; }

inline uint32_t receivedU32(const char *at, bool little)
{
    uint32_t v;
    memcpy(&v, at, 4);
    return little ? v : __builtin_bswap32(v);
}

inline VRAKSequenceNumber receivedSn(const char *at, bool little)
{
    return VRAKSequenceNumber{static_cast<int32_t>(receivedU32(at, little)), receivedU32(at + 4, little)};
}

/* The fixed part of the body of the context's DATA kind. */
inline int32_t receivedDataFixed(const MIGInterpreterContext *c)
{
    return c->submessageId == MIG_RTPS_DATA_BATCH     ? kReceivedDataBatchFixed
           : c->submessageId == MIG_RTPS_DATA_SESSION ? kReceivedDataSessionFixed
                                                      : kReceivedSnSize;
}

/* The inline QoS at octetsToInlineQos (from the body) when the Q flag is
 * set; *next is where the data after it starts (past the fixed fields
 * otherwise). OK, or BAD_QOS. */
inline int32_t readReceivedInlineQos(const MIGInterpreterContext *c, int32_t fixed, VRAKBuffer *qos, const char **next)
{
    const char *body = c->submessageBody;
    const int32_t length = c->submessageLength;
    *qos = VRAKBuffer{0, nullptr};
    if ((c->submessageFlags & MIG_RTPS_DATA_FLAG_Q) == 0) [[likely]] {
        *next = body + fixed;
        return COMMEND_READER_RECEIVE_OK;
    }
    const int32_t start = c->octetsToInlineQos;
    if (start < fixed || start > length) return COMMEND_READER_RECEIVE_BAD_QOS;
    char *cursor = const_cast<char *>(body);
    uint32_t consumed = 0;
    if (!MIGRtpsParameterSequence_skip(&cursor, &consumed, body + start, receivedLittle(c) ? 0 : 1,
                                       static_cast<uint32_t>(length))) {
        return COMMEND_READER_RECEIVE_BAD_QOS;
    }
    /* consumed runs from the list's start past the sentinel. */
    const int64_t end = static_cast<int64_t>(start) + consumed;
    if (end > length) return COMMEND_READER_RECEIVE_BAD_QOS;
    *qos = VRAKBuffer{static_cast<int32_t>(end - start), const_cast<char *>(body + start)};
    *next = body + end;
    return COMMEND_READER_RECEIVE_OK;
}

/* COMMENDReaderReceive_readDataHeader. */
inline int32_t readDataHeader(const MIGInterpreterContext *c, COMMENDReceivedData *out)
{
    *out = COMMENDReceivedData{};
    const bool little = receivedLittle(c);
    const char *body = c->submessageBody;
    if (body == nullptr || c->submessageLength < kReceivedSnSize) return COMMEND_READER_RECEIVE_SHORT;
    out->sn = receivedSn(body, little);
    out->firstSn = out->sn;
    out->batchSampleCount = 1;
    if (c->submessageId == MIG_RTPS_DATA_SESSION) {
        if (c->submessageLength < kReceivedDataSessionFixed) return COMMEND_READER_RECEIVE_SHORT;
        out->firstSn = receivedSn(body + 8, little);
    } else if (c->submessageId == MIG_RTPS_DATA_BATCH) {
        if (c->submessageLength < kReceivedDataBatchFixed) return COMMEND_READER_RECEIVE_SHORT;
        out->firstSn = receivedSn(body + 8, little);
        out->batchLastSnOffset = static_cast<int32_t>(receivedU32(body + 16, little));
        out->batchSampleCount = static_cast<int32_t>(receivedU32(body + 20, little));
    }
    return COMMEND_READER_RECEIVE_OK;
}

/* COMMENDReaderReceive_isValidDataNumbers. */
inline int32_t isValidDataNumbers(const COMMENDReceivedData *data)
{
    const VRAKSequenceNumber one = {0, 1};
    if (VRAKSequenceNumber_compareValues(&data->sn, &one) < 0) return 0;
    if (VRAKSequenceNumber_compareValues(&data->firstSn, &one) < 0) return 0;
    if (data->batchLastSnOffset < 0 || data->batchSampleCount < 0) return 0;
    const uint64_t last = VRAKSequenceNumber_toBits(&data->firstSn) + static_cast<uint32_t>(data->batchLastSnOffset);
    return last <= static_cast<uint64_t>(INT64_MAX) ? 1 : 0;
}

/* COMMENDReaderReceive_readDataPayload. */
inline int32_t readDataPayload(const MIGInterpreterContext *c, COMMENDReceivedData *out)
{
    const int32_t fixed = receivedDataFixed(c);
    if (c->submessageBody == nullptr || c->submessageLength < fixed) return COMMEND_READER_RECEIVE_SHORT;
    const char *at = nullptr;
    const int32_t verdict = readReceivedInlineQos(c, fixed, &out->inlineQos, &at);
    if (verdict != COMMEND_READER_RECEIVE_OK) return verdict;
    const char *end = c->submessageBody + c->submessageLength;
    if (c->submessageId == MIG_RTPS_DATA_BATCH) {
        if (end - at < 4) return COMMEND_READER_RECEIVE_SHORT;
        const uint32_t infoLength = receivedU32(at, receivedLittle(c));
        at += 4;
        if (infoLength > static_cast<uint64_t>(end - at)) return COMMEND_READER_RECEIVE_BAD_BATCH_INFO;
        out->batchSampleInfo = VRAKBuffer{static_cast<int32_t>(infoLength), const_cast<char *>(at)};
        at += infoLength;
    }
    out->data = VRAKBuffer{static_cast<int32_t>(end - at), const_cast<char *>(at)};
    return COMMEND_READER_RECEIVE_OK;
}

/* COMMENDReaderReceive_lossCount. */
[[gnu::always_inline]] inline uint32_t lossCount(const VRAKSequenceNumber *from, const VRAKSequenceNumber *to)
{
    if (VRAKSequenceNumber_compareValues(to, from) <= 0) return 0;
    const uint64_t difference = VRAKSequenceNumber_toBits(to) - VRAKSequenceNumber_toBits(from);
    return difference > COMMEND_READER_LOSS_COUNT_MAX ? COMMEND_READER_LOSS_COUNT_MAX
                                                      : static_cast<uint32_t>(difference);
}

/* The stream over a received sample's inline QoS (byte order from the E
 * flag). */
inline void setReceivedQosStream(ORXCdrStream *qosStream, const VRAKBuffer &inlineQos, bool little)
{
    ORXCdrStream_init(qosStream);
    qosStream->bufferStart = inlineQos.pointer;
    qosStream->alignmentOrigin = inlineQos.pointer;
    qosStream->cursor = inlineQos.pointer;
    qosStream->length = static_cast<uint32_t>(inlineQos.length);
    qosStream->endianness = little ? ORX_CDR_LITTLE_ENDIAN : ORX_CDR_BIG_ENDIAN;
    qosStream->needByteSwap = little ? 0 : 1;
}

/* COMMENDReaderReceive_setSample, with the batch fields the caller has
 * (1 sample and offset 0 for all but DATA_BATCH, whose sample-information
 * block batchSampleInfo is). */
[[gnu::always_inline]] inline void setReceivedSample(MIGGeneratorSample *sample, const MIGInterpreterContext *c,
                                                     const VRAKSequenceNumber *sn, const VRAKSequenceNumber *secondSn,
                                                     uint8_t flags, const VRAKBuffer *data, const VRAKBuffer *inlineQos,
                                                     ORXCdrStream *qosStream, int32_t batchLastSnOffset,
                                                     int32_t batchSampleCount, const VRAKBuffer *batchSampleInfo)
{
    /* MIGGeneratorSample_setChecked fills every field, so the record needs
     * no clearing first; its preconditions hold (sn is always given, and
     * the record's data pointer is not null even for an empty payload). */
    static char empty[1];
    const VRAKBuffer dataBuffer = {data->length, data->pointer != nullptr ? data->pointer : empty};
    MIGGeneratorSample_setChecked(sample, sn, nullptr, secondSn, batchLastSnOffset, nullptr,
                                  c->timestampValid ? &c->timestamp : nullptr, nullptr, flags, c->extraFlags,
                                  &dataBuffer, inlineQos, batchSampleInfo, nullptr);
    sample->batchSampleCount = batchSampleCount;
    sample->writerGuid =
        MIGRtpsGuid{c->sourceGuidPrefix.hostId, c->sourceGuidPrefix.appId, c->sourceGuidPrefix.instanceId, c->writerId};
    sample->readerGuid = MIGRtpsGuid{c->destinationGuidPrefix.hostId, c->destinationGuidPrefix.appId,
                                     c->destinationGuidPrefix.instanceId, c->readerId};
    if (inlineQos != nullptr && inlineQos->length > 0 && qosStream != nullptr) {
        setReceivedQosStream(qosStream, *inlineQos, receivedLittle(c));
        sample->inlineQosStream = qosStream;
    }
}

/* COMMENDReaderReceive_setDataSample. */
[[gnu::always_inline]] inline void setDataSample(MIGGeneratorSample *sample, const MIGInterpreterContext *c,
                                                 const COMMENDReceivedData *d, ORXCdrStream *qosStream)
{
    setReceivedSample(sample, c, &d->sn, &d->firstSn, c->submessageFlags, &d->data, &d->inlineQos, qosStream,
                      d->batchLastSnOffset, d->batchSampleCount,
                      c->submessageId == MIG_RTPS_DATA_BATCH ? &d->batchSampleInfo : nullptr);
}

} // namespace zeph::commend::detail

#endif /* commend_anonr_ReceivedDataSteps_h */
