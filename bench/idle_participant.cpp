/* idle_participant: one zephc participant with a writer and a reader on
 * each of --topics topics (default 10) of the examples' keyed Message type
 * ("Idle0", "Idle1", ...; reliable, keep last 8), each writer writing one
 * sample, then nothing until SIGINT/SIGTERM or --seconds (default 3600).
 * Prints "ready" once every endpoint is made and written; with --peers N,
 * once every writer also matched N readers of other processes.
 * bench/idle_footprint.sh reads its CPU time and RSS at rest, beside
 * idle_cyclone's.
 *
 *     idle_participant [--domain N] [--peer ADDRESS]... [--no-multicast]
 *                      [--topics N] [--peers N] [--seconds N] */
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <time.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ExampleArgs.h"
#include "ExampleTypes.h"

namespace {

bool makeEndpoints(zephc::Participant &participant, long long topics, std::vector<zephc::Writer *> *writers)
{
    if (!participant.registerType("Message", examples::messagePlugin())) return false;
    const zephc::EndpointQos qos = examples::messageQos();
    for (long long i = 0; i < topics; ++i) {
        zephc::Topic *topic = participant.createTopic("Idle" + std::to_string(i), "Message");
        zephc::Writer *writer = topic == nullptr ? nullptr : participant.createWriter(topic, qos);
        if (writer == nullptr || participant.createReader(topic, qos) == nullptr) return false;
        examples::Message m;
        m.id = (int32_t)i;
        if (!writer->write(&m)) return false;
        writers->push_back(writer);
    }
    return true;
}

/* Each writer matches its own participant's reader and one of each peer. */
void waitForPeers(const std::vector<zephc::Writer *> &writers, long long peers)
{
    for (zephc::Writer *writer : writers) {
        while (writer->publicationMatched().current < 1 + peers) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    zephc::ParticipantOptions options;
    std::vector<std::pair<std::string, std::string>> rest;
    long long topics = 0, peers = 0, seconds = 0;
    if (!examples::parseCommon(argc, argv, &options, &rest) ||
        !examples::numberArg(rest, "topics", 10, 0, 1000, &topics) ||
        !examples::numberArg(rest, "peers", 0, 0, 100, &peers) ||
        !examples::numberArg(rest, "seconds", 3600, 1, 86400, &seconds)) {
        return 2;
    }
    /* Blocked here, so in every thread the participant starts: the main
     * thread waits for them without waking up in between. */
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    auto participant = zephc::Participant::create(options);
    std::vector<zephc::Writer *> writers;
    if (participant == nullptr || !makeEndpoints(*participant, topics, &writers)) {
        fprintf(stderr, "idle_participant: could not make the participant and its endpoints\n");
        return 1;
    }
    waitForPeers(writers, peers);
    printf("ready\n");
    fflush(stdout);
    /* A debugger's or tracer's attach interrupts the wait: it goes on to
     * the end. */
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (auto left = end - std::chrono::steady_clock::now(); left.count() > 0;
         left = end - std::chrono::steady_clock::now()) {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        const struct timespec atRest = {(time_t)(ns / 1000000000), (long)(ns % 1000000000)};
        if (sigtimedwait(&stop, nullptr, &atRest) >= 0 || errno != EINTR) break;
    }
    return 0;
}
