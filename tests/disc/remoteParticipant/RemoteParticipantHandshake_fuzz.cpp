/* Fuzz target: received authentication handshake messages and
 * authentication requests handed to a participant in the middle of a
 * remote participant's authentication (RemoteParticipantHandshakeFixture.h),
 * directly to the handshake or the request handler, or as samples through
 * the service's dispatch of received generic messages.
 *
 * The input: one octet choosing the remote's first security state and
 * whether it has an identity, then steps of 8 octets: the source (one of
 * three prefixes, one of them unknown), the carrying writer (the source's
 * prefix or another), the destination (none, the local participant or
 * another), the hash tag, the hash length (0 to past 32), the plug-ins'
 * next result (0, 1, 4, 5 or another), the sequence number, and a last
 * octet: whether unauthenticated participants are allowed, whether the
 * message goes through the dispatch, and its kind (handshake or one of the
 * two authentication requests). After every step the world
 * checks itself: a remote's hash list holds at most 10, and at the end
 * every sample went back to the forwarder. Each input starts from a fresh
 * participant. */
#include <cstdlib>
#include <cstring>

#include "RemoteParticipantHandshakeFixture.h"
#include "disc/remoteParticipant/SecurityMessageHandlers.h"
#include "support/Fuzz.h"

namespace {

const MIGRtpsGuidPrefix PREFIXES[3] = {{0x0D0D0E0Eu, 9u, 1u}, {0x0D0D0E0Eu, 9u, 2u}, {0x0D0D0E0Eu, 9u, 3u}};
const int32_t STATES[4] = {PRES_REMOTE_PARTICIPANT_AUTHENTICATION_IN_PROGRESS,
                           PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED,
                           PRES_REMOTE_PARTICIPANT_AUTHENTICATION_INITIALIZATION_FAILED,
                           PRES_REMOTE_PARTICIPANT_AUTHENTICATION_UNAUTHENTICATED};
const int64_t RESULTS[8] = {0, 1, 4, 5, 4, 5, 2, -1};
const int32_t KINDS[3] = {PRES_PS_GENERIC_MESSAGE_HANDSHAKE, PRES_PS_GENERIC_MESSAGE_AUTH_REQUEST,
                          PRES_PS_GENERIC_MESSAGE_AUTH_REQUEST_SECOND};

class World : public HandshakeTest {
public:
    void TestBody() override {}

    void run(const uint8_t *data, size_t size)
    {
        SetUp();
        if (HasFatalFailure()) std::abort();
        PRESParticipant_installSecurityMessageHandlers(service_);
        PRESLog_g_instrumentationMask = 0;
        const uint8_t first = size > 0 ? data[0] : 0;
        knowAuthenticating(PREFIXES[0], STATES[first & 3], (first & 4) ? nullptr : reinterpret_cast<void *>(0x51));
        knowAuthenticating(PREFIXES[1]);
        for (size_t at = 1; at + 8 <= size; at += 8) step(data + at);
        PRESPsService_setBuiltinChannelHandlers(service_, nullptr);
        TearDown();
        zephFuzzCheck(forwarder_.live == 0);
    }

private:
    void step(const uint8_t *s)
    {
        const MIGRtpsGuidPrefix &source = PREFIXES[s[0] % 3];
        const MIGRtpsGuidPrefix &writer = (s[1] & 3) == 3 ? PREFIXES[(s[0] + 1) % 3] : source;
        participant_->security.allowUnauthenticatedParticipants = s[7] & 1;
        standIn_.results["beginHandshakeReply"] = RESULTS[s[5] & 7];
        standIn_.results["processHandshake"] = RESULTS[(s[5] >> 3) & 7];
        standIn_.results["validateRemotePermissions"] = (s[5] >> 6) & 1;
        header_ = PRESSecurityChannelSampleMetaData{};
        if ((s[2] & 3) == 1) {
            header_.destinationParticipantGuid = participant_->guid;
        } else if ((s[2] & 3) == 2) {
            header_.destinationParticipantGuid = MIGRtpsGuid{7, 7, 7, 0x1C1};
        }
        const int32_t kind = KINDS[(s[7] >> 2) % 3];
        if ((s[7] & 2) != 0) {
            dispatchFrom(kind, source, writer, s[6]);
        } else if (kind == PRES_PS_GENERIC_MESSAGE_HANDSHAKE) {
            receiveWith(source, writer, s[3], s[6], (uint8_t)(s[4] % 40));
        } else {
            request(source, s[3], &writer);
        }
        for (const MIGRtpsGuidPrefix &p : PREFIXES) {
            if (rbeRecordExists(participant_->remoteParticipantCursor, p, worker_)) {
                zephFuzzCheck(readRemote(p).sampleHashList.size <= 10);
            }
        }
    }

    /* As the builtin reader hands a received sample to the dispatch; the
     * forwarder hashes its identity. */
    void dispatchFrom(int32_t kind, const MIGRtpsGuidPrefix &source, const MIGRtpsGuidPrefix &writer, uint8_t sn)
    {
        Sample sample{};
        sample.serviceId = (uint32_t)kind;
        sample.header = header_;
        sample.header.sourceGuid = MIGRtpsGuid{source.hostId, source.appId, source.instanceId, 0x000201C3u};
        sample.header.sequenceNumber = VRAKSequenceNumber{0, sn};
        (void)dispatch(kind, sample, MIGRtpsGuid{writer.hostId, writer.appId, writer.instanceId, 0x000201C3u});
    }

    void receiveWith(const MIGRtpsGuidPrefix &source, const MIGRtpsGuidPrefix &writer, uint8_t tag, uint8_t sn,
                     uint8_t hashLength)
    {
        const MIGRtpsGuid destination = header_.destinationParticipantGuid;
        receive(source, tag, &writer, sn, hashLength, &destination);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    World world;
    world.run(data, size);
    return 0;
}
