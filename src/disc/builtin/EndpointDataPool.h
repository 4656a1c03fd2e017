/* The pools of one builtin publication or subscription endpoint: the
 * growth they take from the endpoint's sample counts. */
#ifndef disc_builtin_EndpointDataPool_h
#define disc_builtin_EndpointDataPool_h

#include <stdint.h>

#include "log/Export.h"

ORX_EXTERN_C_BEGIN

struct PRESTypePluginEndpointInfo;
struct VRAKFastBufferPoolGrowthProperty;

/* growth: initial and maximal buffers of every pool of the endpoint, from
 * its initial sample count I and maximum M (initial: I when I differs from
 * M, else M + 1, -1 when both are -1; maximal: M + 1, -1 unlimited when M
 * is -1), increment -1.
 *
 * nameGrowth: the same initial count, but a maximal of 2 x (M + 1) for the
 * topic-name and type-name pools. Every parameter lent takes two buffers
 * of each (the name and its alias) and the parameter pool holds M + 1
 * parameters, so a maximal of 2 x M would leave the last parameter's alias
 * without a buffer. The initial count is raised to the maximal when it
 * would exceed it. M of -1, or a maximal beyond 2^31 - 1, is unlimited
 * (-1). */
ORXDllExport void
DISCBuiltinTopicEndpointDataPool_getGrowth(const struct PRESTypePluginEndpointInfo *info,
                                           struct VRAKFastBufferPoolGrowthProperty *growth,
                                           struct VRAKFastBufferPoolGrowthProperty *nameGrowth) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* disc_builtin_EndpointDataPool_h */
