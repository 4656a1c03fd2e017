/* Remote participant iteration. See ParticipantRemoteIteration.h. */
#include "pres/participant/ParticipantRemoteIteration.h"

#include <string.h>

#include "pres/participant/Participant_impl.h"
#include "vrak/database/Database.h"
#include "vrak/table/Cursor.h"
#include "vrak/worker/Worker.h"

namespace {

const char *remoteTable() noexcept { return PRES_PARTICIPANT_TABLE_NAMES[PRES_PARTICIPANT_TABLE_REMOTE_PARTICIPANT]; }

const char *remoteSecurityTable() noexcept
{
    return PRES_PARTICIPANT_TABLE_NAMES[PRES_PARTICIPANT_TABLE_REMOTE_PARTICIPANT_SECURITY];
}

/* The table's exclusive area, read through a cursor started and finished
 * at once; null when the table does not exist (silent) or the cursor
 * cannot start (logged). */
VRAKExclusiveArea *remoteTableArea(PRESParticipant *participant, const char *method, VRAKWorker *worker) noexcept
{
    if (participant->remoteParticipantCursor == nullptr) return nullptr;
    VRAKCursor *cursor =
        PRESParticipant_startCursor(participant->remoteParticipantCursor, remoteTable(), 0, method, worker);
    if (cursor == nullptr) return nullptr;
    VRAKExclusiveArea *area = VRAKCursor_getTableEAFnc(cursor);
    VRAKCursor_finish(cursor);
    return area;
}

/* With security plug-ins: the crypto handle of the remote's security
 * record once authenticated, else null (*authorized, when given, 1 then);
 * false (logged) on a failure. */
bool authenticatedCryptoHandle(PRESParticipant *participant, const PRESRemoteParticipantRW &remote, void **out,
                               VRAKWorker *worker, int32_t *authorized = nullptr,
                               const char *method = "PRESParticipant_getNextRemoteParticipant",
                               int32_t *state = nullptr) noexcept
{
    *out = nullptr;
    if (authorized != nullptr) *authorized = 0;
    if (state != nullptr) *state = PRES_REMOTE_PARTICIPANT_AUTHENTICATION_UNINITIATED;
    const VRAKWeakReference &wr = remote.mainSecurity;
    if (wr.manager == nullptr || wr.slot == VRAK_WEAK_REFERENCE_SLOT_NONE) return true;
    VRAKCursor *cursor = PRESParticipant_startCursor(participant->remoteParticipantSecurityCursor,
                                                     remoteSecurityTable(), 0, method, worker);
    if (cursor == nullptr) return false;
    bool ok = false;
    PRESRemoteParticipantSecurityRW security;
    memset(&security, 0, sizeof(security));
    if (!VRAKCursor_gotoWeakReference(cursor, nullptr, &wr)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, method, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, remoteSecurityTable());
    } else if (!VRAKCursor_copyReadWriteArea(cursor, nullptr, &security, (int32_t)sizeof(security), 0, 0)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, method, VRAK_LOG_CURSOR_COPY_FAILURE_s, remoteSecurityTable());
    } else {
        ok = true;
        if (state != nullptr) *state = security.state;
        if (security.state == PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED) {
            *out = security.cryptoHandle;
            if (authorized != nullptr) *authorized = 1;
        }
    }
    VRAKCursor_finish(cursor);
    return ok;
}

} // namespace

int32_t PRESParticipant_lockTable(struct PRESParticipant *participant, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_lockTable";
    VRAKExclusiveArea *area = remoteTableArea(participant, METHOD, worker);
    if (area == nullptr) return 0;
    if (!VRAKWorker_enterExclusiveArea(worker, nullptr, area)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_SEMAPHORE_TAKE_FAILURE);
        return 0;
    }
    return 1;
}

int32_t PRESParticipant_unlockTable(struct PRESParticipant *participant, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_unlockTable";
    VRAKExclusiveArea *area = remoteTableArea(participant, METHOD, worker);
    if (area == nullptr) return 0;
    if (!VRAKWorker_leaveExclusiveArea(worker, nullptr, area)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_SEMAPHORE_GIVE_FAILURE);
        return 0;
    }
    return 1;
}

int32_t PRESParticipant_beginGetRemoteParticipants(struct PRESParticipant *participant, struct VRAKCursor **cursor,
                                                   int32_t *recordCount, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_beginGetRemoteParticipants";
    *cursor = nullptr;
    if (!PRESParticipant_lockTable(participant, worker)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_GET_FAILURE_s, "PRESParticipant_lockTable");
        return 0;
    }
    VRAKCursor *c =
        PRESParticipant_startCursor(participant->remoteParticipantSecondCursor, remoteTable(), 0, METHOD, worker);
    if (c == nullptr) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_GET_FAILURE_s,
                               "PRESParticipant_getRemoteParticipantIterator");
        (void)PRESParticipant_unlockTable(participant, worker);
        return 0;
    }
    (void)VRAKCursor_gotoTopFnc(c);
    *cursor = c;
    *recordCount = VRAKCursor_getTableRecordCountFnc(c);
    return 1;
}

int32_t PRESParticipant_getNextRemoteParticipant(struct PRESParticipant *participant, struct MIGRtpsGuidPrefix *prefix,
                                                 void **securityInfo, PRESReturnCode_t *failReason, int32_t *state,
                                                 struct VRAKCursor *cursor, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_getNextRemoteParticipant";
    *failReason = PRES_RETURN_ERROR;
    if (state != nullptr) *state = 0;
    if (!VRAKCursor_gotoNextFnc(cursor)) {
        *failReason = PRES_RETURN_OK;
        return 0;
    }
    const auto *key = static_cast<const MIGRtpsGuidPrefix *>(VRAKCursor_getKeyFnc(cursor));
    if (key == nullptr) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                    "Remote %s key from \"%s\" table.\n", "DP", remoteTable());
        return 0;
    }
    auto *rw = static_cast<PRESRemoteParticipantRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
    if (rw == nullptr) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE,
                                    "Remote %s record in \"%s\" table.\n", "DP", remoteTable());
        return 0;
    }
    const PRESRemoteParticipantRW remote = *rw;
    VRAKCursor_finishReadWriteArea(cursor);
    if (remote.state == 0 && state == nullptr) return 1;
    if (state != nullptr) *state = remote.state;
    *prefix = *key;
    if (securityInfo != nullptr) {
        if (!participant->property.securityPluginsLoaded) {
            *securityInfo = remote.securityInfo;
        } else if (!authenticatedCryptoHandle(participant, remote, securityInfo, worker)) {
            return 0;
        }
    }
    return 1;
}

int32_t PRESParticipant_endGetRemoteParticipants(struct PRESParticipant *participant, struct VRAKCursor *cursor,
                                                 struct VRAKWorker *worker) noexcept
{
    if (cursor != nullptr) VRAKCursor_finish(cursor);
    if (!PRESParticipant_unlockTable(participant, worker)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, "PRESParticipant_endGetRemoteParticipants", ORX_LOG_GET_FAILURE_s,
                               "PRESParticipant_unLockTable");
        return 0;
    }
    return 1;
}

int32_t PRESParticipant_getRemoteParticipantPeerInfo(struct PRESParticipant *participant, uint16_t *vendorId,
                                                     int32_t *authorized, const struct MIGRtpsGuidPrefix *prefix,
                                                     struct VRAKWorker *worker) noexcept
{
    return PRESParticipant_getRemoteParticipantSecurityStatus(participant, vendorId, authorized, nullptr, prefix,
                                                              worker);
}

int32_t PRESParticipant_getRemoteParticipantSecurityStatus(struct PRESParticipant *participant, uint16_t *vendorId,
                                                           int32_t *authorized, int32_t *status,
                                                           const struct MIGRtpsGuidPrefix *prefix,
                                                           struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_getRemoteParticipantPeerInfo";
    *vendorId = 0;
    *authorized = 0;
    if (status != nullptr) *status = PRES_REMOTE_PARTICIPANT_AUTHENTICATION_UNINITIATED;
    if (participant->remoteParticipantCursor == nullptr) return 0;
    VRAKCursor *cursor =
        PRESParticipant_startCursor(participant->remoteParticipantCursor, remoteTable(), 0, METHOD, worker);
    if (cursor == nullptr) return 0;
    PRESRemoteParticipantRW remote;
    memset(&remote, 0, sizeof(remote));
    bool known = VRAKCursor_gotoKeyEqual(cursor, nullptr, prefix) != 0;
    if (known && !VRAKCursor_copyReadWriteArea(cursor, nullptr, &remote, (int32_t)sizeof(remote), 0, 0)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, VRAK_LOG_CURSOR_COPY_FAILURE_s, remoteTable());
        known = false;
    }
    VRAKCursor_finish(cursor);
    if (!known) return 0;
    *vendorId = remote.vendorId;
    if (participant->property.securityPluginsLoaded) {
        void *handle = nullptr;
        if (!authenticatedCryptoHandle(participant, remote, &handle, worker, authorized, METHOD, status)) return 0;
    }
    return 1;
}
