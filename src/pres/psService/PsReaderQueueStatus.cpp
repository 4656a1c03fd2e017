/* Reader queue counters (see PsReaderQueueStatus.h). */
#include "pres/psService/PsReaderQueueStatus.h"

#include "pres/collator/CollatorRemoteWriter.h"
#include "pres/psService/PsReader_impl.h"
#include "pres/readerQueue/UnkeyedReaderQueue.h"

using zeph::pres::detail::ReaderAccess;

namespace {

// Copies sample counters out of a local reader, or out of one remote writer's queue inside it.
// Both public calls enter the reader through ReaderAccess, let findQueue choose between the
// reader's own queue and that of a topic query, and then read from whichever of the two queue
// kinds came back. A null or all-zero GUID names the reader's own queue, which is what this first
// test decides. The output array is written only on the paths that return 1.
bool topicQueryGuidIsZero(const MIGRtpsGuid *g) noexcept
{
    return g == nullptr || (g->hostId == 0 && g->appId == 0 && g->instanceId == 0 && g->objectId == 0);
}

/* The named queue: exactly one of *queue and *collator set, or both null
 * (logged) when a topic query of that GUID has none. */
void findQueue(const PRESPsServiceReaderRW *rw, const MIGRtpsGuid *guid, PRESPsReaderQueue **queue,
               PRESCstReaderCollator **collator, VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "PRESPsReader_getReaderQueueWithCursor";
    *queue = nullptr;
    *collator = nullptr;
    // If the reader has neither a queue nor a collator, both outputs are null and nothing is
    // logged here; the caller's own message covers that case.
    if (topicQueryGuidIsZero(guid)) {
        *queue = rw->readerQueue;
        *collator = rw->readerQueue != nullptr ? nullptr : rw->collator;
        return;
    }
    // The list ends at a null next pointer, not back at the sentinel. The cast of each node relies
    // on the list node being the first member of PRESTopicQuery.
    for (const VRAKInlineListNode *n = rw->topicQueryList.sentinel.next; n != nullptr; n = n->next) {
        const auto *tq = reinterpret_cast<const PRESTopicQuery *>(n);
        if (tq->guid.hostId != guid->hostId || tq->guid.appId != guid->appId ||
            tq->guid.instanceId != guid->instanceId || tq->guid.objectId != guid->objectId)
            continue;
        *queue = tq->readerQueue;
        *collator = tq->readerQueue != nullptr ? nullptr : tq->collator;
        // A topic query that matches but has neither kind of queue ends the search and falls
        // through to the error; later nodes are not tried.
        if (*queue != nullptr || *collator != nullptr) return;
        break;
    }
    PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PS_READER, worker, METHOD_NAME,
                           ORX_LOG_FAILED_TO_FIND_TEMPLATE,
                           "Failed to find queue for TopicQuery guid: 0x%08X,0x%08X,0x%08X:0x%08X", guid->hostId,
                           guid->appId, guid->instanceId, guid->objectId);
}

} // namespace

int32_t PRESPsReader_getReaderQueueStatus(PRESPsReader *reader, const MIGRtpsGuid *topicQueryGuid, int32_t status[4],
                                          VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "PRESPsReader_getReaderQueueStatus";
    // Null arguments return 0 without a message. A null topicQueryGuid is allowed, since findQueue
    // takes it as the reader's own queue.
    if (reader == nullptr || status == nullptr) return 0;
    ReaderAccess access;
    // access stays in scope until the function returns, so the counters are copied while the
    // reader is still held.
    if (!access.enter(reader, true, METHOD_NAME, worker)) return 0;
    PRESPsReaderQueue *queue = nullptr;
    PRESCstReaderCollator *collator = nullptr;
    findQueue(access.rw, topicQueryGuid, &queue, &collator, worker);
    if (collator != nullptr) {
        status[0] = collator->entryListSampleCount;
        status[1] = collator->heldSampleCount;
        status[2] = collator->countedSampleCount;
        status[3] = PRESCstReaderCollator_isPurgeRemoteNotAliveWriterEventScheduled(collator);
        return 1;
    }
    if (queue != nullptr) {
        // Three slots are filled here against four for a collator, and both cases return 1. A
        // caller that looks at status[3] has to preset it, or it sees whatever was there before.
        status[0] = queue->polledSampleCount;
        status[1] = queue->reservedSampleCount;
        status[2] = queue->sampleCount;
        return 1;
    }
    // For an unknown topic query this is the second message, after the one from findQueue that
    // carries the GUID.
    PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PS_READER, worker, METHOD_NAME,
                           ORX_LOG_FAILED_TO_FIND_TEMPLATE, "%s", "reader queue");
    return 0;
}

int32_t PRESPsReader_getRemoteWriterQueueStatus(PRESPsReader *reader, const MIGRtpsGuid *topicQueryGuid,
                                                const MIGRtpsGuid *remoteWriterGuid, int32_t status[2],
                                                VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "PRESPsReader_getRemoteWriterQueueStatus";
    if (reader == nullptr || remoteWriterGuid == nullptr || status == nullptr) return 0;
    ReaderAccess access;
    if (!access.enter(reader, true, METHOD_NAME, worker)) return 0;
    PRESPsReaderQueue *queue = nullptr;
    PRESCstReaderCollator *collator = nullptr;
    findQueue(access.rw, topicQueryGuid, &queue, &collator, worker);
    if (collator != nullptr) {
        // Both find flags are passed so that the queue of an inactive writer is reported too,
        // instead of counting as not found.
        const PRESCstReaderCollatorRemoteWriterQueue *rwq = PRESCstReaderCollator_findRemoteWriterQueue(
            collator, remoteWriterGuid, PRES_CST_READER_COLLATOR_FIND_ACTIVE | PRES_CST_READER_COLLATOR_FIND_INACTIVE);
        if (rwq != nullptr) {
            status[0] = rwq->chargedSampleCount;
            status[1] = rwq->queuedSampleCount;
            return 1;
        }
    } else if (queue != nullptr) {
        const PRESPsReaderQueueRemoteWriterQueue *rwq =
            PRESPsReaderQueue_findRemoteWriterQueue(queue, remoteWriterGuid);
        if (rwq != nullptr) {
            // The unkeyed queue's reservedCount takes the slot of the collator's charged count,
            // and samplesInList that of its queued count. With 5 reserved and 3 listed, status
            // becomes {5, 3}.
            status[0] = rwq->reservedCount;
            status[1] = rwq->samplesInList;
            return 1;
        }
    }
    // Three cases meet here: no queue was found, the collator has no queue for this writer, or the
    // unkeyed queue has none. status is untouched in each.
    PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PS_READER, worker, METHOD_NAME,
                           ORX_LOG_FAILED_TO_FIND_TEMPLATE, "%s", "remote writer queue");
    return 0;
}
