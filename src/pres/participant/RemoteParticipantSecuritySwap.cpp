/* Completion of a re-authentication. See RemoteParticipantSecuritySwap.h. */
#include "pres/participant/RemoteParticipantSecuritySwap.h"

#include <string.h>

#include "pres/participant/Participant_impl.h"
#include "pres/participant/RemoteParticipantFinalize.h"
#include "pres/participant/RemoteParticipantRecord.h"
#include "pres/participant/RemoteParticipantSecurityEvents.h"
#include "vrak/inlineList/InlineList.h"
#include "vrak/table/Cursor.h"

namespace {

// Exchanges the contents of two security records and, built on that, folds a pending remote
// participant record into its regular one. The exchange opens both records at once on two separate
// cursors, swaps their areas and closes them in reverse order. The carry-over runs it before
// anything else, then releases the regular data, copies the pending data in and removes what is
// left over. Once the exchange has succeeded nothing is rolled back: later failures are logged and
// turn the result to 0.
const char *const RPSS_SECURITY_TABLE = "remoteParticipantSecurity";

/* Opens the record of reference on a started cursor of perWorker. */
PRESRemoteParticipantSecurityRW *rpssOpen(VRAKCursorPerWorker *perWorker, VRAKCursor **cursor,
                                          const VRAKWeakReference *reference, VRAKWorker *worker) noexcept
{
    // The messages name the swap, this helper's one caller, rather than the helper itself.
    static const char *const METHOD = "PRESParticipant_swapSecurityStates";
    *cursor = PRESParticipant_startCursor(perWorker, RPSS_SECURITY_TABLE, 0, METHOD, worker);
    // From here on a null return leaves *cursor started, so the caller has to finish it even when
    // no area came back.
    if (*cursor == nullptr) return nullptr;
    // A null manager marks a reference that names no record; it is tested first so that the cursor
    // is not sent to it, and is logged like a failed lookup.
    if (reference->manager == nullptr || !VRAKCursor_gotoWeakReference(*cursor, nullptr, reference)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, RPSS_SECURITY_TABLE);
        return nullptr;
    }
    auto *rw = static_cast<PRESRemoteParticipantSecurityRW *>(VRAKCursor_modifyReadWriteArea(*cursor, nullptr));
    if (rw == nullptr) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, RPSS_SECURITY_TABLE);
    }
    return rw;
}

void rpssClose(VRAKCursor *cursor, PRESRemoteParticipantSecurityRW *rw) noexcept
{
    // Accepts whatever state rpssOpen left: no cursor, a cursor without an area, or both. The area
    // is finished before the cursor it was opened on.
    if (cursor == nullptr) return;
    if (rw != nullptr) VRAKCursor_finishReadWriteArea(cursor);
    VRAKCursor_finish(cursor);
}

} // namespace

int32_t PRESParticipant_swapSecurityStates(struct PRESParticipant *participant, const struct VRAKWeakReference *a,
                                           const struct VRAKWeakReference *b, struct VRAKWorker *worker) noexcept
{
    VRAKCursor *first = nullptr;
    VRAKCursor *second = nullptr;
    PRESRemoteParticipantSecurityRW *ra = rpssOpen(participant->remoteParticipantSecurityCursor, &first, a, worker);
    // The second cursor is needed because both areas stay open together. It is not started when
    // the first record failed, so second stays null and rpssClose skips it.
    PRESRemoteParticipantSecurityRW *rb =
        ra != nullptr ? rpssOpen(participant->remoteParticipantSecuritySecondCursor, &second, b, worker) : nullptr;
    const bool ok = ra != nullptr && rb != nullptr;
    if (ok) {
        // The event references are saved before the whole-structure copies and put back after
        // them, so each stays with its record while all other fields change sides.
        const VRAKWeakReference aOwn = ra->credentialEventReference;
        const VRAKWeakReference bOwn = rb->credentialEventReference;
        const PRESRemoteParticipantSecurityRW kept = *ra;
        *ra = *rb;
        *rb = kept;
        ra->credentialEventReference = aOwn;
        rb->credentialEventReference = bOwn;
    }
    rpssClose(second, rb);
    rpssClose(first, ra);
    return ok ? 1 : 0;
}

int32_t PRESParticipant_moveRemoteParticipantFromPendingAuthenticationToRegularTableWithCursors(
    struct PRESParticipant *participant, struct PRESRemoteParticipantRW *regular,
    struct PRESRemoteParticipantRW *pending, struct VRAKCursor *pendingCursor, struct VRAKCursor *regularCursor,
    struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD =
        "PRESParticipant_moveRemoteParticipantFromPendingAuthenticationToRegularTableWithCursors";
    // The key is fetched before any change, so a missing one returns with both records untouched;
    // the removal message at the end also reads it.
    const auto *key = static_cast<const MIGRtpsGuidPrefix *>(VRAKCursor_getKeyFnc(regularCursor));
    if (key == nullptr) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                    "Remote %s key from \"%s\" table.", "DP", "remoteParticipant");
        return 0;
    }
    /* The exchange first: a failure leaves both records as they were. */
    if (!PRESParticipant_swapSecurityStates(participant, &pending->reauthenticationSecurity, &regular->mainSecurity,
                                            worker)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s",
                                    "swap main security state and reauthentication security state");
        return 0;
    }
    /* The sample hashes of both records are kept aside (pending ones in
     * front) while the regular record's own data is released. */
    VRAKInlineList hashes;
    VRAKInlineList_init(&hashes);
    VRAKInlineList_moveAllNodesToListFront(&hashes, &regular->sampleHashList);
    VRAKInlineList_moveAllNodesToListFront(&hashes, &pending->sampleHashList);
    // Saved because the memcpy below overwrites the reference with the pending record's value. The
    // reference stays the same, but the record it names holds the new state since the exchange.
    const VRAKWeakReference mainSecurity = regular->mainSecurity;
    // Must come before the memcpy, which would overwrite the pointers to the regular record's own
    // data before they were released.
    PRESParticipant_finalizeRemoteParticipantRW(participant, regular, worker);
    // After the exchange this reference names the record holding the old state. It is copied out
    // because pending is zeroed before the removal event is posted.
    VRAKWeakReference oldState = pending->reauthenticationSecurity;
    memcpy(regular, pending, sizeof(*regular));
    regular->mainSecurity = mainSecurity;
    // The memcpy brought this reference along; left in place, it would keep the regular record
    // pointing at the security record about to be removed.
    memset(&regular->reauthenticationSecurity, 0, sizeof(regular->reauthenticationSecurity));
    // The copied list head came from pending, whose nodes were already moved to hashes, so it is
    // reset before they are put in.
    VRAKInlineList_init(&regular->sampleHashList);
    VRAKInlineList_moveAllNodesToListFront(&regular->sampleHashList, &hashes);
    /* Its buffers belong to the regular record now. */
    memset(pending, 0, sizeof(*pending));
    VRAKInlineList_init(&pending->sampleHashList);
    // A failed post does not stop the pending record from being removed; either failure alone
    // makes the result 0.
    int32_t result = 1;
    if (!PRESParticipant_postRemoveRemoteParticipantSecurityEvent(participant, &oldState, worker)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_REMOVE_TEMPLATE,
                                    "Remote %s record from table \"%s\" after reauthentication.", "DP",
                                    RPSS_SECURITY_TABLE);
        result = 0;
    }
    int32_t alreadyRemoved = 0;
    if (!VRAKCursor_removeRecord(pendingCursor, nullptr, &alreadyRemoved)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_DELETE_TEMPLATE,
                                    "Remote %s (GUID: 0x%08X,0x%08X,0x%08X) record from \"%s\" table.", "DP",
                                    key->hostId, key->appId, key->instanceId, "remoteParticipantPendingAuthentication");
        result = 0;
    }
    return result;
}
