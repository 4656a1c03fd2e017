/* Pending remote endpoints of "typeObjectV2" records, the resolution
 * status reads and the used-by-non-secure-topics flag. Lists change under the record area, entered by the cursor
 * that opens the record's read-write area. */
#include "pres/topicType/PendingEndpoints.h"

#include <stddef.h>
#include <string.h>

#include "pres/topicType/TopicType_impl.h"
#include "pres/topicType/TypeResolution.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "xcdr/typeObjectV2/TypeObjectV2.h"

namespace zeph::pres::detail {
namespace {

const char *const kPendingTable = PRES_TYPE_OBJECT_V2_TABLE_NAME;

/* Nobody waits for the record at cursor any more. */
int32_t dropTypeLookupRequests(const PRESTypeObjectV2Table *self, VRAKCursor *cursor, VRAKWorker *worker) noexcept
{
    if (self->service == nullptr || self->service->removeTypeLookupRequests == nullptr) {
        return 1;
    }
    DDS_XTypes_TypeIdentifier identifier;
    memset(&identifier, 0, sizeof(identifier));
    PRESTypeObjectV2Table_keyToTypeIdentifier(&identifier,
                                              static_cast<const PRESTypeObjectV2Key *>(VRAKCursor_getKeyFnc(cursor)));
    return self->service->removeTypeLookupRequests(self->service->param, &identifier, worker);
}

const int64_t kInfiniteSeconds = 0xFFFFFFFFll;

/* a + b with the saturation of request times. */
PRESTypeObjectV2Time addTimes(const PRESTypeObjectV2Time &a, const PRESTypeObjectV2Time &b) noexcept
{
    if (a.sec >= kInfiniteSeconds || b.sec >= kInfiniteSeconds) {
        return PRESTypeObjectV2Time{kInfiniteSeconds, 0xFFFFFFFFu};
    }
    /* Both below 2^32 in magnitude (the negative side is not bounded by the
     * test above, so clamp before adding). */
    const int64_t as = a.sec < -kInfiniteSeconds ? -kInfiniteSeconds : a.sec;
    const int64_t bs = b.sec < -kInfiniteSeconds ? -kInfiniteSeconds : b.sec;
    int64_t sec = as + bs;
    sec = sec > kInfiniteSeconds ? kInfiniteSeconds : (sec < -kInfiniteSeconds ? -kInfiniteSeconds : sec);
    const uint64_t frac = (uint64_t)a.frac + (uint64_t)b.frac;
    PRESTypeObjectV2Time sum = {sec, (uint32_t)frac};
    if (frac > 0xFFFFFFFFull) {
        if (sec == kInfiniteSeconds) {
            sum.frac = 0xFFFFFFFFu;
        } else {
            sum.sec = sec + 1;
        }
    }
    return sum;
}

int32_t isLater(const PRESTypeObjectV2Time &a, const PRESTypeObjectV2Time &b) noexcept
{
    return a.sec > b.sec || (a.sec == b.sec && a.frac > b.frac);
}

} // namespace
} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

extern "C" int32_t PRESParticipant_addRemoteEndpointPendingTypeResolutionToRecord(
    struct PRESTypeObjectV2Table *self, struct PRESTypeObjectV2RemoteEndpointPendingTypeResolutionNode **node,
    const struct VRAKWeakReference *typeObjectWR, const struct VRAKWeakReference *remoteEndpointWR,
    int32_t isRemoteReader, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_addRemoteEndpointPendingTypeResolutionToRecord";
    VRAKCursor *cursor = startTableCursor(self->cursor, kPendingTable, 0, METHOD, worker);
    if (cursor == nullptr) {
        return 0;
    }
    int32_t ok = 0;
    PRESTypeObjectV2RW *rw = openTypeObjectV2Record(cursor, typeObjectWR, METHOD, worker);
    if (rw != nullptr && rw->isResolved) {
        ok = 1;
    } else if (rw != nullptr) {
        auto *n = self->pendingResolutionPool != nullptr
                      ? static_cast<PRESTypeObjectV2RemoteEndpointPendingTypeResolutionNode *>(
                            VRAKFastBufferPool_getBufferWithSize(self->pendingResolutionPool,
                                                                 VRAK_FAST_BUFFER_POOL_BUFFER_SIZE_AUTO))
                      : nullptr;
        if (n == nullptr) {
            PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                                      "Node for remote endpoint pending type resolution list");
        } else {
            memset(n, 0, sizeof(*n));
            n->remoteEndpointWR = *remoteEndpointWR;
            n->isReader = isRemoteReader ? 1 : 0;
            VRAKInlineList_addNodeToBackEA(&rw->remoteEndpointsPendingTypeResolution, &n->node);
            *node = n;
            ok = 1;
        }
    }
    VRAKCursor_finish(cursor);
    return ok;
}

extern "C" int32_t PRESParticipant_removeRemoteEndpointFromPendingTypeResolutionList(
    struct PRESTypeObjectV2Table *self, struct PRESTypeObjectV2RemoteEndpointPendingTypeResolutionNode **node,
    const struct VRAKWeakReference *typeObjectWR, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_removeRemoteEndpointFromPendingTypeResolutionList";
    if (node == nullptr || *node == nullptr) {
        return 1;
    }
    VRAKCursor *cursor = startTableCursor(self->tertiaryCursor, kPendingTable, 0, METHOD, worker);
    if (cursor == nullptr) {
        return 0;
    }
    int32_t ok = 0;
    PRESTypeObjectV2RW *rw = openTypeObjectV2Record(cursor, typeObjectWR, METHOD, worker);
    if (rw != nullptr && (*node)->node.inlineList != &rw->remoteEndpointsPendingTypeResolution) {
        /* Unlinking a node through another record's list would corrupt both. */
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE,
                                  "node not in the pending list of the record");
        VRAKCursor_finishReadWriteArea(cursor);
    } else if (rw != nullptr) {
        VRAKInlineList_removeNodeEA(&rw->remoteEndpointsPendingTypeResolution, &(*node)->node);
        memset(&(*node)->node, 0, sizeof((*node)->node));
        VRAKFastBufferPool_returnBuffer(self->pendingResolutionPool, *node);
        *node = nullptr;
        ok = 1;
        if (VRAKInlineList_getSize(&rw->remoteEndpointsPendingTypeResolution) == 0 &&
            !dropTypeLookupRequests(self, cursor, worker)) {
            PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_REMOVE_TEMPLATE,
                                      "outstanding type lookup requests for resolved type");
            ok = 0;
        }
        VRAKCursor_finishReadWriteArea(cursor);
    }
    VRAKCursor_finish(cursor);
    return ok;
}

extern "C" int32_t PRESTypeObjectV2Table_takePendingRemoteEndpoints(struct PRESTypeObjectV2Table *,
                                                                    struct VRAKInlineList *list,
                                                                    const struct VRAKWeakReference *typeObjectWR,
                                                                    struct VRAKCursor *cursor,
                                                                    struct VRAKWorker *worker) noexcept
{
    PRESTypeObjectV2RW *rw =
        openTypeObjectV2Record(cursor, typeObjectWR, "PRESTypeObjectV2Table_takePendingRemoteEndpoints", worker);
    if (rw == nullptr) {
        return 0;
    }
    /* Node by node, so that the endpoints keep the order they arrived in. */
    VRAKInlineListNode *n;
    while ((n = VRAKInlineList_getFirst(&rw->remoteEndpointsPendingTypeResolution)) != nullptr) {
        VRAKInlineList_removeNodeEA(&rw->remoteEndpointsPendingTypeResolution, n);
        VRAKInlineList_addNodeToBackEA(list, n);
    }
    VRAKCursor_finishReadWriteArea(cursor);
    return 1;
}

extern "C" void PRESTypeObjectV2Table_finalizePendingRemoteEndpointList(struct PRESTypeObjectV2Table *self,
                                                                        struct VRAKInlineList *list) noexcept
{
    if (list != nullptr) {
        emptyList(list, self->pendingResolutionPool, nullptr);
    }
}

extern "C" int32_t PRESTypeObjectV2Table_isTypeResolved(struct PRESTypeObjectV2Table *self, int32_t *isResolved,
                                                        int32_t *readyToResolve,
                                                        const struct VRAKWeakReference *typeObjectWR,
                                                        struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESTypeObjectV2Table_isTypeResolved";
    VRAKCursor *cursor = startTableCursor(self->cursor, kPendingTable, 0, METHOD, worker);
    if (cursor == nullptr) {
        return 0;
    }
    int32_t ok = 0;
    PRESTypeObjectV2RW rw;
    if (!VRAKCursor_gotoWeakReference(cursor, nullptr, typeObjectWR)) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_FIND_TEMPLATE,
                                  "TypeObjectV2 WR in \"%s\" table", kPendingTable);
    } else if (!VRAKCursor_copyReadWriteArea(cursor, nullptr, &rw, (int32_t)sizeof(rw), 0, 0)) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_COPY_TEMPLATE,
                                  "TypeObject rw in '%s' table.", kPendingTable);
    } else {
        *isResolved = rw.isResolved;
        if (readyToResolve != nullptr) {
            *readyToResolve = rw.haveAllDependentTypeIds && rw.typeObject != nullptr &&
                              VRAKInlineList_getSize(&rw.unresolvedDependentTypes) == 0;
        }
        ok = 1;
    }
    VRAKCursor_finish(cursor);
    return ok;
}

extern "C" int32_t PRESTypeObjectV2Table_isTypeIdentifierResolved(struct PRESTypeObjectV2Table *self,
                                                                  int32_t *isResolved,
                                                                  const DDS_XTypes_TypeIdentifier *identifier,
                                                                  struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESTypeObjectV2Table_isTypeIdentifierResolved";
    *isResolved = 0;
    PRESTypeObjectV2Key key;
    if (!PRESTypeObjectV2Table_keyFromTypeIdentifier(&key, identifier)) return 1;
    VRAKCursor *cursor = startTableCursor(self->cursor, kPendingTable, 0, METHOD, worker);
    if (cursor == nullptr) return 0;
    int32_t ok = 1;
    PRESTypeObjectV2RW rw;
    if (VRAKCursor_gotoKeyEqual(cursor, nullptr, &key)) {
        if (VRAKCursor_copyReadWriteArea(cursor, nullptr, &rw, (int32_t)sizeof(rw), 0, 0)) {
            *isResolved = rw.isResolved;
        } else {
            PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_COPY_TEMPLATE,
                                      "TypeObject rw in '%s' table.", kPendingTable);
            ok = 0;
        }
    }
    VRAKCursor_finish(cursor);
    return ok;
}

extern "C" int32_t PRESParticipant_getTypeObjectV2ResolutionStatus(struct PRESTypeObjectV2Table *self,
                                                                   int32_t *haveAllDependentTypeIds,
                                                                   int32_t *typeObjectsComplete,
                                                                   const struct VRAKWeakReference *typeObjectWR,
                                                                   struct VRAKWorker *worker) noexcept
{
    *haveAllDependentTypeIds = 0;
    *typeObjectsComplete = 0;
    /* One consistent copy of the area answers both. */
    VRAKCursor *cursor =
        startTableCursor(self->cursor, kPendingTable, 0, "PRESParticipant_getTypeObjectV2ResolutionStatus", worker);
    if (cursor == nullptr) {
        return 0;
    }
    PRESTypeObjectV2RW rw;
    const int32_t ok = VRAKCursor_gotoWeakReference(cursor, nullptr, typeObjectWR) &&
                       VRAKCursor_copyReadWriteArea(cursor, nullptr, &rw, (int32_t)sizeof(rw), 0, 0);
    VRAKCursor_finish(cursor);
    if (!ok) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, "PRESParticipant_getTypeObjectV2ResolutionStatus",
                                  ORX_LOG_FAILED_TO_COPY_TEMPLATE, "type object for a type in '%s' table",
                                  kPendingTable);
        return 0;
    }
    *haveAllDependentTypeIds = rw.haveAllDependentTypeIds;
    *typeObjectsComplete = rw.typeObject != nullptr && VRAKInlineList_getSize(&rw.unresolvedDependentTypes) == 0;
    return 1;
}

extern "C" int32_t PRESParticipant_typeObjectV2UpdateRequestTime(
    struct PRESTypeObjectV2Table *, struct VRAKCursor *cursor, struct PRESTypeObjectV2Time *next,
    struct PRESTypeObjectV2Time *previous, const struct VRAKWeakReference *typeObjectWR,
    const struct PRESTypeObjectV2Time *now, const struct PRESTypeObjectV2Time *requestDelay,
    struct VRAKWorker *worker) noexcept
{
    PRESTypeObjectV2RW *rw =
        openTypeObjectV2Record(cursor, typeObjectWR, "PRESParticipant_typeObjectV2UpdateRequestTime", worker);
    if (rw == nullptr) {
        return 0;
    }
    const PRESTypeObjectV2Time last = rw->lastTypeLookupRequestTime;
    PRESTypeObjectV2Time scheduled = *now;
    if (last.sec != 0 || last.frac != 0) {
        scheduled = addTimes(last, *requestDelay);
        if (isLater(*now, scheduled)) {
            scheduled = *now;
        }
    }
    rw->lastTypeLookupRequestTime = scheduled;
    *previous = last;
    *next = scheduled;
    return 1;
}

/* ---- Types used by non-secure topics ---------------------------------------------- */

namespace zeph::pres::detail {
namespace {

/* The walk over a marked type's dependencies: the lookup reads TypeObjects
 * on cursor, the visitor marks each dependency on the same cursor. */
struct NonSecureVisit {
    PRESTypeObjectV2LookupContext lookup;
};

uint8_t markNonSecureDependency(const DDS_XTypes_TypeIdentifier *identifier, const DDS_XTypes_TypeObject *typeObject,
                                void *context) noexcept
{
    static const char *const METHOD = "PRESTypeObjectV2_setIsTypeUsedByNonSecureTopicsVisitorCallback";
    if (typeObject == nullptr) {
        return 1; /* not in the table with its TypeObject: nothing to mark */
    }
    auto *visit = static_cast<NonSecureVisit *>(context);
    VRAKCursor *cursor = visit->lookup.cursor;
    VRAKWorker *worker = visit->lookup.worker;
    PRESTypeObjectV2Key key;
    if (!PRESTypeObjectV2Table_keyFromTypeIdentifier(&key, identifier) ||
        !VRAKCursor_gotoKeyEqual(cursor, nullptr, &key)) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_FIND_TEMPLATE, "%s",
                                  "TypeIdentifier in TypeObjectV2 table");
        return 0;
    }
    int32_t reason = 0;
    auto *rw = static_cast<PRESTypeObjectV2RW *>(VRAKCursor_modifyReadWriteArea(cursor, &reason));
    if (rw == nullptr) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE,
                                  "\"%s\" table (failReason: %d)", kPendingTable, reason);
        return 0;
    }
    rw->usedByNonSecureTopics = 1;
    VRAKCursor_finishReadWriteArea(cursor);
    return 1;
}

/* Marks the dependencies of typeObject (the record's, which stays in the
 * table as long as the record does). */
int32_t markNonSecureDependencies(PRESTypeObjectV2Table *self, const DDS_XTypes_TypeIdentifier *identifier,
                                  const DDS_XTypes_TypeObject *typeObject, const char *method,
                                  VRAKWorker *worker) noexcept
{
    VRAKCursor *cursor = startTableCursor(self->dependenciesCursor, kPendingTable, 0, method, worker);
    if (cursor == nullptr) {
        return 0;
    }
    NonSecureVisit visit = {{self, cursor, worker, 0}};
    const uint8_t visited =
        ORXXCdrTypeObjectV2_dependentTypeVisitor(identifier, typeObject, PRESTypeObjectV2Table_lookupTypeObjectCallback,
                                                 &visit.lookup, markNonSecureDependency, &visit);
    VRAKCursor_finish(cursor);
    return visited ? 1 : 0;
}

} // namespace
} // namespace zeph::pres::detail

/* The record's flag is set and its area left before the dependencies are
 * visited: they are records of the same table, whose areas share one
 * exclusive area. */
extern "C" int32_t PRESTypeObjectV2_setIsTypeUsedByNonSecureTopics(struct PRESTypeObjectV2Table *self,
                                                                   const struct VRAKWeakReference *typeObjectWR,
                                                                   struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESTypeObjectV2_setIsTypeUsedByNonSecureTopics";
    VRAKCursor *cursor = startTableCursor(self->cursor, kPendingTable, 0, METHOD, worker);
    if (cursor == nullptr) {
        return 0;
    }
    DDS_XTypes_TypeIdentifier identifier;
    memset(&identifier, 0, sizeof(identifier));
    const DDS_XTypes_TypeObject *typeObject = nullptr;
    PRESTypeObjectV2RW *rw = nullptr;
    if (!PRESParticipant_getTypeObjectV2TypeIdentifierFromWR(self, &identifier, typeObjectWR, cursor, worker)) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                  "TypeIdentifier from record in TypeObjectV2 table");
    } else if ((rw = openTypeObjectV2Record(cursor, typeObjectWR, METHOD, worker)) != nullptr) {
        rw->usedByNonSecureTopics = 1;
        typeObject = rw->typeObject;
        VRAKCursor_finishReadWriteArea(cursor);
    }
    int32_t ok = rw != nullptr;
    if (ok && typeObject != nullptr && !markNonSecureDependencies(self, &identifier, typeObject, METHOD, worker)) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_SET_TEMPLATE, "%s",
                                  "type used by non secure topics boolean in TypeObjectV2 dependencies");
        ok = 0;
    }
    VRAKCursor_finish(cursor);
    return ok;
}

extern "C" int32_t PRESTypeObjectV2_getIsTypeUsedByNonSecureTopics(struct PRESTypeObjectV2Table *self,
                                                                   int32_t *usedByNonSecureTopics,
                                                                   const DDS_XTypes_TypeIdentifier *identifier,
                                                                   struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESTypeObjectV2_getIsTypeUsedByNonSecureTopics";
    VRAKCursor *cursor = startTableCursor(self->cursor, kPendingTable, 0, METHOD, worker);
    if (cursor == nullptr) {
        return 0;
    }
    int32_t ok = 0;
    PRESTypeObjectV2Key key;
    if (!PRESTypeObjectV2Table_keyFromTypeIdentifier(&key, identifier) ||
        !VRAKCursor_gotoKeyEqual(cursor, nullptr, &key)) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_FIND_TEMPLATE, "%s",
                                  "TypeIdentifier in TypeObjectV2 table");
    } else if (!VRAKCursor_copyReadWriteArea(cursor, nullptr, usedByNonSecureTopics,
                                             (int32_t)sizeof(*usedByNonSecureTopics),
                                             (int32_t)offsetof(PRESTypeObjectV2RW, usedByNonSecureTopics), 0)) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_COPY_TEMPLATE,
                                  "used by non-secure topics boolean value for a type in '%s' table", kPendingTable);
    } else {
        ok = 1;
    }
    VRAKCursor_finish(cursor);
    return ok;
}

extern "C" int32_t
PRESParticipant_isTypeObjectV2LibraryUsedByNonSecureTopicsTestOnly(struct PRESTypeObjectV2Table *self, int32_t expected,
                                                                   struct ORXXCdrLibraryElementSeq *library,
                                                                   struct VRAKWorker *worker) noexcept
{
    const int32_t count = library != nullptr ? ORXXCdrLibraryElementSeq_get_length(library) : 0;
    for (int32_t i = 0; i < count; ++i) {
        const DDS_XTypes_TypeIdentifier *identifier =
            &ORXXCdrLibraryElementSeq_get_reference(library, i)->typeIdentifier;
        int32_t flag = 0;
        if (!PRESTypeObjectV2_getIsTypeUsedByNonSecureTopics(self, &flag, identifier, worker)) {
            PRESTopicTypeLog_paramMsg(
                ORX_LOG_BIT_ERROR, worker, "PRESParticipant_isTypeObjectV2LibraryUsedByNonSecureTopicsTestOnly",
                ORX_LOG_FAILED_TO_GET_TEMPLATE, "usedByNonSecureTopics flag for type identifier " PRES_HASH_FORMAT,
                PRES_HASH_ARGS(identifier->_u.equivalence_hash));
            return 0;
        }
        if ((flag != 0) != (expected != 0)) {
            return 0;
        }
    }
    return 1;
}
