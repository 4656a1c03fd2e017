/* The participant's discovery hooks (pres/participant/ParticipantDiscoveryHooks.h)
 * that the remote-participant component answers: the locator lists a
 * remote participant announced, read from its row. The service derives
 * from them where a remote endpoint is reached when its announcement
 * names no locators (its participant's default locators, or metatraffic
 * locators for a builtin endpoint). And the hold-back of builtin
 * endpoint samples: whether an announcement (a DISCBuiltinEndpointParameter)
 * carries TypeInformation or a TypeObject v1, and whether the record of
 * either of its TypeInformation's identifiers is resolved in the
 * participant's TypeObject v2 table (no record: not resolved). And the
 * participant's locator ping channel (participantChannels[1], when it has
 * one): a remote participant that announces the channel is asserted in it
 * (its four locator lists, its reachability lease, whether it announced
 * an identity token) and taken out of it when it is removed.
 *
 * The other hooks are null in this table: a component that implements
 * them installs a table of its own that starts from a copy of this one.
 */
#ifndef disc_remoteParticipant_RemoteParticipantLocatorHook_h
#define disc_remoteParticipant_RemoteParticipantLocatorHook_h

#include <stdint.h>

#include "log/Export.h"

ORX_EXTERN_C_BEGIN

struct PRESParticipant;
struct PRESParticipantDiscoveryHooks;

/* The table (static, never null). */
ORXDllExport const struct PRESParticipantDiscoveryHooks *
PRESParticipant_getRemoteParticipantLocatorHooks(void) ORX_NOEXCEPT;

/* Installs the table as participant->discoveryHooks before the participant
 * is enabled. 1 when installed; 0 when the participant has discovery hooks
 * already (left as they are). */
ORXDllExport int32_t PRESParticipant_attachRemoteParticipantLocatorHooks(struct PRESParticipant *participant)
    ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* disc_remoteParticipant_RemoteParticipantLocatorHook_h */
