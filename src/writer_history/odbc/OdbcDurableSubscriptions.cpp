/* The durable subscriptions of a durable history and the queries on its
 * virtual writers: the subscription list and one subscription's
 * acknowledgement state, the writer information, the last virtual SNs,
 * whether a sample is application-acknowledged, and the owner listener.
 *
 * The subscriptions live in the history's durable-subscription manager;
 * with durable_subscription_max_intervals above 0 it keeps them in the
 * writer's DS table, so that their acknowledgement state outlives the
 * process. Under the writer's exclusive area; nothing locks.
 */
#include <string.h>

#include "writer_history/common_plugin/DurableSubscriptionManager.h"
#include "writer_history/common_plugin/RemoteReaderManager.h"
#include "writer_history/odbc/OdbcPlugin_impl.h"

namespace zeph::writer_history::detail {
namespace {


bool usesDurableSubscriptions(const struct WriterHistoryOdbc *h) noexcept
{
    return h->settings.durableSubscriptions && h->durableSubscriptionManager != nullptr;
}

bool named(const struct ZEPH_WriterHistory_DurableSubscriptionRequest *entries, int32_t count,
           const char *name) noexcept
{
    for (int32_t k = 0; k < count; ++k) {
        if (entries[k].name != nullptr && strcmp(entries[k].name, name) == 0) return true;
    }
    return false;
}

/* Removes the subscriptions whose names are not given; true when any
 * went. */
bool removeUnnamed(struct WriterHistoryDurableSubscriptionManager *m,
                   const struct ZEPH_WriterHistory_DurableSubscriptionRequest *entries, int32_t count) noexcept
{
    bool removed = false;
    struct VRAKSkiplistNode *node = VRAKSkiplist_getFirstNode(&m->subscriptions);
    while (node != nullptr) {
        struct VRAKSkiplistNode *next = VRAKSkiplistNode_getNext(node);
        auto *subscription = static_cast<struct WriterHistoryDurableSubscription *>(node->userData);
        if (!named(entries, count, subscription->name)) {
            WriterHistoryDurableSubscriptionManager_removeDurSub(m, subscription->name, subscription);
            removed = true;
        }
        node = next;
    }
    return removed;
}

} // namespace
} // namespace zeph::writer_history::detail

using namespace zeph::writer_history::detail;

int32_t
WriterHistoryOdbcPlugin_setDurableSubscriptions(struct ZEPH_WriterHistory_Plugin *, int32_t *changed,
                                                struct WriterHistoryOdbc *h,
                                                const struct ZEPH_WriterHistory_DurableSubscriptionRequest *entries,
                                                int32_t count, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcPlugin_setDurableSubscriptions";
    if (changed != nullptr) *changed = 0;
    if (refusedAsNotAllowed(h, METHOD_NAME)) return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    if (!usesDurableSubscriptions(h)) return ZEPH_WRITERHISTORY_RETCODE_OK;
    if (WriterHistoryOdbc_preamble(h, METHOD_NAME) != ZEPH_WRITERHISTORY_RETCODE_OK) {
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    if (count < 0 || (count > 0 && entries == nullptr)) count = 0;
    struct WriterHistoryDurableSubscriptionManager *m = h->durableSubscriptionManager;
    for (int32_t k = 0; k < count; ++k) {
        if (entries[k].name == nullptr || WriterHistoryDurableSubscriptionManager_assertDurSub(
                                              m, entries[k].name, entries[k].quorum, worker) == nullptr) {
            WRITER_HISTORY_ODBC_LOG(ORX_LOG_BIT_FATAL, METHOD_NAME, ORX_LOG_ASSERT_FAILURE_s, "durable subscription");
            h->notAllowed = 1;
            return ZEPH_WRITERHISTORY_RETCODE_ERROR;
        }
    }
    if (removeUnnamed(m, entries, count)) {
        if (m->subscriptions.nodeCount > 0 &&
            WriterHistoryDurableSubscriptionManager_updateDurAckState(m, nullptr, worker) != 1) {
            logParamText(ORX_LOG_BIT_FATAL, METHOD_NAME, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE,
                         "Durable acknowledgement state\n");
            h->notAllowed = 1;
            return ZEPH_WRITERHISTORY_RETCODE_ERROR;
        }
        if (changeAckState(h, changed, false, true, worker) != ZEPH_WRITERHISTORY_RETCODE_OK) {
            logOdbcFailure(ORX_LOG_BIT_FATAL, METHOD_NAME, "change dur ack state");
            h->notAllowed = 1;
            return ZEPH_WRITERHISTORY_RETCODE_ERROR;
        }
    }
    if (h->settings.maxIntervals > 0 && !WriterHistoryDurableSubscriptionManager_syncDurSubWithDb(m)) {
        logOdbcFailure(ORX_LOG_BIT_FATAL, METHOD_NAME, "synchronize dur sub with DB");
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    if (!commitWhenConfigured(h, METHOD_NAME)) {
        h->notAllowed = 1;
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

int32_t WriterHistoryOdbcPlugin_getDurableSubscriptionInfo(struct ZEPH_WriterHistory_Plugin *, void **info,
                                                           struct WriterHistoryOdbc *h, const char *name) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcPlugin_getDurableSubscriptionInfo";
    if (info != nullptr) *info = nullptr;
    if (!usesDurableSubscriptions(h)) return ZEPH_WRITERHISTORY_RETCODE_OK;
    if (refusedAsNotAllowed(h, METHOD_NAME)) return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    struct WriterHistoryDurableSubscription *subscription =
        name == nullptr ? nullptr
                        : WriterHistoryDurableSubscriptionManager_findDurSub(h->durableSubscriptionManager, name);
    if (subscription == nullptr) {
        WRITER_HISTORY_ODBC_LOG(ORX_LOG_BIT_WARNING, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "found durable subscription");
    } else if (info != nullptr) {
        *info = subscription;
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

int32_t WriterHistoryOdbcPlugin_setDurableSubscriptionInfo(struct ZEPH_WriterHistory_Plugin *,
                                                           struct WriterHistoryOdbc *h, const void *info,
                                                           struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcPlugin_setDurableSubscriptionInfo";
    if (!usesDurableSubscriptions(h)) return ZEPH_WRITERHISTORY_RETCODE_OK;
    if (refusedAsNotAllowed(h, METHOD_NAME)) return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    struct WriterHistoryDurableSubscriptionManager *m = h->durableSubscriptionManager;
    const auto *given = static_cast<const struct WriterHistoryDurableSubscription *>(info);
    struct WriterHistoryDurableSubscription *subscription =
        given == nullptr ? nullptr : WriterHistoryDurableSubscriptionManager_findDurSub(m, given->name);
    if (subscription == nullptr) {
        WRITER_HISTORY_ODBC_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "found durable subscription");
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    for (struct VRAKInlineListNode *node = VRAKInlineList_getFirst(&given->entryList); node != nullptr;
         node = VRAKInlineListNode_getNext(node)) {
        const auto *entry = static_cast<const struct WriterHistoryDurableSubscriptionVirtualWriter *>(
            ((struct VRAKInlineListUserDataNode *)node)->userData);
        if (entry == nullptr || (entry->lastProtoAckSn.high == 0 && entry->lastProtoAckSn.low == 0)) continue;
        struct VRAKSequenceNumberInterval interval;
        memset(&interval, 0, sizeof(interval));
        interval.firstSn.low = 1;
        interval.lastSn = entry->lastProtoAckSn;
        if (WriterHistoryDurableSubscriptionManager_updateDurSubAckState(m, subscription, nullptr, &entry->virtualGuid,
                                                                         &interval, nullptr, worker) != 1) {
            logParamText(ORX_LOG_BIT_FATAL, METHOD_NAME, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE,
                         "Durable subscription application-acknowledgement state\n");
            h->notAllowed = 1;
            return ZEPH_WRITERHISTORY_RETCODE_ERROR;
        }
    }
    const struct ORXNtpTime &period = h->ackPeriod;
    if (period.sec == 0 && period.frac == 0 &&
        (WriterHistoryDurableSubscriptionManager_updateDurAckState(m, nullptr, worker) != 1 ||
         changeAckState(h, nullptr, true, true, worker) != ZEPH_WRITERHISTORY_RETCODE_OK)) {
        logOdbcFailure(ORX_LOG_BIT_FATAL, METHOD_NAME, "change dur ack state");
        h->notAllowed = 1;
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

int32_t WriterHistoryOdbcPlugin_getWriterInfo(struct ZEPH_WriterHistory_Plugin *, void **info,
                                              struct WriterHistoryOdbc *h, int32_t) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcPlugin_getWriterInfo";
    if (info != nullptr) *info = nullptr;
    if (refusedAsNotAllowed(h, METHOD_NAME)) return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    struct WriterHistoryVirtualWriterList *list = h->virtualWriterList;
    if (list == nullptr) return ZEPH_WRITERHISTORY_RETCODE_OK;
    if (!h->settings.inMemoryState) {
        WriterHistoryVirtualWriterList_markAllForRefresh(list);
        WriterHistoryVirtualWriterList_refreshVirtualWriterInfo(list, nullptr, nullptr);
    }
    if (info != nullptr) *info = &list->writerInfo;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

int32_t WriterHistoryOdbcPlugin_getLastAvailableVirtualSn(struct ZEPH_WriterHistory_Plugin *,
                                                          struct VRAKSequenceNumber *sn, struct WriterHistoryOdbc *h,
                                                          const struct MIGRtpsGuid *virtualGuid) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcPlugin_getLastAvailableVirtualSn";
    if (WriterHistoryOdbc_preamble(h, METHOD_NAME) != ZEPH_WRITERHISTORY_RETCODE_OK) {
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    struct VRAKSequenceNumber last = {0, 0};
    struct WriterHistoryVirtualWriterList *list = h->virtualWriterList;
    struct WriterHistoryVirtualWriter *vw = list != nullptr && virtualGuid != nullptr
                                                ? WriterHistoryVirtualWriterList_findVirtualWriter(list, virtualGuid)
                                                : nullptr;
    if (vw != nullptr && !WriterHistoryVirtualWriterList_getLastVirtualSn(list, vw, &last)) last = {0, 0};
    if (sn != nullptr) *sn = last;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

int32_t WriterHistoryOdbcPlugin_isSampleAppAck(struct ZEPH_WriterHistory_Plugin *, int32_t *acknowledged,
                                               struct WriterHistoryOdbc *h,
                                               const struct ZEPH_WriterHistory_OriginalWriterInfo *identity,
                                               struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcPlugin_isSampleAppAck";
    if (refusedAsNotAllowed(h, METHOD_NAME)) return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    if (!h->settings.appAck || h->virtualWriterList == nullptr || identity == nullptr) {
        WRITER_HISTORY_ODBC_LOG(ORX_LOG_BIT_FATAL, METHOD_NAME, ORX_LOG_PRECONDITION_FAILURE);
        return 1;
    }
    const int32_t yes = WriterHistoryVirtualWriterList_isSampleAppAck(
        h->virtualWriterList, nullptr, &identity->virtualGuid, &identity->lastVirtualSn, worker);
    if (acknowledged != nullptr) *acknowledged = yes ? 1 : 0;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

int32_t WriterHistoryOdbcPlugin_getOriginalWriterInfoArray(struct ZEPH_WriterHistory_Plugin *,
                                                           struct ZEPH_WriterHistory_OriginalWriterInfo **array,
                                                           int32_t *count, struct WriterHistoryOdbc *h,
                                                           struct VRAKWorker *) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcPlugin_getOriginalWriterInfoArray";
    if (h->virtualWriterList == nullptr) return 1;
    if (!WriterHistoryVirtualWriterList_getOriginalWriterInfoArray(h->virtualWriterList, count, array)) {
        logParamText(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE, "original writer info array");
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

int32_t WriterHistoryOdbcPlugin_setListener(struct ZEPH_WriterHistory_Plugin *, void *history,
                                            const struct ZEPH_WriterHistory_Listener *listener) noexcept
{
    auto *h = static_cast<struct WriterHistoryOdbc *>(history);
    if (h != nullptr && listener != nullptr) h->listener = *listener;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}
