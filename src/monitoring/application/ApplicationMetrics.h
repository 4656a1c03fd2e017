/* The metrics of the application root resource and the application's
 * logging configuration metric: the conversions between a verbosity setting
 * (one syslog verbosity for each of the four logging facilities) and a
 * sequence of (verbosity, facility) pairs, the logging configuration built
 * from a collection and a forwarding setting, the metric-group getter of
 * the root resource and its return operation, and the lookups from a
 * resource class id to the static metric tables of the data model.
 *
 *     ORX_MonitoringLoggingVerbositySetting_t s = {...};
 *     ORX_MonitoringLoggingVerbositySetting_t_toLoggingSettingSeq(&s, &seq);   // 4 pairs: 23, 10, 22, 1
 *     ORX_MonitoringLoggingVerbositySetting_t_fromLoggingSettingSeq(&s, &seq); // back; s unchanged on failure
 *
 *     void *value;
 *     if (ORX_Monitoring_getApplicationMetricGroup(&value, root, &settings, 2) == 0) {  // host name
 *         ... use value ...
 *         ORX_Monitoring_returnApplicationMetricGroup(value, 2);
 *     }
 *
 * The values the getter returns are the calling thread's own (one set per
 * thread), valid until the same thread returns them or gets the same group
 * again; so the event thread and the periodic collector may read the root's
 * metrics at the same time.
 */
#ifndef monitoring_application_ApplicationMetrics_h
#define monitoring_application_ApplicationMetrics_h

#include <stdint.h>

#include "log/common/Log.h"
#include "log/Export.h"
#include "monitoring/dataModel/LoggingTypes.h"
#include "monitoring/dataModel/MetricTables.h"
#include "monitoring/dataModel/ResourceClassIds.h"
#include "monitoring/dataModel/StatisticsTypes.h"
#include "monitoring/dataModel/VersionTypes.h"

ORX_EXTERN_C_BEGIN

/* The facility codes of a LoggingSetting: the syslog facilities the log
 * module writes each kind of message with. */
#define ORX_MONITORING_LOGGING_FACILITY_MIDDLEWARE ORX_LOG_FACILITY_LOCAL7       /* 23 */
#define ORX_MONITORING_LOGGING_FACILITY_SECURITY_EVENT ORX_LOG_FACILITY_AUTHPRIV /* 10 */
#define ORX_MONITORING_LOGGING_FACILITY_SERVICE ORX_LOG_FACILITY_LOCAL6          /* 22 */
#define ORX_MONITORING_LOGGING_FACILITY_USER ORX_LOG_FACILITY_USER               /* 1 */
#define ORX_MONITORING_LOGGING_FACILITY_COUNT 4

/* Metric groups of the application root resource. */
#define ORX_MONITORING_APPLICATION_GROUP_HOSTNAME 2u
#define ORX_MONITORING_APPLICATION_GROUP_PROCESS_ID 3u
#define ORX_MONITORING_APPLICATION_GROUP_LOGGING 5u
#define ORX_MONITORING_APPLICATION_GROUP_LABELS 6u
#define ORX_MONITORING_APPLICATION_GROUP_PROCESS_MEMORY 27u

/* The host-name group's buffer: at most this many bytes, terminator included. */
#define ORX_MONITORING_APPLICATION_HOSTNAME_SIZE 254

/* One syslog verbosity per facility, in the order middleware, security
 * event, service, user. */
typedef struct ORX_MonitoringLoggingVerbositySetting_t {
    DDS_Monitoring_SyslogVerbosity middleware;
    DDS_Monitoring_SyslogVerbosity security_event;
    DDS_Monitoring_SyslogVerbosity service;
    DDS_Monitoring_SyslogVerbosity user;
} ORX_MonitoringLoggingVerbositySetting_t;

/* The two settings of the logging configuration metric. */
struct ORX_MonitoringLoggingSettings {
    ORX_MonitoringLoggingVerbositySetting_t collection;
    ORX_MonitoringLoggingVerbositySetting_t forwarding;
};

ORXDllExport int32_t ORX_MonitoringLoggingVerbositySetting_t_equals(
    const ORX_MonitoringLoggingVerbositySetting_t *a, const ORX_MonitoringLoggingVerbositySetting_t *b) ORX_NOEXCEPT;
/* Gives the sequence exactly four elements, (23, middleware), (10, security
 * event), (22, service), (1, user), growing it when it owns its buffer. 1 or 0. */
ORXDllExport int32_t ORX_MonitoringLoggingVerbositySetting_t_toLoggingSettingSeq(
    const ORX_MonitoringLoggingVerbositySetting_t *setting, DDS_Monitoring_LoggingSettingSeq *sequence) ORX_NOEXCEPT;
/* Applies every element to the setting by its facility, a later element for
 * the same facility winning. An element of another facility, or with a
 * verbosity that is none of the SyslogVerbosity enumerators (the sequence
 * may come from a remote command), fails the whole call and leaves the
 * setting unchanged. 1 or 0. */
ORXDllExport int32_t ORX_MonitoringLoggingVerbositySetting_t_fromLoggingSettingSeq(
    ORX_MonitoringLoggingVerbositySetting_t *setting, const DDS_Monitoring_LoggingSettingSeq *sequence) ORX_NOEXCEPT;
/* The collection sequence from settings->collection, then the forwarding
 * sequence from settings->forwarding. 1 or 0. */
ORXDllExport int32_t ORX_Monitoring_populateLoggingConfig(const struct ORX_MonitoringLoggingSettings *settings,
                                                          DDS_Monitoring_LoggingConfig *config) ORX_NOEXCEPT;

/* The metric-group getter of the application root: 0 with *value set, or 1.
 * The resource is not read; userData is the root's
 * struct ORX_MonitoringLoggingSettings, read by the logging group only. */
ORXDllExport int32_t ORX_Monitoring_getApplicationMetricGroup(void **value, void *resource, void *userData,
                                                              uint32_t metricGroupIndex) ORX_NOEXCEPT;
/* Gives back what the getter returned on this thread; a null value, one of
 * another thread or one already given back is ignored. */
ORXDllExport void ORX_Monitoring_returnApplicationMetricGroup(void *value, uint32_t metricGroupIndex) ORX_NOEXCEPT;

/* The static tables of a resource class; null (and a precondition message)
 * for an id that names no class. */
ORXDllExport const struct DDS_Monitoring_MetricGroupInfo *
ORX_Monitoring_getMetricGroupInfo(uint32_t classId) ORX_NOEXCEPT;
ORXDllExport const struct DDS_Monitoring_ResourceInfo *ORX_Monitoring_getResourceInfo(uint32_t classId) ORX_NOEXCEPT;
ORXDllExport const struct DDS_Monitoring_MetricInfo *ORX_Monitoring_getMetricInfo(uint32_t classId) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* monitoring_application_ApplicationMetrics_h */
