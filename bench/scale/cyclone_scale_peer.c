/* cyclone_scale_peer: scale_peer (scale_peer.cpp) on Eclipse Cyclone DDS,
 * the comparison side of the scale bench: the same arguments, layouts,
 * endpoints (Message, reliable, keep last 1, remote matches only: the
 * endpoints ignore their own participant's) and output. Configuration
 * comes from CYCLONEDDS_URI as usual (the bench leaves it unset: Cyclone
 * as shipped).
 *
 *     cyclone_scale_peer --index I --count N --start-ns T [--writers W]
 *                        [--readers R] [--layout scale|own|pair]
 *                        [--timeout-ms MS] [--domain D] */
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "dds/dds.h"
#include "ScaleMessage.h"

/* The longest name comes from the own layout: "Own", an index of up to 19 digits, "_", a letter, k
   of up to 5 digits and the terminator, 30 bytes in all. */
#define NAME_MAX_LENGTH 64

/* The numbers are all long long so that parseArgs can reach any of them through one slot pointer.
   layout is borrowed from argv or a string literal and is never freed. */
struct Args {
    long long index, count, startNs, writers, readers, timeoutMs, domain;
    const char *layout;
};

static long long wallNs(void)
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

/* Fills in the defaults, then overwrites them from flag and value pairs. Returns 0 if an argument
   is refused, which main turns into exit status 2. */
static int parseArgs(int argc, char **argv, struct Args *a)
{
    a->index = 0;
    a->count = 1;
    a->startNs = 0;
    a->writers = 10;
    a->readers = 10;
    a->timeoutMs = 120000;
    a->domain = 0;
    a->layout = "scale";
    for (int i = 1; i + 1 < argc; i += 2) {
        const char *flag = argv[i], *value = argv[i + 1];
        char *end = NULL;
        long long n = strtoll(value, &end, 10);
        long long *slot = NULL;
        /* Handled before the numeric check because its value is text. The name itself is only
           judged later, when endpointOf compares it. */
        if (strcmp(flag, "--layout") == 0) {
            a->layout = value;
            continue;
        }
        if (strcmp(flag, "--index") == 0) slot = &a->index;
        if (strcmp(flag, "--count") == 0) slot = &a->count;
        if (strcmp(flag, "--start-ns") == 0) slot = &a->startNs;
        if (strcmp(flag, "--writers") == 0) slot = &a->writers;
        if (strcmp(flag, "--readers") == 0) slot = &a->readers;
        if (strcmp(flag, "--timeout-ms") == 0) slot = &a->timeoutMs;
        if (strcmp(flag, "--domain") == 0) slot = &a->domain;
        /* A null slot means an unknown flag. A value such as "12x" leaves end at the x and is
           refused, as is a negative number. */
        if (slot == NULL || *end != '\0' || n < 0) {
            fprintf(stderr, "cyclone_scale_peer: bad argument %s %s\n", flag, value);
            return 0;
        }
        *slot = n;
    }
    /* The index counts from zero, so a count of 3 admits 0, 1 and 2. The upper limits bound the
       arrays that main allocates. */
    if (a->count < 1 || a->index >= a->count || a->writers > 100000 || a->readers > 100000) return 0;
    /* Without a start time from the bench, the printed times count from this point. */
    if (a->startNs == 0) a->startNs = wallNs();
    return 1;
}

/* The topic name and remote match count of writer (isWriter) or reader k,
 * as scale_peer's layouts give them; 0 for an unknown layout. */
static int endpointOf(const struct Args *a, int isWriter, long long k, char *name, int32_t *expected)
{
    const long long total = isWriter ? a->writers : a->readers;
    if (strcmp(a->layout, "scale") == 0) {
        /* The division rounds down: of 5 endpoints, 0 and 1 are shared and 2 to 4 are own. */
        if (k < total / 2) {
            snprintf(name, NAME_MAX_LENGTH, "Shared%lld", k);
            *expected = (int32_t)(a->count - 1);
        } else {
            /* Readers look one process ahead, wrapping at the end: with a count of 3, process 2
               writes Own2_4 and reads Own0_4. With a count of 1 that is its own topic, which can
               have no remote match, hence the expected 0. */
            snprintf(name, NAME_MAX_LENGTH, "Own%lld_%lld", isWriter ? a->index : (a->index + 1) % a->count, k);
            *expected = a->count > 1 ? 1 : 0;
        }
        return 1;
    }
    if (strcmp(a->layout, "own") == 0) {
        /* The letter keeps writer k and reader k of the same process on different topics. */
        snprintf(name, NAME_MAX_LENGTH, "Own%lld_%c%lld", a->index, isWriter ? 'w' : 'r', k);
        *expected = 0;
        return 1;
    }
    if (strcmp(a->layout, "pair") == 0 && a->count == 2) {
        snprintf(name, NAME_MAX_LENGTH, "Pair%lld", k);
        *expected = 1;
        return 1;
    }
    return 0;
}

/* Writers (isWriter) or readers on the layout's topics, into out; their
 * remote match counts into expected. */
static int createEndpoints(dds_entity_t participant, const struct Args *a, int isWriter, dds_entity_t *out,
                           int32_t *expected, long long n)
{
    /* One QoS object serves every endpoint of the pass and is deleted after the loop, on failure
       too. */
    dds_qos_t *qos = dds_create_qos();
    dds_qset_reliability(qos, DDS_RELIABILITY_RELIABLE, DDS_MSECS(100));
    dds_qset_history(qos, DDS_HISTORY_KEEP_LAST, 1);
    dds_qset_ignorelocal(qos, DDS_IGNORELOCAL_PARTICIPANT);
    int ok = 1;
    /* The first failure ends the loop, and ok carries it to the caller. Endpoints already created
       stay in out. */
    for (long long k = 0; ok && k < n; ++k) {
        char name[NAME_MAX_LENGTH];
        ok = endpointOf(a, isWriter, k, name, &expected[k]);
        /* In the scale layout the reader pass asks for the same Shared names as the writer pass,
           so this has to succeed for a name the participant already uses. The topic handle is not
           kept: it goes with the participant. */
        dds_entity_t topic = ok ? dds_create_topic(participant, &Message_desc, name, NULL, NULL) : -1;
        out[k] = topic < 0  ? -1
                 : isWriter ? dds_create_writer(participant, topic, qos, NULL)
                            : dds_create_reader(participant, topic, qos, NULL);
        if (out[k] < 0) {
            fprintf(stderr, "cyclone_scale_peer: endpoint %lld failed\n", k);
            ok = 0;
        }
    }
    dds_delete_qos(qos);
    return ok;
}

/* Counts the endpoints whose current matches are below the expected number. A failed status call
   counts as zero matches, so that endpoint is short unless it expects none; surplus matches are
   accepted. */
static int32_t shortOf(const dds_entity_t *endpoints, const int32_t *expected, long long n, int isWriter)
{
    int32_t missing = 0;
    for (long long k = 0; k < n; ++k) {
        uint32_t current = 0;
        if (isWriter) {
            dds_publication_matched_status_t s;
            if (dds_get_publication_matched_status(endpoints[k], &s) == 0) current = s.current_count;
        } else {
            dds_subscription_matched_status_t s;
            if (dds_get_subscription_matched_status(endpoints[k], &s) == 0) current = s.current_count;
        }
        if ((int32_t)current < expected[k]) ++missing;
    }
    return missing;
}

int main(int argc, char **argv)
{
    struct Args a;
    if (!parseArgs(argc, argv, &a)) {
        fprintf(stderr, "cyclone_scale_peer: see the usage in its source\n");
        return 2;
    }
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    /* Must come before the participant is created, since threads inherit the mask of the thread
       that starts them. A stop signal that arrives during matching stays pending until sigwait
       takes it, instead of ending the process at once. */
    pthread_sigmask(SIG_BLOCK, &stops, NULL);
    dds_entity_t participant = dds_create_participant((dds_domainid_t)a.domain, NULL, NULL);
    if (participant < 0) {
        fprintf(stderr, "cyclone_scale_peer: no participant\n");
        return 1;
    }
    /* The extra element keeps the request above zero bytes when a count is 0, a case in which
       calloc may return null. */
    dds_entity_t *writers = calloc((size_t)a.writers + 1, sizeof(dds_entity_t));
    dds_entity_t *readers = calloc((size_t)a.readers + 1, sizeof(dds_entity_t));
    int32_t *writerCounts = calloc((size_t)a.writers + 1, sizeof(int32_t));
    int32_t *readerCounts = calloc((size_t)a.readers + 1, sizeof(int32_t));
    long long writerN = a.writers, readerN = a.readers;
    /* In the pair layout each process has one side only. The arrays keep their full size; writerN
       and readerN say how much of them is used. */
    if (strcmp(a.layout, "pair") == 0) {
        if (a.index == 0) readerN = 0;
        if (a.index == 1) writerN = 0;
    }
    if (!createEndpoints(participant, &a, 1, writers, writerCounts, writerN) ||
        !createEndpoints(participant, &a, 0, readers, readerCounts, readerN)) {
        return 1;
    }
    printf("created %.1f\n", (double)(wallNs() - a.startNs) / 1e6);
    /* Measured from the common start, not from here, so time spent creating endpoints uses up part
       of the timeout. */
    const long long deadline = a.startNs + a.timeoutMs * 1000000LL;
    int32_t w = shortOf(writers, writerCounts, writerN, 1), r = shortOf(readers, readerCounts, readerN, 0);
    /* The counts are read once before the loop, so a layout that expects no matches is reported
       without a sleep. Otherwise the 1 ms poll limits how finely the matched time is resolved. */
    while ((w != 0 || r != 0) && wallNs() < deadline) {
        dds_sleepfor(DDS_MSECS(1));
        w = shortOf(writers, writerCounts, writerN, 1);
        r = shortOf(readers, readerCounts, readerN, 0);
    }
    if (w == 0 && r == 0) {
        printf("matched %.1f\n", (double)(wallNs() - a.startNs) / 1e6);
    } else {
        printf("unmatched %d/%d after %.1f\n", w, r, (double)(wallNs() - a.startNs) / 1e6);
    }
    /* Output to a pipe is buffered, and the process now blocks: without the flush a reader would
       not see the lines until exit. */
    fflush(stdout);
    int stop = 0;
    sigwait(&stops, &stop);
    /* Deletes the topics, writers and readers along with the participant, so they need no calls of
       their own. */
    dds_delete(participant);
    free(writers);
    free(readers);
    free(writerCounts);
    free(readerCounts);
    return 0;
}
