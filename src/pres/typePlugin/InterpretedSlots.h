/* The slot forms of the interpreted type plug-in operations: what a type
 * described by a TypeCode installs in its plug-in record (or calls from thin
 * wrappers). Each takes the default endpoint data (DefaultEndpointData.h) as
 * its endpoint data and forwards to the interpreter operations of
 * InterpretedTypePlugin.h; the current alignment and the endpoint plug-in
 * QoS of the slot forms are ignored, and a null endpoint data fails (0). Not locked: one endpoint's operations
 * run on one thread at a time. */
#ifndef pres_typePlugin_InterpretedSlots_h
#define pres_typePlugin_InterpretedSlots_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/typePlugin/TypePlugin.h"

ORX_EXTERN_C_BEGIN

struct MIGRtpsKeyHash;
struct ORXCdrStream;

ORXDllExport int32_t PRESTypePlugin_interpretedSerialize(PRESTypePluginEndpointData ed, const void *sample,
                                                         struct ORXCdrStream *stream, int32_t serializeEncapsulation,
                                                         uint16_t encapsulationId, int32_t serializeSample,
                                                         void *endpointPluginQos) ORX_NOEXCEPT;
ORXDllExport int32_t PRESTypePlugin_interpretedSerializeKey(PRESTypePluginEndpointData ed, const void *sample,
                                                            struct ORXCdrStream *stream, int32_t serializeEncapsulation,
                                                            uint16_t encapsulationId, int32_t serializeKey,
                                                            void *endpointPluginQos) ORX_NOEXCEPT;
/* The key serialized with the key-hash program from the stream's start (no
 * header); the stream is left behind the key. */
ORXDllExport int32_t PRESTypePlugin_interpretedSerializeKeyForKeyhash(PRESTypePluginEndpointData ed, const void *sample,
                                                                      struct ORXCdrStream *stream,
                                                                      uint16_t encapsulationId) ORX_NOEXCEPT;
ORXDllExport int32_t PRESTypePlugin_interpretedInstanceToKeyHash(PRESTypePluginEndpointData ed,
                                                                 struct MIGRtpsKeyHash *keyHash, const void *sample,
                                                                 uint16_t encapsulationId) ORX_NOEXCEPT;
ORXDllExport int32_t PRESTypePlugin_interpretedDeserialize(PRESTypePluginEndpointData ed, void *sample,
                                                           struct ORXCdrStream *stream,
                                                           int32_t deserializeEncapsulation, int32_t deserializeSample,
                                                           void *endpointPluginQos) ORX_NOEXCEPT;
/* The deserialize slot: into *sample. dropSample is not written. */
ORXDllExport int32_t PRESTypePlugin_interpretedDeserializeWithAlloc(PRESTypePluginEndpointData ed, void **sample,
                                                                    int32_t *dropSample, struct ORXCdrStream *stream,
                                                                    int32_t deserializeEncapsulation,
                                                                    int32_t deserializeSample,
                                                                    void *endpointPluginQos) ORX_NOEXCEPT;
ORXDllExport int32_t PRESTypePlugin_interpretedDeserializeKey(PRESTypePluginEndpointData ed, void *sample,
                                                              struct ORXCdrStream *stream,
                                                              int32_t deserializeEncapsulation, int32_t deserializeKey,
                                                              void *endpointPluginQos) ORX_NOEXCEPT;
/* The serializedSampleToKey slot: the key fields of a serialized sample. */
ORXDllExport int32_t PRESTypePlugin_interpretedSerializedSampleToKey(PRESTypePluginEndpointData ed, void *sample,
                                                                     struct ORXCdrStream *stream,
                                                                     int32_t deserializeEncapsulation,
                                                                     int32_t deserializeKey,
                                                                     void *endpointPluginQos) ORX_NOEXCEPT;
ORXDllExport int32_t PRESTypePlugin_interpretedSkip(PRESTypePluginEndpointData ed, struct ORXCdrStream *stream,
                                                    int32_t skipEncapsulation, int32_t skipSample,
                                                    void *endpointPluginQos) ORX_NOEXCEPT;
/* Sizes; 0 on failure. overflow (may be null) reports an unbounded size. */
ORXDllExport uint32_t PRESTypePlugin_interpretedGetSerializedSampleMaxSize(PRESTypePluginEndpointData ed,
                                                                           int32_t *overflow,
                                                                           int32_t includeEncapsulation,
                                                                           uint16_t encapsulationId) ORX_NOEXCEPT;
ORXDllExport uint32_t PRESTypePlugin_interpretedGetSerializedKeyMaxSize(PRESTypePluginEndpointData ed,
                                                                        int32_t *overflow, int32_t includeEncapsulation,
                                                                        uint16_t encapsulationId) ORX_NOEXCEPT;
/* The key-hash program's maximum (no header term). */
ORXDllExport uint32_t PRESTypePlugin_interpretedGetSerializedKeyMaxSizeForKeyhash(
    PRESTypePluginEndpointData ed, int32_t *overflow, uint16_t encapsulationId) ORX_NOEXCEPT;
/* The getSerializedSampleMinSize and getSerializedSampleSize slots. */
ORXDllExport uint32_t PRESTypePlugin_interpretedGetSerializedSampleMinSize(PRESTypePluginEndpointData ed,
                                                                           int32_t includeEncapsulation,
                                                                           uint16_t encapsulationId,
                                                                           uint32_t currentAlignment) ORX_NOEXCEPT;
ORXDllExport uint32_t PRESTypePlugin_interpretedGetSerializedSampleSize(PRESTypePluginEndpointData ed,
                                                                        int32_t includeEncapsulation,
                                                                        uint16_t encapsulationId,
                                                                        uint32_t currentAlignment,
                                                                        const void *sample) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_typePlugin_InterpretedSlots_h */
