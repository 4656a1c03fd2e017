/* Access control of remote endpoints. See RemoteEndpointPermissions.h. */
#include "pres/participant/RemoteEndpointPermissions.h"

#include "pres/participant/EndpointSecurityAttributes.h"
#include "pres/participant/Participant_impl.h"
#include "pres/participant/RemoteParticipantRecord.h"
#include "pres/participant/SecurityPluginOperations_impl.h"
#include "vrak/table/Cursor.h"

using zeph::pres::detail::securityCall;

namespace {

const char *const REPM_METHOD = "PRESParticipant_checkRemoteEndpoint";
const char *const REPM_TABLE = "remoteParticipantSecurity";

bool repmPermitted(struct PRESParticipant *participant, int32_t *flags, bool writer, void *permissions,
                   const void *endpointData, struct VRAKWorker *worker) noexcept
{
    const uint32_t f = (uint32_t)*flags;
    return writer ? securityCall(participant, &PRESSecurityPluginOperations::checkRemoteDataWriter, 0, f, permissions,
                                 endpointData, worker) != 0
                  : securityCall(participant, &PRESSecurityPluginOperations::checkRemoteDataReader, 0, f, permissions,
                                 endpointData, worker) != 0;
}

} // namespace

int32_t PRESParticipant_checkRemoteEndpoint(struct PRESParticipant *participant, int32_t *flags,
                                            const struct MIGRtpsGuid *guid, const void *endpointData,
                                            struct VRAKWorker *worker) noexcept
{
    if (PRESParticipant_getSecurityPluginOperations(participant) == nullptr) return 1;
    const bool writer = PRESParticipant_getEndpointSecurityClass(guid->objectId) == PRES_ENDPOINT_SECURITY_CLASS_WRITER;
    const MIGRtpsGuid &local = participant->guid;
    bool permitted = false;
    if (guid->hostId == local.hostId && guid->appId == local.appId && guid->instanceId == local.instanceId) {
        permitted = repmPermitted(participant, flags, writer, participant->security.localPermissionsHandle,
                                  endpointData, worker);
    } else {
        VRAKCursor *cursor = PRESParticipant_startCursor(participant->remoteParticipantSecurityCursor, REPM_TABLE, 0,
                                                         REPM_METHOD, worker);
        if (cursor == nullptr) return 0;
        const PRESRemoteParticipantSecurityKey key = {{guid->hostId, guid->appId, guid->instanceId},
                                                      PRES_REMOTE_PARTICIPANT_SECURITY_KIND_MAIN};
        PRESRemoteParticipantSecurityRW *rw = nullptr;
        if (!VRAKCursor_gotoKeyEqual(cursor, nullptr, &key)) {
            PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, REPM_METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                        "Remote %s (GUID: 0x%08X,0x%08X,0x%08X KIND: %s) record in \"%s\" table.", "DP",
                                        guid->hostId, guid->appId, guid->instanceId, "MAIN", REPM_TABLE);
        } else if ((rw = static_cast<PRESRemoteParticipantSecurityRW *>(
                        VRAKCursor_modifyReadWriteArea(cursor, nullptr))) == nullptr) {
            PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, REPM_METHOD, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE,
                                        "Remote %s (GUID: 0x%08X,0x%08X,0x%08X) key in \"%s\" table.", "DP",
                                        guid->hostId, guid->appId, guid->instanceId, REPM_TABLE);
        } else {
            permitted = repmPermitted(participant, flags, writer, rw->remotePermissionsHandle, endpointData, worker);
            VRAKCursor_finishReadWriteArea(cursor);
        }
        VRAKCursor_finish(cursor);
        if (rw == nullptr) return 0;
    }
    if (!permitted) {
        PRESParticipantLog_paramMsg(ORX_LOG_BIT_ERROR, REPM_METHOD, ORX_LOG_FAILED_TO_VALIDATE_TEMPLATE,
                                    "Remote %s (GUID: 0x%08X,0x%08X,0x%08X:0x%08X) permissions.", writer ? "DW" : "DR",
                                    guid->hostId, guid->appId, guid->instanceId, guid->objectId);
        return 0;
    }
    return 1;
}
