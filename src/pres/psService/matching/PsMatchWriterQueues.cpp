/* Remote-writer queues of reader matches. */
#include "pres/psService/matching/PsMatchWriterQueues.h"

#include <string.h>

#include "pres/PresLog.h"
#include "pres/collator/CollatorRemoteWriter.h"
#include "pres/common/CommonLogTemplates.h"
#include "pres/psService/records/PsReader_impl.h"
#include "pres/readerQueue/UnkeyedReaderQueue.h"

#define PSQ_LOG(LEVEL, WORKER, METHOD, TMPL, ...)                                                                      \
    PRESLog_workerMsg((LEVEL), PRES_SUBMODULE_MASK_PS_SERVICE, (WORKER), (METHOD), (TMPL), ##__VA_ARGS__)

namespace {

constexpr const char *kGetMethod = "PRESPsService_getMatchingRemoteWriterQueues";

/* What every queue of one session is made from. */
struct SessionQueueRequest {
    const MIGRtpsGuid *sessionGuid;
    const PRESPsServiceRemoteWriterRO *writerRO;
    const PRESPsServiceRemoteWriterRW *writerRW;
    int32_t exempt; /* a channel session: not counted against the limits */
    VRAKSequenceNumber *firstSn;
};

/* The outcome of asking one queue. */
enum class QueueResult { made, skipped, failed };

void *makeUnkeyed(PRESPsReaderQueue *queue, const SessionQueueRequest &r, int32_t *failCode,
                  VRAKWorker *worker) noexcept
{
    const PRESPsServiceRemoteEndpointRO &ro = r.writerRO->endpoint;
    PRESPsReaderQueueRemoteWriterParams p;
    memset(&p, 0, sizeof(p));
    p.writerGuid = *r.sessionGuid;
    p.virtualGuid = ro.virtualGuid;
    p.secondVirtualGuid = r.writerRO->groupVirtualGuid;
    p.lifespan = r.writerRW->lifespan;
    p.kind = ro.serviceQosPolicyKind;
    p.name = ro.entityName.name;
    p.vendorId = ro.vendorId;
    p.productVersion = ro.productVersion;
    p.exempt = r.exempt;
    return PRESPsReaderQueue_getRemoteWriterQueue(queue, failCode, r.firstSn, &p, worker);
}

void *makeKeyed(PRESCstReaderCollator *collator, const SessionQueueRequest &r, int32_t *failCode,
                VRAKWorker *worker) noexcept
{
    const PRESPsServiceRemoteEndpointRO &ro = r.writerRO->endpoint;
    PRESCstReaderCollatorRemoteWriterProperty p;
    memset(&p, 0, sizeof(p));
    p.writerGuid = *r.sessionGuid;
    p.groupEntityId = ro.groupOid;
    p.virtualGuid = ro.virtualGuid;
    p.secondVirtualGuid = r.writerRO->groupVirtualGuid;
    p.lifespan = r.writerRW->lifespan;
    p.durabilityKind = ro.durabilityKind;
    p.serviceKind = ro.serviceQosPolicyKind;
    p.roleName = ro.entityName.roleName;
    p.accessScope = ro.presentationQosPolicy.accessScope;
    p.coherentAccess = ro.presentationQosPolicy.coherentAccess;
    p.orderedAccess = ro.presentationQosPolicy.orderedAccess;
    p.properties = &r.writerRW->endpoint.propertyList;
    p.vendorId = ro.vendorId;
    static_assert(sizeof(p.productVersion) == sizeof(ro.productVersion), "four version bytes");
    memcpy(p.productVersion, &ro.productVersion, sizeof(p.productVersion));
    p.limitExempt = r.exempt;
    return PRESCstReaderCollator_getRemoteWriterQueue(collator, failCode, r.firstSn, &p, worker);
}

/* One queue (exactly one of readerQueue and collator set) for the match. */
QueueResult addQueue(PRESPsReaderQueue *readerQueue, PRESCstReaderCollator *collator, const SessionQueueRequest &r,
                     int32_t ownQueue, PRESPsServiceMatchingRW *match, VRAKWorker *worker) noexcept
{
    PRESPsMatchWriterQueues &list = match->writerQueues;
    if (list.count >= PRES_PS_MATCH_WRITER_QUEUE_MAX) {
        PSQ_LOG(ORX_LOG_BIT_WARNING, worker, kGetMethod, ORX_LOG_GET_FAILURE_s, "remoteWriterQueue");
        return QueueResult::skipped;
    }
    int32_t failCode = 0;
    void *entry = readerQueue != nullptr ? makeUnkeyed(readerQueue, r, &failCode, worker)
                                         : makeKeyed(collator, r, &failCode, worker);
    if (entry == nullptr) {
        const bool limit = failCode == PRES_PS_READER_QUEUE_RWQ_LIMIT;
        static_assert(PRES_PS_READER_QUEUE_RWQ_LIMIT == PRES_CST_READER_COLLATOR_FAIL_LIMIT, "one limit code");
        PSQ_LOG(limit ? ORX_LOG_BIT_WARNING : ORX_LOG_BIT_ERROR, worker, kGetMethod, ORX_LOG_GET_FAILURE_s,
                "remoteWriterQueue");
        return limit ? QueueResult::skipped : QueueResult::failed;
    }
    list.entries[list.count++] = entry;
    if (collator != nullptr) static_cast<PRESCstReaderCollatorRemoteWriterQueue *>(entry)->matchPinned = 1;
    if (ownQueue && readerQueue != nullptr && list.readerQueueEntry == nullptr) {
        list.readerQueueEntry = static_cast<PRESPsReaderQueueRemoteWriterQueue *>(entry);
    } else if (ownQueue && collator != nullptr && list.collatorEntry == nullptr) {
        list.collatorEntry = static_cast<PRESCstReaderCollatorRemoteWriterQueue *>(entry);
    }
    return QueueResult::made;
}

/* The queues of every topic query of the reader. */
int32_t addTopicQueryQueues(PRESPsServiceReaderRW *readerRW, const SessionQueueRequest &r,
                            PRESPsServiceMatchingRW *match, VRAKWorker *worker) noexcept
{
    for (VRAKInlineListNode *node = VRAKInlineList_getFirst(&readerRW->topicQueryList); node != nullptr;
         node = VRAKInlineListNode_getNext(node)) {
        PRESTopicQuery *query = reinterpret_cast<PRESTopicQuery *>(node);
        if (query->readerQueue == nullptr && query->collator == nullptr) continue;
        if (addQueue(query->readerQueue, query->readerQueue != nullptr ? nullptr : query->collator, r, 0, match,
                     worker) == QueueResult::failed) {
            return 0;
        }
    }
    return 1;
}

/* Whether the collator keeps the (inactive) queue of the remote writer
 * of sessionGuid, a writer announcing instance-state consistency that the
 * reader lost: matched again, it is asked for the states it missed. */
bool lostWriterKept(PRESCstReaderCollator *collator, const MIGRtpsGuid &sessionGuid,
                    const PRESPsServiceRemoteWriterRO &writerRO) noexcept
{
    return writerRO.endpoint.instanceStateConsistency == 1 &&
           PRESCstReaderCollator_findRemoteWriterQueue(collator, &sessionGuid,
                                                       PRES_CST_READER_COLLATOR_FIND_INACTIVE) != nullptr;
}

} // namespace

extern "C" {

int32_t PRESPsService_getMatchingRemoteWriterQueues(
    struct PRESPsService *service, struct VRAKSequenceNumber *firstSn, int32_t topicQuerySession, int32_t keyed,
    struct PRESPsServiceReaderRW *readerRW, const struct MIGRtpsGuid *sessionGuid,
    const struct PRESPsServiceRemoteWriterRO *writerRO, const struct PRESPsServiceRemoteWriterRW *writerRW,
    struct PRESPsServiceMatchingRW *match, struct VRAKWorker *worker) noexcept
{
    VRAKSequenceNumber unused;
    VRAKSequenceNumber *sn = firstSn != nullptr ? firstSn : &unused;
    sn->high = -1;
    sn->low = 0xFFFFFFFFu;
    static const MIGRtpsGuid kUnknown = {};
    const int32_t ownSession = memcmp(sessionGuid, &match->remoteWriterGuid, sizeof(MIGRtpsGuid)) == 0 ||
                               memcmp(&kUnknown, &match->remoteWriterGuid, sizeof(MIGRtpsGuid)) == 0;
    SessionQueueRequest request{sessionGuid, writerRO, writerRW, (!ownSession && !topicQuerySession) ? 1 : 0, sn};
    if (topicQuerySession) return addTopicQueryQueues(readerRW, request, match, worker);
    PRESPsReaderQueue *readerQueue = keyed ? nullptr : readerRW->readerQueue;
    PRESCstReaderCollator *collator = keyed ? readerRW->collator : nullptr;
    if (readerQueue == nullptr && collator == nullptr) return 1;
    const bool lost = collator != nullptr && lostWriterKept(collator, *sessionGuid, *writerRO);
    const QueueResult made = addQueue(readerQueue, collator, request, 1, match, worker);
    if (made == QueueResult::made && lost && service != nullptr && service->requestMissedStates != nullptr) {
        const MIGRtpsGuid &writer = memcmp(&kUnknown, &match->remoteWriterGuid, sizeof(MIGRtpsGuid)) == 0
                                        ? *sessionGuid
                                        : match->remoteWriterGuid;
        service->requestMissedStates(service, readerRW,
                                     static_cast<const PRESCstReaderCollatorRemoteWriterQueue *>(
                                         match->writerQueues.entries[match->writerQueues.count - 1]),
                                     &writer, worker);
    }
    return made == QueueResult::failed ? 0 : 1;
}

int32_t PRESPsService_getTopicQueryRemoteWriterQueue(struct VRAKSequenceNumber *firstSn, void **entry,
                                                     const struct PRESTopicQuery *topicQuery,
                                                     const struct MIGRtpsGuid *sessionGuid,
                                                     const struct PRESPsServiceRemoteWriterRO *writerRO,
                                                     const struct PRESPsServiceRemoteWriterRW *writerRW,
                                                     struct PRESPsServiceMatchingRW *match,
                                                     struct VRAKWorker *worker) noexcept
{
    *entry = nullptr;
    VRAKSequenceNumber unused;
    VRAKSequenceNumber *sn = firstSn != nullptr ? firstSn : &unused;
    sn->high = -1;
    sn->low = 0xFFFFFFFFu;
    if (topicQuery->readerQueue == nullptr && topicQuery->collator == nullptr) return 2;
    const SessionQueueRequest request{sessionGuid, writerRO, writerRW, 0, sn};
    const int32_t before = match->writerQueues.count;
    const QueueResult r =
        addQueue(topicQuery->readerQueue, topicQuery->readerQueue != nullptr ? nullptr : topicQuery->collator, request,
                 0, match, worker);
    if (r == QueueResult::failed) return 0;
    if (r == QueueResult::skipped) return 2;
    *entry = match->writerQueues.entries[before];
    return 1;
}

int32_t PRESPsService_returnRemoteWriterQueue(struct PRESPsService * /*service*/,
                                              struct PRESCstReaderCollator *collator,
                                              struct PRESCstReaderCollatorRemoteWriterQueue *queue, uint32_t *stateMask,
                                              uint32_t *queryChanges, const struct ORXNtpTime *time,
                                              const struct ORXNtpTime *now, int32_t reason,
                                              struct VRAKWorker *worker) noexcept
{
    uint32_t mask = 0;
    uint32_t changes[PRES_PS_READER_QUERY_STATE_WORDS] = {};
    uint32_t *maskOut = stateMask != nullptr ? stateMask : &mask;
    uint32_t *changesOut = queryChanges != nullptr ? queryChanges : changes;
    queue->matchPinned = 0;
    if (PRESCstReaderCollator_keepsRemoteWriterState(collator)) {
        return PRESCstReaderCollator_inactivateRemoteWriterQueue(collator, queue, maskOut, changesOut, time, now,
                                                                 worker);
    }
    return PRESCstReaderCollator_returnRemoteWriterQueue(collator, queue, maskOut, changesOut, time, now,
                                                         reason != 0 ? 1 : 0, worker);
}

void PRESPsService_returnMatchRemoteWriterQueues(struct PRESPsService *service, uint32_t *stateMask,
                                                 uint32_t *queryChanges, int32_t *anyChange,
                                                 struct PRESPsServiceMatchingRW *match, const struct ORXNtpTime *time,
                                                 const struct ORXNtpTime *now, int32_t keyed, int32_t reason,
                                                 struct VRAKWorker *worker) noexcept
{
    uint32_t mask = 0;
    uint32_t changes[PRES_PS_READER_QUERY_STATE_WORDS] = {};
    uint32_t *maskOut = stateMask != nullptr ? stateMask : &mask;
    uint32_t *changesOut = queryChanges != nullptr ? queryChanges : changes;
    *maskOut = 0;
    memset(changesOut, 0, sizeof(changes));
    if (anyChange != nullptr) *anyChange = 0;
    PRESPsMatchWriterQueues &list = match->writerQueues;
    for (int32_t i = 0; i < list.count; ++i) {
        void *entry = list.entries[i];
        list.entries[i] = nullptr;
        int32_t changed = 0;
        if (keyed) {
            auto *queue = static_cast<PRESCstReaderCollatorRemoteWriterQueue *>(entry);
            changed = PRESPsService_returnRemoteWriterQueue(service, queue->collator, queue, maskOut, changesOut, time,
                                                            now, reason, worker);
        } else {
            auto *queue = static_cast<PRESPsReaderQueueRemoteWriterQueue *>(entry);
            changed = PRESPsReaderQueue_returnRemoteWriterQueue(queue->queue, queue, maskOut, changesOut, now, worker);
        }
        if (changed != 0 && anyChange != nullptr) *anyChange = 1;
    }
    list.count = 0;
    list.readerQueueEntry = nullptr;
    list.collatorEntry = nullptr;
}

} // extern "C"
