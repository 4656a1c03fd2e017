/* A fake presentation layer for the reader services: a reader sample
 * listener and a reader activity listener that record every call, each as a
 * line ("new 5", "lost 3 2", "commit 9", "active") in one ordered list, and
 * the delivered samples with copies of their octets. */
#ifndef tests_support_RecordingReaderListener_h
#define tests_support_RecordingReaderListener_h

#include <cstdint>
#include <string>
#include <vector>

#include "commend/facade/ProtocolService.h"
#include "mig/generator/Generator.h"

namespace readertest {

using Octets = std::vector<uint8_t>;

struct DeliveredSample {
    VRAKSequenceNumber sn, secondSn;
    uint8_t flags;
    Octets data, inlineQos;
    int32_t reassembled;
    int32_t hasSourceTimestamp;
    ORXNtpTime sourceTimestamp;
    int32_t batchSampleCount, batchLastSnOffset;
    Octets batchSampleInfo;
    MIGRtpsGuid writerGuid, readerGuid;
    bool qosStreamSet;
    bool plainArguments; /* the second argument was the sample (anonymous DATA) */
    const void *remoteWriter;
};

inline std::string snText(const VRAKSequenceNumber &sn)
{
    return sn.high == 0 ? std::to_string(sn.low) : std::to_string(sn.high) + ":" + std::to_string(sn.low);
}

struct RecordingReaderListener {
    COMMENDReaderSampleListener sample; /* first member */
    COMMENDReaderActivityListener activity;
    std::vector<std::string> calls;
    std::vector<DeliveredSample> delivered;

    RecordingReaderListener()
        : sample{onNewData, onLostData, onCommitData, nullptr, nullptr, nullptr, nullptr, this},
          activity{nullptr, onActive, nullptr, nullptr, this}
    {
    }

    static Octets copy(const VRAKBuffer &b)
    {
        if (b.pointer == nullptr || b.length <= 0) return {};
        return Octets(b.pointer, b.pointer + b.length);
    }

    static int32_t onNewData(const COMMENDReaderSampleListener *l, const void *a, void *, void *,
                             const MIGGeneratorSample *s, int32_t, const ORXNtpTime *, const void *remoteWriter,
                             VRAKWorker *) noexcept
    {
        RecordingReaderListener *self = static_cast<RecordingReaderListener *>(l->userData);
        DeliveredSample d{};
        d.sn = s->sn;
        d.secondSn = s->secondSn;
        d.flags = s->flags;
        d.data = copy(s->dataBuffer);
        d.inlineQos = copy(s->inlineQos);
        d.reassembled = s->reassembled;
        d.hasSourceTimestamp = s->hasSourceTimestamp;
        d.sourceTimestamp = s->sourceTimestamp;
        d.batchSampleCount = s->batchSampleCount;
        d.batchLastSnOffset = s->batchLastSnOffset;
        d.batchSampleInfo = copy(s->batchSampleInfo);
        d.writerGuid = s->writerGuid;
        d.readerGuid = s->readerGuid;
        d.qosStreamSet = s->inlineQosStream != nullptr;
        d.plainArguments = a == s;
        d.remoteWriter = remoteWriter;
        self->delivered.push_back(d);
        self->calls.push_back("new " + snText(s->sn));
        return 1;
    }

    /* The best-effort and anonymous services pass a sequence number as the position. */
    static int32_t onLostData(const COMMENDReaderSampleListener *l, const void *position, int32_t,
                              const ORXNtpTime *, int32_t count, const void *, VRAKWorker *) noexcept
    {
        static_cast<RecordingReaderListener *>(l->userData)
            ->calls.push_back("lost " + snText(*static_cast<const VRAKSequenceNumber *>(position)) + " " +
                              std::to_string(count));
        return 1;
    }

    static int32_t onCommitData(const COMMENDReaderSampleListener *l, const void *position, int32_t,
                                const ORXNtpTime *, const void *, VRAKWorker *) noexcept
    {
        static_cast<RecordingReaderListener *>(l->userData)
            ->calls.push_back("commit " + snText(*static_cast<const VRAKSequenceNumber *>(position)));
        return 1;
    }

    static int32_t onActive(const COMMENDReaderActivityListener *l, const void *, VRAKWorker *) noexcept
    {
        static_cast<RecordingReaderListener *>(l->userData)->calls.push_back("active");
        return 1;
    }
};

} // namespace readertest

#endif /* tests_support_RecordingReaderListener_h */
