/* Receive steps shared by the anonymous and best-effort reader services.
 *
 * No state: every function reads the interpreter's context of the calling
 * receive thread and writes only its caller's records. Offsets into the body
 * are checked against submessageLength before each read; fragment arithmetic
 * is done in 64 bits so no wire value can wrap it.
 */
#include "commend/anonr/ReaderReceive.h"

#include <string.h>

#include "cdr/stream/Stream.h"
#include "commend/facade/FacadeOperations.h"
#include "commend/facade/ProtocolService.h"
#include "log/common/Log.h"
#include "mig/generator/Generator.h"
#include "mig/interpreter/Interpreter.h"
#include "mig/rtps/Rtps.h"
#include "xcdr/stream/Stream.h"

const struct ORXLogMessage COMMEND_LOG_SKIP_FAILURE_s[1] = {{0x20B1010u, "skip error: %s\n"}};

namespace {

/* Offsets in the body (from submessageBody). */
constexpr int32_t kSnSize = 8;
constexpr int32_t kDataSessionFixed = 16; /* sn, virtual sn */
constexpr int32_t kDataBatchFixed = 24;   /* sn, first sn, offset, count */
constexpr int32_t kFragmentFixed = 20;    /* sn, start, count, size, sample size */
constexpr int32_t kFragmentSessionFixed = 28;

inline bool littleBody(const MIGInterpreterContext *c) { return (c->submessageFlags & MIG_RTPS_FLAG_E) != 0; }

inline uint32_t readU32(const char *at, bool little)
{
    uint32_t v;
    memcpy(&v, at, 4);
    return little ? v : __builtin_bswap32(v);
}

inline uint16_t readU16(const char *at, bool little)
{
    uint16_t v;
    memcpy(&v, at, 2);
    return little ? v : __builtin_bswap16(v);
}

inline VRAKSequenceNumber readSn(const char *at, bool little)
{
    return VRAKSequenceNumber{static_cast<int32_t>(readU32(at, little)), readU32(at + 4, little)};
}

/* The inline QoS at octetsToInlineQos (from the body) when the Q flag is
 * set; *next is where the data after it starts (past the fixed fields
 * otherwise). 1, or BAD_QOS. */
int32_t readInlineQos(const MIGInterpreterContext *c, int32_t fixed, VRAKBuffer *qos, const char **next)
{
    const char *body = c->submessageBody;
    const int32_t length = c->submessageLength;
    *qos = VRAKBuffer{0, nullptr};
    if ((c->submessageFlags & MIG_RTPS_DATA_FLAG_Q) == 0) {
        *next = body + fixed;
        return COMMEND_READER_RECEIVE_OK;
    }
    const int32_t start = c->octetsToInlineQos;
    if (start < fixed || start > length) return COMMEND_READER_RECEIVE_BAD_QOS;
    char *cursor = const_cast<char *>(body);
    uint32_t consumed = 0;
    if (!MIGRtpsParameterSequence_skip(&cursor, &consumed, body + start, littleBody(c) ? 0 : 1,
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

} // namespace

int32_t COMMENDReaderReceive_readDataHeader(const struct MIGInterpreterContext *c,
                                            struct COMMENDReceivedData *out) ORX_NOEXCEPT
{
    memset(out, 0, sizeof(*out));
    const bool little = littleBody(c);
    const char *body = c->submessageBody;
    if (body == nullptr || c->submessageLength < kSnSize) return COMMEND_READER_RECEIVE_SHORT;
    out->sn = readSn(body, little);
    out->firstSn = out->sn;
    out->batchSampleCount = 1;
    if (c->submessageId == MIG_RTPS_DATA_SESSION) {
        if (c->submessageLength < kDataSessionFixed) return COMMEND_READER_RECEIVE_SHORT;
        out->firstSn = readSn(body + 8, little);
    } else if (c->submessageId == MIG_RTPS_DATA_BATCH) {
        if (c->submessageLength < kDataBatchFixed) return COMMEND_READER_RECEIVE_SHORT;
        out->firstSn = readSn(body + 8, little);
        out->batchLastSnOffset = static_cast<int32_t>(readU32(body + 16, little));
        out->batchSampleCount = static_cast<int32_t>(readU32(body + 20, little));
    }
    return COMMEND_READER_RECEIVE_OK;
}

int32_t COMMENDReaderReceive_readDataPayload(const struct MIGInterpreterContext *c,
                                             struct COMMENDReceivedData *out) ORX_NOEXCEPT
{
    const int32_t fixed = c->submessageId == MIG_RTPS_DATA_BATCH     ? kDataBatchFixed
                          : c->submessageId == MIG_RTPS_DATA_SESSION ? kDataSessionFixed
                                                                     : kSnSize;
    if (c->submessageBody == nullptr || c->submessageLength < fixed) return COMMEND_READER_RECEIVE_SHORT;
    const char *at = nullptr;
    const int32_t verdict = readInlineQos(c, fixed, &out->inlineQos, &at);
    if (verdict != COMMEND_READER_RECEIVE_OK) return verdict;
    const char *end = c->submessageBody + c->submessageLength;
    if (c->submessageId == MIG_RTPS_DATA_BATCH) {
        if (end - at < 4) return COMMEND_READER_RECEIVE_SHORT;
        const uint32_t infoLength = readU32(at, littleBody(c));
        at += 4;
        if (infoLength > static_cast<uint64_t>(end - at)) return COMMEND_READER_RECEIVE_BAD_BATCH_INFO;
        out->batchSampleInfo = VRAKBuffer{static_cast<int32_t>(infoLength), const_cast<char *>(at)};
        at += infoLength;
    }
    out->data = VRAKBuffer{static_cast<int32_t>(end - at), const_cast<char *>(at)};
    return COMMEND_READER_RECEIVE_OK;
}

int32_t COMMENDReaderReceive_readFragmentHeader(const struct MIGInterpreterContext *c,
                                                struct COMMENDReceivedFragments *out) ORX_NOEXCEPT
{
    memset(out, 0, sizeof(*out));
    const bool little = littleBody(c);
    const bool session = c->submessageId == MIG_RTPS_DATA_FRAG_SESSION;
    const int32_t fixed = session ? kFragmentSessionFixed : kFragmentFixed;
    const char *body = c->submessageBody;
    if (body == nullptr || c->submessageLength < fixed) return COMMEND_READER_RECEIVE_SHORT;
    out->sn = readSn(body, little);
    const char *at = body + 8;
    out->secondSn = out->sn;
    if (session) {
        out->secondSn = readSn(at, little);
        at += 8;
    }
    out->fragmentStartingNumber = readU32(at, little);
    out->fragmentsInSubmessage = readU16(at + 4, little);
    out->fragmentSize = readU16(at + 6, little);
    out->sampleSize = readU32(at + 8, little);
    out->fragmentData = body + fixed;
    out->remaining = c->submessageLength - fixed;
    return COMMEND_READER_RECEIVE_OK;
}

int32_t COMMENDReaderReceive_readFragmentQos(const struct MIGInterpreterContext *c,
                                             struct COMMENDReceivedFragments *out) ORX_NOEXCEPT
{
    const int32_t fixed = c->submessageId == MIG_RTPS_DATA_FRAG_SESSION ? kFragmentSessionFixed : kFragmentFixed;
    if (c->submessageBody == nullptr || c->submessageLength < fixed) return COMMEND_READER_RECEIVE_SHORT;
    const char *at = nullptr;
    const int32_t verdict = readInlineQos(c, fixed, &out->inlineQos, &at);
    if (verdict != COMMEND_READER_RECEIVE_OK) return verdict;
    out->fragmentData = at;
    out->remaining = static_cast<int32_t>(c->submessageBody + c->submessageLength - at);
    return COMMEND_READER_RECEIVE_OK;
}

int32_t COMMENDReaderReceive_getFragmentDataLength(const struct COMMENDReceivedFragments *f,
                                                   uint32_t *lengthOut) ORX_NOEXCEPT
{
    *lengthOut = 0;
    if (f->fragmentSize == 0 || f->fragmentsInSubmessage == 0 || f->fragmentStartingNumber == 0 || f->remaining < 0) {
        return 0;
    }
    const uint64_t size = f->fragmentSize;
    const uint64_t full = size * f->fragmentsInSubmessage;
    const uint64_t remaining = static_cast<uint64_t>(f->remaining);
    if (remaining >= full) {
        *lengthOut = static_cast<uint32_t>(full);
        return 1;
    }
    const uint64_t total = (static_cast<uint64_t>(f->sampleSize) + size - 1) / size;
    const uint64_t last = static_cast<uint64_t>(f->fragmentStartingNumber) + f->fragmentsInSubmessage - 1;
    if (last != total) return 0; /* a short body of fragments that are not the last ones */
    const uint64_t offset = (static_cast<uint64_t>(f->fragmentStartingNumber) - 1) * size;
    if (offset >= f->sampleSize) return 0;
    const uint64_t tail = f->sampleSize - offset;
    if (remaining < tail) return 0;
    *lengthOut = static_cast<uint32_t>(tail);
    return 1;
}

uint32_t COMMENDReaderReceive_lossCount(const struct VRAKSequenceNumber *from,
                                        const struct VRAKSequenceNumber *to) ORX_NOEXCEPT
{
    if (VRAKSequenceNumber_compareValues(to, from) <= 0) return 0;
    const uint64_t difference = VRAKSequenceNumber_toBits(to) - VRAKSequenceNumber_toBits(from);
    return difference > COMMEND_READER_LOSS_COUNT_MAX ? COMMEND_READER_LOSS_COUNT_MAX
                                                      : static_cast<uint32_t>(difference);
}

int32_t COMMENDReaderReceive_isValidHeartbeatRange(const struct VRAKSequenceNumber *first,
                                                   const struct VRAKSequenceNumber *last) ORX_NOEXCEPT
{
    const VRAKSequenceNumber one = {0, 1};
    if (VRAKSequenceNumber_compareValues(first, &one) < 0) return 0;
    const VRAKSequenceNumber beforeFirst = VRAKSequenceNumber_fromBits(VRAKSequenceNumber_toBits(first) - 1u);
    return VRAKSequenceNumber_compareValues(last, &beforeFirst) >= 0 ? 1 : 0;
}

int32_t COMMENDReaderReceive_isValidDataNumbers(const struct COMMENDReceivedData *data) ORX_NOEXCEPT
{
    const VRAKSequenceNumber one = {0, 1};
    if (VRAKSequenceNumber_compareValues(&data->sn, &one) < 0) return 0;
    if (VRAKSequenceNumber_compareValues(&data->firstSn, &one) < 0) return 0;
    if (data->batchLastSnOffset < 0 || data->batchSampleCount < 0) return 0;
    const uint64_t last = VRAKSequenceNumber_toBits(&data->firstSn) + static_cast<uint32_t>(data->batchLastSnOffset);
    return last <= static_cast<uint64_t>(INT64_MAX) ? 1 : 0;
}

int32_t COMMENDReaderReceive_isValidGap(const struct VRAKSequenceNumber *gapStart,
                                        const struct VRAKSequenceNumber *listBase) ORX_NOEXCEPT
{
    const VRAKSequenceNumber one = {0, 1};
    return VRAKSequenceNumber_compareValues(gapStart, &one) >= 0 &&
                   VRAKSequenceNumber_compareValues(listBase, gapStart) >= 0
               ? 1
               : 0;
}

uint8_t COMMENDReaderReceive_reassembledFlags(uint8_t flags, int32_t hasParams) ORX_NOEXCEPT
{
    if ((flags & MIG_RTPS_DATA_FLAG_D) != 0) {
        flags = static_cast<uint8_t>((flags & ~MIG_RTPS_DATA_FLAG_D) | MIG_RTPS_DATA_FLAG_K);
    } else {
        flags = static_cast<uint8_t>((flags & ~MIG_RTPS_DATA_FLAG_K) | MIG_RTPS_DATA_FLAG_D);
    }
    if (hasParams) flags = static_cast<uint8_t>(flags | MIG_RTPS_DATA_FLAG_Q);
    return flags;
}

void COMMENDReaderReceive_setSample(struct MIGGeneratorSample *sample, const struct MIGInterpreterContext *c,
                                    const struct VRAKSequenceNumber *sn, const struct VRAKSequenceNumber *secondSn,
                                    uint8_t flags, const struct VRAKBuffer *data, const struct VRAKBuffer *inlineQos,
                                    struct ORXCdrStream *qosStream) ORX_NOEXCEPT
{
    /* MIGGeneratorSample_setChecked fills every field, so the record needs
     * no clearing first; its preconditions hold (sn is always given, and
     * the record's data pointer is not null even for an empty payload). */
    static char empty[1];
    const VRAKBuffer dataBuffer = {data->length, data->pointer != nullptr ? data->pointer : empty};
    MIGGeneratorSample_setChecked(sample, sn, nullptr, secondSn, 0, nullptr,
                                  c->timestampValid ? &c->timestamp : nullptr, nullptr, flags, c->extraFlags,
                                  &dataBuffer, inlineQos, nullptr, nullptr);
    sample->batchSampleCount = 1;
    sample->writerGuid =
        MIGRtpsGuid{c->sourceGuidPrefix.hostId, c->sourceGuidPrefix.appId, c->sourceGuidPrefix.instanceId, c->writerId};
    sample->readerGuid = MIGRtpsGuid{c->destinationGuidPrefix.hostId, c->destinationGuidPrefix.appId,
                                     c->destinationGuidPrefix.instanceId, c->readerId};
    if (inlineQos != nullptr && inlineQos->length > 0 && qosStream != nullptr) {
        ORXCdrStream_init(qosStream);
        qosStream->bufferStart = inlineQos->pointer;
        qosStream->alignmentOrigin = inlineQos->pointer;
        qosStream->cursor = inlineQos->pointer;
        qosStream->length = static_cast<uint32_t>(inlineQos->length);
        const bool little = (c->submessageFlags & MIG_RTPS_FLAG_E) != 0;
        qosStream->endianness = little ? ORX_CDR_LITTLE_ENDIAN : ORX_CDR_BIG_ENDIAN;
        qosStream->needByteSwap = little ? 0 : 1;
        sample->inlineQosStream = qosStream;
    }
}

void COMMENDReaderReceive_setDataSample(struct MIGGeneratorSample *sample, const struct MIGInterpreterContext *c,
                                        const struct COMMENDReceivedData *d,
                                        struct ORXCdrStream *qosStream) ORX_NOEXCEPT
{
    COMMENDReaderReceive_setSample(sample, c, &d->sn, &d->firstSn, c->submessageFlags, &d->data, &d->inlineQos,
                                   qosStream);
    sample->batchLastSnOffset = d->batchLastSnOffset;
    sample->batchSampleCount = d->batchSampleCount;
    if (c->submessageId == MIG_RTPS_DATA_BATCH) sample->batchSampleInfo = d->batchSampleInfo;
}

uint32_t COMMENDReaderReceive_maxSampleSize(uint32_t writerObjectId, int32_t builtinMaxSampleSize) ORX_NOEXCEPT
{
    switch (writerObjectId) {
    case 0x00010082u:
    case 0x00010087u:
    case 0x000100C2u:
    case 0x000100C7u:
    case 0x000201C3u:
    case 0x000201C4u: return builtinMaxSampleSize < 0 ? 0u : static_cast<uint32_t>(builtinMaxSampleSize);
    default: return COMMEND_READER_SAMPLE_SIZE_MAX;
    }
}

int32_t COMMENDReaderReceive_dropForTest(const struct COMMENDLocalReaderRW *reader,
                                         const struct ORXNtpTime *receptionTime, struct ORXNtpTime *lossStartTime,
                                         const struct VRAKSequenceNumber *sn, uint32_t length) ORX_NOEXCEPT
{
    if (reader->lossSettings == 0) return 0;
    return COMMENDFacade_shouldDropSampleForTest(reader->lossSettings, reader->lossKind, receptionTime, lossStartTime,
                                                 sn, static_cast<int32_t>(length > 0x7FFFFFFFu ? 0x7FFFFFFFu : length));
}
