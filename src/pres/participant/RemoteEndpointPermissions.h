/* Access control of a remote writer or reader: whether the permissions of
 * its participant allow it. The permissions are the local ones for an
 * endpoint of the local participant, else those of the remote
 * participant's MAIN security record; a remote participant without one
 * (its authentication has not produced it) is refused.
 *
 * The signature is that of PRESPsServiceSecurityOperations.checkRemoteEndpoint
 * (pres/psService/PsServiceSecurity.h), so the API library can install it
 * there.
 *
 * Locking: the MAIN security record's area is held (worker's first
 * security cursor) while the plug-ins decide.
 */
#ifndef pres_participant_RemoteEndpointPermissions_h
#define pres_participant_RemoteEndpointPermissions_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"

ORX_EXTERN_C_BEGIN

struct PRESParticipant;
struct VRAKWorker;

/* 1 when the plug-ins' check of a remote writer (object id kinds 2, 3,
 * 12) or reader (any other kind) permits the endpoint guid announced with
 * endpointData (handed to the plug-ins as it is); *flags goes to the
 * plug-ins. 0 when refused or its permissions cannot be had (logged).
 * Without security plug-ins every endpoint is permitted. */
ORXDllExport int32_t PRESParticipant_checkRemoteEndpoint(struct PRESParticipant *participant, int32_t *flags,
                                                         const struct MIGRtpsGuid *guid, const void *endpointData,
                                                         struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_participant_RemoteEndpointPermissions_h */
