/* Slot forms of the interpreted operations over the default endpoint data.
 * Stateless: every call forwards to the interpreter view that the endpoint
 * data begins with. */
#include "pres/typePlugin/InterpretedSlots.h"

#include <stddef.h>

#include "pres/typePlugin/DefaultEndpointData.h"
#include "pres/typePlugin/InterpretedTypePlugin.h"

namespace zeph::pres::detail {
namespace {

PRESTypePluginInterpreterEndpoint *interpreterOf(PRESTypePluginEndpointData ed)
{
    static_assert(offsetof(PRESTypePluginDefaultEndpointData, interpreter) == 0,
                  "the interpreter view begins the endpoint data");
    return ed != nullptr ? &((PRESTypePluginDefaultEndpointData *)ed)->interpreter : nullptr;
}

} // namespace
} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

int32_t PRESTypePlugin_interpretedSerialize(PRESTypePluginEndpointData ed, const void *sample,
                                            struct ORXCdrStream *stream, int32_t serializeEncapsulation,
                                            uint16_t encapsulationId, int32_t serializeSample, void *) noexcept
{
    if (ed == nullptr) {
        return 0;
    }
    return PRESTypePluginInterpreterEndpoint_serialize(interpreterOf(ed), sample, stream, serializeEncapsulation,
                                                       encapsulationId, serializeSample, 0);
}

int32_t PRESTypePlugin_interpretedSerializeKey(PRESTypePluginEndpointData ed, const void *sample,
                                               struct ORXCdrStream *stream, int32_t serializeEncapsulation,
                                               uint16_t encapsulationId, int32_t serializeKey, void *) noexcept
{
    if (ed == nullptr) {
        return 0;
    }
    return PRESTypePluginInterpreterEndpoint_serialize(interpreterOf(ed), sample, stream, serializeEncapsulation,
                                                       encapsulationId, serializeKey, 1);
}

int32_t PRESTypePlugin_interpretedSerializeKeyForKeyhash(PRESTypePluginEndpointData ed, const void *sample,
                                                         struct ORXCdrStream *stream, uint16_t encapsulationId) noexcept
{
    if (ed == nullptr) {
        return 0;
    }
    return PRESTypePluginInterpreterEndpoint_serializeKeyForKeyhash(interpreterOf(ed), sample, stream, encapsulationId);
}

int32_t PRESTypePlugin_interpretedInstanceToKeyHash(PRESTypePluginEndpointData ed, struct MIGRtpsKeyHash *keyHash,
                                                    const void *sample, uint16_t encapsulationId) noexcept
{
    return PRESTypePluginInterpreterEndpoint_instanceToKeyHash(interpreterOf(ed), keyHash, sample, encapsulationId);
}

int32_t PRESTypePlugin_interpretedDeserialize(PRESTypePluginEndpointData ed, void *sample, struct ORXCdrStream *stream,
                                              int32_t deserializeEncapsulation, int32_t deserializeSample,
                                              void *) noexcept
{
    if (ed == nullptr) {
        return 0;
    }
    return PRESTypePluginInterpreterEndpoint_deserialize(interpreterOf(ed), sample, stream, deserializeEncapsulation,
                                                         deserializeSample, 0);
}

int32_t PRESTypePlugin_interpretedDeserializeWithAlloc(PRESTypePluginEndpointData ed, void **sample, int32_t *,
                                                       struct ORXCdrStream *stream, int32_t deserializeEncapsulation,
                                                       int32_t deserializeSample, void *) noexcept
{
    if (ed == nullptr || sample == nullptr || *sample == nullptr) {
        return 0;
    }
    return PRESTypePluginInterpreterEndpoint_deserialize(interpreterOf(ed), *sample, stream, deserializeEncapsulation,
                                                         deserializeSample, 0);
}

int32_t PRESTypePlugin_interpretedDeserializeKey(PRESTypePluginEndpointData ed, void *sample,
                                                 struct ORXCdrStream *stream, int32_t deserializeEncapsulation,
                                                 int32_t deserializeKey, void *) noexcept
{
    if (ed == nullptr) {
        return 0;
    }
    return PRESTypePluginInterpreterEndpoint_deserialize(interpreterOf(ed), sample, stream, deserializeEncapsulation,
                                                         deserializeKey, 1);
}

int32_t PRESTypePlugin_interpretedSerializedSampleToKey(PRESTypePluginEndpointData ed, void *sample,
                                                        struct ORXCdrStream *stream, int32_t deserializeEncapsulation,
                                                        int32_t deserializeKey, void *) noexcept
{
    if (ed == nullptr) {
        return 0;
    }
    return PRESTypePluginInterpreterEndpoint_serializedSampleToKey(interpreterOf(ed), sample, stream,
                                                                   deserializeEncapsulation, deserializeKey);
}

int32_t PRESTypePlugin_interpretedSkip(PRESTypePluginEndpointData ed, struct ORXCdrStream *stream,
                                       int32_t skipEncapsulation, int32_t skipSample, void *) noexcept
{
    if (ed == nullptr) {
        return 0;
    }
    return PRESTypePluginInterpreterEndpoint_skip(interpreterOf(ed), stream, skipEncapsulation, skipSample);
}

uint32_t PRESTypePlugin_interpretedGetSerializedSampleMaxSize(PRESTypePluginEndpointData ed, int32_t *overflow,
                                                              int32_t includeEncapsulation,
                                                              uint16_t encapsulationId) noexcept
{
    if (ed == nullptr) {
        return 0;
    }
    return PRESTypePluginInterpreterEndpoint_getSerializedMaxSize(interpreterOf(ed), overflow, includeEncapsulation,
                                                                  encapsulationId, 0);
}

uint32_t PRESTypePlugin_interpretedGetSerializedKeyMaxSize(PRESTypePluginEndpointData ed, int32_t *overflow,
                                                           int32_t includeEncapsulation,
                                                           uint16_t encapsulationId) noexcept
{
    if (ed == nullptr) {
        return 0;
    }
    return PRESTypePluginInterpreterEndpoint_getSerializedMaxSize(interpreterOf(ed), overflow, includeEncapsulation,
                                                                  encapsulationId, 1);
}

uint32_t PRESTypePlugin_interpretedGetSerializedKeyMaxSizeForKeyhash(PRESTypePluginEndpointData ed, int32_t *overflow,
                                                                     uint16_t encapsulationId) noexcept
{
    if (ed == nullptr) {
        return 0;
    }
    return PRESTypePluginInterpreterEndpoint_getSerializedKeyMaxSizeForKeyhash(interpreterOf(ed), overflow,
                                                                               encapsulationId);
}

uint32_t PRESTypePlugin_interpretedGetSerializedSampleMinSize(PRESTypePluginEndpointData ed,
                                                              int32_t includeEncapsulation, uint16_t encapsulationId,
                                                              uint32_t) noexcept
{
    if (ed == nullptr) {
        return 0;
    }
    return PRESTypePluginInterpreterEndpoint_getSerializedMinSize(interpreterOf(ed), includeEncapsulation,
                                                                  encapsulationId);
}

uint32_t PRESTypePlugin_interpretedGetSerializedSampleSize(PRESTypePluginEndpointData ed, int32_t includeEncapsulation,
                                                           uint16_t encapsulationId, uint32_t,
                                                           const void *sample) noexcept
{
    if (ed == nullptr) {
        return 0;
    }
    return PRESTypePluginInterpreterEndpoint_getSerializedSize(interpreterOf(ed), includeEncapsulation, encapsulationId,
                                                               sample);
}
