/* The listener chain of a reader's statuses. */
#include "pres/psService/PsEndpointListener.h"

#include "pres/psService/PsReader.h"
#include "pres/psService/PsReader_impl.h"

using zeph::pres::detail::ReaderAccess;

namespace {

PRESMonitoringPushEventMetricFunction g_pushEventMetricToDds = nullptr;

} // namespace

int32_t PRESMonitoring_setPushEventMetricToDdsFunction(PRESMonitoringPushEventMetricFunction function) noexcept
{
    PRESMonitoringPushEventMetricFunction none = nullptr;
    return __atomic_compare_exchange_n(&g_pushEventMetricToDds, &none, function, false, __ATOMIC_ACQ_REL,
                                       __ATOMIC_ACQUIRE)
               ? 1
               : 0;
}

PRESMonitoringPushEventMetricFunction PRESMonitoring_getPushEventMetricToDdsFunction(void) noexcept
{
    return __atomic_load_n(&g_pushEventMetricToDds, __ATOMIC_ACQUIRE);
}

void PRESMonitoring_resetPushEventMetricToDdsFunction(void) noexcept
{
    __atomic_store_n(&g_pushEventMetricToDds, nullptr, __ATOMIC_RELEASE);
}

namespace zeph::pres::detail {

namespace {

/* Readers of these kinds, and data on readers of subscribers of the group
 * kind, never reach the service listener. */
constexpr uint32_t KIND_BYTE_NO_SERVICE_A = 0x3C;
constexpr uint32_t KIND_BYTE_NO_SERVICE_B = 0x3D;
constexpr uint32_t KIND_BYTE_GROUP_NO_SERVICE = 0x3E;

bool serviceRefused(const PRESPsReader *reader) noexcept
{
    const uint32_t kind = reader->guid.objectId & 0xFFu;
    return kind == KIND_BYTE_NO_SERVICE_A || kind == KIND_BYTE_NO_SERVICE_B;
}

PRESPsService *serviceOf(const PRESPsReader *reader) noexcept { return reader->service; }

} // namespace

ListenerLevel chooseReaderLevel(const PRESPsServiceReaderRW *rw, uint32_t bit, bool skipReader) noexcept
{
    if (!skipReader && (static_cast<uint32_t>(rw->readerListenerMask) & bit) != 0) {
        return {static_cast<PRESPsReaderListener *>(rw->readerListener), true};
    }
    if ((static_cast<uint32_t>(rw->groupListenerMask) & bit) != 0) return {rw->groupListener, true};
    const PRESPsService *service = serviceOf(rw->entity);
    if (service != nullptr && (static_cast<uint32_t>(service->serviceListenerMask) & bit) != 0) {
        if (serviceRefused(rw->entity)) return {nullptr, true};
        return {service->serviceListener != nullptr ? &service->serviceListener->readerPart : nullptr, true};
    }
    return {nullptr, false};
}

namespace {

/* Subscription matched: the reader's peek mask lets its listener see the
 * status without consuming it. */
ListenerLevel chooseMatchLevel(const PRESPsServiceReaderRW *rw, bool *consume) noexcept
{
    const uint32_t bit = PRES_PS_STATUS_SUBSCRIPTION_MATCHED;
    auto *own = static_cast<PRESPsReaderListener *>(rw->readerListener);
    const bool inMask = (static_cast<uint32_t>(rw->readerListenerMask) & bit) != 0;
    const bool inPeek = (static_cast<uint32_t>(rw->readerListenerPeekMask) & bit) != 0;
    *consume = true;
    if (own != nullptr && inMask) return {own, true};
    if (own != nullptr && inPeek) {
        *consume = false;
        return {own, true};
    }
    if (own == nullptr && inMask && inPeek) return {nullptr, true};
    /* The reader level is passed over: the subscriber, then the service. */
    return chooseReaderLevel(rw, bit, true);
}

/* Delivers one status (everything but data available). */
template <typename Status>
void deliver(PRESPsServiceReaderRW *rw, Status PRESPsServiceReaderRW::*member, uint32_t bit,
             void (*PRESPsReaderListener::*slot)(PRESPsReaderListener *, PRESPsReader *, const Status *, VRAKWorker *),
             void (*clearChanges)(Status *), VRAKWorker *worker, int32_t metricIndex = -1) noexcept
{
    PRESPsReader *reader = rw->entity;
    Status *stored = &(rw->*member);
    const Status snapshot = *stored;
    clearChanges(stored);
    bool consume = true;
    const ListenerLevel level =
        bit == PRES_PS_STATUS_SUBSCRIPTION_MATCHED ? chooseMatchLevel(rw, &consume) : chooseReaderLevel(rw, bit);
    bool called = false;
    if (level.listener != nullptr && level.listener->*slot != nullptr) {
        (level.listener->*slot)(level.listener, reader, &snapshot, worker);
        called = true;
    }
    const bool consumed = called && consume;
    PRESStatusCondition_trigger(&reader->statusCondition, bit, consumed ? 1 : 0, worker);
    if (metricIndex >= 0) {
        PRESMonitoringPushEventMetricFunction hook = PRESMonitoring_getPushEventMetricToDdsFunction();
        if (hook != nullptr) hook(&snapshot, reader, PRES_MONITORING_READER_CLASS_CODE, metricIndex);
    }
    if (!consumed) *stored = snapshot;
}

} // namespace

bool deliverDataAvailable(PRESPsServiceReaderRW *rw, VRAKWorker *worker) noexcept
{
    PRESPsReader *reader = rw->entity;
    PRESPsReaderGroup *group = reader->group;
    const PRESPsService *service = serviceOf(reader);
    bool consumed = false;
    bool dataOnReadersLevel = false;
    if (rw->dataOnReadersSuppressed == 0 && group != nullptr) {
        PRESPsReaderListener *listener = nullptr;
        if ((static_cast<uint32_t>(rw->groupListenerMask) & PRES_PS_STATUS_DATA_ON_READERS) != 0) {
            dataOnReadersLevel = true;
            listener = rw->groupListener;
        } else if (service != nullptr &&
                   (static_cast<uint32_t>(service->serviceListenerMask) & PRES_PS_STATUS_DATA_ON_READERS) != 0 &&
                   (group->guid.objectId & 0xFFu) != KIND_BYTE_GROUP_NO_SERVICE) {
            dataOnReadersLevel = true;
            listener = service->serviceListener != nullptr ? &service->serviceListener->readerPart : nullptr;
        }
        if (dataOnReadersLevel) {
            if (listener != nullptr && listener->onDataOnReaders != nullptr) {
                listener->onDataOnReaders(listener, group, worker);
                reader->dataAvailablePending = 1;
                group->dataOnReadersPending = 0;
                consumed = true;
            } else {
                reader->dataAvailablePending = 1;
                group->dataOnReadersPending = 1;
            }
        }
    }
    if (!dataOnReadersLevel) {
        const ListenerLevel level = chooseReaderLevel(rw, PRES_PS_STATUS_DATA_AVAILABLE);
        if (level.listener != nullptr && level.listener->onDataAvailable != nullptr) {
            level.listener->onDataAvailable(level.listener, reader, worker);
            reader->dataAvailablePending = 0;
            if (group != nullptr) group->dataOnReadersPending = 0;
            consumed = true;
        } else {
            reader->dataAvailablePending = 1;
            if (group != nullptr) group->dataOnReadersPending = 1;
        }
    }
    PRESStatusCondition_trigger(&reader->statusCondition, PRES_PS_STATUS_DATA_AVAILABLE, consumed ? 1 : 0, worker);
    if (group != nullptr) {
        PRESStatusCondition_trigger(&group->statusCondition, PRES_PS_STATUS_DATA_ON_READERS, consumed ? 1 : 0, worker);
    }
    return consumed;
}

void deliverSampleRejected(PRESPsServiceReaderRW *rw, VRAKWorker *worker, bool withMetric) noexcept
{
    deliver<PRESSampleRejectedStatus>(
        rw, &PRESPsServiceReaderRW::sampleRejectedStatus, PRES_PS_STATUS_SAMPLE_REJECTED,
        &PRESPsReaderListener::onSampleRejected, [](PRESSampleRejectedStatus *s) { s->total_count_change = 0; }, worker,
        withMetric ? PRES_MONITORING_METRIC_SAMPLE_REJECTED : -1);
}

void deliverSampleLost(PRESPsServiceReaderRW *rw, VRAKWorker *worker, bool withMetric) noexcept
{
    deliver<PRESSampleLostStatus>(
        rw, &PRESPsServiceReaderRW::sampleLostStatus, PRES_PS_STATUS_SAMPLE_LOST, &PRESPsReaderListener::onSampleLost,
        [](PRESSampleLostStatus *s) { s->total_count_change = 0; }, worker,
        withMetric ? PRES_MONITORING_METRIC_SAMPLE_LOST : -1);
}

} // namespace zeph::pres::detail

int32_t PRESPsReader_callListener(struct PRESPsReader *reader, PRESReturnCode_t *failReason, uint32_t statusMask,
                                  struct VRAKWorker *worker) noexcept
{
    namespace detail = zeph::pres::detail;
    if (failReason != nullptr) *failReason = PRES_RETURN_ERROR;
    if (statusMask == 0) return 1;
    ReaderAccess access;
    if (!access.enter(reader, true, "PRESPsReader_callListener", worker)) return 0;
    PRESPsServiceReaderRW *rw = access.rw;
    if (statusMask & PRES_PS_STATUS_REQUESTED_DEADLINE_MISSED) {
        detail::deliver<PRESRequestedDeadlineMissedStatus>(
            rw, &PRESPsServiceReaderRW::requestedDeadlineMissedStatus, PRES_PS_STATUS_REQUESTED_DEADLINE_MISSED,
            &PRESPsReaderListener::onRequestedDeadlineMissed,
            [](PRESRequestedDeadlineMissedStatus *s) { s->total_count_change = 0; }, worker);
    }
    if (statusMask & PRES_PS_STATUS_REQUESTED_INCOMPATIBLE_QOS) {
        detail::deliver<PRESRequestedIncompatibleQosStatus>(
            rw, &PRESPsServiceReaderRW::requestedIncompatibleQosStatus, PRES_PS_STATUS_REQUESTED_INCOMPATIBLE_QOS,
            &PRESPsReaderListener::onRequestedIncompatibleQos,
            [](PRESRequestedIncompatibleQosStatus *s) { s->total_count_change = 0; }, worker);
    }
    if (statusMask & PRES_PS_STATUS_SAMPLE_REJECTED) detail::deliverSampleRejected(rw, worker, false);
    if (statusMask & PRES_PS_STATUS_READER_LIVELINESS_CHANGED) {
        detail::deliver<PRESLivelinessChangedStatus>(
            rw, &PRESPsServiceReaderRW::livelinessChangedStatus, PRES_PS_STATUS_READER_LIVELINESS_CHANGED,
            &PRESPsReaderListener::onLivelinessChanged,
            [](PRESLivelinessChangedStatus *s) {
                s->alive_count_change = 0;
                s->not_alive_count_change = 0;
                s->became_alive_count_change = 0;
                s->became_not_alive_count_change = 0;
            },
            worker);
    }
    if (statusMask & PRES_PS_STATUS_SAMPLE_LOST) detail::deliverSampleLost(rw, worker, false);
    if (statusMask & PRES_PS_STATUS_SUBSCRIPTION_MATCHED) {
        detail::deliver<PRESSubscriptionMatchStatus>(
            rw, &PRESPsServiceReaderRW::subscriptionMatchStatus, PRES_PS_STATUS_SUBSCRIPTION_MATCHED,
            &PRESPsReaderListener::onSubscriptionMatch,
            [](PRESSubscriptionMatchStatus *s) {
                s->total_count_change = 0;
                s->current_count_change = 0;
            },
            worker);
    }
    if (statusMask & PRES_PS_STATUS_DATA_AVAILABLE) (void)detail::deliverDataAvailable(rw, worker);
    return 1;
}
