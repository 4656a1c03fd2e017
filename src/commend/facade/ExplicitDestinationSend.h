/* Sending one sample to explicit locators instead of a writer's matched
 * destinations, shared by the writer services: a sample whose
 * `destinations` list is not empty (MIGGeneratorSample) goes to those
 * locators only.
 *
 * The locators are registered with the facade's sender for the send
 * (a reference each, taken and given back within the call), so a locator
 * no matched reader uses is reached as well. Each message carries the
 * sample addressed to no particular reader (ENTITYID_UNKNOWN) and goes to
 * at most COMMEND_EXPLICIT_DESTINATIONS_PER_MESSAGE locators. Samples
 * that would need fragmentation are not sent this way (an error).
 *
 * Threads: any, with the caller's worker; the caller holds the writer's
 * area. Nothing here keeps state between calls. */
#ifndef commend_facade_ExplicitDestinationSend_h
#define commend_facade_ExplicitDestinationSend_h

#include <stdint.h>

#include "log/Export.h"

ORX_EXTERN_C_BEGIN

struct COMMENDFacade;
struct COMMENDLocalWriterRO;
struct MIGGeneratorSample;
struct MIGGeneratorSecurityProperty;
struct VRAKWorker;

/* Locators one message goes to. */
#define COMMEND_EXPLICIT_DESTINATIONS_PER_MESSAGE 8

/* 1 when the sample names explicit destinations (a non-empty list). */
ORXDllExport int32_t COMMENDGeneratorSample_hasExplicitDestinations(const struct MIGGeneratorSample *sample)
    ORX_NOEXCEPT;

/* The sample a writer sends to explicit destinations and how: the writer's
 * object id, the transport priority, the participant's security property,
 * and whether the sample goes in a batch or a session. The caller's, read
 * only for the call. */
struct COMMENDFacadeExplicitSample {
    uint32_t writerObjectId;
    int32_t transportPriority;
    struct MIGGeneratorSecurityProperty *securityProperty;
    const struct MIGGeneratorSample *sample;
    int32_t batchMode;
    int32_t sessionMode;
};

/* Sends the sample to each locator of its destination list, in list
 * order. *bytesOut (may be null) grows by the octets of the submessages
 * written. 1 when every message was built and handed to the sender; 0 on
 * the first failure (logged with method), after which the remaining
 * locators are not sent to. Every sender reference taken is given back,
 * on every path. A locator that no installed transport takes (another
 * process's intra-process locator, shared memory of another host) is
 * passed over, said at the remote level, and the others still get the
 * sample; 1 then too. */
ORXDllExport int32_t COMMENDFacade_sendSampleToExplicitDestinations(
    struct COMMENDFacade *facade, int64_t *bytesOut, const struct COMMENDLocalWriterRO *writerRO,
    const struct COMMENDFacadeExplicitSample *explicitSample, const char *method,
    struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#ifdef __cplusplus
/* For C++ callers: the address of a record built in the argument list, which
 * lives to the end of the full expression that makes the call. */
inline const COMMENDFacadeExplicitSample *
COMMENDFacadeExplicitSample_in(const COMMENDFacadeExplicitSample &sample) noexcept
{
    return &sample;
}
#endif

#endif /* commend_facade_ExplicitDestinationSend_h */
