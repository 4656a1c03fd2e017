/* The reader activity listener: signs of life of a remote writer, the
 * delay of the reader's response to a writer's state request, and the
 * first heartbeat of a match.
 *
 * Records are entered in the order match, reader, remote writer (the
 * remote writer only for a short update, left before any listener runs);
 * the match and the reader stay held until the operation ends. */
#include <string.h>

#include "clock/Clock.h"
#include "commend/facade/ProtocolService.h"
#include "osapi/context/ActivityContext.h"
#include "osapi/process/Host.h"
#include "pres/participant/Participant.h"
#include "pres/psService/records/PsReaderListeners_impl.h"
#include "pres/psService/records/PsRemoteEndpointRecords.h"

namespace detail = zeph::pres::detail;
using detail::MatchAccess;
using detail::ReaderAccess;

namespace {

constexpr const char *RAL_INACTIVE = "PRESPsService_readerActivityListenerOnRemoteWriterInactive";
constexpr const char *RAL_ACTIVE = "PRESPsService_readerActivityListenerOnRemoteWriterActive";
constexpr const char *RAL_STATE_REQUEST = "PRESPsService_readerActivityListenerOnStateRequest";
constexpr const char *RAL_FIRST_HEARTBEAT = "PRESPsService_readerActivityListenerOnFirstHeartbeat";

constexpr detail::MatchOpenLogs RAL_LOGS = {ORX_LOG_BIT_REMOTE, false};

/* The reader and "LIVELINESS CHANGE" on the thread's activity context for
 * the length of the operation. */
class RalActivity {
public:
    RalActivity(const MIGRtpsGuid &reader, int32_t domainId) noexcept
    {
        guid_[0] = reader.hostId;
        guid_[1] = reader.appId;
        guid_[2] = reader.instanceId;
        guid_[3] = reader.objectId;
        const char *format = ORX_ADVLOG_CONTEXT_TEMPLATE_GUID_KI_DO_gsd[0].text;
        int32_t index = 0;
        entity_ = {ORX_OSAPI_ACTIVITY_KIND_GUID_FILTERED, format, params_};
        if (!ORXOsapiActivityContext_getParamList(params_, &index, 3, format, guid_, "DR", domainId)) {
            entity_.kind = ORX_OSAPI_ACTIVITY_KIND_NOT_PRINTED;
        }
        ORXOsapiActivityContext_enter(&entity_);
        ORXOsapiActivityContext_enter(&change_);
    }
    ~RalActivity()
    {
        ORXOsapiActivityContext_leave();
        ORXOsapiActivityContext_leave();
    }
    RalActivity(const RalActivity &) = delete;
    RalActivity &operator=(const RalActivity &) = delete;

private:
    uint32_t guid_[4] = {0, 0, 0, 0};
    uint64_t params_[3] = {0, 0, 0};
    ORXOsapiActivityContextResource entity_ = {};
    ORXOsapiActivityContextResource change_ = {ORX_OSAPI_ACTIVITY_KIND_FIXED_TEXT, "LIVELINESS CHANGE", nullptr};
};

/* The reader's GUID of a match: the participant's prefix with the match
 * key's reader object id. */
MIGRtpsGuid ralReaderGuid(const PRESPsService *service, uint32_t readerObjectId) noexcept
{
    MIGRtpsGuid guid = {0, 0, 0, readerObjectId};
    const PRESParticipant *participant = service->core.participant;
    if (participant != nullptr) {
        guid.hostId = participant->guid.hostId;
        guid.appId = participant->guid.appId;
        guid.instanceId = participant->guid.instanceId;
    }
    return guid;
}

int32_t ralDomainId(const PRESPsService *service) noexcept
{
    return service->core.participant != nullptr ? service->core.participant->property.domainId : 0;
}

/* The remote writer's last activity is now (facade's internal clock);
 * false (logged) when its row cannot be had. */
bool ralTouchRemoteWriter(PRESPsService *service, const VRAKWeakReference &ref, VRAKWorker *worker) noexcept
{
    const char *table = PRES_PS_SERVICE_REMOTE_WRITER_TABLE;
    VRAKCursor *c = nullptr;
    if (service->remoteWriterCursor == nullptr ||
        !VRAKCursorPerWorker_assertAndStartCursorFnc(service->remoteWriterCursor, &c, nullptr, worker)) {
        PSR_LOG(ORX_LOG_BIT_ERROR, worker, RAL_ACTIVE, VRAK_LOG_CURSOR_START_FAILURE_s, table);
        return false;
    }
    bool ok = false;
    if (!VRAKCursor_gotoWeakReference(c, nullptr, &ref)) {
        PSR_LOG(ORX_LOG_BIT_REMOTE, worker, RAL_ACTIVE, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, table);
    } else {
        auto *rw = static_cast<PRESPsServiceRemoteWriterRW *>(VRAKCursor_modifyReadWriteArea(c, nullptr));
        if (rw == nullptr) {
            PSR_LOG(ORX_LOG_BIT_ERROR, worker, RAL_ACTIVE, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, table);
        } else {
            ORXNtpTime now = {0, 0};
            if (service->internalClock != nullptr) (void)service->internalClock->getTime(service->internalClock, &now);
            detail::storeLastActivity(&rw->lastActivityTime, now);
            VRAKCursor_finishReadWriteArea(c);
            ok = true;
        }
    }
    VRAKCursor_finish(c);
    return ok;
}

/* The remote-writer-active status through the reader's chain (never to
 * the service listener for the kinds it does not hear of). */
void ralDeliverRemoteWriterActive(PRESPsServiceReaderRW *rw, const MIGRtpsGuid &sessionGuid,
                                  VRAKWorker *worker) noexcept
{
    const detail::ListenerLevel level = detail::chooseReaderLevel(rw, PRES_PS_STATUS_REMOTE_WRITER_ACTIVE);
    bool called = false;
    if (level.listener != nullptr && level.listener->onReaderStatus7 != nullptr) {
        level.listener->onReaderStatus7(level.listener, rw->entity, &sessionGuid, worker);
        called = true;
    }
    PRESStatusCondition_trigger(&rw->entity->statusCondition, PRES_PS_STATUS_REMOTE_WRITER_ACTIVE, called ? 1 : 0,
                                worker);
}

} // namespace

int32_t zeph::pres::detail::readerActivityListenerOnRemoteWriterInactive(const COMMENDReaderActivityListener *,
                                                                         const void *, VRAKWorker *worker) noexcept
{
    /* Loss of liveliness belongs to the reader's liveliness check. */
    PSR_LOG(ORX_LOG_BIT_ERROR, worker, RAL_INACTIVE, ORX_LOG_ANY_FAILURE_s, "shouldn't called\n");
    return 0;
}

int32_t zeph::pres::detail::readerActivityListenerOnRemoteWriterActive(const COMMENDReaderActivityListener *listener,
                                                                       const void *cookie, VRAKWorker *worker) noexcept
{
    auto *service = static_cast<PRESPsService *>(listener->userData);
    if (service == nullptr || cookie == nullptr) return 0;
    MatchAccess match;
    if (!openMatch(service, cookie, RAL_ACTIVE, RAL_LOGS, &match, worker)) return 0;
    const RalActivity activity(ralReaderGuid(service, match.key->localObjectId), ralDomainId(service));
    if (matchUnlinked(match.rw)) return 0;
    ReaderAccess reader;
    if (!openReaderRow(service, match.ro->localEndpointRef, RAL_ACTIVE, ORX_LOG_GET_FAILURE_s, &reader, worker)) {
        return 0;
    }
    const MIGRtpsGuid writer = matchRemoteWriterGuid(*match.key, *match.ro);
    const bool reactivated = match.rw->_state == PRES_PS_MATCH_STATE_NOT_ALIVE;
    if (reactivated) {
        PRESReturnCode_t reason = PRES_RETURN_ERROR;
        int32_t sessions = -1;
        (void)updateReaderRemoteWriterMatches(service, &reason, &sessions, reader.rw, writer,
                                              &match.ro->remoteEndpointRef, MATCH_ACTION_UPDATE_LIVELINESS, worker);
        if (match.rw->_state != PRES_PS_MATCH_STATE_ALIVE) {
            if (reason != PRES_RETURN_NOT_FOUND) {
                PSR_LOG(ORX_LOG_BIT_ERROR, worker, RAL_ACTIVE, ORX_LOG_ANY_FAILURE_s,
                        "update liveliness for valid local reader remote writer matches");
            }
            return 0;
        }
    }
    if (!ralTouchRemoteWriter(service, match.ro->remoteEndpointRef, worker)) return 0;
    if (reactivated) reportBecameActive(service, reader.rw, writer, RAL_ACTIVE, worker);
    ralDeliverRemoteWriterActive(reader.rw, match.key->remoteGuid, worker);
    if (reactivated) {
        PRESReturnCode_t reason = PRES_RETURN_ERROR;
        int32_t sessions = -1;
        if (!updateReaderRemoteWriterMatches(service, &reason, &sessions, reader.rw, writer,
                                             &match.ro->remoteEndpointRef, MATCH_ACTION_TRIGGER_HISTORICAL_WAIT,
                                             worker) &&
            reason != PRES_RETURN_NOT_FOUND) {
            PSR_LOG(ORX_LOG_BIT_ERROR, worker, RAL_ACTIVE, ORX_LOG_ANY_FAILURE_s,
                    "trigger wait for historical data for valid local reader remote writer matches");
        }
    }
    return 1;
}

namespace {

/* The reader's response delay range through the match row (an
 * information without the range); false when a row cannot be read. Out of
 * line: the range held in the information needs none of its records. */
[[gnu::noinline]] bool ralDelaysFromRows(PRESPsService *service, const void *cookie, ORXNtpTime *lower,
                                         ORXNtpTime *upper, VRAKWorker *worker) noexcept
{
    /* Only the match's read-only part is read: its reader. */
    VRAKWeakReference readerRef;
    {
        MatchAccess match;
        if (!detail::openMatch(service, cookie, RAL_STATE_REQUEST, {ORX_LOG_BIT_WARNING, false}, &match, worker)) {
            return false;
        }
        readerRef = match.ro->localEndpointRef;
    }
    ReaderAccess reader;
    if (!detail::openReaderRow(service, readerRef, RAL_STATE_REQUEST, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, &reader,
                               worker)) {
        return false;
    }
    *lower = reader.rw->minResponseDelay;
    *upper = reader.rw->maxResponseDelay;
    return true;
}

} // namespace

/* Called for each HEARTBEAT that asks for an answer: the delay range comes
 * from the activity information where it is held there (no row entered). */
int32_t zeph::pres::detail::readerActivityListenerOnStateRequest(const COMMENDReaderActivityListener *listener,
                                                                 ORXNtpTime *fireTime, ORXNtpTime *snooze,
                                                                 const ORXNtpTime *baseTime, const void *cookie,
                                                                 VRAKWorker *worker) noexcept
{
    auto *service = static_cast<PRESPsService *>(listener->userData);
    if (service == nullptr || cookie == nullptr || baseTime == nullptr || fireTime == nullptr || snooze == nullptr) {
        return 0;
    }
    ORXNtpTime lower = {0, 0}, upper = {0, 0};
    const auto *info = static_cast<const uint8_t *>(cookie);
    if (!readReaderActivityDelays(info, &lower, &upper)) {
        if (!ralDelaysFromRows(service, cookie, &lower, &upper, worker)) return 0;
    }
    if (lower.sec == 0 && lower.frac == 0 && upper.sec == 0 && upper.frac == 0) return 0;
    ORXNtpTime delay = {0, 0};
    ORXOsapiHost_generateRandomTime(&delay, &lower, &upper);
    ORXNtpTime_add(fireTime, baseTime, &delay);
    *snooze = ORXNtpTime{0, 0};
    return 1;
}

int32_t zeph::pres::detail::readerActivityListenerOnFirstHeartbeat(const COMMENDReaderActivityListener *listener,
                                                                   const void *cookie,
                                                                   const VRAKSequenceNumber *lastAnnouncedSn,
                                                                   VRAKWorker *worker) noexcept
{
    auto *service = static_cast<PRESPsService *>(listener->userData);
    if (service == nullptr || cookie == nullptr || lastAnnouncedSn == nullptr) return 0;
    MatchAccess match;
    if (!openMatch(service, cookie, RAL_FIRST_HEARTBEAT, RAL_LOGS, &match, worker) || matchUnlinked(match.rw)) {
        return 0;
    }
    ReaderAccess reader;
    if (!openReaderRow(service, match.ro->localEndpointRef, RAL_FIRST_HEARTBEAT, ORX_LOG_GET_FAILURE_s, &reader,
                       worker)) {
        return 0;
    }
    PRESPsServiceMatchingRW *m = match.rw;
    if (!historicalTargetUnset(m)) return 1;
    m->historicalLastSn = *lastAnnouncedSn;
    /* The matched status of a reader related to a local writer waits for
     * the writer's first heartbeat. */
    if (m->relatedMatchRef.manager != nullptr && m->relatedMatchRef.slot != static_cast<uint32_t>(-1)) {
        (void)deliverSubscriptionMatched(reader.rw, worker);
    }
    /* The historical data may all be here already. */
    return passHistoricalTarget(m, reader.rw, RAL_FIRST_HEARTBEAT, worker) ? 1 : 0;
}
