/* Fuzz target: skipping inline QoS. The first byte chooses the byte order
 * (bit 0: big-endian); the rest is the list. An accepted list leaves the
 * cursor inside the input, just after a sentinel header; a refused one leaves
 * it where it started. */
#include <stdint.h>
#include <string.h>

#include <vector>

#include "pres/collator/CollatorHelper.h"
#include "support/Fuzz.h"
#include "support/FuzzQuiet.h"
#include "xcdr/stream/Stream.h"

ZEPH_FUZZ_QUIET_INITIALIZE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 65536 + 1) {
        return 0;
    }
    std::vector<char> list(data + 1, data + size);
    ORXCdrStream stream;
    ORXXCdrStream_initWithBuffer(&stream, list.data(), (uint32_t)list.size());
    stream.endianness = (data[0] & 1u) ? ORX_CDR_BIG_ENDIAN : ORX_CDR_LITTLE_ENDIAN;
    stream.needByteSwap = ORXCdrStream_needByteSwapFor(stream.endianness, stream.nativeEndianness);
    const char *begin = list.data();
    const char *end = begin + list.size();
    if (PRESCstReaderCollatorHelper_skipInlineParameters(&stream, nullptr)) {
        zephFuzzCheck(stream.cursor >= begin + 4 && stream.cursor <= end);
        const uint8_t *h = reinterpret_cast<const uint8_t *>(stream.cursor - 4);
        zephFuzzCheck((data[0] & 1u) ? (h[0] == 0 && h[1] == 1) : (h[0] == 1 && h[1] == 0));
    } else {
        zephFuzzCheck(stream.cursor == begin);
    }
    return 0;
}
