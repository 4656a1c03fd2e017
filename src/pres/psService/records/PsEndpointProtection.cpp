/* Protection settings of protocol endpoints and the receiver entries of
 * secure matches (PsEndpointProtection.h). Stateless: it reads the
 * participant's security block and the match's handle state, both set
 * before the calls and stable while the caller holds the endpoint's or the
 * match's area. */
#include "pres/psService/records/PsEndpointProtection.h"

#include <string.h>

#include "mig/generator/Generator.h"
#include "pres/participant/MatchedEndpointSecurity.h"
#include "pres/participant/Participant.h"
#include "pres/participant/ParticipantLookup.h"
#include "pres/psService/records/PsService_impl.h"

namespace {

/* Whole-message protection of the participant's traffic (its security
 * attributes' bit 0). */
constexpr uint32_t RTPS_PROTECTED_ATTRIBUTE = 0x1u;

/* Builtin endpoints that must reach a participant before it holds the
 * keys of whole-message protection. */
bool carriesKeyExchangeOrDiscovery(uint32_t objectId) noexcept
{
    switch (objectId) {
    case 0x000201C3u: /* stateless message writer */
    case 0x000100C2u: /* participant announcement writer */
    case 0x00010082u: /* participant announcement writer of the bootstrap variant */
    case 0xFF0202C3u: /* secure volatile message writer */ return true;
    default: return false;
    }
}

} // namespace

void PRESPsService_fillEndpointProtection(struct MIGGeneratorSecurityProperty *property,
                                          const struct PRESPsService *service, uint32_t objectId, uint32_t endpointMask,
                                          void *cryptoHandle) noexcept
{
    MIGGeneratorSecurityProperty_initialize(property);
    const PRESParticipant *participant = service->core.participant;
    if (participant == nullptr || !PRESParticipant_isAuthenticationEnabled(participant)) return;
    property->localHandle = cryptoHandle;
    property->protectSubmessages =
        (endpointMask & PRES_PS_ENDPOINT_SUBMESSAGE_PROTECTION_MASK) == PRES_PS_ENDPOINT_SUBMESSAGE_PROTECTION_MASK;
    property->messageProtectionKind =
        (participant->security.attributes & RTPS_PROTECTED_ATTRIBUTE) != 0 && !carriesKeyExchangeOrDiscovery(objectId)
            ? 1
            : 0;
}

int32_t PRESPsService_endpointProtectsSubmessages(const struct MIGGeneratorSecurityProperty *property) noexcept
{
    return property->protectSubmessages != 0 ? 1 : 0;
}

void PRESPsService_fillMatchReceiver(struct MIGGeneratorSecurityRemoteEndpoint *out,
                                     struct PRESPsServiceMatchingRW *match, int32_t session) noexcept
{
    memset(out, 0, sizeof(*out));
    PRESInterceptorHandleState *state = match->securityMatchState;
    if (state == nullptr || session < 0 || (uint32_t)session >= state->pairCount) return;
    PRESInterceptorHandlePair &pair = state->pairs[session];
    if (pair.submessageNode.handle == nullptr) return;
    out->submessageNode = &pair.submessageNode;
}
