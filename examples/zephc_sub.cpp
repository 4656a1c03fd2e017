/* zephc_sub: subscribes to topic "Messages" (Message, keyed by id,
 * reliable, keep last 8) and prints every sample it takes as
 * "sample id=I count=C text=T", a disposed instance as "disposed", and
 * "matched N" whenever the number of matched writers changes. Runs until
 * SIGINT/SIGTERM, or until --count samples came, or --timeout-ms passed.
 *
 *     zephc_sub [--domain N] [--peer ADDRESS]... [--no-multicast]
 *               [--count N] [--timeout-ms N] */
#include <stdio.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "ExampleArgs.h"
#include "ExampleTypes.h"

int main(int argc, char **argv)
{
    zephc::ParticipantOptions options;
    std::vector<std::pair<std::string, std::string>> rest;
    long long count = 0, timeoutMs = 0;
    if (!examples::parseCommon(argc, argv, &options, &rest) ||
        !examples::numberArg(rest, "count", 0, 0, 1LL << 31, &count) ||
        !examples::numberArg(rest, "timeout-ms", 0, 0, 1LL << 31, &timeoutMs)) {
        return 2;
    }
    examples::installStopHandlers();
    zephc::Topic *topic = nullptr;
    auto participant = examples::startMessageParticipant("zephc_sub", options, &topic);
    if (participant == nullptr) return 1;
    const zephc::EndpointQos qos = examples::messageQos();
    std::mutex printing;
    std::atomic<long long> received{0};
    auto onData = [&](zephc::Reader &reader) {
        reader.take([&](const zephc::SampleInfo &info, const void *data) {
            std::lock_guard<std::mutex> hold(printing);
            if (!info.validData) {
                if (info.instanceState == zephc::InstanceState::Disposed) printf("disposed\n");
                return;
            }
            const auto *m = static_cast<const examples::Message *>(data);
            printf("sample id=%d count=%u text=%s\n", m->id, m->count, m->text);
            fflush(stdout);
            received.fetch_add(1);
        });
    };
    zephc::Reader *reader = participant->createReader(topic, qos, onData);
    if (reader == nullptr) {
        fprintf(stderr, "zephc_sub: could not create the reader\n");
        return 1;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int32_t matched = 0;
    while (!examples::g_stop.load() && (count == 0 || received.load() < count) &&
           (timeoutMs == 0 || std::chrono::steady_clock::now() < deadline)) {
        const int32_t now = reader->subscriptionMatched().current;
        if (now != matched) {
            std::lock_guard<std::mutex> hold(printing);
            printf("matched %d\n", now);
            fflush(stdout);
            matched = now;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    printf("done %lld\n", received.load());
    return 0;
}
