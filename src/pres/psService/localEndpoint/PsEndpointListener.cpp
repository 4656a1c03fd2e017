/* The listener chain of a reader's statuses. */
#include "pres/psService/localEndpoint/PsEndpointListener.h"

#include "pres/psService/records/PsReader.h"
#include "pres/psService/records/PsReader_impl.h"
#include "pres/psService/records/PsWriter_impl.h"

#include <type_traits>

using zeph::pres::detail::ReaderAccess;
using zeph::pres::detail::WriterAccess;

int32_t PRESMonitoring_setPushEventMetricToDdsFunction(PRESMonitoringPushEventMetricFunction function) noexcept
{
    PRESMonitoringPushEventMetricFunction none = nullptr;
    return __atomic_compare_exchange_n(&PRESMonitoring_g_pushEventMetricToDdsFunction, &none, function, false,
                                       __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)
               ? 1
               : 0;
}

PRESMonitoringPushEventMetricFunction PRESMonitoring_getPushEventMetricToDdsFunction(void) noexcept
{
    return __atomic_load_n(&PRESMonitoring_g_pushEventMetricToDdsFunction, __ATOMIC_ACQUIRE);
}

void PRESMonitoring_resetPushEventMetricToDdsFunction(void) noexcept
{
    __atomic_store_n(&PRESMonitoring_g_pushEventMetricToDdsFunction, nullptr, __ATOMIC_RELEASE);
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

namespace {

/* The three levels of a listener chain: the endpoint's own listener, its
 * group's, the service's part for the endpoint kind, each with its mask.
 * serviceRefused: the service level, when its mask has the bit, calls
 * nobody. */
template <typename Listener>
struct ListenerChain {
    Listener *own;
    uint32_t ownMask;
    Listener *group;
    uint32_t groupMask;
    Listener *service;
    uint32_t serviceMask;
    bool serviceRefused;
};

/* The first level whose mask has bit (the own level skipped on request);
 * its listener may be null, and then nobody is called and no further
 * level is tried. */
template <typename Listener>
ChainLevel<Listener> firstLevel(const ListenerChain<Listener> &chain, uint32_t bit, bool skipOwn) noexcept
{
    if (!skipOwn && (chain.ownMask & bit) != 0) return {chain.own, true};
    if ((chain.groupMask & bit) != 0) return {chain.group, true};
    if ((chain.serviceMask & bit) != 0) return {chain.serviceRefused ? nullptr : chain.service, true};
    return {nullptr, false};
}

} // namespace

ListenerLevel chooseReaderChain(const PRESPsServiceReaderRW *rw, uint32_t bit, bool skipReader) noexcept
{
    const PRESPsService *service = serviceOf(rw->entity);
    ListenerChain<PRESPsReaderListener> chain{};
    chain.own = static_cast<PRESPsReaderListener *>(rw->readerListener);
    chain.ownMask = static_cast<uint32_t>(rw->readerListenerMask);
    chain.group = rw->groupListener;
    chain.groupMask = static_cast<uint32_t>(rw->groupListenerMask);
    if (service != nullptr) {
        PRESPsServiceListener *serviceListener = serviceListenerOf(service);
        chain.service = serviceListener != nullptr ? &serviceListener->readerPart : nullptr;
        chain.serviceMask = serviceListenerMaskOf(service);
    }
    chain.serviceRefused = serviceRefused(rw->entity);
    return firstLevel(chain, bit, skipReader);
}

namespace {

/* The writer, publisher, service chain; the service's writer part takes
 * the service level. */
ChainLevel<PRESPsWriterListener> chooseWriterLevel(const PRESPsServiceWriterRW *rw, uint32_t bit) noexcept
{
    const PRESPsService *service = rw->entity != nullptr ? rw->entity->service : nullptr;
    ListenerChain<PRESPsWriterListener> chain{};
    chain.own = rw->writerListener;
    chain.ownMask = static_cast<uint32_t>(rw->writerListenerMask);
    chain.group = rw->groupListener;
    chain.groupMask = static_cast<uint32_t>(rw->groupListenerMask);
    if (service != nullptr) {
        PRESPsServiceListener *serviceListener = serviceListenerOf(service);
        chain.service = serviceListener != nullptr ? &serviceListener->writerPart : nullptr;
        chain.serviceMask = serviceListenerMaskOf(service);
    }
    return firstLevel(chain, bit, false);
}

} // namespace

/* ---- Writer-side listeners (PsWriterDestinations.h) ---- */
PRESPsWriterListener *chooseWriterListener(const PRESPsServiceWriterRW *rw, uint32_t bit) noexcept
{
    return chooseWriterLevel(rw, bit).listener;
}
/* ---- end ---- */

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

/* The level of a reader status: subscription matched goes through the
 * peek mask. */
ListenerLevel chooseLevel(const PRESPsServiceReaderRW *rw, uint32_t bit, bool *consume) noexcept
{
    *consume = true;
    return bit == PRES_PS_STATUS_SUBSCRIPTION_MATCHED ? chooseMatchLevel(rw, consume) : chooseReaderLevel(rw, bit);
}

ChainLevel<PRESPsWriterListener> chooseLevel(const PRESPsServiceWriterRW *rw, uint32_t bit, bool *consume) noexcept
{
    *consume = true;
    return chooseWriterLevel(rw, bit);
}

/* Delivers one status of a reader or writer row (everything but data
 * available): snapshot, clear the change counters, call the chosen
 * listener, trigger the endpoint's condition, put the snapshot back when
 * nobody took it. metricIndex (readers only): the monitoring hook gets a
 * copy. */
template <typename Status, typename RW, typename Listener, typename Slot>
bool deliver(RW *rw, Status RW::*member, uint32_t bit, Slot Listener::*slot, void (*clearChanges)(Status *),
             VRAKWorker *worker, int32_t metricIndex = -1) noexcept
{
    auto *endpoint = rw->entity;
    Status *stored = &(rw->*member);
    const Status snapshot = *stored;
    clearChanges(stored);
    bool consume = true;
    const ChainLevel<Listener> level = chooseLevel(rw, bit, &consume);
    bool called = false;
    if (level.listener != nullptr && level.listener->*slot != nullptr) {
        (level.listener->*slot)(level.listener, endpoint, &snapshot, worker);
        called = true;
    }
    const bool consumed = called && consume;
    PRESStatusCondition_trigger(&endpoint->statusCondition, bit, consumed ? 1 : 0, worker);
    if (metricIndex >= 0) {
        constexpr uint32_t classCode = std::is_same_v<RW, PRESPsServiceReaderRW> ? PRES_MONITORING_READER_CLASS_CODE
                                                                                 : PRES_MONITORING_WRITER_CLASS_CODE;
        PRESMonitoringPushEventMetricFunction hook = PRESMonitoring_getPushEventMetricToDdsFunction();
        if (hook != nullptr) hook(&snapshot, endpoint, classCode, metricIndex);
    }
    if (!consumed) *stored = snapshot;
    return consumed;
}

} // namespace

bool deliverDataAvailable(PRESPsServiceReaderRW *rw, VRAKWorker *worker) noexcept
{
    const HeldReaderRow held(rw, worker);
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
        } else if (service != nullptr && (serviceListenerMaskOf(service) & PRES_PS_STATUS_DATA_ON_READERS) != 0 &&
                   (group->guid.objectId & 0xFFu) != KIND_BYTE_GROUP_NO_SERVICE) {
            dataOnReadersLevel = true;
            PRESPsServiceListener *serviceListener = serviceListenerOf(service);
            listener = serviceListener != nullptr ? &serviceListener->readerPart : nullptr;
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

namespace {

void clearReaderLivelinessChanges(PRESLivelinessChangedStatus *s) noexcept { clearWriterStatusChanges(s); }

} // namespace

/* ---- Statuses of match changes (PsMatchStatus.h) ---- */

bool deliverPublicationMatched(PRESPsServiceWriterRW *rw, VRAKWorker *worker) noexcept
{
    return deliver<PRESPublicationMatchStatus>(rw, &PRESPsServiceWriterRW::publicationMatchStatus,
                                               PRES_PS_STATUS_PUBLICATION_MATCHED,
                                               &PRESPsWriterListener::onPublicationMatch, clearWriterStatusChanges,
                                               worker, PRES_MONITORING_METRIC_PUBLICATION_MATCHED);
}

bool deliverWriterLivelinessChanged(PRESPsServiceWriterRW *rw, VRAKWorker *worker) noexcept
{
    return deliver<PRESLivelinessChangedStatus>(rw, &PRESPsServiceWriterRW::livelinessChangedStatus,
                                                PRES_PS_STATUS_WRITER_LIVELINESS_CHANGED,
                                                &PRESPsWriterListener::onLivelinessChanged, clearWriterStatusChanges,
                                                worker, PRES_MONITORING_METRIC_WRITER_LIVELINESS_CHANGED);
}

/* No monitoring metric exists for the reliable-queue status. */
bool deliverReliableQueueStatus(PRESPsServiceWriterRW *rw, VRAKWorker *worker) noexcept
{
    return deliver<PRESReliableQueueStatus>(
        rw, &PRESPsServiceWriterRW::reliableQueueStatus, PRES_PS_STATUS_RELIABLE_QUEUE,
        &PRESPsWriterListener::onPublicationReliableQueue, clearWriterStatusChanges, worker);
}

bool deliverOfferedIncompatibleQos(PRESPsServiceWriterRW *rw, VRAKWorker *worker) noexcept
{
    return deliver<PRESOfferedIncompatibleQosStatus>(
        rw, &PRESPsServiceWriterRW::offeredIncompatibleQosStatus, PRES_PS_STATUS_OFFERED_INCOMPATIBLE_QOS,
        &PRESPsWriterListener::onOfferedIncompatibleQos, clearWriterStatusChanges, worker,
        PRES_MONITORING_METRIC_OFFERED_INCOMPATIBLE_QOS);
}

bool deliverSubscriptionMatched(PRESPsServiceReaderRW *rw, VRAKWorker *worker) noexcept
{
    return deliver<PRESSubscriptionMatchStatus>(
        rw, &PRESPsServiceReaderRW::subscriptionMatchStatus, PRES_PS_STATUS_SUBSCRIPTION_MATCHED,
        &PRESPsReaderListener::onSubscriptionMatch,
        [](PRESSubscriptionMatchStatus *s) {
            s->total_count_change = 0;
            s->current_count_change = 0;
        },
        worker, PRES_MONITORING_METRIC_SUBSCRIPTION_MATCHED);
}

bool deliverReaderLivelinessChanged(PRESPsServiceReaderRW *rw, VRAKWorker *worker) noexcept
{
    return deliver<PRESLivelinessChangedStatus>(
        rw, &PRESPsServiceReaderRW::livelinessChangedStatus, PRES_PS_STATUS_READER_LIVELINESS_CHANGED,
        &PRESPsReaderListener::onLivelinessChanged, clearReaderLivelinessChanges, worker,
        PRES_MONITORING_METRIC_READER_LIVELINESS_CHANGED);
}

bool deliverRequestedIncompatibleQos(PRESPsServiceReaderRW *rw, VRAKWorker *worker) noexcept
{
    return deliver<PRESRequestedIncompatibleQosStatus>(
        rw, &PRESPsServiceReaderRW::requestedIncompatibleQosStatus, PRES_PS_STATUS_REQUESTED_INCOMPATIBLE_QOS,
        &PRESPsReaderListener::onRequestedIncompatibleQos,
        [](PRESRequestedIncompatibleQosStatus *s) { s->total_count_change = 0; }, worker,
        PRES_MONITORING_METRIC_REQUESTED_INCOMPATIBLE_QOS);
}

void deliverReaderStatuses(PRESPsServiceReaderRW *rw, uint32_t statusMask, VRAKWorker *worker) noexcept
{
    if (statusMask & PRES_PS_STATUS_REQUESTED_DEADLINE_MISSED) {
        deliver<PRESRequestedDeadlineMissedStatus>(
            rw, &PRESPsServiceReaderRW::requestedDeadlineMissedStatus, PRES_PS_STATUS_REQUESTED_DEADLINE_MISSED,
            &PRESPsReaderListener::onRequestedDeadlineMissed,
            [](PRESRequestedDeadlineMissedStatus *s) { s->total_count_change = 0; }, worker);
    }
    if (statusMask & PRES_PS_STATUS_REQUESTED_INCOMPATIBLE_QOS) {
        deliver<PRESRequestedIncompatibleQosStatus>(
            rw, &PRESPsServiceReaderRW::requestedIncompatibleQosStatus, PRES_PS_STATUS_REQUESTED_INCOMPATIBLE_QOS,
            &PRESPsReaderListener::onRequestedIncompatibleQos,
            [](PRESRequestedIncompatibleQosStatus *s) { s->total_count_change = 0; }, worker);
    }
    if (statusMask & PRES_PS_STATUS_SAMPLE_REJECTED) deliverSampleRejected(rw, worker, false);
    if (statusMask & PRES_PS_STATUS_READER_LIVELINESS_CHANGED) {
        deliver<PRESLivelinessChangedStatus>(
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
    if (statusMask & PRES_PS_STATUS_SAMPLE_LOST) deliverSampleLost(rw, worker, false);
    if (statusMask & PRES_PS_STATUS_SUBSCRIPTION_MATCHED) {
        deliver<PRESSubscriptionMatchStatus>(
            rw, &PRESPsServiceReaderRW::subscriptionMatchStatus, PRES_PS_STATUS_SUBSCRIPTION_MATCHED,
            &PRESPsReaderListener::onSubscriptionMatch,
            [](PRESSubscriptionMatchStatus *s) {
                s->total_count_change = 0;
                s->current_count_change = 0;
            },
            worker);
    }
    if (statusMask & PRES_PS_STATUS_DATA_AVAILABLE) (void)deliverDataAvailable(rw, worker);
}

void deliverWriterStatuses(PRESPsServiceWriterRW *rw, uint32_t statusMask, VRAKWorker *worker) noexcept
{
    using W = PRESPsServiceWriterRW;
    using L = PRESPsWriterListener;
    if (statusMask & PRES_PS_STATUS_OFFERED_DEADLINE_MISSED) {
        deliver<PRESOfferedDeadlineMissedStatus>(rw, &W::offeredDeadlineMissedStatus,
                                                 PRES_PS_STATUS_OFFERED_DEADLINE_MISSED, &L::onOfferedDeadlineMissed,
                                                 clearWriterStatusChanges, worker);
    }
    if (statusMask & PRES_PS_STATUS_OFFERED_INCOMPATIBLE_QOS) {
        deliver<PRESOfferedIncompatibleQosStatus>(rw, &W::offeredIncompatibleQosStatus,
                                                  PRES_PS_STATUS_OFFERED_INCOMPATIBLE_QOS, &L::onOfferedIncompatibleQos,
                                                  clearWriterStatusChanges, worker);
    }
    if (statusMask & PRES_PS_STATUS_LIVELINESS_LOST) {
        deliver<PRESLivelinessLostStatus>(rw, &W::livelinessLostStatus, PRES_PS_STATUS_LIVELINESS_LOST,
                                          &L::onLivelinessLost, clearWriterStatusChanges, worker);
    }
    if (statusMask & PRES_PS_STATUS_WRITER_LIVELINESS_CHANGED) {
        deliver<PRESLivelinessChangedStatus>(rw, &W::livelinessChangedStatus, PRES_PS_STATUS_WRITER_LIVELINESS_CHANGED,
                                             &L::onLivelinessChanged, clearWriterStatusChanges, worker);
    }
    if (statusMask & PRES_PS_STATUS_PUBLICATION_MATCHED) {
        deliver<PRESPublicationMatchStatus>(rw, &W::publicationMatchStatus, PRES_PS_STATUS_PUBLICATION_MATCHED,
                                            &L::onPublicationMatch, clearWriterStatusChanges, worker);
    }
    if (statusMask & PRES_PS_STATUS_RELIABLE_QUEUE) {
        deliver<PRESReliableQueueStatus>(rw, &W::reliableQueueStatus, PRES_PS_STATUS_RELIABLE_QUEUE,
                                         &L::onPublicationReliableQueue, clearWriterStatusChanges, worker);
    }
    if (statusMask & PRES_PS_STATUS_SERVICE_REQUEST_ACCEPTED) {
        deliver<PRESServiceRequestAcceptedStatus>(rw, &W::serviceRequestAcceptedStatus,
                                                  PRES_PS_STATUS_SERVICE_REQUEST_ACCEPTED, &L::onServiceRequestAccepted,
                                                  clearWriterStatusChanges, worker);
    }
}

/* ---- Timed statuses (PsServiceDeadline.h, PsServiceLiveliness.h) ---- */

bool deliverOfferedDeadlineMissed(PRESPsServiceWriterRW *rw, VRAKWorker *worker) noexcept
{
    return deliver<PRESOfferedDeadlineMissedStatus>(
        rw, &PRESPsServiceWriterRW::offeredDeadlineMissedStatus, PRES_PS_STATUS_OFFERED_DEADLINE_MISSED,
        &PRESPsWriterListener::onOfferedDeadlineMissed,
        [](PRESOfferedDeadlineMissedStatus *s) { s->total_count_change = 0; }, worker,
        PRES_MONITORING_METRIC_OFFERED_DEADLINE_MISSED);
}

bool deliverRequestedDeadlineMissed(PRESPsServiceReaderRW *rw, VRAKWorker *worker) noexcept
{
    return deliver<PRESRequestedDeadlineMissedStatus>(
        rw, &PRESPsServiceReaderRW::requestedDeadlineMissedStatus, PRES_PS_STATUS_REQUESTED_DEADLINE_MISSED,
        &PRESPsReaderListener::onRequestedDeadlineMissed,
        [](PRESRequestedDeadlineMissedStatus *s) { s->total_count_change = 0; }, worker,
        PRES_MONITORING_METRIC_REQUESTED_DEADLINE_MISSED);
}

bool deliverLivelinessLost(PRESPsServiceWriterRW *rw, VRAKWorker *worker) noexcept
{
    return deliver<PRESLivelinessLostStatus>(
        rw, &PRESPsServiceWriterRW::livelinessLostStatus, PRES_PS_STATUS_LIVELINESS_LOST,
        &PRESPsWriterListener::onLivelinessLost, [](PRESLivelinessLostStatus *s) { s->total_count_change = 0; }, worker,
        PRES_MONITORING_METRIC_LIVELINESS_LOST);
}
/* ---- end ---- */

} // namespace zeph::pres::detail

int32_t PRESPsReader_callListener(struct PRESPsReader *reader, PRESReturnCode_t *failReason, uint32_t statusMask,
                                  struct VRAKWorker *worker) noexcept
{
    namespace detail = zeph::pres::detail;
    if (failReason != nullptr) *failReason = PRES_RETURN_ERROR;
    if (statusMask == 0) return 1;
    ReaderAccess access;
    if (!access.enter(reader, true, "PRESPsReader_callListener", worker)) return 0;
    detail::deliverReaderStatuses(access.rw, statusMask, worker);
    return 1;
}

int32_t PRESPsWriter_callListener(struct PRESPsWriter *writer, PRESReturnCode_t *failReason, uint32_t statusMask,
                                  struct VRAKWorker *worker) noexcept
{
    if (failReason != nullptr) *failReason = PRES_RETURN_ERROR;
    if (statusMask == 0) return 1;
    if (writer == nullptr || writer->service == nullptr) return 0;
    WriterAccess access;
    if (!access.openRow(writer->service->writerCursor, writer, true, "PRESPsWriter_callListener", worker)) return 0;
    zeph::pres::detail::deliverWriterStatuses(access.rw, statusMask, worker);
    return 1;
}
