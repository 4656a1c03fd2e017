/* The distributed logger's types (DistLoggerTypes.h), expanded by the
 * engine, in dependency order. */
#include "dist_logger/dataModel/DistLoggerTypes.h"

#include "dist_logger/dataModel/DistLogger_impl.h"
#include "xcdr/typeObject/SequenceAreaTemplate.h"
#include "xcdr/typeObject/SequenceTemplate.h"

#define ORX_DL_DEFINE_RECORD_SEQUENCE(SEQ, T)                                                                          \
    ORX_XCDR_SEQUENCE_DEFINE(SEQ, T, RECORD)                                                                           \
    ORX_XCDR_SEQUENCE_DEFINE_AREA_FORMS(SEQ, T, RECORD)
/* A mutable topic type: member ids are the positions, no nested flag. */
#define ORX_DL_DEFINE_TOPIC_STRUCT(NAME, TCNAME)                                                                       \
    ORX_GENTYPE_DEFINE_STRUCT_WITH_FLAGS(ORX_DL_, NAME, TCNAME, ORX_CDR_TYPE_FLAG_MUTABLE,                             \
                                         zeph::xcdr::detail::TYPE_TOP_LEVEL)

// clang-format off
ORX_GENTYPE_DEFINE_STRUCT_NUMBERED(ORX_DL_, HostAndAppId, "ORX::DL::HostAndAppId", 0)
ORX_DL_DEFINE_TOPIC_STRUCT(LogMessage, "ORX::DL::LogMessage")
ORX_GENTYPE_DEFINE_ENUM(ORX_DL_, ADMIN_ORXLoggerVerbosity, "ORX::DL::ADMIN::ORXLoggerVerbosity")
ORX_GENTYPE_DEFINE_ENUM(ORX_DL_, ADMIN_ORXLoggerCategory, "ORX::DL::ADMIN::ORXLoggerCategory")
ORX_GENTYPE_DEFINE_ENUM(ORX_DL_, ADMIN_ORXLoggerPrintFormat, "ORX::DL::ADMIN::ORXLoggerPrintFormat")
ORX_GENTYPE_DEFINE_ENUM(ORX_DL_, ADMIN_StateKind, "ORX::DL::ADMIN::StateKind")
ORX_GENTYPE_DEFINE_ENUM(ORX_DL_, ADMIN_CommandKind, "ORX::DL::ADMIN::CommandKind")
ORX_GENTYPE_DEFINE_ENUM(ORX_DL_, ADMIN_CommandResult, "ORX::DL::ADMIN::CommandResult")
ORX_GENTYPE_DEFINE_STRUCT_NUMBERED(ORX_DL_, ADMIN_ORXLoggerCategoryAndVerbosity,
                                   "ORX::DL::ADMIN::ORXLoggerCategoryAndVerbosity", 0)
ORX_DL_DEFINE_RECORD_SEQUENCE(ORX_DL_ADMIN_ORXLoggerCategoryAndVerbositySeq, ORX_DL_ADMIN_ORXLoggerCategoryAndVerbosity)
ORX_GENTYPE_DEFINE_SEQUENCE_OPS(ORX_DL_ADMIN_ORXLoggerCategoryAndVerbositySeq)
ORX_DL_DEFINE_TOPIC_STRUCT(ADMIN_State, "ORX::DL::ADMIN::State")
ORX_GENTYPE_DEFINE_UNION_SWITCH(ORX_DL_, ADMIN_Command, "ORX::DL::ADMIN::Command", ORX_CDR_TYPE_FLAG_MUTABLE,
                                ORX_DL_ADMIN_CommandKind)
ORX_DL_DEFINE_TOPIC_STRUCT(ADMIN_CommandRequest, "ORX::DL::ADMIN::CommandRequest")
ORX_DL_DEFINE_TOPIC_STRUCT(ADMIN_CommandResponse, "ORX::DL::ADMIN::CommandResponse")

ORX_DL_DEFINE_RECORD_SEQUENCE(ORX_DL_LogMessageSeq, ORX_DL_LogMessage)
ORX_DL_DEFINE_RECORD_SEQUENCE(ORX_DL_ADMIN_StateSeq, ORX_DL_ADMIN_State)
ORX_DL_DEFINE_RECORD_SEQUENCE(ORX_DL_ADMIN_CommandRequestSeq, ORX_DL_ADMIN_CommandRequest)
ORX_DL_DEFINE_RECORD_SEQUENCE(ORX_DL_ADMIN_CommandResponseSeq, ORX_DL_ADMIN_CommandResponse)
// clang-format on
