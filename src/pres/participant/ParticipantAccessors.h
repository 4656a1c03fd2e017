/* Plain accessors of a participant's fields for the public API library and
 * the discovery code. None takes a lock or fails. */
#ifndef pres_participant_ParticipantAccessors_h
#define pres_participant_ParticipantAccessors_h

#include <stdint.h>

#include "log/Export.h"
#include "mig/rtps/Rtps.h"
#include "pres/participant/ParticipantProperty.h"

ORX_EXTERN_C_BEGIN

struct COMMENDFacade;
struct PRESParticipant;
struct PRESService;

ORXDllExport struct COMMENDFacade *PRESParticipant_getFacade(const struct PRESParticipant *participant) ORX_NOEXCEPT;
/* The service table of the attached publication/subscription service, or
 * null. */
ORXDllExport const struct PRESService *
PRESParticipant_getService(const struct PRESParticipant *participant) ORX_NOEXCEPT;
ORXDllExport void PRESParticipant_getGuid(const struct PRESParticipant *participant,
                                          struct MIGRtpsGuid *guid) ORX_NOEXCEPT;
ORXDllExport const struct MIGRtpsGuid *
PRESParticipant_getGuidRef(const struct PRESParticipant *participant) ORX_NOEXCEPT;
/* The property's role name; may be null. */
ORXDllExport const char *PRESParticipant_getRoleName(const struct PRESParticipant *participant) ORX_NOEXCEPT;
/* Copies the whole security block (every word, also those the core does
 * not read). */
ORXDllExport void PRESParticipant_getSecurity(const struct PRESParticipant *participant,
                                              struct PRESParticipantSecurity *security) ORX_NOEXCEPT;
ORXDllExport const struct PRESParticipantSecurityToken *
PRESParticipant_getIdentityToken(const struct PRESParticipant *participant) ORX_NOEXCEPT;
ORXDllExport const struct PRESParticipantSecurityToken *
PRESParticipant_getPermissionsToken(const struct PRESParticipant *participant) ORX_NOEXCEPT;
ORXDllExport int32_t PRESParticipant_hasRtpsInitialPeer(const struct PRESParticipant *participant) ORX_NOEXCEPT;
ORXDllExport void PRESParticipant_setHasRtpsInitialPeer(struct PRESParticipant *participant, int32_t flag) ORX_NOEXCEPT;

ORX_EXTERN_C_END

#endif /* pres_participant_ParticipantAccessors_h */
