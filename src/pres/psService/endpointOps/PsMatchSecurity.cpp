/* The encode and decode hooks of protected traffic and the key revision
 * choice of a match (PsMatchSecurity.h).
 *
 * The hooks keep no state: each call reads the service's interceptor and
 * the participant's security block (both set before any traffic and only
 * read afterwards), sets the Security log category and two activity
 * entries on the calling thread's context, and gives them back before it
 * returns. The decode of a protected submessage holds the exclusive areas
 * of "pres writer matching remote reader" then "pres reader matching
 * remote writer" (the service's lock order) through the cursors of the
 * calling worker.
 */
#include "pres/psService/endpointOps/PsMatchSecurity.h"

#include <stdio.h>
#include <string.h>

#include "mig/generator/Generator.h"
#include "mig/interpreter/Interpreter.h"
#include "pres/participant/ParticipantDecode.h"
#include "pres/psService/records/PsRemoteEndpointRecords.h"
#include "pres/psService/records/PsServiceSecurity.h"
#include "pres/psService/records/PsService_impl.h"
#include "vrak/buffer/Buffer.h"
#include "vrak/inlineList/InlineList.h"
#include "vrak/table/Cursor.h"

using namespace zeph::pres::detail;

namespace {

const char *const DECODE = "PRESPsService_forwardDecode";

/* The participant's activity entries and the Security category for one
 * hook call; the category is restored before the entries are left. */
struct HookScope {
    PsServiceActivity activity;
    SecurityStepCategory category;
    HookScope(const PRESParticipant *participant, VRAKWorker *worker, const char *format, const char *label) noexcept
        : activity(participant, worker, format, label), category(worker)
    {}
};

int32_t encodeWith(const PRESPsServiceInterceptor *i, PRESParticipant *participant, VRAKBuffer *out,
                   int32_t *receiverIndex, const VRAKBuffer *buffers, int32_t bufferCount, uint32_t objectId,
                   void *localHandle, VRAKInlineList *remoteHandles, VRAKWorker *worker) noexcept
{
    switch (PRESPsService_remoteEndpointKind(objectId)) {
    case PRES_PS_REMOTE_KIND_WRITER:
        if (i->encodeDataWriterSubmessage == nullptr) return 0;
        return i->encodeDataWriterSubmessage(participant, out, buffers, bufferCount, localHandle, remoteHandles,
                                             worker);
    case PRES_PS_REMOTE_KIND_READER:
        if (i->encodeDataReaderSubmessage == nullptr) return 0;
        return i->encodeDataReaderSubmessage(participant, out, buffers, bufferCount, localHandle, remoteHandles,
                                             worker);
    default: {
        if (i->encodeRtpsMessage == nullptr) return 0;
        const int32_t receivers = remoteHandles != nullptr ? VRAKInlineList_getSize(remoteHandles) : 0;
        int32_t first = 0;
        int32_t *index = receiverIndex != nullptr ? receiverIndex : &first;
        return i->encodeRtpsMessage(participant, out, index, buffers, bufferCount,
                                    participant->security.localCryptoHandle, remoteHandles, receivers, worker);
    }
    }
}

const char *encodeLabel(uint32_t objectId) noexcept
{
    switch (PRESPsService_remoteEndpointKind(objectId)) {
    case PRES_PS_REMOTE_KIND_WRITER: return "DW SUBMESSAGE";
    case PRES_PS_REMOTE_KIND_READER: return "DR SUBMESSAGE";
    default: return "RTPS MESSAGE";
    }
}

/* The two match tables a submessage decode holds, in lock order; finished
 * in reverse order when the scope ends. */
struct MatchTableLocks {
    VRAKCursor *cursors[2] = {nullptr, nullptr};
    bool ok = true;
    MatchTableLocks(PRESPsService *service, VRAKWorker *worker) noexcept
    {
        const int32_t tables[2] = {PRES_PS_SERVICE_TABLE_WRITER_MATCHING, PRES_PS_SERVICE_TABLE_READER_MATCHING};
        for (int i = 0; i < 2 && ok; ++i) {
            /* startServiceCursor logs "!start" or "!lock" with the table. */
            cursors[i] = startServiceCursor(service, tables[i], 0, true, DECODE, worker);
            ok = cursors[i] != nullptr;
        }
    }
    ~MatchTableLocks()
    {
        for (int i = 1; i >= 0; --i) {
            if (cursors[i] != nullptr) VRAKCursor_finish(cursors[i]);
        }
    }
    MatchTableLocks(const MatchTableLocks &) = delete;
    MatchTableLocks &operator=(const MatchTableLocks &) = delete;
};

/* The participant's decode into a buffer it owns, then the plain octets
 * into the interpreter's room. */
bool decodeInto(PRESParticipant *participant, VRAKBuffer *out, int32_t outCapacity, const VRAKBuffer *in,
                int32_t wholeMessage, const MIGRtpsGuidPrefix *sender, VRAKWorker *worker) noexcept
{
    VRAKBuffer plain = {0, nullptr};
    if (!PRESParticipant_decode(participant, &plain, in, wholeMessage, sender, worker)) return false;
    if (plain.length <= 0 || plain.pointer == nullptr || plain.length > outCapacity || out->pointer == nullptr) {
        return false;
    }
    memmove(out->pointer, plain.pointer, (size_t)plain.length);
    out->length = plain.length;
    return true;
}

} // namespace

int32_t PRESPsService_forwardEncode(struct MIGGeneratorSecurityEncoder *encoder, struct VRAKBuffer *out,
                                    int32_t outCapacity, int32_t *receiverIndex, const struct VRAKBuffer *buffers,
                                    int32_t bufferCount, uint32_t objectId, void *localHandle,
                                    struct VRAKInlineList *remoteHandles, int32_t, struct VRAKWorker *worker) noexcept
{
    auto *service = static_cast<PRESPsService *>(encoder->userData);
    PRESParticipant *participant = service->core.participant;
    const PRESPsServiceInterceptor *interceptor = service->core.interceptor;
    /* No interceptor: protected traffic is not sent at all rather than
     * sent plain. */
    if (interceptor == nullptr || participant == nullptr || outCapacity < 0) return 0;
    const HookScope scope(participant, worker, "ENCODE %s", encodeLabel(objectId));
    out->length = outCapacity;
    const int32_t encoded = encodeWith(interceptor, participant, out, receiverIndex, buffers, bufferCount, objectId,
                                       localHandle, remoteHandles, worker);
    if (!encoded || out->length < 0 || out->length > outCapacity) {
        out->length = 0;
        return 0;
    }
    return 1;
}

int32_t PRESPsService_forwardDecode(struct MIGInterpreterSecurityDecoder *decoder, struct VRAKBuffer *out,
                                    int32_t outCapacity, const struct VRAKBuffer *in, int32_t wholeMessage,
                                    const struct MIGRtpsGuidPrefix *sourceGuidPrefix,
                                    struct VRAKWorker *worker) noexcept
{
    auto *service = static_cast<PRESPsService *>(decoder->userData);
    PRESParticipant *participant = service->core.participant;
    out->length = 0;
    if (participant == nullptr || sourceGuidPrefix == nullptr) return 0;
    const MIGRtpsGuidPrefix &p = *sourceGuidPrefix;
    const char *what = wholeMessage ? "message" : "submessage";
    char label[96];
    (void)snprintf(label, sizeof(label), "%s from 0x%08X,0x%08X,0x%08X:0x%08X", what, p.hostId, p.appId, p.instanceId,
                   0x000001C1u);
    const HookScope scope(participant, worker, "DECODE RTPS %s", label);
    bool decoded = false;
    if (wholeMessage) {
        decoded = decodeInto(participant, out, outCapacity, in, 1, sourceGuidPrefix, worker);
    } else {
        const MatchTableLocks locks(service, worker);
        if (!locks.ok) return 0;
        decoded = decodeInto(participant, out, outCapacity, in, 0, sourceGuidPrefix, worker);
    }
    if (decoded) return 1;
    out->length = 0;
    PRESPsServiceCore_logParam(ORX_LOG_BIT_REMOTE, worker, DECODE, ORX_LOG_FAILED_TO_DECODE_TEMPLATE,
                               "%s. Dropping %s.\n", what, wholeMessage ? "message" : "the rest of the message");
    return 0;
}

/* ---- Key revisions ---- */

namespace {

/* The revision window of a writer that is not of the remote's vendor. */
uint32_t revisionWindow(const PRESPsKeyRevisionChoiceInput &in) noexcept
{
    if (!in.protectedReliable) return 1;
    if (in.historyDepth <= 0) return 0;
    if (!in.writerFlagged) return 1;
    return in.historyDepth < PRES_PS_KEY_REVISION_WINDOW_MAX ? (uint32_t)in.historyDepth
                                                             : (uint32_t)PRES_PS_KEY_REVISION_WINDOW_MAX;
}

} // namespace

void PRESPsService_chooseKeyRevisions(struct PRESPsKeyRevisionChoice *choice,
                                      const struct PRESPsKeyRevisionChoiceInput *input) noexcept
{
    const PRESPsKeyRevisionChoiceInput &in = *input;
    memset(choice, 0, sizeof(*choice));
    if (in.sameVendor) {
        choice->count = 1;
        return;
    }
    const uint32_t window = revisionWindow(in);
    const uint32_t current = in.currentRevision % PRES_PS_KEY_REVISION_MODULO;
    choice->zeroReadsAsModulo = in.windowRunPast ? 1 : 0;
    if (!in.windowRunPast && current <= window) {
        choice->count = (int32_t)current + 1;
        return;
    }
    const uint32_t depth = in.historyDepth > 0 ? (uint32_t)in.historyDepth : 0;
    const uint32_t count = depth <= window ? window : window + 1;
    choice->count = (int32_t)count;
    if (count == 0) return;
    /* first = current - (count - 1) modulo M, written as an addition of
     * M - (count - 1): count is at most 9, so the sum stays far below
     * 2^32 and no operand is negative. */
    choice->first = (current + (PRES_PS_KEY_REVISION_MODULO - (count - 1))) % PRES_PS_KEY_REVISION_MODULO;
}

uint32_t PRESPsKeyRevisionChoice_index(const struct PRESPsKeyRevisionChoice *choice, int32_t i) noexcept
{
    const uint32_t step = i > 0 ? (uint32_t)i : 0;
    const uint32_t index = (choice->first + step) % PRES_PS_KEY_REVISION_MODULO;
    return index == 0 && choice->zeroReadsAsModulo ? PRES_PS_KEY_REVISION_MODULO : index;
}

int32_t PRESPsService_needsKeyRevisionActivation(int32_t keyRegenerationEnabled, int32_t historyDepth,
                                                 uint32_t writerObjectId) noexcept
{
    return writerObjectId == PRES_PS_SECURE_VOLATILE_WRITER_OID && (keyRegenerationEnabled || historyDepth != 0) ? 1
                                                                                                                 : 0;
}
