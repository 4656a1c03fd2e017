/* scale_peer: one participant of the scale bench (bench/scale_bench.sh),
 * with writers and readers of the examples' keyed Message type, reliable,
 * keep last 1, that match remote endpoints only. It prints
 *   created MS
 * once its participant, writers and readers exist, and
 *   matched MS
 * once every writer and reader has matched all the remote endpoints its
 * layout gives it (MS: milliseconds since --start-ns, the wall clock in ns
 * at which the bench started the processes; "unmatched W/R" after
 * --timeout-ms instead, W and R the endpoints still short of their
 * count), and then sleeps without waking until SIGINT or SIGTERM, so that
 * the bench can read its memory and CPU at rest.
 *
 *     scale_peer --index I --count N --start-ns T [--writers W]
 *                [--readers R] [--layout scale|own|pair]
 *                [--timeout-ms MS] [--service-request 0|1]
 *                [--domain D] [--peer ADDRESS]... [--no-multicast]
 *
 * Layouts (W and R default to 10):
 *   scale  the first half of the writers and readers on topics "Shared<k>"
 *          that every process has, the rest on topics of their own:
 *          writer k on "Own<I>_<k>", reader k on "Own<I+1 mod N>_<k>"
 *          (each own topic has one remote reader, in the process before);
 *   own    every endpoint on a topic no other endpoint has (nothing to
 *          match: the memory of endpoints alone);
 *   pair   two processes: process 0's W writers on "Pair<k>", process 1's
 *          R readers on the same topics, one matched pair a topic. */
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <time.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "ExampleArgs.h"
#include "ExampleMessage.h"

namespace {

struct Layout {
    std::vector<std::string> writerTopics;
    std::vector<std::string> readerTopics;
    std::vector<int32_t> writerCounts; /* remote readers each writer matches */
    std::vector<int32_t> readerCounts;
};

bool makeLayout(const std::string &kind, long long index, long long count, long long writers, long long readers,
                Layout *out)
{
    const std::string me = std::to_string(index);
    const std::string next = std::to_string(count > 0 ? (index + 1) % count : 0);
    if (kind == "scale") {
        const int32_t own = count > 1 ? 1 : 0;
        for (long long k = 0; k < writers; ++k) {
            const bool shared = k < writers / 2;
            out->writerTopics.push_back(shared ? "Shared" + std::to_string(k) : "Own" + me + "_" + std::to_string(k));
            out->writerCounts.push_back(shared ? (int32_t)(count - 1) : own);
        }
        for (long long k = 0; k < readers; ++k) {
            const bool shared = k < readers / 2;
            out->readerTopics.push_back(shared ? "Shared" + std::to_string(k) : "Own" + next + "_" + std::to_string(k));
            out->readerCounts.push_back(shared ? (int32_t)(count - 1) : own);
        }
        return true;
    }
    if (kind == "own") {
        for (long long k = 0; k < writers; ++k) {
            out->writerTopics.push_back("Own" + me + "_w" + std::to_string(k));
            out->writerCounts.push_back(0);
        }
        for (long long k = 0; k < readers; ++k) {
            out->readerTopics.push_back("Own" + me + "_r" + std::to_string(k));
            out->readerCounts.push_back(0);
        }
        return true;
    }
    if (kind == "pair" && count == 2) {
        for (long long k = 0; index == 0 && k < writers; ++k) {
            out->writerTopics.push_back("Pair" + std::to_string(k));
            out->writerCounts.push_back(1);
        }
        for (long long k = 0; index == 1 && k < readers; ++k) {
            out->readerTopics.push_back("Pair" + std::to_string(k));
            out->readerCounts.push_back(1);
        }
        return true;
    }
    return false;
}

long long wallNs()
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

/* The writers and readers still short of their remote matches. */
std::pair<int32_t, int32_t> shortOfMatches(const std::vector<zephc::Writer *> &writers,
                                           const std::vector<zephc::Reader *> &readers, const Layout &layout)
{
    std::pair<int32_t, int32_t> missing{0, 0};
    for (size_t k = 0; k < writers.size(); ++k) {
        if (writers[k]->publicationMatched().current < layout.writerCounts[k]) ++missing.first;
    }
    for (size_t k = 0; k < readers.size(); ++k) {
        if (readers[k]->subscriptionMatched().current < layout.readerCounts[k]) ++missing.second;
    }
    return missing;
}

} // namespace

int main(int argc, char **argv)
{
    zephc::ParticipantOptions options;
    options.matchOwnEndpoints = false;
    std::vector<std::pair<std::string, std::string>> rest;
    long long index = 0, count = 1, startNs = 0, writers = 10, readers = 10, timeoutMs = 120000, serviceRequest = 1;
    if (!examples::parseCommon(argc, argv, &options, &rest) ||
        !examples::numberArg(rest, "index", 0, 0, 10000, &index) ||
        !examples::numberArg(rest, "count", 1, 1, 10000, &count) ||
        !examples::numberArg(rest, "start-ns", 0, 0, 1LL << 62, &startNs) ||
        !examples::numberArg(rest, "writers", 10, 0, 100000, &writers) ||
        !examples::numberArg(rest, "readers", 10, 0, 100000, &readers) ||
        !examples::numberArg(rest, "timeout-ms", 120000, 1, 1LL << 31, &timeoutMs) ||
        !examples::numberArg(rest, "service-request", 1, 0, 1, &serviceRequest)) {
        return 2;
    }
    Layout layout;
    if (!makeLayout(examples::textArg(rest, "layout", "scale"), index, count, writers, readers, &layout)) {
        fprintf(stderr, "scale_peer: --layout takes scale, own or pair (pair: --count 2)\n");
        return 2;
    }
    if (startNs == 0) startNs = wallNs();
    options.serviceRequestChannel = serviceRequest != 0;
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr); /* every thread: sigwait below takes them */
    auto participant = zephc::Participant::create(options);
    if (participant == nullptr || examples_MessageTypeSupport_register_type(DDS_DomainParticipant_of(participant.get()),
                                                                            "Message") != DDS_RETCODE_OK) {
        fprintf(stderr, "scale_peer: could not start the participant\n");
        return 1;
    }
    zephc::EndpointQos qos;
    std::vector<zephc::Writer *> ws;
    std::vector<zephc::Reader *> rs;
    std::map<std::string, zephc::Topic *> topics;
    auto topicOf = [&](const std::string &name) {
        zephc::Topic *&topic = topics[name];
        if (topic == nullptr) topic = participant->createTopic(name, "Message");
        return topic;
    };
    for (const std::string &name : layout.writerTopics) {
        zephc::Topic *topic = topicOf(name);
        ws.push_back(topic != nullptr ? participant->createWriter(topic, qos) : nullptr);
        if (ws.back() == nullptr) {
            fprintf(stderr, "scale_peer: writer %zu on %s failed\n", ws.size() - 1, name.c_str());
            return 1;
        }
    }
    for (const std::string &name : layout.readerTopics) {
        zephc::Topic *topic = topicOf(name);
        rs.push_back(topic != nullptr ? participant->createReader(topic, qos) : nullptr);
        if (rs.back() == nullptr) {
            fprintf(stderr, "scale_peer: reader %zu on %s failed\n", rs.size() - 1, name.c_str());
            return 1;
        }
    }
    printf("created %.1f\n", (double)(wallNs() - startNs) / 1e6);
    const long long deadline = startNs + timeoutMs * 1000000LL;
    std::pair<int32_t, int32_t> missing = shortOfMatches(ws, rs, layout);
    while ((missing.first != 0 || missing.second != 0) && wallNs() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        missing = shortOfMatches(ws, rs, layout);
    }
    if (missing.first == 0 && missing.second == 0) {
        printf("matched %.1f\n", (double)(wallNs() - startNs) / 1e6);
    } else {
        printf("unmatched %d/%d after %.1f\n", missing.first, missing.second, (double)(wallNs() - startNs) / 1e6);
    }
    fflush(stdout);
    int stop = 0;
    sigwait(&stops, &stop);
    return 0;
}
