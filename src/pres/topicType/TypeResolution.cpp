/* Dependency bookkeeping and resolution of "typeObjectV2" records.
 *
 * Cursor use: the caller's (or the plain) cursor stays on the resolving
 * record; the dependent-type walk and what it resolves use the
 * GetTypeDependencies cursor, which the walk's TypeObject lookup also
 * moves (each lookup positions it afresh).
 */
#include "pres/topicType/TypeResolution.h"

#include <string.h>

#include <initializer_list>

#include "pres/topicType/TopicType_impl.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "xcdr/typeObject/TypeObject.h"
#include "xcdr/typeObjectV2/TypeObjectV2.h"

namespace zeph::pres::detail {
namespace {

// Turns the type identifiers a peer announces into table records and later marks those records
// resolved. The remote assertion first checks for room, creates the top-level records, then
// asserts a record for each listed dependent type and notes on the parent those that have no
// TypeObject yet. A TypeObject that arrives later is copied into its record by a separate call.
// Resolving marks the record, hands its waiting endpoints to the service, then walks the
// TypeObject's dependencies and does the same for those whose TypeObject is found. The mark is set
// before the hand-over, and its earlier value decides whether the hand-over happens, so repeated
// calls do not repeat it.
const char *const kTable = PRES_TYPE_OBJECT_V2_TABLE_NAME;

// Only these two discriminators go with an equivalence hash, which is what the table is keyed by.
// The assertion of dependent types refuses any other identifier before a key is built from it.
int32_t isHashedIdentifier(const DDS_XTypes_TypeIdentifier *identifier) noexcept
{
    return identifier->_d == DDS_XTypes_EK_MINIMAL || identifier->_d == DDS_XTypes_EK_COMPLETE;
}

/* Same discriminator and, unless both are 0, the same equivalence hash. */
int32_t sameDependency(const DDS_XTypes_TypeIdentifier *a, const DDS_XTypes_TypeIdentifier *b) noexcept
{
    // Once the discriminators are equal, testing a->_d covers both sides. A MINIMAL and a COMPLETE
    // identifier with identical hash bytes still count as two dependencies, just as they are two
    // records in the table.
    return a->_d == b->_d &&
           (a->_d == 0 || memcmp(a->_u.equivalence_hash, b->_u.equivalence_hash, PRES_TYPE_OBJECT_V2_HASH_LENGTH) == 0);
}

int32_t listHasDependency(const VRAKInlineList *list, const DDS_XTypes_TypeIdentifier *identifier) noexcept
{
    // Linear search; an empty list gives a null first node and so returns 0. The caller must have
    // the record's read-write area open, as the list lives in it.
    for (VRAKInlineListNode *n = VRAKInlineList_getFirst(list); n != nullptr; n = VRAKInlineListNode_getNext(n)) {
        // The cast from list node to dependency node holds because the inline node is the first
        // member of the structure; moving that member would break it.
        if (sameDependency(&reinterpret_cast<PRESTypeObjectV2UnresolvedDependentTypeNode *>(n)->typeIdentifier,
                           identifier)) {
            return 1;
        }
    }
    return 0;
}

/* A deep copy of identifier at the tail of the list; 0 (logged) when no node
 * or no copy can be had. */
int32_t appendDependency(const PRESTypeObjectV2Table *self, VRAKInlineList *list,
                         const DDS_XTypes_TypeIdentifier *identifier, const char *method, VRAKWorker *worker) noexcept
{
    // A context without a pool ends on the same failure path as a pool that has no buffer to give.
    auto *node = self->unresolvedDependentTypePool != nullptr
                     ? static_cast<PRESTypeObjectV2UnresolvedDependentTypeNode *>(VRAKFastBufferPool_getBufferWithSize(
                           self->unresolvedDependentTypePool, VRAK_FAST_BUFFER_POOL_BUFFER_SIZE_AUTO))
                     : nullptr;
    if (node == nullptr) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_ALLOCATE_TEMPLATE,
                                  "Node for unresolved dependency list");
        return 0;
    }
    // Pool buffers are not assumed to be clear: the fill gives the identifier a known state, so
    // the failure path can finalize it even when initialize itself fails.
    memset(node, 0, sizeof(*node));
    if (!DDS_XTypes_TypeIdentifier_initialize(&node->typeIdentifier) ||
        !DDS_XTypes_TypeIdentifier_copy(&node->typeIdentifier, identifier)) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_COPY_TEMPLATE,
                                  "type identifier to unresolved dependency list");
        // The identifier is finalized before its buffer goes back, as a copy that failed halfway
        // may own memory. The node has not been linked yet, so the list is unchanged on failure.
        DDS_XTypes_TypeIdentifier_finalize(&node->typeIdentifier);
        VRAKFastBufferPool_returnBuffer(self->unresolvedDependentTypePool, node);
        return 0;
    }
    // From here the list owns the node and its deep copy; resolveRecord releases both when it
    // empties the list.
    VRAKInlineList_addNodeToBackEA(list, &node->node);
    return 1;
}

/* True when asserting identifier keeps the table within its maximum: the
 * record exists, or there is room for one more. Moves cursor. */
int32_t roomForRecord(const PRESTypeObjectV2Table *self, VRAKCursor *cursor,
                      const DDS_XTypes_TypeIdentifier *identifier) noexcept
{
    // The comparison is strict because one record may be added: with a maximum of 8192, a count of
    // 8191 passes and the table ends at 8192. At 8192 only identifiers that already have a record
    // pass, and only then is the key lookup made.
    if (VRAKCursor_getTableRecordCountFnc(cursor) < self->maxRecordCount) {
        return 1;
    }
    PRESTypeObjectV2Key key;
    return PRESTypeObjectV2Table_keyFromTypeIdentifier(&key, identifier) &&
           VRAKCursor_gotoKeyEqual(cursor, nullptr, &key);
}

/* True when the records of a remote type's two identifiers fit in the
 * table: those that do not exist yet must not take it past its maximum. */
int32_t roomForTopLevelRecords(const PRESTypeObjectV2Table *self, const DDS_XTypes_TypeIdentifier *minimal,
                               const DDS_XTypes_TypeIdentifier *complete, const char *method,
                               VRAKWorker *worker) noexcept
{
    VRAKCursor *cursor = startTableCursor(self->cursor, PRES_TYPE_OBJECT_V2_TABLE_NAME, 0, method, worker);
    if (cursor == nullptr) {
        return 0;
    }
    int32_t needed = 0;
    // Counts the identifiers that would create a record. One with the default hash takes no room,
    // since the assertion skips such a COMPLETE identifier, and one already in the table adds
    // nothing.
    for (const DDS_XTypes_TypeIdentifier *id : {minimal, complete}) {
        PRESTypeObjectV2Key key;
        if (memcmp(id->_u.equivalence_hash, kDefaultHash, PRES_TYPE_OBJECT_V2_HASH_LENGTH) != 0 &&
            PRESTypeObjectV2Table_keyFromTypeIdentifier(&key, id) && !VRAKCursor_gotoKeyEqual(cursor, nullptr, &key)) {
            ++needed;
        }
    }
    // With 8191 records and a maximum of 8192, two new identifiers give 8193 and are refused
    // together; if the MINIMAL record exists already, the sum is 8192 and the type is accepted.
    const int32_t ok = VRAKCursor_getTableRecordCountFnc(cursor) + needed <= self->maxRecordCount;
    // The plain cursor must be finished here because assertTypeIdentifiersI, which the caller runs
    // next, opens the same cursor itself.
    VRAKCursor_finish(cursor);
    return ok;
}

// Hands the endpoints that waited for this type to the service. Without a service, or without this
// operation in it, there is nothing to hand over and the call succeeds, so records can be resolved
// all the same.
int32_t processPending(const PRESTypeObjectV2Table *self, const VRAKWeakReference *typeObjectWR,
                       const DDS_XTypes_TypeIdentifier *identifier, VRAKCursor *cursor, VRAKWorker *worker) noexcept
{
    if (self->service == nullptr || self->service->processRemoteEndpointsAfterTypeResolution == nullptr) {
        return 1;
    }
    return self->service->processRemoteEndpointsAfterTypeResolution(self->service->param, typeObjectWR, identifier,
                                                                    cursor, worker);
}

/* One dependency of the walk, with the table's area held. */
int32_t resolveDependency(const PRESTypeObjectV2ResolveVisitContext *c, const PRESTypeObjectV2Key *key) noexcept
{
    static const char *const METHOD = "PRESTypeObjectV2_resolveDependentTypesVisitorCallback";
    VRAKWeakReference wr;
    int32_t alreadyResolved = 0;
    // The TypeObject lookup of the walk moves this same cursor, so its present position means
    // nothing and the record is found again by key.
    if (!VRAKCursor_gotoKeyEqual(c->cursor, nullptr, key)) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, c->worker, METHOD, ORX_LOG_FAILED_TO_FIND_TEMPLATE,
                                  "TypeIdentifier in TypeObjectV2 table");
        return 0;
    }
    // The reference is taken while the cursor is on the record: resolveRecord goes by reference,
    // and the service gets the same reference afterwards.
    if (!VRAKCursor_getWeakReference(c->cursor, nullptr, &wr)) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, c->worker, METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                  "WeakReference");
        return 0;
    }
    if (!PRESTypeObjectV2_resolveRecord(c->table, &alreadyResolved, c->cursor, &wr, c->worker)) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, c->worker, METHOD, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE,
                                  "Dependent TypeObjectV2 record as resolved");
        return 0;
    }
    // keyToTypeIdentifier writes only the discriminator and the hash, so the rest of the
    // identifier has to be zeroed first.
    DDS_XTypes_TypeIdentifier identifier;
    memset(&identifier, 0, sizeof(identifier));
    PRESTypeObjectV2Table_keyToTypeIdentifier(&identifier, key);
    // A type that several others depend on can be met more than once. Only the visit that changed
    // the record from unresolved to resolved passes its endpoints on.
    if (!alreadyResolved && !processPending(c->table, &wr, &identifier, c->cursor, c->worker)) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, c->worker, METHOD, ORX_LOG_FAILED_TO_PROCESS_TEMPLATE,
                                  "pending remote endpoints after type resolution");
        return 0;
    }
    return 1;
}

/* Walks the dependencies of the resolved record's TypeObject. */
int32_t resolveDependencies(PRESTypeObjectV2Table *self, const DDS_XTypes_TypeIdentifier *identifier,
                            const DDS_XTypes_TypeObject *typeObject, VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESTypeObjectV2_resolveTypeObjectV2";
    // The walk gets a cursor of its own kind, because the caller's cursor is still open on the
    // record being resolved.
    VRAKCursor *cursor = startTableCursor(self->dependenciesCursor, kTable, 0, METHOD, worker);
    if (cursor == nullptr) {
        return 0;
    }
    // Lookup and visitor share one cursor. The last member of the lookup context is an output, the
    // serialized size, which this walk does not use.
    PRESTypeObjectV2LookupContext lookup = {self, cursor, worker, 0};
    PRESTypeObjectV2ResolveVisitContext visit = {self, cursor, worker};
    const int32_t ok = ORXXCdrTypeObjectV2_dependentTypeVisitor(
                           identifier, typeObject, PRESTypeObjectV2Table_lookupTypeObjectCallback, &lookup,
                           PRESTypeObjectV2_resolveDependentTypesVisitorCallback, &visit) != 0;
    VRAKCursor_finish(cursor);
    return ok;
}

} // namespace

/* Positions cursor on the record of typeObjectWR and opens its area. */
PRESTypeObjectV2RW *openTypeObjectV2Record(VRAKCursor *cursor, const VRAKWeakReference *typeObjectWR,
                                           const char *method, VRAKWorker *worker) noexcept
{
    // A reference to a record that is gone fails here. Null means that no area was opened, so
    // callers finish the read-write area only after a non-null result; the cursor itself stays
    // started in both cases.
    if (!VRAKCursor_gotoWeakReference(cursor, nullptr, typeObjectWR)) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_FIND_TEMPLATE,
                                  "TypeObjectV2 WR in \"%s\" table", PRES_TYPE_OBJECT_V2_TABLE_NAME);
        return nullptr;
    }
    int32_t reason = 0;
    auto *rw = static_cast<PRESTypeObjectV2RW *>(VRAKCursor_modifyReadWriteArea(cursor, &reason));
    if (rw == nullptr) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE,
                                  "\"%s\" table (failReason: %d)", PRES_TYPE_OBJECT_V2_TABLE_NAME, reason);
    }
    return rw;
}

} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

// Works on an area the caller has already opened and leaves it open. Only the flag changes:
// knowing the identifiers of all dependencies is not the same as having their TypeObjects, so the
// unresolved list and isResolved stay as they are.
extern "C" void PRESTypeObjectV2Table_setHaveAllDependentTypeIdsInRw(struct PRESTypeObjectV2RW *rw,
                                                                     const DDS_XTypes_TypeIdentifier *identifier,
                                                                     struct VRAKWorker *worker) noexcept
{
    rw->haveAllDependentTypeIds = 1;
    // The bytes are read from the union as a hash without looking at the discriminator, so the
    // identifier must be a MINIMAL or COMPLETE one.
    const uint8_t *h = identifier->_u.equivalence_hash;
    PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_REMOTE, worker, "PRESTypeObjectV2Table_setHaveAllDependentTypeIdsInRw",
                              ORX_LOG_MESSAGE_RECEIVED_TEMPLATE,
                              "All dependent TypeIdentifiers for TypeIdentifier (equivalenceHash: "
                              "0x%.2x,0x%.2x,0x%.2x,0x%.2x,0x%.2x,0x%.2x,0x%.2x,0x%.2x,0x%.2x,0x%.2x,0x%.2x,0x%.2x,"
                              "0x%.2x,0x%.2x)",
                              h[0], h[1], h[2], h[3], h[4], h[5], h[6], h[7], h[8], h[9], h[10], h[11], h[12], h[13]);
}

// Needs a started cursor, as it opens none of its own, and leaves that cursor on the record of
// typeObjectWR. The identifier serves only the log message; the record is chosen by the reference.
extern "C" int32_t PRESTypeObjectV2Table_setHaveAllDependentTypeIds(struct VRAKCursor *cursor,
                                                                    const struct VRAKWeakReference *typeObjectWR,
                                                                    const DDS_XTypes_TypeIdentifier *identifier,
                                                                    struct VRAKWorker *worker) noexcept
{
    PRESTypeObjectV2RW *rw =
        openTypeObjectV2Record(cursor, typeObjectWR, "PRESTypeObjectV2Table_setHaveAllDependentTypeIds", worker);
    if (rw == nullptr) {
        return 0;
    }
    PRESTypeObjectV2Table_setHaveAllDependentTypeIdsInRw(rw, identifier, worker);
    VRAKCursor_finishReadWriteArea(cursor);
    return 1;
}

// Appends a deep copy of identifier to the parent's unresolved list unless an equal one is there.
// A duplicate is a success reported through alreadyPresent, which lets the caller tell new work
// from known work. With a null cursor the plain one is started for the call.
extern "C" int32_t PRESParticipant_addUnresolvedTypeDependencyToRecord(
    struct PRESTypeObjectV2Table *self, int32_t *alreadyPresent, const struct VRAKWeakReference *parentWR,
    const DDS_XTypes_TypeIdentifier *identifier, struct VRAKCursor *cursor, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_addUnresolvedTypeDependencyToRecord";
    if (alreadyPresent != nullptr) {
        *alreadyPresent = 0;
    }
    // Remembers whether the cursor was started here. A caller's cursor is left started at the end,
    // but it now stands on the parent record.
    VRAKCursor *own = nullptr;
    if (cursor == nullptr) {
        own = cursor = startTableCursor(self->cursor, kTable, 0, METHOD, worker);
        if (cursor == nullptr) {
            return 0;
        }
    }
    int32_t ok = 0;
    PRESTypeObjectV2RW *rw = openTypeObjectV2Record(cursor, parentWR, METHOD, worker);
    if (rw != nullptr) {
        if (listHasDependency(&rw->unresolvedDependentTypes, identifier)) {
            if (alreadyPresent != nullptr) {
                *alreadyPresent = 1;
            }
            ok = 1;
        } else {
            ok = appendDependency(self, &rw->unresolvedDependentTypes, identifier, METHOD, worker);
        }
        // The area is closed before the cursor is finished, whether or not the append worked.
        VRAKCursor_finishReadWriteArea(cursor);
    }
    if (own != nullptr) {
        VRAKCursor_finish(own);
    }
    return ok;
}

// Asserts a record for each dependent type and lists on the parent those that have no TypeObject.
// It stops at the first failure, and the records and list entries made by earlier elements stay. A
// null sequence counts as empty and succeeds.
extern "C" int32_t
PRESParticipant_assertDependentV2TypeIdentifiers(struct PRESTypeObjectV2Table *self, int32_t *anyAdded,
                                                 const struct VRAKWeakReference *parentWR,
                                                 struct DDS_XTypes_TypeIdentifierWithSizeSeq *dependents,
                                                 struct VRAKCursor *cursor, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_assertDependentV2TypeIdentifiers";
    if (anyAdded != nullptr) {
        *anyAdded = 0;
    }
    VRAKCursor *own = nullptr;
    if (cursor == nullptr) {
        // The record assertion in the loop requires a started cursor and a locked table from its
        // caller, so the start passes 1 here, where the lookups that create nothing pass 0.
        own = cursor = startTableCursor(self->dependenciesCursor, kTable, 1, METHOD, worker);
        if (cursor == nullptr) {
            return 0;
        }
    }
    int32_t ok = 1;
    const int32_t count = dependents != nullptr ? DDS_XTypes_TypeIdentifierWithSizeSeq_get_length(dependents) : 0;
    for (int32_t i = 0; ok && i < count; ++i) {
        const DDS_XTypes_TypeIdentifierWithSize *element =
            DDS_XTypes_TypeIdentifierWithSizeSeq_get_reference(dependents, i);
        VRAKWeakReference ignored;
        // For three dependents, one with a TypeObject, one already on the parent's list and one
        // new to it, all three have records afterwards, but only the third is appended and sets
        // *anyAdded to 1.
        int32_t hasTypeObject = 0;
        int32_t present = 0;
        // The order matters: the discriminator is checked before the hash is used as a key, and
        // the room before the assertion, which would otherwise create a record for whatever a peer
        // names. The null pair and the count of -1 say that neither the TypeObject nor the number
        // of dependencies is known here, so a count already stored is kept. A size that
        // contradicts the stored one makes the assertion fail.
        if (!isHashedIdentifier(&element->type_id) || !roomForRecord(self, cursor, &element->type_id) ||
            !PRESTypeObjectV2Table_assertTypeObjectRecord(self, &ignored, nullptr, &hasTypeObject, nullptr, cursor,
                                                          &element->type_id, nullptr,
                                                          element->typeobject_serialized_size, -1, worker)) {
            PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE,
                                      "remote TypeObjectV2 TypeIdentifier for dependent type");
            ok = 0;
        } else if (!hasTypeObject && !PRESParticipant_addUnresolvedTypeDependencyToRecord(
                                         self, &present, parentWR, &element->type_id, cursor, worker)) {
            PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_ADD_TEMPLATE,
                                      "TypeObjectV2 TypeIdentifier");
            ok = 0;
        } else if (!hasTypeObject && !present && anyAdded != nullptr) {
            *anyAdded = 1;
        }
    }
    if (own != nullptr) {
        VRAKCursor_finish(own);
    }
    return ok;
}

// Records the dependents listed for one top-level type and, when the list is complete, says so in
// its record. The cursor must be started by the caller: the first step could do without one, but
// setting the flag could not.
extern "C" int32_t PRESParticipant_assertDependentV2TypeIdentifierDependencies(
    struct PRESTypeObjectV2Table *self, const struct VRAKWeakReference *typeObjectWR,
    struct DDS_XTypes_TypeIdentifierWithDependencies *withDependencies, struct VRAKCursor *cursor,
    struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_assertDependentV2TypeIdentifierDependencies";
    if (!PRESParticipant_assertDependentV2TypeIdentifiers(self, nullptr, typeObjectWR,
                                                          &withDependencies->dependent_typeids, cursor, worker)) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE,
                                  "dependent type ids");
        return 0;
    }
    // The list may be only part of the dependencies. A count of 5 with 3 elements leaves the flag
    // alone, 5 with 5 sets it, and so does 0 with an empty list. A count of -1 never equals a
    // length, so an unknown number is never taken for complete.
    if (withDependencies->dependent_typeid_count ==
            DDS_XTypes_TypeIdentifierWithSizeSeq_get_length(&withDependencies->dependent_typeids) &&
        !PRESTypeObjectV2Table_setHaveAllDependentTypeIds(cursor, typeObjectWR,
                                                          &withDependencies->typeid_with_size.type_id, worker)) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_SET_TEMPLATE,
                                  "TypeObjectV2 haveAllDependentTypeIds");
        return 0;
    }
    return 1;
}

// Takes the two halves of a remote type's information; both pointers must be non-null. The MINIMAL
// half must carry a hash, while the COMPLETE one may be absent, in which case completeWR stays
// invalid and the call can still succeed.
extern "C" int32_t PRESParticipant_assertRemoteTypeObjectV2TypeIdentifiers(
    struct PRESTypeObjectV2Table *self, struct VRAKWeakReference *completeWR, struct VRAKWeakReference *minimalWR,
    struct DDS_XTypes_TypeIdentifierWithDependencies *complete,
    struct DDS_XTypes_TypeIdentifierWithDependencies *minimal, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_assertRemoteTypeObjectV2TypeIdentifiers";
    // Both outputs are made invalid before the first check, so an early failure cannot leave the
    // caller with an old reference.
    invalidateWeakReference(completeWR);
    invalidateWeakReference(minimalWR);
    if (memcmp(minimal->typeid_with_size.type_id._u.equivalence_hash, kDefaultHash, PRES_TYPE_OBJECT_V2_HASH_LENGTH) ==
        0) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE,
                                  "remote endpoint is missing minimal type identifier");
        return 0;
    }
    // Room is checked for both records at once, before either is created, so that a nearly full
    // table does not accept one half of a type and refuse the other.
    if (!roomForTopLevelRecords(self, &minimal->typeid_with_size.type_id, &complete->typeid_with_size.type_id, METHOD,
                                worker)) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE,
                                  "Remote TypeObjectV2 TypeIdentifiers (table full: %d records)", self->maxRecordCount);
        return 0;
    }
    // The dependent count is passed on as announced, -1 included, and the last three members are
    // outputs that start empty.
    PRESTypeObjectV2IdentifierAssertion m = {&minimal->typeid_with_size.type_id,
                                             minimal->typeid_with_size.typeobject_serialized_size,
                                             minimal->dependent_typeid_count,
                                             {},
                                             0,
                                             0};
    PRESTypeObjectV2IdentifierAssertion c = {&complete->typeid_with_size.type_id,
                                             complete->typeid_with_size.typeobject_serialized_size,
                                             complete->dependent_typeid_count,
                                             {},
                                             0,
                                             0};
    // A success counts one use on each record asserted, to be given back later by a removal; a
    // failure undoes the records that this call created.
    if (!PRESTypeObjectV2Table_assertTypeIdentifiersI(self, &m, &c, worker)) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE,
                                  "Remote TypeObjectV2 TypeIdentifiers");
        return 0;
    }
    *minimalWR = m.typeObjectWR;
    *completeWR = c.typeObjectWR;
    // When the dependencies of both records are known already, as for a further endpoint of the
    // same type, the lists need not be read again. A skipped COMPLETE identifier has no record to
    // extend, hence the test of its reference. The references were stored before this point, so a
    // failure further down still leaves the caller what it needs to give the uses back.
    const int32_t needMinimal = !m.haveAllDependentTypeIds;
    const int32_t needComplete = isValidWeakReference(completeWR) && !c.haveAllDependentTypeIds;
    if (!needMinimal && !needComplete) {
        return 1;
    }
    // The plain cursor is free again, as the room check and the assertion have both finished with
    // it. One start serves both halves.
    VRAKCursor *cursor = startTableCursor(self->cursor, kTable, 1, METHOD, worker);
    if (cursor == nullptr) {
        return 0;
    }
    int32_t ok = 0;
    // The COMPLETE half is reached only if the MINIMAL one was not needed or succeeded; the first
    // failure decides the result.
    if (needMinimal &&
        !PRESParticipant_assertDependentV2TypeIdentifierDependencies(self, minimalWR, minimal, cursor, worker)) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE,
                                  "remote MINIMAL TypeObjectV2 TypeIdentifier");
    } else if (needComplete && !PRESParticipant_assertDependentV2TypeIdentifierDependencies(self, completeWR, complete,
                                                                                            cursor, worker)) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE,
                                  "remote COMPLETE TypeObjectV2 TypeIdentifier");
    } else {
        ok = 1;
    }
    VRAKCursor_finish(cursor);
    return ok;
}

// Stores a copy of a TypeObject in an existing record; it creates no record, and the caller keeps
// its own object. isResolved is not touched, as resolving is a separate step.
extern "C" int32_t PRESTypeObjectV2Table_addTypeObjectToRecord(struct PRESTypeObjectV2Table *self,
                                                               const struct VRAKWeakReference *typeObjectWR,
                                                               const struct PRESTypeObjectV2Key *key,
                                                               const struct DDS_XTypes_TypeObject *typeObject,
                                                               struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESTypeObjectV2Table_addTypeObjectToRecord";
    VRAKCursor *cursor = startTableCursor(self->dependenciesCursor, kTable, 0, METHOD, worker);
    if (cursor == nullptr) {
        return 0;
    }
    int32_t ok = 0;
    PRESTypeObjectV2RW *rw = nullptr;
    // The reference takes precedence and the key is looked at only when there is none. With
    // neither, the call fails as if the record were not found.
    if (typeObjectWR != nullptr) {
        rw = openTypeObjectV2Record(cursor, typeObjectWR, METHOD, worker);
    } else if (key == nullptr || !VRAKCursor_gotoKeyEqual(cursor, nullptr, key)) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_FIND_TEMPLATE,
                                  "TypeObjectV2 record with key in \"%s\" table", kTable);
    } else {
        int32_t reason = 0;
        rw = static_cast<PRESTypeObjectV2RW *>(VRAKCursor_modifyReadWriteArea(cursor, &reason));
        if (rw == nullptr) {
            PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD,
                                      ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE,
                                      "\"%s\" table (failReason: %d)", kTable, reason);
        }
    }
    if (rw != nullptr) {
        // The first TypeObject stays: if the record has one, the argument is ignored and the call
        // succeeds, so the same type may arrive twice. Replacing it would leave typeName, which
        // can point inside the old object, dangling.
        if (rw->typeObject == nullptr) {
            rw->typeObject = typeObject != nullptr ? DDS_XTypes_TypeObject_dup(typeObject) : nullptr;
            if (rw->typeObject == nullptr) {
                PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_COPY_TEMPLATE,
                                          "type object from type identifier type object pair");
            }
        }
        ok = rw->typeObject != nullptr;
        VRAKCursor_finishReadWriteArea(cursor);
    }
    VRAKCursor_finish(cursor);
    return ok;
}

// Marks one record resolved, without walking its dependencies or handing over its endpoints;
// callers do that when alreadyResolved comes back 0. Leaves the cursor on the record with its area
// closed.
extern "C" int32_t PRESTypeObjectV2_resolveRecord(struct PRESTypeObjectV2Table *self, int32_t *alreadyResolved,
                                                  struct VRAKCursor *cursor,
                                                  const struct VRAKWeakReference *typeObjectWR,
                                                  struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESTypeObjectV2_resolveRecord";
    if (alreadyResolved != nullptr) {
        *alreadyResolved = 0;
    }
    if (!VRAKCursor_gotoWeakReference(cursor, nullptr, typeObjectWR)) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_FIND_TEMPLATE,
                                  "TypeObjectV2 WR in \"%s\" table", kTable);
        return 0;
    }
    const auto *key = static_cast<const PRESTypeObjectV2Key *>(VRAKCursor_getKeyFnc(cursor));
    if (key == nullptr) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                  "TypeIdentifier from record in TypeObjectV2 table");
        return 0;
    }
    DDS_XTypes_TypeIdentifier identifier;
    memset(&identifier, 0, sizeof(identifier));
    PRESTypeObjectV2Table_keyToTypeIdentifier(&identifier, key);
    auto *rw = static_cast<PRESTypeObjectV2RW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
    if (rw == nullptr) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE,
                                  "\"%s\" table", kTable);
        return 0;
    }
    // The three changes go together under one open area: a resolved record knows all its
    // dependencies and waits for none. Emptying the list finalizes each identifier copy and
    // returns its node to the pool. A second call changes nothing and only reports the earlier
    // state.
    if (!rw->isResolved) {
        PRESTypeObjectV2Table_setHaveAllDependentTypeIdsInRw(rw, &identifier, worker);
        emptyList(&rw->unresolvedDependentTypes, self->unresolvedDependentTypePool, finalizeUnresolvedNode);
        rw->isResolved = 1;
    } else if (alreadyResolved != nullptr) {
        *alreadyResolved = 1;
    }
    VRAKCursor_finishReadWriteArea(cursor);
    return 1;
}

// Resolves a top-level record and then what it depends on. The record should hold its TypeObject
// before the call, because it is marked resolved before the TypeObject is read, and a later call
// returns early on that mark.
extern "C" int32_t PRESTypeObjectV2_resolveTypeObjectV2(struct PRESTypeObjectV2Table *self, struct VRAKCursor *cursor,
                                                        const struct VRAKWeakReference *typeObjectWR,
                                                        struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESTypeObjectV2_resolveTypeObjectV2";
    int32_t alreadyResolved = 0;
    if (!PRESTypeObjectV2_resolveRecord(self, &alreadyResolved, cursor, typeObjectWR, worker)) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE,
                                  "TypeObject V2 record as resolved");
        return 0;
    }
    // An earlier call has taken over the endpoints and the walk, so neither is done again.
    if (alreadyResolved) {
        return 1;
    }
    DDS_XTypes_TypeIdentifier identifier;
    memset(&identifier, 0, sizeof(identifier));
    if (!PRESParticipant_getTypeObjectV2TypeIdentifierFromWR(self, &identifier, typeObjectWR, cursor, worker)) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                  "TypeObjectV2 TypeIdentifier from weak reference");
        return 0;
    }
    if (!processPending(self, typeObjectWR, &identifier, cursor, worker)) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_PROCESS_TEMPLATE,
                                  "pending remote endpoints after type resolution");
        return 0;
    }
    // This getter returns the TypeObject of a resolved record only, so it has to come after
    // resolveRecord. The pointer is borrowed from the record and is not freed here.
    const DDS_XTypes_TypeObject *typeObject =
        PRESParticipant_getTypeObjectV2FromWR(self, nullptr, typeObjectWR, cursor, worker);
    if (typeObject == nullptr) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                  "TypeObjectV2 from weak reference");
        return 0;
    }
    // The walk runs on the GetTypeDependencies cursor and visits the dependencies; the top-level
    // record was handled above.
    if (!resolveDependencies(self, &identifier, typeObject, worker)) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_SET_TEMPLATE,
                                  "dependent TypeObjects as resolved");
        return 0;
    }
    return 1;
}

// Called by the library for each type the walk meets; 0 reports a failure. A dependency whose
// TypeObject was not found is passed over with 1, so it stays unresolved without failing the type
// that needs it.
extern "C" uint8_t PRESTypeObjectV2_resolveDependentTypesVisitorCallback(const DDS_XTypes_TypeIdentifier *identifier,
                                                                         const struct DDS_XTypes_TypeObject *typeObject,
                                                                         void *context) noexcept
{
    static const char *const METHOD = "PRESTypeObjectV2_resolveDependentTypesVisitorCallback";
    const auto *c = static_cast<const PRESTypeObjectV2ResolveVisitContext *>(context);
    PRESTypeObjectV2Key key;
    if (typeObject == nullptr || !PRESTypeObjectV2Table_keyFromTypeIdentifier(&key, identifier)) {
        return 1;
    }
    // The table stays locked from finding the record until its endpoints are handed over, so the
    // record cannot be removed between these steps.
    if (!VRAKCursor_lockTable(c->cursor, nullptr)) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, c->worker, METHOD, ORX_LOG_FAILED_TO_LOCK_TEMPLATE, "\"%s\" table",
                                  kTable);
        return 0;
    }
    const int32_t ok = resolveDependency(c, &key);
    // resolveDependency has several failure returns; keeping the lock outside it means that this
    // one unlock covers them all.
    VRAKCursor_unlockTable(c->cursor);
    return ok ? 1 : 0;
}
