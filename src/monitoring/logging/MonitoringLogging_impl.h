/* What the files of the logging capture share: the log shorthands of the
 * logging submodule and the facility groups of the sequence numbers. */
#ifndef monitoring_logging_MonitoringLogging_impl_h
#define monitoring_logging_MonitoringLogging_impl_h

#include "monitoring/dataModel/MonitoringLog.h"
#include "monitoring/logging/MonitoringLogging.h"

#define ORX_MONITORING_LOGGING_LOG(LEVEL, METHOD, TMPL, ...)                                                           \
    ORX_MonitoringLog_paramMsg((LEVEL), ORX_MONITORING_SUBMODULE_MASK_LOGGING, (METHOD), (TMPL), __VA_ARGS__)
#define ORX_MONITORING_LOGGING_ERROR(METHOD, TMPL, ...)                                                                \
    ORX_MONITORING_LOGGING_LOG(ORX_LOG_BIT_ERROR, METHOD, TMPL, __VA_ARGS__)

namespace zeph::monitoring::detail {

/* The counter of a facility: user 0, security event 1, service 2,
 * middleware 3; -1 for any other facility. */
inline int32_t loggingFacilityGroup(int32_t facility)
{
    switch (facility) {
    case ORX_MONITORING_LOGGING_FACILITY_USER: return 0;
    case ORX_MONITORING_LOGGING_FACILITY_SECURITY_EVENT: return 1;
    case ORX_MONITORING_LOGGING_FACILITY_SERVICE: return 2;
    case ORX_MONITORING_LOGGING_FACILITY_MIDDLEWARE: return 3;
    default: return -1;
    }
}

} // namespace zeph::monitoring::detail

#endif /* monitoring_logging_MonitoringLogging_impl_h */
