/* The "typeObjectV2" table of XTypes TypeObjects.
 *
 * Records: key PRESTypeObjectV2Key (representation and equivalence hash),
 * no read-only area, read-write area PRESTypeObjectV2RW that owns its
 * TypeObject and its list nodes. Read-write areas change under the record
 * area shared by all records, entered by the cursor that opens the area;
 * assertion, lookup by identifier and removal hold the table's area.
 * Single fields are read with the table's consistent copy (lock-free while
 * no writer is active, else under the record area).
 *
 * Lifecycle: PRESTypeObjectV2Table_initialize -> assertions (local holders,
 * remote identifiers) and reads -> PRESParticipant_finalizeAllTypeObjectV2RWAreas
 * (shutdown) -> PRESTypeObjectV2Table_finalize. The record finalizer frees
 * what a record still owns when the table frees it.
 */
#include "pres/topicType/TypeObjectV2Table.h"

#include <stddef.h>
#include <string.h>

#include <initializer_list>

#include "pres/common/ReturnCode.h"
#include "pres/topicType/TopicType_impl.h"
#include "pres/topicType/TypeResolution.h"
#include "vrak/fastBuffer/FastBufferPool.h"
#include "vrak/hashedSkiplist/HashedSkiplist.h"
#include "vrak/orderedDataType/OrderedDataType.h"
#include "vrak/string/String.h"
#include "xcdr/typeObject/TypeObject.h"
#include "xcdr/typeObjectV2/TypeObjectV2.h"

// Keeps type descriptions in one hashed table, shared by the local types a participant registers
// and the types it learns from peers. An assertion turns a TypeIdentifier into a key, finds or
// creates its record, and hands back a weak reference, which later reads and removals take. A
// record may begin as a bare identifier and gain its TypeObject, size and dependency count from
// later assertions. Identifier assertions count a use and removal gives one back; the record goes
// once the count is zero or less. Helpers that take a cursor expect it started, and may leave it
// on another record.
static_assert(sizeof(PRESTypeObjectV2Key) == 20, "the key is hashed as five 32-bit words");
static_assert(alignof(PRESTypeObjectV2Key) == 4, "the key is aligned to 4");

namespace zeph::pres::detail {
namespace {

const char *const kTypeObjectV2Table = PRES_TYPE_OBJECT_V2_TABLE_NAME;

// Orders MINIMAL keys (isComplete 0) before COMPLETE ones (1), then by hash bytes. The same hash
// under both kinds therefore gives two separate records. The memcmp result is reduced to -1, 0 or
// 1.
int compareKey(const void *left, const void *right) noexcept
{
    const auto *a = static_cast<const PRESTypeObjectV2Key *>(left);
    const auto *b = static_cast<const PRESTypeObjectV2Key *>(right);
    if (a->isComplete != b->isComplete) {
        return a->isComplete < b->isComplete ? -1 : 1;
    }
    const int c = memcmp(a->equivalenceHash, b->equivalenceHash, PRES_TYPE_OBJECT_V2_HASH_LENGTH);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Treats any two read-write areas as equal, so the content of an area gives no order; records are
// told apart by their keys.
int compareRw(const void *, const void *) noexcept { return 0; }

/* Reads one field of the cursor's record consistently; 0 on failure. */
int32_t readField(VRAKCursor *cursor, void *out, int32_t length, size_t offset) noexcept
{
    return VRAKCursor_copyReadWriteArea(cursor, nullptr, out, length, (int32_t)offset, 0);
}

// The byte count comes from the type OUT points to, not from the field, so the variable passed
// must have the same type as the field. An int32_t target, for example, copies four bytes from the
// offset of FIELD.
#define PRES_TO2_READ(CURSOR, OUT, FIELD)                                                                              \
    readField((CURSOR), (OUT), (int32_t)sizeof(*(OUT)), offsetof(PRESTypeObjectV2RW, FIELD))

/* Frees what a read-write area owns; the area is left empty. */
void releaseArea(const PRESTypeObjectV2Table *self, PRESTypeObjectV2RW *rw) noexcept
{
    // These nodes hold a TypeIdentifier of their own, which must be finalized before the buffer
    // returns to the pool. The other two lists need no such step and pass no finalizer.
    emptyList(&rw->unresolvedDependentTypes, self->unresolvedDependentTypePool, finalizeUnresolvedNode);
    emptyList(&rw->remoteEndpointsPendingTypeResolution, self->pendingResolutionPool, nullptr);
    emptyList(&rw->assignabilityCache, self->assignabilityCachePool, nullptr);
    if (rw->typeObject != nullptr) {
        DDS_XTypes_TypeObject_delete(rw->typeObject);
        rw->typeObject = nullptr;
    }
    // The name was obtained from the TypeObject just deleted, so the pointer must not outlive it.
    rw->typeName = nullptr;
}

// Receives the table structure through param, the value given to VRAKDatabase_createTable, and
// needs its pools. The structure must therefore stay at the same address while the table exists.
// On an area already emptied at shutdown it finds empty lists and a null TypeObject, and changes
// nothing.
void finalizeTypeObjectV2Record(void *param, const void *, const void *, void *readWriteArea, VRAKWorker *) noexcept
{
    if (readWriteArea != nullptr) {
        releaseArea(static_cast<const PRESTypeObjectV2Table *>(param),
                    static_cast<PRESTypeObjectV2RW *>(readWriteArea));
    }
}

/* Moves the pair's TypeObject into a record that has none. */
void takeTypeObject(PRESTypeObjectV2RW *rw, PRESTypeObjectV2Pair *pair) noexcept
{
    // The first TypeObject wins. If the record already has one, the pair keeps its own and its
    // owner must still free it. A null pair is normal for assertions that bring just an
    // identifier.
    if (pair != nullptr && rw->typeObject == nullptr && pair->typeObject != nullptr) {
        rw->typeObject = pair->typeObject;
        // Clearing the source leaves the record as the single owner, so the TypeObject is not
        // deleted twice.
        pair->typeObject = nullptr;
        rw->typeName = ORXXCdrTypeObjectV2_getTypeName(rw->typeObject);
    }
}

/* The record of a new key starts zero-filled: lists need their sentinels. */
void initializeNewArea(const PRESTypeObjectV2Table *self, PRESTypeObjectV2RW *rw, int32_t numDependentTypeIds) noexcept
{
    VRAKInlineList_init(&rw->unresolvedDependentTypes);
    VRAKInlineList_init(&rw->remoteEndpointsPendingTypeResolution);
    VRAKInlineList_init(&rw->assignabilityCache);
    rw->usedByNonSecureTopics = self->authenticationEnabled ? 0 : 1;
    // The count may be -1, which stands for "not known yet" and is replaced when a later assertion
    // brings a count of zero or more.
    rw->numDependentTypeIds = numDependentTypeIds;
}

// A record that somebody else has already removed counts as success, because the wanted end state
// is reached either way.
int32_t removeAtCursor(VRAKCursor *cursor) noexcept
{
    int32_t alreadyRemoved = 0;
    return VRAKCursor_removeRecord(cursor, nullptr, &alreadyRemoved) || alreadyRemoved;
}

/* Adds delta to the use count of the record of typeObjectWR (the cursor
 * started, the table locked): the count after, or INT32_MIN when the
 * record cannot be reached. Saturates at the 32-bit limits. */
int32_t tov2ChangeUseCount(VRAKCursor *cursor, const VRAKWeakReference *typeObjectWR, int32_t delta) noexcept
{
    if (!VRAKCursor_gotoWeakReference(cursor, nullptr, typeObjectWR)) return INT32_MIN;
    auto *rw = static_cast<PRESTypeObjectV2RW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
    if (rw == nullptr) return INT32_MIN;
    // The sum is made in 64 bits so that it cannot overflow before it is clamped. With a count of
    // 2147483647 and delta 1, next is 2147483648 and the stored count stays 2147483647.
    const int64_t next = (int64_t)rw->useCount + delta;
    // The lower limit is INT32_MIN + 1 because INT32_MIN itself is the failure result. Negative
    // counts are possible: a record at 0 goes to -1 when a use is given back.
    rw->useCount = next > INT32_MAX ? INT32_MAX : (next < INT32_MIN + 1 ? INT32_MIN + 1 : (int32_t)next);
    // The value is copied while the area is still open; after the finish call other workers may
    // change it.
    const int32_t count = rw->useCount;
    VRAKCursor_finishReadWriteArea(cursor);
    return count;
}

// Carries what the assertion and its undo share, so that the MINIMAL and COMPLETE identifiers run
// through the same two functions and differ just in their log texts.
struct AssertIdentifier {
    PRESTypeObjectV2Table *self;
    VRAKWorker *worker;
    const char *method;
    const char *failureText;
    const char *removalText;
};

/* Asserts one identifier of PRESTypeObjectV2Table_assertTypeIdentifiersI. */
int32_t assertOneIdentifier(const AssertIdentifier &x, VRAKCursor *cursor,
                            PRESTypeObjectV2IdentifierAssertion *a) noexcept
{
    // No pair is passed, so a record created here has no TypeObject until a later assertion
    // supplies one.
    if (!PRESTypeObjectV2Table_assertTypeObjectRecord(x.self, &a->typeObjectWR, &a->alreadyExisted, nullptr,
                                                      &a->haveAllDependentTypeIds, cursor, a->identifier, nullptr,
                                                      a->serializedSize, a->numDependentTypeIds, x.worker)) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, x.worker, x.method, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE, "%s",
                                  x.failureText);
        return 0;
    }
    // Asserting the record does not touch its use count, so the use is counted as a separate step.
    // It can fail on its own and then needs its own cleanup.
    if (tov2ChangeUseCount(cursor, &a->typeObjectWR, 1) == INT32_MIN) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, x.worker, x.method, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE, "%s",
                                  x.failureText);
        // The use was not counted, so a new record is removed directly instead of through
        // PRESTypeObjectV2Table_removeTypeObjectV2I, which would first take a use away. A record
        // that existed before is left in place.
        if (!a->alreadyExisted && VRAKCursor_gotoWeakReference(cursor, nullptr, &a->typeObjectWR)) {
            (void)removeAtCursor(cursor);
        }
        // An invalid reference tells undoIdentifier that nothing is left to undo for this
        // identifier.
        invalidateWeakReference(&a->typeObjectWR);
        return 0;
    }
    return 1;
}

void undoIdentifier(const AssertIdentifier &x, VRAKCursor *cursor, PRESTypeObjectV2IdentifierAssertion *a) noexcept
{
    /* The assertion counted a use of the record: give it back. A record
     * this call created goes; one that existed before stays whatever its
     * count, as it was before the call. */
    if (a == nullptr || !isValidWeakReference(&a->typeObjectWR)) {
        // The identifier was not given, was never reached, or has already cleaned up after itself.
        return;
    }
    // The count is lowered without the removal test. A record that existed with count 0, for
    // instance as a dependency of another type, went to 1 in this call and returns to 0 here;
    // PRESTypeObjectV2Table_removeTypeObjectV2I would delete it at that point.
    if (a->alreadyExisted) {
        (void)tov2ChangeUseCount(cursor, &a->typeObjectWR, -1);
        invalidateWeakReference(&a->typeObjectWR);
        return;
    }
    // A record created by this call stands at 1, so giving that use back brings it to 0 and
    // removes it, unless another holder has counted a use as well.
    if (!PRESTypeObjectV2Table_removeTypeObjectV2I(x.self, &a->typeObjectWR, cursor, x.worker)) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, x.worker, x.method, ORX_LOG_FAILED_TO_REMOVE_TEMPLATE, "%s",
                                  x.removalText);
    }
    invalidateWeakReference(&a->typeObjectWR);
}

} // namespace

void emptyList(VRAKInlineList *list, VRAKFastBufferPool *pool, void (*finalizeNode)(VRAKInlineListNode *)) noexcept
{
    VRAKInlineListNode *node;
    // Takes the first node until none is left, so the loop does not depend on a link inside a node
    // that was already released.
    while ((node = VRAKInlineList_getFirst(list)) != nullptr) {
        // The node leaves the list before it is finalized and returned, because its links may not
        // be used once the pool has the buffer back.
        VRAKInlineList_removeNodeEA(list, node);
        node->inlineList = nullptr;
        if (finalizeNode != nullptr) {
            // The finalizer frees what the node refers to, not the node itself, which is still
            // needed for the return to the pool below.
            finalizeNode(node);
        }
        if (pool != nullptr) {
            VRAKFastBufferPool_returnBuffer(pool, node);
        }
    }
}

void finalizeUnresolvedNode(VRAKInlineListNode *node) noexcept
{
    // The cast holds only while the list node sits at the very start of
    // PRESTypeObjectV2UnresolvedDependentTypeNode. Moving that member would make the identifier be
    // read from the wrong place.
    auto *n = reinterpret_cast<PRESTypeObjectV2UnresolvedDependentTypeNode *>(node);
    DDS_XTypes_TypeIdentifier_finalize(&n->typeIdentifier);
}

} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

extern "C" int32_t PRESTypeObjectV2Table_initializeWithGrowth(
    struct PRESTypeObjectV2Table *self, struct VRAKDatabase *database, struct VRAKExclusiveArea *tableEa,
    struct VRAKExclusiveArea *recordExclusiveArea, int32_t bucketCount, int32_t authenticationEnabled,
    const struct VRAKFastBufferPoolGrowthProperty *growth, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESTypeObjectV2Table_initialize";
    // Zeroing first lets PRESTypeObjectV2Table_finalize tell what was created: cursors not reached
    // yet are null and are skipped. It also means that calling this on a table in use would lose
    // its cursors and reference.
    memset(self, 0, sizeof(*self));
    self->database = database;
    self->recordExclusiveArea = recordExclusiveArea;
    self->authenticationEnabled = authenticationEnabled;
    self->maxRecordCount = PRES_TYPE_OBJECT_V2_TABLE_MAX_RECORDS_DEFAULT;
    VRAKOrderedDataType key, rw;
    VRAKOrderedDataType_define(&key, (int32_t)sizeof(PRESTypeObjectV2Key), (int32_t)alignof(PRESTypeObjectV2Key),
                               compareKey, PRESTypeObjectV2Table_keyPrint);
    // The printers and comparators are registered with the data types, and rw declares an
    // alignment of 8 for an area that holds pointers.
    VRAKOrderedDataType_define(&rw, (int32_t)sizeof(PRESTypeObjectV2RW), 8, compareRw, PRESTypeObjectV2Table_rwPrint);
    // A bucket count of zero or less is raised to 1, so the hash has a bucket to put records in.
    const VRAKHashedSkiplistProperty hash = {VRAKHash_hashSimpleFiveInt, bucketCount > 0 ? bucketCount : 1};
    static const VRAKFastBufferPoolGrowthProperty kDefaultGrowth = {8, -1, -1};
    // A null growth selects the default, which is how PRESTypeObjectV2Table_initialize calls this
    // function.
    const VRAKFastBufferPoolGrowthProperty &tableGrowth = growth != nullptr ? *growth : kDefaultGrowth;
    // self is passed as the parameter of the record finalizer, which is how that callback reaches
    // the pools. The null after the key is the absent read-only area.
    if (!VRAKDatabase_createTable(database, &self->table, kTypeObjectV2Table, &key, nullptr, &rw, &hash, tableEa,
                                  nullptr, nullptr, finalizeTypeObjectV2Record, self, &tableGrowth, nullptr, worker)) {
        PRESTopicTypeLog_msg(ORX_LOG_BIT_ERROR, worker, METHOD, VRAK_LOG_DATABASE_CREATE_TABLE_FAILURE_s,
                             kTypeObjectV2Table);
        // With the reference invalid and the cursors still null, a later finalize has nothing to
        // release.
        invalidateWeakReference(&self->table);
        return 0;
    }
    // The text of an entry is used as a format string and must hold exactly one %s, for the table
    // name. Functions here that change the table start self->cursor; the other two cursors serve
    // reads of identifiers and dependency data.
    struct {
        VRAKCursorPerWorker **cursor;
        const char *text;
    } const cursors[] = {
        {&self->cursor, "Cursor per worker for \"%s\" table"},
        {&self->dependenciesCursor, "GetTypeDependencies cursor per worker for \"%s\" table"},
        {&self->tertiaryCursor, "Tertiary cursor per worker for \"%s\" table"},
    };
    for (const auto &c : cursors) {
        *c.cursor = VRAKDatabase_createCursorPerWorker(database, &self->table);
        if (*c.cursor == nullptr) {
            PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_CREATE_TEMPLATE, c.text,
                                      kTypeObjectV2Table);
            // Finalize copes with a half-built table: it destroys the cursors made so far, skips
            // the null ones and removes the table.
            PRESTypeObjectV2Table_finalize(self, worker);
            return 0;
        }
    }
    return 1;
}

extern "C" int32_t PRESTypeObjectV2Table_initialize(struct PRESTypeObjectV2Table *self, struct VRAKDatabase *database,
                                                    struct VRAKExclusiveArea *tableEa,
                                                    struct VRAKExclusiveArea *recordExclusiveArea, int32_t bucketCount,
                                                    int32_t authenticationEnabled, struct VRAKWorker *worker) noexcept
{
    return PRESTypeObjectV2Table_initializeWithGrowth(self, database, tableEa, recordExclusiveArea, bucketCount,
                                                      authenticationEnabled, nullptr, worker);
}

extern "C" void PRESTypeObjectV2Table_finalize(struct PRESTypeObjectV2Table *self, struct VRAKWorker *worker) noexcept
{
    // A null database means the structure was zeroed but never initialized. Memory that was
    // neither zeroed nor initialized must not be passed, since this test reads it.
    if (self == nullptr || self->database == nullptr) {
        return;
    }
    // The areas are emptied first, because the walk over the records needs both the table and
    // self->cursor. If creating that cursor failed, no record can have been asserted through it.
    if (self->cursor != nullptr) {
        (void)PRESParticipant_finalizeAllTypeObjectV2RWAreas(self, worker);
    }
    // Cursors go before the table they were created on. Setting them to null makes a second call
    // skip them.
    for (VRAKCursorPerWorker **c : {&self->cursor, &self->dependenciesCursor, &self->tertiaryCursor}) {
        if (*c != nullptr) {
            VRAKDatabase_destroyCursorPerWorker(self->database, *c, worker);
            *c = nullptr;
        }
    }
    if (isValidWeakReference(&self->table)) {
        (void)VRAKDatabase_removeTable(self->database, &self->table, worker);
        // Together with the null cursors this makes a repeated finalize do nothing, although
        // self->database stays set.
        invalidateWeakReference(&self->table);
    }
}

extern "C" int32_t PRESTypeObjectV2Table_keyFromTypeIdentifier(struct PRESTypeObjectV2Key *key,
                                                               const DDS_XTypes_TypeIdentifier *identifier) noexcept
{
    // The key is left untouched on this path, so callers must test the result before using it.
    if (identifier == nullptr) {
        return 0;
    }
    // Clears the padding as well as the fields. compareKey ignores padding, but the hash runs over
    // all 20 bytes, so stray bytes could send equal keys to different buckets and a lookup would
    // miss the record.
    memset(key, 0, sizeof(*key));
    // Any discriminator other than COMPLETE gives 0, the MINIMAL value. The key is meaningful just
    // for identifiers that carry an equivalence hash, so callers that may receive other kinds test
    // the discriminator first.
    key->isComplete = identifier->_d == DDS_XTypes_EK_COMPLETE ? 1 : 0;
    memcpy(key->equivalenceHash, identifier->_u.equivalence_hash, PRES_TYPE_OBJECT_V2_HASH_LENGTH);
    return 1;
}

extern "C" void PRESTypeObjectV2Table_keyToTypeIdentifier(DDS_XTypes_TypeIdentifier *identifier,
                                                          const struct PRESTypeObjectV2Key *key) noexcept
{
    // Reverses PRESTypeObjectV2Table_keyFromTypeIdentifier. The discriminator can be rebuilt from
    // one flag because a key stands for either the MINIMAL or the COMPLETE kind.
    identifier->_d = key->isComplete ? DDS_XTypes_EK_COMPLETE : DDS_XTypes_EK_MINIMAL;
    memcpy(identifier->_u.equivalence_hash, key->equivalenceHash, PRES_TYPE_OBJECT_V2_HASH_LENGTH);
}

/* Entered with the cursor started and the table locked; leaves both. */
extern "C" int32_t PRESTypeObjectV2Table_assertTypeObjectRecord(
    struct PRESTypeObjectV2Table *self, struct VRAKWeakReference *typeObjectWR, int32_t *alreadyExisted,
    int32_t *hasTypeObject, int32_t *haveAllDependentTypeIds, struct VRAKCursor *cursor,
    const DDS_XTypes_TypeIdentifier *identifier, PRESTypeObjectV2Pair *pair, uint32_t serializedSize,
    int32_t numDependentTypeIds, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESTypeObjectV2Table_assertTypeObjectRecord";
    PRESTypeObjectV2Key key;
    int32_t existed = 0;
    PRESTypeObjectV2RW *rw = nullptr;
    // A failed conversion leaves rw null and falls into the shared failure branch below, so it
    // logs twice: the cause here and the failed assertion there.
    if (!PRESTypeObjectV2Table_keyFromTypeIdentifier(&key, identifier)) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_CONVERT_TEMPLATE,
                                  "TypeObject V2 table key from TypeIdentifier");
    } else {
        // Finds or creates the record, fills typeObjectWR and opens the read-write area in one
        // step. From here on, each return must finish the area.
        rw = static_cast<PRESTypeObjectV2RW *>(VRAKCursor_assertAndModifyReadWriteArea(
            cursor, nullptr, &existed, typeObjectWR, &key, nullptr, self->recordExclusiveArea));
    }
    if (rw == nullptr) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE,
                                  "record in TypeObject table");
        invalidateWeakReference(typeObjectWR);
        return 0;
    }
    if (alreadyExisted != nullptr) {
        *alreadyExisted = existed;
    }
    /* The size is checked before anything changes, so a refused assertion
     * leaves an existing record as it was. */
    if (serializedSize != 0 && rw->serializedSize != 0 && rw->serializedSize != serializedSize) {
        // A size of 0 means "not known" and matches anything. With 120 stored, a new 120 or 0 is
        // accepted and 96 is refused. The log call reads rw, so it must come before the area is
        // finished.
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE,
                                  "TypeObjectV2 serializedSize mismatch (current: %u, new: %u)", rw->serializedSize,
                                  serializedSize);
        invalidateWeakReference(typeObjectWR);
        if (!existed && !removeAtCursor(cursor)) {
            PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_REMOVE_TEMPLATE,
                                      "typeObjectV2 record");
        }
        VRAKCursor_finishReadWriteArea(cursor);
        return 0;
    }
    // An unknown size does not overwrite a known one: with 120 stored, asserting 0 keeps 120.
    if (serializedSize != 0) {
        rw->serializedSize = serializedSize;
    }
    if (!existed) {
        // The lists must be set up before the area is finished, since from then on others can open
        // it and walk them.
        initializeNewArea(self, rw, numDependentTypeIds);
    } else if (rw->numDependentTypeIds < 0 && numDependentTypeIds >= 0) {
        // A count is filled in once. A record first seen as a dependency has -1; asserting it
        // later with 3 stores 3, and a different count after that is ignored.
        rw->numDependentTypeIds = numDependentTypeIds;
    }
    takeTypeObject(rw, pair);
    // Reports the state of the record after the move, so it is also 1 when an earlier assertion
    // supplied the TypeObject.
    if (hasTypeObject != nullptr) {
        *hasTypeObject = rw->typeObject != nullptr;
    }
    // With no dependencies there is nothing to wait for. An unknown count of -1 does not qualify,
    // and the flag is never cleared here.
    if (rw->numDependentTypeIds == 0) {
        rw->haveAllDependentTypeIds = 1;
    }
    if (haveAllDependentTypeIds != nullptr) {
        *haveAllDependentTypeIds = rw->haveAllDependentTypeIds;
    }
    VRAKCursor_finishReadWriteArea(cursor);
    return 1;
}

extern "C" int32_t PRESParticipant_assertTopLevelTypeObjectV2WDependencies(
    struct PRESTypeObjectV2Table *self, struct VRAKWeakReference *typeObjectWR, struct VRAKCursor *cursor,
    PRESTypeObjectV2Pair *pair, struct ORXXCdrLibraryElementSeq *library, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_assertTopLevelTypeObjectV2WDependencies";
    // A missing library counts as zero dependencies, which makes the assertion mark the record as
    // having all of them.
    const int32_t count = library != nullptr ? ORXXCdrLibraryElementSeq_get_length(library) : 0;
    int32_t existed = 0;
    // The top-level record comes first and stores how many dependencies it has. On success the
    // TypeObject may have moved out of the pair. No use is counted here.
    if (!PRESTypeObjectV2Table_assertTypeObjectRecord(self, typeObjectWR, &existed, nullptr, nullptr, cursor,
                                                      &pair->typeIdentifier, pair, pair->serializedSize, count,
                                                      worker)) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE,
                                  "record in \"%s\" table", kTypeObjectV2Table);
        return 0;
    }
    for (int32_t i = 0; i < count; ++i) {
        ORXXCdrLibraryElement *element = ORXXCdrLibraryElementSeq_get_reference(library, i);
        // The assertion needs somewhere to write the reference, but dependencies are found again
        // by identifier, so the value is dropped.
        VRAKWeakReference ignored;
        // The library element itself serves as the pair, so its TypeObject may move into the
        // record. The -1 says that the number of dependencies of this element is not known here;
        // an existing count is kept.
        if (!PRESTypeObjectV2Table_assertTypeObjectRecord(self, &ignored, nullptr, nullptr, nullptr, cursor,
                                                          &element->typeIdentifier, element, element->serializedSize,
                                                          -1, worker)) {
            PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE,
                                      "Dependent TypeObjectV2");
            PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE,
                                      "TypeObjectV2 dependencies");
            // Only a top-level record created by this call is taken back. Its count is 0 if nobody
            // else has used it, so removal lowers it to -1 and deletes it. Dependencies asserted
            // earlier in the loop stay in the table.
            if (!existed && isValidWeakReference(typeObjectWR) &&
                !PRESTypeObjectV2Table_removeTypeObjectV2I(self, typeObjectWR, cursor, worker)) {
                PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_REMOVE_TEMPLATE,
                                          "TypeObjectV2 after failure");
            }
            invalidateWeakReference(typeObjectWR);
            return 0;
        }
    }
    return 1;
}

extern "C" int32_t PRESTypeObjectV2Table_assertTypeIdentifiersI(struct PRESTypeObjectV2Table *self,
                                                                struct PRESTypeObjectV2IdentifierAssertion *minimal,
                                                                struct PRESTypeObjectV2IdentifierAssertion *complete,
                                                                struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESTypeObjectV2Table_assertTypeIdentifiersI";
    // The outputs are reset before the first step that can fail, because undoIdentifier relies on
    // the reference to know whether an identifier was asserted.
    for (PRESTypeObjectV2IdentifierAssertion *a : {minimal, complete}) {
        if (a == nullptr) {
            continue;
        }
        invalidateWeakReference(&a->typeObjectWR);
        a->alreadyExisted = 0;
        a->haveAllDependentTypeIds = 0;
    }
    // The MINIMAL identifier is required, while the COMPLETE one may be absent.
    if (minimal == nullptr) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_CONFIG_FAILURE_TEMPLATE, "%s",
                                  "no MINIMAL TypeIdentifier to assert");
        return 0;
    }
    // The 1 asks for the table to be locked as well, as the record helpers below require.
    // Functions here that just read records by weak reference pass 0.
    VRAKCursor *cursor = startTableCursor(self->cursor, kTypeObjectV2Table, 1, METHOD, worker);
    if (cursor == nullptr) {
        return 0;
    }
    // Both are built ahead of the first goto: C++ does not allow a jump to fail that skips the
    // initialization of a variable still in scope there.
    const AssertIdentifier forMinimal = {self, worker, METHOD, "MINIMAL TypeObjectV2 TypeIdentifier",
                                         "MINIMAL type object after failure"};
    const AssertIdentifier forComplete = {self, worker, METHOD, "COMPLETE TypeObjectV2 TypeIdentifier",
                                          "COMPLETE type object after failure"};
    if (minimal->identifier == nullptr || minimal->identifier->_d != DDS_XTypes_EK_MINIMAL) {
        // The value -1 in this message means that there was no identifier at all.
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_CONFIG_FAILURE_TEMPLATE,
                                  "cannot assert MINIMAL TypeIdentifier with invalid discriminator: %d",
                                  minimal->identifier != nullptr ? (int)minimal->identifier->_d : -1);
        goto fail;
    }
    if (!assertOneIdentifier(forMinimal, cursor, minimal)) {
        goto fail;
    }
    // A null identifier or the default hash means the type has no COMPLETE form. The call succeeds
    // with the MINIMAL record alone and leaves the COMPLETE reference invalid, so callers must
    // test it before use.
    if (complete == nullptr || complete->identifier == nullptr ||
        memcmp(complete->identifier->_u.equivalence_hash, kDefaultHash, PRES_TYPE_OBJECT_V2_HASH_LENGTH) == 0) {
        VRAKCursor_finish(cursor);
        return 1;
    }
    // Tested after the check for an absent identifier, so the discriminator does not matter when
    // the hash is the default one.
    if (complete->identifier->_d != DDS_XTypes_EK_COMPLETE) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_CONFIG_FAILURE_TEMPLATE,
                                  "cannot assert COMPLETE TypeIdentifier with invalid discriminator: %d",
                                  (int)complete->identifier->_d);
        goto fail;
    }
    if (!assertOneIdentifier(forComplete, cursor, complete)) {
        goto fail;
    }
    VRAKCursor_finish(cursor);
    return 1;
fail:
    // Both undo calls can run whatever step failed, because an identifier that was not asserted
    // has an invalid reference or is null. If COMPLETE fails, this takes back the MINIMAL record
    // asserted before it.
    undoIdentifier(forMinimal, cursor, minimal);
    undoIdentifier(forComplete, cursor, complete);
    VRAKCursor_finish(cursor);
    return 0;
}

extern "C" int32_t PRESParticipant_assertLocalTypeObjectV2TypeIdentifiers(struct PRESTypeObjectV2Table *self,
                                                                          struct VRAKWeakReference *minimalWR,
                                                                          struct VRAKWeakReference *completeWR,
                                                                          const struct ORXXCdrTypeObjectV2 *holder,
                                                                          struct VRAKWorker *worker) noexcept
{
    // A type without a library has zero dependencies, so its record is at once marked as having
    // all of them.
    auto length = [](ORXXCdrTypeObjectV2TypeLibrary *library) {
        return library != nullptr ? ORXXCdrLibraryElementSeq_get_length(library) : 0;
    };
    // The assertion points into holder, which must stay unchanged during the call. Holder keeps
    // its TypeObjects: this path passes identifiers, sizes and counts, not the objects.
    PRESTypeObjectV2IdentifierAssertion minimal = {
        &holder->minimal.typeIdentifier, holder->minimal.serializedSize, length(holder->minimalLibrary), {}, 0, 0};
    PRESTypeObjectV2IdentifierAssertion complete = {
        &holder->complete.typeIdentifier, holder->complete.serializedSize, length(holder->completeLibrary), {}, 0, 0};
    const int32_t ok = PRESTypeObjectV2Table_assertTypeIdentifiersI(self, &minimal, &complete, worker);
    if (!ok) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, "PRESParticipant_assertLocalTypeObjectV2TypeIdentifiers",
                                  ORX_LOG_FAILED_TO_ASSERT_TEMPLATE, "Local TypeObjectV2 TypeIdentifiers");
    }
    *minimalWR = minimal.typeObjectWR;
    *completeWR = complete.typeObjectWR;
    // The references are copied out on failure too. By then they have been reset or undone, so the
    // caller receives invalid ones.
    return ok;
}

extern "C" int32_t PRESParticipant_assertTypeObjectV2(struct PRESTypeObjectV2Table *self,
                                                      struct VRAKWeakReference *completeWR,
                                                      struct VRAKWeakReference *minimalWR,
                                                      struct ORXXCdrTypeObjectV2 *holder,
                                                      struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_assertTypeObjectV2";
    invalidateWeakReference(completeWR);
    invalidateWeakReference(minimalWR);
    // Without a table the call succeeds but gives invalid references. A caller must therefore test
    // the references and not rely on the return value alone.
    if (self == nullptr || self->cursor == nullptr) {
        return 1;
    }
    VRAKCursor *cursor = startTableCursor(self->cursor, kTypeObjectV2Table, 1, METHOD, worker);
    if (cursor == nullptr) {
        return 0;
    }
    int32_t ok = 0;
    int32_t resolved = 0;
    // The steps run in a fixed order and stop at the first failure: both forms and their
    // dependencies are asserted before either is resolved, so resolution can find the dependency
    // records in the table. TypeObjects move from holder into records that lack one.
    if (!PRESParticipant_assertTopLevelTypeObjectV2WDependencies(self, completeWR, cursor, &holder->complete,
                                                                 holder->completeLibrary, worker)) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE,
                                  "COMPLETE top-level TypeObjectV2 and dependencies");
    } else if (!PRESParticipant_assertTopLevelTypeObjectV2WDependencies(self, minimalWR, cursor, &holder->minimal,
                                                                        holder->minimalLibrary, worker)) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE,
                                  "MINIMAL top-level TypeObjectV2 and dependencies");
    } else if (isValidWeakReference(completeWR) &&
               !PRESTypeObjectV2_resolveTypeObjectV2(self, cursor, completeWR, worker)) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE,
                                  "Resolve COMPLETE TypeObjectV2 record");
    } else if (!PRESTypeObjectV2_resolveTypeObjectV2(self, cursor, minimalWR, worker)) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE,
                                  "Resolve MINIMAL TypeObjectV2 record");
    } else {
        resolved = 1;
        ok = 1;
    }
    // A failed assertion leaves minimalWR invalid, so this extra message appears just when both
    // assertions worked and one of the resolve steps failed.
    if (!resolved && isValidWeakReference(minimalWR)) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_SET_TEMPLATE,
                                  "TypeObjectV2 as resolved");
    }
    VRAKCursor_finish(cursor);
    return ok;
}

extern "C" int32_t PRESParticipant_getTypeObjectV2WRFromTypeIdentifier(struct PRESTypeObjectV2Table *self,
                                                                       struct VRAKWeakReference *typeObjectWR,
                                                                       const DDS_XTypes_TypeIdentifier *identifier,
                                                                       struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_getTypeObjectV2WRFromTypeIdentifier";
    PRESTypeObjectV2Key key;
    // The key is made before the cursor starts, so a bad identifier returns without taking the
    // table lock.
    if (!PRESTypeObjectV2Table_keyFromTypeIdentifier(&key, identifier)) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_CONVERT_TEMPLATE,
                                  "TypeObject V2 table key from TypeIdentifier");
        return 0;
    }
    VRAKCursor *cursor = startTableCursor(self->cursor, kTypeObjectV2Table, 1, METHOD, worker);
    if (cursor == nullptr) {
        return 0;
    }
    int32_t ok = 0;
    // An unknown identifier is logged as an error here, unlike in
    // PRESTypeObjectV2Table_getTypeObjectV2FromTypeIdentifierWithCursor, which reports it quietly
    // through its return code.
    if (!VRAKCursor_gotoKeyEqual(cursor, nullptr, &key)) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_FIND_TEMPLATE,
                                  "type object v2 wr from identifier");
    } else if (!VRAKCursor_getWeakReference(cursor, nullptr, typeObjectWR)) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                  "type object v2 wr from identifier");
    } else {
        ok = 1;
    }
    VRAKCursor_finish(cursor);
    return ok;
}

extern "C" int32_t PRESParticipant_getTypeObjectV2TypeIdentifierFromWR(struct PRESTypeObjectV2Table *self,
                                                                       DDS_XTypes_TypeIdentifier *identifier,
                                                                       const struct VRAKWeakReference *typeObjectWR,
                                                                       struct VRAKCursor *cursor,
                                                                       struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_getTypeObjectV2TypeIdentifierFromWR";
    VRAKCursor *own = nullptr;
    if (cursor == nullptr) {
        // Without a cursor from the caller, the function starts one and must finish it itself; own
        // remembers this. The dependencies cursor is used here, not self->cursor.
        own = cursor = startTableCursor(self->dependenciesCursor, kTypeObjectV2Table, 0, METHOD, worker);
        if (cursor == nullptr) {
            return 0;
        }
    }
    int32_t ok = 0;
    if (!VRAKCursor_gotoWeakReference(cursor, nullptr, typeObjectWR)) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_FIND_TEMPLATE,
                                  "TypeObjectV2 WR in \"%s\" table", kTypeObjectV2Table);
    } else {
        // The identifier is rebuilt from the key alone, so no area is opened. The cursor is left
        // on the record, and PRESTypeObjectV2Table_getTypeIdentifierWithDependencies reads its
        // next fields from there.
        PRESTypeObjectV2Table_keyToTypeIdentifier(
            identifier, static_cast<const PRESTypeObjectV2Key *>(VRAKCursor_getKeyFnc(cursor)));
        ok = 1;
    }
    // A cursor passed in belongs to the caller and must stay started.
    if (own != nullptr) {
        VRAKCursor_finish(own);
    }
    return ok;
}

extern "C" struct DDS_XTypes_TypeObject *PRESTypeObjectV2Table_getTypeObjectV2FromTypeIdentifierWithCursor(
    const DDS_XTypes_TypeIdentifier *identifier, int32_t *returnCode, uint32_t *serializedSize,
    struct VRAKCursor *cursor, int32_t requireResolved, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESTypeObjectV2Table_getTypeObjectV2FromTypeIdentifierWithCursor";
    // Starts as an error, so branches that fail in the ordinary way just log; the others set their
    // own code.
    int32_t code = (int32_t)PRES_RETURN_ERROR;
    DDS_XTypes_TypeObject *typeObject = nullptr;
    PRESTypeObjectV2Key key;
    int32_t reason = 0;
    int32_t resolved = 0;
    if (!PRESTypeObjectV2Table_keyFromTypeIdentifier(&key, identifier)) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_CONVERT_TEMPLATE,
                                  "TypeObject V2 table key from TypeIdentifier");
    } else if (!VRAKCursor_gotoKeyEqual(cursor, &reason, &key)) {
        // A missing key is an expected answer for a type not seen yet, so it is returned without a
        // log message.
        if (reason == VRAK_CURSOR_FAIL_REASON_KEY_NOT_FOUND) {
            code = (int32_t)PRES_RETURN_NOT_FOUND;
        } else {
            PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_FIND_TEMPLATE,
                                      "TypeIdentifier in TypeObjectV2 table");
            code = reason;
        }
    } else if (requireResolved && !PRES_TO2_READ(cursor, &resolved, isResolved)) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_COPY_TEMPLATE,
                                  "TypeObject pointer in '%s' table.", kTypeObjectV2Table);
    } else if (requireResolved && !resolved) {
        // To a caller that requires resolved types, an unresolved record looks the same as a
        // missing one.
        code = (int32_t)PRES_RETURN_NOT_FOUND;
    } else if (!PRES_TO2_READ(cursor, &typeObject, typeObject) ||
               (serializedSize != nullptr && !PRES_TO2_READ(cursor, serializedSize, serializedSize))) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_COPY_TEMPLATE,
                                  "TypeObject pointer in '%s' table.", kTypeObjectV2Table);
        // The pointer may have been read before the size failed, so it is dropped with the rest.
        typeObject = nullptr;
    } else {
        // OK can come with a null TypeObject, when the record was asserted by identifier and has
        // not received its object yet. Callers that must tell this from a failure need returnCode.
        code = (int32_t)PRES_RETURN_OK;
    }
    if (returnCode != nullptr) {
        *returnCode = code;
    }
    // The record keeps ownership of the TypeObject, so the caller must not delete it.
    return code == (int32_t)PRES_RETURN_OK ? typeObject : nullptr;
}

extern "C" struct DDS_XTypes_TypeObject *
PRESParticipant_getTypeObjectV2FromWR(struct PRESTypeObjectV2Table *self, uint8_t *hash,
                                      const struct VRAKWeakReference *typeObjectWR, struct VRAKCursor *cursor,
                                      struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_getTypeObjectV2FromWR";
    VRAKCursor *own = nullptr;
    if (cursor == nullptr) {
        own = cursor = startTableCursor(self->cursor, kTypeObjectV2Table, 0, METHOD, worker);
        if (cursor == nullptr) {
            return nullptr;
        }
    }
    DDS_XTypes_TypeObject *result = nullptr;
    int32_t reason = 0;
    PRESTypeObjectV2RW *rw = nullptr;
    if (!VRAKCursor_gotoWeakReference(cursor, nullptr, typeObjectWR)) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_FIND_TEMPLATE,
                                  "TypeObjectV2 WR in \"%s\" table", kTypeObjectV2Table);
    } else {
        // The hash comes from the key and is copied before the area is opened. It is therefore
        // filled in even when the result is null because the type is not resolved.
        if (hash != nullptr) {
            memcpy(hash, static_cast<const PRESTypeObjectV2Key *>(VRAKCursor_getKeyFnc(cursor))->equivalenceHash,
                   PRES_TYPE_OBJECT_V2_HASH_LENGTH);
        }
        rw = static_cast<PRESTypeObjectV2RW *>(VRAKCursor_modifyReadWriteArea(cursor, &reason));
        if (rw == nullptr) {
            // Losing the record between the lookup and this point can happen in normal running, so
            // it is logged at a lower level than other failures.
            PRESTopicTypeLog_paramMsg(
                reason == VRAK_CURSOR_FAIL_REASON_RECORD_REMOVED ? ORX_LOG_BIT_LOCAL : ORX_LOG_BIT_ERROR, worker,
                METHOD, ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE, "in \"%s\" table", kTypeObjectV2Table);
        } else {
            // An unresolved type gives null without a log message. The pointer is used after the
            // area is finished and still belongs to the record, so it is good only as long as the
            // record keeps its TypeObject.
            result = rw->isResolved ? rw->typeObject : nullptr;
            VRAKCursor_finishReadWriteArea(cursor);
        }
    }
    if (own != nullptr) {
        VRAKCursor_finish(own);
    }
    return result;
}

extern "C" int32_t
PRESTypeObjectV2Table_getTypeIdentifierWithDependencies(struct PRESTypeObjectV2Table *self,
                                                        const struct VRAKWeakReference *typeObjectWR,
                                                        struct DDS_XTypes_TypeIdentifierWithDependencies *out,
                                                        struct VRAKCursor *cursor, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESTypeObjectV2Table_getTypeIdentifierWithDependencies";
    VRAKCursor *own = nullptr;
    if (cursor == nullptr) {
        // A third cursor, apart from the ones used by the two readers above when they start their
        // own.
        own = cursor = startTableCursor(self->tertiaryCursor, kTypeObjectV2Table, 0, METHOD, worker);
        if (cursor == nullptr) {
            return 0;
        }
    }
    int32_t ok = 0;
    int32_t count = 0;
    // The cursor is never null here, so the called function does not start another and leaves this
    // one on the record for the field reads that follow.
    if (!PRESParticipant_getTypeObjectV2TypeIdentifierFromWR(self, &out->typeid_with_size.type_id, typeObjectWR, cursor,
                                                             worker)) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                  "TypeObject V2 Identifier from WR");
    } else if (!PRES_TO2_READ(cursor, &count, numDependentTypeIds)) { /* the cursor stands on the record */
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_COPY_TEMPLATE,
                                  "TypeObjectV2 number of dependent types");
    } else if (!PRES_TO2_READ(cursor, &out->typeid_with_size.typeobject_serialized_size, serializedSize)) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_COPY_TEMPLATE,
                                  "TypeObjectV2 serialized size");
    } else {
        /* The list is not sent: a peer that needs the dependencies asks. */
        out->dependent_typeid_count = count > 0 ? -1 : 0;
        // For example, a record with 3 dependencies gives a count of -1, and one with none gives
        // 0. The output is complete only on this path; after a failure it may be partly written.
        ok = 1;
    }
    if (own != nullptr) {
        VRAKCursor_finish(own);
    }
    return ok;
}

extern "C" int32_t PRESParticipant_getTypeInformationFromTypeObjectV2(
    struct PRESTypeObjectV2Table *self, struct DDS_XTypes_TypeInformation *typeInformation,
    const struct VRAKWeakReference *completeWR, const struct VRAKWeakReference *minimalWR,
    struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_getTypeInformationFromTypeObjectV2";
    // One started cursor serves both halves and is moved from the COMPLETE record to the MINIMAL
    // one.
    VRAKCursor *cursor = startTableCursor(self->tertiaryCursor, kTypeObjectV2Table, 0, METHOD, worker);
    if (cursor == nullptr) {
        return 0;
    }
    int32_t ok = 1;
    // An invalid reference is skipped without an error, and its half of typeInformation keeps what
    // the caller put there. If the COMPLETE half fails, the MINIMAL one is not tried.
    if (isValidWeakReference(completeWR) && !PRESTypeObjectV2Table_getTypeIdentifierWithDependencies(
                                                self, completeWR, &typeInformation->complete, cursor, worker)) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                  "COMPLETE type identifier with dependencies");
        ok = 0;
    } else if (isValidWeakReference(minimalWR) && !PRESTypeObjectV2Table_getTypeIdentifierWithDependencies(
                                                      self, minimalWR, &typeInformation->minimal, cursor, worker)) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                  "MINIMAL type identifier with dependencies");
        ok = 0;
    }
    VRAKCursor_finish(cursor);
    return ok;
}

extern "C" int32_t PRESParticipant_getTypeObjectV2Count(struct PRESTypeObjectV2Table *self,
                                                        struct VRAKWorker *worker) noexcept
{
    // No table means no records, so the result is 0; -1 is kept for a cursor that could not be
    // started.
    if (self == nullptr || self->cursor == nullptr) {
        return 0;
    }
    VRAKCursor *cursor =
        startTableCursor(self->cursor, kTypeObjectV2Table, 0, "PRESParticipant_getTypeObjectV2Count", worker);
    if (cursor == nullptr) {
        return -1;
    }
    const int32_t count = VRAKCursor_getTableRecordCountFnc(cursor);
    VRAKCursor_finish(cursor);
    return count;
}

extern "C" struct DDS_XTypes_TypeObject *
PRESTypeObjectV2Table_lookupTypeObjectCallback(const DDS_XTypes_TypeIdentifier *identifier, void *context) noexcept
{
    auto *c = static_cast<PRESTypeObjectV2LookupContext *>(context);
    // Only identifiers with an equivalence hash have records. Others, such as those of primitive
    // types, give null before a key is made from a union member they do not use.
    if (identifier == nullptr ||
        (identifier->_d != DDS_XTypes_EK_MINIMAL && identifier->_d != DDS_XTypes_EK_COMPLETE)) {
        return nullptr;
    }
    // Passing 0 for requireResolved also returns TypeObjects of unresolved records, whose
    // dependencies may still be missing. The size goes to the caller through the context, and the
    // cursor in the context is moved to the record found.
    return PRESTypeObjectV2Table_getTypeObjectV2FromTypeIdentifierWithCursor(identifier, nullptr, &c->serializedSize,
                                                                             c->cursor, 0, c->worker);
}

/* Entered with the cursor started and the table locked. */
extern "C" int32_t PRESTypeObjectV2Table_removeTypeObjectV2I(struct PRESTypeObjectV2Table *,
                                                             const struct VRAKWeakReference *typeObjectWR,
                                                             struct VRAKCursor *cursor,
                                                             struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESTypeObjectV2Table_removeTypeObjectV2I";
    // Looked up separately so that a missing record gets its own message instead of the one about
    // the use count.
    if (!VRAKCursor_gotoWeakReference(cursor, nullptr, typeObjectWR)) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_FIND_TEMPLATE,
                                  "TypeObjectV2 WR in \"%s\" table", kTypeObjectV2Table);
        return 0;
    }
    // The use is given back before deciding on removal: 2 becomes 1 and the record stays, 1
    // becomes 0 and it goes. A record never counted goes from 0 to -1 and is removed as well.
    const int32_t left = tov2ChangeUseCount(cursor, typeObjectWR, -1);
    if (left == INT32_MIN) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE,
                                  "\"%s\" table (use count)", kTypeObjectV2Table);
        return 0;
    }
    if (left > 0) {
        return 1; /* another holder keeps it */
    }
    // The cursor is put on the record again, since the count change ended with the area being
    // finished. The TypeObject and lists are freed by the record finalizer, not here.
    if (!VRAKCursor_gotoWeakReference(cursor, nullptr, typeObjectWR) || !removeAtCursor(cursor)) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_REMOVE_TEMPLATE,
                                  "typeObjectV2 record");
        return 0;
    }
    return 1;
}

extern "C" int32_t PRESParticipant_removeTypeObjectV2(struct PRESTypeObjectV2Table *self,
                                                      const struct VRAKWeakReference *typeObjectWR,
                                                      struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_removeTypeObjectV2";
    // Starts and locks for the caller. Code that already holds a started cursor on the locked
    // table calls PRESTypeObjectV2Table_removeTypeObjectV2I instead.
    VRAKCursor *cursor = startTableCursor(self->cursor, kTypeObjectV2Table, 1, METHOD, worker);
    if (cursor == nullptr) {
        return 0;
    }
    const int32_t ok = PRESTypeObjectV2Table_removeTypeObjectV2I(self, typeObjectWR, cursor, worker);
    if (!ok) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_REMOVE_TEMPLATE,
                                  "TypeObjectV2 from \"%s\" table", kTypeObjectV2Table);
    }
    VRAKCursor_finish(cursor);
    return ok;
}

extern "C" int32_t PRESParticipant_finalizeAllTypeObjectV2RWAreas(struct PRESTypeObjectV2Table *self,
                                                                  struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_finalizeAllTypeObjectV2RWAreas";
    VRAKCursor *cursor = startTableCursor(self->cursor, kTypeObjectV2Table, 1, METHOD, worker);
    if (cursor == nullptr) {
        return 0;
    }
    int32_t ok = 1;
    // The cursor steps once after going to the top and before the body runs. An empty table
    // therefore ends the loop at once and the call returns 1.
    for (int32_t more = VRAKCursor_gotoTopFnc(cursor) && VRAKCursor_gotoNextFnc(cursor); more;
         more = VRAKCursor_gotoNextFnc(cursor)) {
        int32_t reason = 0;
        auto *rw = static_cast<PRESTypeObjectV2RW *>(VRAKCursor_modifyReadWriteArea(cursor, &reason));
        if (rw == nullptr) {
            PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD,
                                      ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE,
                                      "\"%s\" table (failReason: %d)", kTypeObjectV2Table, reason);
            // The walk stops at the first area that cannot be opened. Records after it keep their
            // content until the record finalizer frees it.
            ok = 0;
            break;
        }
        // Empties the area but leaves the record, its key and its use count in the table. Running
        // this twice does no harm, since an emptied area has nothing left to free.
        releaseArea(self, rw);
        VRAKCursor_finishReadWriteArea(cursor);
    }
    VRAKCursor_finish(cursor);
    return ok;
}

extern "C" void PRESTypeObjectV2Table_keyPrint(const void *key, const char *label, int32_t indent) noexcept
{
    const auto *k = static_cast<const PRESTypeObjectV2Key *>(key);
    VRAKString_printIndent(indent);
    if (label != nullptr) {
        ORXLog_plainText("%s: ", label);
    }
    ORXLog_plainText("EquivalenceHash: ");
    for (int i = 0; i < PRES_TYPE_OBJECT_V2_HASH_LENGTH; ++i) {
        // Bytes print without leading zeros, so 0x0a appears as "a"; the space keeps neighbouring
        // bytes apart.
        ORXLog_plainText("%x ", k->equivalenceHash[i]);
    }
    ORXLog_plainText("\nComplete: '%s'\n", k->isComplete ? "true" : "false");
}

extern "C" void PRESTypeObjectV2Table_rwPrint(const void *area, const char *label, int32_t indent) noexcept
{
    const auto *rw = static_cast<const PRESTypeObjectV2RW *>(area);
    VRAKString_printIndent(indent);
    if (label != nullptr) {
        ORXLog_plainText("%s: ", label);
    }
    ORXLog_plainText("typeObject: ");
    if (rw->typeObject != nullptr) {
        (void)ORXXCdrTypeObjectV2_print(rw->typeObject);
    }
    ORXLog_plainText("\n");
    // A record without a TypeObject has no name, and passing a null pointer to %s is undefined in
    // C, so an empty string is printed instead.
    ORXLog_plainText("typeName: %s\n", rw->typeName != nullptr ? rw->typeName : "");
    ORXLog_plainText("numDependentTypeIds: %d\n", rw->numDependentTypeIds);
    ORXLog_plainText("\n");
}
