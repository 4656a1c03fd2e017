/* Fuzz target: the directed-write GUID of a received DATA's inline QoS,
 * read for a participant that knows two peers (one at 6.1.0.0, which
 * writes the standard encoding, one at 5.3.0.0, which writes the native
 * one), on arbitrary values.
 *
 * Byte 0: bits 0-1 the participant's directed-write setting (0 by version,
 * 1 standard, 2 native; 3 taken as 0), bits 2-3 the writer (this
 * participant, the newer peer, the older peer, an unknown one), bit 4 the
 * message's byte order (set: little-endian); bytes 1-2
 * the message's protocol version and 3-4 its vendor id (most significant
 * first); the rest is the parameter's value. A read that succeeds either
 * reads no GUID (all zero, nothing consumed) or consumes exactly 16 octets
 * into the GUID of the standard encoding (words most significant octet
 * first) or the native one (words in the message's byte order); a failed read
 * consumes nothing and fails only for a short value or a writer whose
 * version is not known. */
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pres/participant/ParticipantTestSupport.h"
#include "pres/participant/RemoteParticipantQueries.h"
#include "pres/participant/RemoteParticipantRecord.h"
#include "support/Fuzz.h"
#include "xcdr/stream/Stream.h"

namespace {

const MIGRtpsGuidPrefix NEWER = {0x0A, 0x0B, 0x0C};
const MIGRtpsGuidPrefix OLDER = {0x0D, 0x0E, 0x0F};
const MIGRtpsGuidPrefix UNKNOWN = {0x1, 0x2, 0x3};

uint32_t loadBe(const uint8_t *p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }
uint32_t loadLe(const uint8_t *p) { return (uint32_t)p[3] << 24 | (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0]; }

class World : public participanttest::ParticipantFixture {
public:
    void TestBody() override {}

    void open()
    {
        SetUp();
        if (HasFatalFailure()) std::abort();
        PRESLog_g_instrumentationMask = 0;
        for (const auto &peer : {std::make_pair(NEWER, 0x06010000u), std::make_pair(OLDER, 0x05030000u)}) {
            PRESRemoteParticipantRW rw;
            memset(&rw, 0, sizeof(rw));
            rw.productVersion = peer.second;
            participanttest::storeRemoteParticipant(participant, peer.first, rw, worker_);
        }
    }

    void run(const uint8_t *data, size_t size)
    {
        const int32_t setting = (data[0] & 3) == 3 ? 0 : (data[0] & 3);
        const int writer = (data[0] >> 2) & 3;
        const uint16_t protocol = (uint16_t)(data[1] << 8 | data[2]);
        const uint16_t vendor = (uint16_t)(data[3] << 8 | data[4]);
        participant->directedWriteSerializationKind = setting;
        const MIGRtpsGuidPrefix local = {participant->guid.hostId, participant->guid.appId,
                                         participant->guid.instanceId};
        const MIGRtpsGuidPrefix writers[4] = {local, NEWER, OLDER, UNKNOWN};
        /* An exact-size copy, so reading past the value is caught. */
        std::vector<char> value(data + 5, data + size);
        ORXCdrStream s;
        memset(&s, 0, sizeof(s));
        s.bufferStart = value.empty() ? nullptr : value.data();
        s.alignmentOrigin = s.bufferStart;
        s.cursor = s.bufferStart;
        s.length = (uint32_t)value.size();
        const bool le = (data[0] & 0x10) != 0;
        s.endianness = le ? ORX_CDR_LITTLE_ENDIAN : ORX_CDR_BIG_ENDIAN;
        s.nativeEndianness = ORX_CDR_NATIVE_ENDIANNESS;
        s.needByteSwap = s.endianness != s.nativeEndianness ? 1 : 0;
        MIGRtpsGuid guid = {9, 9, 9, 9};
        const int32_t ok = PRESParticipant_deserializeDirectedWriteGuid(&guid, &s, protocol, vendor, participant,
                                                                        &writers[writer], worker_);
        const size_t consumed = (size_t)(s.cursor - s.bufferStart);
        zephFuzzCheck(ok == 0 || ok == 1);
        if (!ok) {
            zephFuzzCheck(consumed == 0);
            zephFuzzCheck(value.size() < 16 || writer == 3);
            return;
        }
        const MIGRtpsGuid zero = {0, 0, 0, 0};
        if (consumed == 0) {
            zephFuzzCheck(memcmp(&guid, &zero, sizeof(guid)) == 0);
            zephFuzzCheck(setting == 0 && writer != 0 && vendor != MIG_RTPS_VENDOR_OWN && protocol < 0x0204);
            return;
        }
        zephFuzzCheck(consumed == 16 && value.size() >= 16);
        const uint8_t *v = reinterpret_cast<const uint8_t *>(value.data());
        const MIGRtpsGuid standard = {loadBe(v), loadBe(v + 4), loadBe(v + 8), loadBe(v + 12)};
        const MIGRtpsGuid native = le ? MIGRtpsGuid{loadLe(v), loadLe(v + 4), loadLe(v + 8), loadLe(v + 12)} : standard;
        /* By the setting; else standard for our own writers and the newer
         * peer, native for the older one. */
        const bool expectNative = setting == 2 || (setting == 0 && writer == 2);
        zephFuzzCheck(memcmp(&guid, expectNative ? &native : &standard, sizeof(guid)) == 0);
    }
};

World *g_world = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_world = new World();
    g_world->open();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 5 || size > 4096) {
        return 0;
    }
    g_world->run(data, size);
    return 0;
}
