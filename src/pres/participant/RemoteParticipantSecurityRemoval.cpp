/* Removal of a remote participant's pending-for-removal security record
 * (RemoteParticipantSecurityRemoval.h). */
#include "pres/participant/RemoteParticipantSecurityRemoval.h"

#include "pres/participant/ParticipantLogTemplates.h"
#include "pres/participant/Participant_impl.h"
#include "pres/participant/RemoteParticipantRecord.h"
#include "pres/participant/RemoteParticipantSecurityFinalize.h"
#include "vrak/table/Cursor.h"

// Finds the record under a table lock, empties it through its write area, then removes it, all
// with one cursor. The lock spans the search and the removal. A missing record counts as success,
// so a repeated call does no harm.
int32_t PRESParticipant_removeRemoteParticipantSecurityRecordWithKey(struct PRESParticipant *participant,
                                                                     const struct MIGRtpsGuid *guid,
                                                                     struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_removeRemoteParticipantSecurityRecordWithKey";
    static const char *const TABLE = "remoteParticipantSecurity";
    // The argument 1 asks for the table lock that VRAKCursor_unlockTable gives back below. On null
    // there is nothing to unlock or finish.
    VRAKCursor *cursor =
        PRESParticipant_startCursor(participant->remoteParticipantSecurityCursor, TABLE, 1, METHOD, worker);
    if (cursor == nullptr) return 0;
    const PRESRemoteParticipantSecurityKey key = {{guid->hostId, guid->appId, guid->instanceId},
                                                  PRES_REMOTE_PARTICIPANT_SECURITY_KIND_PENDING_FOR_REMOVAL};
    int32_t result = 1;
    if (VRAKCursor_gotoKeyEqual(cursor, nullptr, &key)) {
        /* What the record holds is released before it goes. */
        auto *rw = static_cast<PRESRemoteParticipantSecurityRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
        // Without a write area the finalization is skipped, but the removal is still tried.
        if (rw != nullptr) {
            (void)PRESParticipant_finalizeRemoteParticipantSecurityRW(participant, rw, &key, worker);
            // The write area is closed before the same cursor removes the record.
            VRAKCursor_finishReadWriteArea(cursor);
        }
        int32_t alreadyRemoved = 0;
        if (!VRAKCursor_removeRecord(cursor, nullptr, &alreadyRemoved)) {
            PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_REMOVE_TEMPLATE,
                                        "Remote %s record from table \"%s\".", "DP", TABLE);
            result = 0;
        }
    }
    // Every path that obtained the cursor comes through here, failed removal included; the table
    // is unlocked while the cursor is still in use.
    VRAKCursor_unlockTable(cursor);
    VRAKCursor_finish(cursor);
    return result;
}
