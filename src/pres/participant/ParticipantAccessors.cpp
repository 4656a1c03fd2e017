/* Participant accessors. See ParticipantAccessors.h. */
#include "pres/participant/ParticipantAccessors.h"

#include "pres/participant/Participant.h"

struct COMMENDFacade *PRESParticipant_getFacade(const struct PRESParticipant *participant) noexcept
{
    return participant->facade;
}

void PRESParticipant_getGuid(const struct PRESParticipant *participant, struct MIGRtpsGuid *guid) noexcept
{
    *guid = participant->guid;
}

const struct MIGRtpsGuid *PRESParticipant_getGuidRef(const struct PRESParticipant *participant) noexcept
{
    return &participant->guid;
}

const char *PRESParticipant_getRoleName(const struct PRESParticipant *participant) noexcept
{
    return participant->property.participantRoleName;
}

void PRESParticipant_getSecurity(const struct PRESParticipant *participant,
                                 struct PRESParticipantSecurity *security) noexcept
{
    *security = participant->security;
}

const struct PRESParticipantSecurityToken *
PRESParticipant_getIdentityToken(const struct PRESParticipant *participant) noexcept
{
    return &participant->property.identityToken;
}

const struct PRESParticipantSecurityToken *
PRESParticipant_getPermissionsToken(const struct PRESParticipant *participant) noexcept
{
    return &participant->property.permissionsToken;
}

int32_t PRESParticipant_hasRtpsInitialPeer(const struct PRESParticipant *participant) noexcept
{
    return participant->hasRtpsInitialPeer;
}

void PRESParticipant_setHasRtpsInitialPeer(struct PRESParticipant *participant, int32_t flag) noexcept
{
    participant->hasRtpsInitialPeer = flag;
}

const struct PRESService *PRESParticipant_getService(const struct PRESParticipant *participant) noexcept
{
    return participant->service;
}
