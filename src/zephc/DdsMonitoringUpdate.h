/* The update data zephc hands the monitoring class's update slot (slot 7
 * of ORX_MonitoringClassInterface) for a metric group of one of its own
 * entities: a plain record of zephc's values, which the monitoring library
 * turns into the group's value before it posts the update (zephc sits
 * below the monitoring data model and cannot build those values).
 *
 *     ORX_MonitoringEntityUpdate u = ORX_MONITORING_ENTITY_UPDATE_INITIALIZER;
 *     u.kind = ORX_MONITORING_ENTITY_UPDATE_MATCHED;
 *     u.matched.current_count = 1;
 *     head->ops.postEventUpdateTask(self, &u, writerResource, ORX_MONITORING_WRITER_GROUP_PUBLICATION_MATCHED_1);
 *
 * The record and what it points to need only live for the call: the
 * library copies the value at once. */
#ifndef zephc_DdsMonitoringUpdate_h
#define zephc_DdsMonitoringUpdate_h

#include <stddef.h>
#include <stdint.h>

#include "log/Export.h"

ORX_EXTERN_C_BEGIN

/* The kinds of update. */
#define ORX_MONITORING_ENTITY_UPDATE_NONE 0
/* A publication or subscription matched status (matched). */
#define ORX_MONITORING_ENTITY_UPDATE_MATCHED 1
/* A publisher's or subscriber's partition (partition_names). */
#define ORX_MONITORING_ENTITY_UPDATE_PARTITION 2
/* A status of a count and its change (count): a writer's liveliness lost
 * and offered deadline missed, a reader's sample rejected, requested
 * deadline missed and sample lost, a topic's inconsistent topic. */
#define ORX_MONITORING_ENTITY_UPDATE_COUNT 3
/* A reader's liveliness changed status (liveliness). */
#define ORX_MONITORING_ENTITY_UPDATE_LIVELINESS_CHANGED 4
/* An offered or requested incompatible QoS status (incompatible). */
#define ORX_MONITORING_ENTITY_UPDATE_INCOMPATIBLE_QOS 5

/* The event metric groups the updates fill, by their index in the
 * entity class's metric-group table: the data writer's and data reader's
 * matched statuses (each a pair of groups holding the same status), and
 * the publisher's and subscriber's partition. */
#define ORX_MONITORING_WRITER_GROUP_PUBLICATION_MATCHED 4u
#define ORX_MONITORING_WRITER_GROUP_PUBLICATION_MATCHED_1 5u
#define ORX_MONITORING_READER_GROUP_SUBSCRIPTION_MATCHED 6u
#define ORX_MONITORING_READER_GROUP_SUBSCRIPTION_MATCHED_1 7u
#define ORX_MONITORING_GROUP_GROUP_PARTITION 2u
/* The other statuses of writers, readers and topics, by the same index. */
#define ORX_MONITORING_WRITER_GROUP_LIVELINESS_LOST 1u
#define ORX_MONITORING_WRITER_GROUP_OFFERED_DEADLINE_MISSED 2u
#define ORX_MONITORING_WRITER_GROUP_OFFERED_INCOMPATIBLE_QOS 3u
#define ORX_MONITORING_READER_GROUP_SAMPLE_REJECTED 1u
#define ORX_MONITORING_READER_GROUP_LIVELINESS_CHANGED 2u
#define ORX_MONITORING_READER_GROUP_REQUESTED_DEADLINE_MISSED 3u
#define ORX_MONITORING_READER_GROUP_REQUESTED_INCOMPATIBLE_QOS 4u
#define ORX_MONITORING_READER_GROUP_SAMPLE_LOST 5u
#define ORX_MONITORING_TOPIC_GROUP_INCONSISTENT_TOPIC 3u

struct ORX_MonitoringMatchedUpdate {
    int32_t total_count;
    int32_t total_count_change;
    int32_t current_count;
    int32_t current_count_peak;
    int32_t current_count_change;
};

/* The published part of a count status (the reasons and handles of the
 * sample lost, sample rejected and deadline statuses are not published). */
struct ORX_MonitoringCountUpdate {
    int32_t total_count;
    int32_t total_count_change;
};

struct ORX_MonitoringLivelinessChangedUpdate {
    int32_t alive_count;
    int32_t not_alive_count;
    int32_t alive_count_change;
    int32_t not_alive_count_change;
};

/* last_policy_id: the QoS policy id of the last incompatibility. */
struct ORX_MonitoringIncompatibleQosUpdate {
    int32_t total_count;
    int32_t total_count_change;
    int32_t last_policy_id;
};

struct ORX_MonitoringEntityUpdate {
    int32_t kind;
    struct ORX_MonitoringMatchedUpdate matched;
    /* partition_count names, none null. */
    uint32_t partition_count;
    const char *const *partition_names;
    struct ORX_MonitoringCountUpdate count;
    struct ORX_MonitoringLivelinessChangedUpdate liveliness;
    struct ORX_MonitoringIncompatibleQosUpdate incompatible;
};

#define ORX_MONITORING_ENTITY_UPDATE_INITIALIZER                                                                       \
    {                                                                                                                  \
        ORX_MONITORING_ENTITY_UPDATE_NONE, {0, 0, 0, 0, 0}, 0, NULL, {0, 0}, {0, 0, 0, 0}, { 0, 0, 0 }                 \
    }

ORX_EXTERN_C_END

#endif /* zephc_DdsMonitoringUpdate_h */
