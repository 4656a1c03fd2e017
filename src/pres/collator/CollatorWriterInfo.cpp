/* Writer information of a virtual heartbeat in the keyed reader collator
 * (CollatorAppAck.h): the virtual writers a remote writer announces, its
 * part as their physical writer, and the commits the information makes
 * possible. The walk is WriterInfoWalk.h's, shared with the unkeyed reader
 * queue; the slots stay the collator's own because they build and commit
 * its own records (remote-writer queues, the reliability of its property,
 * entries per instance). */
#include "pres/collator/CollatorAppAck.h"

#include <string.h>

#include "mig/rtps/WriterInfoList.h"
#include "pres/collator/CollatorRemoteWriterQueue.h"
#include "pres/collator/CollatorVirtualWriterQueue.h"
#include "pres/collator/Collator_impl.h"
#include "pres/readerQueue/WriterInfoWalk.h"

namespace zeph::pres::detail {
namespace {

// Applies a remote writer's announced virtual writers to the collator and commits the samples this
// frees. The entry point checks that the collator tracks virtual writers, then fills a call record
// and a table of callbacks and runs the shared walk over the list. The walk reaches the callbacks
// with that record as context: they find or make the virtual and physical writers, note new ones
// and commit. Counts, flags and availability gather in the record, which lives on the stack for
// the duration of one call.
struct CwiCall {
    struct PRESCstReaderCollator *c;
    struct PRESCstReaderCollatorCommittalOutcome *outcome;
    const struct PRESCstReaderCollatorCommitTimes *times;
    uint32_t *queryFilterChanges;
    int32_t *newPhysicalWriter;
    struct PRESCstReaderCollatorRemoteWriterQueue *q;
    struct VRAKWorker *worker;
    int32_t available;
};

struct PRESReaderQueueVirtualWriter *cwiVirtualWriter(void *context, const struct MIGRtpsGuid *guid) noexcept
{
    auto *x = static_cast<struct CwiCall *>(context);
    // The queue's remembered virtual writer saves a list lookup when the announced GUID is the
    // queue's own. A writer found by the lookup below is not remembered in the queue here.
    if (x->q->virtualWriter != nullptr && compareGuid(guid, &x->q->virtualGuid) == 0) {
        return static_cast<struct PRESReaderQueueVirtualWriter *>(x->q->virtualWriter);
    }
    int32_t reason = 0;
    // The same condition as for entries in vwqVirtualWriterOf; keep the two alike, since either
    // path may be the first to create a given virtual writer.
    const int32_t persist = x->c->childProperty.accessScope != 0 || x->c->base.property.acknowledgmentKind != 0;
    struct PRESReaderQueueVirtualWriter *vw = PRESReaderQueueVirtualWriterList_assertVirtualWriter(
        x->c->virtualWriterList, x->c->virtualReader, &reason, guid, persist);
    if (vw != nullptr) return vw;
    // Running into the configured limit is an expected condition and logged as a warning; other
    // causes are errors. No loss is recorded, as no sample is being refused here.
    if (reason == PRES_READER_QUEUE_FAIL_REASON_EXHAUSTED) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_WARNING, x->worker, ORX_LOG_ANY_s, "exceeded max remote virtual writers");
    } else {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, x->worker, ORX_LOG_ASSERT_FAILURE_s, "virtual writer");
    }
    return nullptr;
}

struct PRESReaderQueuePhysicalWriter *cwiPhysicalWriter(void *context, struct PRESReaderQueueVirtualWriter *vw,
                                                        int32_t *existed) noexcept
{
    auto *x = static_cast<struct CwiCall *>(context);
    // The existed flag is filled by the assertion and passed through to the walk unchanged.
    struct PRESReaderQueuePhysicalWriter *pw = PRESCstReaderCollator_assertPhysicalWriter(x->c, x->q, vw, existed);
    if (pw == nullptr) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, x->worker, ORX_LOG_ASSERT_FAILURE_s,
                                 "physical writer into virtual writer");
    }
    return pw;
}

void cwiNewPhysicalWriter(void *context, struct PRESReaderQueueVirtualWriter *vw) noexcept
{
    auto *x = static_cast<struct CwiCall *>(context);
    // Only ever raised here. It is cleared once at the start of the call, so a single new physical
    // writer among many announced ones is enough to set it.
    if (x->newPhysicalWriter != nullptr) *x->newPhysicalWriter = 1;
    // The virtual writer's acknowledged remote writers are needed only when the reader
    // acknowledges; with kind 0 this step is skipped.
    if (x->c->base.property.acknowledgmentKind > 0) {
        PRESCstReaderCollator_assertAckedRemoteWritersFromVirtualWriter(x->c, vw, 0xFFFFFFFFu);
    }
}

/* Commits what an updated virtual writer frees, gathering the outcome. */
void cwiCommit(void *context, struct PRESReaderQueueVirtualWriter *vw) noexcept
{
    auto *x = static_cast<struct CwiCall *>(context);
    int32_t pending = 0;
    // Cleared by the commit itself, so each virtual writer's result arrives separately and is then
    // added to the totals of the whole call.
    struct PRESCstReaderCollatorCommittalOutcome part;
    // Combined with OR because the walk may commit several virtual writers: data made available by
    // one must survive a later one that yields none.
    x->available |= PRESCstReaderCollator_commitVirtualWriterQueue(x->c, vw, &pending, &part, x->times,
                                                                   x->queryFilterChanges, x->worker);
    x->outcome->lostCount += part.lostCount;
    x->outcome->rejectedCount += part.rejectedCount;
    // The last part with a loss decides the reason; parts without one leave the earlier reason
    // standing.
    if (part.lostCount > 0) x->outcome->lostReason = part.lostReason;
    if (part.rejectedCount > 0) {
        x->outcome->rejectedReason = part.rejectedReason;
        x->outcome->rejectedInstance = part.rejectedInstance;
    }
    x->outcome->pending |= pending;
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
    // Set before the early returns, so the caller reads a defined value even when the information
    // is ignored.
    if (newPhysicalWriter != nullptr) *newPhysicalWriter = 0;
    // Either use is enough: mode 2 with acknowledgment kind 0 goes on, as does mode 1 with kind 1,
    // while mode 1 with kind 0 stops here. Without the list there is nowhere to put virtual
    // writers.
    if ((collator->base.property.virtualWriterMode != 2 && collator->base.property.acknowledgmentKind <= 0) ||
        collator->virtualWriterList == nullptr) {
        return 0;
    }
    struct CwiCall x;
    // Also starts available at 0, which the commits only add to.
    memset(&x, 0, sizeof(x));
    x.c = collator;
    x.outcome = outcome;
    x.times = times;
    x.queryFilterChanges = queryFilterChanges;
    x.newPhysicalWriter = newPhysicalWriter;
    x.q = queue;
    x.worker = worker;
    struct PRESReaderQueueWriterInfoWalk walk;
    memset(&walk, 0, sizeof(walk));
    walk.list = collator->virtualWriterList;
    walk.writerGuid = queue->writerGuid;
    // Group scope and wider scopes both give 1; the walk gets a plain flag rather than the scope
    // value.
    walk.groupScope = collator->childProperty.accessScope >= PRES_CST_READER_COLLATOR_ACCESS_SCOPE_GROUP ? 1 : 0;
    walk.remoteWriterQueue = queue;
    // The callbacks cast this pointer back to CwiCall, so context and callbacks must be changed
    // together.
    walk.context = &x;
    walk.virtualWriter = cwiVirtualWriter;
    walk.physicalWriter = cwiPhysicalWriter;
    walk.newPhysicalWriter = cwiNewPhysicalWriter;
    walk.commit = cwiCommit;
    if (!PRESReaderQueueWriterInfoWalk_run(&walk, writerInfoList)) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, worker, ORX_LOG_GET_FAILURE_s, "writer info");
        return 0;
    }
    // Read after the walk, because its commits can change the mask. The early returns leave
    // *stateMask as the caller had it.
    outcome->readConditionStateMask = collator->readConditionStateMask;
    if (stateMask != nullptr) *stateMask = collator->readConditionStateMask;
    return x.available;
}
