/* Storing one received DATA or DATA_BATCH message, or one local sample,
 * into entries and samples of the unkeyed reader queue.
 *
 * Input from the network is read only through the bounded reads of
 * UnkeyedReaderQueue_impl.h: every parameter value is read inside its own
 * window (the parameter's length), every batch sample info is checked
 * against the bytes of the batch before the data stream is narrowed to a
 * sample. A message whose inline QoS cannot be read, carries an unknown
 * must-understand parameter or fails a GUID-prefix check is dropped whole;
 * a batch sample info whose lengths do not fit ends the batch as corrupt
 * (lost reason 13), keeping what was read before it.
 *
 * Runs in the reader's exclusive area. The queue's two streams are scratch
 * state of the message being stored.
 */
#include <string.h>

#include "cdr/stream/Stream.h"
#include "pres/readerQueue/UnkeyedReaderQueue.h"
#include "pres/readerQueue/UnkeyedReaderQueue_impl.h"
#include "pres/readerQueue/UnkeyedReaderQueueRead.h"
#include "pres/typePlugin/TypePlugin.h"
#include "vrak/fastBuffer/FastBufferPool.h"

namespace zeph::pres::detail {
namespace {

constexpr const char *URQ_STORE = "PRESPsReaderQueue_storeSampleToEntry";
constexpr const char *URQ_STORE_QOS = "PRESPsReaderQueue_storeInlineQos";
constexpr const char *URQ_STORE_INFO = "PRESPsReaderQueue_storeBatchSampleInfo";
constexpr const char *URQ_STORE_DATA = "PRESPsReaderQueue_storeSampleData";

/* What one call stores, handed to every step. */
struct UrqStore {
    // The queue owns both scratch streams, batchSampleInfoStream and sampleStream, and the steps
    // pass positions to one another through those streams' cursors rather than through arguments.
    struct PRESPsReaderQueue *q;
    const struct PRESPsReaderQueueStoreParams *params;
    struct PRESPsReaderQueueStoreResult *result;
    // Entries are linked here as soon as they are obtained, before they are filled. A step that
    // fails therefore only returns 0, and the public entry point gives the whole list back.
    struct PRESPsReaderQueueEntryList *list;
    struct VRAKWorker *worker;
    // Batch samples have no encapsulation header of their own, so the id is kept here:
    // urqOpenBatch takes it from the batch header, and the later walk takes it from the first
    // stored entry. It stays 0 for single samples, which read their own header.
    uint16_t batchEncapsulationId;
};

/* How reading one batch sample info ended. */
enum UrqInfoOutcome { URQ_INFO_OK, URQ_INFO_FAIL, URQ_INFO_CORRUPT };

/* ---- Inline QoS ------------------------------------------------------------------------ */

/* The sub-window of one parameter value. */
struct ORXCdrStream urqValueWindow(const struct ORXCdrStream *s, uint32_t length) noexcept
{
    // The copy shares the buffer and keeps byte order and alignment origin, but has its own
    // cursor, so a handler's reads do not move the list stream. Nothing is checked here: the
    // caller must first have compared length with the octets left in s. Because bufferStart moves
    // to the cursor, length counts from the value's first octet.
    struct ORXCdrStream v = *s;
    v.bufferStart = s->cursor;
    v.length = length;
    return v;
}

/* The GUID-prefix rule: a non-zero GUID must name the participant the
 * message came from (or a proxy of it), unless the caller allows it. */
int32_t urqPrefixConsistent(struct PRESPsReaderQueue *q, const struct MIGRtpsGuid *guid,
                            const struct MIGRtpsGuid *receivedFrom, int32_t allowMismatch, const char *what,
                            struct VRAKWorker *worker) noexcept
{
    // An all-zero GUID names no participant and passes. The check therefore only concerns
    // parameters that state an identity.
    if (allowMismatch || urqGuidIsZero(guid)) return 1;
    // Only the three prefix words are compared and objectId is left out, so a GUID of another
    // endpoint in the same participant passes. A result of 0 from the proxy test counts as a
    // match.
    const struct MIGRtpsGuidPrefix prefix = {guid->hostId, guid->appId, guid->instanceId};
    const struct MIGRtpsGuidPrefix from = {receivedFrom->hostId, receivedFrom->appId, receivedFrom->instanceId};
    if (MIGRtpsGuidPrefix_isProxy(&prefix, &from) == 0) return 1;
    URQ_TEXT(ORX_LOG_BIT_WARNING, worker, URQ_STORE_QOS, ORX_LOG_INCONSISTENT_FAILURE_TEMPLATE,
             "[%s]: DDS_SampleInfo::%s prefix 0x%08X,0x%08X,0x%08X does not match DDS_SampleInfo::publication_handle "
             "(the RECEIVE FROM value) guid prefix, and this remote writer's permissions require them to be "
             "consistent.",
             q->childProperty.topicName, what, guid->hostId, guid->appId, guid->instanceId);
    return 0;
}

int32_t urqReadGuidOrLog(struct ORXCdrStream *v, struct MIGRtpsGuid *guid, const char *name,
                         struct VRAKWorker *worker) noexcept
{
    // A GUID that cannot be read makes the caller fail, which drops the message. The cases that
    // call urqReadGuid directly are more lenient: they keep the message and leave the sequence
    // number unread.
    if (urqReadGuid(v, guid)) return 1;
    URQ_LOG(ORX_LOG_BIT_WARNING, worker, URQ_STORE_QOS, ORX_CDR_LOG_DESERIALIZE_FAILURE_s, name);
    return 0;
}

struct UrqQosContext {
    struct PRESPsReaderQueue *q;
    struct PRESPsReaderQueueEntry *entry;
    // Handlers also write into the received sample: the directed-write destination and the two
    // coherent set numbers land here first. urqStoreQos copies or evaluates them once the list has
    // been read.
    struct PRESPsReaderQueueReceivedSample *rs;
    // May be null when the writer has no queue here; handlers test it before use.
    struct PRESPsReaderQueueRemoteWriterQueue *rwq;
    int32_t allowMismatch;
    struct VRAKWorker *worker;
};

int32_t urqQosLifespan(UrqQosContext &c, struct ORXCdrStream *v) noexcept
{
    uint32_t sec = 0, frac = 0;
    // The flag records that the parameter was present, so it is set before the value is read. If
    // the value is too short, the flag stays, the entry keeps the lifespan it had and the message
    // is still accepted.
    c.entry->inlineQosFlags |= PRES_PS_READER_QUEUE_QOS_LIFESPAN;
    if (!urqReadU32(v, &sec) || !urqReadU32(v, &frac)) return 1;
    struct ORXNtpTime lifespan;
    // This exact pair stands for infinity. Other seconds are sign-extended through int32_t, so
    // 0xFFFFFFFF becomes -1 and not 4294967295.
    if (sec == 0x7FFFFFFFu && frac == 0xFFFFFFFFu) {
        ORXNtpTime_setInfinite(&lifespan);
    } else {
        lifespan.sec = (int64_t)(int32_t)sec;
        lifespan.frac = frac;
    }
    c.entry->lifespan = lifespan;
    // The writer queue remembers the last lifespan seen, so repeated equal values cost only the
    // comparison. A change to a finite value switches expiration on for the queue; a change to
    // infinity does not switch it off here, since samples with a finite lifespan may still be
    // stored.
    if (c.rwq != nullptr && (c.rwq->lifespan.sec != lifespan.sec || c.rwq->lifespan.frac != lifespan.frac)) {
        c.rwq->lifespan = lifespan;
        if (!ORXNtpTime_isInfinite(&lifespan)) c.q->expirationNeeded = 1;
    }
    return 1;
}

int32_t urqQosFilterInfo(UrqQosContext &c, struct ORXCdrStream *v) noexcept
{
    c.entry->inlineQosFlags |= PRES_PS_READER_QUEUE_QOS_CONTENT_FILTER_INFO;
    const struct PRESPsReaderQueueContentFilter *cf = c.q->contentFilter;
    // Without a filter expression the signatures in the value have nothing to be compared with.
    // The value is skipped and the entry's signature result stays as it was.
    if (cf == nullptr || !cf->hasFilterExpression) return 1;
    static const struct PRESReaderQueueRemoteWriterIdentity kNoIdentity = {};
    int32_t result = PRES_READER_QUEUE_FILTER_UNKNOWN;
    // The signature check needs a writer identity even when there is no writer queue, and the
    // zero-filled constant fills that place. The result is copied to the entry only after a
    // successful read, and later lets the sample be judged without evaluating the filter.
    if (!PRESReaderRemoteWriterQueue_deserializeAndCheckFilterSignature(
            c.rwq != nullptr ? &c.rwq->identity : &kNoIdentity, &result, &cf->signatures, v)) {
        URQ_TEXT(ORX_LOG_BIT_WARNING, c.worker, URQ_STORE_QOS, ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE, "%s",
                 "PID_FILTER_SIGNATURE\n");
        return 0;
    }
    c.entry->contentFilterSignatureResult = result;
    return 1;
}

int32_t urqQosOriginalWriter(UrqQosContext &c, struct ORXCdrStream *v) noexcept
{
    // A value too short for a GUID is tolerated. When the GUID is there, the sequence number
    // behind it is optional: if it cannot be read, the message is still kept. The prefix check
    // compares against the writer GUID of the message itself, not a virtual one.
    if (!urqReadGuid(v, &c.entry->originalWriterGuid)) return 1;
    urqReadSn(v, &c.entry->originalWriterSn);
    return urqPrefixConsistent(c.q, &c.entry->originalWriterGuid, &c.rs->sample->writerGuid, c.allowMismatch,
                               "original_publication_virtual_guid", c.worker);
}

int32_t urqQosTopicQuery(UrqQosContext &c, struct ORXCdrStream *v) noexcept
{
    // The comparison below reads 16 raw octets straight from the cursor without a bounded read, so
    // this length test must come first.
    if (urqBytesLeft(v) < 16) {
        URQ_LOG(ORX_LOG_BIT_WARNING, c.worker, URQ_STORE_QOS, ORX_CDR_LOG_DESERIALIZE_FAILURE_s, "topic query GUID");
        return 0;
    }
    /* The GUID octets are in network order, as the base keeps its own. */
    if (memcmp(v->cursor, c.q->base.property.topicQueryGuid, 16) != 0) {
        // A different topic query does not drop the message. The entry is stored and marked, and
        // the data steps then leave its data undeserialized.
        c.entry->topicQueryOfOtherReader = 1;
    }
    return 1;
}

int32_t urqQosSampleSignature(UrqQosContext &c, struct ORXCdrStream *v) noexcept
{
    if (c.q->sampleSignaturePool == nullptr) return 1;
    // The value window is exactly the parameter's length, so what is left in it is the signature's
    // size. It is checked against the fixed maximum before a buffer is taken and before the copy,
    // which has no bound of its own.
    const uint32_t length = urqBytesLeft(v);
    if (length > PRES_PS_READER_QUEUE_SAMPLE_SIGNATURE_MAX) {
        URQ_LOG(ORX_LOG_BIT_WARNING, c.worker, URQ_STORE_QOS, ORX_CDR_LOG_DESERIALIZE_FAILURE_s, "sample signature");
        return 0;
    }
    // If the parameter occurs twice, the buffer of the first is reused and overwritten. Taking a
    // second one would lose the pointer to the first and leak it from the pool.
    if (c.entry->sampleSignature == nullptr) {
        c.entry->sampleSignature = static_cast<struct PRESPsReaderQueueSampleSignature *>(
            VRAKFastBufferPool_getBufferWithSize(c.q->sampleSignaturePool, -1));
        if (c.entry->sampleSignature == nullptr) {
            URQ_LOG(ORX_LOG_BIT_ERROR, c.worker, URQ_STORE_QOS, ORX_LOG_GET_FAILURE_s, "sample signature");
            return 0;
        }
    }
    c.entry->sampleSignature->length = (int32_t)length;
    if (length > 0) memcpy(c.entry->sampleSignature->value, v->cursor, length);
    return 1;
}

int32_t urqQosFixedFlag(uint16_t id, uint32_t *flag) noexcept
{
    // For these parameters only their presence matters to the queue. The value is not looked at;
    // the list walk steps over it by its length.
    switch (id) {
    case 0x0006: *flag = PRES_PS_READER_QUEUE_QOS_OWNERSHIP_STRENGTH; return 1;
    case 0x001A: *flag = PRES_PS_READER_QUEUE_QOS_RELIABILITY; return 1;
    case 0x001B: *flag = PRES_PS_READER_QUEUE_QOS_LIVELINESS; return 1;
    case 0x001D: *flag = PRES_PS_READER_QUEUE_QOS_DURABILITY; return 1;
    case 0x001F: *flag = PRES_PS_READER_QUEUE_QOS_OWNERSHIP; return 1;
    case 0x0021: *flag = PRES_PS_READER_QUEUE_QOS_PRESENTATION; return 1;
    case 0x0023: *flag = PRES_PS_READER_QUEUE_QOS_DEADLINE; return 1;
    case 0x0025: *flag = PRES_PS_READER_QUEUE_QOS_DESTINATION_ORDER; return 1;
    case 0x0027: *flag = PRES_PS_READER_QUEUE_QOS_LATENCY_BUDGET; return 1;
    case 0x0029: *flag = PRES_PS_READER_QUEUE_QOS_PARTITION; return 1;
    case 0x0049: *flag = PRES_PS_READER_QUEUE_QOS_TRANSPORT_PRIORITY; return 1;
    default: return 0;
    }
}

/* The parameters that carry GUIDs and sequence numbers of the entry. */
int32_t urqQosIdentity(UrqQosContext &c, uint16_t id, struct ORXCdrStream *v, int32_t *known) noexcept
{
    // Reached from the default case of urqQosParameter, so clearing *known here is the final word
    // that no handler knows the id. The list walk then decides between ignoring and dropping. An
    // unknown id still returns 1, because 0 means that a known parameter was bad.
    struct PRESPsReaderQueueEntry *e = c.entry;
    *known = 1;
    switch (id) {
    case 0x0057: return urqReadGuidOrLog(v, &c.rs->destinationGuid, "reader GUID from directed write", c.worker);
    case 0x0061: return urqQosOriginalWriter(c, v);
    case 0x0083:
    case 0x800F:
        // Both ids fill the same fields, so a later parameter replaces an earlier one. The
        // sequence number follows the GUID in the value and is read only if the GUID was complete.
        if (urqReadGuid(v, &e->relatedSampleIdentityGuid)) urqReadSn(v, &e->relatedSampleIdentitySn);
        return 1;
    case 0x8010: return urqReadGuidOrLog(v, &e->relatedReaderGuid, "related reader GUID", c.worker);
    case 0x8011:
        return urqReadGuidOrLog(v, &e->sourceGuid, "source GUID", c.worker) &&
               urqPrefixConsistent(c.q, &e->sourceGuid, &c.rs->sample->writerGuid, c.allowMismatch, "source_guid",
                                   c.worker);
    case 0x8012: return urqReadGuidOrLog(v, &e->relatedSourceGuid, "related source GUID", c.worker);
    case 0x8013: return urqQosTopicQuery(c, v);
    default: *known = 0; return 1;
    }
}

/* One parameter; *known 0 for an id this queue does not handle. */
int32_t urqQosParameter(UrqQosContext &c, uint16_t id, struct ORXCdrStream *v, int32_t *known) noexcept
{
    struct PRESPsReaderQueueEntry *e = c.entry;
    uint32_t flag = 0, value = 0, high = 0;
    *known = 1;
    // Presence-only ids are settled first; the switch below handles the ids whose value is read,
    // and passes the rest on to urqQosIdentity.
    if (urqQosFixedFlag(id, &flag)) {
        e->inlineQosFlags |= flag;
        return 1;
    }
    switch (id) {
    case 0x002B: return urqQosLifespan(c, v);
    case 0x0055: return urqQosFilterInfo(c, v);
    case 0x0056:
        e->inlineQosFlags |= PRES_PS_READER_QUEUE_QOS_COHERENT_SET;
        // The number goes to the received sample and not to the entry. urqStoreQos copies it over
        // after the list, so a message without this parameter passes on whatever the caller had
        // set there.
        urqReadSn(v, &c.rs->coherentSetSn);
        return 1;
    case 0x0063:
        e->inlineQosFlags |= PRES_PS_READER_QUEUE_QOS_GROUP_COHERENT_SET;
        urqReadSn(v, &c.rs->groupCoherentSetSn);
        return 1;
    case 0x0070:
    // These two are recognized but carry nothing used here. Listing them keeps *known at 1, so a
    // message that marks them must-understand is not dropped.
    case 0x8022: return 1;
    case 0x0071:
        if (urqBytesLeft(v) >= 4) {
            const uint8_t *b = reinterpret_cast<const uint8_t *>(v->cursor);
            // The four octets are always put together most significant first, whatever the byte
            // order of the stream. The upper half goes to the status flags: octets 00 03 00 01
            // give 0x00030001, and 0x3 is added. A value of 0xFFFF or less has no upper half and
            // changes nothing.
            value = (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | b[3];
            if (value > 0xFFFFu) e->firstSample.statusFlags |= value >> 16;
        }
        return 1;
    case 0x8019: return urqQosSampleSignature(c, v);
    case 0x8020:
        if (urqReadU32(v, &high) && urqReadU32(v, &value)) {
            // The high word comes first in the value. Joining happens in unsigned 64 bits, so high
            // 1 and low 2 give 0x100000002 and a set top bit does not overflow a signed shift. An
            // incomplete value leaves the epoch as it was.
            e->firstSample.epoch = (int64_t)((uint64_t)high << 32 | value);
        }
        return 1;
    case 0x8023: urqReadSn(v, &e->endGroupCoherentSetSn); return 1;
    case 0x8024:
        if (urqReadU32(v, &value)) e->endCoherentSetSampleCount = (int32_t)value;
        return 1;
    case 0x8027:
        // Unlike the coherent set sample count above, which may be missing without harm, an
        // unreadable count here drops the message.
        if (!urqReadU32(v, &value)) {
            URQ_TEXT(ORX_LOG_BIT_WARNING, c.worker, URQ_STORE_QOS, ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE, "%s",
                     "topic query sample count");
            return 0;
        }
        e->firstSample.topicQuerySampleCount = (int32_t)value;
        return 1;
    default: return urqQosIdentity(c, id, v, known);
    }
}

/* The parameter list of a received message; 0 when it must be dropped. */
int32_t urqReadInlineQosList(UrqQosContext &c) noexcept
{
    struct ORXCdrStream s;
    memset(&s, 0, sizeof(s));
    const struct VRAKBuffer *qos = &c.rs->sample->inlineQos;
    // A null pointer or negative length counts as an empty list. The first pass through the loop
    // then finds no room for a sentinel and the message is dropped, even though it was flagged as
    // having inline QoS.
    const uint32_t limit = qos->pointer == nullptr || qos->length < 0 ? 0u : (uint32_t)qos->length;
    urqSetStream(&s, qos->pointer, limit, c.rs->sample->flags & PRES_PS_READER_QUEUE_RECEIVED_LITTLE_ENDIAN);
    // Octets of the parameters handled so far, which is also the offset of the next header. It is
    // 64 bits wide so that adding lengths cannot wrap.
    uint64_t total = 0;
    for (;;) {
        uint16_t pid = 0, length = 0;
        // The list must end with the sentinel. Running out of octets exactly at a parameter
        // boundary is still an error, since the list may have been cut off there.
        if (total >= limit) {
            URQ_LOG(ORX_LOG_BIT_WARNING, c.worker, URQ_STORE_QOS, ORX_LOG_ANY_s, "sentinel not found in inline params");
            return 0;
        }
        if (!urqReadU16(&s, &pid) || !urqReadU16(&s, &length)) {
            URQ_LOG(ORX_LOG_BIT_WARNING, c.worker, URQ_STORE_QOS, ORX_CDR_LOG_DESERIALIZE_FAILURE_s, "inline QoS");
            return 0;
        }
        if (pid == 1) return 1; /* sentinel */
        // This is the check urqValueWindow relies on. Without it a length larger than the
        // remaining list would let a handler read past the buffer.
        if (urqBytesLeft(&s) < length) {
            URQ_LOG(ORX_LOG_BIT_WARNING, c.worker, URQ_STORE_QOS, ORX_CDR_LOG_DESERIALIZE_FAILURE_s, "inline QoS");
            return 0;
        }
        // The 4 octets are the id and length fields. A first parameter of length 8 brings the
        // total to 12, where the next header starts.
        total += 4u + length;
        const int32_t mustUnderstand = (pid & 0x4000u) != 0;
        // The must-understand bit is split off so that both forms reach the same handler: 0x4071
        // and 0x0071 are both handled as 0x0071. The bit matters again only if no handler knows
        // the id.
        const uint16_t id = (uint16_t)(pid & ~0x4000u);
        struct ORXCdrStream v = urqValueWindow(&s, length);
        int32_t known = 0;
        // A 0 here means that a known parameter was malformed or failed the prefix check. The
        // handler has already logged the reason.
        if (!urqQosParameter(c, id, &v, &known)) return 0;
        if (!known && mustUnderstand) {
            URQ_LOG(ORX_LOG_BIT_WARNING, c.worker, URQ_STORE_QOS, ORX_LOG_ANY_FAILURE_s,
                    "dropping message due to incompatible inline QoS");
            return 0;
        }
        if (!known) {
            URQ_LOG(ORX_LOG_BIT_WARNING, c.worker, URQ_STORE_QOS, ORX_LOG_ANY_s, "ignoring unknown inline QoS");
        }
        // The position is set from the running total and not from what a handler consumed, so a
        // value read in part or skipped altogether does not shift the next header.
        urqSeek(&s, total);
    }
}

void urqStoreLocalQos(struct PRESPsReaderQueueEntry *e, const struct PRESPsReaderQueueLocalSample *ls) noexcept
{
    // Local GUIDs come as octets, and 16 zero octets mean that the caller gave none; the entry
    // then keeps its value.
    static const uint8_t kZero[16] = {0};
    struct ORXCdrStream s;
    memset(&s, 0, sizeof(s));
    const struct {
        const uint8_t *octets;
        struct MIGRtpsGuid *guid;
    } guids[] = {{ls->originalWriterGuid, &e->originalWriterGuid},
                 {ls->relatedSampleIdentityGuid, &e->relatedSampleIdentityGuid},
                 {ls->sourceGuid, &e->sourceGuid},
                 {ls->relatedSourceGuid, &e->relatedSourceGuid},
                 {ls->relatedReaderGuid, &e->relatedReaderGuid}};
    for (const auto &g : guids) {
        if (memcmp(g.octets, kZero, 16) != 0) {
            // The octets are in network order, so the stream is set up as big-endian (last
            // argument 0). The cast only satisfies the stream's type; the octets are just read.
            urqSetStream(&s, const_cast<char *>(reinterpret_cast<const char *>(g.octets)), 16, 0);
            urqReadGuid(&s, g.guid);
        }
    }
    // Two values mean that no number was given: zero, and high -1 with low 0xFFFFFFFF. In both
    // cases the entry's number stays untouched, and urqSetSingleIdentity later uses the writer's
    // own number if it is zero.
    if (!(ls->originalWriterSn.high == -1 && ls->originalWriterSn.low == 0xFFFFFFFFu) &&
        !urqSnIsZero(&ls->originalWriterSn)) {
        e->originalWriterSn = ls->originalWriterSn;
    }
    // The number is tied to its GUID. It is taken over only when the GUID was given, so an entry
    // does not get a number that belongs to no writer.
    if (memcmp(ls->relatedSampleIdentityGuid, kZero, 16) != 0) {
        e->relatedSampleIdentitySn = ls->relatedSampleIdentitySn;
    }
    if (ls->statusFlags != 0) e->firstSample.statusFlags = ls->statusFlags;
}

/* PRESPsReaderQueue_storeInlineQos; the store's steps call it here, in
 * line. */
int32_t urqStoreQos(struct PRESPsReaderQueue *queue, struct PRESPsReaderQueueEntry *entry,
                    struct PRESPsReaderQueueReceivedSample *receivedSample,
                    const struct PRESPsReaderQueueLocalSample *localSample,
                    struct PRESPsReaderQueueRemoteWriterQueue *rwq, int32_t allowGuidPrefixMismatch,
                    struct VRAKWorker *worker) noexcept
{
    if (localSample != nullptr) {
        urqStoreLocalQos(entry, localSample);
        // The fallback reads writerVirtualGuid from the entry, so urqSetWriterFields has to run
        // before this function.
        if (urqGuidIsZero(&entry->originalWriterGuid)) entry->originalWriterGuid = entry->writerVirtualGuid;
        entry->directedToThisReader = 1;
        return 1;
    }
    struct PRESPsReaderQueueReceivedSample *rs = receivedSample;
    // Without this flag there is no parameter list to read, and the defaults below apply alone.
    // With it, a list that cannot be read stops here and the entry is left partly filled for the
    // caller to give back.
    if (rs->sample->flags & PRES_PS_READER_QUEUE_RECEIVED_INLINE_QOS) {
        UrqQosContext c = {queue, entry, rs, rwq, allowGuidPrefixMismatch, worker};
        if (!urqReadInlineQosList(c)) return 0;
    }
    entry->coherentSetSn = rs->coherentSetSn;
    entry->groupCoherentSetSn = rs->groupCoherentSetSn;
    // Defaults must follow the list, because a zero GUID is the only sign that no parameter set
    // it. The writer's virtual GUID is preferred when a writer queue exists; otherwise the GUID in
    // the message stands in.
    const struct MIGRtpsGuid *writer = rwq != nullptr ? &rwq->writerVirtualGuid : &rs->sample->writerGuid;
    if (urqGuidIsZero(&entry->originalWriterGuid)) entry->originalWriterGuid = *writer;
    if (urqGuidIsZero(&entry->sourceGuid)) entry->sourceGuid = *writer;
    // A zero destination means that the write was not directed, so it concerns this reader as
    // well. A write directed to another reader is still stored, with the mark at 0.
    entry->directedToThisReader =
        urqGuidIsZero(&rs->destinationGuid) || urqGuidEqual(&rs->destinationGuid, &queue->childProperty.readerGuid);
    return 1;
}

/* ---- Batch sample information ---------------------------------------------------------- */

int32_t urqReadSampleQos(UrqStore &st, struct PRESPsReaderQueueSample *sample,
                         const struct PRESPsReaderQueueReceivedSample *rs) noexcept
{
    // Reads from the current cursor of the sample info stream, which the caller has placed on the
    // list. The rules are looser than for the message's list: unknown ids are skipped even if
    // marked must-understand. The values replace defaults that urqStoreBatchSampleInfo has already
    // put in the sample.
    struct ORXCdrStream *s = st.q->batchSampleInfoStream;
    const struct MIGRtpsGuid *from = &rs->sample->writerGuid;
    const int32_t allow = st.params->allowGuidPrefixMismatch;
    for (;;) {
        uint16_t pid = 0, length = 0;
        // There is no separate test for a missing sentinel; the stream runs dry and the read
        // fails. A 0 makes the sample info fail, and with it the whole message.
        if (!urqReadU16(s, &pid) || !urqReadU16(s, &length)) return 0;
        if (pid == 1) return 1;
        if (urqBytesLeft(s) < length) return 0;
        struct ORXCdrStream v = urqValueWindow(s, length);
        const uint16_t id = (uint16_t)(pid & ~0x4000u);
        uint32_t value = 0, high = 0;
        int32_t ok = 1;
        switch (id) {
        case 0x0061:
            // A GUID that is present replaces the batch writer's virtual GUID, so samples of
            // several original writers can share one batch. urqPlaceBatchSample then decides
            // whether they can share an entry.
            if (urqReadGuid(&v, &sample->virtualWriterGuid)) urqReadSn(&v, &sample->virtualSn);
            ok = urqPrefixConsistent(st.q, &sample->virtualWriterGuid, from, allow, "original_publication_virtual_guid",
                                     st.worker);
            break;
        case 0x0071:
            if (urqBytesLeft(&v) >= 4) {
                const uint8_t *b = reinterpret_cast<const uint8_t *>(v.cursor);
                value = (uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | b[3];
                if (value > 0xFFFFu) sample->statusFlags |= value >> 16;
            }
            break;
        case 0x0083:
        case 0x800F:
            if (urqReadGuid(&v, &sample->relatedGuid)) urqReadSn(&v, &sample->relatedSn);
            break;
        case 0x8010: ok = urqReadGuidOrLog(&v, &sample->relatedReaderGuid, "related reader GUID", st.worker); break;
        case 0x8011:
            ok = urqReadGuidOrLog(&v, &sample->sourceGuid, "source GUID", st.worker) &&
                 urqPrefixConsistent(st.q, &sample->sourceGuid, from, allow, "source_guid", st.worker);
            break;
        case 0x8012: ok = urqReadGuidOrLog(&v, &sample->relatedSourceGuid, "related source GUID", st.worker); break;
        case 0x8020:
            if (urqReadU32(&v, &high) && urqReadU32(&v, &value)) {
                sample->epoch = (int64_t)((uint64_t)high << 32 | value);
            }
            break;
        default: break;
        }
        // The cursor is left inside the list on failure, which does no harm because the message is
        // then given up.
        if (!ok) return 0;
        // Steps over the value by its full length, which was checked against the stream above.
        // Handlers read through the window, so the cursor still stands at the value's start.
        s->cursor += length;
    }
}

void urqLogWriterRemoved(UrqStore &st, const struct PRESPsReaderQueueSample *sample, int32_t accepted,
                         const struct PRESPsReaderQueueReceivedSample *rs) noexcept
{
    const struct ORXLogMessage *tmpl = accepted ? PRES_LOG_PS_SERVICE_ACCEPT_WRITER_REMOVED_BATCH_SAMPLE_dusdussd
                                                : PRES_LOG_PS_SERVICE_DROP_WRITER_REMOVED_BATCH_SAMPLE_dusdussd;
    URQ_LOG(ORX_LOG_BIT_WARNING, st.worker, URQ_STORE_INFO, tmpl, sample->sn.high, sample->sn.low,
            st.q->childProperty.topicName, rs->sample->sn.high, rs->sample->sn.low, "", "",
            (long long)st.q->counters.writerRemovedCount);
}

/* The timestamp of a sample info, or the default of the previous sample
 * (for the first, the batch's). */
int32_t urqReadInfoTimestamp(struct ORXCdrStream *s, uint8_t flags, struct PRESPsReaderQueueSample *sample,
                             const struct PRESPsReaderQueueSample *previous,
                             const struct PRESPsReaderQueueEntry *entry) noexcept
{
    if (!(flags & 0x01)) {
        // urqOpenBatch put the message's timestamp into the entry's firstSample, which serves here
        // only to hold the batch's default. The valid mark is copied too, so a missing timestamp
        // is inherited as missing.
        const struct PRESPsReaderQueueSample *from = previous != nullptr ? previous : &entry->firstSample;
        sample->sourceTimestamp = from->sourceTimestamp;
        sample->sourceTimestampValid = from->sourceTimestampValid;
        return 1;
    }
    uint32_t sec = 0, frac = 0;
    if (!urqReadU32(s, &sec) || !urqReadU32(s, &frac)) return 0;
    // The infinite pair for timestamps differs from the one urqQosLifespan tests. Other values are
    // sign-extended from 32 bits.
    if (sec == 0xFFFFFFFFu && frac == 0xFFFFFFFEu) {
        ORXNtpTime_setInfinite(&sample->sourceTimestamp);
    } else {
        sample->sourceTimestamp.sec = (int64_t)(int32_t)sec;
        sample->sourceTimestamp.frac = frac;
    }
    sample->sourceTimestampValid = 1;
    return 1;
}

/* The fixed part of a sample info; *dataLength the octets of serialized
 * data the sample has in the batch (0 without flag 0x08). */
UrqInfoOutcome urqReadInfoHeader(UrqStore &st, struct PRESPsReaderQueueSample *sample, uint8_t *flags,
                                 uint16_t *octetsToInlineQos, uint32_t *dataLength) noexcept
{
    struct ORXCdrStream *s = st.q->batchSampleInfoStream;
    uint8_t padding = 0;
    uint32_t length = 0;
    // The four fields take 1 + 1 + 2 + 4 = 8 octets. This one test covers them, which is why the
    // results of the reads below are not looked at.
    if (urqBytesLeft(s) < 8) return URQ_INFO_FAIL;
    urqReadU8(s, &padding);
    urqReadU8(s, flags);
    urqReadU16(s, octetsToInlineQos);
    urqReadU32(s, &length);
    *dataLength = (*flags & 0x08) ? length : 0u;
    /* The lengths come from the wire: padding within the length and the
     * length within the batch, in 64 bits, before the stream is narrowed. */
    if ((uint64_t)padding > (uint64_t)length || (uint64_t)*dataLength > (uint64_t)urqBytesLeft(st.q->sampleStream) ||
        (uint64_t)length - padding > (uint64_t)INT32_MAX) {
        // Corrupt differs from failed: the caller keeps the samples read so far and ends the
        // batch, whereas a failure drops the whole message. A padding of 5 with a length of 4 ends
        // up here, and so does a data length larger than the octets left in the batch.
        return URQ_INFO_CORRUPT;
    }
    // Padding is taken off the sample's length but stays in *dataLength. With length 20 and
    // padding 3, serializedLength is 17 while the stream still moves by 20, so the next sample
    // starts in the right place.
    sample->serializedLength = (*flags & 0x08) ? (int32_t)(length - padding) : 0;
    return URQ_INFO_OK;
}

void urqSetInfoDataState(UrqStore &st, struct PRESPsReaderQueueSample *sample, uint8_t flags) noexcept
{
    struct PRESPsReaderQueue *q = st.q;
    // A removed sample that the reader does not accept gets no data. Its info must still be read
    // in full, because the next sample derives its number and timestamp from it.
    if ((flags & 0x10) && !q->childProperty.acceptWriterRemovedBatchSamples) {
        sample->noData = 1;
        sample->ownsUserSample = 0;
        sample->userSample = nullptr;
        return;
    }
    if (flags & 0x10) sample->statusFlags |= PRES_PS_READER_QUEUE_STATUS_WRITER_REMOVED;
    if (flags & 0x08) {
        // Owned but still null: urqBatchSampleData takes a sample from the type plug-in only when
        // the data is really deserialized, so deferred samples hold none.
        sample->ownsUserSample = 1;
        sample->userSample = nullptr;
    } else {
        sample->ownsUserSample = 0;
        // A sample without data points to the queue's shared sample. It must not be marked as
        // owned, or it would be handed to the plug-in when the sample is given back.
        sample->userSample = q->sharedSample;
    }
}

UrqInfoOutcome urqStoreBatchSampleInfo(UrqStore &st, uint32_t *dataLength, struct PRESPsReaderQueueEntry *entry,
                                       struct PRESPsReaderQueueSample *sample,
                                       const struct PRESPsReaderQueueSample *previous) noexcept
{
    struct PRESPsReaderQueue *q = st.q;
    struct ORXCdrStream *s = q->batchSampleInfoStream;
    const struct PRESPsReaderQueueReceivedSample *rs = st.params->receivedSample;
    uint8_t flags = 0;
    uint16_t toQos = 0;
    UrqInfoOutcome outcome = urqReadInfoHeader(st, sample, &flags, &toQos, dataLength);
    // The header is 8 octets long, so 4 back from its end is the end of the octetsToInlineQos
    // field. For an info starting at offset 0 the base is 4, and a value of 12 leads to offset 16.
    // It is computed before the outcome is tested because a goto may not jump over an
    // initialization; after a failed header it is not used.
    const uint32_t qosBase = urqOffset(s) - 4u; /* octetsToInlineQos counts from the end of its field */
    uint32_t snOffset = 1;
    if (outcome != URQ_INFO_OK) goto done;
    // From here on a goto done means failure, until the last step sets the outcome to OK.
    outcome = URQ_INFO_FAIL;
    if (!urqReadInfoTimestamp(s, flags, sample, previous, entry)) goto done;
    // Removed samples are counted whether or not the reader accepts them. The count comes before
    // the log below, which prints it.
    if (flags & 0x10) ++q->counters.writerRemovedCount;
    urqSetInfoDataState(st, sample, flags);
    // The optional fields have a fixed order, timestamp before sequence offset, so the timestamp
    // must already have been read. The offset is aligned to 4.
    if ((flags & 0x04) && (!urqAlign(s, 4) || !urqReadU32(s, &snOffset))) goto done;
    if (previous != nullptr) {
        // Numbers are relative to the info read before, even if that sample was not kept. After
        // 41, an offset of 3 gives 44, and without the flag the sample is 42. The first info takes
        // the number the message states.
        urqSnAdd(&sample->sn, &previous->sn, (flags & 0x04) ? snOffset : 1u);
    } else {
        sample->sn = rs->firstSampleSn;
    }
    // Defaults for a sample that says nothing about its origin. They must be set before the QoS
    // list is read, since the list only overwrites what it contains.
    sample->virtualSn = sample->sn;
    sample->virtualWriterGuid = entry->writerVirtualGuid;
    sample->sourceGuid = entry->sourceGuid;
    // The position comes from the offset in the header and not from the fields read so far, so
    // fields unknown here are stepped over. It is also needed without a QoS list, because the next
    // sample info begins there.
    if (!urqSeek(s, (uint64_t)qosBase + toQos)) goto done;
    if ((flags & 0x02) && !urqReadSampleQos(st, sample, rs)) goto done;
    if ((flags & 0x10) && q->childProperty.logWriterRemovedBatchSamples) {
        urqLogWriterRemoved(st, sample, q->childProperty.acceptWriterRemovedBatchSamples, rs);
    }
    outcome = URQ_INFO_OK;
done:
    // Corrupt lengths are not logged as a failure; the caller turns them into a lost reason.
    if (outcome == URQ_INFO_FAIL) {
        URQ_LOG(ORX_LOG_BIT_WARNING, st.worker, URQ_STORE_INFO, ORX_LOG_ANY_FAILURE_s, "deserialize batch sample info");
    }
    return outcome;
}

/* ---- Sample data ------------------------------------------------------------------------- */

int32_t urqFilterRunsSerialized(const struct PRESPsReaderQueue *q) noexcept
{
    return q->contentFilter != nullptr && q->contentFilter->evaluateSerialized != nullptr;
}

/* Byte order of an encapsulation id; 0 for an id that cannot be read. */
int32_t urqEncapsulationOrder(uint16_t id, int32_t *littleEndian) noexcept
{
    // Within this list the even ids are big-endian and the odd ones little-endian. An id outside
    // it makes the batch header, or the header read for the serialized filters, fail.
    switch (id) {
    case 0x0000:
    case 0x0002:
    case 0x0006:
    case 0x0008:
    case 0x000A: *littleEndian = 0; return 1;
    case 0x0001:
    case 0x0003:
    case 0x0007:
    case 0x0009:
    case 0x000B: *littleEndian = 1; return 1;
    default: return 0;
    }
}

/* Content and query filters on the serialized sample (the stream on its
 * data). 0 on a failure (logged). */
int32_t urqFilterSerialized(UrqStore &st, struct PRESPsReaderQueueEntry *entry, struct PRESPsReaderQueueSample *sample,
                            int32_t isFirstOfMessage) noexcept
{
    struct PRESPsReaderQueue *q = st.q;
    struct ORXCdrStream *s = q->sampleStream;
    // The hash covers the data from its start, encapsulation header included when there is one, so
    // it is taken before the header is read.
    char *const dataStart = s->cursor;
    if (q->computeSampleHash) {
        PRESReaderQueue_computeSampleHash(&sample->hash, 0, dataStart, sample->serializedLength,
                                          (int32_t)urqBytesLeft(s));
    }
    // Only a plain message has the header in front of its sample. For a batch, the stream already
    // has the byte order from the batch header, and reading 4 octets here would eat the sample's
    // first member.
    if (isFirstOfMessage) {
        uint16_t id = 0, options = 0;
        int32_t little = 0;
        s->needByteSwap = 1; /* the identifier is big-endian */
        if (!urqReadU16(s, &id) || !urqReadU16(s, &options) || !urqEncapsulationOrder(id, &little)) {
            URQ_LOG(ORX_LOG_BIT_WARNING, st.worker, URQ_STORE_DATA, ORX_LOG_ANY_FAILURE_s, "deserialize encapsulation");
            return 0;
        }
        s->needByteSwap = little ? 0 : 1;
        s->endianness = little ? ORX_CDR_LITTLE_ENDIAN : ORX_CDR_BIG_ENDIAN;
        s->encapsulationId = id;
    }
    const struct PRESPsReaderQueueContentFilter *cf = q->contentFilter;
    // Evaluators move the cursor as they read. It goes back to this point after each one, so that
    // the next filter starts at the same octet.
    char *const payload = s->cursor;
    // 0 means undecided, 1 passed and 2 filtered out. A result already set, for instance from the
    // filter signature, is final and saves the evaluation.
    if (sample->contentFilterResult == 0) {
        int32_t passes = 0;
        if (!cf->evaluateSerialized(cf->evaluateParam, &passes, s, sample)) {
            URQ_LOG(ORX_LOG_BIT_WARNING, st.worker, URQ_STORE_DATA, ORX_LOG_ANY_s,
                    "The sample couldn't be evaluated for CFT");
            return 0;
        }
        sample->contentFilterResult = passes ? 1 : 2;
        s->cursor = payload;
    }
    // Query filters need not run if none is active, if the signature has already ruled the sample
    // out, or if the sample has no data of its own.
    if (q->activeQueryFilterMask == 0 || entry->contentFilterSignatureResult == 2 || !sample->ownsUserSample) {
        return 1;
    }
    int32_t allCompiled = 1;
    for (int32_t i = 0; i < q->childProperty.maxQueryConditionFilters; ++i) {
        const struct PRESPsReaderQueueQueryConditionContentFilterEntry *f = &q->queryConditionFilters[i];
        // Bit i belongs to filter i, here and in the pass mask, so the number of filters must not
        // exceed the 32 bits of the mask.
        if (!(q->activeQueryFilterMask & (1u << i))) continue;
        // A filter without a serialized evaluator cannot be decided here. The others are still
        // evaluated, but the pass mask is then incomplete.
        if (f->evaluateSerialized == nullptr) {
            allCompiled = 0;
            continue;
        }
        int32_t passes = 0;
        if (!f->evaluateSerialized(f->evaluateParam, &passes, s, sample)) {
            URQ_LOG(ORX_LOG_BIT_WARNING, st.worker, URQ_STORE_DATA, ORX_LOG_ANY_s,
                    "The sample couldn't be evaluated for the QueryCondition");
            return 0;
        }
        if (passes) sample->queryFilterPassMask |= 1u << i;
        s->cursor = payload;
    }
    // The generation marks the pass mask as complete for the current set of filters. It is left
    // alone when one was skipped, since the mask would then claim that the skipped filter had
    // rejected the sample.
    if (allCompiled) entry->queryFilterGeneration = q->queryFilterGeneration;
    return 1;
}

/* The zero-copy case: the user sample is the serialized data itself and the
 * sample keeps the receive buffer (see PRESPsReaderQueueReceivedSample). */
int32_t urqTakeZeroCopy(UrqStore &st, struct PRESPsReaderQueueSample *sample) noexcept
{
    struct PRESPsReaderQueue *q = st.q;
    struct PRESPsReaderQueueReceivedSample *rs = st.params->receivedSample;
    // The kind decides whether the serialized form can serve as the user sample. Without a plug-in
    // it is 0, and the ordinary way through urqDeserialize is taken.
    const int32_t kind = q->base.typePlugin != nullptr ? q->base.typePlugin->typePluginKind : 0;
    // A batch is excluded because its samples share one buffer, while the sample here becomes the
    // buffer's only holder. If one of the conditions fails, nothing has been changed and the
    // caller deserializes instead.
    if (st.params->isBatch || rs == nullptr || !rs->keepData || rs->receiveBuffer == nullptr ||
        q->base.receiveBufferPool == nullptr ||
        (kind != PRES_PS_READER_QUEUE_PLUGIN_KIND_FLAT_DATA && kind != PRES_PS_READER_QUEUE_PLUGIN_KIND_DYNAMIC) ||
        rs->data.pointer != q->base.savedSerializedData.pointer) {
        return 0;
    }
    // Must come before userSample is overwritten, or the plug-in's sample would be lost.
    urqReturnUserSample(q, sample); /* the plug-in's sample is not needed */
    sample->userSample = q->sampleStream->cursor;
    // This handle marks the pointer as lying inside a receive buffer, so that it can be told from
    // a sample of the plug-in when it is given back.
    sample->userSampleHandle = PRES_PS_READER_QUEUE_HANDLE_ZERO_COPY;
    sample->receiveBuffer = rs->receiveBuffer;
    // Ownership moves to the sample. Clearing the field keeps the buffer from being given back
    // twice, once by the receiver and once with the sample.
    rs->receiveBuffer = nullptr;
    return 1;
}

void urqDeserialize(UrqStore &st, struct PRESPsReaderQueueEntry *entry, struct PRESPsReaderQueueSample *sample,
                    int32_t isFirstOfMessage, int32_t *deserializationFailed) noexcept
{
    struct PRESPsReaderQueue *q = st.q;
    const struct PRESTypePlugin *tp = q->base.typePlugin;
    int32_t dropSample = 0;
    void *user = sample->userSample;
    const int32_t ok = tp != nullptr && tp->deserialize != nullptr &&
                       tp->deserialize(q->typePluginEndpointData, &user, &dropSample, q->sampleStream, isFirstOfMessage,
                                       1, &q->childProperty.serializedDeserializeOption);
    // A sample that does not deserialize is not an error of the store. It is marked as having no
    // data and the caller chooses: a batch goes on with its next sample, a single sample is lost.
    if (!ok) {
        URQ_LOG(ORX_LOG_BIT_WARNING, st.worker, URQ_STORE_DATA, PRES_LOG_PS_READER_QUEUE_DESERIALIZE_sss, "sample",
                q->childProperty.topicName, q->childProperty.typeName);
        *deserializationFailed = 1;
        sample->noData = 1;
        return;
    }
    // For a plain message the id is known to the stream only once the header has been read by the
    // plug-in. Entries of a batch got theirs from the batch header.
    if (isFirstOfMessage) entry->encapsulationId = q->sampleStream->encapsulationId;
    // The plug-in succeeded but asks for the sample to be dropped. This is reported in the same
    // way as a failed deserialization and so counts as a lost sample.
    if (dropSample) {
        *deserializationFailed = 1;
        sample->noData = 1;
    }
}

/* Filters and deserializes the sample whose data starts at the sample
 * stream's cursor (length checked against the stream by the caller), then
 * moves the stream past it. */
int32_t urqStoreSampleData(UrqStore &st, struct PRESPsReaderQueueEntry *entry, struct PRESPsReaderQueueSample *sample,
                           uint32_t length, int32_t *deserializationFailed) noexcept
{
    struct PRESPsReaderQueue *q = st.q;
    const struct PRESPsReaderQueueLocalSample *ls = st.params->localSample;
    // A local sample is copied object to object by the plug-in. Neither stream is used, no filter
    // runs here and length has no meaning.
    if (ls != nullptr) {
        if (ls->data == nullptr) {
            sample->userSample = nullptr;
            return 1;
        }
        const struct PRESTypePlugin *tp = q->base.typePlugin;
        if (tp == nullptr || tp->copySample == nullptr ||
            !tp->copySample(q->typePluginEndpointData, sample->userSample, ls->data)) {
            URQ_LOG(ORX_LOG_BIT_WARNING, st.worker, URQ_STORE_DATA, ORX_LOG_ANY_FAILURE_s, "copy local data to sample");
            return 0;
        }
        return 1;
    }
    struct ORXCdrStream *s = q->sampleStream;
    // Length and origin are changed for this one sample and restored at the end. There is
    // deliberately one exit below, as a return in between would leave the stream narrowed for the
    // next sample of the batch.
    const uint32_t savedLength = s->length;
    char *const savedOrigin = s->alignmentOrigin;
    char *const dataStart = s->cursor;
    const int32_t isFirstOfMessage = !st.params->isBatch;
    // The stream's length counts from the buffer start, not from the cursor. At offset 24, a
    // sample of 40 octets ends at 64, and neither plug-in nor filter can read into the next
    // sample.
    s->length = urqOffset(s) + length; /* narrowed to the sample */
    /* A batch sample aligns from its own start, as the writer serialized
     * it (and as the keyed collator reads it): from the batch's start, a
     * sample after one whose length is not a multiple of 8 would read its
     * 8-byte members 4 bytes off. A plain DATA's plug-in moves the origin
     * past the encapsulation header itself. */
    if (st.params->isBatch) s->alignmentOrigin = dataStart;
    int32_t ok = 1;
    if (!sample->noData) {
        uint16_t id = st.batchEncapsulationId;
        if (isFirstOfMessage && !ORXCdrStream_peekEncapsulationId(s, &id)) {
            URQ_LOG(ORX_LOG_BIT_WARNING, st.worker, URQ_STORE_DATA, ORX_LOG_ANY_FAILURE_s, "peek encapsualtion ID");
            ok = 0;
        }
        // Serialized filters are not run on data with these two ids; such samples go straight to
        // deserialization.
        const int32_t filterable = id != 0xC000 && id != 0xC001;
        const int32_t serializedFilter = ok && urqFilterRunsSerialized(q) && filterable;
        // The evaluation is needed if a query filter is active or the content filter is still
        // undecided. Otherwise the verdict already present is used below.
        if (serializedFilter && (q->activeQueryFilterMask != 0 || sample->contentFilterResult == 0)) {
            ok = urqFilterSerialized(st, entry, sample, isFirstOfMessage);
            // Back to the start, header included, because both the zero-copy pointer and the
            // plug-in expect the cursor there.
            s->cursor = dataStart;
        }
        if (ok && serializedFilter && (entry->contentFilterSignatureResult == 2 || sample->contentFilterResult == 2)) {
            // A filtered sample returns success with the failure mark untouched. That is how
            // urqSingleSampleData tells it from one that could not be deserialized.
            sample->noData = 1; /* filtered out: the commit drops it */
        } else if (ok) {
            if (q->computeSampleHash) {
                PRESReaderQueue_computeSampleHash(&sample->hash, 0, dataStart, (int32_t)length,
                                                  (int32_t)(savedLength - urqOffset(s)));
            }
            if (!urqTakeZeroCopy(st, sample)) {
                urqDeserialize(st, entry, sample, isFirstOfMessage, deserializationFailed);
            }
        }
    }
    // Restoring happens on failure as well. The cursor is set from the sample's start and length,
    // so the next sample is found no matter how much was read, or whether this one was skipped for
    // having no data.
    s->length = savedLength;
    s->alignmentOrigin = savedOrigin;
    s->cursor = dataStart + length;
    return ok;
}

/* ---- Storing ----------------------------------------------------------------------------- */

void urqSetWriterFields(UrqStore &st, struct PRESPsReaderQueueEntry *entry) noexcept
{
    const struct PRESPsReaderQueueStoreParams *p = st.params;
    entry->ownershipStrength = p->ownershipStrength;
    // With a writer queue the virtual GUID may differ from the physical one. Without it, the
    // message's GUID serves as both. A local sample without a writer queue leaves the entry's
    // GUIDs as they are.
    if (p->remoteWriterQueue != nullptr) {
        entry->writerGuid = p->remoteWriterQueue->writerGuid;
        entry->writerVirtualGuid = p->remoteWriterQueue->writerVirtualGuid;
    } else if (p->receivedSample != nullptr) {
        entry->writerGuid = p->receivedSample->sample->writerGuid;
        entry->writerVirtualGuid = p->receivedSample->sample->writerGuid;
    }
    entry->writerInfoSet = 1;
    entry->remoteWriterQueue = p->remoteWriterQueue;
}

/* Gives back a sample that is not kept (never linked to an entry nor
 * counted). */
void urqDropUnlinkedSample(struct PRESPsReaderQueue *q, struct PRESPsReaderQueueSample *sample) noexcept
{
    // The user sample goes first, since the queue sample holds the only pointer to it. Samples
    // already linked to an entry have to go through PRESPsReaderQueue_returnQueueSample instead.
    urqReturnUserSample(q, sample);
    VRAKFastBufferPool_returnBuffer(q->samplePool, sample);
}

/* The virtual-writer duplicate check; -1 on failure, 1 for a duplicate. */
int32_t urqIsDuplicate(UrqStore &st, const struct PRESPsReaderQueueSample *sample) noexcept
{
    struct PRESPsReaderQueue *q = st.q;
    struct PRESPsReaderQueueRemoteWriterQueue *rwq = st.params->remoteWriterQueue;
    // A sample without data is dropped anyway, so it is neither looked up nor counted as a
    // duplicate.
    if (!st.params->checkVirtualWriters || q->virtualWriterList == nullptr || sample->noData) return 0;
    struct PRESReaderQueueVirtualWriter *vw = nullptr;
    // Usually the sample comes from the writer itself, and the writer queue already points to its
    // virtual writer. Only a sample with another origin needs the list.
    if (rwq != nullptr && rwq->virtualWriter != nullptr &&
        urqGuidEqual(&sample->virtualWriterGuid, &rwq->writerVirtualGuid)) {
        vw = rwq->virtualWriter;
    } else {
        int32_t failReason = 0;
        vw = PRESReaderQueueVirtualWriterList_assertVirtualWriter(q->virtualWriterList, q->virtualReader, &failReason,
                                                                  &sample->virtualWriterGuid, 0);
        if (vw == nullptr) {
            URQ_LOG(ORX_LOG_BIT_ERROR, st.worker, URQ_STORE, ORX_LOG_GET_FAILURE_s, "find virtual writer entry");
            return -1;
        }
    }
    // Numbers up to and including the last committed one are duplicates: with 10 committed, 10 is
    // a duplicate and 11 is new. The committed number is only compared here, not advanced.
    if (urqSnCompare(&sample->virtualSn, &vw->lastCommittedVirtualSn) > 0) return 0;
    ++q->counters.duplicateCount;
    return 1;
}

/* A further entry of a batch for a sample of another writer or timestamp. */
struct PRESPsReaderQueueEntry *urqSplitEntry(UrqStore &st, const struct PRESPsReaderQueueEntry *from,
                                             const struct PRESPsReaderQueueSample *sample) noexcept
{
    int32_t failReason = 0;
    struct PRESPsReaderQueueEntry *e = PRESPsReaderQueue_getQueueEntry(st.q, &failReason, 0, 0, 0, 0);
    // The caller logs the failure and drops the sample. The new entry is not on the list yet, so
    // on the failure path further down it has to be given back here.
    if (e == nullptr) return nullptr;
    e->writerSn = from->writerSn;
    e->ownershipStrength = from->ownershipStrength;
    e->writerGuid = from->writerGuid;
    e->writerVirtualGuid = from->writerVirtualGuid;
    e->writerInfoSet = from->writerInfoSet;
    e->inlineQosFlags = from->inlineQosFlags;
    e->directedToThisReader = from->directedToThisReader;
    e->coherentSetSn = from->coherentSetSn;
    e->groupCoherentSetSn = from->groupCoherentSetSn;
    e->endGroupCoherentSetSn = from->endGroupCoherentSetSn;
    e->endCoherentSetSampleCount = from->endCoherentSetSampleCount;
    e->contentFilterSignatureResult = from->contentFilterSignatureResult;
    e->relatedSampleIdentityGuid = from->relatedSampleIdentityGuid;
    e->relatedSampleIdentitySn = from->relatedSampleIdentitySn;
    e->sourceGuid = from->sourceGuid;
    e->lifespan = from->lifespan;
    e->topicQueryOfOtherReader = from->topicQueryOfOtherReader;
    e->encapsulationId = from->encapsulationId;
    e->firstSample.sourceTimestamp = from->firstSample.sourceTimestamp;
    e->firstSample.sourceTimestampValid = from->firstSample.sourceTimestampValid;
    e->remoteWriterQueue = from->remoteWriterQueue;
    // Each entry has its own signature buffer. Sharing the pointer would give the same buffer back
    // twice when both entries are returned.
    if (from->sampleSignature != nullptr && st.q->sampleSignaturePool != nullptr) {
        e->sampleSignature = static_cast<struct PRESPsReaderQueueSampleSignature *>(
            VRAKFastBufferPool_getBufferWithSize(st.q->sampleSignaturePool, -1));
        if (e->sampleSignature == nullptr) {
            PRESPsReaderQueue_returnQueueEntry(st.q, e, st.worker);
            return nullptr;
        }
        *e->sampleSignature = *from->sampleSignature;
    }
    // The entries of one batch are numbered from 1, which urqOpenBatch sets, so the first split
    // gives 2 and the next 3.
    e->batchOrdinal = from->batchOrdinal + 1;
    e->originalWriterGuid = sample->virtualWriterGuid;
    return e;
}

int32_t urqStartsNewEntry(const struct PRESPsReaderQueue *q, const struct PRESPsReaderQueueEntry *entry,
                          const struct PRESPsReaderQueueSample *sample) noexcept
{
    // An entry without samples takes whatever comes first. A split is considered only from the
    // second sample on.
    if (entry->sampleListHead == nullptr) return 0;
    const struct PRESReaderQueueEntryTiming timing = {entry->receptionTimestamp, entry->arrivalTime, entry->lifespan,
                                                      entry->originalWriterGuid};
    // The comparison is with the entry's first sample and not its latest, so small differences
    // cannot add up unnoticed along the entry.
    const struct PRESPsReaderQueueSample *first = entry->sampleListHead;
    const struct PRESReaderQueueSampleTiming firstTiming = {first->sourceTimestamp, first->sourceTimestampValid,
                                                            first->virtualWriterGuid};
    const struct PRESReaderQueueSampleTiming next = {sample->sourceTimestamp, sample->sourceTimestampValid,
                                                     sample->virtualWriterGuid};
    return PRESReaderQueue_sampleStartsNewEntry(&q->base, &timing, &firstTiming, &next);
}

/* Places a kept batch sample: in the current entry, or a new one. */
int32_t urqPlaceBatchSample(UrqStore &st, struct PRESPsReaderQueueEntry **current,
                            struct PRESPsReaderQueueSample *sample) noexcept
{
    struct PRESPsReaderQueueEntry *entry = *current;
    if (urqStartsNewEntry(st.q, entry, sample)) {
        entry = urqSplitEntry(st, entry, sample);
        if (entry == nullptr) {
            URQ_LOG(ORX_LOG_BIT_ERROR, st.worker, URQ_STORE, ORX_LOG_GET_FAILURE_s, "entry");
            return 0;
        }
        // Linked at once, so that a later failure of the message gives this entry back with the
        // others. The sample is appended just below, which means a split entry is never left
        // empty.
        urqEntryListAppend(st.list, entry);
        *current = entry;
    }
    // For the batch's first entry this replaces the GUID taken from the message's QoS with that of
    // the sample it now holds.
    entry->originalWriterGuid = sample->virtualWriterGuid;
    urqSampleAppend(entry, sample);
    // Counting happens only after linking. This is why samples dropped earlier can go back without
    // touching the queue's counters.
    urqCountSample(st.q);
    ++st.result->keptCount;
    return 1;
}

/* Deserializes (or defers) the data of one batch sample. 0 on failure. */
int32_t urqBatchSampleData(UrqStore &st, struct PRESPsReaderQueueEntry *entry, struct PRESPsReaderQueueSample *sample,
                           uint32_t dataLength) noexcept
{
    struct PRESPsReaderQueue *q = st.q;
    // Deserialization is put off, or there is nothing to deserialize. The position is recorded so
    // that urqWalkStoredEntries can come back to it, and the stream moves on to stay in step with
    // the infos. dataLength includes the padding here.
    if (!st.params->deserialize || entry->topicQueryOfOtherReader || dataLength == 0 || sample->noData) {
        sample->dataPosition = (int64_t)urqOffset(q->sampleStream);
        q->sampleStream->cursor += dataLength;
        return 1;
    }
    // A user sample is taken from the plug-in only at this point. On the later walk a sample that
    // already has one keeps it.
    if (sample->ownsUserSample && sample->userSample == nullptr) {
        void *handle = nullptr;
        const struct PRESTypePlugin *tp = q->base.typePlugin;
        sample->userSample =
            tp != nullptr && tp->getSample != nullptr ? tp->getSample(q->typePluginEndpointData, &handle) : nullptr;
        if (sample->userSample == nullptr) {
            URQ_LOG(ORX_LOG_BIT_ERROR, st.worker, URQ_STORE, ORX_LOG_GET_FAILURE_s, "sample");
            return 0;
        }
        sample->userSampleHandle = (int64_t)(intptr_t)handle;
    }
    int32_t failed = 0;
    if (!urqStoreSampleData(st, entry, sample, dataLength, &failed)) {
        URQ_LOG(ORX_LOG_BIT_ERROR, st.worker, URQ_STORE, ORX_LOG_ANY_FAILURE_s, "store sample data");
        return 0;
    }
    if (failed) {
        // A sample that does not deserialize is reported but does not stop the batch. The function
        // returns 1 and the caller drops the sample because it has no data.
        st.result->lostReason = PRES_PS_READER_QUEUE_LOST_DESERIALIZE;
        ++st.result->deserializationFailures;
    }
    return 1;
}

/* The batch entry and its stream state, before the first sample info. */
int32_t urqOpenBatch(UrqStore &st, struct PRESPsReaderQueueEntry **first) noexcept
{
    struct PRESPsReaderQueue *q = st.q;
    struct PRESPsReaderQueueReceivedSample *rs = st.params->receivedSample;
    int32_t failReason = 0;
    struct PRESPsReaderQueueEntry *entry = PRESPsReaderQueue_getQueueEntry(q, &failReason, 0, 0, 0, 0);
    if (entry == nullptr) {
        URQ_LOG(ORX_LOG_BIT_ERROR, st.worker, URQ_STORE, ORX_LOG_GET_FAILURE_s, "entry");
        return 0;
    }
    // On the list before anything can fail, so the plain returns of 0 below do not leak the entry.
    urqEntryListAppend(st.list, entry);
    entry->batchOrdinal = 1;
    urqSetWriterFields(st, entry);
    if (!urqStoreQos(q, entry, rs, nullptr, st.params->remoteWriterQueue, st.params->allowGuidPrefixMismatch,
                     st.worker)) {
        URQ_LOG(ORX_LOG_BIT_WARNING, st.worker, URQ_STORE, ORX_LOG_ANY_FAILURE_s, "store inline qos");
        return 0;
    }
    const struct VRAKBuffer *infos = &rs->sample->batchSampleInfo;
    // The sample infos use the byte order of the message, while the data uses the one in the
    // encapsulation header. The two streams can therefore swap differently.
    urqSetStream(q->batchSampleInfoStream, infos->pointer,
                 infos->pointer == nullptr || infos->length < 0 ? 0u : (uint32_t)infos->length,
                 rs->sample->flags & PRES_PS_READER_QUEUE_RECEIVED_LITTLE_ENDIAN);
    struct ORXCdrStream *s = q->sampleStream;
    uint16_t id = 0, options = 0;
    int32_t little = 0;
    // The header is big-endian whatever the data's order is, so swapping is forced for these two
    // reads and then set from the id.
    s->needByteSwap = 1;
    if (!urqReadU16(s, &id) || !urqReadU16(s, &options) || !urqEncapsulationOrder(id, &little)) {
        URQ_LOG(ORX_LOG_BIT_WARNING, st.worker, URQ_STORE, PRES_LOG_PS_READER_QUEUE_DESERIALIZE_sss,
                "batch encapsulation header", q->childProperty.topicName, q->childProperty.typeName);
        return 0;
    }
    s->needByteSwap = little ? 0 : 1;
    s->endianness = little ? ORX_CDR_LITTLE_ENDIAN : ORX_CDR_BIG_ENDIAN;
    s->encapsulationId = id;
    s->encapsulationOptions = options;
    // Alignment counts from the octet after the 4-octet header. The gaps between the samples are
    // computed from this origin.
    s->alignmentOrigin = s->cursor;
    st.batchEncapsulationId = id;
    entry->encapsulationId = id;
    entry->writerSn = rs->sample->sn;
    if (rs->sample->hasSourceTimestamp & 1) {
        // The message's timestamp goes into firstSample so that the first sample info can default
        // to it.
        entry->firstSample.sourceTimestamp = rs->sample->sourceTimestamp;
        entry->firstSample.sourceTimestampValid = 1;
    }
    *first = entry;
    return 1;
}

/* Reads the sample infos of a batch into new entries. */
int32_t urqStoreNewBatch(UrqStore &st) noexcept
{
    struct PRESPsReaderQueue *q = st.q;
    struct PRESPsReaderQueueEntry *entry = nullptr;
    if (!urqOpenBatch(st, &entry)) return 0;
    /* The values of the previous sample info (kept or not) that the next
     * one defaults to. */
    struct PRESPsReaderQueueSample previous;
    int32_t havePrevious = 0;
    // Taken before the loop, because placing samples overwrites the entry's GUID and may move on
    // to another entry.
    const int32_t batchHasOriginal = !urqSnIsZero(&entry->originalWriterSn);
    const struct VRAKSequenceNumber batchOriginalSn = entry->originalWriterSn;
    const struct MIGRtpsGuid batchOriginalGuid = entry->originalWriterGuid;
    // The infos drive the loop, not the data. A batch without infos stores nothing and still
    // succeeds.
    while (urqBytesLeft(q->batchSampleInfoStream) > 0) {
        auto *sample =
            static_cast<struct PRESPsReaderQueueSample *>(VRAKFastBufferPool_getBufferWithSize(q->samplePool, -1));
        if (sample == nullptr) {
            URQ_LOG(ORX_LOG_BIT_ERROR, st.worker, URQ_STORE, ORX_LOG_GET_FAILURE_s, "sample");
            return 0;
        }
        urqInitializeSample(sample);
        // Samples start on a multiple of 4: one of 10 octets at position 0 is followed by one at
        // 12. If the gap runs past the end, the stream is put at its end, so that an info that
        // claims data is found corrupt while one without data still passes.
        if (havePrevious && !urqAlign(q->sampleStream, 4)) {
            q->sampleStream->cursor = q->sampleStream->bufferStart + q->sampleStream->length;
        }
        uint32_t dataLength = 0;
        const UrqInfoOutcome outcome =
            urqStoreBatchSampleInfo(st, &dataLength, entry, sample, havePrevious ? &previous : nullptr);
        // The length is compared only after an OK outcome, when it has been set and is not
        // negative, so the unsigned casts keep its value.
        if (outcome != URQ_INFO_OK || (uint32_t)sample->serializedLength > (uint32_t)q->builtinLengthLimit) {
            urqDropUnlinkedSample(q, sample);
            if (outcome == URQ_INFO_FAIL) {
                URQ_LOG(ORX_LOG_BIT_WARNING, st.worker, URQ_STORE, ORX_LOG_ANY_FAILURE_s, "store batch sample info");
                return 0;
            }
            if (outcome == URQ_INFO_OK) {
                URQ_LOG(ORX_LOG_BIT_WARNING, st.worker, URQ_STORE,
                        PRES_LOG_PS_SERVICE_LENGTH_EXCEED_MAX_CHANNEL_LENGTH_uux, (uint32_t)sample->serializedLength,
                        (uint32_t)q->builtinLengthLimit, q->childProperty.readerGuid.objectId);
            }
            // A corrupt info and a sample above the limit end the batch in the same way. The
            // samples placed before stay, and the function goes on to return success.
            st.result->lostReason = PRES_PS_READER_QUEUE_LOST_DESERIALIZE;
            break; /* the rest of the batch cannot be trusted */
        }
        // An original writer given for the whole batch wins over the identity in the sample's own
        // list.
        if (batchHasOriginal) {
            sample->virtualSn = batchOriginalSn;
            sample->virtualWriterGuid = batchOriginalGuid;
        }
        // The three fields the next info may need are copied by value, because the sample itself
        // may go back to the pool before that info is read. The other fields of previous stay
        // unset and are not read.
        previous.sn = sample->sn;
        previous.sourceTimestamp = sample->sourceTimestamp;
        previous.sourceTimestampValid = sample->sourceTimestampValid;
        havePrevious = 1;
        // Data comes before the duplicate check for two reasons: the data stream has to move past
        // this sample even if it is a duplicate, and a sample found to have no data needs no
        // check.
        if (!urqBatchSampleData(st, entry, sample, dataLength)) {
            urqDropUnlinkedSample(q, sample);
            return 0;
        }
        const int32_t duplicate = urqIsDuplicate(st, sample);
        if (duplicate < 0) {
            urqDropUnlinkedSample(q, sample);
            return 0;
        }
        if (sample->noData || duplicate) {
            urqDropUnlinkedSample(q, sample);
            continue;
        }
        if (!urqPlaceBatchSample(st, &entry, sample)) {
            urqDropUnlinkedSample(q, sample);
            return 0;
        }
    }
    // Only the first entry can be empty, when no sample was kept, since a split entry gets its
    // sample at once. An empty entry must not reach the caller.
    if (st.list->tail != nullptr && st.list->tail->sampleCount == 0) {
        struct PRESPsReaderQueueEntry *empty = st.list->tail;
        urqEntryListRemove(st.list, empty);
        PRESPsReaderQueue_returnQueueEntry(q, empty, st.worker);
    }
    return 1;
}

/* The walk over entries a previous call made: deserializes the deferred
 * data, drops what ends up without data. */
int32_t urqWalkStoredEntries(UrqStore &st) noexcept
{
    struct PRESPsReaderQueue *q = st.q;
    struct PRESPsReaderQueueEntry *entry = st.list->head;
    while (entry != nullptr) {
        // Both successors are read before any work, because the entry or sample may be given back
        // in this round.
        struct PRESPsReaderQueueEntry *nextEntry = entry->entryListNext;
        struct PRESPsReaderQueueSample *sample = entry->sampleListHead;
        while (sample != nullptr) {
            struct PRESPsReaderQueueSample *nextSample = sample->sampleListNext;
            if (st.params->deserialize && st.params->isBatch && !entry->topicQueryOfOtherReader &&
                sample->ownsUserSample && !sample->noData) {
                // Seeks to the recorded position instead of reading on, as dropped samples leave
                // gaps. The length without padding is enough here, since nothing depends on where
                // the cursor ends up.
                if (!urqSeek(q->sampleStream, (uint64_t)sample->dataPosition) ||
                    urqBytesLeft(q->sampleStream) < (uint32_t)sample->serializedLength ||
                    !urqBatchSampleData(st, entry, sample, (uint32_t)sample->serializedLength)) {
                    return 0;
                }
            }
            if (sample->noData) {
                // These samples are linked and counted, so they go back through the queue's
                // function, which needs the entry. The unlinked variant would leave the entry
                // pointing at a returned sample.
                PRESPsReaderQueue_returnQueueSample(q, entry, sample, st.worker);
            } else {
                // The result was cleared at the start of this call, so the samples kept are
                // counted anew and not added to those of the storing call.
                ++st.result->keptCount;
            }
            sample = nextSample;
        }
        if (entry->sampleCount == 0) {
            urqEntryListRemove(st.list, entry);
            PRESPsReaderQueue_returnQueueEntry(q, entry, st.worker);
        }
        entry = nextEntry;
    }
    return 1;
}

/* ---- Single samples ------------------------------------------------------------------------ */

void urqSetSingleIdentity(UrqStore &st, struct PRESPsReaderQueueEntry *entry) noexcept
{
    const struct PRESPsReaderQueueStoreParams *p = st.params;
    const struct PRESPsReaderQueueLocalSample *ls = p->localSample;
    struct PRESPsReaderQueueSample *first = &entry->firstSample;
    if (ls != nullptr) {
        entry->writerSn = ls->sn;
        // High -1 with low 0xFFFFFFFF means that the caller gave no number. The next one after the
        // writer's last local sample is used: after 7 comes 8. Without a writer queue the value is
        // stored as given.
        if (ls->sn.high == -1 && ls->sn.low == 0xFFFFFFFFu && p->remoteWriterQueue != nullptr) {
            urqSnAdd(&entry->writerSn, &p->remoteWriterQueue->lastLocalSn, 1);
        }
        if (urqSnIsZero(&entry->originalWriterSn)) entry->originalWriterSn = entry->writerSn;
        if (ls->hasSourceTimestamp) {
            /* The conversion read and take invert, so the nanoseconds given
             * here are the ones a sample info reports. */
            const struct PRESSampleInfoTime given = {ls->sourceTimestampSec, ls->sourceTimestampNanosec};
            PRESSampleInfoTime_toNtpTime(&first->sourceTimestamp, &given);
            first->sourceTimestampValid = 1;
        }
        first->sn = entry->writerSn;
    } else {
        const struct PRESPsReaderQueueReceivedSample *rs = p->receivedSample;
        entry->writerSn = rs->sample->sn;
        if (rs->sample->hasSourceTimestamp & 1) {
            first->sourceTimestamp = rs->sample->sourceTimestamp;
            first->sourceTimestampValid = 1;
        }
        // A message has a number of its own and one for its first sample. The entry keeps the
        // former and the sample the latter.
        first->sn = rs->firstSampleSn;
    }
    // A verdict from the filter signature becomes the sample's verdict, and a non-zero one keeps
    // urqStoreSampleData from evaluating the content filter again. This copy and those below need
    // the QoS to be stored already.
    first->contentFilterResult = entry->contentFilterSignatureResult;
    first->virtualWriterGuid = entry->originalWriterGuid;
    first->virtualSn = urqSnIsZero(&entry->originalWriterSn) ? first->sn : entry->originalWriterSn;
    first->relatedGuid = entry->relatedSampleIdentityGuid;
    first->relatedSn = entry->relatedSampleIdentitySn;
    first->relatedReaderGuid = entry->relatedReaderGuid;
    first->relatedSourceGuid = entry->relatedSourceGuid;
    first->sourceGuid = entry->sourceGuid;
}

int32_t urqOpenSingle(UrqStore &st, struct PRESPsReaderQueueEntry **out) noexcept
{
    const struct PRESPsReaderQueueStoreParams *p = st.params;
    // A message without data still gets an entry. The flag only tells the queue whether a
    // data-bearing sample is wanted.
    const int32_t hasData = p->localSample != nullptr
                                ? p->localSample->data != nullptr
                                : (p->receivedSample->sample->flags & PRES_PS_READER_QUEUE_RECEIVED_DATA) != 0;
    int32_t failReason = 0;
    struct PRESPsReaderQueueEntry *entry = PRESPsReaderQueue_getQueueEntry(st.q, &failReason, 1, hasData, 0, 0);
    if (entry == nullptr) {
        URQ_LOG(ORX_LOG_BIT_ERROR, st.worker, URQ_STORE, ORX_LOG_GET_FAILURE_s, "entry");
        return 0;
    }
    urqEntryListAppend(st.list, entry);
    // The order matters: the QoS defaults are taken from the writer fields, and the sample's
    // identity is then copied from the finished entry.
    urqSetWriterFields(st, entry);
    if (!urqStoreQos(st.q, entry, p->receivedSample, p->localSample, p->remoteWriterQueue, p->allowGuidPrefixMismatch,
                     st.worker)) {
        URQ_LOG(ORX_LOG_BIT_WARNING, st.worker, URQ_STORE, ORX_LOG_ANY_FAILURE_s, "store inline qos");
        return 0;
    }
    urqSetSingleIdentity(st, entry);
    *out = entry;
    return 1;
}

/* Deserializes the single sample; 0 on failure, *dropped when filtered out. */
int32_t urqSingleSampleData(UrqStore &st, struct PRESPsReaderQueueEntry *entry, int32_t *dropped) noexcept
{
    struct PRESPsReaderQueue *q = st.q;
    struct PRESPsReaderQueueSample *sample = &entry->firstSample;
    const struct PRESPsReaderQueueStoreParams *p = st.params;
    const struct PRESTypePlugin *tp = q->base.typePlugin;
    *dropped = 0;
    // In these three cases the entry is kept as it is: the data was put off, there is no data of
    // its own, or it belongs to another reader's topic query.
    if (!p->deserialize || !sample->ownsUserSample || entry->topicQueryOfOtherReader) return 1;
    if (sample->userSample == nullptr) {
        void *handle = nullptr;
        sample->userSample =
            tp != nullptr && tp->getSample != nullptr ? tp->getSample(q->typePluginEndpointData, &handle) : nullptr;
        if (sample->userSample == nullptr) {
            URQ_LOG(ORX_LOG_BIT_ERROR, st.worker, URQ_STORE, ORX_LOG_GET_FAILURE_s, "sample");
            return 0;
        }
        sample->userSampleHandle = (int64_t)(intptr_t)handle;
    }
    uint32_t length = 0;
    if (p->localSample == nullptr) {
        // The sample of a plain message is everything in the stream, encapsulation header
        // included. For a local sample the length stays 0 and is not used.
        length = urqBytesLeft(q->sampleStream);
        sample->serializedLength = (int32_t)length;
    }
    int32_t failed = 0;
    if (!urqStoreSampleData(st, entry, sample, length, &failed)) return 0;
    // Two reasons lead here. A sample that did not deserialize is lost and fails the store, while
    // one rejected by a filter is a normal outcome and only reported as dropped.
    if (sample->noData) {
        if (failed) {
            st.result->lostReason = PRES_PS_READER_QUEUE_LOST_DESERIALIZE;
            ++st.result->deserializationFailures;
            return 0;
        }
        *dropped = 1;
    }
    // Moved forward only when the entry was made in this call, and also for a filtered sample. The
    // next local sample without a number of its own then follows on from it.
    if (p->localSample != nullptr && p->remoteWriterQueue != nullptr && p->makeNewEntries) {
        p->remoteWriterQueue->lastLocalSn = entry->writerSn;
    }
    return 1;
}

int32_t urqStoreSingle(UrqStore &st) noexcept
{
    struct PRESPsReaderQueue *q = st.q;
    const struct PRESPsReaderQueueStoreParams *p = st.params;
    struct PRESPsReaderQueueEntry *entry = st.list->head;
    if (p->makeNewEntries && !urqOpenSingle(st, &entry)) return 0;
    // On a later call for existing entries an empty list is no error; there is nothing left to do.
    if (entry == nullptr) return 1;
    int32_t dropped = 0;
    if (!urqSingleSampleData(st, entry, &dropped)) return 0;
    if (dropped) {
        // The filter rejected the sample, so the list goes back but the call succeeds with
        // keptCount 0. Callers must not take success to mean that something was stored.
        PRESPsReaderQueue_returnEntryList(q, st.list, nullptr, st.worker);
        return 1;
    }
    const int32_t duplicate = urqIsDuplicate(st, &entry->firstSample);
    if (duplicate < 0) return 0;
    if (duplicate) {
        struct PRESPsReaderQueueRemoteWriterQueue *rwq = p->remoteWriterQueue;
        // Writer numbers up to the highest received one have a reservation, which this sample
        // would have used. As it is dropped, both counts go down together to keep the queue's
        // total in step with the writer's share.
        if (rwq != nullptr && urqSnCompare(&entry->writerSn, &rwq->highestReceivedSn) <= 0) {
            --q->reservedSampleCount;
            --rwq->reservedCount;
        }
        // A topic query has to learn of the sample even if it is a duplicate. This reads fields of
        // the entry, so it must come before the entry is given back.
        if ((q->base.streamKinds & PRES_READER_QUEUE_STREAM_TOPIC_QUERY) != 0) {
            int32_t flags = (int32_t)entry->firstSample.statusFlags;
            PRESReaderQueue_processTopicQuerySample(&q->base, &flags, entry->firstSample.topicQuerySampleCount,
                                                    &entry->sourceGuid);
        }
        PRESPsReaderQueue_returnEntryList(q, st.list, nullptr, st.worker);
        return 1;
    }
    ++st.result->keptCount;
    return 1;
}

} // namespace
} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

int32_t PRESPsReaderQueue_storeInlineQos(struct PRESPsReaderQueue *queue, struct PRESPsReaderQueueEntry *entry,
                                         struct PRESPsReaderQueueReceivedSample *receivedSample,
                                         const struct PRESPsReaderQueueLocalSample *localSample,
                                         struct PRESPsReaderQueueRemoteWriterQueue *rwq,
                                         int32_t allowGuidPrefixMismatch, struct VRAKWorker *worker) noexcept
{
    // Callers outside get the same code as the store's own steps. On 0 the entry may be partly
    // filled, and giving it back is up to the caller.
    return urqStoreQos(queue, entry, receivedSample, localSample, rwq, allowGuidPrefixMismatch, worker);
}

int32_t PRESPsReaderQueue_storeSampleToEntry(struct PRESPsReaderQueue *queue,
                                             struct PRESPsReaderQueueStoreResult *result,
                                             struct PRESPsReaderQueueEntryList *list,
                                             const struct PRESPsReaderQueueStoreParams *params,
                                             struct VRAKWorker *worker) noexcept
{
    UrqStore st = {queue, params, result, list, worker, 0};
    // Cleared first, so the counts and the lost reason belong to this call alone. The fail reason
    // is preset and not changed by the steps, so it means something only when the call returns 0.
    memset(result, 0, sizeof(*result));
    result->failReason = PRES_READER_QUEUE_FAIL_REASON_EXHAUSTED;
    struct PRESPsReaderQueueReceivedSample *rs = params->receivedSample;
    if (rs != nullptr) {
        const struct VRAKBuffer *data = &rs->data;
        urqSetStream(queue->sampleStream, data->pointer,
                     data->pointer == nullptr || data->length < 0 ? 0u : (uint32_t)data->length,
                     rs->sample->flags & PRES_PS_READER_QUEUE_RECEIVED_LITTLE_ENDIAN);
        if (params->isBatch && !params->makeNewEntries) {
            /* The walk reads the deferred data at the positions recorded. */
            int32_t little = 0;
            // The walk does not read the batch header again, so it restores what urqOpenBatch
            // derived from it: alignment from the octet after the 4-octet header, and the byte
            // order from the id kept in the first entry.
            queue->sampleStream->alignmentOrigin = queue->sampleStream->bufferStart + 4;
            st.batchEncapsulationId = list->head != nullptr ? (uint16_t)list->head->encapsulationId : 0;
            if (urqEncapsulationOrder(st.batchEncapsulationId, &little)) {
                queue->sampleStream->needByteSwap = little ? 0 : 1;
            }
        }
    }
    int32_t ok;
    if (params->isBatch && rs != nullptr) {
        // Without a sample info stream the queue cannot read batches, and the message fails
        // instead of being stored as a single sample.
        if (queue->batchSampleInfoStream == nullptr) {
            ok = 0;
        } else {
            // The first call makes entries from the infos; a later one with makeNewEntries 0 works
            // on the list that call filled and needs the same data buffer, since positions were
            // recorded relative to it.
            ok = params->makeNewEntries ? urqStoreNewBatch(st) : urqWalkStoredEntries(st);
        }
    } else {
        ok = urqStoreSingle(st);
    }
    if (!ok) {
        // One place for cleaning up after any step. It gives back the whole list, including
        // entries from an earlier call, so after a 0 the caller must not use entries it still
        // remembers.
        PRESPsReaderQueue_returnEntryList(queue, list, nullptr, worker);
        return 0;
    }
    return 1;
}
