/* Parameter value serializers of the builtin topic data: the locator filter
 * property and the transport info sequence. Conventions as in
 * QosParameters.h: writers have the value-callback signature and write only
 * the value; readers take the pool, the value and the stream limited to the
 * parameter. */
#ifndef disc_builtin_LocatorParameters_h
#define disc_builtin_LocatorParameters_h

#include <stdint.h>

#include "log/Export.h"
#include "netio/common/Locator.h"
#include "pres/common/EndpointParameter.h"
#include "pres/common/PoolSequence.h"

#define DISC_BUILTIN_LOCATOR_FILTER_NAME_BOUND PRES_LOCATOR_FILTER_NAME_BOUND

ORX_EXTERN_C_BEGIN

struct ORXCdrStream;
struct VRAKFastBufferPool;

int32_t DISCBuiltin_serializeLocatorFilterQosProperty(void *endpointData, const void *value,
                                                      struct ORXCdrStream *stream, int32_t serializeEncapsulation,
                                                      uint16_t encapsulationId, int32_t serializeSample,
                                                      void *endpointPluginQos) ORX_NOEXCEPT;
/* The pool's buffers must be aligned to 8 (the filters sit at their start).
 * A filter count of 0 leaves an empty value that holds no buffer. The count
 * is refused before anything is multiplied when the pool's buffer cannot hold
 * that many filters, the name area and one expression byte per filter. A
 * value whose read fails gives its buffer back to the pool and is left empty
 * (it never holds filters that were not read). */
int32_t DISCBuiltin_deserializeLocatorFilterQosProperty(struct VRAKFastBufferPool *pool,
                                                        struct PRESSequenceLocatorFilterProperty *value,
                                                        struct ORXCdrStream *stream) ORX_NOEXCEPT;

/* value: one struct PRESTransportInfo. */
int32_t DISCBuiltin_serializeTransportInfo(void *endpointData, const void *value, struct ORXCdrStream *stream,
                                           int32_t serializeEncapsulation, uint16_t encapsulationId,
                                           int32_t serializeSample, void *endpointPluginQos) ORX_NOEXCEPT;
ORXDllExport int32_t DISCBuiltin_serializeTransportInfoSeq(void *endpointData, const void *value,
                                                           struct ORXCdrStream *stream, int32_t serializeEncapsulation,
                                                           uint16_t encapsulationId, int32_t serializeSample,
                                                           void *endpointPluginQos) ORX_NOEXCEPT;
/* Bytes of one element written at currentAlignment: 8 and the padding to 4. */
uint32_t DISCBuiltin_getTransportInfoSerializedSize(void *endpointData, int32_t includeEncapsulation,
                                                    uint16_t encapsulationId, uint32_t currentAlignment,
                                                    const void *element) ORX_NOEXCEPT;
/* Refuses a value that already holds a buffer. A count above the pool
 * buffer's capacity keeps the first elements (with a warning) and succeeds.
 * A failed read leaves the buffer with the value and its length 0. */
int32_t DISCBuiltin_deserializeTransportInfoSeq(struct VRAKFastBufferPool *pool, struct PRESTransportInfoSeq *value,
                                                struct ORXCdrStream *stream) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* disc_builtin_LocatorParameters_h */
