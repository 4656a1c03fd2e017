/* What the files of the resource module share: the log calls of the
 * monitoring module (module id 0x310000) with the submodule bits of its
 * parts, and small helpers for the GUID texts. */
#ifndef monitoring_resource_Resource_impl_h
#define monitoring_resource_Resource_impl_h

#include "log/common/Log.h"
#include "monitoring/dataModel/MonitoringLog.h"
#include "osapi/utility/RateLimiter.h"
#include "osapi/utility/Time.h"

/* One line of level LEVEL (ORX_LOG_BIT_*) and submodule SUB, the template's
 * text given as FORMAT and its arguments; nothing is evaluated when the
 * masks are off. */
#define ORX_MONITORING_LOG(LEVEL, SUB, METHOD, TMPL, ...)                                                              \
    ORXLog_paramMsg(ORX_MonitoringLog, ORX_LOG_MODULE_MONITORING, (LEVEL), (SUB), NULL, (METHOD), (TMPL), __VA_ARGS__)

#define ORX_MONITORING_RESOURCE_ERROR(METHOD, TMPL, ...)                                                               \
    ORX_MONITORING_LOG(ORX_LOG_BIT_ERROR, ORX_MONITORING_SUBMODULE_MASK_RESOURCE, METHOD, TMPL, __VA_ARGS__)
#define ORX_MONITORING_UTILS_ERROR(METHOD, TMPL, ...)                                                                  \
    ORX_MONITORING_LOG(ORX_LOG_BIT_ERROR, ORX_MONITORING_SUBMODULE_MASK_UTILS, METHOD, TMPL, __VA_ARGS__)
/* A refusal of outside input (a path expression or GUID token of a remote
 * request): an error line of the utilities submodule, rate-limited with
 * every other malformed-input line of the process. */
#define ORX_MONITORING_UTILS_REFUSAL(METHOD, TMPL, ...)                                                                \
    ORXLog_malformedInputParamMsg(ORX_MonitoringLog, ORX_LOG_MODULE_MONITORING, ORX_LOG_BIT_ERROR,                     \
                                  ORX_MONITORING_SUBMODULE_MASK_UTILS, NULL, (METHOD), (TMPL), __VA_ARGS__)
#define ORX_MONITORING_CLASS_ERROR(METHOD, TMPL, ...)                                                                  \
    ORX_MONITORING_LOG(ORX_LOG_BIT_ERROR, ORX_MONITORING_SUBMODULE_MASK_CLASS, METHOD, TMPL, __VA_ARGS__)

namespace zeph::monitoring::detail {

/* About 23 ms: the step of the waits for a resource that the periodic
 * collector holds locked. */
inline constexpr ORXNtpTime kLockWaitStep = {0, 100000000u};

} // namespace zeph::monitoring::detail

#endif /* monitoring_resource_Resource_impl_h */
