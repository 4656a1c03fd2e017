/* The test peer's "states" run: instance states, durability and QoS
 * matching against whatever other participant has the same topics.
 *
 *   ZephPeerHistory (Message, reliable, transient local, keep last 16): the
 *     peer's writer writes HISTORY samples (count 1..HISTORY) at once; its
 *     reader is made late, once the other side's lifecycle endpoints have
 *     matched, and must take the other side's HISTORY samples, in order.
 *   ZephPeerLifecycle (Message, reliable, keep all; its writer does not
 *     dispose what it unregisters): once matched ("all matched") the peer
 *     writes instances 1 and 2, disposes 1 and unregisters 2; its reader
 *     must see the other side's instance 1 disposed, 2 without writers and
 *     3 (unregistered by a writer that disposes what it unregisters)
 *     disposed.
 *   ZephPeerXcdr2 (Message, reliable, keep all, data representation XCDR2
 *     alone): once matched the peer's writer writes XCDR2_SAMPLES samples
 *     (count 1..XCDR2_SAMPLES); its reader matches the other side's XCDR2
 *     writer alone, must take as many samples of it, in order, and reports
 *     the requested-incompatible data representation of the other side's
 *     XCDR1 writer.
 *   ZephPeerStrict (Message): the peer's writer is best effort, its reader
 *     reliable and transient local; a reliable volatile reader and writer
 *     of the other side match neither, and the peer's reader reports the
 *     requested-incompatible durability.
 *
 * Once all is seen the peer prints
 *   history received N order ok|broken
 *   lifecycle disposed D nowriters U
 *   strict requested incompatible N policy P matched W/R
 *   xcdr2 received N order ok|broken incompatible N representation yes|no matched W/R
 *   states done
 * and then stays, writing nothing more, until it is killed or SECONDS have
 * passed (so that the other side sees it go by its lease); it exits 0 when
 * everything was seen, 1 when SECONDS passed first. */
#include <stdio.h>
#include <string.h>

#include "CyclonePeer.h"
#include "ExampleTypes.h"

#define HISTORY 8
#define XCDR2_SAMPLES 20
#define TAKE_MAX 64

struct States {
    dds_entity_t participant;
    dds_entity_t historyTopic;
    dds_entity_t historyWriter;
    dds_entity_t historyReader; /* 0 until made */
    dds_entity_t lifecycleWriter;
    dds_entity_t lifecycleReader;
    dds_entity_t strictWriter;
    dds_entity_t strictReader;
    dds_entity_t xcdr2Writer;
    dds_entity_t xcdr2Reader;
    int xcdr2Received;
    int xcdr2Broken;
    int historyReceived;
    int historyBroken;
    int disposed;     /* instance 1 of the other side seen disposed */
    int noWriters;    /* instance 2 of the other side seen without writers */
    int autodisposed; /* instance 3 of the other side seen disposed */
};

static dds_qos_t *qosOf(int reliable, int transientLocal, int keepAll)
{
    dds_qos_t *qos = dds_create_qos();
    dds_qset_reliability(qos, reliable ? DDS_RELIABILITY_RELIABLE : DDS_RELIABILITY_BEST_EFFORT, DDS_SECS(10));
    dds_qset_durability(qos, transientLocal ? DDS_DURABILITY_TRANSIENT_LOCAL : DDS_DURABILITY_VOLATILE);
    /* The history a late joiner gets (one sample per instance unless set). */
    dds_qset_durability_service(qos, 0, DDS_HISTORY_KEEP_LAST, 16, DDS_LENGTH_UNLIMITED, DDS_LENGTH_UNLIMITED,
                                DDS_LENGTH_UNLIMITED);
    dds_qset_history(qos, keepAll ? DDS_HISTORY_KEEP_ALL : DDS_HISTORY_KEEP_LAST, keepAll ? 0 : 16);
    dds_qset_ignorelocal(qos, DDS_IGNORELOCAL_PARTICIPANT);
    return qos;
}

static dds_entity_t endpoint(dds_entity_t participant, dds_entity_t topic, int writer, dds_qos_t *qos)
{
    const dds_entity_t e =
        writer ? dds_create_writer(participant, topic, qos, NULL) : dds_create_reader(participant, topic, qos, NULL);
    dds_delete_qos(qos);
    return e;
}

static void writeMessage(dds_entity_t writer, int32_t id, uint32_t count, const char *tag)
{
    Message m;
    memset(&m, 0, sizeof(m));
    m.id = id;
    m.count = count;
    strncpy(m.text, tag, sizeof(m.text) - 1);
    (void)dds_write(writer, &m);
}

static int createStates(struct States *st, const char *tag)
{
    dds_entity_t p = st->participant;
    st->historyTopic = dds_create_topic(p, &Message_desc, "ZephPeerHistory", NULL, NULL);
    const dds_entity_t lifecycle = dds_create_topic(p, &Message_desc, "ZephPeerLifecycle", NULL, NULL);
    const dds_entity_t strict = dds_create_topic(p, &Message_desc, "ZephPeerStrict", NULL, NULL);
    const dds_entity_t xcdr2 = dds_create_topic(p, &Message_desc, "ZephPeerXcdr2", NULL, NULL);
    if (st->historyTopic < 0 || lifecycle < 0 || strict < 0 || xcdr2 < 0) return 0;
    st->historyWriter = endpoint(p, st->historyTopic, 1, qosOf(1, 1, 0));
    dds_qos_t *noAutodispose = qosOf(1, 0, 1);
    dds_qset_writer_data_lifecycle(noAutodispose, false);
    st->lifecycleWriter = endpoint(p, lifecycle, 1, noAutodispose);
    st->lifecycleReader = endpoint(p, lifecycle, 0, qosOf(1, 0, 1));
    st->strictWriter = endpoint(p, strict, 1, qosOf(0, 0, 0));
    st->strictReader = endpoint(p, strict, 0, qosOf(1, 1, 0));
    const dds_data_representation_id_t xcdr2Only[1] = {DDS_DATA_REPRESENTATION_XCDR2};
    for (int writer = 1; writer >= 0; --writer) {
        dds_qos_t *qos = qosOf(1, 0, 1);
        dds_qset_data_representation(qos, 1, xcdr2Only);
        *(writer ? &st->xcdr2Writer : &st->xcdr2Reader) = endpoint(p, xcdr2, writer, qos);
    }
    if (st->historyWriter < 0 || st->lifecycleWriter < 0 || st->lifecycleReader < 0 || st->strictWriter < 0 ||
        st->strictReader < 0 || st->xcdr2Writer < 0 || st->xcdr2Reader < 0) {
        return 0;
    }
    for (uint32_t i = 1; i <= HISTORY; ++i) writeMessage(st->historyWriter, (int32_t)(i % 4), i, tag);
    return 1;
}

static int pairMatched(dds_entity_t writer, dds_entity_t reader)
{
    dds_publication_matched_status_t pub;
    dds_subscription_matched_status_t sub;
    if (dds_get_publication_matched_status(writer, &pub) < 0) return 0;
    if (dds_get_subscription_matched_status(reader, &sub) < 0) return 0;
    return pub.current_count > 0 && sub.current_count > 0;
}

/* The lifecycle and the XCDR2 endpoints match the other side's. */
static int lifecycleMatched(const struct States *st)
{
    return pairMatched(st->lifecycleWriter, st->lifecycleReader) && pairMatched(st->xcdr2Writer, st->xcdr2Reader);
}

/* The other side's lifecycle: what instance 1 and 2 come to. */
static void takeLifecycle(struct States *st)
{
    void *samples[TAKE_MAX] = {NULL};
    dds_sample_info_t infos[TAKE_MAX];
    const int n = dds_take(st->lifecycleReader, samples, infos, TAKE_MAX, TAKE_MAX);
    for (int i = 0; i < n; ++i) {
        const Message *m = samples[i];
        if (m->id == 1 && infos[i].instance_state == DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE) st->disposed = 1;
        if (m->id == 2 && infos[i].instance_state == DDS_NOT_ALIVE_NO_WRITERS_INSTANCE_STATE) st->noWriters = 1;
        if (m->id == 3 && infos[i].instance_state == DDS_NOT_ALIVE_DISPOSED_INSTANCE_STATE) st->autodisposed = 1;
    }
    if (n > 0) (void)dds_return_loan(st->lifecycleReader, samples, n);
}

/* The late reader's history: counts 1..HISTORY of the other side, in order
 * within each instance. */
static void takeHistory(struct States *st)
{
    void *samples[TAKE_MAX] = {NULL};
    dds_sample_info_t infos[TAKE_MAX];
    static uint32_t last[4];
    const int n = dds_take(st->historyReader, samples, infos, TAKE_MAX, TAKE_MAX);
    for (int i = 0; i < n; ++i) {
        if (!infos[i].valid_data) continue;
        const Message *m = samples[i];
        const uint32_t instance = m->count % 4;
        if (last[instance] != 0 && m->count != last[instance] + 4) st->historyBroken = 1;
        last[instance] = m->count;
        st->historyReceived++;
    }
    if (n > 0) (void)dds_return_loan(st->historyReader, samples, n);
}

/* The other side's XCDR2 samples: counts 1..XCDR2_SAMPLES, in order
 * within each instance (a take returns them instance by instance). */
static void takeXcdr2(struct States *st)
{
    void *samples[TAKE_MAX] = {NULL};
    dds_sample_info_t infos[TAKE_MAX];
    static uint32_t last[4];
    const int n = dds_take(st->xcdr2Reader, samples, infos, TAKE_MAX, TAKE_MAX);
    for (int i = 0; i < n; ++i) {
        if (!infos[i].valid_data) continue;
        const Message *m = samples[i];
        const uint32_t instance = m->count % 4;
        if (m->count != (last[instance] != 0 ? last[instance] + 4 : (instance != 0 ? instance : 4))) {
            st->xcdr2Broken = 1;
        }
        last[instance] = m->count;
        st->xcdr2Received++;
    }
    if (n > 0) (void)dds_return_loan(st->xcdr2Reader, samples, n);
}

static void report(const struct States *st)
{
    dds_requested_incompatible_qos_status_t requested;
    dds_publication_matched_status_t pub;
    dds_subscription_matched_status_t sub;
    memset(&requested, 0, sizeof(requested));
    memset(&pub, 0, sizeof(pub));
    memset(&sub, 0, sizeof(sub));
    (void)dds_get_requested_incompatible_qos_status(st->strictReader, &requested);
    (void)dds_get_publication_matched_status(st->strictWriter, &pub);
    (void)dds_get_subscription_matched_status(st->strictReader, &sub);
    printf("history received %d order %s\n", st->historyReceived, st->historyBroken ? "broken" : "ok");
    printf("lifecycle disposed %d nowriters %d autodisposed %d\n", st->disposed, st->noWriters, st->autodisposed);
    printf("strict requested incompatible %u policy %u matched %u/%u\n", requested.total_count,
           requested.last_policy_id, pub.current_count, sub.current_count);
    memset(&requested, 0, sizeof(requested));
    (void)dds_get_requested_incompatible_qos_status(st->xcdr2Reader, &requested);
    (void)dds_get_publication_matched_status(st->xcdr2Writer, &pub);
    (void)dds_get_subscription_matched_status(st->xcdr2Reader, &sub);
    printf("xcdr2 received %d order %s incompatible %u representation %s matched %u/%u\n", st->xcdr2Received,
           st->xcdr2Broken ? "broken" : "ok", requested.total_count,
           requested.last_policy_id == DDS_DATA_REPRESENTATION_QOS_POLICY_ID ? "yes" : "no", pub.current_count,
           sub.current_count);
    fflush(stdout);
}

static int requestedIncompatible(dds_entity_t reader)
{
    dds_requested_incompatible_qos_status_t requested;
    if (dds_get_requested_incompatible_qos_status(reader, &requested) < 0) return 0;
    return requested.total_count > 0;
}

/* Everything the run waits for has been seen. */
static int allSeen(const struct States *st)
{
    return st->historyReceived >= HISTORY && st->disposed && st->noWriters && st->autodisposed &&
           st->xcdr2Received >= XCDR2_SAMPLES && requestedIncompatible(st->strictReader) &&
           requestedIncompatible(st->xcdr2Reader);
}

int runStates(dds_domainid_t domain, double limit, const char *tag)
{
    struct States st;
    memset(&st, 0, sizeof(st));
    st.participant = dds_create_participant(domain, NULL, NULL);
    if (st.participant < 0) return 2;
    printGuidPrefix(st.participant);
    if (!createStates(&st, tag)) return 2;
    const double start = secondsNow();
    int done = 0;
    while (secondsNow() - start < limit) {
        if (st.historyReader == 0 && lifecycleMatched(&st)) {
            printf("all matched\n");
            fflush(stdout);
            st.historyReader = endpoint(st.participant, st.historyTopic, 0, qosOf(1, 1, 0));
            if (st.historyReader < 0) return 2;
            writeMessage(st.lifecycleWriter, 1, 1, tag);
            writeMessage(st.lifecycleWriter, 2, 2, tag);
            Message key;
            memset(&key, 0, sizeof(key));
            key.id = 1;
            (void)dds_dispose(st.lifecycleWriter, &key);
            key.id = 2;
            (void)dds_unregister_instance(st.lifecycleWriter, &key);
            for (uint32_t i = 1; i <= XCDR2_SAMPLES; ++i) writeMessage(st.xcdr2Writer, (int32_t)(i % 4), i, tag);
        }
        takeLifecycle(&st);
        takeXcdr2(&st);
        if (st.historyReader > 0) takeHistory(&st);
        if (!done && allSeen(&st)) {
            done = 1;
            report(&st);
            printf("states done\n");
            fflush(stdout);
        }
        pause5ms();
    }
    if (!done) report(&st);
    dds_delete(st.participant);
    return done && !st.historyBroken && !st.xcdr2Broken ? 0 : 1;
}
