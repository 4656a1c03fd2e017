/* The viewer's line of each sample it takes, in the format of
 * ViewerFormat.h, written to out: an Event, a Periodic sample, each log
 * message of a Logging sample (its update, then its snapshot), a
 * LogMessage. Absent optional members print nothing of theirs. */
#ifndef examples_ViewerPrint_h
#define examples_ViewerPrint_h

#include <stdio.h>

#include "dist_logger/dataModel/DistLoggerPlugin.h"
#include "monitoring/dataModel/EventPlugin.h"
#include "monitoring/dataModel/LoggingPlugin.h"
#include "monitoring/dataModel/PeriodicPlugin.h"

namespace examples {

void printEvent(FILE *out, const DDS_Monitoring_Event &e);
void printPeriodic(FILE *out, const DDS_Monitoring_Periodic &p);
void printLogging(FILE *out, const DDS_Monitoring_Logging &l);
void printLogMessage(FILE *out, const ORX_DL_LogMessage &m);

} // namespace examples

#endif /* examples_ViewerPrint_h */
