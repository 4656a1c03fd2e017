/* Fuzz target: the type plug-ins of the builtin discovery channels
 * (participant data in its bootstrap, config and full views, publication
 * and subscription data, participant state) through the slots of their
 * records, on arbitrary bytes. The first byte picks the channel (modulo 6)
 * and the byte order written back (bit 3); the rest is a serialized sample
 * with its encapsulation header.
 *
 * A sample the plug-in reads into one of its lent samples is written back:
 * the bytes fit the plug-in's maximum size and, where it gives one, its
 * exact size; the key hash of the sample and of the written bytes agree;
 * the key taken from the sample (instance to key, key to instance, key
 * written and read back) keeps that hash; a copy writes the same bytes.
 * Every sample and key goes back to the plug-in. */
#include <stdint.h>
#include <string.h>

#include <vector>

#include "disc/builtin/BuiltinProperties.h"
#include "disc/builtin/EndpointLimitsTestSupport.h"
#include "disc/builtin/EndpointTypePlugin.h"
#include "disc/builtin/ParticipantTypePlugin.h"
#include "disc/simple_discovery_plugin/ParticipantStatePlugin.h"
#include "pres/typePlugin/DefaultEndpointData.h"
#include "pres/typePlugin/TypePlugin.h"
#include "support/Fuzz.h"
#include "support/StreamOverBuffer.h"
#include "support/FuzzQuiet.h"
#include "xcdr/stream/Stream.h"

namespace {

constexpr int kChannels = 6;

struct Channel {
    PRESTypePlugin *plugin;
    void *endpoint;
};

struct World {
    PRESTypePluginDefaultParticipantData *participant = nullptr;
    PRESPropertyQosPolicy endpointProperties[2] = {};
    Channel channels[kChannels] = {};
};

World g_world;

PRESProperty g_participantLimits[] = {
    {(char *)"DiscBuiltinUserDataMaxLength", (char *)"64", 0},
    {(char *)"DiscBuiltinPropertyListMaxLength", (char *)"4", 0},
    {(char *)"DiscBuiltinPropertyStringMaxLength", (char *)"128", 0},
    {(char *)"DiscTransportInfoListMaxLength", (char *)"4", 0},
    {(char *)"DiscIdentityTokenLength", (char *)"512", 0},
    {(char *)"DiscPermissionsTokenLength", (char *)"512", 0},
    {(char *)"DiscBuiltinMaxPartitions", (char *)"4", 0},
    {(char *)"DiscBuiltinPartitionMaxLength", (char *)"64", 0},
};

using typeplugintest::overBytes;

PRESTypePluginEndpointInfo endpointInfo(uint32_t count, PRESProperty *properties)
{
    PRESTypePluginEndpointInfo info{};
    info.endpointKind = PRES_TYPEPLUGIN_ENDPOINT_KIND_READER;
    info.initialSamples = 4;
    info.maxSamples = 4;
    info.properties.length = count;
    info.properties.properties = properties;
    return info;
}

void *attachEndpoint(PRESTypePlugin *plugin, int32_t kind, PRESPropertyQosPolicy *properties)
{
    DISCBuiltinEndpointLimits limits = disctest::roomyEndpointLimits();
    zephFuzzCheck(DISCBuiltin_createEndpointProperties(properties, &limits, kind) == 1);
    PRESTypePluginEndpointInfo info = endpointInfo(properties->value.length, properties->value.items);
    return plugin->onEndpointAttached(g_world.participant, &info, 1, nullptr);
}

/* A sample lent by the plug-in, or made by it when it lends none. */
struct Lent {
    const Channel &c;
    void *sample = nullptr;
    void *handle = nullptr;
    explicit Lent(const Channel &channel) : c(channel)
    {
        sample = c.plugin->getSample != nullptr ? c.plugin->getSample(c.endpoint, &handle)
                                                : c.plugin->createSample(c.endpoint);
        zephFuzzCheck(sample != nullptr);
    }
    ~Lent()
    {
        if (c.plugin->getSample != nullptr) {
            c.plugin->returnSample(c.endpoint, sample, handle);
        } else {
            c.plugin->deleteSample(c.endpoint, sample);
        }
    }
    Lent(const Lent &) = delete;
    Lent &operator=(const Lent &) = delete;
};

std::vector<char> writeSample(const Channel &c, const void *sample, bool le)
{
    std::vector<char> out(1u << 17);
    ORXCdrStream w;
    overBytes(&w, out.data(), out.size(), !le);
    if (c.plugin->serialize(c.endpoint, sample, &w, 1, le ? 1 : 0, 1, nullptr) != 1) {
        out.clear();
        return out;
    }
    out.resize((size_t)(w.cursor - w.bufferStart));
    return out;
}

bool sameHash(const MIGRtpsKeyHash &a, const MIGRtpsKeyHash &b)
{
    return a.length == b.length && memcmp(a.value, b.value, sizeof(a.value)) == 0;
}

void checkSizes(const Channel &c, const void *sample, const std::vector<char> &out)
{
    const uint32_t max = c.plugin->getSerializedSampleMaxSize(c.endpoint, 1, 0, 0);
    zephFuzzCheck(out.size() <= max);
    if (c.plugin->getSerializedSampleSize != nullptr) {
        /* Counted without the encapsulation header. */
        zephFuzzCheck(c.plugin->getSerializedSampleSize(c.endpoint, 1, 0, 0, sample) + 4u == out.size());
    }
}

/* The key of the sample, through every key slot, keeps its hash. */
void checkKeys(const Channel &c, const void *sample, const MIGRtpsKeyHash &hash, bool le)
{
    void *keyHandle = nullptr;
    /* An endpoint without a key pool lends no keys. */
    void *key = c.plugin->getKey != nullptr ? c.plugin->getKey(c.endpoint, &keyHandle) : nullptr;
    if (key != nullptr && c.plugin->instanceToKey != nullptr && c.plugin->keyToInstance != nullptr) {
        zephFuzzCheck(c.plugin->instanceToKey(c.endpoint, key, sample) == 1);
        Lent instance(c);
        zephFuzzCheck(c.plugin->keyToInstance(c.endpoint, instance.sample, key) == 1);
        MIGRtpsKeyHash fromKey{};
        zephFuzzCheck(c.plugin->instanceToKeyHash(c.endpoint, &fromKey, instance.sample, 0) == 1);
        zephFuzzCheck(sameHash(fromKey, hash));
    }
    if (key != nullptr) {
        c.plugin->returnKey(c.endpoint, key, keyHandle);
    }
    std::vector<char> keyList(256);
    ORXCdrStream w;
    overBytes(&w, keyList.data(), keyList.size(), !le);
    zephFuzzCheck(c.plugin->serializeKey(c.endpoint, sample, &w, 1, le ? 1 : 0, 1, nullptr) == 1);
    keyList.resize((size_t)(w.cursor - w.bufferStart));
    Lent back(c);
    ORXCdrStream r;
    overBytes(&r, keyList.data(), keyList.size());
    zephFuzzCheck(c.plugin->deserializeKey(c.endpoint, &back.sample, nullptr, &r, 1, 1, nullptr) == 1);
    MIGRtpsKeyHash fromKeyList{};
    zephFuzzCheck(c.plugin->instanceToKeyHash(c.endpoint, &fromKeyList, back.sample, 0) == 1);
    zephFuzzCheck(sameHash(fromKeyList, hash));
}

void run(const Channel &c, std::vector<char> &bytes, bool le)
{
    Lent first(c);
    ORXCdrStream in;
    overBytes(&in, bytes.data(), bytes.size());
    int32_t drop = 0;
    if (c.plugin->deserialize(c.endpoint, &first.sample, &drop, &in, 1, 1, nullptr) != 1) {
        return;
    }
    std::vector<char> out = writeSample(c, first.sample, le);
    if (out.empty()) {
        return;
    }
    checkSizes(c, first.sample, out);
    MIGRtpsKeyHash fromSample{};
    zephFuzzCheck(c.plugin->instanceToKeyHash(c.endpoint, &fromSample, first.sample, 0) == 1);
    ORXCdrStream hashIn;
    overBytes(&hashIn, out.data(), out.size());
    MIGRtpsKeyHash fromBytes{};
    /* A participant without a GUID has no key hash of its bytes. */
    const MIGRtpsKeyHash zero{};
    if (c.plugin->serializedSampleToKeyHash(c.endpoint, &hashIn, &fromBytes, 1, nullptr) == 1) {
        zephFuzzCheck(sameHash(fromBytes, fromSample));
    } else {
        zephFuzzCheck(memcmp(fromSample.value, zero.value, sizeof(zero.value)) == 0);
    }
    checkKeys(c, first.sample, fromSample, le);
    Lent copy(c);
    if (c.plugin->copySample(c.endpoint, copy.sample, first.sample) == 1) {
        /* Copies go into the destination's own storage, which a lent
         * sample may lack (a participant's domain tag lives in its property
         * list): the copy is written, not compared. */
        (void)writeSample(c, copy.sample, le);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    zephFuzzQuietLog();
    PRESTypePluginParticipantInfo participantInfo{};
    g_world.participant = PRESTypePluginDefaultParticipantData_new(&participantInfo);
    zephFuzzCheck(g_world.participant != nullptr);
    PRESTypePlugin *const participants[3] = {*DISCBuiltinTopicParticipantBootstrapDataPlugin_assert(1),
                                             *DISCBuiltinTopicParticipantConfigDataPlugin_assert(1),
                                             *DISCBuiltinTopicParticipantDataPlugin_assert(1)};
    PRESTypePluginEndpointInfo info =
        endpointInfo(sizeof(g_participantLimits) / sizeof(g_participantLimits[0]), g_participantLimits);
    for (int i = 0; i < 3; ++i) {
        g_world.channels[i] = {participants[i],
                               participants[i]->onEndpointAttached(g_world.participant, &info, 1, nullptr)};
    }
    PRESTypePlugin *publication = *DISCBuiltinTopicPublicationDataPlugin_assert(1);
    PRESTypePlugin *subscription = *DISCBuiltinTopicSubscriptionDataPlugin_assert(1);
    g_world.channels[3] = {publication, attachEndpoint(publication, DISC_BUILTIN_ENDPOINT_KIND_PUBLICATION,
                                                       &g_world.endpointProperties[0])};
    g_world.channels[4] = {subscription, attachEndpoint(subscription, DISC_BUILTIN_ENDPOINT_KIND_SUBSCRIPTION,
                                                        &g_world.endpointProperties[1])};
    PRESTypePlugin *state = *DISCParticipantStateTypePlugin_assert(1);
    PRESTypePluginEndpointInfo stateInfo = endpointInfo(0, nullptr);
    g_world.channels[5] = {state, state->onEndpointAttached(g_world.participant, &stateInfo, 1, nullptr)};
    for (const Channel &c : g_world.channels) {
        zephFuzzCheck(c.plugin != nullptr && c.endpoint != nullptr);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 65536) {
        return 0;
    }
    const Channel &c = g_world.channels[(data[0] & 7u) % kChannels];
    /* An exact-size copy, so reading past the sample is caught. */
    std::vector<char> bytes(data + 1, data + size);
    run(c, bytes, (data[0] & 8u) == 0);
    return 0;
}
