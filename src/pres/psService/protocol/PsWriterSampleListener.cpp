/* The writer sample listener (PsWriterSampleListener.h).
 *
 * Threads: a receive thread of the facade (ACKNACK, APP_ACK), the facade's
 * event thread (heartbeats, keep-duration and queue events), a
 * job-dispatcher thread (asynchronous publication) or the writing thread.
 * Each operation holds the writer row's exclusive area from opening the
 * row until it returns, so the operations of one writer and its write path
 * never overlap. The row is opened on the worker's first writer cursor, or
 * on the second when the call comes from inside a service operation that
 * holds the first: linking a remote reader asserts it in the reliable
 * writer, which asks for the history's first sequence numbers for a
 * transient-local reader with the link's writer row still open (a write
 * hands its first-unacknowledged report over through firstUnackedSnChanged,
 * with the row it already holds).
 *
 * Acknowledgements reach these operations for every ACKNACK and APP_ACK:
 * no allocation, and the history's counts are read only around the one
 * step that changes them. The first-unacknowledged report, the one called
 * per ACKNACK, takes the writer row from its cookie instead of a cursor:
 * the reliable writer calls it holding the writer's area already. The
 * lock-free copies of the writer row (a loan's check of the sample
 * management) read no field it changes. */
#include "pres/psService/protocol/PsWriterSampleListener.h"

#include <string.h>

#include "commend/facade/ProtocolService.h"
#include "mig/rtps/AppAck.h"
#include "pres/psService/matching/PsKeyMaterialAck.h"
#include "pres/psService/endpointOps/PsMatchSecurity.h"
#include "pres/psService/localEndpoint/PsSendWindowScaling.h"
#include "pres/psService/records/PsServiceCore.h"
#include "pres/psService/records/PsWriterListeners_impl.h"
#include "pres/psService/protocol/PsWriterReliableQueue.h"
#include "pres/psService/protocol/PsWriterEnable.h"
#include "pres/psService/localEndpoint/PsWriterEnableSettings.h"
#include "pres/psService/localEndpoint/PsWriterStatusReport.h"
#include "pres/psService/localEndpoint/PsWriterWait.h"
#include "pres/psService/records/PsWriter_impl.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverAck.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverHistorical.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverInstance.h"
#include "vrak/worker/Worker.h"

namespace detail = zeph::pres::detail;
using detail::WriterAccess;

namespace {

constexpr const char *WSL_FIRST_UNACKED = "PRESPsService_writerSampleListenerOnFirstUnackedSnChange";
constexpr const char *WSL_ASYNCH_PUB = "PRESPsService_writerSampleListenerOnBeAsynchPubCompleted";
constexpr const char *WSL_KEEP_DURATION = "PRESPsService_writerSampleListenerOnKeepDurationChange";
constexpr const char *WSL_QUEUE_UPDATE = "PRESPsService_writerSampleListenerOnQueueUpdate";
constexpr const char *WSL_APP_ACK = "PRESPsService_writerSampleListenerOnAppAck";
constexpr const char *WSL_SEND_WINDOW = "PRESPsService_writerSampleListenerOnSendWindowChange";
constexpr const char *WSL_NON_ELAPSED = "PRESPsService_writerSampleListenerOnFirstNonElapsedSnUpdate";

/* The history's non-reclaimable counts: [0] all sessions, [1] the largest
 * session. */
struct WslCounts {
    int32_t v[2];
};

WslCounts wslCounts(const PRESPsServiceWriterRW *rw, VRAKWorker *worker) noexcept
{
    WslCounts c;
    detail::readUnackedCounts(rw, c.v, worker);
    return c;
}

void wslCheckQueue(PRESPsService *service, PRESPsServiceWriterRW *rw, const WslCounts &before, const WslCounts &after,
                   VRAKWorker *worker) noexcept
{
    PRESPsService_checkReliableQueueStatus(service, rw, before.v[0], after.v[0], before.v[1], after.v[1], worker);
}

bool wslIsReliable(const PRESPsServiceWriterRW *rw) noexcept
{
    return rw->reliabilityKind == PRES_PS_RELIABILITY_RELIABLE;
}

/* The service of a listener record: its data slot. */
PRESPsService *wslService(const COMMENDWriterSampleListener *listener) noexcept
{
    return static_cast<PRESPsService *>(listener->userData);
}

int32_t wslSlotFirstUnackedSnChanged(PRESPsService *service, PRESPsServiceWriterRW *rw,
                                     const VRAKSequenceNumber *firstUnackedSn, int32_t sessionIndex,
                                     VRAKWorker *worker) noexcept
{
    return PRESPsService_firstUnackedSnChanged(service, rw, firstUnackedSn, sessionIndex, nullptr, 0, worker);
}

/* The history's first non-reclaimable sequence number of one session;
 * (-1, 0xFFFFFFFF) when it cannot be read (a warning). */
VRAKSequenceNumber wslFirstNonReclaimable(PRESPsServiceWriterRW *rw, int32_t session, VRAKWorker *worker) noexcept
{
    VRAKSequenceNumber sn = {-1, 0xFFFFFFFFu};
    if (!PRESWriterHistoryDriver_getFirstNonReclaimableSn(rw->writerHistoryDriver, &sn, nullptr, 1, &session, worker)) {
        PSW_PLOG(ORX_LOG_BIT_WARNING, worker, "PRESWriterHistoryDriver_getFirstNonReclaimableSn",
                 ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "First non-reclaimable sequence number\n");
    }
    return sn;
}

bool wslSnBelow(const VRAKSequenceNumber &a, const VRAKSequenceNumber &b) noexcept
{
    return a.high < b.high || (a.high == b.high && a.low < b.low);
}

/* The first number not yet acknowledged by every reader of the session,
 * as the history has it after the change. A writer with a flow controller
 * may have readers acknowledge what it has not sent yet: the number is
 * then the one after the highest both acknowledged and sent, and, in
 * keep-duration mode, the history's first non-reclaimable number (unread,
 * a warning: the number after the highest acknowledged and sent stays).
 * Without a flow controller the reported number stands; the first
 * non-reclaimable one is still read in keep-duration mode, for its
 * warning. */
VRAKSequenceNumber wslAcknowledgedByAll(PRESPsServiceWriterRW *rw, const VRAKSequenceNumber &reported, int32_t session,
                                        VRAKWorker *worker) noexcept
{
    VRAKSequenceNumber sn = reported;
    const bool flowControlled = rw->flowController != nullptr;
    if (flowControlled) {
        PRESWriterHistoryDriver_getHighestReclaimableSn(rw->writerHistoryDriver, &sn, 1, &session);
        if (++sn.low == 0) ++sn.high;
    }
    if (rw->keepDurationMode == 0) return sn;
    const VRAKSequenceNumber unread = {-1, 0xFFFFFFFFu};
    const VRAKSequenceNumber firstNonReclaimable = wslFirstNonReclaimable(rw, session, worker);
    const bool read = firstNonReclaimable.high != unread.high || firstNonReclaimable.low != unread.low;
    if (flowControlled && read) sn = firstNonReclaimable;
    return sn;
}

} // namespace

/* ---- Routines of the service core ---------------------------------------------------------------- */

int32_t PRESPsService_firstUnackedSnChanged(struct PRESPsService *service, struct PRESPsServiceWriterRW *writerRW,
                                            const struct VRAKSequenceNumber *firstUnackedSn, int32_t sessionIndex,
                                            const struct MIGRtpsGuid *readerGuid, int32_t perReader,
                                            struct VRAKWorker *worker) noexcept
{
    PRESPsServiceWriterRW *rw = writerRW;
    const bool secureVolatile =
        rw->entity != nullptr && rw->entity->guid.objectId == PRES_PS_SECURE_VOLATILE_WRITER_OID;
    const bool oneReader = perReader != 0 && readerGuid != nullptr;
    /* One remote secure volatile reader's acknowledgement completes its
     * participant's key exchanges (PsKeyMaterialAck.h); a failed post is
     * logged there and retried by the next acknowledgement. */
    if (secureVolatile && oneReader) {
        (void)PRESPsService_onSecureVolatileWriterFirstUnackedSnChanged(service, rw->entity->guid.objectId, readerGuid,
                                                                        perReader, firstUnackedSn, worker);
    }
    /* The history's next-number out is not asked for (null): nothing here
     * reads it. Nor is the time given: the history reads the service's
     * clock (its own) only when it needs it, not on every acknowledgement. */
    if (!wslIsReliable(rw)) {
        return PRESWriterHistoryDriver_changeFirstUnackedSn(rw->writerHistoryDriver, nullptr, firstUnackedSn,
                                                            sessionIndex, readerGuid, perReader, nullptr, worker);
    }
    /* The counts around the change come with it, not from two more reads. */
    WslCounts before;
    WslCounts after;
    const int32_t result = PRESWriterHistoryDriver_changeFirstUnackedSnCounted(
        rw->writerHistoryDriver, nullptr, firstUnackedSn, sessionIndex, readerGuid, perReader, nullptr, before.v,
        after.v, worker);
    wslCheckQueue(service, rw, before, after, worker);
    /* Only the secure volatile writer asks for the number the whole
     * writer is acknowledged up to, so the others skip reading it. */
    const VRAKSequenceNumber acknowledged = secureVolatile && !oneReader
                                                ? wslAcknowledgedByAll(rw, *firstUnackedSn, sessionIndex, worker)
                                                : *firstUnackedSn;
    PRESPsService_unblockWriterWaitingForAcknowledgements(service, rw, worker);
    /* Every reader acknowledged up to there: the key-revision event, when
     * key revisions are in use, carries that number. */
    if (secureVolatile && !oneReader &&
        !PRESPsService_onSecureVolatileWriterFirstUnackedSnChanged(service, rw->entity->guid.objectId, nullptr, 0,
                                                                   &acknowledged, worker)) {
        return 0;
    }
    return result;
}

int32_t PRESPsService_completeBeAsynchPubBySample(struct PRESPsService *service, struct PRESPsServiceWriterRW *writerRW,
                                                  struct ZEPH_WriterHistory_Sample *sample, int32_t sessionIndex,
                                                  struct VRAKWorker *worker) noexcept
{
    ORXNtpTime now;
    detail::serviceNow(service, &now);
    const int32_t result = PRESWriterHistoryDriver_completeBeAsynchPubBySample(writerRW->writerHistoryDriver, sample,
                                                                               sessionIndex, &now, worker);
    PRESPsService_unblockWriterWaitingForAcknowledgements(service, writerRW, worker);
    return result;
}

int32_t PRESPsService_checkWriterSampleKeepDuration(struct PRESPsService *service,
                                                    struct PRESPsServiceWriterRW *writerRW,
                                                    struct VRAKSequenceNumber *firstNonElapsedSnOut,
                                                    struct ORXNtpTime *nextCheckTimeOut, const struct ORXNtpTime *now,
                                                    int32_t sessionIndex, struct VRAKWorker *worker) noexcept
{
    PRESPsServiceWriterRW *rw = writerRW;
    const VRAKSequenceNumber firstBefore = wslFirstNonReclaimable(rw, sessionIndex, worker);
    const WslCounts before = wslCounts(rw, worker);
    const int32_t result = PRESWriterHistoryDriver_checkSampleKeepDuration(
        rw->writerHistoryDriver, firstNonElapsedSnOut, nextCheckTimeOut, now, 1, &sessionIndex, worker);
    const VRAKSequenceNumber firstAfter = wslFirstNonReclaimable(rw, sessionIndex, worker);
    const WslCounts after = wslCounts(rw, worker);
    wslCheckQueue(service, rw, before, after, worker);
    if (wslSnBelow(firstBefore, firstAfter)) PRESPsService_unblockWriterWaitingForAcknowledgements(service, rw, worker);
    return result;
}

void PRESPsService_installWriterBookkeeping(struct PRESPsService *service) noexcept
{
    service->checkReliableQueueStatus = PRESPsService_checkReliableQueueStatus;
    service->firstUnackedSnChanged = wslSlotFirstUnackedSnChanged;
    service->completeBeAsynchPubBySample = PRESPsService_completeBeAsynchPubBySample;
    service->logWriterStatusInfo = PRESPsService_logWriterStatusInfo;
}

/* ---- Listener operations ------------------------------------------------------------------------ */

namespace zeph::pres::detail {

namespace {

/* Where the cookie's parts lie in the protocol writer's bytes. */
constexpr size_t COOKIE_SESSION_AT = sizeof(VRAKWeakReference);
constexpr size_t COOKIE_ROW_AT =
    (COOKIE_SESSION_AT + sizeof(int32_t) + alignof(void *) - 1) / alignof(void *) * alignof(void *);
static_assert(COOKIE_ROW_AT + sizeof(void *) <= COMMEND_WRITER_COOKIE_SIZE, "the writer cookie fits");

} // namespace

WriterCookie writerCookieOf(const void *cookie) noexcept
{
    const auto *bytes = static_cast<const uint8_t *>(cookie);
    WriterCookie c;
    memcpy(&c.writerRef, bytes, sizeof(c.writerRef));
    memcpy(&c.sessionIndex, bytes + COOKIE_SESSION_AT, sizeof(c.sessionIndex));
    memcpy(&c.row, bytes + COOKIE_ROW_AT, sizeof(c.row));
    return c;
}

void fillWriterCookie(uint8_t *cookie, const VRAKWeakReference &writerRef, int32_t sessionIndex,
                      PRESPsServiceWriterRW *row) noexcept
{
    memset(cookie, 0, COMMEND_WRITER_COOKIE_SIZE);
    memcpy(cookie, &writerRef, sizeof(writerRef));
    memcpy(cookie + COOKIE_SESSION_AT, &sessionIndex, sizeof(sessionIndex));
    memcpy(cookie + COOKIE_ROW_AT, &row, sizeof(row));
}

bool openCookieWriter(PRESPsService *service, const WriterCookie &cookie, const char *method, WriterAccess *access,
                      VRAKWorker *worker) noexcept
{
    return access->openRow(idleWriterCursor(service, worker), cookie.writerRef, true, method, worker);
}

int32_t writerSampleListenerOnFirstUnackedSnChange(const COMMENDWriterSampleListener *listener,
                                                   const VRAKSequenceNumber *virtualSn, const void *writerCookie,
                                                   const MIGRtpsGuid *readerGuid, int32_t perReader,
                                                   const VRAKSequenceNumber *sn, VRAKWorker *worker) noexcept
{
    const VRAKSequenceNumber *firstUnacked = sn != nullptr ? sn : virtualSn;
    if (firstUnacked == nullptr) return 1;
    PRESPsService *service = wslService(listener);
    const WriterCookie cookie = writerCookieOf(writerCookie);
    /* Called for every ACKNACK, with the writer's area held: the row the
     * cookie holds needs no cursor. A cookie without one opens the row. */
    if (cookie.row != nullptr) {
        PRESPsServiceWriterRW *rw = cookie.row;
        if (rw->entity == nullptr || rw->entity->state != PRES_PS_ENTITY_STATE_ENABLED) {
            PSW_LOG(ORX_LOG_BIT_ERROR, worker, WSL_FIRST_UNACKED, ORX_LOG_ALREADY_DESTROYED_s,
                    PRES_PS_SERVICE_WRITER_TABLE);
            return 0;
        }
        return PRESPsService_firstUnackedSnChanged(service, rw, firstUnacked, cookie.sessionIndex, readerGuid,
                                                   perReader, worker);
    }
    WriterAccess access;
    if (!openCookieWriter(service, cookie, WSL_FIRST_UNACKED, &access, worker)) return 0;
    return PRESPsService_firstUnackedSnChanged(service, access.rw, firstUnacked, cookie.sessionIndex, readerGuid,
                                               perReader, worker);
}

int32_t writerSampleListenerOnBeAsynchPubCompleted(const COMMENDWriterSampleListener *listener,
                                                   const void *writerCookie, const VRAKSequenceNumber *sn,
                                                   int32_t andPrior, VRAKWorker *worker) noexcept
{
    PRESPsService *service = wslService(listener);
    const WriterCookie cookie = writerCookieOf(writerCookie);
    WriterAccess access;
    if (!openCookieWriter(service, cookie, WSL_ASYNCH_PUB, &access, worker)) return 0;
    ORXNtpTime now;
    serviceNow(service, &now);
    PRESWriterHistoryDriver *driver = access.rw->writerHistoryDriver;
    const int32_t result =
        andPrior ? PRESWriterHistoryDriver_completeBeAsynchPubAndPrior(driver, sn, cookie.sessionIndex, &now, worker)
                 : PRESWriterHistoryDriver_completeBeAsynchPub(driver, sn, cookie.sessionIndex, &now, worker);
    PRESPsService_unblockWriterWaitingForAcknowledgements(service, access.rw, worker);
    return result & 1;
}

int32_t writerSampleListenerOnKeepDurationChange(const COMMENDWriterSampleListener *listener, const void *writerCookie,
                                                 const ORXNtpTime *keepDuration, const ORXNtpTime *,
                                                 VRAKWorker *worker) noexcept
{
    PRESPsService *service = wslService(listener);
    const WriterCookie cookie = writerCookieOf(writerCookie);
    WriterAccess access;
    if (!openCookieWriter(service, cookie, WSL_KEEP_DURATION, &access, worker)) return 0;
    PRESWriterHistoryDriver_scaleSampleKeepDuration(access.rw->writerHistoryDriver, cookie.sessionIndex, keepDuration,
                                                    worker);
    return 1;
}

/* A new keep duration is spread over the samples it covers (the batch
 * limit when batching, else the history's sample limit); without such a
 * limit the writer's share stays as it was. */
int32_t writerSampleListenerOnFirstNonElapsedSnUpdate(const COMMENDWriterSampleListener *listener,
                                                      const void *writerCookie,
                                                      VRAKSequenceNumber *firstNonElapsedSnInOut,
                                                      ORXNtpTime *nextElapseTimeOut, const ORXNtpTime *newKeepDuration,
                                                      const ORXNtpTime *now, VRAKWorker *worker) noexcept
{
    PRESPsService *service = wslService(listener);
    const WriterCookie cookie = writerCookieOf(writerCookie);
    WriterAccess access;
    if (!openCookieWriter(service, cookie, WSL_NON_ELAPSED, &access, worker)) return 0;
    PRESPsServiceWriterRW *rw = access.rw;
    if (newKeepDuration != nullptr) {
        PRESWriterHistoryDriver_scaleSampleKeepDuration(rw->writerHistoryDriver, cookie.sessionIndex, newKeepDuration,
                                                        worker);
        const int32_t batching = rw->enabledWriter != nullptr ? rw->enabledWriter->batchInForce.enable : 0;
        const int32_t maxBatches = rw->settings.writerResourceLimits.maxBatches;
        const int32_t covered =
            batching && maxBatches > 0 ? maxBatches : rw->settings.resourceLimitsQosPolicy.maxSamples;
        if (covered > 0) {
            PRESPsService_computeKeepDurationShare(&rw->keepDurationSlot, &rw->keepDurationSpinThreshold,
                                                   newKeepDuration, batching, maxBatches,
                                                   rw->settings.resourceLimitsQosPolicy.maxSamples);
        }
    }
    if (!PRESPsService_checkWriterSampleKeepDuration(service, rw, firstNonElapsedSnInOut, nextElapseTimeOut, now,
                                                     cookie.sessionIndex, worker)) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, WSL_NON_ELAPSED, ORX_LOG_ANY_FAILURE_s, "checkSampleKeepDuration");
        return 0;
    }
    return 1;
}

/* The session's window goes to the history, which gives back the
 * writer's effective one (the smallest of its sessions). The watermarks
 * scale with the window: when they move past the largest session count,
 * that is a crossing of its own, though no sample moved. */
int32_t writerSampleListenerOnSendWindowChange(const COMMENDWriterSampleListener *listener, const void *writerCookie,
                                               int32_t *samplesPerHeartbeat, int32_t sendWindowSize,
                                               VRAKWorker *worker) noexcept
{
    PRESPsService *service = wslService(listener);
    const WriterCookie cookie = writerCookieOf(writerCookie);
    WriterAccess access;
    if (!openCookieWriter(service, cookie, WSL_SEND_WINDOW, &access, worker)) return 0;
    PRESPsServiceWriterRW *rw = access.rw;
    const int32_t oldWindow = rw->sendWindowSize;
    int32_t oldHigh = 0, oldLow = 0;
    PRESPsServiceWriterRW_computeSendWindowScaledLimits(rw, &oldHigh, &oldLow, nullptr);
    PRESWriterHistoryDriver_setSendWindowSize(rw->writerHistoryDriver, &rw->sendWindowSize, sendWindowSize,
                                              cookie.sessionIndex);
    PRESPsServiceWriterRW_computeSendWindowScaledLimits(rw, nullptr, nullptr, samplesPerHeartbeat);
    if (rw->sendWindowSize == oldWindow) return 1;
    const WslCounts counts = wslCounts(rw, worker);
    int32_t high = 0, low = 0;
    PRESPsServiceWriterRW_computeSendWindowScaledLimits(rw, &high, &low, nullptr);
    const int32_t kind = PRESPsService_watermarkCrossing(counts.v[1], oldHigh, oldLow, high, low);
    if (kind == 0) return 1;
    return PRESPsService_postWatermarkChange(service, rw, kind, "CHANGE SEND_WINDOW", WSL_SEND_WINDOW, worker);
}

/* The protocol writer refreshes its view of the history: with a finite
 * lifespan or autopurge delay the expired entries go first; otherwise only
 * the first available numbers are read. */
namespace {

/* The queue update on an open writer row (in line in both of its callers:
 * the reliable writer's heartbeats ask it on every announcement). */
[[gnu::always_inline]] inline int32_t wslQueueUpdate(PRESPsService *service, PRESPsServiceWriterRW *rw,
                                                     int32_t sessionIndex, VRAKSequenceNumber *firstSnOut,
                                                     VRAKSequenceNumber *firstVirtualSnOut, VRAKWorker *worker) noexcept
{
    PRESWriterHistoryDriver *driver = rw->writerHistoryDriver;
    if (!ORXNtpTime_isInfinite(&rw->lifespanDuration)) {
        ORXNtpTime now;
        serviceNow(service, &now);
        (void)PRESWriterHistoryDriver_pruneExpiredEntries(driver, &now, 0, worker);
    }
    if (!PRESWriterHistoryDriver_getFirstAvailableSn(driver, firstSnOut, firstVirtualSnOut, 1, &sessionIndex, worker)) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, WSL_QUEUE_UPDATE, ORX_LOG_GET_FAILURE_s, "first available sequence number");
        return 0;
    }
    return 1;
}

/* The reliable writer asks with its writer record open, which shares the
 * writer row's area (the group's): the row the cookie holds is used in
 * place, without a cursor (also when a write made inside two writer
 * operations, a writer deleted and its announcement disposed through the
 * announcer, holds both of this thread's writer cursors). -1 when the
 * cookie holds no row. */
int32_t wslQueueUpdateOnRow(PRESPsService *service, const WriterCookie &cookie, VRAKSequenceNumber *firstSnOut,
                            VRAKSequenceNumber *firstVirtualSnOut, VRAKWorker *worker) noexcept
{
    PRESPsServiceWriterRW *rw = cookie.row;
    if (rw == nullptr) return -1;
    if (rw->entity == nullptr || rw->entity->state != PRES_PS_ENTITY_STATE_ENABLED) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, WSL_QUEUE_UPDATE, ORX_LOG_ALREADY_DESTROYED_s, PRES_PS_SERVICE_WRITER_TABLE);
        return 0;
    }
    return wslQueueUpdate(service, rw, cookie.sessionIndex, firstSnOut, firstVirtualSnOut, worker);
}

} // namespace

int32_t writerSampleListenerOnQueueUpdate(const COMMENDWriterSampleListener *listener, VRAKSequenceNumber *firstSnOut,
                                          VRAKSequenceNumber *firstVirtualSnOut, const void *writerCookie,
                                          VRAKWorker *worker) noexcept
{
    PRESPsService *service = wslService(listener);
    const WriterCookie cookie = writerCookieOf(writerCookie);
    const int32_t onRow = wslQueueUpdateOnRow(service, cookie, firstSnOut, firstVirtualSnOut, worker);
    if (onRow >= 0) return onRow;
    WriterAccess access;
    if (!openCookieWriter(service, cookie, WSL_QUEUE_UPDATE, &access, worker)) return 0;
    return wslQueueUpdate(service, access.rw, cookie.sessionIndex, firstSnOut, firstVirtualSnOut, worker);
}

/* The history walks every virtual writer of the APP_ACK itself and stops at
 * the first it refuses (those before stay applied). */
int32_t writerSampleListenerOnAppAck(const COMMENDWriterSampleListener *listener, const void *writerCookie,
                                     const MIGRtpsAppAck *appAck, const MIGRtpsGuid *readerGuid, const MIGRtpsGuid *,
                                     const ORXNtpTime *receptionTime, VRAKWorker *worker) noexcept
{
    PRESPsService *service = wslService(listener);
    const WriterCookie cookie = writerCookieOf(writerCookie);
    WriterAccess access;
    if (!openCookieWriter(service, cookie, WSL_APP_ACK, &access, worker)) return 0;
    PRESPsServiceWriterRW *rw = access.rw;
    const WslCounts before = wslCounts(rw, worker);
    MIGRtpsAppAck walk = *appAck; /* the walk moves the record's iteration */
    uint32_t reason = 0;
    if (!PRESWriterHistoryDriver_assertAppAck(rw->writerHistoryDriver, &reason, &walk, readerGuid, cookie.sessionIndex,
                                              receptionTime, worker)) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, WSL_APP_ACK, ORX_LOG_ANY_FAILURE_s, "assertAppAck");
        return 0;
    }
    const WslCounts after = wslCounts(rw, worker);
    wslCheckQueue(service, rw, before, after, worker);
    PRESPsService_unblockWriterWaitingForAcknowledgements(service, rw, worker);
    return 1;
}

} // namespace zeph::pres::detail
