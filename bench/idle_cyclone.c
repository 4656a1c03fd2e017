/* idle_cyclone: idle_participant's counterpart on Eclipse Cyclone DDS (a
 * comparison peer only; its C API and idlc): one participant with a writer
 * and a reader on each of TOPICS topics of the keyed Message type
 * ("Idle0", "Idle1", ...; reliable, keep last 8), each writer writing one
 * sample, then nothing until SIGINT/SIGTERM or SECONDS. Prints "ready"
 * once every endpoint is made and written; with PEERS > 0, once every
 * writer also matched PEERS readers of other processes.
 *
 *     idle_cyclone DOMAIN [TOPICS [PEERS [SECONDS]]]
 *
 * Configuration (interfaces, peers) comes from CYCLONEDDS_URI as usual. */
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "dds/dds.h"
#include "ExampleTypes.h"

#define TOPICS_MAX 1000

static int makeEndpoints(dds_entity_t participant, int topics, dds_entity_t *writers)
{
    dds_qos_t *qos = dds_create_qos();
    dds_qset_reliability(qos, DDS_RELIABILITY_RELIABLE, DDS_SECS(1));
    dds_qset_history(qos, DDS_HISTORY_KEEP_LAST, 8);
    for (int i = 0; i < topics; ++i) {
        char name[32];
        snprintf(name, sizeof(name), "Idle%d", i);
        dds_entity_t topic = dds_create_topic(participant, &Message_desc, name, qos, NULL);
        writers[i] = topic < 0 ? topic : dds_create_writer(participant, topic, qos, NULL);
        if (writers[i] < 0 || dds_create_reader(participant, topic, qos, NULL) < 0) return 0;
        Message m = {.id = i, .count = 0, .text = {0}};
        if (dds_write(writers[i], &m) < 0) return 0;
    }
    dds_delete_qos(qos);
    return 1;
}

/* Each writer matches its own participant's reader and one of each peer. */
static void waitForPeers(const dds_entity_t *writers, int topics, int peers)
{
    const struct timespec step = {0, 10 * 1000 * 1000};
    for (int i = 0; i < topics; ++i) {
        dds_publication_matched_status_t status;
        while (dds_get_publication_matched_status(writers[i], &status) == 0 && (int)status.current_count < 1 + peers) {
            nanosleep(&step, NULL);
        }
    }
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: idle_cyclone DOMAIN [TOPICS [PEERS [SECONDS]]]\n");
        return 2;
    }
    const int domain = atoi(argv[1]);
    const int topics = argc > 2 ? atoi(argv[2]) : 10;
    const int peers = argc > 3 ? atoi(argv[3]) : 0;
    const long seconds = argc > 4 ? atol(argv[4]) : 3600;
    if (topics < 0 || topics > TOPICS_MAX || peers < 0 || seconds < 1) return 2;
    /* Blocked before Cyclone starts its threads, as in idle_participant. */
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, NULL);
    dds_entity_t participant = dds_create_participant((dds_domainid_t)domain, NULL, NULL);
    static dds_entity_t writers[TOPICS_MAX];
    if (participant < 0 || !makeEndpoints(participant, topics, writers)) {
        fprintf(stderr, "idle_cyclone: could not make the participant and its endpoints\n");
        return 1;
    }
    waitForPeers(writers, topics, peers);
    printf("ready\n");
    fflush(stdout);
    /* A debugger's or tracer's attach interrupts the wait: it goes on to
     * the end. */
    struct timespec end;
    clock_gettime(CLOCK_MONOTONIC, &end);
    end.tv_sec += seconds;
    for (;;) {
        struct timespec now, left;
        clock_gettime(CLOCK_MONOTONIC, &now);
        left.tv_sec = end.tv_sec - now.tv_sec;
        left.tv_nsec = end.tv_nsec - now.tv_nsec;
        if (left.tv_nsec < 0) {
            left.tv_nsec += 1000000000L;
            --left.tv_sec;
        }
        if (left.tv_sec < 0 || sigtimedwait(&stop, NULL, &left) >= 0 || errno != EINTR) break;
    }
    dds_delete(participant);
    return 0;
}
