/* Answers to the TypeLookup requests of remote participants. See
 * TypeLookupAnswers.h. */
#include "pres/topicType/TypeLookupAnswers.h"

#include <string.h>

#include "pres/common/ReturnCode.h"
#include "pres/topicType/TopicType_impl.h"
#include "xcdr/typeObjectV2/TypeObjectV2.h"

namespace zeph::pres::detail {
namespace {

// These two kinds carry an equivalence_hash in the identifier's union. The code below reads that
// hash or builds a table key from it only after this test has passed, so it must come first.
bool isHashedKind(const DDS_XTypes_TypeIdentifier *identifier) noexcept
{
    return identifier->_d == DDS_XTypes_EK_MINIMAL || identifier->_d == DDS_XTypes_EK_COMPLETE;
}

/* The context of the dependency walk. */
struct DependencyListContext {
    // The visitor gets this member alone as the context of its TypeObject lookups, while
    // listDependencyCallback gets the whole struct. insertDependency reads serializedSize from
    // here.
    PRESTypeObjectV2LookupContext lookup;
    // The caller's output sequence, borrowed. It is sorted and free of repeats between two
    // insertions, which the search in insertDependency relies on.
    DDS_XTypes_TypeIdentifierWithSizeSeq *list;
    // Set only by insertDependency. It lets gatherDependencies tell an allocation failure, which
    // ends the answer, from another failed visit, which is only logged.
    int32_t outOfResources;
};

/* Inserts a copy of identifier into the sorted list unless it is there. */
int32_t insertDependency(DependencyListContext *c, const DDS_XTypes_TypeIdentifier *identifier) noexcept
{
    DDS_XTypes_TypeIdentifierWithSizeSeq *list = c->list;
    const int32_t length = DDS_XTypes_TypeIdentifierWithSizeSeq_get_length(list);
    bool found = false;
    // sortedSlot reports through found whether the identifier is listed already; otherwise low is
    // the index where it belongs. The lambda lets the search look at the type_id inside each
    // element.
    const int32_t low = sortedSlot(
        length, identifier,
        [list](int32_t i) { return &DDS_XTypes_TypeIdentifierWithSizeSeq_get_reference(list, i)->type_id; }, &found);
    // A repeat counts as success, so the walk goes on. When two requested types share a
    // dependency, the second visit ends here and the list keeps one entry.
    if (found) {
        return 1;
    }
    // The INT32_MAX test comes first because length + 1 would overflow otherwise.
    if (length == INT32_MAX || !DDS_XTypes_TypeIdentifierWithSizeSeq_ensure_length(list, length + 1, length + 1)) {
        c->outOfResources = 1;
        return 0;
    }
    // The new element is filled at the end of the list and moved to its place only when complete,
    // so a failed copy leaves the order of the older elements untouched.
    DDS_XTypes_TypeIdentifierWithSize *added = DDS_XTypes_TypeIdentifierWithSizeSeq_get_reference(list, length);
    if (!DDS_XTypes_TypeIdentifier_copy(&added->type_id, identifier)) {
        (void)DDS_XTypes_TypeIdentifierWithSizeSeq_set_length(list, length);
        // The length has just been set back, so the list holds no element with a half-copied
        // identifier.
        c->outOfResources = 1;
        return 0;
    }
    // The size is not passed to the callback. It is read from the lookup context, which must still
    // describe this identifier's TypeObject at this point.
    added->typeobject_serialized_size = c->lookup.serializedSize;
    // Neighbour swaps carry the new element down to low and shift the larger ones up by one. With
    // length 3 and low 1, the swaps (2,3) and (1,2) put it at index 1 and the old elements 1 and 2
    // at 2 and 3. With low equal to length nothing moves.
    for (int32_t i = length; i > low; --i) {
        swapRecords(DDS_XTypes_TypeIdentifierWithSizeSeq_get_reference(list, i - 1),
                    DDS_XTypes_TypeIdentifierWithSizeSeq_get_reference(list, i));
    }
    return 1;
}

// Called by the dependency visitor with each type it reaches. A dependency that is left out still
// returns 1, so it does not count as a failure of the walk; 0 is returned only when
// insertDependency could not store the entry.
uint8_t listDependencyCallback(const DDS_XTypes_TypeIdentifier *identifier, const DDS_XTypes_TypeObject *typeObject,
                               void *context) noexcept
{
    if (typeObject == nullptr || !isHashedKind(identifier)) {
        return 1; /* only dependencies whose TypeObject the table knows */
    }
    return insertDependency(static_cast<DependencyListContext *>(context), identifier) ? 1 : 0;
}

/* What one record gives an answer. */
struct RecordView {
    DDS_XTypes_TypeObject *typeObject; /* borrowed: a record keeps its TypeObject until the table goes */
    // Read in the same area access as typeObject, so both values describe one state of the record.
    int32_t usedByNonSecureTopics;
};

// NotFound, Skipped and Failed differ in what the callers do. NotFound makes them log a warning
// and go to the next type, Skipped has been logged by readRecord and just goes on, and Failed ends
// the whole answer with PRES_RETURN_ERROR.
enum class RecordLookup { Found, NotFound, Skipped, Failed };

/* Positions cursor on the record of identifier and reads what the answers
 * need under the record's area. */
RecordLookup readRecord(RecordView *view, VRAKCursor *cursor, const DDS_XTypes_TypeIdentifier *identifier,
                        const char *method, VRAKWorker *worker) noexcept
{
    PRESTypeObjectV2Key key;
    int32_t reason = 0;
    // The kind is tested before the key is built, so an identifier without a hash never reaches
    // the key conversion and counts as a type the table does not know.
    if (!isHashedKind(identifier) || !PRESTypeObjectV2Table_keyFromTypeIdentifier(&key, identifier)) {
        return RecordLookup::NotFound;
    }
    // Only the reason tells a missing key from a cursor error. The first costs the answer one
    // type, the second ends it.
    if (!VRAKCursor_gotoKeyEqual(cursor, &reason, &key)) {
        return reason == VRAK_CURSOR_FAIL_REASON_KEY_NOT_FOUND ? RecordLookup::NotFound : RecordLookup::Failed;
    }
    auto *rw = static_cast<PRESTypeObjectV2RW *>(VRAKCursor_modifyReadWriteArea(cursor, &reason));
    if (rw == nullptr) {
        // The record can be removed after the cursor was positioned on it. That is an ordinary
        // race with other users of the table, so it is logged as LOCAL and not as ERROR, and only
        // this type is left out.
        const bool removed = reason == VRAK_CURSOR_FAIL_REASON_RECORD_REMOVED;
        PRESTopicTypeLog_paramMsg(removed ? ORX_LOG_BIT_LOCAL : ORX_LOG_BIT_ERROR, worker, method,
                                  ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE, "in \"%s\" table",
                                  PRES_TYPE_OBJECT_V2_TABLE_NAME);
        return removed ? RecordLookup::Skipped : RecordLookup::Failed;
    }
    // Both fields are copied out before the area is finished, because rw must not be used after
    // that. Nothing in the record is written here.
    view->typeObject = rw->typeObject;
    view->usedByNonSecureTopics = rw->usedByNonSecureTopics;
    VRAKCursor_finishReadWriteArea(cursor);
    return RecordLookup::Found;
}

/* Whether the answer may carry the type: a request not made on the secure
 * channel gets only types of non-secure topics, and only known TypeObjects
 * are given. */
bool mayAnswer(const RecordView &view, const DDS_XTypes_TypeIdentifier *identifier, int32_t secureRequest,
               const char *method, VRAKWorker *worker) noexcept
{
    // With secureRequest 0 and usedByNonSecureTopics 0 the type is refused. If either is nonzero
    // the check passes, so a secure request may also get types of non-secure topics.
    if (!secureRequest && !view.usedByNonSecureTopics) {
        // The hash can be printed without another kind test, because callers get here only after
        // readRecord returned Found, which implies a hashed kind.
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_VALIDATE_TEMPLATE,
                                  "Non-secure TypeLookup request for secure type (" PRES_HASH_FORMAT ")",
                                  PRES_HASH_ARGS(identifier->_u.equivalence_hash));
        return false;
    }
    // A record may exist without its TypeObject. Both uses of the view after this call need one:
    // the dependency walk starts from it and appendPair copies it.
    if (view.typeObject == nullptr) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s",
                                  "TypeObject from TypeIdentifier");
        return false;
    }
    return true;
}

// Every exit of the two entry points goes through here, so the optional *returnCode and the 1 or 0
// returned cannot disagree.
int32_t finishAnswer(int32_t code, int32_t *returnCode) noexcept
{
    if (returnCode != nullptr) {
        *returnCode = code;
    }
    return code == (int32_t)PRES_RETURN_OK;
}

/* Lists the dependencies of every requested type into context.list. */
int32_t gatherDependencies(PRESTypeObjectV2Table *table, VRAKCursor *cursor,
                           const DDS_XTypes_TypeIdentifierSeq *typeIds, DependencyListContext *context,
                           int32_t secureRequest, VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_getTypeDependencies";
    // The cast serves the sequence accessors only; the requested list is read and not changed.
    auto *ids = const_cast<DDS_XTypes_TypeIdentifierSeq *>(typeIds);
    const int32_t count = DDS_XTypes_TypeIdentifierSeq_get_length(ids);
    for (int32_t i = 0; i < count; ++i) {
        const DDS_XTypes_TypeIdentifier *identifier = DDS_XTypes_TypeIdentifierSeq_get_reference(ids, i);
        RecordView view = {};
        // In this switch, continue moves the for loop to the next identifier, while the break of
        // Found only leaves the switch and falls into the checks below.
        switch (readRecord(&view, cursor, identifier, METHOD, worker)) {
        case RecordLookup::Failed: return (int32_t)PRES_RETURN_ERROR;
        case RecordLookup::Skipped: continue;
        case RecordLookup::NotFound:
            PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_WARNING, worker, METHOD, ORX_LOG_FAILED_TO_FIND_TEMPLATE, "%s",
                                      "TypeIdentifier in TypeObjectV2 table");
            continue;
        case RecordLookup::Found: break;
        }
        // A refused type contributes none of its dependencies either, because the walk would have
        // to start from its TypeObject.
        if (!mayAnswer(view, identifier, secureRequest, METHOD, worker)) {
            continue;
        }
        // The walk looks up other records while the outer cursor serves the requested types, so it
        // gets a cursor of its own. It is started and finished once per requested type.
        VRAKCursor *depCursor =
            startTableCursor(table->dependenciesCursor, PRES_TYPE_OBJECT_V2_TABLE_NAME, 0, METHOD, worker);
        // Only the outer cursor is open here, and PRESParticipant_getTypeDependencies finishes it
        // whatever code comes back.
        if (depCursor == nullptr) {
            return (int32_t)PRES_RETURN_PRECONDITION_NOT_MET;
        }
        // The lookup callback works through this cursor, so it has to be set before the visit.
        // After the finish below the pointer is stale until the next round replaces it.
        context->lookup.cursor = depCursor;
        // The visitor starts at the requested type's TypeObject, resolves further ones through the
        // lookup callback and reports dependencies to listDependencyCallback. All rounds add to
        // the same list. Requested types are not filtered out: if A and B are requested and the
        // visit of A reports B, B is listed as a dependency.
        const uint8_t visited = ORXXCdrTypeObjectV2_dependentTypeVisitor(
            identifier, view.typeObject, PRESTypeObjectV2Table_lookupTypeObjectCallback, &context->lookup,
            listDependencyCallback, context);
        VRAKCursor_finish(depCursor);
        // This test must come before the one on visited. A failed insertion also makes the
        // callback return 0, and taken for an ordinary visit failure it would let the answer go on
        // with an incomplete list.
        if (context->outOfResources) {
            PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE, "%s",
                                      "TypeIdentifierSeq");
            return (int32_t)PRES_RETURN_OUT_OF_RESOURCES;
        }
        // Any other visit failure does not end the answer. What the walk had already inserted
        // stays, and the next requested type is handled.
        if (!visited) {
            PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_PROCESS_TEMPLATE, "%s",
                                      "visiting dependent types");
        }
    }
    return (int32_t)PRES_RETURN_OK;
}

/* Appends (identifier, copy of typeObject) to types. */
int32_t appendPair(DDS_XTypes_TypeIdentifierTypeObjectPairSeq *types, const DDS_XTypes_TypeIdentifier *identifier,
                   const DDS_XTypes_TypeObject *typeObject, const char *method, VRAKWorker *worker) noexcept
{
    const int32_t length = DDS_XTypes_TypeIdentifierTypeObjectPairSeq_get_length(types);
    if (!DDS_XTypes_TypeIdentifierTypeObjectPairSeq_ensure_length(types, length + 1, length + 1)) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                                  "TypeIdentifierTypeObjectPairSeq length: %d", length + 1);
        return 0;
    }
    DDS_XTypes_TypeIdentifierTypeObjectPair *pair =
        DDS_XTypes_TypeIdentifierTypeObjectPairSeq_get_reference(types, length);
    // A failure here or below leaves the new element half filled at the end of types. The caller
    // must drop it; PRESParticipant_getTypes does so by emptying the sequence on every code other
    // than PRES_RETURN_OK.
    if (!DDS_XTypes_TypeIdentifier_copy(&pair->type_identifier, identifier)) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s",
                                  "TypeIdentifier");
        return 0;
    }
    // The table's TypeObject is only borrowed, so the pair gets its own copy and the answer does
    // not depend on the record afterwards.
    if (!DDS_XTypes_TypeObject_copy(&pair->type_object, typeObject)) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "%s",
                                  "TypeObject");
        return 0;
    }
    return 1;
}

// Works through the requested types like gatherDependencies, but without a walk, so one cursor is
// enough. Pairs are neither sorted nor checked for repeats: a request for A, an unknown type and A
// again gives two pairs, both for A.
int32_t gatherTypes(VRAKCursor *cursor, const DDS_XTypes_TypeIdentifierSeq *typeIds,
                    DDS_XTypes_TypeIdentifierTypeObjectPairSeq *types, int32_t secureRequest,
                    VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_getTypes";
    auto *ids = const_cast<DDS_XTypes_TypeIdentifierSeq *>(typeIds);
    const int32_t count = DDS_XTypes_TypeIdentifierSeq_get_length(ids);
    for (int32_t i = 0; i < count; ++i) {
        const DDS_XTypes_TypeIdentifier *identifier = DDS_XTypes_TypeIdentifierSeq_get_reference(ids, i);
        RecordView view = {};
        switch (readRecord(&view, cursor, identifier, METHOD, worker)) {
        case RecordLookup::Failed: return (int32_t)PRES_RETURN_ERROR;
        case RecordLookup::Skipped: continue;
        case RecordLookup::NotFound:
            PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_WARNING, worker, METHOD, ORX_LOG_FAILED_TO_FIND_TEMPLATE,
                                      "TypeIdentifier index %d in TypeObjectV2 table", i);
            continue;
        case RecordLookup::Found: break;
        }
        // The order of the two operands matters. A type that may not be answered skips the append
        // and the loop goes on; only a failed append of an allowed type ends the answer.
        if (mayAnswer(view, identifier, secureRequest, METHOD, worker) &&
            !appendPair(types, identifier, view.typeObject, METHOD, worker)) {
            return (int32_t)PRES_RETURN_OUT_OF_RESOURCES;
        }
    }
    return (int32_t)PRES_RETURN_OK;
}

} // namespace
} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

extern "C" int32_t PRES_XTypes_TypeLookup_getTypeDependencies_Out_initialize_w_params(
    struct PRES_XTypes_TypeLookup_getTypeDependencies_Out *out, const struct TypeAllocationParams *params) noexcept
{
    static const char *const METHOD = "PRES_XTypes_TypeLookup_getTypeDependencies_Out_initialize_w_params";
    const char *failed = nullptr;
    // Without allocate_memory only the lengths are reset, so out must have been initialized with
    // it before. In each branch the chain stops at the first step that fails and keeps its name
    // for the one log line below.
    if (params->allocate_memory) {
        // The element allocation parameters are set right after initialization, before the list
        // has elements. With maximum 0 no element is allocated up front; insertDependency grows
        // the list one element at a time.
        if (!DDS_XTypes_TypeIdentifierWithSizeSeq_initialize(&out->dependent_typeids)) {
            failed = "dependent_typeids";
        } else if (!DDS_XTypes_TypeIdentifierWithSizeSeq_set_element_allocation_params(&out->dependent_typeids,
                                                                                       &kAllocateAll)) {
            failed = "dependent_typeids element_allocation_params";
        } else if (!DDS_XTypes_TypeIdentifierWithSizeSeq_set_absolute_maximum(&out->dependent_typeids, 0x7fffffff)) {
            failed = "dependent_typeids absolute_maximum";
        } else if (!DDS_XTypes_TypeIdentifierWithSizeSeq_set_maximum(&out->dependent_typeids, 0)) {
            failed = "dependent_typeids maximum";
        } else if (!ORXXCdrOctetSeq_initialize(&out->continuation_point)) {
            failed = "continuation_point";
        } else if (!ORXXCdrOctetSeq_set_absolute_maximum(&out->continuation_point,
                                                         PRES_TYPE_LOOKUP_CONTINUATION_POINT_MAX)) {
            failed = "continuation_point absolute_maximum";
        } else if (!ORXXCdrOctetSeq_set_maximum(&out->continuation_point, PRES_TYPE_LOOKUP_CONTINUATION_POINT_MAX)) {
            failed = "continuation_point maximum";
        }
    } else if (!DDS_XTypes_TypeIdentifierWithSizeSeq_set_length(&out->dependent_typeids, 0)) {
        failed = "dependent_typeids length";
    } else if (!ORXXCdrOctetSeq_set_length(&out->continuation_point, 0)) {
        failed = "continuation_point length";
    }
    // No worker is passed to this function, so the line is logged with a null one.
    if (failed != nullptr) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, nullptr, METHOD, ORX_LOG_FAILED_TO_SET_TEMPLATE, "%s", failed);
        return 0;
    }
    return 1;
}

// Both sequences are finalized whatever the first call returns. The record then needs an
// initialization with allocate_memory before it can be used again.
extern "C" void PRES_XTypes_TypeLookup_getTypeDependencies_Out_finalize(
    struct PRES_XTypes_TypeLookup_getTypeDependencies_Out *out) noexcept
{
    (void)DDS_XTypes_TypeIdentifierWithSizeSeq_finalize(&out->dependent_typeids);
    (void)ORXXCdrOctetSeq_finalize(&out->continuation_point);
}

// Follows the same scheme as the initialization of the dependency record. Both lists start with
// maximum 0, so memory for types is taken only as appendPair adds pairs.
extern "C" int32_t
PRES_XTypes_TypeLookup_getTypes_Out_initialize_w_params(struct PRES_XTypes_TypeLookup_getTypes_Out *out,
                                                        const struct TypeAllocationParams *params) noexcept
{
    static const char *const METHOD = "PRES_XTypes_TypeLookup_getTypes_Out_initialize_w_params";
    const char *failed = nullptr;
    if (params->allocate_memory) {
        if (!DDS_XTypes_TypeIdentifierTypeObjectPairSeq_initialize(&out->types)) {
            failed = "types";
        } else if (!DDS_XTypes_TypeIdentifierTypeObjectPairSeq_set_element_allocation_params(&out->types,
                                                                                             &kAllocateAll)) {
            failed = "types element_allocation_params";
        } else if (!DDS_XTypes_TypeIdentifierTypeObjectPairSeq_set_absolute_maximum(&out->types, 0x7fffffff)) {
            failed = "types absolute_maximum";
        } else if (!DDS_XTypes_TypeIdentifierTypeObjectPairSeq_set_maximum(&out->types, 0)) {
            failed = "types maximum";
        } else if (!DDS_XTypes_TypeIdentifierPairSeq_initialize(&out->complete_to_minimal)) {
            failed = "complete_to_minimal";
        } else if (!DDS_XTypes_TypeIdentifierPairSeq_set_element_allocation_params(&out->complete_to_minimal,
                                                                                   &kAllocateAll)) {
            failed = "complete_to_minimal element_allocation_params";
        } else if (!DDS_XTypes_TypeIdentifierPairSeq_set_absolute_maximum(&out->complete_to_minimal, 0x7fffffff)) {
            failed = "complete_to_minimal absolute_maximum";
        } else if (!DDS_XTypes_TypeIdentifierPairSeq_set_maximum(&out->complete_to_minimal, 0)) {
            failed = "complete_to_minimal maximum";
        }
    } else if (!DDS_XTypes_TypeIdentifierTypeObjectPairSeq_set_length(&out->types, 0)) {
        failed = "types length";
    } else if (!DDS_XTypes_TypeIdentifierPairSeq_set_length(&out->complete_to_minimal, 0)) {
        failed = "complete_to_minimal length";
    }
    if (failed != nullptr) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, nullptr, METHOD, ORX_LOG_FAILED_TO_SET_TEMPLATE, "%s", failed);
        return 0;
    }
    return 1;
}

extern "C" void PRES_XTypes_TypeLookup_getTypes_Out_finalize(struct PRES_XTypes_TypeLookup_getTypes_Out *out) noexcept
{
    (void)DDS_XTypes_TypeIdentifierTypeObjectPairSeq_finalize(&out->types);
    (void)DDS_XTypes_TypeIdentifierPairSeq_finalize(&out->complete_to_minimal);
}

extern "C" int32_t PRESParticipant_getTypeDependencies(struct PRESTypeObjectV2Table *table,
                                                       const DDS_XTypes_TypeIdentifierSeq *typeIds,
                                                       DDS_XTypes_TypeIdentifierWithSizeSeq *dependentTypeIds,
                                                       int32_t secureRequest, int32_t *returnCode,
                                                       struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_getTypeDependencies";
    // The list is emptied before anything else, because insertDependency treats whatever it finds
    // there as part of the sorted list. Old entries would otherwise be mixed into the answer.
    if (!DDS_XTypes_TypeIdentifierWithSizeSeq_set_length(dependentTypeIds, 0)) {
        return finishAnswer((int32_t)PRES_RETURN_ERROR, returnCode);
    }
    VRAKCursor *cursor = startTableCursor(table->cursor, PRES_TYPE_OBJECT_V2_TABLE_NAME, 0, METHOD, worker);
    if (cursor == nullptr) {
        return finishAnswer((int32_t)PRES_RETURN_PRECONDITION_NOT_MET, returnCode);
    }
    // The lookup cursor starts as null and is filled in by gatherDependencies for each requested
    // type, before the visitor can use it.
    DependencyListContext context = {{table, nullptr, worker, 0}, dependentTypeIds, 0};
    const int32_t code = gatherDependencies(table, cursor, typeIds, &context, secureRequest, worker);
    // Finished before the code is looked at, so success and failure both release the cursor.
    VRAKCursor_finish(cursor);
    if (code != (int32_t)PRES_RETURN_OK) {
        (void)DDS_XTypes_TypeIdentifierWithSizeSeq_set_length(dependentTypeIds, 0);
    }
    return finishAnswer(code, returnCode);
}

extern "C" int32_t PRESParticipant_getTypes(struct PRESTypeObjectV2Table *table,
                                            const DDS_XTypes_TypeIdentifierSeq *typeIds,
                                            struct PRES_XTypes_TypeLookup_getTypes_Out *out, int32_t secureRequest,
                                            int32_t *returnCode, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_getTypes";
    // complete_to_minimal is emptied here and not written again, so it stays empty in the answer.
    // types must start empty because appendPair adds behind whatever is there.
    if (!DDS_XTypes_TypeIdentifierPairSeq_set_length(&out->complete_to_minimal, 0) ||
        !DDS_XTypes_TypeIdentifierTypeObjectPairSeq_set_length(&out->types, 0)) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_SET_TEMPLATE, "%s",
                                  "TypeIdentifierPair sequence length");
        return finishAnswer((int32_t)PRES_RETURN_ERROR, returnCode);
    }
    VRAKCursor *cursor = startTableCursor(table->cursor, PRES_TYPE_OBJECT_V2_TABLE_NAME, 0, METHOD, worker);
    if (cursor == nullptr) {
        return finishAnswer((int32_t)PRES_RETURN_PRECONDITION_NOT_MET, returnCode);
    }
    const int32_t code = gatherTypes(cursor, typeIds, &out->types, secureRequest, worker);
    VRAKCursor_finish(cursor);
    // Pairs gathered before the failure are dropped, including one that appendPair left half
    // filled, so the caller sees either a finished answer or none.
    if (code != (int32_t)PRES_RETURN_OK) {
        (void)DDS_XTypes_TypeIdentifierTypeObjectPairSeq_set_length(&out->types, 0);
    }
    return finishAnswer(code, returnCode);
}
