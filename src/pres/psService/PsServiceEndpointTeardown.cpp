/* Tearing down one local writer or reader (the destroy step of the local
 * endpoint operations), and the finalizers of the "pres psWriter" and
 * "pres psReader" rows.
 *
 * Destruction takes out of the row what enabling built (protocol
 * endpoints, writer history, reader queue), removes the row and lowers the
 * counts creation raised. What the row itself owns (property members,
 * buffers) stays until the table frees the row: its finalizer gives it
 * back then, once no cursor can stand on the row any more.
 *
 *     destroyLocalEndpoint -> [preDelete] -> destroyWithCursor:
 *         openRow, checkLive, reader preconditions, tearDownWriter/Reader,
 *         removeRow, afterRemoval (always once the row is gone), tail
 *     ... VRAKTable_cleanup -> PRESPsService_writerTableRecordFinalize
 *
 * Locks: the caller holds the service's area, the endpoint table and the
 * group row's area (shared by the endpoint's row). A reader's historical
 * data semaphore is given after the row is gone, with the row's area
 * still held: the woken thread finds the reader destroyed.
 */
#include <atomic>
#include <string.h>

#include "osapi/concurrency/Semaphore.h"
#include "pres/collator/Collator.h"
#include "pres/collator/CollatorKeys.h"
#include "pres/participant/FlowController.h"
#include "pres/participant/Participant.h"
#include "pres/participant/ParticipantEnable.h"
#include "pres/participant/ParticipantListener.h"
#include "pres/participant/ParticipantLiveliness.h"
#include "pres/psService/protocol/PsInstanceStateRequest.h"
#include "pres/psService/records/PsLocalEndpointStorage_impl.h"
#include "pres/participant/Topic.h"
#include "pres/psService/records/PsEndpointProperty.h"
#include "pres/psService/records/PsEndpointPropertyCopy.h"
#include "pres/psService/endpointOps/PsEndpointRecordOps.h"
#include "pres/psService/endpointOps/PsLivelinessMinimum.h"
#include "pres/psService/records/PsLocalEndpointCrypto.h"
#include "pres/psService/matching/PsFilteredTypeWriterRecords.h"
#include "pres/psService/matching/PsMatchRemoval.h"
#include "pres/psService/localEndpoint/PsEndpointTypePlugin.h"
#include "pres/psService/localEndpoint/PsReaderConditions.h"
#include "pres/psService/records/PsReader_impl.h"
#include "pres/psService/localEndpoint/PsReaderSamplePool.h"
#include "pres/psService/localEndpoint/PsEndpointConfigListener.h"
#include "pres/psService/records/PsServiceEntity_impl.h"
#include "pres/psService/protocol/PsWriterEnable.h"
#include "pres/readerQueue/UnkeyedReaderQueue.h"
#include "pres/readerQueue/UnkeyedReaderQueueRead.h"
#include "pres/writerHistoryDriver/WriterHistoryDriver.h"

using namespace zeph::pres::detail;

namespace {

const char *const TEARDOWN_METHOD = "PRESPsService_destroyLocalEndpointWithCursor";

/* The listener mask a torn-down endpoint is left with (a new status
 * condition's enabled statuses). */
const int32_t CLEARED_LISTENER_MASK = 0x1EEFFF;

bool isWriterClass(int32_t endpointClass) noexcept { return endpointClass == PRES_PS_ENDPOINT_CLASS_WRITER; }

const char *endpointClassTableName(int32_t endpointClass) noexcept
{
    return PS_SERVICE_TABLE_NAMES[endpointTableOfClass(endpointClass)];
}

/* One destruction: its arguments and what it learnt on the way. */
struct Teardown {
    PRESPsService *service;
    PRESReturnCode_t *failReason;
    int32_t endpointClass;
    void *groupRW;
    VRAKCursor *cursor;
    int32_t destroyingGroup;
    VRAKWorker *worker;
    void *rw;                 /* the row's RW area while open */
    MIGRtpsGuid guid;         /* of the endpoint */
    VRAKWeakReference rowRef; /* of the endpoint's row */
    VRAKWeakReference topic;  /* the local topic's record */
    /* The row's topic names, under which it is in the per-topic rows. */
    VRAKWeakReference topicNames[PRES_PS_ENDPOINT_NAME_COUNT_MAX];
    int32_t topicNameCount;
    PRESFlowController *flowController; /* writers; null: none */
    bool enabled;                       /* state was not 0 */
    bool quiet;                         /* reader kinds 0x3C, 0x3D: never announced */
    bool removed;                       /* the row has left its table */
    bool selfAsserted;                  /* also asserted as a remote endpoint of the service */
    bool discoveryProtected;            /* announced on the protected announcers */
    /* The endpoint's liveliness, for the service-wide minima. */
    PRESLivelinessQosPolicy liveliness;
    ORXNtpTime assertPeriod; /* writers */
    bool livelinessProtected;
};

/* Valid attributes (bit 31) that protect discovery (bit 2). */
bool isDiscoveryProtected(uint32_t endpointMask) noexcept { return (endpointMask & 0x80000004u) == 0x80000004u; }

void closeRow(Teardown &t) noexcept
{
    if (t.rw != nullptr) VRAKCursor_finishReadWriteArea(t.cursor);
    t.rw = nullptr;
}

/* Opens the row and reads what the rest needs; false (logged) when the row
 * cannot be opened or its endpoint is gone already. */
bool openRow(Teardown &t) noexcept
{
    t.rw = VRAKCursor_modifyReadWriteArea(t.cursor, nullptr);
    if (t.rw == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, t.worker, TEARDOWN_METHOD, VRAK_LOG_CURSOR_MODIFY_FAILURE_s,
                              endpointClassTableName(t.endpointClass));
        return false;
    }
    void *endpoint = endpointOfRow(t.endpointClass, t.rw);
    if (endpoint == nullptr || isDestroyedState(endpointState(t.endpointClass, endpoint))) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, t.worker, TEARDOWN_METHOD, ORX_LOG_DESTRUCTION_FAILURE_s,
                              isWriterClass(t.endpointClass) ? "local writer (already destroyed)"
                                                             : "local reader (already destroyed)");
        return false;
    }
    /* Readers' rows have the writers' read-only layout. */
    const auto *ro = static_cast<const PRESPsServiceWriterRO *>(VRAKCursor_getReadOnlyAreaFnc(t.cursor));
    t.topicNameCount = 0;
    if (ro != nullptr) {
        t.topicNameCount = ro->endpoint.topicNameCount < PRES_PS_ENDPOINT_NAME_COUNT_MAX
                               ? ro->endpoint.topicNameCount
                               : PRES_PS_ENDPOINT_NAME_COUNT_MAX;
        memcpy(t.topicNames, ro->endpoint.topicNames, sizeof(t.topicNames));
    }
    t.guid = *endpointGuid(t.endpointClass, endpoint);
    t.rowRef = *endpointRef(t.endpointClass, endpoint);
    t.enabled = endpointState(t.endpointClass, endpoint) != 0;
    const uint32_t kind = t.guid.objectId & 0xFFu;
    t.quiet = !isWriterClass(t.endpointClass) && (kind == 0x3C || kind == 0x3D);
    if (isWriterClass(t.endpointClass)) {
        auto *w = static_cast<PRESPsServiceWriterRW *>(t.rw);
        t.topic = w->handle.topicRef;
        t.flowController = static_cast<PRESFlowController *>(w->flowController);
        t.selfAsserted = w->assertAsRemoteEndpoint != 0;
        t.liveliness = w->settings.livelinessQosPolicy;
        t.assertPeriod = w->settings.livelinessAssertPeriod;
        t.livelinessProtected =
            PRESPsService_isLivelinessProtected(w->settings.endpointSecurityAttributes.endpointMask) != 0;
        t.discoveryProtected = isDiscoveryProtected(w->settings.endpointSecurityAttributes.endpointMask);
    } else {
        auto *r = static_cast<PRESPsServiceReaderRW *>(t.rw);
        t.topic = r->handle.topicRef;
        t.selfAsserted = r->assertAsRemoteEndpoint != 0 && !t.quiet;
        t.liveliness = r->settings.livelinessQosPolicy;
        t.livelinessProtected =
            PRESPsService_isLivelinessProtected(r->settings.endpointSecurityAttributes.endpointMask) != 0;
        t.discoveryProtected = isDiscoveryProtected(r->settings.endpointSecurityAttributes.endpointMask);
    }
    return true;
}

/* A reader with conditions, topic queries or loans is refused before
 * anything changes. */
bool readerMayGo(Teardown &t) noexcept
{
    const auto *r = static_cast<const PRESPsServiceReaderRW *>(t.rw);
    const char *attached = PRESPsService_readerConditionsAttached(r);
    if (attached == nullptr && r->topicQueryList.size != 0) attached = "topic query attached";
    if (attached != nullptr) {
        setReason(t.failReason, PRES_RETURN_PRECONDITION_NOT_MET);
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, t.worker, TEARDOWN_METHOD, ORX_LOG_DESTRUCTION_FAILURE_s, attached);
        return false;
    }
    const bool loans = (r->readerQueue != nullptr && PRESPsReaderQueue_hasOutstandingLoans(r->readerQueue)) ||
                       (r->collator != nullptr && PRESCstReaderCollator_hasOutstandingLoans(r->collator));
    if (loans) {
        setReason(t.failReason, PRES_RETURN_ENTITY_NOT_EMPTY);
        PRESPsServiceCore_log(ORX_LOG_BIT_WARNING, t.worker, TEARDOWN_METHOD, ORX_LOG_ANY_s, "outstanding loans");
        return false;
    }
    return true;
}

/* The protocol writers enabling made: one per session (object id +
 * 256 x session), reliable and/or best effort. Enabling records how many
 * sessions it built in commendWriterRefCount; a writer never enabled has
 * none. */
bool destroyProtocolWriters(Teardown &t) noexcept
{
    PRESPsServiceCore &core = t.service->core;
    const auto *w = static_cast<const PRESPsServiceWriterRW *>(t.rw);
    const bool reliable = w->reliabilityKind == PRES_PS_RELIABILITY_RELIABLE;
    bool ok = true;
    for (int32_t i = 0; i < w->commendWriterRefCount; ++i) {
        const uint32_t id = PRESPsService_combineSessionIndex(t.guid.objectId, static_cast<uint32_t>(i));
        COMMENDWriterService *sr = core.reliableWriterService;
        if (reliable && sr != nullptr && !sr->destroyWriter(sr, id, t.worker)) {
            PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, t.worker, TEARDOWN_METHOD, ORX_LOG_FAILED_TO_DESTROY_TEMPLATE,
                                       "%s", "SR commend writer");
            ok = false;
        }
        COMMENDWriterService *be = core.bestEffortWriterService;
        if (!(reliable && w->bestEffortServiceBypass) && be != nullptr && !be->destroyWriter(be, id, t.worker)) {
            PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, t.worker, TEARDOWN_METHOD, ORX_LOG_FAILED_TO_DESTROY_TEMPLATE,
                                       "%s", "BE commend writer");
            ok = false;
        }
    }
    return ok;
}

/* The protocol readers enabling made (their references are set); results
 * are ignored. */
void destroyProtocolReaders(Teardown &t) noexcept
{
    PRESPsServiceCore &core = t.service->core;
    auto *r = static_cast<PRESPsServiceReaderRW *>(t.rw);
    COMMENDReaderService *sr = core.reliableReaderService;
    COMMENDReaderService *be = core.bestEffortReaderService;
    if (r->reliableReaderRef.manager != nullptr && sr != nullptr) sr->destroyReader(sr, t.guid.objectId, t.worker);
    if (r->bestEffortReaderRef.manager != nullptr && be != nullptr) be->destroyReader(be, t.guid.objectId, t.worker);
    r->reliableReaderRef = VRAK_WEAK_REFERENCE_INITIALIZER;
    r->bestEffortReaderRef = VRAK_WEAK_REFERENCE_INITIALIZER;
    /* ---- the anonymous protocol reader (reader enabling) ---- */
    COMMENDReaderService *anon = core.anonymousReaderService;
    if (r->anonymousReaderRef.manager != nullptr && anon != nullptr)
        anon->destroyReader(anon, t.guid.objectId, t.worker);
    r->anonymousReaderRef = VRAK_WEAK_REFERENCE_INITIALIZER;
    /* ---- end ---- */
}

/* What enabling made of an announced endpoint besides its protocol
 * endpoints: the remote row it was asserted as too when its property asked
 * for it (PsLocalSelfAssertion.h; the result is not used), then
 * its matches, each taken out of the protocol services and the writer
 * history without counting the endpoint's matched status down. A match
 * that cannot be removed is passed over and fails the destroy once the
 * others are gone; the protocol endpoints then stay. */
bool dropEnabledLinks(Teardown &t) noexcept
{
    PRESReturnCode_t ignored = PRES_RETURN_OK;
    if (t.selfAsserted) (void)PRESPsService_removeRemoteEndpoint(t.service, &ignored, &t.guid, t.worker);
    return PRESPsService_removeLocalEndpointMatches(t.service, t.guid.objectId, t.rw, t.worker) != 0;
}

/* The writer's steps before its row goes. */
bool tearDownWriter(Teardown &t) noexcept
{
    auto *w = static_cast<PRESPsServiceWriterRW *>(t.rw);
    PRESStatusCondition_finalize(&w->handle.statusCondition, t.worker);
    if (t.enabled && !dropEnabledLinks(t)) return false;
    /* The matches have left the classes' writer state: it goes now. */
    PRESPsService_removeFilteredTypeWriterRecords(t.service, &t.rowRef, t.worker);
    if (t.enabled && !destroyProtocolWriters(t)) return false;
    w->commendWriterRefCount = 0;
    w->writerListener = nullptr;
    w->writerListenerMask = CLEARED_LISTENER_MASK;
    return true;
}

bool tearDownReader(Teardown &t) noexcept
{
    auto *r = static_cast<PRESPsServiceReaderRW *>(t.rw);
    PRESStatusCondition_finalize(&r->handle.statusCondition, t.worker);
    if (t.enabled && !t.quiet) {
        if (!dropEnabledLinks(t)) return false;
        destroyProtocolReaders(t);
    }
    r->readerListener = nullptr;
    r->readerListenerMask = CLEARED_LISTENER_MASK;
    r->readerListenerPeekMask = CLEARED_LISTENER_MASK;
    return true;
}

/* With the row gone: the handle is destroyed, the row's run-time parts
 * released and the group's and service's counts lowered. A reader's
 * waiting historical-data thread is woken; a failed give is the only
 * failure here (logged, false). */
bool releaseRemovedRow(Teardown &t) noexcept
{
    PRESPsServiceCore &core = t.service->core;
    if (PRESPsService_isUserEntity(t.guid.objectId)) {
        std::atomic_ref<int32_t>(isWriterClass(t.endpointClass) ? core.localUserWriterCount : core.localUserReaderCount)
            .fetch_sub(1);
    }
    if (isWriterClass(t.endpointClass)) {
        auto *w = static_cast<PRESPsServiceWriterRW *>(t.rw);
        w->handle.state = PRES_PS_ENTITY_STATE_DESTROYED;
        const bool released =
            PRESPsService_unregisterLocalEndpointCryptoHandle(t.service, 1, &w->handle.cryptoHandle, &t.guid, t.worker);
        /* What enabling attached (also its share of the group's event threads). */
        (void)PRESPsService_releaseEnabledWriter(t.service, w, t.groupRW, t.worker);
        if (w->writerHistoryDriver != nullptr) PRESWriterHistoryDriver_delete(w->writerHistoryDriver, t.worker);
        w->writerHistoryDriver = nullptr;
        --static_cast<PRESPsServiceWriterGroupRW *>(t.groupRW)->endpointCount;
        return released;
    }
    auto *r = static_cast<PRESPsServiceReaderRW *>(t.rw);
    r->handle.state = PRES_PS_ENTITY_STATE_DESTROYED;
    bool ok =
        PRESPsService_unregisterLocalEndpointCryptoHandle(t.service, 0, &r->handle.cryptoHandle, &t.guid, t.worker);
    /* The conditions work on the queue: they go first. */
    PRESPsService_deleteReaderConditions(r, t.worker);
    zeph::pres::detail::dropSpareArrays(r);
    if (r->readerQueue != nullptr) PRESPsReaderQueue_delete(r->readerQueue, t.worker);
    if (r->collator != nullptr) PRESCstReaderCollator_delete(r->collator, t.worker);
    r->readerQueue = nullptr;
    r->collator = nullptr;
    PRESPsService_deleteReaderSamplePool(r);
    /* The queue used the endpoint data: it goes back to the plug-in after. */
    PRESPsService_detachReaderFromTypePlugin(r);
    --static_cast<PRESPsServiceReaderGroupRW *>(t.groupRW)->endpointCount;
    if (r->historicalDataSemaphore != nullptr &&
        ORXOsapiSemaphore_giveWithLogging(r->historicalDataSemaphore, 0) == ORX_OSAPI_SEMAPHORE_STATUS_ERROR) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, t.worker, TEARDOWN_METHOD, ORX_LOG_SEMAPHORE_GIVE_FAILURE);
        ok = false;
    }
    return ok;
}

/* Vendor builtin endpoints (object ids 0x183, 0x184, 0x283, 0x284, 0x383,
 * 0x384) destroyed on their own: the participant is announced again
 * without them, once. */
bool reannounceVendorBuiltin(Teardown &t) noexcept
{
    switch (t.guid.objectId) {
    case 0x183:
    case 0x184:
    case 0x283:
    case 0x284:
    case 0x383:
    case 0x384: break;
    default: return true;
    }
    PRESParticipant *participant = t.service->core.participant;
    const PRESLocalParticipantConfigListener *listener = participant->localParticipantConfigListener;
    if (t.destroyingGroup || listener == nullptr) return true;
    PRESParticipant_setBitInVendorBuiltinEndpointMaskFromObjectId(participant, nullptr, t.guid.objectId, 0);
    if (listener->onAfterLocalParticipantPropertyChanged != nullptr) {
        listener->onAfterLocalParticipantPropertyChanged(listener, nullptr, &participant->guid, &participant->property,
                                                         t.worker);
    }
    if (!PRESParticipant_updateTrustedState(participant, t.worker)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, t.worker, TEARDOWN_METHOD, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE,
                                   "%s", "Participant trusted state.");
        return false;
    }
    participant->enabledVendorBuiltinEndpointMask = participant->property.vendorBuiltinEndpointMask;
    return true;
}

/* What must follow the row's removal whatever else failed: the topic's
 * endpoint count, the flow controller's writer count and the hand-off to
 * discovery (an enabled, announced endpoint). */
void afterRemoval(Teardown &t) noexcept
{
    PRESPsServiceCore &core = t.service->core;
    PRESParticipant_changeLocalEndpointCountInLocalTopic(core.participant, &t.topic, -1, t.worker);
    if (isWriterClass(t.endpointClass) && t.flowController != nullptr) {
        PRESFlowController_changeLocalWriterCount(t.flowController, -1, t.worker);
    }
    if (!t.enabled || t.quiet) return;
    const PRESPsLocalEndpointSteps *s = PRESPsService_getLocalEndpointSteps();
    if (s->afterLocalEndpointDeleted != nullptr) s->afterLocalEndpointDeleted(t.service, &t.guid, t.worker);
    auto *config = static_cast<PRESEndpointConfigListener *>(core.endpointConfigListener);
    if (config != nullptr && config->onAfterLocalEndpointDeleted != nullptr) {
        config->onAfterLocalEndpointDeleted(config, &t.guid, t.discoveryProtected ? 1 : 0, t.worker);
    }
}

/* An enabled endpoint's liveliness leaves the service-wide minima (its
 * values go to infinite); a failure is only logged. */
void leaveLivelinessMinima(Teardown &t) noexcept
{
    if (!t.enabled) return;
    const ORXNtpTime infinite = ORX_NTP_TIME_INFINITE_INITIALIZER;
    if (isWriterClass(t.endpointClass)) {
        if (!PRESPsService_updateWriterMinAssertPeriodOrLeaseDuration(
                t.service, &t.assertPeriod, &infinite, &t.liveliness.leaseDuration, &infinite, t.liveliness.kind,
                t.livelinessProtected ? 1 : 0, t.worker)) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, t.worker, TEARDOWN_METHOD, ORX_LOG_ANY_FAILURE_s,
                                  "updateWriterMinAssertPeriodOrLeaseDuration");
        }
    } else if (!PRESPsService_updateReaderMinLeaseDuration(t.service, &t.liveliness.leaseDuration, &infinite,
                                                           t.liveliness.kind, t.livelinessProtected ? 1 : 0,
                                                           t.worker)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, t.worker, TEARDOWN_METHOD, ORX_LOG_ANY_FAILURE_s,
                              "updateReaderMinLeaseDuration");
    }
}

/* The steps after the row's removal; false when one failed (the endpoint
 * is gone all the same). */
bool tail(Teardown &t) noexcept
{
    bool ok = releaseRemovedRow(t);
    closeRow(t);
    if (ok) leaveLivelinessMinima(t);
    if (!removeTopicEndpointRow(t.service, t.endpointClass, &t.topic, t.topicNames, t.topicNameCount, &t.rowRef,
                                t.worker)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, t.worker, TEARDOWN_METHOD, ORX_LOG_FAILED_TO_DELETE_TEMPLATE,
                                   "%s", "Topic endpoint record");
        ok = false;
    }
    if (ok && !reannounceVendorBuiltin(t)) ok = false;
    return ok;
}

} // namespace

int32_t PRESPsService_destroyLocalEndpointWithCursor(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                                     int32_t endpointClass, void *groupRW,
                                                     struct VRAKCursor *endpointCursor, int32_t destroyingGroup,
                                                     struct VRAKWorker *worker) noexcept
{
    setReason(failReason, PRES_RETURN_ERROR);
    Teardown t = {service,
                  failReason,
                  endpointClass,
                  groupRW,
                  endpointCursor,
                  destroyingGroup,
                  worker,
                  nullptr,
                  {0, 0, 0, 0},
                  VRAK_WEAK_REFERENCE_INITIALIZER,
                  VRAK_WEAK_REFERENCE_INITIALIZER,
                  {VRAK_WEAK_REFERENCE_INITIALIZER, VRAK_WEAK_REFERENCE_INITIALIZER},
                  0,
                  nullptr,
                  false,
                  false,
                  false,
                  false,
                  false,
                  {},
                  {0, 0},
                  false};
    if (!openRow(t)) {
        closeRow(t);
        return 0;
    }
    const DestroyActivity activity(service->core.participant, t.guid, isWriterClass(endpointClass));
    const bool writer = isWriterClass(endpointClass);
    bool ok = writer ? tearDownWriter(t) : readerMayGo(t) && tearDownReader(t);
    if (ok && !VRAKCursor_removeRecord(endpointCursor, nullptr, nullptr)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, TEARDOWN_METHOD, VRAK_LOG_CURSOR_REMOVE_RECORD_FAILURE_s,
                              endpointClassTableName(endpointClass));
        ok = false;
    } else if (ok) {
        t.removed = true;
        ok = tail(t);
    }
    closeRow(t);
    /* Once the row is gone the endpoint no longer exists: what counts it
     * and what announces it are always told, even when a later step
     * failed. */
    if (t.removed) afterRemoval(t);
    if (ok) setReason(failReason, PRES_RETURN_OK);
    return ok ? 1 : 0;
}

/* ---- Row finalizers ------------------------------------------------------------------------------------ */

namespace {

/* What the row took from the endpoint's property. */
void finalizeWriterSettings(PRESPsService *service, PRESPsServiceWriterRW *rw) noexcept
{
    releaseLocalEndpointStorage(service, true, writerStorageOf(rw->settings));
    PRESPsServiceWriterPropertyRW_finalize(&rw->settings);
    PRESPsServiceWriterRW_finalizeTopicQueryResources(rw);
}

void finalizeReaderSettings(PRESPsService *service, PRESPsServiceReaderRW *rw) noexcept
{
    releaseLocalEndpointStorage(service, false, readerStorageOf(rw->settings));
    PRESPsServiceReaderPropertyRW_finalize(&rw->settings);
}

} // namespace

void PRESPsService_writerTableRecordFinalize(void *service, const void *, const void *readOnlyArea, void *readWriteArea,
                                             struct VRAKWorker *worker) noexcept
{
    auto *rw = static_cast<PRESPsServiceWriterRW *>(readWriteArea);
    if (rw == nullptr) return;
    if (rw->entity != nullptr) {
        callEntityFinalizeHook(static_cast<PRESPsService *>(service), PRES_PS_ENTITY_FINALIZE_HOOK_WRITER,
                               rw->entity->userObject, worker);
    }
    if (rw->entity != nullptr) {
        /* A handle its destruction left (a creation that failed after it). */
        (void)PRESPsService_unregisterLocalEndpointCryptoHandle(static_cast<PRESPsService *>(service), 1,
                                                                &rw->entity->cryptoHandle, &rw->entity->guid, worker);
    }
    finalizeWriterSettings(static_cast<PRESPsService *>(service), rw);
    if (readOnlyArea != nullptr) {
        auto *ro = static_cast<PRESPsServiceWriterRO *>(const_cast<void *>(readOnlyArea));
        releaseLocalEndpointRO(static_cast<PRESPsService *>(service), true, ro->endpoint, worker);
    }
    if (rw->entity != nullptr) memset(rw->entity, 0, sizeof(*rw->entity));
    rw->entity = nullptr;
}

void PRESPsService_readerTableRecordFinalize(void *service, const void *, const void *readOnlyArea, void *readWriteArea,
                                             struct VRAKWorker *worker) noexcept
{
    auto *rw = static_cast<PRESPsServiceReaderRW *>(readWriteArea);
    if (rw == nullptr) return;
    if (rw->entity != nullptr) {
        callEntityFinalizeHook(static_cast<PRESPsService *>(service), PRES_PS_ENTITY_FINALIZE_HOOK_READER,
                               rw->entity->userObject, worker);
    }
    if (rw->entity != nullptr) {
        (void)PRESPsService_unregisterLocalEndpointCryptoHandle(static_cast<PRESPsService *>(service), 0,
                                                                &rw->entity->cryptoHandle, &rw->entity->guid, worker);
    }
    finalizeReaderSettings(static_cast<PRESPsService *>(service), rw);
    PRESInstanceStateRequestService_dropResponses(rw);
    if (readOnlyArea != nullptr) {
        auto *ro = static_cast<PRESPsServiceWriterRO *>(const_cast<void *>(readOnlyArea));
        releaseLocalEndpointRO(static_cast<PRESPsService *>(service), false, ro->endpoint, worker);
    }
    if (rw->entity != nullptr) memset(rw->entity, 0, sizeof(*rw->entity));
    rw->entity = nullptr;
}
