/* Fuzz target: the key hash of the last sample of an arbitrary DATA or
 * DATA_BATCH, as a rejected sample is reported. Byte 0 chooses the case
 * (bit 0: DATA_BATCH, bit 1: little-endian submessage, bit 2: the writer
 * hashes the XCDR2 way, bit 3: writer-removed batch samples are counted);
 * byte 1 is the DATA's flags; byte 2 the announced sample count (signed);
 * bytes 3 and 4 the length (little-endian) of the inline QoS list of a DATA
 * or the batch-info block of a DATA_BATCH, which follows; the rest is the
 * payload. The reader hashes keys both ways, so a writer of the XCDR kind
 * takes the secondary key hash paths. The stand-in type's key is the first
 * four bytes of the data after the optional encapsulation header. A failure
 * leaves the nil key hash. */
#include <stdint.h>
#include <string.h>

#include <vector>

#include "CollatorTestSupport.h"
#include "CollatorFuzzWorld.h"
#include "mig/generator/Generator.h"
#include "pres/collator/CollatorKeyHash.h"
#include "support/Fuzz.h"
#include "support/FuzzQuiet.h"

namespace {

using collatorfuzz::FuzzKey;

void check(bool condition) { zephFuzzCheck(condition); }

FuzzKey fuzzSample;

void *fuzzGetSample(PRESTypePluginEndpointData, void **handle)
{
    *handle = &fuzzSample;
    return &fuzzSample;
}
void fuzzReturnSample(PRESTypePluginEndpointData, void *, void *) {}

collatorfuzz::World *world;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    zephFuzzQuietLog();
    world = collatorfuzz::makeWorld(fuzzGetSample, fuzzReturnSample, [](PRESCstReaderCollatorProperty &) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 5 || size > 65536) {
        return 0;
    }
    const uint8_t settings = data[0];
    const uint32_t listLength = (uint32_t)(data[3] | (data[4] << 8));
    if (listLength > size - 5) {
        return 0;
    }
    /* Copies of the two parts, so that a read past either is caught. */
    std::vector<char> list(data + 5, data + 5 + listLength);
    std::vector<char> payload(data + 5 + listLength, data + size);

    PRESCstReaderCollatorRemoteWriterQueue writer;
    memset(&writer, 0, sizeof(writer));
    writer.dataRepresentationMask = (settings & 4u) ? PRES_CST_READER_COLLATOR_XCDR2 : PRES_CST_READER_COLLATOR_XCDR;
    world->collator->childProperty.countWriterRemovedBatchSamples = (settings >> 3) & 1;

    MIGGeneratorSample sample;
    memset(&sample, 0, sizeof(sample));
    const bool batch = (settings & 1u) != 0;
    sample.flags = (uint8_t)((data[1] & ~1u) | ((settings >> 1) & 1u));
    sample.batchSampleCount = (int8_t)data[2];
    sample.dataBuffer.pointer = payload.empty() ? nullptr : payload.data();
    sample.dataBuffer.length = (int32_t)payload.size();
    VRAKBuffer &listBuffer = batch ? sample.batchSampleInfo : sample.inlineQos;
    listBuffer.pointer = list.empty() ? nullptr : list.data();
    listBuffer.length = (int32_t)list.size();

    PRESCstReaderCollatorLastKeyHashSource source;
    memset(&source, 0, sizeof(source));
    source.remoteWriterQueue = &writer;
    source.sample = &sample;
    source.isBatch = batch ? 1 : 0;
    MIGRtpsKeyHash keyHash;
    memset(&keyHash, 0x5A, sizeof(keyHash));
    if (!PRESCstReaderCollator_getLastInstanceKeyHash(world->collator, &keyHash, &source, world->worker)) {
        static const uint8_t zero[16] = {};
        check(keyHash.length == 16 && memcmp(keyHash.value, zero, 16) == 0);
    } else {
        check(keyHash.length <= 16);
    }
    return 0;
}
