/* Resends of a writer's last sample (PsWriterResendSend.h). */
#include "pres/psService/localEndpoint/PsWriterResendSend.h"

#include <string.h>

#include "commend/facade/ProtocolService.h"
#include "event/generator/Generator.h"
#include "netio/common/LocatorInlineList.h"
#include "osapi/process/Host.h"
#include "pres/common/CommonLogTemplates.h"
#include "pres/psService/records/PsServiceCore.h"
#include "pres/psService/records/PsServiceLocatorList.h"
#include "pres/psService/localEndpoint/PsWriterResend.h"
#include "pres/psService/records/PsWriter_impl.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverHistorical.h"
#include "vrak/worker/Worker.h"
#include "writer_history/session/SessionManager.h"

using namespace zeph::pres::detail;

namespace {

const char *const kRsSend = "PRESPsService_writerResend";
const char *const kRsToDestinations = "PRESPsService_writerResendToDestinations";
const char *const kRsEvent = "PRESPsService_onWriterResendEvent";

/* Moves up to count nodes of list, from first on, to the end of to; the
 * number moved (a node no longer in list ends the run). */
int32_t rsMoveRun(VRAKInlineList *to, VRAKInlineList *list, ORXNetioLocatorInlineNode *first, int32_t count) noexcept
{
    int32_t moved = 0;
    VRAKInlineListNode *n = first != nullptr ? &first->node : nullptr;
    while (moved < count && n != nullptr && VRAKInlineListNode_getList(n) == list) {
        n = VRAKInlineList_moveNodeToList(to, list, n);
        ++moved;
    }
    return moved;
}

/* The locators of the send go back to the end of their list. */
void rsMoveBack(VRAKInlineList *list, VRAKInlineList *sent) noexcept
{
    VRAKInlineListNode *n = VRAKInlineList_getFirst(sent);
    while (n != nullptr) n = VRAKInlineList_moveNodeToList(list, sent, n);
}

/* Hands the lent sample to the writer's protocol writers. */
bool rsWrite(PRESPsService *service, PRESPsServiceWriterRW *rw, const PRESPsServiceWriterRO *ro,
             ZEPH_WriterHistory_Sample *lent, const VRAKSequenceNumber &firstSn, const ORXNtpTime *now,
             VRAKWorker *worker) noexcept
{
    WriterSampleView view;
    writerHistorySampleView(&view, lent, rw->writerHistoryDriver->encapsulationCount, handOffOf(rw, lent));
    MIGGeneratorSample &sample = view.view;
    if (ro->flags & PRES_PS_WRITER_FLAG_ANONYMOUS) {
        COMMENDWriterService *anonymous = service->anonymousWriterService;
        if (anonymous == nullptr || !anonymous->write(anonymous, nullptr, &rw->anonymousWriterRef, &firstSn, &firstSn,
                                                      &sample, nullptr, now, nullptr, worker)) {
            PSW_PLOG(ORX_LOG_BIT_ERROR, worker, kRsSend, ORX_LOG_FAILED_TO_SEND_TEMPLATE, "%s", "anonw->write");
            return false;
        }
        return true;
    }
    if (rw->commendWriterRefCount < 1 || rw->commendWriterRefs == nullptr) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, kRsSend, ORX_LOG_INVALID_s, "session index");
        return false;
    }
    const PRESPsServiceCommendWriterRef &refs = rw->commendWriterRefs[0];
    const bool reliable = rw->reliabilityKind == PRES_PS_RELIABILITY_RELIABLE;
    const uint8_t flagsBefore = sample.flags;
    COMMENDWriterService *bew = service->bestEffortWriterService;
    if (!(reliable && rw->bestEffortServiceBypass) && bew != nullptr) {
        VRAKSequenceNumber noReaderSn = {0, 0};
        if (!bew->write(bew, &noReaderSn, &refs.bestEffort, &firstSn, &firstSn, &sample, nullptr, now, nullptr,
                        worker)) {
            PSW_PLOG(ORX_LOG_BIT_ERROR, worker, kRsSend, ORX_LOG_FAILED_TO_SEND_TEMPLATE, "%s", "bew->write");
            return false;
        }
    }
    COMMENDWriterService *srw = service->reliableWriterService;
    if (reliable && srw != nullptr) {
        if (flagsBefore != 0) sample.flags = flagsBefore;
        if (!srw->write(srw, nullptr, &refs.reliable, &firstSn, &firstSn, &sample, nullptr, now, nullptr, worker)) {
            PSW_PLOG(ORX_LOG_BIT_ERROR, worker, kRsSend, ORX_LOG_FAILED_TO_SEND_TEMPLATE, "%s", "srw->write");
            return false;
        }
    }
    return true;
}

/* Lends the writer's newest sample of session 0: 1 with *lent (null when
 * the history holds none), 0 on failure (logged). */
bool rsLendLast(PRESPsServiceWriterRW *rw, ZEPH_WriterHistory_Sample **lent, VRAKSequenceNumber *firstSn,
                const ORXNtpTime *now, VRAKWorker *worker) noexcept
{
    *lent = nullptr;
    const VRAKSequenceNumber last = rw->lastSessionSn != nullptr ? rw->lastSessionSn[0] : VRAKSequenceNumber{0, 0};
    VRAKSequenceNumber firstWriter{}, lastSn{}, sendFrom{};
    const PRESWriterHistoryDriverDataRequest request = {firstSn, &firstWriter, &lastSn, &sendFrom, nullptr,
                                                        0,       &last,        nullptr, nullptr,   now};
    int32_t found = 0;
    if (rw->writerHistoryDriver == nullptr ||
        !PRESWriterHistoryDriver_requestData(rw->writerHistoryDriver, lent, &found, &request, PRES_WHD_NO_FILTER_INDEX,
                                             nullptr, nullptr, worker)) {
        PSW_PLOG(ORX_LOG_BIT_ERROR, worker, kRsSend, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "last sample");
        *lent = nullptr;
        return false;
    }
    if (*lent == nullptr || !found) {
        if (*lent != nullptr) PRESWriterHistoryDriver_finish(rw->writerHistoryDriver, *lent, now, worker);
        *lent = nullptr;
        PSW_PLOG(ORX_LOG_BIT_WARNING, worker, kRsSend, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "last sample");
    }
    return true;
}

/* The last node of the run of count nodes from first (null: none). */
ORXNetioLocatorInlineNode *rsLastOfRun(ORXNetioLocatorInlineNode *first, int32_t count) noexcept
{
    VRAKInlineListNode *n = first != nullptr ? &first->node : nullptr;
    for (int32_t i = 1; i < count && n != nullptr && n->next != nullptr; ++i) n = n->next;
    return reinterpret_cast<ORXNetioLocatorInlineNode *>(n);
}

} // namespace

int32_t PRESPsService_writerResend(PRESPsService *service, PRESPsServiceWriterRW *rw, const PRESPsServiceWriterRO *ro,
                                   VRAKInlineList *destinations, ORXNetioLocatorInlineNode *firstNode,
                                   int32_t nodeCount, const ORXNtpTime *now, VRAKWorker *worker) noexcept
{
    if (service == nullptr || rw == nullptr || ro == nullptr || !service->core.enabled || rw->entity == nullptr ||
        rw->entity->state != PRES_PS_ENTITY_STATE_ENABLED) {
        return 0;
    }
    ZEPH_WriterHistory_Sample *lent = nullptr;
    VRAKSequenceNumber firstSn{0, 0};
    if (!rsLendLast(rw, &lent, &firstSn, now, worker)) return 0;
    if (lent == nullptr) return 1;
    /* The explicit locators of this send, lent to the sample for its
     * hand-off only. */
    VRAKInlineList sent;
    VRAKInlineList_init(&sent);
    const bool explicitNodes = destinations != nullptr && firstNode != nullptr && nodeCount > 0;
    bool ok = true;
    if (explicitNodes) {
        int32_t moved = 0;
        ok = runUnderServiceArea(service, kRsSend, worker,
                                 [&] { moved = rsMoveRun(&sent, destinations, firstNode, nodeCount); });
        /* Nodes that are no longer listed must not widen the send to the
         * usual destinations. */
        if (ok && moved == 0) ok = false;
    }
    if (ok) {
        const PRESPsWriterHandOff handOff = {nullptr, &sent};
        beginHandOff(rw, lent, &handOff);
        ok = rsWrite(service, rw, ro, lent, firstSn, now, worker);
        endHandOff(rw);
    }
    /* Whatever happened, the nodes go back and the loan ends. */
    if (VRAKInlineList_getSize(&sent) > 0 &&
        !runUnderServiceArea(service, kRsSend, worker, [&] { rsMoveBack(destinations, &sent); })) {
        ok = false;
    }
    PRESWriterHistoryDriver_finish(rw->writerHistoryDriver, lent, now, worker);
    return ok ? 1 : 0;
}

int32_t PRESPsService_writerResendToDestinations(PRESPsService *service, const VRAKWeakReference *writerRef,
                                                 VRAKInlineList *destinations, VRAKWorker *worker) noexcept
{
    if (service == nullptr || writerRef == nullptr || destinations == nullptr || worker == nullptr) {
        PSW_LOG(ORX_LOG_BIT_FATAL, worker, kRsToDestinations, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    WriterAccess access;
    if (!access.openRow(service->writerCursor, *writerRef, false, kRsToDestinations, worker)) return 0;
    if (access.rw->entity == nullptr || access.rw->entity->state != PRES_PS_ENTITY_STATE_ENABLED) return 0;
    ORXNtpTime now;
    serviceNow(service, &now);
    auto *first = reinterpret_cast<ORXNetioLocatorInlineNode *>(VRAKInlineList_getFirst(destinations));
    if (!PRESPsService_writerResend(service, access.rw, access.ro, destinations, first,
                                    VRAKInlineList_getSize(destinations), &now, worker)) {
        PSW_PLOG(ORX_LOG_BIT_ERROR, worker, kRsToDestinations, ORX_LOG_FAILED_TO_SEND_TEMPLATE, "%s", "writer resend");
        return 0;
    }
    return 1;
}

int32_t PRESPsService_onWriterResendEvent(const ORXEventListener *listener, ORXNtpTime *newTime, ORXNtpTime *newSnooze,
                                          const ORXNtpTime *now, const ORXNtpTime *, const ORXNtpTime *,
                                          const ORXEventCookie *cookie, VRAKWorker *worker) noexcept
{
    PRESPsService *service = reinterpret_cast<const PRESPsServiceEventListener *>(listener)->service;
    if (!service->core.enabled) return 0;
    PRESPsServiceWriterResendCookie stored;
    memcpy(&stored, cookie->u.bytes, sizeof(stored));
    WriterAccess access;
    /* A writer deleted before its resend event fired is gone: logged as
     * LOCAL, the event ends. */
    if (!access.openRow(service->writerCursor, stored.writerRef, false, kRsEvent, worker, ORX_LOG_BIT_LOCAL)) return 0;
    PRESPsServiceWriterRW *rw = access.rw;
    if (rw->entity == nullptr || rw->entity->state != PRES_PS_ENTITY_STATE_ENABLED) return 0;
    const MIGRtpsGuid &g = access.ro->guid;
    PSW_LOG(ORX_LOG_BIT_DEBUG, worker, kRsEvent, PRES_LOG_PS_SERVICE_WRITER_RESEND_EVENT_xxxx, g.hostId, g.appId,
            g.instanceId, g.objectId);
    const bool withNodes =
        stored.kind != PRES_PS_WRITER_RESEND_GENERAL && stored.firstLocator != nullptr && stored.locatorCount > 0;
    VRAKInlineList *list = withNodes ? &service->core.resendLocatorLists[stored.kind == PRES_PS_WRITER_RESEND_MULTICAST
                                                                             ? PRES_PS_SERVICE_RESEND_LIST_MULTICAST
                                                                             : PRES_PS_SERVICE_RESEND_LIST_UNICAST]
                                     : nullptr;
    int32_t *counter = withNodes ? &stored.resendCount : &rw->announcementResendCount;
    int32_t result = 0;
    if (*counter > 0) {
        --*counter;
        if (PRESPsService_writerResend(service, rw, access.ro, list, stored.firstLocator, stored.locatorCount, now,
                                       worker)) {
            ORXNtpTime delay;
            ORXOsapiHost_generateRandomTime(&delay, &rw->resendMinDelay, &rw->resendMaxDelay);
            ORXNtpTime_add(newTime, now, &delay);
            *newSnooze = ORXNtpTime{0, 0};
            result = 1;
        } else {
            PSW_PLOG(ORX_LOG_BIT_ERROR, worker, kRsEvent, ORX_LOG_FAILED_TO_SEND_TEMPLATE, "%s", "resend");
        }
    }
    if (withNodes) {
        /* The firing thread owns the pending event's cookie: the count left
         * is kept in it for the next firing. */
        memcpy(const_cast<ORXEventCookie *>(cookie)->u.bytes, &stored, sizeof(stored));
        if (result == 0 || stored.resendCount <= 0) {
            (void)runUnderServiceArea(service, kRsEvent, worker, [&] {
                PRESPsService_removeLocatorsFromList(
                    service, list, rsLastOfRun(stored.firstLocator, stored.locatorCount), stored.locatorCount);
            });
            result = 0;
        }
    }
    return result;
}
