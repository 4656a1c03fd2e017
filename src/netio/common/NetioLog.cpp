/* The message templates of network I/O: ids 0x2090000 + n. */
#include "netio/NetioLog.h"

extern "C" {

// Defines the message templates that the network I/O code passes to its log calls, each as an id
// and a printf-style text. Every template is an array of one element, so its bare name turns into
// the pointer a log call takes; the outer braces are for the array and the inner ones for the
// structure.
#define ORX_NETIO_LOG_DEFINE(NAME, ID, TEXT) const struct ORXLogMessage NAME[1] = {{ID, TEXT}};

// Ids rise by one from entry to entry, up to 0x209000C, so a new message takes the next number at
// the end. Arguments meet the conversions by position: this text takes the list built so far and
// then the list being appended, and swapping them would still print, but mislead.
ORX_NETIO_LOG_DEFINE(ORX_NETIO_LOG_ALIASLIST_APPEND_TOO_LONG_ss, 0x2090000u,
                     "alias list \"%s\" appended by \"%s\" is too long\n")
ORX_NETIO_LOG_DEFINE(ORX_NETIO_LOG_CONFIGURATOR_DUPLICATE_NETWORK_ADDRESS_ss, 0x2090001u,
                     "!network address \"%s\" previously used for plugin installed with alias "
                     "list \"%s\"\n")
ORX_NETIO_LOG_DEFINE(ORX_NETIO_LOG_CONFIGURATOR_EXCESS_TRANSPORTS_dd, 0x2090002u,
                     "will only send information about the first %d transports. Check the Domain "
                     "Participant's resource limit transport_info_list_max_length \n")
ORX_NETIO_LOG_DEFINE(ORX_NETIO_LOG_CONFIGURATOR_ADD_ROUTE_s, 0x2090003u, "!\"%s\" error adding route\n")
ORX_NETIO_LOG_DEFINE(ORX_NETIO_LOG_CONFIGURATOR_REMOVE_ROUTE_s, 0x2090004u, "!\"%s\" error removing route\n")
ORX_NETIO_LOG_DEFINE(ORX_NETIO_LOG_CONFIGURATOR_EXCESS_INTERFACES_sd, 0x2090005u,
                     "\"%s\" ignoring excess interfaces > capacity %d\n")
ORX_NETIO_LOG_DEFINE(ORX_NETIO_LOG_CONFIGURATOR_EXCESS_LOCATORS_sd, 0x2090006u,
                     "\"%s\" ignoring excess locators > capacity %d\n")
ORX_NETIO_LOG_DEFINE(ORX_NETIO_LOG_CONFIGURATOR_RESOLVE_HOSTNAME_PLUGIN_ss, 0x2090007u, "!resolve \"%s\" for \"%s\"\n")
ORX_NETIO_LOG_DEFINE(ORX_NETIO_LOG_CONFIGURATOR_EXCESS_PLUGINS_sd, 0x2090008u,
                     "\"%s\" ignoring excess plugins > capacity %d\n")
ORX_NETIO_LOG_DEFINE(ORX_NETIO_LOG_NO_TRANSPORT_s, 0x2090009u, "no transport for destination request %s\n")
ORX_NETIO_LOG_DEFINE(ORX_NETIO_LOG_NO_TRANSPORT, 0x209000Au, "no transport for request\n")
ORX_NETIO_LOG_DEFINE(ORX_NETIO_LOG_RECEIVER_NO_SERVICEABLE_ENTRYPORT, 0x209000Bu, "no entryport to service\n")
ORX_NETIO_LOG_DEFINE(ORX_NETIO_LOG_PROCESS_MESSAGE_TIME_BASED_LOGGING_fdds, 0x209000Cu,
                     "It took '%lf' seconds to process the received message of '%d' bytes by the port '%d', "
                     "which exceeds the threshold configured in '%s'.\n")
}
