/* The remote-participant component's discovery hooks
 * (RemoteParticipantDiscoveryHooks.h). The record is constant; installing
 * it writes one pointer of a participant that is not enabled yet. The
 * locator query reads one row of the "remoteParticipant" table through the
 * worker's cursor, copying the four lists and the mask out of its area. */
#include "disc/remoteParticipant/RemoteParticipantDiscoveryHooks.h"

#include <stddef.h>
#include <string.h>

#include "disc/remoteParticipant/RemoteParticipant_impl.h"
#include "log/common/LogTemplates.h"
#include "pres/participant/Participant.h"
#include "pres/participant/ParticipantDiscoveryHooks.h"
#include "pres/participant/RemoteParticipantRecord.h"
#include "vrak/table/Cursor.h"

using zeph::disc::detail::REMOTE_TABLE;
using zeph::disc::detail::startCursor;

namespace {

const char *const LOCATORS = "PRESParticipant_getRemoteParticipantLocatorParameter";

/* The row's locator lists and mask as the table holds them. */
struct RowLocators {
    PRESLocatorQosPolicy metatrafficUnicast;
    PRESLocatorQosPolicy metatrafficMulticast;
    PRESLocatorQosPolicy defaultUnicast;
    PRESLocatorQosPolicy defaultMulticast;
    uint32_t vendorBuiltinEndpoints;
};

/* Copies the row's members into out; false when the area cannot be read.
 * Each member is copied whole under the record's area; two members may
 * come from successive updates of the row, which a caller deriving an
 * endpoint's locators from one list at a time does not mind. */
bool copyRowLocators(VRAKCursor *cursor, RowLocators *out) noexcept
{
    void *destinations[5] = {&out->metatrafficUnicast, &out->metatrafficMulticast, &out->defaultUnicast,
                             &out->defaultMulticast, &out->vendorBuiltinEndpoints};
    const int32_t lengths[5] = {(int32_t)sizeof(PRESLocatorQosPolicy), (int32_t)sizeof(PRESLocatorQosPolicy),
                                (int32_t)sizeof(PRESLocatorQosPolicy), (int32_t)sizeof(PRESLocatorQosPolicy),
                                (int32_t)sizeof(uint32_t)};
    const int32_t offsets[5] = {(int32_t)offsetof(PRESRemoteParticipantRW, metatrafficUnicastLocators),
                                (int32_t)offsetof(PRESRemoteParticipantRW, metatrafficMulticastLocators),
                                (int32_t)offsetof(PRESRemoteParticipantRW, defaultUnicastLocators),
                                (int32_t)offsetof(PRESRemoteParticipantRW, defaultMulticastLocators),
                                (int32_t)offsetof(PRESRemoteParticipantRW, vendorBuiltinEndpoints)};
    for (int i = 0; i < 5; ++i) {
        if (!VRAKCursor_copyReadWriteArea(cursor, nullptr, destinations[i], lengths[i], offsets[i], 0)) return false;
    }
    return true;
}

/* A list of the row into a list of at most max entries; a count out of
 * range reads as empty. */
void copyList(int32_t *count, ORXNetioLocator *locators, int32_t max, const PRESLocatorQosPolicy &from) noexcept
{
    int32_t n = from.count;
    if (n < 0 || n > PRES_LOCATOR_LIST_MAX) n = 0;
    if (n > max) n = max;
    *count = n;
    if (n > 0) memcpy(locators, from.locators, sizeof(ORXNetioLocator) * (size_t)n);
}

const PRESParticipantDiscoveryHooks REMOTE_PARTICIPANT_DISCOVERY_HOOKS = {
    .removeIgnoredSubjectNames = nullptr,
    .validateRemoteIdentities = nullptr,
    .removeUnmatchedRemoteParticipants = nullptr,
    .writeLiveliness = nullptr,
    .dispatchBuiltinChannelSample = nullptr,
    .getRegisteredRemoteParticipantInfo = nullptr,
    .getRemoteParticipantProperty = PRESParticipant_getRemoteParticipantLocatorParameter,
    .endpointParameterContainsResolvedType = nullptr,
    .endpointParameterHasTypeInformation = nullptr,
    .endpointParameterHasTypeObjectV1 = nullptr,
    .parameter = nullptr,
    .changeAutomaticLivelinessRate = nullptr,
    .assertLocatorPingRemoteParticipant = nullptr,
    .removeLocatorPingRemoteParticipant = nullptr,
};

} // namespace

int32_t PRESParticipant_getRemoteParticipantLocatorParameter(struct PRESParticipant *participant,
                                                             struct PRESParticipantLocatorParameter *parameter,
                                                             const struct MIGRtpsGuidPrefix *prefix,
                                                             struct VRAKWorker *worker) noexcept
{
    VRAKCursor *cursor = startCursor(participant->remoteParticipantCursor, REMOTE_TABLE, false, LOCATORS, worker);
    if (cursor == nullptr) return 0;
    RowLocators row;
    memset(&row, 0, sizeof(row));
    const bool found = VRAKCursor_gotoKeyEqual(cursor, nullptr, prefix) != 0;
    const bool copied = found && copyRowLocators(cursor, &row);
    VRAKCursor_finish(cursor);
    if (!copied) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, worker, LOCATORS,
                               found ? ORX_LOG_FAILED_TO_COPY_TEMPLATE : ORX_LOG_FAILED_TO_FIND_TEMPLATE,
                               "remote participant in table \"%s\"", REMOTE_TABLE);
        return 0;
    }
    PRESParticipantLocatorParameter &p = *parameter;
    copyList(&p.builtinUnicastLocators.count, p.builtinUnicastLocators.locators, PRES_LOCATOR_LIST_MAX,
             row.metatrafficUnicast);
    copyList(&p.builtinMulticastLocators.count, p.builtinMulticastLocators.locators, PRES_MULTICAST_LOCATOR_LIST_MAX,
             row.metatrafficMulticast);
    copyList(&p.defaultUnicastLocators.count, p.defaultUnicastLocators.locators, PRES_LOCATOR_LIST_MAX,
             row.defaultUnicast);
    copyList(&p.defaultMulticastLocators.count, p.defaultMulticastLocators.locators, PRES_MULTICAST_LOCATOR_LIST_MAX,
             row.defaultMulticast);
    p.vendorBuiltinEndpointMask = row.vendorBuiltinEndpoints;
    return 1;
}

const struct PRESParticipantDiscoveryHooks *PRESParticipant_getRemoteParticipantDiscoveryHooks(void) noexcept
{
    return &REMOTE_PARTICIPANT_DISCOVERY_HOOKS;
}

int32_t PRESParticipant_attachRemoteParticipantDiscoveryHooks(struct PRESParticipant *participant) noexcept
{
    if (participant->discoveryHooks != nullptr) return 0;
    participant->discoveryHooks = &REMOTE_PARTICIPANT_DISCOVERY_HOOKS;
    return 1;
}
