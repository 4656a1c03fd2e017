/* Writer information of a virtual heartbeat in the unkeyed reader queue:
 * the virtual writers a remote writer announces, its part as their physical
 * writer, and the commits the information makes possible. The walk is
 * WriterInfoWalk.h's, shared with the keyed collator; the slots stay this
 * queue's own because they build and commit its own records. */
#include "pres/readerQueue/UnkeyedReaderQueueAppAck.h"

#include <string.h>

#include "mig/rtps/WriterInfoList.h"

#include "pres/readerQueue/UnkeyedReaderQueueVirtualSample.h"
#include "pres/readerQueue/UnkeyedReaderQueue_impl.h"
#include "pres/readerQueue/WriterInfoWalk.h"

namespace zeph::pres::detail {
namespace {

// Feeds one list of writer information through a shared walk and turns it into updates of the
// virtual writer list. The entry point fills a call record on its stack and a walk record with
// four callbacks; each callback gets the call record back as an untyped context. Two callbacks
// find or create the virtual and the physical writer, one notes a new physical writer, and one
// commits. Results gather in the call record and in the intake result it points to, and the entry
// point reads them after the walk.
constexpr const char *kUrqWriterInfo = "PRESPsReaderQueue_newWriterInfo";

// The pointers are borrowed from the caller and the record ends with the call, so a callback must
// not keep either. visible is ORed, so one commit with new data keeps it set whatever later
// commits return.
struct UrqWriterInfoCall {
    struct PRESPsReaderQueue *q;
    struct PRESPsReaderQueueIntakeResult *result;
    int32_t *newPhysicalWriter;
    struct PRESPsReaderQueueRemoteWriterQueue *rwq;
    struct VRAKWorker *worker;
    int32_t visible;
};

// The writer's own virtual GUID is answered from the pointer kept in rwq, which spares the assert
// in the list; other GUIDs are asserted there. Null means the writer could not be had, and the
// cause is already logged.
struct PRESReaderQueueVirtualWriter *urqWiVirtualWriter(void *context, const struct MIGRtpsGuid *guid) noexcept
{
    auto *c = static_cast<struct UrqWriterInfoCall *>(context);
    if (c->rwq->virtualWriter != nullptr && urqGuidEqual(guid, &c->rwq->writerVirtualGuid)) {
        return c->rwq->virtualWriter;
    }
    int32_t reason = 0;
    struct PRESReaderQueueVirtualWriter *vw = PRESReaderQueueVirtualWriterList_assertVirtualWriter(
        c->q->virtualWriterList, c->q->virtualReader, &reason, guid, 0);
    if (vw != nullptr) return vw;
    if (reason == PRES_READER_QUEUE_FAIL_REASON_EXHAUSTED) {
        URQ_LOG(ORX_LOG_BIT_WARNING, c->worker, kUrqWriterInfo, ORX_LOG_ANY_s, "exceeded max remote virtual writers");
    } else {
        URQ_LOG(ORX_LOG_BIT_ERROR, c->worker, kUrqWriterInfo, ORX_LOG_ASSERT_FAILURE_s, "virtual writer");
    }
    return nullptr;
}

/* The walk over the writer information is shared (WriterInfoWalk.h); its
 * steps below stay the unkeyed queue's own, as the collator's do: each
 * asserts, counts and commits on its own records. */
struct PRESReaderQueuePhysicalWriter *urqWiPhysicalWriter(void *context, struct PRESReaderQueueVirtualWriter *vw,
                                                          int32_t *existed) noexcept
{
    auto *c = static_cast<struct UrqWriterInfoCall *>(context);
    struct PRESReaderQueueVirtualSampleParams params;
    memset(&params, 0, sizeof(params));
    params.appAckMessage = urqAppAckMessageOf(c->q, c->rwq);
    params.physicalGuid = c->rwq->writerGuid;
    params.roleName = c->rwq->name;
    params.remoteWriterQueue = c->rwq;
    params.remoteReliabilityKind = c->rwq->reliability.kind;
    params.remoteWriterKind = c->rwq->kind;
    // This is the address of the field in rwq, not a copy, so a read through it sees the current
    // number and is valid only while rwq lives.
    params.firstRelevantSn = &c->rwq->firstUncommittedSn;
    int32_t reason = 0;
    struct PRESReaderQueuePhysicalWriter *pw =
        PRESReaderQueueVirtualWriter_assertPhysicalWriter(vw, &reason, existed, &params);
    if (pw == nullptr) {
        URQ_LOG(ORX_LOG_BIT_ERROR, c->worker, kUrqWriterInfo, ORX_LOG_ASSERT_FAILURE_s,
                "physical writer into virtual writer");
    }
    return pw;
}

void urqWiNewPhysicalWriter(void *context, struct PRESReaderQueueVirtualWriter *vw) noexcept
{
    auto *c = static_cast<struct UrqWriterInfoCall *>(context);
    // Raised here and not lowered again during the walk; the entry point cleared it beforehand.
    // The caller may pass null when it does not care.
    if (c->newPhysicalWriter != nullptr) *c->newPhysicalWriter = 1;
    if (c->q->base.property.acknowledgmentKind > 0) {
        PRESPsReaderQueue_assertAckedRemoteWritersFromVirtualWriter(c->q, vw, 0xFFFFFFFFu);
    }
}

void urqWiCommit(void *context, struct PRESReaderQueueVirtualWriter *vw) noexcept
{
    auto *c = static_cast<struct UrqWriterInfoCall *>(context);
    // The walk also runs for application acknowledgement alone. In modes other than 2 no entry
    // waits in a virtual sample, so there is nothing to commit.
    if (c->q->base.property.virtualWriterMode == 2) {
        c->visible |= PRESPsReaderQueue_commitVirtualWriterSamples(c->q, c->result, vw, c->worker);
    }
}

} // namespace
} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

int32_t PRESPsReaderQueue_newWriterInfo(struct PRESPsReaderQueue *queue, struct PRESPsReaderQueueIntakeResult *result,
                                        int32_t *newPhysicalWriter, struct PRESPsReaderQueueRemoteWriterQueue *rwq,
                                        struct MIGRtpsWriterInfoList *writerInfoList,
                                        struct VRAKWorker *worker) noexcept
{
    // Cleared ahead of the early return, so the caller reads 0 also when no walk takes place.
    if (newPhysicalWriter != nullptr) *newPhysicalWriter = 0;
    // Either use is enough for a walk. Mode 1 with kind 0 returns at once; mode 1 with kind 1
    // walks to register physical writers, and only the commit step does nothing.
    if ((queue->base.property.virtualWriterMode != 2 && queue->base.property.acknowledgmentKind <= 0) ||
        queue->virtualWriterList == nullptr) {
        return 0;
    }
    struct UrqWriterInfoCall c;
    memset(&c, 0, sizeof(c));
    c.q = queue;
    c.result = result;
    c.newPhysicalWriter = newPhysicalWriter;
    c.rwq = rwq;
    c.worker = worker;
    struct PRESReaderQueueWriterInfoWalk walk;
    memset(&walk, 0, sizeof(walk));
    walk.list = queue->virtualWriterList;
    walk.writerGuid = rwq->writerGuid;
    walk.groupScope = queue->childProperty.accessScope >= 2 ? 1 : 0;
    walk.context = &c;
    walk.virtualWriter = urqWiVirtualWriter;
    walk.physicalWriter = urqWiPhysicalWriter;
    walk.newPhysicalWriter = urqWiNewPhysicalWriter;
    walk.commit = urqWiCommit;
    if (!PRESReaderQueueWriterInfoWalk_run(&walk, writerInfoList)) {
        URQ_LOG(ORX_LOG_BIT_ERROR, worker, kUrqWriterInfo, ORX_LOG_GET_FAILURE_s, "writer info");
        return 0;
    }
    // Read after the walk, because the commits can change the read and unread counts from which
    // the mask is built.
    result->stateMask = urqReadConditionState(queue);
    return c.visible;
}
