/* The removal of remote participants; see RemoteParticipantRemoval.h.
 *
 * One removal through a cursor: a RemovalCall on the caller's stack holds
 * what the record held before it was touched (its four locator lists, its
 * announced identity and whether its configuration was received), so the
 * steps after the record's area was released - service, builtin channels,
 * discovery - never read the record again. The record's area is opened
 * twice: once to save those, once to queue its security records; never
 * while another component is called.
 *
 * The "remoteParticipant" table's main cursor serves the removals: the
 * purge walks with the second cursor and calls in here.
 */
#include "disc/remoteParticipant/RemoteParticipantRemoval.h"

#include <string.h>

#include "commend/facade/ProtocolService.h"
#include "disc/remoteParticipant/ConfiguredRemoteParticipant.h"
#include "disc/remoteParticipant/RemoteParticipantsByLocator.h"
#include "disc/remoteParticipant/RemoteParticipant_impl.h"
#include "log/common/LogTemplates.h"
#include "pres/common/StringSequence.h"
#include "pres/liveliness/InterParticipantChannel.h"
#include "pres/participant/LocatorQosPolicy.h"
#include "pres/participant/Participant.h"
#include "pres/participant/ParticipantDiscoveryHooks.h"
#include "pres/participant/ParticipantListener.h"
#include "pres/participant/ParticipantLookup.h"
#include "pres/participant/ParticipantService.h"
#include "pres/participant/ParticipantTypeLookup.h"
#include "pres/participant/PartitionTable.h"
#include "pres/participant/RemoteParticipantAuthorization.h"
#include "pres/participant/RemoteParticipantLease.h"
#include "pres/participant/RemoteParticipantRecord.h"
#include "pres/participant/RemoteParticipantSecurityEvents.h"
#include "pres/participant/RemoteParticipantSecuritySwap.h"
#include "vrak/worker/Worker.h"

namespace {

using zeph::disc::detail::participantGuid;
using zeph::disc::detail::samePrefix;
using zeph::disc::detail::startCursor;

// These names reach the log texts and startCursor's failure reports. The cursors themselves come
// from the participant's own fields, so changing a name here selects no other table.
const char *const RPR_TABLE = "remoteParticipant";
const char *const RPR_SECURITY_TABLE = "remoteParticipantSecurity";
const char *const RPR_PENDING_TABLE = "remoteParticipantPendingAuthentication";
// The steps of a removal log under the name of the exported function they belong to, not under
// their own.
const char *const RPR_WITH_CURSOR = "PRESParticipant_removeRemoteParticipantWithCursor";
const uint32_t RPR_PARTITION_SIZE = 256;
/* Vendor builtin endpoint bits: both secure configuration channel
 * endpoints; any configuration channel endpoint, secure or not. */
const uint32_t RPR_SECURE_CONFIG_BITS = 0x600u;
// The two masks are tested differently: the secure one needs both of its bits, this one any of its
// four. Vendor bits of 0x200 therefore count as having a configuration channel, but not as having
// the secure one.
const uint32_t RPR_CONFIG_BITS = 0x780u;

// The format takes three words and RPR_GUID_ARGS supplies them as three separate arguments, so the
// two must be used together. The argument p is evaluated three times and should have no side
// effects.
#define RPR_GUID_FORMAT "(GUID: 0x%08X,0x%08X,0x%08X)"
#define RPR_GUID_ARGS(p) (p).hostId, (p).appId, (p).instanceId

/* One removal through a cursor. */
struct RemovalCall {
    PRESParticipant *participant;
    VRAKCursor *cursor;
    MIGRtpsGuidPrefix prefix;
    // Zero when the caller has already taken the endpoints out of the service, as
    // PRESParticipant_removeRemoteParticipant does.
    int32_t removeEndpoints;
    // Selects the kind of removal. Null removes at once; a number makes it graceful, so that the
    // remote participant can still be sent the configuration sample with this number before its
    // endpoints go.
    const VRAKSequenceNumber *configurationSn;
    VRAKWorker *worker;
    /* Saved from the record before anything was torn down. */
    PRESLocatorQosPolicy metatrafficUnicast;
    PRESLocatorQosPolicy metatrafficMulticast;
    PRESLocatorQosPolicy defaultUnicast;
    PRESLocatorQosPolicy defaultMulticast;
    int32_t configReceived;
    uint32_t productVersion;
    uint16_t vendorId;
    // The main security record's reference, saved for the swap in rprParkSecurityState.
    // rprQueueSecurityRecords reads the reference from the record again.
    VRAKWeakReference mainSecurity;
    /* The secure configuration match that keeps configurationSn (empty
     * without one). */
    VRAKWeakReference secureMatch;
};

void rprLogFailure(VRAKWorker *worker, const char *method, const ORXLogMessage *tmpl, const char *text,
                   const MIGRtpsGuidPrefix &p) noexcept
{
    // The text must hold one %s, filled with "DP", followed by RPR_GUID_FORMAT, in this order. A
    // text with other placeholders would read the wrong arguments.
    PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, worker, method, tmpl, text, "DP",
                           RPR_GUID_ARGS(p));
}

bool rprSaveRecord(RemovalCall &c) noexcept
{
    // The first step of a removal: when the area cannot be opened, nothing has been changed yet
    // and the caller can simply give up.
    auto *rw = static_cast<PRESRemoteParticipantRW *>(VRAKCursor_modifyReadWriteArea(c.cursor, nullptr));
    if (rw == nullptr) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, c.worker, RPR_WITH_CURSOR,
                               ORX_LOG_FAILED_TO_UPDATE_TEMPLATE, "Remote %s record in \"%s\" table.", "DP", RPR_TABLE);
        return false;
    }
    /* Records keep no host names: a plain copy owns nothing. */
    c.metatrafficUnicast = rw->metatrafficUnicastLocators;
    c.metatrafficMulticast = rw->metatrafficMulticastLocators;
    c.defaultUnicast = rw->defaultUnicastLocators;
    c.defaultMulticast = rw->defaultMulticastLocators;
    c.configReceived = rw->config.configReceived;
    c.productVersion = rw->productVersion;
    c.vendorId = rw->vendorId;
    c.mainSecurity = rw->mainSecurity;
    // Released before any other component is called; from here on the steps work with the copies
    // in c.
    VRAKCursor_finishReadWriteArea(c.cursor);
    return true;
}

/* A graceful removal with authentication keeps the remote participant's
 * security state in a PENDING_FOR_REMOVAL record until its endpoints are
 * gone: the new record takes the state of the main one (which is left
 * empty) and gets a credential event of its own. */
bool rprParkSecurityState(RemovalCall &c) noexcept
{
    VRAKCursor *cursor = startCursor(c.participant->remoteParticipantSecurityCursor, RPR_SECURITY_TABLE, true,
                                     RPR_WITH_CURSOR, c.worker);
    if (cursor == nullptr) return false;
    // The kind is part of the key, so the pending record stands beside the main one under the same
    // prefix instead of replacing it.
    const PRESRemoteParticipantSecurityKey key = {c.prefix, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_PENDING_FOR_REMOVAL};
    PRESRemoteParticipantSecurityRO ro;
    memset(&ro, 0, sizeof(ro));
    ro.remoteParticipant = VRAK_WEAK_REFERENCE_INITIALIZER;
    ro.productVersion = c.productVersion;
    ro.vendorId = c.vendorId;
    VRAKWeakReference pending = VRAK_WEAK_REFERENCE_INITIALIZER;
    int32_t exists = 0;
    // Makes or finds the record and opens its area in one call, which also yields its reference in
    // pending. Whether the record existed is not looked at: the area is reset below in both cases.
    auto *rw = static_cast<PRESRemoteParticipantSecurityRW *>(
        VRAKCursor_assertAndModifyReadWriteArea(cursor, nullptr, &exists, &pending, &key, &ro, nullptr));
    if (rw == nullptr) {
        PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, c.worker, RPR_WITH_CURSOR,
                          VRAK_LOG_CURSOR_MODIFY_FAILURE_s, RPR_SECURITY_TABLE);
        VRAKCursor_finish(cursor);
        return false;
    }
    memset(rw, 0, sizeof(*rw));
    // A starting state, as for a participant whose authentication has not begun. The swap below
    // hands it to the main record, which is why the main one counts as empty afterwards.
    rw->state = PRES_REMOTE_PARTICIPANT_AUTHENTICATION_UNINITIATED;
    rw->lastHandshakeResult = 1;
    rw->credentialEventReference = pending;
    // The swap is given references to both records and not pointers into them, so this area and
    // cursor are closed first.
    VRAKCursor_finishReadWriteArea(cursor);
    VRAKCursor_finish(cursor);
    if (!PRESParticipant_swapSecurityStates(c.participant, &c.mainSecurity, &pending, c.worker)) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, c.worker, RPR_WITH_CURSOR,
                               ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s",
                               "swap security state and pending-for-removal security state");
        return false;
    }
    // Posted last, when the pending record holds the state that the event is about. The event
    // names the pending record's reference, not the main one's.
    if (!PRESParticipant_postRemoteCredentialEventWithParams(c.participant, &c.prefix, &pending, 0, c.worker)) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, c.worker, RPR_WITH_CURSOR,
                               ORX_LOG_FAILED_TO_POST_TEMPLATE, "%s", "Identity event.");
        return false;
    }
    return true;
}

/* A graceful removal's first step, taken before the security state is
 * parked: the secure configuration match keeps configurationSn as its
 * sent number. Its failure leaves everything as it was. */
bool rprKeepSecureSentSn(RemovalCall &c) noexcept
{
    // Fills c.secureMatch, which rprRemoveEndpoints later hands to the service. The match has to
    // be settled here, while the main security record still holds its state.
    if (PRESParticipant_keepSecureConfigurationSentSn(c.participant, &c.prefix, c.configurationSn, &c.secureMatch,
                                                      c.worker)) {
        return true;
    }
    rprLogFailure(c.worker, RPR_WITH_CURSOR, ORX_LOG_FAILED_TO_DELETE_TEMPLATE,
                  "Remote %s endpoints " RPR_GUID_FORMAT ".", c.prefix);
    return false;
}

/* The service's remote endpoints of the prefix: at once, or kept pending
 * for removal behind the remote configuration readers' sent number for
 * the participant-loss detection period (the secure match took it in
 * rprKeepSecureSentSn). */
bool rprRemoveEndpoints(RemovalCall &c) noexcept
{
    bool ok = true;
    if (c.configurationSn != nullptr) {
        // The hold time is the same property that bounds the purge's period. It is passed by
        // address out of the participant's properties, next to the match found in
        // rprKeepSecureSentSn.
        ok = PRESParticipant_removeRemoteEndpointsBehindSecureMatch(
                 c.participant, &c.prefix, c.configurationSn, &c.secureMatch,
                 &c.participant->property.remoteParticipantLivelinessCheckPeriod, c.worker) != 0;
    } else {
        // The object id stays 0 because the call is about the whole prefix and not about one
        // endpoint.
        const MIGRtpsGuid all = {c.prefix.hostId, c.prefix.appId, c.prefix.instanceId, 0};
        ok = PRESParticipant_removeRemoteEndpointsFromService(c.participant, &all, 1, 0, c.worker) != 0;
    }
    if (!ok) {
        rprLogFailure(c.worker, RPR_WITH_CURSOR, ORX_LOG_FAILED_TO_DELETE_TEMPLATE,
                      "Remote %s endpoints " RPR_GUID_FORMAT ".", c.prefix);
    }
    return ok;
}

void rprTellDiscoveryRemoved(const RemovalCall &c) noexcept
{
    // The listener and its callback are both optional, and the callback's result does not stop the
    // removal. It gets the locators saved in c, but the record itself is still in the table at
    // this point.
    const PRESLocalParticipantConfigListener *listener = c.participant->localParticipantConfigListener;
    if (listener == nullptr || listener->onBeforeRemoteParticipantRemoved == nullptr) return;
    const MIGRtpsGuid guid = participantGuid(c.prefix);
    (void)listener->onBeforeRemoteParticipantRemoved(listener, &guid, &c.metatrafficMulticast, &c.metatrafficUnicast,
                                                     c.configReceived, c.worker);
}

/* Queues the removal of both security records; a failed post is logged
 * and the removal goes on (the purge of the security table takes it). */
bool rprQueueSecurityRecords(RemovalCall &c) noexcept
{
    // Opened a second time because the references of both security records are passed as pointers
    // into this area; it must stay open until both posts have returned. False is returned just
    // when the area cannot be opened.
    auto *rw = static_cast<PRESRemoteParticipantRW *>(VRAKCursor_modifyReadWriteArea(c.cursor, nullptr));
    if (rw == nullptr) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, c.worker, RPR_WITH_CURSOR,
                               ORX_LOG_FAILED_TO_UPDATE_TEMPLATE, "Remote %s record in \"%s\" table.", "DP", RPR_TABLE);
        return false;
    }
    if (!PRESParticipant_postRemoveRemoteParticipantSecurityEvent(c.participant, &rw->mainSecurity, c.worker)) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_REMOTE, PRES_SUBMODULE_MASK_PARTICIPANT, c.worker, RPR_WITH_CURSOR,
                               ORX_LOG_FAILED_TO_REMOVE_TEMPLATE, "Remote main %s record from table \"%s\".", "DP",
                               RPR_SECURITY_TABLE);
    }
    // The second reference belongs to an authentication repeated with a participant that is
    // already known. It is posted on its own, so a failure for the main record does not keep this
    // one from being queued.
    if (!PRESParticipant_postRemoveRemoteParticipantSecurityEvent(c.participant, &rw->reauthenticationSecurity,
                                                                  c.worker)) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_REMOTE, PRES_SUBMODULE_MASK_PARTICIPANT, c.worker, RPR_WITH_CURSOR,
                               ORX_LOG_FAILED_TO_REMOVE_TEMPLATE, "Remote secondary %s record from table \"%s\".", "DP",
                               RPR_SECURITY_TABLE);
    }
    VRAKCursor_finishReadWriteArea(c.cursor);
    return true;
}

bool rprRemoveRecord(RemovalCall &c) noexcept
{
    // The last step that can fail. The type lookup requests are dropped after it, so a record that
    // could not be removed keeps its requests.
    if (!VRAKCursor_removeRecord(c.cursor, nullptr, nullptr)) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, c.worker, RPR_WITH_CURSOR,
                               ORX_LOG_FAILED_TO_DELETE_TEMPLATE,
                               "Remote %s " RPR_GUID_FORMAT " record from \"%s\" table.", "DP", RPR_GUID_ARGS(c.prefix),
                               RPR_TABLE);
        return false;
    }
    (void)PRESParticipant_removeTypeLookupRequestsOfRemoteParticipant(c.participant, &c.prefix, c.worker);
    PRESLog_workerParamMsg(ORX_LOG_BIT_REMOTE, PRES_SUBMODULE_MASK_PARTICIPANT, c.worker, RPR_WITH_CURSOR,
                           ORX_LOG_DELETE_TEMPLATE, "Remote %s " RPR_GUID_FORMAT ".", "DP", RPR_GUID_ARGS(c.prefix));
    return true;
}

/* Leaves the participant's area entered by one of the exported walks. */
void rprLeave(PRESParticipant *participant, const char *method, VRAKWorker *worker) noexcept
{
    // A failure is logged and nothing more: the work under the area is done by then, and the
    // callers return the result of that work.
    if (!VRAKWorker_leaveExclusiveArea(worker, nullptr, participant->exclusiveArea)) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, worker, method,
                               ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE, "%s", "Release semaphore.");
    }
}

bool rprEnter(PRESParticipant *participant, const char *method, VRAKWorker *worker) noexcept
{
    // On false the area was not entered, so the caller must return without calling rprLeave.
    if (VRAKWorker_enterExclusiveArea(worker, nullptr, participant->exclusiveArea)) return true;
    PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, worker, method,
                           ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "%s", "Taking semaphore.");
    return false;
}

/* ---- unregistration ---- */

/* Whether a finite lease is held open by an infinite stamp: the
 * assertion does so while the participant has not been admitted yet, so
 * that the handshake is not cut short by a lease nothing refreshes. */
bool rprLeaseHeldForAuthentication(const ORXNtpTime &stamp, const ORXNtpTime &lease) noexcept
{
    // An infinite stamp with a lease of 100 s gives true. If the lease is infinite too the answer
    // is false, since such a participant really has no lease that could run out. A finite stamp
    // also gives false, and the ordinary expiry test decides.
    return ORXNtpTime_isInfinite(&stamp) && !ORXNtpTime_isInfinite(&lease);
}

/* Marks the record unregistered; *expired tells whether it goes at once
 * (the participant purges unregistered participants and the lease ran
 * out). A lease held open for an unfinished authentication counts as run
 * out: discovery unregisters a participant whose announcements stayed
 * away for its lease, and nothing else would ever end that lease. */
bool rprMarkUnregistered(PRESParticipant *participant, VRAKCursor *cursor, bool *expired) noexcept
{
    auto *rw = static_cast<PRESRemoteParticipantRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
    if (rw == nullptr) return false;
    // Set before the lease is looked at and whatever the outcome: a participant that is not
    // removed at once stays marked, and the purge walk finds it by this flag.
    rw->unregistered = 1;
    *expired = false;
    // When the participant does not purge unregistered participants, expired stays false and the
    // record is only marked. The walk leaves such a record alone for the same reason, in rppAct.
    if (participant->property.remoteParticipantLivelinessCheck != 0) {
        // The secure stamp counts when authentication is on and the remote participant has both
        // secure configuration endpoints: vendor bits of 0x600 select it, while 0x200 alone falls
        // back to the ordinary stamp.
        const bool secure = PRESParticipant_isAuthenticationEnabled(participant) &&
                            (rw->vendorBuiltinEndpoints & RPR_SECURE_CONFIG_BITS) == RPR_SECURE_CONFIG_BITS;
        const ORXNtpTime stamp = secure ? rw->secureAutoLivelinessTs : rw->autoLivelinessTs;
        *expired =
            rprLeaseHeldForAuthentication(stamp, rw->announced.leaseDuration) ||
            PRESParticipant_isRemoteParticipantLeaseExpired(participant, &stamp, &rw->announced.leaseDuration) != 0;
    }
    VRAKCursor_finishReadWriteArea(cursor);
    return true;
}

/* ---- partition re-check ---- */

/* Whether the record at cursor still matches the local partition; false
 * with *failed when the record cannot be read. */
bool rprPartitionMatches(PRESParticipant *participant, VRAKCursor *cursor, const MIGRtpsGuidPrefix &prefix,
                         uint32_t *vendorBuiltinEndpoints, bool *failed, const char *method,
                         VRAKWorker *worker) noexcept
{
    *failed = false;
    auto *rw = static_cast<PRESRemoteParticipantRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
    if (rw == nullptr) {
        PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, worker, method,
                          VRAK_LOG_CURSOR_MODIFY_FAILURE_s, RPR_TABLE);
        *failed = true;
        return false;
    }
    // Starts as the empty string, which stands for the partition of a record that refers to none
    // in the QoS table.
    char text[RPR_PARTITION_SIZE] = "";
    bool ok = true;
    if (rw->partition.manager != nullptr) {
        PRESPartitionDescriptor descriptor = {RPR_PARTITION_SIZE, 0, text};
        ok = PRESQosTable_copyPartitionString(participant, &descriptor, &rw->partition, worker) != 0;
    }
    *vendorBuiltinEndpoints = rw->vendorBuiltinEndpoints;
    // Closed before the result of the copy is checked, so that the error path leaves no area open,
    // and before the partitions are compared.
    VRAKCursor_finishReadWriteArea(cursor);
    if (!ok) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, worker, method,
                               ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s", "Participant partition from QoS table");
        *failed = true;
        return false;
    }
    // Puts a terminator in the last byte, so that strlen below stays inside the buffer whatever
    // the copy left there.
    text[RPR_PARTITION_SIZE - 1] = '\0';
    // The length counts the terminator: "A,B" gives 4 and an empty partition gives 1. With the
    // terminator forced above it is at most 256, the sequence's maximum.
    const PRESSequenceString remote = {RPR_PARTITION_SIZE, (uint32_t)strlen(text) + 1u, text};
    return PRESParticipant_hasMatchingPartition(participant, &prefix, &remote, worker) != 0;
}

/* ---- locators ---- */

/* Enters locator (class, address and port; no host name) into
 * "ignoredLocator". */
bool rprIgnoreLocator(PRESParticipant *participant, const ORXNetioLocator *locator, const char *method,
                      VRAKWorker *worker) noexcept
{
    VRAKCursor *cursor = startCursor(participant->ignoredLocatorCursor, "ignoredLocator", true, method, worker);
    if (cursor == nullptr) return false;
    // The host name and the disabled flag are cleared in a copy, so that two locators differing
    // just in these produce the same key. The caller's locator is left as it is.
    ORXNetioLocator key = *locator;
    key.hostname = nullptr;
    key.disabled = 0;
    VRAKWeakReference reference = VRAK_WEAK_REFERENCE_INITIALIZER;
    int32_t exists = 0;
    // A locator that is already in the table counts as success; exists is taken but not used.
    const bool ok = VRAKCursor_assertRecord(cursor, nullptr, &exists, &reference, &key, nullptr) != 0;
    VRAKCursor_finish(cursor);
    if (!ok) {
        PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, worker, method, ORX_LOG_ASSERT_FAILURE_s,
                          "ignoredLocator");
    }
    return ok;
}

void rprTellDiscoveryIgnored(PRESParticipant *participant, const MIGRtpsGuid &guid, VRAKWorker *worker) noexcept
{
    // As for a removal, the listener and its callback are optional and the result is dropped.
    const PRESLocalParticipantConfigListener *listener = participant->localParticipantConfigListener;
    if (listener == nullptr || listener->onBeforeRemoteParticipantIgnored == nullptr) return;
    (void)listener->onBeforeRemoteParticipantIgnored(listener, &guid, worker);
}

/* Removes the remote participants at locator, walking the table with the
 * cursor (locked, under the participant's area). */
bool rprRemoveAllAtLocator(PRESParticipant *participant, VRAKCursor *cursor, const ORXNetioLocator *locator,
                           MIGRtpsGuid *guidBuffer, const char *method, VRAKWorker *worker) noexcept
{
    ORXNetioConfigurator *configurator = participant->facade != nullptr ? participant->facade->configurator : nullptr;
    // The cursor goes to the top once. Each later search goes on from where the last removal left
    // the cursor, so the table is passed through a single time.
    if (!VRAKCursor_gotoTopFnc(cursor)) return true;
    for (;;) {
        int32_t configured = 0;
        int32_t bootstrapOnly = 0;
        MIGRtpsGuid found = {0, 0, 0, 0};
        // Each call reports one participant in found and says through the two counts whether it
        // found any. A failed search ends the walk, but participants removed before it stay
        // removed.
        if (!PRESRemoteParticipantCursor_findRemoteParticipantsWithLocator(cursor, &configured, &bootstrapOnly, &found,
                                                                           locator, 0, configurator, worker)) {
            PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, worker, method,
                                   ORX_LOG_FAILED_TO_FIND_TEMPLATE, "%s", "remote participants with discovery locator");
            return false;
        }
        if (configured + bootstrapOnly == 0) return true; /* the end of the table */
        const MIGRtpsGuidPrefix prefix = {found.hostId, found.appId, found.instanceId};
        // Endpoints are removed along with the record and no sequence number is given: a
        // participant at an ignored locator goes at once, without being sent a last configuration
        // sample.
        if (!PRESParticipant_removeRemoteParticipantWithCursor(participant, cursor, &prefix, 1, nullptr, worker)) {
            return false;
        }
        found.objectId = zeph::disc::detail::PARTICIPANT_OBJECT_ID;
        // Overwritten on each round: when participants A and then B are removed, the buffer ends
        // up with B. When none is found it is not written, so a caller must set it beforehand to
        // tell the cases apart.
        if (guidBuffer != nullptr) *guidBuffer = found;
        rprTellDiscoveryIgnored(participant, found, worker);
    }
}

} // namespace

// Runs the steps in a fixed order and stops at the first that fails. The cursor must stand on the
// record of prefix; this is not checked here. The callers in this file hold the participant's
// area. With removeEndpoints 0 and no sequence number the security state is not parked and the
// service is not called, which leaves the channels, discovery, the security records and the record
// itself.
int32_t PRESParticipant_removeRemoteParticipantWithCursor(
    struct PRESParticipant *participant, struct VRAKCursor *cursor, const struct MIGRtpsGuidPrefix *prefix,
    int32_t removeEndpoints, const struct VRAKSequenceNumber *configurationSn, struct VRAKWorker *worker) noexcept
{
    RemovalCall c;
    memset(&c, 0, sizeof(c));
    c.participant = participant;
    c.cursor = cursor;
    c.prefix = *prefix;
    c.removeEndpoints = removeEndpoints;
    c.configurationSn = configurationSn;
    c.worker = worker;
    if (!rprSaveRecord(c)) return 0;
    /* Everything that can fail on the secure match comes before the park,
     * which leaves the main security record empty. */
    if (removeEndpoints && configurationSn != nullptr && !rprKeepSecureSentSn(c)) return 0;
    // Depends on the sequence number and not on removeEndpoints: the security state is needed for
    // as long as something remains to be sent to the participant.
    if (configurationSn != nullptr && PRESParticipant_isAuthenticationEnabled(participant) &&
        !rprParkSecurityState(c)) {
        return 0;
    }
    // The record goes last of all. A step that fails from here on returns with the record still in
    // the table, where a later removal can find it and start again.
    if (removeEndpoints && !rprRemoveEndpoints(c)) return 0;
    if (!PRESParticipant_removeRemoteParticipantFromBuiltinChannels(participant, prefix, &c.metatrafficMulticast,
                                                                    &c.metatrafficUnicast, &c.defaultMulticast,
                                                                    &c.defaultUnicast, worker)) {
        rprLogFailure(worker, RPR_WITH_CURSOR, ORX_LOG_FAILED_TO_DELETE_TEMPLATE,
                      "Remote %s " RPR_GUID_FORMAT " from builtin channels.", c.prefix);
        return 0;
    }
    // Told after the endpoints and channels are gone but while the record still exists, in keeping
    // with the callback's name.
    rprTellDiscoveryRemoved(c);
    if (!rprQueueSecurityRecords(c)) return 0;
    return rprRemoveRecord(c) ? 1 : 0;
}

int32_t PRESParticipant_removeRemoteParticipantFromBuiltinChannels(
    struct PRESParticipant *participant, const struct MIGRtpsGuidPrefix *prefix,
    const struct PRESLocatorQosPolicy *metatrafficMulticast, const struct PRESLocatorQosPolicy *metatrafficUnicast,
    const struct PRESLocatorQosPolicy *defaultMulticast, const struct PRESLocatorQosPolicy *defaultUnicast,
    struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_removeRemoteParticipantFromBuiltinChannels";
    // Slot 0 holds the inter-participant channel and slot 1 the locator ping channel. Either can
    // be null and is then skipped, so a participant without channels gets 1.
    auto *liveliness = static_cast<PRESInterParticipant *>(participant->participantChannels[0]);
    if (liveliness != nullptr && !PRESInterParticipant_removeRemoteParticipant(liveliness, prefix, worker)) {
        rprLogFailure(worker, METHOD, ORX_LOG_FAILED_TO_DELETE_TEMPLATE,
                      "Remote %s " RPR_GUID_FORMAT " from inter-participant channel.", *prefix);
        return 0;
    }
    void *ping = participant->participantChannels[1];
    const PRESParticipantDiscoveryHooks *hooks = participant->discoveryHooks;
    // The ping channel is known here just as an untyped pointer, so it is reached through the
    // discovery hooks; without hooks, or without this one, its step counts as done. When it fails,
    // the inter-participant channel has already forgotten the participant.
    if (ping != nullptr && hooks != nullptr && hooks->removeLocatorPingRemoteParticipant != nullptr &&
        !hooks->removeLocatorPingRemoteParticipant(ping, prefix, metatrafficMulticast, metatrafficUnicast,
                                                   defaultMulticast, defaultUnicast, worker)) {
        rprLogFailure(worker, METHOD, ORX_LOG_FAILED_TO_DELETE_TEMPLATE,
                      "Remote %s " RPR_GUID_FORMAT " from locator ping channel.", *prefix);
        return 0;
    }
    PRESLog_workerParamMsg(ORX_LOG_BIT_REMOTE, PRES_SUBMODULE_MASK_PARTICIPANT, worker, METHOD, ORX_LOG_DELETE_TEMPLATE,
                           "Remote %s " RPR_GUID_FORMAT " from builtin channels.", "DP", RPR_GUID_ARGS(*prefix));
    return 1;
}

int32_t PRESParticipant_removeRemoteParticipant(struct PRESParticipant *participant, PRESReturnCode_t *failReason,
                                                const struct MIGRtpsGuidPrefix *prefix,
                                                struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_removeRemoteParticipant";
    // Error is the default, so each early exit and a cursor that cannot be started report it
    // without setting it again.
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    int32_t result = 0;
    /* The service's areas are entered before the participant's is taken. */
    const MIGRtpsGuid all = {prefix->hostId, prefix->appId, prefix->instanceId, 0};
    // Done before it is known whether a record exists: the endpoints of an unknown prefix are
    // asked for as well, and the miss is reported later as not found.
    if (!PRESParticipant_removeRemoteEndpointsFromService(participant, &all, 1, 0, worker)) {
        rprLogFailure(worker, METHOD, ORX_LOG_FAILED_TO_DELETE_TEMPLATE, "Remote %s " RPR_GUID_FORMAT " endpoints.",
                      *prefix);
        if (failReason != nullptr) *failReason = reason;
        return 0;
    }
    if (!rprEnter(participant, METHOD, worker)) {
        if (failReason != nullptr) *failReason = reason;
        return 0;
    }
    VRAKCursor *cursor = startCursor(participant->remoteParticipantCursor, RPR_TABLE, true, METHOD, worker);
    if (cursor != nullptr) {
        if (VRAKCursor_gotoKeyEqual(cursor, nullptr, prefix)) {
            // Passes 0 for the endpoints, which were removed above before the area was entered,
            // and no sequence number, so this path does not park any security state.
            if (PRESParticipant_removeRemoteParticipantWithCursor(participant, cursor, prefix, 0, nullptr, worker)) {
                reason = PRES_RETURN_OK;
                result = 1;
            }
        } else {
            const MIGRtpsGuid &own = participant->guid;
            const MIGRtpsGuidPrefix local = {own.hostId, own.appId, own.instanceId};
            // A lookup of the participant's own prefix is expected to miss, as the table holds
            // remote ones, and is not worth a warning. The result is not found in both cases.
            if (!samePrefix(local, *prefix)) {
                PRESLog_workerParamMsg(ORX_LOG_BIT_WARNING, PRES_SUBMODULE_MASK_PARTICIPANT, worker, METHOD,
                                       ORX_LOG_FAILED_TO_GET_TEMPLATE, "Remote %s has been removed.", "DP");
            }
            reason = PRES_RETURN_NOT_FOUND;
        }
        // The cursor is finished before the participant's area is left, the reverse of the order
        // in which they were taken.
        VRAKCursor_finish(cursor);
    }
    rprLeave(participant, METHOD, worker);
    if (failReason != nullptr) *failReason = reason;
    return result;
}

int32_t PRESParticipant_removeRemoteParticipantOperation(struct PRESParticipant *participant,
                                                         const struct MIGRtpsGuidPrefix *prefix,
                                                         struct VRAKWorker *worker) noexcept
{
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    // Folds the result and the reason into one return code, so that a caller can tell a
    // participant that was not there from a removal that failed.
    if (PRESParticipant_removeRemoteParticipant(participant, &reason, prefix, worker)) return (int32_t)PRES_RETURN_OK;
    return (int32_t)reason;
}

int32_t PRESParticipant_unregisterRemoteParticipant(struct PRESParticipant *participant, PRESReturnCode_t *failReason,
                                                    const struct MIGRtpsGuidPrefix *prefix,
                                                    struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_unregisterRemoteParticipant";
    PRESReturnCode_t reason = PRES_RETURN_ERROR;
    VRAKCursor *cursor = startCursor(participant->remoteParticipantCursor, RPR_TABLE, false, METHOD, worker);
    if (cursor == nullptr) {
        if (failReason != nullptr) *failReason = reason;
        return 0;
    }
    // Two separate outcomes: marked says that the flag was written, expired that the record should
    // also go now. A missing record and a failed modification both leave marked false and differ
    // in the reason alone.
    bool expired = false;
    bool marked = false;
    if (!VRAKCursor_gotoKeyEqual(cursor, nullptr, prefix)) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_REMOTE, PRES_SUBMODULE_MASK_PARTICIPANT, worker, METHOD,
                               ORX_LOG_FAILED_TO_GET_TEMPLATE, "Remote %s " RPR_GUID_FORMAT " record in \"%s\" table.",
                               "DP", RPR_GUID_ARGS(*prefix), RPR_TABLE);
        reason = PRES_RETURN_NOT_FOUND;
    } else if (!(marked = rprMarkUnregistered(participant, cursor, &expired))) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, worker, METHOD,
                               ORX_LOG_FAILED_TO_UNREGISTER_TEMPLATE,
                               "Remote %s " RPR_GUID_FORMAT " because of failed record modification in \"%s\" table.",
                               "DP", RPR_GUID_ARGS(*prefix), RPR_TABLE);
    }
    /* The removal takes the participant's area and this cursor again. */
    VRAKCursor_finish(cursor);
    if (!marked) {
        if (failReason != nullptr) *failReason = reason;
        return 0;
    }
    // With a lease of 100 s and a stamp 40 s old the participant is just marked, and the purge
    // walk takes it later. With the lease run out it is removed here, without waiting for the next
    // firing.
    if (expired) {
        if (!PRESParticipant_removeRemoteParticipant(participant, nullptr, prefix, worker)) {
            rprLogFailure(worker, METHOD, ORX_LOG_FAILED_TO_DELETE_TEMPLATE,
                          "Remote %s " RPR_GUID_FORMAT " and its endpoints.", *prefix);
            // The reason is still the initial error here. The record was marked before the
            // attempt, so if it is still in the table the walk can take it up.
            if (failReason != nullptr) *failReason = reason;
            return 0;
        }
        PRESLog_workerParamMsg(ORX_LOG_BIT_REMOTE, PRES_SUBMODULE_MASK_PARTICIPANT, worker, METHOD,
                               ORX_LOG_DELETE_TEMPLATE, "Remote %s " RPR_GUID_FORMAT " and its endpoints.", "DP",
                               RPR_GUID_ARGS(*prefix));
    }
    if (failReason != nullptr) *failReason = PRES_RETURN_OK;
    return 1;
}

int32_t PRESParticipant_removeRemoteParticipantFromLocator(struct PRESParticipant *participant,
                                                           const struct ORXNetioLocator *locator,
                                                           struct MIGRtpsGuid *guidBuffer,
                                                           struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_removeRemoteParticipantFromLocator";
    if (!rprEnter(participant, METHOD, worker)) return 0;
    int32_t result = 0;
    VRAKCursor *cursor = startCursor(participant->remoteParticipantCursor, RPR_TABLE, true, METHOD, worker);
    if (cursor != nullptr) {
        const bool removed = rprRemoveAllAtLocator(participant, cursor, locator, guidBuffer, METHOD, worker);
        VRAKCursor_finish(cursor);
        // The locator is ignored just when the removals went through. Having found no participant
        // there also counts as success, so a locator can be ignored before anyone was seen at it.
        // The table's cursor is finished before the other table's is started.
        result = removed && rprIgnoreLocator(participant, locator, METHOD, worker) ? 1 : 0;
    }
    rprLeave(participant, METHOD, worker);
    return result;
}

int32_t PRESParticipant_removeUnmatchedRemoteParticipants(struct PRESParticipant *participant,
                                                          const struct VRAKSequenceNumber *configurationSn,
                                                          struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_removeUnmatchedRemoteParticipants";
    if (!rprEnter(participant, METHOD, worker)) return 0;
    int32_t result = 0;
    VRAKCursor *cursor = startCursor(participant->remoteParticipantCursor, RPR_TABLE, true, METHOD, worker);
    if (cursor != nullptr) {
        result = 1;
        // Going to the top puts the cursor before the first record, so one more step is needed to
        // stand on it. An empty table skips the loop and gives 1.
        bool more = VRAKCursor_gotoTopFnc(cursor) && VRAKCursor_gotoNextFnc(cursor);
        while (more && result) {
            const auto *key = static_cast<const MIGRtpsGuidPrefix *>(VRAKCursor_getKeyFnc(cursor));
            // Copied by value, since the removal takes away the record that holds the key. The
            // zero prefix is a filler for a missing key, which also sets failed and so is not
            // used.
            const MIGRtpsGuidPrefix prefix = key != nullptr ? *key : MIGRtpsGuidPrefix{0, 0, 0};
            uint32_t vendorBits = 0;
            bool failed = key == nullptr;
            // The order matters: failed is tested first for a missing key and again after the
            // call, which may have set it. A record that could not be read must not be taken for
            // one that no longer matches and be removed.
            if (!failed && !rprPartitionMatches(participant, cursor, prefix, &vendorBits, &failed, METHOD, worker) &&
                !failed) {
                /* Only a participant with configuration channel endpoints
                 * can be told the last configuration sample. */
                const VRAKSequenceNumber *sn = (vendorBits & RPR_CONFIG_BITS) != 0 ? configurationSn : nullptr;
                // Vendor bits of 0x80 make this a graceful removal when the caller gave a number.
                // Bits outside the mask, such as 0x40 alone, make it an immediate one.
                failed =
                    !PRESParticipant_removeRemoteParticipantWithCursor(participant, cursor, &prefix, 1, sn, worker);
            }
            // The first failure ends the walk with 0. Participants removed before it stay removed,
            // and the records after it are not checked.
            result = failed ? 0 : 1;
            more = VRAKCursor_gotoNextFnc(cursor) != 0;
        }
        VRAKCursor_finish(cursor);
    }
    rprLeave(participant, METHOD, worker);
    return result;
}

int32_t PRESParticipant_removePendingAuthenticationRemoteParticipant(struct PRESParticipant *participant,
                                                                     const struct MIGRtpsGuidPrefix *prefix,
                                                                     struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_removePendingAuthenticationRemoteParticipant";
    /* A participant without authentication has no such table: nothing can
     * be pending. */
    if (participant->remoteParticipantPendingAuthenticationCursor == nullptr) return 1;
    VRAKCursor *cursor =
        startCursor(participant->remoteParticipantPendingAuthenticationCursor, RPR_PENDING_TABLE, true, METHOD, worker);
    if (cursor == nullptr) return 0;
    int32_t result = 1;
    // No pending record for the prefix is a success: the result stays 1 and nothing is changed.
    if (VRAKCursor_gotoKeyEqual(cursor, nullptr, prefix)) {
        auto *rw = static_cast<PRESRemoteParticipantRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
        if (rw == nullptr) {
            PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, worker, METHOD,
                                   ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE,
                                   "Remote %s record in \"%s\" table.", "DP", RPR_PENDING_TABLE);
            result = 0;
        } else {
            // Takes a pointer into the open area, so the post comes before the area is finished.
            // Unlike in rprQueueSecurityRecords a failure here counts, and the result turns to 0.
            if (!PRESParticipant_postRemoveRemoteParticipantSecurityEvent(participant, &rw->mainSecurity, worker)) {
                PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, worker, METHOD,
                                       ORX_LOG_FAILED_TO_REMOVE_TEMPLATE, "Remote main %s record from table \"%s\".",
                                       "DP", RPR_SECURITY_TABLE);
                result = 0;
            }
            VRAKCursor_finishReadWriteArea(cursor);
        }
        // The record is removed just when its security record was queued. Otherwise it stays, and
        // with it the reference to the security record, so that the call can be repeated.
        if (result && !VRAKCursor_removeRecord(cursor, nullptr, nullptr)) {
            PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, worker, METHOD,
                                   ORX_LOG_FAILED_TO_DELETE_TEMPLATE,
                                   "Remote %s " RPR_GUID_FORMAT " record from \"%s\" table.", "DP",
                                   RPR_GUID_ARGS(*prefix), RPR_PENDING_TABLE);
            result = 0;
        }
    }
    VRAKCursor_finish(cursor);
    return result;
}
