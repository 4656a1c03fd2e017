/* Fuzz target: the publication and subscription parameter lists through
 * their type plug-ins' slots, on arbitrary bytes. The first byte picks the
 * kind (bit 0); the rest is a sample with its encapsulation header. A list
 * read successfully is written back and read again; its key hash is taken
 * too. Every sample is given back, so the pools' buffers must all return. */
#include <stdint.h>
#include <string.h>

#include <vector>

#include "disc/builtin/BuiltinProperties.h"
#include "disc/builtin/EndpointDataPlugin.h"
#include "disc/builtin/EndpointParameterList.h"
#include "mig/rtps/Rtps.h"
#include "pres/typePlugin/DefaultEndpointData.h"
#include "support/Fuzz.h"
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

void overBytes(ORXCdrStream *s, char *bytes, size_t size)
{
    memset(s, 0, sizeof(*s));
    s->bufferStart = bytes;
    s->alignmentOrigin = bytes;
    s->cursor = bytes;
    s->length = (uint32_t)size;
    s->endianness = ORX_CDR_LITTLE_ENDIAN;
    s->nativeEndianness = ORX_CDR_NATIVE_ENDIANNESS;
}

void *attach(int32_t kind, PRESPropertyQosPolicy *properties)
{
    DISCBuiltinEndpointLimits limits{};
    limits.serializationClassId = -1;
    limits.userDataMaxLength = 64;
    limits.topicDataMaxLength = 64;
    limits.groupDataMaxLength = 64;
    limits.partitionMaxLength = 64;
    limits.maxPartitions = 4;
    limits.propertyListMaxLength = 4;
    limits.propertyStringMaxLength = 128;
    limits.dataTagListMaxLength = 4;
    limits.dataTagStringMaxLength = 128;
    limits.contentFilterPropertyMaxLength = 256;
    limits.locatorFilterSeqMaxLength = 2;
    limits.locatorFilterExpressionMaxLength = 64;
    limits.typeCodeMaxLength = 1024;
    limits.typeObjectMaxSerializedLength = 4096;
    limits.typeObjectMaxDeserializedLength = 8192;
    limits.typeObjectSerializationThreshold = -1;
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
};

void *getPublication(void *e, void **h, struct VRAKWorker *w)
{
    return DISCBuiltinTopicPublicationDataPlugin_getSampleWithBuffers(e, h, w);
}

void *getSubscription(void *e, void **h, struct VRAKWorker *w)
{
    return DISCBuiltinTopicSubscriptionDataPlugin_getSampleWithBuffers(e, h, w);
}

/* Reads bytes into a pool sample and gives it back; with out, writes the
 * sample read there first. */
bool readOnce(const Kind &k, std::vector<char> &bytes, std::vector<char> *out)
{
    void *handle = nullptr;
    void *sample = k.get(k.endpoint, &handle, nullptr);
    if (sample == nullptr) {
        __builtin_trap(); /* every sample was given back */
    }
    ORXCdrStream in;
    overBytes(&in, bytes.data(), bytes.size());
    const bool ok = k.deserialize(k.endpoint, &sample, nullptr, &in, 1, 1, nullptr) == 1;
    if (ok && out != nullptr) {
        ORXCdrStream w;
        overBytes(&w, out->data(), out->size());
        if (k.serialize(k.endpoint, sample, &w, 1, 1, 1, nullptr) == 1) {
            out->resize((size_t)(w.cursor - w.bufferStart));
        } else {
            out->clear();
        }
    }
    k.give(k.endpoint, sample, handle);
    return ok;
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

/* Every buffer a read took went back with its sample. */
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
         DISCBuiltinTopicPublicationDataPlugin_serializedSampleToKeyHash},
        {g_endpoints.subscription, getSubscription, DISCBuiltinTopicSubscriptionDataPlugin_returnSampleWithBuffers,
         DISCBuiltinTopicSubscriptionDataPlugin_serialize, DISCBuiltinTopicSubscriptionDataPlugin_deserialize,
         DISCBuiltinTopicSubscriptionDataPlugin_serializedSampleToKeyHash},
    };
    const Kind &k = kinds[data[0] & 1u];
    /* An exact-size copy, so reading past the list is caught. */
    std::vector<char> bytes(data + 1, data + size);
    ORXCdrStream hashIn;
    overBytes(&hashIn, bytes.data(), bytes.size());
    MIGRtpsKeyHash hash{};
    (void)k.keyHash(k.endpoint, &hashIn, &hash, 1, nullptr);
    std::vector<char> out(131072);
    if (readOnce(k, bytes, &out) && !out.empty()) {
        (void)readOnce(k, out, nullptr);
    }
    checkBalanced();
    return 0;
}
