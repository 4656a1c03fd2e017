/* zephc_pub: publishes Message samples on topic "Messages" (keyed by id,
 * reliable, keep last 8), one every --period-ms (default 200) for ids
 * 0..3 in turn, until --count samples (default: until SIGINT/SIGTERM).
 * Prints "writer G" once its writer is made (G its GUID as the monitoring
 * library names the writer: "0xH,0xA,0xI:0xE") and "matched N" whenever
 * the number of matched readers changes.
 *
 *     zephc_pub [--domain N] [--peer ADDRESS]... [--no-multicast]
 *               [--count N] [--period-ms N] [--linger-ms N]
 *               [--monitoring] [--monitoring-period-ms N] [--distlog]
 *               [--config FILE] [--warn-every N]
 *
 * With --distlog each sample is also logged ("wrote count=N") through the
 * distributed logger; every --warn-every samples a warning ("count=N: a
 * warning now and then") goes to the middleware's logging and the logger
 * (ExampleMonitoring.h).
 *
 * --linger-ms: how long to keep running after the last sample (default
 * 1000), so that a reliable reader gets every sample before the writer
 * goes. */
#include <stdio.h>
#include <string.h>

#include <chrono>
#include <thread>

#include "ExampleArgs.h"
#include "ExampleMessage.h"
#include "ExampleMonitoring.h"

namespace {

void reportMatch(zephc::Writer &writer, int32_t *last)
{
    const int32_t now = writer.publicationMatched().current;
    if (now != *last) {
        printf("matched %d\n", now);
        fflush(stdout);
        *last = now;
    }
}

/* What the program logs of sample number i. */
void logRound(const examples::Observability &obs, uint32_t i)
{
    char line[64];
    snprintf(line, sizeof(line), "wrote count=%u", i);
    examples::logInfo(obs, line);
    if (examples::warnsInRound(obs, i)) {
        snprintf(line, sizeof(line), "count=%u: a warning now and then", i);
        examples::logWarning(obs, line);
    }
}

} // namespace

int main(int argc, char **argv)
{
    zephc::ParticipantOptions options;
    std::vector<std::pair<std::string, std::string>> rest;
    long long count = 0, periodMs = 0, lingerMs = 0;
    examples::Observability obs;
    if (!examples::parseCommon(argc, argv, &options, &rest) ||
        !examples::parseObservability("zephc_pub", rest, &obs, &options) ||
        !examples::numberArg(rest, "count", 0, 0, 1LL << 31, &count) ||
        !examples::numberArg(rest, "period-ms", 200, 1, 60000, &periodMs) ||
        !examples::numberArg(rest, "linger-ms", 1000, 0, 600000, &lingerMs)) {
        return 2;
    }
    examples::installStopHandlers();
    zephc::Topic *topic = nullptr;
    auto participant = examples::startMessageParticipant("zephc_pub", options, &topic);
    if (participant == nullptr || !examples::startDistLogger(&obs, *participant)) return 1;
    examples::logInfo(obs, "zephc_pub started");
    const zephc::EndpointQos qos = examples::messageQos();
    zephc::Writer *writer = participant->createWriter(topic, qos);
    if (writer == nullptr) {
        fprintf(stderr, "zephc_pub: could not create the writer\n");
        return 1;
    }
    /* Its GUID as the monitoring library names the writer's resource. */
    const zephc::Guid &g = writer->guid();
    printf("writer 0x%08X,0x%08X,0x%08X:0x%08X\n", g.hostId, g.appId, g.instanceId, g.objectId);
    fflush(stdout);
    examples_MessageDataWriter *typed = examples_MessageDataWriter_narrow(DDS_DataWriter_of(writer));
    examples_Message *m = examples_MessageTypeSupport_create_data();
    if (typed == nullptr || m == nullptr) {
        fprintf(stderr, "zephc_pub: could not make the typed writer and its sample\n");
        return 1;
    }
    int32_t matched = 0;
    for (uint32_t i = 1; !examples::g_stop.load() && (count == 0 || i <= (uint64_t)count); ++i) {
        m->id = (int32_t)(i % 4);
        m->count = i;
        snprintf(m->text, EXAMPLES_MESSAGE_TEXT_MAX + 1, "hello %u", i);
        if (examples_MessageDataWriter_write(typed, m, &DDS_HANDLE_NIL) != DDS_RETCODE_OK) {
            fprintf(stderr, "zephc_pub: write %u failed\n", i);
        }
        logRound(obs, i);
        reportMatch(*writer, &matched);
        std::this_thread::sleep_for(std::chrono::milliseconds(periodMs));
    }
    const auto lingerEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(lingerMs);
    while (!examples::g_stop.load() && std::chrono::steady_clock::now() < lingerEnd) {
        reportMatch(*writer, &matched);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    examples_MessageTypeSupport_delete_data(m);
    examples::logInfo(obs, "zephc_pub stopping");
    examples::stopDistLogger(&obs);
    (void)participant->deleteWriter(writer);
    (void)participant->deleteTopic(topic);
    examples::letRemovalsGo(obs);
    printf("done\n");
    return 0;
}
