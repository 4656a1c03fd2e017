/* The unicast locator QoS of one remote endpoint, computed from its row
 * (PsRemoteLocators.h). */
#include <string.h>

#include "pres/participant/Participant.h"
#include "pres/participant/ParticipantLiveliness.h"
#include "pres/participant/ParticipantLookup.h"
#include "pres/psService/records/PsRemoteLocators.h"
#include "pres/psService/records/PsService_impl.h"
#include "vrak/database/Database.h"
#include "vrak/table/Cursor.h"

namespace {

const char *const METHOD = "PRESPsService_getRemoteEndpointUnicastLocators";

/* Computes into qos from the row under cursor; false (logged) on failure. */
bool computeFromRow(PRESPsService *service, PRESPsRemoteUnicastLocatorQos *qos, VRAKCursor *cursor,
                    const MIGRtpsGuid &guid, int32_t transportIncompatible, const char *tableName, VRAKWorker *worker)
{
    /* Both tables' rows start with the shared part. */
    const auto *ro = static_cast<const PRESPsServiceRemoteEndpointRO *>(VRAKCursor_getReadOnlyAreaFnc(cursor));
    if (ro == nullptr) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                   "Remote endpoint read-only area from %s table", tableName);
        return false;
    }
    const PRESDataRepresentationQosPolicy representation = ro->dataRepresentationQosPolicy;
    PRESPsRemoteLocatorList announced;
    PRESPsRemoteUnicastLocatorQos computed;
    {
        void *area = VRAKCursor_modifyReadWriteArea(cursor, nullptr);
        if (area == nullptr) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, METHOD, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, tableName);
            return false;
        }
        const auto *rw = static_cast<const PRESPsServiceRemoteEndpointRW *>(area);
        announced = rw->unicastLocator;
        computed = rw->unicastLocatorQos; /* the previous locators */
        VRAKCursor_finishReadWriteArea(cursor);
    }
    PRESParticipant *participant = service->core.participant;
    if (!PRESPsService_computeRemoteEndpointUnicastLocatorQos(
            participant, &computed, &guid, &announced, &representation, transportIncompatible,
            PRES_PS_SHARED_MEMORY_CLASS_ID, &participant->property, worker)) {
        return false;
    }
    *qos = computed;
    return true;
}

} // namespace

int32_t PRESPsService_getRemoteEndpointUnicastLocators(PRESPsService *service, PRESPsRemoteUnicastLocatorQos *qos,
                                                       const MIGRtpsGuid *guid, VRAKWorker *worker) noexcept
{
    PRESParticipant *participant = service->core.participant;
    if (PRESParticipant_isEndpointIgnored(participant, guid, worker)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_INCONSISTENT_FAILURE_TEMPLATE,
                                   "Remote endpoint {0x%08X,0x%08X,0x%08X:0x%08X} is ignored", guid->hostId,
                                   guid->appId, guid->instanceId, guid->objectId);
        return 0;
    }
    const MIGRtpsGuidPrefix prefix = {guid->hostId, guid->appId, guid->instanceId};
    PRESParticipantCompatibilityInfo info{};
    if (!PRESParticipant_getLocalOrRemoteParticipantCompatibilityInfo(participant, &info, &prefix, nullptr, worker)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                   "Shmem transport compatibility");
        return 0;
    }
    int32_t table = 0;
    switch (PRESPsService_remoteEndpointKind(guid->objectId)) {
    case PRES_PS_REMOTE_KIND_READER: table = PRES_PS_SERVICE_TABLE_REMOTE_READER; break;
    case PRES_PS_REMOTE_KIND_WRITER: table = PRES_PS_SERVICE_TABLE_REMOTE_WRITER; break;
    default: return 0;
    }
    const char *tableName = table == PRES_PS_SERVICE_TABLE_REMOTE_READER ? PRES_PS_SERVICE_REMOTE_READER_TABLE
                                                                         : PRES_PS_SERVICE_REMOTE_WRITER_TABLE;
    VRAKCursor *cursor = nullptr;
    if (!VRAKCursorPerWorker_assertAndStartCursorFnc(service->core.cursors[table][0], &cursor, nullptr, worker)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, METHOD, VRAK_LOG_CURSOR_START_FAILURE_s, tableName);
        return 0;
    }
    bool ok = VRAKCursor_gotoKeyEqual(cursor, nullptr, guid) != 0;
    if (!ok) {
        PRESPsServiceCore_log(ORX_LOG_BIT_WARNING, worker, METHOD, VRAK_LOG_CURSOR_GOTO_KEY_FAILURE_s, tableName);
    } else {
        ok = computeFromRow(service, qos, cursor, *guid, info.firstWord != 0 ? 1 : 0, tableName, worker);
    }
    VRAKCursor_finish(cursor);
    return ok ? 1 : 0;
}
