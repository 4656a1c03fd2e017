/* Fuzz target: service-request bodies through the command dispatcher and
 * its handlers over a fixed registry (an application, a participant, a
 * publisher, a data writer). Each input is one received request body;
 * the target waits until the command thread is done with it, so every
 * handler a body selects runs on it, and its reply goes out on the
 * builtin service-request writer of one participant made for the run. */
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "CommandTestSupport.h"
#include "support/Fuzz.h"
#include "support/FuzzQuiet.h"
#include "zephc/Zephc.h"

namespace {

struct Run {
    std::unique_ptr<zephc::Participant> participant;
    cmdtest::Application app;
};

Run *g_run = nullptr;

bool waitProcessed(const cmdtest::Application &app, uint64_t queued)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (app.counts().processed < queued) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    zephFuzzQuietLog();
    zephFuzzCheck(ORX_MonitoringGlobals_enableI(1, 1) == 1);
    g_run = new Run;
    zephc::ParticipantOptions options;
    options.discovery = zephc::DiscoveryMode::Manual;
    options.address = "127.0.0.1";
    options.multicastAddress.clear();
    g_run->participant = zephc::Participant::create(options);
    zephFuzzCheck(g_run->participant != nullptr);
    DDS_DataWriter *writer = DDS_DomainParticipant_get_builtin_datawriterI(
        DDS_DomainParticipant_of(g_run->participant.get()), DDS_SERVICE_REQUEST_TOPIC_NAME, 0);
    zephFuzzCheck(writer != nullptr);
    ORX_MonitoringCommandDispatcherSettings property = ORX_MONITORING_COMMAND_DISPATCHER_SETTINGS_DEFAULT;
    property.acknowledgment_timeout = DDS_Duration_t{0, 50000000};
    zephFuzzCheck(g_run->app.build(writer, property));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    cmdtest::Application &app = g_run->app;
    cmdtest::Delivered d(std::vector<uint8_t>(data, data + size), cmdtest::guidOf(1), cmdtest::guidOf(2),
                         cmdtest::guidOf(3));
    const uint64_t before = app.counts().queued;
    (void)ORX_MonitoringCommandDispatcher_dispatchCommand(app.dispatcher, &d.sample, &d.info);
    const ORX_MonitoringCommandDispatcherCounts after = app.counts();
    zephFuzzCheck(after.queued <= before + 1);
    zephFuzzCheck(waitProcessed(app, after.queued));
    zephFuzzCheck(VRAKInlineList_getSize(&app.dispatcher->pending) == 0);
    return 0;
}
