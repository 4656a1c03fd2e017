/* Fuzz target: CDR and XCDR samples as they arrive, read by the stream
 * readers, compressed samples included. Input: one byte n, n script bytes,
 * then the sample (encapsulation header first). Each script byte picks a
 * reader (low 4 bits) and a parameter (high 4 bits). After every call the
 * stream's window must still lie inside the sample (or inside the buffer
 * uncompressing gave it), and its cursor inside its window. */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "cdr/stream/CdrArray.h"
#include "cdr/stream/Stream.h"
#include "support/Fuzz.h"
#include "support/FuzzQuiet.h"
#include "vrak/buffer/Buffer.h"
#include "xcdr/stream/Bulk.h"
#include "xcdr/stream/MemberHeader.h"
#include "xcdr/stream/Stream.h"

namespace {

// Holds the block that an uncompressed sample lives in. It is declared outside the script loop
// because later readers may go on working inside that block.
struct Owner {
    std::unique_ptr<char[]> storage;
    size_t size = 0;
};

// Supplies the memory for uncompressing and refuses more than 4 MiB, so a forged size cannot
// exhaust the process; the same limit keeps the cast to int32_t in range. A request for 0 bytes
// still gets a real one-byte block, while the recorded size stays 0.
int32_t getBuffer(void *owner, VRAKBuffer *output, uint32_t size, void *) noexcept
{
    Owner *o = static_cast<Owner *>(owner);
    if (size > (1u << 22)) {
        return 0;
    }
    o->storage.reset(new char[size > 0 ? size : 1]);
    o->size = size;
    output->pointer = o->storage.get();
    output->length = (int32_t)size;
    return 1;
}

// The order of the tests matters: bufferStart is placed inside the area first, so end -
// bufferStart cannot be negative when it is cast, and the length is bounded before it is used to
// find the end of the window. A cursor exactly at the end is valid.
void checkInside(const ORXCdrStream &s, const char *start, size_t size)
{
    const char *end = start + size;
    if (s.bufferStart < start || s.bufferStart > end || s.length > (size_t)(end - s.bufferStart) ||
        s.cursor < s.bufferStart || s.cursor > s.bufferStart + s.length) {
        std::abort();
    }
}

} // namespace

ZEPH_FUZZ_QUIET_INITIALIZE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The empty input is ruled out before data[0] is read. With n = 3 at least 4 bytes are needed,
    // and exactly 4 leaves an empty sample.
    if (size < 1 || size < 1u + data[0]) {
        return 0;
    }
    const size_t scriptLength = data[0];
    const uint8_t *script = data + 1;
    const size_t sampleSize = size - 1 - scriptLength;
    // A heap block of its own puts the sample's edges at the edges of an allocation, so a memory
    // checker can notice a read on either side; inside data, a read before the start would land in
    // the script.
    std::unique_ptr<char[]> sample(new char[sampleSize > 0 ? sampleSize : 1]);
    memcpy(sample.get(), script + scriptLength, sampleSize);

    ORXCdrStream stream;
    ORXXCdrStream_initWithBuffer(&stream, sample.get(), (uint32_t)sampleSize);
    const char *area = sample.get();
    size_t areaSize = sampleSize;
    Owner owner;
    if (!ORXXCdrStream_deserializeAndSetCdrEncapsulation(&stream)) {
        return 0;
    }
    checkInside(stream, area, areaSize);
    for (size_t i = 0; i < scriptLength; ++i) {
        // For example, 0x32 picks reader 2 with parameter 3: a sequence of longs with a maximum of
        // 3.
        const uint8_t op = script[i];
        const uint32_t parameter = op >> 4;
        // These arrays cover the largest bound a parameter of 15 can ask for: 61 of 64 characters,
        // 31 of 32 wide characters and 15 of 16 longs. Raising a multiplier below means enlarging
        // the array too.
        char text[64];
        ORXCdrWchar wide[32];
        int32_t longs[16];
        uint32_t length = 0;
        uint32_t id = 0;
        uint8_t flag = 0;
        uint8_t flag2 = 0;
        int32_t extended = 0;
        int32_t mustUnderstand = 0;
        ORXCdrStreamWindow window;
        memset(&window, 0, sizeof(window));
        char *after = nullptr;
        switch (op & 15u) {
        // Results are ignored, since a reader may well refuse the data. The next script byte
        // carries on from wherever the stream was left, so states after a failure are covered as
        // well.
        case 0: ORXCdrStream_deserializeString(&stream, text, 1u + parameter * 4u); break;
        case 1: ORXCdrStream_deserializeWstring(&stream, wide, 1u + parameter * 2u); break;
        case 2:
            ORXCdrStream_deserializePrimitiveSequence(&stream, longs, &length, parameter, ORX_CDR_PRIMITIVE_TYPE_LONG);
            break;
        case 3: ORXCdrStream_skipStringSequence(&stream, &length, 1u + parameter * 8u, 0); break;
        case 4: ORXXCdrStream_deserializeDHeader(&stream, &flag, &length, &after, &window); break;
        case 5: ORXXCdrStream_deserializeV2ParameterHeader(&stream, &window, &id, &length, &flag); break;
        case 6: ORXXCdrStream_deserializeV1ParameterHeader(&stream, &window, &id, &length, &flag, &flag2); break;
        case 7:
            ORXCdrStream_deserializeParameterHeader(&stream, &window, &id, &length, &extended, &mustUnderstand);
            break;
        case 8: ORXCdrStream_goToPid(&stream, (uint16_t)parameter, 1, (int32_t)(parameter & 1u)); break;
        case 9: ORXXCdrStream_deserializePrimitiveSequence(&stream, longs, &length, 16, 4, 4); break;
        case 10: ORXXCdrStream_skipWString(&stream); break;
        case 11: ORXXCdrStream_skipV1ParameterHeader(&stream, &flag); break;
        case 12: ORXXCdrStream_skipDHeader(&stream, &flag); break;
        case 13: ORXCdrStream_skipPrimitiveSequence(&stream, &length, ORX_CDR_PRIMITIVE_TYPE_DOUBLE); break;
        // The stream and the area go back to the sample before uncompressing, because getBuffer
        // frees the previous block, in which both may still lie.
        case 14: {
            /* back to the start of the sample, to uncompress it */
            ORXXCdrStream_initWithBuffer(&stream, sample.get(), (uint32_t)sampleSize);
            area = sample.get();
            areaSize = sampleSize;
            VRAKBuffer out = {0, nullptr};
            // The size argument runs from 256 to 1u << 23, twice what getBuffer grants. If the
            // call fails or leaves no uncompressed copy, the area stays the sample.
            if (ORXCdrStream_uncompress(&stream, getBuffer, &owner, &out, 1u << (8 + parameter), nullptr) &&
                stream.holdsUncompressedCopy) {
                // The output must be the block getBuffer handed out and no longer than was
                // requested; a negative length becomes huge in the cast and is caught too.
                if (out.pointer != owner.storage.get() || (size_t)out.length > owner.size) {
                    std::abort();
                }
                area = owner.storage.get();
                areaSize = owner.size;
            }
            break;
        }
        default: ORXCdrStream_skipStringArray(&stream, 1u + parameter, 64, 0); break;
        }
        checkInside(stream, area, areaSize);
    }
    return 0;
}
