/* What writing and reading the publication and subscription parameter
 * lists share: the pools and context an endpoint gives them, GUID checks
 * and the defaults the writer compares against. */
#ifndef disc_builtin_EndpointParameterList_impl_h
#define disc_builtin_EndpointParameterList_impl_h

#include <stdint.h>
#include <string.h>

#include "disc/builtin/EndpointDataPlugin.h"
#include "disc/builtin/ParameterCodec_impl.h"

#define DISCBuiltin_paramLocal(METHOD, TMPL, FORMAT, ...)                                                              \
    DISCLog_paramMsg(ORX_LOG_BIT_LOCAL, DISC_SUBMODULE_MASK_BUILTIN, (METHOD), (TMPL), (FORMAT), ##__VA_ARGS__)

namespace zeph::disc::detail {

/* The fraction of the default maximum blocking time and source timestamp
 * tolerance of a writer (0.1 s); the seconds of a reader's tolerance. */
constexpr uint32_t kListBlockingFraction = UINT32_C(0x19999999);
constexpr int64_t kListSubscriptionToleranceSeconds = 30;

/* What an endpoint's plug-in data gives a list: each may be null (no
 * endpoint data, or an endpoint without pools). */
struct EndpointListPools {
    struct DISCBuiltinTopicEndpointDataPool *pool;
    struct VRAKFastBufferPool *filterPool; /* locator filters (P), content filters (S) */
    int32_t contentFilterMaxLength;        /* S */
    const struct PRESRtpsContext *rtps;
};

static inline EndpointListPools publicationListPools(void *endpointData)
{
    EndpointListPools p = {NULL, NULL, 0, NULL};
    const struct DISCBuiltinTopicPublicationDataPluginEndpointData *e =
        (const struct DISCBuiltinTopicPublicationDataPluginEndpointData *)endpointData;
    if (e != NULL) {
        p.rtps = e->rtpsContext;
        if (e->pools != NULL) {
            p.pool = &e->pools->endpointDataPool;
            p.filterPool = e->pools->locatorFilterPool;
        }
    }
    return p;
}

static inline EndpointListPools subscriptionListPools(void *endpointData)
{
    EndpointListPools p = {NULL, NULL, 0, NULL};
    const struct DISCBuiltinTopicSubscriptionDataPluginEndpointData *e =
        (const struct DISCBuiltinTopicSubscriptionDataPluginEndpointData *)endpointData;
    if (e != NULL) {
        p.rtps = e->rtpsContext;
        if (e->pools != NULL) {
            p.pool = &e->pools->endpointDataPool;
            p.filterPool = e->pools->contentFilterPool;
            p.contentFilterMaxLength = e->pools->contentFilterPropertyMaxSerializedLength;
        }
    }
    return p;
}

static inline const struct DISCBuiltinEndpointDataLimits *listLimits(const EndpointListPools *p)
{
    return p->pool != NULL ? &p->pool->limits : NULL;
}

static inline bool isZeroGuid(const struct MIGRtpsGuid *g)
{
    return g->hostId == 0 && g->appId == 0 && g->instanceId == 0 && g->objectId == 0;
}

static inline bool sameGuid(const struct MIGRtpsGuid *a, const struct MIGRtpsGuid *b)
{
    return a->hostId == b->hostId && a->appId == b->appId && a->instanceId == b->instanceId &&
           a->objectId == b->objectId;
}

/* The key hash of a GUID: its four words, each most significant first. */
static inline void guidToKeyHash(const struct MIGRtpsGuid *g, struct MIGRtpsKeyHash *keyHash)
{
    const uint32_t words[4] = {g->hostId, g->appId, g->instanceId, g->objectId};
    for (int i = 0; i < 4; ++i) {
        keyHash->value[4 * i] = (uint8_t)(words[i] >> 24);
        keyHash->value[4 * i + 1] = (uint8_t)(words[i] >> 16);
        keyHash->value[4 * i + 2] = (uint8_t)(words[i] >> 8);
        keyHash->value[4 * i + 3] = (uint8_t)words[i];
    }
    keyHash->length = 16;
}

} // namespace zeph::disc::detail

#endif /* disc_builtin_EndpointParameterList_impl_h */
