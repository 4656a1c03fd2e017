/* The message templates of network capture: ids 0x22E0000 + n. */
#include "netio_cap/NetioCapLog.h"

extern "C" {

#define ORX_NETIO_CAP_LOG_DEFINE(NAME, ID, TEXT) const struct ORXLogMessage NAME[1] = {{ID, TEXT}};

ORX_NETIO_CAP_LOG_DEFINE(ORX_NETIO_CAP_LOG_MALFORMED_RTPS_MSG_s, 0x22E0000u, "malformed RTPS message: %s\n")
ORX_NETIO_CAP_LOG_DEFINE(ORX_NETIO_CAP_LOG_COPY_FAILURE_s, 0x22E0001u, "!copy %s\n")
ORX_NETIO_CAP_LOG_DEFINE(ORX_NETIO_CAP_LOG_CAPTURE_FILE_FAILURE_s, 0x22E0002u, "capture file failure: %s\n")
ORX_NETIO_CAP_LOG_DEFINE(ORX_NETIO_CAP_LOG_LOST_BUFFERS_d, 0x22E0003u, "!%u buffers were lost\n")
ORX_NETIO_CAP_LOG_DEFINE(ORX_NETIO_CAP_LOG_QUEUE_FULL_d, 0x22E0004u,
                         "capture queue full: frame of %d bytes not captured\n")
}
