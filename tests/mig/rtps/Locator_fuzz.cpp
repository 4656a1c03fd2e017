/* Fuzz target: IPv6 locators (plain and with encapsulations) from peer
 * bytes. Octet 0 picks the byte order and the start offset. Readers must
 * stay inside the buffer and keep at most four encapsulations; whatever
 * reads back is written again to the same octets, and the skip moves the
 * cursor exactly as far as the plain reader. */
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mig/rtps/RtpsLocator.h"
#include "netio/common/Locator.h"
#include "support/Fuzz.h"
#include "support/FuzzQuiet.h"
#include "xcdr/stream/Stream.h"

namespace {

ORXCdrStream streamOver(std::vector<char> &bytes, bool little, uint32_t start)
{
    ORXCdrStream s;
    memset(&s, 0, sizeof(s));
    s.bufferStart = bytes.data();
    s.alignmentOrigin = s.bufferStart;
    s.cursor = s.bufferStart + start;
    s.length = static_cast<uint32_t>(bytes.size());
    s.endianness = little ? ORX_CDR_LITTLE_ENDIAN : ORX_CDR_BIG_ENDIAN;
    s.nativeEndianness = ORX_CDR_NATIVE_ENDIANNESS;
    s.needByteSwap = ORXCdrStream_needByteSwapFor(s.endianness, s.nativeEndianness);
    return s;
}

uint32_t offsetOf(const ORXCdrStream &s) { return static_cast<uint32_t>(s.cursor - s.bufferStart); }

} // namespace

ZEPH_FUZZ_QUIET_INITIALIZE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) return 0;
    std::vector<char> bytes(data + 1, data + size);
    const uint32_t length = static_cast<uint32_t>(bytes.size());
    const bool little = (data[0] & 1) != 0;
    const uint32_t start = (data[0] >> 1) % (length + 1);

    ORXCdrStream plain = streamOver(bytes, little, start);
    ORXNetioLocator locator;
    ORXNetioLocator_initialize(&locator);
    const int32_t plainOk = MIGRtps_deserializeIpv6Locator(&locator, &plain);
    if (offsetOf(plain) > length) std::abort();
    ORXCdrStream skip = streamOver(bytes, little, start);
    const int32_t skipOk = MIGRtps_skipIpv6Locator(&skip);
    if (skipOk != plainOk || (skipOk && offsetOf(skip) != offsetOf(plain))) std::abort();

    ORXCdrStream extended = streamOver(bytes, little, start);
    ORXNetioLocator withIds;
    ORXNetioLocator_initialize(&withIds);
    const int32_t extendedOk = MIGRtps_deserializeIpv6LocatorWithEncapsulations(&withIds, &extended);
    if (offsetOf(extended) > length || withIds.encapsulationCount > 4) std::abort();
    if (!extendedOk && withIds.encapsulationCount != 0) std::abort();
    if (extendedOk) {
        /* Written again, the same octets (padding aside). */
        const uint32_t end = offsetOf(extended);
        std::vector<char> again(bytes.size(), 0);
        ORXCdrStream out = streamOver(again, little, start);
        if (!MIGRtps_serializeIpv6LocatorWithEncapsulations(nullptr, &withIds, &out)) std::abort();
        if (withIds.encapsulationCount == 0) {
            /* The reader wanted a count of 0 that the writer leaves out. */
            if (offsetOf(out) + 4 != end) std::abort();
        } else if (offsetOf(out) != end) {
            std::abort();
        }
        const uint32_t body = (start + 3u) & ~3u;
        if (std::memcmp(again.data() + body, bytes.data() + body, offsetOf(out) - body) != 0) {
            std::abort();
        }
    }
    return 0;
}
