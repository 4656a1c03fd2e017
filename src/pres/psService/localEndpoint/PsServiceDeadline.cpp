/* Deadlines of local writers and readers (PsServiceDeadline.h). */
#include "pres/psService/localEndpoint/PsServiceDeadline.h"

#include <string.h>

#include "event/generator/Generator.h"
#include "osapi/context/ActivityContext.h"
#include "pres/collator/CollatorPolicy.h"
#include "pres/common/CommonLogTemplates.h"
#include "pres/psService/records/PsReader.h"
#include "pres/psService/records/PsReader_impl.h"
#include "pres/psService/records/PsServiceCore.h"
#include "pres/psService/localEndpoint/PsWriterBatch.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverInstance.h"
#include "pres/psService/records/PsWriter_impl.h"
#include "pres/readerQueue/UnkeyedReaderQueue.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverAck.h"
#include "vrak/database/Database.h"
#include "vrak/worker/Worker.h"

using namespace zeph::pres::detail;

namespace {

constexpr const char *kDlUpdate = "PRESPsService_updateDeadline";
constexpr const char *kDlWriterEvent = "PRESPsService_onWriterDeadlineEvent";
constexpr const char *kDlReaderEvent = "PRESPsService_onReaderDeadlineEvent";

static_assert(sizeof(PRESPsServiceDeadlineCookie) <= ORX_EVENT_COOKIE_SIZE, "one event cookie");

/* The records of the deadline events among the service's listeners. */
constexpr int32_t kDlWriterRecord = 0;
constexpr int32_t kDlReaderRecord = 1;

/* What a check found: misses, the last instance handle that missed, the
 * next deadline. */
struct DlCheck {
    int32_t missed = 0;
    PRESInstanceHandle lastHandle{};
    ORXNtpTime next{};
};

void dlNilHandle(PRESInstanceHandle *h) noexcept
{
    memset(h, 0, sizeof(*h));
    h->length = PRES_INSTANCE_HANDLE_KEY_HASH_LENGTH;
}

/* A period the timer can run on: finite and above zero. A zero (or
 * negative) period would re-arm the event at the instant it fires, for
 * ever, so it is treated as no deadline, like an infinite one. */
bool dlArmable(const ORXNtpTime *period) noexcept
{
    return !ORXNtpTime_isInfinite(period) && ORXNtpTime_sign(period) > 0;
}

bool dlPost(PRESPsService *service, int32_t record, const VRAKWeakReference *ref, int32_t epoch, const ORXNtpTime *time,
            uint32_t objectId, const char *label) noexcept
{
    PRESPsServiceDeadlineCookie stored;
    memset(&stored, 0, sizeof(stored));
    stored.endpointRef = *ref;
    stored.epoch = epoch;
    return postServiceEvent(service, record, time, &stored, sizeof(stored), objectId, label);
}

/* The reader's check at now, by its queue kind. Unkeyed readers without
 * matched writers are not checked when skipUnmatched is set. */
void dlCheckReader(PRESPsServiceReaderRW *rw, const ORXNtpTime *now, bool skipUnmatched, DlCheck *check) noexcept
{
    ORXNtpTime_setInfinite(&check->next);
    dlNilHandle(&check->lastHandle);
    if (readerIsUnkeyed(rw)) {
        if (rw->readerQueue == nullptr) return;
        if (skipUnmatched && rw->subscriptionMatchStatus.current_count <= 0) return;
        if (PRESPsReaderQueue_checkDeadline(rw->readerQueue, &check->next, now)) check->missed = 1;
        return;
    }
    if (rw->collator == nullptr) return;
    PRESCstReaderCollator_checkDeadlines(rw->collator, &check->missed, &check->lastHandle, &check->next, now);
}

/* Adds the misses to the status and reports it. */
void dlReportWriter(PRESPsServiceWriterRW *rw, const DlCheck &check, VRAKWorker *worker) noexcept
{
    PRESOfferedDeadlineMissedStatus *status = &rw->offeredDeadlineMissedStatus;
    status->total_count += check.missed;
    status->total_count_change += check.missed;
    status->last_instance_handle = check.lastHandle;
    (void)deliverOfferedDeadlineMissed(rw, worker);
}

void dlReportReader(PRESPsServiceReaderRW *rw, const DlCheck &check, VRAKWorker *worker) noexcept
{
    PRESRequestedDeadlineMissedStatus *status = &rw->requestedDeadlineMissedStatus;
    status->total_count += check.missed;
    status->total_count_change += check.missed;
    status->last_instance_handle = check.lastHandle;
    (void)deliverRequestedDeadlineMissed(rw, worker);
}

/* The writer's check: the key hash of the driver's last missed instance
 * becomes the handle (nil when the driver names none). */
bool dlCheckWriter(PRESPsServiceWriterRW *rw, const ORXNtpTime *now, DlCheck *check, VRAKWorker *worker) noexcept
{
    ORXNtpTime_setInfinite(&check->next);
    dlNilHandle(&check->lastHandle);
    MIGRtpsKeyHash keyHash;
    memset(&keyHash, 0, sizeof(keyHash));
    if (!PRESWriterHistoryDriver_checkDeadline(rw->writerHistoryDriver, &check->missed, &keyHash, &check->next, now,
                                               worker)) {
        return false;
    }
    if (check->missed > 0 && keyHash.length > 0) {
        memcpy(check->lastHandle.keyHash, keyHash.value, sizeof(check->lastHandle.keyHash));
        check->lastHandle.length = (int32_t)keyHash.length;
        check->lastHandle.kind = PRESWriterHistoryDriver_getKeyHashKind(rw->writerHistoryDriver);
    }
    return true;
}

int32_t dlUpdateWriter(PRESPsService *service, PRESPsServiceWriterRW *rw, VRAKWorker *worker) noexcept
{
    const ORXNtpTime *period = &rw->settings.deadline;
    if (!dlArmable(period) || rw->writerHistoryDriver == nullptr) {
        ++rw->deadlineEpoch;
        return 1;
    }
    ORXNtpTime now;
    serviceNow(service, &now);
    PRESWriterHistoryDriver_setDeadlinePeriod(rw->writerHistoryDriver, period, worker);
    DlCheck check;
    if (!dlCheckWriter(rw, &now, &check, worker)) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, kDlUpdate, ORX_LOG_ADD_FAILURE_s, "check deadline");
        return 0;
    }
    ++rw->deadlineEpoch;
    if (ORXNtpTime_isInfinite(&check.next)) ORXNtpTime_add(&check.next, &now, period);
    if (!ORXNtpTime_isInfinite(&check.next) &&
        !dlPost(service, kDlWriterRecord, &rw->entity->writerRef, rw->deadlineEpoch, &check.next,
                rw->entity->guid.objectId, "UPDATE DW DEADLINE")) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, kDlUpdate, ORX_LOG_ADD_FAILURE_s, "event");
        return 0;
    }
    if (check.missed > 0) dlReportWriter(rw, check, worker);
    return 1;
}

int32_t dlUpdateReader(PRESPsService *service, PRESPsServiceReaderRW *rw, VRAKWorker *worker) noexcept
{
    const ORXNtpTime *period = &rw->settings.deadline;
    if (!dlArmable(period)) {
        ++rw->deadlineEpoch;
        return 1;
    }
    ORXNtpTime now;
    serviceNow(service, &now);
    if (rw->readerQueue != nullptr) PRESPsReaderQueue_setDeadlinePeriod(rw->readerQueue, period);
    if (rw->collator != nullptr) PRESCstReaderCollator_setDeadlinePeriod(rw->collator, period);
    DlCheck check;
    dlCheckReader(rw, &now, false, &check);
    ++rw->deadlineEpoch;
    if (ORXNtpTime_isInfinite(&check.next)) ORXNtpTime_add(&check.next, &now, period);
    if (!ORXNtpTime_isInfinite(&check.next) &&
        !dlPost(service, kDlReaderRecord, &rw->entity->readerRef, rw->deadlineEpoch, &check.next,
                rw->entity->guid.objectId, "UPDATE DR DEADLINE")) {
        PSR_LOG(ORX_LOG_BIT_ERROR, worker, kDlUpdate, ORX_LOG_ADD_FAILURE_s, "event");
        return 0;
    }
    if (check.missed > 0) dlReportReader(rw, check, worker);
    return 1;
}

/* An endpoint row of an event, opened for modification on the cursor of
 * perWorker; null (logged) when it cannot be had. The cursor is left to
 * the caller when the row is returned. */
void *dlOpenRow(VRAKCursorPerWorker *perWorker, VRAKCursor **cursor, const VRAKWeakReference *ref, const char *table,
                const char *method, VRAKWorker *worker) noexcept
{
    *cursor = nullptr;
    if (perWorker == nullptr || !VRAKCursorPerWorker_assertAndStartCursorFnc(perWorker, cursor, nullptr, worker)) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_START_FAILURE_s, table);
        *cursor = nullptr;
        return nullptr;
    }
    if (!VRAKCursor_gotoWeakReference(*cursor, nullptr, ref)) {
        PSW_LOG(ORX_LOG_BIT_LOCAL, worker, method, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, table);
        VRAKCursor_finish(*cursor);
        return nullptr;
    }
    void *rw = VRAKCursor_modifyReadWriteArea(*cursor, nullptr);
    if (rw == nullptr) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, table);
        VRAKCursor_finish(*cursor);
    }
    return rw;
}

void dlCloseRow(VRAKCursor *cursor) noexcept
{
    VRAKCursor_finishReadWriteArea(cursor);
    VRAKCursor_finish(cursor);
}

/* Whether an opened row's event still applies (logs a stale epoch). */
bool dlEventApplies(const void *entity, int32_t state, int32_t epoch, int32_t cookieEpoch, const ORXNtpTime *period,
                    const char *method, VRAKWorker *worker) noexcept
{
    if (entity == nullptr || state != PRES_PS_ENTITY_STATE_ENABLED) return false;
    if (epoch != cookieEpoch || ORXNtpTime_isInfinite(period)) {
        PSW_LOG(ORX_LOG_BIT_LOCAL, worker, method, ORX_LOG_ANY_s, "event epoch");
        return false;
    }
    return true;
}

void dlLogEvent(const char *side, const MIGRtpsGuid &guid, const char *method, VRAKWorker *worker) noexcept
{
    PSW_LOG(ORX_LOG_BIT_DEBUG, worker, method, PRES_LOG_PS_SERVICE_DEADLINE_EVENT_sxxxx, side, guid.hostId, guid.appId,
            guid.instanceId, guid.objectId);
}

/* A thread-safe batching writer's batch goes out before its deadline is
 * checked, outside the row's area (the flush enters it itself). false
 * when the flush failed (logged unless it timed out). */
bool dlFlushBatch(PRESPsWriter *writer, VRAKWorker *worker) noexcept
{
    PRESReturnCode_t reason = PRES_RETURN_OK;
    if (PRESPsWriter_flushBatchInternal(writer, &reason, 0, worker)) return true;
    if (reason != PRES_RETURN_TIMEOUT) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, kDlWriterEvent, ORX_LOG_ANY_FAILURE_s, "flush batch");
    }
    return false;
}

bool dlNeedsFlush(const PRESPsServiceWriterRW *rw) noexcept
{
    return rw->settings.batchQosPolicy.enable != 0 && rw->settings.batchQosPolicy.threadSafeWrite != 0;
}

/* The row of a deadline event, opened when the event still applies (the
 * service and the endpoint enabled, the epoch current, a finite period);
 * null otherwise, with everything closed. */
template <typename RW>
RW *dlOpenEventRow(PRESPsService *service, VRAKCursorPerWorker *perWorker, const char *table, const char *side,
                   const char *method, const ORXEventCookie *cookie, VRAKCursor **cursor, VRAKWorker *worker) noexcept
{
    if (!service->core.enabled) return nullptr;
    PRESPsServiceDeadlineCookie stored;
    memcpy(&stored, cookie->u.bytes, sizeof(stored));
    auto *rw = static_cast<RW *>(dlOpenRow(perWorker, cursor, &stored.endpointRef, table, method, worker));
    if (rw == nullptr) return nullptr;
    const int32_t state = rw->entity != nullptr ? rw->entity->state : PRES_PS_ENTITY_STATE_DESTROYED;
    if (!dlEventApplies(rw->entity, state, rw->deadlineEpoch, stored.epoch, &rw->settings.deadline, method, worker)) {
        dlCloseRow(*cursor);
        return nullptr;
    }
    dlLogEvent(side, rw->entity->guid, method, worker);
    return rw;
}

} // namespace

namespace zeph::pres::detail {

bool postServiceEvent(PRESPsService *service, int32_t record, const ORXNtpTime *time, const void *cookieBytes,
                      size_t cookieSize, uint32_t entity, const char *label) noexcept
{
    if (service->facadeEventGenerator == nullptr || cookieSize > sizeof(ORXEventCookie)) return false;
    ORXEventCookie cookie;
    memset(&cookie, 0, sizeof(cookie));
    memcpy(cookie.u.bytes, cookieBytes, cookieSize);
    ORXEventActivityInfo info;
    memset(&info, 0, sizeof(info));
    info.entityWord = entity;
    info.activityResource.resource.kind = ORX_OSAPI_ACTIVITY_KIND_FIXED_TEXT;
    info.activityResource.resource.format = label;
    const ORXNtpTime zero = {0, 0};
    return ORXEventGenerator_postEvent(service->facadeEventGenerator, time, &zero,
                                       &service->core.eventListeners[record].parent, &cookie, 0, &info) != 0;
}

} // namespace zeph::pres::detail

int32_t PRESPsService_updateDeadline(struct PRESPsService *service, void *endpointRW, int32_t endpointKind,
                                     struct VRAKWorker *worker) noexcept
{
    if (service == nullptr || endpointRW == nullptr) return 0;
    if (endpointKind == PRES_PS_DEADLINE_ENDPOINT_WRITER) {
        return dlUpdateWriter(service, static_cast<PRESPsServiceWriterRW *>(endpointRW), worker);
    }
    if (endpointKind == PRES_PS_DEADLINE_ENDPOINT_READER) {
        return dlUpdateReader(service, static_cast<PRESPsServiceReaderRW *>(endpointRW), worker);
    }
    return 1;
}

int32_t PRESPsService_onWriterDeadlineEvent(const struct ORXEventListener *listener, struct ORXNtpTime *newTime,
                                            struct ORXNtpTime *, const struct ORXNtpTime *now,
                                            const struct ORXNtpTime *, const struct ORXNtpTime *,
                                            const struct ORXEventCookie *cookie, struct VRAKWorker *worker) noexcept
{
    PRESPsService *service = reinterpret_cast<const PRESPsServiceEventListener *>(listener)->service;
    VRAKCursor *cursor = nullptr;
    auto *rw = dlOpenEventRow<PRESPsServiceWriterRW>(service, service->writerCursor, PRES_PS_SERVICE_WRITER_TABLE,
                                                     "writer", kDlWriterEvent, cookie, &cursor, worker);
    if (rw == nullptr) return 0;
    if (dlNeedsFlush(rw)) {
        PRESPsWriter *writer = rw->entity;
        dlCloseRow(cursor);
        if (!dlFlushBatch(writer, worker)) return 0;
        rw = dlOpenEventRow<PRESPsServiceWriterRW>(service, service->writerCursor, PRES_PS_SERVICE_WRITER_TABLE,
                                                   "writer", kDlWriterEvent, cookie, &cursor, worker);
        if (rw == nullptr) return 0;
    }
    DlCheck check;
    if (!dlCheckWriter(rw, now, &check, worker)) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, kDlWriterEvent, ORX_LOG_ADD_FAILURE_s, "check deadline");
        dlCloseRow(cursor);
        return 0;
    }
    if (check.missed > 0) dlReportWriter(rw, check, worker);
    if (ORXNtpTime_isInfinite(&check.next)) ORXNtpTime_add(&check.next, now, &rw->settings.deadline);
    dlCloseRow(cursor);
    *newTime = check.next;
    return 1;
}

int32_t PRESPsService_onReaderDeadlineEvent(const struct ORXEventListener *listener, struct ORXNtpTime *newTime,
                                            struct ORXNtpTime *, const struct ORXNtpTime *now,
                                            const struct ORXNtpTime *, const struct ORXNtpTime *,
                                            const struct ORXEventCookie *cookie, struct VRAKWorker *worker) noexcept
{
    PRESPsService *service = reinterpret_cast<const PRESPsServiceEventListener *>(listener)->service;
    VRAKCursor *cursor = nullptr;
    auto *rw = dlOpenEventRow<PRESPsServiceReaderRW>(service, service->readerCursor, PRES_PS_SERVICE_READER_TABLE,
                                                     "reader", kDlReaderEvent, cookie, &cursor, worker);
    if (rw == nullptr) return 0;
    DlCheck check;
    dlCheckReader(rw, now, true, &check);
    if (check.missed > 0) dlReportReader(rw, check, worker);
    if (ORXNtpTime_isInfinite(&check.next)) ORXNtpTime_add(&check.next, now, &rw->settings.deadline);
    dlCloseRow(cursor);
    *newTime = check.next;
    return 1;
}
