/* zephc_sub: subscribes to topic "Messages" (Message, keyed by id,
 * reliable, keep last 8) and prints every sample it takes as
 * "sample id=I count=C text=T", a disposed instance as "disposed", and
 * "matched N" whenever the number of matched writers changes; "reader G"
 * once its reader is made (G its GUID as the monitoring library names the
 * reader: "0xH,0xA,0xI:0xE"). Runs until
 * SIGINT/SIGTERM, or until --count samples came, or --timeout-ms passed.
 *
 *     zephc_sub [--domain N] [--peer ADDRESS]... [--no-multicast]
 *               [--count N] [--timeout-ms N] [--monitoring]
 *               [--monitoring-period-ms N] [--distlog] [--config FILE]
 *
 * With --distlog it logs its start and stop through the distributed logger
 * (ExampleMonitoring.h). */
#include <stdio.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "ExampleArgs.h"
#include "ExampleMessage.h"
#include "ExampleMonitoring.h"

int main(int argc, char **argv)
{
    zephc::ParticipantOptions options;
    std::vector<std::pair<std::string, std::string>> rest;
    long long count = 0, timeoutMs = 0;
    examples::Observability obs;
    if (!examples::parseCommon(argc, argv, &options, &rest) ||
        !examples::parseObservability("zephc_sub", rest, &obs, &options) ||
        !examples::numberArg(rest, "count", 0, 0, 1LL << 31, &count) ||
        !examples::numberArg(rest, "timeout-ms", 0, 0, 1LL << 31, &timeoutMs)) {
        return 2;
    }
    examples::installStopHandlers();
    zephc::Topic *topic = nullptr;
    auto participant = examples::startMessageParticipant("zephc_sub", options, &topic);
    if (participant == nullptr || !examples::startDistLogger(&obs, *participant)) return 1;
    examples::logInfo(obs, "zephc_sub started");
    const zephc::EndpointQos qos = examples::messageQos();
    std::mutex printing;
    std::atomic<long long> received{0};
    auto onData = [&](zephc::Reader &reader) {
        examples_MessageDataReader *typed = examples_MessageDataReader_narrow(DDS_DataReader_of(&reader));
        examples_MessageSeq samples;
        DDS_SampleInfoSeq infos;
        if (typed == nullptr || !examples_MessageSeq_initialize(&samples) || !DDS_SampleInfoSeq_initialize(&infos)) {
            return;
        }
        /* Empty sequences: the take loans the reader's samples. */
        while (examples_MessageDataReader_take(typed, &samples, &infos, DDS_LENGTH_UNLIMITED, DDS_ANY_SAMPLE_STATE,
                                               DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE) == DDS_RETCODE_OK) {
            std::lock_guard<std::mutex> hold(printing);
            for (int32_t i = 0; i < examples_MessageSeq_get_length(&samples); ++i) {
                const DDS_SampleInfo *info = DDS_SampleInfoSeq_get_reference(&infos, i);
                if (!info->valid_data) {
                    if (info->instance_state == DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE) printf("disposed\n");
                    continue;
                }
                const examples_Message *m = examples_MessageSeq_get_reference(&samples, i);
                printf("sample id=%d count=%u text=%s\n", m->id, m->count, m->text);
                received.fetch_add(1);
            }
            fflush(stdout);
            examples_MessageDataReader_return_loan(typed, &samples, &infos);
        }
        examples_MessageSeq_finalize(&samples);
        DDS_SampleInfoSeq_finalize(&infos);
    };
    zephc::Reader *reader = participant->createReader(topic, qos, onData);
    if (reader == nullptr) {
        fprintf(stderr, "zephc_sub: could not create the reader\n");
        return 1;
    }
    {
        /* Its GUID as the monitoring library names the reader's resource. */
        const zephc::Guid &g = reader->guid();
        std::lock_guard<std::mutex> hold(printing);
        printf("reader 0x%08X,0x%08X,0x%08X:0x%08X\n", g.hostId, g.appId, g.instanceId, g.objectId);
        fflush(stdout);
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
    examples::logInfo(obs, "zephc_sub stopping");
    examples::stopDistLogger(&obs);
    (void)participant->deleteReader(reader);
    (void)participant->deleteTopic(topic);
    examples::letRemovalsGo(obs);
    printf("done %lld\n", received.load());
    return 0;
}
