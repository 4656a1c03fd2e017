/* Fuzz target: parameter lists from peer bytes. Octet 0 picks the byte
 * order and the start offset; the skip must end inside the buffer and, on
 * success, just past a sentinel header. */
#include <cstdlib>
#include <vector>

#include "mig/rtps/Rtps.h"
#include "support/Fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) return 0;
    std::vector<char> bytes(data + 1, data + size);
    const uint32_t length = static_cast<uint32_t>(bytes.size());
    const uint32_t start = (data[0] >> 1) % (length + 1);
    char *const base = bytes.data();
    char *cursor = base;
    uint32_t consumed = 0;
    const int32_t ok = MIGRtpsParameterSequence_skip(&cursor, &consumed, base + start, data[0] & 1, length);
    const uint32_t at = static_cast<uint32_t>(cursor - base);
    if (at > length) std::abort();
    if (ok) {
        if (at < start + 4 || consumed != at - start) std::abort();
    }
    return 0;
}
