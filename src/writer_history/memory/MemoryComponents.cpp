/* The components that a history's options call for and that other files
 * of the writer-history module provide: the virtual-writer list, the
 * remote-reader manager and the durable-subscription manager.
 *
 * Application acknowledgement, durable subscriptions and
 * virtualWriterListEnabled each ask for the virtual-writer list and the
 * remote-reader manager; durable subscriptions also ask for the
 * durable-subscription manager (kept in memory only). Creating and
 * deleting the components belongs here and nowhere else, so adding one
 * touches only these two functions.
 *
 * Sizing, from the history's copy of the property:
 * - the virtual-writer list: virtual writers from virtualWriterListProperty
 *   (initial, maximal), samples from initialSamples and maxSamples; the
 *   retain kind (2) is read as 1 when batching, because a batch carries
 *   samples of several virtual writers under one entry;
 * - the remote-reader manager: matched readers from
 *   remoteReaderManagerProperty (initial, maximal), readers that acknowledge
 *   by application from remoteReaderListProperty's maximum, entries per
 *   reader from the virtual-writer maximum, intervals from maxSamples.
 *
 * Both components borrow from the history (the list its GUIDs, the manager
 * the list and the history's next-SN counter), so the history outlives
 * them; the managers borrow the list, so they are deleted first.
 */
#include "writer_history/common_plugin/DurableSubscriptionManager.h"
#include "writer_history/common_plugin/RemoteReaderManager.h"
#include "writer_history/common_plugin/VirtualWriterList.h"
#include "writer_history/memory/MemoryPlugin_impl.h"

int32_t WriterHistoryMemoryPlugin_createComponents(struct WriterHistoryMemory *history,
                                                   const char **failure) ORX_NOEXCEPT
{
    if (failure != nullptr) *failure = nullptr;
    history->virtualWriterList = nullptr;
    history->remoteReaderManager = nullptr;
    history->durableSubscriptionManager = nullptr;
    const struct ZEPH_WriterHistory_Property *p = &history->property;
    if (!p->durableSubscriptionsEnabled && !p->appAckEnabled && !p->virtualWriterListEnabled) return 1;

    const int32_t kind =
        (p->virtualWriterListKind == WRITER_HISTORY_VIRTUAL_WRITER_INFO_MODE_RETAIN && p->batchingEnabled)
            ? 1
            : p->virtualWriterListKind;
    history->virtualWriterList = WriterHistoryVirtualWriterList_new(
        1, kind, &history->writerGuid, &history->virtualGuid, nullptr, p->maxSamples, p->initialSamples,
        p->virtualWriterListProperty.initial, p->virtualWriterListProperty.maximal, nullptr, nullptr, p->appAckEnabled,
        p->durableSubscriptionsEnabled, nullptr);
    if (history->virtualWriterList == nullptr) {
        if (failure != nullptr) *failure = "virtual writer list";
        return 0;
    }

    struct WriterHistoryRemoteReaderManagerProperty readers;
    readers.initialRemoteReaders = p->remoteReaderManagerProperty.initial;
    readers.maxRemoteReaders = p->remoteReaderManagerProperty.maximal;
    readers.maxAppAckRemoteReaders = p->remoteReaderListProperty.maximal;
    readers.maxVirtualWriters = p->virtualWriterListProperty.maximal;
    readers.maxSamples = p->maxSamples;
    history->remoteReaderManager = WriterHistoryRemoteReaderManager_new(
        &readers, history->virtualWriterList, nullptr, &history->virtualGuid, nullptr, nullptr, &history->nextSn);
    if (history->remoteReaderManager == nullptr) {
        if (failure != nullptr) *failure = "remote reader manager";
        return 0;
    }
    if (!p->durableSubscriptionsEnabled) return 1;
    struct WriterHistoryDurableSubscriptionManagerProperty subscriptions;
    subscriptions.maxVirtualWriters = p->virtualWriterListProperty.maximal;
    subscriptions.maxSamples = p->maxSamples;
    subscriptions.maxRemoteReaders = p->remoteReaderManagerProperty.maximal;
    subscriptions.maxIntervals = 0; /* in memory: nothing is stored */
    subscriptions.ownVirtualGuid = history->virtualGuid;
    history->durableSubscriptionManager = WriterHistoryDurableSubscriptionManager_new(
        &subscriptions, history->virtualWriterList, nullptr, nullptr, nullptr);
    if (history->durableSubscriptionManager == nullptr) {
        if (failure != nullptr) *failure = "durable subscription manager";
        return 0;
    }
    return 1;
}

void WriterHistoryMemoryPlugin_deleteComponents(struct WriterHistoryMemory *history) ORX_NOEXCEPT
{
    if (history->durableSubscriptionManager != nullptr) {
        WriterHistoryDurableSubscriptionManager_delete(history->durableSubscriptionManager);
        history->durableSubscriptionManager = nullptr;
    }
    if (history->remoteReaderManager != nullptr) {
        WriterHistoryRemoteReaderManager_delete(history->remoteReaderManager);
        history->remoteReaderManager = nullptr;
    }
    if (history->virtualWriterList != nullptr) {
        WriterHistoryVirtualWriterList_delete(history->virtualWriterList);
        history->virtualWriterList = nullptr;
    }
}
