/* Shared by the unkeyed reader queue tests and its fuzz target: a toy type
 * plug-in (a sample is one 32-bit value), a queue property with small
 * pools, and builders of received DATA and DATA_BATCH messages in either
 * byte order (inline QoS, batch sample infos and payload laid out as the
 * RTPS wire has them). Free of GoogleTest. */
#ifndef tests_pres_readerQueue_UnkeyedQueueTestSupport_h
#define tests_pres_readerQueue_UnkeyedQueueTestSupport_h

#include <stdint.h>
#include <string.h>

#include <vector>

#include "pres/readerQueue/UnkeyedReaderQueue.h"
#include "pres/typePlugin/TypePlugin.h"
#include "xcdr/stream/Stream.h"

namespace urqtest {

using Bytes = std::vector<char>;

/* ---- The toy type ------------------------------------------------------------ */
struct ToySample {
    uint32_t value;
};

/* A payload value the toy deserializer refuses, and one it marks dropped. */
constexpr uint32_t kRefusedValue = 0xDEADu;
constexpr uint32_t kDroppedValue = 0xD0D0u;

struct ToyCounters {
    int live = 0; /* user samples handed out and not back */
    int deserializeCalls = 0;
    /* Per call without a header (a batch sample): the cursor's offset
     * from the stream's alignment origin. */
    std::vector<int64_t> sampleOffsetsFromOrigin;
};

inline ToyCounters &toyCounters()
{
    static ToyCounters counters;
    return counters;
}

inline void *toyGetSample(PRESTypePluginEndpointData, void **handle)
{
    ++toyCounters().live;
    *handle = nullptr;
    return new ToySample{0};
}

inline void toyReturnSample(PRESTypePluginEndpointData, void *sample, void *)
{
    --toyCounters().live;
    delete static_cast<ToySample *>(sample);
}

inline void *toyCreateSample(PRESTypePluginEndpointData) { return new ToySample{0}; }
inline void toyDeleteSample(PRESTypePluginEndpointData, void *sample) { delete static_cast<ToySample *>(sample); }

inline int32_t toyCopySample(PRESTypePluginEndpointData, void *destination, const void *source)
{
    static_cast<ToySample *>(destination)->value = static_cast<const ToySample *>(source)->value;
    return 1;
}

inline int32_t toyDeserialize(PRESTypePluginEndpointData, void **sample, int32_t *dropSample, ORXCdrStream *stream,
                              int32_t deserializeEncapsulation, int32_t deserializeSample, void *)
{
    ++toyCounters().deserializeCalls;
    auto left = [stream] { return (int64_t)stream->length - (stream->cursor - stream->bufferStart); };
    if (deserializeEncapsulation) {
        if (left() < 4) return 0;
        const uint8_t *b = reinterpret_cast<const uint8_t *>(stream->cursor);
        const uint16_t id = (uint16_t)(b[0] << 8 | b[1]);
        if (id > 11) return 0;
        stream->needByteSwap = (id & 1) ? 0 : 1;
        stream->encapsulationId = id;
        stream->cursor += 4;
    }
    if (!deserializeSample) return 1;
    if (!deserializeEncapsulation)
        toyCounters().sampleOffsetsFromOrigin.push_back(stream->cursor - stream->alignmentOrigin);
    if (left() < 4) return 0;
    uint32_t v;
    memcpy(&v, stream->cursor, 4);
    if (stream->needByteSwap) v = __builtin_bswap32(v);
    stream->cursor += 4;
    if (v == kRefusedValue) return 0;
    if (v == kDroppedValue) *dropSample = 1;
    static_cast<ToySample *>(*sample)->value = v;
    return 1;
}

inline PRESTypePlugin makeToyPlugin()
{
    PRESTypePlugin p;
    memset(&p, 0, sizeof(p));
    p.copySample = toyCopySample;
    p.createSample = toyCreateSample;
    p.deleteSample = toyDeleteSample;
    p.deserialize = toyDeserialize;
    p.getSample = toyGetSample;
    p.returnSample = toyReturnSample;
    return p;
}

inline const PRESTypePlugin *toyPlugin()
{
    static const PRESTypePlugin plugin = makeToyPlugin();
    return &plugin;
}

/* ---- The property ---------------------------------------------------------------- */
inline PRESPsReaderQueueProperty makeProperty()
{
    PRESPsReaderQueueProperty p;
    memset(&p, 0, sizeof(p));
    p.base.maxSerializedSampleSize = 1 << 20;
    p.base.sampleBufferBound = -1;
    p.base.maxChannelSampleSize = 64;
    p.base.reliabilityKind = 1;
    p.base.remoteWriterGrowth = {2, -1, 1};
    p.base.readerGuid = {0x01020304u, 0x05060708u, 0x090A0B0Cu, 0x00000107u};
    PRESPsReaderQueueChildProperty &c = p.childProperty;
    c.readerGuid = p.base.readerGuid;
    c.initialSamples = 4;
    c.maxSamples = 100;
    c.sampleAllocationIncrement = 4;
    c.maxSamplesPerRemoteWriter = -1;
    c.initialInfos = 2;
    c.maxInfos = -1;
    c.infoAllocationIncrement = 2;
    c.initialLoans = 1;
    c.maxLoans = 4;
    c.loanAllocationIncrement = 1;
    c.maxSamplesPerRead = 8;
    ORXNtpTime_setInfinite(&c.deadlinePeriod);
    ORXNtpTime_setInfinite(&c.readerDataLifecycle.autopurgeNoWriterSamplesDelay);
    ORXNtpTime_setInfinite(&c.readerDataLifecycle.autopurgeDisposedSamplesDelay);
    c.historyKind = 1;
    c.historyDepth = 1;
    c.topicName = "Square";
    c.typeName = "ShapeType";
    c.generateNotAliveNoWritersSample = 1;
    p.virtualWriterListProperty.remoteWriterGrowth = {2, -1, 2};
    p.virtualWriterListProperty.virtualWriterGrowth = {2, -1, 2};
    p.virtualWriterListProperty.intervalGrowth = {2, -1, 2};
    p.virtualWriterListProperty.virtualReaderGrowth = {1, -1, 1};
    p.virtualWriterListProperty.remoteWriterListGrowth = {2, -1, 2};
    p.virtualWriterListProperty.virtualSampleGrowth = {4, -1, 4};
    p.virtualWriterListProperty.physicalSamplesPerVirtualSample = 2;
    ORXNtpTime_setInfinite(&p.virtualWriterListProperty.dataAvailabilityTimeout);
    return p;
}

inline PRESPsReaderQueueResources makeResources()
{
    PRESPsReaderQueueResources r;
    memset(&r, 0, sizeof(r));
    r.typePlugin = toyPlugin();
    return r;
}

/* ---- Wire builders ---------------------------------------------------------------- */
inline void put16(Bytes &b, uint16_t v, bool le)
{
    if (le) {
        b.push_back((char)(v & 0xFF));
        b.push_back((char)(v >> 8));
    } else {
        b.push_back((char)(v >> 8));
        b.push_back((char)(v & 0xFF));
    }
}

inline void put32(Bytes &b, uint32_t v, bool le)
{
    for (int i = 0; i < 4; ++i) {
        const int shift = le ? 8 * i : 8 * (3 - i);
        b.push_back((char)((v >> shift) & 0xFF));
    }
}

/* A GUID: four big-endian words whatever the message's order. */
inline Bytes guidBytes(const MIGRtpsGuid &g)
{
    Bytes b;
    put32(b, g.hostId, false);
    put32(b, g.appId, false);
    put32(b, g.instanceId, false);
    put32(b, g.objectId, false);
    return b;
}

inline Bytes snBytes(int32_t high, uint32_t low, bool le)
{
    Bytes b;
    put32(b, (uint32_t)high, le);
    put32(b, low, le);
    return b;
}

inline void putParameter(Bytes &list, uint16_t pid, const Bytes &value, bool le)
{
    put16(list, pid, le);
    put16(list, (uint16_t)value.size(), le);
    list.insert(list.end(), value.begin(), value.end());
}

inline void putSentinel(Bytes &list, bool le)
{
    put16(list, 1, le);
    put16(list, 0, le);
}

/* A serialized toy sample: the encapsulation header of the order, the value. */
inline Bytes toyPayload(uint32_t value, bool le)
{
    Bytes b = {0x00, (char)(le ? 0x01 : 0x00), 0x00, 0x00};
    put32(b, value, le);
    return b;
}

/* One sample of a batch as the writer lays it out. */
struct BatchSample {
    uint32_t value = 0;
    uint8_t flags = 0x08; /* 0x01 timestamp, 0x02 inline QoS, 0x04 offset, 0x08 data, 0x10 removed */
    uint32_t timestampSec = 0;
    uint32_t timestampFrac = 0;
    uint32_t snOffset = 1;
    Bytes inlineQos; /* a parameter list with its sentinel */
    uint8_t padding = 0;
    uint8_t extra = 0;           /* octets of data after the value, not padding */
    int64_t lengthOverride = -1; /* the serialized length written, when not -1 */
};

/* A received message, owning every byte it points at. */
struct Message {
    Bytes data;
    Bytes inlineQos;
    Bytes infos;
    MIGGeneratorSample sample;
    PRESPsReaderQueueReceivedSample rs;

    Message() { reset(); }
    Message(const Message &) = delete;
    Message &operator=(const Message &) = delete;

    void reset()
    {
        memset(&sample, 0, sizeof(sample));
        memset(&rs, 0, sizeof(rs));
        rs.sample = &sample;
        rs.coherentSetSn = {-1, 0xFFFFFFFFu};
        rs.groupCoherentSetSn = {-1, 0xFFFFFFFFu};
    }

    /* Points the record at the owned bytes; call after the last change. */
    PRESPsReaderQueueReceivedSample *record()
    {
        sample.dataBuffer.pointer = data.empty() ? nullptr : data.data();
        sample.dataBuffer.length = (int32_t)data.size();
        rs.data = sample.dataBuffer;
        sample.inlineQos.pointer = inlineQos.empty() ? nullptr : inlineQos.data();
        sample.inlineQos.length = (int32_t)inlineQos.size();
        sample.inlineQosLength = (int32_t)inlineQos.size();
        sample.batchSampleInfo.pointer = infos.empty() ? nullptr : infos.data();
        sample.batchSampleInfo.length = (int32_t)infos.size();
        return &rs;
    }
};

inline void setHeader(Message &m, bool le, uint32_t sn, const MIGRtpsGuid &writer, const Bytes &inlineQos)
{
    m.sample.sn = {0, sn};
    m.rs.firstSampleSn = {0, sn};
    m.sample.writerGuid = writer;
    m.sample.flags = (uint8_t)(le ? PRES_PS_READER_QUEUE_RECEIVED_LITTLE_ENDIAN : 0);
    m.inlineQos = inlineQos;
    if (!inlineQos.empty()) m.sample.flags |= PRES_PS_READER_QUEUE_RECEIVED_INLINE_QOS;
}

/* A DATA message carrying one toy sample. */
inline void makeData(Message &m, bool le, uint32_t sn, uint32_t value, const MIGRtpsGuid &writer,
                     const Bytes &inlineQos = Bytes())
{
    m.reset();
    setHeader(m, le, sn, writer, inlineQos);
    m.data = toyPayload(value, le);
    m.infos.clear();
    m.sample.flags |= PRES_PS_READER_QUEUE_RECEIVED_DATA;
}

/* A DATA_BATCH message: the batch's encapsulation header, then each
 * sample's data at a multiple of 4; one sample info per sample. */
inline void makeBatch(Message &m, bool le, uint32_t sn, const std::vector<BatchSample> &samples,
                      const MIGRtpsGuid &writer, const Bytes &inlineQos = Bytes())
{
    m.reset();
    setHeader(m, le, sn, writer, inlineQos);
    m.data = {0x00, (char)(le ? 0x01 : 0x00), 0x00, 0x00};
    m.infos.clear();
    for (const BatchSample &s : samples) {
        Bytes data;
        if (s.flags & 0x08) {
            put32(data, s.value, le);
            data.insert(data.end(), s.extra, '\0');
            data.insert(data.end(), s.padding, '\0');
        }
        while ((m.data.size() - 4) % 4 != 0) m.data.push_back('\0');
        m.data.insert(m.data.end(), data.begin(), data.end());
        Bytes info;
        info.push_back((char)s.padding);
        info.push_back((char)s.flags);
        Bytes rest; /* what follows octetsToInlineQos up to the inline QoS */
        put32(rest, s.lengthOverride >= 0 ? (uint32_t)s.lengthOverride : (uint32_t)data.size(), le);
        if (s.flags & 0x01) {
            put32(rest, s.timestampSec, le);
            put32(rest, s.timestampFrac, le);
        }
        if (s.flags & 0x04) {
            while ((m.infos.size() + 4 + rest.size()) % 4 != 0) rest.push_back('\0');
            put32(rest, s.snOffset, le);
        }
        put16(info, (uint16_t)rest.size(), le);
        info.insert(info.end(), rest.begin(), rest.end());
        if (s.flags & 0x02) info.insert(info.end(), s.inlineQos.begin(), s.inlineQos.end());
        m.infos.insert(m.infos.end(), info.begin(), info.end());
    }
    m.sample.batchSampleCount = (int32_t)samples.size();
    m.sample.batchLastSnOffset = (int32_t)samples.size() - 1;
    m.sample.flags |= PRES_PS_READER_QUEUE_RECEIVED_DATA;
}

/* Store parameters for a received message. */
inline PRESPsReaderQueueStoreParams storeParams(PRESPsReaderQueueReceivedSample *rs, bool batch,
                                                PRESPsReaderQueueRemoteWriterQueue *rwq = nullptr)
{
    PRESPsReaderQueueStoreParams p;
    memset(&p, 0, sizeof(p));
    p.remoteWriterQueue = rwq;
    p.receivedSample = rs;
    p.isBatch = batch ? 1 : 0;
    p.checkVirtualWriters = 1;
    p.makeNewEntries = 1;
    p.deserialize = 1;
    return p;
}

} // namespace urqtest

#endif /* tests_pres_readerQueue_UnkeyedQueueTestSupport_h */
