/* Fuzz target: participant-state samples as the participant announcement
 * server's clients exchange them, on arbitrary bytes, through the type
 * plug-in's slots. The first byte picks sample or key (bit 0); the rest is
 * the serialized form with its encapsulation header. Whatever is read is
 * written back in both byte orders and read again equal; the key hash of
 * the received bytes, of the bytes written back and of the sample read all
 * name the remote participant; the key taken from the sample and put back
 * names it too. Reading into a used sample gives the same record. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "disc/simple_discovery_plugin/ParticipantStatePlugin.h"
#include "support/Fuzz.h"
#include "support/StreamOverBuffer.h"
#include "support/FuzzQuiet.h"
#include "xcdr/stream/Stream.h"

namespace {

using typeplugintest::overBytes;

using Read = int32_t (*)(PRESTypePluginEndpointData, void **, int32_t *, ORXCdrStream *, int32_t, int32_t, void *);
using Write = int32_t (*)(PRESTypePluginEndpointData, const void *, ORXCdrStream *, int32_t, uint16_t, int32_t, void *);

bool readInto(Read read, std::vector<char> &bytes, DISCParticipantState *into)
{
    ORXCdrStream in;
    overBytes(&in, bytes.data(), bytes.size());
    void *location = into;
    int32_t drop = 0;
    return read(nullptr, &location, &drop, &in, 1, 1, nullptr) == 1;
}

std::vector<char> writeOut(Write write, const DISCParticipantState *s, bool le)
{
    std::vector<char> out(128);
    ORXCdrStream w;
    overBytes(&w, out.data(), out.size());
    w.endianness = le ? ORX_CDR_LITTLE_ENDIAN : ORX_CDR_BIG_ENDIAN;
    w.needByteSwap = w.endianness != w.nativeEndianness ? 1 : 0;
    zephFuzzCheck(write(nullptr, s, &w, 1, le ? 1 : 0, 1, nullptr) == 1);
    out.resize((size_t)(w.cursor - w.bufferStart));
    return out;
}

bool hashOf(std::vector<char> &bytes, MIGRtpsKeyHash *hash)
{
    ORXCdrStream in;
    overBytes(&in, bytes.data(), bytes.size());
    return DISCParticipantStateTypePlugin_serializedSampleToKeyHash(nullptr, &in, hash, 1, nullptr) == 1;
}

bool sameHash(const MIGRtpsKeyHash &a, const MIGRtpsKeyHash &b)
{
    return a.length == b.length && memcmp(a.value, b.value, sizeof(a.value)) == 0;
}

bool sameGuid(const MIGRtpsGuid &a, const MIGRtpsGuid &b) { return memcmp(&a, &b, sizeof(a)) == 0; }

} // namespace

ZEPH_FUZZ_QUIET_INITIALIZE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 1024) {
        return 0;
    }
    const bool asKey = (data[0] & 1u) != 0;
    const Read read =
        asKey ? DISCParticipantStateTypePlugin_deserializeKey : DISCParticipantStateTypePlugin_deserialize;
    const Write write = asKey ? DISCParticipantStateTypePlugin_serializeKey : DISCParticipantStateTypePlugin_serialize;
    /* An exact-size copy, so reading past the sample is caught. */
    std::vector<char> bytes(data + 1, data + size);
    DISCParticipantState sample{};
    if (!readInto(read, bytes, &sample)) {
        return 0;
    }
    MIGRtpsKeyHash fromSample{};
    zephFuzzCheck(DISCParticipantStateTypePlugin_instanceToKeyHash(nullptr, &fromSample, &sample, 0) == 1);
    MIGRtpsKeyHash received{};
    if (!asKey) {
        zephFuzzCheck(hashOf(bytes, &received) && sameHash(received, fromSample));
    }
    for (const bool le : {true, false}) {
        std::vector<char> out = writeOut(write, &sample, le);
        zephFuzzCheck(out.size() <= 4u + DISCParticipantStateTypePlugin_getSerializedSampleMaxSize(nullptr, 0, 0, 0));
        DISCParticipantState again{};
        zephFuzzCheck(readInto(read, out, &again));
        zephFuzzCheck(sameGuid(again.remoteParticipantGuid, sample.remoteParticipantGuid));
        if (!asKey) {
            zephFuzzCheck(again.state == sample.state &&
                          sameGuid(again.localParticipantGuid, sample.localParticipantGuid));
            MIGRtpsKeyHash writtenBack{};
            zephFuzzCheck(hashOf(out, &writtenBack) && sameHash(writtenBack, fromSample));
            /* Into the used sample: the same record. */
            zephFuzzCheck(readInto(read, out, &again) && memcmp(&again, &sample, sizeof(sample)) == 0);
        }
    }
    /* The key taken from the sample and put back into an instance. */
    void *key = DISCParticipantStateTypePlugin_createKey();
    void *instance = DISCParticipantStateTypePlugin_createSample();
    zephFuzzCheck(key != nullptr && instance != nullptr);
    zephFuzzCheck(DISCParticipantStateTypePlugin_instanceToKey(nullptr, key, &sample) == 1);
    zephFuzzCheck(DISCParticipantStateTypePlugin_keyToInstance(nullptr, instance, key) == 1);
    MIGRtpsKeyHash fromKey{};
    zephFuzzCheck(DISCParticipantStateTypePlugin_instanceToKeyHash(nullptr, &fromKey, instance, 0) == 1);
    zephFuzzCheck(sameHash(fromKey, fromSample));
    DISCParticipantState copy{};
    zephFuzzCheck(DISCParticipantStateTypePlugin_copySample(nullptr, &copy, &sample) == 1);
    zephFuzzCheck(memcmp(&copy, &sample, sizeof(sample)) == 0);
    free(key);
    free(instance);
    return 0;
}
