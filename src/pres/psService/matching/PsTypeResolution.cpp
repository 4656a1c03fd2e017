/* Remote endpoints waiting for their TypeObject v2 types (PsTypeResolution.h). */
#include "pres/psService/matching/PsTypeResolution.h"

#include <string.h>

#include "pres/participant/Participant.h"
#include "pres/psService/localEndpoint/PsEndpointConfigListener.h"
#include "pres/psService/matching/PsRemoteEndpoint.h"
#include "pres/psService/records/PsRemoteEndpointRecords.h"
#include "pres/psService/records/PsService_impl.h"
#include "pres/topicType/PendingEndpoints.h"
#include "pres/topicType/TypeResolution.h"
#include "vrak/database/Database.h"
#include "vrak/inlineList/InlineList.h"
#include "vrak/table/Cursor.h"
#include "vrak/worker/Worker.h"

namespace {

const char *const TR_ADD = "PRESPsService_addRemoteEndpointPendingTypeResolutionToType";
const char *const TR_PROCESS_ALL = "PRESPsService_processRemoteEndpointsAfterTypeResolution";
const char *const TR_PROCESS_ONE = "PRESPsService_processRemoteEndpointAfterTypeResolution";
const char *const TR_TYPE_TABLE = "typeObjectV2";

using TrPendingNode = PRESTypeObjectV2RemoteEndpointPendingTypeResolutionNode;

bool trUsable(const VRAKWeakReference &ref) noexcept
{
    return ref.manager != nullptr && ref.slot != VRAK_WEAK_REFERENCE_SLOT_NONE;
}

bool trSameRecord(const VRAKWeakReference &a, const VRAKWeakReference &b) noexcept
{
    return a.manager == b.manager && a.slot == b.slot && a.generation == b.generation;
}

/* Whether the record is resolved; false (logged) when it cannot be read. */
bool trIsResolved(PRESPsService *service, const VRAKWeakReference &ref, bool complete, bool *resolved,
                  VRAKWorker *worker) noexcept
{
    int32_t isResolved = 0;
    if (!PRESTypeObjectV2Table_isTypeResolved(&service->core.participant->typeObjectV2Table, &isResolved, nullptr, &ref,
                                              worker)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, TR_ADD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                   complete ? "isResolved flag from TypeObjectV2 COMPLETE record"
                                            : "isResolved flag from TypeObjectV2 MINIMAL record");
        return false;
    }
    *resolved = isResolved != 0;
    return true;
}

bool trAddNode(PRESPsService *service, TrPendingNode **node, const VRAKWeakReference &ref,
               const VRAKWeakReference *endpointRef, int32_t isReader, bool complete, VRAKWorker *worker) noexcept
{
    if (PRESParticipant_addRemoteEndpointPendingTypeResolutionToRecord(&service->core.participant->typeObjectV2Table,
                                                                       node, &ref, endpointRef, isReader, worker)) {
        return true;
    }
    PRESPsServiceCore_logParam(
        ORX_LOG_BIT_ERROR, worker, TR_ADD, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "%s",
        complete ? "Remote endpoint WR to list of endpoints pending type resolution (COMPLETE record)"
                 : "Remote endpoint WR to list of endpoints pending type resolution (MINIMAL record)");
    return false;
}

/* ---- One row ---- */

/* What the processing of one row needs. */
struct TrRow {
    PRESPsService *service;
    const VRAKWeakReference *typeObjectWR;
    TrPendingNode *node;
    bool complete;
    VRAKCursor *cursor;
    MIGRtpsGuid guid;
    VRAKWorker *worker;
};

/* The row's record reached by the node's reference; false when it is gone
 * (logged at REMOTE level) or the cursor cannot be started (*failed). */
bool trOpenRow(TrRow &r, bool *failed) noexcept
{
    const bool reader = r.node->isReader != 0;
    const int32_t table = reader ? PRES_PS_SERVICE_TABLE_REMOTE_READER : PRES_PS_SERVICE_TABLE_REMOTE_WRITER;
    const char *name = reader ? PRES_PS_SERVICE_REMOTE_READER_TABLE : PRES_PS_SERVICE_REMOTE_WRITER_TABLE;
    *failed = false;
    if (!VRAKCursorPerWorker_assertAndStartCursorFnc(r.service->core.cursors[table][0], &r.cursor, nullptr, r.worker)) {
        PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, r.worker, TR_PROCESS_ONE, VRAK_LOG_CURSOR_START_FAILURE_s, name);
        r.cursor = nullptr;
        *failed = true;
        return false;
    }
    if (!VRAKCursor_gotoWeakReference(r.cursor, nullptr, &r.node->remoteEndpointWR)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_REMOTE, r.worker, TR_PROCESS_ONE, ORX_LOG_FAILED_TO_FIND_TEMPLATE, "%s",
                                   "Remote endpoint already deleted");
        return false;
    }
    return true;
}

/* Whether the row waits for this record: its type is the resolved one and
 * no first-generation TypeObject decides its matching. */
bool trRowWaits(const TrRow &r, const PRESPsServiceRemoteEndpointRO *ro) noexcept
{
    const VRAKWeakReference &resolvedRef = r.complete ? ro->completeTypeObjectV2 : ro->minimalTypeObjectV2;
    return trSameRecord(resolvedRef, *r.typeObjectWR) && !trUsable(ro->typeObjectV1);
}

/* Tells discovery when the row's builtin sample was held back for this
 * resolution, and posts the row's modify event; false (logged) on a
 * failure. */
bool trAnnounce(TrRow &r, const PRESPsServiceRemoteEndpointRO *ro, bool heldBack) noexcept
{
    PRESEndpointConfigListener *listener = PRESPsService_getEndpointConfigListener(r.service);
    if (heldBack && listener != nullptr && listener->onAfterRemoteEndpointTypeResolved != nullptr &&
        !listener->onAfterRemoteEndpointTypeResolved(listener, &r.guid, ro, r.worker)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_WARNING, r.worker, TR_PROCESS_ONE, ORX_LOG_FAILED_TO_PROCESS_TEMPLATE,
                                   "%s", "type resolution in disc plugins");
    }
    PRESPsServiceRemoteEndpointEventPayload payload;
    memset(&payload, 0, sizeof(payload));
    payload.recordRef = r.node->remoteEndpointWR;
    payload.objectId = r.guid.objectId;
    const char *label = "TYPE RESOLVED DP";
    switch (PRESPsService_remoteEndpointKind(r.guid.objectId)) {
    case PRES_PS_REMOTE_KIND_WRITER: label = "TYPE RESOLVED DW"; break;
    case PRES_PS_REMOTE_KIND_READER: label = "TYPE RESOLVED DR"; break;
    default: break;
    }
    if (!PRESPsService_postModifyRemoteEndpointEvent(r.service, &payload, label, r.worker)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, r.worker, TR_PROCESS_ONE, ORX_LOG_FAILED_TO_POST_TEMPLATE, "%s",
                                   "modify remote to local endpoint event");
        return false;
    }
    return true;
}

/* Inside the row's RW area, in the service's area (where the assertion
 * decided it): forgets the resolved node (when the row still holds it),
 * withdraws the node of the other record and, when the row waits for this
 * record, takes its held-back builtin sample (*heldBack): one resolution
 * shows it, once. *cleared once the row no longer refers to the resolved
 * node; false (logged) when the other node could not be withdrawn (it
 * stays referenced and listed) or the areas cannot be had. */
bool trClearRowNodes(TrRow &r, const PRESPsServiceRemoteEndpointRO *ro, bool waits, bool *cleared,
                     bool *heldBack) noexcept
{
    VRAKExclusiveArea *area = r.service->core.serviceExclusiveArea;
    if (!VRAKWorker_enterExclusiveArea(r.worker, nullptr, area)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, r.worker, TR_PROCESS_ONE, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "%s",
                                   "service area");
        return false;
    }
    auto *rw = static_cast<PRESPsServiceRemoteEndpointRW *>(VRAKCursor_modifyReadWriteArea(r.cursor, nullptr));
    if (rw == nullptr) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, r.worker, TR_PROCESS_ONE, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                   "rw of remote endpoint");
        (void)VRAKWorker_leaveExclusiveArea(r.worker, nullptr, area);
        return false;
    }
    if (waits) {
        *heldBack = rw->builtinSampleHeldBack != 0;
        rw->builtinSampleHeldBack = 0;
    }
    TrPendingNode *&resolvedNode = r.complete ? rw->completeTypeResolutionNode : rw->minimalTypeResolutionNode;
    TrPendingNode *&otherNode = r.complete ? rw->minimalTypeResolutionNode : rw->completeTypeResolutionNode;
    const VRAKWeakReference &otherRef = r.complete ? ro->minimalTypeObjectV2 : ro->completeTypeObjectV2;
    if (resolvedNode == r.node) resolvedNode = nullptr;
    *cleared = true;
    bool ok = true;
    if (otherNode != nullptr && !PRESParticipant_removeRemoteEndpointFromPendingTypeResolutionList(
                                    &r.service->core.participant->typeObjectV2Table, &otherNode, &otherRef, r.worker)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, r.worker, TR_PROCESS_ONE, ORX_LOG_FAILED_TO_REMOVE_TEMPLATE,
                                   "Remote endpoint WR from list of endpoints pending type resolution (%s record)",
                                   r.complete ? "COMPLETE" : "MINIMAL");
        ok = false;
    }
    VRAKCursor_finishReadWriteArea(r.cursor);
    if (!VRAKWorker_leaveExclusiveArea(r.worker, nullptr, area)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, r.worker, TR_PROCESS_ONE, ORX_LOG_FAILED_TO_UNLOCK_TEMPLATE, "%s",
                                   "service area");
        ok = false;
    }
    return ok;
}

/* ---- The resolved record ---- */

/* Gives the run's nodes back: those whose rows no longer refer to them go
 * to the pool, the others back to the record's list (the rows' removal
 * returns them). */
void trReturnNodes(PRESPsService *service, const VRAKWeakReference *typeObjectWR, VRAKInlineList *done,
                   VRAKInlineList *kept, VRAKCursor *cursor, VRAKWorker *worker) noexcept
{
    PRESTypeObjectV2Table *table = &service->core.participant->typeObjectV2Table;
    PRESTypeObjectV2Table_finalizePendingRemoteEndpointList(table, done);
    if (VRAKInlineList_getSize(kept) == 0) return;
    if (VRAKCursor_gotoWeakReference(cursor, nullptr, typeObjectWR)) {
        auto *rw = static_cast<PRESTypeObjectV2RW *>(VRAKCursor_modifyReadWriteAreaSafe(cursor, nullptr));
        if (rw != nullptr) {
            VRAKInlineListNode *n;
            while ((n = VRAKInlineList_getFirst(kept)) != nullptr) {
                VRAKInlineList_removeNodeEA(kept, n);
                VRAKInlineList_addNodeToBackEA(&rw->remoteEndpointsPendingTypeResolution, n);
            }
            VRAKCursor_finishReadWriteArea(cursor);
            return;
        }
    }
    /* The record is gone: so are the rows that referred to it through
     * their RO, whose finalizers refused nodes not in the record's list. */
    PRESPsServiceCore_logParam(ORX_LOG_BIT_WARNING, worker, TR_PROCESS_ALL, ORX_LOG_FAILED_TO_FIND_TEMPLATE, "%s",
                               "TypeObjectV2 WR to keep pending nodes");
    PRESTypeObjectV2Table_finalizePendingRemoteEndpointList(table, kept);
}

int32_t trProcessAll(void *param, const VRAKWeakReference *typeObjectWR, const DDS_XTypes_TypeIdentifier *identifier,
                     VRAKCursor *cursor, VRAKWorker *worker) noexcept
{
    return PRESPsService_processRemoteEndpointsAfterTypeResolution(static_cast<PRESPsService *>(param), typeObjectWR,
                                                                   identifier, cursor, worker);
}

} // namespace

int32_t PRESPsService_addRemoteEndpointPendingTypeResolutionToType(struct PRESPsService *service,
                                                                   struct PRESPsServiceRemoteEndpointRW *rw,
                                                                   const struct PRESPsServiceRemoteEndpointRO *ro,
                                                                   const struct VRAKWeakReference *endpointRef,
                                                                   int32_t isReader, struct VRAKWorker *worker) noexcept
{
    if (trUsable(ro->typeObjectV1)) return 1;
    const bool hasComplete = trUsable(ro->completeTypeObjectV2);
    /* An endpoint whose TypeObject v2 is requested (requestTypeObject, set
     * by the pre-assertion checks) is matched on its complete form: it
     * waits for the COMPLETE record alone, a resolved MINIMAL one does not
     * free it. */
    const bool completeOnly = ro->requestTypeObject != 0 && hasComplete;
    const bool hasMinimal = !completeOnly && trUsable(ro->minimalTypeObjectV2);
    bool resolved = false;
    if (hasMinimal && (!trIsResolved(service, ro->minimalTypeObjectV2, false, &resolved, worker) || resolved)) {
        return resolved ? 1 : 0;
    }
    if (hasComplete && (!trIsResolved(service, ro->completeTypeObjectV2, true, &resolved, worker) || resolved)) {
        return resolved ? 1 : 0;
    }
    if (hasMinimal && rw->minimalTypeResolutionNode == nullptr &&
        !trAddNode(service, &rw->minimalTypeResolutionNode, ro->minimalTypeObjectV2, endpointRef, isReader, false,
                   worker)) {
        return 0;
    }
    if (hasComplete && rw->completeTypeResolutionNode == nullptr &&
        !trAddNode(service, &rw->completeTypeResolutionNode, ro->completeTypeObjectV2, endpointRef, isReader, true,
                   worker)) {
        return 0;
    }
    return 1;
}

int32_t PRESPsService_processRemoteEndpointAfterTypeResolution(
    struct PRESPsService *service, const struct VRAKWeakReference *typeObjectWR,
    struct PRESTypeObjectV2RemoteEndpointPendingTypeResolutionNode *node, int32_t isComplete, int32_t *cleared,
    struct VRAKWorker *worker) noexcept
{
    TrRow r{service, typeObjectWR, node, isComplete != 0, nullptr, {}, worker};
    *cleared = 0;
    bool failed = false;
    if (!trOpenRow(r, &failed)) {
        if (r.cursor != nullptr) VRAKCursor_finish(r.cursor);
        /* A row no longer found may still wait for its finalizer, which
         * gives its nodes back through its references: the node stays
         * (back in the record's list), so that those references never
         * name a node of the pool. */
        *cleared = 0;
        return failed ? 0 : 1;
    }
    const bool reader = node->isReader != 0;
    const char *name = reader ? PRES_PS_SERVICE_REMOTE_READER_TABLE : PRES_PS_SERVICE_REMOTE_WRITER_TABLE;
    const auto *ro = static_cast<const PRESPsServiceRemoteEndpointRO *>(VRAKCursor_getReadOnlyAreaFnc(r.cursor));
    const auto *key = static_cast<const MIGRtpsGuid *>(VRAKCursor_getKeyFnc(r.cursor));
    bool ok = false;
    if (ro == nullptr || key == nullptr) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, TR_PROCESS_ONE, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                   ro == nullptr ? "ro from \"%s\" table" : "key from \"%s\" table", name);
    } else {
        r.guid = *key;
        /* The row is cleared (and its held-back sample taken) before
         * anyone is told: the node goes back to the pool after this
         * call, whatever the announcement gives. */
        const bool waits = trRowWaits(r, ro);
        bool done = false;
        bool heldBack = false;
        ok = trClearRowNodes(r, ro, waits, &done, &heldBack);
        if (waits) ok = trAnnounce(r, ro, heldBack) && ok;
        *cleared = done ? 1 : 0;
    }
    VRAKCursor_finish(r.cursor);
    return ok ? 1 : 0;
}

int32_t PRESPsService_processRemoteEndpointsAfterTypeResolution(struct PRESPsService *service,
                                                                const struct VRAKWeakReference *typeObjectWR,
                                                                const DDS_XTypes_TypeIdentifier *,
                                                                struct VRAKCursor *cursor,
                                                                struct VRAKWorker *worker) noexcept
{
    PRESTypeObjectV2Table *table = &service->core.participant->typeObjectV2Table;
    VRAKCursor *own = nullptr;
    if (cursor == nullptr) {
        if (table->cursor == nullptr ||
            !VRAKCursorPerWorker_assertAndStartCursorFnc(table->cursor, &own, nullptr, worker)) {
            PRESPsServiceCore_log(ORX_LOG_BIT_ERROR, worker, TR_PROCESS_ALL, VRAK_LOG_CURSOR_START_FAILURE_s,
                                  TR_TYPE_TABLE);
            return 0;
        }
        cursor = own;
    }
    /* The record's key says which of the type's two records it is. */
    int32_t complete = -1;
    if (VRAKCursor_gotoWeakReference(cursor, nullptr, typeObjectWR)) {
        const auto *key = static_cast<const PRESTypeObjectV2Key *>(VRAKCursor_getKeyFnc(cursor));
        if (key != nullptr) complete = key->isComplete != 0 ? 1 : 0;
    }
    VRAKInlineList nodes = VRAK_INLINE_LIST_INITIALIZER;
    if (complete < 0 ||
        !PRESTypeObjectV2Table_takePendingRemoteEndpoints(table, &nodes, typeObjectWR, cursor, worker)) {
        PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, TR_PROCESS_ALL, ORX_LOG_FAILED_TO_FIND_TEMPLATE, "%s",
                                   "TypeObjectV2 WR");
        if (own != nullptr) VRAKCursor_finish(own);
        return 0;
    }
    VRAKInlineList done = VRAK_INLINE_LIST_INITIALIZER;
    VRAKInlineList kept = VRAK_INLINE_LIST_INITIALIZER;
    int32_t ok = 1;
    VRAKInlineListNode *n;
    while ((n = VRAKInlineList_getFirst(&nodes)) != nullptr) {
        VRAKInlineList_removeNodeEA(&nodes, n);
        int32_t cleared = 0;
        if (!PRESPsService_processRemoteEndpointAfterTypeResolution(
                service, typeObjectWR, reinterpret_cast<TrPendingNode *>(n), complete, &cleared, worker)) {
            PRESPsServiceCore_logParam(ORX_LOG_BIT_ERROR, worker, TR_PROCESS_ALL, ORX_LOG_FAILED_TO_PROCESS_TEMPLATE,
                                       "%s", "remote endpoint after TypeObjectV2 resolution");
            ok = 0;
        }
        VRAKInlineList_addNodeToBackEA(cleared ? &done : &kept, n);
    }
    trReturnNodes(service, typeObjectWR, &done, &kept, cursor, worker);
    if (own != nullptr) VRAKCursor_finish(own);
    return ok;
}

void PRESPsService_getTypeResolutionOps(struct PRESPsService *service, struct PRESTypeObjectV2ServiceOps *ops) noexcept
{
    *ops = PRESTypeObjectV2ServiceOps{service, trProcessAll, nullptr};
}
