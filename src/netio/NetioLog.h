/* Submodule bits of the network I/O module ORXNetioLog (module word
 * ORX_LOG_MODULE_NETIO, 0x90000), its call-site shorthands and the message
 * templates of network I/O (one list, defined in common/NetioLog.cpp). */
#ifndef netio_NetioLog_h
#define netio_NetioLog_h

#include "log/common/Log.h"
#include "log/Export.h"

#define ORX_NETIO_SUBMODULE_MASK_COMMON 0x01u
#define ORX_NETIO_SUBMODULE_MASK_CONFIGURATOR 0x10u
#define ORX_NETIO_SUBMODULE_MASK_SENDER 0x20u
#define ORX_NETIO_SUBMODULE_MASK_RECEIVER 0x40u

#define ORXNetioLog_msg(LEVEL, SUB, METHOD, TMPL, ...)                                                                 \
    ORXLog_msg(ORXNetioLog, ORX_LOG_MODULE_NETIO, (LEVEL), (SUB), NULL, (METHOD), (TMPL), ##__VA_ARGS__)
#define ORXNetioLog_paramMsg(LEVEL, SUB, METHOD, TMPL, FORMAT, ...)                                                    \
    ORXLog_paramMsg(ORXNetioLog, ORX_LOG_MODULE_NETIO, (LEVEL), (SUB), NULL, (METHOD), (TMPL), (FORMAT), ##__VA_ARGS__)

ORX_EXTERN_C_BEGIN

/* "alias list \"%s\" appended by \"%s\" is too long\n" (list, alias) */
extern ORXDllVariable const struct ORXLogMessage ORX_NETIO_LOG_ALIASLIST_APPEND_TOO_LONG_ss[1];
/* "!network address \"%s\" previously used for plugin installed with alias list \"%s\"\n" */
extern ORXDllVariable const struct ORXLogMessage ORX_NETIO_LOG_CONFIGURATOR_DUPLICATE_NETWORK_ADDRESS_ss[1];
/* "will only send information about the first %d transports. ..." (capacity) */
extern ORXDllVariable const struct ORXLogMessage ORX_NETIO_LOG_CONFIGURATOR_EXCESS_TRANSPORTS_dd[1];
/* "!\"%s\" error adding route\n" (table name) */
extern ORXDllVariable const struct ORXLogMessage ORX_NETIO_LOG_CONFIGURATOR_ADD_ROUTE_s[1];
/* "!\"%s\" error removing route\n" (table name) */
extern ORXDllVariable const struct ORXLogMessage ORX_NETIO_LOG_CONFIGURATOR_REMOVE_ROUTE_s[1];
/* "\"%s\" ignoring excess interfaces > capacity %d\n" (alias filter, 64) */
extern ORXDllVariable const struct ORXLogMessage ORX_NETIO_LOG_CONFIGURATOR_EXCESS_INTERFACES_sd[1];
/* "\"%s\" ignoring excess locators > capacity %d\n" (alias filter, capacity) */
extern ORXDllVariable const struct ORXLogMessage ORX_NETIO_LOG_CONFIGURATOR_EXCESS_LOCATORS_sd[1];
/* "!resolve \"%s\" for \"%s\"\n" (text, alias list) */
extern ORXDllVariable const struct ORXLogMessage ORX_NETIO_LOG_CONFIGURATOR_RESOLVE_HOSTNAME_PLUGIN_ss[1];

/* "\"%s\" ignoring excess plugins > capacity %d\n" (plug-in name, capacity) */
extern ORXDllVariable const struct ORXLogMessage ORX_NETIO_LOG_CONFIGURATOR_EXCESS_PLUGINS_sd[1];
/* "no transport for destination request %s\n" (locator text) */
extern ORXDllVariable const struct ORXLogMessage ORX_NETIO_LOG_NO_TRANSPORT_s[1];
/* "no transport for request\n" */
extern ORXDllVariable const struct ORXLogMessage ORX_NETIO_LOG_NO_TRANSPORT[1];
/* "no entryport to service\n" */
extern ORXDllVariable const struct ORXLogMessage ORX_NETIO_LOG_RECEIVER_NO_SERVICEABLE_ENTRYPORT[1];
/* (elapsed seconds, bytes, port, property name) */
extern ORXDllVariable const struct ORXLogMessage ORX_NETIO_LOG_PROCESS_MESSAGE_TIME_BASED_LOGGING_fdds[1];

ORX_EXTERN_C_END

#endif /* netio_NetioLog_h */
