/* The message templates of network I/O: ids 0x2090000 + n. */
#include "netio/NetioLog.h"

extern "C" {

#define ORX_NETIO_LOG_DEFINE(NAME, ID, TEXT) const struct ORXLogMessage NAME[1] = {{ID, TEXT}};

ORX_NETIO_LOG_DEFINE(ORX_NETIO_LOG_ALIASLIST_APPEND_TOO_LONG_ss, 0x2090000u,
                     "alias list \"%s\" appended by \"%s\" is too long\n")
ORX_NETIO_LOG_DEFINE(ORX_NETIO_LOG_CONFIGURATOR_DUPLICATE_NETWORK_ADDRESS_ss, 0x2090001u,
                     "!network address \"%s\" previously used for plugin installed with alias "
                     "list \"%s\"\n")
ORX_NETIO_LOG_DEFINE(ORX_NETIO_LOG_CONFIGURATOR_EXCESS_TRANSPORTS_dd, 0x2090002u,
                     "will only send information about the first %d transports. Check the Domain "
                     "Participant's resource limit transport_info_list_max_length \n")
ORX_NETIO_LOG_DEFINE(ORX_NETIO_LOG_CONFIGURATOR_ADD_ROUTE_s, 0x2090003u,
                     "!\"%s\" error adding route\n")
ORX_NETIO_LOG_DEFINE(ORX_NETIO_LOG_CONFIGURATOR_REMOVE_ROUTE_s, 0x2090004u,
                     "!\"%s\" error removing route\n")
ORX_NETIO_LOG_DEFINE(ORX_NETIO_LOG_CONFIGURATOR_EXCESS_INTERFACES_sd, 0x2090005u,
                     "\"%s\" ignoring excess interfaces > capacity %d\n")
ORX_NETIO_LOG_DEFINE(ORX_NETIO_LOG_CONFIGURATOR_EXCESS_LOCATORS_sd, 0x2090006u,
                     "\"%s\" ignoring excess locators > capacity %d\n")
ORX_NETIO_LOG_DEFINE(ORX_NETIO_LOG_CONFIGURATOR_RESOLVE_HOSTNAME_PLUGIN_ss, 0x2090007u,
                     "!resolve \"%s\" for \"%s\"\n")
}
