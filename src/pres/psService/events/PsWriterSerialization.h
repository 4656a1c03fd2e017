/* Serialization on demand: the writer sample listener's operations that
 * serialize a sample the protocol writer is about to send for one
 * encapsulation, asking the application for the sample's data by its
 * cookie when the sample was written with a cookie only, and that give
 * the serialization buffer back once the sample is out. */
#ifndef pres_psService_PsWriterSerialization_h
#define pres_psService_PsWriterSerialization_h

#include <stdint.h>

#include "log/Export.h"

ORX_EXTERN_C_BEGIN

struct COMMENDWriterSampleListener;
struct MIGGeneratorSample;
struct VRAKWorker;

/* Serializes sample (a generator sample the service handed the protocol
 * writer) for encapsulationId into a buffer of the writer history, which
 * the sample's payload of that encapsulation then shows. Without the
 * application's data, the writer's listener is asked for it by the
 * sample's cookie and given it back afterwards. 0 (logged) with nothing
 * left allocated when the cookie is empty, the listener gives no data, the
 * writer has no such encapsulation, or serialization fails; 1 otherwise. */
ORXDllExport int32_t PRESPsService_writerSampleListenerOnSerializeSample(
    const struct COMMENDWriterSampleListener *listener, const void *writerCookie, struct MIGGeneratorSample *sample,
    uint16_t encapsulationId, struct VRAKWorker *worker) ORX_NOEXCEPT;

/* Gives the buffer of sample's payload of encapsulationId back to the
 * writer history and empties the payload. 1, or 0 (logged). */
ORXDllExport int32_t PRESPsService_writerSampleListenerOnReturnSerializationBuffer(
    const struct COMMENDWriterSampleListener *listener, const void *writerCookie, struct MIGGeneratorSample *sample,
    uint16_t encapsulationId, struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsWriterSerialization_h */
