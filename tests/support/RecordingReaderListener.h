/* A fake presentation layer for the reader services: a reader sample
 * listener and a reader activity listener that record every call, each as a
 * line ("new 5", "lost 3 2", "commit 9", "active") in one ordered list, and
 * the delivered samples with copies of their octets.
 *
 * The reliable reader passes its receive bitmap as the position and asks
 * more of the presentation layer: after enableReliable() the lines carry the
 * bitmap base and the reserved count ("new 5 reserved 1 commit 6", "lost 2
 * base 9 reserved 0", "commit base 9 reserved -1", "first 10" for the first
 * heartbeat with the highest announced SN, "hbvirtual", "appackconf"), and
 * the free count, the acceptance of each sample and the answer delay are
 * scripted. */
#ifndef tests_support_RecordingReaderListener_h
#define tests_support_RecordingReaderListener_h

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "commend/facade/ProtocolService.h"
#include "commend/facade/ReceiveBitmap.h"
#include "mig/generator/Generator.h"

namespace readertest {

using Octets = std::vector<uint8_t>;

// One delivery as the callback saw it. The octets are copies, so a test can compare them after the
// service has reused its buffers; remoteWriter is kept only as the raw pointer and serves for
// identity checks, not for reading through.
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

// Text form used in every call line: the low word alone while the high word is zero, otherwise
// both with a colon. {0, 5} gives "5" and {1, 5} gives "1:5".
inline std::string snText(const VRAKSequenceNumber &sn)
{
    return sn.high == 0 ? std::to_string(sn.low) : std::to_string(sn.high) + ":" + std::to_string(sn.low);
}

// Both listener records carry this object's address as userData, and the callbacks find their
// lists through it. The object must therefore stay where it was constructed, since a copy's
// records would still write into the source object.
struct RecordingReaderListener {
    COMMENDReaderSampleListener sample; /* first member */
    COMMENDReaderActivityListener activity;
    std::vector<std::string> calls;
    std::vector<DeliveredSample> delivered;

    /* The reliable reader's part (enableReliable). */
    bool reliable = false;
    // The default is the largest int32_t, so a reader sees no shortage of places unless a test
    // lowers it.
    int32_t freeCount = 0x7FFFFFFF;                         /* onGetFreeCount */
    std::function<bool(const VRAKSequenceNumber &)> accept; /* onNewData; null: every sample */
    bool delayAnswers = false;                              /* onStateRequest: answer later */
    // The fraction counts in units of 2^-32 second, so 0x40000000 is a quarter of a second.
    ORXNtpTime answerDelay = {0, 0x40000000u};

    // Call this before handing the records to a reliable reader, and not for the best-effort or
    // anonymous services. The flag decides how the callbacks cast the position argument: set, they
    // read a COMMENDBitmap; clear, a VRAKSequenceNumber.
    void enableReliable()
    {
        reliable = true;
        sample.onGetFreeCount = onGetFreeCount;
        sample.onAppAckConf = onAppAckConf;
        sample.onHbVirtual = onHbVirtual;
        activity.onStateRequest = onStateRequest;
        activity.onFirstHeartbeat = onFirstHeartbeat;
    }

    // The initializers are positional and must follow the field order of the two listener structs.
    // The null slots are callbacks the simpler services can do without; enableReliable() later
    // fills some of them by name.
    RecordingReaderListener()
        : sample{onNewData, onLostData, onCommitData, nullptr, nullptr, nullptr, nullptr, this}, activity{nullptr,
                                                                                                          onActive,
                                                                                                          nullptr,
                                                                                                          nullptr, this}
    {}

    // A null pointer or a length of zero or less yields an empty vector, so an absent payload and
    // an empty one look alike in DeliveredSample.
    static Octets copy(const VRAKBuffer &b)
    {
        if (b.pointer == nullptr || b.length <= 0) return {};
        return Octets(b.pointer, b.pointer + b.length);
    }

    // Records the sample before answering. The reliable form reads `second` as the commit sequence
    // number and may refuse the sample; the plain form does not look at `second` and takes
    // everything.
    static int32_t onNewData(const COMMENDReaderSampleListener *l, const void *a, void *second, void *,
                             const MIGGeneratorSample *s, int32_t reservedCount, const ORXNtpTime *,
                             const void *remoteWriter, VRAKWorker *) noexcept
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
        if (self->reliable) {
            // An unset accept function takes every sample. The callback is noexcept, so an accept
            // function that throws ends the test process instead of failing one test.
            const bool accepted = !self->accept || self->accept(s->sn);
            self->calls.push_back("new " + snText(s->sn) + " reserved " + std::to_string(reservedCount) + " commit " +
                                  snText(*static_cast<const VRAKSequenceNumber *>(second)) +
                                  (accepted ? "" : " rejected"));
            // A refused sample leaves its "new ... rejected" line in calls but is not added here,
            // so delivered can be shorter than the number of "new" lines. The 0 returned tells the
            // reader of the refusal.
            if (accepted) self->delivered.push_back(d);
            return accepted ? 1 : 0;
        }
        self->delivered.push_back(d);
        self->calls.push_back("new " + snText(s->sn));
        return 1;
    }

    /* The best-effort and anonymous services pass a sequence number as the position. */
    static int32_t onLostData(const COMMENDReaderSampleListener *l, const void *position, int32_t reservedCount,
                              const ORXNtpTime *, int32_t count, const void *, VRAKWorker *) noexcept
    {
        RecordingReaderListener *self = static_cast<RecordingReaderListener *>(l->userData);
        if (self->reliable) {
            self->calls.push_back("lost " + std::to_string(count) + " base " +
                                  snText(static_cast<const COMMENDBitmap *>(position)->base) + " reserved " +
                                  std::to_string(reservedCount));
            return 1;
        }
        // The order differs from the reliable line: here the sequence number comes first and the
        // count second, so "lost 3 2" is SN 3 with a count of 2.
        self->calls.push_back("lost " + snText(*static_cast<const VRAKSequenceNumber *>(position)) + " " +
                              std::to_string(count));
        return 1;
    }

    static int32_t onCommitData(const COMMENDReaderSampleListener *l, const void *position, int32_t reservedCount,
                                const ORXNtpTime *, const void *, VRAKWorker *) noexcept
    {
        RecordingReaderListener *self = static_cast<RecordingReaderListener *>(l->userData);
        if (self->reliable) {
            self->calls.push_back("commit base " + snText(static_cast<const COMMENDBitmap *>(position)->base) +
                                  " reserved " + std::to_string(reservedCount));
            return 1;
        }
        self->calls.push_back("commit " + snText(*static_cast<const VRAKSequenceNumber *>(position)));
        return 1;
    }

    // Leaves no line in calls, so a test's expected list does not depend on how often the reader
    // asks.
    static int32_t onGetFreeCount(const COMMENDReaderSampleListener *l, const void *, VRAKWorker *) noexcept
    {
        return static_cast<RecordingReaderListener *>(l->userData)->freeCount;
    }

    static int32_t onAppAckConf(const COMMENDReaderSampleListener *l, const void *, const MIGRtpsAppAck *,
                                const ORXNtpTime *, VRAKWorker *) noexcept
    {
        static_cast<RecordingReaderListener *>(l->userData)->calls.push_back("appackconf");
        return 1;
    }

    static int32_t onHbVirtual(const COMMENDReaderSampleListener *l, const MIGRtpsWriterInfoList *, const ORXNtpTime *,
                               const void *, VRAKWorker *) noexcept
    {
        static_cast<RecordingReaderListener *>(l->userData)->calls.push_back("hbvirtual");
        return 1;
    }

    // Returning 0 leaves both times untouched and means no delay is asked for. With delayAnswers
    // set it returns 1 and puts the fire time at now plus answerDelay, with a zero snooze. Like
    // the free count query, it adds no line.
    static int32_t onStateRequest(const COMMENDReaderActivityListener *l, ORXNtpTime *fire, ORXNtpTime *snooze,
                                  const ORXNtpTime *now, const void *, VRAKWorker *) noexcept
    {
        RecordingReaderListener *self = static_cast<RecordingReaderListener *>(l->userData);
        if (!self->delayAnswers) return 0;
        fire->sec = now->sec + self->answerDelay.sec;
        fire->frac = now->frac + self->answerDelay.frac;
        // Carries into the seconds when the unsigned fraction wrapped, which shows as a sum
        // smaller than one of its operands. With now at {10, 0xE0000000} and the default delay the
        // fraction becomes 0x20000000, so the fire time is {11, 0x20000000}.
        if (fire->frac < now->frac) ++fire->sec;
        *snooze = ORXNtpTime{0, 0};
        return 1;
    }

    static int32_t onFirstHeartbeat(const COMMENDReaderActivityListener *l, const void *,
                                    const VRAKSequenceNumber *lastAnnounced, VRAKWorker *) noexcept
    {
        static_cast<RecordingReaderListener *>(l->userData)->calls.push_back("first " + snText(*lastAnnounced));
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
