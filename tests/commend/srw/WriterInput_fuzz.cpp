/* Fuzz target: what remote readers send a reliable writer (ACKNACK and its
 * batch and session forms, NACK_FRAG, APP_ACK, anything else), through the
 * real interpreter into the writer service, then the writer's timed events.
 *
 * The first octet picks the writer and its readers: bits 0-1 the multicast
 * repair threshold (1 to 4) of a group the readers share when bit 2 is set,
 * bit 3 readers without positive acknowledgements, bit 4 late-joining
 * readers, bit 5 a response delay (requests wait for the resend event),
 * bit 6 batch mode, bit 7 the readers inactive. The rest is the submessages
 * of one RTPS message from the first reader's participant (its header is
 * put in front); a second copy of them then comes from the second reader.
 * Each input starts from a fresh world on the stopped clock; afterwards the
 * clock runs on so every event the input caused fires. The world's own
 * checks: the reader counts never go negative and the writer never
 * acknowledges past what it wrote. */
#include <cstdlib>
#include <cstring>
#include <string>

#include "SrWriterServiceAckTestSupport.h"
#include "commend/CommendLog.h"
#include "mig/MigLog.h"
#include "support/Fuzz.h"

namespace {

using namespace srwacktest;

class World : public SrWriterAckFixture {
public:
    void TestBody() override {}

    void run(const uint8_t *data, size_t size)
    {
        SetUp();
        if (service_ == nullptr) std::abort();
        COMMENDLog_g_instrumentationMask = 0;
        MIGLog_g_instrumentationMask = 0;
        const uint8_t options = data[0];
        COMMENDSrWriterServiceWriterProperty p = defaults();
        p.multicastRepairThreshold = 1 + (options & 0x3);
        p.batchMode = (options & 0x40) ? 1 : 0;
        p.heartbeatPeriod = p.fastHeartbeatPeriod = p.lateJoinerHeartbeatPeriod = {1, 0};
        p.maxHeartbeatRetries = 2;
        p.maxBytesPerNackResponse = 4096;
        createWriter(p, 1, 40, 5);
        if (options & 0x20) {
            listener_.onStateRequest = [](ORXNtpTime *fire, ORXNtpTime *snooze, const ORXNtpTime *n, const void *,
                                          VRAKWorker *) {
                *fire = ORXNtpTime{n->sec + 1, 0};
                *snooze = ORXNtpTime{0, 0};
                return 1;
            };
        }
        VRAKWeakReference group = COMMEND_SRW_WEAK_REFERENCE_EMPTY;
        if (options & 0x04) group = addGroup(9);
        for (uint32_t n = 1; n <= 2; ++n) {
            ReaderSpec spec;
            spec.n = n;
            spec.lowestUnackedSn = sn(4 + n);
            spec.highestSnSent = 40;
            spec.noPositiveAcks = (options & 0x08) ? 1 : 0;
            spec.durabilityKind = (options & 0x10) ? 1 : 2;
            spec.active = (options & 0x80) == 0;
            spec.group = group;
            addReader(spec);
        }
        const std::string submessages(reinterpret_cast<const char *>(data + 1), size - 1);
        for (uint32_t n = 1; n <= 2; ++n) receive(headerFrom(n) + submessages);
        check();
        for (int i = 0; i < 6; ++i) {
            advance({1, 0});
            fireDue();
            check();
        }
        TearDown();
    }

private:
    static std::string headerFrom(uint32_t n)
    {
        const MIGRtpsGuid g = readerGuid(n);
        std::string m = "RTPS";
        m += std::string("\x02\x03\x01\xC5", 4);
        return m + be32(g.hostId) + be32(g.appId) + be32(g.instanceId);
    }

    void check()
    {
        const COMMENDSrWriterServiceWriterRW w = writer();
        if (w.remoteReadersAtFirstUnackedSn < 0 || w.remoteReadersBelowFirstUnackedSn < 0) std::abort();
        if (w.activeRemoteReaderCount < 0 || w.inactiveRemoteReaderCount < 0) std::abort();
        const VRAKSequenceNumber beyond = sn(42);
        if (VRAKSequenceNumber_compareValues(&w.firstUnackedSn, &beyond) >= 0) std::abort();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 4096) return 0;
    World world;
    world.run(data, size);
    return 0;
}
