/* zephc_cyclone_viewer: a Cyclone DDS subscriber of the monitoring topics
 * and the distributed logger's messages, for the demonstration
 * (scripts/demo.sh). Its types come from IDL printed from our TypeCodes
 * and compiled by Cyclone's idlc; it registers them under the names our
 * libraries register, reads with the QoS our viewer reads with, and prints
 * what it takes in the viewer's format (ViewerFormat.h), so that the two
 * outputs compare line for line. It also prints "cyclone matched TOPIC N"
 * when the number of writers it matched on a topic changes, and "cyclone
 * refused TOPIC: REASON" for a topic Cyclone DDS does not let it read.
 *
 *     zephc_cyclone_viewer DOMAIN
 *
 * Runs until SIGINT or SIGTERM, or until the process that started it is
 * gone (a script stopped hard leaves no viewer behind); then it takes what
 * its readers still hold, prints "cyclone done" and deletes its
 * participant. The peers and interfaces come from CYCLONEDDS_URI. A C
 * program of the other DDS: it links none of our libraries. */
#include <signal.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "ViewerFormat.h"
#include "dds/dds.h"
#include "demo_dist_logger_types.h"
#include "demo_monitoring_types.h"

static volatile sig_atomic_t g_stop = 0;

static void onStop(int signalNumber)
{
    (void)signalNumber;
    g_stop = 1;
}

/* ---- Printing -------------------------------------------------------------- */

static void printApplicationEvent(const DDS_Monitoring_Event *e)
{
    const DDS_Monitoring_ApplicationEvent *app = &e->value._u.application;
    char classBuffer[16];
    const unsigned long long epoch = (unsigned long long)e->info.epoch_resource;
    if (app->resource_update != NULL) {
        const DDS_Monitoring_ResourceUpdate *u = app->resource_update;
        switch ((int)u->_d) {
        case VIEWER_UPDATE_CREATION: {
            const DDS_Monitoring_NewResourceUpdate *n = &u->_u.new_resource;
            printf(VIEWER_EVENT_CREATE, VIEWER_GUID_ARGS(n->guid),
                   viewer_classText(n->class_id, classBuffer, sizeof(classBuffer)), VIEWER_GUID_ARGS(n->owner_guid),
                   n->name, epoch);
            return;
        }
        case VIEWER_UPDATE_DELETION: printf(VIEWER_EVENT_DELETE, VIEWER_GUID_ARGS(u->_u.delete_resource.guid), epoch); return;
        case VIEWER_UPDATE_CHANGE: printf(VIEWER_EVENT_CHANGE, VIEWER_GUID_ARGS(u->_u.change_resource.guid), epoch); return;
        default: break;
        }
    }
    if (app->resource_registry != NULL) {
        printf(VIEWER_EVENT_REGISTRY, (unsigned)app->resource_registry->resources._length, e->info.is_snapshot ? 1 : 0);
        return;
    }
    printf(VIEWER_EVENT_METRIC, VIEWER_GUID_ARGS(e->resource_guid), "applications", e->info.is_snapshot ? 1 : 0);
}

static void printEvent(const void *sample)
{
    const DDS_Monitoring_Event *e = sample;
    char classBuffer[16];
    if (e->value._d == VIEWER_CLASS_APPLICATION) {
        printApplicationEvent(e);
        return;
    }
    printf(VIEWER_EVENT_METRIC, VIEWER_GUID_ARGS(e->resource_guid),
           viewer_classText(e->value._d, classBuffer, sizeof(classBuffer)), e->info.is_snapshot ? 1 : 0);
}

static void printPeriodic(const void *sample)
{
    const DDS_Monitoring_Periodic *p = sample;
    char classBuffer[16];
    printf(VIEWER_PERIODIC, VIEWER_GUID_ARGS(p->resource_guid),
           viewer_classText(p->value._d, classBuffer, sizeof(classBuffer)));
    if ((uint32_t)p->value._d == VIEWER_CLASS_DATA_WRITER) {
        const DDS_Monitoring_DataWriterCacheStatus *cache = VIEWER_SERIES_LAST(p->value._u.data_writer, status_cache);
        const DDS_Monitoring_DataWriterProtocolStatus *protocol =
            VIEWER_SERIES_LAST(p->value._u.data_writer, status_protocol);
        if (cache != NULL) printf(VIEWER_PERIODIC_SAMPLE_COUNT, (long long)cache->sample_count);
        if (protocol != NULL) printf(VIEWER_PERIODIC_PUSHED_SAMPLE_COUNT, (long long)protocol->pushed_sample_count);
    }
    putchar('\n');
}

static void printLoggingMessage(const DDS_Monitoring_LoggingMessage *m)
{
    char text[1024];
    printf(VIEWER_LOGGING, (unsigned long long)m->sn, (unsigned)m->facility, (int)m->severity,
           viewer_lineText(m->message, text, sizeof(text)));
}

static void printLogging(const void *sample)
{
    const DDS_Monitoring_Logging *l = sample;
    uint32_t i;
    if (l->update != NULL) {
        for (i = 0; i < l->update->_length; ++i) printLoggingMessage(&l->update->_buffer[i]);
    }
    if (l->snapshot != NULL) {
        for (i = 0; i < l->snapshot->_length; ++i) printLoggingMessage(&l->snapshot->_buffer[i]);
    }
}

static void printLogMessage(const void *sample)
{
    const ORX_DL_LogMessage *m = sample;
    char category[600];
    char text[4200];
    printf(VIEWER_LOGMESSAGE, m->hostAndAppId.rtps_host_id, m->hostAndAppId.rtps_app_id, m->level,
           (long long)m->messageId, viewer_lineText(m->category, category, sizeof(category)),
           viewer_lineText(m->message, text, sizeof(text)));
}

/* ---- Readers ---------------------------------------------------------------- */

/* One topic: its name, the type name our libraries register it under, the
 * peer's descriptor, the reliability and durability of our writers, and
 * its printer. */
struct ViewedTopic {
    const char *topic;
    const char *typeName;
    const dds_topic_descriptor_t *descriptor;
    dds_reliability_kind_t reliability;
    dds_durability_kind_t durability;
    void (*print)(const void *sample);
};

static const struct ViewedTopic VIEWED_TOPICS[] = {
    {"DCPSEventStatusMonitoring", "dds::monitoring::Event", &DDS_Monitoring_Event_desc, DDS_RELIABILITY_RELIABLE,
     DDS_DURABILITY_VOLATILE, printEvent},
    {"DCPSPeriodicStatusMonitoring", "dds::monitoring::Periodic", &DDS_Monitoring_Periodic_desc,
     DDS_RELIABILITY_BEST_EFFORT, DDS_DURABILITY_VOLATILE, printPeriodic},
    {"DCPSLoggingStatusMonitoring", "dds::monitoring::Logging", &DDS_Monitoring_Logging_desc, DDS_RELIABILITY_RELIABLE,
     DDS_DURABILITY_VOLATILE, printLogging},
    {"orx/distlog", "com::orx::dl::LogMessage", &ORX_DL_LogMessage_desc, DDS_RELIABILITY_RELIABLE,
     DDS_DURABILITY_TRANSIENT_LOCAL, printLogMessage},
};
#define VIEWED_COUNT (sizeof(VIEWED_TOPICS) / sizeof(VIEWED_TOPICS[0]))

/* The descriptors with our type names: Cyclone matches a writer without
 * type information by its type name. The descriptor's members are const,
 * so each copy is made in plain storage, its name pointer written there. */
static union {
    dds_topic_descriptor_t descriptor;
    unsigned char bytes[sizeof(dds_topic_descriptor_t)];
} g_descriptors[VIEWED_COUNT];

static dds_entity_t createReader(dds_entity_t participant, size_t i)
{
    const struct ViewedTopic *v = &VIEWED_TOPICS[i];
    memcpy(g_descriptors[i].bytes, v->descriptor, sizeof(dds_topic_descriptor_t));
    memcpy(g_descriptors[i].bytes + offsetof(dds_topic_descriptor_t, m_typename), &v->typeName, sizeof(v->typeName));
    const dds_entity_t topic = dds_create_topic(participant, &g_descriptors[i].descriptor, v->topic, NULL, NULL);
    if (topic < 0) return topic;
    dds_qos_t *qos = dds_create_qos();
    dds_qset_reliability(qos, v->reliability, DDS_SECS(10));
    dds_qset_durability(qos, v->durability);
    dds_qset_history(qos, DDS_HISTORY_KEEP_ALL, 0);
    /* The types are mutable: Cyclone reads them in XCDR2 alone. */
    const dds_data_representation_id_t xcdr2 = DDS_DATA_REPRESENTATION_XCDR2;
    dds_qset_data_representation(qos, 1, &xcdr2);
    const dds_entity_t reader = dds_create_reader(participant, topic, qos, NULL);
    dds_delete_qos(qos);
    return reader;
}

/* Takes and prints what the reader holds. */
static void takeAll(dds_entity_t reader, const struct ViewedTopic *v)
{
    void *samples[16];
    dds_sample_info_t infos[16];
    for (;;) {
        memset(samples, 0, sizeof(samples));
        const int32_t n = dds_take(reader, samples, infos, 16, 16);
        if (n <= 0) return;
        for (int32_t i = 0; i < n; ++i) {
            if (infos[i].valid_data) v->print(samples[i]);
        }
        (void)dds_return_loan(reader, samples, n);
    }
}

static void takeEvery(const dds_entity_t *readers)
{
    for (size_t i = 0; i < VIEWED_COUNT; ++i) {
        if (readers[i] >= 0) takeAll(readers[i], &VIEWED_TOPICS[i]);
    }
}

static void reportMatches(const dds_entity_t *readers, int32_t *matched)
{
    for (size_t i = 0; i < VIEWED_COUNT; ++i) {
        dds_subscription_matched_status_t status;
        if (readers[i] < 0 || dds_get_subscription_matched_status(readers[i], &status) != DDS_RETCODE_OK) continue;
        if ((int32_t)status.current_count != matched[i]) {
            matched[i] = (int32_t)status.current_count;
            printf("cyclone matched %s %d\n", VIEWED_TOPICS[i].topic, matched[i]);
        }
    }
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s DOMAIN\n", argv[0]);
        return 2;
    }
    char *end = NULL;
    const long domain = strtol(argv[1], &end, 10);
    if (end == argv[1] || *end != '\0' || domain < 0 || domain > 232) {
        fprintf(stderr, "%s: no domain id (0 to 232): %s\n", argv[0], argv[1]);
        return 2;
    }
    const pid_t parent = getppid();
    signal(SIGINT, onStop);
    signal(SIGTERM, onStop);
    const dds_entity_t participant = dds_create_participant((dds_domainid_t)domain, NULL, NULL);
    if (participant < 0) {
        fprintf(stderr, "cyclone_viewer: no participant: %s\n", dds_strretcode(participant));
        return 1;
    }
    dds_entity_t readers[VIEWED_COUNT];
    int32_t matched[VIEWED_COUNT] = {0};
    for (size_t i = 0; i < VIEWED_COUNT; ++i) {
        readers[i] = createReader(participant, i);
        /* Cyclone DDS refuses topic names that begin with "DCPS", the
         * prefix of its built-in topics: it says so and reads the rest. */
        if (readers[i] < 0) printf("cyclone refused %s: %s\n", VIEWED_TOPICS[i].topic, dds_strretcode(readers[i]));
    }
    printf("cyclone ready\n");
    fflush(stdout);
    while (!g_stop && getppid() == parent) {
        reportMatches(readers, matched);
        takeEvery(readers);
        fflush(stdout);
        dds_sleepfor(DDS_MSECS(20));
    }
    takeEvery(readers);
    printf("cyclone done\n");
    (void)dds_delete(participant);
    return 0;
}
