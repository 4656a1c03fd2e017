/* Fuzz target: protected messages handed to the participant's decode, as
 * a receive thread hands them over, through the security suite stand-in
 * (support/SecuritySuiteStandIn.h) unframing the stand-in's framing.
 *
 * Byte 0: bit 0 a whole RTPS message (else one secure submessage), bits 1-2
 * the sender (this participant, a peer with a main security record, a peer
 * with only its record pending removal, an unknown peer), bit 3 a
 * governance that decodes whole messages without a remote handle, bit 4
 * the suite's scripted answers instead of its unframing, bits 5-7 what the
 * scripted decode, preprocessing and submessage decode answer. The rest is
 * the message. The decode answers 1 or 0; a refusal leaves nothing decoded,
 * an unknown sender's submessage is always refused, and its whole message
 * only without the governance bit; the sender's handle is the one its
 * records give. */
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pres/participant/ParticipantDecode.h"
#include "pres/participant/ParticipantTestSupport.h"
#include "pres/participant/RemoteParticipantRecord.h"
#include "support/Fuzz.h"
#include "support/SecuritySuiteStandIn.h"
#include "vrak/buffer/Buffer.h"
#include "vrak/table/Cursor.h"

namespace {

const MIGRtpsGuidPrefix MAIN_PEER = {0x0A0A0A0A, 0x0B0B0B0B, 0x0C0C0C0C};
const MIGRtpsGuidPrefix PENDING_PEER = {0x0D0D0D0D, 0x0E0E0E0E, 0x0F0F0F0F};
const MIGRtpsGuidPrefix UNKNOWN_PEER = {0x01010101, 0x02020202, 0x03030303};

class World : public participanttest::ParticipantFixture {
public:
    explicit World(uint32_t attributes) : attributes_(attributes) {}
    void TestBody() override {}

    void open()
    {
        SetUp();
        if (HasFatalFailure()) std::abort();
        PRESLog_g_instrumentationMask = 0;
        addSecurityRecord(MAIN_PEER, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN, &mainHandle_);
        addSecurityRecord(PENDING_PEER, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_PENDING_FOR_REMOVAL, &pendingHandle_);
    }

    void run(uint8_t settings, const uint8_t *bytes, size_t size)
    {
        const int32_t whole = settings & 1;
        const int sender = (settings >> 1) & 3;
        suite_.unframe = (settings & 0x10) == 0;
        suite_.decodeMessageAnswer = (settings >> 5) & 1;
        suite_.preprocessAnswer = (settings >> 6) & 1;
        suite_.preprocessCategory =
            (settings & 0x80) ? PRES_SECURE_SUBMESSAGE_CATEGORY_READER : PRES_SECURE_SUBMESSAGE_CATEGORY_WRITER;
        suite_.decodeSubmessageAnswer = (settings >> 6) & 1;
        /* What the stand-in records of earlier inputs is dropped, so the
         * world keeps its size. */
        suite_.decodeHandles.clear();
        suite_.calls.clear();
        const MIGRtpsGuidPrefix self = {participant->guid.hostId, participant->guid.appId,
                                        participant->guid.instanceId};
        const MIGRtpsGuidPrefix senders[4] = {self, MAIN_PEER, PENDING_PEER, UNKNOWN_PEER};
        /* An exact-size copy, so reading past the message is caught. */
        std::vector<char> message(bytes, bytes + size);
        const VRAKBuffer in = {(int32_t)message.size(), message.empty() ? nullptr : message.data()};
        char sentinel = 0;
        VRAKBuffer decoded = {77, &sentinel};
        const int32_t ok = PRESParticipant_decode(participant, &decoded, &in, whole, &senders[sender], worker_);
        zephFuzzCheck(ok == 0 || ok == 1);
        if (!ok) {
            zephFuzzCheck(decoded.length == 0 && decoded.pointer == nullptr);
        } else {
            zephFuzzCheck(decoded.length >= 0 && (decoded.length == 0 || decoded.pointer != nullptr));
        }
        if (sender == 3) {
            zephFuzzCheck(!ok || (whole && attributes_ != 0));
        }
        if (ok && whole && !suite_.decodeHandles.empty()) {
            void *const expected[4] = {&suite_.cryptoHandle, &mainHandle_, &pendingHandle_, nullptr};
            zephFuzzCheck(suite_.decodeHandles.back().second == expected[sender]);
        }
    }

protected:
    void adjustProperty(PRESParticipantProperty &property) override { property.securityPluginsLoaded = 1; }
    const PRESParticipantSecurity *securityBlock() override
    {
        security_ = suite_.block(attributes_);
        return &security_;
    }

private:
    void addSecurityRecord(const MIGRtpsGuidPrefix &prefix, uint32_t kind, void *cryptoHandle)
    {
        PRESRemoteParticipantSecurityRW rw;
        memset(&rw, 0, sizeof(rw));
        rw.cryptoHandle = cryptoHandle;
        rw.state = PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED;
        const PRESRemoteParticipantSecurityKey key = {prefix, kind};
        const PRESRemoteParticipantSecurityRO readOnly = {};
        VRAKCursor *cursor =
            PRESParticipant_startCursor(participant->remoteParticipantSecurityCursor, "fuzz", 0, "fuzz", worker_);
        zephFuzzCheck(cursor != nullptr);
        VRAKWeakReference reference = {};
        void *area =
            VRAKCursor_assertAndModifyReadWriteArea(cursor, nullptr, nullptr, &reference, &key, &readOnly, nullptr);
        zephFuzzCheck(area != nullptr);
        memcpy(area, &rw, sizeof(rw));
        VRAKCursor_finishReadWriteArea(cursor);
        VRAKCursor_finish(cursor);
    }

    uint32_t attributes_;
    securitysuite::StandIn suite_;
    PRESParticipantSecurity security_;
    int mainHandle_ = 9;
    int pendingHandle_ = 10;
};

World *g_worlds[2] = {nullptr, nullptr};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_worlds[0] = new World(0);
    g_worlds[1] = new World(PRES_PARTICIPANT_SECURITY_ATTRIBUTE_DECODE_WITHOUT_CRYPTO_HANDLE);
    for (World *w : g_worlds) {
        w->open();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 65536) {
        return 0;
    }
    g_worlds[(data[0] >> 3) & 1]->run(data[0], data + 1, size - 1);
    return 0;
}
