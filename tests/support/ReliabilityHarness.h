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
 *   - ScriptedReaderListener: the presentation layer's two reader listener
 *     records; tests script the free count and read the calls.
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

#include <set>
#include <string>
#include <vector>

#include "clock/Clock.h"
#include "commend/facade/ProtocolService.h"
#include "event/passiveGenerator/PassiveGenerator.h"
#include "mig/generator/Generator.h"
#include "mig/interpreter/Interpreter.h"
#include "netio/NetioTestSupport.h"
#include "vrak/database/Database.h"

namespace reliabilitytest {

constexpr int32_t SERVICE_EA_LEVEL = 3;
constexpr int32_t READER_EA_LEVEL = 5;
constexpr int32_t INTERPRETER_EA_LEVEL = 20;

/* ---- Sent messages ------------------------------------------------------------- */

struct SentMessage {
    std::string bytes;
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
    std::vector<Submessage> out;
    size_t at = 20;
    while (at + 4 <= message.size()) {
        const uint8_t id = (uint8_t)message[at];
        const uint8_t flags = (uint8_t)message[at + 1];
        const uint8_t lo = (uint8_t)message[at + 2], hi = (uint8_t)message[at + 3];
        const size_t length = (flags & 1u) ? (size_t)lo | ((size_t)hi << 8) : ((size_t)lo << 8) | (size_t)hi;
        const size_t end = at + 4 + length > message.size() ? message.size() : at + 4 + length;
        out.push_back({id, flags, message.substr(at, end - at)});
        at = end;
    }
    return out;
}

/* Little-endian octets of 32-bit words, and big-endian ones (entity ids). */
inline std::string le32(std::initializer_list<uint32_t> words)
{
    std::string s;
    for (uint32_t w : words) {
        for (int i = 0; i < 4; ++i) s.push_back((char)((w >> (8 * i)) & 0xFFu));
    }
    return s;
}
inline std::string be32(uint32_t w)
{
    std::string s;
    for (int i = 3; i >= 0; --i) s.push_back((char)((w >> (8 * i)) & 0xFFu));
    return s;
}

inline std::string hex(const std::string &bytes)
{
    static const char *digits = "0123456789abcdef";
    std::string s;
    for (unsigned char c : bytes) {
        s.push_back(digits[c >> 4]);
        s.push_back(digits[c & 15]);
        s.push_back(' ');
    }
    return s;
}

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
    void failSends(bool fail) { fail_ = fail; }

private:
    static int32_t query(MIGGeneratorSendPort *, int32_t *sizeOut, int32_t *gatherOut, void *, const void *, int32_t,
                         VRAKWorker *)
    {
        *sizeOut = 65000;
        *gatherOut = 64;
        return 1;
    }
    static int32_t send(MIGGeneratorSendPort *port, void *, const void *destinations, int32_t count,
                        const VRAKBuffer *buffers, int32_t bufferCount, int32_t, const MIGGeneratorCaptureInfo *,
                        VRAKWorker *)
    {
        auto *self = static_cast<RecordingSendPort *>(port->userData);
        if (self->fail_) return 0;
        SentMessage m;
        for (int32_t i = 0; i < bufferCount; ++i) m.bytes.append(buffers[i].pointer, (size_t)buffers[i].length);
        const auto *d = static_cast<const VRAKWeakReference *>(destinations);
        for (int32_t i = 0; d != nullptr && i < count; ++i) m.destinations.push_back(d[i]);
        self->sent_.push_back(m);
        return 1;
    }
    MIGGeneratorSendPort port_;
    std::vector<SentMessage> sent_;
    bool fail_ = false;
};

/* ---- Events ---------------------------------------------------------------------- */

struct PostedEvent {
    ORXNtpTime time;
    ORXNtpTime snooze;
    ORXEventListener *listener;
    std::string cookie; /* the identifying octets */
    ORXEventActivityInfo activity; /* zero when none was given */
};

class RecordingEventGenerator {
public:
    explicit RecordingEventGenerator(ORXClock *clock)
    {
        head_.self = this;
        head_.parent.postEvent = post;
        passive_ = ORXEventPassiveGenerator_new(clock, nullptr, nullptr);
    }
    ~RecordingEventGenerator() { ORXEventPassiveGenerator_delete(passive_); }
    ORXEventGenerator *generator() { return &head_.parent; }
    std::vector<PostedEvent> &posted() { return posted_; }
    void failPosts(bool fail) { fail_ = fail; }
    int32_t fireDue(VRAKWorker *worker) { return ORXEventPassiveGenerator_fireWithParams(passive_, -1, worker, nullptr); }

private:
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
        PostedEvent event = {*time, *snooze, listener,
                             std::string(reinterpret_cast<const char *>(cookie->u.bytes), (size_t)length), {}};
        if (info != nullptr) event.activity = *info;
        self->posted_.push_back(event);
        return ORXEventPassiveGenerator_postEvent(&self->passive_->parent, time, snooze, listener, cookie, length,
                                                  info);
    }
    Head head_;
    ORXEventPassiveGenerator *passive_ = nullptr;
    std::vector<PostedEvent> posted_;
    bool fail_ = false;
};

/* ---- The presentation layer's reader listeners ------------------------------------ */

class ScriptedReaderListener {
public:
    ScriptedReaderListener()
    {
        memset(&sample_, 0, sizeof(sample_));
        memset(&activity_, 0, sizeof(activity_));
        sample_.onGetFreeCount = onGetFreeCount;
        sample_.userData = this;
        activity_.onRemoteWriterActive = onActive;
        activity_.onRemoteWriterInactive = onInactive;
        activity_.userData = this;
    }
    const COMMENDReaderSampleListener *sample() const { return &sample_; }
    const COMMENDReaderActivityListener *activity() const { return &activity_; }

    int32_t freeCount = 0x7FFFFFFF; /* what onGetFreeCount answers */
    int freeCountCalls = 0;
    int activeCalls = 0;
    int inactiveCalls = 0;

private:
    static ScriptedReaderListener *of(const void *userData)
    {
        return static_cast<ScriptedReaderListener *>(const_cast<void *>(userData));
    }
    static int32_t onGetFreeCount(const COMMENDReaderSampleListener *l, const void *, VRAKWorker *)
    {
        ++of(l->userData)->freeCountCalls;
        return of(l->userData)->freeCount;
    }
    static int32_t onActive(const COMMENDReaderActivityListener *l, const void *, VRAKWorker *)
    {
        ++of(l->userData)->activeCalls;
        return 1;
    }
    static int32_t onInactive(const COMMENDReaderActivityListener *l, const void *, VRAKWorker *)
    {
        ++of(l->userData)->inactiveCalls;
        return 1;
    }
    COMMENDReaderSampleListener sample_;
    COMMENDReaderActivityListener activity_;
};

/* ---- The facade -------------------------------------------------------------------- */

class FacadeHarness : public netiotest::NetioFixture {
protected:
    void SetUp() override
    {
        netiotest::NetioFixture::SetUp();
        fake_ = installFake("fake");
        makeSender();
        ORXMockClockProperty clockProperty = {1, 0};
        manualClock_ = ORXMockClock_new(&clockProperty);
        ASSERT_NE(manualClock_, nullptr);
        ORXMockClock_setTime(manualClock_, &start_);
        events_ = new RecordingEventGenerator(manualClock_);
        const MIGRtpsGuidPrefix prefix = localPrefix();
        interpreterEa_ = VRAKDatabase_createExclusiveAreaEx(database_, INTERPRETER_EA_LEVEL, "interpreter", worker_);
        interpreter_ = MIGInterpreter_new(database_, interpreterEa_, &prefix, &interpreterListener_, nullptr,
                                          manualClock_, nullptr, worker_);
        ASSERT_NE(interpreter_, nullptr);
        generator_ = MIGGenerator_new(&prefix, port_.port(), nullptr, manualClock_, nullptr, factory_);
        ASSERT_NE(generator_, nullptr);
        serviceEa_ = VRAKDatabase_createExclusiveAreaEx(database_, SERVICE_EA_LEVEL, "srr service", worker_);
        readerEa_ = VRAKDatabase_createExclusiveAreaEx(database_, READER_EA_LEVEL, "srr reader", worker_);

        memset(&facade_, 0, sizeof(facade_));
        facade_.head.addEntryport = addEntryport;
        facade_.head.removeEntryport = removeEntryport;
        facade_.head.removeDestination = removeDestination;
        facade_.head.workerFactory = factory_;
        facade_.head.database = database_;
        facade_.head.participantClock = manualClock_;
        facade_.head.timestampClock = manualClock_;
        facade_.head.eventGenerator = events_->generator();
        facade_.head.sender = sender_;
        facade_.head.configurator = configurator_;
        facade_.head.interpreter = interpreter_;
        facade_.head.generator = generator_;
        facade_.harness = this;
    }

    void TearDown() override
    {
        if (generator_ != nullptr) MIGGenerator_delete(generator_, worker_);
        if (interpreter_ != nullptr) {
            EXPECT_EQ(MIGInterpreter_shutdown(interpreter_, worker_), 1);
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
    ORXNtpTime now()
    {
        ORXNtpTime t = {0, 0};
        ORXClock_getTime(manualClock_, &t);
        return t;
    }
    void advance(const ORXNtpTime &by) { ORXMockClock_advance(manualClock_, &by); }
    const std::set<uint32_t> &openEntryports() const { return openEntryports_; }
    void failEntryports(bool fail) { failEntryports_ = fail; }

    /* Interpreter rows, as keys. */
    std::vector<MIGInterpreterListenerKey> interpreterRows()
    {
        std::vector<MIGInterpreterListenerKey> rows;
        VRAKCursor *cursor = nullptr;
        if (!VRAKCursorPerWorker_assertAndStartCursorFnc(interpreter_->registrationCursor, &cursor, nullptr,
                                                         worker_)) {
            return rows;
        }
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
        l.kind = 0x4444;
        return l;
    }

    struct Facade {
        COMMENDFacade head;
        FacadeHarness *harness;
    };

    VRAKExclusiveArea *serviceEa_ = nullptr;
    VRAKExclusiveArea *readerEa_ = nullptr;
    faketransport::Fake *fake_ = nullptr;

private:
    static FacadeHarness *of(COMMENDFacade *f) { return reinterpret_cast<Facade *>(f)->harness; }
    static int32_t addEntryport(COMMENDFacade *f, VRAKWeakReference *out, const ORXNetioLocatorInfo *, VRAKWorker *)
    {
        FacadeHarness *self = of(f);
        if (self->failEntryports_) return 0;
        const uint32_t slot = ++self->nextEntryport_;
        self->openEntryports_.insert(slot);
        *out = VRAKWeakReference{nullptr, slot, 1};
        return 1;
    }
    static int32_t removeEntryport(COMMENDFacade *f, const VRAKWeakReference *port, VRAKWorker *)
    {
        return of(f)->openEntryports_.erase(port->slot) == 1 ? 1 : 0;
    }
    static void removeDestination(COMMENDFacade *f, ORXNetioSenderDestinationGroup *group,
                                  const VRAKWeakReference *destination, VRAKWorker *worker)
    {
        ORXNetioSender_removeDestination(of(f)->sender_, group, destination, worker);
    }

    const ORXNtpTime start_ = {1000, 0};
    ORXClock *manualClock_ = nullptr;
    RecordingEventGenerator *events_ = nullptr;
    RecordingSendPort port_;
    VRAKExclusiveArea *interpreterEa_ = nullptr;
    MIGInterpreter *interpreter_ = nullptr;
    MIGInterpreterObjectListener interpreterListener_ = {nullptr, nullptr};
    MIGGenerator *generator_ = nullptr;
    Facade facade_;
    std::set<uint32_t> openEntryports_;
    uint32_t nextEntryport_ = 0;
    bool failEntryports_ = false;
};

} // namespace reliabilitytest

#endif /* tests_support_ReliabilityHarness_h */
