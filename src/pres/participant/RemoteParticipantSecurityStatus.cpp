/* Security status of remote participants and key revision activation.
 * See RemoteParticipantSecurityStatus.h.
 *
 * The queries copy the MAIN security record through the worker's first
 * security cursor (the table database copies lock-free when it can, under
 * the record's area otherwise). The acknowledgement update changes two
 * members of one record inside its area. The activation changes the
 * participant's active key revision; its callers serialise it (the
 * creation under the participant's exclusive area, the acknowledgement
 * listener under the service's areas).
 */
#include "pres/participant/RemoteParticipantSecurityStatus.h"

#include <atomic>
#include <string.h>

#include "pres/participant/Participant.h"
#include "pres/participant/Participant_impl.h"
#include "pres/participant/RemoteParticipantQueries.h"
#include "pres/participant/RemoteParticipantRecord.h"
#include "pres/participant/RemoteParticipantSecurityEvents.h"
#include "pres/participant/SecurityPluginOperations_impl.h"
#include "vrak/table/Cursor.h"

using zeph::pres::detail::securityCall;
using zeph::pres::detail::securityLog;

namespace {

const char *const RPSS_TABLE = "remoteParticipantSecurity";

// Builds the value that stands for "no record". Zeroing comes first, then the members whose
// neutral value is set explicitly: the state, the last handshake result of 1 and the empty event
// reference.
void rpssClear(PRESRemoteParticipantSecurityRW *security) noexcept
{
    memset(security, 0, sizeof(*security));
    security->state = PRES_REMOTE_PARTICIPANT_AUTHENTICATION_UNINITIATED;
    security->lastHandshakeResult = 1;
    const VRAKWeakReference none = VRAK_WEAK_REFERENCE_INITIALIZER;
    security->credentialEventReference = none;
}

/* 1 when a is below (high, low), compared as (signed high, unsigned low). */
bool rpssBelow(const VRAKSequenceNumber &a, int32_t high, uint32_t low) noexcept
{
    // The high word decides unless equal: (0, 0xFFFFFFFF) is below (1, 0). Equal numbers are not
    // below, so an acknowledgement of exactly the required number is enough.
    return a.high < high || (a.high == high && a.low < low);
}

bool rpssMainSecurity(PRESParticipant *participant, PRESRemoteParticipantSecurityRW *security,
                      const MIGRtpsGuidPrefix *prefix, const char *method, VRAKWorker *worker) noexcept;

} // namespace

// Gives 1 both when the record was copied and when there is none; in the second case security
// holds the cleared value. Callers that must tell the two apart cannot do so from the result. The
// copy is a snapshot, and the record may change as soon as it is taken.
int32_t PRESParticipant_getRemoteParticipantSecurity(struct PRESParticipant *participant,
                                                     struct PRESRemoteParticipantSecurityRW *security,
                                                     const struct MIGRtpsGuidPrefix *prefix,
                                                     struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_getRemoteParticipantSecurity";
    // Done before the cursor is started, so the early return also leaves the caller with defined
    // contents.
    rpssClear(security);
    VRAKCursor *cursor =
        PRESParticipant_startCursor(participant->remoteParticipantSecurityCursor, RPSS_TABLE, 0, METHOD, worker);
    if (cursor == nullptr) return 0;
    int32_t result = 1;
    // The copy is tried only when the record was found; not finding it skips the error branch and
    // leaves the result at 1.
    if (PRESParticipant_gotoRemoteParticipant(cursor, prefix, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN, 1) &&
        !VRAKCursor_copyReadWriteArea(cursor, nullptr, security, (int32_t)sizeof(*security), 0, 0)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, RPSS_TABLE);
        // Clears again, so that nothing a failed copy may have written reaches the caller.
        rpssClear(security);
        result = 0;
    }
    VRAKCursor_finish(cursor);
    return result;
}

namespace {

/* The MAIN record's copy (cleared when none); false logged for method. */
bool rpssMainSecurity(PRESParticipant *participant, PRESRemoteParticipantSecurityRW *security,
                      const MIGRtpsGuidPrefix *prefix, const char *method, VRAKWorker *worker) noexcept
{
    if (PRESParticipant_getRemoteParticipantSecurity(participant, security, prefix, worker)) return true;
    PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                "Remote participant security.");
    return false;
}

} // namespace

int32_t PRESParticipant_getRemoteParticipantIdentityStatus(struct PRESParticipant *participant,
                                                           const struct MIGRtpsGuidPrefix *prefix,
                                                           struct VRAKWorker *worker) noexcept
{
    PRESRemoteParticipantSecurityRW security;
    if (!rpssMainSecurity(participant, &security, prefix, "PRESParticipant_getRemoteParticipantIdentityStatus",
                          worker)) {
        // A failed lookup gives the same status as a participant without a record; only the log
        // tells them apart.
        return PRES_REMOTE_PARTICIPANT_AUTHENTICATION_UNINITIATED;
    }
    return security.state;
}

int32_t PRESParticipant_isRemoteParticipantAuthenticated(struct PRESParticipant *participant,
                                                         const struct MIGRtpsGuidPrefix *prefix,
                                                         struct VRAKWorker *worker) noexcept
{
    PRESRemoteParticipantSecurityRW security;
    if (!rpssMainSecurity(participant, &security, prefix, "PRESParticipant_isRemoteParticipantAuthenticated", worker)) {
        return 0;
    }
    // Both conditions are needed: a completed authorization without an identity handle gives 0. A
    // participant without a record also gives 0, because its cleared copy has the uninitiated
    // state and a null handle. The handle is only tested for null, never used.
    return security.state == PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED && security.remoteIdentityHandle != nullptr
               ? 1
               : 0;
}

// Records how far one remote participant has acknowledged the secure volatile channel. It does not
// activate anything itself; PRESParticipant_activateLatestKeyRevisionIfFullyAcked takes its
// acknowledged number as an argument and does not read this record.
int32_t PRESParticipant_updateRemoteParticipantSecureVolatileAckState(
    struct PRESParticipant *participant, PRESReturnCode_t *failReason, const struct MIGRtpsGuidPrefix *prefix,
    const void *, const struct VRAKSequenceNumber *acknowledged, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_updateRemoteParticipantSecureVolatileAckState";
    // Failure is assumed first, so the paths that return 0 without naming a reason report
    // PRES_RETURN_ERROR. The pointer may be null, and each later write tests it again.
    if (failReason != nullptr) *failReason = PRES_RETURN_ERROR;
    VRAKCursor *cursor =
        PRESParticipant_startCursor(participant->remoteParticipantSecurityCursor, RPSS_TABLE, 0, METHOD, worker);
    if (cursor == nullptr) return 0;
    int32_t result = 0;
    // The remote participant can be gone by the time its acknowledgement is handled. That case has
    // its own reason, PRES_RETURN_NOT_FOUND, and is logged as a remote event rather than an error,
    // though the result is still 0.
    if (!PRESParticipant_gotoRemoteParticipant(cursor, prefix, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN, 0)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_REMOTE, METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                    "Remote %s security state has been removed.", "DP");
        if (failReason != nullptr) *failReason = PRES_RETURN_NOT_FOUND;
    } else {
        auto *rw = static_cast<PRESRemoteParticipantSecurityRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
        if (rw == nullptr) {
            PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE,
                                        "Remote %s record in \"%s\" table.", "DP", RPSS_TABLE);
        } else {
            // The same number is kept in two forms, as a sequence number and as two unsigned
            // words. Both are written inside one write area, so they change together.
            rw->latestAckedSecureVolatileSn = *acknowledged;
            // The cast keeps the bit pattern, so a high word of -1 is stored as 0xFFFFFFFF. An
            // acknowledged number of high 0, low 7 becomes the words 0 and 7.
            rw->acknowledgedKeyRevision[0] = (uint32_t)acknowledged->high;
            rw->acknowledgedKeyRevision[1] = acknowledged->low;
            VRAKCursor_finishReadWriteArea(cursor);
            // Success is reported only after the write area has been closed.
            if (failReason != nullptr) *failReason = PRES_RETURN_OK;
            result = 1;
        }
    }
    VRAKCursor_finish(cursor);
    return result;
}

int32_t PRESParticipant_activateLatestKeyRevision(struct PRESParticipant *participant,
                                                  struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_activateLatestKeyRevision";
    // The plug-in switches first and the participant's own counter follows. If the plug-in
    // refuses, the created and activated revisions stay different, so a later acknowledgement can
    // try again.
    if (!securityCall(participant, &PRESSecurityPluginOperations::activateLocalKeyRevision, 0,
                      participant->security.localCryptoHandle, worker)) {
        securityLog(participant, PRES_SECURITY_LOG_LEVEL_ERROR, "ORX:Crypto", METHOD,
                    "failed to activate local key revision", worker);
        return 0;
    }
    // Makes the two revisions equal, which is how
    // PRESParticipant_activateLatestKeyRevisionIfFullyAcked sees that nothing is waiting. Any
    // revision between the old active one and the latest is passed over.
    participant->latestActivatedKeyRevision = participant->latestCreatedKeyRevision;
    return 1;
}

int32_t PRESParticipant_activateLatestKeyRevisionIfFullyAcked(struct PRESParticipant *participant,
                                                              const struct VRAKSequenceNumber *acknowledged,
                                                              struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_activateLatestKeyRevisionIfFullyAcked";
    // Read back as signed high and unsigned low, the form rpssBelow compares.
    const int32_t high = (int32_t)participant->requiredKeyRevision[0];
    const uint32_t low = participant->requiredKeyRevision[1];
    // Three cases need no action and still give 1: no required number is set (0, 0), the latest
    // revision is already active, or the acknowledgement falls short. With (0, 12) required, an
    // acknowledged (0, 11) returns here, while (0, 12) goes on to activate. A result of 1
    // therefore does not mean that a revision was activated.
    if ((high == 0 && low == 0) || participant->latestCreatedKeyRevision == participant->latestActivatedKeyRevision ||
        rpssBelow(*acknowledged, high, low)) {
        return 1;
    }
    PRESParticipantLog_paramMsg(ORX_LOG_BIT_REMOTE, METHOD, ORX_LOG_MESSAGE_RECEIVED_TEMPLATE,
                                "All remote participants have acknowledged key revisions up to %u.",
                                participant->latestCreatedKeyRevision);
    if (!PRESParticipant_activateLatestKeyRevision(participant, worker)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILURE_TEMPLATE, "%s",
                                    "Activate latest key revision");
        return 0;
    }
    // Posted only after the activation has succeeded. A failure here gives 0 although the new
    // revision is already active; the activation is not undone.
    if (!PRESParticipant_postCheckKeyRevisionAckEvent(participant, 1, nullptr, worker)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_POST_TEMPLATE, "%s",
                                    "Check key revision acknowledgment event");
        return 0;
    }
    return 1;
}

// Examples: depth 0 gives 0 whatever the writer flag says; depth 5 without a protected reliable
// writer gives 1; with one it gives 5, or PRES_PARTICIPANT_KEPT_KEY_REVISIONS_MAX if that is
// smaller.
int32_t PRESParticipant_getKeptKeyRevisionCount(const struct PRESParticipant *participant) noexcept
{
    const int32_t depth = participant->keyRevisionMaxHistoryDepth;
    if (depth <= 0) return 0;
    /* Set by the service's endpoint creation, which may run on another
     * thread. */
    const int32_t protectedWriter =
        std::atomic_ref<int32_t>(const_cast<int32_t &>(participant->hasProtectedReliableWriter))
            .load(std::memory_order_relaxed);
    if (!protectedWriter) return 1;
    return depth < PRES_PARTICIPANT_KEPT_KEY_REVISIONS_MAX ? depth : PRES_PARTICIPANT_KEPT_KEY_REVISIONS_MAX;
}
