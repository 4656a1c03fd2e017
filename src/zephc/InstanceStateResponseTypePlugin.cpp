/* The type plug-in record of the instance-state response; see
 * InstanceStateResponse.h. The type is keyless (KeylessTypePlugin.h). The
 * endpoint data is the default endpoint data with pools of responses made
 * by newInstanceStateResponse; a writer's serialization buffers hold the
 * largest response it sends. */
#include <string.h>

#include "pres/typePlugin/TypePlugin.h"
#include "zephc/InstanceStateResponse.h"
#include "zephc/KeylessTypePlugin.h"

namespace zephc {
namespace {

using Response = ZEPH_WriterHistory_InstanceStateDataResponse;

constexpr uint32_t RESPONSE_MAX_SIZE = INSTANCE_STATE_RESPONSE_MAX_SERIALIZED_SIZE;

Response *isResponse(void *sample) noexcept { return static_cast<Response *>(sample); }

const Response *isResponse(const void *sample) noexcept { return static_cast<const Response *>(sample); }

void *isNewResponse() noexcept { return newInstanceStateResponse(); }

void isDeleteResponse(void *sample) noexcept { deleteInstanceStateResponse(isResponse(sample)); }

uint32_t isSampleMaxSize(void *, int32_t, uint16_t, uint32_t) noexcept { return RESPONSE_MAX_SIZE; }

uint32_t isSampleMinSize(void *, int32_t includeEncapsulation, uint16_t, uint32_t alignment) noexcept
{
    Response none;
    memset(&none, 0, sizeof(none));
    return instanceStateResponseSerializedSize(none, includeEncapsulation, alignment);
}

uint32_t isSampleSize(void *, int32_t includeEncapsulation, uint16_t, uint32_t alignment, const void *sample) noexcept
{
    return sample == nullptr
               ? 0
               : instanceStateResponseSerializedSize(*isResponse(sample), includeEncapsulation, alignment);
}

void *isOnEndpointAttached(void *participantData, void *endpointInfo, int32_t, void *) noexcept
{
    return attachKeylessEndpoint(participantData, endpointInfo, isNewResponse, isDeleteResponse, RESPONSE_MAX_SIZE);
}

int32_t isCopySample(void *, void *destination, const void *source) noexcept
{
    return ZEPH_WriterHistory_InstanceStateDataResponse_copy(isResponse(destination), isResponse(source));
}

int32_t isSerialize(void *, const void *sample, ORXCdrStream *stream, int32_t serializeEncapsulation,
                    uint16_t encapsulationId, int32_t serializeSample, void *) noexcept
{
    return serializeInstanceStateResponse(*isResponse(sample), stream, serializeEncapsulation, encapsulationId,
                                          serializeSample);
}

int32_t isDeserialize(void *, void **sample, int32_t *, ORXCdrStream *stream, int32_t deserializeEncapsulation,
                      int32_t deserializeSample, void *) noexcept
{
    return deserializeInstanceStateResponse(isResponse(*sample), stream, deserializeEncapsulation, deserializeSample);
}

} // namespace

PRESTypePlugin *newInstanceStateResponseTypePlugin() noexcept
{
    PRESTypePlugin *plugin = newKeylessTypePlugin(INSTANCE_STATE_RESPONSE_TYPE_NAME);
    if (plugin == nullptr) return nullptr;
    plugin->onEndpointAttached = isOnEndpointAttached;
    plugin->copySample = isCopySample;
    plugin->serialize = isSerialize;
    plugin->deserialize = isDeserialize;
    plugin->getSerializedSampleMaxSize = isSampleMaxSize;
    plugin->getSerializedSampleMinSize = isSampleMinSize;
    plugin->getSerializedSampleSize = isSampleSize;
    return plugin;
}

void deleteInstanceStateResponseTypePlugin(PRESTypePlugin *plugin) noexcept { deleteKeylessTypePlugin(plugin); }

} // namespace zephc
