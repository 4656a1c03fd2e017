/* The authentication time-out and the key-revision acknowledgement check.
 * See ParticipantAuthenticationEvents.h. */
#include "pres/participant/ParticipantAuthenticationEvents.h"

#include <stddef.h>
#include <string.h>

#include "pres/participant/ParticipantEvents.h"
#include "pres/participant/Participant_impl.h"
#include "pres/participant/RemoteParticipantRecord.h"
#include "vrak/table/Cursor.h"
#include "vrak/worker/Worker.h"

namespace {

const char *const CHECK_AUTHENTICATION = "PRESParticipant_onCheckAuthenticationInProgressListenerEvent";
const char *const CHECK_KEY_REVISION_ACK = "PRESParticipant_onCheckKeyRevisionAckListenerEvent";

static_assert(offsetof(PRESParticipantCheckAuthenticationCookie, securitySlot) == 16, "cookie layout");
static_assert(offsetof(PRESParticipantCheckAuthenticationCookie, allowUnauthenticated) == 20, "cookie layout");
static_assert(offsetof(PRESParticipantCheckKeyRevisionAckCookie, cancelled) == 8, "cookie layout");
static_assert(sizeof(PRESParticipantCheckAuthenticationCookie) <= sizeof(ORXEventCookie), "cookie size");

PRESParticipant *authenticationEventParticipant(const ORXEventListener *listener) noexcept
{
    return static_cast<PRESParticipant *>(reinterpret_cast<const PRESParticipantEventListener *>(listener)->parameter);
}

const char *tableName(PRESParticipantTable table) noexcept { return PRES_PARTICIPANT_TABLE_NAMES[table]; }

bool isNullReference(const VRAKWeakReference &reference) noexcept { return reference.manager == nullptr; }

bool sameReference(const VRAKWeakReference &a, const VRAKWeakReference &b) noexcept
{
    return a.manager == b.manager && a.slot == b.slot && a.generation == b.generation;
}

/* The remote operations with the named member set, or null (logged). */
template <typename Member>
const PRESParticipantRemoteOperations *operationsWith(const PRESParticipant *participant, Member member,
                                                      const char *method) noexcept
{
    const PRESParticipantRemoteOperations *operations = participant->remoteOperations;
    if (operations == nullptr || operations->*member == nullptr) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, method, ORX_LOG_NOT_SUPPORTED_TEMPLATE, "%s",
                                    "remote participant operations\n");
        return nullptr;
    }
    return operations;
}

/* ---- Authentication time-out ------------------------------------------ */

/* What a time-out check holds open: the remote record's cursor and area,
 * the security record's cursor and area. */
struct TimeoutCheck {
    PRESParticipant *participant;
    PRESParticipantCheckAuthenticationCookie cookie;
    VRAKWorker *worker;
    PRESParticipantTable remoteTable;
    VRAKCursor *remoteCursor;
    PRESRemoteParticipantRW *remote;
    VRAKCursor *securityCursor;
    PRESRemoteParticipantSecurityRW *security;
    MIGRtpsGuidPrefix prefix;
};

void releaseTimeoutCursors(TimeoutCheck &c) noexcept
{
    if (c.security != nullptr) VRAKCursor_finishReadWriteArea(c.securityCursor);
    if (c.securityCursor != nullptr) VRAKCursor_finish(c.securityCursor);
    if (c.remote != nullptr) VRAKCursor_finishReadWriteArea(c.remoteCursor);
    if (c.remoteCursor != nullptr) VRAKCursor_finish(c.remoteCursor);
    c.security = nullptr;
    c.securityCursor = nullptr;
    c.remote = nullptr;
    c.remoteCursor = nullptr;
}

VRAKCursorPerWorker *remoteCursorOf(const PRESParticipant *participant, PRESParticipantTable table) noexcept
{
    return table == PRES_PARTICIPANT_TABLE_REMOTE_PARTICIPANT_PENDING_AUTHENTICATION
               ? participant->remoteParticipantPendingAuthenticationCursor
               : participant->remoteParticipantCursor;
}

/* A cursor of table positioned on reference's record, or null (the cursor
 * finished). lockTable locks the table as well. */
VRAKCursor *gotoRemoteRecord(PRESParticipant *participant, PRESParticipantTable table,
                             const VRAKWeakReference &reference, int32_t lockTable, VRAKWorker *worker) noexcept
{
    VRAKCursorPerWorker *perWorker = remoteCursorOf(participant, table);
    if (perWorker == nullptr) return nullptr;
    VRAKCursor *cursor =
        PRESParticipant_startCursor(perWorker, tableName(table), lockTable, CHECK_AUTHENTICATION, worker);
    if (cursor == nullptr) return nullptr;
    if (VRAKCursor_gotoWeakReference(cursor, nullptr, &reference)) return cursor;
    VRAKCursor_finish(cursor);
    return nullptr;
}

/* Opens the remote record (the pending-authentication table first) and
 * modifies its area; false when it is gone or cannot be changed (logged). */
bool openRemoteRecord(TimeoutCheck &c) noexcept
{
    c.remoteTable = PRES_PARTICIPANT_TABLE_REMOTE_PARTICIPANT_PENDING_AUTHENTICATION;
    c.remoteCursor = gotoRemoteRecord(c.participant, c.remoteTable, c.cookie.remoteParticipant, 0, c.worker);
    if (c.remoteCursor == nullptr) {
        c.remoteTable = PRES_PARTICIPANT_TABLE_REMOTE_PARTICIPANT;
        c.remoteCursor = gotoRemoteRecord(c.participant, c.remoteTable, c.cookie.remoteParticipant, 0, c.worker);
    }
    if (c.remoteCursor == nullptr) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_REMOTE, CHECK_AUTHENTICATION, ORX_LOG_FAILED_TO_FIND_TEMPLATE,
                                    "Remote %s no longer exists in \"%s\" table.\n", "DP",
                                    tableName(PRES_PARTICIPANT_TABLE_REMOTE_PARTICIPANT));
        return false;
    }
    c.remote = static_cast<PRESRemoteParticipantRW *>(VRAKCursor_modifyReadWriteArea(c.remoteCursor, nullptr));
    if (c.remote == nullptr) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, CHECK_AUTHENTICATION, VRAK_LOG_CURSOR_MODIFY_FAILURE_s,
                               tableName(c.remoteTable));
        return false;
    }
    const void *key = VRAKCursor_getKeyFnc(c.remoteCursor);
    if (key == nullptr) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, CHECK_AUTHENTICATION, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                    "Remote %s key from table \"%s\".\n", "DP", tableName(c.remoteTable));
        return false;
    }
    memcpy(&c.prefix, key, sizeof(c.prefix));
    return true;
}

const VRAKWeakReference &securityReferenceOf(const PRESRemoteParticipantRW &remote, uint32_t slot) noexcept
{
    return slot == PRES_PARTICIPANT_SECURITY_SLOT_REAUTHENTICATION ? remote.reauthenticationSecurity
                                                                   : remote.mainSecurity;
}

/* Opens the security record of the cookie's slot; false when it cannot be
 * reached (logged). */
bool openSecurityRecord(TimeoutCheck &c, const VRAKWeakReference &reference) noexcept
{
    const char *table = tableName(PRES_PARTICIPANT_TABLE_REMOTE_PARTICIPANT_SECURITY);
    c.securityCursor = PRESParticipant_startCursor(c.participant->remoteParticipantSecurityCursor, table, 0,
                                                   CHECK_AUTHENTICATION, c.worker);
    if (c.securityCursor == nullptr) return false;
    if (!VRAKCursor_gotoWeakReference(c.securityCursor, nullptr, &reference)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, CHECK_AUTHENTICATION, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, table);
        return false;
    }
    c.security =
        static_cast<PRESRemoteParticipantSecurityRW *>(VRAKCursor_modifyReadWriteArea(c.securityCursor, nullptr));
    if (c.security == nullptr) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, CHECK_AUTHENTICATION, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, table);
        return false;
    }
    return true;
}

/* The re-authentication handshake timed out: its security record goes,
 * when the remote record still names it. */
void removeReauthenticationRecord(TimeoutCheck &c) noexcept
{
    const VRAKWeakReference timedOut = c.remote->reauthenticationSecurity;
    releaseTimeoutCursors(c);
    const PRESParticipantRemoteOperations *operations = operationsWith(
        c.participant, &PRESParticipantRemoteOperations::removeRemoteParticipantSecurityRecord, CHECK_AUTHENTICATION);
    if (operations == nullptr) return;
    VRAKCursor *cursor = gotoRemoteRecord(c.participant, c.remoteTable, c.cookie.remoteParticipant, 1, c.worker);
    if (cursor == nullptr) return;
    PRESRemoteParticipantRW remote;
    if (VRAKCursor_copyReadWriteArea(cursor, nullptr, &remote, (int32_t)sizeof(remote), 0, 0) &&
        sameReference(remote.reauthenticationSecurity, timedOut) &&
        !operations->removeRemoteParticipantSecurityRecord(c.participant, &timedOut, c.worker)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_REMOTE, CHECK_AUTHENTICATION, ORX_LOG_FAILED_TO_REMOVE_TEMPLATE,
                                    "Remote secondary %s record from table \"%s\".\n", "DP",
                                    tableName(PRES_PARTICIPANT_TABLE_REMOTE_PARTICIPANT_SECURITY));
    }
    VRAKCursor_finish(cursor); /* also unlocks the table */
}

/* The main handshake timed out and unauthenticated participants are
 * allowed: the remote participant stays, unauthenticated. */
void authorizeUnauthenticated(TimeoutCheck &c) noexcept
{
    const PRESParticipantRemoteOperations *operations = c.participant->remoteOperations;
    if (operations == nullptr || operations->copyRemoteParticipantPropertyFromRw == nullptr ||
        operations->onAfterExistingRemoteParticipantAuthorized == nullptr) {
        (void)operationsWith(c.participant,
                             &PRESParticipantRemoteOperations::onAfterExistingRemoteParticipantAuthorized,
                             CHECK_AUTHENTICATION);
        return;
    }
    c.security->state = PRES_REMOTE_PARTICIPANT_AUTHENTICATION_UNAUTHENTICATED;
    const void *property = nullptr;
    if (!operations->copyRemoteParticipantPropertyFromRw(c.participant, &property, c.remote, c.worker)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, CHECK_AUTHENTICATION, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s",
                                    "participant record to remote participant property.");
        return;
    }
    if (operations->checkAuthenticationTimeBasedLogging != nullptr) {
        operations->checkAuthenticationTimeBasedLogging(c.participant, c.security, &c.prefix, c.worker);
    }
    releaseTimeoutCursors(c);
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    const MIGRtpsGuidPrefix &p = c.prefix;
    if (operations->onAfterExistingRemoteParticipantAuthorized(c.participant, &reason, &p, property, c.worker)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_REMOTE, CHECK_AUTHENTICATION, ORX_LOG_AUTHENTICATION_TEMPLATE,
                                    "Remote %s (GUID: 0x%08X,0x%08X,0x%08X) timed out, but authorization completed "
                                    "because allow_unauthenticated_participants is true.\n",
                                    "DP", p.hostId, p.appId, p.instanceId);
    } else if (reason == PRES_RETURN_NOT_FOUND) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_REMOTE, CHECK_AUTHENTICATION, ORX_LOG_AUTHENTICATION_TEMPLATE,
                                    "Remote %s (GUID: 0x%08X,0x%08X,0x%08X), which no longer exists, timed out.\n",
                                    "DP", p.hostId, p.appId, p.instanceId);
    } else {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, CHECK_AUTHENTICATION, ORX_LOG_FAILED_TO_AUTHENTICATE_TEMPLATE,
                                    "Remote %s (GUID: 0x%08X,0x%08X,0x%08X) timed out. Authorization failed to "
                                    "complete despite allow_unauthenticated_participants being true.\n",
                                    "DP", p.hostId, p.appId, p.instanceId);
    }
}

/* The handshake timed out for good: the remote participant goes, so that
 * it can be discovered and authenticated anew. */
void removeTimedOutRemote(TimeoutCheck &c) noexcept
{
    releaseTimeoutCursors(c);
    const MIGRtpsGuidPrefix &p = c.prefix;
    PRESParticipantLog_paramMsg(ORX_LOG_BIT_WARNING, CHECK_AUTHENTICATION, ORX_LOG_FAILED_TO_AUTHENTICATE_TEMPLATE,
                                "Timed out (remote %s GUID: 0x%08X,0x%08X,0x%08X). Cleaning up remote %s state to "
                                "allow %ss to start a new discovery and authentication process later.\n",
                                "DP", p.hostId, p.appId, p.instanceId, "DP", "DP");
    const PRESParticipantRemoteOperations *operations =
        operationsWith(c.participant, &PRESParticipantRemoteOperations::removeRemoteParticipant, CHECK_AUTHENTICATION);
    if (operations == nullptr) return;
    if (operations->removeRemoteParticipant(c.participant, &p, c.worker) != (int32_t)PRES_RETURN_OK) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, CHECK_AUTHENTICATION, ORX_LOG_FAILED_TO_DELETE_TEMPLATE,
                                    "Remote %s (GUID: 0x%08X,0x%08X,0x%08X).\n", "DP", p.hostId, p.appId, p.instanceId);
    }
}

void actOnTimeout(TimeoutCheck &c) noexcept
{
    const int32_t state = c.security->state;
    switch (state) {
    case PRES_REMOTE_PARTICIPANT_AUTHENTICATION_UNINITIATED: return;
    case PRES_REMOTE_PARTICIPANT_AUTHENTICATION_INITIALIZATION_FAILED:
    case PRES_REMOTE_PARTICIPANT_AUTHENTICATION_IN_PROGRESS:
        c.security->handshakeMessagePending = 0;
        if (c.cookie.securitySlot == PRES_PARTICIPANT_SECURITY_SLOT_REAUTHENTICATION) {
            removeReauthenticationRecord(c);
        } else if (c.cookie.allowUnauthenticated != 0) {
            authorizeUnauthenticated(c);
        } else {
            removeTimedOutRemote(c);
        }
        return;
    case PRES_REMOTE_PARTICIPANT_AUTHENTICATION_COMPLETED:
    case PRES_REMOTE_PARTICIPANT_AUTHENTICATION_UNAUTHENTICATED:
    case PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED: c.security->handshakeMessagePending = 0; return;
    default:
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, CHECK_AUTHENTICATION, ORX_LOG_FAILED_TO_AUTHENTICATE_TEMPLATE,
                                    "Ended with unexpected status: %d. (remote %s GUID: 0x%08X,0x%08X,0x%08X).\n",
                                    (int)state, "DP", c.prefix.hostId, c.prefix.appId, c.prefix.instanceId);
        return;
    }
}

} // namespace

int32_t PRESParticipant_onCheckAuthenticationInProgressListenerEvent(const ORXEventListener *listener, ORXNtpTime *,
                                                                     ORXNtpTime *, const ORXNtpTime *,
                                                                     const ORXNtpTime *, const ORXNtpTime *,
                                                                     const ORXEventCookie *cookie,
                                                                     VRAKWorker *worker) noexcept
{
    TimeoutCheck c;
    memset(&c, 0, sizeof(c));
    c.participant = authenticationEventParticipant(listener);
    c.worker = worker;
    memcpy(&c.cookie, cookie->u.bytes, sizeof(c.cookie));
    if (openRemoteRecord(c)) {
        const VRAKWeakReference reference = securityReferenceOf(*c.remote, c.cookie.securitySlot);
        /* No security record yet: authentication was not initiated. */
        if (!isNullReference(reference) && openSecurityRecord(c, reference)) actOnTimeout(c);
    }
    releaseTimeoutCursors(c);
    return 0;
}

namespace {

/* ---- Key-revision acknowledgement check ------------------------------- */

/* A security record whose remote participant has not acknowledged the
 * required key revision. */
struct UnackedRecord {
    PRESRemoteParticipantSecurityKey key;
    VRAKWeakReference remoteParticipant;
};

enum class WalkStep { NONE, FOUND, STOP };

bool isBelow(const uint32_t acknowledged[2], const uint32_t required[2]) noexcept
{
    return acknowledged[0] < required[0] || (acknowledged[0] == required[0] && acknowledged[1] < required[1]);
}

bool needsAction(const PRESParticipant *participant, const PRESRemoteParticipantSecurityRW &security) noexcept
{
    return security.state == PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED &&
           security.remoteIdentityHandle != nullptr &&
           isBelow(security.acknowledgedKeyRevision, participant->requiredKeyRevision);
}

/* Positions cursor on the first record to look at: the table's first, or,
 * after a removal, the first record of the removed key's bucket whose key
 * is above it. False when there is none. */
bool firstRecord(VRAKCursor *cursor, const PRESRemoteParticipantSecurityKey *after) noexcept
{
    if (after == nullptr) {
        (void)VRAKCursor_gotoTopFnc(cursor);
        return VRAKCursor_gotoNextFnc(cursor) != 0;
    }
    int32_t exact = 0;
    if (!VRAKCursor_gotoKey(cursor, &exact, nullptr, after)) return false;
    return exact == 0 || VRAKCursor_gotoNextFnc(cursor) != 0;
}

/* Finds the next record to deal with; the cursor is finished on return. */
WalkStep findUnacked(PRESParticipant *participant, const PRESRemoteParticipantSecurityKey *after, UnackedRecord *found,
                     VRAKWorker *worker) noexcept
{
    const char *table = tableName(PRES_PARTICIPANT_TABLE_REMOTE_PARTICIPANT_SECURITY);
    VRAKCursor *cursor = PRESParticipant_startCursor(participant->remoteParticipantSecurityCursor, table, 0,
                                                     CHECK_KEY_REVISION_ACK, worker);
    if (cursor == nullptr) return WalkStep::STOP;
    WalkStep step = WalkStep::NONE;
    for (bool more = firstRecord(cursor, after); more; more = VRAKCursor_gotoNextFnc(cursor) != 0) {
        PRESRemoteParticipantSecurityRW security;
        if (!VRAKCursor_copyReadWriteArea(cursor, nullptr, &security, (int32_t)sizeof(security), 0, 0)) {
            PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, CHECK_KEY_REVISION_ACK, VRAK_LOG_CURSOR_COPY_FAILURE_s, table);
            step = WalkStep::STOP;
            break;
        }
        if (!needsAction(participant, security)) continue;
        const void *key = VRAKCursor_getKeyFnc(cursor);
        const auto *readOnly =
            static_cast<const PRESRemoteParticipantSecurityRO *>(VRAKCursor_getReadOnlyAreaFnc(cursor));
        if (key == nullptr || readOnly == nullptr) {
            PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, CHECK_KEY_REVISION_ACK, VRAK_LOG_CURSOR_COPY_FAILURE_s, table);
            step = WalkStep::STOP;
            break;
        }
        memcpy(&found->key, key, sizeof(found->key));
        found->remoteParticipant = readOnly->remoteParticipant;
        step = WalkStep::FOUND;
        break;
    }
    VRAKCursor_finish(cursor);
    return step;
}

/* 1 when the remote participant record of a security record still
 * exists; 0 ends the walk (logged). */
bool remoteRecordExists(PRESParticipant *participant, const UnackedRecord &record, VRAKWorker *worker) noexcept
{
    const MIGRtpsGuidPrefix &p = record.key.prefix;
    if (isNullReference(record.remoteParticipant)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, CHECK_KEY_REVISION_ACK, ORX_LOG_FAILED_TO_FIND_TEMPLATE,
                                    "There is no associated participant for the security record with guid "
                                    "0x%08X,0x%08X,0x%08X).\n",
                                    p.hostId, p.appId, p.instanceId);
        return false;
    }
    const char *table = tableName(PRES_PARTICIPANT_TABLE_REMOTE_PARTICIPANT);
    VRAKCursor *cursor =
        PRESParticipant_startCursor(participant->remoteParticipantCursor, table, 0, CHECK_KEY_REVISION_ACK, worker);
    if (cursor == nullptr) return false;
    const bool exists = VRAKCursor_gotoWeakReference(cursor, nullptr, &record.remoteParticipant) != 0;
    VRAKCursor_finish(cursor);
    if (!exists) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, CHECK_KEY_REVISION_ACK, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s,
                               tableName(PRES_PARTICIPANT_TABLE_REMOTE_PARTICIPANT_SECURITY));
    }
    return exists;
}

/* Deals with one record, no cursor open; false ends the walk. */
bool dealWithUnacked(PRESParticipant *participant, const UnackedRecord &record, VRAKWorker *worker) noexcept
{
    const MIGRtpsGuidPrefix &p = record.key.prefix;
    const PRESParticipantRemoteOperations *operations = participant->remoteOperations;
    if (record.key.kind == PRES_REMOTE_PARTICIPANT_SECURITY_KIND_PENDING_FOR_REMOVAL) {
        operations = operationsWith(participant,
                                    &PRESParticipantRemoteOperations::removePendingForRemovalRemoteEndpointsFromService,
                                    CHECK_KEY_REVISION_ACK);
        if (operations == nullptr) return false;
        const MIGRtpsGuid guid = {p.hostId, p.appId, p.instanceId, PRES_PARTICIPANT_ACTIVITY_ENTITY};
        if (!operations->removePendingForRemovalRemoteEndpointsFromService(participant, &guid, worker)) {
            PRESParticipantLog_paramMsg(
                ORX_LOG_BIT_ERROR, CHECK_KEY_REVISION_ACK, ORX_LOG_FAILED_TO_REMOVE_TEMPLATE,
                "Remote pending for removal endpoints of %s (guid: 0x%08X,0x%08X,0x%08X:0x%08X) from service.\n", "DP",
                guid.hostId, guid.appId, guid.instanceId, guid.objectId);
        }
        return true;
    }
    if (!remoteRecordExists(participant, record, worker)) return false;
    operations =
        operationsWith(participant, &PRESParticipantRemoteOperations::removeRemoteParticipant, CHECK_KEY_REVISION_ACK);
    if (operations == nullptr) return false;
    const int32_t code = operations->removeRemoteParticipant(participant, &p, worker);
    if (code != (int32_t)PRES_RETURN_OK && code != (int32_t)PRES_RETURN_NOT_FOUND) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, CHECK_KEY_REVISION_ACK, ORX_LOG_FAILED_TO_DELETE_TEMPLATE,
                                    "Remote %s (GUID: 0x%08X,0x%08X,0x%08X).\n", "DP", p.hostId, p.appId, p.instanceId);
    }
    return true;
}

void walkUnacked(PRESParticipant *participant, VRAKWorker *worker) noexcept
{
    UnackedRecord record;
    const PRESRemoteParticipantSecurityKey *after = nullptr;
    PRESRemoteParticipantSecurityKey resumeKey;
    while (findUnacked(participant, after, &record, worker) == WalkStep::FOUND) {
        if (!dealWithUnacked(participant, record, worker)) return;
        resumeKey = record.key;
        after = &resumeKey;
    }
}

} // namespace

int32_t PRESParticipant_onCheckKeyRevisionAckListenerEvent(const ORXEventListener *listener, ORXNtpTime *, ORXNtpTime *,
                                                           const ORXNtpTime *, const ORXNtpTime *, const ORXNtpTime *,
                                                           const ORXEventCookie *cookie, VRAKWorker *worker) noexcept
{
    PRESParticipantCheckKeyRevisionAckCookie check;
    memcpy(&check, cookie->u.bytes, sizeof(check));
    PRESParticipant *participant = authenticationEventParticipant(listener);
    if (check.cancelled != 0) return 0;
    if (!VRAKWorker_enterExclusiveArea(worker, nullptr, participant->exclusiveArea)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, CHECK_KEY_REVISION_ACK, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                    "Taking semaphore.\n");
        return 0;
    }
    if (participant->state == PRES_PARTICIPANT_STATE_ENABLED) walkUnacked(participant, worker);
    if (!VRAKWorker_leaveExclusiveArea(worker, nullptr, participant->exclusiveArea)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, CHECK_KEY_REVISION_ACK, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                    "Release semaphore.\n");
    }
    return 0;
}
