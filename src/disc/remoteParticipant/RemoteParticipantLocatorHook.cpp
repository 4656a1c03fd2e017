/* The discovery hook that reads back the locator lists a remote
 * participant announced (RemoteParticipantLocatorHook.h). No state of its
 * own: the lists live in the remote participant's row of the participant's
 * "remoteParticipant" table, which participant discovery fills. */
#include "disc/remoteParticipant/RemoteParticipantLocatorHook.h"

#include <string.h>

#include <initializer_list>

#include "disc/remoteParticipant/RemoteParticipant_impl.h"
#include "disc/builtin/ParticipantBuiltinData.h"
#include "pres/locatorPing/LocatorPingChannel.h"
#include "pres/participant/Participant.h"
#include "pres/participant/ParticipantDiscoveryHooks.h"
#include "pres/participant/RemoteParticipantRecord.h"
#include "pres/common/EndpointParameter.h"
#include "pres/topicType/PendingEndpoints.h"
#include "vrak/table/Cursor.h"
#include "xcdr/typeObject/TypeObject.h"

namespace {

// Answers a participant's discovery hooks from one constant table. One group of hooks copies
// announced locators out of the remote participant's row, another inspects the type information of
// an endpoint announcement, and a third translates discovery data for the locator ping channel.
// Several hooks take untyped pointers and cast them to discovery structures, so the table fits
// only callers that pass those structures. Attaching stores the table's address in the
// participant, and only when no table is there yet.
const char *const LOCATOR_HOOK_METHOD = "PRESParticipant_getRemoteParticipantLocators";

/* The row's lists into the hook's record; a multicast list keeps its first
 * PRES_MULTICAST_LOCATOR_LIST_MAX locators. */
void copyAnnouncedLists(PRESParticipantLocatorParameter *out, const PRESRemoteParticipantRW &rw) noexcept
{
    // Clearing first leaves zeros in the multicast entries beyond each count and in whatever field
    // is not assigned below.
    memset(out, 0, sizeof(*out));
    out->builtinUnicastLocators = rw.metatrafficUnicastLocators;
    out->defaultUnicastLocators = rw.defaultUnicastLocators;
    // The multicast source and destination are different types, so they cannot be assigned whole
    // like the unicast lists; pairing them lets both go through the same clamp.
    const struct {
        PRESMulticastLocatorQosPolicy *to;
        const PRESLocatorQosPolicy *from;
    } multicast[2] = {{&out->builtinMulticastLocators, &rw.metatrafficMulticastLocators},
                      {&out->defaultMulticastLocators, &rw.defaultMulticastLocators}};
    for (const auto &m : multicast) {
        // The count is forced into range before it bounds the copy. With a maximum of 4, counts of
        // -1, 3 and 9 would become 0, 3 and 4.
        int32_t count = m.from->count < 0 ? 0 : m.from->count;
        if (count > PRES_MULTICAST_LOCATOR_LIST_MAX) count = PRES_MULTICAST_LOCATOR_LIST_MAX;
        m.to->count = count;
        for (int32_t i = 0; i < count; ++i) m.to->locators[i] = m.from->locators[i];
    }
    out->vendorBuiltinEndpointMask = rw.vendorBuiltinEndpoints;
}

/* Entered with whatever the caller holds; enters and leaves the row's area. */
int32_t getRemoteParticipantLocators(PRESParticipant *participant, PRESParticipantLocatorParameter *parameter,
                                     const MIGRtpsGuidPrefix *prefix, VRAKWorker *worker) noexcept
{
    using zeph::disc::detail::startCursor;
    VRAKCursor *cursor =
        startCursor(participant->remoteParticipantCursor, "remoteParticipant", false, LOCATOR_HOOK_METHOD, worker);
    // On this path, and when no row or area is obtained below, the result is 0 and the caller's
    // parameter is left untouched.
    if (cursor == nullptr) return 0;
    int32_t ok = 0;
    if (VRAKCursor_gotoKeyEqual(cursor, nullptr, prefix)) {
        // The area is entered although the row is only read: the lists are copied while it is
        // held, and it is finished only if it was really obtained.
        const auto *rw = static_cast<const PRESRemoteParticipantRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
        if (rw != nullptr) {
            copyAnnouncedLists(parameter, *rw);
            VRAKCursor_finishReadWriteArea(cursor);
            ok = 1;
        }
    }
    // Reached on every path once the cursor has started, whether or not the row was found, so the
    // worker's cursor is never left open.
    VRAKCursor_finish(cursor);
    return ok;
}

/* ---- Builtin endpoint samples that wait for their type ---- */

bool isHashedIdentifier(const DDS_XTypes_TypeIdentifier &identifier) noexcept
{
    // Only these two kinds carry a hash that has to be looked up as a type object. Other
    // identifiers, such as those of primitive types, describe the type directly and do not count.
    return identifier._d == DDS_XTypes_EK_MINIMAL || identifier._d == DDS_XTypes_EK_COMPLETE;
}

/* endpointParameter: the DISCBuiltinEndpointParameter both discovery
 * parameters start with. */
int32_t endpointHasTypeInformation(const void *endpointParameter) noexcept
{
    const auto *c = static_cast<const DISCBuiltinEndpointParameter *>(endpointParameter);
    if (c == nullptr || c->typeInformation == nullptr) return 0;
    // One hashed half is enough: a hashed minimal identifier beside an empty complete one still
    // gives 1.
    return isHashedIdentifier(c->typeInformation->minimal.typeid_with_size.type_id) ||
                   isHashedIdentifier(c->typeInformation->complete.typeid_with_size.type_id)
               ? 1
               : 0;
}

int32_t endpointHasTypeObjectV1(const void *endpointParameter) noexcept
{
    const auto *c = static_cast<const DISCBuiltinEndpointParameter *>(endpointParameter);
    // Presence alone is tested; the contents of the type object are not examined.
    return c != nullptr && c->typeObjectV1 != nullptr ? 1 : 0;
}

/* Resolved when the record of either announced identifier is: the
 * service matches the endpoint with whichever resolves first. */
int32_t endpointTypeResolved(PRESParticipant *participant, int32_t *resolved, const void *endpointParameter,
                             VRAKWorker *worker) noexcept
{
    *resolved = 0;
    const auto *c = static_cast<const DISCBuiltinEndpointParameter *>(endpointParameter);
    // The return value says whether the check worked, and *resolved holds the answer. An
    // announcement without type information is thus a success with *resolved at 0.
    if (c == nullptr || c->typeInformation == nullptr) return 1;
    for (const DDS_XTypes_TypeIdentifierWithDependencies *half :
         {&c->typeInformation->minimal, &c->typeInformation->complete}) {
        const DDS_XTypes_TypeIdentifier &identifier = half->typeid_with_size.type_id;
        if (!isHashedIdentifier(identifier)) continue;
        // A failed lookup ends the check at once with 0, even if the other identifier has not been
        // tried.
        if (!PRESTypeObjectV2Table_isTypeIdentifierResolved(&participant->typeObjectV2Table, resolved, &identifier,
                                                            worker)) {
            return 0;
        }
        // Stopping here protects the answer, since the next lookup writes to the same variable: a
        // resolved minimal identifier could otherwise be overwritten by an unresolved complete
        // one.
        if (*resolved) return 1;
    }
    return 1;
}

/* ---- The locator ping channel ---- */

template <typename List>
PRESLocatorPingLocatorList pingListOf(const List &list, uint32_t max) noexcept
{
    // Caps the count at the array's capacity: a count of 6 with a maximum of 4 gives 4.
    const uint32_t count = list.count < max ? list.count : max;
    // The result borrows the source's array instead of copying it, so it is valid only while the
    // source list lives. An empty list gets a null pointer.
    return PRESLocatorPingLocatorList{count, count > 0 ? list.locators : nullptr};
}

/* What the channel needs of discovery's participant data. */
void pingInfoOf(PRESLocatorPingRemoteInfo *info, const PRESParticipantParameter &p) noexcept
{
    memset(info, 0, sizeof(*info));
    info->reachabilityLeaseDuration = p.reachabilityLeaseDuration;
    const DISCBuiltinDataHolder &token = p.securityTokens.identityToken;
    // The token is judged by its contents: a class id, a property or a binary property is each
    // enough to count it as announced.
    info->hasIdentityToken =
        token.classId != nullptr || token.properties.length > 0 || token.binaryProperties.length > 0 ? 1 : 0;
    // Multicast and unicast lists have separate capacity constants, so each call must pass the one
    // that matches its list.
    info->metatrafficMulticast =
        pingListOf(p.metatrafficMulticastLocators, DISC_BUILTIN_PARTICIPANT_MULTICAST_LOCATOR_MAX);
    info->metatrafficUnicast = pingListOf(p.metatrafficUnicastLocators, DISC_BUILTIN_PARTICIPANT_UNICAST_LOCATOR_MAX);
    info->defaultMulticast = pingListOf(p.defaultMulticastLocators, DISC_BUILTIN_PARTICIPANT_MULTICAST_LOCATOR_MAX);
    info->defaultUnicast = pingListOf(p.defaultUnicastLocators, DISC_BUILTIN_PARTICIPANT_UNICAST_LOCATOR_MAX);
}

int32_t assertLocatorPingRemoteParticipant(void *channel, const MIGRtpsGuidPrefix *prefix, const void *newParameter,
                                           const void *oldParameter, VRAKWorker *worker) noexcept
{
    // The new data is required, whereas the old data may be null.
    if (channel == nullptr || newParameter == nullptr) return 0;
    PRESLocatorPingRemoteInfo now;
    PRESLocatorPingRemoteInfo before;
    pingInfoOf(&now, *static_cast<const PRESParticipantParameter *>(newParameter));
    // Without old data this record stays uninitialized, which is why the call below passes null
    // under the same condition.
    if (oldParameter != nullptr) pingInfoOf(&before, *static_cast<const PRESParticipantParameter *>(oldParameter));
    // Both records live on this stack frame and point into the caller's parameters, so they hold
    // only for the duration of the call.
    return PRESLocatorPingChannel_assertRemoteParticipant(static_cast<PRESLocatorPingChannel *>(channel), prefix, &now,
                                                          oldParameter != nullptr ? &before : nullptr, worker);
}

// The getRemoteParticipantProperty slot holds the locator reader, so its caller receives just the
// announced lists and the vendor endpoint mask.
const PRESParticipantDiscoveryHooks LOCATOR_HOOKS = {
    .removeIgnoredSubjectNames = nullptr,
    .validateRemoteIdentities = nullptr,
    .removeUnmatchedRemoteParticipants = nullptr,
    .writeLiveliness = nullptr,
    .dispatchBuiltinChannelSample = nullptr,
    .getRegisteredRemoteParticipantInfo = nullptr,
    .getRemoteParticipantProperty = getRemoteParticipantLocators,
    .endpointParameterContainsResolvedType = endpointTypeResolved,
    .endpointParameterHasTypeInformation = endpointHasTypeInformation,
    .endpointParameterHasTypeObjectV1 = endpointHasTypeObjectV1,
    .parameter = nullptr,
    .changeAutomaticLivelinessRate = nullptr,
    .assertLocatorPingRemoteParticipant = assertLocatorPingRemoteParticipant,
    .removeLocatorPingRemoteParticipant = PRESLocatorPingChannel_removeRemoteParticipantHook,
};

} // namespace

const struct PRESParticipantDiscoveryHooks *PRESParticipant_getRemoteParticipantLocatorHooks(void) noexcept
{
    return &LOCATOR_HOOKS;
}

int32_t PRESParticipant_attachRemoteParticipantLocatorHooks(struct PRESParticipant *participant) noexcept
{
    // A second attach also returns 0, even when the table installed is this very one.
    if (participant->discoveryHooks != nullptr) return 0;
    // The participant shares the static table and does not own it, so there is nothing to release
    // later.
    participant->discoveryHooks = &LOCATOR_HOOKS;
    return 1;
}
