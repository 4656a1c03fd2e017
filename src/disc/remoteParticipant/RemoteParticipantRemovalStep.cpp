/* Removal and unregistration of one remote participant; see
 * RemoteParticipantRemovalStep.h. */
#include "disc/remoteParticipant/RemoteParticipantRemovalStep.h"

#include "disc/remoteParticipant/RemoteParticipantAssertSupport.h"

#include <string.h>

#include "log/common/LogTemplates.h"
#include "pres/PresLog.h"
#include "pres/liveliness/InterParticipantChannel.h"
#include "pres/participant/Participant.h"
#include "pres/participant/ParticipantEvents.h"
#include "pres/participant/ParticipantService.h"
#include "pres/participant/RemoteParticipantLease.h"
#include "pres/participant/RemoteParticipantRecord.h"
#include "pres/participant/RemoteParticipantSecurityEvents.h"
#include "vrak/table/Cursor.h"
#include "vrak/worker/Worker.h"

namespace zeph::disc::detail {
namespace {

const char *const RRS_REMOVE = "PRESParticipant_removeRemoteParticipant";
const char *const RRS_UNREGISTER = "PRESParticipant_unregisterRemoteParticipant";

VRAKCursor *rrsStart(PRESParticipant *participant, const char *method, VRAKWorker *worker) noexcept
{
    return startCursor(participant->remoteParticipantCursor, "remoteParticipant", method, worker);
}

/* The record's security references, or NOT_FOUND. */
PRESReturnCode_t rrsSecurityOf(PRESParticipant *participant, const MIGRtpsGuidPrefix *prefix,
                               VRAKWeakReference security[2], VRAKWorker *worker) noexcept
{
    VRAKCursor *cursor = rrsStart(participant, RRS_REMOVE, worker);
    if (cursor == nullptr) return PRES_RETURN_ERROR;
    PRESReturnCode_t code = PRES_RETURN_NOT_FOUND;
    if (VRAKCursor_gotoKeyEqual(cursor, nullptr, prefix)) {
        auto *rw = static_cast<PRESRemoteParticipantRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
        if (rw == nullptr) {
            PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, worker, RRS_REMOVE,
                              VRAK_LOG_CURSOR_MODIFY_FAILURE_s, "remoteParticipant");
            code = PRES_RETURN_ERROR;
        } else {
            security[0] = rw->mainSecurity;
            security[1] = rw->reauthenticationSecurity;
            VRAKCursor_finishReadWriteArea(cursor);
            code = PRES_RETURN_OK;
        }
    }
    VRAKCursor_finish(cursor);
    return code;
}

bool rrsDeleteRecord(PRESParticipant *participant, const MIGRtpsGuidPrefix *prefix, VRAKWorker *worker) noexcept
{
    VRAKCursor *cursor = rrsStart(participant, RRS_REMOVE, worker);
    if (cursor == nullptr) return false;
    bool ok = VRAKCursor_lockTable(cursor, nullptr) != 0;
    if (ok && VRAKCursor_gotoKeyEqual(cursor, nullptr, prefix)) {
        ok = VRAKCursor_removeRecord(cursor, nullptr, nullptr) != 0;
    }
    VRAKCursor_finish(cursor);
    if (!ok) {
        PRESLog_workerParamMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, worker, RRS_REMOVE,
                               ORX_LOG_FAILED_TO_DELETE_TEMPLATE,
                               "Remote %s (GUID: 0x%08X,0x%08X,0x%08X) record from \"%s\" table.", "DP", prefix->hostId,
                               prefix->appId, prefix->instanceId, "remoteParticipant");
    }
    return ok;
}

/* The teardown when no component removal is installed. Every step is
 * tried; the record goes last. */
PRESReturnCode_t rrsMinimalRemoval(PRESParticipant *participant, const MIGRtpsGuidPrefix *prefix,
                                   VRAKWorker *worker) noexcept
{
    VRAKWeakReference security[2];
    memset(security, 0, sizeof(security));
    const PRESReturnCode_t found = rrsSecurityOf(participant, prefix, security, worker);
    if (found != PRES_RETURN_OK) return found;
    bool ok = true;
    const MIGRtpsGuid all = {prefix->hostId, prefix->appId, prefix->instanceId, 0};
    if (participant->service != nullptr &&
        !PRESParticipant_removeRemoteEndpointsFromService(participant, &all, 1, 0, worker)) {
        ok = false;
    }
    auto *liveliness = static_cast<PRESInterParticipant *>(participant->participantChannels[0]);
    if (liveliness != nullptr && !PRESInterParticipant_removeRemoteParticipant(liveliness, prefix, worker)) ok = false;
    for (VRAKWeakReference &reference : security) {
        if (reference.manager != nullptr &&
            !PRESParticipant_postRemoveRemoteParticipantSecurityEvent(participant, &reference, worker)) {
            ok = false;
        }
    }
    if (!rrsDeleteRecord(participant, prefix, worker)) ok = false;
    return ok ? PRES_RETURN_OK : PRES_RETURN_ERROR;
}

} // namespace

PRESReturnCode_t removeRemoteParticipant(PRESParticipant *participant, const MIGRtpsGuidPrefix *prefix,
                                         VRAKWorker *worker) noexcept
{
    const PRESParticipantRemoteOperations *operations = participant->remoteOperations;
    if (operations != nullptr && operations->removeRemoteParticipant != nullptr) {
        return (PRESReturnCode_t)operations->removeRemoteParticipant(participant, prefix, worker);
    }
    return rrsMinimalRemoval(participant, prefix, worker);
}

PRESReturnCode_t unregisterRemoteParticipant(PRESParticipant *participant, const MIGRtpsGuidPrefix *prefix,
                                             VRAKWorker *worker) noexcept
{
    VRAKCursor *cursor = rrsStart(participant, RRS_UNREGISTER, worker);
    if (cursor == nullptr) return PRES_RETURN_ERROR;
    PRESReturnCode_t code = PRES_RETURN_NOT_FOUND;
    bool expired = false;
    if (VRAKCursor_gotoKeyEqual(cursor, nullptr, prefix)) {
        auto *rw = static_cast<PRESRemoteParticipantRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
        if (rw == nullptr) {
            PRESLog_workerMsg(ORX_LOG_BIT_ERROR, PRES_SUBMODULE_MASK_PARTICIPANT, worker, RRS_UNREGISTER,
                              VRAK_LOG_CURSOR_MODIFY_FAILURE_s, "remoteParticipant");
            code = PRES_RETURN_ERROR;
        } else {
            rw->unregistered = 1;
            expired = PRESParticipant_isRemoteParticipantLeaseExpired(participant, &rw->autoLivelinessTs,
                                                                      &rw->announced.leaseDuration) != 0;
            VRAKCursor_finishReadWriteArea(cursor);
            code = PRES_RETURN_OK;
        }
    }
    VRAKCursor_finish(cursor);
    if (code != PRES_RETURN_OK || !expired || participant->property.remoteParticipantLivelinessCheck == 0) return code;
    return removeRemoteParticipant(participant, prefix, worker);
}

} // namespace zeph::disc::detail
