/* Batch sample groups: the run of consecutive batched samples of one kind
 * and instance that the writer history keeps as one entry. A group owns
 * its key buffers (one per encapsulation, from the driver's pools), its
 * session indexes and per-session sample-info places; it is taken when a
 * sample opens it and given back when the history has taken it or the
 * sample is refused. The writer's exclusive area is held. */
#include "pres/writerHistoryDriver/WriterHistoryDriverBatch.h"

#include <string.h>

#include "pres/typePlugin/TypePlugin.h"
#include "pres/writerHistoryDriver/WriterHistoryDriver_impl.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "writer_history/session/SessionManager.h"
#include "xcdr/stream/Stream.h"

namespace zeph::pres::detail {
namespace {

// Builds a group in a fixed order: it is taken from its pool and zeroed, given key buffers and
// session arrays, pointed into the driver's own timestamp and writer-info arrays, and last given
// its serialized key and flags. A failing step hands the half-built group to the release function,
// which tells from null pointers what was never taken. That is why the zeroing has to come first.
// Storage embedded in the group replaces the array pools when there is a single encapsulation or
// fewer than two sessions, and release compares addresses to tell the two apart.
const char *const kGetBatchSampleGroup = "PRESWriterHistoryDriver_getBatchSampleGroup";

// Whether the key hash goes inline depends on the kind: writes and disposes each have their own
// property to turn it off, unregisters have none, and a kind not listed gets no hash.
bool batchKeyHashInline(const PRESWriterHistoryDriver *d, int32_t kind)
{
    // This test comes before the switch so that an unkeyed type gets no hash even for an
    // unregister.
    if (d->keyKind == 0) return false;
    switch (kind) {
    case PRES_WHD_BATCH_KIND_WRITE: return !d->property.disableInlineKeyHash;
    case PRES_WHD_BATCH_KIND_UNREGISTER: return true;
    case PRES_WHD_BATCH_KIND_DISPOSE:
    case PRES_WHD_BATCH_KIND_DISPOSE_UNREGISTER: return !d->property.disableInlineKeyHashInDispose;
    default: return false;
    }
}

/* The key buffers of the group, each one's first word set to 1 and the key
 * starting after it; the name of what is missing, or null. */
const char *batchTakeKeyBuffers(PRESWriterHistoryDriver *d, PRESWriterHistoryDriverBatchSampleGroup *g)
{
    // Without a key pool the group simply has no keys. That is not an error: serializedKeys stays
    // null, and both key serialization and release skip it.
    if (d->batchSerializedKeyPool == nullptr) return nullptr;
    if (d->encapsulationCount == 1) {
        g->serializedKeys = &g->inlineSerializedKey;
    } else {
        g->serializedKeys = (VRAKBuffer *)VRAKFastBufferPool_getBuffer(d->batchSerializedKeyArrayPool);
        if (g->serializedKeys == nullptr) return "serializedKeyArray";
    }
    // Must precede the loop, since release treats a null pointer as a buffer not taken. With two
    // encapsulations and the second pool empty, only the first buffer is given back.
    memset(g->serializedKeys, 0, sizeof(VRAKBuffer) * d->encapsulationCount);
    for (uint32_t k = 0; k < d->encapsulationCount; ++k) {
        VRAKFastBufferPool *pool = d->batchSerializedKeyPool[k];
        char *buffer = pool != nullptr ? (char *)VRAKFastBufferPool_getBuffer(pool) : nullptr;
        if (buffer == nullptr) return "serializeKey";
        const uint32_t one = 1;
        memcpy(buffer, &one, sizeof(one));
        // The key starts 4 bytes into the pool buffer, so a 64-byte buffer leaves 60 for the key.
        // Release subtracts the same 4 to recover the address the pool handed out; the two must
        // change together.
        g->serializedKeys[k].pointer = buffer + 4;
        g->serializedKeys[k].length = VRAKFastBufferPool_getBufferSize(pool) - 4;
    }
    return nullptr;
}

/* Session indexes and per-session sample-info places of the group. */
const char *batchTakeSessionArrays(PRESWriterHistoryDriver *d, PRESWriterHistoryDriverBatchSampleGroup *g)
{
    // With fewer than two sessions the group belongs to session 0 and the selection is not read;
    // otherwise it covers just the sessions selected for this sample.
    const int32_t count = d->sessionCount < 2 ? 1 : d->selectedSessionCount;
    g->sessionCount = count;
    if (d->sessionCount < 2) {
        g->inlineSessionIndex = 0;
        g->sessionIndexes = &g->inlineSessionIndex;
        g->groupSampleInfo = &g->inlineGroupSampleInfo;
    } else {
        g->sessionIndexes = (int32_t *)VRAKFastBufferPool_getBuffer(d->_batchSessionIdPool);
        if (g->sessionIndexes == nullptr) return "sessionId";
        // The selection is copied, so a later change to the driver's selected sessions does not
        // alter a group already open.
        memcpy(g->sessionIndexes, d->selectedSessions, sizeof(int32_t) * (size_t)count);
        g->groupSampleInfo =
            (PRESWriterHistoryDriverGroupSampleInfo *)VRAKFastBufferPool_getBuffer(d->_batchGroupSampleInfoPool);
        if (g->groupSampleInfo == nullptr) return "groupSampleInfo";
    }
    for (int32_t i = 0; i < count; ++i) {
        const int32_t session = g->sessionIndexes[i];
        const ZEPH_WriterHistory_Sample *batch = d->batchSample != nullptr ? d->batchSample[session] : nullptr;
        g->groupSampleInfo[i].bytes = 0;
        // The group's place begins right after the bytes already in the session's batch: with 40
        // bytes in sampleInfos[0], start is its pointer plus 40. A session with no open batch gets
        // null.
        g->groupSampleInfo[i].start =
            batch != nullptr ? batch->extra->sampleInfos[0].pointer + batch->extra->sampleInfos[0].length : nullptr;
    }
    return nullptr;
}

/* The instance key per encapsulation, with its encapsulation header. */
bool batchSerializeKeys(PRESWriterHistoryDriver *d, PRESWriterHistoryDriverBatchSampleGroup *g, const void *sample,
                        VRAKWorker *worker)
{
    const PRESTypePlugin *tp = d->typePlugin;
    for (uint32_t k = 0; k < d->encapsulationCount; ++k) {
        VRAKBuffer &key = g->serializedKeys[k];
        const uint16_t id = d->encapsulations[k].encapsulationId;
        ORXCdrStream s;
        // On entry the length is the room in the buffer and bounds the stream. Once the key is
        // written it becomes the number of bytes used, so this must run only once per group.
        ORXXCdrStream_initWithBuffer(&s, key.pointer, (uint32_t)key.length);
        s.zeroOnAlign = 1;
        if (tp == nullptr || tp->serializeKey == nullptr ||
            !tp->serializeKey(d->typePluginEndpointData, sample, &s, 1, id, 1, d->property.endpointPluginQos)) {
            WHD_PLOG(ORX_LOG_BIT_ERROR, worker, kGetBatchSampleGroup, ORX_LOG_FAILED_TO_SERIALIZE_TEMPLATE,
                     "Key in encapsulation %d", (int)id);
            return false;
        }
        key.length = (int32_t)(s.cursor - key.pointer);
    }
    return true;
}

// Only adds bits, so it relies on flags and statusInfo being zero beforehand.
void batchSetGroupFlags(const PRESWriterHistoryDriver *d, PRESWriterHistoryDriverBatchSampleGroup *g,
                        const PRESWriterHistoryDriverGroupShape &shape, int32_t kind, int32_t sampleFlags)
{
    const bool any = shape.hasOriginalWriterInfo || shape.hasRelatedSampleIdentity || shape.hasSourceGuid ||
                     shape.hasRelatedSourceGuid || shape.hasRelatedReaderGuid || shape.hasRelatedEpoch;
    if (g->keyHashInline || any || sampleFlags != 0) g->flags |= PRES_WHD_BATCH_FLAG_INLINE_QOS;
    // The sample flags occupy the upper half of the status word and the disposed and unregistered
    // bits are added separately: sample flags of 1 contribute 0x00010000.
    if (sampleFlags != 0) g->statusInfo |= (uint32_t)sampleFlags << 16;
    // Read only by the two dispose kinds; an unregister never gets the key flag here.
    const bool key = !d->property.disableSerializeKeyInDispose;
    switch (kind) {
    case PRES_WHD_BATCH_KIND_WRITE: g->flags |= PRES_WHD_BATCH_FLAG_DATA; break;
    case PRES_WHD_BATCH_KIND_UNREGISTER:
        g->statusInfo |= PRES_WHD_BATCH_STATUS_UNREGISTERED;
        g->flags |= PRES_WHD_BATCH_FLAG_INLINE_QOS;
        break;
    case PRES_WHD_BATCH_KIND_DISPOSE:
    case PRES_WHD_BATCH_KIND_DISPOSE_UNREGISTER:
        g->statusInfo |= PRES_WHD_BATCH_STATUS_DISPOSED;
        if (kind == PRES_WHD_BATCH_KIND_DISPOSE_UNREGISTER) g->statusInfo |= PRES_WHD_BATCH_STATUS_UNREGISTERED;
        g->flags |= PRES_WHD_BATCH_FLAG_INLINE_QOS;
        if (key) g->flags |= PRES_WHD_BATCH_FLAG_KEY;
        break;
    default: break;
    }
}

} // namespace
} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

PRESWriterHistoryDriverBatchSampleGroup *
PRESWriterHistoryDriver_getBatchSampleGroup(PRESWriterHistoryDriver *d, const MIGRtpsKeyHash *keyHash,
                                            const void *sample, const PRESWriterHistoryDriverGroupShape *shape,
                                            int32_t kind, int32_t sampleFlags, VRAKWorker *worker) noexcept
{
    auto *g = (PRESWriterHistoryDriverBatchSampleGroup *)VRAKFastBufferPool_getBuffer(d->batchSampleGroupPool);
    if (g == nullptr) {
        WHD_LOG(ORX_LOG_BIT_ERROR, worker, kGetBatchSampleGroup, ORX_LOG_GET_FAILURE_s, "sampleGroup");
        return nullptr;
    }
    // Also gives a group opened without a key hash an all-zero one.
    memset(g, 0, sizeof(*g));
    g->kind = kind;
    g->matchKind = kind;
    if (keyHash != nullptr) g->keyHash = *keyHash;
    g->keyHashInline = batchKeyHashInline(d, kind) ? 1 : 0;
    // The session arrays are tried only if the key buffers were all obtained, so the message names
    // the first thing missing.
    const char *missing = batchTakeKeyBuffers(d, g);
    if (missing == nullptr) missing = batchTakeSessionArrays(d, g);
    if (missing != nullptr) {
        WHD_LOG(ORX_LOG_BIT_ERROR, worker, kGetBatchSampleGroup, ORX_LOG_GET_FAILURE_s, missing);
        PRESWriterHistoryDriver_releaseBatchSampleGroup(d, g);
        return nullptr;
    }
    // These point at the next unused entries of the driver's arrays. The group neither owns them
    // nor advances the counts, so release leaves them alone.
    g->timestamps = d->batchTimestamps != nullptr ? d->batchTimestamps + d->batchTimestampCount : nullptr;
    g->originalWriterInfos = d->batchOriginalWriterInfos + d->batchOriginalWriterInfoCount;
    g->hasOriginalWriterInfo = shape->hasOriginalWriterInfo;
    g->hasRelatedSampleIdentity = shape->hasRelatedSampleIdentity;
    g->hasSourceGuid = shape->hasSourceGuid;
    g->hasRelatedSourceGuid = shape->hasRelatedSourceGuid;
    g->hasRelatedReaderGuid = shape->hasRelatedReaderGuid;
    g->hasRelatedEpoch = shape->hasRelatedEpoch;
    // Only key kind 2 has its key serialized here. Without a sample, or at the end of a coherent
    // set, the buffers stay attached but their lengths still give the room, not a key size.
    if (d->keyKind == 2 && kind != PRES_WHD_BATCH_KIND_END_COHERENT_SET && sample != nullptr &&
        g->serializedKeys != nullptr && !batchSerializeKeys(d, g, sample, worker)) {
        WHD_LOG(ORX_LOG_BIT_ERROR, worker, kGetBatchSampleGroup, ORX_LOG_GET_FAILURE_s, "serializeKey");
        PRESWriterHistoryDriver_releaseBatchSampleGroup(d, g);
        return nullptr;
    }
    batchSetGroupFlags(d, g, *shape, kind, sampleFlags);
    return g;
}

// Accepts a complete group, a partly built one or null. The encapsulation count and pools must be
// the same as when the group was taken, because each buffer goes back to the pool with its own
// index.
void PRESWriterHistoryDriver_releaseBatchSampleGroup(PRESWriterHistoryDriver *d,
                                                     PRESWriterHistoryDriverBatchSampleGroup *g) noexcept
{
    if (g == nullptr) return;
    if (g->serializedKeys != nullptr) {
        for (uint32_t k = 0; k < d->encapsulationCount; ++k) {
            if (g->serializedKeys[k].pointer != nullptr) {
                VRAKFastBufferPool_returnBuffer(d->batchSerializedKeyPool[k], g->serializedKeys[k].pointer - 4);
            }
        }
        // The array goes back only after the loop, which still reads the key pointers from it. The
        // embedded single key is part of the group and has no pool.
        if (g->serializedKeys != &g->inlineSerializedKey) {
            VRAKFastBufferPool_returnBuffer(d->batchSerializedKeyArrayPool, g->serializedKeys);
        }
    }
    if (g->sessionIndexes != nullptr && g->sessionIndexes != &g->inlineSessionIndex) {
        VRAKFastBufferPool_returnBuffer(d->_batchSessionIdPool, g->sessionIndexes);
    }
    if (g->groupSampleInfo != nullptr && g->groupSampleInfo != &g->inlineGroupSampleInfo) {
        VRAKFastBufferPool_returnBuffer(d->_batchGroupSampleInfoPool, g->groupSampleInfo);
    }
    // Last, because the inline keys, the session index and the pointers tested above all live
    // inside the group.
    VRAKFastBufferPool_returnBuffer(d->batchSampleGroupPool, g);
}
