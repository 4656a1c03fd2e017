/* Decoding received protected data. See ParticipantDecode.h.
 *
 * One decode: find the sender's crypto handle (a cursor on the remote
 * participant security table, finished before the suite is called), then
 * hand the message and the two handles to the suite. Nothing is changed in
 * the tables.
 */
#include "pres/participant/ParticipantDecode.h"

#include <string.h>

#include "osapi/utility/RateLimiter.h"

#include "pres/participant/ParticipantLifecycle.h"
#include "pres/participant/Participant_impl.h"
#include "pres/participant/RemoteParticipantRecord.h"
#include "vrak/buffer/Buffer.h"
#include "vrak/table/Cursor.h"

namespace {

const char *const DECODE = "PRESParticipant_decode";

/* Where the sender's crypto handle came from. */
enum class SenderHandle { FOUND, NO_RECORD, NULL_HANDLE, FAILED };

bool samePrefix(const MIGRtpsGuidPrefix &a, const MIGRtpsGuidPrefix &b) noexcept
{
    return a.hostId == b.hostId && a.appId == b.appId && a.instanceId == b.instanceId;
}

/* Positions cursor on the sender's main security record, or failing that
 * on its next record (pending for removal). */
bool gotoSenderRecord(VRAKCursor *cursor, const MIGRtpsGuidPrefix &sender) noexcept
{
    const PRESRemoteParticipantSecurityKey key = {sender, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN};
    int32_t exact = 0;
    /* Fails only when no key is at or above the main one; otherwise the
     * cursor stands on the first record not below it. */
    if (!VRAKCursor_gotoKey(cursor, &exact, nullptr, &key)) return false;
    if (exact) return true;
    const auto *found = static_cast<const PRESRemoteParticipantSecurityKey *>(VRAKCursor_getKeyFnc(cursor));
    return found != nullptr && samePrefix(found->prefix, sender);
}

SenderHandle findSenderHandle(PRESParticipant *participant, const MIGRtpsGuidPrefix &sender, void **handle,
                              VRAKWorker *worker) noexcept
{
    *handle = nullptr;
    VRAKCursor *cursor = PRESParticipant_startCursor(participant->remoteParticipantSecurityCursor, "remoteParticipant",
                                                     0, DECODE, worker);
    if (cursor == nullptr) return SenderHandle::FAILED;
    SenderHandle result = SenderHandle::NO_RECORD;
    if (gotoSenderRecord(cursor, sender)) {
        /* The crypto handle is the first word of the read-write area; the
         * copy is consistent with the record's writers. */
        if (!VRAKCursor_copyReadWriteArea(cursor, nullptr, handle, (int32_t)sizeof(*handle), 0, 0)) {
            PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, DECODE, VRAK_LOG_CURSOR_COPY_FAILURE_s,
                                   "remoteParticipantSecurity");
            result = SenderHandle::FAILED;
        } else {
            result = *handle != nullptr ? SenderHandle::FOUND : SenderHandle::NULL_HANDLE;
        }
    }
    VRAKCursor_finish(cursor);
    return result;
}

/* What one decode hands the suite. */
struct DecodeCall {
    PRESParticipant *participant;
    const PRESSecurityPluginSuite *suite;
    VRAKBuffer *decoded;
    const VRAKBuffer *message;
    const MIGRtpsGuidPrefix *sender;
    void *localHandle;
    void *remoteHandle;
    VRAKWorker *worker;
};

bool decodeWholeMessage(const DecodeCall &c) noexcept
{
    if (c.suite->decodeRtpsMessage != nullptr &&
        c.suite->decodeRtpsMessage(c.suite, c.participant, c.decoded, c.message, c.localHandle, c.remoteHandle,
                                   c.worker)) {
        return true;
    }
    const MIGRtpsGuidPrefix &p = *c.sender;
    PRESParticipantLog_paramMsg(ORX_LOG_BIT_REMOTE, DECODE, ORX_LOG_FAILED_TO_DECODE_TEMPLATE,
                                "RTPS message from remote %s (GUID: 0x%08X,0x%08X,0x%08X).\n", "DP", p.hostId, p.appId,
                                p.instanceId);
    return false;
}

bool decodeSubmessage(const DecodeCall &c) noexcept
{
    const MIGRtpsGuidPrefix &p = *c.sender;
    int32_t category = 0;
    void *first = nullptr;
    void *second = nullptr;
    if (c.suite->preprocessSecureSubmessage == nullptr ||
        !c.suite->preprocessSecureSubmessage(c.suite, c.participant, &category, &first, &second, c.message,
                                             c.localHandle, c.remoteHandle, c.worker)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_REMOTE, DECODE, ORX_LOG_FAILED_TO_PREPROCESS_TEMPLATE,
                                    "Interceptor submessage from remote %s (GUID: 0x%08X,0x%08X,0x%08X).\n", "DP",
                                    p.hostId, p.appId, p.instanceId);
        return false;
    }
    decltype(c.suite->decodeWriterSubmessage) decode = nullptr;
    const char *local = nullptr;
    if (category == PRES_SECURE_SUBMESSAGE_CATEGORY_WRITER) {
        decode = c.suite->decodeWriterSubmessage;
        local = "DR";
    } else if (category == PRES_SECURE_SUBMESSAGE_CATEGORY_READER) {
        decode = c.suite->decodeReaderSubmessage;
        local = "DW";
    } else {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, DECODE, ORX_LOG_FAILED_TO_PREPROCESS_TEMPLATE, "%s",
                                    "Unknown secure submessage category.\n");
        return false;
    }
    if (decode != nullptr && decode(c.suite, c.participant, c.decoded, c.message, first, second, c.worker)) return true;
    PRESParticipantLog_paramMsg(ORX_LOG_BIT_REMOTE, DECODE, ORX_LOG_FAILED_TO_DECODE_TEMPLATE,
                                "%s submessage from remote %s (GUID: 0x%08X,0x%08X,0x%08X).\n", local, "DP", p.hostId,
                                p.appId, p.instanceId);
    return false;
}

/* The remote handle for a sender that is not this participant; false
 * refuses the data (logged). */
bool remoteHandleFor(DecodeCall &c, int32_t wholeMessage) noexcept
{
    const SenderHandle found = findSenderHandle(c.participant, *c.sender, &c.remoteHandle, c.worker);
    if (found == SenderHandle::FOUND) return true;
    if (found == SenderHandle::FAILED) return false;
    const MIGRtpsGuidPrefix &p = *c.sender;
    if (wholeMessage &&
        (c.participant->security.attributes & PRES_PARTICIPANT_SECURITY_ATTRIBUTE_DECODE_WITHOUT_CRYPTO_HANDLE) != 0) {
        /* Allowed by the governance, yet it takes in data from a participant
         * that was never authorized: a warning for each such message, through
         * the limiter of lines about outside input, since any peer can send
         * such messages at line rate. */
        ORXLog_malformedInputParamMsg(PRESLog, ORX_LOG_MODULE_PRES, ORX_LOG_BIT_WARNING,
                                      PRES_SUBMODULE_MASK_PARTICIPANT, c.worker, DECODE,
                                      ORX_LOG_MESSAGE_RECEIVED_TEMPLATE,
                                      "RTPS message from remote %s (GUID: 0x%08X,0x%08X,0x%08X) without its crypto "
                                      "handle.\n",
                                      "DP", p.hostId, p.appId, p.instanceId);
        c.remoteHandle = nullptr;
        return true;
    }
    if (found == SenderHandle::NO_RECORD) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_REMOTE, DECODE, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                    "Remote %s (GUID: 0x%08X,0x%08X,0x%08X) key in \"%s\" table.\n", "DP", p.hostId,
                                    p.appId, p.instanceId, "remoteParticipant");
    } else {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_REMOTE, DECODE, ORX_LOG_FAILURE_TEMPLATE,
                                    "Received encoded message from remote %s (GUID: 0x%08X,0x%08X,0x%08X) that's not "
                                    "yet authorized.\n",
                                    "DP", p.hostId, p.appId, p.instanceId);
    }
    return false;
}

} // namespace

int32_t PRESParticipant_decode(struct PRESParticipant *participant, struct VRAKBuffer *decoded,
                               const struct VRAKBuffer *message, int32_t wholeMessage,
                               const struct MIGRtpsGuidPrefix *sender, struct VRAKWorker *worker) noexcept
{
    decoded->length = 0;
    decoded->pointer = nullptr;
    DecodeCall c;
    memset(&c, 0, sizeof(c));
    c.participant = participant;
    c.suite = participant->security.pluginSuite;
    c.decoded = decoded;
    c.message = message;
    c.sender = sender;
    c.localHandle = participant->security.localCryptoHandle;
    c.worker = worker;
    if (c.suite == nullptr) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, DECODE, ORX_LOG_PRECONDITION_TEMPLATE, "%s",
                                    "Security plugins.\n");
        return 0;
    }
    const MIGRtpsGuidPrefix self = {participant->guid.hostId, participant->guid.appId, participant->guid.instanceId};
    bool ok = true;
    if (samePrefix(*sender, self)) {
        c.remoteHandle = c.localHandle;
    } else {
        ok = remoteHandleFor(c, wholeMessage);
    }
    if (ok) ok = wholeMessage ? decodeWholeMessage(c) : decodeSubmessage(c);
    if (!ok) {
        decoded->length = 0;
        decoded->pointer = nullptr;
    }
    return ok ? 1 : 0;
}
