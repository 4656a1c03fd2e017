/* What the collator's fuzz targets share: a stand-in keyed type whose key
 * is the first four bytes of the data after the optional encapsulation
 * header, and a collator over it on one worker inside the reader's area.
 * The reader takes XCDR and XCDR2 writers. */
#ifndef tests_pres_collator_CollatorFuzzWorld_h
#define tests_pres_collator_CollatorFuzzWorld_h

#include <stdint.h>
#include <string.h>

#include "CollatorTestSupport.h"
#include "support/Fuzz.h"

namespace collatorfuzz {

struct FuzzKey {
    uint8_t bytes[4];
};

/* Samples the stand-in type lends, counted so a run can check that every
 * one came back. */
inline int32_t liveSamples = 0;

inline void *fuzzGetSample(PRESTypePluginEndpointData, void **handle)
{
    auto *key = new FuzzKey{};
    ++liveSamples;
    *handle = key;
    return key;
}

inline void fuzzReturnSample(PRESTypePluginEndpointData, void *sample, void *)
{
    --liveSamples;
    delete static_cast<FuzzKey *>(sample);
}

/* A 16-bit little-endian length of the fuzz input's layout. */
inline uint32_t fuzzLength(const uint8_t *at) { return (uint32_t)(at[0] | (at[1] << 8)); }

/* Reads the optional 4-byte header and the 4-byte key, inside the stream. */
inline int32_t readKey(ORXCdrStream *stream, int32_t withHeader, FuzzKey *key)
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

/* A key starting with 0xDD asks the reader to drop the sample. */
inline int32_t deserialize(PRESTypePluginEndpointData, void **sample, int32_t *drop, ORXCdrStream *stream,
                           int32_t withHeader, int32_t, void *)
{
    FuzzKey *key = static_cast<FuzzKey *>(*sample);
    if (!readKey(stream, withHeader, key)) return 0;
    *drop = key->bytes[0] == 0xDD;
    return 1;
}

inline int32_t instanceToKeyHash(PRESTypePluginEndpointData, MIGRtpsKeyHash *keyHash, const void *sample,
                                 uint16_t encapsulationId)
{
    memset(keyHash->value, 0, sizeof(keyHash->value));
    memcpy(keyHash->value, static_cast<const FuzzKey *>(sample)->bytes, 4);
    keyHash->value[15] = (uint8_t)encapsulationId;
    keyHash->length = 16;
    return 1;
}

inline int32_t serializedToKeyHash(PRESTypePluginEndpointData ed, ORXCdrStream *stream, MIGRtpsKeyHash *keyHash,
                                   int32_t withHeader, void *)
{
    FuzzKey key;
    if (!readKey(stream, withHeader, &key)) return 0;
    return instanceToKeyHash(ed, keyHash, &key, stream->encapsulationId);
}

struct World {
    VRAKWorkerFactory *factory = nullptr;
    VRAKWorker *worker = nullptr;
    VRAKExclusiveArea *area = nullptr;
    PRESTypePlugin plugin{};
    collatortest::FakeType type;
    ORXClock clock{};
    PRESCstReaderCollator *collator = nullptr;
};

/* The world of a target, with the target's sample operations; the
 * property is the default one with both representations, changed by
 * adjust. Never freed: it lives as long as the fuzzing process. */
template <typename Adjust>
World *makeWorld(PRESTypePluginGetSampleFunction getSample, PRESTypePluginReturnSampleFunction returnSample,
                 Adjust adjust)
{
    World *world = new World;
    World &w = *world;
    w.factory = VRAKWorkerFactory_new(1024);
    w.worker = VRAKWorkerFactory_createWorker(w.factory, "main");
    w.area = VRAKWorkerFactory_createExclusiveAreaEx(w.factory, 10, "reader");
    int32_t failReason = 0;
    zephFuzzCheck(w.area != nullptr && VRAKWorker_enterExclusiveArea(w.worker, &failReason, w.area));
    w.plugin = collatortest::makePlugin(true);
    w.plugin.getSample = getSample;
    w.plugin.returnSample = returnSample;
    w.plugin.deserialize = deserialize;
    w.plugin.deserializeKey = deserialize;
    w.plugin.instanceToKeyHash = instanceToKeyHash;
    w.plugin.serializedSampleToKeyHash = serializedToKeyHash;
    w.clock.getTime = collatortest::fakeClockTime;
    PRESCstReaderCollatorProperty property = collatortest::defaultProperty();
    property.childProperty.dataRepresentationMask = PRES_CST_READER_COLLATOR_XCDR | PRES_CST_READER_COLLATOR_XCDR2;
    adjust(property);
    PRESCstReaderCollatorResources r;
    memset(&r, 0, sizeof(r));
    r.typePlugin = &w.plugin;
    r.typePluginEndpointData = &w.type;
    r.clock = &w.clock;
    r.readerArea = w.area;
    w.collator = PRESCstReaderCollator_new(&property, &r, w.worker);
    zephFuzzCheck(w.collator != nullptr);
    return world;
}

} // namespace collatorfuzz

#endif /* tests_pres_collator_CollatorFuzzWorld_h */
