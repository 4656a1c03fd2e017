/* The "topicType" table of (topic name, type name) pairs.
 *
 * Records: key PRESTopicTypeKey (the two name references, in weak-reference
 * order), read-only area = the record's own exclusive area (one use, given
 * back by the record finalizer), read-write area PRESTopicTypeRW changed
 * under the topic exclusive area while the table's area is held.
 *
 * Lifecycle of a record: created by the first of a local link
 * (assertTopicTypeWeakReference) or a remote add; it lives while a local
 * topic is linked or numRemoteEndpoints is above 0, and the operation that
 * makes both false removes it and drops its two name references. Ignoring
 * adds one to the count for good, so an ignored pair is never removed.
 */
#include "pres/topicType/TopicTypeTable.h"

#include <stddef.h>
#include <string.h>

#include <initializer_list>

#include "cdr/print/CdrPrint.h"
#include "pres/common/ReturnCode.h"
#include "pres/common/StringSequence.h"
#include "pres/topicType/TopicType_impl.h"
#include "vrak/hashedSkiplist/HashedSkiplist.h"
#include "vrak/orderedDataType/OrderedDataType.h"
#include "vrak/string/String.h"

namespace zeph::pres::detail {
namespace {

// The name is used both to create the table and as the table name in the log messages, so the two
// stay the same.
const char *const kTopicTypeTable = PRES_TOPIC_TYPE_TABLE_NAME;

// Lets callers pass null when they do not want a reason. The operations that take failReason set a
// general error on entry and overwrite it on success or when a more exact reason is known.
void setReason(int32_t *failReason, PRESReturnCode_t code) noexcept
{
    if (failReason != nullptr) {
        *failReason = (int32_t)code;
    }
}

// A slot can be used again for another record, so manager and slot alone do not identify one; the
// generation has to match as well.
int32_t sameReference(const VRAKWeakReference &a, const VRAKWeakReference &b) noexcept
{
    return a.manager == b.manager && a.slot == b.slot && a.generation == b.generation;
}

// Reads byte by byte, so p needs no alignment and the result does not depend on the host's byte
// order. The bytes 00 00 01 02 give 258.
uint32_t readBigEndian(const uint8_t *p) noexcept
{
    // Each byte is widened to uint32_t before the shift. Left as a promoted int, a first byte of
    // 0x80 or more would be shifted into the sign bit.
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | (uint32_t)p[3];
}

// The inverse of readBigEndian: 0x0000012C is stored as 00 00 01 2C. The iteration writes handles
// with it and the lookup by handle reads them back, so the two must change together.
void writeBigEndian(uint8_t *p, uint32_t v) noexcept
{
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

/* The first string of an alias sequence, or null when it holds none. The
 * aliases come from discovery: a sequence that is not well formed (its last
 * byte in use not a NUL) is taken as holding none. */
const char *firstAlias(const PRESSequenceString *aliases) noexcept
{
    // The order of the tests matters: buffer[0] is read only after the length is known to be
    // nonzero and the sequence well formed. An empty first string also counts as no alias.
    if (aliases == nullptr || aliases->length == 0 || !PRESSequenceString_isWellFormed(aliases) ||
        aliases->buffer[0] == '\0') {
        return nullptr;
    }
    // Points into the caller's sequence and is not a copy, so it must be used before that sequence
    // changes.
    return aliases->buffer;
}

// Gives back the exclusive area that createRecord made for the record. It reaches the database
// through param, which is the table object itself, so that object must stay at its address with
// its database field set for as long as records can be finalized.
void finalizeTopicTypeRecord(void *param, const void *, const void *readOnlyArea, void *, VRAKWorker *) noexcept
{
    auto *self = static_cast<PRESTopicTypeTable *>(param);
    VRAKExclusiveArea *ea = nullptr;
    // The read-only area holds the pointer, not the exclusive area, so the pointer value is copied
    // out of it first.
    memcpy(&ea, readOnlyArea, sizeof(ea));
    VRAKDatabase_destroyExclusiveArea(self->database, ea);
}

int compareEaArea(const void *left, const void *right) noexcept
{
    return VRAKOrderedDataType_comparePointer(left, right);
}

// The value is the address of the stored pointer, so the pointer is loaded before it is printed. A
// null label prints as "ea".
void printEaArea(const void *value, const char *label, int32_t indent) noexcept
{
    const void *ea = nullptr;
    memcpy(&ea, value, sizeof(ea));
    VRAKString_printIndent(indent);
    ORXLog_plainText("%s: %p\n", label != nullptr ? label : "ea", ea);
}

// The key is hashed as one weak reference, and the topic name reference lies at its start. Pairs
// that share a topic name but differ in type therefore hash alike, and the key comparison has to
// tell them apart.
int32_t hashKey(const void *key, int32_t bucketCount) noexcept { return VRAKHash_hashWeakReference(key, bucketCount); }

void printReference(const char *name, const VRAKWeakReference &r, int32_t indent) noexcept
{
    VRAKString_printIndent(indent);
    ORXLog_plainText("%s: ", name);
    ORXLog_plainText("(%p,%X,%X)\n", static_cast<void *>(r.manager), r.slot, r.generation);
}

// Opens the worker's first cursor on the table. A nonzero lock is passed by the operations that
// assert, change or look up remote pairs; plain readers pass 0. On null the callers return at
// once, and otherwise each path has to end in VRAKCursor_finish, except where the cursor is handed
// out as an iterator.
VRAKCursor *start(PRESTopicTypeTable *self, int32_t lock, const char *method, VRAKWorker *worker) noexcept
{
    return startTableCursor(self->cursor, kTopicTypeTable, lock, method, worker);
}

/* Puts back the name references taken by a removal that did not happen. */
void restoreNames(PRESTopicTypeTable *self, const PRESTopicTypeKey &key, int32_t names, const char *method,
                  VRAKWorker *worker) noexcept
{
    // The order is the one in which removeRecordAndNames lets the names go, so names = 1 restores
    // the topic name alone and names = 2 restores both.
    const VRAKWeakReference *references[] = {&key.topicStringWR, &key.typeStringWR};
    for (int32_t i = 0; i < names; ++i) {
        // A failed restore is logged and the loop goes on, so that one bad count does not keep the
        // other from being put back.
        if (!self->services->changeStringCount(self->servicesParam, references[i], 1, worker)) {
            PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE,
                                      "ref count in table '%s'", "string");
        }
    }
}

/* Removes the cursor's record (unless it is already being removed) and drops
 * its two name references, all or nothing: the names are let go first with
 * count changes that can be taken back, so a failure before the record is
 * gone leaves the record and both counts as they were. Once the record is
 * gone the removal counts as done; a name record no longer used that cannot
 * be removed then stays with count 0 and goes with the next release of the
 * name. Entered with the table locked. */
int32_t removeRecordAndNames(PRESTopicTypeTable *self, VRAKCursor *cursor, const char *method,
                             VRAKWorker *worker) noexcept
{
    // The cursor must already stand on the record to be removed, with its read-write area
    // finished; both callers see to that.
    const void *keyArea = VRAKCursor_getKeyFnc(cursor);
    if (keyArea == nullptr) {
        PRESTopicTypeLog_msg(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_GET_KEY_FAILURE_s, kTopicTypeTable);
        return 0;
    }
    PRESTopicTypeKey key;
    // The key is copied because it is needed after the removal, when the record's own key area can
    // no longer be relied on.
    memcpy(&key, keyArea, sizeof(key));
    const PRESTopicTypeTableServices *s = self->services;
    // Nothing has been changed yet at this point, so a failure here can return without undoing
    // anything.
    if (!s->changeStringCount(self->servicesParam, &key.topicStringWR, -1, worker)) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_REMOVE_TEMPLATE,
                                  "topic string weak reference");
        return 0;
    }
    if (!s->changeStringCount(self->servicesParam, &key.typeStringWR, -1, worker)) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_REMOVE_TEMPLATE,
                                  "type string weak reference");
        // Only the topic name has been let go so far, so only that one is put back.
        restoreNames(self, key, 1, method, worker);
        return 0;
    }
    // Tells two outcomes apart: a removal that failed, and a record that some other removal has
    // already claimed.
    int32_t alreadyRemoved = 0;
    if (!VRAKCursor_removeRecord(cursor, nullptr, &alreadyRemoved) || alreadyRemoved) {
        /* A record already being removed has its names dropped by its remover. */
        if (!alreadyRemoved) {
            PRESTopicTypeLog_msg(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_REMOVE_RECORD_FAILURE_s,
                                 kTopicTypeTable);
        }
        // Both counts were lowered above, and in neither outcome did this call remove the record,
        // so both are raised again.
        restoreNames(self, key, 2, method, worker);
        // Gives 1 when the record was already being removed, since the caller's aim is met, and 0
        // when the removal failed.
        return alreadyRemoved;
    }
    // The callback is optional, and its results are ignored because the record is gone and there
    // is nothing left to roll back to. With a topic name count of 2 and a type name count of 1,
    // the steps above leave 1 and 0, so only the type name is now unused.
    if (s->removeUnusedString != nullptr) {
        (void)s->removeUnusedString(self->servicesParam, &key.topicStringWR, worker);
        (void)s->removeUnusedString(self->servicesParam, &key.typeStringWR, worker);
    }
    return 1;
}

/* Takes one from the count of the record of topicTypeWR and removes it when
 * nothing uses it any more. Entered with the table locked. */
int32_t dropRemoteUse(PRESTopicTypeTable *self, VRAKCursor *cursor, const VRAKWeakReference *topicTypeWR,
                      const char *method, VRAKWorker *worker) noexcept
{
    // A reference to a record that no longer exists ends here with 0 and no count is touched, so a
    // second drop after the removal fails and does no harm to a newer record.
    if (!VRAKCursor_gotoWeakReference(cursor, nullptr, topicTypeWR)) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                  "Topic type in %s table", kTopicTypeTable);
        return 0;
    }
    // This area stays open until finishReadWriteArea below, so no return may be added between the
    // two.
    auto *rw = static_cast<PRESTopicTypeRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
    if (rw == nullptr) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE,
                                  "record from table '%s'", kTopicTypeTable);
        return 0;
    }
    /* The count of a record that is to go stays until it is gone, so that a
     * removal that fails leaves the record as it was. */
    const int32_t remaining = rw->numRemoteEndpoints > 0 ? rw->numRemoteEndpoints - 1 : 0;
    // A count of 2 leaves 1 and the record is kept. A count of 1 leaves 0, so the record is kept
    // only if a local topic is linked. A count already at 0 stays at 0 and does not go negative.
    const int32_t keep = remaining > 0 || isValidWeakReference(&rw->localTopicWR);
    if (keep) {
        rw->numRemoteEndpoints = remaining;
    }
    // The area is finished before the removal starts. The decision was saved in keep, and rw must
    // not be used after this line.
    VRAKCursor_finishReadWriteArea(cursor);
    return keep ? 1 : removeRecordAndNames(self, cursor, method, worker);
}

/* Drops the alias references (elements 1 to count - 1) of a name array. */
int32_t dropAliases(PRESTopicTypeTable *self, const VRAKWeakReference *references, int32_t count, const char *text,
                    const char *method, VRAKWorker *worker) noexcept
{
    // Remembers a failure without stopping, so the aliases that follow are still released.
    int32_t ok = 1;
    // Starts at 1 because element 0 is the main name, for which the array holds no count of its
    // own; the record keeps that one. The fixed maximum bounds the walk even if count is larger,
    // and a null array counts as done.
    for (int32_t i = 1; references != nullptr && i < count && i < PRES_TOPIC_TYPE_NAME_WR_MAX; ++i) {
        if (!self->services->removeString(self->servicesParam, &references[i], worker)) {
            PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_REMOVE_TEMPLATE, "%s", text);
            ok = 0;
        }
    }
    return ok;
}

/* Fills one name array: element 0 the main name, element 1 the alias entry
 * (added or looked up); *count the elements written. */
struct NameArray {
    VRAKWeakReference *references; /* null: not asked for */
    // Written only when the whole array was filled: 1 for the main name alone, 2 with an alias.
    // After a failure it keeps its earlier value.
    int32_t *count;
    // Only the first string of the sequence is used, as firstAlias returns no other.
    const PRESSequenceString *aliases;
    // Passed as an argument to a "%s" format and not as the format itself.
    const char *failureText; /* "topic alias strings" / "type alias strings" */
};

// With add set, the alias gets a name reference that the caller must later give back through
// dropAliases. Without it the alias is only looked up, and an alias that is not known makes the
// call fail. The array needs room for two elements.
int32_t fillNames(PRESTopicTypeTable *self, const NameArray &names, const VRAKWeakReference &main, int32_t add,
                  const char *method, VRAKWorker *worker) noexcept
{
    // An array that was not asked for is a success, so callers can chain the topic and type arrays
    // without testing for null.
    if (names.references == nullptr || names.count == nullptr) {
        return 1;
    }
    // The main name is copied without raising its count, which is why dropAliases leaves element 0
    // alone.
    names.references[0] = main;
    int32_t aliases = 0;
    const char *alias = firstAlias(names.aliases);
    if (alias != nullptr) {
        const int32_t found =
            add ? self->services->addString(self->servicesParam, &names.references[1], alias, worker)
                : self->services->lookupString(self->servicesParam, &names.references[1], alias, worker);
        if (!found) {
            // Element 0 has been written by now but the count has not, so the array must not be
            // read after a failure.
            PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_FIND_TEMPLATE, "%s",
                                      names.failureText);
            return 0;
        }
        aliases = 1;
    }
    *names.count = aliases + 1;
    return 1;
}

/* The found record's exclusive area, its reference, and (when counting) one
 * more remote endpoint. Entered with the cursor on the record. */
int32_t useFoundRecord(VRAKCursor *cursor, VRAKWeakReference *topicTypeWR, VRAKExclusiveArea **exclusiveArea,
                       int32_t count, const char *method, VRAKWorker *worker) noexcept
{
    // This may fill topicTypeWR even if a later step fails, so the callers that hand it on
    // invalidate it themselves when this function returns 0.
    if (!VRAKCursor_getWeakReference(cursor, nullptr, topicTypeWR)) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                  "Weak reference from \"%s\" table.", kTopicTypeTable);
        return 0;
    }
    if (exclusiveArea != nullptr) {
        const void *ro = VRAKCursor_getReadOnlyAreaFnc(cursor);
        if (ro == nullptr) {
            PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                      "RO only area for table '%s'", kTopicTypeTable);
            return 0;
        }
        // Copies the pointer out of the record. The exclusive area still belongs to the record and
        // goes with it, so the caller must not destroy it.
        memcpy(exclusiveArea, ro, sizeof(*exclusiveArea));
    }
    // The local link and the plain lookup stop here; only a remote add goes on to count an
    // endpoint.
    if (!count) {
        return 1;
    }
    auto *rw = static_cast<PRESTopicTypeRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
    if (rw == nullptr) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE,
                                  "record from table '%s'", kTopicTypeTable);
        return 0;
    }
    // The count is the last step that can fail, so a return of 0 means that no endpoint was
    // counted and the caller has nothing to take back from the record.
    ++rw->numRemoteEndpoints;
    VRAKCursor_finishReadWriteArea(cursor);
    return 1;
}

/* A new record for the pair with its own exclusive area; the caller has
 * taken the name references the record keeps. */
int32_t createRecord(PRESTopicTypeTable *self, VRAKCursor *cursor, VRAKWeakReference *topicTypeWR,
                     VRAKExclusiveArea **exclusiveArea, const PRESTopicTypeKey &key,
                     const VRAKWeakReference *localTopicWR, int32_t *failReason, const char *method,
                     VRAKWorker *worker) noexcept
{
    // The area is made before the record because its pointer is part of the record's content from
    // the start. If this fails, failReason keeps the general error set by the caller.
    VRAKExclusiveArea *ea = VRAKDatabase_createExclusiveAreaEx(self->database, PRES_TOPIC_TYPE_RECORD_EA_LEVEL,
                                                               PRES_TOPIC_TYPE_RECORD_EA_NAME, worker);
    if (ea == nullptr) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_CREATE_TEMPLATE,
                                  "EA for topic type record");
        return 0;
    }
    // The read-only area is given as &ea, so the record stores the pointer itself. The call also
    // fills topicTypeWR with the reference of the new record.
    auto *rw = static_cast<PRESTopicTypeRW *>(VRAKCursor_assertAndModifyReadWriteArea(
        cursor, nullptr, nullptr, topicTypeWR, &key, &ea, self->topicExclusiveArea));
    if (rw == nullptr) {
        setReason(failReason, PRES_RETURN_OUT_OF_RESOURCES);
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_ASSERT_TEMPLATE,
                                  "RW area for record in \"%s\" table", kTopicTypeTable);
        // No record has taken the area over, so the record finalizer will not run for it and it
        // has to be destroyed here.
        VRAKDatabase_destroyExclusiveArea(self->database, ea);
        return 0;
    }
    rw->ignoreTopic = 0;
    // localTopicWR chooses the kind of first use. A local link starts with the topic set and 0
    // endpoints; a remote add starts with no topic and 1 endpoint, which is the one being added.
    // Either way the record starts with one reason to live, and a remote caller must not count
    // again.
    if (localTopicWR != nullptr) {
        rw->localTopicWR = *localTopicWR;
        rw->numRemoteEndpoints = 0;
    } else {
        invalidateWeakReference(&rw->localTopicWR);
        rw->numRemoteEndpoints = 1;
    }
    VRAKCursor_finishReadWriteArea(cursor);
    if (exclusiveArea != nullptr) {
        *exclusiveArea = ea;
    }
    return 1;
}

} // namespace
} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

extern "C" int32_t PRESTopicTypeTable_initializeWithGrowth(
    struct PRESTopicTypeTable *self, struct VRAKDatabase *database, struct VRAKExclusiveArea *tableEa,
    struct VRAKExclusiveArea *topicExclusiveArea, const struct PRESTopicTypeTableServices *services,
    void *servicesParam, const struct VRAKFastBufferPoolGrowthProperty *growth, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESTopicTypeTable_initialize";
    // Clears the cursors so that finalize can be called on a half-built table and skip what was
    // never created.
    memset(self, 0, sizeof(*self));
    self->database = database;
    self->topicExclusiveArea = topicExclusiveArea;
    self->services = services;
    self->servicesParam = servicesParam;
    VRAKOrderedDataType key, ro, rw;
    VRAKOrderedDataType_define(&key, (int32_t)sizeof(PRESTopicTypeKey), (int32_t)alignof(PRESTopicTypeKey),
                               PRESParticipant_compareTopicTypeKey, PRESParticipant_printTopicTypeKey);
    VRAKOrderedDataType_define(&ro, (int32_t)sizeof(void *), (int32_t)alignof(void *), compareEaArea, printEaArea);
    // Size, alignment, comparison and printing are tied to PRESTopicTypeRW, so a field added to
    // that struct needs a place in its two callbacks as well.
    VRAKOrderedDataType_define(&rw, (int32_t)sizeof(PRESTopicTypeRW), (int32_t)alignof(PRESTopicTypeRW),
                               PRESParticipant_compareTopicTypeRW, PRESParticipant_printTopicTypeRW);
    const VRAKHashedSkiplistProperty hash = {hashKey, 1};
    static const VRAKFastBufferPoolGrowthProperty kDefaultGrowth = {8, -1, -1};
    // A null growth selects the default. The reference refers either to the caller's struct or to
    // the static one, and both outlive the createTable call.
    const VRAKFastBufferPoolGrowthProperty &tableGrowth = growth != nullptr ? *growth : kDefaultGrowth;
    // self is registered as the finalizer's parameter, so the table object must not be moved or
    // copied once this has succeeded.
    if (!VRAKDatabase_createTable(database, &self->table, kTopicTypeTable, &key, &ro, &rw, &hash, tableEa, nullptr,
                                  nullptr, finalizeTopicTypeRecord, self, &tableGrowth, nullptr, worker)) {
        PRESTopicTypeLog_msg(ORX_LOG_BIT_ERROR, worker, METHOD, VRAK_LOG_DATABASE_CREATE_TABLE_FAILURE_s,
                             kTopicTypeTable);
        // Marks the table as not created, so that a later finalize does not try to remove it.
        invalidateWeakReference(&self->table);
        return 0;
    }
    self->cursor = VRAKDatabase_createCursorPerWorker(database, &self->table);
    // The second cursor lets equalTopicName run without moving the first one, which the same
    // worker may be using for another operation.
    self->secondCursor = VRAKDatabase_createCursorPerWorker(database, &self->table);
    if (self->cursor == nullptr || self->secondCursor == nullptr) {
        PRESTopicTypeLog_msg(ORX_LOG_BIT_ERROR, worker, METHOD, VRAK_LOG_WORKER_CREATE_OBJECT_FAILURE);
        // Undoes whatever exists: finalize destroys the cursor that was created, skips the null
        // one and removes the table.
        PRESTopicTypeTable_finalize(self, worker);
        return 0;
    }
    return 1;
}

extern "C" int32_t PRESTopicTypeTable_initialize(struct PRESTopicTypeTable *self, struct VRAKDatabase *database,
                                                 struct VRAKExclusiveArea *tableEa,
                                                 struct VRAKExclusiveArea *topicExclusiveArea,
                                                 const struct PRESTopicTypeTableServices *services, void *servicesParam,
                                                 struct VRAKWorker *worker) noexcept
{
    // Passing null for the growth selects the default growth in initializeWithGrowth.
    return PRESTopicTypeTable_initializeWithGrowth(self, database, tableEa, topicExclusiveArea, services, servicesParam,
                                                   nullptr, worker);
}

extern "C" void PRESTopicTypeTable_finalize(struct PRESTopicTypeTable *self, struct VRAKWorker *worker) noexcept
{
    // Null and a zeroed table that was never initialized are both accepted. The database pointer
    // is not cleared below, so on a second call it is the null cursors and the invalid table
    // reference that make it do nothing.
    if (self == nullptr || self->database == nullptr) {
        return;
    }
    // The cursors were created on the table, so they are destroyed before the table is removed.
    for (VRAKCursorPerWorker **c : {&self->cursor, &self->secondCursor}) {
        if (*c != nullptr) {
            VRAKDatabase_destroyCursorPerWorker(self->database, *c, worker);
            *c = nullptr;
        }
    }
    if (isValidWeakReference(&self->table)) {
        (void)VRAKDatabase_removeTable(self->database, &self->table, worker);
        // Keeps a repeated finalize from removing the table twice.
        invalidateWeakReference(&self->table);
    }
}

/* ---- Local topics ---- */

extern "C" int32_t PRESParticipant_assertTopicTypeWeakReference(struct PRESTopicTypeTable *self, int32_t *failReason,
                                                                struct VRAKWeakReference *topicTypeWR, int32_t *count,
                                                                const struct VRAKWeakReference *topicStringWR,
                                                                const struct VRAKWeakReference *typeStringWR,
                                                                const struct VRAKWeakReference *localTopicWR,
                                                                struct VRAKWorker *worker) noexcept
{
    // Links a local topic to the pair, creating the record if it is missing. A pair has at most
    // one local topic: linking the same one again succeeds and changes nothing, while a different
    // one is refused.
    static const char *const METHOD = "PRESParticipant_assertTopicTypeWeakReference";
    // Set before the first step that can fail, so each early return already carries a reason.
    setReason(failReason, PRES_RETURN_ERROR);
    VRAKCursor *cursor = start(self, 1, METHOD, worker);
    if (cursor == nullptr) {
        return 0;
    }
    const PRESTopicTypeKey key = {*topicStringWR, *typeStringWR};
    int32_t ok = 0;
    if (VRAKCursor_gotoKeyEqual(cursor, nullptr, &key)) {
        PRESTopicTypeRW *rw = nullptr;
        // The record is only located here, not counted, because a local link is held in
        // localTopicWR and not in numRemoteEndpoints. The area is opened only if the reference was
        // obtained, and rw stays null if either step fails.
        if (useFoundRecord(cursor, topicTypeWR, nullptr, 0, METHOD, worker) &&
            (rw = static_cast<PRESTopicTypeRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr))) == nullptr) {
            PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD,
                                      ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE, "record from table '%s'",
                                      kTopicTypeTable);
        }
        if (rw != nullptr) {
            // A record first made by a remote add has no local topic yet, so it takes this one and
            // keeps its endpoint count. With 3 endpoints it goes from 3 and no link to 3 and a
            // link, and the name counts stay as they are.
            if (!isValidWeakReference(&rw->localTopicWR)) {
                rw->localTopicWR = *localTopicWR;
                ok = 1;
            } else if (sameReference(rw->localTopicWR, *localTopicWR)) {
                ok = 1;
            } else {
                // The existing link is left as it was; ok stays 0, so the caller gets an invalid
                // topicTypeWR.
                PRESTopicTypeLog_msg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_ALREADY_CREATED_s, kTopicTypeTable);
            }
            VRAKCursor_finishReadWriteArea(cursor);
        }
    } else if (createRecord(self, cursor, topicTypeWR, nullptr, key, localTopicWR, failReason, METHOD, worker)) {
        /* The record keeps one reference on each name. */
        const int32_t topicAdded = self->services->changeStringCount(self->servicesParam, topicStringWR, 1, worker);
        // The type name is counted only if the topic name was. topicAdded records how far this
        // got, because the undo below must take back exactly what was added.
        if (topicAdded && self->services->changeStringCount(self->servicesParam, typeStringWR, 1, worker)) {
            ok = 1;
        } else {
            // The new record may not stay without its name references, so it is removed again; its
            // finalizer then gives back its exclusive area.
            int32_t alreadyRemoved = 0;
            if (!VRAKCursor_removeRecord(cursor, nullptr, &alreadyRemoved)) {
                PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_REMOVE_TEMPLATE,
                                          "record in table '%s'", kTopicTypeTable);
            }
            // If this failed on the topic name there is nothing to lower; if it failed on the type
            // name, the topic name alone was raised and is lowered here.
            if (topicAdded && !self->services->changeStringCount(self->servicesParam, topicStringWR, -1, worker)) {
                PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_UPDATE_TEMPLATE,
                                          "ref count in table '%s'", "string");
            }
        }
    }
    // Success and failure both pass through here, so the cursor is finished once for each
    // successful start.
    VRAKCursor_finish(cursor);
    if (ok) {
        setReason(failReason, PRES_RETURN_OK);
        if (count != nullptr) {
            *count = 0;
        }
    } else {
        // Also clears a reference that was filled in before a later step failed, so the caller
        // cannot go on with a record it has no link to.
        invalidateWeakReference(topicTypeWR);
    }
    return ok;
}

extern "C" int32_t PRESParticipant_removeTopicTypeWeakReference(struct PRESTopicTypeTable *self,
                                                                const struct VRAKWeakReference *topicTypeWR,
                                                                struct VRAKWorker *worker) noexcept
{
    // Ends the local link made by the assert. The record itself goes only if no remote endpoint is
    // counted; an ignored pair has one extra count, so it stays.
    static const char *const METHOD = "PRESParticipant_removeTopicTypeWeakReference";
    VRAKCursor *cursor = start(self, 1, METHOD, worker);
    if (cursor == nullptr) {
        return 0;
    }
    int32_t ok = 0;
    PRESTopicTypeRW *rw = nullptr;
    if (!VRAKCursor_gotoWeakReference(cursor, nullptr, topicTypeWR)) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                  "Topic type in %s table", kTopicTypeTable);
    } else if ((rw = static_cast<PRESTopicTypeRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr))) == nullptr) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_MODIFY_READ_WRITE_AREA_TEMPLATE,
                                  "record from table '%s'", kTopicTypeTable);
    } else {
        /* The link stays on a record that is to go until it is gone, so that
         * a removal that fails leaves the record as it was. */
        const int32_t keep = rw->numRemoteEndpoints >= 1;
        // With 2 endpoints the link is cleared and the record stays for them. With 0 the link is
        // left in place, and removeRecordAndNames takes the record away together with it.
        if (keep) {
            invalidateWeakReference(&rw->localTopicWR);
        }
        VRAKCursor_finishReadWriteArea(cursor);
        // Called after the read-write area is finished and while the cursor still stands on the
        // record, as removeRecordAndNames expects.
        ok = keep ? 1 : removeRecordAndNames(self, cursor, METHOD, worker);
    }
    VRAKCursor_finish(cursor);
    return ok;
}

/* ---- Remote endpoints ---- */

extern "C" int32_t
PRESParticipant_addRemoteTopicType(struct PRESTopicTypeTable *self, int32_t *failReason,
                                   struct VRAKWeakReference *topicTypeWR, struct VRAKExclusiveArea **exclusiveArea,
                                   const char *topicName, const char *typeName, struct VRAKWeakReference *topicNameWRs,
                                   int32_t *topicNameCount, const struct PRESSequenceString *topicAliases,
                                   struct VRAKWeakReference *typeNameWRs, int32_t *typeNameCount,
                                   const struct PRESSequenceString *typeAliases, struct VRAKWorker *worker) noexcept
{
    // Counts one remote endpoint on the pair and fills the name arrays. On success the caller
    // holds the endpoint count and the alias references and gives both back through
    // PRESParticipant_removeRemoteTopicType.
    static const char *const METHOD = "PRESParticipant_addRemoteTopicType";
    setReason(failReason, PRES_RETURN_ERROR);
    // Done before the cursor is started, so the output is invalid even if the start fails.
    invalidateWeakReference(topicTypeWR);
    VRAKCursor *cursor = start(self, 1, METHOD, worker);
    if (cursor == nullptr) {
        return 0;
    }
    void *const p = self->servicesParam;
    const PRESTopicTypeTableServices *s = self->services;
    PRESTopicTypeKey key;
    // These flags record what has been taken so far. counted means a record holds the endpoint;
    // addedTopic and addedType mean this call added that name reference. The undo at the end
    // depends on them.
    int32_t counted = 0, addedTopic = 0, addedType = 0, ok = 0;
    const NameArray topics = {topicNameWRs, topicNameCount, topicAliases, "topic alias strings"};
    const NameArray types = {typeNameWRs, typeNameCount, typeAliases, "type alias strings"};
    // Lookup comes before adding, so a pair that already exists gains an endpoint but no further
    // name references. If both names are known but the pair is not, the lookups succeed, the key
    // search fails, and the names are then added for the new record.
    if (s->lookupString(p, &key.topicStringWR, topicName, worker) &&
        s->lookupString(p, &key.typeStringWR, typeName, worker) && VRAKCursor_gotoKeyEqual(cursor, nullptr, &key)) {
        counted = useFoundRecord(cursor, topicTypeWR, exclusiveArea, 1, METHOD, worker);
    } else if ((addedTopic = s->addString(p, &key.topicStringWR, topicName, worker)) != 0 &&
               (addedType = s->addString(p, &key.typeStringWR, typeName, worker)) != 0) {
        /* The two references just added become the new record's. */
        counted = createRecord(self, cursor, topicTypeWR, exclusiveArea, key, nullptr, failReason, METHOD, worker);
    }
    // The aliases come after the record, so a failure here is undone by dropping the endpoint
    // again. The topic array is filled before the type array, and a failure on the type side has
    // to release the topic alias too.
    if (counted && fillNames(self, topics, key.topicStringWR, 1, METHOD, worker)) {
        if (fillNames(self, types, key.typeStringWR, 1, METHOD, worker)) {
            ok = 1;
        } else {
            (void)dropAliases(self, topicNameWRs, *topicNameCount, "topic alias names weak reference", METHOD, worker);
            *topicNameCount = 0;
        }
    }
    if (ok) {
        // Replaces the general error set on entry.
        setReason(failReason, PRES_RETURN_OK);
    } else if (counted) {
        /* Take the endpoint back: a record this call created goes again with
         * its name references, so no record outlives its names. */
        (void)dropRemoteUse(self, cursor, topicTypeWR, METHOD, worker);
        // Invalidated only now, because dropRemoteUse needs the reference to find the record. A
        // pair that had 3 endpoints went to 4 and is back at 3; a new pair went to 1 and is
        // removed with both names.
        invalidateWeakReference(topicTypeWR);
    } else {
        // No record took the names over in this branch, so they are given back directly. If the
        // type name could not be added, addedTopic alone is set and only the topic name is
        // released; if an existing record was found but could not be used, neither is set.
        if (addedTopic && !s->removeString(p, &key.topicStringWR, worker)) {
            PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_REMOVE_TEMPLATE,
                                      "topic string weak reference");
        }
        if (addedType && !s->removeString(p, &key.typeStringWR, worker)) {
            PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_REMOVE_TEMPLATE,
                                      "type string weak reference");
        }
        invalidateWeakReference(topicTypeWR);
    }
    VRAKCursor_finish(cursor);
    return ok;
}

extern "C" int32_t PRESParticipant_lookupRemoteTopicType(
    struct PRESTopicTypeTable *self, struct VRAKWeakReference *topicTypeWR, struct VRAKExclusiveArea **exclusiveArea,
    const char *topicName, const char *typeName, struct VRAKWeakReference *topicNameWRs, int32_t *topicNameCount,
    const struct PRESSequenceString *topicAliases, struct VRAKWeakReference *typeNameWRs, int32_t *typeNameCount,
    const struct PRESSequenceString *typeAliases, struct VRAKWorker *worker) noexcept
{
    // Finds a pair without creating a record, adding names or counting an endpoint, so there is
    // nothing for the caller to give back. An unknown name or pair gives 0 with no message from
    // this function.
    static const char *const METHOD = "PRESParticipant_lookupRemoteTopicType";
    invalidateWeakReference(topicTypeWR);
    VRAKCursor *cursor = start(self, 1, METHOD, worker);
    if (cursor == nullptr) {
        return 0;
    }
    PRESTopicTypeKey key;
    int32_t ok = 0;
    const NameArray topics = {topicNameWRs, topicNameCount, topicAliases, "topic alias strings"};
    const NameArray types = {typeNameWRs, typeNameCount, typeAliases, "type alias strings"};
    if (self->services->lookupString(self->servicesParam, &key.topicStringWR, topicName, worker) &&
        self->services->lookupString(self->servicesParam, &key.typeStringWR, typeName, worker) &&
        VRAKCursor_gotoKeyEqual(cursor, nullptr, &key)) {
        // The steps run in order and stop at the first failure. The exclusive area and the arrays
        // may already be written by then, so the caller must go by the return value.
        ok = useFoundRecord(cursor, topicTypeWR, exclusiveArea, 0, METHOD, worker) &&
             fillNames(self, topics, key.topicStringWR, 0, METHOD, worker) &&
             fillNames(self, types, key.typeStringWR, 0, METHOD, worker);
        if (!ok) {
            invalidateWeakReference(topicTypeWR);
        }
    }
    VRAKCursor_finish(cursor);
    return ok;
}

extern "C" int32_t PRESParticipant_removeRemoteTopicType(struct PRESTopicTypeTable *self,
                                                         const struct VRAKWeakReference *topicTypeWR,
                                                         const struct VRAKWeakReference *topicNameWRs,
                                                         int32_t topicNameCount,
                                                         const struct VRAKWeakReference *typeNameWRs,
                                                         int32_t typeNameCount, struct VRAKWorker *worker) noexcept
{
    // The counterpart of a successful addRemoteTopicType: one endpoint and the alias references
    // are released. The main names in element 0 are not released here, because they go with the
    // record.
    static const char *const METHOD = "PRESParticipant_removeRemoteTopicType";
    int32_t ok = 1;
    // A null topicTypeWR skips the record and releases the aliases alone.
    if (topicTypeWR != nullptr) {
        VRAKCursor *cursor = start(self, 1, METHOD, worker);
        // Without a cursor the result is 0 and dropRemoteUse is not called, but the function goes
        // on to the aliases.
        ok = cursor != nullptr && dropRemoteUse(self, cursor, topicTypeWR, METHOD, worker);
        if (cursor != nullptr) {
            VRAKCursor_finish(cursor);
        }
    }
    /* The aliases are the caller's references: they go even when the record
     * could not be updated. */
    if (!dropAliases(self, topicNameWRs, topicNameCount, "topic alias names weak reference", METHOD, worker)) {
        ok = 0;
    }
    // Runs even if the topic aliases failed, so a failure on one side does not keep the references
    // of the other.
    if (!dropAliases(self, typeNameWRs, typeNameCount, "type alias names weak reference", METHOD, worker)) {
        ok = 0;
    }
    return ok;
}

extern "C" int32_t PRESParticipant_isRemoteTopicTypeIgnored(struct PRESTopicTypeTable *self,
                                                            const struct VRAKWeakReference *topicTypeWR,
                                                            struct VRAKWorker *worker) noexcept
{
    // Answers 0 as well when the record is gone or cannot be read, so a caller cannot tell "not
    // ignored" from "not known".
    static const char *const METHOD = "PRESParticipant_isRemoteTopicTypeIgnored";
    VRAKCursor *cursor = start(self, 0, METHOD, worker);
    if (cursor == nullptr) {
        return 0;
    }
    int32_t ignored = 0;
    // Copies the one field by its offset and does not open the area for modification. A record
    // that is not found skips the copy without a message and leaves ignored at 0.
    if (VRAKCursor_gotoWeakReference(cursor, nullptr, topicTypeWR) &&
        !VRAKCursor_copyReadWriteArea(cursor, nullptr, &ignored, (int32_t)sizeof(ignored),
                                      (int32_t)offsetof(PRESTopicTypeRW, ignoreTopic), 0)) {
        PRESTopicTypeLog_msg(ORX_LOG_BIT_ERROR, worker, METHOD, VRAK_LOG_CURSOR_COPY_FAILURE_s, kTopicTypeTable);
        // The failed copy may have left something in the variable, so it is set back.
        ignored = 0;
    }
    VRAKCursor_finish(cursor);
    return ignored != 0;
}

extern "C" int32_t PRESParticipant_equalTopicName(struct PRESTopicTypeTable *self,
                                                  const struct VRAKWeakReference *topicTypeWR1,
                                                  const struct VRAKWeakReference *topicTypeWR2,
                                                  struct VRAKWorker *worker) noexcept
{
    // Tells whether two records have the same topic name, whatever their types. The name
    // references are compared and no string is read.
    static const char *const METHOD = "PRESParticipant_equalTopicName";
    // Uses the second cursor, so a position that this worker holds on the first one is not
    // disturbed.
    VRAKCursor *cursor = startTableCursor(self->secondCursor, kTopicTypeTable, 0, METHOD, worker);
    if (cursor == nullptr) {
        return 0;
    }
    VRAKWeakReference names[2];
    const VRAKWeakReference *records[2] = {topicTypeWR1, topicTypeWR2};
    int32_t ok = 1;
    for (int i = 0; ok && i < 2; ++i) {
        const void *key = nullptr;
        if (!VRAKCursor_gotoWeakReference(cursor, nullptr, records[i])) {
            PRESTopicTypeLog_msg(ORX_LOG_BIT_WARNING, worker, METHOD, VRAK_LOG_CURSOR_GOTO_WR_FAILURE_s,
                                 kTopicTypeTable);
            ok = 0;
        } else if ((key = VRAKCursor_getKeyFnc(cursor)) == nullptr) {
            PRESTopicTypeLog_msg(ORX_LOG_BIT_ERROR, worker, METHOD, VRAK_LOG_CURSOR_GET_KEY_FAILURE_s, kTopicTypeTable);
            ok = 0;
        } else {
            // The reference is copied out because the same cursor moves on to the other record in
            // the next pass.
            names[i] = static_cast<const PRESTopicTypeKey *>(key)->topicStringWR;
        }
    }
    VRAKCursor_finish(cursor);
    // ok is tested first, as names is not fully set after a failure. Manager and slot decide the
    // result; the generation takes no part.
    return ok && names[0].manager == names[1].manager && names[0].slot == names[1].slot;
}

/* ---- Names of a record ---- */

namespace zeph::pres::detail {
namespace {

/* The main name of an array and, into aliases, its alias entry. */
int32_t namesFromArray(PRESTopicTypeTable *self, VRAKWeakReference *main, PRESSequenceString *aliases,
                       const VRAKWeakReference *references, int32_t count, int32_t aliasFirst, const char *text,
                       const char *method, VRAKWorker *worker) noexcept
{
    // No array was given: main stays invalid, which tells the caller to take the name from the
    // record.
    if (references == nullptr) {
        return 1;
    }
    // With aliasFirst the order is alias, then main name; otherwise main name, then alias. An
    // array {A, B} thus gives main B with aliasFirst and main A without it. With aliasFirst and a
    // count of 1 there is no main name, so main stays invalid and the record supplies it.
    if (count > (aliasFirst ? 1 : 0)) {
        *main = references[aliasFirst ? 1 : 0];
    }
    // With aliasFirst the alias is element 0, so one element is enough; otherwise it is element 1
    // and two are needed.
    const int32_t hasAlias = aliasFirst ? count > 0 : count > 1;
    // Having no alias is not an error, and the caller's sequence is then left untouched.
    if (!hasAlias || aliases == nullptr) {
        return 1;
    }
    char buffer[256];
    if (!self->services->copyString(self->servicesParam, buffer, (int32_t)sizeof(buffer),
                                    &references[aliasFirst ? 0 : 1], worker)) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", text);
        return 0;
    }
    PRESSequenceString view;
    PRESSequenceString_initialize(&view);
    (void)PRESSequenceString_initializeFromString(&view, (uint32_t)sizeof(buffer), buffer);
    // The view is built over the local buffer, which ends with this function, so the string has to
    // be copied into the caller's sequence.
    if (!PRESSequenceString_copy(aliases, &view)) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_GET_TEMPLATE, "%s", text);
        return 0;
    }
    return 1;
}

/* Reads what the arrays did not give from the record. */
int32_t namesFromRecord(PRESTopicTypeTable *self, PRESTopicTypeNames *names, VRAKWeakReference *topicName,
                        VRAKWeakReference *typeName, const VRAKWeakReference *topicTypeWR, const char *method,
                        VRAKWorker *worker) noexcept
{
    // Reads only, so no lock is asked for. The worker's first cursor is used, and it is finished
    // again before the caller copies any string.
    VRAKCursor *cursor = start(self, 0, method, worker);
    if (cursor == nullptr) {
        return 0;
    }
    int32_t ok = 0;
    const void *key = nullptr;
    if (!VRAKCursor_gotoWeakReference(cursor, nullptr, topicTypeWR)) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_WARNING, worker, method, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                  "Topic type in %s table", kTopicTypeTable);
    } else if ((key = VRAKCursor_getKeyFnc(cursor)) == nullptr) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                  "Topic type key in %s table", kTopicTypeTable);
    } else {
        const auto *k = static_cast<const PRESTopicTypeKey *>(key);
        // A name already taken from an array wins over the record's own, so only the missing ones
        // are filled in.
        if (!isValidWeakReference(topicName)) *topicName = k->topicStringWR;
        if (!isValidWeakReference(typeName)) *typeName = k->typeStringWR;
        // The local topic is copied only if it was asked for. A pair with remote endpoints alone
        // gives an invalid reference here, which is still a success.
        ok = names->localTopicWR == nullptr ||
             VRAKCursor_copyReadWriteArea(cursor, nullptr, names->localTopicWR, (int32_t)sizeof(VRAKWeakReference),
                                          (int32_t)offsetof(PRESTopicTypeRW, localTopicWR), 0);
        if (!ok) {
            PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_FAILED_TO_COPY_TEMPLATE,
                                      "Topic's \"%s\" type from %s table",
                                      names->topicNameBuffer != nullptr ? names->topicNameBuffer : "", kTopicTypeTable);
        }
    }
    VRAKCursor_finish(cursor);
    return ok;
}

} // namespace
} // namespace zeph::pres::detail

extern "C" int32_t PRESParticipant_copyTopicStrings(
    struct PRESTopicTypeTable *self, struct PRESTopicTypeNames *names, const struct VRAKWeakReference *topicTypeWR,
    const struct VRAKWeakReference *topicNameWRs, int32_t topicNameWRCount, const struct VRAKWeakReference *typeNameWRs,
    int32_t typeNameWRCount, int32_t aliasFirst, struct VRAKWorker *worker) noexcept
{
    // Gathers the names in two stages: the references come from the arrays or, failing that, from
    // the record, and then the strings are copied by reference. Outputs whose pointer is null are
    // skipped. On failure some outputs may already be written.
    static const char *const METHOD = "PRESParticipant_copyTopicStrings";
    VRAKWeakReference topicName, typeName;
    // An invalid reference stands for "not found yet" in the steps below, so both must be set
    // before the arrays are read.
    invalidateWeakReference(&topicName);
    invalidateWeakReference(&typeName);
    if (!namesFromArray(self, &topicName, names->topicAliases, topicNameWRs, topicNameWRCount, aliasFirst,
                        "topic aliases", METHOD, worker) ||
        !namesFromArray(self, &typeName, names->typeAliases, typeNameWRs, typeNameWRCount, aliasFirst, "type aliases",
                        METHOD, worker)) {
        return 0;
    }
    // The table is visited only if something is missing. When the arrays give both names and no
    // local topic is wanted, topicTypeWR is not looked at, so the call works even if the record is
    // gone.
    const int32_t needRecord = (names->topicNameBuffer != nullptr && !isValidWeakReference(&topicName)) ||
                               (names->typeNameBuffer != nullptr && !isValidWeakReference(&typeName)) ||
                               names->localTopicWR != nullptr;
    if (needRecord && !namesFromRecord(self, names, &topicName, &typeName, topicTypeWR, METHOD, worker)) {
        return 0;
    }
    // By now topicName is valid whenever a buffer was given: either the array held it or
    // namesFromRecord succeeded.
    if (names->topicNameBuffer != nullptr && !self->services->copyString(self->servicesParam, names->topicNameBuffer,
                                                                         names->topicNameMax, &topicName, worker)) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "topic name");
        return 0;
    }
    if (names->typeNameBuffer != nullptr && !self->services->copyString(self->servicesParam, names->typeNameBuffer,
                                                                        names->typeNameMax, &typeName, worker)) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_COPY_TEMPLATE, "type name");
        return 0;
    }
    return 1;
}

/* ---- Iteration and handles ---- */

extern "C" int32_t PRESParticipant_lockTopicType(struct PRESTopicTypeTable *self, struct VRAKWorker *worker) noexcept
{
    // Enters the table's exclusive area for the worker and keeps it after the return. Each success
    // must be matched by PRESParticipant_unlockTopicType from the same worker.
    static const char *const METHOD = "PRESParticipant_lockTopicType";
    VRAKCursor *cursor = start(self, 0, METHOD, worker);
    if (cursor == nullptr) {
        return 0;
    }
    // The cursor serves only to find the table's exclusive area. It is finished before the area is
    // entered, so the hold belongs to the worker and not to a cursor.
    VRAKExclusiveArea *ea = VRAKCursor_getTableEAFnc(cursor);
    VRAKCursor_finish(cursor);
    if (ea == nullptr || !VRAKWorker_enterExclusiveArea(worker, nullptr, ea)) {
        PRESTopicTypeLog_msg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_SEMAPHORE_TAKE_FAILURE);
        return 0;
    }
    return 1;
}

extern "C" int32_t PRESParticipant_unlockTopicType(struct PRESTopicTypeTable *self, struct VRAKWorker *worker) noexcept
{
    // Finds the area in the same way as the lock does, with a short-lived cursor, so a failure to
    // start that cursor means the area is still held.
    static const char *const METHOD = "PRESParticipant_unlockTopicType";
    VRAKCursor *cursor = start(self, 0, METHOD, worker);
    if (cursor == nullptr) {
        return 0;
    }
    VRAKExclusiveArea *ea = VRAKCursor_getTableEAFnc(cursor);
    VRAKCursor_finish(cursor);
    if (ea == nullptr || !VRAKWorker_leaveExclusiveArea(worker, nullptr, ea)) {
        PRESTopicTypeLog_msg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_SEMAPHORE_GIVE_FAILURE);
        return 0;
    }
    return 1;
}

extern "C" struct VRAKCursor *PRESParticipant_getTopicTypeIterator(struct PRESTopicTypeTable *self,
                                                                   int32_t *recordCount,
                                                                   struct VRAKWorker *worker) noexcept
{
    // On success the cursor is handed out open and the caller must finish it; endGetTopicTypes
    // does so. It starts at the top, before the first record, because getNextTopicType moves
    // forward before it reads.
    VRAKCursor *cursor = start(self, 0, "PRESParticipant_getTopicTypeIterator", worker);
    if (cursor == nullptr) {
        return nullptr;
    }
    (void)VRAKCursor_gotoTopFnc(cursor);
    // The count is that of the table, so it can be larger than the number of handles returned, as
    // getNextTopicType passes over some local topics.
    if (recordCount != nullptr) {
        *recordCount = VRAKCursor_getTableRecordCountFnc(cursor);
    }
    return cursor;
}

extern "C" int32_t PRESParticipant_beginGetTopicTypes(struct PRESTopicTypeTable *self, struct VRAKCursor **iterator,
                                                      int32_t *recordCount, struct VRAKWorker *worker) noexcept
{
    // Locks first and then opens the iterator, so the table's area is held for the whole walk.
    // After a success the caller must call endGetTopicTypes; after a failure nothing is held and
    // *iterator is null.
    static const char *const METHOD = "PRESParticipant_beginGetTopicTypes";
    *iterator = nullptr;
    if (!PRESParticipant_lockTopicType(self, worker)) {
        PRESTopicTypeLog_msg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_GET_FAILURE_s, "PRESParticipant_lockTopicType");
        return 0;
    }
    *iterator = PRESParticipant_getTopicTypeIterator(self, recordCount, worker);
    // The lock was taken above, so it has to be released before this failure is returned.
    if (*iterator == nullptr) {
        PRESTopicTypeLog_msg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_GET_FAILURE_s,
                             "PRESParticipant_getTopicTypeIterator");
        (void)PRESParticipant_unlockTopicType(self, worker);
        return 0;
    }
    return 1;
}

extern "C" int32_t PRESParticipant_getNextTopicType(struct PRESTopicTypeTable *self, int32_t *failReason,
                                                    struct VRAKCursor *iterator, struct PRESTopicTypeHandle *handle,
                                                    struct VRAKWorker *worker) noexcept
{
    // Returns 1 with a handle, or 0 at the end or on an error. failReason tells these two apart
    // and is written only when 0 is returned.
    static const char *const METHOD = "PRESParticipant_getNextTopicType";
    const PRESTopicTypeTableServices *s = self->services;
    // The loop is there to pass over local topics that are not reported; in the other cases the
    // first step already returns.
    while (VRAKCursor_gotoNextFnc(iterator)) {
        if (VRAKCursor_getKeyFnc(iterator) == nullptr) {
            PRESTopicTypeLog_msg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_GET_FAILURE_s, kTopicTypeTable);
            setReason(failReason, PRES_RETURN_ERROR);
            return 0;
        }
        VRAKWeakReference local;
        if (!VRAKCursor_copyReadWriteArea(iterator, nullptr, &local, (int32_t)sizeof(local),
                                          (int32_t)offsetof(PRESTopicTypeRW, localTopicWR), 0)) {
            /* Nothing was read into the handle: report the failure as one. */
            PRESTopicTypeLog_msg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_GET_FAILURE_s, "localTopicWR");
            setReason(failReason, PRES_RETURN_ERROR);
            return 0;
        }
        // A linked local topic is reported by its own handle. If there is no link, no such
        // service, or the service cannot give a handle, the record gets a handle built from its
        // own weak reference below.
        if (isValidWeakReference(&local) && s->getLocalTopicInstanceHandle != nullptr &&
            s->getLocalTopicInstanceHandle(self->servicesParam, handle, &local, worker)) {
            // Decides on the last byte of the local topic's handle. The handle has been written by
            // then, so its content means nothing to the caller until 1 is returned.
            const uint8_t last = handle->value[15];
            if (last == 0x3F || last == 0x8A || last == 0xCA) {
                continue;
            }
            return 1;
        }
        VRAKWeakReference own;
        if (!VRAKCursor_lookupWeakReference(iterator, nullptr, &own)) {
            PRESTopicTypeLog_msg(ORX_LOG_BIT_ERROR, worker, METHOD, VRAK_LOG_CURSOR_GET_WR_FAILURE_s, kTopicTypeTable);
            // The record is still reported, but with a reference that names no slot, so the walk
            // goes on past a record whose reference could not be read.
            own.slot = VRAK_WEAK_REFERENCE_SLOT_NONE;
            own.generation = 0;
        }
        // Layout of the built handle: four zero bytes, the slot, four 0xFF bytes, the generation.
        // Slot 5 with generation 2 gives 00000000 00000005 FFFFFFFF 00000002. getTopicTypeByHandle
        // recognizes it by the first and third words, so both places must agree.
        memset(handle->value, 0, sizeof(handle->value));
        writeBigEndian(&handle->value[4], own.slot);
        memset(&handle->value[8], 0xFF, 4);
        writeBigEndian(&handle->value[12], own.generation);
        handle->length = 16;
        handle->isValid = 1;
        return 1;
    }
    // The end of the table is reported as 0 with an OK reason, which is how a caller knows the
    // walk was complete.
    setReason(failReason, PRES_RETURN_OK);
    return 0;
}

extern "C" int32_t PRESParticipant_endGetTopicTypes(struct PRESTopicTypeTable *self, struct VRAKCursor *iterator,
                                                    struct VRAKWorker *worker) noexcept
{
    // The iterator is finished before the area is left, the reverse of the order in
    // beginGetTopicTypes. A null iterator is accepted, and the unlock still takes place.
    if (iterator != nullptr) {
        VRAKCursor_finish(iterator);
    }
    if (!PRESParticipant_unlockTopicType(self, worker)) {
        PRESTopicTypeLog_msg(ORX_LOG_BIT_ERROR, worker, "PRESParticipant_endGetTopicTypes", ORX_LOG_GET_FAILURE_s,
                             "PRESParticipant_unlockTopicType");
        return 0;
    }
    return 1;
}

extern "C" int32_t PRESParticipant_getTopicTypeByHandle(struct PRESTopicTypeTable *self,
                                                        struct VRAKWeakReference *topicTypeWR,
                                                        const struct PRESTopicTypeHandle *handle,
                                                        struct VRAKWorker *worker) noexcept
{
    // Undoes what getNextTopicType did: a handle built from a record's reference is decoded here,
    // and any other is taken as the identifier of a local topic and passed to the service.
    const uint8_t *v = handle->value;
    // The zero first word and the 0xFF third word mark a built handle. 00000000 00000005 FFFFFFFF
    // 00000002 decodes to slot 5 and generation 2.
    if (readBigEndian(v) == 0 && readBigEndian(v + 8) == 0xFFFFFFFFu) {
        /* The table's records share the database's weak-reference manager. */
        topicTypeWR->manager = self->table.manager;
        // The parts are taken as they stand, and success does not mean that the record exists. A
        // stale handle shows up later, when a cursor tries to go to the reference.
        topicTypeWR->slot = readBigEndian(v + 4);
        topicTypeWR->generation = readBigEndian(v + 12);
        return 1;
    }
    // The service takes four words in host order, so the sixteen bytes are converted first.
    const uint32_t guid[4] = {readBigEndian(v), readBigEndian(v + 4), readBigEndian(v + 8), readBigEndian(v + 12)};
    if (self->services->getTopicTypeOfLocalTopicByGuid == nullptr ||
        !self->services->getTopicTypeOfLocalTopicByGuid(self->servicesParam, topicTypeWR, guid, worker)) {
        PRESTopicTypeLog_msg(ORX_LOG_BIT_ERROR, worker, "PRESParticipant_getTopicTypeByHandle", ORX_LOG_GET_FAILURE_s,
                             "LocalTopicByGuid");
        return 0;
    }
    return 1;
}

extern "C" int32_t PRESParticipant_getTopicPropertyByHandle(struct PRESTopicTypeTable *self, int32_t *failReason,
                                                            void *topicProperty, char *topicNameBuffer,
                                                            int32_t topicNameMax, char *typeNameBuffer,
                                                            int32_t typeNameMax,
                                                            const struct PRESTopicTypeHandle *handle,
                                                            struct VRAKWorker *worker) noexcept
{
    // Goes from handle to record, from record to names and local topic, and from local topic to
    // its properties. The last step needs a local topic, so a pair known only through remote
    // endpoints ends as unsupported.
    static const char *const METHOD = "PRESParticipant_getTopicPropertyByHandle";
    setReason(failReason, PRES_RETURN_ERROR);
    VRAKWeakReference wr, local;
    if (!PRESParticipant_getTopicTypeByHandle(self, &wr, handle, worker)) {
        PRESTopicTypeLog_msg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_GET_FAILURE_s, "TopicTypeByHandle");
        return 0;
    }
    // Asking for the local topic makes copyTopicStrings visit the record, even if both name
    // buffers are null.
    PRESTopicTypeNames names = {topicNameBuffer, topicNameMax, typeNameBuffer, typeNameMax, &local, nullptr, nullptr};
    // No arrays are given, so both names come from the record's key.
    if (!PRESParticipant_copyTopicStrings(self, &names, &wr, nullptr, 0, nullptr, 0, 0, worker)) {
        PRESTopicTypeLog_msg(ORX_LOG_BIT_ERROR, worker, METHOD, VRAK_LOG_CURSOR_COPY_FAILURE_s, kTopicTypeTable);
        return 0;
    }
    if (!isValidWeakReference(&local) || self->services->getLocalTopicProperty == nullptr) {
        // The names have already been copied into the caller's buffers at this point; only the
        // properties are not available.
        setReason(failReason, PRES_RETURN_UNSUPPORTED);
        return 0;
    }
    // From here on the service decides both the result and the reason.
    return self->services->getLocalTopicProperty(self->servicesParam, failReason, topicProperty, &local, worker);
}

extern "C" int32_t PRESParticipant_ignoreTopicByHandle(struct PRESTopicTypeTable *self, int32_t *failReason,
                                                       const struct PRESTopicTypeHandle *handle,
                                                       struct VRAKWorker *worker) noexcept
{
    // Marks the pair as ignored and then has its remote endpoints removed. The mark comes first
    // and stays even if that removal fails, so a return of 0 does not mean that the pair is not
    // ignored.
    static const char *const METHOD = "PRESParticipant_ignoreTopicByHandle";
    setReason(failReason, PRES_RETURN_ERROR);
    if (handle->value[15] == 0x3F || handle->value[15] == 0xCA) {
        PRESTopicTypeLog_msg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_GET_FAILURE_s, "invalid handle");
        return 0;
    }
    VRAKWeakReference wr;
    if (!PRESParticipant_getTopicTypeByHandle(self, &wr, handle, worker)) {
        PRESTopicTypeLog_msg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_GET_FAILURE_s, "TopicTypeByHandle");
        return 0;
    }
    VRAKCursor *cursor = start(self, 1, METHOD, worker);
    if (cursor == nullptr) {
        return 0;
    }
    int32_t ok = 0;
    PRESTopicTypeRW *rw = nullptr;
    // A handle that decoded well may still name a record that has gone; this is where that is
    // noticed.
    if (!VRAKCursor_gotoWeakReference(cursor, nullptr, &wr) ||
        (rw = static_cast<PRESTopicTypeRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr))) == nullptr) {
        PRESTopicTypeLog_msg(ORX_LOG_BIT_ERROR, worker, METHOD, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, kTopicTypeTable);
    } else {
        /* The extra count keeps the record, and so the ignore, after every
         * remote endpoint of the pair has gone; it is added once. */
        if (!rw->ignoreTopic) {
            ++rw->numRemoteEndpoints;
            rw->ignoreTopic = 1;
        }
        // The area is finished before the service is called, so the record is not open for
        // modification while its endpoints are being removed.
        VRAKCursor_finishReadWriteArea(cursor);
        // The service is optional; without it the mark alone is enough for success.
        if (self->services->removeRemoteEndpointsByTopic != nullptr &&
            !self->services->removeRemoteEndpointsByTopic(self->servicesParam, &wr, worker)) {
            PRESTopicTypeLog_msg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_REMOVE_FAILURE_s, "RemoteEndpointsByTopic");
        } else {
            ok = 1;
        }
    }
    VRAKCursor_finish(cursor);
    return ok;
}

/* ---- Table callbacks ---- */

extern "C" int PRESParticipant_compareTopicTypeKey(const void *left, const void *right) noexcept
{
    const auto *a = static_cast<const PRESTopicTypeKey *>(left);
    const auto *b = static_cast<const PRESTopicTypeKey *>(right);
    // The topic name decides first and the type name only breaks ties. The key is unique as a
    // pair, so one topic name may occur with several types.
    const int c = VRAKWeakReference_compare(&a->topicStringWR, &b->topicStringWR);
    return c != 0 ? c : VRAKWeakReference_compare(&a->typeStringWR, &b->typeStringWR);
}

extern "C" void PRESParticipant_printTopicTypeKey(const void *key, const char *label, int32_t indent) noexcept
{
    const auto *k = static_cast<const PRESTopicTypeKey *>(key);
    VRAKString_printIndent(indent);
    // Without a label the heading is left out, but the two references are still printed one level
    // deeper.
    if (label != nullptr) {
        ORXLog_plainText("%s:\n", label);
    }
    printReference("topicStringWR", k->topicStringWR, indent + 1);
    printReference("typeStringWR", k->typeStringWR, indent + 1);
}

extern "C" int PRESParticipant_compareTopicTypeRW(const void *left, const void *right) noexcept
{
    const auto *a = static_cast<const PRESTopicTypeRW *>(left);
    const auto *b = static_cast<const PRESTopicTypeRW *>(right);
    // The fields are compared in a fixed order: the ignore mark, the endpoint count, then the
    // local topic. A later field matters only if the earlier ones are equal.
    if (a->ignoreTopic != b->ignoreTopic) {
        return a->ignoreTopic < b->ignoreTopic ? -1 : 1;
    }
    if (a->numRemoteEndpoints != b->numRemoteEndpoints) {
        // Compared and not subtracted, as the difference of two int32_t values can overflow.
        return a->numRemoteEndpoints < b->numRemoteEndpoints ? -1 : 1;
    }
    const int c = VRAKWeakReference_compare(&a->localTopicWR, &b->localTopicWR);
    // Brings the result to -1, 0 or 1, the same values that the branches above return.
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

extern "C" void PRESParticipant_printTopicTypeRW(const void *area, const char *label, int32_t indent) noexcept
{
    const auto *rw = static_cast<const PRESTopicTypeRW *>(area);
    VRAKString_printIndent(indent);
    // Unlike the key printer, this one prints the heading line even without a label, as a colon
    // alone.
    ORXLog_plainText("%s:\n", label != nullptr ? label : "");
    ORXCdrType_printLongExt(&rw->numRemoteEndpoints, "numRemoteEndpoints", (uint32_t)indent + 1);
    printReference("localTopicWR", rw->localTopicWR, indent + 1);
    ORXCdrType_printLongExt(&rw->ignoreTopic, "ignoreTopic", (uint32_t)indent + 1);
}
