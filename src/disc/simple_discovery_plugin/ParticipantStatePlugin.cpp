/* The participant state type plug-in. */
#include <stdlib.h>
#include <string.h>

#include "disc/simple_discovery_plugin/ParticipantStatePlugin.h"

namespace {
struct PRESTypePlugin *g_participantStatePlugin = nullptr;
} // namespace

struct PRESTypePlugin **DISCParticipantStateTypePlugin_assert(int32_t) noexcept { return &g_participantStatePlugin; }

PRESTypePluginEndpointData DISCParticipantStateTypePlugin_onEndpointAttached(PRESTypePluginParticipantData, void *,
                                                                             int32_t, void *) noexcept
{
    return nullptr;
}

void *DISCParticipantStateTypePlugin_createSample(void) noexcept { return calloc(1, sizeof(DISCParticipantState)); }

void *DISCParticipantStateTypePlugin_createKey(void) noexcept { return calloc(1, sizeof(MIGRtpsGuid)); }

int32_t DISCParticipantStateTypePlugin_copySample(PRESTypePluginEndpointData, void *destination,
                                                  const void *source) noexcept
{
    memcpy(destination, source, sizeof(DISCParticipantState));
    return 1;
}

int32_t DISCParticipantStateTypePlugin_instanceToKeyHash(PRESTypePluginEndpointData, struct MIGRtpsKeyHash *,
                                                         const void *, uint16_t) noexcept
{
    return 0;
}

int32_t DISCParticipantStateTypePlugin_serializedSampleToKeyHash(PRESTypePluginEndpointData, struct ORXCdrStream *,
                                                                 struct MIGRtpsKeyHash *, int32_t, void *) noexcept
{
    return 0;
}

int32_t DISCParticipantStateTypePlugin_serialize(PRESTypePluginEndpointData, const void *, struct ORXCdrStream *,
                                                 int32_t, uint16_t, int32_t, void *) noexcept
{
    return 0;
}

int32_t DISCParticipantStateTypePlugin_deserialize(PRESTypePluginEndpointData, void **, int32_t *,
                                                   struct ORXCdrStream *, int32_t, int32_t, void *) noexcept
{
    return 0;
}

uint32_t DISCParticipantStateTypePlugin_getSerializedSampleMaxSize(PRESTypePluginEndpointData, int32_t, uint16_t,
                                                                   uint32_t) noexcept
{
    return 0;
}

uint32_t DISCParticipantStateTypePlugin_getSerializedKeyMaxSize(PRESTypePluginEndpointData, int32_t, uint16_t,
                                                                uint32_t) noexcept
{
    return 0;
}

int32_t DISCParticipantStateTypePlugin_instanceToKey(PRESTypePluginEndpointData, void *key, const void *sample) noexcept
{
    *static_cast<MIGRtpsGuid *>(key) = static_cast<const DISCParticipantState *>(sample)->remoteParticipantGuid;
    return 1;
}

int32_t DISCParticipantStateTypePlugin_keyToInstance(PRESTypePluginEndpointData, void *sample, const void *key) noexcept
{
    auto *s = static_cast<DISCParticipantState *>(sample);
    s->state = DISC_PARTICIPANT_STATE_FROM_KEY;
    memset(&s->localParticipantGuid, 0, sizeof(s->localParticipantGuid));
    s->remoteParticipantGuid = *static_cast<const MIGRtpsGuid *>(key);
    return 1;
}

int32_t DISCParticipantStateTypePlugin_serializeKey(PRESTypePluginEndpointData, const void *, struct ORXCdrStream *,
                                                    int32_t, uint16_t, int32_t, void *) noexcept
{
    return 0;
}

int32_t DISCParticipantStateTypePlugin_deserializeKey(PRESTypePluginEndpointData, void **, int32_t *,
                                                      struct ORXCdrStream *, int32_t, int32_t, void *) noexcept
{
    return 0;
}
