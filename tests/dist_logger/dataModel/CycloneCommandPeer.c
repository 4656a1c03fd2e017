/* A Cyclone DDS test peer that publishes distributed-logger command
 * requests ("orx/distlog/administration/command_request", type
 * "com::orx::dl::admin::CommandRequest") in PL_CDR2.
 *
 *   NAME DOMAIN SECONDS READERS REQUEST [REQUEST ...]
 *   REQUEST: TARGET_HOST,TARGET_APP,ORIGIN_HOST,ORIGIN_APP,INVOCATION,KIND,VALUE
 *     KIND 0 (set log level) and 2 (set print format): VALUE a number;
 *     KIND 1 (set the middleware's verbosities): VALUE pairs
 *     CATEGORY:VERBOSITY joined by '/', or '-' for none.
 *
 * The peer's idlc takes no mutable union, so the request has no generated
 * type here. Its body is built in this program: the two identities and the
 * (category, verbosity) elements are written by Cyclone's own serializer
 * from the records of the IDL printed from our TypeCodes (appendable: a
 * DHEADER and the members); the mutable framing around them (a DHEADER,
 * then per member an EMHEADER with its id and length code, a NEXTINT
 * where the code asks for one) and the union's discriminator member (id 0)
 * and branch (ids 1 to 3) are put in by hand here, after the XTypes 1.3
 * rules for PL_CDR2. The body goes out with the encapsulation PL_CDR2_LE
 * (0x000b) as a serialized sample (dds_writecdr) through a topic of the
 * request's name and type name whose peer type is ZephPeer::RawBody, a
 * mutable type that knows none of the request's member ids: Cyclone checks
 * the parameter list (its DHEADER and every member's length) and sends it
 * unchanged. The topic's serializer is found from a sample written and
 * taken in a partition of this program's own, which no other participant
 * names.
 *
 * Once the writer matched READERS readers it writes each request (printing
 * "body INVOCATION HEX", the body without its encapsulation header), waits
 * for the acknowledgements and prints "written N". Exit status 0 then, 1
 * when fewer readers matched within SECONDS or a write failed, 2 on a
 * setup failure or a request it cannot parse. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "dds/dds.h"
#include "dds/ddsi/ddsi_cdrstream.h"
#include "dds/ddsi/ddsi_serdata.h"
#include "CycloneRawBody.h"
#include "dist_logger_types.h"
#include "support/CyclonePeerCodec.h"

#define TOPIC_NAME "orx/distlog/administration/command_request"
#define TYPE_NAME "com::orx::dl::admin::CommandRequest"
#define PROBE_PARTITION "zeph.peer.sertype.probe"
#define BODY_MAX 512
#define PAIRS_MAX 5

/* The request's members, as the arguments give them. */
struct Request {
    int32_t target[2];
    int32_t origin[2];
    int32_t invocation;
    int32_t kind;
    int32_t value;
    int32_t pairs[PAIRS_MAX][2];
    int32_t pairCount;
};

/* A body under construction, little endian. */
struct Body {
    uint8_t bytes[BODY_MAX];
    uint32_t size;
    int overflow;
};

static void put4(struct Body *b, uint32_t v)
{
    if (b->size + 4 > BODY_MAX) {
        b->overflow = 1;
        return;
    }
    for (int i = 0; i < 4; ++i) b->bytes[b->size++] = (uint8_t)(v >> (8 * i));
}

static void patch4(struct Body *b, uint32_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b->bytes[at + (uint32_t)i] = (uint8_t)(v >> (8 * i));
}

/* Opens a DHEADER; closeLength writes the length of what followed it. */
static uint32_t openLength(struct Body *b)
{
    put4(b, 0);
    return b->size;
}

static void closeLength(struct Body *b, uint32_t opened)
{
    if (!b->overflow) patch4(b, opened - 4, b->size - opened);
}

/* An EMHEADER: must-understand clear, length code lc, member id. */
static void emheader(struct Body *b, uint32_t lc, uint32_t id) { put4(b, (lc << 28) | (id & 0x0fffffffu)); }

/* A 32-bit member: length code 2 (four bytes). */
static void int32Member(struct Body *b, uint32_t id, int32_t v)
{
    emheader(b, 2, id);
    put4(b, (uint32_t)v);
}

/* The value of an appendable record, by Cyclone's serializer. */
static void cycloneValue(struct Body *b, const struct dds_topic_descriptor *d, const void *value)
{
    dds_ostream_t os;
    dds_ostream_init(&os, 0, 2); /* XCDR2 */
    dds_stream_write(&os, (const char *)value, d->m_ops);
    if (b->size + os.m_index > BODY_MAX) {
        b->overflow = 1;
    } else {
        memcpy(b->bytes + b->size, os.m_buffer, os.m_index);
        b->size += os.m_index;
    }
    dds_ostream_fini(&os);
}

/* A member that starts with a length word (a DHEADER): length code 5,
 * whose NEXTINT is that word itself, the member's length less four. */
static void recordMember(struct Body *b, uint32_t id, const struct dds_topic_descriptor *d, const void *value)
{
    emheader(b, 5, id);
    cycloneValue(b, d, value);
}

static const struct dds_topic_descriptor *peerDescriptor(const char *typeCodeName)
{
    for (const struct ZephPeerType *p = zeph_peer_types; p->typeCodeName != NULL; ++p) {
        if (strcmp(p->typeCodeName, typeCodeName) == 0) return p->descriptor;
    }
    return NULL;
}

/* The union: DHEADER, discriminator (id 0), the selected branch. */
static void commandMember(struct Body *b, const struct Request *r)
{
    emheader(b, 5, 3);
    const uint32_t command = openLength(b);
    int32Member(b, 0, r->kind);
    if (r->kind == 1) {
        /* A sequence of appendable records: a DHEADER, the count, each
         * record's own DHEADER and members. */
        const struct dds_topic_descriptor *pair = peerDescriptor("ORX::DL::ADMIN::ORXLoggerCategoryAndVerbosity");
        emheader(b, 5, 2);
        const uint32_t list = openLength(b);
        put4(b, (uint32_t)r->pairCount);
        for (int32_t i = 0; i < r->pairCount; ++i) {
            const ORX_DL_ADMIN_ORXLoggerCategoryAndVerbosity value = {(ORX_DL_ADMIN_ORXLoggerCategory)r->pairs[i][0],
                                                                      (ORX_DL_ADMIN_ORXLoggerVerbosity)r->pairs[i][1]};
            cycloneValue(b, pair, &value);
        }
        closeLength(b, list);
    } else {
        int32Member(b, r->kind == 0 ? 1 : 3, r->value);
    }
    closeLength(b, command);
}

static int buildBody(const struct Request *r, struct Body *b)
{
    const struct dds_topic_descriptor *id = peerDescriptor("ORX::DL::HostAndAppId");
    if (id == NULL) return 0;
    memset(b, 0, sizeof(*b));
    const uint32_t whole = openLength(b);
    const ORX_DL_HostAndAppId target = {r->target[0], r->target[1]};
    const ORX_DL_HostAndAppId origin = {r->origin[0], r->origin[1]};
    recordMember(b, 0, id, &target);
    recordMember(b, 1, id, &origin);
    int32Member(b, 2, r->invocation);
    commandMember(b, r);
    closeLength(b, whole);
    return !b->overflow;
}

static int parsePairs(const char *text, struct Request *r)
{
    r->pairCount = 0;
    if (strcmp(text, "-") == 0) return 1;
    const char *p = text;
    while (*p != '\0') {
        int c = 0;
        int v = 0;
        int used = 0;
        if (r->pairCount == PAIRS_MAX || sscanf(p, "%d:%d%n", &c, &v, &used) != 2) return 0;
        r->pairs[r->pairCount][0] = c;
        r->pairs[r->pairCount][1] = v;
        ++r->pairCount;
        p += used;
        if (*p == '/') ++p;
    }
    return 1;
}

static int parseRequest(const char *text, struct Request *r)
{
    char value[128];
    memset(r, 0, sizeof(*r));
    if (sscanf(text, "%d,%d,%d,%d,%d,%d,%127s", &r->target[0], &r->target[1], &r->origin[0], &r->origin[1],
               &r->invocation, &r->kind, value) != 7) {
        return 0;
    }
    if (r->kind == 1) return parsePairs(value, r);
    r->value = atoi(value);
    return 1;
}

/* The topic's serializer: a sample written and taken in the probe
 * partition hands it over. The caller releases what it returns. */
static struct ddsi_serdata *probeSerdata(dds_entity_t participant, dds_entity_t topic)
{
    const char *partition = PROBE_PARTITION;
    dds_qos_t *qos = dds_create_qos();
    dds_qset_partition(qos, 1, &partition);
    dds_qset_reliability(qos, DDS_RELIABILITY_RELIABLE, DDS_SECS(1));
    const dds_data_representation_id_t xcdr2 = DDS_DATA_REPRESENTATION_XCDR2;
    dds_qset_data_representation(qos, 1, &xcdr2);
    const dds_entity_t publisher = dds_create_publisher(participant, qos, NULL);
    const dds_entity_t subscriber = dds_create_subscriber(participant, qos, NULL);
    const dds_entity_t writer = dds_create_writer(publisher, topic, qos, NULL);
    const dds_entity_t reader = dds_create_reader(subscriber, topic, qos, NULL);
    dds_delete_qos(qos);
    struct ddsi_serdata *taken = NULL;
    if (writer < 0 || reader < 0) return NULL;
    ZephPeer_RawBody probe = {.unused = 0};
    if (dds_write(writer, &probe) != 0) return NULL;
    for (int tries = 0; tries < 500 && taken == NULL; ++tries) {
        dds_sample_info_t info;
        if (dds_takecdr(reader, &taken, 1, &info, 0) != 1) {
            taken = NULL;
            dds_sleepfor(DDS_MSECS(10));
        }
    }
    (void)dds_delete(publisher);
    (void)dds_delete(subscriber);
    return taken;
}

static dds_entity_t requestTopic(dds_entity_t participant)
{
    dds_topic_descriptor_t descriptor;
    memcpy(&descriptor, &ZephPeer_RawBody_desc, sizeof(descriptor));
    /* The announced type name: Cyclone matches by it. */
    *(const char **)&descriptor.m_typename = TYPE_NAME;
    return dds_create_topic(participant, &descriptor, TOPIC_NAME, NULL, NULL);
}

static dds_entity_t requestWriter(dds_entity_t participant, dds_entity_t topic)
{
    dds_qos_t *qos = dds_create_qos();
    dds_qset_reliability(qos, DDS_RELIABILITY_RELIABLE, DDS_SECS(1));
    dds_qset_history(qos, DDS_HISTORY_KEEP_ALL, 0);
    const dds_data_representation_id_t xcdr2 = DDS_DATA_REPRESENTATION_XCDR2;
    dds_qset_data_representation(qos, 1, &xcdr2);
    const dds_entity_t writer = dds_create_writer(participant, topic, qos, NULL);
    dds_delete_qos(qos);
    return writer;
}

static int waitForReaders(dds_entity_t writer, uint32_t readers, dds_time_t deadline)
{
    while (dds_time() < deadline) {
        dds_publication_matched_status_t status;
        if (dds_get_publication_matched_status(writer, &status) == 0 && status.current_count >= readers) return 1;
        dds_sleepfor(DDS_MSECS(10));
    }
    return 0;
}

/* Writes one request as a serialized sample of the topic's serializer. */
static int writeRequest(dds_entity_t writer, const struct ddsi_serdata *probe, const struct Request *r)
{
    struct Body body;
    if (!buildBody(r, &body)) return 0;
    uint8_t framed[BODY_MAX + 4] = {0x00, 0x0b, 0x00, 0x00}; /* PL_CDR2_LE */
    memcpy(framed + 4, body.bytes, body.size);
    printf("body %d ", (int)r->invocation);
    for (uint32_t i = 0; i < body.size; ++i) printf("%02x", body.bytes[i]);
    printf("\n");
    ddsrt_iovec_t iov;
    iov.iov_base = framed;
    iov.iov_len = (ddsrt_iov_len_t)(body.size + 4);
    struct ddsi_serdata *d = ddsi_serdata_from_ser_iov(probe->type, SDK_DATA, 1, &iov, body.size + 4);
    if (d == NULL) {
        fprintf(stderr, "the serializer refused the body\n");
        return 0;
    }
    d->timestamp.v = dds_time();
    return dds_writecdr(writer, d) == 0;
}

int main(int argc, char **argv)
{
    if (argc < 5) {
        fprintf(stderr, "usage: %s DOMAIN SECONDS READERS REQUEST [REQUEST ...]\n", argv[0]);
        return 2;
    }
    struct Request requests[16];
    const int count = argc - 4;
    if (count > 16) return 2;
    for (int i = 0; i < count; ++i) {
        if (!parseRequest(argv[4 + i], &requests[i])) {
            fprintf(stderr, "cannot parse %s\n", argv[4 + i]);
            return 2;
        }
    }
    const dds_entity_t participant = dds_create_participant((dds_domainid_t)atoi(argv[1]), NULL, NULL);
    if (participant < 0) return 2;
    const dds_entity_t topic = requestTopic(participant);
    struct ddsi_serdata *probe = topic < 0 ? NULL : probeSerdata(participant, topic);
    const dds_entity_t writer = probe == NULL ? -1 : requestWriter(participant, topic);
    if (writer < 0) {
        fprintf(stderr, "setup failed\n");
        dds_delete(participant);
        return 2;
    }
    int status = 1;
    if (waitForReaders(writer, (uint32_t)atoi(argv[3]), dds_time() + DDS_SECS(atoi(argv[2])))) {
        int written = 0;
        for (int i = 0; i < count; ++i) written += writeRequest(writer, probe, &requests[i]);
        (void)dds_wait_for_acks(writer, DDS_SECS(10));
        printf("written %d\n", written);
        status = written == count ? 0 : 1;
    } else {
        printf("too few readers matched\n");
    }
    fflush(stdout);
    ddsi_serdata_unref(probe);
    dds_delete(participant);
    return status;
}
