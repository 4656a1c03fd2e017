/* Batched writes, the batch flush and the flush timer (PsWriterBatch.h).
 *
 * Every path enters the writer row's area (WriterAccess) before it touches
 * the driver's batch in progress; the flush's per-flush arrays are the
 * row's writtenSamples / writtenSampleSessions, as for a write.
 */
#include <string.h>

#include "pres/psService/records/PsWriter.h"
#include "pres/psService/localEndpoint/PsWriterBatch.h"
#include "pres/psService/records/PsWriter_impl.h"
#include "pres/writerHistoryDriver/WriterHistoryDriver.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverBatch.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverWrite.h"
#include "vrak/worker/Worker.h"

using namespace zeph::pres::detail;

namespace zeph::pres::detail {
namespace {

const char *const kWriteBatch = "PRESPsWriter_writeBatchInternal";
const char *const kFlushBatch = "PRESPsWriter_flushBatchInternal";
const char *const kFlushHeld = "PRESPsWriter_flushBatchWithCursor";
const char *const kOnFlushBatch = "PRESPsWriter_onFlushBatch";
const char *const kFlushFailed = "error flushing batch";
const char *const kSerializeFailed = "error serializing batch sample";
const char *const kNoRoomInBatch =
    "error serializing batch sample. There is not enough buffer space to allocate one sample into the batch. "
    "Please consider increasing the max_data_bytes of the BatchQoSPolicy. This error may also occur because the "
    "transport message_size_max is too small.";

/* Posts (or re-times) the writer's flush event at time. */
bool postFlushEvent(PRESPsService *service, const PRESPsServiceWriterRW *rw, const VRAKWeakReference &writerRef,
                    const ORXNtpTime *time) noexcept
{
    PRESPsWriterGroup *group = rw->entity != nullptr ? rw->entity->group : nullptr;
    if (group == nullptr || group->eventGenerator == nullptr || group->flushListener == nullptr) return false;
    ORXEventCookie cookie;
    memset(&cookie, 0, sizeof(cookie));
    PRESPsServiceFlushBatchCookie storage;
    memset(&storage, 0, sizeof(storage));
    storage.writerRef = writerRef;
    storage.service = service;
    static_assert(sizeof(storage) <= sizeof(cookie.u.bytes), "the flush cookie fits an event cookie");
    memcpy(cookie.u.bytes, &storage, sizeof(storage));
    ORXEventActivityInfo info;
    memset(&info, 0, sizeof(info));
    info.entityWord = rw->entity->guid.objectId;
    const ORXNtpTime snooze = {0, 0};
    return ORXEventGenerator_postEvent(group->eventGenerator, time, &snooze, group->flushListener, &cookie,
                                       (int32_t)sizeof(VRAKWeakReference), &info) != 0;
}

/* Arms the flush event one maxFlushDelay after now (finite delays only). */
bool armFlushTimer(PRESPsService *service, const WriterAccess *access, const VRAKWeakReference &writerRef,
                   const ORXNtpTime *now, const char *method, VRAKWorker *worker) noexcept
{
    const PRESPsServiceWriterRW *rw = access->rw;
    if (ORXNtpTime_isInfinite(&rw->maxFlushDelay)) return true;
    ORXNtpTime due;
    ORXNtpTime_add(&due, now, &rw->maxFlushDelay);
    if (postFlushEvent(service, rw, writerRef, &due)) return true;
    PSW_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ADD_FAILURE_s, "event");
    return false;
}

/* What a refused driver flush leads to: block, succeed with nothing sent,
 * or fail with *code (logged). */
FailureAction mapFlushFailure(PRESReturnCode_t *code, uint32_t reason, VRAKWorker *worker) noexcept
{
    switch (reason) {
    case PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_LIFESPAN_EXPIRED: return FailureAction::SUCCEED_WITHOUT_SEND;
    case PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_OUT_OF_RESOURCES_SAMPLES:
        PSW_PLOG(ORX_LOG_BIT_WARNING, worker, kFlushHeld, ORX_LOG_FAILURE_TEMPLATE, "%s",
                 "Unexpected outstanding loans\n");
        return FailureAction::BLOCK;
    case PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_OUT_OF_RESOURCES:
    case PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_INSTANCE_FULL:
    case PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_SEND_WINDOW_FULL: return FailureAction::BLOCK;
    case PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_FILTERED:
        PSW_PLOG(ORX_LOG_BIT_WARNING, worker, kFlushHeld, ORX_LOG_OUT_OF_ORDER_TEMPLATE, "%s", "Sequence number\n");
        *code = PRES_RETURN_SEQUENCE_OUT_OF_ORDER;
        return FailureAction::FAIL;
    case 17:
    case PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_ENCODE:
        PSW_PLOG(ORX_LOG_BIT_ERROR, worker, kFlushHeld, ORX_LOG_FAILED_TO_ENCODE_TEMPLATE, "%s", "Serialized data\n");
        *code = PRES_RETURN_ENCODE_FAILURE;
        return FailureAction::FAIL;
    case PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_OUT_OF_ORDER:
        PSW_PLOG(ORX_LOG_BIT_WARNING, worker, kFlushHeld, ORX_LOG_OUT_OF_ORDER_TEMPLATE, "%s", "Timestamp\n");
        *code = PRES_RETURN_TIMESTAMP_OUT_OF_ORDER;
        return FailureAction::FAIL;
    case PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_OUT_OF_RESOURCES_INSTANCES:
        PSW_PLOG(ORX_LOG_BIT_WARNING, worker, kFlushHeld, ORX_LOG_OUT_OF_RESOURCES_TEMPLATE, "%s", "Collator\n");
        *code = PRES_RETURN_OUT_OF_RESOURCES;
        return FailureAction::FAIL;
    case PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_INSTANCE_NOT_FOUND:
        PSW_PLOG(ORX_LOG_BIT_WARNING, worker, kFlushHeld, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "%s",
                 "Instance is already unregistered\n");
        *code = PRES_RETURN_NO_INSTANCE;
        return FailureAction::FAIL;
    default:
        PSW_PLOG(ORX_LOG_BIT_ERROR, worker, kFlushHeld, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "%s", "Collator\n");
        *code = PRES_RETURN_ERROR;
        return FailureAction::FAIL;
    }
}

/* After a driver flush that handed count batches over: bookkeeping and the
 * hand-off. false (logged) on failure. */
bool publishFlushed(PRESPsService *service, WriterAccess *access, int32_t count, bool cancelTimer,
                    const ORXNtpTime *now, VRAKWorker *worker) noexcept
{
    PRESPsServiceWriterRW *rw = access->rw;
    rw->lastWriteTime = *now;
    if (cancelTimer && !ORXNtpTime_isInfinite(&rw->maxFlushDelay) && rw->entity != nullptr) {
        ORXNtpTime never;
        ORXNtpTime_setInfinite(&never);
        if (!postFlushEvent(service, rw, rw->entity->writerRef, &never)) {
            PSW_PLOG(ORX_LOG_BIT_ERROR, worker, kFlushHeld, ORX_LOG_FAILED_TO_POST_TEMPLATE, "%s", "Event\n");
            return false;
        }
    }
    writerLiveliness(service, access->ro, rw, now, worker);
    if (count == 0) return true;
    return handOffProduced(service, access, count, false, nullptr, now, kFlushHeld, worker);
}

/* A flush refused because the history or the send window is full. */
bool batchFlushFoundFull(uint32_t reason) noexcept
{
    return reason == PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_OUT_OF_RESOURCES_SAMPLES ||
           reason == PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_OUT_OF_RESOURCES ||
           reason == PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_INSTANCE_FULL ||
           reason == PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_SEND_WINDOW_FULL;
}

} // namespace

int32_t flushBatchHeld(PRESPsService *service, PRESReturnCode_t *failReason, WriterAccess *access, bool mayBlock,
                       bool cancelTimer, const ORXNtpTime *startTime, VRAKWorker *worker) noexcept
{
    PRESReturnCode_t localReason = PRES_RETURN_ERROR;
    if (failReason == nullptr) failReason = &localReason;
    if (access->rw == nullptr || access->rw->entity == nullptr ||
        access->rw->entity->state != PRES_PS_ENTITY_STATE_ENABLED) {
        PSW_PLOG(ORX_LOG_BIT_ERROR, worker, kFlushHeld, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "%s is already destroyed",
                 PRES_PS_SERVICE_WRITER_TABLE);
        *failReason = PRES_RETURN_ERROR;
        return 0;
    }
    BlockingState blocking;
    blocking.startTime = *startTime;
    blocking.ignoreSendWindow = (access->rw->strictSendWindow == 0 && access->rw->maxBlockingTime.sec == 0 &&
                                 access->rw->maxBlockingTime.frac == 0)
                                    ? 1
                                    : 0;
    int32_t result = 0;
    int32_t count = 0;
    ORXNtpTime now;
    bool throttled = false;
    for (;;) {
        PRESPsServiceWriterRW *rw = access->rw;
        serviceNow(service, &now);
        int32_t before[2] = {0, 0};
        if (rw->reliabilityKind == PRES_PS_RELIABILITY_RELIABLE) readUnackedCounts(rw, before, worker);
        if (!throttled) {
            throttled = true;
            throttleChange(service, rw, before[1], &now);
        }
        uint32_t reason = 0;
        count = 0;
        const int32_t flushed = PRESWriterHistoryDriver_flush(
            rw->writerHistoryDriver, &reason, rw->sessionArray1, rw->sessionArray2, rw->writtenSamples, &count,
            rw->writtenSampleSessions, &now, blocking.ignoreSendWindow, worker);
        rw->previousBatchFlushFull = rw->batchFlushFull;
        rw->batchFlushFull = !flushed && batchFlushFoundFull(reason) ? 1 : 0;
        if (rw->reliabilityKind == PRES_PS_RELIABILITY_RELIABLE) reliableQueueStatus(service, rw, before, worker);
        if (flushed) {
            result = publishFlushed(service, access, count, cancelTimer, &now, worker) ? 1 : 0;
            if (result) *failReason = PRES_RETURN_OK;
            break;
        }
        count = 0;
        PRESReturnCode_t code = PRES_RETURN_ERROR;
        const FailureAction action = mapFlushFailure(&code, reason, worker);
        if (action == FailureAction::SUCCEED_WITHOUT_SEND) {
            *failReason = PRES_RETURN_OK;
            result = 1;
            break;
        }
        if (action == FailureAction::FAIL) {
            *failReason = code;
            break;
        }
        if (!mayBlock) {
            *failReason = PRES_RETURN_TIMEOUT;
            break;
        }
        if (!blockOnce(service, failReason, access, &blocking, reason, kFlushHeld, worker)) break;
    }
    finishProduced(access, count, &now, worker);
    if (!releaseBlocking(service, &blocking, kFlushHeld, worker)) result = 0;
    return result;
}

namespace {

/* One batched write's inputs. */
struct BatchWriteContext {
    PRESPsService *service;
    PRESPsWriter *writer;
    PRESReturnCode_t *failReason;
    int32_t changeKind;
    MIGRtpsGuid destination; /* host order; valid when hasDestination */
    bool hasDestination;
    const PRESVirtualWriter *virtualWriter;
    void *sample;
    const PRESWriteParams *params;
    VRAKWorker *worker;
    ORXNtpTime now;
    ORXNtpTime timestampBuffer;
    PRESWriterHistoryDriverWriteParams driverParams;
};

/* Fills the driver's description of the change. */
void describeChange(PRESWriterHistoryDriverBatchWrite *w, BatchWriteContext *c, const PRESVirtualWriter *numbering,
                    MIGRtpsKeyHash *keyHashBuffer, const ORXNtpTime *timestamp) noexcept
{
    memset(w, 0, sizeof(*w));
    memset(&c->driverParams, 0, sizeof(c->driverParams));
    w->kind = c->changeKind;
    w->destination = c->hasDestination ? &c->destination : nullptr;
    w->originalWriterInfo = reinterpret_cast<const PRESWriterHistoryDriverOriginalWriterInfo *>(numbering);
    w->sample = c->sample;
    w->sourceTimestamp = timestamp;
    if (c->params == nullptr) return;
    if (!guidIsZero(c->params->relatedSampleIdentity.guid)) {
        w->relatedSampleIdentity =
            reinterpret_cast<const PRESWriterHistoryDriverOriginalWriterInfo *>(&c->params->relatedSampleIdentity);
    }
    w->keyHash = keyHashOfHandle(keyHashBuffer, c->params->instanceHandle);
    w->priority = c->params->priority;
    c->driverParams.relatedReaderGuid = c->params->relatedReaderGuid;
    c->driverParams.sourceGuid = c->params->sourceGuid;
    c->driverParams.relatedSourceGuid = c->params->relatedSourceGuid;
    w->writeParams = &c->driverParams;
}

/* A refused serialize of a sample that is not retried: *failReason set,
 * logged. */
void serializeFailed(BatchWriteContext *c, uint32_t code) noexcept
{
    if (code == PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_OUT_OF_ORDER) {
        PSW_LOG(ORX_LOG_BIT_WARNING, c->worker, kWriteBatch, ORX_LOG_ANY_FAILURE_s, "timestamp order");
        const bool given = c->params != nullptr && c->params->sourceTimestamp != nullptr;
        *c->failReason = given ? PRES_RETURN_BAD_PARAMETER : PRES_RETURN_TIMESTAMP_OUT_OF_ORDER;
        return;
    }
    PSW_LOG(ORX_LOG_BIT_ERROR, c->worker, kWriteBatch, ORX_LOG_ANY_FAILURE_s, kSerializeFailed);
    switch (code) {
    case PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_FILTERED: *c->failReason = PRES_RETURN_BAD_PARAMETER; break;
    case PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_OUT_OF_RESOURCES_INSTANCES:
        *c->failReason = PRES_RETURN_OUT_OF_RESOURCES;
        break;
    case PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_OUT_OF_RESOURCES: *c->failReason = PRES_RETURN_FULL; break;
    default: *c->failReason = PRES_RETURN_ERROR; break;
    }
}

bool didNotFit(uint32_t code) noexcept
{
    return code == PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_FLUSH_FIRST ||
           code == PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_BATCH_FULL;
}

/* Before serializing: a pending flush mark flushes first (blocking
 * allowed); the kind follows autodispose; a sample that opens a batch arms
 * the flush timer. false on failure (*failReason set). */
bool prepareBatch(BatchWriteContext *c, WriterAccess *access) noexcept
{
    int32_t flushPending = 0;
    PRESWriterHistoryDriver *driver = access->rw->writerHistoryDriver;
    if (PRESWriterHistoryDriver_getBatchInProgress(driver, &flushPending) != nullptr && flushPending) {
        if (!flushBatchHeld(c->service, c->failReason, access, true, true, &c->now, c->worker)) {
            if (*c->failReason != PRES_RETURN_TIMEOUT) {
                PSW_LOG(ORX_LOG_BIT_ERROR, c->worker, kWriteBatch, ORX_LOG_ANY_FAILURE_s, kFlushFailed);
            }
            return false;
        }
        *c->failReason = PRES_RETURN_ERROR;
    }
    PRESPsServiceWriterRW *rw = access->rw;
    if (rw->autodisposeUnregisteredInstances && c->changeKind == PRES_PS_BATCH_CHANGE_UNREGISTER) {
        c->changeKind = PRES_PS_BATCH_CHANGE_UNREGISTER_DISPOSE;
    }
    if (PRESWriterHistoryDriver_getBatchInProgress(rw->writerHistoryDriver, nullptr) == nullptr &&
        !armFlushTimer(c->service, access, c->writer->writerRef, &c->now, kWriteBatch, c->worker)) {
        return false;
    }
    return true;
}

/* A sample that did not fit, serialized again into the batch a flush has
 * just emptied, in the writer's area; the new batch arms the flush timer. */
int32_t serializeAgain(BatchWriteContext *c, WriterAccess *access, const PRESWriterHistoryDriverBatchWrite &w) noexcept
{
    uint32_t code = 0;
    int32_t flushNeeded = 0;
    if (!PRESWriterHistoryDriver_serializeSampleInBatch(access->rw->writerHistoryDriver, &code, nullptr, &flushNeeded,
                                                        &w, c->worker)) {
        PSW_LOG(ORX_LOG_BIT_ERROR, c->worker, kWriteBatch, ORX_LOG_ANY_FAILURE_s,
                code == PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_BATCH_FULL ? kNoRoomInBatch : kSerializeFailed);
        *c->failReason = PRES_RETURN_ERROR;
        return 0;
    }
    if (!armFlushTimer(c->service, access, c->writer->writerRef, &c->now, kWriteBatch, c->worker)) {
        *c->failReason = PRES_RETURN_ERROR;
        return 0;
    }
    *c->failReason = PRES_RETURN_OK;
    return 1;
}

/* The write in the writer's area: 1 when the sample is in a batch. */
int32_t writeHeld(BatchWriteContext *c, WriterAccess *access) noexcept
{
    const bool given = c->params != nullptr && c->params->sourceTimestamp != nullptr;
    const ORXNtpTime *timestamp = sourceTimestamp(c->service, &c->timestampBuffer, &c->now,
                                                  given ? c->params->sourceTimestamp : nullptr, access->rw, c->worker);
    PRESVirtualWriter groupRecord;
    const PRESVirtualWriter *numbering = groupNumbering(&groupRecord, access->rw, c->virtualWriter);
    if (!prepareBatch(c, access)) return 0;
    PRESWriterHistoryDriverBatchWrite w;
    MIGRtpsKeyHash keyHash;
    describeChange(&w, c, numbering, &keyHash, timestamp);
    uint32_t code = 0;
    int32_t flushNeeded = 0;
    const int32_t taken = PRESWriterHistoryDriver_serializeSampleInBatch(access->rw->writerHistoryDriver, &code,
                                                                         nullptr, &flushNeeded, &w, c->worker);
    const bool retry = !taken && didNotFit(code);
    if (!taken && !retry) {
        serializeFailed(c, code);
        return 0;
    }
    if (flushNeeded && !flushBatchHeld(c->service, c->failReason, access, retry, true, &c->now, c->worker)) {
        if (*c->failReason != PRES_RETURN_TIMEOUT) {
            PSW_LOG(ORX_LOG_BIT_ERROR, c->worker, kWriteBatch, ORX_LOG_ANY_FAILURE_s, kFlushFailed);
            return *c->failReason == PRES_RETURN_ENCODE_FAILURE ? 0 : taken;
        }
        if (!taken) return 0;
        *c->failReason = PRES_RETURN_OK; /* the batch stays; a later flush sends it */
        return 1;
    }
    if (retry) return serializeAgain(c, access, w);
    *c->failReason = PRES_RETURN_OK;
    return 1;
}

/* ---- The record-free batched write ---- */

/* Enters the writer's own area (its group's, which is the row's) without
 * opening its row, when the lock order admits a first entry: true with
 * *entered set. */
bool enterWriterArea(const BatchWriteContext *c, VRAKExclusiveArea **entered) noexcept
{
    VRAKExclusiveArea *area = c->writer->group != nullptr ? c->writer->group->exclusiveArea : nullptr;
    const VRAKExclusiveArea *highest = c->worker->highestEa;
    if (area == nullptr || (highest != nullptr && area->level <= highest->level) ||
        !VRAKWorker_enterExclusiveArea(c->worker, nullptr, area)) {
        return false;
    }
    *entered = area;
    return true;
}

/* Whether the driver the caller holds may take the change without the
 * writer's row, read in the writer's area: not an unregister, a batch
 * open and no flush pending, and an instance handle given unless the
 * writer has no key. A writer numbered by its group (GROUP access scope)
 * needs the group's record, which only the row reaches, so it takes the
 * locked path. */
bool recordFreeApplies(const BatchWriteContext *c, PRESWriterHistoryDriver *driver) noexcept
{
    if (c->changeKind == PRES_PS_BATCH_CHANGE_UNREGISTER) return false;
    if (PRESWriterHistoryDriver_getAccessScope(driver) == PRES_PS_ACCESS_SCOPE_GROUP) return false;
    int32_t flushPending = 0;
    if (PRESWriterHistoryDriver_getBatchInProgress(driver, &flushPending) == nullptr || flushPending) return false;
    if (PRESWriterHistoryDriver_getKeyKind(driver) == 0) return true;
    return c->params != nullptr && c->params->instanceHandle != nullptr && c->params->instanceHandle->kind != 0;
}

/* The batched write through the caller's driver, without the writer's row:
 * the source time stamp as given (the driver reads its clock when none
 * is), no group numbering. The driver is called inside the writer's area
 * all the same, so that the flush event or another writer thread never
 * changes the open batch beside it. A flush it asks for goes through the
 * API's flush; a sample that did not fit is serialized again with the row
 * open. *served false (nothing done) when the locked path must serve the
 * write. */
int32_t writeRecordFree(BatchWriteContext *c, PRESWriterHistoryDriver *driver, bool *served) noexcept
{
    *served = false;
    VRAKExclusiveArea *area = nullptr;
    if (driver == nullptr || !enterWriterArea(c, &area)) return 0;
    if (!recordFreeApplies(c, driver)) {
        (void)VRAKWorker_leaveExclusiveArea(c->worker, nullptr, area);
        return 0;
    }
    *served = true;
    PRESWriterHistoryDriverBatchWrite w;
    MIGRtpsKeyHash keyHash;
    describeChange(&w, c, c->virtualWriter, &keyHash, c->params != nullptr ? c->params->sourceTimestamp : nullptr);
    uint32_t code = 0;
    int32_t flushNeeded = 0;
    const int32_t taken =
        PRESWriterHistoryDriver_serializeSampleInBatch(driver, &code, nullptr, &flushNeeded, &w, c->worker);
    (void)VRAKWorker_leaveExclusiveArea(c->worker, nullptr, area);
    const bool retry = !taken && didNotFit(code);
    if (!taken && !retry) {
        serializeFailed(c, code);
        return 0;
    }
    if (flushNeeded && !PRESPsWriter_flushBatchInternal(c->writer, c->failReason, retry ? 1 : 0, c->worker)) {
        if (*c->failReason != PRES_RETURN_TIMEOUT) {
            PSW_LOG(ORX_LOG_BIT_ERROR, c->worker, kWriteBatch, ORX_LOG_ANY_FAILURE_s, kFlushFailed);
            return *c->failReason == PRES_RETURN_ENCODE_FAILURE ? 0 : taken;
        }
        if (!taken) return 0;
        *c->failReason = PRES_RETURN_OK; /* the batch stays; a later flush sends it */
        return 1;
    }
    if (retry) {
        WriterAccess access;
        if (!access.openRow(c->service->writerCursor, c->writer, true, kWriteBatch, c->worker)) return 0;
        return serializeAgain(c, &access, w);
    }
    *c->failReason = PRES_RETURN_OK;
    return 1;
}

} // namespace
} // namespace zeph::pres::detail

int32_t PRESPsWriter_writeBatchInternal(PRESPsWriter *writer, PRESReturnCode_t *failReason, int32_t changeKind,
                                        const MIGRtpsGuid *destinationGuid, const PRESVirtualWriter *virtualWriter,
                                        void *sample, PRESWriterHistoryDriver *driver,
                                        const PRESWriteParams *writeParams, VRAKWorker *worker) noexcept
{
    PRESReturnCode_t localReason = PRES_RETURN_ERROR;
    if (failReason == nullptr) failReason = &localReason;
    *failReason = PRES_RETURN_ERROR;
    if (writer == nullptr || writer->service == nullptr || worker == nullptr) {
        PSW_LOG(ORX_LOG_BIT_FATAL, worker, kWriteBatch, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    BatchWriteContext c{};
    c.service = writer->service;
    c.writer = writer;
    c.failReason = failReason;
    c.changeKind = changeKind;
    c.virtualWriter = virtualWriter;
    c.sample = sample;
    c.params = writeParams;
    c.worker = worker;
    serviceNow(c.service, &c.now);
    if (destinationGuid != nullptr) {
        c.destination = *destinationGuid;
        c.hasDestination = true;
    }
    bool served = false;
    const int32_t result = writeRecordFree(&c, driver, &served);
    if (served) return result;
    WriterAccess access;
    if (!access.openRow(c.service->writerCursor, writer, true, kWriteBatch, worker)) return 0;
    return writeHeld(&c, &access);
}

int32_t PRESPsWriter_flushBatchInternal(PRESPsWriter *writer, PRESReturnCode_t *failReason, int32_t mayBlock,
                                        VRAKWorker *worker) noexcept
{
    PRESReturnCode_t localReason = PRES_RETURN_ERROR;
    if (failReason == nullptr) failReason = &localReason;
    *failReason = PRES_RETURN_ERROR;
    if (writer == nullptr || writer->service == nullptr || worker == nullptr) {
        PSW_LOG(ORX_LOG_BIT_FATAL, worker, kFlushBatch, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    ORXNtpTime now;
    serviceNow(writer->service, &now);
    WriterAccess access;
    if (!access.openRow(writer->service->writerCursor, writer, true, kFlushBatch, worker)) return 0;
    if (flushBatchHeld(writer->service, failReason, &access, mayBlock != 0, true, &now, worker)) return 1;
    if (*failReason != PRES_RETURN_TIMEOUT) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, kFlushBatch, ORX_LOG_ANY_FAILURE_s, kFlushFailed);
    }
    return 0;
}

int32_t PRESPsWriter_onFlushBatch(const ORXEventListener *, ORXNtpTime *newTime, ORXNtpTime *newSnooze,
                                  const ORXNtpTime *now, const ORXNtpTime *time, const ORXNtpTime *,
                                  const ORXEventCookie *cookie, VRAKWorker *worker) noexcept
{
    PRESPsServiceFlushBatchCookie storage;
    memcpy(&storage, cookie->u.bytes, sizeof(storage));
    ORXNtpTime_setZero(newSnooze);
    ORXNtpTime_setInfinite(newTime);
    if (storage.service == nullptr) return 0;
    PRESPsWriter lookup{};
    lookup.writerRef = storage.writerRef;
    WriterAccess access;
    /* A writer that is gone (or no longer enabled) drops its event. */
    if (!access.openRow(storage.service->writerCursor, &lookup, true, kOnFlushBatch, worker)) return 0;
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    if (flushBatchHeld(storage.service, &reason, &access, false, false, now, worker)) return 1;
    if (reason == PRES_RETURN_TIMEOUT) {
        /* No room without blocking: try again one delay later. */
        if (!ORXNtpTime_isInfinite(time) && !ORXNtpTime_isInfinite(&access.rw->maxFlushDelay)) {
            ORXNtpTime_add(newTime, time, &access.rw->maxFlushDelay);
        }
        return 1;
    }
    PSW_LOG(ORX_LOG_BIT_ERROR, worker, kOnFlushBatch, ORX_LOG_ANY_FAILURE_s, kFlushFailed);
    return 1;
}
