/* Writer serialization buffers of type plug-ins built on the default
 * endpoint data: one allocator per encapsulation the writer offers, either a
 * single pool of equal buffers sized for the largest sample or a set of
 * pools bucketed by size, and the getBuffer/returnBuffer slots over them.
 *
 * Threads: the allocators have no lock of their own; getBuffer and
 * returnBuffer are called under the writer's exclusive area (the
 * writer-history driver's calls), like every other use of the endpoint's
 * pools.
 */
#ifndef pres_typePlugin_WriterBufferPool_h
#define pres_typePlugin_WriterBufferPool_h

#include <stdint.h>

#include "log/Export.h"
#include "pres/typePlugin/DefaultEndpointData.h"
#include "pres/typePlugin/TypePlugin.h"

#define PRES_TYPEPLUGIN_ALLOCATOR_KIND_FAST_BUFFER_POOL 0
#define PRES_TYPEPLUGIN_ALLOCATOR_KIND_FAST_BUFFER_POOL_SET 1
#define PRES_TYPEPLUGIN_ALLOCATOR_KIND_INVALID 5

#define PRES_TYPEPLUGIN_PROPERTY_UNDERLYING_ALLOCATOR                                                                  \
    "dds.data_writer.history.memory_manager.pluggable_allocator.underlying_allocator"

/* Largest writer buffer: the unbounded size rounded down to 4. */
#define PRES_TYPEPLUGIN_MAX_WRITER_BUFFER_SIZE 0x7FFFFBFCu

ORX_EXTERN_C_BEGIN

struct VRAKBuffer;

/* Builds the writer's allocators (see the file comment). sizeFnc may be
 * null; sizeParam defaults to the endpoint data when only sizeFnc is given.
 * On failure the allocators made so far stay with the endpoint data, whose
 * deletion releases them. A second call on the same data fails (logged)
 * and changes nothing. 1 on success. */
ORXDllExport int32_t PRESTypePluginDefaultEndpointData_createWriterPool(
    struct PRESTypePluginDefaultEndpointData *data, const struct PRESTypePluginEndpointInfo *endpointInfo,
    PRESTypePluginGetSerializedSampleMaxSizeFunction maxSizeFnc, void *maxSizeParam,
    PRESTypePluginGetSerializedSampleSizeFunction sizeFnc, void *sizeParam) ORX_NOEXCEPT;
/* getBuffer and returnBuffer have the slot forms of the type plug-in record:
 * data is the default endpoint data, buffer a struct VRAKBuffer.
 * A buffer for a sample of encapsulationId (0xFFFF: the default id). 0 when
 * the id is not offered or the sample's size cannot be computed; otherwise
 * 1, with buffer->pointer null and length 0 when no buffer was available. */
ORXDllExport int32_t PRESTypePluginDefaultEndpointData_getBuffer(PRESTypePluginEndpointData data, void *buffer,
                                                                 uint16_t encapsulationId,
                                                                 const void *sample) ORX_NOEXCEPT;
/* Gives the buffer back to its allocator (nothing for a null pointer) and
 * clears it. */
ORXDllExport void PRESTypePluginDefaultEndpointData_returnBuffer(PRESTypePluginEndpointData data,
                                                                 void *buffer) ORX_NOEXCEPT;
/* The largest buffer the id's allocator hands out (-1 without a limit); 0
 * when the id is not offered. */
ORXDllExport int32_t PRESTypePluginDefaultEndpointData_getSerializationBufferSize(
    struct PRESTypePluginDefaultEndpointData *data, uint16_t encapsulationId) ORX_NOEXCEPT;

/* The allocator kind for the encapsulation at position (logged). */
ORXDllExport int32_t PRESTypePlugin_getPluggableAllocatorKind(
    const struct PRESTypePluginEndpointInfo *endpointInfo, struct PRESTypePluginDefaultEndpointData *data,
    int32_t position, int32_t bufferSize,
    const struct PRESTypePluginDefaultParticipantData *participantData) ORX_NOEXCEPT;
/* One LOCAL line explaining the choice. minSize is -1 when the type has no
 * minimum-size operation. */
ORXDllExport void PRESTypePlugin_logPluggableAllocatorKind(int32_t kind, int32_t minSize, int32_t bucketSize,
                                                           int32_t bufferSize, int32_t batchBufferSize,
                                                           int32_t batching, int32_t propertySet,
                                                           const char *typeName) ORX_NOEXCEPT;
/* The buffer size of one encapsulation: the result of maxSizeFnc (else
 * minSizeFnc) for (param, 1, id, 0), capped, rounded up to 4 and enlarged
 * for a transformation. */
ORXDllExport uint32_t PRESTypePluginDefaultEndpointData_getWriterBufferSize(
    const struct PRESTypePluginEndpointInfo *endpointInfo, PRESTypePluginGetSerializedSampleMaxSizeFunction maxSizeFnc,
    PRESTypePluginGetSerializedSampleMaxSizeFunction minSizeFnc, void *param, uint16_t encapsulationId,
    const struct PRESTypePluginDefaultParticipantData *participantData) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_typePlugin_WriterBufferPool_h */
