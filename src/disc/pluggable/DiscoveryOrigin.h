/* What a discovery plug-in passes with every assertion, unregistration and
 * removal of a remote entity: where the discovery sample came from.
 */
#ifndef disc_pluggable_DiscoveryOrigin_h
#define disc_pluggable_DiscoveryOrigin_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "osapi/utility/Time.h"

ORX_EXTERN_C_BEGIN

/* The origin of a discovery sample: the remote writer that sent it and the
 * sample's source time (0 seconds and 0 fraction: none; any other value,
 * negative ones included, is passed on). */
struct DISCSampleOrigin {
    struct MIGRtpsGuid writerGuid;
    struct ORXNtpTime sourceTimestamp;
};

ORX_EXTERN_C_END

#endif /* disc_pluggable_DiscoveryOrigin_h */
