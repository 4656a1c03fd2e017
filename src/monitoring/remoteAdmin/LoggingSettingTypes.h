/* The logging setting that the logging groups of the remote-administration
 * commands hold: one syslog verbosity (a bit mask over the syslog levels:
 * 2^(n+1)-1 admits level n and every more severe one) for one facility.
 * Structure appendable, members numbered by their hashed names.
 *
 * The logging types proper (log messages, the Logging topic type) are
 * written elsewhere; this header holds only the two types that the
 * remote-administration commands name, and a later merge of the logging
 * types keeps one definition of them.
 */
#ifndef monitoring_remoteAdmin_LoggingSettingTypes_h
#define monitoring_remoteAdmin_LoggingSettingTypes_h

#include "monitoring/dataModel/DataModelCommon.h"

// clang-format off
#define DDS_Monitoring_SyslogVerbosity_ENUMERATORS(E)                                                                  \
    E(DDS_Monitoring_SYSLOG_VERBOSITY_SILENT, SYSLOG_VERBOSITY_SILENT, 0)                                              \
    E(DDS_Monitoring_SYSLOG_VERBOSITY_EMERGENCY, SYSLOG_VERBOSITY_EMERGENCY, 0x01)                                     \
    E(DDS_Monitoring_SYSLOG_VERBOSITY_ALERT, SYSLOG_VERBOSITY_ALERT, 0x03)                                             \
    E(DDS_Monitoring_SYSLOG_VERBOSITY_CRITICAL, SYSLOG_VERBOSITY_CRITICAL, 0x07)                                       \
    E(DDS_Monitoring_SYSLOG_VERBOSITY_ERROR, SYSLOG_VERBOSITY_ERROR, 0x0F)                                             \
    E(DDS_Monitoring_SYSLOG_VERBOSITY_WARNING, SYSLOG_VERBOSITY_WARNING, 0x1F)                                         \
    E(DDS_Monitoring_SYSLOG_VERBOSITY_NOTICE, SYSLOG_VERBOSITY_NOTICE, 0x3F)                                           \
    E(DDS_Monitoring_SYSLOG_VERBOSITY_INFORMATIONAL, SYSLOG_VERBOSITY_INFORMATIONAL, 0x7F)                             \
    E(DDS_Monitoring_SYSLOG_VERBOSITY_DEBUG, SYSLOG_VERBOSITY_DEBUG, 0xFF)
DDS_MONITORING_ENUM(SyslogVerbosity)

#define DDS_Monitoring_LoggingSetting_MEMBERS(M)                                                                       \
    M(ENUM, verbosity, DDS_Monitoring_SyslogVerbosity, _, 0)                                                           \
    M(PLAIN, facility, uint8_t, uint8, 0)
DDS_MONITORING_STRUCT(LoggingSetting)
DDS_MONITORING_SEQUENCE(DDS_Monitoring_LoggingSettingSeq, DDS_Monitoring_LoggingSetting)

#define DDS_Monitoring_LOGGING_SETTING_TYPES(X) X(ENUM, DDS_Monitoring_SyslogVerbosity) X(STRUCT, DDS_Monitoring_LoggingSetting)
#define DDS_Monitoring_LOGGING_SETTING_MEMBER_SEQUENCES(X) X(DDS_Monitoring_LoggingSettingSeq)
// clang-format on

#endif /* monitoring_remoteAdmin_LoggingSettingTypes_h */
