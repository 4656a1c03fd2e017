/* zephc_viewer: a collecting service of the monitoring topics and a reader
 * of the distributed logger's messages. Its participant announces the
 * collecting-service kind, so that the monitoring library of every
 * application in the domain lets it in and writes Periodic samples while it
 * is there; it reads "DCPSEventStatusMonitoring",
 * "DCPSPeriodicStatusMonitoring", "DCPSLoggingStatusMonitoring" and
 * "orx/distlog" and prints one line per sample (one per log message of a
 * Logging sample) in the format of ViewerFormat.h, until SIGINT/SIGTERM or
 * --timeout-ms. Each monitoring participant whose Event writer matches is
 * a monitored application: the viewer subscribes every metric of its
 * resources with set_metric_subscription_state and prints the reply's
 * code (ViewerCommands.h), so its Periodic samples follow.
 *
 *     zephc_viewer [--domain N] [--peer ADDRESS]... [--no-multicast]
 *                  [--timeout-ms N] [--service-kind K]
 *
 * --service-kind: the kind announced (default 8, the collecting service;
 * 0 shows what an ordinary participant gets). */
#include <stdio.h>

#include <chrono>
#include <thread>

#include "ExampleArgs.h"
#include "ViewerCommands.h"
#include "ViewerPrint.h"
#include "dist_logger/logger/DDSEntities.h"

namespace {

/* ---- Taking --------------------------------------------------------------- */

/* Takes what reader holds and prints each valid sample; the typed
 * operations of one topic type (ORX_TYPED_ENTITIES_DECLARE). */
#define VIEWER_TAKE_FUNCTION(NAME, T, PRINT)                                                                           \
    void NAME(DDS_DataReader *untyped)                                                                                 \
    {                                                                                                                  \
        T##DataReader *reader = T##DataReader_narrow(untyped);                                                         \
        T##Seq samples;                                                                                                \
        DDS_SampleInfoSeq infos;                                                                                       \
        if (reader == nullptr || !T##Seq_initialize(&samples) || !DDS_SampleInfoSeq_initialize(&infos)) return;       \
        while (T##DataReader_take(reader, &samples, &infos, DDS_LENGTH_UNLIMITED, DDS_ANY_SAMPLE_STATE,                \
                                  DDS_ANY_VIEW_STATE, DDS_ANY_INSTANCE_STATE) == DDS_RETCODE_OK) {                     \
            for (int32_t i = 0; i < T##Seq_get_length(&samples); ++i) {                                                \
                if (DDS_SampleInfoSeq_get_reference(&infos, i)->valid_data) PRINT(stdout, *T##Seq_get_reference(&samples, i)); \
            }                                                                                                          \
            T##DataReader_return_loan(reader, &samples, &infos);                                                       \
        }                                                                                                              \
        T##Seq_finalize(&samples);                                                                                     \
        DDS_SampleInfoSeq_finalize(&infos);                                                                            \
    }
VIEWER_TAKE_FUNCTION(takeEvents, DDS_Monitoring_Event, examples::printEvent)
VIEWER_TAKE_FUNCTION(takePeriodics, DDS_Monitoring_Periodic, examples::printPeriodic)
VIEWER_TAKE_FUNCTION(takeLoggings, DDS_Monitoring_Logging, examples::printLogging)
VIEWER_TAKE_FUNCTION(takeLogMessages, ORX_DL_LogMessage, examples::printLogMessage)
#undef VIEWER_TAKE_FUNCTION

/* One topic the viewer reads: its names, its type's registration, the
 * reader's QoS and what takes from it. */
struct ViewedTopic {
    const char *topic;
    const char *type;
    DDS_ReturnCode_t (*registerType)(DDS_DomainParticipant *participant, const char *typeName);
    zephc::Reliability reliability;
    zephc::Durability durability;
    void (*take)(DDS_DataReader *reader);
    /* Its writers are the monitored applications' (the Event topic). */
    bool listsApplications;
};
/* The monitoring writers' QoS (Periodic best effort, Event and Logging
 * reliable, all volatile) and the logger's (reliable, transient local);
 * every reader keeps all. */
const ViewedTopic VIEWED_TOPICS[] = {
    {DDS_MONITORING_EVENT_TOPIC_NAME, DDS_MONITORING_EVENT_TYPE_NAME, DDS_Monitoring_EventTypeSupport_register_type,
     zephc::Reliability::Reliable, zephc::Durability::Volatile, takeEvents, true},
    {DDS_MONITORING_PERIODIC_TOPIC_NAME, DDS_MONITORING_PERIODIC_TYPE_NAME,
     DDS_Monitoring_PeriodicTypeSupport_register_type, zephc::Reliability::BestEffort, zephc::Durability::Volatile,
     takePeriodics, false},
    {DDS_MONITORING_LOGGING_TOPIC_NAME, DDS_MONITORING_LOGGING_TYPE_NAME,
     DDS_Monitoring_LoggingTypeSupport_register_type, zephc::Reliability::Reliable, zephc::Durability::Volatile,
     takeLoggings, false},
    {ORX_DL_LOG_TOPIC_NAME, ORX_DL_LOG_MESSAGE_TYPE_NAME, ORX_DL_LogMessageTypeSupport_register_type,
     zephc::Reliability::Reliable, zephc::Durability::TransientLocal, takeLogMessages, false},
};

/* The readers of VIEWED_TOPICS, in its order; false (printed) on failure. */
bool createReaders(zephc::Participant &participant, examples::MonitoredApplications &applications,
                   DDS_DataReader **readers)
{
    const zephc::SubscriptionMatched listWriter = [&applications](zephc::Reader &,
                                                                  const zephc::SubscriptionMatchedStatus &s) {
        if (s.currentCountChange > 0) applications.noteWriter(s.lastPublicationHandle);
    };
    DDS_DomainParticipant *p = DDS_DomainParticipant_of(&participant);
    size_t i = 0;
    for (const ViewedTopic &v : VIEWED_TOPICS) {
        zephc::Topic *topic = nullptr;
        if (v.registerType(p, v.type) == DDS_RETCODE_OK) topic = participant.createTopic(v.topic, v.type);
        zephc::EndpointQos qos;
        qos.history = zephc::HistoryKind::KeepAll;
        qos.reliability = v.reliability;
        qos.durability = v.durability;
        /* Either representation: the writers offer XCDR1 or XCDR2. */
        qos.dataRepresentation = {zephc::DataRepresentation::Xcdr1, zephc::DataRepresentation::Xcdr2};
        zephc::Reader *reader = nullptr;
        if (topic != nullptr) {
            reader = participant.createReader(topic, qos, {}, v.listsApplications ? listWriter : nullptr);
        }
        if (reader == nullptr) {
            fprintf(stderr, "zephc_viewer: could not read %s\n", v.topic);
            return false;
        }
        readers[i++] = DDS_DataReader_of(reader);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    zephc::ParticipantOptions options;
    std::vector<std::pair<std::string, std::string>> rest;
    long long timeoutMs = 0, kind = 0;
    if (!examples::parseCommon(argc, argv, &options, &rest) ||
        !examples::numberArg(rest, "timeout-ms", 0, 0, 1LL << 31, &timeoutMs) ||
        !examples::numberArg(rest, "service-kind", zephc::SERVICE_KIND_COLLECTING, 0, 0x7FFFFFFF, &kind)) {
        return 2;
    }
    examples::installStopHandlers();
    options.serviceKind = (int32_t)kind;
    /* Made before the participant, which its listeners refer to, and
     * stopped before the participant goes. */
    examples::MonitoredApplications applications;
    auto participant = zephc::Participant::create(options);
    DDS_DataReader *readers[sizeof(VIEWED_TOPICS) / sizeof(VIEWED_TOPICS[0])] = {};
    if (participant == nullptr || !applications.start(*participant) ||
        !createReaders(*participant, applications, readers)) {
        fprintf(stderr, "zephc_viewer: could not start\n");
        applications.stop();
        return 1;
    }
    printf("viewer ready kind=%lld\n", kind);
    fflush(stdout);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!examples::g_stop.load() && (timeoutMs == 0 || std::chrono::steady_clock::now() < deadline)) {
        applications.poll(stdout, std::chrono::steady_clock::now());
        for (size_t i = 0; i < sizeof(readers) / sizeof(readers[0]); ++i) VIEWED_TOPICS[i].take(readers[i]);
        fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (size_t i = 0; i < sizeof(readers) / sizeof(readers[0]); ++i) VIEWED_TOPICS[i].take(readers[i]);
    printf("viewer done\n");
    fflush(stdout);
    applications.stop();
    participant.reset();
    return 0;
}
