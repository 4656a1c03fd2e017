/* Removal of a remote participant's security record by its key, once the
 * deferred removal of its endpoints has ended.
 *
 * Locking: locks the "remoteParticipantSecurity" table through the
 * worker's first cursor of it for the removal; the table's record
 * finalizer releases what the record holds. */
#ifndef pres_participant_RemoteParticipantSecurityRemoval_h
#define pres_participant_RemoteParticipantSecurityRemoval_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"

ORX_EXTERN_C_BEGIN

struct PRESParticipant;
struct VRAKWorker;

/* Removes the security record (guid's prefix, PENDING_FOR_REMOVAL) that
 * stays while the remote participant's endpoints pending for removal are
 * served. 1 when removed or when there is none (nothing changed); 0
 * (logged) when the table cannot be used or the record not removed. */
ORXDllExport int32_t PRESParticipant_removeRemoteParticipantSecurityRecordWithKey(
    struct PRESParticipant *participant, const struct MIGRtpsGuid *guid, struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_participant_RemoteParticipantSecurityRemoval_h */
