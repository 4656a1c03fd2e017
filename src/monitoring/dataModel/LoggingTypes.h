/* The logging types of the monitoring data model: the syslog levels and
 * verbosities, the per-facility logging settings and configuration, one
 * log message with its structured data, and the Logging topic type that
 * carries either an update (references to newly captured messages) or a
 * snapshot (copies of the retained messages).
 *
 * No type has a key. The structures number their members by the hashed
 * member names; NameValuePair and StructuredDataMapEntry are final, the
 * others appendable. LoggingSetting and Logging are the two types that can
 * be registered as topic types: their TypeCodes are not nested.
 *
 * A SyslogVerbosity is a mask over LoggingLevel: bit n admits the level of
 * value n, and each verbosity admits its own level and every more severe
 * one (2^(n+1) - 1), so a message of severity s passes a verbosity v when
 * v & (1 << s) is set (DDS_Monitoring_SyslogVerbosity_admits).
 *
 * LogReference is a pointer alias of LoggingMessage: a reference owns its
 * message, a copy needs a message on both sides (a null reference on
 * either side fails and changes nothing). Logging's optional sequences are
 * pointers to separately allocated sequences, null when absent; a copy
 * whose source has one and whose destination has none allocates it with
 * element pointers on (each LogReference element gets its own message), a
 * copy whose source has none releases the destination's. Deserializing or
 * returning a Logging or LoggingMessage sample first releases its optional
 * members. See DataModelCommon.h for what every type here follows.
 */
#ifndef monitoring_dataModel_LoggingTypes_h
#define monitoring_dataModel_LoggingTypes_h

#include "monitoring/dataModel/BasicTypes.h"

// clang-format off
#define DDS_Monitoring_LoggingLevel_ENUMERATORS(E)                                                                     \
    E(DDS_Monitoring_EMERGENCY_LEVEL, EMERGENCY_LEVEL, 0) E(DDS_Monitoring_ALERT_LEVEL, ALERT_LEVEL, 1)                \
    E(DDS_Monitoring_CRITICAL_LEVEL, CRITICAL_LEVEL, 2) E(DDS_Monitoring_ERROR_LEVEL, ERROR_LEVEL, 3)                  \
    E(DDS_Monitoring_WARNING_LEVEL, WARNING_LEVEL, 4) E(DDS_Monitoring_NOTICE_LEVEL, NOTICE_LEVEL, 5)                  \
    E(DDS_Monitoring_INFORMATIONAL_LEVEL, INFORMATIONAL_LEVEL, 6) E(DDS_Monitoring_DEBUG_LEVEL, DEBUG_LEVEL, 7)
DDS_MONITORING_ENUM(LoggingLevel)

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

#define DDS_Monitoring_LoggingConfig_MEMBERS(M)                                                                        \
    M(SEQ, logging_collection, DDS_Monitoring_LoggingSettingSeq, DDS_Monitoring_LoggingSetting, 0)                     \
    M(SEQ, logging_forwarding, DDS_Monitoring_LoggingSettingSeq, DDS_Monitoring_LoggingSetting, 0)
DDS_MONITORING_STRUCT(LoggingConfig)

#define DDS_Monitoring_NameValuePair_MEMBERS(M)                                                                        \
    M(USTRING, name, _, _, 0)                                                                                          \
    M(USTRING, value, _, _, 0)
DDS_MONITORING_STRUCT(NameValuePair)
DDS_MONITORING_SEQUENCE(DDS_Monitoring_NameValuePairSeq, DDS_Monitoring_NameValuePair)

#define DDS_Monitoring_StructuredDataMapEntry_MEMBERS(M)                                                               \
    M(USTRING, key, _, _, 0)                                                                                           \
    M(SEQ, pairs, DDS_Monitoring_NameValuePairSeq, DDS_Monitoring_NameValuePair, 0)
DDS_MONITORING_STRUCT(StructuredDataMapEntry)
DDS_MONITORING_SEQUENCE(DDS_Monitoring_StructuredDataMapEntrySeq, DDS_Monitoring_StructuredDataMapEntry)

#define DDS_Monitoring_LoggingMessage_MEMBERS(M)                                                                       \
    M(PLAIN, sn, uint64_t, ulonglong, 0)                                                                               \
    M(PLAIN, facility, uint8_t, uint8, 0)                                                                              \
    M(ENUM, severity, DDS_Monitoring_LoggingLevel, _, 0)                                                               \
    M(INLINE, timestamp, DDS_Monitoring_Time_t, _, 0)                                                                  \
    M(OPTSTRING, hostname, _, _, 0)                                                                                    \
    M(OPTSTRING, hostip, _, _, 0)                                                                                      \
    M(OPTSTRING, appname, _, _, 0)                                                                                     \
    M(OPTSTRING, procid, _, _, 0)                                                                                      \
    M(USTRING, msgid, _, _, 0)                                                                                         \
    M(USTRING, message, _, _, 0)                                                                                       \
    M(SEQ, structured_data, DDS_Monitoring_StructuredDataMapEntrySeq, DDS_Monitoring_StructuredDataMapEntry, 0)
DDS_MONITORING_STRUCT(LoggingMessage)
DDS_MONITORING_SEQUENCE(DDS_Monitoring_LoggingMessageSeq, DDS_Monitoring_LoggingMessage)

#define DDS_Monitoring_LoggingEventInfo_MEMBERS(M)                                                                     \
    M(INLINE, root_resource_guid, DDS_Monitoring_GUID_t, _, 0)                                                         \
    M(PLAIN, epoch, uint64_t, ulonglong, 0)                                                                            \
    M(PLAIN, is_snapshot, uint8_t, boolean, 0)
DDS_MONITORING_STRUCT(LoggingEventInfo)

DDS_MONITORING_ALIAS(LogReference, POINTER, DDS_Monitoring_LoggingMessage, _)
DDS_MONITORING_SEQUENCE(DDS_Monitoring_LogReferenceSeq, DDS_Monitoring_LogReference)

#define DDS_Monitoring_Logging_MEMBERS(M)                                                                              \
    M(INLINE, info, DDS_Monitoring_LoggingEventInfo, _, 0)                                                             \
    M(OPTSEQ, update, DDS_Monitoring_LogReferenceSeq, DDS_Monitoring_LogReference, 0)                                  \
    M(OPTSEQ, snapshot, DDS_Monitoring_LoggingMessageSeq, DDS_Monitoring_LoggingMessage, 0)
DDS_MONITORING_STRUCT(Logging)
/* The sequence of the topic type, for its typed reader. */
DDS_MONITORING_SEQUENCE(DDS_Monitoring_LoggingSeq, DDS_Monitoring_Logging)

#define DDS_Monitoring_LOGGING_TYPES(X)                                                                                \
    X(ENUM, DDS_Monitoring_LoggingLevel) X(ENUM, DDS_Monitoring_SyslogVerbosity)                                       \
    X(STRUCT, DDS_Monitoring_LoggingSetting) X(STRUCT, DDS_Monitoring_LoggingConfig)                                   \
    X(STRUCT, DDS_Monitoring_NameValuePair) X(STRUCT, DDS_Monitoring_StructuredDataMapEntry)                           \
    X(STRUCT, DDS_Monitoring_LoggingMessage) X(STRUCT, DDS_Monitoring_LoggingEventInfo)                                \
    X(ALIAS, DDS_Monitoring_LogReference) X(STRUCT, DDS_Monitoring_Logging)
#define DDS_Monitoring_LOGGING_MEMBER_SEQUENCES(X)                                                                     \
    X(DDS_Monitoring_LoggingSettingSeq) X(DDS_Monitoring_NameValuePairSeq)                                             \
    X(DDS_Monitoring_StructuredDataMapEntrySeq) X(DDS_Monitoring_LoggingMessageSeq) X(DDS_Monitoring_LogReferenceSeq)
// clang-format on

ORX_EXTERN_C_BEGIN
/* Whether a message of severity s (a LoggingLevel, 0 to 7) passes the
 * verbosity v; false for a severity outside 0 to 7. */
static inline int DDS_Monitoring_SyslogVerbosity_admits(DDS_Monitoring_SyslogVerbosity v, int32_t s)
{
    return s >= 0 && s <= 7 && (((uint32_t)v >> (uint32_t)s) & 1u) != 0;
}
ORX_EXTERN_C_END

#endif /* monitoring_dataModel_LoggingTypes_h */
