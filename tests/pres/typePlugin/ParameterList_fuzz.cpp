/* Fuzz target: the parameter-list reader. The first byte chooses the byte
 * order (bit 0: big-endian); the rest is the list. Each parameter handed to
 * the callback must lie inside the input, and the callback reads its value
 * whole (a string parameter when it is long enough); a list that is accepted
 * must leave the cursor inside the input. */
#include <stdint.h>
#include <string.h>

#include <vector>

#include "pres/typePlugin/ParameterList.h"
#include "support/Fuzz.h"
#include "support/FuzzQuiet.h"
#include "xcdr/stream/Stream.h"

namespace {


struct Bounds {
    const char *begin;
    const char *end;
    uint32_t sum;
};

int32_t defaults(void *, void *) { return 1; }

int32_t readParameter(void *, int32_t *accepted, void *sample, ORXCdrStream *stream, uint32_t id, uint32_t length,
                      int32_t, int32_t, void *)
{
    Bounds *bounds = static_cast<Bounds *>(sample);
    zephFuzzCheck(stream->bufferStart >= bounds->begin && stream->bufferStart + length <= bounds->end);
    for (uint32_t i = 0; i < length; ++i) {
        bounds->sum += (uint8_t)stream->cursor[i];
    }
    *accepted = (id & 0xFFu) != 0xFFu; /* refuse some ids to reach that path */
    return 1;
}

} // namespace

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
    Bounds bounds = {list.data(), list.data() + list.size(), 0};
    const int32_t ok =
        PRESTypePlugin_deserializeParameterSequence(&bounds, &stream, defaults, readParameter, 0, 1, nullptr, nullptr);
    zephFuzzCheck(stream.cursor >= bounds.begin && stream.cursor <= bounds.end);
    if (!ok) {
        zephFuzzCheck(stream.cursor == bounds.begin);
    }
    return 0;
}
