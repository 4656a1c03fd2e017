/* The subscription data: defaults, application samples and the maximum
 * serialized size. */
#include <string.h>

#include "disc/builtin/EndpointBuiltinData.h"
#include "disc/builtin/EndpointBuiltinData_impl.h"
#include "disc/builtin/ParameterCodec_impl.h"
#include "log/common/LogTemplates.h"
#include "osapi/memory/Heap.h"

using namespace zeph::disc::detail;

namespace {

constexpr int32_t kSubscriptionReliabilityKind = 1;
constexpr int32_t kSubscriptionToleranceSeconds = 30;

void setSubscriptionDefaults(struct PRESPsSubscriptionParameter *p)
{
    const struct ORXNtpTime tolerance = {kSubscriptionToleranceSeconds, 0};
    setCommonDefaults(&p->common, kSubscriptionReliabilityKind, &tolerance);
    p->recvQueueSize = 1;
    memset(&p->multicastLocator, 0, sizeof(p->multicastLocator));
    p->multicastLocator.kind = -1;
    p->expectsInlineQos = 0;
    p->minimumSeparation = {0, 0};
    memset(&p->contentFilterProperty, 0, sizeof(p->contentFilterProperty));
    p->expectsVirtualHB = 1;
}

} // namespace

void zeph::disc::detail::initializePoolSubscription(struct DISCBuiltinTopicSubscriptionData *sample,
                                                    struct PRESPsSubscriptionParameter *parameter)
{
    memset(&sample->participantGuid, 0, sizeof(sample->participantGuid));
    memset(&sample->guid, 0, sizeof(sample->guid));
    memset(parameter, 0, sizeof(*parameter));
    setSubscriptionDefaults(parameter);
    setPoolCommonValues(&parameter->common);
    sample->parameter = parameter;
}

int32_t DISCBuiltinTopicSubscriptionDataPluginSupport_setDefaultParameterValues(
    struct DISCBuiltinTopicSubscriptionData *sample, const struct MIGInterpreterContext *context) ORX_NOEXCEPT
{
    struct PRESPsSubscriptionParameter *p = sample->parameter;
    setIdentityDefaults(&sample->participantGuid, &sample->guid, p != NULL ? &p->common : NULL, context);
    if (p == NULL) {
        return 1;
    }
    setSubscriptionDefaults(p);
    return setNameDefaults(&p->common, "DISCBuiltinTopicSubscriptionDataPluginSupport_setDefaultParameterValues") ? 1
                                                                                                                  : 0;
}

int32_t DISCBuiltinTopicSubscriptionDataPluginSupport_initializeData_ex(struct DISCBuiltinTopicSubscriptionData *sample,
                                                                        int32_t allocate) ORX_NOEXCEPT
{
    sample->parameter = NULL;
    if (!allocate) {
        return 1;
    }
    struct PRESPsSubscriptionParameter *p = NULL;
    if (!ORXOsapiHeap_allocateStructure(&p, struct PRESPsSubscriptionParameter)) {
        return 0;
    }
    memset(p, 0, sizeof(*p));
    if (!allocateNames(&p->common)) {
        ORXOsapiHeap_freeStructure(p);
        return 0;
    }
    sample->parameter = p;
    if (!DISCBuiltinTopicSubscriptionDataPluginSupport_setDefaultParameterValues(sample, NULL)) {
        DISCBuiltin_paramError("DISCBuiltinTopicSubscriptionDataPluginSupport_initializeData_ex",
                               ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "%s", "subscription data default parameter");
        DISCBuiltinTopicSubscriptionDataPluginSupport_finalizeData_ex(sample, 1);
        return 0;
    }
    return 1;
}

void DISCBuiltinTopicSubscriptionDataPluginSupport_finalizeData_ex(struct DISCBuiltinTopicSubscriptionData *sample,
                                                                   int32_t free) ORX_NOEXCEPT
{
    if (!free || sample->parameter == NULL) {
        return;
    }
    freeNames(&sample->parameter->common);
    ORXOsapiHeap_freeStructure(sample->parameter);
    sample->parameter = NULL;
}

uint32_t DISCBuiltinTopicSubscriptionData_getMaxSerializedSize(const struct DISCBuiltinEndpointSizeLimits *limits,
                                                               int32_t includeEncapsulation,
                                                               uint32_t currentAlignment) ORX_NOEXCEPT
{
    uint32_t s = 0;
    uint32_t e = 0;
    sizeStart(includeEncapsulation, currentAlignment, &s, &e);
    /* The fixed members, the three octet sequences and the content filter. */
    uint32_t x = roundUp4(s) + 680u;
    x = roundUp4(x + 811u);
    x = roundUp4(x + (uint32_t)limits->userDataMaximumLength + 40u);
    x = roundUp4(x + (uint32_t)limits->groupDataMaximumLength + 8u);
    x = roundUp4(x + (uint32_t)limits->topicDataMaximumLength + 8u);
    x = roundUp4(x + (uint32_t)limits->contentFilterPropertyMaxSerializedLength + 71u);
    const uint32_t u = addSharedSizeTerms(x, limits, false);
    /* The members after the properties and the alias names. */
    const uint32_t d = roundDown8(roundUp4(u) + 616u);
    const uint32_t v =
        roundUp4(d + 7u * ((uint32_t)limits->topicAliasMaximumCount + (uint32_t)limits->typeAliasMaximumCount) + 584u);
    return v - s + 4u + e;
}
