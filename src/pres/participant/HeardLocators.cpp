/* The hold on unheard remote locators; see HeardLocators.h.
 *
 * Stateless: the heard sources live in the participant's interpreter
 * (participant->facade->interpreter), written by the receive threads and
 * read here without a lock.
 */
#include "pres/participant/HeardLocators.h"

#include <string.h>

#include "commend/facade/ProtocolService.h"
#include "mig/interpreter/Interpreter.h"
#include "netio/configurator/Configurator.h"
#include "pres/common/PropertyList.h"
#include "pres/participant/ParticipantLogTemplates.h"
#include "pres/participant/Participant_impl.h"
#include "transport/common/Transport.h"

namespace {

const char *const HOLDS_METHOD = "PRESParticipant_holdsUnheardLocators";

/* What one hold over a list looks at. */
struct HoldView {
    const MIGInterpreter *interpreter;
    ORXNetioConfigurator *configurator;
    const MIGRtpsGuidPrefix *prefix;
    VRAKWorker *worker;
};

/* UDPv4 or UDPv6 as the configurator reads class ids (the legacy ids make
 * 2 shared memory); without one, the current ids. */
bool isUdpKind(const HoldView &v, int32_t kind) noexcept
{
    if (v.configurator == nullptr) return kind == ZEPH_TRANSPORT_CLASSID_UDPv4 || kind == ZEPH_TRANSPORT_CLASSID_UDPv6;
    return ORXNetioConfigurator_isUdpv4Transport(v.configurator, kind) != 0 ||
           ORXNetioConfigurator_isUdpv6Transport(v.configurator, kind) != 0;
}

bool isUdpv4(const HoldView &v, int32_t kind) noexcept
{
    return v.configurator != nullptr ? ORXNetioConfigurator_isUdpv4Transport(v.configurator, kind) != 0
                                     : kind == ZEPH_TRANSPORT_CLASSID_UDPv4;
}

/* IPv4 in the last four octets (224.0.0.0/4), IPv6 ff00::/8. */
bool isMulticast(const HoldView &v, const ORXNetioLocator &locator) noexcept
{
    if (isUdpv4(v, locator.kind)) return (locator.address[12] & 0xF0u) == 0xE0u;
    return locator.address[0] == 0xFFu;
}

const uint8_t kLoopbackV4[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 127, 0, 0, 1};
const uint8_t kLoopbackV6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};

/* 127.0.0.0/8 or ::1. */
bool isLoopback(const HoldView &v, const ORXNetioLocator &locator) noexcept
{
    if (isUdpv4(v, locator.kind)) return locator.address[12] == 127u;
    return memcmp(locator.address, kLoopbackV6, sizeof(kLoopbackV6)) == 0;
}

bool heardFrom(const HoldView &v, const uint8_t *address) noexcept
{
    return MIGInterpreter_isSourceHeard(v.interpreter, v.prefix, address) != 0;
}

bool sameAddress(const ORXNetioLocator &a, const ORXNetioLocator &b) noexcept
{
    return a.kind == b.kind && memcmp(a.address, b.address, sizeof(a.address)) == 0;
}

int32_t boundedCount(const PRESLocatorQosPolicy *list) noexcept
{
    if (list == nullptr || list->count < 0) return 0;
    return list->count > PRES_LOCATOR_LIST_MAX ? PRES_LOCATOR_LIST_MAX : list->count;
}

bool knownAddress(const PRESLocatorQosPolicy *known, const ORXNetioLocator &locator) noexcept
{
    const int32_t count = boundedCount(known);
    for (int32_t i = 0; i < count; ++i) {
        if (sameAddress(known->locators[i], locator)) return true;
    }
    return false;
}

/* Whether one of list's UDP unicast locators names an address of this host
 * that the participant was heard from. */
bool heardFromALocalLocator(const HoldView &v, const PRESLocatorQosPolicy *list) noexcept
{
    if (v.configurator == nullptr) return false;
    const int32_t count = boundedCount(list);
    for (int32_t i = 0; i < count; ++i) {
        const ORXNetioLocator &l = list->locators[i];
        if (!isUdpKind(v, l.kind) || isMulticast(v, l) || !heardFrom(v, l.address)) continue;
        if (ORXNetioConfigurator_isLocalLocator(v.configurator, &l, v.worker)) return true;
    }
    return false;
}

/* A participant on this host: heard from a loopback address, or from an
 * address of this host that it announces (in list or known). Its loopback
 * locators reach it whatever announced them. */
bool onThisHost(const HoldView &v, const PRESLocatorQosPolicy *list, const PRESLocatorQosPolicy *known) noexcept
{
    return heardFrom(v, kLoopbackV4) || heardFrom(v, kLoopbackV6) || heardFromALocalLocator(v, list) ||
           heardFromALocalLocator(v, known);
}

/* Whether the hold takes locator out: a UDP unicast locator of a participant
 * heard from somewhere, but not from its address. onHost: 1 or 0 once
 * known, -1 until asked (a loopback locator asks it). */
bool isHeld(const HoldView &v, const ORXNetioLocator &locator, const PRESLocatorQosPolicy *list,
            const PRESLocatorQosPolicy *known, int32_t *onHost) noexcept
{
    if (!isUdpKind(v, locator.kind) || isMulticast(v, locator)) return false;
    if (heardFrom(v, locator.address) || knownAddress(known, locator)) return false;
    if (!isLoopback(v, locator)) return true;
    if (*onHost < 0) *onHost = onThisHost(v, list, known) ? 1 : 0;
    return *onHost == 0;
}

} // namespace

int32_t PRESParticipant_holdsUnheardLocators(struct PRESParticipant *participant) noexcept
{
    if (participant == nullptr) return 0;
    int32_t accept = 0;
    if (!PRESSequenceProperty_getBoolean(&participant->property.propertyList, &accept, nullptr,
                                         PRES_PARTICIPANT_ACCEPT_UNHEARD_LOCATORS_PROPERTY, 0)) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, HOLDS_METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                    "Property '%s' does not have a boolean value\n",
                                    PRES_PARTICIPANT_ACCEPT_UNHEARD_LOCATORS_PROPERTY);
        return 1;
    }
    return accept ? 0 : 1;
}

int32_t PRESParticipant_withholdUnheardLocators(struct PRESParticipant *participant,
                                                const struct MIGRtpsGuidPrefix *prefix,
                                                struct PRESLocatorQosPolicy *list, int32_t ownsEntries,
                                                const struct PRESLocatorQosPolicy *known,
                                                struct VRAKWorker *worker) noexcept
{
    if (participant == nullptr || prefix == nullptr || list == nullptr || list->count <= 0 ||
        list->count > PRES_LOCATOR_LIST_MAX || participant->facade == nullptr) {
        return 0;
    }
    const HoldView v = {participant->facade->interpreter, participant->facade->configurator, prefix, worker};
    /* A participant nothing was heard of (asserted from configuration or
     * by a test) keeps what it announced. */
    if (v.interpreter == nullptr || !heardFrom(v, nullptr) || !PRESParticipant_holdsUnheardLocators(participant)) {
        return 0;
    }
    int32_t onHost = -1;
    int32_t kept = 0;
    for (int32_t i = 0; i < list->count; ++i) {
        ORXNetioLocator &locator = list->locators[i];
        if (isHeld(v, locator, list, known, &onHost)) {
            if (ownsEntries) ORXNetioLocator_finalize(&locator);
            continue;
        }
        /* A move, not a copy: the entry's host name goes with it. */
        if (kept != i) list->locators[kept] = locator;
        ++kept;
    }
    const int32_t taken = list->count - kept;
    for (int32_t i = kept; i < list->count; ++i) {
        if (ownsEntries) ORXNetioLocator_initialize(&list->locators[i]);
    }
    list->count = kept;
    return taken;
}
