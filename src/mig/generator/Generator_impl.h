/* What the generator's files share: octet writers at the context's cursor,
 * the space limits, the submessage bracket (start mark, per-submessage
 * processing, rollback) and the security steps. */
#ifndef mig_generator_Generator_impl_h
#define mig_generator_Generator_impl_h

#include <stdint.h>
#include <string.h>

#include "mig/MigLog.h"
#include "mig/generator/Generator.h"

namespace zeph::mig::detail {

#define MIG_GENERATOR_LOG(LEVEL, METHOD, TMPL, ...)                                                                    \
    MIGLog_msg((LEVEL), MIG_SUBMODULE_MASK_GENERATOR, (METHOD), (TMPL), ##__VA_ARGS__)
#define MIG_GENERATOR_PARAM_LOG(LEVEL, METHOD, TMPL, FORMAT, ...)                                                      \
    MIGLog_paramMsg((LEVEL), MIG_SUBMODULE_MASK_GENERATOR, (METHOD), (TMPL), (FORMAT), ##__VA_ARGS__)

/* ---- Octets at a pointer ---------------------------------------------------- */
inline void storeBE32(char *at, uint32_t v)
{
    v = __builtin_bswap32(v);
    memcpy(at, &v, 4);
}
inline void storeBE16(char *at, uint16_t v)
{
    v = __builtin_bswap16(v);
    memcpy(at, &v, 2);
}
/* In the order of the submessage being written (swap: big-endian). */
inline void store32(char *at, uint32_t v, int32_t swap)
{
    if (swap) v = __builtin_bswap32(v);
    memcpy(at, &v, 4);
}
inline void store16(char *at, uint16_t v, int32_t swap)
{
    if (swap) v = __builtin_bswap16(v);
    memcpy(at, &v, 2);
}
inline void storeSn(char *at, const VRAKSequenceNumber &sn, int32_t swap)
{
    store32(at, (uint32_t)sn.high, swap);
    store32(at + 4, sn.low, swap);
}
inline void storePrefix(char *at, const MIGRtpsGuidPrefix &p)
{
    storeBE32(at, p.hostId);
    storeBE32(at + 4, p.appId);
    storeBE32(at + 8, p.instanceId);
}
/* Submessage header; octetsToNextHeader 0 above 65536 octets. */
inline void storeHeader(char *at, uint8_t id, uint8_t flags, int64_t size, int32_t swap)
{
    at[0] = (char)id;
    at[1] = (char)flags;
    store16(at + 2, size > MIG_RTPS_SUBMESSAGE_SIZE_MAX ? (uint16_t)0 : (uint16_t)(size - 4), swap);
}
inline bool prefixEqual(const MIGRtpsGuidPrefix &a, const MIGRtpsGuidPrefix &b)
{
    return a.hostId == b.hostId && a.appId == b.appId && a.instanceId == b.instanceId;
}
inline MIGRtpsGuidPrefix prefixOf(const MIGRtpsGuid &g) { return MIGRtpsGuidPrefix{g.hostId, g.appId, g.instanceId}; }
inline int32_t round4(int64_t n) { return (int32_t)((n + 3) & ~(int64_t)3); }

/* E for the message's own submessages. */
inline uint8_t eFlag(const MIGGeneratorContext *c) { return c->littleEndian ? (uint8_t)MIG_RTPS_FLAG_E : (uint8_t)0; }

/* The octets written at the cursor join the current gather entry. */
inline void commitScratch(MIGGeneratorContext *c, int32_t n)
{
    c->cursor += n;
    c->gatherBuffers[c->currentGatherIndex].length += n;
    c->messageLength += n;
}
inline int32_t scratchUsed(const MIGGeneratorContext *c) { return (int32_t)(c->cursor - c->scratchBuffer); }
inline int32_t scratchFree(const MIGGeneratorContext *c) { return c->scratchBufferSize - scratchUsed(c); }

/* Appends a caller's buffer as a gather entry after the current one (the
 * caller checked the gather limits). */
inline void appendGather(MIGGeneratorContext *c, char *pointer, int32_t length)
{
    ++c->currentGatherIndex;
    c->gatherBuffers[c->currentGatherIndex].pointer = pointer;
    c->gatherBuffers[c->currentGatherIndex].length = length;
    c->messageLength += length;
}
/* Opens a new empty gather entry at the cursor. */
inline void openGather(MIGGeneratorContext *c)
{
    ++c->currentGatherIndex;
    c->gatherBuffers[c->currentGatherIndex].pointer = c->cursor;
    c->gatherBuffers[c->currentGatherIndex].length = 0;
}

/* The space failure of checkSpace: status 2 and, with logFlag, the
 * message-size or gather text. */
void reportNoSpace(MIGGeneratorContext *c, int64_t size, int32_t scratchNeeded, int32_t extraEntries, bool messageFits,
                   int32_t *status, int32_t logFlag, const char *method);

/* Whether size octets fit the message's two size limits (message size and
 * the room left for protection growth). */
inline bool messageFits(const MIGGeneratorContext *c, int64_t size)
{
    const int64_t max = c->messageSizeMax;
    return max - c->messageLength >= size && max - c->submessageOverhead - (int64_t)c->estimatedMessageLength >= size;
}
/* Whether scratchNeeded scratch octets and extraEntries new gather entries
 * fit. */
inline bool buffersFit(const MIGGeneratorContext *c, int32_t scratchNeeded, int32_t extraEntries)
{
    return scratchFree(c) >= scratchNeeded && c->currentGatherIndex + extraEntries < c->messageGatherBufferCountMax &&
           c->encodedBufferCount + extraEntries < c->messageGatherBufferCountMax &&
           c->currentGatherIndex + extraEntries + 1 < c->gatherBufferCapacity;
}

/* The four space limits for size octets of which
 * scratchNeeded go to the scratch buffer and extraEntries are new gather
 * entries. 1 when they hold; else status 2 and, with logFlag, the message-size
 * or gather text. */
inline bool checkSpace(MIGGeneratorContext *c, int64_t size, int32_t scratchNeeded, int32_t extraEntries,
                       int32_t *status, int32_t logFlag, const char *method)
{
    const bool sizeFits = messageFits(c, size);
    if (__builtin_expect(sizeFits && buffersFit(c, scratchNeeded, extraEntries), 1)) return true;
    reportNoSpace(c, size, scratchNeeded, extraEntries, sizeFits, status, logFlag, method);
    return false;
}

/* The submessage bracket. begin remembers where the submessage starts (and
 * what to roll back to); end does what every submessage needs: last
 * ids, per-submessage processing (which, when it fails, takes the submessage
 * out of the message again), byte order, the flush after an oversize
 * submessage. */
struct SubmessageMark {
    char *cursor;
    int32_t gatherIndex;
    int32_t gatherLength;
    int32_t messageLength;
    int32_t estimatedMessageLength;
    char *taintPosition;
};
inline void beginSubmessage(MIGGeneratorContext *c, SubmessageMark *mark)
{
    mark->cursor = c->cursor;
    mark->gatherIndex = c->currentGatherIndex;
    mark->gatherLength = c->gatherBuffers[c->currentGatherIndex].length;
    mark->messageLength = c->messageLength;
    mark->estimatedMessageLength = c->estimatedMessageLength;
    mark->taintPosition = c->taintPosition;
}
/* Whether endSubmessage takes its plain case for a submessage of size
 * octets: no per-submessage processing and no oversize flush, so the
 * submessage never leaves the message again and its mark is not read. */
inline bool plainSubmessage(const MIGGeneratorContext *c, int64_t size)
{
    return !c->processingOn && size <= MIG_RTPS_SUBMESSAGE_SIZE_MAX;
}
/* endSubmessage's steps past the plain case: per-submessage processing
 * and the flush after an oversize submessage. */
int32_t endSubmessageSlow(MIGGeneratorContext *c, const SubmessageMark *mark, int64_t size, bool dataSubmessage,
                          int32_t *status, struct VRAKWorker *worker, const char *method);
inline int32_t endSubmessage(MIGGeneratorContext *c, const SubmessageMark *mark, uint8_t id, uint32_t objectId,
                             int64_t size, bool dataSubmessage, int32_t *status, struct VRAKWorker *worker,
                             const char *method)
{
    c->lastSubmessageId = id;
    c->lastObjectId = objectId;
    if (__builtin_expect(plainSubmessage(c, size), 1)) {
        c->estimatedMessageLength = c->messageLength + c->messageOverhead;
        c->swapBytes = c->littleEndian ? 0 : 1;
        return 1;
    }
    return endSubmessageSlow(c, mark, size, dataSubmessage, status, worker, method);
}
void rollBack(MIGGeneratorContext *c, const SubmessageMark *mark);

/* ---- Security steps (GeneratorSecurity.cpp) -------------------------------------- */
/* Per-submessage processing of the submessage that starts at the mark. */
int32_t processSubmessage(MIGGeneratorContext *c, const SubmessageMark *mark, bool dataSubmessage, int32_t *status,
                          struct VRAKWorker *worker);
/* The growth of a message protected for `receivers` receivers with
 * receiver-specific MACs (held at INT32_MAX). */
int32_t receiverOverhead(const MIGGeneratorContext *c, int32_t receivers);
/* Reservations at begin and the directed lists; in line in begin. */
inline void setSecurityReservations(MIGGeneratorContext *c, struct MIGGeneratorSecurityProperty *p,
                                    int32_t destinationCount)
{
    const MIGGeneratorProperty &gp = c->generator->property;
    c->securityState.sentToAll = 0;
    if (p == nullptr) {
        c->submessageOverhead = 0;
        c->messageOverhead = 0;
        c->securityState.directedSubmessageList = nullptr;
        c->securityState.directedMessageList = nullptr;
        return;
    }
    c->submessageOverhead = p->protectSubmessages ? gp.submessageProtectionOverhead : 0;
    if (p->protectMessageWithReceiverMacs) {
        c->messageOverhead = receiverOverhead(c, destinationCount);
    } else if (p->messageProtectionKind) {
        c->messageOverhead = gp.messageProtectionOverhead;
    } else {
        c->messageOverhead = 0;
    }
    c->securityState.directedSubmessageList = &p->directedSubmessageEndpoints;
    c->securityState.directedMessageList = &p->directedMessageEndpoints;
}
/* Whether the property protects anything (its first three words). */
inline bool protectsAnything(const MIGGeneratorSecurityProperty *p)
{
    return p != nullptr &&
           (p->protectSubmessages != 0 || p->protectMessageWithReceiverMacs != 0 || p->messageProtectionKind != 0);
}
inline bool wholeMessageProtection(const MIGGeneratorContext *c)
{
    return c->securityProperty != nullptr && (c->securityProperty->protectMessageWithReceiverMacs != 0 ||
                                              c->securityProperty->messageProtectionKind != 0);
}
/* Encodes the whole message (input buffers) into the message encode buffer;
 * *out the encoded message. */
int32_t encodeMessage(MIGGeneratorContext *c, VRAKBuffer *input, int32_t inputCount, int32_t *receiverIndex,
                      VRAKInlineList *receiverList, VRAKBuffer *out, struct VRAKWorker *worker);
/* The data-taint position of a DATA's serialized data (null: none). */
char *taintPositionOf(const VRAKBuffer &data, const VRAKSequenceNumber &sn);
/* Moves the taint position from the plain input buffers into the encoded
 * output at the same distance from the protected payload; null when the
 * position is not in the input or the output has no room for it. */
char *relocateTaint(char *position, const VRAKBuffer *input, int32_t inputCount, int32_t payloadOffset,
                    const VRAKBuffer &encoded, int32_t encodedPayloadSearchFrom);
/* The calling worker's activity context carries flag 0x2 in the bracket. */
uint32_t enterSecurityActivity(struct VRAKWorker *worker);
void leaveSecurityActivity(struct VRAKWorker *worker, uint32_t saved);

} // namespace zeph::mig::detail

#endif /* mig_generator_Generator_impl_h */
