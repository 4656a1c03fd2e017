/* Fuzz target: reading a received sample signature. Input: one byte
 * choosing the byte order and a misalignment of the start, two bytes of
 * parameter length, then the parameter's bytes in an exactly sized heap
 * copy. The parameter length need not agree with the bytes. Nothing may
 * read outside the bytes (AddressSanitizer); an accepted signature must
 * have lengths within 512, and must serialize again. */
#include <stdint.h>
#include <string.h>

#include <vector>

#include "cdr/stream/Stream.h"
#include "pres/security/SampleSignature.h"
#include "support/Fuzz.h"
#include "support/FuzzQuiet.h"
#include "xcdr/stream/Stream.h"

ZEPH_FUZZ_QUIET_INITIALIZE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3) return 0;
    const bool bigEndian = (data[0] & 1) != 0;
    const uint32_t skew = (uint32_t)((data[0] >> 1) & 7);
    const uint32_t parameterLength = (uint32_t)data[1] | ((uint32_t)data[2] << 8);
    const size_t bodySize = size - 3;
    char *body = new char[bodySize + 1]; /* +1: never a zero-size allocation */
    if (bodySize > 0) memcpy(body, data + 3, bodySize);

    ORXCdrStream stream;
    ORXXCdrStream_initWithBuffer(&stream, body, (uint32_t)bodySize);
    stream.endianness = bigEndian ? ORX_CDR_BIG_ENDIAN : ORX_CDR_LITTLE_ENDIAN;
    stream.needByteSwap = ORXCdrStream_needByteSwapFor(stream.endianness, stream.nativeEndianness);
    if (skew <= bodySize) stream.cursor += skew;

    PRESSampleSignature signature;
    memset(&signature, 0, sizeof(signature));
    if (PRESSampleSignature_deserialize(&signature, &stream, parameterLength)) {
        zephFuzzCheck(signature.length <= PRES_SAMPLE_SIGNATURE_MAX_LENGTH);
        zephFuzzCheck(signature.expressSignatureLength <= PRES_SAMPLE_SIGNATURE_MAX_LENGTH);
        zephFuzzCheck(stream.cursor - stream.bufferStart <= (ptrdiff_t)bodySize);
        std::vector<char> out(2048);
        ORXCdrStream again;
        ORXXCdrStream_initWithBuffer(&again, out.data(), (uint32_t)out.size());
        zephFuzzCheck(PRESSampleSignature_serialize(nullptr, &signature, &again) == 1);
    }
    delete[] body;
    return 0;
}
