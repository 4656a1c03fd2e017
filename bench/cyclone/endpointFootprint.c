/* bench/endpointFootprint.cpp's figures for one Eclipse Cyclone DDS
 * participant (a test peer only; built from its installed headers, idlc
 * and libddsc): the same steps, types, QoS and output lines. */
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "ExampleTypes.h"
#include "dds/dds.h"

/* Measures what writers, readers, matched pairs and held samples add to the process, by taking a
   snapshot of resident and malloc memory before and after each step and dividing the growth by the
   number of things made. The steps in main run in a fixed order: the pair figure subtracts the
   per-writer and per-reader costs found earlier, and everything created stays alive until the end
   so that later baselines include it. Only the held-sample writers are deleted along the way. */
struct level {
    long rss;
    long heap;
};

static struct level levelNow(void)
{
    long pages = 0, resident = 0;
    FILE *f = fopen("/proc/self/statm", "re");
    if (f != NULL) {
        /* The resident page count is the second field; the first is read only to get past it. A
           failed open or parse yields 0. */
        if (fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        fclose(f);
    }
    struct mallinfo2 m = mallinfo2();
    /* Large blocks are mapped outside malloc's arenas and counted in hblkhd alone, so both fields
       are needed for the heap total. */
    struct level l = {resident * sysconf(_SC_PAGESIZE), (long)(m.uordblks + m.hblkhd)};
    return l;
}

static double nowMs(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static void report(const char *name, struct level before, struct level after, double count)
{
    printf("%s_rss %.0f\n%s_heap %.0f\n", name, (after.rss - before.rss) / count, name,
           (after.heap - before.heap) / count);
}

/* The caller owns the returned QoS and must delete it. */
static dds_qos_t *reliable(void)
{
    dds_qos_t *q = dds_create_qos();
    dds_qset_reliability(q, DDS_RELIABILITY_RELIABLE, DDS_SECS(1));
    dds_qset_history(q, DDS_HISTORY_KEEP_LAST, 1);
    return q;
}

static void heldSamples(dds_entity_t p, const char *name, const dds_topic_descriptor_t *type, const void *sample,
                        int depth)
{
    char topicName[64];
    snprintf(topicName, sizeof(topicName), "Held%s", name);
    dds_entity_t topic = dds_create_topic(p, type, topicName, NULL, NULL);
    dds_qos_t *q = reliable();
    dds_qset_durability(q, DDS_DURABILITY_TRANSIENT_LOCAL);
    /* Overrides the depth of 1 from reliable(). The same sample is written every time, so all
       writes fall on one instance and the depth alone decides how many are kept. */
    dds_qset_history(q, DDS_HISTORY_KEEP_LAST, depth);
    /* What a transient-local writer keeps for late readers is set apart
     * from its history here. */
    dds_qset_durability_service(q, 0, DDS_HISTORY_KEEP_LAST, depth, DDS_LENGTH_UNLIMITED, DDS_LENGTH_UNLIMITED,
                                DDS_LENGTH_UNLIMITED);
    dds_entity_t w = dds_create_writer(p, topic, q, NULL);
    dds_delete_qos(q);
    if (w < 0) {
        fprintf(stderr, "no writer for %s\n", name);
        exit(1);
    }
    /* The first write comes before the baseline to keep one-off allocations out of it, hence the
       division by depth - 1: a depth of 10000 measures 9999 writes. */
    if (dds_write(w, sample) < 0) {
        fprintf(stderr, "write of %s failed\n", name);
        exit(1);
    }
    struct level before = levelNow();
    for (int i = 1; i < depth; ++i) dds_write(w, sample);
    report(name, before, levelNow(), depth - 1);
    dds_delete(w);
}

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s domain [N [P [H]]]\n", argv[0]);
        return 2;
    }
    const int n = argc > 2 ? atoi(argv[2]) : 1000;
    const int pairs = argc > 3 ? atoi(argv[3]) : 40;
    const int held = argc > 4 ? atoi(argv[4]) : 10000;
    dds_entity_t p = dds_create_participant((dds_domainid_t)atoi(argv[1]), NULL, NULL);
    if (p < 0) {
        fprintf(stderr, "no participant\n");
        return 1;
    }
    /* Writers and readers get separate topics so that none of them match; otherwise the cost of
       matching would leak into the per-endpoint figures. */
    dds_entity_t wt = dds_create_topic(p, &Message_desc, "FootprintW", NULL, NULL);
    dds_entity_t rt = dds_create_topic(p, &Message_desc, "FootprintR", NULL, NULL);
    dds_entity_t pt = dds_create_topic(p, &Message_desc, "FootprintP", NULL, NULL);
    dds_qos_t *qos = reliable();
    dds_delete(dds_create_writer(p, wt, qos, NULL));
    dds_delete(dds_create_reader(p, rt, qos, NULL));

    struct level before = levelNow();
    double start = nowMs();
    for (int i = 0; i < n; ++i) {
        if (dds_create_writer(p, wt, qos, NULL) < 0) {
            fprintf(stderr, "writer %d failed\n", i + 1);
            return 1;
        }
    }
    const double writersMs = nowMs() - start;
    struct level after = levelNow();
    report("writer", before, after, n);
    const double perWriter = (double)(after.rss - before.rss) / n;

    before = after;
    start = nowMs();
    for (int i = 0; i < n; ++i) {
        if (dds_create_reader(p, rt, qos, NULL) < 0) {
            fprintf(stderr, "reader %d failed\n", i + 1);
            return 1;
        }
    }
    const double readersMs = nowMs() - start;
    after = levelNow();
    report("reader", before, after, n);
    const double perReader = (double)(after.rss - before.rss) / n;
    printf("create_ms %.1f\n", writersMs + readersMs);

    before = after;
    dds_entity_t *pr = calloc((size_t)pairs, sizeof(*pr));
    for (int i = 0; i < pairs; ++i) dds_create_writer(p, pt, qos, NULL);
    for (int i = 0; i < pairs; ++i) pr[i] = dds_create_reader(p, pt, qos, NULL);
    for (int i = 0; i < pairs; ++i) {
        dds_subscription_matched_status_t s;
        /* Each reader gets its own 60 s, and its status is read at least once before the deadline
           is tested. */
        double deadline = nowMs() + 60000;
        do {
            dds_get_subscription_matched_status(pr[i], &s);
            if (s.current_count >= (uint32_t)pairs) break;
            dds_sleepfor(DDS_MSECS(2));
        } while (nowMs() < deadline);
        if (s.current_count < (uint32_t)pairs) {
            fprintf(stderr, "pairs did not match\n");
            return 1;
        }
    }
    after = levelNow();
    /* With 40 pairs, 3000 bytes per writer, 2000 per reader and a growth of 520000, the endpoints
       account for 200000 and the remaining 320000 over 1600 matches gives 200. */
    printf("pair_rss %.0f\n", (after.rss - before.rss - pairs * (perWriter + perReader)) / ((double)pairs * pairs));
    free(pr);
    dds_delete_qos(qos);

    /* Static storage starts out zeroed, so only the sequence members need setting. */
    static PerfSample large;
    static uint8_t payload[64];
    large.payload._buffer = payload;
    large.payload._length = 64;
    large.payload._maximum = 64;
    heldSamples(p, "sample64k", &PerfSample_desc, &large, held);
    Message small;
    memset(&small, 0, sizeof(small));
    memset(small.text, 'x', 63);
    heldSamples(p, "sample76", &Message_desc, &small, held);
    dds_delete(p);
    return 0;
}
