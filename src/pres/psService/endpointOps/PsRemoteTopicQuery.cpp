/* Remote topic queries and the passes of their publication
 * (PsRemoteTopicQuery.h).
 *
 * The table's records are changed only with the table locked through the
 * worker's cursor on "pres remote topicQuery"; every operation finishes its
 * cursor before it returns. The pass works on the list its caller hands it
 * and holds nothing of its own. */
#include "pres/psService/endpointOps/PsRemoteTopicQuery.h"

#include <string.h>

#include "pres/common/ReturnCode.h"
#include "pres/common/CommonLogTemplates.h"
#include "pres/psService/records/PsService_impl.h"
#include "vrak/table/Cursor.h"

using namespace zeph::pres::detail;

namespace {

const char *const kRtqAssert = "PRESPsService_assertRemoteTopicQuery";
const char *const kRtqRemove = "PRESPsService_removeRemoteTopicQuery";
const char *const kRtqPass = "PRESPsWriter_publishActiveTopicQueries";

bool isZero(const MIGRtpsGuid &guid) noexcept
{
    return guid.hostId == 0 && guid.appId == 0 && guid.instanceId == 0 && guid.objectId == 0;
}

VRAKCursor *startTable(PRESPsService *service, const char *method, VRAKWorker *worker) noexcept
{
    return startServiceCursor(service, PRES_PS_SERVICE_TABLE_REMOTE_TOPIC_QUERY, 0, true, method, worker);
}

/* Fills the new record's RW area; false (logged) when the selection cannot
 * be copied. */
bool fillNewRecord(PRESPsServiceRemoteTopicQueryRW *rw, const PRESTopicQuerySelection *selection, int64_t dispatchStamp,
                   VRAKWorker *worker) noexcept
{
    PRESTopicQuerySelection_initialize(&rw->selection);
    if (!PRESTopicQuerySelection_copy(&rw->selection, selection)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, kRtqAssert, ORX_LOG_ANY_FAILURE_s, "copy query selection");
        return false;
    }
    rw->dispatchStamp = dispatchStamp;
    rw->state = PRES_REMOTE_TOPIC_QUERY_STATE_NOT_DISPATCHED;
    return true;
}

/* ---- Pass steps ---- */

struct PassLists {
    VRAKInlineList working, waiting, idle;
};

PRESTopicQueryPassEntry *entryOf(VRAKInlineListNode *node) noexcept
{
    return reinterpret_cast<PRESTopicQueryPassEntry *>(node);
}

/* Moves the first n entries of from to the back of to, in order. */
void moveFront(VRAKInlineList *to, VRAKInlineList *from, int32_t n) noexcept
{
    for (int32_t i = 0; i < n; ++i) {
        VRAKInlineListNode *node = VRAKInlineList_getFirst(from);
        if (node == nullptr) return;
        VRAKInlineList_removeNodeEA(from, node);
        VRAKInlineList_addNodeToBackEA(to, node);
    }
}

/* One round over the working list with share samples each; false when a
 * publish failed (the entry stays in the working list). */
bool runRound(const PRESTopicQueryPass *pass, PassLists &lists, int32_t share, int32_t *sent) noexcept
{
    VRAKInlineListNode *node = VRAKInlineList_getFirst(&lists.working);
    while (node != nullptr) {
        VRAKInlineListNode *next = VRAKInlineListNode_getNext(node);
        PRESTopicQueryPassEntry *entry = entryOf(node);
        int32_t published = 0, more = 0;
        if (!pass->publish(pass->context, entry, share, &published, &more)) return false;
        *sent += published;
        if (more) {
            if (share < 0 || published < share) {
                VRAKInlineList_removeNodeEA(&lists.working, node);
                VRAKInlineList_addNodeToBackEA(&lists.waiting, node);
            }
        } else if (entry->continuous) {
            VRAKInlineList_removeNodeEA(&lists.working, node);
            VRAKInlineList_addNodeToBackEA(&lists.idle, node);
        } else {
            VRAKInlineList_removeNodeEA(&lists.working, node);
            pass->remove(pass->context, entry);
        }
        node = next;
    }
    return true;
}

} // namespace

void PRESPsService_remoteTopicQueryTableRecordFinalize(void *, const void *, const void *, void *readWriteArea,
                                                       VRAKWorker *) noexcept
{
    if (readWriteArea == nullptr) return;
    PRESTopicQuerySelection_finalize(&static_cast<PRESPsServiceRemoteTopicQueryRW *>(readWriteArea)->selection);
}

int32_t PRESTopicQueryRequest_check(const PRESTopicQueryRequest *request,
                                    const MIGRtpsGuidPrefix *sourcePrefix) noexcept
{
    const PRESTopicQuerySelection &s = request->selection;
    if (s.kind != PRES_TOPIC_QUERY_SELECTION_KIND_HISTORY_SNAPSHOT &&
        s.kind != PRES_TOPIC_QUERY_SELECTION_KIND_CONTINUOUS) {
        return PRES_TOPIC_QUERY_REQUEST_MALFORMED;
    }
    if (s.filterParameters.length > s.filterParameters.maximum ||
        !PRESSequenceString_isWellFormed(&s.filterParameters) || isZero(request->topicQueryGuid)) {
        return PRES_TOPIC_QUERY_REQUEST_MALFORMED;
    }
    if (sourcePrefix == nullptr || !samePrefix(request->readerGuid, *sourcePrefix)) {
        return PRES_TOPIC_QUERY_REQUEST_IMPERSONATED;
    }
    return PRES_TOPIC_QUERY_REQUEST_ACCEPTED;
}

int32_t PRESPsService_assertRemoteTopicQuery(PRESPsService *service, PRESReturnCode_t *failReason,
                                             VRAKWeakReference *reference, int32_t *alreadyExisted,
                                             const PRESTopicQuerySelection *selection,
                                             const MIGRtpsGuid *topicQueryGuid, const MIGRtpsGuid *readerGuid,
                                             const uint8_t requestInstanceHandle[24], int64_t dispatchStamp,
                                             VRAKWorker *worker) noexcept
{
    if (failReason != nullptr) *failReason = PRES_RETURN_ERROR;
    if (alreadyExisted != nullptr) *alreadyExisted = 0;
    VRAKCursor *cursor = startTable(service, kRtqAssert, worker);
    if (cursor == nullptr) return 0;
    int32_t ok = 0;
    const int32_t maximal = service->core.property.remoteTopicQuery.maximal;
    PRESPsServiceRemoteTopicQueryRO ro = {};
    int32_t exists = 0;
    PRESPsServiceRemoteTopicQueryRW *rw = nullptr;
    if (maximal >= 0 && VRAKCursor_getTableRecordCountFnc(cursor) >= maximal &&
        !VRAKCursor_gotoKeyEqual(cursor, nullptr, topicQueryGuid)) {
        if (failReason != nullptr) *failReason = PRES_RETURN_OUT_OF_RESOURCES;
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, kRtqAssert, PRES_LOG_EXCEED_MAXIMUM_COUNT_sd,
                              PRES_PS_SERVICE_REMOTE_TOPIC_QUERY_TABLE, maximal);
        goto done;
    }
    ro.readerGuid = *readerGuid;
    memcpy(ro.requestInstanceHandle, requestInstanceHandle, sizeof(ro.requestInstanceHandle));
    rw = static_cast<PRESPsServiceRemoteTopicQueryRW *>(
        VRAKCursor_assertAndModifyReadWriteArea(cursor, nullptr, &exists, reference, topicQueryGuid, &ro, nullptr));
    if (rw == nullptr) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, kRtqAssert, ORX_LOG_ASSERT_FAILURE_s,
                              PRES_PS_SERVICE_REMOTE_TOPIC_QUERY_TABLE);
        goto done;
    }
    if (exists) {
        PRESPsServiceCore_log(ORX_LOG_BIT_LOCAL, worker, kRtqAssert, ORX_LOG_ANY_s,
                              "unexpected TopicQuery with already existing GUID received");
        if (alreadyExisted != nullptr) *alreadyExisted = 1;
        VRAKCursor_finishReadWriteArea(cursor);
        ok = 1;
        goto done;
    }
    if (!fillNewRecord(rw, selection, dispatchStamp, worker)) {
        VRAKCursor_finishReadWriteArea(cursor);
        (void)VRAKCursor_removeRecord(cursor, nullptr, nullptr);
        goto done;
    }
    VRAKCursor_finishReadWriteArea(cursor);
    ok = 1;
done:
    if (ok && failReason != nullptr) *failReason = PRES_RETURN_OK;
    VRAKCursor_finish(cursor);
    return ok;
}

int32_t PRESPsService_removeRemoteTopicQuery(PRESPsService *service, int32_t *found, const MIGRtpsGuid *topicQueryGuid,
                                             const MIGRtpsGuidPrefix *senderPrefix, VRAKWorker *worker) noexcept
{
    *found = 0;
    VRAKCursor *cursor = startTable(service, kRtqRemove, worker);
    if (cursor == nullptr) return 0;
    int32_t ok = 1;
    if (!VRAKCursor_gotoKeyEqual(cursor, nullptr, topicQueryGuid)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_REMOTE, worker, kRtqRemove, ORX_LOG_ANY_s,
                              "TopicQuery does not exist. It's possible that the TopicQuery was cancelled before it "
                              "could be serviced");
    } else {
        const auto *ro = static_cast<const PRESPsServiceRemoteTopicQueryRO *>(VRAKCursor_getReadOnlyAreaFnc(cursor));
        if (senderPrefix != nullptr && (ro == nullptr || !samePrefix(ro->readerGuid, *senderPrefix))) {
            PRESPsServiceCore_log(ORX_LOG_BIT_REMOTE, worker, kRtqRemove, ORX_LOG_ANY_s,
                                  "TopicQuery cancellation refused: its reader is not the sender's");
        } else if (!VRAKCursor_removeRecord(cursor, nullptr, nullptr)) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, kRtqRemove, ORX_LOG_DESTRUCTION_FAILURE_s,
                                  PRES_PS_SERVICE_REMOTE_TOPIC_QUERY_TABLE);
            ok = 0;
        } else {
            *found = 1;
        }
    }
    VRAKCursor_finish(cursor);
    return ok;
}

int32_t PRESPsWriter_runTopicQueryPass(const PRESTopicQueryPass *pass, int32_t *more, int32_t *sent) noexcept
{
    *sent = 0;
    int32_t n = VRAKInlineList_getSize(pass->activeList);
    if (pass->perPassLimit > 0 && pass->perPassLimit < n) n = pass->perPassLimit;
    if (n == 0) return 1;
    PassLists lists;
    VRAKInlineList_init(&lists.working);
    VRAKInlineList_init(&lists.waiting);
    VRAKInlineList_init(&lists.idle);
    moveFront(&lists.working, pass->activeList, n);
    const int32_t budget = pass->samplesPerPeriod;
    bool ok = true;
    while (ok && VRAKInlineList_getSize(&lists.working) > 0 && (budget < 0 || *sent < budget)) {
        int32_t share = -1;
        if (budget >= 0) {
            share = (budget - *sent) / VRAKInlineList_getSize(&lists.working);
            if (share < 1) share = 1;
        }
        ok = runRound(pass, lists, share, sent);
    }
    if (!ok)
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, nullptr, kRtqPass, ORX_LOG_ANY_FAILURE_s,
                              "publish active topic queries");
    *more = (VRAKInlineList_getSize(&lists.working) > 0 || VRAKInlineList_getSize(&lists.waiting) > 0 ||
             VRAKInlineList_getSize(pass->activeList) > 0)
                ? 1
                : 0;
    /* Served queries queue up behind the ones that waited. */
    moveFront(pass->activeList, &lists.waiting, VRAKInlineList_getSize(&lists.waiting));
    moveFront(pass->activeList, &lists.idle, VRAKInlineList_getSize(&lists.idle));
    moveFront(pass->activeList, &lists.working, VRAKInlineList_getSize(&lists.working));
    return ok ? 1 : 0;
}
