/* Decoding a publication announcement through its type plug-in slot
 * against a bare parameter-list walk of the same octets in the same run:
 * the walk finds the last parameter header by header with the CDR pid walk
 * (as the parameter-list bench of cdr_bench does); the decode dispatches
 * and checks every parameter into a sample of a builtin reader's pools.
 *
 * The announcement: a writer with two unicast locators, topic and type
 * names, reliability, durability, ownership with strength, deadline, user
 * data, partitions, an entity name, the virtual GUID and the topic-query
 * property (about 400 bytes, little endian). The sample is taken once and
 * reused: each decode gives back the buffers the previous one took. */
#include <benchmark/benchmark.h>

#include <stdint.h>
#include <string.h>

#include <vector>

#include "cdr/stream/Stream.h"
#include "disc/builtin/BuiltinProperties.h"
#include "disc/builtin/EndpointDataPlugin.h"
#include "disc/builtin/EndpointParameterList.h"
#include "pres/typePlugin/DefaultEndpointData.h"
#include "transport/common/VendorId.h"
#include "xcdr/stream/Stream.h"

namespace {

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

uint8_t g_userData[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
char g_partitions[] = "sensors,north";
char g_entityName[] = "temperatureWriter";

/* A builtin reader of publications and one announcement. */
struct Fixture {
    PRESTypePluginDefaultParticipantData *participant = nullptr;
    PRESPropertyQosPolicy properties{};
    DISCBuiltinTopicPublicationDataPluginEndpointData *endpoint = nullptr;
    DISCBuiltinTopicPublicationData *sample = nullptr;
    void *handle = nullptr;
    std::vector<char> octets;

    Fixture()
    {
        PRESTypePluginParticipantInfo participantInfo{};
        participant = PRESTypePluginDefaultParticipantData_new(&participantInfo);
        DISCBuiltinEndpointLimits limits{};
        limits.serializationClassId = -1;
        limits.userDataMaxLength = 64;
        limits.topicDataMaxLength = 64;
        limits.groupDataMaxLength = 64;
        limits.partitionMaxLength = 64;
        limits.maxPartitions = 4;
        limits.propertyListMaxLength = 4;
        limits.propertyStringMaxLength = 128;
        limits.dataTagListMaxLength = 2;
        limits.dataTagStringMaxLength = 64;
        limits.locatorFilterSeqMaxLength = 2;
        limits.locatorFilterExpressionMaxLength = 64;
        limits.typeObjectSerializationThreshold = -1;
        DISCBuiltin_createEndpointProperties(&properties, &limits, DISC_BUILTIN_ENDPOINT_KIND_PUBLICATION);
        PRESTypePluginEndpointInfo info{};
        info.endpointKind = PRES_TYPEPLUGIN_ENDPOINT_KIND_READER;
        info.initialSamples = 2;
        info.maxSamples = 2;
        info.properties.length = properties.value.length;
        info.properties.properties = properties.value.items;
        endpoint = (DISCBuiltinTopicPublicationDataPluginEndpointData *)
            DISCBuiltinTopicPublicationDataPlugin_onEndpointAttached(participant, &info, 1, nullptr);
        sample = DISCBuiltinTopicPublicationDataPlugin_getSampleWithBuffers(endpoint, &handle, nullptr);
        octets = announcement();
    }
    ~Fixture()
    {
        DISCBuiltinTopicPublicationDataPlugin_returnSampleWithBuffers(endpoint, sample, handle);
        DISCBuiltinTopicPublicationDataPlugin_onEndpointDetached(endpoint);
        DISCBuiltin_deleteProperties(&properties);
        PRESTypePluginDefaultParticipantData_delete(participant);
    }

    std::vector<char> announcement()
    {
        DISCBuiltinTopicPublicationData local{};
        DISCBuiltinTopicPublicationDataPluginSupport_initializeData_ex(&local, 1);
        PRESPsPublicationParameter *p = local.parameter;
        local.guid = {0x0A0B0C0Du, 1, 2, 0x102};
        p->common.vendorId = MIG_RTPS_VENDOR_OWN;
        p->common.protocolVersion = 0x0205;
        p->common.productVersion = {7, 1, 0, 0};
        p->common.unicastLocator.count = 2;
        for (int i = 0; i < 2; ++i) {
            p->common.unicastLocator.locators[i].kind = 1;
            p->common.unicastLocator.locators[i].port = 7410u + (uint32_t)i;
            p->common.unicastLocator.locators[i].address[15] = (uint8_t)(10 + i);
        }
        strcpy(p->common.topic, "Temperature");
        strcpy(p->common.typeName, "SensorReading");
        p->common.reliabilityQosPolicy.kind = 2;
        p->common.reliabilityQosPolicy.maxBlockingTime = {0, 0x40000000u};
        p->common.durabilityQosPolicy.kind = 1;
        p->common.ownershipKind = 1;
        p->strength = 10;
        p->common.deadlinePeriod = {2, 0};
        p->common.userDataQosPolicy = {16, 16, g_userData};
        p->common.partitionQosPolicy = {sizeof(g_partitions), sizeof(g_partitions), g_partitions};
        p->common.entityName.name = g_entityName;
        p->common.virtualGuid = {9, 9, 9, 0x102};
        p->topicQueryPublicationProperty = {1, 4};
        std::vector<char> out(4096);
        ORXCdrStream s;
        overBytes(&s, out.data(), out.size());
        DISCBuiltinTopicPublicationDataPlugin_serialize(endpoint, &local, &s, 1, 1, 1, nullptr);
        out.resize((size_t)(s.cursor - s.bufferStart));
        p->common.userDataQosPolicy = {0, 0, nullptr};
        p->common.partitionQosPolicy = {0, 0, nullptr};
        p->common.entityName.name = nullptr;
        DISCBuiltinTopicPublicationDataPluginSupport_finalizeData_ex(&local, 1);
        return out;
    }
};

void BM_PublicationDecode(benchmark::State &state)
{
    Fixture f;
    ORXCdrStream s;
    void *sample = f.sample;
    for (auto _ : state) {
        overBytes(&s, f.octets.data(), f.octets.size());
        if (!DISCBuiltinTopicPublicationDataPlugin_deserialize(f.endpoint, &sample, nullptr, &s, 1, 1, nullptr)) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(f.sample->parameter->strength);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)f.octets.size());
}

/* The same octets walked header by header to the topic-query property, the
 * list's last parameter. */
void BM_PublicationListWalk(benchmark::State &state)
{
    Fixture f;
    ORXCdrStream s;
    for (auto _ : state) {
        overBytes(&s, f.octets.data(), f.octets.size());
        s.cursor += 4;
        if (!ORXCdrStream_goToPid(&s, 0x8014u, 0x0001u, 1)) {
            state.SkipWithError("parameter not found");
            break;
        }
        benchmark::DoNotOptimize(s.cursor);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)f.octets.size());
}

BENCHMARK(BM_PublicationDecode);
BENCHMARK(BM_PublicationListWalk);

} // namespace
