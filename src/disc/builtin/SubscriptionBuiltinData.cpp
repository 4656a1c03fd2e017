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

// Supplies the subscription-specific part of the shared sample handling and computes how large
// serialized subscription data can become. The default-filling function is a template argument of
// EndpointSampleOps, so the initializing and default-setting entry points forward to one
// instantiation and add the names and flags it takes. The size calculation stands apart: it works
// from the configured limits alone and touches no sample.
constexpr int32_t kSubscriptionReliabilityKind = 1;
constexpr int32_t kSubscriptionToleranceSeconds = 30;

void setSubscriptionDefaults(struct PRESPsSubscriptionParameter *p, int32_t locatorSlots)
{
    const struct ORXNtpTime tolerance = {kSubscriptionToleranceSeconds, 0};
    setCommonDefaults(&p->common, kSubscriptionReliabilityKind, &tolerance, locatorSlots);
    p->recvQueueSize = 1;
    // The zero fill has to come before the kind is set: in the other order it would wipe out the
    // -1 and leave kind 0.
    memset(&p->multicastLocator, 0, sizeof(p->multicastLocator));
    p->multicastLocator.kind = -1;
    p->expectsInlineQos = 0;
    p->minimumSeparation = {0, 0};
    memset(&p->contentFilterProperty, 0, sizeof(p->contentFilterProperty));
    p->expectsVirtualHB = 1;
}

} // namespace

using SubscriptionOps =
    EndpointSampleOps<DISCBuiltinTopicSubscriptionData, PRESPsSubscriptionParameter, setSubscriptionDefaults>;

void zeph::disc::detail::initializePoolSubscription(struct DISCBuiltinTopicSubscriptionData *sample,
                                                    struct PRESPsSubscriptionParameter *parameter)
{
    SubscriptionOps::initializePool(sample, parameter);
}

int32_t DISCBuiltinTopicSubscriptionDataPluginSupport_setDefaultParameterValues(
    struct DISCBuiltinTopicSubscriptionData *sample, const struct MIGInterpreterContext *context) ORX_NOEXCEPT
{
    return SubscriptionOps::setDefaults(sample, context,
                                        "DISCBuiltinTopicSubscriptionDataPluginSupport_setDefaultParameterValues");
}

int32_t zeph::disc::detail::setSubscriptionListDefaults(struct DISCBuiltinTopicSubscriptionData *sample,
                                                        const struct MIGInterpreterContext *context)
{
    // Differs from the public default setter only in the extra true argument, and passes the same
    // method name as that function does.
    return SubscriptionOps::setDefaults(
        sample, context, "DISCBuiltinTopicSubscriptionDataPluginSupport_setDefaultParameterValues", true);
}

int32_t DISCBuiltinTopicSubscriptionDataPluginSupport_initializeData_ex(struct DISCBuiltinTopicSubscriptionData *sample,
                                                                        int32_t allocate) ORX_NOEXCEPT
{
    return SubscriptionOps::initialize(sample, allocate,
                                       "DISCBuiltinTopicSubscriptionDataPluginSupport_initializeData_ex",
                                       "DISCBuiltinTopicSubscriptionDataPluginSupport_setDefaultParameterValues",
                                       "subscription data default parameter");
}

void DISCBuiltinTopicSubscriptionDataPluginSupport_finalizeData_ex(struct DISCBuiltinTopicSubscriptionData *sample,
                                                                   int32_t free) ORX_NOEXCEPT
{
    SubscriptionOps::finalize(sample, free);
}

uint32_t DISCBuiltinTopicSubscriptionData_getMaxSerializedSize(const struct DISCBuiltinEndpointSizeLimits *limits,
                                                               int32_t includeEncapsulation,
                                                               uint32_t currentAlignment) ORX_NOEXCEPT
{
    // s is the offset the count starts from and e an extra amount, both filled by sizeStart; s is
    // subtracted again at the end.
    uint32_t s = 0;
    uint32_t e = 0;
    sizeStart(includeEncapsulation, currentAlignment, &s, &e);
    /* The fixed members, the three octet sequences and the content filter. */
    uint32_t x = roundUp4(s) + 680u;
    // Each step rounds the running offset before the next is added, as padding depends on
    // position. Here x is already a multiple of 4, so adding 811 and rounding advances it by 812.
    x = roundUp4(x + 811u);
    x = roundUp4(x + (uint32_t)limits->userDataMaximumLength + 40u);
    x = roundUp4(x + (uint32_t)limits->groupDataMaximumLength + 8u);
    x = roundUp4(x + (uint32_t)limits->topicDataMaximumLength + 8u);
    x = roundUp4(x + (uint32_t)limits->contentFilterPropertyMaxSerializedLength + 71u);
    const uint32_t u = addSharedSizeTerms(x, limits, false);
    /* The members after the properties and the alias names. */
    const uint32_t d = roundDown8(roundUp4(u) + 616u);
    // Every permitted topic or type alias adds 7 bytes before rounding. With limits of 2 and 1
    // that is 21, so d grows by 605, rounded up to 608.
    const uint32_t v =
        roundUp4(d + 7u * ((uint32_t)limits->topicAliasMaximumCount + (uint32_t)limits->typeAliasMaximumCount) + 584u);
    // Subtracting s turns the end offset back into a length, so the starting alignment affects
    // only the padding.
    return v - s + 4u + e;
}
