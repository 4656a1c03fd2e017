/* Fuzz target: received messages into a participant running simple
 * participant discovery 2 (Spdp2LoopbackFixture.h), through the facade's
 * interpreter, so that bootstrap announcements and configuration samples
 * reach the announcement and configuration readers and the plug-in's
 * listeners on this thread.
 *
 * The input: one octet of mode (bit 0: the participant is not enabled, so
 * the channels are not), then the submessages of one message that follow
 * an RTPS header from a remote participant. The seeds are the
 * participant's own bootstrap and configuration messages with its GUID
 * prefix replaced by the remote one. After every input the world checks
 * itself: the local participant is never known as a remote one. Each
 * input starts from a fresh participant. */
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Spdp2LoopbackFixture.h"
#include "mig/interpreter/Interpreter.h"
#include "pres/participant/RemoteParticipantQueries.h"
#include "support/Fuzz.h"

namespace {

const char REMOTE_HEADER[MIG_RTPS_HEADER_SIZE] = {'R',  'T',  'P', 'S', 2, 5,    0x01, 0x03, 0x0A, 0x0B,
                                                  0x0C, 0x0D, 0,   0,   0, 0x42, 0,    0,    0,    0x07};

class World : public Spdp2LoopbackTest {
public:
    void TestBody() override {}

    void run(const uint8_t *data, size_t size)
    {
        SetUp();
        if (HasFatalFailure()) std::abort();
        DISCLog_g_instrumentationMask = 0;
        PRESLog_g_instrumentationMask = 0;
        createPlugin();
        const bool enable = size == 0 || (data[0] & 1) == 0;
        if (enable) enablePlugin();
        if (HasFatalFailure()) std::abort();
        parse(data, size);
        settleTakes();
        const MIGRtpsGuidPrefix own = {participant_->guid.hostId, participant_->guid.appId,
                                       participant_->guid.instanceId};
        zephFuzzCheck(PRESParticipant_getRemoteParticipantMetatrafficLocators(participant_, nullptr, nullptr, &own,
                                                                              worker_) != 1);
        TearDown();
    }

private:
    void parse(const uint8_t *data, size_t size)
    {
        std::vector<char> message(MIG_RTPS_HEADER_SIZE + (size > 0 ? size - 1 : 0));
        memcpy(message.data(), REMOTE_HEADER, sizeof(REMOTE_HEADER));
        if (size > 1) memcpy(message.data() + MIG_RTPS_HEADER_SIZE, data + 1, size - 1);
        const VRAKBuffer buffer = {static_cast<int32_t>(message.size()), message.data()};
        MIGInterpreter *interpreter = participant_->facade->interpreter;
        MIGInterpreterContext *context = MIGInterpreter_getContext(interpreter, 1, worker_);
        if (context == nullptr) std::abort();
        const ORXNtpTime reception = {3, 4};
        MIGInterpreter_parse(interpreter, context, &buffer, &reception, nullptr, worker_);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    World world;
    world.run(data, size);
    return 0;
}
