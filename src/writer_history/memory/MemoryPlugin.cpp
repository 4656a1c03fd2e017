/* The in-memory plug-in record and its slots that need no history state
 * beyond the record: statistics, listener, the shared no-op slots.
 *
 * The plug-in record is created once by the driver's plug-in list and is
 * read-only afterwards; every history created through it is independent. */
#include <string.h>

#include "osapi/memory/Heap.h"
#include "writer_history/memory/MemoryAcknowledgement_impl.h"
#include "writer_history/memory/MemoryPlugin_impl.h"
#include "writer_history/memory/MemorySamples_impl.h"

namespace {

using zeph::writer_history::memory::slot;

/* addHistoricalSample as the driver calls it: the driver hands the session
 * id out, the SN outs, the copied session sample and its source timestamp
 * through as opaque pointers. */
int32_t whMemoryAddHistoricalSample(struct ZEPH_WriterHistory_Plugin *plugin, struct ZEPH_WriterHistory_Sample **sample,
                                    void *sessionId, void *firstSn, void *writerSn, void *history, void *existing,
                                    void *sourceTimestamp, int32_t allocationValue, const struct ORXNtpTime *sampleTime,
                                    const struct ORXNtpTime *now, int32_t withData, void *userData,
                                    struct VRAKWorker *worker) noexcept
{
    return WriterHistoryMemoryPlugin_addHistoricalSample(
        plugin, sample, static_cast<int32_t *>(sessionId), static_cast<struct VRAKSequenceNumber *>(firstSn),
        static_cast<struct VRAKSequenceNumber *>(writerSn), static_cast<struct WriterHistoryMemory *>(history),
        static_cast<struct ZEPH_WriterHistory_Sample *>(existing),
        static_cast<const struct ORXNtpTime *>(sourceTimestamp), allocationValue, sampleTime, now, withData, userData,
        worker);
}

/* The slots of the in-memory history; those still null belong to the
 * operations on samples, instances and acknowledgements. Each slot holds
 * the adapter of its operation that has the driver's signature. */
const struct ZEPH_WriterHistory_Plugin kMemoryPluginSlots = {
    .classId = ZEPH_WRITER_HISTORY_CLASS_ID_MEMORY,
    .createHistory = WriterHistoryMemoryPlugin_createHistory,
    .destroyHistory = WriterHistoryMemoryPlugin_destroyHistory,
    .preDestroyHistory = WriterHistoryMemoryPlugin_preDestroyHistory,
    .addSample = slot<WriterHistoryMemoryPlugin_addSample>(),
    .addBatchSampleGroup = slot<WriterHistoryMemoryPlugin_addBatchSampleGroup>(),
    .addHistoricalSample = slot<whMemoryAddHistoricalSample>(),
    .returnSampleLoan = slot<WriterHistoryMemoryPlugin_returnSampleLoan>(),
    .findSample = slot<WriterHistoryMemoryPlugin_findSample>(),
    .getFirstAvailableSn = slot<WriterHistoryMemoryPlugin_getFirstAvailableSn>(),
    .getLastAvailableSn = slot<WriterHistoryMemoryPlugin_getLastAvailableSn>(),
    .getLastReplacingVirtualSn = slot<WriterHistoryMemoryPlugin_getLastReplacingVirtualSn>(),
    .getFirstNonReclaimableSn = slot<WriterHistoryMemoryPlugin_getFirstNonReclaimableSn>(),
    .checkSampleKeepDuration = slot<WriterHistoryMemoryPlugin_checkSampleKeepDuration>(),
    .changeFirstNonReclaimableSn = slot<WriterHistoryMemoryPlugin_changeFirstNonReclaimableSn>(),
    .makeSampleReclaimable = slot<WriterHistoryMemoryPlugin_makeSampleReclaimable>(),
    .getNonReclaimableSamplesCount = slot<WriterHistoryMemoryPlugin_getNonReclaimableSamplesCount>(),
    .getAppAckNonReclaimableSamplesCount = slot<WriterHistoryMemoryPlugin_getAppAckNonReclaimableSamplesCount>(),
    .setLifespan = slot<WriterHistoryMemoryPlugin_setLifespan>(),
    .pruneExpiredSamples = slot<WriterHistoryMemoryPlugin_pruneExpiredSamples>(),
    .beginCoherentChanges = slot<WriterHistoryMemoryPlugin_beginCoherentChanges>(),
    .beginSampleIteration = slot<WriterHistoryMemoryPlugin_beginSampleIteration>(),
    .nextSample = slot<WriterHistoryMemoryPlugin_nextSample>(),
    .endSampleIteration = slot<WriterHistoryMemoryPlugin_endSampleIteration>(),
    .registerInstance = slot<WriterHistoryMemoryPlugin_registerInstance>(),
    .findInstance = slot<WriterHistoryMemoryPlugin_findInstance>(),
    .returnInstanceLoan = slot<WriterHistoryMemoryPlugin_returnInstanceLoanSlot>(),
    .setDeadline = slot<WriterHistoryMemoryPlugin_setDeadline>(),
    .setSampleKeepDuration = slot<WriterHistoryMemoryPlugin_setSampleKeepDuration>(),
    .scaleSampleKeepDuration = slot<WriterHistoryMemoryPlugin_scaleSampleKeepDuration>(),
    .checkDeadline = slot<WriterHistoryMemoryPlugin_checkDeadline>(),
    .beginInstanceIteration = slot<WriterHistoryMemoryPlugin_beginInstanceIteration>(),
    .beginInstanceIterationBySn = slot<WriterHistoryMemoryPlugin_beginInstanceIterationBySn>(),
    .nextInstance = slot<WriterHistoryMemoryPlugin_nextInstance>(),
    .nextInstanceBySn = slot<WriterHistoryMemoryPlugin_nextInstanceBySn>(),
    .endInstanceIteration = slot<WriterHistoryMemoryPlugin_endInstanceIteration>(),
    .endInstanceIterationBySn = slot<WriterHistoryMemoryPlugin_endInstanceIteration>(),
    .flushBatch = slot<WriterHistoryMemoryPlugin_flushBatch>(),
    .initialize = nullptr, /* set in the record to the shared no-op below */
    .destroy = nullptr,    /* set below */
    .getStatistics = WriterHistoryMemoryPlugin_getStatistics,
    .setStatistics = WriterHistoryMemoryPlugin_setStatistics,
    .getBatchInProgress = slot<WriterHistoryMemoryPlugin_getBatchInProgress>(),
    .getNextSn = slot<WriterHistoryMemoryPlugin_getNextSn>(),
    .getLastAvailableVirtualSn = nullptr,
    .setSampleKeepDurationMode = slot<WriterHistoryMemoryPlugin_setSampleKeepDurationMode>(),
    .getSerializationBufferWithParams = slot<WriterHistoryMemoryPlugin_getSerializationBufferWithParams>(),
    .returnSerializationBufferWithParams = slot<WriterHistoryMemoryPlugin_returnSerializationBufferWithParams>(),
    .purgeInstance = slot<WriterHistoryMemoryPlugin_purgeInstance>(),
    .assertRemoteReader = slot<WriterHistoryMemoryPlugin_assertRemoteReader>(),
    .removeRemoteReader = slot<WriterHistoryMemoryPlugin_removeRemoteReader>(),
    .assertAppAck = slot<WriterHistoryMemoryPlugin_assertAppAck>(),
    .setDurableSubscriptions = slot<WriterHistoryMemoryPlugin_setDurableSubscriptions>(),
    .getDurableSubscriptionInfo = slot<WriterHistoryMemoryPlugin_getDurableSubscriptionInfo>(),
    .setDurableSubscriptionInfo = slot<WriterHistoryMemoryPlugin_setDurableSubscriptionInfo>(),
    .getWriterInfo = slot<WriterHistoryMemoryPlugin_getWriterInfo>(),
    .setAutopurgeInstanceOnUnregisterDelay = slot<WriterHistoryMemoryPlugin_setAutopurgeInstanceOnUnregisterDelay>(),
    .setAutopurgeInstanceOnDisposeDelay = slot<WriterHistoryMemoryPlugin_setAutopurgeInstanceOnDisposeDelay>(),
    .isSampleAppAck = slot<WriterHistoryMemoryPlugin_isSampleAppAck>(),
    .getSessionSampleCount = slot<WriterHistoryMemoryPlugin_getSessionSampleCount>(),
    .getCryptoTokens = nullptr,
    .returnCryptoTokens = nullptr,
    .isSampleWithinDurabilityWriterDepth = slot<WriterHistoryMemoryPlugin_isSampleWithinDurabilityWriterDepth>(),
    .retransformInstance = slot<WriterHistoryMemoryPlugin_retransformInstance>(),
    .retransformInstanceWithParams = nullptr,
    .retransformSample = slot<WriterHistoryMemoryPlugin_retransformSample>(),
    .retransformSampleWithParams = nullptr,
    .storeKeyRevisionInterceptorState = nullptr,
    .createInstanceStateResponseSample = slot<WriterHistoryMemoryPlugin_createInstanceStateResponseSample>(),
    .returnInstanceStateResponseSample = slot<WriterHistoryMemoryPlugin_returnInstanceStateResponseSample>(),
    .getOriginalWriterInfoArray = slot<WriterHistoryMemoryPlugin_getOriginalWriterInfoArray>(),
    .setListener = WriterHistoryMemoryPlugin_setListener,
    .maxRemoteReaderFilters = -1,
};

/* The in-memory plug-in reads no attributes and starts no thread. */
int32_t whMemoryInitialize(struct ZEPH_WriterHistory_Plugin *, const struct ZEPH_WriterHistory_AttributeSeq *,
                           const struct ZEPH_WriterHistory_EventParameters *) noexcept
{
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

int32_t whMemoryDestroy(struct ZEPH_WriterHistory_Plugin *plugin) noexcept
{
    if (plugin != nullptr) ORXOsapiHeap_freeStructure(plugin);
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

} // namespace

int32_t ZEPH_WriterHistory_MemoryPlugin_create(struct ZEPH_WriterHistory_Plugin **plugin) ORX_NOEXCEPT
{
    const char *const METHOD_NAME = "ZEPH_WriterHistory_MemoryPlugin_create";
    if (plugin == nullptr) return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    *plugin = nullptr;
    struct ZEPH_WriterHistory_Plugin *record = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&record, struct ZEPH_WriterHistory_Plugin)) {
        WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_MALLOC_FAILURE_d,
                                  (unsigned)sizeof(struct ZEPH_WriterHistory_Plugin));
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    *record = kMemoryPluginSlots;
    record->initialize = whMemoryInitialize;
    record->destroy = whMemoryDestroy;
    *plugin = record;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

int32_t WriterHistoryMemoryPlugin_preDestroyHistory(struct ZEPH_WriterHistory_Plugin *, void *,
                                                    struct VRAKWorker *) ORX_NOEXCEPT
{
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

int32_t WriterHistoryMemoryPlugin_getStatistics(struct ZEPH_WriterHistory_Plugin *,
                                                struct ZEPH_WriterHistory_Statistics *statistics,
                                                void *history) ORX_NOEXCEPT
{
    auto *h = (struct WriterHistoryMemory *)history;
    if (statistics == nullptr || h == nullptr) return ZEPH_WRITERHISTORY_RETCODE_PRECONDITION;
    *statistics = *h->statistics;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

int32_t WriterHistoryMemoryPlugin_setStatistics(struct ZEPH_WriterHistory_Plugin *,
                                                const struct ZEPH_WriterHistory_Statistics *statistics,
                                                void *history) ORX_NOEXCEPT
{
    auto *h = (struct WriterHistoryMemory *)history;
    if (statistics == nullptr || h == nullptr) return ZEPH_WRITERHISTORY_RETCODE_PRECONDITION;
    *h->statistics = *statistics;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

int32_t WriterHistoryMemoryPlugin_setListener(struct ZEPH_WriterHistory_Plugin *, void *history,
                                              const struct ZEPH_WriterHistory_Listener *listener) ORX_NOEXCEPT
{
    auto *h = (struct WriterHistoryMemory *)history;
    if (listener == nullptr || h == nullptr) return ZEPH_WRITERHISTORY_RETCODE_PRECONDITION;
    h->listener = *listener;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}
