/* What the generator tests share: a send port that records every message
 * (and can send it on over a UDP socket), a settable clock, a worker, a
 * generator fixture and builders of expected octets. */
#ifndef tests_mig_generator_GeneratorTestSupport_h
#define tests_mig_generator_GeneratorTestSupport_h

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "clock/Clock.h"
#include "mig/generator/Generator.h"
#include "mig/rtps/Rtps.h"
#include "support/LogFixture.h"
#include "vrak/worker/Worker.h"

namespace gentest {

using Bytes = std::vector<uint8_t>;

/* ---- Octet builders (the expected side of the byte-exact tests) ----------- */
inline void put8(Bytes &b, uint8_t v) { b.push_back(v); }
inline void put16(Bytes &b, uint16_t v, bool little)
{
    b.push_back(static_cast<uint8_t>(little ? v : v >> 8));
    b.push_back(static_cast<uint8_t>(little ? v >> 8 : v));
}
inline void put32(Bytes &b, uint32_t v, bool little)
{
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(little ? v >> (8 * i) : v >> (24 - 8 * i)));
}
inline void putBE32(Bytes &b, uint32_t v) { put32(b, v, false); }
inline void putSn(Bytes &b, int32_t high, uint32_t low, bool little)
{
    put32(b, static_cast<uint32_t>(high), little);
    put32(b, low, little);
}
inline void putBytes(Bytes &b, const Bytes &more) { b.insert(b.end(), more.begin(), more.end()); }
inline void putHeader(Bytes &b, uint8_t id, uint8_t flags, uint16_t octetsToNext, bool little)
{
    put8(b, id);
    put8(b, flags);
    put16(b, octetsToNext, little);
}

const MIGRtpsGuidPrefix LOCAL_PREFIX = {0x01020304u, 0x05060708u, 0x090A0B0Cu};

/* The remote readers, the local writer and the sequence numbers the
 * generator tests address. */
const MIGRtpsGuid READER = {0x0A0B0C0Du, 0x11121314u, 0x21222324u, 0x000001C7u};
const MIGRtpsGuid READER2 = {0x0A0B0C0Eu, 0x11121314u, 0x21222324u, 0x000001C7u};
const MIGRtpsGuid UNKNOWN = {0, 0, 0, 0};
const uint32_t WRITER_OID = 0x000001C2u;
const VRAKSequenceNumber SN1 = {0, 1}, SN5 = {0, 5};

/* The 20-octet RTPS header of LOCAL_PREFIX. */
inline Bytes rtpsHeader(const char *protocol = "RTPS")
{
    Bytes b(protocol, protocol + 4);
    put8(b, MIG_RTPS_PROTOCOL_VERSION_MAJOR);
    put8(b, MIG_RTPS_PROTOCOL_VERSION_MINOR);
    put8(b, MIG_RTPS_VENDOR_OCTET_0(MIG_RTPS_VENDOR_OWN));
    put8(b, MIG_RTPS_VENDOR_OCTET_1(MIG_RTPS_VENDOR_OWN));
    putBE32(b, LOCAL_PREFIX.hostId);
    putBE32(b, LOCAL_PREFIX.appId);
    putBE32(b, LOCAL_PREFIX.instanceId);
    return b;
}

inline Bytes infoDst(const MIGRtpsGuid &g, bool little)
{
    Bytes b;
    putHeader(b, MIG_RTPS_INFO_DST, little ? 1 : 0, 12, little);
    putBE32(b, g.hostId);
    putBE32(b, g.appId);
    putBE32(b, g.instanceId);
    return b;
}

inline std::string hex(const Bytes &b)
{
    static const char *digits = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < b.size(); ++i) {
        if (i != 0 && i % 4 == 0) s += ' ';
        s += digits[b[i] >> 4];
        s += digits[b[i] & 15];
    }
    return s;
}

/* ---- A clock whose time the test sets --------------------------------------- */
struct TestClock {
    ORXClock clock;
    ORXNtpTime now;
    bool fail;
    static int32_t getTime(ORXClock *c, ORXNtpTime *t) noexcept
    {
        TestClock *self = reinterpret_cast<TestClock *>(c);
        if (self->fail) return 0;
        *t = self->now;
        return 1;
    }
    TestClock() : clock{getTime, nullptr, nullptr}, now{1000, 0x80000000u}, fail(false) {}
};

/* ---- A send port that records ------------------------------------------------ */
struct RecordingPort {
    MIGGeneratorSendPort port;
    int32_t messageSizeMax = 65507;
    int32_t gatherBufferCount = 128;
    bool queryOk = true;
    bool sendOk = true;
    bool captures = false;
    std::vector<Bytes> messages;
    std::vector<int32_t> bufferCounts;
    std::vector<MIGGeneratorCaptureInfo> captureInfos;
    std::vector<int32_t> destinationCounts;
    /* When set: every message is also sent with sendmsg (gathered) to dest. */
    int socket = -1;
    sockaddr_in dest{};

    static int32_t query(MIGGeneratorSendPort *p, int32_t *size, int32_t *gather, void *, const void *, int32_t,
                         VRAKWorker *) noexcept
    {
        RecordingPort *self = static_cast<RecordingPort *>(p->userData);
        if (!self->queryOk) return 0;
        *size = self->messageSizeMax;
        *gather = self->gatherBufferCount;
        return 1;
    }
    static int32_t send(MIGGeneratorSendPort *p, void *, const void *, int32_t destinationCount,
                        const VRAKBuffer *buffers, int32_t count, int32_t, const MIGGeneratorCaptureInfo *capture,
                        VRAKWorker *) noexcept
    {
        RecordingPort *self = static_cast<RecordingPort *>(p->userData);
        if (!self->sendOk) return 0;
        Bytes m;
        std::vector<iovec> iov;
        for (int32_t i = 0; i < count; ++i) {
            m.insert(m.end(), buffers[i].pointer, buffers[i].pointer + buffers[i].length);
            iov.push_back(iovec{buffers[i].pointer, static_cast<size_t>(buffers[i].length)});
        }
        self->messages.push_back(m);
        self->bufferCounts.push_back(count);
        self->captureInfos.push_back(*capture);
        self->destinationCounts.push_back(destinationCount);
        if (self->socket >= 0) {
            msghdr h{};
            h.msg_name = &self->dest;
            h.msg_namelen = sizeof(self->dest);
            h.msg_iov = iov.data();
            h.msg_iovlen = iov.size();
            if (sendmsg(self->socket, &h, 0) != static_cast<ssize_t>(m.size())) return 0;
        }
        return 1;
    }
    static int32_t capturesSent(MIGGeneratorSendPort *p, void *) noexcept
    {
        return static_cast<RecordingPort *>(p->userData)->captures ? 1 : 0;
    }
    RecordingPort() : port{query, send, capturesSent, this} {}
};

/* ---- The fixture: a worker factory, a worker, a port, a clock ------------------- */
class GeneratorFixture : public logtest::LogFixture {
protected:
    VRAKWorkerFactory *factory = nullptr;
    VRAKWorker *worker = nullptr;
    RecordingPort port;
    TestClock clock;
    MIGGenerator *generator = nullptr;

    void SetUp() override
    {
        logtest::LogFixture::SetUp();
        factory = VRAKWorkerFactory_new(16);
        ASSERT_NE(factory, nullptr);
        worker = VRAKWorkerFactory_createWorker(factory, "generator test");
        ASSERT_NE(worker, nullptr);
    }
    void TearDown() override
    {
        if (generator != nullptr) MIGGenerator_delete(generator, worker);
        VRAKWorkerFactory_destroyWorkerEx(factory, worker, nullptr);
        VRAKWorkerFactory_delete(factory);
        logtest::LogFixture::TearDown();
    }
    MIGGenerator *make(const MIGGeneratorProperty *property = nullptr, void *captureManager = nullptr)
    {
        if (generator != nullptr) MIGGenerator_delete(generator, worker);
        generator = MIGGenerator_new(&LOCAL_PREFIX, &port.port, property, &clock.clock, captureManager, factory);
        return generator;
    }
    int32_t begin(int32_t endianness = MIG_GENERATOR_ENDIANNESS_DEFAULT,
                  MIGGeneratorSecurityProperty *security = nullptr, int32_t destinationCount = 1)
    {
        static const int dummy[8] = {0};
        return MIGGenerator_beginMessage(generator, endianness, nullptr, dummy, destinationCount, 0, security, worker);
    }
    MIGGeneratorContext *context() { return MIGGenerator_getContext(generator, worker); }
};

/* A sample over one serialized-data entry (the caller keeps `entry` alive). */
inline void setSample(MIGGeneratorSample *s, MIGGeneratorSerializedData *entry, const Bytes &data, uint8_t flags,
                      uint32_t snLow, const ORXNtpTime *timestamp = nullptr, const Bytes *qos = nullptr)
{
    std::memset(s, 0, sizeof(*s));
    std::memset(entry, 0, sizeof(*entry));
    entry->buffer.pointer = const_cast<char *>(reinterpret_cast<const char *>(data.data()));
    entry->buffer.length = static_cast<int32_t>(data.size());
    const VRAKSequenceNumber sn = {0, snLow};
    VRAKBuffer qosBuffer = {0, nullptr};
    if (qos != nullptr) {
        qosBuffer.pointer = const_cast<char *>(reinterpret_cast<const char *>(qos->data()));
        qosBuffer.length = static_cast<int32_t>(qos->size());
    }
    ASSERT_EQ(MIGGeneratorSample_set(s, &sn, nullptr, nullptr, 0, nullptr, timestamp, nullptr, flags, 0, 0, nullptr,
                                     qos != nullptr ? &qosBuffer : nullptr, nullptr, entry),
              1);
    s->batchSampleCount = 1;
}

/* The contents of a normal HEARTBEAT over one range (no second range). */
inline MIGGeneratorHeartbeat normalHeartbeat(const VRAKSequenceNumber *first, const VRAKSequenceNumber *last,
                                             int32_t count, uint8_t flags = 0)
{
    return {.flags = flags,
            .firstSn = first,
            .lastSn = last,
            .secondFirstSn = nullptr,
            .secondLastSn = nullptr,
            .count = count,
            .kind = MIG_GENERATOR_HEARTBEAT_KIND_NORMAL};
}

} // namespace gentest

#endif /* tests_mig_generator_GeneratorTestSupport_h */
