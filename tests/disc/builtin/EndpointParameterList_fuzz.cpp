/* Fuzz target: the publication and subscription parameter lists through
 * their type plug-ins' slots, on arbitrary bytes. The first byte picks the
 * kind (bit 0); the rest is a sample with its encapsulation header. A list
 * read is written back and read again, into a fresh sample and into a used
 * one (holding what the first read lent it): the records compare equal and
 * the write-back writes the same bytes again. The key hash of the received
 * bytes, of the bytes written back and of the key list written and read
 * back all name the endpoint GUID the read yields. Every sample is given
 * back, so the pools' buffers must all return. */
#include <stdint.h>
#include <string.h>

#include <vector>

#include "disc/builtin/BuiltinProperties.h"
#include "disc/builtin/EndpointLimitsTestSupport.h"
#include "disc/builtin/EndpointBuiltinData.h"
#include "disc/builtin/EndpointDataPlugin.h"
#include "disc/builtin/EndpointParameterList.h"
#include "mig/rtps/Rtps.h"
#include "pres/typePlugin/DefaultEndpointData.h"
#include "support/Fuzz.h"
#include "support/StreamOverBuffer.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "support/FuzzQuiet.h"
#include "xcdr/stream/Stream.h"

namespace {

struct Endpoints {
    PRESTypePluginDefaultParticipantData *participant = nullptr;
    PRESPropertyQosPolicy properties[2] = {};
    void *publication = nullptr;
    void *subscription = nullptr;
};

Endpoints g_endpoints;

using typeplugintest::overBytes;

void *attach(int32_t kind, PRESPropertyQosPolicy *properties)
{
    DISCBuiltinEndpointLimits limits = disctest::roomyEndpointLimits();
    if (!DISCBuiltin_createEndpointProperties(properties, &limits, kind)) {
        __builtin_trap();
    }
    PRESTypePluginEndpointInfo info{};
    info.endpointKind = PRES_TYPEPLUGIN_ENDPOINT_KIND_READER;
    info.initialSamples = 4;
    info.maxSamples = 4;
    info.properties.length = properties->value.length;
    info.properties.properties = properties->value.items;
    return kind == DISC_BUILTIN_ENDPOINT_KIND_PUBLICATION
               ? DISCBuiltinTopicPublicationDataPlugin_onEndpointAttached(g_endpoints.participant, &info, 1, nullptr)
               : DISCBuiltinTopicSubscriptionDataPlugin_onEndpointAttached(g_endpoints.participant, &info, 1, nullptr);
}

/* The slots of one kind. */
struct Kind {
    void *endpoint;
    void *(*get)(void *, void **, struct VRAKWorker *);
    void (*give)(void *, void *, void *);
    int32_t (*serialize)(void *, const void *, ORXCdrStream *, int32_t, uint16_t, int32_t, void *);
    int32_t (*deserialize)(void *, void **, int32_t *, ORXCdrStream *, int32_t, int32_t, void *);
    int32_t (*keyHash)(void *, ORXCdrStream *, MIGRtpsKeyHash *, int32_t, void *);
    int32_t (*instanceToKeyHash)(void *, MIGRtpsKeyHash *, const void *, uint16_t);
    int32_t (*serializeKey)(void *, const void *, ORXCdrStream *, int32_t, uint16_t, int32_t, void *);
    int32_t (*deserializeKey)(void *, void **, int32_t *, ORXCdrStream *, int32_t, int32_t, void *);
    int32_t (*compare)(const void *, const void *);
};

int32_t comparePublications(const void *a, const void *b)
{
    return DISCBuiltinTopicPublicationDataPluginSupport_compare((const DISCBuiltinTopicPublicationData *)a,
                                                                (const DISCBuiltinTopicPublicationData *)b, 0);
}

int32_t compareSubscriptions(const void *a, const void *b)
{
    return DISCBuiltinTopicSubscriptionDataPluginSupport_compare((const DISCBuiltinTopicSubscriptionData *)a,
                                                                 (const DISCBuiltinTopicSubscriptionData *)b, 0);
}

void *getPublication(void *e, void **h, struct VRAKWorker *w)
{
    return DISCBuiltinTopicPublicationDataPlugin_getSampleWithBuffers(e, h, w);
}

void *getSubscription(void *e, void **h, struct VRAKWorker *w)
{
    return DISCBuiltinTopicSubscriptionDataPlugin_getSampleWithBuffers(e, h, w);
}

void check(bool condition)
{
    if (!condition) {
        __builtin_trap();
    }
}

struct Sample {
    const Kind &k;
    void *handle = nullptr;
    void *sample = nullptr;
    explicit Sample(const Kind &kind) : k(kind)
    {
        sample = k.get(k.endpoint, &handle, nullptr);
        check(sample != nullptr); /* every sample was given back */
    }
    ~Sample() { k.give(k.endpoint, sample, handle); }
    Sample(const Sample &) = delete;
    Sample &operator=(const Sample &) = delete;
    bool read(std::vector<char> &bytes)
    {
        ORXCdrStream in;
        overBytes(&in, bytes.data(), bytes.size());
        return k.deserialize(k.endpoint, &sample, nullptr, &in, 1, 1, nullptr) == 1;
    }
    std::vector<char> write() const
    {
        std::vector<char> out(131072);
        ORXCdrStream w;
        overBytes(&w, out.data(), out.size());
        if (k.serialize(k.endpoint, sample, &w, 1, 1, 1, nullptr) != 1) {
            out.clear();
        } else {
            out.resize((size_t)(w.cursor - w.bufferStart));
        }
        return out;
    }
};

bool hashOf(const Kind &k, std::vector<char> &bytes, MIGRtpsKeyHash *hash)
{
    ORXCdrStream in;
    overBytes(&in, bytes.data(), bytes.size());
    return k.keyHash(k.endpoint, &in, hash, 1, nullptr) == 1;
}

bool sameHash(const MIGRtpsKeyHash &a, const MIGRtpsKeyHash &b)
{
    return a.length == b.length && memcmp(a.value, b.value, sizeof(a.value)) == 0;
}

/* The key list of a sample reads back to its GUID, whose hash it has. */
void checkKey(const Kind &k, const Sample &s, const MIGRtpsKeyHash &expected)
{
    std::vector<char> key(64);
    ORXCdrStream w;
    overBytes(&w, key.data(), key.size());
    check(k.serializeKey(k.endpoint, s.sample, &w, 1, 1, 1, nullptr) == 1);
    key.resize((size_t)(w.cursor - w.bufferStart));
    MIGRtpsKeyHash hash{};
    check(hashOf(k, key, &hash) && sameHash(hash, expected));
    DISCBuiltinTopicPublicationData back{};
    void *into = &back;
    ORXCdrStream r;
    overBytes(&r, key.data(), key.size());
    check(k.deserializeKey(k.endpoint, &into, nullptr, &r, 1, 1, nullptr) == 1);
    check(memcmp(&back.guid, &((const DISCBuiltinTopicPublicationData *)s.sample)->guid, sizeof(back.guid)) == 0);
}

/* The records compared member by member, but for the first-generation
 * TypeObject: its own codec does not give back an equal TypeObject for
 * every one it reads (a TypeObject of 16 octets naming an annotation
 * reads back unequal after a write), which the written bytes still
 * check. */
int32_t compareWithoutTypeObject(const Kind &k, Sample &a, Sample &b)
{
    auto *ca = &((DISCBuiltinTopicPublicationData *)a.sample)->parameter->common;
    auto *cb = &((DISCBuiltinTopicPublicationData *)b.sample)->parameter->common;
    if (k.compare == compareSubscriptions) {
        ca = &((DISCBuiltinTopicSubscriptionData *)a.sample)->parameter->common;
        cb = &((DISCBuiltinTopicSubscriptionData *)b.sample)->parameter->common;
    }
    struct ORXCdrTypeObject *ta = ca->typeObjectV1;
    struct ORXCdrTypeObject *tb = cb->typeObjectV1;
    check((ta == nullptr) == (tb == nullptr));
    ca->typeObjectV1 = nullptr;
    cb->typeObjectV1 = nullptr;
    const int32_t result = k.compare(a.sample, b.sample);
    ca->typeObjectV1 = ta;
    cb->typeObjectV1 = tb;
    return result;
}

void checkWriteBack(const Kind &k, std::vector<char> &bytes, const MIGRtpsKeyHash *received)
{
    Sample first(k);
    if (!first.read(bytes)) {
        return;
    }
    MIGRtpsKeyHash fromSample{};
    check(k.instanceToKeyHash(k.endpoint, &fromSample, first.sample, 0) == 1);
    /* A list read has its GUID, which its key hash names. */
    check(received != nullptr && sameHash(*received, fromSample));
    std::vector<char> out = first.write();
    if (out.empty()) {
        return;
    }
    MIGRtpsKeyHash writtenBack{};
    check(hashOf(k, out, &writtenBack) && sameHash(writtenBack, fromSample));
    checkKey(k, first, fromSample);
    Sample again(k);
    check(again.read(out));
    check(compareWithoutTypeObject(k, first, again) == 0);
    check(again.write() == out);
    /* Into a used sample: the list read first, then the write-back. */
    Sample used(k);
    (void)used.read(bytes);
    check(used.read(out) && compareWithoutTypeObject(k, first, used) == 0 && used.write() == out);
}

int32_t inUse(VRAKFastBufferPool *pool)
{
    if (pool == nullptr) {
        return 0;
    }
    VRAKFastBufferPoolInfo info{};
    VRAKFastBufferPool_getInfo(pool, &info);
    return info.buffersInUse;
}

/* Every buffer a read took went back with its sample, and every shared
 * TypeObject with its last use. */
void checkBalanced()
{
    const auto *p = (const DISCBuiltinTopicPublicationDataPluginEndpointData *)g_endpoints.publication;
    const auto *s = (const DISCBuiltinTopicSubscriptionDataPluginEndpointData *)g_endpoints.subscription;
    for (const DISCBuiltinTopicEndpointDataPool *e : {&p->pools->endpointDataPool, &s->pools->endpointDataPool}) {
        for (VRAKFastBufferPool *pool :
             {e->parameterPool, e->topicNamePool, e->typeNamePool, e->userDataPool, e->topicDataPool, e->groupDataPool,
              e->partitionPool, e->typeCodePool, e->typeInformationPool, e->propertyPool, e->dataTagPool, e->namePool,
              p->pools->locatorFilterPool, s->pools->contentFilterPool}) {
            if (inUse(pool) != 0) {
                __builtin_trap();
            }
        }
        /* and every use of a shared TypeObject. */
        if (e->sharedTypeObjects.entryCount != 0) {
            __builtin_trap();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    zephFuzzQuietLog();
    PRESTypePluginParticipantInfo participantInfo{};
    g_endpoints.participant = PRESTypePluginDefaultParticipantData_new(&participantInfo);
    g_endpoints.publication = attach(DISC_BUILTIN_ENDPOINT_KIND_PUBLICATION, &g_endpoints.properties[0]);
    g_endpoints.subscription = attach(DISC_BUILTIN_ENDPOINT_KIND_SUBSCRIPTION, &g_endpoints.properties[1]);
    if (g_endpoints.publication == nullptr || g_endpoints.subscription == nullptr) {
        __builtin_trap();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 65536) {
        return 0;
    }
    const Kind kinds[2] = {
        {g_endpoints.publication, getPublication, DISCBuiltinTopicPublicationDataPlugin_returnSampleWithBuffers,
         DISCBuiltinTopicPublicationDataPlugin_serialize, DISCBuiltinTopicPublicationDataPlugin_deserialize,
         DISCBuiltinTopicPublicationDataPlugin_serializedSampleToKeyHash,
         DISCBuiltinTopicPublicationDataPlugin_instanceToKeyHash, DISCBuiltinTopicPublicationDataPlugin_serializeKey,
         DISCBuiltinTopicPublicationDataPlugin_deserializeKey, comparePublications},
        {g_endpoints.subscription, getSubscription, DISCBuiltinTopicSubscriptionDataPlugin_returnSampleWithBuffers,
         DISCBuiltinTopicSubscriptionDataPlugin_serialize, DISCBuiltinTopicSubscriptionDataPlugin_deserialize,
         DISCBuiltinTopicSubscriptionDataPlugin_serializedSampleToKeyHash,
         DISCBuiltinTopicPublicationDataPlugin_instanceToKeyHash, DISCBuiltinTopicPublicationDataPlugin_serializeKey,
         DISCBuiltinTopicSubscriptionDataPlugin_deserializeKey, compareSubscriptions},
    };
    const Kind &k = kinds[data[0] & 1u];
    /* An exact-size copy, so reading past the list is caught. */
    std::vector<char> bytes(data + 1, data + size);
    MIGRtpsKeyHash hash{};
    const bool hashed = hashOf(k, bytes, &hash);
    checkWriteBack(k, bytes, hashed ? &hash : nullptr);
    checkBalanced();
    return 0;
}
