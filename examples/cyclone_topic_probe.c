/* zephc_cyclone_topic_probe: whether Cyclone DDS lets a reader's side
 * create or find a topic of a given name (docs/examples.md tells what it
 * answers for the monitoring topics' names). One line per route: the
 * route, its return code and Cyclone's text for it.
 *
 *     zephc_cyclone_topic_probe DOMAIN TOPIC SECONDS
 *
 * SECONDS bounds the wait of the global find, which waits for a topic a
 * remote participant announces (CYCLONEDDS_URI turns the topic discovery
 * endpoints on with Discovery/EnableTopicDiscoveryEndpoints). */
#include <stdio.h>
#include <stdlib.h>

#include "dds/dds.h"
#include "demo_monitoring_types.h"

/* Prints the route's line; a topic it made is deleted, so that the next
 * route starts from none. */
static void report(const char *route, dds_entity_t rc)
{
    printf("%s %d %s\n", route, (int)rc, rc > 0 ? "topic" : (rc == 0 ? "not found" : dds_strretcode(rc)));
    if (rc > 0) (void)dds_delete(rc);
}

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: %s DOMAIN TOPIC SECONDS\n", argv[0]);
        return 2;
    }
    const dds_entity_t participant = dds_create_participant((dds_domainid_t)atoi(argv[1]), NULL, NULL);
    if (participant < 0) {
        fprintf(stderr, "%s: no participant: %s\n", argv[0], dds_strretcode(participant));
        return 1;
    }
    const char *name = argv[2];
    report("dds_find_topic(GLOBAL)",
           dds_find_topic(DDS_FIND_SCOPE_GLOBAL, participant, name, NULL, DDS_SECS(atoi(argv[3]))));
    report("dds_find_topic(LOCAL_DOMAIN)", dds_find_topic(DDS_FIND_SCOPE_LOCAL_DOMAIN, participant, name, NULL, 0));
    report("dds_create_topic", dds_create_topic(participant, &DDS_Monitoring_Event_desc, name, NULL, NULL));
    dds_qos_t *qos = dds_create_qos();
    dds_qset_reliability(qos, DDS_RELIABILITY_RELIABLE, DDS_SECS(10));
    report("dds_create_topic(QoS)", dds_create_topic(participant, &DDS_Monitoring_Event_desc, name, qos, NULL));
    dds_delete_qos(qos);
    (void)dds_delete(participant);
    return 0;
}
