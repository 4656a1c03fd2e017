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

using zeph::writer_history::detail::memorySlot;

/* addHistoricalSample as the driver calls it: the driver hands the session
 * id out, the SN outs, the copied session sample and its source timestamp
 * through as opaque pointers. */
int32_t whMemoryAddHistoricalSample(struct ZEPH_WriterHistory_Plugin *plugin, struct ZEPH_WriterHistory_Sample **sample,
                                    void *sessionId, void *firstSn, void *writerSn, void *history, void *existing,
                                    void *sourceTimestamp, int32_t allocationValue, const struct ORXNtpTime *sampleTime,
                                    const struct ORXNtpTime *now, int32_t withData, void *userData,
                                    struct VRAKWorker *worker) noexcept
{
    // The casts only restore the types the driver erased. They check nothing and convert no
    // values, so a null pointer stays null, and passing an object of another type would compile
    // and then be misread. The order matters for the same reason: firstSn and writerSn both arrive
    // as void pointers and have the same type after the cast, so swapping them would go unnoticed.
    // The result code is passed on as it is.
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
    .addSample = memorySlot<WriterHistoryMemoryPlugin_addSample>(),
    .addBatchSampleGroup = memorySlot<WriterHistoryMemoryPlugin_addBatchSampleGroup>(),
    .addHistoricalSample = memorySlot<whMemoryAddHistoricalSample>(),
    .returnSampleLoan = memorySlot<WriterHistoryMemoryPlugin_returnSampleLoan>(),
    .findSample = memorySlot<WriterHistoryMemoryPlugin_findSample>(),
    .getFirstAvailableSn = memorySlot<WriterHistoryMemoryPlugin_getFirstAvailableSn>(),
    .getLastAvailableSn = memorySlot<WriterHistoryMemoryPlugin_getLastAvailableSn>(),
    .getLastReplacingVirtualSn = memorySlot<WriterHistoryMemoryPlugin_getLastReplacingVirtualSn>(),
    .getFirstNonReclaimableSn = memorySlot<WriterHistoryMemoryPlugin_getFirstNonReclaimableSn>(),
    .checkSampleKeepDuration = memorySlot<WriterHistoryMemoryPlugin_checkSampleKeepDuration>(),
    .changeFirstNonReclaimableSn = memorySlot<WriterHistoryMemoryPlugin_changeFirstNonReclaimableSn>(),
    .makeSampleReclaimable = memorySlot<WriterHistoryMemoryPlugin_makeSampleReclaimable>(),
    .getNonReclaimableSamplesCount = memorySlot<WriterHistoryMemoryPlugin_getNonReclaimableSamplesCount>(),
    .getAppAckNonReclaimableSamplesCount = memorySlot<WriterHistoryMemoryPlugin_getAppAckNonReclaimableSamplesCount>(),
    .setLifespan = memorySlot<WriterHistoryMemoryPlugin_setLifespan>(),
    .pruneExpiredSamples = memorySlot<WriterHistoryMemoryPlugin_pruneExpiredSamples>(),
    .beginCoherentChanges = memorySlot<WriterHistoryMemoryPlugin_beginCoherentChanges>(),
    .beginSampleIteration = memorySlot<WriterHistoryMemoryPlugin_beginSampleIteration>(),
    .nextSample = memorySlot<WriterHistoryMemoryPlugin_nextSample>(),
    .endSampleIteration = memorySlot<WriterHistoryMemoryPlugin_endSampleIteration>(),
    .registerInstance = memorySlot<WriterHistoryMemoryPlugin_registerInstance>(),
    .findInstance = memorySlot<WriterHistoryMemoryPlugin_findInstance>(),
    .returnInstanceLoan = memorySlot<WriterHistoryMemoryPlugin_returnInstanceLoanSlot>(),
    .setDeadline = memorySlot<WriterHistoryMemoryPlugin_setDeadline>(),
    .setSampleKeepDuration = memorySlot<WriterHistoryMemoryPlugin_setSampleKeepDuration>(),
    .scaleSampleKeepDuration = memorySlot<WriterHistoryMemoryPlugin_scaleSampleKeepDuration>(),
    .checkDeadline = memorySlot<WriterHistoryMemoryPlugin_checkDeadline>(),
    .beginInstanceIteration = memorySlot<WriterHistoryMemoryPlugin_beginInstanceIteration>(),
    .beginInstanceIterationBySn = memorySlot<WriterHistoryMemoryPlugin_beginInstanceIterationBySn>(),
    .nextInstance = memorySlot<WriterHistoryMemoryPlugin_nextInstance>(),
    .nextInstanceBySn = memorySlot<WriterHistoryMemoryPlugin_nextInstanceBySn>(),
    .endInstanceIteration = memorySlot<WriterHistoryMemoryPlugin_endInstanceIteration>(),
    .endInstanceIterationBySn = memorySlot<WriterHistoryMemoryPlugin_endInstanceIteration>(),
    .flushBatch = memorySlot<WriterHistoryMemoryPlugin_flushBatch>(),
    .initialize = nullptr, /* set in the record to the shared no-op below */
    .destroy = nullptr,    /* set below */
    .getStatistics = WriterHistoryMemoryPlugin_getStatistics,
    .setStatistics = WriterHistoryMemoryPlugin_setStatistics,
    .getBatchInProgress = memorySlot<WriterHistoryMemoryPlugin_getBatchInProgress>(),
    .getNextSn = memorySlot<WriterHistoryMemoryPlugin_getNextSn>(),
    .getLastAvailableVirtualSn = nullptr,
    .setSampleKeepDurationMode = memorySlot<WriterHistoryMemoryPlugin_setSampleKeepDurationMode>(),
    .getSerializationBufferWithParams = memorySlot<WriterHistoryMemoryPlugin_getSerializationBufferWithParams>(),
    .returnSerializationBufferWithParams = memorySlot<WriterHistoryMemoryPlugin_returnSerializationBufferWithParams>(),
    .purgeInstance = memorySlot<WriterHistoryMemoryPlugin_purgeInstance>(),
    .assertRemoteReader = memorySlot<WriterHistoryMemoryPlugin_assertRemoteReader>(),
    .removeRemoteReader = memorySlot<WriterHistoryMemoryPlugin_removeRemoteReader>(),
    .assertAppAck = memorySlot<WriterHistoryMemoryPlugin_assertAppAck>(),
    .setDurableSubscriptions = memorySlot<WriterHistoryMemoryPlugin_setDurableSubscriptions>(),
    .getDurableSubscriptionInfo = memorySlot<WriterHistoryMemoryPlugin_getDurableSubscriptionInfo>(),
    .setDurableSubscriptionInfo = memorySlot<WriterHistoryMemoryPlugin_setDurableSubscriptionInfo>(),
    .getWriterInfo = memorySlot<WriterHistoryMemoryPlugin_getWriterInfo>(),
    .setAutopurgeInstanceOnUnregisterDelay =
        memorySlot<WriterHistoryMemoryPlugin_setAutopurgeInstanceOnUnregisterDelay>(),
    .setAutopurgeInstanceOnDisposeDelay = memorySlot<WriterHistoryMemoryPlugin_setAutopurgeInstanceOnDisposeDelay>(),
    .isSampleAppAck = memorySlot<WriterHistoryMemoryPlugin_isSampleAppAck>(),
    .getSessionSampleCount = memorySlot<WriterHistoryMemoryPlugin_getSessionSampleCount>(),
    .getCryptoTokens = nullptr,
    .returnCryptoTokens = nullptr,
    .isSampleWithinDurabilityWriterDepth = memorySlot<WriterHistoryMemoryPlugin_isSampleWithinDurabilityWriterDepth>(),
    .retransformInstance = memorySlot<WriterHistoryMemoryPlugin_retransformInstance>(),
    .retransformInstanceWithParams = nullptr,
    .retransformSample = memorySlot<WriterHistoryMemoryPlugin_retransformSample>(),
    .retransformSampleWithParams = nullptr,
    .storeKeyRevisionInterceptorState = nullptr,
    .createInstanceStateResponseSample = memorySlot<WriterHistoryMemoryPlugin_createInstanceStateResponseSample>(),
    .returnInstanceStateResponseSample = memorySlot<WriterHistoryMemoryPlugin_returnInstanceStateResponseSample>(),
    .getOriginalWriterInfoArray = memorySlot<WriterHistoryMemoryPlugin_getOriginalWriterInfoArray>(),
    .setListener = WriterHistoryMemoryPlugin_setListener,
    .maxRemoteReaderFilters = -1,
    .changeFirstNonReclaimableSnCounted = memorySlot<WriterHistoryMemoryPlugin_changeFirstNonReclaimableSnCounted>(),
    .getNonReclaimableHistoryAndSessionCount =
        memorySlot<WriterHistoryMemoryPlugin_getNonReclaimableHistoryAndSessionCount>(),
    .getSampleInlineQosPool = memorySlot<WriterHistoryMemoryPlugin_getSampleInlineQosPool>(),
    .getSampleShortInlineQosPool = memorySlot<WriterHistoryMemoryPlugin_getSampleShortInlineQosPool>(),
};

/* The in-memory plug-in reads no attributes and starts no thread. */
int32_t whMemoryInitialize(struct ZEPH_WriterHistory_Plugin *, const struct ZEPH_WriterHistory_AttributeSeq *,
                           const struct ZEPH_WriterHistory_EventParameters *) noexcept
{
    // None of the three arguments is looked at, so null attributes or event parameters give
    // success too.
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

// Frees only the record, through a slot that lies in the record itself, so the caller must not
// read any slot once this returns. It does not look for histories created through the record.
// Their destroyHistory is reached through the same record and therefore has to run first.
int32_t whMemoryDestroy(struct ZEPH_WriterHistory_Plugin *plugin) noexcept
{
    // Pairs with the ORXOsapiHeap_allocateStructure call in
    // ZEPH_WriterHistory_MemoryPlugin_create; a record from anywhere else must not come here. A
    // null record is skipped and still reported as success.
    if (plugin != nullptr) ORXOsapiHeap_freeStructure(plugin);
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

} // namespace

// Builds the record in three steps: allocate a block, copy the constant slot table over it, then
// fill the two slots the table leaves to this function. Each call yields a separate copy, so
// changing a slot in one record affects neither the table nor another record. The caller owns the
// result and gives it back through its destroy slot.
int32_t ZEPH_WriterHistory_MemoryPlugin_create(struct ZEPH_WriterHistory_Plugin **plugin) ORX_NOEXCEPT
{
    const char *const METHOD_NAME = "ZEPH_WriterHistory_MemoryPlugin_create";
    // This test comes before the first write through plugin. A null argument gives the general
    // error code here, whereas the slots further down answer PRECONDITION for theirs, and nothing
    // is logged.
    if (plugin == nullptr) return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    *plugin = nullptr;
    // The record is filled through this local pointer and handed out last, so the caller sees
    // either null or a complete record, never one with slots still to be set.
    struct ZEPH_WriterHistory_Plugin *record = nullptr;
    // What the fresh block contains does not matter, because the structure assignment after this
    // test overwrites every member.
    if (!ORXOsapiHeap_allocateStructure(&record, struct ZEPH_WriterHistory_Plugin)) {
        WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_MALLOC_FAILURE_d,
                                  (unsigned)sizeof(struct ZEPH_WriterHistory_Plugin));
        // Nothing needs undoing here: no block was obtained, and *plugin was set to null before
        // the attempt, so it holds no stale pointer.
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    *record = kMemoryPluginSlots;
    // Must follow the structure copy, which would otherwise put the table's null back. The table
    // stands above whMemoryInitialize and whMemoryDestroy in the source and so cannot name them
    // without earlier declarations.
    record->initialize = whMemoryInitialize;
    // whMemoryDestroy has internal linkage, so this slot is the way other source files reach it.
    // Without it the holder of the record could not release it through the plug-in interface.
    record->destroy = whMemoryDestroy;
    *plugin = record;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

// Does no early teardown: the history keeps its entries, pools and counts, and all releasing is
// left to destroyHistory. As the arguments are ignored, calling it twice or not at all changes
// nothing in the history.
int32_t WriterHistoryMemoryPlugin_preDestroyHistory(struct ZEPH_WriterHistory_Plugin *, void *,
                                                    struct VRAKWorker *) ORX_NOEXCEPT
{
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

// Gives a snapshot: the whole structure is copied out, so later changes in the history do not show
// in the caller's copy. The history must already have its statistics structure, since
// h->statistics is followed to reach it. Note the argument order: history comes last here but
// second in setListener, and as a void pointer it accepts any object pointer without a compiler
// error.
int32_t WriterHistoryMemoryPlugin_getStatistics(struct ZEPH_WriterHistory_Plugin *,
                                                struct ZEPH_WriterHistory_Statistics *statistics,
                                                void *history) ORX_NOEXCEPT
{
    auto *h = (struct WriterHistoryMemory *)history;
    // When this fails, *statistics keeps whatever the caller had in it, so the result code has to
    // be tested before the values are used.
    if (statistics == nullptr || h == nullptr) return ZEPH_WRITERHISTORY_RETCODE_PRECONDITION;
    *statistics = *h->statistics;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

// Takes a typed history, so the slot table wraps it in memorySlot, while getStatistics already has
// the driver's signature and is stored directly. It lends the pool pointer itself: the pool still
// belongs to the session manager and must not be deleted by the caller. A null pool is also
// reported with OK, so the caller tests *pool as well as the result code.
int32_t WriterHistoryMemoryPlugin_getSampleInlineQosPool(struct ZEPH_WriterHistory_Plugin *,
                                                         struct VRAKFastBufferPool **pool,
                                                         struct WriterHistoryMemory *history) ORX_NOEXCEPT
{
    // On this path *pool is not written and keeps its earlier value. The session manager must
    // exist by the time this is called, as the next step reads through it.
    if (pool == nullptr || history == nullptr) return ZEPH_WRITERHISTORY_RETCODE_PRECONDITION;
    *pool = history->sessionManager->sampleInlineQosPool;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

// Works like getSampleInlineQosPool but reads a separate field, so finding one pool says nothing
// about whether the other is there.
int32_t WriterHistoryMemoryPlugin_getSampleShortInlineQosPool(struct ZEPH_WriterHistory_Plugin *,
                                                              struct VRAKFastBufferPool **pool,
                                                              struct WriterHistoryMemory *history) ORX_NOEXCEPT
{
    if (pool == nullptr || history == nullptr) return ZEPH_WRITERHISTORY_RETCODE_PRECONDITION;
    *pool = history->sessionManager->sampleShortInlineQosPool;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

// Overwrites the values inside the history's own structure and leaves the h->statistics pointer
// alone, so whoever holds that pointer sees the new values. The whole structure is replaced, so to
// change one value, read all with getStatistics, edit and write back with no history operation in
// between. For example, if a value is read as 10, grows to 12 in the history and is then written
// back as 10, the growth of 2 is lost.
int32_t WriterHistoryMemoryPlugin_setStatistics(struct ZEPH_WriterHistory_Plugin *,
                                                const struct ZEPH_WriterHistory_Statistics *statistics,
                                                void *history) ORX_NOEXCEPT
{
    auto *h = (struct WriterHistoryMemory *)history;
    if (statistics == nullptr || h == nullptr) return ZEPH_WRITERHISTORY_RETCODE_PRECONDITION;
    *h->statistics = *statistics;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

// Replaces the listener the history has held so far as a whole; members of the old one are not
// merged in. The caller's structure may go away after the call, but anything its members point to
// must stay valid for as long as the history may use it.
int32_t WriterHistoryMemoryPlugin_setListener(struct ZEPH_WriterHistory_Plugin *, void *history,
                                              const struct ZEPH_WriterHistory_Listener *listener) ORX_NOEXCEPT
{
    auto *h = (struct WriterHistoryMemory *)history;
    // A null listener is refused, not read as a request to remove the present one, which then
    // stays in force.
    if (listener == nullptr || h == nullptr) return ZEPH_WRITERHISTORY_RETCODE_PRECONDITION;
    // The listener is a member of the history, not a pointer like statistics, so the copy needs no
    // allocation and cannot fail. Several members change one after another, which relies on the
    // writer's exclusive area to keep other operations of this history from reading a mix of old
    // and new.
    h->listener = *listener;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}
