/* Event and Periodic samples the typed-entity tests and benchmarks write
 * and compare: a sample created with every optional member allocated,
 * filled from its TypeCode (the seed picks the union's branch and the
 * values), and the text of a sample (its serialized members in order). */
#ifndef tests_monitoring_dataModel_MonitoringTopicSamples_h
#define tests_monitoring_dataModel_MonitoringTopicSamples_h

#include <stdint.h>

#include <string>

#include "monitoring/dataModel/EventPlugin.h"
#include "monitoring/dataModel/PeriodicPlugin.h"
#include "support/TypeCodeSampleFill.h"

namespace topicsamples {

/* A new sample of T (Event or Periodic) for the seed, or null. */
template <typename T>
T *newFilled(T *(*create)(const TypeAllocationParams *), struct ORXCdrTypeCode *(*typeCode)(), void (*destroy)(T *),
             uint32_t seed)
{
    const TypeAllocationParams all = {1, 1, 1};
    T *x = create(&all);
    if (x == nullptr) return nullptr;
    if (!zephtest::fillSample(typeCode(), x, seed)) {
        destroy(x);
        return nullptr;
    }
    return x;
}

inline DDS_Monitoring_Event *newEvent(uint32_t seed)
{
    return newFilled(DDS_Monitoring_EventPluginSupport_create_data_w_params, DDS_Monitoring_Event_get_typecode,
                     DDS_Monitoring_EventPluginSupport_destroy_data, seed);
}

inline DDS_Monitoring_Periodic *newPeriodic(uint32_t seed)
{
    return newFilled(DDS_Monitoring_PeriodicPluginSupport_create_data_w_params, DDS_Monitoring_Periodic_get_typecode,
                     DDS_Monitoring_PeriodicPluginSupport_destroy_data, seed);
}

/* The sample as one line of text, "?" when it cannot be printed. */
template <typename T>
std::string textWith(DDS_ReturnCode_t (*print)(const T *, char *, uint32_t *, const DDS_PrintFormatProperty *),
                     const T *x)
{
    const DDS_PrintFormatProperty property{DDS_DEFAULT_PRINT_FORMAT, 0, 0, 0};
    uint32_t size = 0;
    if (print(x, nullptr, &size, &property) != DDS_RETCODE_OK) return "?";
    std::string text(size, '\0');
    if (print(x, text.data(), &size, &property) != DDS_RETCODE_OK) return "?";
    text.resize(size > 0 ? size - 1 : 0);
    return text;
}

inline std::string textOf(const DDS_Monitoring_Event *x)
{
    return textWith(DDS_Monitoring_EventPlugin_data_to_string, x);
}

inline std::string textOf(const DDS_Monitoring_Periodic *x)
{
    return textWith(DDS_Monitoring_PeriodicPlugin_data_to_string, x);
}

} // namespace topicsamples

#endif /* tests_monitoring_dataModel_MonitoringTopicSamples_h */
