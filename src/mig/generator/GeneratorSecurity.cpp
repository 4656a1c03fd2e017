/* Security encoding, listener hooks and data taint of the generator:
 * the security property's endpoint lists, the reservations
 * made at message begin, per-submessage processing, whole-message encoding
 * and the placing of the tainted octet. */
#include <string.h>

#include "mig/generator/Generator.h"
#include "mig/generator/Generator_impl.h"
#include "mig/rtps/TrustSubmessage.h"
#include "osapi/context/Context.h"
#include "vrak/worker/Worker.h"

using namespace zeph::mig::detail;

namespace {

// Takes the node off only when it is linked on this very list. A null list, a null node or a node
// on another list or on none is left alone, so callers need not test first.
void unlinkFrom(VRAKInlineList *list, MIGGeneratorSecurityNode *node)
{
    if (list != nullptr && node != nullptr && node->node.inlineList == list) {
        VRAKInlineList_removeNodeEA(list, &node->node);
    }
}

// Asks for the first node afresh on each pass, so nothing is read through a node already taken
// off. The nodes belong to the endpoints and are only unlinked here, not freed.
void emptyList(VRAKInlineList *list)
{
    while (VRAKInlineList_getFirst(list) != nullptr) VRAKInlineList_removeNodeEA(list, VRAKInlineList_getFirst(list));
}

/* Endpoint kinds whose submessages are protected: the low six bits of the
 * entity kind octet. */
bool protectedKind(uint32_t objectId)
{
    // Masking with 0x3F drops the two top bits of the kind octet, so kinds that differ only there
    // are treated alike: 0xC2 and 0x02 both give 0x02 and are protected, while 0xFF gives 0x3F and
    // is not.
    switch (objectId & 0x3Fu) {
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x07:
    case 0x0C:
    case 0x0D:
    case 0x3C:
    case 0x3D: return true;
    default: return false;
    }
}

// The base already covers the first receiver, so only the others add a share: base 100 and 20 per
// receiver give 140 for three receivers. The product is formed in 64 bits and the sum is held at
// INT32_MAX, so a large receiver count cannot wrap.
int32_t clampedOverhead(int32_t base, int32_t perReceiver, int32_t receivers)
{
    // Without this exit zero receivers would count as minus one further receiver and take a share
    // off the base.
    if (perReceiver == 0 || receivers <= 0) return base;
    const int64_t v = (int64_t)base + (int64_t)perReceiver * (int64_t)(receivers - 1);
    return v > INT32_MAX ? INT32_MAX : (int32_t)v;
}

} // namespace

/* ---- Security property ------------------------------------------------------------ */

void MIGGeneratorSecurityProperty_initialize(struct MIGGeneratorSecurityProperty *p) ORX_NOEXCEPT
{
    // The clearing has to come before the list initialisation, which it would otherwise wipe. It
    // also leaves the protection and taint flags off until someone sets them.
    memset(p, 0, sizeof(*p));
    VRAKInlineList_init(&p->submessageEndpoints);
    VRAKInlineList_init(&p->messageEndpoints);
    VRAKInlineList_init(&p->directedSubmessageEndpoints);
    VRAKInlineList_init(&p->directedMessageEndpoints);
}

// Links the endpoint into the lists used when a submessage or message is meant for everyone. A
// node without a handle is passed over and can be linked by a later call once it has one; a node
// already on a list stays put, so repeated calls do not link it twice. The directed lists are left
// to directAtRemoteEndpoint.
void MIGGeneratorSecurityProperty_assertRemoteEndpoint(struct MIGGeneratorSecurityProperty *p,
                                                       struct MIGGeneratorSecurityRemoteEndpoint *r) ORX_NOEXCEPT
{
    if (r->submessageNode != nullptr && r->submessageNode->handle != nullptr &&
        r->submessageNode->node.inlineList == nullptr) {
        VRAKInlineList_addNodeToBackEA(&p->submessageEndpoints, &r->submessageNode->node);
    }
    if (r->messageNode != nullptr && r->messageNode->handle != nullptr && r->messageNode->node.inlineList == nullptr) {
        VRAKInlineList_addNodeToBackEA(&p->messageEndpoints, &r->messageNode->node);
    }
}

// Has to run before the endpoint's storage goes away: the two directed nodes are part of r itself,
// and a list would otherwise keep pointing into it. Nodes that were never linked are skipped by
// unlinkFrom.
void MIGGeneratorSecurityProperty_removeRemoteEndpoint(struct MIGGeneratorSecurityProperty *p,
                                                       struct MIGGeneratorSecurityRemoteEndpoint *r) ORX_NOEXCEPT
{
    unlinkFrom(&p->submessageEndpoints, r->submessageNode);
    unlinkFrom(&p->messageEndpoints, r->messageNode);
    unlinkFrom(&p->directedSubmessageEndpoints, &r->directedSubmessageNode);
    unlinkFrom(&p->directedMessageEndpoints, &r->directedMessageNode);
}

// Undoes the directing. With directedSubmessageEndpoints empty, processSubmessage falls back on
// submessageEndpoints, that is on every asserted endpoint with a submessage handle. Lists whose
// kind of protection is off are not touched, as directAtRemoteEndpoint does not fill them either.
void MIGGeneratorContextSecurityState_removeDirectedInterceptorHandles(
    struct MIGGeneratorContextSecurityState *state, struct MIGGeneratorSecurityProperty *p) ORX_NOEXCEPT
{
    (void)state;
    if (p->protectSubmessages) emptyList(&p->directedSubmessageEndpoints);
    if (p->protectMessageWithReceiverMacs) emptyList(&p->directedMessageEndpoints);
}

void MIGGeneratorContextSecurityState_directAtRemoteEndpoint(struct MIGGeneratorContextSecurityState *state,
                                                             struct MIGGeneratorSecurityProperty *p,
                                                             struct MIGGeneratorSecurityRemoteEndpoint *r) ORX_NOEXCEPT
{
    // The submessage list follows the current destination: it is emptied first, so it holds one
    // endpoint at most. If r has no submessage handle it stays empty and the next protected
    // submessage is encoded for submessageEndpoints.
    if (p->protectSubmessages) {
        emptyList(&p->directedSubmessageEndpoints);
        if (r->submessageNode != nullptr && r->submessageNode->handle != nullptr) {
            // The node may still hang on the list of another property. Handing unlinkFrom the
            // node's own list takes it off wherever it is, and does nothing when it is on none; a
            // node must not be linked twice.
            unlinkFrom(r->directedSubmessageNode.node.inlineList, &r->directedSubmessageNode);
            r->directedSubmessageNode.handle = r->submessageNode->handle;
            VRAKInlineList_addNodeToBackEA(&p->directedSubmessageEndpoints, &r->directedSubmessageNode.node);
        }
    }
    // Unlike the submessage list this one is not emptied, because one message may carry
    // submessages for several destinations and has to be encoded for each of them. Once a
    // submessage went to everyone (sentToAll), naming single receivers no longer describes the
    // message and the list stops growing.
    if (p->protectMessageWithReceiverMacs && !state->sentToAll) {
        if (r->messageNode != nullptr && r->messageNode->handle != nullptr &&
            r->directedMessageNode.node.inlineList != &p->directedMessageEndpoints) {
            unlinkFrom(r->directedMessageNode.node.inlineList, &r->directedMessageNode);
            r->directedMessageNode.handle = r->messageNode->handle;
            VRAKInlineList_addNodeToBackEA(&p->directedMessageEndpoints, &r->directedMessageNode.node);
        }
    }
}

namespace zeph::mig::detail {

/* ---- Reservations -------------------------------------------------------------------- */

int32_t receiverOverhead(const MIGGeneratorContext *c, int32_t receivers)
{
    // Octets to reserve for protecting a whole message, from the two overhead figures of the
    // generator's property; clampedOverhead does the sum.
    const MIGGeneratorProperty &gp = c->generator->property;
    return clampedOverhead(gp.messageProtectionOverheadBase, gp.messageProtectionOverheadPerReceiver, receivers);
}

/* ---- Activity flag ---------------------------------------------------------------------- */

uint32_t enterSecurityActivity(VRAKWorker *worker)
{
    // Marks the worker's activity as security work while an encoder runs, and returns the flags to
    // hand back to leaveSecurityActivity. Without a worker or activity context the 0 returned
    // means nothing, and leaveSecurityActivity makes the same test and ignores it.
    if (worker == nullptr || worker->activityContext == nullptr) return 0;
    const uint32_t saved = worker->activityContext->categoryFlags;
    worker->activityContext->categoryFlags |= ORX_LOG_CATEGORY_SECURITY;
    return saved;
}

void leaveSecurityActivity(VRAKWorker *worker, uint32_t saved)
{
    if (worker == nullptr || worker->activityContext == nullptr) return;
    // Puts back the whole saved value instead of clearing the security bit, so a bit that was
    // already set before enterSecurityActivity stays set.
    worker->activityContext->categoryFlags = saved;
}

/* ---- Data taint ------------------------------------------------------------------------------ */

char *taintPositionOf(const VRAKBuffer &data, const VRAKSequenceNumber &sn)
{
    // Picks one octet of the serialized data by sequence number, so the same sample gets the same
    // position each time. With 104 octets that do not start with two zeros and sn.low 205, 205 %
    // 100 is 5 and the octet at offset 4 + 5 = 9 is chosen.
    char *s = data.pointer;
    int64_t length = data.length;
    if (s == nullptr || length < 2) return nullptr;
    // Data that starts with two zero octets has a further 20 octets skipped, or 24 when the lowest
    // bit of the fourth octet is clear. Data of two or three octets takes the 20, as the fourth
    // octet may not be read there.
    if (s[0] == 0 && s[1] == 0) {
        int64_t skip = 20;
        if (length >= 4 && (s[3] & 1) == 0) skip += 4;
        s += skip;
        length -= skip;
    }
    // Also catches the negative length that the skip leaves on short data, and keeps the divisor
    // below above zero.
    if (length <= 4) return nullptr;
    return s + 4 + (int64_t)(sn.low % (uint64_t)(length - 4));
}

// Translates a position in the plain input into the matching position in the encoded output. The
// buffers count as one run of octets: with buffers of 24 and 100 octets, octet 10 of the second is
// offset 34, and with payloadOffset 0 the result lies 34 octets behind the header of the secure
// body. Null means that no such place was found.
char *relocateTaint(char *position, const VRAKBuffer *input, int32_t inputCount, int32_t payloadOffset,
                    const VRAKBuffer &encoded, int32_t encodedPayloadSearchFrom)
{
    int64_t offset = 0;
    bool found = false;
    for (int32_t i = 0; i < inputCount; ++i) {
        if (position >= input[i].pointer && position < input[i].pointer + input[i].length) {
            offset += position - input[i].pointer;
            found = true;
            break;
        }
        offset += input[i].length;
    }
    if (!found) return nullptr;
    const int64_t distance = offset - payloadOffset;
    // A negative distance means that the position lies in front of the payload, which has no
    // counterpart in the secure body.
    if (distance < 0 || encodedPayloadSearchFrom > encoded.length) return nullptr;
    const VRAKBuffer rest = {encoded.length - encodedPayloadSearchFrom, encoded.pointer + encodedPayloadSearchFrom};
    VRAKBuffer body = {0, nullptr};
    MIGRtpsTrustSubmessage_skipToSubmessage(&body, &rest, MIG_RTPS_SECURE_BODY);
    if (body.pointer == nullptr || body.length < 4) return nullptr;
    uint8_t id = 0, flags = 0;
    uint16_t bodyLength = 0;
    if (!MIGRtpsTrustSubmessage_deserializeSubMsgHeader(&id, &flags, &bodyLength, &body)) return nullptr;
    // The octet has to lie inside the body as its header announces it, and the announced body
    // inside the encoded buffer; otherwise the pointer returned would lead outside.
    if (distance >= bodyLength || 4 + (int64_t)bodyLength > body.length) return nullptr;
    return body.pointer + 4 + distance;
}

/* ---- Per-submessage processing -------------------------------------------------------- */

int32_t processSubmessage(MIGGeneratorContext *c, const SubmessageMark *mark, bool dataSubmessage, int32_t *status,
                          VRAKWorker *worker)
{
    static const char *const METHOD = "MIGGeneratorContext_processSubmessage";
    /* 1. The submessage's buffers: its scratch octets, then the gather
     * entries it added (not the trailing empty one). */
    VRAKBuffer *bufs = c->submessageBuffers;
    int32_t n = 0;
    const int32_t start = mark->gatherIndex;
    const VRAKBuffer &first = c->gatherBuffers[start];
    // The gather entry at the mark may begin with octets of earlier submessages, so the first
    // buffer starts at the marked cursor. With 16 octets in the entry and the mark 12 octets in,
    // the buffer has 4.
    bufs[n].pointer = mark->cursor;
    bufs[n].length = (int32_t)(first.pointer + first.length - mark->cursor);
    ++n;
    // When the submessage added entries, the current one is the empty entry opened for what comes
    // next, so the last of its own is one before. A submessage held wholly in scratch leaves the
    // index at start and has one buffer.
    const int32_t last = c->currentGatherIndex > start ? c->currentGatherIndex - 1 : start;
    for (int32_t i = start + 1; i <= last; ++i) {
        // The status is not set here, so the public adders do not take this for a full message and
        // do not retry.
        if (n >= MIG_GENERATOR_SUBMESSAGE_BUFFER_COUNT_MAX) {
            MIG_GENERATOR_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_ANY_FAILURE_s, "too many buffers in submessage");
            return 0;
        }
        bufs[n++] = c->gatherBuffers[i];
    }
    c->submessageBufferCount = n;

    const MIGRtpsGuid info = {c->guidPrefix.hostId, c->guidPrefix.appId, c->guidPrefix.instanceId, c->lastObjectId};
    MIGGeneratorSecurityProperty *sp = c->securityProperty;
    const MIGGeneratorListener *l = c->listener;
    bool encoded = false;
    int32_t plainAppendedAt = -1;
    if (sp != nullptr && sp->protectSubmessages) {
        if (c->encodedBuffers == nullptr || c->submessageEncodeBuffer.pointer == nullptr ||
            c->securityEncoder == nullptr || c->securityEncoder->encode == nullptr) {
            /* Protection was asked for but the generator was not set up for
             * it: nothing goes out unprotected. */
            MIG_GENERATOR_LOG(ORX_LOG_BIT_ERROR, METHOD, MIG_LOG_GENERATOR_ENCODE_SUBMESSAGE_FAILURE);
            return 0;
        }
        // Submessages of other kinds are not an error: they go on to the plain branch below and
        // stand unencoded among the encoded ones, in their proper order.
        if (protectedKind(c->lastObjectId)) {
            if (l->onBeforeEncodeSubmessage != nullptr) {
                l->onBeforeEncodeSubmessage(l->userData, bufs, n, c->lastSubmessageId, &info);
            }
            // The directed list wins when INFO_DST has named one endpoint; otherwise the
            // submessage is encoded for all asserted ones.
            VRAKInlineList *remote = VRAKInlineList_getSize(&sp->directedSubmessageEndpoints) > 0
                                         ? &sp->directedSubmessageEndpoints
                                         : &sp->submessageEndpoints;
            /* Mend: the encoder is told the room left in the encode buffer. */
            const int32_t capacity = c->submessageEncodeBuffer.length - c->encodedSubmessageLength;
            // Encoded submessages of one message lie one behind the other in
            // submessageEncodeBuffer, so the output starts after what is already used.
            VRAKBuffer out = {0, c->submessageEncodeBuffer.pointer + c->encodedSubmessageLength};
            const uint32_t saved = enterSecurityActivity(worker);
            const int32_t ok = c->securityEncoder->encode(c->securityEncoder, &out, capacity, nullptr, bufs, n,
                                                          c->lastObjectId, sp->localHandle, remote, 0, worker);
            leaveSecurityActivity(worker, saved);
            if (!ok) {
                MIG_GENERATOR_LOG(ORX_LOG_BIT_ERROR, METHOD, MIG_LOG_GENERATOR_ENCODE_SUBMESSAGE_FAILURE);
                return 0;
            }
            // The length comes from the encoder and goes into counters and pointers below, so it
            // is checked even after a reported success.
            if (out.length < 0 || out.length > capacity) {
                MIG_GENERATOR_LOG(ORX_LOG_BIT_ERROR, METHOD, MIG_LOG_GENERATOR_ENCODE_EXCEEDED_CAPACITY_dd,
                                  (int)out.length, (int)capacity);
                return 0;
            }
            // Success with length 0 means that the encoder left the submessage as it was; encoded
            // stays false and the plain buffers are appended instead.
            if (out.length > 0) {
                const int64_t total = (int64_t)c->encodedSubmessageLength + out.length;
                if (total > c->messageSizeMax || c->encodedBufferCount + 1 > c->gatherBufferCapacity) {
                    *status = MIG_GENERATOR_STATUS_NO_SPACE;
                    MIG_GENERATOR_LOG(ORX_LOG_BIT_DEBUG, METHOD,
                                      MIG_LOG_GENERATOR_SERIALIZE_ASSERT_SPACE_MESSAGE_SIZE_FAILURE_ddd, (int)total, 0,
                                      (int)c->messageSizeMax);
                    return 0;
                }
                // A position that differs from the mark's was set by this very submessage and
                // still points at the plain data, so it has to move into the encoded octets. An
                // equal one belongs to an earlier submessage and has been dealt with.
                if (c->taintPosition != nullptr && c->taintPosition != mark->taintPosition) {
                    c->taintPosition = relocateTaint(c->taintPosition, bufs, n, 0, out, 0);
                    if (c->taintPosition == nullptr) {
                        MIG_GENERATOR_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_PRECONDITION_FAILURE_s,
                                          "tainting pointer is malformed");
                        return 0;
                    }
                }
                c->encodedBuffers[c->encodedBufferCount++] = out;
                c->encodedSubmessageLength += out.length;
                c->estimatedMessageLength += out.length;
                encoded = true;
            }
        }
        if (!encoded) {
            if (c->encodedBufferCount + n > c->gatherBufferCapacity) {
                *status = MIG_GENERATOR_STATUS_NO_SPACE;
                return 0;
            }
            plainAppendedAt = c->encodedBufferCount;
            for (int32_t i = 0; i < n; ++i) {
                c->encodedBuffers[c->encodedBufferCount++] = bufs[i];
                c->estimatedMessageLength += bufs[i].length;
            }
        }
    } else {
        // Without submessage protection the estimate is simply derived anew from the real length.
        // With it, the branch above adds what was appended, as encoded lengths differ from the
        // plain ones.
        c->estimatedMessageLength = c->messageLength + c->messageOverhead;
    }

    if (l->onSubmessageProcessed != nullptr) {
        if (encoded) {
            VRAKBuffer *e = &c->encodedBuffers[c->encodedBufferCount - 1];
            // The hook works on a copy of the entry; the difference in length is added to the
            // estimate before the copy replaces the entry.
            VRAKBuffer hook = *e;
            l->onSubmessageProcessed(l->userData, &hook, 1, c->lastSubmessageId, &info);
            c->estimatedMessageLength += hook.length - e->length;
            *e = hook;
        } else {
            // Here too the hook gets copies. For a submessage that carries no data they are
            // dropped afterwards, so what the hook does to the lengths has no effect.
            VRAKBuffer hook[MIG_GENERATOR_SUBMESSAGE_BUFFER_COUNT_MAX];
            memcpy(hook, bufs, sizeof(VRAKBuffer) * (size_t)n);
            l->onSubmessageProcessed(l->userData, hook, n, c->lastSubmessageId, &info);
            if (dataSubmessage) {
                /* The lengths the hook left are taken back into the gather
                 * list (and the processed list). */
                int64_t delta = 0;
                VRAKBuffer &head = c->gatherBuffers[start];
                // The head entry may hold earlier submessages in front of this one, so its new
                // length is measured from the entry's own start: if the submessage starts 12
                // octets in and the hook leaves 24, the entry becomes 36 long.
                const int32_t newHead = (int32_t)(hook[0].pointer + hook[0].length - head.pointer);
                delta += newHead - head.length;
                head.length = newHead;
                for (int32_t i = 1; i < n; ++i) {
                    delta += hook[i].length - c->gatherBuffers[start + i].length;
                    c->gatherBuffers[start + i].length = hook[i].length;
                }
                c->messageLength += (int32_t)delta;
                c->estimatedMessageLength += (int32_t)delta;
                if (plainAppendedAt >= 0) {
                    // The same buffers were appended to encodedBuffers above, so both lists must
                    // be given the new lengths or they would describe different messages.
                    for (int32_t i = 0; i < n; ++i) c->encodedBuffers[plainAppendedAt + i] = hook[i];
                }
            }
        }
    }
    return 1;
}

/* ---- Whole-message encoding ------------------------------------------------------------ */

int32_t encodeMessage(MIGGeneratorContext *c, VRAKBuffer *input, int32_t inputCount, int32_t *receiverIndex,
                      VRAKInlineList *receiverList, VRAKBuffer *out, VRAKWorker *worker)
{
    // Encodes the gathered buffers as one message into messageEncodeBuffer and leaves pointer and
    // length in out. The context must have a security property, as its protection kind is read
    // without a test.
    static const char *const METHOD = "MIGGeneratorContext_encodeMessage";
    MIGGeneratorSecurityProperty *sp = c->securityProperty;
    if (c->messageEncodeBuffer.pointer == nullptr || c->securityEncoder == nullptr ||
        c->securityEncoder->encode == nullptr) {
        MIG_GENERATOR_LOG(ORX_LOG_BIT_ERROR, METHOD, MIG_LOG_GENERATOR_ENCODE_RTPS_MESSAGE_FAILURE);
        return 0;
    }
    const MIGGeneratorListener *l = c->listener;
    if (l->onBeforeEncodeMessage != nullptr) l->onBeforeEncodeMessage(l->userData, input, inputCount);
    // The output may exceed neither the encode buffer nor the largest message, so the smaller of
    // the two limits is what the encoder is told.
    const int32_t capacity =
        c->messageSizeMax < MIG_GENERATOR_ENCODE_BUFFER_SIZE ? c->messageSizeMax : MIG_GENERATOR_ENCODE_BUFFER_SIZE;
    out->pointer = c->messageEncodeBuffer.pointer;
    out->length = capacity;
    const uint32_t saved = enterSecurityActivity(worker);
    // The object id 0 and the null local handle stand where processSubmessage names a single
    // endpoint: this call is for the message as a whole.
    const int32_t ok = c->securityEncoder->encode(c->securityEncoder, out, capacity, receiverIndex, input, inputCount,
                                                  0, nullptr, receiverList, sp->messageProtectionKind, worker);
    // Comes before the result is tested, so the worker's flags are restored on failure too.
    leaveSecurityActivity(worker, saved);
    if (!ok) {
        MIG_GENERATOR_LOG(ORX_LOG_BIT_ERROR, METHOD, MIG_LOG_GENERATOR_ENCODE_RTPS_MESSAGE_FAILURE);
        return 0;
    }
    // Unlike in processSubmessage, an empty result is a failure here: there is no plain form to
    // fall back on.
    if (out->length <= 0) {
        MIG_GENERATOR_LOG(ORX_LOG_BIT_ERROR, METHOD, MIG_LOG_GENERATOR_ENCODE_LENGTH_ZERO);
        return 0;
    }
    if (out->length > capacity) {
        MIG_GENERATOR_LOG(ORX_LOG_BIT_ERROR, METHOD, MIG_LOG_GENERATOR_ENCODE_EXCEEDED_CAPACITY_dd, (int)out->length,
                          (int)capacity);
        return 0;
    }
    if (out->length > c->messageSizeMax) {
        MIG_GENERATOR_LOG(ORX_LOG_BIT_ERROR, METHOD, MIG_LOG_GENERATOR_ENCODE_LENGTH_TOO_LARGE_dd, (int)out->length,
                          (int)c->messageSizeMax);
        return 0;
    }
    return 1;
}

} // namespace zeph::mig::detail
