/* The data types of the distributed logger's four topics: log messages,
 * the logger's state, and the remote commands with their responses.
 *
 * Each type is written once, as a member list; the generated-type engine
 * (docs/generated-types.md) makes the record, the TypeCode, the sample
 * access and plug-in infos and the initialize, finalize and copy families.
 * No type is serialized by hand: the interpreter reads the TypeCodes.
 *
 * Decisions that hold for every type here:
 * - Member ids are the positions (0, 1, 2, ...); the branches of the
 *   Command union have the ids 1, 2 and 3.
 * - LogMessage, State, CommandRequest, CommandResponse and the Command
 *   union are mutable (PL_CDR parameter lists in XCDR, PL_CDR2 in XCDR2);
 *   HostAndAppId, ORXLoggerCategoryAndVerbosity and the enumerations are
 *   appendable. HostAndAppId, ORXLoggerCategoryAndVerbosity and Command
 *   are nested; the four topic types are not.
 * - Strings are bounded: a bound counts characters, its buffer holds one
 *   more. Initialization with memory gives each string a buffer of its
 *   bound holding ""; without memory an existing buffer is emptied and a
 *   null one stays null. A copy of a text longer than the destination's
 *   bound fails, and so does a copy into a null buffer; a received text
 *   longer than the bound is refused by deserialization.
 * - Both members of HostAndAppId are keys, so the key of a LogMessage is
 *   (rtps_host_id, rtps_app_id, level), that of a State and of a
 *   CommandResponse (rtps_host_id, rtps_app_id). CommandRequest has no key,
 *   whatever the nested key flags of its HostAndAppId members.
 * - The TypeCode names (ORX::DL::LogMessage, ...) differ from the names the
 *   types are registered under (the ORX_DL_*_TYPE_NAME texts below).
 */
#ifndef dist_logger_dataModel_DistLoggerTypes_h
#define dist_logger_dataModel_DistLoggerTypes_h

#include "xcdr/typeObject/GeneratedType.h"
#include "xcdr/typeObject/Sequence.h"
#include "zephc/Dds.h"

/* The registered type names of the four topic types. */
#define ORX_DL_LOG_MESSAGE_TYPE_NAME "com::orx::dl::LogMessage"
#define ORX_DL_ADMIN_STATE_TYPE_NAME "com::orx::dl::admin::State"
#define ORX_DL_ADMIN_COMMAND_REQUEST_TYPE_NAME "com::orx::dl::admin::CommandRequest"
#define ORX_DL_ADMIN_COMMAND_RESPONSE_TYPE_NAME "com::orx::dl::admin::CommandResponse"

/* The string bounds, in characters. */
#define ORX_DL_LOG_MESSAGE_CATEGORY_BOUND 512
#define ORX_DL_LOG_MESSAGE_MESSAGE_BOUND 4096
#define ORX_DL_ADMIN_STATE_APPLICATION_KIND_BOUND 256
#define ORX_DL_ADMIN_COMMAND_RESPONSE_MESSAGE_BOUND 2048
/* The number of (category, verbosity) pairs of a State, and the bound of
 * the pairs of a command. */
#define ORX_DL_ADMIN_CATEGORY_COUNT 5

#define ORX_DL_STRUCT(NAME)                                                                                            \
    ORX_GENTYPE_STRUCT_RECORD(ORX_DL_, NAME)                                                                           \
    ORX_GENTYPE_DECLARE_OPERATIONS(ORX_DL_, NAME)
#define ORX_DL_ENUM(NAME)                                                                                              \
    ORX_GENTYPE_ENUM_RECORD(ORX_DL_, NAME)                                                                             \
    ORX_GENTYPE_DECLARE_OPERATIONS(ORX_DL_, NAME)
#define ORX_DL_SEQUENCE(SEQ, T)                                                                                        \
    ORX_XCDR_SEQUENCE_DECLARE(SEQ, T)                                                                                  \
    ORX_XCDR_SEQUENCE_DECLARE_AREA_FORMS(SEQ, T)

// clang-format off
#define ORX_DL_HostAndAppId_MEMBERS(M)                                                                                 \
    M(PLAIN, rtps_host_id, int32_t, long, KEY)                                                                         \
    M(PLAIN, rtps_app_id, int32_t, long, KEY)
ORX_DL_STRUCT(HostAndAppId)

#define ORX_DL_LogMessage_MEMBERS(M)                                                                                   \
    M(INLINE, hostAndAppId, ORX_DL_HostAndAppId, _, KEY)                                                               \
    M(PLAIN, level, int32_t, long, KEY)                                                                                \
    M(STRING, category, ORX_DL_LOG_MESSAGE_CATEGORY_BOUND, _, 0)                                                       \
    M(STRING, message, ORX_DL_LOG_MESSAGE_MESSAGE_BOUND, _, 0)                                                         \
    M(PLAIN, messageId, int64_t, longlong, 0)
ORX_DL_STRUCT(LogMessage)
ORX_DL_SEQUENCE(ORX_DL_LogMessageSeq, ORX_DL_LogMessage)

#define ORX_DL_ADMIN_ORXLoggerVerbosity_ENUMERATORS(E)                                                                 \
    E(ORX_DL_ZEPH_CONFIG_LOG_VERBOSITY_SILENT, ORX_DL_ZEPH_CONFIG_LOG_VERBOSITY_SILENT, 0)                              \
    E(ORX_DL_ZEPH_CONFIG_LOG_VERBOSITY_ERROR, ORX_DL_ZEPH_CONFIG_LOG_VERBOSITY_ERROR, 1)                                \
    E(ORX_DL_ZEPH_CONFIG_LOG_VERBOSITY_WARNING, ORX_DL_ZEPH_CONFIG_LOG_VERBOSITY_WARNING, 2)                            \
    E(ORX_DL_ZEPH_CONFIG_LOG_VERBOSITY_STATUS_LOCAL, ORX_DL_ZEPH_CONFIG_LOG_VERBOSITY_STATUS_LOCAL, 3)                  \
    E(ORX_DL_ZEPH_CONFIG_LOG_VERBOSITY_STATUS_REMOTE, ORX_DL_ZEPH_CONFIG_LOG_VERBOSITY_STATUS_REMOTE, 4)                \
    E(ORX_DL_ZEPH_CONFIG_LOG_VERBOSITY_STATUS_ALL, ORX_DL_ZEPH_CONFIG_LOG_VERBOSITY_STATUS_ALL, 5)
ORX_DL_ENUM(ADMIN_ORXLoggerVerbosity)

#define ORX_DL_ADMIN_ORXLoggerCategory_ENUMERATORS(E)                                                                  \
    E(ORX_DL_ZEPH_CONFIG_LOG_CATEGORY_PLATFORM, ORX_DL_ZEPH_CONFIG_LOG_CATEGORY_PLATFORM, 0)                            \
    E(ORX_DL_ZEPH_CONFIG_LOG_CATEGORY_COMMUNICATION, ORX_DL_ZEPH_CONFIG_LOG_CATEGORY_COMMUNICATION, 1)                  \
    E(ORX_DL_ZEPH_CONFIG_LOG_CATEGORY_DATABASE, ORX_DL_ZEPH_CONFIG_LOG_CATEGORY_DATABASE, 2)                            \
    E(ORX_DL_ZEPH_CONFIG_LOG_CATEGORY_ENTITIES, ORX_DL_ZEPH_CONFIG_LOG_CATEGORY_ENTITIES, 3)                            \
    E(ORX_DL_ZEPH_CONFIG_LOG_CATEGORY_API, ORX_DL_ZEPH_CONFIG_LOG_CATEGORY_API, 4)
ORX_DL_ENUM(ADMIN_ORXLoggerCategory)

#define ORX_DL_ADMIN_ORXLoggerPrintFormat_ENUMERATORS(E)                                                               \
    E(ORX_DL_ZEPH_CONFIG_LOG_PRINT_FORMAT_DEFAULT, ORX_DL_ZEPH_CONFIG_LOG_PRINT_FORMAT_DEFAULT, 0)                      \
    E(ORX_DL_ZEPH_CONFIG_LOG_PRINT_FORMAT_TIMESTAMPED, ORX_DL_ZEPH_CONFIG_LOG_PRINT_FORMAT_TIMESTAMPED, 1)              \
    E(ORX_DL_ZEPH_CONFIG_LOG_PRINT_FORMAT_VERBOSE, ORX_DL_ZEPH_CONFIG_LOG_PRINT_FORMAT_VERBOSE, 2)                      \
    E(ORX_DL_ZEPH_CONFIG_LOG_PRINT_FORMAT_VERBOSE_TIMESTAMPED, ORX_DL_ZEPH_CONFIG_LOG_PRINT_FORMAT_VERBOSE_TIMESTAMPED, \
      3)                                                                                                               \
    E(ORX_DL_ZEPH_CONFIG_LOG_PRINT_FORMAT_DEBUG, ORX_DL_ZEPH_CONFIG_LOG_PRINT_FORMAT_DEBUG, 4)                          \
    E(ORX_DL_ZEPH_CONFIG_LOG_PRINT_FORMAT_MINIMAL, ORX_DL_ZEPH_CONFIG_LOG_PRINT_FORMAT_MINIMAL, 5)                      \
    E(ORX_DL_ZEPH_CONFIG_LOG_PRINT_FORMAT_MAXIMAL, ORX_DL_ZEPH_CONFIG_LOG_PRINT_FORMAT_MAXIMAL, 6)
ORX_DL_ENUM(ADMIN_ORXLoggerPrintFormat)

#define ORX_DL_ADMIN_StateKind_ENUMERATORS(E)                                                                          \
    E(ORX_DL_STATE_INITIALIZING, ORX_DL_STATE_INITIALIZING, 0)                                                         \
    E(ORX_DL_STATE_OPERATIONAL, ORX_DL_STATE_OPERATIONAL, 1)                                                           \
    E(ORX_DL_STATE_NONOPERATIONAL, ORX_DL_STATE_NONOPERATIONAL, 2)                                                     \
    E(ORX_DL_STATE_SHUTTING_DOWN, ORX_DL_STATE_SHUTTING_DOWN, 3)
ORX_DL_ENUM(ADMIN_StateKind)

#define ORX_DL_ADMIN_CommandKind_ENUMERATORS(E)                                                                        \
    E(ORX_DL_SET_LOG_LEVEL, ORX_DL_SET_LOG_LEVEL, 0)                                                                   \
    E(ORX_DL_SET_ORX_LOGGER_LEVEL, ORX_DL_SET_ORX_LOGGER_LEVEL, 1)                                                     \
    E(ORX_DL_SET_ORX_LOGGER_PRINT_FORMAT, ORX_DL_SET_ORX_LOGGER_PRINT_FORMAT, 2)
ORX_DL_ENUM(ADMIN_CommandKind)

#define ORX_DL_ADMIN_CommandResult_ENUMERATORS(E)                                                                      \
    E(ORX_DL_COMMAND_RESULT_OK, ORX_DL_COMMAND_RESULT_OK, 0)                                                           \
    E(ORX_DL_COMMAND_RESULT_NOT_SUPPORTED, ORX_DL_COMMAND_RESULT_NOT_SUPPORTED, 1)                                     \
    E(ORX_DL_COMMAND_RESULT_ERROR, ORX_DL_COMMAND_RESULT_ERROR, 2)
ORX_DL_ENUM(ADMIN_CommandResult)

#define ORX_DL_ADMIN_ORXLoggerCategoryAndVerbosity_MEMBERS(M)                                                          \
    M(ENUM, category, ORX_DL_ADMIN_ORXLoggerCategory, _, 0)                                                            \
    M(ENUM, verbosity, ORX_DL_ADMIN_ORXLoggerVerbosity, _, 0)
ORX_DL_STRUCT(ADMIN_ORXLoggerCategoryAndVerbosity)
ORX_DL_SEQUENCE(ORX_DL_ADMIN_ORXLoggerCategoryAndVerbositySeq, ORX_DL_ADMIN_ORXLoggerCategoryAndVerbosity)

#define ORX_DL_ADMIN_State_MEMBERS(M)                                                                                  \
    M(INLINE, hostAndAppId, ORX_DL_HostAndAppId, _, KEY)                                                               \
    M(PLAIN, administrationDomainId, int32_t, long, 0)                                                                 \
    M(ENUM, state, ORX_DL_ADMIN_StateKind, _, 0)                                                                       \
    M(STRING, applicationKind, ORX_DL_ADMIN_STATE_APPLICATION_KIND_BOUND, _, 0)                                        \
    M(PLAIN, filterLevel, int32_t, long, 0)                                                                            \
    M(RECARRAY, orxLoggerVerbosities, (ORX_DL_ADMIN_ORXLoggerCategoryAndVerbosity, ORX_DL_ADMIN_CATEGORY_COUNT), _, 0) \
    M(ENUM, orxLoggerPrintFormat, ORX_DL_ADMIN_ORXLoggerPrintFormat, _, 0)
ORX_DL_STRUCT(ADMIN_State)
ORX_DL_SEQUENCE(ORX_DL_ADMIN_StateSeq, ORX_DL_ADMIN_State)

#define ORX_DL_ADMIN_Command_BRANCHES(B)                                                                               \
    B(PLAIN, filterLevel, int32_t, long, 0, (ORX_DL_SET_LOG_LEVEL))                                                    \
    B(SEQ, categoryAndVerbosity, ORX_DL_ADMIN_ORXLoggerCategoryAndVerbositySeq,                                        \
      ORX_DL_ADMIN_ORXLoggerCategoryAndVerbosity, BOUND(ORX_DL_ADMIN_CATEGORY_COUNT), (ORX_DL_SET_ORX_LOGGER_LEVEL))   \
    B(ENUM, printFormat, ORX_DL_ADMIN_ORXLoggerPrintFormat, _, 0, (ORX_DL_SET_ORX_LOGGER_PRINT_FORMAT))
ORX_GENTYPE_UNION_RECORD(ORX_DL_, ADMIN_Command)
ORX_GENTYPE_DECLARE_UNION_OPERATIONS(ORX_DL_, ADMIN_Command)

#define ORX_DL_ADMIN_CommandRequest_MEMBERS(M)                                                                         \
    M(INLINE, targetHostAndAppId, ORX_DL_HostAndAppId, _, 0)                                                           \
    M(INLINE, originatorHostAndAppId, ORX_DL_HostAndAppId, _, 0)                                                       \
    M(PLAIN, invocation, int32_t, long, 0)                                                                             \
    M(INLINE, command, ORX_DL_ADMIN_Command, _, 0)
ORX_DL_STRUCT(ADMIN_CommandRequest)
ORX_DL_SEQUENCE(ORX_DL_ADMIN_CommandRequestSeq, ORX_DL_ADMIN_CommandRequest)

#define ORX_DL_ADMIN_CommandResponse_MEMBERS(M)                                                                        \
    M(INLINE, hostAndAppId, ORX_DL_HostAndAppId, _, KEY)                                                               \
    M(INLINE, originatorHostAndAppId, ORX_DL_HostAndAppId, _, 0)                                                       \
    M(PLAIN, invocation, int32_t, long, 0)                                                                             \
    M(ENUM, commandResult, ORX_DL_ADMIN_CommandResult, _, 0)                                                           \
    M(STRING, message, ORX_DL_ADMIN_COMMAND_RESPONSE_MESSAGE_BOUND, _, 0)
ORX_DL_STRUCT(ADMIN_CommandResponse)
ORX_DL_SEQUENCE(ORX_DL_ADMIN_CommandResponseSeq, ORX_DL_ADMIN_CommandResponse)

/* Every type, in dependency order, as X(SHAPE, type); the four topic types
 * as X(type); the sequences that records hold as members. */
#define ORX_DL_TYPES(X)                                                                                                \
    X(STRUCT, ORX_DL_HostAndAppId) X(STRUCT, ORX_DL_LogMessage)                                                        \
    X(ENUM, ORX_DL_ADMIN_ORXLoggerVerbosity) X(ENUM, ORX_DL_ADMIN_ORXLoggerCategory)                                   \
    X(ENUM, ORX_DL_ADMIN_ORXLoggerPrintFormat) X(ENUM, ORX_DL_ADMIN_StateKind) X(ENUM, ORX_DL_ADMIN_CommandKind)       \
    X(ENUM, ORX_DL_ADMIN_CommandResult) X(STRUCT, ORX_DL_ADMIN_ORXLoggerCategoryAndVerbosity)                          \
    X(STRUCT, ORX_DL_ADMIN_State) X(UNION, ORX_DL_ADMIN_Command) X(STRUCT, ORX_DL_ADMIN_CommandRequest)                \
    X(STRUCT, ORX_DL_ADMIN_CommandResponse)
#define ORX_DL_TOPIC_TYPES(X)                                                                                          \
    X(ORX_DL_LogMessage) X(ORX_DL_ADMIN_State) X(ORX_DL_ADMIN_CommandRequest) X(ORX_DL_ADMIN_CommandResponse)
#define ORX_DL_MEMBER_SEQUENCES(X) X(ORX_DL_ADMIN_ORXLoggerCategoryAndVerbositySeq)
// clang-format on

#endif /* dist_logger_dataModel_DistLoggerTypes_h */
