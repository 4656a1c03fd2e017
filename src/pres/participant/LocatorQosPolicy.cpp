/* Locator lists and entity names; see LocatorQosPolicy.h. */
#include "pres/participant/LocatorQosPolicy.h"

#include <limits.h>
#include <string.h>

#include "netio/configurator/Configurator.h"
#include "transport/common/Transport.h"
#include "transport/udp/Udp.h"

namespace {

const int32_t CLASS_UDPV4 = 1;
const int32_t CLASS_UDPV4_WAN = 0x1000001;

/* Copies count locators into a list of room entries; refuses a count that
 * does not fit. */
int32_t copyLocators(int32_t *dstCount, ORXNetioLocator *dst, int32_t room, int32_t srcCount,
                     const ORXNetioLocator *src) noexcept
{
    if (srcCount < 0 || srcCount > room) return 0;
    const int32_t previous = *dstCount < 0 || *dstCount > room ? room : *dstCount;
    for (int32_t i = 0; i < srcCount; ++i) {
        if (!ORXNetioLocator_copy(&dst[i], &src[i])) {
            *dstCount = 0;
            return 0;
        }
    }
    for (int32_t i = srcCount; i < previous; ++i) ORXNetioLocator_finalize(&dst[i]);
    *dstCount = srcCount;
    return 1;
}

int32_t clampCount(int32_t count) noexcept
{
    return count < 0 ? 0 : (count > PRES_LOCATOR_LIST_MAX ? PRES_LOCATOR_LIST_MAX : count);
}

bool isLocalUdp(ORXNetioConfigurator *configurator, const ORXNetioLocator &locator, VRAKWorker *worker) noexcept
{
    ZEPH_Transport_Plugin *plugin = ORXNetioConfigurator_getTransportPluginByClass(configurator, locator.kind, worker);
    if (plugin == nullptr) return false;
    ZEPH_Transport_Address address;
    memcpy(address.network_ordered_value, locator.address, sizeof(address.network_ordered_value));
    const int32_t kind =
        ZEPH_Transport_UDP_getDestinationKind(reinterpret_cast<ZEPH_Transport_UDP *>(plugin), &address, 0, 1);
    return kind == 2 || kind == 3;
}

int compareName(const char *a, const char *b) noexcept
{
    if (a == nullptr || b == nullptr) return a == b ? 0 : (a == nullptr ? -1 : 1);
    const int order = strncmp(a, b, 256);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

} // namespace

int32_t PRESLocatorQosPolicy_copy(struct PRESLocatorQosPolicy *dst, const struct PRESLocatorQosPolicy *src) noexcept
{
    return copyLocators(&dst->count, dst->locators, PRES_LOCATOR_LIST_MAX, src->count, src->locators);
}

int32_t PRESMulticastLocatorQosPolicy_copy(struct PRESMulticastLocatorQosPolicy *dst,
                                           const struct PRESMulticastLocatorQosPolicy *src) noexcept
{
    return copyLocators(&dst->count, dst->locators, PRES_MULTICAST_LOCATOR_LIST_MAX, src->count, src->locators);
}

int32_t PRESLocatorSeq_copy(struct PRESLocatorSeq *dst, const struct PRESLocatorSeq *src) noexcept
{
    if (!copyLocators(&dst->count, dst->locators, PRES_LOCATOR_SEQ_MAX, src->count, src->locators)) return 0;
    dst->value = src->value;
    return 1;
}

int PRESLocatorQosPolicy_compare(const struct PRESLocatorQosPolicy *a, const struct PRESLocatorQosPolicy *b) noexcept
{
    return ORXNetioLocator_arrayCompare(clampCount(a->count), a->locators, clampCount(b->count), b->locators);
}

char *PRESLocatorQosPolicy_toString(const struct PRESLocatorQosPolicy *policy, char *buffer, int32_t capacity) noexcept
{
    if (buffer == nullptr || capacity <= 0 || policy->count < 0 || policy->count > PRES_LOCATOR_LIST_MAX) {
        return nullptr;
    }
    buffer[0] = '\0';
    size_t used = 0;
    for (int32_t i = 0; i < policy->count && used < (size_t)capacity; ++i) {
        if (!ORXNetioLocator_toString(&policy->locators[i], nullptr, buffer + used, (size_t)capacity - used)) {
            return nullptr;
        }
        used += strlen(buffer + used);
        if (i + 1 < policy->count) {
            if (used + 2 > (size_t)capacity) return nullptr;
            buffer[used++] = ' ';
            buffer[used] = '\0';
        }
    }
    return buffer;
}

int32_t PRESLocatorQosPolicy_hasOnlyNonLocalUdpLocators(const struct PRESLocatorQosPolicy *policy,
                                                        struct ORXNetioConfigurator *configurator,
                                                        struct VRAKWorker *worker) noexcept
{
    const int32_t udpv6 = configurator == nullptr ? ORX_NETIO_LOCATOR_KIND_INVALID
                                                  : ORXNetioConfigurator_getUdpv6TransportClassId(configurator);
    bool sawUdp = false;
    for (int32_t i = 0; i < clampCount(policy->count); ++i) {
        const ORXNetioLocator &locator = policy->locators[i];
        if (locator.kind != CLASS_UDPV4 && locator.kind != CLASS_UDPV4_WAN &&
            (udpv6 == ORX_NETIO_LOCATOR_KIND_INVALID || locator.kind != udpv6)) {
            continue;
        }
        sawUdp = true;
        if (configurator != nullptr && isLocalUdp(configurator, locator, worker)) return 0;
    }
    return sawUdp ? 1 : 0;
}

int PRESEntityNameQosPolicy_compare(const struct PRESEntityNameQosPolicy *a,
                                    const struct PRESEntityNameQosPolicy *b) noexcept
{
    const int name = compareName(a->name, b->name);
    return name != 0 ? name : compareName(a->roleName, b->roleName);
}

int32_t PRESDynamicLocatorDerivableQosPolicy_initialize(struct PRESDynamicLocatorDerivableQosPolicy *policy,
                                                        struct VRAKPluggableMemoryAllocator *allocator,
                                                        int32_t maximumCount) noexcept
{
    return VRAKVector_initialize(&policy->locators, maximumCount, (int32_t)sizeof(ORXNetioLocator), allocator);
}

void PRESDynamicLocatorDerivableQosPolicy_finalize(struct PRESDynamicLocatorDerivableQosPolicy *policy) noexcept
{
    if (policy->locators.data != nullptr && policy->locators.elementSize != 0) {
        VRAKVector_finalize(&policy->locators);
    }
    policy->locators.data = nullptr;
}

int32_t PRESLocatorQosPolicy_prefersSharedMemory(struct ORXNetioConfigurator *configurator,
                                                 struct VRAKWorker *worker) noexcept
{
    if (configurator == nullptr) return 0;
    const int32_t shmemClass = ORXNetioConfigurator_getShmemTransportClassId(configurator);
    return ORXNetioConfigurator_getTransportPluginByClass(configurator, shmemClass, worker) != nullptr ? 1 : 0;
}
