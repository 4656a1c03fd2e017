/* Fuzz target: the key-only publication and subscription lists that
 * disposals and unregistrations carry, on arbitrary bytes. The first byte
 * picks the kind (bit 0); the rest is the key list with its encapsulation
 * header. A key list read names one GUID: the key hash of the received
 * bytes, of the key written back and of the sample read all name it, and
 * the key written back reads back to it. A refused list leaves no GUID. */
#include <stdint.h>
#include <string.h>

#include <vector>

#include "disc/builtin/EndpointBuiltinData.h"
#include "disc/builtin/EndpointParameterList.h"
#include "mig/rtps/Rtps.h"
#include "support/Fuzz.h"
#include "support/StreamOverBuffer.h"
#include "support/FuzzQuiet.h"
#include "xcdr/stream/Stream.h"

namespace {

using DeserializeKey = int32_t (*)(void *, void **, int32_t *, ORXCdrStream *, int32_t, int32_t, void *);
using KeyHash = int32_t (*)(void *, ORXCdrStream *, MIGRtpsKeyHash *, int32_t, void *);

using typeplugintest::overBytes;

bool hashOf(KeyHash keyHash, std::vector<char> &bytes, MIGRtpsKeyHash *hash)
{
    ORXCdrStream in;
    overBytes(&in, bytes.data(), bytes.size());
    return keyHash(nullptr, &in, hash, 1, nullptr) == 1;
}

bool sameHash(const MIGRtpsKeyHash &a, const MIGRtpsKeyHash &b)
{
    return a.length == b.length && memcmp(a.value, b.value, sizeof(a.value)) == 0;
}

} // namespace

ZEPH_FUZZ_QUIET_INITIALIZE()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 4096) {
        return 0;
    }
    const bool publication = (data[0] & 1u) == 0;
    const DeserializeKey deserializeKey = publication ? DISCBuiltinTopicPublicationDataPlugin_deserializeKey
                                                      : DISCBuiltinTopicSubscriptionDataPlugin_deserializeKey;
    const KeyHash keyHash = publication ? DISCBuiltinTopicPublicationDataPlugin_serializedSampleToKeyHash
                                        : DISCBuiltinTopicSubscriptionDataPlugin_serializedSampleToKeyHash;
    /* An exact-size copy, so reading past the list is caught. */
    std::vector<char> bytes(data + 1, data + size);
    DISCBuiltinTopicPublicationData key{};
    key.guid = {0xAAAAAAAAu, 0xBBBBBBBBu, 0xCCCCCCCCu, 0xDDDDDDDDu}; /* what an earlier read left */
    void *into = &key;
    ORXCdrStream in;
    overBytes(&in, bytes.data(), bytes.size());
    if (deserializeKey(nullptr, &into, nullptr, &in, 1, 1, nullptr) != 1) {
        return 0;
    }
    MIGRtpsKeyHash fromSample{};
    zephFuzzCheck(DISCBuiltinTopicPublicationDataPlugin_instanceToKeyHash(nullptr, &fromSample, &key, 0) == 1);
    MIGRtpsKeyHash received{};
    zephFuzzCheck(hashOf(keyHash, bytes, &received) && sameHash(received, fromSample));
    for (const bool le : {true, false}) {
        std::vector<char> out(64);
        ORXCdrStream w;
        overBytes(&w, out.data(), out.size());
        w.endianness = le ? ORX_CDR_LITTLE_ENDIAN : ORX_CDR_BIG_ENDIAN;
        w.needByteSwap = w.endianness != w.nativeEndianness ? 1 : 0;
        zephFuzzCheck(DISCBuiltinTopicPublicationDataPlugin_serializeKey(nullptr, &key, &w, 1, 0, 1, nullptr) == 1);
        out.resize((size_t)(w.cursor - w.bufferStart));
        MIGRtpsKeyHash writtenBack{};
        zephFuzzCheck(hashOf(keyHash, out, &writtenBack) && sameHash(writtenBack, fromSample));
        DISCBuiltinTopicPublicationData back{};
        void *location = &back;
        ORXCdrStream r;
        overBytes(&r, out.data(), out.size());
        zephFuzzCheck(deserializeKey(nullptr, &location, nullptr, &r, 1, 1, nullptr) == 1);
        zephFuzzCheck(memcmp(&back.guid, &key.guid, sizeof(key.guid)) == 0);
    }
    return 0;
}
