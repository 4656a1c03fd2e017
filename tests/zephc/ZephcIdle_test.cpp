/* An idle participant of the public API library sleeps: one participant
 * alone in its domain with a writer and a reader on each of ten topics of
 * the examples' keyed Message type (reliable, each writer's sample taken by
 * its own reader), once everything has matched and settled, wakes its event
 * thread only for what is due (its periodic announcement, one per 3.3 s),
 * not to poll: a timed event that re-arms while it finds nothing to do (a
 * send window review, an AppAck flush, a locator ping or a liveliness check
 * with no one to ping or judge) wakes it once or more a second per endpoint
 * or channel. Its initial peers name its own address, but its announcements
 * do not come back to it: its receive threads do not wake at all. The
 * wake-ups are the threads' voluntary context switches over the window; a
 * loaded machine delays events, it does not add any. */
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ExampleTypes.h"
#include "support/Poll.h"
#include "support/TestDomain.h"
#include "zephc/Zephc.h"

namespace {

using namespace std::chrono_literals;

constexpr int TOPICS = 10;
constexpr auto WINDOW = 6s;
/* The event thread's wake-ups allowed over WINDOW: its announcements come
 * to two, and three more are slack; one event that re-arms every second
 * while it finds nothing to do adds six. */
constexpr long WAKEUPS_MAX = 5;

/* The ids of this process's threads whose name holds `part`. */
std::vector<std::string> threadsNamed(const char *part)
{
    std::vector<std::string> found;
    DIR *tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return found;
    for (dirent *e = readdir(tasks); e != nullptr; e = readdir(tasks)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string name;
        if (std::getline(comm, name) && name.find(part) != std::string::npos) found.push_back(e->d_name);
    }
    closedir(tasks);
    return found;
}

/* The thread's voluntary context switches (each sleep is one), -1 when it
 * cannot be read. */
long voluntarySwitches(const std::string &thread)
{
    std::ifstream status("/proc/self/task/" + thread + "/status");
    std::string line;
    while (std::getline(status, line)) {
        long count = 0;
        if (sscanf(line.c_str(), "voluntary_ctxt_switches: %ld", &count) == 1) return count;
    }
    return -1;
}

TEST(ZephcIdle, anIdleParticipantWakesItsEventThreadOnlyForWhatIsDue)
{
    zephc::ParticipantOptions options;
    options.domainId = testsupport::claimedDomain();
    options.initialPeers = {"127.0.0.1"};
    options.multicastAddress.clear();
    auto participant = zephc::Participant::create(options);
    ASSERT_NE(participant, nullptr);
    ASSERT_TRUE(participant->registerType("Message", examples::messagePlugin()));
    zephc::EndpointQos qos;
    qos.historyDepth = 8;
    std::atomic<int> taken{0};
    std::vector<zephc::Writer *> writers;
    for (int i = 0; i < TOPICS; ++i) {
        zephc::Topic *topic = participant->createTopic("Idle" + std::to_string(i), "Message");
        ASSERT_NE(topic, nullptr);
        zephc::Writer *writer = participant->createWriter(topic, qos);
        ASSERT_NE(writer, nullptr);
        zephc::Reader *reader = participant->createReader(topic, qos, [&taken](zephc::Reader &r) {
            r.take([&taken](const zephc::SampleInfo &info, const void *) {
                if (info.validData) ++taken;
            });
        });
        ASSERT_NE(reader, nullptr);
        writers.push_back(writer);
    }
    for (zephc::Writer *writer : writers) ASSERT_TRUE(writer->waitForMatch(1, 20s));
    for (int i = 0; i < TOPICS; ++i) {
        examples::Message m;
        m.id = i;
        ASSERT_TRUE(writers[(size_t)i]->write(&m));
    }
    ASSERT_TRUE(testsupport::pollUntil([&] { return taken.load() == TOPICS; })) << taken.load() << " taken";
    /* The start-up announcements and the samples' acknowledgements are
     * over well within this. */
    std::this_thread::sleep_for(2s);

    const std::vector<std::string> events = threadsNamed("Evt");
    const std::vector<std::string> receives = threadsNamed("Rcv");
    ASSERT_FALSE(events.empty());
    ASSERT_FALSE(receives.empty());
    std::vector<long> before;
    for (const std::string &t : events) before.push_back(voluntarySwitches(t));
    for (const std::string &t : receives) before.push_back(voluntarySwitches(t));
    std::this_thread::sleep_for(WINDOW);
    long eventWakeups = 0;
    long receiveWakeups = 0;
    for (size_t i = 0; i < before.size(); ++i) {
        const bool event = i < events.size();
        const long after = voluntarySwitches(event ? events[i] : receives[i - events.size()]);
        ASSERT_GE(before[i], 0);
        ASSERT_GE(after, before[i]);
        (event ? eventWakeups : receiveWakeups) += after - before[i];
    }
    EXPECT_LE(eventWakeups, WAKEUPS_MAX) << "event thread wake-ups over " << WINDOW.count() << " s at rest";
    EXPECT_EQ(receiveWakeups, 0) << "receive thread wake-ups over " << WINDOW.count() << " s at rest";
}

} // namespace
