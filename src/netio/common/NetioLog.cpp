/* The message templates of network I/O: ids 0x2090000 + n. */
#include "netio/NetioLog.h"

extern "C" {

#define ORX_NETIO_LOG_DEFINE(NAME, ID, TEXT) const struct ORXLogMessage NAME[1] = {{ID, TEXT}};

ORX_NETIO_LOG_DEFINE(ORX_NETIO_LOG_ALIASLIST_APPEND_TOO_LONG_ss, 0x2090000u,
                     "alias list \"%s\" appended by \"%s\" is too long\n")
}
