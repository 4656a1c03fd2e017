/* Submodule bits of the network I/O module ORXNetioLog (module word
 * ORX_LOG_MODULE_NETIO, 0x90000), its call-site shorthands and the message
 * templates of network I/O (one list, defined in common/NetioLog.cpp). */
#ifndef netio_NetioLog_h
#define netio_NetioLog_h

#include "log/common/Log.h"
#include "osapi/Export.h"

#define ORX_NETIO_SUBMODULE_MASK_COMMON 0x01u
#define ORX_NETIO_SUBMODULE_MASK_CONFIGURATOR 0x10u
#define ORX_NETIO_SUBMODULE_MASK_SENDER 0x20u
#define ORX_NETIO_SUBMODULE_MASK_RECEIVER 0x40u

#define ORXNetioLog_msg(LEVEL, SUB, METHOD, TMPL, ...)                                          \
    ORXLog_msg(ORXNetioLog, ORX_LOG_MODULE_NETIO, (LEVEL), (SUB), NULL, (METHOD), (TMPL),       \
               ##__VA_ARGS__)
#define ORXNetioLog_paramMsg(LEVEL, SUB, METHOD, TMPL, FORMAT, ...)                             \
    ORXLog_paramMsg(ORXNetioLog, ORX_LOG_MODULE_NETIO, (LEVEL), (SUB), NULL, (METHOD), (TMPL), \
                    (FORMAT), ##__VA_ARGS__)

ORX_EXTERN_C_BEGIN

/* "alias list \"%s\" appended by \"%s\" is too long\n" (list, alias) */
extern ORXDllVariable const struct ORXLogMessage ORX_NETIO_LOG_ALIASLIST_APPEND_TOO_LONG_ss[1];

ORX_EXTERN_C_END

#endif /* netio_NetioLog_h */
