/* The participant's handling of a remote secure volatile message reader
 * that became inactive. See SecureVolatileReaderInactivation.h. */
#include "disc/remoteParticipant/SecureVolatileReaderInactivation.h"

#include <string.h>

#include "disc/builtin/RemoteParticipantParameterCopy.h"
#include "disc/remoteParticipant/ConfiguredRemoteParticipant.h"
#include "disc/remoteParticipant/RemoteParticipant_impl.h"
#include "log/common/LogTemplates.h"
#include "pres/PresLog.h"
#include "pres/participant/Participant.h"
#include "pres/participant/ParticipantListener.h"
#include "pres/participant/RemoteParticipantRecord.h"
#include "pres/psService/records/PsServiceCore.h"
#include "vrak/table/Cursor.h"
#include "vrak/worker/Worker.h"

using zeph::disc::detail::REMOTE_TABLE;
using zeph::disc::detail::SECURITY_TABLE;

namespace {

// Shared by the log macro and by the calls to startCursor, so a failure in any helper is reported
// under the name of the public function.
const char *const METHOD = "PRESParticipant_onAfterRemoteParticipantSecureVolatileReaderInactivated";

#define SvLog(WORKER, TMPL, FORMAT, ...)                                                                               \
    PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, (WORKER), METHOD, (TMPL), (FORMAT),     \
                           ##__VA_ARGS__)

// State of one call, handed by reference through the helpers. Both cursors start null and are set
// only when openRemoteRecord or openSecurityRecord starts them; finishCursors relies on that to
// know what there is to finish.
struct Inactivation {
    PRESParticipant *participant;
    const MIGRtpsGuidPrefix *prefix;
    VRAKWorker *worker;
    VRAKCursor *remote;
    VRAKCursor *security;
};

/* The service's unmatchSecureRemoteEndpoints slot; *keep receives its out
 * flag (1 without a service: nothing was matched). */
bool unmatchSecureEndpoints(Inactivation &s, int32_t *keep) noexcept
{
    *keep = 1;
    const PRESParticipantServiceOperations *ops = s.participant->serviceOperations;
    const PRESService *table = s.participant->service;
    // A missing service, table or slot counts as success with *keep still 1, so the caller goes on
    // to the downgrade instead of the removal.
    if (ops == nullptr || table == nullptr || table->unmatchSecureRemoteEndpoints == nullptr) return true;
    if (table->unmatchSecureRemoteEndpoints(static_cast<PRESPsService *>(ops->service), keep, s.prefix, s.worker)) {
        return true;
    }
    SvLog(s.worker, ORX_LOG_FAILED_TO_REMOVE_TEMPLATE, "%s", "Secure remote endpoint matches");
    return false;
}

/* Opens the remote participant's record; *absent when the table has no
 * such key. */
PRESRemoteParticipantRW *openRemoteRecord(Inactivation &s, bool *absent) noexcept
{
    *absent = false;
    // The cursor goes into the shared state before anything is checked, so every later failure
    // return can leave it open and finishCursors still finds it.
    s.remote =
        zeph::disc::detail::startCursor(s.participant->remoteParticipantCursor, REMOTE_TABLE, false, METHOD, s.worker);
    if (s.remote == nullptr) return nullptr;
    int32_t reason = 0;
    // Only "key not found" is a quiet outcome: the participant has no record, so there is nothing
    // to downgrade. With any other reason *absent stays false, the error is logged and the whole
    // call fails.
    if (!VRAKCursor_gotoKeyEqual(s.remote, &reason, s.prefix)) {
        *absent = reason == VRAK_CURSOR_FAIL_REASON_KEY_NOT_FOUND;
        if (!*absent) {
            SvLog(s.worker, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                  "Remote %s (GUID: 0x%08X,0x%08X,0x%08X) record in \"%s\" table.", "DP", s.prefix->hostId,
                  s.prefix->appId, s.prefix->instanceId, REMOTE_TABLE);
        }
        return nullptr;
    }
    auto *rw = static_cast<PRESRemoteParticipantRW *>(VRAKCursor_modifyReadWriteArea(s.remote, nullptr));
    if (rw == nullptr) {
        SvLog(s.worker, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE, "Remote %s record in \"%s\".\n", "DP", REMOTE_TABLE);
    }
    return rw;
}

/* Opens the record's main security record. */
PRESRemoteParticipantSecurityRW *openSecurityRecord(Inactivation &s, const PRESRemoteParticipantRW *rw) noexcept
{
    s.security = zeph::disc::detail::startCursor(s.participant->remoteParticipantSecurityCursor, SECURITY_TABLE, false,
                                                 METHOD, s.worker);
    if (s.security == nullptr) return nullptr;
    // The reference is read from the remote record's open area, so openRemoteRecord must have
    // succeeded first. A reference that does not resolve is an error here; the case of a record
    // that has none is sorted out by downgradeRecord before this call.
    if (!VRAKCursor_gotoWeakReference(s.security, nullptr, &rw->mainSecurity)) {
        SvLog(s.worker, ORX_LOG_FAILED_TO_GET_TEMPLATE, "Existing remote DP record in \"%s\" table.", SECURITY_TABLE);
        return nullptr;
    }
    auto *srw = static_cast<PRESRemoteParticipantSecurityRW *>(VRAKCursor_modifyReadWriteArea(s.security, nullptr));
    if (srw == nullptr) {
        SvLog(s.worker, ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE, "Remote DP record in \"%s\" table.",
              SECURITY_TABLE);
    }
    return srw;
}

/* Marks the remote participant unauthenticated and copies its record into
 * data; *done (result 1, nothing to tell) when it has no record or no
 * security record. Leaves the cursors open for the caller to finish. */
bool downgradeRecord(Inactivation &s, PRESParticipantParameter *data, bool *done) noexcept
{
    *done = false;
    bool absent = false;
    PRESRemoteParticipantRW *rw = openRemoteRecord(s, &absent);
    if (rw == nullptr) {
        *done = absent;
        // Null from openRemoteRecord has two meanings: an absent record gives true with *done set,
        // a failure gives false with *done clear.
        return absent;
    }
    // Without a security record there is no authentication state to change, so the call ends as a
    // success and the listener is not told.
    if (!zeph::disc::detail::validReference(rw->mainSecurity)) {
        *done = true;
        return true;
    }
    PRESRemoteParticipantSecurityRW *srw = openSecurityRecord(s, rw);
    if (srw == nullptr) return false;
    srw->state = PRES_REMOTE_PARTICIPANT_AUTHENTICATION_UNAUTHENTICATED;
    if (!PRESParticipant_copyRemoteParticipantPropertyFromRw(s.participant, data, rw, 1, 1, s.worker)) {
        SvLog(s.worker, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s", "participant record to remote participant property.");
        return false;
    }
    return true;
}

// Finishes in the reverse order of opening and skips a cursor that was never started. Clearing the
// pointers makes a second call harmless.
void finishCursors(Inactivation &s) noexcept
{
    if (s.security != nullptr) VRAKCursor_finish(s.security);
    if (s.remote != nullptr) VRAKCursor_finish(s.remote);
    s.security = s.remote = nullptr;
}

/* The participant stays, unauthenticated; discovery learns it. */
int32_t keepUnauthenticated(Inactivation &s) noexcept
{
    PRESParticipantParameter data;
    memset(&data, 0, sizeof(data));
    char partition[256];
    // Has to follow the memset, which would wipe what it sets in data. The buffer and data both
    // live in this frame, so the listener may use them only during its call.
    PRESParticipantParameter_setPartitionBuffer(&data, partition);
    bool done = false;
    const bool ok = downgradeRecord(s, &data, &done);
    // Runs on success and failure alike, and before the listener is called: the callback works
    // from the copy in data while neither record is held open by this function.
    finishCursors(s);
    // For example, an absent record gives ok true and done true, hence 1 without a callback, while
    // a failed copy gives ok false, hence 0.
    if (!ok || done) return ok ? 1 : 0;
    const PRESLocalParticipantConfigListener *listener = s.participant->localParticipantConfigListener;
    // A participant without this listener is not a failure; the record has been downgraded already
    // and the result is still 1.
    if (listener != nullptr && listener->onAfterRemoteParticipantAuthenticated != nullptr) {
        const MIGRtpsGuid guid = zeph::disc::detail::participantGuid(*s.prefix);
        (void)listener->onAfterRemoteParticipantAuthenticated(listener, &guid, &data, s.worker);
    }
    return 1;
}

} // namespace

int32_t PRESParticipant_onAfterRemoteParticipantSecureVolatileReaderInactivated(struct PRESParticipant *participant,
                                                                                const struct MIGRtpsGuidPrefix *prefix,
                                                                                struct VRAKWorker *worker) noexcept
{
    Inactivation s = {participant, prefix, worker, nullptr, nullptr};
    if (participant->security.allowUnauthenticatedParticipants) {
        int32_t keep = 1;
        // The unmatching comes first because its out flag decides what follows: keep 1 leads to
        // the downgrade, keep 0 falls through to the same removal that is used when
        // unauthenticated participants are not allowed.
        if (!unmatchSecureEndpoints(s, &keep)) return 0;
        if (keep) return keepUnauthenticated(s);
    }
    if (!PRESParticipant_postRemoveRemoteParticipantEvent(participant, nullptr, prefix, worker)) {
        SvLog(worker, ORX_LOG_FAILED_TO_POST_TEMPLATE, "%s", "\"RemoveRemoteParticipant\" event.");
        return 0;
    }
    return 1;
}
