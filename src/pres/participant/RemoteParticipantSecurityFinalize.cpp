/* Release of remote participants' security records and the removed-identity
 * list. See RemoteParticipantSecurityFinalize.h. */
#include "pres/participant/RemoteParticipantSecurityFinalize.h"

#include <string.h>

#include "osapi/concurrency/Semaphore.h"
#include "pres/participant/ParticipantCredential.h"
#include "pres/participant/ParticipantEvents.h"
#include "pres/participant/ParticipantRemoteCredential.h"
#include "pres/participant/Participant_impl.h"
#include "pres/participant/RemoteParticipantAuthorization.h"
#include "pres/participant/RemoteParticipantRecord.h"
#include "pres/participant/SecurityPluginOperations_impl.h"
#include "vrak/table/Cursor.h"

using zeph::pres::detail::securityCall;

namespace {

// Gives back the plug-in handles and channel samples that a remote participant's security record
// holds, and manages the list in which some identity handles outlive their record. Removing a
// record opens its area through a table cursor, finalizes the area, then deletes the record.
// Finalizing may hand the identity handle to the list, which then owns it until the same prefix is
// parked again or authenticates again, or the list is emptied. The list functions share the list's
// mutex and find entries by GUID prefix. Cleared pointers and references mark what is already
// released, so repeated calls do no second release.
const char *const RPSF_FINALIZE = "PRESParticipant_finalizeRemoteParticipantSecurityRW";
const char *const RPSF_PARK = "PRESParticipant_parkRemovedIdentity";
const char *const RPSF_RELEASE = "PRESParticipant_removeRemoteParticipantFromRemovedIdentityHandleList";
const char *const RPSF_TABLE = "remoteParticipantSecurity";

// The participant stores the list as an untyped pointer, null when there is none. Callers must
// test for null, and they answer it differently: parking fails with 0, while taking a prefix out
// succeeds because nothing can be listed.
PRESParticipantRemovedIdentityList *rpsfList(const PRESParticipant *participant) noexcept
{
    return static_cast<PRESParticipantRemovedIdentityList *>(participant->removedIdentityList);
}

bool rpsfSamePrefix(const PRESParticipantRemovedIdentity &e, const MIGRtpsGuidPrefix &p) noexcept
{
    return e.prefix[0] == p.hostId && e.prefix[1] == p.appId && e.prefix[2] == p.instanceId;
}

// Scans the used entries and answers the index or -1. Call it with the list's mutex held; the
// index is good only until the mutex is given back, since a drop can move entries.
int32_t rpsfFind(const PRESParticipantRemovedIdentityList &list, const MIGRtpsGuidPrefix &p) noexcept
{
    for (int32_t i = 0; i < list.count; ++i) {
        if (rpsfSamePrefix(list.entries[i], p)) return i;
    }
    return -1;
}

/* Drops entry i, keeping the entries compact. */
void rpsfDropEntry(PRESParticipantRemovedIdentityList &list, int32_t i) noexcept
{
    // The last entry fills the hole, so order is not kept. With count 3 and i 0, entry 2 is copied
    // to entry 0, entry 2 is zeroed, and count and next become 2. When i is the last entry it is
    // copied onto itself and then zeroed. The index must come from rpsfFind under the same hold of
    // the mutex.
    list.entries[i] = list.entries[list.count - 1];
    memset(&list.entries[list.count - 1], 0, sizeof(list.entries[0]));
    --list.count;
    list.next = list.count;
}

// Logs under the caller's method name. The stored handle is left as it was, so the caller decides
// whether to clear, replace or keep it.
bool rpsfReturnIdentity(PRESParticipant *participant, void *handle, const char *method, const char *what,
                        VRAKWorker *worker) noexcept
{
    if (securityCall(participant, &PRESSecurityPluginOperations::returnIdentityHandle, 0, handle, worker)) return true;
    PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILED_TO_RETURN_TEMPLATE, "%s", what);
    return false;
}

/* Gives a security channel sample back (when the channel takes samples). */
void rpsfReturnSample(PRESParticipant *participant, void **sample, uint32_t serviceId, VRAKWorker *worker) noexcept
{
    const PRESParticipantRemoteOperations *ops = participant->remoteOperations;
    // The pointer is cleared below whether or not the operation ran, so a second pass over the
    // same area cannot give a sample back twice.
    if (*sample != nullptr && ops != nullptr && ops->returnSecurityChannelSample != nullptr) {
        ops->returnSecurityChannelSample(participant, *sample, serviceId, worker);
    }
    *sample = nullptr;
}

/* Whether the area's identity goes to the removed-identity list. */
bool rpsfParks(PRESParticipant *participant, const PRESRemoteParticipantSecurityRW &rw,
               const PRESRemoteParticipantSecurityKey *key, VRAKWorker *worker) noexcept
{
    // These tests come before the parking call because that call has effects: it can replace an
    // older identity or, with a full list, start a key revision. Records that do not qualify must
    // trigger neither.
    if (key == nullptr || rw.remoteIdentityHandle == nullptr ||
        rw.remoteIdentityHandle == participant->security.localIdentityHandle ||
        key->kind != PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN ||
        rw.state != PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED) {
        return false;
    }
    // True means that the list now owns the handle and the finalizer must not return it.
    return PRESParticipant_parkRemovedIdentity(participant, &key->prefix, rw.remoteIdentityHandle, worker) != 0;
}

/* Calls a release slot on handle when set; false (logged) on failure. */
template <typename Slot>
bool rpsfRelease(PRESParticipant *participant, Slot PRESSecurityPluginOperations::*slot, void *handle, const char *what,
                 VRAKWorker *worker) noexcept
{
    // A null handle counts as released, which lets the finalizer run over a partly filled or
    // already reset area without plug-in calls for the empty fields.
    if (handle == nullptr || securityCall(participant, slot, 0, handle, worker)) return true;
    PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, RPSF_FINALIZE, ORX_LOG_FAILED_TO_RETURN_TEMPLATE, "%s", what);
    return false;
}

} // namespace

int32_t PRESParticipant_finalizeRemoteParticipantSecurityRW(struct PRESParticipant *participant,
                                                            struct PRESRemoteParticipantSecurityRW *security,
                                                            const struct PRESRemoteParticipantSecurityKey *key,
                                                            struct VRAKWorker *worker) noexcept
{
    PRESRemoteParticipantSecurityRW &rw = *security;
    // Gathers failures without stopping the sequence: one failed release must not keep the
    // remaining handles from being returned.
    bool ok = true;
    rpsfReturnSample(participant, &rw.participantCryptoTokensMessage, PRES_SECURITY_SERVICE_PARTICIPANT_CRYPTO_TOKENS,
                     worker);
    // Decided while state and the identity handle are still in the area; the reset at the end
    // wipes both. The answer is kept because the identity is dealt with last.
    const bool parked = rpsfParks(participant, rw, key, worker);
    if (rw.cryptoHandle != nullptr &&
        !securityCall(participant, &PRESSecurityPluginOperations::unregisterParticipant, 0, rw.cryptoHandle, worker)) {
        const MIGRtpsGuid &g = participant->guid;
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, RPSF_FINALIZE, ORX_LOG_FAILED_TO_UNREGISTER_TEMPLATE,
                                    "Remote %s (GUID: 0x%08X,0x%08X,0x%08X).", "DP", g.hostId, g.appId, g.instanceId);
        ok = false;
    }
    // The release stands to the left of && so that it runs even when ok is already false. Written
    // the other way round, the first failure would skip the later releases.
    ok = rpsfRelease(participant, &PRESSecurityPluginOperations::returnPermissionsHandle, rw.remotePermissionsHandle,
                     "Destination permissions handle.", worker) &&
         ok;
    ok = rpsfRelease(participant, &PRESSecurityPluginOperations::returnSharedSecretHandle, rw.sharedSecretHandle,
                     "Shared secret handle.", worker) &&
         ok;
    rpsfReturnSample(participant, &rw.authenticationRequestMessage, PRES_SECURITY_SERVICE_AUTH_REQUEST, worker);
    rpsfReturnSample(participant, &rw.handshakeMessage, PRES_SECURITY_SERVICE_AUTH, worker);
    ok = rpsfRelease(participant, &PRESSecurityPluginOperations::returnHandshakeHandle, rw.handshakeHandle,
                     "Handshake handle.", worker) &&
         ok;
    // A parked handle belongs to the list. Returning it here as well would leave the list holding
    // a released handle, which would be returned a second time when its entry goes.
    if (!parked && rw.remoteIdentityHandle != nullptr) {
        ok = rpsfReturnIdentity(participant, rw.remoteIdentityHandle, RPSF_FINALIZE, "Destination identity handle.",
                                worker) &&
             ok;
    }
    // Clears every handle, including those whose release failed, so the table's record finalizer
    // finds nothing to release when it later gets this area.
    memset(&rw, 0, sizeof(rw));
    // Must follow the memset, which would set it back to 0.
    rw.lastHandshakeResult = 1;
    return ok ? 1 : 0;
}

void PRESParticipant_finalizeRemoteParticipantSecurityRecord(void *participant, const void *key,
                                                             const void *readOnlyArea, void *readWriteArea,
                                                             struct VRAKWorker *worker) noexcept
{
    (void)key;
    (void)readOnlyArea;
    // The null key passed below makes rpsfParks answer false, so the identity is returned
    // directly. The callback has no result to report, and failed releases have been logged by
    // then.
    if (participant == nullptr || readWriteArea == nullptr) return;
    (void)PRESParticipant_finalizeRemoteParticipantSecurityRW(
        static_cast<PRESParticipant *>(participant), static_cast<PRESRemoteParticipantSecurityRW *>(readWriteArea),
        nullptr, worker);
}

int32_t PRESParticipant_removeRemoteParticipantSecurityRecord(struct PRESParticipant *participant,
                                                              struct VRAKWeakReference *securityRecord,
                                                              struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_removeRemoteParticipantSecurityRecord";
    // An invalid reference counts as removed, so callers need not check whether a record was ever
    // created.
    if (securityRecord->manager == nullptr) return 1;
    VRAKCursor *cursor =
        PRESParticipant_startCursor(participant->remoteParticipantSecurityCursor, RPSF_TABLE, 1, METHOD, worker);
    if (cursor == nullptr) return 0;
    int32_t result = 0;
    if (!VRAKCursor_gotoWeakReference(cursor, nullptr, securityRecord)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, RPSF_TABLE);
    } else {
        // Copied by value because the error message further down reads the key after the attempt
        // to remove the record, when a pointer into the record may no longer be good.
        const PRESRemoteParticipantSecurityKey key =
            *static_cast<const PRESRemoteParticipantSecurityKey *>(VRAKCursor_getKeyFnc(cursor));
        auto *rw = static_cast<PRESRemoteParticipantSecurityRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
        // The finalizer's result is ignored: a handle that could not be returned is logged but
        // does not keep the record in the table. The area is finished before the removal below.
        if (rw != nullptr) {
            (void)PRESParticipant_finalizeRemoteParticipantSecurityRW(participant, rw, &key, worker);
            VRAKCursor_finishReadWriteArea(cursor);
        }
        int32_t alreadyRemoved = 0;
        // Without its area the record could not be finalized, so the test short-circuits and the
        // record stays, along with what it holds. The caller's reference is then left unchanged.
        if (rw == nullptr || !VRAKCursor_removeRecord(cursor, nullptr, &alreadyRemoved)) {
            PRESParticipantLog_paramMsg(
                ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_DELETE_TEMPLATE,
                "Remote %s (GUID: 0x%08X,0x%08X,0x%08X / KIND: %s) security record from \"%s\" table.", "DP",
                key.prefix.hostId, key.prefix.appId, key.prefix.instanceId,
                key.kind == PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN ? "MAIN" : "REAUTHENTICATION", RPSF_TABLE);
        } else {
            // Cleared on success only. After a failure the reference still names the record and
            // the call can be repeated.
            memset(securityRecord, 0, sizeof(*securityRecord));
            result = 1;
        }
    }
    // Every path after the cursor was obtained comes through here. An early return added above
    // would leave the table locked.
    VRAKCursor_unlockTable(cursor);
    VRAKCursor_finish(cursor);
    return result;
}

int32_t PRESParticipant_parkRemovedIdentity(struct PRESParticipant *participant, const struct MIGRtpsGuidPrefix *prefix,
                                            void *identityHandle, struct VRAKWorker *worker) noexcept
{
    PRESParticipantRemovedIdentityList *list = rpsfList(participant);
    // Ownership passes to the list only with the result 1. On this path and on a lock failure the
    // caller still owns the handle, and no key revision is started.
    if (list == nullptr) return 0;
    if (ORXOsapiSemaphore_take(list->mutex, nullptr) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, RPSF_PARK, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "%s", "List mutex");
        return 0;
    }
    // Looked up before the capacity is tested, so a prefix already listed can take its newer
    // identity even when the list is full.
    const int32_t existing = rpsfFind(*list, *prefix);
    bool parked = false;
    if (existing >= 0) {
        /* The older identity of the same participant goes now. */
        (void)rpsfReturnIdentity(participant, list->entries[existing].identityHandle, RPSF_PARK, "Identity handle.",
                                 worker);
        // The slot is reused whether or not the older handle could be returned; prefix, count and
        // next stay as they are.
        list->entries[existing].identityHandle = identityHandle;
        parked = true;
    } else if (list->count < PRES_PARTICIPANT_REMOVED_IDENTITY_CAPACITY) {
        // The first free slot is the one at count. With count 2, entries[2] is filled and then
        // count and next become 3. The capacity test before it keeps the index inside the array.
        PRESParticipantRemovedIdentity &e = list->entries[list->count];
        e.prefix[0] = prefix->hostId;
        e.prefix[1] = prefix->appId;
        e.prefix[2] = prefix->instanceId;
        e.identityHandle = identityHandle;
        ++list->count;
        list->next = list->count;
        parked = true;
    }
    // A failed unlock is logged but does not change the result: the handle is already in the list,
    // and answering 0 would make the caller release it too.
    if (ORXOsapiSemaphore_give(list->mutex) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, RPSF_PARK, ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE, "%s",
                                    "List mutex");
    }
    // Only a full list gets here. The mutex has been given back, so the key revision runs outside
    // it and may use list functions that take the same mutex.
    if (!parked) {
        const PRESParticipantRemoteOperations *ops = participant->remoteOperations;
        // A missing operation is treated like one that failed: a warning is logged and the answer
        // stays 0, so the caller returns the identity itself.
        if (ops == nullptr || ops->createAndSendKeyRevision == nullptr ||
            !ops->createAndSendKeyRevision(participant, worker)) {
            PRESParticipantLog_paramMsg(ORX_LOG_BIT_WARNING, RPSF_PARK, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE, "%s",
                                        "trigger key regeneration.");
        }
    }
    return parked ? 1 : 0;
}

int32_t PRESParticipant_removeRemoteParticipantFromRemovedIdentityHandleList(struct PRESParticipant *participant,
                                                                             const struct MIGRtpsGuidPrefix *prefix,
                                                                             struct VRAKWorker *worker) noexcept
{
    PRESParticipantRemovedIdentityList *list = rpsfList(participant);
    if (list == nullptr) return 1;
    if (ORXOsapiSemaphore_take(list->mutex, nullptr) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, RPSF_RELEASE, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "%s",
                                    "List mutex");
        return 0;
    }
    int32_t result = 1;
    const int32_t i = rpsfFind(*list, *prefix);
    if (i >= 0) {
        // The entry goes only after its handle was returned. If that fails, the list keeps both,
        // so a later call for the prefix or the emptying of the list tries again.
        if (rpsfReturnIdentity(participant, list->entries[i].identityHandle, RPSF_RELEASE, "Identity handle.",
                               worker)) {
            rpsfDropEntry(*list, i);
        } else {
            result = 0;
        }
    }
    if (ORXOsapiSemaphore_give(list->mutex) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, RPSF_RELEASE, ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE, "%s",
                                    "List mutex");
        // Overrides the result, so 0 does not prove that the entry is still there: it may have
        // been dropped before the unlock failed.
        return 0;
    }
    return result;
}

int32_t PRESParticipant_updateRemoteCredentialEvent(struct PRESParticipant *participant,
                                                    const struct MIGRtpsGuidPrefix *prefix,
                                                    const struct VRAKWeakReference *securityRecord,
                                                    struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_updateRemoteCredentialEvent";
    // The old identity has to go before the new check is posted, and a failure here stops the
    // sequence. If the post then fails, the call can be repeated: the prefix is no longer listed,
    // the removal answers 1 and only the post is tried again.
    if (!PRESParticipant_removeRemoteParticipantFromRemovedIdentityHandleList(participant, prefix, worker)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_DELETE_TEMPLATE,
                                    "Remote %s (GUID: 0x%08X,0x%08X,0x%08X) node from removed list.", "DP",
                                    prefix->hostId, prefix->appId, prefix->instanceId);
        return 0;
    }
    if (!PRESParticipant_postRemoteCredentialEventWithParams(participant, prefix, securityRecord,
                                                             PRES_PARTICIPANT_CREDENTIAL_KIND_IDENTITY, worker)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_POST_TEMPLATE, "%s",
                                    "Identity event.");
        return 0;
    }
    return 1;
}

void PRESParticipant_finalizeRemovedRemoteParticipantIdentityHandleList(struct PRESParticipant *participant,
                                                                        struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_finalizeRemovedRemoteParticipantIdentityHandleList";
    PRESParticipantRemovedIdentityList *list = rpsfList(participant);
    if (list == nullptr) return;
    // Without the mutex the list is left untouched, with its entries still owned by it.
    if (ORXOsapiSemaphore_take(list->mutex, nullptr) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "%s", "List mutex");
        return;
    }
    // Runs with the mutex held throughout, so no identity can be parked between the walk and the
    // reset and then be wiped without being returned.
    for (int32_t i = 0; i < list->count; ++i) {
        (void)rpsfReturnIdentity(participant, list->entries[i].identityHandle, METHOD, "Identity handle.", worker);
    }
    // Entries are cleared even when their handle could not be returned. With count and next at 0
    // the list is empty but usable, and the next parked identity goes into entry 0. The list's own
    // memory and mutex are not released here.
    memset(list->entries, 0, sizeof(list->entries));
    list->count = 0;
    list->next = 0;
    if (ORXOsapiSemaphore_give(list->mutex) != ORX_OSAPI_SEMAPHORE_STATUS_OK) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE, "%s", "List mutex");
    }
}
