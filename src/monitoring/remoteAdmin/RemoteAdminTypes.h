/* The remote-administration types of the monitoring data model (module
 * DDS::Monitoring): path expressions and selectors, the command error, the
 * In, Out and Result types of the thirteen commands of the monitoring
 * service, the Call and Return unions and the Request and Reply that travel
 * in the bodies of service-request samples (MonitoringCommandHelper.h).
 *
 * Every type is appendable, numbers its members by position (union
 * branches from 1) and has no key or optional member; strings and
 * sequences are unbounded. A union holds its 32-bit discriminator and every
 * branch side by side, each initialised and finalised whatever the
 * discriminator; a copy copies the discriminator and the selected branch
 * only, and an unknown discriminator copies nothing more and succeeds.
 *
 * Command labels. A command is selected by the first four bytes of the MD5
 * digest of its name, read little-endian (DDS_Monitoring_COMMANDS gives
 * them); the error branch of every Result by those of
 * "MonitoringCommandError", 0xC4C29758; success by 0.
 */
#ifndef monitoring_remoteAdmin_RemoteAdminTypes_h
#define monitoring_remoteAdmin_RemoteAdminTypes_h

#include "monitoring/dataModel/LoggingTypes.h"
#include "monitoring/remoteAdmin/RpcTypes.h"

// clang-format off
/* C(X, command, label) for the thirteen commands in the order of the Call
 * union's branches (ids 1 to 13; the Return's are 2 to 14). */
#define DDS_Monitoring_COMMANDS(C, X)                                                                                  \
    C(X, set_metric_subscription_state, 0xF4EA93FBu) C(X, update_metric_subscription_state, 0x95DC081Bu)              \
    C(X, subscribe, 0xE23E894Fu) C(X, unsubscribe, 0x8E6513A0u)                                                        \
    C(X, request_event_subscription_snapshot, 0x4FD8B0CFu) C(X, request_resource_registry, 0x1EF2237Eu)                \
    C(X, request_logging_snapshot, 0x8220319Au) C(X, request_snapshot, 0xFCBEDFAAu)                                    \
    C(X, set_logging_collection_level, 0x9D01AF1Cu) C(X, set_logging_forwarding_level, 0xE22A4431u)                    \
    C(X, set_observable_subscription_state, 0x11D92B7Fu) C(X, pause_subscription, 0x98981C91u)                         \
    C(X, resume_subscription, 0xFA8D555Du)
/* The label of the error branch of every Result union. */
#define DDS_Monitoring_MONITORING_COMMAND_ERROR_LABEL ((int32_t)0xC4C29758u)

/* DDS_Monitoring_MonitoringService_<command>_Hash: each command's label. */
#define DDS_MONITORING_COMMAND_HASH(X, CMD, LABEL) DDS_Monitoring_MonitoringService_##CMD##_Hash = (int32_t)(LABEL),
enum DDS_Monitoring_MonitoringService_CommandHash { DDS_Monitoring_COMMANDS(DDS_MONITORING_COMMAND_HASH, _) };

/* ---- Path expressions, selectors and the command error ------------------ */

DDS_MONITORING_ALIAS(ResourcePathExpression, USTRING, _, _)
DDS_MONITORING_ALIAS(ResourcePathExpressionSequence, STRSEQ, DDS_StringSeq, _)
DDS_MONITORING_ALIAS(MetricPathExpression, USTRING, _, _)

#define DDS_Monitoring_ReturnCode_t_ENUMERATORS(E)                                                                     \
    E(DDS_MONITORING_COMMAND_NO_ERROR, DDS_MONITORING_COMMAND_NO_ERROR, 0)                                             \
    E(DDS_MONITORING_COMMAND_NOT_IMPLEMENTED, DDS_MONITORING_COMMAND_NOT_IMPLEMENTED, 1)                               \
    E(DDS_MONITORING_COMMAND_INTERNAL_ERROR, DDS_MONITORING_COMMAND_INTERNAL_ERROR, 2)                                 \
    E(DDS_MONITORING_COMMAND_NO_RESOURCE_FOUND_ERROR, DDS_MONITORING_COMMAND_NO_RESOURCE_FOUND_ERROR, 3)               \
    E(DDS_MONITORING_COMMAND_RESPONSE_TIMEOUT_ERROR, DDS_MONITORING_COMMAND_RESPONSE_TIMEOUT_ERROR, 4)
DDS_MONITORING_ENUM(ReturnCode_t)

#define DDS_Monitoring_MonitoringCommandError_MEMBERS(M)                                                               \
    M(ENUM, ret_code, DDS_Monitoring_ReturnCode_t, _, 0)                                                               \
    M(USTRING, error_message, _, _, 0)
DDS_MONITORING_STRUCT(MonitoringCommandError)

#define DDS_Monitoring_MetricGroupSelector_MEMBERS(M)                                                                  \
    M(INLINE, resource_selector, DDS_Monitoring_ResourcePathExpression, _, 0)                                          \
    M(STRSEQ, metric_group_selector, DDS_StringSeq, _, 0)
DDS_MONITORING_STRUCT(MetricGroupSelector)
DDS_MONITORING_SEQUENCE(DDS_Monitoring_MetricGroupSelectorSeq, DDS_Monitoring_MetricGroupSelector)
DDS_MONITORING_ALIAS(MetricGroupSelectorSequence, SEQ, DDS_Monitoring_MetricGroupSelectorSeq,
                     DDS_Monitoring_MetricGroupSelector)

#define DDS_Monitoring_LoggingGroup_MEMBERS(M)                                                                         \
    M(INLINE, application_selector, DDS_Monitoring_ResourcePathExpression, _, 0)                                       \
    M(SEQ, logging_settings, DDS_Monitoring_LoggingSettingSeq, DDS_Monitoring_LoggingSetting, 0)
DDS_MONITORING_STRUCT(LoggingGroup)
DDS_MONITORING_SEQUENCE(DDS_Monitoring_LoggingGroupSeq, DDS_Monitoring_LoggingGroup)
DDS_MONITORING_ALIAS(LoggingGroupSequence, SEQ, DDS_Monitoring_LoggingGroupSeq, DDS_Monitoring_LoggingGroup)

#define DDS_Monitoring_MetricSelector_MEMBERS(M)                                                                       \
    M(INLINE, resource_selector, DDS_Monitoring_ResourcePathExpression, _, 0)                                          \
    M(STRSEQ, subscribe_metric_selector, DDS_StringSeq, _, 0)                                                          \
    M(STRSEQ, unsubscribe_metric_selector, DDS_StringSeq, _, 0)
DDS_MONITORING_STRUCT(MetricSelector)
DDS_MONITORING_SEQUENCE(DDS_Monitoring_MetricSelectorSeq, DDS_Monitoring_MetricSelector)
DDS_MONITORING_ALIAS(MetricSelectorSequence, SEQ, DDS_Monitoring_MetricSelectorSeq, DDS_Monitoring_MetricSelector)

#define DDS_Monitoring_ObservableSelector_MEMBERS(M)                                                                   \
    M(INLINE, resource_selector, DDS_Monitoring_ResourcePathExpression, _, 0)                                          \
    M(PRIMSEQ, subscribe_observable_selector, DDS_UnsignedLongSeq, ulong, 0)
DDS_MONITORING_STRUCT(ObservableSelector)
DDS_MONITORING_SEQUENCE(DDS_Monitoring_ObservableSelectorSeq, DDS_Monitoring_ObservableSelector)
DDS_MONITORING_ALIAS(ObservableSelectorSequence, SEQ, DDS_Monitoring_ObservableSelectorSeq,
                     DDS_Monitoring_ObservableSelector)

/* ---- The arguments and results of the commands --------------------------- */

#define DDS_MONITORING_IN_METRICS(M) M(INLINE, metrics, DDS_Monitoring_MetricSelectorSequence, _, 0)
#define DDS_MONITORING_IN_METRIC_GROUPS(M) M(INLINE, metric_groups, DDS_Monitoring_MetricGroupSelectorSequence, _, 0)
#define DDS_MONITORING_IN_APPLICATIONS(M) M(INLINE, applications, DDS_Monitoring_ResourcePathExpressionSequence, _, 0)
#define DDS_MONITORING_IN_LOGGING_GROUPS(M) M(INLINE, logging_groups, DDS_Monitoring_LoggingGroupSequence, _, 0)
#define DDS_MONITORING_IN_RESOURCES(M) M(INLINE, resources, DDS_Monitoring_ResourcePathExpressionSequence, _, 0)

#define DDS_Monitoring_MonitoringService_set_metric_subscription_state_In_MEMBERS(M) DDS_MONITORING_IN_METRICS(M)
#define DDS_Monitoring_MonitoringService_update_metric_subscription_state_In_MEMBERS(M) DDS_MONITORING_IN_METRICS(M)
#define DDS_Monitoring_MonitoringService_subscribe_In_MEMBERS(M) DDS_MONITORING_IN_METRIC_GROUPS(M)
#define DDS_Monitoring_MonitoringService_unsubscribe_In_MEMBERS(M) DDS_MONITORING_IN_METRIC_GROUPS(M)
#define DDS_Monitoring_MonitoringService_request_event_subscription_snapshot_In_MEMBERS(M)                             \
    DDS_MONITORING_IN_APPLICATIONS(M) M(PLAIN, LastReceivedEpoch, uint64_t, ulonglong, 0)
#define DDS_Monitoring_MonitoringService_request_resource_registry_In_MEMBERS(M) DDS_MONITORING_IN_APPLICATIONS(M)
#define DDS_Monitoring_MonitoringService_request_logging_snapshot_In_MEMBERS(M) DDS_MONITORING_IN_APPLICATIONS(M)
#define DDS_Monitoring_MonitoringService_request_snapshot_In_MEMBERS(M) DDS_MONITORING_IN_METRIC_GROUPS(M)
#define DDS_Monitoring_MonitoringService_set_logging_collection_level_In_MEMBERS(M) DDS_MONITORING_IN_LOGGING_GROUPS(M)
#define DDS_Monitoring_MonitoringService_set_logging_forwarding_level_In_MEMBERS(M) DDS_MONITORING_IN_LOGGING_GROUPS(M)
#define DDS_Monitoring_MonitoringService_set_observable_subscription_state_In_MEMBERS(M)                               \
    M(INLINE, observables, DDS_Monitoring_ObservableSelectorSequence, _, 0)
#define DDS_Monitoring_MonitoringService_pause_subscription_In_MEMBERS(M) DDS_MONITORING_IN_RESOURCES(M)
#define DDS_Monitoring_MonitoringService_resume_subscription_In_MEMBERS(M) DDS_MONITORING_IN_RESOURCES(M)

/* Every Out type holds one placeholder octet; every Result is the Out
 * (label 0) or the command error. */
#define DDS_MONITORING_OUT_MEMBERS(M) M(PLAIN, dummy, uint8_t, octet, 0)
#define DDS_MONITORING_RESULT_BRANCHES(B, CMD)                                                                         \
    B(INLINE, result, DDS_Monitoring_MonitoringService_##CMD##_Out, _, 0, (0))                                         \
    B(INLINE, monitoringcommanderror_ex, DDS_Monitoring_MonitoringCommandError, _, 0,                                  \
      (DDS_Monitoring_MONITORING_COMMAND_ERROR_LABEL))
#define DDS_MONITORING_COMMAND_LISTS(X, CMD, LABEL)                                                                    \
    DDS_MONITORING_STRUCT(MonitoringService_##CMD##_In)                                                                \
    DDS_MONITORING_STRUCT(MonitoringService_##CMD##_Out)                                                               \
    DDS_MONITORING_UNION(MonitoringService_##CMD##_Result)

#define DDS_Monitoring_MonitoringService_set_metric_subscription_state_Out_MEMBERS DDS_MONITORING_OUT_MEMBERS
#define DDS_Monitoring_MonitoringService_update_metric_subscription_state_Out_MEMBERS DDS_MONITORING_OUT_MEMBERS
#define DDS_Monitoring_MonitoringService_subscribe_Out_MEMBERS DDS_MONITORING_OUT_MEMBERS
#define DDS_Monitoring_MonitoringService_unsubscribe_Out_MEMBERS DDS_MONITORING_OUT_MEMBERS
#define DDS_Monitoring_MonitoringService_request_event_subscription_snapshot_Out_MEMBERS DDS_MONITORING_OUT_MEMBERS
#define DDS_Monitoring_MonitoringService_request_resource_registry_Out_MEMBERS DDS_MONITORING_OUT_MEMBERS
#define DDS_Monitoring_MonitoringService_request_logging_snapshot_Out_MEMBERS DDS_MONITORING_OUT_MEMBERS
#define DDS_Monitoring_MonitoringService_request_snapshot_Out_MEMBERS DDS_MONITORING_OUT_MEMBERS
#define DDS_Monitoring_MonitoringService_set_logging_collection_level_Out_MEMBERS DDS_MONITORING_OUT_MEMBERS
#define DDS_Monitoring_MonitoringService_set_logging_forwarding_level_Out_MEMBERS DDS_MONITORING_OUT_MEMBERS
#define DDS_Monitoring_MonitoringService_set_observable_subscription_state_Out_MEMBERS DDS_MONITORING_OUT_MEMBERS
#define DDS_Monitoring_MonitoringService_pause_subscription_Out_MEMBERS DDS_MONITORING_OUT_MEMBERS
#define DDS_Monitoring_MonitoringService_resume_subscription_Out_MEMBERS DDS_MONITORING_OUT_MEMBERS

#define DDS_Monitoring_MonitoringService_set_metric_subscription_state_Result_BRANCHES(B)                              \
    DDS_MONITORING_RESULT_BRANCHES(B, set_metric_subscription_state)
#define DDS_Monitoring_MonitoringService_update_metric_subscription_state_Result_BRANCHES(B)                           \
    DDS_MONITORING_RESULT_BRANCHES(B, update_metric_subscription_state)
#define DDS_Monitoring_MonitoringService_subscribe_Result_BRANCHES(B) DDS_MONITORING_RESULT_BRANCHES(B, subscribe)
#define DDS_Monitoring_MonitoringService_unsubscribe_Result_BRANCHES(B) DDS_MONITORING_RESULT_BRANCHES(B, unsubscribe)
#define DDS_Monitoring_MonitoringService_request_event_subscription_snapshot_Result_BRANCHES(B)                        \
    DDS_MONITORING_RESULT_BRANCHES(B, request_event_subscription_snapshot)
#define DDS_Monitoring_MonitoringService_request_resource_registry_Result_BRANCHES(B)                                  \
    DDS_MONITORING_RESULT_BRANCHES(B, request_resource_registry)
#define DDS_Monitoring_MonitoringService_request_logging_snapshot_Result_BRANCHES(B)                                   \
    DDS_MONITORING_RESULT_BRANCHES(B, request_logging_snapshot)
#define DDS_Monitoring_MonitoringService_request_snapshot_Result_BRANCHES(B)                                           \
    DDS_MONITORING_RESULT_BRANCHES(B, request_snapshot)
#define DDS_Monitoring_MonitoringService_set_logging_collection_level_Result_BRANCHES(B)                               \
    DDS_MONITORING_RESULT_BRANCHES(B, set_logging_collection_level)
#define DDS_Monitoring_MonitoringService_set_logging_forwarding_level_Result_BRANCHES(B)                               \
    DDS_MONITORING_RESULT_BRANCHES(B, set_logging_forwarding_level)
#define DDS_Monitoring_MonitoringService_set_observable_subscription_state_Result_BRANCHES(B)                          \
    DDS_MONITORING_RESULT_BRANCHES(B, set_observable_subscription_state)
#define DDS_Monitoring_MonitoringService_pause_subscription_Result_BRANCHES(B)                                         \
    DDS_MONITORING_RESULT_BRANCHES(B, pause_subscription)
#define DDS_Monitoring_MonitoringService_resume_subscription_Result_BRANCHES(B)                                        \
    DDS_MONITORING_RESULT_BRANCHES(B, resume_subscription)

DDS_Monitoring_COMMANDS(DDS_MONITORING_COMMAND_LISTS, _)

/* ---- Call, Return, Request and Reply ------------------------------------- */

#define DDS_MONITORING_CALL_BRANCH(B, CMD, LABEL)                                                                      \
    B(INLINE, CMD, DDS_Monitoring_MonitoringService_##CMD##_In, _, 0, ((int32_t)(LABEL)))
#define DDS_Monitoring_MonitoringService_Call_BRANCHES(B) DDS_Monitoring_COMMANDS(DDS_MONITORING_CALL_BRANCH, B)
DDS_MONITORING_UNION(MonitoringService_Call)

#define DDS_MONITORING_RETURN_BRANCH(B, CMD, LABEL)                                                                    \
    B(INLINE, CMD, DDS_Monitoring_MonitoringService_##CMD##_Result, _, 0, ((int32_t)(LABEL)))
#define DDS_Monitoring_MonitoringService_Return_BRANCHES(B)                                                            \
    B(PLAIN, remoteEx, int32_t, long, 0, (0)) DDS_Monitoring_COMMANDS(DDS_MONITORING_RETURN_BRANCH, B)
DDS_MONITORING_UNION(MonitoringService_Return)

#define DDS_Monitoring_MonitoringService_Request_MEMBERS(M)                                                            \
    M(INLINE, header, dds_rpc_RequestHeader, _, 0)                                                                     \
    M(INLINE, data, DDS_Monitoring_MonitoringService_Call, _, 0)
DDS_MONITORING_STRUCT(MonitoringService_Request)

#define DDS_Monitoring_MonitoringService_Reply_MEMBERS(M)                                                              \
    M(INLINE, header, dds_rpc_ReplyHeader, _, 0)                                                                       \
    M(INLINE, data, DDS_Monitoring_MonitoringService_Return, _, 0)
DDS_MONITORING_STRUCT(MonitoringService_Reply)

/* ---- The lists -------------------------------------------------------------- */

#define DDS_MONITORING_COMMAND_TYPES(X, CMD, LABEL)                                                                    \
    X(STRUCT, DDS_Monitoring_MonitoringService_##CMD##_In) X(STRUCT, DDS_Monitoring_MonitoringService_##CMD##_Out)     \
    X(UNION, DDS_Monitoring_MonitoringService_##CMD##_Result)
/* Every remote-administration type but the RPC headers and the logging
 * setting, in dependency order, X(SHAPE, type). */
#define DDS_Monitoring_REMOTE_ADMIN_TYPES(X)                                                                           \
    X(ALIAS, DDS_Monitoring_ResourcePathExpression) X(ALIAS, DDS_Monitoring_ResourcePathExpressionSequence)            \
    X(ALIAS, DDS_Monitoring_MetricPathExpression) X(ENUM, DDS_Monitoring_ReturnCode_t)                                 \
    X(STRUCT, DDS_Monitoring_MonitoringCommandError) X(STRUCT, DDS_Monitoring_MetricGroupSelector)                     \
    X(ALIAS, DDS_Monitoring_MetricGroupSelectorSequence) X(STRUCT, DDS_Monitoring_LoggingGroup)                        \
    X(ALIAS, DDS_Monitoring_LoggingGroupSequence) X(STRUCT, DDS_Monitoring_MetricSelector)                             \
    X(ALIAS, DDS_Monitoring_MetricSelectorSequence) X(STRUCT, DDS_Monitoring_ObservableSelector)                       \
    X(ALIAS, DDS_Monitoring_ObservableSelectorSequence)                                                                \
    DDS_Monitoring_COMMANDS(DDS_MONITORING_COMMAND_TYPES, X)                                                           \
    X(UNION, DDS_Monitoring_MonitoringService_Call) X(UNION, DDS_Monitoring_MonitoringService_Return)                  \
    X(STRUCT, DDS_Monitoring_MonitoringService_Request) X(STRUCT, DDS_Monitoring_MonitoringService_Reply)
/* The types whose plug-in functions this library defines: the RPC headers
 * and the remote-administration types. */
#define DDS_Monitoring_REMOTE_ADMIN_OWN_TYPES(X) DDS_RPC_HEADER_TYPES(X) DDS_Monitoring_REMOTE_ADMIN_TYPES(X)
/* Every type the requests and replies are made of, the logging setting of
 * the logging groups included. */
#define DDS_Monitoring_REMOTE_ADMIN_ALL_TYPES(X)                                                                       \
    DDS_RPC_HEADER_TYPES(X) X(ENUM, DDS_Monitoring_SyslogVerbosity) X(STRUCT, DDS_Monitoring_LoggingSetting)          \
    DDS_Monitoring_REMOTE_ADMIN_TYPES(X)
#define DDS_Monitoring_REMOTE_ADMIN_MEMBER_SEQUENCES(X)                                                                \
    X(DDS_Monitoring_MetricGroupSelectorSeq) X(DDS_Monitoring_LoggingGroupSeq) X(DDS_Monitoring_MetricSelectorSeq)     \
    X(DDS_Monitoring_ObservableSelectorSeq)
// clang-format on

#endif /* monitoring_remoteAdmin_RemoteAdminTypes_h */
