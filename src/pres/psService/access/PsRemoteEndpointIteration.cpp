/* Remote endpoint iteration and the matched-count and registered-instance
 * queries. See PsRemoteEndpointIteration.h.
 *
 * The iteration cursor is the calling worker's first cursor of the remote
 * table; begin locks the table and the caller holds it until end. Each
 * row's RW area is entered only while its state is read.
 */
#include "pres/psService/access/PsRemoteEndpointIteration.h"

#include "pres/psService/localEndpoint/PsEndpointStatus.h"
#include "pres/psService/localEndpoint/PsMatchStatus.h"
#include "pres/psService/localEndpoint/PsReaderAnonymousPurge.h"
#include "pres/psService/records/PsRemoteEndpointRecords.h"
#include "pres/psService/records/PsServiceEntity.h"
#include "pres/psService/records/PsService_impl.h"
#include "pres/psService/localEndpoint/PsWriterStatus.h"
#include "vrak/table/Cursor.h"

using namespace zeph::pres::detail;

namespace {

const uint32_t NOT_FOUND_COUNT = 0xFFFFFFFFu;
/* Kind bytes from 0x80 up are builtin endpoints, never handed out. */
const uint32_t BUILTIN_KIND_BYTE = 0x80u;

struct RemoteTable {
    int32_t table;
    const char *beginMethod;
    const char *nextMethod;
};

const RemoteTable REMOTE_READERS = {PRES_PS_SERVICE_TABLE_REMOTE_READER, "PRESPsService_beginGetRemoteReaders",
                                    "PRESPsService_getNextRemoteReader"};
const RemoteTable REMOTE_WRITERS = {PRES_PS_SERVICE_TABLE_REMOTE_WRITER, "PRESPsService_beginGetRemoteWriters",
                                    "PRESPsService_getNextRemoteWriter"};

int32_t beginRemote(PRESPsService *service, const RemoteTable &t, VRAKCursor **cursor, int32_t *count,
                    VRAKWorker *worker) noexcept
{
    if (cursor == nullptr) return 0;
    *cursor = nullptr;
    VRAKCursor *started = startServiceCursor(service, t.table, 0, true, t.beginMethod, worker);
    if (started == nullptr) return 0;
    VRAKCursor_gotoTopFnc(started);
    if (count != nullptr) *count = VRAKCursor_getTableRecordCountFnc(started);
    *cursor = started;
    return 1;
}

bool ownParticipant(const PRESPsService *service, const MIGRtpsGuid &guid) noexcept
{
    const MIGRtpsGuid &own = service->core.participant->guid;
    return guid.hostId == own.hostId && guid.appId == own.appId && guid.instanceId == own.instanceId;
}

/* Reads the current row: 1 handed out, 0 skipped, -1 its area failed. */
int32_t offerRow(PRESPsService *service, const RemoteTable &t, VRAKCursor *cursor, bool includeOwn,
                 PRESInstanceHandle *handle, VRAKWorker *worker) noexcept
{
    const auto *guid = static_cast<const MIGRtpsGuid *>(VRAKCursor_getKeyFnc(cursor));
    if (guid == nullptr) return 0;
    if (!includeOwn && ownParticipant(service, *guid)) return 0;
    const auto *rw =
        static_cast<const PRESPsServiceRemoteEndpointRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
    if (rw == nullptr) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, t.nextMethod,
                                   ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE, "\"%s\" table\n",
                                   PS_SERVICE_TABLE_NAMES[t.table]);
        return -1;
    }
    const bool offered = rw->state == 1 && (guid->objectId & 0xFFu) < BUILTIN_KIND_BYTE;
    if (offered && handle != nullptr) PRESInstanceHandle_fromRemoteGuid(handle, guid);
    VRAKCursor_finishReadWriteArea(cursor);
    return offered ? 1 : 0;
}

int32_t nextRemote(PRESPsService *service, const RemoteTable &t, PRESReturnCode_t *failReason, int32_t includeOwn,
                   VRAKCursor *cursor, PRESInstanceHandle *handle, VRAKWorker *worker) noexcept
{
    if (failReason != nullptr) *failReason = PRES_RETURN_ERROR;
    if (service == nullptr || cursor == nullptr) return 0;
    if ((cursor->state & VRAK_CURSOR_STATE_POSITIONED) == 0u) VRAKCursor_gotoTopFnc(cursor);
    while (VRAKCursor_gotoNextFnc(cursor)) {
        const int32_t offered = offerRow(service, t, cursor, includeOwn != 0, handle, worker);
        if (offered < 0) return 0;
        if (offered > 0) {
            if (failReason != nullptr) *failReason = PRES_RETURN_OK;
            return 1;
        }
    }
    if (failReason != nullptr) *failReason = PRES_RETURN_OK;
    return 0;
}

} // namespace

uint32_t PRESPsService_getMatchedEndpointCountByOid(struct PRESPsService *service, uint32_t objectId,
                                                    struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsReaderWriter_getMatchedEndpointCount";
    const int32_t endpointClass = PRESPsService_endpointClassOfObjectId(objectId);
    if (endpointClass == PRES_PS_ENDPOINT_CLASS_READER) {
        PRESPsReader *reader = PRESPsService_findLocalReaderByObjectId(service, objectId, worker);
        if (reader == nullptr) return NOT_FOUND_COUNT;
        PRESSubscriptionMatchStatus status{};
        if (!PRESPsReader_getSubscriptionMatchStatus(reader, &status, 0, worker)) {
            PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                       "subscription match status");
            return NOT_FOUND_COUNT;
        }
        return static_cast<uint32_t>(status.current_count);
    }
    if (endpointClass == PRES_PS_ENDPOINT_CLASS_WRITER) {
        PRESPsWriter *writer = PRESPsService_findLocalWriterByObjectId(service, objectId, worker);
        if (writer == nullptr) return NOT_FOUND_COUNT;
        PRESPublicationMatchStatus status{};
        if (!PRESPsWriter_getPublicationMatchStatus(writer, &status, 0, worker)) {
            PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                       "publication match status");
            return NOT_FOUND_COUNT;
        }
        return static_cast<uint32_t>(status.current_count);
    }
    return NOT_FOUND_COUNT;
}

int32_t PRESPsService_isInstanceRegisteredToReader(struct PRESPsService *service,
                                                   const struct PRESInstanceHandle *handle, uint32_t objectId,
                                                   struct VRAKWorker *worker) noexcept
{
    if (handle == nullptr || PRESPsService_endpointClassOfObjectId(objectId) != PRES_PS_ENDPOINT_CLASS_READER) return 0;
    PRESPsReader *reader = PRESPsService_findLocalReaderByObjectId(service, objectId, worker);
    return reader != nullptr ? PRESPsReader_isInstanceRegistered(reader, handle, worker) : 0;
}

int32_t PRESPsService_beginGetRemoteReaders(struct PRESPsService *service, struct VRAKCursor **cursor, int32_t *count,
                                            struct VRAKWorker *worker) noexcept
{
    return beginRemote(service, REMOTE_READERS, cursor, count, worker);
}

int32_t PRESPsService_beginGetRemoteWriters(struct PRESPsService *service, struct VRAKCursor **cursor, int32_t *count,
                                            struct VRAKWorker *worker) noexcept
{
    return beginRemote(service, REMOTE_WRITERS, cursor, count, worker);
}

int32_t PRESPsService_getNextRemoteReader(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                          int32_t includeOwnParticipant, struct VRAKCursor *cursor,
                                          struct PRESInstanceHandle *handle, struct VRAKWorker *worker) noexcept
{
    return nextRemote(service, REMOTE_READERS, failReason, includeOwnParticipant, cursor, handle, worker);
}

int32_t PRESPsService_getNextRemoteWriter(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                          int32_t includeOwnParticipant, struct VRAKCursor *cursor,
                                          struct PRESInstanceHandle *handle, struct VRAKWorker *worker) noexcept
{
    return nextRemote(service, REMOTE_WRITERS, failReason, includeOwnParticipant, cursor, handle, worker);
}

int32_t PRESPsService_endGetRemoteReaders(struct PRESPsService *, struct VRAKCursor *cursor) noexcept
{
    if (cursor != nullptr) VRAKCursor_finish(cursor);
    return 1;
}

int32_t PRESPsService_endGetRemoteWriters(struct PRESPsService *service, struct VRAKCursor *cursor) noexcept
{
    return PRESPsService_endGetRemoteReaders(service, cursor);
}
