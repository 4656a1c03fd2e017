/* The distributed logger's types that the Cyclone DDS peer reads: all but
 * the Command union and the CommandRequest that holds it, because the
 * peer's idlc (0.10) does not take mutable unions ("Mutable unions are not
 * supported yet"); those two are left out of its IDL. */
#ifndef tests_dist_logger_dataModel_DistLoggerPeerTypes_h
#define tests_dist_logger_dataModel_DistLoggerPeerTypes_h

#include "dist_logger/dataModel/DistLoggerTypes.h"

// clang-format off
#define ORX_DL_PEER_TYPES(X)                                                                                           \
    X(STRUCT, ORX_DL_HostAndAppId) X(STRUCT, ORX_DL_LogMessage)                                                        \
    X(ENUM, ORX_DL_ADMIN_ORXLoggerVerbosity) X(ENUM, ORX_DL_ADMIN_ORXLoggerCategory)                                   \
    X(ENUM, ORX_DL_ADMIN_ORXLoggerPrintFormat) X(ENUM, ORX_DL_ADMIN_StateKind) X(ENUM, ORX_DL_ADMIN_CommandResult)     \
    X(STRUCT, ORX_DL_ADMIN_ORXLoggerCategoryAndVerbosity) X(STRUCT, ORX_DL_ADMIN_State)                                \
    X(STRUCT, ORX_DL_ADMIN_CommandResponse)
// clang-format on

#endif /* tests_dist_logger_dataModel_DistLoggerPeerTypes_h */
