/* Writer status getters and setters (see PsWriterStatus.h). */
#include "pres/psService/localEndpoint/PsWriterStatus.h"

#include <string.h>

#include "pres/psService/records/PsReader_impl.h"
#include "pres/psService/records/PsWriter_impl.h"
#include "pres/writerHistoryDriver/WriterHistoryDriver.h"
#include "writer_history/common/WriterHistoryTypes.h"

using zeph::pres::detail::WriterAccess;

namespace {

/* The getter of one writer status: copy, then with reset zero the change
 * counters (clearChanges) and clear the status's bit. */
template <typename Status>
int32_t getWriterStatus(PRESPsWriter *writer, Status *status, int32_t reset, Status PRESPsServiceWriterRW::*member,
                        uint32_t bit, void (*clearChanges)(Status *), const char *method, VRAKWorker *worker) noexcept
{
    if (writer == nullptr || writer->service == nullptr || status == nullptr) return 0;
    WriterAccess access;
    if (!access.openRow(writer->service->writerCursor, writer, true, method, worker)) return 0;
    Status *stored = &(access.rw->*member);
    *status = *stored;
    if (reset) {
        clearChanges(stored);
        zeph::pres::detail::clearStatusBit(&writer->statusCondition, bit, worker);
    }
    return 1;
}

template <typename Status>
int32_t setWriterStatus(PRESPsWriter *writer, PRESReturnCode_t *failReason, const Status *status,
                        Status PRESPsServiceWriterRW::*member, const char *method, VRAKWorker *worker) noexcept
{
    if (failReason != nullptr) *failReason = PRES_RETURN_ERROR;
    if (writer == nullptr || writer->service == nullptr || status == nullptr) return 0;
    WriterAccess access;
    if (!access.openRow(writer->service->writerCursor, writer, true, method, worker)) return 0;
    access.rw->*member = *status;
    return 1;
}

/* The writer history's statistics: false (logged) on failure. */
bool historyStatistics(PRESWriterHistoryDriver *driver, ZEPH_WriterHistory_Statistics *statistics, const char *method,
                       VRAKWorker *worker) noexcept
{
    memset(statistics, 0, sizeof(*statistics));
    if (PRESWriterHistoryDriver_getStatistics(driver, statistics)) return true;
    PSW_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ANY_FAILURE_s, "WHDriver getStatistics");
    return false;
}

bool storeHistoryStatistics(PRESWriterHistoryDriver *driver, const ZEPH_WriterHistory_Statistics *statistics,
                            const char *method, VRAKWorker *worker) noexcept
{
    if (PRESWriterHistoryDriver_setStatistics(driver, statistics)) return true;
    PSW_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ANY_FAILURE_s, "WHDriver setStatistics");
    return false;
}

void setNilWriterHandle(PRESInstanceHandle *h) noexcept
{
    memset(h, 0, sizeof(*h));
    h->length = 16;
    h->kind = PRES_INSTANCE_HANDLE_KIND_NONE;
}

} // namespace

namespace zeph::pres::detail {

bool readWriterCacheStatus(const PRESPsServiceWriterRW *rw, PRESDataWriterCacheStatus *status, const char *method,
                           VRAKWorker *worker) noexcept
{
    if (rw->writerHistoryDriver == nullptr) return true;
    ZEPH_WriterHistory_Statistics statistics;
    if (!historyStatistics(rw->writerHistoryDriver, &statistics, method, worker)) return false;
    status->sample_count = statistics.sampleCount;
    status->sample_count_peak = statistics.sampleCountPeak;
    status->alive_instance_count = statistics.aliveInstanceCount;
    status->alive_instance_count_peak = statistics.aliveInstanceCountPeak;
    status->disposed_instance_count = statistics.disposedInstanceCount;
    status->disposed_instance_count_peak = statistics.disposedInstanceCountPeak;
    status->unregistered_instance_count = statistics.unregisteredInstanceCount;
    status->unregistered_instance_count_peak = statistics.unregisteredInstanceCountPeak;
    return true;
}

} // namespace zeph::pres::detail

int32_t PRESPsWriter_getOfferedDeadlineMissedStatus(PRESPsWriter *writer, PRESOfferedDeadlineMissedStatus *status,
                                                    int32_t reset, VRAKWorker *worker) noexcept
{
    return getWriterStatus(writer, status, reset, &PRESPsServiceWriterRW::offeredDeadlineMissedStatus,
                           PRES_PS_STATUS_OFFERED_DEADLINE_MISSED, zeph::pres::detail::clearWriterStatusChanges,
                           "PRESPsWriter_getOfferedDeadlineMissedStatus", worker);
}

int32_t PRESPsWriter_getLivelinessLostStatus(PRESPsWriter *writer, PRESLivelinessLostStatus *status, int32_t reset,
                                             VRAKWorker *worker) noexcept
{
    return getWriterStatus(writer, status, reset, &PRESPsServiceWriterRW::livelinessLostStatus,
                           PRES_PS_STATUS_LIVELINESS_LOST, zeph::pres::detail::clearWriterStatusChanges,
                           "PRESPsWriter_getLivelinessLostStatus", worker);
}

int32_t PRESPsWriter_getOfferedIncompatibleQosStatus(PRESPsWriter *writer, PRESOfferedIncompatibleQosStatus *status,
                                                     int32_t reset, VRAKWorker *worker) noexcept
{
    return getWriterStatus(writer, status, reset, &PRESPsServiceWriterRW::offeredIncompatibleQosStatus,
                           PRES_PS_STATUS_OFFERED_INCOMPATIBLE_QOS, zeph::pres::detail::clearWriterStatusChanges,
                           "PRESPsWriter_getOfferedIncompatibleQosStatus", worker);
}

int32_t PRESPsWriter_getLivelinessChangedStatus(PRESPsWriter *writer, PRESLivelinessChangedStatus *status,
                                                int32_t reset, VRAKWorker *worker) noexcept
{
    return getWriterStatus(writer, status, reset, &PRESPsServiceWriterRW::livelinessChangedStatus,
                           PRES_PS_STATUS_WRITER_LIVELINESS_CHANGED, zeph::pres::detail::clearWriterStatusChanges,
                           "PRESPsWriter_getLivelinessChangedStatus", worker);
}

int32_t PRESPsWriter_getPublicationMatchStatus(PRESPsWriter *writer, PRESPublicationMatchStatus *status, int32_t reset,
                                               VRAKWorker *worker) noexcept
{
    return getWriterStatus(writer, status, reset, &PRESPsServiceWriterRW::publicationMatchStatus,
                           PRES_PS_STATUS_PUBLICATION_MATCHED, zeph::pres::detail::clearWriterStatusChanges,
                           "PRESPsWriter_getPublicationMatchStatus", worker);
}

int32_t PRESPsWriter_getPublicationReliableQueueStatus(PRESPsWriter *writer, PRESReliableQueueStatus *status,
                                                       int32_t reset, VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "PRESPsWriter_getPublicationReliableQueueStatus";
    if (writer == nullptr || writer->service == nullptr || status == nullptr) return 0;
    WriterAccess access;
    if (!access.openRow(writer->service->writerCursor, writer, true, METHOD_NAME, worker)) return 0;
    PRESReliableQueueStatus *stored = &access.rw->reliableQueueStatus;
    *status = *stored;
    if (access.rw->writerHistoryDriver != nullptr) {
        ZEPH_WriterHistory_Statistics statistics;
        if (!historyStatistics(access.rw->writerHistoryDriver, &statistics, METHOD_NAME, worker)) return 0;
        status->replaced_unacknowledged_sample_count = (int64_t)statistics.replacedUnackedSampleCount;
    }
    if (reset) {
        zeph::pres::detail::clearWriterStatusChanges(stored);
        zeph::pres::detail::clearStatusBit(&writer->statusCondition, PRES_PS_STATUS_RELIABLE_QUEUE, worker);
    }
    return 1;
}

int32_t PRESPsWriter_getServiceRequestAcceptedStatus(PRESPsWriter *writer, PRESServiceRequestAcceptedStatus *status,
                                                     int32_t reset, VRAKWorker *worker) noexcept
{
    return getWriterStatus(writer, status, reset, &PRESPsServiceWriterRW::serviceRequestAcceptedStatus,
                           PRES_PS_STATUS_SERVICE_REQUEST_ACCEPTED, zeph::pres::detail::clearWriterStatusChanges,
                           "PRESPsWriter_getServiceRequestAcceptedStatus", worker);
}

int32_t PRESPsWriter_setOfferedDeadlineMissedStatus(PRESPsWriter *writer, PRESReturnCode_t *failReason,
                                                    const PRESOfferedDeadlineMissedStatus *status,
                                                    VRAKWorker *worker) noexcept
{
    return setWriterStatus(writer, failReason, status, &PRESPsServiceWriterRW::offeredDeadlineMissedStatus,
                           "PRESPsWriter_setOfferedDeadlineMissedStatus", worker);
}

int32_t PRESPsWriter_setLivelinessLostStatus(PRESPsWriter *writer, PRESReturnCode_t *failReason,
                                             const PRESLivelinessLostStatus *status, VRAKWorker *worker) noexcept
{
    return setWriterStatus(writer, failReason, status, &PRESPsServiceWriterRW::livelinessLostStatus,
                           "PRESPsWriter_setLivelinessLostStatus", worker);
}

int32_t PRESPsWriter_setOfferedIncompatibleQosStatus(PRESPsWriter *writer, PRESReturnCode_t *failReason,
                                                     const PRESOfferedIncompatibleQosStatus *status,
                                                     VRAKWorker *worker) noexcept
{
    return setWriterStatus(writer, failReason, status, &PRESPsServiceWriterRW::offeredIncompatibleQosStatus,
                           "PRESPsWriter_setOfferedIncompatibleQosStatus", worker);
}

int32_t PRESPsWriter_setLivelinessChangedStatus(PRESPsWriter *writer, PRESReturnCode_t *failReason,
                                                const PRESLivelinessChangedStatus *status, VRAKWorker *worker) noexcept
{
    return setWriterStatus(writer, failReason, status, &PRESPsServiceWriterRW::livelinessChangedStatus,
                           "PRESPsWriter_setLivelinessChangedStatus", worker);
}

int32_t PRESPsWriter_setPublicationMatchStatus(PRESPsWriter *writer, PRESReturnCode_t *failReason,
                                               const PRESPublicationMatchStatus *status, VRAKWorker *worker) noexcept
{
    return setWriterStatus(writer, failReason, status, &PRESPsServiceWriterRW::publicationMatchStatus,
                           "PRESPsWriter_setPublicationMatchStatus", worker);
}

int32_t PRESPsWriter_setPublicationReliableQueueStatus(PRESPsWriter *writer, PRESReturnCode_t *failReason,
                                                       const PRESReliableQueueStatus *status,
                                                       VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "PRESPsWriter_setPublicationReliableQueueStatus";
    if (failReason != nullptr) *failReason = PRES_RETURN_ERROR;
    if (writer == nullptr || writer->service == nullptr || status == nullptr) return 0;
    WriterAccess access;
    if (!access.openRow(writer->service->writerCursor, writer, true, METHOD_NAME, worker)) return 0;
    access.rw->reliableQueueStatus = *status;
    PRESWriterHistoryDriver *driver = access.rw->writerHistoryDriver;
    if (driver == nullptr) return 1;
    ZEPH_WriterHistory_Statistics statistics;
    if (!historyStatistics(driver, &statistics, METHOD_NAME, worker)) return 0;
    statistics.replacedUnackedSampleCount = (uint64_t)status->replaced_unacknowledged_sample_count;
    return storeHistoryStatistics(driver, &statistics, METHOD_NAME, worker) ? 1 : 0;
}

int32_t PRESPsWriter_setServiceRequestAcceptedStatus(PRESPsWriter *writer,
                                                     const PRESServiceRequestAcceptedStatus *status,
                                                     VRAKWorker *worker) noexcept
{
    return setWriterStatus(writer, nullptr, status, &PRESPsServiceWriterRW::serviceRequestAcceptedStatus,
                           "PRESPsWriter_setServiceRequestAcceptedStatus", worker);
}

int32_t PRESPsWriter_getDataWriterCacheStatus(PRESPsWriter *writer, PRESDataWriterCacheStatus *status,
                                              VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "PRESPsWriter_getDataWriterCacheStatus";
    if (status == nullptr) return 0;
    memset(status, 0, sizeof(*status));
    if (writer == nullptr || writer->service == nullptr) return 0;
    WriterAccess access;
    if (!access.openRow(writer->service->writerCursor, writer, true, METHOD_NAME, worker)) return 0;
    return zeph::pres::detail::readWriterCacheStatus(access.rw, status, METHOD_NAME, worker) ? 1 : 0;
}

int32_t PRESPsWriter_setDataWriterCacheStatus(PRESPsWriter *writer, const PRESDataWriterCacheStatus *status,
                                              VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "PRESPsWriter_setDataWriterCacheStatus";
    if (writer == nullptr || writer->service == nullptr || status == nullptr) return 0;
    WriterAccess access;
    if (!access.openRow(writer->service->writerCursor, writer, true, METHOD_NAME, worker)) return 0;
    PRESWriterHistoryDriver *driver = access.rw->writerHistoryDriver;
    if (driver == nullptr) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_GET_FAILURE_s, "writer history");
        return 0;
    }
    ZEPH_WriterHistory_Statistics statistics;
    if (!historyStatistics(driver, &statistics, METHOD_NAME, worker)) return 0;
    statistics.sampleCount = (int32_t)status->sample_count;
    statistics.sampleCountPeak = (int32_t)status->sample_count_peak;
    statistics.aliveInstanceCount = (int32_t)status->alive_instance_count;
    statistics.aliveInstanceCountPeak = (int32_t)status->alive_instance_count_peak;
    statistics.disposedInstanceCount = (int32_t)status->disposed_instance_count;
    statistics.disposedInstanceCountPeak = (int32_t)status->disposed_instance_count_peak;
    statistics.unregisteredInstanceCount = (int32_t)status->unregistered_instance_count;
    statistics.unregisteredInstanceCountPeak = (int32_t)status->unregistered_instance_count_peak;
    return storeHistoryStatistics(driver, &statistics, METHOD_NAME, worker) ? 1 : 0;
}

void PRESPsWriter_initializeStatuses(PRESPsServiceWriterRW *rw) noexcept
{
    static const int32_t POLICY_IDS[PRES_PS_QOS_POLICY_COUNT] = PRES_PS_QOS_POLICY_IDS_INITIALIZER;
    memset(&rw->offeredDeadlineMissedStatus, 0, sizeof(rw->offeredDeadlineMissedStatus));
    setNilWriterHandle(&rw->offeredDeadlineMissedStatus.last_instance_handle);
    memset(&rw->offeredIncompatibleQosStatus, 0, sizeof(rw->offeredIncompatibleQosStatus));
    for (int32_t i = 0; i < PRES_PS_QOS_POLICY_COUNT; ++i) {
        rw->offeredIncompatibleQosStatus.policies[i].policy_id = POLICY_IDS[i];
    }
    memset(&rw->livelinessLostStatus, 0, sizeof(rw->livelinessLostStatus));
    memset(&rw->livelinessChangedStatus, 0, sizeof(rw->livelinessChangedStatus));
    setNilWriterHandle(&rw->livelinessChangedStatus.last_publication_handle);
    memset(&rw->publicationMatchStatus, 0, sizeof(rw->publicationMatchStatus));
    setNilWriterHandle(&rw->publicationMatchStatus.last_subscription_handle);
    PRESReliableQueueStatus *queue = &rw->reliableQueueStatus;
    memset(queue, 0, sizeof(*queue));
    queue->last_event_kind = -1;
    queue->empty_reliable_writer_cache_count.kind = 0;
    queue->full_reliable_writer_cache_count.kind = 1;
    queue->low_watermark_reliable_writer_cache_count.kind = 2;
    queue->high_watermark_reliable_writer_cache_count.kind = 3;
    memset(&rw->serviceRequestAcceptedStatus, 0, sizeof(rw->serviceRequestAcceptedStatus));
    setNilWriterHandle(&rw->serviceRequestAcceptedStatus.last_request_handle);
}
