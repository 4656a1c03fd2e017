/* Key hashes of received samples. Every computation reads through a window
 * of the collator stream that starts at its cursor; the stream record is
 * copied before and put back after, so whatever the type plug-in does to
 * the cursor, the caller finds the stream as it left it. */
#include "pres/collator/CollatorKeyHash.h"

#include <string.h>

#include "mig/generator/Generator.h"
#include "pres/collator/CollatorHelper.h"
#include "pres/collator/CollatorInlineQos.h"
#include "pres/collator/CollatorInstance.h"
#include "pres/collator/Collator_impl.h"
#include "pres/typePlugin/TypePlugin.h"
#include "xcdr/stream/Stream.h"

using namespace zeph::pres::detail;

namespace {

/* First two bytes (big-endian) of a reference encapsulation. */
constexpr uint16_t kReferenceEncapsulationBe = 0xC000;
constexpr uint16_t kReferenceEncapsulationLe = 0xC001;

void khSetDropped(struct MIGRtpsKeyHash *keyHash) noexcept
{
    memset(keyHash->value, 0, sizeof(keyHash->value));
    keyHash->length = 0;
}

int32_t khIsReferenceEncapsulation(const struct ORXCdrStream *s) noexcept
{
    if (s->length < 2) {
        return 0;
    }
    const uint16_t id = (uint16_t)(((uint8_t)s->cursor[0] << 8) | (uint8_t)s->cursor[1]);
    return id == kReferenceEncapsulationBe || id == kReferenceEncapsulationLe;
}

/* The key hash through a sample of the type plug-in: the key or sample is
 * deserialized into it and the plug-in hashes the instance. */
int32_t khThroughSample(struct PRESCstReaderCollator *c, struct MIGRtpsKeyHash *keyHash, int32_t isKey,
                        int32_t readEncapsulationHeader, uint16_t encapsulationId, struct VRAKWorker *worker) noexcept
{
    const struct PRESTypePlugin *plugin = c->base.typePlugin;
    void *handle = nullptr;
    void *sample = plugin->getSample != nullptr ? plugin->getSample(c->typePluginEndpointData, &handle) : nullptr;
    if (sample == nullptr) {
        PRESCstReaderCollatorLogParam(ORX_LOG_BIT_ERROR, worker, ORX_LOG_FAILED_TO_GET_TEMPLATE, "type plugin sample.");
        return 0;
    }
    int32_t ok = 0;
    int32_t drop = 0;
    const PRESTypePluginDeserializeFunction deserialize = isKey ? plugin->deserializeKey : plugin->deserialize;
    if (deserialize == nullptr ||
        !deserialize(c->typePluginEndpointData, &sample, &drop, c->stream, readEncapsulationHeader, 1, nullptr)) {
        PRESCstReaderCollatorLogParam(ORX_LOG_BIT_ERROR, worker, ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE,
                                      "%s in topic \"%s\" of type \"%s\".\n", isKey ? "Key" : "Sample",
                                      c->childProperty.topicName != nullptr ? c->childProperty.topicName : "",
                                      c->childProperty.typeName != nullptr ? c->childProperty.typeName : "");
        goto done;
    }
    if (isKey && encapsulationId == PRES_CST_READER_COLLATOR_KEY_HASH_ENCAPSULATION_UNKNOWN) {
        encapsulationId = c->stream->encapsulationId;
    }
    if (drop) {
        khSetDropped(keyHash);
        ok = 1;
        goto done;
    }
    if (plugin->instanceToKeyHash == nullptr ||
        !plugin->instanceToKeyHash(c->typePluginEndpointData, keyHash, sample, encapsulationId)) {
        PRESCstReaderCollatorLogParam(ORX_LOG_BIT_ERROR, worker, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                      "Keyhash from instance.\n");
        goto done;
    }
    ok = 1;
done:
    if (plugin->returnSample != nullptr) {
        plugin->returnSample(c->typePluginEndpointData, sample, handle);
    }
    return ok;
}

int32_t khComputeInWindow(struct PRESCstReaderCollator *c, struct MIGRtpsKeyHash *keyHash, int32_t isKey,
                          int32_t readEncapsulationHeader, uint16_t encapsulationId, struct VRAKWorker *worker) noexcept
{
    const struct PRESTypePlugin *plugin = c->base.typePlugin;
    if (encapsulationId == PRES_CST_READER_COLLATOR_KEY_HASH_ENCAPSULATION_UNKNOWN) {
        if (plugin->reservedOption && readEncapsulationHeader && khIsReferenceEncapsulation(c->stream)) {
            const int32_t xcdr2 = (c->childProperty.dataRepresentationMask & PRES_CST_READER_COLLATOR_XCDR2) != 0;
            encapsulationId = xcdr2 ? PRES_CST_READER_COLLATOR_KEY_HASH_ENCAPSULATION_XCDR2
                                    : PRES_CST_READER_COLLATOR_KEY_HASH_ENCAPSULATION_XCDR;
        } else if (!isKey) {
            if (plugin->serializedSampleToKeyHash == nullptr ||
                !plugin->serializedSampleToKeyHash(c->typePluginEndpointData, c->stream, keyHash,
                                                   readEncapsulationHeader, nullptr)) {
                PRESCstReaderCollatorLogParam(ORX_LOG_BIT_ERROR, worker, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                              "Keyhash from serialized stream.");
                return 0;
            }
            return 1;
        }
    }
    return khThroughSample(c, keyHash, isKey, readEncapsulationHeader, encapsulationId, worker);
}

/* The key hash of the key or sample at the collator stream's cursor, the
 * stream narrowed to what is left of it first. The stream is left where the
 * computation left it: for callers that restore it themselves (one saved
 * copy per key extraction instead of one per step). */
int32_t khSerializedInPlace(struct PRESCstReaderCollator *c, struct MIGRtpsKeyHash *keyHash, int32_t isKey,
                            int32_t readEncapsulationHeader, uint16_t encapsulationId,
                            struct VRAKWorker *worker) noexcept
{
    if (!khNarrowToCursor(c->stream, -1)) {
        PRESCstReaderCollatorLogParam(ORX_LOG_BIT_ERROR, worker, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                      "Keyhash from serialized stream.");
        return 0;
    }
    return khComputeInWindow(c, keyHash, isKey, readEncapsulationHeader, encapsulationId, worker);
}

/* The handle under which the reader files a primary key hash. */
void khPrimaryHandle(const struct PRESCstReaderCollator *c, const struct MIGRtpsKeyHash *keyHash, int32_t readerXcdr2,
                     struct PRESInstanceHandle *handle) noexcept
{
    memcpy(handle->keyHash, keyHash->value, sizeof(handle->keyHash));
    handle->length = (int32_t)keyHash->length;
    handle->kind = (readerXcdr2 ? PRES_INSTANCE_HANDLE_KIND_XCDR2 : PRES_INSTANCE_HANDLE_KIND_XCDR) +
                   (c->childProperty.forceMd5KeyHash ? 1 : 0);
}

int32_t khSameKeyHash(const struct MIGRtpsKeyHash *a, const struct MIGRtpsKeyHash *b) noexcept
{
    return a->length == b->length && a->length <= sizeof(a->value) && memcmp(a->value, b->value, a->length) == 0;
}

/* The secondary key hash once the primary one is known (the stream stands
 * at the sample's data, narrowed as for the primary one). */
int32_t khSecondary(struct PRESCstReaderCollator *c, int32_t *status, struct PRESCstReaderCollatorSampleKeyHashes *h,
                    const struct PRESCstReaderCollatorSampleKeyHashInput *in, struct VRAKWorker *worker) noexcept
{
    if (in->isBatchSample && in->previousPrimary != nullptr && in->previousSecondary != nullptr &&
        khSameKeyHash(&h->primary, in->previousPrimary)) {
        h->secondary = *in->previousSecondary;
        h->secondaryDone = 1;
        return 1;
    }
    struct PRESInstanceHandle handle;
    khPrimaryHandle(c, &h->primary, in->readerHashesXcdr2, &handle);
    struct PRESCstReaderCollatorKeyedEntry *instance = PRESCstReaderCollator_findInstance(c, &handle);
    if (instance != nullptr && instance->secondaryKeyHashLength != 0) {
        memcpy(h->secondary.value, instance->secondaryKeyHash, sizeof(instance->secondaryKeyHash));
        h->secondary.length = (uint32_t)instance->secondaryKeyHashLength;
        h->secondaryDone = 1;
        return 1;
    }
    const int32_t writerXcdr2 = in->remoteWriterQueue != nullptr &&
                                (in->remoteWriterQueue->dataRepresentationMask & PRES_CST_READER_COLLATOR_XCDR2) != 0;
    if (!PRESCstReaderCollator_serializedKeyOrSampleToKeyHash(
            c, status, &h->secondary, in->isKey, !in->isBatchSample,
            writerXcdr2 ? PRES_CST_READER_COLLATOR_KEY_HASH_ENCAPSULATION_XCDR2
                        : PRES_CST_READER_COLLATOR_KEY_HASH_ENCAPSULATION_XCDR,
            worker)) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, worker, ORX_LOG_ANY_FAILURE_s, "serialized key to keyhash");
        return 0;
    }
    if (instance != nullptr && c->keyedSecondaryList != nullptr) {
        struct PRESInstanceHandle secondary;
        memcpy(secondary.keyHash, h->secondary.value, sizeof(secondary.keyHash));
        secondary.length = (int32_t)h->secondary.length;
        secondary.kind = PRES_INSTANCE_HANDLE_KIND_XCDR + (c->childProperty.forceMd5KeyHash ? 1 : 0);
        addSecondaryNode(c, instance, &secondary, worker);
    }
    return 1;
}

/* ---- The key hash of one sample ---------------------------------------------- */

constexpr uint16_t kMustUnderstandBit = 0x4000;

int32_t khReaderHashesXcdr2(const struct PRESCstReaderCollator *c) noexcept
{
    return (c->childProperty.dataRepresentationMask & PRES_CST_READER_COLLATOR_XCDR2) != 0;
}

/* The writer hashes keys the XCDR way while the reader hashes them the
 * XCDR2 way. */
int32_t khNeedsSecondary(const struct PRESCstReaderCollator *c,
                         const struct PRESCstReaderCollatorRemoteWriterQueue *writer) noexcept
{
    return khReaderHashesXcdr2(c) && writer != nullptr &&
           (writer->dataRepresentationMask & PRES_CST_READER_COLLATOR_XCDR2) == 0;
}

uint16_t khReadShort(const char *at, int32_t swap) noexcept
{
    uint16_t value = 0;
    memcpy(&value, at, sizeof(value));
    return swap ? (uint16_t)((value >> 8) | (value << 8)) : value;
}

/* An inline QoS list being scanned for PID_KEY_HASH. */
struct KhInlineList {
    const char *cursor;
    const char *end;
    int32_t swap;
    int32_t isBatchSample;
    int32_t needSecondary;
};

/* At the sentinel: a secondary key hash sent by the writer gives the
 * reader's one through the instance known under it. */
void khPrimaryFromSecondary(struct PRESCstReaderCollator *c, const uint8_t secondary[16],
                            struct MIGRtpsKeyHash *keyHash, int32_t *found) noexcept
{
    struct PRESInstanceHandle handle;
    memcpy(handle.keyHash, secondary, sizeof(handle.keyHash));
    handle.length = PRES_INSTANCE_HANDLE_KEY_HASH_LENGTH;
    handle.kind =
        c->childProperty.forceMd5KeyHash ? PRES_INSTANCE_HANDLE_KIND_XCDR_MD5 : PRES_INSTANCE_HANDLE_KIND_XCDR;
    const struct PRESCstReaderCollatorKeyedEntry *instance = PRESCstReaderCollator_findInstance(c, &handle);
    if (instance != nullptr) {
        memcpy(keyHash->value, instance->keyHash, sizeof(instance->keyHash));
        keyHash->length = (uint32_t)instance->keyHashLength;
        *found = 1;
    }
}

/* Scans the list to its sentinel (a plain DATA's primary key hash ends the
 * scan at once); list->cursor is left behind the sentinel. *found: keyHash
 * was set. 0 with an ERROR on a malformed list. */
int32_t khScanInlineList(struct PRESCstReaderCollator *c, struct KhInlineList *list, struct MIGRtpsKeyHash *keyHash,
                         int32_t *found, struct VRAKWorker *worker) noexcept
{
    uint8_t secondary[PRES_INSTANCE_HANDLE_KEY_HASH_LENGTH];
    int32_t haveSecondary = 0;
    for (;;) {
        if (list->end - list->cursor < 4) {
            PRESCstReaderCollatorLogParam(ORX_LOG_BIT_ERROR, worker, ORX_LOG_INSUFFICIENT_SPACE_FAILURE_TEMPLATE,
                                          "Insufficient remaining size of Common Data Representation (CDR) stream. "
                                          "Should have at least 4 bytes remaining.\n");
            return 0;
        }
        const uint16_t id = (uint16_t)(khReadShort(list->cursor, list->swap) & ~kMustUnderstandBit);
        const uint16_t length = khReadShort(list->cursor + 2, list->swap);
        list->cursor += 4;
        if (id == PRES_INLINE_QOS_PID_SENTINEL) {
            if (haveSecondary) khPrimaryFromSecondary(c, secondary, keyHash, found);
            return 1;
        }
        if (list->end - list->cursor < (ptrdiff_t)length) {
            PRESCstReaderCollatorLogParam(ORX_LOG_BIT_ERROR, worker, ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE,
                                          "Failed to get next inline parameter.\n");
            return 0;
        }
        /* A key hash parameter shorter than its value is skipped. */
        if (id == PRES_INLINE_QOS_PID_KEY_HASH && length >= PRES_INSTANCE_HANDLE_KEY_HASH_LENGTH) {
            if (list->needSecondary) {
                memcpy(secondary, list->cursor, sizeof(secondary));
                haveSecondary = 1;
            } else {
                memcpy(keyHash->value, list->cursor, PRES_INSTANCE_HANDLE_KEY_HASH_LENGTH);
                keyHash->length = PRES_INSTANCE_HANDLE_KEY_HASH_LENGTH;
                *found = 1;
                if (!list->isBatchSample) return 1;
            }
        }
        list->cursor += length;
    }
}

/* The key hash from the sample's inline QoS, when it carries one. */
int32_t khFromInlineQos(struct PRESCstReaderCollator *c, const struct PRESCstReaderCollatorKeyHashSource *src,
                        struct MIGRtpsKeyHash *keyHash, int32_t *found, struct VRAKWorker *worker) noexcept
{
    if ((src->flags & kDataFlagInlineQos) == 0) {
        return 1;
    }
    struct KhInlineList list;
    list.isBatchSample = src->isBatchSample;
    list.needSecondary = khNeedsSecondary(c, src->remoteWriterQueue);
    if (src->isBatchSample) {
        struct ORXCdrStream *info = c->batchSampleInfoStream;
        const char *end = info->bufferStart + info->length;
        if (info->cursor < info->bufferStart || info->cursor > end) {
            list.cursor = list.end = end; /* nothing left: the scan reports it */
        } else {
            list.cursor = info->cursor;
            list.end = end;
        }
        list.swap = info->needByteSwap;
    } else {
        const struct VRAKBuffer *qos = &src->sample->inlineQos;
        list.cursor = qos->pointer;
        list.end = qos->pointer != nullptr && qos->length > 0 ? qos->pointer + qos->length : qos->pointer;
        list.swap = (src->sample->flags & kDataFlagLittleEndian) == 0;
    }
    if (!khScanInlineList(c, &list, keyHash, found, worker)) {
        return 0;
    }
    if (src->isBatchSample) {
        c->batchSampleInfoStream->cursor = const_cast<char *>(list.cursor);
    }
    return 1;
}

/* The key hash computed from the sample's serialized data or key. */
int32_t khFromSerialized(struct PRESCstReaderCollator *c, const struct PRESCstReaderCollatorKeyHashSource *src,
                         struct MIGRtpsKeyHash *keyHash, struct VRAKWorker *worker) noexcept
{
    const int32_t isKey =
        src->isBatchSample ? (src->flags & PRES_BATCH_SAMPLE_FLAG_KEY) != 0 : (src->flags & kDataFlagKey) != 0;
    const int32_t hasData =
        src->isBatchSample ? (src->flags & PRES_BATCH_SAMPLE_FLAG_DATA) != 0 : (src->flags & kDataFlagData) != 0;
    if (!isKey && !hasData) {
        return 1;
    }
    struct ORXCdrStream *stream = c->stream;
    const struct ORXCdrStream saved = *stream;
    int32_t ok = 0;
    if ((!src->isBatchSample || (src->batchSampleSize >= 0 && khNarrowToCursor(stream, src->batchSampleSize))) &&
        khSerializedInPlace(c, keyHash, isKey, !src->isBatchSample,
                            khNeedsSecondary(c, src->remoteWriterQueue)
                                ? PRES_CST_READER_COLLATOR_KEY_HASH_ENCAPSULATION_XCDR2
                                : PRES_CST_READER_COLLATOR_KEY_HASH_ENCAPSULATION_UNKNOWN,
                            worker)) {
        ok = 1;
    } else {
        PRESCstReaderCollatorLogParam(ORX_LOG_BIT_ERROR, worker, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                      "Keyhash from serialied key or sample.\n");
    }
    *stream = saved;
    return ok;
}

int32_t khFromLocalData(struct PRESCstReaderCollator *c, const struct PRESCstReaderCollatorLocalKeyHashData *local,
                        struct MIGRtpsKeyHash *keyHash, struct VRAKWorker *worker) noexcept
{
    const int32_t kind = local->instanceHandle.kind;
    const int32_t readerXcdr2 = khReaderHashesXcdr2(c);
    const int32_t kindIsXcdr2 = kind == PRES_INSTANCE_HANDLE_KIND_XCDR2 || kind == PRES_INSTANCE_HANDLE_KIND_XCDR2_MD5;
    if (kind != PRES_INSTANCE_HANDLE_KIND_NONE && kindIsXcdr2 == readerXcdr2) {
        memcpy(keyHash->value, local->instanceHandle.keyHash, PRES_INSTANCE_HANDLE_KEY_HASH_LENGTH);
        keyHash->length = (uint32_t)local->instanceHandle.length;
        return 1;
    }
    if (local->sample == nullptr) {
        return 1;
    }
    const struct PRESTypePlugin *plugin = c->base.typePlugin;
    if (plugin->instanceToKeyHash == nullptr ||
        !plugin->instanceToKeyHash(c->typePluginEndpointData, keyHash, local->sample,
                                   readerXcdr2 ? PRES_CST_READER_COLLATOR_KEY_HASH_ENCAPSULATION_XCDR2
                                               : PRES_CST_READER_COLLATOR_KEY_HASH_ENCAPSULATION_XCDR)) {
        PRESCstReaderCollatorLogParam(ORX_LOG_BIT_ERROR, worker, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                      "Keyhash from instance for localData.\n");
        return 0;
    }
    return 1;
}

/* ---- The key hash of the last sample --------------------------------------------- */

constexpr uint32_t kBatchSampleInfoFixedSize = 8;

void khSetNil(struct MIGRtpsKeyHash *keyHash) noexcept
{
    memset(keyHash->value, 0, sizeof(keyHash->value));
    keyHash->length = PRES_INSTANCE_HANDLE_KEY_HASH_LENGTH;
}

uint32_t khReadLong(const char *at, int32_t swap) noexcept
{
    uint32_t value = 0;
    memcpy(&value, at, sizeof(value));
    return swap ? __builtin_bswap32(value) : value;
}


void khBatchInfoCorrupt(struct VRAKWorker *worker) noexcept
{
    PRESCstReaderCollatorLogParam(ORX_LOG_BIT_ERROR, worker, ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE,
                                  "Batch sample info.\n");
}

/* One sample info at batchSampleInfoStream's cursor, the payload stream at
 * the sample's data: its key hash into keyHash (when it counts) and both
 * streams past the sample. */
int32_t khWalkBatchSample(struct PRESCstReaderCollator *c, const struct PRESCstReaderCollatorLastKeyHashSource *src,
                          struct MIGRtpsKeyHash *keyHash, struct VRAKWorker *worker) noexcept
{
    struct ORXCdrStream *info = c->batchSampleInfoStream;
    struct ORXCdrStream *payload = c->stream;
    const char *infoEnd = info->bufferStart + info->length;
    if (infoEnd - info->cursor < (ptrdiff_t)kBatchSampleInfoFixedSize) {
        khBatchInfoCorrupt(worker);
        return 0;
    }
    const char *start = info->cursor;
    const uint8_t padding = (uint8_t)start[0];
    const uint8_t flags = (uint8_t)start[1];
    const uint16_t toInlineQos = khReadShort(start + 2, info->needByteSwap);
    const uint32_t serializedLength = khReadLong(start + 4, info->needByteSwap);
    const int64_t payloadLeft = (payload->bufferStart + payload->length) - payload->cursor;
    /* Nothing of the sample is viewed before its lengths are known to fit. */
    if (padding > serializedLength || (int64_t)serializedLength > payloadLeft ||
        infoEnd - (start + 4) < (ptrdiff_t)toInlineQos) {
        khBatchInfoCorrupt(worker);
        return 0;
    }
    const char *next = start + 4 + toInlineQos;
    info->cursor =
        const_cast<char *>(next > start + kBatchSampleInfoFixedSize ? next : start + kBatchSampleInfoFixedSize);
    if ((flags & PRES_BATCH_SAMPLE_FLAG_WRITER_REMOVED) == 0 || c->childProperty.countWriterRemovedBatchSamples) {
        struct PRESCstReaderCollatorKeyHashSource one = {};
        one.remoteWriterQueue = src->remoteWriterQueue;
        one.sample = src->sample;
        one.flags = flags;
        one.isBatchSample = 1;
        one.batchSampleSize = (int32_t)(serializedLength - padding);
        if (!PRESCstReaderCollator_getKeyHash(c, keyHash, &one, worker)) {
            PRESCstReaderCollatorLogParam(ORX_LOG_BIT_ERROR, worker, ORX_LOG_FAILED_TO_GET_TEMPLATE, "Keyhash.\n");
            return 0;
        }
    } else if ((flags & PRES_BATCH_SAMPLE_FLAG_INLINE_QOS) != 0 &&
               !PRESCstReaderCollatorHelper_skipInlineParameters(info, worker)) {
        PRESCstReaderCollatorLogParam(ORX_LOG_BIT_ERROR, worker, ORX_LOG_FAILURE_TEMPLATE,
                                      "Skip invalid parameters of invalid batch sample.\n");
        return 0;
    }
    payload->cursor += serializedLength;
    return 1;
}

/* Every sample info of a DATA_BATCH, up to the announced count (an unknown
 * count: up to the end of the batch-info block). */
int32_t khWalkBatch(struct PRESCstReaderCollator *c, const struct PRESCstReaderCollatorLastKeyHashSource *src,
                    struct MIGRtpsKeyHash *keyHash, struct VRAKWorker *worker) noexcept
{
    const struct MIGGeneratorSample *sample = src->sample;
    khSetStream(c->batchSampleInfoStream, &sample->batchSampleInfo, sample->flags);
    if (c->stream->length < 4 || !ORXXCdrStream_deserializeAndSetCdrEncapsulation(c->stream)) {
        PRESCstReaderCollatorLogParam(ORX_LOG_BIT_ERROR, worker, ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE,
                                      "Batch sample data.\n");
        return 0;
    }
    const struct ORXCdrStream *info = c->batchSampleInfoStream;
    for (int32_t i = 0;
         sample->batchSampleCount > 0 ? i < sample->batchSampleCount : info->cursor < info->bufferStart + info->length;
         ++i) {
        if (!khWalkBatchSample(c, src, keyHash, worker)) {
            return 0;
        }
    }
    return 1;
}

/* The primary key hash: of the kind the data shows when no secondary one
 * is needed, else of the reader's kind. A secondary one still to come reads
 * the stream as the primary one found it, so the primary step then keeps
 * its own copy of the stream; otherwise the caller's restore is the only
 * one. */
int32_t khPrimary(struct PRESCstReaderCollator *c, int32_t *status, struct PRESCstReaderCollatorSampleKeyHashes *h,
                  const struct PRESCstReaderCollatorSampleKeyHashInput *in, struct VRAKWorker *worker) noexcept
{
    const uint16_t id = !in->needSecondary      ? PRES_CST_READER_COLLATOR_KEY_HASH_ENCAPSULATION_UNKNOWN
                        : in->readerHashesXcdr2 ? PRES_CST_READER_COLLATOR_KEY_HASH_ENCAPSULATION_XCDR2
                                                : PRES_CST_READER_COLLATOR_KEY_HASH_ENCAPSULATION_XCDR;
    if (in->needSecondary && !h->secondaryDone) {
        return PRESCstReaderCollator_serializedKeyOrSampleToKeyHash(c, status, &h->primary, in->isKey,
                                                                    !in->isBatchSample, id, worker);
    }
    if (status != nullptr) *status = PRES_CST_READER_COLLATOR_KEY_HASH_STATUS;
    return khSerializedInPlace(c, &h->primary, in->isKey, !in->isBatchSample, id, worker);
}

} // namespace

extern "C" int32_t PRESCstReaderCollator_serializedKeyOrSampleToKeyHash(struct PRESCstReaderCollator *c,
                                                                        int32_t *status, struct MIGRtpsKeyHash *keyHash,
                                                                        int32_t isKey, int32_t readEncapsulationHeader,
                                                                        uint16_t encapsulationId,
                                                                        struct VRAKWorker *worker) noexcept
{
    assertAreaHeld(c, worker);
    if (status != nullptr) {
        *status = PRES_CST_READER_COLLATOR_KEY_HASH_STATUS;
    }
    struct ORXCdrStream *stream = c->stream;
    const struct ORXCdrStream saved = *stream;
    const int32_t ok = khSerializedInPlace(c, keyHash, isKey, readEncapsulationHeader, encapsulationId, worker);
    *stream = saved;
    return ok;
}

extern "C" int32_t PRESCstReaderCollator_getSampleKeyHashes(struct PRESCstReaderCollator *c, int32_t *status,
                                                            struct PRESCstReaderCollatorSampleKeyHashes *h,
                                                            const struct PRESCstReaderCollatorSampleKeyHashInput *in,
                                                            struct VRAKWorker *worker) noexcept
{
    assertAreaHeld(c, worker);
    h->primaryDone = 0;
    struct ORXCdrStream *stream = c->stream;
    const struct ORXCdrStream saved = *stream;
    int32_t ok = 0;
    const int64_t size = in->isBatchSample ? (int64_t)in->serializedSize : -1;
    if ((in->isBatchSample && in->serializedSize < 0) || !khNarrowToCursor(stream, size)) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, worker, ORX_LOG_ANY_FAILURE_s, "serialized key/sample to keyhash");
        goto done;
    }
    if (!khPrimary(c, status, h, in, worker)) {
        PRESCstReaderCollatorLog(ORX_LOG_BIT_ERROR, worker, ORX_LOG_ANY_FAILURE_s, "serialized key/sample to keyhash");
        goto done;
    }
    h->primaryDone = 1;
    ok = !in->needSecondary || h->secondaryDone ? 1 : khSecondary(c, status, h, in, worker);
done:
    *stream = saved;
    return ok;
}

extern "C" int32_t PRESCstReaderCollator_getKeyHash(struct PRESCstReaderCollator *c, struct MIGRtpsKeyHash *keyHash,
                                                    const struct PRESCstReaderCollatorKeyHashSource *src,
                                                    struct VRAKWorker *worker) noexcept
{
    assertAreaHeld(c, worker);
    if (src->localData != nullptr) {
        return khFromLocalData(c, src->localData, keyHash, worker);
    }
    if (src->sample == nullptr) {
        return 1;
    }
    int32_t found = 0;
    if (!khFromInlineQos(c, src, keyHash, &found, worker)) {
        return 0;
    }
    return found ? 1 : khFromSerialized(c, src, keyHash, worker);
}

extern "C" int32_t
PRESCstReaderCollator_getLastInstanceKeyHash(struct PRESCstReaderCollator *c, struct MIGRtpsKeyHash *keyHash,
                                             const struct PRESCstReaderCollatorLastKeyHashSource *src,
                                             struct VRAKWorker *worker) noexcept
{
    assertAreaHeld(c, worker);
    khSetNil(keyHash);
    int32_t ok = 1;
    if (src->localData != nullptr) {
        if (src->localData->sample == nullptr) {
            memcpy(keyHash->value, src->localData->instanceHandle.keyHash, PRES_INSTANCE_HANDLE_KEY_HASH_LENGTH);
            keyHash->length = (uint32_t)src->localData->instanceHandle.length;
            return 1;
        }
        struct PRESCstReaderCollatorKeyHashSource local = {};
        local.localData = src->localData;
        ok = PRESCstReaderCollator_getKeyHash(c, keyHash, &local, worker);
        if (!ok) {
            PRESCstReaderCollatorLogParam(ORX_LOG_BIT_ERROR, worker, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                          "Keyhash for local data.\n");
        }
    } else if (src->sample != nullptr) {
        khSetStream(c->stream, src->data != nullptr ? src->data : &src->sample->dataBuffer, src->sample->flags);
        if (src->isBatch) {
            ok = khWalkBatch(c, src, keyHash, worker);
        } else {
            struct PRESCstReaderCollatorKeyHashSource one = {};
            one.remoteWriterQueue = src->remoteWriterQueue;
            one.sample = src->sample;
            one.flags = src->sample->flags;
            ok = PRESCstReaderCollator_getKeyHash(c, keyHash, &one, worker);
            if (!ok) {
                PRESCstReaderCollatorLogParam(ORX_LOG_BIT_ERROR, worker, ORX_LOG_FAILED_TO_GET_TEMPLATE, "Keyhash.\n");
            }
        }
    }
    if (!ok) {
        khSetNil(keyHash);
    }
    return ok;
}

namespace zeph::pres::detail {

int32_t khNarrowToCursor(struct ORXCdrStream *s, int64_t size) noexcept
{
    const char *end = s->bufferStart + s->length;
    if (s->cursor < s->bufferStart || s->cursor > end) {
        return 0;
    }
    const int64_t left = end - s->cursor;
    if (size > left) {
        return 0;
    }
    s->bufferStart = s->cursor;
    s->alignmentOrigin = s->cursor;
    s->length = (uint32_t)(size >= 0 ? size : left);
    return 1;
}

void khSetStream(struct ORXCdrStream *s, const struct VRAKBuffer *bytes, uint8_t submessageFlags) noexcept
{
    const int32_t length = bytes->pointer != nullptr && bytes->length > 0 ? bytes->length : 0;
    ORXXCdrStream_initWithBuffer(s, bytes->pointer, (uint32_t)length);
    const int32_t little = (submessageFlags & kDataFlagLittleEndian) != 0;
    s->endianness = little ? ORX_CDR_LITTLE_ENDIAN : ORX_CDR_BIG_ENDIAN;
    s->needByteSwap = s->endianness != s->nativeEndianness;
}

} // namespace zeph::pres::detail
