/* Application acknowledgement, remote readers and durable subscriptions of
 * a durable history, and the pass that turns the acknowledgement state into
 * sample-table changes.
 *
 * The bookkeeping lives in the history's remote-reader manager, durable-
 * subscription manager and virtual-writer list (common_plugin): an APP_ACK
 * is folded there, which puts the virtual writers whose acknowledged
 * intervals grew on the list's changed lists. changeAckState works those
 * lists off: per newly acknowledged interval one statement deletes (a
 * volatile history) or marks the rows that became reclaimable, a second
 * marks the rest. It runs inside the operation when ack_period is 0, else
 * from the acknowledgement event.
 *
 * Counts stay row-based (OdbcAck.cpp): a row counts as non-reclaimable
 * while its state is below KEEP_IF_POSSIBLE or an acknowledgement byte in
 * use is 0. A cached sample's bytes follow in memory; its row is changed by
 * the same interval statements, which count it once.
 *
 * Under the writer's exclusive area (the operations are called with it
 * held; the acknowledgement event enters it); nothing locks.
 */
#include <string.h>

#include "mig/rtps/AppAck.h"
#include "writer_history/common_plugin/DurableSubscriptionManager.h"
#include "writer_history/common_plugin/RemoteReaderManager.h"
#include "writer_history/odbc/OdbcPlugin_impl.h"

namespace zeph::writer_history::detail {
namespace {

constexpr const char *kAssertAppAck = "WriterHistoryOdbcPlugin_assertAppAck";
constexpr const char *kChangeAckState = "WriterHistoryOdbcPlugin_changeAppAckState";

bool isZero(const struct ORXNtpTime &t) noexcept { return t.sec == 0 && t.frac == 0; }

/* The refusal: the not-allowed flag set for good, result 2. */
int32_t failForGood(struct WriterHistoryOdbc *h, const char *method, const char *text) noexcept
{
    logOdbcFailure(ORX_LOG_BIT_FATAL, method, text);
    h->notAllowed = 1;
    return ZEPH_WRITERHISTORY_RETCODE_ERROR;
}

int32_t failUpdate(struct WriterHistoryOdbc *h, const char *method, const char *text) noexcept
{
    logParamText(ORX_LOG_BIT_FATAL, method, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE, text);
    h->notAllowed = 1;
    return ZEPH_WRITERHISTORY_RETCODE_ERROR;
}

int32_t appAckReaderCount(const struct WriterHistoryOdbc *h) noexcept
{
    return h->remoteReaderManager != nullptr ? h->remoteReaderManager->appAckRemoteReaderList.nodeCount : 0;
}

int32_t durableSubscriptionCount(const struct WriterHistoryOdbc *h) noexcept
{
    return h->settings.durableSubscriptions && h->durableSubscriptionManager != nullptr
               ? h->durableSubscriptionManager->subscriptions.nodeCount
               : 0;
}

/* The two kinds of acknowledgement that changeAckState applies: which
 * byte, which changed list of the virtual-writer list, which statements. */
struct AckKind {
    bool application;
    int32_t readers; /* A or D: application-acknowledging readers, durable subscriptions */
};

struct VRAKInlineList *changedListOf(struct WriterHistoryVirtualWriterList *list, const AckKind &kind) noexcept
{
    return kind.application ? &list->appAckChangedList : &list->durAckChangedList;
}

/* The virtual writer leaves the changed list of the kind, its newly
 * acknowledged intervals done. */
void leaveChangedList(struct WriterHistoryVirtualWriterList *list, struct WriterHistoryVirtualWriter *vw,
                      const AckKind &kind) noexcept
{
    struct VRAKInlineListUserDataNode *node = kind.application ? &vw->appAckChangedNode : &vw->durAckChangedNode;
    if (node->node.inlineList == changedListOf(list, kind)) {
        VRAKInlineList_removeNodeEA(changedListOf(list, kind), &node->node);
    }
    VRAKSequenceNumberIntervalList_clear(kind.application ? &vw->appAckDifferentialIntervals
                                                          : &vw->durAckDifferentialIntervals);
    if (kind.application) {
        vw->appAckChanged = 0;
    } else {
        vw->durAckChanged = 0;
    }
}

/* One cached sample's bytes from the bookkeeping; a volatile history
 * removes it once nothing holds it. 1, or 0 on a failure (logged). */
bool acknowledgeCachedSample(struct WriterHistoryOdbc *h, struct WriterHistoryOdbcSample *sample,
                             const AckKind &appKind, const AckKind &durKind, int32_t *changed,
                             struct VRAKWorker *worker) noexcept
{
    struct WriterHistoryVirtualWriterList *list = h->virtualWriterList;
    struct WriterHistoryVirtualWriter *vw = nullptr;
    const bool wasReclaimable = sample->isAppAck != 0 && sample->isDurAck != 0;
    if (sample->isAppAck == 0) {
        if (appKind.readers == 0 || list == nullptr) {
            sample->isAppAck = 1;
        } else {
            int32_t reason = 0;
            int32_t existed = 0;
            const struct VRAKSequenceNumber none = {0, 0};
            vw = WriterHistoryVirtualWriterList_assertVirtualWriter(list, &reason, &existed, &sample->virtualGuid, 0,
                                                                    &none, &none, &none, &none, worker);
            if (vw == nullptr) {
                const bool limit = reason == ZEPH_WRITERHISTORY_RETCODE_OUT_OF_RESOURCES;
                WRITER_HISTORY_ODBC_LOG(limit ? ORX_LOG_BIT_ERROR : ORX_LOG_BIT_FATAL, kChangeAckState,
                                        ORX_LOG_CREATION_FAILURE_s, "virtual writer");
                if (!limit) return false;
                sample->isAppAck = 1;
            } else {
                sample->isAppAck = WriterHistoryVirtualWriterList_isSampleAppAck(list, vw, &sample->virtualGuid,
                                                                                 &sample->virtualSn, worker)
                                       ? 1
                                       : 0;
            }
        }
    }
    if (sample->isDurAck == 0) {
        sample->isDurAck = durKind.readers == 0 || list == nullptr
                               ? 1
                               : (WriterHistoryVirtualWriterList_isSampleDurAck(list, vw, &sample->virtualGuid,
                                                                                &sample->virtualSn, &sample->sn, worker)
                                      ? 1
                                      : 0);
    }
    if (h->settings.keepsReclaimable || wasReclaimable || !sample->isAppAck || !sample->isDurAck ||
        sample->sampleState < WRITER_HISTORY_ODBC_SAMPLE_STATE_KEEP_IF_POSSIBLE) {
        return true;
    }
    /* The row still counts as unacknowledged: it leaves with the record. */
    struct WriterHistoryOdbcInstance *instance = sample->instance;
    const bool counted = sample->rowExists != 0;
    const struct VRAKSequenceNumber sn = sample->sn;
    int32_t removed = 0;
    int32_t instanceRemoved = 0;
    if (!WriterHistoryOdbcPlugin_checkRemoveSample(&removed, &instanceRemoved, h, sample, 1, 1, worker)) {
        logOdbcFailure(ORX_LOG_BIT_FATAL, kChangeAckState, "check sample removal");
        return false;
    }
    if (!removed) return true;
    *changed = 1;
    if (counted) {
        if (h->state.nonReclaimableCount > 0) --h->state.nonReclaimableCount;
        if (!instanceRemoved && instance != nullptr && instance->nonReclaimableCount > 0) {
            --instance->nonReclaimableCount;
        }
    }
    h->state.firstAvailableSn = kUnknownSn;
    if (h->settings.inMemoryState) WriterHistoryOdbc_removeSampleInfoBySn(h, &sn, worker);
    return true;
}

bool acknowledgeCachedSamples(struct WriterHistoryOdbc *h, const AckKind &appKind, const AckKind &durKind,
                              int32_t *changed, struct VRAKWorker *worker) noexcept
{
    void *record = nullptr;
    WriterHistoryOdbcCache_rewind(&h->sampleCache);
    while (WriterHistoryOdbcCache_nextNode(&record, &h->sampleCache)) {
        if (!acknowledgeCachedSample(h, static_cast<struct WriterHistoryOdbcSample *>(record), appKind, durKind,
                                     changed, worker)) {
            return false;
        }
    }
    return true;
}

/* The statements of one interval of one virtual writer: rows that became
 * reclaimable (deleted or marked) are added to *reclaimed. */
bool applyInterval(struct WriterHistoryOdbc *h, const AckKind &kind, const struct VRAKSequenceNumber &first,
                   const struct VRAKSequenceNumber &last, int64_t *reclaimed) noexcept
{
    struct WriterHistoryOdbcParameterArea *p = &h->rows.parameters;
    p->virtualSn = WriterHistoryOdbc_snToBigint(&first);
    p->virtualSnEnd = WriterHistoryOdbc_snToBigint(&last);
    DLDRIVERSqlHandle ifAck =
        kind.application ? h->statements.changeAppAckStateIfAckStmt : h->statements.changeDurAckStateIfAckStmt;
    DLDRIVERSqlHandle rest =
        kind.application ? h->statements.changeAppAckStateStmt : h->statements.changeDurAckStateStmt;
    const char *action = kind.application ? "change appack state if ack" : "change durack state if ack";
    int64_t rows = 0;
    if (!executeCounted(h, ifAck, &rows, kChangeAckState, action)) return false;
    *reclaimed += rows;
    if (p->virtualSnEnd - p->virtualSn + 1 <= rows) return true;
    int64_t marked = 0;
    return executeCounted(h, rest, &marked, kChangeAckState, action);
}

/* Works off the changed list of the kind. */
bool applyChangedVirtualWriters(struct WriterHistoryOdbc *h, const AckKind &kind, int64_t *reclaimed,
                                struct VRAKWorker *worker) noexcept
{
    struct WriterHistoryVirtualWriterList *list = h->virtualWriterList;
    if (list == nullptr) return true;
    struct VRAKInlineList *changed = changedListOf(list, kind);
    while (VRAKInlineList_getFirst(changed) != nullptr) {
        auto *node = (struct VRAKInlineListUserDataNode *)VRAKInlineList_getFirst(changed);
        auto *vw = static_cast<struct WriterHistoryVirtualWriter *>(node->userData);
        const bool own = MIGRtpsGuid_compareFunction(&vw->virtualGuid, &h->virtualGuid) == 0;
        if (!(own && kind.application && h->skipOwnWriterAck)) {
            (void)WriterHistoryOdbc_guidToColumn(&h->rows.sample->virtualGuid, &vw->virtualGuid);
            if (kind.readers == 0) {
                WriterHistoryVirtualWriterList_refreshVirtualWriterInfo(list, vw, worker);
                if (!applyInterval(h, kind, WHVW_FIRST_VIRTUAL_SN(vw), WHVW_LAST_VIRTUAL_SN(vw), reclaimed)) {
                    return false;
                }
            } else {
                struct VRAKSequenceNumberIntervalList *intervals =
                    kind.application ? &vw->appAckDifferentialIntervals : &vw->durAckDifferentialIntervals;
                for (struct VRAKSequenceNumberInterval *i = VRAKSequenceNumberIntervalList_getFirstInterval(intervals);
                     i != nullptr; i = VRAKSequenceNumberIntervalList_getNextInterval(intervals)) {
                    if (!applyInterval(h, kind, i->firstSn, i->lastSn, reclaimed)) return false;
                }
            }
        }
        leaveChangedList(list, vw, kind);
    }
    return true;
}

/* The counts after the statements reclaimed rows. */
bool noteReclaimedRows(struct WriterHistoryOdbc *h, int64_t reclaimed, int32_t *changed) noexcept
{
    struct WriterHistoryOdbcHistoryState *s = &h->state;
    if (!h->settings.keepsReclaimable && (int64_t)s->sampleCount - reclaimed == (int64_t)s->deletedRowCount &&
        reclaimed > 0 && !updateWriterHistoryRow(h, kChangeAckState)) {
        return false;
    }
    if (reclaimed <= 0) return true;
    const int32_t n = reclaimed > INT32_MAX ? INT32_MAX : (int32_t)reclaimed;
    if (!h->settings.keepsReclaimable) {
        s->sampleCount = s->sampleCount > n ? s->sampleCount - n : 0;
        h->statistics.sampleCount = s->sampleCount;
        s->firstAvailableSn = kUnknownSn;
        /* Rows went under cached instances' records. */
        if (!h->settings.inMemoryState && !WriterHistoryOdbc_recountCachedInstanceSamples(h, kChangeAckState)) {
            return false;
        }
    }
    s->nonReclaimableCount = s->nonReclaimableCount > n ? s->nonReclaimableCount - n : 0;
    *changed = 1;
    return true;
}

} // namespace

int32_t changeAckState(struct WriterHistoryOdbc *h, int32_t *changed, bool commit, bool durableOnly,
                       struct VRAKWorker *worker) noexcept
{
    int32_t local = 0;
    if (changed == nullptr) changed = &local;
    *changed = 0;
    const AckKind appKind = {true, appAckReaderCount(h)};
    const AckKind durKind = {false, durableSubscriptionCount(h)};
    if (!acknowledgeCachedSamples(h, appKind, durKind, changed, worker)) return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    struct VRAKSequenceNumber first;
    if (!WriterHistoryOdbcPlugin_computeFirstAvailableSn(&first, h)) {
        logOdbcFailure(ORX_LOG_BIT_FATAL, kChangeAckState, "get first available sn");
        return ZEPH_WRITERHISTORY_RETCODE_OK; /* the changed lists stay for the next pass */
    }
    int64_t reclaimed = 0;
    if (h->settings.appAck && !durableOnly && !applyChangedVirtualWriters(h, appKind, &reclaimed, worker)) {
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    if (h->settings.durableSubscriptions && !applyChangedVirtualWriters(h, durKind, &reclaimed, worker)) {
        logOdbcFailure(ORX_LOG_BIT_FATAL, kChangeAckState, "change dur ack state");
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    if (!noteReclaimedRows(h, reclaimed, changed)) return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    if (commit && h->connection->perOperationCommit && !commitWhenConfigured(h, kChangeAckState)) {
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

namespace {

/* Steps 4 to 6 of one APP_ACK record for a durable-subscription reader:
 * the subscription's state, and the reader's position in the writer's own
 * SN space handed to it. 0 or 2. */
int32_t updateDurableSubscription(struct WriterHistoryOdbc *h, struct WriterHistoryRemoteReader *reader,
                                  const struct MIGRtpsGuid *virtualGuid,
                                  const struct VRAKSequenceNumberIntervalList *added, bool *ownChanged,
                                  struct VRAKWorker *worker) noexcept
{
    struct WriterHistoryDurableSubscriptionManager *m = h->durableSubscriptionManager;
    const char *text = "Durable subscription application-acknowledgement state\n";
    if (WriterHistoryDurableSubscriptionManager_updateDurSubAckState(m, nullptr, reader, virtualGuid, nullptr, added,
                                                                     worker) != 1) {
        return failUpdate(h, kAssertAppAck, text);
    }
    if (!WriterHistoryRemoteReaderManager_refreshRemoteReaderInfo(h->remoteReaderManager, reader)) {
        logOdbcFailure(ORX_LOG_BIT_ERROR, kAssertAppAck, "refresh remote reader info from database");
    }
    if (VRAKSequenceNumber_compareValues(&reader->firstNonAppAckSn, &reader->reportedFirstNonAppAckSn) <= 0) {
        return ZEPH_WRITERHISTORY_RETCODE_OK;
    }
    struct VRAKSequenceNumberInterval own;
    memset(&own, 0, sizeof(own));
    own.firstSn = reader->reportedFirstNonAppAckSn;
    if (own.firstSn.high == 0 && own.firstSn.low == 0) own.firstSn.low = 1;
    own.lastSn = VRAKSequenceNumber_fromBits(VRAKSequenceNumber_toBits(&reader->firstNonAppAckSn) - 1u);
    reader->reportedFirstNonAppAckSn = reader->firstNonAppAckSn;
    if (WriterHistoryDurableSubscriptionManager_updateDurSubAckState(m, nullptr, reader, &h->virtualGuid, &own, nullptr,
                                                                     worker) != 1) {
        return failUpdate(h, kAssertAppAck, text);
    }
    *ownChanged = true;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

/* The owner hears of each stored sample of the virtual writer that the
 * record newly acknowledges: the record's intervals from the first newly
 * acknowledged SN on, walked through the virtual-sample iteration. A failed
 * callback or an unknown virtual writer is only logged. 0 or 2. */
int32_t notifyAppAck(struct WriterHistoryOdbc *h, struct WriterHistoryRemoteReader *reader,
                     struct MIGRtpsAppAckPerVirtualWriter *record, const struct VRAKSequenceNumberIntervalList *added,
                     void *gate, struct VRAKWorker *worker) noexcept
{
    auto callback = reinterpret_cast<ZEPH_WriterHistory_OnApplicationAcknowledgementFunction>(
        reinterpret_cast<void (*)(void)>(h->listener.onApplicationAcknowledgement));
    if (callback == nullptr || gate == nullptr) return ZEPH_WRITERHISTORY_RETCODE_OK;
    if (WriterHistoryVirtualWriterList_findVirtualWriter(h->virtualWriterList, &record->virtualGuid) == nullptr) {
        WRITER_HISTORY_ODBC_LOG(ORX_LOG_BIT_ERROR, kAssertAppAck, ORX_LOG_GET_FAILURE_s, "virtual writer");
        return ZEPH_WRITERHISTORY_RETCODE_OK;
    }
    const struct VRAKSequenceNumberInterval *firstAdded =
        VRAKSequenceNumberIntervalList_getFirstInterval(const_cast<struct VRAKSequenceNumberIntervalList *>(added));
    if (firstAdded == nullptr) return ZEPH_WRITERHISTORY_RETCODE_OK;
    const struct VRAKSequenceNumber from = firstAdded->firstSn;
    bool first = true;
    for (struct MIGRtpsAppAckInterval *interval = MIGRtpsAppAckPerVirtualWriter_getFirstInterval(record, worker);
         interval != nullptr; interval = MIGRtpsAppAckPerVirtualWriter_getNextInterval(record, worker)) {
        const struct VRAKSequenceNumber last = interval->interval.lastSn;
        if (VRAKSequenceNumber_compareValues(&last, &from) < 0) continue;
        const struct VRAKSequenceNumber start = first ? from : interval->interval.firstSn;
        first = false;
        (void)WriterHistoryOdbc_guidToColumn(&h->rows.sample->virtualGuid, &record->virtualGuid);
        if (WriterHistoryOdbcPlugin_beginVirtualSampleIteration(h, &start, worker) != ZEPH_WRITERHISTORY_RETCODE_OK) {
            return failForGood(h, kAssertAppAck, "begin virtual sample iteration");
        }
        const struct VRAKBuffer response = interval->interval.userData;
        for (;;) {
            struct WriterHistoryOdbcSample *sample = nullptr;
            if (WriterHistoryOdbcPlugin_nextSampleI(h, &sample, worker) != ZEPH_WRITERHISTORY_RETCODE_OK) {
                (void)WriterHistoryOdbcPlugin_endSampleIterationI(h, worker);
                return failForGood(h, kAssertAppAck, "get next virtual sample");
            }
            if (sample == nullptr || VRAKSequenceNumber_compareValues(&sample->virtualSn, &last) > 0) break;
            if (callback(&h->listener, &record->virtualGuid, &sample->virtualSn, nullptr, &response, &reader->guid,
                         nullptr, gate) != 0) {
                logOdbcFailure(ORX_LOG_BIT_ERROR, kAssertAppAck, "calling on_app_ack");
            }
        }
        if (WriterHistoryOdbcPlugin_endSampleIterationI(h, worker) != ZEPH_WRITERHISTORY_RETCODE_OK) {
            return failForGood(h, kAssertAppAck, "end virtual sample iteration");
        }
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

/* One virtual writer's record of an APP_ACK. 0 or 2; *changed set when
 * rows or records changed. */
int32_t assertAppAckForVirtualWriter(struct WriterHistoryOdbc *h, struct WriterHistoryRemoteReader *reader,
                                     struct MIGRtpsAppAckPerVirtualWriter *record, int32_t *changed, void *gate,
                                     struct VRAKWorker *worker) noexcept
{
    struct WriterHistoryRemoteReaderManager *readers = h->remoteReaderManager;
    struct VRAKSequenceNumberIntervalList *added = nullptr;
    if (!WriterHistoryRemoteReaderManager_updateRemoteReaderAppAckState(readers, &added, reader, record, worker)) {
        return failForGood(h, kAssertAppAck, "update remote reader app ack state");
    }
    if (added == nullptr || VRAKSequenceNumberIntervalList_getIntervalCount(added) == 0) {
        return ZEPH_WRITERHISTORY_RETCODE_OK;
    }
    bool ownChanged = false;
    const bool durable =
        h->settings.durableSubscriptions && h->durableSubscriptionManager != nullptr && reader->hasDurSubName;
    if (durable) {
        const int32_t rc = updateDurableSubscription(h, reader, &record->virtualGuid, added, &ownChanged, worker);
        if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) return rc;
    }
    if (!isZero(h->ackPeriod)) return notifyAppAck(h, reader, record, added, gate, worker);
    if (WriterHistoryOdbc_preamble(h, kAssertAppAck) != ZEPH_WRITERHISTORY_RETCODE_OK) {
        h->notAllowed = 1;
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    if (!WriterHistoryRemoteReaderManager_updateAppAckState(readers, &record->virtualGuid, worker)) {
        return failUpdate(h, kAssertAppAck, "Application-acknowledgement state\n");
    }
    if (durable && (WriterHistoryDurableSubscriptionManager_updateDurAckState(h->durableSubscriptionManager,
                                                                              &record->virtualGuid, worker) != 1 ||
                    (ownChanged && WriterHistoryDurableSubscriptionManager_updateDurAckState(
                                       h->durableSubscriptionManager, &h->virtualGuid, worker) != 1))) {
        return failUpdate(h, kAssertAppAck, "Durable acknowledgement state\n");
    }
    /* Before the rows of the acknowledged samples may go. */
    const int32_t notified = notifyAppAck(h, reader, record, added, gate, worker);
    if (notified != ZEPH_WRITERHISTORY_RETCODE_OK) return notified;
    int32_t rowsChanged = 0;
    if (changeAckState(h, &rowsChanged, false, false, worker) != ZEPH_WRITERHISTORY_RETCODE_OK) {
        return failForGood(h, kAssertAppAck, "change app ack state");
    }
    if (rowsChanged) *changed = 1;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

} // namespace

int32_t assertAppAckRecords(struct WriterHistoryOdbc *h, int32_t *changed, struct WriterHistoryRemoteReader *reader,
                            struct MIGRtpsAppAck *appAck, struct MIGRtpsAppAckPerVirtualWriter *single, void *gate,
                            struct VRAKWorker *worker) noexcept
{
    int32_t local = 0;
    if (changed == nullptr) changed = &local;
    *changed = 0;
    struct MIGRtpsAppAckPerVirtualWriter *record =
        single != nullptr ? single : MIGRtpsAppAck_getFirstVirtualWriter(appAck);
    while (record != nullptr) {
        const int32_t rc = assertAppAckForVirtualWriter(h, reader, record, changed, gate, worker);
        if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) return rc;
        record = single != nullptr ? nullptr : MIGRtpsAppAck_getNextVirtualWriter(appAck);
    }
    if (!commitWhenConfigured(h, kAssertAppAck)) {
        return failForGood(h, kAssertAppAck, "commit transaction");
    }
    const struct ORXNtpTime &delay = h->property.autopurgeDisposedInstancesDelay;
    if (h->settings.keyed && isZero(delay) &&
        !WriterHistoryOdbcPlugin_purgeReclaimableDisposedInstances(h, nullptr, worker)) {
        return failForGood(h, kAssertAppAck, "purge reclaimable disposed instances");
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

namespace {

/* Acknowledges [1, last virtual SN] of every virtual writer on behalf of a
 * departing reader. 1, or 0 (logged; the caller sets the flag). */
int32_t appAckAllSamplesForReader(struct WriterHistoryOdbc *h, int32_t *changed,
                                  struct WriterHistoryRemoteReader *reader, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcPlugin_appAckAllSamplesForReader";
    *changed = 0;
    struct WriterHistoryVirtualWriterList *list = h->virtualWriterList;
    if (list == nullptr) return 1;
    for (struct VRAKSkiplistNode *node = VRAKSkiplist_getFirstNode(&list->virtualWriters); node != nullptr;
         node = VRAKSkiplistNode_getNext(node)) {
        auto *vw = static_cast<struct WriterHistoryVirtualWriter *>(node->userData);
        struct VRAKSequenceNumber last = {0, 0};
        if (!WriterHistoryVirtualWriterList_getLastVirtualSn(list, vw, &last)) {
            WRITER_HISTORY_ODBC_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_GET_FAILURE_s, "last virtual SN");
            return 0;
        }
        if (last.high == 0 && last.low == 0) continue;
        struct MIGRtpsAppAckInterval interval;
        memset(&interval, 0, sizeof(interval));
        interval.interval.firstSn.low = 1;
        interval.interval.lastSn = last;
        struct MIGRtpsAppAckPerVirtualWriter record;
        memset(&record, 0, sizeof(record));
        MIGRtpsAppAckPerVirtualWriter_initialize(&record, &vw->virtualGuid, nullptr, &interval, 0);
        int32_t one = 0;
        if (assertAppAckRecords(h, &one, reader, nullptr, &record, nullptr, worker) != ZEPH_WRITERHISTORY_RETCODE_OK) {
            logOdbcFailure(ORX_LOG_BIT_ERROR, METHOD_NAME, "assert AppAck");
            return 0;
        }
        if (one) *changed = 1;
    }
    return 1;
}

bool heldByLiveSubscription(struct WriterHistoryOdbc *h, const struct WriterHistoryRemoteReader *reader) noexcept
{
    return reader->hasDurSubName && h->durableSubscriptionManager != nullptr &&
           WriterHistoryDurableSubscriptionManager_findDurSub(h->durableSubscriptionManager, reader->durSubName) !=
               nullptr;
}

} // namespace
} // namespace zeph::writer_history::detail

using namespace zeph::writer_history::detail;

int32_t WriterHistoryOdbcPlugin_changeAppAckState(struct WriterHistoryOdbc *h, int32_t *changed, int32_t commit,
                                                  struct VRAKWorker *worker) noexcept
{
    return changeAckState(h, changed, commit != 0, false, worker);
}

int32_t WriterHistoryOdbcPlugin_assertAppAck(struct ZEPH_WriterHistory_Plugin *, int32_t *changed,
                                             struct WriterHistoryOdbc *h, struct MIGRtpsAppAck *appAck,
                                             const struct MIGRtpsGuid *readerGuid, int32_t, const struct ORXNtpTime *,
                                             void *gate, struct VRAKWorker *worker) noexcept
{
    if (changed != nullptr) *changed = 0;
    if (refusedAsNotAllowed(h, kAssertAppAck)) return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    if (h->remoteReaderManager == nullptr || appAck == nullptr) return ZEPH_WRITERHISTORY_RETCODE_OK;
    struct WriterHistoryRemoteReader *reader =
        WriterHistoryRemoteReaderManager_findRemoteReader(h->remoteReaderManager, readerGuid, 1);
    if (reader == nullptr) {
        WRITER_HISTORY_ODBC_LOG(ORX_LOG_BIT_WARNING, kAssertAppAck, ORX_LOG_GET_FAILURE_s, "remote reader");
        return ZEPH_WRITERHISTORY_RETCODE_OK;
    }
    return assertAppAckRecords(h, changed, reader, appAck, nullptr, gate, worker);
}

int32_t WriterHistoryOdbcPlugin_removeRemoteReader(struct ZEPH_WriterHistory_Plugin *, int32_t *changed,
                                                   struct WriterHistoryOdbc *h, const struct MIGRtpsGuid *readerGuid,
                                                   void *, int32_t, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcPlugin_removeRemoteReader";
    if (changed != nullptr) *changed = 0;
    if (refusedAsNotAllowed(h, METHOD_NAME)) return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    struct WriterHistoryRemoteReaderManager *readers = h->remoteReaderManager;
    if (readers == nullptr) return ZEPH_WRITERHISTORY_RETCODE_OK;
    struct WriterHistoryRemoteReader *reader =
        WriterHistoryRemoteReaderManager_findRemoteReader(readers, readerGuid, 0);
    if (reader == nullptr) return ZEPH_WRITERHISTORY_RETCODE_OK;
    if (WriterHistoryOdbc_preamble(h, METHOD_NAME) != ZEPH_WRITERHISTORY_RETCODE_OK) {
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    int32_t released = 0;
    if (reader->isAppAckReader && !heldByLiveSubscription(h, reader) &&
        !appAckAllSamplesForReader(h, &released, reader, worker)) {
        return failForGood(h, METHOD_NAME, "app ack all samples for reader");
    }
    WriterHistoryRemoteReaderManager_removeRemoteReader(readers, readerGuid, reader, 0);
    if (readers->appAckRemoteReaderList.nodeCount > 0 &&
        !WriterHistoryRemoteReaderManager_updateAppAckState(readers, nullptr, worker)) {
        return failUpdate(h, METHOD_NAME, "Application-acknowledgement state\n");
    }
    int32_t rowsChanged = 0;
    if (changeAckState(h, &rowsChanged, true, false, worker) != ZEPH_WRITERHISTORY_RETCODE_OK) {
        return failForGood(h, METHOD_NAME, "change app ack state");
    }
    if (changed != nullptr && (released || rowsChanged)) *changed = 1;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

int32_t WriterHistoryOdbcPlugin_assertRemoteReader(struct ZEPH_WriterHistory_Plugin *plugin, int32_t *changed,
                                                   struct WriterHistoryOdbc *h, const struct MIGRtpsGuid *readerGuid,
                                                   const char *durSubName, int32_t appAck, int32_t passedOn,
                                                   int32_t assertReader, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "WriterHistoryOdbcPlugin_assertRemoteReader";
    if (changed != nullptr) *changed = 0;
    if (appAck == 0) {
        /* A reader acknowledging by protocol: the writer's own samples are
         * no longer acknowledged on its behalf. */
        h->skipOwnWriterAck = 0;
        if (durSubName == nullptr) return ZEPH_WRITERHISTORY_RETCODE_OK;
    }
    if (h->remoteReaderManager == nullptr) return ZEPH_WRITERHISTORY_RETCODE_OK;
    if (WriterHistoryOdbc_preamble(h, METHOD_NAME) != ZEPH_WRITERHISTORY_RETCODE_OK) {
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    if (!assertReader) {
        if (WriterHistoryOdbcPlugin_removeRemoteReader(plugin, changed, h, readerGuid, nullptr, passedOn, worker) !=
            ZEPH_WRITERHISTORY_RETCODE_OK) {
            return failForGood(h, METHOD_NAME, "remove virtual reader");
        }
        return ZEPH_WRITERHISTORY_RETCODE_OK;
    }
    int32_t reason = ZEPH_WRITERHISTORY_RETCODE_ERROR;
    int32_t existed = 0;
    struct WriterHistoryRemoteReader *reader = WriterHistoryRemoteReaderManager_assertRemoteReader(
        h->remoteReaderManager, &reason, &existed, readerGuid, durSubName, appAck != 0 ? 1 : 0);
    if (reader == nullptr) {
        WRITER_HISTORY_ODBC_LOG(ORX_LOG_BIT_FATAL, METHOD_NAME, ORX_LOG_ASSERT_FAILURE_s, "virtual reader");
        if (reason == ZEPH_WRITERHISTORY_RETCODE_OUT_OF_RESOURCES) return ZEPH_WRITERHISTORY_RETCODE_OK;
        h->notAllowed = 1;
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    if (existed || reader->selectSampleStmt != nullptr) return ZEPH_WRITERHISTORY_RETCODE_OK;
    if (!WriterHistoryOdbcPlugin_createFindSampleStatement(h, &reader->selectSampleStmt, 0)) {
        WRITER_HISTORY_ODBC_LOG(ORX_LOG_BIT_FATAL, METHOD_NAME, ORX_LOG_CREATION_FAILURE_s, "find sample");
        h->notAllowed = 1;
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    reader->selectSampleStmtState = 0;
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}
