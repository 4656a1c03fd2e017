/* What the remote participant component's files share: starting a table
 * cursor with its failure logged, and the GUID words of the log lines. */
#ifndef disc_remoteParticipant_RemoteParticipant_impl_h
#define disc_remoteParticipant_RemoteParticipant_impl_h

#include <stdint.h>

#include "mig/rtps/Rtps.h"
#include "pres/PresLog.h"
#include "vrak/database/Database.h"
#include "vrak/table/Cursor.h"
#include "vrak/worker/Worker.h"

namespace zeph::disc::detail {

/* Object id of a participant in a GUID. */
constexpr uint32_t PARTICIPANT_OBJECT_ID = 0x000001C1u;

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
