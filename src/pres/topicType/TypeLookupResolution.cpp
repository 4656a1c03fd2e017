/* The content of received replies and the resolution of a type whose
 * TypeObjects arrived. See TypeLookupService.h. */
#include <string.h>

#include "osapi/memory/Heap.h"
#include "pres/topicType/PendingEndpoints.h"
#include "pres/topicType/TopicType_impl.h"
#include "pres/topicType/TypeLookupService_impl.h"
#include "pres/topicType/TypeObjectV2Conversions.h"
#include "pres/topicType/TypeResolution.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "xcdr/typeCode/TypeCode.h"
#include "xcdr/typeObjectV2/TypeObjectV2.h"

namespace zeph::pres::detail {
namespace {

bool sameHashedType(const DDS_XTypes_TypeIdentifier *a, const DDS_XTypes_TypeIdentifier *b) noexcept
{
    return a->_d == b->_d &&
           memcmp(a->_u.equivalence_hash, b->_u.equivalence_hash, DDS_XTypes_EQUIVALENCE_HASH_LENGTH) == 0;
}

/* Whether the pair's TypeObject hashes to the identifier it comes with. */
bool pairIsGenuine(const DDS_XTypes_TypeIdentifierTypeObjectPair *pair, uint32_t *serializedSize) noexcept
{
    uint8_t hash[DDS_XTypes_EQUIVALENCE_HASH_LENGTH];
    const DDS_XTypes_TypeIdentifier *id = &pair->type_identifier;
    return (id->_d == DDS_XTypes_EK_MINIMAL || id->_d == DDS_XTypes_EK_COMPLETE) && pair->type_object._d == id->_d &&
           ORXXCdrTypeObjectV2_computeEquivalenceHash(hash, serializedSize, &pair->type_object, nullptr) &&
           memcmp(hash, id->_u.equivalence_hash, DDS_XTypes_EQUIVALENCE_HASH_LENGTH) == 0;
}

/* Unlinks the unresolved entry of identifier from the open record; true
 * when there was one. */
bool takeUnresolved(PRESTypeObjectV2Table *table, PRESTypeObjectV2RW *rw,
                    const DDS_XTypes_TypeIdentifier *identifier) noexcept
{
    for (VRAKInlineListNode *n = VRAKInlineList_getFirst(&rw->unresolvedDependentTypes); n != nullptr;
         n = VRAKInlineListNode_getNext(n)) {
        auto *u = reinterpret_cast<PRESTypeObjectV2UnresolvedDependentTypeNode *>(n);
        if (sameHashedType(&u->typeIdentifier, identifier)) {
            VRAKInlineList_removeNodeEA(&rw->unresolvedDependentTypes, n);
            finalizeUnresolvedNode(n);
            VRAKFastBufferPool_returnBuffer(table->unresolvedDependentTypePool, u);
            return true;
        }
    }
    return false;
}

/* Under the open top-level record: stores the top-level TypeObject and
 * marks which dependency pairs are to be stored (keep[i]). */
int32_t storeInTopLevel(PRESTypeObjectV2Table *table, PRESTypeObjectV2RW *rw, const DDS_XTypes_TypeIdentifier *top,
                        DDS_XTypes_TypeIdentifierTypeObjectPairSeq *types, uint8_t *keep, VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsTypeLookupService_processGetTypesReply";
    const int32_t n = DDS_XTypes_TypeIdentifierTypeObjectPairSeq_get_length(types);
    for (int32_t i = 0; i < n; ++i) {
        const DDS_XTypes_TypeIdentifierTypeObjectPair *pair =
            DDS_XTypes_TypeIdentifierTypeObjectPairSeq_get_reference(types, i);
        uint32_t size = 0;
        if (!pairIsGenuine(pair, &size)) {
            PRESTypeLookupLog_paramMsg(ORX_LOG_BIT_REMOTE, worker, METHOD, ORX_LOG_FAILED_TO_VALIDATE_TEMPLATE,
                                       "type object at index %d: its equivalence hash is not that of its type "
                                       "identifier. Dropped.",
                                       i);
            continue;
        }
        if (sameHashedType(&pair->type_identifier, top)) {
            if (rw->typeObject == nullptr) {
                rw->typeObject = DDS_XTypes_TypeObject_dup(&pair->type_object);
                if (rw->typeObject == nullptr) {
                    PRESTypeLookupLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s",
                                               "type object from type identifier type object pair");
                    return 0;
                }
                if (rw->serializedSize == 0) {
                    rw->serializedSize = size;
                }
            }
        } else if (takeUnresolved(table, rw, &pair->type_identifier)) {
            keep[i] = 1;
        } else {
            PRESTypeLookupLog_paramMsg(ORX_LOG_BIT_REMOTE, worker, METHOD, ORX_LOG_FAILED_TO_FIND_TEMPLATE, "%s",
                                       "received type identifier in unresolved type dependencies");
        }
    }
    return 1;
}

/* The MINIMAL representation of a resolved COMPLETE TypeObject, asserted
 * as a record of its own; minimalWR receives it. */
int32_t assertMinimalRepresentation(PRESTypeObjectV2Table *table, VRAKWeakReference *minimalWR, VRAKCursor *cursor,
                                    const DDS_XTypes_TypeIdentifier *complete,
                                    const DDS_XTypes_TypeObject *completeObject, VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsTypeLookupService_assertMinimalRepresentation";
    ORXXCdrTypeObjectV2TypeLibrary *library = ORXXCdrTypeObjectV2TypeLibrary_new();
    PRESTypeObjectV2Pair pair;
    memset(&pair, 0, sizeof(pair));
    int32_t ok = library != nullptr && PRESParticipant_createMinimalTypeObjectV2FromCompleteTypeObjectV2(
                                           table, nullptr, completeObject, complete, &pair, library, worker);
    if (!ok) {
        PRESTypeLookupLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_CONVERT_TEMPLATE, "%s",
                                   "COMPLETE TypeObjectV2 to MINIMAL TypeObjectV2");
    } else if (!(ok = VRAKCursor_lockTable(cursor, nullptr) && PRESParticipant_assertTopLevelTypeObjectV2WDependencies(
                                                                   table, minimalWR, cursor, &pair, library, worker))) {
        PRESTypeLookupLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE, "%s",
                                   "MINIMAL TypeObjectV2");
    }
    ORXXCdrTypeObjectV2_deleteLibraryElement(&pair);
    if (library != nullptr) {
        ORXXCdrTypeObjectV2TypeLibrary_delete(library);
    }
    return ok;
}

} // namespace

int32_t attemptToResolve(PRESPsTypeLookupService *self, const VRAKWeakReference *typeWR,
                         const DDS_XTypes_TypeIdentifier *top, VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsTypeLookupService_attemptToResolveTypeObjectV2Record";
    PRESTypeObjectV2Table *table = self->table;
    int32_t resolved = 0;
    int32_t ready = 0;
    if (!PRESTypeObjectV2Table_isTypeResolved(table, &resolved, &ready, typeWR, worker)) {
        return 0;
    }
    if (resolved || !ready) {
        if (!resolved) {
            PRESTypeLookupLog_paramMsg(ORX_LOG_BIT_LOCAL, worker, METHOD, ORX_LOG_PROCESSING_TEMPLATE,
                                       "TypeObjectV2 cannot yet be resolved (EquivalenceHash: " PRES_HASH_FORMAT ").",
                                       PRES_HASH_ARGS(top->_u.equivalence_hash));
        }
        return 1;
    }
    PRESTypeLookupLog_paramMsg(ORX_LOG_BIT_LOCAL, worker, METHOD, ORX_LOG_PROCESSING_TEMPLATE,
                               "Resolving TypeObjectV2 (EquivalenceHash: " PRES_HASH_FORMAT ").",
                               PRES_HASH_ARGS(top->_u.equivalence_hash));
    VRAKCursor *cursor = startTableCursor(table->cursor, PRES_TYPE_OBJECT_V2_TABLE_NAME, 0, METHOD, worker);
    if (cursor == nullptr) {
        return 0;
    }
    int32_t ok = 1;
    if (top->_d == DDS_XTypes_EK_COMPLETE) {
        PRESTypeObjectV2RW *rw = openTypeObjectV2Record(cursor, typeWR, METHOD, worker);
        const DDS_XTypes_TypeObject *completeObject = rw != nullptr ? rw->typeObject : nullptr;
        if (rw != nullptr) {
            VRAKCursor_finishReadWriteArea(cursor);
        }
        VRAKWeakReference minimalWR = {};
        ok = completeObject != nullptr &&
             assertMinimalRepresentation(table, &minimalWR, cursor, top, completeObject, worker);
        VRAKCursor_finish(cursor);
        cursor = ok ? startTableCursor(table->cursor, PRES_TYPE_OBJECT_V2_TABLE_NAME, 0, METHOD, worker) : nullptr;
        ok = cursor != nullptr && PRESTypeObjectV2_resolveTypeObjectV2(table, cursor, typeWR, worker) &&
             PRESTypeObjectV2_resolveTypeObjectV2(table, cursor, &minimalWR, worker);
        if (!ok) {
            PRESTypeLookupLog_paramMsg(
                ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE,
                "Minimal representation of Complete TypeObject V2 (EquivalenceHash: " PRES_HASH_FORMAT ")",
                PRES_HASH_ARGS(top->_u.equivalence_hash));
        }
    } else if (!(ok = PRESTypeObjectV2_resolveTypeObjectV2(table, cursor, typeWR, worker))) {
        PRESTypeLookupLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE, "%s",
                                   "Minimal top level TypeObject V2 record as fully resolved");
    }
    if (cursor != nullptr) {
        VRAKCursor_finish(cursor);
    }
    return ok;
}

int32_t applyGetTypesReply(PRESPsTypeLookupService *self, const VRAKWeakReference *typeWR,
                           const DDS_XTypes_TypeIdentifier *top, const PRES_XTypes_TypeLookup_getTypes_Out *result,
                           VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsTypeLookupService_processGetTypesReply";
    PRESTypeObjectV2Table *table = self->table;
    auto *types =
        const_cast<DDS_XTypes_TypeIdentifierTypeObjectPairSeq *>(result != nullptr ? &result->types : nullptr);
    const int32_t n = types != nullptr ? DDS_XTypes_TypeIdentifierTypeObjectPairSeq_get_length(types) : 0;
    uint8_t *keep = nullptr;
    if (n > 0 && !ORXOsapiHeap_allocateArray(&keep, n, uint8_t)) {
        return 0;
    }
    if (n > 0) {
        memset(keep, 0, (size_t)n);
    }
    VRAKCursor *cursor = startTableCursor(table->cursor, PRES_TYPE_OBJECT_V2_TABLE_NAME, 0, METHOD, worker);
    PRESTypeObjectV2RW *rw = cursor != nullptr ? openTypeObjectV2Record(cursor, typeWR, METHOD, worker) : nullptr;
    int32_t ok = rw != nullptr;
    bool alreadyResolved = false;
    if (rw != nullptr) {
        alreadyResolved = rw->isResolved != 0;
        ok = alreadyResolved || storeInTopLevel(table, rw, top, types, keep, worker);
        VRAKCursor_finishReadWriteArea(cursor);
    }
    if (cursor != nullptr) {
        VRAKCursor_finish(cursor);
    }
    for (int32_t i = 0; ok && !alreadyResolved && i < n; ++i) {
        if (!keep[i]) {
            continue;
        }
        const DDS_XTypes_TypeIdentifierTypeObjectPair *pair =
            DDS_XTypes_TypeIdentifierTypeObjectPairSeq_get_reference(types, i);
        PRESTypeObjectV2Key key;
        if (!PRESTypeObjectV2Table_keyFromTypeIdentifier(&key, &pair->type_identifier) ||
            !PRESTypeObjectV2Table_addTypeObjectToRecord(table, nullptr, &key, &pair->type_object, worker)) {
            PRESTypeLookupLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_ADD_TEMPLATE, "%s",
                                       "type object to TypeObjectV2 table");
            ok = 0;
        }
    }
    if (keep != nullptr) {
        ORXOsapiHeap_freeArray(keep);
    }
    if (alreadyResolved) {
        PRESTypeLookupLog_paramMsg(ORX_LOG_BIT_REMOTE, worker, METHOD, ORX_LOG_MESSAGE_RECEIVED_TEMPLATE, "%s",
                                   "get_types reply for resolved type");
        return 1;
    }
    PRESTypeLookupLog_paramMsg(ORX_LOG_BIT_REMOTE, worker, METHOD, ORX_LOG_PROCESSING_TEMPLATE,
                               "Received GET_TYPES reply for TypeIdentifier equivalenceHash: " PRES_HASH_FORMAT
                               "). Attempting to resolve TypeObject V2.",
                               PRES_HASH_ARGS(top->_u.equivalence_hash));
    return ok && attemptToResolve(self, typeWR, top, worker);
}

int32_t applyGetTypeDependenciesReply(PRESPsTypeLookupService *self, const VRAKWeakReference *typeWR,
                                      const DDS_XTypes_TypeIdentifier *top,
                                      const PRES_XTypes_TypeLookup_getTypeDependencies_Out *result,
                                      const MIGRtpsGuidPrefix *sender, VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESPsTypeLookupService_processGetTypeDependenciesReply";
    PRESTypeObjectV2Table *table = self->table;
    int32_t haveAll = 0;
    int32_t complete = 0;
    if (!PRESParticipant_getTypeObjectV2ResolutionStatus(table, &haveAll, &complete, typeWR, worker)) {
        return 0;
    }
    if (haveAll) {
        PRESTypeLookupLog_paramMsg(ORX_LOG_BIT_REMOTE, worker, METHOD, ORX_LOG_MESSAGE_RECEIVED_TEMPLATE, "%s",
                                   "get_type_dependencies reply for resolved type");
        return 1;
    }
    if (result == nullptr) {
        return 1; /* a reply without result brings nothing */
    }
    int32_t anyAdded = 0;
    auto *dependents = const_cast<DDS_XTypes_TypeIdentifierWithSizeSeq *>(&result->dependent_typeids);
    if (!PRESParticipant_assertDependentV2TypeIdentifiers(table, &anyAdded, typeWR, dependents, nullptr, worker)) {
        PRESTypeLookupLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE, "%s",
                                   "dependent type identifiers to TypeObject V2 table");
        return 0;
    }
    /* Paging by continuation point is not supported: with one, the type
     * stays unresolved and the retry chain asks again from the start. */
    auto *continuation = const_cast<ORXXCdrOctetSeq *>(&result->continuation_point);
    if (ORXXCdrOctetSeq_get_length(continuation) == 0) {
        VRAKCursor *cursor = startTableCursor(table->cursor, PRES_TYPE_OBJECT_V2_TABLE_NAME, 0, METHOD, worker);
        const int32_t set =
            cursor != nullptr && PRESTypeObjectV2Table_setHaveAllDependentTypeIds(cursor, typeWR, top, worker);
        if (cursor != nullptr) {
            VRAKCursor_finish(cursor);
        }
        if (!set) {
            return 0;
        }
    }
    if (anyAdded) {
        PRESTypeLookupLog_paramMsg(ORX_LOG_BIT_REMOTE, worker, METHOD, ORX_LOG_PROCESSING_TEMPLATE,
                                   "Received GET_TYPE_DEPENDENCIES reply with new dependencies for TypeIdentifier "
                                   "(equivalenceHash: " PRES_HASH_FORMAT
                                   "). Posting GET_TYPES request for dependent TypeObjects.",
                                   PRES_HASH_ARGS(top->_u.equivalence_hash));
        if (!PRESPsTypeLookupService_postTypeLookupRequestEvent(self, 1, typeWR, sender, 1, nullptr, 0, worker)) {
            PRESTypeLookupLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_POST_TEMPLATE, "%s",
                                       "Get types");
            return 0;
        }
        return 1;
    }
    return attemptToResolve(self, typeWR, top, worker);
}

} // namespace zeph::pres::detail
