/* Maintenance of the unkeyed reader queue: the remote-writer queues of
 * matched writers (create, find, liveliness, delete), the instance's
 * ownership among them, the deadline check, the QoS setters, the not-alive
 * pseudo-sample and the read-condition state; and two small helpers other
 * subsystems use (sample identity serialization, the sent-key-material
 * order).
 *
 * Runs in the reader's exclusive area (the matching code, the liveliness
 * and deadline events, the setters, the reader's deletion).
 *
 * The remote-writer queues live in one list (remoteWriterQueueFirst/Last),
 * which is also the order the service iterates them in. Counts kept here:
 * remoteWriterCount (not-exempt queues, against the base's limit),
 * aliveRemoteWriterCount (queues whose writer is alive). The READ/NOT_READ
 * entry counts (readEntryCount, unreadEntryCount) describe committed
 * entries only: deleting a writer's never-committed entries leaves them.
 */
#include <string.h>

#include "clock/Clock.h"
#include "osapi/memory/Heap.h"
#include "pres/readerQueue/UnkeyedReaderQueue.h"
#include "pres/readerQueue/UnkeyedReaderQueueCommit.h"
#include "pres/readerQueue/UnkeyedReaderQueue_impl.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "xcdr/stream/Stream.h"

namespace zeph::pres::detail {
namespace {

constexpr const char *URQ_GET_RWQ = "PRESPsReaderQueue_getRemoteWriterQueue";

int urqCompareEntriesBySn(const void *left, const void *right) noexcept
{
    const auto *l = static_cast<const struct PRESPsReaderQueueEntry *>(left);
    const auto *r = static_cast<const struct PRESPsReaderQueueEntry *>(right);
    if (l == nullptr || r == nullptr) return l == r ? 0 : (l == nullptr ? -1 : 1);
    const int32_t bySn = urqSnCompare(&l->writerSn, &r->writerSn);
    if (bySn != 0) return bySn;
    /* The entries cut from one batch share its sequence number. */
    return l->batchOrdinal == r->batchOrdinal ? 0 : (l->batchOrdinal < r->batchOrdinal ? -1 : 1);
}

} // namespace

int32_t urqIsExclusive(const struct PRESPsReaderQueue *q) noexcept { return q->childProperty.ownershipKind == 1; }

void urqClearOwner(struct PRESPsReaderQueue *q) noexcept
{
    memset(&q->ownerGuid, 0, sizeof(q->ownerGuid));
    memset(&q->ownerVirtualGuid, 0, sizeof(q->ownerVirtualGuid));
    q->ownerStrength = (int32_t)0x80000000u;
}

/* A writer beats the owner with a higher strength, or an equal strength and
 * a lower GUID; any writer beats no owner. */
int32_t urqBeatsOwner(const struct PRESPsReaderQueue *q, const struct PRESPsReaderQueueRemoteWriterQueue *rwq) noexcept
{
    if (q->ownerStrength == (int32_t)0x80000000u && urqGuidIsZero(&q->ownerGuid)) return 1;
    if (rwq->ownershipStrength != q->ownerStrength) return rwq->ownershipStrength > q->ownerStrength;
    return MIGRtpsGuid_compareFunction(&rwq->writerGuid, &q->ownerGuid) < 0;
}

void urqMakeOwner(struct PRESPsReaderQueue *q, const struct PRESPsReaderQueueRemoteWriterQueue *rwq) noexcept
{
    q->ownerGuid = rwq->writerGuid;
    q->ownerVirtualGuid = rwq->writerVirtualGuid;
    q->ownerStrength = rwq->ownershipStrength;
}

/* The owner chosen again among the live writers, passing over excluded. */
void urqElectOwner(struct PRESPsReaderQueue *q, const struct PRESPsReaderQueueRemoteWriterQueue *excluded) noexcept
{
    urqClearOwner(q);
    for (struct PRESPsReaderQueueRemoteWriterQueue *w = q->remoteWriterQueueFirst; w != nullptr; w = w->next) {
        w->excludedFromOwnership = w == excluded;
        if (w->alive && w != excluded && urqBeatsOwner(q, w)) urqMakeOwner(q, w);
    }
}

namespace {

/* The instance has lost its last writer. 1 when it changed state. */
int32_t urqSetNoWritersState(struct PRESPsReaderQueue *q, struct PRESPsReaderQueueRemoteWriterQueue *rwq,
                             uint32_t *queryStates, const struct ORXNtpTime *now) noexcept
{
    if (q->instanceState != 1) return 0;
    PRESPsReaderQueue_setNoWritersState(q, nullptr, rwq, nullptr, queryStates, now, now, nullptr);
    return 1;
}

/* The liveliness part of deletion and inactivation. */
int32_t urqWriterGone(struct PRESPsReaderQueue *q, struct PRESPsReaderQueueRemoteWriterQueue *rwq,
                      uint32_t *queryStates, const struct ORXNtpTime *now) noexcept
{
    int32_t report = 0;
    if (!rwq->alive) return 0;
    rwq->alive = 0;
    --q->aliveRemoteWriterCount;
    if (q->aliveRemoteWriterCount == 0) report = urqSetNoWritersState(q, rwq, queryStates, now);
    if (urqIsExclusive(q) && urqGuidEqual(&q->ownerGuid, &rwq->writerGuid)) {
        if (q->deadlineFinite) {
            urqElectOwner(q, rwq);
        } else {
            urqClearOwner(q);
        }
    }
    return report;
}

void urqLinkRemoteWriter(struct PRESPsReaderQueue *q, struct PRESPsReaderQueueRemoteWriterQueue *rwq) noexcept
{
    rwq->next = nullptr;
    rwq->prev = q->remoteWriterQueueLast;
    if (q->remoteWriterQueueLast != nullptr) {
        q->remoteWriterQueueLast->next = rwq;
    } else {
        q->remoteWriterQueueFirst = rwq;
    }
    q->remoteWriterQueueLast = rwq;
}

void urqUnlinkRemoteWriter(struct PRESPsReaderQueue *q, struct PRESPsReaderQueueRemoteWriterQueue *rwq) noexcept
{
    if (rwq->prev != nullptr) {
        rwq->prev->next = rwq->next;
    } else {
        q->remoteWriterQueueFirst = rwq->next;
    }
    if (rwq->next != nullptr) {
        rwq->next->prev = rwq->prev;
    } else {
        q->remoteWriterQueueLast = rwq->prev;
    }
    rwq->next = rwq->prev = nullptr;
}

/* The virtual writer(s) of a new remote writer; 0 on failure (logged). */
int32_t urqAssertVirtualWriters(struct PRESPsReaderQueue *q, struct PRESPsReaderQueueRemoteWriterQueue *rwq,
                                const struct MIGRtpsGuid *secondGuid, struct VRAKWorker *worker) noexcept
{
    if (q->virtualWriterList == nullptr) return 1;
    int32_t reason = 0;
    rwq->virtualWriter = PRESReaderQueueVirtualWriterList_assertVirtualWriter(q->virtualWriterList, q->virtualReader,
                                                                              &reason, &rwq->writerVirtualGuid, 0);
    if (rwq->virtualWriter != nullptr && rwq->kind == 1) {
        PRESReaderQueueVirtualWriter_stopWaitingForRequiredMatchedEndpointGroups(rwq->virtualWriter);
    }
    if (rwq->virtualWriter != nullptr && rwq->reliability.kind == 2 && rwq->kind != 1 &&
        !urqGuidEqual(secondGuid, &rwq->writerVirtualGuid)) {
        rwq->secondVirtualWriter = PRESReaderQueueVirtualWriterList_assertVirtualWriter(
            q->virtualWriterList, q->virtualReader, &reason, secondGuid, 0);
        if (rwq->secondVirtualWriter == nullptr) rwq->virtualWriter = nullptr;
    }
    if (rwq->virtualWriter == nullptr) {
        URQ_LOG(ORX_LOG_BIT_ERROR, worker, URQ_GET_RWQ, ORX_LOG_ASSERT_FAILURE_s, "virtual writer entry");
        return 0;
    }
    return 1;
}

/* The writer as a physical writer of its virtual writer(s); a failure is
 * only logged. */
void urqAssertPhysicalWriters(struct PRESPsReaderQueue *q, struct PRESPsReaderQueueRemoteWriterQueue *rwq,
                              struct VRAKWorker *worker) noexcept
{
    if (rwq->virtualWriter == nullptr ||
        (q->base.property.virtualWriterMode != 2 && q->base.property.acknowledgmentKind <= 0)) {
        return;
    }
    struct PRESReaderQueueVirtualSampleParams params;
    memset(&params, 0, sizeof(params));
    params.physicalGuid = rwq->writerGuid;
    params.roleName = rwq->name;
    params.remoteWriterQueue = rwq;
    params.remoteReliabilityKind = rwq->reliability.kind;
    params.remoteWriterKind = rwq->kind;
    params.firstRelevantSn = &rwq->firstUncommittedSn;
    params.appAckMessage = urqAppAckMessageOf(q, rwq);
    struct PRESReaderQueueVirtualWriter *writers[2] = {rwq->virtualWriter, rwq->secondVirtualWriter};
    for (struct PRESReaderQueueVirtualWriter *vw : writers) {
        int32_t reason = 0, existed = 0;
        if (vw != nullptr &&
            PRESReaderQueueVirtualWriter_assertPhysicalWriter(vw, &reason, &existed, &params) == nullptr) {
            URQ_LOG(ORX_LOG_BIT_ERROR, worker, URQ_GET_RWQ, ORX_LOG_ASSERT_FAILURE_s,
                    "physical writer into virtual writer");
        }
    }
}

int32_t urqSetName(struct PRESPsReaderQueueRemoteWriterQueue *rwq, const char *name, struct VRAKWorker *worker) noexcept
{
    rwq->name = nullptr;
    if (name == nullptr) return 1;
    const size_t length = strlen(name);
    if (length <= PRES_PS_READER_QUEUE_INLINE_NAME_MAX) {
        memcpy(rwq->nameBuffer, name, length + 1);
        rwq->name = rwq->nameBuffer;
        return 1;
    }
    char *copy = nullptr;
    if (!ORXOsapiHeap_allocateString(&copy, length)) {
        URQ_LOG(ORX_LOG_BIT_ERROR, worker, URQ_GET_RWQ, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRING_d, (int32_t)length);
        return 0;
    }
    memcpy(copy, name, length + 1);
    rwq->name = copy;
    return 1;
}

void urqFreeRemoteWriterName(struct PRESPsReaderQueueRemoteWriterQueue *rwq) noexcept
{
    if (rwq->name != nullptr && rwq->name != rwq->nameBuffer) {
        ORXOsapiHeap_freeString(const_cast<char *>(rwq->name));
    }
    rwq->name = nullptr;
}

int32_t urqIsBestEffortWriter(const struct PRESPsReaderQueue *q,
                              const struct PRESPsReaderQueueRemoteWriterQueue *rwq) noexcept
{
    const struct PRESPsReaderQueueChildProperty *p = &q->childProperty;
    const uint32_t entityKind = rwq->writerGuid.objectId & 0xFFu;
    return q->base.property.reliabilityKind != 2 ||
           ((p->durabilityKind == 2 || p->durabilityKind == 3) && p->appAckWriterMode != 1 && rwq->kind != 1 &&
            p->durableWritersBestEffort) ||
           (entityKind >= 0x3C && entityKind <= 0x3F) || entityKind == 0x72 || entityKind == 0x73;
}

/* The fields of a new record from the caller's; 0 on failure (logged). */
int32_t urqFillRemoteWriter(struct PRESPsReaderQueue *q, struct PRESPsReaderQueueRemoteWriterQueue *rwq,
                            const struct PRESPsReaderQueueRemoteWriterParams *p, struct VRAKWorker *worker) noexcept
{
    memset(rwq, 0, sizeof(*rwq));
    rwq->queue = q;
    rwq->identity.vendorId = p->vendorId;
    rwq->identity.productVersion = p->productVersion;
    rwq->writerGuid = p->writerGuid;
    rwq->writerVirtualGuid = urqGuidIsZero(&p->virtualGuid) ? p->writerGuid : p->virtualGuid;
    rwq->lifespan = p->lifespan;
    rwq->ownershipStrength = (int32_t)0x80000000u;
    rwq->firstUncommittedSn = {0, 1};
    urqSnSetUnknown(&rwq->coherenceMark);
    urqSnSetUnknown(&rwq->lastEndedCoherentSetSn);
    if (p->settings != nullptr) rwq->settings = *p->settings;
    rwq->reliability.kind = 1;
    if (p->reliability != nullptr) rwq->reliability = *p->reliability;
    rwq->kind = p->kind;
    if (rwq->reliability.kind == 2 && rwq->kind == 1) rwq->reliability.kind = 1;
    rwq->exempt = p->exempt;
    rwq->alive = 1;
    if (p->properties != nullptr) {
        int32_t value = 0;
        const int32_t found = PRESTypePluginAttributeListHelper_getPropertyValueAsBool(
            &value, p->properties, "dds.data_writer.autopurge_virtual_guid");
        if (found == 1) {
            URQ_TEXT(ORX_LOG_BIT_ERROR, worker, URQ_GET_RWQ, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                     "Property '%s' does not have a boolean value\n", "dds.data_writer.autopurge_virtual_guid");
            return 0;
        }
        rwq->autopurgeVirtualGuid = found == 0 ? value : 0;
    }
    return urqSetName(rwq, p->name, worker);
}

/* The writer's "dds.data_writer.force_appack" (absent or not a boolean:
 * not forced). */
int32_t urqForcesAppAck(const struct PRESPsReaderQueueRemoteWriterParams *p) noexcept
{
    if (p->properties == nullptr) return 0;
    int32_t value = 0;
    return PRESTypePluginAttributeListHelper_getPropertyValueAsBool(&value, p->properties,
                                                                    "dds.data_writer.force_appack") == 0
               ? value
               : 0;
}

void urqWarnInconsistentLifespan(struct PRESPsReaderQueue *q, const struct PRESPsReaderQueueRemoteWriterQueue *rwq,
                                 struct VRAKWorker *worker) noexcept
{
    for (const struct PRESPsReaderQueueRemoteWriterQueue *w = q->remoteWriterQueueFirst; w != nullptr; w = w->next) {
        if (w->lifespan.sec != rwq->lifespan.sec || w->lifespan.frac != rwq->lifespan.frac) {
            URQ_LOG(ORX_LOG_BIT_WARNING, worker, URQ_GET_RWQ, ORX_LOG_ANY_s,
                    "inconsistent lifespan between writers of the same instance");
            return;
        }
    }
}

/* Drops the never-committed entries of rwq's entry list. Their samples
 * were counted in reservedSampleCount and the writer's samplesInList only:
 * a committed entry alone adds to the READ/NOT_READ entry counts and the
 * query filters, so neither moves here. */
void urqDropUncommittedEntries(struct PRESPsReaderQueue *q, struct PRESPsReaderQueueRemoteWriterQueue *rwq,
                               struct VRAKWorker *worker) noexcept
{
    if (rwq->entryList.magic == 0) return;
    while (rwq->entryList.nodeCount > 0) {
        struct VRAKSkiplistNode *node = rwq->entryList.head->forward[0];
        auto *entry = static_cast<struct PRESPsReaderQueueEntry *>(node->userData);
        VRAKSkiplist_deleteNode(&rwq->entryList, VRAKSkiplist_removeNodeEA(&rwq->entryList, entry));
        q->reservedSampleCount -= entry->sampleCount;
        rwq->samplesInList -= entry->sampleCount;
        PRESPsReaderQueue_returnQueueEntry(q, entry, worker);
    }
    VRAKSkiplist_finalize(&rwq->entryList);
}

void urqLeaveVirtualWriters(struct PRESPsReaderQueue *q, struct PRESPsReaderQueueRemoteWriterQueue *rwq) noexcept
{
    if (q->virtualWriterList == nullptr ||
        (q->base.property.virtualWriterMode != 2 && q->base.property.acknowledgmentKind <= 0)) {
        return;
    }
    for (struct PRESReaderQueueVirtualWriter *vw =
             PRESReaderQueueVirtualWriterList_getFirstVirtualWriter(q->virtualWriterList);
         vw != nullptr; vw = PRESReaderQueueVirtualWriterList_getNextVirtualWriter(q->virtualWriterList)) {
        PRESReaderQueueVirtualWriter_removePhysicalWriter(vw, &rwq->writerGuid);
    }
    if (rwq->autopurgeVirtualGuid) {
        struct PRESReaderQueueVirtualWriter *own =
            PRESReaderQueueVirtualWriterList_findVirtualWriter(q->virtualWriterList, &rwq->writerVirtualGuid);
        if (own != nullptr) {
            PRESReaderQueueVirtualWriterList_deleteVirtualWriter(q->virtualWriterList, q->virtualReader, own);
        }
    }
}

} // namespace
} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

struct PRESPsReaderQueueRemoteWriterQueue *PRESPsReaderQueue_getRemoteWriterQueue(
    struct PRESPsReaderQueue *queue, int32_t *failCode, struct VRAKSequenceNumber *restoredSn,
    const struct PRESPsReaderQueueRemoteWriterParams *params, struct VRAKWorker *worker) noexcept
{
    struct PRESPsReaderQueue *q = queue;
    int32_t code = PRES_PS_READER_QUEUE_RWQ_FAILED;
    if (restoredSn != nullptr) urqSnSetUnknown(restoredSn);
    if (!params->exempt && q->base.remoteWriterLimit >= 0 && q->remoteWriterCount >= q->base.remoteWriterLimit) {
        URQ_TEXT(ORX_LOG_BIT_WARNING, worker, URQ_GET_RWQ, ORX_LOG_OUT_OF_RESOURCES_FAILURE_TEMPLATE,
                 "DataReaderResourceLimitsQosPolicy.max_remote_writers limit exceeded (%d)", q->base.remoteWriterLimit);
        if (failCode != nullptr) *failCode = PRES_PS_READER_QUEUE_RWQ_LIMIT;
        return nullptr;
    }
    auto *rwq = static_cast<struct PRESPsReaderQueueRemoteWriterQueue *>(
        VRAKFastBufferPool_getBufferWithSize(q->remoteWriterPool, -1));
    if (rwq == nullptr) {
        URQ_LOG(ORX_LOG_BIT_ERROR, worker, URQ_GET_RWQ, ORX_LOG_CREATION_FAILURE_s, "remoteWriterQueue");
        if (failCode != nullptr) *failCode = code;
        return nullptr;
    }
    if (!urqFillRemoteWriter(q, rwq, params, worker)) {
        code = PRES_PS_READER_QUEUE_RWQ_LIMIT;
        goto fail;
    }
    if (!urqNewAppAckState(q, rwq, urqForcesAppAck(params), worker)) goto fail;
    {
        const struct MIGRtpsGuid second =
            urqGuidIsZero(&params->secondVirtualGuid) ? rwq->writerVirtualGuid : params->secondVirtualGuid;
        if (!urqAssertVirtualWriters(q, rwq, &second, worker)) {
            code = PRES_PS_READER_QUEUE_RWQ_LIMIT;
            goto fail;
        }
    }
    if (!VRAKSkiplist_init(&rwq->entryList, &q->skiplistDescription, urqCompareEntriesBySn, nullptr, 0, 0)) {
        URQ_LOG(ORX_LOG_BIT_ERROR, worker, URQ_GET_RWQ, ORX_LOG_INIT_FAILURE_s, "remoteWriterQueue");
        goto fail;
    }
    if (!ORXNtpTime_isInfinite(&rwq->lifespan)) q->expirationNeeded = 1;
    urqLinkRemoteWriter(q, rwq);
    if (!rwq->exempt) {
        ++q->remoteWriterCount;
        ++q->base.remoteWriterCount;
        if (q->remoteWriterCount > q->remoteWriterCountPeak) q->remoteWriterCountPeak = q->remoteWriterCount;
    }
    ++q->aliveRemoteWriterCount;
    if (restoredSn != nullptr && rwq->virtualWriter != nullptr && q->virtualReader != nullptr &&
        q->virtualReader->odbcState != nullptr && q->virtualWriterList->property.acknowledgmentKind == 0) {
        *restoredSn = rwq->virtualWriter->lastDeliveredVirtualSn;
    }
    urqWarnInconsistentLifespan(q, rwq, worker);
    rwq->bestEffort = urqIsBestEffortWriter(q, rwq);
    urqAssertPhysicalWriters(q, rwq, worker);
    return rwq;
fail:
    urqDeleteAppAckState(rwq);
    urqFreeRemoteWriterName(rwq);
    VRAKFastBufferPool_returnBuffer(q->remoteWriterPool, rwq);
    if (failCode != nullptr) *failCode = code;
    return nullptr;
}

int32_t PRESPsReaderQueue_returnRemoteWriterQueue(struct PRESPsReaderQueue *queue,
                                                  struct PRESPsReaderQueueRemoteWriterQueue *rwq, uint32_t *stateMask,
                                                  uint32_t *queryStates, const struct ORXNtpTime *now,
                                                  struct VRAKWorker *worker) noexcept
{
    struct PRESPsReaderQueue *q = queue;
    if ((q->base.streamKinds & PRES_READER_QUEUE_STREAM_TOPIC_QUERY) && q->base.snapshotList != nullptr) {
        PRESReaderQueue_removeSnapshotTopicQueryInfoByGuid(&q->base, &rwq->writerVirtualGuid);
    }
    urqUnlinkRemoteWriter(q, rwq);
    if (rwq->appAckPendingNode.inlineList != nullptr) {
        VRAKInlineList_removeNodeEA(rwq->appAckPendingNode.inlineList, &rwq->appAckPendingNode);
    }
    urqDropUncommittedEntries(q, rwq, worker);
    urqDropVirtualQueueEntries(q, rwq, worker);
    urqLeaveVirtualWriters(q, rwq);
    urqDeleteAppAckState(rwq);
    const int32_t report = urqWriterGone(q, rwq, queryStates, now);
    urqFreeRemoteWriterName(rwq);
    if (!rwq->exempt) {
        --q->remoteWriterCount;
        --q->base.remoteWriterCount;
    }
    VRAKFastBufferPool_returnBuffer(q->remoteWriterPool, rwq);
    if (stateMask != nullptr) *stateMask = urqReadConditionState(q);
    return report;
}

int32_t PRESPsReaderQueue_returnAllRemoteWriterQueues(struct PRESPsReaderQueue *queue,
                                                      struct VRAKWorker *worker) noexcept
{
    struct ORXNtpTime now = {0, 0};
    if (queue->clock != nullptr) ORXClock_getTime(queue->clock, &now);
    struct PRESPsReaderQueueRemoteWriterQueue *rwq = queue->remoteWriterQueueFirst;
    while (rwq != nullptr) {
        struct PRESPsReaderQueueRemoteWriterQueue *next = rwq->next;
        uint32_t mask = 0;
        uint32_t states[PRES_PS_READER_QUEUE_QUERY_STATE_WORDS] = {0};
        PRESPsReaderQueue_returnRemoteWriterQueue(queue, rwq, &mask, states, &now, worker);
        rwq = next;
    }
    return 1;
}

struct PRESPsReaderQueueRemoteWriterQueue *
PRESPsReaderQueue_findRemoteWriterQueue(struct PRESPsReaderQueue *queue, const struct MIGRtpsGuid *writerGuid) noexcept
{
    for (struct PRESPsReaderQueueRemoteWriterQueue *w = queue->remoteWriterQueueFirst; w != nullptr; w = w->next) {
        if (urqGuidEqual(&w->writerGuid, writerGuid)) return w;
    }
    return nullptr;
}

void PRESPsReaderQueue_activateRemoteWriterQueue(struct PRESPsReaderQueue *queue,
                                                 struct PRESPsReaderQueueRemoteWriterQueue *rwq) noexcept
{
    if (rwq->alive) return;
    rwq->alive = 1;
    ++queue->aliveRemoteWriterCount;
    if (urqIsExclusive(queue)) {
        rwq->excludedFromOwnership = 0;
        if (queue->deadlineFinite && urqBeatsOwner(queue, rwq)) urqMakeOwner(queue, rwq);
    }
}

int32_t PRESPsReaderQueue_inactivateRemoteWriterQueue(struct PRESPsReaderQueue *queue,
                                                      struct PRESPsReaderQueueRemoteWriterQueue *rwq,
                                                      uint32_t *stateMask, uint32_t *queryStates,
                                                      const struct ORXNtpTime *now, struct VRAKWorker *worker) noexcept
{
    (void)worker;
    const int32_t report = urqWriterGone(queue, rwq, queryStates, now);
    if (stateMask != nullptr) *stateMask = urqReadConditionState(queue);
    return report;
}

int32_t PRESPsReaderQueue_checkDeadline(struct PRESPsReaderQueue *queue, struct ORXNtpTime *next,
                                        const struct ORXNtpTime *now) noexcept
{
    struct PRESPsReaderQueue *q = queue;
    if (ORXNtpTime_isInfinite(&q->childProperty.deadlinePeriod)) {
        ORXNtpTime_setInfinite(next);
        return 0;
    }
    ORXNtpTime_add(next, &q->lastDataReceptionTime, &q->childProperty.deadlinePeriod);
    if (!q->enabled || ORXNtpTime_compare(now, next) < 0) return 0;
    q->lastDataReceptionTime = *now;
    ORXNtpTime_add(next, &q->lastDataReceptionTime, &q->childProperty.deadlinePeriod);
    if (urqIsExclusive(q)) {
        struct PRESPsReaderQueueRemoteWriterQueue *owner = PRESPsReaderQueue_findRemoteWriterQueue(q, &q->ownerGuid);
        if (q->deadlineFinite) {
            urqElectOwner(q, owner);
        } else {
            urqClearOwner(q);
        }
    }
    return 1;
}

void PRESPsReaderQueue_setContentFilterPolicy(struct PRESPsReaderQueue *queue,
                                              const struct PRESPsReaderQueueContentFilter *filter) noexcept
{
    queue->contentFilter = filter;
}

void PRESPsReaderQueue_setDeadlinePeriod(struct PRESPsReaderQueue *queue, const struct ORXNtpTime *period) noexcept
{
    queue->childProperty.deadlinePeriod = *period;
    queue->deadlineFinite = !ORXNtpTime_isInfinite(period);
}

void PRESPsReaderQueue_setMinimumSeparation(struct PRESPsReaderQueue *queue,
                                            const struct ORXNtpTime *separation) noexcept
{
    queue->childProperty.minimumSeparation = *separation;
}

uint32_t PRESPsReaderQueue_setReaderDataLifecycle(struct PRESPsReaderQueue *queue,
                                                  const struct PRESPsReaderQueueReaderDataLifecycle *lifecycle,
                                                  const struct ORXNtpTime *now, uint32_t *stateMask,
                                                  uint32_t *queryStates, struct VRAKWorker *worker) noexcept
{
    (void)now;
    (void)queryStates;
    (void)worker;
    /* Purging by the new no-writers delay belongs to the commit path's
     * pruning, which runs on the next intake with expirationNeeded set. */
    queue->childProperty.readerDataLifecycle = *lifecycle;
    queue->expirationNeeded = queue->expirationNeeded ||
                              !ORXNtpTime_isInfinite(&lifecycle->autopurgeNoWriterSamplesDelay) ||
                              !ORXNtpTime_isInfinite(&lifecycle->autopurgeDisposedSamplesDelay);
    const uint32_t mask = urqReadConditionState(queue);
    if (stateMask != nullptr) *stateMask = mask;
    return mask;
}

void PRESPsReaderQueue_addNotAliveSample(struct PRESPsReaderQueue *queue, int32_t *added,
                                         struct PRESPsReaderQueueRemoteWriterQueue *rwq, uint32_t *queryStates,
                                         const struct ORXNtpTime *arrivalTime) noexcept
{
    struct PRESPsReaderQueue *q = queue;
    /* A pseudo-sample still pending is replaced, its counts given back. */
    urqDropPseudoSample(q, queryStates);
    if (!q->childProperty.generateNotAliveNoWritersSample) {
        *added = 0;
        return;
    }
    q->notAliveSamplePending = 1;
    q->notAliveSampleState = 2; /* NOT_READ */
    if (q->virtualWriterList != nullptr && q->childProperty.accessScope >= 2 &&
        q->virtualReaderNode.node.inlineList == nullptr) {
        PRESReaderQueueVirtualReader_addSampleEntry(&q->virtualWriterList->groupSampleList, &q->virtualReaderNode);
    }
    ++q->unreadEntryCount;
    for (int32_t i = 0; i < q->childProperty.maxQueryConditionFilters; ++i) {
        if (!(q->activeQueryFilterMask & (1u << i))) continue;
        const struct PRESPsReaderQueueQueryConditionContentFilterEntry *f = &q->queryConditionFilters[i];
        if (++q->queryConditionFilters[i].notReadCount == 1 && queryStates != nullptr) {
            queryStates[0] |= 1u << i;
            queryStates[1 + i] = urqStateMask(q, f->readCount, f->notReadCount); /* the slot's, not the queue's */
        }
    }
    q->notAliveWriterKnown = rwq != nullptr;
    if (rwq != nullptr) {
        q->notAliveWriterGuid = rwq->writerGuid;
        q->notAliveWriterVirtualGuid = rwq->writerVirtualGuid;
    }
    q->notAliveReceptionTime = *arrivalTime;
    q->notAliveReceptionSn = q->receptionSnCounter;
    urqSnAdd(&q->receptionSnCounter, &q->receptionSnCounter, 1);
    *added = 1;
}

uint32_t PRESPsReaderQueue_computeReadConditionState(const struct PRESPsReaderQueue *queue) noexcept
{
    return urqReadConditionState(queue);
}

int32_t PRESSampleIdentity_serialize(void *endpointData, const struct PRESSampleIdentity *identity,
                                     struct ORXCdrStream *stream) noexcept
{
    (void)endpointData;
    const size_t guidLength = sizeof(identity->writerGuid.value);
    if (!ORXXCdrStream_align(stream, 4) || !ORXCdrStream_xcdrFits(stream, guidLength)) return 0;
    memcpy(stream->cursor, identity->writerGuid.value, guidLength);
    stream->cursor += guidLength;
    const uint32_t halves[2] = {(uint32_t)identity->sequenceNumber.high, identity->sequenceNumber.low};
    for (uint32_t half : halves) {
        if (!ORXXCdrStream_align(stream, 4) || !ORXCdrStream_xcdrFits(stream, 4)) return 0;
        const uint32_t value = stream->needByteSwap ? __builtin_bswap32(half) : half;
        memcpy(stream->cursor, &value, 4);
        stream->cursor += 4;
    }
    return 1;
}

int32_t PRESPsServiceSentKeyMaterialInfo_compare(const void *left, const void *right) noexcept
{
    const auto *l = static_cast<const struct PRESPsServiceSentKeyMaterialInfo *>(left);
    const auto *r = static_cast<const struct PRESPsServiceSentKeyMaterialInfo *>(right);
    if (l->first != r->first) return l->first < r->first ? -1 : 1;
    const int bytes = memcmp(l->bytes, r->bytes, sizeof(l->bytes));
    if (bytes != 0) return bytes < 0 ? -1 : 1;
    const int32_t sn = urqSnCompare(&l->sn, &r->sn);
    if (sn != 0) return -sn; /* descending */
    return VRAKWeakReference_compare(&l->reference, &r->reference);
}
