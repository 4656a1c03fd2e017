/* The key revision cycle of the participant
 * (pres/participant/RemoteParticipantKeyRevision.h) over the real security
 * channel and publication/subscription service: the operation the
 * participant's security-channel broadcast event runs for service id 7.
 */
#ifndef disc_remoteParticipant_RemoteParticipantKeyRevision_h
#define disc_remoteParticipant_RemoteParticipantKeyRevision_h

#include <stdint.h>

#include "log/Export.h"

ORX_EXTERN_C_BEGIN

struct PRESParticipant;
struct VRAKWorker;

/* PRESParticipant_createAndSendKeyRevision with the participant's security
 * channel (participant->securityChannel) and its bound service
 * (participant->serviceOperations); without a service nothing is matched
 * and nothing needs re-protecting. Runs under the participant's exclusive
 * area, which it takes itself. 1 or 0 (logged). */
ORXDllExport int32_t PRESParticipant_createAndSendKeyRevisionOperation(struct PRESParticipant *participant,
                                                                       struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* disc_remoteParticipant_RemoteParticipantKeyRevision_h */
