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

/* The event metric groups the updates fill, by their index in the
 * entity class's metric-group table: the data writer's and data reader's
 * matched statuses (each a pair of groups holding the same status), and
 * the publisher's and subscriber's partition. */
#define ORX_MONITORING_WRITER_GROUP_PUBLICATION_MATCHED 4u
#define ORX_MONITORING_WRITER_GROUP_PUBLICATION_MATCHED_1 5u
#define ORX_MONITORING_READER_GROUP_SUBSCRIPTION_MATCHED 6u
#define ORX_MONITORING_READER_GROUP_SUBSCRIPTION_MATCHED_1 7u
#define ORX_MONITORING_GROUP_GROUP_PARTITION 2u

struct ORX_MonitoringMatchedUpdate {
    int32_t total_count;
    int32_t total_count_change;
    int32_t current_count;
    int32_t current_count_peak;
    int32_t current_count_change;
};

struct ORX_MonitoringEntityUpdate {
    int32_t kind;
    struct ORX_MonitoringMatchedUpdate matched;
    /* partition_count names, none null. */
    uint32_t partition_count;
    const char *const *partition_names;
};

#define ORX_MONITORING_ENTITY_UPDATE_INITIALIZER                                                                       \
    {                                                                                                                  \
        ORX_MONITORING_ENTITY_UPDATE_NONE, {0, 0, 0, 0, 0}, 0, NULL                                                    \
    }

ORX_EXTERN_C_END

#endif /* zephc_DdsMonitoringUpdate_h */
