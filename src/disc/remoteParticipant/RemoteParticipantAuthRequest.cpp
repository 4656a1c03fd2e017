/* Authentication requests of remote participants that completed
 * authentication: a second, re-authentication security state is started
 * and, when the plug-ins complete authentication and authorization at
 * once, the participant is authorized again without a handshake. See
 * RemoteParticipantHandshake.h.
 *
 * One call holds the participant exclusive area throughout; the remote
 * record stays open on the worker's first remote cursor while the new
 * security state is made (which uses the worker's second security cursor);
 * the main security record is only read. Admission is posted to the
 * participant's event thread (it enters discovery's tables, below the
 * participant's area).
 */
#include <string.h>

#include "disc/builtin/ParticipantBuiltinData.h"
#include "disc/builtin/RemoteParticipantParameterCopy.h"
#include "disc/builtin/RemoteParticipantSecurityView.h"
#include "disc/remoteParticipant/RemoteParticipantAssertSupport.h"
#include "disc/remoteParticipant/RemoteParticipantHandshake.h"
#include "disc/remoteParticipant/RemoteParticipant_impl.h"
#include "log/common/LogTemplates.h"
#include "pres/PresLog.h"
#include "pres/participant/Participant.h"
#include "pres/participant/ParticipantEvents.h"
#include "pres/participant/RemoteParticipantInitialSecurityState.h"
#include "pres/participant/RemoteParticipantRecord.h"
#include "pres/participant/RemoteParticipantSecurityFinalize.h"
#include "pres/security/SampleHashList.h"
#include "pres/securityChannel/SecurityChannel.h"
#include "vrak/table/Cursor.h"
#include "vrak/worker/Worker.h"

namespace {

const char *const AR_METHOD = "PRESParticipant_processAuthRequest";

#define AR_GUID "(GUID: 0x%08X,0x%08X,0x%08X:0x%08X)"
#define AR_GUID_ARGS(p) (p).hostId, (p).appId, (p).instanceId, 0x000001C1u

#define ArLog(LEVEL, WORKER, TMPL, FORMAT, ...)                                                                        \
    PRESLog_workerParamMsg((LEVEL), PRES_SUBMODULE_MASK_PARTICIPANT, (WORKER), AR_METHOD, (TMPL), (FORMAT),            \
                           ##__VA_ARGS__)

struct ArCall {
    PRESParticipant *participant;
    const PRESParticipantReceivedSecurityMessage *message;
    VRAKWorker *worker;
    MIGRtpsGuidPrefix prefix;
    VRAKCursor *remoteCursor;
    PRESRemoteParticipantRW *rw;
    VRAKWeakReference remoteRecord;
    bool authorizeNow;
};

void arClose(ArCall &c) noexcept
{
    if (c.rw != nullptr) VRAKCursor_finishReadWriteArea(c.remoteCursor);
    if (c.remoteCursor != nullptr) VRAKCursor_finish(c.remoteCursor);
    c.rw = nullptr;
    c.remoteCursor = nullptr;
}

/* The state of a security record, or -1 when it cannot be read. */
int32_t arStateOf(ArCall &c, const VRAKWeakReference &reference) noexcept
{
    VRAKCursor *cursor = zeph::disc::detail::startCursor(c.participant->remoteParticipantSecurityCursor,
                                                         zeph::disc::detail::SECURITY_TABLE, AR_METHOD, c.worker);
    if (cursor == nullptr) return -1;
    PRESRemoteParticipantSecurityRW rw;
    int32_t state = -1;
    if (VRAKCursor_gotoWeakReference(cursor, nullptr, &reference) &&
        VRAKCursor_copyReadWriteArea(cursor, nullptr, &rw, (int32_t)sizeof(rw), 0, 0)) {
        state = rw.state;
    } else {
        PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, c.worker, AR_METHOD,
                          VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s, zeph::disc::detail::SECURITY_TABLE);
    }
    VRAKCursor_finish(cursor);
    return state;
}

/* Steps 1 to 5: the remote is known, the request is new, and the remote
 * completed authentication with no re-authentication under way. */
bool arAccepts(ArCall &c) noexcept
{
    c.remoteCursor = zeph::disc::detail::startCursor(c.participant->remoteParticipantCursor,
                                                     zeph::disc::detail::REMOTE_TABLE, AR_METHOD, c.worker);
    if (c.remoteCursor == nullptr) return false;
    if (!VRAKCursor_gotoKeyEqual(c.remoteCursor, nullptr, &c.prefix)) {
        ArLog(ORX_LOG_BIT_REMOTE, c.worker, ORX_LOG_AUTHENTICATION_TEMPLATE,
              "Ignoring handshake received from remote %s (GUID: 0x%08X,0x%08X,0x%08X) no discovery information "
              "available at the moment.",
              "DP", c.prefix.hostId, c.prefix.appId, c.prefix.instanceId);
        return false;
    }
    c.rw = static_cast<PRESRemoteParticipantRW *>(VRAKCursor_modifyReadWriteArea(c.remoteCursor, nullptr));
    if (c.rw == nullptr || !VRAKCursor_getWeakReference(c.remoteCursor, nullptr, &c.remoteRecord)) {
        PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, c.worker, AR_METHOD,
                          VRAK_LOG_CURSOR_MODIFY_FAILURE_s, zeph::disc::detail::REMOTE_TABLE);
        return false;
    }
    int32_t found = 0;
    if (!PRESSampleHashList_assertSampleHash(&c.rw->sampleHashList, &found, c.participant->sampleHashPool,
                                             &c.message->hash)) {
        ArLog(ORX_LOG_BIT_ERROR, c.worker, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "%s",
              "Authentication sample hash to sample hash list.");
        return false;
    }
    if (found || !zeph::disc::detail::validReference(c.rw->mainSecurity) ||
        zeph::disc::detail::validReference(c.rw->reauthenticationSecurity))
        return false;
    const int32_t state = arStateOf(c, c.rw->mainSecurity);
    return state == PRES_REMOTE_PARTICIPANT_AUTHENTICATION_COMPLETED ||
           state == PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED;
}

/* Steps 6 to 12: the re-authentication state, started with the request. */
void arStartReauthentication(ArCall &c, PRESParticipantParameter *data) noexcept
{
    ArLog(ORX_LOG_BIT_REMOTE, c.worker, ORX_LOG_AUTHENTICATION_TEMPLATE,
          "Processing authentication request from remote %s " AR_GUID ".", "DP", AR_GUID_ARGS(c.prefix));
    if (!PRESParticipant_copyRemoteParticipantPropertyFromRw(c.participant, data, c.rw, 1, 1, c.worker)) {
        ArLog(ORX_LOG_BIT_ERROR, c.worker, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s",
              "participant record to remote participant property.");
        return;
    }
    PRESRemoteParticipantSecurityView view;
    memset(&view, 0, sizeof(view));
    PRESParticipantParameter_toSecurityView(&view, data);
    PRESRemoteParticipantSecurityStateRequest request;
    memset(&request, 0, sizeof(request));
    request.prefix = &c.prefix;
    request.reauthentication = 1;
    request.remoteParticipant = c.remoteRecord;
    request.mainRecord = c.remoteRecord;
    request.participantData = data;
    request.identityToken =
        data->securityTokens.identityToken.classId != nullptr ? &data->securityTokens.identityToken : nullptr;
    request.securityView = &view;
    request.properties = &data->property.value;
    request.discoverySampleInfo = &c.rw->discoverySampleSignatures[0];
    request.authRequestToken = c.message->sample;
    request.productInfo.vendorId = data->vendorId;
    request.productInfo.productVersion[0] = (uint8_t)data->productVersion.major;
    request.productInfo.productVersion[1] = (uint8_t)data->productVersion.minor;
    request.productInfo.productVersion[2] = (uint8_t)data->productVersion.release;
    request.productInfo.productVersion[3] = (uint8_t)data->productVersion.revision;
    request.productInfo.protocolVersion = data->protocolVersion;
    request.productInfo.domainId = data->domainId;
    request.productInfo.domainTag = data->domainTag;
    int32_t existed = 0;
    VRAKWeakReference security = {};
    security.slot = 0xFFFFFFFFu;
    const int32_t state = PRESParticipant_getRemoteParticipantInitialSecurityState(c.participant, &security, &existed,
                                                                                   &request, c.worker);
    if (existed) return;
    if (!zeph::disc::detail::validReference(security)) {
        ArLog(ORX_LOG_BIT_ERROR, c.worker, ORX_LOG_FAILED_TO_INITIALIZE_TEMPLATE, "%s", "security secondary state.");
        return;
    }
    c.rw->reauthenticationSecurity = security;
    if (state == PRES_REMOTE_PARTICIPANT_AUTHORIZATION_COMPLETED) {
        c.authorizeNow = true;
    } else if (state != PRES_REMOTE_PARTICIPANT_AUTHENTICATION_IN_PROGRESS) {
        if (!PRESParticipant_removeRemoteParticipantSecurityRecord(c.participant, &c.rw->reauthenticationSecurity,
                                                                   c.worker)) {
            ArLog(ORX_LOG_BIT_REMOTE, c.worker, ORX_LOG_FAILED_TO_REMOVE_TEMPLATE,
                  "Remote secondary %s record from table \"%s\".", "DP", zeph::disc::detail::SECURITY_TABLE);
        }
        memset(&c.rw->reauthenticationSecurity, 0, sizeof(c.rw->reauthenticationSecurity));
        c.rw->reauthenticationSecurity.slot = 0xFFFFFFFFu;
    }
}

/* Admission enters discovery's tables, below the participant's area held
 * here: it is posted to the event thread, which logs its outcome. */
void arAuthorize(ArCall &c) noexcept
{
    if (!PRESParticipant_postRemoteParticipantAdmission(c.participant, &c.prefix, 1, PRES_ADMISSION_AFTER_AUTH_REQUEST,
                                                        c.worker)) {
        ArLog(ORX_LOG_BIT_ERROR, c.worker, ORX_LOG_FAILED_TO_AUTHENTICATE_TEMPLATE,
              "Remote %s " AR_GUID " completed, but authorization failed to complete.", "DP", AR_GUID_ARGS(c.prefix));
    }
}

} // namespace

void PRESParticipant_processAuthRequest(PRESParticipant *participant,
                                        const PRESParticipantReceivedSecurityMessage *message,
                                        VRAKWorker *worker) noexcept
{
    if (!PRESParticipant_checkReceivedSecurityMessage(participant, message, AR_METHOD, worker)) return;
    ArCall c;
    memset(&c, 0, sizeof(c));
    c.participant = participant;
    c.message = message;
    c.worker = worker;
    c.prefix = {message->header->sourceGuid.hostId, message->header->sourceGuid.appId,
                message->header->sourceGuid.instanceId};
    if (!VRAKWorker_enterExclusiveArea(worker, nullptr, participant->exclusiveArea)) {
        PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, worker, AR_METHOD,
                          ORX_LOG_SEMAPHORE_TAKE_FAILURE);
        return;
    }
    PRESParticipantParameter data;
    memset(&data, 0, sizeof(data));
    char partition[256];
    PRESParticipantParameter_setPartitionBuffer(&data, partition);
    if (arAccepts(c)) arStartReauthentication(c, &data);
    arClose(c);
    if (c.authorizeNow) arAuthorize(c);
    if (!VRAKWorker_leaveExclusiveArea(worker, nullptr, participant->exclusiveArea)) {
        ArLog(ORX_LOG_BIT_ERROR, worker, ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE, "%s", "Release semaphore.");
    }
}
