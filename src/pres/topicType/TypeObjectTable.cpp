/* The "typeObject" table of first-generation TypeObjects.
 *
 * Records: key = 16-byte MD5 digest of the serialized TypeObject; read-only
 * area = the owning pointer to the TypeObject (deleted through the factory by
 * the record finalizer when the table frees the record); read-write area =
 * PRESTypeObjectTableRW, the two use counts, changed under the topic
 * exclusive area (the record area) while the table's area is held.
 *
 * Lifecycle: PRESTypeObjectTable_initialize, then per local registration
 * assertV1FromTypeCode / removeTypeObjectV1I(isLocal 1), per remote endpoint
 * assertTypeObject / removeTypeObjectV1I(isLocal 0), PRESTypeObjectTable_finalize.
 * The digest is always computed here over the TypeObject's serialized form,
 * for local and received TypeObjects alike, so that equal TypeObjects meet
 * in one record whatever a peer announced.
 */
#include "pres/topicType/TypeObjectTable.h"

#include <string.h>

#include "cdr/typeObject/TypeObject.h"
#include "cdr/typeObject/TypeObjectAssignability.h"
#include "cdr/typeObject/TypeObjectFactory.h"
#include "cdr/print/CdrPrint.h"
#include "osapi/hash/Hash.h"
#include "osapi/memory/Heap.h"
#include "pres/topicType/TopicType_impl.h"
#include "vrak/database/Database.h"
#include "vrak/hashedSkiplist/HashedSkiplist.h"
#include "vrak/orderedDataType/OrderedDataType.h"
#include "vrak/string/String.h"
#include "vrak/table/Cursor.h"
#include "xcdr/stream/Stream.h"

namespace zeph::pres::detail {
namespace {

const char *const kTypeObjectTable = PRES_TYPE_OBJECT_TABLE_NAME;
/* The longest fully qualified name the mismatch messages print. */
const size_t kNameMax = 255;

// Zero for a null context and for one whose cursor was never made, which lets a lookup treat a
// participant without the table as "nothing found" instead of as a failure.
int32_t isUsed(const PRESTypeObjectTable *self) noexcept { return self != nullptr && self->cursor != nullptr; }

// A null context is passed on as a null cursor. The table operations take a null result as failure
// and return at once, and each one that gets a cursor must end it with VRAKCursor_finish on every
// path.
VRAKCursor *startCursor(PRESTypeObjectTable *self, int32_t lock, const char *method, VRAKWorker *worker) noexcept
{
    return startTableCursor(self != nullptr ? self->cursor : nullptr, kTypeObjectTable, lock, method, worker);
}

void invalidate(VRAKWeakReference *reference) noexcept { invalidateWeakReference(reference); }
int32_t isValid(const VRAKWeakReference *reference) noexcept { return isValidWeakReference(reference); }

// param is the context registered at table creation, so its factory field must still be set when a
// record is freed. PRESTypeObjectTable_finalize leaves that field in place, so a cleanup that runs
// after it still reaches the factory.
void finalizeTypeObjectRecord(void *param, const void *, const void *readOnlyArea, void *, VRAKWorker *) noexcept
{
    auto *self = static_cast<PRESTypeObjectTable *>(param);
    ORXCdrTypeObject *typeObject = nullptr;
    // The area holds the address of the TypeObject, not the TypeObject itself, so the pointer is
    // copied out of the record's bytes before use.
    memcpy(&typeObject, readOnlyArea, sizeof(typeObject));
    if (typeObject != nullptr) {
        (void)ORXCdrTypeObjectFactory_deleteTypeObject(self->factory, typeObject);
    }
}

int comparePointerArea(const void *left, const void *right) noexcept
{
    return VRAKOrderedDataType_comparePointer(left, right);
}

void printPointerArea(const void *value, const char *label, int32_t indent) noexcept
{
    const void *pointer = nullptr;
    memcpy(&pointer, value, sizeof(pointer));
    VRAKString_printIndent(indent);
    ORXLog_plainText("%s: %p\n", label != nullptr ? label : "typeObject", pointer);
}

int32_t hashMd5(const void *key, int32_t bucketCount) noexcept
{
    /* The digest is 16 bytes: four words, the fifth of the five-int hash
     * would read past the key. */
    uint32_t words[5] = {0, 0, 0, 0, 0};
    // Copying also means the key needs no integer alignment; the table declares it as 16 bytes
    // with alignment 1.
    memcpy(words, key, PRES_TYPE_OBJECT_MD5_LENGTH);
    return VRAKHash_hashSimpleFiveInt(words, bucketCount);
}

/* Opens the read-write area of the cursor's record, creating its weak
 * reference into *reference; null (logged) on failure. */
PRESTypeObjectTableRW *openExisting(VRAKCursor *cursor, VRAKWeakReference *reference, const char *method,
                                    VRAKWorker *worker) noexcept
{
    // The reference is taken before the read-write area is opened, so a failure here leaves no
    // area open. On success the area stays open and the caller must close it with
    // VRAKCursor_finishReadWriteArea.
    if (!VRAKCursor_getWeakReference(cursor, nullptr, reference)) {
        PRESTopicTypeLog_msg(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_GET_WR_FAILURE_s, kTypeObjectTable);
        return nullptr;
    }
    auto *rw = static_cast<PRESTypeObjectTableRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
    if (rw == nullptr) {
        PRESTopicTypeLog_msg(ORX_LOG_BIT_ERROR, worker, method, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, kTypeObjectTable);
    }
    return rw;
}

/* Counts one use of the record of md5, inserting a record that owns
 * typeObject when there is none. Entered with the cursor started and the
 * table locked. typeObject is consumed: it becomes the new record's, or is
 * deleted (existing record, failure). */
int32_t countUse(PRESTypeObjectTable *self, VRAKCursor *cursor, VRAKWeakReference *reference, const uint8_t *md5,
                 ORXCdrTypeObject *typeObject, int32_t isLocal, const char *method, VRAKWorker *worker) noexcept
{
    PRESTypeObjectTableRW *rw = nullptr;
    // The reference is collected in a local and copied to *reference only once the use is counted.
    // On failure the caller's reference therefore keeps the invalid value that the asserting
    // functions give it first.
    VRAKWeakReference found;
    invalidate(&found);
    if (VRAKCursor_gotoKeyEqual(cursor, nullptr, md5)) {
        rw = openExisting(cursor, &found, method, worker);
        (void)ORXCdrTypeObjectFactory_deleteTypeObject(self->factory, typeObject);
    } else {
        // The address of the pointer is passed because the read-only area is pointer-sized: the
        // record stores the pointer and thereby takes over the TypeObject. The topic exclusive
        // area becomes the record area that guards the counts.
        rw = static_cast<PRESTypeObjectTableRW *>(VRAKCursor_assertAndModifyReadWriteArea(
            cursor, nullptr, nullptr, &found, md5, &typeObject, self->topicExclusiveArea));
        if (rw == nullptr) {
            PRESTopicTypeLog_msg(ORX_LOG_BIT_ERROR, worker, method, ORX_LOG_ASSERT_FAILURE_s, kTypeObjectTable);
            (void)ORXCdrTypeObjectFactory_deleteTypeObject(self->factory, typeObject);
        }
    }
    // Both branches have already disposed of typeObject by now, so a failure returns without
    // anything left to delete.
    if (rw == nullptr) {
        return 0;
    }
    // The two counts are kept apart because either one alone keeps the record alive. A type
    // registered locally twice and used by one remote endpoint has counts 2 and 1, and needs two
    // local removals and one remote removal before it goes.
    if (isLocal) {
        ++rw->numLocalTopics;
    } else {
        ++rw->numRemoteEndpoints;
    }
    VRAKCursor_finishReadWriteArea(cursor);
    *reference = found;
    return 1;
}

/* The fully qualified name of the TypeObject's root type into buffer
 * (kNameMax + 1 bytes); 0 when it cannot be had. */
int32_t typeName(char *buffer, const ORXCdrTypeObject *typeObject) noexcept
{
    // The buffer starts as an empty string, and the length passed includes the terminator: 255
    // characters plus one byte. Callers put their own text in place when 0 is returned.
    uint8_t overflow = 0;
    buffer[0] = '\0';
    return ORXCdrTypeObject_get_type_fully_qualified_name(typeObject, &typeObject->the_type, &overflow, buffer,
                                                          kNameMax + 1);
}

} // namespace
} // namespace zeph::pres::detail

using namespace zeph::pres::detail;

// Fills the context first, then decides from the limits whether a table is wanted, creates it, and
// creates the per-worker cursor last. A non-null cursor therefore implies that the table exists.
// The context must not already own a table, since the memset would forget it.
extern "C" int32_t PRESTypeObjectTable_initializeWithGrowth(
    struct PRESTypeObjectTable *self, struct VRAKDatabase *database, struct VRAKExclusiveArea *tableEa,
    struct VRAKExclusiveArea *topicExclusiveArea, struct ORXCdrTypeObjectFactory *factory,
    int32_t typeObjectMaxSerializedLength, int32_t typeObjectMaxDeserializedLength,
    const struct VRAKFastBufferPoolGrowthProperty *growth, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESTypeObjectTable_initialize";
    memset(self, 0, sizeof(*self));
    self->database = database;
    self->topicExclusiveArea = topicExclusiveArea;
    self->factory = factory;
    self->typeObjectMaxSerializedLength = typeObjectMaxSerializedLength;
    self->typeObjectMaxDeserializedLength = typeObjectMaxDeserializedLength;
    // The database field is already set, so PRESTypeObjectTable_finalize will not stop at its
    // first check. This mark is what tells it that there is no table to remove if initialization
    // ends early.
    invalidate(&self->table);
    // Both limits must rule out TypeObject v1 to skip the table. With deserialized 0 and
    // serialized -1 the table is still created, although both assert functions then store nothing;
    // with deserialized -1 and serialized 0 only remote TypeObjects are stored.
    if (typeObjectMaxDeserializedLength == 0 &&
        (typeObjectMaxSerializedLength == 0 || typeObjectMaxSerializedLength == -2)) {
        return 1;
    }
    VRAKOrderedDataType key, ro, rw;
    // Records are ordered and matched on the raw 16 digest bytes, so key equality means equal
    // serialized forms as far as MD5 can tell.
    VRAKOrderedDataType_define(&key, PRES_TYPE_OBJECT_MD5_LENGTH, 1,
                               VRAKOrderedDataType_defineCompareFromSize(PRES_TYPE_OBJECT_MD5_LENGTH),
                               PRESParticipant_printTypeObjectTableKey);
    // This area never changes after insertion: the record keeps one TypeObject for life, and only
    // the counts in the read-write area move.
    VRAKOrderedDataType_define(&ro, (int32_t)sizeof(void *), (int32_t)alignof(void *), comparePointerArea,
                               printPointerArea);
    VRAKOrderedDataType_define(&rw, (int32_t)sizeof(PRESTypeObjectTableRW), (int32_t)alignof(int32_t),
                               PRESParticipant_compareTypeObjectTableRW, PRESParticipant_printTypeObjectTableRW);
    const VRAKHashedSkiplistProperty hash = {hashMd5, 1};
    static const VRAKFastBufferPoolGrowthProperty kDefaultGrowth = {8, -1, -1};
    const VRAKFastBufferPoolGrowthProperty &tableGrowth = growth != nullptr ? *growth : kDefaultGrowth;
    // The context's own address is handed over as the finalizer's parameter. The context must
    // therefore stay where it is while the table exists; copying it elsewhere and dropping the
    // original would leave the finalizer with a dead pointer.
    if (!VRAKDatabase_createTable(database, &self->table, kTypeObjectTable, &key, &ro, &rw, &hash, tableEa, nullptr,
                                  nullptr, finalizeTypeObjectRecord, self, &tableGrowth, nullptr, worker)) {
        PRESTopicTypeLog_msg(ORX_LOG_BIT_ERROR, worker, METHOD, VRAK_LOG_DATABASE_CREATE_TABLE_FAILURE_s,
                             kTypeObjectTable);
        invalidate(&self->table);
        return 0;
    }
    self->cursor = VRAKDatabase_createCursorPerWorker(database, &self->table);
    // Without a cursor no operation could reach the table, so it is removed again and its
    // reference invalidated. A later finalize then has nothing left to do.
    if (self->cursor == nullptr) {
        PRESTopicTypeLog_msg(ORX_LOG_BIT_ERROR, worker, METHOD, VRAK_LOG_WORKER_CREATE_OBJECT_FAILURE);
        (void)VRAKDatabase_removeTable(database, &self->table, worker);
        invalidate(&self->table);
        return 0;
    }
    return 1;
}

extern "C" int32_t
PRESTypeObjectTable_initialize(struct PRESTypeObjectTable *self, struct VRAKDatabase *database,
                               struct VRAKExclusiveArea *tableEa, struct VRAKExclusiveArea *topicExclusiveArea,
                               struct ORXCdrTypeObjectFactory *factory, int32_t typeObjectMaxSerializedLength,
                               int32_t typeObjectMaxDeserializedLength, struct VRAKWorker *worker) noexcept
{
    // A null growth selects the default pool growth. Failures are logged under this function's
    // name, whichever of the two entry points was called.
    return PRESTypeObjectTable_initializeWithGrowth(self, database, tableEa, topicExclusiveArea, factory,
                                                    typeObjectMaxSerializedLength, typeObjectMaxDeserializedLength,
                                                    nullptr, worker);
}

// The cursor goes before the table it reads. Each handle is cleared once released, so a second
// call finds a null cursor and an invalid table and does nothing.
extern "C" void PRESTypeObjectTable_finalize(struct PRESTypeObjectTable *self, struct VRAKWorker *worker) noexcept
{
    if (self == nullptr || self->database == nullptr) {
        return;
    }
    if (self->cursor != nullptr) {
        VRAKDatabase_destroyCursorPerWorker(self->database, self->cursor, worker);
        self->cursor = nullptr;
    }
    if (isValid(&self->table)) {
        (void)VRAKDatabase_removeTable(self->database, &self->table, worker);
        invalidate(&self->table);
    }
}

// Works in two passes: the first measures the serialized form, the second writes it into a
// temporary buffer that is hashed and freed. md5 is written only on success, so a caller must not
// read it after 0.
extern "C" int32_t PRESTypeObjectTable_computeMd5(uint8_t md5[PRES_TYPE_OBJECT_MD5_LENGTH],
                                                  const struct ORXCdrTypeObject *typeObject) noexcept
{
    if (typeObject == nullptr) {
        return 0;
    }
    const uint32_t size =
        ORXCdrTypeObject_getSerializedSampleSize(nullptr, 0, ORX_CDR_ENCAPSULATION_ID_PL_CDR_LE, 0, typeObject);
    // A size of 0 means that nothing could be measured, and sizes from 0x7FFFFFFF upwards are
    // refused as well, before any memory is requested.
    if (size == 0 || size >= 0x7FFFFFFFu) {
        return 0;
    }
    char *buffer = nullptr;
    if (!ORXOsapiHeap_allocateBufferAligned(&buffer, size, 8)) {
        return 0;
    }
    ORXCdrStream stream;
    ORXXCdrStream_initWithBuffer(&stream, buffer, size);
    // The byte order is fixed to little-endian so that hosts of either order get the same digest
    // for the same TypeObject. The swap flag depends on this field and has to be computed after it
    // is set; otherwise a big-endian host could write bytes in its own order.
    stream.endianness = ORX_CDR_LITTLE_ENDIAN;
    stream.needByteSwap = ORXCdrStream_needByteSwapFor(stream.endianness, stream.nativeEndianness);
    const int32_t ok =
        ORXCdrTypeObject_serialize(nullptr, typeObject, &stream, 0, ORX_CDR_ENCAPSULATION_ID_PL_CDR_LE, 1, nullptr);
    if (ok) {
        // Only the bytes actually written are hashed, not the whole buffer. If 200 bytes were
        // measured and 196 written, the digest covers 196 and the uninitialized tail cannot alter
        // the key.
        ORXOsapiMD5_computeMD5(md5, buffer, (uint32_t)(stream.cursor - stream.bufferStart));
    }
    ORXOsapiHeap_freeBufferAligned(buffer);
    return ok;
}

extern "C" int32_t PRESParticipant_assertTypeObjectV1FromTypeCode(struct PRESTypeObjectTable *self,
                                                                  struct VRAKWeakReference *typeObjectWR,
                                                                  const struct ORXCdrTypeCode *typeCode,
                                                                  struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_assertTypeObjectV1FromTypeCode";
    // Invalidated before any check, so that each early return that reports success also tells the
    // caller that no record is held and no use was counted.
    invalidate(typeObjectWR);
    if (typeCode == nullptr) {
        PRESTopicTypeLog_msg(ORX_LOG_BIT_WARNING, worker, METHOD, ORX_LOG_ANY_s, "TypeCode not available");
        return 1;
    }
    if (self->typeObjectMaxDeserializedLength == 0) {
        PRESTopicTypeLog_msg(ORX_LOG_BIT_LOCAL, worker, METHOD, ORX_LOG_ANY_s, "TypeObjectV1 usage is disabled");
        return 1;
    }
    // Local TypeObjects are not made when they would never be serialized. Remote ones do not
    // depend on this limit: PRESParticipant_assertTypeObject looks only at the deserialized
    // length.
    if (self->typeObjectMaxSerializedLength == 0 || self->typeObjectMaxSerializedLength == -2) {
        return 1;
    }
    // The factory also delivers a key of its own, which is dropped. The record is filed under the
    // digest computed here, the same way as for received TypeObjects, so a local type and an equal
    // remote one share a record.
    uint8_t ignoredKey[PRES_TYPE_OBJECT_MD5_LENGTH];
    uint8_t md5[PRES_TYPE_OBJECT_MD5_LENGTH];
    // Building and hashing happen before the cursor is started, so the table is not locked during
    // that work.
    ORXCdrTypeObject *typeObject =
        ORXCdrTypeObjectFactory_createTypeObjectBufferFromTypeCode(self->factory, ignoredKey, typeCode);
    if (typeObject == nullptr || !PRESTypeObjectTable_computeMd5(md5, typeObject)) {
        // A type whose TypeObject cannot be built is still allowed to register: this only warns
        // and reports success with an invalid reference.
        PRESTopicTypeLog_msg(ORX_LOG_BIT_WARNING, worker, METHOD, ORX_LOG_CREATION_FAILURE_s,
                             "TypeObjectV1 from TypeCode");
        (void)ORXCdrTypeObjectFactory_deleteTypeObject(self->factory, typeObject);
        return 1;
    }
    VRAKCursor *cursor = startCursor(self, 1, METHOD, worker);
    // The new TypeObject still belongs to this function here and must be deleted. After the call
    // to countUse it must not be touched, because that function consumes it whether it succeeds or
    // fails.
    if (cursor == nullptr) {
        (void)ORXCdrTypeObjectFactory_deleteTypeObject(self->factory, typeObject);
        return 0;
    }
    const int32_t ok = countUse(self, cursor, typeObjectWR, md5, typeObject, 1, METHOD, worker);
    VRAKCursor_finish(cursor);
    return ok;
}

extern "C" int32_t PRESParticipant_assertTypeObject(struct PRESTypeObjectTable *self,
                                                    struct VRAKWeakReference *typeObjectWR,
                                                    const uint8_t md5[PRES_TYPE_OBJECT_MD5_LENGTH],
                                                    const struct ORXCdrTypeObject *typeObject,
                                                    struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_assertTypeObject";
    invalidate(typeObjectWR);
    if (typeObject == nullptr) {
        return 1;
    }
    // Nothing is stored for remote endpoints either when the deserialized limit is 0, even if the
    // serialized limit caused the table to be created.
    if (self->typeObjectMaxDeserializedLength == 0) {
        PRESTopicTypeLog_msg(ORX_LOG_BIT_WARNING, worker, METHOD, ORX_LOG_ANY_s, "TypeObject usage is disabled");
        return 1;
    }
    // The digest is computed from the content before the table is locked, and from here on only
    // this value serves as the key. The announced one is used for nothing but the comparison.
    uint8_t digest[PRES_TYPE_OBJECT_MD5_LENGTH];
    if (!PRESTypeObjectTable_computeMd5(digest, typeObject) ||
        (md5 != nullptr && memcmp(digest, md5, PRES_TYPE_OBJECT_MD5_LENGTH) != 0)) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_BAD_PARAMETER_FAILURE_TEMPLATE,
                                  "TypeObject does not match its announced MD5 digest");
        return 0;
    }
    VRAKCursor *cursor = startCursor(self, 1, METHOD, worker);
    if (cursor == nullptr) {
        return 0;
    }
    int32_t ok = 1;
    // Looking first avoids a copy when the TypeObject is already known. countUse repeats the
    // lookup under the same lock, finds the record and so does not reach its insert branch; that
    // is why it can be given a null TypeObject here.
    if (VRAKCursor_gotoKeyEqual(cursor, nullptr, digest)) {
        ok = countUse(self, cursor, typeObjectWR, digest, nullptr, 0, METHOD, worker);
    } else {
        const int32_t size = ORXCdrTypeObjectFactory_getTypeObjectDeserializedSize(self->factory, typeObject);
        // The limit applies only to TypeObjects not yet in the table. With a limit of 1000, a size
        // of 1000 is stored, while 1200 logs "1000 < 1200" and leaves ok at 1 with an invalid
        // reference. A limit of -1 skips the test.
        if (self->typeObjectMaxDeserializedLength != -1 && size > self->typeObjectMaxDeserializedLength) {
            PRESTopicTypeLog_text(ORX_LOG_BIT_WARNING, worker, METHOD,
                                  "%s:TypeObject exceeds max deserialized length (%d < %d)\n", METHOD,
                                  self->typeObjectMaxDeserializedLength, size);
        } else {
            // The given TypeObject stays with the caller, so the record needs a copy it can own.
            // countUse takes over that copy, which is why there is no deletion here.
            ORXCdrTypeObject *copy = ORXCdrTypeObjectFactory_duplicateTypeObject(self->factory, typeObject, 0);
            if (copy == nullptr) {
                PRESTopicTypeLog_msg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_CREATION_FAILURE_s, "TypeObject copy");
                ok = 0;
            } else {
                ok = countUse(self, cursor, typeObjectWR, digest, copy, 0, METHOD, worker);
            }
        }
    }
    VRAKCursor_finish(cursor);
    return ok;
}

// isLocal has to match the kind of assertion being undone. A wrong value would drop the other
// count, and the record could disappear while a user of the other kind still relies on it.
extern "C" int32_t PRESParticipant_removeTypeObjectV1I(struct PRESTypeObjectTable *self,
                                                       const struct VRAKWeakReference *typeObjectWR, int32_t isLocal,
                                                       struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_removeTypeObjectV1I";
    VRAKCursor *cursor = startCursor(self, 1, METHOD, worker);
    if (cursor == nullptr) {
        return 0;
    }
    int32_t ok = 1;
    // Declared ahead of the checks because C++ does not allow a goto to jump over an initialized
    // variable into its scope. The braces around the later locals serve the same purpose for the
    // jumps to done.
    PRESTypeObjectTableRW *rw = nullptr;
    // A missing record counts as success: the use is gone either way, and a caller cleaning up
    // needs no special case.
    if (!isValid(typeObjectWR) || !VRAKCursor_gotoWeakReference(cursor, nullptr, typeObjectWR)) {
        PRESTopicTypeLog_msg(ORX_LOG_BIT_WARNING, worker, METHOD, ORX_LOG_ANY_FAILURE_s, "TypeObject not found");
        goto done;
    }
    rw = static_cast<PRESTypeObjectTableRW *>(VRAKCursor_modifyReadWriteArea(cursor, nullptr));
    if (rw == nullptr) {
        PRESTopicTypeLog_msg(ORX_LOG_BIT_ERROR, worker, METHOD, VRAK_LOG_CURSOR_MODIFY_FAILURE_s, kTypeObjectTable);
        ok = 0;
        goto done;
    }
    /* A count never goes below 0: a surplus removal only warns. */
    if (isLocal ? rw->numLocalTopics <= 0 : rw->numRemoteEndpoints <= 0) {
        PRESTopicTypeLog_msg(ORX_LOG_BIT_WARNING, worker, METHOD, ORX_LOG_ANY_FAILURE_s, "TypeObject use not counted");
    } else if (isLocal) {
        --rw->numLocalTopics;
    } else {
        --rw->numRemoteEndpoints;
    }
    {
        // Taken while the area is still open, since rw must not be read once it is closed. Counts
        // of 1 local and 0 remote become 0 and 0 after a local drop and the record is removed; 1
        // and 1 become 0 and 1 and it stays.
        const int32_t unused = rw->numLocalTopics == 0 && rw->numRemoteEndpoints == 0;
        VRAKCursor_finishReadWriteArea(cursor);
        int32_t alreadyRemoved = 0;
        if (unused && !VRAKCursor_removeRecord(cursor, nullptr, &alreadyRemoved)) {
            PRESTopicTypeLog_msg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_ANY_FAILURE_s, "remove record from table");
            ok = 0;
        }
    }
done:
    VRAKCursor_finish(cursor);
    return ok;
}

// This only finds a record and counts no use. The reference does not keep the record in place, so
// it may stop resolving once the last counted user has removed its use.
extern "C" int32_t PRESParticipant_getTypeObjectV1WRFromMd5(struct PRESTypeObjectTable *self,
                                                            struct VRAKWeakReference *typeObjectWR,
                                                            const uint8_t md5[PRES_TYPE_OBJECT_MD5_LENGTH],
                                                            struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_getTypeObjectV1WRFromMd5";
    invalidate(typeObjectWR);
    if (!isUsed(self)) {
        return 1;
    }
    VRAKCursor *cursor = startCursor(self, 1, METHOD, worker);
    if (cursor == nullptr) {
        return 0;
    }
    int32_t ok = 1;
    // An absent key skips the second call and leaves the reference invalid with ok at 1. Only a
    // record that is found but yields no reference is an error.
    if (VRAKCursor_gotoKeyEqual(cursor, nullptr, md5) && !VRAKCursor_getWeakReference(cursor, nullptr, typeObjectWR)) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                  "TypeObjectV1 WR in \"%s\" table", kTypeObjectTable);
        invalidate(typeObjectWR);
        ok = 0;
    }
    VRAKCursor_finish(cursor);
    return ok;
}

// The pointer is handed out after the cursor is finished, so nothing in this function protects it
// afterwards; only a counted use keeps the TypeObject from being deleted. A reference that no
// longer resolves gives null without a log entry.
extern "C" const struct ORXCdrTypeObject *PRESParticipant_getTypeObject(struct PRESTypeObjectTable *self,
                                                                        uint8_t md5[PRES_TYPE_OBJECT_MD5_LENGTH],
                                                                        const struct VRAKWeakReference *typeObjectWR,
                                                                        struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_getTypeObject";
    if (!isValid(typeObjectWR)) {
        return nullptr;
    }
    VRAKCursor *cursor = startCursor(self, 1, METHOD, worker);
    if (cursor == nullptr) {
        return nullptr;
    }
    const ORXCdrTypeObject *result = nullptr;
    if (VRAKCursor_gotoWeakReference(cursor, nullptr, typeObjectWR)) {
        // The key is written as soon as the record is found, before its TypeObject is read. md5
        // stays untouched when the record is not found.
        if (md5 != nullptr) {
            memcpy(md5, VRAKCursor_getKeyFnc(cursor), PRES_TYPE_OBJECT_MD5_LENGTH);
        }
        const void *ro = VRAKCursor_getReadOnlyAreaFnc(cursor);
        if (ro != nullptr) {
            memcpy(&result, ro, sizeof(result));
        }
        if (result == nullptr) {
            PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                      "read only area from table '%s'", kTypeObjectTable);
        }
    }
    VRAKCursor_finish(cursor);
    return result;
}

// Unlike PRESParticipant_getTypeObject, the result does not depend on the record's lifetime,
// because the copy is made before the cursor is finished. md5 may already be filled in when the
// copy fails, so test the returned pointer and not the digest.
extern "C" struct ORXCdrTypeObject *PRESParticipant_duplicateTypeObjectV1(struct PRESTypeObjectTable *self,
                                                                          uint8_t md5[PRES_TYPE_OBJECT_MD5_LENGTH],
                                                                          const struct VRAKWeakReference *typeObjectWR,
                                                                          struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_duplicateTypeObjectV1";
    if (!isValid(typeObjectWR)) {
        return nullptr;
    }
    VRAKCursor *cursor = startCursor(self, 0, METHOD, worker);
    if (cursor == nullptr) {
        return nullptr;
    }
    ORXCdrTypeObject *copy = nullptr;
    if (VRAKCursor_gotoWeakReference(cursor, nullptr, typeObjectWR)) {
        if (md5 != nullptr) {
            memcpy(md5, VRAKCursor_getKeyFnc(cursor), PRES_TYPE_OBJECT_MD5_LENGTH);
        }
        const void *ro = VRAKCursor_getReadOnlyAreaFnc(cursor);
        const ORXCdrTypeObject *typeObject = nullptr;
        if (ro != nullptr) {
            memcpy(&typeObject, ro, sizeof(typeObject));
        }
        if (typeObject == nullptr) {
            PRESTopicTypeLog_msg(ORX_LOG_BIT_ERROR, worker, METHOD, VRAK_LOG_CURSOR_GET_READ_ONLY_AREA_FAILURE_s,
                                 kTypeObjectTable);
        } else if ((copy = ORXCdrTypeObjectFactory_duplicateTypeObject(self->factory, typeObject, 1)) == nullptr) {
            PRESTopicTypeLog_msg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_ANY_FAILURE_s, "copy TypeObject");
        }
    }
    VRAKCursor_finish(cursor);
    return copy;
}

// Both TypeObjects must be non-null, as their root types are read without a check. The result is
// inverted compared with the library calls: their nonzero "yes" becomes 0 here, matching
// PRES_TYPE_OBJECT_V1_COMPATIBLE.
extern "C" int32_t
PRESParticipant_typeObjectV1sAreAssignable(const struct ORXCdrTypeObject *typeObject1,
                                           const struct ORXCdrTypeObject *typeObject2, int32_t assignability,
                                           const struct ORXCdrTypeObjectAssignabilityProperty *typeConsistency) noexcept
{
    static const char *const METHOD = "PRESParticipant_typeObjectV1sAreAssignable";
    char name1[kNameMax + 1];
    char name2[kNameMax + 1];
    if (assignability) {
        // Assignability has a direction, so swapping the two arguments can change the answer. The
        // names are fetched only after a mismatch, as they serve the log message alone.
        if (ORXCdrTypeObjectTypeLibraryElement_is_assignable_by_type_id(
                typeObject1, &typeObject1->the_type, typeObject2, &typeObject2->the_type, 0, typeConsistency)) {
            return 0;
        }
        if (!typeName(name1, typeObject1)) strcpy(name1, "UNKNOWN");
        if (!typeName(name2, typeObject2)) strcpy(name2, "UNKNOWN");
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_WARNING, nullptr, METHOD, ORX_LOG_TYPE_MISMATCH_TEMPLATE,
                                  "types (name: %s, name: %s)", name1, name2);
        return 1;
    }
    // The name is emptied again on failure, so that the message below prints nothing for it rather
    // than whatever the failed call may have written.
    if (!typeName(name1, typeObject1)) name1[0] = '\0';
    if (!typeName(name2, typeObject2)) name2[0] = '\0';
    // Without a consistency property the octet kinds are not treated as equivalent, which is the
    // stricter choice.
    const ORXCdrTypeObjectEqualsProperty property = {
        typeConsistency != nullptr ? typeConsistency->octet_kinds_equivalent : 0, 1};
    if (ORXCdrTypeObject_equals_w_property(typeObject1, typeObject2, &property)) {
        return 0;
    }
    PRESTopicTypeLog_msg(ORX_LOG_BIT_WARNING, nullptr, METHOD, ORX_CDR_LOG_TYPE_OBJECT_NOT_EQUIVALENT_ss, name1, name2);
    return 1;
}

extern "C" int32_t PRESParticipant_compareTypeObjectV1s(
    struct PRESTypeObjectTable *self, const struct VRAKWeakReference *typeObjectWR1,
    const struct ORXCdrTypeObject *typeObject1, const struct VRAKWeakReference *typeObjectWR2,
    const struct ORXCdrTypeObject *typeObject2, int32_t assignability,
    const struct ORXCdrTypeObjectAssignabilityProperty *typeConsistency, struct VRAKWorker *worker) noexcept
{
    static const char *const METHOD = "PRESParticipant_compareTypeObjectV1s";
    if (isValid(typeObjectWR1) && isValid(typeObjectWR2) && typeObjectWR1->manager == typeObjectWR2->manager &&
        typeObjectWR1->slot == typeObjectWR2->slot) {
        return PRES_TYPE_OBJECT_V1_COMPATIBLE;
    }
    // A TypeObject given by the caller saves the table lookup. Fetched ones come from two separate
    // cursor runs, so the table is not held during the comparison and the caller needs a use of
    // each record for as long as it lasts.
    const ORXCdrTypeObject *first =
        typeObject1 != nullptr ? typeObject1 : PRESParticipant_getTypeObject(self, nullptr, typeObjectWR1, worker);
    if (first == nullptr) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                  "first TypeObject");
        return PRES_TYPE_OBJECT_V1_UNAVAILABLE;
    }
    const ORXCdrTypeObject *second =
        typeObject2 != nullptr ? typeObject2 : PRESParticipant_getTypeObject(self, nullptr, typeObjectWR2, worker);
    if (second == nullptr) {
        PRESTopicTypeLog_paramMsg(ORX_LOG_BIT_ERROR, worker, METHOD, ORX_LOG_FAILED_TO_GET_TEMPLATE,
                                  "second TypeObject");
        return PRES_TYPE_OBJECT_V1_UNAVAILABLE;
    }
    // The 0 or 1 is passed through unchanged and lines up with the compatible and incompatible
    // constants; 3 arises only from the two checks above.
    return PRESParticipant_typeObjectV1sAreAssignable(first, second, assignability, typeConsistency);
}

extern "C" uint32_t PRESParticipant_getTypeObjectCount(struct PRESTypeObjectTable *self,
                                                       struct VRAKWorker *worker) noexcept
{
    VRAKCursor *cursor = startCursor(self, 1, "PRESParticipant_getTypeObjectCount", worker);
    if (cursor == nullptr) {
        return 0xFFFFFFFFu;
    }
    // The number is a snapshot: records can come and go as soon as the cursor is finished. An
    // empty table gives 0, which is distinct from the all-ones failure value.
    const uint32_t count = (uint32_t)VRAKCursor_getTableRecordCountFnc(cursor);
    VRAKCursor_finish(cursor);
    return count;
}

extern "C" void PRESParticipant_printTypeObjectTableKey(const void *key, const char *label, int32_t indent) noexcept
{
    const auto *bytes = static_cast<const uint8_t *>(key);
    VRAKString_printIndent(indent);
    if (label != nullptr) {
        ORXLog_plainText("%s: ", label);
    }
    ORXLog_plainText("typeObjectMd5=");
    for (int i = 0; i < PRES_TYPE_OBJECT_MD5_LENGTH; ++i) {
        // Bytes are printed without leading zeros and separated by spaces, so 0a ff 00 appears as
        // "a ff 0". Such output needs padding before it is compared with a digest in the usual
        // 32-digit form.
        ORXLog_plainText("%x ", bytes[i]);
    }
    ORXLog_plainText("\n");
}

// Orders by remote count first and uses the local count only to break ties: 1 remote with 5 local
// sorts before 2 remote with 0 local. Comparing instead of subtracting avoids signed overflow.
extern "C" int PRESParticipant_compareTypeObjectTableRW(const void *left, const void *right) noexcept
{
    const auto *a = static_cast<const PRESTypeObjectTableRW *>(left);
    const auto *b = static_cast<const PRESTypeObjectTableRW *>(right);
    if (a->numRemoteEndpoints != b->numRemoteEndpoints) {
        return a->numRemoteEndpoints < b->numRemoteEndpoints ? -1 : 1;
    }
    if (a->numLocalTopics != b->numLocalTopics) {
        return a->numLocalTopics < b->numLocalTopics ? -1 : 1;
    }
    return 0;
}

extern "C" void PRESParticipant_printTypeObjectTableRW(const void *area, const char *label, int32_t indent) noexcept
{
    const auto *rw = static_cast<const PRESTypeObjectTableRW *>(area);
    VRAKString_printIndent(indent);
    ORXLog_plainText("%s:\n", label != nullptr ? label : "");
    // The counts are printed one indent level below the label, local first, although the struct
    // and the comparison put the remote count first.
    ORXCdrType_printLongExt(&rw->numLocalTopics, "numLocalTopics", (uint32_t)indent + 1);
    ORXCdrType_printLongExt(&rw->numRemoteEndpoints, "numRemoteEndpoints", (uint32_t)indent + 1);
}
