/* The writer services' shared sample-sending steps (see WriterSampleSend.h). */
#include "commend/facade/WriterSampleSend.h"
#include "commend/facade/WriterSampleSend_impl.h"

#include <string.h>

#include "commend/CommendServiceLog_impl.h"
#include "commend/facade/ReceiveBitmap.h"
#include "log/common/LogTemplates.h"
#include "mig/generator/Generator.h"
#include "mig/rtps/Rtps.h"
#include "osapi/memory/Heap.h"

namespace {

#define SAMPLE_SEND_LOG(LEVEL, WORKER, METHOD, TMPL, ...)                                                              \
    COMMENDLog_workerMsg((LEVEL), COMMEND_SUBMODULE_MASK_FACADE, (WORKER), (METHOD), (TMPL), ##__VA_ARGS__)
#define SAMPLE_SEND_PARAM_LOG(LEVEL, WORKER, METHOD, TMPL, FORMAT, ...)                                                \
    COMMENDLog_workerParamMsg((LEVEL), COMMEND_SUBMODULE_MASK_FACADE, (WORKER), (METHOD), (TMPL), (FORMAT),            \
                              ##__VA_ARGS__)

void sampleSendPut16(uint8_t *p, uint16_t v, bool little) noexcept
{
    p[little ? 0 : 1] = (uint8_t)v;
    p[little ? 1 : 0] = (uint8_t)(v >> 8);
}

void sampleSendPut32(uint8_t *p, uint32_t v, bool little) noexcept
{
    for (int i = 0; i < 4; ++i) p[little ? i : 3 - i] = (uint8_t)(v >> (8 * i));
}

/* The data submessage kind that carries a sample, as the send logs name it. */
const char *sampleKindName(int32_t fragmented, int32_t batchMode, int32_t sessionMode) noexcept
{
    return fragmented ? "DATA_FRAG" : batchMode ? "DATA_BATCH" : sessionMode ? "DATA_SESSION" : "DATA";
}

/* The kind of a sample's submessages: named only when a log line needs it. */
struct SampleKind {
    int32_t fragmented;
    int32_t batchMode;
    int32_t sessionMode;
};

inline bool sampleSendFailed(const SampleKind &kind, const char *method) noexcept
{
    return zeph::commend::detail::logSampleSubmessagesFailed(kind.fragmented, kind.batchMode, kind.sessionMode,
                                                             method) != 0;
}

inline bool sampleSendAdded(int32_t ok, const SampleKind &kind, const char *method) noexcept
{
    return ok != 0 || sampleSendFailed(kind, method);
}

} // namespace

namespace zeph::commend::detail {

[[gnu::noinline]] int32_t logSampleSubmessagesFailed(int32_t fragmented, int32_t batchMode, int32_t sessionMode,
                                                     const char *method) noexcept
{
    SAMPLE_SEND_PARAM_LOG(ORX_LOG_BIT_ERROR, nullptr, method, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "%s",
                          sampleKindName(fragmented, batchMode, sessionMode));
    return 0;
}

void logSampleSubmessagesAdded(const COMMENDSampleSubmessages *submessages, const char *method,
                               VRAKWorker *worker) noexcept
{
    const MIGGeneratorSample *sample = submessages->sample;
    const MIGRtpsGuid *readerGuid = submessages->readerGuid;
    SAMPLE_SEND_PARAM_LOG(
        ORX_LOG_BIT_DEBUG, worker, method, ORX_LOG_ADDED_TEMPLATE,
        "[%lld,%u] DataWriter with ObjectId 0x%08X sends %s to DataReader "
        "(0x%08X,0x%08X,0x%08X:0x%08X), sn (%d, %u)",
        (long long)sample->sourceTimestamp.sec, sample->sourceTimestamp.frac, submessages->writerObjectId,
        sampleKindName(submessages->fragmented, submessages->batchMode, submessages->sessionMode), readerGuid->hostId,
        readerGuid->appId, readerGuid->instanceId, readerGuid->objectId, sample->sn.high, sample->sn.low);
}

} // namespace zeph::commend::detail

int32_t COMMENDFacade_writeContentFilterInfo(uint8_t *out, int32_t capacity, int32_t littleEndian,
                                             uint32_t resultBitmap, const uint32_t (*signatures)[4],
                                             int32_t signatureCount) ORX_NOEXCEPT
{
    if (out == nullptr || signatureCount < 0 || signatureCount > COMMEND_CONTENT_FILTER_INFO_SIGNATURES_MAX) return 0;
    const int32_t length = COMMEND_CONTENT_FILTER_INFO_FIXED_LENGTH + COMMEND_FILTER_SIGNATURE_LENGTH * signatureCount;
    const int32_t total = 4 + length + 4;
    if (capacity < total || (signatureCount > 0 && signatures == nullptr)) return 0;
    const bool little = littleEndian != 0;
    sampleSendPut16(out, COMMEND_PID_CONTENT_FILTER_INFO, little);
    sampleSendPut16(out + 2, (uint16_t)length, little);
    sampleSendPut32(out + 4, 1, little);
    sampleSendPut32(out + 8, resultBitmap, little);
    sampleSendPut32(out + 12, (uint32_t)signatureCount, little);
    for (int32_t i = 0; i < signatureCount; ++i) {
        memcpy(out + 16 + COMMEND_FILTER_SIGNATURE_LENGTH * i, signatures[i], COMMEND_FILTER_SIGNATURE_LENGTH);
    }
    sampleSendPut16(out + 4 + length, COMMEND_PID_SENTINEL, little);
    sampleSendPut16(out + 4 + length + 2, 0, little);
    return total;
}

int32_t COMMENDFilterStatus_getReaderResult(const COMMENDFilterStatus *status, int32_t index,
                                            int32_t *droppedOut) ORX_NOEXCEPT
{
    if (status == nullptr || index < 0 || index == COMMEND_FILTER_STATUS_INDEX_NONE) return 0;
    uint32_t result;
    uint32_t validity;
    if (index < 32) {
        result = status->result;
        validity = status->validity;
    } else {
        const int32_t entry = index / 32;
        if (status->extension == nullptr || (uint32_t)entry >= status->extension[0].result) return 0;
        result = status->extension[entry].result;
        validity = status->extension[entry].validity;
    }
    const uint32_t bit = 1u << (index % 32);
    if (validity & bit) return 0;
    if (droppedOut != nullptr) *droppedOut = (result & bit) != 0 ? 1 : 0;
    return 1;
}

int32_t COMMENDSampleInlineQos_baseLength(const MIGGeneratorSample *sample, int32_t littleEndian) ORX_NOEXCEPT
{
    if (!(sample->flags & MIG_RTPS_DATA_FLAG_Q) || sample->inlineQos.pointer == nullptr ||
        sample->inlineQos.length < 4) {
        return 0;
    }
    const uint8_t *end = (const uint8_t *)sample->inlineQos.pointer + sample->inlineQos.length - 4;
    uint8_t sentinel[4];
    sampleSendPut16(sentinel, COMMEND_PID_SENTINEL, littleEndian != 0);
    sampleSendPut16(sentinel + 2, 0, littleEndian != 0);
    return memcmp(end, sentinel, 4) == 0 ? sample->inlineQos.length - 4 : sample->inlineQos.length;
}

void COMMENDSampleInlineQos_save(COMMENDSampleInlineQos *saved, MIGGeneratorSample *sample) ORX_NOEXCEPT
{
    zeph::commend::detail::saveInlineQos(saved, sample);
}

void COMMENDSampleInlineQos_restore(COMMENDSampleInlineQos *saved) ORX_NOEXCEPT
{
    if (!saved->changed) return;
    saved->sample->inlineQos = saved->inlineQos;
    saved->sample->inlineQosLength = saved->inlineQosLength;
    saved->sample->flags = saved->flags;
    saved->changed = 0;
}

int32_t COMMENDSampleInlineQos_addContentFilterInfo(COMMENDSampleInlineQos *saved, COMMENDInlineQosScratch *scratch,
                                                    int32_t baseLength, int32_t littleEndian, uint32_t resultBitmap,
                                                    const uint32_t (*signatures)[4],
                                                    int32_t signatureCount) ORX_NOEXCEPT
{
    if (signatureCount < 0 || signatureCount > COMMEND_CONTENT_FILTER_INFO_SIGNATURES_MAX || baseLength < 0 ||
        baseLength > saved->inlineQos.length) {
        return 0;
    }
    const int32_t need = baseLength + 4 + COMMEND_CONTENT_FILTER_INFO_FIXED_LENGTH +
                         COMMEND_FILTER_SIGNATURE_LENGTH * signatureCount + 4;
    if (scratch->capacity < need) {
        char *grown = scratch->pointer;
        if (!ORXOsapiHeap_reallocateArray(&grown, need, char)) return 0;
        scratch->pointer = grown;
        scratch->capacity = need;
    }
    if (baseLength > 0) memcpy(scratch->pointer, saved->inlineQos.pointer, (size_t)baseLength);
    const int32_t written =
        COMMENDFacade_writeContentFilterInfo((uint8_t *)scratch->pointer + baseLength, need - baseLength, littleEndian,
                                             resultBitmap, signatures, signatureCount);
    if (written == 0) return 0;
    MIGGeneratorSample *sample = saved->sample;
    saved->changed = 1;
    sample->inlineQos.pointer = scratch->pointer;
    sample->inlineQos.length = baseLength + written;
    sample->inlineQosLength = sample->inlineQos.length;
    sample->flags |= MIG_RTPS_DATA_FLAG_Q;
    return 1;
}

void COMMENDInlineQosScratch_finalize(COMMENDInlineQosScratch *scratch) ORX_NOEXCEPT
{
    if (scratch->pointer != nullptr) ORXOsapiHeap_freeArray(scratch->pointer);
    scratch->pointer = nullptr;
    scratch->capacity = 0;
}

int64_t COMMENDFacade_getSampleSerializedLength(const MIGGeneratorSample *sample,
                                                int32_t encapsulationIndex) ORX_NOEXCEPT
{
    return zeph::commend::detail::sampleSerializedLength(sample, encapsulationIndex);
}

int32_t COMMENDFacade_addSampleSubmessagesToContext(MIGGeneratorContext *context, int64_t *bytesOut,
                                                    int64_t *fragmentsOut,
                                                    const struct COMMENDSampleSubmessages *submessages,
                                                    const char *method, VRAKWorker *worker) ORX_NOEXCEPT
{
    const SampleKind kind = {submessages->fragmented, submessages->batchMode, submessages->sessionMode};
    if (submessages->fragmented) {
        const int64_t length =
            COMMENDFacade_getSampleSerializedLength(submessages->sample, submessages->encapsulationIndex);
        if (submessages->sample->fragmentSize <= 0) return sampleSendAdded(0, kind, method);
        const int64_t fragmentCount =
            (length + submessages->sample->fragmentSize - 1) / submessages->sample->fragmentSize;
        int64_t nextFragment = 1;
        while (nextFragment <= fragmentCount) {
            int32_t size = 0;
            int32_t written = 0;
            if (!sampleSendAdded(
                    MIGGeneratorContext_addDataFragForReader(
                        context, &size, submessages->readerGuid, submessages->writerObjectId,
                        submessages->remoteSecurity,
                        MIGGeneratorDataFrag_in({.sample = submessages->sample,
                                                 .fragmentCount = (int32_t)(fragmentCount - nextFragment + 1),
                                                 .firstFragmentNumber = (int32_t)nextFragment,
                                                 .fragmentsWritten = &written,
                                                 .sampleFlagsAreFragFlags = submessages->fragmentSetting,
                                                 .dataIndex = submessages->encapsulationIndex,
                                                 .longForm = submessages->sessionMode}),
                        worker),
                    kind, method)) {
                return 0;
            }
            /* A submessage that took no fragment would never end the run. */
            if (written <= 0) return sampleSendAdded(0, kind, method);
            nextFragment += written;
            *bytesOut += size;
            ++*fragmentsOut;
        }
    } else {
        int32_t size = 0;
        int32_t ok;
        if (submessages->batchMode) {
            ok = MIGGeneratorContext_addDataBatchForReader(
                context, &size, submessages->readerGuid, submessages->writerObjectId, submessages->remoteSecurity,
                submessages->sample, submessages->encapsulationIndex, worker);
        } else if (submessages->sessionMode) {
            ok = MIGGeneratorContext_addDataSessionForReader(
                context, &size, submessages->readerGuid, submessages->writerObjectId, submessages->remoteSecurity,
                submessages->sample, submessages->encapsulationIndex, worker);
        } else {
            ok = MIGGeneratorContext_addDataForReader(context, &size, submessages->readerGuid,
                                                      submessages->writerObjectId, submessages->remoteSecurity,
                                                      submessages->sample, submessages->encapsulationIndex, worker);
        }
        if (!sampleSendAdded(ok, kind, method)) return 0;
        *bytesOut += size;
    }
    if (zeph::commend::detail::sampleSubmessagesLogOn(worker)) {
        zeph::commend::detail::logSampleSubmessagesAdded(submessages, method, worker);
    }
    return 1;
}

int32_t COMMENDFacade_addSampleSubmessages(MIGGenerator *generator, int64_t *bytesOut, int64_t *fragmentsOut,
                                           const struct COMMENDSampleSubmessages *submessages, const char *method,
                                           VRAKWorker *worker) ORX_NOEXCEPT
{
    MIGGeneratorContext *context = MIGGenerator_getContext(generator, worker);
    if (context == nullptr)
        return sampleSendFailed(SampleKind{submessages->fragmented, submessages->batchMode, submessages->sessionMode},
                                method)
                   ? 1
                   : 0;
    return COMMENDFacade_addSampleSubmessagesToContext(context, bytesOut, fragmentsOut, submessages, method, worker);
}
