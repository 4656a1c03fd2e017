/* zephc_viewer: a collecting service of the monitoring topics and a reader
 * of the distributed logger's messages. Its participant announces the
 * collecting-service kind, so that the monitoring library of every
 * application in the domain lets it in and writes Periodic samples while it
 * is there; it reads "DCPSEventStatusMonitoring",
 * "DCPSPeriodicStatusMonitoring", "DCPSLoggingStatusMonitoring" and
 * "orx/distlog" and prints one line per sample (one per log message of a
 * Logging sample) in the format of ViewerFormat.h, until SIGINT/SIGTERM or
 * --timeout-ms.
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
#include "ViewerFormat.h"
#include "dist_logger/dataModel/DistLoggerPlugin.h"
#include "dist_logger/logger/DDSEntities.h"
#include "monitoring/dataModel/EventPlugin.h"
#include "monitoring/dataModel/LoggingPlugin.h"
#include "monitoring/dataModel/PeriodicPlugin.h"

namespace {

/* ---- Printing ------------------------------------------------------------- */

void printApplicationEvent(const DDS_Monitoring_Event &e)
{
    const DDS_Monitoring_ApplicationEvent &app = e.value._u.application;
    char classBuffer[16];
    if (app.resource_update != nullptr) {
        const DDS_Monitoring_ResourceUpdate &u = *app.resource_update;
        const unsigned long long epoch = (unsigned long long)e.info.epoch_resource;
        switch ((int32_t)u._d) {
        case VIEWER_UPDATE_CREATION: {
            const DDS_Monitoring_NewResourceUpdate &n = u._u.new_resource;
            printf(VIEWER_EVENT_CREATE, VIEWER_GUID_ARGS(n.guid),
                   viewer_classText(n.class_id, classBuffer, sizeof(classBuffer)), VIEWER_GUID_ARGS(n.owner_guid),
                   n.name != nullptr ? n.name : "", epoch);
            return;
        }
        case VIEWER_UPDATE_DELETION: printf(VIEWER_EVENT_DELETE, VIEWER_GUID_ARGS(u._u.delete_resource.guid), epoch); return;
        case VIEWER_UPDATE_CHANGE: printf(VIEWER_EVENT_CHANGE, VIEWER_GUID_ARGS(u._u.change_resource.guid), epoch); return;
        default: break;
        }
    }
    if (app.resource_registry != nullptr) {
        printf(VIEWER_EVENT_REGISTRY,
               (unsigned)DDS_Monitoring_ResourceReferenceSeq_get_length(&app.resource_registry->resources),
               e.info.is_snapshot ? 1 : 0);
        return;
    }
    printf(VIEWER_EVENT_METRIC, VIEWER_GUID_ARGS(e.resource_guid), "applications", e.info.is_snapshot ? 1 : 0);
}

void printEvent(const DDS_Monitoring_Event &e)
{
    if ((uint32_t)e.value._d == VIEWER_CLASS_APPLICATION) {
        printApplicationEvent(e);
        return;
    }
    char classBuffer[16];
    printf(VIEWER_EVENT_METRIC, VIEWER_GUID_ARGS(e.resource_guid),
           viewer_classText((uint32_t)e.value._d, classBuffer, sizeof(classBuffer)), e.info.is_snapshot ? 1 : 0);
}

void printPeriodic(const DDS_Monitoring_Periodic &p)
{
    char classBuffer[16];
    printf(VIEWER_PERIODIC, VIEWER_GUID_ARGS(p.resource_guid),
           viewer_classText((uint32_t)p.value._d, classBuffer, sizeof(classBuffer)));
}

void printLoggingMessage(const DDS_Monitoring_LoggingMessage &m)
{
    char text[1024];
    printf(VIEWER_LOGGING, (unsigned long long)m.sn, (unsigned)m.facility, (int)m.severity,
           viewer_lineText(m.message, text, sizeof(text)));
}

void printLogging(const DDS_Monitoring_Logging &l)
{
    if (l.update != nullptr) {
        for (int32_t i = 0; i < DDS_Monitoring_LogReferenceSeq_get_length(l.update); ++i) {
            const DDS_Monitoring_LoggingMessage *m = *DDS_Monitoring_LogReferenceSeq_get_reference(l.update, i);
            if (m != nullptr) printLoggingMessage(*m);
        }
    }
    if (l.snapshot != nullptr) {
        for (int32_t i = 0; i < DDS_Monitoring_LoggingMessageSeq_get_length(l.snapshot); ++i) {
            printLoggingMessage(*DDS_Monitoring_LoggingMessageSeq_get_reference(l.snapshot, i));
        }
    }
}

void printLogMessage(const ORX_DL_LogMessage &m)
{
    char category[600];
    char text[4200];
    printf(VIEWER_LOGMESSAGE, m.hostAndAppId.rtps_host_id, m.hostAndAppId.rtps_app_id, m.level,
           (long long)m.messageId, viewer_lineText(m.category, category, sizeof(category)),
           viewer_lineText(m.message, text, sizeof(text)));
}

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
                if (DDS_SampleInfoSeq_get_reference(&infos, i)->valid_data) PRINT(*T##Seq_get_reference(&samples, i)); \
            }                                                                                                          \
            T##DataReader_return_loan(reader, &samples, &infos);                                                       \
        }                                                                                                              \
        T##Seq_finalize(&samples);                                                                                     \
        DDS_SampleInfoSeq_finalize(&infos);                                                                            \
    }
VIEWER_TAKE_FUNCTION(takeEvents, DDS_Monitoring_Event, printEvent)
VIEWER_TAKE_FUNCTION(takePeriodics, DDS_Monitoring_Periodic, printPeriodic)
VIEWER_TAKE_FUNCTION(takeLoggings, DDS_Monitoring_Logging, printLogging)
VIEWER_TAKE_FUNCTION(takeLogMessages, ORX_DL_LogMessage, printLogMessage)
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
};
/* The monitoring writers' QoS (Periodic best effort, Event and Logging
 * reliable, all volatile) and the logger's (reliable, transient local);
 * every reader keeps all. */
const ViewedTopic VIEWED_TOPICS[] = {
    {DDS_MONITORING_EVENT_TOPIC_NAME, DDS_MONITORING_EVENT_TYPE_NAME, DDS_Monitoring_EventTypeSupport_register_type,
     zephc::Reliability::Reliable, zephc::Durability::Volatile, takeEvents},
    {DDS_MONITORING_PERIODIC_TOPIC_NAME, DDS_MONITORING_PERIODIC_TYPE_NAME,
     DDS_Monitoring_PeriodicTypeSupport_register_type, zephc::Reliability::BestEffort, zephc::Durability::Volatile,
     takePeriodics},
    {DDS_MONITORING_LOGGING_TOPIC_NAME, DDS_MONITORING_LOGGING_TYPE_NAME,
     DDS_Monitoring_LoggingTypeSupport_register_type, zephc::Reliability::Reliable, zephc::Durability::Volatile,
     takeLoggings},
    {ORX_DL_LOG_TOPIC_NAME, ORX_DL_LOG_MESSAGE_TYPE_NAME, ORX_DL_LogMessageTypeSupport_register_type,
     zephc::Reliability::Reliable, zephc::Durability::TransientLocal, takeLogMessages},
};

/* The readers of VIEWED_TOPICS, in its order; false (printed) on failure. */
bool createReaders(zephc::Participant &participant, DDS_DataReader **readers)
{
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
        zephc::Reader *reader = topic != nullptr ? participant.createReader(topic, qos) : nullptr;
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
    auto participant = zephc::Participant::create(options);
    DDS_DataReader *readers[sizeof(VIEWED_TOPICS) / sizeof(VIEWED_TOPICS[0])] = {};
    if (participant == nullptr || !createReaders(*participant, readers)) {
        fprintf(stderr, "zephc_viewer: could not start\n");
        return 1;
    }
    printf("viewer ready kind=%lld\n", kind);
    fflush(stdout);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!examples::g_stop.load() && (timeoutMs == 0 || std::chrono::steady_clock::now() < deadline)) {
        for (size_t i = 0; i < sizeof(readers) / sizeof(readers[0]); ++i) VIEWED_TOPICS[i].take(readers[i]);
        fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (size_t i = 0; i < sizeof(readers) / sizeof(readers[0]); ++i) VIEWED_TOPICS[i].take(readers[i]);
    printf("viewer done\n");
    return 0;
}
