/* Each remote participant's share of the remote endpoint tables. See
 * PsRemoteParticipantShare.h.
 *
 * Records: "pres remote participant share" rows (key the GUID prefix, RW
 * PRESPsServiceRemoteParticipantShareRW), owned by the service. The
 * assertion asks admitNewRemoteEndpoint before it makes a row and calls
 * countRemoteShareUse once the row is made; the removal (and an assertion
 * taking its new row out again) calls countRemoteShareGone; the removal of
 * a participant's endpoints as a whole calls dropRemoteShare. Every call
 * runs inside the service's exclusive area (the table's area), starts the
 * table's one cursor handle and finishes it before it returns, so none
 * nests in another.
 *
 * Invariant: for every remote participant, writerCount (readerCount) is
 * the number of its user writers (readers) in the remote tables that took
 * a share; remoteUserWriterCount (remoteUserReaderCount) of the core is
 * the sum over all participants plus the participant's own.
 */
#include <string.h>

#include "pres/participant/Participant.h"
#include "pres/psService/matching/PsRemoteEndpoint.h"
#include "pres/psService/matching/PsRemoteParticipantShare_impl.h"
#include "pres/psService/records/PsServiceEntity_impl.h"
#include "pres/psService/records/PsService_impl.h"
#include "vrak/table/Cursor.h"

using namespace zeph::pres::detail;

namespace {

const char *const ADMIT = "PRESPsService_preAssertRemoteEndpoint";
const char *const SHARE = "PRESPsService_countRemoteParticipantShare";
const char *const GET_SHARE = "PRESPsService_getRemoteParticipantShare";
const int32_t TABLE = PRES_PS_SERVICE_TABLE_REMOTE_PARTICIPANT_SHARE;
const int32_t HANDLE = 0;

bool isWriter(int32_t kind) noexcept { return kind == PRES_PS_REMOTE_KIND_WRITER; }

MIGRtpsGuidPrefix prefixOf(const MIGRtpsGuid &guid) noexcept
{
    return MIGRtpsGuidPrefix{guid.hostId, guid.appId, guid.instanceId};
}

int32_t shareOf(const PRESPsService *service, int32_t kind) noexcept
{
    const PRESPsServiceProperty &p = service->core.property;
    return isWriter(kind) ? p.remoteWriterShare : p.remoteReaderShare;
}

int32_t &countIn(PRESPsServiceRemoteParticipantShareRW *rw, int32_t kind) noexcept
{
    return isWriter(kind) ? rw->writerCount : rw->readerCount;
}

uint64_t &refusedIn(PRESPsServiceRemoteParticipantShareRW *rw, int32_t kind) noexcept
{
    return isWriter(kind) ? rw->refusedWriterCount : rw->refusedReaderCount;
}

/* The share row of prefix, opened: found, or made (zeroed) when make is
 * set. Null when absent and not made, or (logged) when the row cannot be
 * made or opened. The caller's cursor is started. */
PRESPsServiceRemoteParticipantShareRW *openRow(ScopedCursor &c, const MIGRtpsGuidPrefix &prefix, bool make,
                                               VRAKWorker *worker) noexcept
{
    if (!make) {
        if (!VRAKCursor_gotoKeyEqual(c.cursor, nullptr, &prefix)) return nullptr;
        auto *rw = static_cast<PRESPsServiceRemoteParticipantShareRW *>(c.open());
        if (rw == nullptr) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, SHARE, VRAK_LOG_CURSOR_MODIFY_FAILURE_s,
                                  PRES_PS_SERVICE_REMOTE_PARTICIPANT_SHARE_TABLE);
        }
        return rw;
    }
    int32_t existed = 0;
    VRAKWeakReference ref = VRAK_WEAK_REFERENCE_INITIALIZER;
    c.rw = VRAKCursor_assertAndModifyReadWriteArea(c.cursor, nullptr, &existed, &ref, &prefix, nullptr, nullptr);
    auto *rw = static_cast<PRESPsServiceRemoteParticipantShareRW *>(c.rw);
    if (rw == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, SHARE, ORX_LOG_ASSERT_FAILURE_s,
                              PRES_PS_SERVICE_REMOTE_PARTICIPANT_SHARE_TABLE);
        return nullptr;
    }
    if (!existed) memset(rw, 0, sizeof(*rw));
    return rw;
}

/* One line of the service's refusal log when it admits one, telling how
 * many it left out before. */
template <typename Print>
void logRefusal(PRESPsService *service, VRAKWorker *worker, Print print) noexcept
{
    if (!ORXLog_isOn(PRESLog_g_instrumentationMask, PRESLog_g_submoduleMask, ORX_LOG_BIT_WARNING,
                     PRES_SUBMODULE_MASK_PS_SERVICE, worker)) {
        return;
    }
    uint64_t leftOut = 0;
    if (!ORXOsapiRateLimiter_admit(&service->core.remoteLimitRefusalLog, &leftOut)) return;
    if (leftOut > 0) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_WARNING, worker, ADMIT, ORX_LOG_FAILURE_TEMPLATE,
                                   "%llu lines about refused remote endpoints left out", (unsigned long long)leftOut);
    }
    print();
}

/* The refusal of guid, counted in its participant's row (made when
 * absent: the row then remembers the refusal) and logged. */
void refuse(PRESPsService *service, ScopedCursor &c, const MIGRtpsGuid &guid, int32_t kind, int32_t limit, bool byShare,
            VRAKWorker *worker) noexcept
{
    PRESPsServiceRemoteParticipantShareRW *rw = openRow(c, prefixOf(guid), true, worker);
    uint64_t refused = 0;
    if (rw != nullptr) {
        uint64_t &count = refusedIn(rw, kind);
        if (count != UINT64_MAX) ++count;
        refused = count;
    }
    c.close();
    const char *role = isWriter(kind) ? "writer" : "reader";
    logRefusal(service, worker, [&]() noexcept {
        if (!byShare) {
            PRESPsServiceCore_logParam(ORX_LOG_BIT_WARNING, worker, ADMIT, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE,
                                       "maximum remote %s (limit: %d) exceeded", role, limit);
        }
        PRESPsServiceCore_logParam(ORX_LOG_BIT_WARNING, worker, ADMIT, ORX_LOG_OUT_OF_RESOURCES_TEMPLATE,
                                   "remote %s (GUID: 0x%08X,0x%08X,0x%08X:0x%08X) refused: %s (limit: %d); "
                                   "%llu refused for its participant",
                                   role, guid.hostId, guid.appId, guid.instanceId, guid.objectId,
                                   byShare ? "its participant's share is full" : "the service's table is full", limit,
                                   (unsigned long long)refused);
    });
}

} // namespace

namespace zeph::pres::detail {

bool takesRemoteShare(const PRESPsService *service, const MIGRtpsGuid &guid) noexcept
{
    const PRESParticipant *participant = service->core.participant;
    if (!PRESPsService_isUserRemoteEndpoint(guid.objectId)) return false;
    return participant == nullptr || !samePrefix(guid, participant->guid);
}

bool admitNewRemoteEndpoint(PRESPsService *service, const MIGRtpsGuid &guid, int32_t kind, VRAKWorker *worker) noexcept
{
    if (!PRESPsService_isUserRemoteEndpoint(guid.objectId)) return true;
    const PRESPsServiceCore &core = service->core;
    const int32_t limit = isWriter(kind) ? core.property.remoteWriter.maximal : core.property.remoteReader.maximal;
    const int32_t count = isWriter(kind) ? core.remoteUserWriterCount : core.remoteUserReaderCount;
    const bool tableFull = limit >= 0 && count >= limit;
    if (!tableFull && !takesRemoteShare(service, guid)) return true;
    ScopedCursor c;
    if (!c.start(service, TABLE, HANDLE, true, ADMIT, worker)) return false;
    if (tableFull) {
        refuse(service, c, guid, kind, limit, false, worker);
        return false;
    }
    const int32_t share = shareOf(service, kind);
    if (share <= 0) return true;
    /* No row: the participant holds nothing yet. */
    const MIGRtpsGuidPrefix prefix = prefixOf(guid);
    int32_t held = 0;
    if (VRAKCursor_gotoKeyEqual(c.cursor, nullptr, &prefix)) {
        auto *rw = openRow(c, prefix, false, worker);
        if (rw == nullptr) return false;
        held = countIn(rw, kind);
        c.close();
    }
    if (held < share) return true;
    refuse(service, c, guid, kind, share, true, worker);
    return false;
}

bool countRemoteShareUse(PRESPsService *service, const MIGRtpsGuid &guid, int32_t kind, VRAKWorker *worker) noexcept
{
    if (!takesRemoteShare(service, guid)) return true;
    ScopedCursor c;
    if (!c.start(service, TABLE, HANDLE, true, SHARE, worker)) return false;
    PRESPsServiceRemoteParticipantShareRW *rw = openRow(c, prefixOf(guid), true, worker);
    if (rw == nullptr) return false;
    ++countIn(rw, kind);
    return true;
}

void countRemoteShareGone(PRESPsService *service, const MIGRtpsGuid &guid, int32_t kind, VRAKWorker *worker) noexcept
{
    if (!takesRemoteShare(service, guid)) return;
    ScopedCursor c;
    if (!c.start(service, TABLE, HANDLE, true, SHARE, worker)) return;
    PRESPsServiceRemoteParticipantShareRW *rw = openRow(c, prefixOf(guid), false, worker);
    if (rw == nullptr) return;
    int32_t &count = countIn(rw, kind);
    if (count > 0) --count;
    const bool empty =
        rw->writerCount == 0 && rw->readerCount == 0 && rw->refusedWriterCount == 0 && rw->refusedReaderCount == 0;
    c.close();
    if (empty && !VRAKCursor_removeRecord(c.cursor, nullptr, nullptr)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, SHARE, VRAK_LOG_CURSOR_REMOVE_RECORD_FAILURE_s,
                              PRES_PS_SERVICE_REMOTE_PARTICIPANT_SHARE_TABLE);
    }
}

void dropRemoteShare(PRESPsService *service, const MIGRtpsGuid &participant, VRAKWorker *worker) noexcept
{
    ScopedCursor c;
    if (!c.start(service, TABLE, HANDLE, true, SHARE, worker)) return;
    const MIGRtpsGuidPrefix prefix = prefixOf(participant);
    if (!VRAKCursor_gotoKeyEqual(c.cursor, nullptr, &prefix)) return;
    if (!VRAKCursor_removeRecord(c.cursor, nullptr, nullptr)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, SHARE, VRAK_LOG_CURSOR_REMOVE_RECORD_FAILURE_s,
                              PRES_PS_SERVICE_REMOTE_PARTICIPANT_SHARE_TABLE);
    }
}

} // namespace zeph::pres::detail

int32_t PRESPsService_getRemoteParticipantShare(struct PRESPsService *service, PRESReturnCode_t *failReason,
                                                struct PRESPsRemoteParticipantShare *share,
                                                const struct MIGRtpsGuidPrefix *participant,
                                                struct VRAKWorker *worker) noexcept
{
    setReason(failReason, PRES_RETURN_ERROR);
    if (service == nullptr || share == nullptr || participant == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_FATAL, worker, GET_SHARE, ORX_LOG_PRECONDITION_FAILURE);
        return 0;
    }
    memset(share, 0, sizeof(*share));
    share->writerShare = service->core.property.remoteWriterShare;
    share->readerShare = service->core.property.remoteReaderShare;
    VRAKExclusiveArea *ea = service->core.serviceExclusiveArea;
    if (!VRAKWorker_enterExclusiveArea(worker, nullptr, ea)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, GET_SHARE, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "%s",
                                   "tableEa");
        return 0;
    }
    bool ok = false;
    {
        ScopedCursor c;
        if (c.start(service, TABLE, HANDLE, true, GET_SHARE, worker)) {
            ok = true;
            const auto *rw = static_cast<const PRESPsServiceRemoteParticipantShareRW *>(
                VRAKCursor_gotoKeyEqual(c.cursor, nullptr, participant) ? c.open() : nullptr);
            if (rw != nullptr) {
                share->writerCount = rw->writerCount;
                share->readerCount = rw->readerCount;
                share->refusedWriterCount = rw->refusedWriterCount;
                share->refusedReaderCount = rw->refusedReaderCount;
            }
        }
    }
    if (!VRAKWorker_leaveExclusiveArea(worker, nullptr, ea)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, GET_SHARE, ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE, "%s",
                                   "table EA");
        return 0;
    }
    if (ok) setReason(failReason, PRES_RETURN_OK);
    return ok ? 1 : 0;
}
