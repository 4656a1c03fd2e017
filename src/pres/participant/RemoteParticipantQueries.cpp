/* Read-only queries on the remote participant records. See
 * RemoteParticipantQueries.h.
 *
 * Each query starts one of the calling worker's cursors on
 * "remoteParticipant" (or "remoteParticipantSecurity"), reads what it
 * needs - by a copy of the read-write area, which the table database does
 * lock-free when it can and under the record's area otherwise, or inside
 * the record's area when several members are read together - and finishes
 * the cursor on every path. No query changes a record.
 */
#include "pres/participant/RemoteParticipantQueries.h"

#include <stddef.h>
#include <string.h>

#include "cdr/stream/Stream.h"
#include "pres/common/PropertyList.h"
#include "pres/participant/LocatorQosPolicy.h"
#include "pres/participant/Participant.h"
#include "pres/participant/ParticipantLifecycle.h"
#include "pres/participant/ParticipantLookup.h"
#include "pres/participant/ParticipantProperty.h"
#include "pres/participant/Participant_impl.h"
#include "pres/participant/RemoteParticipantRecord.h"
#include "transport/common/VendorId.h"
#include "vrak/table/Cursor.h"

namespace {

// Answers questions about remote participants from the two record tables, and uses the product
// version answer to choose how the reader GUID of a directed write is decoded. Lookups on
// "remoteParticipant" go through rpqStartAtRecord, which separates a cursor that could not start
// from a record that is not there. With authentication enabled, product versions and subject names
// come from "remoteParticipantSecurity" instead, reached by key or through the record's
// mainSecurity reference. The serialization kind stored from the participant's properties steers
// both the version query and the decoder. Areas opened for reading are finished before their
// cursor is.
const char *const REMOTE_TABLE = "remoteParticipant";
const char *const SECURITY_TABLE = "remoteParticipantSecurity";

// Compares the three prefix words of the participant's own GUID; the GUID's remaining word takes
// no part, since a prefix identifies the participant and not one of its entities.
bool rpqIsLocalPrefix(const PRESParticipant *participant, const MIGRtpsGuidPrefix *prefix) noexcept
{
    const MIGRtpsGuid &own = participant->guid;
    return prefix->hostId == own.hostId && prefix->appId == own.appId && prefix->instanceId == own.instanceId;
}

/* A started cursor on the record of prefix in "remoteParticipant", or
 * null (start failure logged; *found false when the record is missing). */
VRAKCursor *rpqStartAtRecord(PRESParticipant *participant, const MIGRtpsGuidPrefix *prefix, const char *method,
                             bool *found, int32_t *reason, VRAKWorker *worker) noexcept
{
    *found = false;
    // The cursor belongs to the given worker, so it must be used and finished with that same
    // worker's calls.
    VRAKCursor *cursor =
        PRESParticipant_startCursor(participant->remoteParticipantCursor, REMOTE_TABLE, 0, method, worker);
    // Here *found is already false, so a caller has to test the cursor for null first; otherwise a
    // start failure would look like a missing record.
    if (cursor == nullptr) return nullptr;
    *found = VRAKCursor_gotoKeyEqual(cursor, reason, prefix) != 0;
    // The cursor is returned even when the key was not found, and the caller then still has to
    // finish it.
    return cursor;
}

} // namespace

// Stores the setting in the participant only after it was read and checked. On failure the
// participant's previous value stays as it was and 0 is returned.
int32_t PRESParticipant_readDirectedWriteSerializationKind(struct PRESParticipant *participant) noexcept
{
    static const char *const NAME = "dds.participant.directed_write_serialization_kind";
    int32_t kind = 0;
    // The value is range-checked before it is stored because the decoder compares it with the
    // named kinds and the version query tests it for nonzero. A value such as -1 would otherwise
    // count as a forced encoding in the version query yet match neither forced kind in the
    // decoder.
    if (!PRESSequenceProperty_getInt(&participant->property.propertyList, &kind, NAME, 0) || kind < 0 ||
        kind > PRES_DIRECTED_WRITE_SERIALIZATION_NATIVE) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, "PRESParticipant_readDirectedWriteSerializationKind",
                                    ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s property. It must be 0, 1 or 2.", NAME);
        return 0;
    }
    participant->directedWriteSerializationKind = kind;
    return 1;
}

const char *PRESRemoteParticipantSecurityKind_toString(uint32_t kind) noexcept
{
    // The position in the table is the numeric kind, so the entries must stay in the order of the
    // kind values: 1 gives MAIN, and 3 is past the end and gives INVALID.
    static const char *const names[] = {"REAUTHENTICATION", "MAIN", "PENDING_FOR_REMOVAL"};
    return kind < sizeof(names) / sizeof(names[0]) ? names[kind] : "INVALID";
}

const char *PRESRemoteParticipantAuthenticationState_toString(int32_t state) noexcept
{
    static const char *const names[] = {"AUTHENTICATION_UNINITIATED", "AUTHENTICATION_INITIALIZATION_FAILED",
                                        "AUTHENTICATION_IN_PROGRESS", "AUTHENTICATION_FAILED",
                                        "AUTHENTICATION_COMPLETED",   "AUTHENTICATION_UNAUTHENTICATED",
                                        "AUTHORIZATION_FAILED",       "AUTHORIZATION_FAILED_SUBJECT_NAME_WHITELIST",
                                        "AUTHORIZATION_COMPLETED"};
    // The state is signed, so negative values are ruled out before the cast to size_t. State 8
    // gives AUTHORIZATION_COMPLETED, while 9 and -1 both give INVALID.
    return state >= 0 && (size_t)state < sizeof(names) / sizeof(names[0]) ? names[state] : "INVALID";
}

// Positions the cursor on the security record of a prefix, either at exactly the given kind or,
// when exactOnly is 0, at a later kind of the same prefix. Returns 1 when the cursor stands on an
// acceptable record. The cursor may have moved even when 0 is returned, so its position must not
// be used then.
int32_t PRESParticipant_gotoRemoteParticipant(struct VRAKCursor *cursor, const struct MIGRtpsGuidPrefix *prefix,
                                              uint32_t kind, int32_t exactOnly) noexcept
{
    const PRESRemoteParticipantSecurityKey key = {*prefix, kind};
    int32_t exact = 0;
    // The key search can succeed without an exact match; exact tells the two apart.
    if (!VRAKCursor_gotoKey(cursor, &exact, nullptr, &key)) return 0;
    if (exact) return 1;
    if (exactOnly) return 0;
    // The search stopped on some other record, which may belong to another participant, so its key
    // has to be checked before it is accepted.
    const auto *found = static_cast<const PRESRemoteParticipantSecurityKey *>(VRAKCursor_getKeyFnc(cursor));
    // The prefix must match in full and the kind must be greater. Asking for MAIN thus accepts a
    // PENDING_FOR_REMOVAL record of the same participant, but not its REAUTHENTICATION record.
    return found != nullptr && found->prefix.hostId == prefix->hostId && found->prefix.appId == prefix->appId &&
                   found->prefix.instanceId == prefix->instanceId && found->kind > kind
               ? 1
               : 0;
}

// Returns 1 only when the id was copied out of the record. When the cursor cannot be started,
// neither vendorId nor failReason is written.
int32_t PRESParticipant_getRemoteParticipantVendorId(struct PRESParticipant *participant, uint16_t *vendorId,
                                                     PRESReturnCode_t *failReason,
                                                     const struct MIGRtpsGuidPrefix *prefix,
                                                     struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_getRemoteParticipantVendorId";
    bool found = false;
    VRAKCursor *cursor = rpqStartAtRecord(participant, prefix, METHOD, &found, nullptr, worker);
    if (cursor == nullptr) return 0;
    int32_t result = 0;
    if (!found) {
        *vendorId = 0;
        // The reason is optional and is written on this path alone; the other failures leave the
        // caller's value in place.
        if (failReason != nullptr) *failReason = PRES_RETURN_NOT_FOUND;
        // A missing record for the participant's own prefix is not logged, as the message speaks
        // of a removed remote participant. The answer is still "not found".
        if (!rpqIsLocalPrefix(participant, prefix)) {
            PRESParticipantLog_paramMsg(ORX_LOG_BIT_REMOTE, METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                        "vendor ID for removed remote participant (GUID: 0x%08X,0x%08X,0x%08X)",
                                        prefix->hostId, prefix->appId, prefix->instanceId);
        }
    } else if (!VRAKCursor_copyReadWriteArea(cursor, nullptr, vendorId, (int32_t)sizeof(*vendorId),
                                             (int32_t)offsetof(PRESRemoteParticipantRW, vendorId), 0)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_COPY_TEMPLATE,
                                    "Remote %s vendorId from \"%s\" table.\n", "DP", REMOTE_TABLE);
    } else {
        result = 1;
    }
    VRAKCursor_finish(cursor);
    return result;
}

namespace {

/* The product version from the security record of prefix (MAIN or a
 * later kind); 1 answered (default when none), 0 failed. */
int32_t rpqSecurityProductVersion(PRESParticipant *participant, PRESProductVersion *version,
                                  const MIGRtpsGuidPrefix *prefix, const char *method, VRAKWorker *worker) noexcept
{
    VRAKCursor *cursor =
        PRESParticipant_startCursor(participant->remoteParticipantSecurityCursor, SECURITY_TABLE, 0, method, worker);
    if (cursor == nullptr) return 0;
    // Starts as success because a missing record counts as an answer here; only an unreadable area
    // turns it into a failure.
    int32_t result = 1;
    if (!PRESParticipant_gotoRemoteParticipant(cursor, prefix, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN, 0)) {
        *version = {0, 0, 0, 0};
        PRESParticipantLog_msg(ORX_LOG_BIT_REMOTE, method, VRAK_LOG_CURSOR_GOTO_KEY_FAILURE_s, REMOTE_TABLE);
    } else {
        // The word is read while the cursor still stands on the record, as the area is reached
        // through the cursor.
        const auto *ro = static_cast<const PRESRemoteParticipantSecurityRO *>(VRAKCursor_getReadOnlyAreaFnc(cursor));
        if (ro == nullptr) {
            PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, method, VRAK_LOG_CURSOR_GET_READ_ONLY_AREA_FAILURE_s,
                                   REMOTE_TABLE);
            result = 0;
        } else {
            *version = PRESRemoteParticipant_productVersionOfWord(ro->productVersion);
        }
    }
    VRAKCursor_finish(cursor);
    return result;
}

/* The product version from the record of prefix; 1 answered (default
 * when none), 0 failed. */
int32_t rpqRecordProductVersion(PRESParticipant *participant, PRESProductVersion *version,
                                const MIGRtpsGuidPrefix *prefix, const char *method, VRAKWorker *worker) noexcept
{
    bool found = false;
    VRAKCursor *cursor = rpqStartAtRecord(participant, prefix, method, &found, nullptr, worker);
    if (cursor == nullptr) return 0;
    int32_t result = 1;
    // Stays 0 when the record is missing, so the conversion at the end produces the default
    // version without a separate branch.
    uint32_t word = 0;
    if (!found) {
        PRESParticipantLog_msg(ORX_LOG_BIT_REMOTE, method, VRAK_LOG_CURSOR_GOTO_KEY_FAILURE_s, REMOTE_TABLE);
    } else if (!VRAKCursor_copyReadWriteArea(cursor, nullptr, &word, (int32_t)sizeof(word),
                                             (int32_t)offsetof(PRESRemoteParticipantRW, productVersion), 0)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILED_TO_COPY_TEMPLATE,
                                    "Remote %s productVersion from \"%s\" table.\n", "DP", REMOTE_TABLE);
        result = 0;
    }
    // After a failed copy the caller's version is left untouched, so it is meaningful only when 1
    // is returned.
    if (result) *version = PRESRemoteParticipant_productVersionOfWord(word);
    VRAKCursor_finish(cursor);
    return result;
}

} // namespace

// Returns 1 when version was filled in, which includes the default for an unknown participant, and
// 0 when a table could not be read. Success therefore does not prove that a record exists.
int32_t PRESParticipant_getRemoteParticipantProductVersion(struct PRESParticipant *participant,
                                                           struct PRESProductVersion *version,
                                                           const struct MIGRtpsGuidPrefix *prefix,
                                                           struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_getRemoteParticipantProductVersion";
    if (participant->directedWriteSerializationKind != 0) {
        *version = {0, 0, 0, 0};
        return 1;
    }
    // The participant's own version comes from its properties, so no cursor is needed for its own
    // prefix.
    if (rpqIsLocalPrefix(participant, prefix)) {
        *version = participant->property.productVersion;
        return 1;
    }
    // The choice of table follows the authentication setting. Both helpers report a missing record
    // in the same way, so callers need not know which table answered.
    return PRESParticipant_isAuthenticationEnabled(participant)
               ? rpqSecurityProductVersion(participant, version, prefix, METHOD, worker)
               : rpqRecordProductVersion(participant, version, prefix, METHOD, worker);
}

int32_t PRESParticipant_getRemoteParticipantImmutableBootstrapRW(struct PRESParticipant *participant,
                                                                 struct PRESRemoteParticipantRW **rw,
                                                                 const struct MIGRtpsGuidPrefix *prefix,
                                                                 struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_getRemoteParticipantImmutableBootstrapRW";
    static const char *const TEXT = "Remote %s (GUID: 0x%08X,0x%08X,0x%08X) key from table \"%s\".";
    bool found = false;
    VRAKCursor *cursor = rpqStartAtRecord(participant, prefix, METHOD, &found, nullptr, worker);
    if (cursor == nullptr) return 0;
    int32_t result = 0;
    // A missing record is logged as an error here, unlike in the vendor id and product version
    // queries, which treat it as an expected remote event.
    if (!found) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, TEXT, "DP",
                                    prefix->hostId, prefix->appId, prefix->instanceId, REMOTE_TABLE);
    } else if ((*rw = static_cast<PRESRemoteParticipantRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr))) ==
               nullptr) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE, TEXT,
                                    "DP", prefix->hostId, prefix->appId, prefix->instanceId, REMOTE_TABLE);
    } else {
        VRAKCursor_finishReadWriteArea(cursor);
        result = 1;
    }
    VRAKCursor_finish(cursor);
    return result;
}

// Copies the metatraffic locators into the caller's structures. Neither is written when 0 is
// returned, because the copies are made only once the record and its area have been obtained.
int32_t PRESParticipant_getRemoteParticipantMetatrafficLocators(struct PRESParticipant *participant,
                                                                struct PRESLocatorQosPolicy *multicast,
                                                                struct PRESLocatorQosPolicy *unicast,
                                                                const struct MIGRtpsGuidPrefix *prefix,
                                                                struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_getRemoteParticipantMetatrafficLocators";
    bool found = false;
    VRAKCursor *cursor = rpqStartAtRecord(participant, prefix, METHOD, &found, nullptr, worker);
    if (cursor == nullptr) return 0;
    int32_t result = 0;
    // Declared ahead of the branches because it is assigned inside a condition and used in the
    // branch after it.
    const PRESRemoteParticipantRW *rw = nullptr;
    if (!found) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_FIND_TEMPLATE,
                                    "Remote %s (GUID: 0x%08X,0x%08X,0x%08X) key from table \"%s\".", "DP",
                                    prefix->hostId, prefix->appId, prefix->instanceId, REMOTE_TABLE);
    } else if ((rw = static_cast<const PRESRemoteParticipantRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr))) ==
               nullptr) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_FIND_TEMPLATE,
                                    "Remote %s (GUID: 0x%08X,0x%08X,0x%08X) record from table \"%s\".", "DP",
                                    prefix->hostId, prefix->appId, prefix->instanceId, REMOTE_TABLE);
    } else {
        // Either destination may be null when the caller wants just the other. Both copies are
        // made within one opening of the area, so they belong to the same state of the record.
        if (multicast != nullptr) *multicast = rw->metatrafficMulticastLocators;
        if (unicast != nullptr) *unicast = rw->metatrafficUnicastLocators;
        VRAKCursor_finishReadWriteArea(cursor);
        result = 1;
    }
    VRAKCursor_finish(cursor);
    return result;
}

// The result and the reason have to be read together. A result of 0 with PRES_RETURN_OK means that
// the record exists but its configuration has not arrived; 0 with PRES_RETURN_NOT_FOUND means that
// there is no record. The reason is preset to an error, which covers the start and copy failures,
// and failReason must not be null.
int32_t PRESParticipant_isRemoteParticipantConfigComplete(struct PRESParticipant *participant,
                                                          PRESReturnCode_t *failReason,
                                                          const struct MIGRtpsGuidPrefix *prefix,
                                                          struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_isRemoteParticipantConfigComplete";
    *failReason = PRES_RETURN_ERROR;
    bool found = false;
    VRAKCursor *cursor = rpqStartAtRecord(participant, prefix, METHOD, &found, nullptr, worker);
    if (cursor == nullptr) return 0;
    int32_t result = 0;
    int32_t received = 0;
    if (!found) {
        *failReason = PRES_RETURN_NOT_FOUND;
    } else if (!VRAKCursor_copyReadWriteArea(cursor, nullptr, &received, (int32_t)sizeof(received),
                                             (int32_t)(offsetof(PRESRemoteParticipantRW, config) +
                                                       offsetof(PRESRemoteParticipantConfig, configReceived)),
                                             0)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                    "Remote participant rw (GUID: 0x%08X,0x%08X,0x%08X)", prefix->hostId, prefix->appId,
                                    prefix->instanceId);
    } else {
        *failReason = PRES_RETURN_OK;
        // Passes on the flag as stored, so test it for nonzero and not for a particular value.
        result = received;
    }
    VRAKCursor_finish(cursor);
    return result;
}

namespace {

/* The name answer from an open record (see the header). */
PRESReturnCode_t rpqAnswerName(const char *name, char *buffer, uint32_t *length, int32_t allowTruncation,
                               const char *method) noexcept
{
    // Counts the terminator: "abc" needs 4 bytes. A null name needs 0, which later fits every
    // buffer.
    const uint32_t needed = name != nullptr ? (uint32_t)strlen(name) + 1 : 0;
    // A null buffer is a size query: it reports the needed bytes and copies nothing, so a caller
    // can allocate and ask again.
    if (buffer == nullptr) {
        *length = needed;
        return PRES_RETURN_OK;
    }
    const uint32_t size = *length;
    // A size of 0 must skip this block: there is no room even for the terminator, and size - 1
    // would wrap to a huge unsigned value.
    if (size > 0) {
        // Copies as much as fits and leaves one byte for the terminator. With "abc" and a size of
        // 3, needed is 4 and copied is 2, so the buffer holds "ab". A null name copies nothing and
        // leaves an empty string.
        const uint32_t copied = needed == 0 ? 0 : (needed - 1 < size - 1 ? needed - 1 : size - 1);
        if (copied > 0) memcpy(buffer, name, copied);
        buffer[copied] = '\0';
    }
    // When the name fits, *length keeps the buffer size the caller passed in and is not set to the
    // length of the name.
    if (needed <= size) return PRES_RETURN_OK;
    // The shortened text counts as success here, and *length is not updated, so a caller that
    // permits truncation learns of it only through the log.
    if (allowTruncation) {
        PRESParticipantLog_msg(ORX_LOG_BIT_REMOTE, method, ORX_LOG_ANY_s,
                               "remote participant name truncated in log message");
        return PRES_RETURN_OK;
    }
    // The buffer already holds the shortened text at this point, but the call is refused. For
    // "abc" in 3 bytes, *length becomes 4, the size to retry with.
    PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s",
                                "Remote participant name");
    *length = needed;
    return PRES_RETURN_BAD_PARAMETER;
}

} // namespace

PRESReturnCode_t PRESParticipant_getRemoteParticipantName(struct PRESParticipant *participant, char *buffer,
                                                          uint32_t *length, const struct MIGRtpsGuidPrefix *prefix,
                                                          int32_t allowTruncation, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_getRemoteParticipantName";
    bool found = false;
    VRAKCursor *cursor = rpqStartAtRecord(participant, prefix, METHOD, &found, nullptr, worker);
    if (cursor == nullptr) return PRES_RETURN_ERROR;
    // Stands for two cases: no record, and a record whose configuration has not been received yet.
    PRESReturnCode_t result = PRES_RETURN_NOT_FOUND;
    if (found) {
        const auto *rw = static_cast<const PRESRemoteParticipantRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
        if (rw == nullptr) {
            PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE,
                                        "Remote %s record in \"%s\" table.", "DP", REMOTE_TABLE);
            result = PRES_RETURN_ERROR;
        } else {
            // The name is part of the received configuration, so it is not consulted before the
            // flag is set.
            if (rw->config.configReceived) {
                // The name is copied while the area is still open, since the pointer refers to
                // data reached through the record.
                result = rpqAnswerName(rw->config.participantName.name, buffer, length, allowTruncation, METHOD);
            }
            VRAKCursor_finishReadWriteArea(cursor);
        }
    }
    VRAKCursor_finish(cursor);
    return result;
}

namespace {

/* The subject name through the security record that rw's mainSecurity
 * names (cursor started on "remoteParticipantSecurity"). */
PRESReturnCode_t rpqSubjectNameOf(PRESParticipant *participant, VRAKCursor *cursor, const PRESRemoteParticipantRW *rw,
                                  char *buffer, uint32_t *length, const char *method, VRAKWorker *worker) noexcept
{
    // A reference without a manager was never set, so it is ruled out before it is followed. That
    // case and a reference which no longer leads to a record both mean that no authenticated
    // identity can be read, hence pending and not an error.
    if (rw->mainSecurity.manager == nullptr || !VRAKCursor_gotoWeakReference(cursor, nullptr, &rw->mainSecurity)) {
        return PRES_RETURN_PENDING_AUTHORIZATION;
    }
    const auto *security =
        static_cast<const PRESRemoteParticipantSecurityRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
    if (security == nullptr) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, method, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE,
                                    "Remote %s record in \"%s\" table.", "DP", SECURITY_TABLE);
        return PRES_RETURN_ERROR;
    }
    PRESReturnCode_t result = PRES_RETURN_PENDING_AUTHORIZATION;
    // A security record can exist before its identity handle does; until then the answer stays
    // pending and the plugin is not called.
    if (security->remoteIdentityHandle != nullptr) {
        const PRESSecurityPluginSuite *suite = participant->security.pluginSuite;
        const char *name = nullptr;
        // The tests run left to right, so the suite and its function pointer are checked before
        // the call. A call that reports success but leaves name null is still treated as a
        // failure.
        if (suite == nullptr || suite->getIdentitySubjectName == nullptr ||
            !suite->getIdentitySubjectName(suite, security->remoteIdentityHandle, &name, worker) || name == nullptr) {
            PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, method, ORX_LOG_GET_FAILURE_s, "remote subject name");
            result = PRES_RETURN_ERROR;
        } else {
            // Truncation is not allowed for a subject name: a buffer that is too small gives
            // PRES_RETURN_BAD_PARAMETER and the needed size.
            result = rpqAnswerName(name, buffer, length, 0, method);
        }
    }
    // The area stays open across the plugin call and the copy, because the identity handle is
    // taken from it. The error paths inside the block above also arrive here.
    VRAKCursor_finishReadWriteArea(cursor);
    return result;
}

} // namespace

PRESReturnCode_t PRESParticipant_getRemoteParticipantSubjectName(struct PRESParticipant *participant, char *buffer,
                                                                 uint32_t *length,
                                                                 const struct MIGRtpsGuidPrefix *prefix,
                                                                 struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_getRemoteParticipantSubjectName";
    // Without authentication there is no verified subject, so the participant's name is the
    // answer, again with truncation refused. The length and buffer rules are the same on both
    // routes.
    if (!PRESParticipant_isAuthenticationEnabled(participant)) {
        return PRESParticipant_getRemoteParticipantName(participant, buffer, length, prefix, 0, worker);
    }
    bool found = false;
    VRAKCursor *cursor = rpqStartAtRecord(participant, prefix, METHOD, &found, nullptr, worker);
    if (cursor == nullptr) return PRES_RETURN_ERROR;
    // This and the next two variables are declared before the first goto because C++ does not
    // allow a jump forward past an initialization into its scope.
    VRAKCursor *securityCursor = nullptr;
    PRESReturnCode_t result = PRES_RETURN_NOT_FOUND;
    const PRESRemoteParticipantRW *rw = nullptr;
    if (!found) goto done;
    // The second cursor is started before the record's area is opened, so a start failure leaves
    // no area to finish on the way out.
    securityCursor =
        PRESParticipant_startCursor(participant->remoteParticipantSecurityCursor, SECURITY_TABLE, 0, METHOD, worker);
    if (securityCursor == nullptr) {
        result = PRES_RETURN_ERROR;
        goto done;
    }
    rw = static_cast<const PRESRemoteParticipantRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
    if (rw == nullptr) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE,
                                    "Remote %s record in \"%s\" table.", "DP", REMOTE_TABLE);
        result = PRES_RETURN_ERROR;
        goto done;
    }
    // The record's area stays open during this call because rw and its mainSecurity reference are
    // read there. The helper opens and finishes the security record's area within that span, so
    // the two areas are nested.
    result = rpqSubjectNameOf(participant, securityCursor, rw, buffer, length, METHOD, worker);
    VRAKCursor_finishReadWriteArea(cursor);
done:
    // The cursors are finished in the reverse order of their start. The security cursor is still
    // null when the record was missing or its own start failed.
    if (securityCursor != nullptr) VRAKCursor_finish(securityCursor);
    VRAKCursor_finish(cursor);
    return result;
}

namespace {

/* 1 for the native byte order, 0 for the standard encoding, -1 for no
 * GUID at all, -2 when the writer's product version cannot be had. */
int32_t rpqDirectedWriteEncoding(uint16_t protocolVersion, uint16_t vendorId, PRESParticipant *participant,
                                 const MIGRtpsGuidPrefix *writerPrefix, const char *method, VRAKWorker *worker) noexcept
{
    // The configured kinds come before every other test, so a forced encoding applies to all
    // writers, whatever their vendor, protocol or version.
    if (participant->directedWriteSerializationKind == PRES_DIRECTED_WRITE_SERIALIZATION_STANDARD) return 0;
    if (participant->directedWriteSerializationKind == PRES_DIRECTED_WRITE_SERIALIZATION_NATIVE) return 1;
    // Writers with the participant's own prefix use the standard encoding, which also avoids the
    // version lookup.
    if (rpqIsLocalPrefix(participant, writerPrefix)) return 0;
    // Both conditions are needed: another vendor with protocol 0x0203 gives -1, while the same
    // protocol from the own vendor goes on to the version test.
    if (vendorId != MIG_RTPS_VENDOR_OWN && protocolVersion < 0x0204u) return -1;
    PRESProductVersion version = {0, 0, 0, 0};
    if (!PRESParticipant_getRemoteParticipantProductVersion(participant, &version, writerPrefix, worker)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_REMOTE, method, ORX_LOG_GET_FAILURE_s, "remote product version");
        return -2;
    }
    static const PRESProductVersion unknown = {0, 0, 0, 0};
    static const PRESProductVersion standardSince = {6, 1, 0, 0};
    if (PRESProductVersion_compare(&version, &unknown) == 0) return 0;
    return PRESProductVersion_compare(&version, &standardSince) < 0 ? 1 : 0;
}

} // namespace

// Reads the reader GUID of a directed write in the encoding its writer used. Returns 1 with guid
// set, or 0 when the encoding could not be determined or the stream could not be decoded; after 0,
// guid must not be used.
int32_t PRESParticipant_deserializeDirectedWriteGuid(struct MIGRtpsGuid *guid, struct ORXCdrStream *stream,
                                                     uint16_t messageProtocolVersion, uint16_t messageVendorId,
                                                     struct PRESParticipant *participant,
                                                     const struct MIGRtpsGuidPrefix *writerPrefix,
                                                     struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_deserializeDirectedWriteGuid";
    const int32_t encoding =
        rpqDirectedWriteEncoding(messageProtocolVersion, messageVendorId, participant, writerPrefix, METHOD, worker);
    // Nothing has been read from the stream yet when this failure is returned.
    if (encoding == -2) return 0;
    // These writers are taken to send no GUID, so the stream is left where it was and an all-zero
    // GUID is the successful answer. Reading here would consume bytes that belong to whatever
    // follows.
    if (encoding == -1) {
        *guid = {0, 0, 0, 0};
        return 1;
    }
    // By now encoding is 0 or 1, as both negative results have returned above. The choice matters
    // because a GUID read in the wrong byte order can decode without error and yet name a
    // different reader.
    const int32_t ok =
        encoding == 1 ? MIGRtpsGuid_deserializeNativeEndianness(guid, stream) : MIGRtpsGuid_deserialize(guid, stream);
    if (!ok) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, METHOD, ORX_CDR_LOG_DESERIALIZE_FAILURE_s, "reader GUID");
        return 0;
    }
    return 1;
}
