/* The writer activity listener: the reliable writer's news about one
 * matched remote reader (it stopped answering heartbeats, it answered
 * again, a NACK asks when to respond) and about the acknowledgement mode
 * of the writer's readers.
 *
 * Each remote reader the reliable writer holds carries a match cookie
 * (WriterMatchCookie: the match row's key and the session index) which
 * the writer hands back. Lock order, one for every writer-side path of the
 * service: the writer row first, then its match row. The reliable writer
 * calls inactive and active with the writer's exclusive area held already
 * (its records share that area), so the match is looked up without its
 * area, the writer row is opened, and only then is the match row entered
 * to change its state. The statuses that follow go to the application's
 * listeners with both rows held. */
#include <stddef.h>
#include <string.h>

#include "commend/facade/ProtocolService.h"
#include "commend/srw/SrWriterServiceRecords.h"
#include "osapi/process/Host.h"
#include "pres/psService/protocol/PsWriterHistoryListener.h"
#include "pres/psService/localEndpoint/PsMatchStatus.h"
#include "pres/psService/records/PsServiceCore.h"
#include "pres/psService/localEndpoint/PsTopicQueryDispatch.h"
#include "pres/psService/records/PsRemoteEndpointRecords.h"
#include "pres/psService/records/PsWriterListeners_impl.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverAck.h"
#include "vrak/table/Cursor.h"

namespace detail = zeph::pres::detail;
using detail::WriterAccess;
using detail::WriterMatchCookie;

namespace {

constexpr const char *WAL_INACTIVE = "PRESPsService_writerActivityListenerOnRemoteReaderInactive";
constexpr const char *WAL_ACTIVE = "PRESPsService_writerActivityListenerOnRemoteReaderActive";
constexpr const char *WAL_ACK_MODE = "PRESPsService_writerActivityListenerOnRemoteReaderAckModeChanged";
/* The writer table's cursor handle of the ack-mode listener: no service
 * operation holds it while it calls into a protocol writer. */
constexpr int32_t WAL_ACK_MODE_HANDLE = 6;

static_assert(sizeof(WriterMatchCookie) <= COMMEND_SR_WRITER_SERVICE_PRESENTATION_INFO_SIZE,
              "the match cookie fits the protocol writer's presentation information");

bool walIsZero(const ORXNtpTime &t) noexcept { return t.sec == 0 && t.frac == 0; }

PRESPsService *walService(const COMMENDWriterActivityListener *listener) noexcept
{
    return static_cast<PRESPsService *>(listener->userData);
}

/* The writer row and the match row of a match cookie. */
struct WalMatch {
    WriterMatchCookie cookie{};
    WriterAccess writer;
    VRAKCursor *matchCursor = nullptr;
    const PRESPsServiceMatchingRO *ro = nullptr;
    PRESPsServiceMatchingRW *rw = nullptr;

    WalMatch() = default;
    WalMatch(const WalMatch &) = delete;
    WalMatch &operator=(const WalMatch &) = delete;
    ~WalMatch()
    {
        if (rw != nullptr) VRAKCursor_finishReadWriteArea(matchCursor);
        if (matchCursor != nullptr) VRAKCursor_finish(matchCursor);
        writer.release();
    }
};

/* Finds the match (key only, no area), opens its writer (enabled), then
 * enters the match row when modify is set. False (logged) on failure. */
bool walOpen(PRESPsService *service, const void *remoteReader, bool modify, const char *method, WalMatch *m,
             VRAKWorker *worker) noexcept
{
    memcpy(&m->cookie, remoteReader, sizeof(m->cookie));
    if (!detail::startCursor(service->writerMatchingCursor, &m->matchCursor, PRES_PS_SERVICE_WRITER_MATCHING_TABLE,
                             method, worker)) {
        return false;
    }
    const PRESPsServiceMatchingKey key = {m->cookie.remoteReaderGuid, m->cookie.writerObjectId};
    if (!VRAKCursor_gotoKeyEqual(m->matchCursor, nullptr, &key)) {
        PSW_LOG(ORX_LOG_BIT_LOCAL, worker, method, VRAK_LOG_CURSOR_GOTO_KEY_FAILURE_s,
                PRES_PS_SERVICE_WRITER_MATCHING_TABLE);
        return false;
    }
    m->ro = static_cast<const PRESPsServiceMatchingRO *>(VRAKCursor_getReadOnlyAreaFnc(m->matchCursor));
    if (m->ro == nullptr) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_GET_READ_ONLY_AREA_FAILURE_s,
                PRES_PS_SERVICE_WRITER_MATCHING_TABLE);
        return false;
    }
    if (!m->writer.openRow(service->writerCursor, m->ro->localEndpointRef, true, method, worker)) return false;
    if (!modify) return true;
    m->rw = static_cast<PRESPsServiceMatchingRW *>(VRAKCursor_modifyReadWriteArea(m->matchCursor, nullptr));
    if (m->rw == nullptr) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_MODIFY_FAILURE_s,
                PRES_PS_SERVICE_WRITER_MATCHING_TABLE);
        return false;
    }
    return true;
}

void walLogChange(const char *method, const char *change, const MIGRtpsGuid &g, VRAKWorker *worker) noexcept
{
    PSW_LOG(ORX_LOG_BIT_LOCAL, worker, method, PRES_LOG_PS_SERVICE_LIVELINESS_CHANGE_sssg, "local writer", change,
            "remote reader", g.hostId, g.appId, g.instanceId, g.objectId);
}

/* An application-acknowledging pair tells the history whether the reader
 * is active (its acknowledgements are then awaited). */
bool walHistoryActivity(const WalMatch &m, int32_t active, const char *what, const char *method,
                        VRAKWorker *worker) noexcept
{
    if (m.rw->historyAcknowledgmentMode == 0) return true;
    if (PRESWriterHistoryDriver_assertRemoteReader(m.writer.rw->writerHistoryDriver, &m.rw->historyVirtualGuid, nullptr,
                                                   1, active, m.cookie.sessionIndex, worker)) {
        return true;
    }
    PSW_LOG(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ASSERT_FAILURE_s, what);
    return false;
}

void walStatusReport(PRESPsService *service, const WalMatch &m, VRAKWorker *worker) noexcept
{
    if (service->logWriterStatusInfo == nullptr ||
        !ORXLog_isOn(PRESLog_g_instrumentationMask, PRESLog_g_submoduleMask, ORX_LOG_BIT_REMOTE,
                     PRES_SUBMODULE_MASK_PS_WRITER, worker)) {
        return;
    }
    service->logWriterStatusInfo(service, m.writer.rw, &m.cookie.remoteReaderGuid, 0, worker);
}

/* A reader active again gets its topic queries dispatched to the writer
 * (an event, with the reader's dispatch stamp) when the service dispatches
 * topic queries at all. A remote reader row that is gone skips it (the
 * match is removed next); false only when the event cannot be posted. */
bool walPostTopicQueryDispatch(PRESPsService *service, const WalMatch &m, VRAKWorker *worker) noexcept
{
    if (service->dispatchMatchingTopicQueries == nullptr) return true;
    VRAKCursor *readers = nullptr;
    if (!detail::startCursor(service->remoteReaderCursor, &readers, PRES_PS_SERVICE_REMOTE_READER_TABLE, WAL_ACTIVE,
                             worker)) {
        return false;
    }
    int64_t stamp = 0;
    const bool found = VRAKCursor_gotoWeakReference(readers, nullptr, &m.ro->remoteEndpointRef) &&
                       VRAKCursor_copyReadWriteArea(readers, nullptr, &stamp, (int32_t)sizeof(stamp),
                                                    (int32_t)offsetof(PRESPsServiceRemoteReaderRW, dispatchStamp), 0);
    VRAKCursor_finish(readers);
    if (!found) {
        PSW_LOG(ORX_LOG_BIT_REMOTE, worker, WAL_ACTIVE, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s,
                PRES_PS_SERVICE_REMOTE_READER_TABLE);
        return true;
    }
    const PRESPsServiceMatchingKey key = {m.cookie.remoteReaderGuid, m.cookie.writerObjectId};
    return PRESPsService_postActiveRemoteReaderDispatchTopicQueries(service, &key, stamp, worker) != 0;
}

} // namespace

namespace zeph::pres::detail {

/* An ALIVE match becomes NOT_ALIVE with its liveliness-changed status; the
 * status report (REMOTE level) runs for every report of a linked match. */
int32_t writerActivityListenerOnRemoteReaderInactive(const COMMENDWriterActivityListener *listener,
                                                     const void *remoteReader, VRAKWorker *worker) noexcept
{
    PRESPsService *service = walService(listener);
    WalMatch m;
    if (!walOpen(service, remoteReader, true, WAL_INACTIVE, &m, worker)) return 0;
    if ((m.rw->_state & PRES_PS_MATCH_STATE_NEVER_LINKED) != 0) return 0;
    if (m.rw->_state == PRES_PS_MATCH_STATE_ALIVE) {
        m.rw->_state = PRES_PS_MATCH_STATE_NOT_ALIVE;
        PRESPsService_updateLocalWriterMatchStatus(service, m.writer.rw, &m.cookie.remoteReaderGuid, 1,
                                                   PRES_PS_MATCH_STATE_CHANGE_BECAME_INACTIVE, worker);
        walLogChange(WAL_INACTIVE, "BECAME_INACTIVE", m.cookie.remoteReaderGuid, worker);
        if (!walHistoryActivity(m, 0, "inactive remote reader", WAL_INACTIVE, worker)) return 0;
    }
    walStatusReport(service, m, worker);
    return 1;
}

/* A NOT_ALIVE match becomes ALIVE again; any other state stays. */
int32_t writerActivityListenerOnRemoteReaderActive(const COMMENDWriterActivityListener *listener,
                                                   const void *remoteReader, VRAKWorker *worker) noexcept
{
    PRESPsService *service = walService(listener);
    WalMatch m;
    if (!walOpen(service, remoteReader, true, WAL_ACTIVE, &m, worker)) return 0;
    if ((m.rw->_state & PRES_PS_MATCH_STATE_NEVER_LINKED) != 0) return 0;
    if ((m.rw->_state & PRES_PS_MATCH_STATE_NOT_ALIVE) == 0) return 1;
    m.rw->_state = PRES_PS_MATCH_STATE_ALIVE;
    PRESPsService_updateLocalWriterMatchStatus(service, m.writer.rw, &m.cookie.remoteReaderGuid, 1,
                                               PRES_PS_MATCH_STATE_CHANGE_BECAME_ACTIVE, worker);
    walLogChange(WAL_ACTIVE, "BECAME_ACTIVE", m.cookie.remoteReaderGuid, worker);
    if (!walPostTopicQueryDispatch(service, m, worker)) return 0;
    return walHistoryActivity(m, 1, "active remote reader", WAL_ACTIVE, worker) ? 1 : 0;
}

/* 1 with *fireTimeOut = now + a random delay between the writer's minimum
 * and maximum NACK response delays; 0 (respond at once) when both are 0.
 * Called for every NACK with the writer's area held: the delays are read
 * through the match cookie (no row opened, no lock taken). */
int32_t writerActivityListenerOnStateRequest(const COMMENDWriterActivityListener *, ORXNtpTime *fireTimeOut,
                                             ORXNtpTime *snoozeOut, const ORXNtpTime *now, const void *remoteReader,
                                             VRAKWorker *) noexcept
{
    const PRESPsWriterProtocolSettings *protocol = nullptr;
    memcpy(&protocol, static_cast<const uint8_t *>(remoteReader) + offsetof(WriterMatchCookie, protocol),
           sizeof(protocol));
    if (protocol == nullptr) return 0;
    const PRESPsWriterProtocolSettings &w = *protocol;
    if (walIsZero(w.minNackResponseDelay) && walIsZero(w.maxNackResponseDelay)) return 0;
    ORXNtpTime delay;
    ORXOsapiHost_generateRandomTime(&delay, &w.minNackResponseDelay, &w.maxNackResponseDelay);
    ORXNtpTime_add(fireTimeOut, now, &delay);
    ORXNtpTime_setZero(snoozeOut);
    return 1;
}

int32_t writerActivityListenerOnRemoteReaderAckModeChanged(const COMMENDWriterActivityListener *listener,
                                                           const void *writerCookie, int32_t someAckPositively,
                                                           int32_t someDoNotAckPositively, VRAKWorker *worker) noexcept
{
    PRESPsService *service = walService(listener);
    const WriterCookie cookie = writerCookieOf(writerCookie);
    /* A handle of its own: linking reaches here holding the first one on
     * this row, destroying the writer (removing its matched readers) the
     * second, and a match removal the fifth. Restarting a cursor the
     * caller holds would drop its table lock without leaving the area. */
    VRAKCursorPerWorker *perWorker = service->core.cursors[PRES_PS_SERVICE_TABLE_WRITER][WAL_ACK_MODE_HANDLE];
    if (perWorker == nullptr) perWorker = service->writerSecondCursor; /* a service without the handle */
    WriterAccess access;
    if (!access.openRow(perWorker, cookie.writerRef, true, WAL_ACK_MODE, worker)) return 0;
    const int32_t wasKeepDuration = access.rw->keepDurationMode;
    access.rw->keepDurationMode = someDoNotAckPositively;
    if (!PRESWriterHistoryDriver_setSampleKeepDurationMode(access.rw->writerHistoryDriver, 1, &cookie.sessionIndex,
                                                           someAckPositively, someDoNotAckPositively, worker)) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, WAL_ACK_MODE, ORX_LOG_ANY_FAILURE_s, "setAckMode");
        return 0;
    }
    /* Entering the keep-duration mode starts the auto-acknowledgement
     * delay event, which re-arms itself until the mode is left. */
    if (!wasKeepDuration && someDoNotAckPositively &&
        !PRESPsService_postWriterAutoAckDelayEvent(service, access.rw, cookie.sessionIndex)) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, WAL_ACK_MODE, ORX_LOG_ADD_FAILURE_s, "auto ack delay event");
    }
    return 1;
}

} // namespace zeph::pres::detail
