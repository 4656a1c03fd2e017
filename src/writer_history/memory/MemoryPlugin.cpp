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

/* An operation of the history's own signature in a generic slot; the
 * driver calls it back with that signature. */
template <typename Function>
ZEPH_WriterHistory_PluginOperation whMemorySlot(Function function) noexcept
{
    return reinterpret_cast<ZEPH_WriterHistory_PluginOperation>(reinterpret_cast<void (*)(void)>(function));
}

/* The slots of the in-memory history; those still null belong to the
 * operations on samples, instances and acknowledgements. Slots filled with
 * an operation of the history's own signature are cast to the record's
 * generic slot type; the driver calls them with that signature. */
const struct ZEPH_WriterHistory_Plugin kMemoryPluginSlots = {
    .classId = ZEPH_WRITER_HISTORY_CLASS_ID_MEMORY,
    .createHistory = WriterHistoryMemoryPlugin_createHistory,
    .destroyHistory = WriterHistoryMemoryPlugin_destroyHistory,
    .preDestroyHistory = WriterHistoryMemoryPlugin_preDestroyHistory,
    .addSample = whMemorySlot(WriterHistoryMemoryPlugin_addSample),
    .addBatchSampleGroup = whMemorySlot(WriterHistoryMemoryPlugin_addBatchSampleGroup),
    .addHistoricalSample = whMemorySlot(WriterHistoryMemoryPlugin_addHistoricalSample),
    .returnSampleLoan = whMemorySlot(WriterHistoryMemoryPlugin_returnSampleLoan),
    .findSample = whMemorySlot(WriterHistoryMemoryPlugin_findSample),
    .getFirstAvailableSn = whMemorySlot(WriterHistoryMemoryPlugin_getFirstAvailableSn),
    .getLastAvailableSn = whMemorySlot(WriterHistoryMemoryPlugin_getLastAvailableSn),
    .getLastReplacingVirtualSn = whMemorySlot(WriterHistoryMemoryPlugin_getLastReplacingVirtualSn),
    .getFirstNonReclaimableSn = whMemorySlot(WriterHistoryMemoryPlugin_getFirstNonReclaimableSn),
    .checkSampleKeepDuration = whMemorySlot(WriterHistoryMemoryPlugin_checkSampleKeepDuration),
    .changeFirstNonReclaimableSn = whMemorySlot(WriterHistoryMemoryPlugin_changeFirstNonReclaimableSn),
    .makeSampleReclaimable = whMemorySlot(WriterHistoryMemoryPlugin_makeSampleReclaimable),
    .getNonReclaimableSamplesCount = whMemorySlot(WriterHistoryMemoryPlugin_getNonReclaimableSamplesCount),
    .getAppAckNonReclaimableSamplesCount = whMemorySlot(WriterHistoryMemoryPlugin_getAppAckNonReclaimableSamplesCount),
    .setLifespan = whMemorySlot(WriterHistoryMemoryPlugin_setLifespan),
    .pruneExpiredSamples = whMemorySlot(WriterHistoryMemoryPlugin_pruneExpiredSamples),
    .beginCoherentChanges = whMemorySlot(WriterHistoryMemoryPlugin_beginCoherentChanges),
    .beginSampleIteration = whMemorySlot(WriterHistoryMemoryPlugin_beginSampleIteration),
    .nextSample = whMemorySlot(WriterHistoryMemoryPlugin_nextSample),
    .endSampleIteration = whMemorySlot(WriterHistoryMemoryPlugin_endSampleIteration),
    .registerInstance = whMemorySlot(WriterHistoryMemoryPlugin_registerInstance),
    .findInstance = whMemorySlot(WriterHistoryMemoryPlugin_findInstance),
    .returnInstanceLoan = whMemorySlot(WriterHistoryMemoryPlugin_returnInstanceLoanSlot),
    .setDeadline = whMemorySlot(WriterHistoryMemoryPlugin_setDeadline),
    .setSampleKeepDuration = whMemorySlot(WriterHistoryMemoryPlugin_setSampleKeepDuration),
    .scaleSampleKeepDuration = whMemorySlot(WriterHistoryMemoryPlugin_scaleSampleKeepDuration),
    .checkDeadline = whMemorySlot(WriterHistoryMemoryPlugin_checkDeadline),
    .beginInstanceIteration = whMemorySlot(WriterHistoryMemoryPlugin_beginInstanceIteration),
    .beginInstanceIterationBySn = whMemorySlot(WriterHistoryMemoryPlugin_beginInstanceIterationBySn),
    .nextInstance = whMemorySlot(WriterHistoryMemoryPlugin_nextInstance),
    .nextInstanceBySn = whMemorySlot(WriterHistoryMemoryPlugin_nextInstanceBySn),
    .endInstanceIteration = whMemorySlot(WriterHistoryMemoryPlugin_endInstanceIteration),
    .endInstanceIterationBySn = whMemorySlot(WriterHistoryMemoryPlugin_endInstanceIteration),
    .flushBatch = whMemorySlot(WriterHistoryMemoryPlugin_flushBatch),
    .initialize = nullptr, /* set in the record to the shared no-op below */
    .destroy = nullptr,    /* set below */
    .getStatistics = WriterHistoryMemoryPlugin_getStatistics,
    .setStatistics = WriterHistoryMemoryPlugin_setStatistics,
    .getBatchInProgress = whMemorySlot(WriterHistoryMemoryPlugin_getBatchInProgress),
    .getNextSn = whMemorySlot(WriterHistoryMemoryPlugin_getNextSn),
    .getLastAvailableVirtualSn = nullptr,
    .setSampleKeepDurationMode = whMemorySlot(WriterHistoryMemoryPlugin_setSampleKeepDurationMode),
    .getSerializationBufferWithParams = whMemorySlot(WriterHistoryMemoryPlugin_getSerializationBufferWithParams),
    .returnSerializationBufferWithParams = whMemorySlot(WriterHistoryMemoryPlugin_returnSerializationBufferWithParams),
    .purgeInstance = whMemorySlot(WriterHistoryMemoryPlugin_purgeInstance),
    .assertRemoteReader = whMemorySlot(WriterHistoryMemoryPlugin_assertRemoteReader),
    .removeRemoteReader = whMemorySlot(WriterHistoryMemoryPlugin_removeRemoteReader),
    .assertAppAck = whMemorySlot(WriterHistoryMemoryPlugin_assertAppAck),
    .setDurableSubscriptions = whMemorySlot(WriterHistoryMemoryPlugin_setDurableSubscriptions),
    .getDurableSubscriptionInfo = whMemorySlot(WriterHistoryMemoryPlugin_getDurableSubscriptionInfo),
    .setDurableSubscriptionInfo = whMemorySlot(WriterHistoryMemoryPlugin_setDurableSubscriptionInfo),
    .getWriterInfo = whMemorySlot(WriterHistoryMemoryPlugin_getWriterInfo),
    .setAutopurgeInstanceOnUnregisterDelay =
        whMemorySlot(WriterHistoryMemoryPlugin_setAutopurgeInstanceOnUnregisterDelay),
    .setAutopurgeInstanceOnDisposeDelay = whMemorySlot(WriterHistoryMemoryPlugin_setAutopurgeInstanceOnDisposeDelay),
    .isSampleAppAck = whMemorySlot(WriterHistoryMemoryPlugin_isSampleAppAck),
    .getSessionSampleCount = whMemorySlot(WriterHistoryMemoryPlugin_getSessionSampleCount),
    .getCryptoTokens = nullptr,
    .returnCryptoTokens = nullptr,
    .isSampleWithinDurabilityWriterDepth = whMemorySlot(WriterHistoryMemoryPlugin_isSampleWithinDurabilityWriterDepth),
    .retransformInstance = whMemorySlot(WriterHistoryMemoryPlugin_retransformInstance),
    .retransformInstanceWithParams = nullptr,
    .retransformSample = whMemorySlot(WriterHistoryMemoryPlugin_retransformSample),
    .retransformSampleWithParams = nullptr,
    .storeKeyRevisionInterceptorState = nullptr,
    .createInstanceStateResponseSample = whMemorySlot(WriterHistoryMemoryPlugin_createInstanceStateResponseSample),
    .returnInstanceStateResponseSample = whMemorySlot(WriterHistoryMemoryPlugin_returnInstanceStateResponseSample),
    .getOriginalWriterInfoArray = whMemorySlot(WriterHistoryMemoryPlugin_getOriginalWriterInfoArray),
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
