/* What the security channel's own files and tests share. */
#ifndef pres_securityChannel_SecurityChannel_impl_h
#define pres_securityChannel_SecurityChannel_impl_h

#include <stdint.h>

#include "mig/rtps/Rtps.h"

struct PRESInstanceHandle;

namespace zeph::pres::detail {

/* Which writer a message of a service id travels on. */
enum class SecurityChannelWriter { NONE, STATELESS, VOLATILE_SECURE };

/* The writer PRESSecurityChannel_write uses for serviceId (ids 1 to 11). */
SecurityChannelWriter writerOfWrite(uint32_t serviceId) noexcept;

/* The writer whose identity PRESSecurityChannel_generateSampleMetaData
 * stamps (ids 1 to 6); NONE for the others. */
SecurityChannelWriter writerOfIdentity(uint32_t serviceId) noexcept;

/* The instance key of a directed message: the destination GUID, each word
 * big-endian, length 16. */
void keyHashOfDestination(PRESInstanceHandle *handle, const MIGRtpsGuid *destination) noexcept;

} // namespace zeph::pres::detail

#endif /* pres_securityChannel_SecurityChannel_impl_h */
