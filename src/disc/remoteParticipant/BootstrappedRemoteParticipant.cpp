/* The bootstrap assertion of a remote participant; see
 * BootstrappedRemoteParticipant.h.
 *
 * One call: enter the participant's area; look the prefix up; turn into a
 * re-authentication when the record is an unauthenticated participant now
 * announcing an identity; then the existing-record or the new-record
 * steps with the record's read-write area open; the completion steps; the
 * final stage (cursors finished, partition re-check, builtin endpoints,
 * crypto tokens, credential event) with no cursor held; leave the area;
 * the single retry. The state of the call lives in a BrpCall on the
 * caller's stack.
 */
#include "disc/remoteParticipant/BootstrappedRemoteParticipant.h"

#include <string.h>

#include "disc/builtin/ParticipantBuiltinData.h"
#include "disc/builtin/RemoteParticipantParameterCopy.h"
#include "disc/builtin/RemoteParticipantSecurityView.h"
#include "disc/remoteParticipant/ConfiguredRemoteParticipant.h"
#include "disc/remoteParticipant/RemoteBuiltinEndpoints.h"
#include "disc/remoteParticipant/RemoteParticipantAssertSupport.h"
#include "disc/remoteParticipant/RemoteParticipantPurge.h"
#include "disc/remoteParticipant/RemoteParticipantRemovalStep.h"
#include "log/common/LogTemplates.h"
#include "osapi/hash/Hash.h"
#include "osapi/utility/RateLimiter.h"
#include "pres/PresLog.h"
#include "pres/common/CommonLogTemplates.h"
#include "pres/participant/EndpointLocators.h"
#include "pres/participant/IgnoredEntities.h"
#include "pres/participant/Participant.h"
#include "pres/participant/ParticipantActivity.h"
#include "pres/participant/ParticipantEvents.h"
#include "pres/participant/ParticipantLookup.h"
#include "pres/participant/ParticipantService.h"
#include "pres/participant/RemoteParticipantAuthorization.h"
#include "pres/participant/RemoteParticipantInitialSecurityState.h"
#include "pres/participant/RemoteParticipantLease.h"
#include "pres/participant/RemoteParticipantRecord.h"
#include "pres/participant/RemoteParticipantSecurityEvents.h"
#include "pres/participant/RemoteParticipantSecurityFinalize.h"
#include "pres/participant/RemoteParticipantSecurityMatching.h"
#include "pres/participant/RemoteParticipantSecuritySwap.h"
#include "vrak/table/Cursor.h"
#include "vrak/worker/Worker.h"

namespace {

using zeph::disc::detail::startCursor;
using zeph::pres::detail::ParticipantActivity;
using zeph::pres::detail::SecurityStepCategory;

// Method name given to the log calls of the helpers too, so that their lines read as coming from
// the public entry point.
const char *const BRP_ASSERT = "PRESParticipant_assertBootstrappedRemoteParticipant";
const char *const BRP_TABLE = "remoteParticipant";
const char *const BRP_PENDING_TABLE = "remoteParticipantPendingAuthentication";
const char *const BRP_SECURITY_TABLE = "remoteParticipantSecurity";
// Entity id that completes a bare prefix into the GUID of the participant itself, as brpAdmit
// needs when it calls the service.
const uint32_t BRP_PARTICIPANT_OID = 0x000001C1u;
/* Vendor builtin endpoint bits: default unicast locators with the
 * bootstrap data; bootstrap announcement writer; configuration channel
 * writer and reader (plain and secure). */
const uint32_t BRP_VENDOR_DEFAULT_LOCATORS = 0x40u;
const uint32_t BRP_VENDOR_BOOTSTRAP_WRITER = 0x20000u;
// Two bits, 0x080 and 0x100. The secure pair below is 0x200 and 0x400, so the two groups do not
// overlap and can be tested separately.
const uint32_t BRP_VENDOR_CONFIG_PLAIN = 0x180u;
const uint32_t BRP_VENDOR_CONFIG_SECURE = 0x600u;

/* One call's state. */
struct BrpCall {
    PRESParticipant *participant;
    // Points at a local of the entry point when the caller passes no reason, so that brpRollBack
    // can read the reason in either case.
    PRESReturnCode_t *failReason;
    // Optional. For an existing record it receives the data as it stood before this announcement
    // is stored.
    PRESParticipantParameter *current;
    int32_t *metatrafficChanged;
    // Null in the retry. The steps that write through it run once the call has turned to the
    // pending table, which brpFoundPath allows with a non-null pointer only.
    int32_t *reauthentication;
    // Input that is also written: the combined locators, the parts carried back from the record
    // and the emptied tokens end up here, and the later steps read them from here.
    PRESParticipantParameter *data;
    const ORXOsapiHash *sampleHash;
    const PRESDiscoverySampleSignatureInfo *signatureInfo;
    const MIGRtpsGuidPrefix *prefix;
    VRAKWorker *worker;
    // Cleared again when the call turns into a re-authentication, since the work then goes on as a
    // new record.
    bool found;
    bool pending; /* working on the pending-authentication table */
    // Set for a new record, for one whose configuration has not arrived and for one whose locators
    // changed. While it is false, completion does no more than store the signature, and the final
    // stage asserts no endpoints.
    bool changed;
    // The participant is kept but still has its handshake ahead, or could not start it. The entry
    // point turns a successful call in this state into 0 with PRES_RETURN_PENDING_AUTHORIZATION.
    bool notAuthenticated;
    bool success;
    bool movedFromPending;
    bool sendCryptoTokens;
    // Asks the entry point to run the whole call once more after the area has been left. The
    // result of the first run is then dropped.
    bool retry;
    bool inserted; /* this call inserted the record */
    bool done;     /* the result is decided: no final stage */
    // Starts at 1, so a new record is not passed on as one whose configuration was missing. For an
    // existing record it is the flag read before completion writes to the record.
    int32_t configReceivedWas;
    int32_t securityStatus; /* -1: no security record */
    // Remains usable after the security cursor is closed, because it is a reference and not a
    // pointer into the record. The final stage and the rollback depend on that.
    VRAKWeakReference security;
    VRAKWeakReference record;
    // Set by a re-authentication only: the unauthenticated record in the regular table that the
    // pending one may replace.
    VRAKWeakReference mainRecord;
    VRAKCursor *cursor; /* on the record's table */
    VRAKCursor *securityCursor;
    // Non-null means that the read-write area of the cursor is open. The closing helpers decide by
    // it, so it must be reset whenever the area is finished elsewhere.
    PRESRemoteParticipantRW *rw;
    PRESRemoteParticipantSecurityRW *securityRw;
};

const VRAKWeakReference BRP_INVALID = {nullptr, 0xFFFFFFFFu, 0};

// Either mark makes a reference invalid, so one that was merely zeroed counts as invalid too.
bool brpValid(const VRAKWeakReference &r) noexcept { return r.manager != nullptr && r.slot != 0xFFFFFFFFu; }

void brpSetReason(const BrpCall &c, PRESReturnCode_t reason) noexcept
{
    if (c.failReason != nullptr) *c.failReason = reason;
}

void brpLog(const BrpCall &c, const ORXLogMessage *tmpl, const char *text) noexcept
{
    PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, c.worker, BRP_ASSERT, tmpl, "%s", text);
}

// The format must take one string followed by three unsigned values, in the order "DP", host,
// application and instance id. Other arguments cannot be passed through here.
void brpLogRemote(const BrpCall &c, uint32_t level, const ORXLogMessage *tmpl, const char *format) noexcept
{
    PRESLog_workerParamMsg(level, PRES_SUBMODULE_MASK_PARTICIPANT, c.worker, BRP_ASSERT, tmpl, format, "DP",
                           c.prefix->hostId, c.prefix->appId, c.prefix->instanceId);
}

const char *brpTableName(const BrpCall &c) noexcept { return c.pending ? BRP_PENDING_TABLE : BRP_TABLE; }

/* Closes what the record steps hold, the last opened first. */
void brpCloseSecurity(BrpCall &c) noexcept
{
    // A null cursor means nothing is open, so this can be called on any path, and twice. The
    // read-write area is finished before the cursor it belongs to.
    if (c.securityCursor == nullptr) return;
    if (c.securityRw != nullptr) VRAKCursor_finishReadWriteArea(c.securityCursor);
    VRAKCursor_finish(c.securityCursor);
    c.securityCursor = nullptr;
    c.securityRw = nullptr;
}

void brpCloseAll(BrpCall &c) noexcept
{
    // The security record was opened after the participant record, so it goes first.
    brpCloseSecurity(c);
    if (c.cursor == nullptr) return;
    if (c.rw != nullptr) VRAKCursor_finishReadWriteArea(c.cursor);
    VRAKCursor_finish(c.cursor);
    c.cursor = nullptr;
    c.rw = nullptr;
}

/* Opens the security record reference on the worker's security cursor:
 * its read-write area, and (when wanted) its record reference. */
bool brpOpenSecurity(BrpCall &c, const VRAKWeakReference &reference, VRAKWeakReference *owner) noexcept
{
    // The call has a single slot for the security cursor, so an earlier one must be closed before
    // coming here or it would be lost. A failure further down leaves the cursor open; the caller's
    // failure path ends in brpCloseAll, which finishes it.
    c.securityCursor =
        startCursor(c.participant->remoteParticipantSecurityCursor, BRP_SECURITY_TABLE, BRP_ASSERT, c.worker);
    if (c.securityCursor == nullptr) return false;
    if (!VRAKCursor_gotoWeakReference(c.securityCursor, nullptr, &reference)) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, c.worker, BRP_ASSERT,
                               ORX_LOG_FAILED_TO_GET_TEMPLATE, "Existing remote DP record in \"%s\" table.\n",
                               BRP_SECURITY_TABLE);
        return false;
    }
    if (owner != nullptr) {
        const auto *ro =
            static_cast<const PRESRemoteParticipantSecurityRO *>(VRAKCursor_getReadOnlyAreaFnc(c.securityCursor));
        if (ro == nullptr) {
            PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, c.worker, BRP_ASSERT,
                                   ORX_LOG_FAILED_TO_GET_TEMPLATE, "read-only area in %s\n", BRP_SECURITY_TABLE);
            return false;
        }
        *owner = ro->remoteParticipant;
    }
    c.securityRw =
        static_cast<PRESRemoteParticipantSecurityRW *>(VRAKCursor_modifyReadWriteArea(c.securityCursor, nullptr));
    if (c.securityRw == nullptr) {
        PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, c.worker, BRP_ASSERT,
                          VRAK_LOG_CURSOR_MODIFY_FAILURE_s, BRP_SECURITY_TABLE);
        return false;
    }
    // A snapshot. A step that may change the state, such as the access check in brpComplete, has
    // to read it again from the area.
    c.securityStatus = c.securityRw->state;
    return true;
}

// Any one part is enough: a token without a class id but with one property still counts as an
// announced identity.
bool brpHasIdentityToken(const PRESParticipantParameter *data) noexcept
{
    const DISCBuiltinDataHolder &token = data->securityTokens.identityToken;
    return token.classId != nullptr || token.properties.length > 0 || token.binaryProperties.length > 0;
}

/* ---- Re-authentication check ------------------------------------------------------ */

enum BrpPath { BRP_EXISTING, BRP_NEW, BRP_FAIL, BRP_FINAL };

/* The record is an unauthenticated participant announcing an identity:
 * its mutable data is updated in place (nothing immutable changed), and
 * the announcement goes on as a new record of the pending table. */
BrpPath brpReauthenticate(BrpCall &c) noexcept
{
    if (!VRAKCursor_lockTable(c.cursor, nullptr)) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, c.worker, BRP_ASSERT,
                               ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "%s Table\n", BRP_TABLE);
        return BRP_FAIL;
    }
    c.rw = static_cast<PRESRemoteParticipantRW *>(VRAKCursor_modifyReadWriteArea(c.cursor, nullptr));
    if (c.rw == nullptr) {
        brpLog(c, ORX_LOG_FAILED_TO_GET_TEMPLATE, "Remote participant rw\n");
        return BRP_FAIL;
    }
    // The copy runs only when both comparisons give 0. If either differs, the chain stops before
    // the copy and the call goes on without an error, leaving the main record's mutable data as it
    // was.
    if (PRESParticipant_compareRemoteParticipantImmutableBootstrapRWWithParameter(c.rw, c.data) == 0 &&
        PRESParticipant_compareRemoteParticipantConfigRWWithParameter(c.rw, c.data) == 0 &&
        !PRESParticipant_copyMutableRemoteParticipantPropertyToRW(c.participant, c.rw, c.data, c.worker)) {
        brpLog(c, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "Mutable remote participant property\n");
        return BRP_FAIL;
    }
    // Taken while the cursor still stands on the main record. The security request names the main
    // record by it, and brpMovePending finds the record again through it.
    if (!VRAKCursor_getWeakReference(c.cursor, nullptr, &c.mainRecord)) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, c.worker, BRP_ASSERT,
                               ORX_LOG_FAILED_TO_GET_TEMPLATE, "Weak reference from \"%s\" table.\n", BRP_TABLE);
        return BRP_FAIL;
    }
    // The call holds one record cursor at a time, so the regular table is released before the
    // pending one is opened.
    brpCloseAll(c);
    c.cursor = startCursor(c.participant->remoteParticipantPendingAuthenticationCursor, BRP_PENDING_TABLE, BRP_ASSERT,
                           c.worker);
    if (c.cursor == nullptr) return BRP_FAIL;
    *c.reauthentication = 1;
    // From here the announcement counts as new. The partition re-check of the final stage is for
    // found records and is skipped, since brpAdmit makes that check itself.
    c.found = false;
    c.pending = true;
    c.securityStatus = -1;
    if (VRAKCursor_gotoKeyEqual(c.cursor, nullptr, c.prefix)) {
        /* A second announcement while the pending record waits: the retry
         * updates the main record. */
        c.retry = true;
        // Success is still false here, so the final stage closes the cursors and gives false, and
        // nothing was inserted that would need a rollback. The retry then decides the result.
        return BRP_FINAL;
    }
    return BRP_NEW;
}

/* Decides the path of a record found in "remoteParticipant". */
BrpPath brpFoundPath(BrpCall &c) noexcept
{
    /* The pending-authentication table exists only for a participant made
     * to allow unauthenticated participants. */
    const bool candidate = c.participant->security.allowUnauthenticatedParticipants != 0 &&
                           c.participant->remoteParticipantPendingAuthenticationCursor != nullptr &&
                           c.reauthentication != nullptr && brpHasIdentityToken(c.data);
    // The retry passes a null reauthentication, so it ends here and takes the ordinary update.
    // This is what keeps a retry from asking for another one.
    if (!candidate) return BRP_EXISTING;
    VRAKWeakReference security = BRP_INVALID;
    // Copies just the one reference out of the read-write area, at its offset, without opening the
    // area for modification. brpExisting or brpReauthenticate opens it later.
    if (!VRAKCursor_copyReadWriteArea(c.cursor, nullptr, &security, (int32_t)sizeof(security),
                                      (int32_t)offsetof(PRESRemoteParticipantRW, mainSecurity), 0)) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, c.worker, BRP_ASSERT,
                               ORX_LOG_FAILED_TO_COPY_TEMPLATE, "Remote %s securityWR from \"%s\" table.\n", "DP",
                               BRP_TABLE);
        return BRP_FAIL;
    }
    // Without a security record there is no state that could call for a re-authentication, so the
    // announcement is an ordinary update.
    if (!brpValid(security)) return BRP_EXISTING;
    if (!brpOpenSecurity(c, security, nullptr)) return BRP_FAIL;
    const bool unauthenticated = c.securityStatus == PRES_REMOTE_PARTICIPANT_AUTHENTICATION_UNAUTHENTICATED;
    // The record was opened only to learn its state. It is closed before the path is chosen
    // because both paths may open a security record again and expect the slot to be free.
    brpCloseSecurity(c);
    c.securityStatus = -1;
    return unauthenticated ? brpReauthenticate(c) : BRP_EXISTING;
}

/* ---- Existing record ---------------------------------------------------------------- */

/* Combines the record's unicast lists with the data's: *metaChanged and
 * the changed flag follow; the combined lists go into the data when the
 * record changed. */
bool brpCombineLocators(BrpCall &c, int32_t *metaChanged) noexcept
{
    PRESLocatorQosPolicy proposed;
    PRESLocatorQosPolicy meta;
    PRESLocatorQosPolicy def;
    int32_t defChanged = 0;
    memset(&proposed, 0, sizeof(proposed));
    memset(&meta, 0, sizeof(meta));
    memset(&def, 0, sizeof(def));
    zeph::disc::detail::toPolicy(&proposed, c.data->metatrafficUnicastLocators);
    // Works on the proposed list before it is combined with the record's and returns how many
    // locators it held. The record's current list is passed for comparison.
    int32_t held = zeph::disc::detail::holdUnheardLocators(c.participant, c.prefix, &proposed,
                                                           c.rw->metatrafficUnicastLocators, c.worker);
    if (!PRESParticipant_combineDestinations(c.participant, metaChanged, &meta, &c.rw->metatrafficUnicastLocators,
                                             &proposed, c.worker)) {
        brpLog(c, ORX_LOG_FAILED_TO_PROCESS_TEMPLATE, "Combining meta traffic unicast locators.\n");
        return false;
    }
    zeph::disc::detail::toPolicy(&proposed, c.data->defaultUnicastLocators);
    held += zeph::disc::detail::holdUnheardLocators(c.participant, c.prefix, &proposed, c.rw->defaultUnicastLocators,
                                                    c.worker);
    // One line covers both lists: one held metatraffic locator and two default ones are reported
    // as 3.
    if (held > 0) zeph::disc::detail::logHeldLocators(c.prefix, held, BRP_ASSERT, c.worker);
    if (!PRESParticipant_combineDestinations(c.participant, &defChanged, &def, &c.rw->defaultUnicastLocators, &proposed,
                                             c.worker)) {
        brpLog(c, ORX_LOG_FAILED_TO_PROCESS_TEMPLATE, "Combining default unicast locators.\n");
        return false;
    }
    // Either list makes the record changed, but the metatraffic result stays separate because it
    // alone is reported to the caller.
    if (*metaChanged || defChanged) c.changed = true;
    // The flag may have been set before this method, by a record still waiting for its
    // configuration. The combined lists are then handed on even though neither of them changed.
    if (!c.changed) return true;
    zeph::disc::detail::fromPolicy(&c.data->metatrafficUnicastLocators, meta);
    zeph::disc::detail::fromPolicy(&c.data->defaultUnicastLocators, def);
    return true;
}

/* The record's announced and configuration parts carried back into the
 * data (sharing the record's buffers), and the current data filled. */
bool brpCarryBack(BrpCall &c, int32_t metaChanged) noexcept
{
    if (c.changed) {
        // Not written for an unchanged record, nor for a new one, so the caller has to give the
        // flag a starting value.
        if (c.metatrafficChanged != nullptr) *c.metatrafficChanged = metaChanged;
        // Set aside across the two copies below and put back after them, so that the data leaves
        // with the lists brpCombineLocators made and not with whatever the copies put there.
        const DISCParticipantUnicastLocatorList meta = c.data->metatrafficUnicastLocators;
        const DISCParticipantUnicastLocatorList def = c.data->defaultUnicastLocators;
        if (!PRESParticipant_copyRemoteParticipantImmutableBootstrapRwToParticipantParameter(c.participant, c.data,
                                                                                             c.rw, 1, c.worker)) {
            brpLog(c, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "participant record to remote participant property.\n");
            return false;
        }
        if (!PRESParticipant_copyRwConfigFieldsToRemoteParticipantProperty(c.participant, c.data, c.rw, 1)) {
            brpLog(c, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "participant read-write area to remote participant property.\n");
            return false;
        }
        c.data->metatrafficUnicastLocators = meta;
        c.data->defaultUnicastLocators = def;
    }
    // This and the copy into the current data must come before brpComplete writes the announcement
    // into the record, or the final stage would be told the new state as the old one.
    c.configReceivedWas = c.rw->config.configReceived;
    if (c.current != nullptr &&
        !PRESParticipant_copyRemoteParticipantPropertyFromRw(c.participant, c.current, c.rw, 1, 0, c.worker)) {
        brpLog(c, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "participant record to remote participant property.\n");
        return false;
    }
    return true;
}

bool brpExisting(BrpCall &c) noexcept
{
    c.rw = static_cast<PRESRemoteParticipantRW *>(VRAKCursor_modifyReadWriteArea(c.cursor, nullptr));
    if (c.rw == nullptr || !VRAKCursor_getWeakReference(c.cursor, nullptr, &c.record)) {
        brpLog(c, ORX_LOG_FAILED_TO_GET_TEMPLATE, "remote participant rw\n");
        return false;
    }
    // Until the configuration part has arrived, each announcement is treated as a change, so that
    // completion and the endpoint step run again.
    c.changed = c.rw->config.configReceived == 0;
    int32_t metaChanged = 0;
    const uint32_t both = BRP_VENDOR_DEFAULT_LOCATORS | BRP_VENDOR_BOOTSTRAP_WRITER;
    // Both bits are needed. A mask of 0x20040 has them and its locators are combined; 0x20000 has
    // just one, so they are combined only if the record is already marked changed.
    if ((c.changed || (c.data->vendorBuiltinEndpointMask & both) == both) && !brpCombineLocators(c, &metaChanged)) {
        return false;
    }
    if (!brpCarryBack(c, metaChanged)) return false;
    // Without authentication no security record is required, and the existing record is ready for
    // completion.
    if (!PRESParticipant_isAuthenticationEnabled(c.participant)) return true;
    if (!brpValid(c.rw->mainSecurity)) {
        brpLog(c, ORX_LOG_EMPTY_TEMPLATE,
               "security main state. The security information is not available for this existing participant.\n");
        return false;
    }
    VRAKWeakReference owner = BRP_INVALID;
    c.security = c.rw->mainSecurity;
    if (!brpOpenSecurity(c, c.security, &owner)) return false;
    // An unauthenticated participant that was admitted as such has no handshake ahead, so it is
    // grouped with the authorized ones. Any other state means that the call ends as pending.
    c.notAuthenticated = c.securityStatus != PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED &&
                         c.securityStatus != PRES_REMOTE_PARTICIPANT_AUTHENTICATION_UNAUTHENTICATED;
    return true;
}

/* ---- New record --------------------------------------------------------------------- */

/* Locks the record's table and checks that it has room for one more
 * record (the remote participant table's maximal size; negative: no
 * maximum). False (logged) when the lock fails or the table is full. */
bool brpLockWithRoom(BrpCall &c) noexcept
{
    if (!VRAKCursor_lockTable(c.cursor, nullptr)) {
        PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, c.worker, BRP_ASSERT,
                          VRAK_LOG_CURSOR_LOCK_TABLE_FAILURE_s, BRP_TABLE);
        return false;
    }
    const int32_t maximum = c.participant->property.remoteParticipantTable.maximal;
    // The test is >= because one more record is about to go in: with a maximum of 10, the tenth is
    // admitted and the eleventh refused. The count is that of the table under the cursor, so the
    // pending table is held to the same maximum.
    if (maximum >= 0 && VRAKCursor_getTableRecordCountFnc(c.cursor) >= maximum) {
        /* A flood of announcements meets this once per announcement: the
         * line is rate limited with the other refusals of peers' input. */
        ORXLog_malformedInputMsg(PRESLog, ORX_LOG_MODULE_PRES, ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT,
                                 c.worker, BRP_ASSERT, PRES_LOG_EXCEED_MAXIMUM_COUNT_sd, BRP_TABLE, maximum);
        return false;
    }
    return true;
}

/* The refusals of a new participant before anything is stored. */
BrpPath brpAdmit(BrpCall &c) noexcept
{
    int32_t ignored = 0;
    if (!PRESParticipant_isRemoteParticipantIgnored(c.participant, &ignored, c.failReason, c.prefix, c.data,
                                                    c.worker)) {
        brpLog(c, ORX_LOG_FAILED_TO_GET_TEMPLATE, "isRemoteParticipantIgnored\n");
        brpSetReason(c, PRES_RETURN_ERROR);
        return BRP_FAIL;
    }
    // Nothing has been stored yet, so the call ends without a final stage and without anything to
    // roll back. The reason is the one the ignore check was given to fill in.
    if (ignored) {
        c.done = true;
        return BRP_FINAL;
    }
    // The exclusive or leaves the bits in which the two sides differ, and only a difference in
    // both groups is refused. Local 0x180 against remote 0x600 gives 0x780 and is refused; local
    // 0x780 against remote 0x180 gives 0x600, which leaves the plain channel in common, and
    // passes.
    const uint32_t differ = c.participant->property.vendorBuiltinEndpointMask ^ c.data->vendorBuiltinEndpointMask;
    if ((differ & BRP_VENDOR_CONFIG_SECURE) != 0 && (differ & BRP_VENDOR_CONFIG_PLAIN) != 0) {
        brpSetReason(c, PRES_RETURN_NOT_MATCHING_VENDOR_BUILTIN_ENDPOINTS);
        return BRP_FAIL;
    }
    if (!PRESParticipant_hasMatchingPartition(c.participant, c.prefix, &c.data->partition, c.worker)) {
        brpSetReason(c, PRES_RETURN_NOT_MATCHING_PARTITION);
        return BRP_FAIL;
    }
    // The lock is taken after the ignore, endpoint and partition checks, so those refusals do not
    // touch it.
    if (!brpLockWithRoom(c)) return BRP_FAIL;
    const uint32_t kind =
        c.pending ? PRES_REMOTE_PARTICIPANT_SECURITY_KIND_REAUTHENTICATION : PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN;
    // A security record of this kind may still be there from an earlier life of the same prefix.
    // Adding a record beside it would mix the two, so the announcement is turned away and a later
    // one is checked afresh.
    if (!PRESParticipant_isRemoteParticipantSecurityEmpty(c.participant, c.prefix, kind, c.worker)) {
        PRESLog_workerParamMsg(
            ORX_LOG_BIT_REMOTE, PRES_SUBMODULE_MASK_PARTICIPANT, c.worker, BRP_ASSERT, ORX_LOG_IGNORE_TEMPLATE,
            "(Temporarily) remote %s (GUID: 0x%08X,0x%08X,0x%08X) because %s security is not "
            "empty.\n",
            "DP", c.prefix->hostId, c.prefix->appId, c.prefix->instanceId, c.pending ? "reauthentication" : "main");
        brpSetReason(c, PRES_RETURN_OUT_OF_RESOURCES);
        c.done = true;
        return BRP_FINAL;
    }
    // A re-authentication skips this step: its main record is still in the regular table.
    if (!c.pending && c.participant->service != nullptr) {
        /* Every refusal came first: a refused announcement leaves the
         * service as it was. The service is called without the table
         * lock, and the room is checked again once it is taken back. */
        VRAKCursor_unlockTable(c.cursor);
        const MIGRtpsGuid guid = {c.prefix->hostId, c.prefix->appId, c.prefix->instanceId, BRP_PARTICIPANT_OID};
        if (!PRESParticipant_removePendingForRemovalRemoteEndpointsFromService(c.participant, &guid, c.worker)) {
            PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, c.worker, BRP_ASSERT,
                                   ORX_LOG_FAILED_TO_DELETE_TEMPLATE,
                                   "pending for removal endpoints of the remote participant with guid prefix "
                                   "0x%08X,0x%08X,0x%08X.\n",
                                   c.prefix->hostId, c.prefix->appId, c.prefix->instanceId);
            return BRP_FAIL;
        }
        // The table was open to other threads during the service call, so the earlier answer about
        // room no longer counts.
        if (!brpLockWithRoom(c)) return BRP_FAIL;
    }
    return BRP_NEW;
}

/* The sample's signature info and hash into the record's slot (the
 * second one for an announcement with default unicast locators). A new
 * record without signature info starts at epoch 0 and nonce 0; an
 * existing record keeps what it has unless the sample brings new info,
 * since the signature checks of later samples compare against it. */
void brpStoreSignature(BrpCall &c, bool fresh) noexcept
{
    // The slot follows from one bit: a mask of 0x20040 gives slot 1 and 0x20000 gives slot 0, so
    // the two kinds of announcement do not overwrite each other's signature.
    const int slot = (c.data->vendorBuiltinEndpointMask & BRP_VENDOR_DEFAULT_LOCATORS) != 0 ? 1 : 0;
    PRESRemoteParticipantSignatureSlot &s = c.rw->discoverySampleSignatures[slot];
    if (c.signatureInfo != nullptr) {
        s.epoch = c.signatureInfo->epoch;
        s.nonce = c.signatureInfo->nonce;
    } else if (fresh) {
        s.epoch = 0;
        s.nonce = 0;
    }
    // A caller without a sample hash, such as PRESParticipant_assertRemoteParticipant, leaves the
    // slot's hash untouched.
    if (c.sampleHash != nullptr) ORXOsapiHash_copy(&s.hash, c.sampleHash);
}

/* Inserts the record with its announced part; step of a new record. */
bool brpInsert(BrpCall &c) noexcept
{
    int32_t existed = 0;
    // Inserts the record, or finds one with this prefix, and opens its area in the same step. The
    // table lock from brpAdmit is still held, so the room that was checked is still there.
    c.rw = static_cast<PRESRemoteParticipantRW *>(
        VRAKCursor_assertAndModifyReadWriteArea(c.cursor, nullptr, &existed, &c.record, c.prefix, nullptr, nullptr));
    if (c.rw == nullptr) {
        PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, c.worker, BRP_ASSERT,
                          VRAK_LOG_CURSOR_MODIFY_FAILURE_s, brpTableName(c));
        return false;
    }
    // Recorded at once, before any step that can fail, so that the rollback knows whether the
    // record is this call's to remove.
    c.inserted = existed == 0;
    if (!PRESParticipant_copyRemoteParticipantPropertyToImmutableBootstrapRw(c.participant, c.rw, c.cursor, c.data,
                                                                             c.worker)) {
        brpLog(c, ORX_LOG_FAILED_TO_COPY_TEMPLATE,
               "immutable remote participant property to immutable bootstrap area.\n");
        return false;
    }
    // Both references are made invalid before the security state is asked for, so the record does
    // not show a stale reference if a later step fails.
    c.rw->mainSecurity = BRP_INVALID;
    c.rw->reauthenticationSecurity = BRP_INVALID;
    PRESLocatorQosPolicy locators;
    zeph::disc::detail::toPolicy(&locators, c.data->metatrafficUnicastLocators);
    uint32_t mismatch = 0;
    if (!zeph::disc::detail::checkTransportInfo(c.participant, c.data, &locators, c.prefix, &mismatch, c.worker)) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, c.worker, BRP_ASSERT,
                               ORX_LOG_FAILURE_TEMPLATE,
                               "checking transport info matching for remote participant 0x%08X,0x%08X,0x%08X.\n",
                               c.prefix->hostId, c.prefix->appId, c.prefix->instanceId);
        return false;
    }
    // A mismatch is kept in the record and does not refuse the participant. Only a failure of the
    // check itself does that.
    c.rw->transportInfoMismatch = (int32_t)mismatch;
    // Has to precede brpInitialSecurityState, whose request points into these signature slots.
    brpStoreSignature(c, true);
    return true;
}

/* The first security state of the new record (the security table's own
 * cursor is used inside: none of the call's security cursors is open). */
int32_t brpInitialSecurityState(BrpCall &c, bool *existed) noexcept
{
    PRESRemoteParticipantSecurityView view;
    memset(&view, 0, sizeof(view));
    PRESParticipantParameter_toSecurityView(&view, c.data);
    PRESRemoteParticipantSecurityStateRequest request;
    memset(&request, 0, sizeof(request));
    request.prefix = c.prefix;
    request.pendingMode = c.pending ? 1 : 0;
    request.remoteParticipant = c.record;
    // Invalid for a participant seen for the first time, and the unauthenticated record for a
    // re-authentication.
    request.mainRecord = c.mainRecord;
    request.participantData = c.data;
    // A token with nothing in it is passed as null, so that no identity and an empty identity look
    // the same to the request.
    request.identityToken = brpHasIdentityToken(c.data) ? &c.data->securityTokens.identityToken : nullptr;
    request.securityView = &view;
    request.properties = &c.data->property.value;
    request.discoverySampleInfo = &c.rw->discoverySampleSignatures[0];
    request.productInfo.vendorId = c.data->vendorId;
    const PRESProductVersion &v = c.data->productVersion;
    request.productInfo.productVersion[0] = (uint8_t)v.major;
    request.productInfo.productVersion[1] = (uint8_t)v.minor;
    request.productInfo.productVersion[2] = (uint8_t)v.release;
    request.productInfo.productVersion[3] = (uint8_t)v.revision;
    request.productInfo.protocolVersion = c.data->protocolVersion;
    request.productInfo.domainId = c.data->domainId;
    request.productInfo.domainTag = c.data->domainTag;
    int32_t already = 0;
    VRAKWeakReference security = BRP_INVALID;
    const int32_t state = PRESParticipant_getRemoteParticipantInitialSecurityState(c.participant, &security, &already,
                                                                                   &request, c.worker);
    *existed = already != 0;
    if (brpValid(security)) {
        // The reference goes into the field that belongs to the record's table; the other one
        // stays invalid as brpInsert left it.
        if (c.pending) {
            c.rw->reauthenticationSecurity = security;
        } else {
            c.rw->mainSecurity = security;
        }
    }
    // Set even when invalid, because brpNew decides by it whether there is a security record to
    // open.
    c.security = security;
    return state;
}

/* The pending record was authorized at once: it moves into
 * "remoteParticipant", replacing the main record's data. */
BrpPath brpMovePending(BrpCall &c) noexcept
{
    // The slot is needed again at the end of this method, for the security record the main record
    // holds after the move.
    brpCloseSecurity(c);
    // A second cursor kept in a local: the move needs the pending record in c.cursor and the main
    // record open at the same time.
    VRAKCursor *regular = startCursor(c.participant->remoteParticipantCursor, BRP_TABLE, BRP_ASSERT, c.worker);
    if (regular == nullptr) return BRP_FAIL;
    PRESRemoteParticipantRW *main = nullptr;
    // The main record's cursor was closed when the call turned to the pending table, so the record
    // has to be looked up again and may be gone. That case is logged and not treated as an error.
    if (VRAKCursor_gotoWeakReference(regular, nullptr, &c.mainRecord)) {
        main = static_cast<PRESRemoteParticipantRW *>(VRAKCursor_modifyReadWriteArea(regular, nullptr));
    }
    if (main == nullptr) {
        VRAKCursor_finish(regular);
        brpLogRemote(c, ORX_LOG_BIT_REMOTE, ORX_LOG_FAILED_TO_DELETE_TEMPLATE,
                     "Remote %s (GUID: 0x%08X,0x%08X,0x%08X) no longer exists in \"remoteParticipant\" table (after "
                     "it was found in the pending authentication table).\n");
        c.success = true;
        return BRP_FINAL;
    }
    const bool moved = PRESParticipant_moveRemoteParticipantFromPendingAuthenticationToRegularTableWithCursors(
                           c.participant, main, c.rw, c.cursor, regular, c.worker) != 0;
    // Finishes the pending cursor while c.cursor still names it. Taking over the regular cursor
    // first would leave the pending one open.
    brpCloseAll(c);
    if (!moved) {
        // The regular cursor is not yet part of the call's state, so brpCloseAll would miss it and
        // it has to be finished here.
        VRAKCursor_finishReadWriteArea(regular);
        VRAKCursor_finish(regular);
        brpLogRemote(c, ORX_LOG_BIT_ERROR, ORX_LOG_FAILURE_TEMPLATE,
                     "Move remote %s (GUID: 0x%08X,0x%08X,0x%08X) from remote participant pending authentication "
                     "table to remote participant table.\n");
        return BRP_FAIL;
    }
    // From here the call looks as if it had worked on the regular table all along: cursor, area,
    // reference and table flag are switched together. A partial switch would make the later steps,
    // or the rollback, act on the wrong table.
    c.cursor = regular;
    c.rw = main;
    c.record = c.mainRecord;
    c.pending = false;
    *c.reauthentication = 0;
    c.movedFromPending = true;
    // Read from the main record after the move, not carried over from the pending one. The
    // security record is then reopened so that completion sees the current state.
    c.security = main->mainSecurity;
    return brpOpenSecurity(c, c.security, nullptr) ? BRP_NEW : BRP_FAIL;
}

/* Acts on the first security state of the new record. BRP_NEW: go on
 * with the completion. */
BrpPath brpOnSecurityState(BrpCall &c) noexcept
{
    switch (c.securityStatus) {
    case PRES_REMOTE_PARTICIPANT_AUTHENTICATION_INITIALIZATION_FAILED:
        brpLogRemote(c, ORX_LOG_BIT_WARNING, ORX_LOG_FAILED_TO_AUTHENTICATE_TEMPLATE,
                     "Remote %s (GUID: 0x%08X,0x%08X,0x%08X) initial security state (failed auth).");
        // The record is kept and the call goes on with completion, but the participant counts as
        // pending and its lease is suspended by brpAfterInsert.
        c.notAuthenticated = true;
        return BRP_NEW;
    case PRES_REMOTE_PARTICIPANT_AUTHENTICATION_FAILED:
        PRESLog_workerMsg(ORX_LOG_BIT_FATAL, PRES_SUBMODULE_MASK_PARTICIPANT, c.worker, BRP_ASSERT,
                          ORX_LOG_PRECONDITION_FAILURE);
        return BRP_FAIL;
    case PRES_REMOTE_PARTICIPANT_AUTHENTICATION_UNAUTHENTICATED:
        // In the regular table this state means that the participant is admitted without
        // authentication, so completion follows as usual.
        if (!c.pending) return BRP_NEW;
        /* Re-authentication without identity: the pending record goes and
         * the retry updates the main record. */
        brpCloseSecurity(c);
        // The removal of the security record is posted as an event, which is why the cursor on
        // that record is closed first.
        if (!PRESParticipant_postRemoveRemoteParticipantSecurityEvent(c.participant, &c.security, c.worker)) {
            brpLogRemote(c, ORX_LOG_BIT_ERROR, ORX_LOG_FAILED_TO_POST_TEMPLATE,
                         "Remove remote %s (GUID: 0x%08X,0x%08X,0x%08X) security event.");
            return BRP_FAIL;
        }
        // The area must be finished before its record is removed, and the pointer cleared so that
        // brpCloseAll does not finish it a second time.
        if (c.rw != nullptr) {
            VRAKCursor_finishReadWriteArea(c.cursor);
            c.rw = nullptr;
        }
        if (!VRAKCursor_removeRecord(c.cursor, nullptr, nullptr)) {
            PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, c.worker, BRP_ASSERT,
                                   ORX_LOG_FAILED_TO_DELETE_TEMPLATE,
                                   "Remote %s (GUID: 0x%08X,0x%08X,0x%08X) record from \"%s\" table.", "DP",
                                   c.prefix->hostId, c.prefix->appId, c.prefix->instanceId, BRP_PENDING_TABLE);
            return BRP_FAIL;
        }
        // The record is already gone, so there is nothing left for the rollback. Done skips the
        // final stage, and the entry point replaces this run's result with that of the retry.
        c.inserted = false;
        *c.reauthentication = 0;
        c.retry = true;
        c.done = true;
        return BRP_FINAL;
    case PRES_REMOTE_PARTICIPANT_AUTHORIZATION_FAILED:
        brpLogRemote(c, ORX_LOG_BIT_ERROR, ORX_LOG_FAILED_TO_VALIDATE_TEMPLATE,
                     "Remote %s (GUID: 0x%08X,0x%08X,0x%08X) is not authorized, removing...");
        brpSetReason(c, PRES_RETURN_IGNORED);
        c.done = true;
        return BRP_FINAL;
    case PRES_REMOTE_PARTICIPANT_AUTHORIZATION_FAILED_SUBJECT_NAME_WHITELIST: {
        brpLogRemote(c, ORX_LOG_BIT_ERROR, ORX_LOG_FAILED_TO_VALIDATE_TEMPLATE,
                     "Remote %s (GUID: 0x%08X,0x%08X,0x%08X) is not authorized, ignoring...");
        // The ignore operation does its own work on this participant, so the call gives up its
        // cursors before it runs.
        brpCloseAll(c);
        const PRESParticipantRemoteOperations *ops = c.participant->remoteOperations;
        if (ops == nullptr || ops->ignoreRemoteParticipantBySubjectName == nullptr ||
            !ops->ignoreRemoteParticipantBySubjectName(c.participant, c.prefix, c.worker)) {
            brpLogRemote(c, ORX_LOG_BIT_ERROR, ORX_LOG_FAILURE_TEMPLATE,
                         "Ignore remote %s (GUID: 0x%08X,0x%08X,0x%08X).");
        }
        c.inserted = false; /* the ignore owns its removal */
        c.done = true;
        return BRP_FINAL;
    }
    case PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED:
        brpLogRemote(c, ORX_LOG_BIT_REMOTE, ORX_LOG_AUTHENTICATION_TEMPLATE,
                     "Authentication and authorization completed for remote %s (GUID: 0x%08X,0x%08X,0x%08X). No "
                     "handshake necessary.");
        return c.pending ? brpMovePending(c) : BRP_NEW;
    // Any state not named above means that the handshake still has to run. The participant is
    // stored and waits for it.
    default: c.notAuthenticated = true; return BRP_NEW;
    }
}

BrpPath brpNew(BrpCall &c) noexcept
{
    c.changed = true;
    // The order matters: admission leaves the table locked with room in it, insertion makes the
    // record, and the security request needs the reference to that record.
    const BrpPath admitted = brpAdmit(c);
    if (admitted != BRP_NEW) return admitted;
    if (!brpInsert(c)) return BRP_FAIL;
    bool existed = false;
    uint32_t savedFlags = 0;
    if (c.worker != nullptr && c.worker->activityContext != nullptr) {
        // The extra flag is raised for the security step alone. The saved flags are put back
        // before any result is looked at, so an early return below cannot leave it set.
        savedFlags = c.worker->activityContext->categoryFlags;
        c.worker->activityContext->categoryFlags |= 0x2u;
    }
    (void)brpInitialSecurityState(c, &existed);
    if (c.worker != nullptr && c.worker->activityContext != nullptr) {
        c.worker->activityContext->categoryFlags = savedFlags;
    }
    // brpAdmit found no security record for this prefix, so one that turns up now does not belong
    // to the record just inserted and the call fails.
    if (existed) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, c.worker, BRP_ASSERT,
                               ORX_LOG_FAILED_TO_GET_TEMPLATE,
                               "Remote %s (GUID: 0x%08X,0x%08X,0x%08X) initial security state already existed for the "
                               "%s table.\n",
                               "DP", c.prefix->hostId, c.prefix->appId, c.prefix->instanceId, brpTableName(c));
        return BRP_FAIL;
    }
    if (!brpValid(c.security)) {
        // With authentication off, a missing security record is normal and securityStatus stays at
        // -1. With it on, the participant could not be followed any further and is refused.
        if (!PRESParticipant_isAuthenticationEnabled(c.participant)) return BRP_NEW;
        brpLog(c, ORX_LOG_EMPTY_TEMPLATE,
               "security main state. The security information is not available for this new participant\n");
        return BRP_FAIL;
    }
    if (!brpOpenSecurity(c, c.security, nullptr)) return BRP_FAIL;
    return brpOnSecurityState(c);
}

/* Steps after the new record's security state: the purge period, and a
 * lease that cannot run out while the handshake lasts. */
void brpAfterInsert(BrpCall &c) noexcept
{
    if (c.participant->purgeListener != nullptr) {
        // The purge listener learns the new lease duration, so that its detection period can take
        // it into account.
        PRESRemoteParticipantPurgeListener_updateDetectionPeriod(c.participant->purgeListener, &c.data->leaseDuration);
    }
    if (!c.notAuthenticated) return;
    // Both time stamps are set, and brpComplete leaves them alone for a participant that is not
    // authenticated, so they stay infinite until a later step sets them.
    ORXNtpTime_setInfinite(&c.rw->autoLivelinessTs);
    ORXNtpTime_setInfinite(&c.rw->secureAutoLivelinessTs);
}

/* ---- Completion ---------------------------------------------------------------------- */

bool brpComplete(BrpCall &c) noexcept
{
    // A new record got its signature in brpInsert. An existing one gets it here, even when nothing
    // else changed, because later samples are compared with it.
    if (!c.inserted && !c.movedFromPending) brpStoreSignature(c, false);
    // An unchanged record is a success with nothing more to store. The final stage returns at once
    // for it, so its endpoints are not asserted again.
    if (!c.changed) {
        c.success = true;
        brpSetReason(c, PRES_RETURN_OK);
        return true;
    }
    if (!PRESParticipant_copyMutableRemoteParticipantBootstrapPropertyToRW(c.participant, c.rw, c.data, c.worker)) {
        PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, c.worker, BRP_ASSERT,
                          ORX_LOG_ANY_FAILURE_s, "copyMutableRemoteParticipantPropertyToRW");
        return false;
    }
    // Noted now because the security area is closed at the start of the final stage, where the
    // tokens are sent.
    c.sendCryptoTokens = c.securityRw != nullptr && c.securityRw->participantCryptoTokensMessage != nullptr;
    // A participant that is not authenticated goes on without identity and permissions tokens in
    // its data, so the endpoint step does not receive what was merely announced.
    if (c.securityStatus == PRES_REMOTE_PARTICIPANT_AUTHENTICATION_UNAUTHENTICATED ||
        !PRESParticipant_isAuthenticationEnabled(c.participant)) {
        zeph::disc::detail::emptyToken(&c.data->securityTokens.identityToken);
        zeph::disc::detail::emptyToken(&c.data->securityTokens.permissionsToken);
    }
    if (!c.notAuthenticated) {
        // Starts the lease of a participant that may take part now. One still waiting for its
        // handshake is passed over, which keeps the infinite time stamps in force.
        PRESParticipant_setRemoteParticipantLivelinessTs(c.participant, c.rw, 0, 0);
        if (PRESParticipant_isAuthenticationEnabled(c.participant) && c.securityRw != nullptr &&
            c.securityStatus == PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED) {
            SecurityStepCategory security(c.worker);
            // The announcement may carry changed data, so an authorized participant is checked
            // again. A false result is a failure of the check; a refusal shows in the state read
            // below.
            if (!PRESParticipant_checkUpdatedRemoteParticipantAccess(c.participant, c.securityRw, c.data, c.prefix,
                                                                     c.worker)) {
                brpLogRemote(c, ORX_LOG_BIT_ERROR, ORX_LOG_FAILED_TO_VALIDATE_TEMPLATE,
                             "Failed to check access for remote %s (GUID: 0x%08X,0x%08X,0x%08X).");
                return false;
            }
            // Read from the area and not from securityStatus, which still holds the value from
            // before the check.
            if (c.securityRw->state != PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED) {
                brpLogRemote(c, ORX_LOG_BIT_ERROR, ORX_LOG_FAILED_TO_VALIDATE_TEMPLATE,
                             "Failed to authorize remote %s (GUID: 0x%08X,0x%08X,0x%08X).");
                brpSetReason(c, PRES_RETURN_IGNORED);
                // Ends the call without the final stage and with the reason PRES_RETURN_IGNORED,
                // so no endpoints are asserted for a participant that has lost its authorization.
                c.done = true;
                return false;
            }
        }
    }
    c.success = true;
    brpSetReason(c, PRES_RETURN_OK);
    return true;
}

/* ---- Final stage --------------------------------------------------------------------- */

bool brpPostCryptoTokens(BrpCall &c) noexcept
{
    /* The participant crypto tokens are written to this participant by the
     * security channel's write event. */
    if (PRESParticipant_scheduleSecurityChannelWrite(c.participant, PRES_SECURITY_SERVICE_PARTICIPANT_CRYPTO_TOKENS,
                                                     &c.record, 0, 0, c.worker)) {
        return true;
    }
    PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, c.worker, BRP_ASSERT, ORX_LOG_ANY_FAILURE_s,
                      "send participant crypto tokens");
    return false;
}

/* The steps after the cursors are finished. Returns the result. */
bool brpFinal(BrpCall &c) noexcept
{
    // The calls below go into the service and into the tables themselves, so no cursor or area of
    // this call may still be open.
    brpCloseAll(c);
    // Only a known participant is checked here, since its partition may have changed with this
    // announcement. A new one passed the same check in brpAdmit.
    if (c.found && c.changed &&
        !PRESParticipant_hasMatchingPartition(c.participant, c.prefix, &c.data->partition, c.worker)) {
        c.done = true;
        if (zeph::disc::detail::removeRemoteParticipant(c.participant, c.prefix, c.worker) != PRES_RETURN_OK) {
            brpLog(c, ORX_LOG_FAILED_TO_REMOVE_TEMPLATE, "remote participant\n");
            brpSetReason(c, PRES_RETURN_ERROR);
        } else {
            brpSetReason(c, PRES_RETURN_NOT_MATCHING_PARTITION);
        }
        return false;
    }
    if (!c.success || !c.changed) return c.success;
    bool ok = true;
    if (c.movedFromPending) {
        /* Removing the old identity's endpoints is tried once: they are
         * rediscovered under the new one. */
        const MIGRtpsGuid all = {c.prefix->hostId, c.prefix->appId, c.prefix->instanceId, 0};
        if (!PRESParticipant_removeRemoteEndpointsFromService(c.participant, &all, 0, 0, c.worker)) {
            brpLogRemote(c, ORX_LOG_BIT_ERROR, ORX_LOG_FAILED_TO_DELETE_TEMPLATE,
                         "All endpoints associated with remote %s (GUID: 0x%08X,0x%08X,0x%08X).\n");
        }
    }
    if (!PRESParticipant_assertRemoteParticipantEndpoints(c.participant, c.failReason, c.prefix, c.data, c.current,
                                                          c.notAuthenticated ? 1 : 0, c.configReceivedWas == 0 ? 1 : 0,
                                                          c.worker)) {
        PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, c.worker, BRP_ASSERT,
                          ORX_LOG_ANY_FAILURE_s, "assert remote participant to builtin channels");
        // A failed step does not stop the ones after it. The steps that can still be done are
        // done, and the failure shows in the common result.
        ok = false;
    }
    if (c.sendCryptoTokens && !brpPostCryptoTokens(c)) ok = false;
    // One of two follow-ups: a participant waiting for its handshake is taken off the removed
    // identity list, and one with a security record gets its credential event updated. Without
    // authentication there is no such record and neither runs.
    if (c.notAuthenticated) {
        if (!PRESParticipant_removeRemoteParticipantFromRemovedIdentityHandleList(c.participant, c.prefix, c.worker)) {
            brpLogRemote(c, ORX_LOG_BIT_ERROR, ORX_LOG_FAILED_TO_DELETE_TEMPLATE,
                         "Remote %s (GUID: 0x%08X,0x%08X,0x%08X) node from removed list.");
            ok = false;
        }
    } else if (brpValid(c.security) &&
               !PRESParticipant_updateRemoteCredentialEvent(c.participant, c.prefix, &c.security, c.worker)) {
        brpLog(c, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE, "Identity event\n");
        ok = false;
    }
    if (ok) {
        brpSetReason(c, PRES_RETURN_OK);
    } else {
        // For a record inserted by this call, this reason makes brpRollBack take the participant
        // out again. An existing record stays.
        brpSetReason(c, PRES_RETURN_ERROR);
    }
    return ok;
}

/* The record steps under the participant's area; the cursors are finished
 * on every path. */
bool brpUnderArea(BrpCall &c) noexcept
{
    c.cursor = startCursor(c.participant->remoteParticipantCursor, BRP_TABLE, BRP_ASSERT, c.worker);
    if (c.cursor == nullptr) return false;
    c.found = VRAKCursor_gotoKeyEqual(c.cursor, nullptr, c.prefix) != 0;
    // The key lookup alone separates a known participant from a new one. brpFoundPath may still
    // turn a known one into a new record of the pending table, and has then switched the cursor.
    BrpPath path = c.found ? brpFoundPath(c) : BRP_NEW;
    if (path == BRP_EXISTING) {
        // BRP_NEW is used here in the sense of going on with completion, for an existing record as
        // well.
        path = brpExisting(c) ? BRP_NEW : BRP_FAIL;
        if (path == BRP_NEW && !brpComplete(c)) path = BRP_FAIL;
    } else if (path == BRP_NEW) {
        path = brpNew(c);
        if (path == BRP_NEW) {
            brpAfterInsert(c);
            if (!brpComplete(c)) path = BRP_FAIL;
        }
    }
    // A decided result gives false here in each case: the reason was set where the decision was
    // made, or the retry will replace the result.
    if (c.done) {
        brpCloseAll(c);
        return false;
    }
    // A failed path comes here too. Its success flag is still false, so the final stage closes the
    // cursors and gives false.
    return brpFinal(c);
}

/* A new participant that failed with an error leaves no trace. */
void brpRollBack(BrpCall &c) noexcept
{
    brpCloseAll(c);
    // Three conditions protect other records: nothing is removed unless this call inserted it and
    // the reason is PRES_RETURN_ERROR. A record that existed before, or a refusal with another
    // reason, is left alone.
    if (!c.inserted || c.failReason == nullptr || *c.failReason != PRES_RETURN_ERROR) return;
    // The pending record is removed by itself, because the main record in the regular table has
    // the same prefix and must survive a failed re-authentication.
    if (c.pending) {
        if (brpValid(c.security)) {
            (void)PRESParticipant_postRemoveRemoteParticipantSecurityEvent(c.participant, &c.security, c.worker);
        }
        VRAKCursor *cursor = startCursor(c.participant->remoteParticipantPendingAuthenticationCursor, BRP_PENDING_TABLE,
                                         BRP_ASSERT, c.worker);
        if (cursor == nullptr) return;
        // The table is locked before the lookup, so the record found is still the one removed.
        if (VRAKCursor_lockTable(cursor, nullptr) && VRAKCursor_gotoKeyEqual(cursor, nullptr, c.prefix)) {
            (void)VRAKCursor_removeRecord(cursor, nullptr, nullptr);
        }
        VRAKCursor_finish(cursor);
        return;
    }
    (void)zeph::disc::detail::removeRemoteParticipant(c.participant, c.prefix, c.worker);
}

} // namespace

int32_t PRESParticipant_assertBootstrappedRemoteParticipant(
    struct PRESParticipant *participant, PRESReturnCode_t *failReason, struct PRESParticipantParameter *currentData,
    int32_t *metatrafficLocatorsChanged, int32_t *reauthentication, struct PRESParticipantParameter *data,
    const struct ORXOsapiHash *sampleHash, const struct PRESDiscoverySampleSignatureInfo *signatureInfo,
    const struct MIGRtpsGuidPrefix *guidPrefix, struct VRAKWorker *worker) noexcept
{
    // Stands in when the caller wants no reason. The steps below still set and test one, and the
    // rollback depends on it.
    PRESReturnCode_t localReason = PRES_RETURN_ERROR;
    BrpCall c;
    // Zero is the right start for the flags, cursors and area pointers. The members for which it
    // is not are set one by one below.
    memset(&c, 0, sizeof(c));
    c.participant = participant;
    c.failReason = failReason != nullptr ? failReason : &localReason;
    c.current = currentData;
    c.metatrafficChanged = metatrafficLocatorsChanged;
    /* Null in the retry form, which never turns into a re-authentication. */
    c.reauthentication = reauthentication;
    c.data = data;
    c.sampleHash = sampleHash;
    c.signatureInfo = signatureInfo;
    c.prefix = guidPrefix;
    c.worker = worker;
    c.configReceivedWas = 1;
    c.securityStatus = -1;
    c.security = BRP_INVALID;
    c.record = BRP_INVALID;
    c.mainRecord = BRP_INVALID;
    *c.failReason = PRES_RETURN_ERROR;
    if (reauthentication != nullptr) *reauthentication = 0;
    bool ok = false;
    {
        ParticipantActivity activity(participant, worker, "ASSERT REMOTE %s", "DP");
        // If the area cannot be entered, no table has been touched and the caller gets 0 with the
        // reason PRES_RETURN_ERROR.
        if (!VRAKWorker_enterExclusiveArea(worker, nullptr, participant->exclusiveArea)) {
            PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, worker, BRP_ASSERT,
                              ORX_LOG_SEMAPHORE_TAKE_FAILURE);
            return 0;
        }
        ok = brpUnderArea(c);
        // Done before the area is left, so that other threads entering it do not find the
        // half-made participant.
        if (!ok) brpRollBack(c);
        // A failure to leave is logged but does not change the result, since the records are
        // already in their final state.
        if (!VRAKWorker_leaveExclusiveArea(worker, nullptr, participant->exclusiveArea)) {
            PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, worker, BRP_ASSERT,
                              ORX_LOG_SEMAPHORE_TAKE_FAILURE);
        }
        // Comes after the rollback on purpose: the participant stays stored with its endpoints
        // asserted and waits for its handshake. The caller sees 0 and has to tell this reason from
        // a real failure.
        if (c.notAuthenticated && ok) {
            *c.failReason = PRES_RETURN_PENDING_AUTHORIZATION;
            ok = false;
        }
    }
    // Runs after the area has been left, because the second call enters it by itself. It gets the
    // caller's own failReason, so its reason overwrites the first one, and the null
    // reauthentication limits the retry to one.
    if (c.retry) {
        return PRESParticipant_assertBootstrappedRemoteParticipant(participant, failReason, currentData,
                                                                   metatrafficLocatorsChanged, nullptr, data,
                                                                   sampleHash, signatureInfo, guidPrefix, worker);
    }
    return ok ? 1 : 0;
}

int32_t PRESParticipant_assertRemoteParticipant(struct PRESParticipant *participant, PRESReturnCode_t *failReason,
                                                const struct MIGRtpsGuidPrefix *guidPrefix,
                                                struct PRESParticipantParameter *data,
                                                struct VRAKWorker *worker) noexcept
{
    int32_t reauthentication = 0;
    // A pending authorization also gives 0, so the configuration part is not asserted until the
    // bootstrap part has fully succeeded. The reason stays available in failReason.
    if (!PRESParticipant_assertBootstrappedRemoteParticipant(
            participant, failReason, nullptr, nullptr, &reauthentication, data, nullptr, nullptr, guidPrefix, worker)) {
        return 0;
    }
    // The reauthentication result is handed on, so that the configuration step knows whether the
    // bootstrap step left the participant in the pending table.
    return PRESParticipant_assertConfiguredRemoteParticipant(participant, failReason, nullptr, nullptr, data, nullptr,
                                                             nullptr, guidPrefix, reauthentication, worker);
}
