/* Storing received DATA and DATA_BATCH samples into collator entries: the
 * inline QoS into the entry, the batch sample infos into samples grouped by
 * instance, kind and virtual writer, and the payloads through the type
 * plug-in. See CollatorStore.h for the two passes and the checks. */
#include "pres/collator/CollatorStore.h"

#include <string.h>

#include "cdr/stream/Stream.h"
#include "osapi/hash/Hash.h"
#include "osapi/utility/RateLimiter.h"
#include "pres/collator/CollatorAppAck.h"
#include "pres/collator/CollatorEntry.h"
#include "pres/collator/CollatorInlineQos.h"
#include "pres/collator/CollatorInstance.h"
#include "pres/collator/CollatorKeyHash.h"
#include "pres/collator/Collator_impl.h"
#include "pres/readerQueue/ReaderQueue.h"
#include "pres/readerQueue/UnkeyedReaderQueue.h"
#include "pres/readerQueue/VirtualWriterList.h"
#include "pres/typePlugin/TypePlugin.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/skiplist/Skiplist.h"
#include "xcdr/stream/Stream.h"

namespace zeph::pres::detail {
namespace {

// Turns a received DATA, a DATA_BATCH or a local writer's sample into a list of collator entries.
// PRESCstReaderCollator_storeSampleToEntry packs its arguments into a StoreCall shared by the
// steps, and stStore either opens a first entry and reads its inline QoS or goes on with entries
// an earlier call built. A batch is walked with two streams in step, one over the sample infos and
// one over the payload, and further entries are split off where samples may not share one. Entries
// join the list as soon as they are taken, so a later failure is undone by returning the list.
const struct ORXLogMessage PRES_LOG_CST_READER_COLLATOR_ACCEPT_WRITER_REMOVED_ddsddssd[1] = {
    {0x20D1911u, "Accepting sample (%d, %u) for topic '%s' from batch (%d, %u)%s%s even though the writer has marked "
                 "the sample as removed. writer_removed_batch_sample_dropped_sample_count=%lld\n"}};
const struct ORXLogMessage PRES_LOG_CST_READER_COLLATOR_DROP_WRITER_REMOVED_ddsddssd[1] = {
    {0x20D1912u, "Dropping sample (%d, %u) for topic '%s' from batch (%d, %u)%s%s because the writer has marked the "
                 "sample as removed. writer_removed_batch_sample_dropped_sample_count=%lld\n"}};

/* The largest serialized size of one batch sample. */
constexpr uint32_t kStoreSampleSizeCap = 2147482623u;
// The bytes stInfoLengthsFit looks at: the padding count in byte 0 and a four-byte length at
// offset 4, so 4 + 4 = 8.
constexpr uint32_t kStoreInfoFixedSize = 8;

/* What one store call works on, handed to every step. */
struct StoreCall {
    struct PRESCstReaderCollator *c;
    // Points to the copy made in PRESCstReaderCollator_storeSampleToEntry, where isBatch may
    // differ from what the caller passed.
    const struct PRESCstReaderCollatorStoreParams *p;
    struct PRESCstReaderCollatorStoreResult *r;
    // Holds the entries taken during the call; on failure the whole list is given back.
    struct VRAKInlineList *list;
    struct VRAKWorker *worker;
    uint16_t batchEncapsulationId;
    int32_t dataHasVirtualSn; /* the DATA's own inline QoS named the original writer */
};

/* How one batch sample info ended. */
enum StoreInfoOutcome { STORE_INFO_OK, STORE_INFO_FAIL, STORE_INFO_END };

// Valid because the list node is the first member of the entry, so both have the same address.
struct PRESCstReaderCollatorEntry *stEntryOf(struct VRAKInlineListNode *node) noexcept
{
    return reinterpret_cast<struct PRESCstReaderCollatorEntry *>(node);
}

int32_t stReaderHashesXcdr2(const struct PRESCstReaderCollator *c) noexcept
{
    return (c->childProperty.dataRepresentationMask & PRES_CST_READER_COLLATOR_XCDR2) != 0;
}

int32_t stWriterHashesXcdr2(const struct PRESCstReaderCollatorRemoteWriterQueue *q) noexcept
{
    return q != nullptr && (q->dataRepresentationMask & PRES_CST_READER_COLLATOR_XCDR2) != 0;
}

// The forced MD5 form is the kind numbered one above its base, so the two MD5 kinds must directly
// follow their plain ones.
int32_t stHandleKind(const struct PRESCstReaderCollator *c, int32_t xcdr2) noexcept
{
    const int32_t base = xcdr2 ? PRES_INSTANCE_HANDLE_KIND_XCDR2 : PRES_INSTANCE_HANDLE_KIND_XCDR;
    return c->childProperty.forceMd5KeyHash ? base + 1 : base;
}

int32_t stIsNoSn(const struct VRAKSequenceNumber *sn) noexcept { return sn->high == -1 && sn->low == 0xFFFFFFFFu; }

// The whole fixed-size array is copied whatever the length says, so two handles can later be
// compared over the full array.
void stHandleFromKeyHash(struct PRESInstanceHandle *h, const struct MIGRtpsKeyHash *k, int32_t kind) noexcept
{
    memcpy(h->keyHash, k->value, PRES_INSTANCE_HANDLE_KEY_HASH_LENGTH);
    h->length = (int32_t)k->length;
    h->kind = kind;
}

void stKeyHashFromHandle(struct MIGRtpsKeyHash *k, const struct PRESInstanceHandle *h) noexcept
{
    memcpy(k->value, h->keyHash, PRES_INSTANCE_HANDLE_KEY_HASH_LENGTH);
    k->length = (uint32_t)h->length;
}

// Bytes beyond the length take part in the comparison and have to agree too. The kind is not
// compared, so handles hashed in different ways can still be equal here.
int32_t stSameKeyHash(const struct PRESInstanceHandle *a, const struct PRESInstanceHandle *b) noexcept
{
    return a->length == b->length && memcmp(a->keyHash, b->keyHash, PRES_INSTANCE_HANDLE_KEY_HASH_LENGTH) == 0;
}

/* ---- Inline QoS into the entry ------------------------------------------------------ */

void stFillQosContext(struct PRESCstReaderCollatorInlineQosContext *ctx, const struct PRESCstReaderCollator *c,
                      const struct PRESCstReaderCollatorRemoteWriterQueue *q,
                      const struct PRESPsReaderQueueReceivedSample *rs, int32_t foreignPrefixAllowed) noexcept
{
    // Cleared first, so that a field not set below reaches the inline QoS reader as zero.
    memset(ctx, 0, sizeof(*ctx));
    ctx->readerGuid = c->base.property.readerGuid;
    memcpy(ctx->topicQueryGuid, c->base.property.topicQueryGuid, sizeof(ctx->topicQueryGuid));
    // Without a remote writer queue the GUID in the received sample is the one source for the
    // writer's identity.
    ctx->writerGuid = q != nullptr ? q->writerGuid : rs->sample->writerGuid;
    ctx->foreignPrefixAllowed = foreignPrefixAllowed;
    ctx->readerHashesXcdr2 = stReaderHashesXcdr2(c);
    ctx->writerHashesXcdr2 = stWriterHashesXcdr2(q);
    ctx->forceMd5KeyHash = c->childProperty.forceMd5KeyHash;
    ctx->topicName = c->childProperty.topicName;
}

void stCopyLifespan(struct PRESCstReaderCollator *c, struct PRESCstReaderCollatorEntry *e,
                    struct PRESCstReaderCollatorRemoteWriterQueue *q,
                    const struct PRESCstReaderCollatorInlineQos *qos) noexcept
{
    if (!(qos->inlineQosFlags & PRES_INLINE_QOS_FLAG_LIFESPAN)) return;
    e->lifespan = qos->lifespan;
    // The entry has its lifespan by now; the queue is updated just when the value differs, so
    // repeated samples with one lifespan cost a comparison.
    if (q == nullptr || ORXNtpTime_compare(&q->lifespan, &qos->lifespan) == 0) return;
    q->lifespan = qos->lifespan;
    // This switch is turned on here and not off again: entries with a finite lifespan may still be
    // held after the writer announces a longer one.
    if (qos->lifespan.sec < 4294967295LL) c->entryExpirationEnabled = 1;
}

/* The received sample signature into the entry, as it came (length and
 * bytes), when the collator keeps signatures; a signature longer than the
 * kept form holds is refused as the unkeyed queue refuses it. */
int32_t stCopySignature(struct PRESCstReaderCollator *c, struct PRESCstReaderCollatorEntry *e,
                        const struct PRESCstReaderCollatorInlineQos *qos, struct VRAKWorker *worker) noexcept
{
    // No pool means that signatures are not kept, and a sample without one has nothing to copy;
    // both count as success.
    if (c->sampleSignaturePool == nullptr || qos->signature == nullptr) return 1;
    if (qos->signatureLength < 0 || qos->signatureLength > PRES_PS_READER_QUEUE_SAMPLE_SIGNATURE_MAX) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_WARNING, worker, ORX_CDR_LOG_DESERIALIZE_FAILURE_s, "sample signature");
        return 0;
    }
    // An entry that already has a signature buffer reuses it, so storing again neither takes nor
    // loses a buffer.
    if (e->signature == nullptr) {
        e->signature = VRAKFastBufferPool_getBufferWithSize(c->sampleSignaturePool, -1);
        if (e->signature == nullptr) {
            PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, worker, ORX_LOG_GET_FAILURE_s, "sample signature");
            return 0;
        }
    }
    auto *kept = static_cast<struct PRESPsReaderQueueSampleSignature *>(e->signature);
    kept->length = qos->signatureLength;
    if (qos->signatureLength > 0) memcpy(kept->value, qos->signature, (size_t)qos->signatureLength);
    return 1;
}

void stCopyQos(struct PRESCstReaderCollatorEntry *e, struct PRESPsReaderQueueReceivedSample *rs,
               const struct PRESCstReaderCollatorInlineQos *qos) noexcept
{
    // The flags are added to those already in the entry, while most fields below are overwritten
    // by what the reader of the inline QoS delivered.
    e->inlineQosFlags |= qos->inlineQosFlags;
    e->inlineOwnershipStrength = qos->inlineOwnershipStrength;
    if (qos->inlineQosFlags & PRES_INLINE_QOS_FLAG_DEADLINE) e->deadline = qos->deadline;
    if (qos->inlineQosFlags & PRES_INLINE_QOS_FLAG_LATENCY_BUDGET) e->latencyBudget = qos->latencyBudget;
    // The coherent set numbers go into the received sample, not the entry. stSetWriterFields
    // copies them from there, so it has to run after this function.
    if (qos->inlineQosFlags & PRES_INLINE_QOS_FLAG_COHERENT_SET) rs->coherentSetSn = qos->coherentSetSn;
    if (qos->inlineQosFlags & PRES_INLINE_QOS_FLAG_GROUP_COHERENT_SET) {
        rs->groupCoherentSetSn = qos->groupCoherentSetSn;
    }
    e->endGroupCoherentSetSn = qos->endGroupCoherentSetSn;
    e->endCoherentSetSn = qos->endCoherentSetSn;
    e->endCoherentSetSampleCount = qos->endCoherentSetSampleCount;
    e->topicQuerySampleCount = qos->topicQuerySampleCount;
    // A zero GUID or the no-number value means that the parameter was not sent, and the entry
    // keeps what it had.
    if (!guidIsZero(&qos->orderingVirtualGuid)) e->orderingVirtualGuid = qos->orderingVirtualGuid;
    if (!stIsNoSn(&qos->virtualSn)) e->virtualSn = qos->virtualSn;
    e->messageKind = qos->messageKind;
    e->vendorStatusFlags |= qos->vendorStatusFlags;
    e->relatedOriginalWriterGuid = qos->relatedOriginalWriterGuid;
    e->relatedOriginalWriterSn = qos->relatedOriginalWriterSn;
    e->relatedReaderGuid = qos->relatedReaderGuid;
    e->relatedSourceGuid = qos->relatedSourceGuid;
    e->sourceGuid = qos->sourceGuid;
    e->discarded = qos->discarded;
    e->relevant = qos->relevant;
    e->vendorParameterValues[0] = qos->vendorParameterValues[0];
    e->vendorParameterValues[1] = qos->vendorParameterValues[1];
    e->filterSignatureResult = qos->filterSignatureResult;
    // Kind 0 marks a handle that was not sent; copying it would wipe out one the entry already
    // has.
    if (qos->instanceHandle.kind != 0) e->instanceHandle = qos->instanceHandle;
    if (qos->secondaryInstanceHandle.kind != 0) e->secondaryInstanceHandle = qos->secondaryInstanceHandle;
}

/* A plain DATA's instance handles: the instance known under a secondary key
 * hash gives the primary one; else, without a primary key hash sent, both
 * are computed from the payload at the collator stream's cursor. */
int32_t stSettleDataHandles(struct PRESCstReaderCollator *c, int32_t *status, struct PRESCstReaderCollatorEntry *e,
                            const struct PRESPsReaderQueueReceivedSample *rs,
                            const struct PRESCstReaderCollatorRemoteWriterQueue *q, struct VRAKWorker *worker) noexcept
{
    const int32_t readerX2 = stReaderHashesXcdr2(c);
    // When the reader hashes with XCDR2 and the writer does not, one key has two hashes. The
    // primary handle is the reader's form and the secondary the writer's, and both are needed to
    // match them.
    const int32_t needSecondary = readerX2 && !stWriterHashesXcdr2(q);
    if (e->secondaryInstanceHandle.kind != 0) {
        const struct PRESCstReaderCollatorKeyedEntry *k =
            PRESCstReaderCollator_findInstance(c, &e->secondaryInstanceHandle);
        // A known instance already stores the reader's own hash, so nothing has to be computed
        // from the payload.
        if (k != nullptr) {
            memcpy(e->instanceHandle.keyHash, k->keyHash, PRES_INSTANCE_HANDLE_KEY_HASH_LENGTH);
            e->instanceHandle.length = k->keyHashLength;
            e->instanceHandle.kind = k->keyHashLength != 0 ? stHandleKind(c, readerX2) : 0;
            return 1;
        }
    }
    const uint8_t flags = rs->sample->flags;
    // Nothing to do when the primary was sent, and nothing to compute from when the DATA carries
    // neither data nor a key; the handle then stays at kind 0.
    if (e->instanceHandle.kind != 0 || !(flags & (kDataFlagData | kDataFlagKey))) return 1;
    struct PRESCstReaderCollatorSampleKeyHashInput in = {};
    in.remoteWriterQueue = q;
    in.needSecondary = needSecondary;
    in.readerHashesXcdr2 = readerX2;
    // The data flag wins: with both flags set, the payload is hashed as a full sample rather than
    // as a key.
    in.isKey = (flags & kDataFlagData) == 0;
    struct PRESCstReaderCollatorSampleKeyHashes hashes = {};
    // Tells the hashing that the writer's form was sent, so it need not be computed; the test
    // below then keeps the sent one.
    hashes.secondaryDone = e->secondaryInstanceHandle.kind != 0;
    if (!PRESCstReaderCollator_getSampleKeyHashes(c, status, &hashes, &in, worker)) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, worker, ORX_LOG_GET_FAILURE_s, "sample keyHashes");
        return 0;
    }
    stHandleFromKeyHash(&e->instanceHandle, &hashes.primary, stHandleKind(c, readerX2));
    if (needSecondary && e->secondaryInstanceHandle.kind == 0) {
        stHandleFromKeyHash(&e->secondaryInstanceHandle, &hashes.secondary, stHandleKind(c, 0));
    }
    return 1;
}

void stSetWriterFields(struct PRESCstReaderCollatorEntry *e, const struct PRESPsReaderQueueReceivedSample *rs,
                       const struct PRESCstReaderCollatorRemoteWriterQueue *q) noexcept
{
    e->coherentSetSn = rs->coherentSetSn;
    e->groupCoherentSetSn = rs->groupCoherentSetSn;
    if (q == nullptr) {
        e->writerGuid = rs->sample->writerGuid;
        // With no queue there is no virtual writer to fall back on. The ordering GUID is marked
        // not valid, and isNewerThan in CollatorState.cpp then rejects the sample on a timestamp
        // tie.
        e->orderingVirtualGuidValid = 0;
        return;
    }
    e->writerGuid = q->writerGuid;
    e->virtualWriterGuid = q->virtualGuid;
    // The writer's own virtual GUID is just a default here: a GUID from the inline QoS, copied
    // earlier by stCopyQos, stays.
    if (guidIsZero(&e->orderingVirtualGuid)) e->orderingVirtualGuid = q->virtualGuid;
    if (guidIsZero(&e->sourceGuid)) e->sourceGuid = q->virtualGuid;
    e->orderingVirtualGuidValid = 1;
}

/* ---- Local data ---------------------------------------------------------------------------- */

void stGuidFromOctets(struct MIGRtpsGuid *guid, const struct PRESOctetGuid *octets) noexcept
{
    // Zero octets leave the target untouched, which is how stStoreLocalQos keeps the defaults it
    // writes beforehand.
    if (!PRESOctetGuid_isZero(octets)) PRESOctetGuid_to_mig_guid(octets, guid);
}

/* The type plug-in's key hash of the local sample in one way of hashing. */
int32_t stLocalKeyHash(struct PRESCstReaderCollator *c, struct PRESInstanceHandle *h, const void *sample, int32_t xcdr2,
                       struct VRAKWorker *worker) noexcept
{
    const struct PRESTypePlugin *tp = c->base.typePlugin;
    struct MIGRtpsKeyHash keyHash = {};
    const uint16_t encapsulation = xcdr2 ? PRES_CST_READER_COLLATOR_KEY_HASH_ENCAPSULATION_XCDR2
                                         : PRES_CST_READER_COLLATOR_KEY_HASH_ENCAPSULATION_XCDR;
    // A type plug-in without this function fails the store like a failed call does, since the
    // instance could not be identified.
    if (tp->instanceToKeyHash == nullptr ||
        !tp->instanceToKeyHash(c->typePluginEndpointData, &keyHash, sample, encapsulation)) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, worker, ORX_LOG_ANY_FAILURE_s, "instance to keyhash for localData");
        return 0;
    }
    stHandleFromKeyHash(h, &keyHash, stHandleKind(c, xcdr2));
    return 1;
}

int32_t stStoreLocalQos(struct PRESCstReaderCollator *c, struct PRESCstReaderCollatorEntry *e,
                        const struct PRESCstReaderCollatorLocalData *ld,
                        const struct PRESCstReaderCollatorRemoteWriterQueue *q, struct VRAKWorker *worker) noexcept
{
    const int32_t readerX2 = stReaderHashesXcdr2(c);
    const int32_t writerX2 = stWriterHashesXcdr2(q);
    const int32_t needSecondary = readerX2 && !writerX2;
    // A key hash given by a local writer is in the writer's form, so it belongs in the secondary
    // handle when reader and writer hash differently. The primary is then computed from the sample
    // below.
    if (ld->keyHash.kind != 0) {
        (needSecondary ? e->secondaryInstanceHandle : e->instanceHandle) = ld->keyHash;
    }
    // Without a sample there is nothing to hash; the handles stay as given, possibly of kind 0,
    // and this is no failure.
    if (ld->sample != nullptr) {
        if (e->instanceHandle.kind == 0 && !stLocalKeyHash(c, &e->instanceHandle, ld->sample, readerX2, worker)) {
            return 0;
        }
        if (needSecondary && e->secondaryInstanceHandle.kind == 0 &&
            !stLocalKeyHash(c, &e->secondaryInstanceHandle, ld->sample, writerX2, worker)) {
            return 0;
        }
    }
    // The two flags add up to the message kind: neither gives 0, unregister alone 1, dispose alone
    // 2 and both together 3.
    e->messageKind = ((ld->kindFlags & PRES_CST_READER_COLLATOR_LOCAL_DISPOSE) ? 2 : 0) +
                     ((ld->kindFlags & PRES_CST_READER_COLLATOR_LOCAL_UNREGISTER) ? 1 : 0);
    // The queue's GUIDs are defaults and must come before the copies below, which replace them
    // wherever the local data names a GUID of its own.
    if (q != nullptr) {
        e->writerGuid = q->writerGuid;
        e->virtualWriterGuid = q->virtualGuid;
        e->orderingVirtualGuid = q->virtualGuid;
        e->sourceGuid = q->virtualGuid;
    }
    e->orderingVirtualGuidValid = q != nullptr;
    e->relevant = 1;
    stGuidFromOctets(&e->orderingVirtualGuid, &ld->virtualWriterGuid);
    if (!stIsNoSn(&ld->virtualSn)) e->virtualSn = ld->virtualSn;
    stGuidFromOctets(&e->relatedOriginalWriterGuid, &ld->relatedOriginalWriterGuid);
    e->relatedOriginalWriterSn = ld->relatedOriginalWriterSn;
    stGuidFromOctets(&e->sourceGuid, &ld->sourceGuid);
    stGuidFromOctets(&e->relatedSourceGuid, &ld->relatedSourceGuid);
    stGuidFromOctets(&e->relatedReaderGuid, &ld->relatedReaderGuid);
    if (ld->vendorStatusFlags != 0) e->vendorStatusFlags = ld->vendorStatusFlags;
    return 1;
}

/* ---- Sample data ------------------------------------------------------------------------- */

/* What storing one sample's data needs besides the call. */
struct SampleData {
    struct PRESCstReaderCollatorEntry *entry;
    struct PRESCstReaderCollatorSample *sample;
    uint32_t advance; /* bytes the sample takes in the payload (a batch sample's padding included) */
};

void stDeserialize(StoreCall &st, const SampleData &d, int32_t *dropped) noexcept
{
    struct PRESCstReaderCollator *c = st.c;
    const struct PRESTypePlugin *tp = c->base.typePlugin;
    struct PRESCstReaderCollatorSample *s = d.sample;
    const PRESTypePluginDeserializeFunction fromStream = s->keyOnly ? tp->deserializeKey : tp->deserialize;
    int32_t drop = 0;
    void *user = s->userData;
    // The fifth argument tells whether the payload starts with its own encapsulation header. A
    // plain DATA does; a batch has a single header in front, which stOpenBatch has already read.
    if (fromStream == nullptr ||
        !fromStream(c->typePluginEndpointData, &user, &drop, c->stream, !st.p->isBatch, 1, c->typePluginEndpointData)) {
        /* What a peer sent: rate limited, as every receive path's lines. */
        ORXLog_malformedInputMsg(PRESLog, ORX_LOG_MODULE_PRES, ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_COLLATOR,
                                 st.worker, __func__, PRES_LOG_CST_READER_COLLATOR_DESERIALIZE_sss,
                                 s->keyOnly ? "key" : "sample", c->childProperty.topicName, c->childProperty.typeName);
        *dropped = 1;
        // Both marks are needed: *dropped lets the caller count the sample as lost, and invalid
        // keeps it from being delivered.
        s->invalid = 1;
        return;
    }
    if (!st.p->isBatch) d.entry->encapsulationId = c->stream->encapsulationId;
    // A drop requested by the plug-in sets just the invalid mark, so the callers do not count the
    // sample as lost.
    if (drop) s->invalid = 1;
}

/* Deserializes the sample whose data starts at the collator stream's cursor
 * (a batch sample: exactly its serialized size, no header of its own), then
 * moves the cursor past it. An undeserializable sample is marked invalid
 * with *dropped set and is not a failure. */
int32_t stStoreSampleData(StoreCall &st, const SampleData &d, int32_t *dropped) noexcept
{
    struct PRESCstReaderCollator *c = st.c;
    struct ORXCdrStream *s = c->stream;
    struct PRESCstReaderCollatorSample *sample = d.sample;
    *dropped = 0;
    // The whole stream state is saved, because narrowing changes its bounds and deserializing
    // moves its cursor. The exit paths after a successful narrowing put it back.
    const struct ORXCdrStream saved = *s;
    const int64_t size = st.p->isBatch ? (int64_t)sample->serializedSize : -1;
    // The advance is checked against the bytes left before the stream is narrowed. With 30 bytes
    // left, a sample that takes 32 fails here instead of being read past the payload's end.
    if (d.advance > (uint32_t)((saved.bufferStart + saved.length) - saved.cursor) || !khNarrowToCursor(s, size)) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, st.worker, ORX_LOG_ANY_FAILURE_s, "update stream offset");
        return 0;
    }
    // A plain DATA must at least have a readable encapsulation id before the plug-in is called.
    // Batch samples skip this, as they have no header of their own.
    if (!sample->invalid && sample->hasData && !st.p->isBatch) {
        uint16_t id = 0;
        if (!ORXCdrStream_peekEncapsulationId(s, &id)) {
            PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, st.worker, ORX_LOG_ANY_FAILURE_s, "peek encapsualtion ID");
            *s = saved;
            return 0;
        }
    }
    if (!sample->invalid) {
        // The hash is taken before deserializing, while the cursor still stands at the start of
        // the sample's bytes.
        if (c->computeSampleHash) {
            struct ORXOsapiHash hash = {};
            PRESReaderQueue_computeSampleHash(&hash, !st.p->isBatch, s->cursor, (int32_t)s->length, (int32_t)s->length);
            memcpy(sample->sampleHash, hash.value, sizeof(sample->sampleHash));
        }
        stDeserialize(st, d, dropped);
    }
    *s = saved;
    // The new position comes from the saved cursor, not from how far the plug-in read. A batch
    // sample at offset 40 with an advance of 12 ends at 52 even if 10 bytes were used; a plain
    // DATA ends at the payload's end.
    s->cursor =
        saved.cursor + (st.p->isBatch ? d.advance : (uint32_t)((saved.bufferStart + saved.length) - saved.cursor));
    return 1;
}

/* User data for a sample with data or a key; 0 (logged) when none. */
int32_t stGiveUserData(StoreCall &st, struct PRESCstReaderCollatorSample *s) noexcept
{
    // A sample that already has its own user data keeps it, so the storing pass may call this
    // again. The shared user data does not count as its own, because writing into it would show in
    // the other samples that point to it.
    if (!(s->hasData || s->keyOnly) || (s->userData != nullptr && s->userData != st.c->sharedUserData)) return 1;
    const struct PRESTypePlugin *tp = st.c->base.typePlugin;
    s->userDataBuffer = nullptr;
    s->userData = tp->getSample != nullptr ? tp->getSample(st.c->typePluginEndpointData, &s->userDataBuffer) : nullptr;
    if (s->userData == nullptr) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, st.worker, ORX_LOG_GET_FAILURE_s, "sample");
        return 0;
    }
    return 1;
}

void stLose(StoreCall &st, int32_t count, int32_t reason) noexcept
{
    // A count of 0 records just the reason, for a batch that breaks off where the number of lost
    // samples is unknown. A later loss replaces the reason while the counts add up.
    st.r->lostCount += count;
    st.r->lostReason = reason;
}

/* ---- Virtual writers ---------------------------------------------------------------------- */

/* With instance access scope and protocol acknowledgement the numbers are
 * kept per instance: 1 when the instance of handle already holds a record
 * of the sample's virtual writer whose last committed number reaches the
 * sample's. Nothing is created just to look: an unknown virtual writer or
 * instance, or no record yet, is 0 and the commit decides. */
int32_t stIsInstanceDuplicate(const struct PRESCstReaderCollator *c, const struct PRESCstReaderCollatorSample *s,
                              const struct PRESInstanceHandle *handle) noexcept
{
    // Without an instance handle there is no record to look in, and the sample passes as new.
    if (handle == nullptr || handle->kind == 0) return 0;
    struct PRESReaderQueueVirtualWriter *vw =
        PRESReaderQueueVirtualWriterList_findVirtualWriter(c->virtualWriterList, &s->virtualWriterGuid);
    if (vw == nullptr) return 0;
    struct PRESCstReaderCollatorKeyedEntry *instance =
        PRESCstReaderCollator_findInstance(const_cast<struct PRESCstReaderCollator *>(c), handle);
    if (instance == nullptr) return 0;
    struct VRAKSkiplistNode *found = VRAKSkiplist_findNodeEA(&instance->virtualWriters, &vw->virtualGuid);
    if (found == nullptr) return 0;
    const auto *ivw = static_cast<const struct PRESCstReaderCollatorInstanceVirtualWriterEntry *>(found->userData);
    // A number that is not above the last committed one is a duplicate: with 7 committed, 6 and 7
    // are duplicates and 8 is not.
    return VRAKSequenceNumber_compareValues(&s->virtualSn, &ivw->lastCommittedVirtualSn) <= 0 ? 1 : 0;
}

/* 1 when the sample's virtual writer already delivered its virtual sequence
 * number, 0 when not, -1 on failure (lost and status set, logged). With
 * instance access scope and protocol acknowledgement the instance's record
 * (handle, may be null) decides (stIsInstanceDuplicate). */
int32_t stIsDuplicate(StoreCall &st, const struct PRESCstReaderCollatorSample *s,
                      const struct PRESInstanceHandle *handle) noexcept
{
    struct PRESCstReaderCollator *c = st.c;
    struct PRESCstReaderCollatorRemoteWriterQueue *q = st.p->remoteWriterQueue;
    // An invalid sample passes as no duplicate because it is dropped on its own account; counting
    // it as a duplicate too would count it twice.
    if (!st.p->checkVirtualWriters || c->virtualWriterList == nullptr || s->invalid) return 0;
    // Numbers are kept per virtual writer unless the access scope is instance and the
    // acknowledgment kind is 0; just that pair uses the record in the instance.
    const int32_t writerScope = c->childProperty.accessScope != PRES_CST_READER_COLLATOR_ACCESS_SCOPE_INSTANCE ||
                                c->base.property.acknowledgmentKind != 0;
    if (!writerScope) return stIsInstanceDuplicate(c, s, handle);
    struct PRESReaderQueueVirtualWriter *vw = nullptr;
    // In the usual case the sample comes from the queue's own virtual writer, and its cached
    // record saves a search of the list.
    if (q != nullptr && q->virtualWriter != nullptr && compareGuid(&s->virtualWriterGuid, &q->virtualGuid) == 0) {
        vw = static_cast<struct PRESReaderQueueVirtualWriter *>(q->virtualWriter);
    } else {
        int32_t failReason = 0;
        vw = PRESReaderQueueVirtualWriterList_assertVirtualWriter(c->virtualWriterList, c->virtualReader, &failReason,
                                                                  &s->virtualWriterGuid, writerScope);
        if (vw == nullptr) {
            const int32_t limit = failReason == PRES_READER_QUEUE_FAIL_REASON_EXHAUSTED;
            // A full virtual writer table is a configured limit, so it is logged as a warning and
            // reported as a limit with one sample lost. Other reasons are errors and leave the
            // status as it was. Both return -1.
            PRESCstReaderCollatorLog(limit ? ORX_LOG_BIT_WARNING : ORX_LOG_BIT_ERROR, st.worker,
                                     ORX_LOG_ASSERT_FAILURE_s, "virtual writer");
            if (limit) {
                stLose(st, 1, PRES_CST_READER_COLLATOR_LOST_BY_VIRTUAL_WRITERS_LIMIT);
                st.r->storedCount++;
                st.r->status = PRES_CST_READER_COLLATOR_STORE_LIMIT;
            }
            return -1;
        }
    }
    // Compared with the last delivered number: if 12 was delivered, 12 and below are duplicates
    // and 13 is new.
    return VRAKSequenceNumber_compareValues(&s->virtualSn, &vw->lastDeliveredVirtualSn) <= 0 ? 1 : 0;
}


/* ---- Plain DATA ------------------------------------------------------------------------------ */

void stFillFirstSample(StoreCall &st, struct PRESCstReaderCollatorEntry *e) noexcept
{
    const struct PRESPsReaderQueueReceivedSample *rs = st.p->receivedSample;
    struct PRESCstReaderCollatorSample *s = &e->firstSample;
    // The first sample repeats what the entry says about it, so the entry's inline QoS and
    // sequence number have to be settled before this runs. A local sample has no received record
    // and takes the entry's number.
    s->physicalSn = rs != nullptr ? rs->firstSampleSn : e->sn;
    s->virtualWriterGuid = e->orderingVirtualGuid;
    s->relatedOriginalWriterGuid = e->relatedOriginalWriterGuid;
    s->relatedOriginalWriterSn = e->relatedOriginalWriterSn;
    s->relatedReaderGuid = e->relatedReaderGuid;
    s->relatedSourceGuid = e->relatedSourceGuid;
    s->sourceGuid = e->sourceGuid;
    // A sample that does not name an original number is its own original, so the duplicate test
    // always has a number to compare.
    s->virtualSn = stIsNoSn(&e->virtualSn) ? s->physicalSn : e->virtualSn;
    s->filterResult = e->filterResult;
    s->vendorStatusFlags = e->vendorStatusFlags;
    s->vendorParameterValues[0] = e->vendorParameterValues[0];
    s->vendorParameterValues[1] = e->vendorParameterValues[1];
}

/* A local writer's sample copied into the entry's user data. */
int32_t stCopyLocalData(StoreCall &st, struct PRESCstReaderCollatorSample *s) noexcept
{
    const struct PRESCstReaderCollatorLocalData *ld = st.p->localData;
    // A checking pass copies nothing and a sample without data or key has nothing to copy; both
    // succeed without taking user data.
    if (!st.p->storePayload || !(s->hasData || s->keyOnly)) return 1;
    if (!stGiveUserData(st, s)) return 0;
    const struct PRESTypePlugin *tp = st.c->base.typePlugin;
    if (ld->sample != nullptr &&
        (tp->copySample == nullptr || !tp->copySample(st.c->typePluginEndpointData, s->userData, ld->sample))) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, st.worker, ORX_LOG_ANY_FAILURE_s, "copy local data to sample");
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, st.worker, ORX_LOG_ANY_FAILURE_s, "store sample data");
        return 0;
    }
    return 1;
}

int32_t stStoreDataPayload(StoreCall &st, struct PRESCstReaderCollatorEntry *e) noexcept
{
    struct PRESCstReaderCollatorSample *s = &e->firstSample;
    if (st.p->localData != nullptr) return stCopyLocalData(st, s);
    const struct ORXCdrStream *stream = st.c->stream;
    // The size is recorded before the early return, so a checking pass leaves it in the sample as
    // well.
    s->serializedSize = (int32_t)stream->length;
    if (!st.p->storePayload || e->discarded || !(s->hasData || s->keyOnly)) return 1;
    if (!stGiveUserData(st, s)) return 0;
    // A plain DATA takes up the whole payload, so the advance is the full stream length.
    SampleData d = {e, s, stream->length};
    int32_t dropped = 0;
    if (!stStoreSampleData(st, d, &dropped)) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, st.worker, ORX_LOG_ANY_FAILURE_s, "store sample data");
        return 0;
    }
    // A plain DATA that cannot be deserialized fails the store, as there is nothing else in it to
    // keep. In a batch the same case costs just the one sample.
    if (dropped) {
        stLose(st, 1, PRES_CST_READER_COLLATOR_LOST_BY_DESERIALIZATION_FAILURE);
        return 0;
    }
    return 1;
}

/* 1 kept, 0 failed, -1 dropped (duplicate or asked to be dropped). */
int32_t stStoreData(StoreCall &st, struct PRESCstReaderCollatorEntry *e) noexcept
{
    // Hashing a key in an earlier step may have moved the cursor, and the storing pass has to read
    // the payload from its first byte.
    if (!st.p->createEntries && st.p->localData == nullptr) st.c->stream->cursor = st.c->stream->bufferStart;
    if (!stStoreDataPayload(st, e)) return 0;
    struct PRESCstReaderCollatorSample *s = &e->firstSample;
    if (s->invalid) return -1; /* the type plug-in asked to drop it */
    // Skipped when just the writer's form of the key hash is known: the primary handle, which an
    // instance-scope lookup needs, is still missing.
    if (e->instanceHandle.kind != 0 || e->secondaryInstanceHandle.kind == 0) {
        const int32_t duplicate = stIsDuplicate(st, s, &e->instanceHandle);
        if (duplicate < 0) return 0;
        if (duplicate) {
            st.c->statistics.virtual_duplicate_dropped_sample_count++;
            return -1;
        }
    }
    // Counted just by the call that creates the entry, so a checking pass followed by a storing
    // pass does not count the sample twice.
    if (st.p->createEntries) st.r->storedCount++;
    if (st.p->localData != nullptr && st.p->storePayload && st.p->remoteWriterQueue != nullptr) {
        // stSetLocalNumbers continues from this number when a local sample brings none. It is set
        // after the sample was stored, so a failed or merely checked one uses up no number.
        st.p->remoteWriterQueue->lastLocalSn = e->sn;
    }
    return 1;
}

/* ---- DATA_BATCH ------------------------------------------------------------------------------ */

/* Where the batch walk stands. */
struct BatchWalk {
    struct PRESCstReaderCollatorEntry *entry; /* the entry samples go to */
    // Handed to the info reader with the next sample, which may be described relative to this one;
    // it has to be the directly preceding info, even if that sample was dropped.
    struct PRESCstReaderCollatorBatchSampleInfo previous;
    int32_t hasPrevious;
    // The handles of the preceding sample. Neighbours in a batch often share a key, and then these
    // save a search or a hash.
    struct PRESInstanceHandle previousPrimary;
    struct PRESInstanceHandle previousSecondary;
    // Starts at 0, so entries split off from the first one get 1, 2, 3 in the order of the batch.
    int32_t nextBatchIndex;
};

/* What a batch sample's info said that the entry needs for grouping. */
struct BatchSample {
    struct PRESCstReaderCollatorSample *sample;
    struct PRESInstanceHandle primary;
    struct PRESInstanceHandle secondary;
    int32_t messageKind;
    uint32_t advance;
};

void stLogWriterRemoved(StoreCall &st, const struct PRESCstReaderCollatorSample *s,
                        const struct PRESCstReaderCollatorEntry *e, const struct PRESInstanceHandle *h) noexcept
{
    struct PRESCstReaderCollator *c = st.c;
    if (!c->childProperty.logWriterRemovedBatchSamples) return;
    char text[64] = {0};
    static const char digits[] = "0123456789abcdef";
    // Two hex digits a byte, high half first: 0xA7 becomes "a7". The text starts zero-filled and
    // needs a zero after the last digit, so 64 characters have room for a hash of up to 31 bytes.
    for (int32_t i = 0; i < PRES_INSTANCE_HANDLE_KEY_HASH_LENGTH; ++i) {
        text[2 * i] = digits[h->keyHash[i] >> 4];
        text[2 * i + 1] = digits[h->keyHash[i] & 15];
    }
    const int32_t accepted = c->childProperty.countWriterRemovedBatchSamples;
    PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, st.worker,
                             accepted ? PRES_LOG_CST_READER_COLLATOR_ACCEPT_WRITER_REMOVED_ddsddssd
                                      : PRES_LOG_CST_READER_COLLATOR_DROP_WRITER_REMOVED_ddsddssd,
                             s->physicalSn.high, s->physicalSn.low, c->childProperty.topicName, e->sn.high, e->sn.low,
                             " for instance ", text,
                             (long long)c->statistics.writer_removed_batch_sample_dropped_sample_count);
}

/* The data state of a batch sample from its flags. */
void stSetBatchSampleState(StoreCall &st, struct PRESCstReaderCollatorSample *s, uint8_t flags) noexcept
{
    struct PRESCstReaderCollator *c = st.c;
    if (flags & PRES_BATCH_SAMPLE_FLAG_WRITER_REMOVED) {
        // Counted whether the sample is then accepted or dropped. stLogWriterRemoved runs later
        // and prints this total with the sample included.
        c->statistics.writer_removed_batch_sample_dropped_sample_count++;
        if (!c->childProperty.countWriterRemovedBatchSamples) {
            // The sample stays in the walk until its payload bytes have been passed, and
            // stNewBatchSample then drops it for this mark. Size 0 keeps its data from being
            // deserialized.
            s->invalid = 1;
            s->userData = c->sharedUserData;
            s->serializedSize = 0;
            return;
        }
        s->vendorStatusFlags |= 0x20;
    }
    // The key flag is tested first, so a sample with both flags counts as a key without data.
    if (flags & PRES_BATCH_SAMPLE_FLAG_KEY) {
        s->keyOnly = 1;
    } else if (flags & PRES_BATCH_SAMPLE_FLAG_DATA) {
        s->hasData = 1;
    } else {
        // Neither data nor key: nothing will be deserialized, so the sample points to the shared
        // user data and takes no buffer of its own.
        s->userData = c->sharedUserData;
        s->serializedSize = 0;
    }
}

void stFillBatchSample(struct PRESCstReaderCollatorSample *s, const struct PRESCstReaderCollatorEntry *e,
                       const struct PRESCstReaderCollatorBatchSampleInfo *info, int32_t dataHasVirtualSn) noexcept
{
    const struct PRESCstReaderCollatorInlineQos *q = &info->qos;
    s->physicalSn = info->sn;
    s->virtualSn = info->qos.virtualSn;
    // A zero GUID means that the info named no virtual writer, and the entry's current one stands
    // in for it.
    s->virtualWriterGuid = guidIsZero(&q->orderingVirtualGuid) ? e->orderingVirtualGuid : q->orderingVirtualGuid;
    s->relatedOriginalWriterGuid = q->relatedOriginalWriterGuid;
    s->relatedOriginalWriterSn = q->relatedOriginalWriterSn;
    s->relatedReaderGuid = q->relatedReaderGuid;
    s->relatedSourceGuid = q->relatedSourceGuid;
    s->sourceGuid = guidIsZero(&q->sourceGuid) ? e->sourceGuid : q->sourceGuid;
    s->vendorStatusFlags |= q->vendorStatusFlags;
    s->vendorParameterValues[0] = q->vendorParameterValues[0];
    s->vendorParameterValues[1] = q->vendorParameterValues[1];
    s->sourceTimestamp = info->sourceTimestamp;
    s->hasSourceTimestamp = info->hasSourceTimestamp;
    s->serializedSize = info->serializedSize;
    /* The DATA's own original-writer info names the virtual writer of the
     * samples that do not name their own. */
    if (dataHasVirtualSn && guidIsZero(&q->orderingVirtualGuid)) {
        s->virtualSn = e->virtualSn;
        s->virtualWriterGuid = e->orderingVirtualGuid;
    }
}

/* The batch sample's key hashes: sent, taken from the previous sample or
 * the instance known under a sent secondary one, or computed from its data
 * at the collator stream's cursor. */
int32_t stBatchKeyHashes(StoreCall &st, BatchSample &b, const BatchWalk &w,
                         const struct PRESCstReaderCollatorBatchSampleInfo *info) noexcept
{
    struct PRESCstReaderCollator *c = st.c;
    const int32_t readerX2 = stReaderHashesXcdr2(c);
    const int32_t needSecondary = readerX2 && !stWriterHashesXcdr2(st.p->remoteWriterQueue);
    b.primary = info->qos.instanceHandle;
    b.secondary = info->qos.secondaryInstanceHandle;
    if (b.secondary.kind != 0 && b.primary.kind == 0) {
        // The same secondary hash as the sample before means the same key, so its primary hash is
        // reused without searching the instances.
        if (w.hasPrevious && w.previousPrimary.kind != 0 && stSameKeyHash(&w.previousSecondary, &b.secondary)) {
            b.primary = w.previousPrimary;
        } else {
            const struct PRESCstReaderCollatorKeyedEntry *k = PRESCstReaderCollator_findInstance(c, &b.secondary);
            // An instance without a key hash gives no primary, which is then computed from the
            // data below.
            if (k != nullptr && k->keyHashLength != 0) {
                memcpy(b.primary.keyHash, k->keyHash, PRES_INSTANCE_HANDLE_KEY_HASH_LENGTH);
                b.primary.length = k->keyHashLength;
                b.primary.kind = stHandleKind(c, readerX2);
            }
        }
    }
    const struct PRESCstReaderCollatorSample *s = b.sample;
    // Computing needs bytes to read: a sample that was dropped or has neither data nor key keeps
    // whatever handles were sent, possibly of kind 0, and that is no failure.
    if (b.primary.kind != 0 || s->invalid || !(s->hasData || s->keyOnly)) return 1;
    struct MIGRtpsKeyHash previousPrimary, previousSecondary;
    struct PRESCstReaderCollatorSampleKeyHashInput in = {};
    if (w.hasPrevious && w.previousPrimary.kind != 0) {
        stKeyHashFromHandle(&previousPrimary, &w.previousPrimary);
        stKeyHashFromHandle(&previousSecondary, &w.previousSecondary);
        in.previousPrimary = &previousPrimary;
        in.previousSecondary = w.previousSecondary.kind != 0 ? &previousSecondary : nullptr;
    }
    in.remoteWriterQueue = st.p->remoteWriterQueue;
    in.needSecondary = needSecondary;
    in.readerHashesXcdr2 = readerX2;
    in.isBatchSample = 1;
    in.isKey = s->keyOnly;
    in.serializedSize = s->serializedSize;
    struct PRESCstReaderCollatorSampleKeyHashes hashes = {};
    hashes.secondaryDone = b.secondary.kind != 0;
    // The previous hashes are offered as a pair or not at all, so the hashing does not get a
    // primary without the secondary that goes with it.
    if (in.previousSecondary == nullptr) in.previousPrimary = nullptr;
    if (!PRESCstReaderCollator_getSampleKeyHashes(c, &st.r->status, &hashes, &in, st.worker)) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, st.worker, ORX_LOG_GET_FAILURE_s, "sample keyHashes");
        return 0;
    }
    stHandleFromKeyHash(&b.primary, &hashes.primary, stHandleKind(c, readerX2));
    // A secondary hash that was sent stays; a computed one is in the writer's form, hence the
    // handle kind for XCDR.
    if (needSecondary && b.secondary.kind == 0)
        stHandleFromKeyHash(&b.secondary, &hashes.secondary, stHandleKind(c, 0));
    return 1;
}

/* The lengths of the sample info at the info stream's cursor must fit the
 * payload left before anything of the sample is read; 0: corrupt. */
int32_t stInfoLengthsFit(const struct ORXCdrStream *info, const struct ORXCdrStream *payload) noexcept
{
    const char *infoEnd = info->bufferStart + info->length;
    // Makes sure that the fixed part is there before byte 0 and the length at offset 4 are read.
    if (info->cursor < info->bufferStart || infoEnd - info->cursor < (ptrdiff_t)kStoreInfoFixedSize) return 0;
    const uint8_t padding = (uint8_t)info->cursor[0];
    uint32_t length = 0;
    memcpy(&length, info->cursor + 4, sizeof(length));
    // The length is read raw from the wire, so it has to be turned round when the sender's byte
    // order differs from the host's.
    if (info->needByteSwap) length = __builtin_bswap32(length);
    const int64_t left = (payload->bufferStart + payload->length) - payload->cursor;
    // With 24 payload bytes left, padding 3 and length 20 fit, while length 28 or a padding larger
    // than the length does not. The comparison with the bytes left is 64-bit, so a huge length
    // cannot wrap to a small one.
    return padding <= length && (int64_t)length <= left;
}

/* Reads one sample info into a new sample (b.sample, not linked yet). */
StoreInfoOutcome stStoreBatchSampleInfo(StoreCall &st, BatchSample &b, BatchWalk &w) noexcept
{
    struct PRESCstReaderCollator *c = st.c;
    const struct PRESPsReaderQueueReceivedSample *rs = st.p->receivedSample;
    if (!stInfoLengthsFit(c->batchSampleInfoStream, c->stream)) {
        PRESCstReaderCollatorLogParam(ORX_LOG_BIT_ERROR, st.worker, ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE,
                                      "Batch sample info.\n");
        // The rest of the batch cannot be located after a bad length, so the walk ends, but as a
        // success: samples placed before this one are kept. The count is 0 because the number lost
        // is unknown.
        stLose(st, 0, PRES_CST_READER_COLLATOR_LOST_BY_DESERIALIZATION_FAILURE);
        return STORE_INFO_END;
    }
    struct PRESCstReaderCollatorInlineQosContext ctx;
    stFillQosContext(&ctx, c, st.p->remoteWriterQueue, rs, st.p->foreignPrefixAllowed);
    struct PRESCstReaderCollatorBatchSampleInfo info;
    const uint32_t payloadLeft = (uint32_t)((c->stream->bufferStart + c->stream->length) - c->stream->cursor);
    const int32_t hasFirstTimestamp = (rs->sample->hasSourceTimestamp & 1) != 0;
    if (!PRESCstReaderCollator_readBatchSampleInfo(
            &info, &ctx, c->batchSampleInfoStream, w.hasPrevious ? &w.previous : nullptr, &rs->firstSampleSn,
            &rs->sample->sourceTimestamp, hasFirstTimestamp, payloadLeft, st.worker)) {
        return STORE_INFO_FAIL;
    }
    struct PRESCstReaderCollatorSample *s = b.sample;
    stFillBatchSample(s, w.entry, &info, st.dataHasVirtualSn);
    stSetBatchSampleState(st, s, info.flags);
    b.messageKind = info.qos.messageKind;
    b.advance = info.serializedLength;
    // Uses the collator stream's cursor, which still stands at this sample's data;
    // stBatchSampleData moves it later.
    if (!stBatchKeyHashes(st, b, w, &info)) return STORE_INFO_FAIL;
    // Logged after the hashing, because the line names the instance by its primary key hash.
    if (info.flags & PRES_BATCH_SAMPLE_FLAG_WRITER_REMOVED) stLogWriterRemoved(st, s, w.entry, &b.primary);
    // Remembered for samples that will be dropped too, since the next info builds on this one
    // whatever becomes of its sample.
    w.previous = info;
    w.hasPrevious = 1;
    w.previousPrimary = b.primary;
    w.previousSecondary = b.secondary;
    return STORE_INFO_OK;
}

/* A further entry of the batch, copying what the DATA said of the first. */
struct PRESCstReaderCollatorEntry *stSplitEntry(StoreCall &st, BatchWalk &w) noexcept
{
    int32_t reason = 0;
    struct PRESCstReaderCollatorEntry *from = w.entry;
    struct PRESCstReaderCollatorEntry *e =
        PRESCstReaderCollator_getCollatorEntry(st.c, &reason, 0, 0, 0, 0, 0, st.worker);
    if (e == nullptr) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, st.worker, ORX_LOG_GET_FAILURE_s, "batch entry");
        return nullptr;
    }
    // Incremented before use, as index 0 is left to the first entry.
    e->batchIndex = ++w.nextBatchIndex;
    e->counted = 1;
    // The copies below are what the DATA said as a whole. Handles and message kind are left out
    // because they belong to the sample that caused the split; stPlaceBatchSample sets them while
    // the new entry is empty.
    e->sn = from->sn;
    e->ownershipStrength = from->ownershipStrength;
    e->inlineOwnershipStrength = from->inlineOwnershipStrength;
    e->lifespan = from->lifespan;
    e->latencyBudget = from->latencyBudget;
    e->deadline = from->deadline;
    e->inlineQosFlags = from->inlineQosFlags;
    e->filterResult = from->filterResult;
    e->orderingVirtualGuidValid = from->orderingVirtualGuidValid;
    e->orderingVirtualGuid = from->orderingVirtualGuid;
    e->writerGuid = from->writerGuid;
    e->virtualWriterGuid = from->virtualWriterGuid;
    e->sourceGuid = from->sourceGuid;
    e->coherentSetSn = from->coherentSetSn;
    e->groupCoherentSetSn = from->groupCoherentSetSn;
    e->coherentSetState = from->coherentSetState;
    e->relevant = from->relevant;
    e->discarded = from->discarded;
    e->queryConditionGeneration = from->queryConditionGeneration;
    // Linked at once, so that a failure later in the batch returns this entry with the others.
    VRAKInlineList_addNodeToBackEA(st.list, &e->node);
    // From here on samples go to the new entry. Earlier entries are not reopened, so the samples
    // keep the order of the batch.
    w.entry = e;
    return e;
}

int32_t stStartsNewEntry(StoreCall &st, const struct PRESCstReaderCollatorEntry *e, const BatchSample &b) noexcept
{
    const struct PRESCstReaderCollatorSample *s = b.sample;
    // One entry stands for one instance and one kind of message, so a change in either starts
    // another.
    if (!stSameKeyHash(&e->instanceHandle, &b.primary) || e->messageKind != b.messageKind) return 1;
    // Reads the last sample without a check; the caller has to make sure that the entry is not
    // empty.
    const struct PRESCstReaderCollatorSample *last = sampleOf(VRAKInlineList_getLast(&e->samples));
    struct PRESReaderQueueEntryTiming timing = {};
    timing.writerGuid = e->orderingVirtualGuid;
    struct PRESReaderQueueSampleTiming entryLast = {last->sourceTimestamp, last->hasSourceTimestamp, {}};
    struct PRESReaderQueueSampleTiming next = {s->sourceTimestamp, s->hasSourceTimestamp, s->virtualWriterGuid};
    if (PRESReaderQueue_sampleStartsNewEntry(&st.c->base, &timing, &entryLast, &next)) return 1;
    // Under destination order by source timestamp an entry's samples have to agree on the
    // timestamp, so the entry can be ordered as one. Stamps 10, 10, 11 give one entry of two
    // samples and another of one.
    return st.c->childProperty.destinationOrderKind == PRES_CST_READER_COLLATOR_BY_SOURCE_TIMESTAMP &&
           (last->hasSourceTimestamp != s->hasSourceTimestamp ||
            ORXNtpTime_compare(&last->sourceTimestamp, &s->sourceTimestamp) != 0);
}

/* Appends a kept sample to the current entry, or to a new one. */
int32_t stPlaceBatchSample(StoreCall &st, BatchWalk &w, const BatchSample &b) noexcept
{
    struct PRESCstReaderCollatorEntry *e = w.entry;
    struct PRESCstReaderCollatorSample *s = b.sample;
    if (VRAKInlineList_getSize(&e->samples) > 0 && stStartsNewEntry(st, e, b)) {
        e = stSplitEntry(st, w);
        // The sample is not linked or counted yet, so the caller can simply give it back.
        if (e == nullptr) return 0;
    }
    // The first sample of an entry decides its instance, kind and data state; stStartsNewEntry has
    // the following ones match its key hash and kind.
    if (VRAKInlineList_getSize(&e->samples) == 0) {
        e->instanceHandle = b.primary;
        e->secondaryInstanceHandle = b.secondary;
        e->messageKind = b.messageKind;
        e->hasData = s->hasData;
        e->hasKey = s->keyOnly;
    }
    // Set again here, because the sample was initialized with the entry that was current before a
    // possible split.
    s->entry = e;
    VRAKInlineList_addNodeToBackEA(&e->samples, &s->node);
    // The entry follows its latest sample, and stStartsNewEntry compares the next sample's virtual
    // writer with this GUID.
    e->orderingVirtualGuid = s->virtualWriterGuid;
    e->virtualSn = s->virtualSn;
    st.r->storedCount++;
    // The sample counts as held from here on. stStoreBuiltBatch takes the count back when it
    // removes a sample from its entry.
    addCountedSamples(st.c, 1);
    return 1;
}

/* The sample's data: deserialized now (storing) or its place recorded
 * (checking); the collator stream moves past it. */
int32_t stBatchSampleData(StoreCall &st, BatchWalk &w, const BatchSample &b) noexcept
{
    struct PRESCstReaderCollatorSample *s = b.sample;
    struct ORXCdrStream *stream = st.c->stream;
    // A pointer into the payload, not a copy. The storing pass reads from it, so the payload
    // buffer must still be in place with the same contents then.
    s->serializedDataPosition = stream->cursor;
    if (!st.p->storePayload || s->invalid || s->serializedSize == 0) {
        stream->cursor += b.advance; /* fits: checked with the sample info */
        return 1;
    }
    if (!stGiveUserData(st, s)) return 0;
    SampleData d = {w.entry, s, b.advance};
    int32_t dropped = 0;
    if (!stStoreSampleData(st, d, &dropped)) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, st.worker, ORX_LOG_ANY_FAILURE_s, "store sample data");
        return 0;
    }
    // The sample is now marked invalid and stNewBatchSample drops it; returning 1 lets the batch
    // go on with the next one.
    if (dropped) stLose(st, 1, PRES_CST_READER_COLLATOR_LOST_BY_DESERIALIZATION_FAILURE);
    return 1;
}

/* A sample not kept: its user data and record go back. */
void stDropSample(StoreCall &st, struct PRESCstReaderCollatorSample *s) noexcept
{
    PRESCstReaderCollator_returnCollatorSample(st.c, s->entry, s, st.worker);
}

/* One sample of a batch whose entries are built here: 1 go on, 0 fail,
 * -1 the batch ends (success). */
int32_t stNewBatchSample(StoreCall &st, BatchWalk &w) noexcept
{
    struct PRESCstReaderCollator *c = st.c;
    BatchSample b = {};
    b.sample = static_cast<struct PRESCstReaderCollatorSample *>(
        VRAKFastBufferPool_getBufferWithSize(c->samplePool, VRAK_FAST_BUFFER_POOL_BUFFER_SIZE_AUTO));
    if (b.sample == nullptr) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, st.worker, ORX_LOG_GET_FAILURE_s, "sample");
        return 0;
    }
    // Ties the sample to the current entry straight away, because stDropSample hands s->entry on
    // when it gives the sample back.
    initializeSample(b.sample, w.entry);
    const StoreInfoOutcome outcome = stStoreBatchSampleInfo(st, b, w);
    if (outcome != STORE_INFO_OK) {
        // The new sample is in no list yet, so returning the entry list would not free it; each
        // early exit has to drop it itself.
        stDropSample(st, b.sample);
        if (outcome == STORE_INFO_END) return -1;
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, st.worker, ORX_LOG_ANY_FAILURE_s, "store batch sample info");
        return 0;
    }
    // The cast makes one test catch both ends: a size of -1 becomes 4294967295 and exceeds the cap
    // as well. The batch ends here as a success with the earlier samples kept.
    if ((uint32_t)b.sample->serializedSize > kStoreSampleSizeCap) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, st.worker, ORX_LOG_ANY_FAILURE_s, "batch sample size");
        stDropSample(st, b.sample);
        stLose(st, 0, PRES_CST_READER_COLLATOR_LOST_BY_DESERIALIZATION_FAILURE);
        return -1;
    }
    // Comes before the duplicate test so that the payload cursor also passes samples that are
    // dropped; otherwise the next one would be read from the wrong place.
    if (!stBatchSampleData(st, w, b)) {
        stDropSample(st, b.sample);
        return 0;
    }
    const int32_t duplicate = stIsDuplicate(st, b.sample, w.entry != nullptr ? &w.entry->instanceHandle : nullptr);
    // Covers samples removed by the writer, refused by the plug-in or not deserializable, as well
    // as duplicates. The sample goes back in each case, but just a failed duplicate test (-1)
    // fails the batch.
    if (duplicate != 0 || b.sample->invalid) {
        stDropSample(st, b.sample);
        if (duplicate < 0) return 0;
        if (duplicate > 0) c->statistics.virtual_duplicate_dropped_sample_count++;
        return 1;
    }
    if (!stPlaceBatchSample(st, w, b)) {
        stDropSample(st, b.sample);
        return 0;
    }
    return 1;
}

/* Opens the batch: the payload's encapsulation header. */
int32_t stOpenBatch(StoreCall &st) noexcept
{
    struct PRESCstReaderCollator *c = st.c;
    struct ORXCdrStream *s = c->stream;
    // The header takes four bytes and fixes how the batch's samples are read. It has to be
    // consumed first, since the first sample's data begins right behind it.
    if (s->length < 4 || !ORXXCdrStream_deserializeAndSetCdrEncapsulation(s)) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, st.worker, PRES_LOG_CST_READER_COLLATOR_DESERIALIZE_sss,
                                 "batch encapsulation header", c->childProperty.topicName, c->childProperty.typeName);
        return 0;
    }
    st.batchEncapsulationId = s->encapsulationId;
    return 1;
}

/* An entry of the batch left without samples goes back. */
void stReturnEmptyEntries(StoreCall &st) noexcept
{
    struct VRAKInlineListNode *node = VRAKInlineList_getFirst(st.list);
    while (node != nullptr) {
        struct PRESCstReaderCollatorEntry *e = stEntryOf(node);
        // The next node is fetched before the entry may be unlinked and returned.
        node = VRAKInlineListNode_getNext(node);
        if (VRAKInlineList_getSize(&e->samples) == 0) {
            VRAKInlineList_removeNodeEA(st.list, &e->node);
            PRESCstReaderCollator_returnCollatorEntry(st.c, e, st.worker);
        }
    }
}

int32_t stStoreNewBatch(StoreCall &st, struct PRESCstReaderCollatorEntry *first) noexcept
{
    struct PRESCstReaderCollator *c = st.c;
    if (!stOpenBatch(st)) return 0;
    BatchWalk w = {};
    w.entry = first;
    const struct ORXCdrStream *info = c->batchSampleInfoStream;
    const int32_t announced = st.p->receivedSample->sample->batchSampleCount;
    // An announced count of 0 or less means that the info stream alone ends the walk. Otherwise
    // the first limit reached wins: 3 announced with infos for 2 stops after 2, and infos beyond
    // the third are not read.
    for (int32_t i = 0; (announced <= 0 || i < announced) && info->cursor < info->bufferStart + info->length; ++i) {
        const int32_t go = stNewBatchSample(st, w);
        if (go == 0) return 0;
        if (go < 0) break;
    }
    // If every sample was dropped, this empties the list and the call still succeeds; a storing
    // pass then finds no entry and has nothing to do.
    stReturnEmptyEntries(st);
    return 1;
}

/* The storing pass over entries a checking pass built: every sample's data
 * from its recorded position; undeserializable or dropped samples leave. */
int32_t stStoreBuiltBatch(StoreCall &st) noexcept
{
    struct PRESCstReaderCollator *c = st.c;
    if (VRAKInlineList_getFirst(st.list) == nullptr) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, st.worker, ORX_LOG_ANY_FAILURE_s, "get first batch entry");
        return 0;
    }
    if (!stOpenBatch(st)) return 0;
    for (struct VRAKInlineListNode *en = VRAKInlineList_getFirst(st.list); en != nullptr;
         en = VRAKInlineListNode_getNext(en)) {
        struct PRESCstReaderCollatorEntry *e = stEntryOf(en);
        struct VRAKInlineListNode *sn = VRAKInlineList_getFirst(&e->samples);
        while (sn != nullptr) {
            struct PRESCstReaderCollatorSample *s = sampleOf(sn);
            // Stepped on before the sample may be removed from the list further down.
            sn = VRAKInlineListNode_getNext(sn);
            // Samples without payload bytes stay as the checking pass left them; there is nothing
            // to deserialize.
            if (s->serializedSize == 0 || s->serializedDataPosition == nullptr || s->invalid) continue;
            if (!stGiveUserData(st, s)) return 0;
            // The samples left out by the checking pass leave gaps in the payload, so the cursor
            // is set for each sample instead of running on.
            c->stream->cursor = const_cast<char *>(s->serializedDataPosition);
            // The size without padding is enough as the advance, because the next sample brings
            // its own position.
            SampleData d = {e, s, (uint32_t)s->serializedSize};
            int32_t dropped = 0;
            if (!stStoreSampleData(st, d, &dropped)) {
                PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, st.worker, ORX_LOG_ANY_FAILURE_s, "store sample data");
                return 0;
            }
            if (dropped) stLose(st, 1, PRES_CST_READER_COLLATOR_LOST_BY_DESERIALIZATION_FAILURE);
            if (s->invalid) {
                VRAKInlineList_removeNodeEA(&e->samples, &s->node);
                stDropSample(st, s);
                // Takes back the count added in stPlaceBatchSample, so that the held samples match
                // what remains in the entries.
                addCountedSamples(c, -1);
            }
        }
    }
    stReturnEmptyEntries(st);
    return 1;
}

/* ---- The call ------------------------------------------------------------------------------- */

/* The sequence number, timestamp and ownership of a local writer's sample. */
void stSetLocalNumbers(StoreCall &st, struct PRESCstReaderCollatorEntry *e) noexcept
{
    const struct PRESCstReaderCollatorLocalData *ld = st.p->localData;
    const struct PRESCstReaderCollatorRemoteWriterQueue *q = st.p->remoteWriterQueue;
    e->sn = ld->sn;
    // A local sample without a number gets the one after the queue's last, or low 1 when there is
    // no queue. The low half carries: high 0 with low 0xFFFFFFFF is followed by high 1 with low 0.
    if (stIsNoSn(&ld->sn)) {
        e->sn = q != nullptr ? q->lastLocalSn : VRAKSequenceNumber{0, 0};
        if (++e->sn.low == 0) ++e->sn.high;
    }
    st.dataHasVirtualSn = !stIsNoSn(&e->virtualSn);
    if (!st.dataHasVirtualSn) e->virtualSn = e->sn;
    e->firstSample.sourceTimestamp.sec = ld->sourceTimestampSec;
    // Turns nanoseconds into 1/2^32 second units: 2305843009 / 2^29 is just under 2^32 / 10^9.
    // Half a second, 500000000, becomes 2147483647, slightly below 2^31. The product of two 32-bit
    // values fits 64 bits, and 999999999 still gives a value below 2^32.
    e->firstSample.sourceTimestamp.frac = (uint32_t)(((uint64_t)ld->sourceTimestampNanosec * 2305843009ull) >> 29);
    e->firstSample.hasSourceTimestamp = 1;
}

/* The first entry of a DATA: taken, listed, its inline QoS read. */
int32_t stOpenEntry(StoreCall &st, struct PRESCstReaderCollatorEntry **out) noexcept
{
    struct PRESCstReaderCollator *c = st.c;
    const struct PRESCstReaderCollatorStoreParams *p = st.p;
    struct PRESPsReaderQueueReceivedSample *rs = p->receivedSample;
    int32_t hasData = 0, hasKey = 0;
    if (rs != nullptr) {
        const uint8_t flags = rs->sample->flags;
        // Must come before the inline QoS is stored, since a plain DATA's key may be hashed from
        // this stream's cursor.
        khSetStream(c->stream, &rs->data, flags);
        if (p->isBatch) khSetStream(c->batchSampleInfoStream, &rs->sample->batchSampleInfo, flags);
        hasData = (flags & kDataFlagData) != 0;
        // Data takes precedence: with both flags set the sample counts as data and not as a key.
        hasKey = !hasData && (flags & kDataFlagKey) != 0;
    } else {
        const uint32_t kind = p->localData->kindFlags &
                              (PRES_CST_READER_COLLATOR_LOCAL_DISPOSE | PRES_CST_READER_COLLATOR_LOCAL_UNREGISTER);
        // A local dispose or unregister carries just the key; a local sample with neither flag
        // carries data.
        hasData = kind == 0;
        hasKey = kind != 0;
    }
    int32_t reason = 0;
    struct PRESCstReaderCollatorEntry *e =
        PRESCstReaderCollator_getCollatorEntry(c, &reason, !p->isBatch, hasData, hasKey, 0, !p->isBatch, st.worker);
    if (e == nullptr) {
        if (reason == PRES_CST_READER_COLLATOR_REASON_LIMIT) st.r->status = PRES_CST_READER_COLLATOR_STORE_LIMIT;
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, st.worker, ORX_LOG_GET_FAILURE_s, "entry");
        return 0;
    }
    // A batch entry is marked as counted itself, while its samples are counted one by one in
    // stPlaceBatchSample.
    if (p->isBatch) e->counted = 1;
    // Listed before anything else can fail, so PRESCstReaderCollator_storeSampleToEntry finds it
    // when it cleans up.
    VRAKInlineList_addNodeToBackEA(st.list, &e->node);
    if (!PRESCstReaderCollator_storeInlineQos(c, &st.r->status, e, rs, p->localData, p->remoteWriterQueue, p->isBatch,
                                              p->foreignPrefixAllowed, st.worker)) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, st.worker, ORX_LOG_ANY_FAILURE_s, "store inline qos in entry");
        return 0;
    }
    e->ownershipStrength = p->ownershipStrength;
    *out = e;
    if (rs == nullptr) {
        stSetLocalNumbers(st, e);
        return 1;
    }
    e->sn = rs->sample->sn;
    // Evaluated before the fallback below fills the number in; afterwards a number the DATA sent
    // could not be told from its own.
    st.dataHasVirtualSn = !stIsNoSn(&e->virtualSn);
    if (!st.dataHasVirtualSn) e->virtualSn = e->sn;
    if (rs->sample->hasSourceTimestamp & 1) {
        e->firstSample.sourceTimestamp = rs->sample->sourceTimestamp;
        e->firstSample.hasSourceTimestamp = 1;
    }
    return 1;
}

int32_t stStore(StoreCall &st) noexcept
{
    const struct PRESCstReaderCollatorStoreParams *p = st.p;
    struct PRESCstReaderCollatorEntry *e = nullptr;
    if (p->createEntries) {
        if (!stOpenEntry(st, &e)) return 0;
    } else {
        struct VRAKInlineListNode *first = VRAKInlineList_getFirst(st.list);
        if (first == nullptr) return 1; /* nothing kept by the checking pass */
        e = stEntryOf(first);
        if (p->receivedSample != nullptr) {
            // The stream belongs to the collator and other samples may have used it since the
            // checking pass, so it is set to this payload again.
            khSetStream(st.c->stream, &p->receivedSample->data, p->receivedSample->sample->flags);
        }
    }
    if (p->isBatch && p->receivedSample != nullptr) {
        return p->createEntries ? stStoreNewBatch(st, e) : stStoreBuiltBatch(st);
    }
    // The storing pass leaves the first sample's identity alone, as the creating pass has already
    // filled it.
    if (p->createEntries) stFillFirstSample(st, e);
    const int32_t kept = stStoreData(st, e);
    // A dropped sample is no failure: the list is emptied and the call returns 1, so the caller
    // sees success with nothing to commit.
    if (kept < 0) {
        PRESCstReaderCollator_returnEntryList(st.c, st.list, nullptr, st.worker);
    }
    return kept != 0;
}

/* Takes the entry out of the queue's entries and frees its node. The queue is
 * ordered by sequence number and an entry of the list may never have been
 * queued while another entry of the same number is: only the node holding
 * this very entry is removed. */
void stUnqueueEntry(struct PRESCstReaderCollatorRemoteWriterQueue *q, struct PRESCstReaderCollatorEntry *e) noexcept
{
    struct VRAKSkiplistNode *node = VRAKSkiplist_findNodeEA(&q->entries, e);
    if (node == nullptr || VRAKSkiplistNode_getUserData(node) != e) return;
    node = VRAKSkiplist_removeNodeEA(&q->entries, e);
    if (node != nullptr) VRAKSkiplist_deleteNode(&q->entries, node);
}

} // namespace
} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

extern "C" {

int32_t PRESCstReaderCollator_storeInlineQos(struct PRESCstReaderCollator *c, int32_t *status,
                                             struct PRESCstReaderCollatorEntry *e,
                                             struct PRESPsReaderQueueReceivedSample *rs,
                                             const struct PRESCstReaderCollatorLocalData *ld,
                                             struct PRESCstReaderCollatorRemoteWriterQueue *q, int32_t isBatch,
                                             int32_t foreignPrefixAllowed, struct VRAKWorker *worker) noexcept
{
    assertAreaHeld(c, worker);
    // A local sample has no wire form, so its QoS comes from the local data alone; with neither
    // source the call fails.
    if (rs == nullptr) return ld != nullptr && stStoreLocalQos(c, e, ld, q, worker);
    if (rs->sample->flags & kDataFlagInlineQos) {
        struct PRESCstReaderCollatorInlineQosContext ctx;
        stFillQosContext(&ctx, c, q, rs, foreignPrefixAllowed);
        struct ORXCdrStream list;
        // A separate stream is used for the parameter list, which leaves the collator's payload
        // stream where it was for the key hashing below.
        khSetStream(&list, &rs->sample->inlineQos, rs->sample->flags);
        struct PRESCstReaderCollatorInlineQos qos;
        if (!PRESCstReaderCollator_readInlineQos(&qos, &ctx, &list, rs->sample->inlineQosLength, worker)) return 0;
        // The signature can be refused, so it comes before the copies that change the entry, the
        // received sample and the queue's lifespan.
        if (!stCopySignature(c, e, &qos, worker)) return 0;
        stCopyQos(e, rs, &qos);
        stCopyLifespan(c, e, q, &qos);
    }
    // A batch has many keys, so its handles are settled for each sample in stBatchKeyHashes. For a
    // plain DATA this needs the handles just copied from the inline QoS.
    if (!isBatch && !stSettleDataHandles(c, status, e, rs, q, worker)) return 0;
    // Comes last, because it fills in the GUIDs that the inline QoS left at zero.
    stSetWriterFields(e, rs, q);
    return 1;
}

int32_t PRESCstReaderCollator_storeSampleToEntry(struct PRESCstReaderCollator *c,
                                                 struct PRESCstReaderCollatorStoreResult *result,
                                                 struct VRAKInlineList *entryList,
                                                 const struct PRESCstReaderCollatorStoreParams *params,
                                                 struct VRAKWorker *worker) noexcept
{
    assertAreaHeld(c, worker);
    memset(result, 0, sizeof(*result));
    // The status starts as a general failure, and the steps that run into a resource limit replace
    // it.
    result->status = PRES_CST_READER_COLLATOR_STORE_FAILURE;
    // Exactly one source must be given: both present or both null is refused, before anything is
    // taken from the pools.
    if ((params->receivedSample == nullptr) == (params->localData == nullptr)) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, worker, ORX_LOG_PRECONDITION_FAILURE_s, "received or local sample");
        return 0;
    }
    // A copy, so that isBatch can be cleared without changing the caller's parameters. The steps
    // hold a pointer to it, which is valid until this call returns.
    struct PRESCstReaderCollatorStoreParams p = *params;
    if (p.localData != nullptr) p.isBatch = 0; /* a local writer's sample is never a batch */
    StoreCall st = {c, &p, result, entryList, worker, 0, 0};
    if (stStore(st)) return 1;
    // Gives back whatever was listed, including entries a checking pass built, so after a failure
    // the caller's list is empty.
    PRESCstReaderCollator_returnEntryList(c, entryList, nullptr, worker);
    return 0;
}

void PRESCstReaderCollator_returnEntryList(struct PRESCstReaderCollator *c, struct VRAKInlineList *entryList,
                                           struct PRESCstReaderCollatorRemoteWriterQueue *q,
                                           struct VRAKWorker *worker) noexcept
{
    assertAreaHeld(c, worker);
    struct VRAKInlineListNode *node;
    // Takes the first node anew in each round, since the one just handled has been unlinked and
    // its entry given back.
    while ((node = VRAKInlineList_getFirst(entryList)) != nullptr) {
        struct PRESCstReaderCollatorEntry *e = stEntryOf(node);
        // The queue is searched by the entry's contents, so the entry must leave it before it is
        // returned to the pool. Callers whose entries were never queued pass null.
        if (q != nullptr && q->entriesInitialized) stUnqueueEntry(q, e);
        VRAKInlineList_removeNodeEA(entryList, node);
        PRESCstReaderCollator_returnCollatorEntry(c, e, worker);
    }
}

int32_t PRESCstReaderCollator_exceedsRemoteWriterLimits(const struct PRESCstReaderCollator *c,
                                                        const struct PRESCstReaderCollatorRemoteWriterQueue *q,
                                                        int32_t count) noexcept
{
    // A count of -1 switches the check off.
    if (count == -1) return 0;
    // Added in 64 bits, so large counts cannot wrap below the limit. With 3 new, 2 virtually
    // queued and 6 queued samples n is 11, which exceeds a limit of 10; a negative limit means
    // none.
    const int64_t n = (int64_t)count + q->virtualQueuedSampleCount + q->queuedSampleCount;
    const int32_t perWriter = c->childProperty.maxSamplesPerRemoteWriter;
    if (perWriter >= 0 && (n < 0 || n > perWriter)) return 1;
    if (c->maxSamples >= 0) {
        // The queue's charged samples are already part of the held ones, so they are taken out
        // before n is added. With 95 held, 8 charged and n = 11 the total is 98, within a limit of
        // 100.
        const int64_t total = (int64_t)c->heldSampleCount - q->chargedSampleCount + n;
        if (total < 0 || total > c->maxSamples) return 1;
    }
    return 0;
}

} // extern "C"
