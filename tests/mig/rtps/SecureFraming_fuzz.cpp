/* Fuzz target: the readers of secure framing over peer bytes. Every area a
 * reader hands back must lie inside the buffer it was given. */
#include <cstdlib>
#include <vector>

#include "mig/MigLog.h"
#include "mig/rtps/Rtps.h"
#include "mig/rtps/TrustSubmessage.h"
#include "support/Fuzz.h"

namespace {

// Feeds arbitrary bytes to the secure-framing readers and aborts when a returned area leaves its
// buffer. The first input octet picks the options and the rest is the message. A run calls the
// readers one by one, walks the submessages in sequence, then builds an INFO_SRC and validates it.
void inside(const VRAKBuffer &buffer, const VRAKBuffer &area)
{
    if (area.length == 0) return;
    // The pointer is bounded on both sides first, so the subtraction gives the octets left,
    // without forming an address past the end.
    if (area.length < 0 || area.pointer < buffer.pointer || area.pointer > buffer.pointer + buffer.length ||
        area.length > buffer.pointer + buffer.length - area.pointer)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    MIGLog_g_instrumentationMask = 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) return 0;
    // The message gets its own heap block, so a read past its end leaves the allocation, where a
    // memory checker can notice it.
    std::vector<char> bytes(data + 1, data + size);
    const VRAKBuffer buffer = {static_cast<int32_t>(bytes.size()), bytes.data()};
    // Bit 0 selects the whole-message form; the upper seven bits later serve as the id to search
    // for, 0 to 127.
    const int32_t whole = data[0] & 1;
    VRAKBuffer area{};
    uint8_t id, flags;
    uint16_t length;
    uint8_t transformation[MIG_RTPS_TRUST_TRANSFORMATION_ID_SIZE];
    (void)MIGRtpsTrustSubmessage_deserializeSubMsgHeader(&id, &flags, &length, &buffer);
    if (MIGRtpsTrustSubmessage_deserializePrefix(transformation, &flags, &area, &buffer, whole) > 0)
        inside(buffer, area);
    area = {};
    if (MIGRtpsTrustSubmessage_deserializeBody(&area, &buffer) > 0) inside(buffer, area);
    area = {};
    if (MIGRtpsTrustSubmessage_deserializePostfix(&area, &buffer, whole) > 0) inside(buffer, area);
    area = {};
    const int32_t offset = MIGRtpsTrustSubmessage_skipToSubmessage(&area, &buffer, data[0] >> 1);
    if (offset < 0 || offset > buffer.length) std::abort();
    inside(buffer, area);
    /* Walk every submessage the way a decoder would, one after another. */
    VRAKBuffer rest = buffer;
    // A header takes four octets. Each round must use more than zero and no more than is left, so
    // the length shrinks and the loop ends.
    while (rest.length >= 4) {
        const int32_t used = MIGRtpsTrustSubmessage_deserializeBody(&area, &rest);
        if (used <= 0) break;
        inside(rest, area);
        if (used > rest.length) std::abort();
        rest.pointer += used;
        rest.length -= used;
    }
    VRAKBuffer infoSrc = {24, nullptr};
    char out[24];
    infoSrc.pointer = out;
    if (MIGRtpsTrustSubmessage_serializeInfoSrcFromRtpsBuffer(&infoSrc, &buffer) == 24) {
        // An INFO_SRC built from a buffer has to match that same buffer.
        if (!MIGRtpsTrustSubmessage_validateInfoSrc(&infoSrc, &buffer)) std::abort();
    }
    return 0;
}
