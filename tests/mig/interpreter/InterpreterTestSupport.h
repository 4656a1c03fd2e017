/* What the interpreter tests share: a database and interpreter on the
 * generator fixture's worker (so generator output can be fed straight in), a
 * listener that records what each call saw, and builders of hand-made
 * messages. */
#ifndef tests_mig_interpreter_InterpreterTestSupport_h
#define tests_mig_interpreter_InterpreterTestSupport_h

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "mig/generator/GeneratorTestSupport.h"
#include "mig/interpreter/Interpreter.h"
#include "transport/common/Transport.h"
#include "osapi/utility/RateLimiter.h"
#include "vrak/database/Database.h"

namespace interptest {

using gentest::Bytes;

/* The receiving participant: the generator tests' readers live here. */
const MIGRtpsGuidPrefix RECEIVER = {0x0A0B0C0Du, 0x11121314u, 0x21222324u};
const uint32_t READER_OID = 0x000001C7u;
const MIGRtpsGuid READER = {RECEIVER.hostId, RECEIVER.appId, RECEIVER.instanceId, READER_OID};
const uint32_t READER2_OID = 0x000002C7u;
const uint32_t WRITER_OID = 0x000001C2u;

/* What one listener call saw. */
struct Seen {
    uint8_t tag; /* the row's storage octet 0 */
    uint32_t id;
    uint8_t flags;
    uint32_t readerId, writerId, localEntityId;
    Bytes body; /* from submessageBody, submessageLength octets */
    uint16_t extraFlags, octetsToInlineQos;
    int32_t size;
    uint16_t version, vendor;
    MIGRtpsGuidPrefix source, destination;
    ORXNtpTime timestamp;
    int32_t timestampValid;
    uint8_t unicast[16], multicast[16];
    uint32_t unicastPort, multicastPort;
    int32_t insideDecoded;
    ORXNtpTime reception;
};

struct Recorder {
    MIGInterpreterListener listener; /* first member */
    std::vector<Seen> seen;

    Recorder() : listener{onSubmessage} {}

    static int32_t onSubmessage(MIGInterpreterListener *l, MIGInterpreterContext *c, const ORXNtpTime *reception,
                                const MIGInterpreterListenerStorage *storage, int32_t size, VRAKWorker *) noexcept
    {
        Recorder *self = reinterpret_cast<Recorder *>(l);
        Seen s{};
        s.tag = storage->octets[0];
        s.id = c->submessageId;
        s.flags = c->submessageFlags;
        s.readerId = c->readerId;
        s.writerId = c->writerId;
        s.localEntityId = c->localEntityId;
        const uint8_t *b = reinterpret_cast<const uint8_t *>(c->submessageBody);
        s.body.assign(b, b + c->submessageLength);
        s.extraFlags = c->extraFlags;
        s.octetsToInlineQos = c->octetsToInlineQos;
        s.size = size;
        s.version = c->sourceVersion;
        s.vendor = c->sourceVendorId;
        s.source = c->sourceGuidPrefix;
        s.destination = c->destinationGuidPrefix;
        s.timestamp = c->timestamp;
        s.timestampValid = c->timestampValid;
        std::memcpy(s.unicast, c->unicastReplyAddress, 16);
        std::memcpy(s.multicast, c->multicastReplyAddress, 16);
        s.unicastPort = c->unicastReplyPort;
        s.multicastPort = c->multicastReplyPort;
        s.insideDecoded = c->insideDecodedSubmessage;
        s.reception = *reception;
        self->seen.push_back(s);
        /* A listener may consume the body: the next one must not notice. */
        c->submessageBody = nullptr;
        c->submessageLength = -1;
        return 1;
    }
};

inline MIGInterpreterListenerKey key(const MIGRtpsGuidPrefix &remote, uint32_t remoteId, uint32_t localId)
{
    return MIGInterpreterListenerKey{{remote.hostId, remote.appId, remote.instanceId, remoteId, localId}};
}

inline bool samePrefix(const MIGRtpsGuidPrefix &a, const MIGRtpsGuidPrefix &b)
{
    return a.hostId == b.hostId && a.appId == b.appId && a.instanceId == b.instanceId;
}

/* ---- Hand-made messages ------------------------------------------------------------ */

inline Bytes header(uint8_t major = 2, uint8_t minor = 5, uint16_t vendor = MIG_RTPS_VENDOR_OWN,
                    const MIGRtpsGuidPrefix &prefix = gentest::LOCAL_PREFIX, const char *protocol = "RTPS")
{
    Bytes b(protocol, protocol + 4);
    b.push_back(major);
    b.push_back(minor);
    gentest::put16(b, vendor, false);
    gentest::putBE32(b, prefix.hostId);
    gentest::putBE32(b, prefix.appId);
    gentest::putBE32(b, prefix.instanceId);
    return b;
}

/* A DATA with octetsToNextHeader `length` (default: what the payload needs). */
inline Bytes data(uint32_t readerId, uint32_t writerId, bool little = true, int32_t length = -1,
                  uint16_t octetsToInlineQos = 16, const Bytes &payload = {0, 1, 0, 0, 7, 7, 7, 7})
{
    Bytes b;
    const uint16_t natural = static_cast<uint16_t>(20 + payload.size());
    gentest::putHeader(b, MIG_RTPS_DATA, static_cast<uint8_t>((little ? 1 : 0) | MIG_RTPS_DATA_FLAG_D),
                       length < 0 ? natural : static_cast<uint16_t>(length), little);
    gentest::put16(b, 0, false);
    gentest::put16(b, octetsToInlineQos, little);
    gentest::putBE32(b, readerId);
    gentest::putBE32(b, writerId);
    gentest::putSn(b, 0, 1, little);
    gentest::putBytes(b, payload);
    if (length > 0) b.resize(4 + static_cast<size_t>(length), 0);
    return b;
}

inline Bytes heartbeat(uint32_t readerId, uint32_t writerId, uint16_t length = 28, bool little = true)
{
    Bytes b;
    gentest::putHeader(b, MIG_RTPS_HEARTBEAT, little ? 1 : 0, length, little);
    gentest::putBE32(b, readerId);
    gentest::putBE32(b, writerId);
    gentest::putSn(b, 0, 1, little);
    gentest::putSn(b, 0, 5, little);
    gentest::put32(b, 3, little);
    b.resize(4 + length, 0);
    return b;
}

inline Bytes infoDst(const MIGRtpsGuidPrefix &p)
{
    Bytes b;
    gentest::putHeader(b, MIG_RTPS_INFO_DST, 1, 12, true);
    gentest::putBE32(b, p.hostId);
    gentest::putBE32(b, p.appId);
    gentest::putBE32(b, p.instanceId);
    return b;
}

inline Bytes infoSrc(const MIGRtpsGuidPrefix &p, uint8_t major = 2)
{
    Bytes b;
    gentest::putHeader(b, MIG_RTPS_INFO_SRC, 1, 20, true);
    gentest::put32(b, 0x0A000001u, true);
    b.push_back(major);
    b.push_back(4);
    gentest::put16(b, MIG_RTPS_VENDOR_OWN, false);
    gentest::putBE32(b, p.hostId);
    gentest::putBE32(b, p.appId);
    gentest::putBE32(b, p.instanceId);
    return b;
}

inline Bytes infoTs(uint32_t seconds, uint32_t fraction)
{
    Bytes b;
    gentest::putHeader(b, MIG_RTPS_INFO_TS, 1, 8, true);
    gentest::put32(b, seconds, true);
    gentest::put32(b, fraction, true);
    return b;
}

inline Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes b;
    for (const Bytes &p : parts) gentest::putBytes(b, p);
    return b;
}

/* ---- The fixture ---------------------------------------------------------------------- */

class InterpreterFixture : public gentest::GeneratorFixture {
protected:
    VRAKExclusiveArea *databaseEa = nullptr;
    VRAKExclusiveArea *tableEa = nullptr;
    VRAKDatabase *database = nullptr;
    MIGInterpreter *interpreter = nullptr;
    gentest::TestClock interpreterClock;
    Recorder recorder;
    int finalized = 0;
    MIGInterpreterObjectListener objectListener{onFinalized, this};
    ORXNtpTime reception{77, 5};

    void SetUp() override
    {
        gentest::GeneratorFixture::SetUp();
        /* A fresh window of the malformed-input limiter: the warnings about
         * peer input that one test draws must not hold back another's. */
        ORXOsapiRateLimiter_g_malformedInput.state = 0;
        databaseEa = VRAKWorkerFactory_createExclusiveAreaEx(factory, 100, "database");
        database = VRAKDatabase_new(factory, databaseEa, nullptr, worker);
        ASSERT_NE(database, nullptr);
        tableEa = VRAKDatabase_createExclusiveAreaEx(database, 10, "interpreter", worker);
        ASSERT_NE(tableEa, nullptr);
        interpreterClock.now = ORXNtpTime{5000, 0x40000000u};
    }

    void TearDown() override
    {
        stopInterpreter();
        VRAKDatabase_destroyExclusiveArea(database, tableEa);
        cleanup();
        EXPECT_EQ(VRAKDatabase_delete(database, worker), 1);
        VRAKWorkerFactory_destroyExclusiveArea(factory, databaseEa);
        gentest::GeneratorFixture::TearDown();
    }

    static void onFinalized(MIGInterpreter *, void *param, VRAKWorker *)
    {
        ++static_cast<InterpreterFixture *>(param)->finalized;
    }

    void cleanup()
    {
        int32_t finished = -1;
        for (int i = 0; i < 10; ++i) VRAKDatabase_cleanup(database, &finished, worker);
    }

    MIGInterpreter *makeInterpreter(const MIGInterpreterProperty *property = nullptr)
    {
        stopInterpreter();
        interpreter = MIGInterpreter_new(database, tableEa, &RECEIVER, &objectListener, property,
                                         &interpreterClock.clock, nullptr, worker);
        return interpreter;
    }

    void stopInterpreter()
    {
        if (interpreter == nullptr) return;
        EXPECT_EQ(MIGInterpreter_shutdown(interpreter, worker), 1);
        cleanup();
        EXPECT_EQ(interpreter->state, MIG_INTERPRETER_STATE_FINALIZED);
        MIGInterpreter_delete(interpreter, worker);
        interpreter = nullptr;
    }

    bool listen(const MIGInterpreterListenerKey &k, uint8_t tag = 0)
    {
        MIGInterpreterListenerStorage storage{};
        storage.octets[0] = tag;
        return MIGInterpreter_assertListener(interpreter, &k, &recorder.listener, &storage, worker) == 1;
    }

    /* Parses one buffer (copied to 4-octet aligned storage) with a fresh
     * context, from the UDPv4 address 127.0.0.sourceOctet (0: the transport
     * reports no source). */
    void parse(const Bytes &b)
    {
        std::vector<uint32_t> aligned((b.size() + 3) / 4 + 1);
        if (!b.empty()) std::memcpy(aligned.data(), b.data(), b.size());
        MIGInterpreterContext *c = MIGInterpreter_getContext(interpreter, 1, worker);
        ASSERT_NE(c, nullptr);
        const VRAKBuffer buffer = {static_cast<int32_t>(b.size()), reinterpret_cast<char *>(aligned.data())};
        ZEPH_Transport_CaptureInfo info;
        std::memset(&info, 0, sizeof info);
        info.source_address.network_ordered_value[12] = 127;
        info.source_address.network_ordered_value[15] = sourceOctet;
        info.transport_classid = ZEPH_TRANSPORT_CLASSID_UDPv4;
        MIGInterpreter_parse(interpreter, c, &buffer, &reception, sourceOctet != 0 ? &info : nullptr, worker);
    }
    uint8_t sourceOctet = 0;

    MIGInterpreterStatistics stats(int32_t reset = 0)
    {
        MIGInterpreterStatistics s{};
        EXPECT_EQ(MIGInterpreter_getStat(interpreter, &s, reset, worker), 1);
        return s;
    }
};

} // namespace interptest

#endif /* tests_mig_interpreter_InterpreterTestSupport_h */
