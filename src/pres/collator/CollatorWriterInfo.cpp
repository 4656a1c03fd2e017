/* Writer information of a virtual heartbeat in the keyed reader collator
 * (CollatorAppAck.h): the virtual writers a remote writer announces, its
 * part as their physical writer, and the commits the information makes
 * possible. */
#include "pres/collator/CollatorAppAck.h"

#include <string.h>

#include "mig/rtps/WriterInfoList.h"
#include "pres/collator/CollatorRemoteWriterQueue.h"
#include "pres/collator/CollatorVirtualWriterQueue.h"
#include "pres/collator/Collator_impl.h"

namespace zeph::pres::detail {
namespace {

/* Physical writers one call remembers as updated; beyond that none is
 * updated a second time by the walk of the writer's other virtual writers. */
constexpr int32_t kCwiUpdatedMax = 64;

struct CwiCall {
    struct PRESCstReaderCollator *c;
    struct PRESCstReaderCollatorCommittalOutcome *outcome;
    const struct PRESCstReaderCollatorCommitTimes *times;
    uint32_t *queryFilterChanges;
    int32_t *newPhysicalWriter;
    struct PRESCstReaderCollatorRemoteWriterQueue *q;
    struct MIGRtpsWriterInfoList *list;
    struct VRAKWorker *worker;
    int32_t allKnown;
    int32_t available;
    struct PRESReaderQueuePhysicalWriter *updated[kCwiUpdatedMax];
    int32_t updatedCount;
    int32_t overflow;
    struct MIGRtpsGuid lastLookedUp;
    struct VRAKSequenceNumber lastAvailable;
    int32_t lookedUp;
};

int32_t cwiGuidEqual(const struct MIGRtpsGuid *a, const struct MIGRtpsGuid *b) noexcept
{
    return compareGuid(a, b) == 0;
}

void cwiSetUnknown(struct VRAKSequenceNumber *sn) noexcept
{
    sn->high = -1;
    sn->low = 0xFFFFFFFFu;
}

/* The queue's own information, or null; with group access every writer of
 * the list is first checked against the group's known writers. */
struct MIGRtpsWriterInfo *cwiFindOwn(struct CwiCall *x) noexcept
{
    if (x->c->childProperty.accessScope >= PRES_CST_READER_COLLATOR_ACCESS_SCOPE_GROUP) {
        for (struct MIGRtpsWriterInfo *wi = MIGRtpsWriterInfoList_getFirstWriterInfo(x->list); wi != nullptr;
             wi = MIGRtpsWriterInfoList_getNextWriterInfo(x->list)) {
            if (!PRESReaderQueueVirtualWriterList_existsRemoteWriter(x->c->virtualWriterList, &wi->writerGuid)) {
                x->allKnown = 0;
                break;
            }
        }
    }
    for (struct MIGRtpsWriterInfo *wi = MIGRtpsWriterInfoList_getFirstWriterInfo(x->list); wi != nullptr;
         wi = MIGRtpsWriterInfoList_getNextWriterInfo(x->list)) {
        if (cwiGuidEqual(&wi->writerGuid, &x->q->writerGuid)) return wi;
    }
    return nullptr;
}

struct PRESReaderQueueVirtualWriter *cwiVirtualWriter(struct CwiCall *x, const struct MIGRtpsGuid *guid) noexcept
{
    if (x->q->virtualWriter != nullptr && cwiGuidEqual(guid, &x->q->virtualGuid)) {
        return static_cast<struct PRESReaderQueueVirtualWriter *>(x->q->virtualWriter);
    }
    int32_t reason = 0;
    const int32_t persist = x->c->childProperty.accessScope != 0 || x->c->base.property.acknowledgmentKind != 0;
    struct PRESReaderQueueVirtualWriter *vw = PRESReaderQueueVirtualWriterList_assertVirtualWriter(
        x->c->virtualWriterList, x->c->virtualReader, &reason, guid, persist);
    if (vw != nullptr) return vw;
    if (reason == PRES_READER_QUEUE_FAIL_REASON_EXHAUSTED) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_WARNING, x->worker, ORX_LOG_ANY_s, "exceeded max remote virtual writers");
    } else {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, x->worker, ORX_LOG_ASSERT_FAILURE_s, "virtual writer");
    }
    return nullptr;
}

struct PRESReaderQueuePhysicalWriter *cwiPhysicalWriter(struct CwiCall *x, struct PRESReaderQueueVirtualWriter *vw,
                                                        int32_t *existed) noexcept
{
    struct PRESReaderQueuePhysicalWriter *pw = PRESCstReaderCollator_assertPhysicalWriter(x->c, x->q, vw, existed);
    if (pw == nullptr) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, x->worker, ORX_LOG_ASSERT_FAILURE_s,
                                 "physical writer into virtual writer");
        return nullptr;
    }
    pw->infoComplete = x->allKnown;
    return pw;
}

struct VRAKSequenceNumber cwiLastAvailable(struct CwiCall *x, const struct MIGRtpsGuid *guid, int32_t reuse) noexcept
{
    if (!(reuse && x->lookedUp && cwiGuidEqual(guid, &x->lastLookedUp))) {
        cwiSetUnknown(&x->lastAvailable);
        (void)MIGRtpsWriterInfoList_getLastAvailableVirtualSn(x->list, &x->lastAvailable, guid);
        x->lastLookedUp = *guid;
        x->lookedUp = 1;
    }
    return x->lastAvailable;
}

/* Applies an information to a physical writer and commits what it frees. */
void cwiApply(struct CwiCall *x, struct PRESReaderQueueVirtualWriter *vw, struct PRESReaderQueuePhysicalWriter *pw,
              const struct PRESReaderQueueVirtualWriterInfo *info,
              const struct VRAKSequenceNumber *lastAvailable) noexcept
{
    PRESReaderQueueVirtualWriter_updateVirtualWriterInfo(vw, pw, info, lastAvailable);
    int32_t pending = 0;
    struct PRESCstReaderCollatorCommittalOutcome part;
    x->available |= PRESCstReaderCollator_commitVirtualWriterQueue(x->c, vw, &pending, &part, x->times,
                                                                   x->queryFilterChanges, x->worker);
    x->outcome->lostCount += part.lostCount;
    x->outcome->rejectedCount += part.rejectedCount;
    if (part.lostCount > 0) x->outcome->lostReason = part.lostReason;
    if (part.rejectedCount > 0) {
        x->outcome->rejectedReason = part.rejectedReason;
        x->outcome->rejectedInstance = part.rejectedInstance;
    }
    x->outcome->pending |= pending;
}

void cwiNewPhysicalWriter(struct CwiCall *x, struct PRESReaderQueueVirtualWriter *vw) noexcept
{
    if (x->newPhysicalWriter != nullptr) *x->newPhysicalWriter = 1;
    if (x->c->base.property.acknowledgmentKind > 0) {
        PRESCstReaderCollator_assertAckedRemoteWritersFromVirtualWriter(x->c, vw, 0xFFFFFFFFu);
    }
}

struct PRESReaderQueueVirtualWriterInfo cwiInfoOf(const struct MIGRtpsVirtualWriterInfo *vi) noexcept
{
    const struct PRESReaderQueueVirtualWriterInfo info = {vi->lastReceivedVirtualSn, vi->lastAvailableVirtualSn,
                                                          vi->lastReceivedRtpsSn, vi->lastAvailableRtpsSn};
    return info;
}

/* The writer's own information, virtual writer by virtual writer. */
void cwiOwn(struct CwiCall *x, struct MIGRtpsWriterInfo *own) noexcept
{
    int32_t index = 0;
    for (struct MIGRtpsVirtualWriterInfo *vi = MIGRtpsWriterInfo_getFirstVirtualWriterInfo(own); vi != nullptr;
         vi = MIGRtpsWriterInfo_getNextVirtualWriterInfo(own), ++index) {
        const struct MIGRtpsVirtualWriterInfo copy = *vi;
        struct PRESReaderQueueVirtualWriter *vw = cwiVirtualWriter(x, &copy.virtualGuid);
        if (vw == nullptr) continue;
        int32_t existed = 0;
        struct PRESReaderQueuePhysicalWriter *pw = cwiPhysicalWriter(x, vw, &existed);
        if (pw == nullptr) continue;
        if (!existed) cwiNewPhysicalWriter(x, vw);
        const struct VRAKSequenceNumber lastAvailable = cwiLastAvailable(x, &vw->virtualGuid, index > 0);
        const struct PRESReaderQueueVirtualWriterInfo info = cwiInfoOf(&copy);
        if (x->updatedCount < kCwiUpdatedMax) {
            x->updated[x->updatedCount++] = pw;
        } else {
            x->overflow = 1;
        }
        cwiApply(x, vw, pw, &info, &lastAvailable);
    }
}

int32_t cwiWasUpdated(const struct CwiCall *x, const struct PRESReaderQueuePhysicalWriter *pw) noexcept
{
    for (int32_t i = 0; i < x->updatedCount; ++i) {
        if (x->updated[i] == pw) return 1;
    }
    return x->overflow;
}

/* The writer's physical writers the information did not name: told the
 * last available number of their virtual writer. The virtual writers are
 * gathered first: a commit may change the list's iteration position. */
void cwiOthersOfWriter(struct CwiCall *x) noexcept
{
    struct PRESReaderQueueVirtualWriterList *list = x->c->virtualWriterList;
    struct PRESReaderQueueVirtualWriter *writers[kCwiUpdatedMax];
    int32_t count = 0;
    for (struct PRESReaderQueueVirtualWriter *vw = PRESReaderQueueVirtualWriterList_getFirstVirtualWriter(list);
         vw != nullptr && count < kCwiUpdatedMax; vw = PRESReaderQueueVirtualWriterList_getNextVirtualWriter(list)) {
        writers[count++] = vw;
    }
    for (int32_t i = 0; i < count; ++i) {
        struct PRESReaderQueueVirtualWriter *vw = writers[i];
        struct PRESReaderQueuePhysicalWriter *pw =
            PRESReaderQueueVirtualWriter_findPhysicalWriter(vw, &x->q->writerGuid);
        if (pw == nullptr || pw->remoteWriterQueue != x->q || cwiWasUpdated(x, pw)) continue;
        pw->infoComplete = x->allKnown;
        const struct VRAKSequenceNumber lastAvailable = cwiLastAvailable(x, &vw->virtualGuid, 0);
        struct PRESReaderQueueVirtualWriterInfo info;
        memset(&info, 0, sizeof(info));
        info.lastReceivedVirtualSn = lastAvailable;
        info.lastAvailableVirtualSn = lastAvailable;
        cwiSetUnknown(&info.lastReceivedRtpsSn);
        cwiSetUnknown(&info.lastAvailableRtpsSn);
        cwiApply(x, vw, pw, &info, &lastAvailable);
    }
}

/* The virtual writers of the list's other writers: the queue's writer
 * becomes their physical writer too; only new physical writers are
 * updated. */
void cwiOtherWriters(struct CwiCall *x) noexcept
{
    for (struct MIGRtpsWriterInfo *wi = MIGRtpsWriterInfoList_getFirstWriterInfo(x->list); wi != nullptr;
         wi = MIGRtpsWriterInfoList_getNextWriterInfo(x->list)) {
        if (cwiGuidEqual(&wi->writerGuid, &x->q->writerGuid)) continue;
        for (struct MIGRtpsVirtualWriterInfo *vi = MIGRtpsWriterInfo_getFirstVirtualWriterInfo(wi); vi != nullptr;
             vi = MIGRtpsWriterInfo_getNextVirtualWriterInfo(wi)) {
            const struct MIGRtpsVirtualWriterInfo copy = *vi;
            struct PRESReaderQueueVirtualWriter *vw = cwiVirtualWriter(x, &copy.virtualGuid);
            if (vw == nullptr) continue;
            int32_t existed = 0;
            struct PRESReaderQueuePhysicalWriter *pw = cwiPhysicalWriter(x, vw, &existed);
            if (pw == nullptr || existed) continue;
            cwiNewPhysicalWriter(x, vw);
            const struct VRAKSequenceNumber lastAvailable = cwiLastAvailable(x, &vw->virtualGuid, 0);
            const struct PRESReaderQueueVirtualWriterInfo info = cwiInfoOf(&copy);
            cwiApply(x, vw, pw, &info, &lastAvailable);
        }
    }
}

} // namespace
} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

int32_t PRESCstReaderCollator_newWriterInfo(struct PRESCstReaderCollator *collator,
                                            struct PRESCstReaderCollatorCommittalOutcome *outcome,
                                            const struct PRESCstReaderCollatorCommitTimes *times,
                                            int32_t *newPhysicalWriter,
                                            struct PRESCstReaderCollatorRemoteWriterQueue *queue, uint32_t *stateMask,
                                            uint32_t *queryFilterChanges, struct MIGRtpsWriterInfoList *writerInfoList,
                                            struct VRAKWorker *worker) noexcept
{
    assertAreaHeld(collator, worker);
    memset(outcome, 0, sizeof(*outcome));
    if (newPhysicalWriter != nullptr) *newPhysicalWriter = 0;
    if ((collator->base.property.virtualWriterMode != 2 && collator->base.property.acknowledgmentKind <= 0) ||
        collator->virtualWriterList == nullptr) {
        return 0;
    }
    struct CwiCall x;
    memset(&x, 0, sizeof(x));
    x.c = collator;
    x.outcome = outcome;
    x.times = times;
    x.queryFilterChanges = queryFilterChanges;
    x.newPhysicalWriter = newPhysicalWriter;
    x.q = queue;
    x.list = writerInfoList;
    x.worker = worker;
    x.allKnown = 1;
    struct MIGRtpsWriterInfo *own = cwiFindOwn(&x);
    if (own == nullptr) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, worker, ORX_LOG_GET_FAILURE_s, "writer info");
        return 0;
    }
    cwiOwn(&x, own);
    cwiOthersOfWriter(&x);
    cwiOtherWriters(&x);
    outcome->readConditionStateMask = collator->readConditionStateMask;
    if (stateMask != nullptr) *stateMask = collator->readConditionStateMask;
    return x.available;
}
