/* What the remote participant component's files share: starting a table
 * cursor with its failure logged, and the GUID words of the log lines. */
#ifndef disc_remoteParticipant_RemoteParticipant_impl_h
#define disc_remoteParticipant_RemoteParticipant_impl_h

#include <stdint.h>
#include <string.h>

#include "commend/facade/ProtocolService.h"
#include "event/generator/Generator.h"
#include "mig/rtps/Rtps.h"
#include "pres/participant/Participant.h"
#include "pres/PresLog.h"
#include "vrak/database/Database.h"
#include "vrak/table/Cursor.h"
#include "vrak/worker/Worker.h"

namespace zeph::disc::detail {

/* Object id of a participant in a GUID. */
constexpr uint32_t PARTICIPANT_OBJECT_ID = 0x000001C1u;

/* Names of the participant's remote participant tables in log lines. */
inline constexpr const char *REMOTE_TABLE = "remoteParticipant";
inline constexpr const char *PENDING_TABLE = "remoteParticipantPendingAuthentication";
inline constexpr const char *SECURITY_TABLE = "remoteParticipantSecurity";

/* The line of a handshake whose authentication completed and whose
 * admission failed ("DP" and the four GUID words). */
inline constexpr const char *HANDSHAKE_ADMISSION_FAILED =
    "Authentication of remote %s (GUID: 0x%08X,0x%08X,0x%08X:0x%08X) completed,but authorization failed to complete.";

/* A weak reference that names a record (a cleared one has no manager or
 * the slot 0xFFFFFFFF). */
inline bool validReference(const VRAKWeakReference &r) noexcept
{
    return r.manager != nullptr && r.slot != 0xFFFFFFFFu;
}

/* The worker's cursor of perWorker, started (and its table locked when
 * lock), or null with the failure logged naming table. */
inline VRAKCursor *startCursor(VRAKCursorPerWorker *perWorker, const char *table, bool lock, const char *method,
                               VRAKWorker *worker) noexcept
{
    VRAKCursor *cursor = nullptr;
    if (perWorker == nullptr || !VRAKCursorPerWorker_assertAndStartCursorFnc(perWorker, &cursor, nullptr, worker)) {
        PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, worker, method,
                          VRAK_LOG_CURSOR_START_FAILURE_s, table);
        return nullptr;
    }
    if (lock && !VRAKCursor_lockTable(cursor, nullptr)) {
        PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, worker, method,
                          VRAK_LOG_CURSOR_LOCK_TABLE_FAILURE_s, table);
        VRAKCursor_finish(cursor);
        return nullptr;
    }
    return cursor;
}

/* Posts size bytes of cookie, due at once, to listener on the event
 * generator of the participant's facade, the first identityLength bytes
 * naming the event; label names its activity. False without a generator
 * or when the post fails (the caller logs). */
inline bool postEventNow(PRESParticipant *participant, ORXEventListener *listener, const void *bytes, size_t size,
                         int32_t identityLength, const char *label) noexcept
{
    ORXEventGenerator *generator = participant->facade != nullptr ? participant->facade->eventGenerator : nullptr;
    if (generator == nullptr || size > sizeof(ORXEventCookie{}.u.bytes)) return false;
    ORXEventCookie cookie;
    memset(&cookie, 0, sizeof(cookie));
    memcpy(cookie.u.bytes, bytes, size);
    ORXEventActivityInfo activity;
    memset(&activity, 0, sizeof(activity));
    activity.activityResource.resource.kind = ORX_OSAPI_ACTIVITY_KIND_FIXED_TEXT;
    activity.activityResource.resource.format = label;
    const ORXNtpTime zero = {0, 0};
    return ORXEventGenerator_postEvent(generator, &zero, &zero, listener, &cookie, identityLength, &activity) == 1;
}

/* The same to the participant's event listener listenerIndex. */
inline bool postParticipantEventNow(PRESParticipant *participant, int listenerIndex, const void *bytes, size_t size,
                                    int32_t identityLength, const char *label) noexcept
{
    auto *listener = reinterpret_cast<ORXEventListener *>(&participant->eventListeners[listenerIndex]);
    return postEventNow(participant, listener, bytes, size, identityLength, label);
}

inline MIGRtpsGuid participantGuid(const MIGRtpsGuidPrefix &prefix) noexcept
{
    return MIGRtpsGuid{prefix.hostId, prefix.appId, prefix.instanceId, PARTICIPANT_OBJECT_ID};
}

inline bool samePrefix(const MIGRtpsGuidPrefix &a, const MIGRtpsGuidPrefix &b) noexcept
{
    return a.hostId == b.hostId && a.appId == b.appId && a.instanceId == b.instanceId;
}

} // namespace zeph::disc::detail

#endif /* disc_remoteParticipant_RemoteParticipant_impl_h */
