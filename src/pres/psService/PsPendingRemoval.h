/* The end of a remote participant's deferred removal. When the local
 * participant removes a remote one while it still has messages to
 * deliver to it, three remote readers of that participant stay matched
 * with the local writers: the participant configuration reader
 * (0x00010187), its secure twin (0xFF010187) and the secure volatile
 * message reader (0xFF0202C4). These "pending for removal" matches go when
 * the configuration reader acknowledges the last message or when the
 * removal delay passes (PRESService_postRemovePendingForRemovalRemoteEndpointsEvent
 * of PsMatchRemoval.h posts the event), or at once when the participant
 * asks (PRESParticipant_removePendingForRemovalRemoteEndpointsFromService).
 *
 * Runs inside the service's exclusive area (taken here); the match-table
 * walks take their own cursors.
 */
#ifndef pres_psService_PsPendingRemoval_h
#define pres_psService_PsPendingRemoval_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"

ORX_EXTERN_C_BEGIN

struct ORXEventCookie;
struct ORXEventListener;
struct ORXNtpTime;
struct PRESPsService;
struct VRAKWeakReference;
struct VRAKWorker;

/* Object ids of the readers a deferred removal keeps matched. */
#define PRES_PS_SERVICE_PENDING_CONFIG_READER 0x00010187u
#define PRES_PS_SERVICE_PENDING_SECURE_CONFIG_READER 0xFF010187u
#define PRES_PS_SERVICE_PENDING_SECURE_VOLATILE_READER 0xFF0202C4u

/* Removes the pending-for-removal matches of guid's prefix: with
 * authentication enabled the two secure readers' first, then the
 * configuration reader's. matchRef (may be null) is the configuration
 * reader match the event was posted for: when it no longer resolves the
 * removal already happened and nothing is done (1). 1 on success; 0
 * (logged) when a removal failed - what was removed stays removed, and a
 * failed secure removal keeps the configuration reader's match.
 * The remote participant's security record is not removed here: the
 * participant removes it with the rest of the remote participant's
 * security state. */
ORXDllExport int32_t PRESPsService_removePendingForRemovalRemoteEndpoints(struct PRESPsService *service,
                                                                          const struct MIGRtpsGuid *guid,
                                                                          const struct VRAKWeakReference *matchRef,
                                                                          struct VRAKWorker *worker) ORX_NOEXCEPT;

/* The event of PRESService_postRemovePendingForRemovalRemoteEndpointsEvent
 * (cookie: PRESPsServicePendingRemovalEvent). Never re-armed (0). */
ORXDllExport int32_t PRESPsService_onRemovePendingForRemovalRemoteEndpoints(
    const struct ORXEventListener *listener, struct ORXNtpTime *newTime, struct ORXNtpTime *newSnooze,
    const struct ORXNtpTime *now, const struct ORXNtpTime *time, const struct ORXNtpTime *snooze,
    const struct ORXEventCookie *cookie, struct VRAKWorker *worker) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_psService_PsPendingRemoval_h */
