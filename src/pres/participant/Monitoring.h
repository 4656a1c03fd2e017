/* The monitoring hook of the presentation layer: an exported function
 * pointer that the monitoring side sets (through the public API library)
 * and that the core calls, while it is set, whenever an observed value of
 * an entity changes. What the hook does with the value is its own; the
 * core only calls it, on the thread that made the change, with the
 * address of the changed value inside the entity's record.
 *
 * Set it before entities are created and leave it while they exist: it is
 * read with a plain load. */
#ifndef pres_participant_Monitoring_h
#define pres_participant_Monitoring_h

#include <stdint.h>

#include "log/Export.h"

ORX_EXTERN_C_BEGIN

typedef void (*PRESMonitoringPushEventMetricFunction)(const void *value, const void *entity, uint32_t entityClass,
                                                      int32_t metric);

extern ORXDllVariable PRESMonitoringPushEventMetricFunction PRESMonitoring_g_pushEventMetricToDdsFunction;

/* The class identifiers of writers and readers (their metric numbers are
 * with the statuses and properties that push them). */
#define PRES_MONITORING_WRITER_CLASS_CODE 0x087D172Cu
#define PRES_MONITORING_READER_CLASS_CODE 0x0AB57F51u

/* The class identifier of topics and their metric numbers. */
#define PRES_MONITORING_TOPIC_CLASS 0x0C689B9Du
#define PRES_MONITORING_TOPIC_INCONSISTENT_TOPIC_STATUS 3
#define PRES_MONITORING_TOPIC_TOPIC_DATA 4
#define PRES_MONITORING_TOPIC_DEADLINE 7
#define PRES_MONITORING_TOPIC_LATENCY_BUDGET 8
#define PRES_MONITORING_TOPIC_LIFESPAN 16

ORX_EXTERN_C_END

#endif /* pres_participant_Monitoring_h */
