/* Reader-queue base.
 *
 * Records and ownership: PRESReaderQueue lies at the head of every queue
 * record. The base owns the serialized-sample allocator (an unbounded buffer
 * pool giving the decode and uncompress buffers), the cache-status record and
 * the snapshot list; it only refers to the receive buffer pool and the type
 * plug-in. The scratch fields (saved serialized data, decode buffer,
 * uncompress buffer) serve one received sample at a time:
 *
 *     decodeAndUncompress -> store or drop the sample -> restoreReceivedData
 *
 * Lifecycle: _initialize, any number of samples, _finalize. Every operation
 * runs with the owning reader's exclusive area held.
 */
#include "pres/readerQueue/ReaderQueue.h"
#include "pres/readerQueue/ReaderQueue_impl.h"

#include <stdio.h>
#include <string.h>

#include "cdr/stream/Stream.h"
#include "log/common/LogTemplates.h"
#include "mig/generator/Generator.h"
#include "osapi/context/Context.h"
#include "osapi/memory/Heap.h"
#include "pres/PresLog.h"
#include "pres/typePlugin/TypePlugin.h"
#include "transport/common/VendorId.h"
#include "vrak/bufferPool/BufferPool.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/pluggableMemoryAllocator/PluggableMemoryAllocator.h"
#include "vrak/worker/Worker.h"
#include "xcdr/stream/Stream.h"

namespace zeph::pres::detail {
namespace {

// Both macros fix the submodule mask, so a call gives only level, worker, method and template. The
// worker may be null, as it is in the operations here that have none. The ## before __VA_ARGS__
// drops the comma when a template takes no arguments.
#define RQ_LOG(LEVEL, WORKER, METHOD, TMPL, ...)                                                                       \
    PRESLog_workerMsg((LEVEL), PRES_SUBMODULE_MASK_READER_QUEUE, (WORKER), (METHOD), (TMPL), ##__VA_ARGS__)
#define RQ_TEXT(LEVEL, WORKER, METHOD, TMPL, FORMAT, ...)                                                              \
    PRESLog_workerParamMsg((LEVEL), PRES_SUBMODULE_MASK_READER_QUEUE, (WORKER), (METHOD), (TMPL), (FORMAT),            \
                           ##__VA_ARGS__)

/* Object ids of the builtin readers of the unprotected channels. */
const uint32_t kUnprotectedChannelReaders[] = {0x000100c2u, 0x000100c7u, 0x00010082u,
                                               0x00010087u, 0x000201c3u, 0x000201c4u};

// Looks only at the object id of the reader's GUID, so the same builtin reader matches in whatever
// participant it lives. uncompressBound uses the answer to choose between the two size limits.
bool readsUnprotectedChannel(const struct PRESReaderQueue *queue)
{
    for (uint32_t id : kUnprotectedChannelReaders) {
        if (queue->property.readerGuid.objectId == id) {
            return true;
        }
    }
    return false;
}

/* The most bytes one sample may uncompress to: the channel limit of an
 * unprotected-channel reader, else the largest sample; never more than the
 * type's maximum serialized size when the type has one. */
uint32_t uncompressBound(const struct PRESReaderQueue *queue)
{
    // Kept in 64 bits so that the limits compare without truncation, and a negative limit can
    // still be seen at the end and turned into 0. With a channel limit of 65536 and a type maximum
    // of 2000 the result is 2000; with a type maximum of 0 or less it stays 65536.
    int64_t bound =
        readsUnprotectedChannel(queue) ? queue->property.maxChannelSampleSize : PRES_READER_QUEUE_SAMPLE_SIZE_MAX;
    if (queue->property.maxSerializedSampleSize > 0 && queue->property.maxSerializedSampleSize < bound) {
        bound = queue->property.maxSerializedSampleSize;
    }
    return bound < 0 ? 0u : (uint32_t)bound;
}

/* ---- Security activity flag ------------------------------------------------------ */

struct ActivityFlags {
    struct ORXOsapiContext *context;
    uint32_t saved;
};

// Marks the activity context as doing security work, so that log messages written while decoding
// carry that category. The old flags are saved in the caller's record and must be put back with
// leaveSecurityActivity on every way out. Without a context both calls do nothing.
void enterSecurityActivity(struct ActivityFlags *flags, struct VRAKWorker *worker)
{
    /* The worker's activity context, else the calling thread's when
     * per-thread contexts are in use. */
    flags->context = worker != nullptr ? worker->activityContext
                                       : ORXOsapiContextSupport_getContext(ORX_OSAPI_CONTEXT_INDEX_ACTIVITY);
    flags->saved = 0;
    if (flags->context != nullptr) {
        flags->saved = flags->context->categoryFlags;
        flags->context->categoryFlags |= ORX_LOG_CATEGORY_SECURITY;
    }
}

void leaveSecurityActivity(struct ActivityFlags *flags)
{
    // Restoring the saved word, rather than clearing the security bit, keeps the bit set when an
    // outer caller had already set it. Nulling the context makes a second call harmless.
    if (flags->context != nullptr) {
        flags->context->categoryFlags = flags->saved;
        flags->context = nullptr;
    }
}

// Gives back the buffer that decodeStep obtained and forgets it, so calling this twice, or when no
// sample was decoded, does nothing. It needs the serialized-sample allocator to be alive still.
void returnDecodeBuffer(struct PRESReaderQueue *queue)
{
    if (queue->property.decodeBuffer != nullptr) {
        VRAKPluggableMemoryAllocator_returnBuffer(queue->property.decodeBuffer);
    }
    queue->property.decodeBuffer = nullptr;
    queue->property.decodeBufferSize = 0;
}

// Callback through which the stream's uncompress asks for its output memory. The first argument is
// the queue and the last the worker, as uncompressStep passes them.
int32_t supplyUncompressBuffer(void *bufferOwner, struct VRAKBuffer *output, uint32_t size, void *userData)
{
    // The buffer length is a signed 32-bit value; a larger size would turn negative in the cast
    // below, so it is refused here.
    if (size > (uint32_t)INT32_MAX) {
        return 0;
    }
    return PRESReaderQueue_getBufferWithSize((struct PRESReaderQueue *)bufferOwner, output, (int32_t)size,
                                             (struct VRAKWorker *)userData);
}

/* ---- Decoding and uncompressing, one step each ------------------------------------ */

struct DecodeContext {
    struct PRESReaderQueue *queue;
    struct ORXCdrStream *stream;
    const struct MIGGeneratorSample *sample;
    // Input and output at once: each step reads the buffer left by the step before and, on
    // success, points it at its own result.
    struct VRAKBuffer *data;
    void *remoteWriterHandle;
    struct VRAKWorker *worker;
    // Starts as the general error. A step overwrites it only when it knows a more exact cause, so
    // running out of buffers is reported as the general error and not as a decoding failure.
    int32_t reason;
};

const char *const kDecodeMethod = "PRESReaderQueue_decodeAndUncompress";

// Decodes the received bytes into a fresh buffer of the queue and redirects the caller's data to
// it. The data is changed only at the end, so a failure leaves it as received. The buffer stays
// recorded in the queue even on failure; restoreReceivedData gives it back.
bool decodeStep(struct DecodeContext *c)
{
    struct PRESReaderQueue *queue = c->queue;
    struct ActivityFlags flags;
    enterSecurityActivity(&flags, c->worker);
    const struct VRAKBuffer received = *c->data;
    bool ok = false;
    struct VRAKBuffer decodeBuffer = {0, nullptr};
    if (received.length < 0 || received.pointer == nullptr) {
        c->reason = PRES_READER_QUEUE_FAIL_REASON_DECODE;
        RQ_TEXT(ORX_LOG_BIT_ERROR, c->worker, kDecodeMethod, ORX_LOG_FAILED_TO_DECODE_TEMPLATE, "%s", "Sample.\n");
        goto done;
    }
    // The decode buffer is as large as the received data, with at least one byte so that empty
    // input still gets a real buffer. The capacity recorded below is the received length itself,
    // so it is 0 for empty input.
    if (!PRESReaderQueue_getBufferWithSize(queue, &decodeBuffer, received.length > 0 ? received.length : 1,
                                           c->worker)) {
        RQ_TEXT(ORX_LOG_BIT_ERROR, c->worker, kDecodeMethod, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                "Decoded sample buffer.\n");
        goto done;
    }
    // Recorded before decoding for two reasons: PRESReaderQueueSecurity_decode takes its output
    // buffer and capacity from these fields, and the cleanup finds the buffer here if decoding
    // fails.
    queue->property.decodeBuffer = decodeBuffer.pointer;
    queue->property.decodeBufferSize = received.length;
    if (!PRESReaderQueueSecurity_decode(&queue->property, c->remoteWriterHandle, received.pointer, received.length,
                                        c->worker)) {
        c->reason = PRES_READER_QUEUE_FAIL_REASON_DECODE;
        RQ_TEXT(ORX_LOG_BIT_ERROR, c->worker, kDecodeMethod, ORX_LOG_FAILED_TO_DECODE_TEMPLATE, "%s", "Sample.\n");
        goto done;
    }
    // By now the size field holds the decoded length, not the capacity. If 100 bytes came in and
    // decoded to 84, the data handed on is 84 bytes long.
    c->data->length = queue->property.decodeBufferSize;
    c->data->pointer = queue->property.decodeBuffer;
    ok = true;
done:
    leaveSecurityActivity(&flags);
    return ok;
}

// Sets the stream up over the data and, if the encapsulation options name a compression, replaces
// the data by its uncompressed form. It runs after decodeStep because the header can be read only
// from decoded bytes.
bool uncompressStep(struct DecodeContext *c)
{
    struct VRAKBuffer *data = c->data;
    /* Every sample, compressed or not, starts with the encapsulation header. */
    if (data->pointer == nullptr || data->length < (int32_t)ORX_CDR_ENCAPSULATION_HEADER_SIZE) {
        c->reason = PRES_READER_QUEUE_FAIL_REASON_MALFORMED;
        RQ_TEXT(ORX_LOG_BIT_ERROR, c->worker, kDecodeMethod, ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE, "%s",
                "encapsulation header.\n");
        return false;
    }
    ORXXCdrStream_initWithBuffer(c->stream, data->pointer, (uint32_t)data->length);
    /* Options (big-endian, after the id) that name no compression: the data
     * is used where it lies, as the stream's uncompress would leave it. */
    const uint16_t options = (uint16_t)(((uint16_t)(uint8_t)data->pointer[2] << 8) | (uint8_t)data->pointer[3]);
    if ((options & ORX_CDR_ENCAPSULATION_OPTIONS_COMPRESSION_MASK) == 0) {
        c->stream->holdsUncompressedCopy = 0;
        return true;
    }
    // The output goes into the queue's uncompress buffer, which must stay valid while the sample
    // is being used; restoreReceivedData returns it. A failure here keeps whatever reason is
    // already set, which is the general error.
    if (!ORXCdrStream_uncompress(c->stream, supplyUncompressBuffer, c->queue, &c->queue->uncompressBuffer,
                                 uncompressBound(c->queue), c->worker)) {
        RQ_TEXT(ORX_LOG_BIT_ERROR, c->worker, kDecodeMethod, ORX_LOG_FAILED_TO_TRANSFORM_TEMPLATE, "%s",
                "Stream decompression failed.\n");
        return false;
    }
    // From here on the data lies in the uncompressed copy and no longer in the received or decoded
    // buffer, so removePaddingStep works on the uncompressed header and length.
    data->pointer = c->stream->bufferStart;
    data->length = (int32_t)c->stream->length;
    return true;
}

/* Takes the padding of the encapsulation options off the length. The data
 * must hold the 4-byte header and the padding must fit behind it. */
bool removePaddingStep(struct DecodeContext *c)
{
    const struct MIGGeneratorSample *sample = c->sample;
    struct VRAKBuffer *data = c->data;
    // The data of a sample that carries batch sample info is left at its full length; the padding
    // bits are not looked at.
    if (sample->batchSampleInfo.pointer != nullptr && sample->batchSampleInfo.length > 0) {
        return true;
    }
    const int32_t length = data->length;
    if (length < (int32_t)ORX_CDR_ENCAPSULATION_HEADER_SIZE) {
        c->reason = PRES_READER_QUEUE_FAIL_REASON_MALFORMED;
        RQ_TEXT(ORX_LOG_BIT_ERROR, c->worker, kDecodeMethod, ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE, "%s",
                "encapsulation header.\n");
        return false;
    }
    const int32_t padding = (uint8_t)data->pointer[3] & ORX_CDR_ENCAPSULATION_OPTIONS_PADDING_MASK;
    // Compared with the bytes behind the header, so the result can't drop below 4. With 12 bytes
    // and a padding of 2 the length becomes 10; with 5 bytes and a padding of 3 the sample is
    // malformed, since only 1 byte follows the header.
    if (padding > length - (int32_t)ORX_CDR_ENCAPSULATION_HEADER_SIZE) {
        c->reason = PRES_READER_QUEUE_FAIL_REASON_MALFORMED;
        RQ_TEXT(ORX_LOG_BIT_ERROR, c->worker, kDecodeMethod, ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE, "%s",
                "encapsulation padding.\n");
        return false;
    }
    data->length = length - padding;
    return true;
}

/* ---- Snapshot list ----------------------------------------------------------------------- */

const char *const kCreateListMethod = "PRESReaderQueue_createSnapshotTopicQueryInfoList";

// The list hands over a whole info record as node data, but a plain GUID as the key when finding
// or removing. Comparing both as GUIDs works only while the source GUID is the first field of the
// info record.
int compareGuids(const void *nodeUserData, const void *key) { return MIGRtpsGuid_compareFunction(nodeUserData, key); }

// Builds the pool, then the node description, then the list, since the list needs the description.
// On failure it leaves the finished parts in place; the caller runs
// PRESReaderQueue_deleteSnapshotTopicQueryInfoList, which takes down just what exists.
bool makeSnapshotList(struct PRESReaderQueueSnapshotTopicQueryInfoList *list,
                      const struct PRESReaderQueueGrowth *growth)
{
    struct VRAKFastBufferPoolProperty poolProperty;
    memset(&poolProperty, 0, sizeof(poolProperty));
    poolProperty.growth.initial = growth->initial;
    poolProperty.growth.maximal = growth->maximal;
    poolProperty.growth.increment = -1;
    list->infoPool = VRAKFastBufferPool_newWithParams((int32_t)sizeof(struct PRESReaderQueueSnapshotTopicQueryInfo), 4,
                                                      nullptr, nullptr, nullptr, nullptr, &poolProperty,
                                                      "struct PRESReaderQueueSnapshotTopicQueryInfo", 0);
    if (list->infoPool == nullptr) {
        RQ_TEXT(ORX_LOG_BIT_ERROR, nullptr, kCreateListMethod, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s",
                "snapshot topic query info pool");
        return false;
    }
    if (!VRAKSkiplist_newDefaultAllocator(&list->nodeDescription, VRAKSkiplist_getOptimumMaximumLevel(growth->maximal),
                                          growth->initial > 0 ? (uint32_t)growth->initial : 1u)) {
        RQ_TEXT(ORX_LOG_BIT_ERROR, nullptr, kCreateListMethod, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s",
                "snapshot topic query info description");
        return false;
    }
    // The description is embedded in the record and has no null value to test, so this flag tells
    // the delete function whether there is one to release.
    list->hasNodeDescription = 1;
    list->list = VRAKSkiplist_new(&list->nodeDescription, compareGuids, nullptr, 0, 0);
    if (list->list == nullptr) {
        RQ_TEXT(ORX_LOG_BIT_ERROR, nullptr, kCreateListMethod, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s",
                "snapshot topic query info list");
        return false;
    }
    return true;
}

// Starts the count for a source that has none yet. The record comes from the pool and belongs to
// the list once inserted; if the insertion fails, it goes straight back to the pool and null is
// returned.
struct PRESReaderQueueSnapshotTopicQueryInfo *assertSnapshotInfo(struct PRESReaderQueue *queue,
                                                                 const struct MIGRtpsGuid *guid)
{
    static const char *const METHOD_NAME = "PRESReaderQueue_assertSnapshotTopicQueryInfo";
    struct PRESReaderQueueSnapshotTopicQueryInfoList *list = queue->snapshotList;
    auto *info =
        (struct PRESReaderQueueSnapshotTopicQueryInfo *)VRAKFastBufferPool_getBufferWithSize(list->infoPool, -1);
    if (info == nullptr) {
        RQ_TEXT(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", "TopicQueryInfo");
        return nullptr;
    }
    // The GUID must be filled in before the insertion below, because the list orders the record by
    // it.
    info->sourceGuid = *guid;
    info->receivedSampleCount = 0;
    int32_t existed = 0;
    // An existing node counts as a failure too: that node keeps its own record, so the new one
    // would belong to nobody. The caller looks the GUID up first, so this is not the normal path.
    if (VRAKSkiplist_assertNodeEA(list->list, &existed, info, 0, 0) == nullptr || existed) {
        VRAKFastBufferPool_returnBuffer(list->infoPool, info);
        RQ_TEXT(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE, "%s", "TopicQueryInfo");
        return nullptr;
    }
    return info;
}

bool removeSnapshotInfo(struct PRESReaderQueue *queue, const struct MIGRtpsGuid *guid)
{
    struct PRESReaderQueueSnapshotTopicQueryInfoList *list = queue->snapshotList;
    struct VRAKSkiplistNode *node = VRAKSkiplist_removeNodeEA(list->list, guid);
    if (node == nullptr) {
        return false;
    }
    // Fetched before the node is deleted, since the node must not be read afterwards. The list
    // doesn't return the record itself; that is done separately here.
    void *info = node->userData;
    VRAKSkiplist_deleteNode(list->list, node);
    VRAKFastBufferPool_returnBuffer(list->infoPool, info);
    return true;
}

/* ---- Filter signature -------------------------------------------------------------------------- */

bool readUnsignedLong(struct ORXCdrStream *stream, uint32_t *value)
{
    // The four bytes are checked to be there before they are read, and on failure the value is
    // left alone. Copying with memcpy avoids reading the buffer through a pointer of another type.
    if (!ORXCdrStream_align(stream, 4) || !ORXCdrStream_xcdrFits(stream, 4)) {
        return false;
    }
    uint32_t v;
    memcpy(&v, stream->cursor, 4);
    *value = stream->needByteSwap ? __builtin_bswap32(v) : v;
    stream->cursor += 4;
    return true;
}

bool usesOlderSignature(const struct PRESReaderQueueRemoteWriterIdentity *writer)
{
    static const struct PRESProductVersion kCurrentSignatureSince = {7, 0, 0, 0};
    return writer->vendorId == MIG_RTPS_VENDOR_OWN &&
           PRESProductVersion_compare(&writer->productVersion, &kCurrentSignatureSince) < 0;
}

} // namespace
} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

/* ---- Lifecycle ------------------------------------------------------------------------------------ */

int32_t PRESReaderQueue_initialize(struct PRESReaderQueue *queue, const struct PRESReaderQueueProperty *property,
                                   const struct PRESTypePlugin *typePlugin,
                                   struct VRAKFastBufferPool *receiveBufferPool) noexcept
{
    static const char *const METHOD_NAME = "PRESReaderQueue_initialize";
    static const uint8_t kZeroGuid[16] = {0};
    // The zero fill lets every failure below jump to one cleanup: PRESReaderQueue_finalize skips
    // each pointer that is still null. It also means that initializing a queue in use would lose
    // what it owns.
    memset(queue, 0, sizeof(*queue));
    static_assert(offsetof(struct PRESReaderQueueProperty, remoteWriterGrowth) ==
                      sizeof(struct PRESReaderQueuePropertyCopy),
                  "the copied fields lead the property");
    // Copies only the leading fields of the property, as many as the queue's copy has. The fields
    // from remoteWriterGrowth on are not kept, so what is needed of them is read from the caller's
    // property during this call.
    memcpy(&queue->property, property, sizeof(queue->property));
    // The caller's values for these two scratch fields must not survive, or the first cleanup
    // would return a buffer that the queue's allocator never gave out.
    queue->property.decodeBuffer = nullptr;
    queue->property.decodeBufferSize = 0;
    queue->receiveBufferPool = receiveBufferPool;
    queue->typePlugin = typePlugin;
    queue->serializedSampleAllocator = VRAKUnboundedBufferPool_newPluggableMemoryAllocator(2, 0);
    if (queue->serializedSampleAllocator == nullptr) {
        RQ_TEXT(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s",
                "serialized sample allocator");
        goto fail;
    }
    if (!ORXOsapiHeap_allocateStructure(&queue->cacheStatus, struct PRESPsDataReaderCacheStatus)) {
        RQ_LOG(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_OSAPI_MEMORY_LOG_OUT_OF_HEAP_STRUCT_d,
               (int32_t)sizeof(struct PRESPsDataReaderCacheStatus));
        goto fail;
    }
    // An all-zero topic query GUID means the queue takes live data; any other value makes it serve
    // that topic query. Snapshot counting is set up only in the second case.
    if (memcmp(property->topicQueryGuid, kZeroGuid, sizeof(kZeroGuid)) == 0) {
        queue->streamKinds = PRES_READER_QUEUE_STREAM_LIVE;
    } else {
        queue->streamKinds = PRES_READER_QUEUE_STREAM_TOPIC_QUERY;
        queue->topicQueryGuidNode.owner = queue;
        for (int i = 0; i < 4; ++i) {
            uint32_t word;
            memcpy(&word, property->topicQueryGuid + 4 * i, 4);
            // The GUID comes as 16 bytes with the most significant byte of each word first and is
            // kept as four integers. On a little-endian host the bytes 01 02 03 04 load as
            // 0x04030201 and the swap gives 0x01020304.
            queue->topicQueryGuidNode.guid[i] = __builtin_bswap32(word);
        }
        if (property->countSnapshotSamples && !PRESReaderQueue_createSnapshotTopicQueryInfoList(queue)) {
            RQ_TEXT(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, "%s",
                    "snapshot topic query info list");
            goto fail;
        }
    }
    queue->remoteWriterLimit = property->remoteWriterGrowth.maximal;
    return 1;
fail:
    PRESReaderQueue_finalize(queue);
    return 0;
}

// Releases what the queue owns but not the queue record, nor the receive pool and type plug-in it
// refers to. Since released members are nulled, it may run on a partly initialized queue and may
// run twice.
void PRESReaderQueue_finalize(struct PRESReaderQueue *queue) noexcept
{
    if (queue == nullptr) {
        return;
    }
    // Both scratch buffers came from the serialized-sample allocator, so they must go back before
    // it is deleted below.
    PRESReaderQueue_returnUncompressBuffer(queue);
    returnDecodeBuffer(queue);
    if (queue->serializedSampleAllocator != nullptr) {
        VRAKPluggableMemoryAllocator_delete(queue->serializedSampleAllocator);
        queue->serializedSampleAllocator = nullptr;
    }
    if (queue->cacheStatus != nullptr) {
        ORXOsapiHeap_freeStructure(queue->cacheStatus);
        queue->cacheStatus = nullptr;
    }
    PRESReaderQueue_deleteSnapshotTopicQueryInfoList(queue);
}

/* ---- Decoding and uncompressing ----------------------------------------------------------------- */

int32_t PRESReaderQueue_getBufferWithSize(struct PRESReaderQueue *queue, struct VRAKBuffer *buffer, int32_t size,
                                          struct VRAKWorker *worker) noexcept
{
    // A negative size never reaches the allocator and is reported like a failed allocation. On
    // failure the caller's buffer is not touched.
    void *pointer =
        size >= 0 ? VRAKPluggableMemoryAllocator_getBuffer(queue->serializedSampleAllocator, size) : nullptr;
    if (pointer == nullptr) {
        RQ_TEXT(ORX_LOG_BIT_ERROR, worker, "PRESReaderQueue_getBufferWithSize", ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                "Buffer from TypePlugin\n");
        return 0;
    }
    buffer->pointer = (char *)pointer;
    buffer->length = size;
    return 1;
}

// May be called at any time, also when no sample was uncompressed, because the pointer is nulled
// after the return.
void PRESReaderQueue_returnUncompressBuffer(struct PRESReaderQueue *queue) noexcept
{
    if (queue->uncompressBuffer.pointer != nullptr) {
        VRAKPluggableMemoryAllocator_returnBuffer(queue->uncompressBuffer.pointer);
    }
    queue->uncompressBuffer.pointer = nullptr;
    queue->uncompressBuffer.length = 0;
}

// The size field of the security record works both ways: on entry it holds the capacity of the
// decode buffer, on success the decoded length. It is set to 0 first, so after any failure no
// stale length is left. A missing interceptor or decode function fails like a failed decode.
int32_t PRESReaderQueueSecurity_decode(struct PRESReaderQueuePropertyCopy *security, void *remoteWriterHandle,
                                       char *data, int32_t length, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD_NAME = "PRESReaderQueueSecurity_decode";
    const int32_t capacity = security->decodeBufferSize;
    security->decodeBufferSize = 0;
    struct VRAKBuffer output = {0, security->decodeBuffer};
    const struct VRAKBuffer input = {length, data};
    const struct PRESReaderQueueSecurityInterceptor *interceptor = security->securityInterceptor;
    if (interceptor == nullptr || interceptor->decodeSerializedData == nullptr ||
        !interceptor->decodeSerializedData(security->participant, &output, &input, security->localSecurityHandle,
                                           remoteWriterHandle, worker)) {
        RQ_TEXT(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_DECODE_TEMPLATE, "%s",
                "Incoming serialized data.\n");
        return 0;
    }
    /* The length word is signed: a negative one is as wrong as a large one. */
    if ((uint32_t)output.length > (uint32_t)capacity) {
        RQ_TEXT(ORX_LOG_BIT_ERROR, worker, METHOD_NAME, ORX_LOG_FAILED_TO_TRANSFORM_TEMPLATE,
                "Decoded data size (%u bytes) exceeds maximum buffer size (%u bytes).\n", (uint32_t)output.length,
                (uint32_t)capacity);
        return 0;
    }
    security->decodeBufferSize = output.length;
    return 1;
}

// Runs the received bytes through decoding, uncompressing and padding removal, each step taking
// the buffer the previous one left. After success the data may lie in a scratch buffer of the
// queue, so the caller must finish with the sample and call restoreReceivedData before the next
// one. After a failure that has already been done.
int32_t PRESReaderQueue_decodeAndUncompress(struct PRESReaderQueue *queue, int32_t *failReason,
                                            struct ORXCdrStream *stream, const struct MIGGeneratorSample *sample,
                                            struct VRAKBuffer *data, void *remoteWriterHandle,
                                            struct VRAKWorker *worker) noexcept
{
    if (failReason != nullptr) {
        *failReason = PRES_READER_QUEUE_FAIL_REASON_ERROR;
    }
    if (rqTakePlainData(queue, stream, sample, data, remoteWriterHandle)) return 1;
    struct DecodeContext c = {
        queue, stream, sample, data, remoteWriterHandle, worker, PRES_READER_QUEUE_FAIL_REASON_ERROR};
    // The steps re-aim the stream at other buffers. This copy puts it back on failure, so that it
    // doesn't keep pointing into a buffer that is about to be returned.
    const struct ORXCdrStream savedStream = *stream;
    // Must be taken before the first step changes the data, since restoreReceivedData gives the
    // caller this copy.
    queue->savedSerializedData = *data;
    // Decoding applies only when the queue has a participant and the writer has a security handle;
    // otherwise the bytes go on to the next step as received.
    if (queue->property.participant != nullptr && remoteWriterHandle != nullptr && !decodeStep(&c)) {
        goto fail;
    }
    if (!uncompressStep(&c) || !removePaddingStep(&c)) {
        goto fail;
    }
    return 1;
fail:
    if (failReason != nullptr) {
        *failReason = c.reason;
    }
    *stream = savedStream;
    PRESReaderQueue_restoreReceivedData(queue, data);
    return 0;
}

// Points the data back at the received bytes and then gives up both scratch buffers, so nothing
// taken from the decoded or uncompressed sample may be used after this call.
void PRESReaderQueue_restoreReceivedData(struct PRESReaderQueue *queue, struct VRAKBuffer *data) noexcept
{
    *data = queue->savedSerializedData;
    PRESReaderQueue_returnUncompressBuffer(queue);
    returnDecodeBuffer(queue);
}

/* ---- Content-filter info ------------------------------------------------------------------------- */

int32_t PRESReaderRemoteWriterQueue_deserializeAndCheckFilterSignature(
    const struct PRESReaderQueueRemoteWriterIdentity *writer, int32_t *result,
    const struct PRESReaderQueueFilterSignatures *filter, struct ORXCdrStream *parameterStream) noexcept
{
    static const char *const METHOD_NAME = "PRESReaderRemoteWriterQueue_deserializeAndCheckFilterSignature";
    *result = PRES_READER_QUEUE_FILTER_UNKNOWN;
    uint32_t bitmapCount = 0, bitmap = 0, signatureCount = 0;
    // The parameter is read in order: the number of bitmap words, the bitmap, the number of
    // signatures, then the signatures of 16 bytes each. Data that ends too early returns 0.
    if (!readUnsignedLong(parameterStream, &bitmapCount)) {
        RQ_TEXT(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE, "%s",
                "bitmap length in PID_FILTER_SIGNATURE\n");
        return 0;
    }
    // A different bitmap count is well-formed but can't be interpreted here, so the call returns 1
    // with the result left at unknown instead of treating the parameter as broken.
    if (bitmapCount != 1) {
        RQ_TEXT(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE, "%s",
                "bitmap length different than one is not supported\n");
        return 1;
    }
    if (!readUnsignedLong(parameterStream, &bitmap)) {
        RQ_TEXT(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE, "%s",
                "bitmap in PID_FILTER_SIGNATURE\n");
        return 0;
    }
    if (!readUnsignedLong(parameterStream, &signatureCount)) {
        RQ_TEXT(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE, "%s",
                "signature length in PID_FILTER_SIGNATURE\n");
        return 0;
    }
    const uint8_t *own = usesOlderSignature(writer) ? filter->older : filter->current;
    /* Each signature is checked against the bytes left before it is read,
     * so a count larger than the parameter ends at the first missing one. */
    for (uint32_t i = 0; i < signatureCount; ++i) {
        if (!ORXCdrStream_align(parameterStream, 4) || !ORXCdrStream_xcdrFits(parameterStream, 16)) {
            RQ_TEXT(ORX_LOG_BIT_ERROR, nullptr, METHOD_NAME, ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE,
                    "signature in PID_FILTER_SIGNATURE with index %u.\n", i);
            return 0;
        }
        // The first signature equal to the reader's own decides. Index 0 belongs to the highest
        // bit of the bitmap: with 0x40000000 a match at index 1 has passed the filter and a match
        // at index 0 has failed it. A match past index 31, or no match at all, leaves the result
        // unknown.
        const bool equal = memcmp(parameterStream->cursor, own, 16) == 0;
        parameterStream->cursor += 16;
        if (equal) {
            /* Only indexes 0 to 31 have a bit in the one bitmap word. */
            if (i < 32) {
                *result =
                    (bitmap >> (31u - i)) & 1u ? PRES_READER_QUEUE_FILTER_PASSED : PRES_READER_QUEUE_FILTER_FAILED;
            }
            return 1;
        }
    }
    return 1;
}

/* ---- Snapshot topic-query counting ------------------------------------------------------------------ */

int32_t PRESReaderQueue_createSnapshotTopicQueryInfoList(struct PRESReaderQueue *queue) noexcept
{
    struct PRESReaderQueueSnapshotTopicQueryInfoList *list = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&list, struct PRESReaderQueueSnapshotTopicQueryInfoList)) {
        RQ_TEXT(ORX_LOG_BIT_ERROR, nullptr, kCreateListMethod, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "%s",
                "snapshot topic query info list");
        return 0;
    }
    // Attached to the queue before it is filled, because the delete function that cleans up a
    // failed build finds the list through the queue.
    queue->snapshotList = list;
    if (!makeSnapshotList(list, &queue->property.virtualWriterGrowth)) {
        PRESReaderQueue_deleteSnapshotTopicQueryInfoList(queue);
        return 0;
    }
    return 1;
}

// Goes in an order that the parts depend on: records back to the pool, then the list, then the
// node description the list was made with, and the pool last. It accepts a queue without a list
// and a list that was only partly built.
void PRESReaderQueue_deleteSnapshotTopicQueryInfoList(struct PRESReaderQueue *queue) noexcept
{
    struct PRESReaderQueueSnapshotTopicQueryInfoList *list = queue->snapshotList;
    if (list == nullptr) {
        return;
    }
    if (list->list != nullptr) {
        struct VRAKSkiplistNode *node = VRAKSkiplist_getFirstNode(list->list);
        // The list doesn't return its records, so they are handed back one by one while the nodes
        // can still be walked. Clearing the list first would lose the pointers to them.
        for (; node != nullptr && node->userData != nullptr; node = node->forward[0]) {
            VRAKFastBufferPool_returnBuffer(list->infoPool, node->userData);
        }
        VRAKSkiplist_clearEA(list->list);
        VRAKSkiplist_delete(list->list);
    }
    if (list->hasNodeDescription) {
        VRAKSkiplist_deleteDefaultAllocator(&list->nodeDescription);
    }
    if (list->infoPool != nullptr) {
        VRAKFastBufferPool_delete(list->infoPool);
    }
    ORXOsapiHeap_freeStructure(list);
    queue->snapshotList = nullptr;
}

// Returns null both when the source has no count yet and when the queue keeps no snapshot list.
// The record still belongs to the list and is gone once its snapshot ends.
struct PRESReaderQueueSnapshotTopicQueryInfo *
PRESReaderQueue_findSnapshotTopicQueryInfo(struct PRESReaderQueue *queue, const struct MIGRtpsGuid *sourceGuid) noexcept
{
    if (queue->snapshotList == nullptr) {
        return nullptr;
    }
    struct VRAKSkiplistNode *node = VRAKSkiplist_findNodeEA(queue->snapshotList->list, sourceGuid);
    return node == nullptr ? nullptr : (struct PRESReaderQueueSnapshotTopicQueryInfo *)node->userData;
}

// Counts the replies of one source until the one without the more-replies flag arrives, then
// compares the count with the announced number and drops the record. The verdict goes into the
// flags of that last sample only; earlier samples of the snapshot are not marked.
void PRESReaderQueue_processTopicQuerySample(struct PRESReaderQueue *queue, int32_t *sampleFlags,
                                             int32_t announcedCount, const struct MIGRtpsGuid *sourceGuid) noexcept
{
    if (!queue->property.countSnapshotSamples || queue->snapshotList == nullptr) {
        return;
    }
    struct PRESReaderQueueSnapshotTopicQueryInfo *info = PRESReaderQueue_findSnapshotTopicQueryInfo(queue, sourceGuid);
    if (info == nullptr) {
        info = assertSnapshotInfo(queue, sourceGuid);
        if (info == nullptr) {
            RQ_TEXT(ORX_LOG_BIT_WARNING, nullptr, "PRESReaderQueue_processTopicQuerySample",
                    ORX_LOG_FAILED_TO_ASSERT_TEMPLATE, "%s",
                    "TopicQueryInfo. The INCOMPLETE_SNAPSHOT_TOPIC_QUERY flag may not be correctly set");
            return;
        }
    }
    ++info->receivedSampleCount;
    if (*sampleFlags & PRES_READER_QUEUE_SAMPLE_FLAG_MORE_REPLIES) {
        return;
    }
    // An announced count of -1 means there is nothing to compare with. If 3 samples were announced
    // and the last one is only the second to arrive, 2 < 3 marks the snapshot as incomplete;
    // receiving 3 or more does not.
    if (announcedCount != -1 && info->receivedSampleCount < announcedCount) {
        *sampleFlags |= PRES_READER_QUEUE_SAMPLE_FLAG_INCOMPLETE_SNAPSHOT_TOPIC_QUERY;
    }
    // Dropped whether or not the snapshot was complete, so the next snapshot from the same source
    // starts again at 0.
    if (!removeSnapshotInfo(queue, sourceGuid)) {
        RQ_TEXT(ORX_LOG_BIT_ERROR, nullptr, "PRESReaderQueue_removeSnapshotTopicQueryInfo",
                ORX_LOG_FAILED_TO_REMOVE_TEMPLATE, "%s", "TopicQueryInfo");
    }
}

void PRESReaderQueue_removeSnapshotTopicQueryInfoByGuid(struct PRESReaderQueue *queue,
                                                        const struct MIGRtpsGuid *guid) noexcept
{
    // Used when a source goes away before its last reply. It is no error if the queue keeps no
    // list or the list has no such GUID.
    if (queue->snapshotList != nullptr) {
        removeSnapshotInfo(queue, guid);
    }
}

/* ---- Hash, expiration, entries ------------------------------------------------------------------------ */

void PRESReaderQueue_computeSampleHash(struct ORXOsapiHash *hash, int32_t skipHeader, const char *data, int32_t length,
                                       int32_t available) noexcept
{
    // The hash covers whole 4-byte units, so bytes behind the given length count too, but never
    // more than are available. A length of 13 gives 16, or 14 if only 14 bytes are there. The sum
    // is done in 64 bits so that adding 3 to the largest length doesn't overflow.
    int64_t rounded = ((int64_t)(length < 0 ? 0 : length) + 3) & ~(int64_t)3;
    if (rounded > available) {
        rounded = available < 0 ? 0 : available;
    }
    // With skipHeader set, the 4 bytes of the encapsulation header stay out of the hash: 16 bytes
    // leave 12 to hash. Data no longer than the header hashes as empty, and the pointer is then
    // not moved past its end.
    const int64_t from = skipHeader ? 4 : 0;
    const int64_t count = rounded > from ? rounded - from : 0;
    ORXOsapiMD5_computeMD5(hash->value, count > 0 ? data + from : data, (uint32_t)count);
    hash->length = 16;
    hash->flags |= ORX_OSAPI_HASH_FLAG_COMPUTED;
}

void PRESReaderQueue_getEntryExpirationTime(const struct PRESReaderQueue *queue, struct ORXNtpTime *expiration,
                                            const struct PRESReaderQueueEntryTiming *entry,
                                            const struct PRESReaderQueueSampleTiming *firstSample) noexcept
{
    // An infinite lifespan is passed on unchanged, as adding it to a start time would not give a
    // meaningful time.
    if (ORXNtpTime_isInfinite(&entry->lifespan)) {
        *expiration = entry->lifespan;
        return;
    }
    struct ORXNtpTime start = entry->arrivalTime;
    if (queue->property.lifespanFromSourceTimestamp == 1 && firstSample->hasSourceTimestamp) {
        const struct ORXNtpTime *r = &entry->receptionTimestamp;
        const struct ORXNtpTime *a = &entry->arrivalTime;
        const struct ORXNtpTime *s = &firstSample->sourceTimestamp;
        // The arrival time and the two timestamps may come from different clocks. If both the
        // arrival time and the source timestamp lie after the reception timestamp, no usable
        // offset between the clocks can be formed.
        bool synchronized = !(ORXNtpTime_compare(a, r) > 0 && ORXNtpTime_compare(s, r) > 0);
        struct ORXNtpTime d;
        if (synchronized) {
            // The offset from the arrival clock to the timestamp clock. With arrival 100,
            // reception 1000 and source 998 it is 900, so the start becomes 98 and a lifespan of
            // 10 ends at 108, not 110. With a source timestamp of 50 the offset is larger than the
            // timestamp, and the clocks count as not synchronized.
            ORXNtpTime_subtract(&d, r, a);
            synchronized = ORXNtpTime_compare(&d, s) <= 0;
        }
        if (synchronized) {
            ORXNtpTime_subtract(&start, s, &d);
        } else {
            ORXNtpTime_setZero(&start);
        }
    }
    // This only logs; the expiration is still computed. From a start of zero it equals the
    // lifespan itself, so a lifespan of 10 seconds expires at time 10.
    if (start.sec == 0 && start.frac == 0) {
        RQ_TEXT(ORX_LOG_BIT_LOCAL, nullptr, "PRESReaderQueue_getEntryExpirationTime",
                ORX_LOG_INCONSISTENT_FAILURE_TEMPLATE, "%s",
                "datareader_qos.lifespan.use_source_timestamp is set to true, but the source and destination clocks "
                "do not appear to be synchronized. Make sure the writer and reader are not using the monotonic clock "
                "for the external clock. Setting current sample's lifespan start time to zero, which will likely "
                "cause it to be expired.");
    }
    ORXNtpTime_add(expiration, &start, &entry->lifespan);
}

// Samples may share an entry only if they can share its expiration time, which
// getEntryExpirationTime derives from the entry's first sample. So another writer starts a new
// entry, and, where lifespan runs from the source timestamp, so does a different source timestamp.
// In virtual writer mode 2 every sample gets its own entry.
int32_t PRESReaderQueue_sampleStartsNewEntry(const struct PRESReaderQueue *queue,
                                             const struct PRESReaderQueueEntryTiming *entry,
                                             const struct PRESReaderQueueSampleTiming *entryFirstSample,
                                             const struct PRESReaderQueueSampleTiming *sample) noexcept
{
    if (memcmp(&sample->writerGuid, &entry->writerGuid, sizeof(struct MIGRtpsGuid)) != 0 ||
        queue->property.virtualWriterMode == 2) {
        return 1;
    }
    // When lifespan doesn't depend on the source timestamp, or one of the two samples has none,
    // there is nothing to tell them apart by and the sample joins the entry.
    if (queue->property.lifespanFromSourceTimestamp != 1 || !sample->hasSourceTimestamp ||
        !entryFirstSample->hasSourceTimestamp) {
        return 0;
    }
    return ORXNtpTime_compare(&sample->sourceTimestamp, &entryFirstSample->sourceTimestamp) != 0 ? 1 : 0;
}

// Arrays the caller already has are used as they are, with their counts; only missing ones come
// from the pool, with a count of 0. It is all or nothing: on failure the caller holds what it came
// with, and missing names the array that could not be had.
int32_t PRESReaderQueue_takeReadArrays(struct VRAKFastBufferPool *pool, void ***dataArray, int32_t *dataCount,
                                       void ***infoArray, int32_t *infoCount, const char **missing) noexcept
{
    int32_t tookData = 0;
    if (*dataArray == nullptr) {
        *dataArray = static_cast<void **>(VRAKFastBufferPool_getBuffer(pool));
        if (*dataArray == nullptr) {
            *missing = "data array";
            return 0;
        }
        *dataCount = 0;
        tookData = 1;
    }
    if (*infoArray == nullptr) {
        *infoArray = static_cast<void **>(VRAKFastBufferPool_getBuffer(pool));
        if (*infoArray == nullptr) {
            *missing = "info array";
            // Only an array taken from the pool in this call goes back. One that the caller
            // brought is not the pool's to take and keeps its contents.
            if (tookData) {
                VRAKFastBufferPool_returnBuffer(pool, *dataArray);
                *dataArray = nullptr;
            }
            return 0;
        }
        *infoCount = 0;
    }
    return 1;
}

// Undoes PRESReaderQueue_takeReadArrays when a read ends with nothing to hand out. The two flags
// must tell whether the caller had each array before the take, since afterwards the pointers alone
// no longer show it.
void PRESReaderQueue_returnTakenReadArrays(struct VRAKFastBufferPool *pool, int32_t hadData, void ***dataArray,
                                           int32_t hadInfos, void ***infoArray) noexcept
{
    if (!hadData && *dataArray != nullptr) {
        VRAKFastBufferPool_returnBufferInline(pool, *dataArray);
        *dataArray = nullptr;
    }
    if (!hadInfos && *infoArray != nullptr) {
        VRAKFastBufferPool_returnBufferInline(pool, *infoArray);
        *infoArray = nullptr;
    }
}

// The arguments must follow the order of the text. The first message takes five strings: topic,
// type, writer, source timestamp and received timestamp. The second takes the first three of
// these.
ORX_EXTERN_C_BEGIN
const struct ORXLogMessage PRES_LOG_DROPPED_SAMPLE_BY_SOURCE_TIMESTAMP_ssss[1] = {
    {0x20D1901u, "[Topic: '%s', Type: '%s'] Dropped sample from DataWriter (%s). The source timestamp (%s) is "
                 "greater than the received timestamp (%s) by more than the source_timestamp_tolerance. The system "
                 "clocks for the DataWriter and DataReader may not be synchronized.\n"}};
const struct ORXLogMessage PRES_LOG_DROPPED_SAMPLE_BY_EQUAL_SOURCE_TIMESTAMP_sss[1] = {
    {0x20D1902u, "[Topic: '%s', Type: '%s'] Dropped sample from DataWriter (%s). The source timestamp is equal to "
                 "the last one and the writer has a higher virtual guid.\n"}};
ORX_EXTERN_C_END

void PRESReaderQueue_formatGuidForLog(char *text, size_t size, const struct MIGRtpsGuid *guid) noexcept
{
    // The full text has 43 characters, four groups of 10 and three commas, so a buffer of 44 bytes
    // holds it with its terminator. A smaller one gets a cut but still terminated text.
    snprintf(text, size, "0x%08X,0x%08X,0x%08X,0x%08X", guid->hostId, guid->appId, guid->instanceId, guid->objectId);
}
