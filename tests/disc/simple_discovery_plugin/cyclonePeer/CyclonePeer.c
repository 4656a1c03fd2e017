/* A test peer built on Eclipse Cyclone DDS (its C API and idlc): one
 * participant with a writer and a reader on each of four topics (keyed and
 * without key, reliable and best effort) of the examples' types (Message,
 * keyed, and PerfSample, without key; ExampleTypes.idl), which exchanges
 * samples with whatever other participant in the domain has the same
 * topics.
 *
 *   zeph_cyclone_peer DOMAIN COUNT SECONDS TAG [PAYLOAD [reliable]]
 *   zeph_cyclone_peer DOMAIN COUNT SECONDS TAG states
 *
 * The endpoints ignore the participant's own (so two peers, or a peer and
 * one of our participants, talk only to each other). Once every writer and
 * every reader is matched, the peer prints "all matched" and each writer
 * writes a sample every 5 ms (Message:
 * count = seq from 1, id = seq mod 4, text TAG; PerfSample: seq from 1, the
 * monotonic time, PAYLOAD octets (16 unless given, at most 1 MiB; beyond
 * 65536 the topics without key are of LargeSample instead; samples beyond
 * a datagram go out fragmented) of TAG's first character). With
 * "reliable" the best-effort topics match but carry nothing and count for
 * nothing, and each writer writes every 20 ms, 3 COUNT samples at most
 * (those written before the other side's reader matched may be lost to
 * it). A PerfSample taken
 * must hold as many octets, all alike, or its topic's line says "payload
 * broken". The peer ends when every reader has
 * taken COUNT samples from others, and it has gone on writing for two
 * seconds more so that the other side may finish too; or when SECONDS have
 * passed. A reliable reader checks that each writer's samples arrive once
 * and in order. One line per topic goes to standard output:
 *   TOPIC matched W/R received N order ok|broken (S after L)
 * where S is the first sequence number out of order and L the one taken
 * before it from the same writer and instance.
 * Exit status 0 when every topic received COUNT samples in order, 1
 * otherwise, 2 on a setup failure. Configuration (interfaces, peers) comes
 * from CYCLONEDDS_URI as usual.
 *
 * With "states" the peer checks instance states, durability and QoS
 * matching instead (CyclonePeerStates.c). */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "dds/dds.h"
#include "CyclonePeer.h"
#include "ExampleTypes.h"

#define TOPIC_COUNT 4
#define TAKE_MAX 64
#define WRITERS_TRACKED 16
/* Keyed: id = seq mod INSTANCES. */
#define INSTANCES 4
/* Octets of payload in each PerfSample (the fifth argument). */
static uint32_t payloadSize = 16;
#define LARGE_ABOVE 65536
/* Only the reliable topics carry samples (the sixth argument). */
static int reliableOnly = 0;

struct Stream {
    const char *topicName;
    int keyed;
    int reliable;
    dds_entity_t writer;
    dds_entity_t reader;
    int32_t nextSeq;
    int32_t received;
    int orderBroken;
    int payloadBroken;
    int32_t brokenSeq;   /* the first sequence number out of order */
    int32_t brokenAfter; /* the one taken before it */
    /* The last sequence number seen from each remote writer (by its
     * publication handle) and instance: a take returns the samples
     * instance by instance, in order within each. */
    dds_instance_handle_t writers[WRITERS_TRACKED];
    int32_t lastSeq[WRITERS_TRACKED][INSTANCES];
    int writerCount;
};

static struct Stream streams[TOPIC_COUNT] = {
    {"ZephPeerKeyedReliable", 1, 1, 0, 0, 1, 0, 0, 0, 0, 0, {0}, {{0}}, 0},
    {"ZephPeerKeyedBestEffort", 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, {0}, {{0}}, 0},
    {"ZephPeerPlainReliable", 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, {0}, {{0}}, 0},
    {"ZephPeerPlainBestEffort", 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, {0}, {{0}}, 0},
};

double secondsNow(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

void pause5ms(void)
{
    struct timespec t = {0, 5000000};
    nanosleep(&t, NULL);
}

static int createStream(dds_entity_t participant, struct Stream *s)
{
    const dds_topic_descriptor_t *type = s->keyed                    ? &Message_desc
                                         : payloadSize > LARGE_ABOVE ? &LargeSample_desc
                                                                     : &PerfSample_desc;
    dds_entity_t topic = dds_create_topic(participant, type, s->topicName, NULL, NULL);
    if (topic < 0) return 0;
    dds_qos_t *qos = dds_create_qos();
    if (s->reliable) {
        dds_qset_reliability(qos, DDS_RELIABILITY_RELIABLE, DDS_SECS(10));
        dds_qset_history(qos, DDS_HISTORY_KEEP_ALL, 0);
    } else {
        dds_qset_reliability(qos, DDS_RELIABILITY_BEST_EFFORT, 0);
        dds_qset_history(qos, DDS_HISTORY_KEEP_LAST, 64);
    }
    dds_qset_ignorelocal(qos, DDS_IGNORELOCAL_PARTICIPANT);
    s->writer = dds_create_writer(participant, topic, qos, NULL);
    s->reader = dds_create_reader(participant, topic, qos, NULL);
    dds_delete_qos(qos);
    return s->writer > 0 && s->reader > 0;
}

static int matched(const struct Stream *s, uint32_t *w, uint32_t *r)
{
    dds_publication_matched_status_t pub;
    dds_subscription_matched_status_t sub;
    if (dds_get_publication_matched_status(s->writer, &pub) < 0) return 0;
    if (dds_get_subscription_matched_status(s->reader, &sub) < 0) return 0;
    *w = pub.current_count;
    *r = sub.current_count;
    return pub.current_count > 0 && sub.current_count > 0;
}

static void writeOne(struct Stream *s, const char *tag)
{
    if (s->keyed) {
        Message m;
        memset(&m, 0, sizeof(m));
        m.id = s->nextSeq % INSTANCES;
        m.count = (uint32_t)s->nextSeq;
        strncpy(m.text, tag, sizeof(m.text) - 1);
        (void)dds_write(s->writer, &m);
    } else {
        static uint8_t payload[1048576];
        memset(payload, tag[0], payloadSize);
        const int64_t stamp = (int64_t)(secondsNow() * 1e9);
        if (payloadSize > LARGE_ABOVE) {
            LargeSample l = {(uint64_t)s->nextSeq, stamp, {payloadSize, payloadSize, payload, false}};
            (void)dds_write(s->writer, &l);
        } else {
            PerfSample p = {(uint64_t)s->nextSeq, stamp, {payloadSize, payloadSize, payload, false}};
            (void)dds_write(s->writer, &p);
        }
    }
    s->nextSeq++;
}

static void noteSeq(struct Stream *s, dds_instance_handle_t writer, int32_t seq)
{
    int i = 0;
    while (i < s->writerCount && s->writers[i] != writer) i++;
    if (i == s->writerCount) {
        if (s->writerCount == WRITERS_TRACKED) return;
        s->writers[i] = writer;
        memset(s->lastSeq[i], 0, sizeof(s->lastSeq[i]));
        s->writerCount++;
    }
    const int instance = s->keyed ? (int)(seq % INSTANCES) : 0;
    const int32_t step = s->keyed ? INSTANCES : 1;
    int32_t *last = &s->lastSeq[i][instance];
    /* The first sample of an instance may follow samples written before
     * this reader matched. */
    if (s->reliable && *last != 0 && seq != *last + step && !s->orderBroken) {
        s->orderBroken = 1;
        s->brokenSeq = seq;
        s->brokenAfter = *last;
    }
    *last = seq;
}

/* Whether a payload holds payloadSize octets, all alike. */
static int payloadIntact(const uint8_t *octets, uint32_t length)
{
    if (length != payloadSize) return 0;
    for (uint32_t i = 1; i < length; ++i) {
        if (octets[i] != octets[0]) return 0;
    }
    return 1;
}

/* A sample's sequence number; its payload's checked. */
static int32_t seqOf(struct Stream *s, const void *sample)
{
    if (s->keyed) return (int32_t)((const Message *)sample)->count;
    if (payloadSize > LARGE_ABOVE) {
        const LargeSample *l = sample;
        if (!payloadIntact(l->payload._buffer, l->payload._length)) s->payloadBroken = 1;
        return (int32_t)l->seq;
    }
    const PerfSample *p = sample;
    if (!payloadIntact(p->payload._buffer, p->payload._length)) s->payloadBroken = 1;
    return (int32_t)p->seq;
}

static void takeAll(struct Stream *s)
{
    void *samples[TAKE_MAX] = {NULL};
    dds_sample_info_t infos[TAKE_MAX];
    for (;;) {
        int n = dds_take(s->reader, samples, infos, TAKE_MAX, TAKE_MAX);
        if (n <= 0) return;
        for (int i = 0; i < n; ++i) {
            if (!infos[i].valid_data) continue;
            const int32_t seq = seqOf(s, samples[i]);
            noteSeq(s, infos[i].publication_handle, seq);
            s->received++;
        }
        (void)dds_return_loan(s->reader, samples, n);
    }
}

uint32_t word(const uint8_t *v)
{
    return ((uint32_t)v[0] << 24) | ((uint32_t)v[1] << 16) | ((uint32_t)v[2] << 8) | v[3];
}

void printGuidPrefix(dds_entity_t participant)
{
    dds_guid_t guid;
    if (dds_get_guid(participant, &guid) < 0) return;
    printf("participant %08X %08X %08X\n", word(guid.v), word(guid.v + 4), word(guid.v + 8));
    fflush(stdout);
}

/* Whether a builtin sample's GUID is of another participant than self. */
static int otherParticipant(const dds_guid_t *guid, const dds_guid_t *self)
{
    return memcmp(guid->v, self->v, 12) != 0;
}

/* The alive instances of a builtin reader that are of other participants
 * (endpoints: on this peer's topics, of the examples' types). */
static int countOthers(dds_entity_t reader, const dds_guid_t *self, int endpoints)
{
    void *samples[TAKE_MAX] = {NULL};
    dds_sample_info_t infos[TAKE_MAX];
    const int n = dds_read(reader, samples, infos, TAKE_MAX, TAKE_MAX);
    int count = 0;
    for (int i = 0; i < n; ++i) {
        if (!infos[i].valid_data || infos[i].instance_state != DDS_ALIVE_INSTANCE_STATE) continue;
        if (!endpoints) {
            count += otherParticipant(&((dds_builtintopic_participant_t *)samples[i])->key, self);
            continue;
        }
        const dds_builtintopic_endpoint_t *e = samples[i];
        const int ours = strncmp(e->topic_name, "ZephPeer", 8) == 0 &&
                         (strcmp(e->type_name, "Message") == 0 || strcmp(e->type_name, "PerfSample") == 0 ||
                          strcmp(e->type_name, "LargeSample") == 0);
        count += ours && otherParticipant(&e->key, self);
    }
    if (n > 0) (void)dds_return_loan(reader, samples, n);
    return count;
}

/* What the builtin topics hold of the other participants. */
static void reportDiscovered(dds_entity_t participant)
{
    dds_guid_t self;
    if (dds_get_guid(participant, &self) < 0) return;
    const dds_entity_t topics[3] = {DDS_BUILTIN_TOPIC_DCPSPARTICIPANT, DDS_BUILTIN_TOPIC_DCPSPUBLICATION,
                                    DDS_BUILTIN_TOPIC_DCPSSUBSCRIPTION};
    int counts[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        const dds_entity_t reader = dds_create_reader(participant, topics[i], NULL, NULL);
        if (reader < 0) continue;
        counts[i] = countOthers(reader, &self, i > 0);
        (void)dds_delete(reader);
    }
    printf("discovered participants %d publications %d subscriptions %d\n", counts[0], counts[1], counts[2]);
}

int main(int argc, char **argv)
{
    if (argc < 5 || argc > 7) {
        fprintf(stderr, "usage: %s DOMAIN COUNT SECONDS TAG [PAYLOAD [reliable]|states]\n", argv[0]);
        return 2;
    }
    const dds_domainid_t domain = (dds_domainid_t)atoi(argv[1]);
    const int32_t count = atoi(argv[2]);
    const double limit = atof(argv[3]);
    const char *tag = argv[4];
    if (argc == 6 && strcmp(argv[5], "states") == 0) return runStates(domain, limit, tag);
    if (argc >= 6) {
        const long size = atol(argv[5]);
        if (size < 1 || size > 1048576) return 2;
        payloadSize = (uint32_t)size;
    }
    if (argc == 7) {
        if (strcmp(argv[6], "reliable") != 0) return 2;
        reliableOnly = 1;
    }
    dds_entity_t participant = dds_create_participant(domain, NULL, NULL);
    if (participant < 0) return 2;
    printGuidPrefix(participant);
    for (int i = 0; i < TOPIC_COUNT; ++i) {
        if (!createStream(participant, &streams[i])) return 2;
    }
    const double start = secondsNow();
    double doneAt = 0;
    int allMatched = 0;
    while (secondsNow() - start < limit) {
        int complete = 1;
        int matchedNow = 1;
        for (int i = 0; i < TOPIC_COUNT; ++i) {
            uint32_t w = 0, r = 0;
            matchedNow &= matched(&streams[i], &w, &r);
        }
        if (matchedNow && !allMatched) {
            printf("all matched\n");
            fflush(stdout);
        }
        allMatched |= matchedNow;
        for (int i = 0; i < TOPIC_COUNT; ++i) {
            if (reliableOnly && !streams[i].reliable) continue;
            if (allMatched && (!reliableOnly || streams[i].nextSeq <= 3 * count)) writeOne(&streams[i], tag);
            takeAll(&streams[i]);
            complete &= streams[i].received >= count;
        }
        if (complete && doneAt == 0) doneAt = secondsNow();
        if (doneAt != 0 && secondsNow() - doneAt > 2.0) break;
        pause5ms();
        if (reliableOnly) {
            pause5ms();
            pause5ms();
            pause5ms();
        }
    }
    int ok = 1;
    for (int i = 0; i < TOPIC_COUNT; ++i) {
        const struct Stream *s = &streams[i];
        uint32_t w = 0, r = 0;
        (void)matched(s, &w, &r);
        if (s->payloadBroken) {
            printf("%s matched %u/%u received %d payload broken\n", s->topicName, w, r, (int)s->received);
        } else if (s->orderBroken) {
            printf("%s matched %u/%u received %d order broken (%d after %d)\n", s->topicName, w, r, (int)s->received,
                   (int)s->brokenSeq, (int)s->brokenAfter);
        } else {
            printf("%s matched %u/%u received %d order ok\n", s->topicName, w, r, (int)s->received);
        }
        if (reliableOnly && !s->reliable) continue;
        ok &= s->received >= count && !s->orderBroken && !s->payloadBroken;
    }
    reportDiscovered(participant);
    fflush(stdout);
    dds_delete(participant);
    return ok ? 0 : 1;
}
