/* Fuzz target: participant parameter lists through the bootstrap, config
 * and full readers on arbitrary bytes. The first byte picks the view (low
 * two bits, modulo 3), whether the participant has an RTPS initial peer
 * (bit 2), requires authentication (bit 3), and which header the list came
 * with (bit 4: one at all, bit 5: of our own vendor); the rest is the
 * serialized sample with its encapsulation header. A list that was read is
 * written back by the same view and read again, into a fresh sample and
 * into the used first one: all three compare equal and the write-back
 * writes the same bytes again. The key hash of the received bytes, of the
 * bytes written back and of the key list written and read back all name
 * the sample's key. Every buffer goes back to the pools, which must then
 * lend all of them again. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "disc/builtin/ParticipantBuiltinData.h"
#include "disc/builtin/ParticipantParameterList.h"
#include "mig/interpreter/Interpreter.h"
#include "support/Fuzz.h"
#include "support/StreamOverBuffer.h"
#include "support/FuzzQuiet.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "xcdr/stream/Stream.h"

namespace {

using SerializeFn = int32_t (*)(void *, const void *, ORXCdrStream *, int32_t, uint16_t, int32_t, void *);
using DeserializeFn = int32_t (*)(void *, void **, int32_t *, ORXCdrStream *, int32_t, int32_t, void *);

const SerializeFn kSerialize[3] = {DISCBuiltinTopicParticipantBootstrapDataPlugin_serialize,
                                   DISCBuiltinTopicParticipantConfigDataPlugin_serialize,
                                   DISCBuiltinTopicParticipantDataPlugin_serialize};
const DeserializeFn kDeserialize[3] = {DISCBuiltinTopicParticipantBootstrapDataPlugin_deserialize,
                                       DISCBuiltinTopicParticipantConfigDataPlugin_deserialize,
                                       DISCBuiltinTopicParticipantDataPlugin_deserialize};
/* Two samples at a time, each with a name and a role name. */
constexpr int32_t kBuffers = 4;

DISCBuiltinTopicParticipantDataPool g_pools;

void checkAt(bool condition, int line)
{
    if (!condition) {
        fprintf(stderr, "check failed at line %d\n", line);
        __builtin_trap();
    }
}
#define check(CONDITION) checkAt((CONDITION), __LINE__)

using typeplugintest::overBytes;

/* Every pool lends all its buffers: nothing was kept by a sample. */
void checkPoolsFull(VRAKFastBufferPool *pool)
{
    if (pool == nullptr) {
        return;
    }
    void *taken[kBuffers] = {};
    for (void *&buffer : taken) {
        buffer = VRAKFastBufferPool_getBufferNoMalloc(pool);
        check(buffer != nullptr);
    }
    for (void *buffer : taken) {
        VRAKFastBufferPool_returnBuffer(pool, buffer);
    }
}

int32_t readList(int view, DISCBuiltinTopicParticipantDataPluginEndpointData *ed, DISCBuiltinTopicParticipantData *s,
                 char *bytes, size_t size, MIGInterpreterContext *header)
{
    ORXCdrStream stream;
    overBytes(&stream, bytes, size);
    stream.callerContext = header;
    void *location = s;
    int32_t drop = 0;
    return kDeserialize[view](ed, &location, &drop, &stream, 1, 1, nullptr);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    zephFuzzQuietLog();
    g_pools.maximumPartitions = 4;
    g_pools.partitionMaximumLength = 64;
    g_pools.propertyListMaximumLength = 4;
    g_pools.propertyStringMaximumLength = 128;
    g_pools.propertyListMaximumSerializedLength = 16 * 4 + 128 + 4;
    g_pools.userDataMaximumLength = 64;
    g_pools.transportInfoListMaximumLength = 4;
    g_pools.identityTokenLength = 512;
    g_pools.permissionsTokenLength = 0; /* permissions tokens go to the heap */
    const VRAKFastBufferPoolGrowthProperty growth = {kBuffers, kBuffers, -1};
    check(DISCBuiltinTopicParticipantDataPool_initializeAllPools(&g_pools, &growth) == 1);
    return 0;
}

namespace {

/* The key hash of serialized bytes (with their encapsulation); false when
 * it has none. */
bool hashOf(char *bytes, size_t size, MIGInterpreterContext *header, MIGRtpsKeyHash *hash)
{
    ORXCdrStream s;
    overBytes(&s, bytes, size);
    s.callerContext = header;
    return DISCBuiltinTopicParticipantCommonDataPlugin_serializedSampleToKeyHash(nullptr, &s, hash, 1, nullptr) == 1;
}

bool sameHash(const MIGRtpsKeyHash &a, const MIGRtpsKeyHash &b)
{
    return a.length == b.length && memcmp(a.value, b.value, sizeof(a.value)) == 0;
}

size_t writeList(int view, DISCBuiltinTopicParticipantDataPluginEndpointData *ed,
                 const DISCBuiltinTopicParticipantData *s, std::vector<char> &out)
{
    ORXCdrStream w;
    overBytes(&w, out.data(), out.size());
    if (!kSerialize[view](ed, s, &w, 1, 0, 1, nullptr)) {
        return 0;
    }
    const size_t written = (size_t)(w.cursor - w.bufferStart);
    check(written <= out.size());
    return written;
}

/* The key list of the sample reads back to its key. */
void checkKeyList(const DISCBuiltinTopicParticipantData *s)
{
    char bytes[64];
    ORXCdrStream w;
    overBytes(&w, bytes, sizeof(bytes));
    check(DISCBuiltinTopicParticipantCommonDataPlugin_serializeKeyList(&w, s) == 1);
    ORXCdrStream r;
    overBytes(&r, bytes, (size_t)(w.cursor - w.bufferStart));
    DISCBuiltinTopicParticipantData key{};
    check(DISCBuiltinTopicParticipantCommonDataPlugin_deserializeKeyList(&r, &key) == 1);
    check(memcmp(&key.key, &s->key, sizeof(key.key)) == 0);
}

/* A list read: written back, read again fresh and into the used sample. */
void checkWriteBack(int view, DISCBuiltinTopicParticipantDataPluginEndpointData *ed,
                    DISCBuiltinTopicParticipantData *sample, char *in, size_t inSize, MIGInterpreterContext *header)
{
    std::vector<char> out(1u << 17);
    const size_t written = writeList(view, ed, sample, out);
    if (written == 0) {
        return;
    }
    MIGRtpsKeyHash fromSample{};
    check(DISCBuiltinTopicParticipantCommonDataPlugin_instanceToKeyHash(nullptr, &fromSample, sample, 0) == 1);
    MIGRtpsKeyHash received{};
    MIGRtpsKeyHash writtenBack{};
    const bool hashIn = hashOf(in, inSize, header, &received);
    const bool hashOut = hashOf(out.data(), written, header, &writtenBack);
    check(hashIn == hashOut);
    if (hashIn) {
        check(sameHash(received, fromSample) && sameHash(writtenBack, fromSample));
    }
    checkKeyList(sample);
    DISCBuiltinTopicParticipantData again{};
    again.parameter = DISCBuiltinTopicParticipantDataPool_getParameter(&g_pools);
    check(again.parameter != nullptr);
    check(readList(view, ed, &again, out.data(), written, header) == 1);
    check(DISCBuiltinTopicParticipantDataPluginSupport_compare(sample, &again) == 0);
    std::vector<char> twice(out.size());
    check(writeList(view, ed, &again, twice) == written && memcmp(twice.data(), out.data(), written) == 0);
    DISCBuiltinTopicParticipantDataPool_returnParameter(&g_pools, again.parameter);
    /* Read again into the used sample: the same record, written alike. */
    check(readList(view, ed, sample, out.data(), written, header) == 1);
    check(writeList(view, ed, sample, twice) == written && memcmp(twice.data(), out.data(), written) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 65536) {
        return 0;
    }
    const uint8_t flags = data[0];
    const int view = (flags & 3) % 3;
    DISCBuiltinTopicParticipantDataPluginEndpointData ed = {nullptr, &g_pools, nullptr, (flags >> 2) & 1,
                                                            (flags >> 3) & 1};
    MIGInterpreterContext header{};
    header.sourceVersion = 0x0205;
    header.sourceVendorId = (flags & 0x20) != 0 ? MIG_RTPS_VENDOR_OWN : 0x0110;
    header.sourceGuidPrefix.hostId = 1;
    MIGInterpreterContext *context = (flags & 0x10) != 0 ? &header : nullptr;
    /* An exact-size copy, so reading past the list is caught. */
    std::vector<char> bytes(data + 1, data + size);
    DISCBuiltinTopicParticipantData sample{};
    sample.parameter = DISCBuiltinTopicParticipantDataPool_getParameter(&g_pools);
    check(sample.parameter != nullptr);
    if (readList(view, &ed, &sample, bytes.data(), bytes.size(), context)) {
        checkWriteBack(view, &ed, &sample, bytes.data(), bytes.size(), context);
    }
    DISCBuiltinTopicParticipantDataPool_returnParameter(&g_pools, sample.parameter);
    VRAKFastBufferPool *const pools[] = {
        g_pools.parameterPool,       g_pools.userDataPool,      g_pools.propertyPool,      g_pools.domainTagPool,
        g_pools.participantNamePool, g_pools.transportInfoPool, g_pools.identityTokenPool, g_pools.partitionPool};
    for (VRAKFastBufferPool *pool : pools) {
        checkPoolsFull(pool);
    }
    return 0;
}
