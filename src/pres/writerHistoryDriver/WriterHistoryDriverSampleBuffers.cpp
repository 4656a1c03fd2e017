/* The buffers of a writer's held samples when its type plug-in has none of
 * its own: the history's createBufferPool, getBuffer, returnBuffer and
 * deleteBufferPool slots.
 *
 * Record: one PRESWriterHistoryDriverSampleBuffers per buffer pool the
 * history asks for (the in-memory history's session manager, or the
 * durable history's serialization allocator), owned by that history
 * through the slots. It holds either
 *   - one fast pool of the type's bound (every buffer the same size), or
 *   - a pool set bucketed by size (powers of two up to 1 KiB, then steps of
 *     4 KiB, the bound the largest bucket), from which a written sample's
 *     buffer is taken by its serialized size and every other buffer (a
 *     dispose's or unregistration's key, a batch, the transformation
 *     buffer of compression, a sample read back from a database) of the
 *     bound.
 * The set is used when a held sample may be much smaller than the bound:
 * a bound above kSizedFromBound, no batching (a batch's buffer fills with
 * later samples), and a type plug-in that sizes one sample. The size comes
 * from PRESWriterHistoryDriver::sizedBufferSample, which the write path
 * sets around the history's add of a written sample only.
 *
 * Thread: the writer's exclusive area, held around every history call.
 */
#include "pres/writerHistoryDriver/WriterHistoryDriver.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverSecurity.h"

#include <string.h>

#include "osapi/memory/Heap.h"
#include "pres/typePlugin/SecurityInterceptor.h"
#include "pres/typePlugin/TypePlugin.h"
#include "pres/writerHistoryDriver/WriterHistoryDriver_impl.h"
#include "vrak/bufferPool/BufferPool.h"
#include "vrak/fastBuffer/FastBufferPool.h"

struct PRESWriterHistoryDriverSampleBuffers {
    const PRESWriterHistoryDriver *driver;
    VRAKFastBufferPool *fixed;     /* buffers of the bound; null with bySize */
    VRAKFastBufferPoolSet *bySize; /* buckets up to the bound; null with fixed */
    int32_t bound;                 /* the largest serialized sample, bytes */
};

namespace zeph::pres::detail {
namespace {

/* A bound at or below this many bytes keeps one pool of the bound: the
 * bucket of a smaller sample would save less than a sample's records
 * take, and the write asks no size. */
constexpr int32_t kSizedFromBound = 256;

using SampleBuffers = PRESWriterHistoryDriverSampleBuffers;

bool sizesBySample(const PRESWriterHistoryDriver *d, int32_t bufferSize)
{
    return bufferSize > kSizedFromBound && !d->whProperty.batchingEnabled && d->typePlugin != nullptr &&
           d->typePlugin->getSerializedSampleSize != nullptr;
}

VRAKFastBufferPoolSet *newBucketSet(int32_t bound, int32_t alignment)
{
    VRAKFastBufferPoolSetProperty property;
    memset(&property, 0, sizeof(property));
    property.poolProperty = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
    /* A bucket's pool starts with its first buffer: which buckets the
     * samples take is not known ahead, so the history's initial count of
     * samples makes none of them. */
    property.poolProperty.growth.initial = 0;
    property.poolProperty.growth.maximal = -1;
    property.poolProperty.growth.increment = -1;
    property.bufferAlignment = alignment;
    /* The largest bucket holds exactly the bound behind the set's header. */
    const int32_t header = (int32_t)((8 + alignment - 1) / alignment * alignment);
    if (bound > VRAK_FAST_BUFFER_POOL_SET_UNLIMITED_BUCKET - header) return nullptr;
    property.maxBucket = bound + header;
    return VRAKFastBufferPoolSet_new(0, nullptr, &property);
}

void *poolCreate(ZEPH_WriterHistory_Listener *listener, int32_t bufferSize, int32_t alignment, int32_t initialCount)
{
    const auto *d = (const PRESWriterHistoryDriver *)listener->owner;
    SampleBuffers *buffers = nullptr;
    if (!ORXOsapiHeap_allocateStructure(&buffers, PRESWriterHistoryDriverSampleBuffers)) return nullptr;
    buffers->driver = d;
    buffers->bound = bufferSize;
    if (sizesBySample(d, bufferSize)) {
        buffers->bySize = newBucketSet(bufferSize, alignment);
    } else {
        VRAKFastBufferPoolProperty property = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
        property.growth.initial = initialCount;
        property.growth.maximal = -1;
        property.growth.increment = -1;
        buffers->fixed =
            VRAKFastBufferPool_newWithParams(bufferSize, alignment, nullptr, nullptr, nullptr, nullptr, &property,
                                             "alignment", VRAK_FAST_BUFFER_POOL_FLAG_FREE_LIST_IN_BUFFERS);
    }
    if (buffers->fixed == nullptr && buffers->bySize == nullptr) {
        ORXOsapiHeap_freeStructure(buffers);
        return nullptr;
    }
    return buffers;
}

void poolDelete(void *pool)
{
    auto *buffers = (SampleBuffers *)pool;
    if (buffers == nullptr) return;
    if (buffers->fixed != nullptr) VRAKFastBufferPool_delete(buffers->fixed);
    if (buffers->bySize != nullptr) VRAKFastBufferPoolSet_delete(buffers->bySize);
    ORXOsapiHeap_freeStructure(buffers);
}

/* The bytes a buffer of the set takes for encapsulationId: the written
 * sample's serialized (and encoded) size for one of the writer's own
 * encapsulations, else the bound; never above the bound. */
int32_t wantedSize(const SampleBuffers *buffers, uint16_t encapsulationId)
{
    const PRESWriterHistoryDriver *d = buffers->driver;
    const void *sample = d->sizedBufferSample;
    if (sample == nullptr) return buffers->bound;
    for (uint32_t k = 0; k < d->encapsulationCount; ++k) {
        if (d->encapsulations[k].encapsulationId != encapsulationId) continue;
        const uint32_t size = serializedSampleSizeOf(d, encapsulationId, sample);
        return size > 0 && size < (uint32_t)buffers->bound ? (int32_t)size : buffers->bound;
    }
    return buffers->bound;
}

/* 1 with a pool, even when it is exhausted (the pointer is then null).
 * The length is the buffer's room: the bound for the fixed pool, the
 * bucket less the set's header (at most the bound) for the set. */
int32_t poolGet(void *pool, VRAKBuffer *buffer, uint16_t encapsulationId)
{
    const auto *buffers = (const SampleBuffers *)pool;
    if (buffers == nullptr) return 0;
    if (buffers->fixed != nullptr) {
        buffer->pointer = (char *)VRAKFastBufferPool_getBuffer(buffers->fixed);
        buffer->length = VRAKFastBufferPool_getBufferSize(buffers->fixed);
        return 1;
    }
    VRAKFastBufferPoolSet *set = buffers->bySize;
    const int32_t size = wantedSize(buffers, encapsulationId);
    const int32_t bucket = VRAKFastBufferPoolSet_getBufferSizeBucket(&set->property, size + set->headerSize);
    buffer->pointer = bucket > 0 ? (char *)VRAKFastBufferPoolSet_getBuffer(set, size) : nullptr;
    const int32_t room = bucket - set->headerSize;
    buffer->length = buffer->pointer == nullptr ? 0 : room < buffers->bound ? room : buffers->bound;
    return 1;
}

void poolReturn(void *pool, VRAKBuffer *buffer, uint16_t)
{
    const auto *buffers = (const SampleBuffers *)pool;
    if (buffers == nullptr || buffer->pointer == nullptr) return;
    if (buffers->fixed != nullptr) {
        VRAKFastBufferPool_returnBufferInline(buffers->fixed, buffer->pointer);
    } else {
        VRAKFastBufferPoolSet_returnBuffer(buffers->bySize, buffer->pointer);
    }
}

} // namespace

uint32_t serializedSampleSizeOf(const PRESWriterHistoryDriver *d, uint16_t encapsulationId, const void *sample) noexcept
{
    const PRESTypePlugin *tp = d->typePlugin;
    if (tp == nullptr || tp->getSerializedSampleSize == nullptr) return 0;
    const uint32_t size = tp->getSerializedSampleSize(d->typePluginEndpointData, 1, encapsulationId, 0, sample);
    const PRESWriterHistoryDriverSecurity &sec = d->security;
    if (sec.writerHandle != nullptr && sec.interceptor != nullptr && sec.interceptor->getEncodedSize != nullptr) {
        return PRESSecurityInterceptor_encodedBufferSize(sec.interceptor, sec.participant, size, nullptr);
    }
    return size;
}

void installDriverBufferSlots(ZEPH_WriterHistory_Listener *listener)
{
    listener->createBufferPool = poolCreate;
    listener->deleteBufferPool = poolDelete;
    listener->getBuffer = poolGet;
    listener->returnBuffer = poolReturn;
}

} // namespace zeph::pres::detail
