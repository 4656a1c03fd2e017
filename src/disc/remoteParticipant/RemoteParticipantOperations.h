/* The remote operations of a participant (PRESParticipantRemoteOperations,
 * pres/participant/ParticipantEvents.h) that the remote-participant
 * component implements: the removal of a remote participant and the start
 * of the purge of remote participants whose lease ran out. The
 * participant's enabling starts the purge through them (when the
 * participant purges unregistered remote participants or runs the
 * stateless participant discovery reader); its shutdown stops the purge's
 * event with the facade's event thread and its deletion frees it.
 * Also the admission of a remote participant whose authentication timed
 * out while the participant allows unauthenticated ones (the time-out
 * check's copy, time-based logging and authorization slots): it is
 * admitted unauthenticated, its builtin endpoints asserted and discovery
 * told, with no crypto tokens sent.
 *
 * The slots of other components (security channel samples, endpoint
 * security information) are null in this table: a component that
 * implements them installs a table of its own that starts from a copy of
 * this one.
 */
#ifndef disc_remoteParticipant_RemoteParticipantOperations_h
#define disc_remoteParticipant_RemoteParticipantOperations_h

#include <stdint.h>

#include "log/Export.h"

ORX_EXTERN_C_BEGIN

struct PRESParticipant;
struct PRESParticipantRemoteOperations;

/* The table (static, never null). */
ORXDllExport const struct PRESParticipantRemoteOperations *
PRESParticipant_getRemoteParticipantOperations(void) ORX_NOEXCEPT;

/* Installs the table as participant->remoteOperations before the
 * participant is enabled. 1 when installed; 0 when the participant has
 * remote operations already (left as they are). */
ORXDllExport int32_t PRESParticipant_attachRemoteParticipantOperations(struct PRESParticipant *participant)
    ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* disc_remoteParticipant_RemoteParticipantOperations_h */
