/* The type plug-in record of the participant generic message; see
 * GenericMessage.h. The type is keyless (KeylessTypePlugin.h): key slots
 * write and read the encapsulation header only, and every sample hashes to
 * zero. The endpoint data is the default endpoint data with pools of
 * GenericMessage samples; a writer's serialization buffers (the
 * writer-history driver's own pool) hold the largest message it sends. */
#include <new>

#include "pres/typePlugin/TypePlugin.h"
#include "zephc/GenericMessage.h"
#include "zephc/KeylessTypePlugin.h"

namespace zephc {
namespace {

/* The largest message a writer sends (GENERIC_MESSAGE_MAX_SERIALIZED_SIZE):
 * the writer's buffers are of this size. */
constexpr uint32_t MESSAGE_MAX_SIZE = GENERIC_MESSAGE_MAX_SERIALIZED_SIZE;

GenericMessage *gmMessage(void *sample) noexcept { return static_cast<GenericMessage *>(sample); }

const GenericMessage *gmMessage(const void *sample) noexcept { return static_cast<const GenericMessage *>(sample); }

void *gmNewMessage() noexcept { return new (std::nothrow) GenericMessage(); }

void gmDeleteMessage(void *sample) noexcept { delete static_cast<GenericMessage *>(sample); }

uint32_t gmSampleMaxSize(void *, int32_t, uint16_t, uint32_t) noexcept { return MESSAGE_MAX_SIZE; }

uint32_t gmSampleMinSize(void *, int32_t includeEncapsulation, uint16_t, uint32_t alignment) noexcept
{
    return genericMessageSerializedSize(GenericMessage(), includeEncapsulation, alignment);
}

uint32_t gmSampleSize(void *, int32_t includeEncapsulation, uint16_t, uint32_t alignment, const void *sample) noexcept
{
    return sample == nullptr ? 0 : genericMessageSerializedSize(*gmMessage(sample), includeEncapsulation, alignment);
}

void *gmOnEndpointAttached(void *participantData, void *endpointInfo, int32_t, void *) noexcept
{
    return attachKeylessEndpoint(participantData, endpointInfo, gmNewMessage, gmDeleteMessage, MESSAGE_MAX_SIZE);
}

int32_t gmCopySample(void *, void *destination, const void *source) noexcept
{
    try {
        *gmMessage(destination) = *gmMessage(source);
    } catch (...) {
        return 0;
    }
    return 1;
}

int32_t gmSerialize(void *, const void *sample, ORXCdrStream *stream, int32_t serializeEncapsulation,
                    uint16_t encapsulationId, int32_t serializeSample, void *) noexcept
{
    return serializeGenericMessage(*gmMessage(sample), stream, serializeEncapsulation, encapsulationId,
                                   serializeSample);
}

int32_t gmDeserialize(void *, void **sample, int32_t *, ORXCdrStream *stream, int32_t deserializeEncapsulation,
                      int32_t deserializeSample, void *) noexcept
{
    return deserializeGenericMessage(gmMessage(*sample), stream, deserializeEncapsulation, deserializeSample);
}

} // namespace

PRESTypePlugin *newGenericMessageTypePlugin() noexcept
{
    PRESTypePlugin *plugin = newKeylessTypePlugin(GENERIC_MESSAGE_TYPE_NAME);
    if (plugin == nullptr) return nullptr;
    plugin->onEndpointAttached = gmOnEndpointAttached;
    plugin->copySample = gmCopySample;
    plugin->serialize = gmSerialize;
    plugin->deserialize = gmDeserialize;
    plugin->getSerializedSampleMaxSize = gmSampleMaxSize;
    plugin->getSerializedSampleMinSize = gmSampleMinSize;
    plugin->getSerializedSampleSize = gmSampleSize;
    return plugin;
}

void deleteGenericMessageTypePlugin(PRESTypePlugin *plugin) noexcept { deleteKeylessTypePlugin(plugin); }

} // namespace zephc
