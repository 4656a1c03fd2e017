/* What the participant channels' files share: the log macro and the
 * assertion of a remote participant's channel endpoints. Not installed. */
#ifndef pres_participantChannel_ParticipantChannel_impl_h
#define pres_participantChannel_ParticipantChannel_impl_h

#include "pres/PresLog.h"
#include "pres/participantChannel/ParticipantChannel.h"

#define PCH_LOG(LEVEL, WORKER, METHOD, TMPL, ...)                                                                      \
    PRESLog_workerParamMsg((LEVEL), PRES_SUBMODULE_MASK_PARTICIPANT_CHANNEL, (WORKER), (METHOD), (TMPL), __VA_ARGS__)

struct PRESBuiltinEndpointSettings;
struct PRESPsRemoteEndpointParameter;

namespace zeph::pres::detail {

/* The remote participant whose channel endpoints are asserted. */
struct RemoteEndpoints {
    PRESParticipant *participant;
    const MIGRtpsGuidPrefix *prefix;
    const char *topicName;
    const char *typeName;
    const PRESParticipantChannelRemoteData *data;
};

/* Names, settings, vendor, product version and (withLocators) the remote's
 * metatraffic unicast locators. */
void fillRemoteEndpoint(PRESPsRemoteEndpointParameter *endpoint, const char *topicName, const char *typeName,
                        const PRESParticipantChannelRemoteData *data, const PRESBuiltinEndpointSettings *settings,
                        bool withLocators) noexcept;
/* A remote reader {prefix, oid} with the remote's metatraffic locators
 * (its first multicast one, or the invalid locator) and, when given, the
 * local secure endpoint's attributes. Logs failure with the format (which
 * takes the GUID) and returns false. */
bool assertRemoteReader(const RemoteEndpoints &remote, uint32_t oid, const PRESBuiltinEndpointSettings *settings,
                        const PRESParticipantChannelSecurityAttributes *attributes, const char *method,
                        const char *failure, VRAKWorker *worker) noexcept;
bool assertRemoteWriter(const RemoteEndpoints &remote, uint32_t oid, const PRESBuiltinEndpointSettings *settings,
                        const PRESParticipantChannelSecurityAttributes *attributes, const char *method,
                        const char *failure, VRAKWorker *worker) noexcept;

} // namespace zeph::pres::detail

#endif /* pres_participantChannel_ParticipantChannel_impl_h */
