/* What the writer services' sends and the facade's sample check share with
 * the facade's sample send: the one-DATA form of
 * COMMENDFacade_addSampleSubmessagesToContext, the save of a sample's inline
 * QoS and its serialized length in line, and the two log lines every form of
 * the sample send writes. */
#ifndef commend_facade_WriterSampleSend_impl_h
#define commend_facade_WriterSampleSend_impl_h

#include <stdint.h>

#include "commend/CommendLog.h"
#include "commend/facade/WriterSampleSend.h"
#include "mig/generator/Generator.h"

namespace zeph::commend::detail {

/* The debug line of a sample's submessages added to a message, naming the
 * kind its three flags choose; the caller's method names the line. */
void logSampleSubmessagesAdded(const COMMENDSampleSubmessages *submessages, const char *method,
                               VRAKWorker *worker) noexcept;
/* The error line "!add <kind>" of a submessage that could not be added;
 * returns 0, the add's result. */
int32_t logSampleSubmessagesFailed(int32_t fragmented, int32_t batchMode, int32_t sessionMode,
                                   const char *method) noexcept;

/* COMMENDFacade_getSampleSerializedLength, in line for the sample check of
 * a writer's every write. */
inline int64_t sampleSerializedLength(const MIGGeneratorSample *sample, int32_t encapsulationIndex) noexcept
{
    if (sample->serializedData != nullptr && encapsulationIndex >= 0) {
        return sample->serializedData[encapsulationIndex].buffer.length;
    }
    return sample->dataBuffer.length;
}

/* COMMENDSampleInlineQos_save, in line for a writer's every write. */
inline void saveInlineQos(COMMENDSampleInlineQos *saved, MIGGeneratorSample *sample) noexcept
{
    saved->sample = sample;
    saved->inlineQos = sample->inlineQos;
    saved->inlineQosLength = sample->inlineQosLength;
    saved->flags = sample->flags;
    saved->changed = 0;
}

/* Whether the debug line of an added sample goes out (the gate of its log
 * call, tested first so that a masked-off line costs no call). */
inline bool sampleSubmessagesLogOn(VRAKWorker *worker) noexcept
{
    return ORXLog_isOn(COMMENDLog_g_instrumentationMask, COMMENDLog_g_submoduleMask, ORX_LOG_BIT_DEBUG,
                       COMMEND_SUBMODULE_MASK_FACADE, worker);
}

/* COMMENDFacade_addSampleSubmessagesToContext, in line for a sample that
 * goes whole as one DATA (not fragmented, no batch, no session), the
 * exported call for every other kind: the same result, octets and log
 * lines, without the call of fourteen arguments on a writer's every
 * message. */
inline int32_t addSampleSubmessagesToContext(MIGGeneratorContext *context, int64_t *bytesOut, int64_t *fragmentsOut,
                                             const struct COMMENDSampleSubmessages *submessages, const char *method,
                                             VRAKWorker *worker) noexcept
{
    if (submessages->fragmented || submessages->batchMode || submessages->sessionMode) {
        return COMMENDFacade_addSampleSubmessagesToContext(context, bytesOut, fragmentsOut, submessages, method,
                                                           worker);
    }
    int32_t size = 0;
    if (!MIGGeneratorContext_addDataForReader(context, &size, submessages->readerGuid, submessages->writerObjectId,
                                              submessages->remoteSecurity, submessages->sample,
                                              submessages->encapsulationIndex, worker)) {
        return logSampleSubmessagesFailed(0, 0, 0, method);
    }
    *bytesOut += size;
    if (sampleSubmessagesLogOn(worker)) {
        logSampleSubmessagesAdded(submessages, method, worker);
    }
    return 1;
}

} // namespace zeph::commend::detail

#endif /* commend_facade_WriterSampleSend_impl_h */
