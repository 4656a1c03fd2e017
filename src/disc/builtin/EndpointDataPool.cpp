/* The growth of the pools of a builtin publication or subscription endpoint. */

#include "disc/builtin/EndpointDataPool.h"

#include "pres/typePlugin/DefaultEndpointData.h"
#include "vrak/fastBuffer/FastBufferPool.h"

void DISCBuiltinTopicEndpointDataPool_getGrowth(const struct PRESTypePluginEndpointInfo *info,
                                                struct VRAKFastBufferPoolGrowthProperty *growth,
                                                struct VRAKFastBufferPoolGrowthProperty *nameGrowth) ORX_NOEXCEPT
{
    growth->initial = PRESTypePluginEndpointInfo_getInitialSamples(info);
    growth->maximal = PRESTypePluginEndpointInfo_getMaxSamples(info);
    growth->increment = -1;
    *nameGrowth = *growth;
    if (info->maxSamples < 0) {
        nameGrowth->maximal = -1;
        return;
    }
    /* Two buffers (name and alias) for each of the M + 1 parameters. */
    const int64_t names = 2 * ((int64_t)info->maxSamples + 1);
    nameGrowth->maximal = names > INT32_MAX ? -1 : (int32_t)names;
}
