/* The writer information of virtual heartbeats (PsWriterInfoList.h).
 *
 * Records: the writer row of "pres psWriter" (the cookie's, on the worker's
 * first writer cursor, which the protocol writer's own path may hold
 * already: the area counts entries) and, with GROUP access scope, every
 * writer row of the publisher on the second writer cursor. A publisher's
 * writers share its area, so the publisher's list storage is only ever
 * touched with that area held.
 *
 * The list is reset as a record rather than emptied node by node: a node
 * is the writer information of a history session, and the session of a
 * writer destroyed since the last request is gone with its memory, so
 * walking the old list could touch freed nodes. Every node is detached
 * before it is added again. */
#include "pres/psService/events/PsWriterInfoList.h"

#include <string.h>

#include "commend/facade/ProtocolService.h"
#include "mig/rtps/WriterInfoList.h"
#include "pres/psService/records/PsWriterListeners_impl.h"
#include "pres/psService/records/PsWriter_impl.h"
#include "pres/writerHistoryDriver/WriterHistoryDriver.h"
#include "pres/writerHistoryDriver/WriterHistoryDriverAck.h"

namespace detail = zeph::pres::detail;
using detail::WriterAccess;

namespace {

constexpr const char *WIL_METHOD = "PRESPsService_writerSampleListenerOnWriterInfoListRequest";

/* Adds the writer information of one session of a writer's history. */
bool wilAddSession(MIGRtpsWriterInfoList *list, PRESWriterHistoryDriver *driver, int32_t session,
                   VRAKWorker *worker) noexcept
{
    void *info = nullptr;
    if (!PRESWriterHistoryDriver_getWriterInfo(driver, &info, session) || info == nullptr) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, WIL_METHOD, ORX_LOG_ANY_FAILURE_s, "getWriterInfo");
        return false;
    }
    auto *writerInfo = static_cast<MIGRtpsWriterInfo *>(info);
    /* Detached first: it may still name the list of the last request. */
    writerInfo->node.inlineList = nullptr;
    if (!MIGRtpsWriterInfoList_addWriterInfo(list, writerInfo)) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, WIL_METHOD, ORX_LOG_ANY_FAILURE_s, "addWriterInfo");
        return false;
    }
    return true;
}

/* Every session of one enabled writer. */
bool wilAddWriter(MIGRtpsWriterInfoList *list, PRESWriterHistoryDriver *driver, VRAKWorker *worker) noexcept
{
    const int32_t count = PRESWriterHistoryDriver_getSessionCount(driver);
    if (count <= 0) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, WIL_METHOD, ORX_LOG_ANY_FAILURE_s, "getSessionCount");
        return false;
    }
    const int32_t *sessions = PRESWriterHistoryDriver_getSessions(driver);
    if (sessions == nullptr) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, WIL_METHOD, ORX_LOG_ANY_FAILURE_s, "getSessions");
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        if (!wilAddSession(list, driver, sessions[i], worker)) return false;
    }
    return true;
}

/* Every enabled writer of the publisher groupObjectId, on the second
 * writer cursor. */
bool wilAddGroup(PRESPsService *service, MIGRtpsWriterInfoList *list, uint32_t groupObjectId,
                 VRAKWorker *worker) noexcept
{
    detail::GroupWriters writers;
    if (!writers.start(service->writerSecondCursor, groupObjectId, WIL_METHOD, worker)) return false;
    for (int32_t step = writers.next(WIL_METHOD, worker); step != 0; step = writers.next(WIL_METHOD, worker)) {
        if (step < 0) return false;
        const PRESPsServiceWriterRW *rw = writers.access.rw;
        if (rw->entity == nullptr || rw->entity->state != PRES_PS_ENTITY_STATE_ENABLED) continue;
        if (!wilAddWriter(list, rw->writerHistoryDriver, worker)) return false;
    }
    return true;
}

bool wilGroupScope(const PRESPsServiceWriterRW *rw) noexcept
{
    return rw->accessScope == PRES_PS_ACCESS_SCOPE_GROUP && rw->groupSequenceExempt != 1 && rw->entity != nullptr &&
           rw->entity->group != nullptr;
}

} // namespace

int32_t PRESPsService_writerSampleListenerOnWriterInfoListRequest(const struct COMMENDWriterSampleListener *listener,
                                                                  const void *writerCookie,
                                                                  struct MIGRtpsWriterInfoList *listOut,
                                                                  struct VRAKWorker *worker) noexcept
{
    PRESPsService *service = static_cast<PRESPsService *>(listener->userData);
    const detail::WriterCookie cookie = detail::writerCookieOf(writerCookie);
    WriterAccess access;
    if (!detail::openCookieWriter(service, cookie, WIL_METHOD, &access, worker)) return 0;
    PRESPsWriterGroup *group = access.rw->entity->group;
    if (group == nullptr) {
        PSW_LOG(ORX_LOG_BIT_ERROR, worker, WIL_METHOD, ORX_LOG_GET_FAILURE_s, PRES_PS_SERVICE_WRITER_GROUP_TABLE);
        return 0;
    }
    memset(&group->writerInfos, 0, sizeof(group->writerInfos));
    memset(listOut, 0, sizeof(*listOut));
    listOut->writerInfos = &group->writerInfos;
    if (wilGroupScope(access.rw)) {
        const uint32_t groupObjectId = group->guid.objectId;
        access.release(); /* the group walk enters every writer's row in key order */
        return wilAddGroup(service, listOut, groupObjectId, worker) ? 1 : 0;
    }
    return wilAddSession(listOut, access.rw->writerHistoryDriver, cookie.sessionIndex, worker) ? 1 : 0;
}
