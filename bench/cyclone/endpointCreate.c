/* bench/endpointCreate.cpp's figures for one Eclipse Cyclone DDS
 * participant (a test peer only; built from its installed headers, idlc
 * and libddsc): the same steps, types, QoS and output lines. */
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>

#include "ExampleTypes.h"
#include "dds/dds.h"

/* Times the creation of N writers on one topic and then N readers on another, one call after the
   other on the main thread, as elapsed time and as CPU time. The participant, topics and QoS are
   set up before the clocks start, so the figures cover the two creation loops alone. Failures go
   to stderr and end the run before any figure is printed. */
static double nowMs(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

/* Sums user and system time over all threads of the process, so work done on the library's own
   threads counts and the result can exceed the elapsed time. */
static double processCpuMs(void)
{
    struct rusage u;
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s domain [N]\n", argv[0]);
        return 2;
    }
    const int n = argc > 2 ? atoi(argv[2]) : 1000;
    dds_entity_t p = dds_create_participant((dds_domainid_t)atoi(argv[1]), NULL, NULL);
    if (p < 0) {
        fprintf(stderr, "no participant\n");
        return 1;
    }
    dds_entity_t wt = dds_create_topic(p, &Message_desc, "CreateW", NULL, NULL);
    dds_entity_t rt = dds_create_topic(p, &Message_desc, "CreateR", NULL, NULL);
    dds_qos_t *qos = dds_create_qos();
    dds_qset_reliability(qos, DDS_RELIABILITY_RELIABLE, DDS_SECS(1));
    dds_qset_history(qos, DDS_HISTORY_KEEP_LAST, 1);
    dds_delete(dds_create_writer(p, wt, qos, NULL));
    dds_delete(dds_create_reader(p, rt, qos, NULL));

    const double cpu = processCpuMs();
    const double start = nowMs();
    for (int i = 0; i < n; ++i) {
        if (dds_create_writer(p, wt, qos, NULL) < 0) {
            fprintf(stderr, "writer %d failed\n", i + 1);
            return 1;
        }
    }
    for (int i = 0; i < n; ++i) {
        if (dds_create_reader(p, rt, qos, NULL) < 0) {
            fprintf(stderr, "reader %d failed\n", i + 1);
            return 1;
        }
    }
    const double ms = nowMs() - start;
    printf("create_ms %.1f\ncreate_cpu_ms %.1f\n", ms, processCpuMs() - cpu);
    dds_delete_qos(qos);
    /* Deleting the participant also deletes its topics and endpoints, which is why the loops keep
       no handles. */
    dds_delete(p);
    return 0;
}
