/* The participant's way to its security plug-in operations. See
 * SecurityPluginOperations.h. The record hangs off the plug-in suite the
 * security block points at; both are constant once the participant is
 * built, so reading them needs no lock. */
#include "pres/participant/SecurityPluginOperations.h"

#include "pres/participant/Participant.h"
#include "pres/participant/ParticipantLifecycle.h"

static_assert(sizeof(struct PRESSecurityPluginOperations) == PRES_SECURITY_PLUGIN_OPERATION_COUNT * sizeof(void *),
              "one slot per operation");

const struct PRESSecurityPluginOperations *
PRESParticipant_getSecurityPluginOperations(const struct PRESParticipant *participant) noexcept
{
    if (participant == nullptr || participant->security.pluginSuite == nullptr) return nullptr;
    return participant->security.pluginSuite->remoteParticipantOperations;
}
