/* Secure submessage framing. No state: every operation works on the
 * caller's buffers; all lengths are checked as octet counts left (never as
 * pointers past an end), so no hostile length wraps the arithmetic. */
#include "mig/rtps/TrustSubmessage.h"

#include <string.h>

#include "log/common/Log.h"
#include "mig/MigLog.h"
#include "mig/rtps/Rtps.h"
#include "mig/rtps/Rtps_impl.h"

using namespace zeph::mig::detail;

namespace {

inline uint32_t lengthOf(const VRAKBuffer *b)
{
    return (b == nullptr || b->pointer == nullptr || b->length < 0) ? 0u : (uint32_t)b->length;
}
inline uint32_t roundUp4(uint32_t v) { return (v + 3u) & ~3u; }

/* Room for a header plus body at the buffer's end: the length written so far
 * must lie within the capacity and the rest must hold it all. */
bool room(const VRAKBuffer *buffer, uint32_t capacity, uint64_t octets)
{
    if (buffer->pointer == nullptr || buffer->length < 0) return false;
    const uint32_t used = (uint32_t)buffer->length;
    return used <= capacity && octets <= (uint64_t)(capacity - used) && (uint64_t)used + octets <= (uint64_t)INT32_MAX;
}

char *writeHeader(VRAKBuffer *buffer, uint8_t id, uint8_t flags, uint16_t octetsToNextHeader)
{
    char *at = buffer->pointer + buffer->length;
    at[0] = (char)id;
    at[1] = (char)(flags | MIG_RTPS_FLAG_E);
    storeLE16(at + 2, octetsToNextHeader);
    return at;
}

/* The body and postfix writers. */
int32_t writeFramed(VRAKBuffer *buffer, uint32_t capacity, VRAKBuffer *outArea, uint32_t length, uint8_t id)
{
    if (length > 0xFFFFu) return 0;
    const uint32_t rounded = roundUp4(length);
    if (rounded > 0xFFFFu || !room(buffer, capacity, 4u + (uint64_t)rounded)) return 0;
    char *at = writeHeader(buffer, id, 0, (uint16_t)rounded);
    outArea->pointer = at + 4;
    outArea->length = (int32_t)rounded;
    buffer->length += (int32_t)(rounded + 4u);
    return 1;
}

/* The header at the buffer's start and its length, checked to fit. */
bool readFramed(const VRAKBuffer *buffer, uint8_t *id, uint8_t *flags, uint32_t *octets)
{
    const uint32_t have = lengthOf(buffer);
    if (have < 4) return false;
    *id = (uint8_t)buffer->pointer[0];
    *flags = (uint8_t)buffer->pointer[1];
    *octets = loadOrder16(buffer->pointer + 2, (*flags & MIG_RTPS_FLAG_E) != 0);
    return *octets <= have - 4;
}

} // namespace

int32_t MIGRtpsTrustSubmessage_serializePrefix(struct VRAKBuffer *buffer, uint32_t capacity, struct VRAKBuffer *outArea,
                                               uint8_t flags, uint32_t kind24, uint8_t kindOctet, const uint8_t *keyId,
                                               uint32_t prefixBodyLength, int32_t wholeMessage) ORX_NOEXCEPT
{
    if (prefixBodyLength > 0xFFFFu) return 0;
    const uint32_t octets = roundUp4(prefixBodyLength + 8u);
    if (octets > 0xFFFFu || !room(buffer, capacity, 4u + (uint64_t)octets)) return 0;
    const uint8_t id = (wholeMessage & 0xFF) ? MIG_RTPS_SECURE_RTPS_PREFIX : MIG_RTPS_SECURE_PREFIX;
    char *at = writeHeader(buffer, id, flags, (uint16_t)octets);
    storeBE32(at + 4, kind24 << 8 | kindOctet);
    memcpy(at + 8, keyId, 4);
    outArea->pointer = at + 12;
    outArea->length = (int32_t)(octets - 8u);
    buffer->length += (int32_t)(octets + 4u);
    return 1;
}

int32_t MIGRtpsTrustSubmessage_serializeBody(struct VRAKBuffer *buffer, uint32_t capacity, struct VRAKBuffer *outArea,
                                             uint32_t length) ORX_NOEXCEPT
{
    return writeFramed(buffer, capacity, outArea, length, MIG_RTPS_SECURE_BODY);
}

int32_t MIGRtpsTrustSubmessage_serializePostfix(struct VRAKBuffer *buffer, uint32_t capacity,
                                                struct VRAKBuffer *outArea, uint32_t length,
                                                int32_t wholeMessage) ORX_NOEXCEPT
{
    return writeFramed(buffer, capacity, outArea, length,
                       wholeMessage ? MIG_RTPS_SECURE_RTPS_POSTFIX : MIG_RTPS_SECURE_POSTFIX);
}

int32_t MIGRtpsTrustSubmessage_deserializeSubMsgHeader(uint8_t *idOut, uint8_t *flagsOut, uint16_t *lengthOut,
                                                       const struct VRAKBuffer *buffer) ORX_NOEXCEPT
{
    if (lengthOf(buffer) < 4) return 0;
    *idOut = (uint8_t)buffer->pointer[0];
    *flagsOut = (uint8_t)buffer->pointer[1];
    *lengthOut = loadOrder16(buffer->pointer + 2, (*flagsOut & MIG_RTPS_FLAG_E) != 0);
    return 4;
}

int32_t MIGRtpsTrustSubmessage_deserializePrefix(uint8_t *transformationIdOut, uint8_t *flagsOut,
                                                 struct VRAKBuffer *outArea, const struct VRAKBuffer *buffer,
                                                 int32_t wholeMessage) ORX_NOEXCEPT
{
    uint8_t id, flags;
    uint32_t octets;
    if (!readFramed(buffer, &id, &flags, &octets)) return 0;
    if (id != (wholeMessage ? MIG_RTPS_SECURE_RTPS_PREFIX : MIG_RTPS_SECURE_PREFIX)) return 0;
    if (octets < MIG_RTPS_TRUST_TRANSFORMATION_ID_SIZE) return 0;
    memcpy(transformationIdOut, buffer->pointer + 4, MIG_RTPS_TRUST_TRANSFORMATION_ID_SIZE);
    if (wholeMessage && flagsOut != nullptr) *flagsOut = flags;
    outArea->pointer = buffer->pointer + 12;
    outArea->length = (int32_t)(octets - 8u);
    return (int32_t)(octets + 4u);
}

int32_t MIGRtpsTrustSubmessage_deserializeBody(struct VRAKBuffer *outArea, const struct VRAKBuffer *buffer) ORX_NOEXCEPT
{
    uint8_t id, flags;
    uint32_t octets;
    if (!readFramed(buffer, &id, &flags, &octets)) return 0;
    if (id == MIG_RTPS_SECURE_BODY) {
        outArea->pointer = buffer->pointer + 4;
        outArea->length = (int32_t)octets;
    } else {
        outArea->pointer = buffer->pointer;
        outArea->length = (int32_t)(octets + 4u);
    }
    return (int32_t)(octets + 4u);
}

int32_t MIGRtpsTrustSubmessage_deserializePostfix(struct VRAKBuffer *outArea, const struct VRAKBuffer *buffer,
                                                  int32_t wholeMessage) ORX_NOEXCEPT
{
    uint8_t id, flags;
    uint32_t octets;
    if (!readFramed(buffer, &id, &flags, &octets)) return 0;
    if (id != (wholeMessage ? MIG_RTPS_SECURE_RTPS_POSTFIX : MIG_RTPS_SECURE_POSTFIX)) return 0;
    outArea->pointer = buffer->pointer + 4;
    outArea->length = (int32_t)octets;
    return (int32_t)(octets + 4u);
}

int32_t MIGRtpsTrustSubmessage_skipToSubmessage(struct VRAKBuffer *outSubmessage, const struct VRAKBuffer *buffer,
                                                uint8_t id) ORX_NOEXCEPT
{
    outSubmessage->pointer = nullptr;
    outSubmessage->length = 0;
    const uint32_t have = lengthOf(buffer);
    uint32_t position = 0;
    while (position < have) {
        if ((position & 3u) != 0) {
            MIGLog_paramMsg(ORX_LOG_BIT_WARNING, MIG_SUBMODULE_MASK_RTPS, __func__, ORX_LOG_FAILED_TO_PARSE_TEMPLATE,
                            "%s", "The submessage length is not aligned to 4 bytes.");
            return 0;
        }
        const char *at = buffer->pointer + position;
        if ((uint8_t)at[0] == id) {
            outSubmessage->pointer = buffer->pointer + position;
            outSubmessage->length = (int32_t)(have - position);
            return (int32_t)position;
        }
        if (have - position < 4) return 0;
        const uint32_t octets = loadOrder16(at + 2, ((uint8_t)at[1] & MIG_RTPS_FLAG_E) != 0);
        if (octets > have - position - 4) return 0;
        position += 4u + octets;
    }
    return (int32_t)position;
}

int32_t MIGRtpsTrustSubmessage_serializeInfoSrcFromRtpsBuffer(struct VRAKBuffer *out,
                                                              const struct VRAKBuffer *rtpsMessage) ORX_NOEXCEPT
{
    if (lengthOf(out) < MIG_RTPS_TRUST_INFO_SRC_SIZE || lengthOf(rtpsMessage) < MIG_RTPS_HEADER_SIZE) return 0;
    out->pointer[0] = (char)MIG_RTPS_INFO_SRC;
    out->pointer[1] = (char)MIG_RTPS_FLAG_E;
    storeLE16(out->pointer + 2, MIG_RTPS_INFO_SRC_SIZE - MIG_RTPS_SUBMESSAGE_HEADER_SIZE);
    memcpy(out->pointer + 8, rtpsMessage->pointer + 4, 16);
    return MIG_RTPS_TRUST_INFO_SRC_SIZE;
}

int32_t MIGRtpsTrustSubmessage_validateInfoSrc(const struct VRAKBuffer *infoSrc,
                                               const struct VRAKBuffer *rtpsMessage) ORX_NOEXCEPT
{
    if (lengthOf(infoSrc) < MIG_RTPS_TRUST_INFO_SRC_SIZE || lengthOf(rtpsMessage) < MIG_RTPS_HEADER_SIZE) return 0;
    return memcmp(infoSrc->pointer + 8, rtpsMessage->pointer + 4, 16) == 0 ? 1 : 0;
}
