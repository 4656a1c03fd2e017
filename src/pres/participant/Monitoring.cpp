/* The monitoring hook. See Monitoring.h. */
#include "pres/participant/Monitoring.h"

PRESMonitoringPushEventMetricFunction PRESMonitoring_g_pushEventMetricToDdsFunction = nullptr;
