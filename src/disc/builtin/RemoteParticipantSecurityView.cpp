/* The announced data as the participant's security matching reads it.
 * See RemoteParticipantSecurityView.h. */
#include "disc/builtin/RemoteParticipantSecurityView.h"

#include <string.h>

#include "disc/builtin/ParticipantBuiltinData.h"
#include "pres/participant/RemoteParticipantSecurityMatching.h"

namespace {

bool rpsvHasToken(const DISCBuiltinDataHolder &token) noexcept
{
    return token.classId != nullptr || token.properties.length > 0 || token.binaryProperties.length > 0;
}

PRESRemoteParticipantSecurityView rpsvViewOf(const PRESParticipantParameter *data) noexcept
{
    PRESRemoteParticipantSecurityView view;
    PRESParticipantParameter_toSecurityView(&view, data);
    return view;
}

} // namespace

void PRESParticipantParameter_toSecurityView(struct PRESRemoteParticipantSecurityView *view,
                                             const struct PRESParticipantParameter *data) noexcept
{
    memset(view, 0, sizeof(*view));
    view->vendorId = data->vendorId;
    view->productVersion = data->productVersion;
    view->protectionInfo.bitmask = data->securityProtectionInfo.bitmask;
    view->protectionInfo.pluginBitmask = data->securityProtectionInfo.pluginBitmask;
    view->vendorProtectionBitmask = data->securityVendorProtectionInfo.bitmask;
    view->vendorBuiltinEndpoints = data->vendorBuiltinEndpointMask;
    view->extendedBuiltinEndpoints = data->builtinEndpointExMask;
    view->hasIdentityToken = rpsvHasToken(data->securityTokens.identityToken) ? 1 : 0;
    view->algorithmInfo = data->securityAlgorithmInfo;
}

int32_t PRESParticipant_checkSecurityInfoMatching(struct PRESParticipant *participant,
                                                  const struct PRESParticipantParameter *remoteData,
                                                  const struct MIGRtpsGuidPrefix *prefix,
                                                  struct VRAKWorker *worker) noexcept
{
    const PRESRemoteParticipantSecurityView view = rpsvViewOf(remoteData);
    return PRESParticipant_checkSecurityInfoMatchingOfView(participant, &view, prefix, worker);
}

int32_t
PRESParticipant_checkVendorParticipantSecurityProtectionInfoMatching(struct PRESParticipant *participant,
                                                                     const struct PRESParticipantParameter *remoteData,
                                                                     struct VRAKWorker *worker) noexcept
{
    const PRESRemoteParticipantSecurityView view = rpsvViewOf(remoteData);
    return PRESParticipant_checkVendorProtectionOfView(participant, &view, worker);
}

int32_t PRESParticipant_checkVendorChannelProtection(struct PRESParticipant *participant,
                                                     const struct PRESParticipantParameter *remoteData, uint32_t b1,
                                                     uint32_t b2, uint32_t b3) noexcept
{
    const PRESRemoteParticipantSecurityView view = rpsvViewOf(remoteData);
    return PRESParticipant_checkVendorChannelProtectionOfView(participant, &view, b1, b2, b3);
}
