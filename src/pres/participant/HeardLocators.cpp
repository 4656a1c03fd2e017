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
#include "pres/common/PropertyList.h"
#include "pres/participant/ParticipantLogTemplates.h"
#include "pres/participant/Participant_impl.h"
#include "transport/common/Transport.h"

namespace {

const char *const HOLDS_METHOD = "PRESParticipant_holdsUnheardLocators";

bool isUdpKind(int32_t kind) noexcept
{
    return kind == ZEPH_TRANSPORT_CLASSID_UDPv4 || kind == ZEPH_TRANSPORT_CLASSID_UDPv6;
}

/* IPv4 in the last four octets (224.0.0.0/4), IPv6 ff00::/8. */
bool isMulticast(const ORXNetioLocator &locator) noexcept
{
    if (locator.kind == ZEPH_TRANSPORT_CLASSID_UDPv4) return (locator.address[12] & 0xF0u) == 0xE0u;
    return locator.address[0] == 0xFFu;
}

bool sameAddress(const ORXNetioLocator &a, const ORXNetioLocator &b) noexcept
{
    return a.kind == b.kind && memcmp(a.address, b.address, sizeof(a.address)) == 0;
}

bool knownAddress(const PRESLocatorQosPolicy *known, const ORXNetioLocator &locator) noexcept
{
    if (known == nullptr) return false;
    const int32_t count = known->count < 0 ? 0 : (known->count > PRES_LOCATOR_LIST_MAX ? PRES_LOCATOR_LIST_MAX
                                                                                        : known->count);
    for (int32_t i = 0; i < count; ++i) {
        if (sameAddress(known->locators[i], locator)) return true;
    }
    return false;
}

const MIGInterpreter *interpreterOf(const PRESParticipant *participant) noexcept
{
    return participant->facade != nullptr ? participant->facade->interpreter : nullptr;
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

int32_t PRESParticipant_isRemoteLocatorUnheard(struct PRESParticipant *participant,
                                               const struct MIGRtpsGuidPrefix *prefix,
                                               const struct ORXNetioLocator *locator) noexcept
{
    if (participant == nullptr || prefix == nullptr || locator == nullptr) return 0;
    if (!isUdpKind(locator->kind) || isMulticast(*locator)) return 0;
    const MIGInterpreter *interpreter = interpreterOf(participant);
    if (interpreter == nullptr || !MIGInterpreter_isSourceHeard(interpreter, prefix, nullptr)) return 0;
    if (MIGInterpreter_isSourceHeard(interpreter, prefix, locator->address)) return 0;
    return PRESParticipant_holdsUnheardLocators(participant);
}

int32_t PRESParticipant_withholdUnheardLocators(struct PRESParticipant *participant,
                                                const struct MIGRtpsGuidPrefix *prefix,
                                                struct PRESLocatorQosPolicy *list, int32_t ownsEntries,
                                                const struct PRESLocatorQosPolicy *known) noexcept
{
    if (list == nullptr || list->count <= 0 || list->count > PRES_LOCATOR_LIST_MAX) return 0;
    int32_t kept = 0;
    for (int32_t i = 0; i < list->count; ++i) {
        ORXNetioLocator &locator = list->locators[i];
        const bool held =
            !knownAddress(known, locator) && PRESParticipant_isRemoteLocatorUnheard(participant, prefix, &locator);
        if (held) {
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
