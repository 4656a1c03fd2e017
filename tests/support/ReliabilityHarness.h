/* The test harness of the reliable protocol services: a facade whose
 * members are real where that is cheap and observable where it matters.
 *
 *   - RecordingSendPort: the message generator's sender. Every finished
 *     message is kept as bytes with the destinations it went to, so tests
 *     check submessages byte for byte (submessagesOf splits a message).
 *   - The sender is the real network sender over fake transport plug-ins
 *     (FakeTransport.h): destinations are real table records, a locator of
 *     the fake class is reachable, one of another class is not.
 *   - RecordingEventGenerator: every posting is recorded (time, snooze,
 *     listener, cookie) and handed to a passive generator over a stopped
 *     mock clock, so time moves only when a test advances it and due events
 *     fire only in fireDue(), on the test's thread.
 *   - ScriptedReaderListener / ScriptedWriterListener: the presentation
 *     layer's listener records; every callback is counted by name, and
 *     tests script the answers through std::function members.
 *   - receive(): hands bytes to the real interpreter, as a receive thread
 *     does, so a service's submessage listener sees what a peer sent.
 *   - Entry ports: addEntryport/removeEntryport of the facade hand out and
 *     take back numbered references and remember which are open.
 *
 *     class MyTest : public reliabilitytest::FacadeHarness {};
 *     TEST_F(MyTest, X) { ... facade() ... advance(seconds(1)); fireDue(); sent() ... }
 *
 * Exclusive-area levels: the harness's service area is 3 and a reader's
 * area 5, below the sender's tables (10) and the interpreter (20), as a
 * participant orders them.
 */
#ifndef tests_support_ReliabilityHarness_h
#define tests_support_ReliabilityHarness_h

#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "clock/Clock.h"
#include "commend/facade/ProtocolService.h"
#include "event/passiveGenerator/PassiveGenerator.h"
#include "mig/generator/Generator.h"
#include "mig/interpreter/Interpreter.h"
#include "netio/NetioTestSupport.h"
#include "transport/common/Transport.h"
#include "vrak/database/Database.h"

namespace reliabilitytest {

constexpr int32_t SERVICE_EA_LEVEL = 3;
constexpr int32_t READER_EA_LEVEL = 5;
constexpr int32_t INTERPRETER_EA_LEVEL = 20;

/* ---- Sent messages ------------------------------------------------------------- */

struct SentMessage {
    // The gather buffers joined in order, so a test sees one contiguous message however the
    // generator split it.
    std::string bytes;
    // Copies of the references passed to the send, in their order; empty when the generator passed
    // a null destination list.
    std::vector<VRAKWeakReference> destinations;
};

struct Submessage {
    uint8_t id;
    uint8_t flags;
    std::string bytes; /* the whole submessage, header included */
};

/* The submessages of one RTPS message (its 20-octet header skipped). */
inline std::vector<Submessage> submessagesOf(const std::string &message)
{
    // Walks from header to header until fewer than four octets remain. A message of 20 octets or
    // less gives an empty list, and trailing scraps shorter than a submessage header are dropped.
    std::vector<Submessage> out;
    size_t at = 20;
    while (at + 4 <= message.size()) {
        const uint8_t id = (uint8_t)message[at];
        const uint8_t flags = (uint8_t)message[at + 1];
        const uint8_t lo = (uint8_t)message[at + 2], hi = (uint8_t)message[at + 3];
        // Bit 0 of the flags selects the byte order of the length field. With the bit set, octets
        // 18 00 mean 24; with it clear, 00 18 mean 24.
        const size_t length = (flags & 1u) ? (size_t)lo | ((size_t)hi << 8) : ((size_t)lo << 8) | (size_t)hi;
        // The end is cut to the message size, so a length that runs past the end gives a shortened
        // last submessage instead of an out-of-range read. A length of 0 is taken literally and
        // gives the four header octets alone. In either case the walk moves on by at least four
        // octets, so it ends.
        const size_t end = at + 4 + length > message.size() ? message.size() : at + 4 + length;
        out.push_back({id, flags, message.substr(at, end - at)});
        at = end;
    }
    return out;
}

/* Little-endian octets of 32-bit words, and big-endian ones (entity ids). */
inline std::string le32(std::initializer_list<uint32_t> words)
{
    // Example: {1, 0x0A0B0C0D} becomes the octets 01 00 00 00 0d 0c 0b 0a.
    std::string s;
    for (uint32_t w : words) {
        for (int i = 0; i < 4; ++i) s.push_back((char)((w >> (8 * i)) & 0xFFu));
    }
    return s;
}
inline std::string be32(uint32_t w)
{
    // Example: 0x01020304 becomes the octets 01 02 03 04, where le32 would give 04 03 02 01.
    std::string s;
    for (int i = 3; i >= 0; --i) s.push_back((char)((w >> (8 * i)) & 0xFFu));
    return s;
}

// Two lowercase digits and a space for each octet, the last one included: the octets 01 AB give
// "01 ab ". An expected string in a test must carry that trailing space too.
inline std::string hex(const std::string &bytes)
{
    static const char *digits = "0123456789abcdef";
    std::string s;
    // The unsigned loop variable matters: with a signed char, octets from 0x80 up would be
    // negative and index outside the digits.
    for (unsigned char c : bytes) {
        s.push_back(digits[c >> 4]);
        s.push_back(digits[c & 15]);
        s.push_back(' ');
    }
    return s;
}

// The port record holds this object's address in userData, which is how the static callbacks find
// their way back. The object must not be copied or moved while a generator uses port(), and it
// must outlive that generator.
class RecordingSendPort {
public:
    RecordingSendPort()
    {
        port_.queryLeastCommonCapability = query;
        port_.send = send;
        port_.capturesSent = nullptr;
        port_.userData = this;
    }
    MIGGeneratorSendPort *port() { return &port_; }
    std::vector<SentMessage> &sent() { return sent_; }
    // While set, a send returns 0 before anything is recorded, so sent() lists successful sends
    // only. The capability query still succeeds, so the generator gets as far as the send itself.
    void failSends(bool fail) { fail_ = fail; }
    /* The gather buffers a message may take (64 unless set). */
    void setGatherBufferCount(int32_t count) { gatherCount_ = count; }

private:
    // Gives the same answer for any destinations: messages of up to 65000 octets and the
    // configured number of gather buffers. Lowering that number lets a test see how messages are
    // split when few buffers are allowed.
    static int32_t query(MIGGeneratorSendPort *port, int32_t *sizeOut, int32_t *gatherOut, void *, const void *,
                         int32_t, VRAKWorker *)
    {
        *sizeOut = 65000;
        *gatherOut = static_cast<RecordingSendPort *>(port->userData)->gatherCount_;
        return 1;
    }
    static int32_t send(MIGGeneratorSendPort *port, void *, const void *destinations, int32_t count,
                        const VRAKBuffer *buffers, int32_t bufferCount, int32_t, const MIGGeneratorCaptureInfo *,
                        VRAKWorker *)
    {
        auto *self = static_cast<RecordingSendPort *>(port->userData);
        if (self->fail_) return 0;
        SentMessage m;
        // Copies the octets during the call, because the record has to last after the generator
        // has reused its buffers.
        for (int32_t i = 0; i < bufferCount; ++i) m.bytes.append(buffers[i].pointer, (size_t)buffers[i].length);
        const auto *d = static_cast<const VRAKWeakReference *>(destinations);
        // The null check covers a send without a destination list, whatever its count says; the
        // message is then kept with no destinations.
        for (int32_t i = 0; d != nullptr && i < count; ++i) m.destinations.push_back(d[i]);
        self->sent_.push_back(m);
        return 1;
    }
    MIGGeneratorSendPort port_;
    std::vector<SentMessage> sent_;
    bool fail_ = false;
    int32_t gatherCount_ = 64;
};

/* ---- Events ---------------------------------------------------------------------- */

struct PostedEvent {
    // The times as the service passed them, not the moment an event fires. A test can therefore
    // check a schedule without advancing the clock.
    ORXNtpTime time;
    ORXNtpTime snooze;
    // Kept as a plain pointer to tell which listener was posted. The record does not keep the
    // listener alive.
    ORXEventListener *listener;
    std::string cookie;            /* the identifying octets */
    ORXEventActivityInfo activity; /* zero when none was given */
};

// Stands between a service and a passive generator. Each posting that is not made to fail is first
// noted in posted() and then forwarded, so what a test inspects and what later fires come from the
// same call. Firing does not remove entries from posted(); a test that wants only new postings
// clears the list itself.
class RecordingEventGenerator {
public:
    // The clock is borrowed and shared with the passive generator, so it must live until this
    // object is deleted.
    explicit RecordingEventGenerator(ORXClock *clock)
    {
        head_.self = this;
        head_.parent.postEvent = post;
        passive_ = ORXEventPassiveGenerator_new(clock, nullptr, nullptr);
    }
    ~RecordingEventGenerator() { ORXEventPassiveGenerator_delete(passive_); }
    ORXEventGenerator *generator() { return &head_.parent; }
    std::vector<PostedEvent> &posted() { return posted_; }
    // While set, a posting returns 0 and is neither recorded nor scheduled, so a test can follow
    // how a service copes with a refused event.
    void failPosts(bool fail) { fail_ = fail; }
    // Advancing the clock fires nothing by itself; due events run inside this call with the worker
    // given here, and the passive generator's result is passed back.
    int32_t fireDue(VRAKWorker *worker)
    {
        return ORXEventPassiveGenerator_fireWithParams(passive_, -1, worker, nullptr);
    }

private:
    // `parent` must stay the first member. Services hold only a pointer to it, and post() casts
    // that pointer back to the whole Head to reach `self`.
    struct Head {
        ORXEventGenerator parent;
        RecordingEventGenerator *self;
    };
    static int32_t post(ORXEventGenerator *generator, const ORXNtpTime *time, const ORXNtpTime *snooze,
                        ORXEventListener *listener, const ORXEventCookie *cookie, int32_t length,
                        const ORXEventActivityInfo *info)
    {
        RecordingEventGenerator *self = reinterpret_cast<Head *>(generator)->self;
        if (self->fail_) return 0;
        // Only the first `length` octets of the cookie are kept, so two postings with the same
        // identifying octets compare equal whatever the rest of the cookie holds. The cookie
        // pointer must not be null here.
        PostedEvent event = {
            *time, *snooze, listener, std::string(reinterpret_cast<const char *>(cookie->u.bytes), (size_t)length), {}};
        if (info != nullptr) event.activity = *info;
        self->posted_.push_back(event);
        // Forwards the caller's own pointers and returns the passive generator's verdict. The
        // entry is already in posted() by then, so it stays there even if the passive generator
        // refuses the event.
        return ORXEventPassiveGenerator_postEvent(&self->passive_->parent, time, snooze, listener, cookie, length,
                                                  info);
    }
    Head head_;
    ORXEventPassiveGenerator *passive_ = nullptr;
    std::vector<PostedEvent> posted_;
    bool fail_ = false;
};

/* ---- The presentation layer's listeners --------------------------------------------- */

/* The two reader listener records. Every callback is counted in calls[its
 * name] and runs the std::function of the same name when a test set one;
 * otherwise it answers as an accepting presentation layer would: samples
 * accepted, freeCount free places, an empty AppAck, answers at once. */
class ScriptedReaderListener {
public:
    // The lambdas capture nothing, as they must to become plain C function pointers; all state is
    // reached through userData. Since both records hold this object's address, the listener must
    // stay in place for as long as a service uses it.
    ScriptedReaderListener()
    {
        // Zeroing first makes any callback slot not assigned below a null pointer instead of a
        // random one.
        memset(&sample_, 0, sizeof(sample_));
        memset(&activity_, 0, sizeof(activity_));
        sample_.onNewData = [](const COMMENDReaderSampleListener *l, const void *first, void *second, void *third,
                               const MIGGeneratorSample *s, int32_t reserved, const ORXNtpTime *t, const void *w,
                               VRAKWorker *k) {
            ScriptedReaderListener *self = of(l->userData, "onNewData");
            // An empty std::function tests false, and the answer is then 1, an accepted sample. A
            // script receives all arguments except the listener record itself, which it can do
            // without because it can capture what it needs.
            return self->onNewData ? self->onNewData(first, second, third, s, reserved, t, w, k) : 1;
        };
        sample_.onLostData = [](const COMMENDReaderSampleListener *l, const void *position, int32_t reserved,
                                const ORXNtpTime *t, int32_t lost, const void *w, VRAKWorker *k) {
            ScriptedReaderListener *self = of(l->userData, "onLostData");
            return self->onLostData ? self->onLostData(position, reserved, t, lost, w, k) : 1;
        };
        sample_.onCommitData = [](const COMMENDReaderSampleListener *l, const void *position, int32_t reserved,
                                  const ORXNtpTime *t, const void *w, VRAKWorker *k) {
            ScriptedReaderListener *self = of(l->userData, "onCommitData");
            return self->onCommitData ? self->onCommitData(position, reserved, t, w, k) : 1;
        };
        sample_.onGetFreeCount = [](const COMMENDReaderSampleListener *l, const void *, VRAKWorker *) {
            // Has no script member; a test steers the answer by setting freeCount, and may change
            // it between calls.
            return of(l->userData, "onGetFreeCount")->freeCount;
        };
        sample_.onGetAppAck = [](const COMMENDReaderSampleListener *l, const void *w, MIGRtpsAppAck *out,
                                 VRAKWorker *k) {
            ScriptedReaderListener *self = of(l->userData, "onGetAppAck");
            // The default returns success without touching `out`, so the AppAck stays as the
            // caller prepared it.
            return self->onGetAppAck ? self->onGetAppAck(w, out, k) : 1;
        };
        sample_.onAppAckConf = [](const COMMENDReaderSampleListener *l, const void *w, const MIGRtpsAppAck *c,
                                  const ORXNtpTime *t, VRAKWorker *k) {
            ScriptedReaderListener *self = of(l->userData, "onAppAckConf");
            return self->onAppAckConf ? self->onAppAckConf(w, c, t, k) : 1;
        };
        sample_.onHbVirtual = [](const COMMENDReaderSampleListener *l, const MIGRtpsWriterInfoList *list,
                                 const ORXNtpTime *t, const void *w, VRAKWorker *k) {
            ScriptedReaderListener *self = of(l->userData, "onHbVirtual");
            return self->onHbVirtual ? self->onHbVirtual(list, t, w, k) : 1;
        };
        sample_.userData = this;
        // This callback and the next can only be counted. They have no script member and answer 1.
        activity_.onRemoteWriterInactive = [](const COMMENDReaderActivityListener *l, const void *, VRAKWorker *) {
            of(l->userData, "onRemoteWriterInactive");
            return 1;
        };
        activity_.onRemoteWriterActive = [](const COMMENDReaderActivityListener *l, const void *, VRAKWorker *) {
            of(l->userData, "onRemoteWriterActive");
            return 1;
        };
        activity_.onStateRequest = [](const COMMENDReaderActivityListener *l, ORXNtpTime *fire, ORXNtpTime *snooze,
                                      const ORXNtpTime *now, const void *a, VRAKWorker *k) {
            ScriptedReaderListener *self = of(l->userData, "onStateRequest");
            // The default of 0 is the opposite of the other callbacks' 1: it asks for no delay,
            // and both times are left unset. A script that returns 1 must fill in `fire` and
            // `snooze`.
            return self->onStateRequest ? self->onStateRequest(fire, snooze, now, a, k) : 0;
        };
        activity_.onFirstHeartbeat = [](const COMMENDReaderActivityListener *l, const void *a,
                                        const VRAKSequenceNumber *sn, VRAKWorker *k) {
            ScriptedReaderListener *self = of(l->userData, "onFirstHeartbeat");
            return self->onFirstHeartbeat ? self->onFirstHeartbeat(a, sn, k) : 1;
        };
        activity_.userData = this;
    }
    const COMMENDReaderSampleListener *sample() const { return &sample_; }
    const COMMENDReaderActivityListener *activity() const { return &activity_; }
    int count(const std::string &callback) const
    {
        // Looks up without inserting, as a const method must. A callback that never ran and a
        // misspelled name both give 0, so an expectation of zero calls proves something only if
        // the name is spelled as in the constructor.
        auto it = calls.find(callback);
        return it == calls.end() ? 0 : it->second;
    }

    int32_t freeCount = 0x7FFFFFFF; /* what onGetFreeCount answers */
    // The keys are the names passed to of(). The map is public, so a test can clear it between
    // phases and count from zero again.
    std::map<std::string, int> calls;
    std::function<int32_t(const void *, void *, void *, const MIGGeneratorSample *, int32_t, const ORXNtpTime *,
                          const void *, VRAKWorker *)>
        onNewData;
    std::function<int32_t(const void *, int32_t, const ORXNtpTime *, int32_t, const void *, VRAKWorker *)> onLostData;
    std::function<int32_t(const void *, int32_t, const ORXNtpTime *, const void *, VRAKWorker *)> onCommitData;
    std::function<int32_t(const void *, MIGRtpsAppAck *, VRAKWorker *)> onGetAppAck;
    std::function<int32_t(const void *, const MIGRtpsAppAck *, const ORXNtpTime *, VRAKWorker *)> onAppAckConf;
    std::function<int32_t(const MIGRtpsWriterInfoList *, const ORXNtpTime *, const void *, VRAKWorker *)> onHbVirtual;
    std::function<int32_t(ORXNtpTime *, ORXNtpTime *, const ORXNtpTime *, const void *, VRAKWorker *)> onStateRequest;
    std::function<int32_t(const void *, const VRAKSequenceNumber *, VRAKWorker *)> onFirstHeartbeat;

private:
    // Counts and converts in one step, so a callback must call it exactly once. The count goes up
    // before any script runs: a script that reads count() sees its own call included, gets 1 on
    // the first call, and can answer differently on the second.
    static ScriptedReaderListener *of(const void *userData, const char *callback)
    {
        auto *self = static_cast<ScriptedReaderListener *>(const_cast<void *>(userData));
        ++self->calls[callback];
        return self;
    }
    COMMENDReaderSampleListener sample_;
    COMMENDReaderActivityListener activity_;
};

/* The three writer listener records, the same way: every callback counted
 * in calls[its name]; the ones a writer test scripts most are std::function
 * members; the others answer success. onDataRequest by default finds
 * nothing. */
class ScriptedWriterListener {
public:
    // Works as the reader listener does, with three records that share one userData target. The
    // object must likewise stay in place while a writer service holds any of them.
    ScriptedWriterListener()
    {
        memset(&sample_, 0, sizeof(sample_));
        memset(&activity_, 0, sizeof(activity_));
        memset(&status_, 0, sizeof(status_));
        // Of the many arguments a script gets only the eight that its type lists. A test that
        // needs one of the others has to replace the callback through mutableSample().
        sample_.onDataRequest = [](const COMMENDWriterSampleListener *l, MIGGeneratorSample **sampleOut,
                                   int32_t *foundOut, const VRAKSequenceNumber *firstSn, VRAKSequenceNumber *snInOut,
                                   const VRAKSequenceNumber *, VRAKSequenceNumber *, void *filterResultOut,
                                   const void *cookie, const VRAKSequenceNumber *, const MIGRtpsGuid *readerGuid,
                                   int32_t, void *, void *, int32_t, VRAKWorker *k) {
            ScriptedWriterListener *self = of(l->userData, "onDataRequest");
            if (self->onDataRequest) {
                return self->onDataRequest(sampleOut, foundOut, firstSn, snInOut, filterResultOut, cookie, readerGuid,
                                           k);
            }
            // Success with nothing found is a different answer from failure: the return value
            // stays 1 and only the found flag is cleared. `sampleOut` is not written, so a caller
            // must look at the flag before using the sample.
            if (foundOut != nullptr) *foundOut = 0;
            return 1;
        };
        sample_.onDataLoanFinish = [](const COMMENDWriterSampleListener *l, MIGGeneratorSample *, const void *,
                                      VRAKWorker *) {
            of(l->userData, "onDataLoanFinish");
            return 1;
        };
        sample_.onFirstUnackedSnChange = [](const COMMENDWriterSampleListener *l, const VRAKSequenceNumber *virtualSn,
                                            const void *cookie, const MIGRtpsGuid *readerVirtualGuid, int32_t perReader,
                                            const VRAKSequenceNumber *sn, VRAKWorker *k) {
            ScriptedWriterListener *self = of(l->userData, "onFirstUnackedSnChange");
            // Noted before the script runs, so the list holds the value even when the script
            // answers failure. A call with a null `sn` is counted but adds nothing, so this list
            // can be shorter than count("onFirstUnackedSnChange").
            if (sn != nullptr) self->firstUnackedSns.push_back(*sn);
            return self->onFirstUnackedSnChange
                       ? self->onFirstUnackedSnChange(virtualSn, cookie, readerVirtualGuid, perReader, sn, k)
                       : 1;
        };
        sample_.onFirstUnackedSnChangeByRemoteReader = [](const COMMENDWriterSampleListener *l, const void *,
                                                          const MIGRtpsGuid *, const VRAKSequenceNumber *,
                                                          VRAKWorker *) {
            of(l->userData, "onFirstUnackedSnChangeByRemoteReader");
            return 1;
        };
        sample_.onBeAsynchPubCompleted = [](const COMMENDWriterSampleListener *l, const void *,
                                            const VRAKSequenceNumber *, int32_t, VRAKWorker *) {
            of(l->userData, "onBeAsynchPubCompleted");
            return 1;
        };
        sample_.onFirstNonElapsedSnUpdate = [](const COMMENDWriterSampleListener *l, const void *,
                                               VRAKSequenceNumber *firstNonElapsed, ORXNtpTime *nextElapse,
                                               const ORXNtpTime *, const ORXNtpTime *, VRAKWorker *) {
            of(l->userData, "onFirstNonElapsedSnUpdate");
            // These are the largest sequence number (high word 0x7FFFFFFF, low word all ones) and
            // a time with all 32 bits of seconds and fraction set. Both lie far beyond what a test
            // reaches with a clock that starts at 1000 seconds. Each out-parameter may be null and
            // is then skipped.
            if (firstNonElapsed != nullptr) *firstNonElapsed = VRAKSequenceNumber{0x7FFFFFFF, 0xFFFFFFFFu};
            if (nextElapse != nullptr) *nextElapse = ORXNtpTime{INT64_C(0xFFFFFFFF), 0xFFFFFFFFu};
            return 1;
        };
        sample_.onKeepDurationChange = [](const COMMENDWriterSampleListener *l, const void *, const ORXNtpTime *,
                                          const ORXNtpTime *, VRAKWorker *) {
            of(l->userData, "onKeepDurationChange");
            return 1;
        };
        // Only counted: the sample is not filled in, so a test that needs serialized data must
        // install its own function through mutableSample().
        sample_.onSerializeSample = [](const COMMENDWriterSampleListener *l, const void *, MIGGeneratorSample *,
                                       uint16_t, VRAKWorker *) {
            of(l->userData, "onSerializeSample");
            return 1;
        };
        sample_.onReturnSerializationBuffer = [](const COMMENDWriterSampleListener *l, const void *,
                                                 MIGGeneratorSample *, uint16_t, VRAKWorker *) {
            of(l->userData, "onReturnSerializationBuffer");
            return 1;
        };
        sample_.onDestinationUnreachable = [](const COMMENDWriterSampleListener *l, const void *, const MIGRtpsGuid *,
                                              const ORXNetioLocator *, VRAKWorker *) {
            of(l->userData, "onDestinationUnreachable");
            return 1;
        };
        sample_.onSendWindowChange = [](const COMMENDWriterSampleListener *l, const void *, int32_t *,
                                        int32_t windowSize, VRAKWorker *) {
            // Keeps each announced size in order, so a test can check how the window grew and
            // shrank. The int32_t pointer the service passes is left unwritten.
            of(l->userData, "onSendWindowChange")->sendWindowSizes.push_back(windowSize);
            return 1;
        };
        sample_.onQueueUpdate = nullptr; /* may be absent; a test sets one when it needs it */
        sample_.onAppAck = [](const COMMENDWriterSampleListener *l, const void *, const MIGRtpsAppAck *,
                              const MIGRtpsGuid *, const MIGRtpsGuid *, const ORXNtpTime *, VRAKWorker *) {
            of(l->userData, "onAppAck");
            return 1;
        };
        // Answers success but leaves the list as the caller passed it.
        sample_.onWriterInfoListRequest = [](const COMMENDWriterSampleListener *l, const void *,
                                             MIGRtpsWriterInfoList *, VRAKWorker *) {
            of(l->userData, "onWriterInfoListRequest");
            return 1;
        };
        sample_.userData = this;
        activity_.onRemoteReaderInactive = [](const COMMENDWriterActivityListener *l, const void *, VRAKWorker *) {
            of(l->userData, "onRemoteReaderInactive");
            return 1;
        };
        activity_.onRemoteReaderActive = [](const COMMENDWriterActivityListener *l, const void *, VRAKWorker *) {
            of(l->userData, "onRemoteReaderActive");
            return 1;
        };
        activity_.onStateRequest = [](const COMMENDWriterActivityListener *l, ORXNtpTime *fire, ORXNtpTime *snooze,
                                      const ORXNtpTime *now, const void *r, VRAKWorker *k) {
            ScriptedWriterListener *self = of(l->userData, "onStateRequest");
            // As on the reader's side, 0 asks for no delay, and a script that returns 1 must set
            // both times.
            return self->onStateRequest ? self->onStateRequest(fire, snooze, now, r, k) : 0;
        };
        activity_.onRemoteReaderAckModeChanged = [](const COMMENDWriterActivityListener *l, const void *, int32_t,
                                                    int32_t, VRAKWorker *) {
            of(l->userData, "onRemoteReaderAckModeChanged");
            return 1;
        };
        activity_.userData = this;
        status_.onNewWriterLocatorPair = [](const COMMENDWriterStatusListener *l, const void *, uint32_t,
                                            const ORXNetioLocator *, VRAKWorker *) {
            of(l->userData, "onNewWriterLocatorPair");
            return 1;
        };
        status_.onDeleteWriterLocatorPair = [](const COMMENDWriterStatusListener *l, const void *, uint32_t,
                                               const ORXNetioLocator *, VRAKWorker *) {
            of(l->userData, "onDeleteWriterLocatorPair");
            return 1;
        };
        status_.userData = this;
    }
    const COMMENDWriterSampleListener *sample() const { return &sample_; }
    // Lets a test put in or take out single callbacks, such as onQueueUpdate. A function installed
    // this way bypasses of(), so its calls are counted only if it raises the entry in `calls`
    // itself.
    COMMENDWriterSampleListener *mutableSample() { return &sample_; }
    const COMMENDWriterActivityListener *activity() const { return &activity_; }
    const COMMENDWriterStatusListener *status() const { return &status_; }
    int count(const std::string &callback) const
    {
        auto it = calls.find(callback);
        return it == calls.end() ? 0 : it->second;
    }

    std::map<std::string, int> calls;
    std::vector<VRAKSequenceNumber> firstUnackedSns; /* every onFirstUnackedSnChange, in order */
    std::vector<int32_t> sendWindowSizes;            /* every onSendWindowChange */
    // The arguments in order are the sample out, the found flag, the first SN, the SN in and out,
    // the filter result out, the cookie, the reader GUID and the worker.
    std::function<int32_t(MIGGeneratorSample **, int32_t *, const VRAKSequenceNumber *, VRAKSequenceNumber *, void *,
                          const void *, const MIGRtpsGuid *, VRAKWorker *)>
        onDataRequest;
    std::function<int32_t(const VRAKSequenceNumber *, const void *, const MIGRtpsGuid *, int32_t,
                          const VRAKSequenceNumber *, VRAKWorker *)>
        onFirstUnackedSnChange;
    std::function<int32_t(ORXNtpTime *, ORXNtpTime *, const ORXNtpTime *, const void *, VRAKWorker *)> onStateRequest;

private:
    // Same contract as the reader listener's: one call per callback, counted before the script
    // runs.
    static ScriptedWriterListener *of(const void *userData, const char *callback)
    {
        auto *self = static_cast<ScriptedWriterListener *>(const_cast<void *>(userData));
        ++self->calls[callback];
        return self;
    }
    COMMENDWriterSampleListener sample_;
    COMMENDWriterActivityListener activity_;
    COMMENDWriterStatusListener status_;
};

/* Opens the record `wr` of table `kind` for change and hands its area (as
 * RW) and the cursor to `change`. */
template <typename RW, typename F>
void modifyRecord(VRAKCursorPerWorker *kind, const VRAKWeakReference &wr, VRAKWorker *worker, F change)
{
    // The ASSERT macros return from this helper only, not from the test that called it. A test
    // that depends on the change should check HasFatalFailure() afterwards, because `change` does
    // not run when a step before it fails.
    VRAKCursor *c = nullptr;
    ASSERT_EQ(1, VRAKCursorPerWorker_assertAndStartCursorFnc(kind, &c, nullptr, worker));
    ASSERT_EQ(1, VRAKCursor_gotoWeakReference(c, nullptr, &wr));
    RW *rw = (RW *)VRAKCursor_modifyReadWriteArea(c, nullptr);
    ASSERT_NE(rw, nullptr);
    change(rw, c);
    VRAKCursor_finish(c);
}

/* ---- The facade -------------------------------------------------------------------- */

class FacadeHarness : public netiotest::NetioFixture {
protected:
    // The base fixture comes first because the database, worker and factory used below are
    // inherited from it. The clock must exist before the events, the interpreter and the
    // generator, which all take it, and the facade is filled last from the finished parts. A
    // failed ASSERT leaves SetUp early, and GoogleTest still runs TearDown afterwards.
    void SetUp() override
    {
        netiotest::NetioFixture::SetUp();
        fake_ = installFake("fake");
        makeSender();
        ORXMockClockProperty clockProperty = {1, 0};
        manualClock_ = ORXMockClock_new(&clockProperty);
        ASSERT_NE(manualClock_, nullptr);
        // now() returns {1000, 0} until the first advance(), so a delay of one second falls due at
        // {1001, 0}.
        ORXMockClock_setTime(manualClock_, &start_);
        events_ = new RecordingEventGenerator(manualClock_);
        const MIGRtpsGuidPrefix prefix = localPrefix();
        interpreterEa_ = VRAKDatabase_createExclusiveAreaEx(database_, INTERPRETER_EA_LEVEL, "interpreter", worker_);
        interpreter_ = MIGInterpreter_new(database_, interpreterEa_, &prefix, &interpreterListener_, nullptr,
                                          manualClock_, nullptr, worker_);
        ASSERT_NE(interpreter_, nullptr);
        // The generator writes to the recording port and not to the network sender, which is why
        // finished messages show up in sent(). The facade still hands services the real sender for
        // their destinations. Interpreter and generator share one GUID prefix, so both act for the
        // same local participant.
        generator_ = MIGGenerator_new(&prefix, port_.port(), nullptr, manualClock_, nullptr, factory_);
        ASSERT_NE(generator_, nullptr);
        serviceEa_ = VRAKDatabase_createExclusiveAreaEx(database_, SERVICE_EA_LEVEL, "srr service", worker_);
        readerEa_ = VRAKDatabase_createExclusiveAreaEx(database_, READER_EA_LEVEL, "srr reader", worker_);

        // Facade entries not assigned below stay null. A service that needs another one has to be
        // given it here or by the test.
        memset(&facade_, 0, sizeof(facade_));
        facade_.head.addEntryport = addEntryport;
        facade_.head.removeEntryport = removeEntryport;
        facade_.head.removeDestination = removeDestination;
        facade_.head.workerFactory = factory_;
        facade_.head.database = database_;
        // Both facade clocks are the same mock clock, so participant time and timestamps move
        // together with advance() and agree with the time at which events fall due.
        facade_.head.participantClock = manualClock_;
        facade_.head.timestampClock = manualClock_;
        facade_.head.eventGenerator = events_->generator();
        facade_.head.sender = sender_;
        facade_.head.configurator = configurator_;
        facade_.head.interpreter = interpreter_;
        facade_.head.generator = generator_;
        // Sits behind the facade head, where the static entry port callbacks find their harness
        // again.
        facade_.harness = this;
    }

    // Takes things down so that users go before what they use: generator, interpreter, events and
    // sender first, then the exclusive areas, then the clock, and the base fixture with the
    // database last. A derived fixture must delete its services before calling this, as they work
    // through the facade's parts.
    void TearDown() override
    {
        // The null checks here and below matter after a SetUp that stopped at a failed ASSERT,
        // when these members may never have been created.
        if (generator_ != nullptr) MIGGenerator_delete(generator_, worker_);
        if (interpreter_ != nullptr) {
            EXPECT_EQ(MIGInterpreter_shutdown(interpreter_, worker_), 1);
            // Shutdown does not finish in one step; cleanup rounds have to run until the state
            // reads FINALIZED. The limit of ten keeps an interpreter that never gets there from
            // hanging the test run.
            for (int i = 0; i < 10 && interpreter_->state != MIG_INTERPRETER_STATE_FINALIZED; ++i) cleanup();
            MIGInterpreter_delete(interpreter_, worker_);
        }
        delete events_;
        stopSender();
        for (int i = 0; i < 4; ++i) cleanup();
        VRAKDatabase_destroyExclusiveArea(database_, readerEa_);
        VRAKDatabase_destroyExclusiveArea(database_, serviceEa_);
        VRAKDatabase_destroyExclusiveArea(database_, interpreterEa_);
        ORXMockClock_delete(manualClock_);
        netiotest::NetioFixture::TearDown();
    }

    // Static, so a test can build the GUIDs of local entities and submessages addressed to them
    // without an instance. Each word repeats one octet, which makes the prefix easy to spot in a
    // hex() dump: 0a 0a 0a 0a 0b 0b 0b 0b 0c 0c 0c 0c.
    static MIGRtpsGuidPrefix localPrefix()
    {
        MIGRtpsGuidPrefix p;
        memset(&p, 0, sizeof(p));
        p.hostId = 0x0A0A0A0A;
        p.appId = 0x0B0B0B0B;
        p.instanceId = 0x0C0C0C0C;
        return p;
    }

    COMMENDFacade *facade() { return &facade_.head; }
    std::vector<SentMessage> &sent() { return port_.sent(); }
    std::vector<PostedEvent> &posted() { return events_->posted(); }
    RecordingEventGenerator &events() { return *events_; }
    RecordingSendPort &sendPort() { return port_; }
    int32_t fireDue() { return events_->fireDue(worker_); }
    // Reads the mock clock, so two calls without an advance() between them give the same time.
    ORXNtpTime now()
    {
        ORXNtpTime t = {0, 0};
        ORXClock_getTime(manualClock_, &t);
        return t;
    }
    // Only moves the clock. Events that have become due wait until fireDue(), so a test can look
    // at the state in between.
    void advance(const ORXNtpTime &by) { ORXMockClock_advance(manualClock_, &by); }
    // The slot numbers handed out and not yet taken back. An empty set at the end of a test shows
    // that a service returned every port it took.
    const std::set<uint32_t> &openEntryports() const { return openEntryports_; }
    MIGInterpreter *interpreter() { return interpreter_; }
    MIGGenerator *generator() { return generator_; }

    /* Hands one received buffer (one or more RTPS messages) to the
     * interpreter as the receive thread does, at the clock's time, or as
     * having arrived at `arrival`. */
    void receive(const std::string &bytes) { receiveAt(bytes, now()); }
    // The arrival time is only passed along and does not move the clock, so a test can present a
    // message as older or newer than now(). The parse result is not checked: malformed bytes fail
    // no test by themselves, and a test must look at the effects.
    void receiveAt(const std::string &bytes, const ORXNtpTime &arrival)
    {
        MIGInterpreterContext *context = MIGInterpreter_getContext(interpreter_, 1, worker_);
        ASSERT_NE(context, nullptr);
        std::string copy = bytes; /* the interpreter may decode in place */
        // Points into the local copy, which lives until the parse has returned; the caller's
        // string stays unchanged.
        const VRAKBuffer buffer = {(int32_t)copy.size(), copy.data()};
        MIGInterpreter_parse(interpreter_, context, &buffer, &arrival, nullptr, worker_);
    }
    /* The same, as a datagram from IPv4 address a.b.c.d (the receiver's
     * capture information carries it to the interpreter). */
    void receiveFrom(const std::string &bytes, uint8_t a, uint8_t b, uint8_t c, uint8_t d)
    {
        MIGInterpreterContext *context = MIGInterpreter_getContext(interpreter_, 1, worker_);
        ASSERT_NE(context, nullptr);
        ZEPH_Transport_CaptureInfo info;
        // Zeroes the whole structure, so only the source address and the transport class below
        // carry information.
        memset(&info, 0, sizeof info);
        const uint8_t address[4] = {a, b, c, d};
        memcpy(&info.source_address.network_ordered_value[12], address, 4);
        info.transport_classid = ZEPH_TRANSPORT_CLASSID_UDPv4;
        std::string copy = bytes;
        const VRAKBuffer buffer = {(int32_t)copy.size(), copy.data()};
        const ORXNtpTime arrival = now();
        MIGInterpreter_parse(interpreter_, context, &buffer, &arrival, &info, worker_);
    }
    // While set, addEntryport answers 0, leaves the reference unwritten and uses up no number.
    // Removing ports still works.
    void failEntryports(bool fail) { failEntryports_ = fail; }

    /* Interpreter rows, as keys. */
    std::vector<MIGInterpreterListenerKey> interpreterRows()
    {
        // Returns copies of the keys, which stay usable after the cursor is finished. An empty
        // result can mean an empty table or a cursor that could not be started.
        std::vector<MIGInterpreterListenerKey> rows;
        VRAKCursor *cursor = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(interpreter_->registrationCursor, &cursor, nullptr, worker_)) {
            return rows;
        }
        // Going to the top places the cursor ahead of the rows, so the first gotoNext in the loop
        // condition reaches the first one and an empty table skips the loop.
        VRAKCursor_gotoTopFnc(cursor);
        while (VRAKCursor_gotoNextFnc(cursor)) {
            rows.push_back(*static_cast<const MIGInterpreterListenerKey *>(VRAKCursor_getKeyFnc(cursor)));
        }
        VRAKCursor_finish(cursor);
        return rows;
    }

    /* A locator the fake transport reaches, and one no transport reaches. */
    static ORXNetioLocator reachable(const char *address, uint32_t port)
    {
        return netiotest::fakeLocatorInfo(address, port).locator;
    }
    static ORXNetioLocator unreachable(uint32_t port)
    {
        ORXNetioLocator l = netiotest::fakeLocatorInfo("10.9.9.9", port).locator;
        // Only the kind is changed. Address and port stay well formed, so the locator is turned
        // down for its class and not for its contents.
        l.kind = 0x4444;
        return l;
    }

    // `head` must stay the first member: services see a plain COMMENDFacade pointer, and of()
    // casts it back to this struct to reach the harness.
    struct Facade {
        COMMENDFacade head;
        FacadeHarness *harness;
    };

    // For the services and readers a test creates. The harness creates both areas in SetUp and
    // destroys them in TearDown, so a test uses them but does not destroy them.
    VRAKExclusiveArea *serviceEa_ = nullptr;
    VRAKExclusiveArea *readerEa_ = nullptr;
    faketransport::Fake *fake_ = nullptr;

private:
    // Valid only for the facade embedded in a harness; a COMMENDFacade made any other way has no
    // harness pointer behind it.
    static FacadeHarness *of(COMMENDFacade *f) { return reinterpret_cast<Facade *>(f)->harness; }
    // Ignores the locator, so two requests for the same one get two separate references.
    static int32_t addEntryport(COMMENDFacade *f, VRAKWeakReference *out, const ORXNetioLocatorInfo *, VRAKWorker *)
    {
        FacadeHarness *self = of(f);
        if (self->failEntryports_) return 0;
        // Counting up before use makes the first slot 1, and numbers are not reused after a
        // removal. The reference names no table record; it serves as a token for removeEntryport
        // and openEntryports(), not for a cursor lookup.
        const uint32_t slot = ++self->nextEntryport_;
        self->openEntryports_.insert(slot);
        *out = VRAKWeakReference{nullptr, slot, 1};
        return 1;
    }
    static int32_t removeEntryport(COMMENDFacade *f, const VRAKWeakReference *port, VRAKWorker *)
    {
        // Looks at the slot number only. erase() returns how many entries went, so the first
        // removal answers 1, while a second removal of the same port or an unknown one answers 0.
        return of(f)->openEntryports_.erase(port->slot) == 1 ? 1 : 0;
    }
    // Forwards to the real sender, because destinations, unlike entry ports, are real table
    // records here.
    static void removeDestination(COMMENDFacade *f, ORXNetioSenderDestinationGroup *group,
                                  const VRAKWeakReference *destination, VRAKWorker *worker)
    {
        ORXNetioSender_removeDestination(of(f)->sender_, group, destination, worker);
    }

    const ORXNtpTime start_ = {1000, 0};
    ORXClock *manualClock_ = nullptr;
    RecordingEventGenerator *events_ = nullptr;
    // A direct member, so it outlives the generator, which TearDown deletes while the harness
    // still exists.
    RecordingSendPort port_;
    VRAKExclusiveArea *interpreterEa_ = nullptr;
    MIGInterpreter *interpreter_ = nullptr;
    MIGInterpreterObjectListener interpreterListener_ = {nullptr, nullptr};
    MIGGenerator *generator_ = nullptr;
    // Holds no usable values until SetUp has zeroed and filled it, so facade() must not be handed
    // out from a fixture's constructor.
    Facade facade_;
    std::set<uint32_t> openEntryports_;
    uint32_t nextEntryport_ = 0;
    bool failEntryports_ = false;
};

} // namespace reliabilitytest

#endif /* tests_support_ReliabilityHarness_h */
