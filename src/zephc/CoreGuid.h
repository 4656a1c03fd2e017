/* Conversions between the library's GUIDs (zephc/Zephc.h) and the core's
 * (MIGRtpsGuid, MIGRtpsGuidPrefix), for code that goes below the API: both
 * hold the same words in host order. */
#ifndef zephc_CoreGuid_h
#define zephc_CoreGuid_h

#ifndef __cplusplus
#error "zephc/CoreGuid.h is C++ only: the library's API is a C++ one"
#endif

#include "mig/rtps/Rtps.h"
#include "zephc/Zephc.h"

namespace zephc {

inline MIGRtpsGuid toCore(const Guid &g) noexcept { return MIGRtpsGuid{g.hostId, g.appId, g.instanceId, g.objectId}; }

inline MIGRtpsGuidPrefix toCore(const GuidPrefix &p) noexcept
{
    return MIGRtpsGuidPrefix{p.hostId, p.appId, p.instanceId};
}

inline Guid fromCore(const MIGRtpsGuid &g) noexcept { return Guid{g.hostId, g.appId, g.instanceId, g.objectId}; }

inline GuidPrefix fromCore(const MIGRtpsGuidPrefix &p) noexcept { return GuidPrefix{p.hostId, p.appId, p.instanceId}; }

} // namespace zephc

#endif /* zephc_CoreGuid_h */
