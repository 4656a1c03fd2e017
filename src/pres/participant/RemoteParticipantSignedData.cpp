/* Signed data and discovery-sample signatures of remote participants. See
 * RemoteParticipantSignedData.h.
 *
 * The discovery-sample check reads the remote participant record's
 * signature slot and its security record through the worker's cursors
 * (both read-write areas held until the verdict, so that the lease
 * refresh writes through the open area) and decides in one place
 * (dsDecide); the areas and cursors are given back on the one exit of
 * dsCheckRecorded.
 */
#include "pres/participant/RemoteParticipantSignedData.h"

#include <string.h>

#include "clock/Clock.h"
#include "osapi/hash/Hash.h"
#include "pres/participant/Participant.h"
#include "pres/participant/ParticipantActivity.h"
#include "pres/participant/ParticipantLookup.h"
#include "pres/participant/Participant_impl.h"
#include "pres/participant/RemoteParticipantQueries.h"
#include "pres/participant/RemoteParticipantRecord.h"
#include "pres/participant/SecurityPluginOperations_impl.h"
#include "pres/security/SampleSignature.h"
#include "vrak/buffer/Buffer.h"
#include "vrak/table/Cursor.h"

using zeph::pres::detail::ParticipantActivity;
using zeph::pres::detail::securityCall;
using zeph::pres::detail::SecurityStepCategory;

namespace {

// Decides whether data and discovery samples signed by a remote participant are accepted. Plain
// signed data goes through a lookup of the security record and gets one of three verdicts, which
// the accepting function reduces to yes or no. A discovery sample is collected in a DsCall, laid
// out as bytes, then taken through the remote record and its security record to a single decision.
// Both paths meet in one function that hands the bytes, the signature and the remote identity to
// the security plug-in. The discovery check compares against the stored signature slot but does
// not write it.
const char *const SD_METHOD = "PRESParticipant_verifySignedDataWithRemoteSecurity";
const char *const SDI_METHOD = "PRESParticipant_verifyRemoteParticipantSignedDataI";
const char *const DS_METHOD = "PRESParticipant_verifyRemoteParticipantDiscoverySampleSignatureI";
const char *const REMOTE_TABLE = "remoteParticipant";
const char *const SECURITY_TABLE = "remoteParticipantSecurity";
const char *const ACTIVITY_FORMAT = "%s";
// The format part and the argument part belong together: each use of SD_GUID in a format needs
// SD_GUID_ARGS at the matching place. The argument is evaluated three times, so it must have no
// side effects.
#define SD_GUID "(GUID: 0x%08X,0x%08X,0x%08X)"
#define SD_GUID_ARGS(p) (p)->hostId, (p)->appId, (p)->instanceId

bool sdRequiresSignedDiscovery(const PRESParticipant *participant) noexcept
{
    // This one bit matters in three places: it makes discovery samples need verification, lets a
    // missing identity go on to the plug-in, and stops unverifiable data from being accepted.
    return (participant->localSecurityInfo.protectionInfo.bitmask & PRES_PARTICIPANT_PROTECTION_SIGNED_DISCOVERY) != 0;
}

bool sdAuthenticated(int32_t state) noexcept
{
    // Both states count, so a participant whose authentication is complete is held to signatures
    // even before its authorization is.
    return state == PRES_REMOTE_PARTICIPANT_AUTHENTICATION_COMPLETED ||
           state == PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED;
}

/* ---- Discovery samples ---------------------------------------------------------------- */

/* What one discovery-sample check works with. */
struct DsCall {
    PRESParticipant *participant;
    const MIGRtpsGuidPrefix *prefix;
    const PRESSampleSignature *signature; /* null: unsigned */
    uint32_t statusInfo;
    // May be null or not computed; the signed bytes are then laid out with an empty hash, and the
    // sample cannot count as a repetition.
    const ORXOsapiHash *hash;
    bool secondSlot;
    // Points into dataBytes of the same structure, so a DsCall is passed by reference; a copy
    // would still point at the original's bytes.
    VRAKBuffer signedData; /* over dataBytes, filled when signed */
    char dataBytes[PRES_SAMPLE_SIGNATURE_DATA_MAX_SIZE];
    // Borrows the bytes of the caller's signature, which must outlive the check.
    VRAKBuffer privateSignature;
    // Set while dsCheckRecorded holds the area open. The lease refresh writes through it, so it
    // must not be used after that area is finished.
    PRESRemoteParticipantRW *remote;           /* open area */
    PRESRemoteParticipantSecurityRW *security; /* open area, or null */
    VRAKWorker *worker;
};

/* Lays out the signed bytes and checks the signature's length; false
 * (logged) when the sample cannot be checked. */
bool dsPrepare(DsCall &c) noexcept
{
    // The buffers stay zeroed for an unsigned sample. That is enough, because dsDecideRequired
    // returns for a null signature before it reaches dsVerify.
    if (c.signature == nullptr) return true;
    PRESSampleHash sampleHash;
    memset(&sampleHash, 0, sizeof(sampleHash));
    if (c.hash != nullptr && (c.hash->flags & ORX_OSAPI_HASH_FLAG_COMPUTED) != 0) {
        // A hash longer than the sample hash can hold is treated as absent, not cut short: length
        // and flags become 0 and the memcpy copies nothing.
        sampleHash.length = c.hash->length <= PRES_SAMPLE_HASH_MAX_LENGTH ? c.hash->length : 0;
        memcpy(sampleHash.value, c.hash->value, sampleHash.length);
        sampleHash.flags = sampleHash.length != 0 ? PRES_SAMPLE_HASH_FLAG_PRESENT : 0;
    }
    // Starts with the full capacity of dataBytes as its length and is passed by address to the
    // marshalling call.
    c.signedData = {(int32_t)sizeof(c.dataBytes), c.dataBytes};
    if (!PRESSampleSignatureUtil_marshallSampleSignatureDataI(&c.signedData, c.signature->epoch, c.signature->nonce,
                                                              c.statusInfo, &sampleHash, c.worker)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, DS_METHOD, ORX_LOG_FAILED_TO_TRANSFORM_TEMPLATE,
                                    "Marshalling data from remote %s " SD_GUID " to verify.", "DP",
                                    SD_GUID_ARGS(c.prefix));
        return false;
    }
    /* The length must fit in the signature bytes the record carries, not
     * only in an int32. */
    if (c.signature->length > PRES_SAMPLE_SIGNATURE_MAX_LENGTH) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, DS_METHOD, ORX_LOG_FAILED_TO_CONVERT_TYPE_TEMPLATE,
                                    "Sample signature length (%u) exceeds the %u bytes of the signature.",
                                    c.signature->length, (unsigned)PRES_SAMPLE_SIGNATURE_MAX_LENGTH);
        return false;
    }
    // The cast drops const because the buffer type carries a plain char pointer; the verification
    // takes the buffer itself as const. The length is narrowed to int32 after the bound check
    // above.
    c.privateSignature = {(int32_t)c.signature->length,
                          reinterpret_cast<char *>(const_cast<uint8_t *>(c.signature->signature))};
    return true;
}

bool dsSameHash(const ORXOsapiHash *received, const ORXOsapiHash &stored) noexcept
{
    // Without a computed hash there is nothing to compare, so the sample is treated as new and
    // goes on to verification.
    if (received == nullptr || (received->flags & ORX_OSAPI_HASH_FLAG_COMPUTED) == 0) return false;
    // Equal flags also require the stored hash to be a computed one. The length is held to the
    // size of the received array before memcmp reads that many bytes.
    return received->flags == stored.flags && received->length == stored.length &&
           received->length <= sizeof(received->value) && memcmp(received->value, stored.value, received->length) == 0;
}

/* Verifies the private signature; false logged. */
bool dsVerify(DsCall &c) noexcept
{
    // c.security is null when the remote record names no security record; the plug-in is then
    // called with a null identity.
    if (PRESParticipant_verifySignedDataWithRemoteSecurity(c.participant, c.security, c.prefix, &c.signedData,
                                                           &c.privateSignature, c.worker)) {
        return true;
    }
    PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, DS_METHOD, ORX_LOG_FAILED_TO_VALIDATE_TEMPLATE,
                                "Signed discovery sample from %s " SD_GUID ".", "DP", SD_GUID_ARGS(c.prefix));
    return false;
}

/* The verdict once verification is required. */
int32_t dsDecideRequired(DsCall &c) noexcept
{
    // The two slots keep separate nonces, epochs and hashes, so a sample is compared with earlier
    // ones of its own slot.
    const PRESRemoteParticipantSignatureSlot &stored = c.remote->discoverySampleSignatures[c.secondSlot ? 1 : 0];
    const bool stateless = PRESParticipant_isParticipantDiscoveryStateless(c.participant) != 0;
    if (c.signature == nullptr) {
        // A nonzero stored nonce means this slot already has a signature on record. An unsigned
        // sample is then refused whatever acceptUnsignedDiscoveryUpdates says; the setting counts
        // while the nonce is 0.
        if (stored.nonce != 0) {
            PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, DS_METHOD, ORX_LOG_FAILED_TO_VALIDATE_TEMPLATE,
                                        "Received empty discovery sample signature for old %s " SD_GUID ".", "DP",
                                        SD_GUID_ARGS(c.prefix));
            return 0;
        }
        /* Nothing verified: the lease is not refreshed by it. */
        return c.participant->security.acceptUnsignedDiscoveryUpdates ? 1 : 0;
    }
    // A stored nonce of 0 matches anything. With 7 stored, a sample carrying 9 is refused here,
    // before the plug-in is asked.
    if (stored.nonce != 0 && stored.nonce != c.signature->nonce) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, DS_METHOD, ORX_LOG_FAILED_TO_VALIDATE_TEMPLATE,
                                    "Received %s " SD_GUID " discovery sample with invalid nonce.", "DP",
                                    SD_GUID_ARGS(c.prefix));
        return 0;
    }
    // The epoch may stay or grow but not go back: with 5 stored, 4 is refused while 5 and 6 go on.
    // Equality has to pass because a repeated sample carries the same epoch.
    if (c.signature->epoch < stored.epoch) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, DS_METHOD, ORX_LOG_FAILED_TO_VALIDATE_TEMPLATE,
                                    "Received %s " SD_GUID " discovery sample with invalid epoch.", "DP",
                                    SD_GUID_ARGS(c.prefix));
        return 0;
    }
    // A repetition has the stored hash, nonce and epoch, and the low 16 bits of its status are 0.
    // A statusInfo of 0x00010000 can still be one, while 0x00000001 cannot, so such a change of
    // status is verified and passed on.
    const bool repetition = dsSameHash(c.hash, stored.hash) && (c.statusInfo & 0xFFFFu) == 0 &&
                            c.signature->nonce == stored.nonce && c.signature->epoch == stored.epoch;
    // The order matters: outside stateless discovery a repetition is accepted without calling the
    // plug-in, whereas under it the signature is verified before the timestamp is touched.
    if (repetition && !stateless) return 1;
    if (!dsVerify(c)) return 0;
    if (!repetition) return 1;
    /* A verified repetition under stateless discovery only says the
     * participant is alive. */
    ORXNtpTime now = ORX_NTP_TIME_ZERO_INITIALIZER;
    // With no clock, or when reading it fails, the old timestamp stays; the verdict is the same
    // either way.
    if (c.participant->clock != nullptr && ORXClock_getTime(c.participant->clock, &now))
        c.remote->autoLivelinessTs = now;
    // Here 0 means the sample brings nothing new to process. The caller gets the same value as for
    // a refusal, though no error is logged.
    return 0;
}

/* The verdict with both areas open. */
int32_t dsDecide(DsCall &c) noexcept
{
    const bool stateless = PRESParticipant_isParticipantDiscoveryStateless(c.participant) != 0;
    // Comes before the question whether a signature is required, so even a correctly signed sample
    // is ignored while authentication is in progress under stateless discovery.
    if (c.security != nullptr && stateless && c.security->state == PRES_REMOTE_PARTICIPANT_AUTHENTICATION_IN_PROGRESS) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_REMOTE, DS_METHOD, ORX_LOG_FAILURE_TEMPLATE,
                                    "Remote %s " SD_GUID " authentication is in progress. Ignoring discovery update.",
                                    "DP", SD_GUID_ARGS(c.prefix));
        return 0;
    }
    // Either reason is enough: the local participant asks for signed discovery, or this remote has
    // authenticated. With neither, the sample is accepted even if it carries a signature, which is
    // then not verified.
    const bool required =
        sdRequiresSignedDiscovery(c.participant) || (c.security != nullptr && sdAuthenticated(c.security->state));
    return required ? dsDecideRequired(c) : 1;
}

/* Opens the security record of the remote record's mainSecurity, when it
 * has one, then decides; 0 on a failure (logged). */
int32_t dsWithSecurity(DsCall &c) noexcept
{
    const VRAKWeakReference &main = c.remote->mainSecurity;
    // A reference without a manager or slot names no security record. The decision is still made,
    // with c.security null, so that the signed discovery setting and the stored slot keep
    // applying.
    if (main.manager == nullptr || main.slot == VRAK_WEAK_REFERENCE_SLOT_NONE) return dsDecide(c);
    VRAKCursor *cursor = PRESParticipant_startCursor(c.participant->remoteParticipantSecurityCursor, SECURITY_TABLE, 0,
                                                     DS_METHOD, c.worker);
    if (cursor == nullptr) return 0;
    // Stays 0 unless dsDecide runs, so a security record that is named but cannot be reached or
    // opened refuses the sample.
    int32_t result = 0;
    if (!VRAKCursor_gotoWeakReference(cursor, nullptr, &main)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, DS_METHOD, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, SECURITY_TABLE);
    } else {
        c.security = static_cast<PRESRemoteParticipantSecurityRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
        if (c.security == nullptr) {
            PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, DS_METHOD, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, SECURITY_TABLE);
        } else {
            result = dsDecide(c);
            VRAKCursor_finishReadWriteArea(cursor);
            // Cleared because the pointer is no longer valid once the area is finished.
            c.security = nullptr;
        }
    }
    VRAKCursor_finish(cursor);
    return result;
}

/* The check of a prefix that may have a record. */
int32_t dsCheckRecorded(DsCall &c) noexcept
{
    VRAKCursor *cursor =
        PRESParticipant_startCursor(c.participant->remoteParticipantCursor, REMOTE_TABLE, 0, DS_METHOD, c.worker);
    // Failing to start the cursor refuses the sample, unlike finding no record, because nothing is
    // known about the participant then.
    if (cursor == nullptr) return 0;
    int32_t result = 1; /* a new participant: its assertion stores the signature */
    if (VRAKCursor_gotoKeyEqual(cursor, nullptr, c.prefix)) {
        c.remote = static_cast<PRESRemoteParticipantRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
        if (c.remote == nullptr) {
            PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, DS_METHOD, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE,
                                        "Remote %s " SD_GUID " record in \"%s\" table.", "DP", SD_GUID_ARGS(c.prefix),
                                        REMOTE_TABLE);
            result = 0;
        } else {
            // The remote area stays open across the whole nested check; the security area and its
            // cursor are finished inside the call, before this one is.
            result = dsWithSecurity(c);
            VRAKCursor_finishReadWriteArea(cursor);
        }
    }
    VRAKCursor_finish(cursor);
    return result;
}

} // namespace

int32_t PRESParticipant_verifySignedDataWithRemoteSecurity(struct PRESParticipant *participant,
                                                           const struct PRESRemoteParticipantSecurityRW *security,
                                                           const struct MIGRtpsGuidPrefix *prefix,
                                                           const struct VRAKBuffer *data,
                                                           const struct VRAKBuffer *signature,
                                                           struct VRAKWorker *worker) noexcept
{
    // Null in two cases: the caller has no security record, or the record holds no identity
    // handle. The test below tells them apart.
    void *identity = security != nullptr ? security->remoteIdentityHandle : nullptr;
    // A record without an identity fails here unless signed discovery is required; in that case,
    // as with no record at all, the null identity is passed on and the plug-in decides.
    if (security != nullptr && identity == nullptr && !sdRequiresSignedDiscovery(participant)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, SD_METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                    "Remote %s " SD_GUID " identity.", "DP", SD_GUID_ARGS(prefix));
        return 0;
    }
    if (securityCall(participant, &PRESSecurityPluginOperations::verifySignedData, 0, static_cast<const void *>(data),
                     static_cast<const void *>(signature), identity, worker)) {
        return 1;
    }
    PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, SD_METHOD, ORX_LOG_FAILED_TO_VALIDATE_TEMPLATE,
                                "Remote %s " SD_GUID " private signature.", "DP", SD_GUID_ARGS(prefix));
    return 0;
}

int32_t PRESParticipant_verifyRemoteParticipantSignedDataI(struct PRESParticipant *participant,
                                                           const struct MIGRtpsGuidPrefix *prefix,
                                                           const struct VRAKBuffer *data,
                                                           const struct VRAKBuffer *signature,
                                                           struct VRAKWorker *worker) noexcept
{
    // Without authentication the data counts as valid and neither the data, the signature nor a
    // record is looked at.
    if (!PRESParticipant_isAuthenticationEnabled(participant)) return PRES_SIGNED_DATA_VALID;
    VRAKCursor *cursor = PRESParticipant_startCursor(participant->remoteParticipantSecurityCursor, SECURITY_TABLE, 0,
                                                     SDI_METHOD, worker);
    // INVALID rather than UNVERIFIABLE: a local failure must not end in acceptance, which
    // UNVERIFIABLE allows when signed discovery is not required.
    if (cursor == nullptr) return PRES_SIGNED_DATA_INVALID;
    SecurityStepCategory category(worker);
    ParticipantActivity activity(participant, worker, ACTIVITY_FORMAT, "VERIFY SIGNED DATA");
    // Remains the answer when the prefix has no MAIN security record, or has one whose state is
    // not yet authenticated: there is no established identity to check against.
    int32_t result = PRES_SIGNED_DATA_UNVERIFIABLE;
    if (PRESParticipant_gotoRemoteParticipant(cursor, prefix, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN, 1)) {
        auto *rw = static_cast<PRESRemoteParticipantSecurityRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
        if (rw == nullptr) {
            PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, SDI_METHOD, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE,
                                        "Remote %s " SD_GUID " record in \"%s\" table.", "DP", SD_GUID_ARGS(prefix),
                                        SECURITY_TABLE);
            result = PRES_SIGNED_DATA_INVALID;
        } else {
            // The area is kept open during the plug-in call because the identity handle is read
            // from it.
            if (sdAuthenticated(rw->state)) {
                result =
                    PRESParticipant_verifySignedDataWithRemoteSecurity(participant, rw, prefix, data, signature, worker)
                        ? PRES_SIGNED_DATA_VALID
                        : PRES_SIGNED_DATA_INVALID;
                if (result == PRES_SIGNED_DATA_INVALID) {
                    PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, SDI_METHOD, ORX_LOG_FAILED_TO_VALIDATE_TEMPLATE,
                                                "Remote %s " SD_GUID " signed data.", "DP", SD_GUID_ARGS(prefix));
                }
            }
            VRAKCursor_finishReadWriteArea(cursor);
        }
    }
    VRAKCursor_finish(cursor);
    return result;
}

int32_t PRESParticipant_acceptRemoteParticipantSignedData(struct PRESParticipant *participant,
                                                          const struct MIGRtpsGuidPrefix *prefix,
                                                          const struct VRAKBuffer *data,
                                                          const struct VRAKBuffer *signature,
                                                          struct VRAKWorker *worker) noexcept
{
    const int32_t verdict =
        PRESParticipant_verifyRemoteParticipantSignedDataI(participant, prefix, data, signature, worker);
    // VALID passes and INVALID fails in every configuration. UNVERIFIABLE passes when the local
    // participant does not require signed discovery, so data from a remote not yet authenticated
    // can still be taken.
    if (verdict == PRES_SIGNED_DATA_VALID) return 1;
    return verdict == PRES_SIGNED_DATA_UNVERIFIABLE && !sdRequiresSignedDiscovery(participant) ? 1 : 0;
}

int32_t PRESParticipant_verifyRemoteParticipantDiscoverySampleSignatureI(
    struct PRESParticipant *participant, const struct MIGRtpsGuidPrefix *prefix,
    const struct PRESSampleSignature *signature, uint32_t statusInfo, const struct ORXOsapiHash *hash,
    int32_t secondSlot, struct VRAKWorker *worker) noexcept
{
    DsCall c;
    // Zeroing gives remote, security and both buffers a defined empty state; dsDecide relies on a
    // null security to mean that there is no security record.
    memset(&c, 0, sizeof(c));
    c.participant = participant;
    c.prefix = prefix;
    c.signature = signature;
    c.statusInfo = statusInfo;
    c.hash = hash;
    c.secondSlot = secondSlot != 0;
    c.worker = worker;
    // Done before the authentication test, so a signature that is too long or cannot be laid out
    // is refused even when authentication is disabled.
    if (!dsPrepare(c)) return 0;
    if (!PRESParticipant_isAuthenticationEnabled(participant)) return 1;
    // Both objects are locals of this function, so they last through the whole record check and
    // are destroyed when it returns.
    SecurityStepCategory category(worker);
    ParticipantActivity activity(participant, worker, ACTIVITY_FORMAT, "VERIFY DISCOVERY SAMPLE SIGNATURE");
    return dsCheckRecorded(c);
}
