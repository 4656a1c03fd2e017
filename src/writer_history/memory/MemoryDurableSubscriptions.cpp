/* Durable subscriptions of the in-memory history, the re-encoding of
 * stored serialized data, and the small per-session queries.
 */
#include <string.h>

#include "osapi/memory/Heap.h"
#include "writer_history/common_plugin/DurableSubscriptionManager.h"
#include "writer_history/common_plugin/VirtualWriterList.h"
#include "writer_history/memory/MemoryAcknowledgement_impl.h"
#include "writer_history/session/SessionManager.h"

int32_t WriterHistoryMemoryPlugin_setDurableSubscriptions(
    struct ZEPH_WriterHistory_Plugin *plugin, int32_t *freed, struct WriterHistoryMemory *history,
    const struct ZEPH_WriterHistory_DurableSubscriptionRequest *subscriptions, int32_t count,
    struct VRAKWorker *worker) ORX_NOEXCEPT
{
    const char *const METHOD_NAME = "WriterHistoryMemoryPlugin_setDurableSubscriptions";
    int32_t localFreed = 0;
    if (freed == nullptr) freed = &localFreed;
    *freed = 0;
    struct WriterHistoryDurableSubscriptionManager *manager = history->durableSubscriptionManager;
    if (manager == nullptr) return ZEPH_WRITERHISTORY_RETCODE_OK;
    if (count < 0 || (count > 0 && subscriptions == nullptr)) {
        WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return ZEPH_WRITERHISTORY_RETCODE_PRECONDITION;
    }
    for (int32_t i = 0; i < count; ++i) {
        if (WriterHistoryDurableSubscriptionManager_assertDurSub(manager, subscriptions[i].name,
                                                                 subscriptions[i].quorum, worker) == nullptr) {
            WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE, "%s\n",
                                            "Durable subscription");
            return ZEPH_WRITERHISTORY_RETCODE_ERROR;
        }
    }
    bool removed = false;
    struct VRAKSkiplistNode *node = VRAKSkiplist_getFirstNode(&manager->subscriptions);
    while (node != nullptr) {
        auto *subscription = (struct WriterHistoryDurableSubscription *)node->userData;
        node = VRAKSkiplistNode_getNext(node);
        bool requested = false;
        for (int32_t i = 0; i < count && !requested; ++i) {
            requested = subscriptions[i].name != nullptr && strcmp(subscriptions[i].name, subscription->name) == 0;
        }
        if (requested) continue;
        WriterHistoryDurableSubscriptionManager_removeDurSub(manager, subscription->name, subscription);
        removed = true;
    }
    if (!removed) return ZEPH_WRITERHISTORY_RETCODE_OK;
    if (manager->subscriptions.nodeCount > 0 &&
        WriterHistoryDurableSubscriptionManager_updateDurAckState(manager, nullptr, worker) != 1) {
        WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE, "%s\n",
                                        "Durable acknowledment subscription");
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    if (WriterHistoryMemoryPlugin_changeNonProtocolAckState(plugin, freed, history,
                                                            WRITER_HISTORY_MEMORY_ACK_MODE_DURABLE, 1, nullptr,
                                                            worker) != ZEPH_WRITERHISTORY_RETCODE_OK) {
        WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE, "%s\n",
                                        "Durable acknowledment state");
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

int32_t WriterHistoryMemoryPlugin_getDurableSubscriptionInfo(struct ZEPH_WriterHistory_Plugin *, void **info,
                                                             struct WriterHistoryMemory *history,
                                                             const char *name) ORX_NOEXCEPT
{
    *info = nullptr;
    if (history->durableSubscriptionManager == nullptr) return ZEPH_WRITERHISTORY_RETCODE_OK;
    *info = WriterHistoryDurableSubscriptionManager_findDurSub(history->durableSubscriptionManager, name);
    if (*info == nullptr) {
        WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_WARNING, "WriterHistoryMemoryPlugin_getDurableSubscriptionInfo",
                                  ORX_LOG_GET_FAILURE_s, "durable subscription");
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

int32_t WriterHistoryMemoryPlugin_setDurableSubscriptionInfo(struct ZEPH_WriterHistory_Plugin *plugin,
                                                             struct WriterHistoryMemory *history, const void *info,
                                                             struct VRAKWorker *worker) ORX_NOEXCEPT
{
    const char *const METHOD_NAME = "WriterHistoryMemoryPlugin_setDurableSubscriptionInfo";
    struct WriterHistoryDurableSubscriptionManager *manager = history->durableSubscriptionManager;
    if (manager == nullptr) return ZEPH_WRITERHISTORY_RETCODE_OK;
    const auto *given = (const struct WriterHistoryDurableSubscription *)info;
    struct WriterHistoryDurableSubscription *subscription =
        given == nullptr ? nullptr : WriterHistoryDurableSubscriptionManager_findDurSub(manager, given->name);
    if (subscription == nullptr) {
        WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "found durable subscription");
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    for (struct VRAKInlineListNode *node = VRAKInlineList_getFirst(&given->entryList); node != nullptr;
         node = VRAKInlineListNode_getNext(node)) {
        const auto *entry =
            (const struct WriterHistoryDurableSubscriptionVirtualWriter *)((struct VRAKInlineListUserDataNode *)node)
                ->userData;
        if (entry == nullptr || (entry->lastProtoAckSn.high == 0 && entry->lastProtoAckSn.low == 0)) continue;
        struct VRAKSequenceNumberInterval interval;
        memset(&interval, 0, sizeof(interval));
        interval.firstSn.low = 1;
        interval.lastSn = entry->lastProtoAckSn;
        if (WriterHistoryDurableSubscriptionManager_updateDurSubAckState(
                manager, subscription, nullptr, &entry->virtualGuid, &interval, nullptr, worker) != 1) {
            WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE, "%s\n",
                                            "Durable subscription application-acknowledgement state");
            return ZEPH_WRITERHISTORY_RETCODE_ERROR;
        }
    }
    if (WriterHistoryDurableSubscriptionManager_updateDurAckState(manager, nullptr, worker) != 1 ||
        WriterHistoryMemoryPlugin_changeNonProtocolAckState(plugin, nullptr, history,
                                                            WRITER_HISTORY_MEMORY_ACK_MODE_DURABLE, 0, nullptr,
                                                            worker) != ZEPH_WRITERHISTORY_RETCODE_OK) {
        WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "change dur ack state");
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

int32_t WriterHistoryMemoryPlugin_getWriterInfo(struct ZEPH_WriterHistory_Plugin *, void **info,
                                                struct WriterHistoryMemory *history, int32_t sessionId) ORX_NOEXCEPT
{
    struct WriterHistorySession *session = WriterHistorySessionManager_getSession(history->sessionManager, sessionId);
    *info = session != nullptr ? &session->writerInfo : nullptr;
    return session != nullptr ? ZEPH_WRITERHISTORY_RETCODE_OK : ZEPH_WRITERHISTORY_RETCODE_PRECONDITION;
}

int32_t WriterHistoryMemoryPlugin_getSessionSampleCount(struct ZEPH_WriterHistory_Plugin *, int32_t *count,
                                                        struct WriterHistoryMemory *history,
                                                        int32_t sessionId) ORX_NOEXCEPT
{
    struct WriterHistorySession *session = WriterHistorySessionManager_getSession(history->sessionManager, sessionId);
    if (session == nullptr) return ZEPH_WRITERHISTORY_RETCODE_PRECONDITION;
    *count = session->sampleCount;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

int32_t WriterHistoryMemoryPlugin_getOriginalWriterInfoArray(struct ZEPH_WriterHistory_Plugin *,
                                                             struct ZEPH_WriterHistory_OriginalWriterInfo **array,
                                                             int32_t *count, struct WriterHistoryMemory *history,
                                                             struct VRAKWorker *) ORX_NOEXCEPT
{
    if (history->virtualWriterList == nullptr) return ZEPH_WRITERHISTORY_RETCODE_PRECONDITION;
    if (!WriterHistoryVirtualWriterList_getOriginalWriterInfoArray(history->virtualWriterList, count, array)) {
        WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, "WriterHistoryMemoryPlugin_getOriginalWriterInfoArray",
                                        ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s\n", "original writer info array");
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

namespace {

/* The owner re-encodes each buffer, in encapsulation order. */
int32_t whDurSubRetransform(struct WriterHistoryMemory *history, struct VRAKBuffer *buffers, size_t stride,
                            int32_t count, const char *method, struct VRAKWorker *worker) noexcept
{
    auto callback = reinterpret_cast<ZEPH_WriterHistory_RetransformSerializedDataFunction>(
        reinterpret_cast<void (*)(void)>(history->listener.retransformSerializedData));
    if (callback == nullptr || buffers == nullptr) return ZEPH_WRITERHISTORY_RETCODE_OK;
    const struct ORXEncapsulationInfo *encapsulations = history->sessionManager->encapsulations;
    for (int32_t i = 0; i < count; ++i) {
        auto *buffer = (struct VRAKBuffer *)((char *)buffers + stride * (size_t)i);
        const uint16_t id = encapsulations != nullptr ? encapsulations[i].encapsulationId : 0;
        if (callback(&history->listener, buffer, id, worker) != 0) {
            WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_ANY_FAILURE_s, "retransform serialized data");
            return ZEPH_WRITERHISTORY_RETCODE_ERROR;
        }
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

} // namespace

int32_t WriterHistoryMemoryPlugin_retransformInstance(struct ZEPH_WriterHistory_Plugin *,
                                                      struct WriterHistoryMemoryKeyedEntry *instance,
                                                      struct WriterHistoryMemory *history,
                                                      struct VRAKWorker *worker) ORX_NOEXCEPT
{
    if (instance == nullptr) return ZEPH_WRITERHISTORY_RETCODE_PRECONDITION;
    return whDurSubRetransform(history, instance->keyData, sizeof(struct VRAKBuffer),
                               history->property.encapsulationCount, "WriterHistoryMemoryPlugin_retransformInstance",
                               worker);
}

int32_t WriterHistoryMemoryPlugin_retransformSample(struct ZEPH_WriterHistory_Plugin *,
                                                    struct ZEPH_WriterHistory_Sample *sample,
                                                    struct WriterHistoryMemory *history,
                                                    struct VRAKWorker *worker) ORX_NOEXCEPT
{
    if (sample == nullptr) return ZEPH_WRITERHISTORY_RETCODE_PRECONDITION;
    struct ZEPH_WriterHistory_SerializedData *items = WriterHistorySessionSample_serializedData(sample);
    if (items == nullptr) return ZEPH_WRITERHISTORY_RETCODE_OK;
    return whDurSubRetransform(history, &items[0].buffer, sizeof(struct ZEPH_WriterHistory_SerializedData),
                               history->property.encapsulationCount, "WriterHistoryMemoryPlugin_retransformSample",
                               worker);
}
