/* The participant state type ("DISCParticipantStateParameter"): what a
 * participant tells a participant announcement server about a participant
 * it accepted, on the "DISCParticipantState" topic of the client endpoints.
 *
 * Wire form: an optional 4-byte encapsulation header (id, options; each
 * most significant byte first), then, aligned to 4, `state` as a 32-bit
 * integer in the stream's byte order and the two GUIDs as 16 octets each
 * (four 32-bit words, most significant byte first). The key is
 * remoteParticipantGuid in the same 16-octet form, which is also the key
 * hash. Encapsulation ids 0, 2, 6, 8, 10 are big-endian, 1, 3, 7, 9, 11
 * little-endian; others are refused.
 *
 * The type plug-in is one process-wide record, made on first use under the
 * OS layer's global lock and freed when the discovery plug-ins are
 * unloaded. */
#ifndef disc_simple_discovery_plugin_ParticipantStatePlugin_h
#define disc_simple_discovery_plugin_ParticipantStatePlugin_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "pres/typePlugin/TypePlugin.h"

#define DISC_PARTICIPANT_STATE_TYPE_NAME "DISCParticipantStateParameter"
/* Bytes of a sample after the encapsulation: state and two GUIDs. */
#define DISC_PARTICIPANT_STATE_SERIALIZED_SIZE 36u
#define DISC_PARTICIPANT_STATE_KEY_SERIALIZED_SIZE 16u
/* The state a participant signals for a participant it accepted. */
#define DISC_PARTICIPANT_STATE_ACCEPTED 0
/* The state keyToInstance fills in. */
#define DISC_PARTICIPANT_STATE_FROM_KEY 2

ORX_EXTERN_C_BEGIN

struct ORXCdrStream;

struct DISCParticipantState {
    int32_t state;
    struct MIGRtpsGuid localParticipantGuid;
    struct MIGRtpsGuid remoteParticipantGuid; /* the key */
};

/* The address of the process-wide slot of the plug-in. create: make the
 * plug-in first when the slot is empty, under the global lock (null when
 * that fails); without create no lock is taken (used when the plug-ins are
 * freed). */
ORXDllExport struct PRESTypePlugin **DISCParticipantStateTypePlugin_assert(int32_t create) ORX_NOEXCEPT;

/* ---- The plug-in's operations ---- */
ORXDllExport PRESTypePluginEndpointData DISCParticipantStateTypePlugin_onEndpointAttached(
    PRESTypePluginParticipantData participantData, void *endpointInfo, int32_t topLevelRegistration,
    void *containerPluginContext) ORX_NOEXCEPT;
/* Heap records, zeroed; freed with free(). */
ORXDllExport void *DISCParticipantStateTypePlugin_createSample(void) ORX_NOEXCEPT;
ORXDllExport void *DISCParticipantStateTypePlugin_createKey(void) ORX_NOEXCEPT;
ORXDllExport int32_t DISCParticipantStateTypePlugin_copySample(PRESTypePluginEndpointData endpointData,
                                                               void *destination, const void *source) ORX_NOEXCEPT;
ORXDllExport int32_t DISCParticipantStateTypePlugin_instanceToKeyHash(PRESTypePluginEndpointData endpointData,
                                                                      struct MIGRtpsKeyHash *keyHash,
                                                                      const void *sample,
                                                                      uint16_t encapsulationId) ORX_NOEXCEPT;
ORXDllExport int32_t DISCParticipantStateTypePlugin_serializedSampleToKeyHash(PRESTypePluginEndpointData endpointData,
                                                                              struct ORXCdrStream *stream,
                                                                              struct MIGRtpsKeyHash *keyHash,
                                                                              int32_t deserializeEncapsulation,
                                                                              void *endpointPluginQos) ORX_NOEXCEPT;
ORXDllExport int32_t DISCParticipantStateTypePlugin_serialize(PRESTypePluginEndpointData endpointData,
                                                              const void *sample, struct ORXCdrStream *stream,
                                                              int32_t serializeEncapsulation, uint16_t encapsulationId,
                                                              int32_t serializeSample,
                                                              void *endpointPluginQos) ORX_NOEXCEPT;
ORXDllExport int32_t DISCParticipantStateTypePlugin_deserialize(PRESTypePluginEndpointData endpointData, void **sample,
                                                                int32_t *dropSample, struct ORXCdrStream *stream,
                                                                int32_t deserializeEncapsulation,
                                                                int32_t deserializeSample,
                                                                void *endpointPluginQos) ORX_NOEXCEPT;
ORXDllExport uint32_t DISCParticipantStateTypePlugin_getSerializedSampleMaxSize(PRESTypePluginEndpointData endpointData,
                                                                                int32_t includeEncapsulation,
                                                                                uint16_t encapsulationId,
                                                                                uint32_t currentAlignment) ORX_NOEXCEPT;
ORXDllExport uint32_t DISCParticipantStateTypePlugin_getSerializedKeyMaxSize(PRESTypePluginEndpointData endpointData,
                                                                             int32_t includeEncapsulation,
                                                                             uint16_t encapsulationId,
                                                                             uint32_t currentAlignment) ORX_NOEXCEPT;
ORXDllExport int32_t DISCParticipantStateTypePlugin_instanceToKey(PRESTypePluginEndpointData endpointData, void *key,
                                                                  const void *sample) ORX_NOEXCEPT;
ORXDllExport int32_t DISCParticipantStateTypePlugin_keyToInstance(PRESTypePluginEndpointData endpointData, void *sample,
                                                                  const void *key) ORX_NOEXCEPT;
ORXDllExport int32_t DISCParticipantStateTypePlugin_serializeKey(PRESTypePluginEndpointData endpointData,
                                                                 const void *sample, struct ORXCdrStream *stream,
                                                                 int32_t serializeEncapsulation,
                                                                 uint16_t encapsulationId, int32_t serializeKey,
                                                                 void *endpointPluginQos) ORX_NOEXCEPT;
ORXDllExport int32_t DISCParticipantStateTypePlugin_deserializeKey(
    PRESTypePluginEndpointData endpointData, void **sample, int32_t *dropSample, struct ORXCdrStream *stream,
    int32_t deserializeEncapsulation, int32_t deserializeKey, void *endpointPluginQos) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* disc_simple_discovery_plugin_ParticipantStatePlugin_h */
