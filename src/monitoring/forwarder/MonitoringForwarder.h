/* The monitoring forwarder's exported interface, as far as it is built:
 * the text of one Logging message for the collecting service.
 *
 * ORX_MonitoringForwarder_log_message_to_string turns a
 * DDS::Monitoring::LoggingMessage into one syslog-like line (see
 * docs/monitoring.md, "Forwarder"):
 *
 *     [2024-05-01 10:00:00.123456] MIDDLEWARE (sn:7) ERROR fooModule text\n
 *
 * the bracketed timestamp (the text's own when it begins with one, else the
 * message's timestamp as UTC), the facility, the sequence number, the
 * severity, the first word of the text, the activity context with its GUIDs
 * shortened when the text carries one, the rest of the text, one line feed.
 */
#ifndef monitoring_forwarder_MonitoringForwarder_h
#define monitoring_forwarder_MonitoringForwarder_h

#include <stdint.h>

#include "log/Export.h"
#include "monitoring/dataModel/LoggingTypes.h"

/* The size of the formatter's work string: texts of this length or more are
 * not formatted. */
#define ORX_MONITORING_FORWARDER_LOG_TEXT_MAX 1024
/* The smallest buffer that holds a generated timestamp and what follows it
 * ("[YYYY-MM-DD HH:MM:SS.uuuuuu] " and its terminator, plus one). */
#define ORX_MONITORING_FORWARDER_LOG_BUFFER_MIN 30

ORX_EXTERN_C_BEGIN

/* Writes the line of message into buffer, a caller-owned array of size
 * bytes: at most size - 1 characters and a terminator, never a byte past
 * size. Every step appends within those bounds; a step that cannot (the
 * line does not fit, the text is not in the expected form, the facility is
 * not 1, 10, 22 or 23, the severity is above 7, the timestamp cannot be
 * printed) logs one warning and the buffer instead receives the message
 * text itself, cut to size - 1 characters. A null message text counts as
 * empty. Size 0 (or a null buffer or message) writes nothing: callers see
 * no terminator then. A text of ORX_MONITORING_FORWARDER_LOG_TEXT_MAX
 * characters or more is given raw (cut). A generated timestamp needs size
 * of at least ORX_MONITORING_FORWARDER_LOG_BUFFER_MIN. No result. */
ORXDllExport void ORX_MonitoringForwarder_log_message_to_string(const DDS_Monitoring_LoggingMessage *message,
                                                                char *buffer, uint64_t size) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* monitoring_forwarder_MonitoringForwarder_h */
