/* Writer information of a virtual heartbeat in the unkeyed reader queue:
 * the virtual writers a remote writer announces, its part as their physical
 * writer, and the commits the information makes possible. */
#include "pres/readerQueue/UnkeyedReaderQueueAppAck.h"

#include <string.h>

#include "mig/rtps/WriterInfoList.h"

#include "pres/readerQueue/UnkeyedReaderQueueVirtualSample.h"
#include "pres/readerQueue/UnkeyedReaderQueue_impl.h"

namespace zeph::pres::detail {
namespace {

constexpr const char *kUrqWriterInfo = "PRESPsReaderQueue_newWriterInfo";
/* Physical writers one call remembers as updated; more are not updated a
 * second time by the walk of the writer's other virtual writers. */
constexpr int32_t kUrqUpdatedMax = 64;

struct UrqWriterInfoCall {
    struct PRESPsReaderQueue *q;
    struct PRESPsReaderQueueIntakeResult *result;
    int32_t *newPhysicalWriter;
    struct PRESPsReaderQueueRemoteWriterQueue *rwq;
    struct MIGRtpsWriterInfoList *list;
    struct VRAKWorker *worker;
    int32_t allKnown;
    int32_t visible;
    struct PRESReaderQueuePhysicalWriter *updated[kUrqUpdatedMax];
    int32_t updatedCount;
    int32_t overflow;
    struct MIGRtpsGuid lastLookedUp;
    struct VRAKSequenceNumber lastAvailable;
    int32_t lookedUp;
};

/* The matching writer information, or null; with group scope every writer
 * of the list is first checked against the group's known writers. */
struct MIGRtpsWriterInfo *urqWiFindOwn(struct UrqWriterInfoCall *c) noexcept
{
    if (c->q->childProperty.accessScope >= 2) {
        for (struct MIGRtpsWriterInfo *wi = MIGRtpsWriterInfoList_getFirstWriterInfo(c->list); wi != nullptr;
             wi = MIGRtpsWriterInfoList_getNextWriterInfo(c->list)) {
            if (!PRESReaderQueueVirtualWriterList_existsRemoteWriter(c->q->virtualWriterList, &wi->writerGuid)) {
                c->allKnown = 0;
                break;
            }
        }
    }
    for (struct MIGRtpsWriterInfo *wi = MIGRtpsWriterInfoList_getFirstWriterInfo(c->list); wi != nullptr;
         wi = MIGRtpsWriterInfoList_getNextWriterInfo(c->list)) {
        if (urqGuidEqual(&wi->writerGuid, &c->rwq->writerGuid)) return wi;
    }
    return nullptr;
}

struct PRESReaderQueueVirtualWriter *urqWiVirtualWriter(struct UrqWriterInfoCall *c,
                                                        const struct MIGRtpsGuid *guid) noexcept
{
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

struct PRESReaderQueuePhysicalWriter *
urqWiPhysicalWriter(struct UrqWriterInfoCall *c, struct PRESReaderQueueVirtualWriter *vw, int32_t *existed) noexcept
{
    struct PRESReaderQueueVirtualSampleParams params;
    memset(&params, 0, sizeof(params));
    params.appAckMessage = urqAppAckMessageOf(c->q, c->rwq);
    params.physicalGuid = c->rwq->writerGuid;
    params.roleName = c->rwq->name;
    params.remoteWriterQueue = c->rwq;
    params.remoteReliabilityKind = c->rwq->reliability.kind;
    params.remoteWriterKind = c->rwq->kind;
    params.firstRelevantSn = &c->rwq->firstUncommittedSn;
    int32_t reason = 0;
    struct PRESReaderQueuePhysicalWriter *pw =
        PRESReaderQueueVirtualWriter_assertPhysicalWriter(vw, &reason, existed, &params);
    if (pw == nullptr) {
        URQ_LOG(ORX_LOG_BIT_ERROR, c->worker, kUrqWriterInfo, ORX_LOG_ASSERT_FAILURE_s,
                "physical writer into virtual writer");
        return nullptr;
    }
    pw->infoComplete = c->allKnown;
    return pw;
}

struct VRAKSequenceNumber urqWiLastAvailable(struct UrqWriterInfoCall *c, const struct MIGRtpsGuid *guid,
                                             int32_t reuse) noexcept
{
    if (!(reuse && c->lookedUp && urqGuidEqual(guid, &c->lastLookedUp))) {
        urqSnSetUnknown(&c->lastAvailable);
        (void)MIGRtpsWriterInfoList_getLastAvailableVirtualSn(c->list, &c->lastAvailable, guid);
        c->lastLookedUp = *guid;
        c->lookedUp = 1;
    }
    return c->lastAvailable;
}

/* Applies an information to a physical writer and commits what it frees. */
void urqWiApply(struct UrqWriterInfoCall *c, struct PRESReaderQueueVirtualWriter *vw,
                struct PRESReaderQueuePhysicalWriter *pw, const struct PRESReaderQueueVirtualWriterInfo *info,
                const struct VRAKSequenceNumber *lastAvailable) noexcept
{
    PRESReaderQueueVirtualWriter_updateVirtualWriterInfo(vw, pw, info, lastAvailable);
    if (c->q->base.property.virtualWriterMode == 2) {
        c->visible |= PRESPsReaderQueue_commitVirtualWriterSamples(c->q, c->result, vw, c->worker);
    }
}

void urqWiNewPhysicalWriter(struct UrqWriterInfoCall *c, struct PRESReaderQueueVirtualWriter *vw) noexcept
{
    if (c->newPhysicalWriter != nullptr) *c->newPhysicalWriter = 1;
    if (c->q->base.property.acknowledgmentKind > 0) {
        PRESPsReaderQueue_assertAckedRemoteWritersFromVirtualWriter(c->q, vw, 0xFFFFFFFFu);
    }
}

struct PRESReaderQueueVirtualWriterInfo urqWiInfoOf(const struct MIGRtpsVirtualWriterInfo *vi) noexcept
{
    const struct PRESReaderQueueVirtualWriterInfo info = {vi->lastReceivedVirtualSn, vi->lastAvailableVirtualSn,
                                                          vi->lastReceivedRtpsSn, vi->lastAvailableRtpsSn};
    return info;
}

/* The writer's own information, virtual writer by virtual writer. */
void urqWiOwn(struct UrqWriterInfoCall *c, struct MIGRtpsWriterInfo *own) noexcept
{
    int32_t index = 0;
    for (struct MIGRtpsVirtualWriterInfo *vi = MIGRtpsWriterInfo_getFirstVirtualWriterInfo(own); vi != nullptr;
         vi = MIGRtpsWriterInfo_getNextVirtualWriterInfo(own), ++index) {
        const struct MIGRtpsVirtualWriterInfo copy = *vi;
        struct PRESReaderQueueVirtualWriter *vw = urqWiVirtualWriter(c, &copy.virtualGuid);
        if (vw == nullptr) continue;
        int32_t existed = 0;
        struct PRESReaderQueuePhysicalWriter *pw = urqWiPhysicalWriter(c, vw, &existed);
        if (pw == nullptr) continue;
        if (!existed) urqWiNewPhysicalWriter(c, vw);
        const struct VRAKSequenceNumber lastAvailable = urqWiLastAvailable(c, &vw->virtualGuid, index > 0);
        const struct PRESReaderQueueVirtualWriterInfo info = urqWiInfoOf(&copy);
        if (c->updatedCount < kUrqUpdatedMax) {
            c->updated[c->updatedCount++] = pw;
        } else {
            c->overflow = 1;
        }
        urqWiApply(c, vw, pw, &info, &lastAvailable);
    }
}

int32_t urqWiWasUpdated(const struct UrqWriterInfoCall *c, const struct PRESReaderQueuePhysicalWriter *pw) noexcept
{
    for (int32_t i = 0; i < c->updatedCount; ++i) {
        if (c->updated[i] == pw) return 1;
    }
    return c->overflow;
}

/* The writer's physical writers the information did not name: told the
 * last available number of their virtual writer. */
void urqWiOthersOfWriter(struct UrqWriterInfoCall *c) noexcept
{
    struct PRESReaderQueueVirtualWriterList *list = c->q->virtualWriterList;
    struct PRESReaderQueueVirtualWriter *writers[kUrqUpdatedMax];
    int32_t count = 0;
    for (struct PRESReaderQueueVirtualWriter *vw = PRESReaderQueueVirtualWriterList_getFirstVirtualWriter(list);
         vw != nullptr && count < kUrqUpdatedMax; vw = PRESReaderQueueVirtualWriterList_getNextVirtualWriter(list)) {
        writers[count++] = vw;
    }
    for (int32_t i = 0; i < count; ++i) {
        struct PRESReaderQueueVirtualWriter *vw = writers[i];
        struct PRESReaderQueuePhysicalWriter *pw =
            PRESReaderQueueVirtualWriter_findPhysicalWriter(vw, &c->rwq->writerGuid);
        if (pw == nullptr || urqWiWasUpdated(c, pw)) continue;
        pw->infoComplete = c->allKnown;
        const struct VRAKSequenceNumber lastAvailable = urqWiLastAvailable(c, &vw->virtualGuid, 0);
        struct PRESReaderQueueVirtualWriterInfo info;
        memset(&info, 0, sizeof(info));
        info.lastReceivedVirtualSn = lastAvailable;
        info.lastAvailableVirtualSn = lastAvailable;
        urqSnSetUnknown(&info.lastReceivedRtpsSn);
        urqSnSetUnknown(&info.lastAvailableRtpsSn);
        urqWiApply(c, vw, pw, &info, &lastAvailable);
    }
}

/* The virtual writers of the other writers of the list: the writer becomes
 * their physical writer too; only new physical writers are updated. */
void urqWiOtherWriters(struct UrqWriterInfoCall *c) noexcept
{
    for (struct MIGRtpsWriterInfo *wi = MIGRtpsWriterInfoList_getFirstWriterInfo(c->list); wi != nullptr;
         wi = MIGRtpsWriterInfoList_getNextWriterInfo(c->list)) {
        if (urqGuidEqual(&wi->writerGuid, &c->rwq->writerGuid)) continue;
        for (struct MIGRtpsVirtualWriterInfo *vi = MIGRtpsWriterInfo_getFirstVirtualWriterInfo(wi); vi != nullptr;
             vi = MIGRtpsWriterInfo_getNextVirtualWriterInfo(wi)) {
            const struct MIGRtpsVirtualWriterInfo copy = *vi;
            struct PRESReaderQueueVirtualWriter *vw = urqWiVirtualWriter(c, &copy.virtualGuid);
            if (vw == nullptr) continue;
            int32_t existed = 0;
            struct PRESReaderQueuePhysicalWriter *pw = urqWiPhysicalWriter(c, vw, &existed);
            if (pw == nullptr || existed) continue;
            urqWiNewPhysicalWriter(c, vw);
            const struct VRAKSequenceNumber lastAvailable = urqWiLastAvailable(c, &vw->virtualGuid, 0);
            const struct PRESReaderQueueVirtualWriterInfo info = urqWiInfoOf(&copy);
            urqWiApply(c, vw, pw, &info, &lastAvailable);
        }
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
    if (newPhysicalWriter != nullptr) *newPhysicalWriter = 0;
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
    c.list = writerInfoList;
    c.worker = worker;
    c.allKnown = 1;
    struct MIGRtpsWriterInfo *own = urqWiFindOwn(&c);
    if (own == nullptr) {
        URQ_LOG(ORX_LOG_BIT_ERROR, worker, kUrqWriterInfo, ORX_LOG_GET_FAILURE_s, "writer info");
        return 0;
    }
    urqWiOwn(&c, own);
    urqWiOthersOfWriter(&c);
    urqWiOtherWriters(&c);
    result->stateMask = PRESPsReaderQueue_computeReadConditionState(queue);
    return c.visible;
}
