/* A stand-in for the writer-history driver in tests of the in-memory
 * history and its sessions: the buffer hooks over a fast buffer pool whose
 * maximum the test sets, counters of the calls, and a history property and
 * listener with workable defaults. */
#ifndef tests_writer_history_HistoryTestOwner_h
#define tests_writer_history_HistoryTestOwner_h

#include <new>
#include <stdint.h>
#include <string.h>

#include "vrak/fastBuffer/FastBufferPool.h"
#include "writer_history/common/WriterHistoryTypes.h"

namespace whtest {

// Counters and settings that the hooks below reach through the listener's owner pointer. The
// record is never copied, so it must outlive both the listener made for it and the pools created
// through that listener.
struct Owner {
    int32_t poolMaximum = -1; /* buffers the owner's pool may hold; -1 unlimited */
    int32_t poolsCreated = 0;
    int32_t poolsDeleted = 0;
    int32_t buffersOut = 0;
    int32_t finalizedInstances = 0;
    int32_t lastBufferSize = 0;
    int32_t lastAlignment = 0;
    int32_t lastInitialCount = 0;
};

inline Owner *ownerOf(struct ZEPH_WriterHistory_Listener *listener) { return (Owner *)listener->owner; }

// What the history holds as its opaque allocator. The get, return and delete hooks receive no
// listener, so the owner travels with the pool to let them update the counters.
struct OwnerPool {
    struct VRAKFastBufferPool *pool;
    Owner *owner;
};

/* The owner's buffer pool, made as the writer-history driver makes its own
 * (the free list in the free buffers). */
inline void *createBufferPool(struct ZEPH_WriterHistory_Listener *listener, int32_t size, int32_t alignment,
                              int32_t initial) noexcept
{
    Owner *owner = ownerOf(listener);
    // The request is recorded before anything can fail and before the initial count is capped, so
    // a test sees what the history asked for even when no pool results.
    owner->lastBufferSize = size;
    owner->lastAlignment = alignment;
    owner->lastInitialCount = initial;
    struct VRAKFastBufferPoolProperty property = VRAK_FAST_BUFFER_POOL_PROPERTY_DEFAULT;
    // The initial count may not exceed a limited maximum: with poolMaximum 2 and initial 4 the
    // pool starts with 2 buffers. A maximum of -1 skips the cap.
    property.growth.initial = owner->poolMaximum >= 0 && initial > owner->poolMaximum ? owner->poolMaximum : initial;
    property.growth.maximal = owner->poolMaximum;
    auto *holder = new (std::nothrow) OwnerPool{nullptr, owner};
    if (holder == nullptr) return nullptr;
    // A size of zero or less is raised to 1, while lastBufferSize keeps the size as requested.
    holder->pool =
        VRAKFastBufferPool_newWithParams(size > 0 ? size : 1, alignment, nullptr, nullptr, nullptr, nullptr, &property,
                                         "alignment", VRAK_FAST_BUFFER_POOL_FLAG_FREE_LIST_IN_BUFFERS);
    if (holder->pool == nullptr) {
        // Without a pool the holder has no further use. It is released here and poolsCreated stays
        // as it was, so only complete pools are counted.
        delete holder;
        return nullptr;
    }
    ++owner->poolsCreated;
    return holder;
}

inline void deleteBufferPool(void *allocator) noexcept
{
    auto *holder = (OwnerPool *)allocator;
    // A null allocator is accepted and not counted, so poolsDeleted can be compared directly with
    // poolsCreated.
    if (holder == nullptr) return;
    ++holder->owner->poolsDeleted;
    VRAKFastBufferPool_delete(holder->pool);
    delete holder;
}

// An exhausted pool is not reported through the return value: the result is still 1, with a null
// pointer and length 0 in the buffer. Only a null allocator gives 0, and then the buffer is left
// untouched.
inline int32_t getBuffer(void *allocator, struct VRAKBuffer *buffer, uint16_t) noexcept
{
    auto *holder = (OwnerPool *)allocator;
    if (holder == nullptr) return 0;
    buffer->pointer = (char *)VRAKFastBufferPool_getBufferWithSize(holder->pool, -1);
    buffer->length = buffer->pointer == nullptr ? 0 : VRAKFastBufferPool_getBufferSize(holder->pool);
    if (buffer->pointer != nullptr) ++holder->owner->buffersOut;
    return 1;
}

// Expects a non-null allocator and a buffer that getBuffer filled with a non-null pointer. Each
// call lowers buffersOut by one, so the count is back at zero once every buffer handed out has
// been returned.
inline void returnBuffer(void *allocator, struct VRAKBuffer *buffer, uint16_t) noexcept
{
    auto *holder = (OwnerPool *)allocator;
    VRAKFastBufferPool_returnBuffer(holder->pool, buffer->pointer);
    --holder->owner->buffersOut;
}

inline int32_t finalizeInstance(struct ZEPH_WriterHistory_Listener *listener, void *, void *) noexcept
{
    ++ownerOf(listener)->finalizedInstances;
    return 0;
}

// The listener is cleared first, so hooks not assigned here stay null. It is returned by value but
// still refers to the caller's Owner.
inline struct ZEPH_WriterHistory_Listener makeListener(Owner *owner)
{
    struct ZEPH_WriterHistory_Listener listener;
    memset(&listener, 0, sizeof(listener));
    listener.owner = owner;
    listener.createBufferPool = createBufferPool;
    listener.deleteBufferPool = deleteBufferPool;
    listener.getBuffer = getBuffer;
    listener.returnBuffer = returnBuffer;
    listener.finalizeInstance = finalizeInstance;
    return listener;
}

/* A property with its arrays: keep the record alive while it is used. */
struct PropertyHolder {
    struct ZEPH_WriterHistory_Property property;
    struct ORXEncapsulationInfo encapsulations[2];
    struct ZEPH_WriterHistory_SizeAlignment sampleSizes[2];
    struct ZEPH_WriterHistory_SizeAlignment keySizes[2];
    int32_t nonCacheable[4];

    PropertyHolder()
    {
        // Clears the arrays and every field not set below, so it has to come before the
        // assignments and before bind.
        memset(this, 0, sizeof(*this));
        struct ZEPH_WriterHistory_Property &p = property;
        p.initialSamples = 4;
        p.maxSamples = 64;
        p.samplesIncrement = -1;
        p.initialInstances = 2;
        p.maxInstances = 16;
        p.instancesIncrement = -1;
        p.maxSamplesPerInstance = 8;
        p.historyKind = 0;
        p.historyDepth = 4;
        ORXNtpTime_setInfinite(&p.lifespan);
        ORXNtpTime_setInfinite(&p.keepDurationMin);
        ORXNtpTime_setInfinite(&p.keepDurationMax);
        p.sessionSampleMetaDataSize = 64;
        p.sessionSampleMetaDataAlignment = 8;
        p.sessionCount = 1;
        p.maxSamplesPerBatch = 8;
        p.virtualWriterListProperty = {2, -1, -1};
        p.remoteReaderManagerProperty = {2, -1, -1};
        p.remoteReaderListProperty = {2, -1, -1};
        p.firstSn.high = -1;
        p.firstSn.low = 0xFFFFFFFFu;
        p.filterIndexCount = -1;
        encapsulations[0].encapsulationId = 1;
        encapsulations[1].encapsulationId = 7;
        sampleSizes[0] = {256, 8};
        sampleSizes[1] = {256, 8};
        keySizes[0] = {16, 4};
        keySizes[1] = {2048, 8};
        // Only the first encapsulation is in use by default. The second entries of the arrays are
        // filled already, so a test can raise the count to 2 without preparing them.
        p.encapsulationCount = 1;
        bind();
    }
    // The byte copy also takes over pointers into the other record's arrays. The bind call turns
    // them to this record's own arrays; without it the copy would dangle once the source is gone.
    PropertyHolder(const PropertyHolder &other)
    {
        memcpy(this, &other, sizeof(*this));
        bind();
    }
    // Memberwise assignment would leave the property pointing into the source's arrays, so only
    // copy construction is offered.
    PropertyHolder &operator=(const PropertyHolder &) = delete;

    void bind()
    {
        property.encapsulations = encapsulations;
        property.maxSerializedSampleSizes = sampleSizes;
        property.maxSerializedKeySizes = keySizes;
        property.nonCacheableSessionIds = nonCacheable;
    }
};

} // namespace whtest

#endif /* tests_writer_history_HistoryTestOwner_h */
