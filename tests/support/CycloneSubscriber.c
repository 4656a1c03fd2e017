/* A subscriber built on Eclipse Cyclone DDS (a test peer only) for topics
 * of our generated types: the peer's types come from IDL printed from our
 * TypeCodes (CyclonePeerTypes.cmake), found by TypeCode name in the
 * program's table zeph_peer_types.
 *
 *   NAME DOMAIN SECONDS TOPIC TYPE TYPECODE COUNT [TOPIC TYPE TYPECODE COUNT ...]
 *
 * For each quadruple: a reader of TOPIC, announcing the registered type
 * name TYPE (our writers' name, which may differ from the TypeCode name
 * the peer's IDL carries), reliable, transient local, keep all, XCDR2
 * alone; letters after COUNT change that: 'v' volatile (to match volatile
 * writers), 'b' best effort (to match best-effort writers), as in "10vb". The peer decodes each sample into its own record and encodes the
 * record again with its own serializer; every valid sample prints
 *   sample TOPIC HEX
 * where HEX is that XCDR2 body (little endian, without the encapsulation
 * header), so a test decodes it with our programs and compares it member
 * by member with what it wrote. "matched TOPIC" is printed once a
 * reader matched a writer. The peer ends when every reader took COUNT
 * samples (exit status 0) or after SECONDS (1); 2 on a setup failure.
 * Configuration (interfaces, peers) comes from CYCLONEDDS_URI as usual. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "dds/dds.h"
#include "dds/ddsi/ddsi_cdrstream.h"
#include "support/CyclonePeerCodec.h"

#define READERS_MAX 8
#define TAKE_MAX 16

struct SubscribedTopic {
    const char *topicName;
    dds_topic_descriptor_t descriptor; /* the peer's, under the announced type name */
    int32_t wanted;
    int volatileReader;
    int bestEffort;
    int32_t taken;
    int matched;
    dds_entity_t reader;
};

static const struct dds_topic_descriptor *peerDescriptor(const char *typeCodeName)
{
    for (const struct ZephPeerType *p = zeph_peer_types; p->typeCodeName != NULL; ++p) {
        if (strcmp(p->typeCodeName, typeCodeName) == 0) return p->descriptor;
    }
    return NULL;
}

static void printSample(const struct SubscribedTopic *s, const void *sample)
{
    dds_ostream_t os;
    dds_ostream_init(&os, 0, 2); /* XCDR2 */
    dds_stream_write(&os, (const char *)sample, s->descriptor.m_ops);
    printf("sample %s ", s->topicName);
    for (uint32_t i = 0; i < os.m_index; ++i) printf("%02x", os.m_buffer[i]);
    printf("\n");
    fflush(stdout);
    dds_ostream_fini(&os);
}

static int createReader(dds_entity_t participant, struct SubscribedTopic *s)
{
    dds_entity_t topic = dds_create_topic(participant, &s->descriptor, s->topicName, NULL, NULL);
    if (topic < 0) {
        fprintf(stderr, "topic %s: %s\n", s->topicName, dds_strretcode(topic));
        return 0;
    }
    dds_qos_t *qos = dds_create_qos();
    dds_qset_reliability(qos, s->bestEffort ? DDS_RELIABILITY_BEST_EFFORT : DDS_RELIABILITY_RELIABLE, DDS_SECS(1));
    dds_qset_durability(qos, s->volatileReader ? DDS_DURABILITY_VOLATILE : DDS_DURABILITY_TRANSIENT_LOCAL);
    dds_qset_history(qos, DDS_HISTORY_KEEP_ALL, 0);
    const dds_data_representation_id_t xcdr2 = DDS_DATA_REPRESENTATION_XCDR2;
    dds_qset_data_representation(qos, 1, &xcdr2);
    s->reader = dds_create_reader(participant, topic, qos, NULL);
    dds_delete_qos(qos);
    if (s->reader < 0) {
        fprintf(stderr, "reader %s: %s\n", s->topicName, dds_strretcode(s->reader));
        return 0;
    }
    return 1;
}

/* Takes what arrived; 1 when the reader has all it waits for. */
static int takeSome(struct SubscribedTopic *s)
{
    dds_subscription_matched_status_t status;
    if (!s->matched && dds_get_subscription_matched_status(s->reader, &status) == 0 && status.current_count > 0) {
        s->matched = 1;
        printf("matched %s\n", s->topicName);
        fflush(stdout);
    }
    void *samples[TAKE_MAX] = {NULL};
    dds_sample_info_t infos[TAKE_MAX];
    const dds_return_t n = dds_take(s->reader, samples, infos, TAKE_MAX, TAKE_MAX);
    for (dds_return_t i = 0; i < n; ++i) {
        if (!infos[i].valid_data) continue;
        printSample(s, samples[i]);
        ++s->taken;
    }
    if (n > 0) (void)dds_return_loan(s->reader, samples, n);
    return s->taken >= s->wanted;
}

static int parseTopics(int argc, char **argv, struct SubscribedTopic *topics, int *count)
{
    if (argc < 7 || (argc - 3) % 4 != 0 || (argc - 3) / 4 > READERS_MAX) return 0;
    *count = (argc - 3) / 4;
    for (int i = 0; i < *count; ++i) {
        char **a = argv + 3 + 4 * i;
        const struct dds_topic_descriptor *d = peerDescriptor(a[2]);
        if (d == NULL) {
            fprintf(stderr, "no peer type %s\n", a[2]);
            return 0;
        }
        memcpy(&topics[i].descriptor, d, sizeof(*d));
        /* The announced name: Cyclone matches writers by type name too. */
        *(const char **)&topics[i].descriptor.m_typename = a[1];
        topics[i].topicName = a[0];
        char *letters = NULL;
        topics[i].wanted = (int32_t)strtol(a[3], &letters, 10);
        topics[i].volatileReader = strchr(letters, 'v') != NULL;
        topics[i].bestEffort = strchr(letters, 'b') != NULL;
        if (letters == a[3] || strspn(letters, "vb") != strlen(letters)) {
            fprintf(stderr, "bad count %s\n", a[3]);
            return 0;
        }
    }
    return 1;
}

int main(int argc, char **argv)
{
    struct SubscribedTopic topics[READERS_MAX];
    memset(topics, 0, sizeof(topics));
    int count = 0;
    if (!parseTopics(argc, argv, topics, &count)) {
        fprintf(stderr, "usage: %s DOMAIN SECONDS TOPIC TYPE TYPECODE COUNT [...]\n", argv[0]);
        return 2;
    }
    const dds_entity_t participant = dds_create_participant((dds_domainid_t)atoi(argv[1]), NULL, NULL);
    if (participant < 0) return 2;
    for (int i = 0; i < count; ++i) {
        if (!createReader(participant, &topics[i])) {
            dds_delete(participant);
            return 2;
        }
    }
    const dds_time_t deadline = dds_time() + DDS_SECS(atoi(argv[2]));
    int done = 0;
    while (!done && dds_time() < deadline) {
        done = 1;
        for (int i = 0; i < count; ++i) done &= takeSome(&topics[i]);
        if (!done) dds_sleepfor(DDS_MSECS(10));
    }
    for (int i = 0; i < count; ++i) printf("topic %s taken %d\n", topics[i].topicName, (int)topics[i].taken);
    fflush(stdout);
    dds_delete(participant);
    return done ? 0 : 1;
}
