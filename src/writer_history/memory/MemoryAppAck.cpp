/* Application and durable acknowledgements of the in-memory history: the
 * readers that acknowledge by application or belong to a durable
 * subscription, the APP_ACKs they send, and how the acknowledgement state
 * that the remote-reader and durable-subscription managers keep per
 * virtual writer reaches the entries.
 *
 * A virtual sample is recorded in the virtual-writer list under the
 * writer's own identity and, for a re-published sample, under its original
 * one; both records lead to the same WriterHistoryMemoryVirtualSampleInfo,
 * whose acknowledged flags keep a sample from being counted twice.
 */
#include <string.h>

#include "mig/rtps/AppAck.h"
#include "writer_history/common_plugin/DurableSubscriptionManager.h"
#include "writer_history/common_plugin/RemoteReaderManager.h"
#include "writer_history/common_plugin/VirtualWriterList.h"
#include "writer_history/memory/MemoryAcknowledgement_impl.h"
#include "writer_history/session/SessionManager.h"

namespace {

// Decides whether durable mode has anyone to wait for: a manager without a single registered
// subscription counts the same as no manager. changeNonProtocolAckState relies on it twice, to
// choose its durable branch and to decide whether an application pass is followed by a durable
// one.
inline bool whAppAckHasSubscriptions(const struct WriterHistoryMemory *history) noexcept
{
    return history->durableSubscriptionManager != nullptr &&
           history->durableSubscriptionManager->subscriptions.nodeCount > 0;
}

/* The virtual sample leaves the pending list of the mode. */
void whAppAckUnlist(struct VRAKSkiplist *list, struct WriterHistoryVirtualSample *sample) noexcept
{
    // Unlinking and freeing are separate steps: the list gives the node back, and only a node that
    // was returned is deleted. A null result leaves nothing to free.
    struct VRAKSkiplistNode *node = VRAKSkiplist_removeNodeEA(list, sample);
    if (node != nullptr) VRAKSkiplist_deleteNode(list, node);
}

/* One virtual sample acknowledged in the mode: its flags and counts, and
 * the entry acknowledged once nothing holds it. */
int32_t whAppAckSample(struct ZEPH_WriterHistory_Plugin *plugin, int32_t *freed, struct WriterHistoryMemory *history,
                       struct WriterHistoryVirtualWriter *vw, struct WriterHistoryVirtualSample *sample, int32_t mode,
                       const struct ORXNtpTime *now, struct VRAKWorker *worker) noexcept
{
    auto *info = (struct WriterHistoryMemoryVirtualSampleInfo *)sample->historySample;
    const bool application = mode == WRITER_HISTORY_MEMORY_ACK_MODE_APPLICATION;
    // The sample leaves the pending list before its entry is looked at, so a record that no longer
    // leads to an entry is also dropped and later lookups for this mode do not meet it again.
    whAppAckUnlist(application ? &vw->appAckSampleList : &vw->durAckSampleList, sample);
    if (info == nullptr || WriterHistoryMemoryVirtualSampleInfo_entry(info) == nullptr)
        return ZEPH_WRITERHISTORY_RETCODE_OK;
    struct WriterHistoryMemoryEntry *entry = WriterHistoryMemoryVirtualSampleInfo_entry(info);
    // Taken before either flag changes, so that only the call that completes the pair goes on to
    // release the entry. With isAppAcked 1 and isDurAcked 0, a durable acknowledgement sees
    // wasBoth false and sets the second flag; a further record of the same sample then sees
    // wasBoth true and stops at the check below.
    const bool wasBoth = info->isAppAcked && info->isDurAcked;
    if (application && !info->isAppAcked) {
        info->isAppAcked = 1;
        // The count stops at zero, so an entry that was not counted as pending cannot drive it
        // negative.
        if (entry->notAppAckedCount > 0) --entry->notAppAckedCount;
        // An entry can be linked to samples of several sessions. Each one that still waits for an
        // application acknowledgement gives up one unit, and so does its session's total.
        for (const struct WriterHistoryMemorySessionSampleInfo *link =
                 WriterHistoryMemoryEntry_firstSessionSampleInfo(entry);
             link != nullptr; link = WriterHistoryMemoryEntry_nextSessionSampleInfo(entry, link)) {
            struct ZEPH_WriterHistory_Sample *s = link->sessionSample;
            // Samples of the historical session take no part in these counts, and a count already
            // at zero is left alone, which also keeps the session total from being lowered without
            // a matching sample.
            if (s == nullptr || s->sessionId == history->historicalSessionId || s->appAckPendingCount <= 0) continue;
            --s->appAckPendingCount;
            // The session is looked up by id and may not be found. The sample's own count has been
            // lowered by then, and only the session total is skipped.
            struct WriterHistorySession *session =
                WriterHistorySessionManager_getSession(history->sessionManager, s->sessionId);
            if (session != nullptr && session->appAckPendingCount > 0) --session->appAckPendingCount;
        }
    } else if (!application && !info->isDurAcked) {
        // Durable mode lowers just the count of the entry; the per-session pending counts belong
        // to application mode.
        info->isDurAcked = 1;
        if (entry->notDurAckedCount > 0) --entry->notDurAckedCount;
    }
    // The entry moves on only when this call set the last missing flag. If the other mode is still
    // open, the later acknowledgement in that mode finishes the work; an entry already marked
    // removed is not processed again.
    if (wasBoth || !info->isAppAcked || !info->isDurAcked || entry->isRemoved) return ZEPH_WRITERHISTORY_RETCODE_OK;
    // Both flags are set here, but sessions can still hold the entry. Its samples are made
    // reclaimable only at a session count of zero, and this must come before the reclaimable test
    // below, which looks at the state it leaves.
    if (entry->unackedSessionCount == 0) WriterHistoryMemoryPlugin_makeEntrySamplesReclaimable(history, entry, 1);
    if (!WriterHistoryMemoryPlugin_isEntryReclaimable(entry)) return ZEPH_WRITERHISTORY_RETCODE_OK;
    if (WriterHistoryMemoryPlugin_ackSample(plugin, freed, history, entry, info, now, worker) !=
        ZEPH_WRITERHISTORY_RETCODE_OK) {
        // The helper logs under the name of the public method it serves, so a log line points to
        // the entry point and not to this function.
        WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, "WriterHistoryMemoryPlugin_changeNonProtocolAckState",
                                  ORX_LOG_ANY_FAILURE_s, "ack virtual sample");
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

/* Acknowledges the virtual writer's pending samples of the mode from
 * `from` to `to` (null: no bound). The next sample is looked up again by
 * SN after each step: acknowledging may remove samples. */
int32_t whAppAckRange(struct ZEPH_WriterHistory_Plugin *plugin, int32_t *freed, struct WriterHistoryMemory *history,
                      struct WriterHistoryVirtualWriter *vw, int32_t mode, const struct VRAKSequenceNumber *from,
                      const struct VRAKSequenceNumber *to, const struct ORXNtpTime *now,
                      struct VRAKWorker *worker) noexcept
{
    const bool application = mode == WRITER_HISTORY_MEMORY_ACK_MODE_APPLICATION;
    // Without a lower bound the walk starts at 0, below 1, which is the first sequence number used
    // in this code, so no pending sample is missed.
    struct VRAKSequenceNumber cursor = {0, 0};
    if (from != nullptr) cursor = *from;
    for (;;) {
        // One of the two flags is set according to the mode, so the lookup runs over the samples
        // still pending in that mode. It can return a sample above the cursor when numbers are
        // absent, which is why the upper bound is tested on the sample and not on the cursor.
        struct WriterHistoryVirtualSample *sample = WriterHistoryVirtualWriter_findVirtualSample(
            vw, application ? 1 : 0, application ? 0 : 1, &cursor, nullptr);
        if (sample == nullptr) return ZEPH_WRITERHISTORY_RETCODE_OK;
        // The bound is inclusive: with `to` at 7, sample 7 is acknowledged and sample 8 ends the
        // walk.
        if (to != nullptr && VRAKSequenceNumber_compareValues(&sample->virtualSn, to) > 0) {
            return ZEPH_WRITERHISTORY_RETCODE_OK;
        }
        // The cursor is moved past the sample before it is acknowledged, because the sample may be
        // gone afterwards and must not be read again.
        cursor = sample->virtualSn;
        // The sequence number is split into two words, so a wrap of the low word carries into the
        // high one: {0, 0xFFFFFFFF} is followed by {1, 0}.
        if (++cursor.low == 0) ++cursor.high;
        const int32_t rc = whAppAckSample(plugin, freed, history, vw, sample, mode, now, worker);
        // An error ends the walk at once. Samples handled before it stay acknowledged and are off
        // the pending list, so a later call over the same range continues with the rest.
        if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) return rc;
    }
}

// Ends a virtual writer's part in the current pass of the mode by taking it off that mode's
// changed list and clearing the matching flag. The lists and flags of the two modes are separate,
// so finishing one leaves the other pending.
void whAppAckLeaveChanged(struct WriterHistoryVirtualWriterList *list, struct WriterHistoryVirtualWriter *vw,
                          int32_t mode) noexcept
{
    if (mode == WRITER_HISTORY_MEMORY_ACK_MODE_APPLICATION) {
        // The node records the list it is on. The check is needed because callers walk every
        // virtual writer, including ones that were never on the changed list, and unlinking such a
        // node would damage the list.
        if (vw->appAckChangedNode.node.inlineList == &list->appAckChangedList) {
            VRAKInlineList_removeNodeEA(&list->appAckChangedList, &vw->appAckChangedNode.node);
        }
        // The flag is cleared even if the node was not linked, so that flag and list agree
        // afterwards.
        vw->appAckChanged = 0;
    } else {
        if (vw->durAckChangedNode.node.inlineList == &list->durAckChangedList) {
            VRAKInlineList_removeNodeEA(&list->durAckChangedList, &vw->durAckChangedNode.node);
        }
        vw->durAckChanged = 0;
    }
}

/* Every virtual writer of the list takes part in the next recomputation
 * of the application acknowledgement state (a reader left the
 * intersection). */
void whAppAckMarkAllChanged(struct WriterHistoryVirtualWriterList *list) noexcept
{
    for (struct VRAKSkiplistNode *node = VRAKSkiplist_getFirstNode(&list->virtualWriters); node != nullptr;
         node = VRAKSkiplistNode_getNext(node)) {
        auto *vw = (struct WriterHistoryVirtualWriter *)node->userData;
        vw->appAckChanged = 1;
        // A node may be linked only once. A virtual writer already waiting on the changed list
        // keeps its place, and just its flag is set again.
        if (vw->appAckChangedNode.node.inlineList != &list->appAckChangedList) {
            VRAKInlineList_addNodeToBackEA(&list->appAckChangedList, &vw->appAckChangedNode.node);
        }
    }
}

/* The owner hears of each sample of this session that the reader's APP_ACK
 * newly acknowledged. Failures are only logged. */
void whAppAckNotify(struct WriterHistoryMemory *history, struct MIGRtpsAppAckPerVirtualWriter *perWriter,
                    struct WriterHistoryRemoteReader *reader, int32_t sessionId, void *responseBuffer,
                    struct VRAKWorker *worker) noexcept
{
    const char *const METHOD_NAME = "WriterHistoryMemoryPlugin_assertAppAck";
    // The stored listener pointer is converted to the signature used for the call below, so
    // whoever installs the listener must supply a function of exactly that type. The pointer is
    // not tested here; whAppAckOneWriter calls this function only when it is set.
    auto callback = reinterpret_cast<ZEPH_WriterHistory_OnApplicationAcknowledgementFunction>(
        reinterpret_cast<void (*)(void)>(history->listener.onApplicationAcknowledgement));
    struct WriterHistoryVirtualWriter *vw =
        WriterHistoryVirtualWriterList_findVirtualWriter(history->virtualWriterList, &perWriter->virtualGuid);
    if (vw == nullptr) {
        WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_GET_FAILURE_s, "virtual writer");
        return;
    }
    // Looked up after whAppAckOneWriter has updated the reader, so the intervals seen here already
    // include the current APP_ACK.
    struct WriterHistoryRemoteReaderVirtualWriter *acked =
        WriterHistoryRemoteReaderManager_findRemoteReaderVirtualWriter(reader, &perWriter->virtualGuid);
    for (struct MIGRtpsAppAckInterval *interval = MIGRtpsAppAckPerVirtualWriter_getFirstInterval(perWriter, worker);
         interval != nullptr; interval = MIGRtpsAppAckPerVirtualWriter_getNextInterval(perWriter, worker)) {
        // Bounds and response data are taken from the interval once. Each sample found inside the
        // interval is reported with the same response data.
        const struct VRAKSequenceNumber last = interval->interval.lastSn;
        struct VRAKSequenceNumber cursor = interval->interval.firstSn;
        const struct VRAKBuffer response = interval->interval.userData;
        for (;;) {
            // Neither mode flag is set here, unlike in whAppAckRange, since the report concerns
            // the samples the interval covers and not those pending in one mode.
            struct WriterHistoryVirtualSample *sample =
                WriterHistoryVirtualWriter_findVirtualSample(vw, 0, 0, &cursor, nullptr);
            if (sample == nullptr || VRAKSequenceNumber_compareValues(&sample->virtualSn, &last) > 0) break;
            // Advancing before the checks below matters, because their `continue` statements would
            // otherwise find the same sample forever.
            cursor = sample->virtualSn;
            if (++cursor.low == 0) ++cursor.high;
            // A sample is reported only if the reader's recorded intervals contain it. When the
            // reader has no record for this virtual writer, the filter does not apply and each
            // sample found in the interval is considered.
            if (acked != nullptr &&
                !VRAKSequenceNumberIntervalList_containsSequenceNumber(&acked->ackedIntervals, &sample->virtualSn)) {
                continue;
            }
            auto *info = (struct WriterHistoryMemoryVirtualSampleInfo *)sample->historySample;
            // The owner is given the cookie of its own session's sample, so the entry's links are
            // searched for the session that received the APP_ACK. Links of other sessions are
            // passed over.
            struct ZEPH_WriterHistory_Sample *sessionSample = nullptr;
            if (info != nullptr && WriterHistoryMemoryVirtualSampleInfo_entry(info) != nullptr) {
                const struct WriterHistoryMemoryEntry *entry = WriterHistoryMemoryVirtualSampleInfo_entry(info);
                for (const struct WriterHistoryMemorySessionSampleInfo *link =
                         WriterHistoryMemoryEntry_firstSessionSampleInfo(entry);
                     link != nullptr; link = WriterHistoryMemoryEntry_nextSessionSampleInfo(entry, link)) {
                    if (link->sessionSample != nullptr && link->sessionSample->sessionId == sessionId) {
                        sessionSample = link->sessionSample;
                        break;
                    }
                }
            }
            // A sample this session does not hold is logged and skipped; the rest of the interval
            // is still reported.
            if (sessionSample == nullptr) {
                WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s\n",
                                                "session sample info");
                continue;
            }
            // A nonzero result from the callback is logged and changes nothing else: the
            // acknowledgement has already been recorded and the walk goes on.
            if (callback(&history->listener, &perWriter->virtualGuid, &sample->virtualSn,
                         WriterHistorySessionSample_cookie(sessionSample), &response, &reader->guid, sessionSample,
                         responseBuffer) != 0) {
                WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "calling on_app_ack");
            }
        }
    }
}

/* Steps of an APP_ACK for one virtual writer: 0 with *changed, or 2. */
int32_t whAppAckOneWriter(struct WriterHistoryMemory *history, struct WriterHistoryRemoteReader *reader,
                          struct MIGRtpsAppAckPerVirtualWriter *perWriter, int32_t sessionId, void *responseBuffer,
                          int32_t *changed, struct VRAKWorker *worker) noexcept
{
    const char *const METHOD_NAME = "WriterHistoryMemoryPlugin_assertAppAck";
    struct WriterHistoryRemoteReaderManager *manager = history->remoteReaderManager;
    // Set by the reader update to the intervals this APP_ACK added. It decides whether any more
    // work is needed and is later handed to the durable subscription; this function does not free
    // it.
    struct VRAKSequenceNumberIntervalList *added = nullptr;
    if (!WriterHistoryRemoteReaderManager_updateRemoteReaderAppAckState(manager, &added, reader, perWriter, worker)) {
        WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE, "%s\n",
                                        "remote reader app ack state");
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    // An APP_ACK that repeats known intervals ends here, with *changed untouched. It causes no
    // recomputation, no report to the listener and, if no other virtual writer changed, no pass
    // over the entries.
    if (added == nullptr || VRAKSequenceNumberIntervalList_getIntervalCount(added) == 0) {
        return ZEPH_WRITERHISTORY_RETCODE_OK;
    }
    *changed = 1;
    // The reader's own state is in place by now, so the state shared by the readers can be
    // recomputed, limited to this one virtual writer.
    if (!WriterHistoryRemoteReaderManager_updateAppAckState(manager, &perWriter->virtualGuid, worker)) {
        WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE, "%s\n",
                                        "Application-acknowledgement state");
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    struct WriterHistoryDurableSubscriptionManager *subscriptions = history->durableSubscriptionManager;
    // Only a reader that names a durable subscription moves durable state. The subscription first
    // takes over the added intervals, and the durable state of the virtual writer is recomputed
    // from the subscriptions afterwards; in the other order the new intervals would not be
    // counted.
    if (reader->hasDurSubName && subscriptions != nullptr) {
        if (WriterHistoryDurableSubscriptionManager_updateDurSubAckState(
                subscriptions, nullptr, reader, &perWriter->virtualGuid, nullptr, added, worker) != 1) {
            WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE, "%s\n",
                                            "Durable subscription application-acknowledgement state");
            return ZEPH_WRITERHISTORY_RETCODE_ERROR;
        }
        // A failed refresh only gives a warning, and the durable recomputation still follows.
        if (!WriterHistoryRemoteReaderManager_refreshRemoteReaderInfo(manager, reader)) {
            WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_WARNING, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                                      "refresh remote reader info from database");
        }
        if (WriterHistoryDurableSubscriptionManager_updateDurAckState(subscriptions, &perWriter->virtualGuid, worker) !=
            1) {
            WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE, "%s\n",
                                            "Durable acknowledgement state");
            return ZEPH_WRITERHISTORY_RETCODE_ERROR;
        }
        /* The reader's position in the writer's own numbering moved: the
         * subscription's protocol state of the writer follows it. */
        if (VRAKSequenceNumber_compareValues(&reader->firstNonAppAckSn, &reader->reportedFirstNonAppAckSn) > 0) {
            // The position is recorded before it is passed on, so a later APP_ACK that does not
            // move firstNonAppAckSn past it skips this block.
            reader->reportedFirstNonAppAckSn = reader->firstNonAppAckSn;
            struct VRAKSequenceNumberInterval own;
            memset(&own, 0, sizeof(own));
            // Builds the interval from 1 to just below the first number not acknowledged. With
            // firstNonAppAckSn at 6 the subscription is given [1, 5].
            own.firstSn.low = 1;
            own.lastSn = reader->firstNonAppAckSn;
            // The low word is tested before it is lowered, so a zero borrows from the high word:
            // {1, 0} becomes {0, 0xFFFFFFFF}.
            if (own.lastSn.low-- == 0) --own.lastSn.high;
            // With firstNonAppAckSn at 1 the upper end becomes 0, below the lower end of 1. Such
            // an empty interval is not passed on.
            if (VRAKSequenceNumber_compareValues(&own.lastSn, &own.firstSn) >= 0 &&
                (WriterHistoryDurableSubscriptionManager_updateDurSubAckState(
                     subscriptions, nullptr, reader, &history->virtualGuid, &own, nullptr, worker) != 1 ||
                 WriterHistoryDurableSubscriptionManager_updateDurAckState(subscriptions, &history->virtualGuid,
                                                                           worker) != 1)) {
                WRITER_HISTORY_MEMORY_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE,
                                                "%s\n", "Durable subscription application-acknowledgement state");
                return ZEPH_WRITERHISTORY_RETCODE_ERROR;
            }
        }
    }
    // Both a listener and a response buffer are needed. The APP_ACKs made in memory by
    // whAppAckUpTo carry no buffer, so the owner is not told of acknowledgements that the reader
    // did not send.
    if (history->listener.onApplicationAcknowledgement != nullptr && responseBuffer != nullptr) {
        whAppAckNotify(history, perWriter, reader, sessionId, responseBuffer, worker);
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

/* An APP_ACK of [1, last] of one virtual writer for the reader, made in
 * memory. */
int32_t whAppAckUpTo(struct WriterHistoryMemory *history, struct WriterHistoryRemoteReader *reader,
                     const struct MIGRtpsGuid *virtualGuid, const struct VRAKSequenceNumber &last, int32_t sessionId,
                     struct VRAKWorker *worker) noexcept
{
    // The interval and its virtual writer record live on the stack for this one call. They take
    // the same path as a received APP_ACK, so the reader, shared and durable states are updated by
    // the same rules.
    struct MIGRtpsAppAckInterval interval;
    memset(&interval, 0, sizeof(interval));
    interval.interval.firstSn.low = 1;
    interval.interval.lastSn = last;
    struct MIGRtpsAppAckPerVirtualWriter perWriter;
    memset(&perWriter, 0, sizeof(perWriter));
    MIGRtpsAppAckPerVirtualWriter_initialize(&perWriter, virtualGuid, nullptr, &interval, 0);
    // Needed by the call but not handed back. The callers decide for themselves when to run
    // changeNonProtocolAckState, without which the entries would not see this acknowledgement.
    int32_t changed = 0;
    return whAppAckOneWriter(history, reader, &perWriter, sessionId, nullptr, &changed, worker);
}

} // namespace

// Carries the acknowledgement state of one mode to the entries. With readers or subscriptions left
// it applies the newly acknowledged intervals of each virtual writer; with none left it
// acknowledges whatever is pending. An application pass is followed by a durable one when
// subscriptions exist, since an entry needs both flags before it can be released.
int32_t WriterHistoryMemoryPlugin_changeNonProtocolAckState(struct ZEPH_WriterHistory_Plugin *plugin, int32_t *freed,
                                                            struct WriterHistoryMemory *history, int32_t mode,
                                                            int32_t force, const struct ORXNtpTime *now,
                                                            struct VRAKWorker *worker) ORX_NOEXCEPT
{
    const char *const METHOD_NAME = "WriterHistoryMemoryPlugin_changeNonProtocolAckState";
    int32_t localFreed = 0;
    // The count is not reset here, unlike in the public methods that call this one. They may run
    // several passes, and the nested durable pass shares the pointer, so a reset would lose the
    // result of earlier passes.
    if (freed == nullptr) freed = &localFreed;
    struct WriterHistoryVirtualWriterList *list = history->virtualWriterList;
    if (list == nullptr) return ZEPH_WRITERHISTORY_RETCODE_OK;
    const bool application = mode == WRITER_HISTORY_MEMORY_ACK_MODE_APPLICATION;
    const bool readersLeft = application ? history->remoteReaderManager != nullptr &&
                                               history->remoteReaderManager->appAckRemoteReaderList.nodeCount > 0
                                         : whAppAckHasSubscriptions(history);
    // The modes differ when nobody is left. Pending application acknowledgements are released at
    // once, while pending durable ones stay until the caller sets `force`, because a subscription
    // may be absent only for now.
    if (!application && !readersLeft && !force) return ZEPH_WRITERHISTORY_RETCODE_OK;
    if (!readersLeft) {
        /* Nobody is left to wait for: every pending sample of the mode goes. */
        for (struct VRAKSkiplistNode *node = VRAKSkiplist_getFirstNode(&list->virtualWriters); node != nullptr;
             node = VRAKSkiplistNode_getNext(node)) {
            auto *vw = (struct WriterHistoryVirtualWriter *)node->userData;
            if (whAppAckRange(plugin, freed, history, vw, mode, nullptr, nullptr, now, worker) !=
                ZEPH_WRITERHISTORY_RETCODE_OK) {
                return ZEPH_WRITERHISTORY_RETCODE_ERROR;
            }
            // Done after the range succeeded, so a virtual writer whose samples could not be
            // processed stays marked as changed.
            whAppAckLeaveChanged(list, vw, mode);
        }
    } else {
        /* Every virtual writer with newly acknowledged intervals: a
         * recomputation for one virtual writer leaves it off the changed
         * list, so that list alone does not name them all. */
        for (struct VRAKSkiplistNode *node = VRAKSkiplist_getFirstNode(&list->virtualWriters); node != nullptr;
             node = VRAKSkiplistNode_getNext(node)) {
            auto *vw = (struct WriterHistoryVirtualWriter *)node->userData;
            struct VRAKSequenceNumberIntervalList *intervals =
                application ? &vw->appAckDifferentialIntervals : &vw->durAckDifferentialIntervals;
            for (struct VRAKSequenceNumberInterval *interval =
                     VRAKSequenceNumberIntervalList_getFirstInterval(intervals);
                 interval != nullptr; interval = VRAKSequenceNumberIntervalList_getNextInterval(intervals)) {
                // The bounds are copied first, so the acknowledging calls work on values that do
                // not change while samples are being removed.
                const struct VRAKSequenceNumber first = interval->firstSn;
                const struct VRAKSequenceNumber last = interval->lastSn;
                if (whAppAckRange(plugin, freed, history, vw, mode, &first, &last, now, worker) !=
                    ZEPH_WRITERHISTORY_RETCODE_OK) {
                    return ZEPH_WRITERHISTORY_RETCODE_ERROR;
                }
            }
            // The intervals are cleared only once all of them have been applied. After an error
            // they remain for a later pass, where samples already handled are no longer pending
            // and are not counted again.
            VRAKSequenceNumberIntervalList_clear(intervals);
            whAppAckLeaveChanged(list, vw, mode);
        }
        /* The writer's own samples, durably acknowledged up to durAckSn by
         * the protocol acknowledgements of the subscriptions. */
        if (!application && list->ownVirtualWriter != nullptr) {
            // Runs from the lowest pending sample up to and including durAckSn. Starting at the
            // bottom on each pass costs little, since samples acknowledged earlier have left the
            // pending list.
            const struct VRAKSequenceNumber upTo = list->ownVirtualWriter->durAckSn;
            if (whAppAckRange(plugin, freed, history, list->ownVirtualWriter, mode, nullptr, &upTo, now, worker) !=
                ZEPH_WRITERHISTORY_RETCODE_OK) {
                return ZEPH_WRITERHISTORY_RETCODE_ERROR;
            }
        }
    }
    // The nesting is one level deep, as the inner call runs in durable mode and fails this test.
    // It comes last so that the entries already have their application flags when the durable ones
    // are set.
    if (application && whAppAckHasSubscriptions(history) &&
        WriterHistoryMemoryPlugin_changeNonProtocolAckState(plugin, freed, history,
                                                            WRITER_HISTORY_MEMORY_ACK_MODE_DURABLE, 0, now,
                                                            worker) != ZEPH_WRITERHISTORY_RETCODE_OK) {
        WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "change dur ack state");
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

// Handles a received APP_ACK in three stages: the reader and shared states are updated for each
// virtual writer, the result is carried to the entries once for all of them, and then entries are
// purged. Running the second stage per virtual writer would repeat the walk over the whole list.
int32_t WriterHistoryMemoryPlugin_assertAppAck(struct ZEPH_WriterHistory_Plugin *plugin, int32_t *freed,
                                               struct WriterHistoryMemory *history, struct MIGRtpsAppAck *appAck,
                                               const struct MIGRtpsGuid *readerGuid, int32_t sessionId,
                                               const struct ORXNtpTime *given, void *responseBuffer,
                                               struct VRAKWorker *worker) ORX_NOEXCEPT
{
    const char *const METHOD_NAME = "WriterHistoryMemoryPlugin_assertAppAck";
    int32_t localFreed = 0;
    if (freed == nullptr) freed = &localFreed;
    *freed = 0;
    // These cases are not errors. Without a remote-reader manager, for the historical session or
    // without an APP_ACK there is nothing to record, and *freed stays 0.
    if (history->remoteReaderManager == nullptr || sessionId == history->historicalSessionId || appAck == nullptr) {
        return ZEPH_WRITERHISTORY_RETCODE_OK;
    }
    struct WriterHistoryRemoteReader *reader =
        WriterHistoryRemoteReaderManager_findRemoteReader(history->remoteReaderManager, readerGuid, 1);
    if (reader == nullptr) {
        WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_GET_FAILURE_s, "remote reader");
        // An unknown reader is logged, yet the call succeeds, so its APP_ACK has no effect and the
        // caller does not see a failure.
        return ZEPH_WRITERHISTORY_RETCODE_OK;
    }
    struct ORXNtpTime now;
    // One time value is settled here and used for both the acknowledgement pass and the purge.
    WriterHistoryMemoryPlugin_now(history, given, &now);
    int32_t changed = 0;
    for (struct MIGRtpsAppAckPerVirtualWriter *perWriter = MIGRtpsAppAck_getFirstVirtualWriter(appAck);
         perWriter != nullptr; perWriter = MIGRtpsAppAck_getNextVirtualWriter(appAck)) {
        const int32_t rc = whAppAckOneWriter(history, reader, perWriter, sessionId, responseBuffer, &changed, worker);
        if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) return rc;
    }
    // The flag is shared by all virtual writers of the APP_ACK, so one with a new interval is
    // enough to go on.
    if (!changed) return ZEPH_WRITERHISTORY_RETCODE_OK;
    if (WriterHistoryMemoryPlugin_changeNonProtocolAckState(plugin, freed, history,
                                                            WRITER_HISTORY_MEMORY_ACK_MODE_APPLICATION, 0, &now,
                                                            worker) != ZEPH_WRITERHISTORY_RETCODE_OK) {
        WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "change app ack state");
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    // The purge follows the acknowledgement pass because that pass is what makes entries
    // reclaimable. It does not affect the return code.
    WriterHistoryMemoryPlugin_purgeAfterAcknowledgement(plugin, freed, history, &now, worker);
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

// Registers a reader that acknowledges by application or names a durable subscription, or removes
// it when assertReader is zero. A newly registered application reader of a volatile history is
// then brought up to date, so that it does not hold back samples from before its match.
int32_t WriterHistoryMemoryPlugin_assertRemoteReader(struct ZEPH_WriterHistory_Plugin *plugin, int32_t *freed,
                                                     struct WriterHistoryMemory *history,
                                                     const struct MIGRtpsGuid *readerGuid, const char *durSubName,
                                                     int32_t appAck, int32_t sessionId, int32_t assertReader,
                                                     struct VRAKWorker *worker) ORX_NOEXCEPT
{
    const char *const METHOD_NAME = "WriterHistoryMemoryPlugin_assertRemoteReader";
    int32_t localFreed = 0;
    if (freed == nullptr) freed = &localFreed;
    *freed = 0;
    // A reader with neither property plays no part in these acknowledgements and is accepted
    // without being recorded.
    if ((!appAck && durSubName == nullptr) || history->remoteReaderManager == nullptr ||
        sessionId == history->historicalSessionId) {
        return ZEPH_WRITERHISTORY_RETCODE_OK;
    }
    if (!assertReader) {
        const int32_t rc = WriterHistoryMemoryPlugin_removeRemoteReader(plugin, freed, history, readerGuid, nullptr,
                                                                        sessionId, worker);
        if (rc != ZEPH_WRITERHISTORY_RETCODE_OK) {
            WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "remove virtual reader");
        }
        return rc;
    }
    // Starts as an error, so that a failure for which the manager gives no cause is still returned
    // as one.
    int32_t why = ZEPH_WRITERHISTORY_RETCODE_ERROR;
    int32_t existed = 0;
    struct WriterHistoryRemoteReader *reader = WriterHistoryRemoteReaderManager_assertRemoteReader(
        history->remoteReaderManager, &why, &existed, readerGuid, durSubName, appAck);
    if (reader == nullptr) {
        WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ASSERT_FAILURE_s, "virtual reader");
        // Running out of resources is logged but reported as success: the reader is simply not
        // tracked here. Other causes go back to the caller.
        if (why == ZEPH_WRITERHISTORY_RETCODE_OUT_OF_RESOURCES) return ZEPH_WRITERHISTORY_RETCODE_OK;
        return why != ZEPH_WRITERHISTORY_RETCODE_OK ? why : ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    // The catch-up is for a reader's first registration only. It is also left out when
    // acknowledged samples are kept or durable subscriptions are enabled, where earlier samples
    // may still matter to the reader.
    if (existed || !appAck || history->property.keepAcknowledgedSamples ||
        history->property.durableSubscriptionsEnabled || history->virtualWriterList == nullptr) {
        return ZEPH_WRITERHISTORY_RETCODE_OK;
    }
    /* A volatile history: what was written before the reader was matched
     * is not waited for. Per virtual writer, the reader acknowledges what
     * lies below the first sample this session still holds. */
    struct WriterHistoryVirtualWriterList *list = history->virtualWriterList;
    bool any = false;
    for (struct VRAKSkiplistNode *node = VRAKSkiplist_getFirstNode(&list->virtualWriters); node != nullptr;
         node = VRAKSkiplistNode_getNext(node)) {
        auto *vw = (struct WriterHistoryVirtualWriter *)node->userData;
        struct VRAKSequenceNumber catchUp = {0, 0};
        bool found = false;
        // Stops at the first sample in list order whose entry is linked to this session. Samples
        // without an entry, or held only by other sessions, are passed over.
        for (struct VRAKSkiplistNode *s = VRAKSkiplist_getFirstNode(&vw->sampleList); s != nullptr && !found;
             s = VRAKSkiplistNode_getNext(s)) {
            const auto *sample = (const struct WriterHistoryVirtualSample *)s->userData;
            const auto *info = (const struct WriterHistoryMemoryVirtualSampleInfo *)sample->historySample;
            if (info == nullptr || WriterHistoryMemoryVirtualSampleInfo_entry(info) == nullptr) continue;
            const struct WriterHistoryMemoryEntry *entry = WriterHistoryMemoryVirtualSampleInfo_entry(info);
            for (const struct WriterHistoryMemorySessionSampleInfo *link =
                     WriterHistoryMemoryEntry_firstSessionSampleInfo(entry);
                 link != nullptr; link = WriterHistoryMemoryEntry_nextSessionSampleInfo(entry, link)) {
                if (link->sessionSample != nullptr && link->sessionSample->sessionId == sessionId) {
                    catchUp = sample->virtualSn;
                    found = true;
                    break;
                }
            }
        }
        // If the session holds no sample of this virtual writer, nothing is acknowledged for it. A
        // first held sample of 1 has nothing below it; a first held sample of 8 leads to an
        // APP_ACK of [1, 7].
        if (!found || (catchUp.high == 0 && catchUp.low <= 1)) continue;
        struct VRAKSequenceNumber below = catchUp;
        // Borrows from the high word when the low one is zero, so the number below {2, 0} is {1,
        // 0xFFFFFFFF}.
        if (below.low-- == 0) --below.high;
        if (whAppAckUpTo(history, reader, &vw->virtualGuid, below, sessionId, worker) !=
            ZEPH_WRITERHISTORY_RETCODE_OK) {
            WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "assert AppAck");
            return ZEPH_WRITERHISTORY_RETCODE_ERROR;
        }
        any = true;
    }
    // One pass serves all virtual writers that were caught up, and none runs if there were none.
    if (any && WriterHistoryMemoryPlugin_changeNonProtocolAckState(plugin, freed, history,
                                                                   WRITER_HISTORY_MEMORY_ACK_MODE_APPLICATION, 0,
                                                                   nullptr, worker) != ZEPH_WRITERHISTORY_RETCODE_OK) {
        WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "change app ack state");
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

// Takes a reader out in a fixed order: acknowledge what it left open, carry that to the entries,
// remove it, recompute the shared state among those who stay, and carry the result to the entries
// again.
int32_t WriterHistoryMemoryPlugin_removeRemoteReader(struct ZEPH_WriterHistory_Plugin *plugin, int32_t *freed,
                                                     struct WriterHistoryMemory *history,
                                                     const struct MIGRtpsGuid *readerGuid, void *, int32_t sessionId,
                                                     struct VRAKWorker *worker) ORX_NOEXCEPT
{
    const char *const METHOD_NAME = "WriterHistoryMemoryPlugin_removeRemoteReader";
    int32_t localFreed = 0;
    if (freed == nullptr) freed = &localFreed;
    *freed = 0;
    struct WriterHistoryRemoteReaderManager *manager = history->remoteReaderManager;
    if (manager == nullptr) return ZEPH_WRITERHISTORY_RETCODE_OK;
    struct WriterHistoryRemoteReader *reader =
        WriterHistoryRemoteReaderManager_findRemoteReader(manager, readerGuid, 0);
    // A reader that is not known counts as removed, so a repeated removal succeeds without effect.
    if (reader == nullptr) return ZEPH_WRITERHISTORY_RETCODE_OK;
    // A reader can be registered more than once. With a count of 2 it stays in use after this
    // call, so its open samples are not acknowledged for it and the shared state is not
    // recomputed.
    const bool leaves = reader->referenceCount <= 1;
    // A subscription that is still registered outlives its reader and goes on waiting for the
    // samples. The acknowledgement on the reader's behalf is therefore left out for it, but is
    // made if the name is no longer registered.
    const bool knownSubscription = reader->hasDurSubName && history->durableSubscriptionManager != nullptr &&
                                   WriterHistoryDurableSubscriptionManager_findDurSub(
                                       history->durableSubscriptionManager, reader->durSubName) != nullptr;
    if (leaves && reader->isAppAckReader && !knownSubscription && history->virtualWriterList != nullptr) {
        /* What the reader never acknowledged is acknowledged for it, so
         * that it does not hold samples back once gone. */
        for (struct VRAKSkiplistNode *node = VRAKSkiplist_getFirstNode(&history->virtualWriterList->virtualWriters);
             node != nullptr; node = VRAKSkiplistNode_getNext(node)) {
            auto *vw = (struct WriterHistoryVirtualWriter *)node->userData;
            struct VRAKSequenceNumber last = {0, 0};
            if (!WriterHistoryVirtualWriterList_getLastVirtualSn(history->virtualWriterList, vw, &last)) {
                WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_GET_FAILURE_s, "last virtual SN");
                WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                                          "app ack all samples for reader");
                return ZEPH_WRITERHISTORY_RETCODE_ERROR;
            }
            // A last number of 0 means that the virtual writer has no samples yet, so there is no
            // interval to acknowledge.
            if (last.high == 0 && last.low == 0) continue;
            // The bound is the last number itself, inclusive, so a virtual writer that reached 9
            // is acknowledged over [1, 9].
            if (whAppAckUpTo(history, reader, &vw->virtualGuid, last, sessionId, worker) !=
                ZEPH_WRITERHISTORY_RETCODE_OK) {
                WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "assert AppAck");
                WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                                          "app ack all samples for reader");
                return ZEPH_WRITERHISTORY_RETCODE_ERROR;
            }
        }
    }
    struct ORXNtpTime now;
    WriterHistoryMemoryPlugin_now(history, nullptr, &now);
    /* Applied before the reader goes: the recomputation below starts from
     * the state this acknowledgement reached. */
    if (WriterHistoryMemoryPlugin_changeNonProtocolAckState(plugin, freed, history,
                                                            WRITER_HISTORY_MEMORY_ACK_MODE_APPLICATION, 0, &now,
                                                            worker) != ZEPH_WRITERHISTORY_RETCODE_OK) {
        WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "change app ack state");
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    WriterHistoryRemoteReaderManager_removeRemoteReader(manager, readerGuid, reader, 0);
    // With other application readers left, the shared state must be recomputed without this one.
    // With none left this is skipped, as the pass below then releases every pending sample without
    // looking at intervals.
    if (leaves && manager->appAckRemoteReaderList.nodeCount > 0 && history->virtualWriterList != nullptr) {
        // Marking comes before the update, which is called without a GUID and so is not limited to
        // one virtual writer. If a subscription's reader had reached 5 and the remaining reader 9,
        // its departure can free samples 6 to 9 although no new APP_ACK arrived.
        whAppAckMarkAllChanged(history->virtualWriterList);
        if (!WriterHistoryRemoteReaderManager_updateAppAckState(manager, nullptr, worker)) {
            WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s,
                                      "update reader app ack state");
            return ZEPH_WRITERHISTORY_RETCODE_ERROR;
        }
    }
    // The second pass applies what the departure itself released. It must follow the removal,
    // since it counts the remaining readers to choose its branch.
    if (WriterHistoryMemoryPlugin_changeNonProtocolAckState(plugin, freed, history,
                                                            WRITER_HISTORY_MEMORY_ACK_MODE_APPLICATION, 0, &now,
                                                            worker) != ZEPH_WRITERHISTORY_RETCODE_OK) {
        WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_ERROR, METHOD_NAME, ORX_LOG_ANY_FAILURE_s, "change app ack state");
        return ZEPH_WRITERHISTORY_RETCODE_ERROR;
    }
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}

// Answers for one sample, named by the GUID and sequence number of its original writer, whether it
// is acknowledged by application. The answer comes from the virtual-writer list, so no entry is
// needed for the question.
int32_t WriterHistoryMemoryPlugin_isSampleAppAck(struct ZEPH_WriterHistory_Plugin *, int32_t *flag,
                                                 struct WriterHistoryMemory *history,
                                                 const struct WriterHistoryMemoryOriginalWriterInfo *sample,
                                                 struct VRAKWorker *worker) ORX_NOEXCEPT
{
    // Asking without application acknowledgement enabled, without a virtual-writer list or without
    // a sample is a caller error. In that case *flag is not written, so callers must check the
    // return code before they read it.
    if (!history->property.appAckEnabled || history->virtualWriterList == nullptr || sample == nullptr) {
        WRITER_HISTORY_MEMORY_LOG(ORX_LOG_BIT_FATAL, "WriterHistoryMemoryPlugin_isSampleAppAck",
                                  ORX_LOG_PRECONDITION_FAILURE);
        return ZEPH_WRITERHISTORY_RETCODE_PRECONDITION;
    }
    *flag = WriterHistoryVirtualWriterList_isSampleAppAck(history->virtualWriterList, nullptr, &sample->guid,
                                                          &sample->sn, worker);
    return ZEPH_WRITERHISTORY_RETCODE_OK;
}
