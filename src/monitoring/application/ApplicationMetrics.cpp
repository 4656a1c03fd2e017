/* The application root's metrics and the logging configuration
 * (ApplicationMetrics.h).
 *
 * State: the values the metric-group getter hands out, one set per thread
 * (thread_local): the host-name buffer, the process id, the logging
 * configuration, the empty label list and the process memory record. A
 * value belongs to the thread that got it until that thread returns it; the
 * two sequence-holding values are initialized by the get and emptied by the
 * return, so a thread that ends after returning leaves nothing behind.
 *
 * The facility table below is the one place that pairs a facility code
 * with a member of the verbosity setting; both conversions walk it.
 */
#include "monitoring/application/ApplicationMetrics.h"

#include "osapi/process/Host.h"

#include <string.h>

#define APPLICATION_SUBMODULE 0x1u

#define APPLICATION_LOG(LEVEL, METHOD, TMPL, ...)                                                                      \
    ORXLog_paramMsg(ORX_MonitoringLog, ORX_LOG_MODULE_MONITORING, (LEVEL), APPLICATION_SUBMODULE, nullptr, (METHOD),   \
                    (TMPL), __VA_ARGS__)
#define APPLICATION_ERROR(METHOD, TMPL, ...) APPLICATION_LOG(ORX_LOG_BIT_ERROR, METHOD, TMPL, __VA_ARGS__)

namespace zeph::monitoring::detail {
namespace {

using Setting = ORX_MonitoringLoggingVerbositySetting_t;

struct FacilityRow {
    uint8_t facility;
    DDS_Monitoring_SyslogVerbosity Setting::*member;
};

/* In the order of a sequence built from a setting. */
constexpr FacilityRow kFacilities[ORX_MONITORING_LOGGING_FACILITY_COUNT] = {
    {ORX_MONITORING_LOGGING_FACILITY_MIDDLEWARE, &Setting::middleware},
    {ORX_MONITORING_LOGGING_FACILITY_SECURITY_EVENT, &Setting::security_event},
    {ORX_MONITORING_LOGGING_FACILITY_SERVICE, &Setting::service},
    {ORX_MONITORING_LOGGING_FACILITY_USER, &Setting::user},
};

/* A verbosity is one of the enumerators: 0 or 2^(n+1) - 1 for a level n of
 * 0 to 7 (each admits its level and the more severe ones). */
bool isVerbosity(DDS_Monitoring_SyslogVerbosity verbosity)
{
    const uint32_t v = (uint32_t)verbosity;
    return v <= 0xFFu && ((v + 1u) & v) == 0u;
}

const FacilityRow *facilityRowOf(uint8_t facility)
{
    for (const FacilityRow &row : kFacilities) {
        if (row.facility == facility) {
            return &row;
        }
    }
    return nullptr;
}

/* The tables of each class, looked up by class id. */
struct ClassTables {
    uint32_t classId;
    const struct DDS_Monitoring_ResourceInfo *(*resourceInfo)(void);
    const struct DDS_Monitoring_MetricGroupInfo *(*metricGroupInfo)(void);
    const struct DDS_Monitoring_MetricInfo *(*metricInfo)(void);
};

#define APPLICATION_CLASS_TABLES(ID, NAME)                                                                             \
    {                                                                                                                  \
        ID, DDS_Monitoring_##NAME##_get_resource_info, DDS_Monitoring_##NAME##_get_metric_group_info,                  \
            DDS_Monitoring_##NAME##_get_metric_info                                                                    \
    }

const ClassTables kClassTables[] = {
    APPLICATION_CLASS_TABLES(ORX_MONITORING_RESOURCE_CLASS_ID_APPLICATION, Application),
    APPLICATION_CLASS_TABLES(ORX_MONITORING_RESOURCE_CLASS_ID_PARTICIPANT, Participant),
    APPLICATION_CLASS_TABLES(ORX_MONITORING_RESOURCE_CLASS_ID_PUBLISHER, Publisher),
    APPLICATION_CLASS_TABLES(ORX_MONITORING_RESOURCE_CLASS_ID_SUBSCRIBER, Subscriber),
    APPLICATION_CLASS_TABLES(ORX_MONITORING_RESOURCE_CLASS_ID_TOPIC, Topic),
    APPLICATION_CLASS_TABLES(ORX_MONITORING_RESOURCE_CLASS_ID_TYPE, RegisteredType),
    APPLICATION_CLASS_TABLES(ORX_MONITORING_RESOURCE_CLASS_ID_DATA_WRITER, DataWriter),
    APPLICATION_CLASS_TABLES(ORX_MONITORING_RESOURCE_CLASS_ID_DATA_READER, DataReader),
};

const ClassTables *classTablesOf(uint32_t classId, const char *method)
{
    for (const ClassTables &row : kClassTables) {
        if (row.classId == classId) {
            return &row;
        }
    }
    APPLICATION_LOG(ORX_LOG_BIT_FATAL, method, ORX_LOG_PRECONDITION_TEMPLATE, "class id 0x%08X\n", (unsigned)classId);
    return nullptr;
}

/* The getter's values, the calling thread's own. */
struct ApplicationValues {
    char hostname[ORX_MONITORING_APPLICATION_HOSTNAME_SIZE];
    uint64_t processId;
    DDS_Monitoring_LoggingConfig logging;
    DDS_Monitoring_LabelList labels;
    DDS_Monitoring_ProcessMemoryUtilization memory;
    /* 1 while the sequences of `logging` or `labels` are initialized: a get
     * that finds them so (a value got twice without a return) empties them
     * first */
    int32_t loggingHeld;
    int32_t labelsHeld;
};

thread_local ApplicationValues t_values;

int32_t getLogging(void **value, const struct ORX_MonitoringLoggingSettings *settings)
{
    static const char *const METHOD_NAME = "ORX_Monitoring_getLoggingConfigMetric";
    DDS_Monitoring_LoggingConfig *config = &t_values.logging;
    if (t_values.loggingHeld) {
        DDS_Monitoring_LoggingConfig_finalize(config);
        t_values.loggingHeld = 0;
    }
    if (!DDS_Monitoring_LoggingConfig_initialize_ex(config, 1, 1)) {
        APPLICATION_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "DDS_Monitoring_LoggingConfig");
        return 0;
    }
    if (settings == nullptr || !ORX_Monitoring_populateLoggingConfig(settings, config)) {
        APPLICATION_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_POPULATE_TEMPLATE, "DDS_Monitoring_LoggingConfig");
        DDS_Monitoring_LoggingConfig_finalize(config);
        return 0;
    }
    t_values.loggingHeld = 1;
    *value = config;
    return 1;
}

} // namespace
} // namespace zeph::monitoring::detail

using namespace zeph::monitoring::detail;

int32_t ORX_MonitoringLoggingVerbositySetting_t_equals(const ORX_MonitoringLoggingVerbositySetting_t *a,
                                                       const ORX_MonitoringLoggingVerbositySetting_t *b) noexcept
{
    if (a == nullptr || b == nullptr) {
        return a == b;
    }
    for (const FacilityRow &row : kFacilities) {
        if (a->*row.member != b->*row.member) {
            return 0;
        }
    }
    return 1;
}

int32_t
ORX_MonitoringLoggingVerbositySetting_t_toLoggingSettingSeq(const ORX_MonitoringLoggingVerbositySetting_t *setting,
                                                            DDS_Monitoring_LoggingSettingSeq *sequence) noexcept
{
    static const char *const METHOD_NAME = "ORX_MonitoringLoggingVerbositySetting_t_toLoggingSettingSeq";
    if (setting == nullptr || sequence == nullptr ||
        !DDS_Monitoring_LoggingSettingSeq_ensure_length(sequence, ORX_MONITORING_LOGGING_FACILITY_COUNT,
                                                        ORX_MONITORING_LOGGING_FACILITY_COUNT)) {
        APPLICATION_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_SET_TEMPLATE, "Logging Settings Sequence length to %d",
                          ORX_MONITORING_LOGGING_FACILITY_COUNT);
        return 0;
    }
    for (int32_t i = 0; i < ORX_MONITORING_LOGGING_FACILITY_COUNT; ++i) {
        DDS_Monitoring_LoggingSetting *element = DDS_Monitoring_LoggingSettingSeq_get_reference(sequence, i);
        element->facility = kFacilities[i].facility;
        element->verbosity = setting->*kFacilities[i].member;
    }
    return 1;
}

int32_t
ORX_MonitoringLoggingVerbositySetting_t_fromLoggingSettingSeq(ORX_MonitoringLoggingVerbositySetting_t *setting,
                                                              const DDS_Monitoring_LoggingSettingSeq *sequence) noexcept
{
    static const char *const METHOD_NAME = "ORX_MonitoringLoggingVerbositySetting_t_fromLoggingSettingSeq";
    if (setting == nullptr || sequence == nullptr) {
        APPLICATION_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "Logging Verbosity Setting");
        return 0;
    }
    DDS_Monitoring_LoggingSettingSeq *seq = const_cast<DDS_Monitoring_LoggingSettingSeq *>(sequence);
    Setting copy = *setting;
    const int32_t length = DDS_Monitoring_LoggingSettingSeq_get_length(seq);
    for (int32_t i = 0; i < length; ++i) {
        const DDS_Monitoring_LoggingSetting *element = DDS_Monitoring_LoggingSettingSeq_get_reference(seq, i);
        const FacilityRow *row = element != nullptr ? facilityRowOf(element->facility) : nullptr;
        if (row == nullptr) {
            APPLICATION_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_SET_TEMPLATE,
                              "verbosity for facility %d. Unexpected facility",
                              element != nullptr ? (int)element->facility : -1);
            return 0;
        }
        if (!isVerbosity(element->verbosity)) {
            APPLICATION_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_SET_TEMPLATE,
                              "verbosity %d for facility %d. Unexpected verbosity", (int)element->verbosity,
                              (int)element->facility);
            return 0;
        }
        copy.*row->member = element->verbosity;
    }
    *setting = copy;
    return 1;
}

int32_t ORX_Monitoring_populateLoggingConfig(const struct ORX_MonitoringLoggingSettings *settings,
                                             DDS_Monitoring_LoggingConfig *config) noexcept
{
    static const char *const METHOD_NAME = "ORX_Monitoring_populateLoggingConfig";
    if (settings == nullptr || config == nullptr ||
        !ORX_MonitoringLoggingVerbositySetting_t_toLoggingSettingSeq(&settings->collection,
                                                                     &config->logging_collection)) {
        APPLICATION_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_SET_TEMPLATE, "Logging collection sequence");
        return 0;
    }
    if (!ORX_MonitoringLoggingVerbositySetting_t_toLoggingSettingSeq(&settings->forwarding,
                                                                     &config->logging_forwarding)) {
        APPLICATION_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_SET_TEMPLATE, "Logging forwarding sequence");
        return 0;
    }
    return 1;
}

int32_t ORX_Monitoring_getApplicationMetricGroup(void **value, void *resource, void *userData,
                                                 uint32_t metricGroupIndex) noexcept
{
    static const char *const METHOD_NAME = "ORX_Monitoring_getApplicationMetricGroup";
    (void)resource;
    if (value == nullptr) {
        APPLICATION_ERROR(METHOD_NAME, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE, "%s\n", "value");
        return 1;
    }
    switch (metricGroupIndex) {
    case ORX_MONITORING_APPLICATION_GROUP_HOSTNAME:
        if (ORXOsapiHost_getHostName(t_values.hostname, sizeof(t_values.hostname)) != 0) {
            APPLICATION_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE, "Host Name");
            return 1;
        }
        t_values.hostname[sizeof(t_values.hostname) - 1] = '\0';
        *value = t_values.hostname;
        return 0;
    case ORX_MONITORING_APPLICATION_GROUP_PROCESS_ID:
        t_values.processId = ORXOsapiProcess_getId();
        *value = &t_values.processId;
        return 0;
    case ORX_MONITORING_APPLICATION_GROUP_LOGGING:
        if (!getLogging(value, (const struct ORX_MonitoringLoggingSettings *)userData)) {
            APPLICATION_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                              "Application's Logging Configuration Metric");
            return 1;
        }
        return 0;
    case ORX_MONITORING_APPLICATION_GROUP_LABELS:
        if (t_values.labelsHeld) {
            DDS_Monitoring_LabelList_finalize(&t_values.labels);
            t_values.labelsHeld = 0;
        }
        if (!DDS_Monitoring_LabelList_initialize_ex(&t_values.labels, 1, 1)) {
            APPLICATION_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "DDS_Monitoring_LabelList");
            return 1;
        }
        t_values.labelsHeld = 1;
        *value = &t_values.labels;
        return 0;
    case ORX_MONITORING_APPLICATION_GROUP_PROCESS_MEMORY: {
        struct ORXOsapiProcessMemoryInfo info = {};
        if (!ORXOsapiProcess_getMemoryInfo(&info)) {
            APPLICATION_ERROR(METHOD_NAME, ORX_LOG_FAILED_TO_GET_TEMPLATE, "ORXOsapiProcessMemoryInfo");
            return 1;
        }
        t_values.memory.resident_memory_bytes = info.physicalBytes;
        t_values.memory.virtual_memory_bytes = info.virtualBytes;
        *value = &t_values.memory;
        return 0;
    }
    default:
        APPLICATION_ERROR(METHOD_NAME, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE, "Unknown metricGroupIndex: %u\n",
                          (unsigned)metricGroupIndex);
        return 1;
    }
}

void ORX_Monitoring_returnApplicationMetricGroup(void *value, uint32_t metricGroupIndex) noexcept
{
    static const char *const METHOD_NAME = "ORX_Monitoring_returnApplicationMetricGroup";
    switch (metricGroupIndex) {
    case ORX_MONITORING_APPLICATION_GROUP_HOSTNAME:
    case ORX_MONITORING_APPLICATION_GROUP_PROCESS_ID:
    case ORX_MONITORING_APPLICATION_GROUP_PROCESS_MEMORY: return;
    case ORX_MONITORING_APPLICATION_GROUP_LOGGING:
        /* only the calling thread's own value, once */
        if (value == &t_values.logging && t_values.loggingHeld) {
            DDS_Monitoring_LoggingConfig_finalize(&t_values.logging);
            t_values.loggingHeld = 0;
        }
        return;
    case ORX_MONITORING_APPLICATION_GROUP_LABELS:
        if (value == &t_values.labels && t_values.labelsHeld) {
            DDS_Monitoring_LabelList_finalize(&t_values.labels);
            t_values.labelsHeld = 0;
        }
        return;
    default:
        APPLICATION_ERROR(METHOD_NAME, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE, "Unknown metricGroupIndex: %u\n",
                          (unsigned)metricGroupIndex);
        return;
    }
}

const struct DDS_Monitoring_MetricGroupInfo *ORX_Monitoring_getMetricGroupInfo(uint32_t classId) noexcept
{
    const ClassTables *row = classTablesOf(classId, "ORX_Monitoring_getMetricGroupInfo");
    return row != nullptr ? row->metricGroupInfo() : nullptr;
}

const struct DDS_Monitoring_ResourceInfo *ORX_Monitoring_getResourceInfo(uint32_t classId) noexcept
{
    const ClassTables *row = classTablesOf(classId, "ORX_Monitoring_getResourceInfo");
    return row != nullptr ? row->resourceInfo() : nullptr;
}

const struct DDS_Monitoring_MetricInfo *ORX_Monitoring_getMetricInfo(uint32_t classId) noexcept
{
    const ClassTables *row = classTablesOf(classId, "ORX_Monitoring_getMetricInfo");
    return row != nullptr ? row->metricInfo() : nullptr;
}
