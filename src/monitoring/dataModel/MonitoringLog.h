/* Submodule bits of the monitoring library's log module ORX_MonitoringLog
 * (module word ORX_LOG_MODULE_MONITORING, 0x310000) and the shorthands its
 * call sites use. A call logs only when ORX_MonitoringLog_g_instrumentationMask
 * holds its level bit and ORX_MonitoringLog_g_submoduleMask its submodule
 * bit. Header only: the masks are the log module's. */
#ifndef monitoring_dataModel_MonitoringLog_h
#define monitoring_dataModel_MonitoringLog_h

#include "log/common/Log.h"

#define ORX_MONITORING_SUBMODULE_MASK_CLASS 0x1u
#define ORX_MONITORING_SUBMODULE_MASK_PERIODIC 0x2u
#define ORX_MONITORING_SUBMODULE_MASK_LOGGING 0x4u
#define ORX_MONITORING_SUBMODULE_MASK_RESOURCE 0x8u
#define ORX_MONITORING_SUBMODULE_MASK_EVENT 0x10u
#define ORX_MONITORING_SUBMODULE_MASK_TASK_EXECUTOR 0x20u
#define ORX_MONITORING_SUBMODULE_MASK_ENTITIES 0x40u
#define ORX_MONITORING_SUBMODULE_MASK_FORWARDER 0x80u
#define ORX_MONITORING_SUBMODULE_MASK_REMOTE_ADMIN 0x100u
#define ORX_MONITORING_SUBMODULE_MASK_UTILS 0x200u

/* One log line of template TMPL at LEVEL for submodule SUB, the text made
 * from FORMAT. */
#define ORX_MonitoringLog_paramMsg(LEVEL, SUB, METHOD, TMPL, FORMAT, ...)                                              \
    ORXLog_paramMsg(ORX_MonitoringLog, ORX_LOG_MODULE_MONITORING, (LEVEL), (SUB), NULL, (METHOD), (TMPL), (FORMAT),    \
                    ##__VA_ARGS__)

#endif /* monitoring_dataModel_MonitoringLog_h */
