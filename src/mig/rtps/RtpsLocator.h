/* IPv6 locators on the RTPS wire: the 24-octet locator (kind
 * and port in stream order, each aligned to 4, then the 16 address octets)
 * and its extended form followed by the encapsulation ids.
 *
 * Stream conventions as in Rtps.h: 1 on success, 0 when the stream lacks
 * room. The writers and the skip check the room they need before touching
 * anything; the readers take each field as it comes, so a short stream
 * leaves the locator partly read (the plain reader warns, naming the first
 * address octet missing). The host name of the locator is never touched. */
#ifndef mig_rtps_RtpsLocator_h
#define mig_rtps_RtpsLocator_h

#include <stdint.h>

#include "log/Export.h"

struct ORXCdrStream;
struct ORXNetioLocator;

/* Octets of the plain locator on the wire. */
#define MIG_RTPS_IPV6_LOCATOR_SIZE 24

ORX_EXTERN_C_BEGIN

ORXDllExport int32_t MIGRtps_serializeIpv6Locator(void *context, const struct ORXNetioLocator *locator,
                                                  struct ORXCdrStream *stream) ORX_NOEXCEPT;
/* A short address part logs a WARNING with the index of the first missing
 * octet; the octets that were there are kept. */
ORXDllExport int32_t MIGRtps_deserializeIpv6Locator(struct ORXNetioLocator *locator,
                                                    struct ORXCdrStream *stream) ORX_NOEXCEPT;
ORXDllExport int32_t MIGRtps_skipIpv6Locator(struct ORXCdrStream *stream) ORX_NOEXCEPT;
/* The locator, then, only when encapsulationCount is not 0, the count
 * (aligned to 4) and the ids as 16-bit values in stream order. A count
 * above 4 fails with an ERROR, writing nothing. */
ORXDllExport int32_t MIGRtps_serializeIpv6LocatorWithEncapsulations(void *context,
                                                                    const struct ORXNetioLocator *locator,
                                                                    struct ORXCdrStream *stream) ORX_NOEXCEPT;
/* The locator, then the count (required) and the ids: no room for the
 * count, a count above 4 or ids that do not fit leave encapsulationCount 0
 * and fail; a count of 0 succeeds. */
ORXDllExport int32_t MIGRtps_deserializeIpv6LocatorWithEncapsulations(struct ORXNetioLocator *locator,
                                                                      struct ORXCdrStream *stream) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* mig_rtps_RtpsLocator_h */
