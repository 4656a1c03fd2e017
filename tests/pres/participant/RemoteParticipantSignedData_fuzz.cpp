/* Fuzz target: received discovery samples handed to the discovery-sample
 * signature check of a participant that knows the remote participant
 * (RemoteParticipantSecurityFixture.h).
 *
 * The input: one octet of settings (signed discovery required, stateless
 * discovery, unsigned updates accepted, the remote's security state), the
 * stored nonce (4 octets) and epoch (8) of both slots, then steps of 24
 * octets: signed or not, nonce (4), epoch (8), signature length (4),
 * status info (4), hash length (0 to past 32), hash tag, the plug-in's
 * answer. After every step the world checks itself: the answer is 0 or 1,
 * the signature slots are unchanged, and the lease moved only after a
 * signature verified. Each input starts from a fresh participant. */
#include <cstdlib>
#include <cstring>

#include "osapi/hash/Hash.h"
#include "pres/participant/RemoteParticipantSecurityFixture.h"
#include "pres/participant/RemoteParticipantSignedData.h"
#include "pres/security/SampleSignature.h"
#include "support/Fuzz.h"

namespace {

const MIGRtpsGuidPrefix REMOTE = {0x1111, 0x2222, 0x3333};
const int32_t STATES[4] = {-1, PRES_REMOTE_PARTICIPANT_AUTHENTICATION_IN_PROGRESS,
                           PRES_REMOTE_PARTICIPANT_AUTHENTICATION_COMPLETED,
                           PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED};

template <typename T>
T load(const uint8_t *at)
{
    T value;
    memcpy(&value, at, sizeof(value));
    return value;
}

class World : public securitystatetest::SecurityFixture {
public:
    void TestBody() override {}

    void run(const uint8_t *data, size_t size)
    {
        SetUp();
        if (HasFatalFailure()) std::abort();
        PRESLog_g_instrumentationMask = 0;
        if (size >= 13) {
            settle(data);
            for (size_t at = 13; at + 24 <= size; at += 24) step(data + at);
        }
        TearDown();
    }

private:
    PRESRemoteParticipantRW stored_{};

    void settle(const uint8_t *s)
    {
        participant->localSecurityInfo.protectionInfo.bitmask =
            (s[0] & 1) ? PRES_PARTICIPANT_PROTECTION_SIGNED_DISCOVERY : 0u;
        participant->statelessDiscoveryReader = (s[0] >> 1) & 1;
        participant->security.acceptUnsignedDiscoveryUpdates = (s[0] >> 2) & 1;
        memset(&stored_, 0, sizeof(stored_));
        VRAKInlineList_init(&stored_.sampleHashList);
        const VRAKWeakReference none = VRAK_WEAK_REFERENCE_INITIALIZER;
        stored_.mainSecurity = none;
        stored_.reauthenticationSecurity = none;
        for (PRESRemoteParticipantSignatureSlot &slot : stored_.discoverySampleSignatures) {
            slot.nonce = load<uint32_t>(s + 1);
            slot.epoch = load<uint64_t>(s + 5);
            memset(slot.hash.value, 7, 16);
            slot.hash.length = 16;
            slot.hash.flags = ORX_OSAPI_HASH_FLAG_COMPUTED;
        }
        const int32_t state = STATES[(s[0] >> 3) & 3];
        if (state >= 0) {
            PRESRemoteParticipantSecurityRW security;
            memset(&security, 0, sizeof(security));
            security.state = state;
            security.remoteIdentityHandle = (s[0] & 0x20) ? nullptr : handle(0x51);
            stored_.mainSecurity = addSecurityRecord(REMOTE, PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN, security);
        }
        participanttest::storeRemoteParticipant(participant, REMOTE, stored_, worker_);
    }

    PRESRemoteParticipantRW remote()
    {
        PRESRemoteParticipantRW rw;
        memset(&rw, 0, sizeof(rw));
        VRAKCursor *cursor =
            PRESParticipant_startCursor(participant->remoteParticipantCursor, "test", 0, "test", worker_);
        zephFuzzCheck(cursor != nullptr && VRAKCursor_gotoKeyEqual(cursor, nullptr, &REMOTE) &&
                      VRAKCursor_copyReadWriteArea(cursor, nullptr, &rw, (int32_t)sizeof(rw), 0, 0));
        VRAKCursor_finish(cursor);
        return rw;
    }

    void step(const uint8_t *s)
    {
        PRESSampleSignature signature;
        memset(&signature, 0, sizeof(signature));
        signature.nonce = load<uint32_t>(s + 1);
        signature.epoch = load<uint64_t>(s + 5);
        signature.length = load<uint32_t>(s + 13);
        ORXOsapiHash hash;
        memset(&hash, 0, sizeof(hash));
        hash.length = (uint8_t)(s[21] % 40 <= sizeof(hash.value) ? s[21] % 40 : sizeof(hash.value));
        memset(hash.value, s[22], hash.length);
        hash.flags = hash.length != 0 ? ORX_OSAPI_HASH_FLAG_COMPUTED : 0;
        standIn.results["verifySignedData"] = s[23] & 1;
        const int verifiedBefore = standIn.count("verifySignedData");
        clock.now.sec += 1;
        const int32_t verdict = PRESParticipant_verifyRemoteParticipantDiscoverySampleSignatureI(
            participant, &REMOTE, (s[0] & 1) ? &signature : nullptr, load<uint32_t>(s + 17), &hash, (s[0] >> 1) & 1,
            worker_);
        zephFuzzCheck(verdict == 0 || verdict == 1);
        const PRESRemoteParticipantRW after = remote();
        zephFuzzCheck(memcmp(after.discoverySampleSignatures, stored_.discoverySampleSignatures,
                             sizeof(stored_.discoverySampleSignatures)) == 0);
        const bool refreshed = after.autoLivelinessTs.sec == clock.now.sec;
        zephFuzzCheck(!refreshed || ((s[23] & 1) && standIn.count("verifySignedData") == verifiedBefore + 1));
        if (verdict == 1 && (s[0] & 1)) zephFuzzCheck(signature.length <= PRES_SAMPLE_SIGNATURE_MAX_LENGTH);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    World world;
    world.run(data, size);
    return 0;
}
