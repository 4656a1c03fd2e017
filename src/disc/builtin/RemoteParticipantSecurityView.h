/* The security info matching of a remote participant from its announced
 * data: the view of the data the participant's checks read
 * (pres/participant/RemoteParticipantSecurityMatching.h), and the checks
 * over announced data. Work on the caller's records only. */
#ifndef disc_builtin_RemoteParticipantSecurityView_h
#define disc_builtin_RemoteParticipantSecurityView_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"

ORX_EXTERN_C_BEGIN

struct PRESParticipant;
struct PRESParticipantParameter;
struct PRESRemoteParticipantSecurityView;
struct VRAKWorker;

/* Fills view from the announced data; the identity token counts when it
 * is not empty (a class id or a property of either kind). */
ORXDllExport void PRESParticipantParameter_toSecurityView(struct PRESRemoteParticipantSecurityView *view,
                                                          const struct PRESParticipantParameter *data) ORX_NOEXCEPT;

/* PRESParticipant_checkSecurityInfoMatchingOfView over the announced data:
 * 1 when the remote participant's security settings work with the local
 * ones, else 0 (logged). */
ORXDllExport int32_t PRESParticipant_checkSecurityInfoMatching(struct PRESParticipant *participant,
                                                               const struct PRESParticipantParameter *remoteData,
                                                               const struct MIGRtpsGuidPrefix *prefix,
                                                               struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The builtin-channel vendor protection part of it. */
ORXDllExport int32_t PRESParticipant_checkVendorParticipantSecurityProtectionInfoMatching(
    struct PRESParticipant *participant, const struct PRESParticipantParameter *remoteData,
    struct VRAKWorker *worker) ORX_NOEXCEPT;
/* The protection rule of one channel's three bits. */
ORXDllExport int32_t PRESParticipant_checkVendorChannelProtection(struct PRESParticipant *participant,
                                                                  const struct PRESParticipantParameter *remoteData,
                                                                  uint32_t b1, uint32_t b2, uint32_t b3) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* disc_builtin_RemoteParticipantSecurityView_h */
