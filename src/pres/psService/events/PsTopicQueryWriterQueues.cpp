/* The remote-writer queues of a topic query being enabled: one in its
 * queue for every compatible match of its reader with a remote writer's
 * topic-query session (PsTopicQuery.h). Matches made later get theirs
 * when they are linked (PsMatchWriterQueues.h).
 *
 * Runs with the reader's row open for change, inside the service's
 * exclusive area; locks "pres reader matching remote writer" and visits
 * the remote writers' rows one at a time. */
#include <string.h>

#include "clock/Clock.h"
#include "pres/collator/Collator.h"
#include "pres/collator/CollatorCommit.h"
#include "pres/collator/CollatorRemoteWriterQueue.h"
#include "pres/psService/matching/PsMatchWriterQueues.h"
#include "pres/psService/records/PsReaderMatchWalk.h"
#include "pres/psService/records/PsReader_impl.h"
#include "pres/psService/records/PsServiceCore.h"
#include "pres/psService/records/PsService_impl.h"
#include "pres/psService/records/PsTopicQuery.h"
#include "pres/readerQueue/UnkeyedReaderQueueIntake.h"
#include "vrak/table/Cursor.h"

using namespace zeph::pres::detail;

namespace {

const char *const kMethod = "PRESService_createTopicQueryRemoteWriterQueues";

/* What every match of the walk shares. */
struct QueueWalk {
    PRESPsServiceReaderRW *readerRW;
    const PRESTopicQuery *topicQuery;
    VRAKCursor *match;
    VRAKCursor *writer;
    ORXNtpTime now;
    VRAKWorker *worker;
};

/* The new queue takes nothing the protocol reader committed before: it is
 * committed up to one past that, so only answers from now on reach it. */
bool commitFromNow(const QueueWalk &w, void *entry, const MIGRtpsGuid &session) noexcept
{
    VRAKSequenceNumber sn;
    if (!lastCommittedFromWriter(w.readerRW, session, &sn, kMethod, w.worker)) return false;
    if (++sn.low == 0) ++sn.high;
    if (w.topicQuery->readerQueue != nullptr) {
        auto *rwq = static_cast<PRESPsReaderQueueRemoteWriterQueue *>(entry);
        PRESPsReaderQueueIntakeResult result;
        memset(&result, 0, sizeof(result));
        PRESPsReaderQueue_updateRemoteWriterQueueFirstRelevant(w.topicQuery->readerQueue, &result, rwq, &sn, w.worker);
        PRESPsReaderQueue_commitRemoteWriterQueue(w.topicQuery->readerQueue, &result, rwq, &sn, w.worker);
        return true;
    }
    PRESCstReaderCollatorCommittalOutcome outcome;
    memset(&outcome, 0, sizeof(outcome));
    outcome.rejectedInstance.length = 16;
    const PRESCstReaderCollatorCommitTimes times = {w.now, w.now};
    uint32_t changes[PRES_PS_READER_QUERY_STATE_WORDS] = {};
    (void)PRESCstReaderCollator_commitData(w.topicQuery->collator, &outcome,
                                           static_cast<PRESCstReaderCollatorRemoteWriterQueue *>(entry), &sn, -1,
                                           &times, changes, w.worker);
    return true;
}

/* 1 when the match already feeds the topic query's queue. */
bool feedsQuery(const PRESPsServiceMatchingRW *m, const PRESTopicQuery *tq) noexcept
{
    for (int32_t i = 0; i < m->writerQueues.count && i < PRES_PS_MATCH_WRITER_QUEUE_MAX; ++i) {
        const void *entry = m->writerQueues.entries[i];
        const void *owner =
            tq->readerQueue != nullptr
                ? static_cast<const void *>(static_cast<const PRESPsReaderQueueRemoteWriterQueue *>(entry)->queue)
                : static_cast<const void *>(
                      static_cast<const PRESCstReaderCollatorRemoteWriterQueue *>(entry)->collator);
        if (owner == topicQueryQueue(tq)) return true;
    }
    return false;
}

/* The queue for a compatible topic-query match of the reader, the match
 * cursor on its row with the row's area open. false ends the walk with
 * failure. */
bool queueForMatch(const QueueWalk &w, const PRESPsServiceMatchingKey &key, const PRESPsServiceMatchingRO &ro,
                   PRESPsServiceMatchingRW *m) noexcept
{
    if (!m->_isCompatible || feedsQuery(m, w.topicQuery)) return true;
    if (!VRAKCursor_gotoWeakReference(w.writer, nullptr, &ro.remoteEndpointRef)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_REMOTE, w.worker, kMethod, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s,
                              PRES_PS_SERVICE_REMOTE_WRITER_TABLE);
        return true;
    }
    const auto *writerRO = static_cast<const PRESPsServiceRemoteWriterRO *>(VRAKCursor_getReadOnlyAreaFnc(w.writer));
    auto *writerRW = static_cast<PRESPsServiceRemoteWriterRW *>(VRAKCursor_modifyReadWriteArea(w.writer, nullptr));
    bool ok = true;
    if (writerRO == nullptr || writerRW == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, w.worker, kMethod, VRAK_LOG_CURSOR_MODIFY_FAILURE_s,
                              PRES_PS_SERVICE_REMOTE_WRITER_TABLE);
        ok = false;
    } else {
        void *entry = nullptr;
        const int32_t made = PRESPsService_getTopicQueryRemoteWriterQueue(
            nullptr, &entry, w.topicQuery, &key.remoteGuid, writerRO, writerRW, m, w.worker);
        ok = made != 0 && (made != 1 || commitFromNow(w, entry, key.remoteGuid));
    }
    if (writerRW != nullptr) VRAKCursor_finishReadWriteArea(w.writer);
    return ok;
}

/* A match row whose key or read-only area cannot be had is logged and
 * passed over; one whose area cannot be opened ends the walk. */
bool passOverMissing(const QueueWalk &w, ReaderMatchWalk what) noexcept
{
    switch (what) {
    case ReaderMatchWalk::NO_KEY:
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, w.worker, kMethod, VRAK_LOG_CURSOR_GET_KEY_FAILURE_s,
                              PRES_PS_SERVICE_READER_MATCHING_TABLE);
        return true;
    case ReaderMatchWalk::NO_READ_ONLY_AREA:
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, w.worker, kMethod, ORX_LOG_GET_FAILURE_s,
                              PRES_PS_SERVICE_READER_MATCHING_TABLE);
        return true;
    case ReaderMatchWalk::NO_READ_WRITE_AREA:
    case ReaderMatchWalk::DONE: break;
    }
    PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, w.worker, kMethod, VRAK_LOG_CURSOR_MODIFY_FAILURE_s,
                          PRES_PS_SERVICE_READER_MATCHING_TABLE);
    return false;
}

} // namespace

int32_t PRESService_createTopicQueryRemoteWriterQueues(PRESPsService *service, uint32_t readerObjectId,
                                                       PRESPsServiceReaderRW *readerRW, PRESTopicQuery *topicQuery,
                                                       VRAKWorker *worker) noexcept
{
    QueueWalk w{readerRW, topicQuery, nullptr, nullptr, {0, 0}, worker};
    if (service->internalClock != nullptr) (void)ORXClock_getTime(service->internalClock, &w.now);
    w.match = startServiceCursor(service, PRES_PS_SERVICE_TABLE_READER_MATCHING, 0, true, kMethod, worker);
    if (w.match == nullptr) return 0;
    w.writer = startServiceCursor(service, PRES_PS_SERVICE_TABLE_REMOTE_WRITER, 0, false, kMethod, worker);
    if (w.writer == nullptr) {
        VRAKCursor_finish(w.match);
        return 0;
    }
    bool ok = true;
    const ReaderMatchWalk walk = walkReaderMatchesWith(
        w.match, readerObjectId, [&w](ReaderMatchWalk what) { return passOverMissing(w, what); },
        [](const PRESPsServiceMatchingRO &ro) { return ro.topicQuerySession != 0; },
        [&](const PRESPsServiceMatchingKey &key, const PRESPsServiceMatchingRO &ro, PRESPsServiceMatchingRW *m) {
            ok = queueForMatch(w, key, ro, m);
            return ok;
        });
    ok = ok && walk == ReaderMatchWalk::DONE;
    VRAKCursor_finish(w.writer);
    VRAKCursor_finish(w.match);
    return ok ? 1 : 0;
}
