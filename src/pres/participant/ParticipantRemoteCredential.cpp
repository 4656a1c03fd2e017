/* The remote credential checks. See ParticipantRemoteCredential.h.
 *
 * One check: open the cookie's security record, and unless its remote
 * participant is authorized with the credential's handle there is nothing
 * to do; ask the suite; a valid credential re-arms the check at its
 * expiration; an invalid one removes the remote participant (after the
 * record's area and cursor are finished) and starts a new key revision.
 */
#include "pres/participant/ParticipantRemoteCredential.h"

#include <string.h>

#include "osapi/concurrency/Semaphore.h"
#include "osapi/memory/Heap.h"
#include "osapi/utility/Stdio.h"
#include "pres/common/ReturnCode.h"
#include "pres/eventThread/EventThread.h"
#include "pres/participant/ParticipantCredential.h"
#include "pres/participant/ParticipantEvents.h"
#include "pres/participant/ParticipantLifecycle.h"
#include "pres/participant/Participant_impl.h"
#include "pres/participant/RemoteParticipantRecord.h"
#include "vrak/table/Cursor.h"
#include "vrak/worker/Worker.h"

namespace {

// Acts on remote participants whose identity or permissions no longer hold. The two event handlers
// turn a cookie into its security record through a RemoteCheck, ask the security suite about the
// credential, and either set a new check time or remove the participant and ask for new keys. The
// revalidation entry point posts identity checks for the known remote participants, then one
// cookie with an empty record reference that stands for those already removed. Removed identities
// sit in a small ring with its own mutex, which the handlers consult when a cookie's record is
// gone.
const char *const REMOTE_IDENTITY = "PRESParticipant_onInvalidRemoteIdentityByCredentialEvent";
const char *const REMOTE_PERMISSIONS = "PRESParticipant_onInvalidRemotePermissionsByCredentialEvent";
/* The suite's identity validation in general. */
const int32_t VALIDATE_GENERAL = 3;

/* What a remote check found in the security record. */
struct RemoteCheck {
    PRESParticipant *participant;
    // Borrowed from the event; it must outlive the check, since openRecord and its error logging
    // read through it.
    const PRESParticipantRemoteCredentialCookie *cookie;
    const char *method;
    VRAKWorker *worker;
    // Null until openRecord gets that far, as is security below; finishRecord uses these nulls to
    // tell how much there is to undo.
    VRAKCursor *cursor;
    PRESRemoteParticipantSecurityRW *security;
    // A copy of the record's key, not a pointer into the table, so that removal and logging can
    // still use it after finishRecord has closed the record.
    PRESRemoteParticipantSecurityKey key;
    bool inArea; /* the participant's area, entered by openRecord */
};

// Undoes whatever openRecord achieved, in reverse order: the record's area, then the cursor, then
// the participant's area that protected both. It serves each outcome; after GONE, for example,
// there is a cursor and an area but no security pointer. The fields are reset, so a second call
// does nothing.
void finishRecord(RemoteCheck &c) noexcept
{
    if (c.security != nullptr) VRAKCursor_finishReadWriteArea(c.cursor);
    if (c.cursor != nullptr) VRAKCursor_finish(c.cursor);
    if (c.inArea) (void)VRAKWorker_leaveExclusiveArea(c.worker, nullptr, c.participant->exclusiveArea);
    c.security = nullptr;
    c.cursor = nullptr;
    c.inArea = false;
}

// GONE means the cookie's weak reference no longer leads to a record, which the handlers treat as
// a participant removed since the event was posted. FAILED means the area, the cursor or the
// record's content could not be had, and makes the handlers return 0. Resources may be held after
// any of the three, so the caller must call finishRecord in each case.
enum class Opened { RECORD, GONE, FAILED };

/* Opens the cookie's security record for change and reads its key. The
 * security records have no area of their own: the participant's area,
 * under which authentication and admission change them (a completed
 * re-authentication exchanges two records' states on the event thread),
 * is held until finishRecord. */
Opened openRecord(RemoteCheck &c) noexcept
{
    const char *table = PRES_PARTICIPANT_TABLE_NAMES[PRES_PARTICIPANT_TABLE_REMOTE_PARTICIPANT_SECURITY];
    if (!VRAKWorker_enterExclusiveArea(c.worker, nullptr, c.participant->exclusiveArea)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, c.method, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "%s",
                                    "Taking semaphore.");
        return Opened::FAILED;
    }
    // Set straight after the area is entered, so that the later failure returns still get it
    // released by finishRecord.
    c.inArea = true;
    c.cursor =
        PRESParticipant_startCursor(c.participant->remoteParticipantSecurityCursor, table, 0, c.method, c.worker);
    if (c.cursor == nullptr) return Opened::FAILED;
    // A reference that no longer resolves is an expected outcome, not an error, so nothing is
    // logged here.
    if (!VRAKCursor_gotoWeakReference(c.cursor, nullptr, &c.cookie->securityRecord)) return Opened::GONE;
    c.security = static_cast<PRESRemoteParticipantSecurityRW *>(VRAKCursor_modifyReadWriteArea(c.cursor, nullptr));
    const void *key = VRAKCursor_getKeyFnc(c.cursor);
    if (c.security == nullptr || key == nullptr) {
        const MIGRtpsGuidPrefix &p = c.cookie->prefix;
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, c.method, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                    "%s (guid: 0x%08X,0x%08X,0x%08X) record in \"%s\" table.", "DP", p.hostId, p.appId,
                                    p.instanceId, table);
        return Opened::FAILED;
    }
    memcpy(&c.key, key, sizeof(c.key));
    return Opened::RECORD;
}

// Asks for another check only when the expiration is a positive, finite time. With {sec 0, frac 0}
// or a negative sec, *rearm and *newTime stay as they were; {0, 1} is enough to re-arm. The
// handlers start from a zero expiration, so a suite that answers "valid" without setting one leads
// to no further check.
void rearmAtExpiration(const ORXNtpTime &expiration, int32_t *rearm, ORXNtpTime *newTime) noexcept
{
    if ((expiration.sec > 0 || (expiration.sec == 0 && expiration.frac > 0)) && !ORXNtpTime_isInfinite(&expiration)) {
        *rearm = 1;
        *newTime = expiration;
    }
}

/* Removes what an invalid credential leaves: the pending endpoints of a
 * record pending for removal, else the remote participant. No cursor is
 * open. False when the removal failed. */
bool removeInvalidRemote(const RemoteCheck &c, bool subjectNameRevoked) noexcept
{
    const PRESParticipantRemoteOperations *operations = c.participant->remoteOperations;
    const MIGRtpsGuidPrefix &p = c.key.prefix;
    // The record kind is tested before the whitelist case: a record pending for removal loses just
    // its endpoints, even when its subject name was revoked.
    if (c.key.kind == PRES_REMOTE_PARTICIPANT_SECURITY_KIND_PENDING_FOR_REMOVAL) {
        // The endpoint removal takes a full GUID, so the key's prefix is completed with an entity
        // id.
        const MIGRtpsGuid guid = {p.hostId, p.appId, p.instanceId, PRES_PARTICIPANT_ACTIVITY_ENTITY};
        if (operations == nullptr || operations->removePendingForRemovalRemoteEndpointsFromService == nullptr ||
            !operations->removePendingForRemovalRemoteEndpointsFromService(c.participant, &guid, c.worker)) {
            PRESParticipantLog_paramMsg(
                ORX_LOG_BIT_ERROR, c.method, ORX_LOG_FAILED_TO_REMOVE_TEMPLATE,
                "Remote pending for removal endpoints of %s (guid: 0x%08X,0x%08X,0x%08X:0x%08X) from service.\n", "DP",
                guid.hostId, guid.appId, guid.instanceId, guid.objectId);
            return false;
        }
        return true;
    }
    // A name the whitelist refuses is ignored rather than merely removed. A missing operation
    // counts as a failure, so the caller stops before asking for new keys.
    if (subjectNameRevoked) {
        if (operations == nullptr || operations->ignoreRemoteParticipantBySubjectName == nullptr ||
            !operations->ignoreRemoteParticipantBySubjectName(c.participant, &p, c.worker)) {
            PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, c.method, ORX_LOG_FAILED_TO_PROCESS_TEMPLATE,
                                        "Ignore remote %s (GUID: 0x%08X,0x%08X,0x%08X).", "DP", p.hostId, p.appId,
                                        p.instanceId);
            return false;
        }
        return true;
    }
    // Without the operation the code becomes PRES_RETURN_ERROR, so that its absence is logged like
    // a failed removal.
    const int32_t code = operations != nullptr && operations->removeRemoteParticipant != nullptr
                             ? operations->removeRemoteParticipant(c.participant, &p, c.worker)
                             : (int32_t)PRES_RETURN_ERROR;
    // NOT_FOUND is accepted along with OK: the participant is already gone, which is the state
    // wanted here.
    if (code != (int32_t)PRES_RETURN_OK && code != (int32_t)PRES_RETURN_NOT_FOUND) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, c.method, ORX_LOG_FAILED_TO_REMOVE_TEMPLATE,
                                    "Remote %s (GUID: 0x%08X,0x%08X,0x%08X).\n", "DP", p.hostId, p.appId, p.instanceId);
    }
    return true;
}

/* Starts a new key revision; false (warned) when it could not. */
bool regenerateKeys(const RemoteCheck &c) noexcept
{
    const PRESParticipantRemoteOperations *operations = c.participant->remoteOperations;
    // A missing operations table, a missing entry and a failed call all end in the same warning;
    // each caller decides whether that changes its own result.
    if (operations != nullptr && operations->createAndSendKeyRevision != nullptr &&
        operations->createAndSendKeyRevision(c.participant, c.worker)) {
        return true;
    }
    PRESParticipantLog_paramMsg(ORX_LOG_BIT_WARNING, c.method, ORX_LOG_FAILED_TO_PROCESS_TEMPLATE, "%s",
                                "trigger key regeneration.");
    return false;
}

/* The suite's security event of a remote identity the subject-name
 * whitelist no longer allows. */
void reportSubjectNameRevoked(const RemoteCheck &c) noexcept
{
    const PRESSecurityPluginSuite *suite = c.participant->security.pluginSuite;
    // The event is optional: without a suite or its logging function the revocation still goes
    // ahead, just unreported.
    if (suite == nullptr || suite->logSecurityEvent == nullptr) return;
    // Large enough for the longest text: the fixed words take 92 characters and each GUID prefix
    // at most 26 (three groups of eight hex digits and two dots), so 144 characters and the
    // terminator.
    char message[257];
    const MIGRtpsGuidPrefix &r = c.key.prefix;
    const MIGRtpsGuid &l = c.participant->guid;
    (void)ORXOsapiUtility_snprintf(message, sizeof(message),
                                   "remote participant %x.%x.%x identity status revoked by subject name whitelist for "
                                   "local participant %x.%x.%x",
                                   r.hostId, r.appId, r.instanceId, l.hostId, l.appId, l.instanceId);
    suite->logSecurityEvent(suite, c.participant, 3, "ORX:Auth", c.method, message, c.worker);
}

// Zeroes everything first, which leaves security and cursor null and inArea false. finishRecord
// relies on that when openRecord fails at its first step.
RemoteCheck remoteCheck(PRESParticipant *participant, const PRESParticipantRemoteCredentialCookie *cookie,
                        const char *method, VRAKWorker *worker) noexcept
{
    RemoteCheck c;
    memset(&c, 0, sizeof(c));
    c.participant = participant;
    c.cookie = cookie;
    c.method = method;
    c.worker = worker;
    return c;
}

} // namespace

// Returns 1 when the event was dealt with, including when there was nothing to check, and 0 on
// failure. *rearm is 1 only when the suite found the identity valid and gave a usable expiration;
// *newTime is written only then. The whitelist is consulted before the suite, because a refused
// name takes a different removal path.
int32_t PRESParticipant_onInvalidRemoteIdentityByCredentialEvent(
    struct PRESParticipant *participant, const struct PRESParticipantRemoteCredentialCookie *cookie, int32_t *rearm,
    struct ORXNtpTime *newTime, struct VRAKWorker *worker) noexcept
{
    *rearm = 0;
    // A cookie without a record reference is the one revalidation posts last. It asks for the
    // recently removed identities to be examined, and the zero prefix with validateIdentities 1
    // selects that search.
    if (cookie->securityRecord.manager == nullptr) {
        const MIGRtpsGuidPrefix zero = {0, 0, 0};
        return PRESParticipant_triggerKeyRegenerationIfRemoteParticipantRemoved(participant, &zero, 1, worker);
    }
    RemoteCheck c = remoteCheck(participant, cookie, REMOTE_IDENTITY, worker);
    const Opened opened = openRecord(c);
    if (opened != Opened::RECORD) {
        finishRecord(c);
        // The record vanished between posting and handling. New keys are then needed only if the
        // prefix is among the recently removed ones; the identities themselves are not validated
        // again, hence the 0.
        if (opened == Opened::GONE) {
            return PRESParticipant_triggerKeyRegenerationIfRemoteParticipantRemoved(participant, &cookie->prefix, 0,
                                                                                    worker);
        }
        return 0;
    }
    // Authentication that is unfinished, or a record without an identity handle, leaves nothing to
    // validate. The event ends as a success and is not re-armed.
    if (c.security->state != PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED ||
        c.security->remoteIdentityHandle == nullptr) {
        finishRecord(c);
        return 1;
    }
    // The handle is taken out before the record is closed, because c.security is null afterwards.
    // The record is closed this early since the whitelist check enters the participant's area
    // itself and removeInvalidRemote expects no open cursor.
    void *identity = c.security->remoteIdentityHandle;
    finishRecord(c);
    if (!PRESParticipant_isRemoteParticipantSubjectNameAllowed(participant, identity, worker)) {
        reportSubjectNameRevoked(c);
        if (!removeInvalidRemote(c, true)) return 0;
        return regenerateKeys(c) ? 1 : 0;
    }
    const PRESSecurityPluginSuite *suite = participant->security.pluginSuite;
    ORXNtpTime expiration = ORX_NTP_TIME_ZERO_INITIALIZER;
    // Without a suite or its validation function the answer is -1, which is handled as an invalid
    // identity; only 0 means valid.
    const int32_t answer =
        suite != nullptr && suite->validateIdentityExpiration != nullptr
            ? suite->validateIdentityExpiration(suite, participant, &expiration, identity, VALIDATE_GENERAL, worker)
            : -1;
    if (answer == 0) {
        rearmAtExpiration(expiration, rearm, newTime);
        return 1;
    }
    PRESParticipantLog_paramMsg(ORX_LOG_BIT_REMOTE, REMOTE_IDENTITY, ORX_LOG_FAILED_TO_VALIDATE_TEMPLATE, "%s",
                                "Remote identity credentials.");
    // Keys are renewed only once the removal step has succeeded. Here a failed renewal turns the
    // result into 0, whereas the permissions handler ignores it.
    if (!removeInvalidRemote(c, false)) return 0;
    return regenerateKeys(c) ? 1 : 0;
}

// Without a whitelist every name is allowed. With one, the name must be obtained from the suite
// and be listed; a missing suite, a failed lookup or a null name gives 0. The participant's area
// is held throughout, so that the whitelist is not exchanged between the test for its presence and
// the lookup. An area that cannot be entered also gives 0.
int32_t PRESParticipant_isRemoteParticipantSubjectNameAllowed(struct PRESParticipant *participant, void *identityHandle,
                                                              struct VRAKWorker *worker) noexcept
{
    if (!VRAKWorker_enterExclusiveArea(worker, nullptr, participant->exclusiveArea)) return 0;
    int32_t allowed = 1;
    if (participant->subjectNameWhitelistSkiplist != nullptr) {
        const PRESSecurityPluginSuite *suite = participant->security.pluginSuite;
        const char *name = nullptr;
        allowed = suite != nullptr && suite->getIdentitySubjectName != nullptr &&
                          suite->getIdentitySubjectName(suite, identityHandle, &name, worker) && name != nullptr
                      ? PRESParticipant_isSubjectNameWhitelisted(participant, name)
                      : 0;
    }
    (void)VRAKWorker_leaveExclusiveArea(worker, nullptr, participant->exclusiveArea);
    return allowed;
}

// The permissions counterpart of the identity handler, with three differences: it does nothing
// unless the participant is enabled, it does not consult the whitelist, and an empty record
// reference is a plain success, because the search of removed identities belongs to the identity
// event.
int32_t PRESParticipant_onInvalidRemotePermissionsByCredentialEvent(
    struct PRESParticipant *participant, const struct PRESParticipantRemoteCredentialCookie *cookie, int32_t *rearm,
    struct ORXNtpTime *newTime, struct VRAKWorker *worker) noexcept
{
    *rearm = 0;
    // An atomic load suffices because the participant's area is not held yet; openRecord enters it
    // later.
    if (__atomic_load_n(&participant->state, __ATOMIC_ACQUIRE) != PRES_PARTICIPANT_STATE_ENABLED) return 0;
    if (cookie->securityRecord.manager == nullptr) return 1;
    RemoteCheck c = remoteCheck(participant, cookie, REMOTE_PERMISSIONS, worker);
    const Opened opened = openRecord(c);
    if (opened != Opened::RECORD) {
        finishRecord(c);
        if (opened == Opened::GONE) {
            return PRESParticipant_triggerKeyRegenerationIfRemoteParticipantRemoved(participant, &cookie->prefix, 0,
                                                                                    worker);
        }
        return 0;
    }
    if (c.security->state != PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED ||
        c.security->remotePermissionsHandle == nullptr) {
        finishRecord(c);
        return 1;
    }
    const PRESSecurityPluginSuite *suite = participant->security.pluginSuite;
    ORXNtpTime expiration = ORX_NTP_TIME_ZERO_INITIALIZER;
    // The suite is asked while the record is still open, so the permissions handle is used under
    // the participant's area. The record is closed straight afterwards, before any removal.
    const int32_t answer =
        suite != nullptr && suite->validatePermissions != nullptr
            ? suite->validatePermissions(suite, &expiration, c.security->remotePermissionsHandle, worker)
            : -1;
    finishRecord(c);
    if (answer == 0) {
        rearmAtExpiration(expiration, rearm, newTime);
        return 1;
    }
    PRESParticipantLog_paramMsg(ORX_LOG_BIT_REMOTE, REMOTE_PERMISSIONS, ORX_LOG_FAILED_TO_VALIDATE_TEMPLATE, "%s",
                                "Remote permissions credentials.");
    if (!removeInvalidRemote(c, false)) return 0;
    (void)regenerateKeys(c); /* the removal stands; the result stays success */
    // The key copy remains readable here although the record is closed and its participant has
    // been dealt with.
    const MIGRtpsGuidPrefix &p = c.key.prefix;
    PRESParticipantLog_paramMsg(ORX_LOG_BIT_REMOTE, REMOTE_PERMISSIONS, ORX_LOG_REMOVE_TEMPLATE,
                                "Remote %s (GUID: 0x%08X,0x%08X,0x%08X) removed due to expired permissions.\n", "DP",
                                p.hostId, p.appId, p.instanceId);
    return 1;
}

namespace {

const char *const REVALIDATE = "PRESParticipant_revalidateRemoteParticipantsSecureIdentityStatus";
/* The suite's answer to an identity-status validation it does not
 * support. */
const int32_t IDENTITY_STATUS_NOT_SUPPORTED = 6;

// Builds an identity cookie and posts it to the remote credential thread. Zeroing it first gives a
// defined value to whatever is not assigned below. True only when the post returns exactly 1.
bool postRemoteIdentityCheck(PRESParticipant *participant, const VRAKWeakReference &record,
                             const MIGRtpsGuidPrefix &prefix, const char *name) noexcept
{
    PRESParticipantRemoteCredentialCookie c;
    memset(&c, 0, sizeof(c));
    c.securityRecord = record;
    c.kind = PRES_PARTICIPANT_CREDENTIAL_KIND_IDENTITY;
    c.prefix = prefix;
    c.participant = participant;
    return PRESParticipant_postCredentialEvent(participant->remoteCredentialThread, &c, sizeof(c), name) == 1;
}

/* Posts the identity check of every remote participant with a main
 * security record; false when a record cannot be read or a post fails
 * (logged). */
bool postEveryRemoteIdentityCheck(PRESParticipant *participant, VRAKWorker *worker) noexcept
{
    const char *table = PRES_PARTICIPANT_TABLE_NAMES[PRES_PARTICIPANT_TABLE_REMOTE_PARTICIPANT];
    VRAKCursor *cursor =
        PRESParticipant_startCursor(participant->remoteParticipantCursor, table, 0, REVALIDATE, worker);
    if (cursor == nullptr) return false;
    bool ok = true;
    (void)VRAKCursor_gotoTopFnc(cursor);
    // The cursor is placed at the top, before the first record, so the first step forward reaches
    // that record. The loop ends at the first failure; checks already posted by then stay posted.
    while (ok && VRAKCursor_gotoNextFnc(cursor)) {
        PRESRemoteParticipantRW remote;
        const void *key = VRAKCursor_getKeyFnc(cursor);
        if (!VRAKCursor_copyReadWriteArea(cursor, nullptr, &remote, (int32_t)sizeof(remote), 0, 0) || key == nullptr) {
            PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, REVALIDATE, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                        "Remote %s record from \"%s\" table.", "DP", table);
            ok = false;
            break;
        }
        // A remote participant without a main security record has no identity to check, so it is
        // skipped without ending the walk.
        if (remote.mainSecurity.manager == nullptr) continue;
        MIGRtpsGuidPrefix prefix;
        memcpy(&prefix, key, sizeof(prefix));
        if (!postRemoteIdentityCheck(participant, remote.mainSecurity, prefix,
                                     "VALIDATE REMOTE PARTICIPANT IDENTITY")) {
            PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, REVALIDATE, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "%s",
                                        "security event generator.");
            ok = false;
        }
    }
    VRAKCursor_finish(cursor);
    return ok;
}

} // namespace

// Only posts the checks; their outcome appears later, when the events run. Returns 1 when all
// posts succeeded. On 0 some checks may already be queued, so a repeated call can post them again.
int32_t PRESParticipant_revalidateRemoteParticipantsSecureIdentityStatus(struct PRESParticipant *participant,
                                                                         struct VRAKWorker *worker) noexcept
{
    if (participant->remoteCredentialThread == nullptr || participant->remoteCredentialThread->generator == nullptr) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, REVALIDATE, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                    "Identity event generator.");
        return 0;
    }
    const PRESSecurityPluginSuite *suite = participant->security.pluginSuite;
    // The call serves as a probe for support: only the "not supported" answer stops the
    // revalidation, and any other answer lets the separate checks go on.
    if (suite == nullptr || suite->validateIdentityStatus == nullptr ||
        suite->validateIdentityStatus(suite, 3, nullptr, worker) == IDENTITY_STATUS_NOT_SUPPORTED) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, REVALIDATE, ORX_LOG_CONFIG_FAILURE_TEMPLATE, "%s",
                                    "Validation of the identity status is not supported.");
        return 0;
    }
    if (!postEveryRemoteIdentityCheck(participant, worker)) return 0;
    const MIGRtpsGuidPrefix zero = {0, 0, 0};
    // The empty reference and zero prefix make the identity handler examine the removed
    // identities, which the walk over the remote participant table cannot reach.
    if (!postRemoteIdentityCheck(participant, VRAKWeakReference{}, zero,
                                 "VALIDATE REMOVED REMOTE PARTICIPANTS' IDENTITIES")) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, REVALIDATE, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "%s",
                                    "security removed participants event generator.");
        return 0;
    }
    return 1;
}

/* ---- Recently removed remote participants ---------------------------------- */

namespace {

const char *const TRIGGER_IF_REMOVED = "PRESParticipant_triggerKeyRegenerationIfRemoteParticipantRemoved";

// Null when the participant keeps no such list; both callers test for it.
PRESParticipantRemovedIdentityList *removedList(const PRESParticipant *participant) noexcept
{
    return static_cast<PRESParticipantRemovedIdentityList *>(participant->removedIdentityList);
}

bool samePrefix(const uint32_t (&a)[3], const MIGRtpsGuidPrefix &b) noexcept
{
    return a[0] == b.hostId && a[1] == b.appId && a[2] == b.instanceId;
}

/* Whether an entry calls for a new key revision (under the list's mutex). */
bool findRemoved(PRESParticipant *participant, const PRESParticipantRemovedIdentityList &list,
                 const MIGRtpsGuidPrefix &prefix, int32_t validateIdentities, VRAKWorker *worker) noexcept
{
    const bool zero = prefix.hostId == 0 && prefix.appId == 0 && prefix.instanceId == 0;
    const PRESSecurityPluginSuite *suite = participant->security.pluginSuite;
    // Slots 0 to count - 1 are the filled ones both before and after the ring wraps, since filling
    // starts at slot 0. They are not in order of removal after a wrap, which does not matter
    // because one match is enough.
    for (int32_t i = 0; i < list.count; ++i) {
        const PRESParticipantRemovedIdentity &e = list.entries[i];
        // A non-zero prefix asks whether that participant was removed recently, so the comparison
        // decides alone. A zero prefix asks about the identities themselves: each entry is tested
        // against the whitelist and, if validateIdentities is set, by the suite.
        if (!zero) {
            if (samePrefix(e.prefix, prefix)) return true;
            continue;
        }
        if (!PRESParticipant_isRemoteParticipantSubjectNameAllowed(participant, e.identityHandle, worker)) return true;
        if (!validateIdentities) continue;
        ORXNtpTime expiration = ORX_NTP_TIME_ZERO_INITIALIZER;
        /* Every answer but "valid" counts as revoked: fail closed. */
        if (suite == nullptr || suite->validateIdentityExpiration == nullptr ||
            suite->validateIdentityExpiration(suite, participant, &expiration, e.identityHandle, VALIDATE_GENERAL,
                                              worker) != 0) {
            return true;
        }
    }
    return false;
}

} // namespace

// Null when the memory or the mutex cannot be had; in the second case the structure is freed
// again. Zeroing makes count and next 0, which is an empty ring.
struct PRESParticipantRemovedIdentityList *PRESParticipantRemovedIdentityList_new(void) noexcept
{
    PRESParticipantRemovedIdentityList *list = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&list, struct PRESParticipantRemovedIdentityList)) return nullptr;
    memset(list, 0, sizeof(*list));
    list->mutex = ORXOsapiSemaphore_new(ORX_OSAPI_SEMAPHORE_KIND_MUTEX, nullptr);
    if (list->mutex == nullptr) {
        ORXOsapiHeap_freeStructure(list);
        return nullptr;
    }
    return list;
}

// Accepts null. The mutex is deleted before the structure is cleared, as clearing wipes its
// pointer. The identity handles in the entries are not released here: the list holds bare pointers
// to them.
void PRESParticipantRemovedIdentityList_delete(struct PRESParticipantRemovedIdentityList *list) noexcept
{
    if (list == nullptr) return;
    ORXOsapiSemaphore_delete(list->mutex);
    memset(list, 0, sizeof(*list));
    ORXOsapiHeap_freeStructure(list);
}

// Records a removed participant in the ring, or returns 0 when there is no list or its mutex
// cannot be taken. Duplicates are not looked for, so a prefix added twice fills two slots.
int32_t PRESParticipant_addRemovedIdentity(struct PRESParticipant *participant, const struct MIGRtpsGuidPrefix *prefix,
                                           void *identityHandle) noexcept
{
    PRESParticipantRemovedIdentityList *list = removedList(participant);
    if (list == nullptr || ORXOsapiSemaphore_take(list->mutex, nullptr) != ORX_OSAPI_SEMAPHORE_STATUS_OK) return 0;
    PRESParticipantRemovedIdentity &e = list->entries[list->next];
    e.prefix[0] = prefix->hostId;
    e.prefix[1] = prefix->appId;
    e.prefix[2] = prefix->instanceId;
    e.identityHandle = identityHandle;
    // next wraps to 0 after the last slot while count stops at the capacity, so the oldest entry
    // is overwritten. The first add beyond the capacity, for example, replaces slot 0 and leaves
    // next at 1 and count unchanged.
    list->next = (list->next + 1) % PRES_PARTICIPANT_REMOVED_IDENTITY_CAPACITY;
    if (list->count < PRES_PARTICIPANT_REMOVED_IDENTITY_CAPACITY) ++list->count;
    (void)ORXOsapiSemaphore_give(list->mutex);
    return 1;
}

// Returns 1 on every path: without a list, when the mutex fails, when nothing matches and when the
// key revision could not be started. A caller therefore cannot learn from the result whether new
// keys were sent; the failures appear only in the log.
int32_t PRESParticipant_triggerKeyRegenerationIfRemoteParticipantRemoved(struct PRESParticipant *participant,
                                                                         const struct MIGRtpsGuidPrefix *prefix,
                                                                         int32_t validateIdentities,
                                                                         struct VRAKWorker *worker) noexcept
{
    PRESParticipantRemovedIdentityList *list = removedList(participant);
    if (list == nullptr) return 1;
    if (ORXOsapiSemaphore_take(list->mutex, nullptr) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, TRIGGER_IF_REMOVED, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                    "List mutex (finding one removed identity)");
        return 1;
    }
    /* The entries are looked at on a copy: the whitelist is read under the
     * participant exclusive area, which is never taken inside the list's
     * mutex. */
    const PRESParticipantRemovedIdentityList snapshot = *list;
    // A failed release is only logged, because the copy is complete and the search no longer needs
    // the mutex.
    if (ORXOsapiSemaphore_give(list->mutex) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, TRIGGER_IF_REMOVED, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                    "List mutex (finding one removed identity)");
    }
    const bool found = findRemoved(participant, snapshot, *prefix, validateIdentities, worker);
    if (!found) return 1;
    const PRESParticipantRemoteOperations *operations = participant->remoteOperations;
    if (operations == nullptr || operations->createAndSendKeyRevision == nullptr ||
        !operations->createAndSendKeyRevision(participant, worker)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_WARNING, TRIGGER_IF_REMOVED, ORX_LOG_FAILED_TO_PROCESS_TEMPLATE, "%s",
                                    "trigger key regeneration (finding one removed identity).");
    }
    return 1;
}
