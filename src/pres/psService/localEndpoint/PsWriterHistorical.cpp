/* A historical write answering a topic query (PsWriterHistorical.h). */
#include "pres/psService/localEndpoint/PsWriterHistorical.h"

#include <string.h>

#include "pres/psService/records/PsWriter.h"
#include "pres/psService/records/PsWriter_impl.h"
#include "pres/writerHistoryDriver/WriterHistoryDriver.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverHistorical.h"
#include "vrak/table/Cursor.h"
#include "writer_history/session/SessionManager.h"

using namespace zeph::pres::detail;

namespace zeph::pres::detail {
namespace {

const char *const kWriteHistorical = "PRESPsWriter_writeHistoricalWithCursor";

/* The failure of an add by driver reason; 1 for an expired sample (a
 * success with nothing sent), else 0 with *failReason. The write never
 * blocks: a history without room is a time-out at once. */
int32_t historicalFailure(PRESReturnCode_t *failReason, uint32_t reason, VRAKWorker *worker) noexcept
{
    switch (reason) {
    case PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_FILTERED:
        PSW_LOG(ORX_LOG_BIT_WARNING, worker, kWriteHistorical, ORX_LOG_ANY_FAILURE_s, "sequence number order");
        *failReason = PRES_RETURN_SEQUENCE_OUT_OF_ORDER;
        return 0;
    case PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_OUT_OF_ORDER:
        PSW_LOG(ORX_LOG_BIT_WARNING, worker, kWriteHistorical, ORX_LOG_ANY_FAILURE_s, "timestamp order");
        *failReason = PRES_RETURN_TIMESTAMP_OUT_OF_ORDER;
        return 0;
    case PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_LIFESPAN_EXPIRED: *failReason = PRES_RETURN_OK; return 1;
    case PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_OUT_OF_RESOURCES_INSTANCES:
        PSW_LOG(ORX_LOG_BIT_WARNING, worker, kWriteHistorical, ORX_LOG_ANY_s, "collator out of resources");
        *failReason = PRES_RETURN_OUT_OF_RESOURCES;
        return 0;
    case PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_INSTANCE_NOT_FOUND:
        PSW_LOG(ORX_LOG_BIT_WARNING, worker, kWriteHistorical, ORX_LOG_ANY_FAILURE_s, "collator write no instance");
        *failReason = PRES_RETURN_NO_INSTANCE;
        return 0;
    case PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_OUT_OF_RESOURCES_SAMPLES:
        PSW_LOG(ORX_LOG_BIT_WARNING, worker, kWriteHistorical, ORX_LOG_ANY_s, "unexpected outstanding loans");
        [[fallthrough]];
    case PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_OUT_OF_RESOURCES:
    case PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_INSTANCE_FULL:
    case PRES_WRITER_HISTORY_DRIVER_FAIL_REASON_SEND_WINDOW_FULL:
        PSW_LOG(ORX_LOG_BIT_LOCAL, worker, kWriteHistorical, ORX_LOG_ANY_s, "collator full");
        *failReason = PRES_RETURN_TIMEOUT;
        return 0;
    default:
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, kWriteHistorical, ORX_LOG_ANY_FAILURE_s, "collator addHistorical");
        *failReason = PRES_RETURN_ERROR;
        return 0;
    }
}

/* The historical hand-off: the produced sample in slot 0 goes to the
 * writer services with the topic-query information; the sequence numbers
 * the writer has sent grow on success. The sample is finished in every
 * case. */
bool handOffHistorical(PRESPsService *service, WriterAccess *access, ZEPH_WriterHistory_Sample *sample,
                       const uint8_t info[ZEPH_WRITER_HISTORY_TOPIC_QUERY_INFO_SIZE], const ORXNtpTime *now,
                       VRAKSequenceNumber *firstUnacked, VRAKWorker *worker) noexcept
{
    PRESPsServiceWriterRW *rw = access->rw;
    rw->writtenSamples[0] = sample;
    rw->writtenSampleSessions[0] = sample->sessionId;
    const PRESPsWriterHandOff handOff = {info, nullptr};
    beginHandOff(rw, sample, &handOff);
    const bool handedOff =
        PRESPsWriter_writeCommend(service, firstUnacked, access->ro, rw, 0, 0, nullptr, now, worker) != 0;
    endHandOff(rw);
    if (!handedOff) {
        PSW_PLOG(ORX_LOG_BIT_ERROR, worker, kWriteHistorical, ORX_LOG_FAILURE_TEMPLATE, "%s",
                 "write sample in Commend");
    } else {
        const int32_t s = sample->sessionId;
        if (rw->lastSessionSn != nullptr && s >= 0 &&
            VRAKSequenceNumber_compareValues(&sample->sn, &rw->lastSessionSn[s]) > 0) {
            rw->lastSessionSn[s] = sample->sn;
        }
        if (VRAKSequenceNumber_compareValues(WriterHistorySessionSample_writerSn(sample), &rw->lastVirtualSn) > 0) {
            rw->lastVirtualSn = *WriterHistorySessionSample_writerSn(sample);
        }
    }
    PRESWriterHistoryDriver_finish(rw->writerHistoryDriver, sample, now, worker);
    rw->writtenSamples[0] = nullptr;
    return handedOff;
}

/* The caller's row as a WriterAccess that does not own it. */
struct HeldRow {
    WriterAccess access;
    ~HeldRow()
    {
        access.cursor = nullptr;
        access.rw = nullptr;
        access.ro = nullptr;
    }
};

} // namespace
} // namespace zeph::pres::detail

int32_t PRESPsWriter_writeHistoricalWithCursor(PRESPsWriter *writer, PRESReturnCode_t *failReason,
                                               int32_t *sessionIndexOut, VRAKSequenceNumber *firstUnackedSnOut,
                                               PRESPsServiceWriterRW *writerRW, VRAKCursor *writerCursor,
                                               const uint8_t *topicQueryIdentity, const MIGRtpsGuid *topicQueryGuid,
                                               int32_t lastSample,
                                               const PRESWriterHistoryDriverHistoricalSample *historicalSample,
                                               VRAKWorker *worker) noexcept
{
    PRESReturnCode_t localReason = PRES_RETURN_ERROR;
    if (failReason == nullptr) failReason = &localReason;
    *failReason = PRES_RETURN_ERROR;
    if (sessionIndexOut != nullptr) *sessionIndexOut = -1;
    if (firstUnackedSnOut != nullptr) *firstUnackedSnOut = {0, 0};
    if (writer == nullptr || writer->service == nullptr || writerRW == nullptr || writerCursor == nullptr ||
        historicalSample == nullptr || topicQueryGuid == nullptr) {
        PSW_LOG(ORX_LOG_BIT_FATAL, worker, kWriteHistorical, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    if (writerRW->entity == nullptr || writerRW->entity->state != PRES_PS_ENTITY_STATE_ENABLED) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, kWriteHistorical, ORX_LOG_ALREADY_DESTROYED_s, PRES_PS_SERVICE_WRITER_TABLE);
        return 0;
    }
    HeldRow held;
    held.access.cursor = writerCursor;
    held.access.rw = writerRW;
    held.access.ro = static_cast<const PRESPsServiceWriterRO *>(VRAKCursor_getReadOnlyAreaFnc(writerCursor));
    if (held.access.ro == nullptr) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, kWriteHistorical, VRAK_LOG_CURSOR_GET_READ_ONLY_AREA_FAILURE_s,
                PRES_PS_SERVICE_WRITER_TABLE);
        return 0;
    }
    PRESPsService *service = writer->service;
    ORXNtpTime now;
    serviceNow(service, &now);
    PRESWriterHistoryDriverHistoricalSample historical = *historicalSample;
    historical.topicQueryGuid = topicQueryGuid;
    historical.lastSample = lastSample;
    historical.skipSendWindowCheck =
        (writerRW->strictSendWindow == 0 && writerRW->maxBlockingTime.sec == 0 && writerRW->maxBlockingTime.frac == 0)
            ? 1
            : historicalSample->skipSendWindowCheck;
    int32_t before[2] = {0, 0};
    const bool reliable = writerRW->reliabilityKind == PRES_PS_RELIABILITY_RELIABLE;
    if (reliable) readUnackedCounts(writerRW, before, worker);
    throttleChange(service, writerRW, before[1], &now);
    uint32_t reason = 0;
    ZEPH_WriterHistory_Sample *sample = nullptr;
    const int32_t added = PRESWriterHistoryDriver_addHistorical(writerRW->writerHistoryDriver, &reason, &sample,
                                                                &historical, nullptr, worker);
    if (reliable) reliableQueueStatus(service, writerRW, before, worker);
    if (!added) return historicalFailure(failReason, reason, worker);
    writerRW->lastWriteTime = now;
    writerLiveliness(service, held.access.ro, writerRW, &now, worker);
    if (sample == nullptr) { /* no session took the sample: nothing to send */
        *failReason = PRES_RETURN_OK;
        return 1;
    }
    if (sessionIndexOut != nullptr) *sessionIndexOut = sample->sessionId;
    uint8_t info[ZEPH_WRITER_HISTORY_TOPIC_QUERY_INFO_SIZE];
    if (topicQueryIdentity != nullptr) {
        memcpy(info, topicQueryIdentity, sizeof(info));
    } else {
        memset(info, 0, sizeof(info));
        memcpy(info, topicQueryGuid, sizeof(*topicQueryGuid));
    }
    VRAKSequenceNumber firstUnacked = {0, 0};
    if (!handOffHistorical(service, &held.access, sample, info, &now, &firstUnacked, worker)) return 0;
    if (firstUnackedSnOut != nullptr) *firstUnackedSnOut = firstUnacked;
    *failReason = PRES_RETURN_OK;
    return 1;
}
