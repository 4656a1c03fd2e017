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
#include "mig/generator/Generator.h"
#include "pres/collator/CollatorKeyHash.h"
#include "support/Fuzz.h"
#include "support/FuzzQuiet.h"

namespace {

void check(bool condition)
{
    if (!condition) {
        __builtin_trap();
    }
}

struct FuzzKey {
    uint8_t bytes[4];
};

FuzzKey fuzzSample;

void *fuzzGetSample(PRESTypePluginEndpointData, void **handle)
{
    *handle = &fuzzSample;
    return &fuzzSample;
}
void fuzzReturnSample(PRESTypePluginEndpointData, void *, void *) {}

/* Reads the optional 4-byte header and the 4-byte key, inside the stream. */
int32_t fuzzReadKey(ORXCdrStream *stream, int32_t withHeader, FuzzKey *key)
{
    const char *end = stream->bufferStart + stream->length;
    const int64_t need = withHeader ? 8 : 4;
    if (stream->cursor < stream->bufferStart || end - stream->cursor < need) return 0;
    if (withHeader) {
        stream->encapsulationId = (uint16_t)(((uint8_t)stream->cursor[0] << 8) | (uint8_t)stream->cursor[1]);
        stream->cursor += 4;
    }
    memcpy(key->bytes, stream->cursor, 4);
    stream->cursor += 4;
    return 1;
}
int32_t fuzzDeserialize(PRESTypePluginEndpointData, void **sample, int32_t *drop, ORXCdrStream *stream,
                        int32_t withHeader, int32_t, void *)
{
    FuzzKey *key = static_cast<FuzzKey *>(*sample);
    if (!fuzzReadKey(stream, withHeader, key)) return 0;
    *drop = key->bytes[0] == 0xDD;
    return 1;
}
int32_t fuzzInstanceToKeyHash(PRESTypePluginEndpointData, MIGRtpsKeyHash *keyHash, const void *sample,
                              uint16_t encapsulationId)
{
    memset(keyHash->value, 0, sizeof(keyHash->value));
    memcpy(keyHash->value, static_cast<const FuzzKey *>(sample)->bytes, 4);
    keyHash->value[15] = (uint8_t)encapsulationId;
    keyHash->length = 16;
    return 1;
}
int32_t fuzzSerializedToKeyHash(PRESTypePluginEndpointData ed, ORXCdrStream *stream, MIGRtpsKeyHash *keyHash,
                                int32_t withHeader, void *)
{
    FuzzKey key;
    if (!fuzzReadKey(stream, withHeader, &key)) return 0;
    return fuzzInstanceToKeyHash(ed, keyHash, &key, stream->encapsulationId);
}

struct FuzzWorld {
    VRAKWorkerFactory *factory = nullptr;
    VRAKWorker *worker = nullptr;
    VRAKExclusiveArea *area = nullptr;
    PRESTypePlugin plugin{};
    collatortest::FakeType type;
    ORXClock clock{};
    PRESCstReaderCollator *collator = nullptr;
};

FuzzWorld *world;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    zephFuzzQuietLog();
    world = new FuzzWorld;
    FuzzWorld &w = *world;
    w.factory = VRAKWorkerFactory_new(1024);
    w.worker = VRAKWorkerFactory_createWorker(w.factory, "main");
    w.area = VRAKWorkerFactory_createExclusiveAreaEx(w.factory, 10, "reader");
    int32_t failReason = 0;
    check(w.area != nullptr && VRAKWorker_enterExclusiveArea(w.worker, &failReason, w.area));
    w.plugin = collatortest::makePlugin(true);
    w.plugin.getSample = fuzzGetSample;
    w.plugin.returnSample = fuzzReturnSample;
    w.plugin.deserialize = fuzzDeserialize;
    w.plugin.deserializeKey = fuzzDeserialize;
    w.plugin.instanceToKeyHash = fuzzInstanceToKeyHash;
    w.plugin.serializedSampleToKeyHash = fuzzSerializedToKeyHash;
    w.clock.getTime = collatortest::fakeClockTime;
    PRESCstReaderCollatorProperty property = collatortest::defaultProperty();
    property.childProperty.dataRepresentationMask = PRES_CST_READER_COLLATOR_XCDR | PRES_CST_READER_COLLATOR_XCDR2;
    PRESCstReaderCollatorResources r;
    memset(&r, 0, sizeof(r));
    r.typePlugin = &w.plugin;
    r.typePluginEndpointData = &w.type;
    r.clock = &w.clock;
    r.readerArea = w.area;
    w.collator = PRESCstReaderCollator_new(&property, &r, w.worker);
    check(w.collator != nullptr);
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
