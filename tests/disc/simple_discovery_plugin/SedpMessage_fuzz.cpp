/* Fuzz target: whole received RTPS messages into a participant running
 * simple endpoint discovery, as a remote participant's publications and
 * subscriptions announcers send them (DATA(w), DATA(r), disposals,
 * unregistrations, and whatever else the bytes say).
 *
 * The input is the received buffer. Its header's GUID prefix names the
 * sender, which the world knows as a remote participant announcing its two
 * announcers, matched with the detectors before the buffer is parsed on
 * the world's worker. The detectors' data-available callbacks post their
 * takes to the participant's event thread, and the input ends once those
 * ran (what they take reaches the endpoint discovery services and the
 * service). Each input starts from a fresh participant. */
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "SedpFixture.h"
#include "support/Fuzz.h"

namespace {

const size_t RTPS_HEADER_SIZE = 20;
const size_t INPUT_MAX = 64 * 1024;
/* Polls of the detectors' match before the buffer is parsed. */
const int MATCH_POLLS = 2000;

uint32_t bigEndian32(const uint8_t *p)
{
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | (uint32_t)p[3];
}

class World : public SimpleEndpointDiscoveryTest {
public:
    void TestBody() override {}

    void run(const uint8_t *data, size_t size)
    {
        SetUp();
        if (newPlugin() == nullptr) std::abort();
        enablePlugin();
        if (plugin_->enabled != 1) std::abort();
#define SEDP_FUZZ_QUIET(P) P##_g_instrumentationMask = 0;
        ORX_LOG_MODULE_TABLE(SEDP_FUZZ_QUIET)
#undef SEDP_FUZZ_QUIET
        const MIGRtpsGuidPrefix sender = {bigEndian32(data + 8), bigEndian32(data + 12), bigEndian32(data + 16)};
        const bool own = sender.hostId == participantGuid_.hostId && sender.appId == participantGuid_.appId &&
                         sender.instanceId == participantGuid_.instanceId;
        if (!own && announceSender(sender) && detectorsMatched()) {
            receive(data, size);
        }
        TearDown();
    }

private:
    bool announceSender(const MIGRtpsGuidPrefix &sender)
    {
        RemoteParticipant remote;
        fillRemote(&remote, 0x14u);
        remote.data.key = MIGRtpsGuid{sender.hostId, sender.appId, sender.instanceId, 0x000001C1u};
        /* The own participant's prefix is not a remote participant. */
        if (!addRemoteParticipant(sender)) return false;
        return plugin_->listener.onAfterRemoteParticipantEnabled(&plugin_->listener, plugin_->handle, &remote.data,
                                                                 nullptr, nullptr, worker_) == 1;
    }

    bool detectorsMatched()
    {
        for (int i = 0; i < MATCH_POLLS; ++i) {
            if (detectorMatched(plugin_->publicationReader) && detectorMatched(plugin_->subscriptionReader))
                return true;
            struct timespec pause = {0, 1000000};
            nanosleep(&pause, nullptr);
        }
        return false;
    }

    void receive(const uint8_t *data, size_t size)
    {
        if (!parseReceived(data, size)) std::abort();
        if (!takesSettled()) std::abort();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < RTPS_HEADER_SIZE || size > INPUT_MAX || memcmp(data, "RTPS", 4) != 0) return 0;
    World world;
    world.run(data, size);
    return 0;
}
