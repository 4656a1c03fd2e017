/* Locators of endpoints and their settings; see EndpointLocators.h. */
#include "pres/participant/EndpointLocators.h"

#include <string.h>

#include "commend/facade/ProtocolService.h"
#include "netio/common/LocatorInlineList.h"
#include "netio/configurator/Configurator.h"
#include "pres/common/CommonLogTemplates.h"
#include "osapi/utility/RateLimiter.h"
#include "pres/PresLog.h"
#include "pres/participant/HeardLocators.h"
#include "pres/participant/ParticipantLogTemplates.h"
#include "pres/participant/ParticipantPropertyChange.h"
#include "pres/participant/Participant_impl.h"

namespace {

const char *const FILL_ENCAPSULATIONS = "PRESCommon_fillLocatorDefaultEncapsulations";
const char *const FILL_LOCAL = "PRESParticipant_fillLocalEndpointLocator";
const char *const COMBINE = "PRESParticipant_combineDestinations";
const char *const DERIVE = "PRESParticipant_getDerivedRemoteEndpointUnicastLocators";
const char *const FILL_UNICAST = "PRESParticipant_fillRemoteEndpointUnicastLocatorQos";
const char *const FILL_MULTICAST = "PRESParticipant_fillRemoteEndpointMulticastLocatorQos";
const char *const COPY_SETTINGS = "PRESTransportEncapsulationSettings_copy";

uint16_t encapsulationOf(int16_t representation) noexcept
{
    if (representation == 0) return PRES_ENCAPSULATION_ID_XCDR;
    if (representation == 2) return PRES_ENCAPSULATION_ID_XCDR2;
    return (uint16_t)representation;
}

bool fillEncapsulations(const char *method, ORXNetioLocator *locators, int32_t count,
                        const PRESDataRepresentationQosPolicy *policy) noexcept
{
    if (PRESCommon_fillLocatorDefaultEncapsulations(locators, count, policy)) return true;
    PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, method, PRES_LOG_PARTICIPANT_FILL_LOCATOR_ENCAPSULATIONS_ERROR);
    return false;
}

bool validCount(int32_t count) noexcept { return count >= 0 && count <= PRES_LOCATOR_LIST_MAX; }

bool copyLocators(ORXNetioLocator *out, const ORXNetioLocator *in, int32_t count) noexcept
{
    for (int32_t i = 0; i < count; ++i) {
        if (!ORXNetioLocator_copy(&out[i], &in[i])) return false;
    }
    return true;
}

bool isSameEndpointParticipant(const PRESParticipant *participant, const MIGRtpsGuid *endpoint) noexcept
{
    return endpoint->hostId == participant->guid.hostId && endpoint->appId == participant->guid.appId &&
           endpoint->instanceId == participant->guid.instanceId;
}

ORXNetioConfigurator *configuratorOf(const PRESParticipant *participant) noexcept
{
    return participant->facade != nullptr ? participant->facade->configurator : nullptr;
}

/* Equivalence through the configurator; without one only equal kinds,
 * ports and addresses are equivalent. */
bool equivalent(ORXNetioConfigurator *configurator, const ORXNetioLocator *a, const ORXNetioLocator *b,
                VRAKWorker *worker) noexcept
{
    if (configurator != nullptr) return ORXNetioConfigurator_areLocatorsEquivalent(configurator, a, b, worker) != 0;
    return a->kind == b->kind && a->port == b->port && memcmp(a->address, b->address, sizeof(a->address)) == 0;
}

/* A remote endpoint's unicast locators on addresses nothing of its
 * participant came from are taken out (HeardLocators.h), so a made-up
 * endpoint cannot draw data to any address it names; one rate-limited line
 * tells of it. */
void withholdUnheard(PRESParticipant *participant, PRESEndpointUnicastLocatorQos *qos, const MIGRtpsGuid *endpoint,
                     VRAKWorker *worker) noexcept
{
    const MIGRtpsGuidPrefix prefix = {endpoint->hostId, endpoint->appId, endpoint->instanceId};
    const int32_t held = PRESParticipant_withholdUnheardLocators(participant, &prefix, &qos->list, 1, nullptr, worker);
    if (held == 0) return;
    ORXLog_malformedInputParamMsg(PRESLog, ORX_LOG_MODULE_PRES, ORX_LOG_BIT_WARNING, PRES_SUBMODULE_MASK_PARTICIPANT,
                                  worker, FILL_UNICAST, ORX_LOG_FAILURE_TEMPLATE,
                                  "remote endpoint 0x%08X,0x%08X,0x%08X:0x%08X: %d unicast locators on addresses "
                                  "nothing of its participant came from are not used\n",
                                  endpoint->hostId, endpoint->appId, endpoint->instanceId, endpoint->objectId,
                                  (int)held);
}

/* The participant's lists: the caller's property or a copy read now into
 * storage. The copy's variable members get no buffers: only the lists are
 * read, and the host names they own are freed with
 * PRESParticipantProperty_finalizeLocators once used (also on failure). */
const PRESParticipantProperty *participantLists(PRESParticipant *participant, const PRESParticipantProperty *given,
                                                PRESParticipantProperty *storage, VRAKWorker *worker) noexcept
{
    if (given != nullptr) return given;
    memset(storage, 0, sizeof(*storage));
    if (!PRESParticipant_getProperty(participant, storage, worker)) {
        PRESParticipantProperty_finalizeLocators(storage);
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, FILL_LOCAL, ORX_LOG_GET_FAILURE_s, "property");
        return nullptr;
    }
    return storage;
}

/* The locators of a local endpoint from the participant's lists. */
bool localFromLists(const PRESParticipantProperty &lists, int32_t *count, ORXNetioLocator *locators, uint32_t objectId,
                    int32_t mode) noexcept
{
    const bool builtin = PRESParticipant_isBuiltinEndpoint(objectId) != 0;
    if (mode == PRES_ENDPOINT_LOCATOR_MODE_LIST) {
        const PRESLocatorQosPolicy &list = builtin ? lists.builtinUnicastLocators : lists.defaultUnicastLocators;
        if (!validCount(list.count) || (list.count > 0 && locators == nullptr)) return false;
        *count = list.count;
        return copyLocators(locators, list.locators, list.count);
    }
    const ORXNetioLocator *first = nullptr;
    if (builtin && lists.builtinMulticastLocators.count > 0) {
        first = &lists.builtinMulticastLocators.locators[0];
    } else if (lists.defaultMulticastLocators.count > 0) {
        first = &lists.defaultMulticastLocators.locators[0];
    }
    *count = first != nullptr ? 1 : 0;
    return first == nullptr || (locators != nullptr && ORXNetioLocator_copy(locators, first));
}

bool appendLocator(PRESLocatorQosPolicy *result, const ORXNetioLocator *locator) noexcept
{
    if (!ORXNetioLocator_copy(&result->locators[result->count], locator)) return false;
    ++result->count;
    return true;
}

/* The merged entry for one new locator: the new locator, or its
 * combination with an equivalent WAN locator of the current list. */
bool mergeOne(ORXNetioConfigurator *configurator, bool *changed, PRESLocatorQosPolicy *result,
              const PRESLocatorQosPolicy &current, const ORXNetioLocator &locator, VRAKWorker *worker) noexcept
{
    static const ORXNetioLocatorCompareOptions OPTIONS = {0, 0, 1, 1};
    for (int32_t i = 0; i < current.count; ++i) {
        const ORXNetioLocator &known = current.locators[i];
        if (ORXNetioLocator_compareWithCompareOptions(&known, &locator, &OPTIONS) == 0) {
            return appendLocator(result, &locator);
        }
        if (known.kind == PRES_LOCATOR_KIND_UDPV4_WAN && locator.kind == PRES_LOCATOR_KIND_UDPV4_WAN &&
            equivalent(configurator, &known, &locator, worker)) {
            if (!ORXNetioConfigurator_combineAddresses(configurator, &result->locators[result->count], &known, &locator,
                                                       worker)) {
                PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, COMBINE, ORX_LOG_PROCESSING_TEMPLATE, "%s",
                                            "Combining addresses.");
                return false;
            }
            ++result->count;
            *changed = true;
            return true;
        }
    }
    *changed = true;
    return appendLocator(result, &locator);
}

bool readRemoteParameter(PRESParticipant *participant, PRESParticipantLocatorParameter *parameter,
                         const MIGRtpsGuid *endpoint, const char *method, VRAKWorker *worker) noexcept
{
    const PRESParticipantDiscoveryHooks *hooks = participant->discoveryHooks;
    const MIGRtpsGuidPrefix prefix = {endpoint->hostId, endpoint->appId, endpoint->instanceId};
    if (hooks == nullptr || hooks->getRemoteParticipantProperty == nullptr ||
        !hooks->getRemoteParticipantProperty(participant, parameter, &prefix, worker)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, method, ORX_LOG_GET_FAILURE_s, "property");
        return false;
    }
    return true;
}

const char *endpointKindName(uint32_t objectId) noexcept
{
    const uint32_t kind = objectId & 0x3Fu;
    return kind == 2 || kind == 3 || kind == 12 ? "DataWriter" : "DataReader";
}

} // namespace

int32_t PRESParticipant_isBuiltinEndpoint(uint32_t objectId) noexcept
{
    const uint32_t kind = objectId & 0xFFu;
    const uint32_t nibble = kind & 0x0Fu;
    return (kind & 0x80u) != 0 && (nibble < 0x0Bu || nibble > 0x0Eu) ? 1 : 0;
}

int32_t PRESCommon_fillLocatorDefaultEncapsulations(struct ORXNetioLocator *locators, int32_t count,
                                                    const struct PRESDataRepresentationQosPolicy *policy) noexcept
{
    uint16_t ids[ORX_NETIO_LOCATOR_ENCAPSULATION_COUNT_MAX];
    uint32_t idCount = 0;
    const uint32_t representations = policy != nullptr && policy->length <= PRES_DATA_REPRESENTATION_MAX
                                         ? policy->length
                                         : (policy != nullptr ? PRES_DATA_REPRESENTATION_MAX : 0);
    const uint32_t total = representations == 0 ? 1 : representations;
    for (uint32_t i = 0; i < total; ++i) {
        const uint16_t id = encapsulationOf(representations == 0 ? 0 : policy->value[i]);
        bool present = false;
        for (uint32_t j = 0; j < idCount; ++j) present = present || ids[j] == id;
        if (present) continue;
        if (idCount == ORX_NETIO_LOCATOR_ENCAPSULATION_COUNT_MAX) {
            PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, FILL_ENCAPSULATIONS, PRES_LOG_EXCEED_MAXIMUM_COUNT_sd,
                                   "encapsulations", ORX_NETIO_LOCATOR_ENCAPSULATION_COUNT_MAX);
            return 0;
        }
        ids[idCount++] = id;
    }
    for (int32_t i = 0; i < count; ++i) {
        if (locators[i].encapsulationCount != 0) continue;
        memcpy(locators[i].encapsulations, ids, idCount * sizeof(ids[0]));
        locators[i].encapsulationCount = idCount;
    }
    return 1;
}

int32_t PRESCommon_isLocatorReported(const struct ORXNetioLocator *locator,
                                     const struct VRAKInlineList *reported) noexcept
{
    for (const VRAKInlineListNode *n = reported != nullptr ? VRAKInlineList_getFirst(reported) : nullptr; n != nullptr;
         n = VRAKInlineListNode_getNext(n)) {
        const auto *node = reinterpret_cast<const ORXNetioLocatorInlineNode *>(n);
        if (ORXNetioLocator_compareWithCompareOptions(locator, &node->locator,
                                                      &ORX_NETIO_LOCATOR_COMPARE_OPTIONS_DEFAULT) == 0) {
            return 1;
        }
    }
    return 0;
}

int32_t PRESCommon_updateLocatorsReachability(struct ORXNetioLocator *locators, int32_t count, int32_t *changed,
                                              const struct VRAKInlineList *reported) noexcept
{
    bool anyChange = false;
    for (int32_t i = 0; locators != nullptr && i < count; ++i) {
        ORXNetioLocator &locator = locators[i];
        if (locator.kind == ORX_NETIO_LOCATOR_KIND_INVALID) continue;
        const int32_t value =
            PRESCommon_isLocatorReported(&locator, reported) ? PRES_LOCATOR_REACHABLE : PRES_LOCATOR_UNREACHABLE;
        anyChange = anyChange || locator.disabled != value;
        locator.disabled = value;
    }
    if (changed != nullptr && anyChange) *changed = 1;
    return 1;
}

int32_t PRESParticipant_fillLocalEndpointLocator(
    struct PRESParticipant *participant, int32_t *count, struct ORXNetioLocator *locators, int32_t givenCount,
    const struct ORXNetioLocator *givenLocators, const struct PRESDataRepresentationQosPolicy *encapsulations,
    uint32_t objectId, int32_t mode, const struct PRESParticipantProperty *property, struct VRAKWorker *worker) noexcept
{
    if (mode != PRES_ENDPOINT_LOCATOR_MODE_LIST && mode != PRES_ENDPOINT_LOCATOR_MODE_SINGLE) return 0;
    int32_t resultCount = 0;
    if (givenLocators != nullptr && givenCount > 0) {
        resultCount = mode == PRES_ENDPOINT_LOCATOR_MODE_SINGLE ? 1 : givenCount;
        if (locators == nullptr || !validCount(givenCount) || !copyLocators(locators, givenLocators, resultCount)) {
            PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, FILL_LOCAL, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s",
                                        "locator list");
            return 0;
        }
    } else {
        PRESParticipantProperty storage;
        const PRESParticipantProperty *lists = participantLists(participant, property, &storage, worker);
        if (lists == nullptr) return 0;
        const bool filled = localFromLists(*lists, &resultCount, locators, objectId, mode);
        if (lists == &storage) PRESParticipantProperty_finalizeLocators(&storage);
        if (!filled) {
            PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, FILL_LOCAL, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s",
                                        "locator list");
            return 0;
        }
    }
    if (!fillEncapsulations(FILL_LOCAL, locators, resultCount, encapsulations)) return 0;
    if (count != nullptr) *count = resultCount;
    return 1;
}

int32_t PRESParticipant_combineDestinations(struct PRESParticipant *participant, int32_t *changed,
                                            struct PRESLocatorQosPolicy *result,
                                            const struct PRESLocatorQosPolicy *current,
                                            const struct PRESLocatorQosPolicy *proposed,
                                            struct VRAKWorker *worker) noexcept
{
    if (!validCount(current->count) || !validCount(proposed->count)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, COMBINE, PRES_LOG_EXCEED_MAXIMUM_COUNT_sd, "destinations",
                               PRES_LOCATOR_LIST_MAX);
        return 0;
    }
    result->count = 0;
    bool anyChange = current->count != proposed->count;
    ORXNetioConfigurator *configurator = configuratorOf(participant);
    int32_t ok = 1;
    for (int32_t i = 0; i < proposed->count && ok; ++i) {
        ok = mergeOne(configurator, &anyChange, result, *current, proposed->locators[i], worker) ? 1 : 0;
    }
    if (anyChange && changed != nullptr) *changed = 1;
    return ok;
}

void PRESParticipant_getDerivedRemoteEndpointUnicastLocators(struct PRESLocatorQosPolicy *result,
                                                             struct ORXNetioConfigurator *configurator,
                                                             const struct MIGRtpsGuid *endpoint,
                                                             const struct PRESLocatorQosPolicy *announced,
                                                             const struct PRESParticipantLocatorParameter *parameter,
                                                             struct VRAKWorker *worker) noexcept
{
    const PRESLocatorQosPolicy &own = PRESParticipant_isBuiltinEndpoint(endpoint->objectId)
                                          ? parameter->builtinUnicastLocators
                                          : parameter->defaultUnicastLocators;
    if ((parameter->vendorBuiltinEndpointMask & PRES_VENDOR_BUILTIN_ENDPOINT_MERGE_LOCATORS) == 0) {
        (void)PRESLocatorQosPolicy_copy(result, &own);
        return;
    }
    (void)PRESLocatorQosPolicy_copy(result, announced);
    const int32_t ownCount = validCount(own.count) ? own.count : 0;
    for (int32_t i = 0; i < ownCount; ++i) {
        const ORXNetioLocator &locator = own.locators[i];
        int32_t slot = 0;
        while (slot < result->count && !equivalent(configurator, &result->locators[slot], &locator, worker)) ++slot;
        if (slot < result->count) {
            (void)ORXNetioLocator_copy(&result->locators[slot], &locator);
        } else if (result->count == PRES_LOCATOR_LIST_MAX) {
            PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, DERIVE, PRES_LOG_PARTICIPANT_FAIL_TO_ADD_LOCATOR_sx,
                                   endpointKindName(endpoint->objectId), endpoint->objectId);
        } else {
            (void)appendLocator(result, &locator);
        }
    }
}

int32_t PRESParticipant_fillRemoteEndpointUnicastLocatorQos(
    struct PRESParticipant *participant, struct PRESEndpointUnicastLocatorQos *qos,
    const struct PRESLocatorQosPolicy *announced, const struct PRESLocatorQosPolicy *explicitList,
    const struct PRESDataRepresentationQosPolicy *encapsulations, const struct MIGRtpsGuid *endpoint,
    const struct PRESParticipantLocatorParameter *parameter, const struct PRESParticipantProperty *localProperty,
    struct VRAKWorker *worker) noexcept
{
    if (explicitList != nullptr && explicitList->count > 0) {
        if (!PRESLocatorQosPolicy_copy(&qos->list, explicitList)) return 0;
        qos->derived = 0;
    } else if (isSameEndpointParticipant(participant, endpoint)) {
        int32_t count = 0;
        if (!PRESParticipant_fillLocalEndpointLocator(participant, &count, qos->list.locators, 0, nullptr,
                                                      encapsulations, endpoint->objectId,
                                                      PRES_ENDPOINT_LOCATOR_MODE_LIST, localProperty, worker)) {
            PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, FILL_UNICAST, ORX_LOG_GET_FAILURE_s, "property");
            return 0;
        }
        qos->list.count = count;
        qos->derived = 1;
        return 1;
    } else {
        PRESParticipantLocatorParameter read;
        if (parameter == nullptr) {
            memset(&read, 0, sizeof(read));
            if (!readRemoteParameter(participant, &read, endpoint, FILL_UNICAST, worker)) return 0;
            parameter = &read;
        }
        PRESParticipant_getDerivedRemoteEndpointUnicastLocators(&qos->list, configuratorOf(participant), endpoint,
                                                                announced, parameter, worker);
        qos->derived = 1;
    }
    withholdUnheard(participant, qos, endpoint, worker);
    return fillEncapsulations(FILL_UNICAST, qos->list.locators, qos->list.count, encapsulations) ? 1 : 0;
}

int32_t PRESParticipant_fillRemoteEndpointMulticastLocatorQos(
    struct PRESParticipant *participant, struct PRESEndpointMulticastLocatorQos *qos,
    const struct ORXNetioLocator *announced, const struct PRESDataRepresentationQosPolicy *encapsulations,
    const struct MIGRtpsGuid *endpoint, struct VRAKWorker *worker) noexcept
{
    if (announced->disabled == -1) {
        ORXNetioLocator_finalize(&qos->locator);
        ORXNetioLocator_initialize(&qos->locator);
        qos->derived = 0;
        return 1;
    }
    if (announced->kind == ORX_NETIO_LOCATOR_KIND_INVALID) {
        if (isSameEndpointParticipant(participant, endpoint)) {
            int32_t count = 0;
            qos->derived = 1;
            if (!PRESParticipant_fillLocalEndpointLocator(participant, &count, &qos->locator, 0, nullptr,
                                                          encapsulations, endpoint->objectId,
                                                          PRES_ENDPOINT_LOCATOR_MODE_SINGLE, nullptr, worker)) {
                PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, FILL_MULTICAST, ORX_LOG_GET_FAILURE_s, "property");
                return 0;
            }
            return 1;
        }
        PRESParticipantLocatorParameter read;
        memset(&read, 0, sizeof(read));
        if (!readRemoteParameter(participant, &read, endpoint, FILL_MULTICAST, worker)) return 0;
        const PRESMulticastLocatorQosPolicy &list = PRESParticipant_isBuiltinEndpoint(endpoint->objectId)
                                                        ? read.builtinMulticastLocators
                                                        : read.defaultMulticastLocators;
        if (list.count > 0) {
            if (!ORXNetioLocator_copy(&qos->locator, &list.locators[0])) return 0;
        } else {
            ORXNetioLocator_finalize(&qos->locator);
            ORXNetioLocator_initialize(&qos->locator);
        }
        qos->derived = 1;
    } else {
        if (!ORXNetioLocator_copy(&qos->locator, announced)) return 0;
        qos->derived = 0;
    }
    if (qos->locator.kind != ORX_NETIO_LOCATOR_KIND_INVALID &&
        !fillEncapsulations(FILL_MULTICAST, &qos->locator, 1, encapsulations)) {
        return 0;
    }
    return 1;
}

int32_t PRESTransportEncapsulationSettings_copy(struct PRESTransportEncapsulationSettings *dst,
                                                const struct PRESTransportEncapsulationSettings *src) noexcept
{
    const uint32_t length = src->list.length;
    if (length > 0 && (src->list.entries == nullptr || dst->list.entries == nullptr || length > dst->list.maximum)) {
        PRESParticipantLog_msg(ORX_LOG_BIT_ERROR, COPY_SETTINGS, PRES_LOG_EXCEED_MAXIMUM_COUNT_sd,
                               "transport encapsulation settings", (int32_t)dst->list.maximum);
        return 0;
    }
    const PRESTransportEncapsulationSettingsList own = dst->list;
    *dst = *src;
    dst->list = own;
    if (length > 0) memmove(dst->list.entries, src->list.entries, length * sizeof(src->list.entries[0]));
    dst->list.length = length;
    return 1;
}

void PRESTransportEncapsulationQosPolicy_reset_property(struct PRESTransportEncapsulationQosPolicy *policy) noexcept
{
    policy->count = 0;
}

int32_t PRESTransportEncapsulationQosPolicy_assert_property(struct PRESTransportEncapsulationQosPolicy *policy,
                                                            const struct PRESTransportSelector *selector,
                                                            int32_t idCount, const uint16_t *ids, int32_t merge,
                                                            int32_t *overflow) noexcept
{
    if (overflow != nullptr) *overflow = 0;
    PRESTransportEncapsulationEntry *entry = nullptr;
    for (int32_t i = 0; merge && entry == nullptr && i < policy->count; ++i) {
        const PRESTransportSelector &s = policy->entries[i].selector;
        if (s.value == selector->value && s.pointer == selector->pointer &&
            memcmp(s.words, selector->words, sizeof(s.words)) == 0) {
            entry = &policy->entries[i];
        }
    }
    if (entry == nullptr) {
        if (policy->count < 0 || policy->count >= PRES_TRANSPORT_ENCAPSULATION_ENTRY_MAX) return 0;
        entry = &policy->entries[policy->count++];
        memset(entry, 0, sizeof(*entry));
        entry->selector = *selector;
    }
    for (int32_t i = 0; i < idCount; ++i) {
        bool present = false;
        for (int32_t j = 0; j < entry->idCount; ++j) present = present || entry->ids[j] == ids[i];
        if (present) continue;
        if (entry->idCount < ORX_NETIO_LOCATOR_ENCAPSULATION_COUNT_MAX) {
            entry->ids[entry->idCount++] = ids[i];
        } else if (overflow != nullptr) {
            *overflow = 1;
        }
    }
    return 1;
}

int32_t PRESReducedLocatorQosPolicy_toLocator(const struct PRESReducedLocatorQosPolicy *reduced,
                                              struct ORXNetioLocator *locator) noexcept
{
    if (reduced->present) return ORXNetioLocator_copy(locator, &reduced->locator);
    ORXNetioLocator_finalize(locator);
    ORXNetioLocator_initialize(locator);
    return 1;
}
