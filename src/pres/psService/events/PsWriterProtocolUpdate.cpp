/* Protocol writer and writer-history update after a property change of an
 * enabled local writer (PsWriterProtocolUpdate.h). */
#include "pres/psService/events/PsWriterProtocolUpdate.h"

#include <string.h>

#include "commend/anonw/AnonWriterService.h"
#include "commend/facade/WriterServiceProperty.h"
#include "osapi/memory/Heap.h"
#include "pres/common/PropertyList.h"
#include "pres/psService/records/PsEndpointPropertyCopy.h"
#include "pres/psService/localEndpoint/PsSendWindowScaling.h"
#include "pres/psService/records/PsService_impl.h"
#include "pres/psService/protocol/PsWriterEnable.h"
#include "pres/psService/protocol/PsWriterReliableQueue.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverAck.h"

namespace {

const char *const WPU_SET_PROPERTY = "PRESPsService_setLocalEndpointProperty";
const char *const WPU_SUPPRESS_APPACK = "dds.data_writer.suppress_appack";

/* Selectors of the history's unacknowledged counts: all sessions, the
 * largest session. */
constexpr int32_t WPU_COUNT_TOTAL = -1;
constexpr int32_t WPU_COUNT_LARGEST = -2;

bool wpuFail(VRAKWorker *worker, const char *what) noexcept
{
    PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, WPU_SET_PROPERTY, ORX_LOG_ANY_FAILURE_s, what);
    return false;
}

const PRESSequenceProperty *wpuProperties(const PRESPsServiceWriterRW *rw) noexcept
{
    return rw->properties != nullptr ? rw->properties : &rw->settings.propertyQosPolicy.value;
}

/* The anonymous writer takes its service's settings again (enabling gives
 * it no other). */
bool wpuAnonymousWriter(PRESPsService *service, PRESPsServiceWriterRW *rw, VRAKWorker *worker) noexcept
{
    COMMENDWriterService *anon = service->core.anonymousWriterService;
    if (anon == nullptr || rw->anonymousWriterRef.manager == nullptr) return true;
    COMMENDAnonWriterServiceWriterProperty p;
    COMMENDAnonWriterServiceWriterProperty_initialize(&p);
    if (!anon->setWriterProperty(anon, &rw->anonymousWriterRef, &p, worker)) {
        return wpuFail(worker, "anonw->setWriterProperty");
    }
    return true;
}

/* The reliable writer's share of the property: its reliable-protocol
 * settings, the watermarks and samples per heartbeat of the current send
 * window (new watermarks in scaled), the suppress-acknowledgement
 * property and the heartbeat mode it runs in. */
bool wpuReliableProperty(PRESPsServiceWriterRW *rw, COMMENDSrWriterServiceWriterProperty &p,
                         PRESPsWriterWatermarks &scaled, VRAKWorker *worker) noexcept
{
    PRESPsService_fillReliableWriterProperty(&p, rw);
    PRESPsServiceWriterRW_computeSendWindowScaledLimits(rw, &scaled.high, &scaled.low, nullptr);
    int32_t suppress = 0;
    if (!PRESSequenceProperty_getBoolean(wpuProperties(rw), &suppress, nullptr, WPU_SUPPRESS_APPACK, 0)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, WPU_SET_PROPERTY, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                   "Property '%s' does not have a boolean value\n", WPU_SUPPRESS_APPACK);
        return false;
    }
    p.suppressAppAck = suppress ? 1 : 0;
    p.useFastHeartbeat = rw->fastHeartbeat;
    return true;
}

/* A watermark the change moved across the unacknowledged count of the
 * largest session. */
bool wpuWatermarkRecheck(PRESPsService *service, PRESPsServiceWriterRW *rw, const PRESPsWriterWatermarks &before,
                         const PRESPsWriterWatermarks &after, VRAKWorker *worker) noexcept
{
    if (rw->writerHistoryDriver == nullptr) return true;
    int32_t selector = WPU_COUNT_LARGEST;
    int32_t count = 0;
    (void)PRESWriterHistoryDriver_getNonReclaimableCount(rw->writerHistoryDriver, &count, 1, &selector, worker);
    const int32_t kind = PRESPsService_watermarkCrossing(count, before.high, before.low, after.high, after.low);
    return PRESPsService_postWatermarkChange(service, rw, kind, "SET PROPERTY", WPU_SET_PROPERTY, worker) != 0;
}

bool wpuSessionWriters(PRESPsService *service, PRESPsServiceWriterRW *rw, const COMMENDSrWriterServiceWriterProperty &p,
                       VRAKWorker *worker) noexcept
{
    PRESPsServiceCore &core = service->core;
    const bool reliable = rw->reliabilityKind == PRES_PS_RELIABILITY_RELIABLE;
    for (int32_t i = 0; i < rw->commendWriterRefCount && rw->commendWriterRefs != nullptr; ++i) {
        const PRESPsServiceCommendWriterRef &ref = rw->commendWriterRefs[i];
        COMMENDWriterService *sr = core.reliableWriterService;
        if (reliable && ref.reliable.manager != nullptr &&
            (sr == nullptr || !sr->setWriterProperty(sr, &ref.reliable, &p, worker))) {
            return wpuFail(worker, "srw->setWriterProperty");
        }
        if (reliable && rw->bestEffortServiceBypass) continue;
        COMMENDWriterService *be = core.bestEffortWriterService;
        if (ref.bestEffort.manager != nullptr &&
            (be == nullptr || !be->setWriterProperty(be, &ref.bestEffort, &p, worker))) {
            PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, WPU_SET_PROPERTY, ORX_LOG_FAILURE_TEMPLATE, "%s",
                                       "bew->setWriterProperty.");
            return false;
        }
    }
    return true;
}

} // namespace

int32_t PRESPsService_updateWriterProtocol(struct PRESPsService *service, struct PRESPsServiceWriterRW *writerRW,
                                           uint32_t objectId, int32_t anonymous,
                                           const struct PRESPsWriterWatermarks *before,
                                           struct VRAKWorker *worker) noexcept
{
    PRESPsServiceWriterRW *rw = writerRW;
    if (anonymous) return wpuAnonymousWriter(service, rw, worker) ? 1 : 0;
    COMMENDSrWriterServiceWriterProperty *p = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&p, struct COMMENDSrWriterServiceWriterProperty)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, WPU_SET_PROPERTY, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                                   "%s", "commendSrWriter property");
        return 0;
    }
    COMMENDSrWriterServiceWriterProperty_setDefault(p);
    p->writerDuration = rw->settings.livelinessQosPolicy.leaseDuration;
    const bool reliable = rw->reliabilityKind == PRES_PS_RELIABILITY_RELIABLE;
    PRESPsWriterWatermarks after = {-1, -1};
    bool ok = PRESPsService_fillWriterEntryPorts(p, service, rw, objectId, worker) != 0 ||
              wpuFail(worker, "fillLocalEndpointLocator");
    ok = ok && (!reliable || wpuReliableProperty(rw, *p, after, worker));
    ok = ok && wpuSessionWriters(service, rw, *p, worker);
    ORXOsapiHeap_freeStructure(p);
    if (ok && reliable && before != nullptr) ok = wpuWatermarkRecheck(service, rw, *before, after, worker);
    return ok ? 1 : 0;
}

void PRESPsService_updateWriterHistorySettings(struct PRESPsService *service, struct PRESPsServiceWriterRW *writerRW,
                                               const struct ORXNtpTime *oldLifespan,
                                               const struct PRESSequenceEndpointGroup *endpointGroups,
                                               struct VRAKWorker *worker) noexcept
{
    PRESPsServiceWriterRW *rw = writerRW;
    PRESWriterHistoryDriver *driver = rw->writerHistoryDriver;
    if (driver == nullptr) return;
    if (ORXNtpTime_compare(&rw->lifespanDuration, oldLifespan) != 0) {
        int32_t selectors[2] = {WPU_COUNT_TOTAL, WPU_COUNT_LARGEST};
        int32_t countsBefore[2] = {0, 0};
        int32_t countsAfter[2] = {0, 0};
        (void)PRESWriterHistoryDriver_getNonReclaimableCount(driver, countsBefore, 2, selectors, worker);
        PRESWriterHistoryDriver_setLifespan(driver, &rw->lifespanDuration, worker);
        (void)PRESWriterHistoryDriver_getNonReclaimableCount(driver, countsAfter, 2, selectors, worker);
        if (rw->reliabilityKind == PRES_PS_RELIABILITY_RELIABLE) {
            PRESPsService_checkReliableQueueStatus(service, rw, countsBefore[0], countsAfter[0], countsBefore[1],
                                                   countsAfter[1], worker);
        }
    }
    /* The history keeps no pointer into the list: a bounded copy on the
     * heap for the call. */
    const uint32_t n = endpointGroups != nullptr && endpointGroups->items != nullptr ? endpointGroups->length : 0u;
    PRESWriterHistoryDriverDurableSubscription *subscriptions = nullptr;
    if (n > 0 && !ORXOsapiHeap_allocateArray(&subscriptions, n, struct PRESWriterHistoryDriverDurableSubscription)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, WPU_SET_PROPERTY, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                                   "%s", "durable subscriptions");
    } else {
        for (uint32_t i = 0; i < n; ++i) {
            subscriptions[i].name = endpointGroups->items[i].roleName;
            subscriptions[i].quorum = endpointGroups->items[i].quorumCount;
        }
        const PRESWriterHistoryDriverDurableSubscriptionSeq seq = {static_cast<int32_t>(n), subscriptions};
        (void)PRESWriterHistoryDriver_setDurableSubscriptions(driver, &seq, worker);
        if (subscriptions != nullptr) ORXOsapiHeap_freeArray(subscriptions);
    }
    PRESWriterHistoryDriver_setAutopurgeInstanceOnUnregisterDelay(
        driver, &rw->settings.writerDataLifecycle.autopurgeUnregisteredInstancesDelay, worker);
    PRESWriterHistoryDriver_setAutopurgeInstanceOnDisposeDelay(
        driver, &rw->settings.writerDataLifecycle.autopurgeDisposedInstancesDelay, worker);
}
