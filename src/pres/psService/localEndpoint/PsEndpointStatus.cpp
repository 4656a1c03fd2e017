/* Reader status getters and setters. */
#include "pres/psService/localEndpoint/PsEndpointStatus.h"

#include <string.h>

#include "pres/psService/records/PsReader.h"
#include "pres/psService/records/PsReader_impl.h"
#include "pres/readerQueue/UnkeyedReaderQueue.h"

using zeph::pres::detail::ReaderAccess;

namespace {

namespace detail = zeph::pres::detail;

/* The getter of one status: copy, then with reset zero the change counters
 * (clearChanges) and clear the status's bit. */
template <typename Status, typename Clear>
int32_t getStatus(PRESPsReader *reader, Status *status, int32_t reset, Status PRESPsServiceReaderRW::*member,
                  uint32_t bit, bool checkAlive, Clear clearChanges, const char *method, VRAKWorker *worker) noexcept
{
    ReaderAccess access;
    if (!access.enter(reader, checkAlive, method, worker)) return 0;
    Status *stored = &(access.rw->*member);
    *status = *stored;
    if (reset) {
        clearChanges(stored);
        detail::clearStatusBit(&reader->statusCondition, bit, worker);
    }
    return 1;
}

template <typename Status>
int32_t setStatus(PRESPsReader *reader, PRESReturnCode_t *failReason, const Status *status,
                  Status PRESPsServiceReaderRW::*member, const char *method, VRAKWorker *worker) noexcept
{
    if (failReason != nullptr) *failReason = PRES_RETURN_ERROR;
    ReaderAccess access;
    if (!access.enter(reader, false, method, worker)) return 0;
    access.rw->*member = *status;
    return 1;
}

void setNilHandle(PRESInstanceHandle *h) noexcept
{
    memset(h, 0, sizeof(*h));
    h->length = 16;
    h->kind = PRES_INSTANCE_HANDLE_KIND_NONE;
}

PRESReaderQueue *baseOf(const PRESPsServiceReaderRW *rw, void *queue) noexcept
{
    if (queue == nullptr) return nullptr;
    if (detail::readerIsUnkeyed(rw)) return &static_cast<PRESPsReaderQueue *>(queue)->base;
    return &static_cast<PRESCstReaderCollator *>(queue)->base;
}

} // namespace

namespace zeph::pres::detail {

void readReaderCacheStatus(const PRESPsServiceReaderRW *rw, PRESPsDataReaderCacheStatus *status) noexcept
{
    const PRESReaderQueue *own = baseOf(rw, ownQueue(rw));
    if (own != nullptr && own->cacheStatus != nullptr) *status = *own->cacheStatus;
    for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&rw->topicQueryList); n != nullptr;
         n = VRAKInlineListNode_getNext(n)) {
        const PRESReaderQueue *q = baseOf(rw, topicQueryQueue(reinterpret_cast<PRESTopicQuery *>(n)));
        if (q == nullptr || q->cacheStatus == nullptr) continue;
        status->sampleCount += q->cacheStatus->sampleCount;
        status->sampleCountPeak += q->cacheStatus->sampleCountPeak;
    }
}

} // namespace zeph::pres::detail

int32_t PRESPsReader_getSampleRejectedStatus(struct PRESPsReader *reader, struct PRESSampleRejectedStatus *status,
                                             int32_t reset, struct VRAKWorker *worker) noexcept
{
    return getStatus(
        reader, status, reset, &PRESPsServiceReaderRW::sampleRejectedStatus, PRES_PS_STATUS_SAMPLE_REJECTED, false,
        [](PRESSampleRejectedStatus *s) { s->total_count_change = 0; }, "PRESPsReader_getSampleRejectedStatus", worker);
}

int32_t PRESPsReader_getRequestedDeadlineMissedStatus(struct PRESPsReader *reader,
                                                      struct PRESRequestedDeadlineMissedStatus *status, int32_t reset,
                                                      struct VRAKWorker *worker) noexcept
{
    return getStatus(
        reader, status, reset, &PRESPsServiceReaderRW::requestedDeadlineMissedStatus,
        PRES_PS_STATUS_REQUESTED_DEADLINE_MISSED, true,
        [](PRESRequestedDeadlineMissedStatus *s) { s->total_count_change = 0; },
        "PRESPsReader_getRequestedDeadlineMissedStatus", worker);
}

int32_t PRESPsReader_getLivelinessChangedStatus(struct PRESPsReader *reader, struct PRESLivelinessChangedStatus *status,
                                                int32_t reset, struct VRAKWorker *worker) noexcept
{
    return getStatus(
        reader, status, reset, &PRESPsServiceReaderRW::livelinessChangedStatus,
        PRES_PS_STATUS_READER_LIVELINESS_CHANGED, true,
        [](PRESLivelinessChangedStatus *s) {
            s->alive_count_change = 0;
            s->not_alive_count_change = 0;
            s->became_alive_count_change = 0;
            s->became_not_alive_count_change = 0;
        },
        "PRESPsReader_getLivelinessChangedStatus", worker);
}

int32_t PRESPsReader_getRequestedIncompatibleQosStatus(struct PRESPsReader *reader,
                                                       struct PRESRequestedIncompatibleQosStatus *status, int32_t reset,
                                                       struct VRAKWorker *worker) noexcept
{
    return getStatus(
        reader, status, reset, &PRESPsServiceReaderRW::requestedIncompatibleQosStatus,
        PRES_PS_STATUS_REQUESTED_INCOMPATIBLE_QOS, true,
        [](PRESRequestedIncompatibleQosStatus *s) { s->total_count_change = 0; },
        "PRESPsReader_getRequestedIncompatibleQosStatus", worker);
}

int32_t PRESPsReader_getSampleLostStatus(struct PRESPsReader *reader, struct PRESSampleLostStatus *status,
                                         int32_t reset, struct VRAKWorker *worker) noexcept
{
    return getStatus(
        reader, status, reset, &PRESPsServiceReaderRW::sampleLostStatus, PRES_PS_STATUS_SAMPLE_LOST, true,
        [](PRESSampleLostStatus *s) { s->total_count_change = 0; }, "PRESPsReader_getSampleLostStatus", worker);
}

int32_t PRESPsReader_getSubscriptionMatchStatus(struct PRESPsReader *reader, struct PRESSubscriptionMatchStatus *status,
                                                int32_t reset, struct VRAKWorker *worker) noexcept
{
    return getStatus(
        reader, status, reset, &PRESPsServiceReaderRW::subscriptionMatchStatus, PRES_PS_STATUS_SUBSCRIPTION_MATCHED,
        true,
        [](PRESSubscriptionMatchStatus *s) {
            s->total_count_change = 0;
            s->current_count_change = 0;
        },
        "PRESPsReader_getSubscriptionMatchStatus", worker);
}

int32_t PRESPsReader_setSampleRejectedStatus(struct PRESPsReader *reader, PRESReturnCode_t *failReason,
                                             const struct PRESSampleRejectedStatus *status,
                                             struct VRAKWorker *worker) noexcept
{
    return setStatus(reader, failReason, status, &PRESPsServiceReaderRW::sampleRejectedStatus,
                     "PRESPsReader_setSampleRejectedStatus", worker);
}

int32_t PRESPsReader_setRequestedDeadlineMissedStatus(struct PRESPsReader *reader, PRESReturnCode_t *failReason,
                                                      const struct PRESRequestedDeadlineMissedStatus *status,
                                                      struct VRAKWorker *worker) noexcept
{
    return setStatus(reader, failReason, status, &PRESPsServiceReaderRW::requestedDeadlineMissedStatus,
                     "PRESPsReader_setRequestedDeadlineMissedStatus", worker);
}

int32_t PRESPsReader_setLivelinessChangedStatus(struct PRESPsReader *reader, PRESReturnCode_t *failReason,
                                                const struct PRESLivelinessChangedStatus *status,
                                                struct VRAKWorker *worker) noexcept
{
    return setStatus(reader, failReason, status, &PRESPsServiceReaderRW::livelinessChangedStatus,
                     "PRESPsReader_setLivelinessChangedStatus", worker);
}

int32_t PRESPsReader_setRequestedIncompatibleQosStatus(struct PRESPsReader *reader, PRESReturnCode_t *failReason,
                                                       const struct PRESRequestedIncompatibleQosStatus *status,
                                                       struct VRAKWorker *worker) noexcept
{
    return setStatus(reader, failReason, status, &PRESPsServiceReaderRW::requestedIncompatibleQosStatus,
                     "PRESPsReader_setRequestedIncompatibleQosStatus", worker);
}

int32_t PRESPsReader_setSampleLostStatus(struct PRESPsReader *reader, PRESReturnCode_t *failReason,
                                         const struct PRESSampleLostStatus *status, struct VRAKWorker *worker) noexcept
{
    return setStatus(reader, failReason, status, &PRESPsServiceReaderRW::sampleLostStatus,
                     "PRESPsReader_setSampleLostStatus", worker);
}

int32_t PRESPsReader_setSubscriptionMatchStatus(struct PRESPsReader *reader, PRESReturnCode_t *failReason,
                                                const struct PRESSubscriptionMatchStatus *status,
                                                struct VRAKWorker *worker) noexcept
{
    return setStatus(reader, failReason, status, &PRESPsServiceReaderRW::subscriptionMatchStatus,
                     "PRESPsReader_setSubscriptionMatchStatus", worker);
}

int32_t PRESPsReader_getDataReaderCacheStatus(struct PRESPsReader *reader, struct PRESPsDataReaderCacheStatus *status,
                                              struct VRAKWorker *worker) noexcept
{
    memset(status, 0, sizeof(*status));
    ReaderAccess access;
    if (!access.enter(reader, true, "PRESPsReader_getDataReaderCacheStatus", worker)) return 0;
    detail::readReaderCacheStatus(access.rw, status);
    return 1;
}

int32_t PRESPsReader_setDataReaderCacheStatus(struct PRESPsReader *reader,
                                              const struct PRESPsDataReaderCacheStatus *status,
                                              struct VRAKWorker *worker) noexcept
{
    ReaderAccess access;
    if (!access.enter(reader, true, "PRESPsReader_setDataReaderCacheStatus", worker)) return 0;
    PRESReaderQueue *own = baseOf(access.rw, detail::ownQueue(access.rw));
    if (own != nullptr && own->cacheStatus != nullptr) *own->cacheStatus = *status;
    return 1;
}

void PRESPsReader_initializeStatuses(struct PRESPsServiceReaderRW *rw) noexcept
{
    static const int32_t POLICY_IDS[PRES_PS_QOS_POLICY_COUNT] = PRES_PS_QOS_POLICY_IDS_INITIALIZER;
    memset(&rw->sampleLostStatus, 0, sizeof(rw->sampleLostStatus));
    memset(&rw->sampleRejectedStatus, 0, sizeof(rw->sampleRejectedStatus));
    setNilHandle(&rw->sampleRejectedStatus.last_instance_handle);
    memset(&rw->requestedIncompatibleQosStatus, 0, sizeof(rw->requestedIncompatibleQosStatus));
    for (int32_t i = 0; i < PRES_PS_QOS_POLICY_COUNT; ++i) {
        rw->requestedIncompatibleQosStatus.policies[i].policy_id = POLICY_IDS[i];
    }
    memset(&rw->requestedDeadlineMissedStatus, 0, sizeof(rw->requestedDeadlineMissedStatus));
    setNilHandle(&rw->requestedDeadlineMissedStatus.last_instance_handle);
    memset(&rw->livelinessChangedStatus, 0, sizeof(rw->livelinessChangedStatus));
    setNilHandle(&rw->livelinessChangedStatus.last_publication_handle);
    memset(&rw->subscriptionMatchStatus, 0, sizeof(rw->subscriptionMatchStatus));
    setNilHandle(&rw->subscriptionMatchStatus.last_publication_handle);
}
