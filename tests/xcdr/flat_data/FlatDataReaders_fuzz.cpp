/* Fuzz target: the readers of received flat-data samples, which take the
 * sample's size and must check every offset and every length read from the
 * sample against it (FlatData.h, the "Checked" forms), and the member
 * search a reader of a mutable sample runs in the window they give.
 *
 * Input: byte 0 the member id to look for; bytes 1-4 an offset and bytes
 * 5-8 a length (both little-endian), the rest the sample. The sample is
 * copied into a block of exactly its size, so that AddressSanitizer sees
 * any read past it. */
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "support/Fuzz.h"
#include "xcdr/flat_data/FlatData.h"
#include "xcdr/stream/MemberHeader.h"
#include "xcdr/stream/Stream.h"

namespace {

uint32_t le32(const uint8_t *p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

void check(bool condition)
{
    if (!condition) abort();
}

/* A member looked up in the window a reader got: whatever the sample says,
 * the member found lies inside that window. */
void findIn(ORXCdrStream *stream, const char *start, uint32_t length, uint32_t memberId)
{
    uint32_t memberLength = 0;
    if (ORXXCdrStream_findV2MutableSampleMember(stream, memberId, &memberLength)) {
        const uint64_t at = (uint64_t)(stream->cursor - start);
        check(at <= length && memberLength <= length - at);
        if (memberLength != 0) {
            volatile char sink = stream->cursor[memberLength - 1];
            (void)sink;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 9 || size - 9 > 0x10000u) return 0;
    const uint32_t memberId = data[0];
    const uint32_t offset = le32(data + 1);
    const uint32_t length = le32(data + 5);
    const uint32_t sampleSize = (uint32_t)(size - 9);
    char *sample = (char *)malloc(sampleSize != 0 ? sampleSize : 1u);
    if (sample == nullptr) return 0;
    memcpy(sample, data + 9, sampleSize);

    uint16_t id = 0;
    if (ORXXCdrFlatSample_getEncapsulationChecked(sample, sampleSize, &id)) {
        check(sampleSize >= 4);
        check(id == (uint16_t)(((uint8_t)sample[0] << 8) | (uint8_t)sample[1]));
    } else {
        check(sampleSize < 4);
    }

    uint32_t objectSize = 0;
    if (ORXXCdrFlatSample_getMutableSampleSizeChecked(sample, sampleSize, offset, &objectSize)) {
        check(offset >= 4 && offset <= sampleSize - 4u);
        check(objectSize >= 4 && objectSize <= sampleSize - offset);
    }

    /* The window the input asks for. */
    ORXCdrStream stream;
    memset(&stream, 0, sizeof(stream));
    char *start = ORXXCdrFlatData_initializeStreamChecked(&stream, sample, sampleSize, offset, length);
    if (start != nullptr) {
        check((uint64_t)offset + length <= sampleSize && start == sample + offset);
        findIn(&stream, start, length, memberId);
    }

    /* What a reader of a received mutable sample does: the top-level
     * object's size, a window over exactly it, the member in it. */
    if (ORXXCdrFlatSample_getMutableSampleSizeChecked(sample, sampleSize, 4, &objectSize)) {
        memset(&stream, 0, sizeof(stream));
        start = ORXXCdrFlatData_initializeStreamChecked(&stream, sample, sampleSize, 4, objectSize);
        check(start != nullptr);
        findIn(&stream, start, objectSize, memberId);
    }
    free(sample);
    return 0;
}
