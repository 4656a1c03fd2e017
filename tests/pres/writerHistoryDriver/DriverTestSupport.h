/* Shared pieces of the writer-history driver tests: a type plug-in whose
 * key kind and serialized sizes a test sets, a driver property with every
 * limit unlimited, and a security interceptor that grows what it encodes. */
#ifndef tests_pres_writerHistoryDriver_DriverTestSupport_h
#define tests_pres_writerHistoryDriver_DriverTestSupport_h

#include <string.h>

#include "pres/typePlugin/SecurityInterceptor.h"
#include "pres/typePlugin/TypePlugin.h"
#include "pres/writerHistoryDriver/WriterHistoryDriver.h"
#include "xcdr/stream/Stream.h"

namespace whdtest {

/* What the type plug-in answers; one per test, reached through the
 * endpoint data. */
struct TypeSizes {
    int32_t keyKind = 0;
    uint32_t minSize = 12;
    uint32_t maxSize = 100;
    uint32_t keyMaxSize = 20;
};

inline TypeSizes *&currentSizes()
{
    static TypeSizes *sizes = nullptr;
    return sizes;
}

inline int32_t getKeyKind(void) { return currentSizes()->keyKind; }

/* Sizes grow by 8 per encapsulation identifier so that each entry differs. */
inline uint32_t getMinSize(void *ed, int32_t, uint16_t id, uint32_t) { return ((TypeSizes *)ed)->minSize + 8u * id; }

inline uint32_t getMaxSize(void *ed, int32_t, uint16_t id, uint32_t)
{
    const uint32_t max = ((TypeSizes *)ed)->maxSize;
    return max > 0xFFFFFF00u ? max : max + 8u * id;
}

inline uint32_t getKeyMaxSize(void *ed, int32_t, uint16_t, uint32_t) { return ((TypeSizes *)ed)->keyMaxSize; }

/* The key of a sample is its first byte: serialized as the encapsulation
 * header and that byte, read back into the first byte of a key record. */
inline int32_t serializeFirstByteKey(void *, const void *sample, ORXCdrStream *stream, int32_t,
                                     uint16_t encapsulationId, int32_t, void *)
{
    if (!ORXXCdrStream_serializeAndSetCdrEncapsulationWithEndianness(stream, encapsulationId, 1)) return 0;
    if (stream->length < (uint32_t)(stream->cursor - stream->bufferStart) + 1u) return 0;
    *stream->cursor++ = *(const char *)sample;
    return 1;
}

inline int32_t deserializeFirstByteKey(void *, void **key, int32_t *, ORXCdrStream *stream, int32_t, int32_t, void *)
{
    if (stream->length < 5u || (unsigned char)stream->bufferStart[4] == 0xEE) return 0; /* 0xEE: undecodable */
    *(unsigned char *)*key = (unsigned char)stream->bufferStart[4];
    return 1;
}

/* A sample is a 6-byte payload whose first byte is also its key. */
inline int32_t serializeSix(void *, const void *sample, ORXCdrStream *stream, int32_t, uint16_t encapsulationId,
                            int32_t, void *)
{
    if (!ORXXCdrStream_serializeAndSetCdrEncapsulationWithEndianness(stream, encapsulationId, 1)) return 0;
    if (stream->length < (uint32_t)(stream->cursor - stream->bufferStart) + 6u) return 0;
    memcpy(stream->cursor, sample, 6);
    stream->cursor += 6;
    return 1;
}

/* The key hash of a sample: its first byte in the last place; 0xFF is a
 * key the type cannot hash. */
inline int32_t keyHashOfFirstByte(void *, MIGRtpsKeyHash *keyHash, const void *sample, uint16_t)
{
    const unsigned char first = *(const unsigned char *)sample;
    if (first == 0xFF) return 0;
    memset(keyHash->value, 0, sizeof(keyHash->value));
    keyHash->value[15] = first;
    keyHash->length = 16;
    return 1;
}

/* A type plug-in over sizes (also made current for getKeyKind). */
inline PRESTypePlugin makeTypePlugin(TypeSizes *sizes)
{
    PRESTypePlugin tp;
    memset(&tp, 0, sizeof(tp));
    currentSizes() = sizes;
    tp.getKeyKind = getKeyKind;
    tp.getSerializedSampleMinSize = getMinSize;
    tp.getSerializedSampleMaxSize = getMaxSize;
    tp.getSerializedKeyMaxSize = getKeyMaxSize;
    tp.serializeKey = serializeFirstByteKey;
    tp.deserializeKey = deserializeFirstByteKey;
    return tp;
}

/* A driver property with unlimited resources, keep-all, best effort. */
inline PRESWriterHistoryDriverProperty makeProperty()
{
    PRESWriterHistoryDriverProperty p;
    memset(&p, 0, sizeof(p));
    p.initialSamples = 4;
    p.maxSamples = -1;
    p.samplesIncrement = -1;
    p.maxSamplesPerInstance = -1;
    p.instanceHashBuckets = 1;
    p.initialInstances = 2;
    p.maxInstances = -1;
    p.instancesIncrement = -1;
    p.historyKind = 1;
    p.historyDepth = 1;
    p.reliabilityKind = 1;
    p.unblockRequestPoolProperty = {1, -1, -1};
    p.maxSerializedSampleSize = -1;
    p.sessionCountForHistory = 1;
    p.batchMaxDataBytes = -1;
    p.batchMaxMetaDataBytes = -1;
    p.batchMaxSamples = -1;
    p.batchSourceTimestampResolution.sec = 0xFFFFFFFFLL;
    p.lifespan.sec = 0xFFFFFFFFLL;
    p.deadlinePeriod.sec = 0xFFFFFFFFLL;
    p.autopurgeUnregisteredInstancesDelay.sec = 0xFFFFFFFFLL;
    p.autopurgeDisposedInstancesDelay.sec = 0xFFFFFFFFLL;
    p.keepDurationMin.sec = 0xFFFFFFFFLL;
    p.keepDurationMax.sec = 0xFFFFFFFFLL;
    p.keepDurationPeriod.sec = 0xFFFFFFFFLL;
    p.remoteReaderPoolProperty = {1, -1, -1};
    p.virtualWriterPoolInitial = 1;
    p.virtualWriterPoolMax = -1;
    p.sendWindowSize = -1;
    p.filterStatusCacheLimit = -1;
    return p;
}

/* Encoded form: 40 bytes more than the plain one. */
inline uint32_t encodedSize(void *, uint32_t plainLength, VRAKWorker *) { return plainLength + 40u; }

inline PRESSecurityInterceptor makeInterceptor()
{
    PRESSecurityInterceptor interceptor;
    memset(&interceptor, 0, sizeof(interceptor));
    interceptor.getEncodedSize = encodedSize;
    return interceptor;
}

} // namespace whdtest

#endif /* tests_pres_writerHistoryDriver_DriverTestSupport_h */
