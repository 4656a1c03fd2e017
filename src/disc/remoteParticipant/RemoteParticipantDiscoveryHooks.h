/* The discovery hooks of a participant (PRESParticipantDiscoveryHooks,
 * pres/participant/ParticipantDiscoveryHooks.h) that the remote-participant
 * component answers: the locator lists a remote participant announced, read
 * from its row of the "remoteParticipant" table. With them the service
 * derives the locators of a remote endpoint that announced none of its own
 * from its participant's (the default lists for user endpoints, the
 * metatraffic lists for builtin ones), as RTPS prescribes; without them
 * such an endpoint has no destination.
 *
 * The other hooks are null here: the core does without them (see each
 * hook's caller).
 */
#ifndef disc_remoteParticipant_RemoteParticipantDiscoveryHooks_h
#define disc_remoteParticipant_RemoteParticipantDiscoveryHooks_h

#include <stdint.h>

#include "log/Export.h"

ORX_EXTERN_C_BEGIN

struct MIGRtpsGuidPrefix;
struct PRESParticipant;
struct PRESParticipantDiscoveryHooks;
struct PRESParticipantLocatorParameter;
struct VRAKWorker;

/* The hooks record (static, never null). */
ORXDllExport const struct PRESParticipantDiscoveryHooks *
PRESParticipant_getRemoteParticipantDiscoveryHooks(void) ORX_NOEXCEPT;

/* Installs the record as participant->discoveryHooks before the
 * participant is enabled. 1 when installed; 0 when the participant has
 * hooks already (left as they are). */
ORXDllExport int32_t PRESParticipant_attachRemoteParticipantDiscoveryHooks(struct PRESParticipant *participant)
    ORX_NOEXCEPT;

/* The hook: the locator lists and vendor builtin-endpoint mask of the
 * remote participant of prefix, copied from its row (a list longer than
 * the parameter's room is cut to it). 1, or 0 (logged) when the row cannot
 * be read or there is none; parameter is then left as it was. Enters the
 * table's area; none may be held that lies below it. */
ORXDllExport int32_t PRESParticipant_getRemoteParticipantLocatorParameter(
    struct PRESParticipant *participant, struct PRESParticipantLocatorParameter *parameter,
    const struct MIGRtpsGuidPrefix *prefix, struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* disc_remoteParticipant_RemoteParticipantDiscoveryHooks_h */
