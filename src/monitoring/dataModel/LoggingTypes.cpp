/* The logging types (LoggingTypes.h), expanded by the engine. */
#include "monitoring/dataModel/LoggingTypes.h"

#include "monitoring/dataModel/DataModel_impl.h"

DDS_MONITORING_DEFINE_RECORD_SEQUENCE(DDS_Monitoring_LoggingSettingSeq, DDS_Monitoring_LoggingSetting)
DDS_MONITORING_DEFINE_RECORD_SEQUENCE(DDS_Monitoring_NameValuePairSeq, DDS_Monitoring_NameValuePair)
DDS_MONITORING_DEFINE_RECORD_SEQUENCE(DDS_Monitoring_StructuredDataMapEntrySeq, DDS_Monitoring_StructuredDataMapEntry)
DDS_MONITORING_DEFINE_RECORD_SEQUENCE(DDS_Monitoring_LoggingMessageSeq, DDS_Monitoring_LoggingMessage)
DDS_MONITORING_DEFINE_RECORD_SEQUENCE(DDS_Monitoring_LogReferenceSeq, DDS_Monitoring_LogReference)
ORX_XCDR_SEQUENCE_DEFINE(DDS_Monitoring_LoggingSeq, DDS_Monitoring_Logging, RECORD)
ORX_XCDR_SEQUENCE_DEFINE_AREA_FORMS(DDS_Monitoring_LoggingSeq, DDS_Monitoring_Logging, RECORD)

/* LoggingConfig is the one type whose annotation block has the
 * classification word 1, set. */
ORX_GENTYPE_TYPE_SETTINGS(DDS_Monitoring_LoggingConfig, 1, 1)

// clang-format off
ORX_GENTYPE_DEFINE_ENUM(DDS_Monitoring_, LoggingLevel, "DDS::Monitoring::LoggingLevel")
ORX_GENTYPE_DEFINE_ENUM(DDS_Monitoring_, SyslogVerbosity, "DDS::Monitoring::SyslogVerbosity")
ORX_GENTYPE_DEFINE_TOPIC_STRUCT(DDS_Monitoring_, LoggingSetting, "DDS::Monitoring::LoggingSetting", 0)
ORX_GENTYPE_DEFINE_STRUCT(DDS_Monitoring_, LoggingConfig, "DDS::Monitoring::LoggingConfig", 0)
ORX_GENTYPE_DEFINE_STRUCT(DDS_Monitoring_, NameValuePair, "DDS::Monitoring::NameValuePair", ORX_CDR_TYPE_FLAG_FINAL)
ORX_GENTYPE_DEFINE_STRUCT(DDS_Monitoring_, StructuredDataMapEntry, "DDS::Monitoring::StructuredDataMapEntry",
                          ORX_CDR_TYPE_FLAG_FINAL)
ORX_GENTYPE_DEFINE_STRUCT(DDS_Monitoring_, LoggingMessage, "DDS::Monitoring::LoggingMessage", 0)
ORX_GENTYPE_DEFINE_STRUCT(DDS_Monitoring_, LoggingEventInfo, "DDS::Monitoring::LoggingEventInfo", 0)
ORX_GENTYPE_DEFINE_ALIAS(DDS_Monitoring_, LogReference, "DDS::Monitoring::LogReference", POINTER,
                         DDS_Monitoring_LoggingMessage, _, 0)
ORX_GENTYPE_DEFINE_TOPIC_STRUCT(DDS_Monitoring_, Logging, "DDS::Monitoring::Logging", 0)
// clang-format on
