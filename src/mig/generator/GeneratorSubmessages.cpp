/* The submessage adders: the context writers, which check that
 * one submessage fits and write it (wire forms), and the
 * public adders, which add the INFO_DST (and INFO_TS) a submessage needs and
 * retry once in a fresh message when it does not fit. */
#include <string.h>

#include "mig/generator/Generator.h"
#include "mig/generator/Generator_impl.h"

using namespace zeph::mig::detail;

namespace {

/* Writes into [p, end) and remembers whether anything would have run past
 * the end (then nothing more is written). */
struct Writer {
    // Next octet to write; writeScratch compares it with the end of the submessage to see that the
    // body filled it exactly.
    char *p;
    char *end;
    // Nonzero when multi-octet values are to be swapped. It goes with the E flag: putData uses 0
    // when E is set and 1 when it is clear.
    int32_t swap;
    bool ok = true;
    bool room(int64_t n)
    {
        // The failure sticks. With 6 octets left an sn of 8 is refused, and a u32 after it is
        // refused as well although its 4 would fit; otherwise the fields would close up over the
        // gap.
        if (!ok || n > end - p) ok = false;
        return ok;
    }
    // On lack of room nothing is written and no result is returned; bodies just go on, and
    // writeScratch looks at ok once at the end.
    void u32(uint32_t v)
    {
        if (room(4)) {
            store32(p, v, swap);
            p += 4;
        }
    }
    void u16(uint16_t v)
    {
        if (room(2)) {
            store16(p, v, swap);
            p += 2;
        }
    }
    // Always big endian, whatever the E flag says. Object ids and the parts of a GUID go this way
    // because they are octet strings on the wire, not numbers in the submessage's byte order.
    void be32(uint32_t v)
    {
        if (room(4)) {
            storeBE32(p, v);
            p += 4;
        }
    }
    void be16(uint16_t v)
    {
        if (room(2)) {
            storeBE16(p, v);
            p += 2;
        }
    }
    void sn(const VRAKSequenceNumber &v)
    {
        if (room(8)) {
            storeSn(p, v, swap);
            p += 8;
        }
    }
    void guid(const MIGRtpsGuid &g)
    {
        // Each of the four words checks the room for itself, so a GUID may be written in part;
        // that does no harm, as the whole submessage is then given up.
        be32(g.hostId);
        be32(g.appId);
        be32(g.instanceId);
        be32(g.objectId);
    }
    void octets(const void *bytes, int64_t n)
    {
        // A length of zero or less writes nothing and is no failure, and memcpy is not reached
        // with what may be a null pointer.
        if (n > 0 && room(n)) {
            memcpy(p, bytes, (size_t)n);
            p += n;
        }
    }
    void zeros(int64_t n)
    {
        if (n > 0 && room(n)) {
            memset(p, 0, (size_t)n);
            p += n;
        }
    }
};

// Replaces the caller's E bit by that of the context, so the flag in the header cannot disagree
// with the byte order the body is written in.
uint8_t withE(const MIGGeneratorContext *c, uint8_t flags) { return (uint8_t)((flags & ~MIG_RTPS_FLAG_E) | eFlag(c)); }

/* A submessage written wholly into the scratch buffer: checks the limits,
 * writes the header, lets body fill the rest, ends the submessage. A body
 * that does not end exactly at `size` (an iterator that yields other counts
 * than it announced) takes the submessage out again and fails. A plain
 * submessage (no per-submessage processing) keeps no rollback mark, since
 * nothing past the body can take it out again. */
template <typename Body>
int32_t writeScratch(MIGGeneratorContext *c, int64_t size, uint8_t id, uint8_t flags, uint32_t objectId,
                     int32_t *status, int32_t logFlag, VRAKWorker *worker, const char *method, Body body)
{
    // The whole submessage lies in scratch, so its size counts both against the message and
    // against the scratch buffer, and it needs no further gather entries. The scratch figure is a
    // 32-bit one, hence the clipping of a size beyond that.
    if (!checkSpace(c, size, (int32_t)(size > INT32_MAX ? INT32_MAX : size), 0, status, logFlag, method)) return 0;
    SubmessageMark mark;
    const bool plain = plainSubmessage(c, size);
    if (__builtin_expect(!plain, 0)) beginSubmessage(c, &mark);
    /* The cursor and byte order as locals: the body's octet stores may alias
     * the context, which would make every use reload them. */
    char *const start = c->cursor;
    const int32_t swap = c->swapBytes;
    storeHeader(start, id, flags, size, swap);
    // The writer starts behind the 4 octets of the header and ends where the announced size ends,
    // so a body cannot run into scratch space that was not checked.
    Writer w{start + 4, start + size, swap};
    // Ending short is as bad as running over, since the header already carries the size. The
    // octets lie beyond c->cursor, which only commitScratch moves, so leaving here does not make
    // them part of the message.
    if (!body(w) || !w.ok || w.p != start + size) {
        MIG_GENERATOR_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_PRECONDITION_FAILURE_s, "submessage body");
        return 0;
    }
    commitScratch(c, (int32_t)size);
    return endSubmessage(c, plain ? nullptr : &mark, id, objectId, size, false, status, worker, method);
}

// addGapWithDestination takes an all-zero prefix to mean that no INFO_DST is wanted.
bool isZeroPrefix(const MIGRtpsGuidPrefix &p) { return p.hostId == 0 && p.appId == 0 && p.instanceId == 0; }

/* The serialized data of the sample at dataIndex, or {0, null}. */
VRAKBuffer dataOf(const MIGGeneratorSample *s, int32_t dataIndex)
{
    // Only a negative index is caught; the upper bound is not known here, so the caller must pass
    // an index within serializedData.
    if (s->serializedData == nullptr || dataIndex < 0) return VRAKBuffer{0, nullptr};
    return s->serializedData[dataIndex].buffer;
}

bool qosPresent(const MIGGeneratorSample *s)
{
    // The Q flag alone is not enough: size and gather entries are worked out from this answer, so
    // flag, pointer and length all have to be there.
    return (s->flags & MIG_RTPS_DATA_FLAG_Q) && s->inlineQos.pointer != nullptr && s->inlineQos.length > 0;
}

/* INFO_TS: whether one must be written (flags with or without I), its body
 * (seconds and fraction in the submessage's order) and what a written one
 * leaves in the receiver state. */
bool timestampNeeded(const MIGGeneratorContext *c, uint8_t flags, const ORXNtpTime *time)
{
    // An invalidating INFO_TS is worth writing only while the receiver still holds a timestamp
    // from earlier in the message.
    if (flags & MIG_RTPS_INFO_TS_FLAG_INVALIDATE) return c->timestampSet != 0;
    // Samples with the same timestamp in one message share a single INFO_TS. A null time never
    // counts as equal, so it is written each time.
    return !(c->timestampSet && time != nullptr && c->timestamp.sec == time->sec && c->timestamp.frac == time->frac);
}
// Writes 8 octets without a bounds check; the callers have already secured the 12 octets of an
// INFO_TS with its header.
void storeTimestampBody(char *at, const ORXNtpTime *time, int32_t swap)
{
    uint32_t sec = 0, frac = 0;
    MIGRtps_timeToWire(time, &sec, &frac);
    store32(at, sec, swap);
    store32(at + 4, frac, swap);
}
// Keeps the context's copy of the receiver state in step with the wire. It belongs after the
// INFO_TS is certain to go in: recorded too early, timestampNeeded would leave out one that was
// never sent.
void recordTimestamp(MIGGeneratorContext *c, bool invalidate, const ORXNtpTime *time)
{
    if (invalidate) {
        c->timestampSet = 0;
    } else {
        // A null time is recorded with all bits set in both 32-bit parts.
        c->timestamp = time != nullptr ? *time : ORXNtpTime{INT64_C(0xFFFFFFFF), 0xFFFFFFFFu};
        c->timestampSet = 1;
    }
}

/* What a DATA or DATA_SESSION of a sample consists of: its size, its
 * serialized data and whether the inline QoS goes with it. */
struct DataShape {
    // Octets of the whole submessage with its 4-octet header, unlike the gather entries, which
    // count only what lies outside scratch.
    int64_t size;
    VRAKBuffer data;
    bool qos;
    int32_t entries; /* gather entries it adds */
};
/* false: the serialized data entry is unusable (the writer logs it). */
template <bool Session>
bool shapeOfData(const MIGGeneratorSample *s, int32_t dataIndex, DataShape *out)
{
    // Works the size out before anything is written, so the space can be checked first. A DATA
    // with 16 octets of inline QoS and 100 of data has 24 + 16 + 100 = 140 octets and 2 entries; a
    // DATA_SESSION of the same sample has 148.
    constexpr int32_t fixed = Session ? 32 : 24;
    out->qos = qosPresent(s);
    // The data goes along only if the D or the K flag announces it, even when the sample has a
    // buffer.
    const bool hasData = (s->flags & (MIG_RTPS_DATA_FLAG_D | MIG_RTPS_DATA_FLAG_K)) != 0;
    out->data = hasData ? dataOf(s, dataIndex) : VRAKBuffer{0, nullptr};
    // A length without a pointer would become a gather entry that leads nowhere, so it is refused
    // here, before the message is touched.
    if (out->data.length < 0 || (out->data.length > 0 && out->data.pointer == nullptr)) return false;
    out->entries = (out->qos ? 1 : 0) + (out->data.length > 0 ? 1 : 0);
    out->size = fixed + (out->qos ? s->inlineQos.length : 0) + (int64_t)out->data.length;
    return true;
}
/* Writes the fixed part at the cursor and appends the inline QoS and data
 * entries (the space was checked); the submessage is not yet ended. In line
 * in its writers, as the one-step DATA's call would cost about a third of
 * its own work. */
template <bool Session>
[[gnu::always_inline]] inline void putData(MIGGeneratorContext *c, const MIGGeneratorSample *s, const DataShape &d,
                                           uint32_t readerObjectId, uint32_t writerObjectId)
{
    constexpr int32_t fixed = Session ? 32 : 24;
    // The order comes from the sample's own E flag, since s->flags goes into the header as it is.
    // The context keeps this order, and a following INFO submessage is written in it too.
    const int32_t swap = (s->flags & MIG_RTPS_FLAG_E) ? 0 : 1;
    c->swapBytes = swap;
    char *const p = c->cursor;
    storeHeader(p, Session ? MIG_RTPS_DATA_SESSION : MIG_RTPS_DATA, s->flags, d.size, swap);
    storeBE16(p + 4, s->extraFlags);
    // Counts the octets from behind this field to the inline QoS, so it is 24 - 8 = 16 for DATA
    // and 32 - 8 = 24 for DATA_SESSION.
    store16(p + 6, (uint16_t)(fixed - 8), swap);
    storeBE32(p + 8, readerObjectId);
    storeBE32(p + 12, writerObjectId);
    storeSn(p + 16, s->sn, swap);
    if (Session) storeSn(p + 24, s->secondSn, swap);
    // The fixed part must be committed before entries are appended: it ends the scratch entry that
    // has to stand in front of the inline QoS and the data.
    commitScratch(c, fixed);
    // The entries refer to the caller's buffers, in wire order, so those have to stay valid and
    // unchanged until the message has been sent.
    if (d.qos) appendGather(c, s->inlineQos.pointer, s->inlineQos.length);
    if (d.data.length > 0) appendGather(c, d.data.pointer, d.data.length);
    // After entries of the caller's memory a new scratch entry is opened for the next submessage.
    // Without added entries the current one still ends in scratch and can simply grow.
    if (d.entries > 0) openGather(c);
}

/* The set an ACKNACK carries: one based below 1 names numbers no writer
 * gives, and strict peers drop the whole submessage as malformed. Based at
 * 1 without its bits below 1 it means the same (nothing acknowledged, the
 * same numbers asked for); scratch holds that form when it is needed. */
const MIGRtpsBitmap *ackSetFromOne(const MIGRtpsBitmap *set, MIGRtpsBitmap *scratch)
{
    // Read as a signed number, so that 0 and negative bases are both recognised as below 1. The
    // caller's set is returned as it is from 1 upwards.
    const int64_t base = (int64_t)VRAKSequenceNumber_toBits(&set->base);
    if (base >= 1) return set;
    // The count is brought into range first, as it sets how many bits are copied and is compared
    // with the number to drop.
    const int32_t count = set->bitCount < 0                          ? 0
                          : set->bitCount > MIG_RTPS_BITMAP_BITS_MAX ? MIG_RTPS_BITMAP_BITS_MAX
                                                                     : set->bitCount;
    const VRAKSequenceNumber one = {0, 1};
    // The number of bits that stand for numbers below 1: 1 for base 0, 4 for base -3. Unsigned
    // arithmetic cannot overflow, even for the lowest base there is.
    const uint64_t below = (uint64_t)1 - (uint64_t)base; /* 1 up to 2^63 */
    // Every bit lies below 1, so what is left is an empty set based at 1. This also covers a set
    // that had no bits.
    if (below >= (uint64_t)count) {
        memset(scratch, 0, sizeof(*scratch));
        scratch->base = one;
        return scratch;
    }
    MIGRtpsBitmap_copy(scratch, set, count);
    (void)MIGRtpsBitmap_shift(scratch, &one);
    // The dropped bits come off the count: base 0 with 8 bits becomes base 1 with 7, and the
    // requests for 1 to 7 stay where they were. The work is done on scratch, so the caller's set
    // is unchanged, and scratch has to live as long as the result is used.
    scratch->bitCount = count - (int32_t)below;
    return scratch;
}

} // namespace

/* ---- INFO submessages ----------------------------------------------------------------------- */

int32_t MIGGeneratorContext_addInfoDestination(struct MIGGeneratorContext *c, uint8_t flags,
                                               const struct MIGRtpsGuidPrefix *prefix,
                                               struct MIGGeneratorSecurityRemoteEndpoint *remoteSecurity,
                                               const struct MIGGeneratorSubmessageCall *call) ORX_NOEXCEPT
{
    // Reported even when the destination is already in force and nothing gets written.
    if (call->outSize != nullptr) *call->outSize = MIG_RTPS_INFO_DST_SIZE;
    MIGGeneratorSecurityProperty *sp = c->securityProperty;
    // Stands before the comparison below on purpose: a submessage for everyone may need no new
    // INFO_DST, but the message has still been sent to all, and directAtRemoteEndpoint has to know
    // it.
    if (sp != nullptr && remoteSecurity == nullptr) c->securityState.sentToAll = 1;
    // The receiver keeps the destination for the rest of the message, so repeating it would only
    // cost space. The directed lists then stay as they are too.
    if (prefixEqual(*prefix, c->destinationGuidPrefix)) return 1;
    if (sp != nullptr && (sp->protectSubmessages || sp->protectMessageWithReceiverMacs)) {
        if (remoteSecurity != nullptr) {
            // The lists are turned to the new destination before the write. If the write fails
            // they stay turned, but destinationGuidPrefix is still the old one, so a retry comes
            // through here again.
            MIGGeneratorContextSecurityState_directAtRemoteEndpoint(&c->securityState, sp, remoteSecurity);
        } else {
            MIGGeneratorContextSecurityState_removeDirectedInterceptorHandles(&c->securityState, sp);
        }
    }
    // A copy, so that the prefix written and the one recorded below are the same even if the
    // argument points into the context.
    const MIGRtpsGuidPrefix p = *prefix;
    const int32_t ok =
        writeScratch(c, MIG_RTPS_INFO_DST_SIZE, MIG_RTPS_INFO_DST, withE(c, flags), MIG_GENERATOR_INFO_OBJECT_ID,
                     call->status, call->logFlag, call->worker, __func__, [&](Writer &w) {
                         // Writes 12 octets past the writer's checks; writeScratch has already
                         // secured the full size of the INFO_DST, header and prefix.
                         storePrefix(w.p, p);
                         w.p += 12;
                         return true;
                     });
    // Recorded only once it is written. Otherwise a retry would take the destination as already
    // given, and the submessage would go out under the wrong one.
    if (ok) c->destinationGuidPrefix = p;
    return ok;
}

int32_t MIGGeneratorContext_needInfoTimestamp(const struct MIGGeneratorContext *c, uint8_t flags,
                                              const struct ORXNtpTime *time) ORX_NOEXCEPT
{
    return timestampNeeded(c, flags, time) ? 1 : 0;
}

int32_t MIGGeneratorContext_addInfoTimestamp(struct MIGGeneratorContext *c, uint8_t flags,
                                             const struct ORXNtpTime *time,
                                             const struct MIGGeneratorSubmessageCall *call) ORX_NOEXCEPT
{
    // The invalidating form is a bare header of 4 octets; the other adds 4 for the seconds and 4
    // for the fraction.
    const bool invalidate = (flags & MIG_RTPS_INFO_TS_FLAG_INVALIDATE) != 0;
    const int32_t size = invalidate ? 4 : 12;
    if (call->outSize != nullptr) *call->outSize = size;
    /* Each form with its constant size, so that its body's bounds checks fold away. */
    const uint8_t wireFlags = withE(c, flags);
    const int32_t ok = invalidate
                           ? writeScratch(c, 4, MIG_RTPS_INFO_TS, wireFlags, MIG_GENERATOR_INFO_OBJECT_ID, call->status,
                                          call->logFlag, call->worker, __func__, [](Writer &) { return true; })
                           : writeScratch(c, 12, MIG_RTPS_INFO_TS, wireFlags, MIG_GENERATOR_INFO_OBJECT_ID,
                                          call->status, call->logFlag, call->worker, __func__, [&](Writer &w) {
                                              storeTimestampBody(w.p, time, w.swap);
                                              w.p += 8;
                                              return true;
                                          });
    if (ok) recordTimestamp(c, invalidate, time);
    return ok;
}

int32_t MIGGeneratorContext_addInfoSource(struct MIGGeneratorContext *c, uint8_t flags, const uint8_t *sourceAddress,
                                          uint16_t version, uint16_t vendorId, const struct MIGRtpsGuidPrefix *prefix,
                                          const struct MIGGeneratorSubmessageCall *call) ORX_NOEXCEPT
{
    static const uint8_t zero[16] = {0};
    // An INFO_SRC does more than name the source: it also resets the reply locators and drops the
    // timestamp. It may be left out only if all of that already holds, so the reply state and
    // timestampSet are part of the comparison.
    if (prefixEqual(*prefix, c->sourceGuidPrefix) && version == c->sourceVersion && vendorId == c->sourceVendorId &&
        memcmp(c->replyUnicastAddress, sourceAddress, 16) == 0 && c->replyUnicastPort == 0 &&
        memcmp(c->replyMulticastAddress, zero, 16) == 0 && c->replyMulticastPort == 0 && !c->timestampSet) {
        return 1;
    }
    const MIGRtpsGuidPrefix p = *prefix;
    const int32_t ok =
        writeScratch(c, MIG_RTPS_INFO_SRC_SIZE, MIG_RTPS_INFO_SRC, withE(c, flags), MIG_GENERATOR_INFO_OBJECT_ID,
                     call->status, call->logFlag, call->worker, __func__, [&](Writer &w) {
                         // Only the last 4 of the 16 address octets travel, as one number in the
                         // submessage's byte order: octets 1, 2, 3, 4 give 0x01020304.
                         w.u32((uint32_t)sourceAddress[12] << 24 | (uint32_t)sourceAddress[13] << 16 |
                               (uint32_t)sourceAddress[14] << 8 | sourceAddress[15]);
                         w.be16(version);
                         w.be16(vendorId);
                         w.be32(p.hostId);
                         w.be32(p.appId);
                         w.be32(p.instanceId);
                         return true;
                     });
    if (ok) {
        // Mirrors what a receiver does on INFO_SRC: the reply address becomes the source address
        // with port 0, there is no multicast reply, and the timestamp is gone. With timestampSet
        // cleared, the next sample with a timestamp gets a new INFO_TS.
        c->sourceGuidPrefix = p;
        c->sourceVersion = version;
        c->sourceVendorId = vendorId;
        memcpy(c->replyUnicastAddress, sourceAddress, 16);
        c->replyUnicastPort = 0;
        memset(c->replyMulticastAddress, 0, 16);
        c->replyMulticastPort = 0;
        c->timestampSet = 0;
    }
    return ok;
}

/* Our choice: INFO_REPLY_IP4 carries each
 * locator as its IPv4 address (4) and port (4); INFO_REPLY as the whole
 * address (16) and port (4); the unicast locator first, the multicast one
 * with M. The size written is that of these octets. */
int32_t MIGGeneratorContext_addInfoReply(struct MIGGeneratorContext *c, uint8_t flags, const uint8_t *unicastAddress,
                                         int32_t unicastPort, const uint8_t *multicastAddress, int32_t multicastPort,
                                         const struct MIGGeneratorSubmessageCall *call) ORX_NOEXCEPT
{
    static const uint8_t zero[16] = {0};
    // Both the flag and an address are needed; with either missing, only the unicast locator is
    // written and compared.
    const bool multicast = (flags & MIG_RTPS_INFO_REPLY_FLAG_MULTICAST) != 0 && multicastAddress != nullptr;
    const bool unicastSame =
        memcmp(c->replyUnicastAddress, unicastAddress, 16) == 0 && c->replyUnicastPort == unicastPort;
    // Without a multicast locator the state must hold none either. If an earlier one is still in
    // force, the submessage is needed to clear it.
    const bool multicastSame =
        multicast
            ? memcmp(c->replyMulticastAddress, multicastAddress, 16) == 0 && c->replyMulticastPort == multicastPort
            : memcmp(c->replyMulticastAddress, zero, 16) == 0 && c->replyMulticastPort == 0;
    if (unicastSame && multicastSame) return 1;
    // The unicast address alone picks the form: twelve leading zero octets mean IPv4. The
    // multicast locator is then written in the same form.
    const bool ip4 = memcmp(unicastAddress, zero, 12) == 0;
    const int32_t perLocator = ip4 ? 8 : 20;
    // The IPv4 form has 12 octets with one locator and 20 with two; the full form has 24 and 44.
    const int32_t size = 4 + perLocator * (multicast ? 2 : 1);
    auto locator = [&](Writer &w, const uint8_t *address, int32_t port) {
        if (ip4) {
            w.u32((uint32_t)address[12] << 24 | (uint32_t)address[13] << 16 | (uint32_t)address[14] << 8 | address[15]);
        } else if (w.swap) {
            w.octets(address, 16);
        } else {
            // A full address is treated as one 16-octet number, so its octets go out reversed when
            // the submessage is not in swapped order, and as they stand when it is.
            uint8_t reversed[16];
            for (int i = 0; i < 16; ++i) reversed[i] = address[15 - i];
            w.octets(reversed, 16);
        }
        w.u32((uint32_t)port);
    };
    const int32_t ok =
        writeScratch(c, size, ip4 ? MIG_RTPS_INFO_REPLY_IP4 : MIG_RTPS_INFO_REPLY, withE(c, flags),
                     MIG_GENERATOR_INFO_OBJECT_ID, call->status, call->logFlag, call->worker, __func__, [&](Writer &w) {
                         locator(w, unicastAddress, unicastPort);
                         if (multicast) locator(w, multicastAddress, multicastPort);
                         return true;
                     });
    if (ok) {
        /* "When the state held none": a locator of port 0 (as INFO_SRC leaves
         * it) is no reply locator. */
        if (c->replyUnicastPort == 0) {
            memcpy(c->replyUnicastAddress, unicastAddress, 16);
            c->replyUnicastPort = unicastPort;
        }
        if (multicast) {
            memcpy(c->replyMulticastAddress, multicastAddress, 16);
            c->replyMulticastPort = multicastPort;
        } else {
            memset(c->replyMulticastAddress, 0, 16);
            c->replyMulticastPort = 0;
        }
    }
    return ok;
}

/* ---- GAP, HEARTBEAT, ACKNACK, NACK_FRAG --------------------------------------------------------- */

int32_t MIGGeneratorContext_addGap(struct MIGGeneratorContext *c, uint32_t readerObjectId, uint32_t writerObjectId,
                                   const struct MIGGeneratorGap *gap,
                                   const struct MIGGeneratorSubmessageCall *call) ORX_NOEXCEPT
{
    // The set has no fixed length, so it is measured first: 4 octets of header, 8 of object ids
    // and 8 of start number make the 20 in front of it.
    const uint32_t setSize = MIGRtpsBitmap_getSerializedSize(gap->gapList);
    const int32_t size = 20 + (int32_t)setSize;
    if (call->outSize != nullptr) *call->outSize = size;
    return writeScratch(c, size, MIG_RTPS_GAP, withE(c, gap->flags), writerObjectId, call->status, call->logFlag,
                        call->worker, __func__, [&](Writer &w) {
                            w.be32(readerObjectId);
                            w.be32(writerObjectId);
                            w.sn(*gap->gapStartSn);
                            // The bitmap writes straight to w.p, past the writer's own checks, so
                            // the room is tested by hand. Should it write another number of octets
                            // than it announced, writeScratch notices at the end.
                            if (!w.room(setSize)) return false;
                            w.p += MIGRtpsBitmap_serialize(gap->gapList, w.p, setSize, w.swap);
                            return true;
                        });
}

int32_t MIGGeneratorContext_addGapWithDestination(struct MIGGeneratorContext *c, const struct MIGRtpsGuidPrefix *prefix,
                                                  uint32_t readerObjectId, uint32_t writerObjectId,
                                                  const struct MIGGeneratorGap *gap,
                                                  const struct MIGGeneratorSubmessageCall *call) ORX_NOEXCEPT
{
    const int32_t gapSize = 20 + (int32_t)MIGRtpsBitmap_getSerializedSize(gap->gapList);
    const bool withDestination = !isZeroPrefix(*prefix);
    const int32_t total = gapSize + (withDestination ? MIG_RTPS_INFO_DST_SIZE : 0);
    // Checks both submessages together before writing either. With separate checks an INFO_DST
    // could get in while the GAP it was meant for no longer fits.
    if (!checkSpace(c, total, total, 0, call->status, call->logFlag, __func__)) return 0;
    if (withDestination) {
        const MIGRtpsGuidPrefix p = *prefix;
        if (!writeScratch(c, MIG_RTPS_INFO_DST_SIZE, MIG_RTPS_INFO_DST, eFlag(c), MIG_GENERATOR_INFO_OBJECT_ID,
                          call->status, call->logFlag, call->worker, __func__, [&](Writer &w) {
                              w.be32(p.hostId);
                              w.be32(p.appId);
                              w.be32(p.instanceId);
                              return true;
                          })) {
            return 0;
        }
    }
    return MIGGeneratorContext_addGap(
        c, readerObjectId, writerObjectId, gap,
        MIGGeneratorSubmessageCall_in({nullptr, call->status, call->logFlag, call->worker}));
}

int32_t MIGGeneratorContext_addHeartbeat(struct MIGGeneratorContext *c, uint32_t readerObjectId,
                                         uint32_t writerObjectId, const struct MIGGeneratorHeartbeat *heartbeat,
                                         const struct MIGGeneratorSubmessageCall *call) ORX_NOEXCEPT
{
    uint8_t id = 0;
    int32_t size = 0;
    // The kind sets the id and the length: header, two object ids, two sequence numbers and the
    // count make 32 octets, and the batch and session kinds add a second pair of sequence numbers
    // for 48. An unknown kind fails without a status, so it is not retried.
    switch (heartbeat->kind) {
    case MIG_GENERATOR_HEARTBEAT_KIND_NORMAL:
        id = MIG_RTPS_HEARTBEAT;
        size = MIG_RTPS_HEARTBEAT_SIZE;
        break;
    case MIG_GENERATOR_HEARTBEAT_KIND_BATCH:
        id = MIG_RTPS_HEARTBEAT_BATCH;
        size = MIG_RTPS_HEARTBEAT_BATCH_SIZE;
        break;
    case MIG_GENERATOR_HEARTBEAT_KIND_SESSION:
        id = MIG_RTPS_HEARTBEAT_SESSION;
        size = MIG_RTPS_HEARTBEAT_BATCH_SIZE;
        break;
    default: return 0;
    }
    // The longer kinds must have their second pair on the wire even if the caller has none; zeros
    // take its place.
    const VRAKSequenceNumber unknown = {0, 0};
    return writeScratch(c, size, id, withE(c, heartbeat->flags), writerObjectId, call->status, call->logFlag,
                        call->worker, __func__, [&](Writer &w) {
                            w.be32(readerObjectId);
                            w.be32(writerObjectId);
                            w.sn(*heartbeat->firstSn);
                            w.sn(*heartbeat->lastSn);
                            if (heartbeat->kind != MIG_GENERATOR_HEARTBEAT_KIND_NORMAL) {
                                w.sn(heartbeat->secondFirstSn != nullptr ? *heartbeat->secondFirstSn : unknown);
                                w.sn(heartbeat->secondLastSn != nullptr ? *heartbeat->secondLastSn : unknown);
                            }
                            w.u32((uint32_t)heartbeat->count);
                            return true;
                        });
}

int32_t MIGGeneratorContext_addHeartbeatVirtual(struct MIGGeneratorContext *c, uint8_t flags, uint32_t readerObjectId,
                                                uint32_t writerObjectId, struct MIGRtpsWriterInfoList *list,
                                                int32_t count,
                                                const struct MIGGeneratorSubmessageCall *call) ORX_NOEXCEPT
{
    // Goes in with the caller's flags and comes back with those that describe the list's form.
    // Both the body and the header use this copy, so they agree.
    uint8_t listFlags = flags;
    const uint32_t listSize = MIGRtpsWriterInfoList_getSerializedSizeAndFlags(list, &listFlags);
    // All bits set is the sign of a list that cannot be written; taken as a size it would be
    // absurdly large.
    if (listSize == 0xFFFFFFFFu) {
        MIG_GENERATOR_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_PRECONDITION_FAILURE_s, "writer info list");
        return 0;
    }
    const bool none = (listFlags & MIG_RTPS_HEARTBEAT_VIRTUAL_FLAG_NO_VIRTUAL_WRITERS) != 0;
    const bool several = (listFlags & MIG_RTPS_HEARTBEAT_VIRTUAL_FLAG_SEVERAL_WRITERS) != 0;
    const bool guids = (listFlags & MIG_RTPS_HEARTBEAT_VIRTUAL_FLAG_GUID_PER_VIRTUAL_WRITER) != 0;
    return writeScratch(c, 16 + (int64_t)listSize, MIG_RTPS_HEARTBEAT_VIRTUAL, withE(c, listFlags), writerObjectId,
                        call->status, call->logFlag, call->worker, __func__, [&](Writer &w) {
                            w.be32(readerObjectId);
                            w.be32(writerObjectId);
                            // When all virtual writers share one GUID it stands once in front of
                            // the list. It is taken from the first writer info that has a virtual
                            // writer, since earlier ones may have none.
                            if (!none && !guids) {
                                const MIGRtpsVirtualWriterInfo *common = nullptr;
                                for (MIGRtpsWriterInfo *wi = MIGRtpsWriterInfoList_getFirstWriterInfo(list);
                                     wi != nullptr && common == nullptr;
                                     wi = MIGRtpsWriterInfoList_getNextWriterInfo(list)) {
                                    common = MIGRtpsWriterInfo_getFirstVirtualWriterInfo(wi);
                                }
                                // Without a virtual writer there is no GUID for the field, so the
                                // body fails and the submessage is given up.
                                if (common == nullptr) return false;
                                w.guid(common->virtualGuid);
                            }
                            if (several) w.u32((uint32_t)MIGRtpsWriterInfoList_getWriterInfoListSize(list));
                            // The traversal state is kept in the list, so a loop must start with
                            // getFirst and may not be nested in another over the same list. Two
                            // writers with one virtual writer each and a GUID per virtual writer
                            // fill 4 + 2 * (4 + 4 + 16 + 32) = 116 octets, and the submessage has
                            // 132.
                            for (MIGRtpsWriterInfo *wi = MIGRtpsWriterInfoList_getFirstWriterInfo(list); wi != nullptr;
                                 wi = MIGRtpsWriterInfoList_getNextWriterInfo(list)) {
                                if (several) w.be32(wi->writerGuid.objectId);
                                // Written even when the count is 0; only a list without any
                                // virtual writers leaves the field out.
                                if (!none) w.u32(MIGRtpsWriterInfo_getVirtualWriterInfoListSize(wi));
                                for (MIGRtpsVirtualWriterInfo *v = MIGRtpsWriterInfo_getFirstVirtualWriterInfo(wi);
                                     v != nullptr; v = MIGRtpsWriterInfo_getNextVirtualWriterInfo(wi)) {
                                    if (guids) w.guid(v->virtualGuid);
                                    w.sn(v->lastReceivedVirtualSn);
                                    w.sn(v->lastAvailableVirtualSn);
                                    w.sn(v->lastReceivedRtpsSn);
                                    w.sn(v->lastAvailableRtpsSn);
                                }
                            }
                            w.u32((uint32_t)count);
                            return true;
                        });
}

int32_t MIGGeneratorContext_addAck(struct MIGGeneratorContext *c, uint32_t readerObjectId, uint32_t writerObjectId,
                                   const struct MIGGeneratorAck *ack,
                                   const struct MIGGeneratorSubmessageCall *call) ORX_NOEXCEPT
{
    MIGRtpsBitmap fromOne;
    // fromOne is part of this frame because snState may point at it until the body has been
    // written.
    const MIGRtpsBitmap *const snState = ackSetFromOne(ack->snState, &fromOne);
    // Measured on the set that is really sent: moving the base up to 1 can shorten it, and the
    // size in the header has to fit the shorter one.
    const uint32_t setSize = MIGRtpsBitmap_getSerializedSize(snState);
    const int32_t size = 16 + (int32_t)setSize;
    if (call->outSize != nullptr) *call->outSize = size;
    // Tested before the kind, so a full message is reported as such; writeScratch makes the check
    // again for itself.
    if (!checkSpace(c, size, size, 0, call->status, call->logFlag, __func__)) return 0;
    const uint8_t id = ack->kind == MIG_GENERATOR_ACK_KIND_NORMAL    ? MIG_RTPS_ACK
                       : ack->kind == MIG_GENERATOR_ACK_KIND_BATCH   ? MIG_RTPS_ACK_BATCH
                       : ack->kind == MIG_GENERATOR_ACK_KIND_SESSION ? MIG_RTPS_ACK_SESSION
                                                                     : 0;
    if (id == 0) {
        MIG_GENERATOR_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    // Passes the reader's object id as the sender's, where GAP and HEARTBEAT pass the writer's,
    // since an ACKNACK comes from the reader side. The same holds for NACK_FRAG and APP_ACK.
    return writeScratch(c, size, id, withE(c, ack->flags), readerObjectId, call->status, call->logFlag, call->worker,
                        __func__, [&](Writer &w) {
                            w.be32(readerObjectId);
                            w.be32(writerObjectId);
                            if (!w.room(setSize)) return false;
                            w.p += MIGRtpsBitmap_serialize(snState, w.p, setSize, w.swap);
                            w.u32((uint32_t)ack->count);
                            return true;
                        });
}

int32_t MIGGeneratorContext_addNackFrag(struct MIGGeneratorContext *c, uint32_t readerObjectId, uint32_t writerObjectId,
                                        const struct MIGGeneratorNackFrag *nackFrag,
                                        const struct MIGGeneratorSubmessageCall *call) ORX_NOEXCEPT
{
    const uint32_t setSize = MIGRtpsFragmentBitmap_getSerializedSize(nackFrag->fragmentState);
    // The fixed 24 octets are 4 of header, 8 of object ids, 8 for the sequence number and 4 for
    // the count behind the set.
    const int32_t size = 24 + (int32_t)setSize;
    if (call->outSize != nullptr) *call->outSize = size;
    return writeScratch(c, size, MIG_RTPS_NACK_FRAG, withE(c, nackFrag->flags), readerObjectId, call->status,
                        call->logFlag, call->worker, __func__, [&](Writer &w) {
                            w.be32(readerObjectId);
                            w.be32(writerObjectId);
                            w.sn(*nackFrag->writerSn);
                            if (!w.room(setSize)) return false;
                            w.p += MIGRtpsFragmentBitmap_serialize(nackFrag->fragmentState, w.p, setSize, w.swap);
                            w.u32((uint32_t)nackFrag->count);
                            return true;
                        });
}

/* ---- APP_ACK and APP_ACK_CONF ------------------------------------------------------------------ */

int32_t MIGGeneratorContext_addAppAck(struct MIGGeneratorContext *c, uint8_t flags, uint32_t readerObjectId,
                                      uint32_t writerObjectId, struct MIGRtpsAppAck *appAck,
                                      const struct MIGGeneratorSubmessageCall *call) ORX_NOEXCEPT
{
    const uint32_t size = MIGRtpsAppAck_getSerializedSize(appAck);
    if (call->outSize != nullptr) *call->outSize = (int32_t)size;
    // Taken before the body runs and written as the number of records. If the walk below yields
    // another number, the octets do not add up and writeScratch refuses the submessage.
    const uint32_t virtualWriters = MIGRtpsAppAck_getVirtualWriterCount(appAck);
    return writeScratch(
        c, size, MIG_RTPS_APP_ACK, withE(c, flags), readerObjectId, call->status, call->logFlag, call->worker, __func__,
        [&](Writer &w) {
            w.be32(readerObjectId);
            w.be32(writerObjectId);
            w.u32(virtualWriters);
            for (MIGRtpsAppAckPerVirtualWriter *r = MIGRtpsAppAck_getFirstVirtualWriter(appAck); r != nullptr;
                 r = MIGRtpsAppAck_getNextVirtualWriter(appAck)) {
                // Each virtual writer's intervals are walked twice, because their number and
                // length stand in front of them on the wire. The length starts at 4 for the value
                // written behind the intervals.
                uint32_t intervals = 0, octets = 4;
                for (MIGRtpsAppAckInterval *i = MIGRtpsAppAckPerVirtualWriter_getFirstInterval(r, call->worker);
                     i != nullptr; i = MIGRtpsAppAckPerVirtualWriter_getNextInterval(r, call->worker)) {
                    // Response data counts only if it is marked as present and not empty. The
                    // second walk uses the same rule, and both must stay alike or the announced
                    // length is wrong.
                    const int32_t l =
                        i->hasResponseData && i->interval.userData.length > 0 ? i->interval.userData.length : 0;
                    ++intervals;
                    // An interval has 16 octets of sequence numbers, 2 of flags and 2 of length,
                    // then its response filled up to a multiple of 4. Two intervals, one with a
                    // 5-octet response, give 4 + 20 + 8 + 20 = 52.
                    octets += 20u + (uint32_t)round4(l);
                }
                // Both figures go into 16-bit fields; larger ones would be cut off and mislead the
                // receiver, so the submessage fails instead.
                if (intervals > 0xFFFFu || octets > 0xFFFFu) return false;
                w.guid(r->virtualGuid);
                w.u16((uint16_t)intervals);
                w.u16((uint16_t)octets);
                for (MIGRtpsAppAckInterval *i = MIGRtpsAppAckPerVirtualWriter_getFirstInterval(r, call->worker);
                     i != nullptr; i = MIGRtpsAppAckPerVirtualWriter_getNextInterval(r, call->worker)) {
                    const int32_t l =
                        i->hasResponseData && i->interval.userData.length > 0 ? i->interval.userData.length : 0;
                    w.sn(i->interval.firstSn);
                    w.sn(i->interval.lastSn);
                    w.be16(i->hasResponseData ? 0 : MIG_RTPS_APP_ACK_INTERVAL_FLAG_NO_RESPONSE);
                    // The length without padding, so that the receiver can tell the response from
                    // the zeros behind it.
                    w.u16((uint16_t)l);
                    w.octets(i->interval.userData.pointer, l);
                    w.zeros(round4(l) - l);
                }
                w.u32(r->virtualWriterValue);
            }
            return true;
        });
}

int32_t MIGGeneratorContext_addAppAckConf(struct MIGGeneratorContext *c, uint8_t flags, uint32_t readerObjectId,
                                          uint32_t writerObjectId, struct MIGRtpsAppAck *appAck,
                                          const struct MIGGeneratorSubmessageCall *call) ORX_NOEXCEPT
{
    const uint32_t virtualWriters = MIGRtpsAppAck_getVirtualWriterCount(appAck);
    // Header, object ids and count make 16 octets, and a virtual writer adds a GUID and a value
    // with 20: three of them give 76.
    const int64_t size = 16 + 20 * (int64_t)virtualWriters;
    if (call->outSize != nullptr) *call->outSize = (int32_t)(size > INT32_MAX ? INT32_MAX : size);
    return writeScratch(
        c, size, MIG_RTPS_APP_ACK_CONF, withE(c, flags), writerObjectId, call->status, call->logFlag, call->worker,
        __func__, [&](Writer &w) {
            w.be32(readerObjectId);
            w.be32(writerObjectId);
            w.u32(virtualWriters);
            MIGRtpsAppAckPerVirtualWriter *r = nullptr;
            // Runs by the count already written, not until the list ends. A list that ends early
            // is logged and fails, since the receiver would look for more records than there are.
            for (uint32_t i = 0; i < virtualWriters; ++i) {
                r = i == 0 ? MIGRtpsAppAck_getFirstVirtualWriter(appAck) : MIGRtpsAppAck_getNextVirtualWriter(appAck);
                if (r == nullptr) {
                    // The name is spelled out because __func__ inside the lambda would name the
                    // lambda's own call operator.
                    MIG_GENERATOR_LOG(ORX_LOG_BIT_WARNING, "MIGGeneratorContext_addAppAckConf", ORX_LOG_GET_FAILURE_s,
                                      i == 0 ? "first virtual writer" : "next virtual writer");
                    return false;
                }
                w.guid(r->virtualGuid);
                w.u32(r->virtualWriterValue);
            }
            return true;
        });
}

/* ---- Data submessages ----------------------------------------------------------------------------- */

namespace {

/* DATA (Session false) or DATA_SESSION: the fixed part in the scratch
 * buffer, the inline QoS and the serialized data as gather entries. */
template <bool Session>
int32_t addDataOrSession(MIGGeneratorContext *c, uint32_t readerObjectId, uint32_t writerObjectId,
                         const MIGGeneratorSample *s, int32_t dataIndex, const MIGGeneratorSubmessageCall *call,
                         const char *method)
{
    constexpr int32_t fixed = Session ? 32 : 24;
    DataShape d;
    if (!shapeOfData<Session>(s, dataIndex, &d)) {
        MIG_GENERATOR_LOG(ORX_LOG_BIT_ERROR, method, ORX_LOG_PRECONDITION_FAILURE_s, "serialized data");
        return 0;
    }
    const int64_t size = d.size;
    // Set before the space check, so the callers can name the size in their log when it does not
    // fit.
    if (call->outSize != nullptr) *call->outSize = (int32_t)(size > INT32_MAX ? INT32_MAX : size);
    // The full size counts against the message, but only the fixed part against scratch, as the
    // inline QoS and the data stay in the caller's buffers.
    if (!checkSpace(c, size, fixed, d.entries, call->status, call->logFlag, method)) return 0;
    /* As in writeScratch: a plain submessage keeps no rollback mark. */
    SubmessageMark mark;
    const bool plain = plainSubmessage(c, size);
    if (__builtin_expect(!plain, 0)) beginSubmessage(c, &mark);
    putData<Session>(c, s, d, readerObjectId, writerObjectId);
    // The taint is confined to a DATA for no particular reader (object id 0) that carries data.
    if (!Session && c->securityProperty != nullptr && c->securityProperty->taintData && readerObjectId == 0 &&
        d.data.length > 0) {
        char *position = taintPositionOf(d.data, s->sn);
        if (position != nullptr) {
            // Has to be set before endSubmessage: processSubmessage knows by the difference from
            // the mark that the position belongs to this submessage and moves it into the encoded
            // octets.
            c->taintPosition = position;
            c->taintedDataLength = d.data.length;
        }
    }
    constexpr uint8_t id = Session ? MIG_RTPS_DATA_SESSION : MIG_RTPS_DATA;
    return endSubmessage(c, plain ? nullptr : &mark, id, writerObjectId, size, true, call->status, call->worker,
                         method);
}

} // namespace

int32_t MIGGeneratorContext_addData(struct MIGGeneratorContext *c, uint32_t readerObjectId, uint32_t writerObjectId,
                                    const struct MIGGeneratorSample *sample, int32_t dataIndex,
                                    const struct MIGGeneratorSubmessageCall *call) ORX_NOEXCEPT
{
    return addDataOrSession<false>(c, readerObjectId, writerObjectId, sample, dataIndex, call, __func__);
}

int32_t MIGGeneratorContext_addDataSession(struct MIGGeneratorContext *c, uint32_t readerObjectId,
                                           uint32_t writerObjectId, const struct MIGGeneratorSample *sample,
                                           int32_t dataIndex,
                                           const struct MIGGeneratorSubmessageCall *call) ORX_NOEXCEPT
{
    return addDataOrSession<true>(c, readerObjectId, writerObjectId, sample, dataIndex, call, __func__);
}

int32_t MIGGeneratorContext_addDataBatch(struct MIGGeneratorContext *c, uint32_t readerObjectId,
                                         uint32_t writerObjectId, const struct MIGGeneratorSample *s, int32_t dataIndex,
                                         const struct MIGGeneratorSubmessageCall *call) ORX_NOEXCEPT
{
    static const int32_t FIXED = 40;
    const bool qos = qosPresent(s);
    // Sample infos and data share one index: each batch has an entry in both arrays.
    const VRAKBuffer infos =
        s->batchSampleInfos != nullptr && dataIndex >= 0 ? s->batchSampleInfos[dataIndex] : VRAKBuffer{0, nullptr};
    const VRAKBuffer data = dataOf(s, dataIndex);
    // Both buffers are checked before the message is touched. An empty one may have a null
    // pointer, as it is not appended below.
    if (infos.length < 0 || data.length < 0 || (infos.length > 0 && infos.pointer == nullptr) ||
        (data.length > 0 && data.pointer == nullptr)) {
        MIG_GENERATOR_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_PRECONDITION_FAILURE_s, "batch buffers");
        return 0;
    }
    // With 16 octets of sample infos, 200 of data and no inline QoS the submessage has 40 + 16 +
    // 200 = 256 octets.
    const int64_t size = FIXED + (int64_t)infos.length + data.length + (qos ? s->inlineQos.length : 0);
    if (call->outSize != nullptr) *call->outSize = (int32_t)(size > INT32_MAX ? INT32_MAX : size);
    // Asks for the entries of both buffers even if one is empty, so at worst one entry more than
    // needed is required.
    if (!checkSpace(c, size, FIXED, qos ? 3 : 2, call->status, call->logFlag, __func__)) return 0;
    SubmessageMark mark;
    beginSubmessage(c, &mark);
    c->swapBytes = (s->flags & MIG_RTPS_FLAG_E) ? 0 : 1;
    char *p = c->cursor;
    storeHeader(p, MIG_RTPS_DATA_BATCH, s->flags, size, c->swapBytes);
    store16(p + 4, s->extraFlags, c->swapBytes);
    // 40 octets of fixed part less the 8 up to the end of this field, so it leads to the inline
    // QoS as in DATA.
    store16(p + 6, 32, c->swapBytes);
    storeBE32(p + 8, readerObjectId);
    storeBE32(p + 12, writerObjectId);
    storeSn(p + 16, s->sn, c->swapBytes);
    storeSn(p + 24, s->secondSn, c->swapBytes);
    store32(p + 32, (uint32_t)s->batchLastSnOffset, c->swapBytes);
    store32(p + 36, (uint32_t)s->batchSampleCount, c->swapBytes);
    commitScratch(c, FIXED);
    // Each of the three entries may be missing, so a comparison with the index from before tells
    // whether any was added and a new scratch entry has to be opened.
    const int32_t before = c->currentGatherIndex;
    if (qos) appendGather(c, s->inlineQos.pointer, s->inlineQos.length);
    if (infos.length > 0) appendGather(c, infos.pointer, infos.length);
    if (data.length > 0) appendGather(c, data.pointer, data.length);
    if (c->currentGatherIndex != before) openGather(c);
    return endSubmessage(c, &mark, MIG_RTPS_DATA_BATCH, writerObjectId, size, true, call->status, call->worker,
                         __func__);
}

int32_t MIGGeneratorContext_addDataFragEx(struct MIGGeneratorContext *c, uint32_t readerObjectId,
                                          uint32_t writerObjectId, const struct MIGGeneratorDataFrag *frag,
                                          const struct MIGGeneratorSubmessageCall *call) ORX_NOEXCEPT
{
    static const char *const METHOD = "MIGGeneratorContext_addDataFragEx";
    *call->status = MIG_GENERATOR_STATUS_FRAGMENT;
    // Zero from the start, so a caller that gets a failure from here on does not count fragments
    // that were not written.
    if (frag->fragmentsWritten != nullptr) *frag->fragmentsWritten = 0;
    const VRAKBuffer data = dataOf(frag->sample, frag->dataIndex);
    const int64_t L = data.length;
    int64_t F = frag->sample->fragmentSize;
    // A sample smaller than one fragment is sent with its own length as fragment size: 500 octets
    // with fragments of 1000 give F = 500.
    if (L < F) F = L;
    // The fragment size goes into a 16-bit field, and fragment numbers count from 1; a lower
    // number would place the offset in front of the data.
    if (data.pointer == nullptr || L <= 0 || F <= 0 || F > 0xFFFF || frag->fragmentCount <= 0 ||
        frag->firstFragmentNumber < 1) {
        MIG_GENERATOR_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_PRECONDITION_FAILURE_s, "fragment arguments");
        return 0;
    }
    // Fragment 3 with F = 1000 starts at 1000 * 2 = 2000. The product is formed in 64 bits.
    const int64_t offset = F * (int64_t)(frag->firstFragmentNumber - 1);
    const int64_t remaining = L - offset;
    if (remaining <= 0) {
        MIG_GENERATOR_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_PRECONDITION_FAILURE_s, "first fragment past the data");
        return 0;
    }
    uint8_t flags;
    // The sample's flags either are DATA_FRAG flags already or those of a DATA. In the second case
    // the bits mean different things: D is dropped, and K is carried over to the place where D
    // was.
    if (frag->sampleFlagsAreFragFlags) {
        flags = (uint8_t)(frag->sample->flags & ~MIG_RTPS_DATA_FLAG_K);
    } else {
        flags = (uint8_t)(frag->sample->flags & ~(MIG_RTPS_DATA_FLAG_D | MIG_RTPS_DATA_FLAG_K));
        if (frag->sample->flags & MIG_RTPS_DATA_FLAG_K) flags |= MIG_RTPS_DATA_FLAG_D;
    }
    // The inline QoS goes with the first fragment only; later submessages of the same sample drop
    // the flag so that the receiver does not look for it.
    if (frag->firstFragmentNumber > 1) flags &= (uint8_t)~MIG_RTPS_DATA_FLAG_Q;
    // 24 octets as in DATA and 12 for the fragment fields; the long form has a second sequence
    // number of 8 more.
    const int32_t base = frag->longForm ? 44 : 36;
    int64_t fixed = base;
    /* Room for the fixed part and up to three padding octets. */
    if (scratchFree(c) < base + 3) {
        *call->status = MIG_GENERATOR_STATUS_NO_SPACE;
        if (call->logFlag) {
            MIG_GENERATOR_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_INSUFFICIENT_SPACE_FAILURE_TEMPLATE,
                                    "Scratch buffer. writerObjectId: %x. Maximum scratch buffer size: %d. Current "
                                    "scratch buffer size: %d. New submessage size: %d.\n\tIf this problem persists, "
                                    "consider increasing 'gather_send_buffer_count_max'.\n",
                                    (unsigned)writerObjectId, (int)c->scratchBufferSize, (int)scratchUsed(c),
                                    (int)base);
        }
        return 0;
    }
    const bool withQ = (flags & MIG_RTPS_DATA_FLAG_Q) != 0;
    const bool qos = withQ && frag->sample->inlineQos.pointer != nullptr && frag->sample->inlineQos.length > 0;
    // Gather entries besides padding: the data, and the inline QoS when there is one.
    const int32_t e = qos ? 2 : 1;
    if (qos) fixed += frag->sample->inlineQos.length;
    // With inline QoS the fixed part may be long, so entries and message room are tested for it
    // before the fragments are shared out. This lets the log name the QoS as what did not fit.
    if (withQ) {
        if (c->currentGatherIndex + e >= c->messageGatherBufferCountMax ||
            c->encodedBufferCount + e >= c->messageGatherBufferCountMax) {
            *call->status = MIG_GENERATOR_STATUS_NO_SPACE;
            if (call->logFlag) {
                MIG_GENERATOR_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_INSUFFICIENT_SPACE_FAILURE_TEMPLATE,
                                        "Gather send buffers for optional RTPS parameters. writerObjectId: %x. Extra "
                                        "gather buffer count: %d. Current gather buffer index: %d. Maximum gather "
                                        "buffer count: %d.\n\tIf this problem persists, consider increasing "
                                        "'gather_send_buffer_count_max'.\n",
                                        (unsigned)writerObjectId, (int)e, (int)c->currentGatherIndex,
                                        (int)c->messageGatherBufferCountMax);
            }
            return 0;
        }
        // Tested twice because two lengths grow apart: the plain one, and the estimate with
        // encoding, from which the overhead of this submessage has to be kept free as well.
        if ((int64_t)c->messageSizeMax - c->messageLength < fixed ||
            (int64_t)c->messageSizeMax - c->submessageOverhead - c->estimatedMessageLength < fixed) {
            *call->status = MIG_GENERATOR_STATUS_NO_SPACE;
            if (call->logFlag) {
                MIG_GENERATOR_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_INSUFFICIENT_SPACE_FAILURE_TEMPLATE,
                                        "Message size. writerObjectId: %x. New submessage size: %d. Current message "
                                        "size: %d. Effective maximum message size: %d.\n\tIf this problem persists, "
                                        "consider increasing 'message_size_max'.\n",
                                        (unsigned)writerObjectId, (int)fixed, (int)c->messageLength,
                                        (int)c->messageSizeMax);
            }
            return 0;
        }
    }
    // Octets left for fragment data and its padding after all overhead. It may be negative, which
    // the branch below turns into no fragments at all.
    const int64_t available = (int64_t)c->messageSizeMax - c->estimatedMessageLength - c->submessageOverhead - fixed;
    const int64_t asked = (int64_t)frag->fragmentCount * F;
    int64_t put = 0, octets = 0;
    bool partial = false;
    // The rest of the sample does not fit, so only whole fragments are taken: every fragment but
    // the last of a sample must have the full size.
    if (available < round4(remaining)) {
        int64_t k = available > 0 ? available / F : 0;
        // The padding needs room too. With 2003 octets available and F = 1001 two fragments have
        // 2002 octets but take 2004 with padding, so only one is sent.
        if (k > 0 && round4(k * F) > available) --k;
        if (k <= 0) {
            *call->status = MIG_GENERATOR_STATUS_NO_SPACE;
            if (call->logFlag) {
                MIG_GENERATOR_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_INSUFFICIENT_SPACE_FAILURE_TEMPLATE,
                                        "No fragments fit. writerObjectId: %x. Available space: %d. Fragment size: %d. "
                                        "Effective maximum message size: %d. Estimated message size: %d. New "
                                        "submessage size: %d. Maximum encoded submessage overhead: %d.\n\tIf this "
                                        "problem persists, consider increasing "
                                        "'dds.participant.protocol.rtps_overhead'.\n",
                                        (unsigned)writerObjectId, (int)available, (int)F, (int)c->messageSizeMax,
                                        (int)c->estimatedMessageLength, (int)fixed, (int)c->submessageOverhead);
            }
            return 0;
        }
        // Fewer fit than were asked for: the message is then full and is flushed at the end. If
        // the caller asked for no more than fit, the message stays open.
        if (k < frag->fragmentCount) {
            put = k;
            octets = k * F;
            partial = true;
        } else {
            put = frag->fragmentCount;
            octets = asked;
        }
    } else {
        // Rounded up, so a short last fragment counts: 2500 octets left with F = 1000 are 3
        // fragments.
        const int64_t n = (remaining + F - 1) / F;
        if (frag->fragmentCount < n) {
            put = frag->fragmentCount;
            octets = asked;
        } else {
            put = n;
            // The last fragment ends with the sample, so 2500 octets are sent here and not 3 *
            // 1000.
            octets = remaining;
        }
    }
    if (octets > remaining) octets = remaining;
    // The number of fragments goes into a 16-bit field.
    if (put > 0xFFFF) {
        MIG_GENERATOR_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_PRECONDITION_FAILURE_s, "more than 65535 fragments");
        return 0;
    }
    // Fills the submessage up to a multiple of 4: 2002 octets get 2 more, 2004 get none.
    const int32_t padding = (int32_t)((4 - (octets & 3)) & 3);
    if (padding > 0) {
        // Padding is a gather entry of its own behind the data, and the scratch entry opened
        // afterwards needs a place too. Without padding, checkSpace is called with sizes of 0, as
        // these have been dealt with, and looks at the entries alone.
        if (c->currentGatherIndex + e + 1 >= c->messageGatherBufferCountMax ||
            c->encodedBufferCount + e + 2 >= c->messageGatherBufferCountMax ||
            c->currentGatherIndex + e + 2 >= c->gatherBufferCapacity) {
            *call->status = MIG_GENERATOR_STATUS_NO_SPACE;
            if (call->logFlag) {
                MIG_GENERATOR_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_INSUFFICIENT_SPACE_FAILURE_TEMPLATE,
                                        "Gather send buffers for data padding. writerObjectId: %x. Extra gather buffer "
                                        "count: %d. Current gather buffer index: %d. Maximum gather buffer count: "
                                        "%d.\n\tIf this problem persists, consider increasing "
                                        "'gather_send_buffer_count_max'.\n",
                                        (unsigned)writerObjectId, (int)(e + 1), (int)c->currentGatherIndex,
                                        (int)c->messageGatherBufferCountMax);
            }
            return 0;
        }
    } else if (!checkSpace(c, 0, 0, e, call->status, call->logFlag, METHOD)) {
        return 0;
    }

    // With the short form, no inline QoS and 2002 octets of data the submessage has 36 + 2002 + 2
    // = 2040 octets.
    const int64_t size = fixed + octets + padding;
    if (call->outSize != nullptr) *call->outSize = (int32_t)size;
    SubmessageMark mark;
    beginSubmessage(c, &mark);
    c->swapBytes = (frag->sample->flags & MIG_RTPS_FLAG_E) ? 0 : 1;
    const uint8_t id = frag->longForm ? MIG_RTPS_DATA_FRAG_SESSION : MIG_RTPS_DATA_FRAG;
    char *p = c->cursor;
    storeHeader(p, id, flags, size, c->swapBytes);
    storeBE16(p + 4, frag->sample->extraFlags);
    // Leads from behind this field to the inline QoS or the data: 28 in the short form, 36 in the
    // long one.
    store16(p + 6, (uint16_t)(base - 8), c->swapBytes);
    storeBE32(p + 8, readerObjectId);
    storeBE32(p + 12, writerObjectId);
    storeSn(p + 16, frag->sample->sn, c->swapBytes);
    int32_t at = 24;
    if (frag->longForm) {
        storeSn(p + 24, frag->sample->secondSn, c->swapBytes);
        at = 32;
    }
    // The fragment fields follow the sequence numbers, so they start at 24 or, behind the second
    // number of the long form, at 32.
    store32(p + at, (uint32_t)frag->firstFragmentNumber, c->swapBytes);
    store16(p + at + 4, (uint16_t)put, c->swapBytes);
    // The size in use, which for a small sample is its own length and not the fragmentSize of the
    // sample.
    store16(p + at + 6, (uint16_t)F, c->swapBytes);
    // The length of the whole sample, so the receiver can tell how many fragments there are and
    // how long the last is.
    store32(p + at + 8, (uint32_t)L, c->swapBytes);
    commitScratch(c, base);
    if (qos) appendGather(c, frag->sample->inlineQos.pointer, frag->sample->inlineQos.length);
    // No octets are copied: the entry points into the serialized data at the first fragment sent.
    appendGather(c, data.pointer + offset, (int32_t)octets);
    if (padding > 0) {
        /* The pad octets are copies of the first octets of the serialized
         * data, written into the scratch buffer (zeros past a shorter
         * sample), so no entry points outside the caller'frag->sample data. */
        ++c->currentGatherIndex;
        // Filled in by hand because this entry lies in scratch. It must start at the cursor where
        // the fixed part ended, beyond what commitScratch has claimed.
        c->gatherBuffers[c->currentGatherIndex].pointer = c->cursor;
        c->gatherBuffers[c->currentGatherIndex].length = padding;
        for (int32_t i = 0; i < padding; ++i) c->cursor[i] = i < L ? data.pointer[i] : 0;
        // Cursor and message length have to be moved before openGather, or the next scratch entry
        // would start on the padding and overwrite it.
        c->cursor += padding;
        c->messageLength += padding;
    }
    openGather(c);
    if (frag->fragmentsWritten != nullptr) *frag->fragmentsWritten = (int32_t)put;
    if (!endSubmessage(c, &mark, id, writerObjectId, size, true, call->status, call->worker, METHOD)) return 0;
    // The caller goes on with the remaining fragments by a new call, which starts in an empty
    // message. A failed flush gets its own status, so it is not mistaken for lack of space and
    // tried again.
    if (partial) {
        if (!MIGGeneratorContext_flush(c, call->worker)) {
            *call->status = MIG_GENERATOR_STATUS_FLUSH_FAILED;
            return 0;
        }
    }
    return 1;
}

/* ---- Public adders -------------------------------------------------------------------------------- */

namespace {

/* INFO_DST then the submessage; on NO_SPACE, flush and once more with logs. */
template <typename Add>
int32_t addToDestination(MIGGenerator *g, const MIGRtpsGuid *guid, MIGGeneratorSecurityRemoteEndpoint *remote,
                         VRAKWorker *worker, Add add)
{
    // Each thread of control works on the context its worker gives; without one nothing can be
    // built.
    MIGGeneratorContext *c = MIGGenerator_getContext(g, worker);
    if (c == nullptr) return 0;
    const MIGRtpsGuidPrefix destination = prefixOf(*guid);
    int32_t status = 0;
    // The first try runs with logging off, since a message that has just become full is an
    // everyday case and no error.
    if (MIGGeneratorContext_addInfoDestination(c, 0, &destination, remote,
                                               MIGGeneratorSubmessageCall_in({nullptr, &status, 0, worker})) &&
        add(c, &status, 0)) {
        return 1;
    }
    // Other failures would come back in a fresh message as well, so they end here, and what was
    // gathered stays in the message.
    if (status != MIG_GENERATOR_STATUS_NO_SPACE) return 0;
    if (!MIGGeneratorContext_flush(c, worker)) return 0;
    status = 0;
    // Both steps are repeated, because the destination given in the old message does not hold for
    // the new one. The add function may thus run twice and must start from the beginning each
    // time, as the list walks do with getFirst.
    return MIGGeneratorContext_addInfoDestination(c, 0, &destination, remote,
                                                  MIGGeneratorSubmessageCall_in({nullptr, &status, 1, worker})) &&
                   add(c, &status, 1)
               ? 1
               : 0;
}

uint8_t timestampFlags(const MIGGeneratorSample *s)
{
    // Only the lowest bit of hasSourceTimestamp counts. A sample without a timestamp asks for the
    // invalidating form, so that it does not inherit that of the sample before it.
    return (s->hasSourceTimestamp & 1) ? (uint8_t)0 : (uint8_t)MIG_RTPS_INFO_TS_FLAG_INVALIDATE;
}

/* INFO_DST, INFO_TS as needed, then the data submessage; retried once. */
template <typename Add>
int32_t addDataToDestination(MIGGeneratorContext *c, const MIGRtpsGuid *guid,
                             MIGGeneratorSecurityRemoteEndpoint *remote, const MIGGeneratorSample *s,
                             VRAKWorker *worker, bool *retryFailed, Add add)
{
    const MIGRtpsGuidPrefix destination = prefixOf(*guid);
    const uint8_t tsFlags = timestampFlags(s);
    const ORXNtpTime *ts = (s->hasSourceTimestamp & 1) ? &s->sourceTimestamp : nullptr;
    *retryFailed = false;
    // Two passes at most, the second with logging. The need for an INFO_TS is asked in each pass
    // anew, since a flush in between changes what the receiver is assumed to know.
    for (int32_t logFlag = 0; logFlag <= 1; ++logFlag) {
        int32_t status = 0;
        if (MIGGeneratorContext_addInfoDestination(
                c, 0, &destination, remote, MIGGeneratorSubmessageCall_in({nullptr, &status, logFlag, worker})) &&
            (!MIGGeneratorContext_needInfoTimestamp(c, tsFlags, ts) ||
             MIGGeneratorContext_addInfoTimestamp(
                 c, tsFlags, ts, MIGGeneratorSubmessageCall_in({nullptr, &status, logFlag, worker}))) &&
            add(c, &status, logFlag)) {
            return 1;
        }
        // retryFailed becomes true on any failure that ends the loop here, also when the first
        // pass failed for a reason other than space. Only a failed flush returns with false, so
        // the callers then leave out their log about data that could not be added.
        if (logFlag == 1 || status != MIG_GENERATOR_STATUS_NO_SPACE) break;
        if (!MIGGeneratorContext_flush(c, worker)) return 0;
    }
    *retryFailed = true;
    return 0;
}

/* A DATA's first attempt in one step, in the common case: a security
 * property, if any, that protects nothing and taints nothing, no
 * per-submessage processing, a DATA below the oversize limit and the
 * INFO_DST (when the destination changes), the INFO_TS (when needed) and
 * the DATA fitting together. Then it writes the same octets and leaves the
 * same state as the three writers in turn, which would each find their own
 * part fitting, with one space check in place of three. false: nothing
 * written or changed; the writers run one by one. */
[[gnu::always_inline]] inline bool addDataAtOnce(MIGGeneratorContext *c, int32_t *outSize, const MIGRtpsGuid *guid,
                                                 const MIGGeneratorSecurityRemoteEndpoint *remote,
                                                 uint32_t writerObjectId, const MIGGeneratorSample *s,
                                                 int32_t dataIndex)
{
    MIGGeneratorSecurityProperty *const sp = c->securityProperty;
    // In these cases a submessage may have to be encoded, shown to a hook or tainted, which needs
    // the mark and the order of steps that the separate writers keep.
    if (c->processingOn || (sp != nullptr && (protectsAnything(sp) || sp->taintData))) return false;
    DataShape d;
    // Bad buffers are turned down without a log here; the writers run next, find the same fault
    // and report it.
    if (!shapeOfData<false>(s, dataIndex, &d) || d.size > MIG_RTPS_SUBMESSAGE_SIZE_MAX) return false;
    const MIGRtpsGuidPrefix destination = prefixOf(*guid);
    const bool dst = !prefixEqual(destination, c->destinationGuidPrefix);
    const uint8_t tsFlags = timestampFlags(s);
    const bool invalidate = (tsFlags & MIG_RTPS_INFO_TS_FLAG_INVALIDATE) != 0;
    const ORXNtpTime *ts = invalidate ? nullptr : &s->sourceTimestamp;
    // As in addInfoTimestamp: nothing, the bare header, or the header with 8 octets of time.
    const int32_t tsSize = !timestampNeeded(c, tsFlags, ts) ? 0 : invalidate ? 4 : 12;
    const int32_t infoSize = (dst ? MIG_RTPS_INFO_DST_SIZE : 0) + tsSize;
    // The INFO parts and the fixed part share scratch, while the data counts only against the
    // message. With a new destination, a new timestamp and 100 octets of data that is 16 + 12 + 24
    // = 52 octets of scratch and 28 + 124 = 152 of the message.
    if (!messageFits(c, infoSize + d.size) || !buffersFit(c, infoSize + 24, d.entries)) return false;
    char *p = c->cursor;
    // The INFO submessages keep the context's byte order; putData changes it afterwards if the
    // sample's E flag asks for the other.
    const int32_t swap = c->swapBytes;
    if (dst) {
        storeHeader(p, MIG_RTPS_INFO_DST, eFlag(c), MIG_RTPS_INFO_DST_SIZE, swap);
        storePrefix(p + 4, destination);
        p += MIG_RTPS_INFO_DST_SIZE;
        // Can be recorded at once, unlike in addInfoDestination: the space is certain, and no step
        // after the check gives up.
        c->destinationGuidPrefix = destination;
    }
    if (tsSize != 0) {
        storeHeader(p, MIG_RTPS_INFO_TS, withE(c, tsFlags), tsSize, swap);
        if (!invalidate) storeTimestampBody(p + 4, ts, swap);
        recordTimestamp(c, invalidate, ts);
    }
    // p has run ahead of the context's cursor until now. putData writes at c->cursor, so the INFO
    // octets must be committed first or the DATA would overwrite them.
    if (infoSize != 0) commitScratch(c, infoSize);
    if (sp != nullptr && remote == nullptr) c->securityState.sentToAll = 1; /* as INFO_DST marks it */
    putData<false>(c, s, d, guid->objectId, writerObjectId);
    *outSize = (int32_t)d.size;
    (void)endSubmessage(c, nullptr, MIG_RTPS_DATA, writerObjectId, d.size, true, nullptr, nullptr, nullptr);
    return true;
}

} // namespace

// The reader's GUID is split: the prefix goes into the INFO_DST and the object id into the GAP
// itself. outSize may be null and is set by the writer even if the GAP does not fit.
int32_t MIGGenerator_addGap(struct MIGGenerator *g, int32_t *outSize, const struct MIGRtpsGuid *readerGuid,
                            uint32_t writerObjectId, struct MIGGeneratorSecurityRemoteEndpoint *remoteSecurity,
                            const struct MIGGeneratorGap *gap, struct VRAKWorker *worker) ORX_NOEXCEPT
{
    return addToDestination(
        g, readerGuid, remoteSecurity, worker, [&](MIGGeneratorContext *c, int32_t *st, int32_t lf) {
            return MIGGeneratorContext_addGap(c, readerGuid->objectId, writerObjectId, gap,
                                              MIGGeneratorSubmessageCall_in({outSize, st, lf, worker}));
        });
}

// Reports no size, and like the other control adders it makes its second try through
// addToDestination, which needs the heartbeat unchanged until then.
int32_t MIGGenerator_addHeartbeat(struct MIGGenerator *g, const struct MIGRtpsGuid *readerGuid, uint32_t writerObjectId,
                                  struct MIGGeneratorSecurityRemoteEndpoint *remoteSecurity,
                                  const struct MIGGeneratorHeartbeat *heartbeat, struct VRAKWorker *worker) ORX_NOEXCEPT
{
    return addToDestination(
        g, readerGuid, remoteSecurity, worker, [&](MIGGeneratorContext *c, int32_t *st, int32_t lf) {
            return MIGGeneratorContext_addHeartbeat(c, readerGuid->objectId, writerObjectId, heartbeat,
                                                    MIGGeneratorSubmessageCall_in({nullptr, st, lf, worker}));
        });
}

int32_t MIGGenerator_addHeartbeatVirtual(struct MIGGenerator *g, uint8_t flags, const struct MIGRtpsGuid *readerGuid,
                                         uint32_t writerObjectId,
                                         struct MIGGeneratorSecurityRemoteEndpoint *remoteSecurity,
                                         struct MIGRtpsWriterInfoList *writerInfoList, int32_t count,
                                         struct VRAKWorker *worker) ORX_NOEXCEPT
{
    // Both tries walk writerInfoList from its start, so the list must not be in the middle of
    // another walk during this call.
    return addToDestination(
        g, readerGuid, remoteSecurity, worker, [&](MIGGeneratorContext *c, int32_t *st, int32_t lf) {
            return MIGGeneratorContext_addHeartbeatVirtual(c, flags, readerGuid->objectId, writerObjectId,
                                                           writerInfoList, count,
                                                           MIGGeneratorSubmessageCall_in({nullptr, st, lf, worker}));
        });
}

int32_t MIGGenerator_addInfoDestination(struct MIGGenerator *g, uint8_t flags,
                                        const struct MIGRtpsGuid *destinationGuid,
                                        struct VRAKWorker *worker) ORX_NOEXCEPT
{
    MIGGeneratorContext *c = MIGGenerator_getContext(g, worker);
    if (c == nullptr) return 0;
    const MIGRtpsGuidPrefix destination = prefixOf(*destinationGuid);
    int32_t status = 0;
    // No remote endpoint is given, so with a security property the message counts as sent to all,
    // and a change of destination empties the directed lists.
    if (MIGGeneratorContext_addInfoDestination(c, flags, &destination, nullptr,
                                               MIGGeneratorSubmessageCall_in({nullptr, &status, 0, worker})))
        return 1;
    // A full message is flushed and the INFO_DST tried once more, this time with logs; other
    // failures are final.
    if (status != MIG_GENERATOR_STATUS_NO_SPACE || !MIGGeneratorContext_flush(c, worker)) return 0;
    status = 0;
    return MIGGeneratorContext_addInfoDestination(c, flags, &destination, nullptr,
                                                  MIGGeneratorSubmessageCall_in({nullptr, &status, 1, worker}));
}

namespace {

/* MIGGeneratorContext_addDataForReader past the one-step case: the writers
 * one by one, the retry and the failure logs. Out of line, so that the
 * one-step case pays for none of its frame. */
[[gnu::noinline]] int32_t addDataByWriters(MIGGeneratorContext *c, int32_t *outSize, const MIGRtpsGuid *readerGuid,
                                           uint32_t writerObjectId, MIGGeneratorSecurityRemoteEndpoint *remoteSecurity,
                                           const MIGGeneratorSample *sample, int32_t dataIndex, VRAKWorker *worker)
{
    // Collected in a local, as the caller may not want the size but the log below needs it. It
    // stays 0 if the INFO submessages already failed.
    int32_t size = 0;
    bool retryFailed = false;
    const int32_t ok = addDataToDestination(c, readerGuid, remoteSecurity, sample, worker, &retryFailed,
                                            [&](MIGGeneratorContext *cx, int32_t *st, int32_t lf) {
                                                return MIGGeneratorContext_addData(
                                                    cx, readerGuid->objectId, writerObjectId, sample, dataIndex,
                                                    MIGGeneratorSubmessageCall_in({&size, st, lf, worker}));
                                            });
    if (outSize != nullptr) *outSize = size;
    if (!ok && retryFailed) {
        // These writers announce the participant itself, so a sample that does not fit keeps it
        // from being discovered; it gets a message of its own that names the size limit.
        if (writerObjectId == MIG_GENERATOR_OBJECT_ID_SPDP_WRITER ||
            writerObjectId == MIG_GENERATOR_OBJECT_ID_SPDP_WRITER_SECURE ||
            writerObjectId == MIG_GENERATOR_OBJECT_ID_SPDP_WRITER_RELIABLE) {
            MIG_GENERATOR_LOG(ORX_LOG_BIT_ERROR, "MIGGenerator_addData",
                              MIG_LOG_GENERATOR_ADD_PARTICIPANT_DISCOVERY_DATA_FAILURE_dd, (int)c->messageSizeMax,
                              (int)size);
        } else {
            MIG_GENERATOR_PARAM_LOG(ORX_LOG_BIT_ERROR, "MIGGenerator_addData", ORX_LOG_FAILED_TO_ADD_TEMPLATE,
                                    "Data of size %d published by the DataWriter with ObjectID 0x%08X\n", (int)size,
                                    (unsigned)writerObjectId);
        }
    }
    return ok;
}

} // namespace

int32_t MIGGeneratorContext_addDataForReader(struct MIGGeneratorContext *c, int32_t *outSize,
                                             const struct MIGRtpsGuid *readerGuid, uint32_t writerObjectId,
                                             struct MIGGeneratorSecurityRemoteEndpoint *remoteSecurity,
                                             const struct MIGGeneratorSample *sample, int32_t dataIndex,
                                             struct VRAKWorker *worker) ORX_NOEXCEPT
{
    int32_t size = 0;
    // The one-step form is tried first and leaves the context untouched when it declines, so the
    // slower way starts from the same state. Its size goes into a local because outSize may be
    // null.
    if (__builtin_expect(addDataAtOnce(c, &size, readerGuid, remoteSecurity, writerObjectId, sample, dataIndex), 1)) {
        if (outSize != nullptr) *outSize = size;
        return 1;
    }
    return addDataByWriters(c, outSize, readerGuid, writerObjectId, remoteSecurity, sample, dataIndex, worker);
}

// For callers that have no context at hand; those with several samples for one worker can fetch it
// once and use addDataForReader.
int32_t MIGGenerator_addData(struct MIGGenerator *g, int32_t *outSize, const struct MIGRtpsGuid *readerGuid,
                             uint32_t writerObjectId, struct MIGGeneratorSecurityRemoteEndpoint *remoteSecurity,
                             const struct MIGGeneratorSample *sample, int32_t dataIndex,
                             struct VRAKWorker *worker) ORX_NOEXCEPT
{
    MIGGeneratorContext *c = MIGGenerator_getContext(g, worker);
    if (c == nullptr) return 0;
    return MIGGeneratorContext_addDataForReader(c, outSize, readerGuid, writerObjectId, remoteSecurity, sample,
                                                dataIndex, worker);
}

int32_t MIGGeneratorContext_addDataBatchForReader(struct MIGGeneratorContext *c, int32_t *outSize,
                                                  const struct MIGRtpsGuid *readerGuid, uint32_t writerObjectId,
                                                  struct MIGGeneratorSecurityRemoteEndpoint *remoteSecurity,
                                                  const struct MIGGeneratorSample *sample, int32_t dataIndex,
                                                  struct VRAKWorker *worker) ORX_NOEXCEPT
{
    // A reservation for whole-message protection is in force. For a batch it is cut back to the
    // base, without the shares of further receivers, which leaves more room for the data.
    if (c->messageOverhead != 0) {
        c->messageOverhead = c->generator->property.messageProtectionOverheadBase;
        // The estimate contains the reservation and must follow it. With submessage protection it
        // is kept by adding up what processSubmessage appended, so it is not derived anew here.
        if (c->securityProperty == nullptr || !c->securityProperty->protectSubmessages) {
            c->estimatedMessageLength = c->messageLength + c->messageOverhead;
        }
    }
    int32_t size = 0;
    bool retryFailed = false;
    const int32_t ok = addDataToDestination(c, readerGuid, remoteSecurity, sample, worker, &retryFailed,
                                            [&](MIGGeneratorContext *cx, int32_t *st, int32_t lf) {
                                                return MIGGeneratorContext_addDataBatch(
                                                    cx, readerGuid->objectId, writerObjectId, sample, dataIndex,
                                                    MIGGeneratorSubmessageCall_in({&size, st, lf, worker}));
                                            });
    if (outSize != nullptr) *outSize = size;
    // The log is written only if the batch itself could not be added; a failed flush in between
    // leaves retryFailed false.
    if (!ok && retryFailed) {
        MIG_GENERATOR_LOG(ORX_LOG_BIT_ERROR, "MIGGenerator_addDataBatch",
                          MIG_LOG_GENERATOR_SERIALIZE_BUFFER_SIZE_FAILURE_dd, (int)size, (int)c->messageSizeMax);
    }
    return ok;
}

int32_t MIGGenerator_addDataBatch(struct MIGGenerator *g, int32_t *outSize, const struct MIGRtpsGuid *readerGuid,
                                  uint32_t writerObjectId, struct MIGGeneratorSecurityRemoteEndpoint *remoteSecurity,
                                  const struct MIGGeneratorSample *sample, int32_t dataIndex,
                                  struct VRAKWorker *worker) ORX_NOEXCEPT
{
    MIGGeneratorContext *c = MIGGenerator_getContext(g, worker);
    if (c == nullptr) return 0;
    return MIGGeneratorContext_addDataBatchForReader(c, outSize, readerGuid, writerObjectId, remoteSecurity, sample,
                                                     dataIndex, worker);
}

int32_t MIGGeneratorContext_addDataSessionForReader(struct MIGGeneratorContext *c, int32_t *outSize,
                                                    const struct MIGRtpsGuid *readerGuid, uint32_t writerObjectId,
                                                    struct MIGGeneratorSecurityRemoteEndpoint *remoteSecurity,
                                                    const struct MIGGeneratorSample *sample, int32_t dataIndex,
                                                    struct VRAKWorker *worker) ORX_NOEXCEPT
{
    int32_t size = 0;
    bool retryFailed = false;
    // Goes by the separate writers from the start: the one-step form handles DATA only.
    const int32_t ok = addDataToDestination(c, readerGuid, remoteSecurity, sample, worker, &retryFailed,
                                            [&](MIGGeneratorContext *cx, int32_t *st, int32_t lf) {
                                                return MIGGeneratorContext_addDataSession(
                                                    cx, readerGuid->objectId, writerObjectId, sample, dataIndex,
                                                    MIGGeneratorSubmessageCall_in({&size, st, lf, worker}));
                                            });
    if (outSize != nullptr) *outSize = size;
    if (!ok && retryFailed) {
        MIG_GENERATOR_LOG(ORX_LOG_BIT_ERROR, "MIGGenerator_addDataSession",
                          MIG_LOG_GENERATOR_SERIALIZE_BUFFER_SIZE_FAILURE_dd, (int)size, (int)c->messageSizeMax);
    }
    return ok;
}

int32_t MIGGenerator_addDataSession(struct MIGGenerator *g, int32_t *outSize, const struct MIGRtpsGuid *readerGuid,
                                    uint32_t writerObjectId, struct MIGGeneratorSecurityRemoteEndpoint *remoteSecurity,
                                    const struct MIGGeneratorSample *sample, int32_t dataIndex,
                                    struct VRAKWorker *worker) ORX_NOEXCEPT
{
    MIGGeneratorContext *c = MIGGenerator_getContext(g, worker);
    if (c == nullptr) return 0;
    return MIGGeneratorContext_addDataSessionForReader(c, outSize, readerGuid, writerObjectId, remoteSecurity, sample,
                                                       dataIndex, worker);
}

int32_t MIGGeneratorContext_addDataFragForReader(struct MIGGeneratorContext *c, int32_t *outSize,
                                                 const struct MIGRtpsGuid *readerGuid, uint32_t writerObjectId,
                                                 struct MIGGeneratorSecurityRemoteEndpoint *remoteSecurity,
                                                 const struct MIGGeneratorDataFrag *frag,
                                                 struct VRAKWorker *worker) ORX_NOEXCEPT
{
    static const char *const METHOD = "MIGGenerator_addDataFrag";
    MIGGeneratorSecurityProperty *sp = c->securityProperty;
    // The fragments are meant for everyone and the message carries a code per receiver. The
    // reservation then depends on the number of receivers and is set here instead of taken as it
    // is.
    const bool allReceivers =
        sp != nullptr && sp->protectMessageWithReceiverMacs && remoteSecurity == nullptr && c->destinationCount == 1;
    const int32_t receivers = allReceivers ? VRAKInlineList_getSize(&sp->messageEndpoints) : 0;
    // Reads sp without a test, so it may be called only when allReceivers holds, which implies a
    // security property. The estimate is renewed for the same reason as in addDataBatchForReader.
    auto setOverhead = [&](int32_t n) {
        c->messageOverhead = receiverOverhead(c, n);
        if (!sp->protectSubmessages) c->estimatedMessageLength = c->messageLength + c->messageOverhead;
    };
    // Has to come before the first submessage, since the space checks and the number of fragments
    // that fit depend on the reservation.
    if (allReceivers) setOverhead(receivers);

    const MIGRtpsGuidPrefix destination = prefixOf(*readerGuid);
    const uint8_t tsFlags = timestampFlags(frag->sample);
    const ORXNtpTime *ts = (frag->sample->hasSourceTimestamp & 1) ? &frag->sample->sourceTimestamp : nullptr;
    int32_t size = 0, written = 0, status = 0;
    // Fragments are counted in the local written, not in the caller's field, so the caller sees a
    // number only after everything succeeded. size and status are shared by all tries.
    auto addFragments = [&](int32_t logFlag) {
        return MIGGeneratorContext_addDataFragEx(
            c, readerGuid->objectId, writerObjectId,
            MIGGeneratorDataFrag_in({.sample = frag->sample,
                                     .fragmentCount = frag->fragmentCount,
                                     .firstFragmentNumber = frag->firstFragmentNumber,
                                     .fragmentsWritten = &written,
                                     .sampleFlagsAreFragFlags = frag->sampleFlagsAreFragFlags,
                                     .dataIndex = frag->dataIndex,
                                     .longForm = frag->longForm}),
            MIGGeneratorSubmessageCall_in({&size, &status, logFlag, worker}));
    };
    int32_t ok = MIGGeneratorContext_addInfoDestination(c, 0, &destination, remoteSecurity,
                                                        MIGGeneratorSubmessageCall_in({nullptr, &status, 0, worker})) &&
                 (!MIGGeneratorContext_needInfoTimestamp(c, tsFlags, ts) ||
                  MIGGeneratorContext_addInfoTimestamp(c, tsFlags, ts,
                                                       MIGGeneratorSubmessageCall_in({nullptr, &status, 0, worker}))) &&
                 addFragments(0);
    if (!ok) {
        // Bad arguments or a failed flush are not cured by a fresh message. Both leave another
        // status than NO_SPACE.
        if (status != MIG_GENERATOR_STATUS_NO_SPACE) goto out;
        if (!MIGGeneratorContext_flush(c, worker)) {
            MIG_GENERATOR_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_SEND_TEMPLATE, "Message.\n");
            goto out;
        }
        status = 0;
        // The new message knows neither destination nor timestamp, so both are gone through again,
        // each with its own log to tell which one did not fit.
        if (!MIGGeneratorContext_addInfoDestination(c, 0, &destination, remoteSecurity,
                                                    MIGGeneratorSubmessageCall_in({nullptr, &status, 1, worker}))) {
            MIG_GENERATOR_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "INFO_DST.\n");
            goto out;
        }
        if (MIGGeneratorContext_needInfoTimestamp(c, tsFlags, ts) &&
            !MIGGeneratorContext_addInfoTimestamp(c, tsFlags, ts,
                                                  MIGGeneratorSubmessageCall_in({nullptr, &status, 1, worker}))) {
            MIG_GENERATOR_PARAM_LOG(ORX_LOG_BIT_ERROR, METHOD, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "INFO_TS.\n");
            goto out;
        }
        // When a third try is possible, this one stays quiet; only the last try logs.
        ok = addFragments(allReceivers ? 0 : 1);
        if (!ok && allReceivers && status == MIG_GENERATOR_STATUS_NO_SPACE) {
            // Even an empty message has no room for one fragment beside the full reservation, so
            // it is set for half the receivers. With base 100 and 20 per receiver, 9 receivers
            // need 260 octets, and the 4 reserved for now need 160.
            setOverhead(receivers / 2);
            status = 0;
            ok = addFragments(1);
        }
        if (!ok) {
            MIG_GENERATOR_LOG(ORX_LOG_BIT_ERROR, METHOD, MIG_LOG_GENERATOR_SERIALIZE_BUFFER_SIZE_FAILURE_dd, (int)size,
                              (int)c->messageSizeMax);
        }
    }
out:
    // Reached by success and by every failure past the start, so both outputs are always set. A
    // failure reports 0 fragments even if some were counted before it.
    if (frag->fragmentsWritten != nullptr) *frag->fragmentsWritten = ok ? written : 0;
    if (outSize != nullptr) *outSize = size;
    return ok ? 1 : 0;
}

int32_t MIGGenerator_addDataFrag(struct MIGGenerator *g, int32_t *outSize, const struct MIGRtpsGuid *readerGuid,
                                 uint32_t writerObjectId, struct MIGGeneratorSecurityRemoteEndpoint *remoteSecurity,
                                 const struct MIGGeneratorDataFrag *frag, struct VRAKWorker *worker) ORX_NOEXCEPT
{
    MIGGeneratorContext *c = MIGGenerator_getContext(g, worker);
    if (c == nullptr) return 0;
    return MIGGeneratorContext_addDataFragForReader(c, outSize, readerGuid, writerObjectId, remoteSecurity, frag,
                                                    worker);
}

// An acknowledgement travels from reader to writer, so the INFO_DST names the writer's participant
// and remoteSecurity is the writer's endpoint.
int32_t MIGGenerator_addAck(struct MIGGenerator *g, int32_t *outSize, uint32_t readerObjectId,
                            const struct MIGRtpsGuid *writerGuid,
                            struct MIGGeneratorSecurityRemoteEndpoint *remoteSecurity,
                            const struct MIGGeneratorAck *ack, struct VRAKWorker *worker) ORX_NOEXCEPT
{
    return addToDestination(
        g, writerGuid, remoteSecurity, worker, [&](MIGGeneratorContext *c, int32_t *st, int32_t lf) {
            return MIGGeneratorContext_addAck(c, readerObjectId, writerGuid->objectId, ack,
                                              MIGGeneratorSubmessageCall_in({outSize, st, lf, worker}));
        });
}

int32_t MIGGenerator_addNackFrag(struct MIGGenerator *g, int32_t *outSize, uint32_t readerObjectId,
                                 const struct MIGRtpsGuid *writerGuid,
                                 struct MIGGeneratorSecurityRemoteEndpoint *remoteSecurity,
                                 const struct MIGGeneratorNackFrag *nackFrag, struct VRAKWorker *worker) ORX_NOEXCEPT
{
    // Here the size is not optional: a null outSize is refused before a context is fetched or
    // anything is added.
    if (outSize == nullptr) {
        MIG_GENERATOR_LOG(ORX_LOG_BIT_ERROR, __func__, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    return addToDestination(
        g, writerGuid, remoteSecurity, worker, [&](MIGGeneratorContext *c, int32_t *st, int32_t lf) {
            return MIGGeneratorContext_addNackFrag(c, readerObjectId, writerGuid->objectId, nackFrag,
                                                   MIGGeneratorSubmessageCall_in({outSize, st, lf, worker}));
        });
}

int32_t MIGGenerator_addAppAck(struct MIGGenerator *g, uint8_t flags, uint32_t readerObjectId,
                               const struct MIGRtpsGuid *writerGuid,
                               struct MIGGeneratorSecurityRemoteEndpoint *remoteSecurity, struct MIGRtpsAppAck *appAck,
                               struct VRAKWorker *worker) ORX_NOEXCEPT
{
    // appAck is walked again on the second try, from its first virtual writer, so it must not
    // change between the two. No size is handed back.
    return addToDestination(
        g, writerGuid, remoteSecurity, worker, [&](MIGGeneratorContext *c, int32_t *st, int32_t lf) {
            return MIGGeneratorContext_addAppAck(c, flags, readerObjectId, writerGuid->objectId, appAck,
                                                 MIGGeneratorSubmessageCall_in({nullptr, st, lf, worker}));
        });
}

int32_t MIGGenerator_addAppAckConf(struct MIGGenerator *g, uint8_t flags, const struct MIGRtpsGuid *readerGuid,
                                   uint32_t writerObjectId, struct MIGGeneratorSecurityRemoteEndpoint *remoteSecurity,
                                   struct MIGRtpsAppAck *appAck, struct VRAKWorker *worker) ORX_NOEXCEPT
{
    // The confirmation goes the other way than the APP_ACK, from writer to reader, so the reader's
    // GUID supplies the destination.
    return addToDestination(
        g, readerGuid, remoteSecurity, worker, [&](MIGGeneratorContext *c, int32_t *st, int32_t lf) {
            return MIGGeneratorContext_addAppAckConf(c, flags, readerGuid->objectId, writerObjectId, appAck,
                                                     MIGGeneratorSubmessageCall_in({nullptr, st, lf, worker}));
        });
}
