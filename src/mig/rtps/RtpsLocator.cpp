/* IPv6 locators on the RTPS wire (RtpsLocator.h). */
#include "mig/rtps/RtpsLocator.h"

#include <string.h>

#include "cdr/stream/Stream.h"
#include "log/common/Log.h"
#include "mig/MigLog.h"
#include "mig/rtps/Rtps_impl.h"
#include "netio/common/Locator.h"

using namespace zeph::mig::detail;

namespace {

constexpr uint32_t LOCATOR_ADDRESS_OCTETS = ORX_NETIO_LOCATOR_ADDRESS_LENGTH;

/* Octets of the count and ids that follow the plain locator (aligned after
 * it, so no padding). */
uint32_t rtpsLocatorEncapsulationOctets(uint32_t count) { return count == 0 ? 0 : 4 + 2 * count; }

} // namespace

extern "C" {

int32_t MIGRtps_serializeIpv6Locator(void *, const struct ORXNetioLocator *locator,
                                     struct ORXCdrStream *stream) ORX_NOEXCEPT
{
    if (!alignFits(stream, MIG_RTPS_IPV6_LOCATOR_SIZE)) return 0;
    put32(stream, (uint32_t)locator->kind);
    put32(stream, locator->port);
    memcpy(stream->cursor, locator->address, LOCATOR_ADDRESS_OCTETS);
    stream->cursor += LOCATOR_ADDRESS_OCTETS;
    return 1;
}

int32_t MIGRtps_deserializeIpv6Locator(struct ORXNetioLocator *locator, struct ORXCdrStream *stream) ORX_NOEXCEPT
{
    if (!alignFits(stream, 4)) return 0;
    locator->kind = (int32_t)get32(stream);
    if (!alignFits(stream, 4)) return 0;
    locator->port = get32(stream);
    if (!fits(stream, LOCATOR_ADDRESS_OCTETS)) {
        /* The octets that are there, then the index of the first missing. */
        const uint32_t present = remaining(stream);
        memcpy(locator->address, stream->cursor, present);
        stream->cursor += present;
        MIGLog_paramMsg(ORX_LOG_BIT_WARNING, MIG_SUBMODULE_MASK_RTPS, "MIGRtps_deserializeIpv6Locator",
                        ORX_LOG_FAILED_TO_DESERIALIZE_TEMPLATE, "address.network_ordered_value[%d].", (int)present);
        return 0;
    }
    memcpy(locator->address, stream->cursor, LOCATOR_ADDRESS_OCTETS);
    stream->cursor += LOCATOR_ADDRESS_OCTETS;
    return 1;
}

int32_t MIGRtps_skipIpv6Locator(struct ORXCdrStream *stream) ORX_NOEXCEPT
{
    if (!alignFits(stream, MIG_RTPS_IPV6_LOCATOR_SIZE)) return 0;
    stream->cursor += MIG_RTPS_IPV6_LOCATOR_SIZE;
    return 1;
}

int32_t MIGRtps_serializeIpv6LocatorWithEncapsulations(void *context, const struct ORXNetioLocator *locator,
                                                       struct ORXCdrStream *stream) ORX_NOEXCEPT
{
    const uint32_t count = locator->encapsulationCount;
    if (count > ORX_NETIO_LOCATOR_ENCAPSULATION_COUNT_MAX) {
        MIGLog_msg(ORX_LOG_BIT_ERROR, MIG_SUBMODULE_MASK_RTPS, "MIGRtps_serializeIpv6LocatorWithEncapsulations",
                   ORX_CDR_LOG_EXCEED_SEQ_MAX_LENGTH_dd, (int)count, (int)ORX_NETIO_LOCATOR_ENCAPSULATION_COUNT_MAX);
        return 0;
    }
    /* The whole extended form must fit before the locator is written. */
    if (!fits(stream, padding4(stream) + MIG_RTPS_IPV6_LOCATOR_SIZE + rtpsLocatorEncapsulationOctets(count))) {
        return 0;
    }
    if (!MIGRtps_serializeIpv6Locator(context, locator, stream)) return 0;
    if (count == 0) return 1;
    put32(stream, count);
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t id = locator->encapsulations[i];
        if (stream->needByteSwap) id = __builtin_bswap16(id);
        memcpy(stream->cursor, &id, 2);
        stream->cursor += 2;
    }
    return 1;
}

int32_t MIGRtps_deserializeIpv6LocatorWithEncapsulations(struct ORXNetioLocator *locator,
                                                         struct ORXCdrStream *stream) ORX_NOEXCEPT
{
    if (!MIGRtps_deserializeIpv6Locator(locator, stream)) return 0;
    locator->encapsulationCount = 0;
    if (!alignFits(stream, 4)) return 0;
    const uint32_t count = get32(stream);
    if (count > ORX_NETIO_LOCATOR_ENCAPSULATION_COUNT_MAX || !fits(stream, 2 * count)) return 0;
    for (uint32_t i = 0; i < count; ++i) {
        locator->encapsulations[i] = get16(stream);
    }
    locator->encapsulationCount = count;
    return 1;
}

} // extern "C"
