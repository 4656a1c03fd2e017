/* The publication data: defaults, application samples and the maximum
 * serialized size. */
#include <string.h>

#include "disc/builtin/EndpointBuiltinData.h"
#include "disc/builtin/EndpointBuiltinData_impl.h"
#include "disc/builtin/ParameterCodec_impl.h"
#include "log/common/LogTemplates.h"
#include "osapi/memory/Heap.h"

using namespace zeph::disc::detail;

namespace {

constexpr int32_t kPublicationReliabilityKind = 2;

void setPublicationDefaults(struct PRESPsPublicationParameter *p, int32_t locatorSlots)
{
    const struct ORXNtpTime tolerance = {0, UINT32_C(0x19999999)};
    setCommonDefaults(&p->common, kPublicationReliabilityKind, &tolerance, locatorSlots);
    p->sendQueueSize = 1;
    p->expectsAck = 1;
    p->maxSampleSerializedSize = 0;
    p->strength = 0;
    p->persistence = {0, 0};
    p->durabilityServiceQosPolicy = {{0, 0}, 0, 1, {2, -1, -1, 2, -1, -1, -1, 1}};
    p->lifespan = {INT64_C(0xFFFFFFFF), UINT32_C(0xFFFFFFFF)};
    memset(&p->groupVirtualGuid, 0, sizeof(p->groupVirtualGuid));
}

} // namespace

using PublicationOps =
    EndpointSampleOps<DISCBuiltinTopicPublicationData, PRESPsPublicationParameter, setPublicationDefaults>;

void zeph::disc::detail::initializePoolPublication(struct DISCBuiltinTopicPublicationData *sample,
                                                   struct PRESPsPublicationParameter *parameter)
{
    PublicationOps::initializePool(sample, parameter);
}

int32_t DISCBuiltinTopicPublicationDataPluginSupport_setDefaultParameterValues(
    struct DISCBuiltinTopicPublicationData *sample, const struct MIGInterpreterContext *context) ORX_NOEXCEPT
{
    return PublicationOps::setDefaults(sample, context,
                                       "DISCBuiltinTopicPublicationDataPluginSupport_setDefaultParameterValues");
}

int32_t zeph::disc::detail::setPublicationListDefaults(struct DISCBuiltinTopicPublicationData *sample,
                                                       const struct MIGInterpreterContext *context)
{
    return PublicationOps::setDefaults(sample, context,
                                       "DISCBuiltinTopicPublicationDataPluginSupport_setDefaultParameterValues", true);
}

int32_t DISCBuiltinTopicPublicationDataPluginSupport_initializeData_ex(struct DISCBuiltinTopicPublicationData *sample,
                                                                       int32_t allocate) ORX_NOEXCEPT
{
    return PublicationOps::initialize(
        sample, allocate, "DISCBuiltinTopicPublicationDataPluginSupport_initializeData_ex",
        "DISCBuiltinTopicPublicationDataPluginSupport_setDefaultParameterValues", "publication data default parameter");
}

void DISCBuiltinTopicPublicationDataPluginSupport_finalizeData_ex(struct DISCBuiltinTopicPublicationData *sample,
                                                                  int32_t free) ORX_NOEXCEPT
{
    PublicationOps::finalize(sample, free);
}

uint32_t DISCBuiltinTopicPublicationData_getMaxSerializedSize(const struct DISCBuiltinEndpointSizeLimits *limits,
                                                              int32_t includeEncapsulation,
                                                              uint32_t currentAlignment) ORX_NOEXCEPT
{
    uint32_t s = 0;
    uint32_t e = 0;
    sizeStart(includeEncapsulation, currentAlignment, &s, &e);
    /* The fixed members, then the three octet sequences. */
    uint32_t x = roundUp4(s) + 488u;
    x = roundUp4(x + 660u);
    x = roundUp4(x + 53u);
    x = roundUp4(x + (uint32_t)limits->userDataMaximumLength + 8u);
    x = roundUp4(roundUp2(x + 17u) + (uint32_t)limits->groupDataMaximumLength + 6u);
    x = roundUp4(x + (uint32_t)limits->topicDataMaximumLength + 8u);
    x = addSharedSizeTerms(x, limits, true);
    /* Locator filters, then the members after them and the alias names. */
    const uint32_t y = roundUp4(x) + 80u;
    const uint32_t z = roundUp4(
        y + ((uint32_t)limits->locatorFilterExpMaximumLength + 488u) * (uint32_t)limits->locatorFilterSeqMaximumLength +
        8u);
    const uint32_t w =
        roundUp4(z + 1116u +
                 7u * ((uint32_t)limits->topicAliasMaximumCount + (uint32_t)limits->typeAliasMaximumCount)) +
        8u;
    return w + 4u + e - s;
}
