/* The remote-administration types (RemoteAdminTypes.h), expanded by the
 * engine. */
#include "monitoring/remoteAdmin/RemoteAdminTypes.h"

#include "monitoring/remoteAdmin/RemoteAdmin_impl.h"

DDS_MONITORING_DEFINE_RECORD_SEQUENCE(DDS_Monitoring_MetricGroupSelectorSeq, DDS_Monitoring_MetricGroupSelector)
DDS_MONITORING_DEFINE_RECORD_SEQUENCE(DDS_Monitoring_LoggingGroupSeq, DDS_Monitoring_LoggingGroup)
DDS_MONITORING_DEFINE_RECORD_SEQUENCE(DDS_Monitoring_MetricSelectorSeq, DDS_Monitoring_MetricSelector)
DDS_MONITORING_DEFINE_RECORD_SEQUENCE(DDS_Monitoring_ObservableSelectorSeq, DDS_Monitoring_ObservableSelector)

// clang-format off
ORX_GENTYPE_DEFINE_ALIAS(DDS_Monitoring_, ResourcePathExpression, "DDS::Monitoring::ResourcePathExpression", USTRING,
                         _, _, 0)
ORX_GENTYPE_DEFINE_ALIAS(DDS_Monitoring_, ResourcePathExpressionSequence,
                         "DDS::Monitoring::ResourcePathExpressionSequence", STRSEQ, DDS_StringSeq, _, 0)
ORX_GENTYPE_DEFINE_ALIAS(DDS_Monitoring_, MetricPathExpression, "DDS::Monitoring::MetricPathExpression", USTRING, _, _,
                         0)
ORX_GENTYPE_DEFINE_ENUM(DDS_Monitoring_, ReturnCode_t, "DDS::Monitoring::ReturnCode_t")
ORX_GENTYPE_DEFINE_STRUCT_WITH_FLAGS(DDS_Monitoring_, MonitoringCommandError,
                                     "DDS::Monitoring::MonitoringCommandError", 0, DDS_REMOTE_ADMIN_AUTOID)
ORX_GENTYPE_DEFINE_STRUCT_NUMBERED(DDS_Monitoring_, MetricGroupSelector, "DDS::Monitoring::MetricGroupSelector", 0)
ORX_GENTYPE_DEFINE_ALIAS(DDS_Monitoring_, MetricGroupSelectorSequence, "DDS::Monitoring::MetricGroupSelectorSequence",
                         SEQ, DDS_Monitoring_MetricGroupSelectorSeq, DDS_Monitoring_MetricGroupSelector, 0)
ORX_GENTYPE_DEFINE_STRUCT_NUMBERED(DDS_Monitoring_, LoggingGroup, "DDS::Monitoring::LoggingGroup", 0)
ORX_GENTYPE_DEFINE_ALIAS(DDS_Monitoring_, LoggingGroupSequence, "DDS::Monitoring::LoggingGroupSequence", SEQ,
                         DDS_Monitoring_LoggingGroupSeq, DDS_Monitoring_LoggingGroup, 0)
ORX_GENTYPE_DEFINE_STRUCT_NUMBERED(DDS_Monitoring_, MetricSelector, "DDS::Monitoring::MetricSelector", 0)
ORX_GENTYPE_DEFINE_ALIAS(DDS_Monitoring_, MetricSelectorSequence, "DDS::Monitoring::MetricSelectorSequence", SEQ,
                         DDS_Monitoring_MetricSelectorSeq, DDS_Monitoring_MetricSelector, 0)
ORX_GENTYPE_DEFINE_STRUCT_NUMBERED(DDS_Monitoring_, ObservableSelector, "DDS::Monitoring::ObservableSelector", 0)
ORX_GENTYPE_DEFINE_ALIAS(DDS_Monitoring_, ObservableSelectorSequence, "DDS::Monitoring::ObservableSelectorSequence",
                         SEQ, DDS_Monitoring_ObservableSelectorSeq, DDS_Monitoring_ObservableSelector, 0)

#define DDS_MONITORING_DEFINE_COMMAND_TYPES(X, CMD, LABEL)                                                             \
    ORX_GENTYPE_DEFINE_STRUCT_WITH_FLAGS(DDS_Monitoring_, MonitoringService_##CMD##_In,                                \
                                         "DDS::Monitoring::MonitoringService_" #CMD "_In", 0, DDS_REMOTE_ADMIN_AUTOID) \
    ORX_GENTYPE_DEFINE_STRUCT_WITH_FLAGS(DDS_Monitoring_, MonitoringService_##CMD##_Out,                               \
                                         "DDS::Monitoring::MonitoringService_" #CMD "_Out", 0,                         \
                                         DDS_REMOTE_ADMIN_AUTOID)                                                      \
    ORX_GENTYPE_DEFINE_UNION(DDS_Monitoring_, MonitoringService_##CMD##_Result,                                        \
                             "DDS::Monitoring::MonitoringService_" #CMD "_Result", 0)
DDS_Monitoring_COMMANDS(DDS_MONITORING_DEFINE_COMMAND_TYPES, _)

ORX_GENTYPE_DEFINE_UNION_WITH_FLAGS(DDS_Monitoring_, DDS_Monitoring_MonitoringService_Call,
                                    "DDS::Monitoring::MonitoringService_Call", 0, nullptr, DDS_REMOTE_ADMIN_TOP_LEVEL)
ORX_GENTYPE_DEFINE_UNION_WITH_FLAGS(DDS_Monitoring_, DDS_Monitoring_MonitoringService_Return,
                                    "DDS::Monitoring::MonitoringService_Return", 0, nullptr, DDS_REMOTE_ADMIN_TOP_LEVEL)
ORX_GENTYPE_DEFINE_STRUCT_WITH_FLAGS(DDS_Monitoring_, MonitoringService_Request,
                                     "DDS::Monitoring::MonitoringService_Request", 0,
                                     DDS_REMOTE_ADMIN_TOP_LEVEL | DDS_REMOTE_ADMIN_AUTOID)
ORX_GENTYPE_DEFINE_STRUCT_WITH_FLAGS(DDS_Monitoring_, MonitoringService_Reply,
                                     "DDS::Monitoring::MonitoringService_Reply", 0,
                                     DDS_REMOTE_ADMIN_TOP_LEVEL | DDS_REMOTE_ADMIN_AUTOID)
    // clang-format on
