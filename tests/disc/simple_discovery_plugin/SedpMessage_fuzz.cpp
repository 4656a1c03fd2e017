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
 * service).
 *
 * One participant, service, plug-in manager and plug-in serve the whole
 * run (made in LLVMFuzzerInitialize): making them per input cost more than
 * a hundred times the parse. Each input starts from a world without the
 * sender: after it the sender is removed as participant discovery removes
 * a participant (the plug-in told first, then the participant's record
 * with every endpoint of its prefix), so the detectors' reliable state and
 * the endpoints an input asserted do not carry over to the next one. */
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "SedpFixture.h"
#include "support/Fuzz.h"
#include "support/FuzzQuiet.h"

namespace {

const size_t RTPS_HEADER_SIZE = 20;
const size_t INPUT_MAX = 64 * 1024;
/* The sender's builtin endpoints: the publications and subscriptions
 * announcers. */
const uint32_t ANNOUNCERS = 0x14u;
/* Polls of a match, an unmatch or the takes' end: 20 s in all. */
const int POLLS = 200000;

uint32_t bigEndian32(const uint8_t *p)
{
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | (uint32_t)p[3];
}

class World : public SimpleEndpointDiscoveryTest {
public:
    void TestBody() override {}

    void start()
    {
        SetUp();
        if (HasFatalFailure() || newPlugin() == nullptr) std::abort();
        enablePlugin();
        if (plugin_->enabled != 1) std::abort();
        zephFuzzQuietLog();
    }

    void run(const uint8_t *data, size_t size)
    {
        const MIGRtpsGuidPrefix sender = {bigEndian32(data + 8), bigEndian32(data + 12), bigEndian32(data + 16)};
        const bool own = sender.hostId == participantGuid_.hostId && sender.appId == participantGuid_.appId &&
                         sender.instanceId == participantGuid_.instanceId;
        if (own) return;
        if (announceRemote(sender, ANNOUNCERS) && detectorsSettled(true)) receive(data, size);
        forgetSender(sender);
    }

private:
    void forgetSender(const MIGRtpsGuidPrefix &sender)
    {
        forgetRemote(sender);
        if (!detectorsSettled(false)) std::abort();
    }

    /* Whether both detectors are matched with the sender's announcers
     * (unmatched: with no announcer), polled. */
    bool detectorsSettled(bool matched)
    {
        return pollFinely([&] { return detectorsMatched(matched); });
    }

    void receive(const uint8_t *data, size_t size)
    {
        if (!parseReceived(data, size)) std::abort();
        if (!pollFinely([&] { return !takesPending(); })) std::abort();
    }

    /* Polls done every 0.1 ms (the event thread's work takes about that
     * long), at most POLLS times. */
    template <typename Done>
    static bool pollFinely(Done done)
    {
        for (int i = 0; i < POLLS; ++i) {
            if (done()) return true;
            struct timespec pause = {0, 100000};
            nanosleep(&pause, nullptr);
        }
        return false;
    }
};

World *world = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    world = new World();
    world->start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < RTPS_HEADER_SIZE || size > INPUT_MAX || memcmp(data, "RTPS", 4) != 0) return 0;
    world->run(data, size);
    return 0;
}
