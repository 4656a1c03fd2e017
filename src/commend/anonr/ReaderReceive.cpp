/* Receive steps shared by the anonymous and best-effort reader services.
 *
 * No state: every function reads the interpreter's context of the calling
 * receive thread and writes only its caller's records. Offsets into the body
 * are checked against submessageLength before each read; fragment arithmetic
 * is done in 64 bits so no wire value can wrap it. The steps of a DATA kind
 * and the sample fill are the in-line ones of ReceivedDataSteps.h, which the
 * reader services call directly.
 */
#include "commend/anonr/ReaderReceive.h"

#include <string.h>

#include "cdr/stream/Stream.h"
#include "commend/anonr/ReceivedDataSteps.h"
#include "commend/facade/FacadeOperations.h"
#include "commend/facade/ProtocolService.h"
#include "log/common/Log.h"
#include "mig/generator/Generator.h"
#include "mig/interpreter/Interpreter.h"
#include "mig/rtps/Rtps.h"
#include "xcdr/stream/Stream.h"

const struct ORXLogMessage COMMEND_LOG_SKIP_FAILURE_s[1] = {{0x20B1010u, "skip error: %s\n"}};

using namespace zeph::commend::detail;

namespace {

/* Offsets in the body (from submessageBody). */
constexpr int32_t kFragmentFixed = 20; /* sn, start, count, size, sample size */
constexpr int32_t kFragmentSessionFixed = 28;

inline uint16_t readU16(const char *at, bool little)
{
    uint16_t v;
    memcpy(&v, at, 2);
    return little ? v : __builtin_bswap16(v);
}

} // namespace

int32_t COMMENDReaderReceive_readDataHeader(const struct MIGInterpreterContext *c,
                                            struct COMMENDReceivedData *out) ORX_NOEXCEPT
{
    return readDataHeader(c, out);
}

int32_t COMMENDReaderReceive_readDataPayload(const struct MIGInterpreterContext *c,
                                             struct COMMENDReceivedData *out) ORX_NOEXCEPT
{
    return readDataPayload(c, out);
}

int32_t COMMENDReaderReceive_readFragmentHeader(const struct MIGInterpreterContext *c,
                                                struct COMMENDReceivedFragments *out) ORX_NOEXCEPT
{
    memset(out, 0, sizeof(*out));
    const bool little = receivedLittle(c);
    const bool session = c->submessageId == MIG_RTPS_DATA_FRAG_SESSION;
    const int32_t fixed = session ? kFragmentSessionFixed : kFragmentFixed;
    const char *body = c->submessageBody;
    if (body == nullptr || c->submessageLength < fixed) return COMMEND_READER_RECEIVE_SHORT;
    out->sn = receivedSn(body, little);
    const char *at = body + 8;
    out->secondSn = out->sn;
    if (session) {
        out->secondSn = receivedSn(at, little);
        at += 8;
    }
    out->fragmentStartingNumber = receivedU32(at, little);
    out->fragmentsInSubmessage = readU16(at + 4, little);
    out->fragmentSize = readU16(at + 6, little);
    out->sampleSize = receivedU32(at + 8, little);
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
    const int32_t verdict = readReceivedInlineQos(c, fixed, &out->inlineQos, &at);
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
    return lossCount(from, to);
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
    return isValidDataNumbers(data);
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
    setReceivedSample(sample, c, sn, secondSn, flags, data, inlineQos, qosStream, 0, 1, nullptr);
}

void COMMENDReaderReceive_setDataSample(struct MIGGeneratorSample *sample, const struct MIGInterpreterContext *c,
                                        const struct COMMENDReceivedData *d,
                                        struct ORXCdrStream *qosStream) ORX_NOEXCEPT
{
    setDataSample(sample, c, d, qosStream);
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
